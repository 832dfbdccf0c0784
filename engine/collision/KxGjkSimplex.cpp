// The GJK simplex: offering points, the reduction steps and the witness
// points.
#include "engine/collision/KxContactHelpers.h"
#include "engine/collision/KxDistance.h"
#include "engine/collision/KxGjk.h"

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
    if (count >= 1 && count <= 3) {
        // A point within a hundred-thousandth of the points' magnitude of
        // the simplex adds nothing a float can tell apart: a flat tetrahedron
        // would read the origin as inside. The bound scales with the shapes;
        // a point or segment also drops what lies within sqrt(FLT_EPSILON)
        // at unit magnitude, a bound that shrinks with smaller points.
        float magSq = lengthSq(point);
        for (uint32_t i = 0; i < count; ++i) magSq = floatMax(magSq, lengthSq(w[i]));
        const float dropSq = kGjkDropRelSq * magSq;
        const float nearSq = floatMax(dropSq, FLT_EPSILON * floatMin(magSq, 1.0f));
        if (count == 1) {
            if (lengthSq(sub(point, w[0])) < nearSq) return;
        } else if (count == 2) {
            float along = 0.0f;
            if (distSqPointSegment(point, linesegment(w[0], w[1]), &along) < nearSq) return;
        } else {
            // Off the triangle's plane by less than the bound: its height
            // over the plane, (n.(p - w0))^2 / |n|^2, without a division.
            const vector3 n = cross(sub(w[1], w[0]), sub(w[2], w[0]));
            const float h = dot(n, sub(point, w[0]));
            if (h * h < dropSq * lengthSq(n)) return;
        }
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
    f[0] = 0;
    f[1] = 1;
    f[2] = 2;
    // The origin's foot on the plane: v = n (n.a) / |n|^2 keeps v's
    // direction where the weights of a sliver lose it to cancellation, as
    // they do when v is small beside the corners.
    const vector3 n = cross(ab, ac);
    const float nn = lengthSq(n);
    if (nn > 0.0f) {
        *outV = scale(n, dot(n, a) / nn);
    } else {
        const float k = 1.0f / (va + vb + vc);
        *outV = add(a, add(scale(ab, vb * k), scale(ac, vc * k)));
    }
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

namespace {

// The closest points of segments a0-a1 and b0-b1 by their fractions, either
// of zero length: no band for short or parallel segments, which the support
// segments of small shapes are.
float closestSegmentPair(const vector3& a0, const vector3& a1, const vector3& b0, const vector3& b1, vector3* onA,
                         vector3* onB) {
    const vector3 d1 = sub(a1, a0), d2 = sub(b1, b0), r = sub(a0, b0);
    const float a = dot(d1, d1), e = dot(d2, d2), f = dot(d2, r);
    auto clamp01 = [](float x) { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); };
    float sa = 0.0f, tb = 0.0f;
    if (a > 0.0f && e > 0.0f) {
        const float b = dot(d1, d2), c = dot(d1, r), den = a * e - b * b;
        sa = den > 0.0f ? clamp01((b * f - c * e) / den) : 0.0f;
        tb = (b * sa + f) / e;
        if (tb < 0.0f) tb = 0.0f, sa = clamp01(-c / a);
        else if (tb > 1.0f) tb = 1.0f, sa = clamp01((b - c) / a);
    } else if (a > 0.0f) {
        sa = clamp01(-dot(d1, r) / a);
    } else if (e > 0.0f) {
        tb = clamp01(f / e);
    }
    *onA = add(a0, scale(d1, sa));
    *onB = add(b0, scale(d2, tb));
    return lengthSq(sub(*onA, *onB));
}

// The foot of p on the face of triangle t, when it falls inside.
bool footInTriangle(const vector3* t, const vector3& p, vector3* foot) {
    const vector3 n = cross(sub(t[1], t[0]), sub(t[2], t[0]));
    const float nn = lengthSq(n);
    if (!(nn > 0.0f)) return false;
    for (int i = 0; i < 3; ++i)
        if (dot(n, cross(sub(t[(i + 1) % 3], t[i]), sub(p, t[i]))) < 0.0f) return false;
    *foot = sub(p, scale(n, dot(n, sub(p, t[0])) / nn));
    return true;
}

// The closest points of two triangles of support points, either possibly
// degenerate: the nearest of the edge pairs and of the corners over the
// other's face.
float closestTrianglePair(const vector3* ta, const vector3* tb, vector3* onA, vector3* onB) {
    float best = FLT_MAX;
    auto offer = [&](float d, const vector3& pa, const vector3& pb) {
        if (d < best) best = d, *onA = pa, *onB = pb;
    };
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            vector3 pa, pb;
            offer(closestSegmentPair(ta[i], ta[(i + 1) % 3], tb[j], tb[(j + 1) % 3], &pa, &pb), pa, pb);
        }
    for (int i = 0; i < 3; ++i) {
        vector3 f;
        if (footInTriangle(tb, ta[i], &f)) offer(lengthSq(sub(f, ta[i])), ta[i], f);
        if (footInTriangle(ta, tb[i], &f)) offer(lengthSq(sub(f, tb[i])), f, tb[i]);
    }
    return best;
}

} // namespace

void getWitnessPoints(const KxGjkSimplex& s, vector3* outA, vector3* outB, vector3* outAB, vector3* outBA) {
    vector3 a = kZeroVector, b = kZeroVector;
    switch (s.count) {
    case 0:
        break;
    case 1:
        a = s.pA[0];
        b = s.pB[0];
        break;
    case 2:
        closestSegmentPair(s.pA[0], s.pA[1], s.pB[0], s.pB[1], &a, &b);
        break;
    case 3:
        closestTrianglePair(s.pA, s.pB, &a, &b);
        break;
    default: {
        static constexpr int kFaces[4][3] = {{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}};
        float best = FLT_MAX;
        for (const auto& fb : kFaces) {
            const vector3 tb[3] = {s.pB[fb[0]], s.pB[fb[1]], s.pB[fb[2]]};
            for (const auto& fa : kFaces) {
                const vector3 ta[3] = {s.pA[fa[0]], s.pA[fa[1]], s.pA[fa[2]]};
                vector3 pa, pb;
                const float d = closestTrianglePair(ta, tb, &pa, &pb);
                if (d < best) best = d, a = pa, b = pb;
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
