/*
 * Runs the pieces of the speed chance game on a station: blocks carried along a rail, a character
 * that jumps and hits them with its head, the coins they pay, an onlooker, a tilting floor, lights
 * and camera, and a number balloon. Many pieces take a numbered command or state, refuse a new one
 * while mBusy is set, and clear mBusy in their own move. A head contact is only recorded on the
 * block; setState(HIT) then makes it pay. Blocks and coins point at each other, so each clears the
 * other's pointer when killed. The rail and background finish setting up over several moves.
 */
#include "game/chance/cQdUnitChanceSpeedUnits.h"

#include "engine/app/rScheduler.h"
#include "engine/app/uScheduler.h"
#include "engine/collision/KxGeomShapes.h"
#include "engine/collision/KxGeometryUtil.h"
#include "engine/collision/KxRandom.h"
#include "engine/collision/sCollisionNode.h"
#include "engine/effect/unit/uEffect.h"
#include "engine/gui/rGUI.h"
#include "engine/model/rMotionList.h"
#include "engine/scene/uCamera.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/cabinet/cQdUnitScreenDraw.h"
#include "game/chance/cQdUnitChanceGui.h"
#include "game/party/QdPartyLinks.h"
#include "game/reel/cQdUnitModelReelDokan.h"
#include "game/shell/QdUnitLists.h"
#include "game/shell/cHvtSysUtility.h"
#include "game/shell/cQdSysSystem.h"
#include "game/shell/cQdUnitSubAreaBase.h"

#include <algorithm>
#include <cmath>

KX_IMPLEMENT_CLASS(cQdUnitChanceSpeedModelBlock, cUnitModelEx)
KX_IMPLEMENT_CLASS(cQdUnitChanceSpeedModelCoin, cUnitModelEx)
KX_IMPLEMENT_CLASS(cQdUnitChanceSpeedModelNpc, cUnitModelEx)
KX_IMPLEMENT_CLASS(cQdUnitChanceSpeedModelPlayer, cUnitModelEx)
KX_IMPLEMENT_CLASS(cQdUnitChanceSpeedModelStand, cUnitModelEx)
KX_IMPLEMENT_CLASS(cQdUnitChanceSpeedRail, cUnit)
KX_IMPLEMENT_CLASS(cQdUnitChanceSpeedBG, cUnit)
KX_IMPLEMENT_CLASS(cQdUnitChanceSpeedGuiInformation, cUnitGuiEx)

namespace speedunits {

constexpr float kPi = 3.14159265f;
// The length a motion is timed by when the pack lacks it.
constexpr float kDefaultFrames = 20.0f;

// Reads the translation row of the joint's matrix. It does not check that the joint exists, so
// call hasJoint first.
vector4 jointPos(uModel* m, int32_t no) {
    const matrix44& w = m->getJointMatrix(no);
    return {w.m[3][0], w.m[3][1], w.m[3][2], 0.0f};
}

// The tests run from left to right: null model, no loaded data, no joints, negative number. The
// number must be known to be non-negative before the cast, or -1 would become a huge joint number.
bool hasJoint(uModel* m, int32_t no) {
    return m && m->mpModel && m->mJointNum > 0 && no >= 0 && m->getJointByNo(uint32_t(no)) != nullptr;
}

// Hands a new unit to the station's sub-area, and deletes it when there is no sub-area or the
// sub-area refuses it. The caller must go on with the returned pointer, because after a null
// result the one passed in is gone.
template <class T>
T* trackOnStation(int32_t station, T* unit, uint32_t line, bool owned = false) {
    cQdUnitSubAreaBase* sub = nQdParty::stationSubArea(station);
    if (unit && sub && (owned ? sub->addOwnedUnit(unit, line) : sub->addUnit(unit, line))) return unit;
    delete unit;
    return nullptr;
}

} // namespace speedunits


// Gives every station a bit of its own, two places apart: station 3 gives 1 << 6 = 64. A station
// outside 0 to 3 gives 0, which the callers take as a reason to skip collision.
uint32_t speedChannel(int32_t station) { return station >= 0 && station < 4 ? 1u << (2 * station) : 0u; }

// Starts the motion on the model and a clock beside it. When the model is null, cannot play the
// number or reports no length, the clock runs for fallbackFrames instead, so code that waits for
// the end of a motion does not wait for ever.
void QdChanceMotion::play(uModel* model, int32_t no, float fallbackFrames, float interFrames, float speed) {
    float frames = fallbackFrames;
    if (model && model->playMotion(uint32_t(no), interFrames, 0.0f, speed, 0) && model->getMotion(0).mFrameMax > 0.0f)
        frames = model->getMotion(0).mFrameMax;
    clock.play(no, frames, false);
    clock.speed = speed;
}

// The clock and the model's motion must change speed together, or the end would be reported at a
// different time from what is seen.
void QdChanceMotion::setSpeed(uModel* model, float speed) {
    clock.speed = speed;
    if (model) model->getMotion(0).mSpeed = speed;
}

// ---- the block ----

cQdUnitChanceSpeedModelBlock::cQdUnitChanceSpeedModelBlock(int32_t station, uint32_t item, int32_t type,
                                                           uint32_t limit)
    : mStation(station), mItem(item), mType(type), mLimit(limit) {
    mLightGroup = 1;
    // Types 0 to 5 are worth their own number and type 7 is worth the limit; the rest are worth
    // nothing. With a limit of 10, type 3 holds 3 medals, type 7 holds 10 and type 6 holds 0.
    mMedals = type >= 0 && type <= 5 ? uint32_t(type) : type == 7 ? limit : 0;
}

// The node was built on the box, so it goes first.
cQdUnitChanceSpeedModelBlock::~cQdUnitChanceSpeedModelBlock() {
    delete mpNode;
    delete mpBox;
}

// Part 0 stays on, and at most one of parts 16 to 19 is shown: mFace 2 shows part 18. With face
// false all four are hidden.
void cQdUnitChanceSpeedModelBlock::showFaceParts(bool face) {
    setPartsDisp(true, 0);
    for (uint32_t n = 16; n < 20; ++n) setPartsDisp(face && n == 16u + uint32_t(mFace & 3), n);
}

void cQdUnitChanceSpeedModelBlock::start() {
    const bool chance = mType == 7;
    cHvtSysUtility::loadModelResources(this, chance ? "QD/cmn/mod/obj/b_chance/b_chance" : "QD/cmn/mod/obj/b_renga/B_RENGA",
                                       "QD/cmn/mot/obj/obj_block/obj_block",
                                       chance ? "QD/cmn/mod/obj/b_chance/b_chance" : "QD/cmn/mod/obj/b_renga/b_renga");
    // A block outside types 0 to 7, such as a spent one, skips the appearance. Its clock is set to
    // the end of motion 0, so it counts as finished from the start.
    if (mType < 0 || mType > 7) {
        mMotion.play(this, 0, 1.0f);
        mMotion.clock.frame = mMotion.clock.length;
        mState = IDLE;
    } else {
        mFace = 0;
        showFaceParts(true);
        mState = APPEAR;
    }
    // The state steps run only while busy, so this lets the first one run. It also makes setState
    // refuse a hit until that step is done.
    mBusy = 1;
    mPos = {mRailPos.x, mRailPos.y, mRailPos.z, 0.0f};
    mpBox = new KxGeomAABB;
    mpNode = new sCollision::Node(mpBox, 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr);
    if (mpNode) {
        // The player's contact callback reads this pointer from the node to find out which block
        // was hit.
        mpNode->setUserDataPtr(this);
        mpNode->setOwner(this, static_cast<sCollision::ContactFn>(&cQdUnitChanceSpeedModelBlock::onTouched));
    }
    cUnitModelEx::start();
}

// Marks the node when another node's request met it. The mark stays until the block's next move
// clears it.
int32_t cQdUnitChanceSpeedModelBlock::onTouched(uint32_t kind, sCollision::Node* self, sCollision::Node*, KxHitInfo*,
                                               uint32_t, uint32_t, int32_t, int32_t, uint32_t) {
    if (kind == sCollision::CONTACT_PARTNER && self) self->setUserDataU32(self->mUserValue | kTouched);
    return 1;
}

// Refuses a new state while the current one is still being worked through, so a block cannot be
// hit again during its reaction. mFreshHit arms a single payment for stepHit.
bool cQdUnitChanceSpeedModelBlock::setState(int32_t state) {
    if (mBusy) return false;
    mState = state;
    mBusy = 1;
    if (state == HIT) mFreshHit = 1;
    return true;
}

// Only stores the contact. The state stays as it is, so the reaction and the payment still need a
// call to setState(HIT).
void cQdUnitChanceSpeedModelBlock::onHit(const KxHitInfo& c) {
    mHitFlag = 1;
    mContactPos = {c.mPos.x, c.mPos.y, c.mPos.z, 0.0f};
    mContactNormal = {c.mNormal.x, c.mNormal.y, c.mNormal.z, 0.0f};
    mContactDepth = c.mSeparation;
}

// The mask wraps the frame into 0 to 3: 5 becomes 1 and -1 becomes 3. An idle block shows no face,
// so there the number is only stored.
void cQdUnitChanceSpeedModelBlock::setFace(int32_t frame) {
    mFace = frame & 3;
    if (mState != IDLE) showFaceParts(true);
}

// Blocks on the left stations travel towards point 0, the others towards the last point.
bool cQdUnitChanceSpeedModelBlock::atEnd() const {
    return mRailPoint == (speedLeft(mStation) ? 0 : cQdUnitChanceSpeedRail::kPoints - 1);
}

void cQdUnitChanceSpeedModelBlock::move() {
    if (mAborted || mPaused) return;
    mDelta = mDeltaTime;
    mMotion.advance(mDelta);
    // Cleared before the box is registered again, so a set bit means a touch since the previous
    // move.
    if (mpNode) mpNode->setUserDataU32(mpNode->mUserValue & ~kTouched);
    switch (mState) {
    case APPEAR: stepAppear(); break;
    case HIT: stepHit(); break;
    case IDLE: stepIdle(); break;
    case WAIT_COINS: stepWaitCoins(); break;
    default: break;
    }
    updateCollision();
    cUnitModelEx::move();
}

// Rail travel comes after move, so the box registered in move sits where the previous rail step
// left the block. The mDelta used here is the one move has just stored.
void cQdUnitChanceSpeedModelBlock::moveAfter() {
    if (mAborted || mPaused) return;
    moveAlongRail();
}

// Shows the block in motion 1 and frees it for the next hit. A block returning from a hit comes
// through here as well, while type -1 stays hidden.
void cQdUnitChanceSpeedModelBlock::stepAppear() {
    if (!mBusy) return;
    if (mMotion.number() != 1) mMotion.play(this, 1, speedunits::kDefaultFrames);
    chanceShow(this, mType != -1);
    mBusy = 0;
}

// A hit pays when it is taken, once, keyed to the state and not to the
// motion: a motion that cannot start would leave motion 1 and pay again.
void cQdUnitChanceSpeedModelBlock::stepHit() {
    if (!mBusy) return;
    if (mFreshHit) {
        mFreshHit = 0;
        // Type 0 is let through although it holds no medals, because it still has to break.
        if (mType == -1 || mType == 8 || (mMedals == 0 && mType != 0)) {
            mHitMotion = -1;   // nothing to play: the reaction ends at once
        } else if (mMedals == 1 || mType == 7 || mType == 0) {
            // Motion 0 marks the final payment: a single medal left, the whole limit for type 7,
            // or the break of type 0.
            mHitMotion = 0;
            mMotion.play(this, 0, speedunits::kDefaultFrames);
            if (mType == 0) {
                spawnBreakEffect();
                chanceShow(this, false);
            } else {
                awardMedals(mMedals);
            }
            mMedals = 0;
        } else {
            // More than one medal is left, so one is paid and the block stays in play. A type 3
            // block pays 1 and keeps 2, pays 1 and keeps 1, then pays its last through the branch
            // above and becomes type 8.
            mHitMotion = 2;
            mMotion.play(this, 2, speedunits::kDefaultFrames);
            awardMedals(1);
            --mMedals;
        }
        // A motion that has just started gets at least one move before its end is tested. Without
        // a motion, -1 falls through and the reaction finishes in this same call.
        if (mHitMotion >= 0) return;
    }
    if (mHitMotion >= 0 && !mMotion.ended()) return;
    // Every move onwards keeps busy set: the next step runs only while busy.
    if (mHitMotion == 2) {
        mState = APPEAR;
    } else {
        // The state has to be chosen before the type is rewritten, since a type 7 block turns into
        // type 8 on the lines below. Type 0 becomes -1, which is hidden; the others become 8,
        // which stays visible without a face.
        mState = mType == 7 ? WAIT_COINS : IDLE;
        if (mType == 0) mType = -1;
        else if (mType != -1) mType = 8;
    }
    mBusy = 1;
}

void cQdUnitChanceSpeedModelBlock::stepIdle() {
    if (!mBusy) return;
    showFaceParts(false);
    chanceShow(this, mType != -1);
    mBusy = 0;
}

// A coin that has gone counts as popped.
void cQdUnitChanceSpeedModelBlock::stepWaitCoins() {
    if (!mBusy) return;
    // The delay falls to 0 when the coin's turn to pop has come. forgetCoin clears this pointer if
    // the coin is killed earlier, so a dead coin is never read here.
    if (mpLastCoin && mpLastCoin->mDelay > 0) return;
    mpLastCoin = nullptr;
    mState = IDLE;
    mBusy = 1;
}

// Registers a box 16 wide, 16 high and 82 deep around the block. The registration is repeated on
// each move that is neither paused nor aborted, so the box follows the block.
void cQdUnitChanceSpeedModelBlock::updateCollision() {
    sCollision* c = sCollision::get();
    if (!mCollisionOn || !c || !mpBox || !mpNode || !speedChannel(mStation)) return;
    mpBox->mAABB = {{mPos.x - 8.0f, mPos.y - 8.0f, mPos.z - 41.0f, 0.0f}, {mPos.x + 8.0f, mPos.y + 8.0f, mPos.z + 41.0f, 0.0f}};
    c->registerNode(mpNode, speedChannel(mStation));
}

// Pays n medals at once and shows them as coins. With a limit of 10, n = 1 gives one coin and a
// short sound; n = 10 gives ten coins with delays 0 to 9 and the medal display. Anything above the
// limit is ignored completely.
void cQdUnitChanceSpeedModelBlock::awardMedals(uint32_t n) {
    if (n > mLimit) return;
    const uint32_t coins = n < mLimit ? std::min<uint32_t>(n, 1) : n;
    for (uint32_t k = 0; k < coins; ++k) {
        auto* coin = new cQdUnitChanceSpeedModelCoin(mStation, this, int32_t(k));
        coin->setDrawView(stationBitMask(mStation));
        coin->mStartPos = {mPos.x, mPos.y + 8.5f, mPos.z, 0.0f};
        // A refused coin has already been deleted by trackOnStation, so it must not be stored. The
        // credit below is still added in full, because it does not depend on the coins.
        if (!(coin = speedunits::trackOnStation(mStation, coin, 14))) continue;
        // The block remembers its coins so that kill can clear their pointers back to it.
        for (auto*& slot : mpCoins)
            if (!slot) {
                slot = coin;
                break;
            }
        // Only a full payout sets the coin that WAIT_COINS waits for. If that coin was refused,
        // the pointer stays null and the wait ends at once.
        if (n == mLimit && k + 1 == coins) mpLastCoin = coin;
    }
    if (n < mLimit) {
        chanceSe(mStation, 2, 61);
    } else {
        auto* g = new cQdUnitChanceGuiMedalGet(mStation, int32_t(n), mPos.x, mPos.y + 33.0f, mPos.z);
        g->setDrawView(stationBitMask(mStation));
        speedunits::trackOnStation(mStation, g, 15);
        chanceSe(mStation, 10, 21);
    }
    if (cQdUnitSatelliteManager* m = nQdParty::manager(mStation)) m->addCredit(uint16_t(n));
    mPaid += n;
}

// Called from the coin's kill. Both places that may hold the coin are cleared, so neither
// stepWaitCoins nor kill touches it afterwards.
void cQdUnitChanceSpeedModelBlock::forgetCoin(cQdUnitChanceSpeedModelCoin* coin) {
    if (mpLastCoin == coin) mpLastCoin = nullptr;
    for (auto*& slot : mpCoins)
        if (slot == coin) slot = nullptr;
}

void cQdUnitChanceSpeedModelBlock::spawnBreakEffect() {
    if (uEffect* fx = cHvtSysUtility::newEffect("QD/cmn/eff/efl/eff_renga_a", stationBitMask(mStation))) {
        fx->mPos = {mPos.x, mPos.y, mPos.z, 0.0f};
        speedunits::trackOnStation(mStation, fx, 14, true);
    }
    chanceSe(mStation, 2, 62);
}

// Puts the block straight onto a rail point, clamped to the rail's range. Without a rail, x and y
// become 0. The depth comes from the item number: odd items lie at 400 and even ones at 383.5,
// which gives two rows.
void cQdUnitChanceSpeedModelBlock::placeOnRail(cQdUnitChanceSpeedRail* rail, int32_t point) {
    mpRail = rail;
    mRailPoint = std::clamp(point, 0, cQdUnitChanceSpeedRail::kPoints - 1);
    mRailPos = rail ? rail->getPoint(mRailPoint) : vector4{};
    mRailPos.z = (mItem & 1) ? 400.0f : 383.5f;
    mSegmentTime = 0.0f;
    mPos = {mRailPos.x, mRailPos.y, mRailPos.z, 0.0f};
}

// Moves the block towards the next point, with a time per segment taken from the speed: at speed 1
// it is floor(16.5 / 1) = 16, at 0.5 it is 33, and at 20 the result 0 is raised to 1. Reaching the
// last point in its direction stops the block.
void cQdUnitChanceSpeedModelBlock::moveAlongRail() {
    if (!mpRail || mSpeed == 0.0f || atEnd()) return;
    const bool left = speedLeft(mStation);
    const int32_t last = cQdUnitChanceSpeedRail::kPoints - 1;
    const int32_t dir = left ? -1 : 1;
    // p is the current point and q the next one; o and r are the points beyond them, needed for
    // the curve. Clamping repeats an end point where the rail has no further one.
    const int32_t p = mRailPoint, q = std::clamp(p + dir, 0, last);
    const int32_t o = std::clamp(p - dir, 0, last), r = std::clamp(q + dir, 0, last);
    // A segment lasts at least a frame, whatever the speed.
    const float n = std::max(1.0f, std::floor(16.5f / std::fabs(mSpeed)));
    float z = (mItem & 1) ? 400.0f : 383.5f;
    // Picks the lower-numbered end of the segment in both directions, so a bend is recognised the
    // same way from either side.
    const int32_t side = mpRail->getCurveSide(left ? q : p);
    if (side == 0 || side == 1) {
        // In a bend the depth no longer follows the item number. Type 7 comes to the front at
        // 416.5, and the others swap between 350.5 and 367 from one side of the bend to the other,
        // mirrored for the left stations.
        if (mType == 7) z = 416.5f;
        else if (left) z = side == 0 ? 367.0f : 350.5f;
        else z = side == 0 ? 350.5f : 367.0f;
    }
    mSegmentTime += mDelta;
    const vector4 P = mpRail->getPoint(p), Q = mpRail->getPoint(q);
    vector4 at;
    if (mSegmentTime < n) {
        const float t = mSegmentTime / n;
        // A target on a straight piece is approached in a straight line; a target on a curve piece
        // uses the four-point curve below.
        if (mpRail->getCurveSide(q) == -1) {
            at = {P.x + (Q.x - P.x) * t, P.y + (Q.y - P.y) * t, P.z + (Q.z - P.z) * t, 0.0f};
        } else {
            const vector4 O = mpRail->getPoint(o), R = mpRail->getPoint(r);
            // Catmull-Rom weights, halved on the next lines. At t = 0 they give exactly P and at t
            // = 1 exactly Q, so segments join without a jump. At t = 0.5 the shares are -0.0625,
            // 0.5625, 0.5625 and -0.0625.
            const float t2 = t * t, t3 = t2 * t;
            const float a = -t3 + 2 * t2 - t, b = 3 * t3 - 5 * t2 + 2, c = -3 * t3 + 4 * t2 + t, d = t3 - t2;
            at = {0.5f * (a * O.x + b * P.x + c * Q.x + d * R.x), 0.5f * (a * O.y + b * P.y + c * Q.y + d * R.y),
                  0.5f * (a * O.z + b * P.z + c * Q.z + d * R.z), 0.0f};
        }
    } else {
        // Lands exactly on the point and carries the spare time over: with n = 16 and a time of
        // 16.5, the next segment starts at 0.5. One call passes at most one point.
        at = Q;
        mRailPoint = q;
        mSegmentTime -= n;
    }
    // The depth chosen above replaces the interpolated one, so the rail joints steer only x and y.
    at.z = z;
    mRailPos = at;
    mPos = {at.x, at.y, at.z, 0.0f};
}

void cQdUnitChanceSpeedModelBlock::kill() {
    mKilled = 1;
    // The coins outlive this call, so their pointers to the block are cleared first. A coin
    // without a block kills itself in its next move.
    for (auto*& c : mpCoins)
        if (c) {
            c->mpBlock = nullptr;
            c = nullptr;
        }
    mpLastCoin = nullptr;
    mCollisionOn = 0;
    cUnitModelEx::kill();
}

// ---- the coin ----

cQdUnitChanceSpeedModelCoin::cQdUnitChanceSpeedModelCoin(int32_t station, cQdUnitChanceSpeedModelBlock* block,
                                                         int32_t delay)
    : mStation(station), mpBlock(block), mDelay(delay) {
    mLightGroup = 1;
}

void cQdUnitChanceSpeedModelCoin::start() {
    cHvtSysUtility::loadModelResources(this, "QD/cmn/mod/obj/coin/obj_coin", "QD/cmn/mot/obj/coin/obj_coin",
                                       "QD/cmn/mod/obj/coin/obj_coin");
    setPartsDisp(false, 1);
    setPartsDisp(false, 2);
    // Stays hidden until stepPop starts the motion, so coins with a delay are not seen waiting.
    chanceShow(this, false);
    cUnitModelEx::start();
}

void cQdUnitChanceSpeedModelCoin::move() {
    // A coin whose block is gone, aborted or killed is sent to its end, and a paused block holds
    // its coins still. The block is read on every move, so its pointer must be cleared before the
    // block goes away.
    if (!mpBlock || mpBlock->mAborted || mpBlock->mKilled) mCommand = 2;
    else if (mpBlock->mPaused) return;
    mDelta = mDeltaTime;
    mMotion.advance(mDelta);
    if (mCommand == 1) stepPop();
    // Tested after stepPop, so a coin that is found finished there is killed in the same move.
    // Nothing may touch the coin after kill.
    if (mCommand == 2) {
        kill();
        return;
    }
    cUnitModelEx::move();
}

void cQdUnitChanceSpeedModelCoin::stepPop() {
    if (!mBusy) {
        mCommand = 2;
        return;
    }
    // Each count of the delay lasts 3 units of time, so a coin with delay 2 waits 6. The remainder
    // is kept, which holds the spacing even when the time step is uneven.
    if (mDelay > 0) {
        mDelayTime += mDelta;
        if (mDelayTime >= 3.0f) {
            mDelayTime -= 3.0f;
            --mDelay;
        }
        return;
    }
    // The first pass after the delay places and shows the coin; later passes only wait for the
    // clock to end. Clearing busy makes the next call set command 2.
    if (mMotion.number() != 0) {
        mMotion.play(this, 0, speedunits::kDefaultFrames);
        mPos = {mStartPos.x, mStartPos.y, mStartPos.z, 0.0f};
        chanceShow(this, true);
        chanceSe(mStation, 1, 0);
    } else if (mMotion.ended()) {
        mBusy = 0;
    }
}

// The block's pointer goes before the coin does.
void cQdUnitChanceSpeedModelCoin::kill() {
    if (mpBlock) mpBlock->forgetCoin(this);
    mpBlock = nullptr;
    cUnitModelEx::kill();
}

// ---- the mushroom-folk ----

void cQdUnitChanceSpeedModelNpc::start() {
    cHvtSysUtility::loadModelResources(this, "QD/cmn/mod/npc/red_pelk/red_pelk", "QD/cmn/mot/play/pelk/bs_pelk",
                                       "QD/cmn/mod/npc/red_pelk/red_pelk");
    mLightGroup = 1;
    const bool left = speedLeft(mStation);
    // The angle is kept in degrees and turned into radians for setAngle. Left and right stations
    // mirror both the angle and x.
    mAngle = {0.0f, left ? -62.0f : 62.0f, 0.0f, 0.0f};
    // Starts at y = -26.5, the lower end of the rise that command 1 performs.
    mPosition = {left ? -32.0f : 32.0f, -26.5f, 0.0f, 0.0f};
    mPos = {mPosition.x, mPosition.y, mPosition.z, 0.0f};
    setAngle(vector3{0.0f, mAngle.y * speedunits::kPi / 180.0f, 0.0f, 0.0f});
    chanceShow(this, false);
    cUnitModelEx::start();
}

// Resets the timer and mOnce together with the command, so a repeated command plays from its
// beginning.
bool cQdUnitChanceSpeedModelNpc::setCommand(int32_t command) {
    if (mBusy) return false;
    mCommand = command;
    mBusy = 1;
    mTimer = 0.0f;
    mOnce = 0;
    return true;
}

// Uses joint 2 where the model has it, otherwise a point 40 above the unit's position. The anchor
// is then moved 12 to the outer side and 8 down.
vector4 cQdUnitChanceSpeedModelNpc::getBalloonAnchor() {
    vector4 a = speedunits::hasJoint(this, 2) ? speedunits::jointPos(this, 2) : vector4{mPos.x, mPos.y + 40.0f, mPos.z, 0.0f};
    a.x += speedLeft(mStation) ? -12.0f : 12.0f;
    a.y -= 8.0f;
    return a;
}

void cQdUnitChanceSpeedModelNpc::move() {
    if (mPaused || mAborted) return;
    mDelta = mDeltaTime;
    mMotion.advance(mDelta);
    if (mBusy) switch (mCommand) {
        case 1:
            if (mMotion.number() != 0) {
                mMotion.play(this, 0, 30.0f);
                chanceShow(this, true);
                chanceSe(mStation, 7, 20);
            }
            mTimer += mDelta;
            if (mTimer <= 20.0f) {
                // Eases the height from -26.5 to 13.5 over 20 units of time, slow at both ends. At
                // time 10, t is 0.5, both weights are 0.5 and y is -6.5. The branch below sets the
                // end value exactly.
                const float t = mTimer * 0.05f, t2 = t * t, t3 = t2 * t;
                mPos.y = -26.5f * (2 * t3 - 3 * t2 + 1) + 13.5f * (3 * t2 - 2 * t3);
            } else {
                mPos.y = 13.5f;
                mBusy = 0;
            }
            break;
        case 2:
        case 3: {
            const int32_t no = mCommand == 2 ? 0 : 52;
            if (mMotion.number() != no) mMotion.play(this, no, 30.0f);
            chanceShow(this, true);
            mBusy = 0;
            break;
        }
        case 4:
            // Motion 49 leads into 50, and busy ends as soon as 50 begins. A new command may
            // therefore interrupt 50; without one, the branch after the switch returns to motion
            // 0.
            if (mMotion.number() != 49 && mMotion.number() != 50) mMotion.play(this, 49, 20.0f);
            else if (mMotion.number() == 49 && mMotion.ended()) {
                mMotion.play(this, 50, 30.0f);
                mBusy = 0;
            }
            break;
        case 5:
            if (mMotion.number() != 102) {
                mMotion.play(this, 102, 20.0f);
                // Spreads the turn over the length of the motion. From 62 degrees with the
                // fallback length of 20 that is 3.1 degrees per unit of time. The end sets 0
                // exactly, which removes any rounding left over.
                mTurnStep = mAngle.y / std::max(1.0f, mMotion.clock.length);
            }
            mAngle.y -= mTurnStep * mDelta;
            if (mMotion.ended()) {
                mMotion.play(this, 0, 30.0f);
                mAngle.y = 0.0f;
                mBusy = 0;
            }
            setAngle(vector3{0.0f, mAngle.y * speedunits::kPi / 180.0f, 0.0f, 0.0f});
            break;
        case 6:
            if (!mOnce) {
                mMotion.play(this, 53, 40.0f);
                chanceShow(this, true);
                mOnce = 1;
            } else if (mMotion.atLast()) {
                mMotion.play(this, 0, 30.0f);
                mBusy = 0;
            }
            break;
        default: mBusy = 0; break;
        }
    else if (mCommand == 4 && mMotion.number() == 50 && mMotion.atLast())
        mMotion.play(this, 0, 30.0f);
    cUnitModelEx::move();
}

// ---- the floor ----

void cQdUnitChanceSpeedModelStand::start() {
    cHvtSysUtility::loadModelResources(this, speedLeft(mStation) ? "QD/mini/c_game01/mod/bg/yuka_l"
                                                                 : "QD/mini/c_game01/mod/bg/yuka_r",
                                       nullptr, nullptr);
    setDrawView(stationBitMask(mStation));
    mLightGroup = 1;
    mPos = {0.0f, 0.5f, 0.0f, 0.0f};
    mCommand = 1;
    mBusy = 1;
    cUnitModelEx::start();
}

bool cQdUnitChanceSpeedModelStand::setCommand(int32_t command) {
    if (mBusy) return false;
    mCommand = command;
    mBusy = 1;
    mFresh = 1;
    return true;
}

// Rocks the floor in four swings with peaks of 16, 12, 8 and 4 degrees. At level 4, b is 16 and
// mBounceTime grows by 2 per unit of time, so the tilt climbs to 16 and is back at 0 after 16
// units. The weaker swings take equally long.
void cQdUnitChanceSpeedModelStand::updateBounce() {
    if (mFresh) {
        mFresh = 0;
        mLevel = 4;
        mBounceTime = 0.0f;
    }
    if (mLevel <= 0) {
        mTilt = 0.0f;
        return;
    }
    const float b = 4.0f * float(mLevel);
    mBounceTime += 2.0f * b * 0.0625f * mDelta;
    mTilt = mBounceTime < b ? mBounceTime : 2.0f * b - mBounceTime;
    if (mBounceTime >= 2.0f * b) {
        // Busy ends after the first and strongest swing, so a new jump can start the rocking again
        // while the weaker swings are still running.
        if (mLevel == 4) mBusy = 0;
        --mLevel;
        mBounceTime = 0.0f;
        mTilt = 0.0f;
    }
}

void cQdUnitChanceSpeedModelStand::move() {
    if (mPaused || mAborted) return;
    mDelta = mDeltaTime;
    if (mCommand == 1) mBusy = 0;
    else if (mCommand == 2) updateBounce();
    if (speedunits::hasJoint(this, 0)) {
        // A rotation quaternion takes half the angle, hence 360 and not 180. The tilt turns joint
        // 0 about the x axis.
        const float h = mTilt * speedunits::kPi / 360.0f;
        setJointRotationOverride(0, quaternion{std::sin(h), 0.0f, 0.0f, std::cos(h)}, true);
    }
    cUnitModelEx::move();
}

// ---- the character ----

cQdUnitChanceSpeedModelPlayer::cQdUnitChanceSpeedModelPlayer(int32_t station, cQdUnitChanceSpeedModelStand* floor)
    : mpFloor(floor), mStation(station) {
    mLightGroup = 1;
    // The length of the head capsule above the joint, chosen by station.
    mHeight = station == 0 ? 19.0f : station == 2 ? 17.0f : 24.0f;
}

// The node refers to the capsule, so it is deleted first.
cQdUnitChanceSpeedModelPlayer::~cQdUnitChanceSpeedModelPlayer() {
    delete mpNode;
    delete mpCapsule;
}

void cQdUnitChanceSpeedModelPlayer::start() {
    const QdStationCharacter& c = stationCharacter(mStation);
    cHvtSysUtility::loadModelResources(this, c.model, c.motions, c.sequence);
    const bool left = speedLeft(mStation);
    for (uint32_t n : {17u, 18u, 20u, 21u}) setPartsDisp(false, n);
    if (left)
        for (uint32_t n : {23u, 24u}) setPartsDisp(false, n);
    mAngle = {0.0f, left ? 62.0f : -62.0f, 0.0f, 0.0f};
    mHome = {left ? -151.0f : 151.0f, 0.0f, 400.0f, 0.0f};
    mPos = {mHome.x, mHome.y, mHome.z, 0.0f};
    setAngle(vector3{0.0f, mAngle.y * speedunits::kPi / 180.0f, 0.0f, 0.0f});
    mpCapsule = new KxGeomCapsule;
    mpNode = new sCollision::Node(mpCapsule, 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr);
    // No contact handler is set on the node; it is passed along with each request in
    // requestHeadContact.
    if (mpNode) mpNode->setUserDataPtr(this);
    mCommand = 1;
    mBusy = 1;
    chanceShow(this, false);
    cUnitModelEx::start();
}

// Clearing mLanding matters for a jump straight after a landing: motion 12 is still playing then,
// and stepJump would otherwise take it for the old landing.
bool cQdUnitChanceSpeedModelPlayer::setCommand(int32_t command) {
    if (mBusy) return false;
    mCommand = command;
    mBusy = 1;
    mLanding = 0;
    mOnce = 0;
    return true;
}

void cQdUnitChanceSpeedModelPlayer::move() {
    if (mPaused || mAborted) return;
    mDelta = mDeltaTime;
    mMotion.advance(mDelta);
    switch (mCommand) {
    case 1:
        if (mBusy) {
            if (mMotion.number() != 1 && mMotion.number() != 2) mMotion.play(this, idleMotion(), 30.0f);
            chanceShow(this, true);
            mHeadContact = 1;
            mBusy = 0;
        }
        break;
    case 2: stepJump(); break;
    case 3:
        if (!mBusy) break;
        if (mMotion.number() != 102) {
            mMotion.play(this, 102, 20.0f);
            mTurnStep = mAngle.y / std::max(1.0f, mMotion.clock.length);
        }
        mAngle.y -= mTurnStep * mDelta;
        if (mMotion.ended()) {
            mMotion.play(this, 0, 30.0f);
            mAngle.y = 0.0f;
            mBusy = 0;
        }
        setAngle(vector3{0.0f, mAngle.y * speedunits::kPi / 180.0f, 0.0f, 0.0f});
        break;
    case 4:
        if (!mBusy) break;
        if (!mOnce) {
            mMotion.play(this, 53, 40.0f);
            chanceShow(this, true);
            mOnce = 1;
        } else if (mMotion.atLast()) {
            mMotion.play(this, 0, 30.0f);
            mBusy = 0;
        }
        break;
    default: break;
    }
    // Comes after the command step, so a jump step that switches mHeadContact off stops the
    // request in the same move.
    requestHeadContact();
    cUnitModelEx::move();
}

// Takes one jump through take-off (10, 13 or 14), fall (11) and landing (12), using the motion
// number as the phase. Speed and gravity are applied once per call and are not scaled by mDelta.
void cQdUnitChanceSpeedModelPlayer::stepJump() {
    // A touch reported since the last call ends the search for contacts, and the landing switches
    // it on again. One jump therefore does not keep hitting blocks after its first contact.
    if (mTouched) mHeadContact = 0;
    mTouched = 0;
    const int32_t m = mMotion.number();
    if (mBusy) {
        if (!mLanding && m != 10 && m != 11 && m != 13 && m != 14) {
            const uint32_t r = gRandom.next() % 3;
            mMotion.play(this, r == 1 ? 13 : r == 2 ? 14 : 10, 30.0f);
            mPos = {mHome.x, mHome.y, mHome.z, 0.0f};
            chanceShow(this, true);
            // Chosen from the wanted height: a rise of v * v / (2 * g) with v * v = 54 * g gives
            // 27 units, whatever the gravity. Moving in whole steps makes the real peak slightly
            // higher.
            mVelocity = {0.0f, std::sqrt(mGravity * 54.0f), 0.0f, 0.0f};
            chanceSe(mStation, 2, 2);
            if (mpFloor) mpFloor->setCommand(2);
            mAirTime = 0.0f;
            if (mHeldJump) ++mHeldJumps;
            else ++mJumps;
            mHeldJump = 0;
        } else if (m == 10 || m == 13 || m == 14) {
            // Once the rise is over the head stops looking for contacts, so blocks are hit from
            // below only.
            if (mVelocity.y <= 0.0f) {
                mMotion.play(this, 11, 30.0f);
                mHeadContact = 0;
            }
            mPos.y += mVelocity.y;
            mVelocity.y -= mGravity;
        } else if (m == 11) {
            // Looks one step ahead, so the landing motion begins just above the ground, at 6.75 or
            // lower, and not after touching it.
            const float next = mPos.y + mVelocity.y;
            if (next <= 6.75f) {
                mMotion.play(this, 12, 10.0f);
                mLanding = 1;
            }
            mPos.y = next;
            mVelocity.y -= mGravity;
        } else if (m == 12 && mLanding) {
            // The exact comparison works because the branch below sets y to exactly 0 on touching
            // the ground. The landing is thus completed one call after the touch.
            if (mPos.y == 0.0f) {
                mBusy = 0;
                mHeadContact = 1;
                // Busy must already be cleared here, or setCommand would refuse. A held button
                // starts the next jump at once, and mHeldJump makes it count in mHeldJumps and not
                // in mJumps.
                if (mHold && setCommand(2)) mHeldJump = 1;
            } else {
                mPos.y += mVelocity.y;
                if (mPos.y <= 0.0f) {
                    mPos.y = 0.0f;
                    chanceSe(mStation, 2, 4);
                }
                mVelocity.y -= mGravity;
            }
        }
    } else if (m == 12 && mMotion.ended()) {
        mMotion.play(this, idleMotion(), 30.0f);
    }
    mAirTime += mDelta;
}

void cQdUnitChanceSpeedModelPlayer::moveAfter() {
    if (mPaused || mAborted) return;
    cUnitModelEx::moveAfter();
}

void cQdUnitChanceSpeedModelPlayer::requestHeadContact() {
    sCollision* c = sCollision::get();
    if (!mHeadContact || !c || !mpCapsule || !mpNode || !speedChannel(mStation)) return;
    // The head joint as it stands after this frame's step.
    const vector4 h = speedunits::hasJoint(this, 0) ? speedunits::jointPos(this, 0) : vector4{mPos.x, mPos.y, mPos.z, 0.0f};
    const float dy = speedunits::hasJoint(this, 0) ? 0.0f : 0.0f;
    // The capsule starts at the head joint and reaches mHeight upwards. Without the joint it
    // starts at the unit's own position.
    mpCapsule->mCapsule = {{h.x, h.y + dy, h.z, 0.0f}, {h.x, h.y + dy + mHeight, h.z, 0.0f}, mRadius};
    c->requestContact(mpNode, speedChannel(mStation), this,
                      static_cast<sCollision::ContactFn>(&cQdUnitChanceSpeedModelPlayer::onHeadContact), 0, 0);
}

int32_t cQdUnitChanceSpeedModelPlayer::onHeadContact(uint32_t kind, sCollision::Node* self, sCollision::Node* partner,
                                                     KxHitInfo* hit, uint32_t, uint32_t, int32_t, int32_t, uint32_t) {
    // Only reports of a touching pair with a partner count. A partner that is not a block still
    // sets mTouched and so ends the search for this jump; a missing hit record is passed on as
    // zeros.
    if (kind != sCollision::CONTACT_PAIR || !partner) return 0;
    if (auto* b = kxCast<cQdUnitChanceSpeedModelBlock>(partner->getUserDataPtr())) {
        KxHitInfo none{};
        b->onHit(hit ? *hit : none);
    }
    mTouched = 1;
    if (self) self->setUserDataU32(self->mUserValue | cQdUnitChanceSpeedModelBlock::kTouched);
    return 1;
}

// ---- the rail ----

namespace speedunits {

struct RailPoint {
    int32_t piece, joint;
};
// Translates a rail point into a piece and a joint. Pieces 4 and 12 carry two points each, so the
// numbers shift after them: point 5 is joint 1 of piece 4, point 6 is piece 5, point 14 is joint 1
// of piece 12 and point 15 is piece 13.
RailPoint railPoint(int32_t p) {
    if (p <= 4) return {p, 0};
    if (p == 5) return {4, 1};
    if (p <= 13) return {p - 1, 0};
    if (p == 14) return {12, 1};
    return {p - 2, 0};
}

} // namespace speedunits



cQdUnitChanceSpeedRail::cQdUnitChanceSpeedRail(cQdUnitSubAreaBase* owner, int32_t station)
    : mpOwner(owner), mStation(station), mView(stationBitMask(station)) {}

// Creates the pieces without linking them. Piece 0 gets a fixed place; the others get small
// offsets that make sense only once stepBuild has attached each to the piece before it.
void cQdUnitChanceSpeedRail::start() {
    cUnit::start();
    const bool left = speedLeft(mStation);
    for (int32_t i = 0; i < kPieces; ++i) {
        auto* m = new cUnitModelEx;
        cHvtSysUtility::loadModelResources(m, isCurvePiece(i) ? "QD/mini/c_game01/mod/obj/rail_curve/rail_curve"
                                                              : "QD/mini/c_game01/mod/obj/rail_mid/rail_mid",
                                           nullptr, nullptr);
        m->setDrawView(mView);
        m->mLightGroup = 1;
        if (i == 0) {
            m->mPos = {left ? -200.5f : 52.0f, 148.5f, 334.0f, 0.0f};
            m->setAngle(vector3{0.0f, 0.0f, speedunits::kPi, 0.0f});
        } else {
            m->mPos = isCurvePiece(i) ? vector3{0.0f, 0.0f, 0.0f, 0.0f} : vector3{0.0f, 0.5f, 0.0f, 0.0f};
            // The pieces right after the two that carry a second point are turned by 90 degrees.
            if (i == 5 || i == 13) m->setAngle(vector3{0.0f, 0.0f, speedunits::kPi / 2.0f, 0.0f});
        }
        if (mpOwner && mpOwner->addUnit(m, 12)) mpPieces[i] = m;
        else delete m;
    }
    mCommand = 1;
    mSubState = 1;
    mBusy = 1;
}

void cQdUnitChanceSpeedRail::stepBuild() {
    if (mSubState == 1) {
        for (int32_t i = 1; i < kPieces; ++i) {
            cUnitModelEx* prev = mpPieces[i - 1];
            // A joint count of 0 means the model is not ready yet. The whole pass is tried again
            // on the next move; linking a piece twice to the same parent changes nothing.
            if (!mpPieces[i] || !prev || prev->mJointNum == 0) return;
            mpPieces[i]->mpParent = prev;
            // Attaches to the last joint of the previous piece, so the pieces form a chain and
            // moving piece 0 moves them all.
            mpPieces[i]->mParentNo = int32_t(prev->mJointNum) - 1;
        }
        mSubState = 2;
        return;
    }
    if (mSubState != 2) return;
    for (int32_t p = 0; p < kPoints; ++p) {
        const vector4 v = getPoint(p);
        // getPoint returns zeros for a joint that cannot be read, and a zero in any coordinate is
        // taken as not ready. The rail reports itself done only when every point has real values.
        if (v.x == 0.0f || v.y == 0.0f || v.z == 0.0f) return;
    }
    mSubState = 11;
    mBusy = 0;
}

void cQdUnitChanceSpeedRail::move() {
    if (mCommand == 1 && mBusy) stepBuild();
}

vector4 cQdUnitChanceSpeedRail::getPoint(int32_t point) const {
    if (point < 0 || point >= kPoints) return {};
    const speedunits::RailPoint rp = speedunits::railPoint(point);
    cUnitModelEx* m = mpPieces[rp.piece];
    if (!speedunits::hasJoint(m, rp.joint)) return {};
    return speedunits::jointPos(m, rp.joint);
}

// Returns 0 or 1 for the two points of a curve piece, and -1 for a straight piece or a point
// outside the rail. The blocks use it to choose both their path and their depth.
int32_t cQdUnitChanceSpeedRail::getCurveSide(int32_t point) const {
    if (point < 0 || point >= kPoints) return -1;
    const speedunits::RailPoint rp = speedunits::railPoint(point);
    return isCurvePiece(rp.piece) ? rp.joint : -1;
}

void cQdUnitChanceSpeedRail::kill() {
    for (auto*& m : mpPieces) killAndClear(m);
    cUnit::kill();
}

// ---- the background ----

cQdUnitChanceSpeedBG::cQdUnitChanceSpeedBG(cQdUnitSubAreaBase* owner, int32_t station)
    : mpOwner(owner), mStation(station), mView(stationBitMask(station)) {}

// Creates two light schedulers and one for the camera, then the background and pipe, both hidden.
// The camera starts paused and stepSetup sets it running, so nothing is shown before lights and
// camera are found.
void cQdUnitChanceSpeedBG::start() {
    cUnit::start();
    const char* const paths[3] = {"QD/cmn/sch/play/play_lgt", "QD/cmn/sch/play/play_lgt_st",
                                  speedLeft(mStation) ? "QD/mini/cam/c_game_cam_l" : "QD/mini/cam/c_game_cam_r"};
    for (int32_t i = 0; i < 3; ++i) {
        uScheduler* u = uScheduler::allocate();
        if (!u) continue;
        auto* sch = static_cast<rScheduler*>(cHvtSysUtility::loadResource(paths[i], &rScheduler::DTI));
        u->setScheduler(sch);
        if (sch) sch->release();
        u->setPause(i == 2);
        u->mLoop = i == 1;
        u->setFlagBit14(false);
        if (!mpOwner || !mpOwner->addUnit(u, 16)) {
            delete u;
            // The pointer must be cleared after the delete, as it is stored in the members just
            // below.
            u = nullptr;
        }
        if (i < 2) mpLights[i] = u;
        else mpCamera = u;
    }
    auto* bg = new cUnitModelEx;
    cHvtSysUtility::loadModelResources(bg, "QD/mini/c_game01/mod/bg/bg_tng00", nullptr, nullptr);
    bg->setDrawView(mView);
    chanceShow(bg, false);
    if (mpOwner && mpOwner->addUnit(bg, 10)) mpBackground = bg;
    else delete bg;
    auto* pipe = new cQdUnitModelReelDokan;
    pipe->setDrawView(mView);
    chanceShow(pipe, false);
    if (mpOwner && mpOwner->addUnit(pipe, 10)) mpPipe = pipe;
    else delete pipe;
    mCommand = 1;
    mSubState = 1;
    mBusy = 1;
}

// The three stages run on in a single call when everything is available. If a unit cannot be found
// yet, the call returns and the next move tries the same stage again.
void cQdUnitChanceSpeedBG::stepSetup() {
    if (mSubState == 1) {
        struct Want {
            uScheduler* from;
            const char* name;
        };
        const Want wants[3] = {{mpLights[0], "Infinite01G0"}, {mpLights[0], "Infinite02G1"}, {mpLights[1], "Infinite03G21"}};
        for (int32_t i = 0; i < 3; ++i) {
            // Lights found on an earlier try are kept, so only the missing ones are looked up
            // again. None gets its view until all three are there.
            if (mpLightUnits[i]) continue;
            const int32_t k = wants[i].from ? wants[i].from->findUnit(&cUnit::DTI, wants[i].name) : -1;
            if (k >= 0) mpLightUnits[i] = wants[i].from->getUnit(uint32_t(k));
        }
        for (cUnit* l : mpLightUnits)
            if (!l) return;
        for (cUnit* l : mpLightUnits) l->setDrawView(mView);
        mSubState = 2;
    }
    if (mSubState == 2) {
        const char* name = speedLeft(mStation) ? "cam_l" : "cam_r";
        const int32_t k = mpCamera ? mpCamera->findUnit(&cUnit::DTI, name) : -1;
        if (k < 0) return;
        cUnit* cam = mpCamera->getUnit(uint32_t(k));
        cam->setDrawView(mView);
        if (cQdSysSystem* y = cQdSysSystem::getInstance(); y && y->mpScreenDraw && mStation >= 0 && mStation < 4)
            if (auto* c = kxCast<uCamera>(cam)) y->mpScreenDraw->setStationCamera(c, uint32_t(mStation));
        mSubState = 3;
    }
    if (mSubState == 3) {
        for (uScheduler* l : mpLights)
            if (l) l->setFlagBit14(true);
        if (mpCamera) {
            mpCamera->mLoop = true;
            mpCamera->setPause(false);
            mpCamera->setFlagBit14(true);
        }
        if (mpBackground) chanceShow(mpBackground, true);
        if (mpPipe) chanceShow(mpPipe, true);
        mSubState = 11;
        mBusy = 0;
    }
}

void cQdUnitChanceSpeedBG::move() {
    if (mCommand == 1 && mBusy) stepSetup();
}

void cQdUnitChanceSpeedBG::kill() {
    // The camera is given to the station just before the state becomes 3, so earlier states have
    // nothing to take back. This must come before the camera scheduler is killed.
    if (mpCamera && mSubState >= 3)
        if (cQdSysSystem* y = cQdSysSystem::getInstance(); y && y->mpScreenDraw && mStation >= 0 && mStation < 4) {
            const int32_t k = mpCamera->findUnit(&cUnit::DTI, speedLeft(mStation) ? "cam_l" : "cam_r");
            // Clears the station's camera only if it is still this one, so a camera set later by
            // someone else stays in place.
            if (k >= 0 && y->mpScreenDraw->getStationCamera(uint32_t(mStation)) ==
                              kxCast<uCamera>(mpCamera->getUnit(uint32_t(k))))
                y->mpScreenDraw->setStationCamera(nullptr, uint32_t(mStation));
        }
    for (auto*& l : mpLights) killAndClear(l);
    killAndClear(mpCamera);
    killAndClear(mpBackground);
    killAndClear(mpPipe);
    cUnit::kill();
}

// ---- the balloon ----

void cQdUnitChanceSpeedGuiInformation::start() {
    cUnitGuiEx::start();
    chanceSetLayout(this, speedLeft(mStation) ? "QD/mini/c_game01/gui/fukidashi_r" : "QD/mini/c_game01/gui/fukidashi_l");
    mPriority = 0x6000;
    setAnimSlotCount(1);
    setPlay(1);
    setDrawView(stationBitMask(mStation));
    chanceShow(this, false);
}

bool cQdUnitChanceSpeedGuiInformation::setCommand(int32_t command) {
    if (mBusy) return false;
    mCommand = command;
    mBusy = 1;
    mTimer = 0.0f;
    mState = 0;
    return true;
}

// A number that arrives while the balloon is busy is dropped, so the caller has to send it again.
// Otherwise command 3 passes the number to the layout and restarts the loop.
void cQdUnitChanceSpeedGuiInformation::setNumber(int32_t n) {
    if (mBusy) return;
    mNumber = n;
    setCommand(3);
}

// Only converts and stores the point; move copies it to the layout's position on every call.
void cQdUnitChanceSpeedGuiInformation::placeAt(const vector4& world) {
    float x = 0.0f, y = 0.0f;
    chanceScreenPoint(mStation, world.x, world.y, &x, &y);
    mX = x;
    mY = y;
}

void cQdUnitChanceSpeedGuiInformation::move() {
    mDelta = mDeltaTime;
    switch (mCommand) {
    case 0:
        if (mBusy) {
            stopAnim(0);
            chanceShow(this, false);
            mBusy = 0;
        }
        break;
    case 1:
        if (!mBusy) break;
        // mState remembers which animation was started, so each is started once and then only
        // watched. setCommand resets it to 0, which lets the same command play again.
        if (mState != 1) {
            chancePlay(this, "begin", 1);
            setAnimVariable(0, 0, mNumber);
            chanceShow(this, true);
            mState = 1;
        } else if (chanceSlotEnded(this)) {
            mCommand = 2;   // busy stays for the loop step
        }
        break;
    case 2:
        // This step does not ask for busy, because command 1 and command 3 reach it by changing
        // mCommand directly. mState keeps the loop from starting again on every move.
        if (mState != 2) {
            chancePlay(this, "loop", -1);
            setAnimVariable(0, 0, mNumber);
            chanceShow(this, true);
            mState = 2;
        }
        mBusy = 0;
        break;
    case 3:
        if (!mBusy) break;
        setAnimVariable(0, 0, mNumber);
        mCommand = 2;
        break;
    case 4:
        if (!mBusy) break;
        // Plays the closing animation but does not hide the balloon; command 0 does that.
        if (mState != 4) {
            chancePlay(this, "end", 1);
            mState = 4;
        } else if (chanceSlotEnded(this)) {
            mBusy = 0;
        }
        break;
    default: mBusy = 0; break;
    }
    mPosition = {mX, mY, 0.0f, 0.0f};
    cUnitGuiEx::move();
}
