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
#include "engine/effect/unit/rEffectList.h"
#include "engine/render/cPrim.h"

#include <cstring>

namespace {

// Cuts x to its low 16 bits, which is what makes the biases by 32768u below come out as signed
// values.
void putChain16(uint8_t* v, uint32_t at, uint32_t x) {
    const uint16_t w = uint16_t(x);
    std::memcpy(v + at, &w, 2);
}

// What every sprite of one chain shares: its four vertices but for the
// centre and the colour.
struct ChainQuad {
    // The four 32-byte vertices lie back to back, so chainSprite can copy them as one block of 128
    // bytes.
    uint8_t mCorner[4][32];
};

// Built once for each chain. The shared fields go into one base vertex, which is copied four times
// before the texture coordinates and corner offsets are set. Bytes 0 to 15 stay zero until
// chainSprite fills in centre and colour.
ChainQuad chainQuad(const ParticleHeader* p, const uint16_t rect[4], const cParticleGenerator::SpriteChainParams& q) {
    int32_t uv[4][2], cx[2], cy[2];
    spriteTexelCorners(rect[0], rect[1], rect[2], rect[3], p->mPattern, uv);
    spriteCornerOffsets(rect[2], rect[3], false, 0, 0, cx, cy);
    uint8_t base[32] = {};
    putChain16(base, 20, uint32_t(q.mBlockWord));
    putChain16(base, 22, uint32_t(q.mAlpha) - 32768u);
    // The size is stored in steps of 1/256 with a bias: 1.5 becomes 384 - 32768 = -32384. Sizes
    // from 0 to just below 256 fit the field.
    putChain16(base, 24, uint32_t(effectTruncate(q.mShape.x * 256.0f - 32768.0f)));
    // Radians become 4096 steps a turn, and the mask wraps any angle into one turn: 1 gives 651,
    // and -1 gives -651, which wraps to 3445.
    const uint32_t angle = uint32_t(effectTruncate(q.mShape.y * 651.8986f)) & 0xFFF;
    putChain16(base, 26, angle - 32768u);
    // Centred on 128 in steps of 1/16, so 0.5 becomes 136. Values from -8 to just below 8 fit the
    // byte.
    base[30] = uint8_t(128 + effectTruncate(q.mShape.z * 16.0f));
    base[31] = uint8_t(p->mFlags >> 16);
    ChainQuad out;
    for (uint32_t i = 0; i < 4; ++i) {
        uint8_t* v = out.mCorner[i];
        std::memcpy(v, base, 32);
        putChain16(v, 16, uint32_t(uv[i][0]));
        putChain16(v, 18, uint32_t(uv[i][1]));
        // Bit 0 of the corner number picks the horizontal offset and bit 1 the vertical one, so
        // corner 2 takes cx[0] and cy[1].
        v[28] = uint8_t(cx[i & 1]);
        v[29] = uint8_t(cy[i >> 1]);
    }
    return out;
}

// Every rejection comes before the vertices are taken, so a sprite that is not drawn uses no space
// in the buffer.
void chainSprite(ParticleDrawFrame& f, const ParticleHeader* p, const vector4& at, uint32_t colour,
                 const ChainQuad& quad, int32_t sortKey) {
    if (!(colour >> 24) || f.mFull) return;
    const vector3 pos = {at.x, at.y, at.z, 0.0f};
    if (f.mpViewProj && isOutsideDepthRange(f.mpViewProj, pos)) return;
    int32_t key = sortKey;
    // Sorting by depth is done for each sprite, so the sprites of one chain can fall on both sides
    // of another object.
    if (key == 0x7FFF) {
        const float c[3] = {pos.x, pos.y, pos.z};
        key = f.mpRecorder->getDepthSortKey(c);
    }
    if (key < 0) return;
    if (key > 32766) key = 32766;
    auto* out = static_cast<uint8_t*>(cParticleGenerator::takeParticleVertices(f, 128));
    if (!out) return;
    // The shared block goes first, because it would overwrite the centre and colour that the loop
    // then writes into bytes 0 to 15.
    std::memcpy(out, quad.mCorner, 128);
    for (uint32_t i = 0; i < 4; ++i) {
        std::memcpy(out + 32 * i, &pos.x, 12);
        std::memcpy(out + 32 * i + 12, &colour, 4);
    }
    cParticleGenerator::recordParticlePrim(f, p, 4, 1, out, 4, 6, key);
}

vector4 chainBetween(const vector4& a, const vector4& b, float s) {
    return {a.x + s * (b.x - a.x), a.y + s * (b.y - a.y), a.z + s * (b.z - a.z), 0.0f};
}

} // namespace

// Draws count + (count - 1) * mBetween sprites at most: 4 points with 2 between give 10. Colours
// run from mColor[0] to mColor[1] when a fade mode is set; otherwise mColor[0] is used throughout.
void cParticleGenerator::buildSpriteChainPrims(ParticleDrawFrame& f, const ParticleHeader* p, const vector4* points,
                                               uint32_t count, const uint16_t rect[4], const SpriteChainParams& q) {
    // An empty list has no last point to end it.
    if (count == 0 || !points) return;
    const uint32_t c0 = q.mColor[0], c1 = q.mColor[1], m = q.mBetween;
    auto colourAt = [&](uint32_t k) {
        // The ratio is taken against the last index, count - 1, and turned into a weight out of
        // 256.
        return lerpPackedColor(c0, c1, uint32_t(effectTruncate(computeFadeRatio(q.mFadeMode, q.mKnee, count - 1, k) * 256.0f)));
    };
    // Without a fade mode every sprite would have this one transparent colour, so the quad need
    // not be built.
    if (!q.mFadeMode && !(c0 >> 24)) return;
    const ChainQuad quad = chainQuad(p, rect, q);
    if (m == 0) {
        for (uint32_t k = 0; k < count; ++k)
            chainSprite(f, p, points[k], q.mFadeMode ? colourAt(k) : c0, quad, q.mKey);
        return;
    }
    uint32_t from = c0;
    for (uint32_t k = 0; k + 1 < count; ++k) {
        // Each point's colour is worked out once and carried over as the start of the next
        // stretch.
        const uint32_t to = q.mFadeMode ? colourAt(k + 1) : c0;
        chainSprite(f, p, points[k], from, quad, q.mKey);
        // With m = 3 the fractions are 0.25, 0.5 and 0.75, and the colour weights 64, 128 and 192.
        // The fraction never reaches 1, because the next round or the final call draws that point.
        for (uint32_t a = 1; a <= m; ++a) {
            const float s = float(a) / float(m + 1);
            chainSprite(f, p, chainBetween(points[k], points[k + 1], s),
                        lerpPackedColor(from, to, uint32_t(effectTruncate(256.0f * s))), quad, q.mKey);
        }
        from = to;
    }
    // The loop stops one point early, so the last point is drawn here and takes the end colour
    // itself. For a single point the loop does not run and this is the only sprite.
    chainSprite(f, p, points[count - 1], q.mFadeMode ? c1 : c0, quad, q.mKey);
}

int16_t* cParticleGenerator::getUvRectA(const SubtypedParticle* p, const rEffectAnim* anim, const rTexture* first,
                                        float t, int16_t cell[4]) {
    // The pattern frame is the draw vector's fourth lane.
    getPatternRectOrWhole((p->mFlags & ParticleHeader::FLAG_PATTERN) ? anim : nullptr, first, p->mTrack,
                          p->mDraw[p->older()].w, p->mDraw[p->newest()].w, t, cell);
    return cell;
}

// Draw types 9 and 31: the points of each particle at the frame fraction,
// handed to the chain builder with the particle's interpolated attributes.
void cParticleGenerator::drawSpriteChains(cDraw* d, void* work) { drawSpriteChainParticles(d, work, false); }
void cParticleGenerator::drawSpriteChainsFaded(cDraw* d, void* work) { drawSpriteChainParticles(d, work, true); }

// The key and block word in q are set once for the generator, and the other fields are refilled
// for every particle. The work area holds only the current particle's points, since the prims are
// built before the next one overwrites them.
void cParticleGenerator::drawSpriteChainParticles(cDraw* d, void* work, bool second) {
    if (!work) return;
    ParticleDrawFrame f;
    if (!beginDrawFrame(d, second, f)) return;
    const auto* set = static_cast<const rEffectList::cResourceSet*>(mpResourceSet);
    const rTexture* first = set ? set->mpTexture[0] : nullptr;
    const rEffectAnim* anim = getPatternAnim();
    const bool trail = (mDrawFlags & 0x20000) != 0;
    SpriteChainParams q = {};
    q.mKey = f.mKey;
    q.mBlockWord = int32_t(particle32(12));
    auto* points = static_cast<vector4*>(work);
    const float t = f.mT;
    const uint32_t w = f.mW;
    ParticleHeader* p = mpActiveHead;
    if (f.mMask) p = findNextDrawnParticle(p, f.mMask);
    for (ParticleHeader* next; p && !f.mFull; p = next) {
        next = p->mpNext ? findNextDrawnParticle(p->mpNext, f.mMask) : nullptr;
        const auto* s = static_cast<const SubtypedParticle*>(p);
        const uint32_t cur = p->newest(), prev = p->older();
        int32_t fade = 256;
        if (f.mSecond) {
            const vector4 a = p->mPos[prev], b = p->mPos[cur];
            const vector3 pos = {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, 0.0f};
            if ((fade = particleViewFade(f, p, pos)) == 0) continue;
        }
        ShapeVertexAttributes va;
        if (!fillVertexAttributesColor96F(s, &va, w, t)) continue;
        q.mColor[0] = va.mColor[0], q.mColor[1] = va.mColor[1];
        if (f.mSecond) {
            for (uint32_t& c : q.mColor) c = (c & 0x00FFFFFFu) | ((((c >> 24) * uint32_t(fade)) >> 8) & 0xFF) << 24;
            // One visible end is enough to keep the chain, since the colours between may still
            // show.
            if (!(q.mColor[0] >> 24) && !(q.mColor[1] >> 24)) continue;
        }
        q.mShape = {va.mVector[0], va.mVector[1], va.mVector[2], va.mVector[3]};
        q.mAlpha = int32_t(va.mAlpha);
        // Fade mode and knee use the same bits of the subtype word as the gradient of the line
        // particles: 24-27 and 16-23.
        q.mFadeMode = (s->mSubtype >> 24) & 0xF;
        q.mKnee = (s->mSubtype >> 16) & 0xFF;
        q.mBetween = s->mBetween;
        uint32_t count;
        if (trail) {
            // A trail may yield fewer points than the particle's point count, so the returned
            // number must be used. In the other branch a count of 0 is caught by
            // buildSpriteChainPrims.
            if ((count = lerpRibbonControlPoints(s, points)) == 0) continue;
        } else {
            lerpLineControlPoints(s, points);
            count = s->pointCount();
        }
        int16_t cell[4];
        getUvRectA(s, anim, first, t, cell);
        const uint16_t rect[4] = {uint16_t(cell[0]), uint16_t(cell[1]), uint16_t(cell[2]), uint16_t(cell[3])};
        buildSpriteChainPrims(f, p, points, count, rect, q);
    }
}
