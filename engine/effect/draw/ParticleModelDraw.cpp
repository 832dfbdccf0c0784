// Draw types 5 and 28: every particle of move type 5 is one primitive of
// the entry's model, recorded as a model draw with its own matrix, colour,
// texture offsets and material words. Nothing goes into the vertex pool;
// the recorder orders the draws.
#include "engine/effect/EffectMath.h"
#include "engine/effect/draw/ParticleDrawFrame.h"
#include "engine/effect/particle/ParticleDrawHelpers.h"
#include "engine/effect/particle/cParticleGenerator.h"
#include "engine/effect/particle/uEffectJoint.h"
#include "engine/effect/system/sEffect.h"
#include "engine/effect/unit/uEffect.h"
#include "engine/model/rModel.h"
#include "engine/render/cDraw.h"
#include "engine/render/cPrim.h"
#include "engine/scene/sPrimitive.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The fourth lane is set to 0, so a caller that needs a point must supply its own w of 1.
vector4 lerpModelVector(const vector4& a, const vector4& b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, 0.0f};
}

// An offset outside -1..1 folded back into it.
float foldModelOffset(float c) {
    // The value changes by a whole number, which leaves a repeating texture in place, and its sign
    // flips: -2.25 becomes 0.75 and 2.25 becomes -0.75. Exactly -1 and 1 pass unchanged.
    const float whole = std::trunc(c);
    if (c < -1.0f) return c - whole + 1.0f;
    if (c > 1.0f) return c - (whole + 1.0f);
    return c;
}

} // namespace

// Appends to out, so the caller must hand it over with a count of 0. The scroll blocks are found
// by byte offsets from the particle's start. The base offset is not tested here; the draw loop
// calls this only when the first drawn particle has one.
void writeParticleUvs(const ModelPrimitiveParticle* p, cPrim::TexTransform& out, float t) {
    const auto* base = reinterpret_cast<const uint8_t*>(p);
    const uint32_t cur = p->newest(), prev = p->older();
    const bool stepped = (p->mFlags2 & 0x10) != 0;
    auto append = [&](const UvScroll& r, uint32_t steppedCopy) {
        // The model draw reads three pairs; a fourth is not kept.
        if (out.mCount >= 3) return;
        float* pair = out.mPair[out.mCount++];
        // A stepped particle jumps from value to value: one stored copy is used as it is, only
        // folded. Otherwise the two copies are interpolated without folding.
        if (stepped) {
            pair[0] = foldModelOffset(r.mUv[2 * steppedCopy]);
            pair[1] = foldModelOffset(r.mUv[2 * steppedCopy + 1]);
        } else {
            pair[0] = r.mUv[2 * prev] + (r.mUv[2 * cur] - r.mUv[2 * prev]) * t;
            pair[1] = r.mUv[2 * prev + 1] + (r.mUv[2 * cur + 1] - r.mUv[2 * prev + 1]) * t;
        }
    };
    // When stepped, the base scroll uses the older copy, while the layers below use the newest.
    append(*reinterpret_cast<const UvScroll*>(base + p->mUvOffset), prev);
    if (!p->mUvLayerOffset) return;
    // The base pair comes first and takes one of the three places, so with three layers only the
    // first two are kept.
    const uint32_t layers = std::min(p->mLayerBits & 15u, 3u);
    for (uint32_t i = 0; i < layers; ++i) append(reinterpret_cast<const UvScroll*>(base + p->mUvLayerOffset)[i], cur);
}

void cParticleGenerator::drawModelParticles(cDraw* d) { drawModelPrimitiveParticles(d, false); }
void cParticleGenerator::drawModelParticlesFaded(cDraw* d) { drawModelPrimitiveParticles(d, true); }

// Sets up the frame itself instead of calling beginDrawFrame, since no vertices are taken. For the
// same reason the loop has no test for a full buffer.
void cParticleGenerator::drawModelPrimitiveParticles(cDraw* d, bool second) {
    ParticleDrawFrame f;
    f.mpDraw = d;
    // If there is no view fade to copy, the faded draw goes on as a plain one.
    f.mSecond = second && copyViewFade(f);
    if (f.mSecond) {
        const sEffect* e = IEffect();
        // A fade by occlusion draws nothing at all unless the effect system exists and has its
        // occlusion draw enabled.
        if ((f.mFade.mFlags & ParticleViewFade::FLAG_OCCLUSION) && !(e && e->mOcclusionParticleDraw)) return;
    }
    sPrimitive* primitives = IPrimitive();
    f.mpRecorder = primitives ? primitives->beginPrim(d, mPrimType, mpOwner) : nullptr;
    cPrim* r = f.mpRecorder;
    if (!r) return;
    f.mMask = getLodLevel(d);
    appendParticleDrawPacket(d, r);
    rModel* model = const_cast<rModel*>(getPrimitiveModel());
    const vector3 at = getJointPosition();
    // A null model gets radius 0 here and a primitive count of 0 below, so every particle is
    // skipped.
    const float radius = model ? model->mBoundingSphere.w : 0.0f;
    r->beginModel(d, model, sphere{{at.x, at.y, at.z}, radius * mEffectiveScale}, 0, 0, 0, nullptr);
    f.mT = mInterpRate;
    f.mW = mInterpWeight;
    matrix44 camera = kIdentityMatrix;
    // The identity stays in place when the draw has no inverse view matrix, which puts the eye at
    // the origin.
    if (const float* inv = d->getInvViewMatrix()) std::memcpy(&camera, inv, sizeof camera);
    // The eye is copied before the axis lock below changes the camera matrix.
    const float eye[4] = {camera.m[3][0], camera.m[3][1], camera.m[3][2], camera.m[3][3]};
    if (f.mSecond) beginViewFade(d, f);
    // Decided once for the generator.
    const float offset = particleF(272) * mEffectiveScale;
    const uint32_t flags = particle32(268), lock = (particle32(256) >> 8) & 0xF;
    const bool cameraOffset = (flags & 0x4000000u) != 0, cameraFirst = (flags & 0x8000000u) != 0;
    if (lock) orthonormalizeAxes(camera, lock);
    const float t = f.mT;
    const uint32_t w = f.mW;
    ParticleHeader* p = mpActiveHead;
    if (p && f.mMask) p = findNextDrawnParticle(p, f.mMask);
    if (!p) return;
    // The first drawn particle answers for all of them, so the particles of one generator must
    // agree on having a scroll block.
    const bool uvs = static_cast<const ModelPrimitiveParticle*>(p)->mUvOffset != 0;
    const uint32_t primitiveCount = model ? model->getPrimitiveCount() : 0;
    for (ParticleHeader* next; p; p = next) {
        next = p->mpNext ? findNextDrawnParticle(p->mpNext, f.mMask) : nullptr;
        const auto* m = static_cast<const ModelPrimitiveParticle*>(p);
        // An index past the model's table names no primitive: skipped.
        if (m->mPrimitive >= primitiveCount) continue;
        const uint32_t cur = p->newest(), prev = p->older();
        const vector4 pos = lerpModelVector(p->mPos[prev], p->mPos[cur], t);
        int32_t fade = 256;
        if (f.mSecond && (fade = particleViewFade(f, p, {pos.x, pos.y, pos.z, 0.0f})) == 0) continue;
        matrix44 world;
        vector4 angles, direction, scale;
        buildParticleMatrixByRotation(world, p->mFlags & 0xFFFF, *lerpVectorA(m, &angles, t),
                                      *lerpVectorB(m, &direction, t), *lerpScaledVectorB(m, &scale, t));
        // The flag picks whether the camera's axes apply before or after the particle's own
        // rotation. Any translation in the product is replaced when row 3 is written below.
        if (lock) world = cameraFirst ? camera * world : world * camera;
        float row[4] = {pos.x, pos.y, pos.z, 1.0f};
        if (cameraOffset) {
            // The vector points from the eye to the particle, so a positive offset pushes the
            // particle away and a negative one pulls it closer: at distance 10, an offset of -2
            // leaves 8. With an eye w of 1 the fourth lane is 0 and the row's w stays 1.
            float v[4] = {pos.x - eye[0], pos.y - eye[1], pos.z - eye[2], 1.0f - eye[3]};
            const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2] + v[3] * v[3]);
            // A particle at the eye has no direction; the near-zero vector is kept and hardly
            // moves it.
            if (len >= 1.1920929e-7f)
                for (float& c : v) c /= len;
            for (int i = 0; i < 4; ++i) row[i] += v[i] * offset;
        }
        // The position must go in after the camera product, which would otherwise transform it
        // too.
        for (int i = 0; i < 4; ++i) world.m[3][i] = row[i];
        cPrim::TexTransform uv = {};
        if (uvs) writeParticleUvs(m, uv, t);
        uint32_t colour;
        lerpColorE(m, reinterpret_cast<uint8_t*>(&colour), w);
        if (f.mSecond) colour = (colour & 0x00FFFFFFu) | (((colour >> 24) * uint32_t(fade)) >> 8 & 0xFF) << 24;
        // The two material words travel as one value, mValue in the high half and mPattern in the
        // low half.
        const uint64_t words = uint64_t(p->mValue) << 32 | p->mPattern;
        r->drawModelPrimitive(d, m->mPrimitive, &world.m[0][0], colour, lerpParticleAlpha(p, w), words,
                              int32_t((p->mFlags >> 16) & 0xFF), m->mDrawValue, &uv, 0);
    }
}
