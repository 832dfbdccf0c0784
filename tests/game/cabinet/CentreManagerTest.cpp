// The centre manager: the registration tables gathered from the stations'
// queues, takes, promotion, requeue and the forced party entry; the tower
// lamp table; the counters and the link error with the board; the clock
// check; the daily roll-over; and images with random queues.
#include "CabinetRig.h"

#include "game/cabinet/cQdUnitError.h"
#include "game/shell/cHvtUnitMessageLog.h"
#include "tests/support/CardFolder.h"
#include "tests/support/FsTestUtil.h"

#include <cmath>
#include <ctime>
#include <random>

namespace {

using cabrig::Cabinet;
using CM = cQdUnitCenterManager;

// Local dates in a zone east of UTC, so that a local midnight is not a UTC one.
struct JapanTime {
    // POSIX counts the offset in TZ westwards, so "JST-9" is nine hours ahead of UTC. Members are
    // initialised before the constructor body, so the variable is already set when tzset() reads
    // it.
    fstest::ScopedEnv tz{"TZ", "JST-9"};
    JapanTime() { tzset(); }
    ~JapanTime() { tzset(); }
    // Takes a full year and a month from 1 to 12 and converts them to the tm convention: 2026 and
    // 3 become 126 and 2. Seconds stay 0 from the value initialisation. The result is right only
    // while a JapanTime is alive, because the conversion uses the current zone.
    static int64_t at(int y, int mo, int d, int h, int mi) {
        plat::LocalTime lt{};
        lt.year = y - 1900;
        lt.month = mo - 1;
        lt.day = d;
        lt.hour = h;
        lt.minute = mi;
        lt.isDst = 0;
        return plat::fromLocalTime(lt);
    }
};

// A wall clock that reads the given time until advanced.
struct WallAt {
    plat::ManualClock clock;
    // Declared after clock, so it is destroyed first and the global clock never points at a dead
    // ManualClock.
    plat::ScopedClock use{&clock};
    explicit WallAt(int64_t t) : clock(1000000000ull, t) {}
};

// A message log without a file: its records stay pending, where the test counts them.
cHvtUnitMessageLog* attachLog(cQdSysSystem& sys) {
    sys.mpMessageLog = new cHvtUnitMessageLog();
    return sys.mpMessageLog;
}

// Records stay in the pending list after an error is cancelled, so this count only grows during a
// test, and a second raise shows as 2. Each match must also be of the centre kind and carry no
// text.
uint32_t countRecords(const cHvtUnitMessageLog& log, uint32_t code, uint32_t subCode) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < log.mPendingRecords.getLength(); ++i) {
        const auto* r = static_cast<const cHvtUnitMessageLog::LogRecord*>(log.mPendingRecords.getElement(i));
        if (r->mCode == code && r->mSubCode == subCode) {
            EXPECT_EQ(r->mKind, cHvtUnitMessageLog::kKindCentre);
            EXPECT_EQ(r->mText[0], 0);
            ++n;
        }
    }
    return n;
}

// Counts what the error unit lists at this moment. Unlike the log count it falls back to 0 on a
// cancel, so the tests use the two together to tell "still shown" from "raised again".
uint32_t countListed(const cQdUnitErrorCenter& e, uint32_t code, uint32_t subCode) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < e.getErrorCount(); ++i)
        if (e.getError(i)->mCode == code && e.getError(i)->mSubCode == subCode) ++n;
    return n;
}

// The zone is declared before the cabinet, so the cabinet is built, and runs its first start, in
// Japan time.
struct CentreNoBoard : testing::Test {
    JapanTime zone;
    Cabinet cab{false};
    CM& cm() { return *cab.sys->mpCenterManager; }
    cQdCenterData& c() { return cab.centreData(); }
    QdJpQueue& jq(uint32_t s) { return cab.sat().mJpQueue[s]; }
    QdPartyQueue& pq(uint32_t s) { return cab.sat().mPartyQueue[s]; }
    void SetUp() override {
        // Doors closed: a station with its door open is blocked from play.
        cab.frame();
        // The first sync only arms the centre manager, and the second frame is the first one that
        // gathers. With both done, the tests start from a manager already at work.
        cab.frame();
        emptyQueues();
    }
    // Clears the stations' queues and then gathers, because the centre's tables are filled from
    // the queues and would otherwise keep the last test step's entries. A free party slot is -1,
    // since 0 is a real position.
    void emptyQueues() {
        for (uint32_t s = 0; s < 4; ++s) {
            jq(s).count = 0;
            for (QdJpRegistration& e : jq(s).entry) e = cQdUnitSatelliteManager::emptyJpRegistration();
            pq(s).count = 0;
            for (int8_t& w : pq(s).wait) w = -1;
        }
        cm().gatherJpRegistrations();
        cm().gatherPartyRegistrations();
    }
    // Appends a JP registration with the global position and a kind that names it.
    void addJp(uint32_t s, int pos, int32_t kind = 0) {
        QdJpRegistration e = cQdUnitSatelliteManager::emptyJpRegistration();
        // The position is stored in an unsigned byte but means a signed one: -1 is kept as 255 and
        // reads back as -1 through int8_t.
        e.wait = uint8_t(pos);
        e.kind = kind;
        // The payload is derived from the position, so an entry found in a table can be traced to
        // its source: position 2 carries result 102, action 202 and bonus 2.
        e.result = 100 + pos;
        e.action = 200 + pos;
        e.bonus[6] = pos;
        // The append has no bounds check. A station's JP queue has room for four registrations,
        // and the callers must keep within that.
        jq(s).entry[jq(s).count++] = e;
    }
    void addParty(uint32_t s, int pos) { pq(s).wait[pq(s).count++] = int8_t(pos); }
    // Lists the positions in queue order, not sorted, so a comparison also checks where in its
    // station's queue an entry was put.
    std::vector<int> jpPositions(uint32_t s) {
        std::vector<int> v;
        for (int i = 0; i < jq(s).count; ++i) v.push_back(int8_t(jq(s).entry[i].wait));
        return v;
    }
    // Test mode stands in for any reason a station cannot play; promotion passes over such a
    // station, and the forced party timer is reset for it.
    void block(uint32_t s, bool on) { cab.mgr(s).mTestUnit->mTestActive = on; }
};

// ---- tables ----

TEST_F(CentreNoBoard, GatheringPlacesEachRegistrationAtItsGlobalPosition) {
    addJp(1, 1, 1);
    addJp(3, 0, 0);
    addJp(3, 2, 1);
    cm().gatherJpRegistrations();
    EXPECT_EQ(c().mJpCount, 3);
    EXPECT_EQ(c().mJpTotal, 3);
    // Stations 1 and 3 hold positions 1 and {0, 2}, so the table reads 3, 1, 3 whatever the order
    // of the queues. The fourth value, 4, is one past the last station and marks an empty entry.
    const int32_t stations[] = {3, 1, 3, 4};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(c().mJpEntries[i].station, stations[i]) << i;
    EXPECT_EQ(c().mJpEntries[1].kind, 1);
    EXPECT_EQ(c().mJpEntries[2].result, 102);
    EXPECT_EQ(c().mJpEntries[2].action, 202);
    EXPECT_EQ(c().mJpEntries[2].bonusResults[6], 2);
    EXPECT_EQ(c().mJpEntries[3].bonusResults[0], 2);   // empty entries keep bonus results 2

    EXPECT_EQ(cm().countStationJpEntries(3), 2);
    EXPECT_EQ(cm().countStationJpEntries(0), 0);
    // "None" and "first entry at position 0" read the same.
    EXPECT_EQ(cm().findStationJpEntry(0, 1), 0);
    EXPECT_EQ(cm().findStationJpEntry(3, 1), 0);
    // The second argument counts the station's entries from 1, and the result is a global
    // position: station 3's second entry is at position 2.
    EXPECT_EQ(cm().findStationJpEntry(3, 2), 2);
    EXPECT_EQ(cm().findStationJpEntry(1, 1), 1);
    EXPECT_EQ(cm().findStationJpEntry(1, 2), 0);
    EXPECT_EQ(cm().getStationJpEntryKind(3, 2), 1);
    // Station 0 has no entry, yet the answer 0 is also the kind of the real entry at position 0. A
    // caller that must tell them apart needs countStationJpEntries first.
    EXPECT_EQ(cm().getStationJpEntryKind(0, 1), 0);
    EXPECT_EQ(cm().getFirstJpStation(), 3);
    EXPECT_EQ(cm().getJpEntryCount(), 3);
}

TEST_F(CentreNoBoard, PositionsOutsideTheTablesAreSkippedUncounted) {
    struct Case {
        int pos;
        bool kept;
    } jp[] = {{-1, false}, {16, false}, {127, false}, {-128, false}, {15, true}, {0, true}};
    uint32_t s = 0;
    for (const Case& k : jp) {
        // A queue holds four, so the four unusable positions fill station 0 and the two usable
        // ones, 15 and 0, go to station 1. That is why station 1 is expected in both table entries
        // below.
        if (jq(s).count == 4) ++s;
        addJp(s, k.pos, 1);
    }
    cm().gatherJpRegistrations();
    EXPECT_EQ(c().mJpCount, 2);
    EXPECT_EQ(c().mJpEntries[15].station, 1);
    EXPECT_EQ(c().mJpEntries[0].station, 1);

    // The party table has 20 positions, 0 to 19. Of these five only 19 and 0 fit, which gives the
    // count of 2; the JP table ends at 15.
    const int party[] = {-1, 20, 100, 19, 0};
    for (int p : party) addParty(2, p);
    cm().gatherPartyRegistrations();
    EXPECT_EQ(c().mPartyCount, 2);
    EXPECT_EQ(c().mPartyEntries[19], 2);
    EXPECT_EQ(c().mPartyEntries[0], 2);
    for (int i = 1; i < 19; ++i) EXPECT_EQ(c().mPartyEntries[i], 4) << i;

    // Stored counts beyond the queues read only the queues.
    jq(0).count = 100;
    // A negative count reads as an empty queue. Station 2 still supplies its two usable entries,
    // so the party count stays 2.
    pq(0).count = -3;
    cm().gatherJpRegistrations();
    cm().gatherPartyRegistrations();
    EXPECT_LE(c().mJpCount, 16);
    EXPECT_EQ(c().mPartyCount, 2);
}

TEST_F(CentreNoBoard, TheFirstEntryQueriesRepairWhatTheyCannotUse) {
    c().mJpEntries[0].station = 7;
    c().mJpEntries[0].kind = 5;
    EXPECT_EQ(cm().getFirstJpStation(), 0);
    // The query writes its repair back into the table, so later readers see station 0 as well and
    // not the 7.
    EXPECT_EQ(c().mJpEntries[0].station, 0);
    EXPECT_EQ(cm().getFirstJpKind(), 0);
    EXPECT_EQ(c().mJpEntries[0].kind, 0);
    // The count is cut to the table size of 16 and the cut value is stored, which keeps any later
    // loop over the count inside the table.
    c().mJpCount = 40;
    EXPECT_EQ(cm().getJpEntryCount(), 16);
    EXPECT_EQ(c().mJpCount, 16);
}

TEST_F(CentreNoBoard, AJpTakeIsTrueOnlyWhenEveryStationHeldOne) {
    addJp(0, 0);
    addJp(0, 1);
    cm().gatherJpRegistrations();
    // The take removes the entry at position 0 and moves the others one place up, whatever it
    // returns. False here only says that stations 1 to 3 had no registration.
    EXPECT_FALSE(cm().takeJpEntries());
    EXPECT_EQ(jpPositions(0), std::vector<int>{0});   // the due one gone, the other moved up
    EXPECT_EQ(c().mJpTotal, 1);

    emptyQueues();
    for (uint32_t s = 0; s < 4; ++s) addJp(s, int(s));
    cm().gatherJpRegistrations();
    // What counts is what each station held before the take: station 0 loses its only entry here
    // and the result is still true. The others move from 1, 2, 3 to 0, 1, 2, and the total goes
    // from 4 to 3.
    EXPECT_TRUE(cm().takeJpEntries());
    EXPECT_EQ(jq(0).count, 0);
    for (uint32_t s = 1; s < 4; ++s) EXPECT_EQ(jpPositions(s), std::vector<int>{int(s) - 1}) << s;
    EXPECT_EQ(c().mJpTotal, 3);
    // Gathering rebuilds the table from the shifted queues, which puts station 1 at the front.
    cm().gatherJpRegistrations();
    EXPECT_EQ(c().mJpEntries[0].station, 1);
}

TEST_F(CentreNoBoard, AFullPartyListCopiesTheJpCountOnceUntilAPartyTake) {
    addJp(0, 0);
    addJp(2, 1);
    // Seven parties make the list full. They are dealt round the stations as 0, 1, 2, 3, 0, 1, 2.
    for (int p = 0; p < 7; ++p) addParty(uint32_t(p % 4), p);
    cm().gatherJpRegistrations();
    // Comes after the JP gather because, on the list becoming full, it copies the JP count that
    // gather has just set: 2 here.
    cm().gatherPartyRegistrations();
    EXPECT_TRUE(c().mPartyFullLatch);
    EXPECT_EQ(cab.centre().mJpEventsBeforeParty, 2);
    addJp(1, 2);
    cm().gatherJpRegistrations();
    cm().gatherPartyRegistrations();
    EXPECT_EQ(cab.centre().mJpEventsBeforeParty, 2);   // latched
    // Takes the party at position 0, which leaves six and opens the latch. Positions 1 to 6 become
    // 0 to 5, so position 6 is free for the next registration.
    EXPECT_TRUE(cm().takePartyEntries());
    EXPECT_FALSE(c().mPartyFullLatch);
    EXPECT_EQ(c().mPartyTotal, 6);
    addParty(3, 6);
    cm().gatherPartyRegistrations();
    EXPECT_EQ(c().mPartyCount, 7);
    // The list is full for the second time, so the count is copied afresh and now includes the JP
    // that was registered while the latch was closed.
    EXPECT_EQ(cab.centre().mJpEventsBeforeParty, 3);
}

TEST_F(CentreNoBoard, PromotionMovesTheFirstFreeStationToTheFront) {
    addJp(0, 0);
    addJp(1, 1);
    addJp(2, 2);
    addJp(0, 3);
    addJp(3, 4);
    cm().gatherJpRegistrations();
    // True means that the front station could already play and the queues were left alone.
    EXPECT_TRUE(cm().promoteJpEntry());   // the first station can play
    EXPECT_EQ(jpPositions(0), (std::vector<int>{0, 3}));

    // Every other station blocked too: nothing changes.
    for (uint32_t s = 0; s < 4; ++s) block(s, true);
    EXPECT_FALSE(cm().promoteJpEntry());
    EXPECT_EQ(jpPositions(0), (std::vector<int>{0, 3}));
    EXPECT_EQ(jpPositions(1), std::vector<int>{1});
    EXPECT_EQ(jpPositions(2), std::vector<int>{2});
    EXPECT_EQ(jpPositions(3), std::vector<int>{4});

    // Station 3 (number 2) is free: it takes position 0, those before it move back.
    block(2, false);
    // False although an entry was moved: the result speaks of the front station as it was found.
    // Station 2 goes from 2 to 0, stations 0 and 1 from 0 and 1 to 1 and 2, and positions 3 and 4,
    // behind the gap, do not change.
    EXPECT_FALSE(cm().promoteJpEntry());
    EXPECT_EQ(jpPositions(2), std::vector<int>{0});
    EXPECT_EQ(jpPositions(0), (std::vector<int>{1, 3}));
    EXPECT_EQ(jpPositions(1), std::vector<int>{2});
    EXPECT_EQ(jpPositions(3), std::vector<int>{4});
    cm().gatherJpRegistrations();
    EXPECT_EQ(c().mJpCount, 5);
    EXPECT_EQ(c().mJpEntries[0].station, 2);
    EXPECT_EQ(c().mJpEntries[1].station, 0);
    EXPECT_EQ(c().mJpEntries[2].station, 1);

    emptyQueues();
    EXPECT_FALSE(cm().promoteJpEntry());   // nothing registered
}

TEST_F(CentreNoBoard, ARunningJpGoesBackToTheFrontOfItsStation) {
    // The requeued registration is rebuilt from this backed-up record of the running JP: slot 0
    // returns as the kind, slot 2 as the result, slot 3 as the action, and the bonus values one
    // for one.
    cQdBackupDataCenter& cr = cab.centre();
    cr.mRunningJp[0] = 1;
    cr.mRunningJp[1] = 1;
    cr.mRunningJp[2] = 3;
    cr.mRunningJp[3] = 4;
    for (int b = 0; b < 7; ++b) cr.mRunningJpBonus[b] = b;

    // With registrations waiting: the others move back, a full queue stays.
    addJp(0, 0);
    // Four entries fill station 2's queue, which sets up the case where a station's positions are
    // not moved back.
    for (int p = 1; p <= 4; ++p) addJp(2, p);
    addJp(1, 5);
    cm().gatherJpRegistrations();
    // Position 0 is made free for station 1: station 0 moves from 0 to 1 and station 1's own entry
    // from 5 to 6, with the requeued one placed before it.
    cm().requeueJpAtFront(1, 11, -12);
    EXPECT_EQ(jpPositions(0), std::vector<int>{1});
    EXPECT_EQ(jpPositions(2), (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(jpPositions(1), (std::vector<int>{0, 6}));
    const QdJpRegistration& e = jq(1).entry[0];
    EXPECT_EQ(e.kind, 1);
    // The roulette flag depends on which method is called, not on the stored record: 0 here, and 1
    // after requeueJpAtFrontRoulette with the same record.
    EXPECT_EQ(e.roulette, 0);
    EXPECT_EQ(e.result, 3);
    EXPECT_EQ(e.action, 4);
    EXPECT_EQ(e.bonus[5], 5);
    int32_t pair[2];
    // The two arguments lie as consecutive 32-bit values at the start of the station's game
    // record. Copying the bytes avoids reading the buffer through a pointer of another type.
    std::memcpy(pair, cab.sat().mJpGameRecord[1], 8);
    EXPECT_EQ(pair[0], 11);
    EXPECT_EQ(pair[1], -12);

    // With none waiting: registered at the running total.
    emptyQueues();
    // With no registration waiting the new one takes the running total as its position, so the
    // total must be 0 for it to land at the front; it then rises to 1.
    c().mJpTotal = 0;
    cm().requeueJpAtFrontRoulette(3, 0x1122334455667788ll, -2, 77);
    EXPECT_EQ(jpPositions(3), std::vector<int>{0});
    EXPECT_EQ(jq(3).entry[0].roulette, 1);
    EXPECT_EQ(c().mJpTotal, 1);
    int64_t v[2];
    int32_t v3;
    // The roulette variant uses 20 bytes of the record: two 64-bit values and, at offset 16, one
    // of 32 bits.
    std::memcpy(v, cab.sat().mJpGameRecord[3], 16);
    std::memcpy(&v3, cab.sat().mJpGameRecord[3] + 16, 4);
    EXPECT_EQ(v[0], 0x1122334455667788ll);
    EXPECT_EQ(v[1], -2);
    EXPECT_EQ(v3, 77);

    cm().requeueJpAtFront(9, 1, 2);   // no such station: nothing
    EXPECT_EQ(jq(3).count, 1);
}

// Seven parties are added at once, also on top of a partly filled list: 5 become 12. With seven
// already waiting nothing is added, and stations 0 and 1 have no such entry. Kind -1 in a case
// means that the stored party kind is not checked.
TEST_F(CentreNoBoard, HoldingAdvanceAtStationThreeOrFourForFourSecondsAddsAParty) {
    struct Case {
        uint32_t station;
        int before;
        int added;
        int32_t kind;
    } cases[] = {{2, 5, 7, 1}, {3, 0, 7, 0}, {2, 7, 0, -1}, {0, 0, 0, -1}, {1, 0, 0, -1}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.station);
        emptyQueues();
        for (int p = 0; p < k.before; ++p) ASSERT_TRUE(cab.mgr(uint32_t(p) % 4).registerParty());
        cm().gatherPartyRegistrations();
        // Preset to a value that no case expects, so a matching kind below proves that the forced
        // entry wrote it.
        cab.centre().mPartyKind = -1;
        QdStationInputs& in = cab.sys->mpIo->mInput[k.station];
        in.mByte[QdStationInputs::ADVANCE + 1] = 1;
        // 4.0 s of 1/30 s frames; the sum of the float steps may fall a hair short.
        for (int f = 0; f < 119; ++f) cm().checkForcedPartyEntry();
        EXPECT_EQ(c().mPartyTotal, k.before);
        for (int f = 0; f < 2; ++f) cm().checkForcedPartyEntry();
        EXPECT_EQ(c().mPartyTotal, k.before + k.added);
        if (k.kind >= 0) { EXPECT_EQ(cab.centre().mPartyKind, k.kind); }
        // The timer must have started again, or a button still held would add another seven
        // parties on the next frame. One step of 0.033 s may already be in it, hence the limit of
        // 0.1.
        for (float t : c().mForcedPartyTimer) EXPECT_LT(t, 0.1f);
        in.mByte[QdStationInputs::ADVANCE + 1] = 0;
    }
    // Released or in test mode the timer starts again.
    cab.sys->mpIo->mInput[2].mByte[QdStationInputs::ADVANCE + 1] = 1;
    // 60 frames are 2.0 s, and the bound of 1.9 leaves room for rounding. The timer must be well
    // above zero here for the reset below to show.
    for (int f = 0; f < 60; ++f) cm().checkForcedPartyEntry();
    EXPECT_GT(c().mForcedPartyTimer[2], 1.9f);
    block(2, true);
    cm().checkForcedPartyEntry();
    EXPECT_EQ(c().mForcedPartyTimer[2], 0.0f);
}

TEST_F(CentreNoBoard, GatheringStartsOnTheSecondFrameAfterTheStart) {
    // A new start brings back the arming step, so the first frame leaves the registration
    // ungathered and only the second one counts it.
    cab.sys->mpCenterManager->start();
    addJp(0, 0);
    cab.frame();
    EXPECT_EQ(c().mJpCount, 0);
    cab.frame();
    EXPECT_EQ(c().mJpCount, 1);
}

// ---- tower lamp ----

TEST_F(CentreNoBoard, TheTowerLampFollowsTheMostUrgentStation) {
    // In these cases the larger request wins: 9 over 8, 5 over 2, 4 over 3. The exception is 0,
    // which outweighs three 9s. For requests 2 to 5 the two lamps get different patterns, such as
    // 33 and 32 for request 4; for the others both get the same.
    struct Case {
        int32_t req[4];
        int32_t node1, node2;
    } cases[] = {
        {{0, 9, 9, 9}, 0, 0},  {{2, 5, 1, 1}, 39, 38}, {{1, 1, 1, 1}, 16, 16}, {{9, 1, 8, 1}, 19, 19},
        {{8, 1, 1, 1}, 40, 40}, {{7, 1, 1, 1}, 20, 20}, {{6, 1, 1, 1}, 17, 17}, {{4, 3, 1, 1}, 33, 32},
        {{3, 1, 1, 1}, 37, 36}, {{2, 2, 2, 1}, 35, 34},
    };
    for (const Case& k : cases) {
        for (uint32_t s = 0; s < 4; ++s) cab.data(s).mTowerLampRequest = k.req[s];
        cab.frame();
        EXPECT_EQ(cab.node(0).mTowerLamp, k.node1) << k.req[0] << k.req[1];
        EXPECT_EQ(cab.node(1).mTowerLamp, k.node2) << k.req[0] << k.req[1];
    }
    // Requests outside 1-9 leave the patterns as they are.
    for (uint32_t s = 0; s < 4; ++s) cab.data(s).mTowerLampRequest = 12;
    cab.frame();
    // 35 is what the last case above, {2, 2, 2, 1}, left on the first lamp.
    EXPECT_EQ(cab.node(0).mTowerLamp, 35);
}

TEST_F(CentreNoBoard, TheLampTestHoldsTheLampOffUntilItEnds) {
    for (uint32_t s = 0; s < 4; ++s) cab.data(s).mTowerLampRequest = 9;
    QdIoDeviceBlock& dev = cab.node(0).mDevice[QD_IO_TOWER];
    dev.mArmed = 1;
    dev.mClearRequest = 1;
    dev.mCommand = 'S';
    cab.frame();
    EXPECT_EQ(cab.node(0).mTowerLamp, 19);
    // Sending a pattern to a lamp that is present turns its command from 'S' to 'R' and drops a
    // clear request still waiting.
    EXPECT_EQ(dev.mCommand, 'R');
    EXPECT_EQ(dev.mClearRequest, 0);

    c().mLampTest = true;
    c().mOwnerStation = 2;
    cab.frame();
    EXPECT_EQ(cm().mLampState, 2);
    // The test needs two frames to darken the lamps: the first moves the lamp state to 2, and
    // after the second both patterns are 0, although all four stations still ask for 9.
    cab.frame();
    EXPECT_EQ(cab.node(0).mTowerLamp, 0);
    EXPECT_EQ(cab.node(1).mTowerLamp, 0);
    c().mLampTest = false;
    cab.frame();
    // 4, one past the last station, means that no station owns the test any more.
    EXPECT_EQ(c().mOwnerStation, 4);
    EXPECT_EQ(cab.node(0).mTowerLamp, 0);   // the stations take over on the next frame
    cab.frame();
    EXPECT_EQ(cab.node(0).mTowerLamp, 19);

    // An absent lamp keeps the pattern but is sent nothing.
    QdIoDeviceBlock& two = cab.node(1).mDevice[QD_IO_TOWER];
    two.mAbsent = 1;
    two.mCommand = 'S';
    EXPECT_TRUE(cm().setTowerLampNode2(5));
    EXPECT_EQ(cab.node(1).mTowerLamp, 5);
    EXPECT_EQ(two.mCommand, 'S');
}

TEST_F(CentreNoBoard, CountersOffDropTheMedalsAndKeepThePendingValue) {
    // Medals are added to the pulses a node still has to give, 5 + 3 = 8, and the sum is mirrored
    // into the backup. Node 0 carries the in counter and node 1 the out counter.
    cab.node(0).mCounterPulses = 5;
    c().mCounterAddIn = 3;
    c().mCounterAddOut = 2;
    cab.frame();
    EXPECT_EQ(cab.node(0).mCounterPulses, 8);
    EXPECT_EQ(cab.node(1).mCounterPulses, 2);
    EXPECT_EQ(cab.centre().mPendingCounterIn, 8);
    EXPECT_EQ(cab.centre().mPendingCounterOut, 2);
    c().mCounterOff = true;
    c().mCounterAddIn = 4;
    cab.frame();
    // With the counters off the new medals are cleared and not saved up, so turning the counters
    // on again would not release a burst of old ones.
    EXPECT_EQ(c().mCounterAddIn, 0);
    EXPECT_EQ(cab.node(0).mCounterPulses, 8);
    EXPECT_EQ(cab.centre().mPendingCounterIn, 8);
    // A negative pulse count is stored as 0, never as a negative debt.
    cab.node(1).mCounterPulses = -4;
    cab.frame();
    EXPECT_EQ(cab.centre().mPendingCounterOut, 0);
}

// ---- centre errors without a board ----

TEST_F(CentreNoBoard, TheLinkErrorIsRaisedOnceUntilCancelled) {
    cab.frames(3);
    EXPECT_FALSE(c().mErrorRaised[CM::KIND_LINK_TIMEOUT]);
    cab.linkUp = false;
    cab.frames(3);
    EXPECT_TRUE(c().mErrorRaised[CM::KIND_LINK_TIMEOUT]);
    cm().cancelCentreError(2, CM::ERROR_LINK);
    // The cancel only sets this flag; the raised flag is dropped by the next frame, which also
    // clears this one. The order lets an error whose cause persists be raised again in that same
    // frame.
    EXPECT_TRUE(c().mErrorCancelled[CM::KIND_LINK_TIMEOUT]);
    cab.frame();   // cleared and, with the link still down, raised again
    EXPECT_TRUE(c().mErrorRaised[CM::KIND_LINK_TIMEOUT]);
    EXPECT_FALSE(c().mErrorCancelled[CM::KIND_LINK_TIMEOUT]);
}

TEST_F(CentreNoBoard, ACancelSetsItsFlagWhetherOrNotTheErrorWasListed) {
    // In this table the level matters for code 7201 alone: 0 and 1 select kind 2, while 2 and 5
    // select kind 3. Kind -1 matches no index, so an unknown code must set no flag.
    struct Case {
        uint32_t level, code;
        int kind;
    } cases[] = {{0, 7001, 0}, {0, 7101, 1}, {1, 7201, 2}, {0, 7201, 2}, {2, 7201, 3}, {5, 7201, 3},
                 {0, 8001, 4}, {0, 8101, 5}, {0, 8201, 6}, {0, 9999, -1}, {0, 0, -1}};
    for (const Case& k : cases) {
        // A cancel only sets flags and no frame runs here to clear them, so each case starts by
        // resetting them.
        for (bool& b : c().mErrorCancelled) b = false;
        cm().cancelCentreError(k.level, k.code);
        for (int i = 0; i < 7; ++i) EXPECT_EQ(c().mErrorCancelled[i], i == k.kind) << k.code << " " << i;
    }
}

// ---- clock check ----

struct ClockCase {
    int32_t mode;
    int year;
    bool raised;
};

class CentreClock : public testing::TestWithParam<ClockCase> {};

TEST_P(CentreClock, AClockBefore2000IsAnErrorInModesOneAndTwo) {
    const ClockCase k = GetParam();
    JapanTime zone;
    Cabinet cab{false};
    // The clock is replaced before the first frame, because that frame starts the centre and makes
    // the clock check.
    WallAt wall(JapanTime::at(k.year, 6, 1, 12, 0));
    cab.settings().mClockBatteryError = k.mode;
    cHvtUnitMessageLog* log = attachLog(*cab.sys);
    cab.frame();
    cQdCenterData& c = cab.centreData();
    const cQdUnitErrorCenter& unit = *cab.sys->mpCenterManager->mErrorUnit;
    EXPECT_EQ(c.mErrorRaised[CM::KIND_CLOCK], k.raised);
    // The release timer is loaded with 20 s in both modes; it is the mode that decides whether its
    // end cancels the error.
    EXPECT_EQ(c.mBatteryReleaseTimer, k.raised ? 20.0f : 0.0f);
    EXPECT_EQ(countListed(unit, CM::ERROR_CLOCK, 0), k.raised ? 1u : 0u);
    EXPECT_EQ(countRecords(*log, CM::ERROR_CLOCK, 0), k.raised ? 1u : 0u);
    if (!k.raised) return;
    // Mode 2 releases it after 20 s; mode 1 keeps it until an operator cancels.
    cab.frames(550);
    // 550 frames of 1/30 s are 18.3 s, before the release; 60 more make 20.3 s, just past it.
    EXPECT_FALSE(c.mErrorCancelled[CM::KIND_CLOCK]);
    cab.frames(60);
    if (k.mode == 2) {
        EXPECT_TRUE(c.mErrorCancelled[CM::KIND_CLOCK]);
        EXPECT_EQ(c.mBatteryReleaseTimer, 0.0f);
        EXPECT_EQ(countListed(unit, CM::ERROR_CLOCK, 0), 0u);
        EXPECT_EQ(countRecords(*log, CM::ERROR_CLOCK, 0), 1u);
    } else {
        EXPECT_EQ(countListed(unit, CM::ERROR_CLOCK, 0), 1u);
        EXPECT_FALSE(c.mErrorCancelled[CM::KIND_CLOCK]);
        cab.sys->mpCenterManager->cancelCentreError(0, CM::ERROR_CLOCK);
        cab.frame();
        // The clock still reads 1999, yet the error does not return in this frame: the check
        // belongs to the start, unlike the link error, which is raised again while its cause
        // lasts.
        EXPECT_FALSE(c.mErrorRaised[CM::KIND_CLOCK]);
        EXPECT_FALSE(c.mErrorCancelled[CM::KIND_CLOCK]);
    }
}

// Mode 0 ignores even a clock of 1999. The year 2000 itself is accepted, which fixes the limit at
// "before 2000".
INSTANTIATE_TEST_SUITE_P(Modes, CentreClock,
                         testing::Values(ClockCase{2, 1999, true}, ClockCase{1, 1999, true}, ClockCase{0, 1999, false},
                                         ClockCase{2, 2000, false}, ClockCase{1, 2026, false}));

// ---- start-up ----

TEST(CentreStart, RestoresPoolsAndPendingCountersAndTakesTheBetSetting) {
    JapanTime zone;
    Cabinet cab{false};
    // These values must be in place before the first frame, since the start reads them then. The
    // fraction is cut off, not rounded: 1234.9 gives 1234.
    cab.centre().mRenzilJpAmount = 1234.9f;
    cab.centre().mVesnaJpAmount = 70000.5f;   // beyond 16 bits: the low 16 bits of the integer
    cab.centre().mPendingCounterIn = 7;
    cab.centre().mPendingCounterOut = 9;
    cab.settings().mMaxBet = 3;
    cab.frame();
    cQdCenterData& c = cab.centreData();
    EXPECT_EQ(c.mJpPool[0], 1234);
    // 70000 - 65536 leaves 4464.
    EXPECT_EQ(c.mJpPool[1], uint16_t(70000));
    EXPECT_EQ(c.mBetSetting, 3);
    // Pool values no integer holds read as 0.
    for (float bad : {NAN, INFINITY, -1e20f, 3e9f}) {
        cab.centre().mRenzilJpAmount = bad;
        cab.sys->mpCenterManager->start();
        EXPECT_EQ(c.mJpPool[0], 0) << bad;
    }
    cab.centre().mRenzilJpAmount = -5.7f;
    cab.sys->mpCenterManager->start();
    // A negative pool that an integer can hold is not zeroed: -5.7 is cut to -5, whose low 16 bits
    // are 65531.
    EXPECT_EQ(c.mJpPool[0], uint16_t(-5));
    cab.frame();   // the first sync only arms the manager
    cab.frame();
    // The pulses still owed from before the shutdown go back to the nodes, in to the first and out
    // to the second.
    EXPECT_EQ(cab.node(0).mCounterPulses, 7);
    EXPECT_EQ(cab.node(1).mCounterPulses, 9);
}

// ---- daily roll-over ----

struct Rollover : testing::Test {
    JapanTime zone;
    Cabinet cab{false};
    void SetUp() override { cab.frame(); }
    CM& cm() { return *cab.sys->mpCenterManager; }
    uint32_t phases(uint32_t s) { return cab.mgr(s).countPhaseHistory(); }
    // Starts the centre again with the wall clock at t.
    void startAt(int64_t t) {
        WallAt wall(t);
        cm().dailyRollover();
    }
};

TEST_F(Rollover, SameDateNewDateAndAClockSetBack) {
    cQdBackupDataCenter& cr = cab.centre();
    const int64_t evening = JapanTime::at(2026, 3, 1, 23, 50);
    // 23:50 and 00:10 in Japan are 14:50 and 15:10 UTC on 1 March. A comparison of UTC dates would
    // miss the new day.
    const int64_t night = JapanTime::at(2026, 3, 2, 0, 10);   // the same UTC date, the next local one
    cr.mLastStartTime = JapanTime::at(2026, 3, 1, 8, 0);
    for (int k = 0; k < 10; ++k) cr.mPowerOnDays[k] = uint16_t(k + 1);
    cab.sat().mDailyIncome[2].in[0] = 55;
    cab.sat().mPhaseHistory[0] = {};
    // On the date of the last start only today's count rises, 1 to 2; the older days and the
    // income stay in their slots.
    startAt(evening);
    EXPECT_EQ(cr.mPowerOnDays[0], 2);
    EXPECT_EQ(cr.mPowerOnDays[1], 2);
    EXPECT_EQ(cab.sat().mDailyIncome[2].in[0], 55u);
    EXPECT_EQ(cr.mLastStartTime, evening);
    EXPECT_EQ(phases(0), 1u);
    EXPECT_EQ(cab.sat().mPhaseHistory[0].value[0], 1);

    // On a new date each day moves one slot back and today starts at 0, then counts this start as
    // 1. Slot 9 receives the old slot 8, which held 9, and the 10 is lost. The income follows the
    // same shift.
    startAt(night);
    EXPECT_EQ(cr.mPowerOnDays[0], 1);
    EXPECT_EQ(cr.mPowerOnDays[1], 2);
    EXPECT_EQ(cr.mPowerOnDays[2], 2);
    EXPECT_EQ(cr.mPowerOnDays[9], 9);   // the oldest day dropped
    EXPECT_EQ(cab.sat().mDailyIncome[2].in[1], 55u);
    EXPECT_EQ(cab.sat().mDailyIncome[2].in[0], 0u);
    EXPECT_EQ(phases(0), 3u);   // start mark, then the day's mark

    // Back by one day: a new day as well.
    startAt(JapanTime::at(2026, 3, 1, 9, 0));
    EXPECT_EQ(cr.mPowerOnDays[0], 1);
    EXPECT_EQ(cr.mPowerOnDays[1], 1);
    EXPECT_EQ(cab.sat().mDailyIncome[2].in[2], 55u);
}

TEST_F(Rollover, TheStartUpCountOfADayWrapsAtItsEightBits) {
    cQdBackupDataCenter& cr = cab.centre();
    const int64_t t = JapanTime::at(2026, 5, 5, 10, 0);
    cr.mLastStartTime = t;
    cr.mPowerOnDays[0] = 0;
    // The starts are one second apart and stay on one date, so no shift disturbs the count on its
    // way from 0 to 255.
    for (int i = 0; i < 255; ++i) startAt(t + i);
    EXPECT_EQ(cr.mPowerOnDays[0], 255);
    startAt(t + 300);
    EXPECT_EQ(cr.mPowerOnDays[0], 0);
    cr.mPowerOnDays[0] = 0x1FF;   // a stored value beyond 8 bits shifts as its low byte
    cm().shiftStartupHistory();
    EXPECT_EQ(cr.mPowerOnDays[1], 0xFF);
    EXPECT_EQ(cr.mPowerOnDays[0], 0);
}

// The stations start after the centre: the boost of a new day runs all the same.
TEST(RolloverAtBoot, TheFirstStartOfADayRunsTheCentreBoostAndTheGift) {
    JapanTime zone;
    Cabinet cab{false};
    cab.settings().mMorningService = 1;
    cab.centre().mMainStock = 1000.0f;
    cab.centre().mCenterBoostCount = 0;
    // A last start on another date than the one the cabinet's clock shows makes this boot the
    // first of a new day.
    cab.centre().mLastStartTime = JapanTime::at(2025, 12, 31, 12, 0);
    for (uint32_t s = 0; s < 4; ++s) cab.sat().mKeys[s][0] = 0;
    cab.frame();
    EXPECT_GT(cab.centre().mCenterBoostCount, 0);
    // The boost is paid from the main stock, so the stock must have gone down.
    EXPECT_LT(cab.centre().mMainStock, 1000.0f);
    uint32_t gifts = 0;
    for (uint32_t s = 0; s < 4; ++s) gifts += cab.sat().mKeys[s][0] + cab.sat().mKeys[s][1];
    EXPECT_GT(gifts, 0u);
}

// ---- with the board ----

struct CentreBoard : testing::Test {
    Cabinet cab{true};
    sim::IoStation board(int s) { return cab.board->stats().station[s]; }
};

TEST_F(CentreBoard, TheCountersPulseOnTheBoard) {
    ASSERT_TRUE(cab.connect());
    cab.centreData().mCounterAddIn = 3;
    cab.centreData().mCounterAddOut = 2;
    EXPECT_TRUE(cab.until([&] { return board(0).pulses == 3 && board(1).pulses == 2; }, 400));
    // The pending value falls to 0 only once the board has given the pulses. Until then it is the
    // backup's record of what is still owed.
    EXPECT_TRUE(cab.until([&] { return cab.centre().mPendingCounterIn == 0 && cab.centre().mPendingCounterOut == 0; }, 100));
    // Checked again after the pending value is gone, to show that no pulse was given twice.
    EXPECT_EQ(board(0).pulses, 3);
}

// The image of a cabinet whose board went silent before its pulses were given
// goes to a new cabinet, which gives them.
TEST(CentreRestart, PendingPulsesSurviveARestart) {
    QdBackupImage saved;
    {
        // The inner scope destroys the first cabinet before the second is built, so only the saved
        // image passes between them.
        Cabinet cab{true};
        ASSERT_TRUE(cab.connect());
        // The silence must begin before the medals are added, or the board could give some pulses
        // and the image would hold less than 4.
        cab.board->misbehave(sim::Misbehaviour::Silence, 1000000);
        cab.frames(2);
        cab.centreData().mCounterAddIn = 4;
        cab.frames(3);
        EXPECT_EQ(cab.centre().mPendingCounterIn, 4);
        EXPECT_EQ(cab.board->stats().station[0].pulses, 0);
        // The records live outside the image, so they must be written into it before it is copied.
        cab.sys->mpBackup->serializeRecords();
        saved = *cab.sys->mpBackup->mpImage;
    }
    Cabinet cab{true};
    *cab.sys->mpBackup->mpImage = saved;
    // Loading comes before the first frame of this cabinet, because its start turns the pending
    // values back into pulses.
    cab.sys->mpBackup->deserializeRecords();
    EXPECT_EQ(cab.centre().mPendingCounterIn, 4);
    ASSERT_TRUE(cab.connect());
    EXPECT_TRUE(cab.until([&] { return cab.board->stats().station[0].pulses == 4; }, 400));
    EXPECT_TRUE(cab.until([&] { return cab.centre().mPendingCounterIn == 0; }, 100));
}

// The centre made once the link is up, as the boot makes it, sees the switches.
void remakeCentre(Cabinet& cab) {
    // A reference to the system's own pointer, so that clearing it below changes the system and
    // not a local copy.
    cQdUnitCenterManager*& cm = cab.sys->mpCenterManager;
    // The unit leaves the list before it is deleted; otherwise the next frame would call into
    // freed memory.
    cab.units.removeUnit(cm);
    delete cm;
    cm = nullptr;
    cab.sys->createCenterManager();
    cab.frames(3);
}

TEST_F(CentreBoard, CancelHeldAtStationsOneAndTwoAtTheStartTurnsTheCountersOff) {
    struct Case {
        bool cancel1, cancel2, advance1;
        bool off;
    } cases[] = {{true, true, false, true}, {true, false, false, false}, {true, true, true, false}};
    ASSERT_TRUE(cab.connect());
    for (const Case& k : cases) {
        cab.board->hold(0, sim::Button::Cancel, k.cancel1);
        cab.board->hold(1, sim::Button::Cancel, k.cancel2);
        cab.board->hold(0, sim::Button::Advance, k.advance1);
        // The held buttons need some frames to travel from the board to the inputs, and the new
        // centre reads them as it starts.
        cab.frames(4);
        remakeCentre(cab);
        EXPECT_EQ(cab.centreData().mCounterOff, k.off);
        // The buttons are let go before the medals are counted. That the counters then stay off
        // shows that the switches matter only at the start.
        for (uint32_t s = 0; s < 2; ++s) cab.board->hold(int(s), sim::Button::Cancel, false);
        cab.board->hold(0, sim::Button::Advance, false);
        cab.frames(4);
        // The board's pulse total runs on from case to case, so only the difference belongs to
        // this one.
        const long before = board(0).pulses;
        cab.centreData().mCounterAddIn = 2;
        cab.frames(60);
        EXPECT_EQ(board(0).pulses - before, k.off ? 0 : 2);
    }
}

TEST_F(CentreBoard, ASilentBoardRaisesTheLinkErrorOnce) {
    cHvtUnitMessageLog* log = attachLog(*cab.sys);
    ASSERT_TRUE(cab.connect());
    cQdCenterData& c = cab.centreData();
    CM& cm = *cab.sys->mpCenterManager;
    const cQdUnitErrorCenter& unit = *cm.mErrorUnit;
    EXPECT_FALSE(c.mErrorRaised[CM::KIND_LINK_TIMEOUT]);
    EXPECT_EQ(countRecords(*log, CM::ERROR_LINK, 2), 0u);
    cab.board->misbehave(sim::Misbehaviour::Silence, 1000000);
    EXPECT_TRUE(cab.until([&] { return c.mErrorRaised[CM::KIND_LINK_TIMEOUT]; }, 600));
    EXPECT_FALSE(cab.serial()->m_bConnected);
    // The link stays down for another 90 frames to show that a lasting failure is neither listed
    // nor logged twice.
    cab.frames(90);
    EXPECT_EQ(countListed(unit, CM::ERROR_LINK, 2), 1u);
    EXPECT_EQ(countRecords(*log, CM::ERROR_LINK, 2), 1u);
    EXPECT_TRUE(unit.isActive());
    EXPECT_TRUE(cab.mgr(1).isPlayBlocked());   // a centre error pauses every station

    // A cancel while the link is still down: it comes back once.
    cm.cancelCentreError(2, CM::ERROR_LINK);
    // The list is emptied by the cancel itself, with no frame in between.
    EXPECT_EQ(countListed(unit, CM::ERROR_LINK, 2), 0u);
    cab.frames(30);
    EXPECT_EQ(countListed(unit, CM::ERROR_LINK, 2), 1u);
    // Raising the error again writes a new record, so the log shows 2 while the list shows 1.
    EXPECT_EQ(countRecords(*log, CM::ERROR_LINK, 2), 2u);

    // The board answers again; after the cancel the error stays away.
    cab.board->misbehave(sim::Misbehaviour::Silence, 0);
    EXPECT_TRUE(cab.until([&] { return cab.serial()->m_bConnected; }, 600));
    // This cancel has to come after the link is back; the one above, made while it was down, only
    // led to a new error.
    cm.cancelCentreError(2, CM::ERROR_LINK);
    cab.frames(30);
    EXPECT_FALSE(c.mErrorRaised[CM::KIND_LINK_TIMEOUT]);
    EXPECT_EQ(countListed(unit, CM::ERROR_LINK, 2), 0u);
    EXPECT_EQ(countRecords(*log, CM::ERROR_LINK, 2), 2u);
    EXPECT_FALSE(unit.isActive());
}

// ---- the card ----

struct CentreCard : CardFolderTest {};

TEST_F(CentreCard, AWriteFailureOrAnUnusableCardRaisesTheBackupAccessErrorOncePerRise) {
    plat::ManualClock clock;
    plat::ScopedClock use{&clock};
    sim::CardBackup card;
    ASSERT_TRUE(card.boot(true));
    std::unique_ptr<cQdSysSystem> sys(new cQdSysSystem);
    // The system borrows the card rig's backup, and the pointer has to be taken back before the
    // system is destroyed.
    sys->mpBackup = card.backup;
    cHvtUnitMessageLog* log = attachLog(*sys);
    sys->createCenterManager();
    card.frame();
    ASSERT_TRUE(card.commitFrame());
    ASSERT_TRUE(card.commitFrame());
    CM& cm = *sys->mpCenterManager;
    cQdCenterData& c = *cm.getData();
    const cQdUnitErrorCenter& unit = *cm.mErrorUnit;
    // A reference, so the checks below see each change a frame makes to the flag.
    bool& raised = c.mErrorRaised[CM::KIND_BACKUP_ACCESS];
    EXPECT_FALSE(raised);
    uint16_t credit = 5;
    auto failOneWord = [&] {
        const uint32_t before = qdKrdState().mWriteFailures.load();
        // The credit differs on each call, so there is a changed word to write each time.
        card.backup->mpSatellite->mCredit[0] = credit++;
        // As many failures as a write has attempts use up all the retries, so the failure count
        // rises by exactly one. A single failed attempt could be made good by the next.
        plat::card::failWrites(1, QdKrdState::kWriteAttempts);
        ASSERT_TRUE(card.commitFrame());
        ASSERT_EQ(qdKrdState().mWriteFailures.load(), before + 1);
        // The centre notices the higher failure count only on a frame of its own.
        card.frame();
    };
    failOneWord();
    EXPECT_TRUE(raised);
    EXPECT_EQ(countListed(unit, CM::ERROR_BACKUP_ACCESS, 0), 1u);
    EXPECT_EQ(countRecords(*log, CM::ERROR_BACKUP_ACCESS, 0), 1u);
    failOneWord();   // while it shows: no second record
    EXPECT_EQ(countRecords(*log, CM::ERROR_BACKUP_ACCESS, 0), 1u);

    cm.cancelCentreError(0, CM::ERROR_BACKUP_ACCESS);
    EXPECT_EQ(countListed(unit, CM::ERROR_BACKUP_ACCESS, 0), 0u);
    card.frame();
    // The centre reacts to a rise in the failure count, not to its being above zero, so the old
    // failure does not bring the error back.
    EXPECT_FALSE(raised);   // no new rise: it stays away
    card.frame();
    EXPECT_EQ(countRecords(*log, CM::ERROR_BACKUP_ACCESS, 0), 1u);
    failOneWord();
    EXPECT_TRUE(raised);
    EXPECT_EQ(countRecords(*log, CM::ERROR_BACKUP_ACCESS, 0), 2u);

    // An unusable card holds the error: after a cancel it comes back.
    cm.cancelCentreError(0, CM::ERROR_BACKUP_ACCESS);
    // This flag is a lasting state and not a count: one frame raises the error with no new write
    // failure, and the next one adds no second record.
    card.backup->mLoadFailed = true;
    card.frame();
    EXPECT_TRUE(raised);
    EXPECT_EQ(countListed(unit, CM::ERROR_BACKUP_ACCESS, 0), 1u);
    EXPECT_EQ(countRecords(*log, CM::ERROR_BACKUP_ACCESS, 0), 3u);
    card.frame();
    EXPECT_EQ(countRecords(*log, CM::ERROR_BACKUP_ACCESS, 0), 3u);
    card.backup->mLoadFailed = false;
    ASSERT_TRUE(card.settle());
    sys->mpBackup = nullptr;   // the card rig owns it
    sys.reset();
    card.frame(false);   // the killed error unit goes (dead, then deleted)
    card.frame(false);
}

// ---- images with random queues ----

TEST(CentreMutation, RandomQueuesInCrcValidImagesNeverLeaveTheTables) {
    JapanTime zone;
    Cabinet cab{false};
    cab.frame();
    CM& cm = *cab.sys->mpCenterManager;
    // A fixed seed gives the same images on each run, so a failing round can be repeated.
    std::mt19937 rng(30);
    QdBackupImage base;
    cQdUnitBackup::initImage(&base);
    cQdUnitBackup::resetImage(&base);
    // Byte ranges of the queues in the image. The party queues take 4 x 11 bytes, ten positions
    // and a count each; the JP queues take 4 x 196 bytes, with the count at offset 192 of each.
    constexpr uint32_t kParty = 3252, kPartyEnd = 3252 + 44, kJp = 3300, kJpEnd = 3300 + 784;
    for (int round = 0; round < 1500; ++round) {
        QdBackupImage image = base;
        const int edits = 1 + int(rng() % 24);
        for (int e = 0; e < edits; ++e) {
            const bool party = rng() & 1;
            const uint32_t at = party ? kParty + rng() % (kPartyEnd - kParty) : kJp + rng() % (kJpEnd - kJp);
            image.mBytes[at] = uint8_t(rng());
        }
        // Counts in particular: each queue's count byte.
        for (uint32_t s = 0; s < 4; ++s) {
            // Random edits seldom hit a count, so each is overwritten in about one round of three.
            // For station 2 the party count is at 3252 + 22 + 10 = 3284.
            if (rng() % 3 == 0) image.mBytes[kParty + 11 * s + 10] = uint8_t(rng());
            if (rng() % 3 == 0) image.mBytes[kJp + 196 * s + 192] = uint8_t(rng());
        }
        // Stamped after the edits, so the image passes the validity check and the damaged counts
        // and positions really reach the gathering code.
        cQdUnitBackup::stampImage(&image);
        ASSERT_TRUE(isBackupImageValid(&image));
        *cab.sys->mpBackup->mpImage = image;
        cab.sys->mpBackup->deserializeRecords();
        // Odd and even rounds take stations 3 and 2, and the button changes every second round: up
        // in rounds 0 and 1, held in 2 and 3. An input keeps its state until its station's next
        // turn, so the forced entry timer runs as well.
        cab.sys->mpIo->mInput[2 + (round & 1)].mByte[QdStationInputs::ADVANCE + 1] = uint8_t(round & 2 ? 1 : 0);
        for (uint32_t s = 0; s < 4; ++s) cab.mgr(s).mTestUnit->mTestActive = (rng() & 3) == 0;
        cab.frame();
        cQdCenterData& c = cab.centreData();
        ASSERT_GE(c.mJpCount, 0);
        ASSERT_LE(c.mJpCount, 16);
        ASSERT_GE(c.mPartyCount, 0);
        ASSERT_LE(c.mPartyCount, 20);
        // 0 to 3 name a station and 4 an empty entry; the queries use the value as it stands, so
        // anything else could lead outside the stations.
        for (const QdCenterJpEntry& e : c.mJpEntries) ASSERT_TRUE(e.station >= 0 && e.station <= 4);
        for (int32_t p : c.mPartyEntries) ASSERT_TRUE(p >= 0 && p <= 4);
        switch (rng() % 6) {
        case 0: cm.takeJpEntries(); break;
        case 1: cm.takePartyEntries(); break;
        case 2: cm.promoteJpEntry(); break;
        // Gives stations from -1 to 4, so the refusal of a station that does not exist is tried on
        // both sides of the range.
        case 3: cm.requeueJpAtFront(int32_t(rng() % 6) - 1, 1, 2); break;
        case 4: cm.requeueJpAtFrontRoulette(int32_t(rng() % 4), 1, 2, 3); break;
        default:
            for (uint32_t s = 0; s < 4; ++s)
                for (int32_t n = 0; n < 5; ++n) {
                    // Only the access is exercised and the results are ignored. The entry number
                    // counts from 1, so 0 tests the value just below the range.
                    cm.findStationJpEntry(int32_t(s), n);
                    cm.getStationJpEntryKind(int32_t(s), n);
                }
        }
        // Gathers once more, so the limits are also checked on queues that the operation above has
        // changed.
        cab.frame();
        ASSERT_LE(c.mJpCount, 16);
        ASSERT_LE(c.mPartyCount, 20);
    }
}

} // namespace
