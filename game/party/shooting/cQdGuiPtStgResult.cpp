/*
 * Plays the jackpot modes' result as a chain of states from 0 to 8, sharing the layout, count and
 * payout helpers with the party result. A bonus is shown for three seconds in state 2, then its
 * payment is requested and the medal popup opens; the total follows in state 4. move() raises
 * mCreditRequest and sync() carries it out through the sub-area. Payout acceptance is off from
 * state 0 until the end animation has finished in state 7, where mDone is set.
 */
#include "game/party/shooting/cQdGuiPtStgResult.h"

#include "game/party/QdPartyUnits.h"
#include "game/party/shooting/QdPtStgShared.h"
#include "game/party/shooting/cQdGuiPtStgPartyResult.h"
#include "game/party/shooting/cQdGuiPtStgResultMedalGet.h"
#include "game/party/shooting/cQdUnitSubAreaPtStg.h"
#include "game/shell/QdFrameTime.h"
#include "game/shell/cQdUnitSubAreaBase.h"

KX_IMPLEMENT_CLASS_RECORD(cQdGuiPtStgResult, cUnitGuiEx)

namespace {

void restartWith(cUnitGuiEx* gui, const char* anim, int32_t loops) {
    if (!gui || !nQdParty::alive(gui) || !gui->getSlot(0)) return;
    gui->setAnimFrame(0, 0.0f);
    gui->playAnim(0, anim, loops);
}

} // namespace

void cQdGuiPtStgResult::start() {
    cUnitGuiEx::start();
    nQdPtStg::openResultLayout(this, mStation, "QD/jp/gui/res_stg_win", 128.0f, 0x6000);
    static const char* const kCounts[3] = {"QD/jp/gui/res_stg_bonus", "QD/jp/gui/res_stg_end", "QD/jp/gui/res_stg_end"};
    for (uint32_t i = 0; i < 3; ++i)
        if (!mpCountGuis[i]) mpCountGuis[i] = nQdPtStg::openCount(mStation, kCounts[i], 128.0f, 0x6002);
    mBonus = mBonusGiven;
}

void cQdGuiPtStgResult::showCount(int32_t n, int32_t value) {
    // Any n outside 0 to 2 gives no GUI and the call does nothing, which also keeps kAnims[n] in
    // range.
    cUnitGuiEx* g = n >= 0 && n < 3 ? mpCountGuis[n] : nullptr;
    if (!g || !nQdParty::alive(g)) return;
    static const char* const kAnims[3] = {"loop", "use_loop", "get_loop"};
    restartWith(g, kAnims[n], 1);
    // The total's layout takes its number in variable 1, the others in variable 0.
    g->setAnimVariable(0, n == 2 ? 1 : 0, value);
    g->setBits(FLAG_DISP, true);
}

void cQdGuiPtStgResult::move() {
    cQdUnitSubAreaPtStg* sub = nQdPtStg::subArea(mStation);
    // A pause freezes the timer and the states, while the base move goes on.
    if (nQdPtStg::paused(sub)) {
        cUnitGuiEx::move();
        return;
    }
    mTime += qdFrameSeconds(mDeltaTime);
    switch (mState) {
    case 0:
        nQdPtStg::acceptPayout(mStation, false);
        restartWith(this, "begin", 1);
        mState = 1;
        break;
    case 1:
        if (!nQdParty::guiEnded(this)) break;
        if (mBonus > 0) {
            restartWith(this, "loop_b", -1);
            showCount(0, mBonus);
            mTime = 0.0f;
            mState = 2;
        } else {
            // State 3 tests for more than 3.0, so any positive frame time added to this passes it
            // at once and the bonus wait is skipped.
            mTime = 3.0f;   // the next step follows on the next frame
            mState = 3;
        }
        break;
    case 2:
        if (mTime <= 3.0f) break;
        // Raised as the popup opens, and state 2 is left in the same move, so there is one request
        // for each result.
        mCreditRequest = 1;
        restartWith(mpCountGuis[0], "off", 1);
        if (!mpMedalGet)
            if (auto* g = new cQdGuiPtStgResultMedalGet(mStation, mBonus)) mpMedalGet = nQdPtStg::addTo(sub, g, cQdUnitSubAreaPtStg::kGuiLine);
        mTime = 0.0f;
        mState = 3;
        break;
    case 3:
        if (mTime <= 3.0f) break;
        if (mpCountGuis[0] && nQdParty::alive(mpCountGuis[0])) mpCountGuis[0]->setBits(FLAG_DISP, false);
        mTime = 0.0f;
        mState = 4;
        break;
    case 4:
        if (mTime <= 0.3f) break;
        mShownWin = mWin;
        restartWith(this, "loop_c", -1);
        // Here mShownWin stays without the bonus and the sum is made for display only: win 120 and
        // bonus 50 show 170. A win that already held the bonus would count it twice.
        showCount(2, mBonus + mShownWin);
        mTime = 0.0f;
        mState = 5;
        break;
    case 5:
        if (mTime <= 3.0f) break;
        restartWith(this, "end", 1);
        for (cUnitGuiEx* g : mpCountGuis)
            if (g && nQdParty::alive(g)) g->setBits(FLAG_DISP, false);
        mState = 6;
        break;
    // Lets one more move pass between starting the end animation and asking whether it has ended.
    case 6: mState = 7; break;
    case 7:
        if (!nQdParty::guiEnded(this)) break;
        nQdPtStg::acceptPayout(mStation, true);
        mDone = 1;
        mState = 8;
        break;
    default: break;
    }
    cUnitGuiEx::move();
}

void cQdGuiPtStgResult::sync() {
    cUnitGuiEx::sync();
    if (!mCreditRequest) return;
    if (cQdUnitSubAreaPtStg* sub = nQdPtStg::subArea(mStation)) sub->payResultBonus(mBonus);
    // Clearing the request keeps the next sync() from paying again.
    mCreditRequest = 0;
    mCredited = 1;
}

void cQdGuiPtStgResult::kill() {
    for (cUnitGuiEx*& g : mpCountGuis) nQdParty::killAndClear(g);
    nQdParty::killAndClear(mpMedalGet);
    if (!(mUnitFlags & FLAG_FIX) && isValid()) cUnitGuiEx::kill();
}
