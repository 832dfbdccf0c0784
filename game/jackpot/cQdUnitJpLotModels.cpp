/*
 * Holds the shared helpers and most of the moving pieces of the jackpot lottery stage: camera
 * shaker, light, sliding announcement, wheel parts, star, bridge and cage. The units follow one
 * protocol: requestMode() stores a mode and sets mPending, move() carries it out, and clearing
 * mPending accepts the next request. Motions are started through play(), which records the number
 * in mWant, and ended(), reached() and atFrame() judge progress against that number. Stations 0
 * and 2 form the left side, and much of the placing and turning is mirrored for the other two.
 */
#include "game/jackpot/cQdUnitJpLotModels.h"

#include "engine/app/sUnit.h"
#include "engine/effect/unit/uEffect.h"
#include "engine/light/uLight.h"
#include "engine/model/rModel.h"
#include "engine/model/rMotionList.h"
#include "engine/scene/uCamera.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/cabinet/cQdUnitSound.h"
#include "game/jackpot/cQdGuiJpLotTitle.h"
#include "game/jackpot/QdJpLotStage.h"
#include "game/party/QdPartyLinks.h"
#include "game/shell/QdUnitLists.h"
#include "game/shell/cHvtSysUtility.h"
#include "game/shell/cQdSysSystem.h"
#include "game/shell/cQdUnitSubAreaBase.h"

#include <algorithm>
#include <cmath>

KX_IMPLEMENT_CLASS_RECORD(cQdUnitJpLotCamera, cUnit)
KX_IMPLEMENT_CLASS_RECORD(cQdUnitJpLotLight, cUnit)
KX_IMPLEMENT_CLASS_RECORD(cQdUnitJpLotAnnounce, cUnit)
KX_IMPLEMENT_CLASS_RECORD(cQdUnitJpLotModelAim, uModel)
KX_IMPLEMENT_CLASS_RECORD(cQdUnitJpLotModelAxis, uModel)
KX_IMPLEMENT_CLASS_RECORD(cQdUnitJpLotModelRot, uModel)
KX_IMPLEMENT_CLASS_RECORD(cQdUnitJpLotModelRoulette, uModel)
KX_IMPLEMENT_CLASS_RECORD(cQdUnitJpLotModelTarget, uModel)
KX_IMPLEMENT_CLASS_RECORD(cQdUnitJpLotModelStar, cUnitModelEx)
KX_IMPLEMENT_CLASS_RECORD(cQdUnitJpLotModelBridge, cUnitModelEx)
KX_IMPLEMENT_CLASS_RECORD(cQdUnitJpLotModelCage, cUnitModelEx)

// ---- what the stage shares ----

namespace nQdJpLot {

bool leftSide(int32_t station) { return station == 0 || station == 2; }

void playSe(int32_t station, uint32_t bank, int32_t request) {
    cQdSysSystem* sys = cQdSysSystem::getInstance();
    // A station outside 0 to 3, or a missing system or sound unit, makes the call silent.
    if (sys && sys->mpSound && station >= 0 && station < 4) sys->mpSound->playStationSe(uint32_t(station), bank, request);
}

void playSeAll(uint32_t bank, int32_t request) {
    for (int32_t s = 0; s < 4; ++s) playSe(s, bank, request);
}

cQdUnitSubAreaBase* ownerOf(int32_t station) { return nQdParty::stationSubArea(station); }

// Hands the unit to the owner, or to the global unit list when there is no owner, in which case
// the owned flag has no effect. If it cannot be added it is deleted here and null comes back, so
// callers must go on with the returned pointer and not with the one they passed in.
cUnit* addTo(cQdUnitSubAreaBase* owner, cUnit* unit, uint32_t line, bool owned) {
    if (!unit) return nullptr;
    bool added = false;
    if (owner) added = owned ? owner->addOwnedUnit(unit, line) : owner->addUnit(unit, line);
    else if (sUnit* units = IUnit()) added = units->addUnit(line, unit, nullptr);
    if (!added) {
        delete unit;
        return nullptr;
    }
    return unit;
}

uEffect* effect(cQdUnitSubAreaBase* owner, const char* list, uint32_t views, const vector3& at, uCoord* parent,
                int32_t joint, bool owned) {
    uEffect* fx = cHvtSysUtility::newEffect(list, views);
    if (!fx) return nullptr;
    if (parent) fx->placeOnParent({0.0f, 0.0f, 0.0f, 1.0f}, parent, joint, at, 0);
    else fx->mPos = {at.x, at.y, at.z, 0.0f};
    return static_cast<uEffect*>(addTo(owner, fx, 15, owned));
}

void loadModel(uModel* model, const char* modelPath, const char* motions, const char* seq) {
    cHvtSysUtility::loadModelResources(model, modelPath, motions, seq);
}

void loadMotionList(uModel* model, const char* path, uint32_t slot) {
    // A null model or path loads nothing, and the slot stays as it was.
    cResource* r = model && path ? cHvtSysUtility::loadResource(path, &rMotionList::DTI) : nullptr;
    if (rMotionList* l = kxCast<rMotionList>(r)) model->setMotionList(l, slot);
    // The reference from the load is given back here, also when the resource turned out not to be
    // a motion list.
    if (r) r->release();
}

vector3 jointPos(uModel* model, int32_t joint) {
    if (!model) return {0.0f, 0.0f, 0.0f, 0.0f};
    // The translation is in the fourth row of the joint matrix.
    const matrix44& m = model->getJointMatrix(joint);
    return {m.m[3][0], m.m[3][1], m.m[3][2], 0.0f};
}

void play(uModel* model, QdJpLotStageUnit& u, uint32_t no, float inter, float speed) {
    // Recorded even without a model, because the progress tests below compare against this number
    // and not against what the model happens to play.
    u.mWant = no;
    if (model) model->playMotion(no, inter, 0.0f, speed, 0);
}

// Tells which motion was asked for last. It stays true after that motion has ended, until play()
// is called with another number.
bool playing(const QdJpLotStageUnit& u, uint32_t no) { return u.mWant == no; }

namespace {
// True if the motion asked for is really on channel 0 and its list is loaded. The slot is in bits
// 8 to 11: 300 is 0x12C and needs slot 1, 7 needs slot 0.
bool started(uModel* model, const QdJpLotStageUnit& u) {
    return model && model->getMotion(0).mMotionNo == u.mWant && model->getMotionList((u.mWant >> 8) & 0xF);
}
} // namespace

// A motion that never started counts as ended. The step machines wait on this, so a missing motion
// list makes them hurry through instead of hanging with a request pending.
bool ended(uModel* model, const QdJpLotStageUnit& u) {
    return !started(model, u) || model->getMotion(0).isEnd();
}

// The huge value for a motion that never started lets any frame test pass.
float frame(uModel* model, const QdJpLotStageUnit& u) { return started(model, u) ? model->getMotion(0).mFrame : 1e9f; }

// Also true once the motion has ended, so that a cue placed beyond the last frame of a short
// motion is not lost.
bool reached(uModel* model, const QdJpLotStageUnit& u, float f) { return frame(model, u) >= f || ended(model, u); }

// Exact comparison: going from frame 346.5 to 347.5 never meets 347, and a missing motion gives
// false. Use it only for cues that may be left out; reached() is for those that must happen.
bool atFrame(uModel* model, const QdJpLotStageUnit& u, float f) {
    return started(model, u) && model->getMotion(0).mFrame == f;
}

} // namespace nQdJpLot

using namespace nQdJpLot;

bool QdJpLotStageUnit::requestMode(int32_t mode) {
    // One request at a time. Callers that must get through have to look at the result and try
    // again.
    if (mPending) return false;
    mMode = mode;
    mPending = 1;
    return true;
}

// Copies field by field, so whatever else the target camera holds is kept. A null on either side
// changes nothing.
void copyCameraParams(const uOrthoCamera* from, uOrthoCamera* to) {
    if (!from || !to) return;
    to->mCameraPos = from->mCameraPos;
    to->mTargetPos = from->mTargetPos;
    to->mCameraUp = from->mCameraUp;
    to->mNearPlane = from->mNearPlane;
    to->mFarPlane = from->mFarPlane;
    to->mAspect = from->mAspect;
    to->mFov = from->mFov;
    to->mViewHeight = from->mViewHeight;
    to->mScale = from->mScale;
}

// ---- camera shaker ----

cQdUnitJpLotCamera::cQdUnitJpLotCamera(int32_t station) : QdJpLotStageUnit(station) { setBits(FLAG_DRAW, false); }

void cQdUnitJpLotCamera::attachCamera(uOrthoCamera* camera) {
    mpCamera = camera;
    if (!camera) return;
    // The resting place is taken once, here, and the shake is added to it. The camera must already
    // be in position when it is attached, and a later move by other code is overwritten by the
    // next shake step.
    mBasePos = camera->mCameraPos;
    mBaseTarget = camera->mTargetPos;
}

bool cQdUnitJpLotCamera::requestShake(float seconds, int32_t mode) {
    // Timer and count are reset only after the request is accepted, so a refused call does not
    // disturb a shake in progress.
    if (!requestMode(mode)) return false;
    mShakeTime = seconds;
    mTimer = 0.0f;
    mOffset = {0, 0, 0, 0};
    mCount = 0;
    return true;
}

// Restores the stored place exactly and frees the shaker. mMode keeps its value; move() tells a
// finished timed shake by mPending being 0.
void cQdUnitJpLotCamera::putBack() {
    if (mpCamera) {
        mpCamera->mCameraPos = mBasePos;
        mpCamera->mTargetPos = mBaseTarget;
    }
    mOffset = {0, 0, 0, 0};
    mCount = 0;
    mPending = 0;
}

// The modes in pairs: 1-2 y by 1 in fours, 3-4 y by 0.5 in twos, 5-6 y by
// 2 in fours, 7-8 x by 1 in fours; the even mode of a pair is timed, the
// odd one runs until the next request and frees the shaker on its first
// negative step.
void cQdUnitJpLotCamera::move() {
    if (halted()) return;
    const int32_t m = mMode;
    // A request outside 1 to 8 is the way to stop a shake, including an odd mode that would run on
    // by itself.
    if (m < 1 || m > 8) {
        if (mPending) putBack();
        return;
    }
    const bool timed = (m & 1) == 0;
    if (timed && mPending) {
        // The delta counts frames of 1/30 second, so a shake of 0.5 seconds lasts about 15 moves
        // at a delta of 1.
        mTimer += mDeltaTime * (1.0f / 30.0f);
        if (mTimer > mShakeTime) {
            putBack();
            return;
        }
    }
    if (timed && !mPending) return;
    const int32_t pair = (m - 1) / 2;
    // Bit 1 of the count gives the steps + + - -, bit 0 gives + -. Mode 2 thus moves y by 1, 1,
    // -1, -1 from the resting place. The count goes up by one a move, whatever the delta.
    const bool negative = pair == 1 ? (mCount & 1) != 0 : (mCount & 2) != 0;
    const float size = pair == 1 ? 0.5f : pair == 2 ? 2.0f : 1.0f;
    const float step = negative ? -size : size;
    mOffset = {pair == 3 ? step : 0.0f, pair == 3 ? 0.0f : step, 0.0f, 0.0f};
    ++mCount;
    if (!timed && negative) mPending = 0;
    if (mpCamera) {
        // Position and target get the same offset, so the view slides without turning. Adding to
        // the stored base and not to the current place keeps the shake from drifting.
        mpCamera->mCameraPos = {mBasePos.x + mOffset.x, mBasePos.y + mOffset.y, mBasePos.z, 0.0f};
        mpCamera->mTargetPos = {mBaseTarget.x + mOffset.x, mBaseTarget.y + mOffset.y, mBaseTarget.z, 0.0f};
    }
}

// ---- light mirror ----

cQdUnitJpLotLight::cQdUnitJpLotLight(int32_t station) : QdJpLotStageUnit(station) { setBits(FLAG_DRAW, false); }

void cQdUnitJpLotLight::move() {
    if (halted()) return;
    // Requests finish at once, since mOn is read on every move and needs no request to take
    // effect.
    mPending = 0;
    if (!mpLight) return;
    mpLight->setBits(FLAG_DRAW, mOn != 0);
    if (!leftSide(mStation)) mpLight->mPos.x = -mpLight->mPos.x;
}

// ---- announcement ----

namespace {
// A text that could not be created counts as free, and below as done, so the sequence runs on
// without it.
bool textFree(const cQdUnitJpLotGuiAnnounce* t) { return !t || !t->mPending; }
bool textDone(const cQdUnitJpLotGuiAnnounce* t, int32_t mode) { return !t || t->isModeDone(mode); }
void textAt(cQdUnitJpLotGuiAnnounce* t, float x) {
    if (t) t->mPosition.x = x;
}
} // namespace

cQdUnitJpLotAnnounce::cQdUnitJpLotAnnounce(int32_t station) : QdJpLotStageUnit(station), mpOwner(ownerOf(station)) {
    setBits(FLAG_DRAW, false);
}

void cQdUnitJpLotAnnounce::start() {
    cUnit::start();
    for (int32_t v = 0; v < 2; ++v) {
        auto* t = new cQdUnitJpLotGuiAnnounce(mStation, v);
        t->setDrawView(mViewMask);
        mpText[v] = static_cast<cQdUnitJpLotGuiAnnounce*>(addTo(mpOwner, t, 15, false));
    }
    // Star and band are built hidden by flag bit 14 and share the resting place mHeld; stepSweep()
    // shows them.
    auto model = [&](const char* path, uint32_t group) {
        auto* m = new uModel;
        loadModel(m, path, nullptr, nullptr);
        m->mLightGroup = group;
        m->mPos = mHeld;
        m->setAngle({0, 0, 0, 0});
        m->setFlagBit14(false);
        m->setDrawView(mViewMask);
        return static_cast<uModel*>(addTo(mpOwner, m, 15, false));
    };
    mpStar = model("QD/jp/mod/obj/jp_star/I_STAR_JP", 2048);
    mpBand = model("QD/jp/mod/obj/obj_obi00/obj_obi00", 0);
    // Begins with a reset of the first text, so the announcement is busy until that is through.
    if (!mPending && requestMode(1)) mSubStep = 1;
}

void cQdUnitJpLotAnnounce::kill() {
    for (cUnit* u : {static_cast<cUnit*>(mpText[0]), static_cast<cUnit*>(mpText[1]), static_cast<cUnit*>(mpStar),
                     static_cast<cUnit*>(mpBand), static_cast<cUnit*>(mpStarEffect)})
        if (u && isUnitAlive(u)) u->kill();
    mpText[0] = mpText[1] = nullptr;
    mpStar = mpBand = nullptr;
    mpStarEffect = nullptr;
    cUnit::kill();
}

void cQdUnitJpLotAnnounce::move() {
    if (halted()) return;
    mDelta = mDeltaTime;
    if (!mPending) return;
    if (mSubStep == 0) mSubStep = 1;   // a request through the common protocol
    if (mMode == 1) stepReset();
    else if (mMode == 2) stepSweep();
    else mPending = 0;
}

void cQdUnitJpLotAnnounce::stepReset() {
    // Waits until the first text is free and takes the request, then until it reports mode 1 done.
    // Step 11 and any other number finish the request on the following move.
    if (mSubStep == 1) {
        if (textFree(mpText[0]) && (!mpText[0] || mpText[0]->requestMode(1))) mSubStep = 2;
    } else if (mSubStep == 2) {
        if (textDone(mpText[0], 1)) mSubStep = 11;
    } else {
        mSubStep = 0;
        mPending = 0;
    }
}

// One announcement: the first text and the star slide from right to left, then after a short pause
// the second text and the turned star come back from left to right. The band opens during the
// first pass.
void cQdUnitJpLotAnnounce::stepSweep() {
    if (mSubStep >= 1 && mSubStep <= 3) {
        // Grows by 0.1 a move up to 1, so opening from 0 would take ten moves. It is not set back
        // here, so a band already open stays open.
        mBandScale = std::min(1.0f, mBandScale + 0.1f);
        if (mpBand) mpBand->mScale = {1.0f, mBandScale, 1.0f, 0.0f};
    }
    auto starAt = [&](float x) {
        if (mpStar) mpStar->mPos = {x, mHeld.y, mHeld.z, 0.0f};
    };
    switch (mSubStep) {
    case 1:
        if (mpStar) mpStar->setFlagBit14(true);
        // The effect may have ended by itself, so a dead pointer is cleared first; a living one is
        // kept and not doubled.
        if (mpStarEffect && !isUnitAlive(mpStarEffect)) mpStarEffect = nullptr;
        if (!mpStarEffect && mpStar)
            mpStarEffect = effect(mpOwner, "QD/cmn/eff/efl/eff_tib_h", mViewMask, {0, 0, 0, 0}, mpStar, -1, false);
        if (mpBand) {
            mpBand->setFlagBit14(true);
            mpBand->mPos = {1120.0f, 0.0f, 512.0f, 0.0f};
        }
        mSubStep = 2;
        [[fallthrough]];
    case 2:
        // Case 1 falls through to here, so with a free text the slide is set up in the same move.
        // Otherwise later moves try again.
        if (textFree(mpText[0])) {
            if (mpText[0]) mpText[0]->requestMode(2);
            playSeAll(4, 50);
            mSlideX = 1920.0f;
            textAt(mpText[0], mSlideX);
            mSubStep = 3;
        }
        break;
    case 3:
        mSlideX = std::max(-kSlideEnd, mSlideX - kSlideStep);
        // The star runs in its own scale around the middle of the path: at a slide of 1920 it is
        // at 960 times the scale, at 960 it is at 0.
        starAt((mSlideX - 960.0f) * kStarScale);
        textAt(mpText[0], mSlideX);
        // The exact comparison works because std::max stops the slide at precisely this value. The
        // text must also be done, so whichever takes longer decides.
        if (textDone(mpText[0], 2) && mSlideX == -kSlideEnd) mSubStep = 4;
        break;
    case 4:
    // Two moves of pause before the return pass.
    case 5:
        ++mSubStep;
        break;
    case 6:
        // The request itself is the test here: while the second text refuses, the step repeats; a
        // missing text counts as accepted.
        if (!mpText[1] || mpText[1]->requestMode(2)) {
            if (mpStar) {
                // Half a turn about z for the way back.
                mpStar->setAngle({0.0f, 0.0f, 3.1415927f, 0.0f});
                mpStar->setFlagBit14(true);
            }
            if (mpStarEffect && isUnitAlive(mpStarEffect)) mpStarEffect->setFlagBit14(true);
            playSeAll(4, 50);
            mSlideX = -1920.0f;
            textAt(mpText[1], mSlideX);
            mSubStep = 7;
        }
        break;
    case 7:
        mSlideX = std::min(kSlideEnd, mSlideX + kSlideStep);
        // Mirror image of the first pass: the slide starts at -1920, which puts the star at -960
        // times the scale.
        starAt((mSlideX + 960.0f) * kStarScale);
        textAt(mpText[1], mSlideX);
        if (textDone(mpText[1], 2) && mSlideX == kSlideEnd) mSubStep = 8;
        break;
    case 8:
        if (mpStarEffect && isUnitAlive(mpStarEffect)) mpStarEffect->kill();
        mpStarEffect = nullptr;
        playSeAll(4, 161);
        mSubStep = 9;
        break;
    case 9:
        // Step 11 lands in the default branch on the next move, which frees the announcement.
        mSubStep = 11;
        break;
    default:
        mSubStep = 0;
        mPending = 0;
        break;
    }
}

// ---- aim ----

cQdUnitJpLotModelAim::cQdUnitJpLotModelAim(int32_t station) : QdJpLotStageUnit(station), mpOwner(ownerOf(station)) {
    mDrawMode = 33;
}

void cQdUnitJpLotModelAim::start() {
    uModel::start();
    loadModel(this, "QD/jp/mod/obj/obj_sho00/obj_sho00", nullptr, nullptr);
    setBits(FLAG_DRAW, false);
    mLightGroup = 0;
}

void cQdUnitJpLotModelAim::move() {
    if (halted()) return;
    if (mPending && mMode == 1) {
        setBits(FLAG_DRAW, true);
        mPending = 0;
    } else if (mPending && mMode == 2) {
        // The request is done even if no effect could be made. The angle is -54 degrees in
        // radians.
        if (uEffect* fx = effect(mpOwner, "QD/cmn/eff/efl/eff_rulet_a", 0x20000u, {0, 0, 0, 0}, this, -1)) {
            fx->setAngle({0.0f, 0.0f, -0.9424778f, 0.0f});
        }
        mPending = 0;
    }
    uModel::move();
}

// ---- axis ----

cQdUnitJpLotModelAxis::cQdUnitJpLotModelAxis(int32_t station) : QdJpLotStageUnit(station) { mDrawMode = 33; }

void cQdUnitJpLotModelAxis::start() {
    uModel::start();
    loadModel(this, "QD/jp/mod/obj/obj_lot02/obj_lot02", nullptr, nullptr);
    mPos = {0, 0, 0, 0};
    mScale = {mScaleValue, mScaleValue, 1.0f, 0.0f};
    setAngle({0, 0, 0, 0});
    mLightGroup = 2;
}

void cQdUnitJpLotModelAxis::move() {
    if (halted()) return;
    if (mMode == 1) {
        if (mPending) {
            mPhase += 0.01f;
            // The growth per move is the sine of a rising phase, so the axis opens slowly and then
            // faster. Neither value is scaled by the delta.
            mScaleValue += tableSin(mPhase);
            if (mScaleValue >= 1.0f) {
                playSeAll(4, 3);
                mPending = 0;
            }
        } else {
            // The last growing step may overshoot 1 and is shown for that one move; here the size
            // settles at exactly 1.
            mScaleValue = 1.0f;
        }
        mScale = {mScaleValue, mScaleValue, 1.0f, 0.0f};
    }
    uModel::move();
}

// ---- disc ----

cQdUnitJpLotModelRot::cQdUnitJpLotModelRot(int32_t station) : QdJpLotStageUnit(station) { mDrawMode = 33; }

void cQdUnitJpLotModelRot::start() {
    uModel::start();
    loadModel(this, "QD/jp/mod/obj/obj_lot01/obj_lot01b", nullptr, nullptr);
    mPos = {0, 0, 0, 0};
    setAngle({0.0f, 0.0f, mAngle * kDegree, 0.0f});
    setBits(FLAG_DRAW, false);
}

// Starts a new spin from the present angle. The travelled distance must be cleared for each spin,
// or the next request would find its goal already reached and end on its first move.
void cQdUnitJpLotModelRot::setSpin(float speed, float amount) {
    mSpeed = speed;
    mStepAngle = amount;
    mBaseAngle = mAngle;
    mTravelled = 0.0f;
    mWobble = 0.0f;
}

void cQdUnitJpLotModelRot::move() {
    if (halted()) return;
    const float d = mDeltaTime;
    const int32_t m = mMode;
    if (mPending) {
        // In these four modes the disc does not turn, but the travelled distance still grows with
        // mSpeed. The amount then serves as a waiting time: speed 6 and amount 36 last six moves
        // at a delta of 1.
        const bool still = m == 8 || m == 16 || m == 11 || m == 14;
        mCurrentSpeed = still ? 0.0f : mSpeed;
        if (m == 7 || m == 8 || m == 16) {
            const float grow = m == 7 ? 4.0f * mSpeed : 2.0f * mSpeed;
            // A shake on top of the angle. Mode 7 alternates between 0 and four times the speed;
            // modes 8 and 16 step through 0, two and four times the speed.
            mWobble = mWobble < 4.0f * mSpeed ? mWobble + grow : 0.0f;
        }
        if (m == 18) {
            // Mode 18 turns freely until the speed is set to 0 from outside, then jumps to
            // mStepAngle, which is an absolute angle here and not a distance.
            if (mSpeed == 0.0f) {
                mAngle = mStepAngle;
                mCurrentSpeed = 0.0f;
                mPending = 0;
            }
        } else if (m == 17) {
            // Compares sizes without sign, so this mode can also turn backwards; modes 1 to 16
            // need a speed and an amount that are not negative.
            if (std::fabs(mTravelled) >= std::fabs(mStepAngle)) {
                mAngle = mBaseAngle + mStepAngle;
                mCurrentSpeed = 0.0f;
                mPending = 0;
            }
        } else if (m >= 1 && m <= 16) {
            if (mTravelled >= mStepAngle) {
                // Snaps to the exact goal, which removes the overshoot of the last step: with
                // speed 7 and amount 36 the distance reaches 42, but the disc ends at 36. The
                // still modes return to where they began.
                mAngle = still ? mBaseAngle : mBaseAngle + mStepAngle;
                mCurrentSpeed = 0.0f;
                mWobble = 0.0f;
                mPending = 0;
            }
        } else {
            mPending = 0;
        }
    }
    // mAngle is kept without regard to side; only the displayed roll is mirrored.
    const float roll = leftSide(mStation) ? -(mWobble + mAngle) : (mWobble + mAngle);
    setAngle({0.0f, 0.0f, roll * kDegree, 0.0f});
    if (mPending) {
        mTravelled += mSpeed * d;
        mAngle += mCurrentSpeed * d;
        // One turn at most is taken off or added, so a single step must stay below 360 degrees.
        if (mAngle >= 360.0f) mAngle -= 360.0f;
        if (mAngle < 0.0f) mAngle += 360.0f;
    }
    uModel::move();
}

// ---- roulette body ----

namespace {
// Joints in the order they turn and their signs for stations 0 and 2.
constexpr int32_t kBodyJoint[7] = {7, 1, 2, 5, 3, 4, 6};
// Paired by position with kBodyJoint; both arrays must keep the same order.
constexpr float kBodySign[7] = {-1, -1, 1, -1, 1, -1, 1};
} // namespace

cQdUnitJpLotModelRoulette::cQdUnitJpLotModelRoulette(int32_t station) : QdJpLotStageUnit(station) { mDrawMode = 33; }

// Gives the turning rate of a joint relative to the base speed, with its direction. Joint 2 gets
// 2.5 at station 0 and -2.5 at station 1; joint 5 gets -5 and 5.
float cQdUnitJpLotModelRoulette::jointRate(int32_t joint, int32_t station) {
    const float f = joint == 7 ? 1.0f : joint == 1 || joint == 3 ? 1.25f : joint == 2 || joint == 4 ? 2.5f : 5.0f;
    float sign = 1.0f;
    for (int32_t i = 0; i < 7; ++i)
        if (kBodyJoint[i] == joint) sign = kBodySign[i];
    return leftSide(station) ? f * sign : -f * sign;
}

bool cQdUnitJpLotModelRoulette::requestMode(int32_t mode) {
    if (!QdJpLotStageUnit::requestMode(mode)) return false;
    mHold = 0;
    mHoldCount = 0;
    // A new request also stops the body, so the speed has to be set after the request was
    // accepted, not before.
    mBaseSpeed = 0.0f;
    return true;
}

void cQdUnitJpLotModelRoulette::start() {
    uModel::start();
    loadModel(this, "QD/jp/mod/obj/obj_lot00/obj_lot00", nullptr, nullptr);
    mPos = {0, 0, 0, 0};
    setAngle({0, 0, 0, 0});
    mLightGroup = 2;
}

void cQdUnitJpLotModelRoulette::move() {
    if (halted()) return;
    const float d = mDeltaTime;
    if (mMode == 8 || mMode == 16) {
        ++mHoldCount;
        mHold = 1;
    }
    // Modes 1 to 18 are acknowledged at once, so mPending says nothing about whether the body
    // still turns; that depends on mBaseSpeed and mHold.
    if (mMode >= 1 && mMode <= 18) mPending = 0;
    for (int32_t i = 0; i < 7; ++i) {
        const int32_t j = kBodyJoint[i];
        const float step = mBaseSpeed * jointRate(j, mStation);
        float shown = mJointAngle[j - 1];
        float rate = step;
        if (mHold) {
            rate = 0.0f;
            // While held, the stored angle stays put and only the displayed one shakes: two moves
            // shifted by one step, two moves not, following bit 1 of the count.
            if (mHoldCount & 2) shown += step;
        }
        if (Joint* joint = getJointByNo(uint32_t(j))) {
            joint->mAttr = uint8_t(joint->mAttr | 1u);
            // A quaternion about z takes half the angle: 90 degrees give sine and cosine of 45,
            // about 0.707 each.
            const float h = shown * kDegree * 0.5f;
            joint->mQuat = {0.0f, 0.0f, std::sin(h), std::cos(h)};
        }
        float& a = mJointAngle[j - 1];
        a += rate * d;
        if (a >= 360.0f) a -= 360.0f;
        // Zero becomes 360, so the stored angle stays above 0 and up to 360, as long as one step
        // is less than a full turn.
        if (a <= 0.0f) a += 360.0f;
    }
    uModel::move();
}

// ---- segments ----

cQdUnitJpLotModelTarget::cQdUnitJpLotModelTarget(int32_t station, int32_t index, int32_t kind)
    : QdJpLotStageUnit(station), mIndex(index), mKind(kind) {
    mDrawMode = 33;
}

// The mend: a kind other than 1 reads the table's first row.
uint32_t cQdUnitJpLotModelTarget::restPart(int32_t kind, int32_t segment) {
    // An index outside 0 to 9 reads the first entry, 3 or 30, which is the one that mode 2
    // animates.
    static const uint32_t kParts[2][10] = {{3, 0, 1, 0, 2, 0, 2, 0, 1, 0}, {30, 0, 1, 0, 1, 0, 1, 0, 1, 0}};
    return kParts[kind == 1 ? 1 : 0][segment >= 0 && segment < 10 ? segment : 0];
}

// Display time of a part in the mode 2 cycle. The run from 3 to 29 takes 2 + 25 + 3 = 30 frames,
// and so does the run from 30 to 56.
float cQdUnitJpLotModelTarget::partFrames(uint32_t part) {
    if (part == 3 || part == 30) return 2.0f;
    if (part == 29 || part == 56) return 3.0f;
    return 1.0f;
}

void cQdUnitJpLotModelTarget::start() {
    uModel::start();
    loadModel(this, "QD/jp/mod/obj/obj_lot01/obj_lot01", nullptr, nullptr);
    mPos = {0, 0, 0, 0};
    // Ten segments of 36 degrees. The right side starts three segments further, so index 0 stands
    // at 108 degrees there.
    const float roll = float(leftSide(mStation) ? mIndex : mIndex + 3) * 36.0f;
    setAngle({0.0f, 0.0f, roll * kDegree, 0.0f});
    mTransparency = 0.01f;
    mLightGroup = 4;
    mPart = restPart(mKind, mIndex);
    // Hides everything first, so that exactly one part is left visible.
    setAllParts(0);
    setPartsDisp(true, mPart);
}

void cQdUnitJpLotModelTarget::move() {
    if (halted()) return;
    const float d = mDeltaTime;
    if (mMode == 1 && mPending) {
        // Starts at 0.01 and grows by 0.01 per frame of delta, about 99 moves at a delta of 1.
        mTransparency += 0.01f * d;
        if (mTransparency >= 1.0f) {
            mTransparency = 1.0f;
            mPending = 0;
        }
    } else if (mMode == 2) {
        // The cycle hangs on the mode and not on mPending, so it runs on while a new request can
        // come in at any time.
        mPending = 0;
        const uint32_t first = restPart(mKind, mIndex);
        mCycleTimer += d;
        // Only a segment resting on part 3 or 30 has a run of parts to show; the others keep their
        // part.
        if (first == 3 || first == 30) {
            const uint32_t last = first == 3 ? 29 : 56;
            // After a change of kind the current part may belong to the other run, so it is
            // brought back into range first.
            if (mPart < first || mPart > last) mPart = first;
            if (mCycleTimer >= partFrames(mPart)) {
                // Time beyond the limit is dropped and one part is passed per move, so a large
                // delta slows the cycle but skips nothing.
                mCycleTimer = 0.0f;
                setPartsDisp(false, mPart);
                mPart = mPart == last ? first : mPart + 1;
                setPartsDisp(true, mPart);
            }
        }
    } else if (mMode == 3 && mPending) {
        // Kind and index are read afresh, so a changed kind shows up here, and a cycle stopped
        // halfway returns to its resting part.
        mPart = restPart(mKind, mIndex);
        setAllParts(0);
        setPartsDisp(true, mPart);
        mCycleTimer = 0.0f;
        mPending = 0;
    }
    uModel::move();
}

void cQdUnitJpLotModelTarget::kill() {
    setBits(FLAG_DRAW, false);
    uModel::kill();
}

// ---- star ----

cQdUnitJpLotModelStar::cQdUnitJpLotModelStar(int32_t station) : QdJpLotStageUnit(station), mpOwner(ownerOf(station)) {
    mDrawMode = 33;
}

bool cQdUnitJpLotModelStar::requestMode(int32_t mode) {
    if (!QdJpLotStageUnit::requestMode(mode)) return false;
    // The cue marks belong to one request. They are cleared only when it is accepted, or a running
    // motion would play its cues twice.
    mFrame131 = 0;
    mCues = 0;
    return true;
}

void cQdUnitJpLotModelStar::start() {
    cUnitModelEx::start();
    loadModel(this, "QD/jp/mod/obj/jp_star/I_STAR_JP",
              leftSide(mStation) ? "QD/jp/mot/obj/jp_star/lot/lot_jp_star_l" : "QD/jp/mot/obj/jp_star/lot/lot_jp_star_r",
              "QD/jp/mod/obj/jp_star/I_STAR_JP");
    mPos = {0, 0, 0, 0};
    mLightGroup = 0x800;
}

void cQdUnitJpLotModelStar::move() {
    if (halted()) return;
    // The effect can end by itself, so the pointer is checked before a mode looks at it.
    if (mpEffect && !isUnitAlive(mpEffect)) mpEffect = nullptr;
    // With replace set, a running effect is killed and started anew; otherwise it is left to run
    // and none is added.
    auto sparkle = [&](bool replace) {
        if (replace && mpEffect) killAndClear(mpEffect);
        if (!mpEffect) mpEffect = effect(mpOwner, "QD/cmn/eff/efl/eff_s_star_a", 2, {0, 0, 0, 0}, this, -1, false);
    };
    if (mPending) {
        switch (mMode) {
        case 1:
            setBits(FLAG_DRAW, false);
            mPending = 0;
            break;
        case 2:
            if (!playing(*this, 0)) {
                play(this, *this, 0);
                setBits(FLAG_DRAW, true);
            }
            // The cues of a short or missing motion count once it has ended.
            if (!(mCues & 1) && reached(this, *this, 20)) {
                mCues |= 1;
                if (!mpEffect) mpEffect = effect(mpOwner, "QD/cmn/eff/efl/eff_tib_g", 2, {0, 0, 0, 0}, this, -1, false);
                playSeAll(4, 40);
            }
            // Only leaves a mark when frame 131 has been passed; the motion itself goes on.
            if (reached(this, *this, 131)) mFrame131 = 1;
            if (!(mCues & 2) && reached(this, *this, 151)) {
                mCues |= 2;
                playSeAll(4, 41);
            }
            if (ended(this, *this)) {
                playSeAll(4, 42);
                // Motion 1 follows the entrance and also modes 3 to 5, so motion 0 or the same
                // special motion can be started again by a later request.
                play(this, *this, 1);
                mPending = 0;
            }
            break;
        case 3:
        case 4:
        case 5: {
            // Modes 3, 4 and 5 play motions 2, 3 and 4. The sound sits inside the test so that it
            // plays once, when the motion starts.
            const uint32_t motion = uint32_t(mMode - 1);
            if (!playing(*this, motion)) {
                playSe(mStation, 4, mMode == 3 ? 43 : mMode == 4 ? 44 : 58);
                play(this, *this, motion);
                setBits(FLAG_DRAW, true);
            }
            if (ended(this, *this)) {
                play(this, *this, 1);
                mPending = 0;
            }
            break;
        }
        case 7:
            sparkle(false);
            playSe(mStation, 4, 57);
            mPending = 0;
            break;
        case 8:
            sparkle(true);
            playSe(mStation, 4, 48);
            mPending = 0;
            break;
        case 9:
            killAndClear(mpEffect);
            mPending = 0;
            break;
        default: mPending = 0; break;
        }
    }
    cUnitModelEx::move();
}

void cQdUnitJpLotModelStar::kill() {
    // The effect was added as not owned, so the star has to end it.
    if (mpEffect && isUnitAlive(mpEffect)) mpEffect->kill();
    mpEffect = nullptr;
    cUnitModelEx::kill();
}

// ---- bridge and cage ----

cQdUnitJpLotModelBridge::cQdUnitJpLotModelBridge(int32_t station) : QdJpLotStageUnit(station) { mDrawMode = 33; }

void cQdUnitJpLotModelBridge::start() {
    cUnitModelEx::start();
    loadModel(this, "QD/jp/mod/obj/bridge/obj_cmn00",
              leftSide(mStation) ? "QD/jp/mot/obj/bridge/lot/lot_bridge_l" : "QD/jp/mot/obj/bridge/lot/lot_bridge_r",
              nullptr);
    mPos = {0, 0, 0, 0};
    mLightGroup = 16;
}

namespace {
// Mode 1 of the bridge and the cage: motion 0 shown; a request while it
// plays already stays pending.
void showFirstMotion(cUnitModelEx* m, QdJpLotStageUnit& u) {
    if (u.mMode != 1 || !u.mPending || playing(u, 0)) return;
    play(m, u, 0);
    m->setBits(cUnit::FLAG_DRAW, true);
    u.mPending = 0;
}
// Plays a motion once while pending; true on the move it has ended.
bool playOnce(cUnitModelEx* m, QdJpLotStageUnit& u, uint32_t no) {
    if (!playing(u, no)) {
        play(m, u, no);
        m->setBits(cUnit::FLAG_DRAW, true);
    }
    return ended(m, u);
}
} // namespace

void cQdUnitJpLotModelBridge::move() {
    if (halted()) return;
    showFirstMotion(this, *this);
    // Mode 2 plays motion 1 to its end and then hides the bridge; a missing motion hides it on the
    // first move.
    if (mMode == 2 && mPending && playOnce(this, *this, 1)) {
        setBits(FLAG_DRAW, false);
        mPending = 0;
    }
    cUnitModelEx::move();
}

cQdUnitJpLotModelCage::cQdUnitJpLotModelCage(int32_t station) : QdJpLotStageUnit(station) { mDrawMode = 33; }

void cQdUnitJpLotModelCage::start() {
    cUnitModelEx::start();
    loadModel(this, "QD/jp/mod/obj/cage/cage",
              leftSide(mStation) ? "QD/jp/mot/obj/cage/lot/lot_cage_l" : "QD/jp/mot/obj/cage/lot/lot_cage_r",
              "QD/jp/mod/obj/cage/cage");
    mPos = {0, 0, 0, 0};
    mLightGroup = 0;
}

void cQdUnitJpLotModelCage::move() {
    if (halted()) return;
    showFirstMotion(this, *this);
    if (mMode == 2 && mPending) {
        // The result is kept until after the sound tests: starting motion 1 changes mWant, and a
        // cue on the last frame would then no longer be seen.
        const bool done = playOnce(this, *this, 2);
        // Only sounds: they play when the frame is exactly there.
        if (atFrame(this, *this, 347.0f)) playSe(mStation, 5, 0);
        if (atFrame(this, *this, 352.0f)) playSeAll(4, 141);
        if (done) {
            // After mode 2 the cage stays visible with motion 1, while mode 3 ends hidden.
            play(this, *this, 1);
            mPending = 0;
        }
    } else if (mMode == 3 && mPending && playOnce(this, *this, 3)) {
        setBits(FLAG_DRAW, false);
        mPending = 0;
    }
    cUnitModelEx::move();
}
