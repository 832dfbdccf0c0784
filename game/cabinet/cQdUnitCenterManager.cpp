/*
 * Runs the centre station: it merges the four stations' JP and party queues into global tables and
 * drives the centre cockpit, wipes, tower lamps, counter pulses and centre errors from them. The
 * queues in the satellite backup record are the source, and the tables in mData are a view rebuilt
 * in each working sync. A change of order therefore has to be written to the queues, as
 * promoteJpEntry and requeue do. start creates the child units and restores what the records kept;
 * sync then gathers first and acts on the result. Neighbours are looked up at each use and may be
 * null.
 */
#include "game/cabinet/cQdUnitCenterManager.h"

#include "engine/app/sMain.h"
#include "engine/app/sUnit.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxTime.h"
#include "game/cabinet/QdCurrentArea.h"
#include "game/cabinet/cQdSatelliteData.h"
#include "game/cabinet/cQdUnitCnCockpit.h"
#include "game/cabinet/cQdUnitError.h"
#include "game/cabinet/cQdUnitGameManager.h"
#include "game/cabinet/cQdUnitPayoutSatellite.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/cabinet/cQdUnitWipeManager.h"
#include "game/hardware/QdBackupImage.h"
#include "game/hardware/cQdUnitBackup.h"
#include "game/hardware/cQdUnitBackupQuorv2.h"
#include "game/hardware/cQdUnitIo.h"
#include "game/hardware/cQdUnitQuorv2IO.h"
#include "game/hardware/qdRs232C.h"
#include "game/shell/cHvtUnitMessageLog.h"
#include "game/shell/cQdSysSystem.h"
#include "platform/base/Time.h"

#include <cstring>

KX_IMPLEMENT_CLASS(cQdUnitCenterManager, cUnit)

namespace {

// The most entries read from one station's queue. Four stations with four JP registrations each
// fill exactly the 16 positions of the JP table.
constexpr int8_t kJpQueueSize = 4;
constexpr int8_t kPartyQueueSize = 10;

// Queue counts come from the SRAM image: read within their range.
int8_t queueCount(int8_t count, int8_t max) { return count < 0 ? 0 : (count > max ? max : count); }

// Lowers a count above the table size in place, so later readers see the limit too. A negative
// count passes through unchanged; promoteJpEntry and gatherPartyRegistrations check for it
// themselves.
int8_t clampJpCount(cQdCenterData* c) {
    if (c->mJpCount > int8_t(cQdCenterData::kJpEntries)) c->mJpCount = int8_t(cQdCenterData::kJpEntries);
    return c->mJpCount;
}

// The table entries that count: a negative stored count counts none.
uint32_t jpUsed(const cQdCenterData* c) {
    const int8_t n = c->mJpCount;
    return n <= 0 ? 0u : (n > int8_t(cQdCenterData::kJpEntries) ? cQdCenterData::kJpEntries : uint32_t(n));
}

int64_t nowSeconds() {
    KxTime t;
    t.setNow();
    return t.value;
}

// Compares calendar days, not elapsed time: 23:59 and 00:01 differ although two minutes apart. A
// time that cannot be converted counts as another day, which makes dailyRollover treat the start
// as the first of a new day.
bool sameLocalDate(int64_t a, int64_t b) {
    plat::LocalTime la{}, lb{};
    if (!plat::toLocalTime(a, &la) || !plat::toLocalTime(b, &lb)) return false;
    return la.year == lb.year && la.month == lb.month && la.day == lb.day;
}

// A pool value of the image truncated to an integer, its low 16 bits kept.
// A value no integer holds (NaN, beyond 32 bits) reads as 0 rather than
// an undefined conversion.
uint16_t poolValue(float v) {
    // Written as a negated range test because every comparison with NaN is false. Inside the range
    // 70000.9 becomes 70000 and keeps 4464 in its low 16 bits.
    if (!(v > -2147483648.0f && v < 2147483648.0f)) return 0;
    return uint16_t(int32_t(v));
}

// The pulse count to save for the next start: a negative count means nothing is pending, and 70000
// is stored as 65535.
uint16_t pendingPulses(int32_t pulses) {
    if (pulses < 0) return 0;
    // Held at the 16-bit ceiling rather than wrapped: a wrap would drop pulses.
    return pulses > 0xFFFF ? uint16_t(0xFFFF) : uint16_t(pulses);
}

} // namespace

cQdUnitCenterManager::cQdUnitCenterManager() {
    mData.assign(new cQdCenterData);
    // Shares the game manager's statistics rather than copying them. The game manager has to exist
    // by now; otherwise the slot stays empty.
    if (cQdSysSystem* sys = cQdSysSystem::getInstance())
        if (sys->mpGameManager) mStatistics.copyFrom(sys->mpGameManager->mStatsRef);
    setBits(FLAG_DRAW | FLAG_VIEW_MASK, false);
    // A fixed unit refuses kill requests, so whoever wants to remove this one has to clear the
    // flag first.
    setBits(FLAG_FIX, true);
}

cQdUnitCenterManager::~cQdUnitCenterManager() {
    // The error unit is a fixed unit, which refuses a kill while it is fixed.
    if (mErrorUnit) {
        mErrorUnit->setBits(FLAG_FIX, false);
        mErrorUnit->kill();
    }
    mErrorUnit = nullptr;
    // The wipe manager is fixed against kill requests too.
    if (mWipeManager) {
        mWipeManager->setBits(FLAG_FIX, false);
        mWipeManager->kill();
    }
    mWipeManager = nullptr;
    if (mCockpit) mCockpit->kill();
    mCockpit = nullptr;
    // Only this unit's shares end here. The statistics live on while the game manager's slot still
    // holds them.
    mStatistics.reset();
    mData.reset();
}

void cQdUnitCenterManager::createPropertyList(KxPropertyList* list) {
    cUnit::createPropertyList(list);
    list->addMarker(PT_PAGEBEGIN, "データ管理", 6);
    if (cQdCenterData* c = getData()) c->createPropertyList(list);
    list->addMarker(PT_PAGEEND, nullptr, 2);
}

void cQdUnitCenterManager::forward(uintptr_t value) {
    if (mErrorUnit) mErrorUnit->forward(value);
}

// ---- neighbours ----

cQdUnitSatelliteManager* cQdUnitCenterManager::station(uint32_t s) const {
    // A number outside the stations gives null just like a missing system, so callers need to test
    // only the result.
    cQdSysSystem* sys = cQdSysSystem::getInstance();
    return sys && s < cQdSysSystem::kStationCount ? sys->mpSatelliteManager[s] : nullptr;
}

cQdBackupDataCenter* cQdUnitCenterManager::centreRecord() const {
    cQdSysSystem* sys = cQdSysSystem::getInstance();
    return sys && sys->mpBackup ? sys->mpBackup->mpCenter : nullptr;
}

cQdBackupDataSatellite* cQdUnitCenterManager::satRecord() const {
    cQdSysSystem* sys = cQdSysSystem::getInstance();
    return sys && sys->mpBackup ? sys->mpBackup->mpSatellite : nullptr;
}

cQdBackupDataSystem* cQdUnitCenterManager::systemRecord() const {
    cQdSysSystem* sys = cQdSysSystem::getInstance();
    return sys && sys->mpBackup ? sys->mpBackup->mpSystem : nullptr;
}

qdRs232C* cQdUnitCenterManager::serial() const {
    cQdSysSystem* sys = cQdSysSystem::getInstance();
    // The cast is unchecked: mpSerial has to point at a qdRs232C.
    return sys && sys->mpIo ? static_cast<qdRs232C*>(sys->mpIo->mpSerial) : nullptr;
}

// Without a main system a frame is one nominal frame at 30 per second.
float cQdUnitCenterManager::frameSeconds() const {
    const sMain* m = IMain();
    // The negated test also catches a NaN rate. mDeltaTime counts in frames, so 2 frames at a rate
    // of 30 give about 0.067 seconds.
    if (!m || !(m->mFps > 0.0f)) return 1.0f / 30.0f;
    return m->mDeltaTime / m->mFps;
}

// ---- start and frame ----

void cQdUnitCenterManager::start() {
    sUnit* units = IUnit();
    // Each child is created only when absent, so a second start makes no duplicates. A child that
    // the unit system does not take is deleted here and its pointer cleared, which is why the
    // other functions test these pointers before using them.
    if (!mWipeManager) {
        mWipeManager = new cQdUnitWipeManagerCenter(1);
        if (mWipeManager && (!units || !units->addUnit(6, mWipeManager, nullptr)))
            delete mWipeManager, mWipeManager = nullptr;
    }
    if (!mErrorUnit) {
        mErrorUnit = new cQdUnitErrorCenter;
        if (mErrorUnit && (!units || !units->addUnit(28, mErrorUnit, nullptr))) delete mErrorUnit, mErrorUnit = nullptr;
    }
    if (!mCockpit) {
        mCockpit = kxCast<cQdUnitCnCockpit>(cQdUnitCnCockpit::DTI.newInstance());
        if (mCockpit) {
            mCockpit->setDrawView(1);
            if (!units || !units->addUnit(6, mCockpit, nullptr)) delete mCockpit, mCockpit = nullptr;
        }
    }
    cQdCenterData* c = getData();
    cQdSysSystem* sys = cQdSysSystem::getInstance();
    // sync does no work on its first call, so the party steps are gathered here to give the
    // cockpit its values from the beginning.
    gatherPartyRegistrations();
    feedCockpitSteps();
    // Hidden until the first working sync picks a mode from the current area.
    if (mCockpit) mCockpit->m_nMode = cQdUnitCnCockpit::MODE_HIDDEN;
    if (c) {
        if (cQdBackupDataCenter* cr = centreRecord()) {
            c->mJpPool[0] = poolValue(cr->mRenzilJpAmount);
            c->mJpPool[1] = poolValue(cr->mVesnaJpAmount);
            // Pulses still owed when the record was last written come back as additions. With 12
            // in the record, the first working sync adds 12 to the board's count, unless the
            // counters are switched off.
            c->mCounterAddIn = cr->mPendingCounterIn;
            c->mCounterAddOut = cr->mPendingCounterOut;
        }
    }
    dailyRollover();
    const cQdBackupDataSystem* sr = systemRecord();
    if (c && sr) c->mBetSetting = sr->mMaxBet;
    if (c && sr && (sr->mClockBatteryError == 1 || sr->mClockBatteryError == 2)) {
        plat::LocalTime lt{};
        // The year counts from 1900, so 99 means 1999 and raises the error while 100 means 2000
        // and passes. The date is judged only when the system record also reports a clock battery
        // error, since an early date alone proves nothing here.
        if (plat::toLocalTime(nowSeconds(), &lt) && lt.year + 1900 < 2000) {
            raiseCentreError(ERROR_CLOCK, 0);
            c->mErrorRaised[KIND_CLOCK] = true;
            // Counted down by checkCentreErrors, and only while the battery status is 2.
            c->mBatteryReleaseTimer = kClockReleaseSeconds;
        }
    }
    if (c && sys && sys->mpIo) {
        // The counters are switched off when the first two stations both have cancel on and
        // neither test nor advance on. One station that differs is enough to leave them running.
        // The flag is only set here, not cleared.
        bool off = true;
        for (uint32_t s = 0; s < 2; ++s) {
            const QdStationInputs& in = sys->mpIo->mInput[s];
            off = off && !in.level(QdStationInputs::TEST) && !in.level(QdStationInputs::ADVANCE) &&
                  in.level(QdStationInputs::CANCEL);
        }
        if (off) c->mCounterOff = true;
    }
    // Takes the failures counted so far as the baseline, so that checkBackupAccess reports only
    // failures that come after this start.
    mCardFailuresSeen = qdKrdState().mWriteFailures.load();
    mSyncPhase = 0;
    mLampState = 0;
    mSpare = 0;
}

void cQdUnitCenterManager::sync() {
    // The first call after start only advances the phase, and the work begins with the second.
    if (mSyncPhase == 0) {
        mSyncPhase = 1;
        return;
    }
    if (mSyncPhase != 1) return;
    // JP before party: when the party table first fills up, gatherPartyRegistrations stores the JP
    // count of this same frame. The cockpit and the forced party check below also read the fresh
    // tables, so the gathering has to stay first.
    gatherJpRegistrations();
    gatherPartyRegistrations();
    feedCockpitSteps();
    if (mCockpit)
        if (const cQdBackupDataCenter* cr = centreRecord())
            mCockpit->setJpValues(poolValue(cr->mRenzilJpAmount), poolValue(cr->mVesnaJpAmount));
    selectCockpitMode();
    updateLampAndCounters();
    checkCentreErrors();
    checkForcedPartyEntry();
}

// ---- wipes, meters, cockpit ----

bool cQdUnitCenterManager::startCentreWipe(uint32_t fromArea, uint32_t toArea) {
    if (!mWipeManager) return false;
    uint32_t kind = 0, second = 0;
    // startWipe takes no arguments, so both patterns have to be in the wipe unit before it is
    // called.
    selectAreaWipePatterns(fromArea, toArea, &kind, &second);
    mWipeManager->mKind = int32_t(kind);
    mWipeManager->mSecondKind = int32_t(second);
    return mWipeManager->startWipe();
}

// Without a wipe manager this reads as not busy, so a caller that waits for the end of a wipe is
// not held up.
bool cQdUnitCenterManager::isCentreWipeBusy() const { return mWipeManager && mWipeManager->isBusy(); }

// The first seven party positions, each the station that holds it.
void cQdUnitCenterManager::feedCockpitSteps() {
    const cQdCenterData* c = getData();
    if (mCockpit && c) mCockpit->setSteps(c->mPartyEntries, c->mPartyCount);
}

namespace {

// The ids are computed from the text at compile time. A misspelt name still compiles and simply
// matches no area.
constexpr uint32_t kAreaMain = kxClassIdOf("cQdAreaMain");
constexpr uint32_t kAreaJackpots[3] = {kxClassIdOf("cQdAreaJackpot"), kxClassIdOf("cQdAreaJackpotBonus"),
                                       kxClassIdOf("cQdAreaJackpotHappy")};
constexpr uint32_t kAreaShooting = kxClassIdOf("cQdAreaPtShooting");

} // namespace

void cQdUnitCenterManager::selectCockpitMode() {
    if (!mCockpit) return;
    // Starts from hidden, so an area that matches none of the tests hides the cockpit.
    const int32_t now = mCockpit->m_nMode;
    int32_t mode = cQdUnitCnCockpit::MODE_HIDDEN;
    if (qdCurrentAreaDerivesFrom(kAreaMain)) {
        // The two consume modes are kept while the main area is current. This function runs in
        // every working sync and would otherwise put the cockpit back to normal one frame after
        // such a mode was set.
        mode = now == cQdUnitCnCockpit::MODE_CONSUME || now == cQdUnitCnCockpit::MODE_CONSUMED ? now
                                                                                             : cQdUnitCnCockpit::MODE_NORMAL;
    } else if (qdCurrentAreaDerivesFrom(kAreaJackpots[0]) || qdCurrentAreaDerivesFrom(kAreaJackpots[1]) ||
               qdCurrentAreaDerivesFrom(kAreaJackpots[2])) {
        mode = cQdUnitCnCockpit::MODE_HIDDEN;
    } else if (qdCurrentAreaDerivesFrom(kAreaShooting)) {
        mode = cQdUnitCnCockpit::MODE_HIDDEN_2;
    }
    if (mode != now) mCockpit->m_nMode = mode;
}

void cQdUnitCenterManager::clearStationMeters() {
    for (uint32_t s = 0; s < 4; ++s)
        if (cQdUnitSatelliteManager* m = station(s)) m->resetStationMeters();
}

// ---- registration tables ----

void cQdUnitCenterManager::gatherJpRegistrations() {
    cQdCenterData* c = getData();
    if (!c) return;
    // The table is emptied and refilled from the queues, so any edit made only in the table is
    // gone by the next frame. Each registration goes to the position in its wait field: waits 0
    // and 2 of station 1 fill entries 0 and 2. Readers scan just the first mJpCount entries, so
    // the waits of all stations together have to run from 0 without gaps.
    c->mJpCount = 0;
    for (QdCenterJpEntry& e : c->mJpEntries) {
        e = QdCenterJpEntry{4, 0, false, 0, 0, {}};
        for (int32_t& b : e.bonusResults) b = 2;
    }
    if (const cQdBackupDataSatellite* r = satRecord()) {
        for (uint32_t s = 0; s < 4; ++s) {
            const QdJpQueue& q = r->mJpQueue[s];
            const int8_t n = queueCount(q.count, kJpQueueSize);
            for (int8_t i = 0; i < n; ++i) {
                const QdJpRegistration& src = q.entry[i];
                // The position is a signed byte of the image: one outside the
                // table is skipped, uncounted, rather than written past it.
                const int8_t pos = int8_t(src.wait);
                if (pos < 0 || pos >= int8_t(cQdCenterData::kJpEntries)) continue;
                QdCenterJpEntry& e = c->mJpEntries[pos];
                e.station = int32_t(s);
                e.kind = src.kind;
                e.roulette = src.roulette != 0;
                e.result = src.result;
                e.action = src.action;
                // The size is that of the table's seven 32-bit results, so the record's bonus
                // array must be at least that long.
                std::memcpy(e.bonusResults, src.bonus, sizeof e.bonusResults);
                ++c->mJpCount;
            }
        }
    }
    // A second copy that takeJpEntries counts down, while mJpCount stays at what was gathered.
    c->mJpTotal = c->mJpCount;
}

void cQdUnitCenterManager::gatherPartyRegistrations() {
    cQdCenterData* c = getData();
    if (!c) return;
    c->mPartyCount = 0;
    for (int32_t& e : c->mPartyEntries) e = 4;
    if (const cQdBackupDataSatellite* r = satRecord()) {
        for (uint32_t s = 0; s < 4; ++s) {
            const QdPartyQueue& q = r->mPartyQueue[s];
            const int8_t n = queueCount(q.count, kPartyQueueSize);
            for (int8_t i = 0; i < n; ++i) {
                const int8_t pos = q.wait[i];
                // As with the JP table, a position outside the 20 entries is neither stored nor
                // counted.
                if (pos < 0 || pos >= int8_t(cQdCenterData::kPartyEntries)) continue;
                c->mPartyEntries[pos] = int32_t(s);
                ++c->mPartyCount;
            }
        }
    }
    c->mPartyTotal = c->mPartyCount;
    // Stores how many JPs were waiting when the seventh party registration arrived. The latch
    // keeps that number fixed: with 2 JPs waiting the record gets 2, and a third JP in the next
    // frame does not change it. takePartyEntries opens the latch again.
    if (c->mPartyCount >= 7 && !c->mPartyFullLatch) {
        c->mPartyFullLatch = true;
        const int8_t jp = clampJpCount(c);
        if (cQdBackupDataCenter* cr = centreRecord()) cr->mJpEventsBeforeParty = uint8_t(jp < 0 ? 0 : jp);
    }
}

int32_t cQdUnitCenterManager::getFirstJpStation() {
    cQdCenterData* c = getData();
    if (!c) return 0;
    int32_t& s = c->mJpEntries[0].station;
    // Works on a reference, so the table itself is repaired: an empty head (4) reads as station 0
    // from here until the next gather. Callers have to check the entry count to tell station 0
    // from no JP at all.
    if (s < 0 || s > 3) s = 0;
    return s;
}

int32_t cQdUnitCenterManager::getFirstJpKind() {
    cQdCenterData* c = getData();
    if (!c) return 0;
    int32_t& k = c->mJpEntries[0].kind;
    // Only kinds 0 and 1 are let through; anything else is set to 0 in the table too.
    if (k != 0 && k != 1) k = 0;
    return k;
}

uint8_t cQdUnitCenterManager::getJpEntryCount() {
    cQdCenterData* c = getData();
    if (!c) return 0;
    return uint8_t(clampJpCount(c));
}

uint8_t cQdUnitCenterManager::countStationJpEntries(int32_t s) {
    const cQdCenterData* c = getData();
    if (!c) return 0;
    uint8_t n = 0;
    for (uint32_t i = 0; i < jpUsed(c); ++i)
        if (c->mJpEntries[i].station == s) ++n;
    return n;
}

// Kept as the cabinet has it: 0 answers both "none" and "position 0".
uint8_t cQdUnitCenterManager::findStationJpEntry(int32_t s, int32_t n) {
    const cQdCenterData* c = getData();
    if (!c) return 0;
    // n counts from 1 among the station's own entries. With stations 2, 0, 2 in the table, the
    // second entry of station 2 is position 2. An n of 0 matches nothing, because seen is raised
    // before it is compared.
    int32_t seen = 0;
    for (uint32_t i = 0; i < jpUsed(c); ++i)
        if (c->mJpEntries[i].station == s && ++seen == n) return uint8_t(i);
    return 0;
}

int32_t cQdUnitCenterManager::getStationJpEntryKind(int32_t s, int32_t n) {
    const cQdCenterData* c = getData();
    if (!c) return 0;
    // Counts like findStationJpEntry, with n starting at 1. A result of 0 stands for kind 0 as
    // well as for no such entry.
    int32_t seen = 0;
    for (uint32_t i = 0; i < jpUsed(c); ++i)
        if (c->mJpEntries[i].station == s && ++seen == n) return c->mJpEntries[i].kind;
    return 0;
}

bool cQdUnitCenterManager::takeJpEntries() {
    cQdCenterData* c = getData();
    const cQdBackupDataSatellite* r = satRecord();
    if (!c || !r) return false;
    // The result is true only if all four stations have a manager and at least one waiting
    // registration; it does not depend on whether anything was popped.
    bool all = true;
    for (uint32_t s = 0; s < 4; ++s) {
        cQdUnitSatelliteManager* m = station(s);
        if (!m || queueCount(r->mJpQueue[s].count, kJpQueueSize) == 0) {
            all = false;
        } else if (c->mJpTotal > 0) {
            m->popJpRegistration();
        }
    }
    // Lowered once after the loop and not per station, so all four stations are judged by the same
    // value. With a total of 1, every station that has a queue is popped in this call, and a
    // second call before the next gather pops nothing.
    if (c->mJpTotal > 0) --c->mJpTotal;
    return all;
}

bool cQdUnitCenterManager::takePartyEntries() {
    cQdCenterData* c = getData();
    const cQdBackupDataSatellite* r = satRecord();
    if (!c || !r) return false;
    bool all = true;
    for (uint32_t s = 0; s < 4; ++s) {
        cQdUnitSatelliteManager* m = station(s);
        if (!m || queueCount(r->mPartyQueue[s].count, kPartyQueueSize) == 0) {
            all = false;
        } else if (c->mPartyTotal > 0) {
            m->popPartyRegistration();
        }
    }
    // Reopened even when nothing was popped, so the next time seven registrations are gathered the
    // JP count is stored afresh.
    c->mPartyFullLatch = false;
    if (c->mPartyTotal > 0) --c->mPartyTotal;
    return all;
}

bool cQdUnitCenterManager::promoteJpEntry() {
    cQdCenterData* c = getData();
    cQdBackupDataSatellite* r = satRecord();
    if (!c || !r) return false;
    // Lets a free station go ahead when the station at the head of the JP table is blocked from
    // play. True means the head can stay as it is. False covers the rest: no JP registered, no
    // free station to promote, or an order just changed in the queues, which the table shows only
    // after the next gather.
    const int8_t n = clampJpCount(c);
    if (n <= 0) return false;
    const int32_t first = c->mJpEntries[0].station;
    cQdUnitSatelliteManager* firstMgr = first >= 0 && first < 4 ? station(uint32_t(first)) : nullptr;
    // A head that names no station has nothing to promote past.
    if (!firstMgr || !firstMgr->isPlayBlocked()) return true;
    int32_t target = -1;
    // Searches in table order, so the free station that has waited longest is chosen; further
    // entries of the blocked station are passed over.
    for (int8_t i = 1; i < n; ++i) {
        const int32_t s = c->mJpEntries[i].station;
        if (s == first || s < 0 || s > 3) continue;
        cQdUnitSatelliteManager* m = station(uint32_t(s));
        if (m && !m->isPlayBlocked()) {
            target = s;
            break;
        }
    }
    if (target < 0) return false;
    QdJpQueue& tq = r->mJpQueue[target];
    const QdJpQueue& fq = r->mJpQueue[first];
    // The table may be older than the queues, so both are checked again before their first entries
    // are touched.
    if (queueCount(tq.count, kJpQueueSize) == 0 || queueCount(fq.count, kJpQueueSize) == 0) return false;
    // The promoted registration takes the head's position, and those of the other three stations
    // that stood before its old position d move back by one. With A, B, C at 0, 1, 2 and C
    // promoted, d is 2: C gets 0, A gets 1 and B gets 2. Waits above d stay, so the numbering
    // keeps no gap and no duplicate.
    const int8_t d = int8_t(tq.entry[0].wait);
    tq.entry[0].wait = fq.entry[0].wait;
    for (int32_t k = 1; k < 4; ++k) {
        QdJpQueue& q = r->mJpQueue[(target + k) & 3];
        const int8_t qn = queueCount(q.count, kJpQueueSize);
        for (int8_t i = 0; i < qn; ++i)
            if (int8_t(q.entry[i].wait) < d) q.entry[i].wait = uint8_t(q.entry[i].wait + 1);
    }
    return false;
}

// Puts the running JP back at the head of the order for station s, rebuilt from the copy in the
// centre record. If the target station or one of the records is missing, nothing is queued, and
// the caller is not told.
void cQdUnitCenterManager::requeue(int32_t s, bool roulette) {
    cQdCenterData* c = getData();
    cQdBackupDataSatellite* r = satRecord();
    const cQdBackupDataCenter* cr = centreRecord();
    cQdUnitSatelliteManager* target = s >= 0 && s < 4 ? station(uint32_t(s)) : nullptr;
    if (!c || !r || !cr || !target) return;
    // The running JP copy holds the won station, then kind, result and action.
    QdJpRegistration rec = cQdUnitSatelliteManager::emptyJpRegistration();
    rec.wait = 0;
    rec.kind = cr->mRunningJp[1];
    rec.roulette = roulette ? 1 : 0;
    rec.result = cr->mRunningJp[2];
    rec.action = cr->mRunningJp[3];
    std::memcpy(rec.bonus, cr->mRunningJpBonus, sizeof rec.bonus);
    // When others are waiting they are delayed before the returned JP goes in with wait 0; the
    // other way round it would be delayed along with them. With an empty table there is no one to
    // move, and the ordinary registration is enough.
    if (clampJpCount(c) != 0) {
        for (uint32_t k = 0; k < 4; ++k) {
            cQdUnitSatelliteManager* m = station(k);
            if (m && queueCount(r->mJpQueue[k].count, kJpQueueSize) <= 3) m->delayJpRegistrations();
        }
        target->pushJpRegistrationFront(rec);
    } else {
        target->registerJpRecord(rec);
    }
}

void cQdUnitCenterManager::requeueJpAtFront(int32_t s, int32_t value1, int32_t value2) {
    requeue(s, false);
    cQdBackupDataSatellite* r = satRecord();
    if (!r || s < 0 || s > 3) return;
    // The game's two values lie at offsets 0 and 4 of the station's game record. The code that
    // restores the game has to read them back with the same sizes and offsets.
    std::memcpy(&r->mJpGameRecord[s][0], &value1, 4);
    std::memcpy(&r->mJpGameRecord[s][4], &value2, 4);
}

void cQdUnitCenterManager::requeueJpAtFrontRoulette(int32_t s, int64_t value1, int64_t value2, int32_t value3) {
    requeue(s, true);
    cQdBackupDataSatellite* r = satRecord();
    if (!r || s < 0 || s > 3) return;
    // The roulette layout uses offsets 0, 8 and 16 of the same record that requeueJpAtFront
    // writes, so the two overlap and a reader must know which kind was stored. The roulette flag
    // in the queued registration tells them apart.
    std::memcpy(&r->mJpGameRecord[s][0], &value1, 8);
    std::memcpy(&r->mJpGameRecord[s][8], &value2, 8);
    std::memcpy(&r->mJpGameRecord[s][16], &value3, 4);
}

// Kept as the cabinet has it: only the switches of stations 3 and 4 force
// a party; the timers of stations 1 and 2 stay 0.
void cQdUnitCenterManager::checkForcedPartyEntry() {
    cQdCenterData* c = getData();
    cQdSysSystem* sys = cQdSysSystem::getInstance();
    if (!c || !sys) return;
    for (uint32_t s = 2; s < 4; ++s) {
        cQdUnitSatelliteManager* m = station(s);
        const bool held = sys->mpIo && sys->mpIo->mInput[s].level(QdStationInputs::ADVANCE);
        // Letting go of the switch or running the station's test sets the time back to 0, so the
        // switch has to be held without a break.
        if ((m && m->isTestRunning()) || !held) {
            c->mForcedPartyTimer[s] = 0.0f;
            continue;
        }
        c->mForcedPartyTimer[s] += frameSeconds();
        if (c->mForcedPartyTimer[s] < kForcedPartySeconds) continue;
        // The count is checked once before the loop, not after each registration: with 3 parties
        // already waiting, up to seven more are still requested. The order gives stations 1 to 3
        // two registrations each and station 4 one.
        if (c->mPartyCount < 7) {
            static constexpr uint32_t kOrder[7] = {0, 1, 2, 3, 0, 1, 2};
            for (uint32_t k : kOrder) {
                // The switch chooses the rotation, 0 for station 3 and 2 for station 4, and it is
                // written again before each of the registrations.
                if (cQdBackupDataCenter* cr = centreRecord()) cr->mPartyRotation = s == 2 ? 0 : 2;
                if (cQdUnitSatelliteManager* to = station(k)) to->registerParty();
            }
        }
        // A switch that stays on has to run through the full time again before it can force
        // another party.
        c->mForcedPartyTimer[s] = 0.0f;
    }
}

// ---- tower lamp and counters ----

bool cQdUnitCenterManager::setTowerLamp(uint32_t node, int32_t pattern) {
    if (qdRs232C* io = serial()) {
        QdIoStationRecord& r = io->mNode[node];
        // The pattern is stored even when the lamp device is absent; a command goes out only to a
        // device that is present and armed. The result is true in every case, also without a
        // serial unit, so it says nothing about the lamp.
        r.mTowerLamp = pattern;
        QdIoDeviceBlock& d = r.mDevice[QD_IO_TOWER];
        if (!d.mAbsent) {
            d.mClearRequest = 0;
            if (d.mArmed) d.mCommand = 'R';
        }
    }
    return true;
}

bool cQdUnitCenterManager::setTowerLampNode1(int32_t pattern) { return setTowerLamp(1, pattern); }
bool cQdUnitCenterManager::setTowerLampNode2(int32_t pattern) { return setTowerLamp(2, pattern); }

void cQdUnitCenterManager::selectTowerLampPattern() {
    cQdCenterData* c = getData();
    if (!c) return;
    if (c->mLampTest) {
        setTowerLampNode2(0);
        setTowerLampNode1(0);
        // Hands control to state 2 of updateLampAndCounters, which leaves the lamps alone until
        // the test is over.
        mLampState = 2;
        return;
    }
    int32_t highest = 0;
    for (uint32_t s = 0; s < 4; ++s) {
        const cQdUnitSatelliteManager* m = station(s);
        const cQdSatelliteData* d = m ? m->getData() : nullptr;
        const int32_t req = d ? d->mTowerLampRequest : 0;
        // One station without a request, or without a manager, turns both lamps off and ends the
        // selection, so the lamps light only when all four stations ask. Requests 3, 5, 0, 2 give
        // dark lamps; 3, 5, 1, 2 give the pattern of 5, which is 39 on node 1 and 38 on node 2.
        if (req == 0) {
            setTowerLampNode2(0);
            setTowerLampNode1(0);
            return;
        }
        if (req >= 1 && req <= 9 && req > highest) highest = req;
    }
    // Node 1, node 2 for the highest request 1-9.
    static constexpr int32_t kPattern[10][2] = {{0, 0},   {16, 16}, {35, 34}, {37, 36}, {33, 32},
                                                {39, 38}, {17, 17}, {20, 20}, {40, 40}, {19, 19}};
    // Reached when all four requests are non-zero but outside 1 to 9; the lamps keep their last
    // pattern.
    if (highest == 0) return;
    setTowerLampNode2(kPattern[highest][1]);
    setTowerLampNode1(kPattern[highest][0]);
}

void cQdUnitCenterManager::updateLampAndCounters() {
    cQdCenterData* c = getData();
    if (!c) return;
    switch (mLampState) {
    case 0:
        mLampState = 1;
        selectTowerLampPattern();
        break;
    case 1: selectTowerLampPattern(); break;
    case 2:
        // After a lamp test the tower has no owner (4), and the normal selection resumes with the
        // next frame.
        if (!c->mLampTest) {
            c->mOwnerStation = 4;
            mLampState = 1;
        }
        break;
    case 3: break;
    // An unknown state restarts the machine at 0 instead of leaving the lamps stuck.
    default: mLampState = 0; break;
    }
    qdRs232C* io = serial();
    cQdBackupDataCenter* cr = centreRecord();
    if (io) {
        // Node 1 pulses the In counter and node 2 the Out counter. The board's outstanding count
        // is saved each frame after the addition, so a restart can resume it: 5 still to pulse
        // plus 3 new ones are saved as 8. With the counters off nothing is added, but the
        // outstanding count is still saved.
        if (!c->mCounterOff && c->mCounterAddIn > 0) io->mNode[1].mCounterPulses += c->mCounterAddIn;
        if (cr) cr->mPendingCounterIn = pendingPulses(io->mNode[1].mCounterPulses);
    }
    // Cleared every frame, also when the counters are off, so an addition is never applied twice.
    c->mCounterAddIn = 0;
    if (io) {
        if (!c->mCounterOff && c->mCounterAddOut > 0) io->mNode[2].mCounterPulses += c->mCounterAddOut;
        if (cr) cr->mPendingCounterOut = pendingPulses(io->mNode[2].mCounterPulses);
    }
    c->mCounterAddOut = 0;
}

// ---- centre errors ----

bool cQdUnitCenterManager::raiseCentreError(uint32_t code, uint32_t level) {
    // Without an error unit there is no dialog and no log record.
    if (!mErrorUnit) return false;
    const bool added = mErrorUnit->addError(code, level);
    // Only a pair that was not yet listed counts as a new error, whereas the log below gets a
    // record for every raise. Callers therefore guard with their raised flag, as a call in each
    // frame would fill the log.
    if (added) mErrorUnit->mNewError = true;
    cQdSysSystem* sys = cQdSysSystem::getInstance();
    if (sys && sys->mpMessageLog)
        sys->mpMessageLog->addRecord(code, level, "", cHvtUnitMessageLog::kKindCentre, nowSeconds());
    return added;
}

void cQdUnitCenterManager::checkBackupAccess() {
    cQdCenterData* c = getData();
    cQdSysSystem* sys = cQdSysSystem::getInstance();
    if (!c || !sys) return;
    bool& raised = c->mErrorRaised[KIND_BACKUP_ACCESS];
    bool& cancelled = c->mErrorCancelled[KIND_BACKUP_ACCESS];
    // A cancel after a raise clears both flags and allows the error again. If the card is still
    // unusable, the same call goes on to raise it anew.
    if (raised && cancelled) raised = cancelled = false;
    const uint32_t failures = qdKrdState().mWriteFailures.load();
    const bool rose = failures > mCardFailuresSeen;
    // Updated before the early return, so failures that arrive while the error is already up are
    // absorbed. With 3 seen and 5 now, the count rose and 5 becomes the new baseline.
    mCardFailuresSeen = failures;
    const bool unusable = sys->mpBackup && sys->mpBackup->getCardState() == CARD_UNUSABLE;
    if (raised || !(rose || unusable)) return;
    raiseCentreError(ERROR_BACKUP_ACCESS, 0);
    raised = true;
}

void cQdUnitCenterManager::checkCentreErrors() {
    cQdCenterData* c = getData();
    if (!c) return;
    bool& raised = c->mErrorRaised[KIND_LINK_TIMEOUT];
    bool& cancelled = c->mErrorCancelled[KIND_LINK_TIMEOUT];
    if (raised && cancelled) raised = cancelled = false;
    // Kept as the cabinet has it: raised once, again only after a cancel.
    const qdRs232C* io = serial();
    // A missing serial unit counts as a lost link. Level 2 matters here: cancelCentreError maps
    // the link code to the timeout kind only from level 2 up.
    if (!raised && !(io && io->m_bConnected)) {
        raiseCentreError(ERROR_LINK, 2);
        raised = true;
    }
    const cQdBackupDataSystem* sr = systemRecord();
    // With status 2 the clock error cancels itself once the release time has run out. With any
    // other status it stays until someone cancels it, and both flags are then dropped together.
    // While the status remains 2 the flags are kept as they are, so the error does not come back.
    if (sr && sr->mClockBatteryError == 2) {
        c->mBatteryReleaseTimer -= frameSeconds();
        if (c->mBatteryReleaseTimer <= 0.0f) {
            c->mBatteryReleaseTimer = 0.0f;
            cancelCentreError(0, ERROR_CLOCK);
        }
    } else if (c->mErrorCancelled[KIND_CLOCK]) {
        c->mErrorRaised[KIND_CLOCK] = false;
        c->mErrorCancelled[KIND_CLOCK] = false;
    }
    checkBackupAccess();
}

// Takes the level first and the code second, the reverse of raiseCentreError. Both are plain
// unsigned numbers, so the compiler does not notice a swap.
void cQdUnitCenterManager::cancelCentreError(uint32_t level, uint32_t code) {
    cQdCenterData* c = getData();
    // The kind is the index into the raised and cancelled flags. The link code covers two of them:
    // level 0 or 1 gives kind 2 and level 2 or more gives kind 3. An unknown code returns before
    // anything is touched, so the index below is never -1.
    int32_t kind = -1;
    switch (code) {
    case ERROR_BOARD: kind = 0; break;
    case ERROR_BOARD_REWRITE: kind = 1; break;
    case ERROR_LINK: kind = level >= 2 ? 3 : 2; break;
    case ERROR_BACKUP_ACCESS: kind = 4; break;
    case ERROR_BACKUP_DATA: kind = 5; break;
    case ERROR_CLOCK: kind = 6; break;
    default: return;
    }
    // clear marks the unit for refresh only when the pair was listed.
    if (mErrorUnit) mErrorUnit->clear(code, level);
    // Kept as the cabinet has it: the cancel flag is set whether or not the
    // pair was listed.
    if (c) c->mErrorCancelled[kind] = true;
}

// ---- daily roll-over ----

void cQdUnitCenterManager::dailyRollover() {
    // Read once, so that the date comparison and the stamp at the end use the same moment even if
    // midnight passes in between.
    const int64_t now = nowSeconds();
    // Done on every start, before the centre record is looked up, so it does not depend on that
    // record.
    for (uint32_t s = 0; s < 4; ++s)
        if (cQdUnitSatelliteManager* m = station(s)) m->recordPhaseHistory(1, 0);
    cQdBackupDataCenter* cr = centreRecord();
    if (!cr) return;
    if (!sameLocalDate(cr->mLastStartTime, now)) {
        // Both work on the centre's records only. The stations start after
        // the centre, before their payout units exist, so a unit of our own
        // stands in for them.
        cQdUnitPayoutSatellite payout(0);
        payout.startCentreBoost();
        payout.giftJpSteps();
        for (uint32_t s = 0; s < 4; ++s)
            if (cQdUnitSatelliteManager* m = station(s)) m->shiftMeterDays();
        for (uint32_t s = 0; s < 4; ++s)
            if (cQdUnitSatelliteManager* m = station(s)) m->shiftJpDays();
        // Has to come before the count below: the shift empties slot 0 for the new day, and this
        // start is then counted into it.
        shiftStartupHistory();
        for (uint32_t s = 0; s < 4; ++s)
            if (cQdUnitSatelliteManager* m = station(s)) m->recordPhaseHistory(2, 0);
    }
    // Counts the starts of the current day, in 8 bits only, so 255 is followed by 0. A third start
    // today turns 2 into 3; the first start tomorrow moves that 3 to slot 1 and leaves 1 in slot
    // 0.
    cr->mPowerOnDays[0] = uint16_t(uint8_t(cr->mPowerOnDays[0] + 1));
    // Written last, because the comparison above needs the time of the previous start.
    cr->mLastStartTime = now;
}

void cQdUnitCenterManager::shiftStartupHistory() {
    cQdBackupDataCenter* cr = centreRecord();
    if (!cr) return;
    // Runs from the oldest slot down so that each value is copied before it is overwritten;
    // counting upwards would spread slot 0 over the whole history. Slot 9 receives slot 8, and its
    // own old value is dropped.
    for (int k = 8; k >= 0; --k) cr->mPowerOnDays[k + 1] = uint16_t(cr->mPowerOnDays[k] & 0xFF);
    cr->mPowerOnDays[0] = 0;
}
