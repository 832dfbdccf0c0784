// Closest features of possibly degenerate triangles.
#include "engine/collision/KxTriangleClosest.h"

#include "engine/collision/KxContactHelpers.h"
#include "engine/collision/KxDistance.h"
#include "engine/collision/KxTriangleContact.h"

#include <initializer_list>

using namespace kxcontact;

namespace {

// Finds nearest points on triangles that may have collapsed, for a single point or a second
// triangle. The point query sorts the triangle by its collapsed edges, then by isSliverTriangle,
// and passes only one with a usable face to testTrianglePointInfo. The pair query takes the least
// of the edge pairs, then tries corners against the other face, guarded by isSliverTriangle again.
// pointCase leaves mHit as the caller set it.
void pointCase(const vector3& c, const vector3& p, KxHitInfo& r) {
    const vector3 d = sub(c, p);
    r.mPos = make(c.x, c.y, c.z);
    r.mNormal = unitGuarded(d);
    r.mSeparation = floatSqrt(lengthSq(d));
    r.mRayDist = 0.0f;
}


} // namespace

bool isSliverTriangle(const triangle& t) {
    constexpr float kLongEdge = 500000.0f;
    const vector3 e01 = sub(t.p1, t.p0), e12 = sub(t.p2, t.p1), e20 = sub(t.p0, t.p2);
    for (const vector3* e : {&e01, &e12, &e20}) {
        const float len = floatSqrt(lengthSq(*e));
        if (len >= kLongEdge || len < FLT_EPSILON) return true;
    }
    const float c = dot(unitGuarded(e01), unitGuarded(e12));
    if (absFloat(c) >= 0.99999988f) return true;
    const vector3 e02 = sub(t.p2, t.p0);
    if (lengthSq(cross(e02, e01)) < 1e-4f) return true;
    const float g = dot(e02, e01);
    // In exact arithmetic this equals the squared cross product above, but in floats it can cancel
    // by itself. With e01 = (1000, 0, 0) and e02 = (1000, 0.01, 0) the cross test sees 100 and
    // passes, while both squared lengths and g come to 1e6, leaving 0.
    return lengthSq(e02) * lengthSq(e01) - g * g == 0.0f;
}

void closestTrianglePointInfo(const triangle& t, const vector3& p, KxHitInfo* info) {
    if (!info) return;
    unsigned flags = 0;
    if (lengthSq(sub(t.p0, t.p1)) < FLT_EPSILON) flags |= 1;
    if (lengthSq(sub(t.p1, t.p2)) < FLT_EPSILON) flags |= 2;
    if (lengthSq(sub(t.p2, t.p0)) < FLT_EPSILON) flags |= 4;
    if (flags == 7) {
        pointCase(t.p0, p, *info);
        return;
    }
    if (flags != 0) {
        // Indexed by flags, a row names two corners still apart. Flags 1 means p0 and p1 coincide,
        // leaving p2-p1. Flags 3 means two short edges whose sum is just long enough for p2-p0 to
        // count, leaving p0-p2.
        static constexpr int kEnds[8][2] = {{0, 0}, {2, 1}, {0, 1}, {0, 2}, {1, 0}, {1, 2}, {0, 1}, {0, 0}};
        const vector3* corner[3] = {&t.p0, &t.p1, &t.p2};
        const vector3& a = *corner[kEnds[flags][0]];
        const vector3& b = *corner[kEnds[flags][1]];
        float along = 0.0f;
        distSqPointSegment(p, linesegment(a, b), &along);
        const vector3 q = pointAlong(a, b, along);
        const vector3 d = sub(q, p);
        info->mPos = q;
        info->mNormal = unitGuarded(d);
        info->mSeparation = floatSqrt(lengthSq(d));
        return;
    }
    if (isSliverTriangle(t)) {
        pointCase(t.p0, p, *info);
        return;
    }
    // Here the normal points from the triangle toward p, the reverse of the collapsed cases, and
    // mHit is written.
    testTrianglePointInfo(t, p, info);
}

bool closestTriangleTriangleInfo(const triangle& a, const triangle& b, KxHitInfo* infoA, KxHitInfo* infoB) {
    // Distances are compared squared throughout, edge pairs and corner
    // tests alike.
    float best = FLT_MAX;
    vector3 onA = kZeroVector, onB = kZeroVector;
    const vector3* ca[3] = {&a.p0, &a.p1, &a.p2};
    const vector3* cb[3] = {&b.p0, &b.p1, &b.p2};
    for (int i = 0; i < 3; ++i) {
        const vector3& a0 = *ca[i];
        const vector3& a1 = *ca[(i + 1) % 3];
        // Collapsed edges are treated as points, so distSqSegmentSegment is given only edges that
        // have length.
        const bool degA = lengthSq(sub(a1, a0)) < FLT_EPSILON;
        for (int j = 0; j < 3; ++j) {
            const vector3& b0 = *cb[j];
            const vector3& b1 = *cb[(j + 1) % 3];
            const bool degB = lengthSq(sub(b1, b0)) < FLT_EPSILON;
            float dsq;
            vector3 pa, pb;
            if (degA && degB) {
                pa = a0;
                pb = b0;
                dsq = lengthSq(sub(pb, pa));
            } else if (degA) {
                float t = 0.0f;
                dsq = distSqPointSegment(a0, linesegment(b0, b1), &t);
                pa = a0;
                pb = pointAlong(b0, b1, t);
            } else if (degB) {
                float t = 0.0f;
                dsq = distSqPointSegment(b0, linesegment(a0, a1), &t);
                pa = pointAlong(a0, a1, t);
                pb = b0;
            } else {
                float ta = 0.0f, tb = 0.0f;
                dsq = distSqSegmentSegment(linesegment(a0, a1), linesegment(b0, b1), &ta, &tb);
                pa = pointAlong(a0, a1, ta);
                pb = pointAlong(b0, b1, tb);
            }
            if (dsq < best) {
                best = dsq;
                onA = pa;
                onB = pb;
            }
        }
    }
    // Separate triangles are nearest at two edges or at a corner and a face, so the corners
    // complete the search. A sliver is left to its edges. On a tie the edge pair stays.
    if (!isSliverTriangle(b)) {
        for (const vector3* c : ca) {
            KxHitInfo r = freshHitInfo();
            testTrianglePointInfo(b, *c, &r);
            if (r.mSeparation * r.mSeparation < best) {
                best = r.mSeparation * r.mSeparation;
                onA = *c;
                onB = r.mPos;
            }
        }
    }
    if (!isSliverTriangle(a)) {
        for (const vector3* c : cb) {
            KxHitInfo r = freshHitInfo();
            testTrianglePointInfo(a, *c, &r);
            if (r.mSeparation * r.mSeparation < best) {
                best = r.mSeparation * r.mSeparation;
                onA = r.mPos;
                onB = *c;
            }
        }
    }
    vector3 n = sub(onB, onA);
    const float d = floatSqrt(lengthSq(n));
    // Below FLT_EPSILON the difference is not divided, so touching records carry a normal of
    // almost no length.
    if (d >= FLT_EPSILON) n = scale(n, 1.0f / d);
    const bool touching = d < FLT_EPSILON;
    setHitInfo(infoA, make(onA.x, onA.y, onA.z), n, d, 0.0f, touching);
    setHitInfo(infoB, make(onB.x, onB.y, onB.z), neg(n), d, 0.0f, touching);
    return touching;
}
