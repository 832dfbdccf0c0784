// Hanging chains: the solver passes and settle layouts against
// particle_hanging_chain_golden.py, the chain source of emitter kind 4 on a
// real list (still and carried), its length modes, the chain path of
// shape 4, line kind 3 and the chains of no points.
#include "engine/effect/particle/ParticleChain.h"
#include "engine/effect/particle/ParticlePath.h"
#include "engine/effect/particle/cParticleGenerator.h"
#include "tests/engine/effect/EffectUnitFixture.h"
#include "tests/engine/effect/PlayedGenerators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace hangingchain {

#include "tests/engine/effect/particle_hanging_chain_golden.inc"

using content::EflWriter;
using Played = efxtest::PlayedList<uEffect>;

// Widens a golden triple to a vector with w at 0.
vector4 v4(const float (&a)[3]) { return {a[0], a[1], a[2], 0.0f}; }

// A chain record with room for n velocities and two position buffers.
struct ChainBuffer {
    // Nine vectors for the record's own fields, then n velocities and twice n positions. Six
    // points take 9 + 18 = 27 vectors.
    std::vector<vector4> storage;
    // Points into storage, so the record lives as long as this object. A copied ChainBuffer would
    // still point at the first one's memory.
    ParticleChain* c;
    explicit ChainBuffer(uint32_t n) : storage(9 + 3 * size_t(n)) {
        c = reinterpret_cast<ParticleChain*>(storage.data());
        c->mPointCount = uint8_t(n);
    }
};

// Float passes drift along the chain: the tolerance grows with its points.
float tolOf(float scale, uint32_t n) { return 3e-4f * scale * (1.0f + float(n) / 8.0f); }

// Each case settles a fresh chain, compares the layout, then runs the case's solver steps and
// compares the result. The golden values are relative to point 0.
TEST(HangingChain, PassesAgainstTheScript) {
    for (const HangingChainGolden& g : kHangingChainGolden) {
        const std::string what = std::string(g.name) + " x" + std::to_string(g.scale);
        if (std::string(g.name).rfind("source", 0) == 0) continue;   // played on a list below
        ChainBuffer b(g.n);
        ParticleChain* c = b.c;
        c->mStrength = g.strength, c->mDamping = g.damping, c->mStiffness = g.stiffness, c->mBias = g.bias;
        c->mWeight = g.weight, c->mTaper = g.taper;
        uint8_t block[chainblock::SIZE] = {};
        // The settle count sits above bit 16 of the block's second word, and the weighted bit in
        // the first word. The rest of the block stays 0.
        const uint32_t flags = g.weighted ? uint32_t(chainblock::WEIGHTED) : 0u, axes = g.settle << 16;
        std::memcpy(block, &flags, 4);
        std::memcpy(block + 4, &axes, 4);
        const vector4 D = v4(g.D), E = v4(g.E), G = v4(g.G);
        // The settle calls take the bare directions. The solvers further down take forces that are
        // already multiplied by the strength.
        if (g.blended) c->settleBlended(block, 0, g.x, D, E, G);
        else c->settle(block, 0, g.x, D, G);
        EXPECT_EQ(bool(c->mFlags & ParticleChain::SETTLED_BLENDED), g.blended) << what;
        vector4* P = c->positions(0);
        vector4* V = c->velocities();
        // At 8 points the base tolerance doubles, to 6e-4 times the scale.
        const float tol = tolOf(g.scale, g.n);
        for (uint32_t i = 0; i < g.n; ++i) {
            EXPECT_NEAR(P[i].x, g.settled[i][0], tol) << what << " settled " << i;
            EXPECT_NEAR(P[i].y, g.settled[i][1], tol) << what << " settled " << i;
            EXPECT_NEAR(P[i].z, g.settled[i][2], tol) << what << " settled " << i;
        }
        // Without settle passes the measured length is not compared. It is the sum of the
        // segments, so its tolerance is multiplied by the point count.
        if (g.settle) {
            EXPECT_NEAR(c->mMeasuredLength, g.settledLength, tol * g.n) << what;
        }
        const vector4 Fs = {D.x * g.strength, D.y * g.strength, D.z * g.strength, 0.0f};
        const vector4 Fe = {E.x * g.strength, E.y * g.strength, E.z * g.strength, 0.0f};
        for (uint32_t s = 0; s < g.steps; ++s) {
            // The chain is kept relative to its anchor, so writing the travel into point 0 is how
            // a step learns that the anchor moved. The solver then pulls the other points after
            // it.
            P[0] = v4(g.travel[s]);
            // Blended cases add the end force, and weighted ones add G. The calls must match the
            // settle variant chosen above, or the steps would continue from another chain's
            // layout.
            if (g.blended && g.weighted) c->solveBlendedWeighted(P, V, Fs, Fe, g.x, G);
            else if (g.blended) c->solveBlended(P, V, Fs, Fe, g.x);
            else if (g.weighted) c->solveWeighted(P, V, Fs, g.x, G);
            else c->solve(P, V, Fs, g.x);
            // Every segment longer than the limit before its correction ends at x.
            for (uint32_t i = 1; i < g.n; ++i) {
                const float dx = P[i].x - P[i - 1].x, dy = P[i].y - P[i - 1].y, dz = P[i].z - P[i - 1].z;
                EXPECT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), g.x, 1e-5f * g.scale) << what << " segment " << i;
            }
            // Moves the chain back so that point 0 is at the origin before the next travel is
            // written. The copy is needed: the first pass of the loop sets P[0] to 0, and a
            // reference would then subtract nothing from the other points.
            const vector4 o = P[0];
            for (uint32_t i = 0; i < g.n; ++i) P[i] = {P[i].x - o.x, P[i].y - o.y, P[i].z - o.z, 0.0f};
        }
        for (uint32_t i = 0; i < g.n; ++i) {
            EXPECT_NEAR(P[i].x, g.final[i][0], tol) << what << " final " << i;
            EXPECT_NEAR(P[i].y, g.final[i][1], tol) << what << " final " << i;
            EXPECT_NEAR(P[i].z, g.final[i][2], tol) << what << " final " << i;
        }
        // With no steps the last measured length is still the one the settle passes left.
        if (g.steps) {
            EXPECT_NEAR(c->mMeasuredLength, g.finalLength, tol * g.n) << what;
        }
        // One point has no segment, so the sum is exactly 0.
        if (g.n == 1) {
            EXPECT_EQ(c->mMeasuredLength, 0.0f) << what;
        }
    }
}

// With t = i / 4 the expected fractions are 2 * bias * t up to a bias of 0.5, and 1 - 2 * (1 -
// bias) * (1 - t) above it. For 0.75 at point 1 that is 1 - 0.5 * 0.75 = 0.625.
TEST(HangingChain, TheBiasShapesTheBlend) {
    struct Case {
        float bias;
        float f[5];   // points 0..4 of five
    } cases[] = {{0.0f, {0, 0, 0, 0, 0}},
                 {0.5f, {0, 0.25f, 0.5f, 0.75f, 1}},
                 {1.0f, {1, 1, 1, 1, 1}},
                 {0.25f, {0, 0.125f, 0.25f, 0.375f, 0.5f}},
                 {0.75f, {0.5f, 0.625f, 0.75f, 0.875f, 1}},
                 {1.5f, {2, 1.75f, 1.5f, 1.25f, 1}}};   // outside 0..1 it extrapolates
    ParticleChain c = {};
    for (const Case& k : cases) {
        c.mBias = k.bias;
        for (uint32_t i = 0; i < 5; ++i) {
            // The second argument is the index of the last point, not the number of points: 4 for
            // a chain of five.
            EXPECT_FLOAT_EQ(c.blendFraction(i, 4), k.f[i]) << k.bias << " " << i;
            vector4 out;
            // The two forces lie on different axes, so x shows the start's share and y the end's.
            // Bias 1.5 at point 0 has a fraction of 2, which gives x = -2 and y = 8.
            c.blendForce(out, {2, 0, 0, 0}, {0, 4, 0, 0}, i, 4);
            EXPECT_FLOAT_EQ(out.x, 2 * (1 - k.f[i]));
            EXPECT_FLOAT_EQ(out.y, 4 * k.f[i]);
        }
    }
}

// Runs whole strand sets like the single chains above: settle, step, compare. The running phases
// are compared as well, since they carry over from step to step.
TEST(HangingChain, StrandSetsAgainstTheScript) {
    // Strand phase steps (0.1, 0.3) and point phase steps (-0.2, 0.5), as the script has them.
    for (const StrandSetGolden& g : kStrandSetGolden) {
        const std::string what = std::string(g.name) + " x" + std::to_string(g.scale);
        // The division rounds down, so the two extra vectors cover a byte count that is not a
        // multiple of 16.
        std::vector<vector4> storage(ParticleChain::strandSetBytes(g.S, g.n) / 16 + 2);
        auto* c = reinterpret_cast<ParticleChain*>(storage.data());
        c->mMode = ParticleChain::MODE_STRANDS;
        // Must be set before initStrandLayout(), which derives the strand stride and the point
        // step from it.
        c->mPointCount = uint8_t(g.n);
        c->mStrength = g.strength, c->mDamping = g.damping, c->mStiffness = g.stiffness, c->mBias = g.bias;
        c->mWeight = g.weight, c->mTaper = g.taper;
        ParticleChain::StrandHeader& h = c->strandHeader();
        // Spreads the strands evenly from 0 to 1, so five strands step by 0.25. A single strand
        // has no gap to divide by and gets 0.
        h.mStrandStep = g.S > 1 ? 1.0f / float(g.S - 1) : 0.0f;
        h.mProfileDepth = g.depth;
        h.mStrandFlags = uint8_t(g.flags);
        h.mStrandPhaseBase = 0.1f, h.mStrandPhaseAmplitude = 0.3f;
        h.mPointPhaseBase = -0.2f, h.mPointPhaseAmplitude = 0.5f;
        h.mStrandSequence = g.seq0, h.mStrandRate = 3.96f;
        h.mPointSequence = g.seq1, h.mPointRate = 3.96f;
        c->initStrandLayout(g.S);
        // Room in each strand for a position and a velocity per point and one more vector of 16
        // bytes: 112 bytes for 3 points.
        EXPECT_EQ(h.mStrandStride, 32 * g.n + 16) << what;
        EXPECT_EQ(h.mPointStep, g.n > 1 ? 1.0f / float(g.n - 1) : 0.0f) << what;
        uint8_t block[chainblock::SIZE] = {};
        const uint32_t flags = g.weighted ? uint32_t(chainblock::WEIGHTED) : 0u, axes = g.settle << 16;
        std::memcpy(block, &flags, 4);
        std::memcpy(block + 4, &axes, 4);
        const vector4 D = v4(g.D), E = v4(g.E), G = v4(g.G);
        if (g.blended) c->settleStrandsBlended(block, g.x, D, E, G);
        else c->settleStrands(block, g.x, D, G);
        const vector4 Fs = {D.x * g.strength, D.y * g.strength, D.z * g.strength, 0.0f};
        const vector4 Fe = {E.x * g.strength, E.y * g.strength, E.z * g.strength, 0.0f};
        for (uint32_t k = 0; k < g.steps; ++k) {
            // Each strand's root travels by a different amount, so mixing up two strands would
            // show in the result. At scale 1 strand 1 moves by (0.2, 0, -0.05) in the first step.
            for (uint32_t a = 0; a < g.S; ++a)
                c->strandPositions(a)[0] = {0.1f * float(a + 1) * float(k + 1) * g.scale, 0.0f, -0.05f * float(a) * g.scale,
                                            0.0f};
            // Once per step for the whole set, before any strand is solved. Inside the strand loop
            // the phases would advance once for each strand and miss the script's values.
            c->advanceStrandPhases();
            for (uint32_t a = 0; a < g.S; ++a) {
                vector4* P = c->strandPositions(a);
                vector4* V = c->strandVelocities(a);
                // The strand index goes along with the positions and velocities, because those two
                // pointers alone do not tell the solver which strand it works on.
                if (g.blended && g.weighted) c->solveStrandBlendedWeighted(P, V, Fs, Fe, g.x, G, a);
                else if (g.blended) c->solveStrandBlended(P, V, Fs, Fe, g.x, G, a);
                else if (g.weighted) c->solveStrandWeighted(P, V, Fs, g.x, G, a);
                else c->solveStrand(P, V, Fs, g.x, G, a);
                // Each strand is moved back onto its own root, with the same copy of point 0 as
                // for single chains.
                const vector4 o = P[0];
                for (uint32_t i = 0; i < g.n; ++i) P[i] = {P[i].x - o.x, P[i].y - o.y, P[i].z - o.z, 0.0f};
            }
        }
        const float tol = tolOf(g.scale, g.n);
        for (uint32_t a = 0; a < g.S; ++a)
            for (uint32_t i = 0; i < g.n; ++i) {
                const vector4 q = c->strandPositions(a)[i];
                EXPECT_NEAR(q.x, g.final[a][i][0], tol) << what << " strand " << a << " point " << i;
                EXPECT_NEAR(q.y, g.final[a][i][1], tol) << what << " strand " << a << " point " << i;
                EXPECT_NEAR(q.z, g.final[a][i][2], tol) << what << " strand " << a << " point " << i;
            }
        // The phases get a fixed tolerance, since the case's scale applies to lengths and not to
        // them.
        for (uint32_t a = 0; a < g.S; ++a) EXPECT_NEAR(c->strandPhases()[a], g.strandPhases[a], 1e-4f) << what << " " << a;
        for (uint32_t i = 0; i < g.n; ++i) EXPECT_NEAR(c->pointPhases()[i], g.pointPhases[i], 1e-4f) << what << " " << i;
    }
}

TEST(HangingChain, StrandRootsLieOnTheirLineAndBulge) {
    // Five strands of three points across a root line from (-1, 0, 0) to
    // (1, 0, 0) at (10, 0, 0), bulging along (0, 0, 2) by |sin(i x arc step)|.
    const vector4 frame[4] = {{-1, 0, 0, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 2, 0}};
    const vector4 at = {10, 0, 0, 0};
    for (const uint32_t arcs : {0u, 1u, 3u}) {
        std::vector<vector4> storage(ParticleChain::strandSetBytes(5, 3) / 16 + 2);
        auto* c = reinterpret_cast<ParticleChain*>(storage.data());
        c->mMode = ParticleChain::MODE_STRANDS;
        c->mPointCount = 3;
        ParticleChain::StrandHeader& h = c->strandHeader();
        h.mStrandStep = 0.25f;
        // With one arc the step is a quarter turn, so the bulge over the five strands is 0, 2, 0,
        // 2, 0. With three it is an eighth of a turn: 0, 1.41, 2, 1.41, 0. No arcs means a step of
        // 0 and a straight line.
        h.mArcStep = arcs ? 3.14159265f / float(arcs + 1) : 0.0f;
        c->initStrandLayout(5);
        c->placeStrandRoots(at, frame);
        EXPECT_EQ(h.mStrandDirection.y, 1.0f);
        for (uint32_t i = 0; i < 5; ++i) {
            const vector4 r = c->strandPreviousRoot(i);
            const double bulge = std::fabs(std::sin(double(i) * double(h.mArcStep))) * 2.0;
            // The roots run from x = 9 to x = 11 in steps of 0.5.
            EXPECT_NEAR(r.x, 10.0 - 1.0 + 0.5 * i, 1e-5) << arcs << " " << i;
            EXPECT_NEAR(r.z, bulge, 4e-3) << arcs << " " << i;   // the sine table's step
        }
        // A step turns each root's travel into its point 0, none under reset.
        const vector4 moved = {10, 3, 0, 0};
        c->moveStrandRoots(moved, frame, false);
        for (uint32_t i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(c->strandPositions(i)[0].y, 3.0f) << i;
        // Going back is a travel of -3 from the roots just reached, but with the reset flag point
        // 0 must stay at 0, so a jump does not drag the strands along.
        c->moveStrandRoots(at, frame, true);
        for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(c->strandPositions(i)[0].y, 0.0f) << i;
    }
    // A single strand roots at the first end.
    std::vector<vector4> storage(ParticleChain::strandSetBytes(1, 2) / 16 + 2);
    auto* c = reinterpret_cast<ParticleChain*>(storage.data());
    c->mPointCount = 2;
    c->initStrandLayout(1);
    c->placeStrandRoots(at, frame);
    // 10 - 1 = 9: the only strand is placed at the first end of the line, not at its middle.
    EXPECT_EQ(c->strandPreviousRoot(0).x, 9.0f);
}

// ---- lists ----

struct Source {
    // The source goldens were made for six points, and the tests that use this default count on
    // it.
    uint8_t points = 6;
    EflWriter::ChainFields chain;
    // How far along the chain the particles are born, measured from the anchor.
    float startDistance = 0.0f;
    uint32_t emitterShape = 4;
};

// The base chain the list tests start from and vary. With a bias of 0.5 the force turns evenly
// from the start axis at the anchor to the end axis at the last point. The axis codes are those of
// the strand frame test below.
EflWriter::ChainFields stillChain() {
    EflWriter::ChainFields f;
    f.startAxis = 3;   // -Y
    f.endAxis = 0;     // +X
    f.settle = 3;
    f.length = {2.0f, 0};
    f.bias = {0.5f, 0};
    f.strength = {0.05f, 0};
    f.damping = {0.8f, 0};
    f.stiffness = {0.4f, 0};
    return f;
}

// One entry whose emitter block carries the chain source, with its particles placed along that
// chain. The scales are 1, so the lengths in the tests can be read directly from the chain fields.
EflWriter sourceList(const Source& s) {
    EflWriter w(1, 1);
    const uint32_t j = w.addJointBlock(EflWriter::kJointFullSize);
    w.setJointOffset(0, j);
    w.setJointScale(j, 1.0f);
    w.setJoint(j, 0, 0, {0, 0, 0}, -1, {0, 0, 0, 1});
    const uint32_t common = w.addCommonBlock(), particle = w.addParticleBlock(), channel = w.addChannelBlock();
    const uint32_t e = w.addChainEmitterBlock();
    w.setParticleCount(common, 8);
    w.setSeeds(common, 1, {72});
    w.setEmission(common, {1, 0}, {0, 0}, {1, 0}, {0, 0});
    w.setGeneratorScale(common, {1.0f, 0.0f});
    w.setEmitterScale(common, {{1.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 0.0f}});
    w.setEmitterAxes(e, 3, 0);
    w.setPathMotion(e, {0, 0}, {0, 0}, {s.startDistance, 0});
    w.setPathScale(e, {{1, 0}, {1, 0}, {1, 0}, {1, 0}});
    w.setChainSource(e, s.points, s.chain);
    w.setEntry(0, common, 0, particle, 22, channel, 0, e, s.emitterShape);
    return w;
}

struct SourcePlay : Played {
    explicit SourcePlay(const Source& s) : Played(sourceList(s)) {}
    // Null if the list failed its bind, so tests assert on it before they use it.
    ParticleChain* chain() const { return gen() ? gen()->getChainSource() : nullptr; }
    // Bit 8 of the state flags tells which of the two position buffers is current. It needs a
    // generator, and it is read again after each frame because the current buffer can change.
    uint32_t buffer() const { return (gen()->mStateFlags >> 8) & 1; }
};

// Plays the two golden entries that the pass test skips, through a real list. The source's
// settings come from stillChain(), so a change there needs new golden values.
TEST(HangingChain, TheSourceAgainstTheScript) {
    for (const HangingChainGolden& g : kHangingChainGolden) {
        const bool moving = std::string(g.name) == "source_moving";
        if (!moving && std::string(g.name) != "source_still") continue;
        Source s;
        s.chain = stillChain();
        SourcePlay r(s);
        ASSERT_NE(r.chain(), nullptr) << g.name;
        r.e->setConstUpdateMode(true);
        // No travel may happen before this frame: the golden's settled layout belongs to an anchor
        // at rest.
        r.frame();   // the birth: layout and settle passes
        ParticleChain* c = r.chain();
        EXPECT_EQ(c->mMode, ParticleChain::MODE_SOURCE);
        EXPECT_EQ(c->mPointCount, 6u);
        for (uint32_t i = 0; i < g.n; ++i) {
            EXPECT_NEAR(c->positions(r.buffer())[i].y, g.settled[i][1], 1e-4f) << g.name << " settled " << i;
            // The birth copies its buffer into the other.
            EXPECT_EQ(c->positions(0)[i].y, c->positions(1)[i].y) << g.name << " " << i;
        }
        vector3 at = r.e->mPos;
        for (uint32_t k = 0; k < g.steps; ++k) {
            // The script gives the travel of each step, while the effect takes an absolute
            // position, so the travels are added up.
            at = {at.x + g.travel[k][0], at.y + g.travel[k][1], at.z + g.travel[k][2], 0.0f};
            r.e->mPos = at;
            r.frame();
            const vector4* P = c->positions(r.buffer());
            // Point 0 is the anchor itself after every step, exactly.
            EXPECT_EQ(P[0].x, 0.0f);
            EXPECT_EQ(P[0].y, 0.0f);
            EXPECT_EQ(P[0].z, 0.0f);
        }
        const vector4* P = c->positions(r.buffer());
        for (uint32_t i = 0; i < g.n; ++i) {
            EXPECT_NEAR(P[i].x, g.final[i][0], 1e-4f) << g.name << " final " << i;
            EXPECT_NEAR(P[i].y, g.final[i][1], 1e-4f) << g.name << " final " << i;
            EXPECT_NEAR(P[i].z, g.final[i][2], 1e-4f) << g.name << " final " << i;
        }
        EXPECT_NEAR(c->mMeasuredLength, g.finalLength, 1e-4f) << g.name;
    }
}

TEST(HangingChain, LengthModesKeepTheirLimits) {
    // Spring: rest 2, shrink 0.1 of it per step, at most 1.5 times it; the
    // anchor travels 1 a step twice, then stands.
    Source s;
    s.chain = stillChain();
    s.chain.flags = chainblock::SPRING;
    s.chain.stretch = 1.5f;
    s.chain.shrink = 0.1f;
    {
        SourcePlay r(s);
        ASSERT_NE(r.chain(), nullptr);
        r.e->setConstUpdateMode(true);
        r.frame();
        EXPECT_TRUE(r.chain()->mFlags & ParticleChain::SPRING);
        // Travel is added, the shrink taken off and the result capped at 3: 2 + 1 - 0.2 = 2.8,
        // then 2.8 + 1 is cut to 3.0. Once the anchor stands, the falls grow from 0.2 to 0.4, and
        // the next one would pass the rest length and stops at 2.0.
        const float want[] = {2.8f, 3.0f, 2.8f, 2.4f, 2.0f, 2.0f};
        for (uint32_t k = 0; k < 6; ++k) {
            if (k < 2) r.e->mPos = {r.e->mPos.x + 1.0f, r.e->mPos.y, r.e->mPos.z, 0.0f};
            r.frame();
            EXPECT_NEAR(r.chain()->mLength, want[k], 1e-5f) << k;
            EXPECT_GE(r.chain()->mLength, 2.0f);
        }
    }
    // Speed: -0.75 a step decaying by half: 1.25, 0.875, 0.6875... and a
    // speed that would pass 0 stops there.
    s.chain.flags = 0;
    s.chain.lengthSpeed = {-0.75f, 0};
    s.chain.decay = 0.5f;
    s.chain.length = {1.0f, 0};
    {
        SourcePlay r(s);
        ASSERT_NE(r.chain(), nullptr);
        // The birth frame leaves the length at 1.0; the speed first acts in the frame after it.
        r.frame();
        // The block's flags are 0, so this mode comes from the speed pair not being 0.
        EXPECT_TRUE(r.chain()->mFlags & ParticleChain::LENGTH_SPEED);
        r.frame();
        // 1.0 - 0.75 = 0.25, after which the speed halves to -0.375.
        EXPECT_FLOAT_EQ(r.chain()->mLength, 0.25f);
        r.frame();
        EXPECT_FLOAT_EQ(r.chain()->mLength, 0.0f);   // 0.25 - 0.375 stops at 0
        r.frame();
        EXPECT_FLOAT_EQ(r.chain()->mLength, 0.0f);
        EXPECT_EQ(r.chain()->mMeasuredLength, 0.0f);
    }
}

// A half width of 2 and a depth of 0.5 go in, and the ends of the root line, the strand direction
// and the bulge vector come out. Code 6 shares code 4's frame, and code 7 gives zeros. The played
// list just provides a generator to call.
TEST(HangingChain, StrandFramesFollowTheAxisCode) {
    Source s;
    s.chain = stillChain();
    SourcePlay r(s);
    cParticleGenerator* g = r.gen();
    ASSERT_NE(g, nullptr);
    struct Case {
        uint32_t code;
        float first[3], second[3], dir[3];
    } cases[] = {{0, {0, -2, 0}, {0, 2, 0}, {1, 0, 0}},  {1, {0, 2, 0}, {0, -2, 0}, {-1, 0, 0}},
                 {2, {2, 0, 0}, {-2, 0, 0}, {0, 1, 0}},  {3, {-2, 0, 0}, {2, 0, 0}, {0, -1, 0}},
                 {4, {-2, 0, 0}, {2, 0, 0}, {0, 0, 1}},  {5, {2, 0, 0}, {-2, 0, 0}, {0, 0, -1}},
                 {6, {-2, 0, 0}, {2, 0, 0}, {0, 0, 1}},  {7, {0, 0, 0}, {0, 0, 0}, {0, 0, 0}}};
    // A quarter turn about z: x goes to y, y to -x.
    matrix44 m = kIdentityMatrix;
    // Vectors are rows, so row 0 is where x goes and row 1 where y goes: (x, y, z) becomes (-y, x,
    // z).
    m.m[0][0] = 0, m.m[0][1] = 1, m.m[1][0] = -1, m.m[1][1] = 0;
    m.m[3][0] = 50;   // no translation is taken
    for (const Case& k : cases) {
        // The axis code sits in bits 20 to 23; the other bits of the word are kept.
        g->mDrawConfig = (g->mDrawConfig & ~0xF00000u) | k.code << 20;
        vector4 out[4];
        g->getStrandFrame(out, m, 2.0f, 0.5f);
        const float* want[3] = {k.first, k.second, k.dir};
        for (uint32_t i = 0; i < 3; ++i) {
            // The table holds the frame before the turn. For code 0 the first end (0, -2, 0) must
            // come out as (2, 0, 0).
            EXPECT_NEAR(out[i].x, -want[i][1], 1e-6f) << k.code << " " << i;
            EXPECT_NEAR(out[i].y, want[i][0], 1e-6f) << k.code << " " << i;
            EXPECT_NEAR(out[i].z, want[i][2], 1e-6f) << k.code << " " << i;
        }
        // The fourth vector is the turned direction times the depth, so code 0 gives a y of 0.5.
        EXPECT_NEAR(out[3].y, 0.5f * k.dir[0], 1e-6f) << k.code;
        EXPECT_NEAR(out[3].z, 0.5f * k.dir[2], 1e-6f) << k.code;
    }
}

TEST(HangingChain, CurvesDriveTheLengthAndBirthOnlyCurvesHandOver) {
    // A live length curve from 1 at frame 0 to 3 at frame 10; a birth-only
    // one gives its value once and the speed pair takes over.
    for (const bool birthOnly : {false, true}) {
        // The lambda sets a speed pair next to the curve. The live curve must win over it, and the
        // birth-only curve must hand over to it.
        EflWriter w = sourceList([] {
            Source s;
            s.chain = stillChain();
            s.chain.lengthSpeed = {0.25f, 0};
            return s;
        }());
        const uint32_t e = w.getU32(12) >> 8;   // entry 0, word 3: the emitter block
        // The chain fields begin 128 bytes into the emitter block, and the curve slot is counted
        // from there.
        w.attachCurve(e, 128 + chainblock::LENGTH_CURVE,
                      content::EffectCurveWriter(0).setBirthOnly(birthOnly).floatKey(0, 1.0f, 0).floatKey(10, 3.0f, 0).build());
        Played r(w);
        ASSERT_NE(r.gen(), nullptr);
        r.frame();
        ParticleChain* c = r.gen()->getChainSource();
        ASSERT_NE(c, nullptr);
        const float born = c->mLength;
        // The curve rises by 2 over 10 frames, so it is 1 + 0.2 * t, or 2.0 at t = 5. Taking t
        // from the chain keeps the test free of the frame at which the birth happens.
        EXPECT_NEAR(born, 1.0f + 0.2f * float(c->mLengthTime), 1e-5f) << birthOnly;
        EXPECT_EQ(bool(c->mFlags & ParticleChain::LENGTH_CURVE), !birthOnly);
        EXPECT_EQ(bool(c->mFlags & ParticleChain::LENGTH_SPEED), birthOnly);
        for (int f = 1; f <= 4; ++f) {
            r.frame();
            // After the hand-over the length grows by 0.25 a frame from its birth value, so it is
            // 1.0 longer after four frames.
            const float want = birthOnly ? born + 0.25f * float(f) : 1.0f + 0.2f * float(c->mLengthTime);
            EXPECT_NEAR(c->mLength, want, 1e-5f) << f;
        }
        // The check in the loop would also pass if the curve's time stood still. This one fails
        // unless the length really grew.
        if (!birthOnly) {
            EXPECT_GT(c->mLength, born);
        }
    }
}

TEST(HangingChain, TheChainPathReadsDistancesAlongTheChain) {
    Source s;
    s.chain = stillChain();
    s.chain.bias = {0.0f, 0};   // straight down
    SourcePlay r(s);
    cParticleGenerator* g = r.gen();
    ASSERT_NE(g, nullptr);
    r.frame();
    ParticleChain* c = r.chain();
    // The source's segment limit is the square root of 3 times the length, shared out over five
    // segments: about 0.693 each and 3.46 in all, not 2.
    const float x = std::sqrt(3.0f) * 2.0f / 5.0f;
    EXPECT_NEAR(c->mMeasuredLength, 5 * x, 1e-5f);
    struct Case {
        // The distances cover the anchor, a point inside the second segment, the middle of the
        // third, the exact end and one far beyond it. Past the end the position stays on the last
        // point.
        float d;
        float y;
        // 0x400 is returned once the distance reaches the end of the chain, and the exact end
        // already counts.
        uint32_t end;
    } cases[] = {{0.0f, 0.0f, 0}, {1.0f, -1.0f, 0}, {2.5f * x, -2.5f * x, 0}, {5 * x, -5 * x, 0x400},
                 {100.0f, -5 * x, 0x400}};
    for (const Case& k : cases) {
        ChainEmitterRecord rec = {};
        rec.mDistance[0] = k.d;
        vector4 out = {};
        const uint32_t end = g->getChainPosition(reinterpret_cast<PathEmitterRecord*>(&rec), out, 0, r.buffer());
        EXPECT_EQ(end, k.end) << k.d;
        EXPECT_NEAR(out.x, 0.0f, 1e-5f) << k.d;
        EXPECT_NEAR(out.y, k.y, 1e-5f) << k.d;
        EXPECT_NEAR(out.z, 0.0f, 1e-5f) << k.d;
    }
    // Born particles sit at their start distance on the chain, at the joint.
    Source far = s;
    far.startDistance = 1.0f;
    SourcePlay q(far);
    ASSERT_NE(q.gen(), nullptr);
    // Set before the first frame, so the particles are born at the moved joint. A distance of 1
    // straight down from (3, 4) is (3, 3).
    q.e->mPos = {3.0f, 4.0f, 0.0f, 0.0f};
    for (int f = 0; f < 3; ++f) q.frame();
    ASSERT_NE(q.gen()->mpActiveHead, nullptr);
    // A particle keeps two positions, and newest() picks the one written last.
    for (const ParticleHeader* p = q.gen()->mpActiveHead; p; p = p->mpNext) {
        EXPECT_NEAR(p->mPos[p->newest()].x, 3.0f, 1e-4f);
        EXPECT_NEAR(p->mPos[p->newest()].y, 3.0f, 1e-4f);
    }
}

TEST(HangingChain, ChainsOfNoPointsFailTheBindAndOnePointIsItsAnchor) {
    Source s;
    s.chain = stillChain();
    // A chain without points has no anchor to hang from, so no generator is made.
    s.points = 0;
    {
        SourcePlay r(s);
        EXPECT_EQ(r.gen(), nullptr);
    }
    s.points = 1;
    s.chain.flags = chainblock::WEIGHTED;
    // A taper is asked for on purpose, so that the 0 checked below must come from the one-point
    // rule and not from the list.
    s.chain.taper = {0.5f, 0};
    s.startDistance = 0.5f;
    SourcePlay r(s);
    ASSERT_NE(r.chain(), nullptr);
    for (int f = 0; f < 3; ++f) r.frame();
    // One point: no taper, no segment, the anchor alone.
    EXPECT_EQ(r.chain()->mTaper, 0.0f);
    EXPECT_EQ(r.chain()->mMeasuredLength, 0.0f);
    const vector4 P = r.chain()->positions(r.buffer())[0];
    EXPECT_EQ(P.x, 0.0f);
    EXPECT_EQ(P.y, 0.0f);
    EXPECT_EQ(P.z, 0.0f);
    ASSERT_NE(r.gen()->mpActiveHead, nullptr);
    // The start distance of 0.5 lies beyond a chain of length 0, so the particle carries the end
    // flag and sits on the anchor.
    EXPECT_TRUE(r.gen()->mpActiveHead->mFlags & 0x400);
    EXPECT_FLOAT_EQ(r.gen()->mpActiveHead->mPos[0].y, 0.0f);
}

// A delta coefficient of 0 must leave the whole chain state alone, even though the joint moves
// during the hold.
TEST(HangingChain, AHoldFrameDoesNotStepTheSource) {
    Source s;
    s.chain = stillChain();
    SourcePlay r(s);
    ASSERT_NE(r.chain(), nullptr);
    r.e->setConstUpdateMode(true);
    for (int f = 0; f < 3; ++f) r.frame();
    const vector4 last = r.chain()->mLastAnchor;
    // Copies the values, since the frames below work on the same memory. 18 is six velocities and
    // two buffers of six positions.
    std::vector<vector4> before(r.chain()->points(), r.chain()->points() + 18);
    r.e->setDeltaTimeCoef(0.0f);
    r.e->mPos = {5.0f, 0.0f, 0.0f, 0.0f};
    for (int f = 0; f < 2; ++f) r.frame();
    // The joint is 5 units away, but the chain must not have taken in that travel.
    EXPECT_EQ(r.chain()->mLastAnchor.x, last.x);
    for (uint32_t i = 0; i < 18; ++i) EXPECT_EQ(r.chain()->points()[i].y, before[i].y) << i;
    // Its particles are placed again on the unstepped chain at the moved joint.
    ASSERT_NE(r.gen()->mpActiveHead, nullptr);
    for (const ParticleHeader* p = r.gen()->mpActiveHead; p; p = p->mpNext)
        EXPECT_NEAR(p->mPos[p->newest()].x, 5.0f, 1e-5f);
}

// Line kind 3 on a move-type-4 particle: the chain hangs from the
// particle's position and both point copies take its points.
EflWriter lineChainList(uint8_t points) {
    // Writes the list for the line user. Here the chain belongs to each particle's line and not to
    // the emitter, so a plain emitter block is enough.
    EflWriter w(1, 1);
    const uint32_t j = w.addJointBlock(EflWriter::kJointFullSize);
    w.setJointOffset(0, j);
    w.setJointScale(j, 1.0f);
    w.setJoint(j, 0, 0, {0, 0, 0}, -1, {0, 0, 0, 1});
    const uint32_t common = w.addCommonBlock(), particle = w.addLineBlock(), channel = w.addChannelBlock();
    const uint32_t e = w.addEmitterBlock();
    w.setParticleCount(common, 4);
    w.setSeeds(common, 1, {72});
    w.setEmission(common, {1, 0}, {0, 0}, {1, 0}, {0, 0});
    w.setGeneratorScale(common, {1.0f, 0.0f});
    w.setEmitterScale(common, {{1.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 0.0f}});
    w.setLineKind(particle, 4, 3, points);
    EflWriter::ChainFields f = stillChain();
    // A bias of 0 leaves just the start axis, so the chain hangs straight down and its points are
    // easy to work out.
    f.bias = {0.0f, 0};
    f.length = {1.5f, 0};
    // The chain fields sit inside the line block, at the place reserved for kind 4, and not behind
    // the emitter as with a source.
    w.setChainBlock(particle + EflWriter::lineSubBlock(4), f);
    w.setEntry(0, common, 0, particle, 4, channel, 0, e, 0);
    return w;
}

TEST(HangingChain, LineKindThreeHangsFromItsParticle) {
    {
        Played none(lineChainList(0));
        EXPECT_EQ(none.gen(), nullptr);
    }
    Played r(lineChainList(4));
    cParticleGenerator* g = r.gen();
    ASSERT_NE(g, nullptr);
    for (int f = 0; f < 4; ++f) r.frame();
    ASSERT_NE(g->mpActiveHead, nullptr);
    // The length shared out over three segments, without the root of 3 that the source has: 0.5 at
    // a scale of 1.
    const float x = g->mEffectiveScale * 1.5f / 3.0f;
    for (ParticleHeader* p = g->mpActiveHead; p; p = p->mpNext) {
        // The chain record follows the two copies of the drawn points: 2 copies * 16 bytes * 4
        // points = 128 bytes.
        auto* c = reinterpret_cast<ParticleChain*>(g->attachedArea(p) + 32 * 4);
        EXPECT_EQ(c->mMode, ParticleChain::MODE_OBJECT);
        const vector4* P = c->positions(0);
        const vector4* drawn = g->attachedPoints(p, p->newest());
        for (uint32_t i = 0; i < 4; ++i) {
            // The drawn points are copied from the chain, so they must be equal and not just near.
            EXPECT_EQ(drawn[i].x, P[i].x) << i;
            EXPECT_EQ(drawn[i].y, P[i].y) << i;
            EXPECT_NEAR(P[i].y, -x * float(i), 1e-5f) << i;
        }
        EXPECT_EQ(P[0].y, 0.0f);
    }
}

// Every chain field and curve offset of both chain users in one list,
// mutated: each list plays or fails its bind, never reads outside.
EflWriter chainMutationBase() {
    // Entry 0 is a chain source and entry 1 a line chain. Both get the same fields and the same
    // four curves, so a mutation can hit either user's way of reading them.
    EflWriter w(2, 1);
    const uint32_t j = w.addJointBlock(EflWriter::kJointFullSize);
    w.setJointOffset(0, j);
    w.setJointScale(j, 1.0f);
    w.setJoint(j, 0, 0, {0, 0, 0}, -1, {0, 0, 0, 1});
    EflWriter::ChainFields f = stillChain();
    f.flags = chainblock::WEIGHTED | chainblock::END_ALIGNED;
    f.bias = {0.4f, 0.1f};
    f.weight = {0.1f, 0.0f};
    f.taper = {0.5f, 0.0f};
    f.settle = 2;
    // Attaches two float curves and two vector curves. The slots are counted from the start of the
    // chain fields, which at gives within its block: 128 for the emitter, the line's sub block for
    // the other.
    auto curves = [&](uint32_t block, uint32_t at) {
        w.attachCurve(block, at + 132, content::EffectCurveWriter(0).floatKey(0, 1.0f, 0.5f).floatKey(8, 2.0f, 0).build());
        w.attachCurve(block, at + 134, content::EffectCurveWriter(0).floatKey(0, 0.2f, 0.1f).floatKey(8, 0.8f, 0).build());
        w.attachCurve(block, at + 136, content::EffectCurveWriter(0)
                                           .vector3Key(0, {0.1f, 0.2f, 0.3f}, {0.1f, 0.0f, 0.0f})
                                           .vector3Key(10, {1.0f, 0.5f, 0.0f}, {0.0f, 0.0f, 0.0f})
                                           .build());
        w.attachCurve(block, at + 140, content::EffectCurveWriter(0)
                                           .vector3Key(0, {0.0f, 1.0f, 0.0f}, {0.0f, 0.1f, 0.0f})
                                           .vector3Key(10, {0.5f, 0.0f, 1.0f}, {0.0f, 0.0f, 0.0f})
                                           .build());
    };
    for (uint32_t i = 0; i < 2; ++i) {
        const uint32_t common = w.addCommonBlock(), channel = w.addChannelBlock();
        const uint32_t particle = i == 0 ? w.addParticleBlock() : w.addLineBlock();
        const uint32_t e = i == 0 ? w.addChainEmitterBlock() : w.addEmitterBlock();
        w.setParticleCount(common, 6);
        w.setSeeds(common, 1, {int32_t(17 + i)});
        w.setEmission(common, {1, 0}, {0, 0}, {1, 0}, {0, 0});
        w.setGeneratorScale(common, {1.0f, 0.0f});
        w.setEmitterScale(common, {{1.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 0.0f}});
        if (i == 0) {
            w.setPathMotion(e, {0.2f, 0.1f}, {0, 0}, {0.5f, 0});
            w.setPathEnd(e, 0x101, {4, 2});
            w.setPathScale(e, {{1, 0}, {1, 0}, {1, 0}, {1, 0}});
            w.setChainSource(e, 5, f);
            curves(e, 128);
            w.setEntry(i, common, 0, particle, 22, channel, 0, e, 4);
        } else {
            w.setLineKind(particle, 4, 3, 4);
            w.setChainBlock(particle + EflWriter::lineSubBlock(4), f);
            curves(particle, EflWriter::lineSubBlock(4));
            w.setEntry(i, common, 0, particle, 4, channel, 0, e, 0);
        }
    }
    return w;
}

// Plays the unchanged list first, because mutants that fail would prove nothing if the base did
// not play with live particles in both generators.
TEST(HangingChain, MutatedChainListsPlayOrFailCleanly) {
    {
        Played p(chainMutationBase());
        ASSERT_NE(p.gen(), nullptr) << std::hex << p.e->mMode;
        EXPECT_EQ(p.e->mGeneratorNum, 2);
        for (int f = 0; f < 12; ++f) p.frame();
        for (cParticleManager* g = p.e->getGenerators(); g; g = g->mpNext) EXPECT_GT(g->getActiveParticleCount(), 0u);
    }
    const std::vector<uint8_t> base = chainMutationBase().build();
    efxtest::EffectRig rig;
    // The type records are static and outlive a played list, so they are emptied before the
    // mutants are loaded.
    for (uint32_t i = 0; i < cParticleManager::kKinds; ++i)
        cParticleManager::setTypeRecord(cParticleManager::Kind(i), nullptr);
    // The fixed start value means a failing mutant comes up again in the next run.
    uint32_t seed = 7272, played = 0;
    for (uint32_t m = 0; m < 600; ++m) {
        std::vector<uint8_t> bytes = base;
        // The last argument runs from 1 to 4 and starts over, so light and heavy changes take
        // turns.
        efxtest::mutateListData(bytes, seed, m, 1 + m % 4);
        rEffectList* list = efxtest::loadBytes<rEffectList>(bytes);
        // A list the loader refuses counts as a proper failure.
        if (!list) continue;
        {
            // The inner scope destroys the effect before the list is released, since the effect
            // still uses the list until then.
            std::unique_ptr<uEffect> e(new uEffect);
            e->setBeFlag(cUnit::BE_ACTIVE);
            e->setEffectList(list);
            if (e->getGenerators()) ++played;
            // Stops early once the effect asks to be killed.
            for (int f = 0; f < 16 && e->getBeFlag() != cUnit::BE_KILL; ++f) efxtest::frame(*e);
        }
        list->release();
    }
    // At least 101 of the 600 mutants must get a generator. Otherwise the loop would mostly test
    // refusals and hardly run the chain code.
    EXPECT_GT(played, 100u);
}

} // namespace hangingchain
