// The edge smoothing: its picture through the device at three sizes
// against edge_aa_golden.py (four and eight neighbours, the weight view
// into the debug target), the pass and priority of its opaque and
// transparent modes, the type tables and the debug target's references.
#include "engine/filter/uEdgeAntiAliasingFilter.h"
#include "engine/render/nDrawTexture.h"
#include "tests/engine/scene/FilterPictureFixture.h"

#include <gtest/gtest.h>

namespace {

#include "tests/engine/scene/edge_aa_golden.inc"

template <uint32_t W, uint32_t H>
struct EdgePicture : FilterPicture {
    // As the script: a white right half, a red band across the bottom left.
    static constexpr uint32_t kRects[2][5] = {{W / 2, 0, W, H, 0xFFFFFFFFu}, {0, H - H / 3, W / 2, H, 0xFFC83C28u}};
    EdgePicture() : FilterPicture(W, H, 0xFF000000u, Rects(kRects)) {}
    // The opaque mode draws in set 13, after the picture there.
    void smoothed(uEdgeAntiAliasingFilter& f) {
        f.mEnableTransparent = false;
        drawnInSlot([&](cDraw* d) { f.draw(d); }, uEdgeAntiAliasingFilter::kOpaquePass);
    }
    void check(const uint32_t* smooth, const uint32_t* wide, const uint32_t* weight) {
        uEdgeAntiAliasingFilter f;
        smoothed(f);
        EXPECT_EQ(mismatches(shot, smooth, W, H, 2), 0u) << "four neighbours";
        f.mEdgeDetectionType = 1;   // colour only: the same where the depth is even
        smoothed(f);
        EXPECT_EQ(mismatches(shot, smooth, W, H, 2), 0u) << "colour only";
        f.mAntiAliasingType = 1;
        smoothed(f);
        EXPECT_EQ(mismatches(shot, wide, W, H, 2), 0u) << "eight neighbours";
        // The weight view writes into the debug target and leaves the pass.
        nDraw::Texture* temp = nDraw::Texture::createEx(W, H, 1, 1, 39, 2, 0, nullptr, nullptr);
        ASSERT_NE(temp, nullptr);
        f.setTempTexture(temp);
        f.mCheckEdgeWeight = true;
        smoothed(f);
        EXPECT_EQ(mismatches(temp, weight, W, H, 2), 0u) << "weight view";
        std::vector<uint32_t> plain(W * H, 0xFF000000u);
        for (const auto& r : kRects)
            for (uint32_t y = r[1]; y < r[3]; ++y)
                for (uint32_t x = r[0]; x < r[2]; ++x) plain[y * W + x] = r[4];
        EXPECT_EQ(mismatches(shot, plain.data(), W, H, 1), 0u) << "the pass is left as it was";
        temp->release();
    }
};
using Edge16 = EdgePicture<16, 9>;
using Edge7 = EdgePicture<7, 5>;
using Edge1 = EdgePicture<1, 1>;
TEST_F(Edge16, SmoothsAcrossEdgesAsTheScript) { check(kEdgeSmooth16x9, kEdgeWide16x9, kEdgeWeight16x9); }
TEST_F(Edge7, SmoothsAcrossEdgesAsTheScript) { check(kEdgeSmooth7x5, kEdgeWide7x5, kEdgeWeight7x5); }
TEST_F(Edge1, SmoothsAcrossEdgesAsTheScript) { check(kEdgeSmooth1x1, kEdgeWide1x1, kEdgeWeight1x1); }

// Opaque on a view of type 5 (or with the transparent pass off): pass 13 at
// the filter's priority; otherwise pass 17 at the largest priority.
TEST_F(Edge16, TheModeChoosesThePassAndPriority) {
    struct {
        uint32_t viewType;
        bool transparent;
        uint32_t pass, priority;
    } const cases[] = {{5, true, 13, 0x7FFFFFE}, {0, false, 13, 0x7FFFFFE}, {0, true, 17, 0x7FFFFFF},
                       {3, true, 17, 0x7FFFFFF}};
    for (const auto& c : cases) {
        uEdgeAntiAliasingFilter f;
        f.mEnableTransparent = c.transparent;
        uint32_t pass = 0, priority = 0;
        const std::function<void(cDraw*)> filter = [&](cDraw* d) {
            const uint32_t type = d->mpScene->mType;
            d->mpScene->mType = c.viewType;
            f.draw(d);
            d->mpScene->mType = type;
            pass = d->getPass(), priority = d->mSortPass >> 5;
        };
        frameWith([&](cDraw& d) { body(d, filter, 5); });
        EXPECT_EQ(pass, c.pass) << c.viewType << c.transparent;
        EXPECT_EQ(priority, c.priority) << c.viewType << c.transparent;
    }
}

TEST(EdgeAntiAliasing, DefaultsAndTypeTables) {
    uEdgeAntiAliasingFilter f;
    EXPECT_EQ(f.mPriority, 0x7FFFFFEu);
    EXPECT_EQ(f.mPass, 5u);
    EXPECT_EQ(f.mDrawMode, 1u);
    EXPECT_EQ(f.mDepthFactor, 4.0f);
    EXPECT_EQ(f.mDepthMinimum, 0.00001f);
    EXPECT_EQ(f.mSamplingFactor, 0.5f);
    EXPECT_TRUE(f.mEnableTransparent);
    EXPECT_FALSE(f.mCheckEdgeWeight);
    // Two entries each; other types use entry 0.
    struct {
        int32_t type;
        uint32_t detect, program;
    } const cases[] = {{0, 1701, 1703}, {1, 1702, 1704}, {2, 1701, 1703}, {-1, 1701, 1703}, {0x7FFFFFFF, 1701, 1703}};
    for (const auto& c : cases) {
        f.mEdgeDetectionType = f.mAntiAliasingType = c.type;
        EXPECT_EQ(f.detectObject(), c.detect) << c.type;
        EXPECT_EQ(f.antiAliasProgram(), c.program) << c.type;
    }
    uEdgeAntiAliasingFilter none;
    none.draw(nullptr);   // no context: nothing
}

// The debug target is held by one reference of the filter's own, which the
// destructor gives back; a replaced target is released at once.
TEST_F(Edge7, TheDebugTargetsReferencesBalance) {
    nDraw::Texture* a = nDraw::Texture::createEx(4, 4, 1, 1, 39, 2, 0, nullptr, nullptr);
    nDraw::Texture* b = nDraw::Texture::createEx(4, 4, 1, 1, 39, 2, 0, nullptr, nullptr);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    auto refs = [](nDraw::Texture* t) {
        const int32_t n = t->addRef();
        t->release();
        return n - 1;
    };
    {
        uEdgeAntiAliasingFilter f;
        f.setTempTexture(a);
        EXPECT_EQ(refs(a), 2);
        f.setTempTexture(b);
        EXPECT_EQ(refs(a), 1);
        EXPECT_EQ(refs(b), 2);
    }
    EXPECT_EQ(refs(b), 1);
    a->release();
    b->release();
}

} // namespace
