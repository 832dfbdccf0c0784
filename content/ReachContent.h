// The reach games' sample content: the instruction, information, window
// and column layouts with every animation the games play, the enemies
// (small figures and the big one four times their size) with their motion
// lists and sequence settings, and the stations' characters at the paths
// the reach games load.
#pragma once
#include "content/GuiWriter.h"
#include "content/PartyJumpContent.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace content {

class ArcWriter;

// "QD/reel/gui/..." layouts of the two reach games.
std::vector<std::pair<std::string, GuiLayout>> reachLayouts();
// Models (with their materials), motion lists and sequence settings.
std::vector<PartyResource> reachResources();
// "QD/cmn/eff/efl/..." effect lists the reach games bind (clouds, puffs,
// the reveal); their dot texture comes with the sample effects.
std::vector<std::pair<std::string, std::vector<uint8_t>>> reachEffects();
bool addReachLayouts(ArcWriter& archive);
bool addReachEffects(ArcWriter& archive);
bool addReachModels(ArcWriter& archive);

} // namespace content
