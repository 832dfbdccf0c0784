/*
 * Pays out the pairs won in a step game while showing them on a board. start() turns the
 * sub-area's counters into pairs per item, and move() then runs a state machine whose hub is state
 * 3: it picks the next item with pairs left, a payment branch (4-6, 7-9, 10-12, 13-14 or 15-16)
 * works it off, and control returns to 3 until nothing is left and 17-19 close the board. Direct
 * JPs take one more step, since move() raises a flag that sync() consumes.
 */
#include "game/chance/cQdUnitJpStepResult.h"

#include "engine/gui/cUnitGuiEx.h"
#include "engine/gui/rGUI.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/cabinet/cQdUnitSound.h"
#include "game/cabinet/cQdUnitStNotice.h"
#include "game/cabinet/cQdUnitStSyncItem.h"
#include "game/chance/cQdUnitChanceGui.h"
#include "game/chance/cQdUnitSubAreaJpStep.h"
#include "game/party/QdPartyLinks.h"
#include "game/shell/QdFrameTime.h"
#include "game/shell/QdUnitLists.h"
#include "game/shell/cHvtSysUtility.h"

KX_IMPLEMENT_CLASS(cQdUnitJpStepResult, cUnit)

namespace {

struct ResultItem {
    const char* layout;
    const char* counted;
    const char* none;
    int32_t kind;
};
// The row order is part of the logic: takeMedalPair() walks rows 0-4 as medals, and move()
// addresses rows 5 and 6 as steps and 7 and 8 as directs by number. Moving a row means changing
// those indexes too.
const ResultItem kResultItems[cQdUnitJpStepResult::kItems] = {
    {"QD/step/gui/result_i05", "i05_loop", "i05_off", jpstep::KIND_MEDAL5},
    {"QD/step/gui/result_i06", "i06_loop", "i06_off", jpstep::KIND_MEDAL10},
    {"QD/step/gui/result_i07", "i07_loop", "i07_off", jpstep::KIND_MEDAL15},
    {"QD/step/gui/result_i08", "i08_loop", "i08_off", jpstep::KIND_MEDAL20},
    {"QD/step/gui/result_i09", "i09_loop", "i09_off", jpstep::KIND_MEDAL30},
    {"QD/step/gui/result_i03", "i03_loop", "i03_off", jpstep::KIND_STEP_M},
    {"QD/step/gui/result_i04", "i04_loop", "i04_off", jpstep::KIND_STEP_P},
    {"QD/step/gui/result_i10", "i10_loop", "i10_off", jpstep::KIND_DIRECT_M},
    {"QD/step/gui/result_i11", "i11_loop", "i11_off", jpstep::KIND_DIRECT_P},
};

} // namespace

cQdUnitJpStepResult::~cQdUnitJpStepResult() = default;

int32_t cQdUnitJpStepResult::itemOfKind(int32_t kind) {
    for (int32_t i = 0; i < kItems; ++i)
        if (kResultItems[i].kind == kind) return i;
    return -1;
}

void cQdUnitJpStepResult::start() {
    mpSub = cQdUnitSubAreaJpStep::ofStation(mStation);
    mpBoard = chanceWindow(mpSub, "QD/step/gui/result_win", 0x6001, 0.0f, 0.0f);
    for (int32_t i = 0; i < kItems; ++i)
        mpItems[i] = chanceWindow(mpSub, kResultItems[i].layout, 0x6002, 0.0f, 0.0f, false);
    // Two counts make one pair, and the integer division drops an odd one: 5 gives 2. Without a
    // sub-area all counts stay 0, and the board opens and closes without paying.
    if (mpSub)
        for (int32_t i = 0; i < kItems; ++i) mCounts[i] = mpSub->mCounters[kResultItems[i].kind] / 2;
}

void cQdUnitJpStepResult::kill() {
    killAndClear(mpBoard);
    for (cUnitGuiEx*& g : mpItems) killAndClear(g);
    cUnit::kill();
}

// An index out of range, a missing window or a dead one is ignored, so callers may pass an item
// whose window could not be made.
void cQdUnitJpStepResult::setItemDisplay(int32_t item) {
    cUnitGuiEx* g = item >= 0 && item < kItems ? mpItems[item] : nullptr;
    if (!g || !isUnitAlive(g)) return;
    if (mCounts[item] > 0) {
        g->playAnim(0, kResultItems[item].counted, 1);
        g->setAnimVariable(0, 0, mCounts[item]);
    } else {
        g->playAnim(0, kResultItems[item].none, 1);
    }
}

bool cQdUnitJpStepResult::noticeOpen() const { return nQdParty::noticeOpen(mStation); }

// A notice that is still running is left alone here; the states that follow wait on noticeOpen()
// before they pay.
void cQdUnitJpStepResult::closeShownNotice() const {
    cQdUnitSatelliteManager* m = nQdParty::manager(mStation);
    if (m && m->mNotice && m->mNotice->isNoticeEnded()) m->mNotice->closeNotice(false);
}

// Moves one pair from the counts to the total, lowest item first, so that the notice can count up
// in steps. With counts {2, 0, 1, 0, 0} three calls return true, for items 0, 0 and 2, and the
// fourth returns false.
bool cQdUnitJpStepResult::takeMedalPair() {
    for (int32_t i = 0; i < 5; ++i) {
        if (mCounts[i] <= 0) continue;
        mMedalTotal += jpstep::medalValue(kResultItems[i].kind);
        --mCounts[i];
        setItemDisplay(i);
        return true;
    }
    return false;
}

void cQdUnitJpStepResult::move() {
    // Returning before the timer is advanced freezes every wait below, so a block never shortens a
    // pause.
    if (mpSub && mpSub->mBlocked) return;
    cQdUnitSatelliteManager* m = nQdParty::manager(mStation);
    cQdUnitStNotice* notice = m ? m->mNotice : nullptr;
    mTimer += qdFrameSeconds();
    switch (mState) {
    case 0:
        if (mpBoard) mpBoard->playAnim(0, "p0_begin", 1);
        chanceSe(mStation, 1, 50);
        mState = 1;
        break;
    case 1:
        if (!chanceSlotEnded(mpBoard)) break;
        if (mpBoard) mpBoard->playAnim(0, "p0_loop", 1);
        // Six places suffice for any layout row; a corrupt block's seventh
        // item and on is paid without a place.
        for (int32_t i = 0; i < kItems; ++i) {
            // Places are handed out without gaps, in item order. With pairs in items 0, 3, 5 and 7
            // the fourth shown item is number 7, and it lands in place 3 at (344, 380).
            if (mCounts[i] <= 0 || mShownItems >= kPlaces || !mpItems[i]) continue;
            mpItems[i]->mPosition = {kPlaceX[mShownItems], kPlaceY[mShownItems], 0.0f, 0.0f};
            ++mShownItems;
            chanceShow(mpItems[i], true);
            setItemDisplay(i);
        }
        mTimer = 0.0f;
        mState = 2;
        break;
    case 2:
        if (mTimer > 1.0f) mTimer = 0.0f, mState = 3;
        break;
    case 3:
        // This half second separates one payment from the next, because each branch resets the
        // timer on its way back here.
        if (mTimer < 0.5f) break;
        // The running totals are cleared here, before a branch starts, since its later states only
        // add to them.
        if (mCounts[0] + mCounts[1] + mCounts[2] + mCounts[3] + mCounts[4] > 0) mMedalTotal = 0, mState = 4;
        else if (mCounts[5] > 0) mStepsShown = 0, mState = 7;
        else if (mCounts[6] > 0) mStepsShown = 0, mState = 10;
        else if (mCounts[7] > 0) mState = 13;
        else if (mCounts[8] > 0) mState = 15;
        else mState = 17;
        break;
    case 4:
        takeMedalPair();
        if (notice) notice->showMedalGet(mMedalTotal, false, 0);
        mTimer = 0.0f;
        mState = 5;
        break;
    case 5:
        // Further pairs follow at intervals of more than half a second, and not before an open
        // notice has finished its current display.
        if (mTimer <= 0.5f || (notice && noticeOpen() && !notice->isNoticeEnded())) break;
        mTimer = 0.0f;
        if (takeMedalPair()) {
            if (notice) notice->setMedalCount(mMedalTotal);
        } else {
            closeShownNotice();
            mState = 6;
        }
        break;
    case 6:
        if (noticeOpen()) break;
        // The whole medal sum is credited once, after the notice has closed. The five medal counts
        // are 0 by now, so state 3 goes on to the steps.
        if (m) m->addCredit(uint16_t(mMedalTotal));
        if (mpSub) mpSub->markCoinsPaid();
        mTimer = 0.0f;
        mState = 3;
        break;
    case 7:
    case 10: {
        // Steps M and P share their code; the states run in parallel (7-8-9 and 10-11-12), which
        // is why mState += 1 works for both.
        const bool kindM = mState == 7;
        auto* item = new cQdUnitStSyncItemJpKey;
        item->setSatelliteNo(mStation);
        item->mKindM = kindM ? 1 : 0;
        item->setDrawView(stationBitMask(mStation));
        // The sub-area takes the item over only when it accepts it. Otherwise it is deleted here
        // and the notice gets a null item, while the pair still counts.
        if (!mpSub || !mpSub->addOwnedUnit(item, 11)) {
            delete item;
            item = nullptr;
        }
        --mCounts[kindM ? 5 : 6];
        ++mStepsShown;
        setItemDisplay(kindM ? 5 : 6);
        if (notice && notice->showEvent(cQdUnitStNotice::KIND_GET_ITEM, item)) notice->setMedalCount(mStepsShown);
        mTimer = 0.0f;
        mState += 1;
        break;
    }
    case 8:
    case 11: {
        const int32_t item = mState == 8 ? 5 : 6;
        if (mTimer <= 2.0f || (notice && noticeOpen() && !notice->isNoticeEnded())) break;
        mTimer = 0.0f;
        if (mCounts[item] > 0) {
            chanceSe(mStation, 5, 16);
            --mCounts[item];
            ++mStepsShown;
            setItemDisplay(item);
            if (notice) notice->setMedalCount(mStepsShown);
        } else {
            closeShownNotice();
            mState += 1;
        }
        break;
    }
    case 9:
    case 12:
        if (noticeOpen()) break;
        // Here 0 stands for M and 1 for P, the reverse of mKindM above. The steps go over as one
        // sum: three pairs make one call with 3.
        if (m) m->addJpStep(mState == 9 ? 0 : 1, uint8_t(mStepsShown), true);
        if (mpSub) mpSub->markStepsPaid(mState == 9 ? 0 : 1);
        mTimer = 0.0f;
        mState = 3;
        break;
    case 13:
    case 15: {
        const int32_t item = mState == 13 ? 7 : 8;
        // Each pass pays a single direct pair. With two pairs left, state 3 chooses this branch
        // twice, and each pass has its own notice and registration.
        --mCounts[item];
        setItemDisplay(item);
        if (notice) notice->showEvent(mState == 13 ? 4 : 5, nullptr);
        chanceSe(mStation, 1, 127);
        mTimer = 0.0f;
        mState += 1;
        break;
    }
    case 14:
    case 16:
        if (noticeOpen()) break;
        (mState == 14 ? mDirectM : mDirectP) = 1;
        mTimer = 0.0f;
        mState = 3;
        break;
    case 17:
        if (mpBoard) mpBoard->playAnim(0, "p0_end", 1);
        for (cUnitGuiEx* g : mpItems) chanceShow(g, false);
        chanceSe(mStation, 1, 25);
        mState = 18;
        break;
    case 18:
        if (!chanceSlotEnded(mpBoard)) break;
        mDone = 1;
        mState = 19;
        break;
    default: break;
    }
}

// A direct JP registers one frame after its notice closed, and its
// counter is cleared and stored in that frame.
void cQdUnitJpStepResult::sync() {
    cQdUnitSatelliteManager* m = nQdParty::manager(mStation);
    for (int32_t kind = 0; kind < 2; ++kind) {
        uint8_t& flag = kind == 0 ? mDirectM : mDirectP;
        if (!flag) continue;
        // Clearing the flag before registering makes each request count once. A block does not
        // hold this up, as only move() tests mBlocked.
        flag = 0;
        if (m) m->registerJp(kind);
        if (mpSub) mpSub->markDirectPaid(kind);
    }
}
