// The gusting wind oscillator against golden_cwind.py, its property rules
// and its guard against steps that are not finite.
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxPropertyNode.h"
#include "engine/environment/cWind.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

#include "CWindGolden.inc"

// Steps the cWind oscillator and checks the wind it returns, the state of its three channels and
// the properties that edit them. load copies a golden case into a fresh wind: base direction,
// channels, and the centre and half width of each swing. Tests then call update(dt), which returns
// the wind and advances the channels, so the results depend on how many steps went before. The
// property test reaches the same fields through named nodes. Several checks index a channel from
// its amplitude on, in the order amplitude, rate, cycle, cycle step.
void load(cWind& w, const CWindCase& c) {
    w.mBaseDir = {c.base[0], c.base[1], c.base[2], 0.0f};
    for (int i = 0; i < 3; ++i) {
        w.mChannel[i] = {c.ch[i][0], c.ch[i][1], c.ch[i][2], c.ch[i][3]};
        w.mCentre[i] = c.centre[i];
        w.mHalfWidth[i] = c.half[i];
    }
}

TEST(CWind, MatchesTheScriptOverTwoHundredSteps) {
    int n = 0;
    for (const CWindCase& c : kCWindCases) {
        cWind w;
        load(w, c);
        float scale = 1.0f;
        // The tolerance grows with the strongest wind of the case, measured as the sum of its
        // absolute components and taken as at least 1.
        for (const auto& v : c.wind) scale = std::fmax(scale, std::fabs(v[0]) + std::fabs(v[1]) + std::fabs(v[2]));
        for (int s = 0; s < 200; ++s) {
            const vector3 v = w.update(c.dt);
            for (int k = 0; k < 3; ++k)
                ASSERT_NEAR((&v.x)[k], c.wind[s][k], 2e-5f * scale) << "case " << n << " step " << s << " axis " << k;
            // w must be exactly zero at every step, whatever the other components are.
            EXPECT_EQ(v.w, 0.0f);
        }
        // The channel state after all 200 steps must match exactly, although the wind itself is
        // allowed a tolerance.
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 4; ++k) EXPECT_EQ((&w.mChannel[i].amplitude)[k], c.after[i][k]) << n << " " << i << " " << k;
        ++n;
    }
}

// Runs four winds in step from the same default channels, so any difference between them comes
// from the base direction alone.
TEST(CWind, DefaultsAndTheTwoBaseDirections) {
    cWind up;
    cWind down;
    down.mBaseDir = {0.0f, 0.0f, -1.0f, 0.0f};
    cWind side, twice;
    side.mBaseDir = {0.0f, 1.0f, 0.0f, 0.0f};
    twice.mBaseDir = {0.0f, 2.0f, 0.0f, 0.0f};   // used as given, not normalised
    for (int s = 0; s < 50; ++s) {
        const vector3 a = up.update(1.0f);
        const vector3 b = down.update(1.0f);
        const vector3 c = twice.update(1.0f);
        const vector3 e = side.update(1.0f);
        const float l = std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
        // The default speed swings between 30 and 40, and that becomes the length of the wind; the
        // small slack covers rounding.
        EXPECT_GE(l, 30.0f - 1e-3f);
        EXPECT_LE(l, 40.0f + 1e-3f);
        // Reversing the base on z flips x and z but keeps y, as a half turn about the y axis
        // would.
        EXPECT_NEAR(b.x, -a.x, 1e-4f);
        EXPECT_NEAR(b.y, a.y, 1e-4f);
        EXPECT_NEAR(b.z, -a.z, 1e-4f);
        // A base of length 2 must give a visibly different wind from the same direction at length
        // 1, at every step.
        EXPECT_GT(std::fabs(c.y - e.y) + std::fabs(c.z - e.z), 1.0f);
    }
}

TEST(CWind, DtZeroKeepsPhasesAndOneWrapIsOneLogisticStep) {
    cWind w;
    const cWind::Channel before = w.mChannel[cWind::CH_SPEED];
    // Two updates with dt 0 must agree exactly, and neither may move the speed channel.
    const vector3 a = w.update(0.0f);
    const vector3 b = w.update(0.0f);
    EXPECT_EQ(a.x, b.x);
    EXPECT_EQ(a.z, b.z);
    EXPECT_EQ(w.mChannel[cWind::CH_SPEED].cycle, before.cycle);
    EXPECT_EQ(w.mChannel[cWind::CH_SPEED].amplitude, before.amplitude);

    // Backwards from 0.005 by 0.01: one logistic step, cycle 0.995.
    w.mChannel[cWind::CH_PITCH] = {0.5f, 3.96f, 0.005f, -0.01f};
    w.update(1.0f);
    // 0.005 - 0.01 = -0.005, which wraps up to 0.995. The wrap applies the logistic step once:
    // 3.96 * 0.5 * (1 - 0.5) = 0.99.
    EXPECT_FLOAT_EQ(w.mChannel[cWind::CH_PITCH].cycle, 0.995f);
    EXPECT_FLOAT_EQ(w.mChannel[cWind::CH_PITCH].amplitude, 0.99f);
    // Forwards by 3.7 cycles: still one step only.
    w.mChannel[cWind::CH_YAW] = {0.5f, 3.96f, 0.1f, 1.0f};
    w.update(3.7f);
    // 0.1 + 3.7 = 3.8, so three whole cycles are dropped and 0.8 is left. A second logistic step
    // would have taken the amplitude from 0.99 to about 0.04.
    EXPECT_NEAR(w.mChannel[cWind::CH_YAW].cycle, 0.8f, 1e-5f);
    EXPECT_FLOAT_EQ(w.mChannel[cWind::CH_YAW].amplitude, 0.99f);
}

TEST(CWind, StepsThatAreNotFiniteKeepTheChannels) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (float dt : {inf, -inf, nan}) {
        cWind w;
        // One ordinary step first, so the copy taken next holds channels that have already moved.
        w.update(1.0f);
        const cWind ref = w;
        const vector3 v = w.update(dt);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(w.mChannel[i].cycle, ref.mChannel[i].cycle) << dt;
            EXPECT_EQ(w.mChannel[i].amplitude, ref.mChannel[i].amplitude) << dt;
        }
        // The wind is still worked out from the kept channels and must be finite.
        EXPECT_TRUE(std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z)) << dt;
    }
}

// A missing name is reported as a failure, but null still comes back, so callers must pass a name
// the list holds.
const KxPropertyNode* node(const KxPropertyList& l, const char* name) {
    const KxPropertyNode* n = l.findByName(name);
    EXPECT_NE(n, nullptr) << name;
    return n;
}

TEST(CWind, PropertiesClampAndReportRanges) {
    cWind w;
    KxPropertyList list;
    w.createPropertyList(&list);
    std::vector<std::string> names;
    // Group end markers and unnamed nodes are left out, which leaves the names in their listed
    // order.
    for (uint32_t i = 0; i < list.getCount(); ++i)
        if (const KxPropertyNode* n = list.getAt(i); n->mType != PT_GROUPEND && n->mName) names.push_back(n->mName);
    const std::vector<std::string> want = {
        "Wind", "mBaseDir", "mWindDir", "WindDirPitch", "mDirPitchCycle", "mDirPitchCycleAdd", "mDirPitchAmpValue",
        "mDirPitchAmpRate", "mDirPitchParam", "WindDirYaw", "mDirYawCycle", "mDirYawCycleAdd", "mDirYawAmpValue",
        "mDirYawAmpRate", "mDirYawParam", "WindSpeed", "mSpeedCycle", "mSpeedCycleAdd", "mSpeedAmpValue",
        "mSpeedAmpRate", "mSpeedParam"};
    // Guards the subtraction below. Just the tail of the list is compared, so other properties may
    // come before the wind's own.
    ASSERT_GE(names.size(), want.size());
    EXPECT_EQ(std::vector<std::string>(names.end() - want.size(), names.end()), want);

    // The amplitude is held to 0.01..0.99 and the rate to 3.57..4, while the cycle and its step
    // are stored as given. field counts from the amplitude.
    struct { const char* name; float set, stored; int ch, field; } clamps[] = {
        {"mSpeedAmpValue", 1.5f, 0.99f, cWind::CH_SPEED, 0}, {"mSpeedAmpValue", -3.0f, 0.01f, cWind::CH_SPEED, 0},
        {"mSpeedAmpRate", 2.0f, 3.57f, cWind::CH_SPEED, 1},  {"mDirYawAmpRate", 9.0f, 4.0f, cWind::CH_YAW, 1},
        {"mDirPitchCycle", 7.5f, 7.5f, cWind::CH_PITCH, 2},  {"mDirYawCycleAdd", -2.0f, -2.0f, cWind::CH_YAW, 3},
    };
    for (const auto& c : clamps) {
        node(list, c.name)->setF32(c.set);
        EXPECT_EQ((&w.mChannel[c.ch].amplitude)[c.field], c.stored) << c.name;
    }

    rangef r;
    node(list, "mDirPitchParam")->getRangeF(&r);
    EXPECT_EQ(r.start, -45.0f);
    EXPECT_EQ(r.length, 90.0f);
    node(list, "mSpeedParam")->getRangeF(&r);
    EXPECT_EQ(r.start, 30.0f);
    EXPECT_EQ(r.length, 10.0f);
    // The centre is 40 + (-10) / 2 = 35 and the half width is -5. The range read back below is put
    // in order again: 30 with length 10.
    w.setParam(cWind::CH_SPEED, {40.0f, -10.0f});   // a negative width inverts the swing
    EXPECT_EQ(w.mCentre[cWind::CH_SPEED], 35.0f);
    EXPECT_EQ(w.mHalfWidth[cWind::CH_SPEED], -5.0f);
    node(list, "mSpeedParam")->getRangeF(&r);
    EXPECT_EQ(r.start, 30.0f);
    EXPECT_EQ(r.length, 10.0f);

    const KxPropertyNode* dir = node(list, "mWindDir");
    EXPECT_TRUE(dir->mFlags & PF_READONLY);
    vector3 v;
    dir->getVector3(&v);
    // No update has run, so the direction is still zero, and reading it must give zeros instead of
    // a division by zero length.
    EXPECT_EQ(v.x, 0.0f);
    EXPECT_EQ(v.z, 0.0f);
    // Length 5 over x, y and z gives 0.6 and 0.8; the 9 in w takes no part and is read back as 0.
    w.mWindDir = {0.0f, 3.0f, 4.0f, 9.0f};
    dir->getVector3(&v);
    EXPECT_FLOAT_EQ(v.y, 0.6f);
    EXPECT_FLOAT_EQ(v.z, 0.8f);
    EXPECT_EQ(v.w, 0.0f);
    dir->setVector3({1.0f, 0.0f, 0.0f, 0.0f});
    EXPECT_EQ(w.mWindDir.y, 3.0f);   // the setter ignores the value
}

} // namespace
