// Shape particles (move type 6) and their draws (types 6 and 29): the
// emitters' grids against particle_shape_golden.py, the work area each
// emitter needs, the draw's matrix, fade and occlusion spheres, and the
// move type's birth and steps.
#include "engine/effect/particle/cParticleGenerator.h"
#include "engine/effect/particle/ParticleVertices.h"
#include "engine/effect/draw/ParticleDrawFrame.h"
#include "engine/effect/system/sEffect.h"
#include "engine/effect/unit/rEffectList.h"
#include "engine/render/cPrim.h"
#include "engine/scene/sPrimitive.h"
#include "tests/engine/effect/EffectUnitFixture.h"
#include "tests/engine/effect/GpuParticleFixture.h"
#include "tests/engine/effect/PrimParticleFixture.h"
#include "tests/engine/effect/PlayedGenerators.h"

#include "content/EflWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

namespace shapetest {

#include "tests/engine/effect/particle_shape_golden.inc"

using content::EflWriter;
using PairF = EflWriter::PairF;

struct Shape {
    EflWriter::ShapeWord word;
    EflWriter::ShapeGrid grid;
    float view[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    bool second = false;
    uint16_t count = 1;
    PairF params[4] = {{1, 0}, {2, 0}, {0, 0}, {0, 0}};
    PairF speeds[4] = {{0, 0}, {0, 0}, {0, 0}, {0, 0}};
    PairF scale[3] = {{1, 0}, {1, 0}, {1, 0}};
    PairF scaleSpeed[3] = {{0, 0}, {0, 0}, {0, 0}};
    bool scaleCurve = false;   // a per-frame axis scale curve of the scale's bases
    uint32_t colourA = 0xFFFFFFFFu, colourB = 0xFF000000u;
    uint32_t fadeFlags = 0;   // a view-fade record when second
    float fade[8] = {0, 0, 1000, 1000, 0, 3.2f, 0, 0.5f};
};

EflWriter writeShape(const Shape& s) {
    EflWriter w(1, 1);
    const uint32_t j = w.addJointBlock(EflWriter::kJointFullSize);
    w.setJointOffset(0, j);
    w.setJointScale(j, 1.0f);
    w.setJoint(j, 0, 0, {0, 0, 0}, -1, {0, 0, 0, 1}, 0, 0);
    const uint32_t common = w.addCommonBlock(), particle = w.addShapeBlock(), channel = w.addChannelBlock(),
                   emitter = w.addEmitterBlock();
    w.setParticleCount(common, 8);
    w.setSeeds(common, 1, {77});
    w.setEmission(common, {s.count, 0}, {0, 0}, {1, 0}, {0, 0});
    w.setGeneratorScale(common, {1.0f, 0.0f});
    w.setEmitterScale(common, {{1.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 0.0f}});
    w.setAlpha(particle, {255.0f, 0.0f});
    w.setSize(particle, {1.0f, 0.0f}, {0.0f, 0.0f}, 1.0f);
    w.setShape(particle, s.word);
    w.setU32(particle + 12, 0x12345);
    w.setShapeGrid(particle, s.grid);
    w.setShapeColours(particle, 0, {s.colourA, 0}, {s.colourB, 0});
    w.setShapeParameters(particle, s.params, s.speeds);
    w.setShapeAxisScale(particle, s.scale, s.scaleSpeed);
    if (s.scaleCurve) {
        content::EffectCurveWriter k(0);
        k.vector3Key(0, {s.scale[0].base, s.scale[1].base, s.scale[2].base}, {0, 0, 0});
        w.attachCurve(particle, 592, k.build());
    }
    w.setShapeRotation(particle, {{0, 0}, {0, 0}, {0, 0}}, {{0, 0}, {0, 0}, {0, 0}}, false, false, 1.0f);
    w.setShapeViewFade(particle, s.view[0], s.view[1], s.view[2], s.view[3]);
    if (s.second) {
        w.setBlockFlags(particle, 1);
        if (s.fadeFlags) {
            // The fade record sits in the block's free bytes 320-367.
            w.setU16(particle + 62, 320);
            w.setU32(particle + 320, s.fadeFlags);
            for (uint32_t i = 0; i < 8; ++i) w.setF32(particle + 336 + 4 * i, s.fade[i]);
        }
    }
    w.setEmitterAxes(emitter, 0, 0);
    w.setFlight(emitter, {{0, 0}, {0, 0}, {0, 0}}, {0, 0}, {0, 0}, {0, 0});
    w.setEnvelope(channel, {0, 0}, {200, 0}, {0, 0});
    w.setEntry(0, common, 0, particle, 6, channel, 1u << 4, emitter, 1);
    return w;
}

void noTexture(rEffectList& list) {
    for (uint32_t i = 0; i < list.getResourceSetCount(); ++i)
        if (rEffectList::cResourceSet* set = list.getResourceSet(i))
            set->mMissing &= ~uint32_t(rEffectList::cResourceSet::NO_TEXTURE0);
}

struct Played : efxtest::PlayedList<uEffect> {
    explicit Played(const EflWriter& w, uint32_t block = 1u << 16) : PlayedList(w, 2, {}, noTexture, block) {}
};
using efxtest::liveCount;

Shape shapeOf(const ShapeGoldenCase& c) {
    Shape s;
    s.word.subtype = uint8_t(c.sub);
    s.word.ringAxis = uint8_t(c.axis);
    s.word.fadeMode = uint8_t(c.fadeMode);
    s.word.fadeBound = uint16_t(c.fadeBound);
    s.word.viewFade = uint8_t(c.viewMode);
    s.word.projected = uint8_t(c.projected);
    s.grid = {c.grid[0], c.grid[1], c.grid[2], c.grid[3], c.grid[4], c.grid[5], c.grid[6], c.grid[7]};
    for (int i = 0; i < 4; ++i) s.view[i] = c.view[i];
    s.colourA = c.colourA, s.colourB = c.colourB;
    return s;
}

const PackedPrimVertex* verticesOf(const PrimCommand& k) {
    return static_cast<const PackedPrimVertex*>(static_cast<const void*>(k.mpVertices));
}

struct ShapeDraw : PrimParticles {
    // The draw into a work area exactly as large as the effect asked for, so
    // that a write past it is a sanitizer report.
    std::vector<PrimCommand> draw(cParticleGenerator* g, const std::function<void(cDraw&)>& camera = {}) {
        std::vector<uint8_t> work(g->mpOwner && g->mpOwner->mDrawWorkSize ? g->mpOwner->mDrawWorkSize : 16);
        return recordDraw(g, work.data(), camera);
    }
    // One still particle with an identity frame at pos.
    static ShapeParticle* place(cParticleGenerator* g, const float (&shape)[4], const float (&pos)[3], uint32_t a,
                                uint32_t b, uint32_t fadeMode, uint16_t bound, uint32_t value = 0x1234) {
        while (g->mpActiveHead->mpNext) g->freeParticle(g->mpActiveHead->mpNext);
        auto* s = static_cast<ShapeParticle*>(g->mpActiveHead);
        for (uint32_t c = 0; c < 2; ++c) {
            s->mPos[c] = {pos[0], pos[1], pos[2], 0.0f};
            s->mShape[c] = {shape[0], shape[1], shape[2], shape[3]};
            s->mColor[c][0] = a, s->mColor[c][1] = b;
            s->mAngles[c] = {};
            s->mDirection[c] = {0.0f, 0.0f, 1.0f, 0.0f};
            s->mAxisScale[c] = {1.0f, 1.0f, 1.0f, 0.0f};
            s->mSize[c] = 1.0f;
            s->mAlpha[c] = value;
        }
        s->mShapeFlags = fadeMode;
        s->mFadeBound = bound;
        s->mFlags &= ~0xFFFFu;
        s->mFlags = (s->mFlags & ~0x00FF0000u) | 0x5A0000u;   // tag byte 0x5A
        s->mPattern &= ~(7u << 26);
        g->mDrawConfig = (g->mDrawConfig & ~0xF00u) | 0x600u;
        g->mParticleFlags = 0x2;
        g->mInterpRate = 1.0f;
        g->mInterpWeight = 256;
        g->mDrawFlags = 0;
        return s;
    }
};

// Every case of the script: the primitives in order, their vertex counts,
// positions, colours and packed texture coordinates, the packed vertex
// value, tag and tag byte, and the state word's vertex kind and texture bits.
TEST_F(ShapeDraw, GridsMatchTheScript) {
    for (const ShapeGoldenCase& c : kShapeCases) {
        SCOPED_TRACE(c.name);
        Played p(writeShape(shapeOf(c)));
        cParticleGenerator* g = p.gen();
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->mDrawType, 6u);
        p.frame();
        ASSERT_GE(liveCount(g), 1u);
        ShapeParticle* s = place(g, c.shape, c.pos, c.colourA, c.colourB, c.fadeMode, uint16_t(c.fadeBound));
        s->mPattern |= (c.mirrorU ? 1u << 26 : 0u) | (c.mirrorV ? 1u << 27 : 0u) | (c.turned ? 1u << 28 : 0u);
        if (c.soft) g->mDrawFlags |= 0x80000;
        const std::vector<PrimCommand> cmds = draw(g);
        ASSERT_EQ(cmds.size(), c.count);
        const bool textured = c.sub == 1 || c.sub == 3 || c.sub == 5;
        for (uint32_t i = 0; i < c.count; ++i) {
            SCOPED_TRACE(i);
            const ShapeGoldenPrim& want = kShapePrims[c.first + i];
            const PrimCommand& k = cmds[i];
            EXPECT_EQ(k.mMaterial & 0x1F, 3u);
            if (!textured) {
                EXPECT_EQ((k.mMaterial >> 16) & 0x3FF, 0u);
            }
            ASSERT_EQ(k.mVertexCount, want.count);
            EXPECT_EQ(k.mIndexCount, 6u);
            const PackedPrimVertex* v = verticesOf(k);
            for (uint32_t n = 0; n < want.count; ++n) {
                for (uint32_t x = 0; x < 3; ++x)
                    EXPECT_NEAR(v[n].mPos[x], want.pos[n][x], 2e-5f * std::max(1.0f, std::fabs(want.pos[n][x])))
                        << n << " " << x;
                EXPECT_EQ(v[n].mColor, want.colour[n]) << n;
                EXPECT_NEAR(int16_t(v[n].mU), want.uv[n][0], 1) << n;
                EXPECT_NEAR(int16_t(v[n].mV), want.uv[n][1], 1) << n;
                EXPECT_EQ(v[n].mParam16, 0x2345u);   // the block's vertex tag, low 16 bits
                EXPECT_EQ(v[n].mAlpha, 0x9234u);     // vertex value 0x1234 - 32768
                EXPECT_EQ(v[n].mParam8, 0x5Au);
            }
        }
    }
}


// A camera turned by euler angles (order 0) at eye, looking down its -z.
void turnedCamera(cDraw& d, const vector3& angles, const vector3& eye) {
    matrix44 w = kIdentityMatrix;
    w.setEuler(angles, 0);
    matrix44 view = kIdentityMatrix;
    // The inverse of a rotation and a translation: the transpose, and the
    // eye turned back.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) view.m[i][j] = w.m[j][i];
    const float e[3] = {eye.x, eye.y, eye.z};
    for (int j = 0; j < 3; ++j) view.m[3][j] = -(e[0] * w.m[0][j] + e[1] * w.m[1][j] + e[2] * w.m[2][j]);
    matrix44 proj;
    proj.setPerspectiveFovRH(1.0f, 100000.0f, 1.0f, 16.0f / 9.0f);
    d.setCamera(&view.m[0][0], &proj.m[0][0], {0, 0, 1280, 720}, 1.0f);
}

// The rows of the shape matrix, read back from the first cell of a ring
// whose inner points lie at -x and -y (N 4) and whose outer circle is the
// point +z: q0 = pos - row 0, q1 = pos - row 1, q2 = pos + row 2.
void matrixRows(const PrimCommand& k, const float (&pos)[3], float rows[3][3]) {
    const PackedPrimVertex* v = verticesOf(k);
    for (int j = 0; j < 3; ++j) {
        rows[0][j] = pos[j] - v[0].mPos[j];
        rows[1][j] = pos[j] - v[1].mPos[j];
        rows[2][j] = v[2].mPos[j] - pos[j];
    }
}

// Axis modes 0, 1, 3 and 9, camera basis first and last, view fade on and
// off: mode 0 keeps the particle's own matrix; the others multiply it with
// the camera basis in the chosen order; mode 3 keeps world Y in row 1; the
// view-faded emitter is the one called when bits 28-31 are set.
TEST(ShapeAxisLock, KeepsTheWorldAxis) {
    matrix44 m = kIdentityMatrix;
    orthonormalizeAxes(m, 3);
    const float want[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, -1}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(m.m[i][j], want[i][j]) << i << " " << j;
    // A turned camera: the kept row is world Z, the others across it.
    matrix44 c = kIdentityMatrix;
    c.setEuler({0.4f, 0.9f, -0.3f, 0.0f}, 0);
    orthonormalizeAxes(c, 8);
    EXPECT_EQ(c.m[2][0], 0.0f);
    EXPECT_EQ(c.m[2][1], 0.0f);
    EXPECT_EQ(c.m[2][2], 1.0f);
    EXPECT_NEAR(c.m[0][2], 0.0f, 1e-6f);
    EXPECT_NEAR(c.m[1][2], 0.0f, 1e-6f);
    EXPECT_NEAR(c.m[0][0] * c.m[1][0] + c.m[0][1] * c.m[1][1], 0.0f, 1e-6f);
}

TEST_F(ShapeDraw, MatrixFollowsTheAxisModeAndTheCameraBasis) {
    struct Case {
        uint8_t mode;
        bool cameraFirst;
        uint8_t viewFade;
    } cases[] = {{0, false, 0}, {1, false, 0}, {1, true, 0}, {3, false, 0}, {3, true, 0}, {9, true, 0},
                 {9, false, 1}, {0, false, 2}};
    const vector3 camAngles = {0.3f, -0.7f, 0.9f, 0.0f};
    const float pos[3] = {1.0f, -2.0f, -20.0f};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.mode) << " " << c.cameraFirst << " " << int(c.viewFade));
        Shape s;
        s.word.axisMode = c.mode, s.word.cameraFirst = c.cameraFirst, s.word.viewFade = c.viewFade;
        s.grid = {4, 0, 0, 3, 1, 0, 0, 0};
        s.view[0] = 3.2f, s.view[1] = 3.3f;   // every angle draws at full weight
        Played p(writeShape(s));
        cParticleGenerator* g = p.gen();
        ASSERT_NE(g, nullptr);
        p.frame();
        ShapeParticle* q = place(g, {1.0f, 0.0f, 0.0f, 1.0f}, pos, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0);
        for (uint32_t k = 0; k < 2; ++k) q->mAngles[k] = {0.2f, 0.5f, -0.4f, 0.0f}, q->mAxisScale[k] = {2.0f, 1.0f, 0.5f, 0.0f};
        matrix44 P;
        g->buildParticleMatrixByRotation(P, 0, q->mAngles[0], q->mDirection[0], {2.0f, 1.0f, 0.5f, 0.0f});
        matrix44 C = kIdentityMatrix;
        const std::vector<PrimCommand> cmds = draw(g, [&](cDraw& d) {
            turnedCamera(d, camAngles, {3.0f, 1.0f, 4.0f, 0.0f});
            std::memcpy(C.m, d.getInvViewMatrix(), sizeof C.m);
        });
        ASSERT_EQ(cmds.size(), 4u);
        float rows[3][3];
        matrixRows(cmds[0], pos, rows);
        if (c.mode) orthonormalizeAxes(C, c.mode);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                float want = P.m[i][j];
                if (c.mode) {
                    want = 0.0f;
                    for (int k = 0; k < 4; ++k) want += c.cameraFirst ? C.m[i][k] * P.m[k][j] : P.m[i][k] * C.m[k][j];
                }
                EXPECT_NEAR(rows[i][j], want, 1e-4f) << i << " " << j;
            }
        if (c.mode == 3 && c.cameraFirst) {
            // World Y kept: row 1 is world Y turned by the particle alone.
            for (int j = 0; j < 3; ++j) EXPECT_NEAR(rows[1][j], P.m[1][j], 1e-4f);
        }
        // A camera basis turns the shape away from its own frame.
        if (c.mode) {
            EXPECT_GT(std::fabs(rows[0][0] - P.m[0][0]) + std::fabs(rows[0][1] - P.m[0][1]), 1e-3f);
        }
    }
}

// The second form: a per-call distance fade scales both alphas (255 and
// 128 at 128 become 127 and 64); a fade of 0 skips every particle; per
// particle, two distances give two scales in one call; without a fade
// record it draws as the first form.
TEST_F(ShapeDraw, SecondFormFadesByDistance) {
    struct Case {
        uint32_t flags;
        float eyeZ;
        uint32_t alphaA[2];   // per particle (z 0 and z -4)
        size_t cells;
    } cases[] = {
        {ParticleViewFade::FLAG_DISTANCE, 7.5f, {127, 127}, 8},
        {ParticleViewFade::FLAG_DISTANCE, 12.0f, {0, 0}, 0},
        {ParticleViewFade::FLAG_DISTANCE | ParticleViewFade::FLAG_PER_PARTICLE, 7.5f, {127, 0}, 4},
        {ParticleViewFade::FLAG_DISTANCE | ParticleViewFade::FLAG_PER_PARTICLE, 3.0f, {255, 152}, 8},
        {0, 7.5f, {255, 255}, 8},   // no fade record: drawn as the first form
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.flags << " " << c.eyeZ);
        Shape s;
        s.second = true;
        s.count = 2;
        s.grid = {4, 0, 0, 3, 1, 0, 0, 0};
        s.fadeFlags = c.flags;
        // near start, near full, far full, far end: 0, 1, 5, 10 (7 gives 0.6, alpha 152).
        const float fade[8] = {0.0f, 1.0f, 5.0f, 10.0f, 0.0f, 3.2f, 0.0f, 0.5f};
        std::copy(std::begin(fade), std::end(fade), s.fade);
        Played p(writeShape(s));
        cParticleGenerator* g = p.gen();
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->mDrawType, 29u);
        p.frame();
        ASSERT_GE(liveCount(g), 2u);
        while (g->mpActiveHead->mpNext->mpNext) g->freeParticle(g->mpActiveHead->mpNext->mpNext);
        ParticleHeader* second = g->mpActiveHead->mpNext;
        const float here[3] = {0.0f, 0.0f, 0.0f}, far[3] = {0.0f, 0.0f, -4.0f};
        g->mpActiveHead->mpNext = nullptr;
        place(g, {1.0f, 2.0f, 0.0f, 0.0f}, here, 0xFF102030u, 0x80405060u, 0, 0);
        g->mpActiveHead->mpNext = second;
        auto* q = static_cast<ShapeParticle*>(second);
        for (uint32_t k = 0; k < 2; ++k) {
            q->mPos[k] = {far[0], far[1], far[2], 0.0f};
            q->mShape[k] = {1.0f, 2.0f, 0.0f, 0.0f};
            q->mColor[k][0] = 0xFF102030u, q->mColor[k][1] = 0x80405060u;
            q->mAngles[k] = {}, q->mAxisScale[k] = {1, 1, 1, 0}, q->mSize[k] = 1.0f;
        }
        q->mShapeFlags = 0;
        q->mFlags &= ~0xFFFFu;
        const std::vector<PrimCommand> cmds = draw(g, [&](cDraw& d) { turnedCamera(d, {}, {0.0f, 0.0f, c.eyeZ, 0.0f}); });
        ASSERT_EQ(cmds.size(), c.cells);
        size_t at = 0;
        for (uint32_t i = 0; i < 2; ++i) {
            if (!c.alphaA[i]) continue;
            for (uint32_t k = 0; k < 4; ++k, ++at) EXPECT_EQ(verticesOf(cmds[at])[0].mColor >> 24, c.alphaA[i]) << i;
        }
    }
}

// Occlusion particles: with the switch off nothing is recorded; with it on
// each drawn particle's cells carry its own sphere (position, radius).
TEST_F(ShapeDraw, OcclusionSpheresGoWithTheirParticles) {
    for (bool on : {false, true}) {
        SCOPED_TRACE(on);
        Shape s;
        s.second = true;
        s.count = 2;
        s.grid = {4, 0, 0, 3, 1, 0, 0, 0};
        s.fadeFlags = ParticleViewFade::FLAG_OCCLUSION;
        s.fade[7] = 0.75f;
        Played p(writeShape(s));
        cParticleGenerator* g = p.gen();
        ASSERT_NE(g, nullptr);
        p.frame();
        ASSERT_GE(liveCount(g), 2u);
        while (g->mpActiveHead->mpNext->mpNext) g->freeParticle(g->mpActiveHead->mpNext->mpNext);
        ParticleHeader* second = g->mpActiveHead->mpNext;
        g->mpActiveHead->mpNext = nullptr;
        place(g, {1.0f, 2.0f, 0.0f, 0.0f}, {1.0f, 2.0f, -5.0f}, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0);
        g->mpActiveHead->mpNext = second;
        auto* q = static_cast<ShapeParticle*>(second);
        for (uint32_t k = 0; k < 2; ++k) {
            q->mPos[k] = {-3.0f, 0.5f, -6.0f, 0.0f};
            q->mShape[k] = {1.0f, 2.0f, 0.0f, 0.0f};
            q->mColor[k][0] = q->mColor[k][1] = 0xFFFFFFFFu;
            q->mAngles[k] = {}, q->mAxisScale[k] = {1, 1, 1, 0}, q->mSize[k] = 1.0f;
        }
        q->mFlags &= ~0xFFFFu;
        // An attribute bit that asks for the extra-block table.
        g->mpActiveHead->mValue |= 0x80u, q->mValue |= 0x80u;
        IEffect()->mOcclusionParticleDraw = on;
        const std::vector<PrimCommand> cmds = draw(g);
        IEffect()->mOcclusionParticleDraw = true;
        if (!on) {
            EXPECT_TRUE(cmds.empty());
            continue;
        }
        ASSERT_EQ(cmds.size(), 8u);
        const float want[2][4] = {{1.0f, 2.0f, -5.0f, 0.75f}, {-3.0f, 0.5f, -6.0f, 0.75f}};
        for (size_t i = 0; i < cmds.size(); ++i) {
            const auto* table = static_cast<const void* const*>(cmds[i].mpConstants);
            ASSERT_NE(table, nullptr);
            const auto* sphere = static_cast<const float*>(table[cPrim::SLOT_OCCLUSION]);
            ASSERT_NE(sphere, nullptr);
            for (int k = 0; k < 4; ++k) EXPECT_EQ(sphere[k], want[i / 4][k]) << i << " " << k;
        }
    }
}

// The work area: any non-zero projected byte sizes it for the projected
// emitters (24 m bytes, m = 2 (S1 - S0) + 4, plus 4 m rounded to 16 with a
// view fade); a draw whose area is smaller than its emitter's need draws
// nothing and writes nothing; a grid past the thread's block fails the
// effect's set-up.
TEST_F(ShapeDraw, WorkAreaHoldsTheChosenEmitter) {
    struct Case {
        uint8_t sub, projected, viewFade;
        uint16_t s1;
        uint32_t block, size;
        size_t cells;
    } cases[] = {
        {3, 0, 0, 7, 1u << 16, 288, 32},    {3, 1, 0, 7, 1u << 16, 432, 32},
        {3, 2, 0, 7, 1u << 16, 432, 32},    {3, 2, 1, 7, 1u << 16, 512, 32},
        {2, 2, 0, 7, 1u << 16, 288, 32},    {3, 255, 0, 1499, 1u << 17, 72048, 3000},
        {0, 0, 4, 7, 1u << 16, 368, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.sub) << " " << int(c.projected) << " " << c.s1);
        Shape s;
        s.word.subtype = c.sub, s.word.projected = c.projected, s.word.viewFade = c.viewFade;
        s.grid = {8, 0, 0, c.s1, 4, 0, 0, 3};
        if (c.sub == 0) s.grid.m = 2, s.grid.r1 = 1;
        if (c.cells == 3000) s.grid.m = 2, s.grid.r1 = 1, s.grid.n = 1500;
        s.view[0] = 3.2f, s.view[1] = 3.3f;
        Played p(writeShape(s), c.block);
        cParticleGenerator* g = p.gen();
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->mpOwner->mDrawWorkSize, c.size);
        EXPECT_GE(g->mpOwner->mDrawWorkSize, g->shapeEmitterNeed());
        p.frame();
        ASSERT_GE(liveCount(g), 1u);
        place(g, {1.0f, 0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, -10.0f}, 0xFFFFFFFFu, 0xFFFFFFFFu, 0, 0);
        EXPECT_EQ(draw(g).size(), c.cells);
        // One byte short of the need: nothing drawn, nothing written past it.
        g->mpOwner->mDrawWorkSize = g->shapeEmitterNeed() - 1;
        EXPECT_TRUE(draw(g).empty());
    }
    // A projected grid that fits the block only at the plain emitters' size.
    Shape s;
    s.word.subtype = 3, s.word.projected = 2;
    s.grid = {8, 0, 0, 1500, 2, 0, 0, 1};
    Played p(writeShape(s), 1u << 16);
    EXPECT_TRUE(p.e->mMode & uBaseEffect::MODE_FAIL_WORK);
}

// Move type 6: single-colour shapes draw B equal to A; shape parameters
// step by their speeds, may go negative and never end the particle; the
// axis scale steps by its speed.
TEST_F(ShapeDraw, ShapeParticlesStepTheirParameters) {
    Shape s;
    s.params[0] = {1.0f, 0.0f}, s.params[1] = {0.5f, 0.0f}, s.params[2] = {-2.0f, 0.0f}, s.params[3] = {3.0f, 0.0f};
    s.speeds[0] = {0.25f, 0.0f}, s.speeds[1] = {-0.5f, 0.0f}, s.speeds[2] = {0.0f, 0.0f}, s.speeds[3] = {1.0f, 0.0f};
    s.scale[0] = {2.0f, 0.0f};
    s.colourA = 0xFF336699u, s.colourB = 0x80112233u;
    for (uint8_t fade : {0, 1}) {
        SCOPED_TRACE(int(fade));
        s.word.fadeMode = fade;
        Played p(writeShape(s));
        cParticleGenerator* g = p.gen();
        ASSERT_NE(g, nullptr);
        p.frame();
        ASSERT_GE(liveCount(g), 1u);
        auto* q = static_cast<ShapeParticle*>(g->mpActiveHead);
        const vector4 born = q->mShape[q->newest()];
        EXPECT_EQ(q->fadeMode(), fade);
        EXPECT_EQ(q->mColor[q->newest()][1], fade ? 0x80112233u : 0xFF336699u);
        for (int i = 0; i < 3; ++i) p.frame();
        ASSERT_EQ(g->mpActiveHead, q);
        const vector4 now = q->mShape[q->newest()];
        EXPECT_FLOAT_EQ(now.x - born.x, 0.75f);
        EXPECT_FLOAT_EQ(now.y - born.y, -1.5f);
        EXPECT_LT(now.y, 0.0f);
        EXPECT_FLOAT_EQ(now.z, born.z);
        EXPECT_FLOAT_EQ(now.w - born.w, 3.0f);
        EXPECT_FLOAT_EQ(q->mAxisScale[q->newest()].x, 2.0f);
    }
}


// A mirrored particle's axis scale starts with x negated, and its speed's x
// too; a per-frame axis scale curve then writes its values unmirrored. The
// birth frame steps once: the older copy holds the birth value.
TEST_F(ShapeDraw, MirroredParticlesNegateTheirAxisScaleX) {
    struct Case {
        bool mirrored, curve;
        float born, stepped;   // x of the scale at birth and a step later
    } const cases[] = {{false, false, 2.0f, 2.5f}, {true, false, -2.0f, -2.5f}, {true, true, -2.0f, 2.0f},
                       {false, true, 2.0f, 2.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mirrored << " " << c.curve);
        Shape s;
        s.scale[0] = {2.0f, 0.0f};
        s.scaleSpeed[0] = {0.5f, 0.0f};
        s.scaleCurve = c.curve;
        Played p(writeShape(s));
        cParticleGenerator* g = p.gen();
        ASSERT_NE(g, nullptr);
        if (c.mirrored) g->mInitParticleFlags2 |= 0x4000;
        p.frame();
        auto* q = static_cast<ShapeParticle*>(g->mpActiveHead);
        ASSERT_NE(q, nullptr);
        EXPECT_FLOAT_EQ(q->mAxisScale[q->older()].x, c.born);
        EXPECT_FLOAT_EQ(q->mAxisScale[q->newest()].x, c.stepped);
        EXPECT_FLOAT_EQ(q->mAxisScale[q->newest()].y, 1.0f);
    }
}

// No work area, or a sub-type past 5: nothing is drawn; sub-types 4 and 5
// ignore the view-fade mode (the plain band is drawn at full alpha).
TEST_F(ShapeDraw, NoWorkAreaOrAnUnknownSubtypeDrawsNothing) {
    struct Case {
        uint8_t sub, viewFade;
        bool work;
        size_t cells;
    } cases[] = {{0, 0, false, 0}, {6, 0, true, 0}, {15, 0, true, 0}, {4, 1, true, 4}, {0, 0, true, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.sub) << " " << c.work);
        Shape s;
        s.word.subtype = c.sub, s.word.viewFade = c.viewFade;
        s.grid = {4, 0, 0, 3, 1, 0, 0, 0};
        Played p(writeShape(s));
        cParticleGenerator* g = p.gen();
        ASSERT_NE(g, nullptr);
        p.frame();
        place(g, {1.0f, 2.0f, 0.0f, 1.0f}, {0.0f, 0.0f, -10.0f}, 0xFF808080u, 0xFF808080u, 0, 0);
        std::vector<PrimCommand> cmds;
        if (c.work) {
            cmds = draw(g);
        } else {
            frame([&](cDraw& d) {
                primitives->beginFrame();
                EXPECT_EQ(primitives->pushTag(&d, nullptr, false, 0), 0u);
                g->draw(&d, nullptr);
                cmds = drawnCommands(*primitives);
                primitives->getRecorder(0)->popTag();
            });
        }
        ASSERT_EQ(cmds.size(), c.cells);
        for (const PrimCommand& k : cmds) EXPECT_EQ(verticesOf(k)[0].mColor, 0xFF808080u);
    }
}

// Five shape entries (projected bytes 0, 1 and 2 on tiled spheroids, a ring
// and a band of wide grids, two with view fades, one in the second form),
// mutated: every list loads or fails cleanly, and what loads plays and draws
// into a work area exactly as large as the effect asked for.
EflWriter shapeMutationBase() {
    EflWriter w(5, 1);
    const uint32_t j = w.addJointBlock(EflWriter::kJointFullSize);
    w.setJointOffset(0, j);
    w.setJointScale(j, 1.0f);
    w.setJoint(j, 0, 0, {0, 0, 0}, -1, {0, 0, 0, 1});
    struct E {
        uint8_t sub, projected, viewFade;
        uint16_t n, s1, m;
    } es[5] = {{3, 0, 1, 12, 11, 6}, {3, 1, 0, 40, 39, 8}, {3, 2, 8, 200, 199, 3}, {1, 0, 2, 60, 59, 3},
               {5, 0, 0, 64, 63, 5}};
    for (uint32_t i = 0; i < 5; ++i) {
        const uint32_t c = w.addCommonBlock(), p = w.addShapeBlock(), ch = w.addChannelBlock(), em = w.addEmitterBlock();
        w.setParticleCount(c, 8);
        w.setSeeds(c, 2, {3, 9});
        w.setEmission(c, {2, 1}, {0, 0}, {3, 1}, {1, 1});
        w.setPassMask(p, 1);
        w.setAlpha(p, {255.0f, 0.0f});
        w.setSize(p, {1, 0.5f}, {-0.01f, 0.0f}, 1.0f);
        EflWriter::ShapeWord word;
        word.subtype = es[i].sub, word.projected = es[i].projected, word.viewFade = es[i].viewFade;
        word.fadeMode = uint8_t(i % 4), word.fadeBound = 2, word.axisMode = uint8_t(i * 2);
        w.setShape(p, word);
        w.setShapeGrid(p, {es[i].n, 1, 0, es[i].s1, es[i].m, 1, 0, uint16_t(es[i].m - 1)});
        w.setShapeColours(p, 0, {0xFF8040C0u, 0x10101010u}, {0x80FFFFFFu, 0});
        w.setShapeParameters(p, {{1, 0.5f}, {2, 0.5f}, {0, 1}, {1, 1}}, {{0.01f, 0}, {-0.02f, 0}, {0, 0}, {0.1f, 0}});
        w.setShapeAxisScale(p, {{1, 0.5f}, {1, 0}, {2, 0}}, {{0, 0}, {0.01f, 0}, {0, 0}});
        w.setShapeRotation(p, {{0.1f, 0.2f}, {0.3f, 0.1f}, {0, 1}}, {{0.05f, 0.1f}, {0, 0}, {0.2f, 0}}, true, true, 0.9f);
        w.setShapeViewFade(p, 0.3f, 1.2f, 0.3f, 0.7f);
        w.attachCurve(p, 596, content::EffectCurveWriter(0).floatKey(0, 1, 1).floatKey(6, -1, 0).build());
        if (i == 4) {
            w.setBlockFlags(p, 1);
            w.setU16(p + 62, 320);
            w.setU32(p + 320, 0x20000006u);
            for (uint32_t k = 0; k < 8; ++k) w.setF32(p + 336 + 4 * k, float(k));
        }
        w.setEnvelope(ch, {2, 1}, {3, 1}, {2, 1});
        w.setFlight(em, {{0.1f, 0.2f}, {0, 0.3f}, {0, 0}}, {0.2f, 0.1f}, {0.01f, 0}, {0.95f, 0});
        w.setEntry(i, c, 0, p, 6, ch, 1u << 4, em, 1);
    }
    return w;
}

TEST_F(ShapeDraw, MutatedShapeListsPlayAndDrawOrFailCleanly) {
    const std::vector<uint8_t> base = shapeMutationBase().build();
    {
        Played p(shapeMutationBase());
        ASSERT_NE(p.gen(), nullptr) << std::hex << p.e->mMode;
        EXPECT_EQ(p.e->mGeneratorNum, 5);
    }
    efxtest::EffectRig rig;
    rig.fx.mTempBuffSize = 1u << 16;
    efxtest::clearTypeRecords();
    uint32_t seed = 777, played = 0;
    size_t drawn = 0;
    for (uint32_t m = 0; m < 240; ++m) {
        std::vector<uint8_t> bytes = base;
        efxtest::mutateListData(bytes, seed, m, 1 + m % 4);
        rEffectList* list = efxtest::loadBytes<rEffectList>(bytes);
        if (!list) continue;
        noTexture(*list);
        {
            std::unique_ptr<uEffect> e(new uEffect);
            e->setBeFlag(cUnit::BE_ACTIVE);
            e->setParticleVolume(2);
            e->setEffectList(list);
            if (e->getGenerators()) ++played;
            for (int f = 0; f < 6 && e->getBeFlag() != cUnit::BE_KILL; ++f) {
                efxtest::frame(*e);
                if (f != 3) continue;
                std::vector<uint8_t> work(e->mDrawWorkSize ? e->mDrawWorkSize : 16);
                frame([&](cDraw& d) {
                    primitives->beginFrame();
                    EXPECT_EQ(primitives->pushTag(&d, nullptr, false, 0), 0u);
                    for (cParticleManager* g = e->getGenerators(); g; g = g->mpNext) g->draw(&d, work.data());
                    drawn += drawnCommands(*primitives).size();
                    primitives->getRecorder(0)->popTag();
                });
            }
        }
        list->release();
    }
    EXPECT_GT(played, 60u);
    EXPECT_GT(drawn, 1000u);
}

} // namespace shapetest
