/*
 * Holds the moving parts of a step game: the panels, the player character, the picture shown over
 * a panel and the explanation pages. Panel and player meet through the collision system: a closed
 * panel registers its box every frame with its cell number, the player requests contacts with a
 * sphere, and the cell comes back in the player's callback. The units do not decide the game
 * themselves; they wait for request flags, play their part over several frames and report through
 * done flags. The turn length and direction come from the sub-area, so panel and player turn
 * alike.
 */
#include "game/chance/cQdUnitJpStepUnits.h"

#include "engine/collision/KxGeomShapes.h"
#include "engine/collision/sCollisionNode.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxPropertyNode.h"
#include "engine/effect/unit/uEffect.h"
#include "engine/gui/rGUI.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/cabinet/cQdUnitSound.h"
#include "game/cabinet/cQdUnitStControlPanel.h"
#include "game/chance/QdJpPayTouch.h"
#include "game/chance/cQdUnitChanceGui.h"
#include "game/chance/cQdUnitSubAreaJpStep.h"
#include "game/party/QdPartyLinks.h"
#include "game/shell/QdFrameTime.h"
#include "game/shell/cHvtSysUtility.h"

#include <algorithm>
#include <cmath>

KX_IMPLEMENT_CLASS(cQdModelJpStepPanel, uModel)
KX_IMPLEMENT_CLASS(cQdModelJpStepPlayer, cUnitModelEx)
KX_IMPLEMENT_CLASS(cQdGuiJpStepPanel, cUnitGuiEx)
KX_IMPLEMENT_CLASS(cQdGuiJpStepInstruction, cUnitGuiEx)

namespace {

constexpr float kPi = 3.14159265f;
constexpr uint32_t kTouchedMark = 1;
// The motions' lengths in frames, as the unit times them.
constexpr float kHitFrames = 20.0f, kLandFrames = 10.0f, kCelebrateFrames = 60.0f, kWalkFrames = 20.0f;

cQdUnitStControlPanel* unitPanel(int32_t station) {
    cQdUnitSatelliteManager* m = nQdParty::manager(station);
    return m ? m->mControlPanel : nullptr;
}

// A rotation about the y axis uses half the angle: a yaw of kPi gives y = 1 and w close to 0.
quaternion yawQuat(float yaw) { return {0.0f, std::sin(yaw * 0.5f), 0.0f, std::cos(yaw * 0.5f)}; }

// Without a main system one frame counts as 1.0, so the timers still advance.
float mainDelta() {
    const sMain* m = IMain();
    return m ? m->mDeltaTime : 1.0f;
}

// A station without a sub-area counts as not blocked.
bool subBlocked(int32_t station) {
    const cQdUnitSubAreaJpStep* sub = jpStepOf(station);
    return sub && sub->mBlocked;
}

} // namespace

cQdUnitSubAreaJpStep* jpStepOf(int32_t station) { return cQdUnitSubAreaJpStep::ofStation(station); }

// ---- the panel ----

cQdModelJpStepPanel::cQdModelJpStepPanel(int32_t station, int32_t startState, int32_t cell, int32_t kind)
    : mStation(station), mStartState(startState), mCell(cell), mKind(kind) {
    setDrawView(stationBitMask(station));
}

// The node was built on the box pointer, so it goes first.
cQdModelJpStepPanel::~cQdModelJpStepPanel() {
    delete mpNode;
    delete mpBox;
}

// Builds the set of visible parts as a bit mask, bit n for part n. Mode picks the base and frame
// parts, look 1 swaps the frame for the matched one, and the boss and minion kinds use one frame
// whatever the mode or look. A kind out of range adds no picture parts.
uint64_t cQdModelJpStepPanel::faceParts(int32_t mode, int32_t kind, int32_t look) {
    const bool boss = kind == jpstep::KIND_BOSS || kind == jpstep::KIND_MINION;
    uint64_t b = 1ull << 0;
    b |= 1ull << (mode == 1 ? 39 : 1);
    if (boss) b |= 1ull << 5 | 1ull << 8;
    else if (look == 1) b |= mode == 1 ? (1ull << 36 | 1ull << 38) : (1ull << 4 | 1ull << 7);
    else b |= mode == 1 ? (1ull << 35 | 1ull << 37) : (1ull << 3 | 1ull << 6);
    if (kind >= 0 && kind < jpstep::kKinds) b |= 1ull << (9 + kind) | 1ull << (22 + kind);
    return b;
}

// A closed panel shows a fixed back in place of its kind, so the kind cannot be read from the
// parts. Mode 0 untouched gives parts 0, 1, 3, 6, 9 and 22; mode 1 touched gives 0, 40, 35, 37, 10
// and 23.
uint64_t cQdModelJpStepPanel::closedParts(int32_t mode, bool touched) {
    uint64_t b = 1ull << 0;
    b |= 1ull << (mode == 1 ? (touched ? 40 : 39) : (touched ? 2 : 1));
    b |= mode == 1 ? (1ull << 35 | 1ull << 37) : (1ull << 3 | 1ull << 6);
    const int32_t back = mode == 1 ? 1 : 0;
    return b | 1ull << (9 + back) | 1ull << (22 + back);
}

void cQdModelJpStepPanel::showParts(uint64_t bits) {
    if (bits == mParts) return;
    // The exclusive or leaves only the parts that differ, so unchanged ones are not set again.
    // This holds only while mParts matches the model, so parts must not be switched elsewhere.
    for (uint32_t n = 0; n < 41; ++n)
        if ((bits ^ mParts) >> n & 1) setPartsDisp((bits >> n & 1) != 0, n);
    mParts = bits;
}

void cQdModelJpStepPanel::start() {
    // The resources are loaded before any part is switched, and all 41 parts are then hidden to
    // agree with mParts = 0, the base showParts() compares against.
    cHvtSysUtility::loadModelResources(this, kModel, nullptr, nullptr);
    // Every part starts hidden; the panel shows its own.
    for (uint32_t n = 0; n < 41; ++n) setPartsDisp(false, n);
    mParts = 0;
    const cQdUnitSubAreaJpStep* sub = jpStepOf(mStation);
    const int32_t mode = sub ? sub->mGameMode : 0;
    const vector3 lo = sub ? sub->mBoxMin : vector3{-12.5f, -17.0f, 0.0f, 0.0f};
    const vector3 hi = sub ? sub->mBoxMax : vector3{12.5f, -7.0f, 6.0f, 0.0f};
    // The box is placed once, from the position at start; moving the panel afterwards would leave
    // its touch area behind.
    mpBox = new KxGeomAABB(vector3{mPos.x + lo.x, mPos.y + lo.y, mPos.z + lo.z, 0.0f},
                           vector3{mPos.x + hi.x, mPos.y + hi.y, mPos.z + hi.z, 0.0f});
    mpNode = new sCollision::Node(mpBox, 0xFFFFFFFFu, uint32_t(mCell), nullptr);
    if (mpNode) mpNode->setOwner(this, static_cast<sCollision::ContactFn>(&cQdModelJpStepPanel::onContact));
    // Start state 0 is closed, 2 is already matched, and any other value is face up, so a game can
    // be set up with panels already open.
    if (mStartState == 0) {
        showParts(closedParts(mode, false));
        mState = CLOSED;
    } else {
        showParts(faceParts(mode, mKind, mStartState == 2 ? 1 : 0));
        mState = mStartState == 2 ? MATCHED : FACE_UP;
    }
    uModel::start();
}

int32_t cQdModelJpStepPanel::onContact(uint32_t kind, sCollision::Node*, sCollision::Node*, KxHitInfo*, uint32_t,
                                       uint32_t, int32_t, int32_t, uint32_t) {
    // The touch is only noted here; the next move() shows it and clears it, so the highlight lasts
    // just as long as contacts keep arriving.
    if (kind == sCollision::CONTACT_PARTNER) mTouched = 1;
    return 1;
}

void cQdModelJpStepPanel::move() {
    const cQdUnitSubAreaJpStep* sub = jpStepOf(mStation);
    const int32_t mode = sub ? sub->mGameMode : 0;
    const float length = sub && sub->mTurnFrames > 0.0f ? sub->mTurnFrames : 25.0f;
    switch (mState) {
    case CLOSED:
        showParts(closedParts(mode, mTouched != 0));
        mTouched = 0;
        if (sCollision* c = sCollision::get(); c && mpNode && mStation >= 0 && mStation < 4) {
            // The cell sits above the low 8 bits, and the player's callback shifts it back: cell 5
            // is stored as 1280. Both shifts must stay equal. Only this state registers the node,
            // so an opened panel can no longer be hit.
            mpNode->setUserDataU32(uint32_t(mCell) << 8);
            c->registerNode(mpNode, jpPayTouchGroup(mStation));
        }
        if (mTurnRequest) {
            // The highlight is taken off before the turn, since the back stays in view for its
            // first quarter.
            showParts(closedParts(mode, false));
            mQuarter = 0;
            mTurnTime = 0.0f;
            mState = TURNING;
        }
        break;
    case TURNING:
        mTurnTime = std::min(mTurnTime + mainDelta(), length);
        // The face is put on at a quarter turn, when the panel stands edge on and the swap is
        // least visible. With a length of 25 that is 6.25, so at one unit per frame the seventh
        // frame does it.
        if (!mQuarter && mTurnTime >= length / 4.0f) {
            showParts(faceParts(mode, mKind, 0));
            mQuarter = 1;
        }
        // The panel makes one full turn, not a half, and ends at yaw 0 again with its face on;
        // direction 1 turns the other way.
        mYaw = mTurnTime / length * 2.0f * kPi * (sub && sub->mTurnDirection == 1 ? -1.0f : 1.0f);
        if (mTurnTime >= length) {
            mYaw = 0.0f;
            mState = FACE_UP;
        }
        mQuat = yawQuat(mYaw);
        break;
    case FACE_UP:
        // A match requested during the turn stays pending until this state reads it.
        if (mMatchedRequest) {
            showParts(faceParts(mode, mKind, 1));
            mState = MATCHED;
        }
        break;
    default: break;
    }
    uModel::move();
}

// ---- the player ----

cQdModelJpStepPlayer::cQdModelJpStepPlayer(int32_t station, int32_t variant) : mStation(station), mVariant(variant) {
    setDrawView(stationBitMask(station));
}

cQdModelJpStepPlayer::~cQdModelJpStepPlayer() {
    delete mpNode;
    delete mpSphere;
}

void cQdModelJpStepPlayer::createPropertyList(KxPropertyList* list) {
    cUnitModelEx::createPropertyList(list);
    // The fields are registered by address, so the type tag of each must agree with its member's
    // type, and every page or group marker needs its closing one.
    list->addMarker(PT_PAGEBEGIN, "デバッグ");
    list->addMarker(PT_GROUP, "移動範囲");
    list->addField(this, PT_S32, "left", &mLeft, 0);
    list->addField(this, PT_S32, "top", &mTop, 0);
    list->addField(this, PT_S32, "right", &mRight, 0);
    list->addField(this, PT_S32, "bottom", &mBottom, 0);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "動作パラメータ");
    list->addField(this, PT_F32, "移動速度", &mSpeed, 0);
    list->addField(this, PT_F32, "落下加速度", &mGravity, 0);
    list->addField(this, PT_F32, "ジャンプ高度Ｍ", &mJumpM, 0);
    list->addField(this, PT_F32, "ジャンプ高度Ｂ", &mJumpB, 0);
    list->addField(this, PT_F32, "ジャンプ距離", &mJumpDistance, 0);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "衝突判定関連");
    list->addField(this, PT_F32, "sphere radius", &mRadius, 0);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_PAGEEND, nullptr);
}

// Asking for the motion that is already playing does nothing, so states may call this every frame
// without restarting it. The clock runs even when the model has no motion list, so the states
// still advance on time.
void cQdModelJpStepPlayer::motion(int32_t no, float frames, bool loop) {
    if (mClock.number == no && mClock.playing) return;
    mClock.play(no, frames, loop);
    mClock.speed = 1.0f;
    if (getMotionList(0)) playMotion(uint32_t(no), 10.0f, 0.0f, 1.0f, 0);
}

void cQdModelJpStepPlayer::place() {
    mQuat = yawQuat(mYaw);
}

void cQdModelJpStepPlayer::start() {
    const QdStationCharacter& ch = stationCharacter(mStation);
    cHvtSysUtility::loadModelResources(this, ch.model, ch.motions, ch.sequence);
    mpSphere = new KxGeomSphere;
    mpNode = new sCollision::Node(mpSphere, 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr);
    // Variant 2 starts on the ground in the waiting state before the celebration. The others start
    // at height 130 facing the panels: variant 1 is ready to play at once and reports its entry as
    // done, the default waits for request 0.
    mPos = {0.0f, mVariant == 2 ? 0.0f : 130.0f, 0.0f, 0.0f};
    if (mVariant == 2) {
        mYaw = 0.0f;
        motion(0, 30.0f, true);
        mState = 11;
    } else {
        mYaw = kPi;
        motion(33, 30.0f, true);
        mState = mVariant == 1 ? 2 : 0;
        if (mVariant == 1) mDone[0] = 1;
    }
    place();
    cUnitModelEx::start();
}

int32_t cQdModelJpStepPlayer::onContact(uint32_t kind, sCollision::Node*, sCollision::Node* partner, KxHitInfo*,
                                        uint32_t, uint32_t, int32_t, int32_t, uint32_t) {
    if (kind != sCollision::CONTACT_PAIR || !partner) return 0;
    mContact = 1;
    // The low 8 bits are dropped to recover the cell that the panel stored.
    mHitCell = int32_t(partner->mUserValue >> 8);
    return 1;
}

void cQdModelJpStepPlayer::requestContacts() {
    sCollision* c = sCollision::get();
    if (!c || !mpSphere || !mpNode || mStation < 0 || mStation > 3) return;
    // The sphere is moved to the current position before each request, as contacts are asked for
    // anew every frame.
    mpSphere->mSphere = {{mPos.x, mPos.y, mPos.z}, mRadius};
    c->requestContact(mpNode, jpPayTouchGroup(mStation), this,
                      static_cast<sCollision::ContactFn>(&cQdModelJpStepPlayer::onContact), 0, 0);
}

bool cQdModelJpStepPlayer::hitPressed() const {
    const cQdUnitStControlPanel* p = unitPanel(mStation);
    return p && (p->mButtonA.trigger || p->mButtonB.trigger);
}

void cQdModelJpStepPlayer::move() {
    // A hit cell survives only if a contact arrived since the last move(). Once the callbacks
    // stop, it falls back to -1 and a swing finds nothing.
    if (!mContact) mHitCell = -1;
    mContact = 0;
    mClock.advance(mainDelta());
    const cQdUnitSubAreaJpStep* sub = jpStepOf(mStation);
    const cQdUnitStControlPanel* panel = unitPanel(mStation);
    const int32_t h = panel ? panel->mHorizontal.level : 0, v = panel ? panel->mVertical.level : 0;
    const bool free = !mLocked && !subBlocked(mStation);
    const float turn = sub && sub->mTurnFrames > 0.0f ? sub->mTurnFrames : 25.0f;
    // Starts the final drop from either waiting state, 2 or 6: the fall begins at zero speed, 10
    // units further along z. The request is consumed here so that it cannot start a second drop.
    const auto finish = [this] {
        mFallVelocity = {0.0f, 0.0f, 0.0f, 0.0f};
        mFallSpeed = 0.0f;
        mPos.z += 10.0f;
        mRequest[2] = 0;
        mState = 8;
    };
    switch (mState) {
    case 0:
        if (mRequest[0]) mRequest[0] = 0, mState = 1;
        break;
    case 1:
        mDone[0] = 1;
        mState = 2;
        break;
    case 2:
        motion(33, 30.0f, true);
        if (mRequest[2]) {
            finish();
            break;
        }
        if (!free) break;
        if (h) mFacing = h < 0 ? 0 : 1;
        if (hitPressed()) {
            mRepeat = 0;
            motion(36, kHitFrames, false);
            mState = 5;
        } else if (h || v) {
            mState = 3;
        }
        break;
    case 3: {
        const float d = mDeltaTime;
        mPos.x = std::clamp(mPos.x + float(h) * mSpeed * d, float(mLeft), float(mRight));
        mPos.y = std::clamp(mPos.y + float(v) * mSpeed * d, float(mBottom), float(mTop));
        // Vertical input wins when both axes are pressed, so a diagonal walk plays motion 34.
        // Speed and step flags are set only when the motion changes, since motion() puts the speed
        // back to 1.
        if (v || h) {
            const int32_t no = v ? 34 : 35;
            if (mClock.number != no) {
                motion(no, kWalkFrames, true);
                mClock.speed = 1.7f;
                mStepArmed[0] = mStepArmed[1] = 1;
            }
        }
        const float f = mClock.frame;
        // Each walk cycle of 20 frames has two footfalls. A window of frames is tested rather than
        // an exact one, because the clock can step past a single value; the armed flag keeps it to
        // one sound per window, and leaving the window arms both again.
        if (f >= 5.0f && f < 8.0f) {
            if (mStepArmed[0]) chanceSe(mStation, 2, 16), mStepArmed[0] = 0;
        } else if (f >= 15.0f && f < 18.0f) {
            if (mStepArmed[1]) chanceSe(mStation, 2, 17), mStepArmed[1] = 0;
        } else {
            mStepArmed[0] = mStepArmed[1] = 1;
        }
        if (!free) break;
        if (h) mFacing = h < 0 ? 0 : 1;
        if (hitPressed()) {
            mRepeat = 0;
            motion(36, kHitFrames, false);
            mState = 5;
        } else if (!h && !v) {
            mState = 2;
        }
        break;
    }
    case 5:
        // A press during the swing is remembered and becomes the next swing, unless this one hits.
        if (hitPressed()) mRepeat = 1;
        if (!mClock.reached(10.0f)) break;
        if (mClock.frame < 10.0f + mainDelta() || mClock.ended()) {
            if (uEffect* fx = cHvtSysUtility::newEffect("QD/cmn/eff/efl/eff_kg_hit", stationBitMask(mStation))) {
                fx->mPos = {mPos.x, mPos.y + 30.0f, mPos.z, 0.0f};
                cQdUnitSubAreaJpStep* owner = jpStepOf(mStation);
                // The sub-area owns the effect once it accepts it; a refused one is deleted here.
                if (!owner || !owner->addOwnedUnit(fx, 11)) delete fx;
            }
            chanceSe(mStation, 2, 18);
        }
        // The swing is judged at frame 10. A touched panel freezes the player's position in mHeld
        // as the start of the turn, and the player then waits for the sub-area's answer.
        if (mHitCell >= 0) {
            mHeld = mPos;
            mTurnTime = 0.0f;
            motion(33, 30.0f, true);
            mState = 6;
        } else if (mRepeat) {
            mRepeat = 0;
            // The clock is started directly because motion() would ignore a swing that is still
            // playing. Starting at frame 5 leaves 5 frames to the next hit instead of 10.
            mClock.play(36, kHitFrames, false);
            mClock.frame = 5.0f;
            if (getMotionList(0)) playMotion(36, 0.0f, 5.0f, 1.0f, 0);
        } else {
            mState = 2;
        }
        break;
    case 6:
        // The drop is tested before the turn, so if both requests are set the player falls.
        if (mRequest[2]) {
            finish();
        } else if (mRequest[1]) {
            mRequest[1] = 0;
            mState = 7;
        }
        break;
    case 7: {
        mTurnTime = std::min(mTurnTime + mainDelta(), turn);
        const float a = mTurnTime / turn * 2.0f * kPi * (sub && sub->mTurnDirection == 1 ? -1.0f : 1.0f);
        const int32_t cell = sub ? sub->mPanelId : -1;
        const float cx = cell >= 0 ? cQdUnitSubAreaJpStep::cellX(cell) : mHeld.x;
        const float cz = cQdUnitSubAreaJpStep::kCellZ;
        // Swings the player round the vertical axis through the panel's cell, starting from mHeld.
        // If he stands 4 beside the centre and 10 in front of it, a quarter turn puts him at x =
        // cx + 10 and z = cz - 4. Without a valid cell the centre takes his own x.
        mPos.x = cx + std::cos(a) * (mHeld.x - cx) + std::sin(a) * (mHeld.z - cz);
        mPos.z = cz + std::cos(a) * (mHeld.z - cz) - std::sin(a) * (mHeld.x - cx);
        mPos.y = mHeld.y;
        mYaw = kPi + a;
        if (mTurnTime >= turn) {
            // The held values are written back exactly, so rounding in the sine and cosine does
            // not add up over many turns.
            mYaw = kPi;
            mPos = mHeld;
            mDone[1] = 1;
            mState = 2;
        }
        break;
    }
    case 8:
        motion(11, 30.0f, true);
        mYaw = mFacing == 1 ? 1.0821042f : -1.0821042f;
        // The speed grows by gravity and is added to the height as it is, once per frame. With a
        // frame time of 1 the first frames drop g, 2g and 3g; the height is held at 0, which also
        // ends the fall.
        mFallSpeed -= mGravity * mDeltaTime;
        mPos.y = std::max(mPos.y + mFallSpeed, 0.0f);
        mPos.x += mFallVelocity.x;
        mPos.z += mFallVelocity.z;
        if (mPos.y <= 0.0f) {
            chanceSe(mStation, 2, 4);
            motion(12, kLandFrames, false);
            mState = 9;
        }
        break;
    case 9:
        if (mClock.ended()) {
            mTurnTime = 0.0f;
            motion(102, 20.0f, false);
            mState = 10;
        }
        break;
    case 10:
        mTurnTime = std::min(mTurnTime + mainDelta(), 20.0f);
        // Turns the player to the front in 20 frames, 3.125 degrees each: 62.5 - 3.125 * 20 = 0.
        // The sign follows the side he last faced, as in the fall.
        mYaw = (mFacing == 1 ? 62.5f - 3.125f * mTurnTime : 3.125f * mTurnTime - 62.5f) * kPi / 180.0f;
        if (mTurnTime >= 20.0f) {
            motion(0, 30.0f, true);
            mYaw = 0.0f;
            mDone[2] = 1;
            mState = 11;
        }
        break;
    case 11:
        if (mRequest[3]) {
            mRequest[3] = 0;
            mYaw = 0.0f;
            motion(53, kCelebrateFrames, false);
            mState = 12;
        }
        break;
    case 12:
        if (mClock.ended()) mDone[3] = 1;
        break;
    default: break;
    }
    // Contacts are requested only where a hit may matter, and after the switch, so the sphere uses
    // the position just computed.
    if (mState == 2 || mState == 3 || mState == 5 || mState == 6) requestContacts();
    place();
    cUnitModelEx::move();
}

// ---- the picture over a panel ----

const char* cQdGuiJpStepPanel::pictureAnimation(int32_t picture) {
    // The index is the picture number, not the number in the name: picture 4 plays i10_pair. The
    // first two are turn pictures, the rest pairs.
    static const char* const kAnims[13] = {"i01_turn", "i02_turn", "i01_pair", "i02_pair", "i10_pair",
                                           "i11_pair", "i05_pair", "i06_pair", "i07_pair", "i08_pair",
                                           "i09_pair", "i03_pair", "i04_pair"};
    return picture >= 0 && picture < 13 ? kAnims[picture] : nullptr;
}

void cQdGuiJpStepPanel::start() {
    chanceSetLayout(this, kLayout);
    setAnimSlotCount(1);
    setPlay(1);
    cUnitGuiEx::start();
}

void cQdGuiJpStepPanel::move() {
    // The flag makes the stop happen once per picture; showKind() clears it for the next one.
    if (!mFinished && chanceSlotEnded(this)) {
        mFinished = 1;
        stopAnim(0);
    }
    cUnitGuiEx::move();
}

void cQdGuiJpStepPanel::showKind(int32_t picture) {
    const char* anim = pictureAnimation(picture);
    // An unknown picture leaves the current one and its state untouched.
    if (!anim) return;
    mPicture = picture;
    mFinished = 0;
    playAnim(0, anim, 1);
}

// ---- the explanation ----

void cQdGuiJpStepInstruction::start() {
    chanceSetLayout(this, kLayout);
    setAnimSlotCount(1);
    setPlay(1);
    cUnitGuiEx::start();
}

void cQdGuiJpStepInstruction::move() {
    // A block stops the pages and their timer, but the base move() below still runs.
    if (!subBlocked(mStation)) {
        cQdUnitSatelliteManager* m = nQdParty::manager(mStation);
        cQdUnitStControlPanel* panel = m ? m->mControlPanel : nullptr;
        const bool a = panel && panel->mButtonA.trigger;
        switch (mState) {
        case 0:
            chanceSe(mStation, 1, 24);
            playAnim(0, "p0_begin", 1);
            mState = 1;
            break;
        case 1:
            if (!chanceSlotEnded(this)) break;
            if (panel) {
                panel->endPrompt();
                panel->showPrompt(3);
            }
            if (m) m->setStartLamp(3), m->setBetLamp(0);
            playAnim(0, "p0_loop", -1);
            mTimer = 0.0f;
            mState = 2;
            break;
        case 2:
        case 3:
        case 4:
        case 5: {
            mTimer += qdFrameSeconds();
            // Each page stays for 4 seconds or until button A is pressed. State 2 leaves the
            // opening loop for page 1 and state 5 moves to page 4, so without a press five waits
            // make about 20 seconds before the closing animation.
            if (mTimer < 4.0f && !a) break;
            static const char* const kPages[4] = {"p1_loop", "p2_loop", "p3_loop", "p4_loop"};
            chanceSe(mStation, 1, 23);
            playAnim(0, kPages[mState - 2], -1);
            mTimer = 0.0f;
            ++mState;
            break;
        }
        case 6:
            mTimer += qdFrameSeconds();
            if (mTimer < 4.0f && !a) break;
            // The prompt and lamps set in state 1 are taken back before the closing animation, so
            // none of them outlasts the explanation.
            if (panel) panel->endPrompt();
            if (m) m->setStartLamp(0), m->setBetLamp(0);
            chanceSe(mStation, 1, 25);
            playAnim(0, "p0_end", 1);
            mState = 7;
            break;
        case 7:
            if (!chanceSlotEnded(this)) break;
            mDone = 1;
            mState = 8;
            break;
        default: break;
        }
    }
    cUnitGuiEx::move();
}
