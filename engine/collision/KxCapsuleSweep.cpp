// Capsule sweeps by conservative advancement and one exact sphere sweep.
#include "engine/collision/KxCapsuleSweep.h"

#include "engine/collision/KxContactHelpers.h"
#include "engine/collision/KxContactTest.h"
#include "engine/collision/KxOverlapTest.h"
#include "engine/collision/KxSweep.h"
#include "engine/collision/KxTriangleContact.h"
#include "engine/collision/KxTriangleTest.h"

using namespace kxcontact;

namespace {

constexpr float kShortestMoveSq = 0.001f;
// The advancement ends touching when the separation is within this share of
// the capsule's size (radius plus axis length).
constexpr float kContactShare = 1e-4f;
constexpr int kStepLimit = 64;
constexpr int kHalvings = 32;

capsule moved(const capsule& c, const vector3& by) {
    capsule m = c;
    m.p0 = add(c.p0, by);
    m.p1 = add(c.p1, by);
    return m;
}

// overlap(c) (the start only), record(c, &capsuleRecord), nearest(seg) ->
// distance along, exact(sphere, move, dist, capsuleInfo, otherInfo),
// start(c, capsuleInfo, otherInfo): the record test with both records.
//
// The distance of two convex shapes along a straight move is convex in the
// distance travelled, and falls at the rate n.d at the current pose: its
// tangent's zero, s / (n.d) further on, never lies beyond the first
// contact. Stepping there converges on the contact from before it, and a
// tangent whose zero lies past the move's end, or a distance that no longer
// falls, means none within the move.
template <class Overlap, class Record, class Nearest, class Exact, class Start>
bool capsuleSweep(const capsule& c, const vector3& move, float shortestMoveSq, float* outDist,
                  KxHitInfo* capsuleInfo, KxHitInfo* otherInfo, Overlap overlap, Record record, Nearest nearest,
                  Exact exact, Start start) {
    if (overlap(c)) {
        put(outDist, 0.0f);
        return start(c, capsuleInfo, otherInfo);
    }
    const float mm = lengthSq(move);
    if (mm < shortestMoveSq || !(mm > 0.0f)) return false;
    const float len = floatSqrt(mm);
    const vector3 d = scale(move, 1.0f / len);
    const vector3 axis = sub(c.p1, c.p0);
    const float axisLen = floatSqrt(lengthSq(axis));
    const float touching = kContactShare * (c.r + axisLen);
    float travelled = 0.0f;
    KxHitInfo r = freshHitInfo();
    record(c, &r);
    for (int steps = 0; steps < kStepLimit; ++steps) {
        const float s = r.mSeparation, nd = dot(r.mNormal, d);
        if (s <= touching) break;
        if (!(nd > 0.0f)) return false;
        // Aimed half the touching gap short, so that the step lands apart.
        const float next = travelled + (s - 0.5f * touching) / nd;
        if (next > len) return false;
        if (!(next > travelled)) break;   // no step a float can take: touching
        KxHitInfo q = freshHitInfo();
        record(moved(c, scale(d, next)), &q);
        if (q.mSeparation < 0.0f) {
            // A record whose normal is not the distance's own (a band of
            // its test) stepped into the shape: halve back to the contact.
            float hi = next;
            for (int i = 0; i < kHalvings && hi - travelled > touching; ++i) {
                const float mid = 0.5f * (travelled + hi);
                KxHitInfo m = freshHitInfo();
                record(moved(c, scale(d, mid)), &m);
                if (m.mSeparation < 0.0f) hi = mid;
                else travelled = mid;
            }
            break;
        }
        travelled = next;
        r = q;
    }
    // The sphere of the capsule at the axis point nearest the other shape
    // there gives the exact answer when it meets the other as the capsule
    // does: its contact pose leaves the capsule touching, not through.
    const capsule at = moved(c, scale(d, travelled));
    const float u = nearest(linesegment(at.p0, at.p1));
    // Coincident ends have no axis: the sphere at p0.
    const vector3 centre = axisLen < FLT_EPSILON ? c.p0 : add(c.p0, scale(axis, u / axisLen));
    const sphere ball = {{centre.x, centre.y, centre.z}, c.r};
    float dist = 0.0f;
    KxHitInfo ca = freshHitInfo(), oa = freshHitInfo();
    if (exact(ball, move, &dist, &ca, &oa) && dist + touching >= travelled) {
        KxHitInfo r = freshHitInfo();
        record(moved(c, scale(d, dist)), &r);
        if (r.mSeparation >= -touching) {
            put(outDist, dist);
            if (capsuleInfo) *capsuleInfo = ca;
            if (otherInfo) *otherInfo = oa;
            return true;
        }
    }
    // Else the pose the advancement reached: the record test's points and
    // normals there.
    KxHitInfo cr = freshHitInfo(), orec = freshHitInfo();
    start(at, &cr, &orec);
    put(outDist, travelled);
    setHitInfo(capsuleInfo, cr.mPos, cr.mNormal, 0.0f, travelled, true);
    setHitInfo(otherInfo, orec.mPos, orec.mNormal, 0.0f, 0.0f, true);
    return true;
}

} // namespace

bool sweepCapsuleSphere(const capsule& c, const vector3& move, const sphere& o, float* outDist, KxHitInfo* ci,
                        KxHitInfo* oi) {
    return capsuleSweep(
        c, move, kShortestMoveSq, outDist, ci, oi, [&](const capsule& x) { return testCapsuleSphere(x, o); },
        [&](const capsule& x, KxHitInfo* r) { testCapsuleSphereInfo(x, o, r, nullptr); },
        [&](const linesegment& g) {
            float u = 0.0f;
            testSphereSegmentInfo(o, g, nullptr, &u);
            return u;
        },
        [&](const sphere& b, const vector3& m, float* dist, KxHitInfo* a, KxHitInfo* z) {
            return sweepSphereSphere(b, o, m, dist, a, z);
        },
        [&](const capsule& x, KxHitInfo* a, KxHitInfo* z) { return testCapsuleSphereInfo(x, o, a, z); });
}

namespace {

bool capsuleCapsule(const capsule& c, const vector3& move, const capsule& o, float shortestMoveSq, float* outDist,
                    KxHitInfo* ci, KxHitInfo* oi) {
    return capsuleSweep(
        c, move, shortestMoveSq, outDist, ci, oi, [&](const capsule& x) { return testCapsuleCapsule(x, o); },
        [&](const capsule& x, KxHitInfo* r) { testCapsuleCapsuleInfo(x, o, r, nullptr); },
        [&](const linesegment& g) {
            float u = 0.0f;
            testCapsuleSegmentInfo(o, g, nullptr, &u);
            return u;
        },
        [&](const sphere& b, const vector3& m, float* dist, KxHitInfo* a, KxHitInfo* z) {
            return sweepSphereCapsule(b, o, m, dist, a, z);
        },
        [&](const capsule& x, KxHitInfo* a, KxHitInfo* z) { return testCapsuleCapsuleInfo(x, o, a, z); });
}

} // namespace

bool sweepCapsuleCapsule(const capsule& c, const vector3& move, const capsule& o, float* outDist, KxHitInfo* ci,
                         KxHitInfo* oi) {
    return capsuleCapsule(c, move, o, kShortestMoveSq, outDist, ci, oi);
}

// Both moving: A's move relative to B's, swept against B at rest, as far as
// any relative move reaches; the poses at the fraction found take the
// record test.
bool sweepBothCapsuleCapsule(const capsule& a, const capsule& b, const vector3& moveA, const vector3& moveB,
                             float* outFraction, KxHitInfo* infoA, KxHitInfo* infoB) {
    if (lengthSq(moveA) < FLT_EPSILON && lengthSq(moveB) < FLT_EPSILON) {
        put(outFraction, 0.0f);
        return testCapsuleCapsuleInfo(a, b, infoA, infoB);
    }
    if (testCapsuleCapsuleInfo(a, b, infoA, infoB)) return true;
    const vector3 rel = sub(moveA, moveB);
    float dist = 0.0f;
    if (!capsuleCapsule(a, rel, b, 0.0f, &dist, nullptr, nullptr)) return false;
    const float rl = floatSqrt(lengthSq(rel));
    const float lambda = rl > 0.0f ? floatMin(dist / rl, 1.0f) : 0.0f;
    const capsule ma = moved(a, scale(moveA, lambda)), mb = moved(b, scale(moveB, lambda));
    KxHitInfo ta = freshHitInfo(), tb = freshHitInfo();
    testCapsuleCapsuleInfo(ma, mb, &ta, &tb);
    if (lambda < FLT_EPSILON) {
        put(outFraction, 0.0f);
        setHitInfo(infoA, ta.mPos, ta.mNormal, ta.mSeparation, 0.0f, true);
        setHitInfo(infoB, tb.mPos, tb.mNormal, tb.mSeparation, 0.0f, true);
    } else {
        put(outFraction, lambda);
        setHitInfo(infoA, ta.mPos, ta.mNormal, 0.0f, lambda, true);
        setHitInfo(infoB, tb.mPos, tb.mNormal, 0.0f, lambda, true);
    }
    return true;
}

bool sweepCapsuleAABB(const capsule& c, const vector3& move, const aabb& o, float* outDist, KxHitInfo* ci,
                      KxHitInfo* oi) {
    return capsuleSweep(
        c, move, kShortestMoveSq, outDist, ci, oi, [&](const capsule& x) { return testCapsuleAABB(x, o); },
        [&](const capsule& x, KxHitInfo* r) { testAABBCapsuleInfo(o, x, nullptr, r); },
        [&](const linesegment& g) {
            float u = 0.0f;
            testAABBSegmentInfo(o, g, nullptr, &u);
            return u;
        },
        [&](const sphere& b, const vector3& m, float* dist, KxHitInfo* a, KxHitInfo* z) {
            return sweepSphereAABB(b, o, m, dist, a, z);
        },
        [&](const capsule& x, KxHitInfo* a, KxHitInfo* z) { return testAABBCapsuleInfo(o, x, z, a); });
}

bool sweepCapsuleOBB(const capsule& c, const vector3& move, const obb& o, float* outDist, KxHitInfo* ci,
                     KxHitInfo* oi) {
    return capsuleSweep(
        c, move, kShortestMoveSq, outDist, ci, oi, [&](const capsule& x) { return testCapsuleOBB(x, o); },
        [&](const capsule& x, KxHitInfo* r) { testOBBCapsuleInfo(o, x, nullptr, r); },
        [&](const linesegment& g) {
            float u = 0.0f;
            testOBBSegmentInfo(o, g, nullptr, &u);
            return u;
        },
        [&](const sphere& b, const vector3& m, float* dist, KxHitInfo* a, KxHitInfo* z) {
            return sweepSphereOBB(b, o, m, dist, a, z);
        },
        [&](const capsule& x, KxHitInfo* a, KxHitInfo* z) { return testOBBCapsuleInfo(o, x, z, a); });
}

bool sweepCapsuleTriangle(const capsule& c, const vector3& move, const triangle& o, float* outDist,
                          KxHitInfo* ci, KxHitInfo* oi) {
    return capsuleSweep(
        c, move, kShortestMoveSq, outDist, ci, oi, [&](const capsule& x) { return testTriangleCapsule(o, x); },
        [&](const capsule& x, KxHitInfo* r) { testTriangleCapsuleInfo(o, x, nullptr, r); },
        [&](const linesegment& g) {
            float u = 0.0f;
            testTriangleSegmentInfo(o, g, nullptr, &u);
            return u;
        },
        [&](const sphere& b, const vector3& m, float* dist, KxHitInfo* a, KxHitInfo* z) {
            return sweepSphereTriangle(b, o, m, dist, a, z);
        },
        [&](const capsule& x, KxHitInfo* a, KxHitInfo* z) { return testTriangleCapsuleInfo(o, x, z, a); });
}

namespace {

// The first shape moves by rel against the second at rest; the pose at the
// fraction found takes the record test.
bool bothMoving(const sphere& s, const vector3& moveS, const capsule& c, const vector3& moveC, bool sphereFirst,
                float* outFraction, KxHitInfo* sphereInfo, KxHitInfo* capsuleInfo) {
    const vector3 rel = sphereFirst ? sub(moveS, moveC) : sub(moveC, moveS);
    float dist = 0.0f;
    const bool hit = sphereFirst ? sweepSphereCapsule(s, c, rel, &dist, nullptr, nullptr)
                                 : sweepCapsuleSphere(c, rel, s, &dist, nullptr, nullptr);
    if (!hit) {
        if (sphereInfo) sphereInfo->mHit = false;
        if (capsuleInfo) capsuleInfo->mHit = false;
        return false;
    }
    const float rl = floatSqrt(lengthSq(rel));
    const float f = rl > 0.0f ? dist / rl : 0.0f;
    const vector3 sp = add(pos3(s), scale(moveS, f));
    const sphere as = {{sp.x, sp.y, sp.z}, s.r};
    const capsule ac = moved(c, scale(moveC, f));
    KxHitInfo wc = freshHitInfo(), ws = freshHitInfo();
    const bool overlap = testCapsuleSphereInfo(ac, as, &wc, &ws);
    put(outFraction, f);
    setHitInfo(sphereInfo, ws.mPos, ws.mNormal, overlap ? ws.mSeparation : 0.0f, f, true);
    setHitInfo(capsuleInfo, wc.mPos, wc.mNormal, overlap ? wc.mSeparation : 0.0f, f, true);
    return true;
}

} // namespace

bool sweepBothSphereCapsule(const sphere& s, const vector3& moveS, const capsule& c, const vector3& moveC,
                            float* outFraction, KxHitInfo* sphereInfo, KxHitInfo* capsuleInfo) {
    return bothMoving(s, moveS, c, moveC, true, outFraction, sphereInfo, capsuleInfo);
}

bool sweepBothCapsuleSphere(const capsule& c, const vector3& moveC, const sphere& s, const vector3& moveS,
                            float* outFraction, KxHitInfo* capsuleInfo, KxHitInfo* sphereInfo) {
    return bothMoving(s, moveS, c, moveC, false, outFraction, sphereInfo, capsuleInfo);
}
