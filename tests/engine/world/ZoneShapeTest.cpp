// Zone shapes: inside tests and decay weights against the independent
// script's table (golden_zone_shapes.py), the edge cases of each kind, the
// corner, height, bottom and rotation setters, and the panel's diagonal.
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxVectorOps.h"
#include "engine/world/zone/nZoneShape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace {

using namespace nZone;
using kxv::make;

// One row of the table. The meaning of the shape floats depends on kind and is laid down in
// shapeOf; an area uses all 13, four corners of three floats and then the height. checkInside is
// handed to getWeight as it stands, while inside and weight are the expected answers.
struct GoldenRow {
    const char* kind;
    float shape[13];
    float decay;
    float point[3];
    bool checkInside;
    bool inside;
    double weight;
};

const GoldenRow kGolden[] = {
#include "tests/engine/world/ZoneShapeGolden.inc"
};

vector3 v3(const float* f) { return make(f[0], f[1], f[2]); }

// Builds the shape a row describes. An unknown kind gives null, which the caller's ASSERT_NE
// reports together with the kind's name.
std::unique_ptr<ShapeInfoBase> shapeOf(const GoldenRow& r) {
    const float* s = r.shape;
    const std::string kind = r.kind;
    std::unique_ptr<ShapeInfoBase> out;
    if (kind == "aabb") {
        auto a = std::make_unique<ShapeInfoAABB>();
        a->mAABB = {v3(s), v3(s + 3)};
        out = std::move(a);
    } else if (kind == "obb") {
        auto b = std::make_unique<ShapeInfoOBB>();
        // Turned about y, as the script builds it: rows are the axes.
        const double c = std::cos(double(s[6])), n = std::sin(double(s[6]));
        // Identity comes first because only four entries of the turn and the position row are
        // written below; the y axis and the last column keep their identity values.
        b->mOBB.coord.setIdentity();
        // With an angle of 0 the rows stay the identity; a quarter turn makes row 0 (0, 0, -1) and
        // row 2 (1, 0, 0).
        b->mOBB.coord.m[0][0] = float(c), b->mOBB.coord.m[0][2] = float(-n);
        b->mOBB.coord.m[2][0] = float(n), b->mOBB.coord.m[2][2] = float(c);
        b->mOBB.coord.m[3][0] = s[0], b->mOBB.coord.m[3][1] = s[1], b->mOBB.coord.m[3][2] = s[2];
        b->mOBB.extent = v3(s + 3);
        out = std::move(b);
    } else if (kind == "sphere") {
        auto p = std::make_unique<ShapeInfoSphere>();
        p->mSphere = {{s[0], s[1], s[2]}, s[3]};
        out = std::move(p);
    } else if (kind == "capsule") {
        auto p = std::make_unique<ShapeInfoCapsule>();
        p->mCapsule = {v3(s), v3(s + 3), s[6]};
        out = std::move(p);
    } else if (kind == "cylinder") {
        auto p = std::make_unique<ShapeInfoCylinder>();
        p->mCylinder = cylinder(v3(s), v3(s + 3), s[6]);
        out = std::move(p);
    } else if (kind == "cone") {
        auto p = std::make_unique<ShapeInfoCone>();
        p->mPos = v3(s);
        p->mHeight = s[3];
        p->mTopRadius = s[4];
        p->mBottomRadius = s[5];
        out = std::move(p);
    } else if (kind == "area") {
        auto p = std::make_unique<ShapeInfoArea>();
        // The bottom goes in before the corners because a corner takes its y from mBottom, as the
        // mVertex property test further down shows. The first corner's y therefore serves for all
        // four.
        p->setBottom(s[1]);
        for (uint32_t i = 0; i < 4; ++i) p->setVertex(i, v3(s + 3 * i));
        p->mHeight = s[12];
        out = std::move(p);
    }
    // The decay belongs to the base class, so it is set once here for whichever kind was built.
    if (out) out->mDecay = r.decay;
    return out;
}

TEST(ZoneShapes, InsideAndWeightMatchTheScriptAcrossScalesAndDegenerateShapes) {
    int wrongInside = 0, wrongWeight = 0;
    for (const GoldenRow& r : kGolden) {
        const std::unique_ptr<ShapeInfoBase> shape = shapeOf(r);
        ASSERT_NE(shape, nullptr) << r.kind;
        const vector3 p = v3(r.point);
        const bool inside = shape->isInside(p);
        const float w = shape->getWeight(p, r.checkInside);
        // An unclamped weight far below 0 is a long distance over a short
        // one, whose f32 error it multiplies: there the tolerance is 1e-4.
        const double tolerance = (std::fabs(r.weight) > 10.0 ? 1e-4 : 1e-5) * std::fmax(1.0, std::fabs(r.weight));
        // The counter rises on each mismatch, but only the first five are printed; the checks
        // after the loop still report the full number.
        if (inside != r.inside && ++wrongInside <= 5)
            ADD_FAILURE() << r.kind << " inside at (" << r.point[0] << ", " << r.point[1] << ", " << r.point[2]
                          << "): " << inside;
        // Written as a negated <= so that a NaN weight counts as wrong. A script weight of -50
        // allows an error of 0.005, and one of 0.5 allows 0.00001.
        if (!(std::fabs(double(w) - r.weight) <= tolerance) && ++wrongWeight <= 5)
            ADD_FAILURE() << r.kind << " decay " << r.decay << " check " << r.checkInside << " at (" << r.point[0]
                          << ", " << r.point[1] << ", " << r.point[2] << "): " << w << ", script " << r.weight;
        EXPECT_TRUE(std::isfinite(w)) << r.kind;
    }
    EXPECT_EQ(wrongInside, 0);
    EXPECT_EQ(wrongWeight, 0);
}

TEST(ZoneShapes, AFreshBaseContainsNothing) {
    ShapeInfoBase base;
    vector3 c;
    base.getCenterPos(&c);
    EXPECT_EQ(c.y, 50.0f);
    EXPECT_EQ(base.getShapeType(), 0);
    // The first probe is the base's own centre, so even that point has to be outside and weigh 0.
    for (const vector3& p : {make(0, 50, 0), make(0, 0, 0), make(1e4f, -3, 2)}) {
        EXPECT_FALSE(base.isInside(p));
        EXPECT_EQ(base.getWeight(p, false), 0.0f);
    }
    aabb box;
    base.getAABB(&box);
    EXPECT_EQ(box.maxpos.x, 0.0f);
}

// The edge cases of each kind, one row each.
TEST(ZoneShapes, TheKindsEdgeCases) {
    // The default box reaches from y 0 to y 100 and to 50 in x and z, and points on its faces
    // count as inside.
    ShapeInfoAABB box;
    EXPECT_TRUE(box.isInside(make(0, 0, 0)));
    EXPECT_TRUE(box.isInside(make(50, 100, 50)));
    EXPECT_FALSE(box.isInside(make(0, -0.001f, 0)));
    box.mDecay = 0.5f;
    // A decay of 0.5 keeps full weight out to half the half-width, 25, then falls linearly to 0 at
    // the face. At x = 40 that is (50 - 40) / 25 = 0.4, and x = 10 is still in the full part.
    EXPECT_NEAR(box.getWeight(make(40, 50, 0), true), 0.4f, 1e-6f);
    EXPECT_EQ(box.getWeight(make(10, 50, 0), true), 1.0f);

    ShapeInfoSphere ball;
    ball.mDecay = 0.5f;
    // The default ball has radius 50 about (0, 50, 0), so full weight ends 25 from the centre. At
    // 37.5 the weight is (50 - 37.5) / 25 = 0.5.
    EXPECT_EQ(ball.getWeight(make(0, 50 + 25, 0), true), 1.0f);
    EXPECT_NEAR(ball.getWeight(make(0, 50 + 37.5f, 0), true), 0.5f, 1e-6f);
    EXPECT_EQ(ball.getWeight(make(0, 50 + 50, 0), false), 0.0f);
    // At 80 from the centre the formula would give -1.2; the ball answers 0 even with the inside
    // check off.
    EXPECT_EQ(ball.getWeight(make(0, 50 + 80, 0), false), 0.0f);

    ShapeInfoCone cone;
    cone.mHeight = 0.0f;
    EXPECT_FALSE(cone.isInside(make(0, 0, 0)));
    EXPECT_EQ(cone.getWeight(make(0, 0, 0), true), 0.0f);
    cone.mDecay = 0.5f;
    EXPECT_EQ(cone.getWeight(make(10, 0, 0), false), 0.0f);   // no height to divide by

    ShapeInfoCylinder flat;
    // Both ends coincide, so the axis has no length or direction. The shape contains nothing, not
    // even that point, and the weight must come out as 0 rather than NaN.
    flat.mCylinder = cylinder(make(1, 1, 1), make(1, 1, 1), 5.0f);
    EXPECT_FALSE(flat.isInside(make(1, 1, 1)));
    flat.mDecay = 0.5f;
    EXPECT_EQ(flat.getWeight(make(1, 1, 1), false), 0.0f);

    ShapeInfoPoint point;
    point.mPos = make(3, 4, 5);
    // A point has no volume and so does not contain its own position, yet a segment running
    // through that position hits it.
    EXPECT_FALSE(point.isInside(make(3, 4, 5)));
    EXPECT_TRUE(point.isHitSegment(linesegment(make(3, 0, 5), make(3, 10, 5))));
    EXPECT_FALSE(point.isHitSegment(linesegment(make(4, 0, 5), make(4, 10, 5))));

    // With the default decay every kind with a volume gives 1 inside, 0 outside.
    ShapeInfoCapsule capsule;
    ShapeInfoOBB turned;
    ShapeInfoArea area;
    // The list type is spelled out because pointers to three different classes give no common type
    // to deduce.
    for (ShapeInfoBase* s : std::initializer_list<ShapeInfoBase*>{&capsule, &turned, &area}) {
        vector3 c;
        s->getCenterPos(&c);
        EXPECT_EQ(s->getWeight(c, true), 1.0f) << s->getShapeType();
        EXPECT_EQ(s->getWeight(make(c.x + 1e4f, c.y, c.z), true), 0.0f) << s->getShapeType();
    }
}

// The setters that guard or re-apply a member, through the property list.
TEST(ZoneShapes, PropertySettersKeepTheirRules) {
    const auto node = [](KxPropertyList& list, const char* name) {
        KxPropertyNode* n = list.findByName(name);
        EXPECT_NE(n, nullptr) << name;
        return n;
    };
    {
        ShapeInfoAABB box;
        KxPropertyList list;
        box.createPropertyList(&list);
        node(list, "minpos")->setVector3(make(-10, 200, -10));   // above max in y: ignored
        EXPECT_EQ(box.mAABB.minpos.y, 0.0f);
        // This one passes the guard, as every coordinate is below the maximum. The box now spans y
        // 10 to 100, which gives the centre of 55 read below.
        node(list, "minpos")->setVector3(make(-10, 10, -10));
        EXPECT_EQ(box.mAABB.minpos.x, -10.0f);
        node(list, "maxpos")->setVector3(make(-20, 50, 50));    // below min in x: ignored
        EXPECT_EQ(box.mAABB.maxpos.x, 50.0f);
        vector3 c;
        node(list, "CenterPos")->getVector3(&c);
        EXPECT_EQ(c.y, 55.0f);
        // Setting the centre moves the box without resizing it: the half-height of 45 is kept, so
        // the minimum lands at -45.
        node(list, "CenterPos")->setVector3(make(0, 0, 0));
        EXPECT_EQ(box.mAABB.minpos.y, -45.0f);
    }
    {
        ShapeInfoCone cone;
        KxPropertyList list;
        cone.createPropertyList(&list);
        // The setter stores the magnitude, so a cone set this way has no negative height.
        node(list, "mHeight")->setF32(-30.0f);
        EXPECT_EQ(cone.mHeight, 30.0f);
    }
    {
        ShapeInfoArea area;
        KxPropertyList list;
        area.createPropertyList(&list);
        // Changing the bottom rewrites the y of all the corners, keeping the base level.
        node(list, "mBottom")->setF32(5.0f);
        for (const vector3& v : area.mVertex) EXPECT_EQ(v.y, 5.0f);
        KxPropertyNode* vertex = node(list, "mVertex");
        EXPECT_EQ(vertex->getCount(), 4u);
        vertex->mIndex = 2;
        // Only x and z are taken from the value; the 7 given for y is replaced by the bottom, 5.
        vertex->setVector3(make(1, 7, 2));
        EXPECT_EQ(area.mVertex[2].x, 1.0f);
        EXPECT_EQ(area.mVertex[2].y, 5.0f);
        EXPECT_EQ(area.mVertex[2].z, 2.0f);
        EXPECT_NE(node(list, "mRotation")->mFlags & 0x02, 0);   // an editing view, never saved
    }
}

TEST(ZoneShapes, TheAreasPrismRotationAndBounds) {
    ShapeInfoArea area;
    EXPECT_TRUE(area.isInside(make(0, 0, 0)));
    EXPECT_TRUE(area.isInside(make(0, 100, 0)));
    EXPECT_FALSE(area.isInside(make(0, 100.001f, 0)));
    EXPECT_FALSE(area.isInside(make(60, 50, 0)));
    vector3 c;
    area.getCenterPos(&c);
    EXPECT_EQ(c.y, 50.0f);
    // Vertical segments leaving the range miss, even through the prism.
    EXPECT_FALSE(area.isHitSegment(linesegment(make(0, 150, 0), make(0, -50, 0))));
    // Both ends lie within the height range of 0 to 100, so this vertical segment hits.
    EXPECT_TRUE(area.isHitSegment(linesegment(make(0, 50, 0), make(0, 60, 0))));
    EXPECT_TRUE(area.isHitSegment(linesegment(make(-80, 50, 0), make(80, 50, 0))));   // across, ends outside
    area.mDecay = 0.5f;
    EXPECT_NEAR(area.getWeight(make(40, 50, 0), true), 0.4f, 1e-5f);

    area.setRotation(90.0f);
    EXPECT_NEAR(area.mVertex[0].x, -50.0f, 1e-4f);
    EXPECT_NEAR(area.mVertex[0].z, 50.0f, 1e-4f);
    const vector3 once = area.mVertex[0];
    // The angle is absolute, not added to the last one. A further quarter turn would carry the
    // corner from (-50, 50) to (-50, -50), so it is z that tells the two apart.
    area.setRotation(90.0f);
    EXPECT_EQ(area.mVertex[0].x, once.x);
    EXPECT_EQ(area.mVertex[0].z, once.z);

    ShapeInfoArea down;
    // Assigned directly, a negative height is kept and the prism hangs below its bottom, from y 0
    // down to -20.
    down.mHeight = -20.0f;
    EXPECT_TRUE(down.isInside(make(0, -10, 0)));
    EXPECT_FALSE(down.isInside(make(0, 10, 0)));
    aabb b;
    down.getAABB(&b);
    // The bounds are not sorted: minpos takes the bottom and maxpos the bottom plus the height, so
    // with a negative height minpos.y is the larger.
    EXPECT_EQ(b.minpos.y, 0.0f);
    EXPECT_EQ(b.maxpos.y, -20.0f);
}

TEST(ZoneShapes, ThePanelsTrianglesAndDiagonal) {
    ShapeInfoPanel panel;
    const vector3 old[4] = {panel.mVertex[0], panel.mVertex[1], panel.mVertex[2], panel.mVertex[3]};
    // The panel is flat, so inside means within a small distance of its plane: 0.0005 passes and
    // 0.01 does not.
    EXPECT_TRUE(panel.isInside(make(10, 0.0005f, 10)));
    EXPECT_FALSE(panel.isInside(make(10, 0.01f, 10)));
    EXPECT_FALSE(panel.isInside(make(60, 0, 10)));
    // This point lies on the panel, yet the weight is 0, as a panel has no volume to fade through.
    EXPECT_EQ(panel.getWeight(make(10, 0, 10), false), 0.0f);
    EXPECT_TRUE(panel.isHitSegment(linesegment(make(10, 5, 10), make(10, -5, 10))));
    vector3 c;
    panel.getCenterPos(&c);
    EXPECT_EQ(c.x, 0.0f);
    KxPropertyList list;
    panel.createPropertyList(&list);
    KxPropertyNode* shift = list.findByName("Shift Diagonal");
    ASSERT_NE(shift, nullptr);
    // Comparing with the mask itself requires both bits to be set; a test against zero would
    // accept either one.
    EXPECT_EQ(shift->mFlags & 0x0A, 0x0A);
    panel.shiftDiagonal();
    // Corner i takes the old corner from[i], a cyclic shift by one. A diagonal between corners 0
    // and 2 then joins the old corners 3 and 1. Twelve bytes cover just the x, y and z floats.
    const int from[4] = {3, 0, 1, 2};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(std::memcmp(&panel.mVertex[i], &old[from[i]], 12), 0) << i;
}

TEST(ZoneShapes, CopyTranslateAndCentreMoveEveryPositionMember) {
    ShapeInfoCapsule a, b;
    a.mCapsule = {make(1, 2, 3), make(4, 5, 6), 2.0f};
    a.mDecay = 0.25f;
    ASSERT_TRUE(b.copyFrom(a));
    EXPECT_EQ(b.mDecay, 0.25f);
    // Only b is moved, after the copy: p0.x goes from 1 to 11, and the radius, being a size, stays
    // 2.
    b.translate(make(10, 0, 0));
    EXPECT_EQ(b.mCapsule.p0.x, 11.0f);
    EXPECT_EQ(b.mCapsule.r, 2.0f);
    ShapeInfoOBB box;
    box.translate(make(0, 0, 5));
    vector3 c;
    box.getCenterPos(&c);
    EXPECT_EQ(c.z, 5.0f);
    EXPECT_EQ(box.mOBB.extent.x, 50.0f);
    ShapeInfoArea area;
    // The centre sits half the height above the bottom, so putting it at y 0 drops the bottom and
    // the corners to -50. In x, corner 0 moves from 50 to 150.
    area.setCenterPos(make(100, 0, 0));
    EXPECT_EQ(area.mBottom, -50.0f);
    EXPECT_EQ(area.mVertex[0].y, -50.0f);
    EXPECT_EQ(area.mVertex[0].x, 150.0f);
}

} // namespace
