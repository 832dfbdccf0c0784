// The three roads finished particle geometry leaves by: line pairs and
// ribbon strips into the GPU particle context's per-view streams, and
// subdivided quads packed into the primitive recorder.
#include "engine/effect/EffectMath.h"
#include "engine/effect/draw/ParticleDrawFrame.h"
#include "engine/effect/particle/ParticleVertices.h"
#include "engine/effect/system/sGpuParticle.h"
#include "engine/render/cPrim.h"

#include <cmath>
#include <cstring>

namespace {

// Maps -1 to 0, 0 to 128 and 1 to 255 (255.5 truncated). There is no clamp, so c has to lie within
// -1 to 1.
uint8_t packUnitByte(float c) { return uint8_t(effectTruncate(c * 127.5f + 128.0f)); }

// Only position and texture coordinates are blended. Colour, alpha, normal and the rest of out
// keep what the caller put there.
void lerpStripVertex(ParticleVertex& out, const ParticleVertex& a, const ParticleVertex& b, float f) {
    for (int i = 0; i < 3; ++i) out.mPos[i] = a.mPos[i] + f * (b.mPos[i] - a.mPos[i]);
    out.mU = a.mU + f * (b.mU - a.mU);
    out.mV = a.mV + f * (b.mV - a.mV);
}

void copyStripCorner(ParticleVertex& out, const ParticleVertex& c) {
    std::memcpy(out.mPos, c.mPos, sizeof out.mPos);
    out.mU = c.mU;
    out.mV = c.mV;
}

} // namespace

// Without normals the mNormal, mFlag and mTangent bytes of out are left unwritten. Alpha is
// shifted by half the 16-bit range and wraps: 0 becomes 0x8000 and 0x8000 becomes 0.
void packPrimVertex(const ParticleVertex& in, PackedPrimVertex& out, uint16_t param16, uint8_t param8, bool normals) {
    std::memcpy(out.mPos, in.mPos, sizeof out.mPos);
    out.mColor = in.mColor;
    out.mU = packTexCoord(in.mU);
    out.mV = packTexCoord(in.mV);
    out.mParam16 = param16;
    out.mAlpha = uint16_t(in.mAlpha + 0x8000u);
    if (normals) {
        for (int i = 0; i < 3; ++i) out.mNormal[i] = packUnitByte(in.mNormal[i]);
        out.mFlag = uint8_t(in.mFlip + 128u);
        for (int i = 0; i < 3; ++i) out.mTangent[i] = packUnitByte(in.mTangent[i]);
    }
    out.mParam8 = param8;
}

// The rect is x, y, width, height; each result holds the left corner's u, v and then the right's.
// {10, 20, 30, 40} gives top {10, 20, 40, 20} and bottom {10, 60, 40, 60}.
void unpackUvRect(float top[4], float bottom[4], const uint16_t rect[4]) {
    const float x = rect[0], y = rect[1], r = float(uint32_t(rect[0]) + rect[2]),
                b = float(uint32_t(rect[1]) + rect[3]);
    top[0] = x, top[1] = y, top[2] = r, top[3] = y;
    bottom[0] = x, bottom[1] = b, bottom[2] = r, bottom[3] = b;
}

// Returns 0 when the pair was stored and 1 when it was not. Both vertices must be 32 bytes, and
// mCount and the capacity count pairs, not vertices.
uint32_t appendLineVertexPair(void* context, cDraw* d, const void* first, const void* second) {
    auto* c = static_cast<sGpuParticle::Context*>(context);
    sGpuParticle::Section* s = c ? c->section(d) : nullptr;
    // A view without its prepared list has no room either.
    if (!s || !s->mpVertexCursor || s->mCount >= c->getCapacity()) return 1;
    std::memcpy(s->mpVertexCursor, first, 32);
    std::memcpy(s->mpVertexCursor + 32, second, 32);
    s->mpVertexCursor += 64;
    ++s->mCount;
    return 0;
}

// Turns n points into a strip of 2 n vertices. All room checks come before the first write, so a
// refused ribbon leaves streams and counts as they were.
uint32_t reserveParticleVertexSpace(void* context, cDraw* d, const RibbonPoint* points, uint32_t n,
                                    const uint16_t rect[4]) {
    // One point is no strip (and the texel step would divide by zero).
    if (n < 2) return RIBBON_OK;
    auto* c = static_cast<sGpuParticle::Context*>(context);
    sGpuParticle::StripSection* st = c ? c->strip(d) : nullptr;
    sGpuParticle::Section* chunk = st ? st->mpSection : nullptr;
    if (!chunk || !chunk->mpVertexCursor || !chunk->mpIndexCursor) return RIBBON_VERTICES_FULL;
    if (uint64_t(st->mVertexCount) + 2ull * n > st->mVertexCapacity) return RIBBON_VERTICES_FULL;
    // The check keeps room for the join even on the chunk's first strip.
    if (uint64_t(st->mIndexCount) + 2ull * n + 2 > st->mIndexCapacity) return RIBBON_INDICES_FULL;
    float top[4], bottom[4];
    unpackUvRect(top, bottom, rect);
    float step[4];
    // n points have n - 1 gaps, so the last point lands on the bottom edge.
    for (int i = 0; i < 4; ++i) step[i] = (bottom[i] - top[i]) / float(n - 1);
    auto* v = reinterpret_cast<RibbonVertex*>(chunk->mpVertexCursor);
    uint8_t* idx = chunk->mpIndexCursor;
    // The next vertex number is the view's vertex count: both start at 0 and
    // grow by 2 n a ribbon, and a draw clears the count.
    uint16_t next = uint16_t(st->mVertexCount);
    uint32_t indices = 0;
    auto putIndex = [&](uint16_t i) {
        std::memcpy(idx, &i, 2);
        idx += 2;
        ++indices;
    };
    // With 3-point ribbons the first writes 0 to 5 and 5 again, the second 6, then 6 to 11 and 11.
    // The run 5, 5, 6, 6 makes only empty triangles, and each ribbon's first real vertex falls on
    // an even place (0, 8, 16), which keeps the winding.
    if (chunk->mCount) putIndex(next);   // a degenerate join to the last strip
    for (uint32_t i = 0; i < n; ++i) {
        const RibbonPoint& p = points[i];
        // The direction runs from the previous point to the next; the two end points use
        // themselves in place of the missing neighbour.
        const RibbonPoint& a = points[i == 0 ? 0 : i - 1];
        const RibbonPoint& b = points[i == n - 1 ? n - 1 : i + 1];
        float dir[3] = {b.mPos[0] - a.mPos[0], b.mPos[1] - a.mPos[1], b.mPos[2] - a.mPos[2]};
        const float len = std::sqrt(dir[0] * dir[0] + dir[1] * dir[1] + dir[2] * dir[2]);
        // Points that nearly coincide keep their tiny difference, which packs to about the middle
        // of the byte range.
        if (len >= kEffectEpsilon)
            for (float& e : dir) e /= len;
        for (uint32_t side = 0; side < 2; ++side) {
            RibbonVertex out;
            std::memcpy(out.mPos, p.mPos, sizeof out.mPos);
            out.mColor = p.mColor;
            out.mAlpha = p.mAlpha;
            // Stored with an offset of 32768, so a width of 100 becomes 32868 in the unsigned
            // field.
            out.mWidth = uint16_t(effectTruncate(p.mWidth - 32768.0f));
            out.mU = uint16_t(effectTruncate(top[side ? 2 : 0]));
            out.mV = uint16_t(effectTruncate(top[side ? 3 : 1]));
            for (int k = 0; k < 3; ++k) out.mDir[k] = uint8_t(effectTruncate((dir[k] + 1.0f) * 127.5f));
            out.mByte27 = p.mByte27;
            out.mSide = side ? 16.0f : -16.0f;
            std::memcpy(v++, &out, sizeof out);
            putIndex(next++);
        }
        for (int k = 0; k < 4; ++k) top[k] += step[k];
    }
    // Repeats the last vertex, the first half of the join to a following ribbon.
    putIndex(uint16_t(next - 1));
    // The vertex count includes both sides of each point; the next ribbon takes its first vertex
    // number from it.
    st->mVertexCount += 2 * n;
    st->mIndexCount += indices;
    chunk->mpVertexCursor = reinterpret_cast<uint8_t*>(v);
    chunk->mpIndexCursor = idx;
    ++chunk->mCount;
    return RIBBON_OK;
}

// v holds the four corners and, from v + 4, room for 2 s + 4 strip vertices: 14 in all for s = 3.
// Those strip slots must already carry colour, alpha and any normals, because only position and
// texture coordinates are filled in here.
QuadStrip submitQuadStrip(cPrim* r, ParticleVertex* v, const uint32_t key[2], uint16_t param16, int32_t depthKey,
                          uint8_t param8, bool normals, uint32_t s) {
    if (s > 3) return QuadStrip::Skipped;
    ParticleVertex* strip = v + 4;
    const uint32_t rows = s + 1, count = 2 * s + 4;
    copyStripCorner(strip[0], v[0]);
    copyStripCorner(strip[1], v[1]);
    copyStripCorner(strip[2 * rows], v[2]);
    copyStripCorner(strip[2 * rows + 1], v[3]);
    // Cuts run between edge 0-1 and edge 2-3. With s = 1 there are 2 rows, and the middle pair
    // sits at f = 0.5 in slots 2 and 3.
    for (uint32_t k = 1; k <= s; ++k) {
        const float f = float(k) / float(rows);
        lerpStripVertex(strip[2 * k], v[0], v[2], f);
        lerpStripVertex(strip[2 * k + 1], v[1], v[3], f);
    }
    int32_t depth = depthKey;
    // 32767 asks for the depth of the first corner. Other keys are used as given, negative ones
    // drop the quad, and larger ones are held to 32766.
    if (depth == 32767) depth = r->getDepthSortKey(strip[0].mPos);
    if (depth < 0) return QuadStrip::Skipped;
    if (depth > 32766) depth = 32766;
    // Tested before the allocation, so a full recorder costs no vertex memory.
    if (!hasParticleTagRoom(r)) return QuadStrip::Full;
    auto* out = static_cast<PackedPrimVertex*>(r->mpBuffer->alloc(32 * count));
    if (!out) return QuadStrip::Skipped;
    for (uint32_t i = 0; i < count; ++i) packPrimVertex(strip[i], out[i], param16, param8, normals);
    switch (recordParticleCommand(r, r->getDrawContext(), key[0], key[1], 3, out, count, count + 2, depth)) {
    case PrimRecord::Recorded: return QuadStrip::Recorded;
    case PrimRecord::Full: return QuadStrip::Full;
    default: return QuadStrip::Skipped;
    }
}
