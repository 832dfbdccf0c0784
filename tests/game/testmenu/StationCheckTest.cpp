// A station's operation test against the simulated board: every input
// line on the input page follows the board's buttons and switches, the
// lamp page lights exactly the lamp under its cursor, and the selector and
// hopper page counts what the board took and paid, while the station's
// credit and books stay as they were. Leaving the test mode keeps every
// medal the selector still counts, and entering it while the station pays
// out keeps credit plus medals paid whole.
#include "TestMenuRig.h"

#include "game/testmenu/cQdUnitTestMenuSatellite.h"
#include "game/testmenu/cQdUnitTestMenuSatelliteCheck.h"

#include <gtest/gtest.h>

#include <cstring>

#include <string>
#include <vector>

namespace {

using menurig::Button;

// Everything a test payout or a test medal must leave alone: the station's
// credit, its medals in the works and its books.
std::string moneyOf(cabrig::Cabinet& cab, uint32_t s) {
    const cQdBackupDataSatellite& r = cab.sat();
    std::string b;
    const auto add = [&](const auto& field) { b.append(reinterpret_cast<const char*>(&field), sizeof field); };
    add(r.mCredit[s]);
    add(r.mUncredited[s]);
    add(r.mPendingPayout[s]);
    add(r.mBetInsertHold[s]);
    add(r.mSectionIncome);
    add(r.mRateIncome);
    add(r.mDailyIncome);
    add(r.mCreditClearHistory);
    add(r.mPhaseHistory);
    add(r.mMedalHistory);
    add(cab.settings().mTotalIncome);
    return b;
}

struct StationCheck : testing::Test {
    menurig::MenuCabinet rig{true};
    cabrig::Cabinet& cab = rig.cab;
    sim::IoBoardPeer& board = *cab.board;
    cQdUnitTestMenuSatelliteCheck* check = nullptr;

    sim::IoStation st() { return board.stats().station[0]; }

    void SetUp() override {
        ASSERT_TRUE(cab.connect());
        cab.sys->mpMainArea = nullptr;
        rig.frames(10);
    }
    // Station 0's test mode, on to its operation test menu.
    void openCheck() {
        rig.enter(0);
        rig.press(0, Button::Down);
        rig.press(0, Button::Down);
        rig.press(0, Button::B);   // "サテライトテストモード"
        rig.frame();
        ASSERT_NE(rig.topAs<cQdUnitTestMenuSatellite>(0), nullptr);
        rig.press(0, Button::Down);
        rig.press(0, Button::Down);
        rig.press(0, Button::B);   // "動作テスト"
        rig.frame();
        check = rig.topAs<cQdUnitTestMenuSatelliteCheck>(0);
        ASSERT_NE(check, nullptr);
    }
    // One of the operation test's pages: cursor downs from "戻る", decide.
    template <class T>
    T* openPage(uint32_t downs) {
        for (uint32_t i = 0; i < downs; ++i) rig.press(0, Button::Down);
        rig.press(0, Button::B);
        rig.frames(2);
        return rig.topAs<T>(0);
    }
    // A frame of the page on top, as its draw would show it.
    std::vector<menurig::Printed> shot;
    void look() {
        cQdUnitTestMenuBase* top = rig.top(0);
        if (top) top->mLines.deleteAll();
        rig.frame();
        top = rig.top(0);
        shot = top ? menurig::printed(*top) : std::vector<menurig::Printed>{};
    }
    // The text printed at a place of the last look, empty when none.
    std::string at(uint32_t column, uint32_t row) const {
        for (const menurig::Printed& p : shot)
            if (p.column == column && p.row == row) return p.text;
        return {};
    }
};

// ---- the input test ----

struct InputLine {
    const char* name;
    uint32_t column, row;
    const char* idle;     // with nothing pressed, the station switch on and the door closed
    const char* active;
};

// The page's state places, from its table.
const InputLine kInputLines[12] = {
    {"test", 50, 8, "ＯＦＦ", "ＯＮ"},       {"select", 50, 10, "ＯＦＦ", "ＯＮ"},
    {"cancel", 50, 12, "ＯＦＦ", "ＯＮ"},     {"station switch", 50, 14, "ＯＮ", "ＯＦＦ"},
    {"up", 46, 19, "ＯＦＦ", "ＯＮ"},         {"down", 46, 21, "ＯＦＦ", "ＯＮ"},
    {"left", 46, 23, "ＯＦＦ", "ＯＮ"},       {"right", 46, 25, "ＯＦＦ", "ＯＮ"},
    {"payout", 46, 27, "ＯＦＦ", "ＯＮ"},     {"BET", 46, 29, "ＯＦＦ", "ＯＮ"},
    {"start", 46, 31, "ＯＦＦ", "ＯＮ"},      {"door", 38, 34, "ＣＬＯＳＥ", "ＯＰＥＮ"},
};

TEST_F(StationCheck, EachInputOnTheBoardChangesItsOwnLineOfTheInputPageAndNoOther) {
    openCheck();
    auto* input = openPage<cQdUnitTestMenuSatelliteCheckInput>(1);
    ASSERT_NE(input, nullptr);
    EXPECT_EQ(input->mLineCapacity, 50u);
    // The board's action for line k, on or off.
    const auto act = [&](uint32_t k, bool on) {
        static const Button kButtons[] = {Button::Test, Button::Advance, Button::Cancel, Button::Test,
                                          Button::Up,   Button::Down,    Button::Left,   Button::Right,
                                          Button::Payout, Button::B,     Button::A};
        if (k == 3) board.setSatelliteSwitch(0, !on);
        else if (k == 11) board.setDoor(0, on);
        else board.hold(0, kButtons[k], on);
    };
    for (uint32_t k = 0; k < 12; ++k) {
        SCOPED_TRACE(kInputLines[k].name);
        rig.frames(3);
        look();
        for (const InputLine& l : kInputLines) ASSERT_EQ(at(l.column, l.row), l.idle) << l.name << " before";
        act(k, true);
        rig.frames(4);
        ASSERT_EQ(rig.top(0), input) << "a single input leaves the page";
        look();
        for (uint32_t j = 0; j < 12; ++j)
            EXPECT_EQ(at(kInputLines[j].column, kInputLines[j].row), j == k ? kInputLines[j].active : kInputLines[j].idle)
                << kInputLines[j].name;
        act(k, false);
    }
    // With the station switch off BET and start held do not leave the page.
    board.setSatelliteSwitch(0, false);
    rig.frames(4);
    board.hold(0, Button::B, true);
    board.hold(0, Button::A, true);
    rig.frames(4);
    EXPECT_EQ(rig.top(0), input);
    board.hold(0, Button::B, false);
    board.hold(0, Button::A, false);
    board.setSatelliteSwitch(0, true);
    // BET and start held together go back to the operation test menu.
    rig.frames(4);
    board.hold(0, Button::B, true);
    board.hold(0, Button::A, true);
    rig.frames(4);
    board.hold(0, Button::B, false);
    board.hold(0, Button::A, false);
    rig.frames(4);
    EXPECT_EQ(rig.top(0), check);
}

// ---- the lamp test ----

TEST_F(StationCheck, EachLampItemLightsExactlyThatLampAndTheGamesLampsComeBackAfterTheTestMode) {
    // The game's lamps before the test mode: BET on, start and payout off.
    cab.sys->mpIo->setBetLamp(0, 1);
    cab.sys->mpIo->setStartLamp(0, 0);
    cab.sys->mpIo->setPayoutLamp(0, 0);
    rig.frames(4);
    ASSERT_EQ(st().lamp[1], 1);
    openCheck();
    auto* lamp = openPage<cQdUnitTestMenuSatelliteCheckLamp>(2);
    ASSERT_NE(lamp, nullptr);
    rig.frames(3);
    const auto lampsAre = [&](int start, int bet, int payout) {
        const sim::IoStation b = st();
        return b.lamp[0] == start && b.lamp[1] == bet && b.lamp[2] == payout;
    };
    EXPECT_TRUE(lampsAre(0, 0, 0)) << "the test mode's entry switched them off";
    struct Step {
        Button press;
        int start, bet, payout;
        uint32_t row;   // the row that shows "ＯＮ", 0 for none
    };
    const Step steps[] = {{Button::Down, 0, 0, 1, 10}, {Button::Down, 0, 1, 0, 12}, {Button::Down, 1, 0, 0, 14},
                          {Button::Down, 0, 0, 0, 0},  {Button::Up, 1, 0, 0, 14},   {Button::Up, 0, 1, 0, 12}};
    for (const Step& s : steps) {
        rig.press(0, s.press);
        rig.frames(3);
        EXPECT_TRUE(lampsAre(s.start, s.bet, s.payout)) << "cursor " << lamp->mCursor;
        look();
        for (uint32_t row : {10u, 12u, 14u}) EXPECT_EQ(at(38, row), row == s.row ? "ＯＮ" : "ＯＦＦ") << row;
    }
    // Decide on a lamp item changes nothing.
    rig.press(0, Button::B);
    rig.frames(2);
    EXPECT_EQ(rig.top(0), lamp);
    EXPECT_TRUE(lampsAre(0, 1, 0));
    // Cancel with the BET lamp lit: all off, then the game's lamps return.
    rig.press(0, Button::Cancel);
    rig.frames(4);
    EXPECT_EQ(rig.top(0), nullptr);
    EXPECT_FALSE(rig.testByte(0));
    EXPECT_EQ(cab.sys->mpIo->mLamp[cQdUnitIo::LAMP_BET][0], 1);
    EXPECT_TRUE(lampsAre(0, 1, 0));
}

TEST_F(StationCheck, LeavingTheLampPageSwitchesEveryLampItLitOff) {
    openCheck();
    auto* lamp = openPage<cQdUnitTestMenuSatelliteCheckLamp>(2);
    ASSERT_NE(lamp, nullptr);
    rig.press(0, Button::Up);   // wraps to the start button's lamp
    rig.frames(3);
    ASSERT_EQ(st().lamp[0], 1);
    rig.press(0, Button::Up);
    rig.press(0, Button::Up);
    rig.press(0, Button::Up);   // "戻る"
    rig.press(0, Button::B);
    rig.frames(4);
    EXPECT_EQ(rig.top(0), check);
    EXPECT_EQ(check->mCursor, 2u) << "the operation test's cursor stays on the lamp test";
    const sim::IoStation b = st();
    EXPECT_EQ(b.lamp[0] + b.lamp[1] + b.lamp[2], 0);
}

// Between the page's last frame and the test mode's end the lamps are
// all off (the page's own exit), then the game's values come back.
TEST(StationCheckLamps, CancelWithALampLitSwitchesAllOffBeforeTheGamesLampsReturn) {
    menurig::MenuCabinet rig;
    cQdUnitIo& io = *rig.cab.sys->mpIo;
    io.setStartLamp(1, 1);
    rig.frame();
    rig.enter(1);
    auto* page = new cQdUnitTestMenuSatelliteCheckLamp(20, 1);
    rig.top(1)->openMenu(page);
    rig.frames(2);
    ASSERT_EQ(rig.top(1), page);
    rig.press(1, Button::Down);   // the payout lamp
    rig.press(1, Button::Down);   // the BET lamp
    ASSERT_EQ(rig.lamp(cQdUnitIo::LAMP_BET, 1), 1);
    ASSERT_EQ(rig.lamp(cQdUnitIo::LAMP_START, 1), 0);
    rig.press(1, Button::Cancel);
    EXPECT_EQ(rig.lamp(cQdUnitIo::LAMP_BET, 1), 0);
    EXPECT_EQ(rig.lamp(cQdUnitIo::LAMP_PAYOUT, 1), 0);
    EXPECT_EQ(rig.lamp(cQdUnitIo::LAMP_START, 1), 0);
    rig.frames(2);
    EXPECT_FALSE(rig.testByte(1));
    EXPECT_EQ(rig.lamp(cQdUnitIo::LAMP_START, 1), 1);
    EXPECT_EQ(rig.lamp(cQdUnitIo::LAMP_BET, 1), 0);
}

// ---- the coin selector and hopper test ----

struct MedalCheck : StationCheck {
    cQdUnitTestMenuSatelliteCheckMedal* medal = nullptr;
    std::string before;
    long paidBefore = 0, countedBefore = 0;

    void SetUp() override {
        StationCheck::SetUp();
        if (HasFatalFailure()) return;
        cab.mgr(0).setCredit(40);
        rig.frames(10);
        before = moneyOf(cab, 0);
        paidBefore = st().paidTotal;
        countedBefore = st().counted;
        openCheck();
        if (HasFatalFailure()) return;
        medal = openPage<cQdUnitTestMenuSatelliteCheckMedal>(3);
        ASSERT_NE(medal, nullptr);
        EXPECT_EQ(medal->mLineCapacity, 30u);
        rig.frames(3);
        look();
        ASSERT_EQ(at(40, 8), "：　返却");
    }
    // The cursor onto an item of the page (0, 1, 4, 5 or 9), then decide.
    void decideOn(uint32_t item) {
        for (int i = 0; i < 6 && medal->mCursor != item; ++i) rig.press(0, Button::Down);
        ASSERT_EQ(medal->mCursor, item);
        rig.press(0, Button::B);
    }
    long paid() { return st().paidTotal - paidBefore; }
};

TEST_F(MedalCheck, TheSelectorAcceptsAndCountsFiveMedalsAndTheCreditStaysAsItWas) {
    decideOn(1);
    ASSERT_TRUE(cab.until([&] { return st().selectorCommand == 'R'; }, 30));
    rig.frames(3);
    look();
    EXPECT_EQ(at(40, 8), "：　受入");
    board.insertMedals(0, 5);
    rig.frames(10);
    EXPECT_EQ(st().counted - countedBefore, 5);
    look();
    EXPECT_EQ(at(40, 10), "：　   5");
    EXPECT_EQ(cab.data(0).mTestSelectorCount, 5);
    // A display count of 16 bits: it wraps at 65536.
    cab.data(0).mTestSelectorCount = 65534;
    board.insertMedals(0, 3);
    rig.frames(10);
    EXPECT_EQ(cab.data(0).mTestSelectorCount, 1);
    // Cleared, the count shows 0 and the selector still accepts.
    decideOn(4);
    rig.frames(3);
    look();
    EXPECT_EQ(at(40, 10), "：　   0");
    EXPECT_EQ(at(40, 8), "：　受入");
    // A decide on the selector switches it to returning.
    decideOn(1);
    ASSERT_TRUE(cab.until([&] { return st().selectorCommand == 'S'; }, 30));
    board.insertMedals(0, 3);
    rig.frames(10);
    EXPECT_EQ(cab.data(0).mTestSelectorCount, 0);
    EXPECT_EQ(moneyOf(cab, 0), before);
}

TEST_F(MedalCheck, TheHopperStoppedAfterSevenMedalsCountsSevenAndTheCreditStaysAsItWas) {
    board.setHopperRate(3);   // a medal every ten frames: the stop lands between two
    decideOn(5);
    ASSERT_TRUE(cab.until([&] { return paid() >= 7; }, 200));
    board.press(0, Button::B, 0);   // the stop, at once
    ASSERT_TRUE(cab.until([&] { return !cab.sys->mpIo->isHopperBusy(0); }, 60));
    rig.frames(20);
    EXPECT_EQ(paid(), 7);
    EXPECT_EQ(cab.data(0).mTestHopperCount, 7);
    look();
    EXPECT_EQ(at(36, 22), "：　   7");
    EXPECT_EQ(at(22, 20), "：　ＯＦＦ");
    EXPECT_EQ(moneyOf(cab, 0), before);
    // Cleared, the count shows 0.
    decideOn(9);
    rig.frames(3);
    look();
    EXPECT_EQ(at(36, 22), "：　   0");
}

TEST_F(MedalCheck, ABoardHopperErrorStopsTheRunAndShowsError) {
    board.setHopperRate(30);
    decideOn(5);
    ASSERT_TRUE(cab.until([&] { return paid() >= 5; }, 200));
    look();
    EXPECT_EQ(at(22, 20), "：　ＯＮ");
    board.setHopperError(0, 2);
    ASSERT_TRUE(cab.until([&] { return !cab.sys->mpIo->isHopperBusy(0); }, 60));
    rig.frames(10);
    EXPECT_FALSE(cab.data(0).mTestHopperAccept);
    const long stopped = paid();
    rig.frames(30);
    EXPECT_EQ(paid(), stopped) << "no new batch after the error";
    look();
    EXPECT_EQ(at(36, 26), "：　エラー");
    EXPECT_EQ(at(22, 20), "：　ＯＦＦ");
    EXPECT_EQ(cab.data(0).mTestHopperCount, uint16_t(stopped));
    EXPECT_EQ(moneyOf(cab, 0), before);
}

TEST_F(MedalCheck, OpeningTheDoorStopsTheHopper) {
    board.setHopperRate(30);
    decideOn(5);
    ASSERT_TRUE(cab.until([&] { return paid() >= 5; }, 200));
    board.setDoor(0, true);
    ASSERT_TRUE(cab.until([&] { return !cab.sys->mpIo->isHopperBusy(0); }, 60));
    rig.frames(10);
    EXPECT_FALSE(cab.data(0).mTestHopperAccept);
    const long stopped = paid();
    rig.frames(30);
    EXPECT_EQ(paid(), stopped);
    EXPECT_EQ(cab.data(0).mTestHopperCount, uint16_t(stopped));
    EXPECT_EQ(moneyOf(cab, 0), before);
}

// Left with the selector accepting and the hopper running: medals that
// come in while the hopper comes to rest are returned or credited, never
// lost; afterwards the station's own state runs the selector.
TEST_F(MedalCheck, MedalsInsertedWhileTheTestModeIsLeftAreReturnedOrCreditedNeverLost) {
    cab.settings().mMaxCreditCode = 2;   // a ceiling of 100
    board.setHopperRate(10);
    decideOn(1);
    ASSERT_TRUE(cab.until([&] { return st().selectorCommand == 'R'; }, 30));
    decideOn(5);
    ASSERT_TRUE(cab.until([&] { return paid() >= 2; }, 200));
    const uint16_t credit = cab.mgr(0).getCredit();
    const long counted = st().counted, rejected = st().rejected;
    rig.press(0, Button::Cancel);   // back to the game
    ASSERT_EQ(rig.top(0), nullptr);
    // Medals during the wait, a few each frame.
    int given = 0;
    for (int f = 0; f < 12; ++f) {
        board.insertMedals(0, 2);
        given += 2;
        rig.frame();
    }
    ASSERT_TRUE(cab.until([&] {
        return cab.mgr(0).mMedalState == cQdUnitSatelliteManager::MEDAL_NORMAL && !cab.sys->mpIo->isHopperBusy(0);
    }, 120));
    rig.frames(20);
    const long taken = st().counted - counted;
    const long returned = st().rejected - rejected;
    const long booked = long(cab.mgr(0).getCredit()) - credit + cab.sat().mUncredited[0];
    EXPECT_EQ(taken + returned, given);
    EXPECT_EQ(booked, taken) << "every medal the selector took after the test mode is the player's";
    EXPECT_EQ(cab.data(0).mTestSelectorCount, 0);
    EXPECT_FALSE(cab.data(0).mTestSelectorAccept);
    // The station's own state runs the selector now: open below the ceiling.
    EXPECT_TRUE(cab.until([&] { return st().selectorCommand == 'R'; }, 60));
}

// A hopper that stays in error after the test mode is the station's hopper
// error: the station's error unit shows it and the selector stays closed.
TEST_F(MedalCheck, AHopperStillInErrorAfterTheTestModeLeavesTheStationInItsHopperError) {
    board.setHopperRate(30);
    decideOn(5);
    ASSERT_TRUE(cab.until([&] { return paid() >= 3; }, 200));
    board.setHopperError(0, 1);
    ASSERT_TRUE(cab.until([&] { return !cab.data(0).mTestHopperAccept; }, 60));
    rig.press(0, Button::Cancel);
    ASSERT_EQ(rig.top(0), nullptr);
    ASSERT_TRUE(cab.until([&] { return cab.mgr(0).mMedalState == cQdUnitSatelliteManager::MEDAL_ERROR; }, 120));
    EXPECT_TRUE(cab.mgr(0).mErrorUnit->isActive());
    EXPECT_FALSE(cab.data(0).mTestHopperErrorCancel);
    rig.frames(30);
    EXPECT_EQ(st().selectorCommand, 'S');
    EXPECT_EQ(cab.mgr(0).getCredit(), 40);
}

// The power fails while the hopper test pays: the test's flags and counts
// live in memory, so the station restarts in play, its credit as it was
// and its hopper idle; the board pays nothing more.
TEST(StationCheckPowerCut, ACutDuringTheHopperTestRestartsTheStationInPlayWithItsCredit) {
    QdBackupImage image;
    {
        menurig::MenuCabinet rig(true);
        cabrig::Cabinet& cab = rig.cab;
        ASSERT_TRUE(cab.connect());
        cab.mgr(0).setCredit(40);
        rig.frames(5);
        rig.enter(0);
        auto* page = new cQdUnitTestMenuSatelliteCheckMedal(30, 0);
        rig.top(0)->openMenu(page);
        rig.frames(2);
        ASSERT_EQ(rig.top(0), page);
        cab.board->setHopperRate(30);
        cab.data(0).mTestHopperAccept = true;
        const long before = cab.board->stats().station[0].paidTotal;
        ASSERT_TRUE(cab.until([&] { return cab.board->stats().station[0].paidTotal - before >= 10; }, 200));
        ASSERT_TRUE(cab.sys->mpIo->isHopperBusy(0));
        cab.sys->mpBackup->serializeRecords();   // the card as the cut leaves it
        std::memcpy(image.mBytes, cab.sys->mpBackup->mpImage->mBytes, kBackupImageSize);
    }
    cabrig::Cabinet cab(true, &image);
    menurig::allowTestMode(*cab.sys);
    ASSERT_TRUE(cab.connect());
    const long paid = cab.board->stats().station[0].paidTotal;
    cab.frames(60);
    EXPECT_EQ(cab.mgr(0).getCredit(), 40);
    EXPECT_EQ(cab.sat().mPendingPayout[0], 0);
    EXPECT_FALSE(cab.mgr(0).isTestRunning());
    EXPECT_EQ(cab.mgr(0).mMedalState, cQdUnitSatelliteManager::MEDAL_NORMAL);
    EXPECT_FALSE(cab.data(0).mTestHopperAccept);
    EXPECT_FALSE(cab.sys->mpIo->isHopperBusy(0));
    EXPECT_EQ(cab.board->stats().station[0].paidTotal, paid);
}

// Entering the test mode while the station pays out: the medals still in
// flight are the player's, the rest returns to the credit, and the board's
// count of paid medals plus the credit is what the player had.
TEST_F(StationCheck, EnteringTheTestModeDuringAPayoutKeepsCreditPlusPaidWhole) {
    board.setHopperRate(60);
    cab.settings().mMaxCreditCode = 2;   // a ceiling of 100
    cab.mgr(0).setCredit(100);
    rig.frames(5);
    const long paidBefore = st().paidTotal;
    ASSERT_TRUE(cab.mgr(0).addCredit(60));
    rig.frames(2);
    ASSERT_TRUE(cab.until([&] { return st().paidTotal - paidBefore >= 10; }, 300));
    rig.enter(0);
    ASSERT_TRUE(rig.testByte(0));
    ASSERT_TRUE(cab.until([&] {
        return !cab.sys->mpIo->isHopperBusy(0) && cab.sat().mPendingPayout[0] == 0 && st().hopper != sim::IoStation::HOPPER_PAYING;
    }, 300));
    rig.frames(30);
    const long paid = st().paidTotal - paidBefore;
    EXPECT_LT(paid, 60) << "the entry stopped the payout";
    EXPECT_EQ(long(cab.mgr(0).getCredit()) + paid, 160);
    EXPECT_EQ(cab.data(0).mTestHopperCount, 0) << "the player's medals are no test medals";
}

// The same with medals still in the chute after the stop: the test plays
// the board and reports them over the next frames while the hopper still
// reads busy. They come off the player's pending payout; none is a test
// medal, and the rest of the payout returns once the hopper is idle.
TEST(StationCheckInFlight, MedalsPaidAfterTheEntryComeOffThePendingPayoutNotIntoTheTestCount) {
    menurig::MenuCabinet rig;
    cabrig::Cabinet& cab = rig.cab;
    cab.settings().mMaxCreditCode = 2;   // a ceiling of 100
    cab.mgr(0).setCredit(100);
    rig.frames(3);
    cab.sat().mPendingPayout[0] = 50;   // a payout of 50 running
    QdIoStationRecord& node = cab.node(0);
    node.mDevice[QD_IO_HOPPER].mReplyState = 'R';
    rig.enter(0);
    ASSERT_TRUE(rig.testByte(0));
    long paid = 0;
    for (int f = 0; f < 4; ++f) {
        node.mPaid += 5;
        paid += 5;
        rig.frame();
        EXPECT_EQ(cab.mgr(0).getCredit(), 100) << "nothing returns while the hopper runs";
    }
    node.mDevice[QD_IO_HOPPER].mReplyState = 'S';
    rig.frames(3);
    EXPECT_EQ(cab.sat().mPendingPayout[0], 0);
    EXPECT_EQ(long(cab.mgr(0).getCredit()) + paid, 150);
    EXPECT_EQ(cab.data(0).mTestHopperCount, 0);
}

// Left while the hopper still runs: the selector is told to return at
// once, and what it counts all the same during the wait is booked as the
// player's, as the entry books it.
TEST(StationCheckInFlight, MedalsCountedWhileTheHopperComesToRestAfterTheTestModeAreBooked) {
    menurig::MenuCabinet rig;
    cabrig::Cabinet& cab = rig.cab;
    cab.settings().mMaxCreditCode = 2;   // a ceiling of 100
    cab.mgr(0).setCredit(40);
    QdIoStationRecord& node = cab.node(0);
    node.mDevice[QD_IO_SELECTOR].mArmed = 1;
    rig.frames(3);
    rig.enter(0);
    ASSERT_TRUE(rig.testByte(0));
    cab.data(0).mTestSelectorAccept = true;
    rig.frames(2);
    ASSERT_EQ(node.mDevice[QD_IO_SELECTOR].mCommand, 'R');
    node.mDevice[QD_IO_HOPPER].mReplyState = 'R';   // a test payout still running
    for (int i = 0; i < 3; ++i) rig.press(0, Button::Down);
    rig.press(0, Button::B);   // "ゲームに戻る", once the button is up
    for (int i = 0; i < 5 && rig.testByte(0); ++i) rig.frame();
    ASSERT_FALSE(rig.testByte(0));
    int given = 0;
    for (int f = 0; f < 5; ++f) {
        node.mInserted += 2;
        given += 2;
        rig.frame();
        EXPECT_EQ(node.mDevice[QD_IO_SELECTOR].mCommand, 'S') << "the selector returns medals during the wait";
    }
    EXPECT_EQ(cab.mgr(0).mMedalState, cQdUnitSatelliteManager::MEDAL_TEST) << "the hopper still runs";
    node.mDevice[QD_IO_HOPPER].mReplyState = 'S';
    rig.frames(4);
    EXPECT_EQ(cab.mgr(0).mMedalState, cQdUnitSatelliteManager::MEDAL_NORMAL);
    EXPECT_EQ(long(cab.mgr(0).getCredit()) + cab.sat().mUncredited[0], 40 + given);
    EXPECT_EQ(node.mDevice[QD_IO_SELECTOR].mCommand, 'R') << "the station's own state opens it again";
}

} // namespace
