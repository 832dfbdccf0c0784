/*
 * Works out containment, overlap, bounds, centres and decay weights for the zone shapes, and lists
 * their fields for the property system. Point, segment and box tests go mostly to the collision
 * library, while the cone does its own arithmetic. Weights take two routes: sphere, capsule and
 * cylinder pass a squared distance to radialWeight, and the two boxes find the closest point of a
 * shrunken core, cast to the outer box and finish in boxWeight. Nothing is cached, so a changed
 * field shows in the next query and no call has to come before another.
 */
#include "engine/world/zone/nZoneShape.h"

#include "engine/collision/KxCastTest.h"
#include "engine/collision/KxCylinderTest.h"
#include "engine/collision/KxDistance.h"
#include "engine/collision/KxGeometryUtil.h"
#include "engine/collision/KxOverlapTest.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxVectorOps.h"

#include <cfloat>
#include <cmath>

namespace nZone {

using namespace kxv;

// The parent named on each line matches the one in that class's KX_DECLARE_CLASS line in the
// header, so a change of base class touches both places.
KX_IMPLEMENT_CLASS_FLAGS(ShapeInfoBase, KxObject, "nZone::ShapeInfoBase", 0)
KX_IMPLEMENT_CLASS_FLAGS(ShapeInfoAABB, ShapeInfoBase, "nZone::ShapeInfoAABB", 0)
KX_IMPLEMENT_CLASS_FLAGS(ShapeInfoOBB, ShapeInfoBase, "nZone::ShapeInfoOBB", 0)
KX_IMPLEMENT_CLASS_FLAGS(ShapeInfoSphere, ShapeInfoBase, "nZone::ShapeInfoSphere", 0)
KX_IMPLEMENT_CLASS_FLAGS(ShapeInfoCapsule, ShapeInfoBase, "nZone::ShapeInfoCapsule", 0)
KX_IMPLEMENT_CLASS_FLAGS(ShapeInfoCylinder, ShapeInfoBase, "nZone::ShapeInfoCylinder", 0)
KX_IMPLEMENT_CLASS_FLAGS(ShapeInfoPoint, ShapeInfoBase, "nZone::ShapeInfoPoint", 0)
KX_IMPLEMENT_CLASS_FLAGS(ShapeInfoLine, ShapeInfoBase, "nZone::ShapeInfoLine", 0)
KX_IMPLEMENT_CLASS_FLAGS(ShapeInfoCone, ShapeInfoBase, "nZone::ShapeInfoCone", 0)

namespace {

using ld = long double;

vector3 midpoint(const vector3& a, const vector3& b) { return scale(add(a, b), 0.5f); }

// Both ends are inclusive, so boxes that share only a face, edge or corner overlap. One separated
// axis is enough to fail: x spans 0..10 and 11..20 stop at 11 <= 10.
bool boxesOverlap(const aabb& a, const aabb& b) {
    return a.minpos.x <= b.maxpos.x && b.minpos.x <= a.maxpos.x && a.minpos.y <= b.maxpos.y &&
           b.minpos.y <= a.maxpos.y && a.minpos.z <= b.maxpos.z && b.minpos.z <= a.maxpos.z;
}

// Faces count as inside, so a box with min equal to max on an axis still contains points at
// exactly that coordinate.
bool insideBox(const aabb& b, const vector3& p) {
    return b.minpos.x <= p.x && p.x <= b.maxpos.x && b.minpos.y <= p.y && p.y <= b.maxpos.y && b.minpos.z <= p.z &&
           p.z <= b.maxpos.z;
}

// Linear from 1 on the core (radius r x decay) to 0 on the surface, by the
// squared distance from the centre, the axis or the segment.
float radialWeight(float d2, float r, float decay) {
    const float R2 = r * r;
    // Testing the surface first also settles a zero radius: R2 is then 0 and the weight is 0
    // before any division.
    if (d2 >= R2) return 0.0f;
    const float inner = r * decay;
    const float i2 = inner * inner;
    // Past this line i2 < d2 < R2 holds, so span is above zero. A decay of 0 shrinks the core to
    // the centre or axis alone.
    if (i2 >= d2) return 1.0f;
    // With r 50 and decay 0.5 the core ends at 25. A d2 of 1600 is a distance of 40 and gives 1 -
    // (40 - 25) / 25 = 0.4. The roots are taken in long double and only the result is narrowed to
    // float.
    const ld span = std::sqrt(ld(R2)) - std::sqrt(ld(i2));
    return float(1.0L - (std::sqrt(ld(d2)) - std::sqrt(ld(i2))) / span);
}

// The weight of a box rule: t2 and c from the core box, b where the
// half-line from c through p leaves the outer box.
float boxWeight(float t2, const vector3& c, const vector3& b) {
    if (t2 <= 0.0f) return 1.0f;
    const float B2 = lengthSq(sub(b, c));
    // Squares are compared, so a point as far from c as b, or farther, needs no root.
    if (t2 >= B2) return 0.0f;
    const ld B = std::sqrt(ld(B2));
    // The negated comparison is also true for a NaN, so a hit position that is not a number yields
    // 0 instead of spreading into the weight.
    if (!(B > 0.0L)) return 0.0f;
    // With t2 = 225 and b 25 units from c this is 1 - 15 / 25 = 0.4.
    return float(1.0L - std::sqrt(ld(t2)) / B);
}

vector3 awayFrom(const vector3& c, const vector3& p) {
    const vector3 d = sub(c, p);
    const float len = std::sqrt(lengthSq(d));
    // A difference too short to normalise is returned as it stands, since dividing by a length
    // near 0 would blow up its components.
    return len < FLT_EPSILON ? d : scale(d, 1.0f / len);
}

// ---- property accessors

const void* getCenter(void* o, void* scratch, uint32_t) {
    // A box or capsule has no centre field to point at, so the value is computed into scratch,
    // which must have room for a vector3, and that buffer is returned. The virtual call lets one
    // accessor serve the different kinds of shape.
    static_cast<ShapeInfoBase*>(o)->getCenterPos(static_cast<vector3*>(scratch));
    return scratch;
}
void setCenter(void* o, const void* v, uint32_t) {
    // Moves the shape through the virtual setCenterPos, so editing the property carries the whole
    // shape along. On a plain ShapeInfoBase the write has no effect.
    static_cast<ShapeInfoBase*>(o)->setCenterPos(*static_cast<const vector3*>(v));
}
// The corner is a real member, so its own address is returned and the scratch buffer stays unused.
const void* getMinCorner(void* o, void*, uint32_t) { return &static_cast<ShapeInfoAABB*>(o)->mAABB.minpos; }
void setMinCorner(void* o, const void* v, uint32_t) {
    static_cast<ShapeInfoAABB*>(o)->setMinPos(*static_cast<const vector3*>(v));
}
const void* getMaxCorner(void* o, void*, uint32_t) { return &static_cast<ShapeInfoAABB*>(o)->mAABB.maxpos; }
void setMaxCorner(void* o, const void* v, uint32_t) {
    static_cast<ShapeInfoAABB*>(o)->setMaxPos(*static_cast<const vector3*>(v));
}
float getConeHeight(void* o, uint32_t) { return static_cast<ShapeInfoCone*>(o)->mHeight; }
// Goes through setHeight, so a negative input is stored as its absolute value.
void setConeHeight(void* o, float v, uint32_t) { static_cast<ShapeInfoCone*>(o)->setHeight(v); }

// A group opened here or by openHidden needs a closeGroup once its fields are added. Groups follow
// one another in these lists and do not nest.
void openShape(KxPropertyList* list) { list->addMarker(PT_GROUP, "Shape", 0x06); }
void closeGroup(KxPropertyList* list) { list->addMarker(PT_GROUPEND, "", 0x02); }
void openHidden(KxPropertyList* list) { list->addMarker(PT_GROUP, "", 0x02); }

// The capsule and the cylinder share their three-member form.
void addEndPointViews(KxPropertyList* list, void* owner, vector3* p0, vector3* p1, float* r) {
    // These are views by address into a struct that the caller also adds whole, in the hidden
    // group, so both entries name the same memory.
    list->addField(owner, PT_VECTOR3, "Position0", p0, 0x02);
    list->addField(owner, PT_VECTOR3, "Position1", p1, 0x02);
    list->addField(owner, PT_F32, "Radius", r, 0x02);
}

// Grows the span of the two ends by r on all three axes, along the shape's own axis too. A
// cylinder from y 0 to y 100 with r 50 gets y -50 to 150, a loose bound around its flat ends.
aabb endPointBox(const vector3& a, const vector3& b, float r) {
    aabb box;
    box.minpos = make(std::fmin(a.x, b.x) - r, std::fmin(a.y, b.y) - r, std::fmin(a.z, b.z) - r);
    box.maxpos = make(std::fmax(a.x, b.x) + r, std::fmax(a.y, b.y) + r, std::fmax(a.z, b.z) + r);
    return box;
}

vector3 boxCentre(const aabb& b) { return midpoint(b.minpos, b.maxpos); }

} // namespace

// ---- base

void ShapeInfoBase::createPropertyList(KxPropertyList* list) {
    // The parent's list is built first here and in the overrides below, so centre and decay come
    // before a shape's own fields.
    KxObject::createPropertyList(list);
    list->addMarker(PT_GROUP, "Common", 0x06);
    list->addAccessor(this, PT_VECTOR3, "CenterPos", &getCenter, &setCenter, 0x82);
    list->addField(this, PT_F32, "mDecay", &mDecay, 0x00);
    closeGroup(list);
}

bool ShapeInfoBase::copyFrom(const ShapeInfoBase& other) {
    // The derived copies below call this first, and it is the only step that carries mDecay over.
    mDecay = other.mDecay;
    return true;
}
// The base holds no geometry, so a move has nothing to change and the queries below answer with
// false, zero or a fixed point.
void ShapeInfoBase::translate(const vector3&) {}
bool ShapeInfoBase::isInside(const vector3&) const { return false; }
bool ShapeInfoBase::isHitSegment(const linesegment&) const { return false; }
void ShapeInfoBase::getAABB(aabb* out) const { *out = {kZeroVector, kZeroVector}; }
bool ShapeInfoBase::isHitAABB(const aabb&) const { return false; }
// The same centre that the default boxes, sphere, capsule, cylinder and cone have.
void ShapeInfoBase::getCenterPos(vector3* out) const { *out = make(0.0f, 50.0f, 0.0f); }
void ShapeInfoBase::setCenterPos(const vector3&) {}
float ShapeInfoBase::getWeight(const vector3&, bool) const { return 0.0f; }

// ---- axis-aligned box

void ShapeInfoAABB::createPropertyList(KxPropertyList* list) {
    ShapeInfoBase::createPropertyList(list);
    openShape(list);
    // The corners use accessors and not plain fields, so an edit passes the order check in
    // setMinPos or setMaxPos.
    list->addAccessor(this, PT_VECTOR3, "minpos", &getMinCorner, &setMinCorner, 0x82);
    list->addAccessor(this, PT_VECTOR3, "maxpos", &getMaxCorner, &setMaxCorner, 0x82);
    closeGroup(list);
    openHidden(list);
    list->addField(this, PT_AABB, "mAABB", &mAABB, 0x00);
    closeGroup(list);
}

void ShapeInfoAABB::setMinPos(const vector3& v) {
    const vector3& m = mAABB.maxpos;
    // The new corner is taken or refused as a whole: one axis past the max corner leaves minpos
    // unchanged, and the caller is not told. Equal values are accepted and give a flat box.
    if (v.x > m.x || v.y > m.y || v.z > m.z) return;
    mAABB.minpos = make(v.x, v.y, v.z);
}

void ShapeInfoAABB::setMaxPos(const vector3& v) {
    const vector3& m = mAABB.minpos;
    if (v.x < m.x || v.y < m.y || v.z < m.z) return;
    mAABB.maxpos = make(v.x, v.y, v.z);
}

bool ShapeInfoAABB::copyFrom(const ShapeInfoBase& other) {
    ShapeInfoBase::copyFrom(other);
    // The cast is not checked at run time, so other has to be a ShapeInfoAABB. The other copies
    // below make the same demand for their own kind.
    mAABB = static_cast<const ShapeInfoAABB&>(other).mAABB;
    return true;
}
void ShapeInfoAABB::translate(const vector3& o) {
    // Both corners move by one offset, which keeps the size and the min <= max order.
    mAABB.minpos = add(mAABB.minpos, o);
    mAABB.maxpos = add(mAABB.maxpos, o);
}
bool ShapeInfoAABB::isInside(const vector3& p) const { return insideBox(mAABB, p); }
bool ShapeInfoAABB::isHitSegment(const linesegment& s) const { return testAABBSegment(mAABB, s); }
void ShapeInfoAABB::getAABB(aabb* out) const { *out = mAABB; }
bool ShapeInfoAABB::isHitAABB(const aabb& box) const { return boxesOverlap(mAABB, box); }
void ShapeInfoAABB::getCenterPos(vector3* out) const { *out = boxCentre(mAABB); }
// Translates by the gap between the wanted and the present centre. The default box is centred on
// (0, 50, 0), so asking for (10, 50, 0) adds (10, 0, 0) to both corners.
void ShapeInfoAABB::setCenterPos(const vector3& pos) { translate(sub(pos, boxCentre(mAABB))); }

float ShapeInfoAABB::getWeight(const vector3& p, bool checkInside) const {
    // With checkInside false the containment test is skipped, and a decay of 1 or more then gives
    // 1 even for a point outside the box.
    if (checkInside && !isInside(p)) return 0.0f;
    if (mDecay >= 1.0f) return 1.0f;
    const vector3 g = boxCentre(mAABB);
    // The core is the box shrunk about its own centre. For the default box and decay 0.5, g is (0,
    // 50, 0) and the core runs from (-25, 25, -25) to (25, 75, 25).
    const aabb core = {add(g, scale(sub(mAABB.minpos, g), mDecay)), add(g, scale(sub(mAABB.maxpos, g), mDecay))};
    vector3 c;
    const float t2 = distSqAABBPointClosest(core, p, &c);
    // A point in the core leaves here, before the cast, whose direction needs c and p to be apart.
    if (t2 <= 0.0f) return 1.0f;
    KxHitInfo hit = freshHitInfo();
    // A cast that misses gives no surface point to measure against, so the weight is 0.
    if (!castAABBRayInfo(mAABB, {c, awayFrom(c, p)}, &hit, nullptr)) return 0.0f;
    return boxWeight(t2, c, hit.mPos);
}

// ---- oriented box

ShapeInfoOBB::ShapeInfoOBB() {
    mOBB.coord.setIdentity();
    // Row 3 of the matrix holds the translation, so the centre is lifted to (0, 50, 0). The half
    // sizes of 50 then put the underside at y 0.
    mOBB.coord.m[3][1] = 50.0f;
    mOBB.extent = make(50.0f, 50.0f, 50.0f);
}

void ShapeInfoOBB::createPropertyList(KxPropertyList* list) {
    ShapeInfoBase::createPropertyList(list);
    openShape(list);
    list->addField(this, PT_VECTOR3, "mOBB.extent", &mOBB.extent, 0x00);
    list->addField(this, PT_MATRIX44, "mOBB.coord", &mOBB.coord, 0x00);
    closeGroup(list);
    openHidden(list);
    list->addField(this, PT_OBB, "mOBB", &mOBB, 0x02);
    closeGroup(list);
}

bool ShapeInfoOBB::copyFrom(const ShapeInfoBase& other) {
    ShapeInfoBase::copyFrom(other);
    mOBB.copy(static_cast<const ShapeInfoOBB&>(other).mOBB);
    return true;
}
void ShapeInfoOBB::translate(const vector3& o) {
    // Only the translation row changes, so the axes in rows 0 to 2 and the extent are kept.
    mOBB.coord.m[3][0] += o.x;
    mOBB.coord.m[3][1] += o.y;
    mOBB.coord.m[3][2] += o.z;
}
bool ShapeInfoOBB::isInside(const vector3& p) const { return testOBBPoint(mOBB, p); }
bool ShapeInfoOBB::isHitSegment(const linesegment& s) const { return testOBBSegment(mOBB, s); }

void ShapeInfoOBB::getAABB(aabb* out) const {
    const matrix44& m = mOBB.coord;
    const vector3 c = make(m.m[3][0], m.m[3][1], m.m[3][2]);
    vector3 lo = c, hi = c;
    bool first = true;
    // Runs through the eight sign combinations of the three half sizes, one for each corner of the
    // box.
    for (int sx = -1; sx <= 1; sx += 2)
        for (int sy = -1; sy <= 1; sy += 2)
            for (int sz = -1; sz <= 1; sz += 2) {
                vector3 q = c;
                for (int k = 0; k < 3; ++k) {
                    // Here e is the signed half size along axis row k, so q ends as the centre
                    // plus three axis steps. For the default box, signs -1, 1, -1 give (0, 50, 0)
                    // + (-50, 50, -50) = (-50, 100, -50).
                    const float e = k == 0 ? mOBB.extent.x * float(sx) : k == 1 ? mOBB.extent.y * float(sy)
                                                                                : mOBB.extent.z * float(sz);
                    q = add(q, scale(make(m.m[k][0], m.m[k][1], m.m[k][2]), e));
                }
                // The first corner replaces the centre as the starting value, so the bounds are
                // built from corners alone.
                if (first) lo = hi = q, first = false;
                lo = make(std::fmin(lo.x, q.x), std::fmin(lo.y, q.y), std::fmin(lo.z, q.z));
                hi = make(std::fmax(hi.x, q.x), std::fmax(hi.y, q.y), std::fmax(hi.z, q.z));
            }
    *out = {lo, hi};
}
bool ShapeInfoOBB::isHitAABB(const aabb& box) const { return testOBBAABB(mOBB, box); }
void ShapeInfoOBB::getCenterPos(vector3* out) const {
    *out = make(mOBB.coord.m[3][0], mOBB.coord.m[3][1], mOBB.coord.m[3][2]);
}
void ShapeInfoOBB::setCenterPos(const vector3& pos) {
    // Writes the centre outright instead of adding an offset, so the position reads back exactly,
    // with no rounding from a subtraction and an addition.
    mOBB.coord.m[3][0] = pos.x;
    mOBB.coord.m[3][1] = pos.y;
    mOBB.coord.m[3][2] = pos.z;
}

float ShapeInfoOBB::getWeight(const vector3& p, bool checkInside) const {
    if (checkInside && !isInside(p)) return 0.0f;
    if (mDecay >= 1.0f) return 1.0f;
    obb core;
    core.copy(mOBB);
    // The core keeps the matrix and shrinks only the half sizes, so it shares centre and axes with
    // the box: an extent of 50 and a decay of 0.5 give 25.
    core.extent = scale(mOBB.extent, mDecay);
    vector3 c;
    // The same steps as for the axis-aligned box, with the closest point and the cast worked out
    // against the oriented one.
    const float t2 = distSqOBBPointClosest(core, p, &c);
    if (t2 <= 0.0f) return 1.0f;
    KxHitInfo hit = freshHitInfo();
    if (!castOBBRayInfo(mOBB, {c, awayFrom(c, p)}, &hit, nullptr)) return 0.0f;
    return boxWeight(t2, c, hit.mPos);
}

// ---- sphere

void ShapeInfoSphere::createPropertyList(KxPropertyList* list) {
    ShapeInfoBase::createPropertyList(list);
    openShape(list);
    list->addField(this, PT_SPHERE, "mSphere", &mSphere, 0x00);
    closeGroup(list);
}

bool ShapeInfoSphere::copyFrom(const ShapeInfoBase& other) {
    ShapeInfoBase::copyFrom(other);
    mSphere = static_cast<const ShapeInfoSphere&>(other).mSphere;
    return true;
}
void ShapeInfoSphere::translate(const vector3& o) {
    mSphere.pos.x += o.x;
    mSphere.pos.y += o.y;
    mSphere.pos.z += o.z;
}
bool ShapeInfoSphere::isInside(const vector3& p) const { return testSpherePoint(mSphere, p); }
bool ShapeInfoSphere::isHitSegment(const linesegment& s) const { return testSphereSegment(mSphere, s); }
void ShapeInfoSphere::getAABB(aabb* out) const {
    const float r = mSphere.r;
    out->minpos = make(mSphere.pos.x - r, mSphere.pos.y - r, mSphere.pos.z - r);
    out->maxpos = make(mSphere.pos.x + r, mSphere.pos.y + r, mSphere.pos.z + r);
}
bool ShapeInfoSphere::isHitAABB(const aabb& box) const { return testAABBSphere(box, mSphere); }
void ShapeInfoSphere::getCenterPos(vector3* out) const { *out = make(mSphere.pos.x, mSphere.pos.y, mSphere.pos.z); }
void ShapeInfoSphere::setCenterPos(const vector3& pos) {
    vector3 c;
    getCenterPos(&c);
    translate(sub(pos, c));
}
float ShapeInfoSphere::getWeight(const vector3& p, bool checkInside) const {
    if (checkInside && !isInside(p)) return 0.0f;
    if (mDecay >= 1.0f) return 1.0f;
    vector3 c;
    getCenterPos(&c);
    // The squared distance is passed on as it is, so radialWeight takes a root only for points
    // between the core and the surface.
    return radialWeight(lengthSq(sub(p, c)), mSphere.r, mDecay);
}

// ---- capsule

void ShapeInfoCapsule::createPropertyList(KxPropertyList* list) {
    ShapeInfoBase::createPropertyList(list);
    openShape(list);
    addEndPointViews(list, this, &mCapsule.p0, &mCapsule.p1, &mCapsule.r);
    closeGroup(list);
    openHidden(list);
    list->addField(this, PT_CAPSULE, "mCapsule", &mCapsule, 0x00);
    closeGroup(list);
}

bool ShapeInfoCapsule::copyFrom(const ShapeInfoBase& other) {
    ShapeInfoBase::copyFrom(other);
    mCapsule = static_cast<const ShapeInfoCapsule&>(other).mCapsule;
    return true;
}
void ShapeInfoCapsule::translate(const vector3& o) {
    mCapsule.p0 = add(mCapsule.p0, o);
    mCapsule.p1 = add(mCapsule.p1, o);
}
bool ShapeInfoCapsule::isInside(const vector3& p) const { return testCapsulePoint(mCapsule, p); }
bool ShapeInfoCapsule::isHitSegment(const linesegment& s) const { return testCapsuleSegment(mCapsule, s); }
void ShapeInfoCapsule::getAABB(aabb* out) const { *out = endPointBox(mCapsule.p0, mCapsule.p1, mCapsule.r); }
bool ShapeInfoCapsule::isHitAABB(const aabb& box) const { return testCapsuleAABB(mCapsule, box); }
void ShapeInfoCapsule::getCenterPos(vector3* out) const {
    aabb b;
    // The radius widens the bounds equally on both sides, so their centre is also the midpoint of
    // p0 and p1.
    getAABB(&b);
    *out = boxCentre(b);
}
void ShapeInfoCapsule::setCenterPos(const vector3& pos) {
    vector3 c;
    getCenterPos(&c);
    // One offset for both ends keeps the length, direction and radius.
    translate(sub(pos, c));
}
float ShapeInfoCapsule::getWeight(const vector3& p, bool checkInside) const {
    if (checkInside && !isInside(p)) return 0.0f;
    if (mDecay >= 1.0f) return 1.0f;
    // Distance is measured to the segment between the ends, so the weight fades around the rounded
    // ends just as it does along the sides.
    return radialWeight(distSqSegmentPoint(linesegment(mCapsule.p0, mCapsule.p1), p, nullptr), mCapsule.r, mDecay);
}

// ---- cylinder

ShapeInfoCylinder::ShapeInfoCylinder() : mCylinder(make(0.0f, 100.0f, 0.0f), make(0.0f, 0.0f, 0.0f), 50.0f) {}

void ShapeInfoCylinder::createPropertyList(KxPropertyList* list) {
    ShapeInfoBase::createPropertyList(list);
    openShape(list);
    addEndPointViews(list, this, &mCylinder.p0, &mCylinder.p1, &mCylinder.r);
    closeGroup(list);
    openHidden(list);
    list->addField(this, PT_CYLINDER, "mCylinder", &mCylinder, 0x00);
    closeGroup(list);
}

bool ShapeInfoCylinder::copyFrom(const ShapeInfoBase& other) {
    ShapeInfoBase::copyFrom(other);
    mCylinder = static_cast<const ShapeInfoCylinder&>(other).mCylinder;
    return true;
}
void ShapeInfoCylinder::translate(const vector3& o) {
    mCylinder.p0 = add(mCylinder.p0, o);
    mCylinder.p1 = add(mCylinder.p1, o);
}

// Coincident end points give no axis: such a cylinder contains nothing.
bool ShapeInfoCylinder::isInside(const vector3& p) const {
    const vector3 axis = sub(mCylinder.p1, mCylinder.p0);
    if (lengthSq(axis) == 0.0f) return false;
    return testCylinderPoint(mCylinder, p);
}
bool ShapeInfoCylinder::isHitSegment(const linesegment& s) const { return testCylinderSegment(mCylinder, s); }
void ShapeInfoCylinder::getAABB(aabb* out) const { *out = endPointBox(mCylinder.p0, mCylinder.p1, mCylinder.r); }
bool ShapeInfoCylinder::isHitAABB(const aabb& box) const { return testCylinderAABB(mCylinder, box); }
void ShapeInfoCylinder::getCenterPos(vector3* out) const {
    aabb b;
    getAABB(&b);
    *out = boxCentre(b);
}
void ShapeInfoCylinder::setCenterPos(const vector3& pos) {
    vector3 c;
    getCenterPos(&c);
    translate(sub(pos, c));
}
float ShapeInfoCylinder::getWeight(const vector3& p, bool checkInside) const {
    // Repeats the zero-axis test of isInside because checkInside may be false. It stands before
    // the decay test, so such a cylinder weighs 0 at any decay.
    if (lengthSq(sub(mCylinder.p1, mCylinder.p0)) == 0.0f) return 0.0f;
    if (checkInside && !isInside(p)) return 0.0f;
    if (mDecay >= 1.0f) return 1.0f;
    // Inside the cylinder the weight falls towards the side wall and not towards the flat ends, as
    // only the distance to the axis segment counts. With checkInside false, a point beyond an end
    // by less than the radius can still weigh more than 0.
    return radialWeight(distSqSegmentPoint(linesegment(mCylinder.p0, mCylinder.p1), p, nullptr), mCylinder.r,
                        mDecay);
}

// ---- point

void ShapeInfoPoint::createPropertyList(KxPropertyList* list) {
    ShapeInfoBase::createPropertyList(list);
    openShape(list);
    list->addField(this, PT_VECTOR3, "mPos", &mPos, 0x00);
    closeGroup(list);
}
bool ShapeInfoPoint::copyFrom(const ShapeInfoBase& other) {
    ShapeInfoBase::copyFrom(other);
    mPos = static_cast<const ShapeInfoPoint&>(other).mPos;
    return true;
}
void ShapeInfoPoint::translate(const vector3& o) { mPos = add(mPos, o); }
bool ShapeInfoPoint::isHitSegment(const linesegment& s) const { return testSegmentPoint(s, mPos); }
void ShapeInfoPoint::getAABB(aabb* out) const {
    // A point has no size, so its bounds get 10 units on each side. isHitAABB tests the bare
    // position instead: a box 5 units away meets these bounds and is still no hit.
    out->minpos = make(mPos.x - 10.0f, mPos.y - 10.0f, mPos.z - 10.0f);
    out->maxpos = make(mPos.x + 10.0f, mPos.y + 10.0f, mPos.z + 10.0f);
}
bool ShapeInfoPoint::isHitAABB(const aabb& box) const { return insideBox(box, mPos); }
void ShapeInfoPoint::getCenterPos(vector3* out) const { *out = make(mPos.x, mPos.y, mPos.z); }
void ShapeInfoPoint::setCenterPos(const vector3& pos) { mPos = make(pos.x, pos.y, pos.z); }

// ---- line

void ShapeInfoLine::createPropertyList(KxPropertyList* list) {
    ShapeInfoBase::createPropertyList(list);
    openShape(list);
    list->addField(this, PT_VECTOR3, "Position0", &mPos0, 0x00);
    list->addField(this, PT_VECTOR3, "Position1", &mPos1, 0x00);
    closeGroup(list);
}
bool ShapeInfoLine::copyFrom(const ShapeInfoBase& other) {
    ShapeInfoBase::copyFrom(other);
    mPos0 = static_cast<const ShapeInfoLine&>(other).mPos0;
    mPos1 = static_cast<const ShapeInfoLine&>(other).mPos1;
    return true;
}
void ShapeInfoLine::translate(const vector3& o) {
    mPos0 = add(mPos0, o);
    mPos1 = add(mPos1, o);
}
// For a line, inside means lying on the segment, as testSegmentPoint judges it.
bool ShapeInfoLine::isInside(const vector3& p) const { return testSegmentPoint(linesegment(mPos0, mPos1), p); }
bool ShapeInfoLine::isHitSegment(const linesegment& s) const {
    return testSegmentSegment(linesegment(mPos0, mPos1), s);
}
// A radius of 0 leaves the bare span of the ends. The default line gets x -50 to 50 and no
// thickness in y and z.
void ShapeInfoLine::getAABB(aabb* out) const { *out = endPointBox(mPos0, mPos1, 0.0f); }
// Tests the segment itself and not its bounds, so a box in an empty corner of those bounds is no
// hit.
bool ShapeInfoLine::isHitAABB(const aabb& box) const { return testAABBSegment(box, linesegment(mPos0, mPos1)); }
void ShapeInfoLine::getCenterPos(vector3* out) const { *out = midpoint(mPos0, mPos1); }
void ShapeInfoLine::setCenterPos(const vector3& pos) { translate(sub(pos, midpoint(mPos0, mPos1))); }

// ---- cone

void ShapeInfoCone::createPropertyList(KxPropertyList* list) {
    ShapeInfoBase::createPropertyList(list);
    openShape(list);
    list->addField(this, PT_VECTOR3, "mPos", &mPos, 0x00);
    // The height alone needs an accessor, because it has to stay non-negative while the other
    // fields take their values as given.
    list->addAccessor(this, PT_F32, "mHeight", &getConeHeight, &setConeHeight, 0x80);
    list->addField(this, PT_F32, "mTopRadius", &mTopRadius, 0x00);
    list->addField(this, PT_F32, "mBottomRadius", &mBottomRadius, 0x00);
    closeGroup(list);
}

// isInside and getAABB take mPos.y as the low end and mPos.y + mHeight as the high end, so a
// negative height would turn that range over. An input of -30 is stored as 30, and the cone does
// not flip.
void ShapeInfoCone::setHeight(float h) { mHeight = std::fabs(h); }

bool ShapeInfoCone::copyFrom(const ShapeInfoBase& other) {
    ShapeInfoBase::copyFrom(other);
    const auto& o = static_cast<const ShapeInfoCone&>(other);
    mPos = o.mPos;
    mHeight = o.mHeight;
    mTopRadius = o.mTopRadius;
    mBottomRadius = o.mBottomRadius;
    return true;
}
void ShapeInfoCone::translate(const vector3& o) { mPos = add(mPos, o); }

bool ShapeInfoCone::isInside(const vector3& p) const {
    if (mPos.y > p.y || p.y > mPos.y + mHeight) return false;
    const float dx = p.x - mPos.x, dz = p.z - mPos.z;
    const float R = std::fmax(mTopRadius, mBottomRadius);
    // A quick reject against the wider of the two discs, before the radius at this height is
    // worked out.
    if (dx * dx + dz * dz > R * R) return false;
    // A cone this flat contains nothing, not even points on its disc, and the division below
    // cannot meet a zero height.
    if (mHeight <= FLT_EPSILON) return false;
    const float t = (p.y - mPos.y) / mHeight;
    // The radius runs linearly from base to top. In the default cone, 50 units up, t is 0.5 and r
    // is 75: a point 70 from the axis is inside and one at 80 is not, though R is 100.
    const float r = (1.0f - t) * mBottomRadius + t * mTopRadius;
    return dx * dx + dz * dz <= r * r;
}

void ShapeInfoCone::getAABB(aabb* out) const {
    // Taking the wider disc bounds the sides whichever way the cone tapers.
    const float R = std::fmax(mTopRadius, mBottomRadius);
    out->minpos = make(mPos.x - R, mPos.y, mPos.z - R);
    out->maxpos = make(mPos.x + R, mPos.y + mHeight, mPos.z + R);
}
bool ShapeInfoCone::isHitAABB(const aabb& box) const {
    aabb own;
    // The cone is tested through its bounding box, so a box that meets only a corner of those
    // bounds also counts as a hit.
    getAABB(&own);
    return boxesOverlap(own, box);
}
// Half-way up the axis whatever the two radii are, so it is the middle of the height and not a
// centre of mass.
void ShapeInfoCone::getCenterPos(vector3* out) const { *out = make(mPos.x, mPos.y + mHeight / 2.0f, mPos.z); }
void ShapeInfoCone::setCenterPos(const vector3& pos) {
    vector3 c;
    getCenterPos(&c);
    translate(sub(pos, c));
}

// A zero height or a zero radius where the point stands would divide by
// zero: such points weigh 0, never a non-finite value.
float ShapeInfoCone::getWeight(const vector3& p, bool checkInside) const {
    if (checkInside && !isInside(p)) return 0.0f;
    if (mDecay >= 1.0f) return 1.0f;
    if (mHeight == 0.0f) return 0.0f;
    // Here t is 0 at the base and 1 at the top, and it is not clamped. With checkInside false, a
    // point above or below the cone gets the radius of the slope extended to its height.
    const float t = float(ld(p.y - mPos.y) / ld(mHeight));
    const float Rt = mBottomRadius * (1.0f - t) + mTopRadius * t;
    const float rt = mDecay * Rt;
    // The axis is vertical: the distance to it is plain, at any scale.
    const float dx = p.x - mPos.x, dz = p.z - mPos.z;
    // Zero between the two discs, and beyond them the signed height past the nearer one. It is
    // only squared afterwards, so the sign does not matter.
    const float dy = p.y < mPos.y ? p.y - mPos.y : p.y > mPos.y + mHeight ? p.y - (mPos.y + mHeight) : 0.0f;
    const float d2 = dx * dx + dy * dy + dz * dz;
    if (rt * rt >= d2) return 1.0f;
    const ld span = ld(Rt) - ld(rt);
    // With a decay below 1 the span is 0 when the radius at this height is 0, as at the level of
    // the tip when the top radius is 0.
    if (span == 0.0L) return 0.0f;
    // In the default cone with decay 0.5, a point 50 up and 60 from the axis has Rt 75 and rt
    // 37.5, which gives 1 - (60 - 37.5) / 37.5 = 0.4.
    const float w = float(1.0L - (std::sqrt(ld(d2)) - ld(rt)) / span);
    // Catches what the zero test cannot, such as an overflow or a NaN among the inputs.
    return std::isfinite(w) ? w : 0.0f;
}

} // namespace nZone
