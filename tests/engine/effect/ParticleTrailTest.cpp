// Trail particles (move type 15): the segment through the particle, the
// two histories, the freeze, the chain reset, the heads that follow the
// display time and a point count of 0. Segment offsets come from
// particle_trail_golden.py.
#include "engine/effect/particle/cParticleGenerator.h"
#include "engine/effect/particle/ParticleVertices.h"
#include "engine/effect/particle/uEffectJoint.h"
#include "tests/engine/effect/EffectUnitFixture.h"
#include "tests/engine/effect/PlayedGenerators.h"
#include "tests/engine/effect/GpuParticleFixture.h"
#include "tests/engine/effect/PrimParticleFixture.h"
#include "engine/render/cPrim.h"

#include "engine/effect/unit/rEffectList.h"

#include "content/EflWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace trailtest {

#include "tests/engine/effect/particle_trail_golden.inc"
#include "tests/engine/effect/particle_strip_golden.inc"

using content::EflWriter;
using PairF = EflWriter::PairF;

struct Trail {
    uint8_t points = 4, divisions = 0, bands = 0;
    uint16_t count = 1;
    float constant = 0.5f, length = 4.0f, size = 1.0f, speed = 2.0f;
    EflWriter::Pair16 interval = {0, 0};
    float angles[3] = {0, 0, 0};
    float spread = 0.0f;   // range of the flight's angles about x and y
};

EflWriter writeTrail(const Trail& t) {
    EflWriter w(1, 1);
    const uint32_t j = w.addJointBlock(EflWriter::kJointFullSize);
    w.setJointOffset(0, j);
    w.setJointScale(j, 1.0f);
    w.setJoint(j, 0, 0, {0, 0, 0}, -1, {0, 0, 0, 1}, 0, 0);
    const uint32_t common = w.addCommonBlock(), particle = w.addTrailBlock(), channel = w.addChannelBlock(),
                   emitter = w.addEmitterBlock();
    w.setParticleCount(common, 8);
    w.setSeeds(common, 1, {77});
    w.setEmission(common, {t.count, 0}, {0, 0}, {1, 0}, {0, 0});
    w.setGeneratorScale(common, {1.0f, 0.0f});
    w.setEmitterScale(common, {{1.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 0.0f}});
    w.setAlpha(particle, {255.0f, 0.0f});
    w.setSize(particle, {t.size, 0.0f}, {0.0f, 0.0f}, 1.0f);
    w.setTrailShape(particle, t.points, 0, t.divisions, t.bands);
    w.setTrail(particle, t.constant, t.interval, {t.length, 0.0f}, {0.0f, 0.0f});
    w.setTrailRotation(particle, {{t.angles[0], 0}, {t.angles[1], 0}, {t.angles[2], 0}}, {{0, 0}, {0, 0}, {0, 0}},
                       false, false, 1.0f);
    w.setLineColours(particle, 15, 0, {0xFFFFFFFFu, 0}, {0xFFFFFFFFu, 0});
    w.setEmitterAxes(emitter, 0, 0);   // thrown along +x
    w.setFlight(emitter, {{0, t.spread}, {0, t.spread}, {0, 0}}, {t.speed, 0}, {0, 0}, {0, 0});
    w.setEnvelope(channel, {0, 0}, {200, 0}, {0, 0});
    w.setEntry(0, common, 0, particle, 15, channel, 1u << 4, emitter, 1);
    return w;
}

// The sets as the resolver leaves them with no texture asked for.
void noTexture(rEffectList& list) {
    for (uint32_t i = 0; i < list.getResourceSetCount(); ++i)
        if (rEffectList::cResourceSet* set = list.getResourceSet(i))
            set->mMissing &= ~uint32_t(rEffectList::cResourceSet::NO_TEXTURE0);
}

struct Played : efxtest::PlayedList<uEffect> {
    explicit Played(const EflWriter& w) : PlayedList(w, 2, {}, noTexture, 1u << 16) {}
};
using efxtest::liveCount;

const TrailParticle* trailOf(const cParticleGenerator* g) { return static_cast<const TrailParticle*>(g->mpActiveHead); }

void expectNear(const vector4& v, const vector4& want, float tol, const char* what) {
    EXPECT_NEAR(v.x, want.x, tol) << what;
    EXPECT_NEAR(v.y, want.y, tol) << what;
    EXPECT_NEAR(v.z, want.z, tol) << what;
    EXPECT_EQ(v.w, 0.0f) << what;
}

// The trail's generator through its first frame, holding as many live
// particles as the caller expects.
void firstFrame(Played& p, uint32_t live, cParticleGenerator** out) {
    *out = p.gen();
    ASSERT_NE(*out, nullptr);
    p.frame();
    ASSERT_EQ(liveCount(*out), live);
}

vector4 add(const vector4& a, const float (&o)[3]) { return {a.x + o[0], a.y + o[1], a.z + o[2], 0.0f}; }

TEST(TrailParticles, SegmentThroughTheParticleMatchesTheScript) {
    for (const TrailSegmentCase& c : kTrailSegments) {
        SCOPED_TRACE(testing::Message() << c.length << " " << c.constant << " " << c.size);
        Trail t;
        t.length = c.length, t.constant = c.constant, t.size = c.size;
        for (int k = 0; k < 3; ++k) t.angles[k] = c.angles[k];
        Played p(writeTrail(t));
        cParticleGenerator* g = p.gen();
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->mDrawType, 8u);
        p.frame();
        ASSERT_EQ(liveCount(g), 1u);
        const TrailParticle* q = trailOf(g);
        const float tol = 2e-5f * std::max(1.0f, c.length * c.size);
        for (uint32_t copy : {q->newest(), q->older()}) {
            expectNear(q->mEdge[copy][0], add(q->mPos[copy], c.first), tol, "first");
            expectNear(q->mEdge[copy][1], add(q->mPos[copy], c.second), tol, "second");
        }
    }
}

// Eight trails of one pass, each turned about x by its own drawn angle a:
// every segment lies along (0, -sin a, cos a) of its own particle, frame
// after frame, whether or not the trail before it shares its rotation.
TEST(TrailParticles, EachTrailOfAPassTakesItsOwnRotation) {
    Trail t;
    t.count = 8;
    Played p(writeTrail(t));
    cParticleGenerator* g = nullptr;
    ASSERT_NO_FATAL_FAILURE(firstFrame(p, 8u, &g));
    // Halves of the trails share one angle, the others have their own.
    uint32_t k = 0;
    for (ParticleHeader* h = g->mpActiveHead; h; h = h->mpNext, ++k) {
        auto* q = static_cast<TrailParticle*>(h);
        const float a = (k & 1) ? 0.9f : 0.25f * float(k) - 1.0f;
        q->mRotation[0] = q->mRotation[1] = {a, 0.0f, 0.0f, 0.0f};
    }
    for (int f = 0; f < 3; ++f) {
        p.frame();
        k = 0;
        for (const ParticleHeader* h = g->mpActiveHead; h; h = h->mpNext, ++k) {
            SCOPED_TRACE(testing::Message() << "frame " << f << " trail " << k);
            const auto* q = static_cast<const TrailParticle*>(h);
            const float a = q->mRotation[q->newest()].x;
            const vector4 &e0 = q->mEdge[q->newest()][0], &e1 = q->mEdge[q->newest()][1];
            const float l = q->mTrailValue[q->newest()];
            expectNear({e0.x - e1.x, e0.y - e1.y, e0.z - e1.z, 0.0f},
                       {0.0f, -std::sin(a) * l, std::cos(a) * l, 0.0f}, 2e-5f * l, "segment");
        }
    }
}

// Trails turned to their flight (their frame flag 0x80, the z axis
// turned onto the emitter record's direction), thrown in spread
// directions: each segment lies along its own particle's direction.
TEST(TrailParticles, TrailsTurnedToTheirFlightLieAlongIt) {
    Trail t;
    t.count = 8;
    t.spread = 1.2f;
    Played p(writeTrail(t));
    cParticleGenerator* g = p.gen();
    ASSERT_NE(g, nullptr);
    g->mDrawConfig = (g->mDrawConfig & ~0xFF00000u) | 4u << 20 | 4u << 24;   // segment along z, z turned
    g->mStateFlags &= ~0x1000u;
    uint32_t apart = 0;
    vector4 first = {};
    for (int f = 0; f < 3; ++f) {
        p.frame();
        ASSERT_EQ(liveCount(g), 8u);
        uint32_t k = 0;
        for (const ParticleHeader* h = g->mpActiveHead; h; h = h->mpNext, ++k) {
            SCOPED_TRACE(testing::Message() << "frame " << f << " trail " << k);
            ASSERT_TRUE(h->mFlags & 0x80u);
            const auto* q = static_cast<const TrailParticle*>(h);
            const vector4 d = static_cast<const ParticleEmitterRecord*>(g->getEmitterRecord(h))->mDirection;
            const float n = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            ASSERT_GT(n, 0.0f);
            const vector4 u = {d.x / n, d.y / n, d.z / n, 0.0f};
            if (k == 0) first = u;
            apart += std::fabs(u.x - first.x) + std::fabs(u.y - first.y) + std::fabs(u.z - first.z) > 0.05f;
            const vector4 &e0 = q->mEdge[q->newest()][0], &e1 = q->mEdge[q->newest()][1];
            const float l = q->mTrailValue[q->newest()];
            expectNear({e0.x - e1.x, e0.y - e1.y, e0.z - e1.z, 0.0f}, {u.x * l, u.y * l, u.z * l, 0.0f}, 2e-5f * l,
                       "segment");
        }
    }
    // The trails do fly apart.
    EXPECT_GT(apart, 12u);
}

// Each step pushes the newest segment in front and shifts the rest by one;
// the count grows up to n; a trail that never freezes keeps moving.
TEST(TrailParticles, HistoriesShiftEveryStep) {
    Trail t;
    t.points = 4;
    Played p(writeTrail(t));
    cParticleGenerator* g = nullptr;
    ASSERT_NO_FATAL_FAILURE(firstFrame(p, 1u, &g));
    auto* q = static_cast<TrailParticle*>(g->mpActiveHead);
    const vector4* h = g->trailHistory(q, 0);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(g->trailHistory(q, 1), h + 4);
    uint32_t count = q->mHistoryCount;
    EXPECT_EQ(count, 1u);
    for (int f = 0; f < 6; ++f) {
        SCOPED_TRACE(f);
        std::vector<vector4> before(h, h + 8);
        const float x0 = q->mPos[q->newest()].x;
        p.frame();
        EXPECT_GT(q->mPos[q->newest()].x, x0 + 1.0f);
        for (uint32_t e = 0; e < 2; ++e) {
            // The head at the display time, between the copies.
            const vector4 a = q->mEdge[q->older()][e], b = q->mEdge[q->newest()][e];
            const float r = g->mInterpRate;
            expectNear(h[4 * e], {a.x + (b.x - a.x) * r, a.y + (b.y - a.y) * r, a.z + (b.z - a.z) * r, 0.0f}, 1e-5f,
                       "head");
            for (uint32_t i = 1; i < 4; ++i) expectNear(h[4 * e + i], before[4 * e + i - 1], 0.0f, "shifted");
        }
        count = std::min(count + 1, 4u);
        EXPECT_EQ(q->mHistoryCount, count);
        EXPECT_EQ(q->mFlags2 & TrailParticle::FROZEN, 0u);
    }
}

// An interval of k freezes the trail in its k-th step: from then on the
// particle rests and the histories, edges and count stay as they are.
TEST(TrailParticles, FreezesAtItsInterval) {
    for (uint16_t k : {1, 3}) {
        SCOPED_TRACE(k);
        Trail t;
        t.points = 6;
        t.interval = {k, 0};
        Played p(writeTrail(t));
        cParticleGenerator* g = p.gen();
        ASSERT_NE(g, nullptr);
        p.frame();   // the birth frame steps once
        ASSERT_EQ(liveCount(g), 1u);
        auto* q = static_cast<TrailParticle*>(g->mpActiveHead);
        const vector4* h = g->trailHistory(q, 0);
        if (k == 1) {
            // Entry 0 the first step's segment; the rest the birth segment, behind it in x.
            EXPECT_NE(q->mFlags2 & TrailParticle::FROZEN, 0u);
            for (uint32_t i = 2; i < 6; ++i) expectNear(h[i], h[1], 0.0f, "birth");
            EXPECT_GT(h[0].x, h[1].x + 1.0f);
        }
        for (int f = 1; f < int(k); ++f) p.frame();
        ASSERT_NE(q->mFlags2 & TrailParticle::FROZEN, 0u);
        const auto* e = static_cast<const ParticleEmitterRecord*>(g->getEmitterRecord(q));
        EXPECT_EQ(e->mMotion & 3u, 0u);
        std::vector<vector4> frozen(h, h + 12);
        const vector4 pos = q->mPos[q->newest()];
        const uint16_t count = q->mHistoryCount;
        EXPECT_EQ(count, k);
        for (int f = 0; f < 4; ++f) p.frame();
        EXPECT_EQ(q->mHistoryCount, count);
        EXPECT_FLOAT_EQ(q->mPos[q->newest()].x, pos.x);
        for (uint32_t i = 0; i < 12; ++i) expectNear(h[i], frozen[i], 1e-5f, "kept");
    }
}

// The interval is base + an integer from 0 to range, inclusive.
TEST(TrailParticles, IntervalDrawnWithinItsRange) {
    Trail t;
    t.count = 8;
    t.interval = {5, 3};
    Played p(writeTrail(t));
    cParticleGenerator* g = nullptr;
    ASSERT_NO_FATAL_FAILURE(firstFrame(p, 8u, &g));
    bool seen[4] = {};
    for (ParticleHeader* q = g->mpActiveHead; q; q = q->mpNext) {
        // One step has counted it down.
        const uint32_t v = static_cast<TrailParticle*>(q)->mInterval + 1u;
        ASSERT_GE(v, 5u);
        ASSERT_LE(v, 8u);
        seen[v - 5] = true;
    }
    EXPECT_TRUE(seen[0] || seen[1] || seen[2] || seen[3]);
}

// With the chain reset set before each frame every step restarts the
// trail: the count stays at 1 and all older entries hold this step's segment.
TEST(TrailParticles, ChainResetRestartsEachStep) {
    Trail t;
    t.points = 5;
    t.interval = {9, 0};
    Played p(writeTrail(t));
    cParticleGenerator* g = nullptr;
    ASSERT_NO_FATAL_FAILURE(firstFrame(p, 1u, &g));
    auto* q = static_cast<TrailParticle*>(g->mpActiveHead);
    const vector4* h = g->trailHistory(q, 0);
    for (int f = 0; f < 4; ++f) {
        p.e->setModeBit(uBaseEffect::MODE_CHAIN_RESET, true);
        p.frame();
        EXPECT_EQ(q->mHistoryCount, 1u);
        EXPECT_EQ(q->mInterval, 8u);   // redrawn, then counted once
        for (uint32_t i = 1; i < 5; ++i) expectNear(h[i], h[0], 1e-5f, "restarted");
    }
}

// A point count of 0: no history, nothing written past the record (the
// next particle's links stay whole), and the particles live on.
TEST(TrailParticles, PointCountZeroWritesNoHistory) {
    Trail t;
    t.points = 0;
    t.count = 3;
    Played p(writeTrail(t));
    cParticleGenerator* g = p.gen();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->mStride, g->mRecordSize);
    for (int f = 0; f < 5; ++f) p.frame();
    ASSERT_EQ(liveCount(g), 8u);   // three born each frame, as many as the pool holds
    for (ParticleHeader* q = g->mpActiveHead; q; q = q->mpNext) {
        EXPECT_EQ(g->trailHistory(q, 0), nullptr);
        if (q->mpNext) {
            EXPECT_EQ(q->mpNext->mpPrev, q);
        }
        EXPECT_EQ(static_cast<TrailParticle*>(q)->mHistoryCount, 0u);
    }
}

// The heads: entry 0 becomes the edge points at the display time; with
// carry (follow-on-hold and a time rate above 1) this frame's other
// entries, min(steps, n) - 1 of them, move by the same offset.
TEST(TrailParticles, HeadsFollowTheDisplayTime) {
    struct Case {
        uint8_t n;
        uint16_t steps;
        float rate;
        bool hold;
        uint32_t moved;   // entries after 0 that move
    } cases[] = {{8, 0, 2.0f, true, 0}, {8, 1, 2.0f, true, 0}, {8, 3, 2.0f, true, 2}, {2, 3, 2.0f, true, 1},
                 {8, 3, 1.0f, true, 0}, {8, 3, 2.0f, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.n) << " " << c.steps << " " << c.rate << " " << c.hold);
        Trail t;
        t.points = c.n;
        t.speed = 0.0f;
        Played p(writeTrail(t));
        cParticleGenerator* g = nullptr;
        ASSERT_NO_FATAL_FAILURE(firstFrame(p, 1u, &g));
        auto* q = static_cast<TrailParticle*>(g->mpActiveHead);
        vector4* h = g->trailHistory(q, 0);
        for (uint32_t i = 0; i < 2u * c.n; ++i) h[i] = {float(i), 10.0f * float(i), 0.0f, 0.0f};
        q->mEdge[q->older()][0] = {1, 2, 3, 0};
        q->mEdge[q->newest()][0] = {5, 6, 7, 0};
        q->mEdge[q->older()][1] = {-1, -2, -3, 0};
        q->mEdge[q->newest()][1] = {-5, -6, -7, 0};
        g->mInterpRate = 0.25f;
        p.e->mStepCount = c.steps;
        p.e->mDeltaTimeRate = c.rate;
        if (c.hold) g->mpJoint->mFlags |= uEffectJoint::FLAG_EVERY_STEP;
        else g->mpJoint->mFlags &= ~uint32_t(uEffectJoint::FLAG_EVERY_STEP);
        g->mType &= ~uint32_t(cParticleManager::TYPE_REFRESH);
        g->followTrailPoints();
        const vector4 head[2] = {{2, 3, 4, 0}, {-2, -3, -4, 0}};
        for (uint32_t e = 0; e < 2; ++e) {
            vector4* r = h + e * c.n;
            const float o[3] = {float(e * c.n), 10.0f * float(e * c.n), 0.0f};
            expectNear(r[0], head[e], 1e-6f, "head");
            const float d[3] = {head[e].x - o[0], head[e].y - o[1], head[e].z - o[2]};
            for (uint32_t k = 1; k < c.n; ++k) {
                const float i = float(e * c.n + k);
                const vector4 kept = {i, 10.0f * i, 0.0f, 0.0f};
                const vector4 want = k <= c.moved ? add(kept, d) : kept;
                expectNear(r[k], want, 1e-5f, "entry");
            }
        }
    }
}

// At an interpolation rate of 1 the head is exactly the newest copy's edges.
TEST(TrailParticles, HeadAtRateOneIsTheNewestCopy) {
    Trail t;
    Played p(writeTrail(t));
    cParticleGenerator* g = p.gen();
    ASSERT_NE(g, nullptr);
    p.frame();
    p.frame();
    ASSERT_GE(liveCount(g), 1u);
    auto* q = static_cast<TrailParticle*>(g->mpActiveHead);
    g->mInterpRate = 1.0f;
    g->followTrailPoints();
    const vector4* h = g->trailHistory(q, 0);
    EXPECT_EQ(h[0].x, q->mEdge[q->newest()][0].x);
    EXPECT_EQ(h[0].z, q->mEdge[q->newest()][0].z);
    EXPECT_EQ(h[4].z, q->mEdge[q->newest()][1].z);
}

struct StripDraw : PrimParticles {
    std::vector<uint8_t> work = std::vector<uint8_t>(1u << 16);
    std::vector<PrimCommand> draw(cParticleGenerator* g) {
        return recordDraw(g, work.data());
    }
    // One still particle whose histories hold the script's n point pairs.
    static void place(cParticleGenerator* g, uint32_t n) {
        auto* q = static_cast<TrailParticle*>(g->mpActiveHead);
        const uint32_t cap = g->trailPointCount(q);
        vector4* h = g->trailHistory(q, 0);
        for (uint32_t i = 0; i < n; ++i) {
            h[i] = {kStripA[i][0], kStripA[i][1], kStripA[i][2], 0.0f};
            h[cap + i] = {kStripB[i][0], kStripB[i][1], kStripB[i][2], 0.0f};
        }
        q->mHistoryCount = uint16_t(n);
        for (uint32_t c = 0; c < 2; ++c) {
            q->mPos[c] = {};
            q->mColor[c][0] = kStripC0;
            q->mColor[c][1] = kStripC1;
            q->mAlpha[c] = 200;
        }
        g->mDrawConfig = (g->mDrawConfig & ~0xF00u) | 0x600u;
        g->mParticleFlags = 0x2;
        g->mInterpRate = 1.0f;
        g->mInterpWeight = 256;
        g->mDrawFlags = 0;
    }
};

// Three point pairs in a capacity of three, two quads a segment: each edge
// widened in its own row to four points, three segments, six quads whose
// corners and colours match the script.
TEST_F(StripDraw, ThreePointsInACapacityOfThreeMatchTheScript) {
    for (uint8_t bands : {0, 2}) {
        SCOPED_TRACE(int(bands));
        Trail t;
        t.points = 3, t.divisions = 2, t.bands = bands, t.speed = 0.0f;
        Played p(writeTrail(t));
        cParticleGenerator* g = p.gen();
        ASSERT_NE(g, nullptr);
        p.frame();
        ASSERT_GE(liveCount(g), 1u);
        while (g->mpActiveHead->mpNext) g->freeParticle(g->mpActiveHead->mpNext);
        place(g, 3);
        const std::vector<PrimCommand> cmds = draw(g);
        ASSERT_EQ(cmds.size(), std::size(kStripQuads));
        const uint32_t vertices = bands ? 2u * bands + 4 : 4u;
        for (size_t i = 0; i < cmds.size(); ++i) {
            SCOPED_TRACE(i);
            const PrimCommand& k = cmds[i];
            EXPECT_EQ(k.mMaterial & 0x1F, 3u);
            ASSERT_EQ(k.mVertexCount, vertices);
            EXPECT_EQ(k.mIndexCount, vertices + 2);
            const auto* v = static_cast<const PackedPrimVertex*>(static_cast<const void*>(k.mpVertices));
            // Banded: the start side's first and last rows are corners 0 and 2, the end side's 1 and 3.
            const uint32_t at[4] = {0, 1, vertices - 2, vertices - 1};
            for (uint32_t c = 0; c < 4; ++c) {
                for (uint32_t x = 0; x < 3; ++x)
                    EXPECT_NEAR(v[at[c]].mPos[x], kStripQuads[i].pos[c][x], 1e-5f) << c << " " << x;
                EXPECT_EQ(v[at[c]].mColor, kStripQuads[i].colour[c]) << c;
            }
        }
    }
}

// Two pairs: one quad A0, A1, B0, B1 from c0 to c1 whatever K; K = 0 with
// three pairs draws nothing; coinciding points (no length) draw nothing.
TEST_F(StripDraw, OneQuadNoDivisionsAndNoLength) {
    struct Case {
        uint8_t divisions;
        uint32_t pairs;
        bool same;
        size_t quads;
    } cases[] = {{0, 2, false, 1}, {3, 2, false, 1}, {0, 3, false, 0}, {1, 3, false, 3}, {2, 3, true, 0}, {2, 1, false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.divisions) << " " << c.pairs << " " << c.same);
        Trail t;
        t.points = 4, t.divisions = c.divisions, t.speed = 0.0f;
        Played p(writeTrail(t));
        cParticleGenerator* g = p.gen();
        ASSERT_NE(g, nullptr);
        p.frame();
        while (g->mpActiveHead->mpNext) g->freeParticle(g->mpActiveHead->mpNext);
        place(g, c.pairs);
        if (c.same) {
            vector4* h = g->trailHistory(g->mpActiveHead, 0);
            for (uint32_t i = 0; i < 8; ++i) h[i] = {1, 2, 3, 0};
        }
        const std::vector<PrimCommand> cmds = draw(g);
        ASSERT_EQ(cmds.size(), c.quads);
        if (c.pairs == 2 && c.quads == 1) {
            const auto* v = static_cast<const PackedPrimVertex*>(static_cast<const void*>(cmds[0].mpVertices));
            const float* want[4] = {kStripA[0], kStripA[1], kStripB[0], kStripB[1]};
            for (uint32_t k = 0; k < 4; ++k) {
                EXPECT_EQ(v[k].mPos[0], want[k][0]);
                EXPECT_EQ(v[k].mPos[1], want[k][1]);
                EXPECT_EQ(v[k].mColor, (k & 1) ? kStripC1 : kStripC0);
            }
        }
    }
}

} // namespace trailtest
