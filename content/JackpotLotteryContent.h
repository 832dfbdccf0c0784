// The jackpot lottery's sample content. The layouts of its windows and common texts, with
// every animation the lottery plays: the title, the instruction, the
// result (the jackpot or the consolation, with its bonus part), the JP
// medal counter, the announce text, the battle start and the station
// frame covers. Animations that show a number carry a
// four-figure counter of the variable the window sets.
#pragma once
#include "content/GuiWriter.h"
#include "content/MainAreaContent.h"
#include "content/PartyJumpContent.h"

#include <string>
#include <utility>
#include <vector>

namespace content {

// Resource path (forward slashes, no extension) and layout. The payment's
// "get_medal", the "count" and "start_end" texts, the "op_s" skip button
// and the "ann_cmn" waiting text are written with the station's notices,
// the cockpit and the main area's layouts.
std::vector<std::pair<std::string, GuiLayout>> jackpotLotteryLayouts();
// The jackpot bonus game's displays: title, rules, grade banner, the
// remaining-stops counter and its count-down, the result, the panel mark
// and the medal pop-up, each with the animations and counters it plays.
std::vector<std::pair<std::string, GuiLayout>> jackpotBonusLayouts();

// The lottery's schedules: the lottery backgrounds (the left and the
// mirrored right one), the shooting stage and its lights, the roulette's
// camera and lights, the battle's lights and the station lights, each with
// the lights, models and cameras of the names the lottery looks up.
std::vector<ScheduleFile> jackpotLotterySchedules();
bool addJackpotLotterySchedules(ArcWriter& archive);

// The stage's models, their motions and sequence settings, the
// characters' lottery motions and the boss's damage schedule, under their
// paths (forward slashes).
std::vector<PartyResource> jackpotLotteryModels();
bool addJackpotLotteryModels(ArcWriter& archive);

// The happy show's three scenes, with the cameras, lights, models and
// effect the show looks up.
constexpr uint32_t kHappyScene2Frames = 240;
constexpr uint32_t kHappyScene3Frames = 200;
// The cannon guide's aiming lines (parts 16-19): dots along its +y from
// past the balloon cannon's mouth.
constexpr uint32_t kGuideLineFirstPart = 16, kGuideLineDots = 10;
constexpr float kGuideLineFrom = 28.0f, kGuideLineStep = 22.0f;
std::vector<ScheduleFile> jackpotHappySchedules();
std::vector<std::pair<std::string, GuiLayout>> jackpotHappyLayouts();
bool addJackpotHappySchedules(ArcWriter& archive);

} // namespace content
