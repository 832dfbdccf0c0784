// The GJK queries of KxCollisionGjk: overlap, hit records, closest points
// and the casts of moving convex shapes.
#include "engine/collision/KxGjk.h"

#include "engine/collision/KxEpa.h"
#include "engine/collision/KxGjkRayCast.h"
#include "engine/collision/KxMinkowski.h"
#include "engine/collision/KxTriangleClosest.h"
#include "engine/core/KxSerializer.h"

#include <cstring>

using namespace kxcontact;

KX_IMPLEMENT_CLASS(KxCollisionGjk, KxObject)

namespace {

// Coincident bounding-sphere centres (or, for the overlap query, centres
// symmetric about the origin) leave no first direction: +x then.
vector3 firstDirection(const vector3& d) {
    if (floatSqrt(lengthSq(d)) < FLT_EPSILON) return make(1.0f, 0.0f, 0.0f);
    return unitGuarded(d);
}

vector3 centreOf(const KxGeomConvex* g) {
    sphere s;
    g->getSphere(s);
    return make(s.pos.x, s.pos.y, s.pos.z);
}

vector3 support(const KxGeomConvex& diff, const vector3& dir) {
    vector3 out;
    diff.getSupportMarginMinkowski(out, dir);
    out.w = 0.0f;
    return out;
}

// The state a distance step is a function of: the simplex's points and v.
bool sameState(const KxGjkSimplex& a, const KxGjkSimplex& b) {
    if (a.count != b.count || std::memcmp(&a.v, &b.v, sizeof(float) * 3) != 0) return false;
    const size_t n = sizeof(vector3) * (a.count > 6 ? 6 : a.count);
    return std::memcmp(a.w, b.w, n) == 0 && std::memcmp(a.pA, b.pA, n) == 0 && std::memcmp(a.pB, b.pB, n) == 0;
}

void writeSeparated(const KxGjkSimplex& s, KxHitInfo* infoA, KxHitInfo* infoB) {
    vector3 pA, pB, dAB, dBA;
    getWitnessPoints(s, &pA, &pB, &dAB, &dBA);
    setHitInfo(infoA, pA, unitGuarded(dAB), floatSqrt(lengthSq(dAB)), 0.0f, false);
    setHitInfo(infoB, pB, unitGuarded(dBA), floatSqrt(lengthSq(dBA)), 0.0f, false);
}

} // namespace

KxCollisionGjk::KxCollisionGjk() : KxCollisionGjk(FLT_EPSILON, 64) {}

KxCollisionGjk::KxCollisionGjk(float tolerance, uint32_t iterationLimit)
    : mIterationLimit(iterationLimit), mTolerance(tolerance), mReserved{0, 0} {
    mSimplex.reset();
    mReservedDir = make(0.0f, 0.0f, 1.0f);
}

bool KxCollisionGjk::isHit(const KxGeomConvex* a, const KxGeomConvex* b) {
    const KxGeomMinkowskiDiffBase m(a, b);
    return runOverlap(a, b, m);
}

bool KxCollisionGjk::runOverlap(const KxGeomConvex* a, const KxGeomConvex* b,
                                const KxGeomMinkowskiDiffBase& diff) {
    const vector3 d = firstDirection(add(centreOf(a), centreOf(b)));
    mSimplex.reset();
    vector3 w = support(diff, neg(d));
    KxGjkSimplex previous;
    previous.count = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < mIterationLimit; ++i) {
        // Each point is its own pair, so that the segment step yields the
        // point of the segment itself.
        mSimplex.addVertex(w, w, kZeroVector);
        if (!mSimplex.closest()) return false;
        if (lengthSq(mSimplex.v) < mTolerance) return true;
        // A step that left the simplex and v as they were repeats for ever:
        // the loop could only end separated.
        if (sameState(mSimplex, previous)) return false;
        previous = mSimplex;
        w = support(diff, neg(unitGuarded(mSimplex.v)));
    }
    return lengthSq(mSimplex.v) < mTolerance;
}

bool KxCollisionGjk::isHitInfo(const KxGeomConvex* a, const KxGeomConvex* b, KxHitInfo* infoA,
                               KxHitInfo* infoB) {
    bool overlap = false;
    return hitInfo(a, b, infoA, infoB, &overlap);
}

bool KxCollisionGjk::hitInfo(const KxGeomConvex* a, const KxGeomConvex* b, KxHitInfo* infoA, KxHitInfo* infoB,
                             bool* outOverlap) {
    *outOverlap = false;
    const KxGeomMinkowskiDiffBase m(a, b);
    const vector3 d = firstDirection(sub(centreOf(a), centreOf(b)));
    mSimplex.reset();
    vector3 w = support(m, neg(d));
    vector3 pA = m.supportA, pB = m.supportB;
    for (uint32_t i = 0; i < mIterationLimit; ++i) {
        if (lengthSq(sub(w, mSimplex.lastW)) < kGjkRepeatDistSq) {
            if (++mSimplex.repeatCount >= kGjkRepeatCount) break;
        } else {
            mSimplex.repeatCount = 0;
        }
        mSimplex.addVertex(w, pA, pB);
        if (!mSimplex.closest()) return false;
        if (lengthSq(mSimplex.v) < mTolerance) break;
        w = support(m, neg(unitGuarded(mSimplex.v)));
        pA = m.supportA;
        pB = m.supportB;
    }
    if (!(lengthSq(mSimplex.v) < mTolerance)) {
        if (infoA || infoB) writeSeparated(mSimplex, infoA, infoB);
        return false;
    }
    *outOverlap = true;
    if (!infoA && !infoB) return true;

    KxCollisionEpa epa;
    const bool h = epa.build(&m, mSimplex);
    vector3 nf, triA[3], triB[3];
    const bool found = epa.expand(&nf, triA, triB);
    const vector3 n = unitGuarded(nf);
    vector3 cA, cB;
    if (found) {
        KxHitInfo ra = freshHitInfo(), rb = freshHitInfo();
        closestTriangleTriangleInfo(triangle{triA[0], triA[1], triA[2]}, triangle{triB[0], triB[1], triB[2]}, &ra,
                                    &rb);
        cA = ra.mPos;
        cB = rb.mPos;
    } else {
        KxHitInfo ra = freshHitInfo(), rb = freshHitInfo();
        getClosestPoints(a, b, kZeroVector, nf, &ra, &rb);
        cA = ra.mPos;
        cB = sub(rb.mPos, nf);
    }
    const float depth = floatSqrt(lengthSq(sub(cA, cB)));
    setHitInfo(infoA, cA, n, -depth, 0.0f, h);
    setHitInfo(infoB, cB, neg(n), -depth, 0.0f, h);
    epa.block.release();
    return h;
}

bool KxCollisionGjk::getClosestPoints(const KxGeomConvex* a, const KxGeomConvex* b, const vector3& offsetA,
                                      const vector3& offsetB, KxHitInfo* infoA, KxHitInfo* infoB) {
    const KxGeomMinkowskiDiffLiner l(a, b, offsetA, offsetB);
    const vector3 d = firstDirection(scale(add(centreOf(a), centreOf(b)), 0.5f));
    vector3 v = support(l, d);
    float vv = lengthSq(v);
    mSimplex.reset();
    vector3 w = support(l, neg(d));
    vector3 pA = l.supportA, pB = l.supportB;
    for (uint32_t i = 0; i < mIterationLimit; ++i) {
        // The first point always enters, so the witness points never fall
        // back to the origin for want of one.
        if (i > 0 && vv - dot(v, w) < mTolerance) break;
        mSimplex.addVertex(w, pA, pB);
        if (!mSimplex.closest()) return false;
        v = mSimplex.v;
        vv = lengthSq(v);
        if (vv < mTolerance) break;
        w = support(l, neg(unitGuarded(v)));
        pA = l.supportA;
        pB = l.supportB;
    }
    if (infoA || infoB) writeSeparated(mSimplex, infoA, infoB);
    return false;
}

// ---------------------------------------------------------------------------
// Casts

bool KxCollisionGjk::isHitCast(const KxGeomConvex* a, const KxGeomConvex* b, const vector3& moveA,
                               KxHitInfo* infoA, KxHitInfo* infoB) {
    return isHitCastBoth(a, b, moveA, kZeroVector, infoA, infoB);
}

bool KxCollisionGjk::isHitCastBoth(const KxGeomConvex* a, const KxGeomConvex* b, const vector3& moveA,
                                   const vector3& moveB, KxHitInfo* infoA, KxHitInfo* infoB) {
    // No relative move: the answer of shapes touching at the start, or none.
    // (The ray cast would turn it into a unit move along +x.)
    if (lengthSq(sub(moveB, moveA)) < FLT_EPSILON) {
        KxHitInfo ra = freshHitInfo(), rb = freshHitInfo();
        bool overlap = false;
        const bool h = hitInfo(a, b, &ra, &rb, &overlap);
        if (!overlap) return false;
        if (infoA) *infoA = ra;
        if (infoB) *infoB = rb;
        return h;
    }
    KxHitInfo r1 = freshHitInfo(), r2 = freshHitInfo();
    if (!castRelative(moveA, moveB, a, b, &r1, &r2)) return false;
    if (!infoA && !infoB) return true;
    const float t = r1.mRayDist;
    if (t == 0.0f) return isHitInfo(a, b, infoA, infoB);
    const vector3 castNormal = r1.mNormal;
    getClosestPoints(a, b, scale(moveA, t), scale(moveB, t), &r1, &r2);
    // Shapes that touch exactly at t leave no direction between their
    // points: the normal of the cast stands in for it.
    const bool pointsApart = lengthSq(sub(r2.mPos, r1.mPos)) >= FLT_EPSILON * FLT_EPSILON;
    setHitInfo(infoA, r1.mPos, pointsApart ? r1.mNormal : castNormal, 0.0f, t, true);
    setHitInfo(infoB, r2.mPos, pointsApart ? r2.mNormal : neg(castNormal), 0.0f, t, true);
    return true;
}

bool KxCollisionGjk::castRelative(const vector3& moveA, const vector3& moveB, const KxGeomConvex* a,
                                  const KxGeomConvex* b, KxHitInfo* outA, KxHitInfo* outB) const {
    const KxGeomMinkowskiDiffBase m(a, b);
    return castRay(sub(moveB, moveA), m, outA, outB);
}

bool KxCollisionGjk::castRay(const vector3& r, const KxGeomMinkowskiDiffBase& diff, KxHitInfo* outA,
                             KxHitInfo* outB) const {
    float lambda = 0.0f;
    vector3 n = kZeroVector;
    const kxgjk::CastEnd end = kxgjk::rayCast(
        r, mTolerance, mIterationLimit, [&diff](const vector3& d) { return support(diff, d); }, &lambda, &n);
    if (end == kxgjk::CastEnd::BadSimplex) {
        KxSerializer::traceObject(const_cast<KxGeomMinkowskiDiffBase*>(&diff));
        return false;
    }
    if (end == kxgjk::CastEnd::Miss) return false;
    n = unitGuarded(n);
    setHitInfo(outA, kZeroVector, n, 0.0f, lambda, true);
    setHitInfo(outB, kZeroVector, neg(n), 0.0f, lambda, true);
    return true;
}
