/*
 * Shows one notice at a time for a station. A request builds a notice object, hands it a layout
 * and perhaps a linked sync item, and open() registers it with the unit system and keeps it in
 * mpCurrent, which blocks further requests. The usual notice then runs by itself through begin,
 * loop, waiting, end and finished, and tells the linked item of these steps. A close request is
 * only stored and takes effect once the notice waits. The owner's move() watches the notice's
 * state, kills it when it is done and so frees the place for the next.
 */
#include "game/cabinet/cQdUnitStNotice.h"

#include "engine/app/sUnit.h"
#include "engine/core/KxPropertyList.h"
#include "engine/gui/cUnitGuiEx.h"
#include "engine/gui/rGUI.h"
#include "game/cabinet/QdLayoutCalls.h"
#include "game/cabinet/cQdUnitStSyncItem.h"
#include "game/shell/cHvtSysUtility.h"

#include <cstring>

KX_IMPLEMENT_ABSTRACT(cQdUnitStNoticeObject, cQdUnitSatelliteObject)
KX_IMPLEMENT_CLASS(cQdUnitStNoticeStandard, cQdUnitStNoticeObject)
KX_IMPLEMENT_CLASS(cQdUnitStNoticeMedal, cQdUnitStNoticeObject)
KX_IMPLEMENT_CLASS(cQdUnitStNoticeSingle, cQdUnitStNoticeObject)
KX_IMPLEMENT_CLASS(cQdUnitStNotice, cQdUnitSatelliteObject)

namespace {

constexpr uint32_t kNoticePriority = 0xC000;

bool alive(const cUnit* u) {
    const uint32_t s = u ? u->getBeFlag() : cUnit::BE_NONE;
    return s == cUnit::BE_NEW || s == cUnit::BE_ACTIVE;
}

using qdlayout::play;
using qdlayout::setValue;

void onLoop(cQdUnitStSyncItem* s) {
    if (s) s->onNoticeLoop();
}
void onEnd(cQdUnitStSyncItem* s) {
    if (s) s->onNoticeEnd();
}
void onFinish(cQdUnitStSyncItem* s) {
    if (s) s->onNoticeFinish();
}

} // namespace

// ---- notice objects ----

void cQdUnitStNoticeObject::createPropertyList(KxPropertyList* list) {
    cQdUnitSatelliteObject::createPropertyList(list);
    list->addMarker(PT_GROUP, "Notice Property");
    list->addField(this, PT_S32, "status", &mState, PF_READONLY);
    list->addMarker(PT_GROUPEND, nullptr);
}

KxDTI* cQdUnitStNoticeObject::getParentDTI() { return &cQdUnitStNoticeObject::DTI; }

// A linked item can end before its notice. Once it is neither new nor active the pointer is
// cleared, so later calls skip it and it no longer keeps the notice busy.
void cQdUnitStNoticeObject::dropDeadLink() {
    if (mpLinked && !alive(mpLinked)) mpLinked = nullptr;
}

void cQdUnitStNoticeObject::kill() {
    qdKillChild(mpLayout);
    // Whoever links an item leaves its end to the notice: it is killed here too, and the cleared
    // pointer keeps a second kill() from reaching it.
    if (mpLinked) mpLinked->kill();
    mpLinked = nullptr;
    cUnit::kill();
}

QdNoticeLayout::~QdNoticeLayout() {
    // Something is still held only if take() was not called, for example when open() deletes a
    // notice that could not be registered.
    if (mpHeld) mpHeld->release();
}

void QdNoticeLayout::set(rGUI* layout, const char* name) {
    // The new reference is added before the old one is dropped, so setting the same layout again
    // cannot free it in between.
    if (layout) layout->addRef();
    if (mpHeld) mpHeld->release();
    mpHeld = layout;
    // Builds the common front of the animation names: fever becomes fever_, and anim("begin") then
    // gives fever_begin. A null or empty name leaves mBase unchanged.
    if (name && name[0]) mBase.format("%s_", name);
}

rGUI* QdNoticeLayout::take() {
    // Passes the held reference to the caller, who must release it; clearing mpHeld keeps the
    // destructor from releasing it as well.
    rGUI* g = mpHeld;
    mpHeld = nullptr;
    return g;
}

KxString QdNoticeLayout::anim(const char* suffix) const {
    KxString s;
    s.format("%s%s", mBase.c_str(), suffix);
    return s;
}

// ---- standard and medal notices ----

bool QdNoticeWithLayout::setup(rGUI* layout, const char* name) {
    // start() takes the layout and leaves STATE_CONSTRUCTED, so a setup after it would come too
    // late and is refused.
    if (mState != STATE_CONSTRUCTED) return false;
    mLayout.set(layout, name);
    return true;
}

bool QdNoticeWithLayout::requestClose() {
    mCloseRequested = 1;
    return true;
}

void cQdUnitStNoticeStandard::start() {
    cQdUnitStNoticeObject::start();
    dropDeadLink();
    // A layout, a linked item or both are enough to begin. With neither, the state becomes
    // STATE_NOTHING, which makes cQdUnitStNotice::move() remove the notice.
    if (rGUI* held = mLayout.take()) {
        mpLayout = qdCreateChildLayout(*this, held, 1, kNoticePriority);
        held->release();
        play(mpLayout, mLayout.anim("begin"), 1);
        setValue(mpLayout, mValue);
        if (mpLinked) mpLinked->onNoticeBegin();
    } else if (mpLinked) {
        mpLinked->onNoticeBegin();
    } else {
        mState = STATE_NOTHING;
        return;
    }
    mFrameCounter = 0;
    mState = STATE_BEGIN;
}

// Each phase may hand over to the next within one frame.
void cQdUnitStNoticeStandard::move() {
    dropDeadLink();
    const bool busy = mpLinked && mpLinked->isBusy();
    ++mFrameCounter;
    if (mState == STATE_BEGIN) {
        if (!mpLayout) {
            onLoop(mpLinked);
            mState = STATE_LOOP;
        } else if (qdSlotEnded(mpLayout, 0)) {
            onLoop(mpLinked);
            play(mpLayout, mLayout.anim("loop"), -1);
            mState = STATE_LOOP;
        }
    }
    if (mState == STATE_LOOP) {
        // With a layout the loop's slot must have ended and the frame count, which includes the
        // begin phase, must exceed mHoldFrames: at 60 this is call 61 at the earliest. Without a
        // layout the linked item alone decides, by no longer being busy.
        if (mpLayout ? qdSlotEnded(mpLayout, 0) && mFrameCounter > mHoldFrames : !busy) mState = STATE_WAITING;
    }
    // A busy item delays the end even when the close was requested long before, so onNoticeEnd()
    // is not called on an item still at work.
    if (mState == STATE_WAITING && mCloseRequested && !busy) {
        onEnd(mpLinked);
        if (mpLayout) play(mpLayout, mLayout.anim("end"), 1);
        mState = STATE_END;
    }
    if (mState == STATE_END && (!mpLayout || qdSlotEnded(mpLayout, 0))) {
        onFinish(mpLinked);
        if (mpLayout) mpLayout->stopAnim(0);
        mState = STATE_FINISHED;
    }
    if (mState == STATE_CONSTRUCTED) mState = STATE_FINISHED;
    setValue(mpLayout, mValue);
}

// ---- medal notice ----

void cQdUnitStNoticeMedal::start() {
    cQdUnitStNoticeObject::start();
    dropDeadLink();
    rGUI* held = mLayout.take();
    if (!held) {
        mState = STATE_NOTHING;
        return;
    }
    mpLayout = qdCreateChildLayout(*this, held, 1, kNoticePriority);
    held->release();
    play(mpLayout, mLayout.anim("begin"), 1);
    setValue(mpLayout, mValue);
    if (mpLinked) mpLinked->onNoticeBegin();
    mState = STATE_BEGIN;
    mFrameCounter = 0;
    // The first value is shown at once; only later changes of mValue are counted through step by
    // step in move().
    mShownCount = mValue;
    setValue(mpLayout, mShownCount);
}

void cQdUnitStNoticeMedal::move() {
    dropDeadLink();
    const uint8_t wasCounting = mCounting;
    // The shown number moves one step a call. From 5 to 8 it shows 6, 7 and 8 with mCounting set,
    // and the fourth call clears it. Counting down leaves mCounting at 0.
    if (mShownCount < mValue) {
        ++mShownCount;
        mCounting = 1;
    } else {
        if (mShownCount > mValue) --mShownCount;
        mCounting = 0;
    }
    // Sounds only on a change of mCounting: one request as an upward count starts, another after
    // it has arrived.
    if (mCounting != wasCounting) playSe(1, mCounting ? 16 : 71);
    // Applied on every call because showMedalGet() sets mY only after the notice has been opened.
    if (mpLayout) mpLayout->mPosition.y = float(mY);
    ++mFrameCounter;
    switch (mState) {
    case STATE_BEGIN:
        if (qdSlotEnded(mpLayout, 0)) {
            onLoop(mpLinked);
            play(mpLayout, mLayout.anim("loop"), -1);
            mState = STATE_LOOP;
        }
        break;
    case STATE_LOOP:
        if (mShownCount == mValue && qdSlotEnded(mpLayout, 0) && mFrameCounter > kMinimumFrames)
            mState = STATE_WAITING;
        break;
    case STATE_WAITING:
        // A count that moves again goes back to counting, unless the close
        // was asked for already.
        if (mShownCount != mValue) mState = STATE_LOOP;
        if (mCloseRequested) {
            onEnd(mpLinked);
            play(mpLayout, mLayout.anim("end"), 1);
            mState = STATE_END;
        }
        break;
    case STATE_END:
        if (qdSlotEnded(mpLayout, 0)) {
            onFinish(mpLinked);
            if (mpLayout) mpLayout->stopAnim(0);
            mState = STATE_FINISHED;
        }
        break;
    case STATE_CONSTRUCTED: mState = STATE_FINISHED; break;
    default: break;
    }
    setValue(mpLayout, mShownCount);
}

// ---- single notice ----

cQdUnitStNoticeSingle::~cQdUnitStNoticeSingle() {
    if (mpHeld) mpHeld->release();
}

void cQdUnitStNoticeSingle::start() {
    cQdUnitStNoticeObject::start();
    if (!mpHeld) {
        mState = STATE_NOTHING;
        return;
    }
    mpLayout = qdCreateChildLayout(*this, mpHeld, 1, kNoticePriority);
    mpHeld->release();
    mpHeld = nullptr;
    // The name is used as given, without a begin or end suffix, and the notice goes straight to
    // waiting; move() finishes it when this animation ends.
    play(mpLayout, mAnimName, 1);
    setValue(mpLayout, mShownValue);
    mState = STATE_WAITING;
}

void cQdUnitStNoticeSingle::move() {
    switch (mState) {
    case STATE_BEGIN: mState = STATE_WAITING; break;
    case STATE_WAITING:
        if (qdSlotEnded(mpLayout, 0)) mState = STATE_FINISHED;
        break;
    case STATE_CONSTRUCTED:
    case STATE_END: mState = STATE_FINISHED; break;
    default: break;
    }
    setValue(mpLayout, mShownValue);
}

// ---- the notice unit ----

namespace {

// bank and request select the sound for playSe(); -1 in either leaves the event silent.
struct EventEntry {
    int32_t kind;
    const char* layout;
    const char* anim;
    int32_t bank, request;
};

constexpr const char* kEvent = "QD/cmn/txt/gui/get_event";
constexpr const char* kItem = "QD/cmn/txt/gui/get_item";
constexpr const char* kStartEnd = "QD/cmn/txt/gui/start_end";
constexpr const char* kResult = "QD/cmn/txt/gui/ann_result";
constexpr const char* kMedal = "QD/cmn/txt/gui/get_medal";

constexpr EventEntry kEvents[] = {
    {0, kEvent, "fever", 4, 161},
    {1, kEvent, "mame", 4, 165},
    {2, kEvent, "jpstep", 4, 163},
    {3, kEvent, "jpstep_dx", 4, 163},
    {6, kEvent, "jp_st_renzil", 4, 166},
    {7, kEvent, "jp_st_pelk_b", 4, 168},
    {8, kEvent, "jp_st_brem", 4, 167},
    {9, kEvent, "jp_st_pelk_y", 4, 169},
    {10, kEvent, "challenge_300", -1, -1},
    {11, kEvent, "challenge_200", -1, -1},
    {12, kEvent, "challenge_100", -1, -1},
    {13, kEvent, "party", 4, 170},
    {14, kEvent, "mini", -1, -1},
    {15, kEvent, "chance", 4, 172},
    {16, kEvent, "chance_dx", 4, 172},
    {17, kItem, "get_item", -1, -1},
    {18, kItem, "get_super", -1, -1},
    {21, kStartEnd, "start", 3, 0},
    {22, kStartEnd, "finish", 3, 2},
    {23, kStartEnd, "go", 3, 1},
    {24, kStartEnd, "fever_continue", 4, 174},
    {25, kStartEnd, "fever_end", -1, -1},
    {26, kStartEnd, "star_end", -1, -1},
    {27, kStartEnd, "fight", 3, 7},
    {28, kResult, "cong", -1, -1},
    {29, kResult, "wonder", -1, -1},
    {30, kResult, "good", 3, 3},
    {31, kResult, "bad", -1, -1},
    {32, kResult, "win", -1, -1},
    {33, kResult, "lose", -1, -1},
    {34, kResult, "draw", -1, -1},
};

// Searched by kind and not indexed, because the table has gaps: kinds 4 and 5, for example, are
// picked by character from kJpStep.
const EventEntry* findEvent(int32_t kind) {
    for (const EventEntry& e : kEvents)
        if (e.kind == kind) return &e;
    return nullptr;
}

// The JP step notices of kinds 4 (M) and 5 (P), by the station's character.
constexpr const char* kJpStep[2][4] = {{"jpm_st_renzil", "jpm_st_brem", "jpm_st_pelk_b", "jpm_st_pelk_y"},
                                       {"jpp_st_renzil", "jpp_st_brem", "jpp_st_pelk_b", "jpp_st_pelk_y"}};

// The loader's reference is dropped once the notice holds its own.
template <class Notice>
Notice* noticeOn(const char* path, const char* name) {
    auto* n = new Notice;
    if (!n) return nullptr;
    rGUI* g = path ? static_cast<rGUI*>(cHvtSysUtility::loadResource(path, &rGUI::DTI)) : nullptr;
    n->setup(g, name);
    if (g) g->release();
    return n;
}

} // namespace

void cQdUnitStNotice::createPropertyList(KxPropertyList* list) {
    cQdUnitSatelliteObject::createPropertyList(list);
    list->addMarker(PT_GROUP, "Notice Property");
    list->addMarker(PT_GROUPEND, nullptr);
}

KxDTI* cQdUnitStNotice::getParentDTI() { return &cQdUnitSatelliteObject::DTI; }

bool cQdUnitStNotice::open(cQdUnitStNoticeObject* notice, cQdUnitStSyncItem* linked) {
    // Without a notice nothing would take charge of the linked item, so it is killed here.
    if (!notice) {
        if (linked) linked->kill();
        return false;
    }
    notice->setSatelliteNo(m_nSatelliteNo);
    notice->setDrawView(getDrawView());
    if (!notice->mpLinked && linked) notice->mpLinked = linked;
    if (notice->mpLinked) notice->mpLinked->setSatelliteNo(m_nSatelliteNo);
    sUnit* units = IUnit();
    if (!units || !units->addUnit(kObjectLine, notice, nullptr)) {
        delete notice;
        return false;
    }
    mpCurrent = notice;
    return true;
}

bool cQdUnitStNotice::showEvent(int32_t kind, cQdUnitStSyncItem* linked) {
    if (mpCurrent) return false;
    cQdUnitStNoticeStandard* n = nullptr;
    if (kind == KIND_JP_STEP_M || kind == KIND_JP_STEP_P) {
        // Kind 5 with character 2 gives kJpStep[1][2], jpp_st_pelk_b. Without a character the
        // notice gets no layout, so unless an item is linked it is removed as having nothing to
        // show.
        const bool chara = m_nCharaNo >= 0 && m_nCharaNo < 4;
        n = noticeOn<cQdUnitStNoticeStandard>(chara ? kEvent : nullptr,
                                               chara ? kJpStep[kind - KIND_JP_STEP_M][m_nCharaNo] : "");
        if (n) n->requestClose();
    } else if (kind == KIND_COUNT_10 || kind == KIND_COUNT_3) {
        // The countdown is a linked item and its notice has no layout, so the item's busy state
        // sets how long the notice stays. The item is registered first; from then on a failure
        // needs kill() in place of delete.
        auto* count = new cQdUnitStSyncItemCountDown(kind == KIND_COUNT_10 ? 10 : 3);
        sUnit* units = IUnit();
        if (!count) return false;
        count->setSatelliteNo(m_nSatelliteNo);
        count->setDrawView(getDrawView());
        if (!units || !units->addUnit(kObjectLine, count, nullptr)) {
            delete count;
            return false;
        }
        n = noticeOn<cQdUnitStNoticeStandard>(nullptr, "");
        if (!n) {
            count->kill();
            return false;
        }
        n->mpLinked = count;
        n->requestClose();
    } else {
        const EventEntry* e = findEvent(kind);
        if (!e) return false;
        n = noticeOn<cQdUnitStNoticeStandard>(e->layout, e->anim);
        if (!n) return false;
        if (kind == 21 || kind == 23) n->mHoldFrames = 60;
        // A notice of KIND_GET_ITEM stays until closeNotice(); the other table events close by
        // themselves once they reach waiting.
        if (kind != KIND_GET_ITEM) n->requestClose();
        if (e->bank >= 0 && e->request >= 0) playSe(uint32_t(e->bank), e->request);
    }
    return open(n, linked);
}

bool cQdUnitStNotice::showMedalGet(int32_t count, bool autoClose, int32_t placement) {
    if (mpCurrent) return false;
    auto* n = noticeOn<cQdUnitStNoticeMedal>(kMedal, "get_medal");
    if (!n) return false;
    n->mValue = count;
    if (autoClose) n->requestClose();
    if (!open(n, nullptr)) return false;
    playSe(1, 19);
    n->mY = placement == 1 ? 64 : 0;
    return true;
}

bool cQdUnitStNotice::setMedalCount(int32_t count) {
    if (!mpCurrent) return false;
    // Only the target changes here: a medal notice counts towards it in move(), while a linked
    // item gets the number directly.
    mpCurrent->mValue = count;
    if (mpCurrent->mpLinked) mpCurrent->mpLinked->setNumber(count);
    return true;
}

void cQdUnitStNotice::showGuiNotice(cResource* layout, const char* name, int32_t bank, int32_t request,
                                    bool autoClose) {
    // The resource's class is checked before the cast to rGUI below. setup() takes a reference of
    // its own, so the caller keeps the one it has.
    if (mpCurrent || !layout || !layout->isKindOf(&rGUI::DTI)) return;
    auto* n = new cQdUnitStNoticeStandard;
    if (!n) return;
    n->setup(static_cast<rGUI*>(layout), name);
    if (autoClose) n->requestClose();
    else n->mHoldFrames = 0;
    if (!open(n, nullptr)) return;
    if (bank >= 0 && request >= 0) playSe(uint32_t(bank), request);
}

bool cQdUnitStNotice::closeNotice(bool force) {
    if (!mpCurrent) return false;
    // Forced, the notice goes at once without its end animation. Otherwise the request is accepted
    // only in waiting; a call made earlier returns false and is not remembered, so it has to be
    // repeated.
    if (force) {
        mpCurrent->kill();
        mpCurrent = nullptr;
        return true;
    }
    return mpCurrent->mState == cQdUnitStNoticeObject::STATE_WAITING && mpCurrent->requestClose();
}

// True while the notice waits for its close, not after it has gone; once the end animation starts
// this is false again.
bool cQdUnitStNotice::isNoticeEnded() const {
    return mpCurrent && mpCurrent->mState == cQdUnitStNoticeObject::STATE_WAITING;
}

// A notice with nothing to show (no layout and no linked item) is removed
// like a finished one: kept, it would hold the station's notices for good.
void cQdUnitStNotice::move() {
    if (!mpCurrent) return;
    const int32_t s = mpCurrent->mState;
    if (s == cQdUnitStNoticeObject::STATE_FINISHED || s == cQdUnitStNoticeObject::STATE_NOTHING) {
        // kill() also takes the layout and the linked item; clearing the pointer lets the next
        // request in.
        mpCurrent->kill();
        mpCurrent = nullptr;
    }
}

void cQdUnitStNotice::kill() {
    if (mpCurrent) mpCurrent->kill();
    mpCurrent = nullptr;
    cUnit::kill();
}
