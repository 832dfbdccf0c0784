// The roulette chance game's sample models: the wheel (joint 1 turns, the
// six slot joints 100-105 round it), the fruit and the boss mark, and the
// companion with its mouth (joint 2) and the tip of its tongue (joint 35)
// where the wheel's pointer stands.
#pragma once
#include "content/GuiWriter.h"
#include "content/MainAreaContent.h"
#include "content/PartyJumpContent.h"

#include <string>
#include <utility>
#include <vector>

namespace content {

class ArcWriter;

inline constexpr const char* kRouletteWheel = "QD/mini/c_game04/mod/obj/z_lot/z_lot";
inline constexpr const char* kRouletteCompanion = "QD/mini/c_game04/mod/npc/zorpa/c_zorpa";
// The wheel's hub above its foot, and the slots' distance from the hub: the
// pointer (32 units out on the companion's side) meets the slot passing it.
constexpr float kRouletteHubY = 40.0f, kRouletteSlotRadius = 32.0f;

inline constexpr const char* kRouletteLights = "QD/mini/c_game04/sch/zlot_lgt";

std::vector<PartyResource> rouletteGameResources();
std::vector<ScheduleFile> rouletteGameSchedules();
std::vector<std::pair<std::string, GuiLayout>> rouletteGameLayouts();
bool addRouletteGameModels(ArcWriter& archive);
bool addRouletteGameSchedules(ArcWriter& archive);
bool addRouletteGameLayouts(ArcWriter& archive);

} // namespace content
