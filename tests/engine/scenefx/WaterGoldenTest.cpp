// The water unit against golden_water.py (world matrix and box, the grid's
// bytes, wave phases over moves and origin shifts, the constant blocks, the
// mirrored camera, the blur weights and the effect track start), and its
// setters, presets and targets as tables.
#include "content/EffectResourceWriters.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxPropertyNode.h"
#include "engine/core/KxStream.h"
#include "engine/effect/resource/rEffectAnim.h"
#include "engine/model/rModel.h"
#include "engine/render/cDraw.h"
#include "engine/render/nDrawTexture.h"
#include "engine/scenefx/EffectAnimTrack.h"
#include "engine/scenefx/uWater.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {
#include "tests/engine/scenefx/water_golden.inc"

// The tolerance is absolute for wanted values up to 1 in size and relative above that: with the
// default rel, a want of 0.01 allows 0.00002 and a want of 1000 allows 0.02. The row in the
// message tells which table entry failed.
void closeTo(float got, float want, const char* what, size_t row, float rel = 2e-5f) {
    // A NaN in the table has to be met by a NaN. It is handled apart because EXPECT_NEAR fails for
    // NaN on either side, which also catches a NaN result where the table holds a number.
    if (std::isnan(want)) {
        EXPECT_TRUE(std::isnan(got)) << what << " row " << row;
        return;
    }
    EXPECT_NEAR(got, want, rel * std::max(1.0f, std::fabs(want))) << what << " row " << row;
}

// FNV-1a over bytes: xor first, then multiply, with the product wrapping at 64 bits. The order
// matters, since swapping the two steps gives other hashes than those in the table. An empty range
// returns the start value.
uint64_t fnv64(const uint8_t* p, size_t n) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001B3ull;
    return h;
}

// Reads three floats and sets w to 0, while v4 below needs four floats behind its pointer.
vector3 v3(const float* a) { return {a[0], a[1], a[2], 0.0f}; }
vector4 v4(const float* a) { return {a[0], a[1], a[2], a[3]}; }

TEST(WaterGolden, WorldMatrixAndBoxFollowTheScript) {
    for (size_t i = 0; i < std::size(kWaterWorld); ++i) {
        const WaterWorldCase& c = kWaterWorld[i];
        uWater w;
        w.mPos = v3(c.pos), w.mAngle = v3(c.angle), w.mScale = v3(c.scale), w.mWaveHeight = v4(c.waves);
        w.mAutoFog = false;
        // No time passes in this move, so the case checks the matrix and the box for the members
        // set above.
        w.mDeltaTime = 0.0f;
        rModel* model = nullptr;
        if (c.model) {
            model = new rModel;
            model->mBoxMin = v3(c.lo), model->mBoxMax = v3(c.hi);
            w.setModel(model);
        }
        w.move();
        // The matrix is read as 16 floats in a row from m[0][0], so the table lists m[0][0],
        // m[0][1] and so on, row by row.
        for (int k = 0; k < 16; ++k) closeTo((&w.mWorldMatrix.m[0][0])[k], c.world[k], "world", i);
        // x, y and z are read through one pointer, which relies on their lying next to each other
        // in vector3.
        const float* mn = &w.mBoundsMin.x;
        const float* mx = &w.mBoundsMax.x;
        for (int k = 0; k < 3; ++k) {
            // The box is held to 1e-4, five times the default tolerance.
            closeTo(mn[k], c.min[k], "min", i, 1e-4f);
            closeTo(mx[k], c.max[k], "max", i, 1e-4f);
        }
        EXPECT_EQ(w.mBoundsMin.w, 0.0f);
        EXPECT_EQ(w.mBoundsMax.w, 0.0f);
        // Gives back the test's own reference while w still lives, as w is destroyed at the end of
        // the loop body, after this release.
        if (model) model->release();
    }
}

TEST(WaterGolden, GridBytesFollowTheScript) {
    for (const WaterGridCase& c : kWaterGrid) {
        SCOPED_TRACE(testing::Message() << c.x << " x " << c.z);
        // The counts must be right before the fill: fillGrid gets bare pointers and no lengths,
        // and the vectors are sized from the table. A wrong count therefore stops the test here
        // instead of letting the fill write past them.
        ASSERT_EQ(uWater::gridVertexCount(c.x, c.z), c.vertices);
        ASSERT_EQ(uWater::gridIndexCount(c.x, c.z), c.indices);
        // A vertex takes 16 bytes and an index two. A side has its division plus two vertices, so
        // 0 x 0 gives 2 x 2 vertices in 64 bytes and 1 x 2 gives 3 x 4 in 192.
        std::vector<uint8_t> v(16 * c.vertices);
        std::vector<uint16_t> x(c.indices);
        uWater::fillGrid(c.x, c.z, v.data(), x.data());
        // The hashes cover the grid's whole buffers, so large grids need no byte arrays in the
        // table. A mismatch tells that some byte differs but not which.
        EXPECT_EQ(fnv64(v.data(), v.size()), c.vertexHash);
        EXPECT_EQ(fnv64(reinterpret_cast<const uint8_t*>(x.data()), 2 * x.size()), c.indexHash);
        // The two small grids are also compared byte by byte with stored arrays, which can be read
        // by hand when a hash fails.
        if (c.x == 0 && c.z == 0) {
            EXPECT_EQ(0, std::memcmp(v.data(), kWaterGridVertices_0_0, sizeof kWaterGridVertices_0_0));
            EXPECT_EQ(0, std::memcmp(x.data(), kWaterGridIndices_0_0, sizeof kWaterGridIndices_0_0));
        }
        if (c.x == 1 && c.z == 2) {
            EXPECT_EQ(0, std::memcmp(v.data(), kWaterGridVertices_1_2, sizeof kWaterGridVertices_1_2));
            EXPECT_EQ(0, std::memcmp(x.data(), kWaterGridIndices_1_2, sizeof kWaterGridIndices_1_2));
        }
    }
}

// A grid past 65,536 vertices cannot be indexed in 16 bits: the division is
// refused and the grid kept.
TEST(WaterGolden, DivisionsPastSixteenBitIndicesAreRefused) {
    // The calls build on each other, as a division is judged together with the one already set for
    // the other axis.
    uWater w;
    EXPECT_TRUE(w.setMeshDivX(254));
    EXPECT_TRUE(w.setMeshDivZ(254));   // 256 x 256: the largest
    // 257 x 256 is 65,792 vertices, past the limit of 65,536.
    EXPECT_FALSE(w.setMeshDivX(255));
    // Values near the top of 32 bits test the sum: 0xFFFFFFFF plus 2 wraps to 1 and 0xFFFFFFFE
    // plus 2 to 0, so a product made from wrapped sums would look small enough.
    EXPECT_FALSE(w.setMeshDivZ(0xFFFFFFFFu));
    EXPECT_FALSE(w.setMeshDivX(0xFFFFFFFEu));
    EXPECT_EQ(w.getMeshDivX(), 254u);
    EXPECT_EQ(w.getMeshDivZ(), 254u);
    // The refusals above must leave the earlier grid's buffers in place as well as its divisions.
    EXPECT_NE(w.mpGridVertexBuffer, nullptr);
    EXPECT_NE(w.mpGridIndexBuffer, nullptr);
    // X has to go down first: with X still at 254, a Z of 32766 would ask for 256 x 32768 vertices
    // and be refused.
    EXPECT_TRUE(w.setMeshDivX(0));
    EXPECT_TRUE(w.setMeshDivZ(32766));   // 2 x 32768
    // 2 x 32769 is 65,538, two vertices too many.
    EXPECT_FALSE(w.setMeshDivZ(32767));
    KxPropertyList list;
    w.createPropertyList(&list);
    KxPropertyNode* divx = list.findByName("mMeshDivX");
    ASSERT_NE(divx, nullptr);
    // Setting through the property meets the same limit as the setter: 3 x 32768 is 98,304. The
    // refusal shows in the value read back, still the 0 set before.
    divx->setU32(1);   // 3 x 32768 would pass: kept
    EXPECT_EQ(divx->getU32(), 0u);
}

TEST(WaterGolden, PhasesOverMovesAndOriginShiftsFollowTheScript) {
    // One unit runs through the whole table, so a row's phases build on the rows before it. The
    // rows can't be reordered, and one wrong step may make later rows fail too.
    uWater w;
    w.mAutoFog = false;
    w.mWaveDir = v4(kWaterPhaseDirs), w.mWaveSpeed = v4(kWaterPhaseSpeeds), w.mWaveScale = v4(kWaterPhaseScales);
    for (size_t i = 0; i < std::size(kWaterPhases); ++i) {
        const WaterPhaseStep& s = kWaterPhases[i];
        // A row is either an origin shift or a timed move. A shift row neither changes the elapsed
        // time nor calls move().
        if (s.shift) {
            const vector3 o = v3(s.o);
            // The offset travels as an address cast to an integer, so the vector must live until
            // notify returns.
            w.notify(reinterpret_cast<uintptr_t>(&o), 0);
        } else {
            w.mDeltaTime = s.dt;
            w.move();
        }
        const float* p = &w.mWavePhase.x;
        // The phases are held to 1e-4, wider than the default, since rounding errors add up over
        // the steps.
        for (int k = 0; k < 4; ++k) closeTo(p[k], s.phase[k], "phase", i, 1e-4f);
    }
    // An origin shift of 100 along a wave of direction 0 and scale 1000 adds 0.628.
    uWater one;
    // The worked shift is 2 pi x 100 / 1000 = 0.628. The four waves are set alike, and the first
    // one is checked.
    one.mWaveDir = {0, 0, 0, 0}, one.mWaveScale = {1000, 1000, 1000, 1000};
    const vector3 o = {100.0f, 0.0f, 0.0f, 0.0f};
    one.notify(reinterpret_cast<uintptr_t>(&o), 0);
    EXPECT_NEAR(one.mWavePhase.x, 0.628f, 1e-3f);
    // The same notification moves the water itself by the offset, not just its phases.
    EXPECT_FLOAT_EQ(one.mPos.x, 100.0f);
}

TEST(WaterGolden, WaveBlockFollowsTheScript) {
    for (size_t i = 0; i < std::size(kWaterWaves); ++i) {
        const WaterWaveCase& c = kWaterWaves[i];
        uWater w;
        w.mWaveDir = v4(c.dir), w.mWaveHeight = v4(c.height), w.mWavePhase = v4(c.phase), w.mWaveScale = v4(c.scale);
        w.mScale = v3(c.mscale);
        // A refused division would leave the old one in place and the block would be compared for
        // the wrong grid, so the case stops here if a setter fails.
        ASSERT_TRUE(w.setMeshDivX(c.divx));
        ASSERT_TRUE(w.setMeshDivZ(c.divz));
        // The model stays empty. The table's flag asks for a model to be set, without any box or
        // buffers in it.
        rModel* model = c.model ? new rModel : nullptr;
        if (model) w.setModel(model);
        float b[30];
        w.waveBlock(b);
        // The row in a failure message is the case times 100 plus the place in the block: 203 is
        // value 3 of case 2.
        for (int k = 0; k < 30; ++k) closeTo(b[k], c.block[k], "653", i * 100 + size_t(k));
        if (model) model->release();
    }
}

TEST(WaterGolden, DetailFogBubbleAndCausticsBlocksFollowTheScript) {
    for (size_t i = 0; i < std::size(kWaterDetail); ++i) {
        const WaterDetailCase& c = kWaterDetail[i];
        uWater w;
        w.mDetailOffset = {c.off[0], c.off[1]}, w.mDetailHeight = c.height, w.mDetailScale = c.scale;
        w.mDetailOffset2 = {c.off2[0], c.off2[1]}, w.mDetailHeight2 = c.height2, w.mDetailScale2 = c.scale2;
        float b[8];
        w.detailBlock(b);
        for (int k = 0; k < 8; ++k) closeTo(b[k], c.block[k], "655", i * 100 + size_t(k));
    }
    for (size_t i = 0; i < std::size(kWaterBubble); ++i) {
        const WaterBubbleCase& c = kWaterBubble[i];
        uWater w;
        w.mBubbleScale = {c.scale[0], c.scale[1]}, w.mBubblePhase = {c.phase[0], c.phase[1]};
        w.mBubbleStart = c.start, w.mBubbleEnd = c.end;
        float b[6];
        w.bubbleBlock(b);
        for (int k = 0; k < 6; ++k) closeTo(b[k], c.block[k], "658", i * 100 + size_t(k));
    }
    for (size_t i = 0; i < std::size(kWaterFog); ++i) {
        const WaterFogCase& c = kWaterFog[i];
        // The same colour and range go once to the air side and once to the water side, and both
        // must give the same block. The unit is new each time, so a block built from the other
        // side's members would show their defaults.
        for (int water = 0; water < 2; ++water) {
            uWater w;
            const color col = {c.rgba[0], c.rgba[1], c.rgba[2], c.rgba[3]};
            if (water) w.mWaterFogColor = col, w.mWaterFogStart = c.start, w.mWaterFogEnd = c.end;
            else w.mAirFogColor = col, w.mAirFogStart = c.start, w.mAirFogEnd = c.end;
            float b[6];
            w.fogBlock(water != 0, b);
            for (int k = 0; k < 6; ++k) closeTo(b[k], c.block[k], "656", i * 100 + size_t(k));
        }
    }
    for (size_t i = 0; i < std::size(kWaterCaustics); ++i) {
        const WaterCausticsCase& c = kWaterCaustics[i];
        for (uint32_t side = 0; side < 2; ++side) {
            uWater w;
            // The box is written directly, without a move, and is the same for all rows: 8 x 4 x 4
            // around (3, -2, 8). The table has no box of its own, so a change here must be matched
            // in the script.
            w.mBoundsMin = {-1.0f, -4.0f, 6.0f, 0.0f}, w.mBoundsMax = {7.0f, 0.0f, 10.0f, 0.0f};
            uWater::Caustics& s = side ? w.mBelowCaustics : w.mAboveCaustics;
            s.mColor = v4(c.colour), s.mDir = v3(c.dir), s.mRange = c.range, s.mScale = c.scale;
            s.mIncStart = c.incStart, s.mIncEnd = c.incEnd, s.mDecStart = c.decStart, s.mDecEnd = c.decEnd;
            float b[30] = {};
            // Everything but the switch is already set at this point, so the false result comes
            // from mEnable alone.
            EXPECT_FALSE(w.causticsBlock(side, b));   // off
            s.mEnable = true;
            ASSERT_TRUE(w.causticsBlock(side, b));
            // Places 9, 10, 11, 19, 23 and 27 are left out of the comparison.
            for (int k : {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 13, 14, 15, 16, 17, 18, 20, 21, 22, 24, 25, 26, 28, 29})
                closeTo(b[k], c.block[k], "657", i * 100 + size_t(k));
        }
    }
}

TEST(WaterGolden, MirroredCameraAndBlurWeightsFollowTheScript) {
    for (size_t i = 0; i < std::size(kWaterMirror); ++i) {
        const WaterMirrorCase& c = kWaterMirror[i];
        matrix44 iv;
        std::memcpy(iv.m, c.invView, 64);
        // mirroredView takes the inverse view, which places the camera in the world, and the
        // height of the mirror plane. It returns a view matrix ready for use, not another inverse.
        const matrix44 v = waterfx::mirroredView(iv, c.h);
        for (int k = 0; k < 16; ++k) closeTo((&v.m[0][0])[k], c.view[k], "view", i * 100 + size_t(k), 1e-5f);
    }
    // Height 10 takes a camera at 25 to -5: the mirrored view sends (x, -5, z) to its origin.
    const WaterMirrorCase& first = kWaterMirror[0];
    // The mirrored height is 2 x 10 - 25 = -5. The point tested has x and z of 0, so the table's
    // first row must keep its camera at (0, 25, 0).
    matrix44 iv;
    std::memcpy(iv.m, first.invView, 64);
    const vector3 eye = transformPoint({0.0f, -5.0f, 0.0f, 0.0f}, waterfx::mirroredView(iv, 10.0f));
    EXPECT_NEAR(eye.x, 0.0f, 1e-5f);
    EXPECT_NEAR(eye.y, 0.0f, 1e-5f);
    EXPECT_NEAR(eye.z, 0.0f, 1e-5f);
    for (size_t i = 0; i < std::size(kWaterBlur); ++i) {
        float w[5];
        waterfx::blurWeights(kWaterBlur[i].s, w);
        // Five weights to a case, so the row here is the case times 10 plus the weight's place.
        for (int k = 0; k < 5; ++k) closeTo(w[k], kWaterBlur[i].w[k], "weight", i * 10 + size_t(k));
    }
}

TEST(WaterGolden, EffectTrackStartFollowsTheScript) {
    // One animation per cell count: 0 (a pattern without cells), 1, 4 and 8.
    content::EanWriter writer;
    // A pattern's number is its place in this list, so 0, 1, 4 and 8 cells become patterns 0, 1, 2
    // and 3. The lookup further down depends on this order.
    for (uint16_t cells : {0, 1, 4, 8}) {
        std::vector<content::EanWriter::Cell> list;
        // The cells are 8 x 8 and lie side by side: the fourth one starts at x = 24.
        for (uint16_t k = 0; k < cells; ++k) list.push_back({int16_t(8 * k), 0, 8, 8});
        writer.addPattern(list);
    }
    std::vector<uint8_t> bytes = writer.build();
    rEffectAnim anim;
    KxMemoryStream stream(bytes.data(), uint32_t(bytes.size()), KxMemoryStream::FLAG_READ);
    ASSERT_TRUE(anim.load(&stream));
    for (size_t i = 0; i < std::size(kWaterTrack); ++i) {
        const WaterTrackCase& c = kWaterTrack[i];
        // Turns the row's cell count into the pattern number from the order above. A count other
        // than 0, 1 or 4 falls through to pattern 3, so a new count in the table needs its own
        // pattern and branch.
        const uint16_t pattern = c.cells == 0 ? 0 : c.cells == 1 ? 1 : c.cells == 4 ? 2 : 3;
        cFrameCounter t;
        // The start frame 1.5 and the flags 0x9 must come through unchanged. The frame count comes
        // from the pattern, and the step is compared with the table for the row's value.
        initEffectAnimTrack(&t, &anim, pattern, 1.5f, 0x9, c.value);
        EXPECT_EQ(t.mFrameCount, c.count) << i;
        // The last frame is a 16-bit index, one below the count: 3 for a count of 4.
        EXPECT_EQ(t.mLastFrame, uint16_t(c.count - 1)) << i;
        EXPECT_EQ(t.mUser, pattern) << i;
        EXPECT_EQ(t.mFlags, 0x9) << i;
        EXPECT_EQ(t.mFrame, 1.5f) << i;
        closeTo(t.mStep, c.step, "step", i, 1e-6f);
    }
    // A pattern outside the table counts one frame.
    cFrameCounter t;
    // Only patterns 0 to 3 exist. Number 200 falls back to one frame with a step of 0, even though
    // the value passed is 7.
    initEffectAnimTrack(&t, &anim, 200, 0.0f, 0, 7.0f);
    EXPECT_EQ(t.mFrameCount, 1u);
    EXPECT_EQ(t.mStep, 0.0f);
}

// ---- setters and targets ----

struct TargetsSeen {
    bool reflection, refraction, depth, waterDepth, filter;
    int32_t w, h;
};

TargetsSeen seen(const uWater& w) {
    // The size is taken from the reflection map if there is one, else from the refraction map.
    // With neither, it reads 0 x 0.
    const nDraw::Texture* t = w.mpReflectionMap ? w.mpReflectionMap : w.mpRefractionMap;
    return {w.mpReflectionMap != nullptr, w.mpRefractionMap != nullptr, w.mpDepthStencil != nullptr,
            w.mpWaterDepth != nullptr, w.mpFilterTempMap != nullptr, t ? int32_t(t->getWidth()) : 0,
            t ? int32_t(t->getHeight()) : 0};
}

TEST(WaterTargets, SwitchSequencesLeaveTheTargetsOfTheTable) {
    // Screen 1280 x 720 (no renderer in this test: the default size).
    uWater w;
    const nDraw::Texture* before = nullptr;
    struct Step {
        const char* what;
        int op;   // 0 reflection, 1 refraction, 2 resolution
        uint32_t value;
        TargetsSeen want;
    };
    // The steps run in order on one unit. The depth, water depth and filter targets are shared, so
    // they go when the second of the two switches goes off. Resolution 0, set while nothing is on,
    // makes no target but is remembered: the next switch on gives 1280 / 4 by 720 / 4, or 320 x
    // 180.
    const Step steps[] = {
        {"reflection on", 0, 1, {true, false, true, true, true, 640, 360}},
        {"refraction on", 1, 1, {true, true, true, true, true, 640, 360}},
        {"reflection off: shared kept", 0, 0, {false, true, true, true, true, 640, 360}},
        {"refraction off: shared go", 1, 0, {false, false, false, false, false, 0, 0}},
        {"resolution 0 with nothing on", 2, 0, {false, false, false, false, false, 0, 0}},
        {"refraction on at quarter", 1, 1, {false, true, true, true, true, 320, 180}},
        {"resolution 2", 2, 2, {false, true, true, true, true, 1280, 720}},
        {"resolution 7", 2, 7, {false, true, true, true, true, 1280, 720}},
        {"resolution 1", 2, 1, {false, true, true, true, true, 640, 360}},
    };
    for (const Step& s : steps) {
        if (s.op == 0) w.setDynamicReflection(s.value != 0);
        else if (s.op == 1) w.setDynamicRefraction(s.value != 0);
        else w.setResolution(s.value);
        const TargetsSeen g = seen(w);
        EXPECT_EQ(g.reflection, s.want.reflection) << s.what;
        EXPECT_EQ(g.refraction, s.want.refraction) << s.what;
        EXPECT_EQ(g.depth, s.want.depth) << s.what;
        EXPECT_EQ(g.waterDepth, s.want.waterDepth) << s.what;
        EXPECT_EQ(g.filter, s.want.filter) << s.what;
        EXPECT_EQ(g.w, s.want.w) << s.what;
        EXPECT_EQ(g.h, s.want.h) << s.what;
        // The depth target must follow the image size. It is null in the rows with both switches
        // off, hence the check.
        if (w.mpDepthStencil) {
            EXPECT_EQ(int32_t(w.mpDepthStencil->getWidth()), s.want.w) << s.what;
        }
    }
    // The same value again creates and releases nothing.
    before = w.mpRefractionMap;
    // Both values repeat what the table's last steps left: refraction on and resolution 1. An
    // unchanged pointer shows that the map was kept.
    w.setDynamicRefraction(true);
    w.setResolution(1);
    EXPECT_EQ(w.mpRefractionMap, before);
    // Image sizes by resolution on 1280 x 720.
    const size screen = {1280, 720};
    // Resolution 0 is a quarter of each side, 1 a half and 2 the full size. The value 7 gives the
    // full size too.
    const int32_t want[4][2] = {{320, 180}, {640, 360}, {1280, 720}, {1280, 720}};
    const uint32_t res[4] = {0, 1, 2, 7};
    for (int i = 0; i < 4; ++i) {
        const size s = uWater::imageSize(res[i], screen);
        EXPECT_EQ(s.width, want[i][0]);
        EXPECT_EQ(s.height, want[i][1]);
    }
}

TEST(WaterTargets, ShadowAndRippleTargetsFollowTheirSwitches) {
    uWater w;
    w.setShadowReceiveEnable(true);
    ASSERT_NE(w.mpShadowMap, nullptr);
    // Half of the default 1280 x 720 screen on each side.
    EXPECT_EQ(w.mpShadowMap->getWidth(), 640u);
    EXPECT_EQ(w.mpShadowMap->getHeight(), 360u);
    ASSERT_NE(w.mpTempCascadeShadowMap, nullptr);
    EXPECT_EQ(w.mpTempCascadeShadowMap->getHeight(), 768u);
    EXPECT_NE(w.mpTempShadowCopy, nullptr);
    EXPECT_NE(w.mpShadowDepth, nullptr);
    w.setShadowReceiveEnable(false);
    EXPECT_EQ(w.mpShadowMap, nullptr);
    EXPECT_EQ(w.mpTempShadowMap, nullptr);

    struct Case {
        uint32_t size, mode;
        bool made, temp;
        uint32_t levels;
    };
    // Sizes of 0 or above 4096 make no target; mode 0 has a full chain and the work target.
    const Case cases[] = {{512, 1, true, false, 1}, {512, 0, true, true, 10}, {0, 1, false, false, 0},
                          {4097, 0, false, false, 0}, {4096, 1, true, false, 1}, {1, 0, true, true, 1}};
    for (const Case& c : cases) {
        uWater r;
        // Mode and size are set while the ripples are off, so the switch makes the targets from
        // both at once.
        r.setRippleProjectionMode(c.mode);
        r.setRippleMapSize(c.size);
        EXPECT_EQ(r.mpRippleMap, nullptr);   // not before the switch
        r.setRippleEnable(true);
        EXPECT_EQ(r.mpRippleMap != nullptr, c.made) << c.size;
        EXPECT_EQ(r.mpRippleHeightMap != nullptr, c.made) << c.size;
        EXPECT_EQ(r.mpHeightTempMap != nullptr, c.temp) << c.size;
        if (r.mpRippleMap) {
            EXPECT_EQ(r.mpRippleMap->getWidth(), c.size);
            // A full chain halves down to 1: 512, 256 and so on to 1 are 10 levels, and a size of
            // 1 has a single level. Mode 1 has one level at either size tested.
            EXPECT_EQ(r.mpRippleMap->getLevelCount(), c.levels);
        }
        r.setRippleEnable(false);
        EXPECT_EQ(r.mpRippleMap, nullptr);
        EXPECT_EQ(r.mpHeightTempMap, nullptr);
    }
}

TEST(WaterTargets, PresetsSetTheirMembersAndSwitchReflectionOff) {
    struct Case {
        const char* name;
        float height0, waterFogEnd, refractionScale, detailScale;
        uint32_t coordinate;
        color reflection, fog;
        bool belowKept;
    };
    const Case cases[] = {
        {"Simple", 0.0f, 1000.0f, 0.0f, 200.0f, 0, {192, 234, 241, 255}, {0, 167, 255, 255}, false},
        {"Ocean", 50.0f, 100.0f, 0.0f, 200.0f, 0, {191, 223, 241, 255}, {0, 21, 129, 255}, false},
        {"River", 0.0f, 500.0f, 0.2f, 0.25f, 1, {192, 234, 241, 255}, {154, 245, 255, 255}, true},
    };
    for (const Case& c : cases) {
        uWater w;
        KxPropertyList list;
        // The list's nodes act on this unit. It is declared after w and so destroyed before it.
        w.createPropertyList(&list);
        // The unit is first put in a state the presets have to undo, with switches on and phases
        // and offsets not zero. Otherwise the checks below could pass on defaults.
        w.setDynamicReflection(true);
        w.setRippleEnable(true);
        w.mBelowCaustics.mEnable = true;
        w.mAboveCaustics.mEnable = true;
        w.mWavePhase = {1, 2, 3, 4};
        w.mDetailOffset = {0.5f, 0.5f};
        KxPropertyNode* event = list.findByName(c.name);
        ASSERT_NE(event, nullptr) << c.name;
        // Both bits of 0xA must be set, while the other flag bits are free.
        EXPECT_EQ(event->mFlags & 0xA, 0xA);
        event->fireEvent();
        EXPECT_FALSE(w.mDynamicReflection) << c.name;
        EXPECT_EQ(w.mpReflectionMap, nullptr) << c.name;
        // Refraction was not switched on here, so reflection was the last user of the shared depth
        // target, which goes with it.
        EXPECT_EQ(w.mpDepthStencil, nullptr) << c.name;
        EXPECT_FALSE(w.mRippleEnable) << c.name;
        EXPECT_EQ(w.mpRippleMap, nullptr) << c.name;
        EXPECT_FALSE(w.mAutoFog) << c.name;
        EXPECT_FALSE(w.mAboveCaustics.mEnable) << c.name;
        // River leaves the caustics below the water as they were, and they were switched on above.
        // Simple and Ocean switch them off.
        EXPECT_EQ(w.mBelowCaustics.mEnable, c.belowKept) << c.name;
        EXPECT_EQ(w.mWavePhase.z, 0.0f) << c.name;
        EXPECT_EQ(w.mDetailOffset.x, 0.0f) << c.name;
        EXPECT_EQ(w.mWaveHeight.x, c.height0) << c.name;
        EXPECT_EQ(w.mWaterFogEnd, c.waterFogEnd) << c.name;
        EXPECT_FLOAT_EQ(w.mRefractionScale, c.refractionScale) << c.name;
        EXPECT_FLOAT_EQ(w.mDetailScale, c.detailScale) << c.name;
        EXPECT_EQ(w.mDetailCoordinate, c.coordinate) << c.name;
        // Colours are compared as their four bytes in memory, alpha included.
        EXPECT_EQ(std::memcmp(&w.mReflectionColor, &c.reflection, 4), 0) << c.name;
        EXPECT_EQ(std::memcmp(&w.mWaterFogColor, &c.fog, 4), 0) << c.name;
        EXPECT_EQ(w.mFluctuationEnd, 20.0f) << c.name;
    }
    // The "Ocean" waves give the local box half height 50 + 20 + 14 = 84.
    uWater o;
    // Called directly here, where the loop above went through the property's event.
    o.presetOcean();
    o.mDeltaTime = 0.0f;
    o.move();
    EXPECT_FLOAT_EQ(o.mBoundsMax.y, 84.0f);
    EXPECT_FLOAT_EQ(o.mBoundsMax.x, 1000.0f);
}

} // namespace

namespace {

// Which model primitives the water and the haze draw: those not marked off
// whose index and vertex ranges lie inside the model's buffers.
TEST(WaterTargets, ModelPrimitivesOutsideTheBuffersAreSkipped) {
    // Room for 36 indices and, at 28 bytes each, 8 vertices. No buffers are made, as the check
    // works on the sizes alone.
    rModel m;
    m.mIndexNum = 36;
    m.mVertexBufferSize = 8 * 28;
    struct Case {
        const char* what;
        uint8_t stride, topology;
        uint32_t offset, start, count;
        int32_t base;
        bool drawn;
    };
    // Start plus count may equal 36 but not pass it: 33 + 3 fits and 34 + 3 does not. In the
    // wrapping row, 1 + 0xFFFFFFFF is 0 in 32 bits, so a plain sum would pass. Offset 228 lies
    // past the 224 vertex bytes, and base 9 past the 8 vertices.
    const Case cases[] = {
        {"the whole box", 28, 3, 0, 0, 36, 0, true},
        {"the last triangle", 28, 3, 0, 33, 3, 0, true},
        {"one index past the end", 28, 3, 0, 34, 3, 0, false},
        {"a huge count wrapping", 28, 3, 0, 1, 0xFFFFFFFFu, 0, false},
        {"vertices past the end", 28, 3, 8 * 28 + 4, 0, 3, 0, false},
        {"a base vertex before the buffer", 28, 3, 0, 0, 3, -1, false},
        {"a base vertex past the buffer", 28, 3, 0, 0, 3, 9, false},
        {"stride 0", 0, 3, 0, 0, 3, 0, false},
        {"marked off", 28, 0x83, 0, 0, 36, 0, false},
    };
    for (const Case& c : cases) {
        ModelPrimitive p{};
        // The stride sits in bits 16 to 23 and the topology in bits 24 to 31: 28 and 3 give
        // 0x031C0001. In 0x83 the top bit is the mark that switches the primitive off.
        p.mWord[2] = 1u | uint32_t(c.stride) << 16 | uint32_t(c.topology) << 24;
        p.mWord[4] = c.offset;
        p.mWord[6] = c.start;
        p.mWord[7] = c.count;
        // The base vertex is signed but stored in an unsigned word, so -1 becomes 0xFFFFFFFF and
        // must be read back as signed.
        p.mWord[8] = uint32_t(c.base);
        EXPECT_EQ(waterfx::primitiveInBuffers(m, p), c.drawn) << c.what;
    }
}

} // namespace

namespace {

TEST(WaterGolden, SurfaceBlockFollowsTheScript) {
    for (size_t i = 0; i < std::size(kWaterSurface); ++i) {
        const WaterSurfaceCase& c = kWaterSurface[i];
        uWater w;
        w.mReflectionScale = c.refl, w.mRefractionScale = c.refr;
        w.mFluctuationStart = c.fstart, w.mFluctuationEnd = c.fend, w.mFluctuationBase = c.base;
        w.mReflectionColor = {c.rgba[0], c.rgba[1], c.rgba[2], c.rgba[3]};
        w.mPlace = c.place;
        // The Fresnel values are the same for all cases: row 0 of their table is for above the
        // water and row 1 for below, in the order exponent, factor, bias. The case's mPlace varies
        // instead.
        w.mAboveFresnelExp = kWaterFresnel[0][0], w.mAboveFresnelFactor = kWaterFresnel[0][1];
        w.mAboveFresnelBias = kWaterFresnel[0][2];
        w.mBelowFresnelExp = kWaterFresnel[1][0], w.mBelowFresnelFactor = kWaterFresnel[1][1];
        w.mBelowFresnelBias = kWaterFresnel[1][2];
        cDraw d;
        // The viewport and the target size are written straight into the draw state, which is how
        // surfaceBlock gets them, so no renderer or real target is needed.
        d.state().mTarget.mViewport = {c.vp[0], c.vp[1], c.vp[2], c.vp[3]};
        d.state().mTarget.mWidth = c.tw, d.state().mTarget.mHeight = c.th;
        float b[15];
        w.surfaceBlock(&d, b);
        for (int k = 0; k < 15; ++k) closeTo(b[k], c.block[k], "661", i * 100 + size_t(k));
    }
}

} // namespace
