// The double-up chance game's sample content: the ? block's panel with its
// three faces (part 16 draw, 17 win, 18 lose over the base, part 0) shown
// above the block, its motions (0 reveal, 1 shown, 2 peek), and the game's
// windows: title, stake, the choice, its banner, the prize, the doubling
// and the miss.
#pragma once
#include "content/GuiWriter.h"
#include "content/PartyJumpContent.h"

#include <string>
#include <utility>
#include <vector>

namespace content {

class ArcWriter;

inline constexpr const char* kDoubleupPanel = "QD/mini/c_game05/mod/obj/p_double/PANEL";

std::vector<PartyResource> doubleupGameResources();
std::vector<std::pair<std::string, GuiLayout>> doubleupGameLayouts();
bool addDoubleupGameModels(ArcWriter& archive);
bool addDoubleupGameLayouts(ArcWriter& archive);

} // namespace content
