// The shooting game's rules pages on a station screen, in the jackpot
// modes: p0 to p4 in the jackpot area, p0 and p1 in its bonus area. The
// first page stays four seconds whatever is pressed; each further page
// turns on a press of A or after four seconds, with the station's skip
// button and start lamp lit meanwhile. The party game's pages (p0 to p5)
// run through the same steps.
#pragma once
#include "engine/gui/cUnitGuiEx.h"

#include <cstdint>

class cQdUnitJpLotGuiSkipButton;

class cQdGuiPtStgInstruction : public cUnitGuiEx {
    KX_DECLARE_CLASS(cQdGuiPtStgInstruction, cUnitGuiEx)
public:
    explicit cQdGuiPtStgInstruction(int32_t station = 0) : mStation(station) {}
    void start() override;
    void move() override;
    void kill() override;

    int32_t mStation = 0;
    cQdUnitJpLotGuiSkipButton* mpSkipButton = nullptr;
    int32_t mState = 0;
    uint8_t mDone = 0;
    float mTime = 0.0f;
};

namespace nQdPtStg {
// The rules pages' steps, for both classes: their layout at the edge
// offset, and the page states up to lastState, the last page's.
template <class G>
void startRules(G* gui, const char* layout, float edge);
template <class G>
void moveRules(G* gui, int32_t lastState, bool straight);
template <class G>
void killRules(G* gui);
} // namespace nQdPtStg
