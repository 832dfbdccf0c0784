// Small operations on the value types that the intersection tests, the
// solvers and the property system share, and the hit record they fill.
#pragma once
#include "engine/core/KxMath.h"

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

// normal = unit((p1 - p0) x (p2 - p0)), dist = -(normal . p0).
Plane planeFromPoints(const vector3& p0, const vector3& p1, const vector3& p2);

// unit((p1 - p0) x (p2 - p0)).
vector3 getTriangleNormal(const triangle& t);

// True when q lies inside (or within tolerance of) each edge of abc, inside
// being the side that n's winding selects.
bool isPointInTriangle(const vector3& a, const vector3& b, const vector3& c, const vector3& n, const vector3& q,
                       float tolerance);
