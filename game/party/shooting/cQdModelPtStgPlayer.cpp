/*
 * The station's control panel drives a figure that turns left and right, rides up and down with
 * its step and throws fireballs paid from the credit. moveState1() takes the press and the
 * payment, moveState2() throws the ball later in the motion, and moveState3() blinks a hit player
 * until a power-up restores it. A contact only marks the body node, and contactStep() turns the
 * mark into takeHit() in a later move(). Hits and power-ups freeze the field through the
 * sub-area's mPause, which contactStep() lifts again when mCount reaches its limit.
 */
#include "game/party/shooting/cQdModelPtStgPlayer.h"

#include "engine/collision/KxGeomShapes.h"
#include "engine/collision/sCollisionNode.h"
#include "game/cabinet/cQdSatelliteData.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/cabinet/cQdUnitStControlPanel.h"
#include "game/party/QdPartyLinks.h"
#include "game/party/shooting/QdPtStgShared.h"
#include "game/party/shooting/cQdModelPtStgBlazeBloomItem.h"
#include "game/party/shooting/cQdModelPtStgCommonEffect.h"
#include "game/party/shooting/cQdModelPtStgFireBall.h"
#include "game/party/shooting/cQdModelPtStgMurla.h"
#include "game/party/shooting/cQdModelPtStgVellu.h"
#include "game/party/shooting/cQdUnitSubAreaPtStg.h"
#include "game/shell/cQdUnitSubAreaBase.h"

#include <cmath>

KX_IMPLEMENT_CLASS_RECORD(cQdModelPtStgPlayer, cQdModelPtStgCharacterBase)
KX_IMPLEMENT_CLASS_RECORD(cQdModelPtStgPlayerStep, uModel)

namespace {

const sCollision::ContactFn kPlayerBodyFn = static_cast<sCollision::ContactFn>(&cQdModelPtStgPlayer::onBodyContact);

struct PlayerFiles {
    const char* model;
    const char* motion;
    const char* seq;
};
// Indexed by the low two bits of the station. Rows 1 and 3 share a motion file, and the
// constructor gives those two stations their own shot offset.
constexpr PlayerFiles kPlayerFiles[4] = {
    {"QD/cmn/mod/play/renzil/bs/QD", "QD/cmn/mot/play/renzil/bs_renzil", "QD/cmn/mod/play/renzil/bs/bs_renzil"},
    {"QD/cmn/mod/play/pelk_b/bs/TBB", "QD/cmn/mot/play/pelk/bs_pelk", "QD/cmn/mod/play/pelk_b/bs/bs_pelk_b"},
    {"QD/cmn/mod/play/brem/bs/WB", "QD/cmn/mot/play/brem/bs_brm", "QD/cmn/mod/play/brem/bs/bs_brem"},
    {"QD/cmn/mod/play/pelk_y/bs/TBY", "QD/cmn/mot/play/pelk/bs_pelk", "QD/cmn/mod/play/pelk_y/bs/bs_pelk_y"},
};
constexpr uint32_t kPlainLook = (1u << 16) | (1u << 19);
// setLook() sets one pair of bits and clears the other, so the plain and the powered look are not
// on together.
constexpr uint32_t kPoweredLook = (1u << 17) | (1u << 20);
constexpr uint32_t kStartMask = (1u << 16) | (1u << 18) | (1u << 19) | (1u << 20) | (1u << 22) | (1u << 23) | (1u << 24);

enum : uint32_t { MOT_TURNING = 0, MOT_IDLE_LEFT = 1, MOT_IDLE_RIGHT = 2, MOT_TURN = 5, MOT_HOP_UP = 10, MOT_HOP_DOWN = 11, MOT_FIRE = 41 };

vector3 pv3(float x, float y, float z = 0.0f) { return {x, y, z, 0.0f}; }

// Levels are whole numbers, so 0 gives 0 and a level of 1 or -1 passes through unchanged.
float deadZone(int32_t v) { return std::fabs(float(v)) < 0.2f ? 0.0f : float(v); }

} // namespace

// ---- the step and the rail ----

cQdModelPtStgPlayerStep::cQdModelPtStgPlayerStep(int32_t station, const char* model)
    : mStation(station), mSubArea(nQdPtStg::subArea(station)), mModel(model) {}

void cQdModelPtStgPlayerStep::start() {
    if (mModel) nQdPtStg::loadModel(this, mModel, nullptr, nullptr);
    setDrawView(stationBitMask(mStation));
    uModel::start();
}

// ---- the player ----

cQdModelPtStgPlayer::cQdModelPtStgPlayer(int32_t station) : cQdModelPtStgCharacterBase(station) {
    mBodyRadius = 9.0f;
    mMotionSpeed = 1.0f;
    if (station == 1 || station == 3) mShotOffset = {10.0f, 13.0f, 0.0f, 0.0f};
}

cQdModelPtStgPlayer::~cQdModelPtStgPlayer() {
    nQdParty::deleteNode(mBodyNode);
    nQdParty::deleteNode(mPlateNode);
    nQdParty::deleteNode(mFootNode);
    delete mBodyShape;
    delete mPlateShape;
    delete mFootShape;
}

void cQdModelPtStgPlayer::motion(uint32_t no) { nQdPtStg::playMotion(this, no, mBlendFrames, 1.0f); }

void cQdModelPtStgPlayer::setLook(bool powered) {
    // Bits overridden earlier stay in the mask and keep their value; just the two look pairs are
    // rewritten.
    const uint32_t mask = mSeqMask[0] | kPlainLook | kPoweredLook;
    const uint32_t value = (mSeqValue[0] & ~(kPlainLook | kPoweredLook)) | (powered ? kPoweredLook : kPlainLook);
    setSequenceOverride(0, mask, value);
}

void cQdModelPtStgPlayer::start() {
    const PlayerFiles& f = kPlayerFiles[mStation & 3];
    nQdPtStg::loadModel(this, f.model, f.motion, f.seq);
    setDrawView(stationBitMask(mStation));
    mState = STATE_NORMAL;
    // Of the bits in kStartMask only bit 20 is also in kPoweredLook, so it is set and the rest are
    // cleared. setLook(true) then adds bit 17.
    setSequenceOverride(0, mSeqMask[0] | kStartMask, kStartMask & kPoweredLook);
    setLook(true);
    mTurnTimer = 0.0f;
    mFacing = mTurnTarget = 1;
    setYawOf(1, 62.0f);
    idleMotion();
    cQdModelPtStgCharacterBase::start();

    cQdUnitSubAreaPtStg* sub = nQdPtStg::subArea(mStation);
    // The pieces take the player's x, so the rail and the step stand in line with the figure.
    auto piece = [&](const char* model, float y, float z, uint32_t line) {
        auto* p = new cQdModelPtStgPlayerStep(mStation, model);
        p->mPos = pv3(mPos.x, y, z);
        return nQdPtStg::addTo(sub, p, line);
    };
    mStep = piece("QD/p_stg/mod/obj/soroban/obj_soroban", mPos.y + kRestOffset, 550.0f, 12);
    mRailTop = piece("QD/p_stg/mod/obj/rail/rail_end", 178.0f, 52.3f, 11);
    mRailBottom = piece("QD/p_stg/mod/obj/rail/rail_end", 52.0f, 52.3f, 11);
    // The middle pieces run from y 52 to 164 in steps of 16, between the ends at 52 and 178.
    for (uint32_t i = 0; i < 8; ++i) mRailMiddle[i] = piece("QD/p_stg/mod/obj/rail/rail_mid", 52.0f + 16.0f * float(i), 50.0f, 11);

    // The shapes keep the default margin, 0.04.
    if (!mBodyShape) mBodyShape = new KxGeomCapsule;
    if (!mPlateShape) mPlateShape = new KxGeomAABB;
    if (!mFootShape) mFootShape = new KxGeomAABB;
    // The body node's value starts at 0 because it serves as the hit mark. The plate is marked as
    // static, and the foot node names the player as its owner.
    if (!mBodyNode) mBodyNode = nQdParty::makeNode(mBodyShape, nullptr, 0, mStation);
    if (!mPlateNode) mPlateNode = nQdParty::makeNode(mPlateShape, nullptr, nQdPtStg::KIND_STATIC, mStation);
    if (!mFootNode) mFootNode = nQdParty::makeNode(mFootShape, this, 0, mStation);
}

bool cQdModelPtStgPlayer::gameRuns() const { return mSubArea && mSubArea->isGameRunning(); }

void cQdModelPtStgPlayer::readInput() {
    // Input is cleared first and stays zero without a running game or a panel, so a stick still
    // held after the game moves nothing.
    mInputX = mInputY = 0.0f;
    const cQdUnitSatelliteManager* m = nQdParty::manager(mStation);
    if (!gameRuns() || !m || !m->mControlPanel) return;
    mInputX = deadZone(m->mControlPanel->mHorizontal.level);
    mInputY = deadZone(m->mControlPanel->mVertical.level);
}

void cQdModelPtStgPlayer::move() {
    mSubArea = nQdPtStg::subArea(mStation);
    // Its flower and effects are on a later line: forgotten here once dead,
    // before that line lets them go.
    nQdParty::forgetDead(mFlower);
    for (cQdModelPtStgCommonEffect*& fx : mPowerEffect) nQdParty::forgetDead(fx);
    readInput();
    cQdModelPtStgCharacterBase::move();
    contactStep();
    if (mBumped) {
        nQdPtStg::playSe(mStation, 2, 14);
        mBumped = 0;
        nQdPtStg::spawnEffect(mStation, "eff_hit_a", pv3(mPos.x, mPos.y, 810.0f), false);
        // A bump during a hop starts the hop afresh from the present height, since mPos.y is left
        // as it is.
        mHop = 1;
        mHopTime = 0.0f;
        mHopHeight = 0.0f;
    }
    if (mFootNode) mFootNode->setUserDataU32(0);
    if (mHop && !nQdPtStg::paused(mSubArea)) hopStep();
}

void cQdModelPtStgPlayer::takeHit() {
    nQdPtStg::playSe(mStation, 2, 6);
    mState = STATE_HIT;
    mCountFlag = 1;
    if (mSubArea) mSubArea->mPause = 1;
    // The count restarts with the pause, so contactStep(), which checks it right after this, does
    // not end the new freeze in the same frame.
    mCount = 0;
    mCounting = 1;
    auto* flower = new cQdModelPtStgBlazeBloomItem(mStation, this);
    flower->mPos = pv3(mPos.x, mFlowerHeight, mPos.z);
    mFlower = nQdPtStg::addTo(mSubArea, flower, nQdPtStg::kEffectLine);
    ++mHits;
}

void cQdModelPtStgPlayer::contactStep() {
    // During a pause a mark is kept for later and the body and foot shapes stay out of the pass.
    // They are also left out in the frame that takes a hit.
    if (!nQdPtStg::paused(mSubArea)) {
        if (mBodyNode && (mBodyNode->mUserValue & 1u)) {
            mBodyNode->setUserDataU32(0);
            takeHit();
        } else {
            placeShapes();
        }
    }
    // The freeze of a hit or a power-up lasts its 32 frames.
    if (mCounting && mCount >= mCountLimit) {
        mCounting = 0;
        mCountFlag = 0;
        if (mSubArea) mSubArea->mPause = 0;
    }
    if (mPlateShape && mPlateNode) {
        // The plate goes out even during a pause. It is 68 wide and 0.2 thick, with its top at the
        // player's y.
        mPlateShape->mAABB = {pv3(mPos.x - 34.0f, mPos.y - 0.2f, -16.0f), pv3(mPos.x + 34.0f, mPos.y, 16.0f)};
        mPlateNode->setMoveVector(pv3(mPos.x - mPrevPos.x, mPos.y - mPrevPos.y));
        nQdParty::registerNode(mPlateNode, nQdPtStg::kBodyChannel);
    }
}

void cQdModelPtStgPlayer::placeShapes() {
    const vector3 mv = pv3(mPos.x - mPrevPos.x, mPos.y - mPrevPos.y);
    if (mFootShape && mFootNode) {
        mFootShape->mAABB = {pv3(mPos.x - 8.5f, mPos.y - 4.0f, -10.0f), pv3(mPos.x + 8.5f, mPos.y + 2.0f, 10.0f)};
        mFootNode->setMoveVector(mv);
        nQdParty::registerNode(mFootNode, nQdPtStg::kPlayerChannel);
    }
    // A hit player puts no body into the pass, so contacts cannot hit it again before a power-up
    // has ended that state.
    if (mState == STATE_HIT || !mBodyShape || !mBodyNode) return;
    const Joint* a = getJointByNo(19);
    const Joint* b = getJointByNo(14);
    const Joint* c = getJointByNo(2);
    // Without the joints the capsule stands 10 high on the unit's own position.
    const float ax = a && b ? (a->getWorldMatrix().m[3][0] + b->getWorldMatrix().m[3][0]) * 0.5f : mPos.x;
    const float ay = a && b ? (a->getWorldMatrix().m[3][1] + b->getWorldMatrix().m[3][1]) * 0.5f : mPos.y;
    const float cx = c ? c->getWorldMatrix().m[3][0] : mPos.x;
    const float cy = c ? c->getWorldMatrix().m[3][1] : mPos.y;
    mBodyShape->mCapsule = {pv3(ax, ay + 10.0f), pv3(cx, cy), mBodyRadius};
    mBodyNode->setMoveVector(mv);
    nQdParty::requestNode(mBodyNode, nQdPtStg::kBodyChannel, this, kPlayerBodyFn);
}

// Only records: the hit is taken in the next move.
int32_t cQdModelPtStgPlayer::onBodyContact(uint32_t flag, sCollision::Node* self, sCollision::Node* other, KxHitInfo*,
                                           uint32_t, uint32_t, int32_t, int32_t, uint32_t) {
    if (flag != 0 || !other || !self) return 0;
    const uint32_t k = other->mUserValue;
    if (k == nQdPtStg::KIND_ENEMY || k == nQdPtStg::KIND_HARD) {
        self->setUserDataU32(1);
        mBlinkTime = 0;
    } else if (k == nQdPtStg::KIND_FLAME) {
        // The first two flames of a frame are kept; a third is dropped.
        auto* flame = kxCast<cUnit>(other->getUserDataPtr());
        // A slot is taken if it is empty or already holds this flame, so a flame that touches
        // twice uses one slot. The hit is marked even when no slot was left.
        for (cUnit*& slot : mFireHit)
            if (!slot || slot == flame) {
                slot = flame;
                break;
            }
        self->setUserDataU32(1);
        mBlinkTime = 0;
    }
    return 0;
}

void cQdModelPtStgPlayer::hopStep() {
    const float t = mHopTime;
    // The curve peaks at about 13 when t = 3 (26 - 13) and is back near 0 at t = 6 (52 - 52).
    // Adding the difference from the last height, not the height itself, needs no stored start
    // position.
    const float h = -1.444f * t * t + 8.6667f * t;
    mPos.y += h - mHopHeight;
    mHopHeight = h;
    if (h < 0.0f) mHop = 2;
    mHopTime += mDeltaTime;
    const float stepY = mStep ? mStep->mPos.y : mPos.y + kRestOffset;
    // The step decides the landing height. climb() does nothing during a hop, so the step waits
    // where the player left it.
    if (mPos.y < stepY - kRestOffset) {
        mPos.y = stepY - kRestOffset;
        mHop = 0;
    }
}

bool cQdModelPtStgPlayer::payShot() {
    // With two balls in flight the shot is refused silently, before the credit is looked at. In
    // the test below useCredit() stands last because it takes the medal.
    if (mShotsInFlight >= 2) return false;
    cQdUnitSatelliteManager* m = nQdParty::manager(mStation);
    const cQdSatelliteData* d = m ? m->getData() : nullptr;
    // The medal and its count in one frame; a refused medal is no shot.
    if (m && nQdParty::clampedCredit(mStation) > 0 && d && d->mBetAccept && m->useCredit()) {
        if (mSubArea) mSubArea->countShot();
        return true;
    }
    // The other refusals show the empty-credit notice, but just for a fresh press.
    if (m && (m->getATrigger() || m->getBTrigger())) m->showCreditEmpty();
    return false;
}

void cQdModelPtStgPlayer::idleMotion() {
    if (mHop == 1) motion(MOT_HOP_UP);
    else if (mHop == 2) motion(MOT_HOP_DOWN);
    else if (mFacing == 1) motion(MOT_IDLE_RIGHT);
    else if (mFacing == 2) motion(MOT_IDLE_LEFT);
    else motion(MOT_TURNING);
}

void cQdModelPtStgPlayer::moveAndTurn(bool turnMotion) {
    if (!mTurning) {
        int32_t target = 0;
        // A turn begins only when the stick points against the present facing; holding it the same
        // way changes nothing.
        if (mInputX > 0.0f && mFacing == 2) target = 1;
        else if (mInputX < 0.0f && mFacing == 1) target = 2;
        if (target) {
            mTurnTarget = target;
            // The yaw drops to 30 degrees on the side being left, and mFacing stays 0 until the
            // half-unit timer has run out and the new side is taken.
            setYawOf(target == 1 ? 2 : 1, 30.0f);
            mTurnTimer = 0.5f;
            mFacing = 0;
            mTurning = 1;
            if (turnMotion) motion(mHop == 1 ? MOT_HOP_UP : MOT_TURN);
        } else {
            updateTurn();
            if (turnMotion) idleMotion();
        }
    } else if (mFacing == 1 || mFacing == 2) {
        mTurning = 0;
    } else {
        updateTurn();
    }
    climb();
}

void cQdModelPtStgPlayer::climb() {
    if (mHop == 0 && mInputY != 0.0f) {
        const float y = mPos.y + mClimbSpeed * mInputY;
        // At a limit the climbing sound is ended even with the stick still held, and mMovingSound
        // keeps the end from being played again. The sound starts anew once a step stays inside
        // the limits.
        const bool atLimit = y <= kLowest || y >= kHighest;
        mPos.y = y < kLowest ? kLowest : y > kHighest ? kHighest : y;
        if (atLimit) {
            if (mMovingSound) nQdPtStg::playSe(mStation, 10, 12);
            mMovingSound = 0;
        } else if (!mMovingSound) {
            nQdPtStg::playSe(mStation, 10, 2);
            mMovingSound = 1;
        }
        // The step is moved with the player, as hopStep() measures the landing from it.
        if (mStep) mStep->mPos.y = mPos.y + kRestOffset;
        return;
    }
    if (mMovingSound) {
        nQdPtStg::playSe(mStation, 10, 12);
        mMovingSound = 0;
    }
}

void cQdModelPtStgPlayer::moveState1() {
    if (nQdPtStg::paused(mSubArea)) {
        mTurning = 0;
        mInputY = 0.0f;
        return;
    }
    cQdUnitSatelliteManager* m = nQdParty::manager(mStation);
    const bool press = m && (m->getATrigger() || m->getBTrigger());
    // payShot() is tested last because it spends a medal: a press outside the game, or no press,
    // costs nothing.
    if (gameRuns() && press && payShot()) {
        mFired = 0;
        if (mTurning || mFacing == 0) {
            // The ball's side depends on mFacing, which is 0 in the middle of a turn, so the turn
            // is completed before the throw.
            finishTurn();
            mTurning = 0;
        }
        motion(MOT_FIRE);
        mState = STATE_FIRE;
        return;
    }
    moveAndTurn(true);
}

// A shot paid at the press always throws its ball: frame 4 counts as
// passed once the motion has ended (or is not there).
void cQdModelPtStgPlayer::moveState2() {
    motion(MOT_FIRE);
    if (!mFired && nQdPtStg::motionFrame(this) >= 4.0f) {
        mFired = 1;
        nQdPtStg::playSe(mStation, 2, 52);
        ++mShots;
        // The offset is mirrored for facing 2: at stations 1 and 3 the ball starts 10 to the right
        // of the player, or 10 to the left.
        const float ox = mFacing == 2 ? -mShotOffset.x : mShotOffset.x;
        // A ball is counted as in flight after it has really been added, so a failed one does not
        // use up one of the two places that payShot() allows.
        if (cQdModelPtStgFireBall* ball = cQdModelPtStgFireBall::create(mStation, this, pv3(mPos.x, mPos.y, 980.0f),
                                                                        pv3(ox, mShotOffset.y)))
            if (nQdPtStg::addTo(mSubArea, ball, nQdPtStg::kEffectLine)) ++mShotsInFlight;
    }
    if (nQdPtStg::motionEnded(this)) mState = STATE_NORMAL;
    if (mTurning) {
        if (mFacing == 1 || mFacing == 2) mTurning = 0;
        else updateTurn();
    }
}

// For 18 frames the two looks alternate every four frames, up to frame 36 the plain figure blinks
// every four, and from then on every two. The last phase has no end of its own; when the game is
// not running the figure is shown steadily.
void cQdModelPtStgPlayer::damageBlink() {
    const int32_t b = mBlinkTime;
    bool visible = true;
    if (b < 18) {
        setLook((b & 4) == 0);
    } else if (b < 36) {
        setLook(false);
        visible = (b & 4) != 0;
    } else {
        setLook(false);
        visible = (b & 2) != 0 || !gameRuns();
    }
    setBits(FLAG_DRAW, visible);
}

void cQdModelPtStgPlayer::powerUp() {
    // The freeze, the sound and the two effects belong to the first call; mPowerStarted keeps
    // later frames from restarting the count.
    if (!mPowerStarted) {
        mCountFlag = 1;
        if (mSubArea) mSubArea->mPause = 1;
        mCount = 0;
        mCounting = 1;
        mPowerStarted = 1;
        nQdPtStg::playSe(mStation, 2, 40);
        const char* names[2] = {"eff_item_b", "eff_item_e"};
        for (uint32_t i = 0; i < 2; ++i) {
            // An effect from an earlier power-up is ended before its pointer is overwritten.
            nQdParty::killAndClear(mPowerEffect[i]);
            mPowerEffect[i] = nQdPtStg::spawnEffect(mStation, names[i], pv3(0.0f, 0.0f), false, this);
        }
    }
    // damageBlink() may have left the figure undrawn.
    setBits(FLAG_DRAW, true);
    if (mBlinkTime < 18) {
        setLook((mBlinkTime & 4) == 0);
        return;
    }
    // After 18 frames of alternating looks the player is powered and can fire again.
    mPowerPending = 0;
    mBlinkTime = 0;
    setLook(true);
    mState = STATE_NORMAL;
}

void cQdModelPtStgPlayer::moveState3() {
    idleMotion();
    mBlinkTime = int32_t(float(mBlinkTime) + mDeltaTime);
    if (!mPowerPending) {
        // This is a request; sync() ends the effects.
        mStopPowerEffects = 1;
        damageBlink();
    } else {
        powerUp();
    }
    if (nQdPtStg::paused(mSubArea)) {
        mTurning = 0;
        mInputY = 0.0f;
    } else {
        // A hit player can still turn and climb, but this state does not call payShot(), so it
        // cannot fire.
        moveAndTurn(true);
    }
}

void cQdModelPtStgPlayer::sync() {
    cQdModelPtStgCharacterBase::sync();
    // Each flame that touched it vanishes.
    for (cUnit*& slot : mFireHit) {
        if (auto* f = kxCast<cQdModelPtStgVelluFire>(slot); f && nQdParty::alive(f)) f->mHitPlayer = 1;
        if (auto* f = kxCast<cQdModelPtStgMurlaFire>(slot); f && nQdParty::alive(f)) f->mHitPlayer = 1;
        // Emptied after one sync(), so a flame is told once and the slots are free for the next
        // contacts.
        slot = nullptr;
    }
    if (mStopPowerEffects) {
        mStopPowerEffects = 0;
        for (cQdModelPtStgCommonEffect*& fx : mPowerEffect) nQdParty::killAndClear(fx);
    }
    cQdUnitSatelliteManager* m = nQdParty::manager(mStation);
    const cQdSatelliteData* d = m ? m->getData() : nullptr;
    // The same conditions as in payShot() except the two-ball limit, so the lamp does not flicker
    // while balls are in flight.
    mCanFire = mState != STATE_HIT && gameRuns() && nQdParty::clampedCredit(mStation) > 0 && d && d->mBetAccept ? 1 : 0;
    // Lamps are set on a change alone. Without a player mLamp keeps its old value, so a difference
    // is still sent once somebody sits down.
    if (nQdParty::hasPlayer(mStation) && mCanFire != mLamp) {
        nQdParty::setLamps(mStation, mCanFire);
        mLamp = mCanFire;
    }
}

void cQdModelPtStgPlayer::kill() {
    // The guard covers the base kill alone; the nodes, shapes and pieces below are released either
    // way.
    if (!(mUnitFlags & FLAG_FIX) && isValid()) cQdModelPtStgCharacterBase::kill();
    nQdParty::deleteNode(mBodyNode);
    nQdParty::deleteNode(mPlateNode);
    nQdParty::deleteNode(mFootNode);
    delete mBodyShape;
    // Nulled because the destructor deletes the shapes as well.
    mBodyShape = nullptr;
    delete mPlateShape;
    mPlateShape = nullptr;
    delete mFootShape;
    mFootShape = nullptr;
    nQdParty::killAndClear(mStep);
    nQdParty::killAndClear(mRailTop);
    nQdParty::killAndClear(mRailBottom);
    for (cQdModelPtStgPlayerStep*& p : mRailMiddle) nQdParty::killAndClear(p);
    for (cQdModelPtStgCommonEffect*& fx : mPowerEffect) nQdParty::killAndClear(fx);
}
