// The geometry base classes, their default operations and the type-record
// references of streams.
#include "engine/collision/KxGeometry.h"

#include "engine/collision/KxGeometryUtil.h"
#include "engine/core/KxDataReader.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxVectorOps.h"

#include <cfloat>

// Supplies the fallback answers for shapes that override nothing, so a concrete class implements
// just the pairs and operations it can solve. A convex shape mainly provides getSupport;
// getSupportMargin and getSupportMarginMinkowski build the inflated point from it through
// supportWithMargin, and the GJK queries sample that point repeatedly. Class references make a
// round trip through writeDTIRef and readDTIRef, with the filter to geometry classes applied on
// reading.
KX_IMPLEMENT_ABSTRACT(KxGeometry, KxObject)
KX_IMPLEMENT_ABSTRACT(KxGeomConvex, KxGeometry)

constinit const vector4 splatHalf = {0.5f, 0.5f, 0.5f, 0.5f};
// constinit makes these constants ready before any dynamic initialiser runs, so static objects
// elsewhere can use them. The extern declarations in the header give them external linkage, which
// a const at namespace scope lacks by default.
constinit const vector4 splatEpsilon = {FLT_EPSILON, FLT_EPSILON, FLT_EPSILON, FLT_EPSILON};
constinit const vector4 splatInv65535 = {1.0f / 65535.0f, 1.0f / 65535.0f, 1.0f / 65535.0f, 1.0f / 65535.0f};

// Read-only because the Geom dispatchers choose an overload by mType: a changed number would no
// longer match the object's class.
void KxGeometry::createPropertyList(KxPropertyList* list) { list->addField(this, PT_U32, "mType", &mType, PF_READONLY); }

// The defaults move no bytes, so a class that overrides one of the pair must override the other to
// match, or the stream position drifts.
void KxGeometry::read(KxDataReader&) {}
void KxGeometry::write(KxDataWriter&) {}

aabb* KxGeometry::getAABB(aabb& out) const {
    out.minpos = kxv::make(-1.0f, -1.0f, -1.0f);
    out.maxpos = kxv::make(1.0f, 1.0f, 1.0f);
    return &out;
}

// GJK takes its first search direction from this centre and scales its tolerances by radius plus
// margin when that is below 1; the default radius of 1 with a margin of 0 or more leaves them
// unscaled.
sphere* KxGeometry::getSphere(sphere& out) const {
    out.pos = {0.0f, 0.0f, 0.0f};
    out.r = 1.0f;
    return &out;
}

bool KxGeometry::isDegenerate() const { return false; }
void KxGeometry::setTransformed(const KxGeometry&, const matrix44&) {}
void KxGeometry::copyFrom(const KxGeometry&) {}

// A derived class that declares one isHit overload hides the others for calls through its own type
// unless it adds a using-declaration; calls through KxGeometry still see them all.
bool KxGeometry::isHit(const triangle&) const { return false; }
bool KxGeometry::isHit(const Plane&) const { return false; }
bool KxGeometry::isHit(const obb&) const { return false; }
bool KxGeometry::isHit(const aabb&) const { return false; }
bool KxGeometry::isHit(const capsule&) const { return false; }
bool KxGeometry::isHit(const sphere&) const { return false; }
bool KxGeometry::isHit(const linesegment&) const { return false; }
bool KxGeometry::isHit(const ray&) const { return false; }
bool KxGeometry::isHit(const line&) const { return false; }
bool KxGeometry::isHit(const vector3&) const { return false; }

bool KxGeometry::isHitInfo(const triangle&, KxHitInfo*) const { return false; }
bool KxGeometry::isHitInfo(const Plane&, KxHitInfo*) const { return false; }
bool KxGeometry::isHitInfo(const obb&, KxHitInfo*) const { return false; }
bool KxGeometry::isHitInfo(const aabb&, KxHitInfo*) const { return false; }
bool KxGeometry::isHitInfo(const capsule&, KxHitInfo*) const { return false; }
bool KxGeometry::isHitInfo(const sphere&, KxHitInfo*) const { return false; }
bool KxGeometry::isHitInfo(const linesegment&, KxHitInfo*) const { return false; }
bool KxGeometry::isHitInfo(const ray&, KxHitInfo*) const { return false; }
bool KxGeometry::isHitInfo(const line&, KxHitInfo*) const { return false; }
bool KxGeometry::isHitInfo(const vector3&, KxHitInfo*) const { return false; }

bool KxGeometry::isHitPushOutXZ(const obb&, KxHitInfo*) const { return false; }
bool KxGeometry::isHitPushOutXZ(const aabb&, KxHitInfo*) const { return false; }
bool KxGeometry::isHitPushOutXZ(const capsule&, KxHitInfo*) const { return false; }
bool KxGeometry::isHitPushOutXZ(const sphere&, KxHitInfo*) const { return false; }

bool KxGeometry::isHitCast(const triangle&, const vector3&, KxHitInfo*) const { return false; }
bool KxGeometry::isHitCast(const Plane&, const vector3&, KxHitInfo*) const { return false; }
bool KxGeometry::isHitCast(const obb&, const vector3&, KxHitInfo*) const { return false; }
bool KxGeometry::isHitCast(const aabb&, const vector3&, KxHitInfo*) const { return false; }
bool KxGeometry::isHitCast(const capsule&, const vector3&, KxHitInfo*) const { return false; }
bool KxGeometry::isHitCast(const sphere&, const vector3&, KxHitInfo*) const { return false; }

bool KxGeometry::isHitCastBoth(const capsule&, const vector3&, const vector3&, KxHitInfo*, KxHitInfo*) const {
    return false;
}
bool KxGeometry::isHitCastBoth(const sphere&, const vector3&, const vector3&, KxHitInfo*, KxHitInfo*) const {
    return false;
}

void KxGeomConvex::createPropertyList(KxPropertyList* list) {
    KxGeometry::createPropertyList(list);
    list->addField(this, PT_F32, "mMargin", &mMargin);
}

namespace {

// A zero direction has no outward side: it becomes +x, for the support
// point and the margin alike.
template <class Support>
vector3* supportWithMargin(const KxGeomConvex& g, vector3& out, const vector3& dir, Support support) {
    const float len = floatSqrt(kxv::lengthSq(dir));
    // d is a copy taken before out is written, so out and dir may be the same vector.
    const vector3 d = len < FLT_EPSILON ? kxv::make(1.0f, 0.0f, 0.0f) : dir;
    const float inv = len < FLT_EPSILON ? 1.0f : 1.0f / len;
    // Read through the virtual getter, not mMargin, so an override such as CoreDifference in the
    // GJK code can drop the margin to 0.
    const float m = g.getMargin();
    // The support function gets d at its original length; only the margin offset is normalised.
    // For dir (0, 3, 4) and margin 0.04, inv is 0.2 and the offset is (0, 0.024, 0.032).
    support(out, d);
    out.x += d.x * inv * m;
    out.y += d.y * inv * m;
    out.z += d.z * inv * m;
    return &out;
}

} // namespace

vector3* KxGeomConvex::getSupportMargin(vector3& out, const vector3& dir) const {
    return supportWithMargin(*this, out, dir, [this](vector3& o, const vector3& d) { getSupport(o, d); });
}

vector3* KxGeomConvex::getSupportMarginMinkowski(vector3& out, const vector3& dir) const {
    return supportWithMargin(*this, out, dir, [this](vector3& o, const vector3& d) { getSupportMinkowski(o, d); });
}

// Ignores the direction: with its margin, a shape that keeps this default acts as a sphere of that
// radius about the origin.
vector3* KxGeomConvex::getSupport(vector3& out, const vector3&) const {
    out = kZeroVector;
    return &out;
}

// Forwards through the virtual call, so overriding getSupport alone serves both margin variants.
vector3* KxGeomConvex::getSupportMinkowski(vector3& out, const vector3& dir) const { return getSupport(out, dir); }
void KxGeomConvex::setMargin(float margin) { mMargin = margin; }
float KxGeomConvex::getMargin() const { return mMargin; }
void KxGeomConvex::scale(float) {}
void KxGeomConvex::translate(const vector3&) {}

// The u32 is consumed whatever the outcome, so an unknown or non-geometry id yields null without
// shifting later reads.
KxDTI* readDTIRef(KxDataReader& reader) {
    const uint32_t id = reader.readU32();
    if (id == 0) return nullptr;
    KxDTI* record = KxDTI::findById(id);
    // Only geometry classes are loaded this way; an abstract one refuses
    // instances through its own record.
    return record && record->isKindOf(&KxGeometry::DTI) ? record : nullptr;
}

// Does not filter by class: a record outside KxGeometry is written with its id and reads back as
// null.
bool writeDTIRef(KxDataWriter& writer, const KxDTI* record) {
    writer.writeU32(record ? record->getClassId() : 0u);
    return true;
}
