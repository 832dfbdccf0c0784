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
GuiLayout cabinetLayout(const std::vector<CabinetAnimation>& animations, PanelPlace place = {});

// "e1101_00_loop" ... "e9901_00_loop" (eleven pictures), "code_1_loop" to
// "code_4_loop" and "empty".
const std::vector<std::string>& errorDialogAnimationNames();
GuiLayout errorDialogLayout();
// "a01".
GuiLayout attendantLayout();

} // namespace content
