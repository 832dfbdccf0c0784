/*
 * Draws a light beam as a closed mesh built on the CPU for each draw. draw asks projector for the
 * matrix, position and look-at point, turns the clip box into eight world corners, lets build cut
 * them near the camera and cap the hole, then uploads constants, vertices and indices. The mesh
 * stays in mLastVolume until the next draw resets it. Corner numbers tie the tables together:
 * kFaces, kEdges and the index buffer refer to kClipCorners, with cap points numbered from 8 on.
 */
#include "engine/scenefx/uLightShaft.h"

#include "engine/collision/KxGeometryUtil.h"
#include "engine/core/KxPropertyList.h"
#include "engine/render/cDraw.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/rTexture.h"
#include "engine/scene/ShaderObjects.h"
#include "engine/scene/nDrawScene.h"

#include <cfloat>
#include <cmath>
#include <cstring>

KX_IMPLEMENT_CLASS(uLightShaft, cUnit)

namespace lightshaft {

// Corners 0 to 3 are the near ring at z = 0, 4 to 7 the far ring at z = 1. Corners 0 and 7 are
// opposite ends of a diagonal, which constants measures.
const float kClipCorners[8][3] = {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0},
                                  {1, -1, 1},  {-1, -1, 1}, {-1, 1, 1}, {1, 1, 1}};
// Neighbours in a row, last and first included, share an edge of the box; build relies on that
// order when it looks for a face's cut edges.
const uint8_t kFaces[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {5, 0, 3, 6}, {1, 4, 7, 2}, {1, 0, 5, 4}, {3, 2, 7, 6}};
// Rows 0 to 3 run round the near ring, 4 to 7 round the far ring, and 8 to 11 join the two.
const uint8_t kEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                               {6, 7}, {7, 4}, {0, 5}, {1, 4}, {2, 7}, {3, 6}};

namespace {

vector3 sub(const vector3& a, const vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z, 0.0f}; }
vector3 cross(const vector3& a, const vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}
float dot(const vector3& a, const vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
vector3 normalised(const vector3& v) {
    const float l = std::sqrt(dot(v, v));
    // A vector shorter than FLT_EPSILON comes back unchanged, so a collapsed face causes no
    // division by zero.
    return l >= FLT_EPSILON ? vector3{v.x / l, v.y / l, v.z / l, 0.0f} : v;
}

// Orders the polygon (vertex numbers into pts) convexly around n, then
// appends its fan.
void fan(const vector3* pts, uint8_t* poly, uint32_t count, const vector3& n, Volume& v) {
    // The next vertex is the one for which all the remaining ones lie on the same side, judged by
    // n, of the line from the previous vertex. The last vertex is left over and needs no search;
    // if no candidate passes, the order stands.
    for (uint32_t k = 1; k + 1 < count; ++k) {
        const vector3& prev = pts[poly[k - 1]];
        for (uint32_t c = k; c < count; ++c) {
            bool ok = true;
            for (uint32_t o = k; o < count && ok; ++o)
                if (o != c && dot(n, cross(sub(pts[poly[c]], prev), sub(pts[poly[o]], prev))) < 0.0f) ok = false;
            if (!ok) continue;
            const uint8_t chosen = poly[c];
            // Shifts instead of swapping, so the vertices not yet chosen keep their order.
            for (uint32_t m = c; m > k; --m) poly[m] = poly[m - 1];
            poly[k] = chosen;
            break;
        }
    }
    // A polygon of count points gives count - 2 triangles: five points make 9 indices and six make
    // 12, which is what Volume::index is sized for. Fewer than three points add nothing.
    for (uint32_t k = 1; k + 1 < count; ++k) {
        v.index[v.indexNum++] = poly[0];
        v.index[v.indexNum++] = poly[k];
        v.index[v.indexNum++] = poly[k + 1];
    }
}

} // namespace

void corners(const matrix44& m, vector3* out8) {
    matrix44 inv;
    inverseMatrix44(m, &inv);
    for (uint32_t i = 0; i < 8; ++i) {
        const float* c = kClipCorners[i];
        float q[4];
        // Row vector times matrix with an input w of 1; dividing by the resulting w afterwards
        // undoes the perspective.
        for (int j = 0; j < 4; ++j) q[j] = c[0] * inv.m[0][j] + c[1] * inv.m[1][j] + c[2] * inv.m[2][j] + inv.m[3][j];
        out8[i] = {q[0] / q[3], q[1] / q[3], q[2] / q[3], 0.0f};
    }
}

vector4 facePlane(const vector3* c, uint32_t face) {
    const vector3& f0 = c[kFaces[face][0]];
    const vector3 n = normalised(cross(sub(c[kFaces[face][1]], f0), sub(c[kFaces[face][2]], f0)));
    return {n.x, n.y, n.z, -dot(n, f0)};
}

void build(Volume& v, const vector3& eye, const vector3& dir, float eyeW) {
    // With dir (0, 0, -1), eye (0, 0, 10) and eyeW 1, k is -10 + 1 + 1 = -8, so the cut lies at z
    // = 8, two units in front of the eye.
    const float k = dot(dir, eye) + eyeW + 1.0f;
    float s[8];
    uint32_t cutNum = 0;
    for (uint32_t i = 0; i < 8; ++i) {
        s[i] = dot(dir, v.corner[i]) - k;
        // A corner exactly on the plane counts as cut. On a crossed edge one value is therefore at
        // most 0 and the other above 0, so the divisor s[a] - s[b] below is not zero.
        v.cut[i] = s[i] <= 0.0f;
        cutNum += v.cut[i] ? 1 : 0;
    }
    v.indexNum = 0;
    v.capNum = 0;
    v.empty = cutNum == 8;
    if (v.empty) {
        v.vertexNum = 0;
        return;
    }
    uint32_t found = 0;
    for (uint32_t e = 0; e < 12; ++e) {
        const uint8_t a = kEdges[e][0], b = kEdges[e][1];
        if (v.cut[a] == v.cut[b]) continue;
        // Counts on past the six points that fit, so the check after the loop can tell an overfull
        // cut from a full one.
        ++found;
        if (v.capNum >= 6) continue;
        // The fraction of the way from a to b: values of -2 and 6 give -2 / -8 = 0.25.
        const float t = s[a] / (s[a] - s[b]);
        const vector3& A = v.corner[a];
        const vector3& B = v.corner[b];
        v.cap[v.capNum] = {A.x + t * (B.x - A.x), A.y + t * (B.y - A.y), A.z + t * (B.z - A.z), 0.0f};
        v.capEdge[v.capNum++] = uint8_t(e);
    }
    // A plane crosses a box in three to six points. Any other count, none included, drops the cap
    // and marks every corner as kept, which gives the whole uncut volume.
    if (found < 3 || found > 6) {
        v.capNum = 0;
        for (bool& c : v.cut) c = false;
    }
    vector3 pts[14];
    for (uint32_t i = 0; i < 8; ++i) pts[i] = v.corner[i];
    for (uint32_t i = 0; i < v.capNum; ++i) pts[8 + i] = v.cap[i];
    v.vertexNum = 8 + v.capNum;
    for (uint32_t f = 0; f < 6; ++f) {
        uint8_t poly[6];
        uint32_t count = 0;
        for (uint8_t c : kFaces[f])
            if (!v.cut[c]) poly[count++] = c;
        // A face that lost a corner gains the cap points on its own edges. One kept corner gives a
        // triangle, three give five points; a face that lost all four has no crossed edge and is
        // skipped.
        if (count < 4)
            for (uint32_t p = 0; p < v.capNum && count < 5; ++p) {
                const uint8_t* e = kEdges[v.capEdge[p]];
                for (uint32_t q = 0; q < 4; ++q) {
                    const uint8_t a = kFaces[f][q], b = kFaces[f][(q + 1) % 4];
                    if ((e[0] == a && e[1] == b) || (e[0] == b && e[1] == a)) {
                        poly[count++] = uint8_t(8 + p);
                        break;
                    }
                }
            }
        if (!count) continue;
        // The normal comes from the uncut corners, so the winding does not depend on which of them
        // were kept.
        const vector3& f0 = v.corner[kFaces[f][0]];
        const vector3 n = normalised(cross(sub(v.corner[kFaces[f][1]], f0), sub(v.corner[kFaces[f][2]], f0)));
        fan(pts, poly, count, n, v);
    }
    if (v.capNum >= 3) {
        uint8_t poly[6];
        for (uint32_t p = 0; p < v.capNum; ++p) poly[p] = uint8_t(8 + p);
        // The kept part lies along +dir, so the cap is wound to face the other way, back to the
        // camera.
        fan(pts, poly, v.capNum, {-dir.x, -dir.y, -dir.z, 0.0f}, v);
    }
}

} // namespace lightshaft

// ---- the unit ----

namespace {

constexpr uint32_t kShaftTechnique = 0x5A1F38C6;
constexpr uint32_t kShaftBlock = 2248, kShaftPlaneBlock = 2251;
constexpr uint32_t kShaftCookie = 2254, kShaftDepth = 2256;
constexpr uint32_t kShaftBlend = 344, kShaftDepthState = shobj::kDepthNone, kShaftRaster = 396;

uLightShaft* asShaft(void* o) { return static_cast<uLightShaft*>(o); }
KxObject* shaftGetCookie(void* o, uint32_t) { return asShaft(o)->getCookieTexture(); }
void shaftSetCookie(void* o, KxObject* v, uint32_t) { asShaft(o)->setCookieTexture(v ? kxCast<rTexture>(v) : nullptr); }

// A parent that is no longer new or active is dropped before it can go.
bool parentAlive(uCoord*& p) {
    // The pointer comes in by reference: dropping a parent clears the unit's own member, and from
    // then on the point is used untransformed.
    if (!p) return false;
    const uint32_t be = p->getBeFlag();
    if (be == cUnit::BE_NEW || be == cUnit::BE_ACTIVE) return true;
    p = nullptr;
    return false;
}

bool positiveFinite(float v) { return std::isfinite(v) && v > 0.0f; }

} // namespace

uLightShaft::uLightShaft() { mDrawMode = 1; }

uLightShaft::~uLightShaft() {
    if (mpCookieTexture) mpCookieTexture->release();
}

void uLightShaft::setCookieTexture(rTexture* texture) {
    // Setting the texture already held leaves its count as it was; with the release first, the
    // last reference could go before the new one is taken.
    if (texture) texture->addRef();
    if (mpCookieTexture) mpCookieTexture->release();
    mpCookieTexture = texture;
}

void uLightShaft::createPropertyList(KxPropertyList* list) {
    cUnit::createPropertyList(list);
    list->addMarker(PT_GROUP, "Desc", 6);
    list->addField(this, PT_U32, "mNumPlane", &mNumPlane);
    list->addField(this, PT_F32, "mLSNear", &mLSNear);
    list->addField(this, PT_F32, "mLSFar", &mLSFar);
    list->addField(this, PT_F32, "mLSFov", &mLSFov);
    list->addField(this, PT_F32, "mLSAspect", &mLSAspect);
    KxPropertyNode cookie;
    cookie.initCustomAccessor(this, "mpCookieTexture", "resource", kxPropFn(&shaftGetCookie), kxPropFn(&shaftSetCookie),
                              0x80, nullptr, nullptr);
    list->addProperty(cookie);
    list->addMarker(PT_GROUP, "Coord", 6);
    list->addField(this, PT_VECTOR3, "mPosition", &mPosition);
    list->addClassRef<uCoord>(this, "mpPositionParent", &mpPositionParent, PF_REFONLY);
    list->addField(this, PT_S32, "mPositionParentNo", &mPositionParentNo);
    list->addField(this, PT_VECTOR3, "mLookAt", &mLookAt);
    list->addClassRef<uCoord>(this, "mpLookAtParent", &mpLookAtParent, PF_REFONLY);
    list->addField(this, PT_S32, "mLookAtParentNo", &mLookAtParentNo);
    list->addMarker(PT_GROUP, "Etc", 6);
    list->addField(this, PT_F32, "mDecayStart", &mDecayStart);
    list->addField(this, PT_VECTOR4, "mColor", &mColor);
    list->addField(this, PT_VECTOR4, "mRegion", &mRegion);
}

bool uLightShaft::projector(matrix44* m, vector3* position, vector3* lookAt) {
    // Settings that would divide by zero give no volume.
    if (!positiveFinite(mLSAspect) || !positiveFinite(mLSNear) || !(mLSFov > 0.0f && mLSFov < 180.0f)) return false;
    vector3 P = mPosition, L = mLookAt;
    if (parentAlive(mpPositionParent)) P = transformPoint(P, mpPositionParent->getJointMatrix(mPositionParentNo));
    if (parentAlive(mpLookAtParent)) L = transformPoint(L, mpLookAtParent->getJointMatrix(mLookAtParentNo));
    const vector3 d = {L.x - P.x, L.y - P.y, L.z - P.z, 0.0f};
    // An up vector parallel to the view direction leaves the view's axes undefined. The default
    // beam, from (0, 200, 0) down to the origin, is such a case and takes z as up.
    const vector3 up = std::fabs(d.x) < 0.0001f && std::fabs(d.z) < 0.0001f ? vector3{0.0f, 0.0f, 1.0f, 0.0f}
                                                                            : vector3{0.0f, 1.0f, 0.0f, 0.0f};
    matrix44 V, R;
    V.setLookAtRH(P, L, up);
    // The far plane is kept beyond the near one: near 10 with far 5 projects to 11.
    R.setPerspectiveFovRH(mLSNear, mLSFar > mLSNear ? mLSFar : mLSNear + 1.0f, mLSFov * 3.14159265f / 180.0f,
                          mLSAspect);
    *m = V * R;
    *position = P;
    *lookAt = L;
    return true;
}

void uLightShaft::constants(const matrix44& M, const vector3& d, const vector3* c, const vector3& eye,
                            float* out) const {
    using namespace lightshaft;
    // Maps clip space onto mRegion with y turned over. The default region (0, 0, 1, 1) gives
    // scales 0.5 and -0.5 and offsets 0.5, so clip (-1, 1) lands on (0, 0) and (1, -1) on (1, 1).
    const float sx = (mRegion.z - mRegion.x) / 2.0f, cx = mRegion.x + sx;
    const float sy = -(mRegion.w - mRegion.y) / 2.0f, cy = mRegion.y - sy;
    matrix44 B;
    B.setIdentity();
    B.m[0][0] = sx, B.m[1][1] = sy, B.m[3][0] = cx, B.m[3][1] = cy;
    const matrix44 T = M * B;
    std::memcpy(out, T.m, 64);
    out[16] = mPosition.x, out[17] = mPosition.y, out[18] = mPosition.z;
    const float l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    const vector3 n = l >= FLT_EPSILON ? vector3{d.x / l, d.y / l, d.z / l, 0.0f} : d;
    out[20] = n.x, out[21] = n.y, out[22] = n.z;
    float a = 0.0f, b = 1.0f;
    // A line a * x + b that is 1 at mDecayStart and 0 at mLSFar: 150 and 200 give a = -0.02 and b
    // = 4. When the decay would start at or past the far end, it stays at 1.
    if (mLSFar > mDecayStart) a = 1.0f / (mDecayStart - mLSFar), b = -mLSFar * a;
    const vector3 diag = {c[0].x - c[7].x, c[0].y - c[7].y, c[0].z - c[7].z, 0.0f};
    out[24] = a, out[25] = b, out[26] = std::sqrt(diag.x * diag.x + diag.y * diag.y + diag.z * diag.z);
    out[28] = mColor.x, out[29] = mColor.y, out[30] = mColor.z, out[31] = mColor.w;
    for (uint32_t f = 0; f < 6; ++f) {
        const vector4 p = facePlane(c, f);
        out[32 + 4 * f] = p.x, out[33 + 4 * f] = p.y, out[34 + 4 * f] = p.z, out[35 + 4 * f] = p.w;
        // The eye's signed distance to each face, packed three to a vector: face 4 goes to 56 + 4
        // + 1 = 61.
        out[56 + (f / 3) * 4 + f % 3] = p.x * eye.x + p.y * eye.y + p.z * eye.z + p.w;
    }
}

void uLightShaft::draw(cDraw* d) {
    if (!d || !(d->mGroupMask & 1)) return;
    matrix44 M;
    vector3 P, L;
    // Reset before projector can fail, so a draw that ends early does not keep the previous mesh's
    // counts.
    mLastVolume = {};
    if (!projector(&M, &P, &L)) return;
    const vector3 dir = {L.x - P.x, L.y - P.y, L.z - P.z, 0.0f};
    lightshaft::Volume& v = mLastVolume;
    lightshaft::corners(M, v.corner);
    const float* e = d->getCameraPosition();
    const float* cd = d->getCameraDirection();
    const vector3 eye = {e[0], e[1], e[2], 0.0f}, view = {cd[0], cd[1], cd[2], 0.0f};
    lightshaft::build(v, eye, view, d->getCameraPositionW());
    if (v.empty) return;
    d->selectSceneTargets(16);
    d->setTechnique(kShaftTechnique, 0);
    // The kind is tested before mpValue is cast, because a static_cast cannot notice an entry of
    // another kind. When it does not match, that state is not set here.
    auto kindOf = [d](uint32_t o) { return o < d->mObjectCount && d->mpObjects ? d->mpObjects[o].mKind : 0xFFFFFFFFu; };
    if (kindOf(kShaftBlend) == ShaderObject::KIND_BLEND)
        d->setBlendState(static_cast<const nDraw::BlendState*>(d->entry(kShaftBlend).mpValue));
    if (kindOf(kShaftDepthState) == ShaderObject::KIND_DEPTH_STENCIL)
        d->setDepthStencilState(static_cast<const nDraw::DepthStencilState*>(d->entry(kShaftDepthState).mpValue), 0);
    if (kindOf(kShaftRaster) == ShaderObject::KIND_RASTERIZER)
        d->setRasterizerState(static_cast<const nDraw::RasterizerState*>(d->entry(kShaftRaster).mpValue));
    d->setBlendFactor(0xFFFFFFFFu);
    if (auto* b = static_cast<float*>(d->writeBlock(kShaftBlock))) constants(M, dir, v.corner, eye, b);
    if (auto* b = static_cast<uint32_t*>(d->writeBlock(kShaftPlaneBlock))) b[0] = mNumPlane;
    bindTexture(d, kShaftCookie, mpCookieTexture ? mpCookieTexture->getTexture() : nullptr);
    bindTexture(d, kShaftDepth, d->mpScene ? d->mpScene->mpDepthStencil : nullptr);
    d->setStreamFormat(0, shobj::kPositionFormat);
    d->setTopology(cDraw::TOPO_TRIANGLES);
    d->beginDraw();
    uint16_t* idx = nullptr;
    if (auto* p = static_cast<float*>(d->addIndexedPrimitive(0, v.vertexNum, v.indexNum, 12, &idx))) {
        // All eight corners go up, cut ones too, because the indices count cap points from 8. Each
        // copy takes x, y and z without the fourth component, matching the stride of 12.
        for (uint32_t i = 0; i < 8; ++i) std::memcpy(p + 3 * i, &v.corner[i], 12);
        for (uint32_t i = 0; i < v.capNum; ++i) std::memcpy(p + 3 * (8 + i), &v.cap[i], 12);
        if (idx) std::memcpy(idx, v.index, size_t(v.indexNum) * 2);
    }
    d->endDraw();
}
