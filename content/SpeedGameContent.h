// The speed chance game's sample models: the rail's straight piece and its
// curve (three joints along a quarter circle), so that eighteen pieces
// joined end to end make the rail's loop: down the near side, along the
// bottom over the character's head, up the far side.
#pragma once
#include "content/PartyJumpContent.h"

#include <vector>

namespace content {

class ArcWriter;

inline constexpr const char* kSpeedRailMid = "QD/mini/c_game01/mod/obj/rail_mid/rail_mid";
inline constexpr const char* kSpeedRailCurve = "QD/mini/c_game01/mod/obj/rail_curve/rail_curve";
// A straight piece from joint 0 to joint 1; the next piece starts half a
// unit further.
constexpr float kSpeedRailPiece = 16.0f;
constexpr float kSpeedRailRadius = 8.0f;

std::vector<PartyResource> speedGameResources();
bool addSpeedGameModels(ArcWriter& archive);

} // namespace content
