// The soft body's processor side of a frame: the collider's shape lists,
// the static-world triangles around the target, the approximate plane map
// of the ground and the wind sums, each laid out as the texels the device
// passes read.
#include "engine/collision/sCollisionQuery.h"
#include "engine/core/KxAllocator.h"
#include "engine/environment/uGrassWind.h"
#include "engine/model/uModel.h"
#include "engine/physics/softbody/uSimSoftBody.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/sRender.h"

#include <cmath>
#include <cstring>

namespace {

// Serves as a floor for lengths and, in the normal tests, for squared lengths; there a vector
// shorter than about 0.00035 counts as zero.
constexpr float kTiny = 1.1920929e-7f;   // 2^-23

vector4 v4(float x, float y, float z, float w) { return {x, y, z, w}; }
float dot3(const vector3& a, const vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// One box axis as a texel: the packed axis, its plane offset and the half extent.
vector4 boxAxis(const vector3& axis, const vector3& centre, float half) {
    // The centre survives only inside the offset: dot(axis, p) plus the second value is p's signed
    // distance from the centre along the axis. With axis (0, 1, 0) and centre (5, 3, 0) the offset
    // is -3, so a point at height 4 gives 1 and is within the box on this axis when half is at
    // least 1.
    return v4(uSimSoftBody::packNormal(axis), -dot3(axis, centre), half, 0.0f);
}

void writeRow(nDraw::Texture* t, const vector4* texels, uint32_t n) {
    // Fills only the start of the first row, so the row pitch plays no part; n must fit the
    // texture's width. Texels beyond n keep their old contents.
    if (!t || !n) return;
    nDraw::Texture::LockInfo l = t->lock(0, 0, nullptr);
    if (!l.pData) return;
    std::memcpy(l.pData, texels, sizeof(vector4) * n);
    t->unlock(0);
}

} // namespace

float uSimSoftBody::packNormal(const vector3& n) {
    const float x = std::floor((n.x + 1.0f) * 0.5f * 255.0f);
    const float y = std::floor((n.y + 1.0f) * 0.5f * 255.0f);
    const float z = std::floor((n.z + 1.0f) * 0.5f * 127.0f);
    return x + 256.0f * y + 65536.0f * z;
}

void uSimSoftBody::uploadList(uint32_t kind, uint32_t texels) {
    // Indexed by list kind. A kind mapped to -1 has no texture, and its upload is dropped.
    static constexpr int32_t kTextureOf[kListNum] = {0, 1, 2, -1, 3};
    const int32_t t = kTextureOf[kind];
    // The parity picks one of two texture copies. advanceTime changes it on frames that step, so
    // successive stepping frames write alternate copies.
    if (t >= 0) writeRow(mpListTex[mFrameParity & 1][t], mLists[kind].mTexel, texels);
}

// Returns false only for a geometry type that has no list. A shape that finds its list full is
// dropped and still returns true.
bool uSimSoftBody::addContactShape(const KxGeometry* g) {
    switch (g->mType) {
    case GEOM_SPHERE: {
        ShapeList& l = mLists[LIST_SPHERE];
        if (l.mCount >= kMaxShapes) return true;
        const sphere& s = static_cast<const KxGeomSphere*>(g)->mSphere;
        l.mTexel[l.mCount++] = v4(s.pos.x, s.pos.y, s.pos.z, s.r);
        return true;
    }
    case GEOM_CAPSULE:
    case GEOM_LINESWEPTSPHERE: {
        ShapeList& l = mLists[LIST_CAPSULE];
        if (l.mCount >= kMaxShapes) return true;
        const capsule& c = static_cast<const KxGeomCapsule*>(g)->mCapsule;
        const float dx = c.p1.x - c.p0.x, dy = c.p1.y - c.p0.y, dz = c.p1.z - c.p0.z;
        const float len = std::sqrt(dx * dx + dy * dy + dz * dz);
        // When both ends coincide, the scale of 1 avoids a division by zero and leaves a near-zero
        // direction beside a near-zero length.
        const float inv = len >= kTiny ? 1.0f / len : 1.0f;
        // Two texels per capsule: start and length, then unit direction and radius. Ends (0, 0, 0)
        // and (0, 4, 0) with radius 1 give (0, 0, 0, 4) and (0, 1, 0, 1).
        l.mTexel[2 * l.mCount] = v4(c.p0.x, c.p0.y, c.p0.z, len);
        l.mTexel[2 * l.mCount + 1] = v4(dx * inv, dy * inv, dz * inv, c.r);
        ++l.mCount;
        return true;
    }
    case GEOM_AABB:
    case GEOM_OBB: {
        ShapeList& l = mLists[LIST_BOX];
        if (l.mCount >= kMaxShapes) return true;
        // Each box takes three consecutive texels, one per axis, whichever of the two types it
        // came from.
        vector4* e = &l.mTexel[3 * l.mCount];
        if (g->mType == GEOM_AABB) {
            const aabb& b = static_cast<const KxGeomAABB*>(g)->mAABB;
            const vector3 c = {(b.minpos.x + b.maxpos.x) * 0.5f, (b.minpos.y + b.maxpos.y) * 0.5f,
                               (b.minpos.z + b.maxpos.z) * 0.5f, 0.0f};
            e[0] = boxAxis({1, 0, 0, 0}, c, b.maxpos.x - c.x);
            e[1] = boxAxis({0, 1, 0, 0}, c, b.maxpos.y - c.y);
            e[2] = boxAxis({0, 0, 1, 0}, c, b.maxpos.z - c.z);
        } else {
            const obb& b = static_cast<const KxGeomOBB*>(g)->mOBB;
            // Row 3 of the matrix is the centre and rows 0 to 2 are the axes, which must be of
            // unit length for packNormal.
            const vector3 c = {b.coord.m[3][0], b.coord.m[3][1], b.coord.m[3][2], 0.0f};
            const float ext[3] = {b.extent.x, b.extent.y, b.extent.z};
            for (int k = 0; k < 3; ++k)
                e[k] = boxAxis({b.coord.m[k][0], b.coord.m[k][1], b.coord.m[k][2], 0.0f}, c, ext[k]);
        }
        ++l.mCount;
        return true;
    }
    default:
        return false;
    }
}

void uSimSoftBody::buildColliderLists() {
    // The scroll list is left out because moveAfter clears it separately.
    for (uint32_t k : {LIST_SPHERE, LIST_BOX, LIST_CAPSULE, LIST_SPARE}) mLists[k].mCount = 0;
    for (uint32_t i = 0; i < mContactNum; ++i)
        if (mpContacts[i]) addContactShape(mpContacts[i]);
    // The factors are texels per shape: one for a sphere, three for a box, two for a capsule. An
    // empty list uploads nothing and its texture keeps old texels, so mCount alone tells how many
    // are valid.
    if (mLists[LIST_SPHERE].mCount) uploadList(LIST_SPHERE, mLists[LIST_SPHERE].mCount);
    if (mLists[LIST_BOX].mCount) uploadList(LIST_BOX, 3 * mLists[LIST_BOX].mCount);
    if (mLists[LIST_CAPSULE].mCount) uploadList(LIST_CAPSULE, 2 * mLists[LIST_CAPSULE].mCount);
}

// Keeps the triangles whose front side faces the centre, in query order, until the list is full.
// Only the sign of the dot product matters, so the normals need not be of unit length.
uint32_t uSimSoftBody::retainFacing(const vector3& centre, const HitTriangle* hits, uint32_t n, ShapeList& out) {
    out.mCount = 0;
    for (uint32_t i = 0; i < n && out.mCount < kMaxScrollTriangles; ++i) {
        const HitTriangle& t = hits[i];
        const vector3 d = {centre.x - t.mVertex[0].x, centre.y - t.mVertex[0].y, centre.z - t.mVertex[0].z, 0.0f};
        // Written as a negated test so that a NaN is dropped too, as is a centre lying exactly in
        // the plane. For a floor at height 0 with an upward normal, a centre at height 5 passes
        // and one at -5 does not.
        if (!(dot3(d, t.mNormal) > 0.0f)) continue;
        for (int k = 0; k < 3; ++k)
            out.mTexel[3 * out.mCount + k] = v4(t.mVertex[k].x, t.mVertex[k].y, t.mVertex[k].z, 0.0f);
        ++out.mCount;
    }
    return out.mCount;
}

void uSimSoftBody::buildScrollPlanes() {
    sCollision* sys = sCollision::get();
    // An early return leaves the list empty, since moveAfter has just set its count to zero.
    if (!sys) return;
    // The hull of the target's oriented box.
    const obb& b = mpTargetUnit->mWorldOBB;
    vector3 lo = {INFINITY, INFINITY, INFINITY, 0.0f}, hi = {-INFINITY, -INFINITY, -INFINITY, 0.0f};
    for (int corner = 0; corner < 8; ++corner) {
        // Bits 0, 1 and 2 of the corner number choose the side along each axis: corner 5 is (+, -,
        // +).
        const float s[3] = {corner & 1 ? 1.0f : -1.0f, corner & 2 ? 1.0f : -1.0f, corner & 4 ? 1.0f : -1.0f};
        const float e[3] = {b.extent.x, b.extent.y, b.extent.z};
        float p[3] = {b.coord.m[3][0], b.coord.m[3][1], b.coord.m[3][2]};
        for (int a = 0; a < 3; ++a)
            for (int c = 0; c < 3; ++c) p[c] += s[a] * e[a] * b.coord.m[a][c];
        lo = {std::fmin(lo.x, p[0]), std::fmin(lo.y, p[1]), std::fmin(lo.z, p[2]), 0.0f};
        hi = {std::fmax(hi.x, p[0]), std::fmax(hi.y, p[1]), std::fmax(hi.z, p[2]), 0.0f};
    }
    const vector3 c = {(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f, 0.0f};
    const float dx = hi.x - lo.x, dy = hi.y - lo.y, dz = hi.z - lo.z;
    KxGeomSphere query;
    // Half the hull's diagonal makes a sphere that encloses the whole hull: sides 2, 3 and 6 have
    // a diagonal of 7 and so a radius of 3.5.
    query.mSphere = {{c.x, c.y, c.z}, 0.5f * std::sqrt(dx * dx + dy * dy + dz * dz)};
    query.mMargin = 0.04f;
    auto* hits = new (std::nothrow) sCollision::AreaPolygon[kQueryHits];
    if (!hits) return;
    uint32_t n = sys->getAreaPolygons(query, hits, kQueryHits, sCollision::getDefaultParam());
    // Keeps the loop below inside both arrays, which hold kQueryHits entries.
    if (n > kQueryHits) n = kQueryHits;
    HitTriangle tri[kQueryHits];
    for (uint32_t i = 0; i < n; ++i) {
        for (int k = 0; k < 3; ++k) tri[i].mVertex[k] = hits[i].mVertex[k];
        vector3 nrm = {0.0f, 0.0f, 0.0f, 0.0f};
        hits[i].mInfo.getNormal(&nrm);
        if (dot3(nrm, nrm) < kTiny) {
            // The triangle's own normal, else up.
            const vector3& a = tri[i].mVertex[0];
            const vector3 &p = tri[i].mVertex[1], &q = tri[i].mVertex[2];
            const vector3 u = {p.x - a.x, p.y - a.y, p.z - a.z, 0}, v = {q.x - a.x, q.y - a.y, q.z - a.z, 0};
            // The cross product of two edges, so its direction follows the vertex order: (0,0,0),
            // (0,0,1), (1,0,0) gives (0, 1, 0). It stays unnormalised, which is enough for
            // retainFacing.
            nrm = {u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x, 0.0f};
            if (dot3(nrm, nrm) < kTiny) nrm = {0.0f, 1.0f, 0.0f, 0.0f};
        }
        tri[i].mNormal = nrm;
    }
    delete[] hits;
    const uint32_t kept = retainFacing(c, tri, n, mLists[LIST_SCROLL]);
    if (kept) uploadList(LIST_SCROLL, 3 * kept);
}

// Casts a segment straight down from the point and returns the height it hits. With no hit or no
// collision system the result is 1000 below the start, a finite value the plane arithmetic can
// still use.
float uSimSoftBody::probeGroundHeight(float x, float y, float z, float depth) {
    sCollision* sys = sCollision::get();
    if (sys) {
        sCollision::ScrColParam p = sCollision::getDefaultParam();
        p.mContentBits = 6;   // bodies and their stopped parts
        const linesegment seg({x, y, z, 0.0f}, {x, y - depth, z, 0.0f});
        sCollision::TriangleInfo hit;
        if (sys->castSegment(seg, false, &hit, p)) return hit.mHitPos.y;
    }
    return y - 1000.0f;
}

void uSimSoftBody::buildApproxCollisionMap() {
    // moveAfter discards the map while this flag is off, so a direct call has to raise it for the
    // map to last.
    mApproxScrCollision = true;
    KxAllocator* g = kxGetAllocator(kGlobalCategory);
    if (!mpMapEntries) mpMapEntries = static_cast<vector4*>(g ? g->alloc(sizeof(vector4) * 1024, 16) : nullptr);
    if (!mpMapEntries) return;
    mpTargetUnit->computeBounds();
    const vector4& s = mpTargetUnit->mWorldSphere;
    const float r = s.w;
    // The grid spans the target's sphere plus 200 on each side, in 31 intervals. A radius of 110
    // gives (220 + 400) / 31 = 20 per cell, running from 310 before the centre to 310 past it.
    const float x0 = s.x - r - 200.0f, dx = (2.0f * r + 400.0f) / 31.0f;
    const float z0 = s.z - r - 200.0f, dz = (2.0f * r + 400.0f) / 31.0f;
    const float y0 = s.y + r * 0.5f;
    for (uint32_t i = 0; i < kMapSize; ++i) {
        const float z = z0 + float(i) * dz;
        for (uint32_t j = 0; j < kMapSize; ++j) {
            const float x = x0 + float(j) * dx;
            const float centre = probeGroundHeight(x, y0, z, 10000.0f);
            // Only the plane's own point is raised by 10; the slopes below use the heights as
            // probed.
            const float h = centre + 10.0f;
            // The first row and column have no neighbour behind them: the
            // centre's own height keeps their normals level.
            const float zm = i == 0 ? centre : probeGroundHeight(x, y0, z - dz, 10000.0f);
            const float zp = probeGroundHeight(x, y0, z + dz, 10000.0f);
            const float xm = j == 0 ? centre : probeGroundHeight(x - dx, y0, z, 10000.0f);
            const float xp = probeGroundHeight(x + dx, y0, z, 10000.0f);
            // The cross product of the spans between opposite neighbours, (2dx, xp - xm, 0) and
            // (0, zp - zm, 2dz), turned upward. With 20 per cell, a rise of 40 along x and none
            // along z it is (-1600, 1600, 0), the normal of a 45 degree slope.
            vector3 n = {-2.0f * dz * (xp - xm), 4.0f * dx * dz, -2.0f * dx * (zp - zm), 0.0f};
            const float len = std::sqrt(dot3(n, n));
            if (len >= kTiny) n = {n.x / len, n.y / len, n.z / len, 0.0f};
            // The fourth value makes the plane equation zero at (x, h, z) and positive above it.
            // Rows follow z and columns follow x.
            mpMapEntries[i * kMapSize + j] = v4(n.x, n.y, n.z, -(n.y * h + n.z * z + n.x * x));
        }
    }
    mMap = {x0, z0, dx, dz, kMapSize - 1, false};
    if (!mpMapTex) mpMapTex = IRender() ? nDraw::Texture::createEx(kMapSize, kMapSize, 1, 1, 1,
                                                                   nDraw::Buffer::USAGE_MANAGED, 0, nullptr, nullptr)
                                        : nullptr;
    // Copied row by row because the texture's pitch may be wider than a row of entries.
    if (mpMapTex) {
        nDraw::Texture::LockInfo l = mpMapTex->lock(0, 0, nullptr);
        if (l.pData)
            for (uint32_t i = 0; i < kMapSize; ++i)
                std::memcpy(static_cast<uint8_t*>(l.pData) + size_t(i) * l.RowPitch, mpMapEntries + i * kMapSize,
                            sizeof(vector4) * kMapSize);
        if (l.pData) mpMapTex->unlock(0);
    }
    // Set even when no texture could be filled, so the probes, up to five per cell, are not
    // repeated each frame.
    mMap.mBuilt = true;
}

void uSimSoftBody::sumWinds(cUnit* const* units, uint32_t n, const aabb& box) {
    WindSums& w = mWind;
    w = WindSums{};
    // Applied before both passes, so it bounds the point arrays and also limits which units are
    // looked at for direction winds.
    if (n > kMaxPointWinds) n = kMaxPointWinds;
    vector3 dir = {0.0f, 0.0f, 0.0f, 0.0f};
    for (uint32_t i = 0; i < n; ++i)
        if (auto* d = kxCast<uGrassWindDirection>(units[i])) {
            vector4 p;
            d->getShapeParam0(p);
            const float s = d->mAmplification;
            const float k = s * mWindScaleDirection;
            dir = {dir.x + p.x * k, dir.y + p.y * k, dir.z + p.z * k, 0.0f};
        }
    for (uint32_t i = 0; i < n; ++i)
        if (auto* pw = kxCast<uGrassWindPoint>(units[i])) {
            // The wind's point and attenuation, as the grass shaders get them.
            vector4 shape{};
            pw->getShapeParam0(shape);
            struct {
                struct {
                    float x, y, z;
                } pos;
                float r;
            } s{{shape.x, shape.y, shape.z}, shape.w};
            // The sphere against the box: the nearest point of the box within the radius.
            const float cx = std::fmax(box.minpos.x, std::fmin(s.pos.x, box.maxpos.x));
            const float cy = std::fmax(box.minpos.y, std::fmin(s.pos.y, box.maxpos.y));
            const float cz = std::fmax(box.minpos.z, std::fmin(s.pos.z, box.maxpos.z));
            const float ex = s.pos.x - cx, ey = s.pos.y - cy, ez = s.pos.z - cz;
            if (ex * ex + ey * ey + ez * ez > s.r * s.r) continue;
            w.mPoint[w.mPointNum] = v4(s.pos.x, s.pos.y, s.pos.z, s.r);
            w.mPointStrength[w.mPointNum] = pw->mAmplification * mWindScalePoint;
            ++w.mPointNum;
        }
    // The strength is the length of the direction sum, not the sum of strengths.
    const float len = std::sqrt(dot3(dir, dir));
    // Winds of 3 along x and 4 along z give a strength of 5. Equal and opposite winds cancel, and
    // the fallback then supplies a valid unit direction with no strength.
    if (len > kTiny) {
        w.mDirection = {dir.x / len, dir.y / len, dir.z / len, 0.0f};
        w.mStrength = len;
    } else {
        w.mDirection = {1.0f, 0.0f, 0.0f, 0.0f};
        w.mStrength = 0.0f;
    }
}
