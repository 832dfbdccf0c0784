// Zone shape descriptions: the region a zone layout's element covers. Each
// kind answers a point, segment and box test, a bounding box, a centre
// that can be read and moved, a translation, and a decay weight that is 1
// inside an inner core and falls towards 0 at the outer surface. The
// property list is the persistent form of a shape.
#pragma once
#include "engine/core/KxDTI.h"
#include "engine/core/KxMath.h"

#include <cstdint>

// Only pointers to it appear in this header, so a forward declaration is enough.
class KxPropertyList;

namespace nZone {

// Each value is returned by exactly one class below. The numbers are written out, so reordering
// the lines does not change them.
enum ShapeType : int32_t {
    SHAPE_BASE = 0,
    SHAPE_AREA = 1,
    SHAPE_AABB = 2,
    SHAPE_OBB = 3,
    SHAPE_SPHERE = 4,
    SHAPE_CAPSULE = 5,
    SHAPE_CYLINDER = 6,
    SHAPE_POINT = 7,
    SHAPE_LINE = 8,
    SHAPE_PANEL = 9,
    SHAPE_CONE = 10,
};

// The plain description contains nothing.
class ShapeInfoBase : public KxObject {
    KX_DECLARE_CLASS(ShapeInfoBase, KxObject)
public:
    // At 1 a box or sphere weighs 1 throughout. At 0.2 a sphere of radius 50 has a core of radius
    // 10, and at 0 the core is the centre alone.
    float mDecay = 1.0f;   // the full-weight core as a fraction of the shape

    void createPropertyList(KxPropertyList* list) override;
    // The caller passes a description of the same kind.
    virtual bool copyFrom(const ShapeInfoBase& other);
    // An override has to move every stored position by the same offset: setCenterPos is built on
    // it for the axis-aligned box, sphere, capsule, cylinder, line and cone, and would otherwise
    // distort the shape.
    virtual void translate(const vector3& offset);
    // Lets a caller learn the kind before copyFrom, which casts its argument without looking at
    // the type.
    virtual int32_t getShapeType() const { return SHAPE_BASE; }
    virtual bool isInside(const vector3& p) const;
    virtual bool isHitSegment(const linesegment& s) const;
    // The bounds may be larger than the shape: a point reports a box 20 units wide, and a
    // cylinder's box reaches past its flat ends.
    virtual void getAABB(aabb* out) const;
    virtual bool isHitAABB(const aabb& box) const;
    virtual void getCenterPos(vector3* out) const;
    virtual void setCenterPos(const vector3& pos);
    // With checkInside true a point outside the shape weighs 0. Passing false skips that test,
    // which suits a caller that already knows the point is inside.
    virtual float getWeight(const vector3& p, bool checkInside) const;
};

class ShapeInfoAABB : public ShapeInfoBase {
    KX_DECLARE_CLASS(ShapeInfoAABB, ShapeInfoBase)
public:
    // By default a cube of side 100 standing on y 0. The point and box tests rely on min <= max:
    // with the corners swapped on one axis, no point could pass both comparisons.
    aabb mAABB = {{-50.0f, 0.0f, -50.0f, 0.0f}, {50.0f, 100.0f, 50.0f, 0.0f}};

    void createPropertyList(KxPropertyList* list) override;
    bool copyFrom(const ShapeInfoBase& other) override;
    void translate(const vector3& offset) override;
    int32_t getShapeType() const override { return SHAPE_AABB; }
    bool isInside(const vector3& p) const override;
    bool isHitSegment(const linesegment& s) const override;
    void getAABB(aabb* out) const override;
    bool isHitAABB(const aabb& box) const override;
    void getCenterPos(vector3* out) const override;
    void setCenterPos(const vector3& pos) override;
    float getWeight(const vector3& p, bool checkInside) const override;
    // The corner setters keep min <= max on every axis.
    void setMinPos(const vector3& v);
    void setMaxPos(const vector3& v);
};

// The matrix carries both rotation and centre, so a move edits the matrix while the size stays in
// the extent.
class ShapeInfoOBB : public ShapeInfoBase {
    KX_DECLARE_CLASS(ShapeInfoOBB, ShapeInfoBase)
public:
    ShapeInfoOBB();
    // Filled by the constructor with no rotation, centre (0, 50, 0) and half sizes of 50, which is
    // the same cube as the default axis-aligned box.
    obb mOBB;

    void createPropertyList(KxPropertyList* list) override;
    bool copyFrom(const ShapeInfoBase& other) override;
    void translate(const vector3& offset) override;
    int32_t getShapeType() const override { return SHAPE_OBB; }
    bool isInside(const vector3& p) const override;
    bool isHitSegment(const linesegment& s) const override;
    void getAABB(aabb* out) const override;
    bool isHitAABB(const aabb& box) const override;
    void getCenterPos(vector3* out) const override;
    void setCenterPos(const vector3& pos) override;
    float getWeight(const vector3& p, bool checkInside) const override;
};

class ShapeInfoSphere : public ShapeInfoBase {
    KX_DECLARE_CLASS(ShapeInfoSphere, ShapeInfoBase)
public:
    // Centre at y 50 and radius 50, so the default sphere just touches y 0.
    sphere mSphere = {{0.0f, 50.0f, 0.0f}, 50.0f};

    void createPropertyList(KxPropertyList* list) override;
    bool copyFrom(const ShapeInfoBase& other) override;
    void translate(const vector3& offset) override;
    int32_t getShapeType() const override { return SHAPE_SPHERE; }
    bool isInside(const vector3& p) const override;
    bool isHitSegment(const linesegment& s) const override;
    void getAABB(aabb* out) const override;
    bool isHitAABB(const aabb& box) const override;
    void getCenterPos(vector3* out) const override;
    void setCenterPos(const vector3& pos) override;
    float getWeight(const vector3& p, bool checkInside) const override;
};

// Covers the points within the radius of the segment p0 to p1, which is why its weight needs
// nothing but the distance to that segment.
class ShapeInfoCapsule : public ShapeInfoBase {
    KX_DECLARE_CLASS(ShapeInfoCapsule, ShapeInfoBase)
public:
    // Lies along x. With the radius added to both ends, the default bounds run from (-100, 0, -50)
    // to (100, 100, 50).
    capsule mCapsule = {{-50.0f, 50.0f, 0.0f, 0.0f}, {50.0f, 50.0f, 0.0f, 0.0f}, 50.0f};

    void createPropertyList(KxPropertyList* list) override;
    bool copyFrom(const ShapeInfoBase& other) override;
    void translate(const vector3& offset) override;
    int32_t getShapeType() const override { return SHAPE_CAPSULE; }
    bool isInside(const vector3& p) const override;
    bool isHitSegment(const linesegment& s) const override;
    void getAABB(aabb* out) const override;
    bool isHitAABB(const aabb& box) const override;
    void getCenterPos(vector3* out) const override;
    void setCenterPos(const vector3& pos) override;
    float getWeight(const vector3& p, bool checkInside) const override;
};

// Has the same two ends and radius as the capsule but flat ends, and it needs distinct end points:
// with p0 equal to p1 nothing is inside and the weight is 0.
class ShapeInfoCylinder : public ShapeInfoBase {
    KX_DECLARE_CLASS(ShapeInfoCylinder, ShapeInfoBase)
public:
    ShapeInfoCylinder();
    // The constructor puts p0 at y 100 and p1 at y 0. Bounds, centre and weight treat the two ends
    // alike, so their order does not matter there.
    cylinder mCylinder;

    void createPropertyList(KxPropertyList* list) override;
    bool copyFrom(const ShapeInfoBase& other) override;
    void translate(const vector3& offset) override;
    int32_t getShapeType() const override { return SHAPE_CYLINDER; }
    bool isInside(const vector3& p) const override;
    bool isHitSegment(const linesegment& s) const override;
    void getAABB(aabb* out) const override;
    bool isHitAABB(const aabb& box) const override;
    void getCenterPos(vector3* out) const override;
    void setCenterPos(const vector3& pos) override;
    float getWeight(const vector3& p, bool checkInside) const override;
};

// A position without volume: it contains nothing and weighs 0, yet the segment and box tests can
// still report a hit.
class ShapeInfoPoint : public ShapeInfoBase {
    KX_DECLARE_CLASS(ShapeInfoPoint, ShapeInfoBase)
public:
    vector3 mPos = {0.0f, 0.0f, 0.0f, 0.0f};

    void createPropertyList(KxPropertyList* list) override;
    bool copyFrom(const ShapeInfoBase& other) override;
    void translate(const vector3& offset) override;
    int32_t getShapeType() const override { return SHAPE_POINT; }
    bool isInside(const vector3&) const override { return false; }
    bool isHitSegment(const linesegment& s) const override;
    void getAABB(aabb* out) const override;
    bool isHitAABB(const aabb& box) const override;
    void getCenterPos(vector3* out) const override;
    void setCenterPos(const vector3& pos) override;
    float getWeight(const vector3&, bool) const override { return 0.0f; }
};

// Without volume as well, so it weighs 0 at any decay, even for a point on the segment where
// isInside is true.
class ShapeInfoLine : public ShapeInfoBase {
    KX_DECLARE_CLASS(ShapeInfoLine, ShapeInfoBase)
public:
    vector3 mPos0 = {-50.0f, 0.0f, 0.0f, 0.0f};
    vector3 mPos1 = {50.0f, 0.0f, 0.0f, 0.0f};

    void createPropertyList(KxPropertyList* list) override;
    bool copyFrom(const ShapeInfoBase& other) override;
    void translate(const vector3& offset) override;
    int32_t getShapeType() const override { return SHAPE_LINE; }
    bool isInside(const vector3& p) const override;
    bool isHitSegment(const linesegment& s) const override;
    void getAABB(aabb* out) const override;
    bool isHitAABB(const aabb& box) const override;
    void getCenterPos(vector3* out) const override;
    void setCenterPos(const vector3& pos) override;
    float getWeight(const vector3&, bool) const override { return 0.0f; }
};

// Stands on its base disc at mPos, mHeight high.
class ShapeInfoCone : public ShapeInfoBase {
    KX_DECLARE_CLASS(ShapeInfoCone, ShapeInfoBase)
public:
    // The centre of the base disc and not of the cone. getCenterPos adds half the height, so the
    // default cone reports (0, 50, 0) while mPos is the origin.
    vector3 mPos = {0.0f, 0.0f, 0.0f, 0.0f};
    float mHeight = 100.0f;   // never negative
    // The default cone widens upwards, from 50 at the base to 100 at the top. Either radius may be
    // the larger one, as the bounds take the greater.
    float mTopRadius = 100.0f;
    float mBottomRadius = 50.0f;

    void createPropertyList(KxPropertyList* list) override;
    bool copyFrom(const ShapeInfoBase& other) override;
    void translate(const vector3& offset) override;
    int32_t getShapeType() const override { return SHAPE_CONE; }
    bool isInside(const vector3& p) const override;
    bool isHitSegment(const linesegment&) const override { return false; }
    void getAABB(aabb* out) const override;
    bool isHitAABB(const aabb& box) const override;
    void getCenterPos(vector3* out) const override;
    void setCenterPos(const vector3& pos) override;
    float getWeight(const vector3& p, bool checkInside) const override;
    void setHeight(float h);
};

// A vertical prism over a four-cornered floor outline.
class ShapeInfoArea : public ShapeInfoBase {
    KX_DECLARE_CLASS(ShapeInfoArea, ShapeInfoBase)
public:
    ShapeInfoArea();
    vector3 mVertex[4];   // around the outline; every y is mBottom
    // The same height is held as the y of each vertex, so the two have to change together. Writing
    // this field alone would break that rule.
    float mBottom = 0.0f;
    // Unlike the cone's height this one keeps its sign, so the top can lie below the bottom:
    // bottom 0 and height -30 span y -30 to 0. Code that needs a range has to order the two ends
    // first.
    float mHeight = 100.0f;   // negative turns the prism downwards
    float mRotation = 0.0f;   // the editing angle in degrees, not persisted

    void createPropertyList(KxPropertyList* list) override;
    bool copyFrom(const ShapeInfoBase& other) override;
    void translate(const vector3& offset) override;
    int32_t getShapeType() const override { return SHAPE_AREA; }
    bool isInside(const vector3& p) const override;
    bool isHitSegment(const linesegment& s) const override;
    void getAABB(aabb* out) const override;
    bool isHitAABB(const aabb& box) const override;
    void getCenterPos(vector3* out) const override;
    void setCenterPos(const vector3& pos) override;
    float getWeight(const vector3& p, bool checkInside) const override;

    // The index picks one of the four entries of mVertex, so its range is 0 to 3.
    void setVertex(uint32_t i, const vector3& v);
    void setBottom(float bottom);
    void setRotation(float degrees);
    // The outline test in the x-z plane.
    bool isInsideOutline(float px, float pz) const;
};

// A flat four-cornered panel, the triangles (V3, V0, V1) and (V2, V3, V1).
class ShapeInfoPanel : public ShapeInfoBase {
    KX_DECLARE_CLASS(ShapeInfoPanel, ShapeInfoBase)
public:
    ShapeInfoPanel();
    // The order matters, because entries 1 and 3 belong to both triangles and so form the
    // diagonal. With corners A, B, C, D in order it runs from B to D, and after a shift by one
    // place from A to C.
    vector3 mVertex[4];

    void createPropertyList(KxPropertyList* list) override;
    bool copyFrom(const ShapeInfoBase& other) override;
    void translate(const vector3& offset) override;
    int32_t getShapeType() const override { return SHAPE_PANEL; }
    bool isInside(const vector3& p) const override;
    bool isHitSegment(const linesegment& s) const override;
    void getAABB(aabb* out) const override;
    bool isHitAABB(const aabb& box) const override;
    void getCenterPos(vector3* out) const override;
    void setCenterPos(const vector3& pos) override;
    // A panel has no volume to fade through, so mDecay plays no part and the weight is 0
    // everywhere.
    float getWeight(const vector3&, bool) const override { return 0.0f; }
    // The vertices move one place: the diagonal runs between the other corners.
    void shiftDiagonal();
};

} // namespace nZone
