// The tests the static-world walk calls for each primitive it reaches: a
// segment, sphere or capsule against a polygon, a leaf of two, a height
// cell or a geometry of a geometry unit, each keeping the nearest hit in
// the query's state; the enter callbacks that put a query into a moved
// part's coordinates; the convex-cast driver; and the collectors of the
// area and candidate queries. Nothing here allocates but the growth of a
// candidate list.
#include "engine/collision/KxDistance.h"
#include "engine/collision/KxMeshSweep.h"
#include "engine/collision/KxPrimitiveTest.h"
#include "engine/collision/KxTriangleContact.h"
#include "engine/collision/KxTriangleTest.h"
#include "engine/collision/rCollisionHeightField.h"
#include "engine/collision/sCollisionQuery.h"
#include "engine/collision/sCollisionSbc.h"
#include "engine/collision/sCollisionSkin.h"
#include "engine/collision/uScrollCollision.h"
#include "engine/core/KxVectorOps.h"

#include <cfloat>
#include <cmath>
#include <cstring>

using namespace kxv;

namespace {

using Hit = sCollision::SbcInfo;
using Find = sCollision::ScrColInfoFind;
using Convex = sCollision::ScrColInfoCastConvex;
using Tests = sCollision::QueryTests;

// Takes only x, y and z, so a w value stored with a packed vertex or normal does not travel into
// the arithmetic.
vector3 qv3(const vector3& v) { return make(v.x, v.y, v.z); }

// One polygon's corners and stored normal in the coordinates of its part. The other fields are
// usable only while ok is set; a failed triangle fetch leaves the normal zero.
struct PolygonData {
    vector3 v[3];
    vector3 n;
    bool ok;
};

// The shape check runs only for polygons that report isDynamicAlive, whose corners may have
// collapsed. Other polygons are taken as stored, and their normal may still be zero, which is why
// the convex tests also call hasFace.
PolygonData fetchPolygon(const Hit& h) {
    PolygonData p{};
    p.ok = h.getLocalTriangle(&p.v[0], &p.v[1], &p.v[2]);
    if (!p.ok) return p;
    h.getLocalNormal(&p.n);
    if (h.isDynamicAlive() && Tests::isDegenerateSkinned(p.v[0], p.v[1], p.v[2])) p.ok = false;
    return p;
}

// A polygon without a face (its stored normal is zero) has nothing for a
// sphere or capsule to stop at.
bool hasFace(const PolygonData& p) { return lengthSq(p.n) >= FLT_EPSILON;
}

// Saves the query's local start and end beside the hit, because the working pair changes when the
// walk enters another part. castConvex later turns this saved pair back into a world position with
// the matrix of the winning hit, so all three must be written together.
void recordHit(sCollision::ScrColInfoBasicBase* st, const Hit& h) {
    st->mHitLocalPos = st->mLocalPos;
    st->mHitLocalEnd = st->mLocalEnd;
    st->mBestHit.assign(h);
}

// The segment in use: the current shape's ends.
const linesegment& currentSegment(const Find& st) {
    // The cast is unchecked, so this may be called only while the current shape is a line segment.
    // castSegmentGeometry tests mType first because it also serves other shapes.
    return static_cast<const KxGeomLineSegment*>(st.mpCurGeometry)->mLineSegment;
}

// A segment hit: position and plane in world coordinates for a moved part.
void takeSegmentHit(Find* st, const Hit& h, const vector3& p, const vector3& n, float d, float r) {
    // The hit normal of a segment is its own reversed direction. The polygon's normal goes into
    // mHitPlane instead, so the two usually differ.
    const vector3 back = scale(*st->mpCurUnitDir, -1.0f);
    if (h.mFlgMove) {
        const matrix44& w = *h.mpWorldMat;
        st->mHitPos = transformPoint(p, w);
        const vector3 wn = transformVector(n, w);
        // The d passed in belongs to the part's coordinates, so after rotating the normal the
        // distance is worked out again from the world hit point.
        st->mHitPlane = {wn.x, wn.y, wn.z, -dot(wn, st->mHitPos)};
        st->mHitNormal = transformVector(back, w);
    } else {
        st->mHitPos = p;
        st->mHitPlane = {n.x, n.y, n.z, d};
        st->mHitNormal = back;
    }
    st->mFlgBodyHit = 1;
    recordHit(st, h);
    st->mHitRatio = r;
}

// Common body of the four triangle callbacks. The ratio is a fraction of the whole segment, with
// FLT_MAX for a miss, and the best ratio so far goes in as the limit, so a farther polygon never
// reaches takeSegmentHit.
int32_t segmentTriangle(Hit* h, void* state, bool twoSided, bool edges) {
    auto* st = static_cast<Find*>(state);
    const PolygonData poly = fetchPolygon(*h);
    if (!poly.ok) return 0;
    const linesegment& s = currentSegment(*st);
    const vector3 S = qv3(s.p0), D = *st->mpCurDir;
    const float r = Tests::segmentTriangleRatio(S, D, poly.v[0], poly.v[1], poly.v[2], poly.n, twoSided, edges,
                                                st->mHitRatio);
    if (r == FLT_MAX) return 0;
    takeSegmentHit(st, *h, add(S, scale(D, r)), poly.n, -dot(poly.n, poly.v[0]), r);
    return 1;
}

// Tests both polygons of a leaf with a single plane intersection, using the plane of the leaf's
// first polygon for both. It needs both polygons present; a leaf where either lookup gives null
// reports no hit.
int32_t segmentQuad(sCollision*, Hit* h, void* state, bool twoSided) {
    auto* st = static_cast<Find*>(state);
    rCollision* r = h->getPolyResource();
    const rCollision::Leaf* leaf = r ? r->getLeaf(uint32_t(h->mPartNo), uint32_t(h->mQuadNo)) : nullptr;
    if (!leaf || !h->mpPartInfo) return 0;
    const rCollision::Polygon* p0 = r->getLeafPolygon(uint32_t(h->mPartNo), *leaf, 0);
    const rCollision::Polygon* p1 = r->getLeafPolygon(uint32_t(h->mPartNo), *leaf, 1);
    if (!p0 || !p1) return 0;
    // Slots 0 to 2 hold the corners of the first polygon and 3 to 5 those of the second. The
    // leaf's corner bytes index this table, so the fill order must not change.
    vector3 table[6];
    for (uint32_t k = 0; k < 3; ++k) {
        table[k] = qv3(h->mpVertex[p0->vertex[k]]);
        table[3 + k] = qv3(h->mpVertex[p1->vertex[k]]);
    }
    const vector3 n = qv3(p0->normal);
    const float d = -dot(n, table[0]);
    const float c = dot(n, *st->mpCurUnitDir);
    // The cosine uses the unit direction, so the parallel limit does not depend on segment length.
    // It also keeps the division below away from a zero divisor.
    if ((!twoSided && c > 0.0f) || absFloat(c) < 0.0001f) return 0;
    const linesegment& s = currentSegment(*st);
    const vector3 S = qv3(s.p0), D = *st->mpCurDir;
    // A fraction of the segment: with the plane y = 0, a start at y = 2 and D.y = -4, t is -(2 +
    // 0) / -4 = 0.5. A hit at exactly the best ratio so far still replaces it.
    const float t = -(dot(n, S) + d) / dot(n, D);
    if (t > st->mHitRatio || t < 0.0f || t > 1.0f) return 0;
    const vector3 X = add(S, scale(D, t));
    // The two triangles share corners k[0] and k[1] and differ in the third, k[2] or k[3]. Region
    // 0 means the point is inside, and a point both would accept goes to the first polygon.
    const uint8_t* k = leaf->corner;
    uint32_t hitPoly;
    if (sCollision::classifyTrianglePoint(table[k[0]], table[k[1]], table[k[2]], X) == 0) hitPoly = leaf->polygon[0];
    else if (sCollision::classifyTrianglePoint(table[k[0]], table[k[1]], table[k[3]], X) == 0) hitPoly = leaf->polygon[1];
    else return 0;
    // The polygon must be written into h before takeSegmentHit, which copies h into the best hit.
    // The leaf's polygon number counts from the part's first polygon, hence the added offset.
    h->mPolyNo = int32_t(hitPoly);
    h->mpPolygon = &r->mpPolygons[h->mpPartInfo->firstPolygon + hitPoly];
    takeSegmentHit(st, *h, X, n, d, t);
    return 1;
}

// The cell's corners and shape: flat (one height) or a plane bounded by
// the parallelogram on its two edges.
struct CellShape {
    // Stays false when the cell gives no usable shape; callers must then ignore the other fields.
    // When it is true, flat selects flatCell and otherwise slope is filled, while plane, tri and
    // corner are valid in both cases.
    bool ok = false;
    bool flat = false;
    rect3d_xz flatCell = {};
    rect3d_collision slope;
    Plane plane = {};
    triangle tri[2];
    vector3 corner[4];
};

// Builds the shape from the group of the cell named in h. No height field, no group or no
// triangles gives a result with ok false, which the callers turn into no hit.
CellShape cellShapeOf(const Hit& h) {
    CellShape c;
    rCollisionHeightField* r = h.getHeightFieldResource();
    const int32_t g = r ? r->getGroupIndex(h.mHfCellX, h.mHfCellZ) : -1;
    const rCollisionHeightField::Group* grp = g >= 0 ? r->getGroup(uint32_t(g)) : nullptr;
    if (!grp || !r->getCellTriangles(uint32_t(g), c.tri, c.corner)) return c;
    const vector3 &a = c.corner[0], &d = c.corner[3];
    if (grp->castFlag) {
        c.flat = true;
        // The plane faces straight up at the height of the first corner: a cell at height 3 gets
        // distance -3, so points with y = 3 lie on it.
        c.plane = {{0.0f, 1.0f, 0.0f}, -a.y};
        // Corners 0 and 3 lie diagonally opposite, so their smaller and larger x and z bound the
        // whole cell whichever way the corners run.
        const float x0 = floatMin(a.x, d.x), x1 = floatMax(a.x, d.x), z0 = floatMin(a.z, d.z), z1 = floatMax(a.z, d.z);
        // Four x, z pairs followed by the shared height, in the layout that rect3d_xz is copied
        // from.
        const float v[9] = {x0, z0, x0, z1, x1, z0, x1, z1, a.y};
        std::memcpy(c.flatCell.v, v, sizeof v);
    } else if (grp->singleCell) {
        sCollision::QueryTests::setMeshTriangle(&c.slope, c.corner[0], c.corner[1], c.corner[2], c.corner[3],
                                                qv3(grp->normal0));
        c.plane = c.slope.plane;
    } else {
        // A group with neither flag has no single plane, so the shape is returned with ok still
        // false.
        return c;
    }
    c.ok = true;
    return c;
}

// Only the first triangle is tested; any point outside it is credited to the second. The caller
// must already know that the point lies in the cell.
void setCellTriangle(Hit* h, const CellShape& c, const vector3& p) {
    h->mHfTriNo = getTrianglePointRegion(c.tri[0], p) == 0 ? 0 : 1;
}

// Writes a sweep result as the state's contact: the shape's position at
// first contact along its motion, the normal in world coordinates for a
// moved part.
void takeContact(Convex* st, const Hit& h, const KxHitInfo& c) {
    const vector3 m = st->mLocalEnd;
    const float len = floatSqrt(lengthSq(m));
    // A motion too short to normalise is used as it stands, which avoids dividing by zero; the
    // position then stays practically at the start.
    const vector3 u = len < FLT_EPSILON ? m : scale(m, 1.0f / len);
    st->mContact.mPos = add(st->mLocalPos, scale(u, c.mRayDist));
    // The normal is rotated only when the query asks for world normals and the part has moved.
    // mHitNormal is copied from this value by the callers, so it follows the same choice.
    st->mContact.mNormal = st->mFlgWorldNormal && h.mFlgMove ? transformVector(c.mNormal, *h.mpWorldMat) : c.mNormal;
    st->mContact.mSeparation = c.mSeparation;
    st->mContact.mRayDist = c.mRayDist;
    st->mContact.mHit = c.mHit;
}

float motionLength(const Convex& st) { return floatSqrt(lengthSq(st.mLocalEnd)); }

// The ratio of a travel along the motion; 0 without motion.
float travelRatio(float travel, float len) { return len > 0.0f ? travel / len : 0.0f; }

// Shared sweep of a sphere or capsule against a height cell. The flag must match the real type of
// mpLocalGeometry, as the casts below are unchecked, and a result replaces the best hit when its
// ratio is equal or smaller.
int32_t convexCell(Hit* h, void* state, bool isCapsule) {
    auto* st = static_cast<Convex*>(state);
    const CellShape c = cellShapeOf(*h);
    if (!c.ok) return 0;
    KxHitInfo info = freshHitInfo();
    uint32_t code = 0;
    const vector3 m = st->mLocalEnd;
    bool hit;
    if (isCapsule) {
        const capsule& lc = static_cast<const KxGeomCapsule*>(st->mpLocalGeometry)->mCapsule;
        capsule cap;
        // The local geometry is kept relative to the query position, so the position is added into
        // a working copy and the shared shape stays unchanged.
        cap.p0 = add(lc.p0, st->mLocalPos);
        cap.p1 = add(lc.p1, st->mLocalPos);
        cap.r = lc.r;
        hit = c.flat ? sweepCapsuleFlatCell(cap, c.flatCell, m, &info, &code, true)
                     : sweepCapsuleSlopeCell(cap, c.slope, m, &info, &code, true);
    } else {
        const sphere& ls = static_cast<const KxGeomSphere*>(st->mpLocalGeometry)->mSphere;
        sphere sp = ls;
        sp.pos = {ls.pos.x + st->mLocalPos.x, ls.pos.y + st->mLocalPos.y, ls.pos.z + st->mLocalPos.z};
        hit = c.flat ? sweepSphereFlatCell(sp, c.flatCell, m, &info, &code, true)
                     : sweepSphereSlopeCell(sp, c.slope, m, &info, &code, true);
    }
    if (!hit) return 0;
    // Without motion the ratio is 0, never a division by zero.
    const float ratio = travelRatio(info.mRayDist, motionLength(*st));
    if (ratio > st->mHitRatio) return 0;
    // Picks the triangle from the contact point before recordHit copies h; done later, the best
    // hit would keep the triangle number of an earlier test.
    setCellTriangle(h, c, info.mPos);
    takeContact(st, *h, info);
    st->mHitPos = info.mPos;
    st->mHitNormal = st->mContact.mNormal;
    st->mHitPlane = {c.plane.normal.x, c.plane.normal.y, c.plane.normal.z, c.plane.dist};
    recordHit(st, *h);
    st->mHitRatio = ratio;
    // A nonzero code from the sweep is kept as an edge contact, which preferContact lets a
    // slightly farther face contact replace.
    st->mFlgEdgeContact = code != 0;
    st->mFlgPolygonHit = 1;
    st->mContact.mHit = true;
    return 1;
}

// The sphere sweep of a mesh triangle as the convex tests take it.
bool sphereTriangleSweep(const sphere& s, const vector3& motion, const triangle& t, const vector3& n, bool* outEdge,
                         KxHitInfo* c, bool e0, bool e1, bool e2) {
    const vector3 centre = make(s.pos.x, s.pos.y, s.pos.z);
    // A centre behind the face by more than the radius cannot touch it: with radius 5, a signed
    // distance of -6 is refused and -4 goes on.
    if (dot(n, sub(centre, t.p0)) < -s.r) return false;
    // The limit is on the squared length, so a motion under about 0.03 units is handled as a
    // standing overlap test instead of a sweep.
    if (lengthSq(motion) < 0.001f) {
        KxHitInfo ci = freshHitInfo();
        testTrianglePointInfo(t, centre, &ci);
        if (ci.mSeparation > s.r) return false;
        // The contact normal is turned to point from the sphere into the triangle, opposite to the
        // face normal. The edge check at the end relies on this: a pure face contact adds up to
        // zero with n, and anything else counts as an edge.
        ci.mNormal = scale(ci.mNormal, -1.0f);
        // Centre distance becomes surface separation, negative for an overlap: distance 3 with
        // radius 5 gives -2.
        ci.mSeparation -= s.r;
        ci.mRayDist = 0.0f;
        ci.mHit = true;
        *c = ci;
    } else {
        if (dot(motion, n) > 0.0f) return false;
        if (!sweepSphereMeshTriangle(s, t, n, motion, c, e0, e1, e2)) return false;
    }
    *outEdge = lengthSq(add(c->mNormal, n)) > FLT_EPSILON;
    return true;
}

// Must run after takeContact, since it reads the normal from mContact. The plane is stored in the
// part's coordinates, and castConvex rotates it for a moved part.
void finishConvexHit(Convex* st, const Hit& h, const KxHitInfo& c, const vector3& n, const vector3& v0) {
    st->mHitPos = c.mPos;
    st->mHitNormal = st->mContact.mNormal;
    st->mHitPlane = {n.x, n.y, n.z, -dot(n, v0)};
    st->mFlgPolygonHit = 1;
    recordHit(st, h);
    st->mContact.mHit = true;
}

} // namespace

// ---- segments ----

bool sCollision::QueryTests::isDegenerateSkinned(const vector3& a, const vector3& b, const vector3& c) {
    // The zero-length edges are refused first, so the cosine below never divides by zero. After
    // that, nearly collinear edges and tiny faces are refused.
    const vector3 e0 = sub(b, a), e1 = sub(c, b), e2 = sub(a, c);
    if (lengthSq(e0) < FLT_EPSILON || lengthSq(e1) < FLT_EPSILON || lengthSq(e2) < FLT_EPSILON) return true;
    const float cosine = dot(e0, e1) / (floatSqrt(lengthSq(e0)) * floatSqrt(lengthSq(e1)));
    if (absFloat(cosine) >= 0.99999988f) return true;
    // The cross product's length is twice the area, so this refuses triangles with an area below
    // 0.005.
    return lengthSq(cross(e0, e1)) < 1e-4f;
}

// Returns where the segment S + D * r meets the triangle, as a fraction r, or FLT_MAX for no hit
// or one farther than best. Without twoSided, a segment running along the normal, thus coming from
// behind, is refused at once.
float sCollision::QueryTests::segmentTriangleRatio(const vector3& S, const vector3& D, const vector3& v0,
                                                   const vector3& v1, const vector3& v2, const vector3& n,
                                                   bool twoSided, bool edges, float best) {
    const float d = -dot(n, v0);
    const float tden = dot(n, D);
    if (!twoSided && tden > 0.0f) return FLT_MAX;
    float r;
    // Nearly parallel to the plane, the division would be meaningless, so the segment either
    // misses or, with edges set, is measured against the three edges.
    if (absFloat(tden) < 1e-4f) {
        if (!edges) return FLT_MAX;
        // Grazing along the plane: the nearest edge the segment passes
        // within 0.001, as a fraction of the segment.
        const float len = floatSqrt(lengthSq(D));
        if (len <= 0.0f) return FLT_MAX;
        const linesegment seg(S, add(S, D));
        const vector3* ends[3][2] = {{&v0, &v1}, {&v1, &v2}, {&v2, &v0}};
        r = FLT_MAX;
        for (auto& e : ends) {
            float along = 0.0f, alongEdge = 0.0f;
            const float dsq = distSqSegmentSegment(seg, linesegment(*e[0], *e[1]), &along, &alongEdge);
            // The limit applies to the squared distance, which lets an edge up to about 0.032
            // units away count.
            if (dsq > 0.001f) continue;
            // The distance function reports a length along the segment, so it is divided by the
            // segment length to be comparable with best: 2 units along a segment of 8 gives 0.25.
            const float cand = along / len;
            if (cand < r) r = cand;
        }
        if (r == FLT_MAX || r > best) return FLT_MAX;
    } else {
        // A start 3 above the plane with a normal component of motion of -12 gives -3 / -12 =
        // 0.25. Values outside 0 to 1 lie beyond the segment's ends.
        r = -(dot(n, S) + d) / tden;
        if (r > best || r < 0.0f || r > 1.0f) return FLT_MAX;
    }
    const vector3 P = add(S, scale(D, r));
    const vector3* vs[3] = {&v0, &v1, &v2};
    // The point must lie on the inner side of each edge, judged by the corner winding around n, so
    // the stored normal and the corner order have to agree. The -0.1 margin accepts points
    // slightly outside an edge, so a segment through the seam of two neighbours is not lost
    // between them.
    for (uint32_t i = 0; i < 3; ++i) {
        const vector3 a = sub(*vs[i], P), b = sub(*vs[(i + 1) % 3], P);
        if (dot(cross(a, b), n) < -0.1f) return FLT_MAX;
    }
    return r;
}

// This and the following wrappers only fix the side and edge options, giving each combination a
// function with the signature the walk calls.
int32_t sCollision::QueryTests::testSegmentQuad(sCollision* c, SbcInfo* h, void* st) { return segmentQuad(c, h, st, false); }
int32_t sCollision::QueryTests::testSegmentQuad2(sCollision* c, SbcInfo* h, void* st) { return segmentQuad(c, h, st, true); }
int32_t sCollision::QueryTests::castSegmentTriangle(sCollision*, SbcInfo* h, void* st) {
    return segmentTriangle(h, st, false, false);
}
int32_t sCollision::QueryTests::castSegmentTriangleBoth(sCollision*, SbcInfo* h, void* st) {
    return segmentTriangle(h, st, true, false);
}
int32_t sCollision::QueryTests::castSegmentTriangleEdges(sCollision*, SbcInfo* h, void* st) {
    return segmentTriangle(h, st, false, true);
}
int32_t sCollision::QueryTests::castSegmentTriangleBothEdges(sCollision*, SbcInfo* h, void* st) {
    return segmentTriangle(h, st, true, true);
}

// Runs the segment against the geometries of one unit through castSegmentGeometry. That callback
// takes its state from q->mpInfo while this function uses the state argument, so both must be the
// same object.
bool sCollision::QueryTests::castSegmentUnitStep(sCollision* c, const aabb& box, ScrColQuery* q,
                                                 uScrollCollisionGeometry* unit, void* state) {
    auto* st = static_cast<Find*>(state);
    const bool hit = c->testGeometryUnit(box, q, unit, nullptr, &castSegmentGeometry);
    if (hit) {
        // Set only after the test, because the callback overwrites mBestHit with each nearer
        // geometry.
        st->mBestHit.mpGeometryUnit = unit;
        if (st->mpResult) {
            const matrix44& w = *st->mBestHit.mpWorldMat;
            st->mHitPos = transformPoint(st->mHitPos, w);
            st->mHitNormal = transformVector(st->mHitNormal, w);
            // The plane is rebuilt from the position and normal just converted, so those two lines
            // must come first.
            st->mHitPlane = {st->mHitNormal.x, st->mHitNormal.y, st->mHitNormal.z, -dot(st->mHitNormal, st->mHitPos)};
        }
    }
    return hit;
}

bool sCollision::QueryTests::castSegmentGeometry(sCollision*, ScrColQuery* q, SbcInfo* h, KxGeometry* g, void*,
                                                 uScrollCollisionGeometry*, int32_t) {
    auto* st = static_cast<Find*>(q->mpInfo);
    if (!st->mpCurGeometry || !g) return false;
    KxHitInfo c = freshHitInfo();
    c.mRayDist = FLT_MAX;
    c.mSeparation = 0.0f;
    if (!st->mpCurGeometry->isHitCastGeom(*g, *st->mpCurEnd, &c)) return false;
    c.mNormal = scale(c.mNormal, -1.0f);
    float L;
    // A segment measures the travel against its own length, while any other shape measures it
    // against the length of the motion vector. A zero length gives fraction 0 instead of a
    // division by zero.
    if (st->mpCurGeometry->mType == GEOM_LINESEGMENT) {
        const linesegment& s = currentSegment(*st);
        L = floatSqrt(lengthSq(sub(s.p1, s.p0)));
    } else {
        L = floatSqrt(lengthSq(*st->mpCurEnd));
    }
    const float f = L > 0.0f ? c.mRayDist / L : 0.0f;
    // Normally only a strictly smaller fraction wins. Once the best fraction is 0 no fraction can
    // beat it, so the raw travel distance decides.
    if (!(f < st->mHitRatio || (st->mHitRatio <= 0.0f && c.mRayDist < st->mHitTravel))) return false;
    st->mHitLocalPos = *st->mpCurPos;
    st->mHitLocalEnd = *st->mpCurEnd;
    st->mFlgBodyHit = 1;
    st->mFlgUnitHit = 1;
    st->mBestHit.assign(*h);
    st->mHitRatio = f;
    st->mHitPos = c.mPos;
    st->mHitNormal = c.mNormal;
    st->mHitPlane = {c.mNormal.x, c.mNormal.y, c.mNormal.z, -dot(c.mNormal, c.mPos)};
    st->mHitTravel = c.mRayDist;
    st->mHitDepth = c.mSeparation;
    return true;
}

// Intersects the segment with the cell's plane, then checks that the point lies within the cell's
// bounds. The result is dropped only when its ratio is greater than the best one.
int32_t sCollision::QueryTests::castSegmentHeightCell(sCollision*, ScrColQuery* q, void* state) {
    auto* st = static_cast<Find*>(state);
    Hit* h = q->mpHit;
    const CellShape c = h ? cellShapeOf(*h) : CellShape{};
    if (!c.ok) return 0;
    const vector3 u = *st->mpCurUnitDir;
    if (planeDot(c.plane, u) > 0.0f) return 0;
    const linesegment& s = currentSegment(*st);
    float t = 0.0f;
    if (!testSegmentPlane(s, c.plane, &t, FLT_EPSILON)) return 0;
    // Here t is a distance, not a fraction, because it scales the unit direction.
    const vector3 P = add(qv3(s.p0), scale(u, t));
    const vector3 &a = c.corner[0], &d = c.corner[3];
    if (c.flat) {
        if (!(floatMin(a.x, d.x) <= P.x && P.x <= floatMax(a.x, d.x) && floatMin(a.z, d.z) <= P.z &&
              P.z <= floatMax(a.z, d.z)))
            return 0;
    } else {
        // On a slope the point's offset from corner c0 is measured along the two edge axes, and
        // each measure must fall between 0 and that edge's length.
        const vector3 off = sub(P, c.slope.c0);
        const float s1 = dot(off, c.slope.axis1), s2 = dot(off, c.slope.axis2);
        if (s1 < 0.0f || s1 > c.slope.len1 || s2 < 0.0f || s2 > c.slope.len2) return 0;
    }
    // Turns the distance into the fraction used by the other segment tests: 3 units along a
    // segment of 12 gives 0.25. The stored length must not be zero.
    const float ratio = t / st->mpCurLength->x;
    if (ratio > st->mHitRatio) return 0;
    setCellTriangle(h, c, P);
    st->mHitPos = P;
    st->mHitPlane = {c.plane.normal.x, c.plane.normal.y, c.plane.normal.z, c.plane.dist};
    st->mHitNormal = scale(u, -1.0f);
    // Polygon hits set this flag through takeSegmentHit; clearing it keeps the flag in step with
    // the cell that has just replaced such a hit.
    st->mFlgBodyHit = 0;
    recordHit(st, *h);
    st->mHitRatio = ratio;
    return 1;
}

// Fills a surface of four corners, with the plane laid through p0. updateEdges comes last because
// it works from the corners set above it.
void sCollision::QueryTests::setMeshTriangle(rect3d_collision* out, const vector3& p0, const vector3& p1,
                                             const vector3& p2, const vector3& p3, const vector3& n) {
    out->c0 = qv3(p0);
    out->c1 = qv3(p1);
    out->c2 = qv3(p2);
    out->c3 = qv3(p3);
    out->plane = {{n.x, n.y, n.z}, -dot(p0, n)};
    out->updateEdges();
}

// ---- spheres and capsules ----

uint32_t sCollision::QueryTests::compareNormalClass(sCollision* c, SbcInfo* h, ScrColInfoCastConvex* st,
                                                    const vector3& faceNormal, float difference) {
    // Returns 1 to refuse the new contact, 2 to take it and 0 for no opinion. Ratios more than
    // 0.001 apart get 0, so the normal class only settles near ties.
    if (difference > 0.001f) return 0;
    vector3 world;
    h->getNormal(&world);
    const uint32_t mode = st->mpParam ? st->mpParam->mClassMode : 0;
    const bool local1 = c->classifyNormal(mode, faceNormal.y) == 1, world1 = c->classifyNormal(mode, world.y) == 1;
    if (local1 && !world1) return 2;
    if (world1 && !local1) return 1;
    return 0;
}

bool sCollision::QueryTests::preferContact(sCollision* c, float q, const vector3& normal, SbcInfo* h,
                                           ScrColInfoCastConvex* st, const vector3& faceNormal, float tolerance) {
    const float b = st->mHitRatio;
    // A zero ratio is not ranked here; the callers handle contacts at the start themselves and
    // compare those by depth.
    if (q == 0.0f) return false;
    // A nearer or equal contact wins unless the class check refuses it. For example, 0.300 against
    // a best of 0.310 differs by 0.010, beyond the near-tie limit, so it is taken directly.
    if (q <= b) return compareNormalClass(c, h, st, faceNormal, b - q) != 1;
    const uint32_t k = compareNormalClass(c, h, st, faceNormal, q - b);
    if (k == 1) return false;
    if (k == 2) return true;
    // A face contact a little farther on replaces an edge contact.
    return st->mFlgEdgeContact && normal.x == -faceNormal.x && normal.y == -faceNormal.y && normal.z == -faceNormal.z &&
           q - b <= tolerance;
}

int32_t sCollision::QueryTests::castSphereTriangle(sCollision* sys, SbcInfo* h, void* state) {
    auto* st = static_cast<Convex*>(state);
    const PolygonData poly = fetchPolygon(*h);
    if (!poly.ok || !hasFace(poly)) return 0;
    // Once a recorded hit already overlaps, further dynamic polygons are skipped; static ones may
    // still replace it with a deeper overlap.
    if (h->isDynamicAlive() && st->mBestHit.mpPartInfo && st->mContact.mSeparation < 0.0f) return 0;
    const sphere& ls = static_cast<const KxGeomSphere*>(st->mpLocalGeometry)->mSphere;
    sphere s = ls;
    s.pos = {ls.pos.x + st->mLocalPos.x, ls.pos.y + st->mLocalPos.y, ls.pos.z + st->mLocalPos.z};
    const triangle t = {poly.v[0], poly.v[1], poly.v[2]};
    KxHitInfo c = freshHitInfo();
    bool edge = false;
    if (!sphereTriangleSweep(s, st->mLocalEnd, t, poly.n, &edge, &c, h->isEdgeActive(0), h->isEdgeActive(1),
                             h->isEdgeActive(2)))
        return 0;
    // The side of the face the sphere centre starts on: positive in front, negative behind. It is
    // used only for contacts at the start.
    const float sd = dot(poly.n, sub(make(s.pos.x, s.pos.y, s.pos.z), poly.v[0]));
    // A contact after some travel competes by ratio, and one at the start competes by depth in the
    // other branch.
    if (c.mRayDist != 0.0f) {
        const float ratio = travelRatio(c.mRayDist, motionLength(*st));
        if (!preferContact(sys, ratio, c.mNormal, h, st, poly.n, st->mTolerance)) return 0;
        takeContact(st, *h, c);
        st->mHitRatio = ratio;
        st->mFlgEdgeContact = edge;
    } else {
        if (st->mpParam && st->mpParam->mFlgBackSide && sd < 0.0f) return 0;
        // The deeper overlap wins, except that a hit kept from behind a face gives way to one
        // whose centre is in front.
        if (!((st->mFlgBehind && sd > 0.0f) || c.mSeparation < st->mHitDepth)) return 0;
        takeContact(st, *h, c);
        st->mHitRatio = 0.0f;
        // Stored 0.001 deeper than measured, so a later overlap must be clearly deeper to win:
        // after -0.500 is kept as -0.501, one of -0.5005 loses. This must follow takeContact,
        // which writes the plain separation.
        st->mContact.mSeparation = st->mHitDepth = c.mSeparation - 0.001f;
        st->mFlgEdgeContact = edge;
        st->mFlgBehind = sd <= 0.0f;
    }
    finishConvexHit(st, *h, c, poly.n, poly.v[0]);
    return 1;
}

int32_t sCollision::QueryTests::castSphereQuad(sCollision* sys, SbcInfo* h, void* state) {
    // Both polygons of the leaf, each by the triangle sweep.
    rCollision* r = h->getPolyResource();
    const rCollision::Leaf* leaf = r ? r->getLeaf(uint32_t(h->mPartNo), uint32_t(h->mQuadNo)) : nullptr;
    if (!leaf || !h->mpPartInfo) return 0;
    int32_t result = 0;
    for (uint32_t k = 0; k < 2; ++k) {
        // A leaf may hold one polygon only, and the empty slot must not be used as an index.
        if (leaf->polygon[k] == rCollision::kNoPolygon) continue;
        h->mPolyNo = leaf->polygon[k];
        h->mpPolygon = &r->mpPolygons[h->mpPartInfo->firstPolygon + leaf->polygon[k]];
        // Both polygons are tested even after the first one hits, since they compete through the
        // shared state; the nonzero result only tells that at least one was taken.
        result |= castSphereTriangle(sys, h, state);
    }
    return result;
}

// Finds a rough contact by stepping the capsule towards the triangle, then refines it with one
// sphere placed on the capsule's axis. A capsule that already touches returns ratio 0 with its
// overlap data, whichever way it moves and whatever the limit.
bool sCollision::sweepCapsuleTriangle(const capsule& c, const triangle& t, const vector3& n, const vector3& M,
                                      float limit, float* outRatio, KxHitInfo* out, bool* outEdge, bool e0, bool e1,
                                      bool e2) {
    const float mm = lengthSq(M);
    const bool touching = testTriangleCapsule(t, c);
    *outEdge = false;
    if (!touching && mm >= FLT_EPSILON && dot(n, unit(M)) > 0.0f) return false;
    if (touching) {
        *outRatio = 0.0f;
        KxHitInfo tri = freshHitInfo();
        testTriangleCapsuleInfo(t, c, &tri, out);
        out->mRayDist = 0.0f;
        out->mHit = true;
        return true;
    }
    if (mm < 0.001f) return false;
    const float total = floatSqrt(mm);
    const vector3 u = scale(M, 1.0f / total);
    capsule moving = c;
    float travelled = 0.0f, previous = FLT_MAX;
    // Each round moves the capsule by its gap times the part of the motion that closes it: a gap
    // of 10 at a cosine of 0.5 advances 5. The round limit guarantees an end.
    for (uint32_t round = 0; round < 64; ++round) {
        KxHitInfo tri = freshHitInfo(), cap = freshHitInfo();
        testTriangleCapsuleInfo(t, moving, &tri, &cap);
        if (cap.mSeparation < 0.75f) break;
        const float along = dot(cap.mNormal, u);
        if (along < 0.0f) return false;
        const float step = cap.mSeparation * along;
        // Stops once a step is not at least 0.75 shorter than the one before: after a step of 10,
        // one of 9.5 ends the loop without being made. The first round passes because previous
        // starts at FLT_MAX.
        if (0.75f > previous - step) break;
        moving.p0 = add(moving.p0, scale(u, step));
        moving.p1 = add(moving.p1, scale(u, step));
        travelled += step;
        previous = step;
        if (travelled > total) return false;
    }
    const float ratio = travelled / total;
    // Compares the stepped ratio with the best hit so far, so farther triangles skip the costlier
    // refinement.
    if (ratio > limit) return false;
    capsule at = c;
    at.p0 = add(c.p0, scale(M, ratio));
    at.p1 = add(c.p1, scale(M, ratio));
    // Finds the axis point nearest the triangle at the stepped position, then places it on the
    // capsule at its start position. The sphere is swept over the full motion from there, so out
    // holds a travel measured from the start.
    float along = 0.0f;
    distSqTriangleSegment(t, linesegment(at.p0, at.p1), &along);
    const vector3 axis = sub(c.p1, c.p0);
    const float axisLen = floatSqrt(lengthSq(axis));
    const vector3 centre = axisLen > 0.0f ? add(c.p0, scale(axis, along / axisLen)) : c.p0;
    sphere s;
    s.pos = {centre.x, centre.y, centre.z};
    s.r = c.r;
    if (!sweepSphereMeshTriangle(s, t, n, M, out, e0, e1, e2)) return false;
    *outRatio = ratio;
    *outEdge = lengthSq(add(out->mNormal, n)) > FLT_EPSILON;
    return true;
}

// Handles an overlap at the start first, judged by depth, and otherwise a swept contact judged by
// ratio. A triangle that fits neither case leaves the state untouched.
int32_t sCollision::QueryTests::castCapsuleTriangle(sCollision* sys, SbcInfo* h, void* state) {
    auto* st = static_cast<Convex*>(state);
    const vector3 M = st->mLocalEnd;
    const float mm = lengthSq(M);
    const vector3 u = mm < FLT_EPSILON ? M : scale(M, 1.0f / floatSqrt(mm));
    const capsule& lc = static_cast<const KxGeomCapsule*>(st->mpLocalGeometry)->mCapsule;
    capsule cap;
    cap.p0 = add(lc.p0, st->mLocalPos);
    cap.p1 = add(lc.p1, st->mLocalPos);
    cap.r = lc.r;
    const PolygonData poly = fetchPolygon(*h);
    if (!poly.ok || !hasFace(poly)) return 0;
    if (h->isDynamicAlive() && st->mBestHit.mpPartInfo && st->mContact.mSeparation < 0.0f) return 0;
    const vector3& n = poly.n;
    const triangle t = {poly.v[0], poly.v[1], poly.v[2]};
    // No motion counts as approaching, so a resting capsule still reports what it overlaps.
    const bool approaching = (M.x == 0.0f && M.y == 0.0f && M.z == 0.0f) || dot(n, u) <= 0.0f;
    KxHitInfo c = freshHitInfo();
    float ratio = 0.0f;
    bool edge = false;
    if (!sweepCapsuleTriangle(cap, t, n, M, st->mHitRatio, &ratio, &c, &edge, h->isEdgeActive(0), h->isEdgeActive(1),
                              h->isEdgeActive(2)))
        return 0;
    if (approaching && c.mSeparation < 0.0f) {
        if (st->mpParam && st->mpParam->mFlgBackSide) {
            // With the back-side option, the overlap is ignored when the axis point nearest the
            // triangle lies behind the face. An axis of zero length uses p0, avoiding the
            // division.
            float along = 0.0f;
            distSqTriangleSegment(t, linesegment(cap.p0, cap.p1), &along);
            const vector3 axis = sub(cap.p1, cap.p0);
            const float len = floatSqrt(lengthSq(axis));
            const vector3 p = len > 0.0f ? add(cap.p0, scale(axis, along / len)) : cap.p0;
            if (dot(n, sub(p, poly.v[0])) < 0.0f) return 0;
        }
        if (!(c.mSeparation < st->mHitDepth)) return 0;
        takeContact(st, *h, c);
        st->mHitRatio = 0.0f;
        // The extra 0.001 makes a later overlap prove itself deeper, as in the sphere test.
        st->mHitDepth = st->mContact.mSeparation = c.mSeparation - 0.001f;
        st->mFlgEdgeContact = edge;
        finishConvexHit(st, *h, c, n, poly.v[0]);
        return 1;
    }
    // An accepted overlap writes mHitDepth, so from then on no swept contact can replace it here.
    if (st->mHitDepth == FLT_MAX && mm >= 1.0000001e-6f && dot(n, u) <= 0.0f) {
        // The ratio is taken from the refined sphere travel; the stepped ratio served only to
        // discard far triangles.
        const float q = travelRatio(c.mRayDist, floatSqrt(mm));
        // A contact exactly at the start skips preferContact, which would refuse its zero ratio.
        if (c.mRayDist == 0.0f && c.mSeparation <= 0.0f) c.mSeparation = 0.0f;
        else if (!preferContact(sys, q, c.mNormal, h, st, n, st->mTolerance)) return 0;
        takeContact(st, *h, c);
        st->mHitRatio = q;
        st->mFlgEdgeContact = edge;
        finishConvexHit(st, *h, c, n, poly.v[0]);
        return 1;
    }
    return 0;
}

int32_t sCollision::QueryTests::castSphereHeightCell(sCollision*, ScrColQuery* q, void* st) {
    return q->mpHit ? convexCell(q->mpHit, st, false) : 0;
}
int32_t sCollision::QueryTests::castCapsuleHeightCell(sCollision*, ScrColQuery* q, void* st) {
    return q->mpHit ? convexCell(q->mpHit, st, true) : 0;
}

bool sCollision::QueryTests::castConvexUnitStep(sCollision* c, const aabb& box, ScrColQuery* q,
                                                uScrollCollisionGeometry* unit, void*) {
    return c->testGeometryUnit(box, q, unit, nullptr, &castConvexUnitGeometry);
}

bool sCollision::QueryTests::castConvexUnitGeometry(sCollision* sys, ScrColQuery* q, SbcInfo* h, KxGeometry* g, void*,
                                                    uScrollCollisionGeometry*, int32_t) {
    auto* st = static_cast<Convex*>(q->mpInfo);
    // The shape is placed at the query position in a scratch geometry of the system. Without one
    // the geometry counts as missed.
    KxGeometry* shape = sys->getTranslatedScratchGeometry(*st->mpCurGeometry, 4, *st->mpCurPos);
    if (!shape) return false;
    KxHitInfo c = freshHitInfo();
    if (!shape->isHitCastGeom(*g, *st->mpCurEnd, &c)) return false;
    const float ratio = travelRatio(c.mRayDist, floatSqrt(lengthSq(*st->mpCurEnd)));
    // A smaller ratio wins; once the best ratio is 0, a deeper overlap is needed to replace it.
    if (!(ratio < st->mHitRatio || (st->mHitRatio <= 0.0f && c.mSeparation < st->mHitDepth))) return false;
    // takeContact also copies the raw separation, so it must come before the line that stores the
    // adjusted depth.
    takeContact(st, *h, c);
    st->mHitLocalPos = *st->mpCurPos;
    st->mHitLocalEnd = *st->mpCurEnd;
    st->mFlgBodyHit = 1;
    st->mBestHit.assign(*h);
    st->mHitRatio = ratio;
    // An exact touch stays 0 and is not turned into a small overlap; any other separation is
    // stored 0.001 lower.
    st->mHitDepth = st->mContact.mSeparation = c.mSeparation == 0.0f ? 0.0f : c.mSeparation - 0.001f;
    st->mHitPos = c.mPos;
    st->mHitNormal = st->mContact.mNormal;
    st->mContact.mHit = true;
    return true;
}

uint32_t sCollision::QueryTests::castConvex(sCollision* sys, vector3& end, const vector3& start, TriangleInfo* out,
                                            ScrColQuery* q, ScrColInfoCastConvex* st, bool candidates) {
    // Must be set before the walk, since the callbacks for geometry units read their state from
    // here. The reset below then clears the previous query's hit.
    q->mpInfo = st;
    st->mpParam = q->mpParam;
    st->reset();
    st->mDir = add(st->mPos, st->mEnd);
    KxGeomAABB* swept = sys->getSweptQueryBox(st, 0, false);
    if (!swept) return 0;
    // Works on its own copy of the swept box, so the walk does not hold on to the box owned by the
    // system.
    KxGeomAABB box(swept->mAABB);
    if (candidates) sys->traverseCandidates(&box, q);
    else sys->traverseStaticWorld(&box, q);
    // Without a contact, end and out keep the caller's values.
    if (!st->mContact.mHit) return 0;
    const KxHitInfo& c = st->mContact;
    const SbcInfo& best = st->mBestHit;
    const matrix44& w = *best.mpWorldMat;
    if (st->mFlgBodyHit) {
        // 0.1 off the geometry, on the side the shape came from.
        const vector3 pos = c.mRayDist != 0.0f ? sub(add(st->mPos, scale(st->mEnd, st->mHitRatio)), scale(c.mNormal, 0.1f))
                                               : add(qv3(start), scale(c.mNormal, c.mSeparation - 0.1f));
        const vector3 outNormal = scale(st->mHitNormal, -1.0f);
        if (out) {
            out->assign(best);
            const vector3 p = transformPoint(st->mHitPos, w);
            out->mHitPos = {p.x, p.y, p.z, 0.0f};
            out->mHitNormal = {outNormal.x, outNormal.y, outNormal.z, 0.0f};
            out->mPlane = {outNormal.x, outNormal.y, outNormal.z, -dot(outNormal, p)};
            out->mHitDist = c.mRayDist;
            out->mHitDepth = c.mSeparation;
        }
        end = pos;
        // Classed by the output plane (the reversed contact normal).
        return sys->classifyHit(0, outNormal.y, best.getAttribute()) | 0x20;
    }
    // Reached only for polygon and height-cell hits, as unit geometry has returned above. The
    // owner is told before the output is filled.
    const ScrColParam* p = q->mpParam;
    if (p && p->mpNotifyObject && p->mNotifyFunc) (p->mpNotifyObject->*p->mNotifyFunc)(&st->mBestHit, p->mNotifyArg);
    vector3 pos;
    if (c.mRayDist != 0.0f) {
        const float len = floatSqrt(lengthSq(st->mHitLocalEnd));
        const vector3 u = len < FLT_EPSILON ? st->mHitLocalEnd : scale(st->mHitLocalEnd, 1.0f / len);
        // Rebuilds the stop position from the start and motion saved by recordHit, in the hit
        // part's own coordinates, and then converts it to world. The 0.01 keeps a small gap: a
        // travel of 5 stops at 4.99.
        pos = transformPoint(add(st->mHitLocalPos, scale(u, c.mRayDist - 0.01f)), w);
    } else {
        // An overlap is resolved from the world start: a separation of -0.3 moves the shape 0.3
        // against the contact normal, out of the surface.
        pos = add(qv3(start), scale(c.mNormal, c.mSeparation));
    }
    const vector3 contact = transformPoint(st->mHitPos, w);
    // The plane in world coordinates for a moved part, as the point is.
    vector3 pn = make(st->mHitPlane.x, st->mHitPlane.y, st->mHitPlane.z);
    float pd = st->mHitPlane.w;
    if (best.mFlgMove) {
        pn = transformVector(pn, w);
        pd = -dot(pn, contact);
    }
    if (out) {
        out->assign(best);
        out->mHitPos = {contact.x, contact.y, contact.z, 0.0f};
        out->mHitNormal = {-st->mHitNormal.x, -st->mHitNormal.y, -st->mHitNormal.z, 0.0f};
        out->mPlane = {pn.x, pn.y, pn.z, pd};
        out->mHitDist = c.mRayDist;
        // The sign is reversed here, so an overlap gives a positive depth, while the geometry
        // branch above passes the separation as it is.
        out->mHitDepth = -c.mSeparation;
        // Starting from zero keeps the output corners defined even when no triangle is delivered.
        vector3 a = kZeroVector, b = kZeroVector, d = kZeroVector;
        best.getWorldTriangle(&a, &b, &d);
        out->mVertex[0] = {a.x, a.y, a.z, 0.0f};
        out->mVertex[1] = {b.x, b.y, b.z, 0.0f};
        out->mVertex[2] = {d.x, d.y, d.z, 0.0f};
    }
    end = pos;
    // Classed by the upward part of the surface plane's normal in world coordinates, not by the
    // contact normal, which can tilt at an edge.
    return sys->classifyHit(0, pn.y, best.getAttribute());
}
