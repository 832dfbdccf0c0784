// The line particles: textured ribbons (draw types 1/24), ribbons textured
// by distance (12/34), textured and colour-only lines (3/26, 4/27), and the
// same over the rows of ropes and arcs (14-16/36-38). Each particle's
// points are built in the draw thread's work area as 64-byte records, then
// packed into one command of 32-byte vertices: kind 2 with two vertices a
// point for ribbons, kind 1 with one a point for lines.
#include "engine/effect/EffectMath.h"
#include "engine/effect/draw/ParticleDrawFrame.h"
#include "engine/effect/particle/ParticleDrawHelpers.h"
#include "engine/effect/particle/ParticleLineObjects.h"
#include "engine/effect/particle/ParticleVertices.h"
#include "engine/effect/particle/cParticleGenerator.h"
#include "engine/effect/resource/rEffectAnim.h"
#include "engine/effect/system/sEffect.h"
#include "engine/effect/unit/rEffectList.h"
#include "engine/render/cPrim.h"

#include <cmath>
#include <cstring>
#include <type_traits>

namespace {

// Only the low 16 bits of x are stored, so a negative value cast to uint32_t keeps its two's
// complement form. memcpy lets the target sit at any byte offset.
void ldPut16(uint8_t* v, uint32_t at, uint32_t x) {
    const uint16_t w = uint16_t(x);
    std::memcpy(v + at, &w, 2);
}

// Maps -1..1 to 0..255: -1 gives 0, 0 gives 127 (127.5 cut) and 1 gives 255. The caller must
// normalise first, since a larger component would leave the byte's range.
uint8_t ldDirByte(float c) { return uint8_t(effectTruncate(127.5f * (c + 1.0f))); }

// The ribbon's direction at point i of n.
void ldRibbonDirection(const ParticleVertex* v, uint32_t i, uint32_t n, uint8_t out[3]) {
    // The direction runs from the previous point to the next, and at an end from or to the point
    // itself. With n = 5, point 0 uses 0 and 1, point 2 uses 1 and 3, and point 4 uses 3 and 4.
    const uint32_t a = i == 0 ? 0 : i - 1, b = i + 1 == n ? n - 1 : i + 1;
    float d[3] = {v[b].mPos[0] - v[a].mPos[0], v[b].mPos[1] - v[a].mPos[1], v[b].mPos[2] - v[a].mPos[2]};
    const float l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // Neighbours that coincide have no direction. Their near-zero difference is left undivided and
    // packs to about 127 in each byte.
    if (l >= 1.1920929e-7f)
        for (float& c : d) c /= l;
    for (int k = 0; k < 3; ++k) out[k] = ldDirByte(d[k]);
}

// Pattern flags (bits 8, 9, 12) from the particle's draw state bits 26-28.
uint32_t ldUvFlagsOf(uint32_t drawState) {
    // For example, 0x14000000 has bits 26 and 28 set and gives 0x1100.
    return ((drawState >> 26) & 1) << 8 | ((drawState >> 27) & 1) << 9 | ((drawState >> 28) & 1) << 12;
}

// The form decides which routine completes the records and how they are packed. The two ribbon
// forms write 64 bytes a point, the two line forms 32.
enum class LineForm { TexturedRibbon, DistanceRibbon, TexturedLine, ColorLine };

} // namespace

// Fills cell with the left, top, width and height of the particle's pattern in texels, and returns
// the same array. The move type must be tested before the particle is cast, because it tells which
// derived layout the particle has.
int16_t* cParticleGenerator::getLinePatternRect(const PlainSubtypedParticle* p, int16_t cell[4]) const {
    const uint32_t t = getMoveType();
    const auto* set = static_cast<const rEffectList::cResourceSet*>(mpResourceSet);
    const rTexture* first = set ? set->mpTexture[0] : nullptr;
    // Move types 1 and 12 take an animation only when named: without one the
    // cell is the whole first texture.
    if (t == 4 || t == 14) {
        // These move types pass no animation and a zeroed counter, so no pattern fields are read
        // from the particle.
        static const cFrameCounter still = {};
        getPatternRectOrWhole(nullptr, first, still, 0.0f, 0.0f, 0.0f, cell);
        return cell;
    }
    const auto* s = static_cast<const PatternSubtypedParticle*>(p);
    // Without FLAG_PATTERN the animation stays null, even when the generator has one.
    const rEffectAnim* anim = (p->mFlags & ParticleHeader::FLAG_PATTERN) ? getPatternAnim() : nullptr;
    // Both stored frames go in with the interpolation rate, so the pattern follows the same point
    // between two steps as the widths do.
    getPatternRectOrWhole(anim, first, s->mTrack, s->mFrame[p->older()], s->mFrame[p->newest()], mInterpRate, cell);
    return cell;
}

namespace {

// One body for the 64-byte vertices of the draws and the 32-byte ribbon
// points of the GPU strips (alpha biased there): the colours at w with the
// gradient, the alpha, and for move types 1 and 12 the widths at t with the
// taper, both bounds scaled from the particle's n points to the k built.
template <class V>
void ldLineColours(const cParticleGenerator& g, const PlainSubtypedParticle* p, V* v, uint32_t k) {
    if (k == 0) return;
    uint32_t c0, c1;
    lerpColorPairA(p, reinterpret_cast<uint8_t*>(&c0), g.mInterpWeight);
    lerpColorPairB(p, reinterpret_cast<uint8_t*>(&c1), g.mInterpWeight);
    // The subtype word holds the gradient mode in bits 24-27 and its bound in bits 16-23:
    // 0x03400000 means mode 3 and bound 64.
    const uint32_t mode = (p->mSubtype >> 24) & 0xF;
    const uint32_t bound = scaleLineBound((p->mSubtype >> 16) & 0xFF, k, p->pointCount());
    const uint16_t alpha = uint16_t(lerpParticleAlpha(p, g.mInterpWeight));
    // The choice is made at compile time, because each writer accepts only its own vertex type.
    if constexpr (std::is_same_v<V, RibbonPoint>) writeRibbonColours(v, k, c0, c1, mode, bound, alpha);
    else writeLineColours(v, k, c0, c1, mode, bound, alpha);
}

template <class V>
void ldLineWidths(const cParticleGenerator& g, const PlainSubtypedParticle* p, V* v, uint32_t k) {
    const uint32_t t = g.getMoveType();
    if (t != 1 && t != 12) {
        // Other move types are not read as ExtentSubtypedParticle. The zeros also replace widths
        // that an earlier particle may have left in the reused records.
        for (uint32_t i = 0; i < k; ++i) v[i].mWidth = 0.0f;
        return;
    }
    const auto* s = static_cast<const ExtentSubtypedParticle*>(p);
    const float r = g.mInterpRate;
    // Both widths are interpolated from the older copy to the newest: extents 2 and 4 at a rate of
    // 0.25 give 2.5.
    const float a = s->mExtent[p->older()] + (s->mExtent[p->newest()] - s->mExtent[p->older()]) * r;
    const float b = s->mExtent2[p->older()] + (s->mExtent2[p->newest()] - s->mExtent2[p->older()]) * r;
    // The taper mode is in bits 8-11 and its bound in the low byte, so 0x0220 means mode 2 and
    // bound 32.
    const uint32_t mode = (s->mExtentFlags >> 8) & 0xF, bound = scaleLineBound(s->mExtentFlags & 0xFF, k, p->pointCount());
    if constexpr (std::is_same_v<V, RibbonPoint>) writeRibbonWidths(v, k, a, b, mode, bound);
    else writeLineWidths(v, k, a, b, mode, bound);
}

} // namespace

// Expects k points whose positions are already built, and adds colour and alpha alone. That is
// enough for colour-only lines, which use neither a width nor a texture.
void cParticleGenerator::writeLineVerticesB2(const PlainSubtypedParticle* p, ParticleVertex* v, uint32_t k) const {
    ldLineColours(*this, p, v, k);
}

// Adds colours, alpha and widths but no texture coordinates. The caller gets the pattern cell
// instead and derives the coordinates of both ribbon sides from it.
void cParticleGenerator::writeLineVerticesA2(const PlainSubtypedParticle* p, ParticleVertex* v, uint32_t k,
                                             int16_t cell[4]) const {
    ldLineColours(*this, p, v, k);
    getLinePatternRect(p, cell);
    ldLineWidths(*this, p, v, k);
}

// The same steps as writeLineVerticesA2 for RibbonPoint records, and here too the caller must turn
// the cell into coordinates.
void cParticleGenerator::writeLineVerticesD2(const PlainSubtypedParticle* p, RibbonPoint* v, uint32_t k,
                                             int16_t cell[4]) const {
    ldLineColours(*this, p, v, k);
    getLinePatternRect(p, cell);
    ldLineWidths(*this, p, v, k);
}

void cParticleGenerator::fillLineUvs(const PlainSubtypedParticle* p, ParticleVertex* v, uint32_t k) const {
    int16_t cell[4];
    getLinePatternRect(p, cell);
    const auto* set = static_cast<const rEffectList::cResourceSet*>(mpResourceSet);
    // Without a resource set the inverse sizes are 0, so no texture size is needed to go on.
    const float iw = set ? set->getInvWidth() : 0.0f, ih = set ? set->getInvHeight() : 0.0f;
    fillLineUvRange(v, k, cell, iw, ih, ldUvFlagsOf(p->mPattern));
}

// Writes no widths, because drawLineParticles does not read them when it packs a line.
void cParticleGenerator::writeLineVerticesC2(const PlainSubtypedParticle* p, ParticleVertex* v, uint32_t k) const {
    writeLineVerticesB2(p, v, k);
    fillLineUvs(p, v, k);
}

void cParticleGenerator::writeLineVerticesD3(const PlainSubtypedParticle* p, ParticleVertex* v, uint32_t k) const {
    int16_t cell[4];
    // Only the colours and widths are wanted from this call. The cell is dropped, because the
    // coordinates of this form come from the distance along the ribbon.
    writeLineVerticesA2(p, v, k, cell);
    const auto* s = static_cast<const ExtentSubtypedParticle*>(p);
    // This is the first of the two widths that ldLineWidths interpolates, computed again because
    // it sets the texture's repeat along the ribbon.
    const float a = s->mExtent[p->older()] + (s->mExtent[p->newest()] - s->mExtent[p->older()]) * mInterpRate;
    if (a == 0.0f) {
        // A width of 0 gives no repeat rate: the along coordinate stays 0.
        for (uint32_t i = 0; i < k; ++i) v[i].mU = 0.0f, v[i].mV = 1.0f;
        return;
    }
    writeLengthUvs(v, k, mAspect, a);
}

// These entry points differ only in the draw type they pass. The faded type is 23 higher for 1, 3
// and 4, and 22 higher for 12, 14, 15 and 16; drawLineParticles undoes that to find the base type.
void cParticleGenerator::drawTexturedRibbons(cDraw* d, void* w) { drawLineParticles(d, w, 1); }
void cParticleGenerator::drawTexturedRibbonsFaded(cDraw* d, void* w) { drawLineParticles(d, w, 24); }
void cParticleGenerator::drawRibbons(cDraw* d, void* w) { drawLineParticles(d, w, 12); }
void cParticleGenerator::drawRibbonsFaded(cDraw* d, void* w) { drawLineParticles(d, w, 34); }
void cParticleGenerator::drawTexturedLines(cDraw* d, void* w) { drawLineParticles(d, w, 3); }
void cParticleGenerator::drawTexturedLinesFaded(cDraw* d, void* w) { drawLineParticles(d, w, 26); }
void cParticleGenerator::drawColorLines(cDraw* d, void* w) { drawLineParticles(d, w, 4); }
void cParticleGenerator::drawColorLinesFaded(cDraw* d, void* w) { drawLineParticles(d, w, 27); }
void cParticleGenerator::drawStripRibbons(cDraw* d, void* w) { drawLineParticles(d, w, 14); }
void cParticleGenerator::drawStripRibbonsFaded(cDraw* d, void* w) { drawLineParticles(d, w, 36); }
void cParticleGenerator::drawStripTexturedLines(cDraw* d, void* w) { drawLineParticles(d, w, 15); }
void cParticleGenerator::drawStripTexturedLinesFaded(cDraw* d, void* w) { drawLineParticles(d, w, 37); }
void cParticleGenerator::drawStripColorLines(cDraw* d, void* w) { drawLineParticles(d, w, 16); }
void cParticleGenerator::drawStripColorLinesFaded(cDraw* d, void* w) { drawLineParticles(d, w, 38); }

// Each particle's points are built at the start of the work area, completed in place and then
// packed into vertices taken from the frame. The next particle overwrites the records, so nothing
// may keep a pointer into them. Particles are rejected before any vertices are taken and so use up
// no output space.
void cParticleGenerator::drawLineParticles(cDraw* d, void* work, uint32_t drawType) {
    if (!work) return;
    // The test for 34 must come first: 36 has to become 14, while subtracting 23 would give 13.
    // Type 24 becomes 1, and 12 stays as it is.
    const uint32_t base = drawType >= 34 ? drawType - 22 : drawType >= 23 ? drawType - 23 : drawType;
    const bool second = base != drawType;
    const bool strip = base >= 14 && base <= 16;
    LineForm form;
    switch (base) {
    case 1: case 14: form = LineForm::TexturedRibbon; break;
    case 12: form = LineForm::DistanceRibbon; break;
    case 3: case 15: form = LineForm::TexturedLine; break;
    default: form = LineForm::ColorLine; break;
    }
    const bool ribbon = form == LineForm::TexturedRibbon || form == LineForm::DistanceRibbon;
    ParticleDrawFrame f;
    if (!beginDrawFrame(d, second, f)) return;
    uint32_t S;
    switch (base) {
    // S is the number of points added between two neighbours, 0 to 15, where 0 means no
    // subdivision. Ribbons, textured lines and colour-only lines each keep it in a different
    // place.
    case 1: case 12: case 14: S = (particle32(372) >> 12) & 0xF; break;
    case 3: case 15: S = particle32(372) & 0xF; break;
    default: S = particle32(84) & 0xF; break;
    }
    // The distance ribbon is left out because it uses the ribbon point builders whether or not the
    // bit is set.
    const bool trail = (mDrawFlags & 0x20000) != 0 && form != LineForm::DistanceRibbon;
    const uint32_t vertexWord = particle32(12) & 0xFFFF;
    const sEffect* fx = IEffect();
    // Without the effect system the room is 0, so the size test below turns every particle away.
    const uint64_t room = fx ? fx->getWorkBlockSize() : 0;
    auto* rec = static_cast<ParticleVertex*>(work);
    ParticleHeader* p = mpActiveHead;
    if (f.mMask) p = findNextDrawnParticle(p, f.mMask);
    for (ParticleHeader* next; p && !f.mFull; p = next) {
        // The next particle is found before the body runs, because the many continue statements
        // below go straight to p = next.
        next = p->mpNext ? findNextDrawnParticle(p->mpNext, f.mMask) : nullptr;
        const auto* s = static_cast<const PlainSubtypedParticle*>(p);
        const uint32_t cur = p->newest(), prev = p->older();
        const vector4& a = p->mPos[prev];
        const vector4& b = p->mPos[cur];
        const vector3 pos = {a.x + (b.x - a.x) * f.mT, a.y + (b.y - a.y) * f.mT, a.z + (b.z - a.z) * f.mT, 0.0f};
        int32_t fade = 256;
        // The fade is a fraction of 256: 256 leaves the alpha unchanged, and 0 drops the particle
        // before its points are built.
        if (f.mSecond && (fade = particleViewFade(f, p, pos)) == 0) continue;
        const PatternRecord* row = strip ? getPatternRecord(p) : nullptr;
        // A rope or arc takes its count from the pattern record, not from the particle. A missing
        // record or one without data counts as 0 and is skipped below.
        const uint32_t count = strip ? (row && row->mpData ? row->mCount : 0) : s->pointCount();
        // A line needs two points; its records and control points must fit the work area.
        if (count < 2) continue;
        // Counts 64 bytes for every built point and 16 for every control point. With count = 4 and
        // S = 3 that is 4 + 3 * 3 = 13 records, or 832 bytes, plus 64, so 896. The sum is done in
        // 64 bits so that it can't wrap before the comparison.
        const uint64_t need = 64ull * (count + uint64_t(S) * (count - 1)) + 16ull * count;
        if (need > room) continue;
        uint32_t n;
        // Each builder returns how many records it wrote, and n replaces count from here on.
        // Without S the points are copied or interpolated one for one; with S the spline, curve or
        // line builder adds the points between.
        if (strip) n = S ? subdivideLineSpline(rec, row->mpData, count, S) : copyStripLinePoints(s, rec);
        else if (form == LineForm::DistanceRibbon) n = S ? buildRibbonBezierPoints(s, rec, S) : lerpRibbonPoints(s, rec);
        else if (S == 0) n = trail ? lerpRibbonPoints(s, rec) : lerpLinePoints(s, rec);
        else n = trail ? buildRibbonBezierPoints(s, rec, S) : buildLinePoints(s, rec, S);
        // A builder may return fewer points than were asked for. The direction and the division by
        // n - 1 below both need at least two.
        if (n < 2) continue;
        // Only the textured ribbon fills the cell; the other forms set their coordinates in the
        // records or have none.
        int16_t cell[4] = {};
        switch (form) {
        case LineForm::TexturedRibbon: writeLineVerticesA2(s, rec, n, cell); break;
        case LineForm::DistanceRibbon: writeLineVerticesD3(s, rec, n); break;
        case LineForm::TexturedLine: writeLineVerticesC2(s, rec, n); break;
        case LineForm::ColorLine: writeLineVerticesB2(s, rec, n); break;
        }
        // The fade must follow the colour writers, which would overwrite it. It scales the alpha
        // byte alone: alpha 200 with fade 128 becomes 100.
        if (f.mSecond)
            for (uint32_t i = 0; i < n; ++i)
                rec[i].mColor = (rec[i].mColor & 0x00FFFFFFu) | (((rec[i].mColor >> 24) * uint32_t(fade)) >> 8 & 0xFF) << 24;
        int32_t key = f.mKey;
        // 0x7FFF is not a key but a request to sort by depth, and the first point then stands for
        // the whole line. A negative key drops the particle.
        if (key == 0x7FFF) key = f.mpRecorder->getDepthSortKey(rec[0].mPos);
        if (key < 0) continue;
        // The limit keeps a computed key below the special value 0x7FFF.
        if (key > 32766) key = 32766;
        // A ribbon needs two 32-byte vertices a point, so 13 points take 832 bytes, and a line of
        // 13 points takes 416.
        auto* out = static_cast<uint8_t*>(takeParticleVertices(f, (ribbon ? 64u : 32u) * n));
        if (!out) continue;
        const uint8_t tag = uint8_t(p->mFlags >> 16);
        const uint32_t state = p->mPattern;
        if (!ribbon) {
            for (uint32_t i = 0; i < n; ++i) {
                uint8_t* v = out + 32 * i;
                std::memcpy(v, rec[i].mPos, 12);
                std::memcpy(v + 12, &rec[i].mColor, 4);
                if (form == LineForm::TexturedLine) {
                    // Line coordinates are stored in steps of 1/4096, so 0.5 becomes 2048.
                    ldPut16(v, 16, uint32_t(effectTruncate(rec[i].mU * 4096.0f)));
                    ldPut16(v, 18, uint32_t(effectTruncate(rec[i].mV * 4096.0f)));
                }
                ldPut16(v, 20, vertexWord);
                // Alpha is biased to fit a signed 16-bit field: 0 is stored as -32768 and 65535 as
                // 32767.
                ldPut16(v, 22, uint32_t(rec[i].mAlpha) - 32768u);
                v[31] = tag;
            }
            recordParticlePrim(f, p, 1, 0, out, n, n + 2, key, form == LineForm::TexturedLine);
            continue;
        }
        // Texture coordinates of the two sides, per point.
        float ua = 0, va = 0, ub = 0, vb = 0, dua = 0, dva = 0, dub = 0, dvb = 0;
        if (form == LineForm::TexturedRibbon) {
            float left = cell[0], right = float(cell[0] + cell[2]), top = cell[1], bottom = float(cell[1] + cell[3]);
            // A mirrored cell runs backwards over the same texels. With left 64 and width 32, the
            // edges 64 and 96 become 95 and 63. Bit 27 does the same for top and bottom.
            if (state & (1u << 26)) left = float(cell[0] + cell[2] - 1), right = float(cell[0] - 1);
            if (state & (1u << 27)) top = float(cell[1] + cell[3] - 1), bottom = float(cell[1] - 1);
            const float dn = 1.0f / float(n - 1);
            // With bit 28 clear, each side keeps its own u and v runs along the ribbon. Top 0,
            // bottom 16 and n = 5 give steps of 4: 0, 4, 8, 12, 16.
            if (!(state & (1u << 28))) {
                ua = left, va = top, ub = right, vb = top;
                dva = dvb = (bottom - top) * dn;
            } else {
                // With bit 28 set, each side keeps its own v and u runs from right to left. For
                // edges 64 and 96 the first side goes from 95 to 64 and the second from 96 to 65.
                ua = right - 1.0f, va = top, ub = right, vb = bottom;
                dua = (left - (right - 1.0f)) * dn;
                dub = (left + 1.0f - right) * dn;
            }
        }
        for (uint32_t i = 0; i < n; ++i) {
            uint8_t* v = out + 64 * i;
            uint8_t dir[3];
            ldRibbonDirection(rec, i, n, dir);
            for (uint32_t side = 0; side < 2; ++side) {
                uint8_t* x = v + 32 * side;
                std::memcpy(x, rec[i].mPos, 12);
                std::memcpy(x + 12, &rec[i].mColor, 4);
                ldPut16(x, 20, vertexWord);
                ldPut16(x, 22, uint32_t(rec[i].mAlpha) - 32768u);
                // Both vertices of a point have the same position. Only the sign of the width, in
                // steps of 1/16, tells the sides apart: 2.5 becomes -40 and 40.
                ldPut16(x, 24, uint32_t(effectTruncate(rec[i].mWidth * (side ? 16.0f : -16.0f))));
                x[28] = dir[0], x[29] = dir[1], x[30] = dir[2];
                x[31] = tag;
            }
            if (form == LineForm::TexturedRibbon) {
                ldPut16(v, 16, uint32_t(effectTruncate(ua)));
                ldPut16(v, 18, uint32_t(effectTruncate(va)));
                ldPut16(v + 32, 16, uint32_t(effectTruncate(ub)));
                ldPut16(v + 32, 18, uint32_t(effectTruncate(vb)));
                // The steps are added after the write, so point 0 gets the starting edge and the
                // last point the far one.
                ua += dua, va += dva, ub += dub, vb += dvb;
            } else {
                // Along by distance and across 1 / 0, each as 256 x value - 32767.
                const float along = rec[(state & (1u << 27)) ? n - 1 - i : i].mU;
                // A distance of 1.5 becomes 384 - 32767 = -32383. Bit 27 has already reversed the
                // distances by reading them from the other end of the ribbon.
                const uint32_t u = uint32_t(effectTruncate(256.0f * along) - 32767);
                uint32_t across[2] = {uint32_t(effectTruncate(256.0f * rec[i].mV) - 32767), uint32_t(-32767)};
                // Exchanging the two across values mirrors the texture from side to side.
                if (state & (1u << 26)) std::swap(across[0], across[1]);
                // Bit 28 turns the texture by putting the across value in u and the distance in v.
                // It also exchanges the sides, so with bit 26 clear the first vertex gets the 0
                // side.
                if (state & (1u << 28)) {
                    ldPut16(v, 16, across[1]), ldPut16(v, 18, u);
                    ldPut16(v + 32, 16, across[0]), ldPut16(v + 32, 18, u);
                } else {
                    ldPut16(v, 16, u), ldPut16(v, 18, across[0]);
                    ldPut16(v + 32, 16, u), ldPut16(v + 32, 18, across[1]);
                }
            }
        }
        recordParticlePrim(f, p, 2, form == LineForm::TexturedRibbon ? 1 : -1, out, 2 * n, 2 * n + 2, key);
    }
}
