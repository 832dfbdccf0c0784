/*
 * Books play statistics in a flat byte image held in memory, which counter and time calls address
 * by station and offset. The backup record is copied in once at start; each move then adds the
 * clock time since the last booking to the time totals, and moveAfter copies the image out again.
 * Counts added before start would be overwritten when a record is present, because the copy
 * replaces the image. With no system, backup or record the copies are skipped and the image simply
 * goes on from what it holds.
 */
#include "game/cabinet/cQdUnitGameManager.h"

#include "engine/core/KxTime.h"
#include "game/hardware/cQdUnitBackup.h"
#include "game/shell/cQdSysSystem.h"

KX_IMPLEMENT_CLASS(QdGameLogData, KxObject)
KX_IMPLEMENT_CLASS(cQdUnitGameManager, cUnit)

namespace {

// Copied byte by byte because the image is a plain uint8_t array: a cast to uint32_t* would demand
// an alignment and type the bytes do not promise.
uint32_t readU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

cQdBackupDataGameLog* backupGameLog() {
    cQdSysSystem* sys = cQdSysSystem::getInstance();
    return sys && sys->mpBackup ? sys->mpBackup->mpGameLog : nullptr;
}

} // namespace

// The last counter that fits a station block starts at offset 1188 (1188 + 4 = 1192). An unknown
// station reads as 0 rather than touching a neighbouring block.
uint32_t QdGameLogData::counter(uint32_t s, uint32_t offset) const {
    if (s >= kStations || offset + 4 > kStationBytes) return 0;
    return readU32(mData + kStationBytes * s + offset);
}

// The sum is unsigned 32-bit, so a full counter wraps to 0 instead of saturating.
void QdGameLogData::addCounter(uint32_t s, uint32_t offset, uint32_t n) {
    if (s >= kStations || offset + 4 > kStationBytes) return;
    uint8_t* p = mData + kStationBytes * s + offset;
    const uint32_t v = readU32(p) + n;
    std::memcpy(p, &v, 4);
}

// Slot 29 lies at 952 + 8 * 29 = 1184 and ends at 1192, exactly the end of the block; a further
// slot would run into the next station.
uint64_t QdGameLogData::timeTotal(uint32_t s, uint32_t slot) const {
    if (s >= kStations || slot >= TIME_SLOT_COUNT) return 0;
    uint64_t v;
    std::memcpy(&v, mData + kStationBytes * s + kTimeBase + 8 * slot, 8);
    return v;
}

// Expects seconds of zero or more: the cast turns a negative value into a huge unsigned one, which
// lowers the total. updatePhaseTimes therefore compares the clock with the start time before it
// adds a span.
void QdGameLogData::addTime(uint32_t s, uint32_t slot, int64_t seconds) {
    if (s >= kStations || slot >= TIME_SLOT_COUNT) return;
    uint8_t* p = mData + kStationBytes * s + kTimeBase + 8 * slot;
    uint64_t v;
    std::memcpy(&v, p, 8);
    v += static_cast<uint64_t>(seconds);
    std::memcpy(p, &v, 8);
}

// Kinds 8 and 10 share one slot. Callers must test for -1 before casting the result to an unsigned
// slot.
int32_t QdGameLogData::slotOfPhase(int32_t kind) {
    switch (kind) {
    case 0: return -1;
    case 5: return TIME_ADVERTISE;
    case 6: return TIME_NORMAL;
    case 7: return TIME_NORMAL_REEL;
    case 8:
    case 10: return TIME_FEVER;
    case 9: return TIME_FEVER_REEL;
    case 2: return TIME_ERROR;
    case 3: return TIME_TEST;
    case 19: return 8;
    case 11: return 9;
    case 12: return 10;
    case 20: return 11;
    case 21: return 12;
    case 24: return 13;
    case 25: return 14;
    case 26: return 15;
    case 22: return 16;
    case 27: return 17;
    case 29: return 18;
    case 31: return 19;
    case 32: return 20;
    case 34: return 21;
    case 35: return 22;
    case 37: return 23;
    case 13: return 24;
    case 14: return 25;
    case 16: return 26;
    case 15: return 27;
    case 17: return 28;
    case 18: return 29;
    default: return TIME_OTHER;   // 1, 4, 23, 28, 30, 33, 36 and above 37
    }
}

cQdUnitGameManager::cQdUnitGameManager() {
    mStatsRef.assign(new QdGameLogData);
    setBits(FLAG_DRAW | FLAG_VIEW_MASK, false);
    setBits(FLAG_FIX, true);
}

cQdUnitGameManager::~cQdUnitGameManager() { mStatsRef.reset(); }

void cQdUnitGameManager::start() {
    QdGameLogData* log = getGameLog();
    const cQdBackupDataGameLog* rec = backupGameLog();
    // Copies 4776 of the 4792 bytes of mData; the 16 bytes behind them are not part of the record.
    if (log && rec) std::memcpy(log->mData, rec->mData, QdGameLogData::kStoredBytes);
}

void cQdUnitGameManager::move() { updatePhaseTimes(); }

// After every unit's move, so that what the games counted in this frame
// goes into the same image as the records they changed with it.
void cQdUnitGameManager::moveAfter() { storeGameLog(); }

void cQdUnitGameManager::storeGameLog() {
    const QdGameLogData* log = getGameLog();
    cQdBackupDataGameLog* rec = backupGameLog();
    if (log && rec) std::memcpy(rec->mData, log->mData, QdGameLogData::kStoredBytes);
}

bool cQdUnitGameManager::stopFlagSet(uint32_t s, int32_t state) const {
    switch (state) {
    case 1: return mDoorFlag[s];
    case 2: return mErrorFlag[s];
    case 3: return mTestModeFlag[s];
    case 4: return mAdjustFlag[s];
    default: return false;
    }
}

// The highest state wins when several flags are set: door and error together give 2, so the time
// goes to the error.
int32_t cQdUnitGameManager::highestStopFlag(uint32_t s) const {
    if (mAdjustFlag[s]) return 4;
    if (mTestModeFlag[s]) return 3;
    if (mErrorFlag[s]) return 2;
    if (mDoorFlag[s]) return 1;
    return 0;
}

// mPhaseStart marks the time up to which everything is accounted for, whether for the phase or for
// a stop. Example for kind 7: entered at 100, stopped at 110 (10 set aside), last stopped frame at
// 130, left at 150. The phase gets 10 + 20 = 30 seconds and the stop's slot the 20 between.
void cQdUnitGameManager::updatePhaseTimes() {
    KxTime t;
    t.setNow();
    const int64_t now = t.value;
    QdGameLogData* log = getGameLog();
    for (uint32_t s = 0; s < N; ++s) {
        // 1. Stop states.
        if (!mStopActive[s]) {
            const int32_t top = highestStopFlag(s);
            if (top != 0 && top != mStopStatePrev[s]) {
                mStopState[s] = top;
                mStopActive[s] = true;
                // The phase's running time is kept apart from the stop time; a
                // clock set back adds nothing.
                if (now > mPhaseStart[s]) mPhaseAccum[s] += now - mPhaseStart[s];
                mPhaseStart[s] = now;
            }
        } else {
            // The stop ends when the flag of last frame's state drops, but the check below can
            // start another at once: if the error goes while the door flag is set, state 2 becomes
            // 1 within the same frame.
            if (!stopFlagSet(s, mStopStatePrev[s])) {
                mStopState[s] = 0;
                mStopActive[s] = false;
            }
            const int32_t top = highestStopFlag(s);
            if (top != 0 && top != mStopStatePrev[s]) {
                mStopState[s] = top;
                mStopActive[s] = true;
            }
        }
        // 2. Phase change.
        if (mPhaseKind[s] != mPhaseKindTimed[s]) {
            if (mPhaseKindTimed[s] != 0 && now > mPhaseStart[s]) {
                if (!mStopActive[s]) mPhaseAccum[s] += now - mPhaseStart[s];
                const int32_t slot = QdGameLogData::slotOfPhase(mPhaseKindTimed[s]);
                if (log && slot >= 0) log->addTime(s, uint32_t(slot), mPhaseAccum[s]);
            }
            mPhaseKindTimed[s] = mPhaseKind[s];
            // During a stop mPhaseStart measures the stop, so it must stay; moving it here would
            // lose the stop time that step 3 is about to book.
            if (!mStopActive[s]) mPhaseStart[s] = now;
            mPhaseAccum[s] = 0;
        }
        // 3. Running time.
        if (now > mPhaseStart[s]) {
            const int32_t k = mPhaseKindTimed[s];
            // Kinds 5, 6 and 8 are booked as they run, so their totals are current. Other kinds
            // wait in step 2 for the phase to change.
            if (!mStopActive[s] && (k == 5 || k == 6 || k == 8)) {
                mPhaseAccum[s] += now - mPhaseStart[s];
                const int32_t slot = QdGameLogData::slotOfPhase(k);
                if (log && slot >= 0) log->addTime(s, uint32_t(slot), mPhaseAccum[s]);
                mPhaseStart[s] = now;
                mPhaseAccum[s] = 0;
            } else if (mStopActive[s]) {
                int32_t slot = -1;
                // Last frame's state is used because the span being booked passed under it, even
                // if step 1 has just chosen another.
                switch (mStopStatePrev[s]) {
                case 1:
                case 4: slot = QdGameLogData::TIME_OTHER; break;
                case 2: slot = QdGameLogData::TIME_ERROR; break;
                case 3: slot = QdGameLogData::TIME_TEST; break;
                default: break;
                }
                if (log && slot >= 0) log->addTime(s, uint32_t(slot), now - mPhaseStart[s]);
                mPhaseStart[s] = now;
            }
        }
        // 4.
        if (mStopState[s] != mStopStatePrev[s]) mStopStatePrev[s] = mStopState[s];
    }
}
