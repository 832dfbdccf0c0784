/*
 * Draws deferred lights, unbounded ones as a full-screen quad and bounded ones as a mesh around
 * their reach. create picks the class for a light; update then switches the light's draw groups
 * and, for a bounded light, builds the world matrix and the shape used for the camera test. draw
 * relies on those results, so update has to come first and again after the light moves. draw sets
 * up shadows, inputs and targets and calls drawLight once or twice under one pushed state. A
 * bounded volume is drawn twice per drawLight pass, first to mark pixels in the stencil and then
 * to light them.
 */
#include "engine/render/cLightVolume.h"

#include "engine/app/cUnit.h"
#include "engine/collision/KxGeometryUtil.h"
#include "engine/collision/KxOverlapTest.h"
#include "engine/light/uLight.h"
#include "engine/light/uShadow.h"
#include "engine/render/cDraw.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/nDrawVertexBuffer.h"
#include "engine/render/sRender.h"
#include "engine/scene/nDrawScene.h"
#include "engine/scene/sScene.h"

#include <cmath>
#include <cstring>

using namespace lightobj;

namespace {

constexpr uint32_t kDrawGroups = 0x11;   // groups 0 and 4

matrix44 identity() {
    matrix44 m;
    m.setIdentity();
    return m;
}

matrix44 scaling(float x, float y, float z) {
    matrix44 m = identity();
    m.m[0][0] = x, m.m[1][1] = y, m.m[2][2] = z;
    return m;
}

// The offset sits in the fourth row, so matrix products here read left to right: scale first, then
// rotate, then move.
matrix44 translation(float x, float y, float z) {
    matrix44 m = identity();
    m.m[3][0] = x, m.m[3][1] = y, m.m[3][2] = z;
    return m;
}

// The rotation of q for row vectors (p' = p x M).
matrix44 rotation(const quaternion& q) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    matrix44 m = identity();
    m.m[0][0] = 1 - 2 * (y * y + z * z), m.m[0][1] = 2 * (x * y + w * z), m.m[0][2] = 2 * (x * z - w * y);
    m.m[1][0] = 2 * (x * y - w * z), m.m[1][1] = 1 - 2 * (x * x + z * z), m.m[1][2] = 2 * (y * z + w * x);
    m.m[2][0] = 2 * (x * z + w * y), m.m[2][1] = 2 * (y * z - w * x), m.m[2][2] = 1 - 2 * (x * x + y * y);
    return m;
}

vector3 cross(const vector3& a, const vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0};
}
float dot(const vector3& a, const vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
vector3 normalise(const vector3& v) {
    const float l = std::sqrt(dot(v, v));
    // A vector too short to divide by is returned unchanged, so the result is not sure to have
    // unit length.
    return l < kNormaliseEpsilon ? v : vector3{v.x / l, v.y / l, v.z / l, 0};
}

// The shortest arc turning from into to; a half turn about flipAxis when
// they are (nearly) opposite.
quaternion arc(const vector3& from, const vector3& to, const vector3& flipAxis) {
    // Both vectors must have unit length. c is then twice the cosine of half the angle: for a
    // right angle d is 0, c is 1.414, and both w and the length of the axis part are 0.707.
    const float d = dot(from, to);
    // Near opposite directions c goes to zero and the cross product no longer gives an axis.
    // flipAxis has to be a unit vector perpendicular to from, as it is at both calls.
    if (d < -0.999f) return {flipAxis.x, flipAxis.y, flipAxis.z, 0};
    const float c = std::sqrt((1 + d) * 2);
    const vector3 a = cross(from, to);
    return {a.x / c, a.y / c, a.z / c, c / 2};
}

// Takes just the axes from frame; its position row is replaced by centre, so a frame that already
// holds a translation may be passed.
obb boxOf(const matrix44& frame, const vector3& centre, const vector3& half) {
    obb b{};
    b.coord = frame;
    b.coord.m[0][3] = b.coord.m[1][3] = b.coord.m[2][3] = 0;
    b.coord.m[3][0] = centre.x, b.coord.m[3][1] = centre.y, b.coord.m[3][2] = centre.z, b.coord.m[3][3] = 1;
    b.extent = half;
    return b;
}

// The cast is unchecked, so the caller has to pair the index with the type that entry holds.
template <class T>
const T* stateOf(cDraw* d, uint32_t index) {
    return static_cast<const T*>(d->entry(index).mpValue);
}

void alphaTestOff(cDraw* d) { d->setAlphaTest(false, 7, 0, true); }

// Objects 583-585 and 385 by HDR mode and pass.
void setLightBlend(cDraw* d, const nDraw::Scene* view, bool first) {
    const uint32_t state = view->mDeferredLightingHDR == 3 ? (first ? kBlendLogSpecular : kBlendLogDiffuse)
                                                          : (first ? kBlendSpecular : kBlendAdd);
    d->setBlendState(stateOf<nDraw::BlendState>(d, state));
    d->setBlendFactor(0xFFFFFFFFu);
}

void drawMeshBuffer(cDraw* d, uint32_t mesh) {
    const sScene* s = IScene();
    nDraw::VertexBuffer* vb = s ? s->getMesh(mesh) : nullptr;
    // The meshes are written in the scene's mesh layout: its stride.
    const uint32_t stride = s ? s->getMeshStride(mesh) : 0;
    // A missing mesh draws nothing, and a zero stride has to stop here because the vertex count is
    // the byte size divided by it.
    if (!vb || !stride) return;
    d->setTopology(cDraw::TOPO_TRIANGLES);
    d->setStream(0, vb, 0, stride);
    d->beginDraw();
    d->drawStream(vb->mByteSize / stride, 0);
    d->endDraw();
}

} // namespace

// ---- shapes ----

void cLightShapeSphere::build(const vector3& centre, float radius) {
    // The same enlarged radius goes into the matrix and into the test sphere, so the camera test
    // agrees with the volume that is drawn.
    const float s = radius * kRadiusFactor;
    mMatrix = scaling(s, s, s) * translation(centre.x, centre.y, centre.z);
    mSphere = {{centre.x, centre.y, centre.z}, s};
}

void cLightShapeSphere::drawMesh(cDraw* draw) { drawMeshBuffer(draw, sScene::MESH_SPHERE2); }

bool cLightShapeSphere::intersects(const obb& box) const { return testSphereOBB(mSphere, box); }

void cLightShapeCone::build(const vector3& position, const vector3& direction, float coneDegrees, float range) {
    // coneDegrees is the full opening angle. At 90 degrees the half angle is 45, its tangent is 1,
    // and the base radius equals range times kRadiusFactor.
    const float half = coneDegrees * 0.5f * 3.14159265f / 180.0f;
    const float r = std::tan(half) * range * kRadiusFactor;
    const float s = range * kRadiusFactor;
    mRotation = arc({0, 0, -1, 0}, direction, {0, -1, 0, 0});
    const matrix44 rot = rotation(mRotation);
    // Mesh z of 1 lands on the light and z of 0 at range along the direction: the shift by -range
    // comes after the scale, and the rotation then turns -z into the direction.
    mMatrix = scaling(r, r, range) * translation(0, 0, -range) * rot * translation(position.x, position.y, position.z);
    // A square frustum over the cone, its eye (s - range) behind the light.
    const float back = s - range;
    // The axis is read back from the rotation, not taken from direction, because arc snaps nearly
    // opposite vectors to an exact half turn. Mesh and frustum thus share one axis.
    const vector3 axis = transformVector({0, 0, -1, 0}, rot);
    // With range 10 and s 12, the eye is 2 behind the light, the near plane passes through the
    // light and the far plane lies 10 in front of it. There the half width is tan(half) * s, the
    // same as r.
    mFrustum.set(coneDegrees * 3.14159265f / 180.0f, 1.0f, back, s);
    mFrustum.transform(rot * translation(position.x - axis.x * back, position.y - axis.y * back,
                                         position.z - axis.z * back));
}

void cLightShapeCone::drawMesh(cDraw* draw) { drawMeshBuffer(draw, sScene::MESH_CONE2); }

bool cLightShapeCone::intersects(const obb& box) const { return mFrustum.isObbVisible(box.coord, box.extent); }

// ---- creation and drawing ----

void* cLightVolume::operator new(size_t n) noexcept { return kxAllocInstance(cUnit::DTI, n); }
void cLightVolume::operator delete(void* p) noexcept { kxFreeInstance(cUnit::DTI, p); }

// The caller owns the result, which is null for a null light. operator new is noexcept, so a
// failed allocation also gives null and skips the constructor.
cLightVolume* cLightVolume::create(uLight* light) {
    if (!light) return nullptr;
    // Boundedness is asked before the type, so a light of a listed type that is unbounded still
    // gets the quad. Bounded lights of other types fall back to the box around their mVolume.
    if (!light->isBounded()) return new cLightVolumeQuad;
    if (light->isKindOf(&uPointLight::DTI)) return new cLightVolumePoint;
    if (light->isKindOf(&uCapsuleLight::DTI)) return new cLightVolumeCapsule;
    if (light->isKindOf(&uSpotLight::DTI)) return new cLightVolumeSpot;
    if (light->isKindOf(&uCuboidLight::DTI)) return new cLightVolumeCuboid;
    return new cLightVolumeBox;
}

void cLightVolume::draw(cDraw* d, uLight* light) {
    if (!d || !light || !light->mShaderHandle || !(d->mGroupMask & 0x11) || !light->getLightGroup()) return;
    nDraw::Scene* view = d->mpScene;
    if (!view || !(view->mFlags & 0x4000) || isCulled(d, light)) return;
    // From here on there is no early return, so the pop at the end matches this push. If the push
    // is refused, that pop is ignored.
    d->pushState(false);
    const float g0 = light->mShadowGroup0, g1 = light->mShadowGroup1;
    uShadow* shadow = nullptr;
    // A dedicated shadow is looked up just for draws in group 0; in group 4 the light goes through
    // the shadow groups below.
    if (d->mGroupMask & 1) {
        if (const sScene* s = IScene()) shadow = kxCast<uShadow>(s->findDedicatedShadow(light));
    }
    if (shadow) {
        shadow->setShadowStates(d);
        shadow->setReceiveTechnique(d, false);
        d->selectDefault(1439, 1439);
        d->selectDefault(1475, 1924);
        d->selectDefault(kShadowSelect, g0 > 0 ? 1523 : g1 > 0 ? 1524 : kShadowSelect);
    }
    light->setLightStates(d, 0);
    d->setStreamFormat(0, kStreamFormat);
    // The shadow-group choice of one pass; false when the light has none.
    auto shadowGroups = [&](uint32_t both, uint32_t only0, uint32_t only1) {
        // With a dedicated shadow the selection was made above and holds for both passes, so it
        // must not be overwritten here.
        if (shadow) return;
        const uint32_t src = g0 > 0 && g1 > 0 ? both : g0 > 0 ? only0 : g1 > 0 ? only1 : kShadowSelect;
        d->selectDefault(kShadowSelect, src);
        // The mask is bound when a shadow group is in use and cleared otherwise. In the last pass,
        // g0 = 1 with g1 = 0 selects 1516 and binds it.
        bindTexture(d, kMaskTexture, src == kShadowSelect ? nullptr : view->mpLightMask);
    };
    if (view->mFlags & 0x2000) {
        shadowGroups(1522, 1520, 1521);
        bindTexture(d, kTarget0, view->getSet(8).mpColor[0]);
        bindTexture(d, kTarget1, view->getSet(8).mpColor[1]);
        d->selectDefault(kFirstPassSelect, 1528);
        d->selectSceneTargets(9);
        d->setPass(d->getPass(), 1000);
        drawLight(d, light);
    }
    shadowGroups(1518, 1516, 1517);
    bindTexture(d, kTarget0, view->getSet(4).mpColor[0]);
    bindTexture(d, kDepthTexture, view->mpAmbientMask);
    // Selecting the entry itself takes back the 1528 that the optional pass before may have
    // chosen.
    d->selectDefault(kFirstPassSelect, kFirstPassSelect);
    d->selectSceneTargets(7);
    d->setPass(d->getPass(), 1000);
    drawLight(d, light);
    d->popState(false);
}

void cLightVolume::getCameraBox(cDraw* d, obb& out) {
    const float* ip = d->getInvProjectionMatrix();
    // One corner of the view at clip depth 0 is taken back to view space. Its absolute coordinates
    // serve as half extents, so the box is centred on the camera: a corner at (0.2, 0.1, -0.1)
    // gives half sizes 0.2, 0.1 and 0.1.
    const float p[4] = {1, 1, 0, 1};
    float r[4] = {};
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) r[j] += p[i] * ip[4 * i + j];
    // A w of zero or less would divide by zero or flip the corner, so 1 is used in its place.
    const float w = r[3] > 0 ? r[3] : 1.0f;
    std::memcpy(&out.coord, d->getInvViewMatrix(), sizeof out.coord);
    out.extent = {std::fabs(r[0] / w), std::fabs(r[1] / w), std::fabs(r[2] / w), 0};
}

void cLightVolumeBounded::drawVolumeMesh(cDraw* d) { drawUnitCube(d); }

// ---- full-screen lights ----

void cLightVolumeQuad::update(uLight* light) {
    const sRender* r = IRender();
    // Full-screen lights are switched off while hybrid lighting is on; without a renderer object
    // it counts as off.
    const bool on = light->mShaderHandle && !(r && r->mDeferredLightingHybridLighting);
    // Changes just the two draw-group bits and leaves the light's other groups alone.
    light->mUnitGroup[0] = on ? light->mUnitGroup[0] | kDrawGroups : light->mUnitGroup[0] & ~kDrawGroups;
}

void cLightVolumeQuad::drawFullScreen(cDraw* d, uLight* light) {
    const nDraw::Scene* view = d->mpScene;
    // The scene pointer needs no check because draw returns early without one.
    const bool separate = view->mDeferredLightingLight == 2;
    const uint32_t pass = separate ? 9 : 8;
    if (sScene* s = IScene()) {
        s->setLightGroupConstant(d, light->getLightGroup());
        bindTexture(d, kCompare, s->getSystemTexture(sScene::TEX_COMPARE));
    }
    d->selectDefault(kStencilSelect, kStencilSelect);
    d->setDepthStencilState(stateOf<nDraw::DepthStencilState>(d, kDepthNone), 0);
    alphaTestOff(d);
    d->setTechnique(kTechnique, pass, 0);
    d->setRasterizerState(stateOf<nDraw::RasterizerState>(d, kRasterQuad));
    setLightBlend(d, view, separate);
    drawQuad(d);
}

void cLightVolumeQuad::drawQuad(cDraw* d) {
    static const float kQuad[4][3] = {{-1, 1, 0}, {-1, -1, 0}, {1, 1, 0}, {1, -1, 0}};
    d->setTopology(cDraw::TOPO_TRIANGLE_STRIP);
    d->beginDraw();
    // Four vertices of 12 bytes match the 48 bytes of kQuad. If no space is given nothing is
    // written, but beginDraw still gets its endDraw.
    if (void* v = d->addPrimitive(4, 12)) std::memcpy(v, kQuad, sizeof kQuad);
    d->endDraw();
}

// ---- bounded volumes ----

void cLightVolumeBounded::update(uLight* light) {
    if (light->mShaderHandle && light->isBounded()) {
        light->mUnitGroup[0] |= kDrawGroups;
        buildVolume(light);
    } else {
        // The matrix and shape keep their old values here; clearing the groups stops draw from
        // using them.
        light->mUnitGroup[0] &= ~kDrawGroups;
    }
}

bool cLightVolumeBounded::isCulled(cDraw* d, uLight* light) {
    if (!light->isBounded()) return true;
    return d->isSphereInFrustumMasked(&light->mBoundingSphere.pos.x, 0) <= 0;
}

void cLightVolumeBounded::drawVolume(cDraw* d, uLight* light) {
    const nDraw::Scene* view = d->mpScene;
    const bool inside = isCameraInside(d, light);
    const matrix44& m = getVolumeMatrix();
    // Stores the matrix transposed as three rows of four, which puts the translation in elements
    // 3, 7 and 11. The constant fourth column is dropped.
    if (auto* b = static_cast<float*>(d->writeBlock(kWorldBlock)))
        for (int row = 0; row < 3; ++row)
            for (int i = 0; i < 4; ++i) b[4 * row + i] = m.m[i][row];
    const bool separate = view->mDeferredLightingLight == 2;
    const uint32_t first = separate ? 1 : 0, second = separate ? 5 : 4;
    if (sScene* s = IScene()) {
        s->setLightGroupConstant(d, light->getLightGroup());
        bindTexture(d, kCompare, s->getSystemTexture(sScene::TEX_COMPARE));
    }
    d->clear(0x20, nullptr, 1.0f, 0);
    // Stencil pass: mark the pixels in front of the volume's back.
    d->setDepthStencilState(stateOf<nDraw::DepthStencilState>(d, kDepthStencilMark), 1);
    d->setRasterizerState(stateOf<nDraw::RasterizerState>(d, kRasterFront));
    alphaTestOff(d);
    d->setTechnique(kTechnique, first, 0);
    d->selectDefault(kStencilSelect, 1526);
    drawVolumeMesh(d);
    // Lighting pass.
    alphaTestOff(d);
    d->setTechnique(kTechnique, second, 0);
    setLightBlend(d, view, separate);
    // When the camera box touches the volume, the near plane can cut away its front faces. The
    // lighting pass then uses the same raster state as the marking pass, with a depth state to
    // suit.
    d->setDepthStencilState(stateOf<nDraw::DepthStencilState>(d, inside ? kDepthStencilInside : kDepthStencilOutside), 0);
    d->setRasterizerState(stateOf<nDraw::RasterizerState>(d, inside ? kRasterFront : kRasterBack));
    d->selectDefault(kStencilSelect, kStencilSelect);
    drawVolumeMesh(d);
}

void cLightVolumeBox::buildVolume(uLight* light) {
    const aabb& v = light->mVolume;
    const vector3 c = {(v.minpos.x + v.maxpos.x) / 2, (v.minpos.y + v.maxpos.y) / 2, (v.minpos.z + v.maxpos.z) / 2, 0};
    // The scale is half the size on each axis: a side from 2 to 6 gives centre 4 and scale 2.
    mMatrix = scaling(v.maxpos.x - c.x, v.maxpos.y - c.y, v.maxpos.z - c.z) * translation(c.x, c.y, c.z);
}

bool cLightVolumeBox::isCameraInside(cDraw* d, uLight* light) {
    getCameraBox(d, mCameraBox);
    return testAABBOBB(light->mVolume, mCameraBox);
}

void cLightVolumePoint::buildVolume(uLight* light) {
    // The cast relies on create having chosen this class by the light's type; the spot, capsule
    // and cuboid versions do the same.
    auto* p = static_cast<uPointLight*>(light);
    mShape.build(p->mWorldPos, p->mEnd);
}

bool cLightVolumePoint::isCameraInside(cDraw* d, uLight*) {
    getCameraBox(d, mCameraBox);
    return mShape.intersects(mCameraBox);
}

void cLightVolumeSpot::buildVolume(uLight* light) {
    auto* s = static_cast<uSpotLight*>(light);
    mShape.build(s->mWorldPos, s->mWorldDir, s->mCone, s->mEnd);
}

bool cLightVolumeSpot::isCameraInside(cDraw* d, uLight*) {
    getCameraBox(d, mCameraBox);
    return mShape.intersects(mCameraBox);
}

bool cLightVolumeOriented::isCameraInside(cDraw* d, uLight*) {
    getCameraBox(d, mCameraBox);
    // mBox is filled in by buildVolume of the capsule and cuboid classes, so it is valid after
    // update.
    return testOBBOBB(mBox, mCameraBox);
}

void cLightVolumeCapsule::buildVolume(uLight* light) {
    auto* c = static_cast<uCapsuleLight*>(light);
    const vector3 d = {c->mWorldPos1.x - c->mWorldPos0.x, c->mWorldPos1.y - c->mWorldPos0.y,
                       c->mWorldPos1.z - c->mWorldPos0.z, 0};
    const float len = std::sqrt(dot(d, d));
    // When both ends coincide there is no direction to divide out. The z axis then makes the
    // rotation the identity, and the box becomes a cube with half size mEnd.
    const vector3 axis = len < 1.1920929e-7f ? vector3{0, 0, 1, 0} : vector3{d.x / len, d.y / len, d.z / len, 0};
    const matrix44 rot = rotation(arc({0, 0, 1, 0}, axis, {1, 0, 0, 0}));
    // The end caps add mEnd to the half length: ends 4 apart with mEnd 1 give half sizes 1, 1 and
    // 3.
    const vector3 half = {c->mEnd, c->mEnd, len / 2 + c->mEnd, 0};
    const vector3 centre = {(c->mWorldPos0.x + c->mWorldPos1.x) / 2, (c->mWorldPos0.y + c->mWorldPos1.y) / 2,
                            (c->mWorldPos0.z + c->mWorldPos1.z) / 2, 0};
    mMatrix = scaling(half.x, half.y, half.z) * rot * translation(centre.x, centre.y, centre.z);
    mBox = boxOf(rot, centre, half);
}

void cLightVolumeCuboid::buildVolume(uLight* light) {
    auto* c = static_cast<uCuboidLight*>(light);
    // The inverse of the right-handed look-at: its z axis is the negated direction.
    const vector3 z = normalise({-c->mDir.x, -c->mDir.y, -c->mDir.z, 0});
    // mUpDir must not be parallel to mDir, since the cross product would vanish and normalise
    // passes such a vector through. y below needs no normalising, being the product of two
    // perpendicular unit vectors.
    const vector3 x = normalise(cross(c->mUpDir, z));
    const vector3 y = cross(z, x);
    matrix44 frame = identity();
    const vector3 rows[3] = {x, y, z};
    for (int r = 0; r < 3; ++r) frame.m[r][0] = rows[r].x, frame.m[r][1] = rows[r].y, frame.m[r][2] = rows[r].z;
    frame.m[3][0] = c->mPos.x, frame.m[3][1] = c->mPos.y, frame.m[3][2] = c->mPos.z;
    // b is the distance from the light to the middle of the box. With a start of 2 and an end of
    // 10 it is 6, and the half depth is 4. The shift uses -b because the frame's z axis points
    // backwards.
    const float b = (c->mIncreaseStart + c->mDecreaseEnd) / 2;
    const vector3 half = {c->mWidth / 2, c->mHeight / 2, c->mDecreaseEnd - b, 0};
    mMatrix = scaling(half.x, half.y, half.z) * translation(0, 0, -b) * frame;
    mBox = boxOf(frame, transformPoint({0, 0, -b, 0}, frame), half);
}
