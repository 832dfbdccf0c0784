// Where the bonus wheel stops and what the stop pays, against the
// independent rules of stop_golden.py: the slot windows of plain and
// mirrored stations, the stop angle from the wheel's speed, the shot's
// length and the angle (past 360 and past 720), and the result, medals
// and keys for rigged targets and panels.
#include "game/jackpot/bonus/cQdUnitJpBonusModelPanel.h"
#include "game/jackpot/bonus/cQdUnitJpBonusModelTarget.h"
#include "game/jackpot/bonus/cQdUnitJpBonusRoulette.h"
#include "game/jackpot/cQdUnitJpLotModels.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

struct StopCase {
    int32_t station;
    float speed, length, angle;
    int32_t enabled[8];
    int32_t panel[8][3];
    int32_t slot;
    float stopAngle;
    int32_t result, medals, keys0, keys1;
};
const StopCase kStops[] = {
#include "tests/game/jackpot/stop_golden.inc"
};

// The wheel as the roulette built it, without a cabinet around it.
struct StopWheel {
    cQdUnitJpBonusRoulette roulette;
    std::unique_ptr<cQdUnitJpLotModelRot> wheel;
    std::unique_ptr<cQdUnitJpBonusModelTarget> targets[8];
    std::unique_ptr<cQdUnitJpBonusModelPanel> panels[8];

    explicit StopWheel(const StopCase& c) : roulette(c.station, 1), wheel(new cQdUnitJpLotModelRot(c.station)) {
        roulette.mWheel = wheel.get();
        wheel->mSpeed = c.speed;
        wheel->mAngle = c.angle;
        roulette.mMotionLength1 = c.length;
        for (int32_t i = 0; i < 8; ++i) {
            targets[i].reset(new cQdUnitJpBonusModelTarget(c.station, i, 1));
            panels[i].reset(new cQdUnitJpBonusModelPanel(c.station, i));
            roulette.mTargets[i] = targets[i].get();
            roulette.mPanels[i] = panels[i].get();
            roulette.mSlots[i].angle = targets[i]->mWheelAngle;
            roulette.mSlots[i].enabled = uint8_t(c.enabled[i]);
            panels[i]->mContent = c.panel[i][0];
            panels[i]->mMedalValue = c.panel[i][1];
            panels[i]->mKeyKind = c.panel[i][2];
        }
    }
    ~StopWheel() {
        for (auto*& t : roulette.mTargets) t = nullptr;
        for (auto*& p : roulette.mPanels) p = nullptr;
        roulette.mWheel = nullptr;
    }
};

TEST(BonusStop, TheStopMatchesTheRulesOfTheWheel) {
    for (const StopCase& c : kStops) {
        SCOPED_TRACE(testing::Message() << "station " << c.station << " speed " << c.speed << " length " << c.length
                                        << " angle " << c.angle);
        StopWheel w(c);
        EXPECT_EQ(w.roulette.decideStop(), c.result);
        EXPECT_EQ(w.roulette.mHitSlot, c.slot);
        EXPECT_EQ(w.roulette.mStopAngle, c.stopAngle);
        EXPECT_EQ(w.roulette.mMedals, uint32_t(c.medals));
        EXPECT_EQ(w.roulette.mStepCount0, uint32_t(c.keys0));
        EXPECT_EQ(w.roulette.mStepCount1, uint32_t(c.keys1));
    }
}

// A panel opened by a hit is empty: a second stop there is a miss.
TEST(BonusStop, ASecondStopOnAnOpenedPanelIsAMiss) {
    StopCase c{0, 0.0f, 0.0f, 90.0f, {1, 1, 0, 1, 1, 1, 1, 1},
               {{-1, 0, 0}, {0, 0, 0}, {1, 5, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}},
               2, 90.0f, 1, 5, 0, 0};
    StopWheel w(c);
    EXPECT_EQ(w.roulette.decideStop(), 1);
    EXPECT_EQ(w.roulette.mMedals, 5u);
    w.panels[2]->hit({0.0f, 0.0f, 0.0f, 0.0f});
    EXPECT_TRUE(w.panels[2]->mBusy);
    // The hit spin lasts 0.3 s.
    for (int32_t i = 0; i < 12 && !w.panels[2]->isActionDone(4); ++i) w.panels[2]->move();
    EXPECT_TRUE(w.panels[2]->isActionDone(4));
    EXPECT_EQ(w.roulette.decideStop(), -1);
    EXPECT_EQ(w.roulette.mMedals, 0u);
}

} // namespace
