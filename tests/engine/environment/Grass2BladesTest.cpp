// The painted grass's file and blade generator against grass2_blades_golden.py: the
// instances of a two-triangle block and of seeded painted blocks, the same
// blades whether made at once or a few candidates a call, the edge cases
// that complete a set or never start it, and the bounds the build keeps.
#include "content/Gr2Writer.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxStream.h"
#include "engine/environment/rGrass2.h"
#include "engine/render/nDrawVertexBuffer.h"
#include "tests/engine/render/RenderFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

struct GoldenVertex {
    float pos[3];
    uint8_t w[3];
    uint8_t density, bright, height;
    float u, v;
};
// cumulative is a running sum of areas in triangle order, so the last triangle's value is the area
// of the whole block.
struct GoldenTriangle {
    double cumulative;
    uint32_t brightnessMap, heightMap;
    GoldenVertex v[3];
};
// Each range pair is the first blade slot and the number of slots for one of the three channels;
// the blades of a cell are found through it.
struct GoldenCell {
    float mn[3], mx[3];
    uint32_t range[3][2];
};
// The two starting positions count in different units: firstTriangle is an index into
// kGoldenTriangles, but firstBlade is a byte offset into kGoldenBlades, where each of the bladeNum
// blades takes 64 bytes. candidates is the number of tries, which can exceed bladeNum because a
// try may be dropped.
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
    // The resource is given up through release() and not deleted directly, so the pointer type
    // carries a function as its deleter. The lambda captures nothing, which lets it convert to
    // that function pointer.
    Gr2Res r(new rGrass2, [](rGrass2* p) { p->release(); });
    r->mDensity = g.density, r->mMinThreshold = g.minT, r->mMaxThreshold = g.maxT;
    r->mMinScale = g.minS, r->mMaxScale = g.maxS, r->mAxisBlend = g.axisBlend, r->mAxisOffset = g.axisOffset;
    r->mChannelMask = g.mask;
    // Blocks and triangles come from rGrass2's own allocation functions, and nothing here frees
    // them after setBlocks.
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
    // The total is the last running sum. The test for zero matters because triangleNum is
    // unsigned: 0 - 1 would wrap to 0xFFFFFFFF and index far past the array.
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

// Returns the raw instance bytes, or an empty vector for a set that has no buffer. The copy is
// made between lock and unlock so that the result does not depend on the mapped memory afterwards.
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
    // The cap keeps a set that makes no progress from hanging the test. In that case the function
    // returns `calls`, so callers check mComplete as well as the count.
    while (n < calls) {
        ++n;
        // Both conditions are needed, since neither result implies the other: a bounds-only pass
        // returns false with the set still incomplete, and a call that has more to do must be
        // followed by another.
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

// Each golden block is generated with four budgets from a fresh resource and a fresh set. Equal
// bytes for every budget show that the progress kept between calls resumes exactly, with no
// candidate skipped, repeated or drawn from a different random state.
TEST_F(Grass2Blades, BladesAtOnceAndAFewACallMatchTheScript) {
    for (const GoldenBlock& g : kGoldenBlocks) {
        const std::vector<uint8_t> golden(kGoldenBlades + g.firstBlade,
                                          kGoldenBlades + g.firstBlade + size_t(g.bladeNum) * 64);
        for (uint32_t perCall : {0xFFFFFFFFu, 1u, 7u, 50u}) {
            Gr2Res r = grassOf(g);
            rGrass2::InstanceSet set;
            const uint32_t calls = generateAll(*r, set, perCall);
            ASSERT_TRUE(set.mComplete) << g.name << " " << perCall;
            // Rounds up: 100 candidates at 7 a call take (100 + 6) / 7 = 15 calls, 14 full ones
            // and one of 2. It also requires the call that uses the last candidate to report
            // completion, without an extra empty call. The unlimited budget is handled apart
            // because the sum would wrap: 100 + 0xFFFFFFFF - 1 becomes 98, which divides to 0
            // calls.
            EXPECT_EQ(calls, perCall == 0xFFFFFFFFu ? 1u : (g.candidates + perCall - 1) / perCall) << g.name;
            EXPECT_EQ(set.mAttempts, g.candidates) << g.name;
            // Attempts count every candidate, instances only those that were kept, so the two are
            // checked against separate golden numbers.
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
        // False here means only that no further call is wanted. The set stays incomplete and holds
        // no blades, so the return value alone must not be read as "the blades are ready".
        EXPECT_FALSE(r->generate(r->getBlocks()[0], set, 0xFFFFFFFFu, true)) << g.name;
        EXPECT_FALSE(set.mComplete);
        EXPECT_EQ(set.mpCpu, nullptr);
        for (uint32_t c = 0; c < 25; ++c)
            for (uint32_t ch = 0; ch < 3; ++ch) {
                // Only the count of the range is compared, not its first slot.
                EXPECT_EQ(set.mCells[c].mRange[ch][1], g.cells[c].range[ch][1]) << g.name << " " << c;
                // A cell without blades in this channel has nothing to bound, so its box is not
                // compared.
                if (set.mCells[c].mRange[ch][1])
                    for (int k = 0; k < 3; ++k) {
                        // The comparison is one-sided: the bounds found may be tighter than the
                        // golden cell's, but must not reach outside them.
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
        // One unlimited call runs through all the candidates, keeps none and still completes the
        // set. A complete set may therefore have a null buffer, which is why bytesOf checks for
        // one.
        EXPECT_FALSE(r->generate(r->getBlocks()[0], set, 0xFFFFFFFFu, false));
        EXPECT_TRUE(set.mComplete);
        EXPECT_EQ(set.mInstanceNum, 0u);
        EXPECT_EQ(set.mpBuffer, nullptr);
        EXPECT_EQ(set.mAttempts, g.candidates);
    }
    // The density is set directly on the resource, past the loader, which refuses 1e30 and
    // negative values. The generator has to cope by itself: it completes the set on the first call
    // with no attempts made.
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
        // With no slots in any channel the generator returns true but does not start. Repeating
        // the call shows that this state lasts, so a loop that waits for mComplete on such a block
        // would not end without a cap.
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
        // Moving the block's upper x bound makes the generator drop candidates beyond it, while
        // the triangles and the number of candidates stay as they were.
        b.mMax[0] = 10.0f;
        rGrass2::InstanceSet set;
        // With a budget of one, each call uses up one candidate whether it is kept or dropped, so
        // the calls must equal the candidates. The tenfold cap leaves room to see a wrong count
        // instead of cutting it off at the expected one.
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
    // The first case pushes the max 50 units out in x, and the build has to pull it back to the
    // cover. The second lowers the max in y by 10.5, and the build must leave it there and not
    // raise it to the cover.
    for (const Case& c : {Case{{50.0f, 0.0f, 0.0f}, true}, Case{{0.0f, -10.5f, 0.0f}, false}}) {
        Gr2Res r = grassOf(g);
        r->mBaked = false;
        rGrass2::Block& b = r->getBlocks()[0];
        for (int k = 0; k < 3; ++k) b.mMax[k] += c.grow[k];
        // Taken after the change and before the build, so the second case compares with the
        // altered bounds and not the golden ones.
        const float before[3] = {b.mMax[0], b.mMax[1], b.mMax[2]};
        r->build();
        ASSERT_NE(b.mpSet, nullptr);
        EXPECT_TRUE(b.mpSet->mComplete);
        EXPECT_EQ(b.mpSet->mCells[24].mRange[0][0], g.cells[24].range[0][0]);   // the block's ranges
        if (c.shrinks) {
            EXPECT_FLOAT_EQ(b.mMax[0], g.cells[24].mx[0]);
            EXPECT_FLOAT_EQ(b.mMax[1], g.cells[24].mx[1]);
        } else {
            // Compared exactly, because an untouched value has no rounding to allow for.
            for (int k = 0; k < 3; ++k) EXPECT_EQ(b.mMax[k], before[k]) << k;
        }
    }
    Gr2Res online = grassOf(g);
    // In online mode the build leaves the block without a set, so code that reads mpSet must
    // expect null even after build().
    online->mOnlineMode = true;
    online->build();
    EXPECT_EQ(online->getBlocks()[0].mpSet, nullptr);
}

// ---- the file ----

content::gr2::File fileOf(const GoldenBlock& g) {
    // Carries the same values as grassOf, so blades made from a loaded file can be held against
    // the same golden bytes as blades made directly.
    content::gr2::File f;
    f.density = g.density, f.minThreshold = g.minT, f.maxThreshold = g.maxT, f.minScale = g.minS, f.maxScale = g.maxS;
    f.axisBlend = g.axisBlend, f.axisOffset = g.axisOffset, f.channelMask = g.mask;
    // The file has a single block, so its overall box equals the block's box.
    std::memcpy(f.aabbMin, g.bmin, sizeof f.aabbMin);
    std::memcpy(f.aabbMax, g.bmax, sizeof f.aabbMax);
    content::gr2::Block b;
    std::memcpy(b.min, g.bmin, sizeof b.min);
    std::memcpy(b.max, g.bmax, sizeof b.max);
    std::memcpy(b.channelTotal, g.totals, sizeof b.channelTotal);
    for (uint32_t c = 0; c < 25; ++c) {
        std::memcpy(b.cells[c].min, g.cells[c].mn, sizeof b.cells[c].min);
        std::memcpy(b.cells[c].max, g.cells[c].mx, sizeof b.cells[c].max);
        std::memcpy(b.cells[c].range, g.cells[c].range, sizeof b.cells[c].range);
    }
    for (uint32_t i = 0; i < g.triangleNum; ++i) {
        const GoldenTriangle& t = kGoldenTriangles[g.firstTriangle + i];
        content::gr2::Triangle o;
        o.cumulativeArea = t.cumulative, o.brightnessMap = t.brightnessMap, o.heightMap = t.heightMap;
        for (int k = 0; k < 3; ++k) {
            std::memcpy(o.v[k].pos, t.v[k].pos, sizeof o.v[k].pos);
            std::memcpy(o.v[k].weight, t.v[k].w, 3);
            o.v[k].density = t.v[k].density, o.v[k].brightness = t.v[k].bright, o.v[k].height = t.v[k].height;
            o.v[k].u = t.v[k].u, o.v[k].v = t.v[k].v;
        }
        b.triangles.push_back(o);
        // Overwritten for each triangle, so the last running sum remains as the total, just as in
        // grassOf.
        b.totalArea = t.cumulative;
    }
    f.blocks.push_back(b);
    return f;
}

// The resource is returned even when the load fails, and *ok tells the two apart. The const_cast
// is there because the stream takes a mutable pointer; it is opened for reading only.
Gr2Res gr2Load(const std::vector<uint8_t>& bytes, bool* ok) {
    Gr2Res r(new rGrass2, [](rGrass2* p) { p->release(); });
    KxMemoryStream in(const_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size()), KxMemoryStream::FLAG_READ);
    *ok = r->load(&in);
    return r;
}

// The stream's position after writing is the length of the file, and the bytes are copied out
// before the stream goes out of scope. EXPECT is used because gtest's ASSERT macros cannot be used
// in a function that returns a value.
std::vector<uint8_t> gr2Written(rGrass2& r, uint32_t target) {
    KxMemoryStream out;
    EXPECT_TRUE(r.write(&out, target));
    const auto* p = static_cast<const uint8_t*>(out.getBuffer());
    return std::vector<uint8_t>(p, p + out.tell());
}

// Written unbaked, loaded and built, each block holds the script's blades;
// written again it gives the same bytes; baked it loads the same blades
// without triangles; for the swapped target the header is byte-swapped and
// no blade bytes follow.
TEST_F(Grass2Blades, TheFileLoadsBuildsAndWritesBakedAndUnbaked) {
    for (const GoldenBlock& g : kGoldenBlocks) {
        const std::vector<uint8_t> golden(kGoldenBlades + g.firstBlade,
                                          kGoldenBlades + g.firstBlade + size_t(g.bladeNum) * 64);
        const std::vector<uint8_t> bytes = content::gr2::write(fileOf(g));
        bool ok = false;
        Gr2Res r = gr2Load(bytes, &ok);
        ASSERT_TRUE(ok) << g.name;
        ASSERT_EQ(r->getBlockNum(), 1u);
        rGrass2::Block& b = r->getBlocks()[0];
        ASSERT_NE(b.mpSet, nullptr);
        // No generate() or build() is called here: loading an unbaked file has already made the
        // blades.
        EXPECT_EQ(bytesOf(*b.mpSet), golden) << g.name;
        // The same bytes but for the block's random state, which the build left where it stopped.
        std::vector<uint8_t> written = gr2Written(*r, 0);
        ASSERT_EQ(written.size(), bytes.size()) << g.name;
        // Bytes 80 to 95 hold the random state. They must differ, which shows that the build drew
        // from it; the original 16 bytes are then put back so that the rest of the file can be
        // compared in one go.
        EXPECT_NE(std::vector<uint8_t>(written.begin() + 80, written.begin() + 96),
                  std::vector<uint8_t>(bytes.begin() + 80, bytes.begin() + 96));
        std::copy(bytes.begin() + 80, bytes.begin() + 96, written.begin() + 80);
        EXPECT_EQ(written, bytes) << g.name;
        // The flag alone switches what write() puts out: blades in place of triangles.
        r->mBaked = true;
        const std::vector<uint8_t> baked = gr2Written(*r, 0);
        Gr2Res again = gr2Load(baked, &ok);
        ASSERT_TRUE(ok) << g.name;
        EXPECT_TRUE(again->mBaked);
        // With no triangles loaded there is nothing to generate from, so the matching blades below
        // must come from the file.
        EXPECT_EQ(again->getBlocks()[0].mTriangleNum, 0u);
        ASSERT_NE(again->getBlocks()[0].mpSet, nullptr);
        EXPECT_EQ(bytesOf(*again->getBlocks()[0].mpSet), golden) << g.name;
        // No random state has to be patched this time: loading a baked file and writing it again
        // changes no byte.
        EXPECT_EQ(gr2Written(*again, 0), baked) << g.name;
        const std::vector<uint8_t> swapped = gr2Written(*again, 0x2000);
        ASSERT_GE(swapped.size(), 4u);
        EXPECT_EQ(std::vector<uint8_t>(swapped.begin(), swapped.begin() + 4), (std::vector<uint8_t>{0x53, 0x52, 0x47, 0x50}));
        // The swapped file is shorter by exactly the blade bytes, so 10 blades would make it 640
        // bytes smaller.
        EXPECT_EQ(swapped.size(), baked.size() - golden.size()) << g.name;
        content::gr2::File f = fileOf(g);
        f.baked = true;
        // The blade count stays in the file although the blades are left out, so the writer's
        // version needs it set too.
        f.blocks[0].set.instanceNum = g.bladeNum;
        EXPECT_EQ(swapped.size(), content::gr2::write(f, true).size());
    }
}

// Online, nothing is generated at load; a block without blades is not written.
TEST_F(Grass2Blades, OnlineFilesLoadWithoutBladesAndEmptyBlocksAreNotWritten) {
    content::gr2::File f = fileOf(kGoldenBlocks[0]);
    f.onlineMode = true;
    // Passing an element of the vector to its own push_back is allowed; the standard library has
    // to handle it even when the storage moves.
    f.blocks.push_back(f.blocks[0]);
    // Totals and cell ranges are cleared together, so that the second block is consistent and
    // loads; it is dropped only when the resource is written, which turns two blocks into one.
    std::memset(f.blocks[1].channelTotal, 0, sizeof f.blocks[1].channelTotal);
    for (content::gr2::Cell& c : f.blocks[1].cells) std::memset(c.range, 0, sizeof c.range);
    bool ok = false;
    Gr2Res r = gr2Load(content::gr2::write(f), &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(r->getBlockNum(), 2u);
    EXPECT_EQ(r->getBlocks()[0].mpSet, nullptr);
    EXPECT_EQ(r->getBlocks()[1].mpSet, nullptr);
    Gr2Res again = gr2Load(gr2Written(*r, 0), &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(again->getBlockNum(), 1u);
    // A resource without blocks refuses to write and leaves the stream empty, not with a lone
    // header.
    Gr2Res none(new rGrass2, [](rGrass2* p) { p->release(); });
    KxMemoryStream out;
    EXPECT_FALSE(none->write(&out, 0));
    EXPECT_EQ(out.tell(), 0u);
}

// The writer's painted patch: blades grow in its painted disc and nowhere
// else, and fill each block's cell ranges exactly.
TEST_F(Grass2Blades, ThePaintedPatchGrowsOnlyWhereTheDensityIsPainted) {
    const content::gr2::PatchPlan plan;
    bool ok = false;
    Gr2Res r = gr2Load(content::gr2::write(content::gr2::paintedPatch(plan)), &ok);
    ASSERT_TRUE(ok);
    ASSERT_EQ(r->getBlockNum(), plan.blocks * plan.blocks);
    // The side of one quad of the patch: a size of 100 with 2 blocks of 5 quads a side would give
    // 100 / 10 = 10.
    const float step = plan.size / float(plan.blocks * plan.quads);
    uint32_t inside = 0, total = 0;
    float farthest = 0.0f;
    for (uint32_t i = 0; i < r->getBlockNum(); ++i) {
        rGrass2::Block& b = r->getBlocks()[i];
        ASSERT_NE(b.mpSet, nullptr);
        rGrass2::InstanceSet& set = *b.mpSet;
        // Equality means that no slot laid out by the writer was left unfilled.
        EXPECT_EQ(set.mInstanceNum, b.slots()) << i;
        const std::vector<uint8_t> blades = bytesOf(set);
        for (uint32_t c = 0; c < 25; ++c)
            for (uint32_t ch = 0; ch < 3; ++ch)
                for (uint32_t k = 0; k < set.mCells[c].mRange[ch][1]; ++k) {
                    // A range starts at a slot and not at a byte, so the blade's place in the
                    // buffer is the slot times 64.
                    const uint8_t* v = &blades[size_t(set.mCells[c].mRange[ch][0] + k) * 64];
                    const rGrass2::Cell& cell = set.mCells[c];
                    // Positions are stored as bytes relative to the cell's box, 0 at its min and
                    // 255 at its max. In a cell from 10 to 20 the byte 51 gives 10 + 10 * 51 / 255
                    // = 12. The bounds must be those of the cell whose range the blade was found
                    // through.
                    const float x = cell.mMin[0] + (cell.mMax[0] - cell.mMin[0]) * float(v[0]) / 255.0f;
                    const float z = cell.mMin[2] + (cell.mMax[2] - cell.mMin[2]) * float(v[2]) / 255.0f;
                    const float d = std::sqrt(x * x + z * z);
                    farthest = std::fmax(farthest, d);
                    // The comparison adds 0 or 1. The margin of 1.5 quads is a little more than a
                    // quad's diagonal of about 1.41, so triangles that straddle the rim are not
                    // counted as inside.
                    inside += d < plan.discRadius - 1.5f * step;
                    ++total;
                }
    }
    // Guards against passing with few or no blades, since the distance check below would hold for
    // an empty patch.
    EXPECT_GT(inside, 500u);
    // A triangle with a painted corner may hold blades up to its far corner.
    EXPECT_LE(farthest, plan.discRadius + 1.5f * step);
    EXPECT_GT(total, inside);
}

// The page shows the settings and the three setting slots.
TEST_F(Grass2Blades, ThePageListsTheSettingsAndItsThreeSettingSlots) {
    Gr2Res r(new rGrass2, [](rGrass2* p) { p->release(); });
    KxPropertyList list;
    r->createPropertyList(&list);
    for (const char* name : {"mOnlineMode", "mChannelMask", "mDensity", "mClusterSize", "mAxisBlend", "mAxisOffset",
                             "mMinThreshold", "mMaxThreshold", "mMinScale", "mMaxScale", "mpSetting", "mAABB"})
        EXPECT_NE(list.findByName(name), nullptr) << name;
    EXPECT_EQ(list.findByName("mBaked"), nullptr);   // the file's, not the page's
}

// Files the loader refuses, leaving the resource as it was.
TEST_F(Grass2Blades, FilesOutsideTheLimitsAreRefused) {
    const content::gr2::File good = fileOf(kGoldenBlocks[0]);
    const std::vector<uint8_t> bytes = content::gr2::write(good);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<Case> cases;
    // Edits a copy of the good file before it is written, so the layout stays well formed and only
    // the value is bad. The cases above and below that patch bytes break the written file itself.
    auto edited = [&](const char* name, auto edit) {
        content::gr2::File f = good;
        edit(f);
        cases.push_back({name, content::gr2::write(f)});
    };
    std::vector<uint8_t> b = bytes;
    b[0] ^= 1;
    cases.push_back({"magic", b});
    b = bytes;
    b[4] = 8;
    cases.push_back({"version", b});
    b = bytes;
    b[7] = 4;
    cases.push_back({"format", b});
    // The cut at 90 falls within the random state at bytes 80 to 95, and the last one loses a
    // single byte.
    for (size_t cut : {size_t(10), size_t(90), bytes.size() / 2, bytes.size() - 1})
        cases.push_back({"ends early", std::vector<uint8_t>(bytes.begin(), bytes.begin() + long(cut))});
    b = bytes;
    b[78] = 0x10;   // block count
    cases.push_back({"block count", b});
    edited("slot range", [](content::gr2::File& f) { f.blocks[0].cells[24].range[2][1] += 1000; });
    edited("triangle count", [](content::gr2::File& f) { f.blocks[0].triangles.resize(1); f.blocks[0].triangles.push_back({}); });
    // The running areas must not fall from one triangle to the next.
    edited("areas descend", [](content::gr2::File& f) { f.blocks[0].triangles[1].cumulativeArea = 1.0; });
    // NaN needs a case of its own, because every ordered comparison with it is false and a check
    // for descending values would let it through.
    edited("areas not finite", [](content::gr2::File& f) { f.blocks[0].triangles[1].cumulativeArea = NAN; });
    edited("too many candidates", [](content::gr2::File& f) { f.density = 1e30f; });
    edited("negative candidates", [](content::gr2::File& f) { f.density = -1.0f; });
    edited("candidates not finite", [](content::gr2::File& f) { f.density = NAN; });
    edited("baked blades past the file", [](content::gr2::File& f) {
        f.baked = true;
        // Claims 10 blades, or 640 bytes, without supplying any.
        f.blocks[0].set.instanceNum = 10;
    });
    bool ok = false;
    // One loaded resource serves all the cases, so each refused load must leave its block, density
    // and blades in place for the next.
    Gr2Res r = gr2Load(bytes, &ok);
    ASSERT_TRUE(ok);
    for (const Case& c : cases) {
        KxMemoryStream in(const_cast<uint8_t*>(c.bytes.data()), uint32_t(c.bytes.size()), KxMemoryStream::FLAG_READ);
        EXPECT_FALSE(r->load(&in)) << c.name;
        ASSERT_EQ(r->getBlockNum(), 1u) << c.name;
        // Would catch a loader that stores header values before it has checked them, as in the
        // cases that change the density.
        EXPECT_FLOAT_EQ(r->mDensity, good.density) << c.name;
        EXPECT_NE(r->getBlocks()[0].mpSet, nullptr) << c.name;
    }
}

// Mutated files load or fail cleanly; what loads writes and loads again.
TEST_F(Grass2Blades, MutatedFilesLoadOrFailCleanly) {
    content::gr2::File unbaked = fileOf(kGoldenBlocks[0]);
    // Gives the mutations a path string to damage as well as numbers.
    unbaked.settings[1] = "sample\\grass2\\settings";
    bool ok = false;
    Gr2Res built = gr2Load(content::gr2::write(unbaked), &ok);
    ASSERT_TRUE(ok);
    built->mBaked = true;
    const std::vector<uint8_t> bases[2] = {content::gr2::write(unbaked), gr2Written(*built, 0)};
    // The seed is fixed and the generator's sequence is set by the standard, so a failing mutation
    // comes back on the next run.
    std::mt19937 rng(0x67723232u);
    int loaded = 0;
    for (int m = 0; m < 2000; ++m) {
        // Alternates between the unbaked and the baked file, 1000 mutations each.
        std::vector<uint8_t> b = bases[m & 1];
        const int edits = 1 + int(rng() % 4);
        // A truncation can empty the vector, and the modulo below would then divide by zero.
        for (int e = 0; e < edits && !b.empty(); ++e) {
            const size_t at = rng() % b.size();
            switch (rng() % 5) {
            case 0: b[at] = uint8_t(rng()); break;
            case 1: b[at] ^= uint8_t(1u << (rng() % 8)); break;
            case 2: b.resize(at); break;
            case 3: b.insert(b.begin() + long(at), uint8_t(rng())); break;
            // Rounds down to the start of a four-byte word, so 7 becomes 4. The result is not
            // above `at` and stays in range.
            default: b[at & ~size_t(3)] = 0xFF; break;
            }
        }
        Gr2Res r = gr2Load(b, &ok);
        if (!ok) continue;
        ++loaded;
        for (uint32_t i = 0; i < r->getBlockNum(); ++i)
            if (rGrass2::InstanceSet* set = r->getBlocks()[i].mpSet) {
                // However the counts were damaged, a file that loads must not hold more blades
                // than its block has slots.
                EXPECT_LE(set->mInstanceNum, r->getBlocks()[i].slots());
            }
        // Nothing can be written without blocks, so there is no second load to check.
        if (r->getBlockNum() == 0) continue;
        KxMemoryStream out;
        if (!r->write(&out, 0)) continue;
        const auto* p = static_cast<const uint8_t*>(out.getBuffer());
        Gr2Res again = gr2Load(std::vector<uint8_t>(p, p + out.tell()), &ok);
        EXPECT_TRUE(ok);
    }
    // Makes sure enough mutated files get past the loader for the checks after it to mean
    // something.
    EXPECT_GT(loaded, 50);
}

} // namespace
