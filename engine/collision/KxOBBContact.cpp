// Oriented box against oriented box: fifteen separating axes and one
// contact from the axis of least penetration.
#include "engine/collision/KxContactTest.h"

#include "engine/collision/KxDistance.h"
#include "engine/collision/KxGeometryUtil.h"
#include "engine/collision/KxPlaneCut.h"
#include "engine/core/KxVectorOps.h"

#include <cfloat>
#include <cmath>
#include <immintrin.h>
#include <initializer_list>

using namespace kxv;

namespace {

// Decides whether two oriented boxes overlap and, if asked, builds one contact record for each. A
// caller that wants only the answer gets a four-lane test when both frames are unit and
// perpendicular; other calls take the scalar path. That path measures the signed gap on the face
// axes and edge pairs, picks the axis with the largest gap, and builds the contact either from two
// edges or by clipping one box's face against the other's. The axis-aligned variants convert their
// boxes and go the same way.
constexpr int kClipCapacity = 18;
// Bound on how far a squared axis length may be from 1 and a dot product of two axes from 0; the
// scalar and the four-lane check share it.
constexpr float kOrthoTolerance = 1e-5f;

// Rows 0 to 2 of a box matrix are its axes and row 3 is its centre.
inline vector3 row(const matrix44& m, int i) { return make(m.m[i][0], m.m[i][1], m.m[i][2]); }
inline float comp(const vector3& v, int i) { return i == 0 ? v.x : (i == 1 ? v.y : v.z); }
// Branch-free: signs are unpredictable here.
inline float absf(float x) { return std::fabs(x); }

// Unit, mutually perpendicular axes: the relative frame is then a handful
// of dot products instead of two matrix inverses, with the same result.
bool orthonormal(const matrix44& m) {
    const float* a = m.m[0];
    const float* b = m.m[1];
    const float* c = m.m[2];
    // Branch-free: the largest of the six errors against one bound.
    const float e0 = absf(a[0] * a[0] + a[1] * a[1] + a[2] * a[2] - 1.0f);
    const float e1 = absf(b[0] * b[0] + b[1] * b[1] + b[2] * b[2] - 1.0f);
    const float e2 = absf(c[0] * c[0] + c[1] * c[1] + c[2] * c[2] - 1.0f);
    const float e3 = absf(a[0] * b[0] + a[1] * b[1] + a[2] * b[2]);
    const float e4 = absf(a[0] * c[0] + a[1] * c[1] + a[2] * c[2]);
    const float e5 = absf(b[0] * c[0] + b[1] * c[1] + b[2] * c[2]);
    return floatMax(floatMax(floatMax(e0, e1), floatMax(e2, e3)), floatMax(e4, e5)) <= kOrthoTolerance;
}

// Index of the largest of three, ties to the higher index.
inline int largest(const float s[3]) { return s[2] >= floatMax(s[0], s[1]) ? 2 : (s[1] >= s[0] ? 1 : 0); }

// A gap of exactly 0 is not positive, so boxes that just touch count as overlapping. The single |
// evaluates all three without a branch.
inline bool anyPositive(const float s[3]) { return (s[0] > 0.0f) | (s[1] > 0.0f) | (s[2] > 0.0f); }

// Gives both records the same final state whichever branch filled them; the hit flag follows
// separated and the distance is 0, as nothing moves here.
void finish(KxHitInfo* a, KxHitInfo* b, bool separated) {
    for (KxHitInfo* r : {a, b}) {
        r->mPos.w = 0.0f;
        r->mNormal.w = 0.0f;
        r->mRayDist = 0.0f;
        r->mHit = !separated;
    }
}

// The boolean mode on its own, four lanes at a time: the three separations
// of a group in lanes 0-2 and one test of their signs. Also checks that both
// frames are unit and perpendicular; false in *unit when they are not, and
// the caller takes the general path.
bool overlapUnitFrames(const obb& A, const obb& B, bool* unit) {
    // Clears lane 3 of each loaded row so that the fourth matrix column cannot enter the dot
    // products. The load itself needs rows aligned to 16 bytes.
    const __m128 mask = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
    const __m128 signBits = _mm_set1_ps(-0.0f);
    auto abs4 = [&](__m128 v) { return _mm_andnot_ps(signBits, v); };
    auto load = [&](const float* r) { return _mm_and_ps(_mm_load_ps(r), mask); };
    const __m128 a0 = load(A.coord.m[0]), a1 = load(A.coord.m[1]), a2 = load(A.coord.m[2]);
    const __m128 b0 = load(B.coord.m[0]), b1 = load(B.coord.m[1]), b2 = load(B.coord.m[2]);
    const __m128 T = _mm_sub_ps(load(B.coord.m[3]), load(A.coord.m[3]));
    // Sums of four products: transpose and add.
    auto sums = [](__m128 p, __m128 q, __m128 r, __m128 t) {
        // Each argument holds the componentwise products of one pair of vectors. After the
        // transpose, one addition across the registers leaves four finished dot products, the one
        // of p in lane 0 and the one of t in lane 3.
        _MM_TRANSPOSE4_PS(p, q, r, t);
        return _mm_add_ps(_mm_add_ps(p, q), _mm_add_ps(r, t));
    };
    // Unit and perpendicular rows, within the tolerance.
    const __m128 g0 = sums(_mm_mul_ps(a0, a0), _mm_mul_ps(a1, a1), _mm_mul_ps(a2, a2), _mm_mul_ps(a0, a1));
    const __m128 g1 = sums(_mm_mul_ps(a0, a2), _mm_mul_ps(a1, a2), _mm_mul_ps(b0, b0), _mm_mul_ps(b1, b1));
    const __m128 g2 = sums(_mm_mul_ps(b2, b2), _mm_mul_ps(b0, b1), _mm_mul_ps(b0, b2), _mm_mul_ps(b1, b2));
    const __m128 tol = _mm_set1_ps(kOrthoTolerance);
    // _mm_set_ps lists lane 3 first. g0 holds three squared lengths and then a0 . a1, so the
    // expected values are 1, 1, 1 and 0 from lane 0 up; the next two lines follow the same pattern
    // for their own contents.
    const __m128 e0 = abs4(_mm_sub_ps(g0, _mm_set_ps(0, 1, 1, 1)));
    const __m128 e1 = abs4(_mm_sub_ps(g1, _mm_set_ps(1, 1, 0, 0)));
    const __m128 e2 = abs4(_mm_sub_ps(g2, _mm_set_ps(0, 0, 0, 1)));
    const __m128 worst = _mm_max_ps(_mm_max_ps(e0, e1), e2);
    if (_mm_movemask_ps(_mm_cmpgt_ps(worst, tol)) != 0) {
        *unit = false;
        return false;
    }
    *unit = true;
    // Row i of C with tA[i] in lane 3.
    const __m128 r0 = sums(_mm_mul_ps(a0, b0), _mm_mul_ps(a0, b1), _mm_mul_ps(a0, b2), _mm_mul_ps(a0, T));
    const __m128 r1 = sums(_mm_mul_ps(a1, b0), _mm_mul_ps(a1, b1), _mm_mul_ps(a1, b2), _mm_mul_ps(a1, T));
    const __m128 r2 = sums(_mm_mul_ps(a2, b0), _mm_mul_ps(a2, b1), _mm_mul_ps(a2, b2), _mm_mul_ps(a2, T));
    const __m128 ar0 = abs4(r0), ar1 = abs4(r1), ar2 = abs4(r2);
    const __m128 eA = _mm_set_ps(0, A.extent.z, A.extent.y, A.extent.x);
    const __m128 eB = _mm_set_ps(0, B.extent.z, B.extent.y, B.extent.x);
    auto lane = [](__m128 v, int k) {
        return k == 0 ? _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 0, 0, 0))
                      : (k == 1 ? _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1)) : _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 2, 2)));
    };
    const __m128 tA0 = _mm_shuffle_ps(r0, r0, _MM_SHUFFLE(3, 3, 3, 3));
    const __m128 tA1 = _mm_shuffle_ps(r1, r1, _MM_SHUFFLE(3, 3, 3, 3));
    const __m128 tA2 = _mm_shuffle_ps(r2, r2, _MM_SHUFFLE(3, 3, 3, 3));
    const __m128 eA0 = lane(eA, 0), eA1 = lane(eA, 1), eA2 = lane(eA, 2);
    // Face axes of A: columns of |C| against eB.
    {
        __m128 c0 = ar0, c1 = ar1, c2 = ar2, tv = _mm_setzero_ps();
        _MM_TRANSPOSE4_PS(c0, c1, c2, tv);   // c0..c2: the columns of |C|; tv: |tA|
        // The reach of B along each axis of A: its extents weighted by the absolute cosines
        // between the axes.
        const __m128 rB = _mm_add_ps(_mm_add_ps(_mm_mul_ps(c0, lane(eB, 0)), _mm_mul_ps(c1, lane(eB, 1))),
                                     _mm_mul_ps(c2, lane(eB, 2)));
        const __m128 s = _mm_sub_ps(tv, _mm_add_ps(eA, rB));
        if (_mm_movemask_ps(_mm_cmpgt_ps(s, _mm_setzero_ps())) & 7) return false;
    }
    // Face axes of B: tB = sum of tA[i] C[i], radii from the rows of |C|.
    {
        const __m128 tB = _mm_add_ps(_mm_add_ps(_mm_mul_ps(r0, tA0), _mm_mul_ps(r1, tA1)), _mm_mul_ps(r2, tA2));
        const __m128 rA = _mm_add_ps(_mm_add_ps(_mm_mul_ps(ar0, eA0), _mm_mul_ps(ar1, eA1)), _mm_mul_ps(ar2, eA2));
        const __m128 s = _mm_sub_ps(abs4(tB), _mm_add_ps(eB, rA));
        // The mask 7 matters here: lane 3 of tB holds the squared length of T, which could make
        // that lane positive although it stands for no axis.
        if (_mm_movemask_ps(_mm_cmpgt_ps(s, _mm_setzero_ps())) & 7) return false;
    }
    // Edge axes ai x bj, j in the lanes: rows i1 and i2 of C, and row i
    // turned so that lane j holds column j1 or j2.
    const __m128 eBj1 = _mm_shuffle_ps(eB, eB, _MM_SHUFFLE(3, 0, 2, 1));
    const __m128 eBj2 = _mm_shuffle_ps(eB, eB, _MM_SHUFFLE(3, 1, 0, 2));
    const __m128 rows[3] = {r0, r1, r2}, absRows[3] = {ar0, ar1, ar2}, tAs[3] = {tA0, tA1, tA2};
    const __m128 eAs[3] = {eA0, eA1, eA2};
    for (int i = 0; i < 3; ++i) {
        const int i1 = i == 2 ? 0 : i + 1, i2 = i == 0 ? 2 : i - 1;
        const __m128 ai = absRows[i];
        const __m128 cj1 = _mm_shuffle_ps(ai, ai, _MM_SHUFFLE(3, 0, 2, 1));
        const __m128 cj2 = _mm_shuffle_ps(ai, ai, _MM_SHUFFLE(3, 1, 0, 2));
        // The projection of T on ai x bj. For i = 0 the product is C[1][j] a2 - C[2][j] a1, which
        // gives tA[2] C[1][j] - tA[1] C[2][j]. The axis is not normalised, as its length scales
        // both sides of the comparison alike and leaves the sign unchanged.
        const __m128 d = abs4(_mm_sub_ps(_mm_mul_ps(tAs[i2], rows[i1]), _mm_mul_ps(tAs[i1], rows[i2])));
        const __m128 rA = _mm_add_ps(_mm_mul_ps(eAs[i1], absRows[i2]), _mm_mul_ps(eAs[i2], absRows[i1]));
        const __m128 rB = _mm_add_ps(_mm_mul_ps(eBj1, cj2), _mm_mul_ps(eBj2, cj1));
        const __m128 s = _mm_sub_ps(d, _mm_add_ps(rA, rB));
        if (_mm_movemask_ps(_mm_cmpgt_ps(s, _mm_setzero_ps())) & 7) return false;
    }
    return true;
}

} // namespace

obb obbFromAABB(const aabb& box) {
    obb o;
    o.coord = kIdentityMatrix;
    const vector3 c = scale(add(box.minpos, box.maxpos), 0.5f);
    o.coord.m[3][0] = c.x;
    o.coord.m[3][1] = c.y;
    o.coord.m[3][2] = c.z;
    o.coord.m[3][3] = 1.0f;
    // Extents are half sizes: a box from (0, 0, 0) to (4, 2, 6) gets centre (2, 1, 3) and extent
    // (2, 1, 3).
    o.extent = sub(box.maxpos, c);
    return o;
}

// Both records are required. Without wantContact only their mHit is written, and it stays false
// even for overlapping boxes, so the return value is the answer. With earlyExit the first
// separating axis ends the call with no contact data. With wantContact alone, separated boxes
// still get a pair of near points, with mHit false.
bool collideOBBOBB(const obb& A, const obb& B, KxHitInfo* infoA, KxHitInfo* infoB, bool earlyExit, bool wantContact) {
    infoA->mHit = false;
    infoB->mHit = false;
    if (!wantContact) {
        bool unit = false;
        const bool overlap = overlapUnitFrames(A, B, &unit);
        // When either frame fails the unit check, overlap means nothing and the general path below
        // decides.
        if (unit) return overlap;
    }
    const bool stopAtSeparation = earlyExit || !wantContact;
    bool separated = false;

    const vector3 ca = row(A.coord, 3), cb = row(B.coord, 3);
    const vector3 T = sub(cb, ca);
    const float eA[3] = {A.extent.x, A.extent.y, A.extent.z};
    const float eB[3] = {B.extent.x, B.extent.y, B.extent.z};

    // C[i][j] = ai . bj, tA = T in A's frame, tB = T in B's frame.
    float C[3][3], tA[3], tB[3];
    const bool unitFrames = orthonormal(A.coord) && orthonormal(B.coord);
    if (unitFrames) {
        const float* a0 = A.coord.m[0];
        const float* a1 = A.coord.m[1];
        const float* a2 = A.coord.m[2];
        const float* ar[3] = {a0, a1, a2};
        for (int i = 0; i < 3; ++i) {
            const float* ai = ar[i];
            for (int j = 0; j < 3; ++j) {
                const float* bj = B.coord.m[j];
                C[i][j] = ai[0] * bj[0] + ai[1] * bj[1] + ai[2] * bj[2];
            }
            tA[i] = ai[0] * T.x + ai[1] * T.y + ai[2] * T.z;
        }
        for (int j = 0; j < 3; ++j) tB[j] = B.coord.m[j][0] * T.x + B.coord.m[j][1] * T.y + B.coord.m[j][2] * T.z;
    } else {
        matrix44 invA, invB;
        inverseMatrix44(A.coord, &invA);
        inverseMatrix44(B.coord, &invB);
        for (int j = 0; j < 3; ++j) {
            // Expressing bj in A's frame through the inverse puts its component along ai into
            // C[i][j], also where A's axes are not unit.
            const vector3 bj = transformVector(row(B.coord, j), invA);
            for (int i = 0; i < 3; ++i) C[i][j] = comp(bj, i);
        }
        for (int i = 0; i < 3; ++i) {
            // A scale on axis i of A divides the whole of row i by that scale, so unit length
            // removes it again. A row shorter than FLT_EPSILON is left alone rather than divided
            // by almost nothing.
            const float len = floatSqrt(C[i][0] * C[i][0] + C[i][1] * C[i][1] + C[i][2] * C[i][2]);
            if (len >= FLT_EPSILON)
                for (int j = 0; j < 3; ++j) C[i][j] /= len;
        }
        const vector3 ta = transformVector(T, invA), tb = transformVector(T, invB);
        for (int i = 0; i < 3; ++i) tA[i] = comp(ta, i), tB[i] = comp(tb, i);
    }
    float absC[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) absC[i][j] = absf(C[i][j]);

    // Face axes of A.
    float sA[3];
    // Centre distance less both reaches: positive is a gap, negative a depth. Two aligned boxes of
    // extent 1 with centres 1.5 apart in x give 1.5 - (1 + 1) = -0.5 on that axis.
    for (int i = 0; i < 3; ++i)
        sA[i] = absf(tA[i]) - (eA[i] + absC[i][0] * eB[0] + absC[i][1] * eB[1] + absC[i][2] * eB[2]);
    if (anyPositive(sA)) {
        if (stopAtSeparation) return false;
        separated = true;
    }
    // Face axes of B.
    float sB[3];
    // The same measure on B's axes; the cosines now come from the columns of C, not from its rows.
    for (int j = 0; j < 3; ++j)
        sB[j] = absf(tB[j]) - (eB[j] + absC[0][j] * eA[0] + absC[1][j] * eA[1] + absC[2][j] * eA[2]);
    if (anyPositive(sB)) {
        if (stopAtSeparation) return false;
        separated = true;
    }
    // Edge axes ai x bj, unnormalised, in A's frame, one group per i. With
    // unit frames the projections are the entries of C themselves.
    float sE[3][3];
    vector3 L[3][3];
    for (int i = 0; i < 3; ++i) {
        // i1 and i2 are the axes after and before i in the cycle 0, 1, 2.
        const int i1 = i == 2 ? 0 : i + 1, i2 = i == 0 ? 2 : i - 1;
        for (int j = 0; j < 3; ++j) {
            vector3 l;
            if (i == 0) l = make(0.0f, -C[2][j], C[1][j]);
            else if (i == 1) l = make(C[2][j], 0.0f, -C[0][j]);
            else l = make(-C[1][j], C[0][j], 0.0f);
            // Kept for the contact step, which needs the axis's length and its world direction.
            L[i][j] = l;
            if (unitFrames) {
                const int j1 = j == 2 ? 0 : j + 1, j2 = j == 0 ? 2 : j - 1;
                // The axis is perpendicular to ai and to bj, so those two extents add nothing and
                // only two of each box remain. overlapUnitFrames uses the same formula; a change
                // to one must be made in both.
                const float rA = eA[i1] * absC[i2][j] + eA[i2] * absC[i1][j];
                const float rB = eB[j1] * absC[i][j2] + eB[j2] * absC[i][j1];
                sE[i][j] = absf(tA[i2] * C[i1][j] - tA[i1] * C[i2][j]) - (rA + rB);
            } else {
                const float rA = eA[0] * absf(l.x) + eA[1] * absf(l.y) + eA[2] * absf(l.z);
                float rB = 0.0f;
                // Without unit frames the shortcut does not hold, so each axis of B is projected
                // on l in full.
                for (int k = 0; k < 3; ++k) rB += eB[k] * absf(C[0][k] * l.x + C[1][k] * l.y + C[2][k] * l.z);
                sE[i][j] = absf(tA[0] * l.x + tA[1] * l.y + tA[2] * l.z) - (rA + rB);
            }
        }
        if (anyPositive(sE[i])) {
            if (stopAtSeparation) return false;
            separated = true;
        }
    }
    // Only boxes with no separating axis get here without wantContact, because stopAtSeparation is
    // then set.
    if (!wantContact) return true;

    const vector3 a[3] = {row(A.coord, 0), row(A.coord, 1), row(A.coord, 2)};
    const vector3 b[3] = {row(B.coord, 0), row(B.coord, 1), row(B.coord, 2)};
    float lenSq[3][3];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) lenSq[i][j] = lengthSq(L[i][j]);

    // Face choice: A's unless B's is strictly better.
    int code;
    float best, d;
    vector3 axis;
    {
        // The largest value is the smallest penetration or, for separated boxes, the widest gap.
        // Codes 1 to 3 are A's faces, 4 to 6 B's faces and 7 to 15 the edge pairs; d keeps the
        // signed projection of T for the direction of the normal.
        const int k = largest(sA);
        best = sA[k], axis = a[k], code = k + 1, d = tA[k];
        const int m = largest(sB);
        if (sB[m] > best) best = sB[m], axis = b[m], code = m + 4, d = tB[m];
    }
    // Edge choice; an exact tie drops the choice.
    float bestEdge = -FLT_MAX;
    bool edgeChosen = false;
    int ei = 0, ej = 0;
    float invLen = 0.0f;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // Almost parallel edges give a cross product with no usable direction, and dividing by
            // its length would blow up rounding errors.
            if (lenSq[i][j] <= 1e-6f) continue;
            const float il = 1.0f / floatSqrt(lenSq[i][j]);
            // Edge axes have different lengths, so their values must be divided by them before
            // they can be compared with each other or with the faces.
            const float ns = sE[i][j] * il;
            if (ns < bestEdge) continue;
            if (ns == bestEdge) {
                // bestEdge stays as the bar, so a later pair can still win by exceeding it: -0.4,
                // -0.2, -0.2 ends with no choice, and a following -0.1 is chosen.
                edgeChosen = false;
                continue;
            }
            if (earlyExit && ns > 0.0f) continue;
            bestEdge = ns, edgeChosen = true, ei = i, ej = j, invLen = il;
        }
    vector3 n;
    float sep;
    // For overlapping boxes the edge must be clearly shallower: against a face at -1, an edge at
    // -0.95 wins (-0.9975) and one at -0.96 loses (-1.008). For gaps the factor favours the edge
    // instead, so 1.0 beats 1.04.
    if (edgeChosen && bestEdge * 1.05f > best) {
        const vector3& l = L[ei][ej];
        // The axis was built in A's frame; A's axes carry it to world space and invLen makes it
        // unit.
        n = scale(add(add(scale(a[0], l.x), scale(a[1], l.y)), scale(a[2], l.z)), invLen);
        code = 7 + 3 * ei + ej;
        sep = bestEdge;
        // Only the sign of d is used from here on, so l need not be unit.
        d = tA[0] * l.x + tA[1] * l.y + tA[2] * l.z;
    } else {
        n = make(axis.x, axis.y, axis.z);
        sep = best;
    }
    // From here on n points from A towards B.
    if (d < 0.0f) n = scale(n, -1.0f);

    if (code >= 7) {
        const int i = ei, j = ej;
        vector3 vA = ca, vB = cb;
        float sigma[3], tau[3];
        for (int k = 0; k < 3; ++k) {
            // Picks the corner of A farthest along n, and with the opposite test the corner of B
            // farthest against n. The two touching edges start at these corners.
            sigma[k] = dot(n, a[k]) > 0.0f ? 1.0f : -1.0f;
            tau[k] = dot(n, b[k]) <= 0.0f ? 1.0f : -1.0f;
            vA = add(vA, scale(a[k], sigma[k] * eA[k]));
            vB = add(vB, scale(b[k], tau[k] * eB[k]));
        }
        // Each edge runs from its corner back along its own axis to the far end, a full extent
        // doubled away.
        const vector3 dA = scale(a[i], -sigma[i]), dB = scale(b[j], -tau[j]);
        const linesegment edgeA(vA, add(vA, scale(dA, 2.0f * eA[i])));
        const linesegment edgeB(vB, add(vB, scale(dB, 2.0f * eB[j])));
        if (!separated) {
            float s1 = 0.0f, s2 = 0.0f;
            distSqSegmentSegment(edgeA, edgeB, &s1, &s2);
            // The points are the closest pair on the two edges, while the separation is the depth
            // on the chosen axis and is the same in both records.
            setHitInfo(infoA, add(vA, scale(dA, s1)), n, sep, 0.0f, true);
            setHitInfo(infoB, add(vB, scale(dB, s2)), scale(n, -1.0f), sep, 0.0f, true);
        } else {
            KxHitInfo r1 = freshHitInfo(), r2 = freshHitInfo();
            float t1 = 0.0f, t2 = 0.0f;
            testOBBSegmentInfo(B, edgeA, &r1, &t1);
            testOBBSegmentInfo(A, edgeB, &r2, &t2);
            // Each edge was tested against the other whole box, since the nearest points need not
            // lie on both edges. The smaller separation is kept. r2 describes a point on A, so it
            // fills infoA and B's point comes from edge B; r1 works the other way round.
            if (r1.mSeparation > r2.mSeparation) {
                setHitInfo(infoA, r2.mPos, r2.mNormal, r2.mSeparation, 0.0f, false);
                setHitInfo(infoB, add(vB, scale(dB, t2)), scale(r2.mNormal, -1.0f), r2.mSeparation, 0.0f, false);
            } else {
                setHitInfo(infoB, r1.mPos, r1.mNormal, r1.mSeparation, 0.0f, false);
                setHitInfo(infoA, add(vA, scale(dA, t1)), scale(r1.mNormal, -1.0f), r1.mSeparation, 0.0f, false);
            }
        }
        finish(infoA, infoB, separated);
        return !separated;
    }

    // Face contact: reference box R, incident box I, n' from R toward I.
    const bool refIsA = code <= 3;
    const int c = refIsA ? code - 1 : code - 4;
    const vector3* ra = refIsA ? a : b;
    const vector3* ia = refIsA ? b : a;
    const float* eR = refIsA ? eA : eB;
    const float* eI = refIsA ? eB : eA;
    const vector3 cR = refIsA ? ca : cb, cI = refIsA ? cb : ca;
    const obb& R = refIsA ? A : B;
    const vector3 np = refIsA ? n : scale(n, -1.0f);
    // The two axes of R that span the reference face: 1 and 2 for c = 0, 0 and 2 for c = 1, 0 and
    // 1 for c = 2.
    const int p = c == 0 ? 1 : 0, q = c == 2 ? 1 : 2;
    KxHitInfo* infoR = refIsA ? infoA : infoB;
    KxHitInfo* infoI = refIsA ? infoB : infoA;

    float dk[3] = {dot(np, ia[0]), dot(np, ia[1]), dot(np, ia[2])};
    const float adk[3] = {absf(dk[0]), absf(dk[1]), absf(dk[2])};
    const int m = largest(adk);
    const int m1 = m == 0 ? 1 : 0, m2 = m == 2 ? 1 : 2;
    const vector3 fo = scale(ia[m], eI[m]);
    const vector3 f = dk[m] >= 0.0f ? sub(sub(cI, cR), fo) : add(sub(cI, cR), fo);
    const vector3 u = scale(ia[m1], eI[m1]), v = scale(ia[m2], eI[m2]);
    // Listed in order round the face, so that consecutive entries are edges of the polygon to be
    // clipped.
    const vector3 corners[4] = {add(add(f, u), v), add(sub(f, u), v), sub(sub(f, u), v), sub(add(f, u), v)};

    if (separated) {
        int bestK = 0;
        float bestD = FLT_MAX;
        vector3 bestClosest = kZeroVector;
        for (int k = 0; k < 4; ++k) {
            vector3 cl;
            // Takes the incident corner nearest to the reference box; on a tie the later corner
            // wins.
            const float dd = closestPointOBBPoint(R, add(corners[k], cR), &cl);
            if (dd <= bestD) bestD = dd, bestK = k, bestClosest = cl;
        }
        const vector3 corner = add(corners[bestK], cR);
        const vector3 pa = refIsA ? bestClosest : corner;
        const vector3 pb = refIsA ? corner : bestClosest;
        const vector3 diff = sub(pb, pa);
        const float dist = floatSqrt(lengthSq(diff));
        // Points closer than FLT_EPSILON give no direction, so their tiny difference is kept
        // undivided.
        const vector3 na = dist < FLT_EPSILON ? diff : scale(diff, 1.0f / dist);
        setHitInfo(infoA, pa, na, dist, 0.0f, false);
        setHitInfo(infoB, pb, scale(na, -1.0f), dist, 0.0f, false);
        finish(infoA, infoB, true);
        return false;
    }

    // Clip the incident face to the reference face's side planes, then to
    // the reference face; two fixed buffers, never more than they hold.
    const vector3 rp = ra[p], rq = ra[q];
    // The normals point into R, so a value of 0 or more is inside. The reference face comes last
    // because the depths left by the final pass are read as depths below it.
    const Plane planes[5] = {{{-rp.x, -rp.y, -rp.z}, eR[p]},
                             {{rp.x, rp.y, rp.z}, eR[p]},
                             {{-rq.x, -rq.y, -rq.z}, eR[q]},
                             {{rq.x, rq.y, rq.z}, eR[q]},
                             {{-np.x, -np.y, -np.z}, eR[c]}};
    vector3 buf[2][kClipCapacity];
    float depths[kClipCapacity];
    for (int k = 0; k < 4; ++k) buf[0][k] = corners[k];
    int count = 4, cur = 0, passes = 0;
    for (const Plane& pl : planes) {
        // Keeps room for two output corners per input corner. A convex polygon gains at most one
        // corner per plane, so the quad has at most 8 before the fifth pass, and 16 fit.
        if (2 * count > kClipCapacity) break;
        int out = 0;
        clipPolygonByPlane(buf[cur], count, pl, buf[cur ^ 1], depths, &out);
        // Input and output swap buffers on each pass; buf[cur] holds the latest polygon.
        cur ^= 1;
        count = out;
        ++passes;
        if (count == 0) break;
    }
    // If the loop stopped early, depths belong to another plane, so they are measured again from
    // the reference face.
    if (passes < 5 && count > 0)
        for (int k = 0; k < count; ++k) depths[k] = eR[c] - dot(np, buf[cur][k]);
    int deepest = -1;
    float D = -FLT_MAX;
    for (int k = 0; k < count; ++k)
        if (deepest < 0 || depths[k] > D) D = depths[k], deepest = k;

    vector3 P, Q;
    float outSep;
    // Clipping left no corner, or only corners more than 0.001 outside the face.
    if (deepest < 0 || D < -0.001f) {
        // No axis separates the boxes, so they touch: the incident corner
        // deepest along -n', and its foot on the reference face.
        int k0 = 0;
        for (int k = 1; k < 4; ++k)
            if (dot(np, corners[k]) < dot(np, corners[k0])) k0 = k;
        const vector3 rel = corners[k0];
        P = add(rel, cR);
        // Its foot on the reference face, kept within the face.
        auto clampTo = [](float x, float e) { return x > e ? e : (x < -e ? -e : x); };
        Q = add(add(add(cR, scale(np, eR[c])), scale(rp, clampTo(dot(rp, rel), eR[p]))),
                scale(rq, clampTo(dot(rq, rel), eR[q])));
        // The clipped depth is unusable here, so the depth on the chosen axis is reported.
        outSep = sep;
    } else {
        P = add(buf[cur][deepest], cR);
        // Lifts the deepest point onto the reference face: with eR[c] = 1 and a point 0.8 along
        // np, D is 0.2, Q lies at 1.0 and the separation is -0.2.
        Q = add(P, scale(np, D));
        outSep = -D;
    }
    // Whichever box is the reference, A's record ends up with n and B's with -n.
    setHitInfo(infoR, Q, refIsA ? n : scale(n, -1.0f), outSep, 0.0f, true);
    setHitInfo(infoI, P, refIsA ? scale(n, -1.0f) : n, outSep, 0.0f, true);
    finish(infoA, infoB, false);
    return true;
}

bool testOBBOBBInfo(const obb& a, const obb& b, KxHitInfo* infoA, KxHitInfo* infoB) {
    // Local records let a caller pass null for either one. They are copied out whatever the
    // result, so a miss still delivers the near points.
    KxHitInfo sa = freshHitInfo(), sb = freshHitInfo();
    const bool hit = collideOBBOBB(a, b, &sa, &sb, false, true);
    if (infoA) infoA->assign(sa);
    if (infoB) infoB->assign(sb);
    return hit;
}

bool testAABBAABBInfo(const aabb& a, const aabb& b, KxHitInfo* infoA, KxHitInfo* infoB) {
    // Both converted boxes have the identity as their axes, so the inverses are never needed here.
    return testOBBOBBInfo(obbFromAABB(a), obbFromAABB(b), infoA, infoB);
}

bool testAABBOBBInfo(const aabb& a, const obb& b, KxHitInfo* infoA, KxHitInfo* infoB) {
    return testOBBOBBInfo(obbFromAABB(a), b, infoA, infoB);
}
