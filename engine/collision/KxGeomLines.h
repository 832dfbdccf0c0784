// The line, the ray and the plane as geometry shapes. They have no margin
// and no support mapping; the line and the ray answer almost every pair
// (a hit when a distance falls below FLT_EPSILON) and fill only the
// distance along themselves into a record. The plane answers nothing
// itself: the other shapes answer their plane overloads.
#pragma once
#include "engine/collision/KxGeometry.h"

// Holds a line, ray or plane as a public value that the dispatchers read directly once mType has
// told them the class. The line and the ray also do the asking: a dispatcher hands them the other
// shape's plain value, and the overload answers yes or no, fills a record, or casts. Their casts
// accept a move but ignore it, because the shape is itself the path. There are no setters, so
// whoever writes the values must keep the directions at length one.
class KxGeomLine : public KxGeometry {
    KX_DECLARE_CLASS(KxGeomLine, KxGeometry)
public:
    KxGeomLine();
    void createPropertyList(KxPropertyList* list) override;
    void read(KxDataReader& reader) override;
    void write(KxDataWriter& writer) override;
    void copyFrom(const KxGeometry& source) override;

    // Declaring any isHit here hides the base class's overloads of that name for calls made
    // through this type. A new shape added to the base therefore needs its own overload here to be
    // reachable that way. The same holds for isHitInfo and isHitCast.
    bool isHit(const triangle& other) const override;
    bool isHit(const Plane& other) const override;
    bool isHit(const obb& other) const override;
    bool isHit(const aabb& other) const override;
    bool isHit(const capsule& other) const override;
    bool isHit(const sphere& other) const override;
    bool isHit(const linesegment& other) const override;
    bool isHit(const ray& other) const override;
    bool isHit(const line& other) const override;
    bool isHit(const vector3& point) const override;

    // info may be null when only the answer matters. Otherwise the distance along the line is
    // written for misses too, so a filled record alone does not mean a hit.
    bool isHitInfo(const triangle& other, KxHitInfo* info) const override;
    bool isHitInfo(const Plane& other, KxHitInfo* info) const override;
    bool isHitInfo(const obb& other, KxHitInfo* info) const override;
    bool isHitInfo(const aabb& other, KxHitInfo* info) const override;
    bool isHitInfo(const capsule& other, KxHitInfo* info) const override;
    bool isHitInfo(const sphere& other, KxHitInfo* info) const override;
    bool isHitInfo(const linesegment& other, KxHitInfo* info) const override;
    bool isHitInfo(const ray& other, KxHitInfo* info) const override;
    bool isHitInfo(const line& other, KxHitInfo* info) const override;
    bool isHitInfo(const vector3& point, KxHitInfo* info) const override;

    // There are no casts against points, lines, rays or segments. castGeom answers false for two
    // line-type shapes before it would need one.
    bool isHitCast(const triangle& other, const vector3& move, KxHitInfo* info) const override;
    bool isHitCast(const Plane& other, const vector3& move, KxHitInfo* info) const override;
    bool isHitCast(const obb& other, const vector3& move, KxHitInfo* info) const override;
    bool isHitCast(const aabb& other, const vector3& move, KxHitInfo* info) const override;
    bool isHitCast(const capsule& other, const vector3& move, KxHitInfo* info) const override;
    bool isHitCast(const sphere& other, const vector3& move, KxHitInfo* info) const override;

    // Runs without end both ways from its start, so a negative distance along it is as valid as a
    // positive one.
    line mLine;
};

// Takes the same questions as the line but has a beginning. A point behind the start is measured
// from the start, and a plane behind it is a miss: with the start 10 above a floor and the
// direction pointing up, the crossing would be at -10 and is refused.
class KxGeomRay : public KxGeometry {
    KX_DECLARE_CLASS(KxGeomRay, KxGeometry)
public:
    KxGeomRay();
    void createPropertyList(KxPropertyList* list) override;
    void read(KxDataReader& reader) override;
    void write(KxDataWriter& writer) override;
    void copyFrom(const KxGeometry& source) override;

    bool isHit(const triangle& other) const override;
    bool isHit(const Plane& other) const override;
    bool isHit(const obb& other) const override;
    bool isHit(const aabb& other) const override;
    bool isHit(const capsule& other) const override;
    bool isHit(const sphere& other) const override;
    bool isHit(const linesegment& other) const override;
    bool isHit(const ray& other) const override;
    bool isHit(const line& other) const override;
    bool isHit(const vector3& point) const override;

    bool isHitInfo(const triangle& other, KxHitInfo* info) const override;
    bool isHitInfo(const Plane& other, KxHitInfo* info) const override;
    bool isHitInfo(const obb& other, KxHitInfo* info) const override;
    bool isHitInfo(const aabb& other, KxHitInfo* info) const override;
    bool isHitInfo(const capsule& other, KxHitInfo* info) const override;
    bool isHitInfo(const sphere& other, KxHitInfo* info) const override;
    bool isHitInfo(const linesegment& other, KxHitInfo* info) const override;
    bool isHitInfo(const ray& other, KxHitInfo* info) const override;
    bool isHitInfo(const line& other, KxHitInfo* info) const override;
    bool isHitInfo(const vector3& point, KxHitInfo* info) const override;

    // A shape with volume that casts against a ray ends up here as other, because the dispatcher
    // swaps the pair.
    bool isHitCast(const triangle& other, const vector3& move, KxHitInfo* info) const override;
    bool isHitCast(const Plane& other, const vector3& move, KxHitInfo* info) const override;
    bool isHitCast(const obb& other, const vector3& move, KxHitInfo* info) const override;
    bool isHitCast(const aabb& other, const vector3& move, KxHitInfo* info) const override;
    bool isHitCast(const capsule& other, const vector3& move, KxHitInfo* info) const override;
    bool isHitCast(const sphere& other, const vector3& move, KxHitInfo* info) const override;

    ray mRay;
};

// Serves mainly as the other side of a question. If a plane asks for a cast against a line, ray or
// segment, castGeom exchanges the two and the line-type shape answers.
class KxGeomPlane : public KxGeometry {
    KX_DECLARE_CLASS(KxGeomPlane, KxGeometry)
public:
    KxGeomPlane();
    void createPropertyList(KxPropertyList* list) override;
    void read(KxDataReader& reader) override;
    void write(KxDataWriter& writer) override;
    void copyFrom(const KxGeometry& source) override;

    // dist is minus the dot product of the normal and a point on the plane. With the normal (0, 1,
    // 0), a floor at y = 5 has dist = -5.
    Plane mPlane;
};
