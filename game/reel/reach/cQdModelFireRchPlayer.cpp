/*
 * Runs one station's shooter through its states and moves the fireballs it throws, with their
 * trail and burst. A throw creates a fireball that points back to its thrower; launch raises the
 * thrower's count of fireballs and the fireball's kill lowers it. Contacts are only noted during
 * the collision pass and acted on later, the player's in its next move and the fireball's in its
 * sync. A touched player raises the manager's freeze flag, which holds fireballs and effects still
 * until the player's own frame count lowers it. Pointers to the manager and the thrower go through
 * forgetDead before use, because those units can end first.
 */
#include "game/reel/reach/cQdModelFireRchPlayer.h"

#include "engine/collision/KxGeomShapes.h"
#include "engine/collision/sCollisionNode.h"
#include "engine/core/KxPropertyList.h"
#include "engine/effect/unit/rEffectList.h"
#include "game/reel/reach/QdReachShared.h"
#include "game/reel/reach/cQdModelFireRchEnemy.h"
#include "game/reel/reach/cQdUnitFireRchManager.h"
#include "game/shell/cHvtSysUtility.h"

#include <cmath>

KX_IMPLEMENT_ABSTRACT(cQdModelFireRchCharacterBase, cUnitModelEx)
KX_IMPLEMENT_CLASS(cQdModelFireRchPlayer, cQdModelFireRchCharacterBase)
KX_IMPLEMENT_CLASS(cQdEffectFireRchFireBall, uEffect)
KX_IMPLEMENT_CLASS(cQdEffectFireRchFireBallAfterimage, uEffect)

using namespace nQdReach;

namespace {
constexpr float kTurn = 1.0821f;
// n has to stay below 32, the width of the mask; bit(16) is 0x10000.
constexpr uint32_t bit(uint32_t n) { return 1u << n; }
// Parts the reach hides: bits 16, 18, 19, 20, 22, 23 and 24 of channel 0.
constexpr uint32_t kHiddenParts = bit(16) | bit(18) | bit(19) | bit(20) | bit(22) | bit(23) | bit(24);
// Two pairs that take turns in the knock-out: 16 with 19, and 17 with 20. Bits 16 and 19 are among
// the hidden parts too, so start's override covers them but leaves 17 and 20 alone.
constexpr uint32_t kFlickerParts = bit(16) | bit(17) | bit(19) | bit(20);
constexpr uint32_t kNodeShot = 2;   // the fireball's own node: neither enemy (1) nor target (0)
} // namespace

namespace nQdReach {
// Null in gives null out, so the result of newEffect can be passed straight in. The place is a
// reference read only after the list and view are set; a caller that means the effect's own mPos
// therefore hands over a copy.
uEffect* bindEffect(uEffect* fx, const char* path, int32_t station, const vector3& at) {
    if (!fx) return nullptr;
    cHvtSysUtility::bindEffectList(fx, path);
    setStationView(fx, station);
    fx->mPos = {at.x, at.y, at.z, 0.0f};
    return fx;
}
} // namespace nQdReach

// ---- the character base ----

cQdModelFireRchCharacterBase::cQdModelFireRchCharacterBase(cQdUnitFireRchManager* manager, int32_t station)
    : m_pSubArea(currentSubArea(station)), m_pManager(manager), m_iStation(station) {}

void cQdModelFireRchCharacterBase::createPropertyList(KxPropertyList* list) { (void)list; }

void cQdModelFireRchCharacterBase::start() {
    cUnitModelEx::start();
    setStationView(this, m_iStation);
}

// Does not run the state; a derived move calls runState itself at the point where it wants it.
void cQdModelFireRchCharacterBase::move() { cUnitModelEx::move(); }

// The state number is read once, so a state that changes m_iState has its successor run on the
// next call, not in the same one. Numbers outside 0 to 5 do nothing.
void cQdModelFireRchCharacterBase::runState() {
    switch (m_iState) {
    case 0: state0(); break;
    case 1: state1(); break;
    case 2: state2(); break;
    case 3: state3(); break;
    case 4: state4(); break;
    case 5: state5(); break;
    default: break;
    }
}

// ---- the player ----

const cQdModelFireRchPlayer::Character cQdModelFireRchPlayer::kCharacters[4] = {
    {"QD/cmn/mod/play/renzil/bs/QD", "QD/cmn/mot/play/renzil/bs_renzil", "QD/cmn/mod/play/renzil/bs/bs_renzil"},
    {"QD/cmn/mod/play/pelk_b/bs/TBB", "QD/cmn/mot/play/pelk/bs_pelk", "QD/cmn/mod/play/pelk_b/bs/bs_pelk_b"},
    {"QD/cmn/mod/play/brem/bs/WB", "QD/cmn/mot/play/brem/bs_brex", "QD/cmn/mod/play/brem/bs/bs_brem"},
    {"QD/cmn/mod/play/pelk_y/bs/TBY", "QD/cmn/mot/play/pelk/bs_pelk", "QD/cmn/mod/play/pelk_y/bs/bs_pelk_y"},
};

cQdModelFireRchPlayer::cQdModelFireRchPlayer(cQdUnitFireRchManager* manager, int32_t station)
    : cQdModelFireRchCharacterBase(manager, station) {
    // Both offsets point to positive x; launch mirrors x for a player with facing 2, so a left
    // station's 16 becomes -16.
    m_vMuzzle = leftSide(station) ? vector3{16.0f, 15.0f, 0.0f, 0.0f} : vector3{10.0f, 13.0f, 0.0f, 0.0f};
}

// Deleted with the unit, not at its kill: a node of this frame's contact
// pass stays valid until the pass is over.
cQdModelFireRchPlayer::~cQdModelFireRchPlayer() {
    // The node goes first because it was made over the capsule, which has to outlive it.
    deleteNode(m_pNode);
    delete m_pCapsule;
}

void cQdModelFireRchPlayer::start() {
    cQdModelFireRchCharacterBase::start();
    // A station outside the four has no character: nothing is loaded.
    if (m_iStation >= 0 && m_iStation < 4) {
        const Character& c = kCharacters[m_iStation];
        loadModel(this, c.model, c.motion, c.seq);
    }
    m_iState = 1;
    setSequenceOverride(0, kHiddenParts, 0);
    const bool left = leftSide(m_iStation);
    m_iFacing = left ? 2 : 1;
    mQuat = turnY(left ? -kTurn : kTurn);
    playStanding();
    m_pCapsule = new KxGeomCapsule;
    // The player's node has user value 0 like the picture's. The fireball does not mix them up,
    // since it also casts the user pointer to the picture's class.
    m_pNode = makeNode(m_pCapsule, this, 0, m_iStation);
}

// The numbers cross over: facing 1 plays motion 2, facing 2 plays motion 1, and the front plays 0.
void cQdModelFireRchPlayer::playStanding() {
    nQdReach::playMotion(this, m_iFacing == 1 ? 2 : m_iFacing == 2 ? 1 : 0, m_fInterp, m_fMotionSpeed);
}

// The state runs between the saving of the old position and the collision request, so the node's
// move vector holds exactly what this frame changed. A blocked sub-area stops all of it, the
// freeze count included.
void cQdModelFireRchPlayer::move() {
    forgetDead(m_pManager);
    if (blocked(m_pSubArea)) return;
    m_vPrevPos = mPos;
    runState();
    // Set after the state on each move, so a z written by a state would not last.
    mPos.z = m_iState == 3 ? 680.0f : 400.0f;
    cUnitModelEx::move();
    if (m_bFreezeRunning && m_uFreezeFrames < m_uFreezeLength) m_uFreezeFrames += uint32_t(mDeltaTime);
    // The mark was left by onContact in an earlier collision pass. It is cleared here so that one
    // touch starts one knock-out, and the freeze count starts anew with it.
    if (m_pNode && (m_pNode->mUserValue & 1)) {
        playSe(m_iStation, 2, 6);
        m_pNode->setUserDataU32(0);
        m_iState = 3;
        mHitTime = 0.0f;
        if (m_pManager) m_pManager->m_bFreeze = 1;
        m_uFreezeFrames = 0;
        m_bFreezeRunning = 1;
    } else if (m_iState != 3 && m_iState != 4 && m_pNode && m_pCapsule) {
        // The request is made anew on each move. In states 3 and 4 none is made, so a player
        // already knocked out cannot be touched again.
        m_pNode->setMoveVector({mPos.x - m_vPrevPos.x, mPos.y - m_vPrevPos.y, mPos.z - m_vPrevPos.z, 0.0f});
        const vector3 j = jointPos(this, 2);
        // The capsule runs from the player's origin to joint 2 with z flattened to 0. The
        // fireball's sphere is flattened the same way, so the different drawing depths do not keep
        // shapes apart.
        m_pCapsule->mCapsule = {{mPos.x, mPos.y, 0.0f, 0.0f}, {j.x, j.y, 0.0f, 0.0f}, m_fCapsuleRadius};
        requestNode(m_pNode, m_iStation, this, static_cast<sCollision::ContactFn>(&cQdModelFireRchPlayer::onContact), 3);
    }
    // With a frame time of 1 the count goes from 0 to 32 and the freeze is lifted on the 32nd move
    // after the touch, while the knock-out itself goes on to frame 68.
    if (m_bFreezeRunning && m_uFreezeFrames >= m_uFreezeLength) {
        m_bFreezeRunning = 0;
        if (m_pManager) m_pManager->m_bFreeze = 0;
    }
}

// Only a node whose user pointer is an enemy touches: another owner on
// the station's channel is not taken for one because of its user value.
int32_t cQdModelFireRchPlayer::onContact(uint32_t kind, sCollision::Node* self, sCollision::Node* partner, KxHitInfo*,
                                         uint32_t, uint32_t, int32_t, int32_t, uint32_t) {
    if (kind != 0 || !partner || partner->mUserValue != 1) return 0;
    KxObject* o = partner->getUserDataPtr();
    if (!o || !o->dynamicCast(&cQdModelFireRchEnemy::DTI)) return 0;
    // Only a mark: the change of state waits for move, so nothing is switched in the middle of the
    // collision pass.
    if (self) self->setUserDataU32(1);
    m_iHitFrames = 0;
    return 0;
}

void cQdModelFireRchPlayer::moveAfter() {
    if (!blocked(m_pSubArea)) cUnitModelEx::moveAfter();
}

void cQdModelFireRchPlayer::kill() { cUnitModelEx::kill(); }

// Waiting for play to begin is told apart from play having ended: m_bStopped is set only once play
// has been seen, and from then on no throw starts. At most two fireballs may be in flight. A throw
// goes before the win pose; m_bCelebrate then stays set until a later pass.
void cQdModelFireRchPlayer::state1() {
    playStanding();
    const bool playing = m_pManager && m_pManager->m_bPlaying;
    if (!m_bSeenPlaying) {
        if (playing) m_bSeenPlaying = 1;
    } else if (!playing) {
        m_bStopped = 1;
    }
    if (playing && pressedAB(m_iStation) && !m_bStopped && m_iInFlight < 2) {
        // Started from the beginning each time, because state2 reads the motion's frame to time
        // the launch.
        nQdReach::restartMotion(this, kMotionThrow, m_fInterp, m_fMotionSpeed);
        m_bShotDone = 0;
        m_iState = 2;
    } else if (m_bCelebrate) {
        nQdReach::playMotion(this, kMotionWin, m_fInterp, m_fMotionSpeed);
        mQuat = turnY(0.0f);
        m_iFacing = 0;
        m_bCelebrate = 0;
        m_iState = 5;
    }
}

void cQdModelFireRchPlayer::state2() {
    nQdReach::playMotion(this, kMotionThrow, m_fInterp, m_fMotionSpeed);
    // Without the throw motion the fireball leaves at once.
    const bool missing = !motionPlaying(this, kMotionThrow);
    // The frame is cut to a whole number, so 3.9 still waits and 4.2 launches. m_bShotDone keeps
    // the frames after it from launching again.
    if (!m_bShotDone && (missing || std::floor(motionFrame(this)) >= 4.0f)) {
        m_bShotDone = 1;
        launch();
        // A throw begun before play ended still lets its fireball go, and is then the last one.
        if (!m_pManager || !m_pManager->m_bPlaying) m_bStopped = 1;
    }
    if (motionEnded(this)) m_iState = 1;
}

// This runs on during the freeze that the touch started, since the player does not look at
// m_bFreeze. The time is kept with its fraction, so two steps of 0.5 make one frame.
void cQdModelFireRchPlayer::state3() {
    mHitTime += mDeltaTime;
    m_iHitFrames = int32_t(mHitTime);
    const int32_t f = m_iHitFrames;
    playStanding();
    if (f < 18) {
        // Bit 2 of the frame number swaps the pairs every four frames: 4 to 7 choose 16 and 19, 8
        // to 11 choose 17 and 20.
        setSequenceOverride(0, kHiddenParts | kFlickerParts, (f & 4) ? bit(16) | bit(19) : bit(17) | bit(20));
    } else if (f < 68) {
        // The blinking doubles its pace at 36. Before that the player shows for four frames, as in
        // 20 to 23, and is gone for 24 to 27; afterwards it is gone for 36 and 37 and shows for 38
        // and 39.
        const bool on = f < 36 ? (f & 4) != 0 : (f & 2) != 0;
        setSequenceOverride(0, kHiddenParts | kFlickerParts, bit(16) | bit(19));
        mTransparency = on ? 1.0f : 0.0f;
    } else {
        mTransparency = 1.0f;
        setSequenceOverride(0, kHiddenParts | kFlickerParts, bit(16) | bit(19));
        // State 4 has an empty body, so the player stays as it is from here on, and no more
        // collision requests are made for it.
        m_bLost = 1;
        m_iState = 4;
    }
}

void cQdModelFireRchPlayer::state5() {
    nQdReach::playMotion(this, kMotionWin, m_fInterp, m_fMotionSpeed);
    if (motionEnded(this)) {
        playStanding();
        // State 0 has an empty body as well, so no throw can follow the win pose.
        m_iState = 0;
    }
}

// Without storage the sound has played but no fireball leaves and nothing is counted. The offset
// and the owner are set before the fireball is added, because its start and its kill rely on them.
void cQdModelFireRchPlayer::launch() {
    playSe(m_iStation, 2, 52);
    vector3 ofs = m_vMuzzle;
    if (m_iFacing == 2) ofs.x = -ofs.x;
    auto* fx = newEffect<cQdEffectFireRchFireBall>(m_iStation, m_pManager);
    if (!fx) return;
    fx->mPos = {mPos.x, mPos.y, 480.0f, 0.0f};
    fx->setOfs(ofs);
    fx->m_pOwner = this;
    // Counted only when the fireball was taken up; its kill gives the place back.
    if (addTo(m_pSubArea, fx, kEffectLine, true)) ++m_iInFlight;
}

// ---- the fireball ----

cQdEffectFireRchFireBall::cQdEffectFireRchFireBall(int32_t station, cQdUnitFireRchManager* manager)
    : m_iStation(station), m_pSubArea(currentSubArea(station)), m_pManager(manager) {}

cQdEffectFireRchFireBall::~cQdEffectFireRchFireBall() {
    deleteNode(m_pNode);
    delete m_pSphere;
}

// Clears a dead thrower's pointer too, so m_pOwner can turn null after a call.
bool cQdEffectFireRchFireBall::managerAlive() {
    forgetDead(m_pOwner);
    forgetDead(m_pManager);
    return m_pManager != nullptr;
}

void cQdEffectFireRchFireBall::start() {
    uEffect::start();
    const vector3 at = mPos;
    bindEffect(this, kList, m_iStation, at);
    m_vBase = {mPos.x + mOfs.x, mPos.y + mOfs.y, mPos.z + mOfs.z, 0.0f};
    // The sign of the offset decides the direction, and fly subtracts the speed: an offset of -16
    // gives 9, so x falls and the fireball flies away on the side of the hand.
    m_fSpeedX = mOfs.x > 0.0f ? -9.0f : 9.0f;
    m_vPos = m_vBase;
    m_vPrevPos = m_vPos;
    m_iState = STATE_FLY;
    m_pSphere = new KxGeomSphere;
    m_pNode = makeNode(m_pSphere, this, kNodeShot, m_iStation);
}

void cQdEffectFireRchFireBall::move() {
    if (!managerAlive()) {
        kill();
        return;
    }
    if (blocked(m_pSubArea)) return;
    // Returning before fly keeps place, age and arc as they were, so the flight goes on where it
    // stopped once the flag is lowered.
    if (m_pManager->m_bFreeze) {
        mDeltaTimeCoef = 0.0f;
        return;
    }
    mDeltaTimeCoef = 1.0f;
    switch (m_iState) {
    case STATE_FLY:
        fly();
        // m_bHit was set by the sync before, so the fireball makes one more step and the burst
        // appears at its new place. A hit also overrides a vanish that the age limit set in the
        // same step.
        if (m_bHit) {
            auto* burst = newEffect<cQdEffectFireRchFireBallAfterimage>(m_iStation, m_pManager);
            addTo(m_pSubArea, bindEffect(burst, kBurst, m_iStation, {m_vPos.x, m_vPos.y, 710.0f, 0.0f}), kEffectLine, true);
            m_fAge = 0.0f;
            m_iState = STATE_HIT;
        }
        break;
    case STATE_HIT:
        m_fAge = 0.0f;
        m_iState = STATE_VANISH;
        break;
    case STATE_VANISH:
        vanish();
        // The killed fireball must not go on into the engine's move.
        if (!alive(this)) return;
        break;
    default:
        break;
    }
    uEffect::move();
}

// Two ways of moving: a slow slanting drop from the hand, then hops whose height is worked out
// from the arc time on top of m_vBase, while x runs on steadily.
void cQdEffectFireRchFireBall::fly() {
    const float d = mDeltaTime;
    m_vBase.x -= m_fSpeedX * d * (m_bFirstDrop ? m_fDropFactor : 1.0f);
    if (m_bFirstDrop) {
        m_vBase.y -= m_fDropSpeed * d;
        m_vPos = m_vBase;
    } else {
        const float t = m_fArcTime;
        m_vPos = {m_vBase.x, m_vBase.y + m_fArcB * t + m_fArcA * t * t, m_vBase.z, 0.0f};
        m_fArcTime += m_fArcStep * d;
    }
    // Ground is taken as a height of 5. From a hand at 15 with a frame time of 1 the drop gives
    // 10.2, 5.4 and 0.6, so the first hop starts on the third step. The arc time restarts at one
    // step rather than 0, which puts the next place above the ground already.
    if (m_vPos.y <= 5.0f) {
        m_vBase.y = m_vPos.y;
        m_fArcTime = m_fArcStep * d;
        m_bFirstDrop = 0;
    }
    m_fAge += d;
    // With steps of 1 the limit of 32 is passed on the 33rd step; no collision is requested for
    // that step.
    if (m_fAge > float(m_iLife)) {
        m_fAge = 0.0f;
        m_iState = STATE_VANISH;
        return;
    }
    if (m_bHit || !m_pNode || !m_pSphere) return;
    m_pNode->setMoveVector({m_vPos.x - m_vPrevPos.x, m_vPos.y - m_vPrevPos.y, 0.0f, 0.0f});
    m_pSphere->mSphere = {{m_vPos.x, m_vPos.y, 0.0f}, m_fRadius};
    requestNode(m_pNode, m_iStation, this, static_cast<sCollision::ContactFn>(&cQdEffectFireRchFireBall::onContact), 1);
}

void cQdEffectFireRchFireBall::vanish() {
    m_fAge += mDeltaTime;
    // With steps of 1 the ages 1, 2 and 3 pass and the fourth call ends the fireball.
    if (m_fAge > 3.0f) kill();
}

// The touched node's user pointer is used only when it is of the class its
// user value names; any other owner on the station's channel is ignored.
int32_t cQdEffectFireRchFireBall::onContact(uint32_t kind, sCollision::Node*, sCollision::Node* partner, KxHitInfo*,
                                            uint32_t, uint32_t, int32_t, int32_t, uint32_t) {
    if (kind != 0 || !partner) return 0;
    KxObject* o = partner->getUserDataPtr();
    if (!o) return 0;
    // The first enemy noted is kept, so one fireball harms a single enemy even when it touches two
    // in the same pass.
    if (partner->mUserValue == 1 && !m_pHitEnemy) {
        if (o->dynamicCast(&cQdModelFireRchEnemy::DTI)) m_pHitEnemy = o;
    } else if (partner->mUserValue == 0) {
        if (o->dynamicCast(&cQdModelFireRchReelPic::DTI)) m_pHitTarget = o;
    }
    return 0;
}

void cQdEffectFireRchFireBall::moveAfter() {
    // The push goes into the base as well as the place; otherwise the next arc step, which starts
    // from the base, would lose it.
    m_vBase = {m_vBase.x + m_vImpulse.x, m_vBase.y + m_vImpulse.y, m_vBase.z + m_vImpulse.z, 0.0f};
    m_vPos = {m_vPos.x + m_vImpulse.x, m_vPos.y + m_vImpulse.y, m_vPos.z + m_vImpulse.z, 0.0f};
    m_vImpulse = {0.0f, 0.0f, 0.0f, 0.0f};
    mPos = m_vPos;
    uEffect::update();
    // Taken last, so that the next fly measures its move vector from where this frame ended.
    m_vPrevPos = m_vPos;
}

void cQdEffectFireRchFireBall::sync() {
    uEffect::sync();
    if (!managerAlive()) {
        kill();
        return;
    }
    if (m_pManager->m_iState > 5) {
        // Done once only. Setting the age to 0 on each sync would keep vanish from getting past 3.
        if (!mEndSeen) {
            mEndSeen = 1;
            setBits(FLAG_DRAW, false);
            m_fAge = 0.0f;
            m_iState = STATE_VANISH;
        }
    } else {
        // Enemy and picture are tested one after the other, so a fireball that touched both in one
        // pass hits both.
        if (auto* e = m_pHitEnemy ? kxCast<cQdModelFireRchEnemy>(m_pHitEnemy) : nullptr; e && e->m_iHp > 0) {
            e->onHit(1);
            m_bHit = 1;
        }
        if (auto* t = m_pHitTarget ? kxCast<cQdModelFireRchReelPic>(m_pHitTarget) : nullptr) {
            t->onHit();
            m_bHit = 1;
            forgetDead(m_pOwner);
            if (m_pOwner) m_pOwner->m_bWon = 1;
        }
    }
    // Cleared on each sync, also after the firing phase, so a touched object's pointer is not
    // carried over into a later frame.
    m_pHitEnemy = m_pHitTarget = nullptr;
    // The counter goes up on each sync whether or not a trail follows. Trails come on even counts
    // and only after a change of place, so a frozen fireball does not pile them up on one spot.
    if (m_uFrames++ % 2 == 0 && (m_vPos.x != m_vTrailPos.x || m_vPos.y != m_vTrailPos.y || m_vPos.z != m_vTrailPos.z)) {
        auto* trail = newEffect<cQdEffectFireRchFireBallAfterimage>(m_iStation, m_pManager);
        addTo(m_pSubArea, bindEffect(trail, kTrail, m_iStation, {m_vPos.x, m_vPos.y, m_vPos.z - 10.0f, 0.0f}),
              kEffectLine, true);
        m_vTrailPos = m_vPos;
    }
}

void cQdEffectFireRchFireBall::kill() {
    // Read before the engine's kill, which changes the answer. Together with mCounted it makes
    // repeated kills lower the thrower's count once only.
    const bool wasAlive = alive(this);
    uEffect::kill();
    if (!wasAlive || !mCounted) return;
    mCounted = 0;
    forgetDead(m_pOwner);
    if (m_pOwner && m_pOwner->m_iInFlight > 0) --m_pOwner->m_iInFlight;
}

// ---- the trail and burst ----

void cQdEffectFireRchFireBallAfterimage::move() {
    forgetDead(m_pManager);
    // A dead manager ends the effect at once, while its state 9 does so only when the sub-area is
    // not blocked. Blocking alone does not pause the effect; the freeze does.
    if (!m_pManager || (!blocked(currentSubArea(m_iStation)) && m_pManager->m_iState == 9)) {
        kill();
        return;
    }
    if (m_pManager->m_bFreeze) {
        mDeltaTimeCoef = 0.0f;
        return;
    }
    mDeltaTimeCoef = 1.0f;
    uEffect::move();
}
