/*
 * Runs the bonus stage's character, coins, cloud and instruction panel, each as a small state
 * machine stepped once per move(). The scene drives them through request and mode flags and reads
 * back flags such as mReady, mDone and mCollected. Coins register their spheres on the station's
 * collision channel, the character asks for contacts with its capsule on the same channel, and the
 * callbacks only mark the nodes; a coin acts on its mark at its next move(). Character, cloud and
 * panel ask stagePaused() before advancing their timing.
 */
#include "game/chance/cQdUnitBonusStageUnits.h"

#include "engine/collision/KxGeomShapes.h"
#include "engine/collision/KxRandom.h"
#include "engine/collision/sCollisionNode.h"
#include "engine/core/KxPropertyList.h"
#include "engine/effect/unit/uEffect.h"
#include "engine/gui/rGUI.h"
#include "engine/model/rMotionList.h"
#include "game/chance/QdChanceSubAreas.h"
#include "game/chance/cQdUnitChanceGui.h"
#include "game/party/QdPartyLinks.h"
#include "game/shell/QdFrameTime.h"
#include "game/shell/QdUnitLists.h"
#include "game/shell/cHvtSysUtility.h"
#include "game/shell/cQdUnitSubAreaBase.h"

#include <cmath>

KX_IMPLEMENT_CLASS(cQdModelBonusStagePlayer, cUnitModelEx)
KX_IMPLEMENT_CLASS(cQdModelBonusStageCoin, uModel)
KX_IMPLEMENT_CLASS(cQdModelBonusStageCloud, cUnitModelEx)
KX_IMPLEMENT_CLASS(cQdGuiBonusStageInstruction, cUnitGuiEx)

namespace chbonusunits {

// Two bits apart per station: station 2 gives 1 << 4 = 16. Any other station gives 0, which the
// collision methods take as a reason to do nothing.
uint32_t channel(int32_t s) { return s >= 0 && s < 4 ? 1u << (2 * s) : 0u; }

// A station with no sub-area, or with one of another class, counts as not paused.
bool stagePaused(int32_t station) {
    const auto* stage = kxCast<cQdUnitSubAreaBonusStage>(nQdParty::stationSubArea(station));
    return stage && stage->mPaused;
}

} // namespace chbonusunits

namespace bonusunits {

// An effect owned by the station's running sub-area (free, or on a parent).
uEffect* effect(int32_t station, const char* list, const vector4& at, uCoord* parent) {
    cQdUnitSubAreaBase* owner = nQdParty::stationSubArea(station);
    uEffect* e = cHvtSysUtility::newEffect(list, stationBitMask(station));
    if (!e) return nullptr;
    if (parent) e->setParent(parent);
    else e->mPos = {at.x, at.y, at.z, 0.0f};
    // Once added, the effect belongs to the sub-area and callers must not delete it. If there is
    // no owner or it refuses, the effect is deleted here and the caller gets null.
    if (owner && owner->addOwnedUnit(e, 11)) return e;
    delete e;
    return nullptr;
}

// The shape stays the caller's to delete, and without a callback the node gets no owner.
sCollision::Node* newNode(KxGeometry* shape, KxObject* owner, sCollision::ContactFn fn) {
    auto* n = new sCollision::Node(shape, 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr);
    if (n && fn) n->setOwner(owner, fn);
    return n;
}

struct Look {
    const char *model, *motions, *heaven, *sequence;
};
// Indexed by station; start() uses the first entry for a station outside 0-3.
constexpr Look kLooks[4] = {
    {"QD/cmn/mod/play/renzil/bs/QD", "QD/cmn/mot/play/renzil/bs_renzil", "QD/reel/mot/play/renzil/hvn/hvn_renzil",
     "QD/cmn/mod/play/renzil/bs/bs_renzil"},
    {"QD/cmn/mod/play/pelk_b/bs/TBB", "QD/cmn/mot/play/pelk/bs_pelk", "QD/reel/mot/play/pelk/hvn/hvn_pelk",
     "QD/cmn/mod/play/pelk_b/bs/bs_pelk_b"},
    {"QD/cmn/mod/play/brem/bs/WB", "QD/cmn/mot/play/brem/bs_brex", "QD/reel/mot/play/brem/hvn/hvn_brem",
     "QD/cmn/mod/play/brem/bs/bs_brem"},
    {"QD/cmn/mod/play/pelk_y/bs/TBY", "QD/cmn/mot/play/pelk/bs_pelk", "QD/reel/mot/play/pelk/hvn/hvn_pelk",
     "QD/cmn/mod/play/pelk_y/bs/bs_pelk_y"},
};

// The entrance's length when the pack lacks the motion.
constexpr float kEntranceFrames = 60.0f;

} // namespace bonusunits

// ---- the player ----

cQdModelBonusStagePlayer::cQdModelBonusStagePlayer(int32_t station) : mStation(station) {
    setDrawView(stationBitMask(station));
}

cQdModelBonusStagePlayer::~cQdModelBonusStagePlayer() {
    // The node was built on the capsule, so it goes first and never outlives its shape.
    delete mpNode;
    delete mpCapsule;
}

void cQdModelBonusStagePlayer::play(uint32_t no) { mMotion.play(mpModel ? this : nullptr, int32_t(no), 30.0f); }

void cQdModelBonusStagePlayer::start() {
    const bonusunits::Look& look = bonusunits::kLooks[mStation >= 0 && mStation < 4 ? mStation : 0];
    cHvtSysUtility::loadModelResources(this, look.model, look.motions, look.sequence);
    // The entrance depends on this second list; when it is missing, move() runs the entrance on a
    // bare clock instead.
    if (auto* r = static_cast<rMotionList*>(cHvtSysUtility::loadResource(look.heaven, &rMotionList::DTI))) {
        setMotionList(r, 1);
        r->release();
    }
    for (uint32_t part : {17u, 18u, 20u, 21u, 23u, 24u}) setPartsDisp(false, part);
    mpCapsule = new KxGeomCapsule;
    mpNode = bonusunits::newNode(mpCapsule, this, static_cast<sCollision::ContactFn>(&cQdModelBonusStagePlayer::onContact));
    setAngleY(kFacing);
    // Stays hidden until move() sees the enter request.
    chanceShow(this, false);
    play(2);
    cUnitModelEx::start();
}

int32_t cQdModelBonusStagePlayer::onContact(uint32_t, sCollision::Node* self, sCollision::Node*, KxHitInfo*, uint32_t,
                                            uint32_t, int32_t, int32_t, uint32_t) {
    if (self) self->setUserDataU32(chbonusunits::kTouched);
    return 1;
}

void cQdModelBonusStagePlayer::stepIntro() {
    const float f = mMotion.clock.frame;
    struct Cue {
        float frame;
        int32_t leaf, smoke, sound;
    };
    static constexpr Cue kCues[] = {{13, 0, 0, 12}, {23, 1, 0, 12}, {33, 1, 0, 12}, {36, 1, 0, 2}, {50, 0, 1, 76}};
    for (uint32_t i = 0; i < sizeof kCues / sizeof kCues[0]; ++i) {
        // One bit per cue makes it fire once although the frame stays past its mark. A step from
        // frame 12 to 24 fires the first two cues together.
        if (f < kCues[i].frame || (mEntranceFlags & (1u << i))) continue;
        mEntranceFlags |= 1u << i;
        if (kCues[i].leaf) {
            // The leaves come from the first joint, whose world position is row 3 of its matrix;
            // without a model or joints they come from the unit's own position.
            vector4 at = {mPos.x, mPos.y, mPos.z, 0.0f};
            if (mpModel && mJointNum > 0 && getJointByNo(0)) {
                const matrix44& w = getJointMatrix(0);
                at = {w.m[3][0], w.m[3][1], w.m[3][2], 0.0f};
            }
            bonusunits::effect(mStation, "QD/cmn/eff/efl/eff_leef_a", at, nullptr);
        }
        if (kCues[i].smoke) bonusunits::effect(mStation, "QD/cmn/eff/efl/eff_mame_smk_b", {}, this);
        chanceSe(mStation, 2, kCues[i].sound);
    }
    if (!mMotion.ended()) return;
    mReady = 1;
    play(2);
    setAngleY(kFacing);
    mState = STANDING;
}

void cQdModelBonusStagePlayer::stepStand() {
    if (mMotion.number() != 2) play(2);
    // Requests are left untouched during a pause and are acted on when it ends.
    if (chbonusunits::stagePaused(mStation)) return;
    // The end request is tested before the jump request, so it wins when both are set. The zero
    // velocity makes the fall start from rest.
    if (mEndRequest) {
        mVelocity = {0.0f, 0.0f, 0.0f, 0.0f};
        mState = FALLING;
        return;
    }
    if (!mJumpRequest) return;
    chanceSe(mStation, 2, 76);
    static constexpr uint32_t kJumps[3] = {10, 13, 14};
    mJumpMotion = kJumps[gRandom.next() % 3u];
    // Take-off speed for the wanted height: sqrt(2 * 0.65 * 75) is about 9.87 per step. As
    // stepJump() moves before it takes gravity off, the top is really near 80.
    mVelocity = {0.0f, std::sqrt(2.0f * mGravity * mJumpHeight), 0.0f, 0.0f};
    mState = JUMPING;
}

void cQdModelBonusStagePlayer::stepJump() {
    // The drawn motion plays while rising, and motion 11 from the top downwards.
    const uint32_t want = mVelocity.y > 0.0f ? mJumpMotion : 11u;
    if (mMotion.number() != int32_t(want)) play(want);
    if (chbonusunits::stagePaused(mStation)) return;
    float y = mPos.y + mVelocity.y;
    if (y < 0.0f) {
        // With the end requested, the character passes height 0 at its present speed and goes on
        // falling instead of landing.
        if (mEndRequest) {
            mPos.y = y;
            mVelocity.y -= mGravity;
            mState = FALLING;
            return;
        }
        y = 0.0f;
    }
    mPos.y = y;
    mVelocity.y -= mGravity;
    // The exact comparison works because a landing sets y to 0 just above. The jump request is
    // cleared here and not at take-off, so a press made in the air is dropped.
    if (mPos.y == 0.0f) {
        chanceSe(mStation, 2, 76);
        mJumpRequest = 0;
        mState = STANDING;
    }
}

void cQdModelBonusStagePlayer::stepFall() {
    if (mMotion.number() != 11) play(11);
    if (chbonusunits::stagePaused(mStation)) return;
    mPos.x += mVelocity.x;
    mPos.y += mVelocity.y;
    mPos.z += mVelocity.z;
    mVelocity.y -= mGravity;
    // From rest at height 0 with gravity 0.65, step 18 reaches -99.45 and step 19 reaches -111.15,
    // which ends the fall.
    if (mPos.y < -100.0f) {
        mDone = 1;
        mState = DONE;
    }
}

void cQdModelBonusStagePlayer::requestCoinContact() {
    if (!mpCapsule || !mpNode || !chbonusunits::channel(mStation)) return;
    // The old mark is cleared and the capsule moved to the present position before the request, so
    // a new mark belongs to this request.
    mpNode->setUserDataU32(0);
    mpCapsule->mCapsule = {{mPos.x, mPos.y, mPos.z, 0.0f}, {mPos.x, mPos.y + mCapsuleHeight, mPos.z, 0.0f}, mCapsuleRadius};
    if (sCollision* c = sCollision::get())
        c->requestContact(mpNode, chbonusunits::channel(mStation), this,
                          static_cast<sCollision::ContactFn>(&cQdModelBonusStagePlayer::onContact), 0, 0);
}

void cQdModelBonusStagePlayer::move() {
    // Advanced ahead of the state step, so the cues and the end test see this frame's time. A
    // pause holds it.
    if (!chbonusunits::stagePaused(mStation)) mMotion.advance(mDeltaTime);
    switch (mState) {
    case WAITING:
        if (mEnterRequest) {
            play(kEntrance);
            // Without the model or its list, this clock still lets the entrance end and the
            // character reach STANDING; its 60 frames cover the last cue at 50.
            if (!mpModel || !getMotionList(1)) mMotion.clock.play(int32_t(kEntrance), bonusunits::kEntranceFrames, false);
            chanceShow(this, true);
            mEntranceFlags = 0;
            mState = ENTERING;
        }
        break;
    case ENTERING: stepIntro(); break;
    case STANDING: stepStand(); break;
    case JUMPING: stepJump(); break;
    case FALLING: stepFall(); break;
    default: break;
    }
    // After the state step, so the capsule follows this frame's position. Nothing can be collected
    // while waiting or entering.
    if (mState >= STANDING && mState <= FALLING) requestCoinContact();
    cUnitModelEx::move();
}

void cQdModelBonusStagePlayer::kill() {
    if (mpNode) mpNode->setUserDataU32(0);
    cUnitModelEx::kill();
}

// ---- the coin ----

cQdModelBonusStageCoin::cQdModelBonusStageCoin(int32_t station) : mStation(station) {
    setDrawView(stationBitMask(station));
}

cQdModelBonusStageCoin::~cQdModelBonusStageCoin() {
    delete mpNode;
    delete mpSphere;
}

void cQdModelBonusStageCoin::start() {
    cHvtSysUtility::loadModelResources(this, "QD/cmn/mod/obj/coin/obj_coin", nullptr, nullptr);
    mpSphere = new KxGeomSphere;
    mpNode = bonusunits::newNode(mpSphere, this, static_cast<sCollision::ContactFn>(&cQdModelBonusStageCoin::onTouched));
    setAllParts(0);
    // The colour is read here, so mRed must be set before start().
    setPartsDisp(true, mRed ? 2 : 0);
    uModel::start();
}

int32_t cQdModelBonusStageCoin::onTouched(uint32_t kind, sCollision::Node* self, sCollision::Node*, KxHitInfo*, uint32_t,
                                          uint32_t, int32_t, int32_t, uint32_t) {
    // The coin is the registered side, so only a contact that reports it as the partner counts.
    if (kind == sCollision::CONTACT_PARTNER && self) self->setUserDataU32(chbonusunits::kTouched);
    return 1;
}

void cQdModelBonusStageCoin::registerCollision() {
    if (!mpSphere || !mpNode || !chbonusunits::channel(mStation)) return;
    mpSphere->mSphere = {{mPos.x, mPos.y, mPos.z}, mRadius};
    if (sCollision* c = sCollision::get()) c->registerNode(mpNode, chbonusunits::channel(mStation));
}

void cQdModelBonusStageCoin::move() {
    // Reads the mark left since the last move(), before it is cleared below. mCollected lets the
    // coin vanish and show its effect only once.
    if (mpNode && (mpNode->mUserValue & chbonusunits::kTouched) && !mCollected) {
        chanceShow(this, false);
        mCollected = 1;
        bonusunits::effect(mStation, mRed ? "QD/cmn/eff/efl/eff_coin_r" : "QD/cmn/eff/efl/eff_coin",
                           {mPos.x, mPos.y, mPos.z, 0.0f}, nullptr);
    }
    if (mpNode) mpNode->setUserDataU32(0);
    // Registration is repeated on every move() until the coin is collected; after that the
    // character can no longer touch it.
    if (!mCollected) registerCollision();
    uModel::move();
}

void cQdModelBonusStageCoin::kill() {
    if (mpNode) mpNode->setUserDataU32(0);
    uModel::kill();
}

// ---- the cloud ----

cQdModelBonusStageCloud::cQdModelBonusStageCloud(int32_t station) : mStation(station) {
    setDrawView(stationBitMask(station));
}

void cQdModelBonusStageCloud::createPropertyList(KxPropertyList* list) {
    cUnitModelEx::createPropertyList(list);
    list->addMarker(PT_GROUP, "雲制御");
    list->addField(this, PT_F32, "effect interval", &mEffectInterval, 0);
    list->addField(this, PT_F32, "blink interval", &mBlinkInterval, 0);
    list->addMarker(PT_GROUPEND, nullptr);
}

void cQdModelBonusStageCloud::start() {
    cHvtSysUtility::loadModelResources(this, "QD/reel/mod/obj/kumo/OBJ_KUMO", "QD/reel/mot/obj/kumo/kumo", nullptr);
    setAngleY(0.87266463f);
    if (mpModel) playMotion(0, 10.0f, 0.0f, 1.0f, 0);
    cUnitModelEx::start();
}

void cQdModelBonusStageCloud::puff(const char* list) {
    // Without a parent, the puff starts at the cloud's position and is not tied to it.
    bonusunits::effect(mStation, list, {mPos.x, mPos.y, mPos.z, 0.0f}, nullptr);
}

void cQdModelBonusStageCloud::move() {
    const bool paused = chbonusunits::stagePaused(mStation);
    const float dt = qdFrameSeconds(mDeltaTime);
    // An interval of 0 or less must stay out, or the loop below would never end.
    if (mSmoking && !mStopped && !paused && mEffectInterval > 0.0f) {
        mEffectTimer += dt;
        // A long frame catches up: 0.7 seconds at an interval of 0.3 gives two puffs and keeps
        // 0.1.
        while (mEffectTimer >= mEffectInterval) {
            mEffectTimer -= mEffectInterval;
            puff("QD/cmn/eff/efl/eff_mame_smk_a");
        }
    } else {
        // A pause or a stop throws away the part already waited, so smoking resumes with a full
        // interval.
        mEffectTimer = 0.0f;
    }
    // Stopping wins over blinking and hides the cloud on every move().
    if (mStopped) {
        mShown = 0;
        chanceShow(this, false);
    } else if (mBlinking && !paused && mBlinkInterval > 0.0f) {
        mBlinkTimer += dt;
        while (mBlinkTimer >= mBlinkInterval) {
            mBlinkTimer -= mBlinkInterval;
            mShown = mShown ? 0 : 1;
            chanceShow(this, mShown != 0);
        }
    }
    cUnitModelEx::move();
}

// ---- the instruction panel ----

void cQdGuiBonusStageInstruction::start() {
    chanceSetLayout(this, "QD/reel/gui/pop_mame");
    setPlay(1);
    cUnitGuiEx::start();
}

void cQdGuiBonusStageInstruction::move() {
    // A pause holds both the opening and the three-second timer.
    if (!chbonusunits::stagePaused(mStation)) switch (mState) {
        case 0:
            chanceSe(mStation, 1, 21);
            chancePlay(this, "begin", 1);
            // Leaving state 0 keeps the sound and the opening from repeating; later moves go to
            // the timed step, whose true result sets mDone.
            mState = 1;
            break;
        default:
            if (chanceTimedWindowStep(this, mState, mTimer, qdFrameSeconds(mDeltaTime), 3.0f, "loop", "end"))
                mDone = 1;
            break;
        }
    cUnitGuiEx::move();
}
