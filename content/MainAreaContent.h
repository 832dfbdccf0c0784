// The main area's sample content: the stage, light and camera schedules of
// the backgrounds behind the stations' games, the schedules of the five
// demo plays, the stations' announcements and the attract layouts. The
// schedules hold units of the names the game looks up, signed for the
// game's 32 move lines.
#pragma once
#include "content/GuiWriter.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace content {

class ArcWriter;
class SdlWriter;

// The move line of the schedules' units.
constexpr uint32_t kSceneLine = 11;
constexpr uint32_t kBackgroundFrames = 120;
constexpr uint16_t kAttractShortFrames = 30;   // begins and ends
constexpr uint16_t kAttractLoopFrames = 60;

using ScheduleFile = std::pair<std::string, std::vector<uint8_t>>;

// The three stages, the fever stage, the four lights and the six cameras.
std::vector<ScheduleFile> mainBgSchedules();
// Demos 00 to 04, each as long as its demo plays.
std::vector<ScheduleFile> demoSchedules();
// "QD/cmn/txt/gui/ann_cmn" and the five attract layouts.
std::vector<std::pair<std::string, GuiLayout>> mainAreaLayouts();

// An orthographic camera at x (and y) looking straight at the stage; a
// view height of 0 keeps the camera's own.
void addCamera(SdlWriter& w, const std::string& name, float x, float y = 52.0f, float viewHeight = 0.0f);

// What the propeller and double-up cameras frame, left and right stations:
// the propeller's six lanes (34 apart) under its lane arrows (102 pixels
// apart on the 960 x 540 station screen), its coins and clouds above; the
// double-up's five blocks (35.1 apart, at y 65) over its cursors (112
// pixels apart at y 344), the character under them.
struct GameView {
    float x[2];
    float y, viewHeight;
};
inline constexpr GameView kPropellerView = {{-160.0f, 160.0f}, 80.0f, 540.0f * 34.0f / 102.0f};
inline constexpr GameView kDoubleupView = {{-151.2f, 150.6f}, 66.2f, 540.0f * 35.1f / 112.0f};
// Schedules into an archive being built (resource paths with '/').
bool addSchedules(ArcWriter& archive, const std::vector<ScheduleFile>& files);

bool addMainBgSchedules(ArcWriter& archive);
bool addDemoSchedules(ArcWriter& archive);
bool addMainAreaLayouts(ArcWriter& archive);

} // namespace content
