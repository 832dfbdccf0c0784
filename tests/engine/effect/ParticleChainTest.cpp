// Sprite chains: the sprites one chain particle records (centres and
// colours from particle_chain_golden.py), the vertex words, and the lists
// that record nothing.
#include "engine/effect/draw/ParticleDrawFrame.h"
#include "engine/effect/particle/ParticleRecords.h"
#include "engine/effect/particle/cParticleGenerator.h"
#include "engine/render/cPrim.h"
#include "engine/scene/sPrimitive.h"
#include "tests/engine/effect/GpuParticleFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace chaintest {

#include "tests/engine/effect/particle_chain_golden.inc"

using Params = cParticleGenerator::SpriteChainParams;

// Records sprite chains on a real draw frame and hands back the commands, so the tests can inspect
// vertex bytes. Each test fills a Params with params(), passes it with its points to build(), and
// reads the result; head and rect are shared inputs that a test may change between builds.
struct ChainSprites : GpuParticles {
    std::unique_ptr<sPrimitive> primitives;
    ParticleHeader head = {};
    // Read as x, y, width, height: with no flips the texture corners run from (16, 32) to (16 +
    // 64, 32 + 24) = (80, 56).
    uint16_t rect[4] = {16, 32, 64, 24};
    void onEnter() override {
        GpuParticles::onEnter();
        primitives = std::make_unique<sPrimitive>(0x400000, 0x100000);
        // Bits 16-23 hold the random byte; 0x5A must come out again as the last byte of each
        // vertex.
        head.mFlags = 0x5Au << 16;
        head.mPattern = 0;
        head.mValue = 0x11;
    }
    void TearDown() override {
        // Goes before the base teardown, the reverse of onEnter, so the primitives never outlive
        // the set-up they were made under.
        primitives.reset();
        GpuParticles::TearDown();
    }
    static Params params(uint32_t mode, uint32_t knee, uint32_t between, uint32_t c0, uint32_t c1) {
        Params q = {};
        q.mShape = {1.5f, 0.3f, 2.0f, 0.0f};
        q.mColor[0] = c0, q.mColor[1] = c1;
        q.mAlpha = 200, q.mKey = 300, q.mBlockWord = 0x1234;
        q.mFadeMode = mode, q.mKnee = knee, q.mBetween = between;
        return q;
    }
    // The count is passed apart from the points, so a test can ask for 0 sprites while still
    // giving a valid pointer.
    std::vector<PrimCommand> build(const std::vector<vector4>& points, uint32_t count, const Params& q) {
        std::vector<PrimCommand> out;
        frame([&](cDraw& d) {
            primitives->beginFrame();
            EXPECT_EQ(primitives->pushTag(&d, nullptr, false, 0), 0u);
            cPrim* r = primitives->getRecorder(0);
            ParticleDrawFrame f;
            f.mpDraw = &d;
            f.mpRecorder = r;
            cParticleGenerator::buildSpriteChainPrims(f, &head, points.empty() ? nullptr : points.data(), count,
                                                      rect, q);
            // Without an open tag there is nothing to read, and the result stays empty rather than
            // failing here.
            if (r->mpTagList && r->mDepth) {
                const PrimTag& tag = r->mpTagList->top();
                // Copies the command alone: mpVertices still points at vertices the returned
                // vector does not own. The copy is made before popTag closes the tag.
                for (uint32_t i = 0; i < tag.mCount; ++i) out.push_back(tag.mpCommands[i]);
            }
            r->popTag();
        });
        return out;
    }
};

const uint8_t* vertexBytes(const PrimCommand& k) { return static_cast<const uint8_t*>(static_cast<const void*>(k.mpVertices)); }

TEST_F(ChainSprites, CentresAndColoursMatchTheScript) {
    for (const ChainGolden& c : kChainGolden) {
        SCOPED_TRACE(testing::Message() << "n " << c.n << " mode " << c.mode << " knee " << c.knee << " m " << c.between);
        std::vector<vector4> points;
        float scale = 0.0f;
        for (uint32_t i = 0; i < c.n; ++i) {
            points.push_back({c.points[i][0], c.points[i][1], c.points[i][2], 0.0f});
            // The largest coordinate sets the tolerance, since float error grows with magnitude:
            // at 100 a centre may be off by 2e-4.
            for (float x : c.points[i]) scale = std::fmax(scale, std::fabs(x));
        }
        const std::vector<PrimCommand> cmds = build(points, c.n, params(c.mode, c.knee, c.between, c.c0, c.c1));
        // The sprite count differs from the point count when sprites are put between points;
        // stopping here keeps the indexing below in range.
        ASSERT_EQ(cmds.size(), c.count);
        for (uint32_t s = 0; s < c.count; ++s) {
            SCOPED_TRACE(s);
            ASSERT_EQ(cmds[s].mVertexCount, 4u);
            EXPECT_EQ(cmds[s].mIndexCount, 6u);
            const uint8_t* v = vertexBytes(cmds[s]);
            for (uint32_t corner = 0; corner < 4; ++corner) {
                float pos[3];
                uint32_t colour;
                std::memcpy(pos, v + 32 * corner, 12);
                std::memcpy(&colour, v + 32 * corner + 12, 4);
                // All four corners carry the sprite's centre, not their own place, so each is held
                // to the same golden point.
                for (uint32_t x = 0; x < 3; ++x) EXPECT_NEAR(pos[x], c.centre[s][x], 2e-6f * scale) << corner;
                EXPECT_EQ(colour, c.colour[s]) << corner;
            }
        }
    }
}

// An empty list records nothing (there is no last point to end it), in
// every path; a negative key records nothing either.
TEST_F(ChainSprites, EmptyListsAndNegativeKeysRecordNothing) {
    const std::vector<vector4> one = {{1, 2, 3, 0}};
    for (uint32_t mode : {0u, 1u, 2u}) {
        for (uint32_t between : {0u, 3u}) {
            SCOPED_TRACE(testing::Message() << mode << " " << between);
            EXPECT_TRUE(build(one, 0, params(mode, 1, between, 0xFFFFFFFFu, 0xFF000000u)).empty());
            Params q = params(mode, 1, between, 0xFFFFFFFFu, 0xFF000000u);
            // One point and a valid colour would record a sprite, so only the key can empty this
            // list.
            q.mKey = -1;
            EXPECT_TRUE(build(one, 1, q).empty());
        }
    }
}

// The vertex words: texture corners mirrored and turned, corner bytes from
// the rectangle, block word, alpha, size, an angle a whole turn on giving
// the same index, the shape byte wrapping from 8 up, the random byte; the
// command is a sprite with the attribute bit set.
TEST_F(ChainSprites, VertexWordsOfOneSprite) {
    const std::vector<vector4> one = {{1, 2, 3, 0}};
    struct Case {
        uint32_t pattern;
        float angle, shape;
        // Indexed by corner: bit 0 is right, bit 1 is bottom. A mirrored axis runs one texel
        // lower, so 16 to 80 becomes 79 to 15.
        int32_t uv[4][2];
        uint32_t angleIndex;
        uint8_t shapeByte;
    } cases[] = {
        {0, 0.3f, 2.0f, {{16, 32}, {80, 32}, {16, 56}, {80, 56}}, 195, 160},
        {1u << 26, 0.3f + 6.2831853f, 9.0f, {{79, 32}, {15, 32}, {79, 56}, {15, 56}}, 195, 16},
        {1u << 27, -1.0f, -1.0f, {{16, 55}, {80, 55}, {16, 31}, {80, 31}}, 4096 - 651, 112},
        {1u << 28, 3.0f, 0.0f, {{79, 32}, {80, 56}, {16, 32}, {17, 56}}, 1955, 128},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pattern);
        head.mPattern = c.pattern;
        Params q = params(0, 0, 0, 0x80402010u, 0);
        q.mShape.y = c.angle, q.mShape.z = c.shape;
        const std::vector<PrimCommand> cmds = build(one, 1, q);
        ASSERT_EQ(cmds.size(), 1u);
        EXPECT_EQ(cmds[0].mMaterial & 0x1F, 4u);
        EXPECT_NE(cmds[0].mState & 0x400000u, 0u);
        const uint8_t* v = vertexBytes(cmds[0]);
        for (uint32_t k = 0; k < 4; ++k) {
            SCOPED_TRACE(k);
            const uint8_t* x = v + 32 * k;
            uint16_t w[6];
            std::memcpy(w, x + 16, 12);
            EXPECT_EQ(w[0], uint16_t(c.uv[k][0]));
            EXPECT_EQ(w[1], uint16_t(c.uv[k][1]));
            EXPECT_EQ(w[2], 0x1234);
            // Alpha, size and angle are stored less 32768, wrapped to 16 bits: 200 becomes 0x80C8.
            // Size is in 1/256 steps, so 1.5 gives 384.
            EXPECT_EQ(w[3], uint16_t(200 - 32768));
            EXPECT_EQ(w[4], uint16_t(384 - 32768));
            // A turn has 4096 steps and the fraction is cut: 0.3 radians is 195.6, giving 195; -1
            // is -651.9, giving 4096 - 651.
            EXPECT_EQ(w[5], uint16_t(c.angleIndex - 32768));
            // Corner offsets are an eighth of the rectangle's sides around 128: 64 / 8 = 8 across,
            // 24 / 8 = 3 up or down.
            EXPECT_EQ(x[28], (k & 1) ? 136 : 120);
            EXPECT_EQ(x[29], (k & 2) ? 125 : 131);
            // The byte is 128 + 16 times the shape, modulo 256: 2 gives 160, -1 gives 112, and 9
            // gives 272, which wraps to 16.
            EXPECT_EQ(x[30], c.shapeByte);
            EXPECT_EQ(x[31], 0x5A);
        }
    }
}

} // namespace chaintest
