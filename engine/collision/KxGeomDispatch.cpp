// The dispatchers on the other shape's type number and the geometry
// factory. Everything stays on the stack, the GJK solver included, so they
// run on any thread.
#include "engine/collision/KxContactHelpers.h"
#include "engine/collision/KxGeomLines.h"
#include "engine/collision/KxGeomShapes.h"
#include "engine/collision/KxGeometryUtil.h"
#include "engine/collision/KxGjk.h"

#include <cfloat>

namespace {

// Resolves a question between two shapes known only as KxGeometry. A switch on the other shape's
// mType picks its concrete class, and the plain value inside it goes to an overload of the asking
// shape, whose override then picks the actual test. Convex hulls have no such overload and go to a
// GJK solver if the asking shape is one the solver takes. Casts may swap the two shapes once, so
// that a line-type shape does the asking. The factory at the end builds shapes by the same type
// numbers that the switches read.
template <class T>
const T& as(const KxGeometry& g) {
    // The cast is unchecked, so mType must match the real class. A wrong number would read another
    // shape's memory as this one.
    return static_cast<const T&>(g);
}

// Names the shapes that are themselves the path of a cast. castGeom uses it to refuse pairs in
// which neither side has a volume or surface to be hit.
bool isLineType(uint32_t type) { return type == GEOM_LINE || type == GEOM_LINESEGMENT || type == GEOM_RAY; }

// The asking shapes the GJK solver takes a hull against: the convex
// shapes with a support mapping.
bool gjkAsks(uint32_t type) {
    switch (type) {
    case GEOM_LINESEGMENT:
    case GEOM_SPHERE:
    case GEOM_CAPSULE:
    case GEOM_AABB:
    case GEOM_OBB:
    case GEOM_CONVEXHULL:
    case GEOM_TRIANGLE:
    case GEOM_LINESWEPTSPHERE:
        return true;
    // Lines, rays, planes and cylinders end here, among others. The dispatchers then answer false
    // before convex() is ever applied to them.
    default:
        return false;
    }
}

// Valid for the asking shape only after gjkAsks has accepted its type, and for the other shape
// only inside the hull case. The cast itself checks nothing.
const KxGeomConvex* convex(const KxGeometry& g) { return static_cast<const KxGeomConvex*>(&g); }

using kxcontact::startSphere;

// Clears w as well, so the factory's shapes start with a defined fourth component, which is saved
// along with the others for lines and rays.
vector3 v3(float x, float y, float z) {
    vector3 v;
    v.x = x, v.y = y, v.z = z, v.w = 0.0f;
    return v;
}

} // namespace

bool KxGeometry::isHitGeom(const KxGeometry& other) const {
    switch (other.mType) {
    case GEOM_LINE: return isHit(as<KxGeomLine>(other).mLine);
    case GEOM_LINESEGMENT: return isHit(as<KxGeomLineSegment>(other).mLineSegment);
    case GEOM_RAY: return isHit(as<KxGeomRay>(other).mRay);
    case GEOM_PLANE: return isHit(as<KxGeomPlane>(other).mPlane);
    case GEOM_SPHERE: return isHit(as<KxGeomSphere>(other).mSphere);
    case GEOM_CAPSULE:
    // A line-swept sphere is read through KxGeomCapsule and answers as a resting capsule, covering
    // the whole stretch from p0 to p1 at once.
    case GEOM_LINESWEPTSPHERE: return isHit(as<KxGeomCapsule>(other).mCapsule);
    case GEOM_AABB: return isHit(as<KxGeomAABB>(other).mAABB);
    case GEOM_OBB: return isHit(as<KxGeomOBB>(other).mOBB);
    case GEOM_TRIANGLE: return isHit(as<KxGeomTriangle>(other).mTriangle);
    case GEOM_CONVEXHULL: {
        if (!gjkAsks(mType)) return false;
        // The same two solver values appear in all four dispatchers that accept a hull. Changing
        // them in one place only would let the same pair be judged under different settings.
        KxCollisionGjk gjk(FLT_EPSILON, 64);
        return gjk.isHit(convex(*this), convex(other));
    }
    default: return false;   // cylinders and unknown types
    }
}

// Same routing as isHitGeom, with a record. An unhandled type or a refused hull pair returns false
// without writing to info, so the record means something only together with the returned answer.
bool KxGeometry::isHitInfoGeom(const KxGeometry& other, KxHitInfo* info) const {
    switch (other.mType) {
    case GEOM_LINE: return isHitInfo(as<KxGeomLine>(other).mLine, info);
    case GEOM_LINESEGMENT: return isHitInfo(as<KxGeomLineSegment>(other).mLineSegment, info);
    case GEOM_RAY: return isHitInfo(as<KxGeomRay>(other).mRay, info);
    case GEOM_PLANE: return isHitInfo(as<KxGeomPlane>(other).mPlane, info);
    case GEOM_SPHERE: return isHitInfo(as<KxGeomSphere>(other).mSphere, info);
    case GEOM_CAPSULE:
    case GEOM_LINESWEPTSPHERE: return isHitInfo(as<KxGeomCapsule>(other).mCapsule, info);
    case GEOM_AABB: return isHitInfo(as<KxGeomAABB>(other).mAABB, info);
    case GEOM_OBB: return isHitInfo(as<KxGeomOBB>(other).mOBB, info);
    case GEOM_TRIANGLE: return isHitInfo(as<KxGeomTriangle>(other).mTriangle, info);
    case GEOM_CONVEXHULL: {
        if (!gjkAsks(mType)) return false;
        KxCollisionGjk gjk(FLT_EPSILON, 64);
        return gjk.isHitInfo(convex(*this), convex(other), info, nullptr);
    }
    default: return false;
    }
}

// Only spheres, capsules, swept spheres and boxes can be pushed out of. Lines, planes, triangles
// and hulls fall to the default and leave the record as it was.
bool KxGeometry::isHitPushOutXZGeom(const KxGeometry& other, KxHitInfo* info) const {
    switch (other.mType) {
    case GEOM_SPHERE: return isHitPushOutXZ(as<KxGeomSphere>(other).mSphere, info);
    case GEOM_CAPSULE: return isHitPushOutXZ(as<KxGeomCapsule>(other).mCapsule, info);
    // The answer only: the caller's record stays as it was.
    case GEOM_LINESWEPTSPHERE: return isHitPushOutXZ(as<KxGeomCapsule>(other).mCapsule, nullptr);
    case GEOM_AABB: return isHitPushOutXZ(as<KxGeomAABB>(other).mAABB, info);
    case GEOM_OBB: return isHitPushOutXZ(as<KxGeomOBB>(other).mOBB, info);
    default: return false;
    }
}

bool KxGeometry::isHitCastGeom(const KxGeometry& other, const vector3& move, KxHitInfo* info) const {
    return castGeom(other, move, info, false);
}

// A line-type other becomes the asking shape, once: two line-type shapes
// would hand the question back and forth, so they answer false.
bool KxGeometry::castGeom(const KxGeometry& other, const vector3& move, KxHitInfo* info, bool exchanged) const {
    switch (other.mType) {
    case GEOM_LINE:
    case GEOM_LINESEGMENT:
    case GEOM_RAY:
        if (exchanged || isLineType(mType)) return false;
        // A sphere asking about a ray becomes the ray asking about the sphere, so the record is
        // written from the ray's side. The move is passed on unchanged, but the line, ray and
        // segment casts ignore it.
        return other.castGeom(*this, move, info, true);
    case GEOM_PLANE: return isHitCast(as<KxGeomPlane>(other).mPlane, move, info);
    case GEOM_SPHERE: return isHitCast(as<KxGeomSphere>(other).mSphere, move, info);
    case GEOM_CAPSULE:
    case GEOM_LINESWEPTSPHERE: return isHitCast(as<KxGeomCapsule>(other).mCapsule, move, info);
    case GEOM_AABB: return isHitCast(as<KxGeomAABB>(other).mAABB, move, info);
    case GEOM_OBB: return isHitCast(as<KxGeomOBB>(other).mOBB, move, info);
    case GEOM_TRIANGLE: return isHitCast(as<KxGeomTriangle>(other).mTriangle, move, info);
    case GEOM_CONVEXHULL: {
        // A hull asking about a segment arrives here after the exchange, with the segment as the
        // asking shape, and reaches the solver. A line or ray in that place is refused by gjkAsks.
        if (!gjkAsks(mType)) return false;
        KxCollisionGjk gjk(FLT_EPSILON, 64);
        return gjk.isHitCast(convex(*this), convex(other), move, info, nullptr);
    }
    default: return false;
    }
}

// Both shapes move, and each has its own record. Types that are not listed, boxes and triangles
// among them, give false and leave both records untouched.
bool KxGeometry::isHitCastBothGeom(const KxGeometry& other, const vector3& moveThis, const vector3& moveOther,
                                   KxHitInfo* infoThis, KxHitInfo* infoOther) const {
    switch (other.mType) {
    case GEOM_SPHERE:
        return isHitCastBoth(as<KxGeomSphere>(other).mSphere, moveThis, moveOther, infoThis, infoOther);
    case GEOM_CAPSULE:
        return isHitCastBoth(as<KxGeomCapsule>(other).mCapsule, moveThis, moveOther, infoThis, infoOther);
    case GEOM_LINESWEPTSPHERE: {
        // Its own sphere moving along it, whatever the caller's move.
        const capsule& c = as<KxGeomCapsule>(other).mCapsule;
        // The travel is p1 - p0: from (0, 0, 0) to (0, 50, 0) the sphere moves by (0, 50, 0), and
        // moveOther is not used. Equal end points give a sphere at rest.
        return isHitCastBoth(startSphere(c), moveThis, v3(c.p1.x - c.p0.x, c.p1.y - c.p0.y, c.p1.z - c.p0.z),
                             infoThis, infoOther);
    }
    case GEOM_CONVEXHULL: {
        if (!gjkAsks(mType)) return false;
        KxCollisionGjk gjk(FLT_EPSILON, 64);
        return gjk.isHitCastBoth(convex(*this), convex(other), moveThis, moveOther, infoThis, infoOther);
    }
    default: return false;
    }
}

namespace {

template <class T>
T* allocate() {
    return new T;   // null when the record's allocator gives no memory
}

} // namespace

// Makes a shape with ready defaults and hands it to the caller; nothing here keeps the pointer.
// Null can mean either an unknown type or a failed allocation, and the caller cannot tell which.
// The values are filled in only after the null check, because allocate may return null.
KxGeometry* createGeometry(uint32_t type) {
    switch (type) {
    case GEOM_LINE: {
        KxGeomLine* g = allocate<KxGeomLine>();
        // The direction has length one, as the line's point test needs: it uses the dot product
        // directly as the distance along.
        if (g) g->mLine = {v3(0, 0, 0), v3(0, 1, 0)};
        return g;
    }
    case GEOM_LINESEGMENT: {
        KxGeomLineSegment* g = allocate<KxGeomLineSegment>();
        if (g) g->mLineSegment = linesegment(v3(0, 0, 0), v3(100, 0, 0));
        return g;
    }
    case GEOM_RAY: {
        KxGeomRay* g = allocate<KxGeomRay>();
        if (g) g->mRay = {v3(0, 0, 0), v3(0, 1, 0)};
        return g;
    }
    case GEOM_PLANE: {
        KxGeomPlane* g = allocate<KxGeomPlane>();
        if (g) {
            g->mPlane.normal = {0.0f, 1.0f, 0.0f};
            g->mPlane.dist = 0.0f;   // -(normal . origin)
        }
        return g;
    }
    case GEOM_SPHERE: {
        KxGeomSphere* g = allocate<KxGeomSphere>();
        if (g) {
            g->mSphere.pos = {0.0f, 0.0f, 0.0f};
            g->mSphere.r = 100.0f;
        }
        return g;
    }
    case GEOM_CAPSULE: {
        KxGeomCapsule* g = allocate<KxGeomCapsule>();
        if (g) g->mCapsule = {v3(0, 0, 0), v3(0, 100, 0), 100.0f};
        return g;
    }
    case GEOM_AABB: {
        KxGeomAABB* g = allocate<KxGeomAABB>();
        if (g) g->mAABB = {v3(-100, -100, -100), v3(100, 100, 100)};
        return g;
    }
    case GEOM_OBB: {
        KxGeomOBB* g = allocate<KxGeomOBB>();
        if (g) {
            g->mOBB.coord = kIdentityMatrix;
            g->mOBB.extent = v3(100, 100, 100);
        }
        return g;
    }
    case GEOM_CYLINDER: {
        KxGeomCylinder* g = allocate<KxGeomCylinder>();
        if (g) g->mCylinder = cylinder(v3(0, 0, 0), v3(0, 100, 0), 100.0f);
        return g;
    }
    case GEOM_TRIANGLE: {
        KxGeomTriangle* g = allocate<KxGeomTriangle>();
        if (g) g->mTriangle = {v3(0, 0, 0), v3(0, 100, 0), v3(100, 0, 0)};
        return g;
    }
    // These two get no values here and are returned just as their constructors leave them.
    case GEOM_LINESEGMENT4: return allocate<KxGeomLineSegment4>();
    case GEOM_AABB4: return allocate<KxGeomAABB4>();
    case GEOM_LINESWEPTSPHERE: {
        KxGeomLineSweptSphere* g = allocate<KxGeomLineSweptSphere>();
        // Both ends coincide, so the default has a radius but no travel. isHitCastBothGeom derives
        // a zero move from it until the ends are set.
        if (g) g->mCapsule = {v3(0, 0, 0), v3(0, 0, 0), 100.0f};
        return g;
    }
    default: return nullptr;   // 0, the hull, 12-16 and above 19
    }
}
