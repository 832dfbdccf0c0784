// Strand particles (move type 17) and their sheets (draw types 17 and 39):
// the quads, texture coordinates, packed normals and tangents against
// particle_strand_golden.py, the drawn roots, the draw area's copies after
// every step, the bind of sets of no strands or points, the chain reset,
// the sway of a carried tuft and mutated strand lists.
#include "engine/effect/draw/ParticleDrawFrame.h"
#include "engine/effect/particle/ParticleChain.h"
#include "engine/effect/particle/cParticleGenerator.h"
#include "engine/effect/unit/rEffectList.h"
#include "engine/effect/unit/uBaseEffect.h"
#include "engine/render/cPrim.h"
#include "tests/engine/effect/EffectUnitFixture.h"
#include "tests/engine/effect/PlayedGenerators.h"
#include "tests/engine/effect/PrimParticleFixture.h"

#include "content/EflWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace strandtest {

#include "tests/engine/effect/particle_strand_golden.inc"

using content::EflWriter;
using PairF = EflWriter::PairF;

struct Tuft {
    uint8_t strands = 4, points = 5, code = 0, arcs = 0, flags = 0;
    float width = 0.5f, bulge = 0.0f, size = 1.0f;
    float length = 2.0f;
    uint8_t count = 1;
    bool second = false;
    ParticleViewFade fade = {};
};

EflWriter writeTuft(const Tuft& t) {
    EflWriter w(1, 1);
    const uint32_t j = w.addJointBlock(EflWriter::kJointFullSize);
    w.setJointOffset(0, j);
    w.setJointScale(j, 1.0f);
    w.setJoint(j, 0, 0, {0, 0, 0}, -1, {0, 0, 0, 1}, 0, 0);
    const uint32_t common = w.addCommonBlock(), particle = w.addStrandBlock(), channel = w.addChannelBlock(),
                   emitter = w.addEmitterBlock();
    w.setParticleCount(common, 4);
    w.setSeeds(common, 1, {17});
    w.setEmission(common, {t.count, 0}, {0, 0}, {1, 0}, {0, 0});
    w.setGeneratorScale(common, {1.0f, 0.0f});
    w.setEmitterScale(common, {{1.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 0.0f}});
    w.setAlpha(particle, {255.0f, 0.0f});
    w.setSize(particle, {t.size, 0.0f}, {0.0f, 0.0f}, 1.0f);
    w.setOrientation(particle, t.code, 0, 6);
    EflWriter::StrandFields s;
    s.strands = t.strands, s.points = t.points, s.arcs = t.arcs, s.flags = t.flags;
    s.bulge = {t.bulge, 0.0f};
    s.strandPhase = {0.05f, 0.1f}, s.pointPhase = {0.02f, 0.05f};
    w.setStrands(particle, s);
    w.setStrandWidth(particle, {t.width, 0.0f}, {0.0f, 0.0f});
    EflWriter::ChainFields c;
    c.startAxis = 2;   // +Y: the strands stand up
    c.settle = 4;
    c.length = {t.length, 0};
    c.strength = {0.05f, 0};
    c.damping = {0.7f, 0};
    c.stiffness = {0.5f, 0};
    w.setChainBlock(particle + EflWriter::kStrandChain, c);
    w.setEnvelope(channel, {0, 0}, {200, 0}, {0, 0});
    w.setEntry(0, common, 0, particle, 17, channel, 1u << 4, emitter, 0);
    if (t.second) {
        // The view-fade record after every block, named from the particle block.
        std::vector<uint8_t> bytes(48);
        std::memcpy(bytes.data(), &t.fade, 48);
        const uint32_t at = w.addBlock(bytes);
        w.setBlockFlags(particle, 1);
        w.setU16(particle + 62, uint16_t(at - particle));
    }
    return w;
}

void noTexture(rEffectList& list) {
    for (uint32_t i = 0; i < list.getResourceSetCount(); ++i)
        if (rEffectList::cResourceSet* set = list.getResourceSet(i))
            set->mMissing &= ~uint32_t(rEffectList::cResourceSet::NO_TEXTURE0 | rEffectList::cResourceSet::EMPTY_ANIM);
}

struct Played : efxtest::PlayedList<uEffect> {
    explicit Played(const EflWriter& w) : PlayedList(w, 2, {}, noTexture, 1u << 16) {}
    StrandParticle* strand() const {
        return gen() ? static_cast<StrandParticle*>(gen()->mpActiveHead) : nullptr;
    }
};

const uint8_t* vertexBytes(const PrimCommand& k) {
    return static_cast<const uint8_t*>(static_cast<const void*>(k.mpVertices));
}
int16_t s16At(const uint8_t* v, uint32_t at) {
    int16_t x;
    std::memcpy(&x, v + at, 2);
    return x;
}

struct StrandDraw : PrimParticles {
    std::vector<vector4> work = std::vector<vector4>(4096);
    // The builder on one particle and grid, in a frame of its own; the
    // recorder's fresh vertex memory filled with fill first.
    std::vector<PrimCommand> build(cParticleGenerator* g, const ParticleHeader* p, const int16_t* rect,
                                   cParticleGenerator::StrandSheetParams q, uint8_t fill = 0xA5) {
        std::vector<PrimCommand> out;
        frame([&](cDraw& d) {
            primitives->beginFrame();
            EXPECT_EQ(primitives->pushTag(&d, nullptr, false, 0), 0u);
            ParticleDrawFrame f;
            ASSERT_TRUE(g->beginDrawFrame(&d, false, f));
            if (void* m = f.mpRecorder->mpBuffer->alloc(0x4000)) std::memset(m, fill, 0x4000);
            f.mpRecorder->mpBuffer->mPending = 0;
            cParticleGenerator::buildStrandSheetPrims(f, p, work.data(), rect, q);
            out = drawnCommands(*primitives);
            primitives->getRecorder(0)->popTag();
        });
        return out;
    }
};

// Every quad of the script's sheets: its four vertices in order at their
// grid points, texture coordinates, packed normals and tangents (lit), or
// those bytes untouched (unlit); the kind bits and the shared words.
TEST_F(StrandDraw, SheetsAgainstTheScript) {
    for (const SheetGolden& c : kSheetGolden) {
        SCOPED_TRACE(testing::Message() << c.S << "x" << c.n << " scale " << c.scale << " along " << c.along << " mu "
                                        << c.mirrorU << " mv " << c.mirrorV << " rect " << c.rect);
        Tuft t;
        t.strands = uint8_t(c.S), t.points = uint8_t(c.n);
        Played p(writeTuft(t));
        ASSERT_NE(p.gen(), nullptr);
        p.frame();
        StrandParticle* s = p.strand();
        ASSERT_NE(s, nullptr);
        s->mTrack.mFlags = uint16_t((c.mirrorU ? 0x100 : 0) | (c.mirrorV ? 0x200 : 0) | (c.along ? 0x1000 : 0));
        s->mUSign = c.mirrorU ? -1.0f : 1.0f;
        s->mFlipV = c.mirrorU != c.mirrorV ? 1 : 0;
        s->mAlpha[0] = s->mAlpha[1] = 200;
        s->mFlags = (s->mFlags & ~0xFF0000u) | 0x5A0000u;
        for (uint32_t i = 0; i < c.S * c.n; ++i) work[i] = {c.grid[i][0], c.grid[i][1], c.grid[i][2], 0.0f};
        const int16_t rect[4] = {16, 32, 64, 128};
        cParticleGenerator::StrandSheetParams q = {};
        q.mInvWidth = q.mInvHeight = 1.0f / 256.0f;
        q.mColor = 0x80FF4020u;
        q.mSortKey = 100;
        q.mBlockWord = 0x1234;
        q.mFrameWeight = 256;
        q.mLit = c.lit ? 1 : 0;
        const std::vector<PrimCommand> cmds = build(p.gen(), s, c.rect ? rect : nullptr, q);
        ASSERT_EQ(cmds.size(), c.quadCount);
        ASSERT_EQ(c.quadCount, (c.S - 1) * (c.n - 1));
        const float tol = 2e-6f * c.scale;
        for (uint32_t k = 0; k < c.quadCount; ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(cmds[k].mMaterial & 0x1F, 3u);
            EXPECT_EQ(cmds[k].mVertexCount, 4u);
            EXPECT_EQ(cmds[k].mIndexCount, 6u);
            EXPECT_EQ((cmds[k].mSortKey >> 12) & 0x7FFF, 100u);
            const uint8_t* v = vertexBytes(cmds[k]);
            const uint32_t a = k / (c.n - 1), j = 1 + k % (c.n - 1);
            const uint32_t at[4] = {a * c.n + j - 1, (a + 1) * c.n + j - 1, a * c.n + j, (a + 1) * c.n + j};
            for (uint32_t i = 0; i < 4; ++i) {
                const uint8_t* x = v + 32 * i;
                const SheetVertexGolden& g = c.quads[k][i];
                float pos[3];
                uint32_t colour;
                std::memcpy(pos, x, 12);
                std::memcpy(&colour, x + 12, 4);
                for (uint32_t e = 0; e < 3; ++e) EXPECT_NEAR(pos[e], c.grid[at[i]][e], tol) << i;
                EXPECT_EQ(colour, 0x80FF4020u);
                EXPECT_NEAR(s16At(x, 16), g.u, 1) << i;
                EXPECT_NEAR(s16At(x, 18), g.v, 1) << i;
                EXPECT_EQ(s16At(x, 20), 0x1234);
                EXPECT_EQ(s16At(x, 22), int16_t(200 - 32768));
                EXPECT_EQ(x[31], 0x5A);
                if (c.lit) {
                    for (uint32_t e = 0; e < 3; ++e) {
                        EXPECT_NEAR(x[24 + e], g.normal[e], 1) << i << " normal " << e;
                        EXPECT_NEAR(x[28 + e], g.tangent[e], 1) << i << " tangent " << e;
                    }
                    EXPECT_EQ(x[27], (c.mirrorU != c.mirrorV ? 1 : 0) + 128) << i;
                } else {
                    for (uint32_t e = 24; e < 31; ++e) EXPECT_EQ(x[e], 0xA5) << i << " byte " << e;
                }
            }
        }
    }
}

// One strand or one point per strand records nothing; a negative key
// nothing; 0x7fff gives each quad the depth key of its own first vertex.
TEST_F(StrandDraw, DegenerateSheetsAndKeys) {
    cParticleGenerator::StrandSheetParams q = {};
    q.mInvWidth = q.mInvHeight = 1.0f / 64.0f;
    q.mFrameWeight = 256;
    for (const auto& [S, n] : {std::pair{1, 5}, std::pair{4, 1}, std::pair{1, 1}}) {
        Tuft t;
        t.strands = uint8_t(S), t.points = uint8_t(n);
        Played p(writeTuft(t));
        ASSERT_NE(p.gen(), nullptr) << S << " " << n;
        p.frame();
        ASSERT_NE(p.strand(), nullptr);
        const ParticleChain* c = p.gen()->getStrandChain(p.strand());
        EXPECT_EQ(c->strandHeader().mStrandStep, 0.0f + (S > 1 ? 1.0f / float(S - 1) : 0.0f));
        EXPECT_EQ(c->strandHeader().mPointStep, n > 1 ? 1.0f / float(n - 1) : 0.0f);
        q.mSortKey = 10;
        EXPECT_TRUE(build(p.gen(), p.strand(), nullptr, q).empty()) << S << " " << n;
        // The whole draw as well.
        p.frame();
        EXPECT_TRUE(recordDraw(p.gen(), work.data()).empty()) << S << " " << n;
    }
    Tuft t;
    Played p(writeTuft(t));
    ASSERT_NE(p.gen(), nullptr);
    p.frame();
    for (uint32_t i = 0; i < 20; ++i)
        work[i] = {float(i / 5) * 0.5f, 0.0f, -2.0f - float(i % 5), 0.0f};
    q.mSortKey = -1;
    EXPECT_TRUE(build(p.gen(), p.strand(), nullptr, q).empty());
    q.mSortKey = 0x7FFF;
    std::vector<int32_t> want;
    std::vector<PrimCommand> cmds;
    frame([&](cDraw& d) {
        primitives->beginFrame();
        EXPECT_EQ(primitives->pushTag(&d, nullptr, false, 0), 0u);
        ParticleDrawFrame f;
        ASSERT_TRUE(p.gen()->beginDrawFrame(&d, false, f));
        for (uint32_t a = 0; a + 1 < 4; ++a)
            for (uint32_t j = 1; j < 5; ++j) {
                const vector4& v = work[a * 5 + j - 1];
                const float c[3] = {v.x, v.y, v.z};
                want.push_back(std::min(f.mpRecorder->getDepthSortKey(c), 32766));
            }
        cParticleGenerator::buildStrandSheetPrims(f, p.strand(), work.data(), nullptr, q);
        cmds = drawnCommands(*primitives);
        primitives->getRecorder(0)->popTag();
    });
    ASSERT_EQ(cmds.size(), 12u);
    bool differ = false;
    for (uint32_t k = 0; k < 12; ++k) {
        EXPECT_EQ(int32_t((cmds[k].mSortKey >> 12) & 0x7FFF), want[k]) << k;
        differ |= want[k] != want[0];
    }
    EXPECT_TRUE(differ);   // the points lie at different depths
}

// A played tuft on an unturned particle: the drawn roots (point 0 of each
// strand, the first and second vertices of the first quads) are the
// script's for every plane code, strand count and arc count; a plane code
// above 6 roots every strand at the particle with no direction.
TEST_F(StrandDraw, DrawnRootsAgainstTheScript) {
    for (const RootGolden& r : kRootGolden) {
        if (r.width != 0.5f) continue;   // the unit scale rows: a list's particle sits at its joint
        SCOPED_TRACE(testing::Message() << "code " << r.code << " S " << r.S << " arcs " << r.arcs);
        Tuft t;
        t.code = uint8_t(r.code), t.strands = uint8_t(r.S), t.arcs = uint8_t(r.arcs), t.width = r.width;
        t.bulge = r.bulge;
        Played p(writeTuft(t));
        ASSERT_NE(p.gen(), nullptr);
        p.e->mPos = {r.P[0], r.P[1], r.P[2], 0.0f};
        p.frame();
        StrandParticle* s = p.strand();
        ASSERT_NE(s, nullptr);
        matrix44 m;
        p.gen()->strandParticleMatrix(m, s, s->newest());
        for (uint32_t i = 0; i < 3; ++i)
            for (uint32_t k = 0; k < 3; ++k) ASSERT_NEAR(m.m[i][k], i == k ? 1.0f : 0.0f, 1e-6f);
        const ParticleChain* c = p.gen()->getStrandChain(s);
        for (uint32_t k = 0; k < 3; ++k) EXPECT_NEAR((&c->strandHeader().mStrandDirection.x)[k], r.direction[k], 1e-6f);
        // The grid the draw lays out: read back through the builder's first vertices.
        p.gen()->mInterpRate = 1.0f;
        p.gen()->mInterpWeight = 256;
        p.gen()->mDrawFlags |= 0x80;
        const std::vector<PrimCommand> cmds = recordDraw(p.gen(), work.data());
        if (r.S < 2) {
            EXPECT_TRUE(cmds.empty());
            continue;
        }
        ASSERT_EQ(cmds.size(), (r.S - 1) * (t.points - 1u));
        for (uint32_t a = 0; a < r.S; ++a) {
            // Quad (a, 1) starts at (a, 0); the last strand is vertex 1 of the last strand pair's.
            const uint32_t quad = (a < r.S - 1 ? a : a - 1) * (t.points - 1u);
            const uint8_t* v = vertexBytes(cmds[quad]) + (a < r.S - 1 ? 0 : 32);
            float pos[3];
            std::memcpy(pos, v, 12);
            for (uint32_t k = 0; k < 3; ++k) EXPECT_NEAR(pos[k], r.roots[a][k], 2e-5f) << a << " " << k;
        }
    }
}

// After every step point 0 of each strand in the written copy is exactly
// zero and the other copy still holds the step before; the record keeps
// its counts and where the chain lies, the header the block's values.
TEST(StrandParticles, StepsWriteTheirCopyAndKeepTheOther) {
    Tuft t;
    t.strands = 3, t.points = 6, t.arcs = 2, t.bulge = 0.3f, t.flags = 3;
    Played p(writeTuft(t));
    cParticleGenerator* g = p.gen();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->mDrawType, 17u);
    EXPECT_EQ(g->mStride, sizeof(StrandParticle) + strandExtensionBytes(3, 6));
    EXPECT_GE(strandExtensionBytes(3, 6), 3u * 6 * 32 + ParticleChain::strandSetBytes(3, 6));
    p.frame();
    StrandParticle* s = p.strand();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->mStrandCount, 3u);
    EXPECT_EQ(s->mPointCount, 6u);
    EXPECT_EQ(s->mChainOffset, 3u * 6 * 32);
    const ParticleChain* c = g->getStrandChain(s);
    EXPECT_EQ(c->mMode, ParticleChain::MODE_STRANDS);
    EXPECT_FLOAT_EQ(c->strandHeader().mStrandStep, 0.5f);
    EXPECT_FLOAT_EQ(c->strandHeader().mArcStep, 3.14159265f / 3.0f);
    EXPECT_FLOAT_EQ(c->strandHeader().mBulge, 0.3f);
    EXPECT_EQ(c->strandHeader().mStrandCount, 3u);
    EXPECT_EQ(c->strandHeader().mStrandFlags, 3u);
    EXPECT_EQ(c->strandHeader().mStrandRate, 3.96f);
    EXPECT_GE(c->strandHeader().mStrandSequence, 0.01f);
    EXPECT_LE(c->strandHeader().mStrandSequence, 0.99f);
    std::vector<vector4> before(3 * 6);
    bool moved = false;
    for (int f = 0; f < 6; ++f) {
        for (uint32_t a = 0; a < 3; ++a)
            for (uint32_t i = 0; i < 6; ++i) before[a * 6 + i] = s->drawPoints(g->mRecordSize, a, s->newest())[i];
        p.e->mPos = {0.2f * float(f + 1), 0.0f, 0.0f, 0.0f};
        p.frame();
        ASSERT_EQ(p.strand(), s);
        for (uint32_t a = 0; a < 3; ++a) {
            const vector4* now = s->drawPoints(g->mRecordSize, a, s->newest());
            const vector4* old = s->drawPoints(g->mRecordSize, a, s->older());
            EXPECT_EQ(now[0].x, 0.0f);
            EXPECT_EQ(now[0].y, 0.0f);
            EXPECT_EQ(now[0].z, 0.0f);
            for (uint32_t i = 0; i < 6; ++i) {
                EXPECT_EQ(old[i].x, before[a * 6 + i].x) << f << " " << a << " " << i;
                EXPECT_EQ(old[i].y, before[a * 6 + i].y) << f << " " << a << " " << i;
                EXPECT_EQ(now[i].w, 0.0f);
                moved |= now[i].x != old[i].x;
            }
            // The points are the strand set's own, relative to the root.
            EXPECT_EQ(std::memcmp(now, const_cast<ParticleChain*>(c)->strandPositions(a), 6 * sizeof(vector4)), 0);
        }
    }
    EXPECT_TRUE(moved);   // a carried tuft trails its travel
}

// Sets of no strands or of strands of no points fail the bind.
TEST(StrandParticles, NoStrandsOrNoPointsFailTheBind) {
    for (const auto& [S, n] : {std::pair{0, 4}, std::pair{4, 0}, std::pair{0, 0}}) {
        Tuft t;
        t.strands = uint8_t(S), t.points = uint8_t(n);
        Played p(writeTuft(t));
        EXPECT_EQ(p.gen(), nullptr) << S << " " << n;
    }
    // Too many to hold in one record's 16-bit stride.
    Tuft t;
    t.strands = 64, t.points = 64;
    Played p(writeTuft(t));
    EXPECT_EQ(p.gen(), nullptr);
}

// Under the chain reset the strands start again at every step: a carried
// tuft keeps its birth shape; without it the shape trails the travel.
TEST(StrandParticles, TheChainResetKeepsTheBirthShape) {
    for (const bool reset : {false, true}) {
        Tuft t;
        Played p(writeTuft(t));
        ASSERT_NE(p.gen(), nullptr);
        p.frame();
        StrandParticle* s = p.strand();
        ASSERT_NE(s, nullptr);
        const uint32_t rs = p.gen()->mRecordSize;
        std::vector<vector4> birth(s->drawPoints(rs, 0, s->newest()), s->drawPoints(rs, 0, s->newest()) + 5);
        float most = 0.0f;
        for (int f = 0; f < 5; ++f) {
            // The flag holds for one frame's steps.
            if (reset) p.e->setModeBit(uBaseEffect::MODE_CHAIN_RESET, true);
            p.e->mPos = {0.5f * float(f + 1), 0.0f, 0.0f, 0.0f};
            p.frame();
            const vector4* now = s->drawPoints(rs, 0, s->newest());
            for (uint32_t i = 0; i < 5; ++i) most = std::fmax(most, std::fabs(now[i].x - birth[i].x));
        }
        if (reset) {
            EXPECT_LT(most, 1e-5f);
        } else {
            EXPECT_GT(most, 0.05f);
        }
    }
}

// Second form: a fade of 128 halves the alpha of every quad's colour, a
// fade of 0 draws nothing.
TEST_F(StrandDraw, TheSecondFormFadesEachSheet) {
    struct Case {
        float minimum;
        uint32_t wantAlpha;   // 0: nothing drawn
    } cases[] = {{0.5f, 0x7F}, {0.0f, 0}};
    for (const Case& k : cases) {
        // Nearer than the fade's start: the distance factor is 0, the fade its minimum.
        Tuft t;
        t.second = true;
        t.fade.mFlags = ParticleViewFade::FLAG_DISTANCE;
        t.fade.mMinimum = k.minimum;
        t.fade.mNearStart = 1e8f, t.fade.mNearFull = 2e8f, t.fade.mFarFull = 3e8f, t.fade.mFarEnd = 4e8f;
        Played p(writeTuft(t));
        ASSERT_NE(p.gen(), nullptr);
        EXPECT_EQ(p.gen()->mDrawType, 39u);
        p.frame();
        ASSERT_NE(p.strand(), nullptr);
        p.strand()->mColor[0] = p.strand()->mColor[1] = 0xFF00FF00u;
        const std::vector<PrimCommand> cmds = recordDraw(p.gen(), work.data());
        if (!k.wantAlpha) {
            EXPECT_TRUE(cmds.empty());
            continue;
        }
        ASSERT_EQ(cmds.size(), 12u);
        for (const PrimCommand& c : cmds)
            for (uint32_t i = 0; i < 4; ++i) {
                uint32_t colour;
                std::memcpy(&colour, vertexBytes(c) + 32 * i + 12, 4);
                EXPECT_EQ(colour, 0x7F00FF00u);
            }
    }
    // No work area, nothing drawn.
    Tuft t;
    Played p(writeTuft(t));
    p.frame();
    EXPECT_TRUE(recordDraw(p.gen(), nullptr).empty());
}

// Mutated strand lists (the strand set, the width and rotation fields and
// the chain block among the bytes) play and draw, or fail the bind.
TEST_F(StrandDraw, MutatedStrandListsPlayAndDrawOrFailCleanly) {
    Tuft base;
    base.strands = 5, base.points = 6, base.flags = 3, base.arcs = 2, base.bulge = 0.2f, base.count = 2;
    const EflWriter w = writeTuft(base);
    {
        Played p(w);
        ASSERT_NE(p.gen(), nullptr);
        p.frame();
        EXPECT_EQ(recordDraw(p.gen(), work.data()).size(), 2u * 4 * 5);
    }
    std::vector<uint8_t> bytes0 = w.build();
    efxtest::EffectRig rig;
    rig.fx.mTempBuffSize = uint32_t(work.size() * sizeof(vector4));
    efxtest::clearTypeRecords();
    uint32_t seed = 1717, played = 0;
    for (uint32_t m = 0; m < 400; ++m) {
        std::vector<uint8_t> bytes = bytes0;
        efxtest::mutateListData(bytes, seed, m, 1 + m % 4);
        rEffectList* list = efxtest::loadBytes<rEffectList>(bytes);
        if (!list) continue;
        noTexture(*list);
        {
            std::unique_ptr<uEffect> e(new uEffect);
            e->setBeFlag(cUnit::BE_ACTIVE);
            e->setEffectList(list);
            if (e->getGenerators()) ++played;
            for (int f = 0; f < 8 && e->getBeFlag() != cUnit::BE_KILL; ++f) {
                e->mPos = {0.1f * float(f), 0.0f, 0.0f, 0.0f};
                efxtest::frame(*e);
            }
            if (m % 4 == 0)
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
    EXPECT_GT(played, 150u);
}

} // namespace strandtest
