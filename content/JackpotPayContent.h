// The JP pay-out's sample content: the station screen's stage (its camera,
// lights, backdrop, floor and flowers; the coin lights are the main area's), the pay and
// medal windows, the rules pop-up and the red coin's
// count, the treasure box and its medals, the pay-out motions of the coin
// and the key. The coin and the key models are the party games' (the coin's
// red face is part 0, its plain face part 2; the key's kind marks are
// parts 16 and 17); the characters are the reel stage's.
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
class SdlWriter;

// Motion lengths the pay-out's units time their steps by.
constexpr uint32_t kPayCoinAppearFrames = 20, kPayBoxDropFrames = 30, kPayBoxOpenFrames = 45,
                   kPayMedalFrames = 40, kPayEndingFrames = 60;
// The stage camera's framing: the floor (y 0) just above the cockpit's
// bottom row, the fireworks just below its top row.
constexpr float kPayStageViewHeight = 480.0f, kPayStageTargetY = 74.0f;

// The happy show's second and third scenes' own models.
inline constexpr const char* kHappyRoom = "QD/cmn/mod/bg/bg_pay00/pay00";
inline constexpr const char* kHappyHeap = "QD/cmn/mod/bg/bg_pay00/t_box_bg";
inline constexpr const char* kHappyCannon = "QD/cmn/mod/bg/bg_pay00/cannon";
inline constexpr const char* kHappyRedPelk = "QD/cmn/mod/bg/bg_pay00/red_pelk";
inline constexpr const char* kHappyCastle = "QD/cmn/mod/bg/bg_pay01/siro";
inline constexpr const char* kPayBoxModel = "QD/cmn/mod/obj/t_box/obj_t_box";

std::vector<std::pair<std::string, GuiLayout>> jackpotPayLayouts();
// A schedule's model unit of the name showing the model; its unit number.
uint32_t addStageModel(SdlWriter& w, const char* name, const char* model);
// The stage's backdrop, floor and flowers: "pay01", "pay01b" and "hana"
// with their models (the pay-out's stage and the happy show's first scene).
void addPayStageModels(SdlWriter& w);
std::vector<ScheduleFile> jackpotPaySchedules();
std::vector<PartyResource> jackpotPayResources();
bool addJackpotPayLayouts(ArcWriter& archive);
bool addJackpotPaySchedules(ArcWriter& archive);
bool addJackpotPayModels(ArcWriter& archive);

// The pay-out's effect lists (coin, red coin, box, key, fireworks and
// confetti) on the sample effect sheet, which the same archive holds.
std::vector<std::pair<std::string, std::vector<uint8_t>>> jackpotPayEffects();
bool addJackpotPayEffects(ArcWriter& archive);

} // namespace content
