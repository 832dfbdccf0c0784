/*
 * Runs four independent display units of a station. Each creates its child layouts in start() and
 * drops them in kill(); in between, calls from game code set the state and, except for the frame,
 * move() carries it to the layouts. The frame changes its look only in setLook(). The score
 * gathers counts and pulses for the next move(), the telop steps a window and a message through a
 * state machine, and the timer turns frames into seconds. beginCount() and startCountdown() refuse
 * while a run is on, so endCount() or stop() has to come first.
 */
#include "game/cabinet/cQdUnitStFrame.h"

#include "engine/app/sMain.h"
#include "engine/core/KxPropertyList.h"
#include "engine/gui/cUnitGuiEx.h"
#include "game/cabinet/QdLayoutCalls.h"

KX_IMPLEMENT_CLASS(cQdUnitStFrame, cQdUnitSatelliteObject)
KX_IMPLEMENT_CLASS(cQdUnitStScore, cQdUnitSatelliteObject)
KX_IMPLEMENT_CLASS(cQdUnitStTelop, cQdUnitSatelliteObject)
KX_IMPLEMENT_CLASS(cQdUnitStTimer, cQdUnitSatelliteObject)

namespace {

using qdlayout::emptyGroup;
using qdlayout::play;
using qdlayout::setValue;

void place(cUnitGuiEx* layout, float x, float y) {
    if (!layout) return;
    layout->mPosition.x = x;
    layout->mPosition.y = y;
}

// A child layout with one slot that plays nothing yet.
cUnitGuiEx* stoppedLayout(const cUnit& owner, const char* path, uint32_t priority) {
    cUnitGuiEx* g = qdCreateChildLayout(owner, path, 1, priority);
    if (g) g->stopAnim(0);
    return g;
}

} // namespace

// ---- frame ----

namespace {
// By mode 1-3 and character 0-3; mode 4 is the same for every character.
constexpr const char* kFrameLooks[3][4] = {
    {"st_nom_renzil", "st_nom_brem", "st_nom_pelk_b", "st_nom_pelk_y"},
    {"st_pg_renzil", "st_pg_brem", "st_pg_pelk_b", "st_pg_pelk_y"},
    {"st_jp_renzil", "st_jp_brem", "st_jp_pelk_b", "st_jp_pelk_y"},
};

uint32_t getMode(void* owner, uint32_t) { return uint32_t(static_cast<cQdUnitStFrame*>(owner)->m_nMode); }
void setMode(void* owner, uint32_t value, uint32_t) { static_cast<cQdUnitStFrame*>(owner)->setLook(int32_t(value)); }
} // namespace

void cQdUnitStFrame::createPropertyList(KxPropertyList* list) {
    cQdUnitSatelliteObject::createPropertyList(list);
    list->addMarker(PT_GROUP, "Cockpit Property");
    list->addAccessor(this, PT_U32, "mode", &getMode, &setMode, PF_ACCESSOR);
    list->addMarker(PT_GROUPEND, nullptr);
}

KxDTI* cQdUnitStFrame::getParentDTI() { return &cQdUnitSatelliteObject::DTI; }

void cQdUnitStFrame::start() {
    cQdUnitSatelliteObject::start();
    mpLayout = qdCreateChildLayout(*this, kLayout, 1, 0xDF00);
    setLook(m_nMode);
}

// Mode 2 with character 1 takes kFrameLooks[1][1], st_pg_brem. Without a character in 0-3 even
// mode 4 is refused and the stored mode becomes 0, so a character set later needs a new call.
void cQdUnitStFrame::setLook(int32_t mode) {
    const bool chara = m_nCharaNo >= 0 && m_nCharaNo < 4;
    if (chara && mode >= MODE_NORMAL && mode <= MODE_JP_GOT) {
        m_nMode = mode;
        play(mpLayout, mode == MODE_JP_GOT ? "st_jpget" : kFrameLooks[mode - 1][m_nCharaNo], -1);
    } else {
        m_nMode = MODE_NONE;
        if (mpLayout) mpLayout->stopAnim(0);
    }
}

void cQdUnitStFrame::kill() {
    qdKillChild(mpLayout);
    cUnit::kill();
}

// ---- score ----

void cQdUnitStScore::createPropertyList(KxPropertyList* list) {
    cQdUnitSatelliteObject::createPropertyList(list);
    emptyGroup(list, "Cockpit Property");
}

KxDTI* cQdUnitStScore::getParentDTI() { return &cQdUnitSatelliteObject::DTI; }

void cQdUnitStScore::start() {
    cQdUnitSatelliteObject::start();
    mpCountLayout = stoppedLayout(*this, kCountLayout, 0xA000);
    mpRedLayout = stoppedLayout(*this, kRedLayout, 0xA000);
}

bool cQdUnitStScore::beginCount(int32_t mode) {
    if (mMode != MODE_IDLE) return false;
    mCount = mRedCount = 0;
    mMode = mode;
    mCountPulse = mRedPulse = 0;
    // An even layout number uses the left positions. On the right the count moves from 748 to 668
    // when the red counter joins it; on both sides the red one then sits 96 further along (196 and
    // 292, 668 and 764).
    const bool left = (m_nLayoutNo & 1) == 0;
    const bool red = mode == MODE_WITH_RED;
    play(mpCountLayout, "cnt_medal_loop", 1);
    setValue(mpCountLayout, 0);
    place(mpCountLayout, left ? 196.0f : red ? 668.0f : 748.0f, 44.0f);
    if (red) {
        play(mpRedLayout, "loop", 1);
        setValue(mpRedLayout, 0);
        place(mpRedLayout, left ? 292.0f : 764.0f, 44.0f);
    }
    return true;
}

void cQdUnitStScore::endCount() {
    for (cUnitGuiEx* g : {mpCountLayout, mpRedLayout})
        if (g) g->stopAnim(0);
    mMode = MODE_IDLE;
    mCount = mRedCount = 0;
    mCountPulse = mRedPulse = 0;
}

bool cQdUnitStScore::addCount(int32_t n) {
    // The pulse is raised only once the last animation has ended, so quick additions do not
    // restart it; their amounts still count.
    if (qdSlotEnded(mpCountLayout, 0)) mCountPulse = 1;
    mCount += n;
    return true;
}

void cQdUnitStScore::move() {
    if (mMode == MODE_IDLE) return;
    // A pulse starts one increment animation and is cleared below, so it does not restart on the
    // next frame. The numbers are written on every call while a count runs, which also brings in
    // changes game code makes to mRedCount.
    if (mCountPulse) play(mpCountLayout, "cnt_medal_inc", 1);
    if (mRedPulse) play(mpRedLayout, "inc", 1);
    setValue(mpCountLayout, mCount);
    setValue(mpRedLayout, mRedCount);
    mCountPulse = mRedPulse = 0;
}

void cQdUnitStScore::kill() {
    qdKillChild(mpCountLayout);
    qdKillChild(mpRedLayout);
    cUnit::kill();
}

// ---- telop ----

namespace {
// Ordered by message number less one: message 10 is entry 9, info_fever.
const char* const kMessages[cQdUnitStTelop::kMessages] = {
    "info_star",           "info_step_jpm_1",    "info_step_jpm_2",    "info_step_jpm_3",    "info_step_jpm_4",
    "info_step_jpp_1",     "info_step_jpp_2",    "info_step_jpp_3",    "info_step_jpp_4",    "info_fever",
    "info_ad",             "info_key",           "info_challenge_jpm", "info_challenge_jpp", "info_get_jp_renzil",
    "info_get_jp_brem",    "info_get_jp_pelk_b", "info_get_jp_pelk_y", "info_pay",           "info_wait_jp_01",
    "info_wait_jp_02",     "info_wait_jp_03",    "info_wait_jp_04",    "info_wait_jp_05",    "info_wait_jp_06",
    "info_wait_jp_07",     "info_wait_jp_08",    "info_wait_jp_09",    "info_wait_jp_10",    "info_wait_jp_11",
    "info_wait_jp_12",     "info_wait_jp_12over", "info_wait_jpm",     "info_wait_jpp",      "info_wait_stg",
    "info_stg",            "info_wait_bonus",    "info_bonus_100",     "info_bonus_200",     "info_bonus_300",
    "info_bonus_bom",      "info_wait_boss",     "info_boss",          "info_wait_party",    "info_mame",
    "info_pelk",           "info_bonus_omake",
};
} // namespace

const char* cQdUnitStTelop::messageName(int32_t message) {
    // The class has its own kMessages, the count 47, so the array needs the leading :: to be
    // found.
    return message >= 1 && message <= kMessages ? ::kMessages[message - 1] : nullptr;
}

void cQdUnitStTelop::createPropertyList(KxPropertyList* list) {
    cQdUnitSatelliteObject::createPropertyList(list);
    emptyGroup(list, "Telop Property");
}

KxDTI* cQdUnitStTelop::getParentDTI() { return &cQdUnitSatelliteObject::DTI; }

void cQdUnitStTelop::start() {
    cQdUnitSatelliteObject::start();
    mpWindow = qdCreateChildLayout(*this, kLayout, 1, 0xA000);
    mState = STATE_IDLE;
}

bool cQdUnitStTelop::show(int32_t message) {
    // A message taken during the hold joins the open window. One taken while the window closes
    // waits: move() first returns to idle, then opens the window anew.
    if (mState == STATE_OPENING || mpContent) return false;
    // A message without an entry still opens the window, on an empty layout.
    const char* name = messageName(message);
    mpContent = name ? qdCreateChildLayout(*this, kLayout, 1, 0xA010) : qdCreateChildLayout(*this, static_cast<rGUI*>(nullptr), 0, 0xA010);
    if (mpContent && name) mpContent->playAnim(0, name, 1);
    return true;
}

bool cQdUnitStTelop::clear() {
    if (!mpContent) return false;
    qdKillChild(mpContent);
    mState = STATE_DONE;
    return true;
}

void cQdUnitStTelop::move() {
    // One state is handled per call: idle, opening, showing, done, closing and back to idle, with
    // done returning to showing when a message has arrived.
    switch (mState) {
    case STATE_IDLE:
        if (!mpContent) break;
        play(mpWindow, "window_begin", 1);
        if (mpWindow) mpWindow->setFlagBit14(true);
        mpContent->setFlagBit14(false);
        mState = STATE_OPENING;
        break;
    case STATE_OPENING:
        if (!qdSlotEnded(mpWindow, 0)) break;
        play(mpWindow, "window_loop", 1);
        if (mpContent) {
            // The content has been playing since show(), so it is rewound to frame 0 to be seen
            // from its start once the window is open.
            mpContent->setAnimFrame(0, 0.0f);
            mpContent->setFlagBit14(true);
            mState = STATE_SHOWING;
        } else {
            mState = STATE_DONE;
        }
        break;
    case STATE_SHOWING:
        // Kept at 0 while a message shows, so the hold in STATE_DONE starts afresh after it.
        mHoldCounter = 0;
        if (qdSlotEnded(mpContent, 0)) {
            qdKillChild(mpContent);
            mState = STATE_DONE;
        }
        break;
    case STATE_DONE:
        // A message raised meanwhile shows in the open window.
        if (mpContent) {
            mpContent->setFlagBit14(true);
            mState = STATE_SHOWING;
        } else if (++mHoldCounter >= kHoldFrames) {
            // Reached on the 30th update in a row without a message, counted from the last one
            // shown.
            play(mpWindow, "window_end", 1);
            mState = STATE_CLOSING;
        }
        break;
    case STATE_CLOSING:
        if (!qdSlotEnded(mpWindow, 0)) break;
        // The window holds the last frame of its end.
        if (mpWindow) mpWindow->setFlagBit14(true);
        mState = STATE_IDLE;
        break;
    default: break;
    }
}

void cQdUnitStTelop::kill() {
    qdKillChild(mpContent);
    qdKillChild(mpWindow);
    cUnit::kill();
}

// ---- timer ----

void cQdUnitStTimer::createPropertyList(KxPropertyList* list) {
    cQdUnitSatelliteObject::createPropertyList(list);
    emptyGroup(list, "Cockpit Property");
}

KxDTI* cQdUnitStTimer::getParentDTI() { return &cQdUnitSatelliteObject::DTI; }

void cQdUnitStTimer::start() {
    cQdUnitSatelliteObject::start();
    mpLayout = stoppedLayout(*this, kLayout, 0xA000);
}

bool cQdUnitStTimer::startCountdown(int32_t seconds) {
    // A countdown that has reached 0 still counts as running; in this class only stop() clears
    // mRunning and lets a new one start.
    if (mRunning) return false;
    mRunning = 1;
    mTime = seconds;
    mWarning = 3;
    mTicks = 0;
    mPaused = 1;
    if (mpLayout) {
        play(mpLayout, "time_loop", 1);
        setValue(mpLayout, mTime);
        place(mpLayout, 480.0f, 32.0f);
    }
    return true;
}

bool cQdUnitStTimer::stop() {
    if (mpLayout) mpLayout->stopAnim(0);
    mRunning = 0;
    mTime = 0;
    mPaused = 1;
    return true;
}

// Without a main system the rate is the cabinet's 30 frames a second.
void cQdUnitStTimer::move() {
    if (!mRunning) return;
    if (!mPaused && mTime >= 0) {
        const sMain* m = IMain();
        const float fps = m && m->mFps > 0.0f ? m->mFps : 30.0f;
        // Frames become sixtieths of a second: at 30 frames a second each call adds 2, so 30 calls
        // give 60 ticks, one second. At 60 each call adds 1.
        mTicks = int32_t(60.0f / fps + float(mTicks));
        const bool second = mTicks >= 60;
        mTime -= mTicks / 60;
        // The time is compared after the subtraction: with a warning of 3, going from 5 to 4 plays
        // nothing and going from 4 to 3 gives the first pulse.
        if (second && mTime <= mWarning) play(mpLayout, "time_count", 1);
        mTicks %= 60;
        if (mTime < 1) mTime = 0;
    }
    // Written while paused too, so a held countdown still shows its time.
    setValue(mpLayout, mTime);
}

void cQdUnitStTimer::kill() {
    qdKillChild(mpLayout);
    cUnit::kill();
}
