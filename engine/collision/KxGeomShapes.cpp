// The concrete geometry shapes: values, stream forms, bounds and supports.
#include "engine/collision/KxGeomShapes.h"

#include "engine/collision/KxContactHelpers.h"
#include "engine/collision/KxGeometryUtil.h"
#include "engine/core/KxDataReader.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxVectorOps.h"

#include <cfloat>

using namespace kxv;

// Registers the shape classes and gives them their value operations: property lists, stream forms,
// copying, transforming, scaling, moving, bounds and support points. A write method has to emit
// floats in exactly the order its read method takes them, as the stream carries no labels. Copying
// and transforming first check the class of the source and leave this shape as it was when it does
// not fit. Constructors set mType, which the four-wide helpers use to choose a cast. Capsule and
// cylinder share their templates, and bounds and support points go into storage the caller owns.
KX_IMPLEMENT_CLASS(KxGeomAABB, KxGeomConvex)
KX_IMPLEMENT_CLASS(KxGeomSphere, KxGeomConvex)
KX_IMPLEMENT_CLASS(KxGeomCapsule, KxGeomConvex)
KX_IMPLEMENT_CLASS(KxGeomOBB, KxGeomConvex)
KX_IMPLEMENT_CLASS(KxGeomLineSegment, KxGeomConvex)
KX_IMPLEMENT_CLASS(KxGeomTriangle, KxGeomConvex)
KX_IMPLEMENT_CLASS(KxGeomCylinder, KxGeomConvex)
KX_IMPLEMENT_CLASS(KxGeomLineSweptSphere, KxGeomCapsule)
KX_IMPLEMENT_CLASS(KxGeomAABB4, KxGeometry)
KX_IMPLEMENT_CLASS(KxGeomLineSegment4, KxGeomConvex)

namespace {

using kxcontact::sameClass;
using kxcontact::w0;



// The rows' largest length, each over all four components.
float rowScale(const matrix44& m) {
    // Squares are compared and one root is taken at the end. Row 3, the translation, is left out.
    // Radii are multiplied by the result, so under uneven scaling a round shape grows by its
    // largest factor and still covers the stretched one: rows of length 1, 2 and 3 turn a radius
    // of 1 into 3.
    float best = 0.0f;
    for (int r = 0; r < 3; ++r) {
        const float* row = m.m[r];
        const float l = row[0] * row[0] + row[1] * row[1] + row[2] * row[2] + row[3] * row[3];
        if (l > best) best = l;
    }
    return floatSqrt(best);
}

// Interleaved forms: x of every point, then y, then z, then w.
void readPoints(KxDataReader& r, vector3* const* p, int n) {
    // The index runs from x over four floats, so a vector3 must keep x, y, z and w next to each
    // other in that order. Two points arrive as p0.x, p1.x, p0.y, p1.y and so on, eight floats in
    // all. The stored w comes from the stream too.
    for (int axis = 0; axis < 4; ++axis)
        for (int i = 0; i < n; ++i) (&p[i]->x)[axis] = r.readF32();
}
void writePoints(KxDataWriter& w, const vector3* const* p, int n) {
    // Must keep the same two loops in the same nesting as readPoints; exchanging them would write
    // whole points one after another and the reader would mix up the axes.
    for (int axis = 0; axis < 4; ++axis)
        for (int i = 0; i < n; ++i) w.writeF32((&p[i]->x)[axis]);
}

void boundsOf(const vector3* const* p, int n, aabb& out) {
    // Starting from the first point avoids artificial limits, but it means n must be at least 1. A
    // single point gives a box of zero size.
    out.minpos = w0(*p[0]);
    out.maxpos = w0(*p[0]);
    for (int i = 1; i < n; ++i) {
        const vector3& v = *p[i];
        if (v.x < out.minpos.x) out.minpos.x = v.x;
        if (v.y < out.minpos.y) out.minpos.y = v.y;
        if (v.z < out.minpos.z) out.minpos.z = v.z;
        if (v.x > out.maxpos.x) out.maxpos.x = v.x;
        if (v.y > out.maxpos.y) out.maxpos.y = v.y;
        if (v.z > out.maxpos.z) out.maxpos.z = v.z;
    }
}

// Centre of the box and the distance from it to the maximum corner.
sphere* sphereOfBox(const aabb& box, sphere& out) {
    // A box from (0,0,0) to (2,4,4) has its centre at (1,2,2) and a radius of sqrt(1 + 4 + 4) = 3.
    // The sphere passes through the corners, so it encloses the box.
    const vector3 c = scale(add(box.minpos, box.maxpos), 0.5f);
    out.pos = {c.x, c.y, c.z};
    out.r = floatSqrt(lengthSq(sub(box.maxpos, c)));
    return &out;
}

// The end of an axis farther along dir; p1 on a tie.
inline const vector3& fartherEnd(const vector3& p0, const vector3& p1, const vector3& dir) {
    // Returns a reference to one of the arguments, so the ends must outlive its use. A zero
    // direction makes both products zero and therefore counts as a tie.
    return dot(dir, p0) > dot(dir, p1) ? p0 : p1;
}

// The two markers must be used as a pair around the fields of single members. The callers then add
// the whole value once more after the page, so the same memory is reachable both member by member
// and as one entry.
void addPage(KxPropertyList* list) { list->addMarker(PT_PAGEBEGIN, "Single Param", PF_NOSAVE); }
void endPage(KxPropertyList* list) { list->addMarker(PT_PAGEEND, "", PF_NOSAVE); }

// Capsule and cylinder values share their stream form and bounds.
template <class V>
void readAxis(KxDataReader& r, V& v) {
    // Nine floats in all: the two ends interleaved, w included, then the radius.
    vector3* p[2] = {&v.p0, &v.p1};
    readPoints(r, p, 2);
    v.r = r.readF32();
}
template <class V>
void writeAxis(KxDataWriter& w, const V& v) {
    const vector3* p[2] = {&v.p0, &v.p1};
    writePoints(w, p, 2);
    w.writeF32(v.r);
}
template <class V>
aabb* axisBounds(const V& v, aabb& out) {
    // A cylinder is measured as the capsule with the same axis and radius. The round ends enclose
    // the flat ones, so the box contains the cylinder but can be larger than needed along the
    // axis.
    out = capsule{v.p0, v.p1, v.r}.getAABB();
    return &out;
}
template <class V>
sphere* axisSphere(const V& v, sphere& out) {
    // Centre at the middle of the axis, radius half its length plus r. An axis of length 6 with r
    // = 1 gives 4. That is exact for a capsule; a cylinder's rim lies at sqrt(9 + 1), about 3.16,
    // so it is covered with room to spare.
    const vector3 d = sub(v.p1, v.p0);
    const vector3 c = add(v.p0, scale(d, 0.5f));
    out.pos = {c.x, c.y, c.z};
    out.r = floatSqrt(lengthSq(d)) * 0.5f + v.r;
    return &out;
}
template <class V>
void transformAxis(V& v, const V& src, const matrix44& m) {
    // Each member is computed from the same member of src alone, so v and src may be the same
    // object.
    v.p0 = transformPoint(src.p0, m);
    v.p1 = transformPoint(src.p1, m);
    v.r = src.r * rowScale(m);
}

} // namespace

// ---------------------------------------------------------------------------
// KxGeomAABB

KxGeomAABB::KxGeomAABB() {
    mType = GEOM_AABB;
    mAABB.minpos.w = 0.0f;
    mAABB.maxpos.w = 0.0f;
}

// Delegates to the two-corner constructor, which also sets mType.
KxGeomAABB::KxGeomAABB(const aabb& box) : KxGeomAABB(box.minpos, box.maxpos) {}

KxGeomAABB::KxGeomAABB(const vector3& minpos, const vector3& maxpos) {
    mType = GEOM_AABB;
    mAABB.minpos = w0(minpos);
    mAABB.maxpos = w0(maxpos);
}

void KxGeomAABB::createPropertyList(KxPropertyList* list) {
    KxGeomConvex::createPropertyList(list);
    addPage(list);
    list->addField(this, PT_VECTOR3, "mAABB.minpos", &mAABB.minpos);
    list->addField(this, PT_VECTOR3, "mAABB.maxpos", &mAABB.maxpos);
    endPage(list);
    list->addField(this, PT_AABB, "mAABB", &mAABB);
}

void KxGeomAABB::read(KxDataReader& r) {
    // The stream holds min.x, max.x, min.y, max.y and so on through w, not one corner after the
    // other.
    vector3* p[2] = {&mAABB.minpos, &mAABB.maxpos};
    readPoints(r, p, 2);
}

void KxGeomAABB::write(KxDataWriter& w) {
    const vector3* p[2] = {&mAABB.minpos, &mAABB.maxpos};
    writePoints(w, p, 2);
}

aabb* KxGeomAABB::getAABB(aabb& out) const {
    out.minpos = w0(mAABB.minpos);
    out.maxpos = w0(mAABB.maxpos);
    return &out;
}

sphere* KxGeomAABB::getSphere(sphere& out) const { return sphereOfBox(mAABB, out); }

void KxGeomAABB::copyFrom(const KxGeometry& source) {
    // A source of another class yields null, and the box then keeps its value without any sign to
    // the caller. The other copyFrom and setTransformed methods that use sameClass behave in the
    // same way.
    if (const KxGeomAABB* s = sameClass<KxGeomAABB>(source)) {
        mAABB.minpos = w0(s->mAABB.minpos);
        mAABB.maxpos = w0(s->mAABB.maxpos);
    }
}

vector3* KxGeomAABB::getSupport(vector3& out, const vector3& dir) const {
    // Each axis is decided by the sign of dir alone, so its length does not matter. Zero selects
    // the minimum: (1,0,-2) gives max.x, min.y, min.z. The result is a corner even for a zero
    // direction.
    out = make(dir.x > 0.0f ? mAABB.maxpos.x : mAABB.minpos.x, dir.y > 0.0f ? mAABB.maxpos.y : mAABB.minpos.y,
               dir.z > 0.0f ? mAABB.maxpos.z : mAABB.minpos.z);
    return &out;
}

void KxGeomAABB::translate(const vector3& o) {
    mAABB.minpos = add(mAABB.minpos, o);
    mAABB.maxpos = add(mAABB.maxpos, o);
}

// ---------------------------------------------------------------------------
// KxGeomSphere

KxGeomSphere::KxGeomSphere() { mType = GEOM_SPHERE; }

void KxGeomSphere::createPropertyList(KxPropertyList* list) {
    KxGeomConvex::createPropertyList(list);
    addPage(list);
    list->addField(this, PT_FLOAT3, "mSphere.pos", &mSphere.pos);
    list->addField(this, PT_F32, "mSphere.r", &mSphere.r);
    endPage(list);
    list->addField(this, PT_SPHERE, "mSphere", &mSphere);
}

void KxGeomSphere::read(KxDataReader& r) {
    // Four floats with no w, because the centre is a three-float position, unlike the corners of
    // the box.
    mSphere.pos.x = r.readF32();
    mSphere.pos.y = r.readF32();
    mSphere.pos.z = r.readF32();
    mSphere.r = r.readF32();
}

void KxGeomSphere::write(KxDataWriter& w) {
    w.writeF32(mSphere.pos.x);
    w.writeF32(mSphere.pos.y);
    w.writeF32(mSphere.pos.z);
    w.writeF32(mSphere.r);
}

aabb* KxGeomSphere::getAABB(aabb& out) const {
    const float r = mSphere.r;
    out.minpos = make(mSphere.pos.x - r, mSphere.pos.y - r, mSphere.pos.z - r);
    out.maxpos = make(mSphere.pos.x + r, mSphere.pos.y + r, mSphere.pos.z + r);
    return &out;
}

sphere* KxGeomSphere::getSphere(sphere& out) const {
    out = mSphere;
    return &out;
}

// A zero or negative radius counts as degenerate too.
bool KxGeomSphere::isDegenerate() const { return mSphere.r < FLT_EPSILON; }

void KxGeomSphere::setTransformed(const KxGeometry& source, const matrix44& m) {
    if (const KxGeomSphere* s = sameClass<KxGeomSphere>(source)) {
        const vector3 p = transformPoint(make(s->mSphere.pos.x, s->mSphere.pos.y, s->mSphere.pos.z), m);
        mSphere.pos = {p.x, p.y, p.z};
        mSphere.r = s->mSphere.r * rowScale(m);
    }
}

void KxGeomSphere::copyFrom(const KxGeometry& source) {
    if (const KxGeomSphere* s = sameClass<KxGeomSphere>(source)) mSphere = s->mSphere;
}

vector3* KxGeomSphere::getSupport(vector3& out, const vector3& dir) const {
    const float r = mSphere.r;
    // The direction is not normalised here, so the point lies on the surface only for a unit dir.
    // With radius 2, a dir of (0,3,0) would land 6 away from the centre.
    out = make(mSphere.pos.x + dir.x * r, mSphere.pos.y + dir.y * r, mSphere.pos.z + dir.z * r);
    return &out;
}

void KxGeomSphere::scale(float f) {
    // Scaling is about the origin, so the centre moves as well: a centre at (2,0,0) with radius 1
    // and f = 3 becomes (6,0,0) with radius 3. A negative f would make the radius negative.
    mSphere.pos = {mSphere.pos.x * f, mSphere.pos.y * f, mSphere.pos.z * f};
    mSphere.r *= f;
}

void KxGeomSphere::translate(const vector3& o) {
    mSphere.pos = {mSphere.pos.x + o.x, mSphere.pos.y + o.y, mSphere.pos.z + o.z};
}

// ---------------------------------------------------------------------------
// KxGeomCapsule and KxGeomLineSweptSphere

KxGeomCapsule::KxGeomCapsule() {
    mType = GEOM_CAPSULE;
    mCapsule.p0.w = 0.0f;
    mCapsule.p1.w = 0.0f;
}

KxGeomCapsule::KxGeomCapsule(const vector3& p0, const vector3& p1, float r) {
    mType = GEOM_CAPSULE;
    mCapsule.p0 = w0(p0);
    mCapsule.p1 = w0(p1);
    mCapsule.r = r;
}

// Shared by the capsule and the swept sphere. The base method is named with its class so that the
// call is not dispatched back to the derived createPropertyList, which would end up here again
// without end.
void KxGeomCapsule::addCapsuleProperties(KxPropertyList* list) {
    KxGeomConvex::createPropertyList(list);
    addPage(list);
    list->addField(this, PT_VECTOR3, "mCapsule.p0", &mCapsule.p0);
    list->addField(this, PT_VECTOR3, "mCapsule.p1", &mCapsule.p1);
    list->addField(this, PT_F32, "mCapsule.r", &mCapsule.r);
    endPage(list);
    list->addField(this, PT_CAPSULE, "mCapsule", &mCapsule);
}

void KxGeomCapsule::createPropertyList(KxPropertyList* list) { addCapsuleProperties(list); }
void KxGeomCapsule::read(KxDataReader& r) { readAxis(r, mCapsule); }
void KxGeomCapsule::write(KxDataWriter& w) { writeAxis(w, mCapsule); }
aabb* KxGeomCapsule::getAABB(aabb& out) const { return axisBounds(mCapsule, out); }
sphere* KxGeomCapsule::getSphere(sphere& out) const { return axisSphere(mCapsule, out); }

void KxGeomCapsule::setTransformed(const KxGeometry& source, const matrix44& m) {
    if (const KxGeomCapsule* s = sameClass<KxGeomCapsule>(source)) transformAxis(mCapsule, s->mCapsule, m);
}

void KxGeomCapsule::copyFrom(const KxGeometry& source) {
    if (const KxGeomCapsule* s = sameClass<KxGeomCapsule>(source)) {
        mCapsule.p0 = w0(s->mCapsule.p0);
        mCapsule.p1 = w0(s->mCapsule.p1);
        mCapsule.r = s->mCapsule.r;
    }
}

vector3* KxGeomCapsule::getSupport(vector3& out, const vector3& dir) const {
    // The class has its own scale member, which hides the vector function of that name, hence the
    // kxv prefix. As with the sphere, dir must have unit length. With ends (0,0,0) and (0,4,0), r
    // = 1 and dir (0,1,0), the result is (0,5,0).
    out = add(fartherEnd(mCapsule.p0, mCapsule.p1, dir), kxv::scale(dir, mCapsule.r));
    return &out;
}

void KxGeomCapsule::scale(float f) {
    mCapsule.p0 = kxv::scale(mCapsule.p0, f);
    mCapsule.p1 = kxv::scale(mCapsule.p1, f);
    mCapsule.r *= f;
}

void KxGeomCapsule::translate(const vector3& o) {
    mCapsule.p0 = add(mCapsule.p0, o);
    mCapsule.p1 = add(mCapsule.p1, o);
}

// The capsule constructor runs first, clears both w and sets GEOM_CAPSULE; this body then replaces
// the type.
KxGeomLineSweptSphere::KxGeomLineSweptSphere() { mType = GEOM_LINESWEPTSPHERE; }

void KxGeomLineSweptSphere::createCapsulePropertyList(KxPropertyList* list) { addCapsuleProperties(list); }

// ---------------------------------------------------------------------------
// KxGeomCylinder

KxGeomCylinder::KxGeomCylinder() {
    mType = GEOM_CYLINDER;
    mCylinder.p0.w = 0.0f;
    mCylinder.p1.w = 0.0f;
}

void KxGeomCylinder::createPropertyList(KxPropertyList* list) {
    KxGeomConvex::createPropertyList(list);
    list->addField(this, PT_CYLINDER, "mCylinder", &mCylinder);
}

// Same nine-float layout as the capsule, through the same helper, so a change to readAxis changes
// both stream forms.
void KxGeomCylinder::read(KxDataReader& r) { readAxis(r, mCylinder); }
void KxGeomCylinder::write(KxDataWriter& w) { writeAxis(w, mCylinder); }
aabb* KxGeomCylinder::getAABB(aabb& out) const { return axisBounds(mCylinder, out); }
sphere* KxGeomCylinder::getSphere(sphere& out) const { return axisSphere(mCylinder, out); }

void KxGeomCylinder::setTransformed(const KxGeometry& source, const matrix44& m) {
    if (const KxGeomCylinder* s = sameClass<KxGeomCylinder>(source)) transformAxis(mCylinder, s->mCylinder, m);
}

void KxGeomCylinder::copyFrom(const KxGeometry& source) {
    if (const KxGeomCylinder* s = sameClass<KxGeomCylinder>(source)) {
        mCylinder.p0 = w0(s->mCylinder.p0);
        mCylinder.p1 = w0(s->mCylinder.p1);
        mCylinder.r = s->mCylinder.r;
    }
}

vector3* KxGeomCylinder::getSupport(vector3& out, const vector3& dir) const {
    const vector3& e = fartherEnd(mCylinder.p0, mCylinder.p1, dir);
    // Short vectors are used unnormalised, so the radial part of a direction
    // along the axis vanishes.
    const vector3 a = unit(sub(mCylinder.p1, mCylinder.p0));
    // Removes the part of dir along the axis and goes out by the radius in what remains, which
    // reaches the rim of the chosen end. For an axis from (0,0,0) to (0,4,0), r = 1 and dir
    // (0.6,0.8,0), the end is p1, the remainder (0.6,0,0) becomes (1,0,0), and the result is
    // (1,4,0). Unlike the sphere and capsule, the length of dir does not set the radial distance
    // here.
    const vector3 radial = unit(sub(make(dir.x, dir.y, dir.z), kxv::scale(a, dot(dir, a))));
    out = add(e, kxv::scale(radial, mCylinder.r));
    return &out;
}

void KxGeomCylinder::scale(float f) {
    mCylinder.p0 = kxv::scale(mCylinder.p0, f);
    mCylinder.p1 = kxv::scale(mCylinder.p1, f);
    mCylinder.r *= f;
}

void KxGeomCylinder::translate(const vector3& o) {
    mCylinder.p0 = add(mCylinder.p0, o);
    mCylinder.p1 = add(mCylinder.p1, o);
}

// ---------------------------------------------------------------------------
// KxGeomOBB

KxGeomOBB::KxGeomOBB() {
    mType = GEOM_OBB;
    mOBB.extent.w = 0.0f;
}

KxGeomOBB::KxGeomOBB(const obb& box) {
    mType = GEOM_OBB;
    mOBB.copy(box);
}

void KxGeomOBB::createPropertyList(KxPropertyList* list) {
    KxGeomConvex::createPropertyList(list);
    addPage(list);
    list->addField(this, PT_VECTOR3, "mOBB.extent", &mOBB.extent);
    list->addField(this, PT_MATRIX44, "mOBB.coord", &mOBB.coord);
    endPage(list);
    list->addField(this, PT_OBB, "mOBB", &mOBB);
}

// Each coord row followed by one extent float.
void KxGeomOBB::read(KxDataReader& r) {
    // The fourth row is followed by extent.w, which makes twenty floats in all. Indexing from x
    // relies on the extent keeping its four floats next to each other.
    float* ext = &mOBB.extent.x;
    for (int row = 0; row < 4; ++row) {
        for (int c = 0; c < 4; ++c) mOBB.coord.m[row][c] = r.readF32();
        ext[row] = r.readF32();
    }
}

void KxGeomOBB::write(KxDataWriter& w) {
    const float* ext = &mOBB.extent.x;
    for (int row = 0; row < 4; ++row) {
        for (int c = 0; c < 4; ++c) w.writeF32(mOBB.coord.m[row][c]);
        w.writeF32(ext[row]);
    }
}

namespace {

void obbCorners(const obb& b, vector3 out[8]) {
    const matrix44& m = b.coord;
    // The bits of k choose the signs: 4 for x, 2 for y, 1 for z, and a set bit means plus. So k =
    // 5 is +x, -y, +z. Rows 0 to 2 of coord are the box axes and row 3 is its centre; any scale in
    // the rows goes into the corners.
    for (int k = 0; k < 8; ++k) {
        const float sx = (k & 4) ? b.extent.x : -b.extent.x;
        const float sy = (k & 2) ? b.extent.y : -b.extent.y;
        const float sz = (k & 1) ? b.extent.z : -b.extent.z;
        out[k] = make(m.m[3][0] + sx * m.m[0][0] + sy * m.m[1][0] + sz * m.m[2][0],
                      m.m[3][1] + sx * m.m[0][1] + sy * m.m[1][1] + sz * m.m[2][1],
                      m.m[3][2] + sx * m.m[0][2] + sy * m.m[1][2] + sz * m.m[2][2]);
    }
}

} // namespace

aabb* KxGeomOBB::getAABB(aabb& out) const {
    vector3 c[8];
    obbCorners(mOBB, c);
    // All eight corners are needed, since under rotation a different one can be the extreme on
    // each world axis. boundsOf takes pointers, so the array just points into c.
    const vector3* p[8] = {&c[0], &c[1], &c[2], &c[3], &c[4], &c[5], &c[6], &c[7]};
    boundsOf(p, 8, out);
    return &out;
}

sphere* KxGeomOBB::getSphere(sphere& out) const {
    out.pos = {mOBB.coord.m[3][0], mOBB.coord.m[3][1], mOBB.coord.m[3][2]};
    // The half diagonal is multiplied by the largest axis scale in coord, so uneven scaling cannot
    // push a corner outside. Extent (1,2,2) gives 3, and a largest row length of 2 makes it 6.
    out.r = floatSqrt(lengthSq(mOBB.extent)) * rowScale(mOBB.coord);
    return &out;
}

void KxGeomOBB::setTransformed(const KxGeometry& source, const matrix44& m) {
    if (const KxGeomOBB* s = sameClass<KxGeomOBB>(source)) {
        // The source's own placement is applied first and m after it. Any scale in m stays in the
        // rows of coord, and the extent is copied unchanged. Code that needs world sizes must
        // therefore combine the two, as getSphere does.
        mOBB.coord = s->mOBB.coord * m;
        mOBB.extent = w0(s->mOBB.extent);
    }
}

void KxGeomOBB::copyFrom(const KxGeometry& source) {
    if (const KxGeomOBB* s = sameClass<KxGeomOBB>(source)) mOBB.copy(s->mOBB);
}

vector3* KxGeomOBB::getSupport(vector3& out, const vector3& dir) const {
    // A zero direction has no signs to pick a corner from, so kOneVector stands in for it.
    const vector3 d = (dir.x == 0.0f && dir.y == 0.0f && dir.z == 0.0f) ? kOneVector : dir;
    matrix44 inv;
    // The direction is taken into the box's frame, where the sign on each axis picks the side, and
    // the corner is taken back through coord. This needs an invertible coord, so no axis row may
    // be zero. With perpendicular axes, uneven scaling divides each component by a positive number
    // and leaves the signs alone. With an identity coord, extent (1,2,3) and dir (1,-1,0) the
    // corner is (1,-2,-3).
    inverseMatrix44(mOBB.coord, &inv);
    const vector3 local = transformVector(d, inv);
    const float sx = local.x > 0.0f ? mOBB.extent.x : -mOBB.extent.x;
    const float sy = local.y > 0.0f ? mOBB.extent.y : -mOBB.extent.y;
    const float sz = local.z > 0.0f ? mOBB.extent.z : -mOBB.extent.z;
    out = transformPoint(make(sx, sy, sz), mOBB.coord);
    return &out;
}

// Only the half sizes change and the centre in row 3 stays put, whereas the sphere, capsule,
// cylinder and triangle scale their positions about the origin.
void KxGeomOBB::scale(float f) { mOBB.extent = kxv::scale(mOBB.extent, f); }

void KxGeomOBB::translate(const vector3& o) {
    // Row 3 holds the centre, so the axes and the extent are not touched.
    mOBB.coord.m[3][0] += o.x;
    mOBB.coord.m[3][1] += o.y;
    mOBB.coord.m[3][2] += o.z;
}

// ---------------------------------------------------------------------------
// KxGeomTriangle

KxGeomTriangle::KxGeomTriangle() {
    mType = GEOM_TRIANGLE;
    mTriangle.p0.w = mTriangle.p1.w = mTriangle.p2.w = 0.0f;
}

void KxGeomTriangle::createPropertyList(KxPropertyList* list) {
    KxGeomConvex::createPropertyList(list);
    addPage(list);
    list->addField(this, PT_VECTOR3, "mTriangle.p0", &mTriangle.p0);
    list->addField(this, PT_VECTOR3, "mTriangle.p1", &mTriangle.p1);
    list->addField(this, PT_VECTOR3, "mTriangle.p2", &mTriangle.p2);
    endPage(list);
    list->addField(this, PT_TRIANGLE, "mTriangle", &mTriangle);
}

void KxGeomTriangle::read(KxDataReader& r) {
    // Twelve floats: the three x values first, then y, z and w.
    vector3* p[3] = {&mTriangle.p0, &mTriangle.p1, &mTriangle.p2};
    readPoints(r, p, 3);
}

void KxGeomTriangle::write(KxDataWriter& w) {
    const vector3* p[3] = {&mTriangle.p0, &mTriangle.p1, &mTriangle.p2};
    writePoints(w, p, 3);
}

aabb* KxGeomTriangle::getAABB(aabb& out) const {
    const vector3* p[3] = {&mTriangle.p0, &mTriangle.p1, &mTriangle.p2};
    boundsOf(p, 3, out);
    return &out;
}

sphere* KxGeomTriangle::getSphere(sphere& out) const { return mTriangle.getSphere(out); }

bool KxGeomTriangle::isDegenerate() const {
    const triangle& t = mTriangle;
    const vector3 e01 = sub(t.p1, t.p0), e12 = sub(t.p2, t.p1), e20 = sub(t.p0, t.p2);
    // Catches edges shorter than about 0.00035, the root of FLT_EPSILON. It comes before the angle
    // test because that test needs edges with a usable direction.
    if (lengthSq(e01) < FLT_EPSILON || lengthSq(e12) < FLT_EPSILON || lengthSq(e20) < FLT_EPSILON) return true;
    // Two edges that run almost along the same line, forward or back, mean the three points are
    // nearly collinear however long the edges are.
    if (absFloat(dot(unit(e01), unit(e12))) >= 0.9999999f) return true;
    // The cross product's length is twice the area, so this rejects areas below 0.005. The limit
    // is absolute and depends on the scale of the data: a right triangle with legs 0.05 and 0.1
    // has a cross length of 0.005 and is rejected despite its good shape, while legs 0.1 and 0.2
    // give 0.02 and pass.
    return lengthSq(cross(e01, sub(t.p2, t.p0))) < 1e-4f;
}

void KxGeomTriangle::setTransformed(const KxGeometry& source, const matrix44& m) {
    if (const KxGeomTriangle* s = sameClass<KxGeomTriangle>(source)) {
        mTriangle.p0 = transformPoint(s->mTriangle.p0, m);
        mTriangle.p1 = transformPoint(s->mTriangle.p1, m);
        mTriangle.p2 = transformPoint(s->mTriangle.p2, m);
    }
}

void KxGeomTriangle::copyFrom(const KxGeometry& source) {
    if (const KxGeomTriangle* s = sameClass<KxGeomTriangle>(source)) mTriangle.copy(s->mTriangle);
}

vector3* KxGeomTriangle::getSupport(vector3& out, const vector3& dir) const {
    const vector3 d = (dir.x == 0.0f && dir.y == 0.0f && dir.z == 0.0f) ? kOneVector : dir;
    // On a tie p1 wins over p0, and p2 must be strictly farther to replace the current best, so
    // equal corners always resolve the same way.
    const vector3* best = dot(d, mTriangle.p0) > dot(d, mTriangle.p1) ? &mTriangle.p0 : &mTriangle.p1;
    if (dot(d, mTriangle.p2) > dot(d, *best)) best = &mTriangle.p2;
    out = w0(*best);
    return &out;
}

void KxGeomTriangle::scale(float f) {
    mTriangle.p0 = kxv::scale(mTriangle.p0, f);
    mTriangle.p1 = kxv::scale(mTriangle.p1, f);
    mTriangle.p2 = kxv::scale(mTriangle.p2, f);
}

void KxGeomTriangle::translate(const vector3& o) {
    mTriangle.p0 = add(mTriangle.p0, o);
    mTriangle.p1 = add(mTriangle.p1, o);
    mTriangle.p2 = add(mTriangle.p2, o);
}

// ---------------------------------------------------------------------------
// KxGeomLineSegment

KxGeomLineSegment::KxGeomLineSegment() { mType = GEOM_LINESEGMENT; }

void KxGeomLineSegment::createPropertyList(KxPropertyList* list) {
    KxGeomConvex::createPropertyList(list);
    addPage(list);
    list->addField(this, PT_VECTOR3, "mLineSegment.p0", &mLineSegment.p0);
    list->addField(this, PT_VECTOR3, "mLineSegment.p1", &mLineSegment.p1);
    endPage(list);
    list->addField(this, PT_LINESEGMENT, "mLineSegment", &mLineSegment);
}

void KxGeomLineSegment::read(KxDataReader& r) {
    vector3* p[2] = {&mLineSegment.p0, &mLineSegment.p1};
    readPoints(r, p, 2);
}

void KxGeomLineSegment::write(KxDataWriter& w) {
    const vector3* p[2] = {&mLineSegment.p0, &mLineSegment.p1};
    writePoints(w, p, 2);
}

aabb* KxGeomLineSegment::getAABB(aabb& out) const {
    const vector3* p[2] = {&mLineSegment.p0, &mLineSegment.p1};
    boundsOf(p, 2, out);
    return &out;
}

sphere* KxGeomLineSegment::getSphere(sphere& out) const {
    // Middle of the segment and half its length, so both ends lie on the sphere. Equal ends give
    // radius 0.
    const vector3 c = kxv::scale(add(mLineSegment.p0, mLineSegment.p1), 0.5f);
    out.pos = {c.x, c.y, c.z};
    out.r = floatSqrt(lengthSq(sub(mLineSegment.p1, mLineSegment.p0))) * 0.5f;
    return &out;
}

bool KxGeomLineSegment::isDegenerate() const {
    // Compares the squared length, so the limit is a length of about 0.00035.
    return lengthSq(sub(mLineSegment.p1, mLineSegment.p0)) < FLT_EPSILON;
}

void KxGeomLineSegment::setTransformed(const KxGeometry& source, const matrix44& m) {
    if (const KxGeomLineSegment* s = sameClass<KxGeomLineSegment>(source)) {
        mLineSegment.p0 = transformPoint(s->mLineSegment.p0, m);
        mLineSegment.p1 = transformPoint(s->mLineSegment.p1, m);
    }
}

void KxGeomLineSegment::copyFrom(const KxGeometry& source) {
    if (const KxGeomLineSegment* s = sameClass<KxGeomLineSegment>(source)) {
        mLineSegment.p0 = w0(s->mLineSegment.p0);
        mLineSegment.p1 = w0(s->mLineSegment.p1);
    }
}

vector3* KxGeomLineSegment::getSupport(vector3& out, const vector3& dir) const {
    // A segment has no thickness, so the answer is one of its ends and the length of dir does not
    // matter.
    out = w0(fartherEnd(mLineSegment.p0, mLineSegment.p1, dir));
    return &out;
}

void KxGeomLineSegment::translate(const vector3& o) {
    mLineSegment.p0 = add(mLineSegment.p0, o);
    mLineSegment.p1 = add(mLineSegment.p1, o);
}

// ---------------------------------------------------------------------------
// The four-wide forms

namespace {

// Both values are six four-lane vectors.
vector4* lanesOf(KxGeometry& g) {
    // The cast rests on mType alone: whatever is not GEOM_AABB4 is read as a KxGeomLineSegment4,
    // so callers must pass nothing but these two classes. Walking on from the first vector needs
    // all six to lie next to each other.
    return g.mType == GEOM_AABB4 ? &static_cast<KxGeomAABB4&>(g).mAABB4.minx
                                 : &static_cast<KxGeomLineSegment4&>(g).mLineSegment4.p0x;
}

void copyLanes(KxGeometry& dst, const KxGeometry& source) {
    // Must come before lanesOf, which would cast another shape wrongly. Either four-wide class is
    // accepted as the source and its six vectors are carried over as they stand. The const_cast
    // just lets lanesOf serve both sides; the source is only read.
    if (!source.isKindOf(&KxGeomAABB4::DTI) && !source.isKindOf(&KxGeomLineSegment4::DTI)) return;
    const vector4* from = lanesOf(const_cast<KxGeometry&>(source));
    vector4* to = lanesOf(dst);
    for (int i = 0; i < 6; ++i) to[i] = from[i];
}

// Indexes from x, so i must be 0 to 3. The const form returns the value, and the other returns a
// reference through which the read methods store.
inline float lane(const vector4& v, int i) { return (&v.x)[i]; }
inline float& lane(vector4& v, int i) { return (&v.x)[i]; }

float min4(const vector4& v) { return floatMin(floatMin(v.x, v.y), floatMin(v.z, v.w)); }
float max4(const vector4& v) { return floatMax(floatMax(v.x, v.y), floatMax(v.z, v.w)); }

} // namespace

KxGeomAABB4::KxGeomAABB4() { mType = GEOM_AABB4; }

KxGeomAABB4::KxGeomAABB4(const aabb4& boxes) : mAABB4(boxes) { mType = GEOM_AABB4; }

void KxGeomAABB4::createPropertyList(KxPropertyList* list) {
    KxGeometry::createPropertyList(list);
    list->addField(this, PT_AABB4, "mAABB4", &mAABB4);
}

void KxGeomAABB4::read(KxDataReader& r) {
    vector4* rows = &mAABB4.minx;
    // Box by box: the first six floats fill lane 0 of all six vectors, the next six fill lane 1,
    // and so on to 24. Counting from 0, float 8 has i = 1 and k = 2 and goes to lane 1 of the
    // third vector.
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 6; ++k) lane(rows[k], i) = r.readF32();
}

void KxGeomAABB4::write(KxDataWriter& w) {
    const vector4* rows = &mAABB4.minx;
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 6; ++k) w.writeF32(lane(rows[k], i));
}

aabb* KxGeomAABB4::getAABB(aabb& out) const {
    // The box around all four boxes. Every lane counts, so a lane left with stray values would
    // widen the result.
    out.minpos = make(min4(mAABB4.minx), min4(mAABB4.miny), min4(mAABB4.minz));
    out.maxpos = make(max4(mAABB4.maxx), max4(mAABB4.maxy), max4(mAABB4.maxz));
    return &out;
}

sphere* KxGeomAABB4::getSphere(sphere& out) const {
    aabb box;
    // The sphere surrounds the joint box, not the four boxes one by one, so it can be loose. The
    // local box is needed only until sphereOfBox has written out.
    return sphereOfBox(*getAABB(box), out);
}

void KxGeomAABB4::copyFrom(const KxGeometry& source) { copyLanes(*this, source); }

KxGeomLineSegment4::KxGeomLineSegment4() { mType = GEOM_LINESEGMENT4; }

void KxGeomLineSegment4::createPropertyList(KxPropertyList* list) {
    list->addField(this, PT_LINESEGMENT4, "mLineSegment4", &mLineSegment4);
}

// Axis by axis, and within an axis lane by lane: p0 then p1.
void KxGeomLineSegment4::read(KxDataReader& r) {
    vector4* rows = &mLineSegment4.p0x;
    // Vectors 0 to 2 hold the start points by axis and 3 to 5 the end points, hence axis + 3.
    // Counting from 0, float 11 belongs to axis 1, lane 1, end point, and goes to lane 1 of vector
    // 4. This differs from the four-box form, which finishes a whole lane before the next.
    for (int axis = 0; axis < 3; ++axis)
        for (int i = 0; i < 4; ++i) {
            lane(rows[axis], i) = r.readF32();
            lane(rows[axis + 3], i) = r.readF32();
        }
}

void KxGeomLineSegment4::write(KxDataWriter& w) {
    const vector4* rows = &mLineSegment4.p0x;
    // The loops and the start-then-end pairing must match read, as 24 bare floats give the reader
    // nothing to detect a different order by.
    for (int axis = 0; axis < 3; ++axis)
        for (int i = 0; i < 4; ++i) {
            w.writeF32(lane(rows[axis], i));
            w.writeF32(lane(rows[axis + 3], i));
        }
}

aabb* KxGeomLineSegment4::getAABB(aabb& out) const {
    const linesegment4& s = mLineSegment4;
    // A segment may run in either direction, so both ends enter the minimum and the maximum. A
    // lane with p0x = 5 and p1x = 2 contributes 2 here and 5 below.
    out.minpos = make(floatMin(min4(s.p0x), min4(s.p1x)), floatMin(min4(s.p0y), min4(s.p1y)),
                      floatMin(min4(s.p0z), min4(s.p1z)));
    out.maxpos = make(floatMax(max4(s.p0x), max4(s.p1x)), floatMax(max4(s.p0y), max4(s.p1y)),
                      floatMax(max4(s.p0z), max4(s.p1z)));
    return &out;
}

sphere* KxGeomLineSegment4::getSphere(sphere& out) const {
    aabb box;
    return sphereOfBox(*getAABB(box), out);
}

void KxGeomLineSegment4::copyFrom(const KxGeometry& source) { copyLanes(*this, source); }
