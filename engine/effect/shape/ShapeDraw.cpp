// Draw types 6 and 29: every shape particle is interpolated at the frame
// fraction, given its world matrix and attribute record, and handed to the
// emitter its block's sub-type names. The second form adds the view fade
// and the occlusion spheres.
#include "engine/effect/EffectMath.h"
#include "engine/effect/draw/ParticleDrawFrame.h"
#include "engine/effect/particle/ParticleDrawHelpers.h"
#include "engine/effect/particle/cParticleGenerator.h"
#include "engine/effect/system/sEffect.h"
#include "engine/effect/unit/uEffect.h"
#include "engine/render/cDraw.h"
#include "engine/render/cPrim.h"
#include "engine/scene/sPrimitive.h"

#include <cmath>
#include <cstring>

namespace {

vector4 lerp4(const vector4& a, const vector4& b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t};
}

// Scales the alpha byte by fade / 256 and keeps the colour: alpha 255 with fade 256 stays 255,
// with fade 128 it becomes 127. A negative fade must not reach the cast; the particle loop skips
// those first.
uint32_t fadeAlpha(uint32_t c, int32_t fade) {
    return (c & 0x00FFFFFFu) | ((((c >> 24) * uint32_t(fade)) >> 8) & 0xFF) << 24;
}

// The sum is 64 bits wide so that a total at the 32-bit limit cannot wrap to 0 and look like room.
bool tagListFull(const cPrim* r) { return uint64_t(r->mpTagList->mTotal) + 1 > r->mpTagList->mTagSize; }

} // namespace

void cParticleGenerator::drawSubtypedShape(cDraw* d, void* work) { drawShapeParticles(d, work, false); }
void cParticleGenerator::drawSubtypedShapeFaded(cDraw* d, void* work) { drawShapeParticles(d, work, true); }

// Whatever refuses the whole draw is tested before the loop; inside it, a particle that fails a
// test is skipped and the next one is still tried, until the tag list is full. With second set but
// copyViewFade() failing, the plain form is drawn instead.
void cParticleGenerator::drawShapeParticles(cDraw* d, void* work, bool second) {
    if (!work) return;
    const uint32_t word = particle32(368);
    const uint32_t sub = word & 0xF;
    // Sub-types 0 to 5 have emitters. A higher one would fall into the switch's default below and
    // draw as a textured band.
    if (sub > 5) return;
    // The emitter writes its rows into this thread's block only: a block
    // whose need the effect did not size for draws nothing.
    const uint32_t room = mpOwner ? mpOwner->mDrawWorkSize : 0;
    if (shapeEmitterNeed() > room) return;
    ParticleDrawFrame f;
    f.mpDraw = d;
    f.mSecond = second && copyViewFade(f);
    if (f.mSecond && (f.mFade.mFlags & ParticleViewFade::FLAG_OCCLUSION)) {
        // A fade with occlusion needs the effect system's occlusion drawing switched on; otherwise
        // nothing is drawn, not even an unoccluded shape.
        const sEffect* e = IEffect();
        if (!(e && e->mOcclusionParticleDraw)) return;
    }
    sPrimitive* primitives = IPrimitive();
    cPrim* r = primitives ? primitives->beginPrim(d, mPrimType, mpOwner) : nullptr;
    if (!r || !r->mpBuffer || !r->mpTagList) return;
    f.mpRecorder = r;
    f.mKey = prepareDraw(d, r);
    f.mMask = getLodLevel(d);
    const bool textured = sub == 1 || sub == 3 || sub == 5;
    if (textured) bindTextures(r);
    f.mT = mInterpRate;
    f.mW = mInterpWeight;
    const float t = f.mT;
    const uint32_t w = f.mW;
    const uint32_t axisMode = (word >> 24) & 0xF;
    const bool viewFaded = (word >> 28) != 0 && sub <= 3;
    const bool projected = sub == 3 && particle8(376) != 0;
    ShapeAttributes at = {};
    at.mSortKey = f.mKey;
    at.mVertexTag = particle32(12);
    // Identity stands in when the draw has no inverse view matrix, so the products below stay
    // defined.
    matrix44 camera = kIdentityMatrix;
    const bool cameraFirst = (particle32(372) & 0x400000u) != 0;
    if (axisMode || f.mSecond) {
        if (const float* inv = d->getInvViewMatrix()) std::memcpy(camera.m, inv, sizeof camera.m);
        if (axisMode) orthonormalizeAxes(camera, axisMode);
    }
    vector4 eye = {};
    if ((viewFaded || f.mSecond) && d->getCameraPosition()) {
        const float* e = d->getCameraPosition();
        eye = {e[0], e[1], e[2], 0.0f};
    }
    if (f.mSecond) beginViewFade(d, f);
    ParticleHeader* p = mpActiveHead;
    if (f.mMask) p = findNextDrawnParticle(p, f.mMask);
    for (ParticleHeader* next; p && !tagListFull(r); p = next) {
        // The successor is found before the body runs because the continue statements below jump
        // straight to p = next.
        next = p->mpNext ? findNextDrawnParticle(p->mpNext, f.mMask) : nullptr;
        const auto* s = static_cast<const ShapeParticle*>(p);
        const uint32_t cur = p->newest(), prev = p->older();
        const vector4 pos = lerp4(p->mPos[prev], p->mPos[cur], t);
        // 256 is full strength on the fade's scale. The per-particle form measures from the
        // interpolated position to the eye; nearer than kEffectEpsilon the raw vector is used, as
        // dividing by so small a length could blow up.
        int32_t fade = 256;
        if (f.mSecond) {
            fade = f.mGeneratorFade;
            if (f.mFade.mFlags & ParticleViewFade::FLAG_PER_PARTICLE) {
                const vector3 v = {eye.x - pos.x, eye.y - pos.y, eye.z - pos.z, 0.0f};
                const float dist = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
                const vector3 dir = dist < kEffectEpsilon ? v : vector3{v.x / dist, v.y / dist, v.z / dist, 0.0f};
                const vector4 ref = lerp4(s->mDirection[prev], s->mDirection[cur], t);
                fade = computeParticleFade256(f.mFade, dist, dir, {ref.x, ref.y, ref.z, 0.0f});
            }
            if (fade <= 0) continue;
        }
        ShapeVertexAttributes va;
        if (!fillVertexAttributesColor256(s, &va, w, t)) continue;
        at.mColorA = va.mColor[0], at.mColorB = va.mColor[1];
        if (f.mSecond) {
            at.mColorA = fadeAlpha(at.mColorA, fade), at.mColorB = fadeAlpha(at.mColorB, fade);
            // Rows of the shape may blend from colour A to colour B, so the particle is dropped
            // only when both have lost their alpha.
            if (!(at.mColorA >> 24) && !(at.mColorB >> 24)) continue;
            if (f.mFade.mFlags & ParticleViewFade::FLAG_OCCLUSION) {
                cDraw* memory = r->getDrawContext() ? r->getDrawContext() : d;
                void* m = memory ? memory->takeCommandSpace(16) : nullptr;
                // Without a sphere of its own the particle would carry the last one's.
                if (!m) continue;
                const float block[4] = {pos.x, pos.y, pos.z, f.mFade.mOcclusionSize};
                std::memcpy(m, block, sizeof block);
                r->mpExtraSlots[cPrim::SLOT_OCCLUSION] = m;
                r->mBlocksChanged = true;
            }
        }
        at.mShape = {va.mVector[0], va.mVector[1], va.mVector[2], va.mVector[3]};
        at.mValue = va.mAlpha;
        const vector4 rot = lerp4(s->mAngles[prev], s->mAngles[cur], t);
        const vector4 dir = lerp4(s->mDirection[prev], s->mDirection[cur], t);
        vector4 size;
        lerpScaledVectorA(s, &size, t);
        matrix44 P;
        buildParticleMatrixByRotation(P, p->mFlags & 0xFFFF, rot, dir, size);
        matrix44 M = P;
        // Matrices act on row vectors, so L is applied before R: cameraFirst turns the shape by
        // the camera axes and then by the particle, otherwise the other way round. Only rows 0 to
        // 2 are multiplied, since row 3 is set from the interpolated position afterwards.
        if (axisMode) {
            const matrix44& L = cameraFirst ? camera : P;
            const matrix44& R = cameraFirst ? P : camera;
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 4; ++j) {
                    float sum = 0.0f;
                    for (int k = 0; k < 4; ++k) sum += L.m[i][k] * R.m[k][j];
                    M.m[i][j] = sum;
                }
        }
        M.m[3][0] = pos.x, M.m[3][1] = pos.y, M.m[3][2] = pos.z, M.m[3][3] = 1.0f;
        // viewFaded is never set for sub-types above 3, which is why the two band emitters have no
        // faded form to choose.
        switch (sub) {
        case 0: viewFaded ? emitRingViewFaded(r, p, work, M, at, eye) : emitRing(r, p, work, M, at); break;
        case 1: viewFaded ? emitTexturedRingViewFaded(r, p, work, M, at, eye) : emitTexturedRing(r, p, work, M, at); break;
        case 2: viewFaded ? emitSpheroidViewFaded(r, p, work, M, at, eye) : emitSpheroid(r, p, work, M, at); break;
        case 3:
            if (projected)
                viewFaded ? emitProjectedSpheroidViewFaded(r, p, work, M, at, eye) : emitProjectedSpheroid(r, p, work, M, at);
            else
                viewFaded ? emitTiledSpheroidViewFaded(r, p, work, M, at, eye) : emitTiledSpheroid(r, p, work, M, at);
            break;
        case 4: emitBand(r, p, work, M, at); break;
        default: emitTexturedBand(r, p, work, M, at); break;
        }
    }
}
