/*
 * Captures the scene around a point into the six faces of a cube texture and filters its smaller
 * levels, in one frame or spread over several. setCubeMap sizes the targets and restarts the
 * schedule, and until it has run draw does nothing. Each draw takes its share from work, renders
 * faces, then filters levels, blends two finished cubes when an update spans more than one frame,
 * and lets endFrame advance the counters. Those counters, the capture point and the targets are
 * shared by all these steps. uDPEnvMap borrows the face quad and the joint transform.
 */
#include "engine/scenefx/uEnvMap.h"

#include "engine/app/sResource.h"
#include "engine/app/sUnit.h"
#include "engine/core/KxPropertyList.h"
#include "engine/filter/uFilter.h"
#include "engine/render/cDraw.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/sRender.h"
#include "engine/scene/ShaderObjects.h"
#include "engine/scene/nDrawScene.h"
#include "engine/scene/nDrawState.h"
#include "engine/scene/rRenderTargetTexture.h"
#include "engine/scene/sScene.h"

#include <algorithm>
#include <cmath>
#include <cstring>

KX_IMPLEMENT_CLASS(uEnvMap, cUnit)

// Named: the folder is built as one unit, beside the other units' helpers.
namespace envmap {

constexpr uint32_t kCopyTechnique = 0xA583B8BD, kCubeTechnique = 0x546248DA, kCubeFormat = 0x50217042;
constexpr uint32_t kCubeBlock = 618, kZeroBlock = 403, kLevelBlock = 323;
constexpr uint32_t kCopySource = 741, kCubeSource = 742, kNewerSource = 835, kCopySlot = 921, kBlurCopy = 928;

// Faces run +x, -x, +y, -y, +z, -z. The same index picks the up vector, the quad row and the
// render target view, so the tables must keep one order.
constexpr float kFaceDir[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
// The two y faces take their up vector from z, since y would be parallel to their view direction.
constexpr float kFaceUp[6][3] = {{0, 1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}, {0, 1, 0}, {0, 1, 0}};
// Per face four strip vertices: clip x, y; the cube direction.
constexpr float kCubeFaceQuad[6][4][5] = {
    {{-1, 1, 1, 1, 1}, {1, 1, 1, 1, -1}, {-1, -1, 1, -1, 1}, {1, -1, 1, -1, -1}},
    {{-1, 1, -1, 1, -1}, {1, 1, -1, 1, 1}, {-1, -1, -1, -1, -1}, {1, -1, -1, -1, 1}},
    {{-1, 1, -1, 1, -1}, {1, 1, 1, 1, -1}, {-1, -1, -1, 1, 1}, {1, -1, 1, 1, 1}},
    {{-1, 1, -1, -1, 1}, {1, 1, 1, -1, 1}, {-1, -1, -1, -1, -1}, {1, -1, 1, -1, -1}},
    {{-1, 1, -1, 1, 1}, {1, 1, 1, 1, 1}, {-1, -1, -1, -1, 1}, {1, -1, 1, -1, 1}},
    {{-1, 1, 1, 1, -1}, {1, 1, -1, 1, -1}, {-1, -1, 1, -1, -1}, {1, -1, -1, -1, -1}},
};

// The property callbacks get the unit as an untyped pointer. Writes go through the setters because
// each of these values has targets, a scene or a schedule that must follow it.
uEnvMap* asEnv(void* o) { return static_cast<uEnvMap*>(o); }
KxObject* getCube(void* o, uint32_t) { return reinterpret_cast<KxObject*>(asEnv(o)->getCubeMap()); }
void setCube(void* o, KxObject* v, uint32_t) { asEnv(o)->setCubeMap(v); }
bool getShared(void* o, uint32_t) { return asEnv(o)->mTimeSharedRendering; }
void setShared(void* o, bool v, uint32_t) { asEnv(o)->setTimeSharedRendering(v); }
uint32_t getInterval(void* o, uint32_t) { return asEnv(o)->mUpdateInterval; }
void setInterval(void* o, uint32_t v, uint32_t) { asEnv(o)->setUpdateInterval(v); }
bool getSceneOn(void* o, uint32_t) { return asEnv(o)->mSceneEnable; }
void setSceneOn(void* o, bool v, uint32_t) { asEnv(o)->setSceneEnable(v); }

void dropTexture(nDraw::Texture*& t) {
    if (t) t->release();
    t = nullptr;
}

bool sliSetting() {
    const sRender* r = IRender();
    return r && r->mSLI;
}
bool sceneSetting() {
    const sRender* r = IRender();
    return r && (r->mSceneAttribute & 0x4000);
}

// Each state is set only if its table entry exists and has the expected kind, because mpValue is
// cast without any further check. Where the kind does not match, the state in force stays.
void cubeStates(cDraw* d) {
    auto kindOf = [d](uint32_t o) {
        return o < d->mObjectCount && d->mpObjects ? d->mpObjects[o].mKind : 0xFFFFFFFFu;
    };
    if (kindOf(shobj::kBlendOpaque) == ShaderObject::KIND_BLEND)
        d->setBlendState(static_cast<const nDraw::BlendState*>(d->entry(shobj::kBlendOpaque).mpValue));
    if (kindOf(shobj::kDepthNone) == ShaderObject::KIND_DEPTH_STENCIL)
        d->setDepthStencilState(static_cast<const nDraw::DepthStencilState*>(d->entry(shobj::kDepthNone).mpValue), 0);
    if (kindOf(shobj::kRasterQuad) == ShaderObject::KIND_RASTERIZER)
        d->setRasterizerState(static_cast<const nDraw::RasterizerState*>(d->entry(shobj::kRasterQuad).mpValue));
}

// Four vertices of 20 bytes, five floats each, match one 80-byte row of the table. If addPrimitive
// gives no memory nothing is copied, but endDraw still closes beginDraw.
void faceQuad(cDraw* d, uint32_t face, uint32_t format = kCubeFormat) {
    cubeStates(d);
    d->setStreamFormat(0, format);
    d->setTopology(cDraw::TOPO_TRIANGLE_STRIP);
    d->beginDraw();
    if (void* v = d->addPrimitive(4, 20)) std::memcpy(v, kCubeFaceQuad[face], sizeof kCubeFaceQuad[face]);
    d->endDraw();
}

void copyQuad(cDraw* d, uint32_t w, uint32_t h) {
    const rect r = {0, 0, int32_t(w), int32_t(h)};
    const size s = {int32_t(w), int32_t(h)};
    uFilter::drawScreenQuad(d, r, r, s);
}

// Never below 1: a size of 256 gives 32 at level 3 and stays at 1 from level 8 on. The shift is
// capped because 32 or more would be undefined.
uint32_t levelSize(uint32_t s, uint32_t level) { return std::max(1u, s >> std::min(level, 31u)); }

} // namespace envmap


// A face of 6 or more is ignored, as it would read past the vertex table.
void uEnvMap::drawFaceQuad(cDraw* d, uint32_t face, uint32_t format) {
    if (d && face < 6) envmap::faceQuad(d, face, format);
}

void uEnvMap::setQuadStates(cDraw* d) {
    if (d) envmap::cubeStates(d);
}

// Transforms c as a row vector: rows 0 to 2 of the joint matrix are its axes and row 3 its
// position. The parent is read unchecked, so callers pass only a non-null one.
vector3 uEnvMap::jointPoint(uCoord* parent, uint32_t joint, const vector3& c) {
    const matrix44& m = parent->getJointMatrix(int32_t(joint));
    return {c.x * m.m[0][0] + c.y * m.m[1][0] + c.z * m.m[2][0] + m.m[3][0],
            c.x * m.m[0][1] + c.y * m.m[1][1] + c.z * m.m[2][1] + m.m[3][1],
            c.x * m.m[0][2] + c.y * m.m[1][2] + c.z * m.m[2][2] + m.m[3][2], 0.0f};
}

// Both settings are read here so that move and sync react only to later changes.
uEnvMap::uEnvMap() {
    mDrawMode = 1;
    mSliFlag = envmap::sliSetting();
    mSceneEnable = envmap::sceneSetting();
}

uEnvMap::~uEnvMap() {
    if (mpScene) mpScene->release();
    if (mpCubeMap) mpCubeMap->release();
    releaseTargets();
}

void uEnvMap::releaseTargets() {
    for (auto*& t : mpCubeMapSource) envmap::dropTexture(t);
    envmap::dropTexture(mpCubeMapFace);
    envmap::dropTexture(mpCubeMapDepth);
}

void uEnvMap::createPropertyList(KxPropertyList* list) {
    cUnit::createPropertyList(list);
    list->addMarker(PT_GROUP, "Render", 6);
    list->addField(this, PT_VECTOR3, "mCenterPos", &mCenterPos);
    list->addField(this, PT_BOOL, "mCameraTarget", &mCameraTarget);
    list->addField(this, PT_F32, "mNear", &mNear);
    list->addField(this, PT_F32, "mFar", &mFar);
    list->addField(this, PT_COLOR, "mBkColor", &mBkColor);
    list->addField(this, PT_BOOL, "mFogEnable", &mFogEnable);
    list->addAccessor(this, PT_BOOL, "mTimeSharedRendering", &envmap::getShared, &envmap::setShared, 0x80);
    list->addField(this, PT_U32, "mMSAA", &mMSAA);
    list->addAccessor(this, PT_U32, "mUpdateInterval", &envmap::getInterval, &envmap::setInterval, 0x80);
    list->addClassRef<uCoord>(this, "mpParent", &mpParent, 0x10);
    list->addField(this, PT_U32, "mParentNo", &mParentNo);
    list->addMarker(PT_GROUPEND, nullptr, 2);
    list->addMarker(PT_GROUP, "Filter", 6);
    list->addField(this, PT_F32, "mCubicBlurPow", &mCubicBlurPow);
    list->addMarker(PT_GROUPEND, nullptr, 2);
    KxPropertyNode cube;
    cube.initCustomAccessor(this, "mpCubeMap", "resource", kxPropFn(&envmap::getCube), kxPropFn(&envmap::setCube), 0x80, nullptr,
                            nullptr);
    list->addProperty(cube);
    list->addClassRef<nDraw::Texture>(this, "mpCubeMapFace", &mpCubeMapFace, 0x2);
    list->addClassRef<nDraw::Texture>(this, "mpCubeMapSource", mpCubeMapSource, 0x22, 3);
    list->addAccessor(this, PT_BOOL, "mSceneEnable", &envmap::getSceneOn, &envmap::setSceneOn, 0x83);
    list->addClassRef<nDraw::Scene>(this, "mpScene", &mpScene, 0x2);
}

// A cube set before start is kept; otherwise the one at the default path is used, which uDPEnvMap
// also asks for.
void uEnvMap::start() {
    if (mpCubeMap) return;
    sResource* r = IResource();
    cResource* res = r ? r->getResource(&rRenderTargetTexture::DTI, kDefaultPath, 1) : nullptr;
    if (!res) return;
    setCubeMap(res);
    // setCubeMap holds its own reference, so the one that came with the lookup is dropped.
    res->release();
}

// The parent is let go as soon as it leaves the new and active states, because updateCapturePos
// reads its joint matrix without a test.
void uEnvMap::move() {
    if (mpParent) {
        const uint32_t be = mpParent->getBeFlag();
        if (be != BE_NEW && be != BE_ACTIVE) mpParent = nullptr;
    }
    const bool sli = envmap::sliSetting();
    if (sli != mSliFlag) {
        mSliFlag = sli;
        // The setting changes how many frames an update takes, so counters from the old schedule
        // would no longer fit.
        restartSchedule();
    }
}

void uEnvMap::sync() {
    const bool on = envmap::sceneSetting();
    if (on != mSceneEnable) {
        mSceneEnable = on;
        createScene();
    }
}

// The capture point otherwise changes only at the end of a cycle. Without this shift, the faces
// still to come in a shared cycle would be taken from the old place.
void uEnvMap::notify(uintptr_t a, uintptr_t) {
    const auto* offset = reinterpret_cast<const vector3*>(a);
    if (!offset) return;
    plat::ScopedLock<> hold(mDrawLock);
    mCapturePos.x += offset->x, mCapturePos.y += offset->y, mCapturePos.z += offset->z;
    if (!mpParent) mCenterPos.x += offset->x, mCenterPos.y += offset->y, mCenterPos.z += offset->z;
}

// The cube decides the size and level count of the working targets, so a new one rebuilds them
// all. An object of another class is refused; null clears the cube and returns early, after which
// draw stops at its first test.
void uEnvMap::setCubeMap(KxObject* resource) {
    rRenderTargetTexture* t = kxCast<rRenderTargetTexture>(resource);
    if (resource && !t) return;
    if (t == mpCubeMap) return;
    if (t) t->addRef();
    if (mpCubeMap) mpCubeMap->release();
    mpCubeMap = t;
    if (!t) return;
    releaseTargets();
    const nDraw::Texture* tex = t->getTexture();
    mSize = tex ? tex->getWidth() : 0;
    mLevels = tex ? std::max(1u, tex->getLevelCount()) : 0;
    // A size the device cannot hold makes no targets: the unit then draws nothing.
    if (mSize && mSize <= kMaxSize) {
        const uint32_t s = mSize, m = mLevels;
        // Three cubes, so that two finished ones can be blended while the third is being filled.
        for (auto*& c : mpCubeMapSource)
            c = nDraw::Texture::createEx(s, s, m, 6, 39, nDraw::Buffer::USAGE_RENDERTARGET, 0x208008, nullptr, nullptr);
        // One face image serves all six faces in turn. It has every level because filterMip draws
        // its passes into the level of the same size.
        mpCubeMapFace = nDraw::Texture::createShared("uEnvMap", "CubeMapFace", s, s, m, 1, 2, 2, 0);
        mpCubeMapDepth = nDraw::Texture::createEx(s, s, m, 1, 15, 5, 0, nullptr, nullptr);
    }
    restartSchedule();
    // Comes last because the scene is created with the new mSize.
    createScene();
}

// Keeps mUpdateInterval and mFramesPerUpdate at 1 or more, which the remainder in endFrame and the
// division in blendHistory rely on.
void uEnvMap::restartSchedule() {
    plat::ScopedLock<> hold(mDrawLock);
    const uint32_t n = mUpdateInterval ? mUpdateInterval : 1;
    mUpdateInterval = n;
    // Half the interval, rounded up: an interval of 5 gives 3 frames.
    mFramesPerUpdate = mSliFlag ? std::max(1u, (n + 1) / 2) : n;
    // Starts on the last frame of a cycle, so work sees a single frame left and the first draw
    // makes the whole cube instead of showing a partial one.
    mFrameInCycle = mSliWait = n - 1;
    mCycleCount = mFacesDone = mMipsDone = 0;
}

void uEnvMap::setUpdateInterval(uint32_t n) {
    if (n == mUpdateInterval) return;
    mUpdateInterval = n ? n : 1;
    restartSchedule();
}

// The done counts go back to 0, so the current cycle starts over from face 0 under the new way of
// sharing.
void uEnvMap::setTimeSharedRendering(bool on) {
    if (on == mTimeSharedRendering) return;
    plat::ScopedLock<> hold(mDrawLock);
    mTimeSharedRendering = on;
    mFacesDone = mMipsDone = 0;
}

void uEnvMap::setSceneEnable(bool on) {
    if (on == mSceneEnable) return;
    mSceneEnable = on;
    createScene();
}

// Without a cube there is no size to build for; setCubeMap calls this again once there is one.
void uEnvMap::createScene() {
    if (!mpCubeMap) return;
    if (mpScene) mpScene->release();
    mpScene = nullptr;
    if (mSceneEnable && mSize && mSize <= kMaxSize)
        mpScene = new nDraw::Scene(mSize, mSize, 2, 0, 0x4010, 0.0f, 0, 1, 1);
}

// The width shrinks as the power grows: power 1 gives 0.25 * sqrt(7), about 0.66, and power 3
// gives 0.25, since the cube root of 0.125 is 0.5. The clamp to 1 keeps a power of 0 out of the
// division.
float uEnvMap::kernelWidth(float power) {
    const float b = std::max(power, 1.0f);
    return 0.25f * std::sqrt(1.0f / std::pow(0.125f, 1.0f / b) - 1.0f);
}

// Returns how many faces and levels this frame should do. Level 0 is the captured image itself, so
// only mLevels - 1 levels need filtering.
uEnvMap::Work uEnvMap::work() const {
    const uint32_t r = mLevels ? mLevels - 1 : 0;
    if (!mTimeSharedRendering) {
        if (mFacesDone >= 6) return {0, 0};
        // Without sharing, everything left is done in one frame; the remaining frames of the cycle
        // get nothing.
        return {6 - mFacesDone, r > mMipsDone ? r - mMipsDone : 0};
    }
    // The frames left in the cycle: a counter at or past the end (the
    // "SLI" halving leaves it there) has one.
    const uint32_t d = mFramesPerUpdate > mFrameInCycle ? mFramesPerUpdate - mFrameInCycle : 1;
    const uint32_t faces = 6 - std::min(mFacesDone, 6u), levels = r > mMipsDone ? r - mMipsDone : 0;
    const uint32_t w = faces + levels;
    if (!w) return {0, 0};
    // An even share, rounded down. With 9 levels and 4 frames there are 14 steps: 3 faces, 3
    // faces, 4 levels, 4 levels. The last frame divides by 1 and so takes whatever is left.
    const uint32_t p = std::max(1u, w / d);
    // Faces come first because the levels are filtered from them; levels only get what the faces
    // leave of the share.
    const uint32_t f = std::min(p, faces);
    return {f, std::min(p - f, levels)};
}

void uEnvMap::endFrame(cDraw* d) {
    mFrameInCycle = (mFrameInCycle + 1) % mFramesPerUpdate;
    if (mFrameInCycle) return;
    // With "SLI" each cycle end held back counts the wait down; the end
    // itself loads it again, so every cycle ends.
    if (mSliFlag && mSliWait) {
        --mSliWait;
        return;
    }
    mSliWait = mUpdateInterval - 1;
    // Counts 0 to 5 and then repeats 3, 4, 5. The remainder by 3 runs on unbroken, while values
    // below 2 mark only the start, which blendHistory treats apart.
    mCycleCount = mCycleCount + 1 == 6 ? 3 : mCycleCount + 1;
    mFacesDone = mMipsDone = 0;
    // The point is renewed only between cycles, so that all six faces are seen from one place and
    // meet at their edges.
    updateCapturePos(d);
}

// The camera target wins over the parent, and the parent over the plain centre.
void uEnvMap::updateCapturePos(cDraw* d) {
    mCapturePos = {mCenterPos.x, mCenterPos.y, mCenterPos.z, 0.0f};
    if (mCameraTarget && d) {
        const float* p = d->getCameraPosition();
        const float* v = d->getCameraDirection();
        const float k = d->getCameraDistance();
        // The point the camera looks at: its position moved along the view direction by the camera
        // distance.
        mCapturePos = {p[0] + v[0] * k, p[1] + v[1] * k, p[2] + v[2] * k, 0.0f};
    } else if (mpParent) {
        mCapturePos = jointPoint(mpParent, mParentNo, mCenterPos);
    }
    mCaptureDirty = false;
}

// The size and level count are compared again at each draw because the view indices are computed
// from mLevels and the viewports from mSize; a texture that differs would be addressed wrongly.
bool uEnvMap::targetsReady() const {
    for (const auto* c : mpCubeMapSource)
        if (!c) return false;
    return mpCubeMapFace && mpCubeMapDepth && mpCubeMap && mpCubeMap->getTexture() &&
           mpCubeMap->getTexture()->getKind() == nDraw::Texture::TEXKIND_CUBE &&
           mpCubeMap->getTexture()->getWidth() == mSize && mpCubeMap->getTexture()->getLevelCount() >= mLevels;
}

// A negative index means the capture goes straight into the shared cube, with no source cube
// between. Callers rely on targetsReady having passed, as the pointers are not tested here.
nDraw::Texture* uEnvMap::captureTarget() const {
    const int32_t c = captureCube();
    return c < 0 ? mpCubeMap->getTexture() : mpCubeMapSource[c];
}

void uEnvMap::draw(cDraw* d) {
    if (!d || !mpCubeMap) return;
    plat::ScopedLock<> hold(mDrawLock);
    // Inside its own capture (a draw mode with bit 4) the unit draws nothing.
    if (mCapturing) return;
    // Targets that could not all be made: nothing this frame; the next
    // resource change makes them again.
    if (!targetsReady()) return;
    mCapturing = true;
    if (mCaptureDirty) updateCapturePos(d);
    // Taken once per frame, before the counters move; both loops below work from this one answer.
    const Work w = work();
    d->selectSceneTargets(0);
    d->setPass(d->getPass(), 1);
    d->beginTag(16, "EnvCube");
    if (sScene* s = IScene()) s->applyToneMap(d);
    for (uint32_t f = mFacesDone; f < mFacesDone + w.faces; ++f) renderFace(d, f);
    mFacesDone += w.faces;
    // Level 1 uses the full blur power and each further level half the one before: 64 gives 64,
    // 32, 16. filterMip raises anything below 1 to 1.
    for (uint32_t l = mMipsDone + 1; l <= mMipsDone + w.levels; ++l)
        filterMip(d, std::ldexp(mCubicBlurPow, 1 - int32_t(l)), l);
    mMipsDone += w.levels;
    if (mFramesPerUpdate > 1) blendHistory(d);
    d->endTag();
    // Must follow blendHistory, which still needs this frame's position in the cycle.
    endFrame(d);
    mCapturing = false;
}

// Draws the scene through one face of the cube and copies the picture into level 0 of that face.
// The smaller levels are left to filterMip.
void uEnvMap::renderFace(cDraw* d, uint32_t f) {
    nDraw::Texture* t = captureTarget();
    const uint32_t w = t->getWidth(), h = t->getHeight();
    const cDrawRect viewport = {0, 0, int32_t(w), int32_t(h)};
    const float clear[4] = {mBkColor.r / 255.0f, mBkColor.g / 255.0f, mBkColor.b / 255.0f, mBkColor.a / 255.0f};
    d->selectSceneTargets(0);
    d->setPass(d->getPass(), f);
    matrix44 proj, view;
    // A quarter turn in both directions at aspect 1, so the six views together cover every
    // direction without gap or overlap.
    proj.setPerspectiveFovLH(mNear, mFar, 1.5707964f, 1.0f);
    const vector3 eye = mCapturePos;
    const vector3 at = {eye.x + envmap::kFaceDir[f][0], eye.y + envmap::kFaceDir[f][1], eye.z + envmap::kFaceDir[f][2], 0.0f};
    view.setLookAtLH(eye, at, {envmap::kFaceUp[f][0], envmap::kFaceUp[f][1], envmap::kFaceUp[f][2], 0.0f});
    // The copy below reads the shared face image unless the scene path supplies a result texture
    // of its own.
    nDraw::Texture* source = mpCubeMapFace;
    const bool scenePath = mSceneEnable && mpScene;
    nDraw::Scene* outer = d->mpScene;
    if (scenePath) {
        d->selectSceneTargets(0);
        d->setPass(d->getPass(), 100);
        d->setCamera(&view.m[0][0], &proj.m[0][0], viewport, 100.0f);
        d->drawScene(mpScene, 16, "SceneEnv");
        if (nDraw::Texture* c = mpScene->getResultTexture()) source = c;
    } else {
        d->beginTag(16, "EnvCube");
        d->selectSceneTargets(1);
        d->setPass(d->getPass(), 100);
        d->setCamera(&view.m[0][0], &proj.m[0][0], viewport, 100.0f);
        d->setRenderTargets(mpCubeMapFace->getRenderTargetView(0), mpCubeMapDepth->getDepthStencilView(0), 0, 0, 0);
        d->clear(0x3F, clear, 1.0f, 0);
        // The units draw into the face: with the scene view set aside, their
        // materials' choice of scene targets keeps it bound.
        d->mpScene = nullptr;
    }
    if (sUnit* u = IUnit()) u->draw(d);
    if (!scenePath) d->mpScene = outer;
    d->selectSceneTargets(23);
    d->setPass(d->getPass(), 100);
    // Views are ordered by face, then level, so f * mLevels is level 0 of face f.
    d->setRenderTargets(t->getRenderTargetView(f * mLevels), nullptr, 0, 0, 0);
    d->setViewport(viewport);
    d->setTechnique(envmap::kCopyTechnique, 0);
    d->selectDefault(envmap::kCopySlot, envmap::kCopySlot);
    bindTexture(d, envmap::kCopySource, source);
    envmap::copyQuad(d, w, h);
    // One end serves both paths: it closes the tag begun on the direct path, or the one drawScene
    // is counted as having opened.
    d->endTag();
    if (scenePath) d->mpScene = outer;
}

// Blurs one level in four passes along directions 45 degrees apart. The level above must be
// finished, since the first pass reads it, so levels have to be filtered in rising order.
void uEnvMap::filterMip(cDraw* d, float power, uint32_t level) {
    const float b = std::max(power, 1.0f);
    nDraw::Texture* t = captureTarget();
    // Only the levels whose views exist.
    if (level >= mLevels) return;
    d->selectSceneTargets(21);
    d->setPass(d->getPass(), level);
    const float k = kernelWidth(b);
    if (auto* z = static_cast<float*>(d->writeBlock(envmap::kZeroBlock)))
        for (int i = 0; i < 5; ++i) z[i] = 0.0f;
    if (auto* l = static_cast<float*>(d->writeBlock(envmap::kLevelBlock))) l[0] = float(level);
    const uint32_t s = envmap::levelSize(mSize, level);
    const cDrawRect vp = {0, 0, int32_t(s), int32_t(s)};
    for (uint32_t i = 0; i < 4; ++i) {
        // Half the turning angle, because a quaternion holds the sine and cosine of the half
        // angle.
        const float half = float(i) * 0.39269909f;   // i x pi / 8: a turn of i x 45 degrees
        const float sn = std::sin(half), cs = std::cos(half);
        for (uint32_t f = 0; f < 6; ++f) {
            // Turns the face's up vector about the face direction to get the blur direction. For
            // face +x and i 2 the turn is 90 degrees, and up (0, 1, 0) becomes (0, 0, 1).
            const float q[4] = {envmap::kFaceDir[f][0] * sn, envmap::kFaceDir[f][1] * sn, envmap::kFaceDir[f][2] * sn, cs};
            // a = q up q*: v + 2 w (q x v) + 2 q x (q x v)
            const float* v = envmap::kFaceUp[f];
            const float c1[3] = {q[1] * v[2] - q[2] * v[1], q[2] * v[0] - q[0] * v[2], q[0] * v[1] - q[1] * v[0]};
            const float c2[3] = {q[1] * c1[2] - q[2] * c1[1], q[2] * c1[0] - q[0] * c1[2], q[0] * c1[1] - q[1] * c1[0]};
            const float a[3] = {v[0] + 2 * q[3] * c1[0] + 2 * c2[0], v[1] + 2 * q[3] * c1[1] + 2 * c2[1],
                                v[2] + 2 * q[3] * c1[2] + 2 * c2[2]};
            // From the second pass on, the blur reads the very level it is to replace, so it draws
            // into the face image and the result is copied back afterwards.
            d->setRenderTargets(mpCubeMapFace->getRenderTargetView(level), nullptr, 0, 0, 0);
            d->setViewport(vp);
            if (auto* p = static_cast<float*>(d->writeBlock(envmap::kCubeBlock))) {
                p[0] = a[0], p[1] = a[1], p[2] = a[2], p[3] = k, p[4] = b;
                // The first pass reads the next larger level, the later ones the result of the
                // pass before.
                p[5] = float(i == 0 ? level - 1 : level);
            }
            d->setTechnique(envmap::kCubeTechnique, 0);
            bindTexture(d, envmap::kCubeSource, t);
            envmap::faceQuad(d, f);
            d->setRenderTargets(t->getRenderTargetView(f * mLevels + level), nullptr, 0, 0, 0);
            d->setTechnique(envmap::kCopyTechnique, 0);
            d->selectDefault(envmap::kCopySlot, envmap::kBlurCopy);
            bindTexture(d, envmap::kCopySource, mpCubeMapFace);
            const rect r = {0, 0, int32_t(s), int32_t(s)};
            const size ts = {int32_t(mSize), int32_t(mSize)};
            uFilter::drawScreenQuad(d, r, r, ts);
        }
    }
}

// Fills the shared cube from two source cubes, leaving out the one at mCycleCount % 3. Cycle 2
// blends cube 0 towards cube 1, cycle 3 cube 1 towards cube 2. Cycles 0 and 1 use cube 0 on both
// sides.
void uEnvMap::blendHistory(cDraw* d) {
    nDraw::Texture* older = mpCubeMapSource[mCycleCount < 2 ? 0 : (mCycleCount + 1) % 3];
    nDraw::Texture* newer = mpCubeMapSource[mCycleCount < 2 ? 0 : (mCycleCount + 2) % 3];
    // Always below 1: with an interval of 4 the steps are 0, 0.25, 0.5 and 0.75, and the next
    // cycle then starts from the newer cube.
    const float t = float(mFrameInCycle) / float(mUpdateInterval);
    nDraw::Texture* cube = mpCubeMap->getTexture();
    d->selectSceneTargets(21);
    d->setPass(d->getPass(), 100);
    // Every level is blended on its own, at its own size, because the source cubes already hold
    // filtered levels.
    for (uint32_t f = 0; f < 6; ++f)
        for (uint32_t m = 0; m < mLevels; ++m) {
            const uint32_t s = envmap::levelSize(mSize, m);
            d->setRenderTargets(cube->getRenderTargetView(f * mLevels + m), nullptr, 0, 0, 0);
            d->setViewport({0, 0, int32_t(s), int32_t(s)});
            if (auto* p = static_cast<float*>(d->writeBlock(envmap::kCubeBlock))) p[5] = float(m), p[6] = t;
            d->setTechnique(envmap::kCubeTechnique, 1);
            bindTexture(d, envmap::kCubeSource, older);
            bindTexture(d, envmap::kNewerSource, newer);
            envmap::faceQuad(d, f);
        }
}
