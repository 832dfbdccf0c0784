/*
 * Runs the wizard's visit as a loop of warps, and the fire he throws. He warps in at a point,
 * poses or charges and throws, warps out, idles and decides again; mState picks the phase and
 * mStep the place within it. The steps share mTimer, as frame count and as fade value, so each
 * relies on what the step before left there. hit() takes a life from the sub-area's wizard count,
 * pays it and starts the blink, the stagger or the knockout. The fire aims once in start() and
 * then flies, hits or ages out by itself.
 */
#include "game/party/shooting/cQdModelPtStgMurla.h"

#include "engine/collision/KxGeomShapes.h"
#include "engine/collision/KxRandom.h"
#include "engine/collision/sCollisionNode.h"
#include "game/party/cQdUnitPtStgCenterCtrl.h"
#include "game/party/shooting/QdPtStgShared.h"
#include "game/party/shooting/cQdEffectPtStgBolterEffect.h"
#include "game/party/shooting/cQdModelPtStgCommonEffect.h"
#include "game/party/shooting/cQdModelPtStgKey.h"
#include "game/party/shooting/cQdModelPtStgPelkwit.h"
#include "game/party/shooting/cQdModelPtStgPlayer.h"
#include "game/party/shooting/cQdUnitPtStgGetItem.h"
#include "game/party/shooting/cQdUnitPtStgScheduler.h"
#include "game/party/shooting/cQdUnitSubAreaPtStg.h"
#include "game/shell/cHvtSysUtility.h"

#include <cmath>
#include <new>

KX_IMPLEMENT_CLASS_RECORD(cQdModelPtStgMurla, cQdModelPtStgEnemy)
KX_IMPLEMENT_CLASS_RECORD(cQdModelPtStgMurlaFire, uEffect)

namespace {
// Drops z, so bodies standing at depths such as 400 and 600 are tested in one plane.
vector3 wizardFlat(float x, float y) { return {x, y, 0.0f, 0.0f}; }
bool leftSide(int32_t station) { return station == 0 || station == 2; }
// A model's joint place, or its own without the joint.
vector3 jointOf(const uModel* m, uint32_t no) {
    if (const uModel::Joint* j = m->getJointByNo(no)) {
        const auto& w = j->getWorldMatrix().m;
        return {w[3][0], w[3][1], w[3][2], 0.0f};
    }
    return {m->mPos.x, m->mPos.y, m->mPos.z, 0.0f};
}
} // namespace

using Sub = cQdUnitSubAreaPtStg;

cQdModelPtStgMurla::cQdModelPtStgMurla(int32_t station, int32_t direction, uint8_t reentry)
    : cQdModelPtStgEnemy(station, direction), mReentry(reentry) {
    mKind = MURLA;
    mState = ENTRY;
    mWidth = mHeight = 24.0f;
    if (mSubArea) {
        mPlayer = mSubArea->mpPlayer;
        mPelkwit = mSubArea->mpPelkwit;
    }
    mViewBits = int32_t(stationBitMask(station));
    setDrawView(uint32_t(mViewBits));
}

cQdModelPtStgMurla::~cQdModelPtStgMurla() { delete mCapsule; }

void cQdModelPtStgMurla::start() {
    nQdPtStg::loadModel(this, "QD/cmn/mod/enm/murla/murla", "QD/cmn/mot/enm/murla/murla", "QD/cmn/mod/enm/murla/murla");
    // Taken before mPos is overwritten: pickPoint() adds the point's offset to it and leaveVisit()
    // goes back to it.
    mHomeX = mPos.x;
    mDirection = leftSide(mStation) ? 1 : 2;
    setYawDegrees(mDirection == 1 ? kYaw : -kYaw);
    mPos = {mHomeX, 190.0f, 990.0f, 0.0f};
    cQdModelPtStgEnemy::start();
    if (!mCapsule) mCapsule = new KxGeomCapsule;
    for (sCollision::Node* n : {mBodyNode, mFootNode}) {
        if (!n) continue;
        // Both nodes share the one capsule, which this object owns. updateCollision() only
        // rewrites its shape, so it is added just once, here.
        n->addGeometryWithParam(mCapsule, 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr, false, false);
        n->setUserDataPtr(this);
        n->setUserDataU32(nQdPtStg::KIND_ENEMY);
        n->setAttribute(nQdParty::filterBit(mStation));
    }
    // Every life's medals are drawn on arrival, so a hit only looks its value up. The last life,
    // index 8, draws with 1 as the second argument.
    for (uint32_t i = 0; i < kLives; ++i) mMedalValue[i] = mSubArea ? mSubArea->drawTable(MURLA, i == 8 ? 1 : 0) : 0;
    for (int32_t& v : mMedalValue)
        if (v < 0) v = 0;   // no threshold above the draw
    const bool party = !mSubArea || mSubArea->mGameMode == Sub::MODE_PARTY;
    // Weights of the points 0 to 5. The party row prefers 1 and 3, with 35 against 15; the jackpot
    // row leaves just those two, at 50 each. Points 4 and 5 weigh 0 in both.
    static constexpr float kParty[6] = {15, 35, 15, 35, 0, 0}, kJackpot[6] = {0, 50, 0, 50, 0, 0};
    for (uint32_t k = 0; k < 6; ++k) mPointWeights[k] = party ? kParty[k] : kJackpot[k];
    float scratch[6];
    // The tables must stand before the re-entry path below, which draws a point and an action at
    // once.
    Sub::buildWeightThresholds(6, mPointWeights, mPointTable, scratch);
    Sub::buildWeightThresholds(3, mFirstChoiceWeights, mFirstChoiceTable, scratch);
    Sub::buildWeightThresholds(3, mNextChoiceWeights, mNextChoiceTable, scratch);
    // A first visit plays the entrance and leaves the first choice to decideNext(). A re-entry
    // makes that choice here and goes straight to the warp-in.
    if (!mReentry) {
        nQdPtStg::playSe(mStation, 11, 11);
        nQdPtStg::playSe(mStation, 13, 0);
        setBits(FLAG_DISP, false);
        mState = WALK;   // state 1
        mStep = APPEAR;
        mNextAction = POSE;
        return;
    }
    if (!pickPoint()) {
        mHitPoint = 0;
        mState = FINISH;   // ends unseen
        return;
    }
    mDecided = 1;
    const uint32_t c = Sub::pickWeighted(mFirstChoiceTable, 3);
    if (c == 1) mNextAction = POSE;
    else if (c == 2) {
        mCharging = 0;
        mNextAction = CHARGE;
    }
    mWarpPending = 0;
    mBlinking = 0;
    mEffectShown = 0;
    mTimer = 0.0f;
    mState = WALK;
    mStep = WARP_IN;
}

void cQdModelPtStgMurla::play(uint32_t no, float inter) { nQdPtStg::playMotion(this, no, inter, mMotionSpeed); }

// No pointer to the effect is kept, so kill() does not end it along with the wand, the key and the
// items. If none can be created, the step goes on without it.
void cQdModelPtStgMurla::ownedEffect(const char* path) {
    if (cQdModelPtStgCommonEffect* fx = cQdModelPtStgCommonEffect::create(mStation, path)) {
        fx->setParent(this);
        nQdPtStg::addTo(mSubArea, fx, nQdPtStg::kEffectLine, true);
    }
}

void cQdModelPtStgMurla::warpEffect() {
    // The steps call this on each frame, and the flag lets one effect through. Whoever starts a
    // new warp clears the flag first; the hit reaction uses the same flag for its own effect.
    if (mEffectShown) return;
    mEffectShown = 1;
    ownedEffect("QD/cmn/eff/efl/eff_warp_a");
}

void cQdModelPtStgMurla::warpOut() {
    mEffectShown = 0;
    // The warp-out step reads mTimer as its transparency and counts it down, so it has to begin at
    // 1 and not at 0.
    mTimer = 1.0f;
    mStep = WARP_OUT_STEP;
    mState = WALK;
}

void cQdModelPtStgMurla::endBlink() { warpOut(); }

void cQdModelPtStgMurla::move() {
    // A unit it holds that has ended is let go while its memory still
    // stands: its line deletes it only after this line has walked again.
    nQdParty::forgetDead(mWand);
    nQdParty::forgetDead(mKey);
    for (cQdUnitPtStgGetItem*& g : mGetItem) nQdParty::forgetDead(g);
    cQdModelPtStgEnemy::move();
    if (!mSubArea) return;
    mSubArea->markSpawnPoint(mPos, mSubArea->mGameMode);
    if (mState == KNOCKED) {
        mTransparency = 1.0f;
    } else if (mBlinking) {
        if (mSubArea->mpFlashPool) mSubArea->mpFlashPool->assignEnemyFlash(this);
        // Bit 1 of the counter makes the blink: at 0 and 1 he is invisible, at 2 and 3 solid, at 4
        // and 5 invisible again.
        mTransparency = (mBlinkTimer & 2) ? 1.0f : 0.0f;
        if (mBlinkTimer >= 16) {
            mTransparency = 1.0f;
            mBlinking = 0;
            mHitPoint = 1;
            // The end of the blink drives him off, for instance out of a charge. A posing wizard
            // finishes his pose, a staggering one is left to moveState6(), whose 32 frames outlast
            // the 16 of the blink, and one already warping out must not have his fade restarted.
            if (!(mStep == POSE && mState == ACTION) && mState != DAMAGED && mStep != WARP_OUT_STEP) endBlink();
        } else {
            mBlinkTimer = int32_t(float(mBlinkTimer) + mDeltaTime);
        }
    }
    // 12 means that the charge sound was started and no throw has followed. If he leaves ACTION in
    // that state, sound 32 is played once, because 255 clears the note.
    if (mState != ACTION && mCastSound == 12) {
        nQdPtStg::playSe(mStation, 11, 32);
        mCastSound = 255;
    }
    // Set again on each frame in which he holds a point; clearing mPoint is what stops him from
    // marking it.
    if (mPoint != int16_t(kNoPoint)) mSubArea->mSpawnMarks[uint32_t(mPoint)] = 1;
}

void cQdModelPtStgMurla::sync() {
    // A released wand ends itself in this pass, and at the game's end in its
    // move: it is let go now, before its line deletes it.
    if (mWandReleased || nQdPtStg::gameEnded(mSubArea)) mWand = nullptr;
    if (!mLeaving) {
        cQdModelPtStgEnemy::sync();
        return;
    }
    mHitPoint = 0;
    mState = FINISH;
}

// State 0: idle, then decide.
void cQdModelPtStgMurla::moveState0() {
    if (mStep == IDLE) {
        mTimer += mDeltaTime;
        // Only the step changes here, so the decision itself falls on the next frame.
        if (mTimer >= 64.0f) mStep = DECIDE;
        return;
    }
    if (mStep != DECIDE) return;
    decideNext();
    if (mState != ENTRY) return;   // it leaves
    // If no point is found, the step stays DECIDE and the next frame decides anew, this time from
    // the later table, which can also end the visit.
    if (mWarpPending && pickPoint()) {
        mWarpPending = 0;
        mBlinking = 0;
        mEffectShown = 0;
        mTimer = 0.0f;
        mStep = WARP_IN;
        mState = WALK;
    }
}

void cQdModelPtStgMurla::decideNext() {
    if (!mDecided) {
        mDecided = 1;
        // A draw of 0 changes nothing and so leaves the POSE that start() has set.
        const uint32_t c = Sub::pickWeighted(mFirstChoiceTable, 3);
        if (c == 1) mNextAction = POSE;
        else if (c == 2) {
            mCharging = 0;
            mNextAction = CHARGE;
        }
        mWarpPending = 1;
        return;
    }
    const uint32_t c = Sub::pickWeighted(mNextChoiceTable, 3);
    // From the second decision on, a draw of 0 ends the visit; the first decision has no such
    // outcome.
    if (c == 0) return leaveVisit();
    if (c == 1) mNextAction = POSE;
    else {
        mCharging = 0;
        mNextAction = CHARGE;
    }
    mWarpPending = 1;
}

void cQdModelPtStgMurla::leaveVisit() {
    nQdPtStg::playSe(mStation, 13, 4);
    mBlinking = 0;
    mTimer = 0.0f;
    if (mSubArea) mSubArea->pickTurnStation();
    setYawDegrees(leftSide(mStation) ? -kYaw : kYaw);
    mPos = {mHomeX, 160.0f, 990.0f, 0.0f};
    // The point is given up here as well, so a leaving wizard does not keep it marked.
    mPoint = int16_t(kNoPoint);
    mState = FINISH;
}

bool cQdModelPtStgMurla::isPointUsable(uint32_t k) const {
    // The four floor points can always be used. Points 4 and 5 lie on Pelkwit's stage and need it
    // alive, moving in the matching direction and near enough. With the wizard at x = 0, point 4
    // wants the stage's left end between -20 and 110, and point 5 its right end between -110 and
    // 20.
    if (k < 4) return true;
    if (!mSubArea || mSubArea->mGameMode == Sub::MODE_JACKPOT_BONUS || !mPelkwit || !nQdParty::alive(mPelkwit))
        return false;
    const cQdModelPtStgPelkwitStage* stage = mPelkwit->stage();
    if (!stage) return false;
    const float l = stage->leftEnd(), x = mPos.x;
    if (k == 4) return stage->mDirection == 2 && l >= x - 20.0f && l <= x + 110.0f;
    const float r = l + cQdModelPtStgPelkwitStage::kWidth;
    return stage->mDirection == 1 && r >= x - 110.0f && r <= x + 20.0f;
}

// The two marks of a point: its own and, on the floors, the big Grumb's.
bool cQdModelPtStgMurla::pickPoint() {
    // Six draws at most, so that a crowded stage cannot hold up the frame. A draw that hits a
    // marked or unusable point uses up a try, so false can be returned even while some point is
    // free.
    for (int32_t tries = 0; tries < 6 && mSubArea; ++tries) {
        const uint32_t k = Sub::pickWeighted(mPointTable, 6);
        if (k >= 6 || mSubArea->mSpawnMarks[k] || (k < 4 && mSubArea->mSpawnMarks[Sub::MARK_BIG_GRUMB + k])) continue;
        if (!isPointUsable(k)) continue;
        mDirection = (k == 0 || k == 1 || k == 4) ? 1 : 2;
        setYawDegrees(mDirection == 1 ? kYaw : -kYaw);
        mPoint = int16_t(k);
        const vector3 p = Sub::getSpawnPoint(k, mSubArea->mGameMode);
        // The offset is added to the home place and not to the present one, so repeated warps do
        // not drift.
        mPos = {mHomeX + p.x, p.y, 400.0f, 0.0f};
        play(10, 0.0f);
        return true;
    }
    mPoint = int16_t(kNoPoint);
    return false;
}

// State 1: appearance, warp in, warp out.
void cQdModelPtStgMurla::moveState1() {
    const float dt = mDeltaTime;
    switch (mStep) {
    case APPEAR: {
        if (mAppearSound == 0) {
            mAppearSound = 1;
            nQdPtStg::playSe(mStation, 11, 10);
        }
        if (mAppearSound == 1 && mTimer >= 108.0f) {
            mAppearSound = 2;
            nQdPtStg::playSe(mStation, 11, 11);
        }
        play(leftSide(mStation) ? 16 : 18, 0.0f);
        // He stays hidden for the first ten frames of the motion; the end of the motion shows him
        // in any case.
        if (nQdPtStg::motionFrame(this) > 10.0f) setBits(FLAG_DISP, true);
        mTimer += dt;
        if (nQdPtStg::motionEnded(this)) {
            setBits(FLAG_DISP, true);
            mState = ENTRY;
            mStep = IDLE;
            mTimer = 0.0f;
        }
        break;
    }
    case WARP_IN: {
        mTransparency = mTimer;
        play(10, 0.0f);
        setBits(FLAG_DISP, nQdPtStg::motionFrame(this) >= 3.0f);
        warpEffect();
        if (!nQdPtStg::motionEnded(this)) {
            // The fade rises by 1/16 per frame, so it is full after 16 frames and then waits at 1
            // for the motion to end.
            mTimer = mTimer + 0.0625f * dt < 1.0f ? mTimer + 0.0625f * dt : 1.0f;
            break;
        }
        setBits(FLAG_DISP, true);
        mTransparency = 1.0f;
        mHitPoint = 1;
        // The aim is fixed now, before the charge of 64 frames. A player who moves on during the
        // charge is shot at where he stood when the wizard arrived.
        mTarget = mPlayer && nQdParty::alive(mPlayer) ? jointOf(mPlayer, kAimJoint) : vector3{0.0f, 0.0f, 0.0f, 0.0f};
        mStep = mNextAction;
        // Back to the default, so an action is used for one warp only.
        mNextAction = POSE;
        mTimer = 0.0f;
        mState = ACTION;
        break;
    }
    case WARP_OUT_STEP: {
        mTransparency = mTimer;
        play(15);
        warpEffect();
        if (!nQdPtStg::motionEnded(this)) {
            mTimer = mTimer - 0.0625f * dt > 0.0f ? mTimer - 0.0625f * dt : 0.0f;
            break;
        }
        mTransparency = 1.0f;
        // Only now is the point given up; during the fade he still marks it.
        mPoint = int16_t(kNoPoint);
        mTimer = 0.0f;
        mState = ENTRY;
        mStep = IDLE;
        break;
    }
    default: break;
    }
}

// State 5: pose, charge, throw, after the throw.
void cQdModelPtStgMurla::moveState5() {
    const float dt = mDeltaTime;
    switch (mStep) {
    case POSE:
        play(11);
        mTimer += dt;
        if (mTimer >= 64.0f) warpOut();
        break;
    case CHARGE:
        play(11);
        // Done once per charge. decideNext() and start() clear the flag whenever they choose
        // CHARGE, since nothing clears it after the throw.
        if (!mCharging) {
            mCharging = 1;
            mWandReleased = 0;
            nQdPtStg::playSe(mStation, 11, 12);
            mCastSound = 12;
            // A wand left from an earlier charge is ended before its pointer is overwritten.
            nQdParty::killAndClear(mWand);
            void* storage = uEffect::allocate(sizeof(cQdEffectPtStgMurlaStick), 16);
            if (storage) {
                auto* w = new (storage) cQdEffectPtStgMurlaStick(mStation, this);
                w->setParent(this);
                w->mParentNo = int32_t(kWandJoint);
                mWand = nQdPtStg::addTo(mSubArea, w, nQdPtStg::kEffectLine);
            }
        }
        mTimer += dt;
        if (mTimer >= 64.0f) {
            mTimer = 0.0f;
            mStep = THROW;
        }
        break;
    case THROW:
        play(12);
        if (!nQdPtStg::motionEnded(this)) break;
        // The flag makes the next sync() drop mWand, so the pointer is gone before the released
        // wand is deleted.
        mWandReleased = 1;
        nQdPtStg::playSe(mStation, 11, 13);
        mCastSound = 255;
        {
            const vector3 tip = jointPos(kWandJoint);
            // The fire leaves from the wand joint's x and y, but at a fixed depth of 600. If it
            // cannot be created, the steps go on as after a throw.
            if (cQdModelPtStgMurlaFire* f =
                    cQdModelPtStgMurlaFire::create(mTarget, mStation, mDirection, {tip.x, tip.y, 600.0f, 0.0f}))
                nQdPtStg::addTo(mSubArea, f, nQdPtStg::kEffectLine, true);
        }
        mTarget = {0.0f, 0.0f, 0.0f, 0.0f};
        mTimer = 0.0f;
        mStep = AFTER_THROW;
        break;
    case AFTER_THROW:
        play(13);
        mTimer += dt;
        if (mTimer >= 32.0f) warpOut();
        break;
    default: break;
    }
}

// State 6: the hit reaction.
void cQdModelPtStgMurla::moveState6() {
    if (!mEffectShown) {
        mEffectShown = 1;
        ownedEffect("QD/cmn/eff/efl/eff_bos_hit_a");
    }
    play(1);
    mTimer += mDeltaTime;
    if (mTimer < 32.0f) return;
    // hit() turned him to angle 0 for the stagger, so the yaw of his point is put back before he
    // fades.
    setYawDegrees(mDirection == 1 ? kYaw : -kYaw);
    warpOut();
}

// State 7: knocked out, vanishing, the last motion.
void cQdModelPtStgMurla::moveState7() {
    const float dt = mDeltaTime;
    switch (mStep) {
    case KNOCK:
        play(1);
        mTimer += dt;
        if (mTimer >= 32.0f) {
            mTimer = 0.0f;
            // Cleared so that warpEffect() plays in the next step.
            mEffectShown = 0;
            mStep = VANISH;
        }
        break;
    case VANISH:
        warpEffect();
        play(6);
        if (!nQdPtStg::motionEnded(this)) break;
        nQdPtStg::playSe(mStation, 11, 11);
        ownedEffect("QD/cmn/eff/efl/eff_velu_b");
        mStep = LAST;
        mTimer = 0.0f;
        break;
    case LAST:
        mTimer += dt;
        // Eight frames pass between the vanishing and the last motion, counted from the 0 that
        // VANISH left in mTimer.
        if (mTimer < 8.0f) break;
        mTransparency = 1.0f;
        play(19);
        if (nQdPtStg::motionEnded(this)) mState = FINISH;
        break;
    default: break;
    }
}

void cQdModelPtStgMurla::moveState9() { finishStep(); }

bool cQdModelPtStgMurla::rewardsShown() {
    for (cQdUnitPtStgGetItem*& g : mGetItem) {
        nQdParty::forgetDead(g);
        // One item still on show is enough to answer false. Ended items are forgotten first and
        // count as shown, and so do lives that were never paid.
        if (g && !g->mDone) return false;
    }
    nQdParty::forgetDead(mKey);
    return !mKey || mKey->mDone;
}

void cQdModelPtStgMurla::payLife(uint32_t index, int32_t value) {
    // A life that already has its item is not paid again, and an index beyond the lives is
    // ignored.
    if (index >= kLives || mGetItem[index]) return;
    const vector3 at = jointPos(kCapsuleBottom);
    mGetItem[index] = cQdUnitPtStgGetItem::create(mStation, value, int32_t(at.x), int32_t(at.y));
}

void cQdModelPtStgMurla::hit(int32_t, int32_t) {
    // Cleared first, even when no life is left to take. The end of the blink and the end of the
    // warp-in set it to 1 again.
    mHitPoint = 0;
    if (!mSubArea || mSubArea->getWizardCount() == 0) return;
    // A hit during the charge releases the wand too, so sync() lets go of it just as after a
    // throw.
    mWandReleased = 1;
    mSubArea->useWizard();
    const uint32_t n = mSubArea->getWizardCount();
    // The life's medals go to the statistics once, with its payout.
    auto count = [this](int32_t value) {
        if (value > 0) mSubArea->mWizardMedals = uint16_t(mSubArea->mWizardMedals + value);
        else mSubArea->addCounter(Sub::CNT_NO_MEDAL_MURLA);
        mSubArea->storeToResumeRecord();
    };
    if (n > 0) {
        ++mSubArea->mWizardHits;
        mSubArea->storeToResumeRecord();
        mBlinking = 1;
        mBlinkTimer = 0;
        // Lives are paid in rising order: a count going from 9 to 8 pays index 0, and one going
        // from 2 to 1 pays index 7. Index 8 is kept for the knockout below.
        const uint32_t life = 8 - n;   // n is 1-8 here
        if (!mGetItem[life]) {
            payLife(life, mMedalValue[life]);
            count(mMedalValue[life]);
        }
        // True at 6 and 3 lives left, so every third hit makes him stagger; the other hits just
        // blink and let his step run on.
        if (n % 3 == 0) {
            nQdPtStg::playSe(mStation, 13, mHitVoice++ == 0 ? 1 : 2);
            nQdPtStg::playSe(mStation, 2, 53);
            setAngle({0.0f, 0.0f, 0.0f, 0.0f});
            mEffectShown = 0;
            mTimer = 0.0f;
            mState = DAMAGED;
        }
        return;
    }
    ++mSubArea->mWizardDefeats;
    mSubArea->storeToResumeRecord();
    mTimer = 0.0f;
    mState = KNOCKED;
    mStep = KNOCK;
    mEffectShown = 0;
    // In the party game the last life gives a key of a random kind in place of a medal item. The
    // other modes pay index 8 like any other life.
    if (mSubArea->mGameMode == Sub::MODE_PARTY) {
        if (!mKey) {
            auto* k = new cQdModelPtStgKey(mStation, int32_t(gRandom.next() & 1));
            k->mPos = {mPos.x, mPos.y, mPos.z, 0.0f};
            mKey = nQdPtStg::addTo(mSubArea, k, nQdPtStg::kRewardLine);
            count(mMedalValue[8]);
        }
    } else if (!mGetItem[8]) {
        payLife(8, mMedalValue[8]);
        count(mMedalValue[8]);
    }
    nQdPtStg::playSe(mStation, 13, 3);
}

void cQdModelPtStgMurla::updateCollision() {
    // No shape is registered while he blinks, so one life is lost at a time, nor while he appears,
    // idles or decides, when he stands at no point.
    if (mBlinking || mState == FINISH || mStep == APPEAR || mStep == IDLE || mStep == DECIDE || mStep == 10 || !mCapsule)
        return;
    const vector3 a = jointPos(kCapsuleTop), b = jointPos(kCapsuleBottom);
    mCapsule->mCapsule = {wizardFlat(a.x, a.y), wizardFlat(b.x, b.y), m_fCollisionRadius};
    registerBodyNodes();
}

void cQdModelPtStgMurla::kill() {
    // The base goes first, then what he still holds. The items and the key are ended even if their
    // show is not over.
    cQdModelPtStgEnemy::kill();
    for (cQdUnitPtStgGetItem*& g : mGetItem) nQdParty::killAndClear(g);
    nQdParty::killAndClear(mKey);
    nQdParty::killAndClear(mWand);
    // The pool may have ended before him, so it is checked to be alive, and he gives back a flash
    // only if he has one.
    if (mSubArea && mSubArea->mpFlashPool && nQdParty::alive(mSubArea->mpFlashPool) &&
        mSubArea->mpFlashPool->isFlashAssigned(this))
        mSubArea->mpFlashPool->releaseFlash(this);
    delete mCapsule;
    // Cleared because the destructor deletes the same pointer.
    mCapsule = nullptr;
}

// ---- the wizard's fire ----

cQdModelPtStgMurlaFire::cQdModelPtStgMurlaFire(const vector3& target, int32_t station, int32_t direction)
    : mStation(station), mSubArea(nQdPtStg::subArea(station)), mDirection(direction), mTarget(target) {}

cQdModelPtStgMurlaFire::~cQdModelPtStgMurlaFire() {
    // The nodes refer to the capsule, so they go before it.
    nQdParty::deleteNode(mNodeA);
    nQdParty::deleteNode(mNodeB);
    delete mCapsule;
}

cQdModelPtStgMurlaFire* cQdModelPtStgMurlaFire::create(const vector3& target, int32_t station, int32_t direction,
                                                      const vector3& at) {
    void* storage = uEffect::allocate(sizeof(cQdModelPtStgMurlaFire), 16);
    auto* f = storage ? new (storage) cQdModelPtStgMurlaFire(target, station, direction) : nullptr;
    // The place must be set before start() runs, because the aim is taken from it. The caller
    // still has to add the fire to a line; null means there was no storage.
    if (f) f->mPos = {at.x, at.y, at.z, 0.0f};
    return f;
}

void cQdModelPtStgMurlaFire::aim(const vector3& from, const vector3& target, int32_t direction, float* vx, float* vy) {
    // The angle comes from the distance in x without its sign, and the direction alone decides the
    // side. From (0, 0) to (-30, 40) with direction 2, the cosine is 0.6 and the sine 0.8, so the
    // velocity is -0.6 and 0.8 times kSpeed. A target behind him is thus mirrored to the front.
    const float a = std::atan2(target.y - from.y, std::fabs(target.x - from.x));
    *vx = kSpeed * std::cos(a);
    *vy = kSpeed * std::sin(a);
    if (direction == 2) *vx = -*vx;
}

void cQdModelPtStgMurlaFire::start() {
    const bool party = !mSubArea || mSubArea->mGameMode == Sub::MODE_PARTY;
    cHvtSysUtility::bindEffectList(this, party ? "QD/cmn/eff/efl/eff_kobun_r" : "QD/cmn/eff/efl/eff_kobun_d");
    setDrawView(stationBitMask(mStation));
    mFlightPos = mPrevFlightPos = {mPos.x, mPos.y, mPos.z, 0.0f};
    aim(mPos, mTarget, mDirection, &mVelocity[0], &mVelocity[1]);
    mState = FLYING;
    if (!mCapsule) mCapsule = new KxGeomCapsule;
    // Two nodes on the same capsule: the flame node carries this object as its user, the hard one
    // carries none.
    if (!mNodeA) mNodeA = nQdParty::makeNode(mCapsule, this, nQdPtStg::KIND_FLAME, mStation);
    if (!mNodeB) mNodeB = nQdParty::makeNode(mCapsule, nullptr, nQdPtStg::KIND_HARD, mStation);
    nQdPtStg::playSe(mStation, 11, 13);
    uEffect::start();
}

void cQdModelPtStgMurlaFire::move() {
    mSubArea = nQdPtStg::subArea(mStation);
    if (nQdPtStg::paused(mSubArea)) {
        // A pause also stops the effect's own time, and the early return keeps the fire where it
        // is with nothing registered.
        mDeltaTimeCoef = 0.0f;
        return;
    }
    mDeltaTimeCoef = 1.0f;
    switch (mState) {
    case FLYING: moveFly(); break;
    case HIT: moveHit(); break;
    case ENDING: moveEnd(); break;
    default: break;
    }
    uEffect::move();
    // Registered only once the effect is sure to live through the frame.
    if (mRegister && isValid()) {
        if (mNodeA) nQdParty::registerNode(mNodeA, nQdPtStg::kBodyChannel);
        if (mNodeB) nQdParty::registerNode(mNodeB, nQdPtStg::kBodyChannel);
    }
    mRegister = 0;
}

void cQdModelPtStgMurlaFire::moveFly() {
    const float dt = mDeltaTime;
    mFlightPos.x += mVelocity[0] * dt;
    mFlightPos.y += mVelocity[1] * dt;
    mPos = {mFlightPos.x, mFlightPos.y, mFlightPos.z, 0.0f};
    // An aged-out fire keeps its mAge for the ending, while a hit or the game's end restarts it at
    // 0 and so leaves a short tail. The return comes before mRegister is set, so it no longer
    // collides.
    mAge += dt;
    if (mAge > float(mLifetime)) {
        mState = ENDING;
        return;
    }
    const vector3 mv = {mFlightPos.x - mPrevFlightPos.x, mFlightPos.y - mPrevFlightPos.y,
                        mFlightPos.z - mPrevFlightPos.z, 0.0f};
    // The capsule is just one unit long, so the shape is nearly a circle around the flight place.
    if (mCapsule) mCapsule->mCapsule = {wizardFlat(mFlightPos.x, mFlightPos.y), wizardFlat(mFlightPos.x, mFlightPos.y + 1.0f), mRadius};
    for (sCollision::Node* n : {mNodeA, mNodeB})
        if (n) n->setMoveVector(mv);
    mRegister = 1;
    // The flag is used up here. The nodes are still registered in this frame, since mRegister is
    // already set; from HIT on they are not.
    if (mHitPlayer) {
        mHitPlayer = 0;
        mAge = 0.0f;
        mState = HIT;
        const bool party = !mSubArea || mSubArea->mGameMode == Sub::MODE_PARTY;
        nQdPtStg::spawnEffect(mStation, party ? "eff_kobun_r_h" : "eff_kobun_d_h",
                              {mFlightPos.x, mFlightPos.y, 280.0f, 0.0f}, true);
    }
}

void cQdModelPtStgMurlaFire::moveHit() {
    mAge = 0.0f;
    mState = ENDING;
}

void cQdModelPtStgMurlaFire::moveEnd() {
    mAge += mDeltaTime;
    // With one frame per call the age reads 1, 2, 3 and then 4, so after a hit the fourth call
    // ends it.
    if (mAge > 3.0f) kill();
}

void cQdModelPtStgMurlaFire::moveAfter() {
    uEffect::update();
    // Kept after the frame's work, so the next move vector covers one frame of flight and not the
    // whole way.
    mPrevFlightPos = mFlightPos;
}

void cQdModelPtStgMurlaFire::sync() {
    uEffect::sync();
    // The test for ENDING matters: without it mAge would go back to 0 on each frame after the
    // game's end and never pass 3.
    if (nQdPtStg::gameEnded(mSubArea) && mState != ENDING) {
        setBits(FLAG_DRAW, false);
        mAge = 0.0f;
        mState = ENDING;
    }
}

void cQdModelPtStgMurlaFire::kill() {
    // Read before the base's kill() can change it. The sound and the base's part run for the first
    // call only, while the nodes and the capsule are cleared on any call.
    const bool first = !(mUnitFlags & FLAG_FIX) && isValid();
    if (first) uEffect::kill();
    nQdParty::deleteNode(mNodeA);
    nQdParty::deleteNode(mNodeB);
    delete mCapsule;
    mCapsule = nullptr;
    if (first) nQdPtStg::playSe(mStation, 11, 33);
}
