// The layouts of a station's notices, sync items, frame, score, telop and
// timer, with every animation those units play. Animations that show a
// number carry a four-figure counter.
#pragma once
#include "content/GuiWriter.h"

#include <string>
#include <utility>
#include <vector>

namespace content {

// Resource path (forward slashes, no extension) and layout, in path order.
// The score counts into the cockpit's medal count layout, written with the
// cockpit's layouts.
std::vector<std::pair<std::string, GuiLayout>> stationNoticeLayouts();

// The telop messages 1-47 of "QD/cmn/cpt/gui/info", in identifier order.
const std::vector<std::string>& telopAnimationNames();

} // namespace content
