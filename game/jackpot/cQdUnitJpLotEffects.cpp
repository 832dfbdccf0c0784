/*
 * Flies the battle's flame, fireball and medal, units that step themselves once a move and kill
 * themselves at the end. The two shots share a sphere node: start builds it, arm places it after a
 * flight step, and a contact sets a mark in the node's user value. The fireball reads that mark at
 * the start of its next move, before arm clears it, while the flame leaves it unread. Both shots
 * freeze while their owner is paused and vanish without a burst when it is gone. The medal has no
 * node and runs on elapsed time.
 */
#include "game/jackpot/cQdUnitJpLotEffects.h"

#include "engine/collision/KxGeomShapes.h"
#include "engine/collision/sCollisionNode.h"
#include "game/jackpot/QdJpLotStage.h"
#include "game/jackpot/cQdUnitJpLotModels.h"
#include "game/shell/QdUnitLists.h"
#include "game/shell/cHvtSysUtility.h"

#include <cmath>

KX_IMPLEMENT_CLASS(QdJpLotShot, uEffect)
KX_IMPLEMENT_CLASS_RECORD(cQdUnitJpLotEffectDraxoFlame, QdJpLotShot)
KX_IMPLEMENT_CLASS_RECORD(cQdUnitJpLotEffectPlayerFire, QdJpLotShot)
KX_IMPLEMENT_CLASS_RECORD(cQdUnitJpLotEffectMedal, uEffect)

using namespace nQdJpLot;

const float cQdUnitJpLotEffectPlayerFire::kBounce = 8.83176041f;   // sqrt(78)

// ---- the shots' node ----

QdJpLotShot::~QdJpLotShot() {
    // The node holds the sphere as its geometry, so it goes first.
    delete mpNode;
    delete mpSphere;
}

void QdJpLotShot::makeNode() {
    if (!mpSphere) mpSphere = new KxGeomSphere;
    if (mpSphere && !mpNode) {
        mpNode = new sCollision::Node(nullptr, 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr);
        mpNode->addGeometryWithParam(mpSphere, 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr, false, false);
        mpNode->setOwner(this, static_cast<sCollision::ContactFn>(&QdJpLotShot::onContact));
        mpNode->setUserDataU32(0);
    }
}

int32_t QdJpLotShot::onContact(uint32_t kind, sCollision::Node* self, sCollision::Node*, KxHitInfo*, uint32_t,
                               uint32_t, int32_t, int32_t, uint32_t) {
    // Either kind of contact counts for a shot; the mark is or-ed in, so the other bits of the
    // user value survive.
    if ((kind != sCollision::CONTACT_PAIR && kind != sCollision::CONTACT_PARTNER) || !self) return 0;
    self->setUserDataU32(self->mUserValue | kTouched);
    return 1;
}

bool QdJpLotShot::touched() const { return mpNode && (mpNode->mUserValue & kTouched); }

void QdJpLotShot::arm(const vector3& at, bool ask) {
    sCollision* c = sCollision::get();
    if (!mpSphere || !mpNode || !c) return;
    mpSphere->mSphere = {{at.x, at.y, at.z}, mRadius};
    // Clearing here means touched() must be read before the next arm, or a contact is lost.
    mpNode->setUserDataU32(0);
    if (ask) {
        c->requestContact(mpNode, kContactGroup, this, static_cast<sCollision::ContactFn>(&QdJpLotShot::onContact), 0, 0);
    } else {
        c->registerNode(mpNode, kContactGroup);
    }
}

void QdJpLotShot::burst(const char* list, const vector3& at) {
    effect(mpOwnerArea, list, getDrawView(), at);
}

// ---- the boss's flame ----

cQdUnitJpLotEffectDraxoFlame::cQdUnitJpLotEffectDraxoFlame(const vector3& target, cQdUnitJpLotModelDraxo* owner,
                                                           cQdUnitJpLotCamera* shaker, int32_t station,
                                                           const vector3& start)
    : mpBoss(owner), mpShaker(shaker) {
    mStation = station;
    mpOwnerArea = ownerOf(station);
    mStart = start;
    mTarget = target;
    mRadius = 24.0f;
    mDrawMode = 33;
    const bool left = leftSide(station);
    const float dx = std::fabs(target.x - start.x);
    float vx = left ? -2.0f : 2.0f, vy = 0.0f;
    if (dx > 0.0f) {
        // At 2 units of x a move the flight takes dx / 2 moves, and y is spread over them: 200
        // across and 20 down gives 100 moves at -0.2.
        vy = (target.y - start.y) / (dx / 2.0f);
        if (std::fabs(vy) > 2.0f) {
            const float excess = std::fabs(vy) - 2.0f;
            vx = vx < 0.0f ? vx + excess : vx - excess;
        }
        // The turn is linear in the slope, 45 degrees at a slope of 1: for the same 20 down over
        // 200 a left flame rolls by 4.5 degrees.
        mRoll = (target.y - start.y) / dx * 45.0f * (left ? -1.0f : 1.0f);
    } else {
        // The mend: equal x flies straight in y at speed 2, unturned.
        vx = 0.0f;
        vy = target.y >= start.y ? 2.0f : -2.0f;
        if (target.y == start.y) vy = 0.0f;
        mRoll = 0.0f;
    }
    mVelocity = {vx, vy, 0.0f, 0.0f};
}

void cQdUnitJpLotEffectDraxoFlame::start() {
    uEffect::start();
    cHvtSysUtility::bindEffectList(this, leftSide(mStation) ? "QD/cmn/eff/efl/eff_draxu_al" : "QD/cmn/eff/efl/eff_draxu_ar");
    mPos = mStart;
    setAngle({0.0f, 0.0f, mRoll * kDegree, 0.0f});
    makeNode();
    playSe(mStation, 6, 1);
    mStep = 1;
}

bool cQdUnitJpLotEffectDraxoFlame::fly() {
    vector3 p = {mPos.x + mVelocity.x, mPos.y + mVelocity.y, mPos.z, 0.0f};
    bool end = false;
    // The end is judged on x when start and target differ there, otherwise on y, and the passed
    // coordinate is pinned to the target. Equal points end at once.
    if (mStart.x != mTarget.x) {
        const bool leftwards = mTarget.x < mStart.x;
        if (leftwards ? p.x <= mTarget.x : p.x >= mTarget.x) {
            p.x = mTarget.x;
            end = true;
        }
    } else if (mStart.y != mTarget.y) {
        const bool down = mTarget.y < mStart.y;
        if (down ? p.y <= mTarget.y : p.y >= mTarget.y) {
            p.y = mTarget.y;
            end = true;
        }
    } else {
        p = mTarget;
        end = true;
    }
    mPos = p;
    return end;
}

void cQdUnitJpLotEffectDraxoFlame::move() {
    // Liveness is tested first because the boss may be killed while its flame still flies; the
    // later reads of mpBoss rely on it.
    const bool bossGone = !mpBoss || !isUnitAlive(mpBoss);
    if (!bossGone && mpBoss->mPaused) return;
    if (bossGone || mpBoss->mAbort || mpBoss->mKilled) mStep = 3;
    if (mStep == 1) {
        if (fly()) mStep = 2;
        // The sphere sits at the target's depth, not the flame's own. The last flight move arms it
        // too, since the burst waits for the next move.
        arm({mPos.x, mPos.y, mTarget.z, 0.0f}, false);
    } else if (mStep == 2) {
        burst("QD/cmn/eff/efl/eff_draxu_b", mPos);
        // Height 0 is a strike on the ground, as with flames aimed at the opponent: it has its own
        // sound and shakes the camera.
        if (mTarget.y != 0.0f) {
            playSe(mStation, 6, 21);
        } else {
            playSe(mStation, 6, 2);
            if (mpShaker && isUnitAlive(mpShaker)) mpShaker->requestShake(0.2f, 4);
        }
        kill();
        return;
    } else if (mStep == 3) {
        kill();
        return;
    }
    uEffect::move();
}

// ---- the player's fireball ----

cQdUnitJpLotEffectPlayerFire::cQdUnitJpLotEffectPlayerFire(cQdUnitJpLotModelPlayer* owner, uModel* target,
                                                           int32_t station)
    : mpPlayer(owner) {
    mStation = station;
    mpOwnerArea = ownerOf(station);
    mRadius = 6.2f;
    mDrawMode = 33;
    const bool left = leftSide(station);
    vector3 s = owner ? jointPos(owner, 7) : vector3{0, 0, 0, 0};
    s.x += left ? -8.0f : 8.0f;
    s.z = 0.0f;
    const vector3 e = target ? jointPos(target, 0) : s;
    // The end lies at a fixed x of 100 or -100, where an untouched shot bursts; the target lends
    // only its height and depth.
    aim(s, {left ? 100.0f : -100.0f, e.y, e.z, 0.0f});
}

void cQdUnitJpLotEffectPlayerFire::aim(const vector3& start, const vector3& end) {
    mStart = start;
    mTarget = end;
    mVelocity = {leftSide(mStation) ? 9.0f : -9.0f, -12.0f, 0.0f, 0.0f};
    mPos = start;
}

void cQdUnitJpLotEffectPlayerFire::start() {
    uEffect::start();
    cHvtSysUtility::bindEffectList(this, "QD/cmn/eff/efl/eff_fb_a");
    mPos = mStart;
    makeNode();
    playSe(mStation, 2, 52);
}

bool cQdUnitJpLotEffectPlayerFire::fly() {
    vector3 p = {mPos.x + mVelocity.x, mPos.y + mVelocity.y, mPos.z, 0.0f};
    bool end = false;
    if (mStart.x != mTarget.x) {
        const bool leftwards = mTarget.x < mStart.x;
        end = leftwards ? p.x <= mTarget.x : p.x >= mTarget.x;
    } else {
        p = mTarget;
        end = true;
    }
    if (p.y <= 0.0f) {
        p.y = 0.0f;
        // The bounce restarts the rise at full strength: from 0 the heights run 8.83, 14.66,
        // 17.50, 17.33, 14.16, 7.99 and back to 0 on the seventh move.
        mVelocity.y = kBounce;
    } else {
        mVelocity.y -= 3.0f;
    }
    mPos = p;
    return end;
}

void cQdUnitJpLotEffectPlayerFire::move() {
    const bool ownerGone = !mpPlayer || !isUnitAlive(mpPlayer);
    if (!ownerGone && mpPlayer->mPaused) return;
    if (ownerGone || mpPlayer->mAbort || mpPlayer->mEnded) mStep = 4;
    if (mStep == 0) mStep = 1;
    if (mStep == 1) {
        // This is the contact asked for by the last move's arm, so a touched fireball bursts where
        // it was and doesn't fly on.
        if (touched()) {
            mStep = 2;
        } else if (fly()) {
            mStep = 3;
        } else {
            effect(mpOwnerArea, "QD/cmn/eff/efl/eff_fb_b", getDrawView(), mPos);
            arm(mPos, true);
        }
    }
    if (mStep == 2 || mStep == 3) {
        burst("QD/cmn/eff/efl/eff_fb_c", mPos);
        kill();
        return;
    }
    if (mStep == 4) {
        kill();
        return;
    }
    uEffect::move();
}

// ---- the paying medal ----

cQdUnitJpLotEffectMedal::cQdUnitJpLotEffectMedal(const vector3& start, int32_t station, uint16_t amount)
    : mStation(station), mAmount(amount) {
    mDrawMode = 33;
    mPos = {start.x, start.y, 44.0f, 0.0f};
    mEnd = {leftSide(station) ? -160.0f : 160.0f, 180.0f, 44.0f, 0.0f};
    // The factor is 2 / (18 * 18), from distance = a * t * t / 2 over 18 frames: 162 units give an
    // acceleration of 1. At a delta of 1 the seventeen steps add up to 153, and the snap to mEnd
    // covers the rest.
    mAccel = {(mEnd.x - mPos.x) * 0.0061728396f, (mEnd.y - mPos.y) * 0.0061728396f, 0.0f, 0.0f};
}

void cQdUnitJpLotEffectMedal::start() {
    const vector3 at = mPos;
    uEffect::start();
    cHvtSysUtility::bindEffectList(this, "QD/cmn/eff/efl/eff_tib_b");
    mPos = at;
    mStep = 1;
}

// The amount was credited by the boss with the hit: the medal only flies.
void cQdUnitJpLotEffectMedal::move() {
    const float d = mDeltaTime;
    if (mStep == 1) {
        mElapsed += d;
        if (mElapsed < 18.0f) {
            mVelocity = {mVelocity.x + mAccel.x * d, mVelocity.y + mAccel.y * d, 0.0f, 0.0f};
            mPos = {mPos.x + mVelocity.x, mPos.y + mVelocity.y, mPos.z, 0.0f};
        } else if (mPos.x == mEnd.x && mPos.y == mEnd.y) {
            mArrived = 1;
            mStep = 2;
        } else {
            // The snap makes the exact comparison above true on the next move, which marks the
            // arrival; the kill follows one move later.
            mPos = mEnd;
        }
    } else if (mStep == 2) {
        kill();
        return;
    }
    uEffect::move();
}
