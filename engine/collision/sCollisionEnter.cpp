// The enter callbacks that point a query's state at world data or at a
// moved part's (or geometry unit's) coordinates before its polygons are
// tested, and the collectors of the area and candidate queries.
#include "engine/collision/sCollisionQuery.h"
#include "engine/collision/sCollisionSbc.h"
#include "engine/collision/uScrollCollision.h"
#include "engine/core/KxVectorOps.h"

#include <cfloat>
#include <cstring>

using namespace kxv;

namespace {

using EnterHit = sCollision::SbcInfo;
using Basic = sCollision::ScrColInfoBasic;


// Box around the eight transformed corners. The bits of k choose the side on each axis: k = 5
// takes max x, min y, max z. The result encloses the turned box but can be larger: a box reaching
// from -1 to 1, turned 45 degrees about z, reaches about 1.414 in x and y.
aabb cornersBox(const aabb& b, const matrix44& m) {
    aabb out = {{FLT_MAX, FLT_MAX, FLT_MAX, 0.0f}, {-FLT_MAX, -FLT_MAX, -FLT_MAX, 0.0f}};
    for (int k = 0; k < 8; ++k) {
        const vector3 p = transformPoint(make(k & 1 ? b.maxpos.x : b.minpos.x, k & 2 ? b.maxpos.y : b.minpos.y,
                                              k & 4 ? b.maxpos.z : b.minpos.z),
                                         m);
        out.minpos = make(floatMin(out.minpos.x, p.x), floatMin(out.minpos.y, p.y), floatMin(out.minpos.z, p.z));
        out.maxpos = make(floatMax(out.maxpos.x, p.x), floatMax(out.maxpos.y, p.y), floatMax(out.maxpos.z, p.z));
    }
    return out;
}

// Needs at least one point, as p[0] is read before the loop.
aabb pointsBox(const vector3* p, uint32_t n) {
    aabb out = {p[0], p[0]};
    for (uint32_t i = 1; i < n; ++i) {
        out.minpos = make(floatMin(out.minpos.x, p[i].x), floatMin(out.minpos.y, p[i].y), floatMin(out.minpos.z, p[i].z));
        out.maxpos = make(floatMax(out.maxpos.x, p[i].x), floatMax(out.maxpos.y, p[i].y), floatMax(out.maxpos.z, p[i].z));
    }
    // With a single point the box is a plain copy of p[0], w included, so w is cleared for both
    // corners.
    out.minpos.w = out.maxpos.w = 0.0f;
    return out;
}

// The current pointers lead into the state itself, so a copied state would still read the members
// of the one it was copied from.
void pointAtWorld(Basic* st) {
    st->mpCurPos = &st->mPos;
    st->mpCurEnd = &st->mEnd;
    st->mpCurDir = &st->mDir;
    st->mpCurUnitDir = &st->mUnitDir;
    st->mpCurLength = &st->mLength;
}

// Switches the pointers only. The local members hold whatever the last visit left until the caller
// fills them.
void pointAtLocal(Basic* st) {
    st->mpCurPos = &st->mLocalPos;
    st->mpCurEnd = &st->mLocalEnd;
    st->mpCurDir = &st->mLocalDir;
    st->mpCurUnitDir = &st->mLocalUnitDir;
    st->mpCurLength = &st->mLocalLength;
}

// A null shape or one of another kind is left alone, so callers need not check what they were
// given.
void setBoxShape(KxGeometry* shape, const aabb& box) {
    if (shape && shape->mType == GEOM_AABB) static_cast<KxGeomAABB*>(shape)->mAABB = box;
}

// A convex cast's state at the world start and motion.
void convexWorld(Basic* st) {
    // The world values are copied into the local members, which replaces what a moved part visited
    // earlier left there. World and moved visits then both read through the same local members.
    st->mLocalPos = st->mPos;
    st->mLocalEnd = st->mEnd;
    st->mpLocalGeometry->copyFrom(*st->mpGeometry);
    pointAtLocal(st);
    st->mpCurGeometry = st->mpLocalGeometry;
}

// Sets the start and the motion only. The caller still has to fill mpLocalGeometry, which holds
// the previous shape until then.
void convexLocal(Basic* st, const EnterHit& h) {
    const matrix44& inv = *h.mpInvWorldMat;
    st->mLocalPos = transformPoint(st->mPos, inv);
    // mEnd is a motion from mPos, not a point. Both end points are transformed and subtracted so
    // that the translation cancels: start 1, motion 2 and an inverse that shifts by -5 give -4 and
    // -2, and the motion stays 2.
    st->mLocalEnd = sub(transformPoint(add(st->mPos, st->mEnd), inv), st->mLocalPos);
    pointAtLocal(st);
    st->mpCurGeometry = st->mpLocalGeometry;
}

} // namespace

// A segment needs no copy in world space: the state is pointed straight at the query's own
// geometry and members.
int32_t sCollision::QueryTests::enterSegmentWorld(sCollision*, KxGeometry*, SbcInfo*, void* state) {
    auto* st = static_cast<Basic*>(state);
    st->mpCurGeometry = st->mpGeometry;
    pointAtWorld(st);
    return 0;
}

int32_t sCollision::QueryTests::enterSegmentLocal(sCollision* c, KxGeometry* shape, SbcInfo* h, void* state) {
    // A part that has not moved has its polygons tested in world coordinates, so the inverse
    // matrix is not read on this path.
    if (!h->mFlgMove) return enterSegmentWorld(c, shape, h, state);
    auto* st = static_cast<Basic*>(state);
    const linesegment& w = static_cast<const KxGeomLineSegment*>(st->mpGeometry)->mLineSegment;
    const matrix44& inv = *h->mpInvWorldMat;
    const vector3 a = transformPoint(w.p0, inv), b = transformPoint(w.p1, inv);
    static_cast<KxGeomLineSegment*>(st->mpLocalGeometry)->mLineSegment = linesegment(a, b);
    // The shape passed in has to follow into the part's frame as well: a segment takes the same
    // ends, a box is put around them, and other kinds stay as they are.
    if (shape) {
        if (shape->mType == GEOM_LINESEGMENT) static_cast<KxGeomLineSegment*>(shape)->mLineSegment = linesegment(a, b);
        else {
            const vector3 ends[2] = {a, b};
            setBoxShape(shape, pointsBox(ends, 2));
        }
    }
    st->mLocalDir = sub(b, a);
    // Measured again from the transformed ends rather than taken from the world length, so it
    // agrees with mLocalDir even if the matrix scales.
    const float len = floatSqrt(lengthSq(st->mLocalDir));
    st->mLocalLength = make(len, len, len);
    // A segment of zero length keeps its zero direction, which avoids dividing by zero.
    st->mLocalUnitDir = len > 0.0f ? scale(st->mLocalDir, 1.0f / len) : st->mLocalDir;
    pointAtLocal(st);
    st->mpCurGeometry = st->mpLocalGeometry;
    return 0;
}

int32_t sCollision::QueryTests::enterSphereWorld(sCollision*, KxGeometry*, SbcInfo*, void* state) {
    convexWorld(static_cast<Basic*>(state));
    return 0;
}

int32_t sCollision::QueryTests::enterSphereLocal(sCollision* c, KxGeometry* shape, SbcInfo* h, void* state) {
    if (!h->mFlgMove) return enterSphereWorld(c, shape, h, state);
    auto* st = static_cast<Basic*>(state);
    // Has to come first: the capsule built below starts from the mLocalPos and mLocalEnd it sets.
    convexLocal(st, *h);
    const sphere& w = static_cast<const KxGeomSphere*>(st->mpGeometry)->mSphere;
    sphere& l = static_cast<KxGeomSphere*>(st->mpLocalGeometry)->mSphere;
    // The sphere's position is an offset from mPos, so it is only rotated. Transforming it as a
    // point would add the translation a second time, as mLocalPos already has it.
    const vector3 off = transformVector(make(w.pos.x, w.pos.y, w.pos.z), *h->mpInvWorldMat);
    l.pos = {off.x, off.y, off.z};
    // The radius is carried over unscaled, so the part's matrix is taken to be free of scale.
    l.r = w.r;
    if (shape) {
        if (shape->mType == GEOM_CAPSULE) {
            capsule& cp = static_cast<KxGeomCapsule*>(shape)->mCapsule;
            // The swept sphere is a capsule from the centre at the start to the centre at the end
            // of the motion.
            cp.p0 = add(st->mLocalPos, off);
            cp.p1 = add(cp.p0, st->mLocalEnd);
            cp.r = w.r;
        } else if (shape->mType == GEOM_AABB) {
            // Called last, once the state points at the local shape and motion.
            getQueryShapeBounds(*st, &static_cast<KxGeomAABB*>(shape)->mAABB);
        }
    }
    return 0;
}

int32_t sCollision::QueryTests::enterCapsuleWorld(sCollision*, KxGeometry*, SbcInfo*, void* state) {
    convexWorld(static_cast<Basic*>(state));
    return 0;
}

int32_t sCollision::QueryTests::enterCapsuleLocal(sCollision* c, KxGeometry* shape, SbcInfo* h, void* state) {
    if (!h->mFlgMove) return enterCapsuleWorld(c, shape, h, state);
    auto* st = static_cast<Basic*>(state);
    convexLocal(st, *h);
    const capsule& w = static_cast<const KxGeomCapsule*>(st->mpGeometry)->mCapsule;
    capsule& l = static_cast<KxGeomCapsule*>(st->mpLocalGeometry)->mCapsule;
    // Like the sphere's position, both ends are relative to mPos and are turned without the
    // translation.
    l.p0 = transformVector(w.p0, *h->mpInvWorldMat);
    l.p1 = transformVector(w.p1, *h->mpInvWorldMat);
    l.r = w.r;
    if (shape && shape->mType == GEOM_AABB) getQueryShapeBounds(*st, &static_cast<KxGeomAABB*>(shape)->mAABB);
    return 0;
}

int32_t sCollision::QueryTests::enterAreaWorld(sCollision*, KxGeometry*, SbcInfo*, void* state) {
    auto* st = static_cast<Basic*>(state);
    // Copied instead of pointed at, because collectAreaTriangle tests against mpLocalGeometry
    // directly and must find the area there after a world visit too.
    st->mpLocalGeometry->copyFrom(*st->mpGeometry);
    st->mpCurGeometry = st->mpLocalGeometry;
    return 0;
}

int32_t sCollision::QueryTests::enterAreaLocal(sCollision* c, KxGeometry* shape, SbcInfo* h, void* state) {
    if (!h->mFlgMove) return enterAreaWorld(c, shape, h, state);
    auto* st = static_cast<Basic*>(state);
    const matrix44& inv = *h->mpInvWorldMat;
    // The box is replaced by its own transform, so it must hold world coordinates on entry.
    // Entering twice without restoring it would apply the inverse twice.
    if (shape && shape->mType == GEOM_AABB) setBoxShape(shape, cornersBox(static_cast<KxGeomAABB*>(shape)->mAABB, inv));
    KxGeometry* l = st->mpLocalGeometry;
    const KxGeometry* w = st->mpGeometry;
    // The casts below are unchecked: mpLocalGeometry must have been made with the same kind as
    // mpGeometry.
    switch (w->mType) {
    case GEOM_SPHERE: {
        const sphere& ws = static_cast<const KxGeomSphere*>(w)->mSphere;
        // An area's sphere holds an absolute position, not an offset as in a cast, so it is
        // transformed as a point.
        const vector3 p = transformPoint(make(ws.pos.x, ws.pos.y, ws.pos.z), inv);
        static_cast<KxGeomSphere*>(l)->mSphere = {{p.x, p.y, p.z}, ws.r};
        break;
    }
    case GEOM_CAPSULE: {
        const capsule& wc = static_cast<const KxGeomCapsule*>(w)->mCapsule;
        capsule& lc = static_cast<KxGeomCapsule*>(l)->mCapsule;
        lc.p0 = transformPoint(wc.p0, inv);
        lc.p1 = transformPoint(wc.p1, inv);
        lc.r = wc.r;
        break;
    }
    case GEOM_AABB:
        // The result stays axis-aligned in the part's frame, so for a turned part it covers more
        // than the world box did.
        static_cast<KxGeomAABB*>(l)->mAABB = cornersBox(static_cast<const KxGeomAABB*>(w)->mAABB, inv);
        break;
    case GEOM_OBB: {
        const obb& wo = static_cast<const KxGeomOBB*>(w)->mOBB;
        obb& lo = static_cast<KxGeomOBB*>(l)->mOBB;
        // The whole box is copied first to keep its extents. Then the three axis rows are turned
        // as vectors and the fourth row, the centre, is moved as a point.
        lo = wo;
        for (int r = 0; r < 3; ++r) {
            const vector3 a = transformVector(make(wo.coord.m[r][0], wo.coord.m[r][1], wo.coord.m[r][2]), inv);
            lo.coord.m[r][0] = a.x, lo.coord.m[r][1] = a.y, lo.coord.m[r][2] = a.z;
        }
        const vector3 ctr = transformPoint(make(wo.coord.m[3][0], wo.coord.m[3][1], wo.coord.m[3][2]), inv);
        lo.coord.m[3][0] = ctr.x, lo.coord.m[3][1] = ctr.y, lo.coord.m[3][2] = ctr.z;
        break;
    }
    case GEOM_TRIANGLE: {
        const triangle& wt = static_cast<const KxGeomTriangle*>(w)->mTriangle;
        triangle& lt = static_cast<KxGeomTriangle*>(l)->mTriangle;
        lt.p0 = transformPoint(wt.p0, inv);
        lt.p1 = transformPoint(wt.p1, inv);
        lt.p2 = transformPoint(wt.p2, inv);
        break;
    }
    case GEOM_LINESEGMENT: {
        const linesegment& ws = static_cast<const KxGeomLineSegment*>(w)->mLineSegment;
        static_cast<KxGeomLineSegment*>(l)->mLineSegment = linesegment(transformPoint(ws.p0, inv), transformPoint(ws.p1, inv));
        break;
    }
    default: l->copyFrom(*w); break;
    }
    st->mpCurGeometry = l;
    return 0;
}

// Only the shape is updated. The current pointers of the state stay untouched, as the candidate
// collectors test mpGeometry in world space.
int32_t sCollision::QueryTests::enterBoundsWorld(sCollision*, KxGeometry* shape, SbcInfo*, void* state) {
    auto* st = static_cast<Basic*>(state);
    if (shape) {
        aabb b;
        st->mpGeometry->getAABB(b);
        setBoxShape(shape, b);
    }
    return 0;
}

// Has no branch for unmoved parts, so the inverse matrix must be set whenever a shape is passed.
int32_t sCollision::QueryTests::enterBoundsLocal(sCollision*, KxGeometry* shape, SbcInfo* h, void* state) {
    auto* st = static_cast<Basic*>(state);
    if (!shape) return 0;
    aabb b;
    st->mpGeometry->getAABB(b);
    const vector3 c = scale(add(b.minpos, b.maxpos), 0.5f);
    // The half diagonal reaches the corners under any rotation, so only the centre needs
    // transforming. Half sizes of 1, 1, 1 give a radius of about 1.732 and a cube of that half
    // size around the moved centre: looser than cornersBox, but cheaper.
    const float r = floatSqrt(lengthSq(sub(b.maxpos, c)));
    const vector3 l = transformPoint(c, *h->mpInvWorldMat);
    setBoxShape(shape, {make(l.x - r, l.y - r, l.z - r), make(l.x + r, l.y + r, l.z + r)});
    return 0;
}

// ---- collectors ----

namespace {

// Without the flag any normal passes. The comparison is strict: with a limit of 0 and a direction
// of (0, -1, 0), a normal of (0, 1, 0) gives -1 and passes, while a sideways one gives 0 and
// fails.
bool facingPasses(const sCollision::ScrColInfoGetAreaPoly& st, const vector3& n) {
    return !st.mFlgFacing || dot(st.mFacingDir, n) < st.mFacingLimit;
}

} // namespace

// Returns 1 when an item was added and 0 otherwise. Once the list is full, further polygons are
// dropped without a sign to the caller.
int32_t sCollision::QueryTests::collectAreaPolygon(sCollision*, SbcInfo* h, void* state) {
    auto* st = static_cast<ScrColInfoGetAreaPoly*>(state);
    if (st->mItemNum >= st->mItemMax || !st->mpItems) return 0;
    // The place just past the used ones. It counts only once mItemNum is raised, so an early
    // return adds nothing.
    AreaPolygon& e = static_cast<AreaPolygon*>(st->mpItems)[st->mItemNum];
    const KxGeometry* box = st->mpCurGeometry;
    vector3 v[3];
    int32_t index = -1;
    if (h->mpGeometryUnit) {
        const aabb* gb = h->mpGeometryUnit->getGeometryAABB(uint32_t(h->mGeometryNo));
        const KxGeometry* g = h->mpGeometryUnit->getGeometry(uint32_t(h->mGeometryNo));
        // The box test comes first as the cheaper one. A geometry has no triangle, so its item
        // gets index -1 and its mVertex is not written.
        if (!gb || !g || !box->isHit(*gb) || !box->isHitGeom(*g)) return 0;
        st->mBestHit.assign(*h);
        e.mPolygonIndex = -1;
        e.mInfo.assign(*h);
        ++st->mItemNum;
        return 1;
    }
    if (!h->getLocalTriangle(&v[0], &v[1], &v[2])) return 0;
    // Neither a height field nor a part: the polygon is a skinned one, and skinning can collapse a
    // triangle.
    if (h->mHeightFieldNo == -1 && !h->mpPartInfo && QueryTests::isDegenerateSkinned(v[0], v[1], v[2])) return 0;
    const triangle t = {v[0], v[1], v[2]};
    if (!box->isHit(t)) return 0;
    vector3 n;
    if (h->mHeightFieldNo != -1) h->getLocalNormal(&n);
    else h->getNormal(&n);
    if (!facingPasses(*st, n)) return 0;
    // mPolyNo counts within the part: with firstPolygon 120 and mPolyNo 5 the index is 125. Height
    // field polygons keep -1.
    if (h->mHeightFieldNo == -1 && h->mpPartInfo)
        index = int32_t(h->mpPartInfo->firstPolygon) + h->mPolyNo;
    // Skinned polygons have no index into a resource either.
    h->getWorldTriangle(&e.mVertex[0], &e.mVertex[1], &e.mVertex[2]);
    // For a height field the vertices the area was tested with replace the ones getWorldTriangle
    // gave.
    if (h->mHeightFieldNo != -1) e.mVertex[0] = v[0], e.mVertex[1] = v[1], e.mVertex[2] = v[2];
    e.mPolygonIndex = index;
    e.mInfo.assign(*h);
    ++st->mItemNum;
    return 1;
}

// Keeps the three world vertices and nothing else, so geometry units, which have no triangle, are
// passed over.
int32_t sCollision::QueryTests::collectAreaTriangle(sCollision*, SbcInfo* h, void* state) {
    auto* st = static_cast<ScrColInfoGetAreaPoly*>(state);
    if (st->mItemNum >= st->mItemMax || !st->mpItems || h->mpGeometryUnit) return 0;
    vector3 v[3];
    if (!h->getLocalTriangle(&v[0], &v[1], &v[2])) return 0;
    if (h->mHeightFieldNo == -1 && !h->mpPartInfo && QueryTests::isDegenerateSkinned(v[0], v[1], v[2])) return 0;
    const triangle t = {v[0], v[1], v[2]};
    if (!st->mpLocalGeometry->isHit(t)) return 0;
    vector3 n;
    h->getNormal(&n);
    if (!facingPasses(*st, n)) return 0;
    AreaTriangle& e = static_cast<AreaTriangle*>(st->mpItems)[st->mItemNum];
    h->getWorldTriangle(&e.mVertex[0], &e.mVertex[1], &e.mVertex[2]);
    ++st->mItemNum;
    return 1;
}

namespace {

// One compact record more in the list; a list that cannot grow is
// released and marked incomplete, and it takes the null block before the
// release so that nothing is freed twice.
bool appendCandidate(sCollision* c, sCollision::PoolBuffer* list, const sCollision::SbcCompact& rec) {
    // Once marked incomplete, the list refuses further records, so it cannot start again from
    // empty and pass for a whole one.
    if (list->mFlag) return false;
    constexpr uint32_t kSize = sizeof(sCollision::SbcCompact);
    // Passes the bytes in use and the bytes to add. With 3 records held, the new one is copied in
    // at 3 * kSize.
    void* grown = c->growPoolBlock(list->mpBlock, list->mCount * kSize, kSize);
    if (!grown) {
        list->mpBlock = nullptr;
        list->mCount = 0;
        list->mFlag = 1;
        return false;
    }
    list->mpBlock = grown;
    std::memcpy(static_cast<unsigned char*>(grown) + size_t(list->mCount) * kSize, &rec, kSize);
    ++list->mCount;
    return true;
}

} // namespace

int32_t sCollision::QueryTests::collectCandidate(sCollision* c, SbcInfo* h, void* state) {
    auto* st = static_cast<ScrColInfoPreTraverse*>(state);
    PoolBuffer* list = st->mpHitList;
    if (!list || list->mFlag) return 0;
    vector3 v[3] = {kZeroVector, kZeroVector, kZeroVector};
    h->getWorldTriangle(&v[0], &v[1], &v[2]);
    const triangle t = {v[0], v[1], v[2]};
    if (!st->mpGeometry->isHit(t)) return 0;
    // Only the last record is compared, which relies on the two triangles of a quad arriving one
    // directly after the other.
    if (h->mpPartInfo && list->mCount) {
        const auto& last = static_cast<const SbcCompact*>(list->mpBlock)[list->mCount - 1];
        // The quad's second triangle: its first already stands for it.
        if (last.mPolySbcNo == h->mPolySbcNo && last.mPartNo == h->mPartNo && last.mQuadNo == h->mQuadNo &&
            last.mpGeometryUnit == nullptr && last.mHeightFieldNo == -1)
            return 0;
    }
    return appendCandidate(c, list, h->compact()) ? 1 : 0;
}

// The geometries of the unit come back through reportAreaGeometry, which hands them to the query's
// own triangle test.
bool sCollision::QueryTests::testGeometryUnitArea(sCollision* c, const aabb& box, ScrColQuery* q,
                                                  uScrollCollisionGeometry* unit, void*) {
    return c->testGeometryUnit(box, q, unit, nullptr, &reportAreaGeometry);
}

bool sCollision::QueryTests::reportAreaGeometry(sCollision* c, ScrColQuery* q, SbcInfo* h, KxGeometry*, void*,
                                                uScrollCollisionGeometry*, int32_t i) {
    // The number must be set before the test, since collectAreaPolygon uses it to fetch the
    // geometry and its box.
    h->setGeometryNo(i);
    return q->row().testTriangle && q->row().testTriangle(c, h, q->mpInfo) != 0;
}

bool sCollision::QueryTests::queryUnitStep(sCollision* c, const aabb& box, ScrColQuery* q,
                                           uScrollCollisionGeometry* unit, void*) {
    return c->testGeometryUnit(box, q, unit, nullptr, &collectGeometry);
}

// Compares boxes only, so a recorded geometry may still miss the query's real shape; the list
// holds candidates, not hits.
bool sCollision::QueryTests::collectGeometry(sCollision* c, ScrColQuery* q, SbcInfo* h, KxGeometry*, void*,
                                             uScrollCollisionGeometry* unit, int32_t i) {
    auto* st = static_cast<ScrColInfoPreTraverse*>(q->mpInfo);
    const aabb* gb = unit->getGeometryAABB(uint32_t(i));
    if (!gb || !st->mpHitList) return false;
    aabb qb;
    st->mpGeometry->getAABB(qb);
    // The geometry's box is in the unit's frame: compare in the world.
    const aabb wb = h->mFlgMove ? cornersBox(*gb, *h->mpWorldMat) : *gb;
    if (isBoxDisjoint(qb, wb)) return false;
    return appendCandidate(c, st->mpHitList, h->compact());
}
