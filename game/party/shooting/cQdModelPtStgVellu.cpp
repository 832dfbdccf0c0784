/*
 * Runs a plant that waits unseen, rises when the moving stage comes near, aims at the player,
 * throws one flame and sinks again. mState picks the moveState method and mPhase the step within
 * it: hidden and rising, then aiming and firing, then the firing motion, then sinking. sync makes
 * the change from hidden to rising, so that the other plant's mark can be consulted. The flame is
 * a separate effect with its own small state machine, and once added to the sub area it no longer
 * depends on the plant.
 */
#include "game/party/shooting/cQdModelPtStgVellu.h"

#include "engine/collision/KxGeomShapes.h"
#include "engine/collision/sCollisionNode.h"
#include "game/party/shooting/QdPtStgShared.h"
#include "game/party/shooting/cQdModelPtStgPelkwit.h"
#include "game/party/shooting/cQdModelPtStgPlayer.h"
#include "game/party/shooting/cQdUnitPtStgGetItem.h"
#include "game/party/shooting/cQdUnitSubAreaPtStg.h"
#include "game/shell/cHvtSysUtility.h"

#include <new>

KX_IMPLEMENT_CLASS_RECORD(cQdModelPtStgVellu, cQdModelPtStgEnemy)
KX_IMPLEMENT_CLASS_RECORD(cQdModelPtStgVelluFire, uEffect)

namespace {
vector3 flatV3(float x, float y) { return {x, y, 0.0f, 0.0f}; }
} // namespace

using Sub = cQdUnitSubAreaPtStg;

cQdModelPtStgVellu::cQdModelPtStgVellu(int32_t station, int32_t direction) : cQdModelPtStgEnemy(station, direction) {
    mKind = VELLU;
    mState = WALK;
    mHitPointMax = mHitPoint = 1;
    // No box of its own: the on-screen test takes one of its capsule's size.
    mWidth = 2.0f * m_fCollisionRadius;
    mHeight = 24.0f;
    if (mSubArea) {
        mPlayer = mSubArea->mpPlayer;
        mPelkwit = mSubArea->mpPelkwit;
    }
    setDrawView(stationBitMask(station));
}

cQdModelPtStgVellu::~cQdModelPtStgVellu() { delete mCapsule; }

// The two directions use neighbouring marks: direction 1 owns the first and watches the second,
// and the other direction does the reverse.
uint32_t cQdModelPtStgVellu::ownMark() const { return Sub::MARK_PLANT + (mDirection == 1 ? 0u : 1u); }
uint32_t cQdModelPtStgVellu::otherMark() const { return Sub::MARK_PLANT + (mDirection == 1 ? 1u : 0u); }

void cQdModelPtStgVellu::start() {
    nQdPtStg::loadModel(this, "QD/cmn/mod/enm/vellu/VELLU", "QD/p_stg/mot/vellu/p_stg_vellu",
                        "QD/cmn/mod/enm/vellu/vellu");
    mFacingYaw = mDirection == 1 ? 70.0f : -70.0f;
    setAngle({0.0f, mFacingYaw * nQdPtStg::kDegree, 0.0f, 0.0f});
    mYaw = mFacingYaw;
    mLookingUp = 0;
    mLookStep = 0;
    cQdModelPtStgEnemy::start();
    if (!mCapsule) mCapsule = new KxGeomCapsule;
    // Both nodes share the one capsule, so updateCollision has to place it only once. The base
    // start runs before this loop, and a node that is still null is skipped.
    for (sCollision::Node* n : {mBodyNode, mFootNode}) {
        if (!n) continue;
        n->addGeometryWithParam(mCapsule, 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr, false, false);
        n->setUserDataPtr(this);
        n->setUserDataU32(nQdPtStg::KIND_ENEMY);
        n->setAttribute(nQdParty::filterBit(mStation));
    }
    mMedalValue = mSubArea ? mSubArea->drawTable(VELLU, 0) : 0;
}

void cQdModelPtStgVellu::move() {
    cQdModelPtStgEnemy::move();
    // Set again on each move, in the hidden phase too; the other plant reads it in sync before it
    // rises.
    if (mSubArea) mSubArea->mSpawnMarks[ownMark()] = 1;
}

void cQdModelPtStgVellu::sync() {
    // mReady comes from the hidden phase of moveState1. The plant stays down while the other
    // plant's mark is set, even if the stage is in range.
    if (mState == WALK && mPhase == HIDDEN && mReady && mSubArea && !mSubArea->mSpawnMarks[otherMark()]) {
        mReady = 0;
        if (!mSoundPlayed) {
            mSoundPlayed = 1;
            nQdPtStg::playSe(mStation, 11, 0);
        }
        mAimTimer = 0.0f;
        mLookingUp = 0;
        mLookStep = 0;
        mPhase = RISING;
    }
    // A leaving plant goes straight to its end and skips the base sync; no defeat is counted on
    // this path.
    if (mLeaving) {
        mHitPoint = 0;
        mState = FINISH;
    } else {
        cQdModelPtStgEnemy::sync();
    }
}

void cQdModelPtStgVellu::draw(cDraw* context) {
    if (mPhase != HIDDEN) cQdModelPtStgEnemy::draw(context);
}

// The capsule is deleted after the base kill because the body nodes were given a pointer to it.
// Clearing the pointer keeps the destructor from deleting it twice.
void cQdModelPtStgVellu::kill() {
    nQdParty::killAndClear(mGetItem);
    cQdModelPtStgEnemy::kill();
    delete mCapsule;
    mCapsule = nullptr;
}

bool cQdModelPtStgVellu::rewardsShown() {
    nQdParty::forgetDead(mGetItem);
    return !mGetItem || mGetItem->mDone;
}

void cQdModelPtStgVellu::play(uint32_t no) { nQdPtStg::playMotion(this, no, 2.0f, mMotionSpeed); }

void cQdModelPtStgVellu::moveState1() {
    switch (mPhase) {
    case HIDDEN: {
        // Readiness is worked out afresh each frame, so it lapses when the stage moves out of
        // range before the plant could rise.
        mReady = 0;
        if (!mSubArea || !mPelkwit || !nQdParty::alive(mPelkwit)) break;
        const bool noStage = mSubArea->mGameMode == Sub::MODE_JACKPOT_BONUS;
        const cQdModelPtStgPelkwitStage* stage = mPelkwit->stage();
        // Both plants measure against the stage's right end.
        const float r = noStage || !stage ? 0.0f : stage->leftEnd() + cQdModelPtStgPelkwitStage::kWidth;
        const float x = mPos.x;
        if (mDirection == 2) {
            // The stage's right end must be more than 60 and at most 100 units to the left. For a
            // plant at x 200 that is from 100 up to, but not including, 140.
            if (!noStage && stage && mPelkwit->getStageDirection() == 1 && x - 100.0f <= r && r < x - 60.0f) mReady = 1;
        } else if (stage && mPelkwit->getStageDirection() == 2 && x + 60.0f < r && r <= x + 100.0f) {
            mReady = 1;
        }
        break;
    }
    case RISING:
        nQdPtStg::playMotion(this, 0, 0.0f, 1.0f);
        if (nQdPtStg::motionEnded(this)) {
            mPhase = AIM_BEGINS;
            mState = ENTRY;
        }
        break;
    case SINKING:
        play(mLookingUp ? 9 : 1);
        if (nQdPtStg::motionEnded(this)) {
            // Sinking ends the plant's life after its single shot, with no counter and no payout.
            mHitPoint = 0;
            mState = FINISH;
        }
        break;
    default: break;
    }
}

// Aims, then fires. mLookStep is 0 while the head is at rest, 1 while it goes up and 2 while it
// comes down; mLookingUp changes only when that motion has ended.
void cQdModelPtStgVellu::moveState0() {
    switch (mPhase) {
    case AIM_BEGINS:
        play(2);
        mPhase = WATCHING;
        mAimTimer = 0.0f;
        break;
    case WATCHING:
        if (mLookStep == 0) {
            // The time is checked only with the head at rest, so a head movement under way
            // finishes before the shot. At a frame time of 1 the 65th watching frame switches to
            // FIRING and the flame leaves on the next one.
            if (mAimTimer > 64.0f) {
                mPhase = FIRING;
            } else if (mPlayer && nQdParty::alive(mPlayer) && mPlayer->mPos.y >= 120.0f) {
                if (!mLookingUp) {
                    play(4);
                    mLookStep = 1;
                } else {
                    play(3);
                }
            } else if (mLookingUp) {
                play(5);
                mLookStep = 2;
            } else {
                play(2);
            }
        } else if (mLookStep == 1) {
            if (!mLookingUp) {
                play(4);
                if (nQdPtStg::motionEnded(this)) {
                    mLookingUp = 1;
                    mLookStep = 0;
                }
            } else {
                play(3);
                mLookStep = 0;
            }
        } else {
            if (mLookingUp) {
                play(5);
                if (nQdPtStg::motionEnded(this)) {
                    mLookingUp = 0;
                    mLookStep = 0;
                }
            } else {
                play(2);
                mLookStep = 0;
            }
        }
        break;
    case FIRING: fire(); break;
    default: break;
    }
    mAimTimer += mDeltaTime;
}

void cQdModelPtStgVellu::fire() {
    const vector3 mouth = jointPos(kMouthJoint);
    if (cQdModelPtStgVelluFire* f = cQdModelPtStgVelluFire::create(mStation, {mouth.x, mouth.y, 600.0f, 0.0f})) {
        cHvtSysUtility::bindEffectList(f, mDirection == 1 ? "QD/cmn/eff/efl/eff_velu_a" : "QD/cmn/eff/efl/eff_velu_c");
        // Both flags must be set before the flame's start runs, since start derives the velocity
        // from them.
        f->mLeftward = mDirection != 1 ? 1 : 0;
        f->mShallow = mLookingUp ? 0 : 1;
        nQdPtStg::addTo(mSubArea, f, nQdPtStg::kEffectLine, true);
    }
    nQdPtStg::playSe(mStation, 11, 6);
    // The state moves on even when no flame could be created, so a failed allocation costs the
    // shot but does not leave the plant stuck in FIRING.
    mState = ACTION;
    mPhase = FIRED;
    mAimTimer = 0.0f;
}

void cQdModelPtStgVellu::moveState5() {
    play(mLookingUp ? 7 : 6);
    if (nQdPtStg::motionEnded(this)) {
        mState = WALK;
        mPhase = SINKING;
    }
}

void cQdModelPtStgVellu::hit(int32_t, int32_t) {
    // A second hit on a beaten plant stops here, which keeps the defeat from being counted twice.
    if (mHitPoint < 1) return;
    mHitPoint = 0;
    if (mSubArea) mSubArea->addCounter(Sub::CNT_DEFEAT_VELLU);
    mState = FALL;   // state 4 here: the defeat effect
    nQdPtStg::playSe(mStation, 2, 53);
    if (!mGetItem) {
        const vector3 head = jointPos(kHeadJoint);
        mGetItem = payoutAt(mMedalValue, int32_t(head.x), int32_t(head.y), Sub::CNT_MEDALS_VELLU, Sub::CNT_NO_MEDAL_VELLU);
    }
}

// Runs for one frame, so the effect is spawned once; moveState7 carries on with the same motion
// until it ends.
void cQdModelPtStgVellu::moveState4() {
    nQdPtStg::spawnEffect(mStation, "eff_velu_b", {0.0f, 0.0f, 0.0f, 0.0f}, false, this);
    play(8);
    mState = KNOCKED;
    if (nQdPtStg::motionEnded(this)) mState = FINISH;
}

void cQdModelPtStgVellu::moveState7() {
    play(8);
    if (nQdPtStg::motionEnded(this)) mState = FINISH;
}

// A hidden plant is not registered and so cannot be touched. The joints are flattened to z 0, the
// plane in which the flame's sphere is also placed.
void cQdModelPtStgVellu::updateCollision() {
    if (mPhase == HIDDEN || !mCapsule) return;
    const vector3 a = jointPos(kStemJoint), b = jointPos(kHeadJoint);
    mCapsule->mCapsule = {flatV3(a.x, a.y), flatV3(b.x, b.y), m_fCollisionRadius};
    registerBodyNodes();
}

// ---- the plant's fire ----

cQdModelPtStgVelluFire::cQdModelPtStgVelluFire(int32_t station)
    : mStation(station), mSubArea(nQdPtStg::subArea(station)) {}

cQdModelPtStgVelluFire::~cQdModelPtStgVelluFire() {
    // The node goes before the sphere, because it was made with a pointer to it.
    nQdParty::deleteNode(mNode);
    delete mSphere;
}

// Returns null when the storage cannot be had. The caller must still add the flame to a list.
cQdModelPtStgVelluFire* cQdModelPtStgVelluFire::create(int32_t station, const vector3& at) {
    void* storage = uEffect::allocate(sizeof(cQdModelPtStgVelluFire), 16);
    auto* f = storage ? new (storage) cQdModelPtStgVelluFire(station) : nullptr;
    if (f) f->mPos = {at.x, at.y, at.z, 0.0f};
    return f;
}

void cQdModelPtStgVelluFire::start() {
    setDrawView(stationBitMask(mStation));
    mFlightPos = mPrevFlightPos = {mPos.x, mPos.y, mPos.z, 0.0f};
    // moveFly subtracts the x velocity, so -1.2 carries the flame to the right: from x 100 to
    // 101.2 at a frame time of 1.
    if (mLeftward == 0) mVelocity[0] = -1.2f;
    if (mShallow == 0) mVelocity[1] = 1.2f;
    mState = FLYING;
    if (!mSphere) mSphere = new KxGeomSphere;
    if (!mNode) mNode = nQdParty::makeNode(mSphere, this, nQdPtStg::KIND_FLAME, mStation);
    uEffect::start();
}

void cQdModelPtStgVelluFire::move() {
    mSubArea = nQdPtStg::subArea(mStation);
    // While paused the flame neither moves nor ages, and its node is not registered, so it touches
    // nothing.
    if (nQdPtStg::paused(mSubArea)) {
        mDeltaTimeCoef = 0.0f;
        return;
    }
    mDeltaTimeCoef = 1.0f;
    switch (mState) {
    case FLYING: moveFly(); break;
    case HIT: moveHit(); break;
    case ENDING: moveEnd(); break;
    default: break;
    }
    uEffect::move();
    // Registered only once the effect is sure to live through the frame:
    // an effect that ends in its move frees its node before the pass.
    if (mRegister && isValid() && mNode) nQdParty::registerNode(mNode, nQdPtStg::kBodyChannel);
    mRegister = 0;
}

void cQdModelPtStgVelluFire::moveFly() {
    const float dt = mDeltaTime;
    mFlightPos.x -= mVelocity[0] * dt;
    mFlightPos.y += mVelocity[1] * dt;
    mPos = {mFlightPos.x, mFlightPos.y, mFlightPos.z, 0.0f};
    mAge += dt;
    if (mAge > float(mLifetime)) {
        // The age is kept here, unlike on a hit. With a lifetime of 3 or more it is already past
        // the limit in moveEnd, so the flame dies on the next step.
        mState = ENDING;
        return;
    }
    if (mNode && mSphere) {
        mNode->setMoveVector({mFlightPos.x - mPrevFlightPos.x, mFlightPos.y - mPrevFlightPos.y,
                              mFlightPos.z - mPrevFlightPos.z, 0.0f});
        // The sphere lies at z 0 although the flame is drawn at its own depth; contact depends on
        // x and y alone.
        mSphere->mSphere.pos = {mFlightPos.x, mFlightPos.y, 0.0f};
        mSphere->mSphere.r = mRadius;
        mRegister = 1;
    }
    if (mHitPlayer) {
        mHitPlayer = 0;
        mAge = 0.0f;
        mState = HIT;
        nQdPtStg::spawnEffect(mStation, "eff_fb_c", {mFlightPos.x, mFlightPos.y, 280.0f, 0.0f}, true);
    }
}

void cQdModelPtStgVelluFire::moveHit() {
    mAge = 0.0f;
    mState = ENDING;
}

void cQdModelPtStgVelluFire::moveEnd() {
    mAge += mDeltaTime;
    // After a hit the age starts from 0, so at a frame time of 1 the effect lingers for three
    // frames and is killed on the fourth.
    if (mAge > 3.0f) kill();
}

void cQdModelPtStgVelluFire::moveAfter() {
    uEffect::update();
    // Stored after the frame's move, so that moveFly hands the node the distance covered in a
    // single step.
    mPrevFlightPos = mFlightPos;
}

void cQdModelPtStgVelluFire::sync() {
    uEffect::sync();
    // The test for ENDING matters: without it the age would return to 0 each frame after the
    // game's end and the flame would never reach its kill.
    if (nQdPtStg::gameEnded(mSubArea) && mState != ENDING) {
        setBits(FLAG_DRAW, false);
        mAge = 0.0f;
        mState = ENDING;
    }
}

void cQdModelPtStgVelluFire::kill() {
    // The base kill is skipped for a unit that is fixed or no longer valid, but the node and
    // sphere are released either way, the node first.
    if (!(mUnitFlags & FLAG_FIX) && isValid()) uEffect::kill();
    nQdParty::deleteNode(mNode);
    delete mSphere;
    mSphere = nullptr;
}
