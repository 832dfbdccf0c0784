// Sphere sweeps and the sweeps of two moving shapes.
#include "engine/collision/KxSweep.h"

#include "engine/collision/KxAABBRegion.h"
#include "engine/collision/KxCastTest.h"
#include "engine/collision/KxContactHelpers.h"
#include "engine/collision/KxContactTest.h"
#include "engine/collision/KxOverlapTest.h"
#include "engine/collision/KxPrimitiveTest.h"
#include "engine/collision/KxTriangleContact.h"

#include <initializer_list>

using namespace kxcontact;

namespace {

// Finds where a moving sphere first touches another shape, in the main by casting its centre's
// path against that shape grown by the sphere's radius. A starting overlap is looked for before
// the cast, and the centre's position at contact is then carried to the surface for the records.
// The oriented box reuses the axis-aligned sweep in its own space; the triangle uses the plane
// sweep, then capsule casts along its edges. Two movers give a fraction of their moves, not a
// distance. This squared limit, a length of about 0.032, is where several sweeps treat a move as
// standing still.
constexpr float kNoMoveSq = 0.001f;

bool setHitFlag(KxHitInfo* info, bool hit) {
    if (info) info->mHit = hit;
    return hit;
}


} // namespace

// Distance and records are written even when the touch lies beyond the move, with mHit false:
// radii of 1 and centres 5 apart give t = 3, which a move of 4 reaches and a move of 2 does not. A
// cast that misses leaves outDist alone.
bool sweepSphereSphere(const sphere& a, const sphere& b, const vector3& move, float* outDist, KxHitInfo* movingInfo,
                       KxHitInfo* otherInfo) {
    const vector3 ca = pos3(a), cb = pos3(b);
    const float rr = a.r + b.r;
    const float mm = lengthSq(move);
    if (rr * rr >= lengthSq(sub(cb, ca)) || mm < FLT_EPSILON) {
        put(outDist, 0.0f);
        return testSphereSphereInfo(a, b, movingInfo, otherInfo);
    }
    const ray r = {ca, scale(move, 1.0f / floatSqrt(mm))};
    KxHitInfo tmp = freshHitInfo();
    float t = 0.0f;
    if (!castRaySphere(r, sphere{b.pos, rr}, &tmp, otherInfo, &t)) return false;
    // Strict, so a touch exactly at the end of the move is not a hit.
    const bool hit = mm > t * t;
    put(outDist, t);
    const vector3 c = tmp.mPos;
    // The cast's point is the centre of a at contact; a step of a.r towards b's centre reaches the
    // point both surfaces share.
    const vector3 p = add(c, scale(unitGuarded(sub(cb, c)), a.r));
    setHitInfo(movingInfo, p, tmp.mNormal, 0.0f, t, hit);
    if (otherInfo) {
        otherInfo->mPos = p;
        otherInfo->mSeparation = 0.0f;
        otherInfo->mHit = hit;
    }
    return hit;
}

bool sweepSphereCapsule(const sphere& s, const capsule& c, const vector3& move, float* outDist,
                        KxHitInfo* movingInfo, KxHitInfo* capsuleInfo) {
    const float mm = lengthSq(move);
    if (mm < kNoMoveSq) {
        put(outDist, 0.0f);
        return testCapsuleSphereInfo(c, s, capsuleInfo, movingInfo);
    }
    if (lengthSq(sub(c.p1, c.p0)) < FLT_EPSILON)
        return sweepSphereSphere(s, sphere{{c.p0.x, c.p0.y, c.p0.z}, c.r}, move, outDist, movingInfo, capsuleInfo);
    if (testCapsuleSphere(c, s)) {
        testCapsuleSphereInfo(c, s, capsuleInfo, movingInfo);
        put(outDist, 0.0f);
        // The flags follow the yes-or-no test that opened this branch, whatever the record test
        // has set.
        setHitFlag(movingInfo, true);
        setHitFlag(capsuleInfo, true);
        return true;
    }
    const vector3 centre = pos3(s);
    KxHitInfo ms = freshHitInfo(), mc = freshHitInfo();
    float t = 0.0f;
    if (!castSegmentCapsule(linesegment(centre, add(centre, move)), capsuleOf(c.p0, c.p1, c.r + s.r), &t, &ms, &mc))
        return false;
    // Unlike the sphere pair, a touch exactly at the end of the move counts here.
    if (t * t > mm) return false;
    put(outDist, t);
    setHitInfo(movingInfo, add(ms.mPos, scale(ms.mNormal, s.r)), ms.mNormal, 0.0f, t, true);
    // The capsule's normal points outwards, so the step from the grown surface back to the real
    // one goes against it.
    const vector3 q = sub(mc.mPos, scale(mc.mNormal, s.r));
    // In the capsule's record mRayDist holds the contact's offset from computeSegmentPointOffset,
    // not the distance travelled.
    setHitInfo(capsuleInfo, q, mc.mNormal, 0.0f, computeSegmentPointOffset(c, q), true);
    return true;
}

// Casts the centre at the box grown by r with square corners, then looks where the entry point
// lies around the original box. Beside a face, that entry is the contact. In an edge or corner
// block the swept shape is rounded, so edge capsules, the corner sphere and the face slabs compete
// and the earliest touch wins.
bool sweepSphereAABB(const sphere& s, const aabb& box, const vector3& move, float* outDist, KxHitInfo* movingInfo,
                     KxHitInfo* boxInfo) {
    const float mm = lengthSq(move);
    if (mm < kNoMoveSq) {
        put(outDist, 0.0f);
        return testSphereAABBInfo(s, box, movingInfo, boxInfo);
    }
    {
        KxHitInfo t1 = freshHitInfo(), t2 = freshHitInfo();
        if (testSphereAABBInfo(s, box, &t1, &t2)) {
            put(outDist, 0.0f);
            setHitInfo(movingInfo, t1.mPos, t1.mNormal, t1.mSeparation, 0.0f, true);
            setHitInfo(boxInfo, t2.mPos, t2.mNormal, t2.mSeparation, 0.0f, true);
            return true;
        }
    }
    const float r = s.r, len = floatSqrt(mm);
    const vector3 u = scale(move, 1.0f / len);
    const aabb grown = {make(box.minpos.x - r, box.minpos.y - r, box.minpos.z - r),
                        make(box.maxpos.x + r, box.maxpos.y + r, box.maxpos.z + r)};
    auto inGrown = [&](const vector3& p) {
        return p.x >= grown.minpos.x && p.x <= grown.maxpos.x && p.y >= grown.minpos.y && p.y <= grown.maxpos.y &&
               p.z >= grown.minpos.z && p.z <= grown.maxpos.z;
    };
    // The cast starts 2r back along the move; a start still inside the
    // grown box (a path along an edge or corner block) backs off clear of
    // it, as such a path can still meet the rounded part ahead.
    float back = 2.0f * r;
    vector3 start = sub(pos3(s), scale(u, back));
    if (inGrown(start)) {
        const vector3 mid = scale(add(grown.minpos, grown.maxpos), 0.5f);
        // The start is then at least the grown box's diagonal plus 2r from its centre, so it is
        // outside whatever the direction.
        back += floatSqrt(lengthSq(sub(grown.maxpos, grown.minpos))) + floatSqrt(lengthSq(sub(pos3(s), mid)));
        start = sub(pos3(s), scale(u, back));
    }
    const ray cast = {start, u};
    // Cast distances run from the drawn-back start, so a contact on the move itself has t between
    // back and reach.
    const float reach = back + len;
    KxHitInfo w = freshHitInfo();
    float t = 0.0f;
    if (!castRayAABB(cast, grown, &w, &t) || t > reach) return false;
    const uint32_t code = getAABBRegionCode(box, w.mPos);
    // Each axis the point lies outside of sets one bit, so one bit means a face block, two an edge
    // block and three a corner block.
    const int bits = __builtin_popcount(code);
    // Entering by a face behind the sphere: the path has already left the
    // grown shape, and the sphere moves away.
    if (bits == 1 && t < back) return false;
    const float lo[3] = {box.minpos.x, box.minpos.y, box.minpos.z}, hi[3] = {box.maxpos.x, box.maxpos.y, box.maxpos.z};
    // Per axis: -1 below, +1 above, 0 within.
    int side[3];
    for (int a = 0; a < 3; ++a) {
        const uint32_t below = 1u << (2 * a), above = 2u << (2 * a);
        if ((code & below) && (code & above)) return false;
        // Code 9 has bits 1 and 8: below in x, above in y, within in z. The sides are -1, 1, 0 and
        // the edge to test runs along z at lo x and hi y.
        side[a] = (code & below) ? -1 : ((code & above) ? 1 : 0);
    }
    auto boundOf = [&](int a) { return side[a] < 0 ? lo[a] : hi[a]; };
    bool done = bits == 1;
    capsule edges[3];
    int nEdges = 0;
    // A contact behind the start (t < back) is the path's pass through a
    // rounded part before the sphere's own position: no contact.
    float best = FLT_MAX;
    bool accepted = false;
    if (bits == 2) {
        const int freeAxis = side[0] == 0 ? 0 : (side[1] == 0 ? 1 : 2);
        float e0[3], e1[3];
        for (int a = 0; a < 3; ++a) {
            e0[a] = a == freeAxis ? lo[a] : boundOf(a);
            e1[a] = a == freeAxis ? hi[a] : boundOf(a);
        }
        edges[nEdges++] = capsuleOf(make(e0[0], e0[1], e0[2]), make(e1[0], e1[1], e1[2]), r);
    } else if (bits == 3) {
        const vector3 corner = make(boundOf(0), boundOf(1), boundOf(2));
        KxHitInfo cw = freshHitInfo();
        float ct = 0.0f;
        // The corner's contact is bounded by the move as the others are;
        // it is a candidate, not the answer: an edge at the corner can be
        // met first.
        if (castRaySphere(cast, sphere{{corner.x, corner.y, corner.z}, r}, &cw, nullptr, &ct) && ct <= reach &&
            ct >= back) {
            w = cw;
            t = best = ct;
            accepted = true;
        }
        for (int a = 0; a < 3; ++a) {
            float other[3] = {corner.x, corner.y, corner.z};
            // The far end of the edge that leaves the corner along axis a; the three together are
            // the box edges meeting there.
            other[a] = side[a] < 0 ? hi[a] : lo[a];
            edges[nEdges++] = capsuleOf(corner, make(other[0], other[1], other[2]), r);
        }
    } else if (bits != 1) {
        return false;
    }
    if (!done) {
        KxHitInfo tmp = freshHitInfo();
        for (int i = 0; i < nEdges; ++i) {
            float tc = 0.0f;
            // Once something is accepted, an equal distance does not replace it, so a tie between
            // the corner and an edge keeps the corner's record.
            if (castRayCapsule(cast, edges[i], &tc, &tmp) && tc <= reach && tc >= back &&
                (accepted ? tc < best : tc <= best)) {
                w = tmp;
                t = best = tc;
                accepted = true;
            }
        }
        // A path that enters the grown box by an edge or a corner block
        // and passes the rounded part can meet a face first: the box grown
        // by r along one axis only holds each face's part.
        for (int a = 0; a < 3; ++a) {
            aabb slab = box;
            (&slab.minpos.x)[a] -= r;
            (&slab.maxpos.x)[a] += r;
            KxHitInfo fw = freshHitInfo();
            float tf = 0.0f;
            if (castRayAABB(cast, slab, &fw, &tf) && tf <= reach && tf >= back && tf < best) {
                w = fw;
                t = best = tf;
                accepted = true;
            }
        }
        // The path crossed only the square part of the grown box that the rounded shape lacks.
        // With r = 1 that square reaches 1.41 from the edge, so a path passing 1.2 from it enters
        // the grown box without a touch.
        if (!accepted) return false;
    }
    const vector3 p = add(w.mPos, scale(w.mNormal, r));
    // For a box from -1 to 1, r = 0.5 and a sphere at x = -4 moving 3 along X, back is 1, the cast
    // starts at -5 and meets the grown face at -1.5 with t = 3.5, so d = 2.5. The contact is then
    // at x = -1.
    const float d = t - back;
    put(outDist, d);
    // The moving record's normal points into the box and the box's points back at the sphere; both
    // share one contact point.
    setHitInfo(movingInfo, p, w.mNormal, 0.0f, d, true);
    setHitInfo(boxInfo, p, neg(w.mNormal), 0.0f, 0.0f, true);
    return true;
}

// Carries sphere and move into the box's space, sweeps against a box centred on the origin, and
// carries points and normals back. Distances are not converted, so they equal world lengths when
// the box's axes have unit length.
bool sweepSphereOBB(const sphere& s, const obb& box, const vector3& move, float* outDist, KxHitInfo* movingInfo,
                    KxHitInfo* boxInfo) {
    if (lengthSq(move) < kNoMoveSq) {
        put(outDist, 0.0f);
        return testOBBSphereInfo(box, s, boxInfo, movingInfo);
    }
    matrix44 inv;
    inverseMatrix44(box.coord, &inv);
    float scaleSq = 0.0f;
    for (int i = 0; i < 3; ++i) {
        const float* row = inv.m[i];
        const float l = row[0] * row[0] + row[1] * row[1] + row[2] * row[2] + row[3] * row[3];
        // The longest row of the inverse scales the radius. A box matrix that doubles lengths has
        // rows of 0.5 in its inverse, so the radius is halved; unit axes leave it as it is.
        if (l > scaleSq) scaleSq = l;
    }
    const vector3 c = transformPoint(pos3(s), inv);
    const sphere local = {{c.x, c.y, c.z}, s.r * floatSqrt(scaleSq)};
    const aabb localBox = {make(-box.extent.x, -box.extent.y, -box.extent.z),
                           make(box.extent.x, box.extent.y, box.extent.z)};
    const bool hit = sweepSphereAABB(local, localBox, transformVector(move, inv), outDist, movingInfo, boxInfo);
    for (KxHitInfo* info : {movingInfo, boxInfo}) {
        if (!info) continue;
        info->mPos = transformPoint(info->mPos, box.coord);
        info->mNormal = unitGuarded(transformVector(info->mNormal, box.coord));
    }
    return hit;
}

bool sweepSpherePlane(const sphere& s, const Plane& plane, const vector3& move, float* outDist,
                      KxHitInfo* movingInfo, KxHitInfo* planeInfo) {
    const vector3 n = make(plane.normal.x, plane.normal.y, plane.normal.z);
    const vector3 c = pos3(s);
    const float m = planeDistance(plane, c);
    const float am = absFloat(m);
    // A sphere that just touches the plane counts as overlapping, with separation 0.
    if (s.r >= am) {
        const vector3 np = m >= 0.0f ? n : neg(n);
        put(outDist, 0.0f);
        setHitInfo(movingInfo, sub(c, scale(np, am)), neg(np), am - s.r, 0.0f, true);
        setHitInfo(planeInfo, c, np, am - s.r, 0.0f, true);
        return true;
    }
    const float nm = dot(n, move);
    // A move along the plane would divide by almost zero below. Only the flags are written here,
    // and outDist keeps its value.
    if (lengthSq(move) < kNoMoveSq || absFloat(nm) < FLT_EPSILON) {
        setHitFlag(movingInfo, false);
        setHitFlag(planeInfo, false);
        return false;
    }
    // Signed offset along n from the centre to the sphere's point nearest the plane: down the
    // normal from the positive side, up it from the negative side.
    const float l = m >= 0.0f ? -s.r : s.r;
    const vector3 np = m >= 0.0f ? n : neg(n);
    // Solves m + l + f * nm = 0 for the fraction of the move. With m = 5, r = 1 and nm = -8, f = 4
    // / 8 = 0.5; moving away with nm = 8 gives -0.5, a miss.
    const float f = (l + m) / -nm;
    const bool hit = f >= 0.0f && f <= 1.0f;
    const vector3 x = add(add(c, scale(move, f)), scale(n, l));
    const float d = f * floatSqrt(lengthSq(move));
    // Written for a miss too, where it can be negative or longer than the move, so callers go by
    // the return value.
    put(outDist, d);
    setHitInfo(movingInfo, x, neg(np), 0.0f, d, hit);
    setHitInfo(planeInfo, x, np, 0.0f, 0.0f, hit);
    return hit;
}

// Touching the triangle's plane is necessary, so a plane miss ends the test. The plane sweep
// writes its own distance to outDist, which stays there even if the edges then miss; it has
// meaning only when the result is true.
bool sweepSphereTriangle(const sphere& s, const triangle& t, const vector3& move, float* outDist,
                         KxHitInfo* movingInfo, KxHitInfo* triangleInfo) {
    const Plane plane = planeFromPoints(t.p0, t.p1, t.p2);
    KxHitInfo T = freshHitInfo();
    if (!sweepSpherePlane(s, plane, move, outDist, &T, nullptr)) return false;
    const uint32_t k = getTrianglePointRegion(t, T.mPos);
    bool face = false;
    if (k == 0) {
        // A distance of 0 means the sphere already cuts the plane, so the record is taken from the
        // direct overlap test.
        if (T.mRayDist == 0.0f) testTriangleSphereInfo(t, s, nullptr, &T);
        face = true;
    } else if (s.r > T.mRayDist) {
        // The plane contact can lie outside the triangle while the sphere already overlaps its
        // rim, which needs an answer before the edges are swept.
        KxHitInfo o = freshHitInfo();
        if (testTriangleSphereInfo(t, s, nullptr, &o)) {
            T = o;
            face = true;
        }
    }
    if (!face) {
        // The region's edge first; the other two follow, since the sphere
        // can meet another edge (or a corner, their caps) before the one
        // beside its plane contact. The earliest wins, ties the first.
        const vector3* ends[3][2] = {{&t.p0, &t.p1}, {&t.p1, &t.p2}, {&t.p2, &t.p0}};
        // Codes 1, 4 and 2 lie beyond edges p0-p1, p1-p2 and p2-p0. The corner codes 3, 5 and 6
        // start with an edge that ends at that corner.
        const int first = (k == 1 || k == 3) ? 0 : ((k == 4 || k == 5) ? 1 : 2);
        const vector3 c = pos3(s);
        const linesegment path(c, add(c, move));
        bool h = false;
        float best = FLT_MAX;
        KxHitInfo bestRecord = T;
        for (int i = 0; i < 3; ++i) {
            const int e = (first + i) % 3;
            KxHitInfo er = T;
            float ed = 0.0f;
            // The strict comparison lets the edge tried first keep a tie.
            if (castSegmentCapsule(path, capsuleOf(*ends[e][0], *ends[e][1], s.r), &ed, &er, nullptr) && ed < best) {
                best = ed;
                bestRecord = er;
                h = true;
            }
        }
        T = bestRecord;
        if (h) put(outDist, best);
        const vector3 q = add(T.mPos, scale(T.mNormal, s.r));
        setHitInfo(movingInfo, q, T.mNormal, T.mSeparation, T.mRayDist, h);
        setHitInfo(triangleInfo, q, neg(T.mNormal), T.mSeparation, T.mRayDist, h);
        return h;
    }
    T.mHit = true;
    if (movingInfo) *movingInfo = T;
    setHitInfo(triangleInfo, T.mPos, neg(T.mNormal), T.mSeparation, 0.0f, true);
    return true;
}

// Both spheres move over the same span of time, and outFraction and the records' mRayDist for two
// real movers are fractions of that span.
bool sweepBothSphereSphere(const sphere& a, const sphere& b, const vector3& moveA, const vector3& moveB,
                           float* outFraction, KxHitInfo* infoA, KxHitInfo* infoB) {
    const bool stillA = lengthSq(moveA) < kNoMoveSq, stillB = lengthSq(moveB) < kNoMoveSq;
    if (stillA && stillB) {
        put(outFraction, 0.0f);
        return testSphereSphereInfo(a, b, infoA, infoB);
    }
    if (stillA || stillB) {
        // One mover: its distance as a fraction of its own move.
        const vector3& m = stillA ? moveB : moveA;
        // The value -1 shows whether the sweep wrote a distance. A written 3 on a move of 4 gives
        // 0.75; a touch beyond the move gives more than 1 and a false result.
        float d = -1.0f;
        // The mover has to come first, so spheres and records swap places together.
        const bool hit = stillA ? sweepSphereSphere(b, a, moveB, &d, infoB, infoA)
                                : sweepSphereSphere(a, b, moveA, &d, infoA, infoB);
        if (d >= 0.0f) put(outFraction, d / floatSqrt(lengthSq(m)));
        return hit;
    }
    if (testSphereSphereInfo(a, b, infoA, infoB)) return true;
    // The misses below return without touching the records again, so they are marked here.
    setHitFlag(infoA, false);
    setHitFlag(infoB, false);
    const vector3 d = sub(pos3(b), pos3(a));
    const vector3 v = sub(moveB, moveA);
    const float w = dot(v, v);
    // Nearly equal moves keep the gap between the spheres, and w would be too small to divide by.
    if (w <= 0.001f) return false;
    const float e = dot(v, d);
    if (absFloat(e) < 0.001f) return false;
    const float rr = a.r + b.r;
    // From |d + f * v| = rr, a quadratic in f. With d = 10 along X, rr = 2 and moves of 8 towards
    // each other, v = -16, w = 256, e = -160 and disc = 1024, so f0 = 128 / 256 = 0.5: the centres
    // meet at 4 and 6, 2 apart.
    const float disc = e * e - (dot(d, d) - rr * rr) * w;
    if (disc < 0.0f) return false;
    const float sq = floatSqrt(disc);
    const float f0 = (-e - sq) / w, f1 = (sq - e) / w;
    // The spheres start apart, so both roots have the same sign, and f1 in range means that f0,
    // the first touch, is in range as well.
    if (!(f0 >= 0.0f && f0 <= 1.0f) && !(f1 >= 0.0f && f1 <= 1.0f)) return false;
    put(outFraction, f0);
    const vector3 pa = add(pos3(a), scale(moveA, f0)), pb = add(pos3(b), scale(moveB, f0));
    const vector3 n = unitGuarded(sub(pb, pa));
    setHitInfo(infoA, add(pa, scale(n, a.r)), n, 0.0f, f0, true);
    setHitInfo(infoB, sub(pb, scale(n, b.r)), neg(n), 0.0f, f0, true);
    return true;
}
