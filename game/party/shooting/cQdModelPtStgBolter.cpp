/*
 * Flies one bullet enemy across its lane, makes it fall after a touch or a hit, and pays its
 * reward. Construction, an optional makeGiant() and then start() set up the model, smoke and
 * collision shapes. In each frame move() runs the state's step and places the capsules, the
 * sensor's contact callback notes what was touched, and sync() turns that note into the bump, the
 * reward and the fall. The hit points link the parts: at zero the base no longer calls
 * updateCollision(), so no further contact is asked for.
 */
#include "game/party/shooting/cQdModelPtStgBolter.h"

#include "engine/collision/KxGeomShapes.h"
#include "engine/collision/sCollisionNode.h"
#include "game/party/shooting/QdPtStgShared.h"
#include "game/party/shooting/cQdEffectPtStgBolterEffect.h"
#include "game/party/shooting/cQdModelPtStgPlayer.h"
#include "game/party/shooting/cQdUnitPtStgGetItem.h"
#include "game/party/shooting/cQdUnitSubAreaPtStg.h"
#include "game/shell/cHvtSysUtility.h"
#include "game/shell/cQdUnitSubAreaBase.h"

#include <new>

KX_IMPLEMENT_CLASS_RECORD(cQdModelPtStgBolter, cQdModelPtStgEnemy)

namespace {
const sCollision::ContactFn kSensorFn = static_cast<sCollision::ContactFn>(&cQdModelPtStgBolter::onSensorContact);
vector3 boltV3(float x, float y) { return {x, y, 0.0f, 0.0f}; }
} // namespace

cQdModelPtStgBolter::cQdModelPtStgBolter(int32_t station, int32_t direction) : cQdModelPtStgEnemy(station, direction) {
    mKind = BOLTER;
    mWidth = 12.0f;
    mHeight = 4.0f;
    setDrawView(stationBitMask(station));
}

cQdModelPtStgBolter::~cQdModelPtStgBolter() {
    nQdParty::deleteNode(mSensorNode);
    delete mBodyCapsule;
    delete mSensorCapsule;
}

// Must run before start(), which picks the model by mGiant and plays mFlyMotion. The fall motions
// stay 0 here because start() sets them to 1 and 2 once the giant's motion list is chosen.
void cQdModelPtStgBolter::makeGiant() {
    mGiant = 1;
    mFlyMotion = 0;
    mFallMotion[0] = mFallMotion[1] = 0;
    m_fObjectCollisionRadius = 30.0f;
    m_fFootObjectCollisionRadius = 10.0f;
    // The sensor rides just above the body. Here it reaches 23 + 10 = 33 above mPos.y against the
    // body's 30; at the normal size it is 7 + 3.14 = 10.14 against 7.5.
    m_fFootOffsetY = 23.0f;
    m_fOffsetHeadX = 15.0f;
    m_fOffsetTailX = 18.0f;
}

void cQdModelPtStgBolter::start() {
    if (mGiant) {
        nQdPtStg::loadModel(this, "QD/cmn/mod/enm/bolter_mag/BOLTER_MAG", "QD/p_stg/mot/bolter_mag/p_stg_bolterm",
                            "QD/cmn/mod/enm/bolter_mag/bolter_mag");
        mFallMotion[0] = 1;
        mFallMotion[1] = 2;
    } else {
        nQdPtStg::loadModel(this, "QD/cmn/mod/enm/bolter/BOLTER", "QD/p_stg/mot/bolter/p_stg_bolter",
                            "QD/cmn/mod/enm/bolter/bolter");
    }
    void* storage = uEffect::allocate(sizeof(cQdEffectPtStgBolterEffect), 16);
    // Without storage the bolter simply flies with no smoke, and mSmoke stays null.
    if (storage) {
        mSmoke = new (storage) cQdEffectPtStgBolterEffect(mStation);
        cHvtSysUtility::bindEffectList(mSmoke, mGiant ? "QD/cmn/eff/efl/eff_bolter_smk_b" : "QD/cmn/eff/efl/eff_bolter_smk_a");
        mSmoke->setParent(this);
        mSmoke->mpOwner = this;
        mSmoke = nQdPtStg::addTo(mSubArea, mSmoke, nQdPtStg::kEffectLine, true);
    }
    mBoundLeft = -300;
    mBoundTop = 300;
    mBoundRight = 300;
    mBoundBottom = -64;
    setAngle({0.0f, (mDirection == 1 ? 90.0f : -90.0f) * nQdPtStg::kDegree, 0.0f, 0.0f});
    mYaw = mDirection == 1 ? 90.0f : -90.0f;
    playMotion(uint32_t(mFlyMotion), 0.0f, 0.0f, mMotionSpeed, 0);
    // The base makes the body and foot nodes, still without shapes, so it has to run before the
    // geometry is added to them below.
    cQdModelPtStgEnemy::start();
    if (!mBodyCapsule) mBodyCapsule = new KxGeomCapsule;
    if (!mSensorCapsule) mSensorCapsule = new KxGeomCapsule;
    if (!mSensorNode) mSensorNode = nQdParty::makeNode(mSensorCapsule, this, 0, mStation);
    if (mBodyNode) {
        // Body and foot nodes share one capsule but carry different marks. The body counts as
        // KIND_HARD, while the foot node is KIND_ENEMY and carries this object as its user data.
        mBodyNode->addGeometryWithParam(mBodyCapsule, 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr, false, false);
        mBodyNode->setUserDataU32(nQdPtStg::KIND_HARD);
        mBodyNode->setAttribute(nQdParty::filterBit(mStation));
    }
    if (mFootNode) {
        mFootNode->addGeometryWithParam(mBodyCapsule, 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr, false, false);
        mFootNode->setUserDataPtr(this);
        mFootNode->setUserDataU32(nQdPtStg::KIND_ENEMY);
        mFootNode->setAttribute(nQdParty::filterBit(mStation));
    }
    // The reward is drawn once at the start, so a later touch or hit only reads it. Without a
    // sub-area it is -1, which makes no item.
    mMedalValue = mSubArea ? mSubArea->drawTable(BOLTER, 0) : -1;
}

void cQdModelPtStgBolter::move() {
    nQdParty::forgetDead(mSmoke);   // before the effects' line lets it go
    cQdModelPtStgEnemy::move();
    // A paused field stops the lane marks, the sound and the flight clock, but a bolter that is
    // leaving goes on.
    if (!mSubArea || (nQdPtStg::paused(mSubArea) && !mLeaving)) return;
    if (mHitPoint > 0) {
        if (mGiant) mSubArea->markBigBolterLanes(mPos);
        else mSubArea->markLane(mPos);
    }
    // The delay counts in steps of 24 units of flight time: with mSoundDelay 2 the sound plays
    // once mFlightTime reaches 48.
    if (!mSoundPlayed && mFlightTime >= float(mSoundDelay) * 24.0f) {
        mSoundPlayed = 1;
        nQdPtStg::playSe(mStation, 11, 1);
    }
    mFlightTime += mDeltaTime;
}

// mPos is the middle of the bottom edge, and the whole box must be past a bound. The cast drops
// the fraction toward zero: with width 12 and a left bound of -300, x = -306.5 gives -300 and
// still counts as inside, while x = -307 gives -301 and is out.
bool cQdModelPtStgBolter::outOfBounds() const {
    const float h = mWidth * 0.5f;
    return int32_t(mPos.x + h) < mBoundLeft || int32_t(mPos.x - h) > mBoundRight || int32_t(mPos.y + mHeight) < mBoundBottom ||
           int32_t(mPos.y) > mBoundTop;
}

void cQdModelPtStgBolter::moveState1() {
    nQdPtStg::playMotion(this, uint32_t(mFlyMotion), 0.0f, mMotionSpeed);
    mPos.x += mSpeed * mDeltaTime * facing();
    if (outOfBounds()) leave();
}

void cQdModelPtStgBolter::moveState4() {
    nQdPtStg::playMotion(this, uint32_t(mFallMotion[mDirection == 1 ? 0 : 1]), 10.0f, 1.0f);
    // The drop is the whole distance since the fall began, so only its growth is applied. At the
    // normal size, time 10 gives 23.44 and time 11 gives 28.36, a step of about 4.92 down.
    const float drop = mFallTime * mFallTime * (mGiant ? 0.3622f : 0.2344f);
    mPos.y -= drop - mFallDrop;
    mFallDrop = drop;
    mFallTime += mDeltaTime;
    mPos.x += mSpeed * facing();
    if (outOfBounds()) leave();
}

// Both capsules run from tail to head along the flight, so facing() swaps their ends. At x = 100
// with facing() 1, the normal size spans 100 to 106 and the giant 82 to 115, before the radius is
// added.
void cQdModelPtStgBolter::updateCollision() {
    if (!mBodyCapsule || !mSensorCapsule) return;
    const float d = facing(), x = mPos.x, y = mPos.y;
    const float tail = x - d * m_fOffsetTailX, head = x + d * m_fOffsetHeadX;
    mBodyCapsule->mCapsule = {boltV3(tail, y), boltV3(head, y), m_fObjectCollisionRadius};
    mSensorCapsule->mCapsule = {boltV3(tail, y + m_fFootOffsetY), boltV3(head, y + m_fFootOffsetY),
                                m_fFootObjectCollisionRadius};
    const vector3 mv = {mPos.x - mPrevPos.x, mPos.y - mPrevPos.y, 0.0f, 0.0f};
    for (sCollision::Node* n : {mBodyNode, mSensorNode, mFootNode})
        if (n) n->setMoveVector(mv);
    nQdParty::registerNode(mBodyNode, nQdPtStg::kBodyChannel);
    nQdParty::requestNode(mSensorNode, nQdPtStg::kPlayerChannel, this, kSensorFn);
    nQdParty::registerNode(mFootNode, nQdPtStg::kFootChannel);
}

// Only records: the touch is acted on in sync.
int32_t cQdModelPtStgBolter::onSensorContact(uint32_t flag, sCollision::Node*, sCollision::Node* other, KxHitInfo*,
                                             uint32_t, uint32_t, int32_t, int32_t, uint32_t) {
    // The first object touched is kept until sync() clears it; later contacts in the same frame
    // are dropped.
    if (flag != 0 || !other || mTouchedObject) return 0;
    if (KxObject* o = other->getUserDataPtr()) {
        mTouchedObject = o;
        mTouched = 1;
    }
    return 0;
}

// One reward at most; false when there was one already.
bool cQdModelPtStgBolter::payOnce() {
    if (mGetItem) return false;
    // A draw below zero makes no item, yet the payout is still counted and true returned, so the
    // caller starts the fall all the same.
    if (mMedalValue >= 0)
        mGetItem = cQdUnitPtStgGetItem::create(mStation, mMedalValue, int32_t(mPos.x), int32_t(mPos.y) + (mGiant ? 30 : 8));
    if (mSubArea) mSubArea->addCounter(mGiant ? cQdUnitSubAreaPtStg::CNT_PAYOUT_BIG_BOLTER : cQdUnitSubAreaPtStg::CNT_PAYOUT_BOLTER);
    return true;
}

bool cQdModelPtStgBolter::countTouch() {
    if (mSubArea) mSubArea->addCounter(mGiant ? cQdUnitSubAreaPtStg::CNT_TOUCH_BIG_BOLTER : cQdUnitSubAreaPtStg::CNT_TOUCH_BOLTER);
    mTouched = 0;
    return payOnce();
}

void cQdModelPtStgBolter::startFall() {
    // Going back to mPrevPos undoes this frame's flight step, so the fall begins where the frame
    // began.
    mState = FALL;
    mPos = {mPrevPos.x, mPrevPos.y, 800.0f, 0.0f};
}

void cQdModelPtStgBolter::sync() {
    cQdModelPtStgEnemy::sync();
    if (mTouched) {
        // The player it touched is bumped; the object may have gone since the contact.
        cQdModelPtStgPlayer* p = mSubArea ? mSubArea->mpPlayer : nullptr;
        if (p && mTouchedObject == p && nQdParty::alive(p)) p->mBumped = 1;
        mTouchedObject = nullptr;
        // With no hit points left, hit() returns at once and the sensor is no longer requested, so
        // this touch is not handled again.
        mHitPoint = 0;
        if (countTouch()) startFall();
    }
    if (mLeaving && mState != FINISH) leave();
}

// Damage and knock direction are ignored: one hit is enough. Unlike a touch, which keeps the
// flight speed, a hit also sets a new sideways speed for the fall.
void cQdModelPtStgBolter::hit(int32_t, int32_t) {
    if (mHitPoint < 1) return;
    mHitPoint = 0;
    startFall();
    mSpeed = mGiant ? 0.6f : 1.2f;
    payOnce();
}

// finishStep() waits on this, so the bolter stays until its item has finished or is gone.
bool cQdModelPtStgBolter::rewardsShown() {
    nQdParty::forgetDead(mGetItem);
    return !mGetItem || mGetItem->mDone;
}

// The base drops the body and foot nodes first, then the sensor node goes, and only then the
// capsules those nodes were given. The pointers are cleared so that the destructor has nothing
// left to delete twice.
void cQdModelPtStgBolter::kill() {
    cQdModelPtStgEnemy::kill();
    nQdParty::killAndClear(mGetItem);
    nQdParty::killAndClear(mSmoke);
    nQdParty::deleteNode(mSensorNode);
    delete mBodyCapsule;
    mBodyCapsule = nullptr;
    delete mSensorCapsule;
    mSensorCapsule = nullptr;
}
