// The stamp chance game's windows: its title, the explanation and the two
// captions that follow an enemy (a danger one and an attack one). The
// enemies, the floor discs, the characters and the schedules are the
// party games' and the main area's.
#pragma once
#include "content/GuiWriter.h"

#include <string>
#include <utility>
#include <vector>

namespace content {

class ArcWriter;

std::vector<std::pair<std::string, GuiLayout>> stampGameLayouts();
bool addStampGameLayouts(ArcWriter& archive);

} // namespace content
