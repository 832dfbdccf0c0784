// The sprites of a chain particle: one camera-facing sprite per point (and
// optionally evenly spaced ones between neighbours), four vertices at the
// same centre that the vertex stage expands and turns.
#include "engine/effect/EffectMath.h"
#include "engine/effect/EffectSprite.h"
#include "engine/effect/draw/ParticleDrawFrame.h"
#include "engine/effect/effect2d/EffectDepthRange.h"
#include "engine/effect/particle/ParticleDrawHelpers.h"
#include "engine/effect/particle/cParticleGenerator.h"
#include "engine/effect/unit/cEffectCurve.h"
#include "engine/render/cPrim.h"

#include <cstring>

namespace {

void putChain16(uint8_t* v, uint32_t at, uint32_t x) {
    const uint16_t w = uint16_t(x);
    std::memcpy(v + at, &w, 2);
}

void chainSprite(ParticleDrawFrame& f, const ParticleHeader* p, const vector4& at, uint32_t colour,
                 const uint16_t rect[4], const cParticleGenerator::SpriteChainParams& q) {
    if (!(colour >> 24) || f.mFull) return;
    const vector3 pos = {at.x, at.y, at.z, 0.0f};
    if (f.mpViewProj && isOutsideDepthRange(f.mpViewProj, pos)) return;
    int32_t key = q.mKey;
    if (key == 0x7FFF) {
        const float c[3] = {pos.x, pos.y, pos.z};
        key = f.mpRecorder->getDepthSortKey(c);
    }
    if (key < 0) return;
    if (key > 32766) key = 32766;
    int32_t uv[4][2], cx[2], cy[2];
    spriteTexelCorners(rect[0], rect[1], rect[2], rect[3], p->mPattern, uv);
    spriteCornerOffsets(rect[2], rect[3], false, 0, 0, cx, cy);
    auto* out = static_cast<uint8_t*>(cParticleGenerator::takeParticleVertices(f, 128));
    if (!out) return;
    uint8_t base[32];
    std::memcpy(base, &pos.x, 12);
    std::memcpy(base + 12, &colour, 4);
    putChain16(base, 20, uint32_t(q.mBlockWord));
    putChain16(base, 22, uint32_t(q.mAlpha) - 32768u);
    putChain16(base, 24, uint32_t(effectTruncate(q.mShape.x * 256.0f - 32768.0f)));
    const uint32_t angle = uint32_t(effectTruncate(q.mShape.y * 651.8986f)) & 0xFFF;
    putChain16(base, 26, angle - 32768u);
    base[30] = uint8_t(128 + effectTruncate(q.mShape.z * 16.0f));
    base[31] = uint8_t(p->mFlags >> 16);
    for (uint32_t i = 0; i < 4; ++i) {
        uint8_t* v = out + 32 * i;
        std::memcpy(v, base, 32);
        putChain16(v, 16, uint32_t(uv[i][0]));
        putChain16(v, 18, uint32_t(uv[i][1]));
        v[28] = uint8_t(cx[i & 1]);
        v[29] = uint8_t(cy[i >> 1]);
    }
    cParticleGenerator::recordParticlePrim(f, p, 4, 1, out, 4, 6, key);
}

vector4 chainBetween(const vector4& a, const vector4& b, float s) {
    return {a.x + s * (b.x - a.x), a.y + s * (b.y - a.y), a.z + s * (b.z - a.z), 0.0f};
}

} // namespace

void cParticleGenerator::buildSpriteChainPrims(ParticleDrawFrame& f, const ParticleHeader* p, const vector4* points,
                                               uint32_t count, const uint16_t rect[4], const SpriteChainParams& q) {
    // An empty list has no last point to end it.
    if (count == 0 || !points) return;
    const uint32_t c0 = q.mColor[0], c1 = q.mColor[1], m = q.mBetween;
    auto colourAt = [&](uint32_t k) {
        return lerpPackedColor(c0, c1, uint32_t(effectTruncate(computeFadeRatio(q.mFadeMode, q.mKnee, count - 1, k) * 256.0f)));
    };
    if (!q.mFadeMode && !(c0 >> 24)) return;
    if (m == 0) {
        for (uint32_t k = 0; k < count; ++k) chainSprite(f, p, points[k], q.mFadeMode ? colourAt(k) : c0, rect, q);
        return;
    }
    uint32_t from = c0;
    for (uint32_t k = 0; k + 1 < count; ++k) {
        const uint32_t to = q.mFadeMode ? colourAt(k + 1) : c0;
        chainSprite(f, p, points[k], from, rect, q);
        for (uint32_t a = 1; a <= m; ++a) {
            const float s = float(a) / float(m + 1);
            chainSprite(f, p, chainBetween(points[k], points[k + 1], s),
                        lerpPackedColor(from, to, uint32_t(effectTruncate(256.0f * s))), rect, q);
        }
        from = to;
    }
    chainSprite(f, p, points[count - 1], q.mFadeMode ? c1 : c0, rect, q);
}
