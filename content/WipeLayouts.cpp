/*
 * Lists the wipe layouts by resource path, each made by wipe() from its animation names. That
 * helper gives every named move the same length and appends the "loop" animation last, so the
 * table below holds names alone; {"close", "open"} yields 30, 30 and 60 frames.
 */
#include "content/WipeLayouts.h"

#include "content/CabinetGuiLayouts.h"

namespace content {

namespace {

// Half a second to cover or uncover; the covered loop lasts a second.
constexpr uint16_t kMoveFrames = 30;
constexpr uint16_t kWipeLoopFrames = 60;

// The moves keep the order of the list. "loop" is added here for every layout, so a caller that
// also named it would get it twice.
GuiLayout wipe(const std::vector<std::string>& moves) {
    std::vector<CabinetAnimation> list;
    for (const std::string& m : moves) list.push_back({m, kMoveFrames, -1});
    list.push_back({"loop", kWipeLoopFrames, -1});
    return cabinetLayout(list);
}

} // namespace

std::vector<std::pair<std::string, GuiLayout>> wipeLayouts() {
    return {
        {"QD/cmn/wipe/gui/wipe_full",
         wipe({"close_maru", "close_renzil_l", "close_renzil_r", "close_renzil_l_rev", "close_renzil_r_rev",
               "open_maru"})},
        {"QD/cmn/wipe/gui/wipe_full_kumo", wipe({"close", "open"})},
        {"QD/cmn/wipe/gui/wipe_st",
         wipe({"close_maru", "close_renzil", "close_draxo", "close_nami", "close_nami_up", "open_maru", "open_nami",
               "open_nami_up"})},
        {"QD/cmn/wipe/gui/wipe_st_kumo", wipe({"close", "open"})},
    };
}

} // namespace content
