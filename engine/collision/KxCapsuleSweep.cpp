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
constexpr float kContactSeparation = 0.75f;
constexpr float kLeastProgress = 0.75f;
constexpr int kStepLimit = 64;

capsule moved(const capsule& c, const vector3& by) {
    capsule m = c;
    m.p0 = add(c.p0, by);
    m.p1 = add(c.p1, by);
    return m;
}

// overlap(c), record(c, &capsuleRecord), nearest(seg) -> distance along,
// exact(sphere, move, dist, capsuleInfo, otherInfo), startRecords(c,
// capsuleInfo, otherInfo).
template <class Overlap, class Record, class Nearest, class Exact, class Start>
bool capsuleSweep(const capsule& c, const vector3& move, float* outDist, KxHitInfo* capsuleInfo,
                  KxHitInfo* otherInfo, Overlap overlap, Record record, Nearest nearest, Exact exact, Start start) {
    if (overlap(c)) {
        put(outDist, 0.0f);
        return start(c, capsuleInfo, otherInfo);
    }
    const float mm = lengthSq(move);
    if (mm < kShortestMoveSq) return false;
    const float len = floatSqrt(mm);
    const vector3 d = scale(move, 1.0f / len);
    capsule w = c;
    float previous = FLT_MAX, travelled = 0.0f;
    for (int steps = 0;;) {
        KxHitInfo r = freshHitInfo();
        record(w, &r);
        const float s = r.mSeparation, nd = dot(r.mNormal, d);
        if (s < kContactSeparation) break;
        if (nd < 0.0f) return false;
        const float step = s * nd;
        if (previous - step < kLeastProgress) break;
        w = moved(w, scale(d, step));
        travelled += step;
        if (travelled > len) return false;
        previous = step;
        if (++steps >= kStepLimit) break;
    }
    const capsule at = moved(c, scale(d, travelled));
    const float u = nearest(linesegment(at.p0, at.p1));
    const vector3 axis = sub(c.p1, c.p0);
    const float axisLen = floatSqrt(lengthSq(axis));
    // Coincident ends have no axis: the sphere at p0.
    const vector3 centre = axisLen < FLT_EPSILON ? c.p0 : add(c.p0, scale(axis, u / axisLen));
    const sphere ball = {{centre.x, centre.y, centre.z}, c.r};
    return exact(ball, move, outDist, capsuleInfo, otherInfo);
}


} // namespace

bool sweepCapsuleSphere(const capsule& c, const vector3& move, const sphere& o, float* outDist, KxHitInfo* ci,
                        KxHitInfo* oi) {
    return capsuleSweep(
        c, move, outDist, ci, oi, [&](const capsule& x) { return testCapsuleSphere(x, o); },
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

bool sweepCapsuleCapsule(const capsule& c, const vector3& move, const capsule& o, float* outDist, KxHitInfo* ci,
                         KxHitInfo* oi) {
    return capsuleSweep(
        c, move, outDist, ci, oi, [&](const capsule& x) { return testCapsuleCapsule(x, o); },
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

bool sweepCapsuleAABB(const capsule& c, const vector3& move, const aabb& o, float* outDist, KxHitInfo* ci,
                      KxHitInfo* oi) {
    return capsuleSweep(
        c, move, outDist, ci, oi, [&](const capsule& x) { return testCapsuleAABB(x, o); },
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
        c, move, outDist, ci, oi, [&](const capsule& x) { return testCapsuleOBB(x, o); },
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
        c, move, outDist, ci, oi, [&](const capsule& x) { return testTriangleCapsule(o, x); },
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
