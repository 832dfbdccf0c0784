// The GJK queries of KxCollisionGjk: overlap, hit records, closest points
// and the casts of moving convex shapes.
#include "engine/collision/KxGjk.h"

#include "engine/collision/KxEpa.h"
#include "engine/collision/KxGjkRayCast.h"
#include "engine/collision/KxMinkowski.h"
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

sphere boundsOf(const KxGeomConvex* g) {
    sphere s;
    g->getSphere(s);
    return s;
}

vector3 centreOf(const sphere& s) { return make(s.pos.x, s.pos.y, s.pos.z); }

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

// The pair without its margins.
class CoreDifference final : public KxGeomMinkowskiDiffBase {
public:
    using KxGeomMinkowskiDiffBase::KxGeomMinkowskiDiffBase;
    float getMargin() const override { return 0.0f; }
};

// A distance step that gains less than this share of |v|^2 (vv - v.w <=
// kProgress vv) has no progress left: v is the distance within 1e-5.
constexpr float kProgress = 1e-5f;

// The squared bounds of a pair: the touching tolerance and the repeat
// distance hold as given for shapes of unit size and above, and shrink with
// the square of a smaller pair's size, which they would otherwise exceed.
struct Bounds {
    float touchSq;
    float repeatSq;
};

Bounds boundsOf(const KxGeomConvex* a, const KxGeomConvex* b, const sphere& sa, const sphere& sb, float tolerance) {
    const float s = floatMax(sa.r + a->getMargin(), sb.r + b->getMargin());
    const float k = s < 1.0f ? s * s : 1.0f;
    return {tolerance * k, kGjkRepeatDistSq * k};
}

// The support along -v falls short of the origin by more than the touching
// distance: a separating axis, the pair is apart.
inline bool separatingAxis(const vector3& v, const vector3& w, float vv, float touchSq) {
    const float vw = dot(v, w);
    return vw > 0.0f && vw * vw > touchSq * vv;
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
    const sphere sa = boundsOf(a), sb = boundsOf(b);
    const Bounds bounds = boundsOf(a, b, sa, sb, mTolerance);
    const vector3 d = firstDirection(add(centreOf(sa), centreOf(sb)));
    mSimplex.reset();
    vector3 w = support(diff, neg(d));
    KxGjkSimplex previous;
    previous.count = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < mIterationLimit; ++i) {
        // Each point is its own pair, so that the segment step yields the
        // point of the segment itself.
        mSimplex.addVertex(w, w, kZeroVector);
        if (!mSimplex.closest()) return false;
        const float vv = lengthSq(mSimplex.v);
        if (vv < bounds.touchSq) return true;
        // A step that left the simplex and v as they were repeats for ever:
        // the loop could only end separated.
        if (sameState(mSimplex, previous)) return false;
        previous = mSimplex;
        w = support(diff, neg(unitGuarded(mSimplex.v)));
        // Apart, which also ends every step without progress (vv - v.w <=
        // kProgress vv): a point that gains nothing never enters, so no
        // flat tetrahedron takes the origin in.
        if (separatingAxis(mSimplex.v, w, vv, bounds.touchSq)) return false;
    }
    return lengthSq(mSimplex.v) < bounds.touchSq;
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
    const sphere sa = boundsOf(a), sb = boundsOf(b);
    const Bounds bounds = boundsOf(a, b, sa, sb, mTolerance);
    const vector3 d = firstDirection(sub(centreOf(sa), centreOf(sb)));
    mSimplex.reset();
    vector3 w = support(m, neg(d));
    vector3 pA = m.supportA, pB = m.supportB;
    const int end = distanceLoop(m, bounds.touchSq, bounds.repeatSq, &w, &pA, &pB);
    if (end == kLoopFailed) return false;
    if (end != kLoopTouching) {
        if (infoA || infoB) writeSeparated(mSimplex, infoA, infoB);
        return false;
    }
    *outOverlap = true;
    if (!infoA && !infoB) return true;

    // The records describe the cores: with margins the cores take their own
    // distance steps, and are apart within the margins or go to EPA, which
    // on the margins' rounding would not reach the cores' depth in its steps.
    const KxGeomMinkowskiDiffBase* epaDifference = &m;
    const CoreDifference core(a, b);
    if (m.getMargin() > 0.0f) {
        const KxGjkSimplex inflated = mSimplex;
        mSimplex.reset();
        w = support(core, neg(d));
        pA = core.supportA, pB = core.supportB;
        const int coreEnd = distanceLoop(core, bounds.touchSq, bounds.repeatSq, &w, &pA, &pB);
        if (coreEnd == kLoopApart) {
            vector3 wa, wb, dab, dba;
            getWitnessPoints(mSimplex, &wa, &wb, &dab, &dba);
            const float gap = floatSqrt(lengthSq(dab));
            setHitInfo(infoA, wa, unitGuarded(dab), gap, 0.0f, true);
            setHitInfo(infoB, wb, unitGuarded(dba), gap, 0.0f, true);
            return true;
        }
        if (coreEnd == kLoopTouching) epaDifference = &core;
        else mSimplex = inflated;
    }

    KxCollisionEpa epa;
    const bool h = epa.build(epaDifference, mSimplex);
    vector3 nf, triA[3], triB[3];
    const bool found = epa.expand(&nf, triA, triB);
    const vector3 n = unitGuarded(nf);
    vector3 cA, cB;
    float separation;
    if (found) {
        // The depth is the face plane's below the origin, less the margins
        // that inflate the difference: the cores' own; the contact points
        // are the corners' support points at the origin's foot on it.
        float k[3];
        epa.getFootWeights(k);
        cA = add(add(scale(triA[0], k[0]), scale(triA[1], k[1])), scale(triA[2], k[2]));
        cB = add(add(scale(triB[0], k[0]), scale(triB[1], k[1])), scale(triB[2], k[2]));
        separation = epaDifference->getMargin() - epa.getDepth();
    } else {
        KxHitInfo ra = freshHitInfo(), rb = freshHitInfo();
        getClosestPoints(a, b, kZeroVector, nf, &ra, &rb);
        cA = ra.mPos;
        cB = sub(rb.mPos, nf);
        separation = -floatSqrt(lengthSq(sub(cA, cB)));
    }
    setHitInfo(infoA, cA, n, separation, 0.0f, h);
    setHitInfo(infoB, cB, neg(n), separation, 0.0f, h);
    epa.block.release();
    return h;
}

bool KxCollisionGjk::getClosestPoints(const KxGeomConvex* a, const KxGeomConvex* b, const vector3& offsetA,
                                      const vector3& offsetB, KxHitInfo* infoA, KxHitInfo* infoB) {
    const KxGeomMinkowskiDiffLiner l(a, b, offsetA, offsetB);
    const sphere sa = boundsOf(a), sb = boundsOf(b);
    const Bounds bounds = boundsOf(a, b, sa, sb, mTolerance);
    const vector3 d = firstDirection(scale(add(centreOf(sa), centreOf(sb)), 0.5f));
    mSimplex.reset();
    vector3 w = support(l, neg(d));
    vector3 pA = l.supportA, pB = l.supportB;
    // The first point always enters, so the witness points never fall back
    // to the origin for want of one.
    if (distanceLoop(l, bounds.touchSq, 0.0f, &w, &pA, &pB) == kLoopFailed) return false;
    if (infoA || infoB) writeSeparated(mSimplex, infoA, infoB);
    return false;
}

int KxCollisionGjk::distanceLoop(const KxGeomMinkowskiDiffBase& diff, float touchSq, float repeatSq, vector3* w,
                                 vector3* pA, vector3* pB) {
    bool apart = false;
    KxGjkSimplex last = mSimplex;
    for (uint32_t i = 0; i < mIterationLimit; ++i) {
        if (repeatSq > 0.0f) {
            if (lengthSq(sub(*w, mSimplex.lastW)) < repeatSq) {
                if (++mSimplex.repeatCount >= kGjkRepeatCount) break;
            } else {
                mSimplex.repeatCount = 0;
            }
        }
        last = mSimplex;
        mSimplex.addVertex(*w, *pA, *pB);
        if (!mSimplex.closest()) return kLoopFailed;
        const float vv = lengthSq(mSimplex.v);
        if (vv < touchSq) {
            if (!apart) return kLoopTouching;
            // Rounding collapsed a simplex of shapes known to be apart: the
            // one before stands.
            mSimplex = last;
            break;
        }
        *w = support(diff, neg(unitGuarded(mSimplex.v)));
        *pA = diff.supportA;
        *pB = diff.supportB;
        if (separatingAxis(mSimplex.v, *w, vv, touchSq)) apart = true;
        if (vv - dot(mSimplex.v, *w) <= kProgress * vv) break;
    }
    return lengthSq(mSimplex.v) < touchSq && !apart ? kLoopTouching : kLoopApart;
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
