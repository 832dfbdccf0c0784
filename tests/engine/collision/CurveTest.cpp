// Interpolation curves and the chaotic oscillator. The oscillator's steps
// come from oscillator_golden.py beside this file.
#include "engine/collision/KxInterpCurve.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <memory>

namespace {

// Four evenly spaced values make the cubic collapse to a straight line: with the points at x = 0,
// 1/3, 2/3 and 1, the values 0 to 3 lie on 3x.
TEST(GeometryCurve, LagrangeThroughALineIsTheLine) {
    const float p[4] = {0, 1, 2, 3};
    const KxLagrangeCurve1 c(p);
    const vector2 p2[4] = {{0, 0}, {1, 2}, {2, 4}, {3, 6}};
    KxLagrangeCurve2 c2;
    c2.setPoints(p2);
    // A step of 1/16 is exact in binary, so the loop lands on 2.0 itself. Running from -1 to 2
    // also checks extrapolation on both sides of the points.
    for (float x = -1.0f; x <= 2.0f; x += 0.0625f) {
        EXPECT_EQ(c.evaluate(x), 3.0f * x) << x;
        vector2 o;
        c2.evaluate(o, x);
        EXPECT_EQ(o.x, 3.0f * x) << x;
        EXPECT_NEAR(o.y, 6.0f * x, 1e-5f) << x;
    }
}

TEST(GeometryCurve, LagrangePassesItsPoints) {
    // The w of 9 must not reach the result: evaluate has to overwrite the 5 preset in o.w with 0.
    const vector3 p[4] = {{1, 5, -2, 9}, {4, -1, 0, 9}, {2, 2, 2, 9}, {-3, 0, 7, 9}};
    std::unique_ptr<KxLagrangeCurve3> c(new KxLagrangeCurve3(p));
    ASSERT_NE(c, nullptr);
    for (int i = 0; i < 4; ++i) {
        vector3 o = {0, 0, 0, 5};
        c->evaluate(o, float(i) / 3.0f);
        EXPECT_NEAR(o.x, p[i].x, 1e-5f);
        EXPECT_NEAR(o.y, p[i].y, 1e-5f);
        EXPECT_NEAR(o.z, p[i].z, 1e-5f);
        EXPECT_EQ(o.w, 0.0f);
    }
    // setPoints4 from separate points gives the same curve.
    KxLagrangeCurve3 d;
    d.setPoints4(&p[0], &p[1], &p[2], &p[3]);
    vector3 a, b;
    // 0.77 lies between the points at 2/3 and 1, so all four points contribute to the compared
    // values.
    c->evaluate(a, 0.77f);
    d.evaluate(b, 0.77f);
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.z, b.z);
    const vector4 q[4] = {{1, 2, 3, 4}, {0, 0, 0, 0}, {-1, 5, 2, 8}, {3, 3, 3, 3}};
    const KxLagrangeCurve4 e(q);
    vector4 o;
    // 2/3 is the parameter of q[2], so y and w must come back as 5 and 8; here w is interpolated
    // like the other components.
    e.evaluate(o, 2.0f / 3.0f);
    EXPECT_NEAR(o.y, 5.0f, 1e-5f);
    EXPECT_NEAR(o.w, 8.0f, 1e-5f);
}

TEST(GeometryCurve, BezierEndsAndMiddle) {
    const vector4 p[4] = {{1, 2, 3, 4}, {5, -1, 0, 2}, {-2, 7, 1, 1}, {3, 3, -3, 0}};
    KxBezierCurve4 c;
    c.setPoints(p);
    vector4 o;
    c.evaluate(o, 0.0f);
    EXPECT_EQ(o.x, 1.0f);
    EXPECT_EQ(o.w, 4.0f);
    c.evaluate(o, 1.0f);
    EXPECT_NEAR(o.x, 3.0f, 1e-5f);
    EXPECT_NEAR(o.z, -3.0f, 1e-5f);
    c.evaluate(o, 0.5f);   // (P0 + 3 P1 + 3 P2 + P3) / 8
    EXPECT_NEAR(o.x, (1 + 15 - 6 + 3) / 8.0f, 1e-5f);
    EXPECT_NEAR(o.y, (2 - 3 + 21 + 3) / 8.0f, 1e-5f);
}

// The state expected after one step. The floats are kept as bit patterns so that a difference in
// the last bit fails; index is the sine table entry read.
struct OscStep {
    uint32_t amplitude, cycle;
    uint32_t index;
};
struct OscCase {
    const char* what;
    KxChaosOscillator start;
    float dt;
    OscStep steps[8];
};

// Start values are amplitude, rate, cycle and cycleAdd. In "forward", 0.9 + 0.3 passes 1 and
// leaves 0.2, so the amplitude becomes 3.9 * 0.5 * (1 - 0.5) = 0.975 and the index is 0.2 * 4096,
// rounded to 819. "backward" wraps below 0, from -0.25 to 0.75; "small steps" never wraps, so its
// amplitude stays 0.7.
const OscCase kOscCases[] = {
    {"forward", {0.5f, 3.9f, 0.9f, 0.3f}, 1.0f, {{0x3F79999Au, 0x3E4CCCD0u, 819}, {0x3F79999Au, 0x3F000001u, 2048}, {0x3F79999Au, 0x3F4CCCCEu, 3277}, {0x3DC2B015u, 0x3DCCCCE0u, 410}, {0x3DC2B015u, 0x3ECCCCD2u, 1638}, {0x3DC2B015u, 0x3F333336u, 2867}, {0x3EABC69Cu, 0x34800000u, 0}, {0x3EABC69Cu, 0x3E9999A2u, 1229}}},
    {"backward", {0.3f, 3.7f, 0.2f, -0.45f}, 1.0f, {{0x3F46E979u, 0x3F400000u, 3072}, {0x3F46E979u, 0x3E99999Au, 1229}, {0x3F241F4Eu, 0x3F59999Au, 3482}, {0x3F241F4Eu, 0x3ECCCCCEu, 1638}, {0x3F59F0F7u, 0x3F733334u, 3891}, {0x3F59F0F7u, 0x3F000001u, 2048}, {0x3F59F0F7u, 0x3D4CCCE0u, 205}, {0x3EEFC3CEu, 0x3F19999Bu, 2458}}},
    {"small steps", {0.7f, 4.0f, 0.0f, 0.125f}, 0.5f, {{0x3F333333u, 0x3D800000u, 256}, {0x3F333333u, 0x3E000000u, 512}, {0x3F333333u, 0x3E400000u, 768}, {0x3F333333u, 0x3E800000u, 1024}, {0x3F333333u, 0x3EA00000u, 1280}, {0x3F333333u, 0x3EC00000u, 1536}, {0x3F333333u, 0x3EE00000u, 1792}, {0x3F333333u, 0x3F000000u, 2048}}},
};

TEST(GeometryCurve, OscillatorStepsAsTheScript) {
    for (const OscCase& k : kOscCases) {
        SCOPED_TRACE(k.what);
        // The copy carries its state through all eight steps, while k.start stays intact for the
        // checks after the loop.
        KxChaosOscillator o = k.start;
        for (const OscStep& s : k.steps) {
            const float v = evaluateOscillator(o, k.dt);
            EXPECT_EQ(std::bit_cast<uint32_t>(o.amplitude), s.amplitude);
            EXPECT_EQ(std::bit_cast<uint32_t>(o.cycle), s.cycle);
            // The result is scaled by the amplitude after the step, so a wrap already affects the
            // value returned by that call.
            EXPECT_EQ(v, gSineTable[s.index] * o.amplitude);
        }
        EXPECT_EQ(o.rate, k.start.rate);
        EXPECT_EQ(o.cycleAdd, k.start.cycleAdd);
    }
}

TEST(GeometryCurve, OscillatorEdges) {
    // A phase of exactly 1 stays 1 and reads entry 0; no logistic step.
    KxChaosOscillator o = {0.5f, 4.0f, 0.5f, 0.5f};
    EXPECT_EQ(evaluateOscillator(o, 1.0f), gSineTable[0] * 0.5f);
    EXPECT_EQ(o.cycle, 1.0f);
    EXPECT_EQ(o.amplitude, 0.5f);
    // Passing 1: rate 4 and amplitude 0.5 give 1.
    evaluateOscillator(o, 0.5f);
    EXPECT_EQ(o.amplitude, 1.0f);
    // This call continues from the cycle of 1 left above: 1 + 0.5 * 0.5 = 1.25, which wraps to
    // 0.25.
    EXPECT_FLOAT_EQ(o.cycle, 0.25f);
}

} // namespace
