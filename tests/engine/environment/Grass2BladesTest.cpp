// The painted grass's blade generator against grass2_blades_golden.py: the
// instances of a two-triangle block and of seeded painted blocks, the same
// blades whether made at once or a few candidates a call, the edge cases
// that complete a set or never start it, and the bounds the build keeps.
#include "engine/environment/rGrass2.h"
#include "engine/render/nDrawVertexBuffer.h"
#include "tests/engine/render/RenderFixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

struct GoldenVertex {
    float pos[3];
    uint8_t w[3];
    uint8_t density, bright, height;
    float u, v;
};
struct GoldenTriangle {
    double cumulative;
    uint32_t brightnessMap, heightMap;
    GoldenVertex v[3];
};
struct GoldenCell {
    float mn[3], mx[3];
    uint32_t range[3][2];
};
struct GoldenBlock {
    const char* name;
    float density, minT, maxT, minS, maxS, axisBlend, axisOffset;
    uint32_t mask;
    float bmin[3], bmax[3];
    uint32_t firstTriangle, triangleNum;
    GoldenCell cells[25];
    uint32_t totals[3];
    uint32_t firstBlade, bladeNum, candidates;
};
#include "Grass2BladesGolden.inc"

using Gr2Res = std::unique_ptr<rGrass2, void (*)(rGrass2*)>;

// The golden block as the resource's one block.
Gr2Res grassOf(const GoldenBlock& g) {
    Gr2Res r(new rGrass2, [](rGrass2* p) { p->release(); });
    r->mDensity = g.density, r->mMinThreshold = g.minT, r->mMaxThreshold = g.maxT;
    r->mMinScale = g.minS, r->mMaxScale = g.maxS, r->mAxisBlend = g.axisBlend, r->mAxisOffset = g.axisOffset;
    r->mChannelMask = g.mask;
    rGrass2::Block* b = rGrass2::newBlocks(1);
    std::memcpy(b->mMin, g.bmin, sizeof b->mMin);
    std::memcpy(b->mMax, g.bmax, sizeof b->mMax);
    b->mpTriangles = rGrass2::newTriangles(g.triangleNum);
    b->mTriangleNum = g.triangleNum;
    for (uint32_t i = 0; i < g.triangleNum; ++i) {
        const GoldenTriangle& t = kGoldenTriangles[g.firstTriangle + i];
        rGrass2::Triangle& o = b->mpTriangles[i];
        o.mCumulativeArea = t.cumulative, o.mBrightnessMap = t.brightnessMap, o.mHeightMap = t.heightMap;
        for (int k = 0; k < 3; ++k) {
            std::memcpy(o.mV[k].mPos, t.v[k].pos, sizeof o.mV[k].mPos);
            std::memcpy(o.mV[k].mWeight, t.v[k].w, 3);
            o.mV[k].mDensity = t.v[k].density, o.mV[k].mBrightness = t.v[k].bright, o.mV[k].mHeight = t.v[k].height;
            o.mV[k].mU = t.v[k].u, o.mV[k].mV = t.v[k].v;
        }
    }
    b->mTotalArea = g.triangleNum ? b->mpTriangles[g.triangleNum - 1].mCumulativeArea : 0.0;
    std::memcpy(b->mChannelTotal, g.totals, sizeof g.totals);
    for (uint32_t c = 0; c < 25; ++c) {
        std::memcpy(b->mCells[c].mMin, g.cells[c].mn, sizeof g.cells[c].mn);
        std::memcpy(b->mCells[c].mMax, g.cells[c].mx, sizeof g.cells[c].mx);
        std::memcpy(b->mCells[c].mRange, g.cells[c].range, sizeof g.cells[c].range);
    }
    r->setBlocks(b, 1);
    return r;
}

std::vector<uint8_t> bytesOf(rGrass2::InstanceSet& set) {
    if (!set.mpBuffer) return {};
    const auto* p = static_cast<const uint8_t*>(set.mpBuffer->lock(0));
    std::vector<uint8_t> out(p, p + size_t(set.mInstanceNum) * rGrass2::kInstanceSize);
    set.mpBuffer->unlock();
    return out;
}

// Calls the generator until it is done (at most `calls` times); the calls made.
uint32_t generateAll(rGrass2& r, rGrass2::InstanceSet& set, uint32_t perCall, uint32_t calls = 100000) {
    uint32_t n = 0;
    while (n < calls) {
        ++n;
        if (!r.generate(r.getBlocks()[0], set, perCall, false) && set.mComplete) break;
    }
    return n;
}

struct Grass2Blades : RenderFixture {
    void onEnter() override {
        RenderFixture::onEnter();
        make();
    }
};

TEST_F(Grass2Blades, BladesAtOnceAndAFewACallMatchTheScript) {
    for (const GoldenBlock& g : kGoldenBlocks) {
        const std::vector<uint8_t> golden(kGoldenBlades + g.firstBlade,
                                          kGoldenBlades + g.firstBlade + size_t(g.bladeNum) * 64);
        for (uint32_t perCall : {0xFFFFFFFFu, 1u, 7u, 50u}) {
            Gr2Res r = grassOf(g);
            rGrass2::InstanceSet set;
            const uint32_t calls = generateAll(*r, set, perCall);
            ASSERT_TRUE(set.mComplete) << g.name << " " << perCall;
            EXPECT_EQ(calls, perCall == 0xFFFFFFFFu ? 1u : (g.candidates + perCall - 1) / perCall) << g.name;
            EXPECT_EQ(set.mAttempts, g.candidates) << g.name;
            EXPECT_EQ(set.mInstanceNum, g.bladeNum) << g.name;
            EXPECT_EQ(set.mSettle, 3u) << g.name;
            EXPECT_EQ(set.mpCpu, nullptr) << g.name;   // freed once the buffer holds the blades
            for (uint32_t c = 0; c < 3; ++c) EXPECT_EQ(set.mChannelNum[c], g.totals[c]) << g.name << " " << c;
            EXPECT_EQ(bytesOf(set), golden) << g.name << " " << perCall;
        }
    }
}

// A bounds-only pass counts the blades the script laid the ranges out for,
// and leaves every cell's bounds round what it found.
TEST_F(Grass2Blades, ABoundsOnlyPassCountsEachCellsBlades) {
    for (const GoldenBlock& g : kGoldenBlocks) {
        Gr2Res r = grassOf(g);
        rGrass2::InstanceSet set;
        EXPECT_FALSE(r->generate(r->getBlocks()[0], set, 0xFFFFFFFFu, true)) << g.name;
        EXPECT_FALSE(set.mComplete);
        EXPECT_EQ(set.mpCpu, nullptr);
        for (uint32_t c = 0; c < 25; ++c)
            for (uint32_t ch = 0; ch < 3; ++ch) {
                EXPECT_EQ(set.mCells[c].mRange[ch][1], g.cells[c].range[ch][1]) << g.name << " " << c;
                if (set.mCells[c].mRange[ch][1])
                    for (int k = 0; k < 3; ++k) {
                        EXPECT_GE(set.mCells[c].mMin[k], g.cells[c].mn[k]);
                        EXPECT_LE(set.mCells[c].mMax[k], g.cells[c].mx[k]);
                    }
            }
    }
}

// What completes a set without blades, what never starts one, and a set
// whose first candidate of every call is dropped.
TEST_F(Grass2Blades, SetsWithoutBladesCompleteAndEmptyBlocksNeverStart) {
    const GoldenBlock& g = kGoldenBlocks[0];
    {
        Gr2Res r = grassOf(g);
        r->mChannelMask = 0;   // every candidate dropped
        rGrass2::InstanceSet set;
        EXPECT_FALSE(r->generate(r->getBlocks()[0], set, 0xFFFFFFFFu, false));
        EXPECT_TRUE(set.mComplete);
        EXPECT_EQ(set.mInstanceNum, 0u);
        EXPECT_EQ(set.mpBuffer, nullptr);
        EXPECT_EQ(set.mAttempts, g.candidates);
    }
    for (float density : {0.0f, -5.0f, 1e30f}) {   // no candidates (or more than a block may draw)
        Gr2Res r = grassOf(g);
        r->mDensity = density;
        rGrass2::InstanceSet set;
        EXPECT_FALSE(r->generate(r->getBlocks()[0], set, 1, false)) << density;
        EXPECT_TRUE(set.mComplete) << density;
        EXPECT_EQ(set.mAttempts, 0u) << density;
    }
    {
        Gr2Res r = grassOf(g);
        std::memset(r->getBlocks()[0].mChannelTotal, 0, sizeof r->getBlocks()[0].mChannelTotal);
        rGrass2::InstanceSet set;
        for (int call = 0; call < 3; ++call) EXPECT_TRUE(r->generate(r->getBlocks()[0], set, 0xFFFFFFFFu, false));
        EXPECT_FALSE(set.mComplete);
        EXPECT_EQ(set.mAttempts, 0u);
    }
    {
        // Only candidates on a thin edge of the square are kept: most calls
        // of one candidate place nothing, yet the set goes on and completes.
        Gr2Res r = grassOf(g);
        rGrass2::Block& b = r->getBlocks()[0];
        b.mMax[0] = 10.0f;
        rGrass2::InstanceSet set;
        const uint32_t calls = generateAll(*r, set, 1, 10 * g.candidates);
        EXPECT_TRUE(set.mComplete);
        EXPECT_EQ(calls, g.candidates);
        EXPECT_LT(set.mInstanceNum, g.bladeNum);
    }
}

// The build makes every block's blades and shrinks a block's bounds to its
// cells' cover, never growing them.
TEST_F(Grass2Blades, TheBuildShrinksBoundsToTheCellsCover) {
    const GoldenBlock& g = kGoldenBlocks[0];
    struct Case {
        float grow[3];   // added to the block's max
        bool shrinks;
    };
    for (const Case& c : {Case{{50.0f, 0.0f, 0.0f}, true}, Case{{0.0f, -10.5f, 0.0f}, false}}) {
        Gr2Res r = grassOf(g);
        r->mBaked = false;
        rGrass2::Block& b = r->getBlocks()[0];
        for (int k = 0; k < 3; ++k) b.mMax[k] += c.grow[k];
        const float before[3] = {b.mMax[0], b.mMax[1], b.mMax[2]};
        r->build();
        ASSERT_NE(b.mpSet, nullptr);
        EXPECT_TRUE(b.mpSet->mComplete);
        EXPECT_EQ(b.mpSet->mCells[24].mRange[0][0], g.cells[24].range[0][0]);   // the block's ranges
        if (c.shrinks) {
            EXPECT_FLOAT_EQ(b.mMax[0], g.cells[24].mx[0]);
            EXPECT_FLOAT_EQ(b.mMax[1], g.cells[24].mx[1]);
        } else {
            for (int k = 0; k < 3; ++k) EXPECT_EQ(b.mMax[k], before[k]) << k;
        }
    }
    Gr2Res online = grassOf(g);
    online->mOnlineMode = true;
    online->build();
    EXPECT_EQ(online->getBlocks()[0].mpSet, nullptr);
}

} // namespace
