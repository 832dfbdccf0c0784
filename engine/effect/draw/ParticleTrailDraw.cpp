// Draw types 10/32 and 13/35: the rectangles of move type 20 as pattern
// sprites, and the directed particles of move type 21 as rows of sprites
// eased along a segment of their own frame. Both write four sprite
// vertices (kind 4) a quad in the s16 form: rotation code and corner
// offsets in the particle's units, attribute bit 22 clear.
#include "engine/effect/EffectMath.h"
#include "engine/effect/EffectSprite.h"
#include "engine/effect/draw/ParticleDrawFrame.h"
#include "engine/effect/effect2d/EffectDepthRange.h"
#include "engine/effect/particle/ParticleDrawHelpers.h"
#include "engine/effect/particle/cParticleGenerator.h"
#include "engine/effect/resource/rEffectAnim.h"
#include "engine/effect/unit/cEffectCurve.h"
#include "engine/effect/unit/uBaseEffect.h"
#include "engine/render/cPrim.h"

#include <cstring>

namespace {

void trailPut16(uint8_t* v, uint32_t at, uint32_t x) {
    const uint16_t w = uint16_t(x);
    std::memcpy(v + at, &w, 2);
}

vector4 trailLerp(const vector4& a, const vector4& b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t};
}

// Like trailLerp but with w cleared, for values used as positions.
vector3 trailPosition(const vector4& a, const vector4& b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, 0.0f};
}

// w is in 256ths and the shift rounds down: from 100 to 201 with w = 128 gives 100 + (12928 >> 8)
// = 150.
int32_t trailLerpInt(uint32_t a, uint32_t b, uint32_t w) {
    return int32_t(a) + (((int32_t(b) - int32_t(a)) * int32_t(w)) >> 8);
}

// The key of a sprite at pos: the generator's, or its own depth's.
int32_t trailSpriteKey(const ParticleDrawFrame& f, const vector3& pos) {
    int32_t key = f.mKey;
    if (key == 0x7FFF) {
        const float at[3] = {pos.x, pos.y, pos.z};
        key = f.mpRecorder->getDepthSortKey(at);
    }
    // Only the upper end is clamped. A negative key passes through, and the callers skip the
    // sprite for it.
    return key > 32766 ? 32766 : key;
}

// The 128 bytes of one s16-form sprite: shared bytes in base, then per
// corner its texels and offsets (x left/right, y top/bottom).
void buildS16Sprite(uint8_t out[128], const uint8_t base[32], const int32_t uv[4][2], const int32_t x[2],
                    const int32_t y[2]) {
    // Corners go left to right, the top pair before the bottom pair. Bytes 16 to 19 and 26 to 29
    // differ per corner, so whatever base holds there is overwritten.
    for (uint32_t i = 0; i < 4; ++i) {
        uint8_t* v = out + 32 * i;
        std::memcpy(v, base, 32);
        trailPut16(v, 16, uint32_t(uv[i][0]));
        trailPut16(v, 18, uint32_t(uv[i][1]));
        trailPut16(v, 26, uint32_t(x[i & 1]));
        trailPut16(v, 28, uint32_t(y[i >> 1]));
    }
}

} // namespace

// ---- draw types 10 and 32 ----

void cParticleGenerator::drawPatternSprites(cDraw* d) { drawPatternSpriteParticles(d, false); }
void cParticleGenerator::drawPatternSpritesFaded(cDraw* d) { drawPatternSpriteParticles(d, true); }

// Blends each rectangle between its older and newer state and writes it as one sprite. The tests
// for cell, alpha, depth range and key all come before vertices are taken, so a skipped particle
// uses up none.
void cParticleGenerator::drawPatternSpriteParticles(cDraw* d, bool second) {
    // The cells come from the entry's pattern table: without one nothing is drawn.
    const rEffectAnim* anim = getPatternAnim();
    if (!anim) return;
    ParticleDrawFrame f;
    if (!beginDrawFrame(d, second, f)) return;
    const uint32_t vertexWord = particle32(12) & 0xFFFF;
    const bool pivot = (mDrawFlags & 0x10000) != 0;
    const float t = f.mT;
    const uint32_t w = f.mW;
    uint32_t cellPattern = UINT32_MAX;
    PatternCells cells;
    ParticleHeader* p = mpActiveHead;
    if (f.mMask) p = findNextDrawnParticle(p, f.mMask);
    for (ParticleHeader* next; p && !f.mFull; p = next) {
        next = p->mpNext ? findNextDrawnParticle(p->mpNext, f.mMask) : nullptr;
        const auto* r = static_cast<const RectParticle*>(p);
        const uint32_t cur = p->newest(), prev = p->older();
        const vector3 pos = trailPosition(p->mPos[prev], p->mPos[cur], t);
        // The fade only skips: the colour keeps its alpha.
        if (f.mSecond && particleViewFade(f, p, pos) == 0) continue;
        vector4 rect;
        lerpScaledVectorD(r, &rect, t);
        const int32_t value = trailLerpInt(p->mAlpha[prev], p->mAlpha[cur], w);
        const float angle = r->mAngle[prev] + (r->mAngle[cur] - r->mAngle[prev]) * t;
        // The table lookup is repeated only when the pattern differs from the last particle's; the
        // UINT32_MAX start value is there to force the first one.
        if (r->mTrack.mUser != cellPattern) {
            cellPattern = r->mTrack.mUser;
            cells = PatternCells::of(anim, cellPattern);
        }
        int16_t cell[4];
        if (!cells.cell(interpolatePatternFrame(&r->mTrack, r->mFrame[prev], r->mFrame[cur], t), cell)) continue;
        uint32_t colour;
        lerpColorD(r, reinterpret_cast<uint8_t*>(&colour), w);
        if (!(colour >> 24)) continue;
        if (f.mpViewProj && isOutsideDepthRange(f.mpViewProj, pos)) continue;
        const int32_t key = trailSpriteKey(f, pos);
        if (key < 0) continue;
        int32_t uv[4][2], x[2], y[2];
        spriteTexelCorners(cell[0], cell[1], cell[2], cell[3], p->mPattern, uv);
        if (pivot) {
            // x and y of rect are the pivot, z and w the size, and the y offsets point up. A rect
            // of {2, 3, 10, 8} gives x from -2 to 8 and y from 3 down to -5.
            x[0] = effectTruncate(-rect.x), x[1] = effectTruncate(rect.z - rect.x);
            y[0] = -effectTruncate(-rect.y), y[1] = -effectTruncate(rect.w - rect.y);
        } else {
            // Without a pivot the rectangle is centred. Halving drops the odd unit, so a width of
            // 9 reaches from -4 to 4.
            const int32_t hw = effectTruncate(rect.z) >> 1, hh = effectTruncate(rect.w) >> 1;
            x[0] = -hw, x[1] = hw, y[0] = hh, y[1] = -hh;
        }
        uint8_t base[32] = {};
        std::memcpy(base, &pos.x, 12);
        std::memcpy(base + 12, &colour, 4);
        trailPut16(base, 20, vertexWord);
        trailPut16(base, 22, uint32_t(value) - 32768u);
        // The factor is 4096 / 2π, so a half turn is about 2048. Unlike the value before it, the
        // code is stored without a bias.
        trailPut16(base, 24, uint32_t(effectTruncate(angle * 651.898621f)));
        // Moves the flag byte from 0 to 255 into -128 to 127, stored as a signed 16-bit number.
        trailPut16(base, 30, (p->mFlags >> 16 & 0xFF) - 128u);
        uint8_t quad[128];
        buildS16Sprite(quad, base, uv, x, y);
        // Vertices are requested only once the sprite is complete in quad, so the output memory is
        // written in a single copy.
        auto* out = static_cast<uint8_t*>(takeParticleVertices(f, 128));
        if (!out) continue;
        std::memcpy(out, quad, sizeof quad);
        recordParticlePrim(f, p, 4, -1, out, 4, 6, key);
    }
}

// ---- draw types 13 and 35 ----

void cParticleGenerator::drawSpriteTrails(cDraw* d) { drawSpriteTrailParticles(d, false); }
void cParticleGenerator::drawSpriteTrailsFaded(cDraw* d) { drawSpriteTrailParticles(d, true); }

// Works out the state shared by a particle's whole row of sprites, then leaves the row to
// writeSpriteTrail. A missing pattern table does not stop the drawing here; the cell is then all
// zeros.
void cParticleGenerator::drawSpriteTrailParticles(cDraw* d, bool second) {
    ParticleDrawFrame f;
    if (!beginDrawFrame(d, second, f)) return;
    const rEffectAnim* anim = getPatternAnim();
    const uint32_t vertexTag = particle32(12);
    const float t = f.mT;
    const uint32_t w = f.mW;
    uint32_t cellPattern = UINT32_MAX;
    PatternCells cells;
    ParticleHeader* p = mpActiveHead;
    if (f.mMask) p = findNextDrawnParticle(p, f.mMask);
    for (ParticleHeader* next; p && !f.mFull; p = next) {
        next = p->mpNext ? findNextDrawnParticle(p->mpNext, f.mMask) : nullptr;
        const auto* s = static_cast<const DirectedParticle*>(p);
        const uint32_t cur = p->newest(), prev = p->older();
        const vector3 pos = trailPosition(p->mPos[prev], p->mPos[cur], t);
        int32_t fade = 256;
        if (f.mSecond && (fade = particleViewFade(f, p, pos)) == 0) continue;
        ShapeVertexAttributes at;
        if (!fillVertexAttributesColor200(s, &at, w, t)) continue;
        uint32_t colour = at.mColor[0];
        if (f.mSecond) {
            colour = (colour & 0x00FFFFFFu) | ((((colour >> 24) * uint32_t(fade)) >> 8) & 0xFF) << 24;
            // Alpha is tested here only for faded drawing. Otherwise writeSpriteTrail finds out
            // per sprite, after its own alpha factor.
            if (!(colour >> 24)) continue;
        }
        const uint32_t value = at.mAlpha;
        const float scale = at.mVector[0];
        matrix44 m;
        buildParticleMatrixByAngle(m, p->mFlags & 0xFFFF, trailLerp(s->mAngles[prev], s->mAngles[cur], t),
                                   trailLerp(s->mDirection[prev], s->mDirection[cur], t), scale);
        // Must follow the matrix build and precede writeSpriteTrail, which takes the particle's
        // position from this row.
        m.m[3][0] = pos.x, m.m[3][1] = pos.y, m.m[3][2] = pos.z, m.m[3][3] = 1.0f;
        int16_t uv[4] = {};
        if (anim) {
            // Neighbours mostly share the pattern: its cells are found when it changes.
            if (s->mTrack.mUser != cellPattern) {
                cellPattern = s->mTrack.mUser;
                cells = PatternCells::of(anim, cellPattern);
            }
            // A failed lookup falls back to a zero cell and the row is still handed on, where
            // drawPatternSpriteParticles would skip the particle.
            if (!cells.cell(interpolatePatternFrame(&s->mTrack, s->mFrame[prev], s->mFrame[cur], t), uv))
                uv[0] = uv[1] = uv[2] = uv[3] = 0;
        }
        writeSpriteTrail(f, p, m, uv, scale, colour, value, f.mKey, vertexTag);
    }
}

// Spreads the generator's n sprites along a segment between two distances on one axis of the
// particle's frame. Position, size and alpha all follow the same eased value, so they change in
// step. A count of zero draws nothing.
void cParticleGenerator::writeSpriteTrail(ParticleDrawFrame& f, const ParticleHeader* p, const matrix44& m,
                                          const int16_t uv[4], float scale, uint32_t colour, uint32_t value,
                                          int32_t sortKey, uint32_t vertexTag) {
    const uint32_t n = particle8(428);
    if (!n) return;
    vector3 axis;
    getEffectAxisVector(axis, (mDrawConfig >> 20) & 0xF);
    // Turns a distance along the axis into a world position: the axis vector is scaled, multiplied
    // as a row vector with the upper rows of m, then moved by the position row.
    auto through = [&](float dist) {
        const float x = axis.x * dist, y = axis.y * dist, z = axis.z * dist;
        return vector3{x * m.m[0][0] + y * m.m[1][0] + z * m.m[2][0] + m.m[3][0],
                       x * m.m[0][1] + y * m.m[1][1] + z * m.m[2][1] + m.m[3][1],
                       x * m.m[0][2] + y * m.m[1][2] + z * m.m[2][2] + m.m[3][2], 0.0f};
    };
    const vector3 a = through(particleF(432)), b = through(particleF(436));
    // Both end sizes are multiplied by the particle's scale here, once for the whole row.
    const float z0 = particleF(440) * scale, z1 = particleF(444) * scale;
    const float endAlpha = particleF(448);
    const easecurve ease = {particleF(452), particleF(456)};
    // One sprite sits at the start: its place i / (N - 1) has no value.
    const float step = n > 1 ? 1.0f / float(n - 1) : 0.0f;
    const float alpha = float(colour >> 24);
    int32_t uvCorner[4][2];
    spriteTexelCorners(uv[0], uv[1], uv[2], uv[3], p->mPattern, uvCorner);
    // Bytes 24 and 25, the rotation code in this vertex form, stay zero, so these sprites are not
    // turned.
    uint8_t base[32] = {};
    trailPut16(base, 20, vertexTag);
    trailPut16(base, 22, value - 32768u);
    trailPut16(base, 30, (p->mFlags >> 16 & 0xFF) - 128u);
    for (uint32_t i = 0; i < n && !f.mFull; ++i) {
        // Even places go into the curve: five sprites use 0, 0.25, 0.5, 0.75 and 1. The curve then
        // decides how they bunch up along the segment.
        const float e = ease.evaluate(float(i) * step);
        const vector3 at = {a.x + (b.x - a.x) * e, a.y + (b.y - a.y) * e, a.z + (b.z - a.z) * e, 0.0f};
        const float size = z0 + (z1 - z0) * e;
        // The alpha factor runs from 1 at e = 0 to endAlpha at e = 1. With endAlpha 0.25, e = 0.5
        // and alpha 200 it is 0.625, giving 125.
        const uint32_t own = uint32_t(effectTruncate(((endAlpha - 1.0f) * e + 1.0f) * alpha)) & 0xFF;
        if (!own) continue;
        if (f.mpViewProj && isOutsideDepthRange(f.mpViewProj, at)) continue;
        // trailSpriteKey looks at f.mKey, not sortKey, so the depth path relies on the caller
        // passing f.mKey as sortKey.
        const int32_t key = sortKey == 0x7FFF ? trailSpriteKey(f, at) : (sortKey > 32766 ? 32766 : sortKey);
        if (key < 0) continue;
        const uint32_t c = (colour & 0x00FFFFFFu) | own << 24;
        // Only position and colour are renewed in base for each sprite; the other shared bytes
        // stay as set before the loop.
        std::memcpy(base, &at.x, 12);
        std::memcpy(base + 12, &c, 4);
        const int32_t h = effectTruncate(size) >> 1;
        const int32_t x[2] = {-h, h}, y[2] = {h, -h};
        uint8_t quad[128];
        buildS16Sprite(quad, base, uvCorner, x, y);
        auto* out = static_cast<uint8_t*>(takeParticleVertices(f, 128));
        // Without vertices this sprite is skipped, and the loop condition ends the row once
        // f.mFull is set.
        if (!out) continue;
        std::memcpy(out, quad, sizeof quad);
        recordParticlePrim(f, p, 4, -1, out, 4, 6, key);
    }
}
