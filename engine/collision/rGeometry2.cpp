/*
 * Keeps collision shapes in two forms: a local one that is edited and stored, and a world copy
 * placed by the owner model or its joints. For an active entry, update first refreshes the world
 * copy and then the box. The getWorld and setWorld methods are a forward and backward pair per
 * shape type, sharing the attach mode, joint numbers and scale flag. The array hands the owner
 * model to its entries and can switch itself on and off from a motion's sequence bits. The
 * resource wraps one array behind a magic and version.
 */
#include "engine/collision/rGeometry2.h"

#include "engine/collision/KxCollisionRead.h"
#include "engine/collision/KxGeomShapes.h"
#include "engine/collision/KxGeometryUtil.h"
#include "engine/collision/nCollisionUtil.h"
#include "engine/core/KxDataReader.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxSerializer.h"
#include "engine/core/KxStream.h"
#include "engine/model/uModel.h"

#include <cfloat>
#include <cmath>
#include <cstring>

KX_IMPLEMENT_CLASS_FLAGS(rGeometry2, cResource, "rGeometry2", 0)
KX_IMPLEMENT_CLASS_FLAGS(rGeometry2::cGeometry, nCollision::cGeometry, "rGeometry2::cGeometry", 0)
KX_IMPLEMENT_CLASS_FLAGS(rGeometry2::cGeometryArray, nCollision::cCollisionNode, "rGeometry2::cGeometryArray", 0)

namespace nCollision {

namespace {
constexpr uint32_t kAddonMaxObjects = 65536;
}

bool readAddonObject(KxDataReader& r, KxObject** out) { return readSerialisedObject(r, out, -1, kAddonMaxObjects); }

bool writeAddonObject(KxDataWriter& w, KxObject* o) {
    return writeSerialisedObject(w, o, -1, kAddonMaxObjects) && !w.hasWriteFailed();
}

// The target pointer owns its object. A null source deletes it, a source of the same class is
// copied into the existing object, so its address holds, and a source of another class replaces it
// with a clone.
void copyAddonObject(KxObject** target, KxObject* source) {
    if (!source) {
        delete *target;
        *target = nullptr;
        return;
    }
    if (*target && (*target)->getDTI() == source->getDTI()) {
        copyCollisionObject(source, *target, false);
        return;
    }
    delete *target;
    *target = cloneCollisionObject(source, false);
}

} // namespace nCollision

namespace {

using Entry = rGeometry2::cGeometry;

// Built on the first call and shared afterwards; callers get a const reference and copy it before
// changing anything.
const matrix44& identity() {
    static const matrix44 m = [] {
        matrix44 i;
        i.setIdentity();
        return i;
    }();
    return m;
}

vector3 point0(const float3& p) { return {p.x, p.y, p.z, 0.0f}; }
vector3 point0(const vector3& p) { return {p.x, p.y, p.z, 0.0f}; }
// Tells whether a scale can serve as a divisor: zero, infinity and NaN cannot.
bool usable(float v) { return v != 0.0f && std::isfinite(v); }

// A null shape counts as type 0, so type tests and switches need no null test of their own.
uint32_t kindOf(const KxGeometry* g) { return g ? g->mType : 0; }

// The swept sphere derives from the capsule; both keep their form there.
capsule& capsuleOf(KxGeometry* g) { return static_cast<KxGeomCapsule*>(g)->mCapsule; }

// Encloses the spheres around both ends: a (0, 0, 0), b (0, 10, 0) and r 2 give (-2, -2, -2) to
// (2, 12, 2). For a cylinder this can be larger than the shape, but never smaller.
aabb segmentBox(const vector3& a, const vector3& b, float r) {
    return {{std::fmin(a.x, b.x) - r, std::fmin(a.y, b.y) - r, std::fmin(a.z, b.z) - r, 0.0f},
            {std::fmax(a.x, b.x) + r, std::fmax(a.y, b.y) + r, std::fmax(a.z, b.z) + r, 0.0f}};
}

} // namespace

// ---- entry ----

rGeometry2::cGeometry::~cGeometry() {
    // The world copy and the add-on belong to the entry. mpAttachModel is only borrowed and stays
    // alive.
    delete mpAttachGeometry;
    delete mpAddonObject;
}

// In model mode the matrix is put together from the model's quaternion and the position row of its
// world matrix, so the model's scale stays out of it; getOwnerScale and getRadiusScale apply that
// to sizes separately. The joint modes take the joint's world matrix whole.
matrix44 rGeometry2::cGeometry::getAttachMatrix(uint32_t jointNo) const {
    if (!mpAttachModel) return identity();
    switch (mAttachMode) {
    case ATTACH_MODEL: {
        matrix44 m = identity();
        setRotationRows(m, mpAttachModel->mQuat);
        m.m[0][3] = m.m[1][3] = m.m[2][3] = 0.0f;
        m.m[3][0] = mpAttachModel->mWorldMatrix.m[3][0];
        m.m[3][1] = mpAttachModel->mWorldMatrix.m[3][1];
        m.m[3][2] = mpAttachModel->mWorldMatrix.m[3][2];
        m.m[3][3] = 1.0f;
        return m;
    }
    case ATTACH_JOINT_POS:
    case ATTACH_JOINT_MATRIX: {
        // A number from kNoJoint up, or one the model does not know, gives the identity, and the
        // shape then keeps its local coordinates as world coordinates.
        const uModel::Joint* j = jointNo < kNoJoint ? mpAttachModel->getJointByNo(jointNo) : nullptr;
        return j ? j->getWorldMatrix() : identity();
    }
    default: return identity();
    }
}

vector3 rGeometry2::cGeometry::getOwnerScale() const {
    if (!mpAttachModel || !mScale) return {1.0f, 1.0f, 1.0f, 0.0f};
    const vector3& s = mpAttachModel->mScale;
    return {s.x, s.y, s.z, 0.0f};
}

// A radius has no axes, so the largest of the three scales counts: scale (1, 2, 1) turns radius 3
// into 6. The sphere stays round and may be wider than the model along the other axes.
float rGeometry2::cGeometry::getRadiusScale() const {
    if (!mpAttachModel || !mScale) return 1.0f;
    const vector3& s = mpAttachModel->mScale;
    return floatMax(floatMax(s.x, s.y), s.z);
}

// Joint position mode adds the joint's translation and ignores its rotation: point (1, 0, 0) at a
// joint in (5, 2, 0) becomes (6, 2, 0) however the joint is turned. The scale flag does not act on
// the offset; it only changes radii and extents.
vector3 rGeometry2::cGeometry::placePoint(const vector3& p, const matrix44& m) const {
    switch (mAttachMode) {
    case ATTACH_MODEL:
    case ATTACH_JOINT_MATRIX: return transformPoint(point0(p), m);
    case ATTACH_JOINT_POS: return {p.x + m.m[3][0], p.y + m.m[3][1], p.z + m.m[3][2], 0.0f};
    default: return point0(p);
    }
}

// Undoes placePoint, provided m is the same matrix and the mode has not changed in between. A new
// attach mode needs a case in both.
vector3 rGeometry2::cGeometry::unplacePoint(const vector3& p, const matrix44& m) const {
    switch (mAttachMode) {
    case ATTACH_MODEL:
    case ATTACH_JOINT_MATRIX: {
        matrix44 inv;
        inverseMatrix44(m, &inv);
        return transformPoint(point0(p), inv);
    }
    case ATTACH_JOINT_POS: return {p.x - m.m[3][0], p.y - m.m[3][1], p.z - m.m[3][2], 0.0f};
    default: return point0(p);
    }
}

// A scale that cannot be divided by leaves the value as given.
float rGeometry2::cGeometry::unscaleRadius(float r) const {
    // With owner scale (1, 2, 1) a world radius of 6 is stored as 3, which getRadiusScale turns
    // back into 6.
    const float s = getRadiusScale();
    return usable(s) ? r / s : r;
}

// Without a shape the answer is a stand-by form of radius 0.1, and with a shape of another type
// one of radius 1; the other getters follow the same pattern. Without a model the local form
// already is the world form.
sphere rGeometry2::cGeometry::getWorldSphere() const {
    if (!mpGeometry) return {{0.0f, 0.0f, 0.0f}, 0.1f};
    if (mpGeometry->mType != GEOM_SPHERE) return {{0.0f, 0.0f, 0.0f}, 1.0f};
    const sphere& l = static_cast<KxGeomSphere*>(mpGeometry)->mSphere;
    if (!mpAttachModel) return l;
    const vector3 c = placePoint(point0(l.pos), getAttachMatrix(mJointNo0));
    return {{c.x, c.y, c.z}, l.r * getRadiusScale()};
}

capsule rGeometry2::cGeometry::getWorldCapsule() const {
    if (!mpGeometry) return {{0.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f, 0.0f}, 0.1f};
    if (mpGeometry->mType != GEOM_CAPSULE) return {{0.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f, 0.0f}, 1.0f};
    const capsule& l = capsuleOf(mpGeometry);
    if (!mpAttachModel) return l;
    // Each end follows its own joint, so the capsule stretches and turns as the two joints move
    // apart. In model mode the joint numbers play no part and both ends share one matrix.
    return {placePoint(l.p0, getAttachMatrix(mJointNo0)), placePoint(l.p1, getAttachMatrix(mJointNo1)),
            l.r * getRadiusScale()};
}

cylinder rGeometry2::cGeometry::getWorldCylinder() const {
    cylinder out;
    if (!mpGeometry || mpGeometry->mType != GEOM_CYLINDER) {
        out.p0 = {0.0f, 0.0f, 0.0f, 0.0f};
        out.p1 = {1.0f, 1.0f, 1.0f, 0.0f};
        out.r = mpGeometry ? 1.0f : 0.1f;
        return out;
    }
    const cylinder& l = static_cast<KxGeomCylinder*>(mpGeometry)->mCylinder;
    if (!mpAttachModel) return l;
    // Unlike the capsule, a cylinder hangs on one joint with both ends, so its length does not
    // follow a second one.
    const matrix44 m0 = getAttachMatrix(mJointNo0);
    out.p0 = placePoint(l.p0, m0);
    out.p1 = placePoint(l.p1, m0);
    out.r = l.r * getRadiusScale();
    return out;
}

obb rGeometry2::cGeometry::getWorldOBB() const {
    obb out;
    if (!mpGeometry || mpGeometry->mType != GEOM_OBB) {
        out.coord.setIdentity();
        const float e = mpGeometry ? 1.0f : 0.1f;
        out.extent = {e, e, e, 0.0f};
        return out;
    }
    const obb& l = static_cast<KxGeomOBB*>(mpGeometry)->mOBB;
    if (!mpAttachModel) return l;
    const matrix44 m0 = getAttachMatrix(mJointNo0);
    out.coord = l.coord;
    if (mAttachMode == ATTACH_MODEL || mAttachMode == ATTACH_JOINT_MATRIX) {
        // The local frame stands on the left: the box is first placed in the owner's space and
        // then moved with the owner. Swapping the factors would turn it about the wrong origin.
        out.coord = l.coord * m0;
    } else if (mAttachMode == ATTACH_JOINT_POS) {
        out.coord.m[3][0] += m0.m[3][0];
        out.coord.m[3][1] += m0.m[3][1];
        out.coord.m[3][2] += m0.m[3][2];
        out.coord.m[3][3] = 1.0f;
    }
    // The scale multiplies the half sizes along the box's own axes: extent (1, 2, 3) under scale
    // (2, 1, 1) becomes (2, 2, 3), whichever way the box is turned.
    const vector3 s = getOwnerScale();
    out.extent = {l.extent.x * s.x, l.extent.y * s.y, l.extent.z * s.z, 0.0f};
    return out;
}

// The sweep runs from where the sphere was, kept in world space in mBeforeAttachPos0, to where the
// owner puts it now. That start is not placed again, or it would move along with the owner and the
// path would be lost.
capsule rGeometry2::cGeometry::getWorldSweptSphere() const {
    if (!mpGeometry) return {{0.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f, 0.0f}, 0.1f};
    if (mpGeometry->mType != GEOM_LINESWEPTSPHERE) return {{0.0f, 0.0f, 0.0f, 0.0f}, {1.0f, 1.0f, 1.0f, 0.0f}, 1.0f};
    const capsule& l = capsuleOf(mpGeometry);
    if (!mpAttachModel) return l;
    // Relies on the order of the mode values: everything up to ATTACH_JOINT_MATRIX counts as
    // attached, so a new mode must be added on the right side of it.
    const bool attached = mAttachMode <= ATTACH_JOINT_MATRIX;
    return {attached ? point0(mBeforeAttachPos0) : point0(l.p0), placePoint(l.p1, getAttachMatrix(mJointNo0)),
            l.r * getRadiusScale()};
}

sphere rGeometry2::cGeometry::getWorldSweptStart() const {
    const capsule c = getWorldSweptSphere();
    return {{c.p0.x, c.p0.y, c.p0.z}, c.r};
}

// Stores a world sphere so that getWorldSphere gives it back under the same owner pose. An entry
// with another shape type is left as it is; the other setters do the same.
void rGeometry2::cGeometry::setWorldSphere(const sphere& s) {
    if (kindOf(mpGeometry) != GEOM_SPHERE) return;
    sphere& l = static_cast<KxGeomSphere*>(mpGeometry)->mSphere;
    if (!mpAttachModel) {
        l = s;
        return;
    }
    const vector3 c = unplacePoint(point0(s.pos), getAttachMatrix(mJointNo0));
    l.pos = {c.x, c.y, c.z};
    l.r = unscaleRadius(s.r);
}

void rGeometry2::cGeometry::setWorldCapsule(const capsule& c) {
    if (kindOf(mpGeometry) != GEOM_CAPSULE) return;
    capsule& l = capsuleOf(mpGeometry);
    if (!mpAttachModel) {
        l = c;
        return;
    }
    l.p0 = unplacePoint(c.p0, getAttachMatrix(mJointNo0));
    // Taken back through the second joint, matching the way getWorldCapsule places this end.
    l.p1 = unplacePoint(c.p1, getAttachMatrix(mJointNo1));
    l.r = unscaleRadius(c.r);
}

void rGeometry2::cGeometry::setWorldCylinder(const cylinder& c) {
    if (kindOf(mpGeometry) != GEOM_CYLINDER) return;
    cylinder& l = static_cast<KxGeomCylinder*>(mpGeometry)->mCylinder;
    if (!mpAttachModel) {
        l = c;
        return;
    }
    const matrix44 m0 = getAttachMatrix(mJointNo0);
    l.p0 = unplacePoint(c.p0, m0);
    l.p1 = unplacePoint(c.p1, m0);
    l.r = unscaleRadius(c.r);
}

void rGeometry2::cGeometry::setWorldOBB(const obb& b) {
    if (kindOf(mpGeometry) != GEOM_OBB) return;
    obb& l = static_cast<KxGeomOBB*>(mpGeometry)->mOBB;
    if (!mpAttachModel) {
        l = b;
        return;
    }
    const matrix44 m0 = getAttachMatrix(mJointNo0);
    // This value stands when no mode below applies; the two branches then take the owner's
    // placement out of it, by the inverse matrix or by subtracting the joint's position.
    l.coord = b.coord;
    if (mAttachMode == ATTACH_MODEL || mAttachMode == ATTACH_JOINT_MATRIX) {
        matrix44 inv;
        inverseMatrix44(m0, &inv);
        l.coord = b.coord * inv;
    } else if (mAttachMode == ATTACH_JOINT_POS) {
        l.coord.m[3][0] -= m0.m[3][0];
        l.coord.m[3][1] -= m0.m[3][1];
        l.coord.m[3][2] -= m0.m[3][2];
        l.coord.m[3][3] = 1.0f;
    }
    const vector3 s = getOwnerScale();
    // Each axis is tested alone, so a zero scale on y still lets x and z be divided.
    l.extent = {usable(s.x) ? b.extent.x / s.x : b.extent.x, usable(s.y) ? b.extent.y / s.y : b.extent.y,
                usable(s.z) ? b.extent.z / s.z : b.extent.z, 0.0f};
}

// With a model attached only the end and the radius of c count. Both local points become that end
// and the remembered start is set to it as well, so the sweep has no length until the owner moves.
void rGeometry2::cGeometry::setWorldSweptSphere(const capsule& c) {
    if (kindOf(mpGeometry) != GEOM_LINESWEPTSPHERE) return;
    capsule& l = capsuleOf(mpGeometry);
    if (!mpAttachModel) {
        l = c;
        return;
    }
    const vector3 end = unplacePoint(c.p1, getAttachMatrix(mJointNo0));
    l.p0 = end;
    l.p1 = end;
    l.r = unscaleRadius(c.r);
    mBeforeAttachPos0 = point0(c.p1);
}

// Passes the centre as both ends, which restarts the sweep at the given sphere.
void rGeometry2::cGeometry::setWorldSweptStart(const sphere& s) {
    const vector3 c = point0(s.pos);
    setWorldSweptSphere({c, c, s.r});
}

// Makes the world copy on first use and then refreshes it in place. The casts are sound because
// createWorldGeometry builds the copy from the class of mpGeometry; the two types must not drift
// apart.
void rGeometry2::cGeometry::updateWorldGeometry() {
    if (!mpGeometry) return;
    if (!mpAttachGeometry) createWorldGeometry();
    KxGeometry* w = mpAttachGeometry;
    if (!w) return;
    switch (mpGeometry->mType) {
    case GEOM_SPHERE: static_cast<KxGeomSphere*>(w)->mSphere = getWorldSphere(); break;
    case GEOM_CAPSULE: capsuleOf(w) = getWorldCapsule(); break;
    case GEOM_CYLINDER: static_cast<KxGeomCylinder*>(w)->mCylinder = getWorldCylinder(); break;
    case GEOM_OBB: static_cast<KxGeomOBB*>(w)->mOBB = getWorldOBB(); break;
    case GEOM_LINESWEPTSPHERE:
        // Saves the end of the last sweep before the line below overwrites it, as
        // getWorldSweptSphere uses it as the new start. A sphere that was at (0, 0, 0) and is now
        // at (3, 0, 0) sweeps between them. A second call without movement gives start and end (3,
        // 0, 0), so an extra call in a frame loses that frame's path.
        mBeforeAttachPos0 = point0(capsuleOf(w).p1);
        capsuleOf(w) = getWorldSweptSphere();
        break;
    // Other shape types are copied without placement, and their box comes from the base class.
    default:
        w->copyFrom(*mpGeometry);
        nCollision::cGeometry::updateAABB();
        break;
    }
}

// Makes the sweep a point at the current place, so the next update does not sweep from the old
// one. Both stores are needed: updateWorldGeometry takes the next start from the world copy's p1,
// while getWorldSweptSphere and the box read mBeforeAttachPos0.
void rGeometry2::cGeometry::resetSweep() {
    if (kindOf(mpGeometry) != GEOM_LINESWEPTSPHERE) return;
    if (!mpAttachGeometry) createWorldGeometry();
    const capsule form = getWorldSweptSphere();
    if (mpAttachGeometry) capsuleOf(mpAttachGeometry) = {form.p1, form.p1, form.r};
    mBeforeAttachPos0 = form.p1;
}

// Works the world form out afresh and does not read the world copy. For a swept sphere the result
// still depends on mBeforeAttachPos0, which updateWorldGeometry has to set first.
void rGeometry2::cGeometry::updateAABB() {
    switch (kindOf(mpGeometry)) {
    case GEOM_SPHERE: {
        const sphere s = getWorldSphere();
        mGeometryAABB = {{s.pos.x - s.r, s.pos.y - s.r, s.pos.z - s.r, 0.0f},
                         {s.pos.x + s.r, s.pos.y + s.r, s.pos.z + s.r, 0.0f}};
        break;
    }
    case GEOM_CAPSULE: {
        const capsule c = getWorldCapsule();
        mGeometryAABB = segmentBox(c.p0, c.p1, c.r);
        break;
    }
    case GEOM_CYLINDER: {
        const cylinder c = getWorldCylinder();
        mGeometryAABB = segmentBox(c.p0, c.p1, c.r);
        break;
    }
    case GEOM_LINESWEPTSPHERE: {
        const capsule c = getWorldSweptSphere();
        mGeometryAABB = segmentBox(c.p0, c.p1, c.r);
        break;
    }
    case GEOM_OBB: {
        const obb b = getWorldOBB();
        const float* t = b.coord.m[3];
        aabb box = {{t[0], t[1], t[2], 0.0f}, {t[0], t[1], t[2], 0.0f}};
        // The low three bits of k pick the sign of each half size, so k = 5 is the corner +x, -y,
        // +z. Rows 0 to 2 of the frame are the box axes and row 3 its centre.
        for (int k = 0; k < 8; ++k) {
            const float sx = (k & 1) ? b.extent.x : -b.extent.x;
            const float sy = (k & 2) ? b.extent.y : -b.extent.y;
            const float sz = (k & 4) ? b.extent.z : -b.extent.z;
            float p[3];
            for (int a = 0; a < 3; ++a) p[a] = t[a] + sx * b.coord.m[0][a] + sy * b.coord.m[1][a] + sz * b.coord.m[2][a];
            // The first corner replaces the starting value, so the box is grown from real corners
            // only.
            if (k == 0) {
                box = {{p[0], p[1], p[2], 0.0f}, {p[0], p[1], p[2], 0.0f}};
                continue;
            }
            box.minpos = {std::fmin(box.minpos.x, p[0]), std::fmin(box.minpos.y, p[1]), std::fmin(box.minpos.z, p[2]),
                          0.0f};
            box.maxpos = {std::fmax(box.maxpos.x, p[0]), std::fmax(box.maxpos.y, p[1]), std::fmax(box.maxpos.z, p[2]),
                          0.0f};
        }
        mGeometryAABB = box;
        break;
    }
    default: nCollision::cGeometry::updateAABB(); break;
    }
}

// An inactive entry keeps its last world form and box. The order matters for swept shapes, whose
// start is moved on by the first call and read by the second.
void rGeometry2::cGeometry::update() {
    if (!mActive) return;
    updateWorldGeometry();
    updateAABB();
}

void rGeometry2::cGeometry::setActive(bool on) {
    // The world copy went stale while update skipped the entry, so it is refreshed on the change
    // from off to on. The box is not touched here and follows with the next update.
    if (!mActive && on) updateWorldGeometry();
    mActive = on;
}

// Afterwards the copy has the same class as the local shape but still its local values; placing it
// is left to updateWorldGeometry. It stays null when there is no shape or no instance can be made.
void rGeometry2::cGeometry::createWorldGeometry() {
    delete mpAttachGeometry;
    mpAttachGeometry = nullptr;
    if (!mpGeometry) return;
    KxObject* made = mpGeometry->getDTI()->newInstance();
    if (!made) return;
    mpAttachGeometry = static_cast<KxGeometry*>(made);
    mpAttachGeometry->copyFrom(*mpGeometry);
}

void rGeometry2::cGeometry::setType(uint32_t kind) {
    // Asking for the type the entry already allocated itself changes nothing, so the values set in
    // the shape survive.
    if (mLocalAllocate && mpGeometry && mpGeometry->mType == kind) return;
    dropGeometry();
    mpGeometry = createGeometry(kind);
    // Records that the entry allocated this shape itself; it is false when the type could not be
    // created.
    mLocalAllocate = mpGeometry != nullptr;
    createWorldGeometry();
}

// The base part comes first, then four bytes, then the add-on, in the order write puts them. The
// old add-on goes before anything is read, so it is gone even when the read fails.
bool rGeometry2::cGeometry::read(KxDataReader& r) {
    delete mpAddonObject;
    mpAddonObject = nullptr;
    if (!nCollision::cGeometry::read(r)) return false;
    if (nCollision::bytesLeft(r) < 4) return false;
    mAttachMode = r.readU8();
    mJointNo0 = r.readU8();
    mJointNo1 = r.readU8();
    // Only the value 1 switches scaling on; any other byte counts as off.
    mScale = r.readU8() == 1;
    return nCollision::readAddonObject(r, &mpAddonObject);
}

// For a swept sphere this changes the live local shape and not just the output: p0 is moved onto
// p1. An entry without a model returns the local shape as its world form, so its sweep is a point
// after saving.
bool rGeometry2::cGeometry::write(KxDataWriter& w) {
    // A stored swept sphere has no length: it starts where it ends.
    if (kindOf(mpGeometry) == GEOM_LINESWEPTSPHERE) capsuleOf(mpGeometry).p0 = capsuleOf(mpGeometry).p1;
    if (!nCollision::cGeometry::write(w)) return false;
    w.writeU8(mAttachMode);
    w.writeU8(mJointNo0);
    w.writeU8(mJointNo1);
    w.writeU8(mScale ? 1 : 0);
    return nCollision::writeAddonObject(w, mpAddonObject) && !w.hasWriteFailed();
}

// Sources of another class and self-copies are ignored. The copy gets its own world shape and
// add-on but shares the model pointer; a set that has its own owner must set the pointer again, as
// cGeometryArray::copyFrom does.
void rGeometry2::cGeometry::copyFrom(const nCollision::cObjectBase& source) {
    if (!source.isKindOf(&Entry::DTI) || &source == this) return;
    const auto& s = static_cast<const Entry&>(source);
    nCollision::cGeometry::copyFrom(s);
    if (s.mpGeometry) {
        KxDTI* cls = s.mpGeometry->getDTI();
        // The world copy is made anew only when its class differs; otherwise its object stays and
        // just takes new values.
        if (!mpAttachGeometry || mpAttachGeometry->getDTI() != cls) {
            delete mpAttachGeometry;
            KxObject* made = cls->newInstance();
            mpAttachGeometry = made ? static_cast<KxGeometry*>(made) : nullptr;
        }
        // A source that never built its world copy lends its local shape, so the new copy is
        // filled either way.
        if (mpAttachGeometry) mpAttachGeometry->copyFrom(s.mpAttachGeometry ? *s.mpAttachGeometry : *s.mpGeometry);
    } else {
        delete mpAttachGeometry;
        mpAttachGeometry = nullptr;
    }
    mAttachMode = s.mAttachMode;
    mJointNo0 = s.mJointNo0;
    mJointNo1 = s.mJointNo1;
    mScale = s.mScale;
    mpAttachModel = s.mpAttachModel;
    mBeforeAttachPos0 = s.mBeforeAttachPos0;
    nCollision::copyAddonObject(&mpAddonObject, s.mpAddonObject);
}

// ---- array ----

rGeometry2::cGeometryArray::cGeometryArray() : nCollision::cCollisionNode(&Entry::DTI) {}

rGeometry2::cGeometryArray::~cGeometryArray() { delete mpAddonObject; }

// Null stands for a slot without an entry or with one of another class. The loops over the set
// skip such slots.
rGeometry2::cGeometry* rGeometry2::cGeometryArray::getEntry(uint32_t index) const {
    nCollision::cGeometry* e = getGeometry(index);
    return e && e->isKindOf(&Entry::DTI) ? static_cast<Entry*>(e) : nullptr;
}

// Only the entries present at this call get the model; one put in later has to be given it
// separately.
void rGeometry2::cGeometryArray::setOwner(uModel* model) {
    mpAttachModel = model;
    for (uint32_t i = 0; i < getGeometryNum(); ++i)
        if (Entry* e = getEntry(i)) e->mpAttachModel = model;
}

// The shape still belongs to its entry, and a change of type deletes it, so the pointer should not
// be kept across setType.
KxGeometry* rGeometry2::cGeometryArray::getWorldGeometry(uint32_t index) const {
    const Entry* e = getEntry(index);
    return e ? e->mpAttachGeometry : nullptr;
}

KxObject* rGeometry2::cGeometryArray::getAddonObject(uint32_t index) const {
    const Entry* e = getEntry(index);
    return e ? e->mpAddonObject : nullptr;
}

void rGeometry2::cGeometryArray::resetSweep() {
    for (uint32_t i = 0; i < getGeometryNum(); ++i)
        if (Entry* e = getEntry(i)) e->resetSweep();
}

// On the change from off to on the entries' world copies are refreshed, whatever their own active
// flags say. Setting the flag it already has does no work.
void rGeometry2::cGeometryArray::setActive(bool on) {
    if (!mActive && on)
        for (uint32_t i = 0; i < getGeometryNum(); ++i)
            if (Entry* e = getEntry(i)) e->updateWorldGeometry();
    mActive = on;
}

// Indices past the model's tables switch nothing: the set keeps its flag.
void rGeometry2::cGeometryArray::updateSequence() {
    // Every early return leaves both the active flag and the remembered frame and motion as they
    // were. The range tests come before the tables are indexed.
    if (!mFlgEnableSequence || !mpAttachModel) return;
    if (mMotionListIndex >= uModel::kLayers || mSequenceIndex >= 4 || mTargetSequenceBitIndex >= 32) return;
    if (!mpAttachModel->mpMotionList[mMotionListIndex]) return;
    const uModel::Motion& layer = mpAttachModel->mMotion[mMotionListIndex];
    const float f = layer.mFrame;
    // A frame no integer holds counts as frame 0.
    const int32_t ft = std::isfinite(f) && std::fabs(f) < 2.0e9f ? int32_t(f) : 0;
    const uint32_t n = layer.mMotionNo;
    uint32_t bits;
    // Within one motion, going from frame 10 to 13.4 asks for the bits over frames 10 to 13, not
    // for one frame alone. A frame that has not moved forward, as after a loop back to 4, uses the
    // layer's current word instead. A new motion asks from frame 0 up to the present one.
    if (n == mLastMotionNo)
        bits = f > float(mLastFrame) ? layer.sequenceBits(mSequenceIndex, mLastFrame, ft) : layer.mSequence[mSequenceIndex];
    else
        bits = layer.sequenceBits(mSequenceIndex, 0, ft);
    // Stored after the bits were taken, as the old values mark where the range began.
    mLastFrame = ft;
    mLastMotionNo = n;
    // Bit index 3 and bits 0x08 switch the set on; bits 0x04 switch it off.
    setActive(((bits >> mTargetSequenceBitIndex) & 1u) != 0);
}

void rGeometry2::cGeometryArray::update() {
    // Goes first so that the node's update already runs with the active flag of this frame.
    updateSequence();
    nCollision::cCollisionNode::update();
}

// Same scheme as an entry: the node with its entries, four bytes, then the set's own add-on. The
// sequence indices are taken as they come, since updateSequence tests their ranges on use.
bool rGeometry2::cGeometryArray::read(KxDataReader& r) {
    delete mpAddonObject;
    mpAddonObject = nullptr;
    if (!nCollision::cCollisionNode::read(r)) return false;
    if (nCollision::bytesLeft(r) < 4) return false;
    mFlgEnableSequence = r.readU8() == 1;
    mMotionListIndex = r.readU8();
    mSequenceIndex = r.readU8();
    mTargetSequenceBitIndex = r.readU8();
    return nCollision::readAddonObject(r, &mpAddonObject);
}

bool rGeometry2::cGeometryArray::write(KxDataWriter& w) {
    if (!nCollision::cCollisionNode::write(w)) return false;
    w.writeU8(mFlgEnableSequence ? 1 : 0);
    w.writeU8(mMotionListIndex);
    w.writeU8(mSequenceIndex);
    w.writeU8(mTargetSequenceBitIndex);
    return nCollision::writeAddonObject(w, mpAddonObject) && !w.hasWriteFailed();
}

// The set keeps its own owner model, while entries, sequence settings and add-on come from the
// source.
void rGeometry2::cGeometryArray::copyFrom(const nCollision::cObjectBase& source) {
    if (!source.isKindOf(&cGeometryArray::DTI) || &source == this) return;
    const auto& s = static_cast<const cGeometryArray&>(source);
    nCollision::cCollisionNode::copyFrom(s);
    // The copy has the source's slots, no more: a shorter set drops the rest.
    while (getGeometryNum() > s.getGeometryNum()) {
        // Both calls work on the last slot, so the entries that stay keep their index.
        removeGeometry(getGeometryNum() - 1);
        mGeometryArray.removeAt(getGeometryNum() - 1);
    }
    // Copying an entry also copies its model pointer, so without this loop the entries would
    // follow the source's owner.
    for (uint32_t i = 0; i < getGeometryNum(); ++i)
        if (Entry* e = getEntry(i)) e->mpAttachModel = mpAttachModel;
    nCollision::copyAddonObject(&mpAddonObject, s.mpAddonObject);
    mFlgEnableSequence = s.mFlgEnableSequence;
    mMotionListIndex = s.mMotionListIndex;
    mSequenceIndex = s.mSequenceIndex;
    mTargetSequenceBitIndex = s.mTargetSequenceBitIndex;
    // The motion and frame last seen go along, so the copy's next updateSequence carries on from
    // the source's frame and does not take the motion for a new one.
    mLastMotionNo = s.mLastMotionNo;
    mLastFrame = s.mLastFrame;
}

// ---- resource ----

rGeometry2::rGeometry2() { mAttr = 22; }

rGeometry2::~rGeometry2() { unload(); }

void rGeometry2::unload() {
    delete mpGeometry;
    mpGeometry = nullptr;
}

// The old set is dropped first, so a null stream or a wrong head leaves the resource without one.
bool rGeometry2::load(KxStream* stream) {
    unload();
    if (!stream) return false;
    // The reader's destructor hands unread buffered bytes back to the stream.
    KxDataReader r(stream, 4096);
    mMagic = r.readU32();
    mVersion = r.readU32();
    if (mMagic != kMagic || mVersion != kVersion) return false;
    mpGeometry = new cGeometryArray;
    if (!mpGeometry) return false;
    return mpGeometry->read(r);
}

bool rGeometry2::save(KxStream* stream) {
    if (!mpGeometry || !stream) return false;
    KxDataWriter w(stream, 4096, 4096);
    // Sets the members to the constants before writing, so a set that was built in memory and
    // never loaded also gets a valid head.
    mMagic = kMagic;
    mVersion = kVersion;
    w.writeU32(mMagic);
    w.writeU32(mVersion);
    const bool ok = mpGeometry->write(w);
    // Flushing comes before the failure test, because a write error may show only when the
    // buffered bytes reach the stream.
    w.flushBuffer();
    return ok && !w.hasWriteFailed();
}

// ---- property pages ----

namespace {

Entry* asEntry(void* o) { return static_cast<Entry*>(o); }

// Turns a const getter into a plain function for the property list. The value is built in the
// caller's scratch memory, which must have room for a T and be aligned for it.
template <class T, T (Entry::*Get)() const>
const void* worldGet(void* o, void* scratch, uint32_t) {
    *static_cast<T*>(scratch) = (asEntry(o)->*Get)();
    return scratch;
}

template <class T, void (Entry::*Set)(const T&)>
void worldSet(void* o, const void* v, uint32_t) {
    T value;
    // The bytes are copied into a real T before the setter sees them, so v needs no alignment of
    // its own.
    std::memcpy(static_cast<void*>(&value), v, sizeof value);
    (asEntry(o)->*Set)(value);
}

// The add-on's items join the list page, shown there only.
void addAddonItems(KxPropertyList* list, KxObject* addon) {
    if (!addon) return;
    // The add-on fills a list of its own, which dies on return. Its nodes are therefore copied
    // before their flags change and the copies are added to the page.
    KxPropertyList own;
    addon->createPropertyList(&own);
    for (KxPropertyNode* n = own.getFirst(); n; n = n->mpNewer) {
        KxPropertyNode copy = *n;
        copy.mFlags |= PF_NOSAVE;
        list->addProperty(copy);
    }
}

} // namespace

// The world shape accessor is chosen by the present shape type, so a list made before setType
// names the wrong one and must be built again.
void rGeometry2::cGeometry::createPropertyList(KxPropertyList* list) {
    list->addMarker(PT_PAGEBEGIN, "WorldGeometry", 6);
    constexpr uint16_t A = 0x82;
    switch (kindOf(mpGeometry)) {
    case GEOM_SPHERE:
        list->addAccessor(this, PT_SPHERE, "WorldGeometry[Sphere]", &worldGet<sphere, &Entry::getWorldSphere>,
                          &worldSet<sphere, &Entry::setWorldSphere>, A);
        break;
    case GEOM_CAPSULE:
        list->addAccessor(this, PT_CAPSULE, "WorldGeometry[Capsule]", &worldGet<capsule, &Entry::getWorldCapsule>,
                          &worldSet<capsule, &Entry::setWorldCapsule>, A);
        break;
    case GEOM_OBB:
        list->addAccessor(this, PT_OBB, "WorldGeometry[OBB]", &worldGet<obb, &Entry::getWorldOBB>,
                          &worldSet<obb, &Entry::setWorldOBB>, A);
        break;
    case GEOM_CYLINDER:
        list->addAccessor(this, PT_CYLINDER, "WorldGeometry[Cylinder]", &worldGet<cylinder, &Entry::getWorldCylinder>,
                          &worldSet<cylinder, &Entry::setWorldCylinder>, A);
        break;
    // Shown as a sphere at the sweep's start. Editing it goes through setWorldSweptStart, which
    // puts both ends at the new centre.
    case GEOM_LINESWEPTSPHERE:
        list->addAccessor(this, PT_SPHERE, "WorldGeometry[SweptSphere]", &worldGet<sphere, &Entry::getWorldSweptStart>,
                          &worldSet<sphere, &Entry::setWorldSweptStart>, A);
        break;
    default: break;
    }
    list->addField(this, PT_BOOL, "Scale", &mScale);
    list->addMarker(PT_PAGEEND, "");
    list->addMarker(PT_PAGEBEGIN, "AttachInfo", 6);
    list->addField(this, PT_U8, "mAttachMode", &mAttachMode);
    list->addMarker(PT_GROUP, "Joint", 6);
    list->addField(this, PT_U8, "mJointNo0", &mJointNo0);
    list->addField(this, PT_U8, "mJointNo1", &mJointNo1);
    list->addMarker(PT_GROUPEND, "");
    list->addMarker(PT_PAGEEND, "");
    list->addMarker(PT_PAGEBEGIN, "AddonInfo", 6);
    list->addMarker(PT_GROUP, "Addon", 6);
    list->addClassRef<KxObject>(this, "mpAddonObject", &mpAddonObject, 4);
    list->addMarker(PT_GROUPEND, "");
    list->addMarker(PT_PAGEEND, "");
    // The base items go into a separate list first, so that one of them can be changed before it
    // is added here.
    KxPropertyList base;
    nCollision::cGeometry::createPropertyList(&base);
    for (KxPropertyNode* n = base.getFirst(); n; n = n->mpNewer) {
        KxPropertyNode copy = *n;
        if (std::strcmp(copy.mName, "Geometry") == 0) copy.mFlags &= ~uint16_t(0x10);
        list->addProperty(copy);
    }
    list->addClassRef<KxGeometry>(this, "mpAttachGeometry", &mpAttachGeometry, 2);
    list->addClassRef<uModel>(this, "mpAttachModel", &mpAttachModel, 18);
    list->addField(this, PT_VECTOR3, "mBeforeAttachPos0", &mBeforeAttachPos0);
    list->addMarker(PT_PAGEBEGIN, "ListUI(rGeometry2::cGeometry)", 2);
    list->addField(this, PT_U8, "Attach", &mAttachMode, 2);
    list->addField(this, PT_U8, "Jnt0", &mJointNo0, 2);
    list->addField(this, PT_U8, "Jnt1", &mJointNo1, 2);
    addAddonItems(list, mpAddonObject);
    list->addMarker(PT_PAGEEND, "");
}

// The four sequence fields are listed twice, once under their member names and once with short
// labels. Both items point at the same member, so an edit in either place shows in the other.
void rGeometry2::cGeometryArray::createPropertyList(KxPropertyList* list) {
    nCollision::cCollisionNode::createPropertyList(list);
    list->addClassRef<KxObject>(this, "mpAddonObject", &mpAddonObject, 4);
    list->addMarker(PT_PAGEBEGIN, "SequenceInfo", 6);
    list->addField(this, PT_BOOL, "mFlgEnableSequence", &mFlgEnableSequence);
    list->addMarker(PT_GROUP, "Sequence", 6);
    list->addField(this, PT_U8, "mMotionListIndex", &mMotionListIndex);
    list->addField(this, PT_U8, "mSequenceIndex", &mSequenceIndex);
    list->addField(this, PT_U8, "mTargetSequenceBitIndex", &mTargetSequenceBitIndex);
    list->addMarker(PT_GROUPEND, "");
    list->addMarker(PT_PAGEEND, "");
    list->addMarker(PT_PAGEBEGIN, "ListUI(rGeometry2::cGeometryArray)", 2);
    list->addField(this, PT_BOOL, "UseSequence", &mFlgEnableSequence, 2);
    list->addField(this, PT_U8, "Index(Motion)", &mMotionListIndex, 2);
    list->addField(this, PT_U8, "Index(Sequence)", &mSequenceIndex, 2);
    list->addField(this, PT_U8, "Bit(Sequence)", &mTargetSequenceBitIndex, 2);
    list->addMarker(PT_PAGEEND, "");
}

void rGeometry2::createPropertyList(KxPropertyList* list) {
    cResource::createPropertyList(list);
    list->addField(this, PT_U32, "mMagic", &mMagic, 1);
    list->addField(this, PT_U32, "mVersion", &mVersion, 1);
    list->addClassRef<cGeometryArray>(this, "mpGeometry", &mpGeometry, 1);
    KxPropertyNode parent;
    parent.initCustom(this, "mpParentResource", "resource", &mpParentResource, 3, 0);
    list->addProperty(parent);
}
