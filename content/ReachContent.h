// The reach games' sample content: the instruction, information, window
// and column layouts with every animation the games play, the enemies
// (small figures and the big one four times their size) with their motion
// lists and sequence settings, and the stations' characters at the paths
// the reach games load.
#pragma once
#include "content/GuiWriter.h"
#include "content/PartyJumpContent.h"

#include <string>
#include <utility>
#include <vector>

namespace content {

class ArcWriter;

// "QD/reel/gui/..." layouts of the two reach games.
std::vector<std::pair<std::string, GuiLayout>> reachLayouts();
// Models (with their materials), motion lists and sequence settings.
std::vector<PartyResource> reachResources();
bool addReachLayouts(ArcWriter& archive);
bool addReachModels(ArcWriter& archive);

} // namespace content
