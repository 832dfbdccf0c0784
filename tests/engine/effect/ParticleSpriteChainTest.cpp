// Sprite chain particles (move type 19): the sub-type word, the attached
// object's room by sub-type, the shape value's bounds, and draw types 9 and
// 31 placing the chain's sprites on the interpolated line. Centres, colours
// and strides come from particle_chain_draw_golden.py.
#include "engine/effect/draw/ParticleDrawFrame.h"
#include "engine/effect/particle/cParticleGenerator.h"
#include "engine/effect/unit/rEffectList.h"
#include "engine/render/cPrim.h"
#include "tests/engine/effect/EffectUnitFixture.h"
#include "tests/engine/effect/GpuParticleFixture.h"
#include "tests/engine/effect/PrimParticleFixture.h"
#include "tests/engine/effect/PlayedGenerators.h"

#include "content/EflWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace chaindrawtest {

#include "tests/engine/effect/particle_chain_draw_golden.inc"

using content::EflWriter;
using PairF = EflWriter::PairF;

// Builds small effect lists in memory, plays them and compares the particles and recorded draw
// commands with golden tables. A Chain holds the settings for one list; writeChain turns it into
// bytes, Played loads and steps it, and place then fixes the particle's two position copies, so
// that a draw depends on the golden inputs and not on the simulation. Frames therefore come first,
// then place, then the draw. The default Chain must agree with the first row of kChainDraw, since
// the fade test compares its sprites with that row's colours. The last part plays mutated lists,
// where reaching the end is most of the check.
struct Chain {
    uint8_t kind = 4, points = 5, mode = 1, knee = 0, between = 0, count = 1;
    float length = 8.0f, size = 1.0f;
    PairF shape = {1.0f, 0.0f}, shapeSpeed = {0.0f, 0.0f};
    uint32_t a = 0xFF0000FFu, b = 0xFFFF0000u;
    bool second = false;
    ParticleViewFade fade = {};
};

// The view-fade record takes the last 48 bytes of the chain block, so the second form needs no
// block of its own here.
constexpr uint32_t kFadeAt = EflWriter::kChainSize - 48;

// Writes one entry of move type 19 on one joint. The second value of nearly every pair is 0, so
// that the tests can expect exact numbers such as base + speed * age.
EflWriter writeChain(const Chain& c) {
    EflWriter w(1, 1);
    const uint32_t j = w.addJointBlock(EflWriter::kJointFullSize);
    w.setJointOffset(0, j);
    w.setJointScale(j, 1.0f);
    w.setJoint(j, 0, 0, {0, 0, 0}, -1, {0, 0, 0, 1}, 0, 0);
    const uint32_t common = w.addCommonBlock(), particle = w.addChainBlock(), channel = w.addChannelBlock(),
                   emitter = w.addEmitterBlock();
    w.setParticleCount(common, 8);
    w.setSeeds(common, 1, {71});
    w.setEmission(common, {c.count, 0}, {0, 0}, {1, 0}, {0, 0});
    w.setGeneratorScale(common, {1.0f, 0.0f});
    w.setEmitterScale(common, {{1.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 0.0f}});
    w.setAlpha(particle, {255.0f, 0.0f});
    w.setSize(particle, {c.size, 0.0f}, {0.0f, 0.0f}, 1.0f);
    w.setLineKind(particle, 19, c.kind, c.points, c.knee, c.mode);
    // The same colour fills both halves of each pair, which lets the birth test compare the
    // particle's colours with a and b bit for bit.
    w.setLineColours(particle, 19, 0, {c.a, c.a}, {c.b, c.b});
    w.setLineAxes(particle, 19, c.kind, 0, 0, 6);
    w.setLinePair(particle, 19, 56, {c.length, 0.0f});
    w.setSpriteAngle(particle, {0.5f, 0.0f}, {0.0f, 0.0f}, 1.0f, false);
    w.setShapeValue(particle, c.shape, c.shapeSpeed);
    w.setChainBetween(particle, c.between);
    // The second form takes three things that go together: flag 1 on the block, the record's
    // offset at byte 62, and the record itself. The generator then reports draw type 31 in place
    // of 9.
    if (c.second) {
        w.setBlockFlags(particle, 1);
        // The offset counts from the start of the particle block, not of the list, and has to fit
        // 16 bits.
        w.setU16(particle + 62, uint16_t(kFadeAt));
        std::vector<uint8_t> bytes(48);
        std::memcpy(bytes.data(), &c.fade, 48);
        w.setBytes(particle + kFadeAt, bytes);
    }
    w.setEmitterAxes(emitter, 0, 0);
    w.setFlight(emitter, {{0, 0}, {0, 0}, {0, 0}}, {0.0f, 0}, {0, 0}, {0, 0});
    w.setEnvelope(channel, {0, 0}, {200, 0}, {0, 0});
    w.setEntry(0, common, 0, particle, 19, channel, 1u << 4, emitter, 1);
    return w;
}

// Clears two of the missing bits in each resource set the list has, so that a list without real
// textures can still play. Other missing bits stay set and keep their effect; null sets are
// skipped.
void noTexture(rEffectList& list) {
    for (uint32_t i = 0; i < list.getResourceSetCount(); ++i)
        if (rEffectList::cResourceSet* set = list.getResourceSet(i))
            set->mMissing &= ~uint32_t(rEffectList::cResourceSet::NO_TEXTURE0 | rEffectList::cResourceSet::EMPTY_ANIM);
}

struct Played : efxtest::PlayedList<uEffect> {
    explicit Played(const EflWriter& w) : PlayedList(w, 2, {}, noTexture, 1u << 16) {}
};
using efxtest::liveCount;

// The cast is unchecked, so the generator must be one whose records are SubtypedParticle, as for
// move type 19. An empty active list gives null, which is why callers assert a live count first.
const SubtypedParticle* chainOf(const cParticleGenerator* g) {
    return static_cast<const SubtypedParticle*>(g->mpActiveHead);
}

// The word takes the sub-type, count, switch and parameter from their bytes;
// the attached object's room follows the sub-type and count (none for a
// count of 0); the in-between count is copied; with the switch clear both
// drawn colours are the first.
TEST(SubtypedParticles, WordStrideAndColoursAtBirth) {
    for (const ChainStride& c : kChainStride) {
        SCOPED_TRACE(testing::Message() << c.subtype << " " << c.count);
        Chain ch;
        // Sub-types the routines keep no points for stay still: a line of 0 length.
        ch.kind = uint8_t(c.subtype), ch.points = uint8_t(c.count), ch.mode = c.subtype & 1, ch.knee = 3;
        ch.between = 2;
        Played p(writeChain(ch));
        cParticleGenerator* g = p.gen();
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->mDrawType, 9u);
        // The record size is the same for all rows; what the attached object adds shows up in the
        // stride alone.
        EXPECT_EQ(g->mRecordSize, sizeof(SubtypedParticle));
        EXPECT_EQ(g->mStride, c.stride);
        p.frame();
        ASSERT_GE(liveCount(g), 1u);
        const SubtypedParticle* s = chainOf(g);
        // From the low byte up: sub-type, count, parameter, then 0x40 plus the switch. Sub-type 4
        // with count 5, parameter 3 and the switch clear gives 0x40030504.
        EXPECT_EQ(s->mSubtype, c.subtype | c.count << 8 | 3u << 16 | (0x40u + ch.mode) << 24);
        EXPECT_EQ(s->mBetween, 2u);
        // Both copies must be filled at birth, because a draw reads between them. With the switch
        // clear the second colour is a, although the block still holds b.
        for (uint32_t copy = 0; copy < 2; ++copy) {
            EXPECT_EQ(s->mColor[copy][0], ch.a);
            EXPECT_EQ(s->mColor[copy][1], ch.mode ? ch.b : ch.a);
        }
    }
}

// The shape value moves by its speed each step, stays at 15.9375 above it,
// survives at exactly 0 and ends the particle below 0.
TEST(SubtypedParticles, ShapeValueHeldAndEnded) {
    // The steps are sums of powers of two, so the limits are met without rounding. 15 + 0.25 * 4 =
    // 16 is held at 15.9375; 1 - 0.25 * 4 is exactly 0 and survives, and the next step, -0.25,
    // ends the particle. The first case reaches about 7 in twelve frames and touches neither
    // limit.
    struct Case {
        float base, speed;
        bool ends;
    } cases[] = {{1.0f, 0.5f, false}, {15.0f, 0.25f, false}, {1.0f, -0.25f, true}, {0.0f, 0.0f, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.base << " " << c.speed);
        Chain ch;
        ch.shape = {c.base, 0.0f}, ch.shapeSpeed = {c.speed, 0.0f};
        Played p(writeChain(ch));
        cParticleGenerator* g = p.gen();
        ASSERT_NE(g, nullptr);
        p.frame();
        ASSERT_EQ(liveCount(g), 1u);
        // The particle is followed by serial, so that another one at the head of the list can't be
        // taken for it.
        const uint16_t serial = g->mpActiveHead->mSerial;
        uint32_t lastAge = 0;
        bool ended = false, heldAtTop = false, sawZero = false;
        for (int f = 0; f < 12 && !ended; ++f) {
            const ParticleHeader* q = g->mpActiveHead;
            while (q && q->mSerial != serial) q = q->mpNext;
            // lastAge is the last age seen alive, so the particle must have gone on the very next
            // step: last seen at age 4 with value 0, 1 - 0.25 * 5 = -0.25. Ending a step early
            // would leave a value of 0 or more and fail here.
            if (!q) {
                // Gone at the first step that would take it below 0.
                EXPECT_LT(c.base + c.speed * float(lastAge + 1), 0.0f);
                ended = true;
                break;
            }
            lastAge = q->mAge;
            const float want = std::fmin(c.base + c.speed * float(q->mAge), 15.9375f);
            // A particle still in the list below 0 has outlived its end, so this stops the test
            // instead of comparing a negative value.
            ASSERT_GE(want, 0.0f);
            // The shape value is kept in z of the draw vector, in the copy written by the latest
            // step.
            EXPECT_FLOAT_EQ(static_cast<const SubtypedParticle*>(q)->mDraw[q->newest()].z, want) << q->mAge;
            heldAtTop |= want == 15.9375f;
            sawZero |= want == 0.0f;
            p.frame();
        }
        // These three flags make sure that the limits were really reached; without them a run that
        // never got to the cap or to 0 would pass.
        EXPECT_EQ(ended, c.ends);
        EXPECT_EQ(heldAtTop, c.base == 15.0f);
        EXPECT_EQ(sawZero, c.ends || c.base == 0.0f);
    }
}

// Adds a work area and a way to pin one particle to the primitive fixture. Passing withWork as
// false hands the draw a null area, which must record nothing.
struct ChainDraw : PrimParticles {
    std::vector<uint8_t> work = std::vector<uint8_t>(1u << 12);
    std::vector<PrimCommand> draw(cParticleGenerator* g, bool withWork = true) {
        return recordDraw(g, withWork ? work.data() : nullptr);
    }
    // One particle between the script's two positions at t, with its colours.
    static void place(cParticleGenerator* g, float t, uint32_t c0, uint32_t c1) {
        while (g->mpActiveHead->mpNext) g->freeParticle(g->mpActiveHead->mpNext);
        // The active list must not be empty when place is called: the head is the one particle
        // kept, and it is used without a null check.
        auto* q = static_cast<SubtypedParticle*>(g->mpActiveHead);
        q->mPos[q->older()] = {kChainP0[0], kChainP0[1], kChainP0[2], 0.0f};
        q->mPos[q->newest()] = {kChainP1[0], kChainP1[1], kChainP1[2], 0.0f};
        // Colours and alpha are the same in both copies, so the interpolation at t moves the
        // sprites but leaves these values exact.
        for (uint32_t c = 0; c < 2; ++c) q->mColor[c][0] = c0, q->mColor[c][1] = c1, q->mAlpha[c] = 200;
        // Replaces bits 8 to 11 with 6 and leaves the rest of the word as the list set it up.
        g->mDrawConfig = (g->mDrawConfig & ~0xF00u) | 0x600u;
        g->mParticleFlags = 0x2;
        g->mInterpRate = t;
        // The weight is the same rate in 256ths, truncated: t = 0.25 gives 64. The two fields have
        // to be changed together or they describe different moments.
        g->mInterpWeight = uint32_t(t * 256.0f);
    }
};

// Gives the vertices as bytes, so that tests can memcpy fields from their offsets without relying
// on a vertex type or its alignment.
const uint8_t* vertexBytes(const PrimCommand& k) { return static_cast<const uint8_t*>(static_cast<const void*>(k.mpVertices)); }

// A line of n points, the particle between its copies at t: one sprite per
// point and per in-between point, centres and colours as the script's;
// the size and alpha words are the particle's.
TEST_F(ChainDraw, LineOfSpritesMatchesTheScript) {
    for (const ChainDrawCase& c : kChainDraw) {
        SCOPED_TRACE(testing::Message() << c.n << " " << c.length << " m " << c.between << " t " << c.t);
        Chain ch;
        ch.points = uint8_t(c.n), ch.length = c.length, ch.size = c.size, ch.mode = uint8_t(c.mode);
        ch.knee = uint8_t(c.knee), ch.between = uint8_t(c.between);
        Played p(writeChain(ch));
        cParticleGenerator* g = p.gen();
        ASSERT_NE(g, nullptr);
        p.frame();
        ASSERT_GE(liveCount(g), 1u);
        // Has to follow the frame, which gives birth to the particle, and no step may come between
        // this and the draw.
        place(g, c.t, c.c0, c.c1);
        const std::vector<PrimCommand> cmds = draw(g);
        // An assert, because the loop below indexes cmds by the script's count.
        ASSERT_EQ(cmds.size(), c.count);
        // The tolerance grows with the line but never falls below that of 10 units: a line of 8 at
        // size 1 allows 2e-5, one of 40 allows 8e-5.
        const float scale = std::fmax(10.0f, c.length * c.size);
        for (uint32_t s = 0; s < c.count; ++s) {
            SCOPED_TRACE(s);
            // The low five bits of the material word hold the primitive kind, 4 for these sprites.
            EXPECT_EQ(cmds[s].mMaterial & 0x1F, 4u);
            const uint8_t* v = vertexBytes(cmds[s]);
            float pos[3];
            uint32_t colour;
            int16_t alpha, size;
            // The fields are read from the sprite's first vertex: position at byte 0, colour at
            // 12, alpha at 22 and size at 24.
            std::memcpy(pos, v, 12);
            std::memcpy(&colour, v + 12, 4);
            std::memcpy(&alpha, v + 22, 2);
            std::memcpy(&size, v + 24, 2);
            for (uint32_t x = 0; x < 3; ++x) EXPECT_NEAR(pos[x], c.centre[s][x], 2e-6f * scale);
            EXPECT_EQ(colour, c.colour[s]);
            EXPECT_EQ(alpha, int16_t(200 - 32768));
            // Size is stored in 256ths, truncated and lowered by 32768, so size 1 becomes 256 -
            // 32768 = -32512. The alpha above is lowered in the same way.
            EXPECT_EQ(size, int16_t(int32_t(c.size * 256.0f) - 32768));
        }
    }
}

// Nothing without a work area (both forms), nothing when both colours are
// transparent; the second form draws nothing at a fade of 0 and leaves the
// colours as they are at a full fade.
TEST_F(ChainDraw, WorkAreaColoursAndFade) {
    // All distances start far beyond the particle, so it lies nearer than the fade's start and
    // gets the minimum fade, which isn't set here and is expected to be 0.
    ParticleViewFade none = {};
    none.mFlags = ParticleViewFade::FLAG_DISTANCE;
    none.mNearStart = 1e9f, none.mNearFull = 2e9f, none.mFarFull = 3e9f, none.mFarEnd = 4e9f;
    // The top byte of a colour is its alpha. In the last case the line runs from opaque to
    // transparent; one of its five sprites ends up with alpha 0 and is dropped, leaving 4.
    struct Case {
        bool second, work;
        uint32_t c0, c1;
        ParticleViewFade fade;
        size_t sprites;
    } cases[] = {{false, false, 0xFF0000FFu, 0xFFFF0000u, {}, 0}, {true, false, 0xFF0000FFu, 0xFFFF0000u, {}, 0},
                 {false, true, 0x000000FFu, 0x00FF0000u, {}, 0},   {true, true, 0xFF0000FFu, 0xFFFF0000u, none, 0},
                 {true, true, 0xFF0000FFu, 0xFFFF0000u, {}, 5},    {false, true, 0xFF0000FFu, 0xFFFF0000u, {}, 5},
                 // One colour transparent: drawn, its transparent sprites left out.
                 {false, true, 0xFF0000FFu, 0x00FF0000u, {}, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.second << " " << c.work << " " << std::hex << c.c0);
        Chain ch;
        ch.second = c.second, ch.fade = c.fade;
        Played p(writeChain(ch));
        cParticleGenerator* g = p.gen();
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->mDrawType, c.second ? 31u : 9u);
        p.frame();
        ASSERT_GE(liveCount(g), 1u);
        place(g, 0.25f, c.c0, c.c1);
        const std::vector<PrimCommand> cmds = draw(g, c.work);
        ASSERT_EQ(cmds.size(), c.sprites);
        // The shift skips the comparison when the second colour has alpha 0, since row 0 of the
        // table was made with opaque colours and would not match.
        for (size_t s = 0; s < cmds.size() && c.c1 >> 24; ++s) {
            uint32_t colour;
            std::memcpy(&colour, vertexBytes(cmds[s]) + 12, 4);
            EXPECT_EQ(colour, kChainDraw[0].colour[s]) << s;
        }
    }
}

// With the trail flag a line whose points all coincide is trimmed to
// nothing and draws nothing; without it every point of the count byte is a
// sprite, all at one place.
TEST_F(ChainDraw, TrailFlagTrimsAStillLine) {
    for (bool trail : {false, true}) {
        SCOPED_TRACE(trail);
        Chain ch;
        // A length of 0 puts all points of the line at one place, while the particle itself still
        // moves between its two positions.
        ch.length = 0.0f;
        Played p(writeChain(ch));
        cParticleGenerator* g = p.gen();
        ASSERT_NE(g, nullptr);
        p.frame();
        ASSERT_GE(liveCount(g), 1u);
        place(g, 0.5f, 0xFF0000FFu, 0xFFFF0000u);
        // Set after the frame and just before the draw, replacing the whole flag word, so that the
        // two runs differ in this one bit.
        g->mDrawFlags = trail ? 0x20000u : 0u;
        EXPECT_EQ(draw(g).size(), trail ? 0u : 5u);
    }
}

// ---- bad input ----

// Trails (with and without points, banded), hook particles and sprite
// chains of several kinds (and none), first and second forms, with their
// curves: every mutant loads and plays, or fails cleanly; every eighth one
// draws.
EflWriter trailChainMutationBase() {
    // Rows of move type 15 use points but not kind or between, and the row of type 16 uses none of
    // the three. The number of rows is checked again by the mutation test, which expects 10
    // generators, so a new row changes that number too.
    struct Row {
        uint32_t moveType;
        uint8_t kind, points, between;
        bool second;
    } rows[] = {{15, 0, 6, 0, false}, {15, 0, 0, 0, true}, {15, 0, 3, 0, false}, {16, 0, 0, 0, false},
                {19, 4, 5, 2, false}, {19, 1, 3, 0, true},  {19, 0, 6, 1, false}, {19, 6, 4, 0, false},
                {19, 4, 0, 3, false}, {19, 9, 2, 1, true}};
    EflWriter w(uint16_t(std::size(rows)), 1);
    const uint32_t j = w.addJointBlock(EflWriter::kJointFullSize);
    w.setJointOffset(0, j);
    w.setJointScale(j, 1.0f);
    w.setJoint(j, 0, 0, {0, 0, 0}, -1, {0, 0, 0, 1}, 0, 0);
    for (uint32_t i = 0; i < std::size(rows); ++i) {
        const Row& r = rows[i];
        // The block kind must match the move type, because the setters below write at offsets that
        // depend on the block's layout.
        const uint32_t c = w.addCommonBlock(),
                       p = r.moveType == 19 ? w.addChainBlock() : r.moveType == 15 ? w.addTrailBlock() : w.addLineBlock(),
                       ch = w.addChannelBlock(), em = w.addEmitterBlock();
        w.setParticleCount(c, 10);
        w.setSeeds(c, 1, {int32_t(41 + i)});
        w.setEmission(c, {2, 1}, {0, 0}, {3, 0}, {2, 0});
        w.setGeneratorScale(c, {1.0f, 0.0f});
        w.setEmitterScale(c, {{1.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 0.0f}});
        w.setAlpha(p, {200.0f, 10.0f});
        w.setSize(p, {1.0f, 0.5f}, {0.01f, 0.0f}, 1.0f);
        w.setPattern(p, 0x3, 0, 1, {0, 2}, 0.5f);
        w.attachCurve(p, 68, content::EffectCurveWriter(0).floatKey(0, 1, 2).floatKey(9, 3, 0).build());
        if (r.moveType == 15) {
            // The trail rows are 0, 1 and 2, so i % 3 gives them three different values.
            w.setTrailShape(p, r.points, 1, 2, uint8_t(i % 3));
            w.setTrail(p, 0.5f, {4, 3}, {2.0f, 1.0f}, {0.01f, 0.0f});
            w.setTrailRotation(p, {{0.1f, 0.2f}, {0.3f, 0.1f}, {0, 1}}, {{0.05f, 0.1f}, {0, 0}, {0.2f, 0}}, true, true,
                               0.9f);
            w.setLineColours(p, 15, 1, {0xFF102030u, 0x80405060u}, {0x40FFFFFFu, 0xFF000000u});
            w.attachCurve(p, 380, content::EffectCurveWriter(0).floatKey(0, 1, 1).floatKey(7, -1, 0).build());
        } else if (r.moveType == 19) {
            // The chain rows are 4 to 9, so the last byte runs through 1, 2, 3, 4, 1, 2 and goes
            // beyond the plain 0 and 1 of the tests above.
            w.setLineKind(p, 19, r.kind, r.points, 2, uint8_t(1 + i % 4));
            w.setLineAxes(p, 19, r.kind, 0, 0, 6);
            w.setLineColours(p, 19, 1, {0xFF102030u, 0x80405060u}, {0x40FFFFFFu, 0xFF000000u});
            // Fills 22 pairs with distinct bases, from 0.25 at offset 0 to 1.93 at offset 168, so
            // that no two fields start from the same value.
            for (uint32_t k = 0; k < 176; k += 8) w.setLinePair(p, 19, k, {0.25f + 0.01f * float(k), 0.5f});
            const uint32_t sub = p + EflWriter::lineSubBlock(19);
            // Written after the loop so that these words end up as the integers given here,
            // whatever the float pairs put there.
            for (uint32_t at : {76u, 104u, 108u}) w.setU32(sub + at, 0);
            w.setU16(sub + 50, 0);
            w.setU32(sub + 120, 0x300);
            w.setSpriteAngle(p, {0.2f, 0.1f}, {0.3f, 0.2f}, 0.9f, true);
            // Starts near the cap on purpose: from a base of 14, a speed of 0.5 passes 15.9375 at
            // the fourth step, within the twelve frames played.
            w.setShapeValue(p, {14, 1}, {0.5f, 0.25f});
            w.setChainBetween(p, r.between);
            w.attachCurve(p, 408, content::EffectCurveWriter(0).floatKey(0, 1, 1).floatKey(7, -1, 0).build());
        }
        if (r.second) {
            w.setBlockFlags(p, 1);
            // The record gets a block of its own, as rows of several block kinds share this code.
            // It must be added after p, because the offset stored at byte 62 is fade - p and is
            // unsigned.
            const uint32_t fade = w.addBlock(48);
            w.setU32(fade, ParticleViewFade::FLAG_DISTANCE | ParticleViewFade::FLAG_PER_PARTICLE);
            // Four rising floats, 0, 10, 20 and 30, at bytes 16 to 28 of the record.
            for (uint32_t k = 0; k < 4; ++k) w.setF32(fade + 16 + 4 * k, 10.0f * float(k));
            w.setU16(p + 62, uint16_t(fade - p));
        }
        w.setEntry(i, c, 0, p, r.moveType, ch, 0, em, i % 2 ? 0 : 1);
    }
    return w;
}

TEST_F(ChainDraw, MutatedTrailChainAndHookListsPlayAndDrawOrFailCleanly) {
    // Clears all the missing bits, not just the two that noTexture clears, so that no absent
    // resource keeps a generator from being made.
    const auto found = [](rEffectList& l) {
        for (uint32_t i = 0; i < l.getResourceSetCount(); ++i)
            if (rEffectList::cResourceSet* set = l.getResourceSet(i)) set->mMissing = 0;
    };
    {
        // The unmutated list must bind in full first; otherwise the mutants below could fail for a
        // reason that has nothing to do with their mutations. The scope ends this player before
        // the rig is set up.
        efxtest::PlayedList<uEffect> p(trailChainMutationBase(), 2, {}, found, 1u << 16);
        uint32_t generators = 0;
        for (cParticleManager* g = p.e->getGenerators(); g; g = g->mpNext) ++generators;
        EXPECT_EQ(generators, 10u) << std::hex << p.e->mMode;
    }
    efxtest::EffectRig rig;
    // Has to equal the size of the area handed to draw further down, so that the engine's idea of
    // the room matches the real buffer.
    rig.fx.mTempBuffSize = uint32_t(work.size());
    efxtest::clearTypeRecords();
    const std::vector<uint8_t> base = trailChainMutationBase().build();
    uint32_t seed = 1919, played = 0;
    for (uint32_t m = 0; m < 600; ++m) {
        std::vector<uint8_t> bytes = base;
        // The last argument cycles through 1 to 4, and the seed starts from a constant, so a
        // failing m can be found again.
        efxtest::mutateListData(bytes, seed, m, 1 + m % 4);
        rEffectList* list = efxtest::loadBytes<rEffectList>(bytes);
        // A list refused by the loader counts as a clean failure, not as an error.
        if (!list) continue;
        found(*list);
        {
            // The inner scope destroys the effect before the list is released below, so the effect
            // never outlives the data it plays.
            std::unique_ptr<uEffect> e(new uEffect);
            e->setBeFlag(cUnit::BE_ACTIVE);
            e->setEffectList(list);
            // No generators means that the bind was refused, which is allowed; the effect is still
            // stepped, to show that an empty one can be.
            if (e->getGenerators()) ++played;
            for (int f = 0; f < 12 && e->getBeFlag() != cUnit::BE_KILL; ++f) efxtest::frame(*e);
            // One mutant in eight is drawn, after its frames. What it records isn't compared; the
            // draw just has to finish.
            if (m % 8 == 0)
                frame([&](cDraw& d) {
                    primitives->beginFrame();
                    EXPECT_EQ(primitives->pushTag(&d, nullptr, false, 0), 0u);
                    // The list links managers of the base type, so those that aren't particle
                    // generators are passed over.
                    for (cParticleManager* g = e->getGenerators(); g; g = g->mpNext)
                        if (auto* pg = kxCast<cParticleGenerator>(g)) pg->draw(&d, work.data());
                    primitives->getRecorder(0)->popTag();
                });
        }
        list->release();
    }
    // Guards against an empty success: if nearly all of the 600 mutants were refused, the loop
    // would exercise little of the playing and drawing.
    EXPECT_GT(played, 200u);
}

} // namespace chaindrawtest
