// Path emitter shapes on real lists: the path-length tables and the
// distance-to-position reading against particle_path_golden.py, the index
// stepping, the strip path and axis shapes moving, ending and leaving their
// paths, and the short and empty parts.
#include "engine/effect/particle/ParticlePath.h"
#include "engine/effect/particle/cParticleGenerator.h"
#include "engine/effect/resource/rEffectStrip.h"
#include "tests/engine/effect/EffectUnitFixture.h"
#include "tests/engine/effect/PlayedGenerators.h"

#include "content/EffectResourceWriters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace pathtest {

#include "tests/engine/effect/particle_path_golden.inc"

using content::EflWriter;
using Played = efxtest::PlayedList<uEffect>;

// An unknown name gives an empty vector, not an error. Coordinates are multiplied by s, so a scale
// of 2 doubles the path lengths too, and w is 0 throughout.
std::vector<vector4> shapePoints(const std::string& name, float s) {
    std::vector<std::vector<float>> base;
    if (name == "square") base = {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}};
    else if (name == "zig") base = {{0, 0, 0}, {1, 2, 0}, {3, 1, 1}, {4, 3, 0}, {6, 0, 2}};
    else if (name == "tri") base = {{0, 0, 0}, {2, 0, 0}, {1, 1.5f, 0}};
    else if (name == "pair") base = {{0, 0, 0}, {3, 4, 0}};
    else if (name == "same") base = {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}};
    else if (name == "one") base = {{5, 6, 7}};
    std::vector<vector4> out;
    for (const auto& p : base) out.push_back({p[0] * s, p[1] * s, p[2] * s, 0.0f});
    return out;
}

// Goes through the real writer and loader instead of filling an rEffectStrip by hand, so the
// points reach the generator the way file data would. Only the vertex positions vary; the other
// vertex fields are constants. The caller takes over the returned resource.
rEffectStrip* stripOf(const std::vector<vector4>& points) {
    content::EfsWriter w;
    std::vector<content::EfsWriter::Vertex> v;
    for (const vector4& p : points) v.push_back({{p.x, p.y, p.z}, {0, 0, 0, 0}, {0, 1, 0}, {0, 0, 0}});
    w.addPart(v);
    return efxtest::loadBytes<rEffectStrip>(w.build());
}

// The defaults describe an open linear strip path with one subdivision and a particle that stands
// still at distance 0. Tests then change the fields they are about. In the path word the low bits
// pick the path type, 0x800 closes the loop and 0x4000 asks for the point buffer.
struct Path {
    uint32_t shape = 3;
    uint32_t word = 1;            // path word at 120
    uint32_t subdivisions = 1;
    float speed = 0.0f, accel = 0.0f, start = 0.0f;
    uint32_t endWord = 0;         // path end word at 64
    float gravity = 0.0f;
    float axisLength = 0.0f;      // shape 6
    float commonFactor = 1.0f;
    uint16_t steps = 0;
    uint16_t frames = 0;          // frames on the path
    float ease[2] = {1.0f / 3.0f, 2.0f / 3.0f};
    bool particleFlag4000 = false;
};

// Builds a list with one entry and one joint at the origin, without rotation and at scale 1, so
// that joint space and world space agree until a test moves the effect. The second value of the
// emission, scale and motion pairs stays 0, because the tests predict positions from a particle's
// age alone.
EflWriter pathList(const Path& c) {
    EflWriter w(1, 1);
    const uint32_t j = w.addJointBlock(EflWriter::kJointFullSize);
    w.setJointOffset(0, j);
    w.setJointScale(j, 1.0f);
    w.setJoint(j, 0, 0, {0, 0, 0}, -1, {0, 0, 0, 1});
    const uint32_t common = w.addCommonBlock(), particle = w.addParticleBlock(), channel = w.addChannelBlock();
    const uint32_t e = w.addPathEmitterBlock();
    w.setParticleCount(common, 64);
    w.setSeeds(common, 1, {77});
    w.setEmission(common, {1, 0}, {0, 0}, {1, 0}, {0, 0});
    w.setGeneratorScale(common, {1.0f, 0.0f});
    w.setEmitterScale(common, {{1.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 0.0f}});
    w.setEmitterAxes(e, 4, 0);   // +Z axis, order XYZ
    w.setPathMotion(e, {c.speed, 0}, {c.accel, 0}, {c.start, 0}, {c.gravity, 0});
    w.setPathEnd(e, c.endWord, {c.frames, 0});
    w.setPathScale(e, {{1, 0}, {1, 0}, {1, 0}, {c.commonFactor, 0}});
    // The bytes at 120 depend on the shape: pathMutationBase puts a path word there for shape 3
    // and a float length for shape 6. So just the setter of the chosen shape runs. Shape 5 gets
    // neither, and its test attaches the curve itself.
    if (c.shape == 6) w.setAxisLength(e, c.axisLength);
    else if (c.shape == 3) w.setStripPath(e, c.word, 0, c.subdivisions, {c.steps, 0}, c.ease[0], c.ease[1]);
    w.setEntry(0, common, 0, particle, 22, channel, 0, e, c.shape);
    return w;
}

// The list played with the path strip of the given points in its set.
struct PathPlay : Played {
    // An empty point list leaves the set without a strip, which is how the tests reach the case of
    // a path with no part.
    PathPlay(const Path& c, const std::vector<vector4>& points, uint32_t tempBuff = 0)
        : Played(pathList(c), 2, {}, [&](rEffectList& l) {
              rEffectList::cResourceSet* set = l.getResourceSet(0);
              if (!set) return;
              // Cleared before the strip check, so a set without a strip is not marked as missing
              // something either.
              set->mMissing = 0;
              if (c.shape == 3 && !points.empty()) set->mpChildStrip = stripOf(points);   // the set releases it
          }, tempBuff) {}
    // The cast is unchecked, so this may be used just for generators whose emitter is one of the
    // path shapes, as pathList builds them.
    PathEmitterRecord* record(const ParticleHeader* p) const {
        return static_cast<PathEmitterRecord*>(gen()->getEmitterRecord(p));
    }
};

// The tolerance is relative above 1 and flat below it: an expected 8 allows about 1.6e-4, while
// 0.5 and 0 both allow about 2e-5.
float relTol(float v) { return 2e-5f * std::max(1.0f, std::fabs(v)) + 1e-9f; }

TEST(ParticlePath, TablesAgainstTheScript) {
    for (const PathTableGolden& g : kPathTableGolden) {
        const std::vector<vector4> P = shapePoints(g.shape, g.scale);
        // The buffer is filled with -1, a value no path length can have, so that an entry the
        // builder skipped, or one written beyond its count, shows up. The 64 slots must stay more
        // than the largest golden count, since out[n] is read below.
        std::vector<float> out(64, -1.0f);
        const uint32_t n = buildPathLengthTable(out.data(), P.data(), uint32_t(P.size()), g.kind, g.closed, g.n);
        const std::string what = std::string(g.shape) + " kind " + std::to_string(g.kind) + " n " +
                                 std::to_string(g.n) + (g.closed ? " closed" : " open") + " x" + std::to_string(g.scale);
        // Other path types write no table, though their entry count stands.
        if (g.kind >= 1 && g.kind <= 3) {
            EXPECT_EQ(pathLengthEntries(uint32_t(P.size()), g.n, g.closed), g.count) << what;
        }
        // Fatal on a mismatch, because n bounds the reads from g.entries in the loop that follows.
        ASSERT_EQ(n, g.count) << what;
        for (uint32_t i = 0; i < n; ++i)
            EXPECT_NEAR(out[i], g.entries[i], relTol(g.entries[i])) << what << " " << i;
        EXPECT_EQ(out[n], -1.0f) << what << ": written past its entries";
    }
}

TEST(ParticlePath, PositionsAgainstTheScript) {
    for (const PathPositionGolden& g : kPathPositionGolden) {
        const std::vector<vector4> P = shapePoints(g.shape, g.scale);
        Path c;
        // Type and closing bit share one word: type 2 on a closed path gives 0x802.
        c.word = g.kind | (g.closed ? 0x800 : 0);
        c.subdivisions = g.n;
        PathPlay r(c, P);
        ASSERT_NE(r.gen(), nullptr);
        r.frame();   // the first step measures the path
        // A zeroed record made by hand stands in for a particle's own, so that any distance can be
        // asked for without moving a particle there. The distance goes in copy 0, and the last
        // argument of the call names that same copy.
        PathEmitterRecord rec = {};
        rec.mDistance[0] = g.distance;
        vector4 out = {};
        const uint32_t end = r.gen()->getStripPathPosition(&rec, out, 0);
        const std::string what = std::string(g.shape) + " kind " + std::to_string(g.kind) + " d " +
                                 std::to_string(g.distance) + " x" + std::to_string(g.scale);
        EXPECT_EQ(end, g.end) << what;
        // Equals 4e-4 times the scale, so the allowed error grows with the path: 8e-4 at scale 2.
        const float tol = 4e-5f * g.scale * 10.0f;
        EXPECT_NEAR(out.x, g.pos[0], tol) << what;
        EXPECT_NEAR(out.y, g.pos[1], tol) << what;
        EXPECT_NEAR(out.z, g.pos[2], tol) << what;
        // A closed path keeps its distance inside the loop.
        if (g.closed) {
            // The record is read back after the call because the position lookup also wraps the
            // stored distance. On a loop of length 4, a distance of 5 has to come back as 1, and
            // -1 as 3.
            EXPECT_GE(rec.mDistance[0], 0.0f) << what;
            EXPECT_LT(rec.mDistance[0], r.gen()->getPathLength()) << what;
        }
    }
}

TEST(ParticlePath, TheTableIsMeasuredOnceAndZeroWithoutScratch) {
    Path c;
    c.word = 0x801;
    const std::vector<vector4> P = shapePoints("square", 2.0f);
    {
        PathPlay r(c, P);
        ASSERT_NE(r.gen(), nullptr);
        // Four corners on a closed path with one subdivision make four sides, hence four entries.
        // The count is known before the first frame, while the lengths are not.
        EXPECT_EQ(r.gen()->getPathLengthCount(), 4u);
        r.frame();
        float* t = r.gen()->getPathLengthTable();
        ASSERT_NE(t, nullptr);
        // The last entry is the whole loop: four sides of 2 make 8.
        EXPECT_FLOAT_EQ(t[3], 8.0f);
        // The wrong value acts as a marker: a second measurement would put 8 back.
        t[3] = 5.0f;   // a fixed path is not measured again
        r.frame();
        EXPECT_FLOAT_EQ(t[3], 5.0f);
    }
    {
        // A scratch block too small for the four points: the table reads zeros.
        PathPlay r(c, P, 32);
        ASSERT_NE(r.gen(), nullptr);
        // The 32 bytes passed as scratch hold two 16-byte points, not four. Putting a 7 in the
        // table before the first frame shows that the zeros are written by the failed measurement
        // and are not just left from the allocation.
        r.gen()->getPathLengthTable()[0] = 7.0f;
        r.frame();
        for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(r.gen()->getPathLengthTable()[i], 0.0f);
    }
}

TEST(ParticlePath, ShortAndEmptyPartsHaveNoTable) {
    // One point: particles sit at it; no part at all: at the joint's origin.
    struct Case {
        std::vector<vector4> points;
        vector4 at;
        bool closed;
    } cases[] = {{shapePoints("one", 1.0f), {5, 6, 7, 0}, false},
                 {shapePoints("one", 1.0f), {5, 6, 7, 0}, true},
                 {{}, {0, 0, 0, 0}, false},
                 {{}, {0, 0, 0, 0}, true}};
    for (const Case& k : cases) {
        // The speed is not 0 here on purpose: over three frames a particle would drift if a path
        // without length were still walked.
        Path c;
        c.word = 1 | (k.closed ? 0x800 : 0);
        c.speed = 0.5f;
        c.subdivisions = 0;   // counts as one
        PathPlay r(c, k.points);
        ASSERT_NE(r.gen(), nullptr);
        // A single point has no segment to measure, and closing the path does not add one.
        EXPECT_EQ(r.gen()->getPathLengthCount(), 0u);
        for (int f = 0; f < 3; ++f) r.frame();
        // Without a live particle the loop below would check nothing and still pass.
        ASSERT_NE(r.gen()->mpActiveHead, nullptr);
        for (const ParticleHeader* p = r.gen()->mpActiveHead; p; p = p->mpNext) {
            EXPECT_FLOAT_EQ(p->mPos[p->newest()].x, k.at.x);
            EXPECT_FLOAT_EQ(p->mPos[p->newest()].y, k.at.y);
            EXPECT_FLOAT_EQ(p->mPos[p->newest()].z, k.at.z);
        }
    }
}

TEST(ParticlePath, ATableNoAllocationHoldsFailsTheBind) {
    // 4 x 2^30 entries would wrap a 32-bit byte count into a small one.
    for (uint32_t n : {0x40000000u, 0x10000000u, 0xFFFFFFFFu}) {
        Path c;
        // The open zig has four segments. With 0x10000000 subdivisions that is 2^30 entries of 4
        // bytes, a size of exactly 2^32, which is 0 in 32 bits. With 0x40000000 the entry count
        // itself already wraps to 0. Both the count and the byte size therefore need a check in
        // wider arithmetic.
        c.subdivisions = n;
        PathPlay r(c, shapePoints("zig", 1.0f));
        EXPECT_EQ(r.gen(), nullptr) << n;
    }
}

TEST(ParticlePath, ThePointBufferGoesWithTheFollowBit) {
    Path c;
    // Bit 0x4000 adds the point buffer, and the low bits still say linear path.
    c.word = 0x4001;
    c.subdivisions = 3;
    PathPlay r(c, shapePoints("zig", 1.0f));
    ASSERT_NE(r.gen(), nullptr);
    // 12 entries (48 bytes) after the 32-byte head, then five points, without any parent.
    EXPECT_EQ(r.gen()->getEmitterWorkSize(), 32u + 48u + 80u);
    ASSERT_NE(r.gen()->getPathPointBuffer(), nullptr);
    // The points start right behind the head and the table: 32 + 48 = 80.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(r.gen()->getPathPointBuffer()) -
                  static_cast<uint8_t*>(r.gen()->mpEmitterWork), 80);
}

// On a closed path, index n and index 0 are the same place, so a step forward from 3 of 4 lands on
// 0, and a step backward from 1 or from 0 lands on 4. An open path stops at 0 and at n.
TEST(ParticlePath, IndexSteppingWrapsAndEases) {
    struct Case {
        bool closed, forward;
        uint16_t from, n;
        uint16_t to;
    } cases[] = {
        {true, true, 3, 4, 0}, {true, true, 1, 4, 2}, {true, false, 1, 4, 4}, {true, false, 0, 4, 4},
        {true, false, 3, 4, 2}, {false, true, 4, 4, 4}, {false, true, 2, 4, 3}, {false, false, 0, 4, 0},
        {false, false, 1, 4, 0},
    };
    for (const Case& k : cases) {
        Path c;
        c.word = 1 | (k.closed ? 0x800 : 0);
        // With both ease values at 0 the fraction is cubed, so a missing ease shows clearly. Index
        // 2 of 4 on the closed square gives 0.125 x 4 = 0.5, where an even spread would give 2.
        c.ease[0] = c.ease[1] = 0.0f;   // x^3
        PathPlay r(c, shapePoints("square", 1.0f));
        ASSERT_NE(r.gen(), nullptr);
        r.frame();
        // The closing side counts only for the closed square: four sides of 1 against three.
        const float L = k.closed ? 4.0f : 3.0f;
        EXPECT_FLOAT_EQ(r.gen()->getPathLength(), L);
        PathEmitterRecord rec = {};
        rec.mPathFlags = k.forward ? PathEmitterRecord::STEP_FORWARD : PathEmitterRecord::STEP_BACKWARD;
        rec.mStepCount = k.n;
        rec.mStepIndex = k.from;
        // The second argument names the copy to be written, so the result is read from
        // mDistance[1].
        r.gen()->advancePathDistance(&rec, 1);
        EXPECT_EQ(rec.mStepIndex, k.to) << k.closed << k.forward << k.from;
        const float x = float(k.to) / float(k.n);
        EXPECT_NEAR(rec.mDistance[1], x * x * x * L, 1e-6f);
    }
    // Without stepping the distance moves by the speed from the other copy.
    PathPlay r(Path{}, shapePoints("square", 1.0f));
    // No step flags are set, so the step index plays no part: 1.25 from copy 0 plus the speed -0.5
    // gives 0.75 in copy 1.
    PathEmitterRecord rec = {};
    rec.mDistance[0] = 1.25f;
    rec.mSpeed = -0.5f;
    r.gen()->advancePathDistance(&rec, 1);
    EXPECT_FLOAT_EQ(rec.mDistance[1], 0.75f);
}

// The oldest live particle (the list's head).
const ParticleHeader* oldest(const cParticleGenerator* g) { return g->mpActiveHead; }

TEST(ParticlePath, StripParticlesTravelEndAndLeave) {
    // Five points along X one apart, a speed of 0.5: the distance is the x
    // of the particle, 0.5 per move (its age counts its moves), and the end
    // (4) comes at move 8.
    std::vector<vector4> line;
    for (int i = 0; i < 5; ++i) line.push_back({float(i), 0, 0, 0});
    struct Case {
        const char* what;
        uint32_t endWord;
        uint16_t frames;      // on the path before a leave
        float gravity;
        uint32_t steps;
    } cases[] = {
        {"stays at the end", 0, 0, 0, 14},
        {"dies at the end", 0x200, 0, 0, 14},
        {"leaves at the end at its speed", 0x101, 1000, 0, 14},
        {"leaves after three frames", 0x001, 3, 0, 14},
        {"falls after leaving", 0x101, 1000, 0.125f, 14},
    };
    for (const Case& k : cases) {
        Path c;
        c.speed = 0.5f;
        c.endWord = k.endWord;
        c.gravity = k.gravity;
        c.frames = k.frames;
        PathPlay r(c, line);
        ASSERT_NE(r.gen(), nullptr) << k.what;
        uint32_t oldestAge = 0;
        for (uint32_t f = 0; f < k.steps; ++f) {
            r.frame();
            for (const ParticleHeader* p = r.gen()->mpActiveHead; p; p = p->mpNext) {
                const PathEmitterRecord* e = r.record(p);
                const uint32_t a = p->mAge;
                oldestAge = std::max(oldestAge, a);
                const vector4 at = p->mPos[p->newest()];
                const bool leaves = k.endWord & 0xFF;
                // With three frames on the path a particle is off it from age 4. With 1000 frames
                // the end of the path comes first, at age 8. For the cases that do not leave, the
                // value goes unused.
                const uint32_t leaveAt = k.frames < 8 ? k.frames + 1u : 8u;
                const bool off = leaves && a >= leaveAt;
                // Since the path is straight and a leaving particle keeps its speed, one formula
                // covers both parts of its flight: at age 12 it is at 6. A particle that stays is
                // held at 4.
                const float x = leaves ? 0.5f * float(a) : std::min(0.5f * float(a), 4.0f);
                EXPECT_NEAR(at.x, x, 1e-4f) << k.what << " age " << a;
                EXPECT_EQ((e->mPathFlags & PathEmitterRecord::ON_PATH) == 0, off) << k.what << " age " << a;
                if (!off) {
                    // Flag 0x400 reports that the end was reached. It is compared just while the
                    // particle is on the path, and it is already due at age 8, when the distance
                    // is exactly 4.
                    EXPECT_EQ((p->mFlags & 0x400) != 0, a >= 8) << k.what << " age " << a;
                }
                // A flyer falls once it has a fall speed: from the second move after leaving.
                if (k.gravity > 0.0f && a >= leaveAt + 2) {
                    // Leaving at age 8, the particle is still level at 8 and 9 and is below the
                    // line from 10 on.
                    EXPECT_LT(at.y, 0.0f) << k.what << " age " << a;
                } else {
                    EXPECT_NEAR(at.y, 0.0f, 1e-5f) << k.what << " age " << a;
                }
                if (k.endWord & 0x200) {
                    // The particle is gone in the same move that reaches the end, so age 8 must
                    // not be seen in the list.
                    EXPECT_LT(a, 8u) << k.what;
                }
            }
        }
        // Makes sure the checks above really met old enough particles: 12 lies past both the end
        // and the start of the fall, and 7 is the last age before a death at the end.
        EXPECT_GE(oldestAge, (k.endWord & 0x200) ? 7u : 12u) << k.what;
    }
}

TEST(ParticlePath, ClosedPathsWrapBothWays) {
    // A 2 x 1 rectangle loop (length 6, sides of unequal length, so a
    // search from a stale table index shows) at 0.7 a move, both ways: the
    // distance stays inside the loop, and the place is the side the wrapped
    // distance names.
    const std::vector<vector4> rect = {{0, 0, 0, 0}, {2, 0, 0, 0}, {2, 0, 1, 0}, {0, 0, 1, 0}};
    // Expects a distance already wrapped to 0 up to 6. The sides end at 2, 3, 5 and 6, so 5.3 lies
    // on the last side at z = 0.7.
    auto place = [](float d) -> vector4 {
        if (d < 2) return {d, 0, 0, 0};
        if (d < 3) return {2, 0, d - 2, 0};
        if (d < 5) return {2 - (d - 3), 0, 1, 0};
        return {0, 0, 1 - (d - 5), 0};
    };
    for (float speed : {0.7f, -0.7f}) {
        Path c;
        c.word = 0x801;
        c.speed = speed;
        PathPlay r(c, rect);
        ASSERT_NE(r.gen(), nullptr);
        uint32_t oldestAge = 0;
        // Age 17 is 11.9 along the path, nearly two loops, so particles cross the seam in both
        // directions.
        for (int f = 0; f < 18; ++f) {
            r.frame();
            for (const ParticleHeader* p = r.gen()->mpActiveHead; p; p = p->mpNext) {
                oldestAge = std::max(oldestAge, p->mAge);
                float want = std::fmod(speed * float(p->mAge), 6.0f);
                // fmod keeps the sign of its first argument, so the backward run needs the loop
                // length added: -0.7 becomes 5.3.
                if (want < 0) want += 6.0f;
                const float d = r.record(p)->mDistance[p->newest()];
                EXPECT_NEAR(d, want, 1e-4f) << speed << " age " << p->mAge;
                const vector4 at = p->mPos[p->newest()], w = place(want);
                EXPECT_NEAR(at.x, w.x, 1e-4f) << speed << " age " << p->mAge;
                EXPECT_NEAR(at.z, w.z, 1e-4f) << speed << " age " << p->mAge;
                // A loop has no end to reach, so the end flag must stay clear even when the
                // distance wraps.
                EXPECT_FALSE(p->mFlags & 0x400);
            }
        }
        // Past one loop each way.
        EXPECT_GE(oldestAge, 17u);
    }
}

TEST(ParticlePath, AxisParticlesClampAndLeave) {
    // The axis (+Z) runs to 2 x the common factor 1.5 = 3.
    struct Case {
        const char* what;
        float speed, start;
        uint32_t endWord;
    } cases[] = {
        {"forward, held at the far end", 0.75f, 0.0f, 0},
        {"backward, held at 0", -0.5f, 1.0f, 0},
        {"leaves past the end", 0.75f, 0.0f, 0x101},
    };
    for (const Case& k : cases) {
        Path c;
        c.shape = 6;
        c.axisLength = 2.0f;
        c.commonFactor = 1.5f;
        c.speed = k.speed;
        c.start = k.start;
        c.endWord = k.endWord;
        c.frames = k.endWord ? 1000 : 0;   // leaving only where the end says
        PathPlay r(c, {});
        ASSERT_NE(r.gen(), nullptr) << k.what;
        uint32_t oldestAge = 0;
        for (int f = 0; f < 8; ++f) {
            r.frame();
            for (const ParticleHeader* p = r.gen()->mpActiveHead; p; p = p->mpNext) {
                const uint32_t a = p->mAge;
                oldestAge = std::max(oldestAge, a);
                const float free = k.start + k.speed * float(a);
                const bool leaves = k.endWord & 0xFF;
                // Strict comparisons: a particle exactly at the end is not past it. At 0.75 a
                // move, age 4 stands at 3 without the flag and age 5 would be at 3.75. These
                // speeds are exact in binary, so the comparison does not depend on rounding.
                const bool past = free < 0.0f || free > 3.0f;
                const float z = leaves ? free : std::min(std::max(free, 0.0f), 3.0f);
                const vector4 at = p->mPos[p->newest()];
                EXPECT_NEAR(at.z, z, 1e-5f) << k.what << " age " << a;
                EXPECT_NEAR(at.x, 0.0f, 1e-6f) << k.what;
                const bool on = r.record(p)->mPathFlags & PathEmitterRecord::ON_PATH;
                EXPECT_EQ(on, !(leaves && past)) << k.what << " age " << a;
                // Once a particle has left the axis its end flag is no longer compared.
                if (on) {
                    EXPECT_EQ((p->mFlags & 0x400) != 0, past) << k.what << " age " << a;
                }
            }
        }
        EXPECT_GE(oldestAge, 7u) << k.what;
    }
}


TEST(ParticlePath, HoldFramesKeepFollowersOnTheMovingEmitter) {
    // Axis particles along +Z; then frames without a step while the effect
    // moves 10 along X. Its joints follow on hold (constant update): the generator
    // re-places its particles at their kept distances on the moved axis;
    // time does not advance.
    {
        const bool refreshed = true;
        Path c;
        c.shape = 6;
        // Long enough that no particle gets near the end, so clamping cannot mix with the effect
        // under test.
        c.axisLength = 100.0f;
        c.speed = 0.5f;
        PathPlay r(c, {});
        cParticleGenerator* g = r.gen();
        ASSERT_NE(g, nullptr);
        r.e->setConstUpdateMode(true);
        for (int f = 0; f < 4; ++f) r.frame();
        ParticleHeader* resting = g->mpActiveHead;
        ASSERT_NE(resting, nullptr);
        r.record(resting)->mMotion &= ~3u;   // resting: kept where it is
        // Set by hand so that the check after the hold frames can tell whether the flags were
        // reset.
        resting->mFlags |= 0x2;
        const vector4 restingAt = resting->mPos[resting->newest()];
        // Ages and distances are kept in list order and compared by position later, which also
        // requires that the hold frames neither add, remove nor reorder particles.
        std::vector<uint32_t> ages;
        std::vector<float> distances;
        for (const ParticleHeader* p = g->mpActiveHead; p; p = p->mpNext) {
            ages.push_back(p->mAge);
            distances.push_back(r.record(p)->mDistance[p->newest()]);
        }
        r.e->setDeltaTimeCoef(0.0f);
        r.e->mPos = {10.0f, 0.0f, 0.0f, 0.0f};
        // Two frames, so that a move applied once per frame would show as 20 instead of 10.
        for (int f = 0; f < 2; ++f) r.frame();
        size_t i = 0;
        for (const ParticleHeader* p = g->mpActiveHead; p; p = p->mpNext, ++i) {
            ASSERT_LT(i, ages.size());
            EXPECT_EQ(p->mAge, ages[i]);
            EXPECT_FLOAT_EQ(r.record(p)->mDistance[p->newest()], distances[i]);
            const vector4 at = p->mPos[p->newest()];
            if (p == resting) {
                EXPECT_FLOAT_EQ(at.x, restingAt.x);
                // Its frame flags are reset all the same.
                EXPECT_EQ(p->mFlags & 0xFFFF, refreshed ? uint32_t(g->mInitParticleFlags) : (p->mFlags & 0xFFFF));
                if (refreshed) {
                    EXPECT_FALSE(p->mFlags & 0x2);
                }
                continue;
            }
            EXPECT_FLOAT_EQ(at.x, refreshed ? 10.0f : 0.0f) << i;
            EXPECT_NEAR(at.z, distances[i], 1e-5f) << i;
            if (refreshed) {
                // Both copies alike: nothing to interpolate across the jump.
                EXPECT_TRUE(p->mFlags & 0x800);
                EXPECT_FLOAT_EQ(p->mPos[p->older()].x, 10.0f);
            }
        }
        // Catches particles lost during the hold; the ASSERT_LT in the loop catches new ones.
        EXPECT_EQ(i, ages.size());
    }
}


// Three path entries with every curve the shapes read: a closed linear
// strip path stepping by index, an open Lagrange one leaving at its end,
// and an axis with a collision block.
EflWriter pathMutationBase() {
    EflWriter w(3, 1);
    const uint32_t j = w.addJointBlock(EflWriter::kJointFullSize);
    w.setJointOffset(0, j);
    w.setJointScale(j, 1.0f);
    w.setJoint(j, 0, 0, {0, 0, 0}, -1, {0, 0, 0, 1});
    for (uint32_t i = 0; i < 3; ++i) {
        const uint32_t common = w.addCommonBlock(), particle = w.addParticleBlock(), channel = w.addChannelBlock();
        // A raw block of 256 bytes written by offset, unlike pathList, so that fields the setters
        // leave alone also hold values for the mutations to change.
        const uint32_t e = w.addBlock(256);
        w.setParticleCount(common, 16);
        w.setSeeds(common, 2, {3, 9});
        w.setEmission(common, {2, 1}, {0, 0}, {3, 1}, {1, 1});
        w.setEmitterScale(common, {{1.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 0.0f}});
        w.setGeneratorScale(common, {1.0f, 0.0f});
        w.setEmitterAxes(e, uint8_t(2 + i), 1);
        // The comma keeps both writes inside the unbraced loop. Four float pairs fill the bytes 80
        // to 111, just short of the field at 112.
        for (uint32_t k = 0; k < 4; ++k) w.setF32(e + 80 + 8 * k, 1.0f), w.setF32(e + 84 + 8 * k, 0.5f);
        w.setF32(e + 16, 0.1f), w.setF32(e + 20, 0.2f);
        w.setF32(e + 40, 0.3f), w.setF32(e + 44, 0.2f);
        w.setF32(e + 48, 0.01f);
        // This is the end word. Its 0x800 is not the closing bit of the path word at 120, though
        // entry 0 sets both.
        w.setU32(e + 64, i == 0 ? 0x800u : i == 1 ? 0x101u : 0x102u);
        w.setU16(e + 68, 4), w.setU16(e + 70, 3);
        w.setF32(e + 72, 0.01f);
        w.setF32(e + 112, 0.5f), w.setF32(e + 116, 1.0f);
        if (i < 2) {
            w.setU32(e + 120, i == 0 ? 0x801u : 0x3u);
            w.setU32(e + 124, i == 0 ? 2u : 5u);
            w.setU16(e + 192, 6), w.setU16(e + 194, 4);
            w.setF32(e + 196, 0.2f), w.setF32(e + 200, 0.7f);
        } else {
            w.setF32(e + 120, 4.0f);
            w.addCollisionBlock(e);
        }
        w.attachCurve(e, 56, content::EffectCurveWriter(0)
                                 .vector3Key(0, {0.1f, 0.2f, 0.3f}, {0.1f, 0.0f, 0.0f})
                                 .vector3Key(10, {1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 0.0f})
                                 .build());
        w.attachCurve(e, 58, content::EffectCurveWriter(0).floatKey(0, 0.3f, 0.1f).floatKey(6, 0.1f, 0).build());
        w.attachCurve(e, 60, content::EffectCurveWriter(0).floatKey(0, 0.0f, 0.1f).floatKey(6, 0.2f, 0).build());
        w.attachCurve(e, 66, content::EffectCurveWriter(0).intKey(0, 3, 2).intKey(8, 1, 0).build());
        w.setEntry(i, common, 0, particle, 22, channel, 0, e, i < 2 ? 3 : 6);
    }
    return w;
}

void givePathStrip(rEffectList& l) {
    // Mutated lists come through here as well, so the set count is read from the list and a null
    // set is skipped. A strip that is already there is kept, which avoids overwriting a pointer
    // the set owns.
    for (uint32_t i = 0; i < l.getResourceSetCount(); ++i)
        if (rEffectList::cResourceSet* set = l.getResourceSet(i)) {
            set->mMissing = 0;
            if (!set->mpChildStrip) set->mpChildStrip = stripOf(shapePoints("zig", 1.0f));
        }
}

TEST(ParticlePath, MutatedPathListsPlayOrFailCleanly) {
    {
        Played p(pathMutationBase(), 2, {}, givePathStrip);
        // The unchanged list must bind and play first. If it did not, the mutation rounds below
        // would mostly exercise rejection.
        ASSERT_NE(p.gen(), nullptr) << std::hex << p.e->mMode;
        EXPECT_EQ(p.e->mGeneratorNum, 3);
        for (int f = 0; f < 20; ++f) p.frame();
        uint32_t live = 0;
        for (cParticleManager* g = p.e->getGenerators(); g; g = g->mpNext) live += g->getActiveParticleCount();
        EXPECT_GT(live, 0u);
    }
    const std::vector<uint8_t> base = pathMutationBase().build();
    efxtest::EffectRig rig;
    for (uint32_t i = 0; i < cParticleManager::kKinds; ++i)
        cParticleManager::setTypeRecord(cParticleManager::Kind(i), nullptr);
    // A fixed seed makes a failing round repeatable.
    uint32_t seed = 4242, played = 0;
    for (uint32_t m = 0; m < 1500; ++m) {
        std::vector<uint8_t> bytes = base;
        // Between one and four changes a round, depending on m.
        efxtest::mutateListData(bytes, seed, m, 1 + m % 4);
        rEffectList* list = efxtest::loadBytes<rEffectList>(bytes);
        // Refusing to load a damaged list is a valid outcome.
        if (!list) continue;
        // Has to come before setEffectList, because the generators look for their strip when they
        // are bound.
        givePathStrip(*list);
        {
            // The inner scope destroys the effect before the list is released, since the effect
            // still works with the list until then.
            std::unique_ptr<uEffect> e(new uEffect);
            e->setBeFlag(cUnit::BE_ACTIVE);
            e->setEffectList(list);
            if (e->getGenerators()) ++played;
            for (int f = 0; f < 30 && e->getBeFlag() != cUnit::BE_KILL; ++f) efxtest::frame(*e);
        }
        list->release();
    }
    // Guards against a test that passes because nearly all the lists were rejected: more than 200
    // of the 1500 must have got generators.
    EXPECT_GT(played, 200u);
}


TEST(ParticlePath, OffsetParticlesFollowTheirCurveAndEndAfterIt) {
    // Shape 5: the offset curve runs from 0 to (5, 0, -2) over 10 frames;
    // past its last key the path's end is reported (and, with bit 9, ends
    // the particle). Without the curve the generator has no buffers.
    for (uint32_t endWord : {0u, 0x200u}) {
        EflWriter w = pathList([] {
            Path c;
            c.shape = 5;
            return c;
        }());
        // The word holds the block offset above its low byte, so the shift leaves the offset
        // alone.
        const uint32_t e = w.getU32(12) >> 8;   // entry 0, word 3: the emitter block
        w.setPathEnd(e, endWord, {0, 0});
        // The offset is a u32 at 112: its high half stays 0.
        w.attachCurve(e, 112, content::EffectCurveWriter(0)
                                  .vector3Key(0, {0, 0, 0}, {0, 0, 0})
                                  .vector3Key(10, {5, 0, -2}, {0, 0, 0})
                                  .build());
        // Played is used directly because the list was edited after pathList built it, and
        // PathPlay would build a new one.
        Played r(w, 2, {}, [](rEffectList& l) { l.getResourceSet(0)->mMissing = 0; });
        cParticleGenerator* g = r.gen();
        ASSERT_NE(g, nullptr);
        // Reads the curve back through the generator, so the times below come from the same data
        // that moves the particles.
        const uint8_t* c = g->emitterCurve(g->emitter32(112));
        ASSERT_NE(c, nullptr);
        uint32_t checked = 0, ended = 0;
        for (int f = 0; f < 16; ++f) {
            r.frame();
            for (const ParticleHeader* p = g->mpActiveHead; p; p = p->mpNext) {
                const uint32_t t = g->getCurveTime(c, p);
                // The expected place is linear between the two keys and held after the last: time
                // 5 gives (2.5, 0, -1), and time 12 still gives (5, 0, -2).
                const float k = std::min(float(t), 10.0f) / 10.0f;
                const vector4 at = p->mPos[p->newest()];
                EXPECT_NEAR(at.x, 5.0f * k, 1e-5f) << t;
                EXPECT_NEAR(at.z, -2.0f * k, 1e-5f) << t;
                EXPECT_EQ((p->mFlags & 0x400) != 0, t >= 10) << t;
                if (endWord) {
                    EXPECT_LT(t, 10u);
                }
                // Counts particles seen at or past the last key, so the run without bit 9 can show
                // that they live on there.
                ended += t >= 10;
                ++checked;
            }
        }
        EXPECT_GT(checked, 50u);
        if (!endWord) {
            EXPECT_GT(ended, 0u);
        }
    }
    // The same shape without a curve attached: the bind fails and no generator exists.
    Path c;
    c.shape = 5;
    PathPlay r(c, {});
    EXPECT_EQ(r.gen(), nullptr);
}

} // namespace pathtest
