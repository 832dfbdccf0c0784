// The credit clear and the money: an independent ledger over medals in at
// the simulated board, bets, wins, payouts and clears (credit = in - bets
// + wins - paid out - cleared, the clears read from the station's
// credit-clear history), and power cuts at seeded words of the card
// around the clear, each followed by a restart from the card: the clear is
// in the history once with the credit at 0, or not at all with the credit
// whole.
#include "TestMenuRig.h"

#include "platform/card/Faults.h"
#include "tests/game/hardware/BackupRig.h"

#include <gtest/gtest.h>

namespace {

using menurig::Button;

// The kind-3 entries of a station's credit-clear history.
struct Clears {
    uint32_t count = 0;
    uint32_t medals = 0;
};
Clears clearsOf(const cQdBackupDataSatellite& r, uint32_t s) {
    Clears c;
    const QdCreditClearHistory& h = r.mCreditClearHistory[s];
    for (uint32_t i = 0; i < 10; ++i)
        if (h.time[i] != 0 && h.kind[i] == 3) {
            ++c.count;
            c.medals += h.amount[i];
        }
    return c;
}

// To the credit clear's "クレジットクリアを実行する" from the game.
template <class Rig>
void openCreditClear(Rig& rig, uint32_t s) {
    rig.press(s, Button::Test);
    rig.press(s, Button::B);   // "クレジットクリア"
    rig.frame();               // pushed: it moves from the next frame
    rig.press(s, Button::Down);
}

TEST(CreditClear, TheLedgerBalancesOverInsertBetClearAndClearAgain) {
    menurig::MenuCabinet rig(true);
    cabrig::Cabinet& cab = rig.cab;
    sim::IoBoardPeer& board = *cab.board;
    ASSERT_TRUE(cab.connect());
    constexpr uint32_t s = 1;
    long bets = 0, wins = 0;
    const auto ledger = [&] {
        const sim::IoStation st = board.stats().station[s];
        return long(st.counted) - bets + wins - long(st.paidTotal) - long(clearsOf(cab.sat(), s).medals);
    };
    const auto credit = [&] { return long(cab.sat().mCredit[s]) + long(cab.sat().mUncredited[s]); };
    ASSERT_TRUE(cab.until([&] { return board.stats().station[s].selectorCommand == 'R'; }));
    board.insertMedals(int(s), 30);
    ASSERT_TRUE(cab.until([&] { return cab.sat().mCredit[s] == 30; }));
    for (int i = 0; i < 4; ++i) bets += cab.mgr(s).useCredit() ? 1 : 0;
    wins += cab.mgr(s).addCredit(9) ? 9 : 0;
    EXPECT_EQ(bets, 4);
    EXPECT_EQ(credit(), ledger());
    ASSERT_EQ(credit(), 35);

    openCreditClear(rig, s);
    auto* clear = rig.topAs<cQdUnitTestMenuCreditClear>(s);
    ASSERT_NE(clear, nullptr);
    ASSERT_EQ(clear->mCursor, 1u);
    EXPECT_EQ(cab.sys->mpIo->mLamp[cQdUnitIo::LAMP_BET][s], 0);
    rig.press(s, Button::A);
    EXPECT_EQ(clear->mCleared, 35u);
    EXPECT_EQ(cab.sat().mCredit[s], 0);
    EXPECT_EQ(clearsOf(cab.sat(), s).count, 1u);
    EXPECT_EQ(cab.sat().mCreditClearHistory[s].amount[0], 35);
    EXPECT_EQ(credit(), ledger());
    // Again with nothing left: nothing more is booked, the count shown stays.
    rig.press(s, Button::A);
    EXPECT_EQ(clear->mCleared, 35u);
    EXPECT_EQ(clearsOf(cab.sat(), s).count, 1u);
    EXPECT_EQ(credit(), ledger());
    // "ゲームに戻る" leaves the test mode from here; play goes on.
    rig.press(s, Button::Up);
    rig.press(s, Button::B);
    ASSERT_TRUE(cab.until([&] { return !rig.unit(s).isRunning(); }, 30));
    ASSERT_TRUE(cab.until([&] { return board.stats().station[s].selectorCommand == 'R'; }));
    board.insertMedals(int(s), 5);
    ASSERT_TRUE(cab.until([&] { return cab.sat().mCredit[s] == 5; }));
    EXPECT_EQ(credit(), ledger());
    // The neighbours were never touched.
    for (uint32_t other : {0u, 2u, 3u}) EXPECT_EQ(clearsOf(cab.sat(), other).count, 0u) << other;
}

TEST(CreditClear, AStoredCreditAboveTheCapIsShownAndKeptAtTheCap) {
    menurig::MenuCabinet rig;
    rig.cab.sat().mCredit[0] = 12000;
    openCreditClear(rig, 0);
    auto* clear = rig.topAs<cQdUnitTestMenuCreditClear>(0);
    ASSERT_NE(clear, nullptr);
    rig.quietInputs();   // this frame's inputs were taken already
    clear->mLines.deleteAll();
    clear->move();
    bool shown = false;
    for (const menurig::Printed& p : menurig::printed(*clear))
        if (p.row == 25) shown = p.text == "現在のクレジット枚数　　　：　　10998枚";
    EXPECT_TRUE(shown);
    EXPECT_EQ(rig.cab.sat().mCredit[0], 10998);
    rig.press(0, Button::A);
    EXPECT_EQ(clear->mCleared, 10998u);
    EXPECT_EQ(clearsOf(rig.cab.sat(), 0).medals, 10998u);
}

// ---- power cuts ----

struct CreditClearPowerCut : CardFolderTest {

    static constexpr uint32_t kStation = 2;
    static constexpr int kInserted = 40;
    static constexpr int kBets = 3;

    // One run from an empty card: medals in, bets, the credit clear armed
    // with a cut after the given word (0: none), the clear, a few frames.
    // The words the card took from the arming on.
    uint64_t run(uint32_t cutAfter) {
        writeFile(sramPath(), std::string(32768, '\0'));
        plat::card::clearFaults();
        BackupRig rig;
        EXPECT_TRUE(rig.boot(true));
        uint64_t words = 0;
        {
            cQdSysSystem sys;
            sys.mpBackup = rig.backup;
            sim::createAccountingUnits(sys, false);
            menurig::allowTestMode(sys);
            menurig::Buttons buttons;
            buttons.feed(*rig.units, sys);
            for (uint32_t s = 0; s < 4; ++s) sys.mpIo->mpSerial->mNode[s + 1].mLevel &= ~(1u << 9);   // doors shut
            const auto frame = [&] {
                rig.frame();
                EXPECT_TRUE(rig.settle());
                buttons.next();
            };
            const auto press = [&](Button b) {
                buttons.tap(kStation, b);
                frame();
            };
            frame();
            sys.mpIo->mpSerial->mNode[kStation + 1].mInserted = kInserted;
            for (int i = 0; i < 200 && rig.backup->mpSatellite->mCredit[kStation] != kInserted; ++i) frame();
            EXPECT_EQ(rig.backup->mpSatellite->mCredit[kStation], kInserted);
            for (int i = 0; i < kBets; ++i) EXPECT_TRUE(sys.mpSatelliteManager[kStation]->useCredit());
            frame();
            press(Button::Test);
            press(Button::B);
            frame();
            press(Button::Down);
            const uint64_t start = plat::card::sramWordsWritten();
            if (cutAfter) plat::card::cutAfterWord(cutAfter);
            frame();
            press(Button::A);   // the clear
            for (int i = 0; i < 3; ++i) frame();
            words = plat::card::sramWordsWritten() - start;
            sys.mpBackup = nullptr;
        }
        rig.stop();
        rig.units->reset();   // the units the managers left
        return words;
    }
};

TEST_F(CreditClearPowerCut, TheClearIsOnTheCardWholeOrNotAtAll) {
    const uint64_t words = run(0);
    ASSERT_GT(words, 0u);
    uint32_t seed = 93;
    auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 8; };
    int cleared = 0, kept = 0;
    for (int point = 0; point < 16; ++point) {
        const uint32_t cut = 1 + next() % uint32_t(words);
        SCOPED_TRACE(testing::Message() << "cut after word " << cut << " of " << words);
        run(cut);
        // The restart: the records as the card holds them.
        plat::card::clearFaults();
        BackupRig rig;
        ASSERT_TRUE(rig.boot(true));
        const cQdBackupDataSatellite& r = *rig.backup->mpSatellite;
        const Clears c = clearsOf(r, kStation);
        const uint32_t credit = r.mCredit[kStation] + r.mUncredited[kStation];
        EXPECT_LE(c.count, 1u);
        EXPECT_EQ(credit + c.medals, uint32_t(kInserted - kBets));   // the ledger
        if (c.count == 1) {
            EXPECT_EQ(c.medals, uint32_t(kInserted - kBets));
            EXPECT_EQ(credit, 0u);
            ++cleared;
        } else {
            EXPECT_EQ(credit, uint32_t(kInserted - kBets));
            ++kept;
        }
    }
    // The points fell on both sides of the clear.
    EXPECT_GT(cleared, 0);
    EXPECT_GT(kept, 0);
}

} // namespace
