// The bonus stage's sample content: the background (sky, hills and the
// beanstalk's field), the ivy's motion list, the cloud and its motion, the
// characters' entrance lists, the title and instruction layouts, the
// stage's camera and lights and the cloud's smoke. The coin, the players'
// models and their stand lists, the coin and play lights and the red
// popups are other writers'.
#pragma once
#include "content/GuiWriter.h"
#include "content/MainAreaContent.h"
#include "content/PartyJumpContent.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace content {

class ArcWriter;

inline constexpr const char* kBonusBackground = "QD/reel/mod/bg/bg_tng/bg_tng00";
inline constexpr const char* kBonusIvyMotions = "QD/reel/mot/obj/tsuta/reel_tsuta";
inline constexpr const char* kBonusCloud = "QD/reel/mod/obj/kumo/OBJ_KUMO";
inline constexpr const char* kBonusCloudMotions = "QD/reel/mot/obj/kumo/kumo";
inline constexpr const char* kBonusCamera = "QD/reel/sch/bg/bg_tng00/bg_tng_cam";
inline constexpr const char* kBonusStageLights = "QD/reel/sch/obj/light_tng00";
inline constexpr const char* kBonusEntrance[3] = {"QD/reel/mot/play/renzil/hvn/hvn_renzil",
                                                  "QD/reel/mot/play/pelk/hvn/hvn_pelk",
                                                  "QD/reel/mot/play/brem/hvn/hvn_brem"};
// The camera's first target: the character rides at x 0 under the
// field's left end; 11 s of scroll take it past column 32.
constexpr float kBonusTargetX = 100.0f, kBonusTargetY = 40.0f, kBonusViewHeight = 240.0f;
// The entrance's length in frames (its cues run to frame 50).
constexpr uint32_t kBonusEntranceFrames = 60;

std::vector<PartyResource> bonusStageResources();
std::vector<ScheduleFile> bonusStageSchedules();
std::vector<std::pair<std::string, GuiLayout>> bonusStageLayouts();
std::vector<std::pair<std::string, std::vector<uint8_t>>> bonusStageEffects();
bool addBonusStageModels(ArcWriter& archive);
bool addBonusStageSchedules(ArcWriter& archive);
bool addBonusStageLayouts(ArcWriter& archive);
bool addBonusStageEffects(ArcWriter& archive);

} // namespace content
