/*
 * Runs the pieces of a double-up bout on one station's screen: the announcement windows, the
 * double-or-stop choice, five blocks with hidden outcomes, the medal count and the character who
 * picks a block. They work as small state machines: outside code sets a command, mode or request,
 * move() carries it on pass by pass, and a done flag reports the end. The block controller shows
 * fixed faces, gathers and spreads the blocks, gives them the dealt outcomes and records the
 * chosen one with the sub area. The medal controller raises a pay request that sync() later turns
 * into credit. Their steps stand still while the sub area's mBlocked is set.
 */
#include "game/chance/cQdUnitDoubleupUnits.h"

#include "engine/collision/KxRandom.h"
#include "engine/effect/unit/uEffect.h"
#include "engine/gui/rGUI.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/cabinet/cQdUnitStControlPanel.h"
#include "game/cabinet/cQdUnitStNotice.h"
#include "game/chance/cQdUnitChanceGui.h"
#include "game/chance/cQdUnitJpPayObjects.h"
#include "game/chance/cQdUnitSubAreaDoubleup.h"
#include "game/party/QdPartyLinks.h"
#include "game/shell/QdFrameTime.h"
#include "game/shell/QdUnitLists.h"
#include "game/shell/cHvtSysUtility.h"

#include <cmath>

KX_IMPLEMENT_CLASS(cQdGuiDoubleupTitle, cUnitGuiEx)
KX_IMPLEMENT_CLASS(cQdGuiDoubleupSubTitle, cUnitGuiEx)
KX_IMPLEMENT_CLASS(cQdGuiDoubleupPanel, cUnitGuiEx)
KX_IMPLEMENT_CLASS(cQdGuiDoubleupSelectLeft, cUnitGuiEx)
KX_IMPLEMENT_CLASS(cQdGuiDoubleupSelectRight, cUnitGuiEx)
KX_IMPLEMENT_CLASS(cQdUnitDoubleupSelect, cUnit)
KX_IMPLEMENT_CLASS(cQdModelDoubleupBlockPanel, cUnitModelEx)
KX_IMPLEMENT_CLASS(cQdModelDoubleupHatena, cUnitModelEx)
KX_IMPLEMENT_CLASS(cQdUnitDoubleupBlockCtrl, cUnit)
KX_IMPLEMENT_CLASS(cQdUnitDoubleupMedalCtrl, cUnit)
KX_IMPLEMENT_CLASS(cQdModelDoubleupPlayer, cUnitModelEx)

namespace doubleunits {

constexpr float kFrames = 20.0f;   // a motion's length when the pack lacks it
// Neighbouring blocks stand 35.1 apart along x, so a row of five spans 140.4 from the first to the
// last.
constexpr float kSpacing = 35.1f, kRowY = 65.0f;
// Each block has its own depth, 20 apart, so the five don't coincide when the shuffle gathers them
// at one x. A block's panel sits 20 below its block's z.
constexpr float kDepth[chdouble::kBlocks] = {100.0f, 80.0f, 60.0f, 40.0f, 20.0f};

// Takes ownership of a freshly made unit. It returns the unit once the station's sub area has
// accepted it, and otherwise deletes it and returns null. Callers must go on with the returned
// pointer and not the one they passed in, and must expect null.
template <class T>
T* onStation(int32_t station, T* unit, uint32_t line, bool owned = false) {
    cQdUnitSubAreaBase* sub = nQdParty::stationSubArea(station);
    if (unit && sub && (owned ? sub->addOwnedUnit(unit, line) : sub->addUnit(unit, line))) return unit;
    delete unit;
    return nullptr;
}

cQdUnitSubAreaDoubleup* subOf(int32_t station) { return cQdUnitSubAreaDoubleup::ofStation(station); }
// A station without a double-up sub area counts as not blocked, so its units keep running.
bool blocked(const cQdUnitSubAreaDoubleup* sub) { return sub && sub->mBlocked; }

cQdUnitStControlPanel* panel(int32_t station) {
    cQdUnitSatelliteManager* m = nQdParty::manager(station);
    return m ? m->mControlPanel : nullptr;
}
bool cPressed(int32_t station) {
    const cQdUnitStControlPanel* p = panel(station);
    return p && p->mButtonAB.trigger != 0;
}
// Callers read the sign: below zero is left, above zero is right. Zero means no direction, and
// also stands for a station without a panel.
int32_t horizontal(int32_t station) {
    const cQdUnitStControlPanel* p = panel(station);
    return p ? p->mHorizontal.level : 0;
}
void lamps(int32_t station, int32_t v) {
    if (cQdUnitSatelliteManager* m = nQdParty::manager(station)) {
        m->setStartLamp(v);
        m->setBetLamp(v);
    }
}
// Ends the prompt on show before starting another. A negative kind only ends it, which is how both
// choices clear their prompt once decided.
void prompt(int32_t station, int32_t kind) {
    if (cQdUnitStControlPanel* p = panel(station)) {
        p->endPrompt();
        if (kind >= 0) p->showPrompt(kind);
    }
}
void killNotice(int32_t station) {
    if (cQdUnitSatelliteManager* m = nQdParty::manager(station); m && m->mNotice && m->mNotice->mpCurrent)
        m->mNotice->closeNotice(true);
}
void event(int32_t station, int32_t kind) {
    if (cQdUnitSatelliteManager* m = nQdParty::manager(station); m && m->mNotice) m->mNotice->showEvent(kind, nullptr);
}
float seconds(float delta) { return qdFrameSeconds(delta); }

// Starts the motion on the model and the clock together. The clock takes the motion's own length,
// or 20 frames when the model is absent, the motion won't play or its length is zero, so a state
// that waits for ended() still has a length to run against.
void play(QdChanceMotion& clock, uModel* m, int32_t no, float interpolation, bool loop) {
    float frames = kFrames;
    if (m && m->playMotion(uint32_t(no), interpolation, 0.0f, 1.0f, 0) && m->getMotion(0).mFrameMax > 0.0f)
        frames = m->getMotion(0).mFrameMax;
    clock.clock.play(no, frames, loop);
}

// Reads a joint's world position from the translation row of its matrix. The checks come first
// because the matrix may be asked for only when the model is loaded and has that joint; otherwise
// the caller's fallback is returned.
vector4 jointOr(uModel* m, int32_t no, const vector4& fallback) {
    if (!m || !m->mpModel || m->mJointNum == 0 || !m->getJointByNo(uint32_t(no))) return fallback;
    const matrix44& w = m->getJointMatrix(no);
    return {w.m[3][0], w.m[3][1], w.m[3][2], 0.0f};
}

} // namespace doubleunits

// World x of a block's resting place, with the index held to 0 to 4. On the left layout block 2
// stands at -221.4 + 2 * 35.1 = -151.2, and on the right one at 80.4 + 70.2 = 150.6. The blocks
// and the character both use it, so they line up.
float chdouble::blockX(int32_t station, int32_t block) {
    const float first = leftSide(station) ? -221.4f : 80.4f;
    return first + float(block < 0 ? 0 : block > 4 ? 4 : block) * doubleunits::kSpacing;
}

// ---- the windows ----

void cQdGuiDoubleupWindow::begin(const char* layout) {
    // The shared set-up of the windows, called from start() before the first playOnce(). It also
    // looks up the sub area, and until then blocked() answers false.
    mpSub = doubleunits::subOf(mStation);
    chanceSetLayout(this, layout);
    setDrawView(stationBitMask(mStation));
    mPriority = 0x6000;
    setAnimSlotCount(1);
    setPlay(1);
}

bool cQdGuiDoubleupWindow::blocked() const { return doubleunits::blocked(mpSub); }

// Starts an animation in the window and makes the window visible. Despite the name it serves for
// loops too: callers pass 1 for a single run and -1 for an animation that repeats.
void cQdGuiDoubleupWindow::playOnce(const char* anim, int32_t loops) {
    chancePlay(this, anim, loops);
    chanceShow(this, true);
}

cQdGuiDoubleupTitle::cQdGuiDoubleupTitle(int32_t station) { mStation = station; }

void cQdGuiDoubleupTitle::start() {
    cUnitGuiEx::start();
    begin("QD/mini/c_game05/gui/title_wup");
    playOnce("title_wup_begin", 1);
    chanceSe(mStation, 4, 173);
}

// Opening animation, three seconds of loop, closing animation, then mDone. The timer is cleared on
// entering the loop, so the length of the opening doesn't eat into those three seconds. The base
// move() runs even while blocked; just the steps are held.
void cQdGuiDoubleupTitle::move() {
    if (!blocked()) {
        mTimer += doubleunits::seconds(mDeltaTime);
        if (mStep == 0 && chanceSlotEnded(this)) {
            playOnce("title_wup_loop", -1);
            mStep = 1;
            mTimer = 0.0f;
        } else if (mStep == 1 && mTimer >= 3.0f) {
            playOnce("title_wup_end", 1);
            mStep = 2;
        } else if (mStep == 2 && chanceSlotEnded(this)) {
            mDone = 1;
            mStep = 3;
        }
    }
    cUnitGuiEx::move();
}

cQdGuiDoubleupSubTitle::cQdGuiDoubleupSubTitle(int32_t station, uint32_t stake) {
    mStation = station;
    mValue = stake;
}

void cQdGuiDoubleupSubTitle::start() {
    cUnitGuiEx::start();
    begin("QD/mini/c_game05/gui/sub_wup");
    setAnimVariable(0, 0, int32_t(mValue));
    // Variable 1 shows what a win would bring: a stake of 10 gives 10 and 20.
    setAnimVariable(0, 1, int32_t(2 * mValue));
    playOnce("loop", -1);
    chanceSe(mStation, 1, 24);
}

void cQdGuiDoubleupSubTitle::move() {
    if (!blocked()) {
        mTimer += doubleunits::seconds(mDeltaTime);
        // mDone is raised after three seconds, but the window stays up and looping until something
        // else removes it.
        if (mTimer >= 3.0f) mDone = 1;
    }
    cUnitGuiEx::move();
}

cQdGuiDoubleupPanel::cQdGuiDoubleupPanel(int32_t station, uint32_t bout) {
    mStation = station;
    mValue = bout;
}

void cQdGuiDoubleupPanel::start() {
    cUnitGuiEx::start();
    begin("QD/mini/c_game05/gui/panel_win");
    const int32_t stake = chdouble::boutStakeOf(mValue);
    // Of the four numbers, variable 1 alone is the doubled stake and the other three are the plain
    // stake. With a stake of 5 they read 5, 10, 5, 5.
    for (int32_t k = 0; k < 4; ++k) setAnimVariable(0, k, k == 1 ? 2 * stake : stake);
    playOnce("begin", 1);
}

void cQdGuiDoubleupPanel::move() {
    if (!blocked() && mStep == 0 && chanceSlotEnded(this)) {
        playOnce("loop", -1);
        mStep = 1;
    }
    cUnitGuiEx::move();
}

cQdGuiDoubleupSelectLeft::cQdGuiDoubleupSelectLeft(int32_t station, uint32_t bout) {
    mStation = station;
    mValue = bout;
}

// Both halves of the choice use the same layout at the same position and differ in the animations
// they play: this half plays the ones that begin with a_, the right half those with b_.
void cQdGuiDoubleupSelectLeft::start() {
    cUnitGuiEx::start();
    begin("QD/mini/c_game05/gui/select_wup");
    mPosition = {480.0f, 270.0f, 0.0f, 0.0f};
    const int32_t stake = chdouble::stakeOf(mValue);
    setAnimVariable(0, 0, 2 * stake);
    setAnimVariable(0, 1, stake);
    setAnimVariable(0, 2, 0);
    playOnce("a_off_begin", 1);
}

// mMode is written by cQdUnitDoubleupSelect and acted on once, when it differs from mShownMode.
// Here 0 is unselected, 1 selected, 3 passed over and 4 decided. A pass that changes the mode
// doesn't test for the animation's end, since the new one has just begun. mDone comes at once for
// 3, but after the decide animation for 4.
void cQdGuiDoubleupSelectLeft::move() {
    if (!blocked()) {
        if (mMode != mShownMode) {
            mShownMode = mMode;
            mStep = 0;
            switch (mMode) {
            case 0: playOnce("a_off_loop", -1); break;
            case 1: playOnce("a_on_begin", 1); break;
            case 3:
                playOnce("a_off_loop", -1);
                mDone = 1;
                break;
            case 4: playOnce("a_on_decide", 1); break;
            default: break;
            }
        } else if (mMode == 1 && mStep == 0 && chanceSlotEnded(this)) {
            playOnce("a_on_loop", -1);
            mStep = 1;
        } else if (mMode == 4 && chanceSlotEnded(this)) {
            mDone = 1;
        }
    }
    cUnitGuiEx::move();
}

cQdGuiDoubleupSelectRight::cQdGuiDoubleupSelectRight(int32_t station, uint32_t bout) {
    mStation = station;
    mValue = bout;
}

void cQdGuiDoubleupSelectRight::start() {
    cUnitGuiEx::start();
    begin("QD/mini/c_game05/gui/select_wup");
    mPosition = {480.0f, 270.0f, 0.0f, 0.0f};
    setAnimVariable(0, 2, chdouble::stakeOf(mValue));
}

// The mirror of the left half with its own mode numbers: 0 is selected, 2 unselected, 3 decided
// and 5 passed over. Mode 3 therefore means the opposite of what it means on the left, which lets
// decide() send 3 to both when the right side wins.
void cQdGuiDoubleupSelectRight::move() {
    if (!blocked()) {
        if (mMode != mShownMode) {
            mShownMode = mMode;
            mStep = 0;
            switch (mMode) {
            case 0: playOnce("b_on_begin", 1); break;
            case 2: playOnce("b_off_loop", -1); break;
            case 3: playOnce("b_on_decide", 1); break;
            case 5:
                playOnce("b_off_loop", -1);
                mDone = 1;
                break;
            default: break;
            }
        } else if (mMode == 0 && mStep == 0 && chanceSlotEnded(this)) {
            playOnce("b_on_loop", -1);
            mStep = 1;
        } else if (mMode == 3 && chanceSlotEnded(this)) {
            mDone = 1;
        }
    }
    cUnitGuiEx::move();
}

// ---- the choice ----

cQdUnitDoubleupSelect::cQdUnitDoubleupSelect(int32_t station, uint32_t bout) : mStation(station), mBout(bout) {}

void cQdUnitDoubleupSelect::start() {
    cUnit::start();
    mpSub = doubleunits::subOf(mStation);
    mpLeft = doubleunits::onStation(mStation, new cQdGuiDoubleupSelectLeft(mStation, mBout), 15);
    mpRight = doubleunits::onStation(mStation, new cQdGuiDoubleupSelectRight(mStation, mBout), 15);
    auto* b = new cUnitGuiEx;
    chanceSetLayout(b, "QD/mini/c_game05/gui/ann_wup");
    b->mPriority = 0x6000;
    b->setAnimSlotCount(1);
    b->setPlay(1);
    b->setDrawView(stationBitMask(mStation));
    b->playAnim(0, "loop", -1);
    mpBanner = doubleunits::onStation(mStation, b, 15);
    chanceSe(mStation, 1, 24);
}

// Fixes the choice and starts the closing wait. With mChoice set the left half is confirmed;
// otherwise the right half is, and the sub area hears of the stop at once rather than when the
// windows close. A notice on show is closed for a button press, but left up when time ran out.
void cQdUnitDoubleupSelect::decide(bool byButton) {
    if (mChoice) {
        if (mpLeft) mpLeft->mMode = 4;
        if (mpRight) mpRight->mMode = 5;
    } else {
        if (mpLeft) mpLeft->mMode = 3;
        if (mpRight) mpRight->mMode = 3;
        if (mpSub) mpSub->stopChoice();
    }
    mDecided = 1;
    mTimer = 0.0f;
    if (byButton) doubleunits::killNotice(mStation);
    chanceSe(mStation, 1, 48);
    doubleunits::prompt(mStation, -1);
    doubleunits::lamps(mStation, 0);
}

// The intro lasts one second, during which input is ignored, and then the timer restarts. From
// there the countdown notice comes at 27 seconds and the choice is made for the player at 30.
// Moving left or right doesn't restart the timer.
void cQdUnitDoubleupSelect::move() {
    if (doubleunits::blocked(mpSub) || mDone) return;
    const float dt = doubleunits::seconds(mDeltaTime);
    if (mDecided) {
        mTimer += dt;
        // The windows stay 1.5 seconds after the decision so that the decide animations can be
        // seen. Their pointers are cleared here, ahead of the later kill() of this unit.
        if (mTimer >= 1.5f) {
            mDone = 1;
            killAndClear(mpLeft);
            killAndClear(mpRight);
            killAndClear(mpBanner);
        }
        return;
    }
    // The button is tested before the direction, so when both come in one pass the choice already
    // on show is the one that counts.
    if (!mIntro && doubleunits::cPressed(mStation)) {
        decide(true);
        return;
    }
    const int32_t d = doubleunits::horizontal(mStation);
    if (!mIntro && !mChoice && d < 0) {
        mChoice = 1;
        if (mpLeft) mpLeft->mMode = 1;
        if (mpRight) mpRight->mMode = 2;
        chanceSe(mStation, 1, 131);
    } else if (!mIntro && mChoice && d > 0) {
        mChoice = 0;
        if (mpLeft) mpLeft->mMode = 0;
        if (mpRight) mpRight->mMode = 0;
        chanceSe(mStation, 1, 131);
    }
    mTimer += dt;
    if (mIntro) {
        if (mTimer >= 1.0f) {
            mIntro = 0;
            mTimer = 0.0f;
            doubleunits::prompt(mStation, 10);
            doubleunits::lamps(mStation, 1);
        }
        return;
    }
    if (mTimer >= 27.0f && !mCountdownShown) {
        doubleunits::event(mStation, 20);
        mCountdownShown = 1;
    }
    if (mTimer >= 30.0f) decide(false);
}

void cQdUnitDoubleupSelect::kill() {
    killAndClear(mpLeft);
    killAndClear(mpRight);
    killAndClear(mpBanner);
    cUnit::kill();
}

// ---- the panel ----

cQdModelDoubleupBlockPanel::cQdModelDoubleupBlockPanel(int32_t station, uint32_t outcome)
    : mStation(station), mOutcome(outcome) {}

// Chooses which of the three faces is visible. It can be called again later, and
// cQdModelDoubleupHatena::open() does so to swap the face shown in the peek for the real outcome.
void cQdModelDoubleupBlockPanel::setKind(uint32_t outcome) {
    mOutcome = outcome;
    // The faces: part 18 lose, 16 draw, 17 win.
    const uint32_t face = outcome == chdouble::kLose ? 18 : outcome == chdouble::kDraw ? 16 : 17;
    uint32_t mask = 1u | (1u << 16) | (1u << 17) | (1u << 18);
    // The mask names the parts that are overridden and the last value those left on. For a draw
    // the mask is 0x70001 and the value 0x10001: part 0 and face 16 on, faces 17 and 18 off. The
    // display flags below are set to match.
    setSequenceOverride(0, mask, 1u | (1u << face));
    setPartsDisp(true, 0);
    for (uint32_t p = 16; p <= 18; ++p) setPartsDisp(p == face, p);
}

void cQdModelDoubleupBlockPanel::start() {
    mpSub = doubleunits::subOf(mStation);
    cHvtSysUtility::loadModelResources(this, "QD/mini/c_game05/mod/obj/p_double/PANEL",
                                       "QD/mini/c_game05/mot/obj/p_double/p_double",
                                       "QD/mini/c_game05/mod/obj/p_double/PANEL");
    setDrawView(stationBitMask(mStation));
    setKind(mOutcome);
    doubleunits::play(mMotion, this, int32_t(mMotionNo), 0.0f, false);
    // The panel is loaded and posed in advance but stays hidden until reveal().
    chanceShow(this, false);
    auto* g = new cUnitGuiEx;
    chanceSetLayout(g, "QD/mini/c_game05/gui/miss");
    g->setDrawView(stationBitMask(mStation));
    g->mPriority = 0x6000;
    g->setAnimSlotCount(1);
    g->setPlay(1);
    mpMiss = doubleunits::onStation(mStation, g, 15);
    cUnitModelEx::start();
}

// Only arms the panel; the motion starts in its next unblocked move(). mDone is cleared here, at
// the request, so that a waiting block can't take the end of an earlier motion for this one.
// Motion 0 opens the face for good, motion 2 is the peek, and quiet leaves out sound, effect and
// miss label.
void cQdModelDoubleupBlockPanel::reveal(uint32_t motion, bool quiet) {
    mDone = 0;
    mMotionNo = motion;
    mQuiet = quiet ? 1 : 0;
    mState = 1;
}

// Turns the stored world point into a screen position for the label, starting from 480, 270 in
// case the conversion leaves the values alone. The result is cut to whole pixels.
void cQdModelDoubleupBlockPanel::placeMissLabel() {
    float x = 480.0f, y = 270.0f;
    chanceScreenPoint(mStation, mMissX, mMissY, &x, &y);
    mMissScreen[0] = int32_t(x);
    mMissScreen[1] = int32_t(y);
    if (mpMiss) mpMiss->mPosition = {float(mMissScreen[0]), float(mMissScreen[1]), 0.0f, 0.0f};
}

void cQdModelDoubleupBlockPanel::move() {
    if (!doubleunits::blocked(mpSub)) {
        mMotion.advance(1.0f);
        if (mState == 1) {
            doubleunits::play(mMotion, this, int32_t(mMotionNo), 0.0f, false);
            chanceShow(this, true);
            mState = 2;
            // Only the loud opening, the one for the chosen block, gets a reaction. A loss has a
            // sound, an effect and the miss label; a win has a sound and an effect; a draw has
            // just a sound.
            if (mMotionNo == 0 && !mQuiet) {
                const vector4 j = doubleunits::jointOr(this, 0, {mPos.x, mPos.y, mPos.z, 0.0f});
                const char* list = mOutcome == chdouble::kLose ? "QD/cmn/eff/efl/eff_kg_drx_a"
                                   : mOutcome == chdouble::kWin ? "QD/cmn/eff/efl/eff_kg_get_a"
                                                                : nullptr;
                if (mOutcome == chdouble::kLose) chanceSe(mStation, 5, 5);
                else if (mOutcome == chdouble::kWin) chanceSe(mStation, 10, 3);
                else chanceSe(mStation, 5, 7);
                if (list)
                    if (uEffect* e = cHvtSysUtility::newEffect(list, stationBitMask(mStation))) {
                        // The effect takes x and y from the panel's joint, but a fixed depth of
                        // 104, just beyond the largest block depth of 100.
                        e->mPos = {j.x, j.y + 28.0f, 104.0f, 0.0f};
                        // No pointer to the effect is kept in this class, so it is handed over as
                        // an owned unit of the sub area.
                        doubleunits::onStation(mStation, e, 14, true);
                    }
                if (mOutcome == chdouble::kLose) {
                    mMissX = j.x;
                    mMissY = j.y + 40.0f;
                    placeMissLabel();
                    if (mpMiss) {
                        mpMiss->playAnim(0, "miss", 1);
                        chanceShow(mpMiss, true);
                    }
                }
            }
        } else if (mState == 2 && mMotion.ended()) {
            mDone = 1;
            // A peek shows the face for its motion only.
            if (mMotionNo == 2) chanceShow(this, false);
            // A quiet opening runs on into motion 1. mState still drops to 0 below, so nothing
            // waits for that second motion and mDone already stands.
            if (mMotionNo == 0 && mQuiet) {
                mMotionNo = 1;
                doubleunits::play(mMotion, this, 1, 0.0f, false);
            }
            mState = 0;
        }
    }
    cUnitModelEx::move();
}

void cQdModelDoubleupBlockPanel::kill() {
    killAndClear(mpMiss);
    cUnitModelEx::kill();
}

// ---- the ? block ----

cQdModelDoubleupHatena::cQdModelDoubleupHatena(int32_t station, uint32_t outcome, uint16_t index)
    : mStation(station), mOutcome(outcome), mIndex(index) {}

// Makes the panel as a separate unit at this block's position, so mPos must be set before start(),
// as the controller does.
void cQdModelDoubleupHatena::start() {
    mpSub = doubleunits::subOf(mStation);
    cHvtSysUtility::loadModelResources(this, "QD/p_jmp/mod/obj/b_hatena/B_HATENA", "QD/cmn/mot/obj/obj_block/obj_block",
                                       nullptr);
    setDrawView(stationBitMask(mStation));
    setPartsDisp(false, 0);
    setPartsDisp(false, 1);
    auto* p = new cQdModelDoubleupBlockPanel(mStation, mOutcome);
    p->mPos = {mPos.x, mPos.y, mPos.z - 20.0f, 0.0f};
    mpPanel = doubleunits::onStation(mStation, p, 12);
    cUnitModelEx::start();
}

// Works only from IDLE; a call during a peek, a bump or an earlier opening is dropped. The outcome
// is handed to the panel here and not when it is made, because the controller replaces mOutcome
// after the shuffle.
void cQdModelDoubleupHatena::open(bool quiet) {
    if (mState != IDLE) return;
    doubleunits::play(mMotion, this, 0, 10.0f, false);
    if (mpPanel) {
        mpPanel->setKind(mOutcome);
        mpPanel->reveal(0, quiet);
    }
    mState = OPENING;
    if (!quiet) chanceSe(mStation, 2, 61);
}

void cQdModelDoubleupHatena::move() {
    if (!doubleunits::blocked(mpSub)) {
        mMotion.advance(1.0f);
        // Depends on the order of the enum: states past OPENING count as open. The sixteen light
        // parts then go dark and part 0 is shown instead.
        if (mState > OPENING) {
            for (uint32_t p = 16; p < 32; ++p) setPartsDisp(false, p);
            setPartsDisp(true, 0);
        } else {
            setPartsDisp(false, 0);
            setPartsDisp(false, 1);
            // The running light round the block.
            const uint16_t c = mLight;
            // The light moves on even counts, so it rests two passes on each of parts 16 to 31 and
            // takes 32 passes for a lap. At count 6 part 19 goes on and 18 off; at count 0 part 16
            // goes on and 31, the end of the last lap, goes off.
            if ((c & 1) == 0) {
                setPartsDisp(true, 16u + c / 2u);
                setPartsDisp(false, c == 0 ? 31u : 16u + c / 2u - 1u);
            }
            mLight = uint16_t((mLight + 1) & 31);
        }
        switch (mState) {
        case PEEK:
            if (mpPanel) mpPanel->reveal(2, false);
            mState = PEEKING;
            break;
        case PEEKING:
            // A block without a panel counts as peeked at once; otherwise the controller would
            // wait on it for ever.
            if (!mpPanel || mpPanel->mDone) {
                mPeeked = 1;
                mState = IDLE;
            }
            break;
        case BUMP:
            doubleunits::play(mMotion, this, 0, 10.0f, false);
            mState = BUMPING;
            break;
        case BUMPING:
            if (mMotion.ended()) {
                mBumped = 1;
                mState = IDLE;
            }
            break;
        case OPENING:
            if (mMotion.ended()) {
                mOpen = 1;
                mState = OPEN;
            }
            break;
        default: break;
        }
        // The panel is a unit of its own and doesn't move with the block, so its position is
        // copied each pass while the controller slides the row.
        if (mpPanel) mpPanel->mPos = {mPos.x, mPos.y, mPos.z - 20.0f, 0.0f};
    }
    cUnitModelEx::move();
}

void cQdModelDoubleupHatena::kill() {
    cUnitModelEx::kill();
    killAndClear(mpPanel);
}

// ---- the block controller ----

cQdUnitDoubleupBlockCtrl::cQdUnitDoubleupBlockCtrl(int32_t station) : mStation(station) {}

// Does this unit's start work: it builds the row and deals the outcomes. The row begins 251.4 to
// the right of its resting place on either layout (30.0 against -221.4, 331.8 against 80.4), so at
// 10 a pass command 1 brings it in after 26 passes.
void cQdUnitDoubleupBlockCtrl::dealResults() {
    cUnit::start();
    mpSub = doubleunits::subOf(mStation);
    mRowX = chdouble::leftSide(mStation) ? 30.0f : 331.8f;
    // These are the faces shown in the peek, the same for each bout. The outcomes that count are
    // dealt separately below into mOutcomes and reach the blocks during the spread of command 9.
    static constexpr uint32_t kFaces[chdouble::kBlocks] = {2, 2, 1, 0, 0};
    for (int32_t i = 0; i < chdouble::kBlocks; ++i) {
        auto* b = new cQdModelDoubleupHatena(mStation, kFaces[i], uint16_t(i));
        b->mPos = {float(i) * doubleunits::kSpacing + mRowX, doubleunits::kRowY, doubleunits::kDepth[i], 0.0f};
        mpBlocks[i] = doubleunits::onStation(mStation, b, 12);
    }
    chdouble::deal(mpRandom ? *mpRandom : gRandom, mOutcomes);
}

// A command is refused while another is running. The accepted numbers with a done flag of their
// own are 1 to slide in, 3 to peek, 5 to shuffle and 10 to report; the numbers between are their
// inner steps. The flag is cleared on acceptance, so an old result can't be read as the new one.
bool cQdUnitDoubleupBlockCtrl::give(uint32_t command) {
    if (mCommand != 0) return false;
    mCommand = command;
    if (command == 1) mDone1 = 0;
    if (command == 3) mDone3 = 0;
    if (command == 5) mDone5 = 0;
    if (command == 10) mDone10 = 0;
    return true;
}

bool cQdUnitDoubleupBlockCtrl::isDone(uint32_t command) const {
    switch (command) {
    case 1: return mDone1;
    case 3: return mDone3;
    case 5: return mDone5;
    case 10: return mDone10;
    // Any other number asks whether the blocks have been hidden, which is the end of openOthers().
    default: return mHidden;
    }
}

// Opens the blocks that weren't chosen, quietly, with one sound for them together. It does nothing
// while a command is running. Blocks that aren't idle ignore the call, and command 11 then waits
// until the others report open.
void cQdUnitDoubleupBlockCtrl::openOthers() {
    if (mCommand != 0) return;
    for (int32_t i = 0; i < chdouble::kBlocks; ++i)
        if (i != mChosen && mpBlocks[i]) mpBlocks[i]->open(true);
    chanceSe(mStation, 10, 4);
    mCommand = 11;
}

void cQdUnitDoubleupBlockCtrl::move() {
    if (doubleunits::blocked(mpSub)) return;
    const float dt = doubleunits::seconds(mDeltaTime);
    const bool left = chdouble::leftSide(mStation);
    const auto every = [this](auto f) {
        for (auto* b : mpBlocks)
            if (b) f(b);
    };
    switch (mCommand) {
    case 1: {
        const float target = chdouble::blockX(mStation, 0);
        mRowX -= 10.0f * mDeltaTime;
        if (mRowX <= target) {
            // Set to the exact target, since the last step of 10 would overshoot it.
            mRowX = target;
            mTimer = 0.0f;
            mCommand = 2;
        }
        for (int32_t i = 0; i < chdouble::kBlocks; ++i)
            if (mpBlocks[i]) mpBlocks[i]->mPos.x = float(i) * doubleunits::kSpacing + mRowX;
        break;
    }
    // One second of rest with the row in place before the slide counts as done.
    case 2:
        if ((mTimer += dt) >= 1.0f) {
            mDone1 = 1;
            mCommand = 0;
        }
        break;
    case 3:
        every([](cQdModelDoubleupHatena* b) {
            // mPeeked is cleared before the peek starts, so command 4 waits for this peek and not
            // for one from an earlier round.
            if (b->mState == cQdModelDoubleupHatena::IDLE) {
                b->mPeeked = 0;
                b->mState = cQdModelDoubleupHatena::PEEK;
            }
        });
        mTimer = 0.0f;
        mSoundPlayed = 0;
        mCommand = 4;
        break;
    case 4: {
        mTimer += dt;
        if (mTimer >= 0.45f && !mSoundPlayed) {
            chanceSe(mStation, 10, 0);
            mSoundPlayed = 1;
        }
        bool all = true;
        // Empty places in the row are skipped, so a block that couldn't be made doesn't hold up
        // the peek.
        every([&all](cQdModelDoubleupHatena* b) { all = all && b->mPeeked; });
        if (all) {
            mDone3 = 1;
            mCommand = 0;
        }
        break;
    }
    case 5:
        mTimer = 0.0f;
        mSoundPlayed = 0;
        mCommand = 6;
        break;
    // Gathers the row on the middle block, which stands still. With mDeltaTime at 1 the inner
    // blocks have 35.1 to go and arrive on the fourth pass, the outer ones 70.2 and arrive on the
    // eighth.
    case 6: {
        mTimer += dt;
        if (mTimer >= 0.1f && !mSoundPlayed) {
            chanceSe(mStation, 10, 1);
            mSoundPlayed = 1;
        }
        const float mid = mpBlocks[2] ? mpBlocks[2]->mPos.x : chdouble::blockX(mStation, 2);
        bool arrived = true;
        for (int32_t i = 0; i < chdouble::kBlocks; ++i) {
            cQdModelDoubleupHatena* b = mpBlocks[i];
            if (!b || i == 2) continue;
            const float step = 10.0f * mDeltaTime;
            // fmin and fmax stop the block exactly on mid, which is why the plain equality test
            // below can detect the arrival.
            if (i < 2) b->mPos.x = std::fmin(b->mPos.x + step, mid);
            else b->mPos.x = std::fmax(b->mPos.x - step, mid);
            arrived = arrived && b->mPos.x == mid;
        }
        if (arrived) {
            every([](cQdModelDoubleupHatena* b) {
                if (b->mState == cQdModelDoubleupHatena::IDLE) {
                    b->mBumped = 0;
                    b->mState = cQdModelDoubleupHatena::BUMP;
                }
            });
            mCommand = 7;
        }
        break;
    }
    case 7:
        // The idle blocks begin the same bump in one pass, so the first stands for the whole row.
        if (!mpBlocks[0] || mpBlocks[0]->mBumped) {
            mTimer = 0.0f;
            mCommand = 8;
        }
        break;
    case 8:
        if ((mTimer += dt) >= 1.0f) {
            chanceSe(mStation, 10, 2);
            mCommand = 9;
        }
        break;
    case 9: {
        bool arrived = true;
        for (int32_t i = 0; i < chdouble::kBlocks; ++i) {
            cQdModelDoubleupHatena* b = mpBlocks[i];
            if (!b) continue;
            const float target = chdouble::blockX(mStation, i), step = 10.0f * mDeltaTime;
            b->mPos.x = b->mPos.x < target ? std::fmin(b->mPos.x + step, target) : std::fmax(b->mPos.x - step, target);
            arrived = arrived && b->mPos.x == target;
            // The outcomes change hands while the blocks are closed, and must be in place before
            // open() passes them to the panels. Writing them again on each pass of the spread does
            // no more than repeat the same values.
            b->mOutcome = mOutcomes[i];
        }
        if (arrived) {
            mDone5 = 1;
            mCommand = 0;
        }
        break;
    }
    // Opens nothing itself: the chosen block must be opened from outside, and this command waits
    // until it is. It then announces and records the outcome, and clears the command in the same
    // pass so that a bout is recorded once. An index past the row skips the wait and takes the
    // first outcome.
    case 10: {
        cQdModelDoubleupHatena* b = mChosen < chdouble::kBlocks ? mpBlocks[mChosen] : nullptr;
        if (b && !b->mOpen) break;
        const uint32_t outcome = mOutcomes[mChosen < chdouble::kBlocks ? mChosen : 0];
        doubleunits::event(mStation, outcome == chdouble::kWin ? 32 : outcome == chdouble::kDraw ? 34 : 33);
        if (mpSub) mpSub->recordBout(outcome);
        mDone10 = 1;
        mCommand = 0;
        break;
    }
    case 11: {
        bool all = true;
        for (int32_t i = 0; i < chdouble::kBlocks; ++i)
            if (i != mChosen && mpBlocks[i] && !mpBlocks[i]->mOpen) all = false;
        if (all) mCommand = 12;
        break;
    }
    case 12:
        mTimer = 0.0f;
        mCommand = 13;
        break;
    // The opened row stays in view for 1.5 seconds. The panels are hidden along with the blocks
    // because they are separate units.
    case 13:
        if ((mTimer += dt) >= 1.5f) {
            every([](cQdModelDoubleupHatena* b) {
                chanceShow(b, false);
                chanceShow(b->mpPanel, false);
            });
            mHidden = 1;
            mCommand = 0;
        }
        break;
    default: break;
    }
    (void)left;
}

void cQdUnitDoubleupBlockCtrl::kill() {
    // The loop variable is a reference so that the array's own entries are cleared, not copies of
    // them.
    for (auto*& b : mpBlocks) killAndClear(b);
    cUnit::kill();
}

// ---- the medal controller ----

cQdUnitDoubleupMedalCtrl::cQdUnitDoubleupMedalCtrl(int32_t station) : mStation(station) {}

void cQdUnitDoubleupMedalCtrl::start() {
    cUnit::start();
    mpSub = doubleunits::subOf(mStation);
    const uint32_t view = stationBitMask(mStation);
    auto* c = new cUnitGuiEx;
    chanceSetLayout(c, "QD/cmn/cpt/gui/cnt_medal");
    c->mPriority = 0xa000;
    c->setDrawView(view);
    c->mPosition = {chdouble::leftSide(mStation) ? 196.0f : 748.0f, 44.0f, 0.0f, 0.0f};
    c->setAnimSlotCount(1);
    c->setPlay(1);
    mpCounter = doubleunits::onStation(mStation, c, 15);
    auto* r = new cUnitGuiEx;
    chanceSetLayout(r, "QD/mini/c_game05/gui/res_wup");
    r->mPriority = 0xa000;
    r->setDrawView(view);
    // Two slots, because the doubling mark in slot 1 plays over the number that slot 0 keeps on
    // show.
    r->setAnimSlotCount(2);
    r->setPlay(1);
    mpResult = doubleunits::onStation(mStation, r, 15);
}

void cQdUnitDoubleupMedalCtrl::setAmount(uint16_t n) {
    mAmount = n;
    if (mpCounter) {
        mpCounter->setAnimVariable(0, 0, n);
        mpCounter->playAnim(0, "cnt_medal_loop", 1);
    }
}

// Commands 1, 3 and 10 are the entry points: show the gain, count the doubling, show the loss. The
// first two end in mDone, but the loss ends in mLoseDone, which is not cleared here.
bool cQdUnitDoubleupMedalCtrl::give(uint32_t command) {
    if (mCommand != 0) return false;
    mCommand = command;
    mDone = 0;
    return true;
}

void cQdUnitDoubleupMedalCtrl::move() {
    if (doubleunits::blocked(mpSub)) return;
    const float dt = doubleunits::seconds(mDeltaTime);
    cQdUnitSatelliteManager* m = nQdParty::manager(mStation);
    switch (mCommand) {
    case 1:
        if (m && m->mNotice) m->mNotice->showMedalGet(mAmount, true, 0);
        // With mPay set this only asks for the credit; sync() carries it out. The command itself
        // is done once the notice has closed.
        if (mPay) {
            mPayRequest = 1;
            chanceShow(mpCounter, false);
        }
        if (mAmount == 80) chanceSe(mStation, 3, 3);
        mCommand = 2;
        break;
    case 2:
        if (!nQdParty::noticeOpen(mStation)) {
            mDone = 1;
            mCommand = 0;
        }
        break;
    case 3:
        // The count starts at half the new amount, which is the stake before doubling: 10 starts
        // at 5, 20 at 10, 40 at 20, and anything else at 40, as fits 80.
        mCounted = mAmount == 10 ? 5 : mAmount == 20 ? 10 : mAmount == 40 ? 20 : 40;
        if (mpResult) {
            mpResult->setAnimVariable(0, 0, mCounted);
            mpResult->playAnim(0, "begin", 1);
            mpResult->setAnimFrame(0, 0.0f);
            chanceShow(mpResult, true);
        }
        chanceSe(mStation, 3, 3);
        mTimer = 0.0f;
        mCommand = 4;
        break;
    case 4:
        if ((mTimer += dt) >= 1.5f) {
            if (mpResult) mpResult->playAnim(1, "x2", 1);
            chanceSe(mStation, 1, 19);
            mCommand = 5;
        }
        break;
    case 5:
        if (chanceSlotEnded(mpResult, 1)) {
            mTimer = 0.0f;
            mTick = 0.0f;
            mCommand = 6;
        }
        break;
    case 6:
        mTick += dt;
        // One medal for each 0.05 seconds, so 5 to 10 takes 0.25 seconds and 40 to 80 takes 2. The
        // loop makes up for a long frame by adding several at once, and the second test stops it
        // at the amount.
        while (mTick >= 0.05f && mCounted < mAmount) {
            mTick -= 0.05f;
            ++mCounted;
            if (mpResult) mpResult->setAnimVariable(0, 0, mCounted);
        }
        if (mCounted >= mAmount) {
            if (mpResult) mpResult->playAnim(0, "loop", 1);
            mTimer = 0.0f;
            mCommand = 7;
        }
        break;
    case 7:
        mTimer += dt;
        if (mTimer >= 1.0f && chanceSlotEnded(mpResult, 0)) {
            if (mpResult) mpResult->playAnim(0, "end", 1);
            // The coin flies from under the window to the counter in 16 frame units.
            mCoin = {0.0f, 120.0f, 500.0f, 0.0f};
            const float tx = chdouble::leftSide(mStation) ? -258.0f : 238.0f, ty = 152.0f;
            mSpeed = {0.0f, 0.0f, 0.0f, 0.0f};
            // The speed grows before it is added to the position, so after n passes the coin has
            // gone accel * n * (n + 1) / 2. For 16 passes that is 136 times accel, hence the
            // divisor. On the left side y has 32 to go, which gives about 0.235 a pass. A change
            // to the 16 in command 8 needs a new divisor.
            mAccel = {(tx - mCoin.x) / 136.0f, (ty - mCoin.y) / 136.0f, 0.0f, 0.0f};
            mFlight = 0.0f;
            if (uEffect* e = cHvtSysUtility::newEffect("QD/cmn/eff/efl/eff_tib_b", stationBitMask(mStation))) {
                e->mPos = {mCoin.x, mCoin.y, mCoin.z, 0.0f};
                mpCoin = doubleunits::onStation(mStation, e, 14);
            }
            chanceSe(mStation, 1, 2);
            mCommand = 8;
        }
        break;
    case 8:
        mSpeed.x += mAccel.x * mDeltaTime;
        mSpeed.y += mAccel.y * mDeltaTime;
        mCoin.x += mSpeed.x;
        mCoin.y += mSpeed.y;
        if (mpCoin) mpCoin->mPos = {mCoin.x, mCoin.y, mCoin.z, 0.0f};
        mFlight += mDeltaTime;
        if (mFlight >= 16.0f) {
            killAndClear(mpCoin);
            // The coin goes when its flight is over, but the counter isn't raised until the result
            // window has finished its closing animation. Until then this step is passed through
            // again.
            if (chanceSlotEnded(mpResult, 0)) {
                chanceShow(mpResult, false);
                if (mpCounter) {
                    mpCounter->setAnimVariable(0, 0, mAmount);
                    mpCounter->playAnim(0, "cnt_medal_inc", 1);
                }
                chanceSe(mStation, 1, 18);
                mCommand = 9;
            }
        }
        break;
    case 9:
        if (chanceSlotEnded(mpCounter, 0)) {
            if (mpCounter) mpCounter->playAnim(0, "cnt_medal_loop", 1);
            mDone = 1;
            mCommand = 0;
        }
        break;
    case 10:
        if (mpCounter) {
            // Just the number on show drops to zero; mAmount keeps its value.
            mpCounter->setAnimVariable(0, 0, 0);
            mpCounter->playAnim(0, "cnt_medal_inc", 1);
        }
        doubleunits::event(mStation, 31);
        chanceSe(mStation, 3, 8);
        mCommand = 11;
        break;
    case 11:
        // Waits for both the counter's animation and the notice, whichever takes longer.
        if (chanceSlotEnded(mpCounter, 0) && !nQdParty::noticeOpen(mStation)) {
            if (mpCounter) mpCounter->playAnim(0, "cnt_medal_loop", 1);
            mLoseDone = 1;
            mCommand = 0;
        }
        break;
    default: break;
    }
}

// The credit and the block that says it is paid in one frame.
void cQdUnitDoubleupMedalCtrl::sync() {
    if (!mPayRequest) return;
    // The request is cleared before the credit is given, so one request pays once however often
    // sync() is called. The amount is read here and not when the request was made, so it must stay
    // unchanged in between.
    mPayRequest = 0;
    if (cQdUnitSatelliteManager* m = nQdParty::manager(mStation)) m->addCredit(mAmount);
    if (mpSub) mpSub->finishWithMedals(mAmount);
}

void cQdUnitDoubleupMedalCtrl::kill() {
    killAndClear(mpCounter);
    killAndClear(mpResult);
    killAndClear(mpCoin);
    cUnit::kill();
}

// ---- the character ----

cQdModelDoubleupPlayer::cQdModelDoubleupPlayer(int32_t station) : mStation(station) {}

void cQdModelDoubleupPlayer::playNo(int32_t no, float interpolation, bool loop) {
    doubleunits::play(mMotion, this, no, interpolation, loop);
}

// 0 turns the character left, 1 right, and any other value sets the angle to zero. Facing 2 is
// used for the jump and the result, and IDLE leaves the motion alone while it holds.
void cQdModelDoubleupPlayer::face(uint32_t facing) {
    mFacing = facing;
    const float yaw = facing == 0 ? -kYaw : facing == 1 ? kYaw : 0.0f;
    setAngle(vector3{0.0f, yaw, 0.0f, 0.0f});
}

void cQdModelDoubleupPlayer::start() {
    mpSub = doubleunits::subOf(mStation);
    const QdStationCharacter& c = stationCharacter(mStation);
    cHvtSysUtility::loadModelResources(this, c.model, c.motions, c.sequence);
    setDrawView(stationBitMask(mStation));
    uint32_t off = 0;
    // These six parts are put in the mask with no bit set in the value, which switches them off:
    // the mask comes to 0x1B60000.
    for (uint32_t b : {17u, 18u, 20u, 21u, 23u, 24u}) off |= 1u << b;
    setSequenceOverride(0, off, 0);
    const bool left = chdouble::leftSide(mStation);
    // The character starts at the outer side, turned inward, and WALK_IN brings it to the middle
    // block: from -270 to -151.2 on the left layout, from 270 to 150.6 on the right.
    mPos = {left ? -270.0f : 270.0f, 0.0f, 400.0f, 0.0f};
    face(left ? 1 : 0);
    playNo(left ? 2 : 1, 10.0f, true);
    // Screen positions of the cursors, 112 apart and the same for both layouts. They are fixed
    // numbers and don't follow from blockX(), so a change to the block spacing needs a matching
    // change here.
    const float xs[chdouble::kBlocks] = {256.0f, 368.0f, 480.0f, 592.0f, 704.0f};
    for (int32_t i = 0; i < chdouble::kBlocks; ++i) {
        auto* g = new cUnitGuiEx;
        chanceSetLayout(g, "QD/cmn/txt/gui/select");
        g->setDrawView(stationBitMask(mStation));
        g->mPriority = 0x6000;
        g->setAnimSlotCount(1);
        g->stopAnim(0);
        chanceShow(g, false);
        g->setAnimFrame(0, 0.0f);
        g->setPlay(1);
        g->mPosition = {xs[i], 344.0f, 0.0f, 0.0f};
        mpCursors[i] = doubleunits::onStation(mStation, g, 15);
    }
    cUnitModelEx::start();
}

void cQdModelDoubleupPlayer::updateCursors() {
    if (mShownBlock == mBlock) return;
    mShownBlock = mBlock;
    for (int32_t i = 0; i < chdouble::kBlocks; ++i)
        if (mpCursors[i]) mpCursors[i]->playAnim(0, i == mBlock ? "up_on" : "up_off", i == mBlock ? -1 : 1);
}

void cQdModelDoubleupPlayer::move() {
    // The whole pass is left out while blocked, the base move() included, unlike in the windows
    // and block models, which still run theirs.
    if (doubleunits::blocked(mpSub)) return;
    mMotion.advance(mDeltaTime);
    const float dt = doubleunits::seconds(mDeltaTime);
    const auto idleMotion = [this] {
        const int32_t want = mFacing == 0 ? 1 : 2;
        // Started only when another motion is playing; otherwise the loop would begin again on
        // each pass.
        if (mMotion.number() != want) playNo(want, 10.0f, true);
    };
    switch (mState) {
    case IDLE:
        if (mFacing != 2) {
            face(mFacing);
            idleMotion();
        }
        // Requests are taken in this order, one at a time and only from IDLE. One that comes
        // during another state keeps its flag and waits.
        if (mWalkInRequest) mState = WALK_IN;
        else if (mChooseRequest) mState = CHOOSE;
        else if (mResultRequest) mState = RESULT;
        break;
    case WALK_IN: {
        const float target = chdouble::blockX(mStation, 2);
        const bool right = target > mPos.x;
        face(right ? 1 : 0);
        if (mMotion.number() != 5) playNo(5, 10.0f, true);
        const float step = mWalkSpeed * mDeltaTime;
        // Within one step of the target the position is set exactly, so the character neither
        // overshoots nor turns back and forth around it.
        if (std::fabs(target - mPos.x) <= step) {
            mPos.x = target;
            mState = IDLE;
            mWalkInDone = 1;
            mWalkInRequest = 0;
        } else {
            mPos.x += right ? step : -step;
        }
        break;
    }
    case CHOOSE: {
        if (mChooseRequest) {
            mChooseRequest = 0;
            // No block has this number, so updateCursors() is made to set the five cursors afresh.
            // It then stores the current block, which keeps the move sound below silent on entry.
            mShownBlock = 0xFFFF;
            for (auto* g : mpCursors) chanceShow(g, true);
            updateCursors();
            mTimer = 0.0f;
            mChosen = mCountdownShown = 0;
            doubleunits::prompt(mStation, 10);
            doubleunits::lamps(mStation, 1);
        }
        const int32_t d = doubleunits::horizontal(mStation);
        // A walk runs from block to block, and the direction is read again only on arrival:
        // released or at the end of the row stops it, held goes on, reversed turns it round. The
        // button and the 30 second limit are looked at only while the character stands, so the
        // jump starts exactly under a block.
        if (mMoving) {
            const int32_t next = int32_t(mBlock) + mWalkDir;
            const float target = chdouble::blockX(mStation, next);
            const float step = mWalkSpeed * mDeltaTime;
            if (std::fabs(target - mPos.x) <= step) {
                mPos.x = target;
                mBlock = uint16_t(next);
                const bool edge = (mWalkDir > 0 && mBlock == 4) || (mWalkDir < 0 && mBlock == 0);
                if (d == 0 || edge) {
                    mMoving = 0;
                } else if ((d > 0) != (mWalkDir > 0)) {
                    mWalkDir = -mWalkDir;
                    face(mWalkDir > 0 ? 1 : 0);
                }
            } else {
                mPos.x += mWalkDir > 0 ? step : -step;
            }
        } else if (doubleunits::cPressed(mStation) || mTimer >= 30.0f) {
            for (auto* g : mpCursors) chanceShow(g, false);
            mChosen = 1;
            doubleunits::prompt(mStation, -1);
            doubleunits::lamps(mStation, 0);
            doubleunits::killNotice(mStation);
            mState = JUMP;
            mJumpStep = 0;
            mEntered = 0;
            // Leaves the whole case, so the cursor sound and the timer below are skipped; the
            // footsteps and the base move() still run.
            break;
        } else if (d < 0 && mBlock > 0) {
            mWalkDir = -1;
            face(0);
            playNo(5, 10.0f, true);
            mMoving = 1;
        } else if (d > 0 && mBlock < 4) {
            mWalkDir = 1;
            face(1);
            playNo(5, 10.0f, true);
            mMoving = 1;
        } else {
            idleMotion();
        }
        if (mShownBlock != mBlock) {
            updateCursors();
            chanceSe(mStation, 1, 131);
        }
        if (!mChosen) {
            mTimer += dt;
            if (mTimer >= 27.0f && !mCountdownShown) {
                doubleunits::event(mStation, 20);
                mCountdownShown = 1;
            }
        }
        break;
    }
    case JUMP: {
        if (!mEntered) {
            mEntered = 1;
            KxRandom& r = mpSub && mpSub->mpRandom ? *mpSub->mpRandom : gRandom;
            // One of three jump motions, 10, 13 or 14, for looks only: the branch below treats
            // them alike. The number comes from the sub area's generator when it has one.
            const uint32_t k = r.next() % 3;
            playNo(k == 1 ? 13 : k == 2 ? 14 : 10, 10.0f);
            // Speed squared over twice the gravity gives a rise of 54 / 2 = 27 units, whatever
            // mGravity is. The true peak is slightly higher, since a pass adds the old speed
            // before gravity reduces it.
            mVelocity = {0.0f, std::sqrt(mGravity * 54.0f), 0.0f, 0.0f};
            mHit = 0;
            chanceSe(mStation, 2, 2);
            face(2);
        }
        const int32_t m = mMotion.number();
        if (m == 10 || m == 13 || m == 14) {
            mPos.y += mVelocity.y;
            // The top of the jump is taken from the speed and not from a collision, and mHit
            // reports it there. Opening the block is left to whoever reads mHit and mBlock.
            if (mVelocity.y <= 0.0f) {
                playNo(11, 10.0f);
                mHit = 1;
            }
            mVelocity.y -= mGravity;
        } else if (m == 11) {
            // The landing motion starts while the next position is still up to 6.75 above the
            // floor, so that its blend is under way at touchdown.
            if (mPos.y + mVelocity.y <= 6.75f) {
                playNo(12, 10.0f);
                mJumpStep = 1;
            }
            mPos.y += mVelocity.y;
            mVelocity.y -= mGravity;
        } else if (m == 12) {
            // Step 1 is the rest of the fall, down to the floor, where y is set to exactly zero;
            // step 2 waits for the landing motion to end. Only then is the choice reported done.
            if (mJumpStep == 1) {
                mPos.y += mVelocity.y;
                mVelocity.y -= mGravity;
                if (mPos.y <= 0.0f) {
                    mPos.y = 0.0f;
                    chanceSe(mStation, 2, 4);
                    mJumpStep = 2;
                }
            } else if (mJumpStep == 2 && mMotion.ended()) {
                mChooseDone = 1;
                mState = IDLE;
                face(chdouble::leftSide(mStation) ? 1 : 0);
            }
        }
        break;
    }
    case RESULT:
        // mResultShown marks that the motion has been started, so the end test can't see the end
        // of the motion before it. It is cleared at the end for the next result.
        if (!mResultShown) {
            mResultShown = 1;
            face(2);
            playNo(53, 10.0f);
        } else if (mMotion.ended()) {
            playNo(0, 10.0f, true);
            mResultDone = 1;
            mResultRequest = 0;
            mResultShown = 0;
            mState = IDLE;
            face(chdouble::leftSide(mStation) ? 1 : 0);
        }
        break;
    default: break;
    }
    // Footsteps of the walk: frames 4 and 20, once a pass.
    if (mMotion.number() == 5) {
        const float f = mMotion.clock.frame;
        // Each footstep has its own bit in mFootstep, and both are cleared when the looping motion
        // is back below frame 4. Testing for at least 4 and 20, not for the exact frames, keeps a
        // step from being lost when the clock jumps past it.
        if (f < 4.0f) mFootstep = 0;
        if (f >= 4.0f && !(mFootstep & 1)) {
            chanceSe(mStation, 2, 0);
            mFootstep |= 1;
        }
        if (f >= 20.0f && !(mFootstep & 2)) {
            chanceSe(mStation, 2, 1);
            mFootstep |= 2;
        }
    }
    cUnitModelEx::move();
}

void cQdModelDoubleupPlayer::kill() {
    for (auto*& g : mpCursors) killAndClear(g);
    cUnitModelEx::kill();
}
