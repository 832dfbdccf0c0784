/*
 * Runs the playable part of one station's balloon stage. The manager turns a pattern into
 * balloons, which then drift on their own and register a collision sphere as they move. The
 * character raises the cannon, lets the player turn it, and on a button press flies along the
 * barrel's line while sweeping a capsule ahead of itself. Contact only marks the balloon's node:
 * sync() turns the mark into mHit, the balloon's next move() pops it, and the manager adds its
 * value once. Units made here are handed to the station's sub area, and a pointer is null when
 * that failed.
 */
#include "game/chance/cQdUnitChanceBalloonUnits.h"

#include "engine/collision/KxGeomShapes.h"
#include "engine/collision/KxRandom.h"
#include "engine/collision/sCollisionNode.h"
#include "engine/effect/unit/uEffect.h"
#include "engine/gui/rGUI.h"
#include "engine/model/rMotionList.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/cabinet/cQdUnitSound.h"
#include "game/cabinet/cQdUnitStControlPanel.h"
#include "game/chance/cQdUnitChanceGui.h"
#include "game/chance/cQdUnitJpPayObjects.h"
#include "game/party/QdPartyLinks.h"
#include "game/shell/QdUnitLists.h"
#include "game/shell/cHvtSysUtility.h"
#include "game/shell/cQdUnitSubAreaBase.h"

#include <cmath>

KX_IMPLEMENT_CLASS(cQdUnitChanceBalloonObjectBalloon, cUnit)
KX_IMPLEMENT_CLASS(cQdUnitChanceBalloonObjectCannon, cUnit)
KX_IMPLEMENT_CLASS(cQdModelChanceBalloonPlayer, cUnitModelEx)
KX_IMPLEMENT_CLASS(cQdUnitChanceBalloonBalloonManager, cUnit)

namespace balloonunits {

constexpr float kPi = 3.14159265f;
constexpr float kRate = cQdModelChanceBalloonPlayer::kFrameRate;
// A motion's length when the pack lacks it.
constexpr float kFrames = 20.0f;
// Both part tables are indexed by station: station 1, for example, shows part 19 on the base and
// barrel and part 18 on the guide.
constexpr uint32_t kCannonPart[4] = {17, 19, 18, 20};
constexpr uint32_t kGuidePart[4] = {16, 18, 17, 19};
// Both motion tables are indexed by the cannon's state. A fired cannon (2) plays motion 1 on the
// base and on the guide, while a ready one (0) plays motion 2 on the base and 0 on the guide.
constexpr uint32_t kBaseMotion[3] = {2, 0, 1};
constexpr uint32_t kGuideMotion[3] = {0, 0, 1};

// Hands a new unit over to the station's sub area. If there is no sub area or it refuses the unit,
// the unit is deleted and null comes back, so callers must keep the returned pointer and not the
// one they passed in.
template <class T>
T* onStation(int32_t station, T* unit, uint32_t line, bool owned = false) {
    cQdUnitSubAreaBase* sub = nQdParty::stationSubArea(station);
    if (unit && sub && (owned ? sub->addOwnedUnit(unit, line) : sub->addUnit(unit, line))) return unit;
    delete unit;
    return nullptr;
}

// Reads a joint's position from the translation row of its matrix. The fallback covers a null
// unit, a model that did not load and a joint number the model lacks, so callers always get a
// usable point.
vector4 jointOr(uModel* m, int32_t no, const vector4& fallback) {
    if (!m || !m->mpModel || m->mJointNum == 0 || !m->getJointByNo(uint32_t(no))) return fallback;
    const matrix44& w = m->getJointMatrix(no);
    return {w.m[3][0], w.m[3][1], w.m[3][2], 0.0f};
}

// The effect is added as an owned unit and its pointer is dropped, so nothing in these units can
// stop or move it afterwards.
void effect(int32_t station, const char* list, const vector4& at, float roll = 0.0f, float scale = 1.0f) {
    if (uEffect* e = cHvtSysUtility::newEffect(list, stationBitMask(station))) {
        e->mPos = {at.x, at.y, at.z, 0.0f};
        if (roll != 0.0f) e->setAngle(vector3{0.0f, 0.0f, roll, 0.0f});
        e->mScale = {scale, scale, scale, 0.0f};
        onStation(station, e, 15, true);
    }
}

uint32_t sign(float x) { return x < 0.0f ? 1u : 0u; }

} // namespace balloonunits

// Two bits are set aside per station, so station 2 gives 1 << 4 = 16. Any other station number
// gives 0, which the callers take to mean that no collision is to be registered or requested.
uint32_t balloonChannel(int32_t station) { return station >= 0 && station < 4 ? 1u << (2 * station) : 0u; }

// ---- the balloon ----

cQdUnitChanceBalloonObjectBalloon::cQdUnitChanceBalloonObjectBalloon(int32_t station, uint32_t value, uint32_t column,
                                                                     uint32_t flag)
    : mStation(station), mValue(value), mColumn(column), mFlag(flag) {}

// The node is built on the sphere, so it is deleted first.
cQdUnitChanceBalloonObjectBalloon::~cQdUnitChanceBalloonObjectBalloon() {
    delete mpNode;
    delete mpSphere;
}

void cQdUnitChanceBalloonObjectBalloon::start() {
    cUnit::start();
    auto* m = new cUnitModelEx;
    cHvtSysUtility::loadModelResources(m, "QD/mini/c_game00/mod/obj/balloon/balloon",
                                       "QD/mini/c_game00/mot/obj/balloon/balloon",
                                       "QD/mini/c_game00/mod/obj/balloon/balloon");
    // The value's digit (parts 16-24) and its colour (25 for one medal, 26 for more).
    uint32_t off = 0;
    // Part 15 + value stays on and the other digits go off. A value of 3 leaves part 18 and colour
    // part 26 showing; a value outside 1 to 9 shows no digit at all.
    for (uint32_t b = 16; b <= 24; ++b)
        if (b != 15 + mValue) off |= 1u << b;
    off |= mValue >= 2 ? 1u << 25 : 1u << 26;
    m->setSequenceOverride(0, off, 0);
    for (uint32_t b = 16; b <= 26; ++b) m->setPartsDisp((off & (1u << b)) == 0, b);
    m->playMotion(0, 10.0f, 0.0f, 1.0f, 0);
    m->mPos = {mPosition.x, mPosition.y, mPosition.z, 0.0f};
    m->mLightGroup = 0x1000;
    m->setDrawView(stationBitMask(mStation));
    mpModel = balloonunits::onStation(mStation, m, 13);
    mpSphere = new KxGeomSphere;
    mpNode = new sCollision::Node(mpSphere, 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr);
    mpNode->setUserDataPtr(this);
    mpNode->setOwner(this, static_cast<sCollision::ContactFn>(&cQdUnitChanceBalloonObjectBalloon::onTouched));
    mpNode->setUserDataU32(0);
}

// Runs as the contact callback and changes nothing but the node's user value. The game state
// follows later in sync(), so the balloon is not altered in the middle of a collision pass.
int32_t cQdUnitChanceBalloonObjectBalloon::onTouched(uint32_t kind, sCollision::Node* self, sCollision::Node*,
                                                     KxHitInfo*, uint32_t, uint32_t, int32_t, int32_t, uint32_t) {
    if (kind == sCollision::CONTACT_PARTNER && self) self->setUserDataU32(kTouched);
    return 1;
}

// A balloon that was hit stops drifting and pops on its next move. Both early returns skip
// updateCollision(), so it is no longer registered and cannot be struck a second time. The model
// is only hidden here; kill() removes it.
void cQdUnitChanceBalloonObjectBalloon::move() {
    if (mPopped) return;
    if (mHit) {
        mPopped = 1;
        chanceShow(mpModel, false);
        spawnHitEffect();
        showValueLabel();
        return;
    }
    // The drift speed is in units per second, while moveHorizontal() takes a distance, hence the
    // division by the frame rate.
    moveHorizontal(mDriftSpeed / balloonunits::kRate);
    updateCollision();
}

// Latches the contact mark into mHit. This has to happen before the next updateCollision(), which
// clears the mark; mHit itself is never reset.
void cQdUnitChanceBalloonObjectBalloon::sync() {
    if (!mHit && mpNode && (mpNode->mUserValue & kTouched)) mHit = 1;
}

// Folded in one step: a step of any size ends inside the bounds.
void cQdUnitChanceBalloonObjectBalloon::moveHorizontal(float dx) {
    // The speed changes sign when the drift reports a turn, so later steps carry on in the new
    // direction. The model is moved along here because updateCollision() reads the sphere's centre
    // from its joint.
    const chballoon::Drift d = chballoon::drift(mPosition.x, dx, mLeft, mRight);
    if (d.flipped) mDriftSpeed = -mDriftSpeed;
    mPosition = {d.x, mPosition.y, mPosition.z, 0.0f};
    if (mpModel) mpModel->mPos = {mPosition.x, mPosition.y, mPosition.z, 0.0f};
}

void cQdUnitChanceBalloonObjectBalloon::updateCollision() {
    sCollision* c = sCollision::get();
    if (!mpNode || !mpSphere) return;
    // Last frame's mark is cleared before the node is registered again, otherwise an old contact
    // would be read as a new one.
    mpNode->setUserDataU32(0);
    const vector4 j = balloonunits::jointOr(mpModel, 0, mPosition);
    // The sphere is flattened to z = 0. Balloons sit at z -80 or -100 and the character's capsule
    // is flattened too, so hits depend on x and y alone.
    mpSphere->mSphere = {{j.x, j.y, 0.0f}, kRadius};
    if (c && balloonChannel(mStation)) c->registerNode(mpNode, balloonChannel(mStation));
}

void cQdUnitChanceBalloonObjectBalloon::spawnHitEffect() {
    balloonunits::effect(mStation, "QD/cmn/eff/efl/eff_hit_e", mPosition);
    chanceSe(mStation, 10, 66);
}

// The guard keeps it to one label per balloon. The label is placed once and does not follow
// anything, which suits a balloon that has stopped.
void cQdUnitChanceBalloonObjectBalloon::showValueLabel() {
    if (mpLabel) return;
    auto* g = new cUnitGuiEx;
    chanceSetLayout(g, "QD/cmn/txt/gui/get_dmg");
    g->setDrawView(stationBitMask(mStation));
    g->mPriority = 0xa001;
    g->setAnimSlotCount(1);
    g->stopAnim(0);
    g->setAnimFrame(0, 0.0f);
    g->setPlay(1);
    g->playAnim(0, "dmg_b_loop", 1);
    g->setAnimVariable(0, 1, int32_t(mValue));
    // The station screen (960 x 540) spans x -403..403 and y -23..423 of the stage.
    mLabelPosition = {(mPosition.x + 403.0f) * 1.191067f, (1.0f - (mPosition.y + 23.0f) * 0.0022421526f) * 540.0f,
                      0.0f, 0.0f};
    // Stage point (0, 200) lands at (480, 270), the middle of the station screen. Stage y grows
    // upwards and screen y downwards, so y = -23 gives 540 and y = 423 gives about 0.
    g->mPosition = mLabelPosition;
    mpLabel = balloonunits::onStation(mStation, g, 15);
}

void cQdUnitChanceBalloonObjectBalloon::kill() {
    killAndClear(mpModel);
    killAndClear(mpLabel);
    // The node may be held by this frame's pass until the unit's memory goes.
    cUnit::kill();
}

// ---- the cannon ----

void cQdUnitChanceBalloonObjectCannon::start() {
    // The base is this unit itself; barrel, gear and guide are separate units parented to its
    // joint 100. They must exist before resetParts(), setAngle() and playMotionSet() below, which
    // set them up.
    cHvtSysUtility::loadModelResources(this, "QD/mini/c_game00/mod/obj/cannon/base/cannon_base",
                                       "QD/mini/c_game00/mot/obj/cannon/base/cannon_base", nullptr);
    mLightGroup = 2;
    const uint32_t view = stationBitMask(mStation);
    setDrawView(view);
    const auto part = [this, view](const char* model, const char* motions, uint32_t light, uint32_t line) {
        auto* m = new cUnitModelEx;
        cHvtSysUtility::loadModelResources(m, model, motions, nullptr);
        m->mLightGroup = light;
        m->setDrawView(view);
        m->mpParent = this;
        m->mParentNo = kMuzzleJoint;
        return balloonunits::onStation(mStation, m, line);
    };
    mpBarrel = part("QD/mini/c_game00/mod/obj/cannon/barrel/cannon_barrel",
                    "QD/mini/c_game00/mot/obj/cannon/barrel/cannon_barrel", 2, 13);
    mpGear = part("QD/mini/c_game00/mod/obj/cannon/gear/cannon_gear", "QD/mini/c_game00/mot/obj/cannon/gear/cannon_gear",
                  2, 13);
    mpGuide = part("QD/jp/mod/obj/obj_cannon_guide/CANNON_GUIDE",
                   "QD/mini/c_game00/mot/obj/obj_cannon_guide/jp_cannon_guide", 1, 15);
    if (mpGuide) {
        mpGuide->mPos = {0.0f, 30.5f, 0.0f, 0.0f};
        mpGuide->setAngle(vector3{0.0f, balloonunits::kPi, 0.0f, 0.0f});
        // The guide stays hidden until the character is inside the cannon and aiming is about to
        // begin.
        chanceShow(mpGuide, false);
    }
    resetParts(false);
    // The character may have set mBasePosition before this start ran, so the position is taken
    // from there.
    mPos = {mBasePosition.x, mBasePosition.y, mBasePosition.z, 0.0f};
    setAngle(mAngle);
    playMotionSet(mState);
    // From here on getMuzzlePosition() reads the joint instead of returning the base position.
    mStarted = 1;
    cUnitModelEx::start();
}

// Switches the cannon between its neutral look (part 16, no guide part) and the station's own
// parts. All parts are cleared first so that the previous choice does not stay visible. The mask
// with 3 keeps the table index in range for any station number. Activating also restarts the
// motions and spawns the ready effect.
void cQdUnitChanceBalloonObjectCannon::resetParts(bool active) {
    const uint32_t s = uint32_t(mStation) & 3;
    const uint32_t part = active ? balloonunits::kCannonPart[s] : 16;
    setAllParts(0);
    setPartsDisp(true, 0);
    setPartsDisp(true, part);
    if (mpBarrel) {
        mpBarrel->setAllParts(0);
        mpBarrel->setPartsDisp(true, part);
    }
    if (mpGear) mpGear->setAllParts(1);
    if (mpGuide) {
        mpGuide->setAllParts(0);
        if (active) mpGuide->setPartsDisp(true, balloonunits::kGuidePart[s]);
    }
    if (active) {
        playMotion(0, 10.0f, 0.0f, 1.0f, 0);
        if (mpGuide) mpGuide->playMotion(0, 10.0f, 0.0f, 1.0f, 0);
        spawnReadyEffect();
    }
}

// States above 2 are treated as 0. Barrel and gear get a motion only for the shot, so in other
// states they are left as they are.
void cQdUnitChanceBalloonObjectCannon::playMotionSet(uint32_t state) {
    const uint32_t k = state < 3 ? state : 0;
    playMotion(balloonunits::kBaseMotion[k], 10.0f, 0.0f, 1.0f, 0);
    if (state == 2) {
        if (mpBarrel) mpBarrel->playMotion(0, 10.0f, 0.0f, 1.0f, 0);
        if (mpGear) mpGear->playMotion(0, 10.0f, 0.0f, 1.0f, 0);
    }
    if (mpGuide) mpGuide->playMotion(balloonunits::kGuideMotion[k], 10.0f, 0.0f, 1.0f, 0);
}

// Turns the parts about the muzzle joint; angle 0 points straight up and positive angles lean
// left. The gear turns twice as far as the barrel. The guide rides on a circle of radius 30.5, so
// at 45 degrees it sits at about (-21.6, 21.6). It is also turned half round on y, which reverses
// its roll and is why it takes -a.
void cQdUnitChanceBalloonObjectCannon::setAngle(float a) {
    mAngle = a;
    if (mpBarrel) mpBarrel->setAngle(vector3{0.0f, 0.0f, a, 0.0f});
    if (mpGear) mpGear->setAngle(vector3{0.0f, 0.0f, 2.0f * a, 0.0f});
    if (mpGuide) {
        mpGuide->mPos = {-30.5f * std::sin(a), 30.5f * std::cos(a), 0.0f, 0.0f};
        mpGuide->setAngle(vector3{0.0f, balloonunits::kPi, -a, 0.0f});
    }
}

// Before start() the joint has no usable pose, so the base position stands in. Afterwards the
// joint is read afresh on every call, with the unit's own position as the fallback.
vector4 cQdUnitChanceBalloonObjectCannon::getMuzzlePosition() {
    if (!mStarted) return mBasePosition;
    mMuzzlePosition = balloonunits::jointOr(this, kMuzzleJoint, {mPos.x, mPos.y, mPos.z, 0.0f});
    return mMuzzlePosition;
}

void cQdUnitChanceBalloonObjectCannon::spawnReadyEffect() {
    balloonunits::effect(mStation, "QD/cmn/eff/efl/eff_taiho_c", getMuzzlePosition());
}

void cQdUnitChanceBalloonObjectCannon::spawnFireEffect() {
    balloonunits::effect(mStation, "QD/cmn/eff/efl/eff_taiho_a", getMuzzlePosition(), mAngle);
}

// The request flag is not cleared; moving from state 0 to 2 is what limits the cannon to one shot.
void cQdUnitChanceBalloonObjectCannon::move() {
    if (mFireRequest && mState == 0) {
        mState = 2;
        playMotionSet(2);
        spawnFireEffect();
    }
    cUnitModelEx::move();
}

void cQdUnitChanceBalloonObjectCannon::kill() {
    killAndClear(mpBarrel);
    killAndClear(mpGear);
    killAndClear(mpGuide);
    cUnitModelEx::kill();
}

// ---- the character ----

namespace balloonunits {

// Indexed by station; stations 1 and 3 share a pack.
const char* const kGameMotions[4] = {
    "QD/mini/c_game00/mot/play/renzil/c_game00_renzil", "QD/mini/c_game00/mot/play/pelk/c_game00_pelk",
    "QD/mini/c_game00/mot/play/brem/c_game00_brem", "QD/mini/c_game00/mot/play/pelk/c_game00_pelk"};

} // namespace balloonunits

cQdModelChanceBalloonPlayer::~cQdModelChanceBalloonPlayer() {
    delete mpNode;
    delete mpCapsule;
}

// Starts a motion and a matching clock. The state machine waits on the clock and not on the model,
// so a motion that is missing or has no length still ends, after 20 frames, and ENTRY cannot hang
// on it.
void cQdModelChanceBalloonPlayer::playNo(uint32_t no, float interpolation) {
    mMotionNo = no;
    float frames = balloonunits::kFrames;
    if (playMotion(no, interpolation, 0.0f, 1.0f, 0) && getMotion(0).mFrameMax > 0.0f) frames = getMotion(0).mFrameMax;
    mMotion.clock.play(int32_t(no), frames, false);
}

// An out-of-range station borrows station 0's character files. The cannon is created before
// setBasePosition() is called, so that the position reaches it as well.
void cQdModelChanceBalloonPlayer::start() {
    const int32_t s = mStation >= 0 && mStation < 4 ? mStation : 0;
    const QdStationCharacter& c = stationCharacter(s);
    cHvtSysUtility::loadModelResources(this, c.model, balloonunits::kGameMotions[s], c.sequence);
    mLightGroup = 2;
    setDrawView(stationBitMask(mStation));
    auto* cannon = new cQdUnitChanceBalloonObjectCannon(mStation);
    mpCannon = balloonunits::onStation(mStation, cannon, 12);
    mpCapsule = new KxGeomCapsule;
    mpNode = new sCollision::Node(mpCapsule, 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr);
    mpNode->setUserDataPtr(this);
    mpNode->setUserDataU32(0);
    uint32_t off = 0;
    // These parts are masked off through the sequence override, given as one bit per part.
    for (uint32_t b : {17u, 18u, 20u, 21u, 23u, 24u}) off |= 1u << b;
    setSequenceOverride(0, off, 0);
    playNo(mMotionNo, 10.0f);
    setBasePosition(vector3{230.0f, 0.0f, 0.0f, 0.0f});
    mMaxAngle = 1.0995574f;
    mMinAngle = 0.0f;
    mReady = 1;
    cUnitModelEx::start();
}

// Stores the base and moves whatever still depends on it. Up to ENTRY the character stays at the
// origin; from IN_CANNON to AIM it sits at the muzzle. Once in flight only the stored value
// changes, so the flight path is not disturbed.
void cQdModelChanceBalloonPlayer::setBasePosition(const vector3& p) {
    mBasePosition = {p.x, p.y, p.z, 0.0f};
    if (mState >= FLIGHT) return;
    if (mpCannon) {
        mpCannon->mBasePosition = mBasePosition;
        mpCannon->mPos = {p.x, p.y, p.z, 0.0f};
    }
    if (mState <= ENTRY) {
        mPos = {0.0f, 0.0f, 0.0f, 0.0f};
        return;
    }
    const vector4 muzzle = mpCannon ? mpCannon->getMuzzlePosition() : mBasePosition;
    mPos = {muzzle.x, muzzle.y, muzzle.z, 0.0f};
}

// The flag pairs each stop with a start, so calling this when no turn sound is playing does
// nothing.
void cQdModelChanceBalloonPlayer::stopTurnSound() {
    if (!mTurnSoundOn) return;
    mTurnSoundOn = 0;
    if (cQdUnitSound* s = nQdParty::sound(); s && mStation >= 0 && mStation < 4) s->stopStationSe(uint32_t(mStation), 10, 63);
}

// Applies mAim to the cannon and to the character's roll together, leaving the character's other
// two angles alone.
void cQdModelChanceBalloonPlayer::followAngle() {
    if (mpCannon) mpCannon->setAngle(mAim);
    const vector3 a = getAngle();
    setAngle(vector3{a.x, a.y, mAim, 0.0f});
}

// Steps the state machine once per frame with a fixed 1/30 second. The usual path is WAIT, ENTRY,
// IN_CANNON, RAISE, AIM, FLIGHT, DONE; running out of time in AIM goes straight to DONE. A flight
// under way is not cut short by mTimeUp, which is looked at again only in DONE.
void cQdModelChanceBalloonPlayer::move() {
    const float step = 1.0f / kFrameRate;
    mMotion.advance(1.0f);
    switch (mState) {
    case WAIT:
        if (mStart) {
            playNo(1, 10.0f);
            mTimer = 0.0f;
            mState = ENTRY;
        }
        break;
    case ENTRY:
        // Holds until the climbing motion has ended, then for half a second more, about 15 frames.
        if (!mMotion.ended() && mMotion.number() == 1) break;
        mTimer += step;
        if (mTimer < 0.5f) break;
        mTimer = 0.0f;
        mState = IN_CANNON;
        // Called again with the same point because mState has just changed: the character now
        // moves from the origin to the muzzle.
        setBasePosition(vector3{mBasePosition.x, mBasePosition.y, mBasePosition.z, 0.0f});
        if (mpCannon) {
            mpCannon->resetParts(true);
            chanceShow(mpCannon->mpGuide, true);
        }
        chanceSe(mStation, 10, 65);
        {
            const int32_t s = mStation >= 0 && mStation < 4 ? mStation : 0;
            cResource* r = cHvtSysUtility::loadResource(stationCharacter(s).motions, &rMotionList::DTI);
            // The list is replaced before playNo(0), since motions 0 and 23 are looked up in this
            // one, while motion 1 came from the pack loaded in start().
            setMotionList(kxCast<rMotionList>(r), 0);
            if (r) r->release();
        }
        playNo(0, 0.0f);
        setAngle(vector3{0.0f, -balloonunits::kPi / 2.0f, 0.0f, 0.0f});
        // Zero scale keeps the character out of sight in the barrel until FLIGHT makes it grow.
        mScale = {0.0f, 0.0f, 0.0f, 0.0f};
        break;
    case IN_CANNON:
        mTimer += step;
        if (mTimer >= 0.5f) mState = RAISE;
        break;
    case RAISE:
        // At 60 degrees per second each frame adds 2 degrees. The 23rd frame would reach 46, so
        // the angle is set to exactly 45 and aiming opens.
        mAim += mTurnSpeed / kFrameRate;
        if (mAim < 0.7853982f) {
            if (!mTurnSoundOn) {
                chanceSe(mStation, 10, 63);
                mTurnSoundOn = 1;
            }
        } else {
            mAim = 0.7853982f;
            stopTurnSound();
            mAimReady = 1;
            mState = AIM;
        }
        followAngle();
        break;
    case AIM: {
        // Tested before mPaused, so time running out ends the aiming even during a pause.
        if (mTimeUp) {
            mState = DONE;
            if (mpCannon) chanceShow(mpCannon->mpGuide, false);
            stopTurnSound();
            break;
        }
        if (mPaused) break;
        cQdUnitSatelliteManager* m = nQdParty::manager(mStation);
        const cQdUnitStControlPanel* panel = m ? m->mControlPanel : nullptr;
        // Bit 2 of mInputFlags allows firing and bit 1 allows turning. Firing is tested first, so
        // a frame with both a press and a held direction fires at the angle already shown.
        if ((mInputFlags & 2) && panel && (panel->mButtonA.trigger || panel->mButtonB.trigger)) {
            mState = FLIGHT;
            playNo(23, 0.0f);
            if (mpCannon) {
                // The cannon acts on this in its own move(), which plays the shot and its effect.
                mpCannon->mFireRequest = 1;
                chanceShow(mpCannon->mpGuide, false);
            }
            stopTurnSound();
            chanceSe(mStation, 10, 64);
            // The character now lies along the barrel, head first.
            const vector3 a = getAngle();
            setAngle(vector3{mAim - balloonunits::kPi / 2.0f, a.y, a.z, 0.0f});
            if (mpCannon) {
                const vector4 muzzle = mpCannon->getMuzzlePosition();
                mPos = {muzzle.x, muzzle.y, muzzle.z, 0.0f};
            }
            break;
        }
        if (!(mInputFlags & 1)) break;
        const float turn = mTurnSpeed / kFrameRate;
        const int32_t dir = panel ? panel->mHorizontal.level : 0;
        const float before = mAim;
        // Left raises the angle up to 63 degrees and right lowers it to upright.
        if (dir < 0) mAim = std::fmin(mAim + turn, mMaxAngle);
        else if (dir > 0) mAim = std::fmax(mAim - turn, mMinAngle);
        // Comparing the angle itself, and not the input, also silences the turn sound when the
        // cannon is held against a limit.
        if (mAim != before) {
            if (!mTurnSoundOn) {
                chanceSe(mStation, 10, 63);
                mTurnSoundOn = 1;
            }
        } else {
            stopTurnSound();
        }
        followAngle();
        break;
    }
    case FLIGHT: {
        // Grows in four frames, 0.25, 0.45, 0.7 and 1.0. Each threshold lies between two of these
        // sizes, so the current scale alone tells which step comes next.
        if (mScale.x < 0.2f) mScale = {0.25f, 0.25f, 0.25f, 0.0f};
        else if (mScale.x < 0.4f) mScale = {0.45f, 0.45f, 0.45f, 0.0f};
        else if (mScale.x < 0.6f) mScale = {0.7f, 0.7f, 0.7f, 0.0f};
        else if (mScale.x < 0.8f) mScale = {1.0f, 1.0f, 1.0f, 0.0f};
        if (mFlightOver) break;
        // The sweep is set up before the position changes, so that it starts where this frame's
        // step starts.
        updateSweep();
        const float d = mFlightSpeed / kFrameRate;
        mDistance += d;
        // At 45 degrees a step of 33.3 moves the character about 23.6 left and 23.6 up.
        mPos.x += -std::sin(mAim) * d;
        mPos.y += std::cos(mAim) * d;
        // Only the left and top edges are tested, because an aim between 0 and 63 degrees never
        // leads right or down.
        if (mPos.x <= -450.0f || mPos.y >= 550.0f) {
            mFlightOver = 1;
            mState = DONE;
        }
        updateTrail();
        break;
    }
    case DONE:
        if (mTimeUp) mTimeUpDone = 1;
        break;
    default: break;
    }
    cUnitModelEx::move();
}

// Covers this frame's step plus the lookahead, 33.3 + 30 = 63.3 units, so successive sweeps
// overlap and a balloon cannot slip between two frames. With radii of 15 and 25, a balloon is
// touched when its centre lies within 40 of the swept line.
void cQdModelChanceBalloonPlayer::updateSweep() {
    sCollision* c = sCollision::get();
    if (!mpNode || !mpCapsule) return;
    mpNode->setUserDataU32(0);
    const float len = mFlightSpeed / kFrameRate + mLookahead;
    const vector3 a = {mPos.x, mPos.y, mPos.z, 0.0f};
    const vector3 b = {mPos.x - std::sin(mAim) * len, mPos.y + std::cos(mAim) * len, mPos.z, 0.0f};
    mpCapsule->mCapsule = {{a.x, a.y, 0.0f, 0.0f}, {b.x, b.y, 0.0f, 0.0f}, mRadius};
    if (c && balloonChannel(mStation))
        c->requestContact(mpNode, balloonChannel(mStation), this,
                          static_cast<sCollision::ContactFn>(&cQdModelChanceBalloonPlayer::onSwept), 0, 0);
}

// Marks the character's own node and leaves the flight running, so one shot can pop several
// balloons. The balloon hears of the same contact through onTouched().
int32_t cQdModelChanceBalloonPlayer::onSwept(uint32_t kind, sCollision::Node* self, sCollision::Node*, KxHitInfo*,
                                             uint32_t, uint32_t, int32_t, int32_t, uint32_t) {
    if (kind == sCollision::CONTACT_PAIR && self) self->setUserDataU32(cQdUnitChanceBalloonObjectBalloon::kTouched);
    return 1;
}

// Leaves a puff at the start and after each further 100 units, up to 32. One bit per puff keeps it
// from being repeated, and the loop catches up if a single step passes several marks.
void cQdModelChanceBalloonPlayer::updateTrail() {
    for (uint32_t i = 0; i < 32; ++i) {
        if ((mPuffBits & (1u << i)) || mDistance < 100.0f * float(i)) continue;
        mPuffBits |= 1u << i;
        balloonunits::effect(mStation, "QD/cmn/eff/efl/eff_taiho_d", {mPos.x, mPos.y, -200.0f, 0.0f}, 0.0f, 2.0f);
    }
}

// Each of the five low bits asks for its own sound, so several can start together; bit 3, for
// example, plays request 4.
void cQdModelChanceBalloonPlayer::onSequenceChannel0(uint32_t value, uint32_t) {
    static constexpr int32_t kSounds[5] = {0, 1, 2, 4, 8};
    for (uint32_t b = 0; b < 5; ++b)
        if (value & (1u << b)) chanceSe(mStation, 2, kSounds[b]);
}

// The turn sound is stopped first, as nothing else would end it once the character is gone.
void cQdModelChanceBalloonPlayer::kill() {
    stopTurnSound();
    killAndClear(mpCannon);
    cUnitModelEx::kill();
}

// ---- the manager ----

chballoon::Layout cQdUnitChanceBalloonBalloonManager::selectPattern(bool draw, KxRandom* random) {
    // The chosen layout is written back and mSwap is cleared, so the swap is used up by one call.
    // spawnBalloons() can then call this again with draw off without applying it twice.
    const chballoon::Layout l =
        chballoon::selectPattern({mPattern, mTilt, mAlternate != 0, mSwap != 0}, draw, random);
    mPattern = l.pattern;
    mTilt = l.tilt;
    mAlternate = l.alternate ? 1 : 0;
    mSwap = 0;
    return l;
}

void cQdUnitChanceBalloonBalloonManager::placeColumns() {
    chballoon::placeColumns(mBasePoint.x, mBasePoint.y, mTilt, mColumnX);
}

// Builds the balloons for the current layout and restarts the tally. The slots are overwritten and
// not killed, so clearBalloons() has to come first when an earlier set is still there.
void cQdUnitChanceBalloonBalloonManager::spawnBalloons() {
    selectPattern(false);
    placeColumns();
    const chballoon::Pattern& p = chballoon::pattern(int32_t(mPattern));
    for (int32_t c = 0; c < chballoon::kColumns; ++c) {
        const uint32_t n = p.count[c] < 2 ? p.count[c] : 2;
        float dmin = 0.0f, dmax = 0.0f;
        for (uint32_t k = 0; k < n; ++k) {
            const float d = p.balloon[c][k].offset;
            dmin = k == 0 ? d : std::fmin(dmin, d);
            dmax = k == 0 ? d : std::fmax(dmax, d);
        }
        for (uint32_t k = 0; k < n; ++k) {
            const chballoon::Balloon& b = p.balloon[c][k];
            auto* u = new cQdUnitChanceBalloonObjectBalloon(mStation, b.value, uint32_t(c), b.flag);
            u->mPosition = {mColumnX[c] + b.offset, chballoon::kColumnHeights[c], -80.0f - 20.0f * float(k), 0.0f};
            u->mDriftSpeed = mAlternate && (c & 1) ? mDriftSpeed : -mDriftSpeed;
            // Each balloon's range is shortened by the room its partner needs. With offsets -40
            // and 40 the first gets -230 to 150 and the second -150 to 230, so both turn at the
            // same moment and stay 80 apart.
            u->mLeft = -230.0f - (dmin - b.offset);
            u->mRight = 230.0f - (dmax - b.offset);
            mpBalloons[c][k] = balloonunits::onStation(mStation, u, 13);
        }
    }
    mMedals = 0;
    for (uint32_t& v : mPopped) v = 0;
    mActive = 1;
}

void cQdUnitChanceBalloonBalloonManager::clearBalloons() {
    for (auto& column : mpBalloons)
        for (auto*& b : column) killAndClear(b);
}

// Shifts the whole set ahead in one go. Each balloon goes through moveHorizontal(), so turns at
// the bounds are kept even for a long time span.
void cQdUnitChanceBalloonBalloonManager::advanceBalloons(float seconds) {
    for (auto& column : mpBalloons)
        for (auto* b : column)
            if (b) b->moveHorizontal(b->mDriftSpeed * seconds);
}

// The first call after activation only changes state. No hit is lost by that, since mHit stays set
// until it is counted. Once mActive drops, counting stops at once.
void cQdUnitChanceBalloonBalloonManager::tallyHits() {
    if (mState == 0) {
        if (mActive) mState = 1;
        return;
    }
    if (!mActive) {
        mState = 0;
        return;
    }
    for (auto& column : mpBalloons)
        for (auto* b : column) {
            if (!b || !b->mHit || b->mCounted) continue;
            b->mCounted = 1;
            mMedals += b->mValue;
            // The check protects the ten-entry table; a larger value still adds its medals above.
            if (b->mValue < 10) ++mPopped[b->mValue];
        }
}

void cQdUnitChanceBalloonBalloonManager::kill() {
    clearBalloons();
    cUnit::kill();
}
