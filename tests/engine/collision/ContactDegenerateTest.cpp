// Degenerate input through every contact test, cast and cylinder test:
// zero axes and segments, centres on axis lines, triangles without area,
// boxes without size. No output may be a NaN or an infinity.
#include "engine/collision/KxCastTest.h"
#include "engine/collision/KxContactTest.h"
#include "engine/collision/KxCylinderTest.h"
#include "engine/collision/KxGeometryUtil.h"
#include "engine/collision/KxOverlapTest.h"
#include "engine/collision/KxTriangleContact.h"
#include "tests/engine/collision/ShapeHelpers.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <vector>

namespace {

// A record that was written must be finite; an unwritten one keeps the
// fresh FLT_MAX separation.
void expectFinite(const KxHitInfo& h, const char* what) {
    // The text passed as what is the stringized call, so a failure names the test and its
    // arguments as written in the loop.
    EXPECT_TRUE(ok(h.mPos)) << what;
    EXPECT_TRUE(ok(h.mNormal)) << what;
    EXPECT_TRUE(ok(h.mRayDist)) << what;
    EXPECT_TRUE(ok(h.mSeparation) || h.mSeparation == FLT_MAX) << what;
}

// Runs one call on fresh records and checks both records and t. The call must use the names a, b
// and t, which the macro declares itself. A loop variable with one of those names would be
// shadowed and the call would silently read the macro's own, hence names such as tr, bx and k
// below. The do-while makes it one statement, so it can follow a for without braces. The call's
// result is dropped: a degenerate pair may hit or miss, only its numbers are judged.
#define RECORDS(call, ...)                       \
    do {                                          \
        KxHitInfo a = freshHitInfo(), b = freshHitInfo(); \
        float t = 0;                              \
        (void)t;                                  \
        call;                                     \
        expectFinite(a, #call);                   \
        expectFinite(b, #call);                   \
        EXPECT_TRUE(ok(t)) << #call;              \
    } while (0)

TEST(ContactDegenerate, NoNaNOrInfinity) {
    const vector3 o = v3(1, 2, 3);
    std::vector<capsule> capsules;
    // One axis of no length, one of about 0.0001 that is tiny but not zero, and an ordinary one of
    // length 4 up the y axis. The tiny one matters because a test for exactly zero lets it through
    // to the divisions.
    for (const auto& ends : {std::pair{o, o}, std::pair{o, v3(1, 2, 3.0001f)}, std::pair{v3(0, 0, 0), v3(0, 4, 0)}}) {
        capsule c;
        c.p0 = ends.first, c.p1 = ends.second, c.r = 0.5f;
        capsules.push_back(c);
    }
    // Two segments are single points, the second of them in the middle of the long capsule's axis.
    // The third runs along that axis from y = -1 to 5, so the closest points are not unique, and
    // the fourth crosses the axis at its lower end.
    const std::vector<linesegment> segments = {linesegment(o, o), linesegment(v3(0, 2, 0), v3(0, 2, 0)),
                                               linesegment(v3(0, -1, 0), v3(0, 5, 0)),
                                               linesegment(v3(-1, 0, 0), v3(1, 0, 0))};
    // In order: three equal corners, three corners on one diagonal, two equal corners, and a
    // sliver with base 4 and height 1e-6. The first three have a zero cross product; the sliver's
    // is merely tiny.
    const std::vector<triangle> triangles = {
        {v3(0, 0, 0), v3(0, 0, 0), v3(0, 0, 0)},
        {v3(0, 0, 0), v3(1, 1, 1), v3(2, 2, 2)},
        {v3(0, 0, 0), v3(1, 0, 0), v3(1, 0, 0)},
        {v3(0, 0, 0), v3(4, 0, 0), v3(2, 1e-6f, 0)},
    };
    // The centres lie on the point capsule, on the middle of the long axis, on its extension 2
    // above the end, and on its lower end with radius 0. With the centre on the axis there is no
    // direction from axis to centre to normalise.
    const std::vector<sphere> spheres = {{{1, 2, 3}, 0.5f}, {{0, 2, 0}, 0.3f}, {{0, 6, 0}, 0.3f}, {{0, 0, 0}, 0}};
    // A box that is one point, an ordinary cube, and a box with height but no width or depth.
    const std::vector<aabb> boxes = {{o, o}, {v3(-1, -1, -1), v3(1, 1, 1)}, {v3(0, 0, 0), v3(0, 4, 0)}};
    std::vector<obb> obbs;
    for (const aabb& b : boxes) obbs.push_back(obbFromAABB(b));
    obb singular;
    singular.coord = kIdentityMatrix;
    // In the identity this is row 0's only non-zero entry, so clearing it leaves an axis of length
    // zero and a matrix without an inverse.
    singular.coord.m[0][0] = 0;   // no x axis
    singular.extent = v3(1, 1, 1);
    obbs.push_back(singular);
    const std::vector<vector3> points = {o, v3(0, 2, 0), v3(0, 6, 0), v3(0, 0, 0)};
    // The last line has no direction, so its squared length, a natural divisor for the closest
    // parameter, is 0.
    const std::vector<line> lines = {{o, v3(0, 1, 0)}, {v3(0, 2, 0), v3(0, 1, 0)}, {v3(0, 0, 0), v3(0, 0, 0)}};
    const std::vector<ray> rays = {{o, v3(0, 1, 0)}, {v3(0, -3, 0), v3(0, 1, 0)}, {v3(0, 0, 0), v3(0, 0, 0)}};
    // A cylinder without length, an upright one, and one pointing down with radius 0. The last has
    // the upright one's length but the opposite axis direction.
    const std::vector<cylinder> cylinders = {cylinder(o, o, 0.5f), cylinder(v3(0, 0, 0), v3(0, 4, 0), 0.5f),
                                             cylinder(v3(0, 0, 0), v3(0, -4, 0), 0)};
    // The ground passes through y = 0, which holds the long capsule's lower end and one sphere's
    // centre, so distances of exactly 0 to the plane occur.
    const Plane ground = {{0, 1, 0}, 0};

    for (const capsule& c : capsules) {
        for (const vector3& p : points) RECORDS(testCapsulePointInfo(c, p, &a));
        for (const sphere& s : spheres) RECORDS(testCapsuleSphereInfo(c, s, &a, &b));
        for (const capsule& k : capsules) RECORDS(testCapsuleCapsuleInfo(c, k, &a, &b));
        for (const linesegment& g : segments) {
            RECORDS(testCapsuleSegmentInfo(c, g, &a, &t));
            RECORDS(castSegmentCapsule(g, c, &t, &a, &b));
        }
        for (const line& l : lines) {
            RECORDS(testCapsuleLineInfo(c, l, &a, &t));
            RECORDS(castLineCapsule(l, c, &a));
        }
        for (const ray& r : rays) {
            RECORDS(testCapsuleRayInfo(c, r, &a, &t));
            RECORDS(castRayCapsule(r, c, &t, &a));
        }
        RECORDS(testCapsulePlaneInfo(c, ground, &a, &b));
        for (const aabb& bx : boxes) RECORDS(testAABBCapsuleInfo(bx, c, &a, &b));
        for (const obb& bx : obbs) RECORDS(testOBBCapsuleInfo(bx, c, &a, &b));
        for (const triangle& tr : triangles) RECORDS(testTriangleCapsuleInfo(tr, c, &a, &b));
        // This test fills no record; its returned value is the result, so that is cast to float
        // and checked for NaN alone.
        for (const cylinder& y : cylinders) EXPECT_FALSE(std::isnan(float(testCylinderCapsule(y, c))));
    }
    for (const sphere& s : spheres) {
        for (const vector3& p : points) RECORDS(testSpherePointInfo(s, p, &a));
        for (const line& l : lines) {
            RECORDS(testSphereLineInfo(s, l, &a, &t));
            RECORDS(castLineSphere(l, s, &a, &t));
        }
        for (const ray& r : rays) {
            RECORDS(testSphereRayInfo(s, r, &a, &t));
            RECORDS(castRaySphere(r, s, &a, &b, &t));
            RECORDS(castRaySphereRoot(r, s, true, &t, &a));
        }
        for (const linesegment& g : segments) {
            RECORDS(testSphereSegmentInfo(s, g, &a, &t));
            RECORDS(castSegmentSphere(g, s, &t, &a, &b));
        }
        for (const aabb& bx : boxes) RECORDS(testSphereAABBInfo(s, bx, &a, &b));
        for (const obb& bx : obbs) RECORDS(testOBBSphereInfo(bx, s, &a, &b));
        for (const triangle& tr : triangles) RECORDS(testTriangleSphereInfo(tr, s, &a, &b));
        RECORDS(testSpherePlaneInfo(s, ground, &a, &b));
    }
    for (const aabb& bx : boxes) {
        for (const vector3& p : points) RECORDS(testAABBPointInfo(bx, p, &a));
        for (const linesegment& g : segments) {
            RECORDS(testAABBSegmentInfo(bx, g, &a, &t));
            RECORDS(castSegmentAABB(g, bx, &t, &a, &b));
        }
        for (const line& l : lines) {
            RECORDS(testAABBLineInfo(bx, l, &a, &t));
            RECORDS(castLineAABB(l, bx, &a));
        }
        for (const ray& r : rays) RECORDS(testAABBRayInfo(bx, r, &a, &t));
        for (const aabb& other : boxes) RECORDS(testAABBAABBInfo(bx, other, &a, &b));
        for (const obb& other : obbs) RECORDS(testAABBOBBInfo(bx, other, &a, &b));
    }
    for (const obb& bx : obbs) {
        for (const vector3& p : points) RECORDS(testOBBPointInfo(bx, p, &a));
        for (const linesegment& g : segments) {
            RECORDS(testOBBSegmentInfo(bx, g, &a, &t));
            RECORDS(castSegmentOBB(g, bx, &t, &a, &b));
        }
        for (const line& l : lines) {
            RECORDS(testOBBLineInfo(bx, l, &a, &t));
            RECORDS(castLineOBB(l, bx, &a));
        }
        for (const ray& r : rays) {
            RECORDS(testOBBRayInfo(bx, r, &a, &t));
            RECORDS(castRayOBB(r, bx, &a));
        }
        // The list is paired with itself, so each box also meets an exact copy: centres coincide
        // and matching axes are parallel, which makes the cross products of those edges zero.
        for (const obb& other : obbs) {
            RECORDS(testOBBOBBInfo(bx, other, &a, &b));
            RECORDS(collideOBBOBB(bx, other, &a, &b, true, false));
        }
    }
    for (const triangle& tr : triangles) {
        for (const vector3& p : points) RECORDS(testTrianglePointInfo(tr, p, &a));
        for (const linesegment& g : segments) {
            RECORDS(testTriangleSegmentInfo(tr, g, &a, &t));
            RECORDS(castSegmentTriangle(g, tr, &t, &a, &b));
        }
        for (const line& l : lines) {
            RECORDS(testTriangleLineInfo(tr, l, &a, &t));
            RECORDS(castLineTriangle(l, tr, &a));
        }
        // A line whose origin is the triangle's centroid.
        RECORDS(testTriangleLineInfo(tr, line{v3(0, 0, 0), v3(0, 0, 1)}, &a, &t));
        for (const ray& r : rays) {
            RECORDS(testTriangleRayInfo(tr, r, &a, &t));
            RECORDS(castRayTriangle(r, tr, &a));
        }
        // As with the capsules, the returned value is checked, there being no record to look at.
        for (const cylinder& y : cylinders) EXPECT_FALSE(std::isnan(float(testCylinderTriangle(y, tr))));
    }
    for (const linesegment& g : segments) {
        // The macro looks only at a, b and t. The two extra outputs therefore live outside it and
        // are checked after both calls, so the check sees what the second call left in them.
        float d0 = 0, d1 = 0;
        RECORDS(testPlaneSegmentInfo(ground, g, &d0, &d1, &a, &t, 0));
        RECORDS(testPlaneSegmentInfo(ground, g, &d0, &d1, &a, &t, 1));
        EXPECT_TRUE(ok(d0) && ok(d1));
    }
    for (const cylinder& y : cylinders) {
        for (const vector3& p : points) RECORDS(testCylinderPointInfo(y, p, &a));
        for (const linesegment& g : segments) RECORDS(testCylinderSegmentInfo(y, g, &a, &t));
        for (const line& l : lines) RECORDS(testCylinderLineInfo(y, l, &a, &t));
        for (const ray& r : rays) RECORDS(testCylinderRayInfo(y, r, &a, &t));
        for (const aabb& bx : boxes) {
            // These calls write no record and their answers are dropped; they are here to run
            // through on degenerate cylinders.
            testCylinderAABB(y, bx);
            testCylinderPlane(y, ground);
        }
        for (const sphere& s : spheres) testCylinderSphere(y, s);
    }
}

} // namespace
