/*
 * Directs the bonus wheel for one station: it builds the wheel, targets, panels and scene, and
 * runs them through phases that a caller requests one at a time. Each phase is a chain of steps
 * advanced by move(), which clears mBusy when a step reaches kEndStep. Most steps ask a unit for
 * an action and try again next frame if it refuses, then wait for that action to be done. At a
 * stop, decideStop() works out the result before the character flies, and the remaining steps act
 * it out.
 */
#include "game/jackpot/bonus/cQdUnitJpBonusRoulette.h"

#include "engine/app/uScheduler.h"
#include "engine/collision/KxRandom.h"
#include "engine/gui/cUnitGuiEx.h"
#include "engine/light/uLight.h"
#include "engine/scene/uCamera.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/cabinet/cQdUnitScreenDraw.h"
#include "game/cabinet/cQdUnitSound.h"
#include "game/cabinet/cQdUnitStControlPanel.h"
#include "game/cabinet/cQdUnitStFrame.h"
#include "game/cabinet/cQdUnitStNotice.h"
#include "game/jackpot/bonus/cQdUnitJpBonusModelBoard.h"
#include "game/jackpot/bonus/cQdUnitJpBonusModelGear.h"
#include "game/jackpot/bonus/cQdUnitJpBonusModelPanel.h"
#include "game/jackpot/bonus/cQdUnitJpBonusModelPlayer.h"
#include "game/jackpot/bonus/cQdUnitJpBonusModelTarget.h"
#include "game/jackpot/bonus/cQdUnitJpBonusScene.h"
#include "game/jackpot/cQdUnitJpLotModels.h"
#include "game/party/QdPartyLinks.h"
#include "game/shell/QdMainAreaLinks.h"
#include "game/shell/QdUnitLists.h"
#include "game/shell/cQdSysSystem.h"
#include "game/shell/cQdUnitSubAreaBase.h"

#include <cmath>

KX_IMPLEMENT_CLASS_RECORD(cQdUnitJpBonusRoulette, cUnit)

uScheduler* qdJpPlaySchedule(cQdUnitSubAreaBase* owner, const char* path);

namespace {

struct BonusLight {
    bool point;
    const char* name;
    bool second;   // in the second light schedule
};
constexpr BonusLight kBonusLights[9] = {
    {false, "Infinite01G1", false}, {false, "Infinite02G1", false}, {true, "Point01G1", false},
    {true, "Point02G1", false},     {true, "Point01G2", false},     {true, "Point02G2", false},
    {true, "Point01G3", true},      {true, "Point01G4", true},      {true, "Point02G3", true},
};

} // namespace

// A light or camera the schedule lacks is waited for, as the data must
// hold it; the message log says once which name is missing.
cUnit* qdJpBonusFind(const uScheduler* schedule, const KxDTI* type, const char* name) {
    // Null can mean no schedule, no such track, or a track whose unit is not there yet. Callers
    // treat all three alike and try again next frame.
    const int32_t i = schedule ? schedule->findUnit(type, name) : -1;
    cUnit* u = i >= 0 ? schedule->getUnit(uint32_t(i)) : nullptr;
    // Only a loaded schedule without such a track is missing it.
    if (i < 0 && schedule && schedule->getScheduler()) {
        if (cQdSysSystem* sys = cQdSysSystem::getInstance()) sys->logOnce(name, name);
    }
    return u;
}

cQdUnitJpBonusRoulette::cQdUnitJpBonusRoulette(int32_t station, int32_t level) : mStation(station), mLevel(level) {
    setBits(FLAG_DRAW, false);
    mSubArea = nQdParty::stationSubArea(station);
}

// Bit i gives panel i a prize: 0xAA is panels 1, 3, 5 and 7, 0xBA adds panel 4, and 0x54, used for
// every other level, is panels 2, 4 and 6. Bit 0 is clear in each, matching panel 0, which holds
// nothing.
uint32_t cQdUnitJpBonusRoulette::panelMask(int32_t level) { return level == 2 ? 0xAA : level == 3 ? 0xBA : 0x54; }

// Takes over the unit: if there is no sub area or it refuses the unit, the unit is deleted here,
// so the caller must drop its pointer when this returns false.
bool cQdUnitJpBonusRoulette::add(cUnit* unit, uint32_t line, cUnit* parent) {
    if (!unit) return false;
    unit->setDrawView(uint32_t(mView));
    if (uCoord* c = kxCast<uCoord>(unit)) c->mpParent = kxCast<uCoord>(parent);
    if (mSubArea && mSubArea->addUnit(unit, line)) return true;
    delete unit;
    return false;
}

void cQdUnitJpBonusRoulette::start() {
    mCamSchedule = qdJpPlaySchedule(mSubArea, "QD/jp/sch/obj/obj_lot00/obj_lot00_cam");
    mLightSchedule = qdJpPlaySchedule(mSubArea, "QD/jp/sch/obj/obj_lot00/obj_lot00_lgt");
    mLightSchedule2 = qdJpPlaySchedule(mSubArea, "QD/jp/sch/obj/obj_lot10/obj_lot10_lgt");
    const int32_t s = mStation;
    // Turns a failed add into null, so that no member is left pointing at a deleted unit. The rest
    // of the code therefore tests each unit before use.
    auto make = [&](auto* unit, uint32_t line, cUnit* parent = nullptr) {
        return add(unit, line, parent) ? unit : nullptr;
    };
    mCameraShaker = make(new cQdUnitJpLotCamera(s), 21);
    mLight = make(new cQdUnitJpLotLight(s), 21);
    if (mLight) mLight->mOn = 0;
    // Parents come before their children: the wheel hangs on the base, and the board, targets and
    // panels hang on the wheel and turn with it.
    mWheelBase = make(new cQdUnitJpLotModelRoulette(s), 11);
    mWheel = make(new cQdUnitJpLotModelRot(s), 11, mWheelBase);
    mGear = make(new cQdUnitJpBonusModelGear(s), 11, mWheelBase);
    mBoard = make(new cQdUnitJpBonusModelBoard(s), 12, mWheel);
    for (uint32_t i = 0; i < kSlots; ++i) {
        mTargets[i] = make(new cQdUnitJpBonusModelTarget(s, int32_t(i), mLevel), 12, mWheel);
        // Each slot takes its angle from its target, so decideStop() compares the wheel with the
        // same mirrored layout. A slot whose target could not be added gets 0.
        const float a = mTargets[i] ? mTargets[i]->mWheelAngle : 0.0f;
        mSlots[i].angle = a < 0.0f ? a + 360.0f : a;
    }
    for (uint32_t i = 0; i < kSlots; ++i) mPanels[i] = make(new cQdUnitJpBonusModelPanel(s, int32_t(i)), 12, mWheel);
    // The scene is added directly because it gets no draw view or parent here; the ownership rule
    // is the same as in add().
    if (cQdUnitJpBonusScene* scene = new cQdUnitJpBonusScene(s, mLevel)) {
        if (mSubArea && mSubArea->addUnit(scene, 11)) mScene = scene;
        else delete scene;
    }
}

// Refused while a phase is running, so the caller has to ask again. n must be 1 to 6: move() has
// no step chain for other numbers, and the phase would stay busy.
bool cQdUnitJpBonusRoulette::requestPhase(int32_t n) {
    if (mBusy) return false;
    mPhase = n;
    mStep = 1;
    mBusy = 1;
    mTimer = 0.0f;
    mPanelsAsked = 0;
    mAsked = 0;
    return true;
}

// The four units shared with the lot stage are stopped through mPaused, the bonus units through
// mFrozen. Panels go through their own freeze() so that their keys stop too.
void cQdUnitJpBonusRoulette::freeze() {
    mFrozen = 1;
    for (QdJpLotStageUnit* u : {static_cast<QdJpLotStageUnit*>(mCameraShaker), static_cast<QdJpLotStageUnit*>(mLight),
                                static_cast<QdJpLotStageUnit*>(mWheelBase), static_cast<QdJpLotStageUnit*>(mWheel)})
        if (u) u->mPaused = 1;
    if (mGear) mGear->mFrozen = 1;
    if (mBoard) mBoard->mFrozen = 1;
    for (cQdUnitJpBonusModelTarget* t : mTargets)
        if (t) t->mFrozen = 1;
    for (cQdUnitJpBonusModelPanel* p : mPanels)
        if (p) p->freeze();
    if (mScene) mScene->freeze();
}

// The camera schedule is normally gone by now, since phasePrepare() releases it once the camera
// has been copied.
void cQdUnitJpBonusRoulette::kill() {
    killAndClear(mCamSchedule);
    killAndClear(mLightSchedule);
    killAndClear(mLightSchedule2);
    killAndClear(mCamera);
    killAndClear(mCameraShaker);
    killAndClear(mLight);
    killAndClear(mWheelBase);
    killAndClear(mWheel);
    killAndClear(mGear);
    killAndClear(mBoard);
    for (cQdUnitJpBonusModelTarget*& t : mTargets) killAndClear(t);
    for (cQdUnitJpBonusModelPanel*& p : mPanels) killAndClear(p);
    killAndClear(mScene);
    cUnit::kill();
}

void cQdUnitJpBonusRoulette::stationSe(uint32_t bank, int32_t no) const {
    if (cQdUnitSound* snd = nQdMainArea::sound()) snd->playStationSe(uint32_t(mStation), bank, no);
}

void cQdUnitJpBonusRoulette::allStationsSe(uint32_t bank, int32_t no) {
    if (cQdUnitSound* snd = nQdMainArea::sound()) snd->playAllStationsSe(no, bank);
}

void cQdUnitJpBonusRoulette::shake(float seconds, int32_t mode) {
    if (mCameraShaker) mCameraShaker->requestShake(seconds, mode);
}

void cQdUnitJpBonusRoulette::move() {
    if (mFrozen) return;
    mFrameDelta = mDeltaTime;
    if (!mBusy) return;
    switch (mPhase) {
    case 1: phasePrepare(); break;
    case 2: phaseAppearance(); break;
    case 3: phaseIntroduction(); break;
    case 4: phaseStop(); break;
    case 5: phaseEnd(); break;
    case 6: phaseResult(); break;
    default: break;
    }
    // Tested after the phase has run, so the phase ends in the same frame in which its last step
    // finishes.
    if (mStep == kEndStep) mBusy = 0;
}

// ---- phase 1: lights and camera ----

void cQdUnitJpBonusRoulette::phasePrepare() {
    if (mStep == 1) {
        // All nine lights are looked up again each frame until every one is found in the same
        // pass; a single missing light holds the phase here.
        bool all = true;
        for (const BonusLight& l : kBonusLights) {
            const KxDTI* type = l.point ? &uPointLight::DTI : &uInfiniteLight::DTI;
            cUnit* u = qdJpBonusFind(l.second ? mLightSchedule2 : mLightSchedule, type, l.name);
            if (!u) {
                all = false;
                continue;
            }
            u->setDrawView(uint32_t(mView));
            if (mLight && l.second && l.name[5] == '2') {
                mLight->mpLight = kxCast<uPointLight>(u);
                mLight->mReady = 1;
                mLight->mOn = 1;
            }
        }
        if (all) mStep = 2;
        return;
    }
    if (mStep == 2) {
        if (!mCamera) {
            cUnit* found = qdJpBonusFind(mCamSchedule, &uOrthoCamera::DTI, "cam_l");
            if (!found) return;
            found->setDrawView(uint32_t(mView));
            // The schedule's camera only lends its parameters. They are copied into a camera owned
            // by this unit, which is why the schedule can be killed right after.
            uOrthoCamera* cam = new uOrthoCamera;
            if (cam) {
                copyCameraParams(kxCast<uOrthoCamera>(found), cam);
                cam->setDrawView(uint32_t(mView));
                if (mSubArea && mSubArea->addUnit(cam, 18)) {
                    mCamera = cam;
                    cQdSysSystem* sys = cQdSysSystem::getInstance();
                    if (sys && sys->mpScreenDraw) sys->mpScreenDraw->setCenterCamera(cam);
                    if (mCameraShaker) mCameraShaker->attachCamera(cam);
                } else {
                    delete cam;
                }
            }
            killAndClear(mCamSchedule);
        }
        mStep = kEndStep;
    }
}

// ---- phases 2, 3: appearance and introduction ----

void cQdUnitJpBonusRoulette::phaseAppearance() {
    if (mStep == 1) {
        if (mScene && !mScene->requestAction(2)) return;
        // The player fills these lengths in its action 1. Length 1 matters most later:
        // decideStop() uses it to foresee the wheel's angle, and step 7 of the stop waits for it.
        if (mScene && mScene->mPlayer) {
            mMotionLength1 = mScene->mPlayer->mMotion1Length;
            mMotionLength2 = mScene->mPlayer->mMotion2Length;
            mMotionLength3 = mScene->mPlayer->mMotion3Length;
        }
        mPanelMask = panelMask(mLevel);
        // At level 1 the mask 0x54 gives hasPrize 1 to panels 2, 4 and 6 and 0 to the rest.
        for (uint32_t i = 0; i < kSlots; ++i)
            if (mPanels[i]) mPanels[i]->prepareContent(int32_t((mPanelMask >> i) & 1u), mLevel, int32_t(i));
        mStep = 4;
        return;
    }
    if (!mScene || mScene->isActionDone(2)) mStep = kEndStep;
}

void cQdUnitJpBonusRoulette::phaseIntroduction() {
    switch (mStep) {
    case 1:
        if (!mScene || mScene->requestAction(3)) mStep = 2;
        break;
    case 2:
        if (!mScene || mScene->mSignal) mStep = 3;
        break;
    case 3: {
        bool last = false;
        for (uint32_t i = 0; i < kSlots; ++i) {
            // The mask keeps a panel that has accepted from being asked again. The step moves on
            // once panel 7 has accepted.
            if (mPanelsAsked & (1u << i)) continue;
            if (!mPanels[i] || mPanels[i]->requestAction(1)) {
                mPanelsAsked = uint8_t(mPanelsAsked | (1u << i));
                if (i == kSlots - 1) last = true;
            }
        }
        if (last) mStep = 4;
        break;
    }
    case 4:
        if (!mPanels[0] || mPanels[0]->isActionDone(1)) mStep = 5;
        break;
    case 5:
        if (!mScene || mScene->isActionDone(3)) mStep = kEndStep;
        break;
    default: break;
    }
}

// ---- phase 4: one stop ----

void cQdUnitJpBonusRoulette::showStopPrompt(bool on) {
    // A prompt still showing is ended first in both cases. The lamps follow the prompt even if the
    // station has no control panel.
    cQdUnitSatelliteManager* m = nQdParty::manager(mStation);
    if (!m) return;
    if (cQdUnitStControlPanel* panel = m->mControlPanel) {
        panel->endPrompt();
        if (on && panel->mpPromptGui) panel->mpPromptGui->playAnim(0, "push_b_begin", 1);
        panel->m_nMode = on ? 17 : cQdUnitStControlPanel::kInputsOnly;
    }
    m->setStartLamp(on ? 1 : 0);
    m->setBetLamp(on ? 1 : 0);
}

// Steps 1 to 3 spin the wheel up and wait, 4 and 5 run the prompt, 6 decides, 7 stops the wheel, 8
// to 10 play the landing, 11 waits for a hit panel, and 12 to 14 finish a collect-all.
void cQdUnitJpBonusRoulette::phaseStop() {
    cQdUnitSatelliteManager* m = nQdParty::manager(mStation);
    cQdUnitStTimer* timer = nQdParty::stationTimer(mStation);
    cQdUnitJpBonusModelPlayer* player = mScene ? mScene->mPlayer : nullptr;
    // A missing scene counts as done and as accepting, so the steps go on without it.
    const auto sceneDone = [&](int32_t a) { return !mScene || mScene->isActionDone(a); };
    const auto sceneAsk = [&](int32_t a) { return !mScene || mScene->requestAction(a); };
    switch (mStep) {
    case 1:
        // Each request is made once; the step goes on at the first refusal next frame.
        if (!(mAsked & 1)) {
            if (!sceneAsk(4)) return;
            mAsked |= 1;
        }
        if (!(mAsked & 2)) {
            if (mWheel && !mWheel->requestMode(18)) return;
            if (mWheel) mWheel->setSpin(12.0f, 3600.0f);
            mAsked |= 2;
        }
        // This request needs no bit in mAsked: nothing after it can return early, so once it is
        // accepted the step is over.
        if (mWheelBase && !mWheelBase->requestMode(18)) return;
        mAsked = 0;
        if (timer) timer->startCountdown(10);
        if (mWheelBase) mWheelBase->mBaseSpeed = 12.0f;
        if (mGear) mGear->mSpinSpeed = 6.0f;
        mResult = MISS;
        mResultReady = 0;
        allStationsSe(4, 20);
        mStep = 2;
        break;
    case 2:
        if (!sceneDone(4)) return;
        // A random wait of 0 to 0.4 seconds: a remainder of 3 gives 0.3 seconds, about nine
        // frames, as step 3 counts 30 frames to the second.
        mTimer = float(gRandom.next() % 5u) * 0.1f;
        mStep = 3;
        break;
    case 3:
        mTimer -= mFrameDelta / 30.0f;
        if (mTimer > 0.0f) return;
        if (m && m->mNotice) m->mNotice->showEvent(23, nullptr);
        stationSe(3, 1);
        mStep = 4;
        break;
    case 4:
        if (timer) timer->mPaused = 0;
        showStopPrompt(true);
        mTimer = 0.0f;
        mLastSecond = timer ? timer->mTime : 0;
        mStep = 5;
        break;
    case 5: {
        // Without a timer the time left reads 0, so the stop goes ahead at once instead of waiting
        // for a button.
        const int32_t left = timer ? timer->mTime : 0;
        const cQdUnitStControlPanel* panel = m ? m->mControlPanel : nullptr;
        const bool pressed = panel && (panel->mButtonA.trigger || panel->mButtonB.trigger);
        if (left > 0 && !pressed) {
            // Sounds once per change of the count, at 3, 2 and 1; at 0 the code goes on to the
            // stop instead.
            if (left != mLastSecond) {
                mLastSecond = left;
                if (left <= 3) stationSe(1, 44);
            }
            return;
        }
        showStopPrompt(false);
        if (timer) timer->stop();
        if (m && m->mNotice && m->mNotice->mpCurrent) m->mNotice->closeNotice(true);
        mStep = 6;
        break;
    }
    case 6:
        // The scene may refuse and bring this step back next frame. The bit keeps decideStop()
        // from running twice, which would count a key again and judge a wheel that has turned
        // further.
        if (!(mAsked & 4)) {
            mResult = decideStop();
            mAsked |= 4;
        }
        mSceneAction = mResult == TARGET ? 5 : mResult == COLLECT_ALL ? 7 : 6;
        if (!sceneAsk(mSceneAction)) return;
        mAsked = 0;
        mStep = 7;
        break;
    case 7:
        // The wheel keeps turning until the first flight motion has run its length, the same span
        // decideStop() added to the angle. A motion that is not there reads as 1e9 frames and does
        // not hold the step.
        if (player && player->currentFrame() < mMotionLength1) return;
        if (mWheel) mWheel->setSpin(0.0f, mStopAngle);
        if (mWheelBase) mWheelBase->mBaseSpeed = 0.0f;
        if (mGear) mGear->mSpinSpeed = 0.0f;
        allStationsSe(4, 30);
        if (mResult == TARGET) {
            // A direct call, not action 3, so the target breaks at once and sounds for this
            // station alone.
            if (cQdUnitJpBonusModelTarget* t = mTargets[mHitSlot]) t->shatter();
            // With the target gone, the next stop on this slot reaches the panel behind it, or on
            // slot 0 collects everything.
            mSlots[mHitSlot].enabled = 0;
            shake(0.5f, 8);
        }
        // Step 9 is a target hit whose scene action is already over; step 8 first waits for the
        // scene action. Both then share the landing code below.
        mStep = sceneDone(5) && mResult == TARGET ? 9 : 8;
        break;
    case 8:
    case 9: {
        if (mStep == 8 && !sceneDone(mSceneAction)) return;
        const int32_t landing = mResult == TARGET ? 8 : mResult == COLLECT_ALL ? 10 : 9;
        if (!sceneAsk(landing)) return;
        if (mStep == 8 && (mResult == PANEL || mResult == MISS)) {
            if (cQdUnitJpBonusModelPanel* p = mPanels[mHitSlot]) {
                // Without a player the zero vector makes the panel place the effect on its own
                // joint.
                vector3 at = player ? player->getJoint2Position() : vector3{0.0f, 0.0f, 0.0f, 0.0f};
                p->hit(at);
            }
            shake(0.5f, 8);
        } else if (mStep == 9) {
            stationSe(4, 28);
        }
        mSceneAction = landing;
        mStep = 10;
        break;
    }
    case 10:
        // The result is announced as the landing begins, before the wait for its end.
        mResultReady = 1;
        if (!sceneDone(mSceneAction)) return;
        if (mResult == PANEL) {
            mStep = 11;
        } else if (mResult == COLLECT_ALL) {
            for (uint32_t i = 0; i + 1 < kSlots; ++i) {
                if (mTargets[i]) mTargets[i]->requestShatter();
                if (mPanels[i]) mPanels[i]->requestAction(2);
            }
            // While target 7 refuses, the whole step is repeated next frame, including the
            // requests to the others.
            if (mTargets[7] && !mTargets[7]->requestShatter()) return;
            if (mPanels[7]) mPanels[7]->requestAction(2);
            shake(0.0f, 5);
            mStep = 12;
        } else {
            mStep = kEndStep;
        }
        break;
    case 11:
        if (!mPanels[mHitSlot] || mPanels[mHitSlot]->isActionDone(4)) mStep = kEndStep;
        break;
    case 12: {
        if (mTargets[0] && !mTargets[0]->isActionDone(3)) return;
        if (mPanels[0] && !mPanels[0]->isActionDone(2)) return;
        if (mGear) mGear->setFlagBit14(false);
        if (mBoard) mBoard->setFlagBit14(false);
        if (mCameraShaker) mCameraShaker->requestShake(0.0f, 0);
        bool key = false;
        // reveal() leaves mContent alone, so a key released by this collect-all still counts,
        // while a panel emptied by an earlier hit does not. With no key there is nothing to send
        // and the phase ends.
        for (const cQdUnitJpBonusModelPanel* p : mPanels) key = key || (p && p->holdsKey());
        mTimer = 0.0f;
        mStep = key ? 13 : kEndStep;
        break;
    }
    case 13:
        // The keys stay in view for 1.5 seconds, 45 frames at a delta of 1, before the panels send
        // them off.
        mTimer += mFrameDelta / 30.0f;
        if (mTimer < 1.5f) return;
        for (cQdUnitJpBonusModelPanel* p : mPanels)
            if (p) p->requestAction(3);
        mStep = 14;
        break;
    case 14:
        for (const cQdUnitJpBonusModelPanel* p : mPanels)
            if (p && !p->isActionDone(3)) return;
        mStep = kEndStep;
        break;
    default: break;
    }
}

// ---- phases 5, 6 ----

void cQdUnitJpBonusRoulette::phaseEnd() {
    if (mStep == 1) {
        if (mScene && !mScene->requestAction(11)) return;
        mStep = 2;
    } else if (!mScene || mScene->isActionDone(11)) {
        mStep = kEndStep;
    }
}

void cQdUnitJpBonusRoulette::phaseResult() {
    // Both steps work from the last stop's result, so the action requested and the one waited for
    // are the same.
    const int32_t a = mResult == COLLECT_ALL ? 12 : 13;
    if (mStep == 1) {
        if (mScene && !mScene->requestAction(a)) return;
        mStep = 2;
    } else if (!mScene || mScene->isActionDone(a)) {
        mStep = kEndStep;
    }
}

// ---- the decision ----

void cQdUnitJpBonusRoulette::countKey(const cQdUnitJpBonusModelPanel* p) {
    if (p->mKeyKind == 1) ++mStepCount1;
    else ++mStepCount0;
}

int32_t cQdUnitJpBonusRoulette::decideStop() {
    const float speed = mWheel ? mWheel->mSpeed : 0.0f;
    const float angle = mWheel ? mWheel->mAngle : 0.0f;
    // Foresees where the wheel will stand when the first flight motion ends. With speed 12, length
    // 40 and angle 100 this is 580, reduced below to 220; that falls in the window 202.5 to 247.5
    // around 225, which is slot 5 on the left side and slot 3 on the mirrored one.
    float a = speed * mMotionLength1 + angle;
    // From 720 on one subtraction would leave the angle outside every
    // window: it is reduced modulo 360, so one slot is always hit.
    if (a >= 720.0f) a = std::fmod(a, 360.0f);
    else if (a >= 360.0f) a -= 360.0f;
    // Negative angles are brought up, so -30 becomes 330, and a value that is not a number fails
    // both comparisons and becomes 0. An exact -360 comes out as 360, which the next line turns
    // into 0.
    if (!(a >= 0.0f)) a = a < 0.0f ? std::fmod(a, 360.0f) + 360.0f : 0.0f;
    if (a >= 360.0f) a = 0.0f;
    mHitSlot = 0;
    for (uint32_t i = 0; i < kSlots; ++i) {
        // Each window is 45 degrees wide and open at its upper end, so 22.5 belongs to the slot at
        // 45, not the one at 0. The shifted tests cover the seam: 350 matches slot angle 0 as -10,
        // and 10 matches slot angle 360 as 370.
        const float lo = mSlots[i].angle - 22.5f, hi = mSlots[i].angle + 22.5f;
        if ((a >= lo && a < hi) || (a + 360.0f >= lo && a + 360.0f < hi) || (a - 360.0f >= lo && a - 360.0f < hi)) {
            mHitSlot = int32_t(i);
            break;
        }
    }
    mStopAngle = a;
    mMedals = 0;
    const uint32_t h = uint32_t(mHitSlot);
    // A target still standing covers its panel, so it is tested first, on slot 0 as well.
    if (mSlots[h].enabled) {
        mMedals = mTargets[h] ? uint32_t(mTargets[h]->mMedalValue) : 0;
        return TARGET;
    }
    if (h == 0) {
        // Slot 0 is skipped because its target is already gone and its panel holds nothing. A
        // standing target worth 5 and a panel worth 7 give 12; a key panel adds 0 medals and is
        // counted as a key instead.
        for (uint32_t j = 1; j < kSlots; ++j) {
            if (mSlots[j].enabled && mTargets[j]) mMedals += uint32_t(mTargets[j]->mMedalValue);
            const cQdUnitJpBonusModelPanel* p = mPanels[j];
            if (p && p->mContent != 0) {
                mMedals += uint32_t(p->mMedalValue);
                if (p->holdsKey()) countKey(p);
            }
        }
        return COLLECT_ALL;
    }
    const cQdUnitJpBonusModelPanel* p = mPanels[h];
    // The panel still holds its prize at this point, since its hit spin empties it later. An empty
    // panel falls through to a miss with mMedals at 0.
    if (p && p->mContent == 1) {
        mMedals = uint32_t(p->mMedalValue);
        if (p->holdsKey()) countKey(p);
        return PANEL;
    }
    return MISS;
}
