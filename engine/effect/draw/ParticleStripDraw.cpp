// Draw types 8 and 30: the trails of move type 15 as strips through their
// point pairs. Between two pairs each edge follows a cubic Lagrange curve
// through four neighbouring points, cut into K quads; texture and colour run
// along the strip by arc length. W = 0 records one command per quad, W 1-3
// one banded strip per quad.
#include "engine/effect/EffectMath.h"
#include "engine/effect/draw/ParticleDrawFrame.h"
#include "engine/effect/particle/ParticleDrawHelpers.h"
#include "engine/effect/particle/ParticleVertices.h"
#include "engine/effect/particle/cParticleGenerator.h"
#include "engine/collision/KxInterpCurve.h"
#include "engine/effect/unit/rEffectList.h"
#include "engine/render/cPrim.h"

#include <cmath>
#include <cstring>

namespace {

float stripDistance(const vector4& a, const vector4& b) {
    const float x = b.x - a.x, y = b.y - a.y, z = b.z - a.z;
    return std::sqrt(x * x + y * y + z * z);
}

// Clears w, so whatever the fourth component of a trail point holds does not reach the curve.
vector3 stripPoint3(const vector4& v) { return {v.x, v.y, v.z, 0.0f}; }

// The colour at strip position a, per byte; the shift rounds toward minus infinity.
uint32_t stripColourAt(uint32_t c0, uint32_t c1, float a) {
    // k is the position in 256ths. At a = 0.5 a byte going from 200 to 100 becomes 200 + (-12800
    // >> 8) = 150.
    const int32_t k = effectTruncate(a * 256.0f);
    uint32_t out = 0;
    for (uint32_t b = 0; b < 32; b += 8) {
        const int32_t x0 = int32_t((c0 >> b) & 0xFF), x1 = int32_t((c1 >> b) & 0xFF);
        out |= (uint32_t(x0 + ((k * (x1 - x0)) >> 8)) & 0xFF) << b;
    }
    return out;
}

// Clears the whole vertex first, so that fields not set here or by the later position, colour and
// texture writes are zero.
void stripStaging(ParticleVertex& v, uint32_t colour, uint16_t value) {
    std::memset(&v, 0, sizeof v);
    v.mColor = colour;
    v.mWidth = 1.0f;
    v.mAlpha = value;
}

void stripSetPos(ParticleVertex& v, const vector4& p) { v.mPos[0] = p.x, v.mPos[1] = p.y, v.mPos[2] = p.z; }

} // namespace

// Rows hold at least four points because writeStrip stretches a three-point trail to four in
// place.
uint32_t cParticleGenerator::stripRowPoints(uint32_t n) { return n < 4 ? 4 : n; }

// Each row point needs 40 bytes: a 16-byte vector for each edge and two floats for the raw and
// scaled length. The two curve rows add 32 * (k + 1). Rounding up to 16 aligns the staging
// vertices: n = 5 and k = 4 give 360, rounded to 368.
uint32_t cParticleGenerator::stripVertexAreaOffset(uint32_t n, uint32_t k) {
    return (stripRowPoints(n) * 40 + k * 32 + 32 + 15) & ~15u;
}

uint32_t cParticleGenerator::stripWorkSize(uint32_t n, uint32_t k) {
    // Room for the banded writer's 2W + 8 staging vertices at its widest (W 3).
    return stripVertexAreaOffset(n, k) + 14 * 64;
}

// Copies the trail's two edges into separate arrays and returns the number of points. The history
// holds all n slots of the first edge, then those of the second, so the second starts at n even
// when fewer points are in use.
uint32_t cParticleGenerator::buildStripPoints(const ParticleHeader* p, vector4* a, vector4* b) const {
    const auto* t = static_cast<const TrailParticle*>(p);
    const uint32_t n = trailPointCount(p);
    const uint32_t count = t->mHistoryCount < n ? t->mHistoryCount : n;
    if (!count) return 0;
    const auto* h = reinterpret_cast<const vector4*>(reinterpret_cast<const uint8_t*>(p) + mRecordSize);
    for (uint32_t i = 0; i < count; ++i) a[i] = h[i], b[i] = h[n + i];
    return count;
}

// Gives the four corner coordinates of the whole strip. The result tells writeStrip which
// coordinate runs along the trail: u when false, v when true.
bool cParticleGenerator::getStripUvRect(const ParticleHeader* p, float t, float uv[4][2]) const {
    const auto* s = static_cast<const TrailParticle*>(p);
    const auto* set = static_cast<const rEffectList::cResourceSet*>(mpResourceSet);
    const rTexture* first = set ? set->mpTexture[0] : nullptr;
    const rEffectAnim* anim = (p->mFlags & ParticleHeader::FLAG_PATTERN) ? getPatternAnim() : nullptr;
    int16_t cell[4];
    // Without a usable cell the whole texture is taken. The first texture is passed only when no
    // pattern table is in use.
    if (!findStripPatternRect(s, anim, t, cell)) wholeTextureRect(anim ? nullptr : first, cell);
    const uint32_t w = p->mPattern;
    // Moves bits 26, 27 and 28 of the pattern word to 0x100, 0x200 and 0x1000. For example,
    // 0x14000000 becomes 0x1100.
    const uint32_t flags = (w >> 26 & 1) << 8 | (w >> 27 & 1) << 9 | (w >> 28 & 1) << 12;
    const float iw = set ? set->getInvWidth() : 0.0f, ih = set ? set->getInvHeight() : 0.0f;
    return patternRectUvs(cell, iw, ih, flags, (flags & 0x1000) != 0, uv);
}

void cParticleGenerator::drawStrips(cDraw* d, void* work) { drawStripParticles(d, work, false); }
void cParticleGenerator::drawStripsFaded(cDraw* d, void* work) { drawStripParticles(d, work, true); }

void cParticleGenerator::drawStripParticles(cDraw* d, void* work, bool second) {
    if (!work) return;
    ParticleDrawFrame f;
    if (!beginDrawFrame(d, second, f)) return;
    StripAttributes at = {};
    // One word packs the strip's shape: N in bits 0 to 7, W in 16 to 19 and K in 20 to 27.
    // 0x00820010 means N = 16, W = 2 and K = 8.
    const uint32_t shape = particle32(368);
    at.mN = shape & 0xFF;
    at.mK = (shape >> 20) & 0xFF;
    at.mW = (shape >> 16) & 0xF;
    at.mSortKey = f.mKey;
    at.mVertexTag = particle32(12);
    at.mVertexOffset = stripVertexAreaOffset(at.mN, at.mK);
    // stripWorkSize leaves room for 14 staging vertices. W = 4 would need 2 * 4 + 8 = 16 and write
    // past the end of work.
    if (at.mW > 3) return;
    const float t = f.mT;
    const uint32_t w = f.mW;
    ParticleHeader* p = mpActiveHead;
    if (f.mMask) p = findNextDrawnParticle(p, f.mMask);
    for (ParticleHeader* next; p && !f.mFull; p = next) {
        next = p->mpNext ? findNextDrawnParticle(p->mpNext, f.mMask) : nullptr;
        const auto* s = static_cast<const TrailParticle*>(p);
        int32_t fade = 256;
        if (f.mSecond) {
            const vector4 a = p->mPos[p->older()], b = p->mPos[p->newest()];
            const vector3 pos = {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, 0.0f};
            if ((fade = particleViewFade(f, p, pos)) == 0) continue;
        }
        ShapeVertexAttributes va;
        if (!fillVertexAttributesColor96(s, &va, w)) continue;
        at.mC0 = va.mColor[0], at.mC1 = va.mColor[1];
        if (f.mSecond) {
            const auto faded = [fade](uint32_t c) {
                return (c & 0x00FFFFFFu) | ((((c >> 24) * uint32_t(fade)) >> 8) & 0xFF) << 24;
            };
            at.mC0 = faded(at.mC0), at.mC1 = faded(at.mC1);
            // A particle is dropped only when both ends are fully transparent, since one visible
            // end still shows along part of the strip.
            if (!(at.mC0 >> 24) && !(at.mC1 >> 24)) continue;
        }
        at.mValue = va.mAlpha;
        writeStrip(f, p, static_cast<uint8_t*>(work), at);
    }
}

// Lays one trail out in work and emits its quads. Two points make a single flat quad, three are
// first stretched to four, and longer trails go straight to the curve. work must be at least as
// large as stripWorkSize gives for the same N and K.
void cParticleGenerator::writeStrip(ParticleDrawFrame& f, const ParticleHeader* p, uint8_t* work,
                                    const StripAttributes& at) {
    const uint32_t K = at.mK, M = stripRowPoints(at.mN);
    // Segment points, then each edge in its own row of M points, then the lengths.
    vector4* seg = reinterpret_cast<vector4*>(work);
    vector4* A = seg + 2 * (K + 1);
    vector4* B = A + M;
    float* lengths = reinterpret_cast<float*>(B + M);
    float* norm = lengths + M;
    auto* staging = reinterpret_cast<ParticleVertex*>(work + at.mVertexOffset);
    const uint32_t n = buildStripPoints(p, A, B);
    if (n < 2) return;
    // From here S counts segments, not points; a row holds S + 1 points.
    uint32_t S = n - 1;
    float uv[4][2];
    const bool turned = getStripUvRect(p, f.mT, uv);
    const bool banded = at.mW != 0;
    const bool normals = (mDrawFlags & 0x80) != 0;
    const uint16_t tag = uint16_t(at.mVertexTag);
    const uint8_t tagByte = uint8_t(p->mFlags >> 16);
    const uint16_t value = uint16_t(at.mValue);
    ParticleVertex quad[4];
    // Both output forms share the code below through corner. It points at the first four staging
    // vertices when banded and at the local quad otherwise.
    ParticleVertex* corner = banded ? staging : quad;
    // Even vertices lie on the start side and take the first colour, odd ones on the end side and
    // take the second. The two-point case draws with exactly these values.
    if (banded)
        for (uint32_t i = 0; i < 2 * at.mW + 8; ++i) stripStaging(staging[i], (i & 1) ? at.mC1 : at.mC0, value);
    else
        for (uint32_t i = 0; i < 4; ++i) stripStaging(quad[i], (i & 1) ? at.mC1 : at.mC0, value);
    for (uint32_t c = 0; c < 4; ++c) corner[c].mU = uv[c][0], corner[c].mV = uv[c][1];
    const uint32_t keyWords[2] = {p->mPattern, p->mValue};
    // One quad out; false ends the particle only when told to.
    auto submit = [&]() -> bool {
        if (banded) {
            const QuadStrip r = submitQuadStrip(f.mpRecorder, staging, keyWords, tag, at.mSortKey, tagByte, normals,
                                                at.mW);
            // Only a full recorder is carried into f.mFull, which stops the loops here and in the
            // caller. Other failures just lose this quad.
            if (r == QuadStrip::Full) f.mFull = true;
            return r == QuadStrip::Recorded;
        }
        int32_t key = at.mSortKey;
        // A plain quad that sorts by depth uses its first corner, on the first edge at the start
        // side.
        if (key == 0x7FFF) key = f.mpRecorder->getDepthSortKey(quad[0].mPos);
        if (key < 0) return false;
        if (key > 0x7FFE) key = 0x7FFE;
        auto* out = static_cast<PackedPrimVertex*>(takeParticleVertices(f, 128));
        if (!out) return false;
        for (uint32_t c = 0; c < 4; ++c) {
            std::memset(&out[c], 0, sizeof out[c]);
            packPrimVertex(quad[c], out[c], tag, tagByte, normals);
        }
        return recordParticlePrim(f, p, 3, 0, out, 4, 6, key);
    };
    // This case comes before the K test and the curve, so a two-point trail is drawn even when K
    // is 0.
    if (S == 1) {
        stripSetPos(corner[0], A[0]), stripSetPos(corner[1], A[1]);
        stripSetPos(corner[2], B[0]), stripSetPos(corner[3], B[1]);
        submit();
        return;
    }
    if (S == 2) {
        // Three points become four, each edge in its own row.
        for (vector4* e : {A, B}) {
            // The three points are copied out first because the writes below overwrite e[1] and
            // e[2]. e[3] lies within the row thanks to stripRowPoints.
            const vector4 p0 = e[0], p1 = e[1], p2 = e[2];
            e[1] = {0.666666627f * p0.x + 0.333333343f * p1.x, 0.666666627f * p0.y + 0.333333343f * p1.y,
                    0.666666627f * p0.z + 0.333333343f * p1.z, 0.0f};
            e[2] = {0.666666687f * p1.x + 0.333333313f * p2.x, 0.666666687f * p1.y + 0.333333313f * p2.y,
                    0.666666687f * p1.z + 0.333333313f * p2.z, 0.0f};
            e[3] = p2;
        }
        S = 3;
    }
    float total = 0.0f;
    for (uint32_t s = 0; s < S; ++s) {
        // A segment's length is the mean of its two edges, so both sides of a bend get the same
        // texture position.
        lengths[s] = (stripDistance(A[s], A[s + 1]) + stripDistance(B[s], B[s + 1])) * 0.5f;
        total += lengths[s];
    }
    // When all points of each edge coincide there is nothing to draw, and 1 / total would divide
    // by zero.
    if (total == 0.0f) return;
    const float inv = 1.0f / total;
    // The scaled lengths add up to about 1: segments of 1, 1 and 2 become 0.25, 0.25 and 0.5.
    for (uint32_t s = 0; s < S; ++s) norm[s] = lengths[s] * inv;
    if (K == 0) return;
    float a = 0.0f;
    for (uint32_t s = 0; s < S && !f.mFull; ++s) {
        vector4* rows[2] = {seg, seg + K + 1};
        const vector4* edges[2] = {A, B};
        for (uint32_t e = 0; e < 2; ++e) {
            const vector4* P = edges[e];
            vector4* Q = rows[e];
            // The segment's ends are copied, not evaluated, so neighbouring segments meet without
            // a gap.
            Q[0] = P[s];
            Q[K] = P[s + 1];
            if (K > 1) {
                KxLagrangeCurve3 curve;
                if (s == 0) {
                    // The first segment has no point before it, so one is mirrored out from P[1]
                    // through P[0]: with P[0] = 0 and P[1] = 3 it lies at -3. The last segment
                    // does the same at its far end.
                    const vector3 p0 = {2.0f * P[0].x - P[1].x, 2.0f * P[0].y - P[1].y, 2.0f * P[0].z - P[1].z, 0.0f};
                    const vector3 p1 = stripPoint3(P[0]), p2 = stripPoint3(P[1]), p3 = stripPoint3(P[2]);
                    curve.setPoints4(&p0, &p1, &p2, &p3);
                } else if (s == S - 1) {
                    const vector3 p0 = stripPoint3(P[s - 1]), p1 = stripPoint3(P[s]), p2 = stripPoint3(P[s + 1]);
                    const vector3 p3 = {2.0f * P[s + 1].x - P[s].x, 2.0f * P[s + 1].y - P[s].y,
                                        2.0f * P[s + 1].z - P[s].z, 0.0f};
                    curve.setPoints4(&p0, &p1, &p2, &p3);
                } else {
                    const vector3 pts[4] = {stripPoint3(P[s - 1]), stripPoint3(P[s]), stripPoint3(P[s + 1]),
                                            stripPoint3(P[s + 2])};
                    curve.setPoints(pts);
                }
                // The segment being drawn lies between the second and third of the four points, so
                // x runs from 1/3 towards 2/3. With K = 4 the step is 1/12 and the inner points
                // are at about 0.417, 0.5 and 0.583.
                float x = 0.333333343f;
                const float dx = 0.333333343f * (1.0f / float(K));
                for (uint32_t k = 1; k < K; ++k) {
                    x += dx;
                    vector3 q;
                    curve.evaluate(q, x);
                    Q[k] = {q.x, q.y, q.z, 0.0f};
                }
            }
        }
        const float d = norm[s] * (1.0f / float(K));
        for (uint32_t i = 0; i < K && !f.mFull; ++i) {
            // Both ends are computed from i rather than summed up, so one quad's a1 equals the
            // next one's a0 and colours and texture meet.
            const float a0 = a + float(i) * d, a1 = a + float(i + 1) * d;
            stripSetPos(corner[0], rows[0][i]), stripSetPos(corner[1], rows[0][i + 1]);
            stripSetPos(corner[2], rows[1][i]), stripSetPos(corner[3], rows[1][i + 1]);
            const uint32_t ca = stripColourAt(at.mC0, at.mC1, a0), cb = stripColourAt(at.mC0, at.mC1, a1);
            corner[0].mColor = corner[2].mColor = ca;
            corner[1].mColor = corner[3].mColor = cb;
            // The band rows take their colours from the staging strip, start side even.
            if (banded)
                for (uint32_t j = 0; j < at.mW + 2; ++j) staging[4 + 2 * j].mColor = ca, staging[5 + 2 * j].mColor = cb;
            const float pos[4] = {a0, a1, a0, a1};
            for (uint32_t c = 0; c < 4; ++c) {
                // Corners 0 and 1 lie on the first edge and blend between uv rows 0 and 1; corners
                // 2 and 3 lie on the second edge and use rows 2 and 3. The coordinate across the
                // strip stays as the corner had it.
                const uint32_t from = c < 2 ? 0 : 2;
                corner[c].mU = uv[c][0], corner[c].mV = uv[c][1];
                if (!turned) corner[c].mU = uv[from][0] + pos[c] * (uv[from + 1][0] - uv[from][0]);
                else corner[c].mV = uv[from][1] + pos[c] * (uv[from + 1][1] - uv[from][1]);
            }
            // The result is not looked at: a quad dropped for its key or for lack of vertices does
            // not end the strip, only f.mFull does.
            submit();
        }
        // Moves the start on by the whole segment's share, so the next segment continues where
        // this one ended.
        a += norm[s];
    }
}
