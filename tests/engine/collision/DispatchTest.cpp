// The dispatchers against the free tests they must reach: a table of
// (asking type, group, other type) -> the direct call, every cell compared
// on answer and record with values where the routines differ; every pair
// the table leaves out must answer false with the records untouched. Then
// the hull route, the exchange of roles, the swept sphere and the factory.
#include "engine/collision/KxAABBRegion.h"
#include "engine/collision/KxCapsuleSweep.h"
#include "engine/collision/KxContactTest.h"
#include "engine/collision/KxCylinderTest.h"
#include "engine/collision/KxDistance.h"
#include "engine/collision/KxGeomLines.h"
#include "engine/collision/KxGeomShapes.h"
#include "engine/collision/KxGeometryUtil.h"
#include "engine/collision/KxGjk.h"
#include "engine/collision/KxOverlapTest.h"
#include "engine/collision/KxPrimitiveTest.h"
#include "engine/collision/KxPushOut.h"
#include "engine/collision/KxSweep.h"
#include "engine/collision/KxTriangleContact.h"
#include "engine/collision/KxTriangleTest.h"
#include "engine/core/KxAllocator.h"
#include "engine/core/KxDTI.h"
#include "tests/engine/collision/ConvexCloud.h"
#include "tests/support/MathExpect.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <bit>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <tuple>

namespace {

// A record no test writes by chance.
KxHitInfo sentinel() {
    // The values are exact in binary, the normal is not of unit length and mHit is already true,
    // so a dispatcher that clears the record, or writes just part of it, shows up in a comparison.
    KxHitInfo h;
    h.mPos = {9.5f, -9.5f, 9.25f, 0.0f};
    h.mNormal = {0.125f, 0.25f, -0.5f, 0.0f};
    h.mSeparation = 77.0f;
    h.mRayDist = -33.0f;
    h.mHit = true;
    return h;
}

// Compares bits rather than values, so -0.0 and 0.0 differ and a NaN equals itself. A dispatcher
// that reaches nearly the same numbers by other arithmetic fails on the last bit. The fourth
// component of the vectors is left out.
bool same(const KxHitInfo& a, const KxHitInfo& b) {
    auto bits = [](const vector3& v) {
        return std::make_tuple(std::bit_cast<uint32_t>(v.x), std::bit_cast<uint32_t>(v.y),
                               std::bit_cast<uint32_t>(v.z));
    };
    return bits(a.mPos) == bits(b.mPos) && bits(a.mNormal) == bits(b.mNormal) &&
           std::bit_cast<uint32_t>(a.mSeparation) == std::bit_cast<uint32_t>(b.mSeparation) &&
           std::bit_cast<uint32_t>(a.mRayDist) == std::bit_cast<uint32_t>(b.mRayDist) && a.mHit == b.mHit;
}

// The angle is in radians. At 0.5 the first axis is about (0.878, 0, -0.479); the three rows stay
// perpendicular and of unit length, as the frame of a box needs.
obb turnedBox(const vector3& centre, const vector3& extent, float angle) {
    obb b;
    b.coord = kIdentityMatrix;
    const float c = std::cos(angle), s = std::sin(angle);
    // Rows 0-2 the axes (a turn about y), row 3 the centre.
    float rows[4][4] = {{c, 0, -s, 0}, {0, 1, 0, 0}, {s, 0, c, 0}, {centre.x, centre.y, centre.z, 1}};
    std::memcpy(&b.coord, rows, sizeof rows);
    b.extent = extent;
    return b;
}

using GeomPtr = std::unique_ptr<KxGeometry>;

// One shape of each type, overlapping near the origin, shifted by offset
// (the casting shapes start apart and move through).
struct Shapes {
    // Owns the shapes, keyed by type number. The hull, type 10, is kept beside it because
    // createGeometry gives null for that number.
    std::map<uint32_t, GeomPtr> g;
    TestConvexCloud hull{cloud::box(v3(-0.5f, -0.3f, -0.4f), v3(0.45f, 0.35f, 0.5f))};

    // The factory has to make the objects first, since the accessors dereference the map entries
    // by number. Types 17 and 18 keep the values the factory gave them. The hull and the swept
    // sphere take no offset.
    explicit Shapes(const vector3& o = v3(0, 0, 0)) {
        for (uint32_t t : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 11u, 17u, 18u, 19u}) g[t].reset(createGeometry(t));
        line().mLine = {v3(0.3f + o.x, -5 + o.y, 0.2f + o.z), v3(0.1f, 1, 0.05f)};
        ray().mRay = {v3(0.25f + o.x, -3 + o.y, 0.15f + o.z), v3(0.02f, 1, 0.1f)};
        seg().mLineSegment = linesegment(v3(0.3f + o.x, -2 + o.y, 0.2f + o.z), v3(0.5f + o.x, 2 + o.y, 0.1f + o.z));
        // The distance goes against the offset: with normal . p + dist = 0 the plane is y = 0.2 +
        // o.y, so it rises together with the other shapes.
        plane().mPlane = {{0.0f, 1.0f, 0.0f}, -0.2f - o.y};
        sph().mSphere = {{0.4f + o.x, 0.5f + o.y, 0.3f + o.z}, 0.9f};
        cap().mCapsule = {v3(-0.5f + o.x, 0.2f + o.y, 0.1f + o.z), v3(0.8f + o.x, 0.6f + o.y, -0.2f + o.z), 0.4f};
        box().mAABB = {v3(-0.6f + o.x, -0.4f + o.y, -0.5f + o.z), v3(0.7f + o.x, 0.5f + o.y, 0.6f + o.z)};
        ob().mOBB = turnedBox(v3(0.2f + o.x, 0.1f + o.y, o.z), v3(0.5f, 0.4f, 0.6f), 0.5f);
        cyl().mCylinder = cylinder(v3(o.x, -0.5f + o.y, o.z), v3(o.x, 0.8f + o.y, 0.1f + o.z), 0.5f);
        tri().mTriangle = {v3(-1 + o.x, 0.1f + o.y, -1 + o.z), v3(1.2f + o.x, 0.3f + o.y, -0.8f + o.z),
                           v3(0.1f + o.x, 0.2f + o.y, 1.3f + o.z)};
        // This segment is read in two ways: the still tests take the whole capsule, while the
        // sweeps take a sphere at p0 that travels to p1.
        swept().mCapsule = {v3(-2.5f, 0.3f, 0.2f), v3(2.5f, 0.35f, 0.1f), 0.3f};
    }
    // The casts in these accessors are unchecked. They depend on createGeometry returning the
    // class that belongs to the number, which the FactoryTable test confirms.
    KxGeomLine& line() { return static_cast<KxGeomLine&>(*g[1]); }
    KxGeomLineSegment& seg() { return static_cast<KxGeomLineSegment&>(*g[2]); }
    KxGeomRay& ray() { return static_cast<KxGeomRay&>(*g[3]); }
    KxGeomPlane& plane() { return static_cast<KxGeomPlane&>(*g[4]); }
    KxGeomSphere& sph() { return static_cast<KxGeomSphere&>(*g[5]); }
    KxGeomCapsule& cap() { return static_cast<KxGeomCapsule&>(*g[6]); }
    KxGeomAABB& box() { return static_cast<KxGeomAABB&>(*g[7]); }
    KxGeomOBB& ob() { return static_cast<KxGeomOBB&>(*g[8]); }
    KxGeomCylinder& cyl() { return static_cast<KxGeomCylinder&>(*g[9]); }
    KxGeomTriangle& tri() { return static_cast<KxGeomTriangle&>(*g[11]); }
    KxGeomLineSweptSphere& swept() { return static_cast<KxGeomLineSweptSphere&>(*g[19]); }
    // For a number the map lacks, operator[] would insert a null entry that is then dereferenced.
    // Callers must pass 10 or one of the numbers made in the constructor.
    const KxGeometry& of(uint32_t t) { return t == 10 ? static_cast<const KxGeometry&>(hull) : *g[t]; }
};

// One value per dispatcher, in the order of kGroupName, which is indexed by it. A Direct takes the
// asker's record first and the other's second; the groups with a single record leave the second
// alone.
enum Group { HIT, INFO, PUSH, CAST, BOTH };
using Direct = std::function<bool(KxHitInfo*, KxHitInfo*)>;
using Key = std::tuple<uint32_t, Group, uint32_t>;

// The shifted shapes of M start 3 to the left of those in S, so a move of 6 in x carries them
// across and out on the other side. The small y and z parts keep the motion off the axis.
const vector3 kMove = v3(6.0f, 0.1f, 0.05f);
const vector3 kMoveOther = v3(-0.5f, 0.0f, 0.1f);

// The swept sphere as a mover is a sphere at p0 with the motion p1 - p0. For the one in Shapes
// that is centre (-2.5, 0.3, 0.2) and motion (5, 0.05, -0.1).
sphere at(const capsule& c) { return {{c.p0.x, c.p0.y, c.p0.z}, c.r}; }
vector3 motion(const capsule& c) { return v3(c.p1.x - c.p0.x, c.p1.y - c.p0.y, c.p1.z - c.p0.z); }

// The tables, one direct call per answered cell. S holds the still values,
// M the casting shapes (apart, moving by kMove).
std::map<Key, Direct> table(Shapes& S, Shapes& M) {
    std::map<Key, Direct> t;
    // The lambdas outlive this call. They stay valid because these names are references to shapes
    // that S and M own, so both sets must outlive the table and must not replace their objects.
    const line& L = S.line().mLine;
    const linesegment& G = S.seg().mLineSegment;
    const ray& R = S.ray().mRay;
    const Plane& P = S.plane().mPlane;
    const sphere& Sp = S.sph().mSphere;
    const capsule& C = S.cap().mCapsule;
    const aabb& A = S.box().mAABB;
    const obb& O = S.ob().mOBB;
    const cylinder& Y = S.cyl().mCylinder;
    const triangle& T = S.tri().mTriangle;
    const capsule& W = S.swept().mCapsule;
    // A yes-or-no test has no record to give, so both records stay at the sentinel.
    auto hit = [&](uint32_t a, uint32_t o, std::function<bool()> f) {
        t[{a, HIT, o}] = [f](KxHitInfo*, KxHitInfo*) { return f(); };
    };
    // Serves INFO, PUSH and CAST alike: these groups report one record, the asker's, and the
    // second pointer is dropped.
    auto info = [&](uint32_t a, Group g, uint32_t o, std::function<bool(KxHitInfo*)> f) {
        t[{a, g, o}] = [f](KxHitInfo* i, KxHitInfo*) { return f(i); };
    };
    // isHit; the swept sphere (19) as other is its capsule.
    for (uint32_t o : {6u, 19u}) {
        // c is a reference, so [&c] binds to the capsule inside S and not to a variable of the
        // loop. It is still valid after the iteration ends.
        const capsule& c = o == 6 ? C : W;
        hit(7, o, [&A, &c] { return testCapsuleAABB(c, A); });
        hit(5, o, [&Sp, &c] { return testCapsuleSphere(c, Sp); });
        hit(6, o, [&C, &c] { return testCapsuleCapsule(C, c); });
        hit(19, o, [&W, &c] { return testCapsuleCapsule(W, c); });
        hit(8, o, [&O, &c] { return testOBBCapsule(O, c); });
        hit(11, o, [&T, &c] { return testTriangleCapsule(T, c); });
        // The box is measured against the capsule's axis and the radius taken off afterwards. With
        // the axis 0.5 from the box and a radius of 0.5 the separation is 0, yet the strict
        // comparison says no hit.
        info(7, INFO, o, [&A, &c](KxHitInfo* i) {
            KxHitInfo s = freshHitInfo();
            testAABBSegmentInfo(A, linesegment(c.p0, c.p1), &s, nullptr);
            const bool h = c.r > s.mSeparation;
            setHitInfo(i, s.mPos, s.mNormal, s.mSeparation - c.r, 0.0f, h);
            return h;
        });
        // The free tests take one record slot per shape, in the order of the shapes. Here the
        // asking sphere stands second in the call, so its record goes into the second slot. The
        // cells below do the same wherever the asker is the second shape.
        info(5, INFO, o, [&Sp, &c](KxHitInfo* i) { return testCapsuleSphereInfo(c, Sp, nullptr, i); });
        info(6, INFO, o, [&C, &c](KxHitInfo* i) { return testCapsuleCapsuleInfo(C, c, i, nullptr); });
        info(19, INFO, o, [&W, &c](KxHitInfo* i) { return testCapsuleCapsuleInfo(W, c, i, nullptr); });
        info(8, INFO, o, [&O, &c](KxHitInfo* i) { return testOBBCapsuleInfo(O, c, i, nullptr); });
        info(11, INFO, o, [&T, &c](KxHitInfo* i) { return testTriangleCapsuleInfo(T, c, i, nullptr); });
        // The same reduction to the axis as for the box, but inclusive: an axis at exactly the
        // radius is a hit. Exchanging the two comparisons would break the touching cases in
        // NotesAndEdgeCases.
        info(9, INFO, o, [&Y, &c](KxHitInfo* i) {
            KxHitInfo s = freshHitInfo();
            testCylinderSegmentInfo(Y, linesegment(c.p0, c.p1), &s, nullptr);
            const bool h = c.r >= s.mSeparation;
            setHitInfo(i, s.mPos, s.mNormal, s.mSeparation - c.r, 0.0f, h);
            return h;
        });
        hit(9, o, [&Y, &c] { return testCylinderCapsule(Y, c); });
    }
    hit(7, 11, [&] { return testTriangleAABB(T, A); });
    hit(7, 4, [&] { return testAABBPlane(A, P); });
    hit(7, 8, [&] { return testAABBOBB(A, O); });
    // In the still groups both sides are the same object of S. A box overlaps itself unless its
    // bounds are reversed, so the whole test comes down to this.
    hit(7, 7, [&] { return !(A.minpos.x > A.maxpos.x); });
    // Compared as squares, which saves a root. Equality counts, so a sphere that just touches the
    // box hits it.
    hit(7, 5, [&] { return distSqAABBPoint(A, v3(Sp.pos.x, Sp.pos.y, Sp.pos.z)) <= Sp.r * Sp.r; });
    hit(7, 2, [&] { return testSegmentAABB(G, A, nullptr); });
    hit(7, 3, [&] { return testRayAABB(R, A, nullptr); });
    hit(7, 1, [&] { return testLineAABB(L, A, nullptr); });
    // Sphere and the swept sphere's capsule answers.
    hit(5, 11, [&] { return testTriangleSphere(T, Sp); });
    // The normal is (0, 1, 0), so the x and z terms are zero and left out. The height is 0.5 - 0.2
    // = 0.3 against a radius of 0.9. There is no lower bound: a sphere anywhere behind the plane
    // hits.
    hit(5, 4, [&] { return Sp.r >= P.normal.y * Sp.pos.y + P.dist; });
    hit(5, 8, [&] { return testSphereOBB(Sp, O); });
    hit(5, 7, [&] { return distSqAABBPoint(A, v3(Sp.pos.x, Sp.pos.y, Sp.pos.z)) <= Sp.r * Sp.r; });
    // The sphere is tested against itself, with a centre distance of 0.
    hit(5, 5, [&] { return true; });
    hit(5, 2, [&] {
        float u;
        return distSqPointSegment(v3(Sp.pos.x, Sp.pos.y, Sp.pos.z), G, &u) <= Sp.r * Sp.r;
    });
    hit(5, 3, [&] {
        float u;
        return distSqPointRay(v3(Sp.pos.x, Sp.pos.y, Sp.pos.z), R, &u) <= Sp.r * Sp.r;
    });
    hit(5, 1, [&] {
        float u;
        return distSqPointLine(v3(Sp.pos.x, Sp.pos.y, Sp.pos.z), L, &u) <= Sp.r * Sp.r;
    });
    // In the still groups the swept sphere answers as its whole capsule, so both askers share
    // these calls and differ only in the capsule passed.
    for (uint32_t a : {6u, 19u}) {
        const capsule& c = a == 6 ? C : W;
        hit(a, 11, [&T, &c] { return testTriangleCapsule(T, c); });
        hit(a, 4, [&P, &c] { return testCapsulePlane(c, P); });
        hit(a, 8, [&O, &c] { return testCapsuleOBB(c, O); });
        hit(a, 7, [&A, &c] { return testCapsuleAABB(c, A); });
        hit(a, 5, [&Sp, &c] { return testCapsuleSphere(c, Sp); });
        hit(a, 2, [&G, &c] { return testCapsuleSegment(c, G); });
        hit(a, 3, [&R, &c] { return testCapsuleRay(c, R); });
        hit(a, 1, [&L, &c] { return testCapsuleLine(c, L); });
        info(a, INFO, 11, [&T, &c](KxHitInfo* i) { return testTriangleCapsuleInfo(T, c, nullptr, i); });
        info(a, INFO, 4, [&P, &c](KxHitInfo* i) { return testCapsulePlaneInfo(c, P, i, nullptr); });
        info(a, INFO, 8, [&O, &c](KxHitInfo* i) { return testOBBCapsuleInfo(O, c, nullptr, i); });
        info(a, INFO, 7, [&A, &c](KxHitInfo* i) { return testAABBCapsuleInfo(A, c, nullptr, i); });
        info(a, INFO, 5, [&Sp, &c](KxHitInfo* i) { return testCapsuleSphereInfo(c, Sp, i, nullptr); });
        info(a, INFO, 2, [&G, &c](KxHitInfo* i) { return testCapsuleSegmentInfo(c, G, i, nullptr); });
        info(a, INFO, 3, [&R, &c](KxHitInfo* i) { return testCapsuleRayInfo(c, R, i, nullptr); });
        info(a, INFO, 1, [&L, &c](KxHitInfo* i) { return testCapsuleLineInfo(c, L, i, nullptr); });
        info(a, PUSH, 8, [&O, &c](KxHitInfo* i) { return testCapsuleOBBPushOutXZ(c, O, i, nullptr); });
        info(a, PUSH, 7, [&A, &c](KxHitInfo* i) { return testCapsuleAABBPushOutXZ(c, A, i, nullptr); });
        info(a, PUSH, 6, [&C, &c](KxHitInfo* i) { return testCapsuleCapsulePushOutXZ(c, C, i, nullptr); });
        // Against a swept sphere the push-out gives an answer but no record. Both slots are null,
        // so the sentinel has to survive, as in the other push-out cells with 19 as the other
        // type.
        info(a, PUSH, 19, [&W, &c](KxHitInfo*) { return testCapsuleCapsulePushOutXZ(c, W, nullptr, nullptr); });
        info(a, PUSH, 5, [&Sp, &c](KxHitInfo* i) { return testCapsuleSpherePushOutXZ(c, Sp, i, nullptr); });
    }
    hit(8, 11, [&] { return testTriangleOBB(T, O); });
    hit(8, 4, [&] { return testOBBPlane(O, P); });
    hit(8, 8, [&] {
        KxHitInfo a = freshHitInfo(), b = freshHitInfo();
        return collideOBBOBB(O, O, &a, &b, true, false);
    });
    hit(8, 7, [&] { return testAABBOBB(A, O); });
    hit(8, 5, [&] { return testOBBSphere(O, Sp); });
    hit(8, 2, [&] { return testOBBSegment(O, G); });
    hit(8, 3, [&] { return testOBBRay(O, R); });
    hit(8, 1, [&] { return testOBBLine(O, L); });
    hit(11, 11, [&] { return testTriangleTriangle(T, T); });
    hit(11, 8, [&] { return testTriangleOBB(T, O); });
    hit(11, 7, [&] { return testTriangleAABB(T, A); });
    // The tolerance applies to the difference of the squares. With radius 1 it admits a distance
    // up to about 1.0005. The reverse question, a sphere asking about a triangle, goes to
    // testTriangleSphere instead.
    hit(11, 5, [&] { return distSqPointTriangle(v3(Sp.pos.x, Sp.pos.y, Sp.pos.z), T) - Sp.r * Sp.r <= 0.001f; });
    hit(11, 2, [&] {
        vector3 q;
        return intersectSegmentTriangle(G, &q, T);
    });
    hit(11, 3, [&] {
        vector3 q;
        float u;
        return intersectRayTriangle(R, &q, T, &u);
    });
    hit(11, 1, [&] {
        vector3 q;
        float u;
        return intersectLineTriangle(L, &q, T, &u);
    });
    // The cylinder stands in the table as an asker only. No cell has 9 as the other type, so the
    // walk below expects false for those pairs.
    hit(9, 11, [&] { return testCylinderTriangle(Y, T); });
    hit(9, 4, [&] { return testCylinderPlane(Y, P); });
    hit(9, 8, [&] { return testCylinderOBB(Y, O); });
    hit(9, 7, [&] { return testCylinderAABB(Y, A); });
    hit(9, 5, [&] { return testCylinderSphere(Y, Sp); });
    hit(9, 2, [&] { return testCylinderSegment(Y, G); });
    hit(9, 3, [&] { return testCylinderRay(Y, R); });
    hit(9, 1, [&] { return testCylinderLine(Y, L); });

    // isHitInfo of the other columns.
    info(7, INFO, 8, [&](KxHitInfo* i) { return testAABBOBBInfo(A, O, i, nullptr); });
    info(7, INFO, 7, [&](KxHitInfo* i) { return testAABBAABBInfo(A, A, i, nullptr); });
    info(7, INFO, 5, [&](KxHitInfo* i) { return testSphereAABBInfo(Sp, A, nullptr, i); });
    info(7, INFO, 2, [&](KxHitInfo* i) { return testAABBSegmentInfo(A, G, i, nullptr); });
    // First the parameter u of the ray's nearest point is found, then that point is reported
    // against the box; a hit in either step counts. The record call must stay left of the ||,
    // since on the right it would be skipped when h is true and the record left unwritten.
    info(7, INFO, 3, [&](KxHitInfo* i) {
        float u = 0;
        const bool h = distSqAABBRay(A, R, &u) < FLT_EPSILON;
        const vector3 q = v3(R.from.x + R.dir.x * u, R.from.y + R.dir.y * u, R.from.z + R.dir.z * u);
        return testAABBPointInfo(A, q, i) || h;
    });
    // The same two steps for a line, where u may be negative and the nearest point lie behind
    // from.
    info(7, INFO, 1, [&](KxHitInfo* i) {
        float u = 0;
        const bool h = distSqLineAABB(L, &u, A) < FLT_EPSILON;
        const vector3 q = v3(L.from.x + L.dir.x * u, L.from.y + L.dir.y * u, L.from.z + L.dir.z * u);
        return testAABBPointInfo(A, q, i) || h;
    });
    info(5, INFO, 11, [&](KxHitInfo* i) { return testTriangleSphereInfo(T, Sp, nullptr, i); });
    info(5, INFO, 4, [&](KxHitInfo* i) { return testSpherePlaneInfo(Sp, P, i, nullptr); });
    info(5, INFO, 8, [&](KxHitInfo* i) { return testOBBSphereInfo(O, Sp, nullptr, i); });
    info(5, INFO, 7, [&](KxHitInfo* i) { return testSphereAABBInfo(Sp, A, i, nullptr); });
    info(5, INFO, 5, [&](KxHitInfo* i) { return testSphereSphereInfo(Sp, Sp, i, nullptr); });
    info(5, INFO, 2, [&](KxHitInfo* i) { return testSphereSegmentInfo(Sp, G, i, nullptr); });
    info(5, INFO, 3, [&](KxHitInfo* i) { return testSphereRayInfo(Sp, R, i, nullptr); });
    info(5, INFO, 1, [&](KxHitInfo* i) { return testSphereLineInfo(Sp, L, i, nullptr); });
    info(8, INFO, 8, [&](KxHitInfo* i) { return testOBBOBBInfo(O, O, i, nullptr); });
    info(8, INFO, 7, [&](KxHitInfo* i) { return testAABBOBBInfo(A, O, nullptr, i); });
    info(8, INFO, 5, [&](KxHitInfo* i) { return testOBBSphereInfo(O, Sp, i, nullptr); });
    info(8, INFO, 2, [&](KxHitInfo* i) { return testOBBSegmentInfo(O, G, i, nullptr); });
    info(8, INFO, 3, [&](KxHitInfo* i) { return testOBBRayInfo(O, R, i, nullptr); });
    info(8, INFO, 1, [&](KxHitInfo* i) { return testOBBLineInfo(O, L, i, nullptr); });
    info(11, INFO, 5, [&](KxHitInfo* i) { return testTriangleSphereInfo(T, Sp, i, nullptr); });
    // n, d0 and d1 are further outputs of the routine that have no place in a record, so they go
    // to scratch variables.
    info(11, INFO, 2, [&](KxHitInfo* i) {
        vector3 n;
        float d0, d1;
        return testTriangleSegmentContact(T, G, &n, &d0, &d1, i, nullptr, 0);
    });
    info(11, INFO, 3, [&](KxHitInfo* i) { return testTriangleRayInfo(T, R, i, nullptr); });
    info(11, INFO, 1, [&](KxHitInfo* i) { return testTriangleLineInfo(T, L, i, nullptr); });
    // The centre is measured as a point and the radius taken off, with equality counting as a hit.
    // The capsule cells of the cylinder do the same with an axis.
    info(9, INFO, 5, [&](KxHitInfo* i) {
        KxHitInfo s = freshHitInfo();
        testCylinderPointInfo(Y, v3(Sp.pos.x, Sp.pos.y, Sp.pos.z), &s);
        const bool h = Sp.r >= s.mSeparation;
        setHitInfo(i, s.mPos, s.mNormal, s.mSeparation - Sp.r, 0.0f, h);
        return h;
    });
    info(9, INFO, 2, [&](KxHitInfo* i) { return testCylinderSegmentInfo(Y, G, i, nullptr); });
    info(9, INFO, 3, [&](KxHitInfo* i) { return testCylinderRayInfo(Y, R, i, nullptr); });
    info(9, INFO, 1, [&](KxHitInfo* i) { return testCylinderLineInfo(Y, L, i, nullptr); });

    // Push-outs.
    info(7, PUSH, 6, [&](KxHitInfo* i) { return testCapsuleAABBPushOutXZ(C, A, nullptr, i); });
    info(7, PUSH, 19, [&](KxHitInfo*) { return testCapsuleAABBPushOutXZ(W, A, nullptr, nullptr); });
    info(7, PUSH, 5, [&](KxHitInfo* i) { return testAABBSpherePushOutXZ(A, Sp, i, nullptr); });
    info(5, PUSH, 8, [&](KxHitInfo* i) { return testOBBSpherePushOutXZ(O, Sp, nullptr, i); });
    info(5, PUSH, 7, [&](KxHitInfo* i) { return testAABBSpherePushOutXZ(A, Sp, nullptr, i); });
    info(5, PUSH, 6, [&](KxHitInfo* i) { return testCapsuleSpherePushOutXZ(C, Sp, nullptr, i); });
    info(5, PUSH, 19, [&](KxHitInfo*) { return testCapsuleSpherePushOutXZ(W, Sp, nullptr, nullptr); });
    info(5, PUSH, 5, [&](KxHitInfo* i) { return testSphereSpherePushOutXZ(Sp, Sp, i, nullptr); });
    info(8, PUSH, 6, [&](KxHitInfo* i) { return testCapsuleOBBPushOutXZ(C, O, nullptr, i); });
    info(8, PUSH, 19, [&](KxHitInfo*) { return testCapsuleOBBPushOutXZ(W, O, nullptr, nullptr); });
    info(8, PUSH, 5, [&](KxHitInfo* i) { return testOBBSpherePushOutXZ(O, Sp, i, nullptr); });

    // Casts: the moving shapes of M against the still ones of S.
    const sphere& mS = M.sph().mSphere;
    const capsule& mC = M.cap().mCapsule;
    // Copied from the swept sphere when the table is built. Being locals, they have to be captured
    // by value below; a reference would dangle once the table is returned.
    const sphere wS = at(W);
    const vector3 wM = motion(W);
    for (uint32_t o : {6u, 19u}) {
        const capsule& c = o == 6 ? C : W;
        info(5, CAST, o, [&mS, &c](KxHitInfo* i) { return sweepSphereCapsule(mS, c, kMove, nullptr, i, nullptr); });
        info(6, CAST, o, [&mC, &c](KxHitInfo* i) { return sweepCapsuleCapsule(mC, kMove, c, nullptr, i, nullptr); });
        // The swept sphere casts along its own path wM where the two other askers use kMove. As
        // the other shape it is a capsule that stands still.
        info(19, CAST, o, [wS, wM, &c](KxHitInfo* i) { return sweepSphereCapsule(wS, c, wM, nullptr, i, nullptr); });
    }
    info(5, CAST, 11, [&](KxHitInfo* i) { return sweepSphereTriangle(mS, T, kMove, nullptr, i, nullptr); });
    info(5, CAST, 4, [&](KxHitInfo* i) { return sweepSpherePlane(mS, P, kMove, nullptr, i, nullptr); });
    info(5, CAST, 8, [&](KxHitInfo* i) { return sweepSphereOBB(mS, O, kMove, nullptr, i, nullptr); });
    info(5, CAST, 7, [&](KxHitInfo* i) { return sweepSphereAABB(mS, A, kMove, nullptr, i, nullptr); });
    info(5, CAST, 5, [&](KxHitInfo* i) { return sweepSphereSphere(mS, Sp, kMove, nullptr, i, nullptr); });
    // The sphere has a cell for a cast at the plane, but the capsule and the swept sphere have
    // none, so those two pairs must answer false.
    info(6, CAST, 11, [&](KxHitInfo* i) { return sweepCapsuleTriangle(mC, kMove, T, nullptr, i, nullptr); });
    info(6, CAST, 8, [&](KxHitInfo* i) { return sweepCapsuleOBB(mC, kMove, O, nullptr, i, nullptr); });
    info(6, CAST, 7, [&](KxHitInfo* i) { return sweepCapsuleAABB(mC, kMove, A, nullptr, i, nullptr); });
    info(6, CAST, 5, [&](KxHitInfo* i) { return sweepCapsuleSphere(mC, kMove, Sp, nullptr, i, nullptr); });
    info(19, CAST, 11, [=](KxHitInfo* i) { return sweepSphereTriangle(wS, T, wM, nullptr, i, nullptr); });
    info(19, CAST, 8, [=](KxHitInfo* i) { return sweepSphereOBB(wS, O, wM, nullptr, i, nullptr); });
    info(19, CAST, 7, [=](KxHitInfo* i) { return sweepSphereAABB(wS, A, wM, nullptr, i, nullptr); });
    info(19, CAST, 5, [=](KxHitInfo* i) { return sweepSphereSphere(wS, Sp, wM, nullptr, i, nullptr); });
    // A line-type other casts itself against the asking shape: its record.
    for (uint32_t a : {4u, 5u, 6u, 7u, 8u, 11u, 19u}) {
        const KxGeometry* asker = M.g[a].get();
        for (uint32_t o : {1u, 2u, 3u}) {
            const KxGeometry* other = S.g[o].get();
            auto direct = [asker, other](KxHitInfo* i) -> bool {
                const vector3 m = kMove;
                // Picks the isHitCast overload that fits the asker's shape. Type 11 is the one in
                // the list without a case of its own, so the default is the triangle.
                switch (asker->mType) {
                case 4: return other->isHitCast(static_cast<const KxGeomPlane*>(asker)->mPlane, m, i);
                case 5: return other->isHitCast(static_cast<const KxGeomSphere*>(asker)->mSphere, m, i);
                case 6:
                case 19: return other->isHitCast(static_cast<const KxGeomCapsule*>(asker)->mCapsule, m, i);
                case 7: return other->isHitCast(static_cast<const KxGeomAABB*>(asker)->mAABB, m, i);
                case 8: return other->isHitCast(static_cast<const KxGeomOBB*>(asker)->mOBB, m, i);
                default: return other->isHitCast(static_cast<const KxGeomTriangle*>(asker)->mTriangle, m, i);
                }
            };
            info(a, CAST, o, direct);
        }
    }
    // Both moving.
    auto both = [&](uint32_t a, uint32_t o, Direct f) { t[{a, BOTH, o}] = std::move(f); };
    both(5, 5, [&](KxHitInfo* i, KxHitInfo* j) {
        return sweepBothSphereSphere(mS, Sp, kMove, kMoveOther, nullptr, i, j);
    });
    both(5, 6, [&](KxHitInfo* i, KxHitInfo* j) {
        return sweepBothSphereCapsule(mS, kMove, C, kMoveOther, nullptr, i, j);
    });
    // As the other shape the swept sphere brings its own motion wM, so kMoveOther plays no part in
    // this cell.
    both(5, 19, [&, wS, wM](KxHitInfo* i, KxHitInfo* j) {
        return sweepBothSphereSphere(mS, wS, kMove, wM, nullptr, i, j);
    });
    both(6, 5, [&](KxHitInfo* i, KxHitInfo* j) {
        return sweepBothCapsuleSphere(mC, kMove, Sp, kMoveOther, nullptr, i, j);
    });
    both(6, 6, [&](KxHitInfo* i, KxHitInfo* j) {
        return sweepBothCapsuleCapsule(mC, C, kMove, kMoveOther, nullptr, i, j);
    });
    both(6, 19, [&, wS, wM](KxHitInfo* i, KxHitInfo* j) {
        return sweepBothCapsuleSphere(mC, kMove, wS, wM, nullptr, i, j);
    });
    both(19, 5, [&, wS, wM](KxHitInfo* i, KxHitInfo* j) {
        return sweepBothSphereSphere(wS, Sp, wM, kMoveOther, nullptr, i, j);
    });
    both(19, 6, [&, wS, wM](KxHitInfo* i, KxHitInfo* j) {
        return sweepBothSphereCapsule(wS, wM, C, kMoveOther, nullptr, i, j);
    });
    // The same sphere with the same motion stands on both sides, so the relative motion is zero
    // and the two overlap from the start.
    both(19, 19, [&, wS, wM](KxHitInfo* i, KxHitInfo* j) {
        return sweepBothSphereSphere(wS, wS, wM, wM, nullptr, i, j);
    });
    // The hull through GJK from these asking types.
    for (uint32_t a : {2u, 5u, 6u, 7u, 8u, 10u, 11u, 19u}) {
        // The hull asked about is the one in S for each asker. For type 10 the still asker is that
        // very object, while the moving one is the separate hull of M, which starts in the same
        // place because it takes no offset.
        const KxGeomConvex* still = static_cast<const KxGeomConvex*>(&S.of(a));
        const KxGeomConvex* moving = static_cast<const KxGeomConvex*>(&M.of(a));
        const KxGeomConvex* h = &S.hull;
        // A solver is built for each call, so nothing carries over from one cell to the next. The
        // records are compared bit for bit, so different arguments could end the search elsewhere
        // and fail the comparison.
        hit(a, 10, [still, h] { return KxCollisionGjk(FLT_EPSILON, 64).isHit(still, h); });
        info(a, INFO, 10, [still, h](KxHitInfo* i) {
            return KxCollisionGjk(FLT_EPSILON, 64).isHitInfo(still, h, i, nullptr);
        });
        // kMove is used for type 19 as well: on this route the swept sphere is moved by the given
        // move and not along its own p0 to p1.
        info(a, CAST, 10, [moving, h](KxHitInfo* i) {
            return KxCollisionGjk(FLT_EPSILON, 64).isHitCast(moving, h, kMove, i, nullptr);
        });
        both(a, 10, [moving, h](KxHitInfo* i, KxHitInfo* j) {
            return KxCollisionGjk(FLT_EPSILON, 64).isHitCastBoth(moving, h, kMove, kMoveOther, i, j);
        });
    }
    // A hull asking about a segment: the segment asks back, through GJK.
    {
        // The segment of S becomes the first shape and the moving hull of M the second, with kMove
        // passed on unchanged. Apart from hull against hull, this is the one cell in which a hull
        // asks.
        const KxGeomConvex* g = &S.seg();
        const KxGeomConvex* h = &M.hull;
        info(10, CAST, 2, [g, h](KxHitInfo* i) {
            return KxCollisionGjk(FLT_EPSILON, 64).isHitCast(g, h, kMove, i, nullptr);
        });
    }
    return t;
}

// A move goes to CAST and BOTH alone, and j to BOTH alone. In the other groups the second record
// therefore stays at the sentinel on both sides of the comparison.
bool dispatch(Group g, const KxGeometry& a, const KxGeometry& o, KxHitInfo* i, KxHitInfo* j) {
    switch (g) {
    case HIT: return a.isHitGeom(o);
    case INFO: return a.isHitInfoGeom(o, i);
    case PUSH: return a.isHitPushOutXZGeom(o, i);
    case CAST: return a.isHitCastGeom(o, kMove, i);
    default: return a.isHitCastBothGeom(o, kMove, kMoveOther, i, j);
    }
}

const char* kGroupName[] = {"isHitGeom", "isHitInfoGeom", "isHitPushOutXZGeom", "isHitCastGeom", "isHitCastBothGeom"};

} // namespace

// Each combination is put to the dispatcher and, where the table has a cell, to the direct call on
// sentinels of its own. A field that both leave unwritten thus compares equal, and one that a
// single side writes does not. Askers 17 and 18 have no cell, so they must refuse everything.
TEST(Dispatch, EveryCellReachesItsTestAndNoOther) {
    Shapes S, M(v3(-3.0f, 0.0f, 0.0f));
    M.swept().mCapsule = S.swept().mCapsule;   // it carries its own motion
    // Built after the shapes have their values, because it copies the swept sphere's start and
    // motion.
    const std::map<Key, Direct> cells = table(S, M);
    int answered = 0, hits = 0;
    for (uint32_t a : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 17u, 18u, 19u}) {
        for (Group g : {HIT, INFO, PUSH, CAST, BOTH}) {
            // Runs past the numbers in use: 0, 12 to 16, 20 and 21 have no shape in S, and the
            // dispatchers must refuse them.
            for (uint32_t o = 0; o <= 21; ++o) {
                // For the casts only the asker comes from the shifted set. The other shape is
                // taken from S in each group, so that a shifted asker has a gap to cross.
                Shapes& src = g == CAST || g == BOTH ? M : S;
                const KxGeometry& asker = src.of(a);
                // Others of a missing type: a shape carrying the number.
                KxGeomAABB odd;
                // count looks a number up without inserting it, which operator[] would do. The
                // hull is named apart because it is not in the map.
                const bool real = o == 10 || S.g.count(o);
                if (!real) odd.mType = o;
                const KxGeometry& other = real ? S.of(o) : odd;
                // Line-type askers answer by their own rules (tested there).
                if ((a <= 3) && g != CAST && g != BOTH && o != 10) continue;
                if (a <= 3 && g == CAST && o > 3 && o != 10) continue;
                SCOPED_TRACE(testing::Message() << kGroupName[g] << " asker " << a << " other " << o);
                KxHitInfo got = sentinel(), gotOther = sentinel();
                const bool answer = dispatch(g, asker, other, &got, &gotOther);
                const auto it = cells.find({a, g, o});
                if (it == cells.end()) {
                    EXPECT_FALSE(answer);
                    EXPECT_TRUE(same(got, sentinel()));
                    EXPECT_TRUE(same(gotOther, sentinel()));
                    continue;
                }
                KxHitInfo want = sentinel(), wantOther = sentinel();
                EXPECT_EQ(answer, it->second(&want, &wantOther));
                EXPECT_TRUE(same(got, want));
                EXPECT_TRUE(same(gotOther, wantOther));
                ++answered;
                hits += answer;
            }
        }
    }
    // The values must make the cells tell their routines apart: most answer.
    EXPECT_GT(hits, answered / 2);
}

TEST(Dispatch, NotesAndEdgeCases) {
    Shapes S;
    KxHitInfo rec = sentinel();
    // A sphere against an overlapping cylinder: false from the dispatcher.
    ASSERT_TRUE(testCylinderSphere(S.cyl().mCylinder, S.sph().mSphere));
    EXPECT_FALSE(S.sph().isHitGeom(S.cyl()));
    EXPECT_FALSE(S.sph().isHitInfoGeom(S.cyl(), &rec));
    EXPECT_TRUE(same(rec, sentinel()));

    // (c) boxes sharing only a face overlap.
    KxGeomAABB a(v3(0, 0, 0), v3(1, 1, 1)), b(v3(1, 0, 0), v3(2, 1, 1)), c(v3(1.001f, 0, 0), v3(2, 1, 1));
    EXPECT_TRUE(a.isHitGeom(b));
    EXPECT_FALSE(a.isHitGeom(c));

    // (g) strict for the box, (h) inclusive for the cylinder: an axis at
    // exactly r.
    KxGeomCapsule k;
    // The axis is at x = 1.5 and the box face at x = 1, exactly the radius of 0.5 apart. These
    // numbers are exact in binary, so the separation is exactly 0 and the strict comparison
    // decides.
    k.mCapsule = {v3(1.5f, 0.2f, 0.5f), v3(1.5f, 0.8f, 0.5f), 0.5f};
    rec = sentinel();
    EXPECT_FALSE(a.isHitInfoGeom(k, &rec));
    EXPECT_FALSE(rec.mHit);
    EXPECT_EQ(rec.mSeparation, 0.0f);
    KxGeomCylinder cy;
    // The same gap again: the cylinder's surface is at x = 1 and the axis at 1.5. The two zeros
    // below also show that the record was written, since the sentinel holds 77 and -33.
    cy.mCylinder = cylinder(v3(0, 0, 0), v3(0, 1, 0), 1.0f);
    k.mCapsule = {v3(1.5f, 0.2f, 0.0f), v3(1.5f, 0.8f, 0.0f), 0.5f};
    rec = sentinel();
    EXPECT_TRUE(cy.isHitInfoGeom(k, &rec));
    EXPECT_TRUE(rec.mHit);
    EXPECT_EQ(rec.mSeparation, 0.0f);
    EXPECT_EQ(rec.mRayDist, 0.0f);

    // (a) a sphere wholly behind a plane hits it.
    KxGeomSphere s;
    // The height of -50 is well under the radius of 1, so the half-space test holds. At 1.001 the
    // sphere is just clear of the plane.
    s.mSphere = {{0.0f, -50.0f, 0.0f}, 1.0f};
    KxGeomPlane p;
    p.mPlane = {{0.0f, 1.0f, 0.0f}, 0.0f};
    EXPECT_TRUE(s.isHitGeom(p));
    s.mSphere.pos.y = 1.001f;
    EXPECT_FALSE(s.isHitGeom(p));

    // (d) spheres touching; (e) the triangle's tolerance; (f) box faces.
    KxGeomSphere s2;
    // The centres are 2 apart, exactly the sum of the radii.
    s2.mSphere = {{1.0f, 50.0f, 0.0f}, 1.0f};
    s.mSphere = {{-1.0f, 50.0f, 0.0f}, 1.0f};
    EXPECT_TRUE(s.isHitGeom(s2));
    KxGeomTriangle t;
    t.mTriangle = {v3(0, 0, 0), v3(0, 0, 1), v3(1, 0, 0)};
    KxGeomSphere near;
    // The centre is above the inside of the triangle, as 0.2 + 0.2 < 1, so the distance is the
    // height. At 1.01 the difference of the squares is 0.0201, over the tolerance.
    near.mSphere = {{0.2f, 1.0004f, 0.2f}, 1.0f};   // 1.0004^2 - 1 < 0.001
    EXPECT_TRUE(t.isHitGeom(near));
    near.mSphere.pos.y = 1.01f;
    EXPECT_FALSE(t.isHitGeom(near));
    EXPECT_TRUE(a.isHit(v3(1, 0.5f, 0.5f)));
    EXPECT_FALSE(a.isHit(v3(1.0001f, 0.5f, 0.5f)));

    // (i) a line passing the box reports the box point nearest it.
    KxGeomLine l;
    // The line runs parallel to the face x = 1, at a distance of 1. mPos.x must be 1, on the box;
    // the line's own point would have 2.
    l.mLine = {v3(2, 0.5f, 0.5f), v3(0, 1, 0)};
    rec = sentinel();
    EXPECT_FALSE(a.isHitInfoGeom(l, &rec));
    EXPECT_NEAR(rec.mPos.x, 1.0f, 1e-6);
    // (j) a point inside the cylinder: the scratch record copied.
    rec = sentinel();
    EXPECT_TRUE(cy.isHitInfo(v3(0.2f, 0.5f, 0.0f), &rec));
    EXPECT_TRUE(rec.mHit);
}

TEST(Dispatch, RoleExchangeAndTheSweptSphere) {
    Shapes S;
    // A sphere asking about a segment through it: the segment's first hit on
    // the sphere, in the segment's record.
    KxGeomSphere s;
    s.mSphere = {{0.0f, 0.0f, 0.0f}, 1.0f};
    KxGeomLineSegment g;
    g.mLineSegment = linesegment(v3(-3, 0, 0), v3(3, 0, 0));
    KxHitInfo rec = sentinel(), want = sentinel();
    // The dispatcher gets a move of 50 and the direct call a move of 0, yet the records must be
    // identical, so the move has no effect in this exchange. The segment enters the sphere at (-1,
    // 0, 0).
    EXPECT_TRUE(s.isHitCastGeom(g, v3(50, 0, 0), &rec));
    EXPECT_TRUE(g.isHitCast(s.mSphere, v3(0, 0, 0), &want));
    EXPECT_TRUE(same(rec, want));
    // Two line-type shapes: one exchange, then false, records untouched.
    for (uint32_t a : {1u, 2u, 3u})
        for (uint32_t o : {1u, 2u, 3u}) {
            rec = sentinel();
            // Each shape would hand the question to the other. Stopping after one exchange keeps
            // the pair from calling back and forth without end.
            EXPECT_FALSE(S.of(a).isHitCastGeom(S.of(o), v3(1, 0, 0), &rec)) << a << " " << o;
            EXPECT_TRUE(same(rec, sentinel()));
        }

    // The swept sphere casts its own motion: the move does not matter.
    KxGeomLineSweptSphere w;
    // Contact comes when the centres are 1.5 apart. With 0.2 of that in y, sqrt(2.25 - 0.04) =
    // 1.487 remains in x, so the sphere touches at x = 0.513 after travelling about 5.51 from p0.
    w.mCapsule = {v3(-5, 0, 0), v3(5, 0, 0), 0.5f};
    KxGeomSphere target;
    target.mSphere = {{2.0f, 0.2f, 0.0f}, 1.0f};
    KxHitInfo r0 = sentinel(), r1 = sentinel();
    EXPECT_TRUE(w.isHitCastGeom(target, v3(1000, 0, 0), &r0));
    EXPECT_TRUE(w.isHitCastGeom(target, v3(0, 0, 0), &r1));
    EXPECT_TRUE(same(r0, r1));
    EXPECT_GT(r0.mRayDist, 5.0f);   // from p0, not from where a still sphere would be
    // Against a swept sphere, push-outs answer and leave the record alone.
    KxGeomSphere pushed;
    // The axis of w passes 0.3 below this centre, well within the summed radii of 1, so the true
    // answer comes from a real overlap.
    pushed.mSphere = {{0.0f, 0.3f, 0.0f}, 0.5f};
    rec = sentinel();
    EXPECT_TRUE(pushed.isHitPushOutXZGeom(w, &rec));
    EXPECT_TRUE(same(rec, sentinel()));
}

namespace {

// An allocator that is permanently out of memory. All three forms of alloc are overridden, so it
// refuses whichever of them a class uses.
class RefusingHeap final : public KxAllocator {
    KX_DECLARE_CLASS(RefusingHeap, KxAllocator)
public:
    void* alloc(size_t, uint32_t, uint32_t, uint32_t) override { return nullptr; }
    void* alloc(size_t, uint32_t, uint32_t) override { return nullptr; }
    void* alloc(size_t, uint32_t) override { return nullptr; }
    void free(void*) override {}
    uint32_t getSize(void*) override { return 0; }
};

} // namespace

KX_IMPLEMENT_CLASS_FLAGS(RefusingHeap, KxAllocator, "DispatchRefusingHeap", KxDTI::FLAG_ABSTRACT)

TEST(Dispatch, FactoryTable) {
    struct Row {
        uint32_t type;
        const KxDTI* cls;
    };
    // Each row pairs a number with the address of the class object expected for it. The class
    // object also names the allocator category that is swapped at the end of the test.
    const Row rows[] = {{1, &KxGeomLine::DTI},          {2, &KxGeomLineSegment::DTI}, {3, &KxGeomRay::DTI},
                        {4, &KxGeomPlane::DTI},         {5, &KxGeomSphere::DTI},      {6, &KxGeomCapsule::DTI},
                        {7, &KxGeomAABB::DTI},          {8, &KxGeomOBB::DTI},         {9, &KxGeomCylinder::DTI},
                        {11, &KxGeomTriangle::DTI},     {17, &KxGeomLineSegment4::DTI}, {18, &KxGeomAABB4::DTI},
                        {19, &KxGeomLineSweptSphere::DTI}};
    for (const Row& r : rows) {
        GeomPtr g(createGeometry(r.type));
        ASSERT_TRUE(g) << r.type;
        // Both are checked: the number steers the dispatchers, while the class decides whether the
        // unchecked casts in Shapes hold.
        EXPECT_EQ(g->mType, r.type);
        EXPECT_EQ(g->getDTI(), r.cls) << r.type;
    }
    // 10 is refused as well, although the dispatchers know it as the hull's type.
    for (uint32_t t : {0u, 10u, 12u, 13u, 14u, 15u, 16u, 20u, 21u, 1000u, 0xFFFFFFFFu})
        EXPECT_EQ(createGeometry(t), nullptr) << t;

    // The sizes.
    GeomPtr box(createGeometry(7));
    aabb bounds;
    box->getAABB(bounds);
    for (float v : {bounds.minpos.x, bounds.minpos.y, bounds.minpos.z}) EXPECT_EQ(v, -100.0f);
    for (float v : {bounds.maxpos.x, bounds.maxpos.y, bounds.maxpos.z}) EXPECT_EQ(v, 100.0f);
    // These shapes are made before the allocators are swapped below and freed at the end of the
    // test, after they are back, so the refusing heap's empty free is not called for them.
    GeomPtr sp(createGeometry(5)), cap(createGeometry(6)), cyl(createGeometry(9)), tri(createGeometry(11)),
        seg(createGeometry(2)), ln(createGeometry(1)), pl(createGeometry(4)), ob(createGeometry(8)),
        sw(createGeometry(19));
    EXPECT_EQ(static_cast<KxGeomSphere&>(*sp).mSphere.r, 100.0f);
    const capsule& c = static_cast<KxGeomCapsule&>(*cap).mCapsule;
    EXPECT_EQ(c.p1.y, 100.0f);
    EXPECT_EQ(c.r, 100.0f);
    EXPECT_EQ(c.p1.w, 0.0f);
    EXPECT_EQ(static_cast<KxGeomCylinder&>(*cyl).mCylinder.p1.y, 100.0f);
    const triangle& t = static_cast<KxGeomTriangle&>(*tri).mTriangle;
    EXPECT_EQ(t.p1.y, 100.0f);
    EXPECT_EQ(t.p2.x, 100.0f);
    EXPECT_EQ(static_cast<KxGeomLineSegment&>(*seg).mLineSegment.p1.x, 100.0f);
    EXPECT_EQ(static_cast<KxGeomLine&>(*ln).mLine.dir.y, 1.0f);
    EXPECT_EQ(static_cast<KxGeomPlane&>(*pl).mPlane.normal.y, 1.0f);
    EXPECT_EQ(static_cast<KxGeomPlane&>(*pl).mPlane.dist, 0.0f);
    EXPECT_EQ(static_cast<KxGeomOBB&>(*ob).mOBB.extent.z, 100.0f);
    EXPECT_EQ(static_cast<KxGeomOBB&>(*ob).mOBB.coord.m[0][0], 1.0f);
    const capsule& w = static_cast<KxGeomLineSweptSphere&>(*sw).mCapsule;
    EXPECT_EQ(w.p1.x, 0.0f);
    EXPECT_EQ(w.r, 100.0f);

    // No memory: null, for every type.
    RefusingHeap none;
    std::map<uint32_t, KxAllocator*> saved;
    // Each allocator is read before the first one is replaced. The map keeps one entry per
    // category, so classes that share a category are saved and restored once.
    for (const Row& r : rows) saved.emplace(r.cls->getCategory(), kxGetAllocator(r.cls->getCategory()));
    for (auto& [cat, a] : saved) kxSetAllocator(cat, &none);
    // This has to stay an EXPECT. A failing ASSERT would leave the test before the allocators are
    // restored, and the categories would go on pointing to a local heap that no longer exists.
    for (const Row& r : rows) EXPECT_EQ(createGeometry(r.type), nullptr) << r.type;
    for (auto& [cat, a] : saved) kxSetAllocator(cat, a);
}
