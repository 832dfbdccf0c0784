/*
 * Runs the pieces of a propeller-jump game on one station's screen: the player, what it can hit on
 * the way up, the lane arrows and a button prompt. Each piece is a small state machine stepped in
 * move(), and code outside steers it by setting flag fields such as mStart, mDrop or mEnd. Touches
 * travel through the collision nodes: coins, POW block and clouds register a node each frame, the
 * player requests contact with its capsule, and the callbacks mark the nodes with kTouched. The
 * objects pick their mark up in sync(), the player in its next move(). The lane positions must be
 * set before the player's start().
 */
#include "game/chance/cQdUnitChancePropellerUnits.h"

#include "engine/collision/KxGeomShapes.h"
#include "engine/collision/KxRandom.h"
#include "engine/collision/sCollisionNode.h"
#include "engine/core/KxPropertyList.h"
#include "engine/gui/rGUI.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/cabinet/cQdUnitStControlPanel.h"
#include "game/chance/QdPropellerRules.h"
#include "game/chance/cQdUnitChanceGui.h"
#include "game/party/QdPartyLinks.h"
#include "game/party/QdPartyUnits.h"
#include "game/shell/QdFrameTime.h"
#include "game/shell/QdUnitLists.h"
#include "game/shell/cHvtSysUtility.h"
#include "game/shell/cQdUnitSubAreaBase.h"

#include <cmath>
#include <new>

KX_IMPLEMENT_CLASS(cQdUnitChancePropellerPlayer, cUnitModelEx)
KX_IMPLEMENT_CLASS(cQdUnitChancePropellerObjectCoin, cUnitModelEx)
KX_IMPLEMENT_CLASS(cQdUnitChancePropellerObjectPow, cUnitModelEx)
KX_IMPLEMENT_CLASS(cQdUnitChancePropellerObjectCloud, uEffect)
KX_IMPLEMENT_CLASS(cQdUnitChancePropellerObjectArrow, cUnitGuiEx)
KX_IMPLEMENT_CLASS(cQdUnitChancePropellerArrowManager, cUnit)
KX_IMPLEMENT_CLASS(cQdUnitChancePropellerObjectInst, cUnitGuiEx)

namespace chpropunits {

// Each station gets its own bit, two places apart, so station 2 uses 1 << 4 = 16 and stations do
// not collide with each other. A station outside 0-3 gives 0, which the callers take as no
// collision at all.
uint32_t channel(int32_t s) { return s >= 0 && s < 4 ? 1u << (2 * s) : 0u; }

} // namespace chpropunits

namespace propunits {

constexpr float kPi = 3.14159265f;
constexpr float kFrames = 30.0f;   // a motion's length when the pack lacks it

// Brings an angle into -pi up to, but not including, pi. For 4.0: 4.0 + 3.1416 = 7.1416, the
// remainder by 6.2832 is 0.8584, less pi gives -2.2832. fmod keeps the sign of its input, hence
// the extra turn for negative remainders. A NaN or infinity becomes 0, so it cannot stick in an
// angle that is accumulated frame by frame.
float wrapPi(float a) {
    if (!std::isfinite(a)) return 0.0f;
    a = std::fmod(a + kPi, 2.0f * kPi);
    if (a < 0.0f) a += 2.0f * kPi;
    return a - kPi;
}

// Hands the unit to the owner, or deletes it when there is no owner or the owner refuses it.
// Callers must go on with the returned pointer, since the one passed in may be gone. A null unit
// passes through as null.
template <class T>
T* join(cQdUnitSubAreaBase* owner, T* unit, uint32_t line, bool owned = false) {
    if (unit && owner && (owned ? owner->addOwnedUnit(unit, line) : owner->addUnit(unit, line))) return unit;
    delete unit;
    return nullptr;
}

// A free effect at a place, among the owner's own units.
void freeEffect(cQdUnitSubAreaBase* owner, int32_t station, const char* list, const vector3& at) {
    // No pointer is kept: once joined, the effect is left to the owner.
    if (uEffect* e = cHvtSysUtility::newEffect(list, stationBitMask(station))) {
        e->mPos = {at.x, at.y, at.z, 0.0f};
        join(owner, e, 15, true);
    }
}

// The owner is set only together with a callback. The player's node has neither, because the
// player names its callback with each contact request instead.
sCollision::Node* newNode(KxGeometry* shape, KxObject* owner, sCollision::ContactFn fn) {
    auto* n = new sCollision::Node(shape, 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr);
    if (n && fn) n->setOwner(owner, fn);
    return n;
}

struct PlayerLook {
    const char *model, *motions, *sequence;
    float capsule, trail;
};
// Indexed by station. The last two figures are the height of the collision capsule and the height
// above the feet at which the trail effects hang.
constexpr PlayerLook kLooks[4] = {
    {"QD/cmn/mod/play/renzil/pr/pr_renzil_m", "QD/cmn/mot/play/renzil/bs_renzil", "QD/cmn/mod/play/renzil/pr/pr_renzil", 20, 41},
    {"QD/cmn/mod/play/pelk_b/pr/pr_pelk_b_m", "QD/cmn/mot/play/pelk/bs_pelk", "QD/cmn/mod/play/pelk_b/pr/pr_pelk_b", 17, 36},
    {"QD/cmn/mod/play/brem/pr/pr_brem_m", "QD/cmn/mot/play/brem/bs_brex", "QD/cmn/mod/play/brem/pr/pr_brem", 24, 43},
    {"QD/cmn/mod/play/pelk_y/pr/pr_pelk_y_m", "QD/cmn/mot/play/pelk/bs_pelk", "QD/cmn/mod/play/pelk_y/pr/pr_pelk_y", 17, 36},
};

} // namespace propunits


// ---- the player ----

float cQdUnitChancePropellerPlayer::sJumpSpeed = 276.0f;
// With 276 and 305 the rise lasts about 276 / 305 = 0.9 s and reaches about 276 * 276 / (2 * 305)
// = 125 units, a little less in whole frames because the speed is lowered before each step.
float cQdUnitChancePropellerPlayer::sGravity = 305.0f;

// The speeds are copied here, so a later change of the shared values reaches only players made
// afterwards.
cQdUnitChancePropellerPlayer::cQdUnitChancePropellerPlayer(int32_t station, cQdUnitSubAreaBase* owner)
    : mStation(station), mpOwner(owner), mJumpSpeed(sJumpSpeed), mGravity(sGravity) {
    setDrawView(stationBitMask(station));
}

cQdUnitChancePropellerPlayer::~cQdUnitChancePropellerPlayer() {
    delete mpNode;
    delete mpCapsule;
}

// Both fields edit the static values shared by all players, not this player's own copies.
void cQdUnitChancePropellerPlayer::createPropertyList(KxPropertyList* list) {
    cUnitModelEx::createPropertyList(list);
    list->addMarker(PT_GROUP, "プロペラジャンププレイヤー");
    list->addField(this, PT_F32, "初期ジャンプ速度", &sJumpSpeed, 0);
    list->addField(this, PT_F32, "初期重力加速度", &sGravity, 0);
    list->addMarker(PT_GROUPEND, nullptr);
}

// A lane beyond 5 is ignored. start() places the player from this table and walkLanes() walks
// towards its x values, so it must be filled first.
void cQdUnitChancePropellerPlayer::setLane(uint32_t lane, float x, float y, float z) {
    if (lane < 6) mLanePos[lane] = {x, y, z, 0.0f};
}

// Keeps a clock of its own beside the model's motion. The states wait on that clock, so they still
// advance when the model or the motion is missing; the length is then 30 frames. Motion 78, the
// walk, runs at double speed, and 56 and 58 play once while the others loop.
void cQdUnitChancePropellerPlayer::play(uint32_t no, float inter) {
    const float speed = no == 78 ? 2.0f : 1.0f;
    float frames = propunits::kFrames;
    if (mpModel && playMotion(no, inter, 0.0f, speed, 0) && getMotion(0).mFrameMax > 0.0f) frames = getMotion(0).mFrameMax;
    const bool loop = no != 56 && no != 58;
    mMotion.clock.play(int32_t(no), frames, loop);
    mMotion.clock.speed = speed;
    mMotionNo = no;
}

void cQdUnitChancePropellerPlayer::face(bool right) {
    mFacingRight = right ? 1 : 0;
    mBodyAngle = right ? kFacing : -kFacing;
}

// Besides choosing the standing motion for the side, this sets the body angle again, which a spin
// may have left anywhere.
void cQdUnitChancePropellerPlayer::stand() {
    play(mFacingRight ? 72 : 71, 10.0f);
    face(mFacingRight != 0);
}

void cQdUnitChancePropellerPlayer::start() {
    const int32_t s = mStation >= 0 && mStation < 4 ? mStation : 0;
    const propunits::PlayerLook& look = propunits::kLooks[s];
    cHvtSysUtility::loadModelResources(this, look.model, look.motions, look.sequence);
    for (uint32_t part : {17u, 18u, 20u, 21u, 23u, 24u}) setPartsDisp(true, part);
    // Target and current lane start equal, which is how walkLanes() recognises a player at rest.
    mLane = mTargetLane = chprop::leftStation(mStation) ? 2 : 3;
    const vector3 p = mLanePos[mLane];
    mPos = {p.x, p.y, p.z, 0.0f};
    // These limits bound the free walk of state 7; the lane walk is bounded by the lane numbers.
    if (!chprop::leftStation(mStation)) {
        mMinX = 60.0f;
        mMaxX = 300.0f;
    }
    mFacingRight = chprop::leftStation(mStation) ? 1 : 0;
    stand();
    mpArrows = propunits::join(mpOwner, new cQdUnitChancePropellerArrowManager(mStation, mpOwner), 10);
    mpCapsule = new KxGeomCapsule;
    mpNode = propunits::newNode(mpCapsule, nullptr, nullptr);
    mCapsuleHeight = look.capsule;
    mTrailHeight = look.trail;
    cUnitModelEx::start();
}

// Nothing is decided here. The POW block's callback marks the player's node, and move() reads that
// mark.
int32_t cQdUnitChancePropellerPlayer::onContact(uint32_t, sCollision::Node*, sCollision::Node*, KxHitInfo*, uint32_t,
                                                uint32_t, int32_t, int32_t, uint32_t) {
    return 1;
}

// The sound is sent even when the slot is taken, but a running effect is kept rather than
// replaced. A negative request means no sound. The effect is parented to the player, so its
// position is relative and it follows the jump.
void cQdUnitChancePropellerPlayer::startEffect(int32_t slot, const char* list, int32_t se) {
    if (se >= 0) chanceSe(mStation, 2, se);
    if (mpEffects[slot]) return;
    uEffect* e = cHvtSysUtility::newEffect(list, stationBitMask(mStation));
    if (!e) return;
    e->setParent(this);
    e->mPos = {0.0f, mTrailHeight, 0.0f, 0.0f};
    mpEffects[slot] = propunits::join(mpOwner, e, 15);
}

void cQdUnitChancePropellerPlayer::stopEffects() {
    for (uEffect*& e : mpEffects) killAndClear(e);
    chanceSe(mStation, 2, 84);
}

void cQdUnitChancePropellerPlayer::arrive() {
    if (mpArrows) mpArrows->highlight(mLane);
    chanceSe(mStation, 1, 131);
}

// Lane choice before the jump. At rest on a lane the stick picks a neighbour, or a button press
// starts the jump; otherwise the player walks on to the chosen lane. The time-out shuts off the
// stick and counts as a press, so a player caught between lanes first finishes the walk and then
// takes off.
void cQdUnitChancePropellerPlayer::walkLanes() {
    const cQdUnitSatelliteManager* m = nQdParty::manager(mStation);
    const cQdUnitStControlPanel* panel = m ? m->mControlPanel : nullptr;
    const int32_t h = panel ? panel->mHorizontal.level : 0;
    int32_t input = 0;
    if (!mTimeOut && (mInputFlags & 1)) {
        if (h < 0 && mTargetLane > 0) input = 1;
        else if (h > 0 && mTargetLane < 5) input = 2;
    }
    const float dt = qdFrameSeconds(mDeltaTime);
    // A new target is taken only at rest, so a walk once begun runs on to its lane even if the
    // stick is released or reversed. After a new choice control falls through and the first step
    // is made in the same frame.
    if (mLane == mTargetLane) {
        if (input == 1) --mTargetLane;
        else if (input == 2) ++mTargetLane;
        else {
            const bool press = panel && (panel->mButtonA.trigger || panel->mButtonB.trigger);
            if ((mInputFlags & 2) && (mTimeOut || press)) {
                mState = 3;
                // Both permissions go at take-off, so neither stick nor button acts until a
                // landing gives walking back.
                mInputFlags = 0;
                play(57, 10.0f);
                // Spins are in radians per second: 1830 degrees for the propeller and 1300 for the
                // body.
                mPropSpin = 31.939526f;
                mBodySpin = 22.689281f;
                startEffect(0, "QD/cmn/eff/efl/eff_puro_d", 44);
                if (mpArrows) mpArrows->mHideRequest = 1;
            } else if (mMotionNo == 78) {
                stand();
            }
            return;
        }
    }
    const float target = mLanePos[mTargetLane].x;
    const bool right = target > mPos.x;
    if (bool(mFacingRight) != right) face(right);
    if (mMotionNo != 78) play(78, 10.0f);
    // 100 units a second, about 1.7 in a frame of 1/60 s.
    const float step = 100.0f * dt;
    mPos.x += right ? step : -step;
    if (right ? mPos.x >= target : mPos.x <= target) {
        mLane = mTargetLane;
        // With the stick still held the same way, the target moves on one lane and x is left where
        // it is, so the walk flows through without a stop or a lost fraction of a step. At the
        // outer lanes, or with the stick released, x is set exactly on the lane.
        const bool still = right ? h > 0 && !mTimeOut && (mInputFlags & 1) : h < 0 && !mTimeOut && (mInputFlags & 1);
        if (still && (right ? mTargetLane < 5 : mTargetLane > 0)) mTargetLane += right ? 1 : -1;
        else mPos.x = target;
        arrive();
    }
}

void cQdUnitChancePropellerPlayer::move() {
    // A trail that has played out ends by itself.
    for (uEffect*& e : mpEffects) nQdParty::forgetDead(e);
    // A pause also skips the base class's move and leaves the node's mark in place, so a touch
    // made just before it is still seen afterwards.
    if (mPaused) return;
    const float dt = qdFrameSeconds(mDeltaTime);
    mMotion.advance(mDeltaTime);
    // The mark belongs to the contact requested last frame. It has to be read before the next line
    // clears it for this frame's request.
    mTouchedLast = mpNode && (mpNode->mUserValue & chpropunits::kTouched) ? 1 : 0;
    if (mpNode) mpNode->setUserDataU32(0);
    // The path is 0 waiting for the arrows, 1 waiting for the start, 2 choosing a lane, 3 rising.
    // Without a POW touch it goes on to 4, the fast fall, and 8, finished. With one it goes
    // through 5, hanging in the air, 6, the slow descent, and 7, walking freely until the end
    // flag, to 8. State 9 is the celebration.
    switch (mState) {
    case 0:
        // Waits until the manager has made its arrows, so that highlight() has one to light.
        if (mpArrows && mpArrows->mCreated) {
            mpArrows->highlight(mLane);
            mState = 1;
        }
        break;
    case 1:
        if (mStart) {
            mState = 2;
            // Bit 0 lets the stick walk the player, bit 1 lets a press or the time-out start the
            // jump.
            mInputFlags = 3;
        }
        break;
    case 2: walkLanes(); break;
    case 3:
        // Tested before the speed is lowered, so a touch on the last rising frame still leads to
        // the hang and not to the fall. Coins and clouds mark only their own nodes, so a mark on
        // the player's node comes from the POW block.
        if (mPow || mTouchedLast) {
            mHoldTime = 0.0f;
            mState = 5;
            break;
        }
        mJumpSpeed -= mGravity * dt;
        // The top of the jump. The speed is set to exactly 0, so the fall starts from rest
        // whatever the frame length.
        if (mJumpSpeed <= 0.0f) {
            mJumpSpeed = 0.0f;
            mState = 4;
            play(54, 0.0f);
            mPropSpin = propunits::kPi;
            mBodySpin = 22.689281f;
            // The rising trail is removed before the two falling effects take slots 1 and 2.
            for (uEffect*& e : mpEffects) killAndClear(e);
            chanceSe(mStation, 2, 84);
            startEffect(1, "QD/cmn/eff/efl/eff_puro_b", 46);
            startEffect(2, "QD/cmn/eff/efl/eff_spin_down", -1);
        }
        mPos.y += mJumpSpeed * dt;
        break;
    case 4:
        // Falls with 1500 in place of mGravity: from 125 units up it takes about 0.4 s, against
        // 0.9 s for the rise.
        mJumpSpeed -= 1500.0f * dt;
        mPos.y += mJumpSpeed * dt;
        if (mPos.y <= 0.0f) {
            mPos.y = 0.0f;
            mState = 8;
            play(56, 0.0f);
            mBodySpin = 0.0f;
            stopEffects();
            propunits::freeEffect(mpOwner, mStation, "QD/cmn/eff/efl/eff_puro_c", {mPos.x, mPos.y, mPos.z, 0.0f});
            chanceSe(mStation, 2, 4);
            // The spin has left the body at some chance angle; this turns it back to the side it
            // faced before the jump.
            face(mFacingRight != 0);
        }
        break;
    // Height is not touched here, so the player hangs for 1.3 s, still spinning at the speeds of
    // the rise.
    case 5:
        mHoldTime += dt;
        if (mHoldTime >= 1.3f) {
            mHoldTime = 0.0f;
            // State 6 applies no gravity, so the descent keeps this speed: from 100 units up it
            // takes 2 s.
            mJumpSpeed = -50.0f;
            mState = 6;
            play(55, 10.0f);
            mPropSpin = propunits::kPi;
            mBodySpin = propunits::kPi / 2.0f;
            stopEffects();
        }
        break;
    case 6:
        mPos.y += mJumpSpeed * dt;
        if (mPos.y <= 0.0f) {
            mPos.y = 0.0f;
            mState = 7;
            stand();
            // Walking is allowed again but not another jump.
            mInputFlags = 1;
            mBodySpin = 0.0f;
            stopEffects();
        }
        break;
    case 7: {
        if (mEnd) {
            mState = 8;
            stand();
            break;
        }
        const cQdUnitSatelliteManager* m = nQdParty::manager(mStation);
        const int32_t h = m && m->mControlPanel ? m->mControlPanel->mHorizontal.level : 0;
        bool moving = false;
        if ((mInputFlags & 1) && h != 0) {
            const float x0 = mPos.x;
            mPos.x += (h < 0 ? -100.0f : 100.0f) * dt;
            if (mPos.x < mMinX) mPos.x = mMinX;
            if (mPos.x > mMaxX) mPos.x = mMaxX;
            face(h > 0);
            // Judged after clamping, so a player pushed against a limit stands instead of walking
            // on the spot.
            moving = mPos.x != x0;
        }
        if (moving && mMotionNo != 78) play(78, 10.0f);
        else if (!moving && mMotionNo == 78) stand();
        break;
    }
    // Reached from the fall with landing motion 56 still playing, or from the free walk already
    // standing. Only the first case needs the change to standing here.
    case 8:
        if (mMotionNo == 56 && mMotion.ended()) stand();
        if (mJoy) {
            mState = 9;
            play(58, 10.0f);
        }
        break;
    case 9: {
        // Turns the body to angle 0 at half a turn a second. The last step is cut to land on 0,
        // since a full step would overshoot and swing to and fro.
        const float back = propunits::kPi * dt;
        if (std::fabs(mBodyAngle) <= back) mBodyAngle = 0.0f;
        else mBodyAngle += mBodyAngle > 0.0f ? -back : back;
        break;
    }
    default: break;
    }
    // Contacts are asked for from lane choice to free walk, after the state has moved the player,
    // so the capsule stands at this frame's position.
    if (mState >= 2 && mState <= 7 && mpCapsule && mpNode && chpropunits::channel(mStation)) {
        mpCapsule->mCapsule = {{mPos.x, mPos.y, mPos.z, 0.0f}, {mPos.x, mPos.y + mCapsuleHeight, 0.0f, 0.0f}, mCapsuleRadius};
        if (sCollision* c = sCollision::get())
            c->requestContact(mpNode, chpropunits::channel(mStation), this,
                              static_cast<sCollision::ContactFn>(&cQdUnitChancePropellerPlayer::onContact), 0, 0);
    }
    // Subtracted where the body's spin is added, so propeller and body turn opposite ways.
    mPropAngle = propunits::wrapPi(mPropAngle - mPropSpin * dt);
    if (mpModel && mJointNum > 0 && getJointByNo(3))
        setJointRotationOverride(3, quaternion{0.0f, std::sin(mPropAngle * 0.5f), 0.0f, std::cos(mPropAngle * 0.5f)}, true);
    if (mBodySpin != 0.0f) mBodyAngle = propunits::wrapPi(mBodyAngle + mBodySpin * dt);
    setAngleY(mBodyAngle);
    if (mMotionNo == 78) {
        const float f = mMotion.clock.frame;
        // Two footsteps per walk cycle, at frames 4 and 20, using sound requests 0 and 1. A bit
        // records that its step has sounded and is cleared when the clock loops back below the
        // frame. Comparing with "at or past" keeps a step from being lost when the clock jumps
        // from 19 to 21.
        for (uint32_t bit = 0; bit < 2; ++bit) {
            const float at = bit == 0 ? 4.0f : 20.0f;
            if (f < at) mStepBits &= ~(1u << bit);
            else if (!(mStepBits & (1u << bit))) {
                mStepBits |= 1u << bit;
                chanceSe(mStation, 2, int32_t(bit));
            }
        }
    }
    cUnitModelEx::move();
}

// Effects that ended by themselves are dropped first, so the second loop acts on those still held.
void cQdUnitChancePropellerPlayer::kill() {
    for (uEffect*& e : mpEffects) nQdParty::forgetDead(e);
    for (uEffect*& e : mpEffects) killAndClear(e);
    killAndClear(mpArrows);
    if (mpNode) mpNode->setUserDataU32(0);
    cUnitModelEx::kill();
}

// ---- the coin ----

cQdUnitChancePropellerObjectCoin::cQdUnitChancePropellerObjectCoin(int32_t station, cQdUnitSubAreaBase* owner, float x,
                                                                   float y, float z)
    : mStation(station), mpOwner(owner) {
    mPos = {x, y, z, 0.0f};
    setDrawView(stationBitMask(station));
}

cQdUnitChancePropellerObjectCoin::~cQdUnitChancePropellerObjectCoin() {
    delete mpNode;
    delete mpSphere;
}

void cQdUnitChancePropellerObjectCoin::start() {
    cHvtSysUtility::loadModelResources(this, "QD/cmn/mod/obj/coin/obj_coin", "QD/cmn/mot/obj/coin/obj_coin", nullptr);
    chanceShow(this, true);
    if (mpModel) playMotion(1, 10.0f, 0.0f, 0.5f, 0);
    setAllParts(0);
    setPartsDisp(true, 0);
    mpSphere = new KxGeomSphere;
    mpNode = propunits::newNode(mpSphere, this, static_cast<sCollision::ContactFn>(&cQdUnitChancePropellerObjectCoin::onTouched));
    if (!chprop::leftStation(mStation)) {
        mMinX = 55.0f;
        mMaxX = 305.0f;
    }
    cUnitModelEx::start();
}

// Only leaves a mark; the state changes later in sync() and move(), not in the middle of the
// collision pass.
int32_t cQdUnitChancePropellerObjectCoin::onTouched(uint32_t kind, sCollision::Node* self, sCollision::Node*, KxHitInfo*,
                                                    uint32_t, uint32_t, int32_t, int32_t, uint32_t) {
    if (kind == sCollision::CONTACT_PARTNER && self) self->setUserDataU32(chpropunits::kTouched);
    return 1;
}

// Registers the coin for this frame's contacts. The old mark is cleared first, so what sync()
// finds was set by this registration. The sphere is put at depth 0. For a station without a
// channel nothing is registered.
void cQdUnitChancePropellerObjectCoin::place() {
    if (!mpSphere || !mpNode || !chpropunits::channel(mStation)) return;
    mpNode->setUserDataU32(0);
    mpSphere->mSphere = {{mPos.x, mPos.y, 0.0f}, 6.0f};
    if (sCollision* c = sCollision::get()) c->registerNode(mpNode, chpropunits::channel(mStation));
}

// One step of the fall; true when the floor was hit. mVy counts downwards, so a bounce makes it
// negative. The floor is 6 because that is the sphere's radius. The side limits mirror mVx but do
// not count as a bounce.
bool cQdUnitChancePropellerObjectCoin::fallStep(float dt) {
    bool bounced = false;
    mVy += 200.0f * dt;
    mPos.y -= mVy * dt;
    if (mPos.y <= 6.0f) {
        mPos.y = 6.0f;
        mVy = -mVy;
        bounced = true;
    }
    mPos.x += mVx * dt;
    if (mPos.x < mMinX) {
        mPos.x = mMinX;
        mVx = -mVx;
    } else if (mPos.x > mMaxX) {
        mPos.x = mMaxX;
        mVx = -mVx;
    }
    return bounced;
}

void cQdUnitChancePropellerObjectCoin::blink(float dt) {
    if (mDone) return;
    if (mBlinkStart && !mBlinking) {
        mBlinkTime -= dt;
        if (mBlinkTime <= 0.0f) {
            mBlinking = 1;
            mBlinkTime = 0.0f;
        }
    }
    if (!mBlinking) return;
    mBlinkTime += dt;
    if (mBlinkTime >= 0.1f) {
        mBlinkTime -= 0.1f;
        mVisible = !mVisible;
        chanceShow(this, mVisible != 0);
    }
}

void cQdUnitChancePropellerObjectCoin::move() {
    if (mPaused) return;
    const float dt = qdFrameSeconds(mDeltaTime);
    // The coin hangs in 1, drops in 2, bounces in 3, is collected in 4, waits in 5 to be counted
    // and is done in 6. In states 1 to 3 a touch is tested first, so it wins over a drop or an end
    // arriving in the same frame.
    switch (mState) {
    case 0: mState = 1; break;
    case 1:
        if (mTouched) mState = 4;
        else if (mDrop) mState = 2;
        else place();
        break;
    case 2:
        if (mTouched) {
            mState = 4;
            break;
        }
        // Two steps a frame make the coin fall at twice the clock's pace, as if under 4 * 200 =
        // 800. The second step is skipped when the first one bounced, so a bounce is not followed
        // by more movement before the speeds are changed.
        if (fallStep(dt) || fallStep(dt)) {
            mVy *= 0.5f;
            // Taking off 70 lets the coin go either way: a draw of 100 gives 30 to the right, a
            // draw of 20 gives 50 to the left.
            mVx = chprop::drawRandomScaled(gRandom, 140.0f) - 70.0f;
            mState = 3;
        }
        place();
        break;
    case 3:
        if (mTouched) {
            mState = 4;
            break;
        }
        // A coin left lying ends with the same status as a collected one, but without effect or
        // sound; mTouched tells the two apart.
        if (mEnd) {
            chanceShow(this, false);
            mState = 5;
            mStatus = 4;
            break;
        }
        if (mVx != 0.0f && (fallStep(dt) || fallStep(dt))) {
            // A rebound of 50 is cut to 30, then about 18, 11 and 6. Below 10 the coin stays down
            // and rolls: it meets the floor again each frame, so 3% of the sideways speed goes per
            // frame, leaving about 16% after 60 frames.
            if (mVy > -10.0f && mVy < 10.0f) {
                mVy = 0.0f;
                mVx *= 0.97f;
            } else {
                mVy *= 0.6f;
                mVx *= 0.6f;
            }
        }
        blink(dt);
        place();
        break;
    case 4:
        chanceShow(this, false);
        mState = 5;
        mStatus = 4;
        propunits::freeEffect(mpOwner, mStation, "QD/cmn/eff/efl/eff_coin", mPos);
        chanceSe(mStation, 1, 0);
        break;
    case 5:
        // The coin stays in this state until outside code has counted it; mDone then reports that
        // it is finished with.
        if (mCounted) {
            chanceShow(this, false);
            mState = 6;
            mStatus = 5;
            mDone = 1;
        }
        break;
    default: break;
    }
    cUnitModelEx::move();
}

// Takes over the mark before the next place() would clear it. The state check keeps a collected
// coin from being touched again.
void cQdUnitChancePropellerObjectCoin::sync() {
    cUnitModelEx::sync();
    if (mState >= 1 && mState <= 3 && mpNode && (mpNode->mUserValue & chpropunits::kTouched)) mTouched = 1;
}

void cQdUnitChancePropellerObjectCoin::kill() {
    if (mpNode) mpNode->setUserDataU32(0);
    cUnitModelEx::kill();
}

// ---- the POW block ----

cQdUnitChancePropellerObjectPow::cQdUnitChancePropellerObjectPow(int32_t station, cQdUnitSubAreaBase* owner, float x,
                                                                 float y, float z)
    : mStation(station), mpOwner(owner) {
    mPos = {x, y, z, 0.0f};
    setDrawView(stationBitMask(station));
}

cQdUnitChancePropellerObjectPow::~cQdUnitChancePropellerObjectPow() {
    delete mpNode;
    delete mpSphere;
}

void cQdUnitChancePropellerObjectPow::start() {
    cHvtSysUtility::loadModelResources(this, "QD/mini/c_game03/mod/obj/block_pow/block_pow",
                                       "QD/mini/c_game03/mot/obj/block_pow/block_pow", nullptr);
    mMotion.play(this, 0, propunits::kFrames);
    chanceShow(this, true);
    mpSphere = new KxGeomSphere;
    mpNode = propunits::newNode(mpSphere, this, static_cast<sCollision::ContactFn>(&cQdUnitChancePropellerObjectPow::onTouched));
    cUnitModelEx::start();
}

// Marks both sides. The partner is the player's node, and that mark is what turns its rise into
// the hang.
int32_t cQdUnitChancePropellerObjectPow::onTouched(uint32_t kind, sCollision::Node* self, sCollision::Node* partner,
                                                   KxHitInfo*, uint32_t, uint32_t, int32_t, int32_t, uint32_t) {
    if (kind != sCollision::CONTACT_PARTNER) return 1;
    if (self) self->setUserDataU32(chpropunits::kTouched);
    if (partner) partner->setUserDataU32(chpropunits::kTouched);
    return 1;
}

void cQdUnitChancePropellerObjectPow::move() {
    if (mPaused) return;
    mMotion.advance(mDeltaTime);
    switch (mState) {
    case 0: mState = 1; break;
    case 1:
        if (mHit) {
            mState = 2;
            mMotion.play(this, 1, propunits::kFrames);
            mPlayingHit = 1;
            propunits::freeEffect(mpOwner, mStation, "QD/cmn/eff/efl/eff_pow_a", {mPos.x, mPos.y + 8.0f, mPos.z, 0.0f});
            chanceSe(mStation, 2, 118);
            break;
        }
        // The block's centre is 8 above its position, the same point where the hit effect appears.
        // Registration ends with this state, so the block can be hit once.
        if (mpSphere && mpNode && chpropunits::channel(mStation)) {
            mpNode->setUserDataU32(0);
            mpSphere->mSphere = {{mPos.x, mPos.y + 8.0f, 0.0f}, 12.0f};
            if (sCollision* c = sCollision::get()) c->registerNode(mpNode, chpropunits::channel(mStation));
        }
        if (mEnd) mState = 3;
        break;
    // The hit motion plays through once and the idle motion returns, unless the end flag comes
    // first.
    case 2:
        if (mEnd) mState = 3;
        else if (mPlayingHit && mMotion.ended()) {
            mMotion.play(this, 0, propunits::kFrames);
            mPlayingHit = 0;
        }
        break;
    case 3:
        chanceShow(this, false);
        mState = 4;
        break;
    default: break;
    }
    cUnitModelEx::move();
}

// Turns the mark into mHit, which the next move() acts on.
void cQdUnitChancePropellerObjectPow::sync() {
    cUnitModelEx::sync();
    if (mState == 1 && mpNode && (mpNode->mUserValue & chpropunits::kTouched)) mHit = 1;
}

void cQdUnitChancePropellerObjectPow::kill() {
    if (mpNode) mpNode->setUserDataU32(0);
    cUnitModelEx::kill();
}

// ---- the cloud ----

cQdUnitChancePropellerObjectCloud::cQdUnitChancePropellerObjectCloud(int32_t station, cQdUnitSubAreaBase* owner,
                                                                     uint32_t kind)
    : mStation(station), mpOwner(owner), mKind(kind) {
    setDrawView(stationBitMask(station));
}

// Builds the cloud in 16-byte aligned storage from uEffect::allocate. Returns null when there is
// none, which join() accepts.
cQdUnitChancePropellerObjectCloud* cQdUnitChancePropellerObjectCloud::create(int32_t station, cQdUnitSubAreaBase* owner,
                                                                             uint32_t kind) {
    void* storage = uEffect::allocate(sizeof(cQdUnitChancePropellerObjectCloud), 16);
    return storage ? new (storage) cQdUnitChancePropellerObjectCloud(station, owner, kind) : nullptr;
}

cQdUnitChancePropellerObjectCloud::~cQdUnitChancePropellerObjectCloud() {
    delete mpNode;
    delete mpSphere;
}

void cQdUnitChancePropellerObjectCloud::start() {
    static const char* const kLists[3] = {"QD/cmn/eff/efl/eff_smk_puro_a", "QD/cmn/eff/efl/eff_smk_puro_b",
                                          "QD/cmn/eff/efl/eff_smk_puro_c"};
    // Kinds 0 and 1 are the clouds that can be touched; 2, which also stands in for larger
    // numbers, is the burst.
    cHvtSysUtility::bindEffectList(this, kLists[mKind < 3 ? mKind : 2]);
    chanceShow(this, true);
    setDrawView(stationBitMask(mStation));
    mpSphere = new KxGeomSphere;
    mpNode = propunits::newNode(mpSphere, this, static_cast<sCollision::ContactFn>(&cQdUnitChancePropellerObjectCloud::onTouched));
    uEffect::start();
}

int32_t cQdUnitChancePropellerObjectCloud::onTouched(uint32_t kind, sCollision::Node* self, sCollision::Node*, KxHitInfo*,
                                                     uint32_t, uint32_t, int32_t, int32_t, uint32_t) {
    if (kind == sCollision::CONTACT_PARTNER && self) self->setUserDataU32(chpropunits::kTouched);
    return 1;
}

void cQdUnitChancePropellerObjectCloud::move() {
    if (mPaused) return;
    switch (mState) {
    case 0: mState = 1; break;
    case 1:
        if (mBurst) mState = 2;
        else if (mKind < 2 && mpSphere && mpNode && chpropunits::channel(mStation)) {
            mpNode->setUserDataU32(0);
            // The contact sphere lies 50 below the effect's origin. Kind 2 does not register, so a
            // burst cannot be touched and set off another.
            mpSphere->mSphere = {{mPos.x, mPos.y - 50.0f, 0.0f}, 20.0f};
            if (sCollision* c = sCollision::get()) c->registerNode(mpNode, chpropunits::channel(mStation));
        }
        break;
    case 2:
        chanceShow(this, false);
        mState = 3;
        // The burst is a separate cloud of kind 2 at the same place, left to the owner, while this
        // one stays hidden.
        if (auto* b = create(mStation, mpOwner, 2)) {
            b->mPos = mPos;
            propunits::join(mpOwner, b, 15, true);
        }
        break;
    default: break;
    }
    uEffect::move();
}

// A touch goes straight to state 2, the same state that mBurst leads to from outside.
void cQdUnitChancePropellerObjectCloud::sync() {
    uEffect::sync();
    if (mState == 1 && mpNode && (mpNode->mUserValue & chpropunits::kTouched)) mState = 2;
}

void cQdUnitChancePropellerObjectCloud::kill() {
    if (mpNode) mpNode->setUserDataU32(0);
    uEffect::kill();
}

// ---- the lane arrows ----

cQdUnitChancePropellerObjectArrow::cQdUnitChancePropellerObjectArrow(int32_t station, float x, float y)
    : mStation(station), mX(x), mY(y) {}

// Begins hidden in state 3; move() brings the arrow out through state 0 once mHide is not set.
void cQdUnitChancePropellerObjectArrow::start() {
    chanceSetLayout(this, "QD/cmn/txt/gui/select");
    setAnimSlotCount(1);
    setPlay(1);
    mPriority = 0x5FFF;
    mPosition = {mX, mY, 0.0f, 0.0f};
    setDrawView(stationBitMask(mStation));
    chanceShow(this, false);
    mState = 3;
    cUnitGuiEx::start();
}

void cQdUnitChancePropellerObjectArrow::move() {
    if (mPaused) return;
    switch (mState) {
    case 0:
        chancePlay(this, "up_off", -1);
        chanceShow(this, true);
        mState = 1;
        break;
    case 1:
        if (mHide) {
            chanceShow(this, false);
            mState = 3;
        } else if (mOn) {
            chancePlay(this, "up_on", -1);
            mState = 2;
        }
        break;
    case 2:
        // Hiding is tested before the highlight, so it wins when both change. Losing the highlight
        // goes through state 0, which starts the unlit animation again.
        if (mHide) {
            chanceShow(this, false);
            mState = 3;
        } else if (!mOn) {
            mState = 0;
        }
        break;
    case 3:
        if (!mHide) mState = 0;
        break;
    default: break;
    }
    cUnitGuiEx::move();
}

cQdUnitChancePropellerArrowManager::cQdUnitChancePropellerArrowManager(int32_t station, cQdUnitSubAreaBase* owner)
    : mStation(station), mpOwner(owner) {}

// Arrow i belongs to lane i. They stand 102 apart, so a left station has them from 210 to 720 and
// the others from 240 to 750. mCreated is set last because the player waits for it; an arrow that
// could not join stays null and is skipped elsewhere.
void cQdUnitChancePropellerArrowManager::start() {
    cUnit::start();
    const float x0 = chprop::leftStation(mStation) ? 210.0f : 240.0f;
    for (int32_t i = 0; i < 6; ++i)
        mpArrows[i] = propunits::join(mpOwner, new cQdUnitChancePropellerObjectArrow(mStation, x0 + 102.0f * float(i), 356.0f), 14);
    mCreated = 1;
}

// Puts out the old arrow before lighting the new one, so at most one is lit. A lane of 6 or more
// leaves all dark.
void cQdUnitChancePropellerArrowManager::highlight(uint32_t lane) {
    if (mLane < 6 && mpArrows[mLane]) mpArrows[mLane]->mOn = 0;
    mLane = lane;
    if (lane < 6 && mpArrows[lane]) mpArrows[lane]->mOn = 1;
}

void cQdUnitChancePropellerArrowManager::move() {
    if (mPaused) return;
    if (mState == 0) {
        mState = 1;
        if (mLane < 6 && mpArrows[mLane]) mpArrows[mLane]->mOn = 1;
    } else if (mState == 1 && mHideRequest) {
        for (auto* a : mpArrows)
            if (a) a->mHide = 1;
        mState = 2;
    }
}

void cQdUnitChancePropellerArrowManager::kill() {
    for (auto*& a : mpArrows) killAndClear(a);
    cUnit::kill();
}

// ---- the pick-up prompt ----

cQdUnitChancePropellerObjectInst::cQdUnitChancePropellerObjectInst(int32_t station) : mStation(station) {}

// mOff starts set, so the prompt stays hidden until outside code clears it.
void cQdUnitChancePropellerObjectInst::start() {
    chanceSetLayout(this, chprop::leftStation(mStation) ? "QD/cmn/cpt/gui/op_l" : "QD/cmn/cpt/gui/op_r");
    setAnimSlotCount(1);
    setPlay(1);
    mPriority = 0x9FFF;
    setDrawView(stationBitMask(mStation));
    chanceShow(this, false);
    mOff = 1;
    mState = 0;
    cUnitGuiEx::start();
}

// Plays begin, loop and end in turn. Setting mOff during the begin takes effect only once the loop
// is reached, and clearing it during the end lets that finish before the prompt opens again, so no
// animation is cut short.
void cQdUnitChancePropellerObjectInst::move() {
    if (mPaused) return;
    switch (mState) {
    case 0:
        if (!mOff) {
            chancePlay(this, "push_pick_begin", 1);
            chanceShow(this, true);
            mState = 1;
        }
        break;
    case 1:
        if (chanceSlotEnded(this)) {
            chancePlay(this, "push_pick_loop", -1);
            mState = 2;
        }
        break;
    case 2:
        if (mOff) {
            chancePlay(this, "push_pick_end", 1);
            mState = 3;
        }
        break;
    case 3:
        if (chanceSlotEnded(this)) {
            chanceShow(this, false);
            mState = 0;
        }
        break;
    default: break;
    }
    cUnitGuiEx::move();
}
