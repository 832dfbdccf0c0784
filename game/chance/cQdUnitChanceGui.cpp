/*
 * Supplies the windows and captions shown around a chance game, together with the helpers they
 * share for layouts, sounds, lamps and screen positions. The windows work alike: mMode says what
 * is wanted, mActive that there is work to do, and mState how far the begin, loop and end
 * animations have come. play() or start() arms a window, and its move() then advances it one step
 * per frame. Some windows kill themselves when finished, while others go idle and can be played
 * again.
 */
#include "game/chance/cQdUnitChanceGui.h"

#include "engine/gui/rGUI.h"
#include "engine/scene/uCamera.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/cabinet/cQdUnitScreenDraw.h"
#include "game/cabinet/cQdUnitSound.h"
#include "game/cabinet/cQdUnitStControlPanel.h"
#include "game/party/QdPartyLinks.h"
#include "game/shell/QdFrameTime.h"
#include "game/shell/cHvtSysUtility.h"
#include "game/shell/cQdSysSystem.h"
#include "game/shell/cQdUnitSubAreaBase.h"

#include <string>

KX_IMPLEMENT_CLASS(cQdUnitChanceGuiExplanation, cUnitGuiEx)
KX_IMPLEMENT_CLASS(cQdUnitChanceGuiMedalGet, cUnitGuiEx)
KX_IMPLEMENT_CLASS(cQdUnitChanceGuiMedalisPut, cUnitGuiEx)
KX_IMPLEMENT_CLASS(cQdUnitChanceGuiTelop, cUnitGuiEx)
KX_IMPLEMENT_CLASS(cQdUnitChanceGuiTimeLimit, cUnitGuiEx)
KX_IMPLEMENT_CLASS(cQdUnitChanceGuiUseMedal, cUnitGuiEx)

namespace {

// A station's screen is a quarter of the cabinet's 1920 x 1080.
constexpr float kStationW = 960.0f, kStationH = 540.0f;

// Null when the station has no manager, so callers test it before use.
cQdUnitStControlPanel* chancePanel(int32_t station) {
    cQdUnitSatelliteManager* m = nQdParty::manager(station);
    return m ? m->mControlPanel : nullptr;
}

bool chanceAPressed(int32_t station) {
    const cQdUnitStControlPanel* p = chancePanel(station);
    return p && p->mButtonA.trigger != 0;
}

// A negative bet leaves the bet lamp as it is.
void chanceLamps(int32_t station, int32_t start, int32_t bet) {
    if (cQdUnitSatelliteManager* m = nQdParty::manager(station)) {
        m->setStartLamp(start);
        if (bet >= 0) m->setBetLamp(bet);
    }
}

// The common start: priority, one slot, playing, the station's views;
// hidden until the sequence shows it.
void chanceBegin(cUnitGuiEx* gui, uint32_t priority, int32_t station, bool views) {
    gui->mPriority = priority;
    chanceShow(gui, false);
    gui->setAnimSlotCount(1);
    gui->setPlay(1);
    if (views) gui->setDrawView(stationBitMask(station));
}

void chanceStopHide(cUnitGuiEx* gui) {
    gui->stopAnim(0);
    chanceShow(gui, false);
}

// Turns a delta counted in frames into seconds. A missing or zero frame rate falls back to 30, so
// a delta of 1 gives 1/30 second and never a division by zero.
float chanceFrame(float delta) {
    const sMain* m = IMain();
    return delta / (m && m->mFps > 0.0f ? m->mFps : 30.0f);
}

} // namespace

// Maps a stage point to pixels of the station's own view. The outputs are filled in every case;
// false means they hold only the centre, for example (480, 270) when the view has no size. With
// keepTargetX the camera's x is left out, so x is measured from the stage origin.
bool chanceScreenPoint(int32_t station, float x, float y, float* px, float* py, bool keepTargetX) {
    cQdSysSystem* sys = cQdSysSystem::getInstance();
    cQdUnitScreenDraw* d = sys ? sys->mpScreenDraw : nullptr;
    rect r{};
    if (d && station >= 0 && station < 4) d->getStationViewRect(&r, uint32_t(station));
    float w = float(r.right - r.left), h = float(r.bottom - r.top);
    const auto* cam = d && station >= 0 && station < 4 ? kxCast<uOrthoCamera>(d->getStationCamera(uint32_t(station)))
                                                       : nullptr;
    const bool sized = w > 0.0f && h > 0.0f;
    if (!sized) {
        w = kStationW;
        h = kStationH;
    }
    // Every bad divisor or factor gives the centre, never an infinity.
    if (!cam || !sized || !(cam->mViewHeight > 0.0f) || !(cam->mScale > 0.0f)) {
        *px = w / 2.0f;
        *py = h / 2.0f;
        return false;
    }
    // Pixels per stage unit. With a 960 x 540 view, a camera height of 1080 and scale 1 this is
    // 0.5, so a point 100 right of and 100 above the camera's target lands at (530, 220).
    const float s = h * cam->mScale / cam->mViewHeight;
    *px = (x - (keepTargetX ? 0.0f : cam->mTargetPos.x)) * s + w / 2.0f;
    *py = h / 2.0f - (y - cam->mTargetPos.y) * s;
    return true;
}

void chanceSe(int32_t station, uint32_t bank, int32_t request) {
    if (cQdUnitSound* s = nQdParty::sound(); s && station >= 0 && station < 4)
        s->playStationSe(uint32_t(station), bank, request);
}

// The reference from loading is given up once the layout has been set.
void chanceSetLayout(cUnitGuiEx* gui, const char* path) {
    cResource* r = cHvtSysUtility::loadResource(path, &rGUI::DTI);
    gui->setResource(kxCast<rGUI>(r));
    if (r) r->release();
}

// Builds a window on the owner's station. If there is no owner, or it refuses the unit, the window
// is deleted and null is returned, so the result must be checked.
cUnitGuiEx* chanceWindow(cQdUnitSubAreaBase* owner, const char* layout, uint32_t priority, float x, float y,
                         bool shown) {
    auto* g = new cUnitGuiEx;
    chanceSetLayout(g, layout);
    g->setDrawView(stationBitMask(owner ? owner->mStation : -1));
    g->mPriority = priority;
    g->mPosition = {x, y, 0.0f, 0.0f};
    g->setAnimSlotCount(1);
    g->setPlay(1);
    chanceShow(g, shown);
    if (owner && owner->addUnit(g, 11)) return g;
    delete g;
    return nullptr;
}

void chancePlay(cUnitGuiEx* gui, const char* anim, int32_t loops) {
    if (!gui) return;
    gui->playAnim(0, anim, loops);
    gui->setAnimFrame(0, 0.0f);
}

// A missing window, layout or slot counts as ended. The state machines that wait on this therefore
// move on instead of waiting forever.
bool chanceSlotEnded(cUnitGuiEx* gui, int32_t slot) {
    if (!gui || !gui->mpResource) return true;
    cUnitGuiEx::AnimSlot* s = gui->getSlot(slot);
    return !s || s->mEnded != 0;
}

void chanceShow(cUnit* unit, bool on) {
    if (unit) unit->setBits(cUnit::FLAG_DISP, on);
}

// Drives a window from its opening to its end. The caller plays the opening animation and sets
// state to 1 beforehand; 0 and 4 do nothing. The time counts from the start of the loop, not from
// the opening. True comes back on one call only, when the end animation has finished.
bool chanceTimedWindowStep(cUnitGuiEx* gui, int32_t& state, float& timer, float dt, float seconds, const char* loop,
                           const char* end) {
    switch (state) {
    case 1:
        if (chanceSlotEnded(gui)) {
            chancePlay(gui, loop, -1);
            timer = 0.0f;
            state = 2;
        }
        break;
    case 2:
        timer += dt;
        if (timer >= seconds) {
            chancePlay(gui, end, 1);
            state = 3;
        }
        break;
    case 3:
        if (chanceSlotEnded(gui)) {
            state = 4;
            return true;
        }
        break;
    default: break;
    }
    return false;
}

// ---- the explanation ----

cQdUnitChanceGuiExplanation::cQdUnitChanceGuiExplanation(rGUI* layout, int32_t station, bool tick)
    : mStation(station), mTick(tick ? 1 : 0) {
    setResource(layout);
}

void cQdUnitChanceGuiExplanation::start() {
    cUnitGuiEx::start();
    chanceBegin(this, 0x9f00, mStation, true);
}

// Rearms the window from the beginning, also when an earlier run was not finished.
void cQdUnitChanceGuiExplanation::play() {
    mMode = 1;
    mState = 0;
    mActive = 1;
    mElapsed = 0.0f;
}

// With mMode 0 the window vanishes at once, without its end animation. With mMode 1 it plays
// through and then sits idle until play() is called again.
void cQdUnitChanceGuiExplanation::move() {
    mDelta = mDeltaTime;
    if (mMode == 0 && mActive) {
        chanceStopHide(this);
        mState = 0;
        mActive = 0;
    } else if (mMode == 1 && mActive) {
        cQdUnitStControlPanel* panel = chancePanel(mStation);
        switch (mState) {
        case 0:
            chancePlay(this, "begin", 1);
            chanceShow(this, true);
            mState = 1;
            chanceSe(mStation, 1, 24);
            chanceLamps(mStation, 3, 0);
            if (panel) {
                panel->endPrompt();
                panel->showPrompt(cQdUnitStControlPanel::kInputsOnly);
            }
            break;
        case 1:
            if (!chanceSlotEnded(this)) break;
            chancePlay(this, "loop", -1);
            mState = 2;
            mElapsed = 0.0f;
            if (panel) panel->showPrompt(3);
            break;
        case 2:
            mElapsed += chanceFrame(mDelta);
            // Closes after four seconds or on the A button, whichever comes first. Presses during
            // the opening are ignored, as the button is looked at only in this state.
            if (mElapsed >= 4.0f || chanceAPressed(mStation)) {
                chancePlay(this, "end", 1);
                mState = 3;
                chanceSe(mStation, 1, 25);
                if (panel) panel->endPrompt();
            } else if (mTick && int32_t(mElapsed * 10.0f) % 10 == 0) {
                chanceSe(mStation, 1, 152);
            }
            break;
        case 3:
            if (!chanceSlotEnded(this)) break;
            // Puts the start lamp back and leaves the bet lamp alone.
            chanceLamps(mStation, 0, -1);
            mActive = 0;
            break;
        default: break;
        }
    }
    cUnitGuiEx::move();
}

// ---- the medals won ----

cQdUnitChanceGuiMedalGet::cQdUnitChanceGuiMedalGet(int32_t station, int32_t medals, float x, float y, float)
    : mStation(station), mMedals(medals) {
    // The stage point is converted once, so the number keeps its place on the screen even if the
    // camera moves later.
    chanceScreenPoint(station, x, y, &mScreenX, &mScreenY);
}

void cQdUnitChanceGuiMedalGet::start() {
    cUnitGuiEx::start();
    chanceSetLayout(this, kLayout);
    chanceBegin(this, 0x6000, mStation, false);
    chanceShow(this, false);
    // Begins on its own unless the window was already armed before start().
    if (!mActive) {
        mMode = 2;
        mActive = 1;
    }
}

// Plays its animation once in mode 2 and then kills itself; modes 1 and 3 only hide it. Without a
// layout the animation counts as ended, so the unit is gone by the next move.
void cQdUnitChanceGuiMedalGet::move() {
    mDelta = mDeltaTime;
    if ((mMode == 1 || mMode == 3) && mActive) {
        chanceStopHide(this);
        mActive = 0;
    } else if (mMode == 2) {
        if (mState == 0) {
            playAnim(0, "dmg_a_loop", 1);
            setAnimVariable(0, 0, mMedals);
            setAnimFrame(0, 0.0f);
            chanceShow(this, true);
            mState = 1;
        } else if (mState == 1 && chanceSlotEnded(this)) {
            mState = 0;
            mActive = 0;
            kill();
        }
        if (mState == 1) mPosition = {mScreenX, mScreenY, 0.0f, 0.0f};
    }
    cUnitGuiEx::move();
}

// ---- the insert-medal prompt ----

void cQdUnitChanceGuiMedalisPut::start() {
    cUnitGuiEx::start();
    chanceSetLayout(this, kLayout);
    chanceBegin(this, 0xbf00, mStation, true);
}

// The first half compares the credit with the mode and raises mActive only on a change; the second
// half carries the change out in the same call. The prompt shows while it is watching and the
// credit is 0, and hides when a medal arrives or the watch ends.
void cQdUnitChanceGuiMedalisPut::move() {
    mDelta = mDeltaTime;
    const uint16_t credit = mWatch ? nQdParty::clampedCredit(mStation) : 0;
    if (mWatch && credit == 0 && mMode != 1 && !mActive) {
        mMode = 1;
        mActive = 1;
    } else if ((!mWatch || credit > 0) && mMode == 1 && !mActive) {
        mMode = 0;
        mActive = 1;
    }
    if (mMode == 0 && mActive) {
        chanceStopHide(this);
        mState = 0;
        mActive = 0;
    } else if (mMode == 1 && mActive) {
        // Skipped when the prompt is already running, so its loop does not jump back to the start.
        if (mState != 1) {
            chancePlay(this, "insert_medal", -1);
            chanceShow(this, true);
            mState = 1;
        }
        mActive = 0;
    }
    cUnitGuiEx::move();
}

// ---- the caption ----

cQdUnitChanceGuiTelop::cQdUnitChanceGuiTelop(float x, float y, float z, rGUI* layout, const KxString& prefix)
    : mX(x), mY(y), mZ(z) {
    const char* p = prefix.c_str();
    // The underscore is added only to a real prefix: "win" leads to "win_begin", an empty one to
    // plain "begin".
    mPrefix = KxString(p && p[0] ? (std::string(p) + "_").c_str() : "");
    setResource(layout);
}

// Arms itself if nobody has done so. The draw view is not set here and stays as the creator left
// it.
void cQdUnitChanceGuiTelop::start() {
    cUnitGuiEx::start();
    chanceBegin(this, 0xbf00, mStation, false);
    if (!mActive) {
        mMode = 1;
        mState = 0;
        mActive = 1;
    }
}

void cQdUnitChanceGuiTelop::move() {
    mDelta = mDeltaTime;
    const std::string p = mPrefix.c_str() ? mPrefix.c_str() : "";
    if (mMode == 0 && mActive) {
        chanceStopHide(this);
        mActive = 0;
    } else if (mMode == 1 && mActive) {
        switch (mState) {
        case 0:
            chancePlay(this, (p + "begin").c_str(), 1);
            chanceShow(this, true);
            mState = 1;
            break;
        case 1:
            if (!chanceSlotEnded(this)) break;
            chancePlay(this, (p + "loop").c_str(), -1);
            mState = 2;
            break;
        case 2:
            // Counts down only while looping, so the opening and closing animations come on top of
            // the display time.
            mDisplayTime -= chanceFrame(mDelta);
            if (mDisplayTime > 0.0f) break;
            chancePlay(this, (p + "end").c_str(), 1);
            mState = 3;
            break;
        case 3:
            if (!chanceSlotEnded(this)) break;
            mState = 0;
            mActive = 0;
            kill();
            break;
        default: break;
        }
        // State 0 has already moved on to 1 by this point, so the position is set in the same call
        // that first shows the caption.
        if (mState != 0) mPosition = {mX, mY, 0.0f, 0.0f};
    }
    cUnitGuiEx::move();
}

// ---- the time-limit caption and the medal-use notice ----

void cQdUnitChanceGuiTimedNotice::startWith(const char* layout) {
    cUnitGuiEx::start();
    chanceSetLayout(this, layout);
    chanceBegin(this, 0xbf00, mStation, true);
}

// The display time is not refilled here. step() uses it up, so it has to be set again before
// another play(), or the loop ends after a single frame.
void cQdUnitChanceGuiTimedNotice::play() {
    mMode = 1;
    mState = 0;
    mActive = 1;
}

// Common sequence for both notices; a negative number means that the layout has no number to fill
// in. It does not call the base move(), which each notice does itself afterwards.
void cQdUnitChanceGuiTimedNotice::step(int32_t number) {
    mDelta = mDeltaTime;
    if (mMode == 0 && mActive) {
        chanceStopHide(this);
        mState = 0;
        mActive = 0;
        return;
    }
    if (mMode != 1 || !mActive) return;
    switch (mState) {
    case 0:
        playAnim(0, "begin", 1);
        // The number is read only as the opening starts, so changing it later has no effect until
        // the next play().
        if (number >= 0) setAnimVariable(0, 0, number);
        setAnimFrame(0, 0.0f);
        chanceShow(this, true);
        mState = 1;
        break;
    case 1:
        if (!chanceSlotEnded(this)) break;
        chancePlay(this, "loop", -1);
        mState = 2;
        break;
    case 2:
        mDisplayTime -= chanceFrame(mDelta);
        if (mDisplayTime > 0.0f) break;
        chancePlay(this, "end", 1);
        mState = 3;
        break;
    case 3:
        // Unlike the caption, the notice is not killed; it goes idle and can be played again.
        if (chanceSlotEnded(this)) mActive = 0;
        break;
    default: break;
    }
}

void cQdUnitChanceGuiTimeLimit::move() {
    step(mNumber);
    cUnitGuiEx::move();
}

void cQdUnitChanceGuiUseMedal::move() {
    step(-1);
    cUnitGuiEx::move();
}
