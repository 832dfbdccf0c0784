/*
 * Runs the roulette stage of the jackpot lottery as a phase machine over units it builds itself.
 * start() creates the schedules, models, scene and medal and hands them to the station's sub area;
 * a unit that is refused is deleted and its pointer stays null. requestPhase() picks a phase, and
 * move() then calls that phase's function once a frame, which advances mStep until it reaches
 * kEndStep and mBusy drops. Steps work by asking a unit for a mode and returning when it refuses,
 * so the same step is tried again on the next move; sounds and shakes therefore come after the
 * requests that may be refused.
 */
#include "game/jackpot/cQdUnitJpLotRoulette.h"

#include "engine/app/rScheduler.h"
#include "engine/app/uScheduler.h"
#include "engine/light/uLight.h"
#include "engine/scene/uCamera.h"
#include "game/cabinet/cQdUnitScreenDraw.h"
#include "game/jackpot/cQdGuiJpLotTitle.h"
#include "game/jackpot/cQdUnitJackpotBgManager.h"
#include "game/jackpot/cQdUnitJpLotModels.h"
#include "game/jackpot/cQdUnitJpLotScene.h"
#include "game/party/QdPartyLinks.h"
#include "game/shell/QdFrameTime.h"
#include "game/shell/QdMainAreaLinks.h"
#include "game/shell/QdUnitLists.h"
#include "game/shell/cHvtSysUtility.h"
#include "game/shell/cQdUnitSubAreaBase.h"

KX_IMPLEMENT_CLASS_RECORD(cQdUnitJpLotRoulette, cUnit)

namespace {



} // namespace

// A stage schedule: playing, looping, on the owner's line 16.
uScheduler* qdJpPlaySchedule(cQdUnitSubAreaBase* owner, const char* path) {
    uScheduler* u = qdJpLoadSchedule(path, true);
    // The schedule has one owner at a time: if there is no sub area, or it refuses the unit, it is
    // deleted here and the caller gets null.
    if (u && (!owner || !owner->addUnit(u, 16))) {
        delete u;
        return nullptr;
    }
    return u;
}

// The unit of the schedule's track; a missing schedule gives the found
// sentinel (the schedule unit itself), so nobody waits on it.
cUnit* qdJpFindInSchedule(const uScheduler* s, const KxDTI* type, const char* name) {
    if (!s) return nullptr;
    // The sentinel is not a light or a camera, so callers compare it with the schedule pointer or
    // cast it before using it as one.
    if (!s->getScheduler()) return const_cast<uScheduler*>(s);
    const int32_t i = s->findUnit(type, name);
    // Null here means the track has no unit yet; phase1 stays on its step and looks again on the
    // next move.
    return i >= 0 ? s->getUnit(uint32_t(i)) : nullptr;
}

cQdUnitJpLotRoulette::cQdUnitJpLotRoulette(int32_t station, int32_t kind, uint16_t amount)
    : mStation(station), mKind(kind), mAmount(amount) {
    // This unit only steers others and has nothing of its own to draw.
    setBits(FLAG_DRAW, false);
    mpOwner = nQdParty::stationSubArea(station);
}

// Takes the unit over in either case: on true it sits on the owner's line, on false it is already
// deleted (or was null), so the caller must not keep the pointer.
bool cQdUnitJpLotRoulette::addOwned(cUnit* unit, uint32_t line) {
    if (!unit) return false;
    unit->setDrawView(mView);
    if (mpOwner && mpOwner->addUnit(unit, line)) return true;
    delete unit;
    return false;
}

void cQdUnitJpLotRoulette::start() {
    mpCamSchedule = qdJpPlaySchedule(mpOwner, "QD/jp/sch/obj/obj_lot00/obj_lot00_cam");
    mpLightSchedule = qdJpPlaySchedule(mpOwner, "QD/jp/sch/obj/obj_lot00/obj_lot00_lgt");
    mpStationLightSchedule = qdJpPlaySchedule(mpOwner, "QD/cmn/sch/obj/obj_lgt_st");
    const int32_t s = mStation;
    // Each unit is kept only once its owner took it.
    auto make = [&](auto* unit, uint32_t line) { return addOwned(unit, line) ? unit : nullptr; };
    // The parent pointer is copied at the time of the call, so the body must be made before the
    // axis, disc and aim, and the disc before the plates.
    auto on = [](auto* unit, uCoord* parent) {
        if (unit) unit->mpParent = parent;
        return unit;
    };
    mpCamera = make(new cQdUnitJpLotCamera(s), 21);
    mpLight = make(new cQdUnitJpLotLight(s), 21);
    mpBody = make(new cQdUnitJpLotModelRoulette(s), 11);
    // The plates ride on the disc, the disc, the axis and the aim on the body.
    mpAxis = on(make(new cQdUnitJpLotModelAxis(s), 11), mpBody);
    mpDisc = on(make(new cQdUnitJpLotModelRot(s), 11), mpBody);
    for (uint32_t i = 0; i < kSegments; ++i) {
        mpSegment[i] = on(make(new cQdUnitJpLotModelTarget(s, int32_t(i), mKind), 12), mpDisc);
    }
    mpStar = make(new cQdUnitJpLotModelStar(s), 12);
    if (mpStar) mpStar->requestMode(1);
    mpAim = on(make(new cQdUnitJpLotModelAim(s), 12), mpBody);
    // The scene goes to the owner directly instead of through addOwned, so no draw view is set on
    // it here.
    if (cQdUnitJpLotScene* scene = new cQdUnitJpLotScene(s)) {
        if (mpOwner && mpOwner->addUnit(scene, 11)) mpScene = scene;
        else delete scene;
    }
    mpJpMedal = make(new cQdUnitJpLotGuiJpMedal(s, mKind, mAmount), 12);
    if (mpJpMedal) mpJpMedal->requestMode(1);
}

// Refused while a phase runs. An accepted request zeroes mParam and both counters, so a caller
// that needs mParam has to set it after this returns true. mMiss and mDecided are left as they
// stand.
bool cQdUnitJpLotRoulette::requestPhase(int32_t n) {
    if (mBusy) return false;
    mPhase = n;
    mStep = 1;
    mBusy = 1;
    mParam = 0;
    mCounter = 0;
    mCounter2 = 0;
    return true;
}

bool cQdUnitJpLotRoulette::requestSceneFinish() { return mpScene && mpScene->requestPhase(15); }

// Halts this unit and everything it drives. The casts are needed because QdJpLotStageUnit is a
// second base of each class, at another address than the cUnit part; a null pointer stays null
// through the cast and is skipped in the loop.
void cQdUnitJpLotRoulette::abort() {
    mAbort = 1;
    for (QdJpLotStageUnit* u : {static_cast<QdJpLotStageUnit*>(mpCamera), static_cast<QdJpLotStageUnit*>(mpLight),
                                static_cast<QdJpLotStageUnit*>(mpBody), static_cast<QdJpLotStageUnit*>(mpAxis),
                                static_cast<QdJpLotStageUnit*>(mpDisc), static_cast<QdJpLotStageUnit*>(mpStar),
                                static_cast<QdJpLotStageUnit*>(mpAim)})
        if (u) u->mAbort = 1;
    for (cQdUnitJpLotModelTarget* t : mpSegment)
        if (t) t->mAbort = 1;
    if (mpJpMedal) mpJpMedal->mStop[0] = 1;
    if (mpScene) mpScene->abort();
}

// Clears each pointer as its unit is killed, and leaves the base class's kill for last.
void cQdUnitJpLotRoulette::kill() {
    killAndClear(mpCamSchedule);
    killAndClear(mpLightSchedule);
    killAndClear(mpStationLightSchedule);
    killAndClear(mpStageCamera);
    killAndClear(mpCamera);
    killAndClear(mpLight);
    killAndClear(mpBody);
    killAndClear(mpAxis);
    killAndClear(mpDisc);
    for (cQdUnitJpLotModelTarget*& t : mpSegment) killAndClear(t);
    killAndClear(mpStar);
    killAndClear(mpAim);
    killAndClear(mpJpMedal);
    killAndClear(mpScene);
    cUnit::kill();
}

// ---- the pieces of a phase ----

bool cQdUnitJpLotRoulette::wheel(int32_t mode, float speed, float angle) {
    // With no disc the turn counts as accepted, and wheelDone agrees, so the phases run through
    // without one.
    if (!mpDisc) return true;
    // The disc decides: if it is still busy nothing has been changed yet, and the caller can
    // simply repeat the step. Speed is in degrees a frame and angle in degrees, so wheel(3, 6,
    // 1440) asks for four turns, 240 frames at that speed.
    if (!mpDisc->requestMode(mode)) return false;
    mpDisc->setSpin(speed, angle);
    // The body follows only if it takes the same mode; its refusal does not hold up the disc.
    if (mpBody && mpBody->requestMode(mode)) mpBody->mBaseSpeed = speed;
    return true;
}

bool cQdUnitJpLotRoulette::wheelDone(int32_t mode) const { return !mpDisc || mpDisc->isModeDone(mode); }

void cQdUnitJpLotRoulette::segmentsMode(int32_t mode) {
    // Sets mode and pending directly, along with a near-zero transparency. A plate still busy with
    // its last mode is passed over and does not get this one later.
    for (cQdUnitJpLotModelTarget* t : mpSegment)
        if (t && !t->mPending) {
            t->mMode = mode;
            t->mPending = 1;
            t->mTransparency = 0.01f;
        }
}

bool cQdUnitJpLotRoulette::segmentsDone(int32_t mode) const {
    // Only the last plate is asked, and it stands for all ten.
    const cQdUnitJpLotModelTarget* last = mpSegment[kSegments - 1];
    return !last || last->isModeDone(mode);
}

void cQdUnitJpLotRoulette::shake(int32_t mode, float seconds) {
    if (mpCamera) mpCamera->requestShake(seconds, mode);
}

void cQdUnitJpLotRoulette::se(int32_t no) const {
    if (cQdUnitSound* snd = nQdMainArea::sound()) snd->playAllStationsSe(no, kJpLotteryBank);
}

void cQdUnitJpLotRoulette::lightOn(bool on) {
    if (mpLight) mpLight->mOn = on ? 1 : 0;
}

// Steps 7 and 8 of a spin that ends on its outcome: the game stops, the
// outcome is shown, and once the shake is over the outcome is decided.
void cQdUnitJpLotRoulette::outcomeSteps(int32_t sound, bool star) {
    // Shared by phases 5, 6, 8 and 9, which all keep steps 7 and 8 for it. A miss in phases 5 and
    // 6 can jump straight to step 9 and so never sets mDecided here.
    if (mStep == 7) {
        if (mpScene) mpScene->stopGame();
        if (star && mpStar) mpStar->requestMode(9);
        if (sound >= 0) se(sound);
        shake(6, 0.5f);
        if (mpAim) mpAim->requestMode(2);
        lightOn(false);
        segmentsMode(3);
        mStep = 8;
    } else if (!mpCamera || mpCamera->isIdleIn(6)) {
        se(4);
        lightOn(true);
        mDecided = 1;
        // Step 9 falls into the calling phase's default case, which ends the phase on the next
        // move.
        mStep = 9;
    }
}

// ---- the move ----

void cQdUnitJpLotRoulette::move() {
    mDelta = mDeltaTime;
    if (mPause || mAbort || !mBusy) return;
    switch (mPhase) {
    case 1: phase1(); break;
    case 2: phase2(); break;
    case 4: phase4(); break;
    case 5: phase5(); break;
    case 6: phase6(); break;
    case 7: phase7(); break;
    case 8:
    case 9: phase89(); break;
    case 10:
    case 11: phaseEnding(); break;
    default: mStep = kEndStep; break;
    }
    // Any step at or past the end closes the phase in this same move, so a new requestPhase is
    // accepted from here on. A phase number without a case ends at once in the same way.
    if (mStep >= kEndStep) {
        mStep = kEndStep;
        mBusy = 0;
    }
}

void cQdUnitJpLotRoulette::phase1() {
    if (mStep == 1) {
        static const char* const kNames[11] = {"Infinite01G1",  "Infinite02G1",  "Point01G1",     "Point02G1",
                                               "Point01G2",     "Point02G2",     "Infinite01G11", "Infinite02G11",
                                               "Infinite03G11", "Infinite04G11", "Infinite05G11"};
        bool all = true;
        for (uint32_t i = 0; i < 11; ++i) {
            // Lights found on an earlier move are kept, so only the ones still absent are looked
            // up again.
            if (mpLights[i]) continue;
            // Entries 2 to 5 are point lights, the rest infinite lights; the first six come from
            // the stage's schedule, the other five from the station's.
            const KxDTI* type = i >= 2 && i <= 5 ? &uPointLight::DTI : &uInfiniteLight::DTI;
            mpLights[i] = qdJpFindInSchedule(i < 6 ? mpLightSchedule : mpStationLightSchedule, type, kNames[i]);
            if (!mpLights[i]) {
                all = false;
                continue;
            }
            // The sentinel is a schedule, not a light, so its draw view is left alone.
            if (mpLights[i] != mpLightSchedule && mpLights[i] != mpStationLightSchedule) mpLights[i]->setDrawView(mView);
            // The last point light, Point02G2, is the one the light unit flips; mReady tells that
            // unit the search is over.
            if (i == 5 && mpLight) {
                mpLight->mpLight = kxCast<uPointLight>(mpLights[i]);
                mpLight->mReady = 1;
            }
        }
        if (all) mStep = 2;
    } else if (mStep == 2) {
        cUnit* cam = qdJpFindInSchedule(mpCamSchedule, &uOrthoCamera::DTI, "cam_l");
        if (!cam) return;
        if (uOrthoCamera* found = kxCast<uOrthoCamera>(cam)) {
            // The camera is copied because the schedule that holds the original is killed at the
            // end of this step. The copy reaches the centre screen and the shaker only once the
            // sub area has taken it.
            uOrthoCamera* copy = new uOrthoCamera;
            if (copy) {
                copyCameraParams(found, copy);
                copy->setDrawView(mView);
                if (mpOwner && mpOwner->addUnit(copy, 18)) {
                    mpStageCamera = copy;
                    cQdSysSystem* y = nQdMainArea::sys();
                    if (y && y->mpScreenDraw) y->mpScreenDraw->setCenterCamera(copy);
                    if (mpCamera) mpCamera->attachCamera(copy);
                } else {
                    delete copy;
                }
            }
        }
        // Reached with or without a usable camera, so a schedule that did not load still lets the
        // phase end.
        killAndClear(mpCamSchedule);
        mStep = kEndStep;
    }
}

void cQdUnitJpLotRoulette::phase2() {
    switch (mStep) {
    case 1:
        // The intro runs in a fixed order: scene, axis, plates, star, medal, aim. Each step waits
        // for the one before it.
        if (mpScene && !mpScene->requestPhase(2)) return;
        lightOn(false);
        mStep = 2;
        break;
    case 2:
        if (mpScene && mpScene->mCue) ++mCounter;
        if (!mpScene || mpScene->hasFinished(2)) mStep = 3;
        break;
    case 3:
        if (!mpAxis || mpAxis->requestMode(1)) mStep = 4;
        break;
    case 4:
        if (mpAxis && !mpAxis->isModeDone(1)) return;
        shake(2, 0.2f);
        mStep = 5;
        break;
    case 5:
        segmentsMode(1);
        mStep = 6;
        break;
    case 6:
        if (segmentsDone(1)) mStep = 7;
        break;
    case 7:
        if (mpStar && !mpStar->requestMode(2)) return;
        if (mpAim && mpSegment[0]) mpAim->mAngle = 0.0f;
        mStep = 8;
        break;
    case 8:
        // The medal starts on the star's frame 131, while the star's own mode may still be
        // running; step 9 then waits for both.
        if (mpStar && !mpStar->mFrame131) return;
        if (mpJpMedal && !mpJpMedal->requestMode(2)) return;
        se(0);
        mStep = 9;
        break;
    case 9:
        if ((mpStar && !mpStar->isModeDone(2)) || (mpJpMedal && !mpJpMedal->isModeDone(2))) return;
        mStep = 10;
        break;
    case 10:
        if (mpAim) mpAim->requestMode(1);
        mStep = 11;
        break;
    default:
        if (mpStar) mpStar->requestMode(9);
        lightOn(true);
        if (cQdUnitSound* snd = nQdMainArea::sound()) snd->playStationSe(uint32_t(mStation), kJpLotteryBank, 80);
        mStep = kEndStep;
        break;
    }
}

void cQdUnitJpLotRoulette::phase4() {
    switch (mStep) {
    case 1:
        if (mpScene && !mpScene->requestPhase(6)) return;
        mStep = 2;
        break;
    case 2:
        // The disc starts on the scene's cue 2, not at the scene's end, so the two overlap.
        if (!mpScene || mpScene->mCue == 2) mStep = 3;
        break;
    case 3:
        if (!wheel(3, 6.0f, 1440.0f)) return;
        segmentsMode(2);
        se(20);
        shake(6, 0.5f);
        mStep = 4;
        break;
    case 4:
        if (!wheelDone(3)) {
            if (mpScene && mpScene->hasFinished(6)) mpScene->startGame();
            return;
        }
        // The game starts even when the disc was quicker than the scene.
        if (mpScene && mpScene->hasFinished(6)) mpScene->startGame();
        // The second turn is held back until the scene reports the game as active; until then this
        // step repeats.
        if (mpScene && !mpScene->mGameActive) return;
        // One full turn, 60 frames at this speed.
        if (!wheel(4, 6.0f, 360.0f)) return;
        se(22);
        mStep = 5;
        break;
    default:
        if (!wheelDone(4)) return;
        if (mpBody) mpBody->mBaseSpeed = 0.0f;
        mStep = kEndStep;
        break;
    }
}

void cQdUnitJpLotRoulette::phase5() {
    // Rounds done so far. Steps 3 to 6 repeat until mCounter reaches mParam; mParam of 0 or 1
    // gives a single round. Round c asks for 288 + 36 + 36 + 36c degrees, so the first is exactly
    // one turn and each later one ends c segments further on.
    const int32_t c = mCounter;
    switch (mStep) {
    case 1:
        if (!wheel(5, 4.0f, 288.0f)) return;
        se(23);
        mStep = 2;
        break;
    case 2:
    case 6:
        if (!wheelDone(mStep == 2 ? 5 : 9)) return;
        if (!wheel(6, 1.0f, 36.0f)) return;
        mStep = 3;
        break;
    case 3:
        if (!wheelDone(6)) return;
        if (!wheel(7, 0.25f, 36.0f)) return;
        se(33);
        se(25);
        shake(3, 0.0f);
        mStep = 4;
        break;
    case 4:
        if (!wheelDone(7)) return;
        // The speed works out as 0.25c degrees a frame, so 36c degrees take 144 frames whatever c
        // is: c = 2 gives 72 degrees at 0.5. For c = 0 both are zero, which also avoids dividing
        // by zero.
        if (!wheel(8, c ? 360.0f / ((48.0f / float(c)) * 30.0f) : 0.0f, float(c) * 36.0f)) return;
        mStep = 5;
        break;
    case 5:
        if (c != 0 && mpStar) mpStar->requestMode(3);
        if (!wheelDone(8)) return;
        ++mCounter;
        if (mCounter >= mParam) {
            if (mpBody) mpBody->mBaseSpeed = 0.0f;
            se(35);
            shake(0, 0.0f);
            mStep = mMiss ? 9 : 7;
        } else {
            // Each further round starts slower: 360 / 120 = 3 degrees a frame after the first
            // round, 360 / 150 = 2.4 after the second.
            if (!wheel(9, 360.0f / (float(mCounter + 3) * 30.0f), 288.0f)) {
                // The count is taken back on a refusal, because this step runs again from its top
                // and would otherwise count the round twice.
                --mCounter;
                return;
            }
            se(35);
            shake(0, 0.0f);
            se(23);
            mStep = 6;
        }
        break;
    case 7:
    case 8: outcomeSteps(26, false); break;
    default: mStep = kEndStep; break;
    }
}

void cQdUnitJpLotRoulette::phase6() {
    const int32_t p = mParam;
    switch (mStep) {
    case 1:
        if (!wheel(10, 1.0f, 36.0f)) return;
        se(24);
        mStep = 2;
        break;
    case 2:
        // The second request is made only once mode 10 is done. The body is then stopped while the
        // disc creeps on one segment, 72 frames at 0.5.
        if (!wheelDone(10) || !wheel(11, 0.5f, 36.0f)) return;
        if (mpBody) mpBody->mBaseSpeed = 0.0f;
        se(26);
        shake(6, 0.5f);
        // With mParam below 1 the outcome is shown at once, without waiting for the creep.
        mStep = p >= 1 ? 3 : 7;
        break;
    case 3:
        if (!wheelDone(11)) return;
        ++mCounter;
        // mParam counts the stops including the first one: with 3, steps 4 and 5 run twice, each
        // time a quick segment (3 frames at 12 degrees) and a slow one, before step 6.
        if (mCounter < p) {
            se(27);
            shake(2, 0.2f);
            mStep = 4;
        } else {
            mTimer = 0.0f;
            mStep = 6;
        }
        break;
    case 4:
        if (mpStar) mpStar->requestMode(4);
        if (wheel(12, 12.0f, 36.0f)) mStep = 5;
        break;
    case 5:
        if (mpStar) mpStar->requestMode(4);
        if (!wheelDone(12) || !wheel(11, 0.5f, 36.0f)) return;
        if (mpBody) mpBody->mBaseSpeed = 0.0f;
        mStep = 3;
        break;
    case 6:
        // Below 5 stops the outcome follows directly; from 5 up there is a pause of 2.5 seconds,
        // and only then does mMiss decide whether the outcome steps are skipped.
        if (p < 5) {
            mStep = 7;
            break;
        }
        mTimer += qdFrameSeconds(mDelta);
        if (mTimer >= 2.5f) mStep = mMiss ? 9 : 7;
        break;
    case 7:
    case 8: outcomeSteps(-1, false); break;
    default: mStep = kEndStep; break;
    }
}

void cQdUnitJpLotRoulette::phase7() {
    switch (mStep) {
    case 1:
        // requestPhase zeroes mCounter2, so mode 7 belongs to the first round and mode 8 to the
        // later ones.
        if (mpStar) mpStar->requestMode(mCounter2 ? 8 : 7);
        mTimer = 0.0f;
        mStep = 2;
        break;
    case 2:
        mTimer += qdFrameSeconds(mDelta);
        if (mTimer >= 0.5f) mStep = 3;
        break;
    case 3:
        if (!wheel(13, 12.0f, 36.0f)) return;
        se(24);
        mStep = 4;
        break;
    case 4:
        if (!wheelDone(13)) return;
        if (mpBody) mpBody->mBaseSpeed = 0.0f;
        // Asked for directly instead of through wheel(), which would give the body the disc's
        // speed; here the body keeps the zero set just above while the disc turns 144 degrees.
        if (mpDisc && !mpDisc->requestMode(14)) return;
        if (mpDisc) mpDisc->setSpin(12.0f, 144.0f);
        if (mpBody) mpBody->requestMode(14);
        se(27);
        shake(2, 0.2f);
        mStep = 5;
        break;
    default:
        if (!wheelDone(14)) return;
        ++mCounter2;
        // The check comes after the round, so at least one is played even with mParam 0. A round
        // is 36 + 144 degrees, half a turn.
        mStep = mCounter2 < mParam ? 1 : kEndStep;
        break;
    }
}

void cQdUnitJpLotRoulette::phase89() {
    switch (mStep) {
    case 1:
        if (wheel(15, 6.0f, 18.0f)) mStep = 2;
        break;
    case 2:
        // A slow segment after the quick half one: 144 frames at 0.25, with the body standing
        // still.
        if (!wheelDone(15) || !wheel(16, 0.25f, 36.0f)) return;
        if (mpBody) mpBody->mBaseSpeed = 0.0f;
        shake(1, 0.0f);
        se(25);
        mStep = 3;
        break;
    case 3:
        if (mpStar) mpStar->requestMode(5);
        if (!wheelDone(16)) return;
        se(35);
        ++mCounter;
        // Three rounds of 18 + 36 degrees make 162, which is four and a half segments, so the disc
        // rests on a border. The last 18 degrees settle it: phase 8 goes back to 144 (four
        // segments), phase 9 on to 180 (five).
        if (mCounter > 2) {
            mStep = 4;
        } else {
            se(27);
            mStep = 1;
        }
        break;
    case 4:
        // The won chance turns back half a segment onto the hit.
        if (!wheel(17, mPhase == 8 ? -6.0f : 6.0f, mPhase == 8 ? -18.0f : 18.0f)) return;
        shake(1, 0.0f);
        mStep = 5;
        break;
    case 5:
        if (!wheelDone(17)) return;
        if (mpBody) mpBody->mBaseSpeed = 0.0f;
        mStep = 6;
        break;
    case 6:
        if (mpStar) mpStar->requestMode(5);
        // Waits until the camera is done with shake mode 1 before asking for mode 0.
        if (mpCamera && !mpCamera->isIdleIn(1)) return;
        shake(0, 0.0f);
        mStep = 7;
        break;
    case 7:
    case 8: outcomeSteps(26, true); break;
    default: mStep = kEndStep; break;
    }
}

void cQdUnitJpLotRoulette::phaseEnding() {
    // Phase 10 plays scene phase 4 and phase 11 plays scene phase 5.
    const int32_t scenePhase = mPhase == 10 ? 4 : 5;
    if (mpScene && mpScene->mCue) ++mCounter;
    if (mStep == 1) {
        if (!mpScene || mpScene->requestPhase(scenePhase)) mStep = 2;
        return;
    }
    if (mpScene && !mpScene->hasFinished(scenePhase)) return;
    // Only phase 10 sends the medal into mode 3. The phase waits for the request to be accepted,
    // not for the mode to finish.
    if (mPhase == 10 && mpJpMedal && !mpJpMedal->requestMode(3)) return;
    mStep = kEndStep;
}
