// The station manager's operations on its persistent records: JP and party
// registrations, gauge and JP steps, the payout show, the pool charges,
// and the meters, histories and hand payments.
#include "engine/collision/KxRandom.h"
#include "engine/core/KxTime.h"
#include "game/cabinet/cQdCenterData.h"
#include "game/cabinet/cQdSatelliteData.h"
#include "game/cabinet/cQdUnitPayoutSatellite.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/hardware/cQdUnitBackup.h"
#include "game/shell/cQdSysSystem.h"

namespace {

// The raw value of the current time. The histories and the hand payment queue count a slot as used
// when its time is not 0.
int64_t timeNow() {
    KxTime t;
    t.setNow();
    return t.value;
}

constexpr int8_t kJpQueueCount = 4;
constexpr int8_t kPartyQueueCount = 10;

// Queue counts come from the image: one outside its range is brought into
// range and written back before it indexes the queue.
int8_t& clampedCount(int8_t& count, int8_t max) {
    // The same reference goes back to the caller, so ++n and --n in the queue methods change the
    // stored count itself. With a maximum of 4, -3 becomes 0 and 9 becomes 4.
    if (count < 0) count = 0;
    if (count > max) count = max;
    return count;
}

// Moves elements one place up and drops the last. It runs from the end because a forward loop
// would spread a[0] over the whole array: {3, 2, 1} becomes {3, 3, 2}. Slot 0 keeps its old value,
// so the caller must overwrite it.
template <class T, size_t N>
void shiftDown(T (&a)[N]) {
    for (size_t i = N - 1; i > 0; --i) a[i] = a[i - 1];
}

} // namespace

// ---- JP and party registrations ----

QdJpRegistration cQdUnitSatelliteManager::emptyJpRegistration() {
    // Fills freed queue slots and is the answer when there is nothing to pop. The wait of 255
    // keeps it apart from a due registration, whose wait is 0.
    QdJpRegistration e{};
    e.wait = 255;
    for (int32_t& b : e.bonus) b = 2;
    return e;
}

// Refuses once the centre's total stands at 16. The total before the increment becomes the wait,
// so the first record gets 0 and is due at once, and with 2 already counted the next gets 2.
bool cQdUnitSatelliteManager::registerJp(int32_t kind) {
    cQdCenterData* c = centreData();
    if (!c || !hasStation() || c->mJpTotal >= 16) return false;
    QdJpRegistration rec = emptyJpRegistration();
    rec.wait = uint8_t(c->mJpTotal < 0 ? 0 : c->mJpTotal);
    ++c->mJpTotal;
    rec.kind = kind;
    rec.roulette = 0;
    rec.result = int32_t(cQdUnitPayoutSatellite::drawJpResult(kind));
    // The action depends on the result, so the result must be drawn first.
    rec.action = int32_t(cQdUnitPayoutSatellite::drawJpAction(uint32_t(rec.result), kind));
    for (int32_t& b : rec.bonus) b = int32_t(cQdUnitPayoutSatellite::drawJpBonusResult());
    pushJpRegistration(rec);
    return true;
}

bool cQdUnitSatelliteManager::registerJpRecord(const QdJpRegistration& record) {
    cQdCenterData* c = centreData();
    if (!c || !hasStation() || c->mJpTotal >= 16) return false;
    QdJpRegistration rec = record;
    rec.wait = uint8_t(c->mJpTotal < 0 ? 0 : c->mJpTotal);
    ++c->mJpTotal;
    pushJpRegistration(rec);
    return true;
}

bool cQdUnitSatelliteManager::pushJpRegistration(const QdJpRegistration& record) {
    cQdBackupDataSatellite* r = sat();
    if (!r || !hasStation()) return false;
    QdJpQueue& q = r->mJpQueue[si()];
    int8_t& n = clampedCount(q.count, kJpQueueCount);
    if (n == kJpQueueCount) return false;
    q.entry[n++] = record;
    return true;
}

// Entries move up from the tail so that none is overwritten before it is copied. The waits stay as
// they are; delayJpRegistrations is what pushes them back.
bool cQdUnitSatelliteManager::pushJpRegistrationFront(const QdJpRegistration& record) {
    cQdBackupDataSatellite* r = sat();
    if (!r || !hasStation()) return false;
    QdJpQueue& q = r->mJpQueue[si()];
    int8_t& n = clampedCount(q.count, kJpQueueCount);
    if (n == kJpQueueCount) return false;
    for (int i = n; i > 0; --i) q.entry[i] = q.entry[i - 1];
    q.entry[0] = record;
    ++n;
    return true;
}

// Adds one turn to each queued wait. It refuses a full queue by the same test as
// pushJpRegistrationFront, so waits are not raised for a front record that would find no room.
bool cQdUnitSatelliteManager::delayJpRegistrations() {
    cQdBackupDataSatellite* r = sat();
    if (!r || !hasStation()) return false;
    QdJpQueue& q = r->mJpQueue[si()];
    const int8_t n = clampedCount(q.count, kJpQueueCount);
    if (n == kJpQueueCount) return false;
    for (int i = 0; i < n; ++i) ++q.entry[i].wait;
    return true;
}

// A countdown as well as a pop. It returns the head as it was before the call and removes it only
// when its wait is 0; then the waits of the remaining entries drop by one. A lone entry with wait
// 2 comes back with 2, then 1, then 0, and leaves on that third call, so the caller must check the
// returned wait.
QdJpRegistration cQdUnitSatelliteManager::popJpRegistration() {
    cQdBackupDataSatellite* r = sat();
    if (!r || !hasStation()) return emptyJpRegistration();
    QdJpQueue& q = r->mJpQueue[si()];
    int8_t& n = clampedCount(q.count, kJpQueueCount);
    if (n <= 0) return emptyJpRegistration();
    const QdJpRegistration head = q.entry[0];
    if (head.wait == 0) {
        for (int i = 1; i < n; ++i) q.entry[i - 1] = q.entry[i];
        --n;
        for (int i = n; i < kJpQueueCount; ++i) q.entry[i] = emptyJpRegistration();
    }
    for (int i = 0; i < n; ++i) q.entry[i].wait = uint8_t(q.entry[i].wait - 1);
    return head;
}

bool cQdUnitSatelliteManager::registerParty() {
    cQdCenterData* c = centreData();
    cQdBackupDataSatellite* r = sat();
    cQdBackupDataCenter* cr = centre();
    if (!c || !r || !cr || !hasStation() || c->mPartyTotal >= 20) return false;
    const int8_t w = c->mPartyTotal < 0 ? 0 : c->mPartyTotal;
    ++c->mPartyTotal;
    QdPartyQueue& q = r->mPartyQueue[si()];
    int8_t& n = clampedCount(q.count, kPartyQueueCount);
    if (n < kPartyQueueCount) q.wait[n++] = w;
    // When the raised total is a multiple of 7, such as 7 or 14, the rotation steps through 0, 1,
    // 2 and back to 0. Only rotation 0 gives kind 0, so two steps in three give kind 1.
    if (c->mPartyTotal % 7 == 0) {
        cr->mPartyRotation = uint8_t(cr->mPartyRotation >= 2 ? 0 : cr->mPartyRotation + 1);
        cr->mPartyKind = cr->mPartyRotation == 0 ? 0 : 1;
    }
    return true;
}

// The same countdown as popJpRegistration, on bare waits: 0 means the head was due and is now
// removed, a positive value that it still waits, and -1 that there is no entry to give.
int8_t cQdUnitSatelliteManager::popPartyRegistration() {
    cQdBackupDataSatellite* r = sat();
    if (!r || !hasStation()) return int8_t(-1);
    QdPartyQueue& q = r->mPartyQueue[si()];
    int8_t& n = clampedCount(q.count, kPartyQueueCount);
    if (n <= 0) return int8_t(-1);
    const int8_t head = q.wait[0];
    if (head == 0) {
        for (int i = 1; i < n; ++i) q.wait[i - 1] = q.wait[i];
        --n;
        for (int i = n; i < kPartyQueueCount; ++i) q.wait[i] = int8_t(-1);
    }
    for (int i = 0; i < n; ++i) q.wait[i] = int8_t(q.wait[i] - 1);
    return head;
}

// Either condition is enough. With 60 bets in the per-minute counts, a shooting stock of 12 allows
// a party and one of 45 does not.
bool cQdUnitSatelliteManager::isPartyAllowed() const {
    const cQdBackupDataSatellite* r = sat();
    if (!r || !hasStation()) return false;
    uint32_t bets = 0;
    for (uint8_t v : r->mBetsPerMinute[si()]) bets += v;
    return bets < 50 || r->mShootingStock[si()] < 30.0f;
}

// ---- gauge, JP steps, stock and payout show ----

bool cQdUnitSatelliteManager::addGauge(uint8_t n) {
    cQdBackupDataSatellite* r = sat();
    if (!r || !hasStation()) return false;
    uint16_t& g = r->mJpStepGauge[si()];
    const uint32_t old = g & 0xFF;
    const uint32_t next = old + n;
    // A false result still changes the gauge: 140 plus 20 stores 150 and returns false. Exactly
    // 150 counts as success.
    if (next > 150) {
        g = 150;
        return false;
    }
    g = uint16_t(next);
    // The break allows one prompt per call, however many marks are crossed: going from 20 to 55
    // passes 25 and 50 but prompts once. Reaching 100 or more starts none here.
    if (next < 100)
        for (uint32_t mark : {5u, 25u, 50u, 75u})
            if (old < mark && next >= mark) {
                startPrompt("gauge_begin");
                break;
            }
    return true;
}

// Spends 100 and keeps the rest, so 130 becomes 30. Below 100 it returns false and also empties
// the gauge, so it cannot serve as a mere test.
bool cQdUnitSatelliteManager::takeGauge() {
    cQdBackupDataSatellite* r = sat();
    if (!r || !hasStation()) return false;
    uint16_t& g = r->mJpStepGauge[si()];
    const uint32_t v = g & 0xFF;
    if (v < 100) {
        g = 0;
        return false;
    }
    g = uint16_t(v - 100);
    return true;
}

// A stored count above 16 is cut in the record itself, so this getter may write.
uint8_t cQdUnitSatelliteManager::getJpStep(uint32_t kind) {
    cQdBackupDataSatellite* r = sat();
    if (!r || !hasStation()) return 0;
    uint8_t& c = r->mKeys[si()][kind ? 1 : 0];
    if (c > 16) c = 16;
    return c;
}

bool cQdUnitSatelliteManager::addJpStep(uint32_t kind, uint8_t n, bool animate) {
    cQdBackupDataSatellite* r = sat();
    if (!r || !hasStation()) return false;
    uint8_t& c = r->mKeys[si()][kind ? 1 : 0];
    // The limit may be reached but not passed: 14 plus 2 returns true, while 15 plus 2 stores 16
    // and returns false without a prompt.
    if (uint32_t(c) + n > 16) {
        c = 16;
        return false;
    }
    c = uint8_t(c + n);
    // The cockpit's step counters and navigation slots come with the cockpit.
    if (animate && c < 5) startPrompt(kind == 0 ? "step_m_begin" : "step_p_begin");
    return true;
}

// A shortfall also costs the steps held: with 3 in the counter and 5 asked for, it drops to 0 and
// the call returns false.
bool cQdUnitSatelliteManager::consumeJpStep(uint8_t n, uint32_t kind) {
    cQdBackupDataSatellite* r = sat();
    if (!r || !hasStation()) return false;
    uint8_t& c = r->mKeys[si()][kind ? 1 : 0];
    if (c < n) {
        c = 0;
        return false;
    }
    c = uint8_t(c - n);
    return true;
}

bool cQdUnitSatelliteManager::takeStock() {
    cQdBackupDataSatellite* r = sat();
    if (!r || !hasStation()) return false;
    uint8_t& st = r->mStock[si()];
    if (st != 0) {
        --st;
        return true;
    }
    st = 0;
    return false;
}

void cQdUnitSatelliteManager::setPayoutShowA(uint8_t value) {
    if (!mPayoutUnit) return;
    mPayoutUnit->loadPayoutShow();
    mPayoutUnit->mPayoutShow.row = value;
    mPayoutUnit->savePayoutShow();
}

void cQdUnitSatelliteManager::setPayoutShowB(uint8_t value) {
    if (!mPayoutUnit) return;
    mPayoutUnit->loadPayoutShow();
    mPayoutUnit->mPayoutShow.column = value;
    mPayoutUnit->savePayoutShow();
}

void cQdUnitSatelliteManager::setPayoutShowSlot() {
    cQdBackupDataSatellite* r = sat();
    if (!mPayoutUnit || !r || !hasStation()) return;
    mPayoutUnit->loadPayoutShow();
    // The count runs along rows of 5, with both numbers starting at 1: a count of 7 gives row 7 /
    // 5 + 1 = 2 and column 7 % 5 + 1 = 3.
    const uint16_t counted = r->mGameResult[si()].forcedCounted;
    mPayoutUnit->mPayoutShow.row = uint8_t(counted / 5 + 1);
    mPayoutUnit->mPayoutShow.column = uint8_t(counted % 5 + 1);
    mPayoutUnit->savePayoutShow();
}

void cQdUnitSatelliteManager::newPayoutShow() {
    if (!mPayoutUnit) return;
    mPayoutUnit->drawPayoutShow();
    mPayoutUnit->savePayoutShow();
}

// ---- pools ----

void cQdUnitSatelliteManager::bookJpWin() {
    cQdBackupDataSatellite* r = sat();
    cQdBackupDataCenter* cr = centre();
    cQdBackupDataSystem* sy = system();
    if (!r || !cr || !sy || !hasStation()) return;
    // The running JP copy holds the won station and kind first; any
    // non-zero kind is kind 1, as the lottery counts it.
    const uint32_t k = cr->mRunningJp[1] != 0 ? 1 : 0;
    int32_t level = k == 0 ? sy->mRenzilJpInitialCode : sy->mVesnaJpInitialCode;
    // The level indexes kJpRestart, so a stored value outside 0 to 5 is replaced by the kind's
    // reset level first.
    if (level < 0 || level > 5) level = qdpayout::kJpLevelReset[k];
    const uint32_t s = si();
    r->mLastJpKind[s] = int32_t(k);
    const cQdCenterData* c = centreData();
    r->mLastJpMeter[s] = c ? c->mJpPool[k] : 0;
    const float restart = qdpayout::kJpRestart[level];
    float& reserve = cr->mJpInitialStock;
    // The reserve pays the restart value less 200, and the main stock bears what it cannot. With a
    // restart of 500 and a reserve of 250, after is 250 - 300 = -50: the reserve becomes 0 and the
    // main stock falls by 50.
    const float after = reserve - (restart - 200.0f);
    if (after < 0.0f) {
        reserve = 0.0f;
        cr->mMainStock += after;
    } else {
        reserve = after;
    }
    (k == 0 ? cr->mRenzilJpAmount : cr->mVesnaJpAmount) = restart;
    // The last kind and meter belong to this manager's own station; the won flag goes to the
    // station in the running JP, and a value outside 0 to 3 sets none.
    const int32_t won = cr->mRunningJp[0];
    if (won >= 0 && won <= 3) r->mJpWon[won] = 1;
}

// The fixed 24 is set against the cost, so the stock can also rise. With medals 50 and mSteps 1 it
// loses 24.616 + 50 - 24 = 50.616; with medals 10 and no steps it gains 14.
void cQdUnitSatelliteManager::chargeChanceGameA(uint32_t medals, uint32_t mSteps, uint32_t pSteps) {
    if (cQdBackupDataSatellite* r = sat(); r && hasStation())
        r->mWaveStock[si()] -= float(mSteps) * 24.616f + float(pSteps) * 23.368f + float(medals) - 24.0f;
}

void cQdUnitSatelliteManager::chargeChanceGameB(uint32_t medals, uint32_t mSteps, uint32_t pSteps) {
    if (cQdBackupDataSatellite* r = sat(); r && hasStation())
        r->mWaveStock[si()] -= float(mSteps) * 24.616f + float(pSteps) * 23.368f + float(medals) - 62.2944f;
}

// ---- meters, histories and hand payments ----

void cQdUnitSatelliteManager::addMetersIn(uint32_t kind, uint32_t n) {
    cQdBackupDataSatellite* r = sat();
    cQdBackupDataSystem* sy = system();
    if (!r || !hasStation() || n == 0) return;
    // A row holds four meters: in and out at 0 and 1 for kind 0, and at 2 and 3 for a non-zero
    // kind. addMetersOut fills the odd places.
    const uint32_t s = si(), m = kind ? 2 : 0;
    if (sy) sy->mTotalIncome[s][m] += n;
    r->mSectionIncome[s][m] += n;
    r->mRateIncome[s].income[m] += n;
    (kind ? r->mDailyIncome[s].inDoubleUp : r->mDailyIncome[s].in)[0] += n;
}

void cQdUnitSatelliteManager::addMetersOut(uint32_t kind, uint32_t n) {
    cQdBackupDataSatellite* r = sat();
    cQdBackupDataSystem* sy = system();
    if (!r || !hasStation() || n == 0) return;
    const uint32_t s = si(), m = kind ? 3 : 1;
    if (sy) sy->mTotalIncome[s][m] += n;
    r->mSectionIncome[s][m] += n;
    r->mRateIncome[s].income[m] += n;
    (kind ? r->mDailyIncome[s].outDoubleUp : r->mDailyIncome[s].out)[0] += n;
}

void cQdUnitSatelliteManager::resetRateMeters() {
    cQdBackupDataSatellite* r = sat();
    if (!r || !hasStation()) return;
    QdRateBlock& b = r->mRateIncome[si()];
    for (uint32_t& v : b.income) v = 0;
    b.start = timeNow();
    b.reason = 2;
}

void cQdUnitSatelliteManager::resetStationMeters() {
    cQdBackupDataSatellite* r = sat();
    if (!r || !hasStation()) return;
    for (uint32_t& v : r->mSectionIncome[si()]) v = 0;
    // The income is cleared for this station alone, but the start time and reason are not indexed
    // by station.
    r->mSection.start = timeNow();
    r->mSection.reason = 1;
}

// A new percentage starts from zero: the rate income, wave stock, boost and steering values are
// cleared so that nothing gathered under the old one carries over.
void cQdUnitSatelliteManager::setPayoutRate(uint8_t percent) {
    cQdBackupDataSatellite* r = sat();
    cQdBackupDataCenter* cr = centre();
    if (!r || !cr || !hasStation()) return;
    const uint32_t s = si();
    cr->mPayoutRate[s] = percent;
    resetRateMeters();
    r->mWaveStock[s] = 0.0f;
    r->mBoostCount[s] = 0;
    r->mSteeringCount[s] = 0;
    r->mSteeringUp[s] = 0;
}

// The five arrays move together so that one index means the same day in each. Slot 0 is then
// cleared, because shiftDown leaves the previous day's figures there.
void cQdUnitSatelliteManager::shiftMeterDays() {
    cQdBackupDataSatellite* r = sat();
    if (!r || !hasStation()) return;
    QdDailyIncome& d = r->mDailyIncome[si()];
    shiftDown(d.in);
    shiftDown(d.out);
    shiftDown(d.inDoubleUp);
    shiftDown(d.outDoubleUp);
    shiftDown(d.stamp);
    d.in[0] = d.out[0] = d.inDoubleUp[0] = d.outDoubleUp[0] = 0;
    d.stamp[0] = timeNow();
}

// Two slots, newest first. Slot 0 must be copied to slot 1 before it takes the new entry; what
// slot 1 held is dropped.
void cQdUnitSatelliteManager::recordCreditClear(int32_t kind, uint16_t amount) {
    cQdBackupDataSatellite* r = sat();
    if (!r || !hasStation()) return;
    QdHandPayQueue& q = r->mHandPay[si()];
    q.time[1] = q.time[0];
    q.amount[1] = q.amount[0];
    q.kind[1] = q.kind[0];
    q.time[0] = timeNow();
    q.amount[0] = amount;
    q.kind[0] = kind;
}

uint32_t cQdUnitSatelliteManager::countPendingCreditClear() const {
    const cQdBackupDataSatellite* r = sat();
    if (!r || !hasStation()) return 0;
    const QdHandPayQueue& q = r->mHandPay[si()];
    return (q.time[0] != 0 ? 1u : 0u) + (q.time[1] != 0 ? 1u : 0u);
}

// Settles slot 0, the newest entry, then moves slot 1 into its place. The amount and kind are
// copied out before that move overwrites them.
void cQdUnitSatelliteManager::completeHandPayment() {
    cQdBackupDataSatellite* r = sat();
    cQdSatelliteData* d = getData();
    if (!r || !d || !hasStation()) return;
    QdHandPayQueue& q = r->mHandPay[si()];
    uint32_t amount = q.amount[0];
    int32_t kind = q.kind[0];
    // Kind 4 takes the amount off the credit, stopping at 0; other kinds add it to two win
    // counters that stop at 9999.
    if (kind == 4) {
        const uint16_t c = getCredit();
        r->mCredit[si()] = uint16_t(c > amount ? c - amount : 0);
        // The cockpit's credit request and shown credit come with the cockpit.
    } else {
        const auto grow = [](uint16_t& v, uint32_t n) { v = uint16_t(v + n > 9999 ? 9999 : v + n); };
        grow(d->mSoftWin, amount);
        grow(d->mCounterWin, amount);
    }
    // This cut comes after the credit and counters are settled, so it limits the history alone: an
    // amount of 12000 is charged in full but listed as 9999.
    if (amount > 9999) amount = 9999;
    addCreditClearHistory(kind, uint16_t(amount));
    q.time[0] = q.time[1];
    q.amount[0] = q.amount[1];
    q.kind[0] = q.kind[1];
    q.time[1] = 0;
    q.amount[1] = 0;
    q.kind[1] = 1;
}

void cQdUnitSatelliteManager::addCreditClearHistory(int32_t kind, uint16_t amount) {
    cQdBackupDataSatellite* r = sat();
    if (!r || !hasStation()) return;
    QdCreditClearHistory& h = r->mCreditClearHistory[si()];
    shiftDown(h.time);
    shiftDown(h.amount);
    shiftDown(h.kind);
    h.time[0] = timeNow();
    h.amount[0] = amount;
    h.kind[0] = kind;
}

uint32_t cQdUnitSatelliteManager::countCreditClearHistory() const {
    const cQdBackupDataSatellite* r = sat();
    if (!r || !hasStation()) return 0;
    uint32_t n = 0;
    for (int64_t t : r->mCreditClearHistory[si()].time) n += t != 0;
    return n;
}

namespace {
void pushPlay(QdPlayHistory& h, int64_t t, uint8_t value, uint16_t amount) {
    shiftDown(h.time);
    shiftDown(h.value);
    shiftDown(h.amount);
    h.time[0] = t;
    h.value[0] = value;
    h.amount[0] = amount;
}
uint32_t countPlay(const QdPlayHistory& h) {
    uint32_t n = 0;
    for (int64_t t : h.time) n += t != 0;
    return n;
}
} // namespace

void cQdUnitSatelliteManager::recordPhaseHistory(uint8_t value, uint16_t amount) {
    cQdBackupDataSatellite* r = sat();
    if (!r || !hasStation()) return;
    // One clock reading serves both histories, so an entry with a non-zero amount bears the same
    // time in each.
    const int64_t t = timeNow();
    pushPlay(r->mPhaseHistory[si()], t, value, amount);
    if (amount != 0) pushPlay(r->mMedalHistory[si()], t, value, amount);
}

uint32_t cQdUnitSatelliteManager::countPhaseHistory() const {
    const cQdBackupDataSatellite* r = sat();
    return r && hasStation() ? countPlay(r->mPhaseHistory[si()]) : 0;
}

uint32_t cQdUnitSatelliteManager::countMedalHistory() const {
    const cQdBackupDataSatellite* r = sat();
    return r && hasStation() ? countPlay(r->mMedalHistory[si()]) : 0;
}

namespace {
// JP day counts: [kind][day], then buckets [kind][day][6].
uint8_t* jpDayCount(uint8_t* days, uint32_t kind, uint32_t day) { return days + 10 * kind + day; }
// The first 20 bytes are day counts, 2 kinds by 10 days, and the buckets follow. Kind 1, day 2,
// bucket 3 is at 20 + 60 + 12 + 3 = 95; the last is at 139.
uint8_t* jpBucket(uint8_t* days, uint32_t kind, uint32_t day, uint32_t b) { return days + 20 + 60 * kind + 6 * day + b; }
// Each limit belongs to the bucket above it: 499 gives 0, 500 gives 1, and 2000 gives 5.
uint32_t bucketOf(uint16_t amount) {
    if (amount < 500) return 0;
    if (amount < 700) return 1;
    if (amount < 1000) return 2;
    if (amount < 1500) return 3;
    if (amount < 2000) return 4;
    return 5;
}
} // namespace

void cQdUnitSatelliteManager::recordJpHistory(uint32_t kind, int32_t flag, uint16_t amount) {
    cQdBackupDataSatellite* r = sat();
    if (!r || !hasStation()) return;
    const uint32_t s = si(), k = kind ? 1 : 0;
    QdJpHistory& h = r->mJpHistory[s];
    shiftDown(h.time);
    shiftDown(h.kind);
    shiftDown(h.flag);
    h.time[0] = timeNow();
    h.kind[0] = int32_t(k);
    h.flag[0] = flag;
    // A non-zero flag keeps an entry out of countWithoutFlag and the buckets but not out of the
    // day count, so a day's six buckets may add up to less than its count.
    ++r->mJpCount[s].count[k];
    if (flag == 0) ++r->mJpCount[s].countWithoutFlag[k];
    uint8_t* days = r->mJpDays[s];
    ++*jpDayCount(days, k, 0);
    if (flag == 0) ++*jpBucket(days, k, 0, bucketOf(amount));
}

uint32_t cQdUnitSatelliteManager::countJpHistory() const {
    const cQdBackupDataSatellite* r = sat();
    if (!r || !hasStation()) return 0;
    uint32_t n = 0;
    for (int64_t t : r->mJpHistory[si()].time) n += t != 0;
    return n;
}

// Runs from day 9 down so that each day is read before it is overwritten. Day 9 drops out, and day
// 0 returns to zero for recordJpHistory to add to.
void cQdUnitSatelliteManager::shiftJpDays() {
    cQdBackupDataSatellite* r = sat();
    if (!r || !hasStation()) return;
    uint8_t* days = r->mJpDays[si()];
    for (uint32_t k = 0; k < 2; ++k) {
        for (uint32_t d = 9; d > 0; --d) {
            *jpDayCount(days, k, d) = *jpDayCount(days, k, d - 1);
            for (uint32_t b = 0; b < 6; ++b) *jpBucket(days, k, d, b) = *jpBucket(days, k, d - 1, b);
        }
        *jpDayCount(days, k, 0) = 0;
        for (uint32_t b = 0; b < 6; ++b) *jpBucket(days, k, 0, b) = 0;
    }
}
