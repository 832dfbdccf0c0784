// Draw types 17 and 39: a strand particle's strands laid on their roots in
// world space and drawn as a sheet, one four-vertex primitive between every
// two neighbouring strands for every segment.
#include "engine/effect/EffectMath.h"
#include "engine/effect/draw/ParticleDrawFrame.h"
#include "engine/effect/particle/ParticleChain.h"
#include "engine/effect/particle/ParticleDrawHelpers.h"
#include "engine/effect/particle/ParticleLineObjects.h"
#include "engine/effect/particle/ParticleRecords.h"
#include "engine/effect/particle/cParticleGenerator.h"
#include "engine/effect/unit/rEffectList.h"
#include "engine/render/cPrim.h"

#include <cmath>
#include <cstring>

namespace {

// Writes only the low half of x. Callers rely on this cut when they pass biased or negative
// values.
void sheetPut16(uint8_t* v, uint32_t at, uint32_t x) {
    const uint16_t w = uint16_t(x);
    std::memcpy(v + at, &w, 2);
}

// Maps a unit component to a byte: -1 gives 0, 0 gives 128, and 1 gives 255.5, which is cut to
// 255. Input outside -1 to 1 would leave the byte range.
uint8_t sheetUnitByte(float c) { return uint8_t(int32_t(128.0f + 127.5f * c)); }

// A vector shorter than float epsilon is returned unscaled, which avoids dividing by zero. A zero
// edge therefore ends up as three bytes of 128 in the vertex.
vector4 sheetUnitOrSame(float x, float y, float z) {
    const float l = std::sqrt(x * x + y * y + z * z);
    if (l < 1.1920929e-7f) return {x, y, z, 0.0f};
    return {x / l, y / l, z / l, 0.0f};
}

// Coordinate k of m steps from a to b, the last exactly b.
float sheetStep(float a, float b, uint32_t k, uint32_t m) {
    // Testing k == m first makes the last step free of rounding and also keeps m = 0 from dividing
    // by zero. With m = 4 from 0 to 1 the steps are 0, 0.25, 0.5, 0.75 and 1.
    return k == m ? b : a + float(k) * (b - a) / float(m);
}

} // namespace

// Counts 16-byte vectors: a position and a normal for each grid point, then two face vectors for
// each cell. With S = 3 and n = 5 there are 8 cells, so 16 * (30 + 16) = 736 bytes.
// buildStrandSheetPrims splits the block in the same order, so the two must change together.
uint32_t cParticleGenerator::strandGridBytes(uint32_t S, uint32_t n) {
    const uint32_t cells = S > 1 && n > 1 ? (S - 1) * (n - 1) : 0;
    return 16u * (2 * S * n + 2 * cells);
}

// Fills grid strand by strand, with point j of strand a at a * n + j, the indexing
// buildStrandSheetPrims reads. Returns false and leaves the grid untouched when the particle has
// no strands or no points.
bool cParticleGenerator::writeStripVertices(const ParticleHeader* p, vector4* grid, const matrix44& m, float t) const {
    const auto* s = static_cast<const StrandParticle*>(p);
    const uint32_t S = s->mStrandCount, n = s->mPointCount;
    if (!S || !n) return false;
    const uint32_t cur = p->newest(), prev = p->older();
    // The chain lies in the particle's own memory, mChainOffset bytes past the end of its record.
    const auto* c = reinterpret_cast<const ParticleChain*>(reinterpret_cast<const uint8_t*>(p) + mRecordSize +
                                                           s->mChainOffset);
    const float width = s->mWidth[prev] + (s->mWidth[cur] - s->mWidth[prev]) * t;
    vector4 frame[4];
    getStrandFrame(frame, m, width, c->strandHeader().mBulge);
    const vector4 at = {m.m[3][0], m.m[3][1], m.m[3][2], 0.0f};
    for (uint32_t a = 0; a < S; ++a) {
        // The draw points are offsets from their strand's root. Only the offsets are blended
        // between the older and newer state here; the root already comes from the blended matrix
        // and width.
        const vector4 root = c->strandRoot(a, at, frame);
        const vector4* A = s->drawPoints(mRecordSize, a, prev);
        const vector4* B = s->drawPoints(mRecordSize, a, cur);
        for (uint32_t j = 0; j < n; ++j)
            grid[a * n + j] = {root.x + A[j].x + (B[j].x - A[j].x) * t, root.y + A[j].y + (B[j].y - A[j].y) * t,
                               root.z + A[j].z + (B[j].z - A[j].z) * t, 0.0f};
    }
    return true;
}

// Turns a filled grid into quads. The memory behind grid must have the size strandGridBytes gives,
// because normals and faces are written after the positions. Fewer than two strands or points make
// no quad, and a negative sort key drops the whole sheet.
void cParticleGenerator::buildStrandSheetPrims(ParticleDrawFrame& f, const ParticleHeader* p, vector4* grid,
                                               const int16_t* rect, const StrandSheetParams& q) {
    const auto* s = static_cast<const StrandParticle*>(p);
    const uint32_t S = s->mStrandCount, n = s->mPointCount;
    if (S < 2 || n < 2 || !grid || q.mSortKey < 0) return;
    vector4* normals = grid + S * n;
    vector4* faces = normals + S * n;
    computeGridNormals(grid, S, n, normals, faces);
    float ua = 0.0f, va = 0.0f, ub = 1.0f, vb = 1.0f;
    if (rect) {
        // rect holds left, top, width and height in texels. A left of 64 and a width of 32 with an
        // inverse width of 1/256 give u from 0.25 to 0.375.
        ua = float(rect[0]) * q.mInvWidth, va = float(rect[1]) * q.mInvHeight;
        ub = float(rect[0] + rect[2]) * q.mInvWidth, vb = float(rect[1] + rect[3]) * q.mInvHeight;
    }
    const uint32_t flags = s->mTrack.mFlags;
    // Swapping the two ends mirrors the texture on that axis. It has to come before the coordinate
    // tables below are built from them.
    if (flags & 0x100) std::swap(ua, ub);
    if (flags & 0x200) std::swap(va, vb);
    const bool along = (flags & 0x1000) != 0;
    const float sign = s->mUSign;
    const uint32_t alpha = lerpParticleAlpha(p, q.mFrameWeight);
    const bool lit = q.mLit != 0;
    // What every vertex of the sheet shares.
    uint8_t base[32] = {};
    std::memcpy(base + 12, &q.mColor, 4);
    sheetPut16(base, 20, uint32_t(q.mBlockWord));
    sheetPut16(base, 22, alpha - 32768u);
    base[27] = uint8_t(s->mFlipV + 128);
    base[31] = uint8_t(p->mFlags >> 16);
    auto tangentOf = [&](const vector4& from, const vector4& to) {
        const vector4 d = sheetUnitOrSame(to.x - from.x, to.y - from.y, to.z - from.z);
        return vector4{d.x * sign, d.y * sign, d.z * sign, 0.0f};
    };
    // Texture coordinates by strand and by point (counts are bytes).
    int16_t byStrand[256], byPoint[256];
    // Coordinates are stored as 4096ths, so 0.5 becomes 2048 and 1.0 becomes 4096. With along set,
    // v runs across the strands and u along their points; otherwise the roles are swapped.
    for (uint32_t a = 0; a < S; ++a)
        byStrand[a] = int16_t(int32_t((along ? sheetStep(va, vb, a, S - 1) : sheetStep(ua, ub, a, S - 1)) * 4096.0f));
    // With along set, u runs backwards, from ub at the root point to ua at the tip. The tangent
    // choice further down depends on this direction.
    for (uint32_t j = 0; j < n; ++j)
        byPoint[j] = int16_t(int32_t((along ? sheetStep(ub, ua, j, n - 1) : sheetStep(va, vb, j, n - 1)) * 4096.0f));
    // The prepared record of grid point (a, j): all but its tangent.
    auto prepare = [&](uint8_t (&v)[32], uint32_t a, uint32_t j) {
        // The shared bytes go in first, since the writes after it replace parts of the same
        // record.
        std::memcpy(v, base, 32);
        std::memcpy(v, &grid[a * n + j].x, 12);
        sheetPut16(v, 16, uint16_t(along ? byPoint[j] : byStrand[a]));
        sheetPut16(v, 18, uint16_t(along ? byStrand[a] : byPoint[j]));
        if (lit) {
            const vector4& N = normals[a * n + j];
            v[24] = sheetUnitByte(N.x), v[25] = sheetUnitByte(N.y), v[26] = sheetUnitByte(N.z);
        }
    };
    auto put = [&](uint8_t* out, const uint8_t (&v)[32], const vector4& tangent) {
        // A lit vertex takes its first 28 bytes from the prepared record. Its tangent depends on
        // the quad, so bytes 28 to 30 are added only here.
        if (lit) {
            std::memcpy(out, v, 28);
            out[28] = sheetUnitByte(tangent.x), out[29] = sheetUnitByte(tangent.y), out[30] = sheetUnitByte(tangent.z);
            out[31] = v[31];
        } else {
            // Unlit sheets leave the normal, parity and tangent bytes alone.
            std::memcpy(out, v, 24);
            out[31] = v[31];
        }
    };
    // Point j's records become point j - 1's of the next quad.
    uint8_t rec[2][2][32];
    // Each pass covers the band between strands a and a + 1. Three strands of five points make two
    // bands of four quads.
    for (uint32_t a = 0; a + 1 < S && !f.mFull; ++a) {
        prepare(rec[0][0], a, 0);
        prepare(rec[0][1], a + 1, 0);
        for (uint32_t j = 1; j < n && !f.mFull; ++j) {
            // The two slots swap roles with the parity of j. Both prepare calls must stay ahead of
            // the continues below, or the next quad would read stale records from its was slot.
            const uint32_t was = (j - 1) & 1, now = j & 1;
            prepare(rec[now][0], a, j);
            prepare(rec[now][1], a + 1, j);
            const vector4 &p0 = grid[a * n + j - 1], &p1 = grid[(a + 1) * n + j - 1];
            const vector4 &p2 = grid[a * n + j], &p3 = grid[(a + 1) * n + j];
            vector4 t[4];
            // The tangent follows u in the direction it was laid out before any mirroring: from
            // point j back to j - 1 with along set, otherwise from strand a to a + 1. The two
            // vertices on one such edge share it.
            if (along) {
                t[0] = t[2] = tangentOf(p2, p0);
                t[1] = t[3] = tangentOf(p3, p1);
            } else {
                t[0] = t[1] = tangentOf(p0, p1);
                t[2] = t[3] = tangentOf(p2, p3);
            }
            int32_t key = q.mSortKey;
            // With the depth marker set, each quad is sorted by its own first corner, so parts of
            // one sheet can sort apart.
            if (key == 0x7FFF) {
                const float c[3] = {p0.x, p0.y, p0.z};
                key = f.mpRecorder->getDepthSortKey(c);
            }
            if (key < 0) continue;
            if (key > 32766) key = 32766;
            auto* out = static_cast<uint8_t*>(takeParticleVertices(f, 128));
            if (!out) continue;
            // Vertex order is both strands at point j - 1, then both at point j.
            put(out, rec[was][0], t[0]);
            put(out + 32, rec[was][1], t[1]);
            put(out + 64, rec[now][0], t[2]);
            put(out + 96, rec[now][1], t[3]);
            recordParticlePrim(f, p, 3, 0, out, 4, 6, key);
        }
    }
}

void cParticleGenerator::drawStripGrids(cDraw* d, void* work) { drawStripGridParticles(d, work, false); }
void cParticleGenerator::drawStripGridsFaded(cDraw* d, void* work) { drawStripGridParticles(d, work, true); }

void cParticleGenerator::drawStripGridParticles(cDraw* d, void* work, bool second) {
    // work is scratch memory that every particle overwrites. That is possible because the finished
    // vertices are copied out into memory from takeParticleVertices.
    if (!work) return;
    ParticleDrawFrame f;
    if (!beginDrawFrame(d, second, f)) return;
    const auto* set = static_cast<const rEffectList::cResourceSet*>(mpResourceSet);
    const rEffectAnim* anim = getPatternAnim();
    // Everything in q is fixed for the whole call except mColor, which is set anew for each
    // particle.
    StrandSheetParams q = {};
    q.mInvWidth = set ? set->getInvWidth() : 0.0f;
    q.mInvHeight = set ? set->getInvHeight() : 0.0f;
    q.mSortKey = f.mKey;
    q.mBlockWord = int32_t(particle32(12));
    q.mFrameFraction = f.mT;
    q.mFrameWeight = f.mW;
    q.mLit = (mDrawFlags & 0x80) ? 1 : 0;
    auto* grid = static_cast<vector4*>(work);
    const float t = f.mT;
    ParticleHeader* p = mpActiveHead;
    if (f.mMask) p = findNextDrawnParticle(p, f.mMask);
    for (ParticleHeader* next; p && !f.mFull; p = next) {
        next = p->mpNext ? findNextDrawnParticle(p->mpNext, f.mMask) : nullptr;
        const auto* s = static_cast<const StrandParticle*>(p);
        const uint32_t cur = p->newest(), prev = p->older();
        const vector4 a = p->mPos[prev], b = p->mPos[cur];
        const vector4 at = {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, 0.0f};
        int32_t fade = 256;
        // The fade is tested at the blended position before the matrix and grid are built, so a
        // faded-out particle costs little.
        if (f.mSecond && (fade = particleViewFade(f, p, {at.x, at.y, at.z, 0.0f})) == 0) continue;
        auto lerp4 = [t](const vector4& x, const vector4& y) {
            return vector4{x.x + (y.x - x.x) * t, x.y + (y.y - x.y) * t, x.z + (y.z - x.z) * t, x.w + (y.w - x.w) * t};
        };
        matrix44 m;
        buildParticleMatrixByAngle(m, p->mFlags & 0xFFFF, lerp4(s->mAngles[prev], s->mAngles[cur]),
                                   lerp4(s->mDirection[prev], s->mDirection[cur]),
                                   p->mSize[prev] + (p->mSize[cur] - p->mSize[prev]) * t);
        // The position goes into the last row after the rotation is built; writeStripVertices
        // reads it from there as the origin of the roots.
        m.m[3][0] = at.x, m.m[3][1] = at.y, m.m[3][2] = at.z, m.m[3][3] = 1.0f;
        if (!writeStripVertices(p, grid, m, t)) continue;
        q.mColor = lerpPackedColor(s->mColor[prev], s->mColor[cur], f.mW);
        if (f.mSecond) q.mColor = (q.mColor & 0x00FFFFFFu) | ((((q.mColor >> 24) * uint32_t(fade)) >> 8) & 0xFF) << 24;
        int16_t rect[4];
        // rect is uninitialised when no cell is found, so a null pointer is passed on instead and
        // the sheet uses the full 0 to 1 range.
        const bool cell = findPatternRect(anim, s->mTrack, s->mFrame[prev], s->mFrame[cur], t, rect);
        buildStrandSheetPrims(f, p, grid, cell ? rect : nullptr, q);
    }
}
