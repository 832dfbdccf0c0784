/*
 * Hits are taken in stages: onBodyContact() marks the body node, a later unpaused move() turns the
 * mark into the HIT state and a freeze through the sub-area's mPause, and then moveState3()
 * shrinks the Pelkwit or sync() knocks it out, depending on mDamageLevel. Its x is rebuilt in
 * move() from a base and its own walk, and the stage's sync() adds how far the stage has
 * travelled. The Pelkwit creates and ends the stage, which does the same for its blocks, box and
 * help balloon.
 */
#include "game/party/shooting/cQdModelPtStgPelkwit.h"

#include "engine/collision/KxGeomShapes.h"
#include "engine/collision/sCollisionNode.h"
#include "game/party/shooting/QdPtStgShared.h"
#include "game/party/shooting/cQdGuiPtStgHelp.h"
#include "game/party/shooting/cQdModelPtStgEnemy.h"
#include "game/party/shooting/cQdModelPtStgFuzebo.h"
#include "game/party/shooting/cQdUnitSubAreaPtStg.h"
#include "game/shell/cHvtSysUtility.h"
#include "game/shell/cQdUnitSubAreaBase.h"

#include <cmath>

KX_IMPLEMENT_CLASS_RECORD(cQdModelPtStgPelkwit, cQdModelPtStgCharacterBase)
KX_IMPLEMENT_CLASS_RECORD(cQdModelPtStgPelkwitStage, cUnitModelEx)
KX_IMPLEMENT_CLASS_RECORD(cQdModelPtStgPelkwitStageBlock, cUnitModelEx)

namespace {

using Sub = cQdUnitSubAreaPtStg;
const sCollision::ContactFn kPelkwitFn = static_cast<sCollision::ContactFn>(&cQdModelPtStgPelkwit::onBodyContact);
vector3 v3(float x, float y, float z) { return {x, y, z, 0.0f}; }

// Normal-size motion numbers and their small-form ones.
struct RoleMotion {
    uint32_t normal, small;
};
// Callers pass the first number to playRole(); the small model uses the second, so the walk, 6,
// becomes 1 and the fall, 38, becomes 2. A motion for the small form needs a row here, or
// playRole() starts nothing.
constexpr RoleMotion kRoles[] = {{6, 1}, {37, 3}, {38, 2}, {43, 4}};
constexpr uint32_t kWalk = 6, kHitMotion = 37, kFall = 38, kStop = 43;

} // namespace

// ---- the Pelkwit ----

cQdModelPtStgPelkwit::cQdModelPtStgPelkwit(int32_t station) : cQdModelPtStgCharacterBase(station) {
    mBodyRadius = 8.0f;
    mMotionSpeed = 1.4f;
}

cQdModelPtStgPelkwit::~cQdModelPtStgPelkwit() {
    nQdParty::deleteNode(mBodyNode);
    nQdParty::deleteNode(mFootNode);
    // kill() deletes the capsule too and nulls it, so this does nothing after a kill.
    delete mCapsule;
}

bool cQdModelPtStgPelkwit::absent() const { return mSubArea && mSubArea->mGameMode == Sub::MODE_JACKPOT_BONUS; }

// A stage that has died is reported as null, so callers test the pointer alone.
cQdModelPtStgPelkwitStage* cQdModelPtStgPelkwit::stage() const {
    return mStage && nQdParty::alive(mStage) ? mStage : nullptr;
}

uint16_t cQdModelPtStgPelkwit::getStageDirection() const {
    const cQdModelPtStgPelkwitStage* s = stage();
    return absent() || !s ? 0 : uint16_t(s->mDirection);
}

vector3 cQdModelPtStgPelkwit::getStandPoint() const {
    if (absent()) return v3(0.0f, -200.0f, 0.0f);
    const cQdModelPtStgPelkwitStage* s = stage();
    return s ? v3(mPos.x, s->top(), s->mPos.z - 4.0f) : v3(mPos.x, mPos.y, mPos.z);
}

void cQdModelPtStgPelkwit::start() {
    mSubArea = nQdPtStg::subArea(mStation);
    setDrawView(stationBitMask(mStation));
    if (absent()) {
        // The end state is set directly, with no model, nodes or stage. KNOCKED_OUT keeps move()
        // from testing for hits or placing shapes.
        mHitCount = 2;
        mTimer = 0;
        mState = KNOCKED_OUT;
    } else {
        nQdPtStg::loadModel(this, "QD/cmn/mod/npc/red_pelk/red_pelk", "QD/cmn/mot/play/pelk/bs_pelk",
                            "QD/cmn/mod/npc/red_pelk/bs_pelk");
        mState = WALKING;
        playRole(kWalk);
        mTurnTimer = 0.0f;
        mFacing = mTurnTarget = 2;
        // This is 62 degrees in radians, turned to the -x side that facing 2 walks toward.
        setAngleY(-1.0821042f);
        if (!mCapsule) mCapsule = new KxGeomCapsule;
        // Both nodes share one capsule. The body node's value starts at 0 because it serves as the
        // hit mark; the foot node carries the Pelkwit and its kind, so others can tell what they
        // touched.
        if (!mBodyNode) mBodyNode = nQdParty::makeNode(mCapsule, nullptr, 0, mStation);
        if (!mFootNode) mFootNode = nQdParty::makeNode(mCapsule, this, nQdPtStg::KIND_PELKWIT, mStation);
        if (!mStage) {
            auto* s = new cQdModelPtStgPelkwitStage(mStation);
            if (s) {
                // Place and owner are set before addTo(), because the stage's start() takes its
                // limits and height from them.
                s->mPos = mPos;
                s->mPelkwit = this;
                mStage = nQdPtStg::addTo(mSubArea, s, Sub::kCharacterLine);
            }
        }
    }
    mBaseX = mPos.x;
    mWalkOffset = 0.0f;
    mTurnX = mPos.x;
    cQdModelPtStgCharacterBase::start();
}

vector3 cQdModelPtStgPelkwit::joint(uint32_t no) const {
    const Joint* j = getJointByNo(no);
    if (!j) return v3(mPos.x, mPos.y, mPos.z);
    const auto& m = j->getWorldMatrix().m;
    return v3(m[3][0], m[3][1], m[3][2]);
}

// A role's motion by its normal-size number; the small form plays its own.
void cQdModelPtStgPelkwit::playRole(uint32_t normalNo) {
    uint32_t no = normalNo;
    if (mSmall && normalNo != 0) {
        no = ~0u;
        for (const RoleMotion& r : kRoles)
            if (r.normal == normalNo) no = r.small;
        if (no == ~0u) return;
    }
    nQdPtStg::playMotion(this, no, 0.0f, mMotionSpeed);
}

bool cQdModelPtStgPelkwit::hitCheck() {
    // A hit comes from bit 0 of the body node or from mBlasted, which needs no contact. Both are
    // cleared here, so two causes in one frame count as one hit.
    if (!((mBodyNode && (mBodyNode->mUserValue & 1u)) || mBlasted)) return false;
    mBlasted = 0;
    if (mDamageLevel >= 1) {
        nQdPtStg::playSe(mStation, 14, 6);
        nQdPtStg::playSe(mStation, 2, 5);
    } else {
        nQdPtStg::playSe(mStation, 2, 6);
    }
    if (mBodyNode) mBodyNode->setUserDataU32(0);
    return true;
}

void cQdModelPtStgPelkwit::move() {
    mSubArea = nQdPtStg::subArea(mStation);
    mWalking = 0;
    if (mState != KNOCKED_OUT && !nQdPtStg::paused(mSubArea)) {
        if (hitCheck()) {
            ++mHitCount;
            mCountFlag = 1;
            if (mSubArea) mSubArea->mPause = 1;
            mCount = 0;
            mCounting = 1;
            // Taken before x is rebuilt below, so it still includes the stage's shift. The
            // knockout starts from this place.
            mSavedPos = mPos;
            mState = HIT;
        } else if (!mStopped) {
            mWalking = 1;
            if (mFacing == 2) mWalkOffset -= mWalkSpeed * mDeltaTime;
            else if (mFacing == 1) mWalkOffset += mWalkSpeed * mDeltaTime;
        }
    }
    // This stands outside the pause test above, since the pause it lifts is the one that test
    // would stop at.
    if (mCounting && mCount >= mCountLimit) {
        mCounting = 0;
        mCountFlag = 0;
        if (mSubArea) mSubArea->mPause = 0;
    }
    mPos.x = mBaseX + mWalkOffset;
    // No shapes go out while it is frozen, shrinking or knocked out, so a contact cannot mark it
    // again during the first hit.
    if (!mCountFlag && mState != HIT && mState != KNOCKED_OUT) updateCollision();
    cQdModelPtStgCharacterBase::move();
}

// Only records: the hit is taken in the next move.
int32_t cQdModelPtStgPelkwit::onBodyContact(uint32_t flag, sCollision::Node* self, sCollision::Node* other, KxHitInfo*,
                                            uint32_t, uint32_t, int32_t, int32_t, uint32_t) {
    if (flag != 0 || !other || !self || other->mUserValue != nQdPtStg::KIND_ENEMY) return 0;
    // A lit bomb has the enemy kind too, but its touch does not count as a hit.
    if (const auto* bomb = kxCast<cQdModelPtStgFuzebo>(other->getUserDataPtr()); bomb && bomb->mLit) return 0;
    self->setUserDataU32(1);
    // The shrink in moveState3() counts from here, as move() leaves mTimer alone.
    mTimer = 0;
    return 0;
}

void cQdModelPtStgPelkwit::updateCollision() {
    if (!mCapsule) return;
    const vector3 mv = v3(mPos.x - mPrevPos.x, mPos.y - mPrevPos.y, mPos.z - mPrevPos.z);
    const vector3 a = joint(19), b = joint(14), c = joint(3);
    // The capsule runs from midway between joints 19 and 14 to joint 3, with z flattened to 0 so
    // that the model's depth has no part in a contact.
    mCapsule->mCapsule = {v3((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, 0.0f), v3(c.x, c.y, 0.0f), mBodyRadius};
    if (mBodyNode) {
        mBodyNode->setMoveVector(mv);
        nQdParty::requestNode(mBodyNode, nQdPtStg::kBodyChannel, this, kPelkwitFn);
    }
    if (mFootNode) {
        mFootNode->setMoveVector(mv);
        nQdParty::registerNode(mFootNode, nQdPtStg::kFootChannel);
    }
}

void cQdModelPtStgPelkwit::moveState1() { playRole(kWalk); }

// The shrink after the first hit: it flickers while the field is frozen,
// then blinks in its small form until frame 96.
void cQdModelPtStgPelkwit::moveState3() {
    // A second hit also enters this state, but sync() turns it into the knockout, so there is
    // nothing to shrink.
    if (mDamageLevel >= 1) return;
    if (mTimer >= mShrinkLength) {
        mTransparency = 1.0f;
        mDamageLevel = 1;
        mTimer = 0;
        mBodyRadius = 4.0f;
        mState = WALKING;
        return;
    }
    mTimer = int32_t(float(mTimer) + mDeltaTime);
    if (mTimer <= 32) {
        // The value 4 in the timer flips every four frames: 1 to 3 give 0.9, 4 to 7 give 0.73.
        const float s = (mTimer & 4) ? 0.73f : 0.9f;
        mScale = v3(0.9f, s, s);
        return;
    }
    if (!mSmall) {
        // The model is swapped once, on the first frame past 32. The flag goes up before
        // playRole(), which picks the small form's motion by it.
        mSmall = 1;
        nQdPtStg::loadModel(this, "QD/cmn/mod/npc/red_pelk_s/red_pelk_s", "QD/p_stg/mot/red_pelk_s/red_pelk_s",
                            "QD/cmn/mod/npc/red_pelk_s/red_pelk_s");
        mScale = v3(1.0f, 1.0f, 1.0f);
        playRole(kWalk);
    }
    mTransparency = (mTimer & 2) ? 1.0f : 0.0f;
}

void cQdModelPtStgPelkwit::sync() {
    cQdModelPtStgCharacterBase::sync();
    if (mState == HIT && mDamageLevel >= 1) {
        setAngle(v3(0.0f, 0.0f, 0.0f));
        playRole(kHitMotion);
        mDamageLevel = 2;
        mTimer = 0;
        mState = KNOCKED_OUT;
        mPos = v3(mSavedPos.x, mSavedPos.y, 800.0f);
    } else if (mState == KNOCKED_OUT) {
        // Once it is at -100 or lower the fall is over and nothing moves it further.
        if (absent() || !(mPos.y > -100.0f)) return;
        const float t = float(mTimer);
        if (t < 32.0f) {
            mPos.y = mSavedPos.y;
        } else {
            playRole(kFall);
            const float f = t - 32.0f;
            // f counts from the end of the 32-frame hold. The Pelkwit is about 30 up at f = 8 (60
            // - 30), back at its start height at f = 16 (120 - 120), and falls away after that.
            mPos.y = mSavedPos.y + 7.5f * f - 0.4688f * f * f;
        }
        mPos.x = mSavedPos.x;
        mTimer = int32_t(t + mDeltaTime);
        mPos.z = 800.0f;
    } else if (mStopped) {
        mState = STOPPED;
        setAngle(v3(0.0f, 0.0f, 0.0f));
        playRole(kStop);
    }
}

// Turns 8 before either end of its stage, or after 64 from its last turn.
void cQdModelPtStgPelkwit::moveAfter() {
    cQdModelPtStgCharacterBase::moveAfter();
    if (absent()) return;
    const cQdModelPtStgPelkwitStage* s = stage();
    const float left = s ? s->leftEnd() : mPos.x - 1e9f;
    const float x = mPos.x;
    if (mFacing == 2) {
        // With the left end at 100 it turns at 108 going left and at 155.996 going right. mFacing
        // is 0 during the turn, which stops the walk in move().
        if (x <= left + 8.0f || mTurnX - x >= 64.0f) {
            mTurnX = x;
            mFacing = 0;
            mTurnTarget = 1;
            mTurnTimer = 0.5f;
            setAngleY(-30.0f * nQdPtStg::kDegree);
        }
    } else if (mFacing == 1) {
        if (x >= left + cQdModelPtStgPelkwitStage::kWidth - 8.0f || x - mTurnX >= 64.0f) {
            mTurnX = x;
            mFacing = 0;
            mTurnTarget = 2;
            mTurnTimer = 0.5f;
            setAngleY(30.0f * nQdPtStg::kDegree);
        }
    } else {
        updateTurn();
    }
}

void cQdModelPtStgPelkwit::kill() {
    // The guard covers the base kill alone; what the Pelkwit owns is released either way.
    if (!(mUnitFlags & FLAG_FIX) && isValid()) cQdModelPtStgCharacterBase::kill();
    delete mCapsule;
    mCapsule = nullptr;
    nQdParty::deleteNode(mBodyNode);
    nQdParty::deleteNode(mFootNode);
    nQdParty::killAndClear(mStage);
}

// ---- the stage ----

cQdModelPtStgPelkwitStage::cQdModelPtStgPelkwitStage(int32_t station)
    : mStation(station), mSubArea(nQdPtStg::subArea(station)) {}

cQdModelPtStgPelkwitStage::~cQdModelPtStgPelkwitStage() { releaseShapes(); }

void cQdModelPtStgPelkwitStage::releaseShapes() {
    nQdParty::deleteNode(mNode);
    delete mBox;
    mBox = nullptr;
}

void cQdModelPtStgPelkwitStage::start() {
    if (!mSubArea) mSubArea = nQdPtStg::subArea(mStation);
    const float x = mPos.x;
    // Both limits apply to the centre of the left block. It starts at x - 23.9985, so it can go
    // about 88 to the left and 90 to the right.
    mLeftBound = x - 112.0f;
    mRightBound = x + 66.0f;
    // The box is 8 high, so its top lies at the Pelkwit's own y; top() adds the same 8 back.
    mBaseY = (mPelkwit ? mPelkwit->mPos.y : mPos.y) - 8.0f;
    // That is one and a half block steps of 15.999, which centres the four blocks on x.
    mLeftPos = v3(x - 23.9985f, mBaseY, 0.0f);
    mPrevLeftPos = mLeftPos;
    static const char* const kModels[4] = {"QD/p_stg/mod/obj/lift_wood/lift_wood_l", "QD/p_stg/mod/obj/lift_wood/lift_wood_m",
                                           "QD/p_stg/mod/obj/lift_wood/lift_wood_m", "QD/p_stg/mod/obj/lift_wood/lift_wood_r"};
    for (uint32_t i = 0; i < 4; ++i) {
        if (mBlocks[i]) continue;
        auto* b = new cQdModelPtStgPelkwitStageBlock(mStation);
        if (!b) continue;
        b->mPos = v3(mLeftPos.x + kBlockStep * float(i), mLeftPos.y, mLeftPos.z);
        nQdPtStg::loadModel(b, kModels[i], nullptr, nullptr);
        mBlocks[i] = nQdPtStg::addTo(mSubArea, b, Sub::kFieldLine);
    }
    if (!mHelp) {
        if (auto* h = new cQdGuiPtStgHelp(mStation)) {
            mHelp = nQdPtStg::addTo(mSubArea, h, Sub::kGuiLine);
            followWithHelp();
        }
    }
    setDrawView(stationBitMask(mStation));
    mStartLeftX = mLeftPos.x;
    mHelpShown = 0;
    if (!mBox) mBox = new KxGeomAABB;
    if (!mNode && mBox) {
        mNode = nQdParty::makeNode(mBox, nullptr, nQdPtStg::KIND_STATIC, mStation);
        if (mNode) mNode->setGroup(2);
    }
    cUnitModelEx::start();
}

// mWait adds up distance, not frames: at 1.64 a frame, 74 frames reach 121.36, past the 120 of
// mWaitLength, and the next one turns. The last step may overshoot the limit, so x is put back on
// it at the turn.
void cQdModelPtStgPelkwitStage::travel() {
    const float step = mSpeed * mDeltaTime;
    if (mDirection == 1) {
        if (mLeftPos.x < mRightBound) {
            mLeftPos.x += step;
        } else if (mWait >= mWaitLength) {
            mWait = 0.0f;
            mLeftPos.x = mRightBound;
            mDirection = 2;
        } else {
            mWait += step;
        }
    } else {
        if (mLeftPos.x > mLeftBound) {
            mLeftPos.x -= step;
        } else if (mWait >= mWaitLength) {
            mWait = 0.0f;
            mLeftPos.x = mLeftBound;
            mDirection = 1;
        } else {
            mWait += step;
        }
    }
    for (uint32_t i = 0; i < 4; ++i)
        if (mBlocks[i] && nQdParty::alive(mBlocks[i]))
            mBlocks[i]->mPos = v3(mLeftPos.x + kBlockStep * float(i), mLeftPos.y, mLeftPos.z);
}

void cQdModelPtStgPelkwitStage::move() {
    mSubArea = nQdPtStg::subArea(mStation);
    // Saved before travel(), so the move vector below is this frame's step, and zero while the
    // field is paused.
    mPrevLeftPos = mLeftPos;
    if (!nQdPtStg::paused(mSubArea) && mSubArea && mSubArea->isGameRunning()) travel();
    cUnitModelEx::move();
    if (!mNode || !mBox) return;
    mNode->setMoveVector(v3(mLeftPos.x - mPrevLeftPos.x, mLeftPos.y - mPrevLeftPos.y, mLeftPos.z - mPrevLeftPos.z));
    const float l = leftEnd();
    mBox->mAABB = {v3(l, mBaseY, -4.0f), v3(l + kWidth, mBaseY + 8.0f, 4.0f)};
    nQdParty::registerNode(mNode, nQdPtStg::kBodyChannel);
}

// The balloon's point: over the Pelkwit's joint 3.
void cQdModelPtStgPelkwitStage::followWithHelp() {
    if (!mHelp || !mPelkwit) return;
    float y = mPelkwit->mPos.y;
    if (const uModel::Joint* j = mPelkwit->getJointByNo(3)) y = j->getWorldMatrix().m[3][1];
    mHelp->mWorldX = int32_t(mPelkwit->mPos.x);
    mHelp->mWorldY = int32_t(y + 18.0f);
}

// The Pelkwit rides the stage; the balloon shows while it walks.
void cQdModelPtStgPelkwitStage::sync() {
    cUnitModelEx::sync();
    const bool pelkwit = mPelkwit && nQdParty::alive(mPelkwit);
    // The Pelkwit's move() rebuilds x without the stage, so the whole distance since the start is
    // added, not the last step: a stage 30 to the right of its start gives +30. A knocked-out
    // Pelkwit keeps the x its own sync() set.
    if (pelkwit && mPelkwit->mState != cQdModelPtStgPelkwit::KNOCKED_OUT) mPelkwit->mPos.x += mLeftPos.x - mStartLeftX;
    nQdParty::forgetDead(mHelp);
    if (!mHelp) return;
    if (pelkwit && mPelkwit->mWalking) {
        // setVisible() is called on a change alone; mHelpShown remembers the last state.
        if (!mHelpShown) {
            mHelpShown = 1;
            mHelp->setVisible(1);
        }
        followWithHelp();
    } else if (mHelpShown) {
        mHelpShown = 0;
        mHelp->setVisible(0);
    }
}

void cQdModelPtStgPelkwitStage::kill() {
    if (!(mUnitFlags & FLAG_FIX) && isValid()) cUnitModelEx::kill();
    releaseShapes();
    nQdParty::killAndClear(mHelp);
    for (cQdModelPtStgPelkwitStageBlock*& b : mBlocks) nQdParty::killAndClear(b);
}

void cQdModelPtStgPelkwitStageBlock::start() {
    setDrawView(stationBitMask(mStation));
    cUnitModelEx::start();
}
