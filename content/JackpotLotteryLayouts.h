// The layouts of the jackpot lottery's windows and common texts, with
// every animation the lottery plays: the title, the instruction, the
// result (the jackpot or the consolation, with its bonus part), the JP
// medal counter, the announce text, the battle start and the station
// frame covers. Animations that show a number carry a
// four-figure counter of the variable the window sets.
#pragma once
#include "content/GuiWriter.h"

#include <string>
#include <utility>
#include <vector>

namespace content {

// Resource path (forward slashes, no extension) and layout. The payment's
// "get_medal", the "count" and "start_end" texts, the "op_s" skip button
// and the "ann_cmn" waiting text are written with the station's notices,
// the cockpit and the main area's layouts.
std::vector<std::pair<std::string, GuiLayout>> jackpotLotteryLayouts();

} // namespace content
