// The balloon chance game's sample content: the balloon (its value's
// marks, parts 16-24, on a body of part 25 for one medal or 26 for two),
// the cannon's base with its muzzle joint 100, barrel and gear, the
// characters' game motions, the wall, floor and rails of the stage with
// its lights and cameras, the title and the explanation, and the bursts
// of the pops, the cannon and the flight.
#pragma once
#include "content/GuiWriter.h"
#include "content/MainAreaContent.h"
#include "content/PartyJumpContent.h"

#include <string>
#include <utility>
#include <vector>

namespace content {

class ArcWriter;

inline constexpr const char* kBalloonModel = "QD/mini/c_game00/mod/obj/balloon/balloon";
inline constexpr const char* kCannonBase = "QD/mini/c_game00/mod/obj/cannon/base/cannon_base";
inline constexpr const char* kCannonBarrel = "QD/mini/c_game00/mod/obj/cannon/barrel/cannon_barrel";
inline constexpr const char* kCannonGear = "QD/mini/c_game00/mod/obj/cannon/gear/cannon_gear";
// The cannon's pivot (joint 100) above its foot.
constexpr float kCannonPivotY = 36.0f;
// The station camera's view: x -403..403 and y -23..423 of the stage.
constexpr float kBalloonViewCentreY = 200.0f, kBalloonViewHeight = 446.0f;

std::vector<PartyResource> balloonGameResources();
std::vector<ScheduleFile> balloonGameSchedules();
std::vector<std::pair<std::string, GuiLayout>> balloonGameLayouts();
std::vector<std::pair<std::string, std::vector<uint8_t>>> balloonGameEffects();
bool addBalloonGameModels(ArcWriter& archive);
bool addBalloonGameSchedules(ArcWriter& archive);
bool addBalloonGameLayouts(ArcWriter& archive);
bool addBalloonGameEffects(ArcWriter& archive);

} // namespace content
