#include "game/cabinet/cQdUnitWipeLooks.h"

#include "engine/core/KxPropertyList.h"
#include "engine/gui/cUnitGuiEx.h"
#include "engine/render/cDraw.h"
#include "engine/scene/cPrimDrawer.h"
#include "engine/scene/sPrimitive.h"
#include "game/cabinet/cQdUnitSatelliteObject.h"
#include "game/cabinet/cQdUnitSound.h"
#include "game/shell/cQdSysSystem.h"

KX_IMPLEMENT_CLASS(cQdUnitWipeCnCloud, cHvtUnitWipeBase)
KX_IMPLEMENT_CLASS(cQdUnitWipeStCloud, cHvtUnitWipeBase)
KX_IMPLEMENT_CLASS(cQdUnitWipeCnSilhouette, cHvtUnitWipeBase)
KX_IMPLEMENT_CLASS(cQdUnitWipeStSilhouette, cHvtUnitWipeBase)
KX_IMPLEMENT_CLASS(cQdUnitWipeCenterTest, cHvtUnitWipeBase)
KX_IMPLEMENT_CLASS(cQdUnitWipeSatelliteTest, cHvtUnitWipeBase)

namespace {

// Every look starts without views (its manager gives it its own), drawn in
// draw mode 1, waiting for its first move.
void setUpLook(cHvtUnitWipeBase* look) {
    look->setDrawView(0);
    look->mDrawMode = 1;
    look->mWipeState = cHvtUnitWipeBase::WIPE_NOT_STARTED;
}

void playAllStations(int32_t no) {
    cQdSysSystem* sys = cQdSysSystem::getInstance();
    if (sys && sys->mpSound) sys->mpSound->playAllStationsSe(no);
}

void addLayoutRef(KxPropertyList* list, cHvtUnitWipeBase* look, cUnitGuiEx** layout) {
    list->addClassRef(look, "m_pUnitGui", layout);
}

const char* const kCentreClose[] = {"close_maru", "close_renzil_l", "close_renzil_r", "close_renzil_l_rev",
                                    "close_renzil_r_rev"};
const char* const kStationClose[] = {"close_maru", "close_renzil", "close_draxo", "close_nami", "close_nami_up"};

const char* byPattern(const char* const (&names)[5], int32_t pattern) {
    return pattern >= 0 && pattern < 5 ? names[pattern] : nullptr;
}

} // namespace

// ---- the shared layout routine ----

// Hidden until its close begins.
cUnitGuiEx* QdWipeLayoutLook::build(cHvtUnitWipeBase* look, const char* path) {
    cUnitGuiEx* g = qdCreateChildLayout(*look, path, 1, kPriority);
    if (g) g->setFlagBit14(false);
    return g;
}

void QdWipeLayoutLook::move(cHvtUnitWipeBase* look, cUnitGuiEx* layout) {
    if (look->mWipeState == cHvtUnitWipeBase::WIPE_OPENING) {
        if (!qdSlotEnded(layout, 0)) return;
        show(layout, false);
        look->mWipeState = cHvtUnitWipeBase::WIPE_OPEN;
    } else if (look->mWipeState == cHvtUnitWipeBase::WIPE_CLOSING) {
        if (!qdSlotEnded(layout, 0)) return;
        play(layout, "loop");
        look->mWipeState = cHvtUnitWipeBase::WIPE_COVERED;
    }
}

bool QdWipeLayoutLook::play(cUnitGuiEx* layout, const char* name) {
    if (!layout || !name) return false;
    layout->playAnim(0, name, 1);
    return true;
}

void QdWipeLayoutLook::show(cUnitGuiEx* layout, bool on) {
    if (layout) layout->setFlagBit14(on);
}

void QdWipeLayoutLook::kill(cHvtUnitWipeBase* look, cUnitGuiEx*& layout) {
    qdKillChild(layout);
    look->cUnit::kill();
}

// ---- clouds ----

cQdUnitWipeCnCloud::cQdUnitWipeCnCloud() { setUpLook(this); }

void cQdUnitWipeCnCloud::createPropertyList(KxPropertyList* list) {
    cUnit::createPropertyList(list);
    list->addMarker(PT_GROUP, "Silhouette Wipe Property");
    addLayoutRef(list, this, &m_pUnitGui);
    list->addMarker(PT_GROUPEND, "");
}

void cQdUnitWipeCnCloud::start() {
    cHvtUnitWipeBase::start();
    m_pUnitGui = QdWipeLayoutLook::build(this, kLayout);
}
void cQdUnitWipeCnCloud::move() { QdWipeLayoutLook::move(this, m_pUnitGui); }
void cQdUnitWipeCnCloud::kill() { QdWipeLayoutLook::kill(this, m_pUnitGui); }

bool cQdUnitWipeCnCloud::startOpening() {
    playAllStations(12);
    return QdWipeLayoutLook::play(m_pUnitGui, "open");
}

bool cQdUnitWipeCnCloud::startClosing() {
    if (!QdWipeLayoutLook::play(m_pUnitGui, "close")) return false;
    QdWipeLayoutLook::show(m_pUnitGui, true);
    playAllStations(11);
    return true;
}

void cQdUnitWipeCnCloud::hideNow() {
    QdWipeLayoutLook::show(m_pUnitGui, false);
    playAllStations(12);
}

cQdUnitWipeStCloud::cQdUnitWipeStCloud() { setUpLook(this); }

void cQdUnitWipeStCloud::createPropertyList(KxPropertyList* list) {
    cUnit::createPropertyList(list);
    list->addMarker(PT_GROUP, "Silhouette Wipe Property");
    addLayoutRef(list, this, &m_pUnitGui);
    list->addMarker(PT_GROUPEND, "");
}

void cQdUnitWipeStCloud::start() {
    cHvtUnitWipeBase::start();
    m_pUnitGui = QdWipeLayoutLook::build(this, kLayout);
}
void cQdUnitWipeStCloud::move() { QdWipeLayoutLook::move(this, m_pUnitGui); }
void cQdUnitWipeStCloud::kill() { QdWipeLayoutLook::kill(this, m_pUnitGui); }
bool cQdUnitWipeStCloud::startOpening() { return QdWipeLayoutLook::play(m_pUnitGui, "open"); }

bool cQdUnitWipeStCloud::startClosing() {
    if (!QdWipeLayoutLook::play(m_pUnitGui, "close")) return false;
    QdWipeLayoutLook::show(m_pUnitGui, true);
    return true;
}

void cQdUnitWipeStCloud::hideNow() { QdWipeLayoutLook::show(m_pUnitGui, false); }

// ---- silhouettes ----

namespace {
void silhouetteProperties(KxPropertyList* list, cHvtUnitWipeBase* look, int32_t* closePattern, int32_t* openPattern,
                          cUnitGuiEx** layout) {
    look->cUnit::createPropertyList(list);
    list->addMarker(PT_GROUP, "Silhouette Wipe Property");
    list->addField(look, PT_S32, "close pattern", closePattern);
    list->addField(look, PT_S32, "open pattern", openPattern);
    addLayoutRef(list, look, layout);
    list->addMarker(PT_GROUPEND, "");
}

bool closeBy(cUnitGuiEx* layout, const char* name) {
    if (!name || !QdWipeLayoutLook::play(layout, name)) return false;
    QdWipeLayoutLook::show(layout, true);
    return true;
}
} // namespace

cQdUnitWipeCnSilhouette::cQdUnitWipeCnSilhouette() { setUpLook(this); }

void cQdUnitWipeCnSilhouette::createPropertyList(KxPropertyList* list) {
    silhouetteProperties(list, this, &mClosePattern, &mOpenPattern, &m_pUnitGui);
}

void cQdUnitWipeCnSilhouette::start() {
    cHvtUnitWipeBase::start();
    m_pUnitGui = QdWipeLayoutLook::build(this, kLayout);
}
void cQdUnitWipeCnSilhouette::move() { QdWipeLayoutLook::move(this, m_pUnitGui); }
void cQdUnitWipeCnSilhouette::kill() { QdWipeLayoutLook::kill(this, m_pUnitGui); }

bool cQdUnitWipeCnSilhouette::startOpening() {
    return mOpenPattern == 0 && QdWipeLayoutLook::play(m_pUnitGui, "open_maru");
}

bool cQdUnitWipeCnSilhouette::startClosing() { return closeBy(m_pUnitGui, byPattern(kCentreClose, mClosePattern)); }
void cQdUnitWipeCnSilhouette::hideNow() { QdWipeLayoutLook::show(m_pUnitGui, false); }

cQdUnitWipeStSilhouette::cQdUnitWipeStSilhouette() { setUpLook(this); }

void cQdUnitWipeStSilhouette::createPropertyList(KxPropertyList* list) {
    silhouetteProperties(list, this, &mClosePattern, &mOpenPattern, &m_pUnitGui);
}

void cQdUnitWipeStSilhouette::start() {
    cHvtUnitWipeBase::start();
    m_pUnitGui = QdWipeLayoutLook::build(this, kLayout);
}
void cQdUnitWipeStSilhouette::move() { QdWipeLayoutLook::move(this, m_pUnitGui); }
void cQdUnitWipeStSilhouette::kill() { QdWipeLayoutLook::kill(this, m_pUnitGui); }

// Open patterns 1 and 2 have no opening: such a wipe stays covered.
bool cQdUnitWipeStSilhouette::startOpening() {
    const char* name = mOpenPattern == 0 ? "open_maru" : mOpenPattern == 3 ? "open_nami"
                     : mOpenPattern == 4 ? "open_nami_up" : nullptr;
    return QdWipeLayoutLook::play(m_pUnitGui, name);
}

bool cQdUnitWipeStSilhouette::startClosing() { return closeBy(m_pUnitGui, byPattern(kStationClose, mClosePattern)); }
void cQdUnitWipeStSilhouette::hideNow() { QdWipeLayoutLook::show(m_pUnitGui, false); }

// ---- test looks ----

void qdStepTestWipe(cHvtUnitWipeBase* look, int32_t* width, int32_t* height, int32_t fullWidth, int32_t fullHeight) {
    if (look->mWipeState == cHvtUnitWipeBase::WIPE_CLOSING) {
        *width += 102;
        *height += 57;
        if (*width >= fullWidth && *height >= fullHeight) look->mWipeState = cHvtUnitWipeBase::WIPE_COVERED;
    } else if (look->mWipeState == cHvtUnitWipeBase::WIPE_OPENING) {
        *width -= 102;
        *height -= 57;
        if (*width <= 0 && *height <= 0) look->mWipeState = cHvtUnitWipeBase::WIPE_OPEN;
    }
}

// A rectangle of the current size in the middle of the viewport while the
// wipe is anything but open.
void qdDrawTestWipe(const cHvtUnitWipeBase* look, cDraw* context, int32_t width, int32_t height, uint32_t colour) {
    if (look->mWipeState != cHvtUnitWipeBase::WIPE_COVERED && look->mWipeState != cHvtUnitWipeBase::WIPE_CLOSING &&
        look->mWipeState != cHvtUnitWipeBase::WIPE_OPENING)
        return;
    if ((colour >> 24) == 0 || !context) return;
    sPrimitive* primitives = IPrimitive();
    cPrim* recorder = primitives ? primitives->beginPrimByMode(context, 1, look) : nullptr;
    if (!recorder) return;
    const cDrawRect& r = context->state().mTarget.mViewport;
    const int32_t left = (r.right - r.left) / 2 - width / 2;
    const int32_t top = (r.bottom - r.top) / 2 - height / 2;
    cPrimDrawer(recorder).drawRect(float(left), float(top), float(width), float(height), colour);
}

cQdUnitWipeCenterTest::cQdUnitWipeCenterTest() { setUpLook(this); }

void cQdUnitWipeCenterTest::move() { qdStepTestWipe(this, &mWidth, &mHeight, kWidth, kHeight); }

bool cQdUnitWipeCenterTest::startOpening() {
    mWidth = kWidth;
    mHeight = kHeight;
    return true;
}

bool cQdUnitWipeCenterTest::startClosing() {
    mWidth = mHeight = 0;
    return true;
}

void cQdUnitWipeCenterTest::hideNow() { mWidth = mHeight = 0; }

void cQdUnitWipeCenterTest::draw(cDraw* context) { qdDrawTestWipe(this, context, mWidth, mHeight, mColor); }

cQdUnitWipeSatelliteTest::cQdUnitWipeSatelliteTest() { setUpLook(this); }

void cQdUnitWipeSatelliteTest::move() { qdStepTestWipe(this, &mWidth, &mHeight, kWidth, kHeight); }

bool cQdUnitWipeSatelliteTest::startOpening() {
    mWidth = kWidth;
    mHeight = kHeight;
    return true;
}

bool cQdUnitWipeSatelliteTest::startClosing() {
    mWidth = mHeight = 0;
    return true;
}

void cQdUnitWipeSatelliteTest::hideNow() { mWidth = mHeight = 0; }

void cQdUnitWipeSatelliteTest::draw(cDraw* context) { qdDrawTestWipe(this, context, mWidth, mHeight, kColor); }
