/*
 * Steps a result screen through timed states, and holds the helpers with which the other result,
 * the title and the waiting message place their layouts. With a bonus, move() runs states 0, 1, 5,
 * 7, 9, 8, 10, 11 and 12; without one it goes from 1 straight to 8. The timed states count from an
 * mTime set to zero when they are entered. move() only raises mCreditRequest, and sync() then has
 * the sub-area pay. Payout acceptance goes off in state 0 and on again in state 11.
 */
#include "game/party/shooting/cQdGuiPtStgPartyResult.h"

#include "engine/gui/rGUI.h"
#include "game/cabinet/cQdSatelliteData.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/party/QdPartyLinks.h"
#include "game/party/QdPartyUnits.h"
#include "game/party/shooting/QdPtStgShared.h"
#include "game/party/shooting/cQdGuiPtStgResultMedalGet.h"
#include "game/party/shooting/cQdUnitPtStgCmnMes.h"
#include "game/party/shooting/cQdUnitSubAreaPtStg.h"
#include "game/shell/QdFrameTime.h"
#include "game/shell/cHvtSysUtility.h"
#include "game/shell/cQdUnitSubAreaBase.h"

KX_IMPLEMENT_CLASS_RECORD(cQdGuiPtStgPartyResult, cUnitGuiEx)

namespace nQdPtStg {

// The station's base x is shifted by edge: with 60, stations 0 to 3 get x -60, 1020, 1980 and 900.
// Stations 2 and 3 are turned by 180 degrees, so a later offset in their own frame needs the
// opposite sign. Only the low two bits of station count, so 5 is placed as 1.
void openResultLayout(cUnitGuiEx* gui, int32_t station, const char* layout, float edge, uint32_t priority) {
    cResource* r = cHvtSysUtility::loadResource(layout, &rGUI::DTI);
    gui->setResource(kxCast<rGUI>(r));
    if (r) r->release();
    gui->setDrawView(1);
    static constexpr float kX[4] = {0.0f, 960.0f, 1920.0f, 960.0f};
    static constexpr float kSide[4] = {-1.0f, 1.0f, 1.0f, -1.0f};
    const int32_t s = station & 3;
    gui->mPosition = {kX[s] + kSide[s] * edge, 540.0f, 0.0f, 0.0f};
    gui->mRotation = s >= 2 ? 180.0f : 0.0f;
    gui->mPriority = priority;
    gui->setAnimSlotCount(1);
    gui->stopAnim(0);
    if (gui->getSlot(0)) gui->setAnimFrame(0, 0.0f);
    gui->setPlay(1);
}

cUnitGuiEx* openCount(int32_t station, const char* layout, float edge, uint32_t priority) {
    auto* g = new cUnitGuiEx;
    if (!g) return nullptr;
    openResultLayout(g, station, layout, edge, priority);
    // Hidden until its owner has a number to show and sets the display bit.
    g->setBits(cUnit::FLAG_DISP, false);
    return addTo(subArea(station), g, cQdUnitSubAreaPtStg::kGuiLine);
}

void acceptPayout(int32_t station, bool on) {
    // Without a manager or its data the call does nothing.
    if (cQdUnitSatelliteManager* m = nQdParty::manager(station))
        if (cQdSatelliteData* d = m->getData()) d->mPayoutAcceptMode = on;
}

} // namespace nQdPtStg

namespace {

// Slot 0 from frame 0, playing the animation (-1 endlessly, 1 once).
void playFrom0(cUnitGuiEx* gui, const char* anim, int32_t loops) {
    if (!gui || !nQdParty::alive(gui) || !gui->getSlot(0)) return;
    gui->setAnimFrame(0, 0.0f);
    gui->playAnim(0, anim, loops);
}

void hide(cUnitGuiEx* gui) {
    if (gui && nQdParty::alive(gui)) gui->setBits(cUnit::FLAG_DISP, false);
}

} // namespace

void cQdGuiPtStgPartyResult::start() {
    cUnitGuiEx::start();
    cQdUnitSubAreaPtStg* sub = nQdPtStg::subArea(mStation);
    if (auto* m = new cQdUnitPtStgCmnMes(mStation)) mpMessage = nQdPtStg::addTo(sub, m, cQdUnitSubAreaPtStg::kGuiLine);
    nQdPtStg::openResultLayout(this, mStation, "QD/p_stg/gui/res_win", 60.0f, 0x6000);
    static const char* const kCounts[3] = {"QD/p_stg/gui/res_i_bonus", "QD/p_stg/gui/res_end", "QD/p_stg/gui/res_end"};
    for (uint32_t i = 0; i < 3; ++i)
        if (!mpCountGuis[i]) mpCountGuis[i] = nQdPtStg::openCount(mStation, kCounts[i], 60.0f, 0x6001);
    mBonus = mBonusGiven;
    // The constructor's win is the total shown when there is no bonus; with one, state 5 reads the
    // win afresh from the sub-area.
    mShownWin = mWin;
}

void cQdGuiPtStgPartyResult::showBonus() {
    cUnitGuiEx* g = mpCountGuis[0];
    if (!g || !nQdParty::alive(g)) return;
    if (mBonus != 0) {
        playFrom0(g, "loop", 1);
        g->setAnimVariable(0, 0, mBonus);
    }
    // The shift is relative and follows the station's own frame: station 0 goes from (-60, 540) to
    // (420, 760), station 2 from (1980, 540) to (1500, 320). A second call would shift the count
    // again, so state 1 makes the only one.
    const float d = mStation < 2 ? 1.0f : -1.0f;
    g->mPosition.x += 480.0f * d;
    g->mPosition.y += 220.0f * d;
    g->setBits(FLAG_DISP, true);
}

void cQdGuiPtStgPartyResult::showTotal(int32_t value) {
    cUnitGuiEx* g = mpCountGuis[2];
    if (!g || !nQdParty::alive(g)) return;
    g->setBits(FLAG_DISP, true);
    playFrom0(g, "get_loop", 1);
    // In this layout the total is variable 1, while the bonus count sets variable 0.
    g->setAnimVariable(0, 1, value);
}

void cQdGuiPtStgPartyResult::move() {
    cQdUnitSubAreaPtStg* sub = nQdPtStg::subArea(mStation);
    // In a pause the base move still runs, but neither mTime nor the state advances.
    if (nQdPtStg::paused(sub)) {
        cUnitGuiEx::move();
        return;
    }
    mTime += qdFrameSeconds(mDeltaTime);
    switch (mState) {
    case 0:
        nQdPtStg::acceptPayout(mStation, false);
        playFrom0(this, "begin", 1);
        nQdPtStg::playSe(mStation, 1, 50);
        mState = 1;
        break;
    case 1:
        if (!nQdParty::guiEnded(this)) break;
        mTime = 0.0f;
        if (mBonus > 0) {
            playFrom0(this, "loop_b", -1);
            showBonus();
            mState = 5;
        } else {
            playFrom0(this, "loop_c", -1);
            mState = 8;
        }
        break;
    case 5:
        if (mTime <= 3.0f) break;
        // Read before this result asks for its payment, because state 7 adds mBonus itself: a win
        // of 120 and a bonus of 50 make 170.
        mShownWin = sub ? sub->mWin : mShownWin;
        playFrom0(mpCountGuis[0], "off", -1);
        if (!mpMedalGet)
            if (auto* g = new cQdGuiPtStgResultMedalGet(mStation, mBonus)) mpMedalGet = nQdPtStg::addTo(sub, g, cQdUnitSubAreaPtStg::kGuiLine);
        nQdPtStg::playSe(mStation, 1, 51);
        mTime = 0.0f;
        mState = 7;
        break;
    case 7:
        if (mTime <= 2.0f) break;
        if (mBonus > 0) {
            mShownWin += mBonus;
            mCreditRequest = 1;
        }
        mTime = 0.0f;
        mState = 9;
        break;
    case 9:
        if (mTime <= 2.0f) break;
        playFrom0(this, "loop_c", -1);
        hide(mpCountGuis[0]);
        mTime = 0.0f;
        mState = 8;
        break;
    // Both paths meet here, with mShownWin already final: the plain win, or the win plus the bonus
    // from state 7.
    case 8:
        if (mTime <= 0.3f) break;
        showTotal(mShownWin);
        mTime = 0.0f;
        mState = 10;
        break;
    case 10:
        if (mTime <= 3.0f) break;
        playFrom0(this, "end", 1);
        for (cUnitGuiEx* g : mpCountGuis) hide(g);
        nQdPtStg::playSe(mStation, 1, 25);
        mState = 11;
        break;
    case 11:
        if (!nQdParty::guiEnded(this)) break;
        nQdPtStg::acceptPayout(mStation, true);
        mDone = 1;
        mState = 12;
        break;
    default: break;
    }
    cUnitGuiEx::move();
}

// The bonus is paid through the sub-area, in this one frame.
void cQdGuiPtStgPartyResult::sync() {
    cUnitGuiEx::sync();
    if (!mCreditRequest) return;
    if (mBonus != 0) nQdPtStg::playSe(mStation, 1, 18);
    if (cQdUnitSubAreaPtStg* sub = nQdPtStg::subArea(mStation)) sub->payResultBonus(mBonus);
    // Cleared so that later sync() calls return early; state 7 is passed once, so the flag is not
    // raised again.
    mCreditRequest = 0;
    mCredited = 1;
}

void cQdGuiPtStgPartyResult::kill() {
    // The children go on every call, even when FLAG_FIX or an invalid unit holds back the base
    // kill below.
    for (cUnitGuiEx*& g : mpCountGuis) nQdParty::killAndClear(g);
    nQdParty::killAndClear(mpMessage);
    nQdParty::killAndClear(mpMedalGet);
    if (!(mUnitFlags & FLAG_FIX) && isValid()) cUnitGuiEx::kill();
}
