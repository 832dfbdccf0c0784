// Draw types 18-21 and their faded forms 40-43: each drawn particle
// becomes one 32-byte record (two for a line) handed to the generator's GPU
// particle context, which expands it for the view. No recorder, vertex
// space or command of our own; the context keeps one slot per view.
#include "engine/effect/EffectMath.h"
#include "engine/effect/draw/ParticleDrawFrame.h"
#include "engine/effect/particle/ParticleDrawHelpers.h"
#include "engine/effect/particle/ParticleVertices.h"
#include "engine/effect/particle/cParticleGenerator.h"
#include "engine/effect/resource/rEffectAnim.h"
#include "engine/effect/system/sEffect.h"
#include "engine/effect/system/sGpuParticle.h"
#include "engine/effect/unit/cEffectCurve.h"
#include "engine/effect/unit/rEffectList.h"
#include "engine/core/KxEndian.h"
#include "engine/render/rTexture.h"

#include <cstring>

namespace {

// Every 16-bit field holds its quantity minus 32768, modulo 65536.
void putBiased16(uint8_t* r, uint32_t at, int32_t v) {
    const uint16_t w = uint16_t(uint32_t(v) - 32768u);
    std::memcpy(r + at, &w, 2);
}

// Alpha (the top byte) times the view fade, 0-256.
uint32_t fadeAlpha(uint32_t colour, int32_t fade) {
    return (colour & 0x00FFFFFFu) | (((colour >> 24) * uint32_t(fade)) >> 8 & 0xFF) << 24;
}

vector3 lerpGpuVector(const vector4& a, const vector4& b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, 0.0f};
}

} // namespace

void cParticleGenerator::drawGpuPointSprites(cDraw* d) { drawGpuParticles(d, 18); }
void cParticleGenerator::drawGpuPointSpritesFaded(cDraw* d) { drawGpuParticles(d, 40); }
void cParticleGenerator::drawGpuPoints(cDraw* d) { drawGpuParticles(d, 19); }
void cParticleGenerator::drawGpuPointsFaded(cDraw* d) { drawGpuParticles(d, 41); }
void cParticleGenerator::drawGpuSprites(cDraw* d) { drawGpuParticles(d, 21); }
void cParticleGenerator::drawGpuSpritesFaded(cDraw* d) { drawGpuParticles(d, 43); }
void cParticleGenerator::drawGpuLines(cDraw* d, void* work) { drawGpuParticles(d, 20, work); }
void cParticleGenerator::drawGpuLinesFaded(cDraw* d, void* work) { drawGpuParticles(d, 42, work); }

void cParticleGenerator::drawGpuParticles(cDraw* d, uint32_t drawType, void* work) {
    auto* ctx = static_cast<sGpuParticle::Context*>(mpGpuContext);
    if (!ctx) return;
    const bool faded = drawType >= 40;
    const uint32_t base = faded ? drawType - 22 : drawType;
    const bool lines = base == 20;
    if (lines && !work) return;
    // A context reads records of its own mode only: sprite and point records
    // in a line context would pair up as vertices, and line pairs in a quad
    // or point context as particles. Another mode draws nothing.
    const uint32_t kind = ctx->getKind();
    if (lines ? kind != sGpuParticle::KIND_LINE : kind != sGpuParticle::KIND_QUAD && kind != sGpuParticle::KIND_POINT)
        return;
    // The work area is one block of the effect system's scratch: a line's
    // points are interpolated into it only when they all fit.
    const sEffect* fx = IEffect();
    const uint32_t room = fx ? fx->getWorkBlockSize() / uint32_t(sizeof(vector4)) : 0;
    auto* points = static_cast<vector4*>(work);
    ParticleDrawFrame f;
    f.mpDraw = d;
    f.mSecond = faded && copyViewFade(f);
    // No occlusion point blocks here: the record's occlusion flag is not read.
    f.mFade.mFlags &= ~uint32_t(ParticleViewFade::FLAG_OCCLUSION);
    if (ctx->prepare(d) != 0) return;
    f.mMask = getLodLevel(d);
    f.mT = mInterpRate;
    f.mW = mInterpWeight;
    if (f.mSecond) beginViewFade(d, f);
    const float t = f.mT;
    const uint32_t w = f.mW;
    uint32_t count = 0;
    ParticleHeader* p = mpActiveHead;
    if (p && f.mMask) p = findNextDrawnParticle(p, f.mMask);
    for (ParticleHeader* next; p; p = next) {
        next = p->mpNext ? findNextDrawnParticle(p->mpNext, f.mMask) : nullptr;
        const uint32_t cur = p->newest(), prev = p->older();
        const vector3 pos = lerpGpuVector(p->mPos[prev], p->mPos[cur], t);
        int32_t fade = 256;
        if (f.mSecond && (fade = particleViewFade(f, p, pos)) == 0) continue;
        const uint32_t value = lerpParticleAlpha(p, w);
        if (lines) {
            const auto* s = static_cast<const PlainSubtypedParticle*>(p);
            // Fewer than two points leave the second record's point unwritten.
            const uint32_t n = s->pointCount();
            if (n < 2 || n > room) continue;
            lerpLineControlPoints(s, points);
            uint32_t colour[2];
            lerpColorPairA(s, reinterpret_cast<uint8_t*>(&colour[0]), w);
            lerpColorPairB(s, reinterpret_cast<uint8_t*>(&colour[1]), w);
            alignas(16) uint8_t r[2][sGpuParticle::kVertexSize] = {};
            for (uint32_t k = 0; k < 2; ++k) {
                if (f.mSecond) colour[k] = fadeAlpha(colour[k], fade);
                std::memcpy(r[k], &points[k].x, 12);
                std::memcpy(r[k] + 12, &colour[k], 4);
                // Bytes 16-27 stay three zero floats.
                putBiased16(r[k], 28, 256);
                putBiased16(r[k], 30, int32_t(value));
            }
            // A full view refuses the pair itself; it is counted all the same.
            appendLineVertexPair(ctx, d, r[0], r[1]);
            ++count;
            continue;
        }
        alignas(16) uint8_t r[sGpuParticle::kVertexSize] = {};
        std::memcpy(r, &pos.x, 12);
        uint32_t colour = 0;
        int32_t size = 0, pattern = 0, angle = 0;
        if (base == 18) {
            const auto* s = static_cast<const SimpleSpriteParticle*>(p);
            lerpColorB(s, reinterpret_cast<uint8_t*>(&colour), w);
            size = effectTruncate((s->mScaled[prev] + (s->mScaled[cur] - s->mScaled[prev]) * t) * 256.0f);
            pattern = int32_t(interpolatePatternFrame(&s->mTrack, s->mFrame[prev], s->mFrame[cur], t));
        } else if (base == 19) {
            lerpColorA(static_cast<const ColorPointParticle*>(p), reinterpret_cast<uint8_t*>(&colour), w);
        } else {
            const auto* s = static_cast<const SpriteParticle*>(p);
            lerpColorC(s, reinterpret_cast<uint8_t*>(&colour), w);
            const vector3 shape = lerpGpuVector(s->mDraw[prev], s->mDraw[cur], t);
            size = effectTruncate(shape.x * 256.0f);
            pattern = int32_t(interpolatePatternFrame(&s->mTrack, s->mDraw[prev].w, s->mDraw[cur].w, t));
            // The whole 16-bit angle: the context reads the turn from it.
            angle = int16_t(effectTruncate(shape.y * 651.898621f));
        }
        if (f.mSecond) colour = fadeAlpha(colour, fade);
        std::memcpy(r + 12, &colour, 4);
        putBiased16(r, 16, size);
        putBiased16(r, 18, pattern);
        putBiased16(r, 20, int32_t(value));
        putBiased16(r, 22, angle);
        // A full view refuses the record itself; it is counted all the same.
        ctx->push(d, r);
        ++count;
    }
    // The second forms leave out an empty draw; the first forms submit it.
    if (f.mSecond && count == 0) return;
    submitGpuDraw(ctx, d, count, base != 19 && !lines);
}

void cParticleGenerator::submitGpuDraw(void* context, cDraw* d, uint32_t count, bool patterned) {
    auto* ctx = static_cast<sGpuParticle::Context*>(context);
    uint32_t key[2] = {};
    const uint32_t priority = particle8(3);
    if (!patterned) {
        setDrawKeyPriority(key, priority, 0, mDrawFlags);
        key[0] &= ~(0x3Fu << 26);
    } else {
        setDrawKeyPriority(key, priority, particle16(80), mDrawFlags);
        const auto* set = static_cast<const rEffectList::cResourceSet*>(mpResourceSet);
        rTexture* texture = set ? set->mpTexture[0] : nullptr;
        const rEffectAnim* anim = getPatternAnim();
        if (const uint8_t* rec = anim ? anim->getPattern(uint16_t(particle8(82))) : nullptr) {
            const int32_t pair[2] = {int32_t(loadLE<uint32_t>(rec + 16)), int32_t(loadLE<uint32_t>(rec + 20))};
            ctx->setDrawParams(d, texture, pair, loadLE<uint16_t>(rec + 28), loadLE<uint16_t>(rec + 24),
                               loadLE<uint16_t>(rec + 26));
        } else {
            // Without a pattern table the whole first texture, as the node takes it.
            const int32_t pair[2] = {0, 0};
            ctx->setDrawParams(d, texture, pair, texture ? uint16_t(texture->mFullWidth) : 0u, 0, 0);
        }
    }
    const uint32_t sortKey = prepareGpuDraw(d);
    ctx->draw(d, mPrimType, count, key, int32_t(sortKey));
}
