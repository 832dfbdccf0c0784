// The JP step panel game's sample content: its layouts (title, rules,
// hint, chance bubble and banner, window, the panel pictures, the result
// board and its nine items), the shared chance windows' layouts and the
// chance games' explanation panels, the panel model with a part for every
// look and picture, the background, and the camera and light schedules.
// The characters are the reel stage's.
#pragma once
#include "content/GuiWriter.h"
#include "content/MainAreaContent.h"
#include "content/PartyJumpContent.h"

#include <string>
#include <utility>
#include <vector>

namespace content {

class ArcWriter;

// The stage camera's framing: the wall (y 23 to 250) in the middle third of
// the station's screen, between the cockpit's top and bottom rows.
constexpr float kStepViewHeight = 800.0f, kStepTargetY = 150.0f;
inline constexpr const char* kStepPanelModel = "QD/step/mod/obj/pnl/obj_panel";
inline constexpr const char* kStepBackground = "QD/step/mod/bg/bg_kg00/bg_kg";

std::vector<std::pair<std::string, GuiLayout>> jpStepLayouts();
std::vector<ScheduleFile> jpStepSchedules();
std::vector<PartyResource> jpStepResources();
bool addJpStepLayouts(ArcWriter& archive);
bool addJpStepSchedules(ArcWriter& archive);
bool addJpStepModels(ArcWriter& archive);

} // namespace content
