/*
 * Pages through the rules as a state machine shared by two screen classes through templates. The
 * opening and the first page run on time alone; from then on the skip button is up and button A
 * turns a page early. After the last page the closing animation plays, and its end sets mDone. The
 * game mode decides between the full set of pages and the short one.
 */
#include "game/party/shooting/cQdGuiPtStgInstruction.h"

#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/cabinet/cQdUnitStControlPanel.h"
#include "game/jackpot/cQdGuiJpLotTitle.h"
#include "game/party/QdPartyLinks.h"
#include "game/party/shooting/QdPtStgShared.h"
#include "game/party/shooting/cQdGuiPtStgInstruction2.h"
#include "game/party/shooting/cQdGuiPtStgPartyResult.h"
#include "game/party/shooting/cQdUnitSubAreaPtStg.h"
#include "game/shell/QdFrameTime.h"

#include <cmath>

KX_IMPLEMENT_CLASS_RECORD(cQdGuiPtStgInstruction, cUnitGuiEx)

namespace nQdPtStg {

namespace {

constexpr float kPageSeconds = 4.0f;
constexpr uint32_t kSkipLine = 16;

// The frame is reset first, so that a page starts from its beginning.
void restartPage(cUnitGuiEx* gui, const char* anim, int32_t loops) {
    if (!gui->getSlot(0)) return;
    gui->setAnimFrame(0, 0.0f);
    gui->playAnim(0, anim, loops);
}

// Reads the press itself, not the held state, so holding the button does not run through several
// pages.
bool pressedA(int32_t station) {
    cQdUnitSatelliteManager* m = nQdParty::manager(station);
    return m && m->mControlPanel && m->mControlPanel->mButtonA.trigger;
}

} // namespace

template <class G>
void startRules(G* gui, const char* layout, float edge) {
    openResultLayout(gui, gui->mStation, layout, edge, 0x6000);
    // A second start keeps the button that is already there.
    if (gui->mpSkipButton) return;
    auto* skip = new cQdUnitJpLotGuiSkipButton(gui->mStation);
    skip->setDrawView(1);
    skip->mPriority = 0xA000;
    gui->mpSkipButton = addTo(subArea(gui->mStation), skip, kSkipLine);
    // The pointer is null if the button could not be added. A request already pending is left
    // alone.
    if (gui->mpSkipButton && !gui->mpSkipButton->mPending) gui->mpSkipButton->requestMode(1);
}

template <class G>
void killRules(G* gui) {
    // The button is tracked by the sub-area, not owned by this screen, so it has to be killed
    // here.
    nQdParty::killAndClear(gui->mpSkipButton);
    // The base kill is named outright, since a virtual call would come back into killRules without
    // end.
    gui->cUnitGuiEx::kill();
}

// lastState is the state of the last page (6 jackpot, 7 party); with
// straight set the first page turns to p1 and p1 is the last.
template <class G>
void moveRules(G* gui, int32_t lastState, bool straight) {
    // Clears the pointer if the button has died elsewhere, so that the null tests below can be
    // relied on.
    nQdParty::forgetDead(gui->mpSkipButton);
    cQdUnitSatelliteManager* m = nQdParty::manager(gui->mStation);
    cQdUnitStControlPanel* panel = m ? m->mControlPanel : nullptr;
    // The state is copied once, so a move makes at most one step.
    const int32_t s = gui->mState;
    if (s == 0) {
        restartPage(gui, "p0_begin", 1);
        playSe(gui->mStation, 1, 24);
        gui->mState = 1;
    } else if (s == 1) {
        if (nQdParty::guiEnded(gui)) {
            restartPage(gui, "p0_loop", -1);
            gui->mTime = 0.0f;
            gui->mState = 2;
        }
    } else if (s == 2) {
        // The first page cannot be skipped. For the tick, 2.05 s truncates to 20 and sounds, while
        // 2.15 s gives 21 and stays silent.
        gui->mTime += qdFrameSeconds();
        if (gui->mTime < kPageSeconds) {
            // The second's tick, on every frame of its first tenth.
            if (int32_t(std::trunc(gui->mTime * 10.0f)) % 10 == 0) playSe(gui->mStation, 1, 152);
        } else {
            restartPage(gui, "p1_loop", -1);
            gui->mTime = 0.0f;
            // Lamp, panel and skip button are switched on together here, and must all be undone
            // when the last page closes.
            if (m) m->setStartLamp(3);
            if (panel) {
                // Buttons read, no prompt played.
                panel->endPrompt();
                panel->m_nMode = cQdUnitStControlPanel::kInputsOnly;
            }
            if (gui->mpSkipButton) {
                gui->mpSkipButton->requestMode(2);
                gui->mpSkipButton->mPosition = gui->mPosition;
                gui->mpSkipButton->mRotation = gui->mRotation;
            }
            // The short set jumps straight to the last state while p1 is showing, so its next turn
            // closes the screen.
            gui->mState = straight ? lastState : 3;
        }
    } else if (s >= 3 && s <= lastState) {
        gui->mTime += qdFrameSeconds();
        if (gui->mTime >= kPageSeconds || pressedA(gui->mStation)) {
            if (s < lastState) {
                // Indexed by s - 3 for s below lastState, so four names allow a lastState of at
                // most 7.
                static const char* const kPages[4] = {"p2_loop", "p3_loop", "p4_loop", "p5_loop"};
                restartPage(gui, kPages[s - 3], -1);
                gui->mTime = 0.0f;
                playSe(gui->mStation, 1, 23);
            } else {
                if (panel) panel->endPrompt();
                if (m) m->setStartLamp(0);
                if (gui->mpSkipButton) gui->mpSkipButton->requestMode(3);
                restartPage(gui, "p0_end", 1);
                playSe(gui->mStation, 1, 25);
            }
            gui->mState = s + 1;
        }
    } else if (s == lastState + 1) {
        if (nQdParty::guiEnded(gui)) {
            // Set once: the next state matches no branch, and only the base move still runs.
            gui->mDone = 1;
            gui->mState = s + 1;
        }
    }
    gui->cUnitGuiEx::move();
}

// The template bodies exist only in this source file, so a further screen class used from another
// one needs its own lines here.
template void startRules(cQdGuiPtStgInstruction*, const char*, float);
template void startRules(cQdGuiPtStgInstruction2*, const char*, float);
template void killRules(cQdGuiPtStgInstruction*);
template void killRules(cQdGuiPtStgInstruction2*);
template void moveRules(cQdGuiPtStgInstruction*, int32_t, bool);
template void moveRules(cQdGuiPtStgInstruction2*, int32_t, bool);

} // namespace nQdPtStg

namespace {

// A station without a sub-area counts as outside the jackpot area and gets the short set of pages.
bool inJackpotArea(int32_t station) {
    const cQdUnitSubAreaPtStg* sub = nQdPtStg::subArea(station);
    return sub && sub->mGameMode == 1;
}

} // namespace

void cQdGuiPtStgInstruction::start() {
    cUnitGuiEx::start();
    nQdPtStg::startRules(this, inJackpotArea(mStation) ? "QD/jp/gui/rule_stg" : "QD/jp/gui/rule_stg_2", 128.0f);
}

// The bonus area's pages are p0 and p1 only.
void cQdGuiPtStgInstruction::move() { nQdPtStg::moveRules(this, 6, !inJackpotArea(mStation)); }

void cQdGuiPtStgInstruction::kill() { nQdPtStg::killRules(this); }
