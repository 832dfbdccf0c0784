// The line particles: the line kind dispatch, the attached objects, the
// point builders, the rows of ropes and arcs, the grid normals and the
// line and ribbon draws, against particle_line_golden.py where a value is
// computed.
#include "engine/effect/particle/cParticleGenerator.h"
#include "engine/effect/draw/ParticleDrawFrame.h"
#include "engine/effect/particle/ParticleDrawHelpers.h"
#include "engine/effect/particle/ParticleLineObjects.h"
#include "engine/effect/particle/ParticleVertices.h"
#include "engine/effect/particle/uEffectJoint.h"
#include "tests/engine/effect/EffectUnitFixture.h"
#include "tests/engine/effect/PlayedGenerators.h"
#include "tests/engine/effect/GpuParticleFixture.h"
#include "tests/engine/effect/PrimParticleFixture.h"

#include "engine/effect/resource/rEffectAnim.h"
#include "engine/effect/unit/rEffectList.h"
#include "engine/render/cDraw.h"
#include "engine/render/cPrim.h"
#include "engine/render/rTexture.h"

#include "content/EffectResourceWriters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace linetest {

#include "tests/engine/effect/particle_line_golden.inc"

using content::EflWriter;
using PairF = EflWriter::PairF;

struct Blocks {
    uint32_t common, particle, channel, emitter;
};

// Describes the single generator that writeList produces. The defaults give one particle of move
// type 4 with three points, so a test states just the values it is about.
struct Entry {
    uint32_t moveType = 4;
    uint8_t kind = 0, points = 3, variant = 0;
    uint16_t count = 1;
    std::function<void(EflWriter&, const Blocks&)> edit;
};

// Builds a list with one joint and one entry. The second value of each pair is 0, and the tests
// count on the first arriving unchanged: a length pair of {2, 0} on three points must give z = 0,
// 1, 2. The emission settings leave s.count particles alive through the few frames a test plays.
EflWriter writeList(const Entry& s) {
    EflWriter w(1, 1);
    const uint32_t j = w.addJointBlock(EflWriter::kJointFullSize);
    w.setJointOffset(0, j);
    w.setJointScale(j, 1.0f);
    w.setJoint(j, 0, 0, {0, 0, 0}, -1, {0, 0, 0, 1}, 0, 0);
    Blocks b;
    b.common = w.addCommonBlock();
    b.particle = w.addLineBlock();
    b.channel = w.addChannelBlock();
    b.emitter = w.addEmitterBlock();
    w.setParticleCount(b.common, 64);
    w.setSeeds(b.common, 1, {77});
    w.setEmission(b.common, {s.count, 0}, {0, 0}, {1, 0}, {1000, 0});
    w.setGeneratorScale(b.common, {1.0f, 0.0f});
    w.setEmitterScale(b.common, {{1.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 0.0f}});
    w.setAlpha(b.particle, {100.0f, 0.0f});
    w.setSize(b.particle, {1.0f, 0.0f}, {0.0f, 0.0f}, 1.0f);
    w.setLineKind(b.particle, s.moveType, s.kind, s.points, 0, 0, s.variant);
    // Shapes and lines along the generator's z axis, unturned.
    w.setLineAxes(b.particle, s.moveType, s.kind, 6, 4, 6);
    // Runs after the defaults are written, so whatever the hook stores wins over them. The blocks
    // have been added by then, and their offsets are still the ones setEntry records on the next
    // line.
    if (s.edit) s.edit(w, b);
    w.setEntry(0, b.common, 0, b.particle, s.moveType, b.channel, 0, b.emitter, 0);
    return w;
}

// Counts the two virtual calls that line kinds without a routine of their own fall through to,
// which makes the dispatch visible from outside the generator.
struct HookEffect : uEffect {
    uint32_t inits = 0, updates = 0;
    void initCustomLineParticle(cParticleManager*, void*) override { ++inits; }
    void updateCustomLineParticle(cParticleManager*, void*) override { ++updates; }
};

// Plays a written list with HookEffect as the effect. withList receives the loaded list, which is
// how DrawRig puts textures and animations into the resource sets. The last argument, 65536,
// equals the byte size of LineDraw's work vector.
struct Played : efxtest::PlayedList<HookEffect> {
    explicit Played(const EflWriter& w, const std::function<void(rEffectList&)>& withList = {})
        : PlayedList(w, 2, {}, withList, 1u << 16) {}
};
using efxtest::liveCount;


// The tolerance grows with the largest golden component but does not shrink below tol. A golden of
// (0, 50, 3) with tol 1e-4 allows 0.005 on all three axes, so the small components of a large
// point are not held to an accuracy floats cannot keep; points inside the unit range get tol
// itself. The w component is not compared.
void expectNear3(const vector4& v, const float (&g)[3], float tol, const char* what, uint32_t i) {
    const float m = std::max({1.0f, std::fabs(g[0]), std::fabs(g[1]), std::fabs(g[2])});
    EXPECT_NEAR(v.x, g[0], tol * m) << what << " " << i;
    EXPECT_NEAR(v.y, g[1], tol * m) << what << " " << i;
    EXPECT_NEAR(v.z, g[2], tol * m) << what << " " << i;
}

vector4 v4(const float (&g)[3]) { return {g[0], g[1], g[2], 0.0f}; }

// ---- dispatch ----

TEST(LineKinds, EveryKindAtBirthAndPerStep) {
    // hooked marks the kinds that must reach the effect's virtual functions, here 7 and 200. bit13
    // is the expected state of 0x2000 in mFlags2, which kind 5 sets for its variants including 4,
    // the one that gets no record.
    struct Case {
        uint8_t kind, variant;
        bool hooked, bit13;
    } cases[] = {{0, 0, false, false}, {1, 0, false, false}, {2, 0, false, false}, {4, 0, false, false},
                 {5, 0, false, true},  {5, 1, false, true},  {5, 2, false, true},  {5, 3, false, true},
                 {5, 4, false, true},  {6, 0, false, false}, {7, 0, true, false},  {200, 0, true, false}};
    for (const Case& c : cases) {
        // Variants stay below 16, so each case gets its own trace number: kind 5 with variant 3
        // shows as 5 * 16 + 3 = 83.
        SCOPED_TRACE(int(c.kind) * 16 + c.variant);
        Entry s;
        s.kind = c.kind, s.variant = c.variant;
        s.edit = [](EflWriter& w, const Blocks& b) {
            // Lines of length 2, kept: no speed.
            w.setLinePair(b.particle, 4, 56, {2.0f, 0.0f});
        };
        Played p(writeList(s));
        cParticleGenerator* g = p.gen();
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->mDrawType, 4u);
        p.frame();
        ASSERT_EQ(liveCount(g), 1u);
        EXPECT_EQ(p.e->inits, c.hooked ? 1u : 0u);
        ParticleHeader* q = g->mpActiveHead;
        EXPECT_EQ((q->mFlags2 & 0x2000) != 0, c.bit13);
        for (int k = 0; k < 3; ++k) p.frame();
        EXPECT_EQ(p.e->updates, c.hooked ? 4u : 0u);   // the birth frame steps too
        EXPECT_EQ(liveCount(g), 1u);
        if (c.kind == 4) {
            // The line along the axis (0, 0, 1) of length 2 x size 1 in both copies.
            const vector4* a = g->attachedPoints(q, 0);
            const vector4* b = g->attachedPoints(q, 1);
            // Three points span the length in two steps, 2 / (3 - 1) = 1, so z equals the index.
            // Both copies must agree after birth, because a particle that just appeared has no
            // earlier shape to blend from.
            for (uint32_t i = 0; i < 3; ++i) {
                EXPECT_FLOAT_EQ(a[i].z, float(i));
                EXPECT_FLOAT_EQ(b[i].z, float(i));
            }
        }
    }
}

// A point count of 0 gives the particle no area: no routine may write past its record.
TEST(LineKinds, PointCountZeroRunsNoRoutine) {
    for (uint8_t kind : {0, 1, 2, 4, 6}) {
        SCOPED_TRACE(int(kind));
        Entry s;
        // Three particles are needed because a stray write would land in a neighbour: with no
        // attached area the stride equals the record size and the records lie back to back. The
        // index, alive flag and links checked below sit in those headers.
        s.kind = kind, s.points = 0, s.count = 3;
        Played p(writeList(s));
        cParticleGenerator* g = p.gen();
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->mStride, g->mRecordSize);
        for (int k = 0; k < 3; ++k) p.frame();
        ASSERT_EQ(liveCount(g), 3u);
        uint32_t i = 0;
        for (ParticleHeader* q = g->mpActiveHead; q; q = q->mpNext, ++i) {
            EXPECT_EQ(q->mIndex, i);
            EXPECT_TRUE(q->mFlags & ParticleHeader::FLAG_ALIVE);
            // The back link of the following particle must return to this one. The last particle
            // has no follower, so it compares q with itself and passes.
            EXPECT_EQ(q->mpNext ? q->mpNext->mpPrev : q, q);
        }
    }
}

// ---- attached objects ----

TEST(LineObjects, LineLengthSpeedEndsAtExactlyZero) {
    Entry s;
    // The length starts at 5 with a speed of -1. The birth frame already takes one step, so the
    // loop sees 4, 3, 2 and 1, and the step taken from 1 reaches 0 and ends the particle. All
    // values are whole numbers, so the arrival at 0 is exact in float.
    s.kind = 4, s.points = 4;
    s.edit = [](EflWriter& w, const Blocks& b) {
        w.setSize(b.particle, {2.0f, 0.0f}, {0.0f, 0.0f}, 1.0f);
        w.setLinePair(b.particle, 4, 56, {5.0f, 0.0f});
        w.setLinePair(b.particle, 4, 64, {-1.0f, 0.0f});
        w.setF32(b.particle + 96 + 72, 1.0f);
    };
    Played p(writeList(s));
    cParticleGenerator* g = p.gen();
    ASSERT_NE(g, nullptr);
    p.frame();
    ASSERT_EQ(liveCount(g), 1u);
    ParticleHeader* q = g->mpActiveHead;
    // The kind 4 area holds two copies of the points and then the record. Four points of 16 bytes
    // in two copies take 32 * 4 = 128 bytes, so this offset has to follow s.points.
    const auto* r = reinterpret_cast<const LineShapeRecord*>(g->attachedArea(q) + 32 * 4);
    float length = r->mLength[q->newest()];
    ASSERT_GT(length, 0.5f);
    // Each step takes 1 off the length; the points follow it; at exactly 0 the particle ends.
    for (uint32_t guard = 0; guard < 8 && liveCount(g); ++guard) {
        const vector4* a = g->attachedPoints(q, q->newest());
        // The spacing is size times length over n - 1. With size 2 and length 4 the last of the
        // four points lies at 2 * 4 * 3 / 3 = 8.
        for (uint32_t i = 0; i < 4; ++i) EXPECT_NEAR(a[i].z, 2.0f * length * float(i) / 3.0f, 1e-5f) << length;
        const float before = length;
        g->step();
        // From 1 or less the next step reaches 0, so the particle must be gone. The loop leaves
        // here, since the record of an ended particle is not to be read. The guard of 8 steps
        // turns a particle that does not end into a failure of the last check instead of an
        // endless loop.
        if (before <= 1.0f) {
            EXPECT_EQ(liveCount(g), 0u) << before;
            break;
        }
        ASSERT_EQ(liveCount(g), 1u);
        length = r->mLength[q->newest()];
        EXPECT_FLOAT_EQ(length, before - 1.0f);
    }
    EXPECT_EQ(liveCount(g), 0u);
}

// With one point the spacing would be a division by n - 1 = 0. The point must come out as exact
// zeros; a NaN would fail these comparisons because it equals nothing, itself included.
TEST(LineObjects, OnePointHasNoAxisStep) {
    for (uint8_t kind : {4, 6}) {
        Entry s;
        s.kind = kind, s.points = 1;
        s.edit = [](EflWriter& w, const Blocks& b) { w.setLinePair(b.particle, 4, 56, {5.0f, 0.0f}); };
        Played p(writeList(s));
        cParticleGenerator* g = p.gen();
        ASSERT_NE(g, nullptr);
        p.frame();
        ASSERT_EQ(liveCount(g), 1u);
        const vector4* a = g->attachedPoints(g->mpActiveHead, 0);
        EXPECT_EQ(a[0].x, 0.0f) << int(kind);
        EXPECT_EQ(a[0].y, 0.0f) << int(kind);
        EXPECT_EQ(a[0].z, 0.0f) << int(kind);
    }
}

// Kind 6: the ends carry no offset; a renewal interval of 0 renews every
// step, a never-renew flag keeps the first offsets.
TEST(LineObjects, JitterOffsetsAndTheirRenewal) {
    // changes says whether the offsets differ one frame after birth. Two points are both ends, so
    // there is nothing to renew; interval 0 renews at the next step; flag 0x400 blocks renewal; an
    // interval of 50 has not run out after one frame.
    struct Case {
        uint8_t points;
        uint16_t interval;
        uint32_t flags;
        bool changes;
    } cases[] = {{2, 0, 0, false}, {5, 0, 0, true}, {5, 0, 0x400, false}, {5, 50, 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.points * 1000 + c.interval + c.flags);
        Entry s;
        s.kind = 6, s.points = c.points;
        s.edit = [&](EflWriter& w, const Blocks& b) {
            w.setLinePair(b.particle, 4, 56, {4.0f, 0.0f});
            for (uint32_t k = 0; k < 3; ++k) w.setLinePair(b.particle, 4, 80 + 8 * k, {1.0f, 0.0f});
            for (uint32_t k = 0; k < 3; ++k) w.setLinePair(b.particle, 4, 128 + 8 * k, {1.0f, 0.0f});
            w.setU16(b.particle + 96 + 104, c.interval);
            w.setU32(b.particle + 96 + 120, c.flags);
        };
        Played p(writeList(s));
        cParticleGenerator* g = p.gen();
        ASSERT_NE(g, nullptr);
        p.frame();
        ParticleHeader* q = g->mpActiveHead;
        ASSERT_NE(q, nullptr);
        // Copy index 2 is a third array behind the two point copies, and kind 6 keeps its offsets
        // there. The pointer leads into the particle's own area, so the next frame writes through
        // it; the values are therefore copied into first before that frame runs.
        const vector4* o = g->attachedPoints(q, 2);
        std::vector<vector4> first(o, o + c.points);
        EXPECT_EQ(first[0].x, 0.0f);
        EXPECT_EQ(first[c.points - 1].z, 0.0f);
        p.frame();
        bool changed = false;
        // Compares bytes, not values within a tolerance: kept offsets must not have been touched,
        // and even a tiny difference means new ones were drawn.
        for (uint32_t i = 0; i < c.points; ++i) changed |= std::memcmp(&first[i], &o[i], sizeof(vector4)) != 0;
        EXPECT_EQ(changed, c.changes);
        if (c.points == 2) { EXPECT_EQ(o[1].x, 0.0f); }
    }
}

// Replays one tether step per golden row. A normal frame creates the particle, then the position,
// history, state and record are overwritten with the script's inputs and moveTetherLine is called
// directly. Both the built points and the updated history are compared, as the history is the
// input of the following step.
TEST(LineObjects, TetherStepsAgainstTheScript) {
    for (const TetherGolden& c : kTetherGolden) {
        SCOPED_TRACE(c.name);
        Entry s;
        s.kind = 2, s.points = uint8_t(c.n);
        Played p(writeList(s));
        cParticleGenerator* g = p.gen();
        ASSERT_NE(g, nullptr);
        p.frame();
        ParticleHeader* q = g->mpActiveHead;
        ASSERT_NE(q, nullptr);
        q->mPos[q->newest()] = v4(c.P);
        vector4* H = g->attachedPoints(q, 2);
        for (uint32_t i = 0; i < c.n; ++i) H[i] = v4(c.H[i]);
        // Kind 2 has three point arrays before its record, two copies and the history, hence 3 *
        // 16 = 48 bytes per point. With 5 points the record starts at byte 240.
        auto* r = reinterpret_cast<TetherRecord*>(g->attachedArea(q) + 48 * c.n);
        ParticleBirthInfo info = {};
        info.mOffset = v4(c.T);
        // The record keeps the birth info as raw bytes. Copying sizeof r->mBirth bytes works as
        // long as that field is no larger than ParticleBirthInfo, and the zeroed info leaves
        // mOffset as its sole nonzero input.
        std::memcpy(r->mBirth, &info, sizeof r->mBirth);
        r->state() = c.state;
        r->mSnap = c.snap;
        g->moveTetherLine(q, 96);
        const vector4* out = g->attachedPoints(q, q->newest());
        for (uint32_t i = 0; i < c.n; ++i) expectNear3(out[i], c.out[i], 1e-6f, "out", i);
        for (uint32_t i = 0; i < c.n; ++i) expectNear3(H[i], c.H2[i], 1e-6f, "history", i);
        EXPECT_EQ(r->state(), c.state2);
    }
}

// ---- points ----

TEST(LinePoints, SubdivisionAgainstTheScript) {
    // The line and the ribbon builder must return the same count and the same positions for the
    // same control points, although they write vertices of different layouts. The labels 64 and 32
    // in the messages tell which of the two disagreed. The output vectors hold 40 points, so a
    // longer golden case needs them enlarged.
    for (const SubdivGolden& c : kSubdivGolden) {
        SCOPED_TRACE(c.name);
        std::vector<vector4> cp;
        for (uint32_t i = 0; i < c.c; ++i) cp.push_back(v4(c.cp[i]));
        std::vector<ParticleVertex> out(40);
        std::vector<RibbonPoint> ribbon(40);
        ASSERT_EQ(subdivideLineSpline(out.data(), cp.data(), c.c, c.s), c.n);
        ASSERT_EQ(subdivideRibbonSpline(ribbon.data(), cp.data(), c.c, c.s), c.n);
        for (uint32_t i = 0; i < c.n; ++i) {
            expectNear3({out[i].mPos[0], out[i].mPos[1], out[i].mPos[2], 0}, c.out[i], 2e-6f, "64", i);
            expectNear3({ribbon[i].mPos[0], ribbon[i].mPos[1], ribbon[i].mPos[2], 0}, c.out[i], 2e-6f, "32", i);
        }
    }
}

TEST(LinePoints, VisibleRunsAgainstTheScript) {
    for (const RunGolden& c : kRunGolden) {
        SCOPED_TRACE(c.name);
        std::vector<vector4> p;
        for (uint32_t i = 0; i < c.n; ++i) p.push_back(v4(c.p[i]));
        // 99 lies outside the expected indices, so an output the function leaves unwritten shows
        // up as a mismatch. The function is given the number of segments, which is one less than
        // the number of points.
        uint32_t first = 99, last = 99;
        EXPECT_EQ(findVisibleRun16(p.data(), c.n - 1, c.T, first, last), c.ok);
        EXPECT_EQ(first, c.first);
        EXPECT_EQ(last, c.last);
    }
}

// A three-point shape draws its own points even with subdivision; a
// ribbon with one long segment at its head is raised to four control
// points, i.e. a straight subdivided segment.
TEST(LinePoints, ShortShapesAndRaisedRuns) {
    Entry s;
    s.kind = 0, s.points = 3;
    Played p(writeList(s));
    cParticleGenerator* g = p.gen();
    ASSERT_NE(g, nullptr);
    p.frame();
    auto* q = static_cast<PlainSubtypedParticle*>(g->mpActiveHead);
    ASSERT_NE(q, nullptr);
    // Rate 1, scale 1 and a particle at the origin make the built points equal to the attached
    // ones. Both copies get the same points, so blending between them changes nothing either.
    g->mInterpRate = 1.0f;
    g->mEffectiveScale = 1.0f;
    q->mPos[0] = q->mPos[1] = {};
    for (uint32_t c = 0; c < 2; ++c) {
        vector4* a = g->attachedPoints(q, c);
        a[0] = {0, 0, 0, 0}, a[1] = {1, 1, 0, 0}, a[2] = {2, 0, 0, 0};
    }
    std::vector<ParticleVertex> out(64);
    // Three points come back as three although a subdivision of 2 is asked for, and the middle one
    // keeps its exact height of 1. A curve fitted through them would have added points.
    EXPECT_EQ(g->buildLinePoints(q, out.data(), 2), 3u);
    EXPECT_FLOAT_EQ(out[1].mPos[1], 1.0f);

    Entry r;
    r.kind = 0, r.points = 5;
    Played p2(writeList(r));
    g = p2.gen();
    ASSERT_NE(g, nullptr);
    p2.frame();
    q = static_cast<PlainSubtypedParticle*>(g->mpActiveHead);
    g->mInterpRate = 1.0f;
    g->mEffectiveScale = 1.0f;
    q->mPos[0] = q->mPos[1] = {};
    for (uint32_t c = 0; c < 2; ++c) {
        vector4* a = g->attachedPoints(q, c);
        // The segments are 3, 0.1, 0.1 and 0 long, so just the first one is long enough to draw.
        // The y of 0.1 on the later points makes it visible if they leak into the result.
        a[0] = {0, 0, 0, 0}, a[1] = {3, 0, 0, 0}, a[2] = {3, 0.1f, 0, 0}, a[3] = {3.1f, 0.1f, 0, 0}, a[4] = a[3];
    }
    std::vector<RibbonPoint> ribbon(64);
    // Ten points make nine equal steps along the segment of length 3, so x is i / 3: 0, 0.333 and
    // so on up to 3. The y stays 0 because the dropped points have no part in the curve.
    ASSERT_EQ(g->buildRibbonPoints(q, ribbon.data(), 2), 10u);
    for (uint32_t i = 0; i < 10; ++i) {
        EXPECT_NEAR(ribbon[i].mPos[0], float(i) / 3.0f, 1e-5f) << i;
        EXPECT_NEAR(ribbon[i].mPos[1], 0.0f, 1e-6f) << i;
    }
    // All segments collapsed: nothing to draw.
    for (uint32_t c = 0; c < 2; ++c) {
        vector4* a = g->attachedPoints(q, c);
        // Spacing of 0.1 puts every segment at the length that was dropped above, so no visible
        // run remains and the builder reports 0 points.
        for (uint32_t i = 0; i < 5; ++i) a[i] = {0.1f * float(i), 0, 0, 0};
    }
    EXPECT_EQ(g->buildRibbonPoints(q, ribbon.data(), 2), 0u);
}

// ---- rows of move types 12-14 ----

struct RowRig {
    // Lets the row builders run on a buffer the test owns, instead of the generator's own pattern
    // records. rec.mpData points into data, so data must not be resized while the rig is in use,
    // and mCount may not exceed its 64 points. played keeps the generator behind g alive. The
    // caller sets rec.mCount before calling a builder.
    std::unique_ptr<Played> played;
    cParticleGenerator* g = nullptr;
    std::vector<vector4> data = std::vector<vector4>(64);
    PatternRecord rec = {};
    RowRig(uint8_t variant, uint16_t flags82 = 0) {
        Entry s;
        s.moveType = 14, s.kind = 5, s.variant = variant, s.points = 8;
        // Capturing flags82 by reference is fine here because writeList runs the hook before the
        // constructor returns. The arc test uses bit 0 of this word for its relative cases.
        s.edit = [&](EflWriter& w, const Blocks& b) { w.setU16(b.particle + 96 + 82, flags82); };
        played = std::make_unique<Played>(writeList(s));
        g = played->gen();
        rec.mpData = data.data();
    }
};

TEST(LineRows, ArcsAgainstTheScript) {
    for (const ArcGolden& c : kArcGolden) {
        SCOPED_TRACE(c.name);
        // The relative setting lives in the list data and not in the record, so a new rig is
        // played for each golden row.
        RowRig rig(1, c.relative ? 1 : 0);
        ASSERT_NE(rig.g, nullptr);
        rig.rec.mCount = uint8_t(c.n);
        alignas(16) OrientedObjectRecord a = {};
        // Both copies get the same direction, so the blend weight passed to buildArc cannot change
        // the result.
        a.mDirection[0] = a.mDirection[1] = v4(c.b);
        a.mValue = c.amount;
        a.mMode = uint8_t(c.profile);
        rig.g->buildArc(&rig.rec, 96, &a, v4(c.P), v4(c.Q), c.c, 0, 0.5f);
        for (uint32_t i = 0; i < c.n; ++i) expectNear3(rig.data[i], c.out[i], 2e-6f, "arc", i);
    }
}

// The ends are compared bit by bit. Computing the last point as P + (Q - P) * 1 need not round
// back to Q, and values like 7.7 - 0.1 make such a difference likely to show. The builder must
// therefore deliver the ends themselves. Point 3 of 7 lies at 3 / 6, the midpoint.
TEST(LineRows, StraightLinesHitTheirEnds) {
    RowRig rig(3);
    ASSERT_NE(rig.g, nullptr);
    rig.rec.mCount = 7;
    const vector4 P = {0.1f, 0.2f, 0.3f, 0}, Q = {7.7f, -3.3f, 1.9f, 0};
    rig.g->buildLine(&rig.rec, P, Q);
    EXPECT_EQ(std::memcmp(&rig.data[0], &P, 16), 0);
    EXPECT_EQ(std::memcmp(&rig.data[6], &Q, 16), 0);
    EXPECT_NEAR(rig.data[3].x, (P.x + Q.x) / 2, 1e-6f);
}

TEST(LineRows, RopesAgainstTheScript) {
    for (const RopeGolden& c : kRopeGolden) {
        SCOPED_TRACE(c.name);
        RowRig rig(0);
        ASSERT_NE(rig.g, nullptr);
        rig.rec.mCount = uint8_t(c.n);
        alignas(16) DirectedLineRecord a = {};
        a.mLength[0] = a.mLength[1] = c.length;
        a.mStart[0] = a.mStart[1] = v4(c.FA);
        a.mEnd[0] = a.mEnd[1] = v4(c.FB);
        a.mValues[0] = c.k, a.mValues[1] = c.h, a.mValues[2] = c.s;
        a.mLineFlags = c.pin;
        // layRope gives the row its starting shape and has to come first, because stepRope moves
        // the points it finds there. Each step continues from the one before, so rounding adds up;
        // that is why the tolerance is 1e-4 here and 2e-6 for the arcs.
        rig.g->layRope(&rig.rec, &a, v4(c.P), v4(c.Q), 1.0f, 0, 0.0f);
        for (uint32_t k = 0; k < c.steps; ++k) rig.g->stepRope(&rig.rec, 96, &a, v4(c.P), v4(c.Q), 1.0f, 0, 0.0f, 1.0f, false);
        for (uint32_t i = 0; i < c.n; ++i) expectNear3(rig.data[i], c.out[i], 1e-4f, "rope", i);
    }
}

// A rope pinned at both ends sags below the line between them.
TEST(LineRows, APinnedRopeSags) {
    // Looks at the golden table alone, as a check on the script's own result;
    // RopesAgainstTheScript ties the same row to the engine. Index 1 must stay a row pinned at
    // both ends, so new rope cases must not be inserted before it.
    const RopeGolden& c = kRopeGolden[1];
    // Runs from 1 to n - 2, leaving out the two pinned ends, which do not sag.
    for (uint32_t i = 1; i + 1 < c.n; ++i) EXPECT_LT(c.out[i][1], -0.1f) << i;
}

// Three builds with the same inputs. The first finds the trigger bit set, draws the offsets and
// clears the bit. The second finds it clear and must reproduce the row byte for byte. The third
// has the bit set again and must differ. The offsets therefore persist in the record between
// calls.
TEST(LineRows, JitterOffsetsStayUntilTheRegenerateBit) {
    RowRig rig(2);
    ASSERT_NE(rig.g, nullptr);
    rig.rec.mCount = 6;
    alignas(16) OrientedObjectRecord a = {};
    a.mDirection[0] = a.mDirection[1] = {0, 1, 0, 0};
    a.mValue = 0.5f;
    a.mMode = 1;
    a.mVector[0] = a.mVector[1] = {1, 1, 1, 0};
    a.mRandomValues[0] = a.mRandomValues[1] = a.mRandomValues[2] = 0.5f;
    a.mTrigger = 1;
    const vector4 P = {0, 0, 0, 0}, Q = {5, 0, 0, 0};
    rig.g->buildJitterArc(&rig.rec, 96, &a, P, Q, 1.0f, 0, 0.0f);
    EXPECT_EQ(a.mTrigger & 1, 0);
    // A copy of the six points in use, since the later builds write over rig.data.
    const std::vector<vector4> first(rig.data.begin(), rig.data.begin() + 6);
    rig.g->buildJitterArc(&rig.rec, 96, &a, P, Q, 1.0f, 0, 0.0f);
    EXPECT_EQ(std::memcmp(first.data(), rig.data.data(), 6 * sizeof(vector4)), 0);
    a.mTrigger = 1;
    rig.g->buildJitterArc(&rig.rec, 96, &a, P, Q, 1.0f, 0, 0.0f);
    EXPECT_NE(std::memcmp(first.data(), rig.data.data(), 6 * sizeof(vector4)), 0);
    EXPECT_EQ(std::memcmp(&first[0], &rig.data[0], 16), 0);   // the ends carry no offset
}

// A row of fewer than two points is not updated; every frame rebuilds the straight line.
TEST(LineRows, RowsFollowTheirParticle) {
    Entry s;
    s.moveType = 14, s.kind = 5, s.variant = 3, s.points = 4;
    Played p(writeList(s));
    cParticleGenerator* g = p.gen();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->mDrawType, 16u);
    p.frame();
    ASSERT_NE(g->mpPatternRecords, nullptr);
    ParticleHeader* q = g->mpActiveHead;
    ASSERT_NE(q, nullptr);
    const PatternRecord* r = g->getPatternRecord(q);
    ASSERT_EQ(r->mCount, 4u);
    // Moving both copies leaves nothing to blend. With the anchor at the origin the four points
    // must then lie at x = 3, 2, 1 and 0. updateAfterSteps is the call that rebuilds the row, so
    // no further frame is played.
    q->mPos[0] = q->mPos[1] = {3, 0, 0, 0};
    g->updateAfterSteps();
    EXPECT_FLOAT_EQ(r->mpData[0].x, 3.0f);
    EXPECT_FLOAT_EQ(r->mpData[3].x, 0.0f);
    EXPECT_FLOAT_EQ(r->mpData[1].x, 2.0f);
}

// One point spreads no taper: it stays 0 rather than dividing by n - 1.
TEST(LineObjects, DirectedLineOfOnePointHasNoTaper) {
    for (uint8_t points : {1, 5}) {
        Entry s;
        s.kind = 5, s.variant = 0, s.points = points;
        s.edit = [](EflWriter& w, const Blocks& b) {
            w.setU32(b.particle + 96, 0x10);
            w.setLinePair(b.particle, 4, 104, {0.5f, 0.0f});
            // The total of 2 is spread over n - 1 gaps: five points give 2 / 4 = 0.5 per gap, the
            // taper expected below. One point has no gap and gets 0. The start weight of 0.5 is
            // the same for both.
            w.setLinePair(b.particle, 4, 112, {2.0f, 0.0f});
        };
        Played p(writeList(s));
        cParticleGenerator* g = p.gen();
        ASSERT_NE(g, nullptr);
        p.frame();
        ASSERT_NE(g->mpActiveHead, nullptr);
        // A kind 5 record sits at the very start of the attached area. It has no point copies in
        // front of it, unlike the records of kinds 2 and 4.
        const auto* r = reinterpret_cast<const DirectedLineRecord*>(g->attachedArea(g->mpActiveHead));
        EXPECT_EQ(r->mWeight, 0.5f);
        EXPECT_EQ(r->mTaper, points == 1 ? 0.0f : 0.5f) << int(points);
    }
}

// A row of one point is left alone: no end to draw it to.
TEST(LineRows, OnePointRowsAreNotUpdated) {
    Entry s;
    s.moveType = 14, s.kind = 5, s.variant = 3, s.points = 1;
    Played p(writeList(s));
    cParticleGenerator* g = p.gen();
    ASSERT_NE(g, nullptr);
    p.frame();
    ASSERT_NE(g->mpActiveHead, nullptr);
    const PatternRecord* r = g->getPatternRecord(g->mpActiveHead);
    ASSERT_NE(r, nullptr);
    // 7 is a marker that no builder would produce from a particle at (1, 2, 3). It has to survive
    // the update, which shows that the one point was not written.
    r->mpData[0] = {7, 7, 7, 0};
    g->mpActiveHead->mPos[0] = g->mpActiveHead->mPos[1] = {1, 2, 3, 0};
    g->updateAfterSteps();
    EXPECT_EQ(r->mpData[0].x, 7.0f);
}

TEST(GridNormals, AgainstTheScript) {
    std::vector<vector4> grid, normals(12), faces(12);
    for (const auto& p : kGridPoints) grid.push_back({p[0], p[1], p[2], 0});
    // The 3 by 4 grid has 12 points, and both output arrays have room for that many. faces is
    // working space here; its contents are not compared.
    computeGridNormals(grid.data(), 3, 4, normals.data(), faces.data());
    for (uint32_t i = 0; i < 12; ++i) {
        expectNear3(normals[i], kGridNormals[i], 1e-5f, "normal", i);
        EXPECT_EQ(normals[i].w, 0.0f);
    }
}

} // namespace linetest

// ---- draws ----

namespace linetest {

// An animation with a single pattern of a single cell. The caller takes over the returned
// resource: DrawRig stores it in the resource set in place of the one it releases.
rEffectAnim* oneCellAnim() {
    content::EanWriter w;
    w.addPattern({{16, 8, 32, 16}}, 8, 8);
    return efxtest::loadBytes<rEffectAnim>(w.build());
}

// The fixture of the draw tests. work is the memory a draw builds its points in, 1024 vertices of
// 64 bytes, and it is reused from draw to draw, so a test must rely on the recorded commands and
// not on what is left in it.
struct LineDraw : PrimParticles {
    std::vector<ParticleVertex> work = std::vector<ParticleVertex>(1024);   // the rigs' 64 KB work block
    std::vector<PrimCommand> draw(cParticleGenerator* g) {
        return recordDraw(g, work.data());
    }
};

// A generator of the move type drawing one particle on the script's points.
struct DrawRig {
    std::unique_ptr<Played> played;
    cParticleGenerator* g = nullptr;
    DrawRig(uint32_t moveType, bool anim, uint8_t points = 3, float width = 1.5f, uint8_t kind = 0, uint8_t variant = 0) {
        Entry s;
        s.moveType = moveType, s.kind = kind, s.points = points, s.variant = variant;
        s.edit = [&](EflWriter& w, const Blocks& b) {
            w.setU32(b.particle + 12, kDrawWord);
            w.setLineWidths(b.particle, {width, 0}, {0, 0}, {width, 0}, {0, 0});
        };
        // Gives each resource set a 64 by 32 texture and, on request, the one-cell animation. The
        // inverse sizes must match the full sizes. The old animation is released before its
        // pointer is replaced, and mMissing is cleared so the set counts as resolved.
        played = std::make_unique<Played>(writeList(s), [&](rEffectList& l) {
            for (uint32_t i = 0; i < l.getResourceSetCount(); ++i)
                if (rEffectList::cResourceSet* set = l.getResourceSet(i)) {
                    auto* tex = new rTexture;
                    tex->mFullWidth = 64, tex->mFullHeight = 32;
                    tex->mInvWidth = 1.0f / 64, tex->mInvHeight = 1.0f / 32;
                    set->mpTexture[0] = tex;
                    if (set->mpAnim) set->mpAnim->release();
                    set->mpAnim = anim ? oneCellAnim() : nullptr;
                    set->mMissing = 0;
                }
        });
        g = played->gen();
        // Leaves g null so that the test's own ASSERT_NE reports the failure; the settings below
        // would otherwise go through a null pointer.
        if (!g) return;
        played->frame();
        // Replaces bits 8 to 11 of the draw configuration with 6 and keeps the rest. These
        // settings come after the frame that creates the particle, so the draw sees exactly these
        // values.
        g->mDrawConfig = (g->mDrawConfig & ~0xF00u) | 0x600u;
        g->mParticleFlags = 0x2;
        g->mInterpRate = 1.0f;
        g->mInterpWeight = 256;
        g->mAspect = 192;
        g->mDrawFlags = 0;
    }
    // Puts the script's points, colours and flags on the first particle, in both copies, so that
    // blending has no effect. It needs a live particle, and it overwrites what playing produced,
    // so it is called after the constructor and right before the draw.
    void set(uint32_t state) {
        auto* q = static_cast<PlainSubtypedParticle*>(g->mpActiveHead);
        const uint32_t n = q->pointCount();
        q->mFlags = (q->mFlags & ~0xFF0000u) | kDrawTag << 16;
        q->mPattern = state;
        for (uint32_t c = 0; c < 2; ++c) {
            q->mPos[c] = {};
            q->mAlpha[c] = kDrawValue;
            q->mColor[c][0] = q->mColor[c][1] = kDrawColour;
            vector4* a = g->attachedPoints(q, c);
            // Bounded by the particle's own point count as well as by the three script points,
            // because a rig built with one point has room for just one per copy.
            for (uint32_t i = 0; i < n && i < 3; ++i) a[i] = v4(kDrawPoints[i]);
        }
        q->mSubtype &= 0x00FFFFFFu;   // one colour
        // The particles of move types 1 and 3 carry an animation track; resetting it selects the
        // start of the pattern. The cast would read the wrong layout on a move type 4 particle, so
        // the move type is tested first.
        if (g->getMoveType() == 1 || g->getMoveType() == 3) {
            auto* e = static_cast<PatternSubtypedParticle*>(g->mpActiveHead);
            e->mTrack.mUser = 0;
            e->mFrame[0] = e->mFrame[1] = 0.0f;
        }
    }
};

TEST_F(LineDraw, VerticesAgainstTheScript) {
    for (const DrawGolden& c : kDrawGolden) {
        SCOPED_TRACE(c.name);
        // Move type 1 yields two draw types: 1 with an animation and 12 without. That is why the
        // rig gets its animation just for draw type 1, and why the draw type is checked before
        // anything else is compared.
        const uint32_t moveType = c.drawType == 4 ? 4 : c.drawType == 3 ? 3 : 1;
        DrawRig rig(moveType, c.drawType == 1);
        ASSERT_NE(rig.g, nullptr);
        EXPECT_EQ(rig.g->mDrawType, c.drawType);
        rig.set(c.state);
        const std::vector<PrimCommand> cmds = draw(rig.g);
        ASSERT_EQ(cmds.size(), 1u);
        const PrimCommand& k = cmds[0];
        EXPECT_EQ(k.mMaterial & 0x1F, c.kind);
        EXPECT_EQ(k.mVertexCount, c.vertices);
        EXPECT_EQ(k.mIndexCount, c.indices);
        // Bits 26 to 28 of the material repeat the state that set stored in mPattern.
        EXPECT_EQ(k.mMaterial & 0x1C000000u, c.state);
        if (c.drawType == 4) { EXPECT_EQ(k.mMaterial & 0x3FF0000u, 0u); }
        if (c.kind == 2) { EXPECT_EQ((k.mState & 0x400000u) != 0, c.drawType == 1); }
        // A recorded vertex is 32 bytes, so eight words. They are copied out because the vertex
        // memory mixes 8, 16 and 32 bit fields.
        std::vector<uint32_t> words(c.vertices * 8);
        std::memcpy(words.data(), k.mpVertices, words.size() * 4);
        for (uint32_t i = 0; i < words.size(); ++i) {
            const uint32_t how = c.words[i][0], want = c.words[i][1], got = words[i];
            // The first number of a golden word says which part is compared: 1 the low 16 bits, 3
            // the top byte, 2 and 4 the whole word, and 0 skips it. With 3, a word of 0x80402010
            // is compared as 0x80.
            const uint32_t seen = how == 4 ? got : how == 3 ? got >> 24 : how == 2 ? got : how == 1 ? got & 0xFFFF : 0;
            if (how) { EXPECT_EQ(seen, want) << "vertex " << i / 8 << " word " << i % 8; }
        }
    }
}

// Lines of fewer than two points record nothing; a width of 0 gives the
// distance ribbon along coordinates of 0; strip ribbons without an
// animation take the whole first texture as their cell.
TEST_F(LineDraw, SkippedLinesZeroWidthsAndTheWholeTexture) {
    for (uint32_t t : {1u, 3u, 4u}) {
        DrawRig rig(t, false, 1);
        ASSERT_NE(rig.g, nullptr);
        rig.set(0);
        EXPECT_TRUE(draw(rig.g).empty()) << t;
    }
    DrawRig zero(1, false, 3, 0.0f);
    ASSERT_NE(zero.g, nullptr);
    EXPECT_EQ(zero.g->mDrawType, 12u);
    zero.set(0);
    std::vector<PrimCommand> cmds = draw(zero.g);
    ASSERT_EQ(cmds.size(), 1u);
    for (uint32_t v = 0; v < 6; ++v) {
        uint16_t along;
        // The coordinate along the line is the 16 bit field at byte 16 of a vertex. Three points
        // with two sides each make the six vertices. A coordinate of 0 is stored as -32767, whose
        // bits are 0x8001.
        std::memcpy(&along, static_cast<const uint8_t*>(static_cast<const void*>(cmds[0].mpVertices)) + 32 * v + 16, 2);
        EXPECT_EQ(along, uint16_t(-32767)) << v;
    }
    DrawRig strip(12, false, 3, 1.5f, 5, 3);
    ASSERT_NE(strip.g, nullptr);
    EXPECT_EQ(strip.g->mDrawType, 14u);
    strip.set(0);
    // The row is the straight line from the particle to its anchor.
    auto* q = strip.g->mpActiveHead;
    q->mPos[0] = q->mPos[1] = {0, 0, -4, 0};
    // The row is built by updateAfterSteps and not by the draw, so it has to be called again after
    // the particle is moved; the draw would otherwise use the earlier line.
    strip.g->updateAfterSteps();
    cmds = draw(strip.g);
    ASSERT_EQ(cmds.size(), 1u);
    uint16_t uv[2][2];
    const auto* bytes = static_cast<const uint8_t*>(static_cast<const void*>(cmds[0].mpVertices));
    std::memcpy(uv[0], bytes + 5 * 32 + 16, 4);   // last point, second side
    // The far corner of the strip is the lower right of the texture in texels, 64 and 32. The cell
    // thus covers the whole first texture when no animation supplies one.
    EXPECT_EQ(uv[0][0], 64u);
    EXPECT_EQ(uv[0][1], 32u);
}

// The line writers on a particle, against the gradient and taper rows of
// particle_vertices_golden.py: n points built into k. The rows of k = n
// are the draws that write over the particle's own points; their bounds
// come out unscaled, so those draws call the same writers.
struct LineWriterCase {
    // The rows are initialised from the included table by position, so the order and sizes of
    // these members must match the script's output. The particle has n points, k are written, and
    // the bound2 pair holds the limits after scaling from n to k.
    uint32_t n, k, mode, bound, taperMode, taperBound, c0, c1;
    float a, b;
    uint32_t bound2, taperBound2;
    uint32_t colours[16];
    float widths[16];
};
const LineWriterCase kLineWriters[] = {
#define LINE_CASES
#include "tests/engine/effect/particle_vertices_golden.inc"
#undef LINE_CASES
};

TEST_F(LineDraw, LineWritersOnTheParticleAgainstTheScript) {
    DrawRig rig(1, false);
    ASSERT_NE(rig.g, nullptr);
    rig.set(0);
    cParticleGenerator* g = rig.g;
    auto* q = static_cast<ExtentSubtypedParticle*>(g->mpActiveHead);
    for (const LineWriterCase& c : kLineWriters) {
        SCOPED_TRACE(testing::Message() << "n " << c.n << " k " << c.k << " mode " << c.mode);
        // Equal counts must leave the bound as it was. This is what lets draws over the particle's
        // own points use the same writers as subdivided ones.
        if (c.n == c.k) { EXPECT_EQ(c.bound2, c.bound); }
        // Packs the point count into bits 8 to 15, the bound into 16 to 23 and the mode from bit
        // 24, keeping the low byte and the top four bits. With n = 5, bound = 2 and mode = 1 this
        // adds 0x01020500.
        q->mSubtype = (q->mSubtype & 0xF00000FFu) | c.n << 8 | c.bound << 16 | c.mode << 24;
        q->mExtentFlags = c.taperBound | c.taperMode << 8;
        for (uint32_t i = 0; i < 2; ++i) {
            q->mColor[i][0] = c.c0, q->mColor[i][1] = c.c1;
            q->mAlpha[i] = 0x4321;
            q->mExtent[i] = c.a, q->mExtent2[i] = c.b;
        }
        ParticleVertex a[16] = {}, b[16] = {}, t[16] = {};
        RibbonPoint r[16] = {};
        // -7 is a marker: the B2 writer sets colours but has to leave the width alone, so the
        // value must still be there afterwards.
        for (ParticleVertex& v : b) v.mWidth = -7.0f;
        int16_t cell[4] = {}, cellD[4] = {};
        g->writeLineVerticesA2(q, a, c.k, cell);
        g->writeLineVerticesB2(q, b, c.k);
        g->writeLineVerticesC2(q, t, c.k);
        g->writeLineVerticesD2(q, r, c.k, cellD);
        for (uint32_t j = 0; j < c.k; ++j) {
            SCOPED_TRACE(j);
            EXPECT_EQ(a[j].mColor, c.colours[j]);
            EXPECT_EQ(b[j].mColor, c.colours[j]);
            EXPECT_EQ(t[j].mColor, c.colours[j]);
            EXPECT_EQ(r[j].mColor, c.colours[j]);
            EXPECT_EQ(a[j].mAlpha, 0x4321);
            // The ribbon writer sets the top bit of the alpha word: 0x4321 | 0x8000 = 0xC321. The
            // A2 writer stores the particle's value unchanged.
            EXPECT_EQ(r[j].mAlpha, 0xC321);
            EXPECT_FLOAT_EQ(a[j].mWidth, c.widths[j]);
            EXPECT_FLOAT_EQ(r[j].mWidth, c.widths[j]);
            EXPECT_EQ(b[j].mWidth, -7.0f);   // no width and no coordinates
            EXPECT_EQ(b[j].mU, 0.0f);
            // The whole 64 x 32 texture without an animation: down its left edge.
            EXPECT_EQ(t[j].mU, 0.0f);
            // With five points the coordinate runs 0, 0.25, 0.5, 0.75, 1. A single point has no
            // range to divide and gets 1.
            EXPECT_FLOAT_EQ(t[j].mV, c.k == 1 ? 1.0f : float(j) / float(c.k - 1));
        }
        // The arrays start zeroed, so a colour of 0 just behind the last point shows that the
        // writer stopped at k.
        if (c.k < 16) { EXPECT_EQ(a[c.k].mColor, 0u); }
        const int16_t whole[4] = {0, 0, 64, 32};
        for (uint32_t i = 0; i < 4; ++i) {
            EXPECT_EQ(cell[i], whole[i]);
            EXPECT_EQ(cellD[i], cell[i]);
        }
    }
    // Colour-only lines have no width.
    DrawRig plain(4, false);
    ASSERT_NE(plain.g, nullptr);
    plain.set(0);
    ParticleVertex v[3];
    RibbonPoint r[3];
    // The marker of 5 must be replaced by 0. A move type 4 particle has no extent fields, so the
    // writers have to store a width themselves and cannot leave the old contents of the work
    // memory.
    for (uint32_t j = 0; j < 3; ++j) v[j].mWidth = r[j].mWidth = 5.0f;
    int16_t cell[4];
    auto* p4 = static_cast<PlainSubtypedParticle*>(plain.g->mpActiveHead);
    plain.g->writeLineVerticesA2(p4, v, 3, cell);
    plain.g->writeLineVerticesD2(p4, r, 3, cell);
    for (uint32_t j = 0; j < 3; ++j) {
        EXPECT_EQ(v[j].mWidth, 0.0f);
        EXPECT_EQ(r[j].mWidth, 0.0f);
    }
}

TEST_F(LineDraw, NoWorkAreaDrawsNothing) {
    DrawRig rig(4, false);
    ASSERT_NE(rig.g, nullptr);
    rig.set(0);
    std::vector<PrimCommand> out;
    frame([&](cDraw& d) {
        primitives->beginFrame();
        EXPECT_EQ(primitives->pushTag(&d, nullptr, false, 0), 0u);
        // Calls draw with a null work block in place of the usual one. The commands are collected
        // inside the frame and before the tag is popped, so an empty result means that nothing was
        // recorded.
        rig.g->draw(&d, nullptr);
        out = drawnCommands(*primitives);
        primitives->getRecorder(0)->popTag();
    });
    EXPECT_TRUE(out.empty());
}

} // namespace linetest

// ---- bad input ----

namespace linetest {

// Every line move type with kinds 0-6, the kind-5 variants, and point
// counts 0 and 255, subdivided and trailing.
EflWriter lineMutationBase(int only = -1) {
    struct Row {
        uint32_t moveType;
        uint8_t kind, points, variant, subdivision;
    } rows[] = {{1, 1, 4, 0, 2}, {3, 6, 6, 0, 1}, {4, 2, 5, 0, 0}, {12, 5, 8, 0, 0}, {13, 5, 6, 1, 3},
                {14, 5, 6, 2, 2}, {4, 0, 255, 0, 1}, {1, 4, 0, 0, 1}, {3, 5, 3, 3, 0}, {14, 9, 4, 0, 0}};
    // With only at -1 the list gets an entry for each table row; any other value picks that single
    // row, which helps to narrow a failure down. It must then be a valid index into rows.
    const uint32_t count = only < 0 ? uint32_t(std::size(rows)) : 1;
    EflWriter w(uint16_t(count), 1);
    const uint32_t j = w.addJointBlock(EflWriter::kJointFullSize);
    w.setJointOffset(0, j);
    w.setJointScale(j, 1.0f);
    w.setJoint(j, 0, 0, {0, 0, 0}, -1, {0, 0, 0, 1}, 0, 0);
    for (uint32_t i = 0; i < count; ++i) {
        const Row& r = rows[only < 0 ? i : uint32_t(only)];
        const uint32_t c = w.addCommonBlock(), p = w.addLineBlock(), ch = w.addChannelBlock(), em = w.addEmitterBlock();
        w.setParticleCount(c, 12);
        w.setSeeds(c, 1, {int32_t(31 + i)});
        w.setEmission(c, {2, 1}, {0, 0}, {3, 0}, {2, 0});
        w.setGeneratorScale(c, {1.0f, 0.0f});
        w.setEmitterScale(c, {{1.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 0.0f}});
        w.setVolume(c, 1, {{1.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 0.0f}}, 2);
        w.setAlpha(p, {200.0f, 10.0f});
        w.setSize(p, {1.0f, 0.5f}, {0.01f, 0.0f}, 1.0f);
        w.setLineKind(p, r.moveType, r.kind, r.points, 3, 2, r.variant);
        w.setLineTaper(p, 2, 1);
        w.setLineSubdivision(p, r.moveType, r.subdivision);
        w.setLineColours(p, r.moveType, 1, {0xFF102030u, 0x80405060u}, {0x40FFFFFFu, 0xFF000000u});
        w.setLineWidths(p, {0.5f, 0.2f}, {0.01f, 0.0f}, {0.1f, 0.0f}, {0.0f, 0.0f});
        // Fills 22 pairs with distinct nonzero values so that as many features as possible are
        // active. The order matters: the writes that follow put back the words that are not pairs,
        // and a number like 0.25 read as an offset or a kind would make the unmutated list
        // invalid.
        for (uint32_t k = 0; k < 176; k += 8) w.setLinePair(p, r.moveType, k, {0.25f + 0.01f * float(k), 0.5f});
        const uint32_t sub = p + EflWriter::lineSubBlock(r.moveType);
        // Words that name curves or kinds, not pairs: none, and volume kind 1.
        for (uint32_t at : {76u, 84u, 104u, 108u, 136u, 140u, 184u}) w.setU32(sub + at, at == 184 ? 1 : 0);
        for (uint32_t at : {50u, 132u}) w.setU16(sub + at, 0);
        // Overwrites the lower half of word 104, which the loop above set to 0, so it must stay
        // behind that loop.
        w.setU16(sub + 104, 2);
        w.setU32(sub + 4, 20u << 16);   // a rope's warm-up: 20 steps
        w.setU32(p + EflWriter::lineSubBlock(r.moveType) + 120, 0x300);
        const uint32_t length = w.addBlock(content::EffectCurveWriter(0).floatKey(0, 1.0f, 0.5f).floatKey(8, 3.0f, 0.0f).build());
        // The curve offset is stored in 16 bits and counted from the start of the particle block,
        // so the curve has to lie behind that block and within 65535 bytes of it. It comes last
        // because the field at 50 was zeroed above.
        if (r.kind == 4 || r.kind == 6) w.setU16(p + EflWriter::lineSubBlock(r.moveType) + 50, uint16_t(length - p));
        w.setEntry(i, c, 0, p, r.moveType, ch, 0, em, i % 2 ? 0 : 1);
    }
    return w;
}

TEST_F(LineDraw, MutatedLineListsPlayAndDrawOrFailCleanly) {
    // The sets as the resolver leaves them with their resources found (none asked for).
    const auto found = [](rEffectList& l) {
        for (uint32_t i = 0; i < l.getResourceSetCount(); ++i)
            if (rEffectList::cResourceSet* set = l.getResourceSet(i)) set->mMissing = 0;
    };
    {
        // Plays the list unmutated first. If one of the ten rows failed to give a generator, the
        // mutations below would test less than they seem to.
        Played p(lineMutationBase(), found);
        uint32_t generators = 0;
        for (cParticleManager* g = p.e->getGenerators(); g; g = g->mpNext) ++generators;
        EXPECT_EQ(generators, 10u) << std::hex << p.e->mMode;
    }
    efxtest::EffectRig rig;
    // Tells the effect system the byte size of the same memory that is passed to draw, so the
    // limit the draws work with and the real buffer agree.
    rig.fx.mTempBuffSize = uint32_t(work.size() * sizeof(ParticleVertex));
    efxtest::clearTypeRecords();
    const std::vector<uint8_t> base = lineMutationBase().build();
    uint32_t seed = 7007, played = 0;
    for (uint32_t m = 0; m < 600; ++m) {
        // Each round starts again from the valid list, so changes do not pile up until everything
        // is rejected. The last argument of mutateListData cycles through 1 to 4.
        std::vector<uint8_t> bytes = base;
        efxtest::mutateListData(bytes, seed, m, 1 + m % 4);
        rEffectList* list = efxtest::loadBytes<rEffectList>(bytes);
        // Refusing a damaged list at load is a valid outcome; the test is after lists that load
        // and then misbehave.
        if (!list) continue;
        found(*list);
        {
            // The inner block ends the effect before list->release() below, so the effect is gone
            // by the time the test gives up its own hold on the list.
            std::unique_ptr<uEffect> e(new uEffect);
            e->setBeFlag(cUnit::BE_ACTIVE);
            e->setEffectList(list);
            if (e->getGenerators()) ++played;
            // Plays up to 12 frames but stops once the effect asks to be killed, as a further
            // frame would step an effect that has ended.
            for (int f = 0; f < 12 && e->getBeFlag() != cUnit::BE_KILL; ++f) efxtest::frame(*e);
            // Every generator draws into one recorded frame.
            if (m % 8 == 0)
                frame([&](cDraw& d) {
                    primitives->beginFrame();
                    EXPECT_EQ(primitives->pushTag(&d, nullptr, false, 0), 0u);
                    for (cParticleManager* g = e->getGenerators(); g; g = g->mpNext)
                        if (auto* pg = kxCast<cParticleGenerator>(g)) pg->draw(&d, work.data());
                    primitives->getRecorder(0)->popTag();
                });
        }
        list->release();
    }
    // At least a third of the 600 rounds must get as far as having generators. Without this the
    // test would also pass if nearly every list were refused.
    EXPECT_GT(played, 200u);
}

} // namespace linetest

namespace linetest {

// A birth-only length curve gives the start length; the speed pair then
// moves it. A per-frame curve below 0 holds the length at 0 and the particle lives.
TEST(LineObjects, LengthCurvesBirthOnlyAndBelowZero) {
    struct Case {
        bool birthOnly;
        float value;
        float expectBirth;
        bool speedBit;
    } cases[] = {{true, 2.0f, 2.0f, true}, {false, -1.0f, 0.0f, false}};
    for (const Case& c : cases) {
        Entry s;
        s.kind = 4, s.points = 3;
        s.edit = [&](EflWriter& w, const Blocks& b) {
            content::EffectCurveWriter curve(0);
            if (c.birthOnly) curve.setBirthOnly();
            // Two keys of equal value make the curve constant, so the moment at which it is
            // sampled does not matter.
            const uint32_t at = w.addBlock(curve.floatKey(0, c.value, 0).floatKey(100, c.value, 0).build());
            w.setU16(b.particle + 96 + 50, uint16_t(at - b.particle));
            w.setLinePair(b.particle, 4, 64, {0.5f, 0.0f});
            w.setF32(b.particle + 96 + 72, 1.0f);
        };
        Played p(writeList(s));
        cParticleGenerator* g = p.gen();
        ASSERT_NE(g, nullptr);
        p.frame();
        ParticleHeader* q = g->mpActiveHead;
        ASSERT_NE(q, nullptr);
        const auto* r = reinterpret_cast<const LineShapeRecord*>(g->attachedArea(q) + 32 * 3);
        // The speed pair is present in both cases, but bit 0x200 is set just for the birth-only
        // curve. A per-frame curve, marked by 0x400000, dictates the length itself and leaves the
        // speed unused.
        EXPECT_EQ((q->mFlags2 & 0x200) != 0, c.speedBit) << c.birthOnly;
        EXPECT_EQ((q->mFlags2 & 0x400000) != 0, !c.birthOnly);
        // The birth frame stepped once: birth-only + speed 0.5 gives 2.5.
        EXPECT_FLOAT_EQ(r->mLength[q->newest()], c.birthOnly ? c.expectBirth + 0.5f : 0.0f);
        for (int k = 0; k < 5; ++k) p.frame();
        // The length is 0 in the second case and the particle still lives. Reaching 0 through the
        // speed ends it, as LineLengthSpeedEndsAtExactlyZero shows; being held there by a curve
        // does not.
        EXPECT_EQ(liveCount(g), 1u);
    }
}

// With both = false only the current copy is rebuilt.
TEST(LineObjects, BuildersWriteTheOlderCopyOnlyWithBoth) {
    Entry s;
    s.kind = 4, s.points = 3;
    s.edit = [](EflWriter& w, const Blocks& b) { w.setLinePair(b.particle, 4, 56, {2.0f, 0.0f}); };
    Played p(writeList(s));
    cParticleGenerator* g = p.gen();
    ASSERT_NE(g, nullptr);
    p.frame();
    ParticleHeader* q = g->mpActiveHead;
    ASSERT_NE(q, nullptr);
    auto* r = reinterpret_cast<LineShapeRecord*>(g->attachedArea(q) + 32 * 3);
    // Changes both lengths but rebuilds nothing yet. The last point of each copy is still at z = 2
    // from the birth frame, so 2 or 4 tells which copies a call has written.
    r->mLength[0] = r->mLength[1] = 4.0f;
    g->buildLineShape(q, 96, false);
    EXPECT_FLOAT_EQ(g->attachedPoints(q, q->newest())[2].z, 4.0f);
    EXPECT_FLOAT_EQ(g->attachedPoints(q, q->older())[2].z, 2.0f);
    g->buildLineShape(q, 96, true);
    EXPECT_FLOAT_EQ(g->attachedPoints(q, q->older())[2].z, 4.0f);
}

// Variant 0: a freeze countdown of 0 freezes its direction from birth;
// distance mode follows the anchor distance while both directions live.
// Variant 4 and up gets no record and no step.
TEST(LineObjects, DirectedLineFreezeDistanceAndVariantFour) {
    {
        Entry s;
        s.kind = 5, s.variant = 0, s.points = 5;
        s.edit = [](EflWriter& w, const Blocks& b) { w.setU16(b.particle + 96 + 190, 0x1); };
        Played p(writeList(s));
        cParticleGenerator* g = p.gen();
        ASSERT_NE(g, nullptr);
        p.frame();
        const auto* r = reinterpret_cast<const DirectedLineRecord*>(g->attachedArea(g->mpActiveHead));
        // Bit 0x1 of the flag word freezes the start direction, and a countdown of 0 means it is
        // frozen once the birth frame is over. The end has its own bit and stays live.
        EXPECT_EQ(r->mLineFlags & DirectedLineRecord::START_LIVE, 0);
        EXPECT_NE(r->mLineFlags & DirectedLineRecord::END_LIVE, 0);
    }
    {
        Entry s;
        s.kind = 5, s.variant = 0, s.points = 5;
        s.edit = [](EflWriter& w, const Blocks& b) {
            w.setU16(b.particle + 96 + 190, 0x4);
            w.setLinePair(b.particle, 4, 152, {1.0f, 0.0f});   // distance offset
        };
        Played p(writeList(s));
        cParticleGenerator* g = p.gen();
        ASSERT_NE(g, nullptr);
        p.frame();
        ParticleHeader* q = g->mpActiveHead;
        auto* r = reinterpret_cast<DirectedLineRecord*>(g->attachedArea(q));
        // Smoothing 1 / (0 + 1): the length jumps to distance + offset.
        q->mPos[0] = q->mPos[1] = {0, 6, 0, 0};
        g->moveDirectedLine(q, 96);
        // The anchor is stored in the joint's space, so it is transformed the way the routine sees
        // it, with the identity when there is no joint. With the anchor at the origin the expected
        // length is 6 + 1 = 7.
        const vector4 anchor = transformPointByMatrix(r->mVolumePoint, g->mpJoint ? g->mpJoint->mMatrix2 : kIdentityMatrix);
        const float dx = anchor.x, dy = 6.0f - anchor.y, dz = anchor.z;
        const float d = std::sqrt(dx * dx + dy * dy + dz * dz) + 1.0f;
        EXPECT_NEAR(r->mLength[q->newest()], d, 1e-4f);
    }
    {
        Entry s;
        s.kind = 5, s.variant = 4, s.points = 5, s.count = 2;
        Played p(writeList(s));
        cParticleGenerator* g = p.gen();
        ASSERT_NE(g, nullptr);
        // No record means no attached area, so the two particles lie back to back. A step that
        // wrote a record anyway would damage the second header, which the link check below would
        // show.
        EXPECT_EQ(g->mStride, g->mRecordSize);
        for (int k = 0; k < 3; ++k) p.frame();
        EXPECT_EQ(liveCount(g), 2u);
        EXPECT_EQ(g->mpActiveHead->mpNext->mpPrev, g->mpActiveHead);
        EXPECT_TRUE(g->mpActiveHead->mFlags2 & 0x2000);
    }
}

} // namespace linetest
