/*
 * Drives the enemies of the party jump game: walkers that go round the stage circle, a shell that
 * slides along it, and bullets that cross in a line. Each frame move() saves the old position,
 * finds the circle point, runs the hook of the current state and registers the collision while hit
 * points remain. The shell and stomp contact callbacks only record what they met; sync() applies
 * it afterwards. A defeat books its medals at once and leads through a knocked or squashed state
 * to state 7, which is also where enemies go when they leave the stage or the game ends.
 */
#include "game/party/jump/cQdModelPtJmpEnemy.h"

#include "engine/collision/KxGeomShapes.h"
#include "engine/collision/sCollisionNode.h"
#include "engine/effect/unit/uEffect.h"
#include "game/party/cQdUnitPtJmpCenterCtrl.h"
#include "game/party/jump/QdPtJmpShared.h"
#include "game/party/jump/cQdEffectPtJmpCmnEffect.h"
#include "game/party/jump/cQdModelPtJmpGround.h"
#include "game/party/jump/cQdModelPtJmpPlayer.h"
#include "game/party/jump/cQdUnitPtJmpEnemyMedal.h"
#include "game/party/jump/cQdUnitSubAreaPtJmp.h"

#include <cmath>

KX_IMPLEMENT_ABSTRACT_RECORD(cQdModelPtJmpEnemy, cUnitModelEx)
KX_IMPLEMENT_CLASS_RECORD(cQdModelPtJmpGrumb, cQdModelPtJmpEnemy)
KX_IMPLEMENT_CLASS_RECORD(cQdModelPtJmpTarpo, cQdModelPtJmpEnemy)
KX_IMPLEMENT_CLASS_RECORD(cQdModelPtJmpKrintz, cQdModelPtJmpEnemy)
KX_IMPLEMENT_CLASS_RECORD(cQdModelPtJmpBolter, cQdModelPtJmpEnemy)
KX_IMPLEMENT_CLASS_RECORD(cQdModelPtJmpMgSearchBolter, cQdModelPtJmpEnemy)

namespace {

// These member pointers are cast to the common contact type, so each may only be requested
// together with an object of its own class, as slide() and the bullet's updateCollision() do by
// passing this.
const sCollision::ContactFn kShellFn = static_cast<sCollision::ContactFn>(&cQdModelPtJmpTarpo::onShellContact);
const sCollision::ContactFn kBulletStompFn = static_cast<sCollision::ContactFn>(&cQdModelPtJmpBullet::onStompContact);

vector3 enemyV3(float x, float y) { return {x, y, 0.0f, 0.0f}; }

// Brings an angle into 0 up to but not including 360: -10 becomes 350 and 360 becomes 0. It goes
// one turn at a time, so it suits small oversteps.
float wrapDegrees(float a) {
    while (a >= 360.0f) a -= 360.0f;
    while (a < 0.0f) a += 360.0f;
    return a;
}

// Channel-0 sequence bits forced on or off.
void forceBits(cUnitModelEx* m, uint32_t off, uint32_t on) {
    // Bits that were already overridden stay in the mask, so one call adds to the earlier ones. A
    // bit given in both off and on ends up on.
    const uint32_t mask = m->mSeqMask[0] | off | on;
    const uint32_t value = (m->mSeqValue[0] & ~off) | on;
    m->setSequenceOverride(0, mask, value);
}

} // namespace

// ---- the base ----

cQdModelPtJmpEnemy::cQdModelPtJmpEnemy(int32_t station)
    : mDirection(nQdPtJmp::mirrored(station) ? 1 : 2), mStation(station), mpSubArea(nQdPtJmp::subArea(station)) {}

cQdModelPtJmpEnemy::~cQdModelPtJmpEnemy() { nQdPtJmp::deleteNode(mpBody); }

// Angle 0 is the top of the circle and the angle is in degrees. At 90 degrees and radius 100 the
// point is x = 100 - kStageX, y = kStageY; a mirrored station gets the same point with x negated.
void cQdModelPtJmpEnemy::circlePoint(int32_t station, float angle, float radius, float* x, float* y) {
    const double a = double(angle) * 0.017453292519943295;
    const double s = double(radius) * std::sin(a);
    *x = float(nQdPtJmp::mirrored(station) ? double(nQdPtJmp::kStageX) - s : s - double(nQdPtJmp::kStageX));
    *y = float(double(radius) * std::cos(a) + double(nQdPtJmp::kStageY));
}

void cQdModelPtJmpEnemy::updateCircle() { circlePoint(mStation, mAngle, mRadius, &mCircle.x, &mCircle.y); }

void cQdModelPtJmpEnemy::start() {
    cUnitModelEx::start();
    updateCircle();
    // The node starts without geometry; the walker and the bullet add their own capsule to it in
    // their start().
    if (!mpBody) mpBody = nQdPtJmp::makeNode(nullptr, this, 0, mStation);
    mHp = mMaxHp;
}

bool cQdModelPtJmpEnemy::frozenHere() const { return mpSubArea && mpSubArea->mFreeze; }

void cQdModelPtJmpEnemy::move() {
    // Saved even on a frozen frame, because the collision's move vector and a bullet's defeat
    // position are both taken from it.
    mPrevPos = {mPos.x, mPos.y, mPos.z, 0.0f};
    if (mpSubArea && mpSubArea->mGameEnd) mEndLatch = 1;
    // Once the end of the game is latched a freeze no longer holds the enemy, so it can still run
    // through its states and leave.
    if (!mEndLatch && frozenHere()) return;
    // Found before the state hook runs, so a hook that changes mAngle and then copies mCircle
    // shows the new angle one frame later.
    updateCircle();
    cUnitModelEx::move();
    switch (mState) {
    case 1: moveState1(); break;
    case 2: moveState2(); break;
    case 3: moveState3(); break;
    case 4: moveState4(); break;
    case 5: moveState5(); break;
    case 6: moveState6(); break;
    case 7: moveState7(); break;
    default: moveState0(); break;
    }
    // A defeated enemy is no longer registered here. The sliding shell has no hit points left and
    // therefore registers itself in slide().
    if (mHp > 0) updateCollision();
}

void cQdModelPtJmpEnemy::kill() {
    // Taken off the station's live enemies once, however often it is killed.
    if (mLiveCounted) {
        mLiveCounted = 0;
        if (cQdUnitPtJmpCenterCtrl* c = nQdPtJmp::centre(); c && mStation >= 0 && mStation < 4) {
            // The count stops at zero, and the station's danger state is cleared together with its
            // last live enemy.
            if (c->mLiveEnemies[mStation] > 0) --c->mLiveEnemies[mStation];
            if (c->mLiveEnemies[mStation] == 0) c->mDangerState[mStation] = 0;
        }
    }
    nQdPtJmp::deleteNode(mpBody);
    if (!(mUnitFlags & FLAG_FIX) && isValid()) cUnitModelEx::kill();
}

void cQdModelPtJmpEnemy::spawnHitEffect() {
    nQdPtJmp::spawnEffect(mStation, "QD/cmn/eff/efl/eff_hit_a", {mPos.x, mPos.y, 710.0f, 0.0f}, true);
}

cQdUnitPtJmpEnemyMedal* cQdModelPtJmpEnemy::payMedals(int32_t medals) {
    // An enemy keeps at most one medal unit, so one from an earlier payment is removed before the
    // new one is made.
    nQdPtJmp::killAndClear(mpMedal);
    auto* m = new cQdUnitPtJmpEnemyMedal(mStation);
    m->mMedal = medals;
    m->mStartX = int32_t(mPos.x);
    m->mStartY = int32_t(mPos.y + 17.0f);
    // The medals are the station's from the defeat on; the flight only shows them.
    m->book();
    mpMedal = nQdPtJmp::addTo(mpSubArea, m, cQdUnitSubAreaPtJmp::kGuiLine);
    return mpMedal;
}

// Kinds 0 to 4 have a counter of their own; any other kind adds only to the total. The store comes
// last so that it holds both.
void cQdModelPtJmpEnemy::countDefeat() {
    if (!mpSubArea) return;
    if (mKind >= 0 && mKind < 5) ++mpSubArea->mModelCounts.defeated[mKind];
    ++mpSubArea->mEnemiesDefeated;
    mpSubArea->store();
}

// Also true when no medals were paid or their unit has died, so an enemy never waits for a flight
// that cannot arrive.
bool cQdModelPtJmpEnemy::medalsShown() {
    nQdPtJmp::forgetDead(mpMedal);
    return !mpMedal || mpMedal->mArrived;
}

// Hides the enemy but keeps it until its medals are shown. With mFrames at 0, the first call after
// that makes it 1 and the second makes it 2 and kills.
void cQdModelPtJmpEnemy::leaveAfterMedals() {
    setBits(FLAG_DRAW, false);
    if (!medalsShown()) return;
    mFrames += 1.0f;
    if (mFrames > 1.0f) kill();
}

// ---- walking enemies ----

cQdModelPtJmpWalker::cQdModelPtJmpWalker(int32_t station, int32_t kind, int32_t medals) : cQdModelPtJmpEnemy(station) {
    mKind = kind;
    mState = 0;
    mMedalCount = medals;
}

cQdModelPtJmpWalker::~cQdModelPtJmpWalker() { delete mpCapsule; }

void cQdModelPtJmpWalker::start() {
    cQdModelPtJmpEnemy::start();
    const char* const* p = paths();
    nQdPtJmp::loadModel(this, p[0], p[1], p[2]);
    nQdPtJmp::setStationView(this, mStation);
    mMotionSpeed = 1.0f;
    if (!mpCapsule) {
        mpCapsule = new KxGeomCapsule;
        if (mpBody) mpBody->addGeometryWithParam(mpCapsule, 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr, false, false);
    }
    if (mpBody) {
        mpBody->setUserDataPtr(this);
        mpBody->setUserDataU32(nodeKind());
    }
    setDirection(mDirection);
    mYaw = mDirection == 1 ? 60.0f : -60.0f;
    setAngleY(mYaw * nQdPtJmp::kDegree);
    // A parking place until the first move puts it on the circle. The height of -90 lies just
    // above the -95 at which sync() would end it.
    mPos = {0.0f, -90.0f, 200.0f, 0.0f};
}

void cQdModelPtJmpWalker::kill() {
    cQdModelPtJmpEnemy::kill();
    nQdPtJmp::killAndClear(mpMedal);
    delete mpCapsule;
    mpCapsule = nullptr;
}

// An enemy without hit points ignores the call, so two hits in one frame pay once. Damage equal to
// the remaining points is the defeat: state 5 if stomped, state 3 if knocked.
void cQdModelPtJmpWalker::hit(int32_t damage, int32_t stomped, int32_t) {
    if (mHp < 1) return;
    const int32_t before = mHp;
    mHp -= damage;
    if (damage == before) {
        if (defeatSound()) nQdPtJmp::playSe(mStation, 2, 14);
        mFrames = 0.0f;
        mState = stomped ? 5 : 3;
    }
    payMedals(mMedalCount);
    countDefeat();
}

// The enemy stands on its circle point until the ground is there and turning. The walk speed is
// taken at that moment and kept for the later states.
void cQdModelPtJmpWalker::moveState0() {
    cQdModelPtJmpGround* g = mpSubArea ? mpSubArea->mpGround : nullptr;
    if (nQdPtJmp::alive(g) && !g->mStopped) {
        mWalkSpeed = mSpeedFactor * cQdModelPtJmpGround::kSpeed * mDeltaTime;
        mState = 1;
    }
    mPos.x = mCircle.x;
    mPos.y = mCircle.y;
}

// With the ground stopped the enemy steps twice as far and its motion runs at 2.4. Without a
// living ground the step stays 0 and it keeps its place.
void cQdModelPtJmpWalker::moveState1() {
    float b = 0.0f;
    cQdModelPtJmpGround* g = mpSubArea ? mpSubArea->mpGround : nullptr;
    if (nQdPtJmp::alive(g)) {
        if (g->mStopped) {
            b = mWalkSpeed * 2.0f * mSpeedFactor * mDeltaTime;
            mMotionSpeed = 2.4f;
        } else {
            b = mWalkSpeed * mSpeedFactor * mDeltaTime;
            mMotionSpeed = 1.0f;
        }
    }
    nQdPtJmp::playMotion(this, 0, 10.0f, mMotionSpeed);
    mAngle -= b;
    // Keeps the angle above 0 and up to 360, so an exact 0 becomes 360.
    if (mAngle <= 0.0f) mAngle += 360.0f;
    mPos.x = mCircle.x;
    mPos.y = mCircle.y;
}

// Direction 1 drifts towards negative x, the other towards positive x, while the hop speed falls
// by 0.85 a frame. The fall has no end of its own: sync() ends it below the stage or past the side
// edge.
void cQdModelPtJmpWalker::knockedOut(uint32_t motion) {
    nQdPtJmp::playMotion(this, motion, 10.0f, 1.0f);
    mPos.x += (mDirection == 1 ? -2.4f : 2.4f) * mDeltaTime;
    mHopSpeed -= 0.85f * mDeltaTime;
    mPos.y += mHopSpeed;
}

// The end test: off the bottom or the outer edge of its side, or the game's end.
void cQdModelPtJmpWalker::sync() {
    const bool outside = nQdPtJmp::mirrored(mStation) ? mPos.x >= 450.0f : mPos.x <= -450.0f;
    if (mPos.y <= -95.0f || outside || mEndLatch) {
        // Leaving pays nothing. Zero hit points also make hit() ignore a later knock and keep
        // move() from registering the body again.
        mHp = 0;
        mState = 7;
    }
}

void cQdModelPtJmpWalker::updateCollision() {
    if (!mpBody || !mpCapsule) return;
    // The lower centre is raised by the radius so that the capsule stands on mPos.y. With a radius
    // of 5 and a length of 10 it reaches from y to y + 20.
    mpCapsule->mCapsule = {enemyV3(mPos.x, mPos.y + mCapRadius), enemyV3(mPos.x, mPos.y + mCapRadius + mCapLength), mCapRadius};
    mpBody->setMoveVector({mPos.x - mPrevPos.x, mPos.y - mPrevPos.y, 0.0f, 0.0f});
    nQdPtJmp::registerNode(mpBody, nQdPtJmp::kStageChannel);
}

const char* const* cQdModelPtJmpGrumb::paths() const {
    static const char* const k[3] = {"QD/cmn/mod/enm/grumb/GRUMB", "QD/cmn/mot/enm/grumb/p_stg_grumb",
                                     "QD/cmn/mod/enm/grumb/grumb"};
    return k;
}

void cQdModelPtJmpGrumb::moveState5() {
    nQdPtJmp::playMotion(this, 1, 3.0f, 1.0f);
    mFrames += mDeltaTime;
    // The squashed pose is held for 8 frames. The count is cleared again because the wait before
    // leaving uses the same field.
    if (mFrames >= 8.0f) {
        mFrames = 0.0f;
        mState = 7;
    }
}

const char* const* cQdModelPtJmpKrintz::paths() const {
    static const char* const k[3] = {"QD/cmn/mod/enm/krintz/KRINTZ", "QD/cmn/mot/enm/krintz/krintz",
                                     "QD/cmn/mod/enm/krintz/krintz"};
    return k;
}

// No squashed pose here: a stomp goes on to state 7 at the first step.
void cQdModelPtJmpKrintz::moveState5() {
    mFrames = 0.0f;
    mState = 7;
}

// ---- the tarpo and its shell ----

const char* const* cQdModelPtJmpTarpo::paths() const {
    static const char* const k[3] = {"QD/cmn/mod/enm/tarpo/TARPO", "QD/cmn/mot/enm/tarpo/p_stg_tarpo",
                                     "QD/cmn/mod/enm/tarpo/tarpo"};
    return k;
}

void cQdModelPtJmpTarpo::start() {
    cQdModelPtJmpWalker::start();
    forceBits(this, 1u << 0 | 1u << 17 | 1u << 18 | 1u << 19, 0);
}

void cQdModelPtJmpTarpo::hit(int32_t damage, int32_t stomped, int32_t third) {
    // Worked out before the base call, which lowers mHp.
    const bool defeated = mHp >= 1 && damage == mHp;
    cQdModelPtJmpWalker::hit(damage, stomped, third);
    // The shell's value must have bit 0 clear, since that bit is its knock mark: 12 becomes 13 on
    // a contact and slide() turns it back to 12.
    if (defeated && mpBody) mpBody->setUserDataU32(12);
}

void cQdModelPtJmpTarpo::moveState3() {
    knockedOut(3);
    forceBits(this, 1u << 16, 1u << 18);
}

// The shell rests on its circle point for 12 frames. mFrames is not cleared afterwards, so every
// later frame goes on to slide().
void cQdModelPtJmpTarpo::moveState5() {
    forceBits(this, 1u << 16, 1u << 18);
    mFrames += mDeltaTime;
    if (mFrames <= 12.0f) {
        mPos.x = mCircle.x;
        mPos.y = mCircle.y;
        return;
    }
    slide();
}

void cQdModelPtJmpTarpo::slide() {
    if (!mLaunched) {
        mLaunched = 1;
        const cQdModelPtJmpPlayer* p = mpSubArea ? mpSubArea->mpPlayer : nullptr;
        // Direction 2 if the player is to the right, otherwise 1, also when there is no living
        // player. On the top of the circle this sends the shell away from the player.
        mDirection = nQdPtJmp::alive(p) && p->mPos.x > mPos.x ? 2 : 1;
        nQdPtJmp::spawnEffect(mStation, "QD/cmn/eff/efl/eff_hit_b", {mPos.x, mPos.y, mPos.z, 0.0f}, true);
        nQdPtJmp::spawnEffect(mStation, "QD/cmn/eff/efl/eff_tib_murl", {0.0f, 0.0f, 0.0f, 0.0f}, true, this);
        nQdPtJmp::playSe(mStation, 2, 53);
    }
    // The mark was left by onShellContact() and is cleared here, so several knocks in one frame
    // give one sound and one combo step. The sounds rise from 54 to 60, and the index stops at 7,
    // which repeats 60.
    if (mpBody && (mpBody->mUserValue & 1u)) {
        static const int32_t kCombo[8] = {54, 55, 56, 57, 58, 59, 60, 60};
        if (mCombo < 8) nQdPtJmp::playSe(mStation, 2, kCombo[mCombo]);
        if (mCombo <= 6) ++mCombo;
        mpBody->mUserValue &= ~1u;
        spawnHitEffect();
    }
    const float step = mWalkSpeed * 2.5f * mSpeedFactor * mDeltaTime;
    // Raising the angle moves to the right at the top of a normal stage but to the left on a
    // mirrored one, so the test swaps with the station.
    const bool up = nQdPtJmp::mirrored(mStation) ? mDirection == 2 : mDirection == 1;
    mAngle = wrapDegrees(mAngle + (up ? step : -step));
    mYaw = wrapDegrees(mYaw + 10.0f);
    setAngleY(mYaw * nQdPtJmp::kDegree);
    mPos.x = mCircle.x;
    mPos.y = mCircle.y;
    if (!mpBody || !mpCapsule) return;
    const float x = mPos.x, y = mPos.y + 10.0f;
    if (nQdPtJmp::mirrored(mStation)) mpCapsule->mCapsule = {enemyV3(x - 2.0f, y), enemyV3(x - 8.0f, y), mCapRadius};
    else mpCapsule->mCapsule = {enemyV3(x - 8.0f, y), enemyV3(x - 2.0f, y), mCapRadius};
    mpBody->setMoveVector({mPos.x - mPrevPos.x, mPos.y - mPrevPos.y, 0.0f, 0.0f});
    // Requested on every sliding frame, as move() skips updateCollision() for an enemy without hit
    // points.
    nQdPtJmp::requestNode(mpBody, nQdPtJmp::kStageChannel, this, kShellFn);
}

// Only records: the knocked enemies are hit in the shell's sync.
int32_t cQdModelPtJmpTarpo::onShellContact(uint32_t kind, sCollision::Node* self, sCollision::Node* other, KxHitInfo*,
                                           uint32_t, uint32_t, int32_t, int32_t, uint32_t) {
    if (kind != 0 || !self || !other) return 0;
    const uint32_t k = other->mUserValue;
    if (k != nQdPtJmp::KIND_WALKER && k != nQdPtJmp::KIND_BULLET) return 0;
    auto* e = kxCast<cQdModelPtJmpEnemy>(other->getUserDataPtr());
    if (!e || e == this) return 0;
    // Marked before the search for duplicates, so a contact still sounds when its enemy is already
    // listed or the list is full.
    self->mUserValue |= 1u;
    for (uint32_t i = 0; i < mKnockedNum; ++i)
        if (mpKnocked[i] == e) return 0;
    if (mKnockedNum < kKnockMax) mpKnocked[mKnockedNum++] = e;
    return 0;
}

// Each recorded enemy takes one point of damage as a knock, not a stomp. It may have died since
// the contact, hence the test. The list is emptied every time so that no pointer outlives the
// frame, and the walker's end test still has to run last.
void cQdModelPtJmpTarpo::sync() {
    for (uint32_t i = 0; i < mKnockedNum; ++i) {
        cQdModelPtJmpEnemy* e = mpKnocked[i];
        mpKnocked[i] = nullptr;
        if (nQdPtJmp::alive(e)) e->hit(1, 0, 2);
    }
    mKnockedNum = 0;
    cQdModelPtJmpWalker::sync();
}

// ---- bullets ----

const cQdModelPtJmpBullet::Shape cQdModelPtJmpBolter::kShape = {
    {"QD/cmn/mod/enm/bolter/BOLTER", "QD/p_stg/mot/bolter/p_stg_bolter", "QD/cmn/mod/enm/bolter/bolter",
     "QD/cmn/eff/efl/eff_bolter_smk_a"},
    1, {4, 5}, 8.0f, -10.0f, 448.0f, 7.5f, 3.14f, {0.0f, 5.0f}, {4.0f, 8.0f, 4.0f}, 5, 0.0f, 0.0f};

const cQdModelPtJmpBullet::Shape cQdModelPtJmpMgSearchBolter::kShape = {
    {"QD/cmn/mod/enm/bolter_mag_seach/bolter_mag_sc", "QD/p_stg/mot/bolter_mag/p_stg_bolterm",
     "QD/cmn/mod/enm/bolter_mag_seach/bolter_mag_sc", "QD/cmn/eff/efl/eff_bolter_smk_b"},
    0, {1, 2}, 42.0f, -94.0f, 520.0f, 29.0f, 8.14f, {11.0f, 13.0f}, {25.0f, 24.0f, 20.0f}, 8, 1.4f, -28.0f};

cQdModelPtJmpBullet::cQdModelPtJmpBullet(int32_t station, int32_t kind, const Shape& shape)
    : cQdModelPtJmpEnemy(station), mpShape(&shape) {
    mKind = kind;
    // Bullets do not wait for the ground as walkers do; they fly from their first move.
    mState = 1;
    mMedalCount = shape.medals;
}

cQdModelPtJmpBullet::~cQdModelPtJmpBullet() {
    nQdPtJmp::deleteNode(mpStompNode);
    delete mpBodyCap;
    delete mpStompCap;
}

void cQdModelPtJmpBullet::start() {
    cQdModelPtJmpEnemy::start();
    if (!mpShape) return;
    const Shape& s = *mpShape;
    nQdPtJmp::loadModel(this, s.paths[0], s.paths[1], s.paths[2]);
    // The smoke rides on the bullet; the plain bolter's ends at its defeat.
    if (auto* fx = cQdEffectPtJmpBolterEffect::create(mStation, s.paths[3])) {
        fx->setParent(this);
        if (mKind == BOLTER) fx->mpFollowA = this;
        mpSmoke = nQdPtJmp::addTo(mpSubArea, fx, cQdEffectPtJmpCmnEffect::kLine, true);
    }
    nQdPtJmp::setStationView(this, mStation);
    playMotion(s.flyMotion, 0.0f, 0.0f, mFlyMotionSpeed, 0);
    if (!mpBodyCap) {
        mpBodyCap = new KxGeomCapsule;
        mpStompCap = new KxGeomCapsule;
        if (mpBody) mpBody->addGeometryWithParam(mpBodyCap, 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr, false, false);
        // The stomp area has its own node, apart from the body, because it is tested on another
        // channel with a callback.
        mpStompNode = nQdPtJmp::makeNode(mpStompCap, nullptr, 0, mStation);
    }
    if (mpBody) {
        // The shell's contact callback casts this pointer back to the enemy it has to knock.
        mpBody->setUserDataPtr(this);
        mpBody->setUserDataU32(nQdPtJmp::KIND_BULLET);
    }
    setDirection(mDirection);
    setAngle({0.0f, mDirection == 1 ? 1.570796f : -1.570796f, 0.0f, 0.0f});
    mPos = {mDirection == 1 ? -s.startX : s.startX, s.startY, 460.0f, 0.0f};
    nQdPtJmp::playSe(mStation, 11, 1);
}

// Both nodes are deleted before the capsules they use. The pointers are then cleared, so the
// destructor or a second kill finds nothing left to delete. The smoke is only forgotten here, not
// killed.
void cQdModelPtJmpBullet::kill() {
    cQdModelPtJmpEnemy::kill();
    nQdPtJmp::killAndClear(mpMedal);
    mpSmoke = nullptr;
    nQdPtJmp::deleteNode(mpStompNode);
    delete mpBodyCap;
    delete mpStompCap;
    mpBodyCap = mpStompCap = nullptr;
}

// The damage does not matter: any hit defeats a bullet that still has hit points. It falls from
// its last position, moved to depth 700, at a sideways speed of 1.2.
void cQdModelPtJmpBullet::hit(int32_t, int32_t, int32_t) {
    if (mHp < 1) return;
    mHp = 0;
    mState = 3;
    mPos = {mPrevPos.x, mPrevPos.y, 700.0f, 0.0f};
    mSpeed = 1.2f;
    payMedals(mMedalCount);
    countDefeat();
}

// Flies level unless its shape has a climb. With a climb of 1.4 and a cruise height of -28, a
// bullet at -29 goes to -28 and not to -27.6. Passing the outer edge of its own side ends it
// without medals.
void cQdModelPtJmpBullet::moveState1() {
    if (!mpShape) return;
    const Shape& s = *mpShape;
    if (getMotion(0).mMotionNo != s.flyMotion) playMotion(s.flyMotion, 0.0f, 0.0f, mFlyMotionSpeed, 0);
    mPos.x += (mDirection == 2 ? -mSpeed : mSpeed) * mDeltaTime;
    // Climbs to its cruise height and never above it.
    if (s.climb > 0.0f) mPos.y = std::fmin(mPos.y + s.climb * mDeltaTime, s.cruise);
    const bool gone = nQdPtJmp::mirrored(mStation) ? mPos.x > s.leaveX : mPos.x < -s.leaveX;
    if (gone && mPos.y > -450.0f) {
        mHp = 0;
        mState = 7;
    }
}

void cQdModelPtJmpBullet::moveState3() { fall(); }

void cQdModelPtJmpBullet::fall() {
    if (!mpShape) return;
    nQdPtJmp::playMotion(this, mpShape->fallMotion[mDirection == 1 ? 0 : 1], 10.0f, 1.0f);
    // The total drop since the fall began; only the change since the last frame is added to y. At
    // time 10 it is -23.44 and at 11 it is -28.36, so that step lowers the bullet by 4.92.
    const float drop = -0.2344f * mFallTime * mFallTime;
    mPos.y += drop - mLastDrop;
    mLastDrop = drop;
    mFallTime += mDeltaTime;
    mPos.x += mDirection == 2 ? -mSpeed : mSpeed;
    if (mPos.y <= -450.0f) {
        mHp = 0;
        mState = 7;
    }
}

void cQdModelPtJmpBullet::sync() {
    // A stomp found by the collision pass takes effect here: the player is told, and the bullet
    // goes back to its last position and starts to fall.
    if (mpStomper) {
        if (auto* p = kxCast<cQdModelPtJmpPlayer>(mpStomper); nQdPtJmp::alive(p)) p->mBulletStomp = 1;
        mpStomper = nullptr;
        const bool hadHp = mHp > 0;
        mHp = 0;
        if (mStompPending) {
            mStompPending = 0;
            // A shell's knock in this frame has paid already.
            if (hadHp) payMedals(mMedalCount);
        }
        mState = 3;
        mPos = {mPrevPos.x, mPrevPos.y, 700.0f, 0.0f};
    }
    // The end of the game overrides a fall begun just above, so the bullet goes straight to state
    // 7.
    if (mEndLatch) {
        mHp = 0;
        mState = 7;
    }
}

void cQdModelPtJmpBullet::moveAfter() {
    cUnitModelEx::moveAfter();
    mPos.w = 0.0f;
}

void cQdModelPtJmpBullet::updateCollision() {
    if (!mpShape || !mpBody || !mpBodyCap || !mpStompNode || !mpStompCap) return;
    const Shape& s = *mpShape;
    // The sign turns the shape's lengths along the flight: index 0 reaches back and index 1
    // forward. A stomp shape of 4, 8, 4 at x = 100, y = 0 in direction 1 runs from 96 to 108 at
    // height 4.
    const float d = mDirection == 1 ? 1.0f : -1.0f, x = mPos.x, y = mPos.y;
    const vector3 move = {mPos.x - mPrevPos.x, mPos.y - mPrevPos.y, 0.0f, 0.0f};
    mpBodyCap->mCapsule = {enemyV3(x - d * s.body[0], y), enemyV3(x + d * s.body[1], y), s.bodyRadius};
    mpStompCap->mCapsule = {enemyV3(x - d * s.stomp[0], y + s.stomp[2]), enemyV3(x + d * s.stomp[1], y + s.stomp[2]),
                            s.stompRadius};
    mpBody->setMoveVector(move);
    mpStompNode->setMoveVector(move);
    nQdPtJmp::registerNode(mpBody, nQdPtJmp::kStageChannel);
    nQdPtJmp::requestNode(mpStompNode, nQdPtJmp::kStompChannel, this, kBulletStompFn);
}

int32_t cQdModelPtJmpBullet::onStompContact(uint32_t kind, sCollision::Node*, sCollision::Node* other, KxHitInfo*, uint32_t,
                                            uint32_t, int32_t, int32_t, uint32_t) {
    // The first stomper is kept until sync() has dealt with it; later contacts are ignored. A node
    // without user data leaves the bullet flying.
    if (kind != 0 || mpStomper || !other) return 0;
    mpStomper = other->getUserDataPtr();
    if (mpStomper) mStompPending = 1;
    return 0;
}
