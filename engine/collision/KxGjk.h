// The GJK solver: the simplex of Minkowski-difference points with its
// reduction steps, and KxCollisionGjk's queries of two convex shapes
// (overlap, hit records with EPA penetration, closest points, casts of
// moving shapes). All working state lives on the caller's stack.
#pragma once
#include "engine/core/KxDTI.h"
#include "engine/core/KxMath.h"

#include <cfloat>
#include <cstdint>

struct KxHitInfo;
class KxGeomConvex;
class KxGeomMinkowskiDiffBase;

constexpr float kGjkRepeatDistSq = 0.001f;   // bits 0x3A83126F
constexpr uint32_t kGjkRepeatCount = 2;
// The simplex drops a point nearer than 1e-5 of the points' magnitude.
constexpr float kGjkDropRelSq = 1e-10f;

struct KxGjkSimplex {
    uint32_t count;
    vector3 w[6];    // points of the difference; only four are used
    vector3 pA[6];   // the support point of A behind each w
    vector3 pB[6];   // the support point of B behind each w
    vector3 v;       // nearest point to the origin after the last reduction
    vector3 lastW;
    uint32_t repeatCount;

    void reset();
    // Offers a point; one within 1e-5 of the points' magnitude of the
    // current simplex (of its plane, for a triangle) is dropped (counts 1 to 3).
    void addVertex(const vector3& point, const vector3& supportA, const vector3& supportB);
    // Stores the point whatever it repeats (the ray casts).
    bool append(const vector3& point, const vector3& supportA, const vector3& supportB);
    // Reduces to the feature nearest the origin and sets v; false for a
    // count of 0 or above 4.
    bool closest();
};

// The segment step: reduces a two-point simplex, returns v.
vector3 closestSegmentOrigin(KxGjkSimplex& s);
// The triangle step on points a, b, c: the nearest point and its feature as
// indices into (a, b, c); returns the feature's point count.
int closestTriangleOrigin(const vector3& a, const vector3& b, const vector3& c, vector3* outV, int outFeature[3]);
// The tetrahedron step; false when the origin is inside (simplex kept).
bool closestTetrahedronOrigin(KxGjkSimplex& s, vector3* outV);
bool isOriginOutsidePlane(const vector3& a, const vector3& b, const vector3& c, const vector3& d);
// Closest points of A and B from the simplex; dAB = pB - pA, dBA = pA - pB.
void getWitnessPoints(const KxGjkSimplex& s, vector3* outA, vector3* outB, vector3* outAB, vector3* outBA);

class KxCollisionGjk : public KxObject {
    KX_DECLARE_CLASS(KxCollisionGjk, KxObject)
public:
    KxCollisionGjk();
    KxCollisionGjk(float tolerance, uint32_t iterationLimit);

    bool isHit(const KxGeomConvex* a, const KxGeomConvex* b);
    bool runOverlap(const KxGeomConvex* a, const KxGeomConvex* b, const KxGeomMinkowskiDiffBase& difference);
    bool isHitInfo(const KxGeomConvex* a, const KxGeomConvex* b, KxHitInfo* infoA, KxHitInfo* infoB);
    // Always false; the records carry the result.
    bool getClosestPoints(const KxGeomConvex* a, const KxGeomConvex* b, const vector3& offsetA,
                          const vector3& offsetB, KxHitInfo* infoA, KxHitInfo* infoB);

    bool isHitCast(const KxGeomConvex* a, const KxGeomConvex* b, const vector3& moveA, KxHitInfo* infoA,
                   KxHitInfo* infoB);
    bool isHitCastBoth(const KxGeomConvex* a, const KxGeomConvex* b, const vector3& moveA, const vector3& moveB,
                       KxHitInfo* infoA, KxHitInfo* infoB);
    bool castRelative(const vector3& moveA, const vector3& moveB, const KxGeomConvex* a, const KxGeomConvex* b,
                      KxHitInfo* outA, KxHitInfo* outB) const;
    bool castRay(const vector3& r, const KxGeomMinkowskiDiffBase& difference, KxHitInfo* outA,
                 KxHitInfo* outB) const;

    KxGjkSimplex mSimplex;
    uint32_t mIterationLimit;
    float mTolerance;   // compared with squared distances
    uint32_t mReserved[2];
    vector3 mReservedDir;

private:
    // isHitInfo; *outOverlap tells whether the distance loop ended in
    // contact, whatever EPA's flag.
    bool hitInfo(const KxGeomConvex* a, const KxGeomConvex* b, KxHitInfo* infoA, KxHitInfo* infoB,
                 bool* outOverlap);
    // The distance steps of the record and closest-point queries from the
    // first support point w (with its pair); how they ended. repeatSq 0
    // leaves out the repeat test.
    enum { kLoopApart, kLoopTouching, kLoopFailed };
    int distanceLoop(const KxGeomMinkowskiDiffBase& diff, float touchSq, float repeatSq, vector3* w, vector3* pA,
                     vector3* pB);
};
