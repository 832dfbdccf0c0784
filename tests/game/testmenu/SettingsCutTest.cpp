// Power cuts at seeded words of the card around a confirmed payout rate
// and around a JP reset, each followed by a restart from the card: the
// record holds the old or the new value whole, and a new rate comes with
// its new rate period (reason 2) while the old one keeps its period.
#include "TestMenuRig.h"

#include "game/testmenu/cQdUnitTestMenuCenterPayout.h"
#include "platform/card/Faults.h"
#include "tests/game/hardware/BackupRig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace settingscut {

using menurig::Button;

enum class Change { Rate, JpReset };

constexpr uint32_t kStation = 1;
constexpr float kMeter = 1234.5f;

template <class T>
std::string bytesOf(const T& v) {
    return std::string(reinterpret_cast<const char*>(&v), sizeof v);
}

struct SettingsCut : CardFolderTest {
    // What the card held before the change.
    uint8_t oldRate = 0;
    std::string oldPeriod;

    // One life from an empty card: station 0's test mode opens the page,
    // the card is armed with a cut after the given word (0: none) and the
    // change is confirmed, then a few frames. The words the card took from
    // the arming on.
    uint64_t life(Change change, uint32_t cutAfter) {
        writeFile(sramPath(), std::string(32768, '\0'));
        plat::card::clearFaults();
        BackupRig rig;
        EXPECT_TRUE(rig.boot(true));
        uint64_t words = 0;
        {
            menurig::CardUnits cabinet(rig);
            cQdSysSystem& sys = cabinet.sys;
            menurig::Buttons& buttons = cabinet.buttons;
            const auto frame = [&] {
                rig.frame();
                EXPECT_TRUE(rig.settle());
                buttons.next();
            };
            const auto press = [&](Button b) {
                buttons.tap(0, b);
                frame();
            };
            frame();
            rig.backup->mpCenter->mRenzilJpAmount = kMeter;
            rig.backup->mpSystem->mRenzilJpInitialCode = 3;   // 500
            frame();
            press(Button::Test);
            frame();
            cQdUnitTest* unit = sys.mpSatelliteManager[0]->mTestUnit;
            auto* top = unit ? kxCast<cQdUnitTestMenuBase>(unit->getTopMenu()) : nullptr;
            EXPECT_NE(top, nullptr);
            if (!top) return 0;
            if (change == Change::Rate) top->openMenu(new cQdUnitTestMenuCenterPayoutChange(50, 0));
            else top->openMenu(new cQdUnitTestMenuCenterJackpotChange(50, 0));
            frame();
            frame();
            auto* page = kxCast<cQdUnitTestMenuBase>(unit->getTopMenu());
            EXPECT_NE(page, top);
            if (!page || page == top) return 0;
            oldRate = rig.backup->mpCenter->mPayoutRate[kStation];
            oldPeriod = bytesOf(rig.backup->mpSatellite->mRateIncome[kStation]);
            page->mCursor = change == Change::Rate ? 4 : 8;
            press(Button::B);
            if (change == Change::Rate) {
                press(Button::Down);   // one percent down
                press(Button::B);
            }
            press(Button::Down);   // to the confirming item
            const uint64_t start = plat::card::sramWordsWritten();
            if (cutAfter) plat::card::cutAfterWord(cutAfter);
            press(Button::B);
            for (int i = 0; i < 3; ++i) frame();
            words = plat::card::sramWordsWritten() - start;
        }
        rig.stop();
        rig.units->reset();
        return words;
    }

    // The cut points of one change: each restart finds it whole or not at all.
    void cutAround(Change change, uint32_t seed) {
        const uint64_t words = life(change, 0);
        ASSERT_GT(words, 0u);
        auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 8; };
        int changed = 0, kept = 0;
        for (int point = 0; point < 16; ++point) {
            const uint32_t cut = 1 + next() % uint32_t(words);
            SCOPED_TRACE(testing::Message() << "cut after word " << cut << " of " << words);
            life(change, cut);
            plat::card::clearFaults();
            BackupRig rig;
            ASSERT_TRUE(rig.boot(true));
            const cQdBackupDataCenter& c = *rig.backup->mpCenter;
            const QdRateBlock& period = rig.backup->mpSatellite->mRateIncome[kStation];
            if (change == Change::Rate) {
                if (c.mPayoutRate[kStation] == oldRate - 1) {
                    ++changed;
                    EXPECT_EQ(period.reason, 2u);
                    for (uint32_t v : period.income) EXPECT_EQ(v, 0u);
                } else {
                    ++kept;
                    EXPECT_EQ(c.mPayoutRate[kStation], oldRate);
                    EXPECT_EQ(bytesOf(period), oldPeriod);
                }
            } else {
                EXPECT_TRUE(c.mRenzilJpAmount == kMeter || c.mRenzilJpAmount == 500.0f) << c.mRenzilJpAmount;
                ++(c.mRenzilJpAmount == 500.0f ? changed : kept);
            }
        }
        // The points fell on both sides of the change.
        EXPECT_GT(changed, 0);
        EXPECT_GT(kept, 0);
    }
};

TEST_F(SettingsCut, AConfirmedRateIsOnTheCardWithItsRatePeriodOrNotAtAll) { cutAround(Change::Rate, 94); }

TEST_F(SettingsCut, AJpResetIsOnTheCardWholeOrNotAtAll) { cutAround(Change::JpReset, 941); }

} // namespace settingscut
