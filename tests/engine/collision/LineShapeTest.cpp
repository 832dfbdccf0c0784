// The line, ray and plane shapes: stream forms, property lists, bounds,
// and the line-type answers of the line, the ray and the segment (the
// record rule, the plane rules and the edge list), each beside the free
// test it stands on.
#include "engine/collision/KxCastTest.h"
#include "engine/collision/KxContactTest.h"
#include "engine/collision/KxDistance.h"
#include "engine/collision/KxGeomLines.h"
#include "engine/collision/KxGeomShapes.h"
#include "engine/collision/KxGeometryUtil.h"
#include "engine/collision/KxTriangleContact.h"
#include "engine/core/KxDataReader.h"
#include "engine/core/KxStream.h"
#include "engine/core/KxPropertyList.h"
#include "tests/engine/collision/ShapeHelpers.h"
#include "tests/support/MathExpect.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The record of every line-type answer: point and normal zero, separation
// 0, the distance along in mRayDist, the result in mHit.
void expectLineRecord(const KxHitInfo& r, bool hit, float t) {
    expectVec(r.mPos, 0, 0, 0);
    expectVec(r.mNormal, 0, 0, 0);
    EXPECT_EQ(r.mSeparation, 0.0f);
    EXPECT_NEAR(r.mRayDist, t, 1e-5);
    EXPECT_EQ(r.mHit, hit);
}

KxGeomLine lineShape(vector3 from, vector3 dir) {
    KxGeomLine l;
    l.mLine = {from, dir};
    return l;
}
KxGeomRay rayShape(vector3 from, vector3 dir) {
    KxGeomRay r;
    r.mRay = {from, dir};
    return r;
}

TEST(LineShape, EdgeList) {
    const KxGeomLine l = lineShape(v3(0, 0, 0), v3(0, 1, 0));
    KxHitInfo r = poisoned();
    EXPECT_TRUE(l.isHit(v3(0, 5, 0)));
    EXPECT_TRUE(l.isHitInfo(v3(0, 5, 0), &r));
    expectLineRecord(r, true, 5);
    EXPECT_FALSE(l.isHit(v3(0.001f, 5, 0)));   // 1e-6 is not below FLT_EPSILON
    EXPECT_FALSE(l.isHitInfo(v3(0.001f, 5, 0), &r));
    expectLineRecord(r, false, 5);

    const KxGeomRay ray = rayShape(v3(0, 0, 0), v3(0, 1, 0));
    EXPECT_FALSE(ray.isHitInfo(v3(0, -5, 0), &r));
    expectLineRecord(r, false, 0);

    // Parallel to a plane, one unit in front and one behind.
    const KxGeomLine par = lineShape(v3(0, 1, 0), v3(1, 0, 0));
    const Plane ground = {{0, 1, 0}, 0.0f};
    EXPECT_FALSE(par.isHit(ground));
    EXPECT_FALSE(par.isHitInfo(ground, &r));
    const KxGeomLine below = lineShape(v3(0, -1, 0), v3(1, 0, 0));
    EXPECT_FALSE(below.isHit(ground));
    EXPECT_TRUE(below.isHitInfo(ground, &r));
    expectLineRecord(r, true, 0);
    // A crossing line: t = -e / c.
    EXPECT_TRUE(lineShape(v3(0, 3, 0), v3(0, -1, 0)).isHitInfo(ground, &r));
    expectLineRecord(r, true, 3);

    // A ray lying in a plane; a ray pointing away.
    const KxGeomRay lying = rayShape(v3(0, 0, 0), v3(1, 0, 0));
    EXPECT_FALSE(lying.isHit(ground));
    EXPECT_TRUE(lying.isHitInfo(ground, &r));
    expectLineRecord(r, true, 0);
    const KxGeomRay away = rayShape(v3(0, 2, 0), v3(0, 1, 0));
    EXPECT_FALSE(away.isHit(ground));
    EXPECT_FALSE(away.isHitInfo(ground, &r));
    expectLineRecord(r, false, 0);
    EXPECT_TRUE(rayShape(v3(0, 2, 0), v3(0, -1, 0)).isHit(ground));

    // Default bounds wherever they lie.
    const KxGeomLine far = lineShape(v3(100, 100, 100), v3(0, 0, 1));
    aabb b;
    far.getAABB(b);
    expectVec(b.minpos, -1, -1, -1);
    expectVec(b.maxpos, 1, 1, 1);
    sphere s;
    rayShape(v3(50, 0, 0), v3(1, 0, 0)).getSphere(s);
    EXPECT_EQ(s.r, 1.0f);
}

TEST(LineShape, PlaneAnswersNothing) {
    KxGeomPlane p;
    p.mPlane = {{0, 1, 0}, 0.0f};
    KxHitInfo r = poisoned();
    const sphere s = {{0, 0, 0}, 5};
    const capsule c = {v3(0, 0, 0), v3(0, 1, 0), 1};
    const aabb box = {v3(-1, -1, -1), v3(1, 1, 1)};
    EXPECT_FALSE(p.isHit(s));
    EXPECT_FALSE(p.isHitInfo(s, &r));
    EXPECT_FALSE(p.isHitInfo(c, &r));
    EXPECT_FALSE(p.isHitInfo(box, &r));
    EXPECT_FALSE(p.isHitInfo(v3(0, 0, 0), &r));
    EXPECT_FALSE(p.isHitCast(s, v3(0, -1, 0), &r));
    EXPECT_TRUE(untouched(r));
}

// Every other shape against each line-type shape: the answer and the
// distance along are those of the free test, in the line record.
TEST(LineShape, AnswersFollowTheirFreeTests) {
    const line l = {v3(-5, 0.5f, 0.2f), v3(1, 0, 0)};
    const ray rr = {v3(-5, 0.5f, 0.2f), v3(1, 0, 0)};
    const linesegment g(v3(-5, 0.5f, 0.2f), v3(5, 0.5f, 0.2f));
    const KxGeomLine L = lineShape(l.from, l.dir);
    const KxGeomRay R = rayShape(rr.from, rr.dir);
    KxGeomLineSegment G;
    G.mLineSegment = g;

    const sphere sp = {{1, 0, 0}, 1.0f};
    const capsule cp = {v3(2, -2, 0), v3(2, 2, 0), 0.8f};
    const aabb box = {v3(-1, -1, -1), v3(1, 1, 1)};
    obb ob;
    ob.coord = kIdentityMatrix;
    ob.coord.m[3][0] = 3.0f;
    ob.extent = v3(1, 1, 1);
    const triangle tri = {v3(0, -2, -2), v3(0, 2, -2), v3(0, 0, 3)};

    KxHitInfo r = poisoned(), ref = freshHitInfo();
    float t = 0.0f;
    // Sphere.
    bool want = testSphereLineInfo(sp, l, &ref, &t);
    EXPECT_EQ(L.isHitInfo(sp, &r), want);
    expectLineRecord(r, want, t);
    want = testSphereRayInfo(sp, rr, &ref, &t);
    EXPECT_EQ(R.isHitInfo(sp, &r), want);
    expectLineRecord(r, want, t);
    want = testSphereSegmentInfo(sp, g, &ref, &t);
    EXPECT_EQ(G.isHitInfo(sp, &r), want);
    expectLineRecord(r, want, t);
    EXPECT_TRUE(want);
    EXPECT_TRUE(L.isHit(sp) && R.isHit(sp) && G.isHit(sp));
    // Capsule.
    want = testCapsuleLineInfo(cp, l, &ref, &t);
    EXPECT_EQ(L.isHitInfo(cp, &r), want);
    expectLineRecord(r, want, t);
    want = testCapsuleSegmentInfo(cp, g, &ref, &t);
    EXPECT_EQ(G.isHitInfo(cp, &r), want);
    expectLineRecord(r, want, t);
    // Boxes.
    want = testAABBRayInfo(box, rr, &ref, &t);
    EXPECT_EQ(R.isHitInfo(box, &r), want);
    expectLineRecord(r, want, t);
    want = testOBBSegmentInfo(ob, g, &ref, &t);
    EXPECT_EQ(G.isHitInfo(ob, &r), want);
    expectLineRecord(r, want, t);
    EXPECT_TRUE(L.isHit(ob) && R.isHit(box) && G.isHit(box));
    // Triangle.
    want = testTriangleLineInfo(tri, l, &ref, &t);
    EXPECT_EQ(L.isHitInfo(tri, &r), want);
    expectLineRecord(r, want, t);
    EXPECT_TRUE(want);
    // Line shapes among themselves: the distance along this one.
    const linesegment cross(v3(2, -1, 0.2f), v3(2, 1, 0.2f));
    EXPECT_TRUE(L.isHitInfo(cross, &r));
    expectLineRecord(r, true, 7);
    EXPECT_TRUE(G.isHitInfo(cross, &r));
    expectLineRecord(r, true, 7);
    EXPECT_TRUE(R.isHitInfo(line{v3(2, 3, 0.2f), v3(0, -1, 0)}, &r));
    expectLineRecord(r, true, 7);
    EXPECT_FALSE(R.isHit(ray{v3(-9, -1, 0.2f), v3(0, -1, 0)}));
    // The segment against a plane: mode 1, distance along.
    const Plane wall = {{1, 0, 0}, -1.0f};
    EXPECT_TRUE(G.isHitInfo(wall, &r));
    expectLineRecord(r, true, 6);

    // Casts fill the whole record through the cast routines.
    KxHitInfo c = poisoned(), d = poisoned();
    EXPECT_EQ(G.isHitCast(sp, v3(99, 0, 0), &c), castSegmentSphere(g, sp, nullptr, &d, nullptr));
    EXPECT_EQ(std::memcmp(&c, &d, sizeof c), 0);
    c = poisoned(), d = poisoned();
    EXPECT_EQ(L.isHitCast(box, v3(0, 0, 0), &c), castLineAABB(l, box, &d));
    EXPECT_EQ(std::memcmp(&c, &d, sizeof c), 0);
    // The ray against a plane, inline.
    c = poisoned();
    EXPECT_TRUE(R.isHitCast(wall, v3(0, 0, 0), &c));
    expectVec(c.mPos, 1, 0.5f, 0.2f);
    expectVec(c.mNormal, -1, 0, 0);
    EXPECT_EQ(c.mSeparation, 0.0f);
    EXPECT_NEAR(c.mRayDist, 6, 1e-5);
    EXPECT_TRUE(c.mHit);
    c = poisoned();
    EXPECT_FALSE(rayShape(v3(5, 0, 0), v3(1, 0, 0)).isHitCast(wall, v3(0, 0, 0), &c));
    EXPECT_TRUE(untouched(c));
}

TEST(LineShape, StreamFormsAndLists) {
    KxGeomLine l = lineShape(v3(1, 2, 3), v3(4, 5, 6));
    EXPECT_EQ(written(l), bytesOf({1, 4, 2, 5, 3, 6, 0, 0}));
    KxGeomRay r = rayShape(v3(1, 2, 3), v3(4, 5, 6));
    EXPECT_EQ(written(r), bytesOf({1, 4, 2, 5, 3, 6, 0, 0}));
    KxGeomPlane p;
    p.mPlane = {{0, 1, 0}, -7};
    EXPECT_EQ(written(p), bytesOf({0, 1, 0, -7}));
    // Read back into fresh shapes, copies leave the type.
    std::vector<uint8_t> bytes = written(l);
    KxMemoryStream in(bytes.data(), uint32_t(bytes.size()), KxMemoryStream::FLAG_READ);
    KxDataReader rd(&in);
    KxGeomLine back;
    back.read(rd);
    expectVec(back.mLine.dir, 4, 5, 6);
    KxGeomLine copy;
    copy.copyFrom(back);
    expectVec(copy.mLine.from, 1, 2, 3);
    EXPECT_EQ(copy.mType, 1u);
    EXPECT_EQ(KxGeomRay().mType, 3u);
    EXPECT_EQ(KxGeomPlane().mType, 4u);

    auto names = [](KxObject& o) {
        KxPropertyList list;
        o.createPropertyList(&list);
        std::vector<std::string> out;
        for (const KxPropertyNode* n = list.getFirst(); n; n = n->mpNewer) out.push_back(n->mName);
        return out;
    };
    EXPECT_EQ(names(l), (std::vector<std::string>{"mType", "Single Param", "mLine.from", "mLine.dir", "", "mLine"}));
    EXPECT_EQ(names(r), (std::vector<std::string>{"mType", "Single param", "mRay.from", "mRay.dir", "", "mRay"}));
    EXPECT_EQ(names(p), (std::vector<std::string>{"mType", "mPlane"}));
}

} // namespace
