// Contact tests with hit records: the worked examples as tables, the
// segment-in-box rows from contact_golden.py beside this file, the box
// contact cases, and the cases where the sound behaviour differs from a
// literal reading (each named after what it guards).
#include "engine/collision/KxContactTest.h"
#include "engine/collision/KxDistance.h"
#include "engine/collision/KxGeometryUtil.h"
#include "engine/collision/KxOverlapTest.h"
#include "engine/collision/KxTriangleContact.h"
#include "tests/engine/collision/ShapeHelpers.h"
#include "tests/support/MathExpect.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace {

obb box(float cx, float cy, float cz, float e) {
    obb o;
    o.coord = kIdentityMatrix;
    o.coord.m[3][0] = cx, o.coord.m[3][1] = cy, o.coord.m[3][2] = cz, o.coord.m[3][3] = 1.0f;
    o.extent = v3(e, e, e);
    return o;
}

#include "tests/engine/collision/contact_golden.inc"

const aabb kCube = {v3(-1, -1, -1), v3(1, 1, 1)};

// A record poisoned so that unwritten fields show.
KxHitInfo markedHit() {
    KxHitInfo h = freshHitInfo();
    h.mRayDist = 123.0f;
    h.mHit = true;
    return h;
}

TEST(ContactRecord, FreshRecord) {
    const KxHitInfo h = freshHitInfo();
    EXPECT_EQ(h.mSeparation, FLT_MAX);
    EXPECT_EQ(h.mRayDist, 0.0f);
    EXPECT_FALSE(h.mHit);
    expectVec(h.mPos, 0, 0, 0, 0);
    expectVec(h.mNormal, 0, 0, 0, 0);
}

TEST(ContactSphere, WorkedExamples) {
    KxHitInfo a = markedHit(), b = markedHit();
    // Equal centres: the fallback normal +x.
    EXPECT_TRUE(testSphereSphereInfo(sph(2, 3, 4, 1), sph(2, 3, 4, 1), &a, &b));
    expectVec(a.mPos, 3, 3, 4);
    expectVec(a.mNormal, 1, 0, 0);
    expectVec(b.mNormal, -1, 0, 0);
    EXPECT_FLOAT_EQ(a.mSeparation, -2);
    EXPECT_FLOAT_EQ(b.mSeparation, -2);
    EXPECT_EQ(a.mRayDist, 0.0f);
    EXPECT_TRUE(a.mHit && b.mHit);

    EXPECT_TRUE(testSphereSphereInfo(sph(0, 0, 0, 1), sph(1.5f, 0, 0, 1), &a, &b));
    expectVec(a.mPos, 1, 0, 0);
    expectVec(b.mPos, 0.5f, 0, 0);
    EXPECT_FLOAT_EQ(a.mSeparation, -0.5f);
    // Exactly touching still hits.
    EXPECT_TRUE(testSphereSphereInfo(sph(0, 0, 0, 1), sph(2, 0, 0, 1), &a, &b));
    EXPECT_TRUE(testSphereSphere(sph(0, 0, 0, 1), sph(2, 0, 0, 1)));

    const Plane ground = {{0, 1, 0}, 0};
    KxHitInfo p = markedHit();
    // Strict and two-sided: centre 0.5 above with radius 0.5 does not hit.
    EXPECT_FALSE(testSpherePlaneInfo(sph(0, 0.5f, 0, 0.5f), ground, &a, &p));
    EXPECT_FLOAT_EQ(a.mSeparation, 0);
    EXPECT_FALSE(a.mHit);
    EXPECT_FALSE(p.mHit);
    EXPECT_TRUE(testSpherePlane(sph(0, 0.5f, 0, 0.5f), ground));   // the bool test is inclusive
    // Centred on the plane: the sphere's normal +n, the plane's -n.
    EXPECT_TRUE(testSpherePlaneInfo(sph(1, 0, 2, 0.5f), ground, &a, &p));
    expectVec(a.mNormal, 0, 1, 0);
    expectVec(p.mNormal, 0, -1, 0);
    expectVec(p.mPos, 1, 0, 2);
    EXPECT_FLOAT_EQ(a.mSeparation, -0.5f);
    // Far below: the info test is two-sided (no hit), the bool test one-sided.
    EXPECT_FALSE(testSpherePlaneInfo(sph(0, -5, 0, 1), ground, &a, &p));
    EXPECT_FLOAT_EQ(a.mSeparation, 4);
    expectVec(p.mNormal, 0, -1, 0);
    EXPECT_TRUE(testSpherePlane(sph(0, -5, 0, 1), ground));
}

TEST(ContactBox, PointFacesTieToTheHigherAxis) {
    struct Case {
        vector3 p;
        bool hit;
        vector3 pos, normal;
        float sep;
    } cases[] = {
        {v3(0, 0, 0), true, v3(0, 0, 1), v3(0, 0, 1), -1},
        {v3(0.5f, 0.5f, 0), true, v3(0.5f, 1, 0), v3(0, 1, 0), -0.5f},
        {v3(0.5f, 0, 0.5f), true, v3(0.5f, 0, 1), v3(0, 0, 1), -0.5f},
        {v3(-0.5f, 0, 0), true, v3(-1, 0, 0), v3(-1, 0, 0), -0.5f},
        {v3(2, 0, 0), false, v3(1, 0, 0), v3(1, 0, 0), 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.p.x * 100 + k.p.y * 10 + k.p.z);
        KxHitInfo h = markedHit();
        EXPECT_EQ(testAABBPointInfo(kCube, k.p, &h), k.hit);
        expectVec(h.mPos, k.pos.x, k.pos.y, k.pos.z);
        expectVec(h.mNormal, k.normal.x, k.normal.y, k.normal.z);
        EXPECT_FLOAT_EQ(h.mSeparation, k.sep);
        EXPECT_EQ(h.mHit, k.hit);
        EXPECT_EQ(h.mRayDist, 0.0f);
    }
}

TEST(ContactCapsule, FallbackNormalsAndCrossingAxes) {
    KxHitInfo h = markedHit();
    EXPECT_TRUE(testCapsulePointInfo(cap(v3(0, 0, 0), v3(2, 0, 0), 0.5f), v3(1, 0, 0), &h));
    expectVec(h.mNormal, 0, 1, 0);
    expectVec(h.mPos, 1, 0.5f, 0);
    EXPECT_FLOAT_EQ(h.mSeparation, -0.5f);
    EXPECT_TRUE(testCapsulePointInfo(cap(v3(0, 0, 0), v3(0, 2, 0), 0.5f), v3(0, 1, 0), &h));
    expectVec(h.mNormal, 1, 0, 0);

    // Crossing axes: the common perpendicular, along which the push of the
    // radii leaves them touching (a perpendicular of A's axis alone, B's own
    // axis here, would leave them crossed).
    KxHitInfo a = markedHit(), b = markedHit();
    EXPECT_TRUE(testCapsuleCapsuleInfo(cap(v3(-1, 0, 0), v3(1, 0, 0), 0.5f), cap(v3(0, -1, 0), v3(0, 1, 0), 0.5f), &a,
                                       &b));
    expectVec(a.mNormal, 0, 0, 1);
    expectVec(b.mNormal, 0, 0, -1);
    expectVec(a.mPos, 0, 0, 0.5f);
    expectVec(b.mPos, 0, 0, -0.5f);
    EXPECT_FLOAT_EQ(a.mSeparation, -1);
    EXPECT_FLOAT_EQ(b.mSeparation, -1);
    EXPECT_FALSE(testCapsuleCapsule(cap(v3(-1, 0, 0), v3(1, 0, 0), 0.5f), cap(v3(0, -1, 1.001f), v3(0, 1, 1.001f), 0.5f)));
    // Parallel axes on one line: A's perpendicular fallback.
    EXPECT_TRUE(testCapsuleCapsuleInfo(cap(v3(0, 0, 0), v3(2, 0, 0), 0.5f), cap(v3(1, 0, 0), v3(3, 0, 0), 0.5f), &a, &b));
    expectVec(a.mNormal, 0, 1, 0);
}

// A sphere centred on the capsule's axis line, beyond an end cap, must be
// pushed out along the axis: a zero normal would leave it stuck.
TEST(ContactCapsule, SphereOnTheAxisLineGetsAUnitNormal) {
    const capsule c = cap(v3(0, 0, 0), v3(0, 2, 0), 0.5f);
    struct Case {
        const char* what;
        vector3 centre, normal;
    } cases[] = {
        {"beyond the p1 cap", v3(0, 2.01f, 0), v3(0, 1, 0)},
        {"beyond the p0 cap", v3(0, -0.02f, 0), v3(0, -1, 0)},
        {"on the axis itself: the sideways fallback", v3(0, 1, 0), v3(1, 0, 0)},
        {"off the axis, near it", v3(0.01f, 1, 0), v3(1, 0, 0)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        KxHitInfo a = markedHit(), b = markedHit();
        EXPECT_TRUE(testCapsuleSphereInfo(c, sph(k.centre.x, k.centre.y, k.centre.z, 0.3f), &a, &b));
        expectVec(a.mNormal, k.normal.x, k.normal.y, k.normal.z);
        expectVec(b.mNormal, -k.normal.x, -k.normal.y, -k.normal.z);
        EXPECT_EQ(a.mSeparation, b.mSeparation);
    }
}

TEST(ContactCapsule, LineTestsLeaveDistanceAndHitSegmentWritesThem) {
    const capsule c = cap(v3(0, 0, 0), v3(2, 0, 0), 0.5f);
    KxHitInfo h = markedHit();
    h.mHit = false;
    float t = 0;
    EXPECT_TRUE(testCapsuleLineInfo(c, {v3(1, -5, 0.2f), v3(0, 1, 0)}, &h, &t));
    EXPECT_EQ(h.mRayDist, 123.0f);
    EXPECT_FALSE(h.mHit);
    EXPECT_FLOAT_EQ(t, 5);
    EXPECT_NEAR(h.mSeparation, -0.3f, 1e-6f);
    h = markedHit();
    h.mHit = false;
    EXPECT_TRUE(testSphereLineInfo(sph(0, 0, 0, 1), {v3(-5, 0.5f, 0), v3(1, 0, 0)}, &h, &t));
    EXPECT_EQ(h.mRayDist, 123.0f);
    EXPECT_FALSE(h.mHit);
    EXPECT_TRUE(testCapsuleSegmentInfo(c, linesegment(v3(1, -5, 0.2f), v3(1, 5, 0.2f)), &h, &t));
    EXPECT_EQ(h.mRayDist, 0.0f);
    EXPECT_TRUE(h.mHit);
}

// A line shape through a sphere's centre takes the fallback of its own
// direction as normal.
TEST(ContactSphere, LineThroughTheCentre) {
    const sphere s = sph(1, 2, 3, 0.5f);
    KxHitInfo h = markedHit();
    float t = 0;
    EXPECT_TRUE(testSphereLineInfo(s, {v3(1, -3, 3), v3(0, 1, 0)}, &h, &t));
    expectVec(h.mNormal, 1, 0, 0);
    expectVec(h.mPos, 1.5f, 2, 3);
    EXPECT_FLOAT_EQ(h.mSeparation, -0.5f);
    EXPECT_FLOAT_EQ(t, 5);
    EXPECT_TRUE(testSphereRayInfo(s, {v3(-4, 2, 3), v3(1, 0, 0)}, &h, &t));
    expectVec(h.mNormal, 0, 1, 0);
    EXPECT_TRUE(testSphereSegmentInfo(s, linesegment(v3(1, 2, 0), v3(1, 2, 6)), &h, &t));
    expectVec(h.mNormal, 1, 0, 0);
    EXPECT_FLOAT_EQ(t, 3);
}

TEST(ContactBox, SegmentGolden) {
    for (const SegmentBoxGolden& g : kSegmentBoxGolden) {
        SCOPED_TRACE(g.what);
        KxHitInfo h = markedHit();
        float out = -1;
        EXPECT_EQ(testAABBSegmentInfo(kCube, linesegment(g.p0, g.p1), &h, &out), g.hit);
        expectVec(h.mPos, g.pos.x, g.pos.y, g.pos.z, 1e-5f);
        expectVec(h.mNormal, g.normal.x, g.normal.y, g.normal.z, 1e-5f);
        EXPECT_NEAR(h.mSeparation, g.separation, 1e-5f);
        EXPECT_NEAR(out, g.out, 1e-5f);
        EXPECT_EQ(h.mHit, g.hit);
        EXPECT_EQ(h.mRayDist, 0.0f);
    }
}

TEST(ContactBox, OBBLineMissBesideTheBox) {
    KxHitInfo h = markedHit();
    float t = 0;
    EXPECT_FALSE(testOBBLineInfo(box(10, 0, 0, 1), {v3(11.5f, -5, 0), v3(0, 1, 0)}, &h, &t));
    EXPECT_NEAR(h.mSeparation, 0.5f, 1e-5f);
    expectVec(h.mNormal, 1, 0, 0);
    EXPECT_NEAR(h.mPos.x, 11, 1e-5f);
    EXPECT_FALSE(h.mHit);
}

TEST(ContactBox, CapsuleStrictAndRecordsMeet) {
    KxHitInfo a = markedHit(), b = markedHit();
    // The axis lies 1.5 from the +x face: radius 0.5 reaches 1.0 short.
    EXPECT_FALSE(testAABBCapsuleInfo(kCube, cap(v3(2.5f, -1, 0), v3(2.5f, 1, 0), 0.5f), &a, &b));
    EXPECT_FLOAT_EQ(a.mSeparation, 1);
    expectVec(b.mPos, 2, a.mPos.y, 0);
    expectVec(b.mNormal, -1, 0, 0);
    // Exactly touching is no hit (strict); the bool test is inclusive.
    EXPECT_FALSE(testAABBCapsuleInfo(kCube, cap(v3(1.5f, -1, 0), v3(1.5f, 1, 0), 0.5f), &a, &b));
    EXPECT_TRUE(testCapsuleAABB(cap(v3(1.5f, -1, 0), v3(1.5f, 1, 0), 0.5f), kCube));
}

struct CubePair {
    const char* what;
    obb b;
    bool hit;
    vector3 posA, posB, normalA;
    float sep;
};

TEST(ContactOBB, CubePairs) {
    const obb a = box(0, 0, 0, 1);
    const CubePair cases[] = {
        {"overlapping by 0.5: A's x face keeps the tie", box(1.5f, 0, 0, 1), true, v3(1, 1, -1), v3(0.5f, 1, -1),
         v3(1, 0, 0), -0.5f},
        {"faces touching", box(2, 0, 0, 1), true, v3(1, 1, -1), v3(1, 1, -1), v3(1, 0, 0), 0},
        {"coincident: the z face wins the tie", box(0, 0, 0, 1), true, v3(1, -1, 1), v3(1, -1, -1), v3(0, 0, 1), -2},
        {"small cube inside", box(0.2f, 0.1f, 0, 0.3f), true, v3(1, 0.4f, -0.3f), v3(-0.1f, 0.4f, -0.3f),
         v3(1, 0, 0), -1.1f},
        {"separated: closest features", box(3, 0.5f, 0, 1), false, v3(1, -0.5f, -1), v3(2, -0.5f, -1), v3(1, 0, 0),
         1},
    };
    for (const CubePair& k : cases) {
        SCOPED_TRACE(k.what);
        KxHitInfo ra = markedHit(), rb = markedHit();
        EXPECT_EQ(testOBBOBBInfo(a, k.b, &ra, &rb), k.hit);
        expectVec(ra.mPos, k.posA.x, k.posA.y, k.posA.z, 1e-5f);
        expectVec(rb.mPos, k.posB.x, k.posB.y, k.posB.z, 1e-5f);
        expectVec(ra.mNormal, k.normalA.x, k.normalA.y, k.normalA.z);
        expectVec(rb.mNormal, -k.normalA.x, -k.normalA.y, -k.normalA.z);
        EXPECT_NEAR(ra.mSeparation, k.sep, 1e-5f);
        EXPECT_EQ(ra.mSeparation, rb.mSeparation);
        EXPECT_EQ(ra.mHit, k.hit);
        EXPECT_EQ(rb.mHit, k.hit);
        EXPECT_EQ(ra.mRayDist, 0.0f);
        // The same pair through the axis-aligned forms.
        const aabb aa = {v3(-1, -1, -1), v3(1, 1, 1)};
        const vector3 c = {k.b.coord.m[3][0], k.b.coord.m[3][1], k.b.coord.m[3][2], 0};
        const aabb bb = {v3(c.x - k.b.extent.x, c.y - k.b.extent.y, c.z - k.b.extent.z),
                         v3(c.x + k.b.extent.x, c.y + k.b.extent.y, c.z + k.b.extent.z)};
        KxHitInfo qa = markedHit(), qb = markedHit();
        EXPECT_EQ(testAABBAABBInfo(aa, bb, &qa, &qb), k.hit);
        EXPECT_NEAR(qa.mSeparation, k.sep, 1e-5f);
        EXPECT_EQ(testAABBOBBInfo(aa, k.b, &qa, &qb), k.hit);
        expectVec(qb.mPos, k.posB.x, k.posB.y, k.posB.z, 1e-5f);
        EXPECT_EQ(testOBBOBB(a, k.b), k.hit);
        EXPECT_EQ(testAABBOBB(aa, k.b), k.hit);
        EXPECT_EQ(testOBBAABB(k.b, aa), k.hit);
    }
}

TEST(ContactOBB, BooleanModeLeavesRecordsButTheirHit) {
    KxHitInfo ra = markedHit(), rb = markedHit();
    ra.mSeparation = 7;
    EXPECT_FALSE(collideOBBOBB(box(0, 0, 0, 1), box(3, 0.5f, 0, 1), &ra, &rb, true, false));
    EXPECT_FALSE(ra.mHit);
    EXPECT_FALSE(rb.mHit);
    EXPECT_EQ(ra.mSeparation, 7.0f);
    EXPECT_EQ(ra.mRayDist, 123.0f);
    ra = markedHit();
    EXPECT_TRUE(collideOBBOBB(box(0, 0, 0, 1), box(1.5f, 0, 0, 1), &ra, &rb, true, false));
    EXPECT_FALSE(ra.mHit);   // written 0 first, never set in this mode
    EXPECT_EQ(ra.mRayDist, 123.0f);
}

// B rotated about z by a: its x axis at angle a.
obb rotatedZ(float cx, float cy, float angle, float ex, float ey, float ez) {
    obb o = box(cx, cy, 0, 1);
    const float c = std::cos(angle), s = std::sin(angle);
    o.coord.m[0][0] = c, o.coord.m[0][1] = s;
    o.coord.m[1][0] = -s, o.coord.m[1][1] = c;
    o.extent = v3(ex, ey, ez);
    return o;
}

obb rotatedX(obb o, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    matrix44 r = kIdentityMatrix;
    r.m[1][1] = c, r.m[1][2] = s, r.m[2][1] = -s, r.m[2][2] = c;
    const float cx = o.coord.m[3][0], cy = o.coord.m[3][1], cz = o.coord.m[3][2];
    o.coord.m[3][0] = o.coord.m[3][1] = o.coord.m[3][2] = 0;
    o.coord = o.coord * r;
    o.coord.m[3][0] = cx, o.coord.m[3][1] = cy, o.coord.m[3][2] = cz;
    return o;
}

// Two bars crossed edge to edge: A along x with an edge up, B along z with
// an edge down, lowered by g onto A. The edge axis separates by -g, the
// best face (A's diagonal) by -(g + eB.z) / sqrt(2). The edge is taken only
// when it beats the face with the factor 1.05.
TEST(ContactOBB, CrossedBarsAndTheEdgeFactor) {
    const obb a = rotatedX(rotatedZ(0, 0, 0, 5, 1, 1), 0.7853982f);
    const float reach = std::sqrt(2.0f);
    auto barB = [&](float g, float ez) {
        obb b = rotatedZ(0, 0, 0.7853982f, 1, 1, ez);
        b.coord.m[3][1] = 2 * reach - g;
        return b;
    };
    struct Case {
        const char* what;
        float g, ez;
        bool edge;
        float sep;
    } cases[] = {
        {"edge -0.1, faces far deeper", 0.1f, 5, true, -0.1f},
        {"face -0.1, edge -0.096: -0.1008 is not above -0.1", 0.096f, 0.04542f, false, -0.1f},
        {"face -0.1, edge -0.09: -0.0945 is above -0.1", 0.09f, 0.05142f, true, -0.09f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        KxHitInfo ra = freshHitInfo(), rb = freshHitInfo();
        EXPECT_TRUE(collideOBBOBB(a, barB(k.g, k.ez), &ra, &rb, false, true));
        EXPECT_NEAR(ra.mSeparation, k.sep, 2e-4f);
        if (k.edge) {
            expectVec(ra.mNormal, 0, 1, 0, 1e-4f);
            EXPECT_NEAR(ra.mPos.y, reach, 1e-4f);
            EXPECT_NEAR(rb.mPos.y, reach - k.g, 1e-4f);
        } else {
            EXPECT_GT(std::fabs(ra.mNormal.z), 0.5f);   // one of A's diagonal faces
        }
    }
}

obb obbFromRows(const float r[4][3], float ex, float ey, float ez) {
    obb o;
    o.coord = kIdentityMatrix;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 3; ++j) o.coord.m[i][j] = r[i][j];
    o.extent = v3(ex, ey, ez);
    return o;
}

// A box and a plate (one extent 0, as boxes from files may be) that no
// axis separates, whose clipped incident face lies above the reference
// face: the contact still reports the hit, from the incident corner.
TEST(ContactOBB, OverlapWithoutAClippedVertexStillHits) {
    const float ra[4][3] = {{-0.773074627f, -0.631116509f, -0.063623473f},
                            {0.531395555f, -0.699145675f, 0.478345573f},
                            {-0.346373796f, 0.335987508f, 0.87586391f},
                            {-0.710502863f, -0.0213773251f, 0.209215999f}};
    const float rb[4][3] = {{0.23472929f, 0.954032898f, -0.186342359f},
                            {-0.424041629f, 0.272993624f, 0.863518f},
                            {0.874694824f, -0.123676091f, 0.468629241f},
                            {-0.0727479458f, -0.0936119556f, -0.262364745f}};
    const obb a = obbFromRows(ra, 0.439239115f, 0.333618224f, 0.680700421f);
    const obb b = obbFromRows(rb, 0.0f, 0.215612292f, 0.956734598f);
    ASSERT_TRUE(testOBBOBB(a, b));
    KxHitInfo qa = markedHit(), qb = markedHit();
    EXPECT_TRUE(testOBBOBBInfo(a, b, &qa, &qb));
    EXPECT_TRUE(qa.mHit);
    EXPECT_TRUE(qb.mHit);
    EXPECT_LT(qa.mSeparation, 0.0f);
    EXPECT_EQ(qa.mSeparation, qb.mSeparation);
    EXPECT_NEAR(qa.mNormal.x * qa.mNormal.x + qa.mNormal.y * qa.mNormal.y + qa.mNormal.z * qa.mNormal.z, 1, 1e-5f);
    EXPECT_EQ(qa.mNormal.x, -qb.mNormal.x);
    // Each point on its own box's surface (within the box, on a face).
    vector3 cl;
    EXPECT_LT(closestPointOBBPoint(a, qa.mPos, &cl), 1e-8f);
    EXPECT_LT(closestPointOBBPoint(b, qb.mPos, &cl), 1e-8f);
    EXPECT_EQ(qa.mRayDist, 0.0f);
}

TEST(ContactPlane, PointAndSegment) {
    const Plane pl = {{0, 1, 0}, -1};   // y = 1
    KxHitInfo h = markedHit();
    EXPECT_TRUE(testPlanePointInfo(v3(2, 1.0005f, 0), &h, pl));
    EXPECT_TRUE(h.mHit);
    EXPECT_FALSE(testPlanePointInfo(v3(2, 0.5f, 0), &h, pl));
    expectVec(h.mPos, 2, 1, 0);
    expectVec(h.mNormal, 0, -1, 0);
    EXPECT_FLOAT_EQ(h.mSeparation, 0.5f);

    struct Case {
        const char* what;
        vector3 p0, p1;
        int mode;
        bool hit;
        vector3 pos, normal;
        float sep, dist;
    } cases[] = {
        {"parallel within 0.001: the start", v3(0, 1.0005f, 0), v3(3, 1.0005f, 0), 0, true, v3(0, 1.0005f, 0),
         v3(0, 1, 0), 0, 0},
        {"parallel farther: the projection of the start", v3(0, 1.5f, 0), v3(3, 1.5f, 0), 0, false, v3(0, 1, 0),
         v3(0, 1, 0), 0.5f, 0},
        {"mode 0, equal distances: the end below, normal up", v3(0, 0.5f, 0), v3(0, 1.5f, 0), 0, true, v3(0, 1, 0),
         v3(0, 1, 0), -0.5f, 0},
        {"mode 0, p1 nearer", v3(0, 3, 0), v3(0, 0.8f, 0), 0, true, v3(0, 1, 0), v3(0, 1, 0), -0.2f, 2.2f},
        {"mode 1: the depth of the end below", v3(0, 3, 0), v3(0, 0.8f, 0), 1, true, v3(0, 1, 0), v3(0, 1, 0),
         -0.2f, 2},
        {"apart, p0 nearer", v3(0, 2, 0), v3(1, 4, 0), 0, false, v3(0, 1, 0), v3(0, 1, 0), 1, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        float d0, d1, dist = -1;
        h = markedHit();
        EXPECT_EQ(testPlaneSegmentInfo(pl, linesegment(k.p0, k.p1), &d0, &d1, &h, &dist, k.mode), k.hit);
        EXPECT_FLOAT_EQ(d0, k.p0.y - 1);
        EXPECT_FLOAT_EQ(d1, k.p1.y - 1);
        expectVec(h.mPos, k.pos.x, k.pos.y, k.pos.z);
        expectVec(h.mNormal, k.normal.x, k.normal.y, k.normal.z);
        EXPECT_NEAR(h.mSeparation, k.sep, 1e-6f);
        EXPECT_NEAR(dist, k.dist, 1e-5f);
        EXPECT_EQ(h.mHit, k.hit);
    }
}

const triangle kTri = {v3(0, 0, 0), v3(4, 0, 0), v3(0, 4, 0)};   // normal +z

TEST(ContactTriangle, PointRecordCarriesTheResult) {
    struct Case {
        const char* what;
        vector3 p;
        bool hit;
        float sep;
    } cases[] = {
        {"over the face, within 0.001", v3(1, 1, 0.0009f), true, 0},
        {"over the face, above", v3(1, 1, 0.5f), false, 0.5f},
        {"beyond an edge, within sqrt(0.001)", v3(2, -0.03f, 0), true, 0},
        {"beyond a corner, within sqrt(0.001)", v3(-0.02f, -0.02f, 0), true, 0},
        {"beyond the hypotenuse", v3(3, 3, 0), false, std::sqrt(2.0f)},
        {"beyond corner p1", v3(5, -1, 0), false, std::sqrt(2.0f)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        KxHitInfo h = markedHit();
        EXPECT_EQ(testTrianglePointInfo(kTri, k.p, &h), k.hit);
        EXPECT_EQ(h.mHit, k.hit);   // the result, also when true
        EXPECT_NEAR(h.mSeparation, k.sep, 1e-5f);
        if (k.hit) expectVec(h.mNormal, 0, 0, 1);
    }
}

TEST(ContactTriangle, SphereAndCapsule) {
    KxHitInfo t = markedHit(), s = markedHit();
    EXPECT_TRUE(testTriangleSphereInfo(kTri, sph(1, 1, 0, 0.5f), &t, &s));
    EXPECT_FLOAT_EQ(t.mSeparation, -0.5f);
    expectVec(t.mNormal, 0, 0, 1);
    expectVec(s.mNormal, 0, 0, -1);
    expectVec(s.mPos, 1, 1, -0.5f);
    // Touching within 0.001 after the radius hits the sphere; the capsule
    // needs the radius to exceed the separation.
    EXPECT_TRUE(testTriangleSphereInfo(kTri, sph(1, 1, 1.0005f, 1), &t, &s));
    EXPECT_FALSE(testTriangleCapsuleInfo(kTri, cap(v3(1, 1, 1.0005f), v3(2, 1, 1.0005f), 1), &t, &s));
    EXPECT_TRUE(testTriangleCapsuleInfo(kTri, cap(v3(1, 1, 0.9f), v3(2, 1, 0.9f), 1), &t, &s));
    EXPECT_NEAR(t.mSeparation, -0.1f, 1e-5f);
    expectVec(s.mNormal, 0, 0, -1);
    EXPECT_NEAR(s.mPos.z, -0.1f, 1e-5f);
}

TEST(ContactTriangle, Segments) {
    struct Case {
        const char* what;
        vector3 p0, p1;
        bool hit;
        vector3 pos, normal;
        float sep, dist;
    } cases[] = {
        {"in the plane, p0 in the face", v3(1, 1, 0), v3(9, 1, 0), true, v3(1, 1, 0), v3(0, 0, 1), 0, 0},
        // The distance follows the reported end p1.
        {"in the plane, only p1 in the face", v3(9, 1, 0), v3(1, 1, 0), true, v3(1, 1, 0), v3(0, 0, 1), 0, 8},
        {"in the plane, across a corner: the touching edge's normal is -u", v3(-1, 1, 0), v3(1, -1, 0), true,
         v3(0, 0, 0), v3(-0.70710677f, 0.70710677f, 0), 0, 1.4142135f},
        {"in the plane, beside the face", v3(-1, 1, 0), v3(-1, 3, 0), false, v3(0, 1, 0), v3(-1, 0, 0), 1, 0},
        {"crossing near the middle: the plane push, toward the rest", v3(1, 1, -0.2f), v3(1, 1, 3), true,
         v3(1, 1, 0), v3(0, 0, 1), -0.2f, 0},
        {"apart, above the face", v3(1, 1, 1), v3(2, 1, 3), false, v3(1, 1, 0), v3(0, 0, 1), 1, 0},
        {"apart, beside an edge", v3(2, -1, 1), v3(2, -1, -1), false, v3(2, 0, 0), v3(0, -1, 0), 1, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        KxHitInfo h = markedHit();
        float dist = -1;
        EXPECT_EQ(testTriangleSegmentInfo(kTri, linesegment(k.p0, k.p1), &h, &dist), k.hit);
        expectVec(h.mPos, k.pos.x, k.pos.y, k.pos.z, 1e-5f);
        expectVec(h.mNormal, k.normal.x, k.normal.y, k.normal.z, 1e-5f);
        EXPECT_NEAR(h.mSeparation, k.sep, 1e-5f);
        EXPECT_NEAR(dist, k.dist, 1e-5f);
        EXPECT_EQ(h.mHit, k.hit);
    }
}

TEST(ContactTriangle, RayAndLine) {
    KxHitInfo h = markedHit();
    float t = -1;
    EXPECT_TRUE(testTriangleRayInfo(kTri, {v3(1, 1, 5), v3(0, 0, -1)}, &h, &t));
    EXPECT_FLOAT_EQ(t, 5);
    expectVec(h.mNormal, 0, 0, -1);
    // Marginally outside the hypotenuse still counts (0.01 on the triple
    // product).
    EXPECT_TRUE(testTriangleRayInfo(kTri, {v3(2.0005f, 2.0005f, 5), v3(0, 0, -1)}, &h, &t));
    // Outside: the record of the point test at the crossing, mHit the result.
    h = markedHit();
    EXPECT_FALSE(testTriangleRayInfo(kTri, {v3(-1, 1, 5), v3(0, 0, -1)}, &h, &t));
    EXPECT_FALSE(h.mHit);
    expectVec(h.mPos, 0, 1, 0);
    // Parallel: the closest point of from, distance 0.
    EXPECT_FALSE(testTriangleRayInfo(kTri, {v3(1, 1, 2), v3(1, 0, 0)}, &h, &t));
    EXPECT_EQ(t, 0.0f);
    EXPECT_FLOAT_EQ(h.mSeparation, 2);

    h = markedHit();
    EXPECT_TRUE(testTriangleLineInfo(kTri, {v3(1, 1, 5), v3(0, 0, 1)}, &h, &t));
    EXPECT_NEAR(t, -5, 1e-4f);
    EXPECT_NEAR(h.mRayDist, -5, 1e-4f);
}

// A line whose origin lies close to the triangle, or at its centroid, still
// reports the crossing: the temporary segment must span the triangle.
TEST(ContactTriangle, LineNearTheTriangleStillCrosses) {
    const triangle small = {v3(0, 0, 0), v3(1, 0, 0), v3(0, 1, 0)};
    const vector3 centroid = v3(0.3334f, 0.3334f, 0);
    struct Case {
        const char* what;
        vector3 from, dir;
        float t;   // negative: the contact lies off the crossing (an edge push)
    } cases[] = {
        {"origin at the centroid", centroid, v3(0, 0, 1), 0},
        {"origin 0.05 above", v3(0.5f, 0.4f, 0.05f), v3(0, 0, -1), 0.05f},
        {"origin 0.5 beside, slanted, crossing near an edge", v3(-0.2f, 0.3f, 0.5f), v3(0.5f, 0, -0.8660254f), -1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        KxHitInfo h = markedHit();
        float t = -9;
        EXPECT_TRUE(testTriangleLineInfo(small, {k.from, k.dir}, &h, &t));
        if (k.t >= 0) { EXPECT_NEAR(t, k.t, 1e-4f); }
        EXPECT_EQ(h.mRayDist, t);
    }
}

// Behind an obtuse corner the nearest point lies on an edge, not at the
// corner: the separation is the true distance.
TEST(ContactTriangle, BehindAnObtuseCorner) {
    // The corner p0 has an angle of about 153 degrees.
    const triangle t = {v3(0, 0, 0), v3(4, 1, 0), v3(-4, 1, 0)};
    // Behind p0 (both other weights negative), nearer the edge p0-p1.
    const vector3 p = v3(1, -0.3f, 0);
    KxHitInfo h = freshHitInfo();
    EXPECT_FALSE(testTrianglePointInfo(t, p, &h));
    // Distance to the line through p0 and p1 (direction (4, 1) / sqrt(17)).
    const float d = std::fabs(1.0f * 1 - 4.0f * -0.3f) / std::sqrt(17.0f);
    EXPECT_NEAR(h.mSeparation, d, 1e-5f);
    KxHitInfo a = freshHitInfo(), b = freshHitInfo();
    EXPECT_TRUE(testTriangleSphereInfo(t, sph(1, -0.3f, 0, d + 0.01f), &a, &b));
}

} // namespace
