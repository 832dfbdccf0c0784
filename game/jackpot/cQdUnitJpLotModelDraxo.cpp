/*
 * Plays the boss of the lottery battle as a machine of modes. A mode is requested, stepMode drives
 * its motion while mPending is set, and clearing mPending reports it done; mCue counts the steps
 * inside a mode and starts at 0 with an accepted request. A move first reads the contact marks of
 * the last pass, then steps the mode, and then places and registers the bodies for the next pass,
 * so this order must hold. A touch starts the material flash and, in the paying modes, credits
 * medals. Sequence events add flames, breath and footsteps beside the modes.
 */
#include "engine/app/uScheduler.h"
#include "engine/collision/KxGeomShapes.h"
#include "engine/collision/KxRandom.h"
#include "engine/collision/sCollisionNode.h"
#include "engine/effect/unit/uEffect.h"
#include "engine/model/uMaterialControl.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/jackpot/QdJpLotStage.h"
#include "game/jackpot/bonus/cQdGuiJpBonus.h"
#include "game/jackpot/cQdUnitJpLotEffects.h"
#include "game/jackpot/cQdUnitJpLotModels.h"
#include "game/party/QdPartyLinks.h"
#include "game/shell/QdUnitLists.h"
#include "game/shell/cQdUnitSubAreaBase.h"

#include <cmath>

KX_IMPLEMENT_CLASS_RECORD(cQdUnitJpLotModelDraxo, cUnitModelEx)

uScheduler* qdJpLoadSchedule(const char* path, bool loop);

using namespace nQdJpLot;

// Amounts, then their weights out of 100. The rows pay 1.2, 1.4, 1.7 and 2.4 medals a hit on
// average.
const cQdUnitJpLotModelDraxo::PayRow cQdUnitJpLotModelDraxo::kPayTable[4] = {
    {{1, 2}, {80, 20}}, {{1, 2}, {60, 40}}, {{1, 2}, {30, 70}}, {{2, 3}, {60, 40}}};

namespace {
constexpr uint32_t kStance = 256, kWalk = 257, kShot = 262, kTakeOff = 263, kAir = 264, kLanding = 265, kBreath = 266;
const char* const kEffC = "QD/cmn/eff/efl/eff_draxu_c";
const char* const kEffD = "QD/cmn/eff/efl/eff_draxu_d";
const char* const kEffE = "QD/cmn/eff/efl/eff_draxu_e";
const char* const kEffF = "QD/cmn/eff/efl/eff_draxu_f";
const char* const kEffG = "QD/cmn/eff/efl/eff_draxu_g";
// The volley's fixed targets by cue, for stations 0 and 2 (x mirrored for 1 and 3).
constexpr float kVolley[4][2] = {{-250, 80}, {-250, 160}, {-240, 240}, {-200, 300}};
// One entry more than kVolley, because the first flame of the volley is aimed at the opponent and
// takes no fixed target.
constexpr float kVolleyFrame[5] = {28, 38, 48, 58, 68};
// The flame events' table; a third event before the reset has no entry.
constexpr float kFlameEvent[2][2] = {{-130, 16}, {-200, 0}};
} // namespace

int32_t cQdUnitJpLotModelDraxo::payRow(int32_t mode) {
    switch (mode) {
    case 6:
    case 7: return 0;
    case 8: return 1;
    case 11: return 2;
    case 9: return 3;
    // No row: a hit in these modes flashes but pays nothing.
    default: return -1;
    }
}

int32_t cQdUnitJpLotModelDraxo::payOf(int32_t row, uint32_t r) {
    const PayRow& p = kPayTable[row];
    // With row 3, weights 60 and 40, r = 59 gives 2, and r = 75 leaves 15, below 40, and gives 3.
    // The 0 needs an r at or past the weights' sum, which payHit's remainder of 100 never yields.
    if (r < uint32_t(p.weight[0])) return p.amount[0];
    r -= uint32_t(p.weight[0]);
    return r < uint32_t(p.weight[1]) ? p.amount[1] : 0;
}

cQdUnitJpLotModelDraxo::cQdUnitJpLotModelDraxo(int32_t station, cQdUnitJpLotCamera* camera)
    : QdJpLotStageUnit(station), mpOwner(ownerOf(station)), mpShaker(camera) {
    mDrawMode = 33;
}

// The nodes go with the memory: the frame's contact pass may still hold them.
cQdUnitJpLotModelDraxo::~cQdUnitJpLotModelDraxo() {
    for (sCollision::Node*& n : mpNode) {
        delete n;
        n = nullptr;
    }
    delete mpSphere;
    for (KxGeomCapsule*& c : mpCapsule) {
        delete c;
        c = nullptr;
    }
}

bool cQdUnitJpLotModelDraxo::requestMode(int32_t mode) {
    if (mPending) return false;
    mCue = 0;
    mStomp = 0;
    return QdJpLotStageUnit::requestMode(mode);
}

void cQdUnitJpLotModelDraxo::start() {
    cUnitModelEx::start();
    loadModel(this, "QD/jp/mod/enm/draxo/draxo",
              leftSide(mStation) ? "QD/jp/mot/enm/draxo/lot/lot_draxo_l" : "QD/jp/mot/enm/draxo/lot/lot_draxo_r",
              "QD/jp/mod/enm/draxo/draxo");
    loadMotionList(this, "QD/jp/mot/enm/draxo/draxo", 1);
    setAngle({0, 0, 0, 0});
    mPos = {0, 0, 0, 0};
    mLightGroup = 1;
    // Its track plays the flash on the boss's materials once mode 1 binds it.
    mpDamage = qdJpLoadSchedule("QD/cmn/sch/enm/dam_mat_enm", false);
    if (mpDamage) {
        mpDamage->setPause(true);
        mpDamage->mLoop = false;
        mpDamage = static_cast<uScheduler*>(addTo(mpOwner, mpDamage, 16, false));
    }
    mpSphere = new KxGeomSphere;
    for (KxGeomCapsule*& c : mpCapsule) c = new KxGeomCapsule;
    // Node 0 carries the sphere and nodes 1 to 3 the capsules; their shapes come later, from the
    // joints, in updateBodies.
    for (int32_t i = 0; i < 4; ++i) {
        KxGeometry* g = i == 0 ? static_cast<KxGeometry*>(mpSphere) : static_cast<KxGeometry*>(mpCapsule[i - 1]);
        mpNode[i] = new sCollision::Node(nullptr, 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr);
        mpNode[i]->addGeometryWithParam(g, 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr, false, false);
        mpNode[i]->setOwner(this, static_cast<sCollision::ContactFn>(&cQdUnitJpLotModelDraxo::onContact));
    }
    auto* counter = new cQdUnitJpBonusGuiItemMedal(mStation, 1, 1, 1);
    counter->setDrawView(getDrawView());
    mpCounter = static_cast<cQdUnitJpBonusGuiItemMedal*>(addTo(mpOwner, counter, 15, false));
    if (mpCounter) mpCounter->requestMode(1);
}

int32_t cQdUnitJpLotModelDraxo::onContact(uint32_t kind, sCollision::Node* self, sCollision::Node*, KxHitInfo*,
                                          uint32_t, uint32_t, int32_t, int32_t, uint32_t) {
    // Only the partner side counts: these nodes are registered and wait, and the fireball is the
    // one that asks.
    if (kind != sCollision::CONTACT_PARTNER || !self) return 0;
    self->setUserDataU32(self->mUserValue | kTouched);
    return 1;
}

void cQdUnitJpLotModelDraxo::facePose() {
    const bool left = leftSide(mStation);
    mStoredAngles = {0.0f, left ? -62.0f : 62.0f, 0.0f, 0.0f};
    mStoredPos = {left ? -8.0f : 8.0f, 0.0f, 0.0f, 0.0f};
    setAngle({mStoredAngles.x * kDegree, mStoredAngles.y * kDegree, mStoredAngles.z * kDegree, 0.0f});
    mPos = mStoredPos;
    // With the walk state at 0 the next walk goes forward from this place.
    mWalk = 0;
}

void cQdUnitJpLotModelDraxo::homePose() {
    setAngle({0, 0, 0, 0});
    mPos = {0, 0, 0, 0};
}

vector3 cQdUnitJpLotModelDraxo::joint(int32_t no) { return jointPos(this, no); }

void cQdUnitJpLotModelDraxo::effectAt(const char* list, const vector3& at) {
    effect(mpOwner, list, getDrawView(), at);
}

void cQdUnitJpLotModelDraxo::flame(const vector3& target) {
    // The flame gets this boss as its owner, so it stops with the boss's pause and ends with its
    // kill.
    auto* f = newLotEffect<cQdUnitJpLotEffectDraxoFlame>(target, this, mpShaker, mStation, joint(39));
    if (!f) return;
    f->setDrawView(getDrawView());
    addTo(mpOwner, f, 15, true);
}

void cQdUnitJpLotModelDraxo::breathe() {
    effect(mpOwner, kEffG, getDrawView(), {0, 0, 0, 0}, this, 39);
    playSe(mStation, 7, 5);
    if (mpShaker) mpShaker->requestShake(2.6666667f, 2);
    // Mode 5 breathes at cue 0 alone, so a breath fired by a sequence event also keeps it from
    // firing a second one.
    mCue = 1;
}

void cQdUnitJpLotModelDraxo::stomp(int32_t request) {
    const vector3 j0 = joint(0);
    effectAt(kEffE, {j0.x, 0.0f, j0.z, 0.0f});
    // Calls alternate: the first plays the requested sound, the second the heavy one with a shake.
    // In the jump of mode 11 the take-off is the first and the landing the second.
    if (!mStomp) {
        playSe(mStation, 7, request);
        mStomp = 1;
    } else {
        playSe(mStation, 6, 3);
        mStomp = 0;
        if (mpShaker) mpShaker->requestShake(0.5f, 2);
    }
}

void cQdUnitJpLotModelDraxo::footstep(int32_t no) {
    const vector3 j = joint(no);
    effectAt(kEffF, {j.x, j.y - 10.0f, j.z, 0.0f});
    playSe(mStation, 6, 0);
    if (mpShaker) mpShaker->requestShake(0.2f, 4);
}

void cQdUnitJpLotModelDraxo::flashStart() {
    if (!mpDamage) return;
    // A hit during a flash rewinds it instead of starting another, so the end sound in move comes
    // once for a run of quick hits.
    if (mFlash) {
        mpDamage->mFrame = 0.0f;
        return;
    }
    if (!mpDamage->mPause) return;
    mpDamage->mFrame = 0.0f;
    mpDamage->setPause(false);
    mpDamage->setBits(FLAG_DRAW, true);
    mFlash = 1;
}

// The mend: the hit's medals are credited here, in the frame the hit is
// counted, with its count and totals; the medal effect only flies.
void cQdUnitJpLotModelDraxo::payHit() {
    const int32_t row = payRow(mMode);
    if (row < 0) return;
    const int32_t amount = payOf(row, gRandom.next() % 100u);
    mPaid[row] += uint32_t(amount);
    ++mPayingHits;
    if (cQdUnitSatelliteManager* m = nQdParty::manager(mStation)) m->addCredit(uint16_t(amount));
    const vector3 at = joint(39);
    if (mpCounter && isUnitAlive(mpCounter)) {
        // A counter still busy with an earlier request isn't asked again, but it takes the new
        // amount and place below.
        if (!mpCounter->mPending) mpCounter->requestMode(2);
        mpCounter->mValue = uint16_t(amount);
        mpCounter->setScreenPosFromWorld(at.x, at.y - 32.0f);
    }
    auto* medal = newLotEffect<cQdUnitJpLotEffectMedal>(vector3{at.x, at.y + 32.0f, at.z, 0.0f}, mStation,
                                                       uint16_t(amount));
    if (medal) {
        medal->setDrawView(getDrawView());
        addTo(mpOwner, medal, 15, true);
    }
    playSe(mStation, 1, 2);
}

void cQdUnitJpLotModelDraxo::hitTest() {
    bool hit = false;
    // The four marks are joined into one, so a fireball that touches several bodies in a pass pays
    // a single time.
    for (const sCollision::Node* n : mpNode) hit = hit || (n && (n->mUserValue & kTouched));
    if (!hit) return;
    flashStart();
    payHit();
}

void cQdUnitJpLotModelDraxo::updateBodies() {
    sCollision* c = sCollision::get();
    const vector3 j0 = joint(0), j39 = joint(39), j46 = joint(46), j77 = joint(77), j82 = joint(82);
    if (mpSphere) {
        // The radius is the x distance between two joints, subtracted in the order that suits the
        // side faced: joints at x -30 and -52 on the left give 22.
        const float r = leftSide(mStation) ? j39.x - j46.x : j46.x - j39.x;
        mpSphere->mSphere = {{j39.x, j39.y, j39.z}, r};
    }
    if (mpCapsule[0]) mpCapsule[0]->mCapsule = {{j0.x, j0.y, j0.z, 0.0f}, {j77.x, j77.y, j0.z, 0.0f}, kBodyRadius};
    if (mpCapsule[1]) mpCapsule[1]->mCapsule = {{j0.x, j0.y, j0.z, 0.0f}, {j82.x, j82.y, j0.z, 0.0f}, kBodyRadius};
    // Both ends coincide, which makes this capsule a ball of twice the radius around joint 0.
    if (mpCapsule[2]) mpCapsule[2]->mCapsule = {{j0.x, j0.y, j0.z, 0.0f}, {j0.x, j0.y, j0.z, 0.0f}, 2.0f * kBodyRadius};
    for (sCollision::Node* n : mpNode) {
        if (!n) continue;
        // The mark is wiped just before the node goes back in, so hitTest in the next move counts
        // no old hit again.
        n->setUserDataU32(0);
        if (c) c->registerNode(n, kContactGroup);
    }
}

void cQdUnitJpLotModelDraxo::move() {
    // Returning here also skips the registration and the base move, so a paused boss neither
    // animates nor renews its bodies.
    if (mAbort || mPaused) return;
    hitTest();
    if (mMode >= 1 && mMode <= 12 && mPending) stepMode();
    if (mFlash && mpDamage && std::floor(mpDamage->mFrame) >= float(mpDamage->getFrameMax())) {
        mpDamage->mFrame = 0.0f;
        mpDamage->setPause(true);
        mpDamage->setBits(FLAG_DRAW, false);
        mFlash = 0;
        playSe(mStation, 6, 10);
    }
    updateBodies();
    cUnitModelEx::move();
}

// A mode starts its motion when it finds it not playing, and on the following moves watches for
// frames and the end. It is called while mPending is set, so done() is what stops it.
void cQdUnitJpLotModelDraxo::stepMode() {
    const bool left = leftSide(mStation);
    auto opponentAim = [&] {
        auto* o = mpOpponent ? kxCast<uModel>(mpOpponent) : nullptr;
        const vector3 p = o ? jointPos(o, 0) : vector3{0, 0, 0, 0};
        // The aim is 28 to the inner side of the opponent's joint 0 and at height 0: on the left x
        // -200 becomes -172.
        return vector3{p.x + (left ? 28.0f : -28.0f), 0.0f, p.z, 0.0f};
    };
    auto done = [&] { mPending = 0; };
    switch (mMode) {
    case 1: {
        const int32_t i = mpDamage ? mpDamage->findUnit(&uMaterialControl::DTI, "MaterialControl") : -1;
        cUnit* u = i >= 0 ? mpDamage->getUnit(uint32_t(i)) : nullptr;
        auto* mc = u ? kxCast<uMaterialControl>(u) : nullptr;
        if (!mc) return;   // tried again next move
        mpMaterial = mc;
        mc->mpTarget = this;
        mc->setDrawView(getDrawView());
        mc->setBits(FLAG_DRAW, false);
        setBits(FLAG_DRAW, false);
        done();
        break;
    }
    case 2:
        // Motion 0 leads into motion 1, and that into the stance. Motion 1 may loop, so standing
        // at its loop frame counts as its end.
        if (!playing(*this, 0) && !playing(*this, 1)) {
            play(this, *this, 0);
            homePose();
            setBits(FLAG_DRAW, true);
        } else if (playing(*this, 0) && ended(this, *this)) {
            play(this, *this, 1);
            mCue = 2;
        } else if (playing(*this, 0) && atFrame(this, *this, 30.0f)) {
            playSe(mStation, 7, 1);
            mStomp = 1;
        } else if (playing(*this, 1) &&
                   ((frame(this, *this) == getMotion(0).mLoopFrame && !ended(this, *this)) || ended(this, *this))) {
            play(this, *this, kStance, 0.0f);
            facePose();
            done();
        }
        break;
    case 3:
    case 4: {
        const uint32_t ending = mMode == 3 ? 3 : 2;
        // The first move only sets the stance; 255 lets the next one go on to the ending motion.
        if (mCue == 0) {
            play(this, *this, kStance);
            mCue = 255;
            break;
        }
        if (!playing(*this, ending)) {
            play(this, *this, ending, 0.0f);
            homePose();
            setBits(FLAG_DRAW, true);
            mWalk = 0;
            // Sequence event 1 picks its flame's target by this count, so the scene starts from
            // entry 0.
            if (mMode == 4) mFlameCount = 0;
        }
        if (mMode == 4) {
            if (atFrame(this, *this, 92.0f)) {
                if (mpShaker) mpShaker->requestShake(0.0f, 1);
                playSe(mStation, 6, 4);
            }
            if (atFrame(this, *this, 122.0f)) {
                const vector3 j0 = joint(0);
                effectAt(kEffD, {j0.x, -32.0f, j0.z, 0.0f});
                mCue = 2;
                if (mpShaker) mpShaker->requestShake(0.0f, 0);
            }
        }
        if (ended(this, *this)) {
            if (mMode == 4) {
                // A short motion still gives the scene its cue.
                mCue = 2;
                setBits(FLAG_DRAW, false);
            }
            done();
        }
        break;
    }
    case 5:
    case 9:
        if (!playing(*this, kBreath)) {
            play(this, *this, kBreath);
            facePose();
            setBits(FLAG_DRAW, true);
        }
        if (mMode == 5) {
            if (mCue == 0 && reached(this, *this, 23)) breathe();
            if (mCue == 1 && reached(this, *this, 32)) mCue = 2;
        } else if (mCue < 5 && reached(this, *this, kVolleyFrame[mCue])) {
            // The cue picks the flame: 0 at frame 28 goes for the opponent, 1 at frame 38 for
            // (-250, 80), 4 at frame 68 for (-200, 300), x mirrored on the right. Stopping at 5
            // keeps both tables in range.
            if (mCue == 0) {
                flame(opponentAim());
            } else {
                const float* t = kVolley[mCue - 1];
                flame({left ? t[0] : -t[0], t[1], 0.0f, 0.0f});
            }
            ++mCue;
        }
        if (ended(this, *this)) {
            play(this, *this, kStance);
            done();
        }
        break;
    case 6:
    case 7:
        if (mCue == 0 && !playing(*this, kWalk)) {
            play(this, *this, kWalk);
            mStoredAngles = {0.0f, left ? -62.0f : 62.0f, 0.0f, 0.0f};
            setAngle({0.0f, mStoredAngles.y * kDegree, 0.0f, 0.0f});
            mPos = mStoredPos;
            setBits(FLAG_DRAW, true);
            // Walks alternate: after a forward walk the next one plays the same motion backwards,
            // from its last frame at speed -1, and steps back the way it came. facePose resets the
            // pair.
            if (mWalk == 1) {
                mWalk = -1;
                Motion& m = getMotion(0);
                m.mFrame = m.mFrameMax;
                m.mNextFrame = m.mFrameMax;
                m.mSpeed = -1.0f;
            } else {
                mWalk = 1;
            }
            break;
        }
        if (playing(*this, kWalk)) {
            const Motion& m = getMotion(0);
            // A frame above 1e8 is taken as a missing motion; the walk then ends at once instead
            // of waiting for its last frame.
            const bool missing = frame(this, *this) > 1e8f;
            if (missing || (mWalk == 1 && ended(this, *this)) || (mWalk == -1 && m.mFrame <= 0.0f)) {
                play(this, *this, kStance);
                mCue = 1;
                break;
            }
            // One walk covers about 60 units whatever its length: 48 frames give 1.25 a move, from
            // x -8 to about -68 on the left.
            const float step = 60.0f / (m.mFrameMax > 0.0f ? m.mFrameMax : 1.0f);
            const float towards = left ? -1.0f : 1.0f;
            mStoredPos.x += mWalk == 1 ? towards * step : -towards * step;
            mPos = mStoredPos;
            const float f = m.mFrame;
            if ((mWalk == 1 && f == 22.0f) || (mWalk == -1 && f == 1.0f)) footstep(76);
            if ((mWalk == 1 && f == 40.0f) || (mWalk == -1 && f == 23.0f)) footstep(81);
            break;
        }
        // A quarter of the stance is enough before the mode reports done: frame 20 of 80.
        if (playing(*this, kStance) && (ended(this, *this) || frame(this, *this) >= 0.25f * getMotion(0).mFrameMax)) done();
        break;
    case 8:
    case 10:
        if (!playing(*this, kShot)) {
            play(this, *this, kShot);
            facePose();
            setBits(FLAG_DRAW, true);
        }
        // Modes 8 and 10 share the shot motion, but the flame belongs to 8 alone, and mCue keeps
        // it to one.
        if (mMode == 8 && mCue == 0 && reached(this, *this, 36)) {
            flame(opponentAim());
            mCue = 1;
        } else if (atFrame(this, *this, 14.0f) || atFrame(this, *this, 48.0f)) {
            stomp(0);
        }
        if (ended(this, *this)) {
            play(this, *this, kStance);
            done();
        }
        break;
    case 11:
        if (!playing(*this, kTakeOff) && !playing(*this, kAir) && !playing(*this, kLanding)) {
            play(this, *this, kTakeOff);
            facePose();
            setBits(FLAG_DRAW, true);
        } else if (playing(*this, kTakeOff) && ended(this, *this)) {
            play(this, *this, kAir);
            stomp(1);
            mJumpVelocity = {0.0f, 14.422205f, 0.0f, 0.0f};
        } else if (playing(*this, kAir)) {
            vector3 p = {mPos.x + mJumpVelocity.x, mPos.y + mJumpVelocity.y, mPos.z + mJumpVelocity.z, 0.0f};
            // Gravity comes after the step: with 14.42 up and 0.65 off a move, the jump from
            // height 0 tops out near 167 on the 23rd move and lands on the 46th.
            mJumpVelocity.y -= 0.65f;
            if (p.y <= 0.0f) {
                p.y = 0.0f;
                play(this, *this, kLanding);
                stomp(1);
            }
            mPos = p;
        } else if (playing(*this, kLanding) && ended(this, *this)) {
            play(this, *this, kStance);
            done();
        }
        break;
    case 12:
        play(this, *this, kStance);
        setBits(FLAG_DRAW, true);
        facePose();
        done();
        break;
    default: break;
    }
}

void cQdUnitJpLotModelDraxo::onSequenceChannel0(uint32_t channel, uint32_t bits) {
    // Bits outside the mask for this channel are dropped; the rest fire in rising order.
    bits &= sequenceEntryBits(channel);
    for (uint32_t i = 0; i < 32; ++i)
        if (bits & (1u << i)) onSequenceEvent(i);
}

void cQdUnitJpLotModelDraxo::onSequenceEvent(uint32_t event) {
    const bool left = leftSide(mStation);
    switch (event) {
    case 0: breathe(); break;
    case 1:
        // Left open: a third event before the reset has no entry and fires nothing.
        if (mFlameCount >= 0 && mFlameCount < 2) {
            const float* t = kFlameEvent[mFlameCount];
            // The second entry ends at height 0, so that flame lands with the ground sound and the
            // shake.
            flame({left ? t[0] : -t[0], t[1], 0.0f, 0.0f});
        }
        ++mFlameCount;
        break;
    case 3: stomp(1); break;
    case 4: {
        const vector3 j0 = joint(0);
        effectAt(kEffC, j0);
        playSe(mStation, 7, 4);
        break;
    }
    case 5: footstep(81); break;
    case 6: footstep(76); break;
    default: break;
    }
}

void cQdUnitJpLotModelDraxo::kill() {
    // Set first, so flames still in the air that read it end without a burst.
    mKilled = 1;
    killAndClear(mpDamage);
    killAndClear(mpCounter);
    // The control was found inside the damage schedule killed above, so the pointer is only
    // forgotten.
    mpMaterial = nullptr;
    cUnitModelEx::kill();
}
