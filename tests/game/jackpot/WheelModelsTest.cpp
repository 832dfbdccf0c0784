// The bonus wheel's models on their own, against wheel_golden.py: the
// waits of the targets' shatter, the panels' reveal and flip-in by index
// and station at frame steps 0.5, 1 and 2.5 (each fires once), the key's
// flight frame by frame and its scale, the gears' angles with wrapping,
// the part and medal tables, and a key whose motion is missing.
#include "game/jackpot/bonus/cQdUnitJpBonusModelGear.h"
#include "game/jackpot/bonus/cQdUnitJpBonusModelKey.h"
#include "game/jackpot/bonus/cQdUnitJpBonusModelPanel.h"
#include "game/jackpot/bonus/cQdUnitJpBonusModelTarget.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Expected move counts for one station and frame step, one entry per index 0 to 7. The shatter
// counts are checked against both the targets' shatter and the panels' reveal.
struct WheelTiming {
    int32_t station;
    float step;
    int32_t shatter[8], flip[8];
};
// One move's expected place and scale. The depth has no column because the test works it out from
// the start's z.
struct FlightRow {
    float x, y, scale;
};
struct KeyFlight {
    int32_t station, kind;
    float step;
    float start[3];
    // One more than the number of rows: the move that ends the flight and hides the key has no row
    // of its own.
    int32_t moves;
    std::vector<FlightRow> rows;
};
struct GearRun {
    int32_t station;
    float speed, step;
    // One angle per move, shared by gears 1 to 6.
    float angles[70];
};
#include "tests/game/jackpot/wheel_golden.inc"

bool shown(const cUnit& u) { return (u.mUnitFlags & cUnit::FLAG_DISP) != 0; }

// Drives a unit that stands on no move line, so the frame step is set by hand before each move.
// Returns the 1-based number of the move that cleared mBusy, or -1 if the unit is still busy after
// limit moves, so a stuck unit fails the comparison instead of looping forever.
template <class T>
int32_t movesUntilIdle(T& u, float step, int32_t limit) {
    for (int32_t n = 1; n <= limit; ++n) {
        u.mDeltaTime = step;
        u.move();
        if (!u.mBusy) return n;
    }
    return -1;
}

TEST(WheelModels, TargetsShatterAndPanelsActAfterTheirIndexsWait) {
    for (const WheelTiming& t : kTimings) {
        for (int32_t i = 0; i < 8; ++i) {
            SCOPED_TRACE(testing::Message() << "station " << t.station << " step " << t.step << " index " << i);
            cQdUnitJpBonusModelTarget target(t.station, i, 2);
            ASSERT_TRUE(target.requestShatter());
            EXPECT_FALSE(target.requestShatter());   // busy: refused
            EXPECT_EQ(movesUntilIdle(target, t.step, 400), t.shatter[i]);
            EXPECT_TRUE(target.mShattered);
            EXPECT_TRUE(target.isActionDone(3));
            // Once: later moves leave it shattered and hidden.
            target.setFlagBit14(true);
            // The target was just switched visible by hand, so a second shatter in these moves
            // would hide it again and fail the check below.
            for (int32_t k = 0; k < 5; ++k) target.move();
            EXPECT_TRUE(shown(target));

            cQdUnitJpBonusModelPanel reveal(t.station, i);
            reveal.mContent = 1;
            reveal.setFlagBit14(true);
            ASSERT_TRUE(reveal.requestAction(2));
            // Same table as the target above: a panel's reveal must end on the same move as the
            // shatter of the target with its index.
            EXPECT_EQ(movesUntilIdle(reveal, t.step, 400), t.shatter[i]);
            EXPECT_TRUE(reveal.mRevealed);
            EXPECT_FALSE(shown(reveal));

            cQdUnitJpBonusModelPanel flip(t.station, i);
            // Index 0 flips in with content -1 and the others with 1, so both contents are held to
            // the flip table.
            flip.mContent = i == 0 ? -1 : 1;
            ASSERT_TRUE(flip.requestAction(1));
            EXPECT_EQ(movesUntilIdle(flip, t.step, 800), t.flip[i]);
            EXPECT_TRUE(flip.isActionDone(1));
        }
    }
}

TEST(WheelModels, AKeyFliesToTheStepCounterFrameByFrame) {
    for (const KeyFlight& f : kFlights) {
        SCOPED_TRACE(testing::Message() << "station " << f.station << " kind " << f.kind << " step " << f.step);
        cQdUnitJpBonusModelKey key(f.station, f.kind);
        key.startFlight({f.start[0], f.start[1], f.start[2], 0.0f});
        // The target is fixed by startFlight, before any action or move. Station 1 with kind 0,
        // for example, gets 404, -80 and the start's own z.
        EXPECT_EQ(key.mFlightTarget.x, f.station == 0 || f.station == 2 ? -404.0f : 404.0f);
        EXPECT_EQ(key.mFlightTarget.y, f.kind == 0 ? -80.0f : -104.0f);
        EXPECT_EQ(key.mFlightTarget.z, f.start[2]);
        ASSERT_TRUE(key.requestAction(4));
        key.setFlagBit14(true);
        for (size_t r = 0; r < f.rows.size(); ++r) {
            key.mDeltaTime = f.step;
            key.move();
            ASSERT_TRUE(key.mBusy) << "move " << r + 1;
            // Compared exactly, without a tolerance, so even reordering the float arithmetic of
            // the flight can fail here.
            EXPECT_EQ(key.mPos.x, f.rows[r].x) << "move " << r + 1;
            EXPECT_EQ(key.mPos.y, f.rows[r].y) << "move " << r + 1;
            // Raised 32 towards the view in flight, back at the target's depth on arrival.
            EXPECT_EQ(key.mPos.z, f.start[2] + (r + 1 < f.rows.size() ? 32.0f : 0.0f)) << "move " << r + 1;
            EXPECT_EQ(key.mScale.x, f.rows[r].scale) << "move " << r + 1;
            EXPECT_EQ(key.mScale.z, f.rows[r].scale) << "move " << r + 1;
        }
        EXPECT_FALSE(key.isFlightDone());
        // Arrival and completion are separate moves: after the last row the key is at its target
        // but still busy, and this move ends the flight.
        key.move();
        EXPECT_EQ(int32_t(f.rows.size()) + 1, f.moves);
        EXPECT_TRUE(key.isFlightDone());
        EXPECT_FALSE(shown(key));
        const vector3 at = key.mPos;
        key.move();
        EXPECT_EQ(key.mPos.x, at.x);
    }
}

// Without its motion a key still appears and flies; action 3 waits shown.
TEST(WheelModels, AKeyWithoutItsMotionAppearsAndFlies) {
    // Action 2 goes on into the flight by itself, while action 3 stops with the key shown until
    // action 4 is requested.
    for (int32_t action : {2, 3}) {
        SCOPED_TRACE(action);
        cQdUnitJpBonusModelKey key(1, 0);
        key.startFlight({10.0f, 20.0f, 0.0f, 0.0f});
        key.setFlagBit14(false);
        ASSERT_TRUE(key.requestAction(action));
        key.move();
        EXPECT_TRUE(shown(key));
        EXPECT_EQ(key.mPos.x, 10.0f);
        // The key appears 12 below the start's height, 20 - 12 = 8, with x unchanged.
        EXPECT_EQ(key.mPos.y, 8.0f);
        // The move above is not counted. Action 2's 20 moves are therefore 1 + 19, the same 19
        // that action 4 takes alone.
        const int32_t n = movesUntilIdle(key, 1.0f, 60);
        if (action == 3) {
            EXPECT_EQ(n, 1);
            EXPECT_TRUE(key.isActionDone(3));
            ASSERT_TRUE(key.requestAction(4));
            EXPECT_EQ(movesUntilIdle(key, 1.0f, 60), 19);
        } else {
            EXPECT_EQ(n, 20);   // one move to see the motion missing, then the flight
        }
        EXPECT_TRUE(key.isFlightDone());
        EXPECT_EQ(key.mPos.x, 404.0f);
        EXPECT_EQ(key.mPos.y, -80.0f);
    }
}

TEST(WheelModels, TheGearsTurnAndWrap) {
    for (const GearRun& g : kGears) {
        SCOPED_TRACE(testing::Message() << "station " << g.station << " speed " << g.speed << " step " << g.step);
        cQdUnitJpBonusModelGear gear(g.station);
        gear.mSpinSpeed = g.speed;
        // One gear runs through all 70 moves, so its angle accumulates; the asserts stop at the
        // first wrong move because later ones would inherit the error.
        for (int32_t n = 0; n < 70; ++n) {
            gear.mDeltaTime = g.step;
            gear.move();
            for (int32_t j = 1; j < 7; ++j) ASSERT_EQ(gear.mGearAngles[j], g.angles[n]) << "move " << n + 1;
            ASSERT_EQ(gear.mGearAngles[0], 0.0f);
        }
        // A frozen gear keeps the angle of the 70th move, entry 69.
        gear.mFrozen = 1;
        gear.move();
        EXPECT_EQ(gear.mGearAngles[1], g.angles[69]);
    }
}

TEST(WheelModels, TargetPartsValuesAndPlacesByLevel) {
    const int32_t parts[4][8] = {{-1, -1, -1, -1, -1, -1, -1, -1},
                                 {1, 0, 0, 0, 1, 0, 0, 0},
                                 {1, 0, 1, 0, 1, 0, 1, 0},
                                 {3, 2, 3, 2, 3, 2, 3, 2}};
    // Indexed by part. Level 2 at index 2 has part 1, worth 5; part -1 is worth 3, the same as
    // part 0.
    const int32_t values[4] = {3, 5, 5, 7};
    for (int32_t level = 0; level < 4; ++level)
        for (int32_t i = 0; i < 8; ++i) {
            EXPECT_EQ(cQdUnitJpBonusModelTarget::partOf(level, i), parts[level][i]);
            const int32_t p = parts[level][i];
            EXPECT_EQ(cQdUnitJpBonusModelTarget::medalsOf(p), p < 0 ? 3 : values[p]);
        }
    // Places are 45 degrees apart: index 3 gives 135 at station 0 and the mirrored 360 - 135 = 225
    // at station 3. Index 0 at station 1 stays 360 and is not wrapped to 0.
    EXPECT_EQ(cQdUnitJpBonusModelTarget(0, 3, 1).mWheelAngle, 135.0f);
    EXPECT_EQ(cQdUnitJpBonusModelTarget(3, 3, 1).mWheelAngle, 225.0f);
    EXPECT_EQ(cQdUnitJpBonusModelTarget(1, 0, 1).mWheelAngle, 360.0f);
    // Shifted by one so that kind -1 reads entry 0. Kinds 2 to 6 pay 1, 3, 5, 7 and 9, and the
    // rest pay nothing.
    const int32_t medals[9] = {0, 0, 0, 1, 3, 5, 7, 9, 0};
    for (int32_t kind = -1; kind < 8; ++kind) EXPECT_EQ(cQdUnitJpBonusModelPanel::prizeMedals(kind), medals[kind + 1]);
}

// A shatter twice hides and counts once; a hit opens a prize panel once.
TEST(WheelModels, SecondShattersAndHitsChangeNothingMore) {
    cQdUnitJpBonusModelTarget t(0, 2, 1);
    t.setFlagBit14(true);
    t.shatter();
    EXPECT_TRUE(t.mShattered);
    EXPECT_FALSE(shown(t));
    // Made visible again, so the second shatter would show itself by hiding the target.
    t.setFlagBit14(true);
    t.shatter();
    EXPECT_TRUE(shown(t));

    cQdUnitJpBonusModelPanel p(1, 4);
    p.mContent = 1;
    p.hit({0.0f, 0.0f, 0.0f, 0.0f});
    EXPECT_TRUE(p.mBusy);
    EXPECT_TRUE(p.mRevealed);
    EXPECT_EQ(movesUntilIdle(p, 1.0f, 30), 9);   // 0.3 s of spin
    EXPECT_EQ(p.mContent, 0);
    EXPECT_EQ(p.mFlipAngle, 0.0f);
    // The spin has ended with the content at 0 and the panel still revealed; another hit must not
    // make it busy again.
    p.hit({1.0f, 2.0f, 3.0f, 0.0f});
    EXPECT_FALSE(p.mBusy);
}

} // namespace
