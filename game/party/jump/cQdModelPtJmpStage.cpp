/*
 * Runs three stage pieces that share one scheme: state 0 waits, hit acts at once on a contact, and
 * state 1 is a request that the next move serves. A bumped arrow plays its motion and then turns
 * the centre's direction round. A taken coin hides and leaves its medal pending until sync or kill
 * pays it. A taken key launches a flying key made beforehand and hands its sparkle over to it.
 * Coins and keys take their motion frame from the centre, so they turn together.
 */
#include "game/party/jump/cQdModelPtJmpStage.h"

#include "engine/collision/KxGeomShapes.h"
#include "engine/collision/sCollisionNode.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/party/QdPartyLinks.h"
#include "game/party/cQdUnitPtJmpCenterCtrl.h"
#include "game/party/jump/QdPtJmpShared.h"
#include "game/party/jump/cQdEffectPtJmpCmnEffect.h"
#include "game/party/jump/cQdModelPtJmpBlocks.h"
#include "game/party/jump/cQdUnitSubAreaPtJmp.h"

KX_IMPLEMENT_ABSTRACT_RECORD(cQdModelPtJmpArrow, cQdModelPtJmpBlockBase)
KX_IMPLEMENT_ABSTRACT_RECORD(cQdModelPtJmpCoin, cQdModelPtJmpBlockBase)
KX_IMPLEMENT_ABSTRACT_RECORD(cQdModelPtJmpKey, cQdModelPtJmpBlockBase)

void syncSpin(cUnitModelEx* model) {
    const cQdUnitPtJmpCenterCtrl* c = nQdPtJmp::centre();
    uModel::Motion& m = model->getMotion(0);
    const float f = c ? float(c->mFrameB) : 0.0f;
    // Setting both frames alike pins the pose to the counter, wherever the motion had got to;
    // without a centre the model stays at frame 0.
    m.mFrame = f;
    m.mNextFrame = f;
}

// ---- the arrow block ----

void cQdModelPtJmpArrow::start() {
    cUnitModelEx::start();
    nQdPtJmp::loadModel(this, "QD/p_jmp/mod/obj/y_block/y_block", "QD/cmn/mot/obj/obj_block/obj_block", nullptr);
    for (uint32_t b = 0; b < 4; ++b) setPartsDisp(false, b);
    makeBox(nQdPtJmp::KIND_ARROW);
}

// Only starts the motion and the cooling. The direction changes later, in move, when the motion
// has ended.
void cQdModelPtJmpArrow::bump() {
    nQdPtJmp::playMotion(this, 0, 0.0f, 1.0f);
    mState = 2;
    mReady = 0;
    mCooling = 1;
    nQdPtJmp::playSe(mStation, 10, 6);
}

void cQdModelPtJmpArrow::hit(int32_t) {
    if (mState == 0 && !mCooling) bump();
}

void cQdModelPtJmpArrow::move() {
    cQdUnitPtJmpCenterCtrl* c = nQdPtJmp::centre();
    const uint32_t dir = c && c->mDirection ? 1 : 0;
    const uint32_t half = c && c->mFrameA >= 16 ? 1 : 0;
    // Picks one of four parts: the direction gives the pair and the half of the count the part
    // within it. With the direction set and mFrameA at 20 this is 1 * 2 + 1, so part 3 shows.
    const uint32_t lit = dir * 2 + half;
    for (uint32_t b = 0; b < 4; ++b) setPartsDisp(b == lit, b);
    // A request in state 1 waits here until the cooling is over, whereas hit simply drops a
    // contact made in that time.
    if (mState == 1 && !mCooling) bump();
    else if (mState == 2 && nQdPtJmp::motionEnded(this)) {
        mState = 0;
        if (c) c->mDirection = c->mDirection ? 0 : 1;
        mReady = 1;
    }
    // The cooling runs apart from the motion and takes 30 units of mDeltaTime. Both must be over
    // before hit works again.
    if (mCooling) {
        mCoolTime += mDeltaTime;
        if (mCoolTime >= 30.0f) {
            mCooling = 0;
            mCoolTime = 0.0f;
        }
    }
    takePrevious();
    cUnitModelEx::move();
    updateCollision();
}

void cQdModelPtJmpArrow::updateCollision() { updateBox(!mCooling); }

void cQdModelPtJmpArrow::kill() {
    releaseCollision();
    cUnitModelEx::kill();
}

// ---- the stage coin ----

cQdModelPtJmpCoin::~cQdModelPtJmpCoin() {
    delete mpSphere;
    mpSphere = nullptr;
}

void cQdModelPtJmpCoin::start() {
    cUnitModelEx::start();
    const char* coin = "QD/cmn/mod/obj/coin/obj_coin";
    nQdPtJmp::loadModel(this, coin, "QD/cmn/mot/obj/coin/obj_coin", coin);
    // Exactly one of the three masked bits is set: 0x1 for look 0, 0x2 for look 1 and 0x4 for any
    // other look.
    setSequenceOverride(0, 0x7u, mLook == 0 ? 0x1u : mLook == 1 ? 0x2u : 0x4u);
    playMotion(1, 0.0f, 0.0f, 1.0f, 0);
    syncSpin(this);
    if (!mpSphere) {
        mpSphere = new KxGeomSphere;
        if (mpSphere) mpSphere->mSphere = {{mPos.x, mPos.y, 0.0f}, mRadius};
        mpNode = nQdPtJmp::makeNode(mpSphere, this, nQdPtJmp::KIND_COIN, mStation);
    }
}

// Pays nothing itself, it only marks the medal as pending. An uncounted take, from state 1, still
// earns the medal but skips mTaken, the effect and the sub area's coin counts.
void cQdModelPtJmpCoin::take(bool counted) {
    setBits(FLAG_DISP, false);
    mState = 2;
    if (mOnConveyor) writeLayout(-1);
    mCreditPending = 1;
    nQdPtJmp::playSe(mStation, 1, 0);
    if (!counted) return;
    mTaken = 1;
    cQdUnitSubAreaPtJmp* sub = mpSubArea;
    const vector3 at = {mPos.x, mPos.y + 8.5f, 300.0f, 0.0f};
    // The look is tested before the conveyor, so a look 1 coin on the conveyor counts under
    // look1Coins and not under conveyorCoins.
    if (mLook == 1) {
        nQdPtJmp::spawnEffect(mStation, "QD/cmn/eff/efl/eff_coin_b", at, true);
        if (sub) ++sub->mModelCounts.look1Coins;
    } else {
        nQdPtJmp::spawnEffect(mStation, "QD/cmn/eff/efl/eff_coin", at, true);
        if (sub) ++(mOnConveyor ? sub->mModelCounts.conveyorCoins : sub->mModelCounts.otherCoins);
    }
}

void cQdModelPtJmpCoin::hit(int32_t) {
    if (mState == 0) take(true);
}

void cQdModelPtJmpCoin::settle() {
    if (!mCreditPending) return;
    // Cleared before paying, since both sync and kill come through here.
    mCreditPending = 0;
    if (cQdUnitSatelliteManager* m = nQdParty::manager(mStation)) m->addCredit(1);
    if (mpSubArea) mpSubArea->countWin(1);
}

void cQdModelPtJmpCoin::move() {
    if (mState == 1) take(false);
    syncSpin(this);
    takePrevious();
    cUnitModelEx::move();
    // take clears the display flag, so a taken coin is no longer registered and cannot be met
    // again.
    if (mUnitFlags & FLAG_DISP) updateCollision();
}

void cQdModelPtJmpCoin::updateCollision() {
    if (!mpSphere || !mpNode) return;
    // The sphere lies at z 0 whatever the coin's own depth, and the move vector has no z part
    // either.
    mpSphere->mSphere.pos = {mPos.x, mPos.y, 0.0f};
    mpNode->setMoveVector({mPos.x - mPrevPos.x, mPos.y - mPrevPos.y, 0.0f, 0.0f});
    nQdPtJmp::registerNode(mpNode, nQdPtJmp::kStageChannel);
}

void cQdModelPtJmpCoin::sync() { settle(); }

void cQdModelPtJmpCoin::kill() {
    // Taken and killed before its sync: the medal is still paid, once.
    settle();
    releaseCollision();
    cUnitModelEx::kill();
}

// ---- the stage key ----

void cQdModelPtJmpKey::start() {
    cUnitModelEx::start();
    const char* key = "QD/cmn/mod/obj/key/obj_key";
    nQdPtJmp::loadModel(this, key, "QD/p_jmp/mot/obj/key/obj_key", key);
    const uint32_t mask = 1u | 1u << 16 | 1u << 17 | 1u << 18;
    setSequenceOverride(0, mask, mKind == 0 ? 1u << 16 : 1u << 17);
    // The flying key is made now and only launched by take. The null test keeps a repeated start
    // from adding a second one.
    if (!mpFlyingKey) {
        mpFlyingKey = nQdPtJmp::addTo(mpSubArea, new cQdModelPtJmpBlockKey(mStation, mKind, true), 15);
        nQdPtJmp::setStationView(mpFlyingKey, mStation);
    }
    playMotion(2, 0.0f, 0.0f, 1.0f, 0);
    syncSpin(this);
    makeBox(nQdPtJmp::KIND_KEY);
    if (!mpSparkle) mpSparkle = nQdPtJmp::spawnEffect(mStation, "QD/cmn/eff/efl/eff_key_e", mPos, false);
}

void cQdModelPtJmpKey::take(bool counted) {
    mState = 2;
    writeLayout(-1);
    // The flying key may have died since the last move, so the pointer is cleared of a dead unit
    // before launch is called on it.
    nQdPtJmp::forgetDead(mpFlyingKey);
    if (mpFlyingKey) mpFlyingKey->launch(mPos.x, mPos.y, mPos.z);
    if (counted && mpSubArea) ++mpSubArea->mModelCounts.stageKeys[mKind];
}

void cQdModelPtJmpKey::hit(int32_t) {
    // The box is kept up in every state, so this test alone stops a taken key from being taken
    // again.
    if (mState == 0) take(true);
}

void cQdModelPtJmpKey::move() {
    nQdPtJmp::forgetDead(mpSparkle);
    nQdPtJmp::forgetDead(mpFlyingKey);
    auto sparkleAtFlyingKey = [&] {
        if (!mpSparkle || !mpFlyingKey) return;
        vector3 at = mpFlyingKey->mPos;
        // Prefers the world position of joint 0, the translation row of its matrix, and falls back
        // on the unit's own position if there is no such joint.
        if (const uModel::Joint* j = mpFlyingKey->getJointByNo(0)) {
            const matrix44& w = j->getWorldMatrix();
            at = {w.m[3][0], w.m[3][1], w.m[3][2], 0.0f};
        }
        mpSparkle->mPos = at;
    };
    if (mState == 1) take(false);
    switch (mState) {
    case 0:
        if (mpSparkle) mpSparkle->mPos = mPos;
        break;
    case 2:
        // The stage key stays visible until the flying key is displayed, so that the key does not
        // vanish between the two.
        if (mpFlyingKey && (mpFlyingKey->mUnitFlags & FLAG_DISP)) {
            setBits(FLAG_DISP, false);
            sparkleAtFlyingKey();
            mState = 3;
        } else if (mpSparkle) {
            mpSparkle->mPos = mPos;
        } else if (!mpFlyingKey) {
            setBits(FLAG_DISP, false);
            mState = 3;
        }
        break;
    case 3:
        // Once the flying key is hidden or gone, the sparkle has nothing to follow and is hidden.
        if (mpFlyingKey && (mpFlyingKey->mUnitFlags & FLAG_DISP)) sparkleAtFlyingKey();
        else if (mpSparkle) mpSparkle->setBits(FLAG_DISP, false);
        break;
    default: break;
    }
    syncSpin(this);
    takePrevious();
    cUnitModelEx::move();
    updateCollision();
}

void cQdModelPtJmpKey::updateCollision() { updateBox(true); }

void cQdModelPtJmpKey::kill() {
    releaseCollision();
    nQdPtJmp::forgetDead(mpFlyingKey);
    // A flying key in state 1 or above is credited first, because the next step kills it and
    // clears the pointer.
    if (mpFlyingKey && mpFlyingKey->mState >= 1) mpFlyingKey->credit();
    nQdPtJmp::killAndClear(mpFlyingKey);
    nQdPtJmp::killAndClear(mpSparkle);
    cUnitModelEx::kill();
}
