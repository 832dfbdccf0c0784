/*
 * Keeps a set of viewports, each with its own region and camera, and turns them into draw state.
 * Each update resolves the regions, fetches view and projection from the cameras, keeps the
 * matrices of the previous step and builds six frustum planes, which the sphere and box tests
 * read. Drawing then passes through setupDraw, which hands region and matrices to the draw context
 * before the scene and the units are drawn. Clearing the blank areas relies on the same regions.
 * So update has to run before the visibility tests and the drawing, or they work from old
 * matrices. The setters take the system lock.
 */
#include "engine/scene/sCamera.h"

#include "engine/app/sMain.h"
#include "engine/app/sUnit.h"
#include "engine/app/sVibration.h"
#include "engine/core/KxAllocator.h"
#include "engine/core/KxPropertyList.h"
#include "engine/light/sOccluder.h"
#include "engine/light/sShadow.h"
#include "engine/render/cDraw.h"
#include "engine/render/rTexture.h"
#include "engine/render/sRender.h"
#include "engine/scene/V3.h"
#include "engine/scene/nDrawScene.h"
#include "engine/scene/sScene.h"
#include "engine/scene/uCamera.h"

#include <cmath>
#include <cstring>

KX_IMPLEMENT_CLASS_FLAGS(sCamera, cSystem, "sCamera", 0)
KX_IMPLEMENT_CLASS_FLAGS(sCamera::Viewport, KxObject, "sCamera::Viewport", 0)

namespace {
// Constant-initialised, so ICamera() gives null, never garbage, until a sCamera has been
// constructed.
constinit sCamera* gCamera = nullptr;

using namespace nV3;
float dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Scales n to unit length so that dot(normal, p) + dist is a true distance, positive on the side n
// points to; the sphere test compares it with a radius. A normal of nearly zero length stays
// unscaled, which avoids dividing by zero.
Plane plane(V3 n, V3 through) {
    const float l = std::sqrt(dot(n, n));
    if (l >= 1.1920929e-7f) n = mul(n, 1.0f / l);
    return {{n.x, n.y, n.z}, -dot(n, through)};
}

matrix44 identity() {
    matrix44 m;
    m.setIdentity();
    return m;
}

// Grows beyond its 32 places on the stack when a layout needs more.
class RectList {
public:
    RectList() = default;
    ~RectList() {
        if (mpHeap) kxGetAllocator(5)->free(mpHeap);
    }
    // The destructor frees mpHeap, so a copied list would free the same block twice.
    RectList(const RectList&) = delete;
    RectList& operator=(const RectList&) = delete;
    // Doubles the capacity when full: 32, 64, 128 and so on. Returns false when the allocation
    // fails and leaves the list as it was. r must not refer to an element of this list, since
    // growing may free the block it lies in.
    bool push(const rect& r) {
        if (mCount == mCapacity) {
            const uint32_t cap = mCapacity * 2;
            auto* p = static_cast<rect*>(kxGetAllocator(5)->alloc(size_t(cap) * sizeof(rect), 16));
            if (!p) return false;
            // data() still gives the old storage here, so the copy has to come before the free and
            // the change of mpHeap.
            std::memcpy(p, data(), size_t(mCount) * sizeof(rect));
            if (mpHeap) kxGetAllocator(5)->free(mpHeap);
            mpHeap = p;
            mCapacity = cap;
        }
        data()[mCount++] = r;
        return true;
    }
    // Keeps a grown block, so a list that is filled again and again allocates no more than its
    // largest size needs.
    void clear() { mCount = 0; }
    uint32_t size() const { return mCount; }
    rect* data() { return mpHeap ? mpHeap : mLocal; }

private:
    rect mLocal[32];
    rect* mpHeap = nullptr;
    uint32_t mCount = 0;
    uint32_t mCapacity = 32;
};

float colourByte(uint8_t b) { return float(b) / 255.0f; }

} // namespace

sCamera* ICamera() { return gCamera; }

// ---- viewports ----

sCamera::Viewport::~Viewport() { setSceneTexture(nullptr); }

void sCamera::Viewport::createPropertyList(KxPropertyList* list) {
    list->addField(this, PT_U8, "mNo", &mNo, PF_READONLY);
    list->addMarker(PT_GROUP, "Scene");
    list->addField(this, PT_BOOL, "mVisible", &mVisible);
    list->addField(this, PT_U8, "mPriority", &mPriority);
    list->addField(this, PT_U8, "mMode", &mMode);
    list->addField(this, PT_RECT, "mRegion", &mRegion);
    list->addClassRef(this, "mpCamera", &mpCamera);
    list->addClassRef(this, "mpSceneTexture", &mpSceneTexture);
    list->addMarker(PT_GROUP, "Debug");
    list->addClassRef(this, "mpTestCamera", &mpTestCamera);
}

// The viewport holds one reference to its texture. The early return matters: setting the same
// texture again would otherwise release what may be the last reference before adding the new one.
void sCamera::Viewport::setSceneTexture(rSceneTexture* texture) {
    if (texture == mpSceneTexture) return;
    if (mpSceneTexture) mpSceneTexture->release();
    mpSceneTexture = texture;
    if (texture) texture->addRef();
}

// Picks the base rectangle, then cuts it by mode. A scene texture with a scene replaces the screen
// by its target size, starting at 0,0. The owner's screen rectangle follows the back buffer
// whenever that has a size, so a rectangle given to setScreenRect lasts only while it has none.
void sCamera::Viewport::updateRegion() {
    rect base{0, 0, 0, 0};
    if (mpOwner) {
        if (const sRender* r = IRender())
            if (r->mBackBufferSize.width && r->mBackBufferSize.height)
                mpOwner->mScreenRect = {0, 0, r->mBackBufferSize.width, r->mBackBufferSize.height};
        base = mpOwner->mScreenRect;
    }
    if (mpSceneTexture && mpSceneTexture->getScene()) {
        uint32_t w = 0, h = 0;
        mpSceneTexture->getScene()->getTargetSize(&w, &h);
        base = {0, 0, int32_t(w), int32_t(h)};
    }
    // Halves share the middle edge, so odd sizes leave no gap: with 721 rows my is 360, giving 360
    // rows above and 361 below. On 1280x720, mode 9 yields 640,360 to 1280,720, the bottom right
    // quarter.
    const int32_t mx = (base.left + base.right) / 2, my = (base.top + base.bottom) / 2;
    rect r = base;
    switch (mMode) {
    case 0: break;
    case 2: r.bottom = my; break;
    case 3: r.top = my; break;
    case 4: r.right = mx; break;
    case 5: r.left = mx; break;
    case 6: r.right = mx, r.bottom = my; break;
    case 7: r.right = mx, r.top = my; break;
    case 8: r.left = mx, r.bottom = my; break;
    case 9: r.left = mx, r.top = my; break;
    default: return;   // 1 and above 9: the region as set
    }
    mRegion = r;
}

// Works on copies of the matrices: the blend and the sub-pixel shift reach the draw context only,
// while mView, mProjection and the frustum planes stay as update left them. Returns false for a
// hidden viewport, which the caller then skips.
bool sCamera::Viewport::setupDraw(cDraw* draw) {
    if (!mVisible || !draw) return false;
    updateRegion();
    const float b = mpOwner ? mpOwner->mCameraBlend : 0.0f;
    matrix44 view = mView, proj = mProjection;
    // Mixes element by element towards the previous matrices: a blend of 0.25 takes 0.75 of the
    // current value and 0.25 of the previous one.
    if (b > 0.0f) {
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                view.m[i][j] = mView.m[i][j] * (1.0f - b) + mPrevView.m[i][j] * b;
                proj.m[i][j] = mProjection.m[i][j] * (1.0f - b) + mPrevProjection.m[i][j] * b;
            }
    }
    matrix44 shift = identity();
    const float w = float(mRegion.right - mRegion.left), h = float(mRegion.bottom - mRegion.top);
    // Clip space is 2 units wide, so an offset in pixels becomes 2 * offset / width: half a pixel
    // in a 1280 wide region gives 1/1280. Sitting in the translation row and multiplied after the
    // projection, it is scaled by w, so the shift on screen is the same at every depth.
    shift.m[3][0] = 2.0f * (mpOwner ? mpOwner->mSubPixelOffsetX : 0.0f) / w;
    shift.m[3][1] = 2.0f * (mpOwner ? mpOwner->mSubPixelOffsetY : 0.0f) / h;
    if (shift.m[3][0] != 0.0f || shift.m[3][1] != 0.0f) proj = proj * shift;
    // Stands in for the eye-to-target distance when the viewport has no camera.
    float distance = 100.0f;
    if (mpCamera) {
        const float dx = mpCamera->mCameraPos.x - mpCamera->mTargetPos.x;
        const float dy = mpCamera->mCameraPos.y - mpCamera->mTargetPos.y;
        const float dz = mpCamera->mCameraPos.z - mpCamera->mTargetPos.z;
        distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    draw->setCamera(&view.m[0][0], &proj.m[0][0], {mRegion.left, mRegion.top, mRegion.right, mRegion.bottom}, distance);
    if (sScene* s = IScene()) {
        s->applyToneMap(draw);
        s->applyFog(draw, 1);
    }
    if (sShadow* shadows = IShadow()) shadows->prepareView(draw);
    // Holds 48 floats: the previous view-projection, then the previous view, then the previous
    // projection, 16 each. They go in without blend or shift.
    if (auto* block = static_cast<float*>(draw->writeBlock(317))) {
        const matrix44 vp = mPrevView * mPrevProjection;
        std::memcpy(block, &vp.m[0][0], 64);
        std::memcpy(block + 16, &mPrevView.m[0][0], 64);
        std::memcpy(block + 32, &mPrevProjection.m[0][0], 64);
    }
    return true;
}

// ---- the system ----

sCamera::sCamera() {
    gCamera = this;
    for (uint32_t i = 0; i < kViewportCount; ++i) {
        // mNo equals the index in mViewport; update and drawViewports pass it on to name the
        // viewport.
        mViewport[i].mNo = uint8_t(i);
        mViewport[i].mpOwner = this;
        mViewport[i].mView = mViewport[i].mProjection = identity();
        mViewport[i].mPrevView = mViewport[i].mPrevProjection = identity();
    }
    if (const sRender* r = IRender())
        if (r->mBackBufferSize.width && r->mBackBufferSize.height)
            mScreenRect = {0, 0, r->mBackBufferSize.width, r->mBackBufferSize.height};
    reset();
}

sCamera::~sCamera() {
    for (Viewport& v : mViewport) v.setSceneTexture(nullptr);
    // Cleared only if it still points here, so destroying an older instance does not drop a newer
    // one.
    if (gCamera == this) gCamera = nullptr;
}

void sCamera::createPropertyList(KxPropertyList* list) {
    cSystem::createPropertyList(list);
    list->addMarker(PT_GROUP, "Viewport");
    for (Viewport& v : mViewport) v.createPropertyList(list);
    list->addMarker(PT_GROUP, "ClearColor");
    list->addField(this, PT_COLOR, "mBGColor", &mBGColor);
    list->addField(this, PT_COLOR, "mBlankColor", &mBlankColor);
    list->addField(this, PT_BOOL, "mPause", &mPause);
}

// Leaves only viewport 0 visible, covering its whole base rectangle. Priorities fall with the
// index: viewport 0 gets 7, viewport 1 gets 6. Matrices are not touched; the next update turns
// them into identity for viewports without a camera.
void sCamera::reset() {
    for (uint32_t i = 0; i < kViewportCount; ++i) {
        Viewport& v = mViewport[i];
        v.mpCamera = nullptr;
        v.setSceneTexture(nullptr);
        v.mMode = 0;
        v.mPriority = uint8_t(7 - i);
        v.mVisible = i == 0;
    }
    mBGColor = {0x40, 0x40, 0x40, 0xFF};
    mBlankColor = {0, 0, 0, 0xFF};
}

void sCamera::setViewportCamera(int index, uCamera* camera) {
    cSystemLock l(this);
    mViewport[index].mpCamera = camera;
}

void sCamera::setViewportMode(int index, uint8_t mode) {
    cSystemLock l(this);
    if (index >= 0 && index < int(kViewportCount)) mViewport[index].mMode = mode;
}

void sCamera::setScreenRect(const rect& r) {
    // An empty rectangle is refused because update divides by the region's height and setupDraw by
    // its width and height.
    if (r.right - r.left == 0 || r.bottom - r.top == 0) return;
    cSystemLock l(this);
    mScreenRect = r;
}

// Records the position of each viewport camera that is new or active and sets bit v of mHas for
// it; a camera in viewport 0 alone gives 1. The set is built locally and then stored whole.
void sCamera::snapshotCameraPositions() {
    CameraPositions p;
    for (uint32_t v = 0; v < kViewportCount; ++v)
        if (const uCamera* cam = mViewport[v].mpCamera;
            cam && (cam->getBeFlag() == cUnit::BE_NEW || cam->getBeFlag() == cUnit::BE_ACTIVE)) {
            p.mHas |= 1u << v;
            p.mPos[v] = cam->mCameraPos;
        }
    mCameraPositions = p;
}

void sCamera::update() {
    const sMain* m = IMain();
    const bool frozen = (m && m->isPausedNow()) || mPause;
    for (Viewport& v : mViewport) {
        v.updateRegion();
        uCamera* cam = v.mpCamera;
        // The aspect comes from the region just resolved and must be set before the projection is
        // fetched below.
        if (cam) cam->mAspect = float(v.mRegion.right - v.mRegion.left) / float(v.mRegion.bottom - v.mRegion.top);
        // Must happen before the new matrices overwrite the old. While paused the previous pair
        // stays put, though the current matrices still follow the camera.
        if (!frozen) {
            v.mPrevView = v.mView;
            v.mPrevProjection = v.mProjection;
        }
        // The old frustum planes remain, but both visibility tests return false without a camera,
        // so nobody reads them.
        if (!cam) {
            v.mView = v.mProjection = identity();
            continue;
        }
        sVibration* shake = IVibration();
        if (shake && shake->isViewportEnabled(v.mNo)) shake->getShakenView(v.mView, v.mNo, cam);
        else cam->getViewMatrix(v.mView);
        cam->getProjectionMatrix(v.mProjection);
        const uint32_t state = cam->getBeFlag();
        if (state == cUnit::BE_NEW || state == cUnit::BE_ACTIVE) {
            buildFrustum(v);
        } else {
            // A camera that is neither new nor active is dropped after its last matrices were
            // taken: the viewport can still draw this frame with them, and the next update resets
            // them to identity. The lock matches the one in setViewportCamera.
            cSystemLock l(this);
            v.mpCamera = nullptr;
        }
    }
    // With the dead cameras gone: what the next frame's moves read.
    snapshotCameraPositions();
}

void sCamera::buildFrustum(Viewport& v) {
    const uCamera* cam = v.mpCamera;
    const matrix44& V = v.mView;
    const matrix44& P = v.mProjection;
    const V3 pos{cam->mCameraPos.x, cam->mCameraPos.y, cam->mCameraPos.z};
    const float nearZ = cam->mNearPlane, farZ = cam->mFarPlane;
    // The columns of the view matrix's rotation part are the camera's axes in world space: right,
    // up and backward, hence the minus signs for forward.
    const V3 r{V.m[0][0], V.m[1][0], V.m[2][0]};
    const V3 u{V.m[0][1], V.m[1][1], V.m[2][1]};
    const V3 f{-V.m[0][2], -V.m[1][2], -V.m[2][2]};
    // Half the width and height of the near rectangle: with nearZ 10 and P.m[0][0] 2, w is 5.
    const float w = nearZ / P.m[0][0], h = nearZ / P.m[1][1];
    const V3 nc = add(pos, mul(f, nearZ));
    const V3 TL = add(sub(nc, mul(r, w)), mul(u, h));
    const V3 TR = add(add(nc, mul(r, w)), mul(u, h));
    const V3 BL = sub(sub(nc, mul(r, w)), mul(u, h));
    const V3 BR = sub(add(nc, mul(r, w)), mul(u, h));
    const V3 dTL = sub(TL, pos), dTR = sub(TR, pos), dBL = sub(BL, pos), dBR = sub(BR, pos);
    // Our cameras look along -z of their view space: these orders give the
    // side normals pointing into the frustum, as the visibility tests read them.
    v.mFrustumPlane[0] = plane(cross(dTL, dTR), TL);
    // The order is top, left, bottom, right, near, far. Each side plane passes through the eye, so
    // any corner on it serves as its point.
    v.mFrustumPlane[1] = plane(cross(dBL, dTL), TL);
    v.mFrustumPlane[2] = plane(cross(dBR, dBL), BL);
    v.mFrustumPlane[3] = plane(cross(dTR, dBR), BR);
    v.mFrustumPlane[4] = plane(f, nc);
    v.mFrustumPlane[5] = plane(mul(f, -1.0f), add(pos, mul(f, farZ)));
}

bool sCamera::isSphereInView(int index, const sphere& s) const {
    const Viewport& v = mViewport[index];
    if (!v.mpCamera) return false;
    for (const Plane& p : v.mFrustumPlane)
        if (-s.r > p.normal.x * s.pos.x + p.normal.y * s.pos.y + p.normal.z * s.pos.z + p.dist) return false;
    return true;
}

bool sCamera::isAabbInView(int index, const aabb& box) const {
    const Viewport& v = mViewport[index];
    if (!v.mpCamera) return false;
    const float cx = (box.minpos.x + box.maxpos.x) * 0.5f, cy = (box.minpos.y + box.maxpos.y) * 0.5f,
                cz = (box.minpos.z + box.maxpos.z) * 0.5f;
    const float ex = box.maxpos.x - cx, ey = box.maxpos.y - cy, ez = box.maxpos.z - cz;
    for (const Plane& p : v.mFrustumPlane) {
        // Distance of the box corner farthest along the normal: the centre's distance plus the
        // half sizes projected on it. For x from 0 to 4, normal (1,0,0) and dist -5 this is 2 - 5
        // + 2 = -1, so the whole box is outside.
        const float d = p.normal.x * cx + p.normal.y * cy + p.normal.z * cz + p.dist + std::fabs(p.normal.x) * ex +
                        std::fabs(p.normal.y) * ey + std::fabs(p.normal.z) * ez;
        if (d < 0.0f) return false;
    }
    return true;
}

void sCamera::drawViewports(cDraw* draw, nDraw::Scene* defaultScene) {
    if (!draw) return;
    if (defaultScene) {
        uint32_t c;
        // Copies the four colour bytes in their stored order, with no conversion.
        std::memcpy(&c, &mBGColor, 4);
        defaultScene->mClearColor = c;
    }
    if (sOccluder* o = IOccluder()) o->reset();
    sUnit* units = IUnit();
    for (Viewport& v : mViewport) {
        if (!v.mVisible) continue;
        draw->selectSceneTargets(0);
        draw->setPass(draw->getPass(), v.mPriority);   // the priority sorts the viewport's items
        draw->mS.mView = v.mNo;
        if (!v.setupDraw(draw)) continue;
        if (v.mpSceneTexture) draw->drawScene(v.mpSceneTexture->getScene(), 1, v.mpSceneTexture->mPath);
        else draw->drawScene(defaultScene, 1, "Scene");
        // The scene's last step leaves the largest bias, which belongs to
        // its own copy: the units sort by the viewport's priority.
        draw->setPass(draw->getPass(), v.mPriority);
        if (units) units->draw(draw);
        draw->endTag();
    }
}

// Starts with the whole screen and subtracts each visible viewport's region, passing the remaining
// pieces between two lists. On 1280x720 with one viewport in mode 4, the right half, 640,0 to
// 1280,720, is left to clear. The regions are those of the last updateRegion call.
void sCamera::clearBlankAreas(cDraw* draw, const rect& screen) {
    if (!draw) return;
    RectList a, b;
    a.push(screen);
    RectList* cur = &a;
    RectList* next = &b;
    for (const Viewport& v : mViewport) {
        // A viewport with a scene texture has a region measured in that texture's target, not on
        // the screen, so it covers nothing here.
        if (!v.mVisible || v.mpSceneTexture) continue;
        next->clear();
        for (uint32_t i = 0; i < cur->size(); ++i) {
            rect pieces[4];
            const int n = cur->data()[i].subtract(v.mRegion, pieces);
            for (int k = 0; k < n; ++k) next->push(pieces[k]);
        }
        // Only the pointers change places, and pieces never go into the list being read, so growth
        // cannot move the rectangles under the loop.
        std::swap(cur, next);
    }
    const float colour[4] = {colourByte(mBlankColor.r), colourByte(mBlankColor.g), colourByte(mBlankColor.b),
                             colourByte(mBlankColor.a)};
    for (uint32_t i = 0; i < cur->size(); ++i) {
        const rect& r = cur->data()[i];
        if (r.right - r.left == 0 || r.bottom - r.top == 0) continue;
        draw->setViewport({r.left, r.top, r.right, r.bottom});
        draw->clear(15, colour, 1.0f, 0);
    }
}
