/*
 * Steps the attract GUIs of a station through begin, loop and end animations. The create functions
 * set the station and add the GUI to the attract line; start() then loads the layout and stops the
 * slots. In each move() of the explanations and the pop-up, a blocked station skips everything,
 * otherwise stepState() runs ahead of the base class's move(). Outside code drives them through
 * mActive, and the satellite manager's A trigger turns the explanation pages. The demo-play frame
 * has no states and simply loops from its start.
 */
#include "game/shell/cQdUnitGuiDemo.h"

#include "engine/app/sUnit.h"
#include "engine/gui/rGUI.h"
#include "game/cabinet/cQdCenterData.h"
#include "game/cabinet/cQdUnitCenterManager.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/cabinet/cQdUnitSatelliteObject.h"
#include "game/shell/QdFrameTime.h"
#include "game/shell/cHvtSysUtility.h"
#include "game/shell/cQdSysSystem.h"
#include "game/shell/cQdUnitSubAreaBase.h"

KX_IMPLEMENT_ABSTRACT(cQdUnitGuiDemoExplain, cUnitGuiEx)
KX_IMPLEMENT_CLASS(cQdUnitGuiDemoExplainReel, cQdUnitGuiDemoExplain)
KX_IMPLEMENT_CLASS(cQdUnitGuiDemoExplainJp, cQdUnitGuiDemoExplain)
KX_IMPLEMENT_CLASS(cQdUnitGuiDemoKeyPopUp, cUnitGuiEx)
KX_IMPLEMENT_CLASS(cQdUnitGuiDemoPlay, cUnitGuiEx)

namespace {

constexpr uint32_t kAttractPriority = 0xC000;
constexpr uint32_t kPlayPriority = 0x6000;

cQdUnitSatelliteManager* mgr(int32_t s) {
    cQdSysSystem* y = cQdSysSystem::getInstance();
    // Null for a station outside 0 to 3, and also while the system or that manager does not exist.
    return y && s >= 0 && s < 4 ? y->mpSatelliteManager[s] : nullptr;
}
bool blocked(int32_t s) {
    const cQdUnitSatelliteManager* m = mgr(s);
    // A station without a manager counts as not blocked, so its GUIs run.
    return m && m->isPlayBlocked();
}

// The common set-up: the layout of the loaded archives, the slots stopped,
// the place on the screen and the station's view.
void setUp(cUnitGuiEx& gui, const char* path, int32_t slots, float x, float y, uint32_t priority, int32_t station) {
    // The reference from loadResource is given back once the GUI has the layout. If loading fails,
    // the rest of the set-up still happens.
    if (auto* layout = static_cast<rGUI*>(cHvtSysUtility::loadResource(path, &rGUI::DTI))) {
        gui.setResource(layout);
        layout->release();
    }
    gui.mPriority = priority;
    gui.setAnimSlotCount(slots);
    gui.setPlay(1);
    for (int32_t i = 0; i < slots; ++i) gui.stopAnim(i);
    gui.mPosition = {x, y, 0.0f, 0.0f};
    gui.setDrawView(stationBitMask(station));
}

// The slot starts again from frame 0.
void restart(cUnitGuiEx& gui, int32_t slot) {
    // Called after playAnim so that the slot begins at its first frame; a slot that does not exist
    // is ignored.
    if (cUnitGuiEx::AnimSlot* s = gui.getSlot(slot)) {
        s->mFrame = 0.0f;
        s->mJustStarted = 1;
    }
}

template <class T>
T* addNew(int32_t station) {
    auto* gui = new T;
    if (!gui) return nullptr;
    // Set before addUnit because start() needs the station for its view, and the demo-play frame
    // for its layout too.
    gui->mStation = station;
    sUnit* units = IUnit();
    if (!units || !units->addUnit(kAttractGuiLine, gui, nullptr)) {
        delete gui;
        return nullptr;
    }
    return gui;
}

} // namespace

// ---- the explanations ----

cQdUnitGuiDemoExplainReel* cQdUnitGuiDemoExplainReel::create(int32_t station) {
    return addNew<cQdUnitGuiDemoExplainReel>(station);
}

cQdUnitGuiDemoExplainJp* cQdUnitGuiDemoExplainJp::create(int32_t station) {
    return addNew<cQdUnitGuiDemoExplainJp>(station);
}

void cQdUnitGuiDemoExplain::start() {
    setUp(*this, layoutPath(), 1, 0.0f, 0.0f, kAttractPriority, mStation);
    mPageTimer = kPageSeconds;
}

const char* cQdUnitGuiDemoExplain::pageAnim(int8_t page) const {
    static const char* const kPages[kLastPage] = {"p1_loop", "p2_loop", "p3_loop", "p4_loop",
                                                  "p5_loop", "p6_loop", "p7_loop", "p8_loop"};
    // Page 0 is not handled here: stepState() plays "p0_loop" itself. Page 1 takes entry 0 and
    // page 8 entry 7; other pages give null.
    return page >= 1 && page <= kLastPage ? kPages[page - 1] : nullptr;
}

const char* cQdUnitGuiDemoExplainReel::pageAnim(int8_t page) const {
    if (page != 3) return cQdUnitGuiDemoExplain::pageAnim(page);
    // Page 3 tells the maximum bet the cabinet is set to.
    const cQdSysSystem* y = cQdSysSystem::getInstance();
    const cQdCenterData* c = y && y->mpCenterManager ? y->mpCenterManager->getData() : nullptr;
    // Without centre data the page falls back to "p3b_loop".
    return c && c->mBetSetting == 3 ? "p3a_loop" : "p3b_loop";
}

void cQdUnitGuiDemoExplain::play(const char* name, int32_t loops) {
    playAnim(0, name, loops);
    restart(*this, 0);
}

void cQdUnitGuiDemoExplain::move() {
    // Returning ahead of the base move() holds the animation as well as the state and page timer.
    if (blocked(mStation)) return;
    stepState();
    cUnitGuiEx::move();
}

void cQdUnitGuiDemoExplain::stepState() {
    switch (mState) {
    case STATE_IDLE:
        // An idle GUI is stopped and its flag bit 14 cleared again in every frame until mActive is
        // set.
        if (!mActive) {
            stopAnim(0);
            setFlagBit14(false);
            return;
        }
        play("begin", 1);
        setFlagBit14(true);
        mPage = 0;
        mEnded = 0;
        mState = STATE_BEGIN;
        return;
    case STATE_BEGIN:
        // mActive is not looked at during the opening; if it is cleared meanwhile, the pages state
        // acts on it in a later frame.
        if (!qdSlotEnded(this, 0)) return;
        play("p0_loop", -1);
        mPageTimer = kPageSeconds;
        mState = STATE_PAGES;
        return;
    case STATE_PAGES:
        if (!mActive) {
            play("end", 1);
            mState = STATE_END;
            return;
        }
        mPageTimer -= qdFrameSeconds();
        if (mPageTimer <= 0.0f) {
            mEnded = 1;
            mState = STATE_END;
        }
        if (const cQdUnitSatelliteManager* m = mgr(mStation); m && m->getATrigger()) {
            // The first press goes from page 0 to page 1, the eighth to page 8, and the ninth
            // makes 9, past kLastPage, which plays the closing animation. Each press gives the new
            // page a full 13 seconds.
            ++mPage;
            mPageTimer = kPageSeconds;
            if (mPage > kLastPage) {
                play("end", 1);
                mEnded = 1;
                mState = STATE_END;
            } else {
                play(pageAnim(mPage), -1);
            }
        }
        return;
    case STATE_END:
        if (!qdSlotEnded(this, 0)) return;
        stopAnim(0);
        setFlagBit14(false);
        mEnded = 1;
        // Cleared here so that the idle state does not open the explanation again at once; mEnded
        // stays 1 until the next opening.
        mActive = 0;
        mState = STATE_IDLE;
        return;
    default: return;
    }
}

// ---- the key pop-up ----

cQdUnitGuiDemoKeyPopUp* cQdUnitGuiDemoKeyPopUp::create(int32_t station) {
    return addNew<cQdUnitGuiDemoKeyPopUp>(station);
}

// Slot 0 plays the frame of the pop-up, slots 1 and 2 the animations chosen by mCountM and
// mCountP.
void cQdUnitGuiDemoKeyPopUp::start() { setUp(*this, kLayout, 3, 492.0f, 270.0f, kAttractPriority, mStation); }

void cQdUnitGuiDemoKeyPopUp::move() {
    if (blocked(mStation)) return;
    stepState();
    cUnitGuiEx::move();
}

void cQdUnitGuiDemoKeyPopUp::stepState() {
    static const char* const kM[5] = {"m_0", "m_1", "m_2", "m_3", "m_4"};
    static const char* const kP[5] = {"p_0", "p_1", "p_2", "p_3", "p_4"};
    // The map's place of each station.
    static constexpr int32_t kPlace[4] = {0, 2, 1, 3};
    switch (mState) {
    case STATE_IDLE:
        if (!mActive) {
            for (int32_t i = 0; i < 3; ++i) stopAnim(i);
            setFlagBit14(false);
            return;
        }
        playAnim(0, "begin", 1);
        // Stations 1 and 2 swap places on the map; a station out of range uses place 0.
        setAnimVariable(0, 0, mStation >= 0 && mStation < 4 ? kPlace[mStation] : 0);
        restart(*this, 0);
        setFlagBit14(true);
        mState = STATE_BEGIN;
        return;
    case STATE_BEGIN:
        if (!qdSlotEnded(this, 0)) return;
        playAnim(0, "loop", -1);
        restart(*this, 0);
        // The counts are read only at this point, so a change while the pop-up is showing appears
        // at its next opening. Counts of 5 or more show as 0.
        playAnim(1, kM[mCountM < 5 ? mCountM : 0], -1);
        restart(*this, 1);
        playAnim(2, kP[mCountP < 5 ? mCountP : 0], -1);
        restart(*this, 2);
        mState = STATE_SHOWING;
        return;
    case STATE_SHOWING:
        // There is no time limit: the pop-up stays until mActive is cleared.
        if (mActive) return;
        playAnim(0, "end", 1);
        restart(*this, 0);
        stopAnim(1);
        stopAnim(2);
        mState = STATE_END;
        return;
    case STATE_END:
        // Setting mActive during the closing animation does not interrupt it; the idle state then
        // opens the pop-up again.
        if (!qdSlotEnded(this, 0)) return;
        stopAnim(0);
        setFlagBit14(false);
        mState = STATE_IDLE;
        return;
    default: return;
    }
}

// ---- the demo-play frame ----

void cQdUnitGuiDemoPlay::start() {
    // Stations 0 and 2 take the left layout and the others the right one.
    const bool left = mStation == 0 || mStation == 2;
    setUp(*this, left ? "QD/demo/gui/ad_play_l" : "QD/demo/gui/ad_play_r", 1, 0.0f, 0.0f, kPlayPriority, mStation);
    playAnim(0, "loop", -1);
    setAnimFrame(0, 0.0f);
    setFlagBit14(true);
}
