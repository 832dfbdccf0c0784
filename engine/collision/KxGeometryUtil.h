// Small operations on the value types that the intersection tests, the
// solvers and the property system share, and the hit record they fill.
#pragma once
#include "engine/core/KxMath.h"

#include <cfloat>

// Degenerate input: one policy for every geometry function, so that finite
// input never yields NaN or infinity.
// - A segment (a capsule or cylinder axis) whose squared length is below
//   kDegenerateLengthSq is its p0: a point, or a sphere.
// - A zero direction where a unit one is needed becomes +x (unitOrX).
// - A triangle whose |e0 x e1|^2 is at most FLT_EPSILON*a*c (a = |e0|^2,
//   c = |e1|^2) measures as its three edges; the test is relative
//   to its size, so small valid triangles keep their face.
// - Nothing divides by a length below FLT_EPSILON, nor by a determinant
//   below FLT_EPSILON times the product of the lengths it is made of.
constexpr float kDegenerateLengthSq = FLT_EPSILON;

inline bool isDegenerateSegment(const vector3& p0, const vector3& p1) {
    const float dx = p1.x - p0.x, dy = p1.y - p0.y, dz = p1.z - p0.z;
    return dx * dx + dy * dy + dz * dz < kDegenerateLengthSq;
}
inline bool isDegenerateSegment(const linesegment& s) { return isDegenerateSegment(s.p0, s.p1); }

// From the Gram terms of the edges e0 = p1 - p0 and e1 = p2 - p0, for code
// that divides by a c - b b itself: rounding leaves that difference up to a
// few FLT_EPSILON a c away from |e0 x e1|^2.
inline bool isNeedleTriangle(float a, float b, float c) { return a * c - b * b <= FLT_EPSILON * a * c; }
// From the cross product itself, for code that divides by |e0 x e1|^2 (or
// takes its unit): nearly collinear edges pass the Gram test with a cross
// product of zero.
bool isNeedleTriangle(const vector3& e0, const vector3& e1);
bool isNeedleTriangle(const triangle& t);

// d / |d|, or (1, 0, 0) when |d| is below FLT_EPSILON.
vector3 unitOrX(const vector3& d);

// Signed distance n.p + dist of a point to a plane.
inline float planeDistance(const Plane& pl, const vector3& p) {
    return pl.normal.x * p.x + pl.normal.y * p.y + pl.normal.z * p.z + pl.dist;
}
inline float planeDot(const Plane& pl, const vector3& v) {
    return pl.normal.x * v.x + pl.normal.y * v.y + pl.normal.z * v.z;
}

// The larger of two floats, the second when they are equal; floatMin is the
// smaller, the second when they are equal or either is not a number.
inline float floatMax(float a, float b) { return a > b ? a : b; }
inline float floatMin(float a, float b) { return b > a ? a : b; }

// The inverse of a general 4x4 matrix (adjugate over determinant); the
// identity when the determinant is 0. src and dst may be the same matrix.
void inverseMatrix44(const matrix44& src, matrix44* dst);

// Hit record of the tests. mSeparation is negative for a penetration.
struct KxHitInfo {
    vector3 mPos;
    vector3 mNormal;
    float mSeparation;
    float mRayDist;   // distance along a sweep
    bool mHit;

    KxHitInfo() = default;
    KxHitInfo(const vector3& point, const vector3& normal, float separation, float distance, bool hit);
    void assign(const KxHitInfo& src);
};

// A fresh record: separation FLT_MAX, distance 0, no hit, point and normal
// zero with w 0. Every scratch record of the tests starts from it.
inline KxHitInfo freshHitInfo() {
    KxHitInfo h;
    h.mPos = {0.0f, 0.0f, 0.0f, 0.0f};
    h.mNormal = {0.0f, 0.0f, 0.0f, 0.0f};
    h.mSeparation = FLT_MAX;
    h.mRayDist = 0.0f;
    h.mHit = false;
    return h;
}

// Writes all five fields when the record is given.
inline void setHitInfo(KxHitInfo* info, const vector3& pos, const vector3& normal, float separation, float distance,
                       bool hit) {
    if (info) *info = KxHitInfo(pos, normal, separation, distance, hit);
}

// normal = unit((p1 - p0) x (p2 - p0)), dist = -(normal . p0).
Plane planeFromPoints(const vector3& p0, const vector3& p1, const vector3& p2);

// unit((p1 - p0) x (p2 - p0)).
vector3 getTriangleNormal(const triangle& t);

// True when q lies inside (or within tolerance of) each edge of abc, inside
// being the side that n's winding selects.
bool isPointInTriangle(const vector3& a, const vector3& b, const vector3& c, const vector3& n, const vector3& q,
                       float tolerance);
