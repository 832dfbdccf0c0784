/*
 * Runs an area as a chain of state functions, from preparation over wipe opening, main phase and
 * wipe closing to the choice of the next area. setState and setStationState only file the next
 * function; step takes it up. Unless the area is centre-only, four station lines run beside it,
 * each cycling its sub-area from lineStart to lineEnd. Area and lines meet at the ready and
 * allowed flags of the wipes, with mOutsideMain deciding who grants them. The resume record holds
 * the area's state and a block for each station, from which an interrupted area or sub-area is
 * restored.
 */
#include "game/shell/cQdAreaBase.h"

#include "engine/app/rArchive.h"
#include "engine/app/sArea.h"
#include "engine/app/sUnit.h"
#include "engine/core/KxPropertyList.h"
#include "game/cabinet/cQdSatelliteData.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/hardware/QdResumeRecord.h"
#include "game/jackpot/cQdAreaJackpot.h"
#include "game/party/cQdAreaPtShooting.h"
#include "game/shell/QdScreenWipes.h"
#include "game/shell/QdUnitLists.h"
#include "game/shell/cQdAreaMain.h"
#include "game/shell/cQdSysSystem.h"
#include "game/shell/cQdUnitSubAreaBase.h"

#include <cstring>

KX_IMPLEMENT_CLASS(cQdAreaGame, cArea)
KX_IMPLEMENT_ABSTRACT(cQdAreaBase, cArea)

namespace {

constexpr int32_t kCentre = QdScreenWipes::kCentre;
constexpr uint32_t kAreaJpStepM = 2, kAreaJpStepP = 4;

uint8_t propGetRecordCreated(void*, uint32_t) {
    const uint8_t* r = cQdAreaBase::getAreaRecord();
    return r && r[qdresume::kAreaCreated] ? 1 : 0;
}

uint8_t* blockOf(uint32_t station) {
    uint8_t* r = cQdAreaBase::getAreaRecord();
    return r ? stationBlock(r, station) : nullptr;
}

// The block becomes a fresh block of the code: not created, state cleared.
void freshBlock(uint8_t* block, uint32_t code) {
    // Clearing comes first, as the code lies inside the block; the zero created flag makes
    // lineStart create the sub-area, not restore it.
    std::memset(block, 0, kStationBlockSize);
    std::memcpy(block + qdresume::kBlockCode, &code, 4);
}

bool stationRowFlag(uint32_t station) {
    const cQdSysSystem* sys = cQdSysSystem::getInstance();
    const cQdUnitSatelliteManager* m = sys && station < 4 ? sys->mpSatelliteManager[station] : nullptr;
    const cQdSatelliteData* d = m ? m->getData() : nullptr;
    return d && d->mJpShownChanged;
}

} // namespace

void cQdAreaGame::createPropertyList(KxPropertyList* list) {
    cArea::createPropertyList(list);
    list->addMarker(PT_GROUP, "エリアバックアップ");
    list->addAccessor(this, PT_BOOL, "生成済み", &propGetRecordCreated, nullptr, PF_READONLY | PF_ACCESSOR);
    list->addMarker(PT_GROUPEND, nullptr);
}

cQdAreaBase::cQdAreaBase() {
    mTrackedUnits.setCapacity(kTrackedCapacity);
    mOwnedUnits.setCapacity(kOwnedCapacity);
}

cQdAreaBase::~cQdAreaBase() {
    mLock.enter();
    releaseUnits(mTrackedUnits, false);
    releaseUnits(mOwnedUnits, true);
    mLock.leave();
    if (mpPackage) mpPackage->release();
    mpPackage = nullptr;
}

void cQdAreaBase::createPropertyList(KxPropertyList* list) {
    cArea::createPropertyList(list);
    list->addMarker(PT_GROUP, "メインエリア");
    list->addField(this, PT_STRING, "実行関数名", &mStateLabel, PF_READONLY);
    list->addField(this, PT_U32, "処理回数", &mRunCount, PF_READONLY);
    list->addField(this, PT_BOOL, "終了指示", &mEndRequest);
    list->addField(this, PT_BOOL, "切替指示", &mSwitchRequest);
    list->addMarker(PT_GROUPEND, nullptr);
    if (mCenterOnly) return;
    static const char* const kGroups[kStations] = {"サテライト-1", "サテライト-2", "サテライト-3", "サテライト-4"};
    for (uint32_t s = 0; s < kStations; ++s) {
        list->addMarker(PT_GROUP, kGroups[s]);
        list->addField(this, PT_STRING, "実行関数名", &mStationLabel[s], PF_READONLY);
        list->addField(this, PT_U32, "処理回数", &mStationRunCount[s], PF_READONLY);
        list->addField(this, PT_BOOL, "ワイプオープン可", &mWipeOpenReady[s]);
        list->addField(this, PT_BOOL, "ワイプオープン許可", &mWipeOpenAllowed[s]);
        list->addField(this, PT_BOOL, "ワイプクローズ可", &mWipeCloseReady[s]);
        list->addField(this, PT_BOOL, "ワイプクローズ許可", &mWipeCloseAllowed[s]);
        list->addMarker(PT_GROUPEND, nullptr);
    }
}

// Meant to be polled: the package is requested once and true comes when it is done. An area whose
// requestPackage gives null counts as loaded.
bool cQdAreaBase::loadPackage() {
    if (!mpPackage) mpPackage = requestPackage();
    return !mpPackage || mpPackage->isDone();
}

void cQdAreaBase::finish() {
    if (mpPackage) mpPackage->release();
    mpPackage = nullptr;
    cArea::finish();
}

// ---- scheduling ----

void cQdAreaBase::setState(StateFunc func, const char* label) {
    // The running function stays in place until the next step; a second call before that replaces
    // the first.
    mNextStateFunc = func;
    mPending |= PENDING_FUNC;
    setStateLabel(label);
}

void cQdAreaBase::setStateLabel(const char* label) {
    if (!label) return;
    mNextStateLabel = KxString(label);
    mPending |= PENDING_LABEL;
}

// A null function is allowed and stops the line, since step skips it. A label is taken up only
// together with a function.
void cQdAreaBase::setStationState(StationFunc func, uint32_t station, const char* label) {
    if (station >= kStations) return;
    mStationNextFunc[station] = func;
    mStationPending[station] |= PENDING_FUNC;
    if (!label) return;
    mStationNextLabel[station] = KxString(label);
    mStationPending[station] |= PENDING_LABEL;
}

// The area's state goes first, so a station function it files runs in the same step.
void cQdAreaBase::step() {
    stepUnitStates(*this, &cQdAreaBase::stateMainEnd);
    if (mCenterOnly) return;
    for (uint32_t s = 0; s < kStations; ++s) {
        if (mStationPending[s] & PENDING_FUNC) {
            mStationFunc[s] = mStationNextFunc[s];
            mStationNextFunc[s] = nullptr;
            // The pending bit is cleared before the call, so a successor filed by the function
            // itself is kept for the next step.
            mStationPending[s] &= uint8_t(~PENDING_FUNC);
            if (mStationPending[s] & PENDING_LABEL) {
                mStationLabel[s] = mStationNextLabel[s];
                mStationPending[s] &= uint8_t(~PENDING_LABEL);
            }
        }
        const StationFunc f = mStationFunc[s];
        if (mRunEnabled && f) {
            (this->*f)(s);
            ++mStationRunCount[s];
        }
    }
}

// ---- services for the concrete areas ----

bool cQdAreaBase::appendUnitLocked(KxArray* list, cUnit* unit) { return list && appendLiveUnit(*list, unit, mLock); }

uint8_t* cQdAreaBase::getAreaRecord() {
    uint8_t* resume = gameResumeRecord();
    return resume ? currentAreaRecord(resume) : nullptr;
}

// The created flag decides between restoring and starting afresh. The area code and each station's
// code come from the record, so lineStart later picks up the sub-areas it names.
void cQdAreaBase::beginPrepare() {
    uint8_t* r = getAreaRecord();
    if (r && r[qdresume::kAreaCreated]) {
        restoreState(r + qdresume::kAreaState);
    } else {
        initState();
        if (r) r[qdresume::kAreaCreated] = 1;
    }
    if (r) {
        mAreaCode = getAreaRecordCode(r);
        for (uint32_t s = 0; s < kStations; ++s) mNextSubAreaCode[s] = getStationBlockCode(r, s);
    }
    setState(&cQdAreaBase::stateBegin, "事前準備");
}

bool cQdAreaBase::storeToResumeRecord() {
    uint8_t* r = getAreaRecord();
    // Before stateWipeOpenDone sets mMainPhase nothing is stored, so an area still preparing
    // cannot overwrite the state it is to restore.
    if (!mMainPhase || !r) return false;
    saveState(r + qdresume::kAreaState);
    return true;
}

void cQdAreaBase::interruptForJpPay(uint32_t station) {
    uint8_t* r = getAreaRecord();
    // A block already at code 6 is left alone, or a second call would push it onto the stack as
    // the interrupted one.
    if (!r || station >= kStations || getStationBlockCode(r, station) == 6) return;
    mNextSubAreaCode[station] = 6;
    pushStationBlock(station, r);   // refused with two saved: the block is overwritten
    freshBlock(stationBlock(r, station), 6);
}

bool cQdAreaBase::isStationWipeBusy(uint32_t station) const { return isScreenWipeBusy(int32_t(station)); }

// Fixes the patterns before the close is allowed. The code also tells lineRun that a choice was
// made; with 0, lineRun sets the patterns anew from the station's stack.
bool cQdAreaBase::chooseStationNext(uint32_t code, uint32_t station) {
    if (station >= kStations) return false;
    mNextSubAreaCode[station] = code;
    if (mSubArea[station]) mSubArea[station]->mFinishRequest = 1;
    uint32_t open = 0, close = 0;
    selectSubAreaWipePatterns(mSubAreaCode[station], code, &open, &close);
    QdScreenWipes::get()->setPatterns(int32_t(station), open, close);
    mWipeCloseAllowed[station] = 1;
    mWipeOpenAllowed[station] = 1;
    return true;
}

// A station without a sub-area counts as not there yet, so the waiting states hold on.
bool cQdAreaBase::allSubAreas(uint8_t phase) const {
    for (const cQdUnitSubAreaBase* sub : mSubArea)
        if (!sub || !sub->hasPhase(phase)) return false;
    return true;
}

// Not a plain yes or no: with two wipes busy and two idle it is false for either argument.
bool cQdAreaBase::allStationWipes(bool busy) const {
    for (uint32_t s = 0; s < kStations; ++s)
        if (isScreenWipeBusy(int32_t(s)) != busy) return false;
    return true;
}

// ---- the area's states ----

void cQdAreaBase::stateBegin() {
    prepareHook();
    setState(&cQdAreaBase::prepare, "準備開始");
}

void cQdAreaBase::prepare() { setState(&cQdAreaBase::statePrepared, "準備完了"); }

void cQdAreaBase::statePrepared() { setState(&cQdAreaBase::stateRestoreSubAreas, "サブエリア情報復元"); }

void cQdAreaBase::stateRestoreSubAreas() { setState(&cQdAreaBase::stateStartSubAreas, "サブエリア起動"); }

void cQdAreaBase::stateStartSubAreas() {
    for (uint32_t s = 0; s < kStations; ++s) {
        if (mCenterOnly) openScreenWipe(int32_t(s));   // one attempt each
        else setStationState(&cQdAreaBase::lineStart, s, "サブエリアを起動する");
    }
    setState(&cQdAreaBase::stateWaitSubOpen, "サブエリアワイプオープン待ち");
}

// Holds back until all four lines have raised their ready flag, then allows them together, so that
// no screen opens ahead of the others. A centre-only area waits for the four openings to be under
// way.
void cQdAreaBase::stateWaitSubOpen() {
    if (mCenterOnly) {
        if (!allStationWipes(true)) return;
    } else {
        for (uint8_t ready : mWipeOpenReady)
            if (!ready) return;
        for (uint8_t& allowed : mWipeOpenAllowed) allowed = 1;
    }
    setState(&cQdAreaBase::stateWipeOpenStart, "ワイプオープン開始");
}

void cQdAreaBase::stateWipeOpenStart() {
    wipeOpenHook();
    if (openScreenWipe(kCentre)) setState(&cQdAreaBase::stateWipeOpenDone, "ワイプオープン完了");
}

void cQdAreaBase::stateWipeOpenDone() {
    wipeOpenHook();
    if (isScreenWipeBusy(kCentre)) return;
    if (mCenterOnly ? !allStationWipes(false) : !allSubAreas(cQdUnitSubAreaBase::PHASE_MAIN_RUNNING)) return;
    // From here on lineOpen1 and lineRun grant their own wipes, so one station can change its
    // sub-area without the others.
    mOutsideMain = 0;
    mMainPhase = 1;
    setState(&cQdAreaBase::endMain, "メイン処理開始");
}

void cQdAreaBase::endMain() { setState(&cQdAreaBase::stateMainEnd, "メイン処理終了"); }

void cQdAreaBase::stateMainEnd() {
    wipeCloseHook();
    // Raised before the ready check: a line whose sub-area ends from now on waits for the common
    // grant below instead of allowing its own close.
    mOutsideMain = 1;
    QdScreenWipes* wipes = QdScreenWipes::get();
    if (mCenterOnly) {
        for (uint32_t s = 0; s < kStations; ++s) startScreenWipe(int32_t(s), 1, 2);
    } else {
        for (uint8_t ready : mWipeCloseReady)
            if (!ready) return;
        for (uint32_t s = 0; s < kStations; ++s) {
            wipes->setPatterns(int32_t(s), 1, 2);
            mWipeCloseAllowed[s] = 1;
        }
    }
    setState(&cQdAreaBase::stateWaitSubClose, "サブエリアワイプクローズ待ち");
}

// Waits for the closings to have begun, not to be over; finishArea waits for the sub-areas to be
// gone.
void cQdAreaBase::stateWaitSubClose() {
    if (mCenterOnly ? !allStationWipes(true) : !allSubAreas(cQdUnitSubAreaBase::PHASE_CLOSING)) return;
    setState(&cQdAreaBase::stateWipeCloseStart, "ワイプクローズ開始");
}

void cQdAreaBase::stateWipeCloseStart() {
    wipeCloseHook();
    uint32_t next = mNextAreaCode;
    if (mEndRequest) {
        uint8_t* resume = gameResumeRecord();
        // Only looks at the area to return to, for its patterns: depth 2 means index 1 of the
        // saved records, an empty stack means code 0. finishArea does the real pop.
        const uint32_t depth = resume ? getAreaDepth(resume) : 0;
        next = depth ? getAreaRecordCode(savedAreaRecord(resume, depth - 1)) : 0;
    }
    uint32_t open = 0, close = 0;
    selectAreaWipePatterns(mAreaCode, next, &open, &close);
    if (startScreenWipe(kCentre, open, close)) setState(&cQdAreaBase::stateWipeCloseDone, "ワイプクローズ完了");
}

void cQdAreaBase::stateWipeCloseDone() {
    wipeCloseHook();
    if (isScreenWipeBusy(kCentre) || (mCenterOnly && !allStationWipes(false))) return;
    setState(&cQdAreaBase::cleanup, "後始末開始");
}

void cQdAreaBase::cleanup() { setState(&cQdAreaBase::stateCleanupDone, "後始末完了"); }

void cQdAreaBase::stateCleanupDone() { setState(&cQdAreaBase::finishArea, "事後処理"); }

void cQdAreaBase::finishArea() {
    // lineEnd clears each pointer, so the area cannot leave while a sub-area is still held.
    for (const cQdUnitSubAreaBase* sub : mSubArea)
        if (sub) return;
    finishHook();
    uint8_t* resume = gameResumeRecord();
    uint8_t* r = getAreaRecord();
    if (cycleDisplayMode() && r) saveState(r + qdresume::kAreaState);
    if (mEndRequest) {
        // The pop puts the saved record where r points, so the code read next is that of the area
        // to return to.
        if (resume) popAreaRecord(resume);
        mNextAreaCode = r ? getAreaRecordCode(r) : 0;
        switch (mNextAreaCode) {
        case QD_AREA_MAIN: mpNextAreaDTI = &cQdAreaMain::DTI; break;
        case QD_AREA_JACKPOT: mpNextAreaDTI = &cQdAreaJackpot::DTI; break;
        case QD_AREA_PARTY_SHOOTING: mpNextAreaDTI = &cQdAreaPtShooting::DTI; break;
        case QD_AREA_PARTY_JUMP: mpNextAreaDTI = &cQdAreaPtJump::DTI; break;
        // Code 0 or an unknown one ends in the main area, and the code is written back so that
        // record and area agree.
        default:
            if (cQdSysSystem* sys = cQdSysSystem::getInstance()) sys->logf("エリア復元に失敗");
            mpNextAreaDTI = &cQdAreaMain::DTI;
            mNextAreaCode = QD_AREA_MAIN;
            if (resume) setAreaRecordCode(resume, QD_AREA_MAIN);
            break;
        }
    } else if (resume) {
        // Pushed before the code is overwritten, so the saved copy still names this area for the
        // way back.
        if (mPushOnLeave) pushAreaRecord(resume);
        setAreaRecordCode(resume, mNextAreaCode);
    }
    if (sArea* areas = IArea()) areas->setNextArea(mpNextAreaDTI);
    setState(&cQdAreaBase::stateWaitEnd, "終了待ち");
}

// Empty, so that finishArea with its push or pop runs once while the area waits to be replaced.
void cQdAreaBase::stateWaitEnd() {}

// ---- a station line ----

void cQdAreaBase::lineStart(uint32_t s) {
    uint8_t* block = blockOf(s);
    cQdUnitSubAreaBase* sub = nullptr;
    uint32_t code = mNextSubAreaCode[s];
    // A created block wins over mNextSubAreaCode: its own code and state are restored. Otherwise
    // the sub-area is new, and its first state is stored before the flag goes up, so a created
    // block has one to restore.
    if (block && block[qdresume::kBlockCreated]) {
        std::memcpy(&code, block + qdresume::kBlockCode, 4);
        sub = restoreSubArea(s, code, block + qdresume::kBlockState);
    } else {
        sub = createSubArea(s, code);
        if (sub && block) {
            sub->saveState(block + qdresume::kBlockState);
            block[qdresume::kBlockCreated] = 1;
        }
    }
    if (!sub) return;   // no memory for it: tried again next frame
    mSubArea[s] = sub;
    mSubAreaCode[s] = code;
    // Zero now means that no successor is chosen; lineRun and lineEnd test for it.
    mNextSubAreaCode[s] = 0;
    if (sUnit* units = IUnit()) units->addUnit(cQdUnitSubAreaBase::kSubAreaLine, sub, nullptr);
    setStationState(&cQdAreaBase::lineOpen1, s, "ワイプを開く");
}

void cQdAreaBase::lineOpen1(uint32_t s) {
    if (!mSubArea[s] || !mSubArea[s]->hasPhase(cQdUnitSubAreaBase::PHASE_READY)) return;
    mWipeOpenReady[s] = 1;
    // During the main phase there is no one to wait for; outside it stateWaitSubOpen gives the
    // grant.
    if (!mOutsideMain) mWipeOpenAllowed[s] = 1;
    setStationState(&cQdAreaBase::lineOpen2, s, "ワイプを開く");
}

void cQdAreaBase::lineOpen2(uint32_t s) {
    if (!mWipeOpenAllowed[s] || !mSubArea[s]) return;
    mSubArea[s]->mPhaseFlags |= cQdUnitSubAreaBase::PHASE_OPEN_ALLOWED;
    setStationState(&cQdAreaBase::lineOpen3, s, "ワイプを開く");
}

void cQdAreaBase::lineOpen3(uint32_t s) {
    if (mSubArea[s] && mSubArea[s]->hasPhase(cQdUnitSubAreaBase::PHASE_MAIN_RUNNING))
        setStationState(&cQdAreaBase::lineRun, s, "ゲーム実行");
}

void cQdAreaBase::lineRun(uint32_t s) {
    if (!mSubArea[s] || !mSubArea[s]->hasPhase(cQdUnitSubAreaBase::PHASE_MAIN_ENDED)) return;
    if (!mOutsideMain) {
        mWipeCloseAllowed[s] = 1;
        // Patterns set by chooseStationNext are kept. Without a choice the station returns to the
        // top of its stack, which is only looked at here and popped in lineEnd.
        if (mNextSubAreaCode[s] == 0) {
            uint8_t* r = getAreaRecord();
            const uint32_t from = mSubAreaCode[s], to = r ? peekStationStackCode(s, r) : 0;
            uint32_t open = 0, close = 0;
            if (from == kAreaJpStepM || from == kAreaJpStepP) selectJpStepWipePatterns(stationRowFlag(s), from, to, &open, &close);
            else selectSubAreaWipePatterns(from, to, &open, &close);
            QdScreenWipes::get()->setPatterns(int32_t(s), open, close);
        }
    }
    mWipeCloseReady[s] = 1;
    setStationState(&cQdAreaBase::lineClose1, s, "ワイプを閉じる");
}

void cQdAreaBase::lineClose1(uint32_t s) {
    if (!mWipeCloseAllowed[s] || !mSubArea[s]) return;
    mSubArea[s]->mPhaseFlags |= cQdUnitSubAreaBase::PHASE_CLOSE_ALLOWED;
    setStationState(&cQdAreaBase::lineClose2, s, "ワイプを閉じる");
}

void cQdAreaBase::lineClose2(uint32_t s) {
    if (mSubArea[s] && mSubArea[s]->hasPhase(cQdUnitSubAreaBase::PHASE_CLOSING))
        setStationState(&cQdAreaBase::lineEnd, s, "サブエリアを終了する");
}

void cQdAreaBase::lineEnd(uint32_t s) {
    if (!mSubArea[s] || !mSubArea[s]->hasPhase(cQdUnitSubAreaBase::PHASE_FINISHED)) return;
    mSubArea[s]->kill();
    mSubArea[s] = nullptr;
    // Left standing, these grants would open or close the next sub-area's wipe at once.
    mWipeOpenReady[s] = mWipeOpenAllowed[s] = mWipeCloseReady[s] = mWipeCloseAllowed[s] = 0;
    if (mSwitchRequest || mEndRequest) {
        setStationState(nullptr, s, nullptr);
        return;
    }
    if (uint8_t* r = getAreaRecord()) {
        if (mNextSubAreaCode[s]) {
            pushStationBlock(s, r);   // refused with two saved: the block is overwritten
            // The push comes first, since freshBlock wipes the state that has to be returned to.
            freshBlock(stationBlock(r, s), mNextSubAreaCode[s]);
        } else {
            // Back to the interrupted sub-area, or the same one again.
            popStationBlock(s, r);
            mNextSubAreaCode[s] = getStationBlockCode(r, s);
        }
    } else if (!mNextSubAreaCode[s]) {
        mNextSubAreaCode[s] = mSubAreaCode[s];
    }
    setStationState(&cQdAreaBase::lineStart, s, "サブエリアを起動する");
}
