// Line particles drawn as GPU strips (draw types 22 and 44): the view's
// strip vertices and indices against particle_gpu_strip_golden.py, and the
// particles and views that add nothing.
#include "engine/effect/particle/cParticleGenerator.h"
#include "engine/effect/system/sGpuParticle.h"
#include "engine/effect/unit/rEffectList.h"
#include "tests/engine/effect/EffectUnitFixture.h"
#include "tests/engine/effect/GpuParticleFixture.h"
#include "tests/engine/effect/PlayedGenerators.h"

#include "content/EflWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace gpustriptest {

#include "tests/engine/effect/particle_gpu_strip_golden.inc"

using content::EflWriter;

// One line list's settings. The golden test overwrites points, count, length, half and both
// colours from its case. The other test changes only the point count, so it runs with one particle
// of length 6.
struct Line {
    uint8_t points = 4, count = 1;
    float length = 6.0f, half = 10.0f;
    uint32_t a = 0xFF0000FFu, b = 0xFFFF0000u;
    bool second = false;
};

// Writes a list with one entry and one joint at the origin. The blocks are added first because the
// setters and setEntry address them by the offsets the add calls return.
EflWriter writeLine(const Line& c) {
    EflWriter w(1, 1);
    const uint32_t j = w.addJointBlock(EflWriter::kJointFullSize);
    w.setJointOffset(0, j);
    w.setJointScale(j, 1.0f);
    w.setJoint(j, 0, 0, {0, 0, 0}, -1, {0, 0, 0, 1}, 0, 0);
    const uint32_t common = w.addCommonBlock(), particle = w.addLineBlock(), channel = w.addChannelBlock(),
                   emitter = w.addEmitterBlock();
    w.setParticleCount(common, 4);
    w.setSeeds(common, 1, {73});
    w.setEmission(common, {c.count, 0}, {0, 0}, {1, 0}, {0, 0});
    w.setGeneratorScale(common, {1.0f, 0.0f});
    w.setEmitterScale(common, {{1.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 0.0f}});
    w.setParticleKinds(particle, 0, 2);   // GPU mode 2: strips
    if (c.second) w.setBlockFlags(particle, 1);
    w.setAlpha(particle, {255.0f, 0.0f});
    w.setSize(particle, {1.0f, 0.0f}, {0.0f, 0.0f}, 1.0f);
    w.setLineKind(particle, 1, 4, c.points, 0, 1);
    w.setLineAxes(particle, 1, 4, 0, 0, 6);
    w.setLinePair(particle, 1, 56, {c.length, 0.0f});
    // Each colour fills both halves of its pair, so whichever half is taken gives the word the
    // case names.
    w.setLineColours(particle, 1, 0, {c.a, c.a}, {c.b, c.b});
    w.setLineWidths(particle, {c.half, 0.0f}, {0.0f, 0.0f}, {c.half, 0.0f}, {0.0f, 0.0f});
    w.setEmitterAxes(emitter, 0, 0);
    w.setFlight(emitter, {{0, 0}, {0, 0}, {0, 0}}, {0.0f, 0}, {0, 0}, {0, 0});
    w.setEnvelope(channel, {0, 0}, {200, 0}, {0, 0});
    w.setEntry(0, common, 0, particle, 1, channel, 1u << 4, emitter, 1);
    return w;
}

// Clears one bit in each resource set's missing mask, so a list without a texture is not held back
// by it. Other missing bits stay set, and null sets are skipped.
void noTexture(rEffectList& list) {
    for (uint32_t i = 0; i < list.getResourceSetCount(); ++i)
        if (rEffectList::cResourceSet* set = list.getResourceSet(i))
            set->mMissing &= ~uint32_t(rEffectList::cResourceSet::NO_TEXTURE0);
}

struct Played : efxtest::PlayedList<uEffect> {
    explicit Played(const EflWriter& w) : PlayedList(w, 2, {}, noTexture, 1u << 16) {}
};
using efxtest::liveCount;

struct GpuStrips : GpuParticles {
    // 16384 bytes of work area, reused by each draw of a test and zeroed before it.
    std::vector<uint8_t> work = std::vector<uint8_t>(1u << 14);
    struct Drawn {
        std::vector<uint32_t> words;
        std::vector<uint16_t> indices;
        uint32_t particles = 0;
        bool submitted = false;
    };
    // The view's strip as the draw left it: the particles the context drew
    // and the staging copy it drew them from.
    Drawn draw(cParticleGenerator* g, bool withWork = true) {
        // Starts empty, so each early return below leaves the fields it did not reach at "nothing
        // drawn".
        Drawn out;
        std::fill(work.begin(), work.end(), 0);
        // Without a context the draw still runs, but there is no strip to read afterwards.
        auto* c = static_cast<sGpuParticle::Context*>(g->mpGpuContext);
        frame([&](cDraw& d) {
            g->draw(&d, withWork ? work.data() : nullptr);
            if (!c) return;
            sGpuParticle::StripSection* st = c->strip(&d);
            if (!st || !st->mpSection) return;
            // Submitted needs both the section's state and at least one particle drawn, so a
            // section that was set up but left empty counts as not submitted.
            out.submitted = st->mpSection->mState == sGpuParticle::STATE_UNPREPARED && st->mpSection->mDrawn;
            out.particles = st->mpSection->mDrawn;
            const uint8_t* v = st->mpSection->mpStagingVertices;
            const uint8_t* i = st->mpSection->mpStagingIndices;
            if (!v || !i || !st->mpSection->mpVertexCursor) return;
            // Cursor minus start is the number of bytes written. One particle of 4 points gives 8
            // vertices of 32 bytes, so 256 bytes or 64 words.
            const size_t vb = size_t(st->mpSection->mpVertexCursor - v), ib = size_t(st->mpSection->mpIndexCursor - i);
            out.words.resize(vb / 4);
            // An empty vector may hand out a null pointer, which memcpy must not get even for 0
            // bytes.
            if (vb) std::memcpy(out.words.data(), v, vb);
            out.indices.resize(ib / 2);
            if (ib) std::memcpy(out.indices.data(), i, ib);
        });
        return out;
    }
    // Moves the live particles to the case's positions, in list order. The case needs a position
    // for each live particle, so the live count has to be checked before this is called.
    static void place(cParticleGenerator* g, const GpuStripCase& c) {
        uint32_t k = 0;
        for (ParticleHeader* p = g->mpActiveHead; p; p = p->mpNext, ++k) {
            const float* at = c.pos[k];
            // Both copies get the same value, so blending between the old and the new one cannot
            // shift the result.
            p->mPos[0] = p->mPos[1] = {at[0], at[1], at[2], 0.0f};
            p->mAlpha[0] = p->mAlpha[1] = c.value;
        }
        // Replaces bits 8 to 11 with 6 and keeps the rest of the word, while the particle flags
        // below are overwritten whole.
        g->mDrawConfig = (g->mDrawConfig & ~0xF00u) | 0x600u;
        g->mParticleFlags = 0x2;
        g->mInterpRate = 1.0f;
        g->mInterpWeight = 256;
    }
};

// Two vertices a point with the script's words, the particles joined into
// one strip by repeated vertex numbers: 2n + 1 indices for the first, 2n +
// 2 for each later one.
TEST_F(GpuStrips, ViewStripMatchesTheScript) {
    for (const GpuStripCase& c : kGpuStrips) {
        SCOPED_TRACE(testing::Message() << c.n << " " << c.length << " x " << c.particles);
        Line l;
        l.points = uint8_t(c.n), l.length = c.length, l.half = c.half, l.a = c.c0, l.b = c.c1;
        l.count = uint8_t(c.particles);
        Played p(writeLine(l));
        cParticleGenerator* g = p.gen();
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->mDrawType, 22u);
        ASSERT_NE(g->mpGpuContext, nullptr);
        // The first frame gives birth to the particles; before it there is nothing for place() to
        // move.
        p.frame();
        ASSERT_EQ(liveCount(g), c.particles);
        place(g, c);
        const Drawn d = draw(g);
        EXPECT_EQ(d.particles, c.particles);
        // Two vertices a point at 8 words each: 4 points and 2 particles make 128 words. This must
        // be an ASSERT because the loop reads the case's words by this size.
        ASSERT_EQ(d.words.size(), size_t(16 * c.n * c.particles));
        for (size_t i = 0; i < d.words.size(); ++i) {
            // Byte 27 is not the strip's.
            const uint32_t mask = i % 8 == 6 ? 0x00FFFFFFu : ~0u;
            // Word 6 holds bytes 24 to 27, and the mask drops its highest byte, which is byte 27
            // in little-endian order.
            const uint32_t got = d.words[i] & mask, want = c.words[i] & mask;
            // The first three words of a vertex are floats and get a tolerance that grows with the
            // length: 1.2e-5 at length 6, and 2e-6 for lengths up to 1. The other words must match
            // bit for bit.
            if (i % 8 < 3) {
                float a, b;
                std::memcpy(&a, &got, 4), std::memcpy(&b, &want, 4);
                EXPECT_NEAR(a, b, 2e-6f * std::max(1.0f, c.length)) << "vertex " << i / 8 << " word " << i % 8;
            } else {
                EXPECT_EQ(got, want) << "vertex " << i / 8 << " word " << i % 8;
            }
        }
        // For 4 points and 2 particles the count is 9 + 10 = 19.
        ASSERT_EQ(d.indices.size(), c.indexCount);
        for (uint32_t i = 0; i < c.indexCount; ++i) EXPECT_EQ(d.indices[i], c.indices[i]) << i;
    }
}

// Nothing is added without a work area, for a line of one point (its step
// along the line would divide by 0) or with the second form at a fade of 0.
TEST_F(GpuStrips, ParticlesThatAddNothing) {
    // The first case would draw if it had a work area. The last one is the shortest line that
    // draws, which shows that the limit lies between one and two points.
    struct Case {
        uint8_t points;
        bool work;
        uint32_t particles;
    } cases[] = {{4, false, 0}, {1, true, 0}, {2, true, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.points) << " " << c.work);
        Line l;
        l.points = c.points;
        Played p(writeLine(l));
        cParticleGenerator* g = p.gen();
        ASSERT_NE(g, nullptr);
        p.frame();
        ASSERT_EQ(liveCount(g), 1u);
        // One particle is alive, so just the first position of this case is used.
        place(g, kGpuStrips[0]);
        const Drawn d = draw(g, c.work);
        EXPECT_EQ(d.particles, c.particles);
        // No particle drawn: the view is not submitted.
        EXPECT_EQ(d.submitted, c.particles != 0);
        // Gives 0 words for the cases that draw nothing and 32 for the line of two points.
        EXPECT_EQ(d.words.size(), size_t(16 * c.points * c.particles));
    }
}

} // namespace gpustriptest
