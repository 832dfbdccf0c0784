/*
 * Shows a key, then flies it to a fixed point on its station's side and adds a jackpot step there.
 * startFlight() must set the start point first, because stepAppear() places the key from it.
 * Action 2 turns itself into action 4 when the appearance is over, while action 3 stops after
 * showing the key.
 */
#include "game/jackpot/bonus/cQdUnitJpBonusModelKey.h"

#include "engine/effect/unit/uEffect.h"
#include "engine/model/rMotionList.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/jackpot/QdJpLotStage.h"
#include "game/party/QdPartyLinks.h"
#include "game/shell/QdUnitLists.h"

KX_IMPLEMENT_CLASS_RECORD(cQdUnitJpBonusModelKey, cUnitModelEx)

cQdUnitJpBonusModelKey::cQdUnitJpBonusModelKey(int32_t station, int32_t kind) : mKind(kind) {
    mStation = station;
    mDrawMode = 33;
}

void cQdUnitJpBonusModelKey::start() {
    cUnitModelEx::start();
    nQdJpBonus::loadModel(this, "QD/cmn/mod/obj/key/obj_key", "QD/jp/mot/obj/key/key", "QD/cmn/mod/obj/key/obj_key");
    // Bit 18 is forced on for both kinds, with bit 16 for kind 1 or bit 17 otherwise; the
    // remaining one is left to the motion.
    const uint32_t bits = mKind == 1 ? 0x50000u : 0x60000u;
    setSequenceOverride(0, bits, bits);
    mLightGroup = 1;
}

uEffect* cQdUnitJpBonusModelKey::keyEffect(const char* name) {
    return nQdJpBonus::effect(mStation, name, this, -1, {0.0f, 0.0f, 0.0f, 0.0f});
}

void cQdUnitJpBonusModelKey::startFlight(const vector3& p) {
    mFlightPos = {p.x, p.y - 12.0f, p.z + 32.0f, 0.0f};
    mFlightTarget = {nQdJpBonus::leftSide(mStation) ? -404.0f : 404.0f, mKind == 0 ? -80.0f : -104.0f, p.z, 0.0f};
    // The factor is 2 / (18 * 18), from d = a * t * t / 2 over 18 frames: a distance of 324 gives
    // an acceleration of 2.
    mFlightAccel = {(mFlightTarget.x - mFlightPos.x) * 0.0061728396f, (mFlightTarget.y - mFlightPos.y) * 0.0061728396f,
                    0.0f, 0.0f};
    mFlightVelocity = {0.0f, 0.0f, 0.0f, 0.0f};
    mFlightTime = 0.0f;
    mFlightScale = {1.0f, 1.0f, 1.0f, 0.0f};
    mArrived = 0;
}

// A motion that could not start counts as ended, so the appearance never
// waits on it; its loop frame counts once the frame crosses it.
void cQdUnitJpBonusModelKey::stepAppear() {
    if (!mBusy) return;
    const uModelMotion& m = getMotion(0);
    if (!mAppearAsked) {
        mAppearAsked = 1;
        playMotion(0, 10.0f, 0.0f, 1.0f, 0);
        mLastFrame = getMotion(0).mFrame;
        mPos = mFlightPos;
        setFlagBit14(true);
        if (!mGlowEffect) mGlowEffect = keyEffect("eff_key_c");
        return;
    }
    if (mAction == 3) {
        mBusy = 0;
        return;
    }
    const bool running = m.mMotionNo == 0 && getMotionList(0) && !m.isEnd();
    const float before = mLastFrame, now = m.mFrame;
    mLastFrame = now;
    const float loop = m.mLoopFrame;
    // Crossing means passing the loop frame or wrapping round: with a loop frame of 30, both 29 to
    // 30 and 44 to 2 count.
    const bool crossed = loop >= 0.0f && ((before < loop && loop <= now) || now < before);
    // mBusy stays set, so the same request carries on into the flight on the next move. Frame 45
    // is the latest the appearance can last.
    if (!running || crossed || now >= 45.0f) mAction = 4;
}

void cQdUnitJpBonusModelKey::stepFlight() {
    if (!mBusy) return;
    // Handled one move after arrival, so the key has had a move at its target before it is hidden.
    // Clearing mBusy keeps the step from being added twice.
    if (mArrived) {
        killAndClear(mGlowEffect);
        killAndClear(mTrailEffect);
        setFlagBit14(false);
        mBusy = 0;
        if (cQdUnitSatelliteManager* m = nQdParty::manager(mStation)) m->addJpStep(mKind == 1 ? 1u : 0u, 1, true);
        return;
    }
    if (mFlightTime == 0.0f && !mTrailEffect) mTrailEffect = keyEffect("eff_tib_f");
    mFlightTime += mFrameDelta;
    // At delta 1 this runs 17 times and covers 306 of a distance of 324; the 18th move sets the
    // target exactly. The scale has then shrunk to about 0.34.
    if (mFlightTime < 18.0f) {
        mFlightVelocity.x += mFlightAccel.x * mFrameDelta;
        mFlightVelocity.y += mFlightAccel.y * mFrameDelta;
        mFlightPos.x += mFlightVelocity.x;
        mFlightPos.y += mFlightVelocity.y;
        mFlightPos.z += mFlightVelocity.z;
        mFlightScale.x -= 0.038888887f;
        mFlightScale.y -= 0.038888887f;
        mFlightScale.z -= 0.038888887f;
        mScale = {mFlightScale.x, mFlightScale.y, mFlightScale.z, 0.0f};
    } else {
        mFlightPos = mFlightTarget;
        mArrived = 1;
    }
    mPos = mFlightPos;
}

void cQdUnitJpBonusModelKey::move() {
    if (mFrozen) return;
    mFrameDelta = mDeltaTime;
    switch (mAction) {
    case 1:
        if (mBusy) {
            setFlagBit14(false);
            mBusy = 0;
        }
        break;
    case 2:
    case 3: stepAppear(); break;
    case 4: stepFlight(); break;
    default: break;
    }
    cUnitModelEx::move();
}

void cQdUnitJpBonusModelKey::kill() {
    killAndClear(mGlowEffect);
    killAndClear(mTrailEffect);
    cUnitModelEx::kill();
}
