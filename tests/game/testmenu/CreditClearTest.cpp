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

#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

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
    static constexpr uint32_t kHeld = uint32_t(kInserted - kBets);

    // One life from an empty card: medals in, bets, the credit clear armed
    // with a cut after the given word (0: none), the clear, a few frames.
    // at(f, pass) runs after each pass of the frames from the arming on
    // (f 0 the arming's frame, 1 the clear's; pass 0 after the moves, 1
    // the syncs, 2 the requests, 3 the commit); settle says whether the
    // frame then waits for the card's writer. The words the card took from
    // the arming on.
    template <class At, class Settle>
    uint64_t life(uint32_t cutAfter, At at, Settle settle) {
        writeFile(sramPath(), std::string(32768, '\0'));
        plat::card::clearFaults();
        BackupRig rig;
        EXPECT_TRUE(rig.boot(true));
        uint64_t words = 0;
        {
            menurig::CardUnits cabinet(rig);
            cQdSysSystem& sys = cabinet.sys;
            menurig::Buttons& buttons = cabinet.buttons;
            int f = -1;   // before the arming
            const auto frame = [&] {
                rig.units->update();
                if (f >= 0) at(f, 0);
                rig.units->sync();
                if (f >= 0) at(f, 1);
                rig.units->moveAfter();
                if (f >= 0) at(f, 2);
                cQdUnitBackup::commit(rig.backup);
                if (f >= 0) at(f, 3);
                if (f < 0 || settle(f)) {
                    EXPECT_TRUE(rig.settle());
                }
                buttons.next();
                if (f >= 0) ++f;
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
            f = 0;
            frame();
            press(Button::A);   // the clear
            for (int i = 0; i < 3; ++i) frame();
            words = plat::card::sramWordsWritten() - start;
        }
        rig.stop();
        rig.units->reset();   // the units the managers left
        return words;
    }
    uint64_t run(uint32_t cutAfter) {
        return life(cutAfter, [](int, int) {}, [](int) { return true; });
    }

    // The restart: the records as the card holds them.
    struct Books {
        Clears clears;
        uint32_t credit = 0;
    };
    static Books booksOnTheCard(BackupRig& rig) {
        const cQdBackupDataSatellite& r = *rig.backup->mpSatellite;
        return {clearsOf(r, kStation), uint32_t(r.mCredit[kStation] + r.mUncredited[kStation])};
    }
    // The clear once with the credit at 0, or not at all with the credit
    // whole; the ledger balances either way. True when it was cleared.
    static bool expectWholeOrNone(const Books& b) {
        EXPECT_LE(b.clears.count, 1u);
        EXPECT_EQ(b.credit + b.clears.medals, kHeld);   // the ledger
        if (b.clears.count == 1) {
            EXPECT_EQ(b.clears.medals, kHeld);
            EXPECT_EQ(b.credit, 0u);
            return true;
        }
        EXPECT_EQ(b.credit, kHeld);
        return false;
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
        plat::card::clearFaults();
        BackupRig rig;
        ASSERT_TRUE(rig.boot(true));
        ++(expectWholeOrNone(booksOnTheCard(rig)) ? cleared : kept);
    }
    // The points fell on both sides of the clear.
    EXPECT_GT(cleared, 0);
    EXPECT_GT(kept, 0);
}

// The program alone is killed (SIGKILL) at a seeded frame and pass around
// the clear, on a card that writes at its own pace or one too slow to take
// anything from the clear's frame on; the card keeps what reached it. The
// restarted program, playing on, neither loses the cleared credit nor gives
// it back: the clear is in the history once with the credit at 0, or not
// at all with the credit whole, and the ledger balances.
TEST_F(CreditClearPowerCut, AKillOfTheProgramAroundTheClearLeavesItWholeOrNotAtAll) {
    uint32_t seed = 930;
    auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 8; };
    int cleared = 0, kept = 0;
    for (int point = 0; point < 12; ++point) {
        const int killFrame = int(next() % 4), killPass = int(next() % 4);
        const bool slowCard = next() % 3 == 0;
        SCOPED_TRACE(testing::Message() << "kill at frame " << killFrame << " pass " << killPass
                                        << (slowCard ? ", the card slow" : ""));
        fflush(nullptr);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            life(
                0,
                [&](int f, int pass) {
                    if (f == killFrame && pass == killPass) raise(SIGKILL);
                },
                [&](int) {
                    // Slow from the clear's frame on: the arming's frame is the last it takes.
                    if (slowCard) plat::card::holdWrites(true);
                    return !slowCard;
                });
            _exit(7);   // never killed
        }
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
        plat::card::clearFaults();
        BackupRig rig;
        ASSERT_TRUE(rig.boot(true));
        const Books atBoot = booksOnTheCard(rig);
        const bool wasCleared = expectWholeOrNone(atBoot);
        ++(wasCleared ? cleared : kept);
        // Killed before the clear's moves, or with the card too slow, the
        // clear cannot be on it.
        if (killFrame == 0 || (killFrame == 1 && killPass < 3) || slowCard) {
            EXPECT_FALSE(wasCleared);
        }
        // Killed once the clear's frame was on the card, it is.
        if (killFrame >= 2 && !slowCard) {
            EXPECT_TRUE(wasCleared);
        }
        {
            cQdSysSystem sys;
            sys.mpBackup = rig.backup;
            sim::createAccountingUnits(sys, false);
            for (int i = 0; i < 30; ++i) {
                rig.frame();
                ASSERT_TRUE(rig.settle());
            }
            const Books playing = booksOnTheCard(rig);
            EXPECT_EQ(playing.clears.count, atBoot.clears.count);
            EXPECT_EQ(playing.credit, atBoot.credit);
            sys.mpBackup = nullptr;
        }
        rig.stop();
        rig.units->reset();
    }
    EXPECT_GT(cleared, 0);
    EXPECT_GT(kept, 0);
}

} // namespace
