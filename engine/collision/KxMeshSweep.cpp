// Sweeps against mesh triangles and height-field cells.
#include "engine/collision/KxMeshSweep.h"

#include "engine/collision/KxCastTest.h"
#include "engine/collision/KxCellTest.h"
#include "engine/collision/KxContactHelpers.h"
#include "engine/collision/KxContactTest.h"
#include "engine/collision/KxDistance.h"
#include "engine/collision/KxGjk.h"
#include "engine/collision/KxGjkCapsuleCast.h"
#include "engine/collision/KxPrimitiveTest.h"
#include "engine/collision/KxSweep.h"
#include "engine/collision/KxTriangleContact.h"
#include "engine/collision/KxTriangleTest.h"

using namespace kxcontact;

namespace {

// Sweeps a sphere or capsule against one element by trying its plane first and keeping that
// contact when it lies within the element. Otherwise a region code picks the nearest edge or
// corner, which is grown by the sphere's radius so that only the path of the centre need be cast
// against it. Flat and sloped cells share one template and differ in the corners and the code
// function they pass in. A capsule is reduced to the sphere on its axis that meets the cell first,
// and then takes the sphere's route.
constexpr float kOnEdgeSq = 0.001f;


// The cell's corners in the table's order and its region code.
struct Cell {
    // Points x of the plane satisfy dot(normal, x) + d = 0, so a flat cell at height h stores d =
    // -h.
    Plane plane;
    vector3 normal;
    vector3 k[4];   // flat: K00, K01, K10, K11; sloped: C0, C1, C2, C3
};

Cell flatCell(const rect3d_xz& c) {
    const float x0 = c.v[0], z0 = c.v[1], x1 = c.v[4], z1 = c.v[7], h = c.v[8];
    return {{{0.0f, 1.0f, 0.0f}, -h}, make(0.0f, 1.0f, 0.0f), {make(x0, h, z0), make(x0, h, z1), make(x1, h, z0), make(x1, h, z1)}};
}

Cell slopeCell(const rect3d_collision& c) {
    const vector3 n = make(c.plane.normal.x, c.plane.normal.y, c.plane.normal.z);
    // The offset is rebuilt from corner C0, so the plane passes through it exactly.
    return {{c.plane.normal, -dot(n, c.c0)}, n, {c.c0, c.c1, c.c2, c.c3}};
}

uint32_t flatCode(const rect3d_xz& c, const vector3& q) {
    uint32_t code = 0;
    // The else keeps opposite sides apart, so the nonzero codes are the four single bits and the
    // four sums of one x bit and one z bit. A border point counts as inside.
    if (q.x < c.v[0]) code |= 1;
    else if (q.x > c.v[4]) code |= 2;
    if (q.z < c.v[1]) code |= 4;
    else if (q.z > c.v[7]) code |= 8;
    return code;
}

uint32_t slopeCode(const rect3d_collision& c, const vector3& q) {
    const vector3 rel = sub(q, c.c0);
    // Distances from C0 along the two cell axes take the place of x and z. The shared corner table
    // needs axis1 to run from C0 towards C2 and axis2 from C0 towards C1.
    const float e = dot(c.axis1, rel), g = dot(c.axis2, rel);
    uint32_t code = 0;
    if (e < 0.0f) code |= 1;
    else if (e > c.len1) code |= 2;
    if (g < 0.0f) code |= 4;
    else if (g > c.len2) code |= 8;
    return code;
}

template <class Code>
bool sphereCell(const sphere& s, const Cell& cell, const vector3& move, KxHitInfo* info, uint32_t* outCode,
                bool oneSided, Code code) {
    const vector3 u = unitGuarded(move);
    // A one-sided cell ignores a move that leaves along its normal; a move parallel to the plane
    // is still tested.
    if (oneSided && dot(u, cell.normal) > 0.0f) return false;
    if (!sweepSpherePlane(s, cell.plane, move, nullptr, info, nullptr)) return false;
    const uint32_t k = code(info->mPos);
    // Written before the border test, so the caller can get a code even when the result is false.
    // A plane miss leaves it untouched.
    if (outCode) *outCode = k;
    if (k == 0) return true;
    int a = -1, b = -1;
    // One bit names an edge (a and b), two bits a corner (a only). On a flat cell with x and z
    // from 0 to 10, a contact at x = 12, z = -3 gives 2 + 4 = 6, hence corner 2 at (10, 0).
    switch (k) {
    case 1: a = 0, b = 1; break;
    case 2: a = 2, b = 3; break;
    case 4: a = 0, b = 2; break;
    case 8: a = 1, b = 3; break;
    case 5: a = 0; break;
    case 6: a = 2; break;
    case 9: a = 1; break;
    case 10: a = 3; break;
    default: return false;
    }
    const vector3 c = pos3(s);
    const linesegment path(c, add(c, move));
    bool inside, hit;
    if (b >= 0) {
        const capsule edge = capsuleOf(cell.k[a], cell.k[b], s.r);
        inside = testCapsulePointInfo(edge, c, info);
        hit = inside || castSegmentCapsule(path, edge, nullptr, info, nullptr);
    } else {
        const sphere corner = {{cell.k[a].x, cell.k[a].y, cell.k[a].z}, s.r};
        inside = testSpherePointInfo(corner, c, info);
        hit = inside || castSegmentSphere(path, corner, nullptr, info, nullptr);
    }
    if (inside) {
        // The sphere overlaps the edge or corner at the start: the point is shifted by the
        // separation and the normal turned round, to suit a record of the sphere.
        info->mPos = add(info->mPos, scale(info->mNormal, info->mSeparation));
        info->mNormal = neg(info->mNormal);
        return true;
    }
    if (!hit) return false;
    // The cast stops where the centre meets the grown shape, one radius short of the real edge or
    // corner.
    info->mPos = add(info->mPos, scale(info->mNormal, s.r));
    return true;
}

} // namespace

bool sweepSphereMeshTriangle(const sphere& s, const triangle& t, const vector3& normal, const vector3& move,
                             KxHitInfo* info, bool edge01, bool edge12, bool edge20) {
    const Plane plane = {{normal.x, normal.y, normal.z}, -dot(normal, t.p0)};
    if (!sweepSpherePlane(s, plane, move, nullptr, info, nullptr)) return false;
    const uint32_t k = getTrianglePointRegion(t, info->mPos);
    if (k == 0) return true;
    // The plane contact lies outside the triangle, yet the sphere already touches it at the start.
    // The record is refined only if the plane sweep also reported distance 0.
    if (testTriangleSphere(t, s)) {
        if (info->mRayDist == 0.0f) testTriangleSphereInfo(t, s, nullptr, info);
        return true;
    }
    // A move shorter than about 0.00035 counts as standing still and gets the static test alone.
    if (lengthSq(move) < FLT_EPSILON) return testTriangleSphereInfo(t, s, nullptr, info);
    const vector3 *a, *b;
    bool flag;
    if (k == 1 || k == 3) a = &t.p0, b = &t.p1, flag = edge01;
    else if (k == 4 || k == 5) a = &t.p1, b = &t.p2, flag = edge12;
    else a = &t.p2, b = &t.p0, flag = edge20;
    // An edge without its flag is not cast against. The plane contact stands only if it lies
    // within about 0.032 (the root of kOnEdgeSq) of that edge.
    if (!flag) {
        float along = 0.0f;
        return distSqPointSegment(info->mPos, linesegment(*a, *b), &along) < kOnEdgeSq;
    }
    const vector3 c = pos3(s);
    const bool hit = castSegmentCapsule(linesegment(c, add(c, move)), capsuleOf(*a, *b, s.r), nullptr, info, nullptr);
    info->mPos = add(info->mPos, scale(info->mNormal, s.r));
    return hit;
}

bool sweepSphereFlatCell(const sphere& s, const rect3d_xz& cell, const vector3& move, KxHitInfo* info,
                         uint32_t* outCode, bool oneSided) {
    return sphereCell(s, flatCell(cell), move, info, outCode, oneSided,
                      [&](const vector3& q) { return flatCode(cell, q); });
}

bool sweepSphereSlopeCell(const sphere& s, const rect3d_collision& cell, const vector3& move, KxHitInfo* info,
                          uint32_t* outCode, bool oneSided) {
    return sphereCell(s, slopeCell(cell), move, info, outCode, oneSided,
                      [&](const vector3& q) { return slopeCode(cell, q); });
}

namespace {

template <class AxisTest, class Cast, class SphereSweep>
bool capsuleCell(const capsule& c, const vector3& normal, const vector3& move, KxHitInfo* info, bool oneSided,
                 bool flat, AxisTest axisTest, Cast cast, SphereSweep sphereSweep) {
    if (oneSided && dot(unitGuarded(move), normal) > 0.0f) return false;
    float u = 0.0f;
    const bool touching = axisTest(c, info, &u);
    // The flat test's separation counts even when it reports no touch, while the slope test's
    // counts only together with a true result.
    const bool overlap = flat ? (touching || c.r > absFloat(info->mSeparation))
                              : (touching && c.r > absFloat(info->mSeparation));
    if (overlap) {
        info->mNormal = neg(info->mNormal);
        info->mSeparation -= c.r;
        return true;
    }
    const KxCollisionGjk solver(0.75f, 64);
    if (!cast(solver)) return false;
    const float lambda = info->mRayDist;
    capsule at = c;
    // The cast's mRayDist is used as a fraction of the move: 0.3 of a move of 10 places the
    // capsule 3 units on.
    at.p0 = add(c.p0, scale(move, lambda));
    at.p1 = add(c.p1, scale(move, lambda));
    KxHitInfo tmp = freshHitInfo();
    u = 0.0f;
    axisTest(at, &tmp, &u);
    // The parameter u is a distance along the axis, found at the place of contact but applied to
    // the capsule's start, because the sphere sweep covers the whole move again.
    const vector3 centre = add(c.p0, scale(unitGuarded(sub(c.p1, c.p0)), u));
    return sphereSweep(sphere{{centre.x, centre.y, centre.z}, c.r});
}

} // namespace

bool sweepCapsuleFlatCell(const capsule& c, const rect3d_xz& cell, const vector3& move, KxHitInfo* info,
                          uint32_t* outCode, bool oneSided) {
    return capsuleCell(
        c, make(0.0f, 1.0f, 0.0f), move, info, oneSided, true,
        [&](const capsule& x, KxHitInfo* r, float* u) { return testFlatCellSegmentInfo(cell, r, x, u); },
        [&](const KxCollisionGjk& solver) { return castCapsuleFlatCell(move, c, solver, cell, info); },
        [&](const sphere& b) { return sweepSphereFlatCell(b, cell, move, info, outCode, oneSided); });
}

bool sweepCapsuleSlopeCell(const capsule& c, const rect3d_collision& cell, const vector3& move, KxHitInfo* info,
                           uint32_t* outCode, bool oneSided) {
    const vector3 n = make(cell.plane.normal.x, cell.plane.normal.y, cell.plane.normal.z);
    return capsuleCell(
        c, n, move, info, oneSided, false,
        [&](const capsule& x, KxHitInfo* r, float* u) {
            return testSlopeCellSegmentInfo(cell, r, linesegment(x.p0, x.p1), u);
        },
        [&](const KxCollisionGjk& solver) {
            CapsuleSupportPair pair{&c, &cell, kZeroVector, kZeroVector};
            return gjkCastCapsuleSlopeCell(neg(move), pair, solver, info);
        },
        [&](const sphere& b) { return sweepSphereSlopeCell(b, cell, move, info, outCode, oneSided); });
}
