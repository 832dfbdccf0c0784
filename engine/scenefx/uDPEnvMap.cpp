/*
 * Captures the scene around one point into two images, one looking up and one down, and resamples
 * them into the faces and levels of a cube texture. move settles the capture point from a parent
 * joint, a camera target or a fixed centre; draw then renders both hemispheres and converts them
 * while holding mDrawLock. The image targets depend on the paraboloid size, the optional
 * nDraw::Scene on that size and the scene switch, so the setters rebuild them. draw does nothing
 * until a cube and the full set of targets exist.
 */
#include "engine/scenefx/uDPEnvMap.h"

#include "engine/app/sResource.h"
#include "engine/app/sUnit.h"
#include "engine/core/KxPropertyList.h"
#include "engine/filter/uFilter.h"
#include "engine/render/cDraw.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/sRender.h"
#include "engine/scene/nDrawScene.h"
#include "engine/scene/rRenderTargetTexture.h"
#include "engine/scene/uCamera.h"
#include "engine/scenefx/uEnvMap.h"

#include <algorithm>
#include <cstring>

KX_IMPLEMENT_CLASS(uDPEnvMap, cUnit)

namespace dpenv {

constexpr uint32_t kCopyTechnique = 0xA583B8BD, kMipTechnique = 0xE8A143A0, kConvertTechnique = 0x3D37B8CB;
constexpr uint32_t kQuadFormat = 0xB4229040;
constexpr uint32_t kDepthBlock = 578, kPlaneBlock = 318, kViewBlock = 316, kLevelBlock = 323;
constexpr uint32_t kWarpSlot = 913, kWarp = 1506, kSceneSlot = 1529, kSceneWarp = 1530, kCopySlot = 921;
constexpr uint32_t kCopySource = 741, kUpper = 819, kLower = 820;
constexpr const char* kGroup = "uDPEnvMap";

uDPEnvMap* asDp(void* o) { return static_cast<uDPEnvMap*>(o); }
KxObject* getCube(void* o, uint32_t) { return reinterpret_cast<KxObject*>(asDp(o)->getCubeMap()); }
void setCube(void* o, KxObject* v, uint32_t) { asDp(o)->setCubeMap(v); }
uint32_t getSize(void* o, uint32_t) { return asDp(o)->mParaboloidMapSize; }
void setSize(void* o, uint32_t v, uint32_t) { asDp(o)->setParaboloidMapSize(v); }
bool getSceneOn(void* o, uint32_t) { return asDp(o)->mSceneEnable; }
void setSceneOn(void* o, bool v, uint32_t) { asDp(o)->setSceneEnable(v); }

// Nulls the caller's pointer too, so that releasing the same slot twice is harmless and
// targetsReady sees the target as gone.
void dropTexture(nDraw::Texture*& t) {
    if (t) t->release();
    t = nullptr;
}
bool sceneSetting() {
    const sRender* r = IRender();
    return r && (r->mSceneAttribute & 0x4000);
}
bool alive(const cUnit* u) {
    const uint32_t be = u->getBeFlag();
    return be == cUnit::BE_NEW || be == cUnit::BE_ACTIVE;
}

} // namespace dpenv

uDPEnvMap::uDPEnvMap() { mDrawMode = 1; }

uDPEnvMap::~uDPEnvMap() {
    if (mpScene) mpScene->release();
    if (mpCubeMap) mpCubeMap->release();
    releaseTargets();
}

void uDPEnvMap::releaseTargets() {
    for (auto*& t : mpParaboloidMap) dpenv::dropTexture(t);
    dpenv::dropTexture(mpParaboloidTemp);
    dpenv::dropTexture(mpParaboloidDepth);
}

void uDPEnvMap::createPropertyList(KxPropertyList* list) {
    cUnit::createPropertyList(list);
    list->addMarker(PT_GROUP, "Render", 6);
    list->addField(this, PT_VECTOR3, "mCenterPos", &mCenterPos);
    list->addClassRef<uCamera>(this, "mpCamera", &mpCamera, 0x10);
    list->addField(this, PT_F32, "mNear", &mNear);
    list->addField(this, PT_F32, "mFar", &mFar);
    list->addField(this, PT_BOOL, "mFogEnable", &mFogEnable);
    list->addField(this, PT_U32, "mMSAA", &mMSAA);
    list->addClassRef<uCoord>(this, "mpParent", &mpParent, 0x10);
    list->addField(this, PT_U32, "mParentNo", &mParentNo);
    list->addMarker(PT_GROUPEND, nullptr, 2);
    // The cube, the size and the scene switch go through their setters: writing the members
    // directly would skip the reference counting or leave targets of the old size.
    KxPropertyNode cube;
    cube.initCustomAccessor(this, "mpCubeMap", "resource", kxPropFn(&dpenv::getCube), kxPropFn(&dpenv::setCube), 0x80,
                            nullptr, nullptr);
    list->addProperty(cube);
    list->addMarker(PT_GROUP, "ParaboloidMap", 6);
    list->addClassRef<nDraw::Texture>(this, "mpParaboloidMap", mpParaboloidMap, 0x23, 2);
    list->addAccessor(this, PT_U32, "mParaboloidMapSize", &dpenv::getSize, &dpenv::setSize, 0x80);
    list->addMarker(PT_GROUPEND, nullptr, 2);
    list->addAccessor(this, PT_BOOL, "mSceneEnable", &dpenv::getSceneOn, &dpenv::setSceneOn, 0x83);
    list->addClassRef<nDraw::Scene>(this, "mpScene", &mpScene, 0x2);
}

void uDPEnvMap::start() {
    createTargets();
    if (mpCubeMap) return;
    sResource* r = IResource();
    cResource* res = r ? r->getResource(&rRenderTargetTexture::DTI, uEnvMap::kDefaultPath, 1) : nullptr;
    if (res) {
        setCubeMap(res);
        // setCubeMap took a reference of its own, so the one from getResource is given back.
        res->release();
    }
    createScene();
}

void uDPEnvMap::move() {
    plat::ScopedLock<> hold(mDrawLock);
    // A parent or camera the scene has deleted is dropped, not followed.
    if (mpParent && !dpenv::alive(mpParent)) mpParent = nullptr;
    if (mpCamera && !dpenv::alive(mpCamera)) mpCamera = nullptr;
    // The parent wins over the camera. With a parent, mCenterPos is an offset in the joint's
    // space; with only a camera it is ignored and the camera's target point is used.
    mCapturePos = {mCenterPos.x, mCenterPos.y, mCenterPos.z, 0.0f};
    if (mpParent) mCapturePos = uEnvMap::jointPoint(mpParent, mParentNo, mCenterPos);
    else if (mpCamera) mCapturePos = {mpCamera->mTargetPos.x, mpCamera->mTargetPos.y, mpCamera->mTargetPos.z, 0.0f};
}

// The renderer's setting has the last word: a value set through the property lasts only until the
// next sync that finds it different.
void uDPEnvMap::sync() {
    const bool on = dpenv::sceneSetting();
    if (on != mSceneEnable) {
        mSceneEnable = on;
        createScene();
    }
}

// The first argument carries the address of an offset vector. With a parent, mCenterPos is
// relative to the joint and must not shift with the world.
void uDPEnvMap::notify(uintptr_t a, uintptr_t) {
    const auto* offset = reinterpret_cast<const vector3*>(a);
    if (!offset) return;
    plat::ScopedLock<> hold(mDrawLock);
    mCapturePos.x += offset->x, mCapturePos.y += offset->y, mCapturePos.z += offset->z;
    if (!mpParent) mCenterPos.x += offset->x, mCenterPos.y += offset->y, mCenterPos.z += offset->z;
}

// Null clears the cube, while an object of another class is refused and the old cube stays. No
// target here depends on the cube's size, so nothing is rebuilt.
void uDPEnvMap::setCubeMap(KxObject* resource) {
    rRenderTargetTexture* t = kxCast<rRenderTargetTexture>(resource);
    if (resource && !t) return;
    if (t == mpCubeMap) return;
    if (t) t->addRef();
    if (mpCubeMap) mpCubeMap->release();
    mpCubeMap = t;
}

// A size of 0 or above kMaxSize is stored all the same, but then neither targets nor scene are
// made.
void uDPEnvMap::setParaboloidMapSize(uint32_t p) {
    if (p == mParaboloidMapSize) return;
    mParaboloidMapSize = p;
    createTargets();
    createScene();
}

void uDPEnvMap::setSceneEnable(bool on) {
    if (on == mSceneEnable) return;
    mSceneEnable = on;
    createScene();
}

// The lock keeps a running draw from losing its textures midway. The old targets go first, so a
// refused size leaves null pointers and not images of the former size.
void uDPEnvMap::createTargets() {
    plat::ScopedLock<> hold(mDrawLock);
    releaseTargets();
    // A size the device cannot hold makes no targets: the unit draws nothing.
    const uint32_t p = mParaboloidMapSize;
    if (!p || p > kMaxSize) return;
    mpParaboloidMap[0] = nDraw::Texture::createShared(dpenv::kGroup, "PB0", p, p, 0, 1, 39, 2, 0);
    mpParaboloidMap[1] = nDraw::Texture::createShared(dpenv::kGroup, "PB1", p, p, 0, 1, 39, 2, 0);
    // One depth buffer and one temp image serve both hemispheres, since these are rendered one
    // after the other.
    mpParaboloidDepth = nDraw::Texture::createShared(dpenv::kGroup, "DepthStencil", p, p, 0, 1, 15, 5, 0);
    mpParaboloidTemp = nDraw::Texture::createShared(dpenv::kGroup, "Temp Map", p, p, 0, 1, 39, 2, 0);
}

// With the switch off or the size out of range mpScene stays null, and renderHemisphere draws the
// units straight into the image.
void uDPEnvMap::createScene() {
    plat::ScopedLock<> hold(mDrawLock);
    if (mpScene) mpScene->release();
    mpScene = nullptr;
    const uint32_t p = mParaboloidMapSize;
    if (mSceneEnable && p && p <= kMaxSize) mpScene = new nDraw::Scene(p, p, 2, 0, 0x4010, 0.0f, 0, 1, 1);
}

// Gives a scale a and an offset b such that a * z + b is 0 at nearZ and farZ at farZ. With near 1
// and far 5 they are 1.25 and -1.25: z 1 gives 0, z 5 gives 5.
void uDPEnvMap::depthTerms(float nearZ, float farZ, float* out) {
    // A slab of no depth would divide by zero: its terms are 0.
    const float span = farZ - nearZ;
    const float a = span != 0.0f ? farZ / span : 0.0f;
    out[0] = a;
    out[1] = -a * nearZ;
}

// Each plane is a normal and an offset, positive on the inner side; d must have unit length. With
// c at y 10, d up, near 1 and far 5 the first two are (0, 1, 0, -11) and (0, -1, 0, 15), so a
// point at y 12 gives 1 and 3 and lies inside.
void uDPEnvMap::hemispherePlanes(const vector3& c, const vector3& d, float nearZ, float farZ, float* p) {
    const float n[3] = {c.x + d.x * nearZ, c.y + d.y * nearZ, c.z + d.z * nearZ};
    const float f[3] = {c.x + d.x * farZ, c.y + d.y * farZ, c.z + d.z * farZ};
    p[0] = d.x, p[1] = d.y, p[2] = d.z, p[3] = -(d.x * n[0] + d.y * n[1] + d.z * n[2]);
    p[4] = -d.x, p[5] = -d.y, p[6] = -d.z, p[7] = d.x * f[0] + d.y * f[1] + d.z * f[2];
    // The other four planes evaluate to 1 for every point and so cut nothing; the block still gets
    // all six.
    for (int i = 2; i < 6; ++i) p[4 * i] = p[4 * i + 1] = p[4 * i + 2] = 0.0f, p[4 * i + 3] = 1.0f;
}

// The kind is tested because convertToCube addresses six faces through the view index, which a
// flat texture does not have.
bool uDPEnvMap::targetsReady() const {
    if (!mpParaboloidMap[0] || !mpParaboloidMap[1] || !mpParaboloidTemp || !mpParaboloidDepth) return false;
    const nDraw::Texture* cube = mpCubeMap ? mpCubeMap->getTexture() : nullptr;
    return cube && cube->getKind() == nDraw::Texture::TEXKIND_CUBE && cube->getWidth() > 0 &&
           cube->getWidth() <= kMaxSize;
}

void uDPEnvMap::draw(cDraw* d) {
    if (!d || !mpCubeMap) return;
    plat::ScopedLock<> hold(mDrawLock);
    // Inside its own capture the unit draws nothing.
    if (mCapturing) return;
    // Targets that could not all be made: nothing this frame.
    if (!targetsReady()) return;
    mCapturing = true;
    renderHemisphere(d, mpParaboloidMap[0], {0.0f, 1.0f, 0.0f, 0.0f});
    renderHemisphere(d, mpParaboloidMap[1], {0.0f, -1.0f, 0.0f, 0.0f});
    convertToCube(d);
    mCapturing = false;
}

void uDPEnvMap::renderHemisphere(cDraw* d, nDraw::Texture* T, const vector3& dir) {
    if (!d || !T) return;
    d->selectSceneTargets(0);
    d->setPass(d->getPass(), 1);
    d->beginTag(16, "ParaboloidMap");
    const uint32_t w = T->getWidth(), h = T->getHeight();
    const cDrawRect viewport = {0, 0, int32_t(w), int32_t(h)};
    const vector3 eye = mCapturePos;
    matrix44 view, proj;
    // Up is z because the view runs along y: an up vector parallel to the view would leave the
    // matrix without a side axis.
    view.setLookAtLH(eye, {eye.x + dir.x, eye.y + dir.y, eye.z + dir.z, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f});
    // This projection is the same for any slab. mNear and mFar reach the shaders through the two
    // blocks written below.
    proj.setOrthoLH(1.0f, 1.0f, 1.0f, 1000.0f);
    d->setCamera(&view.m[0][0], &proj.m[0][0], viewport, 100.0f);
    const bool scenePath = mSceneEnable && mpScene;
    nDraw::Scene* outer = d->mpScene;
    if (scenePath) {
        d->selectSceneTargets(0);
        d->setPass(d->getPass(), 1);
        d->drawScene(mpScene, 16, "SceneParaboloid");
        d->selectDefault(dpenv::kSceneSlot, dpenv::kSceneWarp);
    } else {
        d->selectSceneTargets(1);
        d->setPass(d->getPass(), 1);
        d->setRenderTargets(T->getRenderTargetView(0), mpParaboloidDepth->getDepthStencilView(0), 0, 0, 0);
        const float clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        d->clear(0x3F, clear, 1.0f, 0);
        // The units draw into the image: with the scene view set aside,
        // their materials' choice of scene targets keeps it bound.
        d->mpScene = nullptr;
    }
    // Selected only around the units' draw and set back right after it, so that the later quads do
    // not run with it.
    d->selectDefault(dpenv::kWarpSlot, dpenv::kWarp);
    if (auto* b = static_cast<float*>(d->writeBlock(dpenv::kDepthBlock))) {
        depthTerms(mNear, mFar, b);
        b[2] = b[3] = 0.0f;
    }
    if (auto* b = static_cast<float*>(d->writeBlock(dpenv::kPlaneBlock))) hemispherePlanes(eye, dir, mNear, mFar, b);
    if (sUnit* u = IUnit()) u->draw(d);
    if (!scenePath) d->mpScene = outer;
    d->selectDefault(dpenv::kWarpSlot, dpenv::kWarpSlot);
    d->selectSceneTargets(23);
    d->setPass(d->getPass(), 1);
    // On the scene path the picture is still in the scene's own result texture and has to be
    // copied into T. On the other path the units have already drawn into T.
    if (scenePath) {
        d->setRenderTargets(T->getRenderTargetView(0), nullptr, 0, 0, 0);
        d->setViewport(viewport);
        d->setTechnique(dpenv::kCopyTechnique, 0);
        d->selectDefault(dpenv::kCopySlot, dpenv::kCopySlot);
        bindTexture(d, dpenv::kCopySource, mpScene->getResultTexture());
        const rect r = {0, 0, int32_t(w), int32_t(h)};
        uFilter::drawScreenQuad(d, r, r, {int32_t(w), int32_t(h)});
        d->selectDefault(dpenv::kSceneSlot, dpenv::kSceneSlot);
    }
    // Level 0 is complete only now, on either path, so the smaller levels are made from it here.
    if (sRender* r = IRender()) r->drawMipmaps(d, T, mpParaboloidTemp, dpenv::kMipTechnique, false);
    // The scene path ends one tag more than beginTag opened above: drawScene is counted as having
    // opened its own.
    if (scenePath) d->endTag();
    d->endTag();
    if (scenePath) d->mpScene = outer;
}

// Must run after both hemispheres and their mip levels, since each face is sampled from the two
// images.
void uDPEnvMap::convertToCube(cDraw* d) {
    nDraw::Texture* cube = mpCubeMap ? mpCubeMap->getTexture() : nullptr;
    if (!d || !cube) return;
    d->selectSceneTargets(0);
    d->setPass(d->getPass(), 1);
    d->beginTag(16, "ParaboloidMap to CubeMap");
    d->selectSceneTargets(1);
    d->setPass(d->getPass(), 1);
    bindTexture(d, dpenv::kUpper, mpParaboloidMap[0]);
    bindTexture(d, dpenv::kLower, mpParaboloidMap[1]);
    const vector3 eye = mCapturePos;
    matrix44 V;
    // One view, the upward one, is written for both images. The loop below stores it transposed,
    // so columns of V become rows of the block.
    V.setLookAtLH(eye, {eye.x, eye.y + 1.0f, eye.z, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f});
    if (auto* b = static_cast<float*>(d->writeBlock(dpenv::kViewBlock)))
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) b[4 * r + c] = V.m[c][r];
    const uint32_t S = cube->getWidth(), M = std::max(1u, cube->getLevelCount());
    for (uint32_t i = 0; i < M; ++i) {
        // The side halves per level and stops at 1: a cube of 256 gives 256, 128 and so on down to
        // 1 at level 8. The shift is held to 31 because shifting 32 bits by 32 or more is
        // undefined.
        const int32_t s = int32_t(std::max(1u, S >> std::min(i, 31u)));
        d->setViewport({0, 0, s, s});
        if (auto* b = static_cast<float*>(d->writeBlock(dpenv::kLevelBlock))) b[0] = float(i);
        for (uint32_t f = 0; f < 6; ++f) {
            // Views are ordered by face, then level: with 9 levels, face 2 at level 3 is view 21.
            d->setRenderTargets(cube->getRenderTargetView(f * M + i), nullptr, 0, 0, 0);
            d->setTechnique(dpenv::kConvertTechnique, 0);
            uEnvMap::drawFaceQuad(d, f, dpenv::kQuadFormat);
        }
    }
    d->endTag();
}
