// Horizontal push-out tests by back sweeps.
#include "engine/collision/KxPushOut.h"

#include "engine/collision/KxCapsuleSweep.h"
#include "engine/collision/KxContactHelpers.h"
#include "engine/collision/KxContactTest.h"
#include "engine/collision/KxDistance.h"
#include "engine/collision/KxOverlapTest.h"
#include "engine/collision/KxPlaneCut.h"
#include "engine/collision/KxSweep.h"

using namespace kxcontact;

namespace {

// The least back sweep: above the sweeps' no-move band (a squared length
// of 0.001), which small shapes' start distances fall under. Sweeping past
// the present position changes nothing, as the shapes overlap there.
constexpr float kLeastSweep = 0.05f;

// Both ends move by the same vector, so length, direction and radius are kept. The shift of p0 is
// then the shift of the whole capsule, and the callers can track a capsule by p0 alone.
capsule shifted(const capsule& c, const vector3& by) {
    capsule m = c;
    m.p0 = add(c.p0, by);
    m.p1 = add(c.p1, by);
    return m;
}

// The tests below fill local records first, since they need the normal and depth even when the
// caller passes null.
void copyOut(KxHitInfo* out, const KxHitInfo& from) {
    if (out) *out = from;
}

// Not rescaled: a steep normal gives a short vector and a vertical one gives zero, so callers
// check the squared length before they normalise.
vector3 horizontal(const vector3& v) { return make(v.x, 0.0f, v.z); }

float axisLength(const capsule& c) { return floatSqrt(lengthSq(sub(c.p1, c.p0))); }

// The common back sweep. present: the pushed shape's centre or p0; sweep
// (placedOffset, move, pushedRecord, staticRecord) sweeps the placed shape
// back. A sweep that misses pushes by the overlap depth along n (the
// whole start distance would be several radii).
template <class Sweep>
bool backSweep(const vector3& present, const vector3& n, float g, float sweepLength, float depth,
               const vector3& fallbackPoint, Sweep sweep, KxHitInfo* staticInfo, KxHitInfo* pushedInfo) {
    // The placed shape must be clear of the static one, or the sweep reports the starting overlap
    // instead of the first touch on the way back.
    const vector3 offset = scale(n, g);
    // Callers pass 2g: g to return to the present position and g beyond it. With g = 0.01 the
    // squared length would be 0.0004 and count as no move; the floor of 0.05 gives 0.0025.
    const vector3 move = scale(n, -floatMax(sweepLength, kLeastSweep));
    KxHitInfo pr = freshHitInfo(), sr = freshHitInfo();
    vector3 d, contact;
    if (sweep(offset, move, &pr, &sr)) {
        // Two unit spheres with centres 1 apart along n have g = 3: the second starts 4 away,
        // travels back 2 until the centres are 2 apart, and the push is 4 - 2 - 1 = 1.
        const vector3 x = add(add(present, offset), scale(n, -pr.mRayDist));
        d = sub(x, present);
        contact = pr.mPos;
    } else {
        d = scale(n, depth);
        contact = add(fallbackPoint, d);
    }
    const float m = floatSqrt(lengthSq(d));
    // A push of almost no length is kept undivided, so the normals are then near zero rather than
    // unit vectors.
    const vector3 dn = m < FLT_EPSILON ? d : scale(d, 1.0f / m);
    // The static record holds the contact as it is after the push, the pushed record the same
    // point of the shape before it, d further back. The normals are opposite and both separations
    // are minus the push length.
    setHitInfo(staticInfo, contact, dn, -m, 0.0f, true);
    setHitInfo(pushedInfo, sub(contact, scale(dn, m)), neg(dn), -m, 0.0f, true);
    return true;
}


} // namespace

// Crosses the axis with the vector from p to its nearest axis point, which gives a direction
// square to both, and drops y. With a = (2, 0, 0) and p half a unit above the axis, d = (0, -0.5,
// 0) and the result is (0, 0, -1), sideways off the capsule.
vector3 getPushOutDirXZ(const vector3& p, const capsule& c) {
    const vector3 a = sub(c.p1, c.p0);
    const float aa = dot(a, a);
    // Not clamped to the segment, so d stays square to the axis even past an end. A zero-length
    // axis gives 0 instead of a division by zero.
    const float e = aa > 0.0f ? dot(sub(p, c.p0), a) / aa : 0.0f;
    const vector3 d = sub(add(c.p0, scale(a, e)), p);
    vector3 dir;
    if (lengthSq(d) >= FLT_EPSILON) {
        dir = make(a.y * d.z - a.z * d.y, 0.0f, a.x * d.y - a.y * d.x);
    } else {
        const vector3 u = absFloat(a.x) > 0.999f ? make(0.0f, 1.0f, 0.0f) : make(1.0f, 0.0f, 0.0f);
        const vector3 q = cross(cross(a, u), a);
        dir = make(q.x, 0.0f, q.z);
    }
    return unitGuarded(dir);
}

void findNearestSideFaceInfo(const vector3& q, const aabb& box, KxHitInfo* info) {
    if (!closestAABBPointInfo(info, q, box)) return;
    const vector3 c = scale(add(box.minpos, box.maxpos), 0.5f);
    const vector3 nx = q.x < c.x ? make(-1.0f, 0.0f, 0.0f) : make(1.0f, 0.0f, 0.0f);
    // Signed distance to the face on q's side of the centre, negative inside, so the larger value
    // is the nearer face. With x in [-2, 2], z in [-1, 1] and q = (1.5, 0, 0.2), tx = -0.5 beats
    // tz = -0.8. A tie goes to the z face.
    const float tx = q.x < c.x ? box.minpos.x - q.x : q.x - box.maxpos.x;
    const vector3 nz = q.z < c.z ? make(0.0f, 0.0f, -1.0f) : make(0.0f, 0.0f, 1.0f);
    const float tz = q.z < c.z ? box.minpos.z - q.z : q.z - box.maxpos.z;
    const bool zFace = tz >= tx;
    const vector3 n = zFace ? nz : nx;
    const float t = zFace ? tz : tx;
    // With t negative, subtracting n * t moves q outwards onto the chosen face.
    setHitInfo(info, sub(q, scale(n, t)), n, t, 0.0f, true);
}

// The pushed sphere keeps its height, so the push can exceed the overlap depth. For unit spheres
// with b one unit straight above a, the depth is 1, yet b slides sqrt(3), about 1.73, before the
// centres are 2 apart.
bool testSphereSpherePushOutXZ(const sphere& a, const sphere& b, KxHitInfo* infoA, KxHitInfo* infoB) {
    KxHitInfo ta = freshHitInfo(), tb = freshHitInfo();
    if (!testSphereSphereInfo(a, b, &ta, &tb)) {
        copyOut(infoA, ta);
        copyOut(infoB, tb);
        return false;
    }
    vector3 n = horizontal(ta.mNormal);
    if (n.x * n.x + n.z * n.z < FLT_EPSILON) n = make(1.0f, 0.0f, 0.0f);
    n = unitGuarded(n);
    // The start distance from the centres' true gap: within the coincidence
    // band the record takes them as one, and a start from its separation
    // would still overlap.
    const vector3 cb = pos3(b);
    // A shift by g leaves the centres at least a.r + b.r apart in any direction, since they start
    // no further apart than the last term.
    const float g = a.r + b.r + floatSqrt(lengthSq(sub(cb, pos3(a))));
    return backSweep(
        cb, n, g, 2.0f * g, -ta.mSeparation, ta.mPos,
        [&](const vector3& off, const vector3& move, KxHitInfo* pr, KxHitInfo* sr) {
            return sweepSphereSphere(sphereAt(add(cb, off), b.r), a, move, nullptr, pr, sr);
        },
        infoA, infoB);
}

bool testCapsuleSpherePushOutXZ(const capsule& c, const sphere& s, KxHitInfo* capsuleInfo, KxHitInfo* sphereInfo) {
    if (lengthSq(sub(c.p1, c.p0)) < FLT_EPSILON)
        return testSphereSpherePushOutXZ(sphereAt(c.p0, c.r), s, capsuleInfo, sphereInfo);
    KxHitInfo tc = freshHitInfo(), ts = freshHitInfo();
    const bool ov = testCapsuleSphereInfo(c, s, &tc, &ts);
    // A level contact normal means the plain records already describe a horizontal push by the
    // overlap depth, so no sweep is needed.
    if (!ov || tc.mNormal.y == 0.0f) {
        copyOut(capsuleInfo, tc);
        copyOut(sphereInfo, ts);
        return ov;
    }
    vector3 n = horizontal(tc.mNormal);
    const vector3 cs = pos3(s);
    n = n.x * n.x + n.z * n.z < FLT_EPSILON ? getPushOutDirXZ(cs, c) : unitGuarded(n);
    // The separation is negative here. Radii of 0.5 each, a depth of 0.4 and an axis of 2 give g =
    // 2 - 0.4 + 2 = 3.6. The axis length is needed because the push can run along the capsule.
    const float g = 2.0f * (c.r + s.r) + tc.mSeparation + axisLength(c);
    return backSweep(
        cs, n, g, 2.0f * g, -tc.mSeparation, tc.mPos,
        [&](const vector3& off, const vector3& move, KxHitInfo* pr, KxHitInfo* sr) {
            return sweepSphereCapsule(sphereAt(add(cs, off), s.r), c, move, nullptr, pr, sr);
        },
        capsuleInfo, sphereInfo);
}

bool testCapsuleCapsulePushOutXZ(const capsule& a, const capsule& b, KxHitInfo* infoA, KxHitInfo* infoB) {
    const bool degA = lengthSq(sub(a.p1, a.p0)) < FLT_EPSILON, degB = lengthSq(sub(b.p1, b.p0)) < FLT_EPSILON;
    if (degA && degB) return testSphereSpherePushOutXZ(sphereAt(a.p0, a.r), sphereAt(b.p0, b.r), infoA, infoB);
    // Here A is the shape that is swept, but moving A by d parts the pair just as moving B by -d
    // does. A's record gets the negated normal, so it still gives B's push direction.
    if (degA) return testCapsuleSpherePushOutXZ(b, sphereAt(a.p0, a.r), infoB, infoA);
    if (degB) return testCapsuleSpherePushOutXZ(a, sphereAt(b.p0, b.r), infoA, infoB);
    KxHitInfo ta = freshHitInfo(), tb = freshHitInfo();
    const bool ov = testCapsuleCapsuleInfo(a, b, &ta, &tb);
    if (!ov || ta.mNormal.y == 0.0f) {
        copyOut(infoA, ta);
        copyOut(infoB, tb);
        return ov;
    }
    vector3 n = horizontal(ta.mNormal);
    // B has no single centre to measure from, so its contact point is used when the normal is
    // vertical.
    n = n.x * n.x + n.z * n.z < FLT_EPSILON ? getPushOutDirXZ(tb.mPos, a) : unitGuarded(n);
    // Both axes' lengths: B pushed along A's axis stays in A for its length.
    const float g = 2.0f * (a.r + b.r) + axisLength(a) + axisLength(b);
    return backSweep(
        b.p0, n, g, 2.0f * g, -ta.mSeparation, ta.mPos,
        [&](const vector3& off, const vector3& move, KxHitInfo* pr, KxHitInfo* sr) {
            return sweepCapsuleCapsule(shifted(b, off), move, a, nullptr, pr, sr);
        },
        infoA, infoB);
}

namespace {

// The common path for both kinds of box. The capsule is swept and the box stays, so the box's
// normal gives the direction and its record takes the static place in backSweep.
template <class BoxOverlap, class BoxSweep>
bool capsuleBox(const capsule& c, float halfLength, KxHitInfo* capsuleInfo, KxHitInfo* boxInfo,
                BoxOverlap overlap, BoxSweep sweep) {
    KxHitInfo tb = freshHitInfo(), tc = freshHitInfo();
    const bool ov = overlap(&tb, &tc);
    if (!ov || tc.mNormal.y == 0.0f) {
        copyOut(capsuleInfo, tc);
        copyOut(boxInfo, tb);
        return ov;
    }
    vector3 n = horizontal(tb.mNormal);
    n = n.x * n.x + n.z * n.z < FLT_EPSILON ? getPushOutDirXZ(tb.mPos, c) : unitGuarded(n);
    // An overlapping capsule has its whole axis within halfLength + c.r + its length of the box's
    // centre, so after this shift halfLength + c.r still remains. A half diagonal of 3, a radius
    // of 0.5 and an axis of 2 give g = 9.
    const float g = 2.0f * (halfLength + c.r) + axisLength(c);
    return backSweep(
        c.p0, n, g, 2.0f * g, -tc.mSeparation, tb.mPos,
        [&](const vector3& off, const vector3& move, KxHitInfo* pr, KxHitInfo* sr) {
            return sweep(shifted(c, off), move, pr, sr);
        },
        boxInfo, capsuleInfo);
}

} // namespace

bool testCapsuleAABBPushOutXZ(const capsule& c, const aabb& box, KxHitInfo* capsuleInfo, KxHitInfo* boxInfo) {
    if (lengthSq(sub(c.p1, c.p0)) < FLT_EPSILON)
        return testAABBSpherePushOutXZ(box, sphereAt(c.p0, c.r), boxInfo, capsuleInfo);
    const float h = floatSqrt(lengthSq(scale(sub(box.maxpos, box.minpos), 0.5f)));
    return capsuleBox(
        c, h, capsuleInfo, boxInfo, [&](KxHitInfo* b, KxHitInfo* k) { return testAABBCapsuleInfo(box, c, b, k); },
        [&](const capsule& placed, const vector3& move, KxHitInfo* pr, KxHitInfo* sr) {
            return sweepCapsuleAABB(placed, move, box, nullptr, pr, sr);
        });
}

bool testCapsuleOBBPushOutXZ(const capsule& c, const obb& box, KxHitInfo* capsuleInfo, KxHitInfo* boxInfo) {
    if (lengthSq(sub(c.p1, c.p0)) < FLT_EPSILON)
        return testOBBSpherePushOutXZ(box, sphereAt(c.p0, c.r), boxInfo, capsuleInfo);
    // The extents are half sizes, so their length is already the half diagonal.
    const float h = floatSqrt(lengthSq(box.extent));
    return capsuleBox(
        c, h, capsuleInfo, boxInfo, [&](KxHitInfo* b, KxHitInfo* k) { return testOBBCapsuleInfo(box, c, b, k); },
        [&](const capsule& placed, const vector3& move, KxHitInfo* pr, KxHitInfo* sr) {
            return sweepCapsuleOBB(placed, move, box, nullptr, pr, sr);
        });
}

// The direction comes from the nearest side face, not from a contact normal, so even a sphere
// resting on top is pushed sideways.
bool testAABBSpherePushOutXZ(const aabb& box, const sphere& s, KxHitInfo* boxInfo, KxHitInfo* sphereInfo) {
    const vector3 c = pos3(s);
    if (distSqAABBPoint(box, c) > s.r * s.r) return testSphereAABBInfo(s, box, sphereInfo, boxInfo);
    const aabb grown = {make(box.minpos.x - s.r, box.minpos.y - s.r, box.minpos.z - s.r),
                        make(box.maxpos.x + s.r, box.maxpos.y + s.r, box.maxpos.z + s.r)};
    KxHitInfo f = freshHitInfo();
    // Growing the box by the radius reduces the sphere to its centre, which lies inside the grown
    // box whenever the shapes overlap, as the face search expects.
    findNearestSideFaceInfo(c, grown, &f);
    const vector3 n = f.mNormal;
    const vector3 p = sub(c, scale(n, s.r));
    const float g = 2.0f * (floatSqrt(lengthSq(scale(sub(box.maxpos, box.minpos), 0.5f))) + s.r);
    float t = 0.0f;
    vector3 d;
    if (sweepSphereAABB(sphereAt(add(c, scale(n, g)), s.r), box, scale(n, -floatMax(2.0f * g, kLeastSweep)), &t,
                        nullptr, nullptr)) {
        // For a box from -1 to 1, r = 0.5 and c = (1.2, 0, 0), the sweep stops with the centre at
        // x = 1.5 and d is 0.3 along X.
        d = sub(add(add(c, scale(n, g)), scale(n, -t)), c);
    } else {
        // The sweep missed: push by the depth inside the grown box.
        d = scale(n, -f.mSeparation);
    }
    const float m = floatSqrt(lengthSq(d));
    const vector3 dn = m < FLT_EPSILON ? d : scale(d, 1.0f / m);
    const bool outside = c.x < box.minpos.x || c.x > box.maxpos.x || c.y < box.minpos.y || c.y > box.maxpos.y ||
                         c.z < box.minpos.z || c.z > box.maxpos.z;
    // From outside, the box's contact is its point nearest the centre. From inside, p, the
    // sphere's point facing against the push, is carried by d onto the face instead. A centre
    // exactly on a face counts as inside.
    if (outside) {
        vector3 q;
        closestPointAABBPoint(box, c, &q);
        setHitInfo(boxInfo, q, dn, -m, 0.0f, true);
        setHitInfo(sphereInfo, sub(q, d), neg(dn), -m, 0.0f, true);
    } else {
        setHitInfo(boxInfo, add(p, d), dn, -m, 0.0f, true);
        setHitInfo(sphereInfo, p, neg(dn), -m, 0.0f, true);
    }
    return true;
}

// Cuts the box level with the sphere, finds the nearest point of that outline, and sweeps the
// sphere back along the horizontal line through it. Without an overlap or an outline, the plain
// test at the end answers.
bool testOBBSpherePushOutXZ(const obb& box, const sphere& s, KxHitInfo* boxInfo, KxHitInfo* sphereInfo) {
    const vector3 c = pos3(s);
    if (testOBBSphere(box, s)) {
        // The box's cross-section at the centre's height; where that height
        // misses the box (a contact from above or below), at the nearest
        // height a little inside it, so the push stays horizontal.
        const float half = absFloat(box.coord.m[0][1]) * box.extent.x + absFloat(box.coord.m[1][1]) * box.extent.y +
                           absFloat(box.coord.m[2][1]) * box.extent.z;
        // half is the box's reach along world Y from its centre. Extents of 1, 1, 1 turned 45
        // degrees about Z reach about 1.41.
        const float mid = box.coord.m[3][1], inset = 0.001f * half;
        const float y = floatMin(floatMax(c.y, mid - half + inset), mid + half - inset);
        const vector3 p = make(c.x, y, c.z);
        const Plane cut = {{0.0f, 1.0f, 0.0f}, -y};
        linesegment segs[6];
        const int count = sliceOBBWithPlane(box, cut, segs);
        int best = -1;
        float bestD = FLT_MAX, bestT = 0.0f;
        for (int i = 0; i < count; ++i) {
            float t = 0.0f;
            const float dd = distSqPointSegment(p, segs[i], &t);
            if (dd < bestD) bestD = dd, bestT = t, best = i;
        }
        if (best >= 0) {
            const linesegment& sg = segs[best];
            // bestT is used as a length from sg.p0, not as a fraction, hence the unit direction.
            const vector3 q = add(sg.p0, scale(unitGuarded(sub(sg.p1, sg.p0)), bestT));
            const vector3 d0 = horizontal(sub(q, p));
            const float e = floatSqrt(lengthSq(d0));
            vector3 u = e < FLT_EPSILON ? d0 : scale(d0, 1.0f / e);
            // A centre outside the cross-section (a contact from the side) is
            // pushed out on its own side, not through the box.
            const bool inside = testOBBPoint(box, p);
            if (!inside) u = neg(u);
            // Far enough out to start clear of the box whatever the way.
            const vector3 centre = make(box.coord.m[3][0], mid, box.coord.m[3][2]);
            // Seen from the box's centre, the placed sphere is at least the half diagonal plus two
            // radii away, one radius more than it needs.
            const float g = floatSqrt(lengthSq(box.extent)) + 2.0f * s.r +
                            floatMax(e, floatSqrt(lengthSq(sub(c, centre))));
            const vector3 placed = add(c, scale(u, g));
            KxHitInfo r = freshHitInfo();
            vector3 x;
            if (sweepSphereOBB(sphereAt(placed, s.r), box, scale(u, -floatMax(g, kLeastSweep)), nullptr, &r, nullptr)) {
                x = sub(placed, scale(u, r.mRayDist));
            } else {
                // Puts the centre one radius outside the outline point: with r = 0.5 and e = 0.3
                // the push is 0.8 from inside and 0.2 from outside.
                x = add(c, scale(u, inside ? e + s.r : s.r - e));
            }
            const vector3 d = sub(x, c);
            const float z = floatSqrt(lengthSq(d));
            const vector3 v = z < FLT_EPSILON ? d : scale(d, 1.0f / z);
            // Both points lie one radius from the centre, against the push: the box's after the
            // move, the sphere's before it.
            setHitInfo(boxInfo, sub(x, scale(v, s.r)), v, -z, 0.0f, true);
            setHitInfo(sphereInfo, sub(c, scale(v, s.r)), neg(v), -z, 0.0f, true);
            return true;
        }
    }
    return testOBBSphereInfo(box, s, boxInfo, sphereInfo);
}
