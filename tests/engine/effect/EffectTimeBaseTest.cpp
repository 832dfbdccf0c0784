// The effect unit base: its time base against effect_unit_golden.py, the
// placement under a turning parent, the direction turn, the end rules and
// the particle helpers (draw state, flips, colours, quad corners).
#include "engine/effect/unit/cEffectCurve.h"
#include "engine/effect/unit/uEffect.h"

#include "tests/engine/effect/EffectUnitFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

#include "tests/engine/effect/effect_unit_golden.inc"

using efxtest::EffectRig;

// Each golden row runs a fresh effect for 300 frames against the row's effect rate, base rate and
// coefficient. Single step counts are checked for the first eight frames, then only the sums, so a
// small error in the time carried from frame to frame still shows in the totals.
TEST(EffectTimeBase, StepsAndSubFramesFollowTheScript) {
    EffectRig rig;
    for (const TimeGolden& g : kTimeGolden) {
        uEffect e;
        rig.fx.mEffectFps = g.eff;
        e.mBaseFps = g.base;
        e.mDeltaTimeCoef = g.coef;
        ASSERT_TRUE(e.setLoopFrame(g.loop));
        uint32_t total = 0, subs = 0;
        for (uint32_t f = 0; f < 300; ++f) {
            // The rate goes first: it is worked out from the base rate, the system's effect rate
            // and the coefficient, and stepTime() then advances by it.
            e.updateDeltaTimeRate();
            e.stepTime();
            total += e.mStepCount;
            subs += uint32_t(e.mSubFrame);
            if (f < 8) {
                EXPECT_EQ(e.mStepCount, g.first[f]) << g.base << "/" << g.eff << " x" << g.coef << " f" << f;
            }
        }
        EXPECT_EQ(total, g.total) << g.base << "/" << g.eff << " x" << g.coef;
        EXPECT_EQ(subs, g.subs) << g.base << "/" << g.eff << " x" << g.coef;
    }
}

TEST(EffectTimeBase, NonFiniteRatesAreRefusedAndTheStepCountSaturates) {
    EffectRig rig;
    uEffect e;
    EXPECT_FALSE(e.setDeltaTimeCoef(std::numeric_limits<float>::quiet_NaN()));
    EXPECT_FALSE(e.setDeltaTimeCoef(std::numeric_limits<float>::infinity()));
    EXPECT_EQ(e.mDeltaTimeCoef, 1.0f);
    // Written to the field directly, so that the infinite value reaches updateDeltaTimeRate() and
    // its own check is exercised, not that of a setter.
    e.mBaseFps = std::numeric_limits<float>::infinity();
    e.updateDeltaTimeRate();
    EXPECT_EQ(e.mDeltaTimeRate, 1.0f);   // the infinite rate was not taken
    e.mBaseFps = 60.0f;
    // A million is finite, so the setter takes it, but the steps it asks for in one frame exceed
    // 16 bits. The count must stop at 65535; a wrapped one would come out smaller.
    ASSERT_TRUE(e.setDeltaTimeCoef(1e6f));
    e.updateDeltaTimeRate();
    e.stepTime();   // the reset frame
    e.stepTime();
    EXPECT_EQ(e.mStepCount, 65535);
    // Loop frames outside 1-600 are ignored; the timer only in timer control.
    EXPECT_FALSE(e.setLoopFrame(0));
    EXPECT_FALSE(e.setLoopFrame(601));
    EXPECT_TRUE(e.setLoopFrame(600));
    // The same call with the same value is refused here and taken two lines on; only the mode bit
    // between them differs.
    EXPECT_FALSE(e.setTimer(7));
    e.setModeBit(uBaseEffect::MODE_TIMER_CONTROL, true);
    EXPECT_TRUE(e.setTimer(7));
    EXPECT_EQ(e.mTimer, 7u);
}

TEST(EffectTimeBase, CullingGroupsPastTheTableCountAsNone) {
    EffectRig rig;
    uEffect e;
    EXPECT_EQ(e.getCullingGroup(), 8u);
    for (uint32_t g : {0u, 7u, 8u, 9u, 15u}) {
        e.setCullingGroup(g);
        // The setter takes any of these groups, and the limit shows in the index read back: 7
        // stays 7, while 9 and 15 both become 8, the value a new effect starts with.
        EXPECT_EQ(e.getCullingIndex(), g < 8 ? g : 8u) << g;
    }
}

// A parent at (10, 0, 0) turned a quarter about Y (row-vector form: +X
// goes to -Z); the effect sits at offset (1, 0, 0).
struct TurningParent : uCoord {
    // Row 0 is where local +X goes, (0, 0, -1), and row 3 the position. The offset (1, 0, 0)
    // therefore lands at (0, 0, -1) + (10, 0, 0) = (10, 0, -1), the position most cases below
    // expect. The identity comes first because only the changed elements are written after it.
    TurningParent() {
        mWorldMatrix.setIdentity();
        mWorldMatrix.m[0][0] = 0, mWorldMatrix.m[0][2] = -1;
        mWorldMatrix.m[2][0] = 1, mWorldMatrix.m[2][2] = 0;
        mWorldMatrix.m[3][0] = 10;
    }
};

// Relations 0 and 1 take both place and turn from the parent. Relation 2 takes the place, with the
// offset still turned by the parent, but keeps its own axes. Relation 3 ignores the parent and
// stays at the effect's own position.
TEST(EffectPlacement, RelationTypesUnderATurningParent) {
    EffectRig rig;
    struct Case {
        uint32_t relation;
        float pos[3];
        bool turned;
    } cases[] = {{0, {10, 0, -1}, true}, {1, {10, 0, -1}, true}, {2, {10, 0, -1}, false}, {3, {4, 5, 6}, false}};
    for (const Case& c : cases) {
        TurningParent parent;
        uEffect e;
        e.setRelationType(c.relation);
        e.placeOnParent({0, 0, 0, 1}, &parent, -1, {1, 0, 0}, 4);
        // Set after the placement, so the two sources can be told apart: relations 0 to 2 must
        // replace it with the parent's result, and relation 3 must keep it.
        e.mPos = {4, 5, 6, 0};
        e.updateWorldMatrix();
        EXPECT_NEAR(e.mWorldMatrix.m[3][0], c.pos[0], 1e-5f) << c.relation;
        EXPECT_NEAR(e.mWorldMatrix.m[3][1], c.pos[1], 1e-5f) << c.relation;
        EXPECT_NEAR(e.mWorldMatrix.m[3][2], c.pos[2], 1e-5f) << c.relation;
        // The z part of the effect's X axis: -1 once the parent's quarter turn is applied, 0 while
        // the axes are unturned.
        EXPECT_NEAR(e.mWorldMatrix.m[0][2], c.turned ? -1.0f : 0.0f, 1e-5f) << c.relation;
    }
}

TEST(EffectPlacement, ALostParentLeavesTheLastPlacementAndActsOnTheEndType) {
    EffectRig rig;
    for (uint32_t endType : {0u, 1u}) {
        TurningParent parent;
        uEffect e;
        e.setEndType(endType);
        e.placeOnParent({0, 0, 0, 1}, &parent, -1, {1, 0, 0}, 4);
        // This first update, with the parent still live, computes the placement (10, 0, -1) that
        // has to survive the loss.
        e.updateWorldMatrix();
        // The parent is only flagged, not destroyed. The next update sees the flag, drops the
        // pointer and records the loss; of the two end types tried, only 1 also raises an end
        // request.
        parent.setBeFlag(cUnit::BE_KILL);
        e.updateWorldMatrix();
        EXPECT_EQ(e.mpParent, nullptr);
        EXPECT_TRUE(e.hasControl(uBaseEffect::CTRL_PARENT_LOST));
        EXPECT_NEAR(e.mPos.z, -1.0f, 1e-5f);
        EXPECT_NEAR(e.mWorldMatrix.m[3][0], 10.0f, 1e-5f);
        EXPECT_EQ(e.hasMode(uBaseEffect::MODE_END_REQUEST), endType == 1);
    }
}

// The first case points straight against its axis. The cross product of opposite vectors is zero
// and gives no axis to turn about, so the half turn needs its own path. Turning the axis vector by
// the resulting quaternion must give the requested direction back.
TEST(EffectPlacement, DirectionsTurnTheAxisAndAnOppositeOneGivesAHalfTurn) {
    EffectRig rig;
    struct Case {
        uint32_t axis;
        vector3 dir;
    } cases[] = {{4, {0, 0, -1}}, {4, {1, 0, 0}}, {0, {0, 1, 0}}, {2, {0, -1, 0}}, {5, {0.6f, 0.8f, 0}}};
    for (const Case& c : cases) {
        uEffect e;
        e.placeWithDirection(c.dir, {0, 0, 0}, 4, c.axis);
        matrix44 m;
        m.setIdentity();
        setRotationRows(m, e.mQuat);
        vector3 a;
        getEffectAxisVector(a, c.axis);
        const vector3 got = transformVector(a, m);
        EXPECT_NEAR(got.x, c.dir.x, 1e-4f) << c.axis;
        EXPECT_NEAR(got.y, c.dir.y, 1e-4f) << c.axis;
        EXPECT_NEAR(got.z, c.dir.z, 1e-4f) << c.axis;
        // The quaternion must keep unit length, in the half turn case too.
        const float len = std::sqrt(e.mQuat.x * e.mQuat.x + e.mQuat.y * e.mQuat.y + e.mQuat.z * e.mQuat.z +
                                    e.mQuat.w * e.mQuat.w);
        EXPECT_NEAR(len, 1.0f, 1e-4f);
    }
    // Axis type 6 keeps the orientation; another type turns to mDir again.
    uEffect e;
    e.mQuat = {0, 0, 0, 1};
    e.mDir = {1, 0, 0, 0};
    e.setAxisType(6);
    EXPECT_EQ(e.mQuat.w, 1.0f);
    e.setAxisType(4);
    // Turning +Z to +X is 90 degrees about Y, and a quaternion holds the sine of half the angle:
    // sin 45 = 0.7071, the root of 0.5.
    EXPECT_NEAR(e.mQuat.y, std::sqrt(0.5f), 1e-5f);
}

TEST(EffectPlacement, EndRulesFollowTheEndTypeAndSchedulerMode) {
    EffectRig rig;
    uEffect e;
    // Starting from active makes the later checks tell: the flag must still be active after end()
    // in scheduler mode, and change to kill without it.
    e.setBeFlag(cUnit::BE_ACTIVE);
    for (uint32_t t : {0u, 2u, 3u}) {
        e.setEndType(t);
        EXPECT_FALSE(e.onEndRequest()) << t;
    }
    e.setEndType(1);
    EXPECT_TRUE(e.onEndRequest());
    e.setModeBit(uBaseEffect::MODE_SCHEDULER, true);
    // In scheduler mode end() reports false and puts the effect to sleep, so the unit stays alive;
    // with the mode off the same call kills it.
    EXPECT_FALSE(e.end());
    EXPECT_TRUE(e.isSleepMode());
    EXPECT_EQ(e.getBeFlag(), cUnit::BE_ACTIVE);
    e.setModeBit(uBaseEffect::MODE_SCHEDULER, false);
    EXPECT_TRUE(e.end());
    EXPECT_EQ(e.getBeFlag(), cUnit::BE_KILL);
}

TEST(EffectHelpers, DrawStateFollowsTheScript) {
    EffectRig rig;
    uEffect e;
    uint8_t block[32] = {};
    for (const DrawStateGolden& g : kDrawStateGolden) {
        // The flags are a 32-bit word at byte 4 of a plain byte block, hence the memcpy. The block
        // and the effect are shared by all rows, so each row has to write every input, the mode
        // bit included, or the previous row's value would leak in.
        std::memcpy(block + 4, &g.flags, 4);
        block[2] = uint8_t(g.byte2);
        block[22] = uint8_t(g.b22);
        block[23] = uint8_t(g.b23);
        e.setModeBit(uBaseEffect::MODE_VB_INVALID, g.vbInvalid != 0);
        EXPECT_EQ(e.computeDrawState(block), g.state) << std::hex << g.flags;
    }
}

TEST(EffectHelpers, AxisVectorsFlipsAndColours) {
    vector3 v;
    getEffectAxisVector(v, 6);
    EXPECT_EQ(v.z, 1.0f);
    getEffectAxisVector(v, 7);
    EXPECT_EQ(v.x + v.y + v.z, 0.0f);
    // Colour mode 0 draws nothing; bit 4 draws four times, else once.
    const uint32_t colours[2] = {0x10203040u, 0x90A0B0C0u};
    for (uint32_t mode : {0u, 1u, 0x11u}) {
        // The counter is the whole state of the random draws: the same start gives the same
        // numbers. That is why a second counter starting at 100 can repeat the draw below.
        uint32_t counter = 100;
        const uint32_t c = uBaseEffect::pickColor(colours, mode, counter);
        EXPECT_EQ(counter, 100u + (mode == 0 ? 0 : mode & 0x10 ? 4 : 1)) << mode;
        if (mode == 0) {
            EXPECT_EQ(c, colours[0]);
        }
        if (mode == 1) {
            uint32_t k = 100;
            const int32_t w = int32_t(effectRandomFloat(k) * 256.0f);
            // Mode 1 blends from the first colour to the second by a random weight w. For the top
            // byte the difference is 0x90 - 0x10 = 0x80, so w = 128 would give 0x10 + 0x40 = 0x50.
            EXPECT_EQ(c >> 24, 0x10u + ((0x80u * uint32_t(w)) >> 8));
        }
    }
    uint32_t counter = 0;
    const uint32_t f = uBaseEffect::randomizeFlips(0xC00, counter);
    EXPECT_EQ(counter, 2u);
    uint32_t k = 0;
    // The order of the two draws matters: the first decides bit 0x200 and the second 0x100. If
    // only the first is odd, the result is 0xE00. The request bits 0xC00 stay set.
    const uint32_t a = effectRandomInt(k) & 1, b = effectRandomInt(k) & 1;
    EXPECT_EQ(f, 0xC00u | (a ? 0x200u : 0u) | (b ? 0x100u : 0u));
    const uint32_t in[2] = {1, 2};
    uint32_t out[2];
    uBaseEffect::applyFlipBits(out, in, 0x1300);
    // The three flag bits land in the top byte of the first word, giving 0x1C000001 with its old
    // value kept; the second word is copied as it is.
    EXPECT_EQ(out[0], 1u | 0x8000000u | 0x4000000u | 0x10000000u);
    EXPECT_EQ(out[1], 2u);
}

TEST(EffectHelpers, QuadCornersOrderAnchorsAndAZeroFrameSide) {
    matrix44 m;
    m.setIdentity();
    m.m[3][0] = 100;
    const float scales[4] = {1, 1, 1, 1};
    const int32_t pixel[2] = {8, 4};
    vector3 plain[4], turned[4];
    // Half sizes 2 and 3 around x = 100 put corner 0 at (98, 3) and corner 3 at (102, -3). The
    // other results in this test are measured against these.
    uBaseEffect::buildQuadCorners(plain, 0, 4, pixel, scales, m, 2, 3, nullptr, 0);
    EXPECT_EQ(plain[0].x, 98);
    EXPECT_EQ(plain[0].y, 3);
    EXPECT_EQ(plain[3].x, 102);
    EXPECT_EQ(plain[3].y, -3);
    // Flags 0x1000 store corners 0-3 at 1, 3, 0, 2: reading 0-3 gives 2, 0, 3, 1.
    uBaseEffect::buildQuadCorners(turned, 0, 4, pixel, scales, m, 2, 3, nullptr, 0x1000);
    const int order[4] = {2, 0, 3, 1};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(turned[i].x, plain[order[i]].x) << i;
        EXPECT_EQ(turned[i].y, plain[order[i]].y) << i;
    }
    // Pivot anchor: pixel (8, 4) of a 16 x 8 frame is the centre.
    const int16_t frame[4] = {0, 0, 16, 8};
    vector3 pivot[4];
    uBaseEffect::buildQuadCorners(pivot, 9, 4, pixel, scales, m, 2, 3, frame, 0);
    EXPECT_FLOAT_EQ(pivot[0].x, 98);
    EXPECT_FLOAT_EQ(pivot[3].y, -3);
    // A frame of width and height 0 would divide by zero: u = v = 1 instead.
    const int16_t flat[4] = {0, 0, 0, 0};
    uBaseEffect::buildQuadCorners(pivot, 9, 4, pixel, scales, m, 2, 3, flat, 0);
    for (const vector3& c : pivot) {
        EXPECT_TRUE(std::isfinite(c.x) && std::isfinite(c.y));
    }
    // The same corners as with the pivot at the frame's centre.
    EXPECT_FLOAT_EQ(pivot[0].x, 98);
    EXPECT_FLOAT_EQ(pivot[0].y, 3);
}

TEST(EffectHelpers, CurvesReadFromAgeAndInterpolateBetweenSteps) {
    EffectRig rig;
    uEffect e;
    // A linear float curve 0 at time 0 to 100 at time 100.
    content::EffectCurveWriter cw(0, false, 0);
    // The curve's value equals its time, so each result below can be read directly as the time
    // that was sampled.
    cw.floatKey(0, 0.0f, 0.0f).floatKey(100, 100.0f, 0.0f);
    std::vector<uint8_t> c0 = cw.build();
    content::EffectCurveWriter cw1(0, false, 1);
    cw1.floatKey(0, 0.0f, 0.0f).floatKey(100, 100.0f, 0.0f);
    std::vector<uint8_t> c1 = cw1.build();
    // The two curves differ only in the writer's last argument: the first is read one frame behind
    // the age, the second at the age itself. At age 0 the first stays at 0, as an unsigned 0 - 1
    // would wrap.
    EXPECT_EQ(e.getCurveFrame(c0.data(), 5), 4u);
    EXPECT_EQ(e.getCurveFrame(c1.data(), 5), 5u);
    EXPECT_EQ(e.getCurveFrame(c0.data(), 0), 0u);
    // Rate 0.5: a frame without a step lies halfway between the last two.
    e.mStepCount = 0;
    e.mTimeInterpolationRate = 0.5f;
    EXPECT_FLOAT_EQ(e.evalFloatCurve(c1.data(), 10, 0.0f), 10.5f);
    e.mStepCount = 1;
    e.mTimeInterpolationRate = 0.0f;
    // With one step taken and a rate of 0 there is nothing to blend, and the result is exactly 11.
    EXPECT_FLOAT_EQ(e.evalFloatCurve(c1.data(), 10, 0.0f), 11.0f);
}

TEST(EffectHooks, DefaultsAndTheCollisionHooksReportNoHit) {
    EffectRig rig;
    uEffect e;
    efxtest::TestGenerator g;
    g.mColorFilter.mWeight = 128;
    // Filter colour (r 0, g 0, b 255) at weight 128: terms channel x w.
    g.mColorFilter.mTerm[0] = 255u * 128u;
    g.mColorFilter.mAlphaWeight = 256;
    g.mColorFilter.mAlphaTerm = 7u << 8;
    uint32_t colours[2] = {0xFF000000u, 0x80FF0000u};
    uint32_t alpha = 1000;
    e.filterParticleColors(&g, colours, 2, &alpha);
    // Each colour channel is (channel x (256 - 128) + term) >> 8. Blue 0 gives 32640 >> 8 = 0x7F,
    // and so does red 255 with a term of 0. The top byte is left alone; the separate alpha has
    // weight 256, so its old 1000 drops out and 7 remains.
    EXPECT_EQ(colours[0], 0xFF00007Fu);
    EXPECT_EQ(colours[1], 0x807F007Fu);
    EXPECT_EQ(alpha, 7u);
    vector4 pos = {1, 2, 3, 9}, force = {1, 0, 0, 0};
    // Mode 1 adds force times 2.0, so x goes from 1 to 3, and w is cleared from 9 to 0. Mode 2
    // leaves x where it was.
    EXPECT_EQ(e.integrateParticleMotion(1, 2.0f, &force, &pos), 0u);
    EXPECT_EQ(pos.x, 3.0f);
    EXPECT_EQ(pos.w, 0.0f);
    EXPECT_EQ(e.integrateParticleMotion(2, 2.0f, &force, &pos), 0u);
    EXPECT_EQ(pos.x, 3.0f);
    const vector4 seg[2] = {{0, 0, 0, 0}, {0, 0, 0, 0}};
    EXPECT_EQ(e.testParticleCollisionLine(nullptr, nullptr, seg, nullptr), 0u);
    // The base versions of the two custom hooks answer differently: false for the move, true for
    // the advance.
    EXPECT_FALSE(e.moveCustomParticle(nullptr, nullptr));
    EXPECT_TRUE(e.advanceCustomParticle(nullptr, nullptr, nullptr, 0));
}

} // namespace
