// The layouts of the screen wipes: the centre and station clouds and
// silhouettes, each with the close and open animations its look plays and
// the "loop" that holds the screen covered.
#pragma once
#include "content/GuiWriter.h"

#include <string>
#include <utility>
#include <vector>

namespace content {

// Resource path (forward slashes, no extension) and layout, in path order.
std::vector<std::pair<std::string, GuiLayout>> wipeLayouts();

} // namespace content
