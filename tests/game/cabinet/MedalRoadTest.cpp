// The station manager's medal road: the selector against the ceiling, the
// inserted medals, the credit, the payouts through the hopper and the
// payout button, with the node records written here or with the board.
#include "CabinetRig.h"

#include "sim/monitor/CardMonitor.h"
#include "tests/game/hardware/BackupRig.h"
#include "tests/support/ShaderTable.h"

#include <algorithm>
#include <cstring>
#include <functional>

namespace {

using cabrig::Cabinet;

// Credit ceilings by setting: index 2 is 100, 4 is 300.
constexpr int32_t kCeiling100 = 2, kCeiling300 = 4;

struct NoBoard : testing::Test {
    Cabinet cab{false};
    void SetUp() override { cab.frames(3); }   // units started, first medal frame run
    char selector(uint32_t s) { return char(cab.node(s).mDevice[QD_IO_SELECTOR].mCommand); }
    int countSe(const std::vector<sSound::RequestCommand>& q, int32_t no) {
        return int(std::count_if(q.begin(), q.end(), [&](const sSound::RequestCommand& c) {
            return c.mMode == sSound::MODE_START && c.mRequestNo == no;
        }));
    }
};

TEST_F(NoBoard, TheSelectorOpensOnlyBelowTheCeiling) {
    struct Case {
        uint16_t credit, pending, uncredited;
        bool betting;
        char selector;
    } cases[] = {
        {95, 0, 5, false, 'S'}, {95, 0, 4, false, 'R'}, {90, 10, 0, false, 'S'}, {0, 0, 0, false, 'R'},
        // The main area's betting phase takes one more.
        {95, 0, 5, true, 'R'},  {96, 0, 5, true, 'S'},
    };
    cabrig::FakeMainArea area;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.credit << "/" << c.pending << "/" << c.uncredited << " betting " << c.betting);
        cab.settings().mMaxCreditCode = kCeiling100;
        area.phase[0] = c.betting ? 1 : 0;
        cab.sys->mpMainArea = &area;
        cab.sat().mCreditOpen[0] = 0;   // the uncredited medals stay where they are
        cab.sat().mCredit[0] = c.credit;
        cab.sat().mUncredited[0] = c.uncredited;
        cab.sat().mPendingPayout[0] = c.pending;
        cab.sat().mBetInsertHold[0] = 0;
        cab.data(0).mSelectorAccept = true;
        cab.frame();
        EXPECT_EQ(selector(0), c.selector);
        cab.sys->mpMainArea = nullptr;
    }
}

TEST_F(NoBoard, MedalsWaitUntilTheCreditOpensAndGoToTheBetHoldWhileBetting) {
    cab.sat().mCreditOpen[1] = 0;
    cab.data(1).mSoftWin = 7;
    cab.node(1).mInserted = 3;
    cab.frame();
    EXPECT_EQ(cab.sat().mUncredited[1], 3);
    EXPECT_EQ(cab.sat().mCredit[1], 0);
    EXPECT_EQ(cab.data(1).mSoftWin, 7);   // not booked while closed
    EXPECT_EQ(countSe(cab.takeSe(), 0), 3);   // one insert sound per medal
    EXPECT_TRUE(cab.mgr(1).setCredit(0));
    cab.frame();
    EXPECT_EQ(cab.sat().mCredit[1], 3);
    EXPECT_EQ(cab.sat().mUncredited[1], 0);
    EXPECT_EQ(cab.data(1).mSoftWin, 0);
    EXPECT_EQ(cab.sat().mSectionIncome[1][1], 7u);

    cabrig::FakeMainArea area;
    area.phase[1] = 8;
    cab.sys->mpMainArea = &area;
    cab.node(1).mInserted = 2;
    cab.frame();
    EXPECT_EQ(cab.sat().mBetInsertHold[1], 2);
    EXPECT_EQ(cab.sat().mCredit[1], 3);
    area.bets[1] = 5;   // at the maximum bet (the reset bet setting 5) the medals are credit again
    cab.node(1).mInserted = 1;
    cab.frame();
    EXPECT_EQ(cab.sat().mBetInsertHold[1], 0);
    EXPECT_EQ(cab.sat().mCredit[1], 6);
    cab.sys->mpMainArea = nullptr;
}

TEST_F(NoBoard, CreditAboveTheCeilingIsPaidByTheHopperAndPaidMedalsLowerThePending) {
    cab.settings().mMaxCreditCode = kCeiling100;
    cab.sat().mCredit[2] = 150;
    cab.frame();
    EXPECT_EQ(cab.sat().mCredit[2], 100);
    EXPECT_EQ(cab.sat().mPendingPayout[2], 50);
    EXPECT_EQ(cab.node(2).mPayoutRemaining, 50);
    cab.takeSe();
    cab.node(2).mPaid = 70;   // more than pending: only the pending goes
    cab.frame();
    EXPECT_EQ(cab.sat().mPendingPayout[2], 0);
    EXPECT_EQ(countSe(cab.takeSe(), 3), 2);   // at most two payout sounds a frame
    EXPECT_EQ(cab.node(2).mPaid, 0);
}

TEST_F(NoBoard, TheWinOperationsKeepTheCapAndTheSingleWinLimit) {
    cQdUnitSatelliteManager& m = cab.mgr(0);
    cab.settings().mAttendantPayCode = 1;   // 200
    cab.sat().mCredit[0] = 10;
    EXPECT_TRUE(m.addCredit(200));
    EXPECT_EQ(cab.sat().mCredit[0], 10);
    EXPECT_EQ(cab.sat().mHandPay[0].kind[0], 7);
    EXPECT_EQ(cab.sat().mHandPay[0].amount[0], 200);
    EXPECT_TRUE(m.addCreditFrom(250, true));
    EXPECT_EQ(cab.sat().mHandPay[0].kind[0], 6);
    EXPECT_EQ(cab.sat().mHandPay[0].kind[1], 7);
    EXPECT_TRUE(m.addCredit(199));
    EXPECT_EQ(cab.sat().mCredit[0], 209);
    EXPECT_EQ(cab.data(0).mSoftWin, 199);
    cab.settings().mAttendantPayCode = 0;   // no limit
    cab.sat().mCredit[0] = 10990;
    EXPECT_FALSE(m.addCredit(9));
    EXPECT_EQ(cab.sat().mCredit[0], 10998);
    EXPECT_FALSE(m.setCredit(11000));
    EXPECT_EQ(cab.sat().mCredit[0], 10998);
    cab.sat().mCredit[0] = 12000;   // a stored value above the cap
    EXPECT_EQ(m.getCredit(), 10998);
    EXPECT_EQ(cab.sat().mCredit[0], 10998);
    m.setPendingPayout(20000);
    EXPECT_EQ(m.getPendingPayout(), 10998);

    cab.sat().mCredit[0] = 1;
    EXPECT_TRUE(m.useCredit());
    EXPECT_EQ(cab.sat().mCredit[0], 0);
    EXPECT_EQ(cab.data(0).mSoftIn, 1);
    EXPECT_FALSE(m.useCredit());
    EXPECT_EQ(cab.data(0).mSoftIn, 1);
    EXPECT_EQ(cab.sat().mBetsPerMinute[0][0], 1);
}

// Counts from a unit of a later line in its sync, after the stations' medal
// step, as the games' payments are made.
struct LateCount : cUnit {
    std::function<void()> once;
    void sync() override {
        if (!once) return;
        std::function<void()> f = std::move(once);
        once = nullptr;
        f();
    }
};

// A power cut right after the counting frame: the card's image of that frame
// holds the meters with the credit they go with, once; a WIN waits in the
// station's data while the credit is closed.
TEST_F(NoBoard, MetersCountedLateInAFrameAreInThatFramesImage) {
    constexpr uint32_t s = 2;
    struct Case {
        const char* name;
        bool open;
        uint32_t column;   // IN, WIN, IN (double-up), WIN (double-up)
        uint32_t booked;
        int32_t credit;    // the credit's change
    } cases[] = {
        {"three bets", true, 0, 3, -3},
        {"a win", true, 1, 25, 25},
        {"a double-up stake", true, 2, 15, 0},
        {"a double-up win", true, 3, 15, 0},
        {"a win while closed", false, 1, 0, 25},
    };
    LateCount* late = new LateCount;
    cab.units.addUnit(10, late, nullptr);
    cab.settings().mMaxCreditCode = kCeiling300;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cQdUnitSatelliteManager& m = cab.mgr(s);
        cQdSatelliteData& d = cab.data(s);
        cab.sat().mCreditOpen[s] = c.open ? 1 : 0;
        cab.sat().mCredit[s] = 50;
        cab.frame();
        const uint32_t section0 = cab.sat().mSectionIncome[s][c.column];
        const uint32_t total0 = cab.settings().mTotalIncome[s][c.column];
        late->once = [&] {
            switch (c.column) {
            case 0:
                for (int k = 0; k < 3; ++k) EXPECT_TRUE(m.useCredit());
                break;
            case 1: EXPECT_TRUE(m.addCredit(25)); break;
            case 2:
                d.mSoftInDoubleUp = uint16_t(d.mSoftInDoubleUp + 15);
                d.mCounterIn = uint16_t(d.mCounterIn + 15);
                break;
            default:
                d.mSoftWinDoubleUp = uint16_t(d.mSoftWinDoubleUp + 15);
                d.mCounterWin = uint16_t(d.mCounterWin + 15);
                break;
            }
        };
        cab.frame();
        EXPECT_FALSE(late->once);
        QdBackupImage image;
        cab.sys->mpBackup->serializeRecords();   // the card as the cut leaves it
        std::memcpy(image.mBytes, cab.sys->mpBackup->mpImage->mBytes, kBackupImageSize);
        cQdBackupDataSatellite card;
        cQdBackupDataSystem cardSettings;
        card.deserialize(&image);
        cardSettings.deserialize(&image);
        EXPECT_EQ(int32_t(card.mCredit[s]), 50 + c.credit);
        EXPECT_EQ(card.mSectionIncome[s][c.column] - section0, c.booked);
        EXPECT_EQ(cardSettings.mTotalIncome[s][c.column] - total0, c.booked);
        // Booked once; the counter copies go on with the next medal step.
        cab.frame();
        EXPECT_EQ(cab.sat().mSectionIncome[s][c.column] - section0, c.booked);
        EXPECT_EQ(d.mSoftWin, c.open ? 0 : 25);
        EXPECT_EQ(d.mCounterWin, c.open ? 0 : 25);
        d.mSoftWin = d.mCounterWin = 0;
        EXPECT_EQ(d.mSoftIn + d.mSoftInDoubleUp + d.mSoftWinDoubleUp + d.mCounterIn, 0);
    }
}

TEST_F(NoBoard, SettingBytesOutsideTheirTablesReadTheirResetValues) {
    cQdUnitSatelliteManager& m = cab.mgr(0);
    struct Case {
        int32_t value;
        uint16_t ceiling, limit, single;
    } cases[] = {{0, 30, 0, 0}, {2, 100, 100, 300}, {11, 999, 0, 999}, {12, 50, 0, 999}, {255, 50, 0, 999}, {-1, 50, 0, 999}};
    for (const Case& c : cases) {
        cab.settings().mMaxCreditCode = cab.settings().mContinuousPayoutCode = cab.settings().mAttendantPayCode = c.value;
        EXPECT_EQ(m.getCreditCeiling(), c.ceiling) << c.value;
        EXPECT_EQ(m.getPayoutLimit(), c.limit) << c.value;
        EXPECT_EQ(m.getSingleWinLimit(), c.single) << c.value;
    }
}

TEST_F(NoBoard, TheBetsPerMinuteMoveOnEverySixtySeconds) {
    cab.sat().mBetsPerMinute[3][0] = 250;
    for (int i = 0; i < 10; ++i) cab.mgr(3).useCredit();   // no credit: nothing counted
    cab.sat().mCredit[3] = 100;
    for (int i = 0; i < 10; ++i) cab.mgr(3).useCredit();
    EXPECT_EQ(cab.sat().mBetsPerMinute[3][0], 255);
    cab.frames(60 * 30 + 2);
    EXPECT_EQ(cab.sat().mBetsPerMinute[3][1], 255);
    EXPECT_EQ(cab.sat().mBetsPerMinute[3][0], 0);
    cab.mgr(3).setMinuteBets(300, 14);
    EXPECT_EQ(cab.sat().mBetsPerMinute[3][14], 255);
}

TEST_F(NoBoard, APayoutCutByAPowerFailureReturnsToTheCreditAtStart) {
    cab.sat().mCredit[2] = 10990;
    cab.sat().mPendingPayout[2] = 40;
    cab.sat().mKeys[2][1] = 30;
    cab.sat().mJpStepGauge[2] = 400;
    auto* again = new cQdUnitSatelliteManager(2);
    ASSERT_TRUE(cab.units.addUnit(5, again, nullptr));
    cab.units.update();   // the start, before any medal frame pays the excess out
    EXPECT_EQ(cab.sat().mCredit[2], 10998);
    EXPECT_EQ(cab.sat().mPendingPayout[2], 0);
    EXPECT_EQ(cab.sat().mKeys[2][1], 16);
    EXPECT_EQ(cab.sat().mJpStepGauge[2], 150);
    cab.units.sync();
    cab.units.moveAfter();
    cab.units.removeUnit(again);
    delete again;
}

// ---- a payout kept over a restart ----

// The station starts with a run its record kept: a run of 30 of which 10
// were booked as paid, 20 pending. Until the board answers for the run
// the station shows its payout going on and the pending payout stays out
// of the credit, also in the station test mode; what the board reports
// paid is booked as paid and only the rest comes back to the credit.
TEST(KeptPayout, TheStationShowsItsPayoutUntilTheBoardAnswersForTheRunItKept) {
    for (const bool testMode : {false, true}) {
        SCOPED_TRACE(testMode ? "in the test mode" : "in play");
        Cabinet cab{false};
        cab.sat().mCredit[1] = 20;
        cab.sat().mPendingPayout[1] = 20;
        cab.sat().setKeptHopperRun(1, 30, 10);
        cab.frames(2);
        if (testMode) cab.mgr(1).mTestUnit->mTestActive = true;
        cab.frames(60);   // the board has not answered
        QdIoStationRecord& n = cab.node(1);
        QdIoDeviceBlock& h = n.mDevice[QD_IO_HOPPER];
        EXPECT_EQ(n.mKeptRun, QdIoStationRecord::KEPT_RUNNING);
        EXPECT_EQ(h.mValue, 30);
        EXPECT_EQ(h.mCommand, 'S');
        EXPECT_EQ(cab.sat().mCredit[1], 20);
        EXPECT_EQ(cab.sat().mPendingPayout[1], 20);
        EXPECT_TRUE(cab.sys->mpIo->isHopperBusy(1));
        if (!testMode) {
            EXPECT_EQ(cab.sys->mpIo->mLamp[cQdUnitIo::LAMP_PAYOUT][1], 3);   // the payout lamp as while paying
            EXPECT_EQ(n.mDevice[QD_IO_SELECTOR].mCommand, 'S');
        }
        // The board: it paid 25 of the run in all, and holds that.
        h.mReplyState = 'S';
        h.mReplyValue1 = 30;
        h.mReplyValue2 = 25;
        h.mReplyReceived = 1;
        cab.frame();
        EXPECT_EQ(cab.sat().mPendingPayout[1], 5);
        int32_t count = -1, booked = -1;
        cab.sat().getKeptHopperRun(1, &count, &booked);
        EXPECT_EQ(count, 0);   // booked with the pending payout, the run is kept no longer
        ASSERT_TRUE(cab.until([&] { return n.mKeptRun == QdIoStationRecord::KEPT_NONE; }, 10));
        EXPECT_EQ(h.mValue, 0);   // released
        h.mReplyValue1 = h.mReplyValue2 = 0;
        h.mReplyReceived = 1;
        ASSERT_TRUE(cab.until([&] { return cab.sat().mPendingPayout[1] == 0; }, 10));
        EXPECT_EQ(cab.sat().mCredit[1], 25);
        EXPECT_EQ(n.mPaid, 0);
    }
}

// ---- counts kept on a card ----

// A station over a card that keeps its records. The medals the board
// counts are credited at once, but the board lets them go (takes their
// echo) only once the card books them, and only with the selector closed
// for it; while the card writes nothing, the selector stays closed, the
// board keeps the medals and returns new ones; once the card writes, the
// echo goes out and the selector opens again.
struct KeptCounts : CardFolderTest {
    void onCardReady() override { writeSystemShaderTable(); }
    void run(sim::IoBoardPeer& board, BackupRig& rig);
};

TEST_F(KeptCounts, TheBoardLetsMedalsGoOnlyOnceTheCardBooksThem) {
    const std::string link = std::string(dir) + "/board.pty";
    sim::IoBoardPeer board;
    ASSERT_TRUE(board.open(link));
    board.setManualTime(0);
    setenv("QD7_COM1", link.c_str(), 1);
    BackupRig rig;
    ASSERT_TRUE(rig.boot(true));
    run(board, rig);
    rig.stop();
    rig.units->reset();   // the units the managers left
    unsetenv("QD7_COM1");
}

void KeptCounts::run(sim::IoBoardPeer& board, BackupRig& rig) {
    cQdSysSystem sys;
    sys.mpBackup = rig.backup;
    rig.backup->mpSystem->mMaxCreditCode = kCeiling300;
    sim::createAccountingUnits(sys);
    sim::BoardPump pump(board);
    const auto frames = [&](int n) {
        for (int i = 0; i < n; ++i) {
            rig.frame();
            pump(sys.mpIo->mpSerial);
        }
    };
    const auto until = [&](auto done, int most) {
        for (int i = 0; i < most && !done(); ++i) frames(1);
        return done();
    };
    const auto st = [&] { return board.stats().station[1]; };
    cQdUnitSatelliteManager& m = *sys.mpSatelliteManager[1];
    const cQdBackupDataSatellite& r = *rig.backup->mpSatellite;
    ASSERT_TRUE(until([&] { return st().selectorCommand == 'R' && m.mCountState == m.COUNT_OPEN; }, 600));
    plat::card::holdWrites(true);   // nothing reaches the card from here on
    board.insertMedals(1, 12);
    ASSERT_TRUE(until([&] { return r.mCredit[1] == 12; }, 10));
    EXPECT_EQ(r.getKeptSelectorCount(1), 12);
    EXPECT_EQ(st().acknowledged, 0);
    // No medal for a while: the selector closes for the echo, which waits.
    ASSERT_TRUE(until([&] { return st().selectorCommand == 'S'; }, 2 * m.kEchoQuietFrames));
    frames(60);
    EXPECT_EQ(m.mCountState, m.COUNT_CLOSING);
    EXPECT_EQ(st().acknowledged, 0);
    EXPECT_EQ(st().pending, 12);
    board.insertMedals(1, 5);
    EXPECT_EQ(st().rejected, 5);   // the closed selector returns them
    plat::card::holdWrites(false);
    ASSERT_TRUE(until([&] { return st().acknowledged == 12 && st().selectorCommand == 'R'; }, 600));
    EXPECT_EQ(st().pending, 0);
    EXPECT_EQ(r.mCredit[1], 12);
    EXPECT_EQ(r.getKeptSelectorCount(1), 0);
    EXPECT_EQ(m.mCountState, m.COUNT_OPEN);
    ASSERT_TRUE(rig.commitFrame());
    EXPECT_EQ(sim::readCardFile(sramPath()).station[1].credit, 12u);
    sys.mpBackup = nullptr;
}

// ---- with the board ----

struct WithBoard : testing::Test {
    Cabinet cab{true};
    void SetUp() override { ASSERT_TRUE(cab.connect()); }
    const sim::IoStation st(int s) { return cab.board->stats().station[s]; }
};

TEST_F(WithBoard, FiftyFiveMedalsAtCeilingFiftyStopTheSelectorAndTheHopperPaysFive) {
    ASSERT_EQ(cab.mgr(1).getCreditCeiling(), 50);
    ASSERT_TRUE(cab.until([&] { return st(1).selectorCommand == 'R'; }));
    cab.board->insertMedals(1, 55);
    ASSERT_TRUE(cab.until([&] { return st(1).paidTotal == 5 && cab.sat().mPendingPayout[1] == 0; }));
    cab.frames(40);
    EXPECT_EQ(st(1).selectorCommand, 'S');
    EXPECT_EQ(cab.sat().mCredit[1], 50);
    EXPECT_EQ(st(1).paidTotal, 5);
    EXPECT_EQ(st(1).acknowledged, 55);
}

TEST_F(WithBoard, APayoutPressPaysTheCreditUpToTheLimit) {
    struct Case {
        int32_t limit;
        uint16_t paid, left;
    } cases[] = {{2, 100, 130}, {0, 230, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        cab.settings().mMaxCreditCode = kCeiling300;
        cab.settings().mContinuousPayoutCode = c.limit;
        const long before = st(0).paidTotal;
        cab.sat().mCredit[0] = 230;
        cab.frames(3);
        cab.board->press(0, sim::Button::Payout, 0);
        ASSERT_TRUE(cab.until([&] { return cab.data(0).mLastPayoutSet == c.paid; }));
        EXPECT_EQ(cab.sat().mCredit[0], c.left);
        ASSERT_TRUE(cab.until([&] { return cab.sat().mPendingPayout[0] == 0 && !cab.sys->mpIo->isHopperBusy(0); }));
        EXPECT_EQ(st(0).paidTotal - before, c.paid);
        EXPECT_EQ(cab.sat().mCredit[0], c.left);
        cab.data(0).mLastPayoutSet = 0;
        cab.frames(40);   // the hopper watch runs out
    }
}

// Medals the board acknowledged are all somewhere: credit, uncredited,
// pending, the bet hold, bets taken, or paid out.
TEST_F(WithBoard, MedalsAreConservedAtCleanStops) {
    cabrig::FakeMainArea area;
    cab.sys->mpMainArea = &area;
    cab.settings().mMaxCreditCode = kCeiling100;
    long bets[4] = {};
    uint32_t seed = 7;
    auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 8; };
    for (int round = 0; round < 12; ++round) {
        for (int s = 0; s < 4; ++s) {
            area.phase[s] = next() % 3 == 0 ? 1 : 0;
            cab.board->insertMedals(s, int(next() % 60));
            if (next() % 3 == 0) cab.board->press(s, sim::Button::Payout, 0);
        }
        for (int f = 0; f < 20; ++f) {
            cab.frame();
            for (int s = 0; s < 4; ++s)
                if (next() % 4 == 0 && cab.mgr(s).useCredit()) ++bets[s];
        }
    }
    for (int s = 0; s < 4; ++s) area.phase[s] = 0;
    ASSERT_TRUE(cab.until([&] {
        for (int s = 0; s < 4; ++s)
            if (cab.sat().mPendingPayout[s] != 0 || cab.sys->mpIo->isHopperBusy(s) || st(s).pending != 0) return false;
        return true;
    }));
    cab.frames(10);
    for (int s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        const sim::IoStation b = st(s);
        const long held = long(cab.sat().mCredit[s]) + cab.sat().mUncredited[s] + cab.sat().mPendingPayout[s] +
                          cab.sat().mBetInsertHold[s];
        EXPECT_EQ(b.acknowledged, held + bets[s] + b.paidTotal);
        EXPECT_LE(cab.sat().mCredit[s], 100);
    }
    cab.sys->mpMainArea = nullptr;
}

// ---- against both board modes ----

// The board as the protocol fixes it (a selector line's first value 0,
// counts reported until echoed) and with the lenient selector echo.
struct BoardModes : testing::TestWithParam<bool> {
    Cabinet cab{true};
    void SetUp() override {
        cab.board->setSelectorEcho(GetParam());
        ASSERT_TRUE(cab.connect());
    }
    const sim::IoStation st(int s) { return cab.board->stats().station[s]; }
};

// A thousand medals come in random batches at the four stations over four
// minutes of board time while the players bet, win and pay out: every
// medal is credited once, no selector reads in error and no entry error
// rises, and each station's ledger agrees with what the board counted and
// paid.
TEST_P(BoardModes, AThousandMedalsAreEachCreditedOnceAndTheLedgersAgree) {
    cabrig::FakeMainArea area;
    cab.sys->mpMainArea = &area;
    cab.settings().mMaxCreditCode = kCeiling100;
    uint32_t seed = 20261218;
    auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 8; };
    int left = 1000, given[4] = {};
    long bets[4] = {}, wins[4] = {};
    int errorFrames = 0;
    for (int f = 0; f < 4 * 60 * 30 || left > 0; ++f) {
        ASSERT_LT(f, 20 * 60 * 30) << "the medals were not all taken";
        const int s = int(next() % 4);
        const uint32_t roll = next() % 100;
        if (roll < 4 && left > 0 && st(s).selectorCommand == 'R') {
            const int n = std::min(left, 1 + int(next() % 40));
            cab.board->insertMedals(s, n);
            given[s] += n;
            left -= n;
        } else if (roll < 6) {
            cab.board->press(s, sim::Button::Payout, 0);
        } else if (roll < 20) {
            if (cab.mgr(uint32_t(s)).useCredit()) ++bets[s];
        } else if (roll < 23) {
            const uint16_t n = uint16_t(1 + next() % 20);
            if (cab.mgr(uint32_t(s)).addCredit(n)) wins[s] += n;
        } else if (roll < 25) {
            area.phase[s] = area.phase[s] == 1 ? 0 : 1;
        }
        cab.frame();
        for (uint32_t k = 0; k < 4; ++k) {
            const int32_t e = cab.serial()->getDeviceError(k + 1, QD_IO_SELECTOR);
            if (e == 106 || e == 107 || cab.data(k).mErrorRaised[2]) ++errorFrames;
        }
    }
    for (int& p : area.phase) p = 0;
    ASSERT_TRUE(cab.until([&] {
        for (int k = 0; k < 4; ++k)
            if (cab.sat().mPendingPayout[k] != 0 || cab.sys->mpIo->isHopperBusy(uint32_t(k)) || st(k).pending != 0)
                return false;
        return true;
    }, 6000));
    cab.frames(10);
    EXPECT_EQ(errorFrames, 0);
    long counted = 0;
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        const sim::IoStation b = st(k);
        counted += b.counted;
        EXPECT_EQ(b.counted, given[k]);
        EXPECT_EQ(b.acknowledged, b.counted);
        EXPECT_GT(b.paidTotal, 0);
        const long held = long(cab.sat().mCredit[k]) + cab.sat().mUncredited[k] + cab.sat().mPendingPayout[k] +
                          cab.sat().mBetInsertHold[k];
        EXPECT_EQ(b.counted, held + bets[k] - wins[k] + b.paidTotal);
    }
    EXPECT_EQ(counted, 1000);
    cab.sys->mpMainArea = nullptr;
}

INSTANTIATE_TEST_SUITE_P(StrictAndEcho, BoardModes, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& i) { return std::string(i.param ? "SelectorEcho" : "Strict"); });

} // namespace
