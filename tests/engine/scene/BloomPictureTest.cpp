// The bloom over a small scene view, recorded by the filter and drawn by
// the device through the mapped bloom programs: its level-0 texture after
// the chain and the picture its composite leaves, against
// bloom_golden.py's, within 2/255 per channel (every level is stored in
// 8 bits and the script rounds where the device does, so a difference of
// one in an early level may move a later one by one more).
#include "engine/filter/uBloomFilter.h"
#include "engine/render/sRender.h"
#include "tests/engine/scene/FilterPictureFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <random>

namespace {

#include "tests/engine/scene/bloom_golden.inc"

TEST(BloomWeights, MatchTheScriptAtEveryLevel) {
    for (size_t d = 0; d < std::size(kBloomDispersions); ++d)
        for (uint32_t L = 0; L < 4; ++L) {
            float w[8];
            uBloomFilter::levelWeights(L, kBloomDispersions[d], w);
            float sum = w[0];
            for (int i = 0; i < 8; ++i) {
                EXPECT_NEAR(w[i], kBloomWeights[d][L][i], 2e-6f * std::max(1.0f, kBloomWeights[d][L][i]))
                    << "dispersion " << kBloomDispersions[d] << " level " << L << " tap " << i;
                if (i) sum += 2.0f * w[i];
            }
            EXPECT_NEAR(sum, 1.0f, 1e-5f) << "dispersion " << kBloomDispersions[d] << " level " << L;
        }
    float nan[8];
    uBloomFilter::levelWeights(0, std::nanf(""), nan);
    EXPECT_EQ(nan[0], 1.0f);
    EXPECT_EQ(nan[7], 0.0f);
}

TEST(BloomWeights, RectanglesPerLevel) {
    for (size_t v = 0; v < std::size(kBloomViewports); ++v) {
        const int32_t* p = kBloomViewports[v];
        for (uint32_t i = 0; i < 4; ++i) {
            const rect r = uBloomFilter::levelRect({p[0], p[1], p[2], p[3]}, i);
            const int32_t* e = kBloomRects[v][i];
            EXPECT_TRUE(r.left == e[0] && r.top == e[1] && r.right == e[2] && r.bottom == e[3])
                << "viewport " << v << " level " << i << ": " << r.left << "," << r.top << "," << r.right << ","
                << r.bottom;
        }
    }
}

struct BloomPicture : FilterPicture {
    BloomPicture() : FilterPicture(kBloomPicW, kBloomPicH, kBloomPicBackground, kBloomPicRects) {}
    size saved{};
    void onEnter() override {
        FilterPicture::onEnter();
        // The filter's levels follow the output size it is made at.
        saved = render->mScreenSize;
        render->mScreenSize = {int32_t(kBloomPicW), int32_t(kBloomPicH)};
        nDraw::Texture* q = nDraw::Texture::createEx(kBloomPicW / 4, kBloomPicH / 4, 1, 1, 39, 2, 0, nullptr, nullptr);
        ASSERT_NE(q, nullptr);
        scene->mpHDRQuarterTarget = q;   // the scene releases it
    }
    // The quarter copy's texels, drawn first in the chain's target set.
    void fillQuarter(cDraw* d) {
        d->selectSceneTargets(19);
        d->mSortPass &= 0x1Fu;
        d->pushState(false);
        d->setRenderTargets(scene->mpHDRQuarterTarget->getRenderTargetView(0), nullptr, 0, 0, 0);
        for (int32_t y = 0; y < int32_t(kBloomPicH / 4); ++y)
            for (int32_t x = 0; x < int32_t(kBloomPicW / 4); ++x)
                fill(*d, {x, y, x + 1, y + 1}, kBloomPicQuarter[y * (kBloomPicW / 4) + x]);
        d->popState(false);
        d->setViewport(full);
    }
    void TearDown() override {
        render->mScreenSize = saved;
        FilterPicture::TearDown();
    }
};

// The cone-filtered level 0 (the default), the Gaussian one, and a narrow
// kernel: the chain's level 0 and the composite over the picture.
TEST_F(BloomPicture, TheChainAndTheCompositeMatchTheScript) {
    struct Case {
        const char* name;
        float dispersion;
        bool cone;
        const uint32_t *level0, *shot;
    } const cases[] = {{"cone", kBloomPicConeDispersion, true, kBloomPicConeLevel0, kBloomPicConeShot},
                       {"gauss", kBloomPicGaussDispersion, false, kBloomPicGaussLevel0, kBloomPicGaussShot},
                       {"narrow", kBloomPicNarrowDispersion, false, kBloomPicNarrowLevel0, kBloomPicNarrowShot}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uBloomFilter f;
        ASSERT_NE(f.mpRTBloom[3], nullptr);
        ASSERT_EQ(f.mpRTBloom[0]->getWidth(), kBloomPicW / 4);
        f.mBloomDispersion = c.dispersion;
        f.mConeFilter = c.cone;
        f.mBloomThrethold = kBloomPicThreshold;
        std::copy(kBloomPicColor, kBloomPicColor + 3, f.mBloomColor);
        const std::function<void(cDraw*)> filter = [&](cDraw* d) {
            fillQuarter(d);
            f.draw(d);
        };
        // The first case learns every pass's program (the others add none).
        if (&c == cases) drawn(filter, f.mPass);
        else frameWith([&](cDraw& d) { body(d, filter, f.mPass); });
        EXPECT_EQ(mismatches(f.mpRTBloom[0], c.level0, kBloomPicW / 4, kBloomPicH / 4, 2), 0u);
        EXPECT_EQ(mismatches(shot, c.shot, kBloomPicW, kBloomPicH, 2), 0u);
    }
}

// No quarter copy, or the stereo mode: nothing is recorded.
// Random property sets (dispersions, thresholds and colours of any size,
// NaN and infinities, either kernel), each drawn through the device under
// the sanitizers (nothing reads out of bounds): the chain records the same
// items whatever the values.
TEST_F(BloomPicture, RandomPropertySetsDrawTheSameChain) {
    static const float odd[] = {0.0f, -0.0f, std::nanf(""), INFINITY, -INFINITY, 3.4e38f, -3.4e38f, 1e-38f, 1.0f};
    std::mt19937 g(122);
    auto any = [&] {
        if (g() % 4 == 0) return odd[g() % std::size(odd)];
        return (float(g() % 20001) / 10000.0f - 1.0f) * std::pow(10.0f, float(int(g() % 13) - 6));
    };
    uint32_t first = 0;
    for (int i = 0; i < 40; ++i) {
        uBloomFilter f;
        f.mConeFilter = i % 2 == 0;
        if (i) {
            f.mBloomDispersion = any(), f.mBloomThrethold = any();
            for (float& c : f.mBloomColor) c = any();
        }
        uint32_t n = 0;
        const std::function<void(cDraw*)> filter = [&](cDraw* d) {
            fillQuarter(d);
            const uint32_t at = d->mTagNum;
            f.draw(d);
            n = d->mTagNum - at;
        };
        if (i < 2) drawn(filter, f.mPass);   // both kernels' programs
        else frameWith([&](cDraw& d) { body(d, filter, f.mPass); });
        if (i == 0) first = n;
        else EXPECT_EQ(n, first) << "set " << i;
    }
    EXPECT_GT(first, 0u);
}

TEST_F(BloomPicture, NothingIsRecordedWithoutTheQuarterCopyOrInStereo) {
    for (int k = 0; k < 2; ++k) {
        uBloomFilter f;
        nDraw::Texture* q = scene->mpHDRQuarterTarget;
        if (k == 0) scene->mpHDRQuarterTarget = nullptr;
        else render->mStereo = 1;
        uint32_t items = 0;
        drawn(
            [&](cDraw* d) {
                const uint32_t first = d->mTagNum;
                f.draw(d);
                items = d->mTagNum - first;
            },
            f.mPass);
        scene->mpHDRQuarterTarget = q;
        render->mStereo = 0;
        EXPECT_EQ(items, 0u) << (k ? "stereo" : "no copy");
    }
}

} // namespace
