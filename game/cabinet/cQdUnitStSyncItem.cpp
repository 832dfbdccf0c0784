/*
 * Two presentations that a notice steps through callbacks while their own move() advances them
 * frame by frame. The countdown begins ticking when the notice loops and kills itself when its
 * count runs out. The JP key item starts its animations in start() but stays in its waiting state
 * until the notice begins; onNoticeEnd() only raises a flag, which move() acts on once the item is
 * shown. The layouts are made in start() and go with the unit in kill().
 */
#include "game/cabinet/cQdUnitStSyncItem.h"

#include "engine/core/KxPropertyList.h"
#include "engine/gui/cUnitGuiEx.h"
#include "game/cabinet/QdLayoutCalls.h"

KX_IMPLEMENT_ABSTRACT(cQdUnitStSyncItem, cQdUnitSatelliteObject)
KX_IMPLEMENT_CLASS(cQdUnitStSyncItemCountDown, cQdUnitStSyncItem)
KX_IMPLEMENT_CLASS(cQdUnitStSyncItemJpKey, cQdUnitStSyncItem)

namespace {
using qdlayout::emptyGroup;
} // namespace

void cQdUnitStSyncItem::createPropertyList(KxPropertyList* list) {
    cQdUnitSatelliteObject::createPropertyList(list);
    emptyGroup(list, "SyncItem Property");
}

KxDTI* cQdUnitStSyncItem::getParentDTI() { return &cQdUnitStSyncItem::DTI; }

// ---- countdown ----

cQdUnitStSyncItemCountDown::cQdUnitStSyncItemCountDown(int32_t count) : mCount(count) {}

void cQdUnitStSyncItemCountDown::createPropertyList(KxPropertyList* list) {
    cQdUnitStSyncItem::createPropertyList(list);
    emptyGroup(list, "CountDown Property");
}

void cQdUnitStSyncItemCountDown::start() {
    cQdUnitStSyncItem::start();
    mpLayout = qdCreateChildLayout(*this, kLayout, 1, 0xC000);
    mTickTimer = kTickFrames;
}

// Busy from creation and not just from the first tick, so a countdown whose loop has not begun is
// not taken for a finished one.
bool cQdUnitStSyncItemCountDown::isBusy() { return !mRunning || mCount > 0; }

void cQdUnitStSyncItemCountDown::setNumber(int32_t n) {
    if (mRunning) return;
    mCount = n;
    mTickTimer = kTickFrames;
}

void cQdUnitStSyncItemCountDown::onNoticeLoop() { tick(); }

void cQdUnitStSyncItemCountDown::onNoticeEnd() {
    if (mpLayout) mpLayout->setFlagBit14(false);
    // Running with a count of 0 ends isBusy() at once, while move() still runs out the tick timer
    // before it kills the unit. Without the flag, an item ended before its loop would return early
    // from each move and stay alive.
    mRunning = 1;
    mCount = 0;
}

void cQdUnitStSyncItemCountDown::tick() {
    mRunning = 1;
    if (mpLayout) {
        mpLayout->playAnim(0, "count", 1);
        mpLayout->setAnimVariable(0, 0, mCount);
    }
    playSe(1, mCount <= 3 ? 44 : 43);
    mTickTimer = kTickFrames;
}

void cQdUnitStSyncItemCountDown::move() {
    if (!mRunning) return;
    // From 10, tick() shows 10, the 30th move after it shows 9, and the 300th brings the count to
    // 0 and kills the unit, so 0 is not shown.
    if (--mTickTimer > 0) return;
    if (--mCount <= 0) kill();
    else tick();
}

void cQdUnitStSyncItemCountDown::kill() {
    qdKillChild(mpLayout);
    cUnit::kill();
}

// ---- JP key item ----

void cQdUnitStSyncItemJpKey::createPropertyList(KxPropertyList* list) {
    cQdUnitStSyncItem::createPropertyList(list);
    emptyGroup(list, "SyncItem Property");
}

void cQdUnitStSyncItemJpKey::start() {
    cQdUnitStSyncItem::start();
    mpItemLayout = qdCreateChildLayout(*this, kItemLayout, 2, 0xBFF0);
    if (mpItemLayout) mpItemLayout->playAnim(0, mKindM ? "m_begin" : "p_begin", 1);
    mpEffectLayout = qdCreateChildLayout(*this, kEffectLayout, 1, 0xBFE0);
    if (mpEffectLayout) mpEffectLayout->playAnim(0, "begin", 1);
    playSe(1, 5);
}

void cQdUnitStSyncItemJpKey::onNoticeBegin() {
    mState = STATE_APPEARING;
    playSe(1, 7);
}

namespace {
using qdlayout::play;
} // namespace

// The phases follow one another within a frame where their conditions allow.
void cQdUnitStSyncItemJpKey::move() {
    mBusy = 0;
    if (mState == STATE_WAITING) mBusy = 1;
    if (mState == STATE_APPEARING) {
        mBusy = 1;
        if (qdSlotEnded(mpItemLayout, 0)) {
            play(mpItemLayout, 0, mKindM ? "m_loop" : "p_loop", -1);
            play(mpEffectLayout, 0, "loop", -1);
            mState = STATE_SHOWN;
        }
    }
    if (mState == STATE_SHOWN) {
        // Both numbers start at 0, so a request of 0 plays nothing in slot 1; that is why num_end
        // below needs a shown number.
        if (mRequestedNumber != mShownNumber) {
            mShownNumber = mRequestedNumber;
            play(mpItemLayout, 1, "num_inc", 1);
            if (mpItemLayout) mpItemLayout->setAnimVariable(1, 0, mShownNumber);
        }
        // An end requested while the item was still appearing waits in the flag until here, so the
        // begin animation is not cut short.
        if (mEndRequested) {
            if (mShownNumber != 0) play(mpItemLayout, 1, "num_end", 1);
            play(mpItemLayout, 0, mKindM ? "m_end" : "p_end", 1);
            play(mpEffectLayout, 0, "end", 1);
            mState = STATE_LEAVING;
        }
    }
    if (mState == STATE_LEAVING && qdSlotEnded(mpItemLayout, 0)) {
        kill();
        mState = STATE_GONE;
    }
}

void cQdUnitStSyncItemJpKey::kill() {
    qdKillChild(mpItemLayout);
    qdKillChild(mpEffectLayout);
    cUnit::kill();
}
