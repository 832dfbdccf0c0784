// The concrete geometry shapes: box, sphere, capsule, swept sphere,
// cylinder, oriented box, triangle, segment and the two four-wide packed
// forms. Each wraps one engine value; constructors set the type number, the
// margin and the w floats of the points, and leave the other floats of a
// default value as the memory holds them.
#pragma once
#include "engine/collision/KxGeometry.h"

// Gives each kind of collision shape a class that holds one engine value and answers questions
// about it. A caller fills the value through a constructor, read, copyFrom or the public member,
// then asks through virtual functions inherited from KxGeometry and KxGeomConvex. The class of the
// object picks which shape answers, and the static type of the argument, such as sphere or ray,
// picks the overload, so one virtual call settles a pair of shapes. isHit gives a yes or no,
// isHitInfo also takes a KxHitInfo, and the cast forms add a movement. A pair that a class does
// not override goes to the inherited function, so the override lists differ between classes.
class KxGeomAABB : public KxGeomConvex {
    // The second name must stay the same as the C++ base above. Code that accepts an object after
    // a kind test goes on to call the virtual slots of that parent, and a mismatch would lead it
    // to slots the object does not have.
    KX_DECLARE_CLASS(KxGeomAABB, KxGeomConvex)
public:
    // The box has no usable corners after this. Fill mAABB, or call read or copyFrom, before
    // asking for bounds, support points or hits.
    KxGeomAABB();
    // explicit keeps a plain aabb from turning silently into a temporary KxGeomAABB where a const
    // KxGeometry& is expected, as in copyFrom.
    explicit KxGeomAABB(const aabb& box);
    // Both corners have the same type, so the compiler cannot notice swapped arguments. A box from
    // (0,0,0) to (2,1,2) is passed in that order, low corner first.
    KxGeomAABB(const vector3& minpos, const vector3& maxpos);
    void createPropertyList(KxPropertyList* list) override;
    // read and write form a pair: a change to what one handles needs the matching change in the
    // other, or stored shapes no longer load as they were saved.
    void read(KxDataReader& reader) override;
    void write(KxDataWriter& writer) override;
    // The caller provides the storage in out, so the bounds can go into a local variable without
    // an allocation.
    aabb* getAABB(aabb& out) const override;
    sphere* getSphere(sphere& out) const override;
    // source has the base type, so the compiler accepts a shape of another kind here. Whether it
    // really is a box can be known only at run time.
    void copyFrom(const KxGeometry& source) override;
    vector3* getSupport(vector3& out, const vector3& dir) const override;
    // Moving keeps a box axis-aligned, turning does not: a box of side 2 turned by 45 degrees
    // about one axis spans about 2.83 along the other two, and no aabb equals it. setTransformed
    // and scale are not overridden here, so both stay with the inherited versions; KxGeomOBB
    // overrides them.
    void translate(const vector3& offset) override;

    // The box's answers (KxGeomAABBTests.cpp).
    bool isHit(const triangle& other) const override;
    bool isHit(const Plane& other) const override;
    bool isHit(const obb& other) const override;
    bool isHit(const aabb& other) const override;
    bool isHit(const capsule& other) const override;
    bool isHit(const sphere& other) const override;
    bool isHit(const linesegment& other) const override;
    bool isHit(const ray& other) const override;
    bool isHit(const line& other) const override;
    // The ten isHit overloads hide other base functions of that name when the call is made on a
    // KxGeomAABB itself, as no using line brings them back. A call through a base reference still
    // sees the base set.
    bool isHit(const vector3& point) const override;

    // Declaring these eight hides the base overloads for triangle and Plane. The using line below
    // makes them visible again; without it a call on a KxGeomAABB would not consider them.
    bool isHitInfo(const obb& other, KxHitInfo* info) const override;
    bool isHitInfo(const aabb& other, KxHitInfo* info) const override;
    bool isHitInfo(const capsule& other, KxHitInfo* info) const override;
    bool isHitInfo(const sphere& other, KxHitInfo* info) const override;
    bool isHitInfo(const linesegment& other, KxHitInfo* info) const override;
    bool isHitInfo(const ray& other, KxHitInfo* info) const override;
    bool isHitInfo(const line& other, KxHitInfo* info) const override;
    bool isHitInfo(const vector3& point, KxHitInfo* info) const override;
    using KxGeomConvex::isHitInfo;   // triangle and plane keep the defaults

    // Box against box has no push-out of its own: an aabb or obb argument reaches the inherited
    // function, although KxGeomSphere and KxGeomCapsule do override those two overloads.
    bool isHitPushOutXZ(const capsule& other, KxHitInfo* info) const override;
    bool isHitPushOutXZ(const sphere& other, KxHitInfo* info) const override;
    using KxGeomConvex::isHitPushOutXZ;

    // Public, so outside code can change the box without any function of this class being called.
    aabb mAABB;
};

// Has its own version in each test family used in this header, including the cast against Plane
// that the capsule leaves to its base.
class KxGeomSphere : public KxGeomConvex {
    KX_DECLARE_CLASS(KxGeomSphere, KxGeomConvex)
public:
    // No constructor takes a sphere, so a new object gets its value afterwards through mSphere,
    // read, copyFrom or setTransformed.
    KxGeomSphere();
    void createPropertyList(KxPropertyList* list) override;
    void read(KxDataReader& reader) override;
    void write(KxDataWriter& writer) override;
    aabb* getAABB(aabb& out) const override;
    sphere* getSphere(sphere& out) const override;
    // KxGeomTriangle and KxGeomLineSegment override this too. The boxes, the capsule, the cylinder
    // and the packed shapes rely on the inherited answer.
    bool isDegenerate() const override;
    // Takes the untransformed shape and the matrix separately and leaves source const. Working
    // from the same source each time keeps rounding errors from piling up, which repeated changes
    // to one object would do.
    void setTransformed(const KxGeometry& source, const matrix44& m) override;
    void copyFrom(const KxGeometry& source) override;
    vector3* getSupport(vector3& out, const vector3& dir) const override;
    void scale(float factor) override;
    void translate(const vector3& offset) override;

    // The sphere's answers (KxGeomOverloads.cpp).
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
    // All ten argument types are overridden, the same set as for isHit, so no using line is needed
    // to reach the triangle and Plane forms.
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
    bool isHitPushOutXZ(const obb& other, KxHitInfo* info) const override;
    bool isHitPushOutXZ(const aabb& other, KxHitInfo* info) const override;
    bool isHitPushOutXZ(const capsule& other, KxHitInfo* info) const override;
    bool isHitPushOutXZ(const sphere& other, KxHitInfo* info) const override;
    // The cast family takes six argument types; segment, ray, line and point have no overload with
    // a move here.
    bool isHitCast(const triangle& other, const vector3& move, KxHitInfo* info) const override;
    bool isHitCast(const Plane& other, const vector3& move, KxHitInfo* info) const override;
    bool isHitCast(const obb& other, const vector3& move, KxHitInfo* info) const override;
    bool isHitCast(const aabb& other, const vector3& move, KxHitInfo* info) const override;
    bool isHitCast(const capsule& other, const vector3& move, KxHitInfo* info) const override;
    bool isHitCast(const sphere& other, const vector3& move, KxHitInfo* info) const override;
    // The two moves have the same type, as do the two infos, so swapped arguments still compile:
    // this object's come first in each pair. Only the difference of the moves changes the gap. If
    // both are (3,0,0), shapes that start 1 apart stay 1 apart.
    bool isHitCastBoth(const capsule& other, const vector3& moveThis, const vector3& moveOther, KxHitInfo* infoThis,
                       KxHitInfo* infoOther) const override;
    bool isHitCastBoth(const sphere& other, const vector3& moveThis, const vector3& moveOther, KxHitInfo* infoThis,
                       KxHitInfo* infoOther) const override;

    sphere mSphere;
};

// Also the base of KxGeomLineSweptSphere, so a change to a function that class does not override
// changes the swept sphere as well.
class KxGeomCapsule : public KxGeomConvex {
    KX_DECLARE_CLASS(KxGeomCapsule, KxGeomConvex)
public:
    KxGeomCapsule();
    // p0 and p1 are the ends of the axis, not the outer tips. With p0 (0,0,0), p1 (0,2,0) and r
    // 0.5 the solid reaches from y -0.5 to y 2.5, so it is 3 tall, not 2.
    KxGeomCapsule(const vector3& p0, const vector3& p1, float r);
    void createPropertyList(KxPropertyList* list) override;
    void read(KxDataReader& reader) override;
    void write(KxDataWriter& writer) override;
    aabb* getAABB(aabb& out) const override;
    sphere* getSphere(sphere& out) const override;
    // Runs for swept spheres too, whose p0 and p1 also describe a motion.
    void setTransformed(const KxGeometry& source, const matrix44& m) override;
    void copyFrom(const KxGeometry& source) override;
    vector3* getSupport(vector3& out, const vector3& dir) const override;
    void scale(float factor) override;
    void translate(const vector3& offset) override;

    // The capsule's answers (KxGeomOverloads.cpp).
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
    // Covers the same four argument types as the sphere's push-outs.
    bool isHitPushOutXZ(const obb& other, KxHitInfo* info) const override;
    bool isHitPushOutXZ(const aabb& other, KxHitInfo* info) const override;
    bool isHitPushOutXZ(const capsule& other, KxHitInfo* info) const override;
    bool isHitPushOutXZ(const sphere& other, KxHitInfo* info) const override;
    // Five casts are declared here, and they would hide the Plane overload without the using line
    // below. A Plane argument therefore compiles but runs the inherited function.
    bool isHitCast(const triangle& other, const vector3& move, KxHitInfo* info) const override;
    bool isHitCast(const obb& other, const vector3& move, KxHitInfo* info) const override;
    bool isHitCast(const aabb& other, const vector3& move, KxHitInfo* info) const override;
    bool isHitCast(const capsule& other, const vector3& move, KxHitInfo* info) const override;
    bool isHitCast(const sphere& other, const vector3& move, KxHitInfo* info) const override;
    using KxGeomConvex::isHitCast;   // no plane cast
    bool isHitCastBoth(const capsule& other, const vector3& moveThis, const vector3& moveOther, KxHitInfo* infoThis,
                       KxHitInfo* infoOther) const override;
    bool isHitCastBoth(const sphere& other, const vector3& moveThis, const vector3& moveOther, KxHitInfo* infoThis,
                       KxHitInfo* infoOther) const override;

    // The swept sphere adds no field and reads its start, motion and radius from this value, so a
    // change in its meaning affects both classes.
    capsule mCapsule;

protected:
    // Not virtual, and protected so that a derived class can build its own list from the same
    // entries.
    void addCapsuleProperties(KxPropertyList* list);
};

// A sphere of radius r moving from p0 to p1; its casts (wired with the
// overload dispatch) move that sphere instead of the caller's move.
class KxGeomLineSweptSphere : public KxGeomCapsule {
    // The parent is KxGeomCapsule, so a swept sphere can be passed wherever a capsule geometry is
    // expected. The casts below still run then, because they are virtual; code that must tell the
    // two apart has to look for the swept sphere first.
    KX_DECLARE_CLASS(KxGeomLineSweptSphere, KxGeomCapsule)
public:
    // The capsule's constructor runs first and sets the capsule's type number, so this one has to
    // set its own afterwards. The (p0, p1, r) constructor is not inherited; the ends and radius go
    // in through mCapsule.
    KxGeomLineSweptSphere();
    // The capsule's list exactly.
    virtual void createCapsulePropertyList(KxPropertyList* list);

    // A sphere of radius r at p0 moving by p1 - p0: the motion replaces the
    // caller's move (KxGeomOverloads.cpp).
    bool isHitCast(const triangle& other, const vector3& move, KxHitInfo* info) const override;
    // With p0 (0,0,0) and p1 (0,0,4), a call with move (1,0,0) still casts the sphere along
    // (0,0,4). The plain isHit is not overridden, so it tests the whole capsule, that is, the full
    // path at once.
    bool isHitCast(const obb& other, const vector3& move, KxHitInfo* info) const override;
    bool isHitCast(const aabb& other, const vector3& move, KxHitInfo* info) const override;
    bool isHitCast(const capsule& other, const vector3& move, KxHitInfo* info) const override;
    bool isHitCast(const sphere& other, const vector3& move, KxHitInfo* info) const override;
    using KxGeomCapsule::isHitCast;
    // Both overloads that KxGeomCapsule declares are replaced here, so this family needs no using
    // line.
    bool isHitCastBoth(const capsule& other, const vector3& moveThis, const vector3& moveOther, KxHitInfo* infoThis,
                       KxHitInfo* infoOther) const override;
    bool isHitCastBoth(const sphere& other, const vector3& moveThis, const vector3& moveOther, KxHitInfo* infoThis,
                       KxHitInfo* infoOther) const override;
};

// Overrides no push-out and no cast, so those calls on a cylinder end in the inherited functions.
class KxGeomCylinder : public KxGeomConvex {
    KX_DECLARE_CLASS(KxGeomCylinder, KxGeomConvex)
public:
    KxGeomCylinder();
    void createPropertyList(KxPropertyList* list) override;
    void read(KxDataReader& reader) override;
    void write(KxDataWriter& writer) override;
    aabb* getAABB(aabb& out) const override;
    sphere* getSphere(sphere& out) const override;
    void setTransformed(const KxGeometry& source, const matrix44& m) override;
    void copyFrom(const KxGeometry& source) override;
    vector3* getSupport(vector3& out, const vector3& dir) const override;
    void scale(float factor) override;
    void translate(const vector3& offset) override;

    // The cylinder's answers (KxGeomOverloads.cpp).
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
    // Triangle, Plane, obb and aabb are missing from this list although isHit covers them. For
    // those four the yes or no comes from this class while the detailed answer comes from the
    // base, so do not assume that the two agree.
    bool isHitInfo(const capsule& other, KxHitInfo* info) const override;
    bool isHitInfo(const sphere& other, KxHitInfo* info) const override;
    bool isHitInfo(const linesegment& other, KxHitInfo* info) const override;
    bool isHitInfo(const ray& other, KxHitInfo* info) const override;
    bool isHitInfo(const line& other, KxHitInfo* info) const override;
    bool isHitInfo(const vector3& point, KxHitInfo* info) const override;
    using KxGeomConvex::isHitInfo;

    cylinder mCylinder;
};

// The box to use when a shape must follow a rotation, since its axes need not match the world's.
class KxGeomOBB : public KxGeomConvex {
    KX_DECLARE_CLASS(KxGeomOBB, KxGeomConvex)
public:
    KxGeomOBB();
    // explicit for the same reason as in KxGeomAABB: no silent temporary geometry from a plain
    // obb.
    explicit KxGeomOBB(const obb& box);
    void createPropertyList(KxPropertyList* list) override;
    void read(KxDataReader& reader) override;
    void write(KxDataWriter& writer) override;
    aabb* getAABB(aabb& out) const override;
    sphere* getSphere(sphere& out) const override;
    // Overridden here but not in KxGeomAABB, because an obb can hold the turned axes that a
    // rotation in m produces.
    void setTransformed(const KxGeometry& source, const matrix44& m) override;
    void copyFrom(const KxGeometry& source) override;
    vector3* getSupport(vector3& out, const vector3& dir) const override;
    void scale(float factor) override;
    void translate(const vector3& offset) override;

    // The oriented box's answers (KxGeomOverloads.cpp).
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
    bool isHitInfo(const obb& other, KxHitInfo* info) const override;
    bool isHitInfo(const aabb& other, KxHitInfo* info) const override;
    bool isHitInfo(const capsule& other, KxHitInfo* info) const override;
    bool isHitInfo(const sphere& other, KxHitInfo* info) const override;
    bool isHitInfo(const linesegment& other, KxHitInfo* info) const override;
    bool isHitInfo(const ray& other, KxHitInfo* info) const override;
    bool isHitInfo(const line& other, KxHitInfo* info) const override;
    bool isHitInfo(const vector3& point, KxHitInfo* info) const override;
    using KxGeomConvex::isHitInfo;   // triangle and plane keep the defaults
    // As with KxGeomAABB, only round shapes have their own push-out; obb and aabb arguments go to
    // the base through the using line.
    bool isHitPushOutXZ(const capsule& other, KxHitInfo* info) const override;
    bool isHitPushOutXZ(const sphere& other, KxHitInfo* info) const override;
    using KxGeomConvex::isHitPushOutXZ;

    obb mOBB;
};

class KxGeomTriangle : public KxGeomConvex {
    KX_DECLARE_CLASS(KxGeomTriangle, KxGeomConvex)
public:
    KxGeomTriangle();
    void createPropertyList(KxPropertyList* list) override;
    void read(KxDataReader& reader) override;
    void write(KxDataWriter& writer) override;
    aabb* getAABB(aabb& out) const override;
    sphere* getSphere(sphere& out) const override;
    // Three corners on one line enclose no area and give no normal: (0,0,0), (1,0,0) and (2,0,0)
    // have edges whose cross product is zero.
    bool isDegenerate() const override;
    void setTransformed(const KxGeometry& source, const matrix44& m) override;
    void copyFrom(const KxGeometry& source) override;
    vector3* getSupport(vector3& out, const vector3& dir) const override;
    void scale(float factor) override;
    void translate(const vector3& offset) override;

    // The triangle's answers (KxGeomOverloads.cpp).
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
    // The same six types as for the cylinder. Triangle, Plane, obb and aabb have their own isHit
    // above, but their isHitInfo is the inherited one.
    bool isHitInfo(const capsule& other, KxHitInfo* info) const override;
    bool isHitInfo(const sphere& other, KxHitInfo* info) const override;
    bool isHitInfo(const linesegment& other, KxHitInfo* info) const override;
    bool isHitInfo(const ray& other, KxHitInfo* info) const override;
    bool isHitInfo(const line& other, KxHitInfo* info) const override;
    bool isHitInfo(const vector3& point, KxHitInfo* info) const override;
    using KxGeomConvex::isHitInfo;

    // The order of the corners decides which way the cross product of the edges points, so code
    // that writes them directly should keep the winding.
    triangle mTriangle;
};

// Has its own casts for all six argument types, Plane included, but overrides neither the
// push-outs nor isHitCastBoth.
class KxGeomLineSegment : public KxGeomConvex {
    KX_DECLARE_CLASS(KxGeomLineSegment, KxGeomConvex)
public:
    KxGeomLineSegment();
    void createPropertyList(KxPropertyList* list) override;
    void read(KxDataReader& reader) override;
    void write(KxDataWriter& writer) override;
    aabb* getAABB(aabb& out) const override;
    sphere* getSphere(sphere& out) const override;
    // Two equal ends leave a segment with no direction, so a division by its length would divide
    // by zero.
    bool isDegenerate() const override;
    void setTransformed(const KxGeometry& source, const matrix44& m) override;
    void copyFrom(const KxGeometry& source) override;
    vector3* getSupport(vector3& out, const vector3& dir) const override;
    // scale is not overridden, unlike in the sphere, capsule, cylinder, oriented box and triangle,
    // so a call to it runs the inherited version.
    void translate(const vector3& offset) override;

    // The line-type answers (KxGeomLines.cpp).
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

    // With these six the whole cast family is declared, so no using line is needed.
    bool isHitCast(const triangle& other, const vector3& move, KxHitInfo* info) const override;
    bool isHitCast(const Plane& other, const vector3& move, KxHitInfo* info) const override;
    bool isHitCast(const obb& other, const vector3& move, KxHitInfo* info) const override;
    bool isHitCast(const aabb& other, const vector3& move, KxHitInfo* info) const override;
    bool isHitCast(const capsule& other, const vector3& move, KxHitInfo* info) const override;
    bool isHitCast(const sphere& other, const vector3& move, KxHitInfo* info) const override;

    linesegment mLineSegment;
};

// Four boxes, one per lane; answers no test.
class KxGeomAABB4 : public KxGeometry {
    KX_DECLARE_CLASS(KxGeomAABB4, KxGeometry)
public:
    KxGeomAABB4();
    // Takes four boxes already packed; explicit, so an aabb4 does not become a geometry unnoticed.
    explicit KxGeomAABB4(const aabb4& boxes);
    void createPropertyList(KxPropertyList* list) override;
    void read(KxDataReader& reader) override;
    void write(KxDataWriter& writer) override;
    // There is one aabb to write for four lanes, so the caller cannot get the separate boxes from
    // this call and has to read mAABB4 for them.
    aabb* getAABB(aabb& out) const override;
    sphere* getSphere(sphere& out) const override;
    void copyFrom(const KxGeometry& source) override;

    // The boxes share one value, so replacing a single box means changing its lane and leaving the
    // other three as they are.
    aabb4 mAABB4;
};

// Four segments, one per lane; answers no test. Its record names
// KxGeomConvex as parent, so it derives from it (the convex operations keep
// their defaults): a kind test never leads to slots it lacks.
class KxGeomLineSegment4 : public KxGeomConvex {
    KX_DECLARE_CLASS(KxGeomLineSegment4, KxGeomConvex)
public:
    // Unlike KxGeomAABB4 there is no constructor from a packed value, so the segments are set
    // afterwards through mLineSegment4, read or copyFrom.
    KxGeomLineSegment4();
    void createPropertyList(KxPropertyList* list) override;
    void read(KxDataReader& reader) override;
    void write(KxDataWriter& writer) override;
    // Like the four boxes, this has a single result for four lanes and does not tell which segment
    // lies where.
    aabb* getAABB(aabb& out) const override;
    sphere* getSphere(sphere& out) const override;
    void copyFrom(const KxGeometry& source) override;

    linesegment4 mLineSegment4;
};
