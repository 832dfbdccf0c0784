/*
 * Runs the reach games' GUIs as small state machines that play "begin", "loop" and "end" in
 * animation slot 0. start() binds the layout through startReachGui, and move() takes one step of
 * the machine before the base class's move. The instructions run through once, from state 0 to 4,
 * and report the end in m_bDone. The windows rest in state 4 and go round again for each open
 * request, with other units steering them through the two request flags.
 */
#include "game/reel/reach/cQdGuiReach.h"

#include "engine/app/sMain.h"
#include "engine/gui/rGUI.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/cabinet/cQdUnitSatelliteObject.h"
#include "game/reel/reach/QdReachShared.h"
#include "game/shell/cHvtSysUtility.h"

KX_IMPLEMENT_CLASS(cQdGuiFireRchInstruction, cUnitGuiEx)
KX_IMPLEMENT_CLASS(cQdGuiPropeRchInstruction, cUnitGuiEx)
KX_IMPLEMENT_CLASS(cQdGuiPropeRchInfomation, cUnitGuiEx)
KX_IMPLEMENT_CLASS(cQdGuiPropeRchPopWin, cUnitGuiEx)

namespace nQdReach {

void startReachGui(cUnitGuiEx* gui, const char* layout, int32_t station, uint32_t priority) {
    // If the layout does not load, the GUI is still set up below. slotEnded then reports an end,
    // so the state machines pass through their steps instead of hanging.
    if (cResource* r = cHvtSysUtility::loadResource(layout, &rGUI::DTI)) {
        gui->setResource(kxCast<rGUI>(r));
        r->release();
    }
    setStationView(gui, station);
    gui->mPriority = priority;
    gui->setAnimSlotCount(1);
    gui->setPlay(true);
}

bool slotEnded(const cUnitGuiEx* gui) { return qdSlotEnded(gui, 0); }

void playFromStart(cUnitGuiEx* gui, const char* name, int32_t loops) {
    // The frame is set back first so that the new animation does not take over the frame the last
    // one had reached.
    gui->setAnimFrame(0, 0.0f);
    gui->playAnim(0, name, loops);
}

} // namespace nQdReach

namespace {

// The instruction's steps, the same for both games.
template <class T>
void instructionMove(T& g) {
    using namespace nQdReach;
    const int32_t s = g.m_iStation;
    switch (g.m_iState) {
    case 0:
        g.stopAnim(0);
        g.setAnimFrame(0, 0.0f);
        g.playAnim(0, "begin", 1);
        playSe(s, 1, 24);
        g.m_iState = 1;
        break;
    case 1:
        // The lamp, the prompt and the test for A wait for "begin" to end, so a press during the
        // opening skips nothing.
        if (!slotEnded(&g)) break;
        if (cQdUnitSatelliteManager* m = manager(s)) m->setStartLamp(3);
        showPrompt(s, 3);
        playFromStart(&g, "loop", -1);
        g.m_fWaitTime = 0.0f;
        g.m_iState = 2;
        break;
    case 2: {
        const sMain* m = IMain();
        // Without a usable rate 30 is taken, which also avoids a division by zero. The delta
        // counts frames: at 30 fps a delta of 1 adds 1/30 second, so the wait ends after about 120
        // frames.
        const float fps = m && m->mFps > 0.0f ? m->mFps : 30.0f;
        g.m_fWaitTime += (m ? m->mDeltaTime : 1.0f) / fps;
        if (g.m_fWaitTime >= 4.0f || pressedA(s)) {
            endPrompt(s);
            if (cQdUnitSatelliteManager* mg = manager(s)) mg->setStartLamp(0);
            playFromStart(&g, "end", 1);
            playSe(s, 1, 25);
            g.m_iState = 3;
        }
        break;
    }
    case 3:
        if (slotEnded(&g)) {
            // Set only after "end" has played out. State 4 has no case here, so the GUI then stays
            // idle with the flag set.
            g.m_bDone = 1;
            g.m_iState = 4;
        }
        break;
    default:
        break;
    }
}

template <class T>
void windowMove(T& g) {
    using namespace nQdReach;
    // Each flag is cleared by the state that acts on it and waits until then: a close request made
    // during "begin" is taken once state 2 is reached, and an open request made during "end" once
    // state 4 is.
    switch (g.m_iState) {
    case 4:
        if (g.m_bOpenRequest) {
            g.m_bOpenRequest = 0;
            g.m_iState = 0;
        }
        break;
    case 0:
        g.stopAnim(0);
        g.setAnimFrame(0, 0.0f);
        g.playAnim(0, "begin", 1);
        g.m_iState = 1;
        break;
    case 1:
        if (slotEnded(&g)) {
            playFromStart(&g, "loop", -1);
            g.m_iState = 2;
        }
        break;
    case 2:
        if (g.m_bCloseRequest) {
            g.m_bCloseRequest = 0;
            playFromStart(&g, "end", 1);
            g.m_iState = 3;
        }
        break;
    case 3:
        if (slotEnded(&g)) g.m_iState = 4;
        break;
    default:
        break;
    }
}

} // namespace

void cQdGuiFireRchInstruction::start() {
    cUnitGuiEx::start();
    nQdReach::startReachGui(this, kLayout, m_iStation, kPriority);
}
void cQdGuiFireRchInstruction::move() {
    // Returning before the base class's move holds the animation as well as the waiting time, and
    // a press of A has no effect during the block.
    if (nQdReach::blocked(nQdReach::currentSubArea(m_iStation))) return;
    instructionMove(*this);
    cUnitGuiEx::move();
}

void cQdGuiPropeRchInstruction::start() {
    cUnitGuiEx::start();
    nQdReach::startReachGui(this, kLayout, m_iStation, kPriority);
}
void cQdGuiPropeRchInstruction::move() {
    if (nQdReach::blocked(nQdReach::currentSubArea(m_iStation))) return;
    instructionMove(*this);
    cUnitGuiEx::move();
}

void cQdGuiPropeRchInfomation::start() {
    cUnitGuiEx::start();
    nQdReach::startReachGui(this, kLayout, m_iStation, kPriority);
}
void cQdGuiPropeRchInfomation::move() {
    // Unlike the instructions, the windows do not test for a block and keep stepping through it.
    windowMove(*this);
    cUnitGuiEx::move();
}

void cQdGuiPropeRchPopWin::start() {
    cUnitGuiEx::start();
    nQdReach::startReachGui(this, kLayout, m_iStation, kPriority);
}
void cQdGuiPropeRchPopWin::move() {
    windowMove(*this);
    cUnitGuiEx::move();
}
