// The propeller chance game's sample content: the POW block (part 0, the
// block; joint 100 where its burst shows) with its two motions, the brem's
// game motion list, the title layout, the burst of a hit block, and the
// game's two camera pairs over the stations' half-stages.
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
// Where the cameras look: the middle of the coin grid (x mirrored on the
// right), and how much of the stage's height they take in.
constexpr float kPropellerViewX = 165.0f, kPropellerViewY = 78.0f, kPropellerViewHeight = 165.0f;

std::vector<PartyResource> propellerGameResources();
std::vector<ScheduleFile> propellerGameSchedules();
std::vector<std::pair<std::string, GuiLayout>> propellerGameLayouts();
std::vector<std::pair<std::string, std::vector<uint8_t>>> propellerGameEffects();
bool addPropellerGameModels(ArcWriter& archive);
bool addPropellerGameSchedules(ArcWriter& archive);
bool addPropellerGameLayouts(ArcWriter& archive);
bool addPropellerGameEffects(ArcWriter& archive);

} // namespace content
