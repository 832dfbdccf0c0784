// The GJK simplex: offering points, the reduction steps and the witness
// points.
#include "engine/collision/KxContactHelpers.h"
#include "engine/collision/KxDistance.h"
#include "engine/collision/KxGjk.h"
#include "engine/collision/KxTriangleClosest.h"
#include "engine/collision/KxTriangleContact.h"

using namespace kxcontact;

void KxGjkSimplex::reset() {
    count = 0;
    v = kZeroVector;
    lastW = make(FLT_MAX, FLT_MAX, FLT_MAX);
    repeatCount = 0;
}

bool KxGjkSimplex::append(const vector3& point, const vector3& supportA, const vector3& supportB) {
    lastW = point;
    if (count >= 6) return false;
    w[count] = point;
    pA[count] = supportA;
    pB[count] = supportB;
    ++count;
    return true;
}

void KxGjkSimplex::addVertex(const vector3& point, const vector3& supportA, const vector3& supportB) {
    lastW = point;
    if (count == 1) {
        if (lengthSq(sub(point, w[0])) < FLT_EPSILON) return;
    } else if (count == 2) {
        float along = 0.0f;
        if (distSqPointSegment(point, linesegment(w[0], w[1]), &along) < FLT_EPSILON) return;
    } else if (count == 3) {
        const triangle t{w[0], w[1], w[2]};
        KxHitInfo r = freshHitInfo();
        if (testTrianglePointInfo(t, point, &r) || r.mSeparation < FLT_EPSILON) return;
        const Plane pl = planeFromPoints(w[0], w[1], w[2]);
        if (absFloat(planeDistance(pl, point)) < FLT_EPSILON) return;
    }
    append(point, supportA, supportB);
}

namespace {

void keep(KxGjkSimplex& s, const int* slots, int n) {
    vector3 w[3], a[3], b[3];
    for (int i = 0; i < n; ++i) w[i] = s.w[slots[i]], a[i] = s.pA[slots[i]], b[i] = s.pB[slots[i]];
    for (int i = 0; i < n; ++i) s.w[i] = w[i], s.pA[i] = a[i], s.pB[i] = b[i];
    s.count = static_cast<uint32_t>(n);
}

} // namespace

vector3 closestSegmentOrigin(KxGjkSimplex& s) {
    const vector3 ab = sub(s.w[1], s.w[0]);
    const float t0 = -dot(ab, s.w[0]);
    const float len = lengthSq(ab);
    if (t0 <= 0.0f) {
        s.count = 1;
        return s.w[0];
    }
    if (t0 < len) {
        // The point of the segment itself. Interpolating pA - pB gives the
        // same point only while w = pA - pB; the margins push w out along
        // each search direction, and v would then miss the origin by up to
        // their sum, so that overlapping shapes read as apart.
        return add(s.w[0], scale(ab, t0 / len));
    }
    const int one[1] = {1};
    keep(s, one, 1);
    return s.w[0];
}

int closestTriangleOrigin(const vector3& a, const vector3& b, const vector3& c, vector3* outV, int f[3]) {
    const vector3 ab = sub(b, a), ac = sub(c, a);
    const float d1 = -dot(ab, a), d2 = -dot(ac, a);
    const float d3 = -dot(ab, b), d4 = -dot(ac, b);
    const float d5 = -dot(ab, c), d6 = -dot(ac, c);
    const float vc = d1 * d4 - d3 * d2;
    const float vb = d5 * d2 - d1 * d6;
    const float va = d3 * d6 - d5 * d4;
    auto vertex = [&](int i, const vector3& p) {
        f[0] = i;
        *outV = p;
        return 1;
    };
    auto edge = [&](int i, int j, const vector3& p) {
        f[0] = i;
        f[1] = j;
        *outV = p;
        return 2;
    };
    if (d1 <= 0.0f && d2 <= 0.0f) return vertex(0, a);
    if (d3 >= 0.0f && d4 <= d3) return vertex(1, b);
    if (vc <= 0.0f && d1 >= 0.0f && d3 <= 0.0f) {
        const float t = d1 / (d1 - d3);
        if (t < 0.0f) return vertex(0, a);
        return edge(0, 1, add(a, scale(ab, t)));
    }
    if (d6 >= 0.0f && d5 <= d6) return vertex(2, c);
    if (vb <= 0.0f && d2 >= 0.0f && d6 <= 0.0f) {
        const float t = d2 / (d2 - d6);
        if (t < 0.0f) return vertex(0, a);
        return edge(0, 2, add(a, scale(ac, t)));
    }
    if (va <= 0.0f && d4 - d3 >= 0.0f && d5 - d6 >= 0.0f) {
        const float t = (d4 - d3) / ((d4 - d3) + (d5 - d6));
        if (t < 0.0f) return vertex(1, b);
        return edge(1, 2, add(b, scale(sub(c, b), t)));
    }
    const float k = 1.0f / (va + vb + vc);
    f[0] = 0;
    f[1] = 1;
    f[2] = 2;
    *outV = add(a, add(scale(ab, vb * k), scale(ac, vc * k)));
    return 3;
}

bool isOriginOutsidePlane(const vector3& a, const vector3& b, const vector3& c, const vector3& d) {
    const triangle t{a, b, c};
    const vector3 n = getTriangleNormal(t);
    return -dot(n, a) * dot(n, sub(d, a)) < 0.0f;
}

bool closestTetrahedronOrigin(KxGjkSimplex& s, vector3* outV) {
    static constexpr int kFaces[4][4] = {{0, 1, 2, 3}, {0, 2, 3, 1}, {0, 3, 1, 2}, {1, 3, 2, 0}};
    float best = FLT_MAX;
    int bestSlots[3] = {0, 0, 0};
    int bestCount = 0;
    for (const auto& f : kFaces) {
        if (!isOriginOutsidePlane(s.w[f[0]], s.w[f[1]], s.w[f[2]], s.w[f[3]])) continue;
        vector3 q;
        int feature[3];
        const int n = closestTriangleOrigin(s.w[f[0]], s.w[f[1]], s.w[f[2]], &q, feature);
        const float qq = lengthSq(q);
        if (qq < best) {
            best = qq;
            *outV = q;
            bestCount = n;
            for (int i = 0; i < n; ++i) bestSlots[i] = f[feature[i]];
        }
    }
    if (bestCount == 0) return false;
    keep(s, bestSlots, bestCount);
    return true;
}

bool KxGjkSimplex::closest() {
    switch (count) {
    case 1:
        v = w[0];
        return true;
    case 2:
        v = closestSegmentOrigin(*this);
        return true;
    case 3: {
        int feature[3];
        vector3 q;
        const int n = closestTriangleOrigin(w[0], w[1], w[2], &q, feature);
        keep(*this, feature, n);
        v = q;
        return true;
    }
    case 4: {
        vector3 q = kZeroVector;
        if (!closestTetrahedronOrigin(*this, &q)) q = kZeroVector;
        v = q;
        return true;
    }
    default:
        return false;
    }
}

void getWitnessPoints(const KxGjkSimplex& s, vector3* outA, vector3* outB, vector3* outAB, vector3* outBA) {
    vector3 a = kZeroVector, b = kZeroVector;
    switch (s.count) {
    case 0:
        break;
    case 1:
        a = s.pA[0];
        b = s.pB[0];
        break;
    case 2: {
        const bool degA = isDegenerateSegment(s.pA[0], s.pA[1]);
        const bool degB = isDegenerateSegment(s.pB[0], s.pB[1]);
        if (degA && degB) {
            a = s.pA[0];
            b = s.pB[0];
        } else if (degA) {
            float t = 0.0f;
            distSqSegmentPoint(linesegment(s.pB[0], s.pB[1]), s.pA[0], &t);
            a = s.pA[0];
            b = pointAlong(s.pB[0], s.pB[1], t);
        } else if (degB) {
            float t = 0.0f;
            distSqSegmentPoint(linesegment(s.pA[0], s.pA[1]), s.pB[0], &t);
            a = pointAlong(s.pA[0], s.pA[1], t);
            b = s.pB[0];
        } else {
            float ta = 0.0f, tb = 0.0f;
            distSqSegmentSegment(linesegment(s.pA[0], s.pA[1]), linesegment(s.pB[0], s.pB[1]), &ta, &tb);
            a = pointAlong(s.pA[0], s.pA[1], ta);
            b = pointAlong(s.pB[0], s.pB[1], tb);
        }
        break;
    }
    case 3: {
        KxHitInfo ra, rb;
        closestTriangleTriangleInfo(triangle{s.pA[0], s.pA[1], s.pA[2]}, triangle{s.pB[0], s.pB[1], s.pB[2]}, &ra,
                                    &rb);
        a = ra.mPos;
        b = rb.mPos;
        break;
    }
    default: {
        static constexpr int kFaces[4][3] = {{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}};
        float best = FLT_MAX;
        for (const auto& fb : kFaces) {
            const triangle tb{s.pB[fb[0]], s.pB[fb[1]], s.pB[fb[2]]};
            for (const auto& fa : kFaces) {
                KxHitInfo ra, rb;
                closestTriangleTriangleInfo(triangle{s.pA[fa[0]], s.pA[fa[1]], s.pA[fa[2]]}, tb, &ra, &rb);
                if (ra.mSeparation < best) {
                    best = ra.mSeparation;
                    a = ra.mPos;
                    b = rb.mPos;
                }
            }
        }
        break;
    }
    }
    a.w = 0.0f;
    b.w = 0.0f;
    if (outA) *outA = a;
    if (outB) *outB = b;
    if (outAB) *outAB = sub(b, a);
    if (outBA) *outBA = sub(a, b);
}
