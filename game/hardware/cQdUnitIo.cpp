/*
 * Turns each station's status words into a block of 0/1 input bytes every frame, and writes
 * hopper, selector and lamp orders into the same node records. The serial unit that start creates
 * owns those records, and both directions go through it; while it is null, decoding is skipped and
 * orders reach no board. Stations count from 0 and nodes from 1, so record accesses add one. Lamp
 * values are also kept in this unit, so that they can be saved, cleared and put back around test
 * mode.
 */
#include "game/hardware/cQdUnitIo.h"

#include "engine/app/sUnit.h"
#include "game/hardware/QdHwProperty.h"
#include "game/hardware/cQdUnitBackup.h"
#include "game/hardware/cQdUnitQuorv2IO.h"

KX_IMPLEMENT_CLASS(cQdIoData, KxObject)
KX_IMPLEMENT_CLASS(cQdUnitIo, cUnit)

namespace {

// The first byte of an input's three in the station block, and the status bit that feeds all
// three.
struct Triple {
    uint32_t byte;
    uint32_t bit;
};
// {UP, 3} fills bytes 0, 1 and 2 from bit 3 of the press, level and release words. SATELLITE and
// DOOR have one byte each, so decodeInputs sets them apart from this table.
constexpr Triple kTriples[] = {
    {QdStationInputs::UP, 3},        {QdStationInputs::DOWN, 2},     {QdStationInputs::LEFT, 0},
    {QdStationInputs::RIGHT, 1},     {QdStationInputs::BUTTON_A, 4}, {QdStationInputs::BUTTON_B, 5},
    {QdStationInputs::PAYOUT, 6},    {QdStationInputs::TEST, 11},    {QdStationInputs::ADVANCE, 12},
    {QdStationInputs::CANCEL, 13},
};

uint8_t bitOf(uint32_t word, uint32_t bit) { return static_cast<uint8_t>((word >> bit) & 1); }

// Not owned, and null until setCurrent is called, so readers have to test it.
const QdStationQuery* gStations = nullptr;

} // namespace

const QdStationQuery* QdStationQuery::current() { return gStations; }
void QdStationQuery::setCurrent(const QdStationQuery* query) { gStations = query; }

void cQdIoData::createPropertyList(KxPropertyList* list) {
    qdhw::addGroup(list, "メカ使用");
    qdhw::endGroup(list);
}

cQdUnitIo::cQdUnitIo() {
    mpData = new cQdIoData;
    setBits(FLAG_FIX, true);
    setBits(FLAG_DRAW | FLAG_VIEW_MASK, false);
}

// The serial unit goes with the I/O unit, so that the board's port closes
// with it; one the unit manager no longer holds is not touched.
cQdUnitIo::~cQdUnitIo() {
    delete mpData;
    sUnit* manager = IUnit();
    if (mpSerial && manager) {
        // mpSerial is only compared, not followed, until the line proves it still holds that unit.
        const sUnit::MoveLine* line = manager->getMoveLine(kSerialLine);
        for (cUnit* u = line ? line->getFirst() : nullptr; u; u = u->getNextUnit()) {
            if (u != mpSerial) continue;
            // Taken off the line before it is deleted. The loop must end here, because its step
            // would read the next unit from freed memory.
            manager->removeUnit(u);
            delete u;
            break;
        }
    }
    mpSerial = nullptr;
}

void cQdUnitIo::createPropertyList(KxPropertyList* list) {
    cUnit::createPropertyList(list);
    if (mpData) mpData->createPropertyList(list);
}

// On line 0 the board's reply is read and applied before this unit, on
// line 1, decodes the inputs of the same frame.
void cQdUnitIo::start() {
    if (mpSerial) return;
    mpSerial = new cQdUnitQuorv2IO;
    sUnit* manager = IUnit();
    // A serial unit that no line runs is dropped, and the other methods then take the null pointer
    // as having no board.
    if (mpSerial && (!manager || !manager->addUnit(kSerialLine, mpSerial, nullptr))) {
        delete mpSerial;
        mpSerial = nullptr;
    }
    passResumedRuns();
}

// Works before or after start: without a serial unit the counts stay in the arrays, and start
// passes them on.
void cQdUnitIo::resumeHopperRuns() {
    cQdUnitBackup::peekKeptHopperRuns(mResumeCount, mResumeBooked);
    passResumedRuns();
}

void cQdUnitIo::passResumedRuns() {
    if (!mpSerial) return;
    for (uint32_t s = 0; s < kStationCount; ++s) {
        if (mResumeCount[s] > 0) mpSerial->resumeHopperRun(s + 1, mResumeCount[s], mResumeBooked[s]);
        // Cleared once handed over, so a later call does not ask for the same run again.
        mResumeCount[s] = mResumeBooked[s] = 0;
    }
}

void cQdUnitIo::move() { decodeInputs(); }

void cQdUnitIo::decodeInputs() {
    if (!mpSerial) return;
    for (uint32_t s = 0; s < kStationCount; ++s) {
        const QdIoStationRecord& r = mpSerial->mNode[s + 1];
        uint8_t* b = mInput[s].mByte;
        // The level bits are 0 while an input is on. With bit 3 of mLevel clear, held has bit 3
        // set and UP's level byte becomes 1.
        const uint32_t held = ~r.mLevel;
        for (const Triple& t : kTriples) {
            b[t.byte + QdStationInputs::EDGE] = bitOf(r.mPressEdge, t.bit);
            b[t.byte + QdStationInputs::LEVEL] = bitOf(held, t.bit);
            b[t.byte + QdStationInputs::RELEASE] = bitOf(r.mReleaseEdge, t.bit);
            // A press shorter than one poll still reads as held in the frame of its edge.
            if (t.byte >= QdStationInputs::BUTTON_A && b[t.byte + QdStationInputs::EDGE])
                b[t.byte + QdStationInputs::LEVEL] = 1;
        }
        // Taken from the raw level, unlike the door below, so 1 here means the bit itself is set.
        b[QdStationInputs::SATELLITE] = bitOf(r.mLevel, 10);
        b[QdStationInputs::DOOR] = bitOf(held, 9);
    }
}

// Reading empties the count, so each medal is handed out once and a second caller in the same
// frame gets 0.
int32_t cQdUnitIo::takeInsertedMedals(uint32_t s) {
    if (s >= kStationCount || !mpSerial) return 0;
    QdIoStationRecord& r = mpSerial->mNode[s + 1];
    const int32_t n = r.mInserted;
    r.mInserted = 0;
    return n;
}

// A count of zero or less is a stop. True means only that the station number is valid, not that a
// board took the order.
bool cQdUnitIo::requestPayout(uint32_t s, bool clear, int32_t count) {
    if (s >= kStationCount) return false;
    if (count <= 0) return stopHopper(s, clear);
    if (mpSerial) mpSerial->setHopperPayout(s + 1, count, clear);
    return true;
}

bool cQdUnitIo::stopHopper(uint32_t s, bool clear) {
    if (s >= kStationCount) return false;
    if (!mpSerial) return true;
    QdIoStationRecord& r = mpSerial->mNode[s + 1];
    // Cleared even when the hopper is absent; the 'S' command goes only to one that is present and
    // armed.
    r.mPayoutRemaining = 0;
    QdIoDeviceBlock& h = r.mDevice[QD_IO_HOPPER];
    if (!h.mAbsent) {
        h.mClearRequest = clear ? 1 : 0;
        if (h.mArmed) h.mCommand = 'S';
    }
    return true;
}

// After a stop the remaining count is 0 at once, but the hopper still reads busy while its last
// reply state is 'R' or the serial unit keeps a run.
bool cQdUnitIo::isHopperBusy(uint32_t s) const {
    if (s >= kStationCount || !mpSerial) return false;
    const QdIoStationRecord& r = mpSerial->mNode[s + 1];
    return r.mPayoutRemaining != 0 || r.mDevice[QD_IO_HOPPER].mReplyState == 'R' || mpSerial->isHopperKept(s + 1);
}

bool cQdUnitIo::setSelector(uint32_t s, bool accept, bool clear) {
    if (s >= kStationCount) return false;
    if (!mpSerial) return true;
    QdIoDeviceBlock& c = mpSerial->mNode[s + 1].mDevice[QD_IO_SELECTOR];
    if (!c.mAbsent) {
        c.mClearRequest = clear ? 1 : 0;
        if (c.mArmed) c.mCommand = accept ? 'R' : 'S';
    }
    return true;
}

// Judged by the device's reply, not by the command setSelector wrote, so the answer can lag behind
// the order.
bool cQdUnitIo::isSelectorAccepting(uint32_t s) const {
    if (s >= kStationCount || !mpSerial) return false;
    return mpSerial->mNode[s + 1].mDevice[QD_IO_SELECTOR].mReplyState == 'R';
}

bool cQdUnitIo::setLamp(uint32_t s, uint32_t lamp, int32_t value) {
    if (s >= kStationCount) return false;
    if (mpSerial) {
        QdIoStationRecord& r = mpSerial->mNode[s + 1];
        r.mLamp[lamp] = value;
        QdIoDeviceBlock& o = r.mDevice[QD_IO_LAMP];
        if (!o.mAbsent) {
            o.mClearRequest = 0;
            if (o.mArmed) o.mCommand = 'R';
        }
    }
    // Kept even without a serial unit or with an absent lamp device; saveAndClearLamps reads its
    // values from here.
    mLamp[lamp][s] = value;
    return true;
}

bool cQdUnitIo::setStartLamp(uint32_t s, int32_t value) { return setLamp(s, LAMP_START, value); }
bool cQdUnitIo::setBetLamp(uint32_t s, int32_t value) { return setLamp(s, LAMP_BET, value); }
bool cQdUnitIo::setPayoutLamp(uint32_t s, int32_t value) { return setLamp(s, LAMP_PAYOUT, value); }

// Saved once per test-mode entry: a second call would save the cleared lamps.
bool cQdUnitIo::saveAndClearLamps(uint32_t s) {
    if (s >= kStationCount) return false;
    if (mLampsSaved[s]) return true;
    // setLamp overwrites mLamp, so the values are copied before the lamps are cleared.
    for (uint32_t k = 0; k < LAMP_COUNT; ++k) mSavedLamp[k][s] = mLamp[k][s];
    for (uint32_t k = 0; k < LAMP_COUNT; ++k) setLamp(s, k, 0);
    mLampsSaved[s] = 1;
    return true;
}

bool cQdUnitIo::restoreLamps(uint32_t s) {
    if (s >= kStationCount) return false;
    // With nothing saved the lamps are left alone; otherwise the zeros in mSavedLamp would turn
    // them off.
    if (!mLampsSaved[s]) return true;
    for (uint32_t k = 0; k < LAMP_COUNT; ++k) setLamp(s, k, mSavedLamp[k][s]);
    for (uint32_t k = 0; k < LAMP_COUNT; ++k) mSavedLamp[k][s] = 0;
    mLampsSaved[s] = 0;
    return true;
}

uint8_t cQdUnitIo::testByte(uint32_t s, uint32_t byte) const {
    const QdStationQuery* sys = QdStationQuery::current();
    if (!sys || s >= kStationCount) return 0;
    // A station with a satellite manager gives its test inputs only while its test runs; one
    // without gives them at any time.
    if (sys->hasSatelliteManager(s) && !sys->isStationTestRunning(s)) return 0;
    return mInput[s].mByte[byte];
}

uint8_t cQdUnitIo::getAdvanceTrigger(uint32_t s) const {
    if (s >= kStationCount) return 0;
    const QdStationQuery* sys = QdStationQuery::current();
    // The reverse of testByte: a running test or a blocking error hides the switch, and without a
    // query object it is still read.
    if (sys && (sys->isStationTestRunning(s) || sys->isStationErrorBlocking(s))) return 0;
    return mInput[s].mByte[QdStationInputs::ADVANCE];
}
