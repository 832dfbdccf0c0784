/*
 * Wipes that cover a screen and uncover it again, either by playing a layout's animations or by
 * drawing a growing rectangle. startClosing() and startOpening() set a wipe going and return
 * whether they could; move() then watches for the end and sets the covered or open state. The
 * closing and opening states are only read here, so whatever drives a wipe must set them after a
 * successful start, or move() does nothing.
 */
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

// The index is the close pattern. The centre's manager passes station + 1 for a jackpot, so
// station 2 gives pattern 3, close_renzil_l_rev, and a value outside 1 to 3 gives pattern 1,
// close_renzil_l.
const char* const kCentreClose[] = {"close_maru", "close_renzil_l", "close_renzil_r", "close_renzil_l_rev",
                                    "close_renzil_r_rev"};
const char* const kStationClose[] = {"close_maru", "close_renzil", "close_draxo", "close_nami", "close_nami_up"};

const char* byPattern(const char* const (&names)[5], int32_t pattern) {
    // A pattern outside 0 to 4 gives null, which play() refuses, so startClosing() returns false
    // and the layout stays hidden. The bound and the array size in the parameter must change
    // together.
    return pattern >= 0 && pattern < 5 ? names[pattern] : nullptr;
}

} // namespace

// ---- the layout looks ----

QdWipeLayoutLook::QdWipeLayoutLook(const char* path) : mPath(path) { setUpLook(this); }

void QdWipeLayoutLook::createPropertyList(KxPropertyList* list) {
    cUnit::createPropertyList(list);
    list->addMarker(PT_GROUP, "Silhouette Wipe Property");
    list->addClassRef(this, "m_pUnitGui", &m_pUnitGui);
    list->addMarker(PT_GROUPEND, "");
}

// Hidden until its close begins.
void QdWipeLayoutLook::start() {
    cHvtUnitWipeBase::start();
    m_pUnitGui = qdCreateChildLayout(*this, mPath, 1, kPriority);
    show(false);
}

void QdWipeLayoutLook::move() {
    if (mWipeState == WIPE_OPENING) {
        if (!qdSlotEnded(m_pUnitGui, 0)) return;
        show(false);
        mWipeState = WIPE_OPEN;
    } else if (mWipeState == WIPE_CLOSING) {
        if (!qdSlotEnded(m_pUnitGui, 0)) return;
        play("loop");
        mWipeState = WIPE_COVERED;
    }
}

void QdWipeLayoutLook::kill() {
    qdKillChild(m_pUnitGui);
    cUnit::kill();
}

bool QdWipeLayoutLook::play(const char* name) {
    if (!m_pUnitGui || !name) return false;
    m_pUnitGui->playAnim(0, name, 1);
    return true;
}

bool QdWipeLayoutLook::close(const char* name) {
    // The animation is started before the layout is shown, so a close that cannot play leaves the
    // layout as it was.
    if (!play(name)) return false;
    show(true);
    return true;
}

void QdWipeLayoutLook::show(bool on) {
    if (m_pUnitGui) m_pUnitGui->setFlagBit14(on);
}

void QdWipeSilhouetteLook::createPropertyList(KxPropertyList* list) {
    // Goes to cUnit and not to the layout look, whose list would add the same group and m_pUnitGui
    // a second time.
    cUnit::createPropertyList(list);
    list->addMarker(PT_GROUP, "Silhouette Wipe Property");
    list->addField(this, PT_S32, "close pattern", &mClosePattern);
    list->addField(this, PT_S32, "open pattern", &mOpenPattern);
    list->addClassRef(this, "m_pUnitGui", &m_pUnitGui);
    list->addMarker(PT_GROUPEND, "");
}

// The centre's cloud sounds its close and its open on every station.
bool cQdUnitWipeCnCloud::startOpening() {
    playAllStations(12);
    return play("open");
}

bool cQdUnitWipeCnCloud::startClosing() {
    if (!close("close")) return false;
    playAllStations(11);
    return true;
}

void cQdUnitWipeCnCloud::hideNow() {
    show(false);
    // A cover taken away without its opening animation still gets the sound that goes with the
    // opening.
    playAllStations(12);
}

bool cQdUnitWipeCnSilhouette::startOpening() { return mOpenPattern == 0 && play("open_maru"); }
bool cQdUnitWipeCnSilhouette::startClosing() { return close(byPattern(kCentreClose, mClosePattern)); }

// Open patterns 1 and 2 have no opening: such a wipe stays covered.
bool cQdUnitWipeStSilhouette::startOpening() {
    // The wave patterns pair with the close table by number: 3 closes with close_nami and opens
    // with open_nami. A value outside 0 to 4 has no opening either.
    const char* name = mOpenPattern == 0 ? "open_maru" : mOpenPattern == 3 ? "open_nami"
                     : mOpenPattern == 4 ? "open_nami_up" : nullptr;
    return play(name);
}

bool cQdUnitWipeStSilhouette::startClosing() { return close(byPattern(kStationClose, mClosePattern)); }

// ---- test looks ----

QdWipeTestLook::QdWipeTestLook(int32_t fullWidth, int32_t fullHeight) : mFullWidth(fullWidth), mFullHeight(fullHeight) {
    setUpLook(this);
}

void QdWipeTestLook::move() {
    if (mWipeState == WIPE_CLOSING) {
        mWidth += 102;
        mHeight += 57;
        // Both sides must arrive, and the last step may overshoot: 1920 x 1080 is covered after 19
        // moves at 1938 x 1083, and 960 x 540 after 10 at 1020 x 570.
        if (mWidth >= mFullWidth && mHeight >= mFullHeight) mWipeState = WIPE_COVERED;
    } else if (mWipeState == WIPE_OPENING) {
        mWidth -= 102;
        mHeight -= 57;
        // From 1920 x 1080 the 19th move leaves -18 x -3, but the state turns open in that same
        // move, so draw() does not use the negative size.
        if (mWidth <= 0 && mHeight <= 0) mWipeState = WIPE_OPEN;
    }
}

bool QdWipeTestLook::startOpening() {
    // Set afresh because closing may have gone past the full size; the opening then takes as many
    // moves as the close.
    mWidth = mFullWidth;
    mHeight = mFullHeight;
    return true;
}

bool QdWipeTestLook::startClosing() {
    mWidth = mHeight = 0;
    return true;
}

void QdWipeTestLook::draw(cDraw* context) {
    if (mWipeState != WIPE_COVERED && mWipeState != WIPE_CLOSING && mWipeState != WIPE_OPENING) return;
    const uint32_t c = colour();
    // The top byte is the alpha, so a centre test wipe whose mColor is still 0 draws nothing
    // though its states run on as usual.
    if ((c >> 24) == 0 || !context) return;
    sPrimitive* primitives = IPrimitive();
    cPrim* recorder = primitives ? primitives->beginPrimByMode(context, 1, this) : nullptr;
    if (!recorder) return;
    const cDrawRect& r = context->state().mTarget.mViewport;
    // Half the size is taken from the viewport's middle, so the rectangle grows evenly to both
    // sides: in a viewport 1920 wide, a width of 102 starts at 960 - 51 = 909, and the overshot
    // 1938 at -9.
    const int32_t left = (r.right - r.left) / 2 - mWidth / 2;
    const int32_t top = (r.bottom - r.top) / 2 - mHeight / 2;
    cPrimDrawer(recorder).drawRect(float(left), float(top), float(mWidth), float(mHeight), c);
}
