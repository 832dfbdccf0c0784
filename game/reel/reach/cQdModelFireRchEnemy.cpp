/*
 * Runs the fire reach's targets: a big and a small enemy that walk at the player, and a floating
 * picture that can be won. An enemy's move() drops a dead manager, stops on a block, lets
 * enemyStep run the handler for its state, then updates the face and calls dropAndMark. State 1
 * walks, 3 is the big enemy's pulse after a hit, 4 the defeat flight and 5 the vanishing. onHit()
 * changes the state, and the next move() acts on it. The enemies share the manager's enemy count,
 * freeze flag and slot marks.
 */
#include "game/reel/reach/cQdModelFireRchEnemy.h"

#include "engine/collision/KxGeomShapes.h"
#include "engine/collision/sCollisionNode.h"
#include "engine/core/KxPropertyList.h"
#include "game/reel/qdUnitReelPicture.h"
#include "game/reel/reach/QdReachShared.h"
#include "game/reel/reach/cQdModelFireRchPlayer.h"
#include "game/reel/reach/cQdUnitFireRchManager.h"

#include <cmath>

KX_IMPLEMENT_ABSTRACT(cQdModelFireRchEnemy, cUnitModelEx)
KX_IMPLEMENT_CLASS(cQdModelFireRchDekagrumb, cQdModelFireRchEnemy)
KX_IMPLEMENT_CLASS(cQdModelFireRchgrumb, cQdModelFireRchEnemy)
KX_IMPLEMENT_ABSTRACT(cQdEffectFireRchCmnEffect, uEffect)
KX_IMPLEMENT_ABSTRACT(cQdModelFireRchReelPic, cUnitModelEx)

using namespace nQdReach;

namespace {
constexpr const char* kDust = "QD/cmn/eff/efl/eff_dgmb_a";
constexpr const char* kGot = "QD/cmn/eff/efl/eff_reach_get_a";
constexpr float kDustFrame[4] = {10.0f, 32.0f, 55.0f, 77.0f};
// Patterns for showFace, shown one per move; after the last one the move code goes back to pattern
// 0.
constexpr uint8_t kFlash[7] = {1, 2, 3, 4, 3, 2, 1};
constexpr uint8_t kBlink[3] = {1, 2, 1};
} // namespace

// ---- the enemy base ----

cQdModelFireRchEnemy::cQdModelFireRchEnemy(cQdUnitFireRchManager* manager, int32_t station)
    : m_pSubArea(currentSubArea(station)), m_pManager(manager), m_iStation(station) {}

// Node and capsule go with the unit: this frame's contact pass may still hold the node.
cQdModelFireRchEnemy::~cQdModelFireRchEnemy() {
    // The node goes before the capsule because it was given the capsule's address in loadAs.
    deleteNode(m_pNode);
    delete m_pCapsule;
}

void cQdModelFireRchEnemy::createPropertyList(KxPropertyList* list) { (void)list; }

// Must run before loadAs, which needs the node and the side made here. The hit points come from
// m_iMaxHp, set in the derived constructor. The node's value is 1 for enemies and 0 for the
// picture target.
void cQdModelFireRchEnemy::start() {
    cUnitModelEx::start();
    m_pNode = makeNode(nullptr, this, 1, m_iStation);
    setSide(leftSide(m_iStation) ? 1 : 2);
    m_iHp = m_iMaxHp;
}

void cQdModelFireRchEnemy::loadAs(const char* model, const char* motion, const char* seq, float yaw) {
    loadModel(this, model, motion, seq);
    setStationView(this, m_iStation);
    // The yaw is mirrored by side: 45 degrees stays +45 on side 1 and becomes -45 on the other.
    // The side must be set by then.
    m_fYawDegrees = m_iSide == 1 ? yaw : -yaw;
    mQuat = turnY(m_fYawDegrees * kDegree);
    m_pCapsule = new KxGeomCapsule;
    if (m_pNode && m_pCapsule) m_pNode->addGeometryWithParam(m_pCapsule, 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr, false, false);
}

// Left empty on purpose of the design below: the derived classes do their frame in their own
// move(), and enemyStep calls cUnitModelEx::move() directly.
void cQdModelFireRchEnemy::move() {}

void cQdModelFireRchEnemy::sync() {
    forgetDead(m_pManager);
    // An enemy does not outlive its manager.
    if (!m_pManager) {
        kill();
        return;
    }
    // This ends the defeat flight: the enemy is hidden once it has fallen to -95, and state 5 then
    // removes it through vanishStep.
    if (mPos.y <= -95.0f) {
        setBits(FLAG_DRAW, false);
        m_iHp = 0;
        m_iState = 5;
    }
}

void cQdModelFireRchEnemy::kill() { cUnitModelEx::kill(); }

void cQdModelFireRchEnemy::walk(float speed) { mPos.x += speed * mDeltaTime * towardsPlayer(); }

void cQdModelFireRchEnemy::defeatFlight() {
    // The minus sign makes the enemy fly away from the player, against the direction walk() uses.
    // The upward speed is lowered before it is applied, so the rise slows, turns and becomes the
    // fall that sync() ends.
    mPos.x -= 2.4f * mDeltaTime * towardsPlayer();
    m_fKnockSpeed -= 0.85f * mDeltaTime;
    mPos.y += m_fKnockSpeed;
}

void cQdModelFireRchEnemy::vanishStep() {
    // Kills when the count reaches 2, so the unit stays for one more move after the first in state
    // 5.
    if (++m_uVanishFrames >= 2) kill();
}

void cQdModelFireRchEnemy::touch() {
    if (!m_pNode || !m_pCapsule) return;
    // m_vPrevPos is stored at the start of enemyStep, so this is the distance covered in the
    // current frame.
    m_pNode->setMoveVector({mPos.x - m_vPrevPos.x, mPos.y - m_vPrevPos.y, mPos.z - m_vPrevPos.z, 0.0f});
    const float r = m_fBodyRadius;
    // The lower centre lies one radius above the feet, so the capsule starts at mPos.y. The big
    // enemy, with radius 20 and length 6, has centres at 20 and 26 and reaches up to 46; the small
    // one, with 7 and 4, reaches 18. Both centres lie at z = 0, whatever the depth of the model.
    m_pCapsule->mCapsule = {{mPos.x, mPos.y + r, 0.0f, 0.0f}, {mPos.x, mPos.y + r + m_fBodyLength, 0.0f, 0.0f}, r};
    registerNode(m_pNode, m_iStation);
}

void cQdModelFireRchEnemy::defeat() {
    // The test keeps the count from going below zero. onHit() ignores an enemy without hit points,
    // so each defeat by a hit is counted once.
    if (m_pManager && m_pManager->m_uEnemyCount > 0) --m_pManager->m_uEnemyCount;
    mPos.z = 600.0f;
    m_iState = 4;
    playSe(m_iStation, 2, 53);
}

void cQdModelFireRchEnemy::showFace(uint32_t bits, uint32_t pattern) {
    // The mask covers the lowest bits and the value sets one of them: 5 bits with pattern 4 give
    // 0x1F and 0x10. The pattern must be smaller than the number of bits.
    setSequenceOverride(0, (1u << bits) - 1u, 1u << pattern);
}

namespace {
void runHandler(cQdModelFireRchEnemy& e) {
    switch (e.m_iState) {
    case 0: e.state0(); break;
    case 1: e.state1(); break;
    case 2: e.state2(); break;
    case 3: e.state3(); break;
    case 4: e.state4(); break;
    case 5: e.state5(); break;
    default: break;
    }
}

// Remembers the place, passes the manager's end, and (unless frozen)
// moves the model and runs the state.
void enemyStep(cQdModelFireRchEnemy& e, cQdUnitFireRchManager* m) {
    e.m_vPrevPos = e.mPos;
    // Tested before the freeze, so a manager past state 5 makes even frozen enemies vanish. The
    // freeze leaves only this step; the face, the fall and the slot marks go on in the caller.
    if (m && m->m_iState > 5) e.m_iState = 5;
    else if (m && m->m_bFreeze) return;
    // The class name in the call bypasses virtual dispatch; a plain e.move() would come straight
    // back here.
    e.cUnitModelEx::move();
    runHandler(e);
    // The handler may have killed the unit, hence the alive test. Only a walking enemy is
    // registered as a target, so the big one cannot be hit anew through it while pulsing.
    if (alive(&e) && e.m_iState == 1 && e.m_iHp > 0) e.registerTouch();
}

// Outside the defeat flight: falls until landed, then marks its slots.
void dropAndMark(cQdModelFireRchEnemy& e, cQdUnitFireRchManager* m, bool big) {
    if (e.m_iState == 4) return;
    if (!e.m_bGrounded) {
        e.m_fFallSpeed += -0.76f * e.mDeltaTime;
        e.mPos.y += e.m_fFallSpeed;
        // Clamped to the floor, so a large step does not leave the enemy below it; m_bGrounded
        // then ends the fall for good.
        if (e.mPos.y <= 0.0f) {
            e.mPos.y = 0.0f;
            e.m_bGrounded = 1;
        }
    }
    // Slots are marked on every pass while hit points remain, during the fall as well as on the
    // ground.
    if (!m || e.m_iHp <= 0) return;
    if (big) m->markBigSlots(e.mPos.x);
    else m->markSmallSlots(e.mPos.x);
}
} // namespace

// ---- the big enemy ----

cQdModelFireRchDekagrumb::cQdModelFireRchDekagrumb(cQdUnitFireRchManager* manager, int32_t station)
    : cQdModelFireRchEnemy(manager, station) {
    m_iMaxHp = m_iHp = 4;
    m_fBodyRadius = 20.0f;
    m_fBodyLength = 6.0f;
    m_iState = 1;
}

void cQdModelFireRchDekagrumb::start() {
    cQdModelFireRchEnemy::start();
    loadAs(kModel, kMotion, kSeq, 45.0f);
    if (m_pNode) {
        m_pNode->setUserDataPtr(this);
        m_pNode->setUserDataU32(1);
    }
}

void cQdModelFireRchDekagrumb::move() {
    forgetDead(m_pManager);
    if (blocked(m_pSubArea)) return;
    enemyStep(*this, m_pManager);
    // state5() may have killed the unit in the step above; a dead one must not mark slots.
    if (!alive(this)) return;
    if (m_bFlash) {
        if (m_uFlashStep < 7) showFace(5, kFlash[m_uFlashStep++]);
        else {
            showFace(5, 0);
            m_bFlash = 0;
        }
    }
    dropAndMark(*this, m_pManager, true);
}

void cQdModelFireRchDekagrumb::kill() { cQdModelFireRchEnemy::kill(); }

void cQdModelFireRchDekagrumb::dustCues() {
    const float f = motionFrame(this);
    const uModel::Motion& m = getMotion(0);
    if (m.mFrameMax > 0.0f && f >= m.mFrameMax - 1.0f)
        for (uint8_t& c : m_bStepCue) c = 0;
    // Starts at most one puff per call. At frame 33 with cue 0 already used, cue 1 (frame 32) is
    // due and takes joint 2; even cues take joint 1. A later cue that is also due waits for the
    // next call.
    for (int32_t i = 0; i < 4; ++i) {
        if (m_bStepCue[i] || f < kDustFrame[i]) continue;
        // Due in the air: tried again on the next frames.
        if (mPos.y > 0.0f) return;
        m_bStepCue[i] = 1;
        const vector3 j = jointPos(this, (i & 1) ? 2 : 1);
        auto* fx = newEffect<cQdEffectFireRchCmnEffect>(m_iStation);
        // The effect goes on the owned list and no pointer is kept, so nothing here has to end it.
        addTo(m_pSubArea, bindEffect(fx, kDust, m_iStation, {j.x + 6.0f * towardsPlayer(), mPos.y, 250.0f, 0.0f}),
              kEffectLine, true);
        // The third cue, at frame 55, also starts the face flash.
        if (i == 2) {
            m_bFlash = 1;
            m_uFlashStep = 0;
            m_uFlashTimer = 1;
        }
        return;
    }
}

void cQdModelFireRchDekagrumb::state1() {
    // Qualified because the model's own playMotion would otherwise hide the helper. Calling it on
    // each frame is fine, since it leaves a motion alone that already plays.
    nQdReach::playMotion(this, kMotionWalk, 10.0f, 1.0f);
    walk(0.2f);
    dustCues();
}

void cQdModelFireRchDekagrumb::state3() {
    walk(0.2f);
    const float d = 0.075f * mDeltaTime;
    if (!m_bPulseDown) {
        m_fPulseScale += d;
        if (m_fPulseScale >= 1.15f) {
            // Reflects the overshoot at the peak of 1.15: with a delta of 1.5 the scale goes
            // 1.1125, 1.225 and is turned into 2.3 - 1.225 = 1.075. After two pulses the enemy
            // walks on in state 1.
            m_fPulseScale = 2.3f - m_fPulseScale;
            m_bPulseDown = 1;
        }
    } else {
        m_fPulseScale -= d;
        if (m_fPulseScale <= 1.0f) {
            m_fPulseScale = 1.0f;
            m_bPulseDown = 0;
            if (++m_uPulseCount >= 2) m_iState = 1;
        }
    }
    mScale = {m_fPulseScale, m_fPulseScale, m_fPulseScale, 0.0f};
    dustCues();
}

void cQdModelFireRchDekagrumb::state4() {
    nQdReach::playMotion(this, kMotionDefeated, 10.0f, 1.0f);
    defeatFlight();
}

void cQdModelFireRchDekagrumb::state5() { vanishStep(); }

void cQdModelFireRchDekagrumb::onHit(int32_t damage) {
    // Late hits on a defeated enemy are dropped, or defeat() would lower the manager's count
    // twice. With 4 hit points and a damage of 1, three hits pulse and the fourth defeats.
    if (m_iHp <= 0) return;
    m_iHp -= damage;
    if (m_iHp <= 0) {
        defeat();
        return;
    }
    playSe(m_iStation, 6, 17);
    // The pulse starts afresh for each hit, as the count still holds the 2 from the last one.
    m_uPulseCount = 0;
    m_bPulseDown = 0;
    m_fPulseScale = 1.0f;
    m_iState = 3;
}

// ---- the small enemy ----

cQdModelFireRchgrumb::cQdModelFireRchgrumb(cQdUnitFireRchManager* manager, int32_t station)
    : cQdModelFireRchEnemy(manager, station) {
    // A single hit point means that a damage of 1 defeats at once, so this enemy has no pulse in
    // onHit().
    m_iMaxHp = m_iHp = 1;
    m_fBodyRadius = 7.0f;
    m_fBodyLength = 4.0f;
    m_iState = 1;
}

void cQdModelFireRchgrumb::start() {
    cQdModelFireRchEnemy::start();
    loadAs(kModel, kMotion, kSeq, 60.0f);
    if (m_pNode) {
        m_pNode->setUserDataPtr(this);
        m_pNode->setUserDataU32(1);
    }
}

void cQdModelFireRchgrumb::move() {
    forgetDead(m_pManager);
    if (blocked(m_pSubArea)) return;
    enemyStep(*this, m_pManager);
    if (!alive(this)) return;
    if (m_bBlink) {
        // One pattern per move; the fourth move puts pattern 0 back and ends the blink.
        if (m_uBlinkStep < 3) showFace(3, kBlink[m_uBlinkStep++]);
        else {
            showFace(3, 0);
            m_bBlink = 0;
        }
    }
    dropAndMark(*this, m_pManager, false);
}

void cQdModelFireRchgrumb::kill() { cQdModelFireRchEnemy::kill(); }

void cQdModelFireRchgrumb::state1() {
    nQdReach::playMotion(this, kMotionWalk, 10.0f, 1.0f);
    // Three times the big enemy's walking speed of 0.2.
    walk(0.6f);
    const float f = motionFrame(this);
    const uModel::Motion& m = getMotion(0);
    if (m.mFrameMax > 0.0f && f >= m.mFrameMax - 1.0f) m_bBlinkCue = 0;
    // m_bBlinkCue lets the blink start once. Without it the step would be reset on each frame from
    // 50 on, and the face would stay on the first pattern.
    if (!m_bBlinkCue && f >= 50.0f) {
        m_bBlinkCue = 1;
        m_bBlink = 1;
        m_uBlinkStep = 0;
        m_uBlinkTimer = 1;
    }
}

void cQdModelFireRchgrumb::state4() {
    nQdReach::playMotion(this, kMotionDefeated, 10.0f, 1.0f);
    defeatFlight();
}

void cQdModelFireRchgrumb::state5() { vanishStep(); }

void cQdModelFireRchgrumb::onHit(int32_t damage) {
    if (m_iHp <= 0) return;
    m_iHp -= damage;
    if (m_iHp <= 0) defeat();
}

// ---- the one-shot effect ----

void cQdEffectFireRchCmnEffect::start() {
    uEffect::start();
    setStationView(this, m_iStation);
}

// ---- the picture target ----

cQdModelFireRchReelPic::cQdModelFireRchReelPic(int32_t station, cQdUnitFireRchManager* manager, int32_t symbol)
    : m_pSubArea(currentSubArea(station)), m_pManager(manager), m_iStation(station), m_iSymbol(symbol) {}

cQdModelFireRchReelPic::~cQdModelFireRchReelPic() {
    deleteNode(m_pNode);
    delete m_pSphere;
}

void cQdModelFireRchReelPic::createPropertyList(KxPropertyList* list) { (void)list; }

void cQdModelFireRchReelPic::start() {
    cUnitModelEx::start();
    // Must come before addPicture, which copies this unit's view to the picture.
    setStationView(this, m_iStation);
    m_iLives = 1;
    const bool left = leftSide(m_iStation);
    // The picture on the GUI and the model that is hit have separate coordinates, each with its
    // own place for the left and right stations. move() lets both float with the same offset.
    m_vPicturePos = {left ? -424.0f : 272.0f, -46.0f, 0.0f, 0.0f};
    m_pPicture = addPicture(m_pSubArea, this, m_iStation, m_iSymbol, m_vPicturePos.x, m_vPicturePos.y, m_vPictureScale.x);
    mPos = {left ? -348.0f : 348.0f, 24.0f, 0.0f, 0.0f};
    m_vPrevPos = mPos;
    m_pSphere = new KxGeomSphere;
    m_pNode = makeNode(m_pSphere, this, 0, m_iStation);
    m_iState = 0;
}

void cQdModelFireRchReelPic::move() {
    forgetDead(m_pPicture);
    forgetDead(m_pGotEffect);
    if (blocked(m_pSubArea)) return;
    const float d = mDeltaTime;
    m_vPrevPos = mPos;
    if (m_iState == 0) {
        // The angle grows by 5.625 degrees per frame, so one swing takes 64 frames at a delta of
        // 1. At angle 0 the picture is at y -49 and the model at 21; at 180 degrees they are at
        // -43 and 27.
        const float c = std::cos(m_fFloatAngle * kDegree);
        if (m_pPicture) {
            m_pPicture->m_fPosX = m_vPicturePos.x;
            m_pPicture->m_fPosY = -46.0f - 3.0f * c;
            m_pPicture->m_fScaleX = m_vPictureScale.x;
            m_pPicture->m_fScaleY = m_vPictureScale.y;
        }
        mPos.y = 24.0f - 3.0f * c;
        m_fFloatAngle += 5.625f * d;
        // Registered in state 0 only, so a picture already won is no longer offered as a target.
        if (m_pNode && m_pSphere) {
            m_pNode->setMoveVector({mPos.x - m_vPrevPos.x, mPos.y - m_vPrevPos.y, 0.0f, 0.0f});
            m_pSphere->mSphere = {{mPos.x, mPos.y, mPos.z}, m_fRadius};
            registerNode(m_pNode, m_iStation);
        }
    } else if (m_iState == 1 && m_fGotTime <= 4.0f) {
        // A short swell on a parabola: the scale is 0.3 at t = 0, 0.45 at 1, 0.5 at 2 and 0.3
        // again at 4. Past 4 the scale is no longer changed.
        const float t = m_fGotTime;
        const float s = 0.3f + (200.0f * t - 50.0f * t * t) / 1000.0f;
        if (m_pPicture) m_pPicture->m_fScaleX = m_pPicture->m_fScaleY = s;
        m_fGotTime += d;
    }
    cUnitModelEx::move();
}

void cQdModelFireRchReelPic::onHit() {
    // start() gives one life, so the first hit wins the picture and later ones return here.
    if (m_iLives <= 0) return;
    if (--m_iLives > 0) return;
    m_iState = 1;
    playSe(m_iStation, 1, 146);
    auto* fx = newEffect<cQdEffectFireRchCmnEffect>(m_iStation);
    // Tracked rather than owned, and the pointer is kept so that kill() can end the effect early.
    m_pGotEffect = addTo(m_pSubArea, bindEffect(fx, kGot, m_iStation, {mPos.x, mPos.y, 720.0f, 0.0f}), kEffectLine);
}

void cQdModelFireRchReelPic::kill() {
    // The picture and the effect are units of their own and would stay on screen without this.
    // killLive also clears the pointers, so a repeated kill does not touch them again.
    killLive(m_pPicture);
    killLive(m_pGotEffect);
    cUnitModelEx::kill();
}
