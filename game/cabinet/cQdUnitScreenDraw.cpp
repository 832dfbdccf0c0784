/*
 * Puts pictures rendered into scene textures onto the screen as textured quads, and sets up the
 * viewports they depend on. cQdUnitScreenDraw::start creates the two draw units, the orthographic
 * camera and the text units, adds them to the unit lines and configures six viewports. Each draw
 * unit loads its mask and scene texture in its own start, and its draw sizes the quads from the
 * current viewport. The draw units begin with FLAG_DRAW off. setSharedTarget switches the
 * satellite unit on and hands its scene texture to the station viewports, so it must follow that
 * unit's start.
 */
#include "game/cabinet/cQdUnitScreenDraw.h"

#include "engine/app/sUnit.h"
#include "engine/core/KxPropertyList.h"
#include "engine/render/cDraw.h"
#include "engine/render/rTexture.h"
#include "engine/scene/cPrimDrawer.h"
#include "engine/scene/sCamera.h"
#include "engine/scene/sPrimitive.h"
#include "engine/scene/uCamera.h"
#include "game/shell/cHvtSysUtility.h"
#include "game/shell/cHvtUnitDispString.h"
#include "game/shell/cQdSysSystem.h"

KX_IMPLEMENT_CLASS(cQdUnitCenterDraw, cUnit)
KX_IMPLEMENT_CLASS(cQdUnitSatelliteDraw, cUnit)
KX_IMPLEMENT_CLASS(cQdUnitScreenDraw, cUnit)

namespace {

// Clears the pointer after the release, so a second call finds null and does nothing.
template <class T>
void releaseRef(T*& r) {
    if (r) r->release();
    r = nullptr;
}

// The mask, then the scene texture, each with a reference.
void loadTextures(rTexture** mask, rSceneTexture** scene, const char* maskPath, const char* scenePath) {
    // Old references go first, so a repeated start does not pile up references to the textures.
    releaseRef(*mask);
    releaseRef(*scene);
    *mask = static_cast<rTexture*>(cHvtSysUtility::loadResource(maskPath, &rTexture::DTI));
    *scene = static_cast<rSceneTexture*>(cHvtSysUtility::loadResource(scenePath, &rSceneTexture::DTI));
}

// One white quad over a rectangle of the viewport; the texture corners in
// strip order (top-left, top-right, bottom-left, bottom-right).
void drawScreenQuad(cPrimDrawer& d, float x, float y, float w, float h, const float (&u)[4], const float (&v)[4]) {
    const PrimVertexRecord q[4] = {screenVertex(x, y, 0xFFFFFFFFu, u[0], v[0]), screenVertex(x + w, y, 0xFFFFFFFFu, u[1], v[1]),
                                   screenVertex(x, y + h, 0xFFFFFFFFu, u[2], v[2]),
                                   screenVertex(x + w, y + h, 0xFFFFFFFFu, u[3], v[3])};
    d.drawQuad(q, true);
}

// Gives the size without the position: edges at 100 and 740 make a width of 640. The quads are
// therefore placed relative to the viewport's corner.
void viewSize(const cDraw* context, float* w, float* h) {
    const cDrawRect& r = context->state().mTarget.mViewport;
    *w = float(r.right - r.left);
    *h = float(r.bottom - r.top);
}

} // namespace

// ---- centre draw ----

cQdUnitCenterDraw::cQdUnitCenterDraw() {
    cUnit::setDrawView(1);
    setBits(FLAG_DRAW, false);
    setBits(FLAG_FIX, true);
    mDrawMode = 1;
}

cQdUnitCenterDraw::~cQdUnitCenterDraw() {
    releaseRef(mpMaskTexture);
    releaseRef(mpSceneTexture);
}

void cQdUnitCenterDraw::createPropertyList(KxPropertyList* list) {
    cUnit::createPropertyList(list);
    list->addField(this, PT_BOOL, "センター", &mCenter, 1);
    list->addField(this, PT_BOOL, "逆転", &mReverse);
}

void cQdUnitCenterDraw::start() { loadTextures(&mpMaskTexture, &mpSceneTexture, kMaskPath, kScenePath); }

void cQdUnitCenterDraw::draw(cDraw* context) {
    // Without its render target there is no picture to show.
    if (!mpSceneTexture || !context) return;
    sPrimitive* primitives = IPrimitive();
    cPrim* recorder = primitives ? primitives->beginPrimByMode(context, 1, this) : nullptr;
    if (!recorder) return;
    cPrimDrawer d(recorder);
    d.setTexture(mpSceneTexture, mpMaskTexture);
    float w, h;
    viewSize(context, &w, &h);
    // Both texture axes are swapped, so the top-left corner shows texture point (1, 1). That is a
    // turn by 180 degrees, not a mirror image.
    if (mReverse) drawScreenQuad(d, 0, 0, w, h, {1, 0, 1, 0}, {1, 1, 0, 0});
    else drawScreenQuad(d, 0, 0, w, h, {0, 1, 0, 1}, {0, 0, 1, 1});
}

// ---- satellite draw ----

cQdUnitSatelliteDraw::cQdUnitSatelliteDraw() {
    setBits(FLAG_DRAW, false);
    // This is the class's own setDrawView, which takes a bool and hides the one in cUnit; false
    // selects view 0 plus the test view.
    setDrawView(false);
    setBits(FLAG_FIX, true);
    mDrawMode = 1;
}

cQdUnitSatelliteDraw::~cQdUnitSatelliteDraw() {
    releaseRef(mpMaskTexture);
    releaseRef(mpSceneTexture);
}

void cQdUnitSatelliteDraw::createPropertyList(KxPropertyList* list) {
    cUnit::createPropertyList(list);
    list->addField(this, PT_BOOL, "サテライト", &mSharedTarget, 1);
    list->addField(this, PT_BOOL, "センター", &mCenterView, 1);
    list->addField(this, PT_BOOL, "逆転", &mReverse);
}

void cQdUnitSatelliteDraw::start() { loadTextures(&mpMaskTexture, &mpSceneTexture, kMaskPath, kScenePath); }

// Viewports 2 to 5 belong to the stations. Switching off also takes the texture from them, so they
// no longer point at it. Without a camera system only the flags change.
void cQdUnitSatelliteDraw::setSharedTarget(bool on) {
    mSharedTarget = on;
    setBits(FLAG_DRAW, on);
    sCamera* camera = ICamera();
    if (!camera) return;
    for (uint32_t i = 2; i <= 5; ++i) {
        sCamera::Viewport& v = camera->getViewport(i);
        v.setSceneTexture(on ? mpSceneTexture : nullptr);
        v.mVisible = on;
    }
}

// The mask has one bit per view: bit 8 is kTestView, and bit 0 or 1 is the normal view.
// mDrawViewIndex must name that same normal view, because draw compares it with the context's
// view.
void cQdUnitSatelliteDraw::setDrawView(bool centreView) {
    mCenterView = centreView;
    cUnit::setDrawView(centreView ? 0x102 : 0x101);
    mDrawViewIndex = centreView ? 1 : 0;
}

cQdUnitSatelliteDraw::Quarter cQdUnitSatelliteDraw::quarterOf(uint32_t station, bool reverse) {
    // Stations 1 and 2 along the lower half, 3 and 4 along the upper half
    // facing the other way.
    static constexpr Quarter kBase[kStationQuarters] = {
        {0.0f, 0.5f, 0.0f, 0.5f, false},
        {0.5f, 0.5f, 0.5f, 0.5f, false},
        {0.5f, 0.0f, 0.5f, 0.0f, true},
        {0.0f, 0.0f, 0.0f, 0.0f, true},
    };
    Quarter q = kBase[station & 3];
    // Reversing turns the whole screen: the screen quarter moves to the opposite corner and its
    // picture is turned, while the texture quarter stays the same. Station 0 goes from (0, 0.5)
    // upright to (0.5, 0) turned.
    if (reverse) {
        q.x0 = 0.5f - q.x0;
        q.y0 = 0.5f - q.y0;
        q.turned = !q.turned;
    }
    return q;
}

void cQdUnitSatelliteDraw::drawQuarter(cDraw* context, uint32_t station, bool reverse) {
    sPrimitive* primitives = IPrimitive();
    if (!primitives || !mpSceneTexture) return;
    cPrim* recorder = mCenterView ? primitives->beginPrim(context, 11, this) : primitives->beginPrimByMode(context, 1, this);
    if (!recorder) return;
    cPrimDrawer d(recorder);
    d.setTexture(mpSceneTexture, mpMaskTexture);
    float w, h;
    viewSize(context, &w, &h);
    const Quarter q = quarterOf(station, reverse);
    // a to b and c to e span the texture quarter; a turned picture swaps both pairs. Unreversed
    // station 2 has u 0.5 to 1 and v 0 to 0.5, so its top-left corner shows (1, 0.5).
    const float a = q.u0, b = q.u0 + 0.5f, c = q.v0, e = q.v0 + 0.5f;
    if (q.turned) drawScreenQuad(d, q.x0 * w, q.y0 * h, w / 2, h / 2, {b, a, b, a}, {e, e, c, c});
    else drawScreenQuad(d, q.x0 * w, q.y0 * h, w / 2, h / 2, {a, b, a, b}, {c, c, e, e});
}

void cQdUnitSatelliteDraw::draw(cDraw* context) {
    if (!context) return;
    const cQdSysSystem* sys = cQdSysSystem::getInstance();
    for (uint32_t s = 0; s < kStationQuarters; ++s) {
        // A station under test leaves the normal view and appears in the test view, where mReverse
        // is ignored. Without the system object each station counts as not under test.
        const bool test = sys && sys->isStationTestRunning(s);
        if (context->mView == uint32_t(mDrawViewIndex) && !test) drawQuarter(context, s, mReverse);
        if (context->mView == kTestView && test) drawQuarter(context, s, false);
    }
}

// ---- screen draw ----

cQdUnitScreenDraw::cQdUnitScreenDraw() {
    setBits(FLAG_DRAW, false);
    setDrawView(0);
    setBits(FLAG_FIX, true);
}

// The sub-units go with their owner, in the order of their kill requests.
// A kill request alone would leave the two Fix units (which ignore it) and,
// once the lines stop being walked at exit, the others behind: each is
// taken off its line and deleted instead.
cQdUnitScreenDraw::~cQdUnitScreenDraw() {
    auto drop = [](auto*& unit) {
        if (!unit) return;
        // Taken off its line before the delete, so the line keeps no pointer to a freed unit.
        if (sUnit* units = IUnit()) units->removeUnit(unit);
        delete unit;
        unit = nullptr;
    };
    drop(mpCenterText);
    for (cHvtUnitDispString*& t : mpStationText) drop(t);
    drop(mpSatelliteDraw);
    drop(mpCenterDraw);
    // Viewport 0 must let go of the camera before it is deleted, but only if it still holds this
    // one; another camera set there since stays.
    if (sCamera* camera = ICamera())
        if (mpCamera && camera->getViewport(0).mpCamera == mpCamera) camera->setViewportCamera(0, nullptr);
    drop(mpCamera);
}

// Units are created only where the pointer is still null, so a second start keeps them but sets up
// the viewports afresh.
void cQdUnitScreenDraw::start() {
    sUnit* units = IUnit();
    auto add = [units](uint32_t line, cUnit* u) {
        if (u && units) units->addUnit(line, u, nullptr);
    };
    if (!mpSatelliteDraw) add(kUnitLine, mpSatelliteDraw = new cQdUnitSatelliteDraw);
    if (!mpCenterDraw) add(kUnitLine, mpCenterDraw = new cQdUnitCenterDraw);
    if (sCamera* camera = ICamera()) {
        camera->reset();
        camera->mBlankColor = {0, 0, 0, 0xFF};
        camera->mBGColor = {0, 0, 0, 0xFF};
        struct Setting {
            uint8_t mode, priority;
            bool visible;
        };
        // Indexed by viewport: 0 is the screen, 1 the centre, 2 to 5 the stations. Only the screen
        // begins visible; setSharedTarget shows the stations later.
        static constexpr Setting kViewports[6] = {{0, 6, true}, {0, 5, false}, {7, 4, false},
                                                  {9, 4, false}, {8, 4, false}, {6, 4, false}};
        for (uint32_t i = 0; i < 6; ++i) {
            sCamera::Viewport& v = camera->getViewport(i);
            v.mMode = kViewports[i].mode;
            v.mPriority = kViewports[i].priority;
            v.mVisible = kViewports[i].visible;
            if (i) v.setSceneTexture(nullptr);
        }
        if (!mpCamera) {
            mpCamera = new uOrthoCamera;
            add(kUnitLine, mpCamera);
        }
        camera->setViewportCamera(0, mpCamera);
    }
    // One bit per view, bits 2 to 5, the same numbers as the stations' viewports.
    static constexpr uint32_t kStationViews[kStations] = {4, 8, 16, 32};
    if (!mpCenterText) add(kTextLine, mpCenterText = new cHvtUnitDispString(1));
    for (uint32_t s = 0; s < kStations; ++s)
        if (!mpStationText[s]) add(kTextLine, mpStationText[s] = new cHvtUnitDispString(kStationViews[s]));
}

void cQdUnitScreenDraw::setStationCamera(uCamera* camera, uint32_t station) {
    sCamera* cameras = ICamera();
    if (cameras && station < kStations) cameras->setViewportCamera(int(2 + station), camera);
}

// A station out of range falls back to station 0's camera, whereas setStationCamera ignores it.
uCamera* cQdUnitScreenDraw::getStationCamera(uint32_t station) const {
    sCamera* cameras = ICamera();
    if (!cameras) return nullptr;
    return cameras->getViewport(2 + (station < kStations ? station : 0)).mpCamera;
}

void cQdUnitScreenDraw::setCenterCamera(uCamera* camera) {
    if (sCamera* cameras = ICamera()) cameras->setViewportCamera(1, camera);
}

// A station out of range gives the region of viewport 0, the screen itself. Without a camera
// system out is left untouched, so the caller should set it beforehand.
void cQdUnitScreenDraw::getStationViewRect(rect* out, uint32_t station) const {
    sCamera* cameras = ICamera();
    if (!out || !cameras) return;
    *out = cameras->getViewport(station < kStations ? 2 + station : 0).mRegion;
}

// Takes a raw viewport number, not a station: station 0 is viewport 2.
void cQdUnitScreenDraw::setViewportMode(uint32_t viewport, uint8_t mode) {
    if (sCamera* cameras = ICamera()) cameras->setViewportMode(int(viewport), mode);
}
