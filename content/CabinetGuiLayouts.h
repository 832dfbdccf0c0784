// The cabinet's own GUI layouts: the error dialog ("QD/error/gui/error")
// with a picture per dialog code and the code-number layers, and the
// attendant call ("QD/atd/gui/atd"). Each named animation is an
// animation instance the game's GUI units play by name; the code layers
// and the call carry a four-figure counter for the number they show.
#pragma once
#include "content/GuiWriter.h"

#include <string>
#include <vector>

namespace content {

// One named animation instance of a cabinet layout: a panel of the given
// length and, with a counter id of 0-7, a four-figure counter that shows
// that slot variable of the game's GUI unit.
struct CabinetAnimation {
    std::string name;
    uint16_t frames = 60;
    int32_t counter = -1;
};
// Where a layout's panels lie on its screen (the panel's top-left corner),
// so that the layouts a screen shows together do not cover each other.
struct PanelPlace {
    float x = 0, y = 0;
};
constexpr float kPanelWidth = 320, kPanelHeight = 180;
// A counter's figures: "0"-"9" cells of 6 x 12 dots drawn kCounterDotSize
// pixels a dot, kCounterAdvance apart, ones on the right, centred on the panel.
constexpr int kCounterFigures = 4;
constexpr float kCounterDotSize = 8, kCounterAdvance = 56;
constexpr float kCounterDigitWidth = 6 * kCounterDotSize, kCounterDigitHeight = 12 * kCounterDotSize;
// The top-left corner of figure `position` (0: the ones) of a panel's counter.
constexpr float counterFigureX(PanelPlace place, int position) {
    return place.x + (kPanelWidth - kCounterFigures * kCounterAdvance) / 2 +
           float(kCounterFigures - 1 - position) * kCounterAdvance;
}
constexpr float counterFigureY(PanelPlace place) { return place.y + (kPanelHeight - kCounterDigitHeight) / 2; }
GuiLayout cabinetLayout(const std::vector<CabinetAnimation>& animations, PanelPlace place = {});

// "e1101_00_loop" ... "e9901_00_loop" (eleven pictures), "code_1_loop" to
// "code_4_loop" and "empty".
const std::vector<std::string>& errorDialogAnimationNames();
GuiLayout errorDialogLayout();
// "a01".
GuiLayout attendantLayout();

} // namespace content
