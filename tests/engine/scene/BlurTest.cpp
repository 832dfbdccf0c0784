// The whole-view blur: its taps and mask blocks against blur_golden.py's,
// and the pictures it leaves over small views (plain and masked, with and
// without rounds, tinted), drawn by the device through the mapped programs,
// within 2/255 per channel (every pass stores 8 bits and the script rounds
// where the device does, so one step in the reduction may move a blurred
// texel by one more).
#include "engine/filter/uBlurFilter.h"
#include "engine/render/sRender.h"
#include "tests/engine/scene/FilterPictureFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace {

#include "tests/engine/scene/blur_golden.inc"

TEST(BlurTaps, MatchTheScript) {
    for (const BlurTapCase& c : kBlurTaps) {
        float o[5], w[5];
        uFilter::computeGaussianWeights(5, o, w, c.size, c.spacing, 1.0f);
        for (int i = 0; i < 5; ++i) {
            EXPECT_NEAR(o[i], c.offsets[i], 1e-6f * std::max(1.0f, std::fabs(c.offsets[i]))) << c.size << " tap " << i;
            EXPECT_NEAR(w[i], c.weights[i], 1e-6f) << c.size << " tap " << i;
        }
    }
}

float blurAny(std::mt19937& g) {
    static const float odd[] = {0.0f, -0.0f, std::nanf(""), INFINITY, -INFINITY, 3.4e38f, -3.4e38f, 1e-38f, 1.0f};
    if (g() % 4 == 0) return odd[g() % std::size(odd)];
    return (float(g() % 20001) / 10000.0f - 1.0f) * std::pow(10.0f, float(int(g() % 13) - 6));
}

template <uint32_t W, uint32_t H>
struct BlurView : FilterPicture {
    static constexpr uint32_t kNoRects[1][5] = {{0, 0, 0, 0, 0}};
    BlurView() : FilterPicture(W, H, 0xFF000000u, Rects(kNoRects, 0)) {}
    size saved{};
    nDraw::Texture* depth = nullptr;
    void onEnter() override {
        FilterPicture::onEnter();
        // The filter's targets follow the output size it is made at.
        saved = render->mScreenSize;
        render->mScreenSize = {int32_t(W), int32_t(H)};
        depth = nDraw::Texture::createEx(W, H, 1, 1, 39, 2, 0, nullptr, nullptr);
        ASSERT_NE(depth, nullptr);
        scene->mpDepthStencilCopy = depth;   // the scene releases it
    }
    void TearDown() override {
        render->mScreenSize = saved;
        FilterPicture::TearDown();
    }
    // The scene's pixels into the pass's target, the depth (its red by
    // column), and the picture's camera.
    void fillInputs(cDraw* d, const BlurPicture& p) {
        for (int32_t y = 0; y < int32_t(H); ++y)
            for (int32_t x = 0; x < int32_t(W); ++x) fill(*d, {x, y, x + 1, y + 1}, p.scene[y * W + x]);
        d->pushState(false);
        d->setRenderTargets(depth->getRenderTargetView(0), nullptr, 0, 0, 0);
        for (int32_t x = 0; x < int32_t(W); ++x)
            fill(*d, {x, 0, x + 1, int32_t(H)}, 0xFF000000u | uint32_t(p.depth[x]) << 16);
        d->popState(false);
        d->setViewport(full);
        d->setCamera(kBlurPicView, kBlurPicProj, full, 1.0f);
    }
    void setUp(uBlurFilter& f, const BlurPicture& p) {
        f.mBlurParam = p.spacing;
        f.mBlurCount = p.rounds;
        std::copy(p.tint, p.tint + 4, f.mColor);
        f.mBlendStateType = p.blend;
        f.mType = p.masked ? 2 : 1;
        std::memcpy(f.mSpheres, p.spheres, sizeof f.mSpheres);
        f.mNearDistance = p.nearDistance;
        f.mAttenuation = p.attenuation;
    }
    // The items one draw records.
    uint32_t items(uBlurFilter& f, const BlurPicture& p, bool learn) {
        uint32_t n = 0;
        const std::function<void(cDraw*)> filter = [&](cDraw* d) {
            fillInputs(d, p);
            const uint32_t first = d->mTagNum;
            f.draw(d);
            n = d->mTagNum - first;
        };
        if (learn) drawn(filter, f.mPass);
        else frameWith([&](cDraw& d) { body(d, filter, f.mPass); });
        return n;
    }
};
using BlurPicture64 = BlurView<64, 36>;
using BlurPicture7 = BlurView<7, 5>;

const BlurPicture& blurPicture(const char* name) {
    for (const BlurPicture& p : kBlurPictures)
        if (!std::strcmp(p.name, name)) return p;
    return kBlurPictures[0];
}

// Block 632 and 633 under the fixture's identity camera, whose clip volume
// the script tests the spheres against.
TEST_F(BlurPicture64, MaskBlocksMatchTheScript) {
    bool learnt = false;
    for (const BlurMaskCase& c : kBlurMasks) {
        SCOPED_TRACE(c.name);
        uBlurFilter f;
        std::memcpy(f.mSpheres, c.spheres, sizeof f.mSpheres);
        f.mNearDistance = c.nearDistance;
        f.mAttenuation = c.attenuation;
        float b632[36] = {};
        uint32_t b633[4] = {9, 9, 9, 9};
        const std::function<void(cDraw*)> filter = [&](cDraw* d) {
            f.setMaskConstants(d);
            if (const auto* b = static_cast<const float*>(d->entry(uBlurFilter::kSphereBlock).mpValue))
                std::memcpy(b632, b, sizeof b632);
            if (const auto* b = static_cast<const uint32_t*>(d->entry(uBlurFilter::kMaskBlock).mpValue))
                std::memcpy(b633, b, sizeof b633);
        };
        if (!learnt) drawn(filter, f.mPass);
        else frameWith([&](cDraw& d) { body(d, filter, f.mPass); });
        learnt = true;
        for (int i = 0; i < 36; ++i)
            EXPECT_NEAR(b632[i], c.block632[i], 1e-6f * std::max(1.0f, std::fabs(c.block632[i]))) << "word " << i;
        EXPECT_EQ(b633[0], c.block633[0]);
        EXPECT_EQ(b633[1], c.block633[1]);
    }
}

TEST_F(BlurPicture64, PicturesMatchTheScript) {
    // The first plain and the masked picture learn their programs.
    bool plainLearnt = false;
    for (const BlurPicture& p : kBlurPictures) {
        if (p.w != 64) continue;
        SCOPED_TRACE(p.name);
        // Types 0 and 1 both reduce plainly.
        for (uint32_t type : {1u, 0u}) {
            if (p.masked && type == 0) continue;
            uBlurFilter f;
            ASSERT_NE(f.mpTempTexture[1], nullptr);
            ASSERT_EQ(f.mpTempTexture[0]->getWidth(), 32u);
            setUp(f, p);
            if (!p.masked) f.mType = type;
            EXPECT_GT(items(f, p, p.masked || !plainLearnt), 0u);
            plainLearnt |= !p.masked;
            EXPECT_EQ(mismatches(shot, p.shot, p.w, p.h, 2), 0u) << "type " << f.mType;
        }
    }
}

// Half of 7 x 5 is 3 x 2 (truncated): the half viewport and the rounds' taps follow.
TEST_F(BlurPicture7, ASmallOddViewMatchesTheScript) {
    const BlurPicture& p = blurPicture("Small");
    uBlurFilter f;
    ASSERT_NE(f.mpTempTexture[0], nullptr);
    ASSERT_EQ(f.mpTempTexture[0]->getWidth(), 3u);
    ASSERT_EQ(f.mpTempTexture[0]->getHeight(), 2u);
    setUp(f, p);
    items(f, p, true);
    EXPECT_EQ(mismatches(shot, p.shot, p.w, p.h, 2), 0u);
}

// A scene's count of billions: the frame draws sixteen rounds; the property keeps its value.
TEST_F(BlurPicture64, AHugeBlurCountDrawsSixteenRounds) {
    const BlurPicture& p = blurPicture("Plain");
    bool learnt = false;
    auto count = [&](uint32_t rounds) {
        uBlurFilter f;
        setUp(f, p);
        f.mBlurCount = rounds;
        const uint32_t n = items(f, p, !learnt);
        learnt = true;
        EXPECT_EQ(f.mBlurCount, rounds);
        return n;
    };
    const uint32_t one = count(1), none = count(0), sixteen = count(16);
    EXPECT_GT(one, none);
    EXPECT_GT(sixteen, one);
    EXPECT_EQ(count(17), sixteen);
    EXPECT_EQ(count(0xFFFFFFFFu), sixteen);
}

// Random property sets drawn (under the sanitizers nothing reads out of
// bounds): no frame records more than sixteen masked rounds do.
TEST_F(BlurPicture64, RandomPropertySetsDrawWithinTheRoundBound) {
    const BlurPicture& p = blurPicture("Masked");
    std::mt19937 g(1721);
    uint32_t bound = 0;
    for (int i = 0; i < 20; ++i) {
        uBlurFilter f;
        setUp(f, p);
        f.mBlurCount = 16;
        if (i == 1) f.mType = 1;
        if (i > 1) {
            f.mType = g() % 2 ? g() : g() % 4;
            f.mBlurCount = g() % 3 ? g() : g() % 20;
            f.mBlurParam = blurAny(g);
            f.mBlendStateType = g() % 2 ? g() : g() % 12;
            f.mNearDistance = blurAny(g), f.mAttenuation = blurAny(g);
            for (float& c : f.mColor) c = blurAny(g);
            for (auto& s : f.mSpheres)
                for (float& v : s) v = blurAny(g);
        }
        const uint32_t n = items(f, p, i < 2);
        if (i == 0) bound = n;
        else EXPECT_LE(n, bound) << "set " << i;
    }
    EXPECT_GT(bound, 0u);
}

// No depth, no scratch target, or the stereo mode: nothing is recorded.
TEST_F(BlurPicture64, NothingIsRecordedWithoutItsInputsOrInStereo) {
    const BlurPicture& p = blurPicture("Plain");
    {
        uBlurFilter f;
        setUp(f, p);
        EXPECT_GT(items(f, p, true), 0u);
    }
    for (int k = 0; k < 3; ++k) {
        uBlurFilter f;
        setUp(f, p);
        if (k == 0) scene->mpDepthStencilCopy = nullptr;
        else if (k == 1) {
            f.mpTempTexture[1]->release();
            f.mpTempTexture[1] = nullptr;
        } else render->mStereo = 1;
        EXPECT_EQ(items(f, p, false), 0u) << k;
        scene->mpDepthStencilCopy = depth;
        render->mStereo = 0;
    }
}

} // namespace
