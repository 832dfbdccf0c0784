// The cabinet's own GUI layouts: the error dialog ("QD/error/gui/error")
// with a picture per dialog code and the code-number layers, and the
// attendant call ("QD/atd/gui/atd"). Each named animation is an
// animation instance the game's GUI units play by name; the code layers
// and the call carry a four-figure counter for the number they show.
// Texts are drawn in the screen fonts, a picture per glyph.
#pragma once
#include "content/GuiWriter.h"
#include "content/ScreenFonts.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace content {

using Colour = std::array<float, 4>;
constexpr Colour kWhite = {1, 1, 1, 1};
constexpr Colour kPanelColour = {0.1f, 0.15f, 0.35f, 1};

// One object of an animation and the objects it holds, drawn over it.
// Ids and links are given when the animation is written.
struct GuiNode {
    GuiObject object;
    std::vector<GuiNode> children;
};
enum class TextAlign { Left, Centre, Right };

// A quad of a colour, normally blended; its corner at (x, y).
GuiNode panelNode(float x, float y, float width, float height, const Colour& colour = kPanelColour);
// A text on one line: x is where its left edge, centre or right edge
// stands, y its top.
GuiNode textNode(const std::string& text, ScreenFont font, float x, float y, const Colour& colour = kWhite,
                 TextAlign align = TextAlign::Left);
// A four-figure counter of slot variable `counter`, ones on the right;
// (x, y) is the corner of the leftmost figure, each figure `dot` pixels a dot.
GuiNode counterNode(int32_t counter, float x, float y, float dot);
// What the ones figure of slot variable `counter` picks: choice d for d.
GuiNode choiceNode(int32_t counter, std::vector<std::vector<GuiNode>> choices);
// The node with its corner or centre at its place, turned by `degrees`
// about that point.
GuiNode centred(GuiNode n, float degrees = 0);
// A group at (x, y).
GuiNode groupNode(float x, float y, std::vector<GuiNode> children);

// The stations as their labels and the error table name them ("1P" and
// "レンジルST" for station index 0), and each one's colour.
const char* stationLabel(int station);
const char* stationName(int station);
const Colour& stationColour(int station);

// One named animation instance of a cabinet layout: a panel of the given
// length and, with a counter id of 0-7, a four-figure counter that shows
// that slot variable of the game's GUI unit, then the nodes, all from the
// panel's corner.
struct CabinetAnimation {
    CabinetAnimation(std::string n, uint16_t f = 60, int32_t c = -1, std::vector<GuiNode> more = {}, bool withPanel = true)
        : name(std::move(n)), frames(f), counter(c), nodes(std::move(more)), panel(withPanel) {}
    std::string name;
    uint16_t frames = 60;
    int32_t counter = -1;
    std::vector<GuiNode> nodes;
    bool panel = true;
    // A closing part: its last frame shows nothing, so that the window is
    // gone once it has played.
    bool closes = false;
};
// A panel that says what it shows: the text at its top (over the counter,
// or what another slot draws there), else in its middle.
CabinetAnimation labelledAnimation(const std::string& name, uint16_t frames, const std::string& text,
                                   int32_t counter = -1, bool atTop = false);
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
