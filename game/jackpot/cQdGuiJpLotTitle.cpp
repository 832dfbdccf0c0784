/*
 * Runs the windows of a lottery as small state machines on a shared base. The base's move() stores
 * the frame delta, calls the window's stepGui() and then lets the engine animate; stepGui()
 * advances mStep when an animation has ended or mTimer has run long enough. Title, instruction and
 * result run by themselves from step 0 and raise a byte for their owner at the end. The other
 * windows take orders through mMode and mPending: an order stays pending until stepGui() has dealt
 * with it, and a new one is refused meanwhile. start() loads the layout that the steps play from.
 */
#include "game/jackpot/cQdGuiJpLotTitle.h"

#include "engine/gui/rGUI.h"
#include "game/cabinet/cQdSatelliteData.h"
#include "game/cabinet/cQdUnitSatelliteObject.h"
#include "game/cabinet/cQdUnitStControlPanel.h"
#include "game/jackpot/cQdUnitSubAreaJpLot.h"
#include "game/party/QdPartyLinks.h"
#include "game/shell/QdFrameTime.h"
#include "game/shell/QdMainAreaLinks.h"
#include "game/shell/cHvtSysUtility.h"
#include "game/shell/cQdUnitSubAreaBase.h"

#include <cmath>
#include <cstdio>

KX_IMPLEMENT_ABSTRACT(QdJpLotGui, cUnitGuiEx)
KX_IMPLEMENT_CLASS_RECORD(cQdGuiJpLotTitle, QdJpLotGui)
KX_IMPLEMENT_CLASS_RECORD(cQdUnitJpLotGuiSkipButton, QdJpLotGui)
KX_IMPLEMENT_CLASS_RECORD(cQdGuiJpLotInstruction, QdJpLotGui)
KX_IMPLEMENT_CLASS_RECORD(cQdGuiJpLotResult, QdJpLotGui)
KX_IMPLEMENT_CLASS_RECORD(cQdUnitJpLotGuiPaymentMedal, QdJpLotGui)
KX_IMPLEMENT_CLASS_RECORD(cQdUnitJpLotGuiJpMedal, QdJpLotGui)
KX_IMPLEMENT_CLASS_RECORD(cQdUnitJpLotGuiAnnounce, QdJpLotGui)
KX_IMPLEMENT_CLASS_RECORD(cQdUnitJpLotGuiBattleStart, QdJpLotGui)
KX_IMPLEMENT_CLASS_RECORD(cQdUnitJpLotGuiFrame, QdJpLotGui)

namespace {

constexpr uint32_t kView0 = 1;   // 0x10000 in the unit flags

} // namespace

// ---- the common part ----

const char* QdJpLotGui::character(int32_t station) {
    static const char* const kNames[4] = {"renzil", "pelk_b", "brem", "pelk_y"};
    // The mask keeps the index inside the table for any station number: 5 gives 1, and -1 gives 3.
    return kNames[uint32_t(station) & 3];
}

void QdJpLotGui::move() {
    // Either stop byte freezes the whole window: no step, no timer and no base move, so it later
    // resumes exactly where it stood.
    if (mStop[0] || mStop[1]) return;
    // Stored before stepGui() because secondsB() and secondsC() work from mDelta and must see this
    // frame's value.
    mDelta = mDeltaTime;
    stepGui();
    cUnitGuiEx::move();
}

bool QdJpLotGui::requestMode(int32_t mode) {
    // An order still in progress wins; the caller gets false and may ask again later. mStep is
    // deliberately not reset on success, since the windows compare it with the mode to tell the
    // first pass of an order from the later ones.
    if (mPending) return false;
    mMode = mode;
    mPending = 1;
    mTimer = 0.0f;
    return true;
}

void QdJpLotGui::loadLayout(const char* path, uint32_t priority, uint32_t view) {
    cResource* r = cHvtSysUtility::loadResource(path, &rGUI::DTI);
    setResource(kxCast<rGUI>(r));
    // The reference gained by the load is given back once the unit has been handed the resource;
    // after a failed load there is nothing to release.
    if (r) r->release();
    setDrawView(view);
    mPriority = priority;
    setAnimSlotCount(1);
    setPlay(1);
}

cUnitGuiEx* QdJpLotGui::makeCompanion(const char* path, uint32_t priority, uint32_t view) const {
    cUnitGuiEx* g = new cUnitGuiEx;
    if (!g) return nullptr;
    cResource* r = cHvtSysUtility::loadResource(path, &rGUI::DTI);
    g->setResource(kxCast<rGUI>(r));
    if (r) r->release();
    g->setDrawView(view);
    g->mPriority = priority;
    g->setAnimSlotCount(1);
    // The slot rests on frame 0 and the display is hidden below, so the caller decides when it
    // appears by playing an animation and setting flag bit 14.
    g->stopAnim(0);
    g->setAnimFrame(0, 0.0f);
    g->setPlay(1);
    g->setFlagBit14(false);
    cQdUnitSubAreaBase* sub = nQdParty::stationSubArea(mStation);
    // With no sub-area to take the display nobody would move or kill it, so it is deleted here. A
    // caller therefore gets a display that is already on the sub-area, or null.
    if (!sub || !sub->addUnit(g, 15)) {
        delete g;
        return nullptr;
    }
    return g;
}

void QdJpLotGui::placeAtStation(float y) {
    // Stations 0 to 3 get x = -128, 1088, 2048 and 832, each 128 away from 0, 960 or 1920.
    // Stations 2 and 3 are also turned by 180 degrees below.
    static constexpr float kX[4] = {0.0f - 128.0f, 960.0f + 128.0f, 1920.0f + 128.0f, 960.0f - 128.0f};
    const uint32_t s = uint32_t(mStation) & 3;
    mPosition = {kX[s], y, 0.0f, 0.0f};
    mRotation = s >= 2 ? 180.0f : 0.0f;
}

void QdJpLotGui::play(const char* name, int32_t loops) {
    playAnim(0, name, loops);
    // Rewinds the slot, so a part that is played again begins at its first frame.
    setAnimFrame(0, 0.0f);
}

bool QdJpLotGui::ended() const { return qdSlotEnded(this, 0); }

float QdJpLotGui::secondsA() { return qdFrameSeconds(); }
float QdJpLotGui::secondsB() const { return qdFrameSeconds(mDelta); }

void QdJpLotGui::stationSe(uint32_t bank, int32_t no) const {
    if (cQdUnitSound* snd = nQdMainArea::sound()) snd->playStationSe(uint32_t(mStation), bank, no);
}

void QdJpLotGui::allStationsSe(uint32_t bank, int32_t no) {
    if (cQdUnitSound* snd = nQdMainArea::sound()) snd->playAllStationsSe(no, bank);
}

void QdJpLotGui::tick(float timer) const {
    // Works on whole tenths: 2.05 gives 20, and 20 % 10 is 0, so the sound plays; 2.15 gives 21
    // and stays silent.
    if (int32_t(std::floor(timer * 10.0f)) % 10 == 0) stationSe(1, 152);
}

// ---- title ----

void cQdGuiJpLotTitle::start() {
    loadLayout("QD/jp/gui/title_jpch", 0x6000, kView0);
    placeAtStation();
}

void cQdGuiJpLotTitle::playPart(const char* part, int32_t loops) {
    char name[32];
    // Kind 0 at station 2 with part "begin" gives "m_brem_begin"; a nonzero kind changes the first
    // letter to p.
    std::snprintf(name, sizeof name, "%s_%s_%s", mKind ? "p" : "m", character(mStation), part);
    play(name, loops);
}

void cQdGuiJpLotTitle::stepGui() {
    switch (mStep) {
    case 0:
        playPart("begin", 1);
        mTimer = 0.0f;
        mStep = 1;
        break;
    case 1:
        mTimer += secondsA();
        // mVoicePlayed limits the voice to one call although the timer stays above 0.4 for many
        // frames. The check belongs to step 1, so a begin part that ends sooner passes without a
        // voice.
        if (!mVoicePlayed && mTimer >= 0.4f) {
            static constexpr int32_t kVoice[4] = {100, 102, 101, 103};
            mVoicePlayed = 1;
            allStationsSe(kJpLotteryBank, kVoice[uint32_t(mStation) & 3]);
        }
        if (ended()) {
            playPart("loop", -1);
            // Restarted so that the three seconds of step 2 count from the start of the loop, not
            // from the begin part.
            mTimer = 0.0f;
            mStep = 2;
        }
        break;
    case 2:
        mTimer += secondsA();
        if (mTimer >= 3.0f) {
            playPart("end", 1);
            mStep = 3;
        }
        break;
    case 3:
        if (ended()) {
            // isFinished() reports this to the owner. Step 4 has no case, so from here on the
            // window idles until it is killed.
            mFinished = 1;
            mStep = 4;
        }
        break;
    default: break;
    }
}

// ---- skip button ----

void cQdUnitJpLotGuiSkipButton::start() {
    // An owner may set view and priority before the button starts. They are read first because
    // loadLayout() overwrites both; a zero value falls back to the default.
    const uint32_t view = getDrawView();
    const uint32_t priority = mPriority;
    loadLayout("QD/cmn/cpt/gui/op_s", priority ? priority : 0xA000, view ? view : kView0);
}

void cQdUnitJpLotGuiSkipButton::stepGui() {
    if (!mPending) return;
    // A repeated mode 2 while the loop is already showing falls through to the last branch, which
    // accepts it without restarting the animation. Each branch clears mPending, so this button
    // settles an order within one move.
    if (mMode == 2 && mStep != 1) {
        play("skip_loop", -1);
        show(true);
        mStep = 1;
        mPending = 0;
    } else if (mMode == 1 || mMode == 3) {
        stopAnim(0);
        show(false);
        mStep = 0;
        mPending = 0;
    } else {
        mPending = 0;
    }
}

// ---- instruction ----

void cQdGuiJpLotInstruction::start() {
    loadLayout("QD/jp/gui/rule_jpch", 0x6100, kView0);
    placeAtStation();
    mpSkip = new cQdUnitJpLotGuiSkipButton(mStation);
    if (mpSkip) {
        // View and priority go in before the button joins the sub-area because its start() reads
        // them. The queued mode 1 makes its first move hide it until the second page.
        mpSkip->setDrawView(kView0);
        mpSkip->mPriority = 0xA000;
        mpSkip->requestMode(1);
        cQdUnitSubAreaBase* sub = nQdParty::stationSubArea(mStation);
        if (!sub || !sub->addUnit(mpSkip, 16)) {
            delete mpSkip;
            // Cleared after the delete, since kill() and the later steps test this pointer before
            // using it.
            mpSkip = nullptr;
        }
    }
}

void cQdGuiJpLotInstruction::kill() {
    // The button is a separate unit on the sub-area, so it has to be killed along with this window
    // or it would outlive it.
    if (mpSkip) mpSkip->kill();
    mpSkip = nullptr;
    cUnitGuiEx::kill();
}

bool cQdGuiJpLotInstruction::pressedA() const {
    cQdUnitSatelliteManager* m = nQdParty::manager(mStation);
    return m && m->mControlPanel && m->mControlPanel->mButtonA.trigger;
}

// Shows three pages in steps 2, 3 and 4, each for up to four seconds and all timed by mTimer,
// which is reset at each page. Without a press that is 12 seconds plus the begin and end
// animations. The manager is fetched anew on each move and may be null; lamps and prompt are then
// left alone.
void cQdGuiJpLotInstruction::stepGui() {
    cQdUnitSatelliteManager* m = nQdParty::manager(mStation);
    switch (mStep) {
    case 0:
        play("p0_begin", 1);
        stationSe(1, 24);
        if (m) {
            m->setStartLamp(0);
            m->setBetLamp(0);
            if (m->mControlPanel) m->mControlPanel->showPrompt(cQdUnitStControlPanel::kInputsOnly);
        }
        mStep = 1;
        break;
    case 1:
        if (ended()) {
            play("p0_loop", -1);
            mTimer = 0.0f;
            mStep = 2;
        }
        break;
    case 2:
        mTimer += secondsA();
        // The first page always runs its full four seconds with ticks; button A is not read before
        // step 3.
        if (mTimer < 4.0f) {
            tick(mTimer);
            break;
        }
        play(mKind ? "p1_p_loop" : "p1_m_loop", -1);
        mTimer = 0.0f;
        stationSe(1, 23);
        // The button takes this window's place and angle at the moment it is ordered to show, and
        // keeps its own if the order is refused.
        if (mpSkip && mpSkip->requestMode(2)) {
            mpSkip->mPosition = mPosition;
            mpSkip->mRotation = mRotation;
        }
        if (m) m->setStartLamp(3);
        mStep = 3;
        break;
    case 3:
    case 4:
        mTimer += secondsA();
        // Time or button A ends the page, whichever comes first. Step 3 leads to the third page,
        // step 4 to the closing animation.
        if (mTimer < 4.0f && !pressedA()) break;
        mTimer = 0.0f;
        if (mStep == 3) {
            play("p2_loop", -1);
            stationSe(1, 23);
            mStep = 4;
        } else {
            play("p0_end", 1);
            stationSe(1, 25);
            nQdParty::endPrompt(mStation);
            if (mpSkip) mpSkip->requestMode(3);
            mStep = 5;
        }
        break;
    case 5:
        if (ended()) {
            if (m) m->setStartLamp(0);
            mFinished = 1;
            mStep = 6;
        }
        break;
    default: break;
    }
}

// ---- result ----

void cQdGuiJpLotResult::start() {
    // Result 0 is the win and uses its own layout; other results share the second one. The
    // companion made below shows the amount, so it exists for a win alone and lies one priority
    // above this window.
    loadLayout(mResult == 0 ? "QD/jp/gui/get_jp" : "QD/jp/gui/get_omake", 0x6000, kView0);
    placeAtStation();
    if (mResult != 0) return;
    mpChild = makeCompanion("QD/cmn/txt/gui/get_medal", 0x6001, kView0);
    if (mpChild) {
        mpChild->mPosition = mPosition;
        mpChild->mRotation = mRotation;
    }
}

void cQdGuiJpLotResult::kill() {
    qdKillChild(mpChild);
    cUnitGuiEx::kill();
}

void cQdGuiJpLotResult::playPart(const char* part, int32_t loops) {
    static const char* const kGrade[4] = {"", "c", "b", "a"};
    // Result 0 is tested first, so the empty entry of the table is not reached. Result 3 with
    // "begin" gives "a_begin"; results outside 0 to 3 fall back to "c".
    const char* prefix = mResult == 0 ? (mKind ? "p" : "m") : mResult >= 1 && mResult <= 3 ? kGrade[mResult] : "c";
    char name[32];
    std::snprintf(name, sizeof name, "%s_%s", prefix, part);
    play(name, loops);
}

// A win goes through steps 0 to 5, with step 3 holding the amount on screen. Other results go from
// step 2 straight to step 4, and may later leave step 5 for the bonus steps 6 to 8, which lead
// back to step 5.
void cQdGuiJpLotResult::stepGui() {
    const bool won = mResult == 0;
    switch (mStep) {
    case 0:
        playPart("begin", 1);
        mStep = 1;
        break;
    case 1:
        if (!ended()) break;
        playPart("loop", -1);
        mTimer = 0.0f;
        if (won && mpChild) {
            mpChild->playAnim(0, "get_medal_begin", 1);
            mpChild->setAnimFrame(0, 0.0f);
            // The amount is set after the animation has been started and before the display is
            // revealed, so it does not appear without its number.
            mpChild->setAnimVariable(0, 0, int32_t(mAmount));
            mpChild->setFlagBit14(true);
        }
        mStep = 2;
        break;
    case 2:
        if (won) {
            // A win waits here for the companion's begin part, and its two seconds start
            // afterwards in step 3. The other results count theirs from the start of this window's
            // own loop.
            if (!qdSlotEnded(mpChild, 0)) break;
            if (mpChild) mpChild->playAnim(0, "get_medal_loop", -1);
            mTimer = 0.0f;
            mStep = 3;
            break;
        }
        mTimer += secondsA();
        if (mTimer >= 2.0f) {
            playPart("end", 1);
            mTimer = 0.0f;
            mStep = 4;
        }
        break;
    case 3:
        mTimer += secondsA();
        if (mTimer < 2.0f) break;
        playPart("end", 1);
        if (mpChild) {
            mpChild->playAnim(0, "get_medal_end", 1);
            mpChild->setAnimFrame(0, 0.0f);
        }
        mStep = 4;
        break;
    case 4:
        if (ended()) {
            mShown = 1;
            mStep = 5;
        }
        break;
    case 5:
        // Resting point. playBonus() clears mShown, which starts the bonus part for a result other
        // than 0. A call made before step 4 has no effect, because step 4 sets the byte again.
        if (won || mShown) break;
        play("omake_begin", 1);
        allStationsSe(kJpLotteryBank, 142);
        mStep = 6;
        break;
    case 6:
        if (ended()) {
            play("omake_loop", 1);
            mTimer = 0.0f;
            mStep = 7;
        }
        break;
    case 7:
        mTimer += secondsA();
        if (mTimer >= 2.0f) {
            play("omake_end", 1);
            mTimer = 0.0f;
            mStep = 8;
        }
        break;
    case 8:
        if (ended()) {
            mBonusShown = 1;
            // Set before returning to step 5, which would otherwise start the bonus part over
            // again.
            mShown = 1;
            mStep = 5;
        }
        break;
    default: break;
    }
}

// ---- payment ----

void cQdUnitJpLotGuiPaymentMedal::start() {
    loadLayout("QD/cmn/txt/gui/get_medal", 0x6100, kView0);
    placeAtStation();
}

void cQdUnitJpLotGuiPaymentMedal::setPayoutAccept(bool on) const {
    cQdUnitSatelliteManager* m = nQdParty::manager(mStation);
    if (cQdSatelliteData* d = m ? m->getData() : nullptr) d->mPayoutAcceptMode = on;
}

// Once mode 2 is ordered the window runs on by itself: it shows the amount, holds it for two
// seconds, enters mode 3, pays and plays the end part, waits one more second and enters mode 4. It
// writes mMode and mPending directly for this, so an owner can follow progress with isModeDone().
void cQdUnitJpLotGuiPaymentMedal::stepGui() {
    // Mode 4 turns payout acceptance on again, and mAcceptOff makes sure this happens just when
    // mode 2 had turned it off.
    if (mMode == 4 && mAcceptOff) {
        setPayoutAccept(true);
        mAcceptOff = 0;
    }
    if (mPending && (mMode == 1 || mMode == 4)) {
        stopAnim(0);
        show(false);
        mStep = 0;
        mPending = 0;
        return;
    }
    if (mMode == 2) {
        if (mPending && mStep != 1) {
            play("get_medal_begin", 1);
            setAnimVariable(0, 0, mAmount);
            show(true);
            mStep = 1;
            setPayoutAccept(false);
            mAcceptOff = 1;
            stationSe(1, 46);
        } else if (mPending) {
            if (ended()) {
                play("get_medal_loop", -1);
                mStep = 2;
                mPending = 0;
            }
        } else {
            // Reached once the begin part has ended and the order is settled. With mDelta at 1
            // each move adds about 0.0333, so the two seconds take about 60 moves.
            mTimer += secondsC();
            if (mTimer >= 2.0f) {
                mMode = 3;
                mPending = 1;
                mTimer = 0.0f;
            }
        }
    } else if (mMode == 3) {
        // mStep becomes 3 in this first pass, so the payment code is not entered again while the
        // end part plays.
        if (mPending && mStep != 3) {
            stationSe(1, 18);
            // The lottery credits and records in this one frame; without
            // it (the stand-alone window) the window credits itself.
            if (!mPaid) {
                if (mpPayer) mpPayer->payConsolation(mAmount);
                else if (cQdUnitSatelliteManager* m = nQdParty::manager(mStation)) m->addCredit(mAmount);
            }
            // Set whoever did the crediting, so a second mode 3 order on this window replays the
            // end part but pays nothing.
            mPaid = 1;
            play("get_medal_end", 1);
            mStep = 3;
        } else if (mPending) {
            if (ended()) {
                stopAnim(0);
                show(false);
                mStep = 0;
                mPending = 0;
            }
        } else {
            mTimer += secondsC();
            if (mTimer >= 1.0f) {
                mMode = 4;
                mPending = 1;
                mTimer = 0.0f;
            }
        }
    }
}

// ---- JP medal counter ----

void cQdUnitJpLotGuiJpMedal::start() {
    const uint32_t view = getDrawView();
    loadLayout("QD/jp/gui/jpch_medal", 0x6000, view);
}

void cQdUnitJpLotGuiJpMedal::stepGui() {
    if (!mPending) return;
    if (mMode == 1 || mMode == 3) {
        stopAnim(0);
        mStep = 0;
        mPending = 0;
    } else if (mMode == 2) {
        // The order stays pending until the begin part has ended. mStep then rests at 2, so
        // another mode 2 order plays the begin part again with the current mCount.
        if (mStep != 1) {
            play(mKind ? "p_begin" : "m_begin", 1);
            setAnimVariable(0, mKind ? 1 : 0, mCount);
            mStep = 1;
        } else if (ended()) {
            // A nonzero kind plays its loop part with a count of 1, kind 0 with -1. The number
            // likewise goes to variable 1 or 0 of the slot.
            play(mKind ? "p_loop" : "m_loop", mKind ? 1 : -1);
            mPending = 0;
            mStep = 2;
        }
    } else {
        mPending = 0;
    }
}

// ---- announce text ----

void cQdUnitJpLotGuiAnnounce::start() {
    const uint32_t view = getDrawView();
    loadLayout(mVariant ? "QD/jp/gui/get_jp_info_rev" : "QD/jp/gui/get_jp_info", 0xC000, view);
}

void cQdUnitJpLotGuiAnnounce::stepGui() {
    if (!mPending) return;
    char name[32];
    if (mMode == 2 && mStep != 1) {
        std::snprintf(name, sizeof name, "%s_loop", character(mStation));
        play(name, 1);
        mStep = 1;
        mPending = 0;
    } else if (mMode == 3) {
        // The end part starts once, and the order remains pending until it is over. At station 1
        // the name is "pelk_b_end". If the animation counts as ended at once, the whole order
        // completes in this move.
        if (mStep != 3) {
            std::snprintf(name, sizeof name, "%s_end", character(mStation));
            play(name, 1);
            mStep = 3;
        }
        if (ended()) {
            stopAnim(0);
            mStep = 0;
            mPending = 0;
        }
    } else if (mMode == 1 || mMode == 4) {
        stopAnim(0);
        mStep = 0;
        mPending = 0;
    } else {
        mPending = 0;
    }
}

// ---- battle start ----

void cQdUnitJpLotGuiBattleStart::start() {
    const bool left = (uint32_t(mStation) & 1) == 0;
    // Even stations take the left layout, odd ones the right. The view is one bit per station, 4,
    // 8, 0x10 and 0x20 for stations 0 to 3, and 0x200 for a number outside that range.
    loadLayout(left ? "QD/jp/gui/pop_jpch_l" : "QD/jp/gui/pop_jpch_r", 0xBF00,
               mStation >= 0 && mStation < 4 ? 4u << mStation : 0x200u);
}

bool cQdUnitJpLotGuiBattleStart::requestShow() {
    if (mPending) return false;
    mMode = 1;
    // Unlike requestMode() this resets mStep, which rests at 3 after a showing, so the pop-up can
    // run again from its begin part.
    mStep = 0;
    mPending = 1;
    mTimer = 0.0f;
    return true;
}

void cQdUnitJpLotGuiBattleStart::stepGui() {
    if (!mPending) return;
    // Mode 0 hides the pop-up. As a showing keeps mPending set until its end part is over, such an
    // order is refused while one is running.
    if (mMode == 0) {
        stopAnim(0);
        show(false);
        mStep = 0;
        mPending = 0;
        return;
    }
    switch (mStep) {
    case 0:
        play("begin", 1);
        show(true);
        stationSe(1, 21);
        mStep = 1;
        break;
    case 1:
        if (ended()) {
            play("loop", -1);
            mTimer = 0.0f;
            mStep = 2;
        }
        break;
    case 2:
        mTimer += secondsB();
        if (mTimer < 4.0f) {
            tick(mTimer);
        } else {
            play("end", 1);
            mStep = 3;
        }
        break;
    default:
        // The display is not hidden here; the slot keeps its ended animation until mode 0 is
        // ordered.
        if (ended()) mPending = 0;
        break;
    }
}

// ---- station frame ----

void cQdUnitJpLotGuiFrame::placement(int32_t a, int32_t f, float* x, float* rotation) {
    // Area stations 0 and 1 use the first row, 2 and 3 the second, which is the same arrangement
    // turned half round: frame 0 stands at x 0 unturned for a = 1, but at x 1920 turned by 180 for
    // a = 2.
    static constexpr float kX[2][4] = {{0.0f, 960.0f, 1920.0f, 960.0f}, {1920.0f, 960.0f, 0.0f, 960.0f}};
    static constexpr float kRot[2][4] = {{0.0f, 0.0f, 180.0f, 180.0f}, {180.0f, 180.0f, 0.0f, 0.0f}};
    *x = 0.0f;
    *rotation = 0.0f;
    if (a < 0 || a > 3 || f < 0 || f > 3) return;
    *x = kX[a / 2][f];
    *rotation = kRot[a / 2][f];
}

void cQdUnitJpLotGuiFrame::start() {
    loadLayout("QD/cmn/cpt/gui/st_frame_cov", 0x6000, 2);
    // Here mStation is the area's station and mIndex the frame's own. The place is stored now and
    // applied by the mode 1 order queued below, so the first move shows the frame where it
    // belongs.
    placement(mStation, mIndex, &mX, &mAngle);
    show(false);
    requestMode(1);
}

void cQdUnitJpLotGuiFrame::stepGui() {
    if (!mPending) return;
    if (mMode == 1 && mStep != 1) {
        char name[32];
        std::snprintf(name, sizeof name, "st_jp_%s_cov", character(mIndex));
        play(name, 1);
        show(true);
        mPosition = {mX, 540.0f, 0.0f, 0.0f};
        mRotation = mAngle;
        mStep = 1;
    } else if (mMode == 0 || mMode == 2) {
        stopAnim(0);
        show(false);
        mStep = 0;
    }
    mPending = 0;
}
