// The layouts of the station cockpit, the station control panel and the
// centre cockpit ("QD/cmn/cpt/gui/..."), each with the named animations
// those units play and the counters of the slot variables they set, and
// the texts that say what each shows.
#pragma once
#include "content/CabinetGuiLayouts.h"

#include <string>
#include <utility>
#include <vector>

namespace content {

// Frames of the animations whose length the units' timing shows: the white
// flash, the navigation prompts and the gauge level (one frame per gauge
// point up to 150). Every other animation runs 60 frames.
constexpr uint16_t kFlashFrames = 20;
constexpr uint16_t kNaviFrames = 30;
constexpr uint16_t kGaugeLevelFrames = 151;

// A station's screen (960 x 540) as three rows of three cells of a panel
// each.
constexpr float kStationScreenWidth = 3 * kPanelWidth, kStationScreenHeight = 3 * kPanelHeight;

// The credit counter: a small panel beside the station's badge, in the top
// corner away from the centre screen, so that the top row's middle stays
// clear for what the games show there (the shooting player and its tag).
// Its four figures are kCreditDotSize pixels a dot, under its label.
constexpr float kCreditPanelWidth = 180, kCreditPanelHeight = 96;
constexpr float kCreditPanelInset = 124;   // from the screen's outer edge, past the badge
constexpr float kCreditDotSize = 5;
constexpr float kCreditLabelY = 7, kCreditFiguresLeft = 22, kCreditFiguresTop = 35;   // below the frame's edge
constexpr PanelPlace creditPanelPlace(bool right) {
    return {right ? kStationScreenWidth - kCreditPanelInset - kCreditPanelWidth : kCreditPanelInset, 0};
}
// The top-left corner of figure `position` (0: the ones) of the credit.
constexpr float creditFigureX(bool right, int position) {
    return creditPanelPlace(right).x + kCreditFiguresLeft +
           float(kCounterFigures - 1 - position) * (kCounterAdvance / kCounterDotSize * kCreditDotSize);
}
constexpr float creditFigureY(bool right) { return creditPanelPlace(right).y + kCreditFiguresTop; }

// Path and layout, for "_l" and "_r" both sides.
std::vector<std::pair<std::string, GuiLayout>> stationCockpitLayouts();
std::vector<std::pair<std::string, GuiLayout>> controlPanelLayouts();
std::vector<std::pair<std::string, GuiLayout>> centreCockpitLayouts();

} // namespace content
