/*
 * Runs one station's player in the jump game: button presses become jumps paid for with credits,
 * and items and damage change its form. It rides in (states 0 and 2), plays (3), takes damage (4),
 * powers up (5) or is defeated (6), then waits (1) to ride in again; in states 3 and 4, mSub picks
 * ground, rise or fall. Each move hands collision nodes over, the contact callbacks record what
 * they met, sync acts on the records, and moveAfter adds the summed push-outs to the position.
 */
#include "game/party/jump/cQdModelPtJmpPlayer.h"

#include "engine/collision/KxGeomShapes.h"
#include "engine/collision/KxGeometryUtil.h"
#include "engine/collision/KxRandom.h"
#include "engine/collision/sCollisionNode.h"
#include "engine/gui/cResSeqSetting.h"
#include "engine/model/rModel.h"
#include "engine/model/rMotionList.h"
#include "game/cabinet/cQdSatelliteData.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/hardware/cQdUnitIo.h"
#include "game/party/QdPartyLinks.h"
#include "game/party/jump/QdPtJmpPlayerForms.h"
#include "game/party/jump/QdPtJmpShared.h"
#include "game/party/jump/cQdEffectPtJmpCmnEffect.h"
#include "game/party/jump/cQdEffectPtJmpPropEffect.h"
#include "game/party/jump/cQdModelPtJmpBlocks.h"
#include "game/party/jump/cQdModelPtJmpCappel.h"
#include "game/party/jump/cQdModelPtJmpChgPropPlayer.h"
#include "game/party/jump/cQdModelPtJmpEnemy.h"
#include "game/party/jump/cQdModelPtJmpGround.h"
#include "game/party/jump/cQdModelPtJmpPropCappel.h"
#include "game/party/jump/cQdModelPtJmpStage.h"
#include "game/party/jump/cQdModelPtJmpTbutton.h"
#include "game/party/jump/cQdUnitPtJmpBlockCtrl.h"
#include "game/party/jump/cQdUnitPtJmpCoinCtrl.h"
#include "game/party/jump/cQdUnitSubAreaPtJmp.h"
#include "game/shell/cHvtSysUtility.h"

#include <algorithm>
#include <cmath>

KX_IMPLEMENT_CLASS_RECORD(cQdModelPtJmpPlayer, cQdModelPtJmpCharacterBase)

namespace {

using nQdPtJmp::kRimRadius;
using nQdPtJmp::kStageX;
using nQdPtJmp::kStageY;
constexpr uint32_t kItemLine = 15, kEffectLine = 21;

// Table row of a form: big, propeller, small.
int32_t formRow(int32_t form) { return form == cQdModelPtJmpPlayer::BIG ? 0 : form == cQdModelPtJmpPlayer::PROPELLER ? 1 : 2; }

// Handlers of this class cast to the general contact type. They use player members, so they may
// only be handed over together with a cQdModelPtJmpPlayer object, as updateNodes does with this.
const sCollision::ContactFn kBodyFn = static_cast<sCollision::ContactFn>(&cQdModelPtJmpPlayer::onBodyContact);
const sCollision::ContactFn kHeadFn = static_cast<sCollision::ContactFn>(&cQdModelPtJmpPlayer::onHeadContact);
const sCollision::ContactFn kFeetFn = static_cast<sCollision::ContactFn>(&cQdModelPtJmpPlayer::onFeetContact);

cQdModelPtJmpBlockBase* blockOf(sCollision::Node* n) { return n ? kxCast<cQdModelPtJmpBlockBase>(n->getUserDataPtr()) : nullptr; }

vector3 v3(float x, float y, float z) { return {x, y, z, 0.0f}; }

} // namespace

cQdModelPtJmpPlayer::cQdModelPtJmpPlayer(int32_t station) : cQdModelPtJmpCharacterBase(station) {
    mF[0] = 8.0f;
    // updateNodes takes the head capsule's radius from mF[1] and the feet capsule's from mF[2].
    // setForm overwrites mF[1] with each change of form, so the value here holds only until then.
    mF[1] = 7.0f;
    mF[2] = 3.0f;
    mF[3] = 2.5f;
    mF[4] = 3.0f;
}

cQdModelPtJmpPlayer::~cQdModelPtJmpPlayer() { releaseAll(); }

// Runs from both kill and the destructor, so the resource and shape pointers are cleared as they
// are freed and a second run finds nothing left to release.
void cQdModelPtJmpPlayer::releaseAll() {
    for (cResource*& r : mpForm) {
        if (r) r->release();
        r = nullptr;
    }
    // The nodes go before the shapes they were made with, so no node is left standing on a deleted
    // shape.
    for (sCollision::Node** n : {&mpBody, &mpHead, &mpFeet, &mpStomp}) nQdPtJmp::deleteNode(*n);
    delete mpBodyCap;
    delete mpHeadCap;
    delete mpFeetCap;
    delete mpStompBox;
    mpBodyCap = mpHeadCap = mpFeetCap = nullptr;
    mpStompBox = nullptr;
}

// ---- start, kill, form ----

void cQdModelPtJmpPlayer::start() {
    mState = 0;
    cQdModelPtJmpCharacterBase::start();
    // A station outside 0 to 3 borrows row 0 of the resource table; the rest of the code keeps
    // using mStation as it is.
    const int32_t s = mStation >= 0 && mStation < 4 ? mStation : 0;
    for (int32_t f = 0; f < 3; ++f) {
        const nQdPtJmp::PlayerForm& p = nQdPtJmp::kPlayerForms[s][f];
        // Three slots per form: model, motion list, sequence. Form row 1 fills slots 3, 4 and 5,
        // and setForm finds them again through formRow, so the table's order of forms has to match
        // that function.
        mpForm[f * 3 + 0] = cHvtSysUtility::loadResource(p.model, &rModel::DTI);
        mpForm[f * 3 + 1] = cHvtSysUtility::loadResource(p.motions, &rMotionList::DTI);
        mpForm[f * 3 + 2] = cHvtSysUtility::loadResource(p.sequence, &cResSeqSetting::DTI);
    }
    // Must follow the loading loop, since setForm takes its resources from the slots filled there.
    setForm(mPower);
    // The shapes and nodes are made as one set, and mpBody stands for all of them: a repeated
    // start keeps the set it has.
    if (!mpBody) {
        mpBodyCap = new KxGeomCapsule;
        mpHeadCap = new KxGeomCapsule;
        mpFeetCap = new KxGeomCapsule;
        mpStompBox = new KxGeomAABB;
        // The player's own nodes carry its callbacks' flags in the user value.
        mpBody = nQdPtJmp::makeNode(mpBodyCap, this, 0, mStation);
        mpHead = nQdPtJmp::makeNode(mpHeadCap, this, 0, mStation);
        mpFeet = nQdPtJmp::makeNode(mpFeetCap, this, 0, mStation);
        mpStomp = nQdPtJmp::makeNode(mpStompBox, this, 0, mStation);
    }
}

void cQdModelPtJmpPlayer::kill() {
    // The base kill is held back for a fixed or invalid unit, but the resources and nodes are
    // released in either case.
    if (!(mUnitFlags & FLAG_FIX) && isValid()) cQdModelPtJmpCharacterBase::kill();
    releaseAll();
}

// Swaps the model, motions, sequence and the sizes that depend on the form. It leaves mPower
// alone: during a change the loaded form and the power differ on purpose, and the step functions
// set the power when they finish.
void cQdModelPtJmpPlayer::setForm(int32_t form) {
    if (form == mLoadedForm) return;
    mLoadedForm = form;
    mFeetBack = 4.0f;
    mFeetFront = form == SMALL ? 6.0f : 9.0f;
    mF[1] = form == PROPELLER ? 9.0f : 7.0f;
    const int32_t row = formRow(form);
    // A slot that is empty or holds another type is skipped, so the part set before stays in use.
    if (rModel* m = kxCast<rModel>(mpForm[row * 3])) setModel(m);
    if (rMotionList* l = kxCast<rMotionList>(mpForm[row * 3 + 1])) setMotionList(l, 0);
    if (cResSeqSetting* q = kxCast<cResSeqSetting>(mpForm[row * 3 + 2])) setSeqSetting(q);
    resetFacing();
    if (form == PROPELLER) {
        // This has to come after setModel, because the joint belongs to the model just set. Joint
        // 3 is the one spinPropeller turns.
        if (Joint* j = getJointByNo(3)) j->mAttr = uint8_t(j->mAttr | 1u);
        setSequenceOverride(0, 0, 0);
    } else {
        setSequenceOverride(0, 0x3Fu << 16, 1u << 16 | 1u << 19);
    }
}

void cQdModelPtJmpPlayer::addYawDegrees(float degrees) {
    vector3 a = getAngle();
    const float r = degrees * nQdPtJmp::kDegree;
    // The turn is negated on a mirrored station, so the two sides spin as mirror images.
    a.y += nQdPtJmp::mirrored(mStation) ? -r : r;
    setAngle(a);
}

void cQdModelPtJmpPlayer::setMotionSpeed(float s) { getMotion(0).mSpeed = s; }

bool cQdModelPtJmpPlayer::frozenStage() const { return mpSubArea && mpSubArea->mFreeze; }

bool cQdModelPtJmpPlayer::phaseOpen() const {
    // Commands above CMD_GAME count as open too, until mGameEnd is set; without a sub area the
    // phase is closed.
    return mpSubArea && mpSubArea->mCommand.mNumber >= cQdUnitSubAreaPtJmp::CMD_GAME && !mpSubArea->mGameEnd;
}

bool cQdModelPtJmpPlayer::pressedThisFrame(bool release) const {
    const cQdUnitSatelliteManager* m = nQdParty::manager(mStation);
    if (!m) return false;
    const uint32_t k = release ? QdStationInputs::RELEASE : QdStationInputs::EDGE;
    // Both buttons act as one. With both held down, letting go of either one already counts as the
    // release.
    return m->inputByte(QdStationInputs::BUTTON_A + k) || m->inputByte(QdStationInputs::BUTTON_B + k);
}

// ---- input and the medal of a jump ----

void cQdModelPtJmpPlayer::readJumpInput() {
    // Turns button edges into a hold. A press starts it, and a release or a full mHoldTime ends it
    // and raises mButtonReleased, which moveRise spends. While the phase is closed or a switch is
    // out, the hold is wiped, so no button jump can start.
    if (!phaseOpen() || mSwitchOut) {
        mButtonHeld = 0;
        mHoldTime = 0.0f;
        mPressedOnBlock = 0;
        return;
    }
    if (!mButtonHeld) {
        // A press in the air is dropped, not remembered: a hold can only begin while mAirborne is
        // 0.
        if (pressedThisFrame(false) && !mAirborne) {
            mButtonReleased = 0;
            mButtonHeld = 1;
            mHoldTime = 0.0f;
            if (mOnBlock) mPressedOnBlock = 1;
        }
        return;
    }
    // The limit is tested before the time is added, so the hold may pass it by less than one
    // frame's time. With a limit of 6 and steps of 1 it stops at exactly 6.
    if (!pressedThisFrame(true) && mHoldTime < mHoldLimit) {
        mHoldTime += mDeltaTime;
        return;
    }
    mButtonHeld = 0;
    mButtonReleased = 1;
}

// Only asks whether a jump may start; no credit is taken here. startJump takes it and can still
// fail, so a true result is no promise of a jump.
bool cQdModelPtJmpPlayer::canJump() {
    if (!phaseOpen()) return false;
    cQdUnitSatelliteManager* m = nQdParty::manager(mStation);
    const cQdSatelliteData* d = m ? m->getData() : nullptr;
    if (m && nQdParty::clampedCredit(mStation) > 0 && d && d->mBetAccept) return mButtonHeld != 0;
    if (m && (m->getATrigger() || m->getBTrigger())) m->showCreditEmpty();
    return false;
}

// A jump starts, and is counted, only when its medal is taken: a credit
// taken elsewhere in the frame leaves the empty-credit case.
void cQdModelPtJmpPlayer::startJump(bool spin) {
    cQdUnitSatelliteManager* m = nQdParty::manager(mStation);
    if (!m || !m->useCredit()) {
        if (m) m->showCreditEmpty();
        return;
    }
    if (mpSubArea) {
        // Counted after useCredit has succeeded and stored at once, so the stored count matches
        // the credits taken for jumps.
        ++mpSubArea->mBet;
        mpSubArea->store();
    }
    mAirborne = 1;
    mVel = {0.0f, 0.0f, 0.0f, 0.0f};
    // This row order (small, big, propeller) is not the one of formRow. Each row holds a ground
    // and a block height: a big player on a block reads 1 * 2 + 1, entry 3. mOnBlock is cleared
    // just below, so it must be read here first.
    const int32_t row = mPower == SMALL ? 0 : mPower == BIG ? 1 : 2;
    mJumpHeight = mJumpHeights[row * 2 + (mOnBlock ? 1 : 0)];
    // The speed whose rise under gravity peaks at the wanted height, v = sqrt(2gh): gravity 0.5
    // and height 36 give 6. A held button delays gravity in moveRise and so takes a normal jump
    // higher.
    mVel.y = std::sqrt(2.0f * mGravity * mJumpHeight);
    mReboost = mRiseStopped = mOnBlock = 0;
    if (!spin) {
        nQdPtJmp::playSe(mStation, 2, 2);
        mSpinning = 0;
        const uint32_t r = gRandom.next() % 3u;
        // One of three jump motions by chance. moveRise maps these same numbers to 73, 76 and 77
        // for the propeller model, so a new number here needs a partner there.
        mJumpMotion = r == 0 ? 10 : r == 1 ? 13 : 14;
        mSub = RISING;
        return;
    }
    mSpinning = 1;
    mPropSpinSpeed = 88.0f;
    // The root comes to about 136.8 degrees, the turn of the first rise step; moveRise then lowers
    // it step by step.
    mYawSpin = {0.0f, std::sqrt(4.0f * 360.0f * 6.5f * 2.0f), 0.0f, 0.0f};
    // Without joint 3 the sound and effects are left out, but the spin jump itself still goes
    // ahead.
    if (getJointByNo(3)) {
        mWhirrTimer = 0.0f;
        nQdPtJmp::playSe(mStation, 2, 44);
        mSpinFxEnd = 0;
        if (auto* fx = cQdEffectPtJmpPropEffect::create(mStation, 1)) {
            fx->setParent(this);
            fx->mOfs = {0.0f, nQdPtJmp::mirrored(mStation) ? 36.0f : 42.0f, 0.0f, 0.0f};
            nQdPtJmp::addTo(mpSubArea, fx, kEffectLine, true);
        }
        nQdPtJmp::spawnEffect(mStation, "QD/cmn/eff/efl/eff_puro_c", mPos, true);
    }
    mSub = RISING;
}

// A jump that costs no credit, used for stomps and the switch. It sets the speed but not the
// sub-state, so each caller has to set mSub to RISING afterwards.
void cQdModelPtJmpPlayer::bounce(float height) {
    resetFacing();
    mJumpHeight = height;
    mSpinning = mBlockTop = mRiseStopped = 0;
    mVel = {0.0f, std::sqrt(mGravity * height * 2.0f), 0.0f, 0.0f};
    const uint32_t r = gRandom.next() % 3u;
    mJumpMotion = r == 0 ? 10 : r == 1 ? 13 : 14;
}

void cQdModelPtJmpPlayer::startFall() {
    // moveFall starts the falling motion once mVel.y is down to this speed; until then the motion
    // of the rise plays on.
    mFallMotionSpeed = -6.5f;
    mRiseStopped = 1;
    mOnBlock = 0;
    if (!mSpinning) resetFacing();
}

// Sets how long the player hangs, as moveRise counts mApexHang up to 8. With steps of 1, a start
// at 8 falls on the next rise step, 6 on the second and 0 on the eighth. A low spin thus hangs
// longest.
void cQdModelPtJmpPlayer::stopRise() {
    if (mSpinning) {
        mApexHang = mPos.y < 10.0f ? 0.0f : 6.0f;
    } else {
        mApexHang = 8.0f;
        mVel = {0.0f, 0.0f, 0.0f, 0.0f};
    }
}

// The head stop of a hit: stopRise, the fall speed, the rise stopped.
void cQdModelPtJmpPlayer::applyStop() {
    stopRise();
    mFallMotionSpeed = -6.5f;
    mRiseStopped = 1;
    mOnBlock = 0;
    if (!mSpinning) resetFacing();
}

// ---- the move ----

void cQdModelPtJmpPlayer::move() {
    // Input is read first, so a state step run by the base move sees this frame's press. The wheel
    // snap follows the movement and comes before updateReactions, which builds the collision
    // shapes from the corrected position.
    readJumpInput();
    cQdModelPtJmpCharacterBase::move();
    snapToWheel();
    updateReactions();
    if (mLoadedForm == PROPELLER) spinPropeller();
    // Spent for this frame; the feet contact must raise it again in each pass. sync reads mOnBlock
    // without mBlockTop as having left the block.
    mBlockTop = 0;
    footsteps();
}

// The ride up the rim begins: small, at the rim's foot, at the factor's pace.
void cQdModelPtJmpPlayer::beginEntry(float factor) {
    mStateTimer = 18.0f;
    mEntryFactor = factor;
    if (mLoadedForm != SMALL) setForm(SMALL);
    mPower = SMALL;
    mDefeated = 0;
    // The ride runs from 48 degrees at the side to 0 at the top. With a ground speed of 0.5,
    // factor 2 moves 1 degree a frame and takes 48 steps, and factor 4 takes 24.
    mEntryAngle = nQdPtJmp::mirrored(mStation) ? 48.0f : -48.0f;
    mSub = GROUND;
    mState = 2;
}

void cQdModelPtJmpPlayer::moveState0() {
    mPos = {nQdPtJmp::mirrored(mStation) ? kStageX : -kStageX, kStageY, 0.0f, 0.0f};
    // Factor 2 stays below the 4 at which moveState2 blinks, so the first ride in is steady and
    // the one after a defeat is faster and blinks.
    beginEntry(2.0f);
}

void cQdModelPtJmpPlayer::moveState1() {
    // Counts from the 0 that moveState6 leaves, which makes a pause of 18 frames between the
    // defeat and the next ride in.
    if (mStateTimer < 18.0f) mStateTimer += mDeltaTime;
    else beginEntry(4.0f);
}

void cQdModelPtJmpPlayer::moveState2() {
    mStateTimer += mDeltaTime;
    // Bit 1 of the count gives two frames shown and two hidden: 18 and 19 show, 20 and 21 do not.
    if (mEntryFactor >= 4.0f) setVisible((timer() & 2) != 0);
    nQdPtJmp::playMotion(this, 6, 3.0f, 3.0f);
    const float a = mEntryAngle * nQdPtJmp::kDegree;
    const float cx = nQdPtJmp::mirrored(mStation) ? kStageX : -kStageX;
    // Angle 0 is the top of the rim: the sine is 0 and the cosine 1, so the player stands right
    // above the wheel's centre.
    mPos.x = kRimRadius * std::sin(a) + cx;
    mPos.y = kRimRadius * std::cos(a) + kStageY;
    cQdModelPtJmpGround* g = mpSubArea ? mpSubArea->mpGround : nullptr;
    // The pace comes from the ground, so without a living one the ride stands still at its angle.
    if (!g || !nQdPtJmp::alive(g)) return;
    const float step = g->mSpeed * mEntryFactor;
    // Tested before stepping, so the player is placed once at the final angle, which may be past 0
    // by less than a step. moveAfter evens out the small offset once play begins.
    const bool done = nQdPtJmp::mirrored(mStation) ? mEntryAngle <= 0.0f : mEntryAngle >= 0.0f;
    if (done) {
        setVisible(true);
        mAirborne = 0;
        mState = 3;
    } else {
        mEntryAngle += nQdPtJmp::mirrored(mStation) ? -step : step;
    }
}

void cQdModelPtJmpPlayer::moveState3() {
    if (frozenStage()) return;
    switch (mSub) {
    case GROUND: moveGround(false); break;
    case RISING: moveRise(); break;
    default: moveFall(); break;
    }
}

void cQdModelPtJmpPlayer::moveGround(bool damaged) {
    // After a spin jump the propeller slows from 88 by 4 a step down to its idle 12, which takes
    // 19 steps. During damage it keeps its speed.
    if (!damaged) mPropSpinSpeed = mPropSpinSpeed > 12.0f ? mPropSpinSpeed - 4.0f : 12.0f;
    nQdPtJmp::playMotion(this, mLoadedForm == PROPELLER ? 78 : 5, 0.0f, 2.5f);
    if (mSwitchOut && mSwitchNear && mPos.y < -15.0f) {
        // Cleared so that one approach of the switch gives one bounce; this free bounce comes
        // before the paid jump.
        mSwitchNear = 0;
        bounce(18.0f);
        nQdPtJmp::playSe(mStation, 2, 2);
        mSub = RISING;
    } else if (canJump()) {
        // No spin jump while damaged, even though the power still reads PROPELLER until
        // losePropellerStep ends.
        startJump(!damaged && mPower == PROPELLER);
    } else if (mRiseStopped) {
        startFall();
        mVel = {0.0f, 0.0f, 0.0f, 0.0f};
        mSub = FALLING;
    }
}

void cQdModelPtJmpPlayer::moveRise() {
    if (frozenStage()) return;
    if (!mSpinning) {
        resetFacing();
        int32_t m = mJumpMotion;
        if (mLoadedForm == PROPELLER) m = m == 10 ? 73 : m == 13 ? 76 : 77;
        nQdPtJmp::playMotion(this, uint32_t(m), 3.0f, 2.5f);
    } else {
        nQdPtJmp::playMotion(this, 57, 3.0f, 2.5f);
    }
    // readJumpInput only reports the end of the hold; clearing the time here lets gravity act from
    // this same step on.
    if (mButtonReleased && mVel.y > 0.0f) {
        mButtonHeld = mButtonReleased = 0;
        mHoldTime = 0.0f;
    }
    if (mHoldTime > 0.0f && !mSpinning) {
        // The held button keeps the take-off speed for up to 6 frames.
    } else {
        mVel.y -= mGravity * mDeltaTime;
    }
    if (mSpinning) {
        addYawDegrees(mYawSpin.y);
        // The turn slows until one more decay would take it below 10 degrees, then stays at that
        // last value.
        if (mYawSpin.y - mSpinRateDecay >= 10.0f) mYawSpin.y -= mSpinRateDecay;
    }
    if (mVel.y > 0.0f && !mRiseStopped) {
        // A block top under the feet ends the rise early. Returning here skips the position
        // update, so the player lands where it stands.
        if (mBlockTop) {
            mAirborne = 0;
            land(false);
            return;
        }
    } else {
        // The speed is zeroed in each of these steps, which keeps the player hanging and keeps
        // this branch running even after mRiseStopped is cleared, until mApexHang reaches 8.
        mVel.y = 0.0f;
        mApexHang += mDeltaTime;
        mRiseStopped = 0;
        if (mApexHang >= 8.0f) {
            if (!mSpinning) {
                startFall();
                mVel = {0.0f, 0.0f, 0.0f, 0.0f};
                mSub = FALLING;
            } else if (mReboost) {
                // The second lift after a low spin hit on a block: 100 * 1.56 equals 2 * 78, so it
                // peaks 78 higher. The flag is cleared so that one hit gives one lift, and the
                // sub-state stays RISING.
                mVel.y = std::sqrt(mGravity * 100.0f * 1.56f);
                mReboost = 0;
            } else {
                mVel.y = mSlowFall;
                mYawSpin.y = mDescentSpin;
                // Marks the rise effect as ended before the descent effect is made, which has its
                // own flag, mDescentFxEnd.
                mSpinFxEnd = 1;
                if (getJointByNo(3)) {
                    mDescentFxEnd = 0;
                    if (auto* fx = cQdEffectPtJmpPropEffect::create(mStation, 0)) {
                        fx->setParent(this);
                        fx->mOfs = {0.0f, nQdPtJmp::mirrored(mStation) ? 36.0f : 38.0f, 0.0f, 0.0f};
                        nQdPtJmp::addTo(mpSubArea, fx, kEffectLine, true);
                    }
                }
                mSub = FALLING;
            }
        }
    }
    mPos.x += mVel.x * mDeltaTime;
    mPos.y += mVel.y * mDeltaTime;
}

void cQdModelPtJmpPlayer::moveFall() {
    if (frozenStage()) return;
    vector3 next = mPos;
    // On a block nothing is added to the position, so the player keeps still while land waits for
    // the landing motion to end.
    if (!mOnBlock) {
        vector3 step;
        if (mSpinning) {
            // A spinning fall goes down at this fixed rate. mVel, gravity and mSlowFall play no
            // part in its movement here.
            step = {0.0f, -1.5f, 0.0f, 0.0f};
            // With steps of 1 the timer goes 0 to 4 and the sound comes on every fifth step.
            if (int32_t(mWhirrTimer) >= 4) {
                nQdPtJmp::playSe(mStation, 2, 45);
                mWhirrTimer = 0.0f;
            } else {
                mWhirrTimer += mDeltaTime;
            }
            addYawDegrees(mYawSpin.y);
        } else {
            // The step uses the speed from before this frame's gravity, so a fall from rest moves
            // nothing in its first step.
            step = mVel;
            mVel.y -= mGravity * mDeltaTime;
        }
        next.x += step.x * mDeltaTime;
        next.y += step.y * mDeltaTime;
        // Near the wheel the landing motion takes over from the falling one. It has to play out
        // before land lets the ground state begin.
        if (next.y <= -17.0f) {
            nQdPtJmp::playMotion(this, mLoadedForm == PROPELLER ? 56 : 12, 3.0f, 2.5f);
        } else if (mVel.y <= mFallMotionSpeed || mSpinning) {
            if (mLoadedForm == PROPELLER) nQdPtJmp::playMotion(this, 55, 3.0f, 1.0f);
            else nQdPtJmp::playMotion(this, 11, 3.0f, 2.5f);
        }
    }
    const bool onWheel = mpFeet && (mpFeet->mUserValue & FEET_WHEEL);
    if (onWheel || mBlockTop) {
        // The contact flag is spent here; a player still falling gets it again from the next
        // contact.
        if (mpFeet) mpFeet->mUserValue &= ~FEET_WHEEL;
        mAirborne = 0;
        mPos.x = next.x;
        mPos.y = next.y;
        land(true);
        return;
    }
    mPos.x = next.x;
    mPos.y = next.y;
}

// Settles a landing, or turns it straight into the next jump. It returns true when a bounce or
// jump was asked for, and false while landing. After a fall it is called again in each step with
// contact, until the motion has ended.
bool cQdModelPtJmpPlayer::land(bool fromFall) {
    if (mSwitchOut && mSwitchNear && mPos.y < -15.0f) {
        mSwitchNear = 0;
        bounce(18.0f);
        nQdPtJmp::playSe(mStation, 2, 2);
        mSub = RISING;
        return true;
    }
    if (canJump()) {
        startJump(mState != 4 && mPower == PROPELLER);
        return true;
    }
    // Set by a press made on a block, whose top can still be under the feet in the next rise step.
    // Spending the flag skips that one landing, so the player is not set down on the block it is
    // just leaving.
    if (mPressedOnBlock) {
        mOnBlock = 0;
        mPressedOnBlock = 0;
        return false;
    }
    // 42 is the lowest standing height on a block. Landing on the wheel after a fall instead
    // clears mOnBlock.
    if (mBlockTop) mPos.y = std::max(mPos.y, 42.0f);
    else if (fromFall) mOnBlock = 0;
    mRiseStopped = 0;
    mBlockTop = 0;
    // A landing out of a rise counts at once; one out of a fall waits for the motion to end.
    if (!fromFall || nQdPtJmp::motionEnded(this)) {
        if (fromFall) mSpinning = 0;
        mSpinFxEnd = mDescentFxEnd = 1;
        mButtonHeld = 0;
        mHoldTime = 0.0f;
        mSub = GROUND;
        nQdPtJmp::playSe(mStation, 2, 4);
        resetFacing();
    }
    return false;
}

float cQdModelPtJmpPlayer::rimHeight() const {
    // The sideways distance from the wheel's centre as a share of the radius. Its sign does not
    // matter, as the result equals sqrt(1 - u * u) of the radius: at 0.6 the rim stands at 0.8.
    const float u0 = nQdPtJmp::mirrored(mStation) ? (kStageX - mPos.x) / kRimRadius : (-mPos.x - kStageX) / kRimRadius;
    // Pushed beyond the rim's radius, the player stays on its edge.
    const float u = std::clamp(u0, -1.0f, 1.0f);
    return std::cos(std::acos(u) - 1.5707964f) * kRimRadius + kStageY - 2.0f;
}

void cQdModelPtJmpPlayer::snapToWheel() {
    // Stops a fall from sinking into the wheel: below -22 the height comes from the rim. Pending
    // vertical push-outs are dropped as well, or moveAfter would add them to a height that is
    // already right.
    if ((mState != 3 && mState != 4) || mSub != FALLING || mPos.y >= -22.0f) return;
    mPos.y = rimHeight();
    mVel.y = 0.0f;
    mDeltaBody.y = mDeltaHead.y = mDeltaFeet.y = 0.0f;
}

// ---- damage, power-up, defeat ----

void cQdModelPtJmpPlayer::setScaleKey(int32_t k) { mScale = mScaleKeys[std::clamp(k, 1, 5) - 1]; }

void cQdModelPtJmpPlayer::showYaw() { setFacingY(mChangeYaw * nQdPtJmp::kDegree); }

void cQdModelPtJmpPlayer::spawnItemEffects() {
    // Dead effects are forgotten first, so their slots can be filled again, while one that still
    // plays is not started twice.
    nQdPtJmp::forgetDead(mpItemFx[0]);
    nQdPtJmp::forgetDead(mpItemFx[1]);
    const char* path[2] = {"QD/cmn/eff/efl/eff_item_b", "QD/cmn/eff/efl/eff_item_e"};
    for (int i = 0; i < 2; ++i)
        if (!mpItemFx[i]) mpItemFx[i] = nQdPtJmp::spawnEffect(mStation, path[i], {0.0f, 0.0f, 0.0f, 0.0f}, true, this);
}

bool cQdModelPtJmpPlayer::growStep() {
    const int32_t t = timer();
    // Everything set up here needs the step to be run at count 0, which sync provides by zeroing
    // mStateTimer when it enters state 5.
    if (t == 0) {
        freezeStage();
        setMotionSpeed(0.0f);
        spawnItemEffects();
        nQdPtJmp::playSe(mStation, 2, 40);
        setForm(BIG);
    }
    if (t <= 20) {
        // Four frames for each key from small to large, with frame 0 added to the first: count 10
        // shows key 3.
        setScaleKey(t <= 4 ? 1 : t <= 8 ? 2 : t <= 12 ? 3 : t <= 16 ? 4 : 5);
        showYaw();
        return false;
    }
    unfreezeStage();
    setMotionSpeed(2.5f);
    mScale = {1.0f, 1.0f, 1.0f, 0.0f};
    resetFacing();
    mGotMushroom = 0;
    mPower = BIG;
    return true;
}

bool cQdModelPtJmpPlayer::shrinkStep() {
    const int32_t t = timer();
    if (t == 0) {
        nQdPtJmp::playSe(mStation, 2, 6);
        freezeStage();
        setMotionSpeed(0.0f);
    }
    if (t <= 8) {
        // The keys run backwards, from 5 down to 1. The big model is still loaded and only scaled;
        // the small model replaces it at 21.
        setScaleKey(t <= 4 ? 5 : 4);
        showYaw();
    } else if (t <= 20) {
        if (t <= 12) {
            if (mFrozen) unfreezeStage();
            setMotionSpeed(2.5f);
        }
        setScaleKey(t <= 12 ? 3 : t <= 16 ? 2 : 1);
        showYaw();
    } else if (t >= 21 && mLoadedForm != SMALL) {
        // Reached or passed in a long frame: the small form still comes.
        setForm(SMALL);
        mScale = {1.0f, 1.0f, 1.0f, 0.0f};
        resetFacing();
    }
    // The blinking speeds up towards the end: four frames on and four off up to 36 (12 to 15 show,
    // 16 to 19 do not), then two and two up to 74.
    if (t >= 9 && t <= 36) setVisible((t & 4) != 0);
    else if (t >= 37 && t <= 74) setVisible((t & 2) != 0);
    if (t <= 74) return false;
    mPropGained = 0;
    // Changed last, because moveState4 picks the damage step by mPower and would otherwise treat
    // the player as small and defeat it.
    mPower = SMALL;
    setVisible(true);
    return true;
}

bool cQdModelPtJmpPlayer::gainPropellerStep() {
    if (timer() == 0 && !mpChangeOverlay) {
        mScale = {1.0f, 1.0f, 1.0f, 0.0f};
        mpChangeOverlay = nQdPtJmp::addTo(mpSubArea, new cQdModelPtJmpChgPropPlayer(mStation), 14);
        spawnItemEffects();
        nQdPtJmp::playSe(mStation, 2, 43);
        freezeStage();
        setMotionSpeed(0.0f);
        return false;
    }
    nQdPtJmp::forgetDead(mpChangeOverlay);
    // The overlay's own end times this change, not a frame count: the stage stays frozen until it
    // is gone.
    if (mpChangeOverlay) return false;
    mScale = {1.0f, 1.0f, 1.0f, 0.0f};
    unfreezeStage();
    setMotionSpeed(2.5f);
    mPropGained = 1;
    mGotProp = 0;
    setForm(PROPELLER);
    mPower = PROPELLER;
    return true;
}

bool cQdModelPtJmpPlayer::losePropellerStep() {
    const int32_t t = timer();
    if (t == 0) {
        nQdPtJmp::playSe(mStation, 2, 6);
        mpChangeOverlay = nQdPtJmp::addTo(mpSubArea, new cQdModelPtJmpChgPropPlayer(mStation), 14);
        // The big model shows at once, but mPower stays PROPELLER to the end so that moveState4
        // keeps calling this step.
        setForm(BIG);
        mSpinFxEnd = mDescentFxEnd = 1;
        freezeStage();
        setMotionSpeed(0.0f);
        return false;
    }
    // Kept apart from the overlay's end: the stage goes on from frame 12 even if the overlay still
    // plays.
    if (t >= 12 && mFrozen) {
        unfreezeStage();
        setMotionSpeed(2.5f);
        return false;
    }
    nQdPtJmp::forgetDead(mpChangeOverlay);
    if (mpChangeOverlay) return false;
    setVisible((t & 2) != 0);
    if (t <= 74) return false;
    setVisible(true);
    mSpinning = 0;
    mPower = BIG;
    return true;
}

void cQdModelPtJmpPlayer::moveState4() {
    // 75 lies past the 74 at which the shrink and the propeller loss end, so an item picked up
    // while damaged cuts the blinking short. sync then sees the item in state 3 and starts the
    // power-up.
    if (mGotMushroom || mGotProp) mStateTimer = 75.0f;
    mVel.y = std::min(mVel.y, 4.0f);
    // The player can move and jump on during the damage, as soon as the stage is no longer frozen.
    if (!frozenStage()) {
        if (mSub == GROUND) moveGround(true);
        else if (mSub == RISING) moveRise();
        else moveFall();
    }
    bool done = false;
    if (mPower == BIG) done = shrinkStep();
    else if (mPower == PROPELLER) done = losePropellerStep();
    else {
        freezeStage();
        // A small player has no form left to lose. The early return keeps the timer at 0 for the
        // first step of state 6.
        mDefeated = 1;
        mStateTimer = 0.0f;
        nQdPtJmp::playSe(mStation, 2, 5);
        mState = 6;
        return;
    }
    if (done) {
        if (mSub == RISING) {
            // The sub-state stays RISING: with the rise marked as stopped, moveRise hangs and then
            // begins the fall itself.
            mVel = {0.0f, 0.0f, 0.0f, 0.0f};
            startFall();
        }
        mPos.z = 400.0f;
        mState = 3;
    }
    mStateTimer += mDeltaTime;
}

void cQdModelPtJmpPlayer::moveState5() {
    if (mGotMushroom) {
        // By the power, which turns big only when the grow is done: the
        // big form is loaded at its first frame.
        if (mPower == SMALL) {
            if (growStep()) mState = 3;
        } else {
            // A player who is already big or has the propeller gets only the effects and the
            // sound; power and form stay.
            spawnItemEffects();
            nQdPtJmp::playSe(mStation, 2, 117);
            mGotMushroom = mGotProp = 0;
            mState = 3;
        }
    } else if (mGotProp) {
        if (mPower == PROPELLER) {
            spawnItemEffects();
            nQdPtJmp::playSe(mStation, 2, 117);
            mGotMushroom = mGotProp = 0;
            mState = 3;
        } else if (gainPropellerStep()) {
            mState = 3;
        }
    } else {
        mState = 3;
    }
    mStateTimer += mDeltaTime;
}

void cQdModelPtJmpPlayer::moveState6() {
    const int32_t t = timer();
    if (t < 18) {
        setAngleY(0.0f);
        nQdPtJmp::playMotion(this, 37, 3.0f, 1.0f);
        mDefeatLaunched = 0;
        // Frame 17, or a long frame that passes it.
        if (mFrozen && mStateTimer + mDeltaTime > 17.0f) unfreezeStage();
    } else if (!mDefeatLaunched) {
        mDefeatLaunched = 1;
        if (mFrozen) unfreezeStage();
        // 120 is 2 * 60, so the defeated player is thrown up by about 60 before it drops.
        // mDefeatLaunched makes this happen once.
        mVel = {0.0f, std::sqrt(mGravity * 120.0f), 0.0f, 0.0f};
    } else {
        nQdPtJmp::playMotion(this, 38, 3.0f, 1.0f);
        // From count 33 to 47 the position and speed both stand still, so the throw goes on
        // afterwards with the speed it had.
        if (!(t > 32 && t < 48)) {
            mPos.x += mVel.x * mDeltaTime;
            mPos.y += mVel.y * mDeltaTime;
            mVel.y -= mGravity * mDeltaTime;
        }
        if (mPos.y <= -100.0f) {
            resetFacing();
            mStateTimer = 0.0f;
            mState = 1;
            return;
        }
    }
    mStateTimer += mDeltaTime;
}

// ---- reactions and the nodes ----

void cQdModelPtJmpPlayer::updateReactions() {
    if (!frozenStage()) {
        // A stomp comes before enemy contact: landing on an enemy also clears the body's flags, so
        // the same touch does not hurt the player as well.
        const bool stomp = mpFeet && (mpFeet->mUserValue & FEET_STOMP);
        if (stomp || mBulletStomp) {
            if (stomp) {
                nQdPtJmp::playSe(mStation, 2, 2);
                mpFeet->mUserValue = 0;
                if (mpBody) mpBody->mUserValue = 0;
            } else {
                nQdPtJmp::playSe(mStation, 2, 14);
                mBulletStomp = 0;
                if (mpStomp) mpStomp->mUserValue = 0;
            }
            nQdPtJmp::spawnEffect(mStation, "QD/cmn/eff/efl/eff_hit_a", {mPos.x, mPos.y, 710.0f, 0.0f}, true);
            bounce(8.0f);
            nQdPtJmp::playSe(mStation, 2, 2);
            mSub = RISING;
        } else if (mpBody && (mpBody->mUserValue & BODY_ENEMY)) {
            mpBody->mUserValue &= ~BODY_ENEMY;
            // Held in front at this depth while damaged; moveState4 sets 400 when the damage ends.
            mPos.z = 980.0f;
            mState = 4;
            mStateTimer = 0.0f;
        } else if (mState != 1 && mState != 2 && mState != 6) {
            // Reached only in a frame without a stomp or hit, and not in states 1, 2 and 6, so a
            // player riding in or defeated hands over no nodes and touches nothing.
            updateNodes();
        }
    }
    // Stands outside the frozen check above, as it is this counter that has to end the freeze.
    if (mCounterOn && mCounter >= mCounterLimit) {
        mCounterOn = 0;
        unfreezeStage();
    }
}

void cQdModelPtJmpPlayer::updateNodes() {
    const float x = mPos.x, y = mPos.y;
    const vector3 move = {mPos.x - mPrevPos.x, mPos.y - mPrevPos.y, 0.0f, 0.0f};
    // The records of the last pass are wiped before the new nodes go in, so sync finds only what
    // this pass met.
    mTouchedNum = 0;
    mpStomped = nullptr;
    mpPressed = nullptr;
    mItemTaken = 0;
    mHeadNew = 0;
    if (mpStomp && mpStompBox) {
        mpStompBox->mAABB = {{x - 8.5f, y - 4.0f, -10.0f, 0.0f}, {x + 8.5f, y + 2.0f, 10.0f, 0.0f}};
        mpStomp->setMoveVector(move);
        // Registered without a callback, unlike the three nodes below: this class records nothing
        // for it.
        nQdPtJmp::registerNode(mpStomp, nQdPtJmp::kStompChannel);
    }
    if (mpFeet && mpFeetCap) {
        const float dir = nQdPtJmp::mirrored(mStation) ? -1.0f : 1.0f;
        // The feet reach further ahead than behind: a small player at x 0 covers -4 to 6, and on a
        // mirrored station 4 to -6.
        mpFeetCap->mCapsule = {v3(x - dir * mFeetBack, y + 3.0f, 0.0f), v3(x + dir * mFeetFront, y + 3.0f, 0.0f), mF[2]};
        mpFeet->setMoveVector(move);
        nQdPtJmp::requestNode(mpFeet, nQdPtJmp::kStageChannel, this, kFeetFn);
    }
    const Joint* head = getJointByNo(2);
    // Without joint 2 the head and the body are both left out, while the feet and the stomp box
    // are already in.
    if (!head) return;
    if (mpHead && mpHeadCap) {
        if (mLoadedForm == PROPELLER) {
            mpHeadCap->mCapsule = {v3(x, y + 16.0f, 0.0f), v3(x, y + 21.0f, 0.0f), mF[1]};
        } else {
            // Outside the propeller form the head shape follows the animated joint, so it moves
            // with the motion and not only with the position.
            const matrix44& w = head->getWorldMatrix();
            const float hx = w.m[3][0], hy = w.m[3][1];
            const float top = hy + (nQdPtJmp::mirrored(mStation) ? 6.0f : 2.0f);
            const float low = mLoadedForm == SMALL ? hy : top - 4.0f;
            mpHeadCap->mCapsule = {v3(hx, top, 0.0f), v3(hx, low, 0.0f), mF[1]};
        }
        mpHead->setMoveVector(move);
        nQdPtJmp::requestNode(mpHead, nQdPtJmp::kStageChannel, this, kHeadFn);
    }
    if (mpBody && mpBodyCap) {
        if (mLoadedForm == SMALL) mpBodyCap->mCapsule = {v3(x, y + 14.0f, 0.0f), v3(x, y + 17.0f, 0.0f), 8.0f * 0.7142857f};
        else if (mLoadedForm == BIG) mpBodyCap->mCapsule = {v3(x, y + 12.0f, 0.0f), v3(x, y + 20.0f, 0.0f), 8.0f};
        else mpBodyCap->mCapsule = {v3(x, y + 11.0f, 0.0f), v3(x, y + 24.0f, 0.0f), 8.0f};
        mpBody->setMoveVector(move);
        nQdPtJmp::requestNode(mpBody, nQdPtJmp::kStageChannel, this, kBodyFn);
    }
}

// ---- contact callbacks: only records, acted on in sync and the next move ----

int32_t cQdModelPtJmpPlayer::onBodyContact(uint32_t kind, sCollision::Node* self, sCollision::Node* other, KxHitInfo* hit,
                                           uint32_t, uint32_t, int32_t, int32_t, uint32_t) {
    if (kind != 0 || !other || !self || !hit) return 0;
    switch (other->mUserValue) {
    case nQdPtJmp::KIND_BLOCK:
    case nQdPtJmp::KIND_QUESTION:
    case nQdPtJmp::KIND_ARROW: {
        // Only the sideways part is kept, as the head and feet contacts see to the vertical one.
        // moveAfter applies it.
        mDeltaBody.x -= hit->mSeparation * hit->mNormal.x;
        const float flush = nQdPtJmp::mirrored(mStation) ? -1.0f : 1.0f;
        // An exactly sideways normal means a flat push by the block's side; sync answers it by
        // stopping the scroll.
        if (hit->mNormal.x == flush) mPushed = 1;
        break;
    }
    case nQdPtJmp::KIND_WALKER:
    case nQdPtJmp::KIND_BULLET:
        if (mState != 4) self->mUserValue |= BODY_ENEMY;
        break;
    case nQdPtJmp::KIND_COIN:
    case nQdPtJmp::KIND_KEY:
        // The list has a fixed size; touches beyond kTouchMax are dropped in this pass.
        if (cQdModelPtJmpBlockBase* b = blockOf(other); b && mTouchedNum < kTouchMax) mpTouched[mTouchedNum++] = b;
        break;
    case nQdPtJmp::KIND_MUSHROOM:
        self->mUserValue |= BODY_ITEM;
        mItemTaken = 1;
        break;
    default: break;
    }
    return 0;
}

int32_t cQdModelPtJmpPlayer::onHeadContact(uint32_t kind, sCollision::Node* self, sCollision::Node* other, KxHitInfo* hit,
                                           uint32_t, uint32_t, int32_t, int32_t, uint32_t) {
    if (kind != 0 || !other || !self || !hit) return 0;
    const uint32_t k = other->mUserValue;
    if (k == nQdPtJmp::KIND_BLOCK || k == nQdPtJmp::KIND_QUESTION) {
        // Only a nearly upright contact, within about 37 degrees, counts as a head hit, and only
        // before the rise has been stopped.
        if (hit->mNormal.y < 0.8f || mRiseStopped || mSub == FALLING) return 0;
        mDeltaHead.x -= hit->mSeparation * hit->mNormal.x;
        mDeltaHead.y -= hit->mSeparation * hit->mNormal.y;
        cQdModelPtJmpBlockBase* b = blockOf(other);
        if (!b) return 0;
        if (k == nQdPtJmp::KIND_BLOCK) {
            mpHitBlock = b;
            // Bits 1, 2 and 4 tell which pointer is new in this pass. mpHitQuestion can be kept
            // over many frames, and without its bit takeRecordedHits would hit that block again
            // each time.
            mHeadNew |= 1;
        } else {
            const auto* q = kxCast<cQdModelPtJmpHatena>(b);
            // The push-out is already recorded by now, so a question block in another state still
            // blocks the head but takes no hit.
            if (!q || (q->mState != 0 && q->mState != 3 && q->mState != 4)) return 0;
            mpHitQuestion = b;
            mHeadNew |= 2;
        }
        self->mUserValue |= HEAD_HIT;
    } else if (k == nQdPtJmp::KIND_ARROW && !mRiseStopped) {
        // No push-out is recorded for an arrow block, so the head goes through it.
        if (cQdModelPtJmpBlockBase* b = blockOf(other)) {
            mpHitArrow = b;
            mHeadNew |= 4;
            self->mUserValue |= HEAD_HIT;
        }
    }
    return 0;
}

int32_t cQdModelPtJmpPlayer::onFeetContact(uint32_t kind, sCollision::Node* self, sCollision::Node* other, KxHitInfo* hit,
                                           uint32_t, uint32_t, int32_t, int32_t, uint32_t) {
    if (kind != 0 || !other || !self || !hit) return 0;
    switch (other->mUserValue) {
    case nQdPtJmp::KIND_WHEEL:
        mDeltaFeet.x -= hit->mSeparation * hit->mNormal.x;
        mDeltaFeet.y -= hit->mSeparation * hit->mNormal.y;
        // The push-out applies in any sub-state, but only a falling player may land; moveFall
        // spends this flag.
        if (mSub == FALLING) self->mUserValue |= FEET_WHEEL;
        break;
    case nQdPtJmp::KIND_BLOCK:
    case nQdPtJmp::KIND_QUESTION:
        if (other->mUserValue == nQdPtJmp::KIND_QUESTION && hit->mNormal.y != -1.0f) break;
        // Only contacts in the height band of the block tops count as standing. A rising propeller
        // player is let through, which is why sync treats that case apart.
        if (hit->mPos.y >= mBlockTopMin && hit->mPos.y < 58.0f && !(mLoadedForm == PROPELLER && mSub == RISING)) {
            mBlockTop = 1;
            mOnBlock = 1;
        }
        break;
    case nQdPtJmp::KIND_WALKER:
        if (mSub == FALLING) {
            auto* e = kxCast<cQdModelPtJmpEnemy>(other->getUserDataPtr());
            // An enemy without hit points left gives no stomp, so its body cannot be bounced on.
            if (e && e->mHp > 0) {
                self->mUserValue |= FEET_STOMP;
                mpStomped = e;
            }
        }
        break;
    case nQdPtJmp::KIND_SWITCH:
        if (mSub == FALLING) mpPressed = kxCast<cQdModelPtJmpTbutton>(other->getUserDataPtr());
        break;
    default: break;
    }
    return 0;
}

// ---- sync ----

// What the callbacks met, acted on now: each unit is checked for life,
// since a controller may have killed it in this frame's move.
void cQdModelPtJmpPlayer::takeRecordedHits() {
    const int32_t power = mPower;
    for (uint32_t i = 0; i < mTouchedNum && i < kTouchMax; ++i) {
        cQdModelPtJmpBlockBase* b = mpTouched[i];
        mpTouched[i] = nullptr;
        if (!nQdPtJmp::alive(b)) continue;
        b->hit(power);
        if (auto* coin = kxCast<cQdModelPtJmpCoin>(b)) coin->settle();
    }
    mTouchedNum = 0;
    nQdPtJmp::forgetDead(mpHitBlock);
    nQdPtJmp::forgetDead(mpHitQuestion);
    nQdPtJmp::forgetDead(mpHitArrow);
    if ((mHeadNew & 1) && mpHitBlock) mpHitBlock->hit(power);
    if ((mHeadNew & 2) && mpHitQuestion) mpHitQuestion->hit(power);
    if ((mHeadNew & 4) && mpHitArrow) mpHitArrow->hit(power);
    mHeadNew = 0;
    if (nQdPtJmp::alive(mpStomped)) mpStomped->hit(1, 1, 2);
    mpStomped = nullptr;
    if (nQdPtJmp::alive(mpPressed)) {
        mpPressed->press();
        // With the switch pressed, readJumpInput accepts the button again.
        mSwitchOut = 0;
    }
    mpPressed = nullptr;
    if (mItemTaken) {
        mItemTaken = 0;
        if (mpSubArea) mpSubArea->mItemOnStage = 0;
        nQdPtJmp::forgetDead(mpMushroom);
        nQdPtJmp::forgetDead(mpPropMushroom);
        // The contact does not say which item was touched, so the pointer that is still set
        // decides, the mushroom first. It is dropped at once, so that the item cannot be taken
        // twice.
        if (mpMushroom) {
            mGotMushroom = 1;
            mpMushroom->mItemTimer = 0.0f;
            mpMushroom->mState = 4;
            mpMushroom = nullptr;
        } else if (mpPropMushroom) {
            mGotProp = 1;
            mpPropMushroom->mItemTimer = 0.0f;
            mpPropMushroom->mState = 4;
            mpPropMushroom = nullptr;
        }
    }
}

void cQdModelPtJmpPlayer::sync() {
    // Goes first because the head-hit branch below clears the pointers through which the blocks
    // are hit.
    takeRecordedHits();
    cQdUnitSatelliteManager* m = nQdParty::manager(mStation);
    const cQdSatelliteData* d = m ? m->getData() : nullptr;
    mLampsWanted = mState != 4 && !mSwitchOut && phaseOpen() && nQdParty::clampedCredit(mStation) > 0 && d && d->mBetAccept
                       ? 1
                       : 0;
    // The lamps are sent only on a change. Without a player mLampsShown is left as it was, so the
    // difference is still seen once one is there.
    if (nQdParty::hasPlayer(mStation) && mLampsWanted != mLampsShown) {
        nQdParty::setLamps(mStation, mLampsWanted);
        mLampsShown = mLampsWanted;
    }
    if (mState == 3) {
        if (mGotMushroom || mGotProp) {
            // The power-up steps do their setup at count 0, so the timer has to restart here.
            mStateTimer = 0.0f;
            mState = 5;
        } else if (mOnBlock && !mBlockTop) {
            // The feet contact ignores blocks for a rising propeller player, so a missing block
            // top is expected here and must not start a fall.
            if (mLoadedForm == PROPELLER && mSub == RISING) {
                mOnBlock = 0;
            } else {
                // The player stood on a block and the last pass found no top under the feet: it
                // has gone off the edge and drops from rest.
                startFall();
                mVel = {0.0f, 0.0f, 0.0f, 0.0f};
                mSub = FALLING;
            }
        }
    }
    nQdPtJmp::forgetDead(mpItemFx[0]);
    nQdPtJmp::forgetDead(mpItemFx[1]);
    nQdPtJmp::forgetDead(mpChangeOverlay);
    nQdPtJmp::forgetDead(mpSwitch);
    if ((mpMushroom && !nQdPtJmp::alive(mpMushroom)) || (mpPropMushroom && !nQdPtJmp::alive(mpPropMushroom))) {
        nQdPtJmp::forgetDead(mpMushroom);
        nQdPtJmp::forgetDead(mpPropMushroom);
        // Frees the stage for another item when the current one died without being taken.
        if (mpSubArea) mpSubArea->mItemOnStage = 0;
    }
    if (mpHead && (mpHead->mUserValue & HEAD_HIT)) {
        mpHead->mUserValue &= ~HEAD_HIT;
        if (mpHitBlock) onBlockHit();
        else if (mpHitQuestion) onQuestionBlockHit();
        else if (mpHitArrow) onArrowHit();
        else applyStop();
        if (mSpinning && mPos.y < 10.0f) {
            if (mLowSpinTimer > 2.0f) {
                nQdPtJmp::playSe(mStation, 2, 61);
                mLowSpinTimer = 0.0f;
            }
            mLowSpinTimer += mDeltaTime;
        }
    } else {
        if (mSpinning) mLowSpinTimer = 0.0f;
        auto* q = kxCast<cQdModelPtJmpHatena>(mpHitQuestion);
        // A question block kept by onQuestionBlockHit waits here until it is ready, then gives its
        // mushroom and is let go.
        if (q && q->mReady) {
            spawnMushroom();
            mpHitQuestion = nullptr;
        }
    }
    const float cx = nQdPtJmp::mirrored(mStation) ? std::fabs(mPos.x - 285.0f) : std::fabs(mPos.x + 285.0f);
    // The scroll stops when a block pushes from the side, or when a spinning player is more than
    // 10 off its column in a narrow band of height.
    const bool stopping = mPushed || (mSpinning && cx > 10.0f && mPos.y > -8.5f && mPos.y < 1.5f);
    cQdUnitSubAreaPtJmp* sub = mpSubArea;
    if (stopping) {
        if (sub) {
            sub->mScrollStop = 1;
            if (sub->mpBlockCtrl) sub->mpBlockCtrl->mStop = 1;
            if (sub->mpCoinCtrl) sub->mpCoinCtrl->mStop = 1;
        }
        mPushed = 0;
    } else if (!mFrozen && sub) {
        // Released in the first pass without a cause, but not while mFrozen is set: then the stop
        // flags stay as they are.
        sub->mScrollStop = 0;
        if (sub->mpBlockCtrl) sub->mpBlockCtrl->mStop = 0;
        if (sub->mpCoinCtrl) sub->mpCoinCtrl->mStop = 0;
    }
}

void cQdModelPtJmpPlayer::onBlockHit() {
    auto* b = mpHitBlock;
    mpHitBlock = nullptr;
    if (mRiseStopped) return;
    const auto* brick = kxCast<cQdModelPtJmpBrick>(b);
    const int32_t content = brick ? brick->mContent : 0;
    // Content above 1 stops even a spinning player fully. With 1 or 0 a spin hangs two more steps
    // and, below height 10, is lifted again, while a normal jump starts to fall on its next rise
    // step.
    if (content > 1) {
        applyStop();
    } else if (mSpinning) {
        mRiseStopped = 1;
        mApexHang = 6.0f;
        if (mPos.y < 10.0f) mReboost = 1;
    } else {
        mApexHang = 8.0f;
        mVel = {0.0f, 0.0f, 0.0f, 0.0f};
    }
}

void cQdModelPtJmpPlayer::onQuestionBlockHit() {
    auto* q = kxCast<cQdModelPtJmpHatena>(mpHitQuestion);
    const int32_t content = q ? q->mContent : 0;
    bool keep = false;
    if (content == cQdModelPtJmpHatena::HELD_RING && q) {
        if (mPower == SMALL) {
            // A small player does not get the propeller: the block is kept, and sync makes a plain
            // mushroom from it once it is ready.
            keep = true;
        } else {
            nQdPtJmp::forgetDead(mpPropMushroom);
            // While a propeller item is still alive no second one is made.
            if (!mpPropMushroom) {
                auto* item = new cQdModelPtJmpPropCappel(mStation);
                if (item) item->mPos = {q->mPos.x, q->mPos.y - 8.0f, 30.0f, 0.0f};
                mpPropMushroom = nQdPtJmp::addTo(mpSubArea, item, kItemLine, true);
                if (mpPropMushroom && mpSubArea) mpSubArea->mItemOnStage = 1;
            }
        }
    } else if (content == cQdModelPtJmpHatena::HELD_CONVEYOR && q) {
        auto* item = new cQdModelPtJmpTbutton(mStation);
        if (item) item->mPos = {q->mPos.x, q->mPos.y - 8.0f, 30.0f, 0.0f};
        mpSwitch = nQdPtJmp::addTo(mpSubArea, item, kItemLine, true);
        // From here until the switch is pressed the button starts no jump; the free bounces near
        // the switch carry the player instead.
        mSwitchOut = 1;
        mSwitchNear = 0;
    }
    if (!keep) mpHitQuestion = nullptr;
    if (!mRiseStopped) applyStop();
}

void cQdModelPtJmpPlayer::onArrowHit() {
    mpHitArrow = nullptr;
    // A rising player passes through the arrow block.
    if (!mRiseStopped) return;
    if (mSpinning) {
        mApexHang = 6.0f;
    } else {
        mApexHang = 8.0f;
        mVel = {0.0f, 0.0f, 0.0f, 0.0f};
    }
    mFallMotionSpeed = -6.5f;
    mRiseStopped = 1;
    mOnBlock = 0;
    if (!mSpinning) resetFacing();
}

void cQdModelPtJmpPlayer::spawnMushroom() {
    const auto* q = mpHitQuestion;
    auto* item = new cQdModelPtJmpCappel(mStation);
    // The place is read from mpHitQuestion, so sync may clear that pointer only after this call.
    if (item && q) item->mPos = {q->mPos.x, q->mPos.y - 8.0f, 30.0f, 0.0f};
    mpMushroom = nQdPtJmp::addTo(mpSubArea, item, kItemLine, true);
    if (mpMushroom && mpSubArea) mpSubArea->mItemOnStage = 1;
}

// ---- after the move: the push-outs of the pass ----

void cQdModelPtJmpPlayer::moveAfter() {
    cQdModelPtJmpCharacterBase::moveAfter();
    vector3 d = {mDeltaBody.x + mDeltaHead.x + mDeltaFeet.x, mDeltaBody.y + mDeltaHead.y + mDeltaFeet.y, 0.0f, 0.0f};
    // Cleared once taken, so that a push-out acts in one frame only.
    mDeltaBody = mDeltaHead = mDeltaFeet = {0.0f, 0.0f, 0.0f, 0.0f};
    // A single value that is not finite would stay in the position for good, so the whole push-out
    // is dropped.
    if (!std::isfinite(d.x) || !std::isfinite(d.y)) d = {0.0f, 0.0f, 0.0f, 0.0f};
    // An upward push ends a fall, but it must not take the speed from a jump that has just begun.
    if (d.y > 0.0f && mSub != RISING) mVel.y = 0.0f;
    if (d.y < 0.0f) {
        if (mVel.y > 0.0f) mVel.y = 0.0f;
        // A spinning player loses its upward speed at a ceiling but is not pressed down by it.
        if (mSpinning) d.y = 0.0f;
    }
    if (mState == 3 && mSub != RISING) {
        const float top = nQdPtJmp::mirrored(mStation) ? 285.0f : -285.0f;
        // Drifts back to the column by 1 a frame and snaps within 3: from -280 it goes to -281,
        // -282 and then -285. The push-out is added afterwards, so a block can still hold the
        // player off.
        if (std::fabs(mPos.x - top) <= 3.0f) mPos.x = top;
        else mPos.x += mPos.x < top ? 1.0f : -1.0f;
    }
    mPos.x += d.x;
    mPos.y += d.y;
    mPos.w = 0.0f;
}

// ---- propeller and footsteps ----

void cQdModelPtJmpPlayer::spinPropeller() {
    Joint* j = getJointByNo(3);
    if (!j) return;
    // Only the y angle is replaced, so the joint keeps its other two; reading and writing must use
    // the same rotation order.
    vector3 e = j->mQuat.toEuler(2);
    mPropAngle += mDeltaTime * mPropSpinSpeed;
    mPropAngle = std::fmod(mPropAngle, 360.0f);
    const float r = mPropAngle * nQdPtJmp::kDegree;
    // The sign is the reverse of the one in addYawDegrees, so the propeller turns against the
    // body's spin.
    e.y = nQdPtJmp::mirrored(mStation) ? r : -r;
    quaternion q;
    q.setEuler(e, 2);
    j->setQuat(q);
}

void cQdModelPtJmpPlayer::footsteps() {
    const int32_t f = int32_t(getMotion(0).mFrame);
    int32_t first = 5, second = 20;
    if (mState == 2) first = 3, second = 18;
    else if (mSub != GROUND) return;
    // Each sound plays once per cycle: the flag is set at the first frame on or past the mark, so
    // a skipped frame loses no step, and is cleared when the motion starts over.
    if (f < first) mFoot1 = 0;
    else if (!mFoot1) {
        mFoot1 = 1;
        nQdPtJmp::playSe(mStation, 2, 0);
    }
    if (f < second) mFoot2 = 0;
    else if (!mFoot2) {
        mFoot2 = 1;
        nQdPtJmp::playSe(mStation, 2, 1);
    }
}
