/*
 * Gives a station's enemies their common frame, and the walking ones their footing. move() saves
 * the old position, runs the handler of the current state and lets living enemies place their
 * collision; the body contact only records a bump, which sync() answers by turning the other
 * enemy. Walkers then test the path from mPrevPos to mPos against floors, the player's step and
 * the Pelkwit's stage, and switch between WALK, TURN and FALL. leave() sets FINISH, and
 * finishStep() hides the enemy, waits for its rewards and kills it.
 */
#include "game/party/shooting/cQdModelPtStgEnemy.h"

#include "engine/collision/KxGeomShapes.h"
#include "engine/collision/sCollisionNode.h"
#include "game/party/shooting/QdPtStgShared.h"
#include "game/party/shooting/cQdModelPtStgPelkwit.h"
#include "game/party/shooting/cQdModelPtStgPlayer.h"
#include "game/party/shooting/cQdUnitPtStgGetItem.h"
#include "game/party/shooting/cQdUnitSubAreaPtStg.h"

#include <cmath>

KX_IMPLEMENT_ABSTRACT_RECORD(cQdModelPtStgEnemy, cUnitModelEx)

namespace {

const sCollision::ContactFn kBodyFn = static_cast<sCollision::ContactFn>(&cQdModelPtStgEnemy::onBodyContact);

vector3 flatV3(float x, float y) { return {x, y, 0.0f, 0.0f}; }

// The crossing parameter of a point moving p0 -> p1 through the line of
// the segment a-b; false when it does not cross in (0, 1].
bool crossing(float ax, float ay, float bx, float by, float p0x, float p0y, float p1x, float p1y, float* t) {
    // Works with signed distances from the line. For a level segment at y = 0 and a point going
    // from y = 2 to y = -2, the distance changes by -4 and t is 0.5.
    float nx = -(by - ay), ny = bx - ax;
    const float len = std::sqrt(nx * nx + ny * ny);
    // A segment without length has no normal, so it cannot be crossed.
    if (!(len > 0.0f)) return false;
    nx /= len;
    ny /= len;
    const float d = -(nx * ax + ny * ay);
    const float den = nx * (p1x - p0x) + ny * (p1y - p0y);
    // A path parallel to the segment has no crossing, and the division below would be by zero.
    if (den == 0.0f) return false;
    *t = -(nx * p0x + ny * p0y + d) / den;
    // Starting on the line does not count, ending on it does, so a point that stops exactly on a
    // surface has reached it.
    return *t > 0.0f && *t <= 1.0f;
}

// The point lies strictly between the segment's two ends.
bool between(float ax, float ay, float bx, float by, float px, float py) {
    // The vectors to the two ends point opposite ways only for a point in between: for a floor
    // from 0 to 10, x = 4 gives 4 * -6 = -24. At an end the product is 0, which is not a hit.
    return (px - ax) * (px - bx) + (py - ay) * (py - by) < 0.0f;
}

// The Pelkwit's stage, when one stands in the field: its left end and top.
bool stageOf(const cQdUnitSubAreaPtStg* sub, float* left, float* top) {
    const cQdModelPtStgPelkwit* p = sub && sub->mpPelkwit && nQdParty::alive(sub->mpPelkwit) ? sub->mpPelkwit : nullptr;
    const cQdModelPtStgPelkwitStage* stage = p ? p->stage() : nullptr;
    // The jackpot bonus game has no stage to stand on, even if a Pelkwit is there.
    if (!stage || sub->mGameMode == cQdUnitSubAreaPtStg::MODE_JACKPOT_BONUS) return false;
    *left = stage->leftEnd();
    *top = stage->top();
    return true;
}

} // namespace

// ---- the base ----

cQdModelPtStgEnemy::cQdModelPtStgEnemy(int32_t station, int32_t direction)
    : mDirection(direction), mStation(station), mSubArea(nQdPtStg::subArea(station)) {}

cQdModelPtStgEnemy::~cQdModelPtStgEnemy() {
    nQdParty::deleteNode(mBodyNode);
    nQdParty::deleteNode(mFootNode);
}

void cQdModelPtStgEnemy::start() {
    // The nodes start without geometry; the derived start() adds its own shape and must call this
    // one first.
    if (!mBodyNode) mBodyNode = nQdParty::makeNode(nullptr, nullptr, 0, -1);
    if (!mFootNode) mFootNode = nQdParty::makeNode(nullptr, nullptr, 0, -1);
    mHitPoint = mHitPointMax;
    cUnitModelEx::start();
}

void cQdModelPtStgEnemy::move() {
    // Saved before anything moves, since the landing tests and the nodes' move vectors measure
    // this frame's step from here.
    mPrevPos = {mPos.x, mPos.y, mPos.z, 0.0f};
    mSubArea = nQdPtStg::subArea(mStation);
    // Once set, mLeaving also gets past the pause check below, so enemies can clear the field
    // after the game has ended.
    if (nQdPtStg::gameEnded(mSubArea)) mLeaving = 1;
    cUnitModelEx::move();
    uModel::Motion& layer = getMotion(0);
    if (!mLeaving && nQdPtStg::paused(mSubArea)) {
        // The speed is saved only when it is not zero; otherwise the second paused frame would
        // overwrite the saved value with 0 and the motion would stay frozen.
        if (layer.mSpeed != 0.0f) {
            mSavedMotionSpeed = layer.mSpeed;
            layer.mSpeed = 0.0f;
        }
        // Returning here also skips updateCollision(), so a paused enemy does not register its
        // nodes.
        return;
    }
    if (layer.mSpeed == 0.0f && mSavedMotionSpeed != 0.0f) layer.mSpeed = mSavedMotionSpeed;
    switch (mState) {
    case WALK: moveState1(); break;
    case TURN: moveState2(); break;
    case HOP: moveState3(); break;
    case FALL: moveState4(); break;
    case ACTION: moveState5(); break;
    case DAMAGED: moveState6(); break;
    case KNOCKED: moveState7(); break;
    case FUSE: moveState8(); break;
    case FINISH: moveState9(); break;
    default: moveState0(); break;
    }
    // Runs after the state's step, so the shapes stand at the new position. An enemy without hit
    // points is no longer placed and can fly or fall freely.
    if (mHitPoint > 0) updateCollision();
}

// The bump: the other enemy turns when it walks toward this one.
void cQdModelPtStgEnemy::sync() {
    updateOnScreen();
    cQdModelPtStgEnemy* o = mBumpedBy;
    // Cleared before it is used, so a bump counts for one frame and the next contact can be
    // recorded.
    mBumpedBy = nullptr;
    if (!o || !nQdParty::alive(o)) return;
    // An enemy with direction 1 walks toward larger x. At x = 40 it turns for this one at 60, but
    // not for one at 20, which is behind it.
    const bool toward = (o->mDirection == 1 && mPos.x >= o->mPos.x) || (o->mDirection == 2 && mPos.x <= o->mPos.x);
    if (toward && o->mState != FUSE) o->turnAround();
}

void cQdModelPtStgEnemy::draw(cDraw* context) {
    // The first draw call is left out; drawing begins with the second.
    if (++mDrawCount >= 2) cUnitModelEx::draw(context);
}

void cQdModelPtStgEnemy::kill() {
    nQdParty::deleteNode(mBodyNode);
    nQdParty::deleteNode(mFootNode);
    // The nodes are dropped in any case, but the unit itself is killed only while it is valid and
    // not marked FLAG_FIX.
    if (!(mUnitFlags & FLAG_FIX) && isValid()) cUnitModelEx::kill();
}

// Hit points stop at 0, and the state is left alone; enemies with a reaction override this.
void cQdModelPtStgEnemy::hit(int32_t damage, int32_t) { mHitPoint = mHitPoint > damage ? mHitPoint - damage : 0; }

void cQdModelPtStgEnemy::turnAround() {
    if (mKind != VELLU && mKind != MURLA) mState = TURN;
}

// True while some part of the box still touches the outer field. mPos is the middle of the bottom
// edge, so width counts half to each side and height only upward. Without a sub-area the answer is
// false, which makes a walker leave.
bool cQdModelPtStgEnemy::isInsideField() const {
    if (!mSubArea) return false;
    const cQdUnitSubAreaPtStg::Rect& r = mSubArea->mOuterField;
    const float h = mWidth * 0.5f;
    return int32_t(mPos.x + h) >= r.left && int32_t(mPos.x - h) <= r.right && int32_t(mPos.y + mHeight) >= r.bottom &&
           int32_t(mPos.y) <= r.top;
}

void cQdModelPtStgEnemy::updateOnScreen() {
    if (!mSubArea) {
        mOnScreen = 0;
        return;
    }
    const cQdUnitSubAreaPtStg::Rect& r = mSubArea->mInnerField;
    const float h = mWidth * 0.5f;
    // Stricter than isInsideField(): the whole box must lie within the inner field. Bumps are
    // accepted only between enemies that pass this.
    mOnScreen = int32_t(mPos.x - h) > r.left && int32_t(mPos.x + h) < r.right && int32_t(mPos.y) > r.bottom &&
                        int32_t(mPos.y + mHeight) < r.top
                    ? 1
                    : 0;
}

// Only records: the bump is acted on in sync.
int32_t cQdModelPtStgEnemy::onBodyContact(uint32_t flag, sCollision::Node*, sCollision::Node* other, KxHitInfo*,
                                          uint32_t, uint32_t, int32_t, int32_t, uint32_t) {
    if (flag != 0 || !other || other->mUserValue != nQdPtStg::KIND_ENEMY || mBumpedBy) return 0;
    auto* e = kxCast<cQdModelPtStgEnemy>(other->getUserDataPtr());
    if (!e || e == this) return 0;
    mBumpedBy = e;
    // Falling, turning, damaged, knocked or dead enemies are not turned, and both sides must be on
    // screen. A refused contact frees the slot, so another enemy touched in the same pass can
    // still take it.
    const bool keep = e->mHitPoint != 0 && e->mKind != VELLU && e->mKind != MURLA && e->mOnScreen && e->mState != TURN &&
                      e->mState != FALL && e->mState != DAMAGED && e->mState != KNOCKED && mOnScreen;
    if (!keep) mBumpedBy = nullptr;
    return 0;
}

cQdUnitPtStgGetItem* cQdModelPtStgEnemy::payout(int32_t value, int32_t yOffset, uint32_t medalCounter,
                                                uint32_t noMedalCounter) {
    return payoutAt(value, int32_t(mPos.x), int32_t(mPos.y) + yOffset, medalCounter, noMedalCounter);
}

cQdUnitPtStgGetItem* cQdModelPtStgEnemy::payoutAt(int32_t value, int32_t x, int32_t y, uint32_t medalCounter,
                                                  uint32_t noMedalCounter) {
    // A value of 5 adds 5 to the medal counter, while 0 adds 1 to the other counter. The item is
    // created in both cases.
    if (mSubArea) mSubArea->addCounter(value > 0 ? medalCounter : noMedalCounter, value > 0 ? uint32_t(value) : 1u);
    return cQdUnitPtStgGetItem::create(mStation, value, x, y);
}

void cQdModelPtStgEnemy::leave() {
    mHitPoint = 0;
    mState = FINISH;
}

// Hidden at once but kept alive until its rewards are done, as kill() may take the reward items
// along. The kill comes on the second call after that.
void cQdModelPtStgEnemy::finishStep() {
    setBits(FLAG_DRAW, false);
    if (!rewardsShown()) return;
    if (++mFinishCount >= 2) kill();
}

// The translation is in the matrix's fourth row. A model without that joint falls back to its own
// position.
float cQdModelPtStgEnemy::jointX(uint32_t no) const {
    const Joint* j = getJointByNo(no);
    return j ? j->getWorldMatrix().m[3][0] : mPos.x;
}

vector3 cQdModelPtStgEnemy::jointPos(uint32_t no) const {
    const Joint* j = getJointByNo(no);
    if (!j) return {mPos.x, mPos.y, mPos.z, 0.0f};
    const auto& m = j->getWorldMatrix().m;
    return {m[3][0], m[3][1], m[3][2], 0.0f};
}

void cQdModelPtStgEnemy::setYawDegrees(float degrees) {
    mYaw = degrees;
    setAngleY(degrees * nQdPtStg::kDegree);
}

// ---- the walkers ----

cQdModelPtStgWalker::cQdModelPtStgWalker(int32_t station, int32_t direction, const Shape& shape, float radius,
                                         float length)
    : cQdModelPtStgEnemy(station, direction), m_fFootHalfWidth(shape.foot), m_fCollisionRadius(radius),
      m_fCollisionLength(length), mShape(shape) {}

cQdModelPtStgWalker::~cQdModelPtStgWalker() { delete mCapsule; }

void cQdModelPtStgWalker::start() {
    // Must come first, because it creates the two nodes that get the capsule below.
    cQdModelPtStgEnemy::start();
    if (!mCapsule) mCapsule = new KxGeomCapsule;
    for (sCollision::Node* n : {mBodyNode, mFootNode}) {
        if (!n) continue;
        n->addGeometryWithParam(mCapsule, 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr, false, false);
        n->setUserDataPtr(this);
        n->setUserDataU32(nQdPtStg::KIND_ENEMY);
        n->setAttribute(nQdParty::filterBit(mStation));
    }
}

void cQdModelPtStgWalker::kill() {
    // The nodes go before the capsule they were given. Clearing the pointer keeps the destructor
    // from deleting it again.
    cQdModelPtStgEnemy::kill();
    delete mCapsule;
    mCapsule = nullptr;
}

void cQdModelPtStgEnemy::registerBodyNodes() {
    const vector3 mv = {mPos.x - mPrevPos.x, mPos.y - mPrevPos.y, mPos.z - mPrevPos.z, 0.0f};
    if (mBodyNode) {
        mBodyNode->setMoveVector(mv);
        // The body node both asks for contacts and is registered in the same channel, so walkers
        // can find each other there. The foot node is only registered.
        nQdParty::requestNode(mBodyNode, nQdPtStg::kBodyChannel, this, kBodyFn);
        nQdParty::registerNode(mBodyNode, nQdPtStg::kBodyChannel);
    }
    if (mFootNode) {
        mFootNode->setMoveVector(mv);
        nQdParty::registerNode(mFootNode, nQdPtStg::kFootChannel);
    }
}

void cQdModelPtStgWalker::setDirection(int32_t direction) { mDirection = direction; }

void cQdModelPtStgWalker::placeCapsule(float yOffset, float radius) {
    if (!mCapsule) return;
    const float y = mPos.y + yOffset;
    // With the offset equal to the radius the capsule's lowest point is at the feet. Radius 20 and
    // length 6 give a shape from mPos.y up to mPos.y + 46.
    mCapsule->mCapsule = {flatV3(mPos.x, y), flatV3(mPos.x, y + m_fCollisionLength), radius};
}

void cQdModelPtStgWalker::updateCollision() {
    if (!mCapsule) return;
    placeCapsule(m_fCollisionRadius, m_fCollisionRadius);
    registerBodyNodes();
}

// Tests only the support the walker stands on and follows it. If that support is gone or no longer
// under the foot, both marks are cleared and the fall starts; losing the player's step does not
// look for a floor in the same call.
bool cQdModelPtStgWalker::checkGround() {
    const float f = mShape.foot, x = mPos.x;
    const cQdModelPtStgPlayer* player = mSubArea ? mSubArea->mpPlayer : nullptr;
    if (mOnPlayerStep && player) {
        const float px = player->mPos.x;
        if (x + f > px - 34.0f && px + 34.0f > x - f) {
            // The step moves with the player, so the walker takes over its height each frame.
            mPos.y = player->mPos.y;
            return true;
        }
    } else if (mOnStage) {
        float left, top;
        if (stageOf(mSubArea, &left, &top) && x + f > left && left + 63.996f > x - f) {
            // Carries the walker along with the stage: if the left end goes from 10 to 12, the
            // walker moves 2 as well.
            mPos.x += left - mStageLeft;
            mStageLeft = left;
            return true;
        }
    } else if (mSubArea) {
        for (uint32_t i = 0; i < 4; ++i) {
            const vector3 lo = mSubArea->getFloorMinCorner(i), hi = mSubArea->getFloorMaxCorner(i);
            // The heights can be compared exactly because checkLanding() copies hi.y into mPos.y.
            if (mPos.y == hi.y && x + f > lo.x && hi.x > x - f) return true;
        }
    }
    mOnPlayerStep = 0;
    mOnStage = 0;
    // An enemy in FUSE keeps that state even without ground, and checkLanding() leaves it alone in
    // the same way.
    if (mState != FUSE) mState = FALL;
    return false;
}

// Follows both foot corners through the frame, so a fast fall cannot skip a thin floor. Falling
// from y = 5 to y = -3 past a floor at 0 gives t = 5 / 8, and the corners' x at that moment
// decides whether one was over the floor.
bool cQdModelPtStgWalker::cornersCross(float ax, float bx, float y, float dy) const {
    const float f = mShape.foot;
    const float l0 = mPrevPos.x - f, r0 = mPrevPos.x + f, y0 = mPrevPos.y + dy;
    const float l1 = mPos.x - f, r1 = mPos.x + f, y1 = mPos.y + dy;
    float tl = 0.0f, tr = 0.0f;
    const bool hl = crossing(ax, y, bx, y, l0, y0, l1, y1, &tl);
    const bool hr = crossing(ax, y, bx, y, r0, y0, r1, y1, &tr);
    if (!hl && !hr) return false;
    const float t = hl ? tl : tr;
    const float fy = y0 + t * (y1 - y0);
    return between(ax, y, bx, y, l0 + t * (l1 - l0), fy) || between(ax, y, bx, y, r0 + t * (r1 - r0), fy);
}

bool cQdModelPtStgWalker::frontCrosses(float ex, float lo, float hi, float front, float height) const {
    // Only the leading edge is tested, so a wall behind the walker does not turn it.
    const float c = mDirection == 1 ? front : -front;
    float t = 0.0f;
    if (!crossing(ex, lo, ex, hi, mPrevPos.x + c, mPrevPos.y, mPos.x + c, mPos.y, &t)) return false;
    // Foot and head are taken at the moment of crossing. With foot at 20 and a wall from 12 to 27,
    // the walker is stopped.
    const float foot = mPrevPos.y + t * (mPos.y - mPrevPos.y), head = foot + height;
    return (foot > lo && foot < hi) || (head > lo && head < hi);
}

bool cQdModelPtStgWalker::stageSpan(float* left, float* top) const { return stageOf(mSubArea, left, top); }

bool cQdModelPtStgWalker::checkLanding() {
    auto lands = [&](float ax, float bx, float y) { return cornersCross(ax, bx, y, 0.0f); };
    float top = 0.0f;
    int32_t surface = -1;
    if (mSubArea) {
        // Order decides when several surfaces are crossed in one frame: the floors come first,
        // then the player's step, then the stage.
        for (uint32_t i = 0; i < 4 && surface < 0; ++i) {
            const vector3 lo = mSubArea->getFloorMinCorner(i), hi = mSubArea->getFloorMaxCorner(i);
            if (lands(lo.x, hi.x, hi.y)) {
                surface = 0;
                top = hi.y;
            }
        }
        const cQdModelPtStgPlayer* p = mSubArea->mpPlayer;
        if (surface < 0 && p && lands(p->mPos.x - 34.0f, p->mPos.x + 34.0f, p->mPos.y)) {
            surface = 1;
            top = p->mPos.y;
        }
        float left, stageTop;
        if (surface < 0 && stageOf(mSubArea, &left, &stageTop) && lands(left, left + 63.996f, stageTop)) {
            surface = 2;
            top = stageTop;
            // Remembered as the starting point from which checkGround() measures how far the stage
            // has moved.
            mStageLeft = left;
        }
    }
    if (surface < 0) return false;
    // Set to the exact height of the surface, which checkGround() relies on for floors. The fall
    // speed is cleared so the next fall starts from rest.
    mPos.y = top;
    mFallVelocity = {0.0f, 0.0f, 0.0f, 0.0f};
    if (surface == 1) mOnPlayerStep = 1;
    if (surface == 2) mOnStage = 1;
    if (mState != FUSE) mState = WALK;
    return true;
}

bool cQdModelPtStgWalker::checkPipeTurn() {
    if (!mOnStage || !mSubArea) return false;
    // The edges facing each other: the right side of the left pipe and the left side of the right
    // one. They matter only to a walker on the stage.
    const float edges[2] = {mSubArea->getPipeMaxCorner(0).x, mSubArea->getPipeMinCorner(1).x};
    for (float ex : edges)
        if (frontCrosses(ex, 12.0f, 27.0f, mShape.front, mShape.height)) {
            mState = TURN;
            return true;
        }
    return false;
}

void cQdModelPtStgWalker::walkStep(float speed) { mPos.x += speed * mDeltaTime * facing(); }

void cQdModelPtStgWalker::fallStep(float speed) {
    mPos.x += speed * mDeltaTime * facing();
    // Speed changes before position, so at normal speed the first frame falls 0.38 and the second
    // 0.76, 1.14 in all.
    mFallVelocity.y -= 0.38f * mDeltaTime;
    mPos.y += mFallVelocity.y * mDeltaTime;
}

// The yaw swings 6 degrees a frame to the other side, then the walk goes on.
void cQdModelPtStgWalker::turnStep(float yawLimit) {
    const float step = 6.0f * mDeltaTime;
    // mDirection changes only when the far limit is reached, so facing() keeps its old value
    // during the swing. With a limit of 45 the turn covers 90 degrees and takes 15 frames at
    // normal speed.
    if (mDirection == 1) {
        const float y = mYaw - step;
        if (y <= -yawLimit) {
            setYawDegrees(-yawLimit);
            mDirection = 2;
            mState = WALK;
        } else {
            setYawDegrees(y);
        }
    } else {
        const float y = mYaw + step;
        if (y >= yawLimit) {
            setYawDegrees(yawLimit);
            mDirection = 1;
            mState = WALK;
        } else {
            setYawDegrees(y);
        }
    }
}

// No landing is tested in this arc; the flight ends when the walker is outside the field.
void cQdModelPtStgWalker::knockStep() {
    mPos.x += 2.4f * mDeltaTime * facing();
    mKnockVelocity -= 0.85f * mDeltaTime;
    mPos.y += mKnockVelocity * mDeltaTime;
}

void cQdModelPtStgWalker::knockOut(int32_t knockFlag, int32_t value, int32_t yOffset, uint32_t defeat, uint32_t medals,
                                   uint32_t noMedal, cQdUnitPtStgGetItem** item) {
    // A walker already knocked out is not counted or paid again.
    if (mHitPoint < 1) return;
    mKnockFlag = knockFlag;
    mHitPoint = 0;
    mDirection = directionOf(knockFlag);
    // The knocked walker gets its own depth for the flight.
    mPos.z = 700.0f;
    if (mSubArea) mSubArea->addCounter(defeat);
    mState = KNOCKED;
    nQdPtStg::playSe(mStation, 2, 53);
    // The caller keeps the item pointer, and one that is already set blocks a second payout.
    if (!*item) *item = payout(value, yOffset, medals, noMedal);
}

bool cQdModelPtStgWalker::knockFlightStep(uint32_t first, uint32_t second) {
    const uint16_t no = getMotion(0).mMotionNo;
    bool started = false;
    if (no != first && no != second) {
        // Chooses by the side faced against the side struck: flag 0 with yaw 30 gives the first
        // motion, flag 0 with yaw -30 the second.
        const bool one = (mKnockFlag == 0 && mYaw >= 0.0f && mYaw <= 60.0f) || (mKnockFlag == 1 && mYaw >= -60.0f && mYaw < 0.0f);
        nQdPtStg::playMotion(this, one ? first : second, 3.0f, 1.0f);
        started = true;
    }
    knockStep();
    // True only in the call that began the motion, so a caller can tie one-time work to it.
    return started;
}

void cQdModelPtStgWalker::walkingSync() {
    if (mState == WALK || mState == TURN) {
        // The pipes are tested only while there is ground, since checkGround() may just have
        // switched to FALL.
        if (checkGround()) checkPipeTurn();
    } else if (mState == FALL) {
        checkLanding();
    }
    // Checked in every state, so a knocked walker that has flown out also ends here.
    if (!isInsideField() || mLeaving) {
        mHitPoint = 0;
        mState = FINISH;
    }
}
