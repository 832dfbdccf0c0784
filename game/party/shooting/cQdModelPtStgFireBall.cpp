/*
 * Steps the ball in move, asks the collision pass for contacts, and acts on the answers at fixed
 * later points. onContact leaves its findings in mPushOut, mBounced, mHit and mHitTarget;
 * moveAfter shifts the ball out of what it touched, sync strikes the recorded enemy, and the next
 * move starts a new arc or the burst. mFlightPos holds the arc's base, mDrawPos the place on the
 * arc where contacts are tested. A second, simpler effect class serves both the trail and the
 * burst.
 */
#include "game/party/shooting/cQdModelPtStgFireBall.h"

#include "engine/collision/KxGeomShapes.h"
#include "engine/collision/KxGeometryUtil.h"
#include "engine/collision/sCollisionNode.h"
#include "game/party/shooting/QdPtStgShared.h"
#include "game/party/shooting/cQdModelPtStgEnemy.h"
#include "game/party/shooting/cQdModelPtStgPlayer.h"
#include "game/party/shooting/cQdUnitSubAreaPtStg.h"
#include "game/shell/cHvtSysUtility.h"
#include "game/shell/cQdUnitSubAreaBase.h"

#include <new>

KX_IMPLEMENT_CLASS_RECORD(cQdModelPtStgFireBall, uEffect)
KX_IMPLEMENT_CLASS_RECORD(cQdModelPtStgFireBallAfterimage, uEffect)

namespace {
// The cast drops the ball's class from the pointer's type, so it must be called on a ball;
// requestContacts passes this along with it.
const sCollision::ContactFn kBallFn = static_cast<sCollision::ContactFn>(&cQdModelPtStgFireBall::onContact);
vector3 addV3(const vector3& a, const vector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z, 0.0f}; }
} // namespace

cQdModelPtStgFireBall::cQdModelPtStgFireBall(int32_t station) : mStation(station), mSubArea(nQdPtStg::subArea(station)) {}

cQdModelPtStgFireBall::~cQdModelPtStgFireBall() {
    // The node was made with a pointer to the sphere, so it goes first.
    nQdParty::deleteNode(mNode);
    delete mSphere;
}

cQdModelPtStgFireBall* cQdModelPtStgFireBall::create(int32_t station, cQdModelPtStgPlayer* owner, const vector3& at,
                                                     const vector3& offset) {
    void* storage = uEffect::allocate(sizeof(cQdModelPtStgFireBall), 16);
    auto* ball = storage ? new (storage) cQdModelPtStgFireBall(station) : nullptr;
    if (!ball) return nullptr;
    // start reads the place and the offset, so both must be set before it runs. Adding the ball to
    // a line is left to the caller.
    ball->mPos = {at.x, at.y, at.z, 0.0f};
    ball->setOfs(offset);
    ball->mOwner = owner;
    return ball;
}

void cQdModelPtStgFireBall::start() {
    cHvtSysUtility::bindEffectList(this, "QD/cmn/eff/efl/eff_fb_a");
    setDrawView(stationBitMask(mStation));
    mFlightPos = addV3(mPos, mOfs);
    // moveFly subtracts this speed, so its sign is the reverse of the flight: an offset of +5
    // gives -9 and a ball moving toward +x.
    mSpeedX = mOfs.x > 0.0f ? -9.0f : 9.0f;
    mArcTimeStep = 1.0f;
    mFirstDropSpeedScale = 0.21f;
    mFirstDropFallSpeed = 4.8f;
    // With these factors the arc peaks about 13 above its base at t = 3 and is back at the base at
    // t = 6.
    mArcA = -1.4444f;
    mArcB = 8.6667f;
    mRadius = 6.2f;
    if (mSubArea) {
        // Floor 1 is the lower level, floor 0 the upper. The level is chosen once, from the launch
        // height; without a sub-area no level holds the ball.
        mAboveLowerFloors = mFlightPos.y >= mSubArea->getFloorMaxCorner(1).y ? 1 : 0;
        if (mAboveLowerFloors) mAboveUpperFloors = mFlightPos.y >= mSubArea->getFloorMaxCorner(0).y ? 1 : 0;
    }
    mDrawPos = mFlightPos;
    mPrevDrawPos = mDrawPos;
    mState = FLYING;
    mLastTrailPos = {0.0f, 0.0f, 0.0f, 0.0f};
    if (!mSphere) mSphere = new KxGeomSphere;   // the default margin, 0.04
    if (!mNode) mNode = nQdParty::makeNode(mSphere, nullptr, 0, mStation);
    uEffect::start();
}

void cQdModelPtStgFireBall::move() {
    mSubArea = nQdPtStg::subArea(mStation);
    if (nQdPtStg::paused(mSubArea)) {
        mDeltaTimeCoef = 0.0f;
        return;
    }
    mDeltaTimeCoef = 1.0f;
    switch (mState) {
    case FLYING:
        moveFly();
        // mHit comes from an earlier contact pass, so the ball flies one more step before it
        // bursts. A hit also overrides an ENDING that moveFly has just set by age.
        if (spawnHitBurst()) {
            mAge = 0.0f;
            mState = HIT;
        }
        break;
    case HIT: moveHit(); break;
    case ENDING: moveEnd(); break;
    default: break;
    }
    uEffect::move();
}

void cQdModelPtStgFireBall::moveFly() {
    const float dt = mDeltaTime;
    mSideContacts = 0;
    if (!mBounced) {
        mFlightPos = addV3(mFlightPos, mPushOut);
        mDrawPos = addV3(mDrawPos, mPushOut);
        mPushOut = {0.0f, 0.0f, 0.0f, 0.0f};
        // The first drop is steep: at a step of 1 it goes 9 * 0.21 = 1.89 sideways and 4.8 down.
        mFlightPos.x -= mSpeedX * dt * (mFirstDrop ? mFirstDropSpeedScale : 1.0f);
    }
    mDrawPos.x = mFlightPos.x;
    mDrawPos.z = mFlightPos.z;
    mAge += dt;
    bool bounce = mBounced != 0;
    if (!bounce) {
        if (mFirstDrop) {
            mFlightPos.y -= mFirstDropFallSpeed * dt;
            mDrawPos.y = mFlightPos.y;
        } else {
            const float t = mArcTime;
            mDrawPos.y = mArcA * t * t + mArcB * t + mFlightPos.y;
            mArcTime += mArcTimeStep * dt;
        }
        bounce = checkFloorLanding();
    }
    if (bounce) {
        // The present height becomes the new base. The clock starts one step in, so at a step of 1
        // the next height is already about 7.2 above it.
        mFlightPos.y = mDrawPos.y;
        mArcTime = mArcTimeStep * dt;
        ++mBounceCount;
        mFirstDrop = 0;
        mBounced = 0;
    }
    if (mAge > float(mLifetime)) mState = ENDING;
    else if (!mHit) requestContacts();
}

// Once it has bounced, a ball launched at a floor level is held at it
// (only the height counts, not the floor's extent).
bool cQdModelPtStgFireBall::checkFloorLanding() {
    if (!mAboveLowerFloors || mBounceCount < 1 || !mSubArea) return false;
    const float top = mSubArea->getFloorMaxCorner(mAboveUpperFloors ? 0 : 1).y;
    if (!(mDrawPos.y < top)) return false;
    // 6.2 equals the mRadius set in start, so the sphere rests on the floor's top; change the two
    // together.
    mDrawPos.y = top + 6.2f;
    return true;
}

void cQdModelPtStgFireBall::requestContacts() {
    if (!mNode || !mSphere) return;
    // The sweep starts from the place moveAfter stored, push-out included. The sphere is tested at
    // z 0, while the ball keeps its own z for drawing.
    mNode->setMoveVector({mDrawPos.x - mPrevDrawPos.x, mDrawPos.y - mPrevDrawPos.y, mDrawPos.z - mPrevDrawPos.z, 0.0f});
    mSphere->mSphere.pos = {mDrawPos.x, mDrawPos.y, 0.0f};
    mSphere->mSphere.r = mRadius;
    nQdParty::requestNode(mNode, nQdPtStg::kBodyChannel, this, kBallFn, 1);
}

// Only records: the push-out is applied in moveAfter and the next move,
// the hit in sync.
int32_t cQdModelPtStgFireBall::onContact(uint32_t flag, sCollision::Node*, sCollision::Node* other, KxHitInfo* hit,
                                         uint32_t, uint32_t, int32_t, int32_t, uint32_t) {
    if (flag != 0 || !other) return 0;
    const uint32_t k = other->mUserValue;
    if (k == nQdPtStg::KIND_STATIC) {
        // The first contact that counts fixes the bounce; later static ones are ignored until
        // moveFly clears mBounced.
        if (mBounced || !hit) return 0;
        const vector3 n = hit->mNormal;
        const float s = hit->mSeparation;
        const vector3 push = {-n.x * s, -n.y * s, -n.z * s, 0.0f};
        if (mBounceCount == 0) {
            mPushOut = push;
            mBounced = 1;
        } else if (mArcTime < 8.0f) {
            // mArcTime is one step ahead of the drawn height: at a step of 1 it reads 8 when the
            // ball was placed with t = 7, about 10 below the arc's base.
            return 0;
        } else if (n.y < 0.0f) {
            mPushOut = push;
            // The recoil replaces the sideways push and points against the flight: 6.2 * 0.714 is
            // about 4.43, with the sign of mSpeedX.
            mPushOut.x = getRecoilX();
            mBounced = 1;
        } else if (n.y > 0.0f) {
            mPushOut.y = 12.0f - s * n.y + mRadius;
            mPushOut.x = getRecoilX();
            mBounced = 1;
        } else if (n.x != 0.0f) {
            // One side contact is not enough; it takes two within a step, as moveFly resets the
            // count.
            if (++mSideContacts >= 2) {
                mPushOut = push;
                mBounced = 1;
            }
        }
    } else if (k == nQdPtStg::KIND_ENEMY || k == nQdPtStg::KIND_HARD) {
        // Only the first enemy reported is hit; hard targets carry no enemy.
        if (!mHitTarget && other->getUserDataPtr()) mHitTarget = kxCast<cQdModelPtStgEnemy>(other->getUserDataPtr());
        if (k == nQdPtStg::KIND_HARD) nQdPtStg::playSe(mStation, 11, 7);
        mHit = 1;
    }
    return 0;
}

void cQdModelPtStgFireBall::moveAfter() {
    // Base and drawn place shift together, so the arc keeps its shape. The push-out is then
    // cleared, or the next move would add it again.
    mFlightPos = addV3(mFlightPos, mPushOut);
    mDrawPos = addV3(mDrawPos, mPushOut);
    mPushOut = {0.0f, 0.0f, 0.0f, 0.0f};
    mPos = {mDrawPos.x, mDrawPos.y, mDrawPos.z, 0.0f};
    uEffect::update();
    mPrevDrawPos = mDrawPos;
}

void cQdModelPtStgFireBall::sync() {
    uEffect::sync();
    if (nQdPtStg::gameEnded(mSubArea)) {
        if (mState != ENDING) {
            setBits(FLAG_DRAW, false);
            mAge = 0.0f;
            mState = ENDING;
        }
        return;
    }
    if (cQdModelPtStgEnemy* e = mHitTarget) {
        // The knock flag follows the flight: mSpeedX of -9 gives 1, a push toward +x.
        mHitTarget = nullptr;
        // An enemy that went between the contact and now is not touched.
        if (nQdParty::alive(e) && e->mHitPoint > 0) e->hit(1, mSpeedX > 0.0f ? 0 : 1);
    }
    const int32_t was = mFrameCount++;
    // A ball that stands still, as in a pause, does not pile afterimages on one place.
    const bool moved = mDrawPos.x != mLastTrailPos.x || mDrawPos.y != mLastTrailPos.y || mDrawPos.z != mLastTrailPos.z;
    if (was % 2 == 0 && moved) {
        cQdModelPtStgFireBallAfterimage::spawn(mStation, "QD/cmn/eff/efl/eff_fb_b", mDrawPos);
        mLastTrailPos = mDrawPos;
    }
}

bool cQdModelPtStgFireBall::spawnHitBurst() {
    if (!mHit) return false;
    cQdModelPtStgFireBallAfterimage::spawn(mStation, "QD/cmn/eff/efl/eff_fb_c", {mDrawPos.x, mDrawPos.y, 810.0f, 0.0f});
    return true;
}

void cQdModelPtStgFireBall::moveHit() {
    mAge = 0.0f;
    mState = ENDING;
}

void cQdModelPtStgFireBall::moveEnd() {
    mAge += mDeltaTime;
    // After a hit the age restarts at 0, so at a step of 1 the fourth call kills the ball. One
    // that outlived its lifetime arrives with more than 24 and goes at once.
    if (mAge > 3.0f) kill();
}

// The owner that ended first is not touched.
void cQdModelPtStgFireBall::kill() {
    if (!(mUnitFlags & FLAG_FIX) && isValid()) uEffect::kill();
    // Its owner is known only while the station's sub-area still holds it.
    const cQdUnitSubAreaPtStg* sub = nQdPtStg::subArea(mStation);
    if (mOwner && sub && sub->mpPlayer == mOwner && nQdParty::alive(mOwner)) {
        if (mOwner->mShotsInFlight > 0) --mOwner->mShotsInFlight;
    }
    // Forgotten here, so a second kill cannot count the same shot down twice.
    mOwner = nullptr;
    nQdParty::deleteNode(mNode);
    delete mSphere;
    mSphere = nullptr;
}

// ---- the afterimage ----

cQdModelPtStgFireBallAfterimage::cQdModelPtStgFireBallAfterimage(int32_t station)
    : mStation(station), mSubArea(nQdPtStg::subArea(station)) {}

cQdModelPtStgFireBallAfterimage* cQdModelPtStgFireBallAfterimage::spawn(int32_t station, const char* path,
                                                                        const vector3& at) {
    void* storage = uEffect::allocate(sizeof(cQdModelPtStgFireBallAfterimage), 16);
    auto* fx = storage ? new (storage) cQdModelPtStgFireBallAfterimage(station) : nullptr;
    if (!fx) return nullptr;
    cHvtSysUtility::bindEffectList(fx, path);
    fx->setDrawView(stationBitMask(station));
    fx->mPos = {at.x, at.y, at.z, 0.0f};
    return nQdPtStg::addTo(fx->mSubArea, fx, nQdPtStg::kEffectLine, true);
}

void cQdModelPtStgFireBallAfterimage::move() {
    mSubArea = nQdPtStg::subArea(mStation);
    // Tested before the pause, so a game that ends while paused still removes the effect.
    if (mSubArea && mSubArea->mGameEnd) {
        kill();
        return;
    }
    if (nQdPtStg::paused(mSubArea)) {
        mDeltaTimeCoef = 0.0f;
        return;
    }
    mDeltaTimeCoef = 1.0f;
    uEffect::move();
}
