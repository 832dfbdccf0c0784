// Draw types 0 and 23: every particle of move type 0 as one sprite, four
// vertices at its centre that the vertex stage turns into the corners.
#include "engine/effect/EffectMath.h"
#include "engine/effect/EffectSprite.h"
#include "engine/effect/draw/ParticleDrawFrame.h"
#include "engine/effect/effect2d/EffectDepthRange.h"
#include "engine/effect/particle/ParticleDrawHelpers.h"
#include "engine/effect/particle/cParticleGenerator.h"
#include "engine/effect/resource/rEffectAnim.h"
#include "engine/effect/unit/cEffectCurve.h"
#include "engine/render/cPrim.h"

#include <cstring>

namespace {

// Stores the low 16 bits of x at byte offset at. The memcpy works at any alignment, and a negative
// number passed in as uint32_t keeps its two's complement form.
void putSprite16(uint8_t* v, uint32_t at, uint32_t x) {
    const uint16_t w = uint16_t(x);
    std::memcpy(v + at, &w, 2);
}

vector3 lerpSpriteVector(const vector4& a, const vector4& b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t};
}

} // namespace

void cParticleGenerator::drawSprites(cDraw* d) { drawSpriteParticles(d, false); }
void cParticleGenerator::drawSpritesFaded(cDraw* d) { drawSpriteParticles(d, true); }

void cParticleGenerator::drawSpriteParticles(cDraw* d, bool second) {
    // Sprites take their cells from the pattern table: without one nothing is drawn.
    const rEffectAnim* anim = getPatternAnim();
    if (!anim) return;
    ParticleDrawFrame f;
    if (!beginDrawFrame(d, second, f)) return;
    const uint32_t vertexWord = particle32(12) & 0xFFFF;
    const bool pivot = (mDrawFlags & 0x10000) != 0;
    const int32_t px = int32_t(particle32(96)), py = int32_t(particle32(100));
    const float t = f.mT;
    const int32_t w = int32_t(f.mW);
    int16_t cell[4] = {};
    // No 16-bit pattern number equals UINT32_MAX, so the first particle always fills cells before
    // they are read.
    uint32_t cellPattern = UINT32_MAX;
    PatternCells cells;
    ParticleHeader* p = mpActiveHead;
    if (f.mMask) p = findNextDrawnParticle(p, f.mMask);
    for (ParticleHeader* next; p && !f.mFull; p = next) {
        // The successor is picked before the body runs, so every continue below still moves the
        // loop on.
        next = p->mpNext ? findNextDrawnParticle(p->mpNext, f.mMask) : nullptr;
        const auto* s = static_cast<const SpriteParticle*>(p);
        const uint32_t cur = p->newest(), prev = p->older();
        vector3 pos = lerpSpriteVector(p->mPos[prev], p->mPos[cur], t);
        const vector3 shape = lerpSpriteVector(s->mDraw[prev], s->mDraw[cur], t);
        pos.w = 0.0f;
        int32_t fade = 256;
        if (f.mSecond && (fade = particleViewFade(f, p, pos)) == 0) continue;
        const int32_t v0 = int32_t(p->mAlpha[prev]), v1 = int32_t(p->mAlpha[cur]);
        // w counts in 256ths: going from 100 to 200 with w = 128 gives 100 + (12800 >> 8) = 150.
        const int32_t value = v0 + (((v1 - v0) * w) >> 8);
        // The frame is held to the pattern's last cell; neighbours mostly
        // share the pattern, so its cells are found when it changes.
        const uint16_t pattern = s->mTrack.mUser;
        if (pattern != cellPattern) {
            cellPattern = pattern;
            cells = PatternCells::of(anim, pattern);
        }
        if (!cells.cell(interpolatePatternFrame(&s->mTrack, s->mDraw[prev].w, s->mDraw[cur].w, t), cell)) continue;
        uint32_t colour = lerpPackedColor(s->mColor[prev], s->mColor[cur], uint32_t(w));
        // A fade of 256 leaves the alpha as it is, while alpha 200 with fade 128 becomes 100. The
        // three lower bytes are kept.
        if (f.mSecond) colour = (colour & 0x00FFFFFFu) | (((colour >> 24) * uint32_t(fade)) >> 8 & 0xFF) << 24;
        if (!(colour >> 24)) continue;
        if (f.mpViewProj && isOutsideDepthRange(f.mpViewProj, pos)) continue;
        int32_t key = f.mKey;
        // 0x7FFF asks for a key from the sprite's own depth. The clamp below holds the result at
        // 32766, one short of that marker.
        if (key == 0x7FFF) {
            const float at[3] = {pos.x, pos.y, pos.z};
            key = f.mpRecorder->getDepthSortKey(at);
        }
        if (key < 0) continue;
        if (key > 32766) key = 32766;
        int32_t uv[4][2], cx[2], cy[2];
        spriteTexelCorners(cell[0], cell[1], cell[2], cell[3], p->mPattern, uv);
        spriteCornerOffsets(cell[2], cell[3], pivot, px, py, cx, cy);
        auto* out = static_cast<uint8_t*>(takeParticleVertices(f, 128));
        if (!out) continue;
        // base starts uncleared. The bytes not set here, 16 to 19 and 28 to 29, are filled per
        // corner in the loop below.
        uint8_t base[32];
        std::memcpy(base, &pos.x, 12);
        std::memcpy(base + 12, &colour, 4);
        putSprite16(base, 20, vertexWord);
        // Taking off 32768 moves an unsigned 16-bit value into the signed range: 0 is stored as
        // -32768 and 65535 as 32767.
        putSprite16(base, 22, uint32_t(value) - 32768u);
        putSprite16(base, 24, uint32_t(effectTruncate(shape.x * 256.0f - 32768.0f)));
        // 651.8986 is 4096 / 2π, so radians become 4096ths of a turn. The mask wraps negative
        // angles: -1024 becomes 3072.
        const uint32_t angle = uint32_t(int16_t(effectTruncate(shape.y * 651.8986f))) & 0xFFF;
        putSprite16(base, 26, angle - 32768u);
        // Counts sixteenths around 128, so 0.5 gives 136. The byte covers z from -8 to just under
        // 8 and wraps beyond that.
        base[30] = uint8_t(128 + effectTruncate(shape.z * 16.0f));
        base[31] = uint8_t(p->mFlags >> 16);
        for (uint32_t i = 0; i < 4; ++i) {
            uint8_t* v = out + 32 * i;
            std::memcpy(v, base, 32);
            putSprite16(v, 16, uint32_t(uv[i][0]));
            putSprite16(v, 18, uint32_t(uv[i][1]));
            // Bit 0 of i picks the x side and bit 1 the y side, the same corner order that the uv
            // rows follow.
            v[28] = uint8_t(cx[i & 1]);
            v[29] = uint8_t(cy[i >> 1]);
        }
        recordParticlePrim(f, p, 4, 1, out, 4, 6, key);
    }
}
