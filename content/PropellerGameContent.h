// The propeller chance game's sample content: the POW block (part 0, the
// block; joint 100 where its burst shows) with its two motions, the title
// layout, the burst of a hit block, and the cameras of the POW hit. The
// game's own cameras, the players' models and motion lists and the
// explanation are other writers'.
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

inline constexpr const char* kPropellerPow = "QD/mini/c_game03/mod/obj/block_pow/block_pow";
inline constexpr const char* kPropellerPowMotions = "QD/mini/c_game03/mot/obj/block_pow/block_pow";
std::vector<PartyResource> propellerGameResources();
std::vector<ScheduleFile> propellerGameSchedules();
std::vector<std::pair<std::string, GuiLayout>> propellerGameLayouts();
std::vector<std::pair<std::string, std::vector<uint8_t>>> propellerGameEffects();
bool addPropellerGameModels(ArcWriter& archive);
bool addPropellerGameSchedules(ArcWriter& archive);
bool addPropellerGameLayouts(ArcWriter& archive);
bool addPropellerGameEffects(ArcWriter& archive);

} // namespace content
