// The static-world queries' records and states, the surface classes of a
// hit, pool growth for candidate lists, and the public queries themselves:
// each builds its query record, state and shapes on its own stack and
// walks the world (sCollisionWalk.cpp) with the tests of its row
// (sCollisionPrimitive.cpp).
#include "engine/collision/sCollisionQuery.h"

#include "engine/collision/rCollisionHeightField.h"
#include "engine/collision/rDynamicSbc.h"
#include "engine/collision/sCollisionSbc.h"
#include "engine/collision/sCollisionSkin.h"
#include "engine/collision/uDynamicSbc.h"
#include "engine/collision/uScrollCollision.h"
#include "engine/core/KxVectorOps.h"

#include <cfloat>
#include <cstring>

// Answers segment, sphere, capsule and area questions against the collision world and describes
// what was hit. A query copies its shape twice, as world and local geometry, fills a row of test
// callbacks, and ties row, parameters and state together in one ScrColQuery before the walk
// starts; results are read back from the state. A hit record tells its source by which fields are
// set, and the accessors look for a height field first, then a mesh part. State, shapes and
// parameters are joined by raw pointers, so they must stay alive and in place until the walk
// returns.
KX_IMPLEMENT_CLASS_FLAGS(sCollision::SbcInfoBase, KxObject, "sCollision::SbcInfoBase", 0)
KX_IMPLEMENT_CLASS_FLAGS(sCollision::SbcInfo, sCollision::SbcInfoBase, "sCollision::SbcInfo", 0)
KX_IMPLEMENT_CLASS_FLAGS(sCollision::TriangleInfo, sCollision::SbcInfo, "sCollision::TriangleInfo", 0)
KX_IMPLEMENT_CLASS_FLAGS(sCollision::SbcLockInfo, sCollision::SbcInfo, "sCollision::SbcLockInfo", 0)
KX_IMPLEMENT_CLASS_FLAGS(sCollision::ScrColInfoBasicBase, KxObject, "sCollision::ScrColInfoBasicBase", 0)
KX_IMPLEMENT_CLASS_FLAGS(sCollision::ScrColInfoBasic, sCollision::ScrColInfoBasicBase, "sCollision::ScrColInfoBasic", 0)
KX_IMPLEMENT_CLASS_FLAGS(sCollision::ScrColInfoFind, sCollision::ScrColInfoBasic, "sCollision::ScrColInfoFind", 0)
KX_IMPLEMENT_CLASS_FLAGS(sCollision::ScrColInfoCastConvex, sCollision::ScrColInfoFind,
                         "sCollision::ScrColInfoCastConvex", 0)
KX_IMPLEMENT_CLASS_FLAGS(sCollision::ScrColInfoAdjustPosition, sCollision::ScrColInfoCastConvex,
                         "sCollision::ScrColInfoAdjustPosition", 0)
KX_IMPLEMENT_CLASS_FLAGS(sCollision::ScrColInfoGetAreaPoly, sCollision::ScrColInfoBasic,
                         "sCollision::ScrColInfoGetAreaPoly", 0)
KX_IMPLEMENT_CLASS_FLAGS(sCollision::ScrColInfoOriginal, sCollision::ScrColInfoBasic, "sCollision::ScrColInfoOriginal",
                         0)
KX_IMPLEMENT_CLASS_FLAGS(sCollision::ScrColInfoPreTraverse, sCollision::ScrColInfoBasic,
                         "sCollision::ScrColInfoPreTraverse", 0)
KX_IMPLEMENT_CLASS_FLAGS(sCollision::ScrColInfoFind4, sCollision::ScrColInfoBasicBase, "sCollision::ScrColInfoFind4", 0)

using namespace kxv;

namespace {

// Hit records keep the address of this matrix, so it has to be a lasting shared object and not a
// temporary.
const matrix44& queryIdentity() { return kIdentityMatrix; }

// Transforms v as a direction: the translation of m does not enter, which is what a normal needs.
vector3 rotateRows(const vector3& v, const matrix44& m) { return transformVector(v, m); }

// Polygons carry no attribute of their own: their leaf's material is it.
const uint32_t* leafAttributeOf(const rCollision& r, int32_t part, int32_t quad) {
    // The result points into the resource's own material, so it is good for as long as the
    // resource is. A missing leaf or material gives null, which getAttribute turns into its
    // default mask.
    const rCollision::Leaf* leaf = r.getLeaf(uint32_t(part), uint32_t(quad));
    const rCollision::Material* m = leaf ? r.getLeafMaterial(*leaf) : nullptr;
    return m ? &m->mAttribute : nullptr;
}

} // namespace

// ---- parameters ----

void sCollision::ScrColParam::assign(const ScrColParam& o) {
    // Source and target of memcpy must not overlap, so copying a record onto itself has to leave
    // here.
    if (&o == this) return;
    // These four working values belong to the target. They are saved before the block copy and put
    // back after it, so assigning new parameters does not disturb them.
    const float w0 = mWork0, w1 = mWork1, eps = mEpsilon;
    const bool wf = mWorkFlag;
    std::memcpy(static_cast<void*>(this), &o, sizeof *this);
    mWork0 = w0, mWork1 = w1, mEpsilon = eps, mWorkFlag = wf;
    // The block copy brings the source's w lanes along; they are cleared so that the three vectors
    // carry no stray fourth component.
    mVector0.w = mVector1.w = mVector2.w = 0.0f;
}

// Built on the first call and shared by reference from then on, so the address can be kept for the
// whole run and handed out to several queries.
const sCollision::ScrColParam& sCollision::getDefaultParam() {
    static const ScrColParam kDefault(0x7FFFFFFFu, 0x3FFFFFFFu, 0, 0, 0, 0, 0, 0xFFFFFFFFu, 0, 0);
    return kDefault;
}

// ---- hit records ----

void sCollision::SbcInfoBase::reset() {
    // Clears just the fields that tell a base record's kind and place; SbcInfo has a wider reset
    // of its own through setDefaults.
    mSbcNo = -1;
    mHeightFieldNo = -1;
    mpGeometryUnit = nullptr;
    mFlgDynamic = 0;
}

// Brings the record back to "names nothing" by clearing the fields the accessors choose by: height
// field number, part, geometry unit and dynamic flag. Others, such as mPartNo, mpPolygon and
// mpDynamicSbc, keep their old values, so test the kind before reading them.
void sCollision::SbcInfo::setDefaults() {
    mSbcNo = -1;
    mHeightFieldNo = -1;
    mpGeometryUnit = nullptr;
    mFlgDynamic = 0;
    mpPartInfo = nullptr;
    mpAttribute = nullptr;
    mFlgMove = 0;
    mFlgMatReset = 1;
    // Identity stands in for null, so code such as getStaticNormal can dereference mpWorldMat
    // without a test even when no part matrix was found.
    mpWorldMat = mpInvWorldMat = mpOldWorldMat = mpInvOldWorldMat = &queryIdentity();
}

sCollision::SbcInfo::SbcInfo() { setDefaults(); }
sCollision::SbcInfo::~SbcInfo() { setDefaults(); }

void sCollision::SbcInfo::reset() { setDefaults(); }

// A shallow copy: mesh, attribute and matrix pointers are shared with the source, so both records
// depend on the same body and resource staying loaded. A field added to SbcInfo must be added here
// too, or hits handed to callers will lose it.
sCollision::SbcInfo& sCollision::SbcInfo::assign(const SbcInfo& s) {
    copyBase(s);
    mpDynamicSbc = s.mpDynamicSbc;
    mDynSubNo = s.mDynSubNo;
    mFlgDynamic = s.mFlgDynamic;
    mpPartInfo = s.mpPartInfo;
    mpPolygon = s.mpPolygon;
    mpVertex = s.mpVertex;
    mpAttribute = s.mpAttribute;
    mGeometryNo = s.mGeometryNo;
    mFlgMove = s.mFlgMove;
    mFlgMatReset = s.mFlgMatReset;
    mpWorldMat = s.mpWorldMat;
    mpInvWorldMat = s.mpInvWorldMat;
    mpOldWorldMat = s.mpOldWorldMat;
    mpInvOldWorldMat = s.mpInvOldWorldMat;
    return *this;
}

// Looks up the mesh through mPolySbcNo, not mSbcNo. setPart gives both the same body, but expand
// carries them over separately, so they must not be taken as interchangeable.
rCollision* sCollision::SbcInfo::getPolyResource() const {
    sCollision* c = sCollision::get();
    return c && mPolySbcNo >= 0 ? c->getSbcResource(uint32_t(mPolySbcNo)) : nullptr;
}

// Resolved from the number at each call instead of being cached, so a field that is no longer
// registered shows up as null here. The default number -1 is stopped before the cast to unsigned.
rCollisionHeightField* sCollision::SbcInfo::getHeightFieldResource() const {
    sCollision* c = sCollision::get();
    cSbcHeightFieldEntry* e = c && mHeightFieldNo >= 0 ? c->getHeightField(uint32_t(mHeightFieldNo)) : nullptr;
    return e ? e->getResource() : nullptr;
}

// First half of describing a mesh hit: binds body, part, vertices and matrices, and setPolygon
// adds the polygon afterwards. buffer1 picks the matrix slot used as current and buffer2 the one
// used as old.
void sCollision::SbcInfo::setPart(int32_t body, uint32_t part, int32_t buffer1, int32_t buffer2) {
    reset();
    sCollision* c = sCollision::get();
    Sbc* s = c && body >= 0 ? c->getSbc(uint32_t(body)) : nullptr;
    rCollision* r = s ? s->getResource() : nullptr;
    mSbcNo = mPolySbcNo = body;
    mPartNo = int32_t(part);
    mpPolygon = nullptr;
    mpAttribute = nullptr;
    // The numbers are already stored at this point, but mpPartInfo is still null, so accessors
    // that choose by kind treat a body without a mesh, or a part out of range, as no mesh hit.
    if (!r || part >= r->getPartsNum()) return;
    mpPartInfo = r->getPart(part);
    // Polygon corners are counted from the part's first vertex; with the offset applied here they
    // can index mpVertex directly.
    mpVertex = r->mpVertices + mpPartInfo->firstVertex;
    if (Sbc::Parts* ps = s->getPart(part)) {
        const cSbcMoveMatrix& m = ps->mMatrixInfo;
        mFlgMove = m.mFlgMoveEnable;
        mFlgMatReset = m.mFlgMatResetSet;
        // These point into the part's own matrix buffers, so a later update of a slot is seen
        // through the record; nothing is frozen at the time of the hit.
        mpWorldMat = &m.getMatrix(uint32_t(buffer1));
        mpInvWorldMat = &m.getInvMatrix(uint32_t(buffer1));
        mpOldWorldMat = &m.getMatrix(uint32_t(buffer2));
        mpInvOldWorldMat = &m.getInvMatrix(uint32_t(buffer2));
    }
}

// Second half of a mesh hit. It needs setPart before it, since it reads mpPartInfo, and mQuadNo
// already filled in, since the attribute comes from that leaf. It does not write mPolyNo.
void sCollision::SbcInfo::setPolygon(int32_t polygon) {
    rCollision* r = getPolyResource();
    if (!r || !mpPartInfo) return;
    // polygon counts from the part's first polygon: with firstPolygon 120 and polygon 5 this is
    // entry 125 of the mesh. The index is not checked, so it must belong to the part.
    mpPolygon = &r->mpPolygons[mpPartInfo->firstPolygon + uint32_t(polygon)];
    mpAttribute = leafAttributeOf(*r, mPartNo, mQuadNo);
}

// Binds a geometry unit with its current (buffer1) and old (buffer2) matrices. A null unit leaves
// an empty record with identity matrices. mGeometryNo is not set here, yet getGeometryAttribute
// needs it to choose the attribute.
void sCollision::SbcInfo::setGeometryUnit(uScrollCollisionGeometry* unit, int32_t buffer1, int32_t buffer2) {
    reset();
    mpGeometryUnit = unit;
    if (!unit) return;
    mFlgMove = unit->isFlagA() ? 1 : 0;
    mFlgMatReset = unit->isFlagB() ? 1 : 0;
    mpWorldMat = &unit->mScrMatrix.getMatrix(uint32_t(buffer1));
    mpInvWorldMat = &unit->mScrMatrix.getInvMatrix(uint32_t(buffer1));
    mpOldWorldMat = &unit->mScrMatrix.getMatrix(uint32_t(buffer2));
    mpInvOldWorldMat = &unit->mScrMatrix.getInvMatrix(uint32_t(buffer2));
}

// The matrices stay at the identity from reset, in keeping with getWorldTriangle, which returns
// height field corners without a transform. Cell and triangle are stored unchecked and resolved
// when an accessor asks.
void sCollision::SbcInfo::setHeightField(int32_t heightField, int32_t triangle, int32_t cellX, int32_t cellZ) {
    reset();
    mHeightFieldNo = heightField;
    mHfTriNo = triangle;
    mHfCellX = cellX;
    mHfCellZ = cellZ;
}

// polygon counts within the chunk sub of the part, not within the whole triangle table;
// dynamicTriangleOf makes the conversion. The flag set last is what makes isDynamicAlive consider
// the unit.
void sCollision::SbcInfo::setDynamic(uDynamicSbc* unit, int32_t part, uint16_t sub, int32_t polygon) {
    reset();
    mpDynamicSbc = unit;
    mPartNo = part;
    mDynSubNo = sub;
    mPolyNo = polygon;
    mFlgDynamic = 1;
}

// Rebuilds a full record from a compact one, looking up mesh, polygon and matrices again by
// number. out is not reset first, so give it a fresh record: on the early returns its mesh fields
// stay as they were.
void sCollision::SbcInfoBase::expand(const SbcCompact& from, SbcInfo* out) {
    if (!out) return;
    // Geometry unit and height field data need no mesh, so they are copied ahead of the checks
    // that may end the function.
    out->mpGeometryUnit = from.mpGeometryUnit;
    out->mHeightFieldNo = from.mHeightFieldNo;
    out->mHfTriNo = from.mHfTriNo;
    out->mHfCellX = from.mHfCellX;
    out->mHfCellZ = from.mHfCellZ;
    sCollision* c = sCollision::get();
    if (!c || from.mSbcNo < 0 || uint32_t(from.mSbcNo) >= c->getSbcNum()) return;
    Sbc* s = c->getSbc(uint32_t(from.mSbcNo));
    if (!s) return;
    rCollision* r = s->getResource();
    // Lists outlive the frame and a slot may have taken another mesh since:
    // a record that no longer names a leaf and polygon of it is dropped.
    if (r) {
        // Negative numbers are weeded out before the casts, where -1 would become a huge unsigned
        // index.
        const rCollision::PartsInfo* p = from.mPartNo >= 0 ? r->getPart(uint32_t(from.mPartNo)) : nullptr;
        const rCollision::Leaf* leaf = p && from.mQuadNo >= 0 ? r->getLeaf(uint32_t(from.mPartNo), uint32_t(from.mQuadNo)) : nullptr;
        // A leaf holds one or two polygons, the second slot being kNoPolygon when empty. The
        // stored polygon must be one of them and, added to the part's first polygon, lie inside
        // the mesh. The sum is made in 64 bits so that it cannot wrap round to a small, seemingly
        // valid index.
        const bool polyOk = leaf && from.mPolyNo >= 0 &&
                            ((leaf->polygon[0] == from.mPolyNo) ||
                             (leaf->polygon[1] != rCollision::kNoPolygon && leaf->polygon[1] == from.mPolyNo)) &&
                            uint64_t(p->firstPolygon) + uint32_t(from.mPolyNo) < r->mHeader.polygonNum;
        if (!polyOk) return;
    }
    out->mSbcNo = from.mSbcNo;
    out->mPolySbcNo = from.mPolySbcNo;
    out->mPartNo = from.mPartNo;
    out->mQuadNo = from.mQuadNo;
    out->mPolyNo = from.mPolyNo;
    // A body without a mesh keeps its numbers but gets no part or polygon pointers.
    if (!r) return;
    const rCollision::PartsInfo* p = r->getPart(uint32_t(from.mPartNo));
    out->mpPartInfo = p;
    out->mpPolygon = &r->mpPolygons[p->firstPolygon + uint32_t(from.mPolyNo)];
    out->mpVertex = r->mpVertices + p->firstVertex;
    out->mpAttribute = leafAttributeOf(*r, from.mPartNo, from.mQuadNo);
    // The compact record has no matrix slots of its own, so the now and old slots are bound as
    // they stand at the time of expanding, not as they were when the candidate was gathered.
    if (Sbc::Parts* ps = s->getPart(uint32_t(from.mPartNo))) {
        const cSbcMoveMatrix& mm = ps->mMatrixInfo;
        out->mFlgMove = mm.mFlgMoveEnable;
        out->mFlgMatReset = mm.mFlgMatResetSet;
        out->mpWorldMat = &mm.getMatrix(cSbcMoveMatrix::SLOT_NOW);
        out->mpInvWorldMat = &mm.getInvMatrix(cSbcMoveMatrix::SLOT_NOW);
        out->mpOldWorldMat = &mm.getMatrix(cSbcMoveMatrix::SLOT_OLD);
        out->mpInvOldWorldMat = &mm.getInvMatrix(cSbcMoveMatrix::SLOT_OLD);
    }
}

// Gate for the dynamic branches of the accessors: the flag must be set, the pointer non-null and
// the unit's state no further than BE_ACTIVE. Past that state a dynamic hit is handled like an
// empty record.
bool sCollision::SbcInfo::isDynamicAlive() const {
    return mFlgDynamic && mpDynamicSbc && mpDynamicSbc->getBeFlag() <= cUnit::BE_ACTIVE;
}

// Picks the source by kind, in the order height field, part, geometry unit, dynamic body. Where no
// material is found the answer is 0x3FFFFFFF, the low thirty bits set, so it matches a mask that
// has one of those bits.
uint32_t sCollision::SbcInfo::getAttribute() const {
    if (mHeightFieldNo != -1) {
        rCollisionHeightField* h = getHeightFieldResource();
        const rCollisionHeightField::Material* m = h ? h->getCellMaterial(mHfCellX, mHfCellZ, uint32_t(mHfTriNo)) : nullptr;
        return m ? m->mAttribute : 0x3FFFFFFFu;
    }
    if (mpPartInfo) return mpAttribute ? *mpAttribute : 0x3FFFFFFFu;
    if (mpGeometryUnit) return getGeometryAttribute();
    if (isDynamicAlive()) return getDynamicAttribute();
    return 0x3FFFFFFFu;
}

namespace {

// The record of the dynamic body's polygon the hit names, through its
// sub-part's first polygon and the part's map, as the triangle accessors
// read it; null when the unit no longer holds it.
const rDynamicSbc::Triangle* dynamicTriangleOf(const sCollision::SbcInfo& h) {
    // Every index on the way from part to chunk to map to triangle is checked before use, so a
    // stale hit ends in null instead of a read outside a table.
    const uDynamicSbc* u = h.mpDynamicSbc;
    const rDynamicSbc* d = u ? u->getStaticData() : nullptr;
    if (!d || h.mPartNo < 0 || uint32_t(h.mPartNo) >= u->getPartRecordNum()) return nullptr;
    const uDynamicSbc::PartRecord& pr = u->getPartRecords()[h.mPartNo];
    if (h.mDynSubNo >= pr.mChunkNum) return nullptr;
    const uDynamicSbc::Chunk& c = pr.mChunk[h.mDynSubNo];
    if (c.mPartIndex >= d->mPartNum || h.mPolyNo < 0) return nullptr;
    // Two steps lead to the triangle: with mFirst 64 and mPolyNo 3 the local number is 67, and
    // entry 67 of the part's map then gives the index in the shared triangle table.
    const uint32_t local = c.mFirst + uint32_t(h.mPolyNo);
    const rDynamicSbc::Part& part = d->mpParts[c.mPartIndex];
    if (local >= part.count) return nullptr;
    const uint32_t index = part.mpTriangles[local];
    return index < d->mTriListNum ? &d->mpTriangles[index] : nullptr;
}

} // namespace

uint32_t sCollision::SbcInfo::getDynamicAttribute() const {
    // The same polygon record the triangle accessors read, not mPolyNo of
    // the whole table.
    const rDynamicSbc::Triangle* t = dynamicTriangleOf(*this);
    // A non-null triangle proves that mpDynamicSbc is set, so it is dereferenced without a further
    // test. The triangle holds an index into the attribute table, not the mask itself.
    const rDynamicSbc* d = t ? mpDynamicSbc->getStaticData() : nullptr;
    return d && t->attribute < d->mAttributeNum ? d->mpAttributes[t->attribute].mAttribute : 0x3FFFFFFFu;
}

// Needs both the unit and a mGeometryNo that is not negative; failing either, the result is the
// same default mask as for a missing material.
uint32_t sCollision::SbcInfo::getGeometryAttribute() const {
    const auto* a = mpGeometryUnit && mGeometryNo >= 0 ? mpGeometryUnit->getGeometryAttributes(uint32_t(mGeometryNo)) : nullptr;
    return a ? a->mAttribute : 0x3FFFFFFFu;
}

// Reads the corners from the unit's skinned vertices, so they follow its current pose and are not
// those of the resource. If the triangle cannot be resolved, the three corners come back as zero.
void sCollision::SbcInfo::getDynamicTriangle3(vector3* a, vector3* b, vector3* c) const {
    const rDynamicSbc::Triangle* t = dynamicTriangleOf(*this);
    const vector4* v = mpDynamicSbc ? mpDynamicSbc->getSkinVertices() : nullptr;
    const rDynamicSbc* d = mpDynamicSbc ? mpDynamicSbc->getStaticData() : nullptr;
    if (!t || !v || !d) {
        *a = *b = *c = kZeroVector;
        return;
    }
    // A corner whose index is outside the vertex table falls back to the origin by itself; the
    // other two are still returned.
    auto at = [&](uint16_t i) { return i < d->mVertexNum ? make(v[i].x, v[i].y, v[i].z) : kZeroVector; };
    // Stored a, b, c come out as a, c, b.
    *a = at(t->vertex[0]);
    *b = at(t->vertex[2]);
    *c = at(t->vertex[1]);
}

void sCollision::SbcInfo::getDynamicTriangle(vector3 out[3]) const { getDynamicTriangle3(&out[0], &out[1], &out[2]); }

// Computed from the skinned corners, as the pose changes the normal. Corners (0,0,0), (0,0,2),
// (2,0,0) give the cross product (0,4,0), length 4, hence (0,1,0). The direction depends on the
// corner swap made in getDynamicTriangle3, so change the two together.
void sCollision::SbcInfo::getDynamicNormal(vector3* out) const {
    vector3 p[3];
    getDynamicTriangle(p);
    const vector3 n = cross(sub(p[1], p[0]), sub(p[2], p[0]));
    // A triangle collapsed to a line or point has a length near zero. Its cross product is
    // returned undivided, which avoids a division by zero but means the result need not be a unit
    // vector.
    const float len = floatSqrt(lengthSq(n));
    *out = len < FLT_EPSILON ? n : scale(n, 1.0f / len);
}

void sCollision::SbcInfo::getHeightFieldTriangle(vector3 out[3]) const {
    rCollisionHeightField* h = getHeightFieldResource();
    // The cell is turned into a group index first. A negative index covers a missing resource as
    // well, so h is known to be non-null when getTriangle is reached.
    const int32_t g = h ? h->getGroupIndex(mHfCellX, mHfCellZ) : -1;
    triangle t;
    if (g < 0 || !h->getTriangle(uint32_t(g), uint32_t(mHfTriNo), &t)) {
        out[0] = out[1] = out[2] = kZeroVector;
        return;
    }
    out[0] = make(t.p0.x, t.p0.y, t.p0.z);
    out[1] = make(t.p1.x, t.p1.y, t.p1.z);
    out[2] = make(t.p2.x, t.p2.y, t.p2.z);
}

// Takes the stored normal of the group instead of deriving it from the corners; a cell or field
// that cannot be found gives the zero vector.
void sCollision::SbcInfo::getHeightFieldNormal(vector3* out) const {
    rCollisionHeightField* h = getHeightFieldResource();
    const vector3* n = h ? h->getGroupNormal(mHfCellX, mHfCellZ, uint32_t(mHfTriNo)) : nullptr;
    *out = n ? make(n->x, n->y, n->z) : kZeroVector;
}

// Corners in the part's own space. mpVertex already starts at the part's first vertex, so the
// polygon's indices are used as they are. Without a polygon or vertices the result is three zero
// vectors.
void sCollision::SbcInfo::getStaticTriangle(vector3* a, vector3* b, vector3* c) const {
    if (!mpPolygon || !mpVertex) {
        *a = *b = *c = kZeroVector;
        return;
    }
    const vector3* v = mpVertex;
    *a = make(v[mpPolygon->vertex[0]].x, v[mpPolygon->vertex[0]].y, v[mpPolygon->vertex[0]].z);
    *b = make(v[mpPolygon->vertex[1]].x, v[mpPolygon->vertex[1]].y, v[mpPolygon->vertex[1]].z);
    *c = make(v[mpPolygon->vertex[2]].x, v[mpPolygon->vertex[2]].y, v[mpPolygon->vertex[2]].z);
}

void sCollision::SbcInfo::getStaticWorldTriangle(vector3* a, vector3* b, vector3* c) const {
    getStaticTriangle(a, b, c);
    // Parts not flagged as moving are returned untransformed: their vertices are taken to be in
    // world space already.
    if (!mFlgMove) return;
    sCollision* s = sCollision::get();
    matrix44 m;
    // The matrix is asked of the system at this moment, not read from mpWorldMat, which points to
    // the slot chosen when the record was bound. If it cannot be had, the corners stay in part
    // space.
    if (!s || mSbcNo < 0 || !s->getSbcPartMatrix(uint32_t(mSbcNo), uint32_t(mPartNo), &m)) return;
    *a = transformPoint(*a, m);
    *b = transformPoint(*b, m);
    *c = transformPoint(*c, m);
}

// Turns the stored normal by mpWorldMat without renormalising, so the length stays 1 only under a
// matrix free of scale. With the default identity the normal passes through unchanged.
void sCollision::SbcInfo::getStaticNormal(vector3* out) const {
    if (!mpPolygon) {
        *out = kZeroVector;
        return;
    }
    *out = rotateRows(make(mpPolygon->normal.x, mpPolygon->normal.y, mpPolygon->normal.z), *mpWorldMat);
}

// A hit without a mesh polygon has no edge flags to consult and counts as active on its edges.
bool sCollision::SbcInfo::isEdgeActive(int32_t edge) const {
    if (!mpPartInfo || !mpPolygon) return true;
    return mpPolygon->isEdgeActive(uint32_t(edge));
}

// Differs from getNormal for mesh parts alone, where the stored normal is left unrotated. Height
// fields and dynamic bodies give the same vector in both, and a geometry unit yields zero since it
// has no polygon.
void sCollision::SbcInfo::getLocalNormal(vector3* out) const {
    if (mHeightFieldNo != -1) return getHeightFieldNormal(out);
    if (mpPartInfo) {
        *out = mpPolygon ? make(mpPolygon->normal.x, mpPolygon->normal.y, mpPolygon->normal.z) : kZeroVector;
        return;
    }
    if (isDynamicAlive()) return getDynamicNormal(out);
    *out = kZeroVector;
}

// World space counterpart of getLocalNormal. A zero vector means that no normal is known, so check
// for it before dividing by its length.
void sCollision::SbcInfo::getNormal(vector3* out) const {
    if (mHeightFieldNo != -1) return getHeightFieldNormal(out);
    if (mpPartInfo) return getStaticNormal(out);
    if (isDynamicAlive()) return getDynamicNormal(out);
    *out = kZeroVector;
}

// True says that the hit's kind has triangles, not that the lookup worked: a polygon that cannot
// be resolved still gives true with zero corners. On false the outputs are left untouched.
bool sCollision::SbcInfo::getLocalTriangle(vector3* a, vector3* b, vector3* c) const {
    if (mHeightFieldNo != -1) {
        vector3 t[3];
        getHeightFieldTriangle(t);
        *a = t[0], *b = t[1], *c = t[2];
        return true;
    }
    if (mpPartInfo) {
        getStaticTriangle(a, b, c);
        return true;
    }
    if (isDynamicAlive()) {
        getDynamicTriangle3(a, b, c);
        return true;
    }
    return false;
}

// There is no return value to tell of failure: for a geometry unit or an empty record the outputs
// are not written, so the caller should set them beforehand.
void sCollision::SbcInfo::getWorldTriangle(vector3* a, vector3* b, vector3* c) const {
    if (mHeightFieldNo != -1) {
        vector3 t[3];
        getHeightFieldTriangle(t);
        *a = t[0], *b = t[1], *c = t[2];
    } else if (mpPartInfo) {
        getStaticWorldTriangle(a, b, c);
    } else if (isDynamicAlive()) {
        getDynamicTriangle3(a, b, c);
    }
}

sCollision::TriangleInfo::TriangleInfo() {
    for (vector4& v : mVertex) v = {0.0f, 0.0f, 0.0f, 0.0f};
    mPlane = {0.0f, 0.0f, 0.0f, 0.0f};
    mHitPos = {0.0f, 0.0f, 0.0f, 0.0f};
    mHitNormal = {0.0f, 0.0f, 0.0f, 0.0f};
}

sCollision::SbcLockInfo::SbcLockInfo() {
    for (vector4& v : mLockVec) v = {0.0f, 0.0f, 0.0f, 0.0f};
}

// ---- states ----

sCollision::ScrColInfoBasicBase::ScrColInfoBasicBase(const vector3& start, const vector3& end) {
    mPos = mLocalPos = make(start.x, start.y, start.z);
    // For sweeps this pair holds the motion, not an end point: ScrColInfoCastConvex passes its
    // motion here, and the bounds functions add it to the start.
    mEnd = mLocalEnd = make(end.x, end.y, end.z);
    mpCurPos = &mPos;
    mpCurEnd = &mEnd;
}

// Both geometries are borrowed from the caller, whose stack holds them. World is current at first,
// as are the world direction, unit direction and length that the further mpCur pointers select.
sCollision::ScrColInfoFind::ScrColInfoFind(const vector3& start, const vector3& end, KxGeometry* world,
                                           KxGeometry* local, TriangleInfo* result)
    : ScrColInfoBasic(start, end) {
    mpGeometry = world;
    mpLocalGeometry = local;
    mpCurGeometry = world;
    mpResult = result;
    mpCurDir = &mDir, mpCurUnitDir = &mUnitDir, mpCurLength = &mLength;
}

sCollision::ScrColInfoCastConvex::ScrColInfoCastConvex() {
    mContact = freshHitInfo();
}

sCollision::ScrColInfoCastConvex::ScrColInfoCastConvex(const vector3& start, const vector3& motion, KxGeometry* world,
                                                       KxGeometry* local, TriangleInfo* result, float tolerance)
    : ScrColInfoFind(start, motion, world, local, result) {
    mContact = freshHitInfo();
    // With the distance at FLT_MAX, any real contact compares as nearer than the starting value.
    mContact.mRayDist = FLT_MAX;
    mTolerance = tolerance;
}

// Forgets the contacts found so far but keeps start, motion, shapes and tolerance, so the same
// state can be used for another pass. FLT_MAX again means that nothing has been met yet.
void sCollision::ScrColInfoCastConvex::reset() {
    mFlgUnitHit = 0;
    mHitRatio = mHitDepth = FLT_MAX;
    mContact.mRayDist = FLT_MAX;
    mContact.mHit = false;
    mFlgEdgeContact = 0;
    mFlgBehind = 0;
}

// The item array is not taken here; the caller sets mpItems afterwards, and capacity must not
// exceed its length.
sCollision::ScrColInfoGetAreaPoly::ScrColInfoGetAreaPoly(const vector3& start, const vector3& end, KxGeometry* world,
                                                         KxGeometry* local, uint32_t capacity, bool facingOn,
                                                         const vector3& facingDir, float facingLimit)
    : ScrColInfoBasic(start, end) {
    mpGeometry = world;
    mpLocalGeometry = local;
    mpCurGeometry = world;
    mItemMax = capacity;
    mFlgFacing = facingOn ? 1 : 0;
    mFacingDir = make(facingDir.x, facingDir.y, facingDir.z);
    mFacingLimit = facingLimit;
}

// Box round the local shape over its whole motion, for spheres and capsules. With a null shape or
// another kind, out is not written, so it needs a sensible value beforehand.
void getQueryShapeBounds(const sCollision::ScrColInfoBasic& st, aabb* out) {
    const KxGeometry* g = st.mpLocalGeometry;
    if (!g || !out) return;
    const vector3& s = st.mLocalPos;
    const vector3& m = st.mLocalEnd;
    if (g->mType == GEOM_SPHERE) {
        const sphere& sp = static_cast<const KxGeomSphere*>(g)->mSphere;
        // a and b are the centre at the start and the end of the motion. Centre (0,1,0), radius
        // 0.5 and motion (2,0,0) from the origin give r 0.51 and a box from (-0.51,0.49,-0.51) to
        // (2.51,1.51,0.51).
        const vector3 a = add(s, make(sp.pos.x, sp.pos.y, sp.pos.z)), b = add(a, m);
        const float r = sp.r + 0.01f;
        out->minpos = make(floatMin(a.x, b.x) - r, floatMin(a.y, b.y) - r, floatMin(a.z, b.z) - r);
        out->maxpos = make(floatMax(a.x, b.x) + r, floatMax(a.y, b.y) + r, floatMax(a.z, b.z) + r);
    } else if (g->mType == GEOM_CAPSULE) {
        const capsule& c = static_cast<const KxGeomCapsule*>(g)->mCapsule;
        // The two end points at both ends of the motion. A box round these four points contains
        // the swept axis, and growing it by the radius contains the swept capsule.
        const vector3 p[4] = {add(s, c.p0), add(s, c.p1), add(add(s, m), c.p0), add(add(s, m), c.p1)};
        aabb b = {p[0], p[0]};
        for (const vector3& q : p) {
            b.minpos = make(floatMin(b.minpos.x, q.x), floatMin(b.minpos.y, q.y), floatMin(b.minpos.z, q.z));
            b.maxpos = make(floatMax(b.maxpos.x, q.x), floatMax(b.maxpos.y, q.y), floatMax(b.maxpos.z, q.z));
        }
        const float r = c.r + 0.001f;
        out->minpos = make(b.minpos.x - r, b.minpos.y - r, b.minpos.z - r);
        out->maxpos = make(b.maxpos.x + r, b.maxpos.y + r, b.maxpos.z + r);
    }
}

sCollision::ScrColQuery::ScrColQuery(sCollision* system) : mpSystem(system) {
    mBounds.mAABB = {kZeroVector, kZeroVector};
}

// ---- classes ----

uint32_t sCollision::classifyNormal(uint32_t mode, float y) const {
    const float s = mSlopeCosine, w = mWallCosine, c = mCeilingSine;
    // C changes its limit at zero: above it the wall cosine bounds the band, at or below it the
    // ceiling sine does.
    const bool A = y > s, B = y > w, C = y > 0.0f ? y <= w : y >= c;
    // The upper half of mode does not take part in the choice.
    switch (mode & 0xFFFF) {
    case 0: return A ? 1 : B ? 2 : C ? 4 : 8;
    case 1: return A || B ? 1 : C ? 4 : 8;
    case 2: return A || B ? 2 : C ? 4 : 8;
    case 3: return A || B || C ? 4 : 8;
    case 4: return 16;
    case 5: return A ? 1 : B || C ? 4 : 8;
    default: return 2;
    }
}

// Material masks win over the slope of the surface, ground before slope before wall. The low bits,
// 1, 2 and 4, match those of classifyNormal, and the extra bit, 0x80, 0x100 or 0x200, shows that
// the class was forced by the attribute.
uint32_t sCollision::classifyHit(uint32_t mode, float y, uint32_t attribute) const {
    if (attribute & mForcedGroundAttribute) return 0x81;
    if (attribute & mForcedSlopeAttribute) return 0x102;
    if (attribute & mForcedWallAttribute) return 0x204;
    return classifyNormal(mode, y);
}

// Tells which edges x lies beyond, seen in the triangle's plane. 0 is inside, 1 beyond ab, 2
// beyond ac, 3 beyond both at a, 4 beyond bc, 5 beyond bc and ab, 6 beyond bc and ac. With a at
// the origin, b (1,0,0), c (0,0,1) and x (2,0,-0.5), w is -0.5, o is 2 and den is 1, so the answer
// is 5.
uint32_t sCollision::classifyTrianglePoint(const vector3& a, const vector3& b, const vector3& c, const vector3& x) {
    const vector3 e0 = sub(c, a), e1 = sub(b, a), p = sub(x, a);
    const float u = dot(p, e0), v = dot(p, e1);
    const float d00 = dot(e0, e0), d11 = dot(e1, e1), d01 = dot(e0, e1);
    // Barycentric weights of c and b, each still multiplied by den. Comparing signs and sums is
    // enough, so there is no division that a flat triangle could upset.
    const float w = u * d11 - v * d01, o = v * d00 - u * d01;
    const float den = d00 * d11 - d01 * d01;
    // den not less than w + o means that the weight of a is not negative, so x is on the inner
    // side of bc and just the two edges meeting at a remain to be told apart.
    if (den >= w + o) return (w < 0.0f ? 1u : 0u) | (o < 0.0f ? 2u : 0u);
    if (o < 0.0f) return 6;
    return w < 0.0f ? 5 : 4;
}

// Reads the flag from the part as it is now and not from the copy in the hit record. A body or
// part that cannot be found counts as not moving.
bool sCollision::isPartMoving(const SbcInfoBase& hit) const {
    Sbc* s = hit.mSbcNo >= 0 ? getSbc(uint32_t(hit.mSbcNo)) : nullptr;
    Sbc::Parts* p = s && hit.mPartNo >= 0 ? s->getPart(uint32_t(hit.mPartNo)) : nullptr;
    return p && p->mMatrixInfo.mFlgMoveEnable;
}

bool sCollision::passesBodyFilter(const Sbc* b, const ScrColParam& p, bool needResource) const {
    if (!b || !b->isActive()) return false;
    // Key 0 means no owner. Without that test, a query whose ignore handle is 0 would skip the
    // bodies that have no owner.
    if (b->mOwnerKey != 0 && b->mOwnerKey == p.mIgnoreHandle) return false;
    if (b == p.mpIgnoreSbc) return false;
    // Type and group must both share a bit with the query's masks; a zero mask on either side lets
    // nothing through.
    if (!(b->mFilter.mType & p.mTypeMask) || !(b->mFilter.mGroup & p.mGroupMask)) return false;
    return !needResource || b->getResource();
}

// ---- pool growth ----

void* sCollision::growPoolBlock(void* block, uint32_t size, uint32_t extra) {
    BlockPool& pool = mBlockPool;
    if (!block) return pool.alloc(size + extra);
    if (!pool.mpStorage || !pool.mBlockSize) return nullptr;
    const auto* p = static_cast<const unsigned char*>(block);
    const size_t offset = size_t(p - pool.mpStorage);
    const uint32_t index = uint32_t(offset / pool.mBlockSize);
    {
        plat::ScopedLock l(pool.mLock);
        BlockPool::Entry& e = pool.mpTable[index];
        // tail is the unused rest of the run's last block. Growth that fits into it costs a
        // subtraction and leaves the run as it is.
        if (e.tail >= extra) {
            e.tail = uint16_t(e.tail - extra);
            return block;
        }
        // The run right after is free and long enough: the run grows in place.
        const uint32_t need = (size + extra) / pool.mBlockSize + 1;
        const uint32_t next = index + e.runLength;
        if (next < pool.mBlockCount && !pool.mpTable[next].inUse) {
            uint32_t free = pool.mpTable[next].runLength;
            uint32_t after = next + free;
            // Free space may be split into several runs lying side by side; they are added up
            // until there is enough or a used run or the pool's end is met. The table is not
            // changed until the total is known to suffice.
            while (e.runLength + free < need && after < pool.mBlockCount && !pool.mpTable[after].inUse) {
                free += pool.mpTable[after].runLength;
                after = next + free;
            }
            if (e.runLength + free >= need) {
                const uint32_t rest = e.runLength + free - need;
                e.runLength = need;
                e.tail = uint16_t(uint64_t(need) * pool.mBlockSize - (size + extra));
                // What is left over becomes one free run with its head right after the grown one.
                // Skipping this would leave those blocks without a valid head entry.
                if (rest) pool.mpTable[index + need] = {rest, 0, 0};
                return block;
            }
        }
    }
    // The lock's scope has ended by now, so the pool is not held through alloc, the copy and free.
    void* grown = pool.alloc(size + extra);
    if (grown) std::memcpy(grown, block, size);
    // The old run is given back whether or not the new one was obtained, so the caller's old
    // pointer is dead after this and a null result means the contents are gone.
    pool.free(block);
    return grown;
}

// ---- scratch and boxes ----

KxGeomAABB* sCollision::getSweptQueryBox(ScrColInfoCastConvex* st, uint32_t k, bool adjust) {
    if (!st || !st->mpGeometry) return nullptr;
    auto* box = static_cast<KxGeomAABB*>(getScratchGeometry(GEOM_AABB, k, getThreadSlot()));
    if (!box) return nullptr;
    const vector3& s = st->mPos;
    const vector3& d = st->mEnd;
    vector3 pts[4];
    uint32_t n = 0;
    float r = 0.0f;
    const KxGeometry* g = st->mpGeometry;
    if (g->mType == GEOM_SPHERE) {
        const sphere& sp = static_cast<const KxGeomSphere*>(g)->mSphere;
        const vector3 c = make(sp.pos.x, sp.pos.y, sp.pos.z);
        pts[n++] = add(c, s);
        pts[n++] = add(add(c, s), d);
        r = sp.r;
    } else if (g->mType == GEOM_CAPSULE) {
        const capsule& cp = static_cast<const KxGeomCapsule*>(g)->mCapsule;
        pts[n++] = add(cp.p0, s);
        pts[n++] = add(cp.p1, s);
        pts[n++] = add(add(cp.p0, s), d);
        pts[n++] = add(add(cp.p1, s), d);
        r = cp.r;
    } else {
        return nullptr;
    }
    aabb b = {pts[0], pts[0]};
    for (uint32_t i = 1; i < n; ++i) {
        b.minpos = make(floatMin(b.minpos.x, pts[i].x), floatMin(b.minpos.y, pts[i].y), floatMin(b.minpos.z, pts[i].z));
        b.maxpos = make(floatMax(b.maxpos.x, pts[i].x), floatMax(b.maxpos.y, pts[i].y), floatMax(b.maxpos.z, pts[i].z));
    }
    b.minpos = make(b.minpos.x - r, b.minpos.y - r, b.minpos.z - r);
    b.maxpos = make(b.maxpos.x + r, b.maxpos.y + r, b.maxpos.z + r);
    // The adjust state is never created by a query; its widening reads the
    // parameter's mode and two points.
    if (adjust && st->isKindOf(&ScrColInfoAdjustPosition::DTI) && st->mpParam && st->mpParam->mMode == 1) {
        // The two points are taken in after the radius was added, so the box reaches exactly to
        // them with no margin.
        for (const vector3* q : {&st->mpParam->mVector0, &st->mpParam->mVector1}) {
            b.minpos = make(floatMin(b.minpos.x, q->x), floatMin(b.minpos.y, q->y), floatMin(b.minpos.z, q->z));
            b.maxpos = make(floatMax(b.maxpos.x, q->x), floatMax(b.maxpos.y, q->y), floatMax(b.maxpos.z, q->z));
        }
    }
    box->mAABB = b;
    drawDebug(box, KxNamedColors::Yellow, false);
    return box;
}

// ---- public queries ----

uint32_t sCollision::castSegment(const linesegment& seg, bool twoSided, TriangleInfo* out, const ScrColParam& param) {
    ScrColQuery q(this);
    QueryRow& row = q.fillRow();
    row.testQuad = twoSided ? &QueryTests::testSegmentQuad2 : &QueryTests::testSegmentQuad;
    // Four triangle tests cover the pairs of edge handling and sidedness, so the choice is made
    // once here and not again per triangle.
    row.testTriangle = param.mFlgEdge ? (twoSided ? &QueryTests::castSegmentTriangleBothEdges : &QueryTests::castSegmentTriangleEdges)
                                      : (twoSided ? &QueryTests::castSegmentTriangleBoth : &QueryTests::castSegmentTriangle);
    row.enterLocal = &QueryTests::enterSegmentLocal;
    row.enterWorld = &QueryTests::enterSegmentWorld;
    row.testGeometryUnit = &QueryTests::castSegmentUnitStep;
    row.testHeightCell = &QueryTests::castSegmentHeightCell;
    q.mpParam = &param;

    const vector3 p0 = make(seg.p0.x, seg.p0.y, seg.p0.z), p1 = make(seg.p1.x, seg.p1.y, seg.p1.z);
    const vector3 d = sub(p1, p0);
    const float lenSq = lengthSq(d);
    // A segment without length crosses nothing.
    if (lenSq <= 0.0f) return 0;
    KxGeomLineSegment world, local;
    world.mLineSegment = linesegment(p0, p1);
    local.mLineSegment = linesegment(p0, p1);
    // Start and end are zero because the segment geometries already hold absolute positions.
    ScrColInfoFind st(kZeroVector, kZeroVector, &world, &local, out);
    const float len = floatSqrt(lenSq);
    st.mDir = st.mLocalDir = d;
    st.mUnitDir = st.mLocalUnitDir = scale(d, 1.0f / len);
    st.mLength = st.mLocalLength = make(len, len, len);
    st.mFlgTwoSided = twoSided ? 1 : 0;

    KxGeomAABB grown;
    KxGeometry* shape = &world;
    // Both sides are squared lengths. A short segment walks the world with its box grown by 1 on
    // each side: (0,0,0) to (3,0,0) becomes (-1,-1,-1) to (4,1,1). A longer one walks as the
    // segment itself, since its box could take in far too much. The state keeps the exact segment
    // either way.
    if (lenSq < mThresholdRayLengthSq) {
        grown.mAABB = {make(floatMin(p0.x, p1.x) - 1.0f, floatMin(p0.y, p1.y) - 1.0f, floatMin(p0.z, p1.z) - 1.0f),
                       make(floatMax(p0.x, p1.x) + 1.0f, floatMax(p0.y, p1.y) + 1.0f, floatMax(p0.z, p1.z) + 1.0f)};
        shape = &grown;
    }
    q.mpInfo = &st;
    st.mpParam = &param;
    if (!traverseStaticWorld(shape, &q)) return 0;
    // The listener is called before out is filled and receives a record on this stack frame, so it
    // must copy what it wants to keep.
    if (param.mpNotifyObject && param.mNotifyFunc) (param.mpNotifyObject->*param.mNotifyFunc)(&st.mBestHit, param.mNotifyArg);
    if (out) {
        out->assign(st.mBestHit);
        out->mHitPos = {st.mHitPos.x, st.mHitPos.y, st.mHitPos.z, 0.0f};
        out->mPlane = st.mHitPlane;
        out->mHitNormal = {st.mHitNormal.x, st.mHitNormal.y, st.mHitNormal.z, 0.0f};
        // The state's mHitRatio is stored as it is, without being multiplied by the segment's
        // length.
        out->mHitDist = st.mHitRatio;
    }
    // Mode 0 keeps ground, slope, wall and ceiling apart; it is fixed here and not taken from
    // param.
    return classifyHit(0, st.mHitPlane.y, st.mBestHit.getAttribute());
}

namespace {

void fillSphereRow(sCollision::QueryRow& row) {
    using T = sCollision::QueryTests;
    row.testQuad = &T::castSphereQuad;
    row.testTriangle = &T::castSphereTriangle;
    row.enterLocal = &T::enterSphereLocal;
    row.enterWorld = &T::enterSphereWorld;
    row.testGeometryUnit = &T::castConvexUnitStep;
    row.testHeightCell = &T::castSphereHeightCell;
}

// Shared body of both sphere casts. candidates tells castConvex whether to work from the thread's
// candidate list; if so, that list must have been set before. end goes on by non-const reference,
// so callers should expect it to change.
uint32_t sphereCast(sCollision* c, vector3& end, const vector3& start, const sphere& shape, sCollision::TriangleInfo* out,
                    const sCollision::ScrColParam& param, bool candidates) {
    sCollision::ScrColQuery q(c);
    fillSphereRow(q.fillRow());
    q.mpParam = &param;
    KxGeomSphere world, local;
    world.mSphere = shape;
    local.mSphere = shape;
    // A copy of start, so that writing to end cannot alter it even when the caller passes one
    // vector for both.
    const vector3 s = make(start.x, start.y, start.z);
    sCollision::ScrColInfoCastConvex st(s, sub(end, s), &world, &local, out, 0.01f);
    // The work box lies round the sphere's own centre, not round start, and is larger by 0.01, the
    // same value as the tolerance given to the state.
    if (!candidates) {
        const vector3 centre = make(shape.pos.x, shape.pos.y, shape.pos.z);
        const float r = shape.r + 0.01f;
        st.mWorkBox = {make(centre.x - r, centre.y - r, centre.z - r), make(centre.x + r, centre.y + r, centre.z + r)};
        st.mWork = make(shape.r, shape.r, shape.r);
    }
    return sCollision::QueryTests::castConvex(c, end, s, out, &q, &st, candidates);
}

} // namespace

uint32_t sCollision::castSphereWorld(vector3& end, const vector3& start, const sphere& shape, TriangleInfo* out,
                                     const ScrColParam& param) {
    return sphereCast(this, end, start, shape, out, param, false);
}

uint32_t sCollision::castSphere(vector3& end, const vector3& start, const sphere& shape, PoolBuffer& candidates,
                                TriangleInfo* out, const ScrColParam& param) {
    // The list is registered under the calling thread's slot before the cast that asks for it. The
    // buffer is the caller's and must outlive the call.
    setCandidateList(getThreadSlot(), &candidates);
    return sphereCast(this, end, start, shape, out, param, true);
}

// Capsule counterpart of castSphere, with candidates as its sole route. The row gets no quad test,
// and the state's work vector carries the radius in its three lanes.
uint32_t sCollision::castCapsule(vector3& end, const vector3& start, const capsule& shape, PoolBuffer& candidates,
                                 TriangleInfo* out, const ScrColParam& param) {
    setCandidateList(getThreadSlot(), &candidates);
    ScrColQuery q(this);
    QueryRow& row = q.fillRow();
    row.testTriangle = &QueryTests::castCapsuleTriangle;
    row.enterLocal = &QueryTests::enterCapsuleLocal;
    row.enterWorld = &QueryTests::enterCapsuleWorld;
    row.testGeometryUnit = &QueryTests::castConvexUnitStep;
    row.testHeightCell = &QueryTests::castCapsuleHeightCell;
    q.mpParam = &param;
    KxGeomCapsule world(shape.p0, shape.p1, shape.r), local(shape.p0, shape.p1, shape.r);
    const vector3 s = make(start.x, start.y, start.z);
    ScrColInfoCastConvex st(s, sub(end, s), &world, &local, out, 0.01f);
    st.mWork = make(shape.r, shape.r, shape.r);
    return QueryTests::castConvex(this, end, s, out, &q, &st, true);
}

namespace {

// A stack copy of an area or query shape of one of the kinds the queries
// take; null for the others.
struct QueryShapeCopy {
    KxGeomLineSegment segment;
    KxGeomSphere sphere;
    KxGeomCapsule capsule;
    KxGeomAABB box;
    KxGeomOBB obox;
    KxGeomTriangle tri;
    KxGeometry* take(const KxGeometry& g) {
        KxGeometry* out = nullptr;
        switch (g.mType) {
        case GEOM_LINESEGMENT: out = &segment; break;
        case GEOM_SPHERE: out = &sphere; break;
        case GEOM_CAPSULE: out = &capsule; break;
        case GEOM_AABB: out = &box; break;
        case GEOM_OBB: out = &obox; break;
        case GEOM_TRIANGLE: out = &tri; break;
        default: return nullptr;
        }
        // mType alone chose the member; the class is checked as well, so that copyFrom is not run
        // on an object of another class with the same tag.
        if (!g.isKindOf(out->getDTI())) return nullptr;
        out->copyFrom(g);
        return out;
    }
};

} // namespace

// Common part of the area queries, which differ in state and collector. The state arrives without
// geometries and gets them here; a kind that cannot be copied returns 0 before any walk.
uint32_t sCollision::collectArea(const KxGeometry& area, ScrColInfoGetAreaPoly* st, const ScrColParam& param,
                                 int32_t (*collector)(sCollision*, SbcInfo*, void*)) {
    // Two separate copies, because world and local geometry must be able to differ while a part is
    // being tested.
    QueryShapeCopy a, b;
    KxGeometry* world = a.take(area);
    KxGeometry* local = b.take(area);
    if (!world || !local || !st) return 0;
    st->setGeometries(world, local);
    st->mpCurGeometry = world;
    ScrColQuery q(this);
    QueryRow& row = q.fillRow();
    row.testTriangle = collector;
    row.enterLocal = &QueryTests::enterAreaLocal;
    row.enterWorld = &QueryTests::enterAreaWorld;
    row.testGeometryUnit = &QueryTests::testGeometryUnitArea;
    q.mpParam = &param;
    st->mpParam = &param;
    q.mpInfo = st;
    aabb box;
    area.getAABB(box);
    // The walk is steered by the area's axis-aligned box, while the state holds the real shape for
    // the callbacks. Its return value is not needed, as the result is the state's item count.
    KxGeomAABB shape(box);
    traverseStaticWorld(&shape, &q);
    return st->mItemNum;
}

uint32_t sCollision::getAreaPolygons(const KxGeometry& area, AreaPolygon* out, uint32_t maxCount,
                                     const ScrColParam& param) {
    // A null out makes the capacity 0, so the collector is told there is no room instead of being
    // given a null array with a length.
    ScrColInfoGetAreaPoly st(kZeroVector, kZeroVector, nullptr, nullptr, out ? maxCount : 0, false, kZeroVector, 0.0f);
    st.mpItems = out;
    return collectArea(area, &st, param, &QueryTests::collectAreaPolygon);
}

// Like getAreaPolygons, but the state also carries the direction, limit and switch for choosing by
// facing, and the items are AreaTriangle records. The collector and the item type must be changed
// together, since the array is passed on through the state.
uint32_t sCollision::getAreaPolygonsFacing(const KxGeometry& area, AreaTriangle* out, uint32_t maxCount,
                                           const ScrColParamFacing& param) {
    const vector3 dir = make(param.mFacingDir.x, param.mFacingDir.y, param.mFacingDir.z);
    ScrColInfoGetAreaPoly st(kZeroVector, kZeroVector, nullptr, nullptr, out ? maxCount : 0, param.mFacingOn != 0, dir,
                             param.mFacingLimit);
    st.mpItems = out;
    return collectArea(area, &st, param, &QueryTests::collectAreaTriangle);
}

// Gathers candidates into list and returns how many it holds. The old contents are released first,
// so the list is empty afterwards even when the shape is refused.
uint32_t sCollision::queryGeometry(const KxGeometry& query, PoolBuffer& list, const ScrColParam& param) {
    list.release();
    list.mpBlock = nullptr;
    list.mCount = 0;
    list.mFlag = 0;
    const uint32_t t = query.mType;
    // A triangle is turned away here although QueryShapeCopy could take it, so this list and that
    // switch must be kept in view together.
    if (t != GEOM_LINESEGMENT && t != GEOM_SPHERE && t != GEOM_CAPSULE && t != GEOM_AABB && t != GEOM_OBB) return 0;
    QueryShapeCopy a, b;
    KxGeometry* world = a.take(query);
    KxGeometry* local = b.take(query);
    if (!world || !local) return 0;
    ScrColInfoPreTraverse st;
    st.setGeometries(world, local);
    st.mpCurGeometry = world;
    st.mpHitList = &list;
    st.mpParam = &param;
    ScrColQuery q(this);
    QueryRow& row = q.fillRow();
    row.testTriangle = &QueryTests::collectCandidate;
    row.enterLocal = &QueryTests::enterBoundsLocal;
    row.enterWorld = &QueryTests::enterBoundsWorld;
    row.testGeometryUnit = &QueryTests::queryUnitStep;
    q.mpParam = &param;
    q.mpInfo = &st;
    aabb box;
    query.getAABB(box);
    KxGeomAABB shape(box);
    traverseStaticWorld(&shape, &q);
    return list.mCount;
}
