/*
 * Places a convex hull resource in the world and answers what a convex solver asks of it: a
 * farthest point along a direction, a bounding box and a bounding sphere. A local point first has
 * mOffset added and is then multiplied as a row vector by mTransform, so the translation sits in
 * the fourth row. mInverse is derived data: setTransform keeps it in step, and a direct write to
 * mTransform would not. The resource is held by reference count, and the queries also give an
 * answer while none is set.
 */
#include "engine/collision/cGeomConvexHull.h"

#include "engine/collision/rConvexHull.h"
#include "engine/core/KxMatrixOps.h"
#include "engine/core/KxPropertyList.h"

#include <cfloat>
#include <cmath>

KX_IMPLEMENT_CLASS(cGeomConvexHull, KxGeomConvex)

namespace {

cGeomConvexHull* hullShapeOf(void* o) { return static_cast<cGeomConvexHull*>(o); }
KxObject* hullPropGetResource(void* o, uint32_t) { return hullShapeOf(o)->getResource(); }
// Null drops the current resource, while an object of another class is ignored and the current one
// stays.
void hullPropSetResource(void* o, KxObject* v, uint32_t) {
    if (!v) hullShapeOf(o)->setResource(nullptr);
    else if (auto* r = kxCast<rConvexHull>(v)) hullShapeOf(o)->setResource(r);
}
const void* hullPropGetTransform(void* o, void*, uint32_t) { return &hullShapeOf(o)->getTransform(); }
void hullPropSetTransform(void* o, const void* v, uint32_t) {
    matrix44 m;
    // v is an untyped pointer, so its bytes are copied out instead of being read through a cast.
    // Going through setTransform then rebuilds the inverse.
    __builtin_memcpy(&m, v, sizeof m);
    hullShapeOf(o)->setTransform(m);
}

float hullDot3(const vector3& a, const vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

} // namespace

cGeomConvexHull::cGeomConvexHull() {
    mType = GEOM_CONVEXHULL;
    mTransform.setIdentity();
    mInverse.setIdentity();
}

cGeomConvexHull::~cGeomConvexHull() { setResource(nullptr); }

void cGeomConvexHull::createPropertyList(KxPropertyList* list) {
    KxPropertyNode res;
    res.initCustomAccessor(this, "Resource", "resource", kxPropFn(&hullPropGetResource), kxPropFn(&hullPropSetResource),
                           PF_ACCESSOR, nullptr, nullptr);
    list->addProperty(res);
    list->addAccessor(this, PT_MATRIX44, "Transform", &hullPropGetTransform, &hullPropSetTransform);
}

void cGeomConvexHull::setResource(rConvexHull* resource) {
    // The early return protects ownership: if this shape held the last reference, releasing the
    // resource and then adding a reference to the same pointer would touch a dead object.
    if (resource == mpResource) return;
    if (mpResource) mpResource->release();
    mpResource = resource;
    if (mpResource) mpResource->addRef();
}

void cGeomConvexHull::setTransform(const matrix44& m) {
    mTransform = m;
    inverseByCofactors(&mInverse.m[0][0], &m.m[0][0]);
}

void cGeomConvexHull::setTransformed(const KxGeometry& source, const matrix44& m) {
    // The cast below is valid only for this class, so another kind of source leaves the shape
    // unchanged. mOffset and the resource are not taken from the source.
    if (!source.isKindOf(&cGeomConvexHull::DTI)) return;
    setTransform(static_cast<const cGeomConvexHull&>(source).mTransform * m);
}

void cGeomConvexHull::copyFrom(const KxGeometry& source) {
    if (!source.isKindOf(&cGeomConvexHull::DTI)) return;
    const auto& h = static_cast<const cGeomConvexHull&>(source);
    mTransform = h.mTransform;
    mInverse = h.mInverse;
}

vector3 cGeomConvexHull::toWorld(const vector3& p) const {
    const float x = p.x + mOffset.x, y = p.y + mOffset.y, z = p.z + mOffset.z;
    const matrix44& m = mTransform;
    const float wx = x * m.m[0][0] + y * m.m[1][0] + z * m.m[2][0] + m.m[3][0];
    const float wy = x * m.m[0][1] + y * m.m[1][1] + z * m.m[2][1] + m.m[3][1];
    const float wz = x * m.m[0][2] + y * m.m[1][2] + z * m.m[2][2] + m.m[3][2];
    const float ww = x * m.m[0][3] + y * m.m[1][3] + z * m.m[2][3] + m.m[3][3];
    // An affine matrix gives ww = 1 and leaves the point as it is. When ww is 0 the factor is 0
    // too, which yields the origin instead of infinities.
    const float s = ww != 0.0f ? 1.0f / ww : 0.0f;
    return {wx * s, wy * s, wz * s, 0.0f};
}

vector3* cGeomConvexHull::getSupport(vector3& out, const vector3& d) const {
    const rConvexHull* h = mpResource;
    if (!h || h->mVertexNum == 0 || !h->mpVertices) {
        out = {0.0f, 0.0f, 0.0f, 0.0f};
        return &out;
    }
    // The direction in the hull's frame: d times the transpose of the upper
    // 3 x 3 (the farthest point of a linear image lies along that), right
    // for every scale, where the inverse is right only for rotations and
    // uniform scales.
    const matrix44& m = mTransform;
    const vector3 l = {d.x * m.m[0][0] + d.y * m.m[0][1] + d.z * m.m[0][2],
                       d.x * m.m[1][0] + d.y * m.m[1][1] + d.z * m.m[1][2],
                       d.x * m.m[2][0] + d.y * m.m[2][1] + d.z * m.m[2][2], 0.0f};
    const vector3* v = h->mpVertices;
    uint32_t at = 0;
    // Climbs along the hull's edges: from vertex 0 it moves to the first neighbour lying farther
    // along l and ends where none does. With l = (1, 0, 0), a current x of 0 and neighbours at x =
    // -1, 2 and 5, it moves to 2, not 5. The step limit bounds the loop whatever the links hold.
    for (uint32_t step = 0; step < h->mVertexNum; ++step) {
        const uint32_t* next = h->mpNeighbours ? h->getNeighbours(at) : nullptr;
        const uint32_t count = next ? h->mpNeighbourCounts[at] : 0;
        uint32_t moved = at;
        for (uint32_t k = 0; k < count; ++k) {
            const vector3 e = {v[next[k]].x - v[at].x, v[next[k]].y - v[at].y, v[next[k]].z - v[at].z, 0.0f};
            // The test is strict so that each move gains distance; accepting equal vertices could
            // send the walk round a face perpendicular to l.
            if (hullDot3(l, e) > 0.0f) {
                moved = next[k];
                break;
            }
        }
        if (moved == at) break;
        at = moved;
    }
    out = toWorld(v[at]);
    return &out;
}

vector3* cGeomConvexHull::getSupportMinkowski(vector3& out, const vector3& d) const { return getSupport(out, d); }

aabb* cGeomConvexHull::getAABB(aabb& out) const {
    // Without a resource the hull is its offset's point.
    const vector3 lo = mpResource ? mpResource->mBoxMin : vector3{0.0f, 0.0f, 0.0f, 0.0f};
    const vector3 hi = mpResource ? mpResource->mBoxMax : vector3{0.0f, 0.0f, 0.0f, 0.0f};
    out.minpos = {FLT_MAX, FLT_MAX, FLT_MAX, 0.0f};
    out.maxpos = {-FLT_MAX, -FLT_MAX, -FLT_MAX, 0.0f};
    for (int c = 0; c < 8; ++c) {
        // The bits of c pick the corner: c = 5 takes hi.x, lo.y and hi.z. All eight are
        // transformed because a rotation can make any of them an extreme.
        const vector3 p = toWorld({c & 1 ? hi.x : lo.x, c & 2 ? hi.y : lo.y, c & 4 ? hi.z : lo.z, 0.0f});
        out.minpos = {std::fmin(out.minpos.x, p.x), std::fmin(out.minpos.y, p.y), std::fmin(out.minpos.z, p.z), 0.0f};
        out.maxpos = {std::fmax(out.maxpos.x, p.x), std::fmax(out.maxpos.y, p.y), std::fmax(out.maxpos.z, p.z), 0.0f};
    }
    return &out;
}

sphere* cGeomConvexHull::getSphere(sphere& out) const {
    const sphere s = mpResource ? mpResource->mSphere : sphere{{0.0f, 0.0f, 0.0f}, 0.0f};
    const float x = s.pos.x + mOffset.x, y = s.pos.y + mOffset.y, z = s.pos.z + mOffset.z;
    const matrix44& m = mTransform;
    out.pos = {x * m.m[0][0] + y * m.m[1][0] + z * m.m[2][0] + m.m[3][0],
               x * m.m[0][1] + y * m.m[1][1] + z * m.m[2][1] + m.m[3][1],
               x * m.m[0][2] + y * m.m[1][2] + z * m.m[2][2] + m.m[3][2]};
    float longest = 0.0f;
    for (int r = 0; r < 3; ++r) {
        const float* row = m.m[r];
        // Row r is the image of local axis r, so its length is that axis's scale. Rows of length
        // 1, 2 and 3 give longest = 9, and a radius of 2 becomes 6.
        longest = std::fmax(longest, row[0] * row[0] + row[1] * row[1] + row[2] * row[2] + row[3] * row[3]);
    }
    out.r = s.r * std::sqrt(longest);
    return &out;
}
