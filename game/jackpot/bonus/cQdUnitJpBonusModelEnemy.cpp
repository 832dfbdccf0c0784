/*
 * Plays the actions of a bonus enemy and, for kind 2, has a clown car perform the matching ones.
 * On each unfrozen move stepAction() starts, chains or finishes the motions of the current
 * request, clearing mBusy at the end, before the base class moves. Sounds come from two places:
 * chosen moments in stepAction() and sequence bits in onSequenceChannel0(), which also sets off
 * the effects. An effect meant to last is remembered with the bit that started it, so that the bit
 * going off can end it.
 */
#include "game/jackpot/bonus/cQdUnitJpBonusModelEnemy.h"

#include "engine/effect/unit/uEffect.h"
#include "game/jackpot/QdJpLotStage.h"
#include "game/party/QdPartyLinks.h"
#include "game/shell/QdUnitLists.h"

#include <string>

KX_IMPLEMENT_CLASS_RECORD(cQdUnitJpBonusModelEnemy, cUnitModelEx)
KX_IMPLEMENT_CLASS_RECORD(cQdUnitJpBonusModelClown, cUnitModelEx)

using nQdJpLot::playSe;

namespace {
const char* const kModels[3] = {"QD/cmn/mod/enm/dulks/dulks", "QD/cmn/mod/enm/gorvin/GORVIN",
                                "QD/cmn/mod/enm/draxo_Jr/draxo_jr"};
const char* const kMotions[3] = {"QD/jp/mot/enm/dulks/bonus/bns_dulks", "QD/jp/mot/enm/gorvin/bonus/bns_gorvin",
                                 "QD/jp/mot/enm/draxo_Jr/bonus/bns_draxj"};
} // namespace

float cQdUnitJpBonusModelEnemy::hitFrame(int32_t kind) { return kind == 1 ? 27.0f : kind == 2 ? 42.0f : 18.0f; }

// A kind outside 0 to 2 becomes 0, because start() indexes the three-entry tables with it.
cQdUnitJpBonusModelEnemy::cQdUnitJpBonusModelEnemy(int32_t station, int32_t kind) : mKind(kind < 0 || kind > 2 ? 0 : kind) {
    mStation = station;
    mDrawMode = 33;
    mSubArea = nQdParty::stationSubArea(station);
}

void cQdUnitJpBonusModelEnemy::start() {
    cUnitModelEx::start();
    nQdJpBonus::loadModel(this, kModels[mKind], kMotions[mKind], kModels[mKind]);
    // Kind 0 has bits 17 to 19 forced off, while bit 16 is left to the motion.
    if (mKind == 0) setSequenceOverride(0, 0xE0000u, 0);
    mPos = {0.0f, 0.0f, -114.0f, 0.0f};
    mLightGroup = 1;
    // Every kind gets a car, but clown() passes actions on for kind 2 alone; for the others it
    // stays at action 1, hidden.
    auto* c = new cQdUnitJpBonusModelClown(mStation);
    c->setDrawView(uint32_t(mView));
    c->mpParent = this;
    mClown = static_cast<cQdUnitJpBonusModelClown*>(nQdJpLot::addTo(mSubArea, c, 15, false));
    if (mClown) mClown->requestAction(1);
}

// Only the boss junior rides the clown car; a busy car drops the request.
void cQdUnitJpBonusModelEnemy::clown(int32_t action) {
    if (mKind == 2 && mClown && mClown->isIdle()) mClown->requestAction(action);
}

void cQdUnitJpBonusModelEnemy::se(uint32_t bank, int32_t request) { playSe(mStation, bank, request); }

void cQdUnitJpBonusModelEnemy::stepAction() {
    mMot.step(this);
    if (!mBusy) return;
    switch (mAction) {
    case 1:
        setFlagBit14(false);
        mBusy = 0;
        break;
    case 2:
        // A pair that is not current means the action has yet to begin; this test serves as the
        // started flag throughout the switch. On the right-hand layout playPair(0) plays motion 1,
        // and currentPair(0) accepts either.
        if (!currentPair(0)) {
            playPair(0);
            setFlagBit14(true);
            // requestAction() has cleared this, so entering is the one action whose sounds for bit
            // 3 of kind 1 begin with request 1 and go on 0, 1, 0.
            mSoundToggle = 1;
            clown(2);
        } else if (mMot.ended(this)) {
            mBusy = 0;
        }
        break;
    case 3:
        if (currentPair(10)) {
            // Both must hold, so the action cannot finish with its hit uncounted. Going back to
            // pair 2 also lets the next attack find pair 10 not current and start it afresh.
            if (mMot.ended(this) && mHitDone) {
                playPair(2);
                mBusy = 0;
            } else if (!mHitDone && mMot.reached(this, hitFrame(mKind))) {
                // The hit gates the wheel's prizes: it counts once the motion has ended.
                mHitDone = 1;
                se(9, 0);
                if (mKind == 1) se(12, 3);
                else if (mKind == 2) se(6, 40);
            } else if (mKind == 2 && mMot.at(this, 5.0f)) {
                se(8, 12);
            }
        } else {
            playPair(10);
            setFlagBit14(true);
            if (mKind == 1) se(12, 2);
            clown(3);
        }
        break;
    case 4:
        if (currentPair(12)) {
            if (mMot.ended(this)) {
                playPair(2);
                mBusy = 0;
            }
        } else {
            playPair(12);
            setFlagBit14(true);
            if (mKind == 1) se(9, 6);
            if (mKind == 2) {
                clown(4);
                se(8, 5);
            }
        }
        break;
    case 5:
        if (!currentPair(4)) {
            playPair(4);
            setFlagBit14(true);
            clown(5);
        } else if (mMot.ended(this)) {
            // Unlike actions 3 and 4 this one does not go back to pair 2; pair 4 stays current
            // after its end.
            mBusy = 0;
        } else if (mKind == 1) {
            if (mMot.at(this, 5.0f)) se(9, 7);
            if (mMot.at(this, 41.0f)) se(9, 9);
        } else if (mKind == 2) {
            if (mMot.at(this, 2.0f)) se(8, 2);
            if (mMot.at(this, 22.0f)) se(8, 1);
        }
        break;
    case 6:
        if (currentPair(6)) {
            // Leaving has two parts: pair 6 hands over to pair 8, and only the end of pair 8 hides
            // the enemy and clears mBusy.
            if (mMot.ended(this)) playPair(8);
        } else if (currentPair(8)) {
            if (mMot.ended(this)) {
                setFlagBit14(false);
                mBusy = 0;
            } else if (mKind == 1 && mMot.at(this, 15.0f)) {
                se(9, 5);
            } else if (mKind == 2 && mMot.at(this, 2.0f)) {
                se(8, 9);
            }
        } else {
            playPair(6);
            setFlagBit14(true);
            clown(6);
        }
        break;
    // An unknown action number is finished at once, so it cannot hold mBusy.
    default: mBusy = 0; break;
    }
}

void cQdUnitJpBonusModelEnemy::move() {
    if (mFrozen) return;
    mFrameDelta = mDeltaTime;
    stepAction();
    cUnitModelEx::move();
}

uEffect* cQdUnitJpBonusModelEnemy::spawn(const char* name, int32_t joint, bool held, bool lowered) {
    // A held effect is tied to the joint and lasts, so the caller must keep the pointer to end it.
    if (held) return nQdJpBonus::effectOf(mSubArea, name, uint32_t(mView), {0.0f, 0.0f, 0.0f, 0.0f}, this, joint, false);
    // One-shots stay where they were set off, in world space at the joint.
    vector3 at = nQdJpBonus::jointWorld(this, uint32_t(joint));
    // Takes the joint's own y offset off again: a world y of 50 with an offset of 20 gives 30. If
    // the joint is missing, the point stays as it is.
    if (const uModel::Joint* j = lowered ? getJointByNo(uint32_t(joint)) : nullptr) at.y -= j->mOffset.y;
    return nQdJpBonus::effectOf(mSubArea, name, uint32_t(mView), at, nullptr, -1, true);
}

void cQdUnitJpBonusModelEnemy::onSequenceChannel0(uint32_t channel, uint32_t word) {
    const uint32_t valid = sequenceEntryBits(channel);
    for (int32_t b = 0; b < 32; ++b) {
        const uint32_t bit = 1u << b;
        // A bit the entry does not define says nothing, not even "off", so it leaves a kept effect
        // running.
        if (!(valid & bit)) continue;
        if (!(word & bit)) {
            // Only the bit that started the effect may end it; -1 matches no bit.
            if (b == mEffectBit) {
                killAndClear(mKeptEffect);
                mEffectBit = -1;
            }
            continue;
        }
        if (mKind == 1) {
            switch (b) {
            case 3:
                spawn("eff_kobun_e", 0, false, true);
                // The toggle makes successive sounds alternate between requests 1 and 0.
                se(12, mSoundToggle ? 1 : 0);
                mSoundToggle = uint8_t(!mSoundToggle);
                break;
            case 4:
                // While an effect is kept, the bit being set again does not spawn a second one.
                if (!mKeptEffect) {
                    mKeptEffect = spawn("eff_kobun_f", 0, true);
                    mEffectBit = 4;
                }
                break;
            case 5: spawn("eff_bos_hit_a", 0, false), se(9, 2); break;
            case 6: spawn("eff_bos_hit_b", 0, false), se(9, 3); break;
            // The stun takes the held effect's place without ending it.
            case 7: mKeptEffect = spawn("eff_stan_a", 6, true); break;
            default: break;
            }
        } else if (mKind == 2) {
            switch (b) {
            case 0: spawn("eff_bos_hit_a", 0, false), se(8, 7); break;
            case 1: spawn("eff_bos_hit_b", 0, false), se(8, 8); break;
            case 2:
                if (!mKeptEffect) {
                    mKeptEffect = spawn("eff_stan_a", 6, true);
                    mEffectBit = 2;
                }
                break;
            default: break;
            }
        }
    }
}

void cQdUnitJpBonusModelEnemy::kill() {
    // The car has this enemy as its parent and the kept effect is tied to its joint, so both are
    // ended before the enemy itself.
    killAndClear(mClown);
    killAndClear(mKeptEffect);
    cUnitModelEx::kill();
}

// ---- clown car ----

cQdUnitJpBonusModelClown::cQdUnitJpBonusModelClown(int32_t station) {
    mStation = station;
    mDrawMode = 33;
}

void cQdUnitJpBonusModelClown::start() {
    cUnitModelEx::start();
    nQdJpBonus::loadModel(this, "QD/jp/mod/obj/draxoJr_clown/draxjr_clown", "QD/jp/mot/obj/draxoJr_clown/bonus/bns_clown",
                        "QD/jp/mod/obj/draxoJr_clown/draxjr_clown");
    mPos = {0.0f, 0.0f, 0.0f, 0.0f};
    mLightGroup = 1;
    mPropellerJoint = getJointByNo(1);
    if (mPropellerJoint) mPropellerJoint->mAttr = uint8_t(mPropellerJoint->mAttr | 1u);
}

void cQdUnitJpBonusModelClown::stepAction() {
    mMot.step(this);
    switch (mAction) {
    case 1:
        if (!mBusy) break;
        setFlagBit14(false);
        mBusy = 0;
        break;
    case 2:
        if (!currentPair(0)) {
            playPair(0);
            setFlagBit14(true);
            nQdJpLot::playSe(mStation, 6, 46);
        } else if (mMot.ended(this)) {
            mBusy = 0;
        }
        break;
    case 3:
    case 4: {
        if (!mBusy) break;
        // The same pair numbers as the enemy's attack and hurt, so car and rider play matching
        // motions: action 3 gives 10 on the left and 11 on the right.
        const uint32_t m = mAction == 3 ? 10 : 12;
        if (!currentPair(m)) {
            playPair(m);
            setFlagBit14(true);
        } else if (mMot.ended(this)) {
            playPair(2);
            mBusy = 0;
        }
        break;
    }
    case 5:
        if (!currentPair(4)) {
            playPair(4);
            setFlagBit14(true);
        } else if (mMot.ended(this)) {
            mBusy = 0;
        } else {
            if (mMot.at(this, 78.0f)) nQdJpLot::playSe(mStation, 6, 47);
            if (mMot.at(this, 98.0f)) nQdJpLot::playSe(mStation, 6, 46);
        }
        break;
    case 6:
        if (!mBusy) break;
        if (currentPair(6)) {
            // Pairs 6 and 8 follow each other as in the enemy's own leaving, but the car waits for
            // the end of its own motions.
            if (mMot.ended(this)) playPair(8);
        } else if (currentPair(8)) {
            if (mMot.ended(this)) {
                setFlagBit14(false);
                mBusy = 0;
            }
        } else {
            playPair(6);
            setFlagBit14(true);
        }
        break;
    default: mBusy = 0; break;
    }
}

void cQdUnitJpBonusModelClown::turnPropeller() {
    if (!mPropellerJoint) return;
    // Keeps the joint's present y and z angles and replaces x with a running total, which grows by
    // mFrameDelta on each turn.
    vector3 e = mPropellerJoint->getLocalMatrix().getEulerZXY();
    mPropellerAngle += mFrameDelta;
    e.x = mPropellerAngle;
    quaternion q;
    q.setEuler(e, 4);
    mPropellerJoint->setQuat(q);
}

void cQdUnitJpBonusModelClown::move() {
    if (mFrozen) return;
    mFrameDelta = mDeltaTime;
    stepAction();
    // The propeller stops as soon as leaving begins, not just when the car is hidden.
    if (mAction != 1 && mAction != 6) turnPropeller();
    cUnitModelEx::move();
}

void cQdUnitJpBonusModelClown::onSequenceChannel0(uint32_t channel, uint32_t word) {
    const uint32_t valid = sequenceEntryBits(channel);
    for (int32_t b = 0; b < 32; ++b) {
        const uint32_t bit = 1u << b;
        if (!(valid & bit)) continue;
        if (word & bit) {
            // The car holds one effect at a time. Bits are taken in rising order, so bit 0 going
            // off frees the place for bit 1 in the same call.
            if ((b == 0 || b == 1) && !mEffect) {
                mEffect = nQdJpBonus::effectOf(nQdJpLot::ownerOf(mStation), b == 0 ? "eff_puro_a" : "eff_kobun_g", 2,
                                               {0.0f, 0.0f, 0.0f, 0.0f}, this, 2, false);
                mEffectBit = b;
            }
        } else if (b == mEffectBit) {
            killAndClear(mEffect);
            mEffectBit = -1;
        }
    }
}

void cQdUnitJpBonusModelClown::kill() {
    killAndClear(mEffect);
    cUnitModelEx::kill();
}
