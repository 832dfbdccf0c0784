// The party shooting game's sample content: the walking bomb and the giant
// bullet (the big mushroom and the bullet are the reach and jump games'),
// the player's step and rail pieces, the bomb's effect lists (the others
// the game binds are the jump and reel writers') and the damage flashes'
// schedules. Models are coloured boxes.
#pragma once
#include "content/PartyJumpContent.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace content {

class ArcWriter;

std::vector<PartyResource> shootingResources();
// The damage flashes' schedules: a material control on their unit track.
// They go into the pack with the jackpot lottery's schedules, the area the
// shooting game is played in besides its own party.
std::vector<ScheduleFile> shootingSchedules();
// "QD/cmn/eff/efl/..." lists of the bomb.
std::vector<std::pair<std::string, std::vector<uint8_t>>> shootingEffects();
// The help balloon and the result screens of both result GUIs.
std::vector<std::pair<std::string, GuiLayout>> shootingLayouts();
bool addShootingLayouts(ArcWriter& archive);
bool addShootingModels(ArcWriter& archive);
bool addShootingEffects(ArcWriter& archive);

} // namespace content
