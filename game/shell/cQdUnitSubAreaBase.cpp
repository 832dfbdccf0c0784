/*
 * Drives a station's mini-program through a chain of states, from preparation through wipe open,
 * main phase and wipe close to clean-up. Each state asks for its successor with setState(), and
 * one that returns without asking stays current, which is how the waiting states wait. mPhaseFlags
 * is shared with the area: the states report progress in it and halt until the area sets the open
 * and close permission bits. Subclasses replace prepare(), runMain() and cleanup(), and must then
 * schedule the following state themselves.
 */
#include "game/shell/cQdUnitSubAreaBase.h"

#include "engine/app/sUnit.h"
#include "engine/core/KxPropertyList.h"
#include "game/hardware/QdResumeRecord.h"
#include "game/shell/QdScreenWipes.h"
#include "game/shell/cQdSysSystem.h"
#include "game/shell/QdUnitLists.h"
#include "game/shell/cHvtUnitWipeBase.h"

KX_IMPLEMENT_ABSTRACT(cQdUnitSubAreaBase, cUnit)

namespace {

// Null without a resume record or for a station outside the record's range; callers must test for
// it before touching the bytes.
uint8_t* resumeBlockOf(int32_t station) {
    uint8_t* resume = gameResumeRecord();
    if (!resume || station < 0 || station >= int32_t(kResumeStations)) return nullptr;
    return stationBlock(currentAreaRecord(resume), uint32_t(station));
}

uint8_t propGetCreated(void* o, uint32_t) { return static_cast<cQdUnitSubAreaBase*>(o)->isCreatedInBackup() ? 1 : 0; }

} // namespace

uint32_t stationBitMask(int32_t station) {
    return station >= 0 && station < 4 ? 4u << station : 512u;
}

cQdUnitSubAreaBase::cQdUnitSubAreaBase() = default;

cQdUnitSubAreaBase::cQdUnitSubAreaBase(int32_t station) : mStation(station) {
    mTrackedUnits.setCapacity(kTrackedCapacity);
    mOwnedUnits.setCapacity(kOwnedCapacity);
    setState(&cQdUnitSubAreaBase::stateBegin, "事前準備");
}

// The lists' elements belong to the unit manager: only the blocks go.
cQdUnitSubAreaBase::~cQdUnitSubAreaBase() = default;

void cQdUnitSubAreaBase::createPropertyList(KxPropertyList* list) {
    cUnit::createPropertyList(list);
    list->addMarker(PT_GROUP, "Function");
    list->addField(this, PT_STRING, "実行関数名", &mStateLabel, PF_READONLY);
    list->addField(this, PT_U32, "処理回数", &mRunCount, PF_READONLY);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "サブエリアバックアップ");
    list->addAccessor(this, PT_BOOL, "生成済み", &propGetCreated, nullptr, PF_READONLY | PF_ACCESSOR);
    list->addMarker(PT_GROUPEND, nullptr);
}

// Only notes the request, so the calling state still runs to its end. A second call before the
// next step replaces the function, and the label too unless it is null.
void cQdUnitSubAreaBase::setState(StateFunc func, const char* label) {
    mNextStateFunc = func;
    mPending |= PENDING_FUNC;
    if (label) setStateLabel(label);
}

void cQdUnitSubAreaBase::setStateLabel(const char* label) {
    mNextStateLabel = KxString(label);
    mPending |= PENDING_LABEL;
}

void cQdUnitSubAreaBase::step() {
    stepUnitStates(*this, &cQdUnitSubAreaBase::stateMainEnd);
}

// Uses the same lock that stateFinish() holds while it empties the lists, so an append cannot fall
// into the middle of the release.
bool cQdUnitSubAreaBase::appendUnitLocked(KxArray* list, cUnit* unit) {
    return list && appendLiveUnit(*list, unit, mLock);
}

// The list comes first: on false the unit has not reached the unit manager, so the caller still
// owns it and has to delete it. After true the caller must not delete it.
bool cQdUnitSubAreaBase::addUnit(cUnit* unit, uint32_t line) {
    if (!appendUnitLocked(&mTrackedUnits, unit)) return false;
    if (sUnit* units = IUnit()) units->addUnit(line, unit, nullptr);
    return true;
}

bool cQdUnitSubAreaBase::addOwnedUnit(cUnit* unit, uint32_t line) {
    if (!appendUnitLocked(&mOwnedUnits, unit)) return false;
    if (sUnit* units = IUnit()) units->addUnit(line, unit, nullptr);
    return true;
}

bool cQdUnitSubAreaBase::storeToResumeRecord() {
    // Both tests are needed because PHASE_MAIN_RUNNING stays set after the main phase: flags 0x15
    // store the state, 0x1D (with PHASE_MAIN_ENDED) do not.
    if (!hasPhase(PHASE_MAIN_RUNNING) || hasPhase(PHASE_MAIN_ENDED)) return false;
    uint8_t* block = resumeBlockOf(mStation);
    if (!block) return false;
    saveState(block + qdresume::kBlockState);
    return true;
}

uint8_t* cQdUnitSubAreaBase::resumeBlock() const { return resumeBlockOf(mStation); }

bool cQdUnitSubAreaBase::isCreatedInBackup() const {
    const uint8_t* block = resumeBlockOf(mStation);
    return block && block[qdresume::kBlockCreated] != 0;
}

// ---- the phase machine ----

void cQdUnitSubAreaBase::stateBegin() { setState(&cQdUnitSubAreaBase::prepare, "準備開始"); }

void cQdUnitSubAreaBase::prepare() { setState(&cQdUnitSubAreaBase::stateReady, "準備完了"); }

// Reports readiness and waits here until the area sets PHASE_OPEN_ALLOWED.
void cQdUnitSubAreaBase::stateReady() {
    mPhaseFlags |= PHASE_READY;
    if (mPhaseFlags & PHASE_OPEN_ALLOWED) setState(&cQdUnitSubAreaBase::stateWipeOpenStart, "ワイプオープン開始");
}

void cQdUnitSubAreaBase::stateWipeOpenStart() {
    wipeOpenHook();
    // Tried again on each step until the wipe accepts the start.
    if (openScreenWipe(mStation)) setState(&cQdUnitSubAreaBase::stateWipeOpenDone, "ワイプオープン完了");
}

void cQdUnitSubAreaBase::stateWipeOpenDone() {
    wipeOpenHook();
    if (isScreenWipeBusy(mStation)) return;
    // Raised only once the wipe has come to rest, so the state can be stored from just before
    // runMain() is first called.
    mPhaseFlags |= PHASE_MAIN_RUNNING;
    mMainPhase = 1;
    setState(&cQdUnitSubAreaBase::runMain, "メイン処理開始");
}

void cQdUnitSubAreaBase::runMain() { setState(&cQdUnitSubAreaBase::stateMainEnd, "メイン処理終了"); }

// Every way out of the main phase should lead here, since this is where PHASE_MAIN_ENDED is raised
// and storing stops. It may run for many steps while the area withholds PHASE_CLOSE_ALLOWED;
// repeating the assignments changes nothing.
void cQdUnitSubAreaBase::stateMainEnd() {
    wipeCloseHook();
    mPhaseFlags |= PHASE_MAIN_ENDED;
    mMainPhase = 0;
    if (mPhaseFlags & PHASE_CLOSE_ALLOWED) {
        mPhaseFlags |= PHASE_CLOSING;
        setState(&cQdUnitSubAreaBase::stateWipeCloseStart, "ワイプクローズ開始");
    }
}

void cQdUnitSubAreaBase::stateWipeCloseStart() {
    wipeCloseHook();
    cHvtUnitWipeManagerBase* m = QdScreenWipes::get()->getManager(mStation);
    if (m && m->startWipe()) setState(&cQdUnitSubAreaBase::stateWipeCloseDone, "ワイプクローズ完了");
}

void cQdUnitSubAreaBase::stateWipeCloseDone() {
    wipeCloseHook();
    if (!isScreenWipeBusy(mStation)) setState(&cQdUnitSubAreaBase::cleanup, "後始末開始");
}

void cQdUnitSubAreaBase::cleanup() { setState(&cQdUnitSubAreaBase::stateCleanupDone, "後始末完了"); }

void cQdUnitSubAreaBase::stateCleanupDone() { setState(&cQdUnitSubAreaBase::stateFinish, "事後処理"); }

// Runs after cleanup(), so a subclass must kill its tracked units there: the false passed here
// only lets go of them, while the true has the owned ones killed.
void cQdUnitSubAreaBase::stateFinish() {
    mLock.enter();
    releaseUnits(mTrackedUnits, false);
    releaseUnits(mOwnedUnits, true);
    mLock.leave();
    setState(&cQdUnitSubAreaBase::stateWaitEnd, "終了待ち");
}

// The last state: it schedules nothing and leaves PHASE_FINISHED standing for the area to see.
void cQdUnitSubAreaBase::stateWaitEnd() { mPhaseFlags |= PHASE_FINISHED; }
