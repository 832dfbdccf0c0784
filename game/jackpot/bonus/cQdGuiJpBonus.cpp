/*
 * Runs a station's bonus displays as small state machines: a step starts a named animation, waits
 * for its end or for seconds gathered in mTimer, and moves mStep on. The title, rule pages,
 * counter and result report the end of a run through mDone, while the banner, item medal and panel
 * mark act on a pending request and clear it when it is served. The result display also pays the
 * medals, in the middle of its credit part, and holds payout acceptance off around that. The medal
 * score unit has no layout of its own and writes straight into the station's score.
 */
#include "game/jackpot/bonus/cQdGuiJpBonus.h"

#include "game/cabinet/cQdSatelliteData.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/cabinet/cQdUnitSatelliteObject.h"
#include "game/cabinet/cQdUnitStControlPanel.h"
#include "game/cabinet/cQdUnitStFrame.h"
#include "game/jackpot/bonus/cQdUnitSubAreaJpBonus.h"
#include "engine/gui/rGUI.h"
#include "game/party/QdPartyLinks.h"
#include "game/shell/QdUnitLists.h"
#include "game/shell/cHvtSysUtility.h"
#include "game/shell/cQdUnitSubAreaBase.h"

#include <cstdio>

KX_IMPLEMENT_CLASS_RECORD(cQdGuiJpBonusTitle, QdJpLotGui)
KX_IMPLEMENT_CLASS_RECORD(cQdGuiJpBonusInstruction, QdJpLotGui)
KX_IMPLEMENT_CLASS_RECORD(cQdGuiJpBonusSystemInstruction, QdJpLotGui)
KX_IMPLEMENT_CLASS_RECORD(cQdGuiJpBonusPlayNum, QdJpLotGui)
KX_IMPLEMENT_CLASS_RECORD(cQdGuiJpBonusResult, QdJpLotGui)
KX_IMPLEMENT_CLASS_RECORD(cQdGuiJpBonusMedalGet, QdJpLotGui)
KX_IMPLEMENT_CLASS_RECORD(cQdUnitJpBonusGuiItemMedal, QdJpLotGui)
KX_IMPLEMENT_CLASS_RECORD(cQdUnitJpBonusGuiPanelObj, QdJpLotGui)
KX_IMPLEMENT_CLASS_RECORD(cQdUnitJpBonusMedalScore, cUnit)

namespace {

constexpr uint32_t kBonusView0 = 1;
// Stations 2 and 3 are turned by 180 degrees, so their places mirror those of 0 and 1 about the
// centre 960: -128 and 2048, like 1088 and 832, add up to 1920.
constexpr float kSideX[4] = {-128.0f, 1088.0f, 2048.0f, 832.0f};

float turnOf(int32_t station) { return (uint32_t(station) & 3) >= 2 ? 180.0f : 0.0f; }

// A negative value leaves that lamp as it is: lamps(station, 3, -1) changes the start lamp only.
void lamps(int32_t station, int32_t start, int32_t bet) {
    cQdUnitSatelliteManager* m = nQdParty::manager(station);
    if (!m) return;
    if (start >= 0) m->setStartLamp(start);
    if (bet >= 0) m->setBetLamp(bet);
}

} // namespace

// ---- title ----

void cQdGuiJpBonusTitle::start() {
    loadLayout("QD/jp/gui/title_bonus", 0x6000, kBonusView0);
    placeAtStation();
}

// Runs begin, three seconds of loop, then end. mTimer is cleared when the loop starts, so the
// length of the begin animation does not shorten the three seconds. mDone comes only after the end
// animation, and step 4 then does nothing more.
void cQdGuiJpBonusTitle::stepGui() {
    mTimer += secondsB();
    switch (mStep) {
    case 0:
        playAnim(0, "begin", 1);
        mStep = 1;
        break;
    case 1:
        if (!ended()) break;
        allStationsSe(4, 110);
        play("loop", -1);
        mTimer = 0.0f;
        mStep = 2;
        break;
    case 2:
        if (mTimer < 3.0f) break;
        play("end", 1);
        mTimer = 0.0f;
        mStep = 3;
        break;
    case 3:
        if (!ended()) break;
        mDone = 1;
        mStep = 4;
        break;
    default: break;
    }
}

// ---- rule pages ----

void cQdGuiJpBonusInstruction::start() {
    loadLayout("QD/jp/gui/rule_bonus", 0x6100, kBonusView0);
    placeAtStation();
    mSkipButton = new cQdUnitJpLotGuiSkipButton(mStation);
    if (!mSkipButton) return;
    mSkipButton->setDrawView(kBonusView0);
    mSkipButton->mPriority = 0xA000;
    mSkipButton->requestMode(1);
    cQdUnitSubAreaBase* sub = nQdParty::stationSubArea(mStation);
    // A button the sub-area did not take has no other owner, so it is deleted here. The cleared
    // pointer tells stepGui() to run the pages without it.
    if (!sub || !sub->addUnit(mSkipButton, 16)) {
        delete mSkipButton;
        mSkipButton = nullptr;
    }
}

void cQdGuiJpBonusInstruction::kill() {
    killAndClear(mSkipButton);
    cUnitGuiEx::kill();
}

// A page turns after four seconds or on a press of button A, whichever is first; without a control
// panel, time alone turns it. The caller must clear mTimer at each turn, or the next page would
// turn at once.
bool cQdGuiJpBonusInstruction::pageTurns() const {
    const cQdUnitSatelliteManager* m = nQdParty::manager(mStation);
    const cQdUnitStControlPanel* panel = m ? m->mControlPanel : nullptr;
    return mTimer >= 4.0f || (panel && panel->mButtonA.trigger);
}

void cQdGuiJpBonusInstruction::stepGui() {
    static const char* const kPages[4] = {"p2_loop", "p3_loop", "p4_loop", "p5_loop"};
    mTimer += secondsB();
    switch (mStep) {
    case 0: {
        play("p0_begin", 1);
        mStep = 1;
        stationSe(1, 24);
        lamps(mStation, 0, 0);
        cQdUnitSatelliteManager* m = nQdParty::manager(mStation);
        if (m && m->mControlPanel) {
            m->mControlPanel->endPrompt();
            m->mControlPanel->m_nMode = cQdUnitStControlPanel::kInputsOnly;
        }
        break;
    }
    case 1:
        if (!ended()) break;
        play("p0_loop", -1);
        mTimer = 0.0f;
        mStep = 2;
        break;
    case 2:
        // The first page stays its full four seconds whatever is pressed. The skip button is shown
        // only from the next page on, where pageTurns() starts to read the panel.
        if (mTimer < 4.0f) break;
        play("p1_loop", -1);
        mTimer = 0.0f;
        mStep = 3;
        stationSe(1, 23);
        // The button takes this display's place and rotation only if it accepted the request to
        // change mode.
        if (mSkipButton && mSkipButton->requestMode(2)) {
            mSkipButton->mPosition = mPosition;
            mSkipButton->mRotation = mRotation;
        }
        lamps(mStation, 3, -1);
        break;
    case 3:
    case 4:
    case 5:
    case 6:
        if (!pageTurns()) break;
        // Steps 3 to 6 index the table from 0: step 3 plays p2_loop and step 6 plays p5_loop. Step
        // 6 goes on to 8, which waits for the last page's turn and then closes the display.
        play(kPages[mStep - 3], -1);
        mTimer = 0.0f;
        stationSe(1, 23);
        mStep = mStep == 6 ? 8 : mStep + 1;
        break;
    case 8:
        if (!pageTurns()) break;
        play("p0_end", 1);
        mStep = 9;
        stationSe(1, 25);
        nQdParty::endPrompt(mStation);
        if (mSkipButton) mSkipButton->requestMode(3);
        break;
    case 9:
        if (!ended()) break;
        // The start lamp goes out only after the closing animation, just before mDone lets the
        // owner go on.
        lamps(mStation, 0, -1);
        mDone = 1;
        mStep = 10;
        break;
    default: break;
    }
}

// ---- grade banner ----

void cQdGuiJpBonusSystemInstruction::start() {
    loadLayout("QD/jp/gui/bonus_ann", 0x6000, kBonusView0);
    // Slot 0 carries the grade animations and slot 1 the tag, so mode 1 can stop the one and start
    // the other.
    setAnimSlotCount(2);
    mPosition = {960.0f, 540.0f, 0.0f, 0.0f};
    mRotation = turnOf(mStation);
}

bool cQdGuiJpBonusSystemInstruction::request(int32_t mode) {
    // A request may take several frames, so a new one must not replace its mode midway. The caller
    // has to ask again after a false.
    if (mRequestPending) return false;
    mMode = mode;
    mRequestPending = 1;
    return true;
}

void cQdGuiJpBonusSystemInstruction::stepGui() {
    if (!mRequestPending) return;
    static const char* const kGrade[3][3] = {{"c_begin", "c_loop_1", "c_loop_2"},
                                             {"b_begin", "b_loop_1", "b_loop_2"},
                                             {"a_begin", "a_loop_1", "a_loop_2"}};
    // Level 2 takes the b row and level 3 the a row; any other level falls back to the c row,
    // which keeps the index inside the table.
    const auto& names = kGrade[mLevel == 2 ? 1 : mLevel == 3 ? 2 : 0];
    switch (mMode) {
    case 1:
        stopAnim(0);
        playAnim(1, "tag_loop", 1);
        setAnimFrame(1, 0.0f);
        show(true);
        mShowState = -1;
        mRequestPending = 0;
        break;
    case 2:
        // mShowState tells the first frame from the waiting ones. Level 3, for example, starts
        // a_begin and keeps the request pending until it ends, then starts a_loop_1 and frees the
        // display for the next request.
        if (mShowState != 0) {
            mShowState = 0;
            play(names[0], 1);
        } else if (ended()) {
            mShowState = 1;
            play(names[1], -1);
            mRequestPending = 0;
        }
        break;
    case 3:
        if (mShowState != 2) {
            mShowState = 2;
            play(names[2], 1);
            mRequestPending = 0;
        }
        break;
    case 4:
        stopAnim(0);
        stopAnim(1);
        show(false);
        mShowState = -1;
        mRequestPending = 0;
        break;
    default: mRequestPending = 0; break;
    }
}

// ---- remaining stops ----

void cQdGuiJpBonusPlayNum::start() {
    static constexpr float kX[4] = {0.0f, 960.0f, 1920.0f, 960.0f};
    // Two layouts work as a pair: this unit's own shows the standing number, and the companion
    // plays the announcement of a change. Both get the same place and rotation.
    mCountGui = makeCompanion("QD/jp/gui/bonus_cnt", 0x6000, kBonusView0);
    loadLayout("QD/jp/gui/bonus_cnt_s", 0x6001, kBonusView0);
    mPosition = {kX[uint32_t(mStation) & 3], 540.0f, 0.0f, 0.0f};
    mRotation = turnOf(mStation);
    if (mCountGui) {
        mCountGui->mPosition = mPosition;
        mCountGui->mRotation = mRotation;
    }
    show(false);
}

void cQdGuiJpBonusPlayNum::kill() {
    qdKillChild(mCountGui);
    cUnitGuiEx::kill();
}

void cQdGuiJpBonusPlayNum::move() {
    // While the hide request stands, the base move() is skipped and both layouts are switched off
    // again each frame.
    if (mHideRequest) {
        show(false);
        if (mCountGui) mCountGui->setFlagBit14(false);
        return;
    }
    QdJpLotGui::move();
}

// The animation name is the station's character name with the part added, such as "_begin" or
// "_loop". It must fit in 31 characters, or it is cut and no longer names the animation meant.
void cQdGuiJpBonusPlayNum::companion(const char* part, int32_t loops) {
    if (!mCountGui) return;
    char name[32];
    std::snprintf(name, sizeof name, "%s%s", character(mStation), part);
    mCountGui->playAnim(0, name, loops);
    mCountGui->setAnimFrame(0, 0.0f);
}

void cQdGuiJpBonusPlayNum::stepGui() {
    const int32_t var = int32_t(uint32_t(mStation) & 3);
    mTimer += secondsB();
    switch (mStep) {
    case 0:
        play(character(mStation), 1);
        setAnimVariable(0, var, mRemaining);
        show(true);
        mStep = 1;
        break;
    case 1:
        // The standing number follows mRemaining only while the machine rests here. The companion
        // gets its copy once, in step 2, so mRemaining must hold the new value before
        // mUpdateRequest is raised.
        setAnimVariable(0, var, mRemaining);
        if (!mUpdateRequest) break;
        // mDone is cleared when the request is taken, not when it is raised, so until this step
        // runs it still tells of the run before. A request raised during a run waits and starts
        // another when step 1 comes round again.
        mDone = 0;
        mUpdateRequest = 0;
        mStep = 2;
        break;
    case 2:
        companion("_begin", 1);
        if (mCountGui) {
            mCountGui->setAnimVariable(0, var, mRemaining);
            mCountGui->setFlagBit14(true);
        }
        mStep = 3;
        break;
    case 3:
        if (!qdSlotEnded(mCountGui, 0)) break;
        companion("_loop", -1);
        mTimer = 0.0f;
        mStep = 4;
        break;
    case 4:
        if (mTimer < 2.0f) break;
        companion("_end", 1);
        mTimer = 0.0f;
        mStep = 5;
        break;
    case 5:
        if (!qdSlotEnded(mCountGui, 0)) break;
        mDone = 1;
        // Back to waiting rather than to step 0, so one unit serves any number of updates.
        mStep = 1;
        break;
    default: break;
    }
}

// ---- result ----

void cQdGuiJpBonusResult::start() {
    mGetMedalGui = makeCompanion("QD/cmn/txt/gui/get_medal", 0x6100, kBonusView0);
    loadLayout("QD/jp/gui/get_bonus", 0x6100, kBonusView0);
    mPosition = {960.0f, 540.0f, 0.0f, 0.0f};
    mRotation = turnOf(mStation);
    if (mGetMedalGui) {
        mGetMedalGui->mPosition = {kSideX[uint32_t(mStation) & 3], 540.0f, 0.0f, 0.0f};
        mGetMedalGui->mRotation = mRotation;
    }
}

void cQdGuiJpBonusResult::kill() {
    qdKillChild(mGetMedalGui);
    cUnitGuiEx::kill();
}

// Both result parts switch acceptance off in their first step; only the credit part switches it on
// again, once its closing animation has ended. Without a manager or its data nothing changes.
void cQdGuiJpBonusResult::payoutAcceptance(uint8_t on) const {
    cQdUnitSatelliteManager* m = nQdParty::manager(mStation);
    if (cQdSatelliteData* d = m ? m->getData() : nullptr) d->mPayoutAcceptMode = on != 0;
}

void cQdGuiJpBonusResult::companion(const char* name, int32_t loops) {
    if (!mGetMedalGui) return;
    mGetMedalGui->playAnim(0, name, loops);
    mGetMedalGui->setAnimFrame(0, 0.0f);
}

void cQdGuiJpBonusResult::stepGui() {
    mTimer += secondsB();
    // With a big win its display runs first and the credit part follows in the same unit, sharing
    // mStep and mTimer.
    if (mBigWin) bigWinPart();
    else creditPart();
}

void cQdGuiJpBonusResult::bigWinPart() {
    switch (mStep) {
    case 0:
        payoutAcceptance(0);
        stationSe(4, 108);
        mBigShown = 1;
        play("begin", 1);
        setAnimVariable(0, 0, int32_t(mMedals));
        mStep = 1;
        break;
    case 1:
        if (!ended()) break;
        play("loop", -1);
        mTimer = 0.0f;
        mStep = 2;
        break;
    case 2:
        if (mTimer < 4.0f) break;
        play("end", 1);
        mTimer = 0.0f;
        mStep = 4;
        break;
    case 4:
        if (ended()) mStep = 5;
        break;
    case 5:
        // mStep must return to 0 together with the cleared mBigWin: left at 5, it would drop the
        // credit part into its last step, which sets mDone without paying.
        mStep = 0;
        mBigWin = 0;
        break;
    default: break;
    }
}

void cQdGuiJpBonusResult::creditPart() {
    switch (mStep) {
    // Order of the credit part: acceptance off, begin animation, two seconds of loop, payment, end
    // animation, acceptance on, and a last pause before mDone.
    case 0:
        payoutAcceptance(0);
        mStarted = 1;
        stationSe(1, 46);
        mStep = 1;
        break;
    case 1:
        companion("get_medal_begin", 1);
        if (mGetMedalGui) {
            mGetMedalGui->setAnimVariable(0, 0, int32_t(mMedals));
            mGetMedalGui->setFlagBit14(true);
        }
        mTimer = 0.0f;
        mStep = 2;
        break;
    case 2:
        if (!qdSlotEnded(mGetMedalGui, 0)) break;
        companion("get_medal_loop", -1);
        mTimer = 0.0f;
        mStep = 3;
        break;
    case 3: {
        if (mTimer < 2.0f) break;
        stationSe(1, 18);
        // The sub-area pays and stores that it did in the same frame, so a
        // cut never pays twice; a display resumed as credited pays nothing.
        if (!mCredited) {
            cQdUnitSubAreaJpBonus* sub = kxCast<cQdUnitSubAreaJpBonus>(nQdParty::stationSubArea(mStation));
            // Only without a bonus sub-area at the station does the display credit the manager
            // itself; doing both would pay twice.
            if (sub) {
                sub->creditResult();
            } else if (cQdUnitSatelliteManager* m = nQdParty::manager(mStation)) {
                m->addCredit(uint16_t(mMedals));
            }
        }
        mCredited = 1;
        companion("get_medal_end", 1);
        mTimer = 0.0f;
        mStep = 4;
        break;
    }
    case 4:
        if (!qdSlotEnded(mGetMedalGui, 0)) break;
        payoutAcceptance(1);
        mTimer = 0.0f;
        mStep = 5;
        break;
    case 5:
        // The pause is two seconds after a big win and one otherwise. mBigShown is asked because
        // mBigWin has been cleared by now.
        if (mTimer >= (mBigShown ? 2.0f : 1.0f)) mDone = 1;
        break;
    default: break;
    }
}

// ---- pop-ups ----

void cQdGuiJpBonusMedalGet::start() {
    // The places of stations 2 and 3 mirror those of 0 and 1 through the screen centre: (680, 680)
    // and (1240, 400) add up to (1920, 1080).
    static constexpr float kX[4] = {680.0f, 1240.0f, 1240.0f, 680.0f};
    static constexpr float kY[4] = {680.0f, 680.0f, 400.0f, 400.0f};
    const uint32_t s = uint32_t(mStation) & 3;
    loadLayout("QD/cmn/txt/gui/get_dmg", 0x6001, kBonusView0);
    mPosition = {kX[s], kY[s], 0.0f, 0.0f};
    mRotation = turnOf(mStation);
    show(false);
}

// Shows the value for one pass of the animation and then kills its own unit, so nobody has to end
// it.
void cQdGuiJpBonusMedalGet::stepGui() {
    if (mStep == 0) {
        play("dmg_a_loop", 1);
        setAnimVariable(0, 0, mValue);
        show(true);
        mStep = 3;
    } else if (mStep == 3 && ended()) {
        kill();
    }
}

void cQdUnitJpBonusGuiItemMedal::start() {
    cResource* r = cHvtSysUtility::loadResource("QD/cmn/txt/gui/get_dmg", &rGUI::DTI);
    setResource(kxCast<rGUI>(r));
    if (r) r->release();
    mPriority = 0x6001;
    setAnimSlotCount(1);
    setPlay(1);
}

// The half-screen setting moves the centre but keeps the scale. World (100, 100) gives about
// (1176.2, 324) on the full screen and (696.2, 54) on the half one; y is negated because screen y
// grows downwards. The result reaches mPosition only when mode 2 is served, so set it before that
// request runs.
void cQdUnitJpBonusGuiItemMedal::setScreenPosFromWorld(float x, float y) {
    mScreenPos[0] = 2.162162f * x + (mHalfScreen ? 480.0f : 960.0f);
    mScreenPos[1] = -2.16f * y + (mHalfScreen ? 270.0f : 540.0f);
}

// Every request is served in a single frame: modes 1 and 3 hide the medal, 2 shows it, and others
// are just cleared. The b animation reads its number from variable 1, the a animation from
// variable 0.
void cQdUnitJpBonusGuiItemMedal::stepGui() {
    if (!mPending) return;
    if (mMode == 1 || mMode == 3) {
        stopAnim(0);
        show(false);
    } else if (mMode == 2) {
        play(mVariant ? "dmg_b_loop" : "dmg_a_loop", 1);
        setAnimVariable(0, mVariant ? 1 : 0, mValue);
        mPosition = {mScreenPos[0], mScreenPos[1], 0.0f, 0.0f};
        show(true);
    }
    mPending = 0;
}

void cQdUnitJpBonusGuiPanelObj::start() {
    cResource* r = cHvtSysUtility::loadResource("QD/jp/gui/panel_obj", &rGUI::DTI);
    setResource(kxCast<rGUI>(r));
    if (r) r->release();
    mPriority = 0x6001;
    setAnimSlotCount(1);
    setPlay(1);
}

// Unlike the item medal, showing keeps the request pending until the mark's animation has ended,
// so the caller can wait for it. Hiding clears mShown; without that the next mode 2 would not play
// the animation again.
void cQdUnitJpBonusGuiPanelObj::stepGui() {
    if (!mPending) return;
    if (mMode == 1 || mMode == 3) {
        stopAnim(0);
        show(false);
        mShown = 0;
        mPending = 0;
    } else if (mMode == 2) {
        if (!mShown) {
            play("hatena", 1);
            mPosition = {mScreenPos[0], mScreenPos[1], 0.0f, 0.0f};
            show(true);
            mShown = 1;
        } else if (ended()) {
            mPending = 0;
        }
    } else {
        mPending = 0;
    }
}

// ---- the medal score ----

void cQdUnitJpBonusMedalScore::pulse() const {
    cQdUnitSatelliteManager* m = nQdParty::manager(mStation);
    cQdUnitStScore* score = m ? m->mScore : nullptr;
    // Pulses only when the score's count animation has ended, so medals counted one a frame do not
    // ask for a new pulse while one is playing.
    if (score && qdSlotEnded(score->mpCountLayout, 0)) score->mCountPulse = 1;
}

void cQdUnitJpBonusMedalScore::start() {
    cQdUnitSatelliteManager* m = nQdParty::manager(mStation);
    cQdUnitStScore* score = m ? m->mScore : nullptr;
    if (!score) return;
    score->beginCount(1);
    pulse();
    score->mCount += int32_t(mPendingMedals);
}

void cQdUnitJpBonusMedalScore::sync() {
    cQdUnitSatelliteManager* m = nQdParty::manager(mStation);
    cQdUnitStScore* score = m ? m->mScore : nullptr;
    // With 3 pending, the count rises by one in each of three frames and mCountedAll is set in the
    // third; with none pending it is set at once. The pending number falls even without a score,
    // so a wait on mCountedAll still ends. sync() never clears that flag.
    if (mPendingMedals > 0) {
        mClosed = 0;
        pulse();
        if (score) ++score->mCount;
        if (--mPendingMedals == 0) mCountedAll = 1;
    } else {
        mCountedAll = 1;
    }
    // Closing does not wait for pending medals. The request is not cleared here, so while it
    // stands the score is reset on every call.
    if (!mCloseRequest) return;
    if (score) {
        if (score->mpCountLayout) score->mpCountLayout->stopAnim(0);
        if (score->mpRedLayout) score->mpRedLayout->stopAnim(0);
        score->mMode = 0;
        score->mCount = 0;
    }
    mClosed = 1;
}

// The score is the station's and is only borrowed through its manager, so its animations, mode and
// count are reset here too, in case the unit ends without a close request.
void cQdUnitJpBonusMedalScore::kill() {
    cQdUnitSatelliteManager* m = nQdParty::manager(mStation);
    if (cQdUnitStScore* score = m ? m->mScore : nullptr) {
        if (score->mpCountLayout) score->mpCountLayout->stopAnim(0);
        if (score->mpRedLayout) score->mpRedLayout->stopAnim(0);
        score->mMode = 0;
        score->mCount = 0;
    }
    cUnit::kill();
}
