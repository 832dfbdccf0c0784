// The geometry base classes: KxGeometry carries the shape's type number and
// the common operations (stream form, bounds, degeneracy, transform, copy)
// with the five overload groups of intersection tests, whose defaults
// report no hit and leave the record untouched; KxGeomConvex adds the
// collision margin and the support mapping of the convex solvers.
#pragma once
#include "engine/core/KxDTI.h"
#include "engine/core/KxMath.h"

#include <cstdint>

class KxDataReader;
class KxDataWriter;
struct KxHitInfo;

// Geometry type numbers (KxGeometry::mType).
enum KxGeomType : uint32_t {
    GEOM_NONE = 0,
    GEOM_LINE = 1,
    GEOM_LINESEGMENT = 2,
    GEOM_RAY = 3,
    GEOM_PLANE = 4,
    GEOM_SPHERE = 5,
    GEOM_CAPSULE = 6,
    GEOM_AABB = 7,
    GEOM_OBB = 8,
    GEOM_CYLINDER = 9,
    GEOM_CONVEXHULL = 10,
    GEOM_TRIANGLE = 11,
    GEOM_MINKOWSKI = 16,
    GEOM_LINESEGMENT4 = 17,
    GEOM_AABB4 = 18,
    GEOM_LINESWEPTSPHERE = 19,
};

constexpr float kDefaultCollisionMargin = 0.04f;   // bits 0x3D23D70A

class KxGeometry : public KxObject {
    KX_DECLARE_CLASS(KxGeometry, KxObject)
public:
    KxGeometry() = default;
    void createPropertyList(KxPropertyList* list) override;

    virtual void read(KxDataReader& reader);
    virtual void write(KxDataWriter& writer);
    virtual aabb* getAABB(aabb& out) const;
    virtual sphere* getSphere(sphere& out) const;
    virtual bool isDegenerate() const;
    // The source is of this class; the defaults do nothing.
    virtual void setTransformed(const KxGeometry& source, const matrix44& m);
    // Copies the shape value only: never mType or mMargin.
    virtual void copyFrom(const KxGeometry& source);

    virtual bool isHit(const triangle& other) const;
    virtual bool isHit(const Plane& other) const;
    virtual bool isHit(const obb& other) const;
    virtual bool isHit(const aabb& other) const;
    virtual bool isHit(const capsule& other) const;
    virtual bool isHit(const sphere& other) const;
    virtual bool isHit(const linesegment& other) const;
    virtual bool isHit(const ray& other) const;
    virtual bool isHit(const line& other) const;
    virtual bool isHit(const vector3& point) const;

    virtual bool isHitInfo(const triangle& other, KxHitInfo* info) const;
    virtual bool isHitInfo(const Plane& other, KxHitInfo* info) const;
    virtual bool isHitInfo(const obb& other, KxHitInfo* info) const;
    virtual bool isHitInfo(const aabb& other, KxHitInfo* info) const;
    virtual bool isHitInfo(const capsule& other, KxHitInfo* info) const;
    virtual bool isHitInfo(const sphere& other, KxHitInfo* info) const;
    virtual bool isHitInfo(const linesegment& other, KxHitInfo* info) const;
    virtual bool isHitInfo(const ray& other, KxHitInfo* info) const;
    virtual bool isHitInfo(const line& other, KxHitInfo* info) const;
    virtual bool isHitInfo(const vector3& point, KxHitInfo* info) const;

    virtual bool isHitPushOutXZ(const obb& other, KxHitInfo* info) const;
    virtual bool isHitPushOutXZ(const aabb& other, KxHitInfo* info) const;
    virtual bool isHitPushOutXZ(const capsule& other, KxHitInfo* info) const;
    virtual bool isHitPushOutXZ(const sphere& other, KxHitInfo* info) const;

    virtual bool isHitCast(const triangle& other, const vector3& move, KxHitInfo* info) const;
    virtual bool isHitCast(const Plane& other, const vector3& move, KxHitInfo* info) const;
    virtual bool isHitCast(const obb& other, const vector3& move, KxHitInfo* info) const;
    virtual bool isHitCast(const aabb& other, const vector3& move, KxHitInfo* info) const;
    virtual bool isHitCast(const capsule& other, const vector3& move, KxHitInfo* info) const;
    virtual bool isHitCast(const sphere& other, const vector3& move, KxHitInfo* info) const;

    virtual bool isHitCastBoth(const capsule& other, const vector3& moveThis, const vector3& moveOther,
                               KxHitInfo* infoThis, KxHitInfo* infoOther) const;
    virtual bool isHitCastBoth(const sphere& other, const vector3& moveThis, const vector3& moveOther,
                               KxHitInfo* infoThis, KxHitInfo* infoOther) const;

    // Dispatch on the other shape's type number to this shape's overload
    // with the other's value (KxGeomDispatch.cpp). A convex hull goes to the
    // GJK solver; unknown types, cylinders and unanswered pairs give false
    // with the records untouched.
    bool isHitGeom(const KxGeometry& other) const;
    bool isHitInfoGeom(const KxGeometry& other, KxHitInfo* info) const;
    bool isHitPushOutXZGeom(const KxGeometry& other, KxHitInfo* info) const;
    bool isHitCastGeom(const KxGeometry& other, const vector3& move, KxHitInfo* info) const;
    bool isHitCastBothGeom(const KxGeometry& other, const vector3& moveThis, const vector3& moveOther,
                           KxHitInfo* infoThis, KxHitInfo* infoOther) const;

    uint32_t mType = GEOM_NONE;   // set once by the concrete constructor

private:
    bool castGeom(const KxGeometry& other, const vector3& move, KxHitInfo* info, bool exchanged) const;
};

// A new shape of that type number with default sizes, or null for a type
// without a factory entry or when the allocator gives no memory.
KxGeometry* createGeometry(uint32_t type);

class KxGeomConvex : public KxGeometry {
    KX_DECLARE_CLASS(KxGeomConvex, KxGeometry)
public:
    KxGeomConvex() = default;
    void createPropertyList(KxPropertyList* list) override;

    // The support point pushed outward by the margin along dir.
    virtual vector3* getSupportMargin(vector3& out, const vector3& dir) const;
    virtual vector3* getSupportMarginMinkowski(vector3& out, const vector3& dir) const;
    // The point farthest along dir, without margin; the default is the origin.
    virtual vector3* getSupport(vector3& out, const vector3& dir) const;
    virtual vector3* getSupportMinkowski(vector3& out, const vector3& dir) const;
    virtual void setMargin(float margin);
    virtual float getMargin() const;
    virtual void scale(float factor);
    virtual void translate(const vector3& offset);

    float mMargin = kDefaultCollisionMargin;
};

// Type-record references in streams: the class id as a u32, 0 for none.
// Reading yields null unless the id names KxGeometry or a class derived
// from it.
KxDTI* readDTIRef(KxDataReader& reader);
bool writeDTIRef(KxDataWriter& writer, const KxDTI* record);

// Four-lane constants of the vectorised traversal code.
extern const vector4 splatHalf;       // 0.5
extern const vector4 splatEpsilon;    // FLT_EPSILON
extern const vector4 splatInv65535;   // 1/65535, bits 0x37800080
