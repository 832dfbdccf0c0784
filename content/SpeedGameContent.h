// The speed chance game's sample models: the rail's straight piece and its
// curve (three joints along a quarter circle), so that eighteen pieces
// joined end to end make the rail's loop: down the near side, along the
// bottom over the character's head, up the far side.
#pragma once
#include "content/GuiWriter.h"
#include "content/MainAreaContent.h"
#include "content/PartyJumpContent.h"

#include <string>
#include <utility>
#include <vector>

namespace content {

class ArcWriter;

inline constexpr const char* kSpeedRailMid = "QD/mini/c_game01/mod/obj/rail_mid/rail_mid";
inline constexpr const char* kSpeedRailCurve = "QD/mini/c_game01/mod/obj/rail_curve/rail_curve";
// A straight piece from joint 0 to joint 1; the next piece starts half a
// unit further. The near side's four pieces and a curve bring the bottom
// run down to y 51 under the rail's top at 148.5: a block there (16 high)
// is within a jump's reach of the character's feet joint, not of its
// standing head.
constexpr float kSpeedRailPiece = 22.0f;
constexpr float kSpeedRailRadius = 8.0f;

inline constexpr const char* kSpeedFloorLeft = "QD/mini/c_game01/mod/bg/yuka_l";
inline constexpr const char* kSpeedFloorRight = "QD/mini/c_game01/mod/bg/yuka_r";
inline constexpr const char* kSpeedBackground = "QD/mini/c_game01/mod/bg/bg_tng00";
// Where the game stands its character (x mirrored on the right). The
// cameras ("QD/mini/cam/c_game_cam_l", "_r") and the mushroom-folk are the
// main area's and the reel objects'.
constexpr float kSpeedPlayerX = 151.0f, kSpeedPlayerZ = 400.0f;

std::vector<PartyResource> speedGameResources();
std::vector<std::pair<std::string, GuiLayout>> speedGameLayouts();
bool addSpeedGameModels(ArcWriter& archive);
bool addSpeedGameLayouts(ArcWriter& archive);

} // namespace content
