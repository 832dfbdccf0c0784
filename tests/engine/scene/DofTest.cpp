// The depth of field: its depths and circle constants against
// dof_golden.py's for perspective and orthographic cameras, and the picture
// it leaves over a small view (a depth step: near, in focus, far), drawn by
// the device through the mapped programs, within 2/255 per channel (every
// pass stores 8 bits and the script rounds where the device does, so one
// step in the prepare may move a blurred texel by one more).
#include "engine/filter/uDOFFilter.h"
#include "engine/render/sRender.h"
#include "tests/engine/scene/FilterPictureFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

#include "tests/engine/scene/dof_golden.inc"

void expectClose(float got, float want, float rel, const char* what, const char* name) {
    EXPECT_NEAR(got, want, rel * std::max(1.0f, std::fabs(want))) << what << " of " << name;
}

TEST(DofConstants, MatchTheScriptForEachCamera) {
    for (const DofCase& c : kDofCases) {
        DofCamera cam;
        std::copy(c.eye, c.eye + 3, cam.eye);
        std::copy(c.dir, c.dir + 3, cam.dir);
        std::copy(c.view, c.view + 16, cam.view);
        std::copy(c.proj, c.proj + 16, cam.proj);
        cam.nearPlane = c.nearPlane;
        const DofConstants k =
            uDOFFilter::computeConstants(cam, c.focal, c.nearD, c.farD, c.aperture, c.focalLength);
        expectClose(k.zFocal, c.zFocal, 1e-5f, "zFocal", c.name);
        expectClose(k.zNear, c.zNear, 1e-5f, "zNear", c.name);
        expectClose(k.zFar, c.zFar, 1e-5f, "zFar", c.name);
        expectClose(k.farPlane, c.farPlane, 1e-4f, "far plane", c.name);
        expectClose(k.cocScale, c.cocScale, 1e-4f, "CoC scale", c.name);
        expectClose(k.cocBias, c.cocBias, 1e-4f, "CoC bias", c.name);
        // The spans are differences of depths near 1: their reciprocals keep
        // fewer of a float's digits.
        expectClose(k.invNear, c.invNear, 2e-3f, "1 / (zFocal - zNear)", c.name);
        expectClose(k.invFar, c.invFar, 2e-3f, "1 / (zFar - zFocal)", c.name);
        EXPECT_TRUE(std::isfinite(k.invNear) && std::isfinite(k.invFar) && std::isfinite(k.cocScale) &&
                    std::isfinite(k.cocBias))
            << c.name;
    }
}

// A camera at its near plane's distance 0 and a degenerate projection:
// every constant stays a number.
TEST(DofConstants, DegenerateCamerasGiveNumbers) {
    DofCamera cam;
    std::fill(cam.proj, cam.proj + 16, 0.0f);
    cam.nearPlane = 0.0f;
    const float values[] = {0.0f, 1e-30f, 1e30f, std::nanf(""), INFINITY, -INFINITY};
    for (float v : values) {
        const DofConstants k = uDOFFilter::computeConstants(cam, v, v, v, v, v);
        EXPECT_TRUE(std::isfinite(k.cocScale) && std::isfinite(k.cocBias) && std::isfinite(k.invNear) &&
                    std::isfinite(k.invFar))
            << v;
        EXPECT_GE(k.zFar - k.zNear, 0.0f) << v;
    }
}

// Property values a scene may hold: ordinary ones across scales, zeros,
// negatives, NaN and the extremes.
float anyFloat(std::mt19937& g) {
    static const float odd[] = {0.0f, -0.0f, std::nanf(""), INFINITY, -INFINITY, 3.4e38f, -3.4e38f, 1e-38f, 1.0f};
    const uint32_t k = g() % 4;
    if (k == 0) return odd[g() % std::size(odd)];
    const float scale = std::pow(10.0f, float(int(g() % 13) - 6));
    return (float(g() % 20001) / 10000.0f - 1.0f) * scale;
}

// Thousands of random property sets and cameras: every register the draw
// would write is a number, and the composite's program one of the three.
TEST(DofFuzz, RandomPropertiesGiveFiniteBlocks) {
    std::mt19937 g(1031);
    for (int i = 0; i < 4000; ++i) {
        uDOFFilter f;
        f.mType = g();
        f.mGradateColor[0] = float(g() % 3);
        f.mNearBlurLimit = float(g() % 3), f.mFarBlurLimit = float(g() % 3);
        f.mLowCoCScale = float(g() % 3);
        f.setFocal(anyFloat(g));
        f.setNear(anyFloat(g));
        f.setFar(anyFloat(g));
        DofCamera cam;
        for (float& v : cam.proj) v = g() % 3 ? anyFloat(g) : 0.0f;
        for (float& v : cam.view) v = g() % 4 ? anyFloat(g) : 0.0f;
        for (float& v : cam.eye) v = anyFloat(g);
        cam.nearPlane = anyFloat(g);
        const DofConstants k = uDOFFilter::computeConstants(cam, f.getFocal(), f.getNear(), f.getFar(), anyFloat(g),
                                                            anyFloat(g));
        float b[uDOFFilter::kBlockFloats] = {};
        f.fillBlock(k, float(g() % 1000), float(g() % 1000), float(g() % 2000), float(g() % 2000), b);
        for (uint32_t r : {39u, 40u, 41u, 47u, 48u}) ASSERT_TRUE(std::isfinite(b[r])) << "set " << i << " float " << r;
        if (f.mType == 0) {
            for (uint32_t r = 0; r < 47; ++r) ASSERT_TRUE(std::isfinite(b[r])) << "set " << i << " float " << r;
        }
        ASSERT_GE(uDOFFilter::compositeObject(f.mType), 1660u);
        ASSERT_LE(uDOFFilter::compositeObject(f.mType), 1662u);
    }
}

TEST(DofFilter, DefaultsSettersAndTheBlock) {
    uDOFFilter f;
    EXPECT_EQ(f.mType, 1u);
    EXPECT_EQ(f.mBlurType, 2u);
    EXPECT_EQ(f.getBlurCount(), 1u);
    EXPECT_EQ(f.mPriority, 16u);
    EXPECT_EQ(f.mPass, 5u);
    EXPECT_EQ(f.getNear(), 200.0f);
    EXPECT_EQ(f.getFar(), 200000.0f);
    EXPECT_EQ(f.getFocal(), 1000.0f);
    EXPECT_FLOAT_EQ(f.cocScale(), 0.953756f);
    EXPECT_FLOAT_EQ(f.cocBias(), 0.267385f);
    f.setNear(5000.0f);
    EXPECT_EQ(f.getNear(), 1000.0f);
    f.setNear(-3.0f);
    EXPECT_EQ(f.getNear(), 0.0f);
    f.setFar(10.0f);
    EXPECT_EQ(f.getFar(), 1000.0f);
    EXPECT_EQ(saturate(1.5f), 1.0f);
    EXPECT_EQ(saturate(-0.5f), 0.0f);
    EXPECT_EQ(saturate(std::nanf("")), 0.0f);
    EXPECT_EQ(uDOFFilter::compositeObject(0), 1660u);
    EXPECT_EQ(uDOFFilter::compositeObject(2), 1662u);
    EXPECT_EQ(uDOFFilter::compositeObject(7), 1662u);

    // Types 1 and 2 write the depths, limits, tint and spans only; type 0
    // the taps, sizes and circle constants as well.
    DofConstants k;
    k.zFocal = 0.5f, k.zNear = 0.25f, k.zFar = 0.75f, k.cocScale = 3.0f, k.cocBias = 4.0f;
    k.invNear = 4.0f, k.invFar = 8.0f;
    for (uint32_t type : {0u, 1u, 2u}) {
        f.mType = type;
        float b[uDOFFilter::kBlockFloats];
        std::fill(b, b + uDOFFilter::kBlockFloats, -7.0f);
        f.fillBlock(k, 32.0f, 16.0f, 64.0f, 32.0f, b);
        EXPECT_EQ(b[39], 0.5f);
        EXPECT_EQ(b[40], 0.25f);
        EXPECT_EQ(b[41], 0.75f);
        EXPECT_EQ(b[47], 4.0f);
        EXPECT_EQ(b[48], 8.0f);
        EXPECT_EQ(b[4], type == 0 ? 0.527837f / 32.0f : -7.0f) << type;
        EXPECT_EQ(b[33], type == 0 ? 1.0f / 16.0f : -7.0f) << type;
        EXPECT_EQ(b[44], type == 0 ? 3.0f : -7.0f) << type;
    }
}

struct DofPicture : FilterPicture {
    static constexpr uint32_t kNoRects[1][5] = {{0, 0, 0, 0, 0}};
    DofPicture() : FilterPicture(kDofPicW, kDofPicH, kDofPicBackground, Rects(kNoRects, 0)) {}
    size saved{};
    nDraw::Texture *half = nullptr, *depth = nullptr;
    void onEnter() override {
        FilterPicture::onEnter();
        // The filter's targets follow the output size.
        saved = render->mScreenSize;
        render->mScreenSize = {int32_t(kDofPicW), int32_t(kDofPicH)};
        half = nDraw::Texture::createEx(kDofPicW / 2, kDofPicH / 2, 1, 1, 39, 2, 0, nullptr, nullptr);
        depth = nDraw::Texture::createEx(kDofPicW, kDofPicH, 1, 1, 39, 2, 0, nullptr, nullptr);
        ASSERT_TRUE(half && depth);
        // The scene releases them.
        scene->mpMainTargetReduction = half;
        scene->mpDepthStencilCopy = depth;
    }
    // The half colour and the depth (its red by column), drawn first, then
    // the camera the constants come from.
    void fillInputs(cDraw* d) {
        d->selectSceneTargets(19);
        d->mSortPass &= 0x1Fu;
        d->pushState(false);
        d->setRenderTargets(half->getRenderTargetView(0), nullptr, 0, 0, 0);
        for (int32_t y = 0; y < int32_t(kDofPicH / 2); ++y)
            for (int32_t x = 0; x < int32_t(kDofPicW / 2); ++x)
                fill(*d, {x, y, x + 1, y + 1}, kDofPicHalf[y * (kDofPicW / 2) + x]);
        d->setRenderTargets(depth->getRenderTargetView(0), nullptr, 0, 0, 0);
        for (int32_t x = 0; x < int32_t(kDofPicW); ++x)
            fill(*d, {x, 0, x + 1, int32_t(kDofPicH)}, 0xFF000000u | uint32_t(kDofPicDepth[x]) << 16);
        d->popState(false);
        d->setCamera(kDofPicView, kDofPicProj, full, 1.0f);
    }
    void setUp(uDOFFilter& f, uint32_t rounds, const float* tint) {
        f.sync();
        f.setFocal(kDofPicFocal);
        f.setNear(kDofPicNear);
        f.setFar(kDofPicFar);
        f.mNearBlurLimit = kDofPicNearLimit;
        f.mFarBlurLimit = kDofPicFarLimit;
        f.setBlurCount(rounds);
        std::copy(tint, tint + 3, f.mGradateColor);
    }
    void TearDown() override {
        render->mScreenSize = saved;
        FilterPicture::TearDown();
    }
};

TEST_F(DofPicture, TheCompositeMatchesTheScript) {
    struct Case {
        const char* name;
        uint32_t rounds;
        const float* tint;
        const uint32_t* shot;
    } const cases[] = {{"one round", kDofPicOneRounds, kDofPicOneTint, kDofPicOneShot},
                       {"no round", kDofPicNoneRounds, kDofPicNoneTint, kDofPicNoneShot},
                       {"two rounds, tinted", kDofPicTwoTintedRounds, kDofPicTwoTintedTint, kDofPicTwoTintedShot}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uDOFFilter f;
        setUp(f, c.rounds, c.tint);
        ASSERT_NE(f.mpTempTexture0, nullptr);
        ASSERT_EQ(f.mpTempTexture0->getWidth(), kDofPicW / 2);
        const std::function<void(cDraw*)> filter = [&](cDraw* d) {
            fillInputs(d);
            f.draw(d);
        };
        if (&c == cases) drawn(filter, f.mPass);
        else frameWith([&](cDraw& d) { body(d, filter, f.mPass); });
        EXPECT_EQ(mismatches(shot, c.shot, kDofPicW, kDofPicH, 2), 0u);
    }
}

// A scene's count of billions: the frame draws sixteen rounds.
TEST_F(DofPicture, AHugeBlurCountDrawsSixteenRounds) {
    bool learnt = false;
    auto items = [&](uint32_t rounds) {
        uDOFFilter f;
        setUp(f, rounds, kDofPicOneTint);
        uint32_t n = 0;
        const std::function<void(cDraw*)> filter = [&](cDraw* d) {
            fillInputs(d);
            const uint32_t first = d->mTagNum;
            f.draw(d);
            n = d->mTagNum - first;
        };
        if (!learnt) drawn(filter, f.mPass);
        else frameWith([&](cDraw& d) { body(d, filter, f.mPass); });
        learnt = true;
        return n;
    };
    const uint32_t one = items(1), sixteen = items(16);
    EXPECT_GT(sixteen, one);
    EXPECT_EQ(items(40), sixteen);
    EXPECT_EQ(items(0xFFFFFFFFu), sixteen);
}

// Random property sets drawn (under the sanitizers nothing reads out of
// bounds): no frame records more than sixteen rounds do.
TEST_F(DofPicture, RandomPropertySetsDrawWithinTheRoundBound) {
    std::mt19937 g(2087);
    uint32_t bound = 0;
    bool learnt = false;
    for (int i = 0; i < 25; ++i) {
        uDOFFilter f;
        setUp(f, i == 0 ? 16u : g() % 3 ? g() : g() % 20, kDofPicOneTint);
        if (i) {
            f.mType = g() % 2 ? g() : g() % 4;
            f.mBlurType = g() % 2 ? g() : g() % 4;
            f.mBlurSize = anyFloat(g);
            f.setFocal(anyFloat(g));
            f.setNear(anyFloat(g));
            f.setFar(anyFloat(g));
            f.mAperture = anyFloat(g), f.mFocalLength = anyFloat(g);
            f.mNearBlurLimit = anyFloat(g), f.mFarBlurLimit = anyFloat(g);
            for (float& c : f.mGradateColor) c = anyFloat(g);
        }
        uint32_t n = 0;
        const std::function<void(cDraw*)> filter = [&](cDraw* d) {
            fillInputs(d);
            const uint32_t first = d->mTagNum;
            f.draw(d);
            n = d->mTagNum - first;
        };
        if (!learnt) drawn(filter, f.mPass);
        else frameWith([&](cDraw& d) { body(d, filter, f.mPass); });
        learnt = true;
        if (i == 0) bound = n;   // sixteen rounds
        else EXPECT_LE(n, bound) << "set " << i << " count " << f.getBlurCount();
    }
    EXPECT_GT(bound, 0u);
}

// No depth, no half colour, no first target, or the stereo mode: nothing is recorded.
TEST_F(DofPicture, NothingIsRecordedWithoutItsInputsOrInStereo) {
    {
        uDOFFilter f;
        setUp(f, 1, kDofPicOneTint);
        drawn([&](cDraw* d) { f.draw(d); }, f.mPass);
    }
    for (int k = 0; k < 4; ++k) {
        uDOFFilter f;
        setUp(f, 1, kDofPicOneTint);
        if (k == 0) scene->mpDepthStencilCopy = nullptr;
        else if (k == 1) scene->mpMainTargetReduction = nullptr;
        else if (k == 2) {
            f.mpTempTexture0->release();
            f.mpTempTexture0 = nullptr;
        } else render->mStereo = 1;
        uint32_t items = 0;
        const std::function<void(cDraw*)> filter = [&](cDraw* d) {
            const uint32_t first = d->mTagNum;
            f.draw(d);
            items = d->mTagNum - first;
        };
        frameWith([&](cDraw& d) { body(d, filter, f.mPass); });
        scene->mpDepthStencilCopy = depth;
        scene->mpMainTargetReduction = half;
        render->mStereo = 0;
        EXPECT_EQ(items, 0u) << k;
    }
}

} // namespace
