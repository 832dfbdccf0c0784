// The god rays' settings record: its defaults, the targets each mode asks
// for, block 629 against godrays_golden.py for lights at scales 1e-3 to 1e3,
// the radial blur's sample tables and the filter's lazy target rebuild.
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxSerializer.h"
#include "engine/core/KxStream.h"
#include "engine/filter/uGodRaysFilter.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/sRender.h"
#include "tests/engine/render/RenderFixture.h"
#include "tests/engine/scene/FilterPictureFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

#include "tests/engine/scene/godrays_golden.inc"
#include "tests/engine/scene/godrays_picture.inc"

// The zero fill comes first because the reset leaves the fades and the flag bits it does not name
// as they were, so without it those would hold whatever was on the stack.
GodRaysSetting fresh() {
    GodRaysSetting s;
    std::memset(&s, 0, sizeof s);
    resetGodRaysSetting(s);
    return s;
}

TEST(GodRaysSetting, ResetGivesTheDefaultsAndKeepsTheFades) {
    GodRaysSetting s;
    // With every bit set a float reads as NaN, which equals nothing, so a default the reset fails
    // to write cannot pass its EXPECT_EQ below. The two fades get ordinary values after this fill
    // and before the reset, so that their survival can be compared.
    std::memset(&s, 0xFF, sizeof s);   // every bit set, the texture pointers too
    s.mAngleFadeStart = 0.25f, s.mEdgeFadeFloor = 0.5f;
    resetGodRaysSetting(s);
    EXPECT_EQ(s.mode(), 2u);
    EXPECT_EQ(s.quality(), 1u);
    EXPECT_EQ(s.iterations(), 3u);
    EXPECT_TRUE(s.has(GodRaysSetting::kCutoff));
    for (uint32_t bit : {GodRaysSetting::kUsePoint, GodRaysSetting::kUseLDR, GodRaysSetting::kUseShadow,
                         GodRaysSetting::kUseGray, GodRaysSetting::kUseAngleFade, GodRaysSetting::kUseEdgeFade})
        EXPECT_FALSE(s.has(bit)) << std::hex << bit;
    // Bits the reset does not name stay as they were.
    EXPECT_TRUE(s.has(GodRaysSetting::kAngleFadeTwoSided));
    EXPECT_TRUE(s.has(GodRaysSetting::kAngleFadeUseMin));
    EXPECT_EQ(s.mColor[0], 1.0f);
    EXPECT_EQ(s.mColor[3], 1.0f);
    EXPECT_EQ(s.mDirection[1], 1.0f);
    EXPECT_EQ(s.mDirection[0], 0.0f);
    EXPECT_EQ(s.mPoint[2], 0.0f);
    EXPECT_EQ(s.mMaskRadius, 1000.0f);
    EXPECT_EQ(s.mMaskWeight, 1.0f);
    EXPECT_FLOAT_EQ(s.mDecay, 0.9f);
    EXPECT_EQ(s.mThreshold, 0.0f);
    EXPECT_EQ(s.mGamma, 1.0f);
    EXPECT_EQ(s.mDirectionLength, 10000.0f);
    EXPECT_EQ(s.mStartZ, 10000.0f);
    EXPECT_EQ(s.mEndZ, 20000.0f);
    EXPECT_EQ(s.mShadowFactor, 0.0f);
    EXPECT_EQ(s.mScale, 1.0f);
    EXPECT_EQ(s.mShadowThreshold, 1.0f);
    // The poisoned pointers must come back null, since a later update has to tell a target that
    // was never made from one that exists.
    for (auto* t : s.mpBlur) EXPECT_EQ(t, nullptr);
    EXPECT_EQ(s.mpFinal, nullptr);
    EXPECT_EQ(s.mpTempTexture, nullptr);
    EXPECT_EQ(s.mAngleFadeStart, 0.25f);
    EXPECT_EQ(s.mEdgeFadeFloor, 0.5f);
}

// One expected target. The order of a list of these matters, because expectPlan compares by index.
// A target without a name is written here as "private".
struct Want {
    uint8_t slot;
    uint32_t w, h, format, misc;
    const char* name;
};

// Plans into an array of seven, which is what mode 0 fills: the final target, the temporary one
// and five blur levels. The count is asserted before the loop, so a short or long plan ends the
// helper before want is indexed past its end. That ends only the helper, and the calling test goes
// on with its next plan.
void expectPlan(const GodRaysSetting& s, uint32_t W, uint32_t H, const std::vector<Want>& want, const char* what) {
    GodRaysTarget got[7];
    const uint32_t n = planGodRaysTargets(s, W, H, got);
    ASSERT_EQ(n, want.size()) << what;
    for (uint32_t i = 0; i < n; ++i) {
        EXPECT_EQ(got[i].slot, want[i].slot) << what << " #" << i;
        EXPECT_EQ(got[i].width, want[i].w) << what << " #" << i;
        EXPECT_EQ(got[i].height, want[i].h) << what << " #" << i;
        EXPECT_EQ(got[i].format, want[i].format) << what << " #" << i;
        EXPECT_EQ(got[i].misc, want[i].misc) << what << " #" << i;
        // A std::string cannot be built from a null pointer, so a missing name is replaced before
        // the comparison.
        EXPECT_EQ(std::string(got[i].name ? got[i].name : "private"), std::string(want[i].name)) << what << " #" << i;
    }
}

TEST(GodRaysTargets, EachModeAsksForItsTable) {
    using T = GodRaysTarget;
    // C is R with the bits 0x00208000 added. The tables below show the shadow flag taking those
    // bits away: C becomes R, and in mode 0's blur levels 0x00208000 becomes 0.
    constexpr uint32_t C = 0x00208002, R = 2;
    GodRaysSetting s = fresh();   // mode 2, quality 1
    // Quality 1 shifts the view right by two: 1280 >> 2 = 320 and 720 >> 2 = 180. The final target
    // is twice that, 640 by 360. The number in each shared name is the target's index in the plan,
    // not its slot.
    expectPlan(s, 1280, 720,
               {{T::BLUR0, 320, 180, 39, C, "TempTexture00"}, {T::BLUR0 + 1, 320, 180, 39, C, "TempTexture01"},
                {T::TEMP, 320, 180, 39, C, "TempTexture02"}, {T::FINAL, 640, 360, 39, C, "private"}},
               "defaults");
    s.setBit(GodRaysSetting::kUseShadow, true);
    s.setField(GodRaysSetting::kQualityShift, 0xF, 2);
    // Quality 2 shifts by three, so 1280 becomes 160 and 720 becomes 90, with the final target
    // again at twice the size. The setting is carried from one call to the next in this test, so
    // the order of the edits matters.
    expectPlan(s, 1280, 720,
               {{T::BLUR0, 160, 90, 39, R, "TempTexture00"}, {T::BLUR0 + 1, 160, 90, 39, R, "TempTexture01"},
                {T::TEMP, 160, 90, 39, R, "TempTexture02"}, {T::FINAL, 320, 180, 39, R, "private"}},
               "mode 2, shadow, quality 2");
    s.setField(GodRaysSetting::kModeShift, 0xF, 1);
    s.setField(GodRaysSetting::kQualityShift, 0xF, 0);
    // Mode 1 needs a single blur target, so the temporary one moves up to index 1 and its name
    // with it. Quality 0 shifts by one, which brings the final target to the full 1280 by 720.
    expectPlan(s, 1280, 720,
               {{T::BLUR0, 640, 360, 39, R, "TempTexture00"}, {T::TEMP, 640, 360, 39, R, "TempTexture01"},
                {T::FINAL, 1280, 720, 39, R, "private"}},
               "mode 1, shadow");
    s.setBit(GodRaysSetting::kUseShadow, false);
    expectPlan(s, 1280, 720,
               {{T::BLUR0, 640, 360, 2, R, "TempTexture00"}, {T::TEMP, 640, 360, 39, C, "TempTexture01"},
                {T::FINAL, 1280, 720, 39, R, "private"}},
               "mode 1, no shadow: a half-float accumulator");
    s.setField(GodRaysSetting::kModeShift, 0xF, 0);
    // In mode 0 the final target comes first and is half the view whatever the quality. Being
    // unnamed it still uses up index 0, so the shared names start at 01. Each blur level keeps the
    // width and halves the height of the one before, from 512 down to 32.
    expectPlan(s, 1280, 720,
               {{T::FINAL, 640, 360, 39, C, "private"}, {T::TEMP, 1024, 1024, 39, C, "TempTexture01"},
                {T::BLUR0, 1024, 512, 39, 0x00208000, "TempTexture02"},
                {T::BLUR0 + 1, 1024, 256, 39, 0x00208000, "TempTexture03"},
                {T::BLUR0 + 2, 1024, 128, 39, 0x00208000, "TempTexture04"},
                {T::BLUR0 + 3, 1024, 64, 39, 0x00208000, "TempTexture05"},
                {T::BLUR0 + 4, 1024, 32, 39, 0x00208000, "TempTexture06"}},
               "mode 0, quality 0");
    s.setBit(GodRaysSetting::kUseShadow, true);
    s.setField(GodRaysSetting::kQualityShift, 0xF, 2);
    // The view is much smaller than the chain here: the final target shrinks to 32 by 18, while
    // the blur levels stay 512 wide and run from 128 down to 8 rows.
    expectPlan(s, 64, 36,
               {{T::FINAL, 32, 18, 39, R, "private"}, {T::TEMP, 512, 256, 39, R, "TempTexture01"},
                {T::BLUR0, 512, 128, 39, 0, "TempTexture02"}, {T::BLUR0 + 1, 512, 64, 39, 0, "TempTexture03"},
                {T::BLUR0 + 2, 512, 32, 39, 0, "TempTexture04"}, {T::BLUR0 + 3, 512, 16, 39, 0, "TempTexture05"},
                {T::BLUR0 + 4, 512, 8, 39, 0, "TempTexture06"}},
               "mode 0, quality 2, shadow");
    // A quality above 2 sizes as 2 rather than to nothing.
    s.setField(GodRaysSetting::kModeShift, 0xF, 2);
    // Taken as a plain shift, quality 9 would give 1280 >> 10 = 1 and 720 >> 10 = 0. The expected
    // width of 160 is that of quality 2.
    s.setField(GodRaysSetting::kQualityShift, 0xF, 9);
    GodRaysTarget got[7];
    ASSERT_EQ(planGodRaysTargets(s, 1280, 720, got), 4u);
    EXPECT_EQ(got[0].width, 160u);
    // Modes above 2 plan no targets at all. 15 is the largest value the four-bit mode field can
    // hold.
    for (uint32_t mode : {3u, 15u}) {
        s.setField(GodRaysSetting::kModeShift, 0xF, mode);
        EXPECT_EQ(planGodRaysTargets(s, 1280, 720, got), 0u) << mode;
    }
}

TEST(GodRaysBlock, MatchesTheScript) {
    for (const RaysCase& c : kRaysCases) {
        // Each case starts from a fresh record, so fields the script's case does not name, such as
        // the scale, hold their defaults and nothing leaks over from the case before.
        GodRaysSetting s = fresh();
        s.setField(GodRaysSetting::kModeShift, 0xF, c.mode);
        s.setField(GodRaysSetting::kIterShift, 0xFF, c.iter);
        s.setBit(GodRaysSetting::kUsePoint, c.point);
        std::copy(c.p, c.p + 3, s.mPoint);
        std::copy(c.dirL, c.dirL + 3, s.mDirection);
        s.mDirectionLength = c.dlen, s.mStartZ = c.startZ, s.mEndZ = c.endZ;
        s.mMaskWeight = c.mw, s.mMaskRadius = c.mr, s.mDecay = c.decay, s.mThreshold = c.thr, s.mGamma = c.gamma;
        std::copy(c.color, c.color + 4, s.mColor);
        s.mShadowFactor = c.sf, s.mShadowThreshold = c.st;
        GodRaysCamera cam;
        std::copy(c.eye, c.eye + 3, cam.eye);
        std::copy(c.dir, c.dir + 3, cam.dir);
        std::copy(c.vp, c.vp + 16, cam.viewProj);
        float b[17];
        // The block is filled with NaN so that an element the function never writes fails the
        // isfinite check, instead of passing on a leftover value.
        std::fill(b, b + 17, std::nanf(""));
        fillGodRaysBlock(s, cam, 1.0f, b);
        for (int i = 0; i < 17; ++i) {
            EXPECT_TRUE(std::isfinite(b[i])) << c.name << " [" << i << "]";
            // The screen position divides by w: allow for the float sums.
            const float tol = i <= 2 ? 2e-3f : 2e-4f;
            // The tolerance is relative for wanted values above one and absolute below. A wanted
            // 500 at index 5 may be off by 2e-4 * 500 = 0.1, while a wanted 0.01 there may be off
            // by 2e-4.
            EXPECT_NEAR(b[i], c.want[i], tol * std::max(1.0f, std::fabs(c.want[i]))) << c.name << " [" << i << "]";
        }
    }
}

TEST(GodRaysBlock, TheEdgeFadeOnlyCountsWhenAsked) {
    GodRaysSetting s = fresh();
    s.setBit(GodRaysSetting::kUsePoint, true);
    s.setField(GodRaysSetting::kModeShift, 0xF, 0);
    s.mPoint[2] = 10.0f;
    const float eye[3] = {0, 0, 0};
    float L[3];
    // The returned value is the light's fade and L receives its position. With the edge fade flag
    // clear the 0.25 passed in is ignored; once the flag is set it comes back unchanged.
    EXPECT_EQ(godRaysLight(s, eye, 0.25f, L), 1.0f);
    s.setBit(GodRaysSetting::kUseEdgeFade, true);
    EXPECT_EQ(godRaysLight(s, eye, 0.25f, L), 0.25f);
    // A directional light never fades.
    s.setBit(GodRaysSetting::kUsePoint, false);
    EXPECT_EQ(godRaysLight(s, eye, 0.25f, L), 1.0f);
    // The directional light stands against its direction as seen from the eye: the default
    // direction (0, 1, 0) with length 10000 puts it at y = -10000 for an eye at the origin.
    EXPECT_EQ(L[1], -10000.0f);
}

TEST(GodRaysSamples, GrowingStepsOfTheDefaults) {
    GodRaysSetting s = fresh();   // 3 iterations, decay 0.9
    s.mScale = 2.0f;
    const float steps[3] = {0.25f, 0.5f, 1.0f};
    // An unsigned countdown: the test and decrement in one step visit 2, 1 and 0 without wrapping.
    // The step doubles from pass to pass, 0.25, 0.5 and then 1, so it is 1 / 2^d.
    for (uint32_t d = 3; d-- > 0;) {
        float b[32];
        // Filled with -1 so that the zeros expected in the unused half must really have been
        // written.
        std::fill(b, b + 32, -1.0f);
        fillGodRaysSamplesGrowing(s, d, b);
        // Each sample is an offset followed by a weight. The first weight is 1/8 for eight samples
        // and each next one is multiplied by the decay. For d = 2 and i = 7 the offset is 2.0 *
        // 0.25 * 7 = 3.5.
        double w = 0.125;
        for (int i = 0; i < 8; ++i, w *= 0.9) {
            EXPECT_FLOAT_EQ(b[2 * i], 2.0f * steps[2 - d] * float(i)) << d << " " << i;
            EXPECT_NEAR(b[2 * i + 1], w, 1e-6) << d << " " << i;
        }
        // Only eight of the sixteen pairs are in use; the other eight must be zero so that they
        // add nothing.
        for (int i = 16; i < 32; ++i) EXPECT_EQ(b[i], 0.0f) << d << " " << i;
    }
}

TEST(GodRaysSamples, IteratedPassesCarryTheCounterAndWeight) {
    GodRaysSetting s = fresh();
    s.mScale = 0.5f;
    s.mDecay = 0.95f;
    const uint32_t N = 3;
    uint32_t k = 0;
    // The caller supplies the starting weight, 1 / (16 * 3) = 1/48 here. The function advances
    // both k and w, so the passes must be filled in order and with the same two variables.
    float w = 1.0f / (16.0f * N);
    for (uint32_t pass = 0; pass < N; ++pass) {
        float b[32];
        fillGodRaysSamplesIterated(s, k, w, b);
        for (int i = 0; i < 16; ++i) {
            // Samples are numbered through all passes. Sample 0 of pass 1 is n = 16, with offset
            // 0.5 * 16 = 8 and weight 0.95^16 / 48, about 0.0092, just as if one long table had
            // been cut into three.
            const int n = int(16 * pass) + i;
            EXPECT_FLOAT_EQ(b[2 * i], 0.5f * float(n)) << n;
            EXPECT_NEAR(b[2 * i + 1], std::pow(0.95, n) / 48.0, 1e-6) << n;
        }
    }
    EXPECT_EQ(k, 48u);
}

TEST(GodRaysEntry, WeightByViewDistanceAndMode) {
    GodRaysSetting s = fresh();
    s.setBit(GodRaysSetting::kUsePoint, true);
    // The distance fade runs from 1 at the start to 0 at the end: a light at 15 gets (20 - 15) /
    // (20 - 10) = 0.5. Nearer than 10 it stays at 1 and beyond 20 it is 0.
    s.mStartZ = 10.0f, s.mEndZ = 20.0f;
    const float eye[3] = {0, 0, 0};
    struct Case {
        uint32_t unitMask, entryMask, mode;
        float z;
        float want;
        const char* what;
    } cases[] = {
        {0x1, 0x1, 2, 5.0f, 1.0f, "near, shared view"},
        {0x1, 0x2, 2, 5.0f, 0.0f, "no shared view"},
        {0x400, 0x400, 2, 5.0f, 0.0f, "only views past the tenth"},
        {0x3FF, 0x200, 0, 15.0f, 0.5f, "half way through the fade"},
        {0x1, 0x1, 1, 25.0f, 0.0f, "beyond the end"},
        {0x1, 0x1, 2, 0.0f, 0.0f, "at the eye, mode 2"},
        {0x1, 0x1, 0, 0.0f, 1.0f, "at the eye, mode 0"},
    };
    // Two masks match only if they share one of the low ten bits. 0x3FF and 0x200 share the tenth,
    // while 0x400 on both sides is the eleventh and does not count.
    for (const Case& c : cases) {
        s.setField(GodRaysSetting::kModeShift, 0xF, c.mode);
        s.mPoint[2] = c.z;
        EXPECT_FLOAT_EQ(godRaysEntryWeight(c.unitMask, c.entryMask, s, eye, 1.0f), c.want) << c.what;
    }
    s.setBit(GodRaysSetting::kUsePoint, false);
    // This light is 10000 away with the end distance still at 20, and the edge fade passed in is
    // 0, yet it keeps its full weight. The loop above left the mode at 0.
    EXPECT_EQ(godRaysEntryWeight(1, 1, s, eye, 0.0f), 1.0f);   // directional: no fades
    s.mDirectionLength = 0.0f;
    s.setField(GodRaysSetting::kModeShift, 0xF, 2);
    EXPECT_EQ(godRaysEntryWeight(1, 1, s, eye, 1.0f), 0.0f);   // directional light at the eye, mode 2
}

TEST(GodRaysComposite, GammaOfOneHasItsOwnProgram) {
    EXPECT_EQ(godRaysCompositeObject(1.0f), 1719u);
    // This literal rounds to exactly 1.0f, since the next float above one is about 1.2e-7 away.
    // The 0.9999999f below is a different float from one, so the choice of program needs a small
    // tolerance and not plain equality.
    EXPECT_EQ(godRaysCompositeObject(1.00000005f), 1719u);
    EXPECT_EQ(godRaysCompositeObject(0.9999999f), 1719u);
    EXPECT_EQ(godRaysCompositeObject(1.001f), 1720u);
    EXPECT_EQ(godRaysCompositeObject(0.999f), 1720u);
    // A comparison with NaN is false, so NaN does not count as being near one and gets the general
    // program.
    EXPECT_EQ(godRaysCompositeObject(std::nanf("")), 1720u);
}

TEST(GodRaysFilter, OnlyTargetSettingsMarkTheTargets) {
    uGodRaysFilter f;
    EXPECT_EQ(f.mPass, 5);
    EXPECT_EQ(f.mPriority, 1024u);
    EXPECT_TRUE(f.mTargetsDirty);
    // A new filter starts with its targets marked, and the update clears the mark. Here it does so
    // although this test makes no renderer.
    f.moveAfter();
    EXPECT_FALSE(f.mTargetsDirty);
    // Same values, and settings the targets do not depend on, leave it.
    f.setMode(2), f.setQuality(1), f.setUseShadow(false);
    // Each of these really changes its value from the default, unlike the line before, which sets
    // the defaults again. So it is the kind of setting, not an equal value, that leaves the mark
    // clear.
    f.setCutoff(false), f.setUseLDR(true), f.setUsePoint(true), f.setUseGray(true), f.setIterativeNum(7);
    EXPECT_FALSE(f.mTargetsDirty);
    EXPECT_EQ(f.getIterativeNum(), 7u);
    f.setIterativeNum(0x1FF);   // the low eight bits
    EXPECT_EQ(f.getIterativeNum(), 0xFFu);
    EXPECT_EQ(f.getMode(), 2u);
    EXPECT_TRUE(f.getUseGray() && f.getUsePoint() && f.getUseLDR() && !f.getCutoff());
    struct Change {
        void (*apply)(uGodRaysFilter&);
        const char* what;
    };
    // Each entry must differ from the filter's current value, because setting an equal one marks
    // nothing: mode 2 becomes 0, quality 1 becomes 2 and shadow goes from off to on. The update
    // inside the loop clears the mark so that the next change is seen on its own.
    const Change changes[] = {{[](uGodRaysFilter& g) { g.setMode(0); }, "mode"},
                              {[](uGodRaysFilter& g) { g.setQuality(2); }, "quality"},
                              {[](uGodRaysFilter& g) { g.setUseShadow(true); }, "shadow"}};
    for (const Change& c : changes) {
        c.apply(f);
        EXPECT_TRUE(f.mTargetsDirty) << c.what;
        f.moveAfter();
        EXPECT_FALSE(f.mTargetsDirty) << c.what;
    }
    EXPECT_EQ(f.getMode(), 0u);
    EXPECT_EQ(f.getQuality(), 2u);
    EXPECT_TRUE(f.getUseShadow());
}

TEST(GodRaysFilter, ThePropertyListInItsOrder) {
    uGodRaysFilter f;
    KxPropertyList base, list;
    // The qualified call skips the override and lists only the base filter's properties. Their
    // count tells how many leading nodes of the full list to pass over, which relies on the
    // override adding the base's first.
    f.uFilter::createPropertyList(&base);
    f.createPropertyList(&list);
    std::vector<std::string> got;
    uint32_t i = 0;
    // Following mpNewer walks the nodes in the order they were added. The whole sequence is
    // compared, so a moved property fails as surely as a missing one.
    for (KxPropertyNode* n = list.getFirst(); n; n = n->mpNewer, ++i)
        if (i >= base.getCount()) got.push_back(n->mName ? n->mName : "");
    const std::vector<std::string> want = {
        "mode", "mMode", "mQuality", "mCutoff", "mUseLDR", "mUseShadow", "mIterativeNum", "mUseGray", "",
        "light source", "mDecay", "mScale", "mUsePoint", "mDirection", "mDirectionLength", "mPoint", "",
        "preprocess", "mMaskWeight", "mMaskRadius", "mThreshold", "mShadowThreshold", "mStartZ", "mEndZ", "",
        "postprocess", "mShadowFactor", "mGamma", "mColor", "", "texture", "mpFinal", "mpTempTexture", "mpBlur", ""};
    EXPECT_EQ(got, want);
}

struct GodRaysOnRenderer : RenderFixture {};

// The effect system's entries: each add makes the slot's targets under the
// many-entry class's name; the next frame's entry of the same kind keeps
// them, another kind makes new ones; the weight and depth of a point light.
TEST_F(GodRaysOnRenderer, EntriesMakeAndKeepTheirTargets) {
    ASSERT_NE(make(), nullptr);
    uMultiGodRaysFilter rays;
    rays.setEntryCapacity(2);
    uMultiGodRaysFilter::Entry e;
    // Zeroed before the reset, which leaves some flags and the fades alone. The cast to void*
    // tells the compiler that the raw fill of a class type is meant.
    std::memset(static_cast<void*>(&e), 0, sizeof e);
    resetGodRaysSetting(e.mSetting);
    e.mKeys.mViewMask = 1;
    ASSERT_TRUE(rays.addEntry(e));
    // This pointer is kept through the later adds, so the test also relies on slot 0 staying at
    // the same address while the entry count is rewound.
    const auto* slot = static_cast<const uMultiGodRaysFilter::Entry*>(rays.getEntry(0));
    ASSERT_NE(slot->mSetting.mpFinal, nullptr);
    ASSERT_NE(slot->mSetting.mpBlur[0], nullptr);
    EXPECT_TRUE(slot->mSetting.mpBlur[0]->isShared());
    nDraw::Texture* final = slot->mSetting.mpFinal;
    // The width is read now because the change of mode below replaces the slot's targets, after
    // which this texture may be gone.
    const uint32_t finalWidth = final->getWidth();
    // Rewinding the count makes the next add land in slot 0 again, over the targets left there by
    // the entry before.
    rays.mEntry = 0;   // the next frame
    e.mSetting.mDecay = 0.7f;
    ASSERT_TRUE(rays.addEntry(e));
    EXPECT_EQ(slot->mSetting.mpFinal, final);   // kept
    EXPECT_EQ(slot->mSetting.mDecay, 0.7f);
    rays.mEntry = 0;
    e.mSetting.setField(GodRaysSetting::kModeShift, 0xF, 0);
    ASSERT_TRUE(rays.addEntry(e));
    // Mode 2 fills only the first two blur slots, so a fifth one can only come from the rebuild
    // for mode 0.
    ASSERT_NE(slot->mSetting.mpBlur[4], nullptr);   // mode 0's chain
    EXPECT_EQ(slot->mSetting.mpFinal->getWidth(), finalWidth);   // W / 2 in both modes
    // A point light beyond its end distance weighs nothing; the depth is its distance from the plane.
    e.mSetting.setBit(GodRaysSetting::kUsePoint, true);
    e.mSetting.mPoint[2] = 50.0f;
    // The count is not rewound this time, so the point light goes into slot 1 and slot 0 keeps its
    // directional light.
    ASSERT_TRUE(rays.addEntry(e));
    const float plane[4] = {0, 0, 1, 10};
    // The plane's normal times the point plus the plane's offset: 50 * 1 + 10 = 60.
    EXPECT_EQ(rays.getEntryDepth(plane, 1), 60);
    EXPECT_EQ(rays.getEntryDepth(plane, 0), 0);   // directional
    EXPECT_FALSE(rays.addEntry(e));   // full
}

TEST_F(GodRaysOnRenderer, TheUpdateMakesTheTargetsOfTheMode) {
    sRender* r = make();
    ASSERT_NE(r, nullptr);
    const uint32_t W = uint32_t(r->mScreenSize.width), H = uint32_t(r->mScreenSize.height);
    // Two filters with equal settings, so that what they share and what each owns can be told
    // apart below.
    uGodRaysFilter f, g;
    EXPECT_EQ(f.mSetting.mpFinal, nullptr);   // none before the first update
    f.moveAfter();
    g.moveAfter();
    ASSERT_NE(f.mSetting.mpFinal, nullptr);
    ASSERT_NE(f.mSetting.mpBlur[1], nullptr);
    EXPECT_EQ(f.mSetting.mpBlur[2], nullptr);
    EXPECT_EQ(f.mSetting.mpBlur[0]->getWidth(), W >> 2);
    EXPECT_EQ(f.mSetting.mpTempTexture->getHeight(), H >> 2);
    // Twice the shifted width is not always half the screen's: a width of 1282 would give 2 * 320
    // = 640 and not 641.
    EXPECT_EQ(f.mSetting.mpFinal->getWidth(), 2 * (W >> 2));
    EXPECT_TRUE(f.mSetting.mpBlur[0]->isShared());
    EXPECT_FALSE(f.mSetting.mpFinal->isShared());
    // Two units of the class share the pool's device textures.
    EXPECT_EQ(f.mSetting.mpBlur[0]->getHandle(), g.mSetting.mpBlur[0]->getHandle());
    EXPECT_NE(f.mSetting.mpFinal, g.mSetting.mpFinal);
    f.setMode(0);
    f.setQuality(0);
    f.moveAfter();
    ASSERT_NE(f.mSetting.mpBlur[4], nullptr);
    EXPECT_EQ(f.mSetting.mpTempTexture->getHeight(), 1024u);
    EXPECT_EQ(f.mSetting.mpBlur[4]->getHeight(), 32u);
    // Mode 3 plans no targets, and the update must then drop the ones mode 0 left behind.
    f.setMode(3);
    f.moveAfter();
    EXPECT_EQ(f.mSetting.mpFinal, nullptr);
    EXPECT_EQ(f.mSetting.mpTempTexture, nullptr);
}

} // namespace

// The programs a setting's passes ask for over a small view: in mode 0 the
// first pass, the second, the levels down, the levels added back up, the
// last pass and the composite (six); the composite alone above mode 2;
// nothing without the view's inputs, while the targets are stale, or in
// stereo.
// A frame of the filter; a setting that asks for programs not yet learnt
// has them learnt and is drawn again. Either way no draw is skipped.
void learnIfMissing(FilterPicture& p, const std::function<void(cDraw*)>& filter, uint16_t pass) {
    // Missing programs are recorded only for this one frame. The count has to be read before the
    // null buffer switches the recording off again.
    p.shaders->recordMisses(p.misses.data(), uint32_t(p.misses.size()));
    const uint64_t skipped = plat::gfx::skippedDraws();
    p.frameWith([&](cDraw& d) { p.body(d, filter, pass); });
    const uint32_t missed = p.shaders->getMissCount();
    p.shaders->recordMisses(nullptr, 0);
    // A frame with missing programs may have skipped draws, so its skip count is not checked;
    // drawn() learns the programs, repeats the frame and checks that one. The filter can therefore
    // run several times, and callers must assign their results rather than add to them.
    if (missed) p.drawn(filter, pass);
    else EXPECT_EQ(plat::gfx::skippedDraws(), skipped);
}

struct GodRaysPasses : FilterPicture {
    // An array of zero rows is not allowed in C++, so there is one dummy row and the span over it
    // is given a length of 0.
    static constexpr uint32_t kNoRects[1][5] = {{0, 0, 0, 0, 0}};
    static constexpr uint32_t kW = 64, kH = 36;
    GodRaysPasses() : FilterPicture(kW, kH, 0xFF202020u, Rects(kNoRects, 0)) {}
    size saved{};
    void onEnter() override {
        FilterPicture::onEnter();
        // The filter sizes its targets from the renderer's screen size, so this is set to the
        // picture's size before any update runs. The old size is put back in TearDown, before the
        // base fixture is taken down.
        saved = render->mScreenSize;
        render->mScreenSize = {int32_t(kW), int32_t(kH)};
    }
    // Kept apart from onEnter because the test first draws without these textures to see that
    // nothing is recorded.
    void giveInputs() {
        scene->mpMainTargetReduction = nDraw::Texture::createEx(kW / 2, kH / 2, 1, 1, 39, 2, 0, nullptr, nullptr);
        scene->mpDepthStencilCopy = nDraw::Texture::createEx(kW, kH, 1, 1, 39, 2, 0, nullptr, nullptr);
        ASSERT_TRUE(scene->mpMainTargetReduction && scene->mpDepthStencilCopy);
    }
    // The items the filter's draw records.
    uint32_t items(uGodRaysFilter& f) {
        uint32_t n = 0;
        const std::function<void(cDraw*)> filter = [&](cDraw* d) {
            // The count is taken around the filter's draw alone, which leaves out what body()
            // records for the background and the final copy. n is overwritten on each run, so a
            // repeated frame does not count double.
            const uint32_t first = d->mTagNum;
            f.draw(d);
            n = d->mTagNum - first;
        };
        learnIfMissing(*this, filter, f.mPass);
        return n;
    }
    void TearDown() override {
        render->mScreenSize = saved;
        FilterPicture::TearDown();
    }
};

TEST_F(GodRaysPasses, EachModeRecordsItsChain) {
    uGodRaysFilter f;
    f.setMode(0);
    f.setQuality(2);
    EXPECT_EQ(items(f), 0u);   // stale targets, and no inputs yet
    f.moveAfter();
    EXPECT_EQ(items(f), 0u);   // no half colour or depth in the view
    giveInputs();
    const uint32_t chain = items(f);
    EXPECT_GT(chain, 0u);
    // The bit is set directly in the record. Going through setUseShadow would mark the targets and
    // the next draw would record nothing.
    f.mSetting.setBit(GodRaysSetting::kUseShadow, true);   // the blend only; the targets stay
    EXPECT_EQ(items(f), chain);
    f.mSetting.mGamma = 2.2f;   // the other composite program, in place of the first
    EXPECT_EQ(items(f), chain);
    f.setMode(3);
    EXPECT_EQ(items(f), 0u);   // the first frame after a change draws nothing
    f.moveAfter();
    // Mode 3 has no targets of its own, yet the composite is still recorded, so missing targets
    // alone do not stop the draw. Marked ones do.
    const uint32_t composite = items(f);   // the composite alone
    EXPECT_GT(composite, 0u);
    EXPECT_LT(composite, chain);
    f.setMode(0);
    f.moveAfter();
    render->mStereo = true;
    EXPECT_EQ(items(f), 0u);
    render->mStereo = false;
    EXPECT_EQ(items(f), chain);
    // Modes 1 and 2: one more blur pass for each more iteration; 0 counts as 1.
    for (uint32_t mode : {1u, 2u}) {
        SCOPED_TRACE(mode);
        f.setMode(mode);
        f.moveAfter();
        // The iteration count does not affect the targets, so no update is needed between these
        // draws.
        f.setIterativeNum(3);
        const uint32_t three = items(f);
        f.setIterativeNum(4);
        const uint32_t four = items(f);
        f.setIterativeNum(6);
        // If every further iteration adds the same number of items, going from 4 to 6 adds twice
        // what going from 3 to 4 does. The test thus needs no fixed number of items per pass.
        EXPECT_EQ(items(f) - four, 2 * (four - three));
        EXPECT_GT(four, three);
        f.setIterativeNum(1);
        const uint32_t one = items(f);
        f.setIterativeNum(0);
        EXPECT_EQ(items(f), one);
        EXPECT_GT(one, composite);
    }
}

namespace {

// The shafts over a small view (a bright disc at a point light, a post in
// front of it, a dark sky), drawn by the device through the mapped
// programs, against godrays_picture.py within 2/255 per channel: every
// 8-bit pass rounds where the script does, and one step of a pre-filtered
// texel may move a blurred one by one more.
struct GodRaysPicture : FilterPicture {
    static constexpr uint32_t kNoRects[1][5] = {{0, 0, 0, 0, 0}};
    GodRaysPicture() : FilterPicture(kRaysPicW, kRaysPicH, kRaysPicBackground, Rects(kNoRects, 0)) {}
    size saved{};
    // Plain pointers for filling the inputs. They are not released in TearDown, since the scene
    // takes them over.
    nDraw::Texture *half = nullptr, *depth = nullptr;
    void onEnter() override {
        FilterPicture::onEnter();
        saved = render->mScreenSize;
        render->mScreenSize = {int32_t(kRaysPicW), int32_t(kRaysPicH)};
        half = nDraw::Texture::createEx(kRaysPicW / 2, kRaysPicH / 2, 1, 1, 39, 2, 0, nullptr, nullptr);
        depth = nDraw::Texture::createEx(kRaysPicW, kRaysPicH, 1, 1, 39, 2, 0, nullptr, nullptr);
        ASSERT_TRUE(half && depth);
        scene->mpMainTargetReduction = half;   // the scene releases them
        scene->mpDepthStencilCopy = depth;
    }
    void fillInputs(cDraw* d) {
        d->selectSceneTargets(19);
        d->mSortPass &= 0x1Fu;
        // The state is saved and restored around the fills, so that the input textures are not
        // left bound as targets when the filter draws.
        d->pushState(false);
        d->setRenderTargets(half->getRenderTargetView(0), nullptr, 0, 0, 0);
        // Every texel is a clear through a viewport of one pixel, which puts the script's colour
        // there without a program or any filtering.
        for (int32_t y = 0; y < int32_t(kRaysPicH / 2); ++y)
            for (int32_t x = 0; x < int32_t(kRaysPicW / 2); ++x)
                fill(*d, {x, y, x + 1, y + 1}, kRaysPicHalf[y * (kRaysPicW / 2) + x]);
        // The depth varies only from column to column, so each column is one fill over the full
        // height. The value goes into the red channel: 0x80 becomes 0xFF800000, which clears red
        // to 128/255.
        d->setRenderTargets(depth->getRenderTargetView(0), nullptr, 0, 0, 0);
        for (int32_t x = 0; x < int32_t(kRaysPicW); ++x)
            fill(*d, {x, 0, x + 1, int32_t(kRaysPicH)}, 0xFF000000u | uint32_t(kRaysPicDepth[x]) << 16);
        d->popState(false);
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        // Replaces the identity projection that bodyInSlot set with the script's, so that the
        // light lands on the same pixel as in the golden pictures. The view stays the identity.
        d->setCamera(identity, kRaysPicProj, full, 1.0f);
    }
    // Called by the test for each case; it is not the SetUp hook of the test library. The setters
    // run before moveAfter because that is where the targets are made for them, and a filter with
    // marked targets draws nothing.
    void setUp(uGodRaysFilter& f, const RaysPicCase& c) {
        f.setMode(c.mode);
        f.setQuality(c.quality);
        f.setIterativeNum(c.iterations);
        f.setCutoff(c.cutoff);
        f.setUseGray(c.gray);
        f.setUseLDR(c.ldr);
        f.setUseShadow(c.shadow);
        f.mSetting.mShadowFactor = c.shadowFactor;
        f.mSetting.mShadowThreshold = c.shadowThreshold;
        f.setUsePoint(true);
        std::copy(kRaysPicLight, kRaysPicLight + 3, f.mSetting.mPoint);
        f.mSetting.mThreshold = c.threshold;
        f.mSetting.mGamma = c.gamma;
        std::copy(c.color, c.color + 4, f.mSetting.mColor);
        f.moveAfter();
    }
    uint32_t draw(uGodRaysFilter& f) {
        uint32_t n = 0;
        const std::function<void(cDraw*)> filter = [&](cDraw* d) {
            // The inputs are filled inside the callback because the frame may be drawn more than
            // once. They come before the first count, so their items are not taken for the
            // filter's.
            fillInputs(d);
            const uint32_t first = d->mTagNum;
            f.draw(d);
            n = d->mTagNum - first;
        };
        learnIfMissing(*this, filter, f.mPass);
        return n;
    }
    void TearDown() override {
        render->mScreenSize = saved;
        FilterPicture::TearDown();
    }
};

TEST_F(GodRaysPicture, EachModeMatchesTheScript) {
    for (const RaysPicCase& c : kRaysPicCases) {
        SCOPED_TRACE(c.name);
        // A new filter for each case, so that no setting or target of the case before can reach
        // this picture.
        uGodRaysFilter f;
        setUp(f, c);
        ASSERT_NE(f.mSetting.mpFinal, nullptr);
        EXPECT_GT(draw(f), 0u);
        // The comparison reads shot, which body() fills by copying the target at the end of the
        // pass, so it has to follow the draw.
        EXPECT_EQ(mismatches(shot, c.shot, kRaysPicW, kRaysPicH, 2), 0u);
    }
}

} // namespace

namespace {

float raysAnyFloat(std::mt19937& g) {
    // Both zeros, NaN, the infinities, values close to the largest float and one below the
    // smallest normal float: the inputs most likely to upset a division, a power or a conversion
    // to an integer.
    static const float odd[] = {0.0f, -0.0f, std::nanf(""), INFINITY, -INFINITY, 3.4e38f, -3.4e38f, 1e-38f, 1.0f};
    if (g() % 4 == 0) return odd[g() % std::size(odd)];
    // The exponent runs from -6 to 6, and the cast to int comes before the subtraction because the
    // generator's values are unsigned. A remainder of 8 gives a scale of 100, and 15000 on the
    // next line gives 0.5, so the result is 50.
    const float scale = std::pow(10.0f, float(int(g() % 13) - 6));
    return (float(g() % 20001) / 10000.0f - 1.0f) * scale;
}

// Random property sets (modes, qualities and iteration counts of any
// value, every flag, NaN and huge floats), each drawn (under the
// sanitizers nothing reads out of bounds): no set records more than the
// longest chain, 255 passes of mode 1.
TEST_F(GodRaysPicture, RandomPropertySetsDrawWithinTheLongestChain) {
    // The seed is fixed and the generator's sequence is set by the standard, so a failing set
    // comes back under the same index on the next run.
    std::mt19937 g(131);
    uint32_t bound = 0;
    for (int i = 0; i < 24; ++i) {
        uGodRaysFilter f;
        // Set 0 has to come first, as its count is the bound for the others. 255 is the most
        // iterations the eight-bit field can hold.
        if (i == 0) {
            f.setMode(1);
            f.setQuality(0);
            f.setIterativeNum(255);
        } else {
            // Half the time the full random value goes in, to try values beyond the field's range;
            // otherwise it stays within 0 to 3, so that the modes with real work come up often.
            f.setMode(g() % 2 ? g() : g() % 4);
            f.setQuality(g() % 2 ? g() : g() % 3);
            f.setIterativeNum(g() % 3 ? g() % 8 : g());
            f.setUsePoint(g() % 2), f.setCutoff(g() % 2), f.setUseGray(g() % 2), f.setUseLDR(g() % 2);
            f.setUseShadow(g() % 2);
            GodRaysSetting& s = f.mSetting;
            for (float* v : {&s.mDecay, &s.mScale, &s.mThreshold, &s.mGamma, &s.mMaskWeight, &s.mMaskRadius,
                             &s.mDirectionLength, &s.mStartZ, &s.mEndZ, &s.mShadowFactor, &s.mShadowThreshold})
                *v = raysAnyFloat(g);
            // The commas run from left to right, which keeps the order of the random draws, and
            // with it each set, the same everywhere.
            for (int k = 0; k < 3; ++k) s.mPoint[k] = raysAnyFloat(g), s.mDirection[k] = raysAnyFloat(g);
            for (float& c : s.mColor) c = raysAnyFloat(g);
        }
        f.moveAfter();
        const uint32_t n = draw(f);
        if (i == 0) bound = n;
        else EXPECT_LE(n, bound) << "set " << i << " mode " << f.getMode() << " iterations " << f.getIterativeNum();
    }
    EXPECT_GT(bound, 0u);
}


// The targets belong to the filter: a document that names them (an empty
// texture, or none) changes none of them, before the first update or
// after it, and leaks nothing.
TEST_F(GodRaysOnRenderer, ADocumentNamingTheTargetsChangesNone) {
    sRender* r = make();
    ASSERT_NE(r, nullptr);
    const char* kinds[] = {"nDraw::Texture", "null"};
    for (const char* kind : kinds) {
        for (bool updated : {false, true}) {
            SCOPED_TRACE(std::string(kind) + (updated ? " after the update" : " before it"));
            uGodRaysFilter f;
            if (updated) f.moveAfter();
            // A copy of the pointers as they stand before loading: null without an update, the
            // filter's own targets after one.
            const GodRaysSetting before = f.mSetting;
            // Starts with the quote that closes the name attribute, so that appending it to
            // mpFinal gives a whole element.
            const std::string ref = std::string("\" type=\"") + kind + "\"/>";
            std::string doc = "<class name=\"Orvex Scene 1.0\" type=\"uGodRaysFilter\"><classref name=\"mpFinal" + ref +
                              "<classref name=\"mpTempTexture" + ref + "<array name=\"mpBlur\" type=\"classref\" count=\"5\">";
            for (int k = 0; k < 5; ++k) doc += std::string("<classref type=\"") + kind + "\"/>";
            // The gamma comes last in the document, so reading it back as 2 shows that the loader
            // got past the texture entries and did not stop at them.
            doc += "</array><f32 name=\"mGamma\" value=\"2\"/></class>";
            KxMemoryStream in(doc.data(), uint32_t(doc.size()), KxMemoryStream::FLAG_READ);
            KxSerializer loader(64);
            // The loader is handed the existing filter to fill in, and returning the same address
            // shows that it made no new object.
            EXPECT_EQ(loader.loadXml(&in, "Orvex Scene 1.0", &f, 0, false), &f);
            EXPECT_EQ(f.mSetting.mGamma, 2.0f);   // the document was read
            EXPECT_EQ(f.mSetting.mpFinal, before.mpFinal);
            EXPECT_EQ(f.mSetting.mpTempTexture, before.mpTempTexture);
            for (int k = 0; k < 5; ++k) EXPECT_EQ(f.mSetting.mpBlur[k], before.mpBlur[k]) << k;
            // The next update makes or keeps its own.
            f.moveAfter();
            ASSERT_NE(f.mSetting.mpFinal, nullptr);
            EXPECT_NE(f.mSetting.mpFinal->getHandle(), nullptr);
        }
    }
}

} // namespace
