// Draw types 22 and 44: the line particles of move type 1 that select a GPU
// mode. Each particle's line is built in the work area as 32-byte records
// and handed to the generator's strip context, which keeps two vertices a
// point and joins every particle of a view into one triangle strip.
#include "engine/effect/EffectMath.h"
#include "engine/effect/draw/ParticleDrawFrame.h"
#include "engine/effect/particle/ParticleDrawHelpers.h"
#include "engine/effect/particle/ParticleVertices.h"
#include "engine/effect/particle/cParticleGenerator.h"
#include "engine/effect/system/sEffect.h"
#include "engine/effect/system/sGpuParticle.h"

void cParticleGenerator::drawGpuStrips(cDraw* d, void* work) { drawGpuStripParticles(d, work, false); }
void cParticleGenerator::drawGpuStripsFaded(cDraw* d, void* work) { drawGpuStripParticles(d, work, true); }

void cParticleGenerator::drawGpuStripParticles(cDraw* d, void* work, bool second) {
    auto* ctx = static_cast<sGpuParticle::Context*>(mpGpuContext);
    if (!ctx || !work || ctx->getKind() != sGpuParticle::KIND_STRIP) return;
    ParticleDrawFrame f;
    f.mpDraw = d;
    f.mSecond = second && copyViewFade(f);
    // No occlusion gate and no occlusion point blocks for strips.
    f.mFade.mFlags &= ~uint32_t(ParticleViewFade::FLAG_OCCLUSION);
    if (ctx->prepare(d) != 0) return;
    f.mMask = getLodLevel(d);
    f.mT = mInterpRate;
    f.mW = mInterpWeight;
    if (f.mSecond) beginViewFade(d, f);
    const uint32_t S = (particle32(372) >> 12) & 0xF;
    const bool trail = (mDrawFlags & 0x20000) != 0;
    const sEffect* fx = IEffect();
    const uint64_t room = fx ? fx->getWorkBlockSize() : 0;
    auto* rec = static_cast<RibbonPoint*>(work);
    uint32_t count = 0;
    ParticleHeader* p = mpActiveHead;
    if (p && f.mMask) p = findNextDrawnParticle(p, f.mMask);
    for (ParticleHeader* next; p; p = next) {
        next = p->mpNext ? findNextDrawnParticle(p->mpNext, f.mMask) : nullptr;
        const auto* s = static_cast<const PlainSubtypedParticle*>(p);
        const uint32_t c = s->pointCount();
        // The points and the control points behind them must fit the work area.
        if (c == 0 || 32ull * (c + uint64_t(S) * (c - 1)) + 16ull * c > room) continue;
        int32_t fade = 256;
        if (f.mSecond) {
            const vector4 &a = p->mPos[p->older()], &b = p->mPos[p->newest()];
            const vector3 pos = {a.x + (b.x - a.x) * f.mT, a.y + (b.y - a.y) * f.mT, a.z + (b.z - a.z) * f.mT, 0.0f};
            if ((fade = particleViewFade(f, p, pos)) == 0) continue;
        }
        uint32_t n;
        if (S) n = trail ? buildRibbonPoints(s, rec, S) : buildLinePointsB(s, rec, S);
        else if (trail) n = lerpRibbonPointsDirect(s, rec);
        else n = (lerpOffsetLinePoints(s, rec), c);
        // One point is no strip: its texel step along the line would divide by 0.
        if (n < 2) continue;
        int16_t cell[4];
        writeLineVerticesD2(s, rec, n, cell);
        if (f.mSecond)
            for (uint32_t i = 0; i < n; ++i)
                rec[i].mColor = (rec[i].mColor & 0x00FFFFFFu) | (((rec[i].mColor >> 24) * uint32_t(fade)) >> 8 & 0xFF) << 24;
        const uint16_t rect[4] = {uint16_t(cell[0]), uint16_t(cell[1]), uint16_t(cell[2]), uint16_t(cell[3])};
        // A view without room keeps nothing of this particle; it counts all the same.
        reserveParticleVertexSpace(ctx, d, rec, n, rect);
        ++count;
    }
    if (count == 0) return;
    submitGpuDraw(ctx, d, count, true);
}
