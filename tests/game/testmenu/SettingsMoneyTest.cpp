// The settings pages and the money: an independent ledger over medals in
// at the simulated board, bets, wins and the hopper's payouts at station 1
// (credit + pending payout = in - bets + wins - paid), while station 0's
// test mode lowers the credit ceiling below the station's credit and
// changes its payout rate. The pages move no count and no book.
#include "TestMenuRig.h"

#include "game/testmenu/cQdUnitTestMenuCenterConfig.h"
#include "game/testmenu/cQdUnitTestMenuCenterPayout.h"

#include <gtest/gtest.h>

#include <string>

namespace settingsmoney {

using menurig::Button;

template <class T>
std::string bytesOf(const T& v) {
    return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}

TEST(SettingsMoney, TheLedgerBalancesWhileTheCeilingAndTheRateChangeMidPlay) {
    menurig::MenuCabinet rig(true);
    cabrig::Cabinet& cab = rig.cab;
    sim::IoBoardPeer& board = *cab.board;
    ASSERT_TRUE(cab.connect());
    constexpr uint32_t s = 1;
    cab.settings().mMaxCreditCode = 1;   // 50
    long bets = 0, wins = 0;
    const auto ledger = [&] {
        const sim::IoStation st = board.stats().station[s];
        return long(st.counted) - bets + wins - long(st.paidTotal);
    };
    const auto held = [&] {
        return long(cab.sat().mCredit[s]) + long(cab.sat().mUncredited[s]) + long(cab.sat().mPendingPayout[s]);
    };
    ASSERT_TRUE(cab.until([&] { return board.stats().station[s].selectorCommand == 'R'; }));
    board.insertMedals(int(s), 40);
    ASSERT_TRUE(cab.until([&] { return cab.sat().mCredit[s] == 40; }));
    for (int i = 0; i < 3; ++i) bets += cab.mgr(s).useCredit() ? 1 : 0;
    wins += cab.mgr(s).addCredit(8) ? 8 : 0;
    ASSERT_EQ(held(), 45);
    EXPECT_EQ(held(), ledger());

    // The books a settings page must not move, once the play is booked.
    rig.frames(5);
    const auto booksNow = [&] {
        return bytesOf(cab.sat().mSectionIncome) + bytesOf(cab.sat().mSection) + bytesOf(cab.sat().mDailyIncome) +
               bytesOf(cab.settings().mTotalIncome);
    };
    const std::string books = bytesOf(cab.sat().mSectionIncome) + bytesOf(cab.sat().mSection) +
                              bytesOf(cab.sat().mDailyIncome) + bytesOf(cab.settings().mTotalIncome);
    const std::string otherRates = bytesOf(cab.sat().mRateIncome[0]) + bytesOf(cab.sat().mRateIncome[2]);

    // Station 0's settings page: the ceiling from 50 round to 30.
    rig.press(0, Button::Test);
    rig.frame();
    rig.top(0)->openMenu(new cQdUnitTestMenuCenterConfig(60, 0));
    rig.frames(2);
    auto* config = rig.topAs<cQdUnitTestMenuCenterConfig>(0);
    ASSERT_NE(config, nullptr);
    config->mCursor = 5;   // "最大クレジット枚数"
    for (int i = 0; i < 11; ++i) rig.press(0, Button::B);
    ASSERT_EQ(cab.settings().mMaxCreditCode, 0);
    // The 15 medals above the new ceiling go to the hopper.
    EXPECT_TRUE(cab.until([&] { return board.stats().station[s].paidTotal == 15 && cab.sat().mPendingPayout[s] == 0; },
                          900));
    EXPECT_EQ(cab.sat().mCredit[s], 30);
    EXPECT_EQ(held(), ledger());

    // Then the payout page: station 1's rate one down, confirmed.
    config->requestExit();
    rig.frames(2);
    rig.top(0)->openMenu(new cQdUnitTestMenuCenterPayoutChange(50, 0));
    rig.frames(2);
    auto* change = rig.topAs<cQdUnitTestMenuCenterPayoutChange>(0);
    ASSERT_NE(change, nullptr);
    const uint8_t before = cab.centre().mPayoutRate[s];
    change->mCursor = 4;   // "　サテライト２"
    rig.press(0, Button::B);
    rig.press(0, Button::Down);
    rig.press(0, Button::B);
    rig.press(0, Button::Down);
    rig.press(0, Button::B);
    EXPECT_EQ(cab.centre().mPayoutRate[s], before - 1);
    EXPECT_EQ(cab.sat().mRateIncome[s].reason, 2u);
    rig.frames(5);
    EXPECT_EQ(booksNow(), books);
    EXPECT_EQ(bytesOf(cab.sat().mRateIncome[0]) + bytesOf(cab.sat().mRateIncome[2]), otherRates);

    // Play on at the new rate and ceiling.
    for (int i = 0; i < 2; ++i) bets += cab.mgr(s).useCredit() ? 1 : 0;
    ASSERT_TRUE(cab.until([&] { return board.stats().station[s].selectorCommand == 'R'; }));
    board.insertMedals(int(s), 2);
    ASSERT_TRUE(cab.until([&] { return cab.sat().mCredit[s] == 30 && board.stats().station[s].counted == 42; }, 900));
    EXPECT_TRUE(cab.until([&] { return cab.sat().mPendingPayout[s] == 0; }, 900));
    EXPECT_EQ(held(), ledger());
}

} // namespace settingsmoney
