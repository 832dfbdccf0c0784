/*
 * Turns a walker that is hit into a lit bomb: hit enters FUSE, moveState8 runs the hops, the
 * burning and the explosion, and sync tests the ground between them. While mExploded is set, move
 * asks for the blast's contacts, onBlastContact notes one victim, and sync strikes it. Another
 * Fuzebo caught in the blast is thrown away through blowAway. The reward is booked on exploding or
 * on being blown away unlit; leaving the field books none.
 */
#include "game/party/shooting/cQdModelPtStgFuzebo.h"

#include "engine/collision/KxGeomShapes.h"
#include "engine/collision/sCollisionNode.h"
#include "game/party/shooting/QdPtStgShared.h"
#include "game/party/shooting/cQdModelPtStgCommonEffect.h"
#include "game/party/shooting/cQdModelPtStgPelkwit.h"
#include "game/party/shooting/cQdUnitPtStgGetItem.h"
#include "game/party/shooting/cQdUnitPtStgScheduler.h"
#include "game/party/shooting/cQdUnitSubAreaPtStg.h"
#include "game/shell/cQdUnitSubAreaBase.h"

KX_IMPLEMENT_CLASS_RECORD(cQdModelPtStgFuzebo, cQdModelPtStgEnemy)

namespace {
const sCollision::ContactFn kBlastFn = static_cast<sCollision::ContactFn>(&cQdModelPtStgFuzebo::onBlastContact);
}

cQdModelPtStgFuzebo::cQdModelPtStgFuzebo(int32_t station, int32_t direction)
    : cQdModelPtStgWalker(station, direction, {4.0f, 7.0f, 15.0f}, 7.0f, 1.0f) {
    mKind = FUZEBO;
    // hit ignores its damage argument, so these points are not worn down there. They drop straight
    // to 0 on exploding, being blown away or leaving the field.
    mHitPointMax = mHitPoint = 1000;
    mWidth = mHeight = 16.0f;
    mViewBit = int32_t(stationBitMask(station));
    setDrawView(uint32_t(mViewBit));
}

void cQdModelPtStgFuzebo::start() {
    nQdPtStg::loadModel(this, "QD/cmn/mod/enm/fuzebo/FUZEBO", "QD/p_stg/mot/fuzebo/p_stg_fuzebo",
                        "QD/cmn/mod/enm/fuzebo/fuzebo");
    setDirection(mDirection);
    cQdModelPtStgWalker::start();
    // The reward's value is drawn once, at the start; pay later books this same value.
    mMedalValue = mSubArea ? mSubArea->drawTable(FUZEBO, 0) : 0;
}

void cQdModelPtStgFuzebo::setDirection(int32_t direction) {
    mDirection = direction;
    setYawDegrees(direction == 1 ? 48.0f : -48.0f);
}

// Its effect's line comes after its own: a dead effect is forgotten here,
// before that line lets it go.
void cQdModelPtStgFuzebo::move() {
    nQdParty::forgetDead(mFuseEffect);
    cQdModelPtStgWalker::move();
    if (mExploded && !nQdPtStg::paused(mSubArea)) updateBlast();
    // The place is marked only while hit points remain, so an exploded or blown-away one is no
    // longer reported.
    if (mSubArea && mHitPoint > 0) mSubArea->markBombPosition(mPos, mSubArea->mGameMode);
}

void cQdModelPtStgFuzebo::kill() {
    // Gives back the flash that askFlash took; the sub-area is looked up anew for it.
    if (cQdUnitSubAreaPtStg* sub = nQdPtStg::subArea(mStation); sub && sub->mpFlashPool) sub->mpFlashPool->releaseFlash(this);
    nQdParty::killAndClear(mGetItem);
    nQdParty::killAndClear(mFuseEffect);
    cQdModelPtStgWalker::kill();
}

bool cQdModelPtStgFuzebo::rewardsShown() {
    nQdParty::forgetDead(mGetItem);
    return !mGetItem || mGetItem->mDone;
}

void cQdModelPtStgFuzebo::hit(int32_t, int32_t knockFlag) {
    if (mExploded) return;
    // Written directly and not through setDirection, so the hops go toward the push while the
    // model keeps its yaw.
    mDirection = directionOf(knockFlag);
    mKnockFlag = knockFlag;
    mHopSpeed = 2.4f;
    mLit = 1;
    mStateBeforeLit = mState;
    // A second hit restarts the hops but leaves mFuseTimer alone, so it does not set the fuse
    // back. One hit while falling must land before it hops.
    mFuseStep = mState == FALL ? FALL_LIT : HOP1;
    mState = FUSE;
}

void cQdModelPtStgFuzebo::askFlash() {
    cQdUnitPtStgScheduler* pool = mSubArea ? mSubArea->mpFlashPool : nullptr;
    // The lit steps ask again on each call, so the test keeps one enemy from taking a second
    // flash.
    if (pool && !pool->isFlashAssigned(this)) pool->assignFlash(this);
}

// A hop: a step toward the direction a frame, the speed falling to its end.
void cQdModelPtStgFuzebo::hopStep(float end, int32_t next) {
    // At a step of 1 the first hop runs from 2.4 to -1.8 in seven steps, the second from 1.2 to
    // -0.6 in three. Each one's rises and falls add up to 0, so it ends at the height it began.
    const float dt = mDeltaTime;
    mFuseTimer += dt;
    mLanded = 0;
    mHopSpeed -= 0.6f * dt;
    if (mHopSpeed < end) mHopSpeed = end;
    mPos.x += dt * facing();
    mPos.y += mHopSpeed;
    if (mHopSpeed <= end) {
        mHopSpeed = next == HOP2 ? 1.2f : mHopSpeed;
        mLanded = 1;
        mFuseStep = next;
    }
}

void cQdModelPtStgFuzebo::moveState8() {
    switch (mFuseStep) {
    case HOP1:
        nQdPtStg::playMotion(this, 1, 3.0f, 1.0f);
        if (!mFuseEffectShown) {
            mFuseEffectShown = 1;
            mFuseEffect = nQdPtStg::spawnEffect(mStation, "eff_bom_c", {mPos.x, mPos.y + 21.0f, 350.0f, 0.0f}, false);
            nQdPtStg::playSe(mStation, 11, 3);
        }
        askFlash();
        hopStep(-1.8f, HOP2);
        break;
    case HOP2:
        if (mHopSpeed <= -1.8f) mHopSpeed = -0.6f;
        hopStep(-0.6f, BURN);
        break;
    case BURN:
        mFuseTimer += mDeltaTime;
        mLanded = 0;
        // The timer has also run through the hops and lit falls: from 0, and at a step of 1, ten
        // hop steps leave 110 for burning.
        if (mFuseTimer >= 120.0f) mFuseStep = EXPLODE;
        break;
    case EXPLODE: explode(); break;
    case AFTER:
        mFuseTimer += mDeltaTime;
        if (mFuseTimer >= 23.0f) {
            // Ends the blast too, as move stops asking for its contacts.
            mExploded = 0;
            mState = FINISH;
        }
        break;
    case FALL_LIT:
        mFuseTimer += mDeltaTime;
        nQdPtStg::playMotion(this, 1, 3.0f, 1.0f);
        askFlash();
        fallStep(0.6f);
        break;
    default: break;
    }
    // explode may have cleared the effect in this same step, and it may also have died by itself,
    // so it is checked before it is moved.
    nQdParty::forgetDead(mFuseEffect);
    if (mFuseEffect) mFuseEffect->mPos = {mPos.x + (mYaw < 0.0f ? 2.0f : 0.0f), mPos.y + 21.0f, 350.0f, 0.0f};
}

void cQdModelPtStgFuzebo::explode() {
    nQdParty::killAndClear(mFuseEffect);
    nQdPtStg::spawnEffect(mStation, "eff_bom_a", {mPos.x, mPos.y + 8.0f, 350.0f, 0.0f}, true);
    // The timer is used again, now to measure how long the blast lasts.
    mFuseTimer = 0.0f;
    mExploded = 1;
    mHitPoint = 0;
    // Sequence bits 0 and 1 forced off: the body is hidden.
    setSequenceOverride(0, mSeqMask[0] | 3u, mSeqValue[0] & ~3u);
    nQdPtStg::playSe(mStation, 11, 4);
    pay();
    mFuseStep = AFTER;
}

void cQdModelPtStgFuzebo::pay() {
    if (mSubArea) mSubArea->addCounter(cQdUnitSubAreaPtStg::CNT_DEFEAT_FUZEBO);
    if (!mGetItem)
        mGetItem = payout(mMedalValue, 15, cQdUnitSubAreaPtStg::CNT_MEDALS_FUZEBO, cQdUnitSubAreaPtStg::CNT_NO_MEDAL_FUZEBO);
}

void cQdModelPtStgFuzebo::blowAway(int32_t knockFlag) {
    mHitPoint = 0;
    mKnockFlag = knockFlag;
    mDirection = directionOf(knockFlag);
    mPos.z = 700.0f;
    // Setting mLit along with the payment keeps this path from paying again.
    if (!mLit) {
        mLit = 1;
        pay();
    }
    mState = KNOCKED;
}

// The blast's capsule, 24 round at 24 above its feet, on the feet channel.
void cQdModelPtStgFuzebo::updateBlast() {
    // The blast borrows the walker's foot node and capsule, whose size placeCapsule changes.
    if (!mFootNode || !mCapsule) return;
    mFootNode->setMoveVector({mPos.x - mPrevPos.x, mPos.y - mPrevPos.y, 0.0f, 0.0f});
    placeCapsule(24.0f, 24.0f);
    nQdParty::requestNode(mFootNode, nQdPtStg::kFootChannel, this, kBlastFn);
}

// Only records: the victim is hit in sync.
int32_t cQdModelPtStgFuzebo::onBlastContact(uint32_t flag, sCollision::Node*, sCollision::Node* other, KxHitInfo*,
                                            uint32_t, uint32_t, int32_t, int32_t, uint32_t) {
    if (flag != 0 || !other) return 0;
    const uint32_t k = other->mUserValue;
    KxObject* o = other->getUserDataPtr();
    // There is room for one victim at a time, and the first stays. sync empties the slot, so a
    // later frame of the blast can record another. Of the hard kinds only BOLTER is taken.
    if ((k == nQdPtStg::KIND_ENEMY || k == nQdPtStg::KIND_HARD) && o && !mBlastVictim) {
        auto* e = kxCast<cQdModelPtStgEnemy>(o);
        if (e && e != this && (k == nQdPtStg::KIND_ENEMY || e->mKind == BOLTER)) mBlastVictim = e;
    } else if (k == nQdPtStg::KIND_PELKWIT && o) {
        // The Pelkwit takes the blast in its own next move, unless already hurt.
        auto* p = kxCast<cQdModelPtStgPelkwit>(o);
        if (p && p->mState != cQdModelPtStgPelkwit::HIT && p->mState != cQdModelPtStgPelkwit::KNOCKED_OUT) {
            p->mBlasted = 1;
            p->mTimer = 0;
        }
    }
    return 0;
}

void cQdModelPtStgFuzebo::sync() {
    cQdModelPtStgWalker::sync();
    switch (mState) {
    case WALK:
    case TURN:
        // checkGround is false once it has fallen, and a falling walker must not turn at a pipe.
        if (checkGround()) checkPipeTurn();
        break;
    case FALL: checkLanding(); break;
    case FUSE:
        // When a hop ends, the step has already moved on to HOP2 or BURN, so BURN is included to
        // test the ground after the second hop. Further burning clears mLanded and is not tested.
        if (mFuseStep == FALL_LIT) {
            if (checkLanding()) mFuseStep = HOP1;
        } else if (mFuseStep <= HOP2 || mFuseStep == BURN) {
            // Falls during a hop are not tested: only when a hop has ended.
            if (mLanded && !checkGround()) {
                mFuseStep = FALL_LIT;
                // Landing leads back to HOP1, which needs its full speed; otherwise it would start
                // with the 1.2 or -0.6 left by the last hop.
                mHopSpeed = 2.4f;
            }
        }
        break;
    default: break;
    }
    cQdModelPtStgEnemy* v = mBlastVictim;
    mBlastVictim = nullptr;
    // The victim may have gone between the blast's contact and now.
    if (v && nQdParty::alive(v) && v->mHitPoint > 0) {
        // Pushes the victim away from the blast: with the blast at x 100 and the victim at 80 the
        // flag is 0, toward -x.
        const int32_t knock = mPos.x > v->mPos.x ? 0 : 1;
        if (v->mKind == FUZEBO) static_cast<cQdModelPtStgFuzebo*>(v)->blowAway(knock);
        else v->hit(v->mKind == DEKAGRUMB ? 4 : 1, knock);
    }
    // Catches any state but FINISH, so a knocked one ends here too once it is outside the field.
    if (mState != FINISH && (!isInsideField() || mLeaving)) {
        mHitPoint = 0;
        nQdPtStg::stopSe(mStation, 11);
        mState = FINISH;
    }
}
