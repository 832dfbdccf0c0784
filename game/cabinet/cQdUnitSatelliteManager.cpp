#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/testmenu/QdTestMenuStats.h"

#include "engine/app/sMain.h"
#include "engine/app/sUnit.h"
#include "engine/core/KxPropertyList.h"
#include "game/cabinet/QdMainAreaState.h"
#include "game/cabinet/cQdSatelliteData.h"
#include "game/cabinet/cQdUnitAttendantSatellite.h"
#include "game/cabinet/cQdUnitCenterManager.h"
#include "game/cabinet/cQdUnitError.h"
#include "game/cabinet/cQdUnitGameManager.h"
#include "game/cabinet/cQdUnitPayoutSatellite.h"
#include "game/cabinet/cQdUnitSound.h"
#include "game/cabinet/cQdUnitStCockpit.h"
#include "game/cabinet/cQdUnitStControlPanel.h"
#include "game/cabinet/cQdUnitStFrame.h"
#include "game/cabinet/cQdUnitStNotice.h"
#include "game/cabinet/cQdUnitWipeManager.h"
#include "game/hardware/cQdUnitBackup.h"
#include "game/hardware/cQdUnitIo.h"
#include "game/hardware/cQdUnitQuorv2IO.h"
#include "game/shell/cQdSysSystem.h"
#include "game/testmenu/cQdUnitTest.h"

#include <algorithm>
#include <initializer_list>
#include <new>

KX_IMPLEMENT_CLASS(cQdUnitSatelliteManager, cUnit)

namespace {

constexpr uint16_t kCeilings[12] = {30, 50, 100, 200, 300, 400, 500, 600, 700, 800, 900, 999};
constexpr uint16_t kPayoutLimits[3] = {0, 50, 100};
constexpr uint16_t kSingleWinLimits[6] = {0, 200, 300, 400, 500, 999};
// Indexes a fresh backup image holds: a stored byte outside its table
// reads as the reset value and is left for the operator menu to mend.
constexpr int32_t kCeilingReset = 1;
constexpr int32_t kPayoutLimitReset = 0;
constexpr int32_t kSingleWinReset = 5;

template <size_t N>
uint16_t fromTable(const uint16_t (&table)[N], int32_t index, int32_t reset) {
    return table[index >= 0 && size_t(index) < N ? index : reset];
}

template <class T>
void killUnit(T*& u) {
    if (u) u->kill();
    u = nullptr;
}

uint16_t clampCredit(uint32_t v) {
    return v > cQdUnitSatelliteManager::kCreditCap ? cQdUnitSatelliteManager::kCreditCap : uint16_t(v);
}

} // namespace

// ---- statistics handle ----

QdGameLogData* QdStatisticsHandle::log() const { return ref.as<QdGameLogData>(); }

void QdStatisticsHandle::countPayoutShow(uint32_t kind, bool flag) {
    QdGameLogData* l = log();
    if (!l || kind > 14) return;
    const uint32_t s = uint32_t(station) & 3;
    l->addCounter(s, 172, 1);
    l->addCounter(s, 268 + 4 * (kind / 5), 1);
    const uint32_t p = kind % 5;
    l->addCounter(s, p == 0 || p == 3 ? 288 : p == 1 || p == 4 ? 284 : 280, 1);
    if ((p == 3 || p == 4) && flag) l->addCounter(s, 292, 1);
}

void QdStatisticsHandle::addJpPayoutWin(uint32_t red, uint32_t kind, uint32_t key) {
    addJpPayoutGameStats(log(), station, kind, red, key);
}

void QdStatisticsHandle::addJpStepGame(int32_t mode, const uint32_t counters[13]) {
    addJpStepGameStats(log(), station, mode, counters);
}

void QdStatisticsHandle::addJpShootingRound2(uint32_t bet, uint32_t win, uint32_t defeats, uint32_t bossHits,
                                             uint32_t bossDefeated, uint32_t bossMedals) {
    QdGameLogData* l = log();
    if (!l) return;
    const uint32_t s = uint32_t(station) & 3;
    const uint32_t values[7] = {1, bet, win, defeats, bossHits, bossDefeated, bossMedals};
    for (uint32_t k = 0; k < 7; ++k) l->addCounter(s, 624 + 4 * k, values[k]);
}

// ---- lifecycle ----

cQdUnitSatelliteManager::cQdUnitSatelliteManager(int32_t station) : mStation(station) {
    mData.assign(new cQdSatelliteData);
    mStatistics = new (std::nothrow) QdStatisticsHandle;
    if (mStatistics) {
        mStatistics->station = station;
        if (cQdSysSystem* sys = cQdSysSystem::getInstance())
            if (sys->mpGameManager) mStatistics->ref.copyFrom(sys->mpGameManager->mStatsRef);
    }
    setBits(FLAG_DRAW | FLAG_VIEW_MASK, false);
    setBits(FLAG_FIX, true);
}

cQdUnitSatelliteManager::~cQdUnitSatelliteManager() {
    // The units it created are killed; the unit manager deletes them. The
    // error unit is fixed against kill-all, not against its manager.
    if (mErrorUnit) {
        mErrorUnit->setBits(FLAG_FIX, false);
        mErrorUnit->kill();
    }
    if (mWipeManager) {
        mWipeManager->setBits(FLAG_FIX, false);
        mWipeManager->kill();
    }
    mWipeManager = nullptr;
    killUnit(mFrameUnit);
    killUnit(mTelop);
    killUnit(mNotice);
    killUnit(mTimer);
    killUnit(mScore);
    if (mTestUnit) {
        mTestUnit->setBits(FLAG_FIX, false);
        mTestUnit->kill();
    }
    if (mPayoutUnit) mPayoutUnit->kill();
    if (mAttendant) mAttendant->kill();
    if (mCockpit) mCockpit->kill();
    if (mControlPanel) mControlPanel->kill();
    mCockpit = nullptr;
    mControlPanel = nullptr;
    mErrorUnit = nullptr;
    mTestUnit = nullptr;
    mPayoutUnit = nullptr;
    mAttendant = nullptr;
    delete mStatistics;
    mStatistics = nullptr;
    mData.reset();
}

cQdSatelliteData* cQdUnitSatelliteManager::getData() const { return mData.as<cQdSatelliteData>(); }

void cQdUnitSatelliteManager::createPropertyList(KxPropertyList* list) {
    cUnit::createPropertyList(list);
    list->addMarker(PT_PAGEBEGIN, "データ管理", PF_NOSAVE);
    if (cQdSatelliteData* d = getData()) d->createPropertyList(list);
    list->addMarker(PT_PAGEEND, nullptr, PF_NOSAVE);
}

void cQdUnitSatelliteManager::forwardToErrorUnit(uintptr_t arg) {
    if (mErrorUnit) mErrorUnit->forward(arg);
}

// The cockpit and the control panel join the screen units as they come.
void cQdUnitSatelliteManager::start() {
    sUnit* units = IUnit();
    if (!mWipeManager) {
        mWipeManager = new cQdUnitWipeManagerSatellite(cQdUnitSatelliteObject::stationViewMask(mStation));
        if (mWipeManager && (!units || !units->addUnit(7, mWipeManager, nullptr)))
            delete mWipeManager, mWipeManager = nullptr;
    }
    if (!mErrorUnit) {
        mErrorUnit = new cQdUnitErrorSatellite(mStation);
        if (mErrorUnit && (!units || !units->addUnit(29, mErrorUnit, nullptr))) delete mErrorUnit, mErrorUnit = nullptr;
    }
    if (!mTestUnit) {
        mTestUnit = new cQdUnitTest(mStation);
        if (mTestUnit) {
            mTestUnit->mMenuLine = cQdUnitTest::kMenuLine;
            if (!units || !units->addUnit(cQdUnitTest::kUnitLine, mTestUnit, nullptr)) delete mTestUnit, mTestUnit = nullptr;
        }
    }
    if (!mPayoutUnit) {
        mPayoutUnit = new cQdUnitPayoutSatellite(mStation);
        if (mPayoutUnit && (!units || !units->addUnit(25, mPayoutUnit, nullptr)))
            delete mPayoutUnit, mPayoutUnit = nullptr;
    }
    cQdSatelliteData* d = getData();
    if (d) d->mTowerLampRequest = 1;
    mKeepState = KEEP_IDLE;
    mCountState = COUNT_OPEN;
    mCountSequence = 0;   // the record's kept count came off the card
    if (cQdBackupDataSatellite* r = sat(); r && hasStation()) {
        const uint32_t s = si();
        int32_t count = 0, booked = 0;
        r->getKeptHopperRun(s, &count, &booked);
        qdRs232C* link = io() ? io()->mpSerial : nullptr;
        if (count > 0 && link) {
            // A run the board may still be paying or holding: the payout
            // waits for its report (the I/O boot has asked for it already).
            if (!link->isHopperKept(s + 1)) link->resumeHopperRun(s + 1, count, booked);
            mKeepState = KEEP_RUNNING;
        } else {
            r->setKeptHopperRun(s, 0, 0);
            // A payout cut off by a power failure goes back into the credit.
            if (r->mPendingPayout[s] != 0) {
                setCredit(clampCredit(uint32_t(getCredit()) + r->mPendingPayout[s]));
                r->mPendingPayout[s] = 0;
            }
        }
    }
    // The station's screen units, on line 7; the frame in its normal look
    // before it starts.
    if (!mFrameUnit && (mFrameUnit = static_cast<cQdUnitStFrame*>(addScreenUnit(&cQdUnitStFrame::DTI))))
        mFrameUnit->setLook(cQdUnitStFrame::MODE_NORMAL);
    if (!mCockpit) mCockpit = static_cast<cQdUnitStCockpit*>(addScreenUnit(&cQdUnitStCockpit::DTI));
    if (!mControlPanel) mControlPanel = static_cast<cQdUnitStControlPanel*>(addScreenUnit(&cQdUnitStControlPanel::DTI));
    if (!mTelop) mTelop = static_cast<cQdUnitStTelop*>(addScreenUnit(&cQdUnitStTelop::DTI));
    if (!mNotice) mNotice = static_cast<cQdUnitStNotice*>(addScreenUnit(&cQdUnitStNotice::DTI));
    if (!mTimer) mTimer = static_cast<cQdUnitStTimer*>(addScreenUnit(&cQdUnitStTimer::DTI));
    if (!mScore) mScore = static_cast<cQdUnitStScore*>(addScreenUnit(&cQdUnitStScore::DTI));
    primeCockpit();
    if (!mAttendant) {
        if (d) d->mAttendantActive = d->mAttendantHide = false;
        mAttendant = new cQdUnitAttendantSatellite(mStation);
        if (mAttendant) {
            mAttendant->setDrawView(cQdUnitSatelliteObject::stationViewMask(mStation));
            if (!units || !units->addUnit(29, mAttendant, nullptr)) delete mAttendant, mAttendant = nullptr;
        }
    }
    mFeedState = 0;
    mMedalState = 0;
    mAttendantState = 0;
}


cQdUnitSatelliteObject* cQdUnitSatelliteManager::addScreenUnit(KxDTI* type) {
    KxObject* o = type ? type->newInstance() : nullptr;
    auto* u = kxCast<cQdUnitSatelliteObject>(o);
    if (!u) {
        delete o;
        return nullptr;
    }
    u->setSatelliteNo(mStation);
    u->setDrawView(cQdUnitSatelliteObject::stationViewMask(mStation));
    sUnit* units = IUnit();
    if (!units || !units->addUnit(cQdUnitSatelliteObject::kStationLine, u, nullptr)) {
        delete u;
        return nullptr;
    }
    return u;
}

// Out-of-range play states are set back to their tops; each one mended
// leaves a line with the value it had.
void cQdUnitSatelliteManager::clampPlayStates(cQdBackupDataSatellite* r, uint32_t s) {
    if (!r || s >= 4) return;
    cQdSysSystem* sys = cQdSysSystem::getInstance();
    if (r->mJpStepGauge[s] > 150) {
        if (sys) sys->logf("station %u: JP step gauge %u set back to 150", s + 1, unsigned(r->mJpStepGauge[s]));
        r->mJpStepGauge[s] = 150;
    }
    for (uint32_t k = 0; k < 2; ++k)
        if (r->mKeys[s][k] > 16) {
            if (sys) sys->logf("station %u: key count %u set back to 16", s + 1, unsigned(r->mKeys[s][k]));
            r->mKeys[s][k] = 16;
        }
}

// The cockpit starts from the stored accounts: credit with the medals not
// yet credited, up to the ceiling; gauge and JP steps clamped and the
// clamped values written back.
void cQdUnitSatelliteManager::primeCockpit() {
    cQdBackupDataSatellite* r = sat();
    if (!r || !hasStation()) return;
    const uint32_t s = si();
    clampPlayStates(r, s);
    if (!mCockpit) return;
    const uint32_t credit = uint32_t(getCredit()) + r->mUncredited[s];
    const uint32_t ceiling = getCreditCeiling();
    mCockpit->m_nCreditReq = int32_t(credit < ceiling ? credit : ceiling);
    mCockpit->m_nJpGaugeReq = r->mJpStepGauge[s];
    mCockpit->m_nKeyMReq = r->mKeys[s][0];
    mCockpit->m_nKeyPReq = r->mKeys[s][1];
}

void cQdUnitSatelliteManager::sync() {
    tickMinuteBets();
    chooseTelop();
    keepHopperRun();
    switch (mMedalState) {
    case MEDAL_FIRST:
        mMedalState = MEDAL_NORMAL;
        medalRoad();
        break;
    case MEDAL_NORMAL: medalRoad(); break;
    case MEDAL_TEST: testMedals(); break;
    case MEDAL_ERROR:
        if (isTestRunning()) mMedalState = MEDAL_TEST;
        else if (!(mErrorUnit && mErrorUnit->isActive())) mMedalState = MEDAL_NORMAL;
        break;
    case MEDAL_SWITCH_OFF:
        if (!isSwitchedOff()) mMedalState = MEDAL_NORMAL;
        break;
    case 5: break;
    case MEDAL_ATTENDANT:
        if (isTestRunning()) mMedalState = MEDAL_TEST;
        else if (!isAttendantActive()) mMedalState = MEDAL_NORMAL;
        break;
    default: mMedalState = MEDAL_FIRST; break;
    }
    keepSelectorCount();
    checkHopperErrors();
    stepAttendant();
}

// What the frame counted after the medal step (the games pay in their own
// sync, a hand payment completes in the attendant step) goes to the meters
// now: the frame's image holds the credit, so it must hold its meters too.
// The counter copies wait for the medal step: the stations may run this side
// by side, and the centre's counters are shared.
void cQdUnitSatelliteManager::moveAfter() { bookSoftMeters(); }

// ---- records and neighbours ----

cQdBackupDataSatellite* cQdUnitSatelliteManager::sat() const {
    cQdSysSystem* sys = cQdSysSystem::getInstance();
    return sys && sys->mpBackup ? sys->mpBackup->mpSatellite : nullptr;
}

cQdBackupDataCenter* cQdUnitSatelliteManager::centre() const {
    cQdSysSystem* sys = cQdSysSystem::getInstance();
    return sys && sys->mpBackup ? sys->mpBackup->mpCenter : nullptr;
}

cQdBackupDataSystem* cQdUnitSatelliteManager::system() const {
    cQdSysSystem* sys = cQdSysSystem::getInstance();
    return sys && sys->mpBackup ? sys->mpBackup->mpSystem : nullptr;
}

cQdCenterData* cQdUnitSatelliteManager::centreData() const {
    cQdSysSystem* sys = cQdSysSystem::getInstance();
    return sys && sys->mpCenterManager ? sys->mpCenterManager->getData() : nullptr;
}

cQdUnitIo* cQdUnitSatelliteManager::io() const {
    cQdSysSystem* sys = cQdSysSystem::getInstance();
    return sys ? sys->mpIo : nullptr;
}

cQdUnitSound* cQdUnitSatelliteManager::sound() const {
    cQdSysSystem* sys = cQdSysSystem::getInstance();
    return sys ? sys->mpSound : nullptr;
}

// Without a main system a frame is one nominal frame at 30 per second.
float cQdUnitSatelliteManager::frameSeconds() const {
    const sMain* m = IMain();
    if (!m || !(m->mFps > 0.0f)) return 1.0f / 30.0f;
    return m->mDeltaTime / m->mFps;
}

void cQdUnitSatelliteManager::playSe(uint32_t bank, int32_t no) {
    if (cQdUnitSound* snd = sound()) snd->playStationSe(uint32_t(mStation), bank, no);
}

// ---- settings ----

uint16_t cQdUnitSatelliteManager::getCreditCeiling() const {
    const cQdBackupDataSystem* r = system();
    return fromTable(kCeilings, r ? r->mMaxCreditCode : kCeilingReset, kCeilingReset);
}

uint16_t cQdUnitSatelliteManager::getPayoutLimit() const {
    const cQdBackupDataSystem* r = system();
    return fromTable(kPayoutLimits, r ? r->mContinuousPayoutCode : kPayoutLimitReset, kPayoutLimitReset);
}

uint16_t cQdUnitSatelliteManager::getSingleWinLimit() const {
    const cQdBackupDataSystem* r = system();
    return fromTable(kSingleWinLimits, r ? r->mAttendantPayCode : kSingleWinReset, kSingleWinReset);
}

// ---- credit ----

uint16_t cQdUnitSatelliteManager::getCredit() {
    cQdBackupDataSatellite* r = sat();
    if (!r || !hasStation()) return 0;
    uint16_t& c = r->mCredit[si()];
    if (c > kCreditCap) c = kCreditCap;
    return c;
}

bool cQdUnitSatelliteManager::setCredit(uint16_t n) {
    cQdBackupDataSatellite* r = sat();
    if (!r || !hasStation()) return false;
    if (n > kCreditCap) {
        r->mCredit[si()] = kCreditCap;
        return false;
    }
    r->mCredit[si()] = n;
    r->mCreditOpen[si()] = 1;
    return true;
}

bool cQdUnitSatelliteManager::addWin(uint16_t n, int32_t handKind) {
    cQdBackupDataSatellite* r = sat();
    cQdSatelliteData* d = getData();
    if (!r || !d || !hasStation()) return false;
    const uint16_t limit = getSingleWinLimit();
    if (limit != 0 && n >= limit) {
        recordCreditClear(handKind, n);
        return true;
    }
    const uint32_t sum = uint32_t(getCredit()) + n;
    if (sum > kCreditCap) {
        r->mCredit[si()] = kCreditCap;
        return false;
    }
    r->mCredit[si()] = uint16_t(sum);
    d->mSoftWin = uint16_t(d->mSoftWin + n);
    d->mCounterWin = uint16_t(d->mCounterWin + n);
    if (sum >= getCreditCeiling()) startPrompt("credit_max_begin");
    return true;
}

bool cQdUnitSatelliteManager::addCredit(uint16_t n) { return addWin(n, 7); }

void cQdUnitSatelliteManager::rebookWin(uint16_t n) {
    cQdSatelliteData* d = getData();
    const uint16_t limit = getSingleWinLimit();
    // A win at the limit went to the stored hand payments instead.
    if (!d || !hasStation() || (limit != 0 && n >= limit)) return;
    d->mSoftWin = uint16_t(d->mSoftWin + n);
    d->mCounterWin = uint16_t(d->mCounterWin + n);
}
bool cQdUnitSatelliteManager::addCreditFrom(uint16_t n, bool flag) { return addWin(n, flag ? 6 : 5); }

bool cQdUnitSatelliteManager::useCredit() {
    cQdBackupDataSatellite* r = sat();
    cQdSatelliteData* d = getData();
    if (!r || !d || !hasStation()) return false;
    const uint16_t c = getCredit();
    if (c == 0) return false;
    r->mCredit[si()] = uint16_t(c - 1);
    uint8_t& slot = r->mBetsPerMinute[si()][0];
    if (slot < 255) ++slot;
    ++d->mSoftIn;
    ++d->mCounterIn;
    if (c == 1) startPrompt("credit_0_begin");
    return true;
}

void cQdUnitSatelliteManager::clearCredit() {
    cQdBackupDataSatellite* r = sat();
    if (!r || !hasStation()) return;
    addCreditClearHistory(3, getCredit());
    r->mCredit[si()] = 0;
}

void cQdUnitSatelliteManager::showCreditEmpty() {
    startPrompt("credit_0_begin");
    playSe(0, 7);
}

uint16_t cQdUnitSatelliteManager::getPendingPayout() const {
    const cQdBackupDataSatellite* r = sat();
    return r && hasStation() ? r->mPendingPayout[si()] : 0;
}

void cQdUnitSatelliteManager::setPendingPayout(uint32_t n) {
    if (cQdBackupDataSatellite* r = sat(); r && hasStation()) r->mPendingPayout[si()] = clampCredit(n);
}

void cQdUnitSatelliteManager::setBetAccept(bool on) {
    cQdSatelliteData* d = getData();
    if (!d) return;
    if (!on) {
        d->mBetAccept = false;
    } else if (isTestRunning()) {
        d->mBetAccept = true;
    } else if (d->mBetDelay != 0) {
        --d->mBetDelay;
    } else {
        d->mBetAccept = true;
    }
}

// ---- inputs and lamps ----

bool cQdUnitSatelliteManager::isTestRunning() const { return mTestUnit && mTestUnit->isRunning(); }

uint8_t cQdUnitSatelliteManager::inputByte(uint32_t byte) const {
    const cQdUnitIo* u = io();
    if (!u || !hasStation()) return 0;
    const cQdSysSystem* sys = cQdSysSystem::getInstance();
    if (sys && sys->isStationTestRunning(si())) return 0;
    return u->mInput[si()].mByte[byte];
}

uint8_t cQdUnitSatelliteManager::getDownTrigger() const { return inputByte(QdStationInputs::DOWN); }
uint8_t cQdUnitSatelliteManager::getATrigger() const { return inputByte(QdStationInputs::BUTTON_A); }
uint8_t cQdUnitSatelliteManager::getBTrigger() const { return inputByte(QdStationInputs::BUTTON_B); }
uint8_t cQdUnitSatelliteManager::getBHold() const { return inputByte(QdStationInputs::BUTTON_B + 1); }
uint8_t cQdUnitSatelliteManager::isPayoutPressed() const { return inputByte(QdStationInputs::PAYOUT); }

void cQdUnitSatelliteManager::setStartLamp(int32_t value) {
    if (cQdUnitIo* u = io(); u && !isTestRunning()) u->setStartLamp(uint32_t(mStation), value);
}

void cQdUnitSatelliteManager::setBetLamp(int32_t value) {
    if (cQdUnitIo* u = io(); u && !isTestRunning()) u->setBetLamp(uint32_t(mStation), value);
}

void cQdUnitSatelliteManager::setPayoutLamp(int32_t value) {
    if (cQdUnitIo* u = io()) u->setPayoutLamp(uint32_t(mStation), value);
}

// ---- queries ----

bool cQdUnitSatelliteManager::isPlayBlocked() const {
    if (isTestRunning() || isAttendantActive()) return true;
    if (mErrorUnit && mErrorUnit->isActive()) return true;
    const cQdSysSystem* sys = cQdSysSystem::getInstance();
    const cQdUnitErrorCenter* centre = sys && sys->mpCenterManager ? sys->mpCenterManager->mErrorUnit : nullptr;
    if (centre && centre->isActive()) return true;
    const cQdUnitIo* u = io();
    if (!u || !hasStation()) return false;
    const QdStationInputs& in = u->mInput[si()];
    return in.mByte[QdStationInputs::SATELLITE] != 0 || in.mByte[QdStationInputs::DOOR] == 0;
}

bool cQdUnitSatelliteManager::isPlayActive() const {
    cQdBackupDataSatellite* r = sat();
    return r && hasStation() && r->inPlay(si()) != 0;
}

bool cQdUnitSatelliteManager::isAttendantActive() const {
    const cQdSatelliteData* d = getData();
    return mAttendant && d && d->mAttendantActive;
}

// The door-open and switch-off flags are the station error unit's; without
// one nothing holds the payouts.
bool cQdUnitSatelliteManager::isPayoutHeld() const { return mErrorUnit && mErrorUnit->isDoorOpen(); }
bool cQdUnitSatelliteManager::isSwitchedOff() const { return mErrorUnit && mErrorUnit->isSwitchOff(); }
bool cQdUnitSatelliteManager::isWipeBusy() const { return mWipeManager && mWipeManager->isBusy(); }

cUnit* cQdUnitSatelliteManager::getCurrentSubArea() const {
    const cQdSysSystem* sys = cQdSysSystem::getInstance();
    const QdMainAreaState* area = sys ? sys->mpMainArea : nullptr;
    return area && hasStation() ? area->getSubArea(si()) : nullptr;
}

bool cQdUnitSatelliteManager::isFlashIdle() const { return !mCockpit || qdSlotEnded(mCockpit->mpFlashGui, 0); }

uint8_t cQdUnitSatelliteManager::getStationMode() const {
    const cQdBackupDataSatellite* r = sat();
    return r && hasStation() ? r->mStationMode[si()] : 0;
}

void cQdUnitSatelliteManager::setStationMark(uint8_t value) {
    if (cQdBackupDataSatellite* r = sat(); r && hasStation()) r->mStationMark[si()] = value;
}

void cQdUnitSatelliteManager::clearJpGameMark() {
    if (cQdBackupDataSatellite* r = sat(); r && hasStation()) r->mJpGameRecord[si()][16] = 0;
}

bool cQdUnitSatelliteManager::setPhaseKind(int32_t kind) {
    cQdSysSystem* sys = cQdSysSystem::getInstance();
    if (sys && sys->mpGameManager && hasStation()) sys->mpGameManager->mPhaseKind[si()] = kind;
    return true;
}

bool cQdUnitSatelliteManager::raiseError(int32_t code, int32_t subCode) {
    if (!mErrorUnit || code < 0 || subCode < 0) return false;
    return mErrorUnit->raise(uint32_t(code), uint32_t(subCode));
}

void cQdUnitSatelliteManager::setMinuteBets(uint32_t value, uint32_t slot) {
    cQdBackupDataSatellite* r = sat();
    if (!r || !hasStation() || slot >= 15) return;
    r->mBetsPerMinute[si()][slot] = uint8_t(value > 255 ? 255 : value);
}

bool cQdUnitSatelliteManager::isBettingBelowMax() const {
    const cQdSysSystem* sys = cQdSysSystem::getInstance();
    const QdMainAreaState* area = sys ? sys->mpMainArea : nullptr;
    if (!area || !hasStation()) return false;
    const int32_t phase = area->getPlayPhase(si());
    if (phase != 1 && phase != 8) return false;
    const cQdCenterData* c = centreData();
    const int32_t maxBet = c && c->mBetSetting == 5 ? 5 : 3;
    return area->getBetCount(si()) < maxBet;
}

// ---- the frame ----

void cQdUnitSatelliteManager::tickMinuteBets() {
    cQdSatelliteData* d = getData();
    cQdBackupDataSatellite* r = sat();
    if (!d || !r || !hasStation()) return;
    d->mMinuteTimer -= frameSeconds();
    if (d->mMinuteTimer > 0.0f) return;
    d->mMinuteTimer = 60.0f;
    uint8_t* slots = r->mBetsPerMinute[si()];
    for (int n = 13; n >= 0; --n) slots[n + 1] = slots[n];
    slots[0] = 0;
}

void cQdUnitSatelliteManager::stopSelector() {
    if (cQdUnitIo* u = io()) u->setSelector(uint32_t(mStation), false, false);
}

int32_t cQdUnitSatelliteManager::hopperErrorCode() const {
    const cQdUnitIo* u = io();
    if (!u || !u->mpSerial || !hasStation()) return 0;
    return u->mpSerial->mNode[si() + 1].mDevice[QD_IO_HOPPER].mErrorCode;
}

// A jammed hopper (error 1) is not commanded to stop.
void cQdUnitSatelliteManager::stopHopperUnlessJammed() {
    if (hopperErrorCode() == 1) return;
    if (cQdUnitIo* u = io()) u->stopHopper(uint32_t(mStation), false);
}

bool cQdUnitSatelliteManager::hopperRunning() const {
    const cQdUnitIo* u = io();
    return u && hasStation() && u->isHopperBusy(si());
}

// The soft meters go to the station's meters; a WIN waits while the credit
// is closed. Touches only the station's own entries.
void cQdUnitSatelliteManager::bookSoftMeters() {
    cQdSatelliteData* d = getData();
    cQdBackupDataSatellite* r = sat();
    if (!d || !r || !hasStation()) return;
    if (r->mCreditOpen[si()] != 0) {
        addMetersOut(0, d->mSoftWin);
        addMetersOut(1, d->mSoftWinDoubleUp);
        d->mSoftWin = d->mSoftWinDoubleUp = 0;
    }
    addMetersIn(0, d->mSoftIn);
    addMetersIn(1, d->mSoftInDoubleUp);
    d->mSoftIn = d->mSoftInDoubleUp = 0;
}

// The counter copies go to the centre's mechanical counters, the same way.
void cQdUnitSatelliteManager::passCounters() {
    cQdSatelliteData* d = getData();
    cQdBackupDataSatellite* r = sat();
    if (!d || !r || !hasStation()) return;
    const bool open = r->mCreditOpen[si()] != 0;
    if (cQdCenterData* c = centreData()) {
        if (open) c->mCounterAddOut = uint16_t(c->mCounterAddOut + d->mCounterWin);
        c->mCounterAddIn = uint16_t(c->mCounterAddIn + d->mCounterIn);
    }
    if (open) d->mCounterWin = 0;
    d->mCounterIn = 0;
}

void cQdUnitSatelliteManager::medalRoad() {
    cQdSatelliteData* d = getData();
    cQdBackupDataSatellite* r = sat();
    cQdUnitIo* u = io();
    if (!d || !r || !u || !hasStation()) return;
    const uint32_t s = si();
    // 1. Satellite switch off.
    if (isSwitchedOff()) {
        mMedalState = MEDAL_SWITCH_OFF;
        d->mBetAccept = d->mSelectorAccept = false;
        stopSelector();
        stopHopperUnlessJammed();
        return;
    }
    // 2. Station test mode.
    if (isTestRunning()) {
        r->mUncredited[s] = clampCredit(uint32_t(r->mUncredited[s]) + uint32_t(u->takeInsertedMedals(s)));
        d->mBetAccept = d->mSelectorAccept = false;
        stopSelector();
        stopHopperUnlessJammed();
        d->mTestSelectorAccept = d->mTestHopperAccept = false;
        d->mTestSelectorCount = d->mTestHopperCount = 0;
        mMedalState = MEDAL_TEST;
        return;
    }
    // 3. Station errors, then the attendant call.
    if (mErrorUnit && mErrorUnit->isActive()) {
        d->mBetAccept = d->mSelectorAccept = false;
        mMedalState = MEDAL_ERROR;
        return;
    }
    if (isAttendantActive()) {
        d->mBetAccept = d->mSelectorAccept = false;
        mMedalState = MEDAL_ATTENDANT;
        return;
    }
    // 4. Selector against the ceiling.
    const bool betting = isBettingBelowMax();
    const uint32_t ceiling = getCreditCeiling() + (betting ? 1u : 0u);
    const uint32_t held = uint32_t(getCredit()) + r->mPendingPayout[s] + r->mUncredited[s];
    if (held < ceiling && d->mSelectorAccept) u->setSelector(s, true, false);
    else stopSelector();
    // 5. Inserted medals.
    const int32_t inserted = u->takeInsertedMedals(s);
    const uint32_t n = inserted > 0 ? uint32_t(inserted) : 0;
    if (betting) {
        const uint32_t h = r->mBetInsertHold[s] + n;
        r->mBetInsertHold[s] = uint8_t(h > 255 ? 255 : h);
        // Medals beyond what the byte can hold wait as uncredited.
        if (h > 255) r->mUncredited[s] = clampCredit(uint32_t(r->mUncredited[s]) + (h - 255));
    } else {
        uint32_t add = n + r->mBetInsertHold[s];
        r->mBetInsertHold[s] = 0;
        r->mUncredited[s] = clampCredit(uint32_t(r->mUncredited[s]) + add);
    }
    for (uint32_t k = 0; k < n; ++k) playSe(0, 0);
    // 6. Credit open: the uncredited medals go in.
    const bool open = r->mCreditOpen[s] != 0;
    if (open && r->mUncredited[s] != 0) {
        const uint32_t sum = uint32_t(getCredit()) + r->mUncredited[s];
        setCredit(clampCredit(sum));
        // What the cap cannot take stays uncredited.
        r->mUncredited[s] = uint16_t(sum > kCreditCap ? sum - kCreditCap : 0);
    }
    // 7. Soft meters.
    bookSoftMeters();
    passCounters();
    // 8. Credit above the ceiling goes to the hopper.
    const uint16_t bound = getCreditCeiling();
    const uint16_t credit = getCredit();
    if (bound < credit && open && !isPayoutHeld()) {
        const uint16_t excess = uint16_t(credit - bound);
        setCredit(bound);
        setPendingPayout(uint32_t(r->mPendingPayout[s]) + excess);
        u->requestPayout(s, false, excess);
    }
    // 9. Paid medals.
    bookPaidMedals();
    // 10. Hopper running.
    if (hopperRunning()) {
        if (!isPayoutHeld()) {
            if (isPayoutPressed()) {
                if (getCredit() < bound && !(u->mpSerial && u->mpSerial->getDeviceError(s + 1, QD_IO_HOPPER) == 101))
                    u->stopHopper(s, false);
            } else {
                const cQdSysSystem* sys = cQdSysSystem::getInstance();
                const QdMainAreaState* area = sys ? sys->mpMainArea : nullptr;
                const int32_t phase = area ? area->getPlayPhase(s) : 0;
                if (area && (phase == 1 || phase == 3)) d->mBetAccept = false;
                else setBetAccept(true);
                d->mSelectorAccept = false;
                setPayoutLamp(3);
            }
        } else if (!(u->mpSerial && u->mpSerial->getDeviceError(s + 1, QD_IO_HOPPER) == 101)) {
            u->stopHopper(s, false);
        }
        d->mHopperCheckTime = 1.0f;
        return;
    }
    // 11. Hopper idle.
    d->mHopperCheckTime -= frameSeconds();
    if (d->mHopperCheckTime < 0.0f) d->mHopperCheckTime = 0.0f;
    if (uint32_t(getCredit()) + r->mUncredited[s] == 0 || d->mHopperCheckTime > 0.0f || !d->mPayoutAcceptMode) {
        setBetAccept(true);
        d->mSelectorAccept = true;
        setPayoutLamp(0);
        if (r->mPendingPayout[s] != 0) {
            setCredit(clampCredit(uint32_t(getCredit()) + r->mPendingPayout[s]));
            r->mPendingPayout[s] = 0;
        }
        return;
    }
    if (!isPayoutPressed() || !open || countPendingCreditClear() != 0 || isPayoutHeld()) {
        setBetAccept(true);
        d->mSelectorAccept = true;
        setPayoutLamp(1);
        return;
    }
    setBetAccept(false);
    d->mSelectorAccept = false;
    setPayoutLamp(3);
    uint16_t m = getCredit();
    const uint16_t limit = getPayoutLimit();
    if (limit != 0 && m > limit) m = limit;
    u->requestPayout(s, false, m);
    d->mLastPayoutSet = m;
    r->mPendingPayout[s] = m;
    r->mCredit[s] = uint16_t(getCredit() - m);
}

void cQdUnitSatelliteManager::bookPaidMedals() {
    cQdBackupDataSatellite* r = sat();
    cQdUnitIo* u = io();
    if (!r || !u || !u->mpSerial || !hasStation()) return;
    const uint32_t s = si();
    QdIoStationRecord& node = u->mpSerial->mNode[s + 1];
    uint32_t paid = node.mPaid > 0 ? uint32_t(node.mPaid) : 0;
    node.mPaid = 0;
    if (paid > r->mPendingPayout[s]) paid = r->mPendingPayout[s];
    r->mPendingPayout[s] = uint16_t(r->mPendingPayout[s] - paid);
    for (uint32_t k = 0; k < paid && k < 2; ++k) playSe(0, 3);
    // The kept run books what the board reported with the pending payout.
    int32_t count = 0;
    r->getKeptHopperRun(s, &count, nullptr);
    if (mKeepState == KEEP_RUNNING && count > 0) r->setKeptHopperRun(s, count, node.mPayoutReported);
}

// Every frame, in every medal state, before the medal road: the images
// that keep and book a run come before the requests that start and
// release it, so that a restart finds the run in the record whenever the
// board may be paying or holding it.
void cQdUnitSatelliteManager::keepHopperRun() {
    cQdBackupDataSatellite* r = sat();
    cQdUnitIo* u = io();
    if (!r || !u || !u->mpSerial || !hasStation()) return;
    using R = QdIoStationRecord;
    const uint32_t s = si();
    R& node = u->mpSerial->mNode[s + 1];
    const cQdSysSystem* sys = cQdSysSystem::getInstance();
    const cQdUnitBackup* backup = sys ? sys->mpBackup : nullptr;
    const auto keep = [&](int32_t count) {
        r->setKeptHopperRun(s, count, 0);
        mKeepSequence = backup ? backup->nextSequence() : 0;
    };
    const auto onCard = [&] { return !backup || backup->isOnCard(mKeepSequence); };
    // The operator's test payouts are not the station's: they are not kept.
    node.mKeepRuns = mKeepState != KEEP_IDLE || !isTestRunning() ? 1 : 0;
    if (mKeepState != KEEP_IDLE) bookPaidMedals();
    switch (mKeepState) {
    case KEEP_IDLE:
        if (node.mKeptRun == R::KEPT_ARMED) {
            keep(node.mKeptCount);
            mKeepState = KEEP_ARMING;
        } else if (node.mKeptRun != R::KEPT_NONE) {
            mKeepState = KEEP_RUNNING;   // asked for after a restart, kept nowhere now
        }
        break;
    case KEEP_ARMING:
        if (node.mKeptRun != R::KEPT_ARMED) {   // stopped before it started
            keep(0);
            mKeepState = KEEP_IDLE;
        } else if (onCard()) {
            node.mRunPermit = node.mKeptCount;
            mKeepState = KEEP_RUNNING;
        }
        break;
    case KEEP_RUNNING:
        // Its last report booked above, the run is kept no longer.
        if (node.mKeptRun == R::KEPT_HELD) {
            keep(0);
            mKeepState = KEEP_RELEASING;
        } else if (node.mKeptRun == R::KEPT_NONE) {
            keep(0);
            mKeepState = KEEP_IDLE;
        }
        break;
    case KEEP_RELEASING:
        if (node.mKeptRun != R::KEPT_HELD) mKeepState = KEEP_IDLE;
        else if (onCard()) node.mReleasePermit = 1;
        break;
    default: mKeepState = KEEP_IDLE; break;
    }
}

// Every frame, in every medal state, after the medal step: the record
// keeps what the accounts hold of the board's count (all of it but the
// medals not yet taken), in the image with the accounts.
void cQdUnitSatelliteManager::keepSelectorCount() {
    cQdBackupDataSatellite* r = sat();
    cQdUnitIo* u = io();
    if (!r || !u || !u->mpSerial || !hasStation()) return;
    const uint32_t s = si();
    QdIoStationRecord& node = u->mpSerial->mNode[s + 1];
    const cQdSysSystem* sys = cQdSysSystem::getInstance();
    const cQdUnitBackup* backup = sys ? sys->mpBackup : nullptr;
    node.mKeepCounts = backup && backup->keepsRecords() ? 1 : 0;
    const int32_t waiting = node.mInserted > 0 ? node.mInserted : 0;
    const int32_t booked = node.mCounted > waiting ? node.mCounted - waiting : 0;
    // A count taken lets newer medals into the accounts under the same
    // number: that image too must be on the card before the next echo.
    const bool taken = node.mEchoesTaken != mTakenSeen;
    mTakenSeen = node.mEchoesTaken;
    if (r->getKeptSelectorCount(s) != booked || taken) {
        r->setKeptSelectorCount(s, booked);
        mCountSequence = backup ? backup->nextSequence() : 0;
    }
    const bool onCard = !backup || backup->isOnCard(mCountSequence);
    if (node.mCounted != mCountSeen) {
        mCountSeen = node.mCounted;
        mCountQuiet = 0;
    } else if (mCountQuiet < kEchoQuietFrames) {
        ++mCountQuiet;
    }
    switch (mCountState) {
    case COUNT_OPEN: {
        node.mEchoPermit = 0;
        const bool closed = node.mDevice[QD_IO_SELECTOR].mCommand != 'R';
        if (node.mCounted > 0 &&
            (node.mCountHold || closed || node.mCounted >= kEchoAtCount || mCountQuiet >= kEchoQuietFrames)) {
            node.mCountHold = 1;
            mCountState = COUNT_CLOSING;
        } else {
            node.mCountHold = 0;
        }
        break;
    }
    case COUNT_CLOSING:
        node.mCountHold = 1;
        if (node.mCounted == 0) {
            mCountState = COUNT_SETTLING;   // the board holds nothing of it any more
        } else if (node.mCountPinned && booked == node.mCounted && onCard) {
            mEchoed = node.mEchoPermit = node.mCounted;
            mCountState = COUNT_ECHOING;
        }
        break;
    case COUNT_ECHOING:
        // Taken: what the board still holds is booked before its echo. More
        // without it: the new medals are booked first.
        if (taken || node.mCounted != mEchoed) {
            node.mEchoPermit = 0;
            mCountState = node.mCounted == 0 ? COUNT_SETTLING : COUNT_CLOSING;
        }
        break;
    case COUNT_SETTLING:
        // Open again only once the record no longer keeps the count echoed.
        if (onCard) {
            node.mCountHold = 0;
            mCountState = COUNT_OPEN;
        }
        break;
    default: mCountState = COUNT_OPEN; break;
    }
}

void cQdUnitSatelliteManager::testMedals() {
    cQdSatelliteData* d = getData();
    cQdBackupDataSatellite* r = sat();
    cQdUnitIo* u = io();
    if (!d || !r || !u || !hasStation()) return;
    const uint32_t s = si();
    QdIoStationRecord* node = u->mpSerial ? &u->mpSerial->mNode[s + 1] : nullptr;
    const int32_t err = hopperErrorCode();
    if (isTestRunning()) {
        // The player's payout that the entry stopped: medals still in flight
        // are the player's, so they come off its pending payout first (never
        // into the test count as well); the rest goes back into the credit
        // once the hopper is idle.
        if (r->mPendingPayout[s] != 0) {
            if (node && node->mPaid > 0) {
                const uint32_t p = std::min<uint32_t>(uint32_t(node->mPaid), r->mPendingPayout[s]);
                r->mPendingPayout[s] = uint16_t(r->mPendingPayout[s] - p);
                node->mPaid -= int32_t(p);
            }
            if (r->mPendingPayout[s] != 0 && !hopperRunning()) {
                setCredit(clampCredit(uint32_t(getCredit()) + r->mPendingPayout[s]));
                r->mPendingPayout[s] = 0;
            }
        }
        if (d->mTestSelectorAccept) {
            u->setSelector(s, true, false);
            d->mTestSelectorCount = uint16_t(d->mTestSelectorCount + u->takeInsertedMedals(s));
        } else {
            u->setSelector(s, false, false);
            u->takeInsertedMedals(s);
        }
        if (d->mTestHopperAccept) {
            if (err >= 1 && err <= 5) d->mTestHopperAccept = false;
            else if (isPayoutHeld()) d->mTestHopperAccept = false;
            else if (!u->isHopperBusy(s)) u->requestPayout(s, false, 100);
        } else {
            u->stopHopper(s, false);
        }
        if (node) {
            d->mTestHopperCount = uint16_t(d->mTestHopperCount + (node->mPaid > 0 ? node->mPaid : 0));
            node->mPaid = 0;
        }
        return;
    }
    // The test mode was left. While the hopper comes to rest the selector
    // returns medals, and what it counted all the same is the player's, as
    // on entry; the test's own payouts were counted by the test alone.
    if (node) node->mPaid = 0;
    stopSelector();
    r->mUncredited[s] = clampCredit(uint32_t(r->mUncredited[s]) + uint32_t(std::max(0, u->takeInsertedMedals(s))));
    // A hopper that stays in error is the station's hopper error: the error
    // unit shows it and the medal road keeps the selector closed.
    const bool jammed = err >= 1 && err <= 5;
    if (u->isHopperBusy(s) && !jammed) {
        u->stopHopper(s, false);
        return;
    }
    if (jammed) stopHopperUnlessJammed();
    d->mTestHopperErrorCancel = d->mTestSelectorAccept = d->mTestHopperAccept = false;
    d->mTestSelectorCount = d->mTestHopperCount = 0;
    d->mBetDelay = 1;
    mMedalState = MEDAL_NORMAL;
}
