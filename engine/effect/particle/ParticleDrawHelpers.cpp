/*
 * Blends the two stored copies of a particle's state into the values drawn between two simulation
 * steps, and holds the fade, path, pattern and level-of-detail arithmetic that goes with drawing.
 * A particle header names its older and newest copy, and the blends run from the first to the
 * second. Colours and alpha take an integer weight where 256 is the whole way, while vectors,
 * sizes and frames take a float fraction. The attribute fillers blend colour first and stop early
 * when nothing would show. Pattern lookups turn a blended frame into a cell rectangle and differ
 * mainly in what they give when there is none.
 */
#include "engine/effect/particle/ParticleDrawHelpers.h"

#include "engine/effect/EffectMath.h"
#include "engine/effect/resource/rEffectAnim.h"
#include "engine/effect/unit/cEffectCurve.h"
#include "engine/render/rTexture.h"
#include "engine/effect/particle/ParticleRecords.h"
#include "engine/effect/particle/cParticleGenerator.h"
#include "engine/effect/particle/uEffectJoint.h"
#include "engine/effect/system/sEffect.h"
#include "engine/render/cDraw.h"

#include <cmath>

#include <cstring>

namespace {

// Weight 0 gives the older copy exactly and 256 the newest. The result is copied bytewise because
// out is a plain byte pointer with no promised alignment.
uint8_t* storeBlend(const uint32_t pair[2], const ParticleHeader* p, uint8_t* out, uint32_t w) {
    const uint32_t c = lerpPackedColor(pair[p->older()], pair[p->newest()], w);
    std::memcpy(out, &c, 4);
    return out;
}

} // namespace

uint8_t* lerpColorA(const ColorPointParticle* p, uint8_t* out, uint32_t w) { return storeBlend(p->mColor, p, out, w); }
uint8_t* lerpColorB(const SimpleSpriteParticle* p, uint8_t* out, uint32_t w) {
    return storeBlend(p->mColor, p, out, w);
}
uint8_t* lerpColorC(const SpriteParticle* p, uint8_t* out, uint32_t w) { return storeBlend(p->mColor, p, out, w); }

uint8_t* lerpColorE(const OrientedParticle* p, uint8_t* out, uint32_t w) { return storeBlend(p->mColor, p, out, w); }
uint8_t* lerpColorE(const ModelPrimitiveParticle* p, uint8_t* out, uint32_t w) {
    return storeBlend(p->mColor, p, out, w);
}

namespace {

vector4* storeVectorBlend(const vector4 pair[2], const ParticleHeader* p, vector4* out, float t) {
    const vector4 &from = pair[p->older()], &to = pair[p->newest()];
    *out = {from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t, from.z + (to.z - from.z) * t,
            from.w + (to.w - from.w) * t};
    return out;
}

} // namespace

vector4* lerpVectorA(const OrientedParticle* p, vector4* out, float t) { return storeVectorBlend(p->mAngles, p, out, t); }
vector4* lerpVectorA(const ModelPrimitiveParticle* p, vector4* out, float t) {
    return storeVectorBlend(p->mAngles, p, out, t);
}
vector4* lerpVectorB(const OrientedParticle* p, vector4* out, float t) {
    return storeVectorBlend(p->mDirection, p, out, t);
}
vector4* lerpVectorB(const ModelPrimitiveParticle* p, vector4* out, float t) {
    return storeVectorBlend(p->mDirection, p, out, t);
}

namespace {

// Each copy's axis scale times that copy's size (w 0), blended at t.
template <class P>
vector4* blendScaledAxes(const P* p, vector4* out, float t) {
    // Each copy is scaled before the blend, and the order matters. With scale 1 to 2 and size 2 to
    // 4 at t 0.5, the products 2 and 8 blend to 5; blending scale and size apart would give 1.5 x
    // 3 = 4.5.
    vector4 scaled[2];
    for (uint32_t c = 0; c < 2; ++c)
        scaled[c] = {p->mAxisScale[c].x * p->mSize[c], p->mAxisScale[c].y * p->mSize[c],
                     p->mAxisScale[c].z * p->mSize[c], 0.0f};
    return storeVectorBlend(scaled, p, out, t);
}

} // namespace

vector4* lerpScaledVectorA(const ShapeParticle* p, vector4* out, float t) { return blendScaledAxes(p, out, t); }
vector4* lerpScaledVectorB(const ModelPrimitiveParticle* p, vector4* out, float t) { return blendScaledAxes(p, out, t); }
vector4* lerpScaledVectorC(const AxisScaledParticle* p, vector4* out, float t) { return blendScaledAxes(p, out, t); }

uint8_t* lerpColorD(const RectParticle* p, uint8_t* out, uint32_t w) { return storeBlend(p->mColor, p, out, w); }
vector4* lerpScaledVectorD(const RectParticle* p, vector4* out, float t) {
    vector4 scaled[2];
    for (uint32_t c = 0; c < 2; ++c) {
        const vector4& r = p->mRect[c];
        const float s = p->mSize[c];
        scaled[c] = {r.x * s, r.y * s, r.z * s, r.w * s};
    }
    return storeVectorBlend(scaled, p, out, t);
}

uint8_t* lerpColorPairA(const PlainSubtypedParticle* p, uint8_t* out, uint32_t w) {
    // The colours are stored by copy first and by colour second, so one colour's pair has to be
    // gathered from both copies before it can be blended.
    const uint32_t pair[2] = {p->mColor[0][0], p->mColor[1][0]};
    return storeBlend(pair, p, out, w);
}
uint8_t* lerpColorPairB(const PlainSubtypedParticle* p, uint8_t* out, uint32_t w) {
    const uint32_t pair[2] = {p->mColor[0][1], p->mColor[1][1]};
    return storeBlend(pair, p, out, w);
}

// Point i of the particle's attached object at the frame fraction, from the
// older copy's point plus its position to the newest copy's.
uint32_t cParticleGenerator::lerpLineControlPoints(const PlainSubtypedParticle* p, vector4* out) const {
    // out must have room for pointCount() entries, and that count is returned. Points are relative
    // to their own copy's position, so each is made absolute before blending: 1 at position 10 and
    // 3 at position 14 give 11 and 17, hence 14 at t 0.5.
    const uint32_t n = p->pointCount(), older = p->older(), newest = p->newest();
    const vector4* from = attachedPointCopy(p, mRecordSize, older, n);
    const vector4* to = attachedPointCopy(p, mRecordSize, newest, n);
    const vector4& a = p->mPos[older];
    const vector4& b = p->mPos[newest];
    const float t = mInterpRate;
    for (uint32_t i = 0; i < n; ++i) {
        const float f[3] = {from[i].x + a.x, from[i].y + a.y, from[i].z + a.z};
        const float g[3] = {to[i].x + b.x, to[i].y + b.y, to[i].z + b.z};
        out[i] = {f[0] + t * (g[0] - f[0]), f[1] + t * (g[1] - f[1]), f[2] + t * (g[2] - f[2]), 0.0f};
    }
    return n;
}

uint32_t lerpParticleAlpha(const ParticleHeader* p, uint32_t w) {
    // The product is formed in 64 bits because alpha is scaled by 256 and could overflow 32 bits
    // when multiplied by the weight. From 65280 to 0 at weight 64 the result is 65280 - 16320 =
    // 48960.
    const int64_t a = int32_t(p->mAlpha[p->older()]), b = int32_t(p->mAlpha[p->newest()]);
    return uint32_t(a + ((b - a) * int64_t(w) >> 8));
}

uint32_t fillVertexAttributesColor200(const DirectedParticle* p, ShapeVertexAttributes* out, uint32_t w, float t) {
    storeBlend(p->mColor, p, reinterpret_cast<uint8_t*>(&out->mColor[0]), w);
    // The colour has been written by now, even when the particle is reported invisible. For a
    // visible one only the vector's x is filled; the other three lanes keep their old contents.
    if (!(out->mColor[0] >> 24)) return 0;
    out->mAlpha = lerpParticleAlpha(p, w);
    const float from = p->mSize[p->older()], to = p->mSize[p->newest()];
    out->mVector[0] = from + (to - from) * t;
    out->mColor[1] = 0;
    return 1;
}

namespace {

// Colour A and B of a two-colour pair at w; true when either alpha byte shows.
bool fillColourPair(const uint32_t (&pair)[2][2], const ParticleHeader* p, ShapeVertexAttributes* out, uint32_t w) {
    // Both colours are blended before the test, since either one alone is enough to keep the
    // particle. On false they have still been overwritten.
    const uint32_t prev = p->older(), cur = p->newest();
    out->mColor[0] = lerpPackedColor(pair[prev][0], pair[cur][0], w);
    out->mColor[1] = lerpPackedColor(pair[prev][1], pair[cur][1], w);
    return (out->mColor[0] >> 24) || (out->mColor[1] >> 24);
}

void storeVector(const vector4 pair[2], const ParticleHeader* p, ShapeVertexAttributes* out, float t) {
    vector4 v;
    storeVectorBlend(pair, p, &v, t);
    out->mVector[0] = v.x, out->mVector[1] = v.y, out->mVector[2] = v.z, out->mVector[3] = v.w;
}

} // namespace

uint32_t fillVertexAttributesColor256(const ShapeParticle* p, ShapeVertexAttributes* out, uint32_t w, float t) {
    if (!fillColourPair(p->mColor, p, out, w)) return 0;
    out->mAlpha = lerpParticleAlpha(p, w);
    storeVector(p->mShape, p, out, t);
    return 1;
}

uint32_t fillVertexAttributesColor96F(const SubtypedParticle* p, ShapeVertexAttributes* out, uint32_t w, float t) {
    if (!fillColourPair(p->mColor, p, out, w)) return 0;
    out->mAlpha = lerpParticleAlpha(p, w);
    storeVector(p->mDraw, p, out, t);
    return 1;
}

uint32_t fillVertexAttributesColor96(const TrailParticle* p, ShapeVertexAttributes* out, uint32_t w) {
    if (!fillColourPair(p->mColor, p, out, w)) return 0;
    out->mAlpha = lerpParticleAlpha(p, w);
    return 1;
}

// Position 0 gives 0 in each mode. For mode 2 with a 4 and b 12, c 2 gives 128, c 4 gives 256 and
// c 10 gives 2 x 256 / 8 = 64. The ramps are not clamped past b: mode 3 at c 14 gives 10 x 256 / 8
// = 320, so callers must keep c in range.
int32_t computeFadeWeight256(int32_t mode, int32_t a, int32_t b, int32_t c) {
    if (c == 0 || mode == 0) return 0;
    const auto ramp = [](int64_t n, int64_t d, int32_t empty) { return d ? int32_t(n * 256 / d) : empty; };
    switch (mode) {
    case 1: return c < b ? ramp(c, b, 256) : 256;
    case 2:
        // Tested first so that the end of the ramp gives 0 even when a equals b.
        if (c == b) return 0;
        if (c < a) return ramp(c, a, 256);
        if (c > a) return ramp(int64_t(b) - c, int64_t(b) - a, 0);
        return 256;
    case 3: return c > a ? ramp(int64_t(c) - a, int64_t(b) - a, 256) : 0;
    case 4: return c < a ? ramp(c, a, 256) : 256;
    default: return 256;
    }
}

uint32_t pickPackedRange(uint32_t v, uint32_t r) {
    const uint32_t base = (v >> 12) & 0x3FF, range = v >> 22;
    // The range is inclusive: base 10, range 3 and r 7 give 7 % 4 + 10 = 13, and the highest
    // result is 13. The range has ten bits, so the divisor cannot wrap to zero.
    return range ? r % (range + 1) + base : base;
}

namespace {

void scaleAlphaStride(void* vertices, uint32_t count, uint32_t w, uint32_t stride) {
    auto* v = static_cast<uint8_t*>(vertices);
    // Byte 15 is the top byte of the little-endian word at offset 12. A weight of 256 changes
    // nothing and 128 turns 255 into 127; weights above 256 could overflow the byte and wrap.
    for (uint32_t i = 0; i < count; ++i, v += stride) v[15] = uint8_t((uint32_t(v[15]) * w) >> 8);
}

void putSegmentPositions(uint8_t* v, const ParticleSegment& seg, float f, float g) {
    // The low bit of k picks the edge and the high bit picks f or g. Only the first 12 bytes of
    // each 64-byte vertex are written, so the colour at offset 12 survives for the alpha scaling.
    for (uint32_t k = 0; k < 4; ++k) {
        const float at = k < 2 ? f : g;
        const float* a = seg.mPoint[k & 1];
        const float* b = seg.mPoint[2 + (k & 1)];
        float p[3];
        for (int i = 0; i < 3; ++i) p[i] = a[i] + at * (b[i] - a[i]);
        std::memcpy(v + 64 * k, p, sizeof p);
    }
}

} // namespace

void scaleVertexAlpha(void* vertices, uint32_t count, uint32_t w) { scaleAlphaStride(vertices, count, w, 64); }
void scaleVertexAlpha32(void* vertices, uint32_t count, uint32_t w) { scaleAlphaStride(vertices, count, w, 32); }

void lerpSegmentPoint(void* vertices, const ParticleSegment& seg, uint32_t a, float s) {
    // The far end of step a and the near end of step a + 1 come from the same product, so
    // neighbouring quads meet exactly. Step 2 of size 0.25 covers 0.5 to 0.75.
    putSegmentPositions(static_cast<uint8_t*>(vertices), seg, float(a) * s, float(a + 1) * s);
}

void lerpParticleVertexPair(void* vertices, const ParticleSegment& seg, const ParticleSegmentAlpha& alpha,
                            uint32_t a, float s) {
    auto* v = static_cast<uint8_t*>(vertices);
    const float f[2] = {float(a) * s, float(a + 1) * s};
    putSegmentPositions(v, seg, f[0], f[1]);
    for (uint32_t k = 0; k < 4; ++k) {
        // The edge fraction becomes a 0-256 weight position. At f 0.25 it is 64, so weights from
        // 256 to 0 give 192 and an alpha of 200 becomes 150. The byte is scaled in place, so the
        // vertices need their full alpha written before each call.
        const int32_t at = effectTruncate(f[k >> 1] * 256.0f);
        const int32_t from = int32_t(alpha.mWeight[k & 1]), to = int32_t(alpha.mWeight[2 + (k & 1)]);
        const int32_t weight = from + (int32_t(int64_t(to - from) * at >> 8));
        uint8_t& byte = v[64 * k + 15];
        byte = uint8_t((int64_t(byte) * weight) >> 8);
    }
}

vector4 lerpVector4Pair(const vector4* record, uint32_t a, float t) {
    // Only the low bit of a counts, and entry 0 of the record is skipped. With a 0 the blend runs
    // from record[2] to record[1].
    const vector4& from = record[1 + ((a ^ 1) & 1)];
    const vector4& to = record[1 + (a & 1)];
    return {from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t, from.z + (to.z - from.z) * t,
            from.w + (to.w - from.w) * t};
}

float findPathSegment(const float* table, uint32_t n, float d, float s) {
    // The start is held to the table: a stale index never reads before or past it.
    int64_t i = effectTruncate(s);
    // The negated comparison also catches a NaN start, which would pass a plain test for s below
    // 0.
    if (!(s >= 0.0f) || i < 0) i = 0;
    if (i > int64_t(n)) i = n;
    float prev = i ? table[i - 1] : 0.0f;
    // On lengths 2, 5, 9 a distance of 6 passes two entries and gives 2 + (6 - 5) / (9 - 5) =
    // 2.25. The walk only goes forward, so s must not lie beyond the segment that holds d.
    for (; i < int64_t(n); ++i) {
        if (d < table[i]) return float(i) + (d - prev) / (table[i] - prev);
        prev = table[i];
    }
    return float(n);
}

float getPathLength(const float* table, uint32_t subdivisions, uint32_t points, bool closed) {
    // An open path has one segment fewer than points, and the zero check keeps that subtraction
    // from wrapping. Four points with 10 subdivisions use entry 29 when open and entry 39 when
    // closed.
    const uint32_t m = closed ? points : (points ? points - 1 : 0);
    const uint64_t entries = uint64_t(subdivisions) * m;
    return entries && table ? table[entries - 1] : 0.0f;
}

PatternCells PatternCells::of(const rEffectAnim* anim, uint32_t pattern) {
    // PatternCells::cell steps through the data with a literal 8, so a change of the cell size has
    // to be made there too.
    static_assert(rEffectAnim::kCellSize == 8);
    PatternCells c;
    if (!anim) return c;
    c.mpFirst = anim->getCell(uint16_t(pattern), 0);
    // A pattern without a first cell keeps a count of 0, which is what makes cell() return false
    // before it touches the pointer.
    c.mCount = c.mpFirst ? anim->getCellCount(uint16_t(pattern)) : 0;
    return c;
}

bool lookupPatternCell(const rEffectAnim* anim, uint32_t pattern, uint32_t frame, int16_t rect[4]) {
    return PatternCells::of(anim, pattern).cell(frame, rect);
}

bool findPatternRect(const rEffectAnim* anim, const cFrameCounter& track, float prev, float cur, float t,
                     int16_t rect[4]) {
    if (!anim) return false;
    // The track's user word selects the pattern and the blended frame selects the cell. On false
    // rect is not written, so callers must supply their own fallback, as getUvEntryB does with
    // zeros.
    return lookupPatternCell(anim, track.mUser, interpolatePatternFrame(&track, prev, cur, t), rect);
}

int16_t* getUvEntryB(const DirectedParticle* p, const rEffectAnim* anim, float t, int16_t rect[4]) {
    if (!findPatternRect(anim, p->mTrack, p->mFrame[p->older()], p->mFrame[p->newest()], t, rect))
        rect[0] = rect[1] = rect[2] = rect[3] = 0;
    return rect;
}

int16_t* wholeTextureRect(const rTexture* texture, int16_t rect[4]) {
    // Sides are held to 32767 because a larger one would turn negative in the signed 16-bit
    // rectangle: 40000 becomes 32767.
    const auto side = [](uint32_t n) { return int16_t(n < 32767 ? n : 32767); };
    rect[0] = rect[1] = 0;
    rect[2] = texture ? side(texture->mFullWidth) : 0;
    rect[3] = texture ? side(texture->mFullHeight) : 0;
    return rect;
}

void getPatternRectOrWhole(const rEffectAnim* anim, const rTexture* first, const cFrameCounter& track, float prev,
                           float cur, float t, int16_t rect[4]) {
    if (anim && findPatternRect(anim, track, prev, cur, t, rect)) return;
    // A named animation without the cell gives zeros, not the texture.
    wholeTextureRect(anim ? nullptr : first, rect);
}

int16_t* findShapePatternRect(const ShapeParticle* p, const rEffectAnim* anim, float t, int16_t rect[4]) {
    return findPatternRect(anim, p->mTrack, p->mFrame[p->older()], p->mFrame[p->newest()], t, rect) ? rect : nullptr;
}

int16_t* findStripPatternRect(const TrailParticle* p, const rEffectAnim* anim, float t, int16_t rect[4]) {
    return findPatternRect(anim, p->mTrack, p->mFrame[p->older()], p->mFrame[p->newest()], t, rect) ? rect : nullptr;
}

// Level 1 keeps even indices, level 2 keeps 0, 1, 4, 5 and so on, and level 3 keeps multiples of
// four. p itself is returned if it passes, so a walk must step to mpNext before calling again. The
// result is null at the end of the list.
ParticleHeader* findNextDrawnParticle(ParticleHeader* p, uint32_t level) {
    if (level == 0) return p;
    while (p && (p->mIndex & level & 3)) p = p->mpNext;
    return p;
}


uint32_t cParticleGenerator::getLodLevel(const cDraw* d) const {
    // Bits 8-11 choose the detail type. Types from 6 up, or a missing effect system, draw or view
    // matrix, give level 0, the level at which findNextDrawnParticle skips nothing.
    const uint32_t type = (mDrawConfig >> 8) & 0xF;
    const sEffect* e = IEffect();
    if (type >= 6 || !e || !d) return 0;
    const float* v = d->getViewMatrix();
    if (!v) return 0;
    const vector3 o = mpJoint ? mpJoint->position() : vector3{};
    const float x = v[12] - o.x, y = v[13] - o.y, z = v[14] - o.z;
    return e->getLodLevel(type, std::sqrt(x * x + y * y + z * z));
}
