/*
 * Moves the propeller player between the numbered columns 0 to 7, lets it jump with spinning body
 * and propeller, and runs the propeller's effects. The player's move reads the lever, has the base
 * run the state, then turns the propeller, looks for a jump and times the step sounds. Standing,
 * walking, jumping and the win pose are states 0 to 3, and the jump has its own phases of setting
 * up, rising and falling. Each propeller effect points to its player and ends itself once the jump
 * phase it belongs to is over. The manager's state decides when jumping is open and when walking
 * stops.
 */
#include "game/reel/reach/cQdModelPropeRchPlayer.h"

#include "engine/core/KxPropertyList.h"
#include "game/reel/reach/QdReachShared.h"
#include "game/reel/reach/cQdModelFireRchPlayer.h"
#include "game/reel/reach/cQdUnitPropeRchManager.h"

#include <cmath>

KX_IMPLEMENT_ABSTRACT(cQdModelPropeRchCharacterBase, cUnitModelEx)
KX_IMPLEMENT_CLASS(cQdModelPropeRchPlayer, cQdModelPropeRchCharacterBase)
KX_IMPLEMENT_CLASS(cQdEffectPropeRchPropEffect, cQdEffectPropeRchCmnEffect)

using namespace nQdReach;

namespace {
constexpr int32_t kPropJoint = 3;
constexpr const char* kTakeOff = "QD/cmn/eff/efl/eff_puro_c";
} // namespace

// ---- the character base ----

cQdModelPropeRchCharacterBase::cQdModelPropeRchCharacterBase(int32_t station, cQdUnitPropeRchManager* manager)
    : m_pSubArea(currentSubArea(station)), m_iStation(station), m_pManager(manager) {}

void cQdModelPropeRchCharacterBase::createPropertyList(KxPropertyList* list) { (void)list; }

void cQdModelPropeRchCharacterBase::start() {
    cUnitModelEx::start();
    setStationView(this, m_iStation);
}

// The old position is saved before the state runs, so m_vPrevPos is where this frame began. The
// engine's move comes last and sees what the state has set.
void cQdModelPropeRchCharacterBase::move() {
    m_vPrevPos = mPos;
    switch (m_iState) {
    case 0: state0(); break;
    case 1: state1(); break;
    case 2: state2(); break;
    case 3: state3(); break;
    default: break;
    }
    cUnitModelEx::move();
}

// ---- the player ----

const cQdModelPropeRchPlayer::Character cQdModelPropeRchPlayer::kCharacters[4] = {
    {"QD/cmn/mod/play/renzil/pr/PLRB", "QD/cmn/mot/play/renzil/bs_renzil", "QD/cmn/mod/play/renzil/pr/pr_renzil"},
    {"QD/cmn/mod/play/pelk_b/pr/PRTB", "QD/cmn/mot/play/pelk/bs_pelk", "QD/cmn/mod/play/pelk_b/pr/pr_pelk_b"},
    {"QD/cmn/mod/play/brem/pr/PLWB", "QD/cmn/mot/play/brem/bs_brex", "QD/cmn/mod/play/brem/pr/pr_brem"},
    {"QD/cmn/mod/play/pelk_y/pr/PRTY", "QD/cmn/mot/play/pelk/bs_pelk", "QD/cmn/mod/play/pelk_y/pr/pr_pelk_y"},
};

cQdModelPropeRchPlayer::cQdModelPropeRchPlayer(int32_t station, cQdUnitPropeRchManager* manager)
    : cQdModelPropeRchCharacterBase(station, manager) {
    // Columns run from 0 to 7, so both sides start one column in from an edge.
    m_uColumn = leftSide(station) ? 6 : 1;
}

// The speed which, slowed by m_fSpinDecay a frame, sweeps about m_fSpinAccel turns of 360 degrees.
// With both at 1 it is the root of 720, about 26.8 degrees a frame.
float cQdModelPropeRchPlayer::spinSpeed() const { return std::sqrt(2.0f * m_fSpinAccel * 360.0f * m_fSpinDecay); }

// False also for a null or dead manager, so the player then stays movable.
bool cQdModelPropeRchPlayer::managerFinished() const {
    return m_pManager && alive(m_pManager) && m_pManager->isFinished();
}

void cQdModelPropeRchPlayer::start() {
    cQdModelPropeRchCharacterBase::start();
    if (m_iStation >= 0 && m_iStation < 4) {
        const Character& c = kCharacters[m_iStation];
        loadModel(this, c.model, c.motion, c.seq);
    }
    setStationView(this, m_iStation);
    if (uModel::Joint* j = getJointByNo(kPropJoint)) j->mAttr |= 1;
    m_fTurnTime = 0.0f;
    m_iFacing = m_iTurnTo = 0;
    mYaw = 0.0f;
    mQuat = turnY(0.0f);
    m_iState = 0;
    playStanding();
    m_uColumn = leftSide(m_iStation) ? 6 : 1;
}

void cQdModelPropeRchPlayer::playStanding() {
    nQdReach::playMotion(this, m_iFacing == 1 ? MOTION_STAND_RIGHT : m_iFacing == 2 ? MOTION_STAND_LEFT : MOTION_FRONT,
                         m_fInterp, 1.0f);
}

void cQdModelPropeRchPlayer::move() {
    forgetDead(m_pManager);
    if (blocked(m_pSubArea)) return;
    // Read before the base's move because the states use it. A finished manager counts as a lever
    // at rest, so no new walk begins.
    m_fStick = managerFinished() ? 0.0f : lever(m_iStation);
    cQdModelPropeRchCharacterBase::move();
    const float d = mDeltaTime;
    m_fPropAngle += m_fPropSpeed * d;
    // One subtraction is enough while a step stays below 360: 350 plus 88 gives 438 and becomes
    // 78.
    if (m_fPropAngle >= 360.0f) m_fPropAngle -= 360.0f;
    if (uModel::Joint* j = getJointByNo(kPropJoint)) {
        vector3 e = j->mQuat.toEuler(2);
        // Only the y angle is replaced; x and z keep what the joint had. Left stations turn the
        // other way round.
        e.y = m_fPropAngle * kDegree * (leftSide(m_iStation) ? -1.0f : 1.0f);
        quaternion q;
        q.setEuler(e, 2);
        j->setQuat(q);
    }
    // On the ground the propeller slows by 4 a move and holds at 12: 18 becomes 14, then 12 and
    // not 10.
    if ((m_iState == 0 || m_iState == 1) && m_fPropSpeed > 12.0f) m_fPropSpeed = std::fmax(12.0f, m_fPropSpeed - 4.0f);
    // A jump starts from standing only, not out of a walk. The state has already run for this
    // move, so the jump's first phase follows on the next one.
    if (m_iState == 0 && m_pManager && m_pManager->m_iState == 5 && pressedAB(m_iStation)) {
        m_iJumpPhase = 0;
        nQdReach::restartMotion(this, MOTION_RISE, m_fInterp, 1.0f);
        m_iState = 2;
    }
    const float f = std::floor(motionFrame(this));
    if (f >= 4.0f) {
        // The flag lets the sound play once when the motion passes the frame, and is taken back
        // when the motion starts over below it. The second sound at frame 20 works alike.
        if (!m_bStepSe0) playSe(m_iStation, 2, 0);
        m_bStepSe0 = 1;
    } else {
        m_bStepSe0 = 0;
    }
    if (f >= 20.0f) {
        if (!m_bStepSe1) playSe(m_iStation, 2, 1);
        m_bStepSe1 = 1;
    } else {
        m_bStepSe1 = 0;
    }
}

void cQdModelPropeRchPlayer::moveAfter() {
    if (!blocked(m_pSubArea)) cUnitModelEx::moveAfter();
}

// The time runs down from 0.5. With a frame time of 1 the first call shows the small turn, and the
// second finds the time below 0, takes over the new facing and sets the full turn.
void cQdModelPropeRchPlayer::advanceTurn() {
    if (m_fTurnTime >= 0.5f && m_fTurnTime <= 1.0f) {
        if (m_iTurnTo == 1) mYaw = kSmallTurn;
        else if (m_iTurnTo == 2) mYaw = -kSmallTurn;
    }
    if (m_fTurnTime <= 0.0f) {
        m_fTurnTime = 0.0f;
        m_iFacing = m_iTurnTo;
        if (m_iTurnTo == 1) mYaw = kTurn;
        else if (m_iTurnTo == 2) mYaw = -kTurn;
    }
    mQuat = turnY(mYaw);
    m_fTurnTime -= mDeltaTime;
}

// More than a question: it starts and advances the turn, so a second call in the same move would
// turn twice as fast.
bool cQdModelPropeRchPlayer::wantsToWalk() {
    if (m_bTurning) {
        // The turn is over once a side has been taken. The answer is yes whatever the lever does
        // by then, so a turn once begun leads into a walk.
        if (m_iFacing == 1 || m_iFacing == 2) {
            m_bTurning = 0;
            return true;
        }
        advanceTurn();
        return false;
    }
    if (m_fStick != 0.0f) {
        const int32_t to = m_fStick > 0.0f ? 1 : 2;
        if (m_iFacing == to) return true;
        m_bTurning = 1;
        // Facing 0 marks the turn as under way; the test at the top waits for it to become 1 or 2.
        m_iFacing = 0;
        m_iTurnTo = to;
        m_fTurnTime = 0.5f;
        mYaw = to == 1 ? -kSmallTurn : kSmallTurn;
        mQuat = turnY(mYaw);
        nQdReach::playMotion(this, MOTION_WALK, 0.0f, m_fWalkSpeedFactor);
        return false;
    }
    // With the lever at rest this takes over m_iTurnTo again and again, so the player stays turned
    // to its last side.
    advanceTurn();
    playStanding();
    return false;
}

void cQdModelPropeRchPlayer::state0() {
    if (wantsToWalk()) {
        m_iState = 1;
    } else if (m_bCelebrate) {
        // Facing and m_iTurnTo are both cleared, as a leftover m_iTurnTo would bring the old side
        // back at the next advanceTurn.
        m_fTurnTime = 0.0f;
        m_iFacing = m_iTurnTo = 0;
        mYaw = 0.0f;
        mQuat = turnY(0.0f);
        m_bCelebrate = 0;
        m_iState = 3;
    } else {
        playStanding();
    }
}

void cQdModelPropeRchPlayer::state1() {
    // Stops the walk where it is, even between two columns.
    if (managerFinished()) {
        m_iState = 0;
        return;
    }
    nQdReach::playMotion(this, MOTION_WALK, 0.0f, m_fWalkSpeedFactor);
    // Walking goes from column to column, and columnX has to grow with the column number for the
    // comparisons to hold. Until the next column is reached the lever is not asked.
    const float standX = cQdUnitPropeRchManager::columnX(m_iStation, m_uColumn);
    bool arrived = false;
    if (m_iFacing == 1) {
        // At the edge the player counts as arrived without moving, so the lever is asked at once
        // and can turn it back.
        if (m_uColumn >= 7) {
            arrived = true;
        } else {
            const float next = cQdUnitPropeRchManager::columnX(m_iStation, m_uColumn + 1);
            if (mPos.x < next) mPos.x += m_fWalkStep;
            if (mPos.x >= next) {
                ++m_uColumn;
                // Only the edge column pulls x back. Elsewhere the overshoot stays: from 48 with a
                // step of 5 towards 50 the player stands at 53 and walks on evenly from there.
                if (m_uColumn == 7) mPos.x = next;
                arrived = true;
            }
        }
    } else if (m_iFacing == 2) {
        if (m_uColumn == 0) {
            arrived = true;
        } else {
            const float next = cQdUnitPropeRchManager::columnX(m_iStation, m_uColumn - 1);
            if (mPos.x > next) mPos.x -= m_fWalkStep;
            if (mPos.x <= next) {
                --m_uColumn;
                if (m_uColumn == 0) mPos.x = next;
                arrived = true;
            }
        }
    } else {
        (void)standX;
        arrived = true;
    }
    // With the lever still held the same way the walk goes on to the next column without a stop.
    // The opposite way starts a turn, which state 0 then carries on.
    if (arrived && !wantsToWalk()) m_iState = 0;
}

void cQdModelPropeRchPlayer::spinBody() {
    const float step = m_vBodySpin.y * kDegree;
    mYaw += leftSide(m_iStation) ? step : -step;
    mQuat = turnY(mYaw);
    // The slowing ends once the speed is below 10, so the body goes on turning at that last speed
    // instead of coming to rest.
    if (m_vBodySpin.y >= 10.0f) m_vBodySpin.y -= m_fSpinDecay;
}

void cQdModelPropeRchPlayer::state2() {
    const bool left = leftSide(m_iStation);
    switch (m_iJumpPhase) {
    case 0: {
        // The take-off speed for the wanted height. With height 100 and gravity 2 it is 20, and
        // the steps 20, 18 and so on down to 2 add up to 110, a little more because each step is
        // made before the slowing.
        m_vVelocity = {0.0f, std::sqrt(2.0f * m_fJumpHeight * m_fGravity), 0.0f, 0.0f};
        m_fPropSpeed = 88.0f;
        m_vBodySpin = {0.0f, spinSpeed(), 0.0f, 0.0f};
        if (getJointByNo(kPropJoint)) playSe(m_iStation, 2, 44);
        auto* prop = newEffect<cQdEffectPropeRchPropEffect>(m_iStation, m_pManager, 0);
        if (prop) {
            // Set before the effect is added, because its sync ends an effect without a player.
            prop->mpPlayer = this;
            prop->setParent(this);
            prop->setOfs({0.0f, left ? 42.0f : 36.0f, 0.0f, 0.0f});
        }
        addTo(m_pSubArea, prop, kEffectLine, true);
        auto* puff = newEffect<cQdEffectPropeRchCmnEffect>(m_iStation);
        addTo(m_pSubArea, bindEffect(puff, kTakeOff, m_iStation, mPos), kEffectLine, true);
        // Reached in the same call that made the propeller effect: its sync would end it if it
        // found another phase than 1.
        m_iJumpPhase = 1;
        break;
    }
    case 1:
        nQdReach::playMotion(this, MOTION_RISE, m_fInterp, 1.0f);
        mPos = {mPos.x + m_vVelocity.x, mPos.y + m_vVelocity.y, mPos.z + m_vVelocity.z, 0.0f};
        // Stays set through the fall and is cleared when the landing is complete.
        if (mPos.y >= 108.0f) m_bHigh = 1;
        spinBody();
        m_vVelocity.y -= m_fGravity;
        if (m_vVelocity.y <= 0.0f) {
            // From the top on the speed is fixed and gravity no longer applies. The value is added
            // to y, so it has to be negative for the player to come down.
            m_vVelocity.y = m_fFallSpeed;
            m_vBodySpin = {0.0f, spinSpeed(), 0.0f, 0.0f};
            nQdReach::playMotion(this, MOTION_FALL, m_fInterp, 1.0f);
            for (int32_t kind : {1, 2}) {
                auto* fx = newEffect<cQdEffectPropeRchPropEffect>(m_iStation, m_pManager, kind);
                if (fx) {
                    fx->mpPlayer = this;
                    fx->setParent(this);
                    // Only kind 1 is placed at the propeller, at the same height as the effect of
                    // the rise.
                    if (kind == 1) fx->setOfs({0.0f, left ? 42.0f : 36.0f, 0.0f, 0.0f});
                }
                addTo(m_pSubArea, fx, kEffectLine, true);
            }
            playSe(m_iStation, 2, 46);
            m_iJumpPhase = 2;
        }
        break;
    case 2:
        spinBody();
        mPos = {mPos.x + m_vVelocity.x, mPos.y + m_vVelocity.y, mPos.z + m_vVelocity.z, 0.0f};
        // The landing motion starts a little above the ground; the jump ends only when y is down
        // to 0 and that motion has ended. Until then y is put back to 0 on each move, because the
        // fall speed is still being added.
        if (mPos.y < 5.0f) nQdReach::playMotion(this, MOTION_LAND, m_fInterp, 1.0f);
        if (mPos.y <= 0.0f) {
            mPos.y = 0.0f;
            if (motionEnded(this)) {
                m_iJumpPhase = 0;
                m_bTurning = 0;
                m_fPropSpeed = 12.0f;
                m_bHigh = 0;
                playSe(m_iStation, 2, 84);
                playSe(m_iStation, 2, 4);
                m_fTurnTime = 0.0f;
                // The spin left the body at some odd angle, so facing, turn and yaw all go back to
                // the front before standing resumes.
                m_iFacing = m_iTurnTo = 0;
                mYaw = 0.0f;
                mQuat = turnY(0.0f);
                m_iState = 0;
            }
        }
        break;
    default:
        break;
    }
}

// There is no way out of this state here; the win motion is asked for on each move.
void cQdModelPropeRchPlayer::state3() { nQdReach::playMotion(this, MOTION_WIN, m_fInterp, 1.0f); }

// ---- the propeller effects ----

const char* const cQdEffectPropeRchPropEffect::kLists[3] = {"QD/cmn/eff/efl/eff_puro_d", "QD/cmn/eff/efl/eff_puro_b",
                                                            "QD/cmn/eff/efl/eff_spin_down"};

void cQdEffectPropeRchPropEffect::start() {
    uEffect::start();
    const vector3 at = mPos;
    // A kind outside 0 to 2 falls back to the first list instead of reading past the table.
    bindEffect(this, kLists[m_iKind >= 0 && m_iKind < 3 ? m_iKind : 0], m_iStation, at);
}

void cQdEffectPropeRchPropEffect::sync() {
    uEffect::sync();
    forgetDead(m_pManager);
    forgetDead(mpPlayer);
    if (!m_pManager || !mpPlayer) {
        kill();
        return;
    }
    // The count starts only when the manager has finished, since the second test is not reached
    // before that. The effect may then last up to 127 more syncs and ends on the 128th.
    if (m_pManager->isFinished() && ++m_uAfterFrames >= 128) {
        kill();
        return;
    }
    // Kind 0 belongs to the rise and the other kinds to the fall, so reaching the top ends the
    // first, and the end of the landing, which sets phase 0, ends the others.
    if ((m_iKind == 0 && mpPlayer->m_iJumpPhase != 1) || (m_iKind != 0 && mpPlayer->m_iJumpPhase != 2)) kill();
}
