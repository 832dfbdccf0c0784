// The tone-map control: its adaptation against tone_map_golden.py, the
// constants and program it hands to the scene draws, the centre region and
// its property list.
#include "engine/filter/uToneMapControl.h"

#include "engine/core/KxPropertyList.h"
#include "engine/render/cDraw.h"
#include "tests/engine/scene/SceneSupport.h"

#include <cmath>
#include <limits>
#include <random>

namespace {

constexpr float kToneNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kToneInf = std::numeric_limits<float>::infinity();

struct ToneStep {
    float measured, adapted, factor;
};
struct ToneCase {
    float p[7];   // mid grey, min, max, bright rate, dark rate, curve v0, v1
    float start;
    uint32_t n;
    ToneStep steps[80];
};
const ToneCase kToneCases[] = {
#include "tests/engine/scene/tone_map_golden.inc"
};

void toneParams(uToneMapControl& c, const ToneCase& k) {
    c.mMidGray = k.p[0], c.mMinLuminance = k.p[1], c.mMaxLuminance = k.p[2];
    c.mBtSensitivity = k.p[3], c.mDkSensitivity = k.p[4];
    for (int i = 0; i < 8; ++i) c.mAdjustCurve.t[i] = i == 0 ? 0.0f : 1.0f, c.mAdjustCurve.v[i] = i == 0 ? k.p[5] : k.p[6];
}

bool toneClose(float a, float b) { return std::fabs(a - b) <= 2e-5f * std::max(1.0f, std::fabs(b)); }

// Views 0 and 9 in the unit's view mask adapt each move; view 4 is not in it
// and keeps its values.
TEST(ToneMapAdaptation, TheMoveStepFollowsTheScript) {
    uint32_t row = 0;
    for (const ToneCase& k : kToneCases) {
        uToneMapControl c;
        toneParams(c, k);
        c.setDrawView(1u | 1u << 9);
        for (uint32_t v : {0u, 4u, 9u}) c.mCurLuminance[v] = k.start;
        for (uint32_t i = 0; i < k.n; ++i) {
            const ToneStep& s = k.steps[i];
            for (uint32_t v : {0u, 4u, 9u}) c.mAvgLuminance[v] = s.measured;
            c.move();
            for (uint32_t v : {0u, 9u}) {
                EXPECT_TRUE(toneClose(c.mCurLuminance[v], s.adapted))
                    << row << " step " << i << " view " << v << ": " << c.mCurLuminance[v] << " against " << s.adapted;
                EXPECT_TRUE(toneClose(c.mToneMapFactor[v], s.factor))
                    << row << " step " << i << " view " << v << ": " << c.mToneMapFactor[v] << " against " << s.factor;
            }
            EXPECT_EQ(c.mCurLuminance[4], k.start);
            EXPECT_EQ(c.mToneMapFactor[4], 1.0f);
        }
        ++row;
    }
}

TEST(ToneMapAdaptation, AFreshControlKeepsTheFactorOneUntilAMeasurementArrives) {
    uToneMapControl c;
    c.setDrawView(0x3FF);
    for (int i = 0; i < 3; ++i) c.move();   // no queries yet: nothing read
    for (uint32_t v = 0; v < uToneMapControl::kViews; ++v) {
        EXPECT_NEAR(c.mToneMapFactor[v], 1.0f, 1e-6f) << v;
        EXPECT_NEAR(c.mCurLuminance[v], 1.0f / 0.18f, 1e-5f) << v;
    }
    // The read-back ring turns with its scale rows.
    c.mReadScale[0][2] = 7.0f;
    c.move();
    EXPECT_EQ(c.mReadScale[3][2], 7.0f);
    EXPECT_EQ(c.mReadScale[0][2], 1.0f);
}

TEST(ToneMapAdaptation, TheCentreRegionIsHeldToZeroToOne) {
    const int32_t e[4] = {0, 0, 40, 22};
    const struct {
        float region;
        int32_t want[4];
    } rows[] = {{0.5f, {10, 5, 30, 17}}, {1.0f, {0, 0, 40, 22}}, {0.0f, {20, 11, 20, 11}}, {2.0f, {0, 0, 40, 22}},
                {-1.0f, {20, 11, 20, 11}}, {kToneNaN, {20, 11, 20, 11}}, {0.3f, {14, 8, 26, 14}}};
    for (const auto& r : rows) {
        int32_t c[4];
        uToneMapControl::centreRect(e, r.region, c);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(c[i], r.want[i]) << r.region << " " << i;
    }
}

TEST(ToneMapAdaptation, ThePropertiesInTheirGroups) {
    uToneMapControl c;
    KxPropertyList list;
    c.createPropertyList(&list);
    for (const char* g : {"DisplayLevel", "ToneMapping", "AvgLuminance", "ToneMapFactor", "TempTexture"})
        EXPECT_NE(list.findByName(g), nullptr) << g;
    EXPECT_NE(list.findByTypeAndName(PT_HERMITECURVE, "mAdjustCurve"), nullptr);
    EXPECT_NE(list.findByTypeAndName(PT_BOOL, "mQueryEnable"), nullptr);
    const KxPropertyNode* avg = list.findByTypeAndName(PT_F32, "mAvgLuminance");
    ASSERT_NE(avg, nullptr);
    EXPECT_EQ(avg->mCount, uToneMapControl::kViews);
    const KxPropertyNode* t = list.findByTypeAndName(PT_CLASSREF, "mpLogScene4C");
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->mFlags & PF_NOSAVE);
}

struct ToneMapDraws : SceneFixture {};

// Block 324 and the program in slot 920 for types 0-5; type 0 gives the
// factor 1 whatever was measured, a factor of no size no infinity.
TEST_F(ToneMapDraws, TheBlockAndTheProgramOfEachType) {
    cDraw& d = draw();
    uToneMapControl c;
    c.mToneMapFactor[0] = 2.0f;
    c.mCompressRange = 3.0f;
    const uint32_t objects[6] = {920, 1642, 1643, 1644, 1645, 920};
    for (uint32_t type = 0; type < 6; ++type) {
        c.mToneMapType = type;
        c.applyToneMap(&d);
        const auto* b = static_cast<const float*>(d.entry(324).mpValue);
        ASSERT_NE(b, nullptr);
        const float a = type == 0 ? 1.0f : 2.0f;
        EXPECT_FLOAT_EQ(b[0], 1.0f / (a * 3.0f)) << type;
        EXPECT_FLOAT_EQ(b[1], a * 3.0f) << type;
        EXPECT_FLOAT_EQ(b[2], 1.0f / a) << type;
        EXPECT_FLOAT_EQ(b[3], a) << type;
        EXPECT_EQ(d.entry(920).mWord & 0xFFF, objects[type]) << type;
    }
    // A product of no size is floored: the block holds no infinity.
    c.mToneMapType = 1;
    for (float range : {0.0f, -1.0f, kToneNaN}) {
        c.mCompressRange = range;
        c.applyToneMap(&d);
        const auto* b = static_cast<const float*>(d.entry(324).mpValue);
        for (int i = 0; i < 4; ++i) EXPECT_TRUE(std::isfinite(b[i])) << range << " " << i;
        EXPECT_FLOAT_EQ(b[1], 0.001f) << range;
    }
    // A range so large the product overflows is held to the largest float.
    c.mCompressRange = 3e38f;
    c.applyToneMap(&d);
    EXPECT_EQ(static_cast<const float*>(d.entry(324).mpValue)[1], std::numeric_limits<float>::max());
    c.mToneMapFactor[0] = 0.0f;
    c.mCompressRange = 2.0f;
    c.applyToneMap(&d);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(std::isfinite(static_cast<const float*>(d.entry(324).mpValue)[i])) << i;
}

} // namespace

// ---- the measurement, drawn by the device ----

#include "engine/scene/nDrawScene.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/nDrawQuery.h"
#include "tests/engine/gui/GuiDrawFixture.h"

namespace {

struct ToneMeasure {
    float colour[3], measured, adapted, factor;
};
constexpr ToneMeasure kToneMeasure = TONE_MEASURE_ROW;

// A 64 x 36 view whose quarter copy holds one colour: the chain measures its
// luminance, read back through the query or the lock, within 1/256 of the
// script, and the next move adapts from it.
struct ToneMapMeasure : GuiDrawFixture {
    nDraw::Scene* scene = nullptr;
    const cDrawRect view{0, 0, 64, 36};

    void onEnter() override {
        plat::gfx::setRasterising(true);
        GuiDrawFixture::onEnter();
        using S = nDraw::Scene;
        scene = new S(64, 36, 0, 0, S::FLAG_HDR | S::FLAG_REDUCTION, 0.0f, 0xFF000000u);
    }
    void TearDown() override {
        if (scene) scene->release();
        GuiDrawFixture::TearDown();
        plat::gfx::setRasterising(false);
    }
    void body(cDraw& d, uToneMapControl& c) {
        d.setRenderTargets(scene->getTargetTexture(11, 0), scene->getSet(11).mpDepth->getDepthStencilView(0), 0, 0, 0);
        d.setViewport(view);
        d.drawScene(scene, 0x1000, "Scene");
        // The quarter copy's colour, put there before the chain reads it.
        d.setPass(19, 1);
        d.pushState(false);
        d.setRenderTargets(scene->mpHDRQuarterTarget->getRenderTargetView(0), nullptr, 0, 0, 0);
        d.setViewport({0, 0, 16, 9});
        const float rgba[4] = {kToneMeasure.colour[0], kToneMeasure.colour[1], kToneMeasure.colour[2], 1.0f};
        d.clear(0x0F, rgba, 1.0f, 0);
        d.popState(false);
        d.setViewport(view);
        c.draw(&d);
        d.endTag();
    }
};

TEST_F(ToneMapMeasure, ALuminanceOfKnownValueIsReadBackBothWays) {
    ASSERT_NE(scene->mpHDRQuarterTarget, nullptr);
    // The script reads the colour's bytes decoded, as the quarter copy is sRGB.
    ASSERT_TRUE(scene->mpHDRQuarterTarget->isSRGB());
    for (bool query : {true, false}) {
        // The programs are learnt through another control, whose query
        // then holds the unprogrammed frame's count.
        uToneMapControl learner;
        learnMapped([&](cDraw& d) { body(d, learner); });
        uToneMapControl c;
        c.setDrawView(1);
        c.mQueryEnable = query;
        const Body frame = [&](cDraw& d) { body(d, c); };
        const uint64_t skipped = plat::gfx::skippedDraws();
        frameWith(frame);
        EXPECT_EQ(plat::gfx::skippedDraws(), skipped) << query;
        c.move();
        EXPECT_NEAR(c.mAvgLuminance[0], kToneMeasure.measured, 1.0f / 256.0f) << query;
        EXPECT_NEAR(c.mCurLuminance[0], kToneMeasure.adapted, 1.0f / 256.0f) << query;
        EXPECT_NEAR(c.mToneMapFactor[0], kToneMeasure.factor, 1.0f / 256.0f) << query;
        // A view without a draw: no query result, so its measurement stays;
        // the lock reads its texel all the same. Outside the unit's views it
        // does not adapt.
        if (query) {
            EXPECT_NEAR(c.mAvgLuminance[1], 1.0f / 0.18f, 1e-5f);
        }
        EXPECT_NEAR(c.mCurLuminance[1], 1.0f / 0.18f, 1e-5f) << query;
        EXPECT_EQ(c.mToneMapFactor[1], 1.0f) << query;
    }
}

} // namespace

namespace {

float toneFuzzFloat(std::mt19937& g) {
    static const float special[] = {0.0f, -0.0f, 1e-30f, 1e30f, -1e30f, 3.4e38f, kToneNaN, kToneInf, -kToneInf, -1.0f};
    if (g() % 4 == 0) return special[g() % 10];
    return std::uniform_real_distribution<float>(-100.0f, 100.0f)(g);
}

// Random settings and measurements: every move and every block stays free
// of what the sanitizers object to, and block 324 holds no infinity while
// the factor is finite.
TEST_F(ToneMapDraws, RandomSettingsAdaptAndApplySafely) {
    std::mt19937 g(120);
    cDraw& d = draw();
    for (int round = 0; round < 2000; ++round) {
        uToneMapControl c;
        c.setDrawView(g() & 0x3FF);
        c.mToneMapType = g() % 7;
        c.mMidGray = toneFuzzFloat(g), c.mMinLuminance = toneFuzzFloat(g), c.mMaxLuminance = toneFuzzFloat(g);
        c.mBtSensitivity = toneFuzzFloat(g), c.mDkSensitivity = toneFuzzFloat(g);
        c.mCompressRange = toneFuzzFloat(g), c.mCenterRegion = toneFuzzFloat(g), c.mCenterWeight = toneFuzzFloat(g);
        for (int i = 0; i < 8; ++i) c.mAdjustCurve.t[i] = i ? 1.0f : 0.0f, c.mAdjustCurve.v[i] = toneFuzzFloat(g);
        c.mQueryEnable = g() % 2;
        for (int step = 0; step < 3; ++step) {
            for (float& a : c.mAvgLuminance) a = toneFuzzFloat(g);
            c.move();
        }
        d.mS.mView = uint8_t(g() % 10);
        c.applyToneMap(&d);
        const auto* b = static_cast<const float*>(d.entry(324).mpValue);
        ASSERT_NE(b, nullptr);
        if (std::isfinite(c.mToneMapFactor[d.mS.mView]) && std::isfinite(c.mCompressRange)) {
            for (int i = 0; i < 4; ++i) EXPECT_FALSE(std::isinf(b[i])) << round << " " << i;
        }
        int32_t centre[4];
        const int32_t e[4] = {0, 0, int32_t(g() % 300), int32_t(g() % 200)};
        uToneMapControl::centreRect(e, c.mCenterRegion, centre);
        EXPECT_LE(centre[0], centre[2]);
        EXPECT_LE(centre[1], centre[3]);
    }
}

} // namespace
