/*
 * Plays the rules pages of one station as a state machine stepped once per move(). States 0 to 2
 * run the opening and the timed first page, 3 to 6 the pages that turned() can end, and 7 waits
 * for the closing animation before mDone is set. The skip button is a separate unit owned through
 * mpSkipButton: start() makes it, the states send it mode requests, and kill() takes it down.
 */
#include "game/party/jump/cQdGuiPtJmpInstruction.h"

#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/cabinet/cQdUnitStControlPanel.h"
#include "game/jackpot/cQdGuiJpLotTitle.h"
#include "game/party/QdPartyLinks.h"
#include "game/party/jump/QdPtJmpShared.h"
#include "game/party/jump/cQdGuiPtJmpTitle.h"
#include "game/shell/cQdUnitSubAreaBase.h"

#include <cmath>

KX_IMPLEMENT_CLASS_RECORD(cQdGuiPtJmpInstruction, cUnitGuiEx)

void cQdGuiPtJmpInstruction::start() {
    cUnitGuiEx::start();
    nQdPtJmp::startGui(this, mStation, "QD/p_jmp/gui/rule_jmp", 0x6000);
    if (mpSkipButton) return;
    auto* skip = new cQdUnitJpLotGuiSkipButton(mStation);
    skip->setDrawView(stationBitMask(mStation));
    skip->mPriority = 0xA000;
    cQdUnitSubAreaBase* sub = nQdParty::stationSubArea(mStation);
    // Until the sub-area has accepted the button it belongs to this method, so a refusal deletes
    // it. mpSkipButton then stays null and the pages run without a button.
    if (!sub || !sub->addUnit(skip, 15)) {
        delete skip;
        return;
    }
    mpSkipButton = skip;
    if (!mpSkipButton->mPending) mpSkipButton->requestMode(1);
}

void cQdGuiPtJmpInstruction::kill() {
    nQdPtJmp::killAndClear(mpSkipButton);
    cUnitGuiEx::kill();
}

// Four seconds on the page, or a new press on the armed control panel.
bool cQdGuiPtJmpInstruction::turned() const {
    if (mTime >= 4.0f) return true;
    cQdUnitSatelliteManager* m = nQdParty::manager(mStation);
    return m && m->mControlPanel && m->mControlPanel->mButtonA.trigger;
}

void cQdGuiPtJmpInstruction::move() {
    cQdUnitSatelliteManager* m = nQdParty::manager(mStation);
    // The button can die before this unit does, so its pointer is checked before the states below
    // use it.
    nQdPtJmp::forgetDead(mpSkipButton);
    switch (mState) {
    case 0:
        nQdPtJmp::restartGui(this, "p0_begin", 1);
        mState = 1;
        nQdPtJmp::playSe(mStation, 1, 24);
        break;
    case 1:
        if (nQdPtJmp::guiEnded(this)) {
            nQdPtJmp::restartGui(this, "p0_loop", -1);
            mTime = 0.0f;
            mState = 2;
        }
        break;
    case 2:
        mTime += nQdPtJmp::guiSeconds(this);
        if (mTime < 4.0f) {
            // A tick in the first tenth of every second, each frame of it.
            if (int32_t(std::trunc(mTime * 10.0f)) % 10 == 0) nQdPtJmp::playSe(mStation, 1, 152);
            break;
        }
        nQdPtJmp::restartGui(this, "p1_loop", -1);
        mTime = 0.0f;
        mState = 3;
        if (m) {
            m->setStartLamp(3);
            if (m->mControlPanel) {
                m->mControlPanel->endPrompt();
                m->mControlPanel->showPrompt(cQdUnitStControlPanel::kInputsOnly);
            }
        }
        // The button takes over this unit's place just when it accepts the mode.
        if (mpSkipButton && mpSkipButton->requestMode(2)) {
            mpSkipButton->mPosition = mPosition;
            mpSkipButton->mRotation = mRotation;
        }
        break;
    case 3:
    case 4:
    case 5: {
        mTime += nQdPtJmp::guiSeconds(this);
        if (!turned()) break;
        static const char* const kPages[3] = {"p2_loop", "p3_loop", "p4_loop"};
        // The state names the page being left: state 3 shows "p1_loop" and goes on to entry 0,
        // "p2_loop"; state 5 goes to "p4_loop", which state 6 then holds. Clearing mTime gives
        // each page its own four seconds.
        nQdPtJmp::restartGui(this, kPages[mState - 3], -1);
        mTime = 0.0f;
        ++mState;
        nQdPtJmp::playSe(mStation, 1, 23);
        break;
    }
    case 6:
        mTime += nQdPtJmp::guiSeconds(this);
        if (!turned()) break;
        nQdPtJmp::restartGui(this, "p0_end", 1);
        mState = 7;
        nQdPtJmp::playSe(mStation, 1, 25);
        if (m) {
            m->setStartLamp(0);
            if (m->mControlPanel) m->mControlPanel->endPrompt();
        }
        if (mpSkipButton) mpSkipButton->requestMode(3);
        break;
    case 7:
        if (nQdPtJmp::guiEnded(this)) {
            mDone = 1;
            mState = 8;
        }
        break;
    default: break;
    }
    cUnitGuiEx::move();
}
