/*
 * Runs the pieces a player bumps and what pops out of them. Bricks, chance blocks and question
 * blocks draw their content at start() and make its coin or key at once, hidden, so that hit() has
 * just to release it. Winnings are booked in the frame of the release; the motion afterwards is
 * display. State 0 waits for a hit, state 2 plays the bump, and higher states are used, attack or
 * broken ones. move() also bumps a block found in state 1, without adding to the player's hit
 * counts.
 */
#include "game/party/jump/cQdModelPtJmpBlocks.h"

#include "engine/collision/KxRandom.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/party/QdPartyLinks.h"
#include "game/party/cQdUnitPtJmpCenterCtrl.h"
#include "game/party/jump/QdPtJmpShared.h"
#include "game/party/jump/cQdEffectPtJmpCmnEffect.h"
#include "game/party/jump/cQdUnitPtJmpGauge.h"
#include "game/party/jump/cQdUnitPtJmpGetChanceCoin.h"
#include "game/party/jump/cQdUnitSubAreaPtJmp.h"


KX_IMPLEMENT_ABSTRACT_RECORD(cQdModelPtJmpBlockCoin, cQdModelPtJmpBlockBase)
KX_IMPLEMENT_ABSTRACT_RECORD(cQdModelPtJmpBlockKey, cUnitModelEx)
KX_IMPLEMENT_ABSTRACT_RECORD(cQdModelPtJmpBrick, cQdModelPtJmpBlockBase)
KX_IMPLEMENT_ABSTRACT_RECORD(cQdModelPtJmpChance, cQdModelPtJmpBlockBase)
KX_IMPLEMENT_ABSTRACT_RECORD(cQdModelPtJmpHatena, cQdModelPtJmpBlockBase)

namespace {

constexpr uint32_t kItemLine = 15;
constexpr float kCoolFrames = 30.0f;
const char* const kBlockMotions = "QD/cmn/mot/obj/obj_block/obj_block";
const char* const kCoinModel = "QD/cmn/mod/obj/coin/obj_coin";
const char* const kCoinMotions = "QD/cmn/mot/obj/coin/obj_coin";
const char* const kKeyModel = "QD/cmn/mod/obj/key/obj_key";
const char* const kKeyMotions = "QD/p_jmp/mot/obj/key/obj_key";
const char* const kSparkle = "QD/cmn/eff/efl/eff_key_e";

// Without a sub-area the bet counts as not low, so the normal tables are used.
bool lowBet(const cQdUnitSubAreaPtJmp* sub) { return sub && sub->mLowBet; }

void storeSub(cQdUnitSubAreaPtJmp* sub) {
    if (sub) sub->store();
}

// Brick and chance block shine: bits 16-19 by the 35-frame counter.
void shine(cQdModelPtJmpBlockBase* b) {
    const cQdUnitPtJmpCenterCtrl* c = nQdPtJmp::centre();
    const uint32_t t = c ? c->mFrameC : 0;
    // Counter 0 to 26 lights bit 16, 27 to 29 bit 17, 30 to 32 bit 18 and the rest bit 19; at 28,
    // for example, bit 17 is lit. Without a centre controller the counter reads 0 and bit 16 stays
    // lit.
    const uint32_t lit = t <= 26 ? 16 : t <= 29 ? 17 : t <= 32 ? 18 : 19;
    for (uint32_t bit = 16; bit < 20; ++bit) b->setPartsDisp(bit == lit, bit);
}

cQdModelPtJmpBlockCoin* makeCoin(cQdModelPtJmpBlockBase* block, uint16_t value) {
    auto* coin = nQdPtJmp::addTo(block->mpSubArea, new cQdModelPtJmpBlockCoin(block->mStation, value), kItemLine);
    nQdPtJmp::setStationView(coin, block->mStation);
    return coin;
}

// The gauge point of a brick, the station's from the break on.
cQdUnitPtJmpGauge* makeGauge(cQdModelPtJmpBlockBase* block) {
    auto* g = new cQdUnitPtJmpGauge(block->mStation);
    g->mPos = {block->mPos.x, block->mPos.y, 1500.0f, 0.0f};
    g->book();
    return nQdPtJmp::addTo(block->mpSubArea, g, cQdEffectPtJmpCmnEffect::kLine);
}

// The chance coins shown in whole units over the block.
void showChanceCoins(cQdUnitPtJmpGetChanceCoin*& keep, cQdModelPtJmpBlockBase* block, int32_t value) {
    // The earlier display is killed first, so a block has one at a time.
    nQdPtJmp::killAndClear(keep);
    auto* u = new cQdUnitPtJmpGetChanceCoin(block->mStation, value);
    if (u) {
        u->mX = int32_t(block->mPos.x);
        u->mY = int32_t(block->mPos.y + 25.0f);
    }
    keep = nQdPtJmp::addTo(block->mpSubArea, u, kItemLine);
}

} // namespace

// ---- the popping coin ----

void cQdModelPtJmpBlockCoin::start() {
    cUnitModelEx::start();
    nQdPtJmp::loadModel(this, kCoinModel, kCoinMotions, kCoinModel);
    setSequenceOverride(0, 0x6u, 0u);
    setBits(FLAG_DISP, false);
}

// Accepted once, from state 0, so a second pop of the same coin neither moves it nor pays again.
void cQdModelPtJmpBlockCoin::pop(float x, float y, float z) {
    if (mState != 0) return;
    mState = 1;
    mPos = {x, y, z, 0.0f};
    mCreditPending = 1;
    // Booked in the frame of the bump: a block killed or a cut before the
    // coin's own sync cannot lose it.
    settle();
}

void cQdModelPtJmpBlockCoin::settle() {
    if (!mCreditPending) return;
    // Cleared before paying: pop(), sync() and kill() all come through here, and just the first
    // call after a pop finds the flag set. A coin of value 2 then adds 2 credits and counts a win
    // of 2.
    mCreditPending = 0;
    if (cQdUnitSatelliteManager* m = nQdParty::manager(mStation)) m->addCredit(mValue);
    if (mpSubArea) mpSubArea->countWin(mValue);
}

void cQdModelPtJmpBlockCoin::move() {
    // The coin is shown and lifted by 8.5 in the first move after the pop, then stays in state 2
    // until its block kills it.
    if (mState == 1) {
        setBits(FLAG_DISP, true);
        nQdPtJmp::playMotion(this, 0, 0.0f, 1.0f);
        mPos.y += 8.5f;
        mState = 2;
        nQdPtJmp::playSe(mStation, 1, 0);
    }
    cUnitModelEx::move();
}

void cQdModelPtJmpBlockCoin::sync() { settle(); }

void cQdModelPtJmpBlockCoin::kill() {
    settle();
    cUnitModelEx::kill();
}

// ---- the flying key ----

cQdModelPtJmpBlockKey::cQdModelPtJmpBlockKey(int32_t station, int32_t kind, bool noSparkle)
    : mStation(station), mpSubArea(nQdPtJmp::subArea(station)), mNoSparkle(noSparkle ? 1 : 0), mKind(kind ? 1 : 0) {}

void cQdModelPtJmpBlockKey::start() {
    cUnitModelEx::start();
    nQdPtJmp::loadModel(this, kKeyModel, kKeyMotions, kKeyModel);
    const uint32_t mask = 1u | 1u << 16 | 1u << 17 | 1u << 18;
    // Of the masked bits 0, 16, 17 and 18, the value has just bit 16 for kind 0 or bit 17 for kind
    // 1.
    setSequenceOverride(0, mask, mKind == 0 ? 1u << 16 : 1u << 17);
    setBits(FLAG_DISP, false);
}

void cQdModelPtJmpBlockKey::launch(float x, float y, float z) {
    if (mState != 0) return;
    mState = 1;
    mPos = {x, y, z, 0.0f};
    credit();
}

// The step is added, counted and stored in the frame in which the key
// pops; its flight shows it only, so a cut in flight loses nothing.
void cQdModelPtJmpBlockKey::credit() {
    // launch(), sync(), kill() and the question block's kill() can each call this, so the flag
    // holds the key to a single step.
    if (mCredited) return;
    mCredited = 1;
    if (cQdUnitSatelliteManager* m = nQdParty::manager(mStation)) m->addJpStep(uint32_t(mKind), 1, true);
    if (mpSubArea) mpSubArea->countKey(uint32_t(mKind));
}

void cQdModelPtJmpBlockKey::followSparkle() {
    // The sparkle may have ended by itself, so the pointer is checked before use.
    nQdPtJmp::forgetDead(mpSparkle);
    if (!mpSparkle) return;
    vector3 at = {mPos.x, mPos.y, mPos.z, 0.0f};
    // Row 3 of the joint's world matrix is its position. The sparkle follows that, since the
    // motion can carry the joint away from mPos; mPos serves when there is no joint.
    if (const Joint* j = getJointByNo(0)) {
        const matrix44& w = j->getWorldMatrix();
        at = {w.m[3][0], w.m[3][1], w.m[3][2], 0.0f};
    }
    mpSparkle->mPos = at;
}

void cQdModelPtJmpBlockKey::move() {
    // A frozen stage stops the waits, the flight and the base move together. The step is already
    // booked by then.
    if (mpSubArea && mpSubArea->mFreeze) return;
    const float dt = mDeltaTime;
    switch (mState) {
    case 1:
        setBits(FLAG_DISP, true);
        nQdPtJmp::playMotion(this, 0, 0.0f, 1.0f);
        mPos.z = 30.0f;
        nQdPtJmp::playSe(mStation, 1, 4);
        if (!mNoSparkle && !mpSparkle) mpSparkle = nQdPtJmp::spawnEffect(mStation, kSparkle, mPos, false);
        mState = 2;
        break;
    case 2:
        if (nQdPtJmp::motionEnded(this)) {
            nQdPtJmp::playMotion(this, 1, 0.0f, 1.0f);
            mWaitTime = 0.0f;
            mState = 3;
        }
        break;
    case 3:
        mWaitTime += dt;
        if (mWaitTime > 8.0f) {
            const float tx = nQdPtJmp::mirrored(mStation) ? 408.0f : -408.0f;
            const float ty = mKind == 0 ? 60.0f : 40.0f;
            // The factor is 1/171, and 171 is 1 + 2 + ... + 18. State 4 adds the velocity to the
            // step before each move, so with a frame step of 1 the 18 frames cover 171 times the
            // velocity. From x 0 to -408 the velocity is about -2.386, and the sum comes to -408.
            // Changing the 18 frames of the flight means changing this factor too.
            mVelX = (tx - mPos.x) * 0.005847953f;
            mVelY = (ty - mPos.y) * 0.005847953f;
            mStepX = mStepY = 0.0f;
            mWaitTime = 0.0f;
            mState = 4;
            nQdPtJmp::playSe(mStation, 1, 5);
        }
        break;
    case 4:
        mStepX += mVelX * dt;
        mStepY += mVelY * dt;
        mPos.x += mStepX;
        mPos.y += mStepY;
        mPos.z = 1500.0f;
        mWaitTime += dt;
        if (mWaitTime >= 18.0f) {
            setBits(FLAG_DISP, false);
            if (mpSparkle) mpSparkle->setBits(FLAG_DISP, false);
            mArrived = 1;
            mState = 5;
        }
        break;
    default: break;
    }
    if (mState >= 1 && mState <= 4) followSparkle();
    cUnitModelEx::move();
}

void cQdModelPtJmpBlockKey::sync() {
    if (mArrived) mArrived = 0;
    // A key launched in a way that skipped the credit is booked here, once.
    if (mState >= 1) credit();
}

void cQdModelPtJmpBlockKey::kill() {
    // A key still in state 0 was never released, so its kill books nothing.
    if (mState >= 1) credit();
    nQdPtJmp::killAndClear(mpSparkle);
    cUnitModelEx::kill();
}

// ---- the brick ----

int32_t cQdModelPtJmpBrick::contentOf(uint32_t r, bool low) {
    // For r from 0 to 99 the normal table gives 30 COIN_2, 20 COIN_1, 10 GAUGE and 40 EMPTY. A low
    // bet moves five of the COIN_2 cases to COIN_1: r = 27 is COIN_2 normally and COIN_1 on a low
    // bet.
    if (r < (low ? 25u : 30u)) return COIN_2;
    if (r < 50u) return COIN_1;
    if (r < 60u) return GAUGE;
    return EMPTY;
}

void cQdModelPtJmpBrick::start() {
    cUnitModelEx::start();
    nQdPtJmp::loadModel(this, "QD/cmn/mod/obj/b_renga/B_RENGA", kBlockMotions, nullptr);
    clearLooks();
    makeBox(nQdPtJmp::KIND_BLOCK);
    mContent = contentOf(gRandom.next() % 100u, lowBet(mpSubArea));
    if (mContent == COIN_1 || mContent == COIN_2) mpCoin = makeCoin(this, mContent == COIN_2 ? 2 : 1);
}

void cQdModelPtJmpBrick::bump(bool counted) {
    nQdPtJmp::playMotion(this, 0, 0.0f, 1.0f);
    mState = 2;
    nQdPtJmp::playSe(mStation, 2, 61);
    if (mContent == COIN_2) showChanceCoins(mpChanceCoin, this, 2);
    if (mContent == COIN_1 || mContent == COIN_2) {
        nQdPtJmp::forgetDead(mpCoin);
        if (mpCoin) mpCoin->pop(mPos.x, mPos.y, 30.0f);
    }
    // A small player's hit passes true and gets no gauge point: the brick survives with its
    // content, and a later break can still give it. The check of mpGauge stops a second one.
    if (!counted && mContent == GAUGE && !mpGauge) {
        mpGauge = makeGauge(this);
    }
}

void cQdModelPtJmpBrick::breakUp(bool) {
    mSolid = 0;
    nQdPtJmp::spawnEffect(mStation, "QD/cmn/eff/efl/eff_renga_a", mPos, true);
    // From state 4 on, updateCollision() no longer registers the box and move() shows none of the
    // parts.
    mState = 5;
    nQdPtJmp::playSe(mStation, 2, 62);
    if (mContent == GAUGE && !mpGauge) {
        mpGauge = makeGauge(this);
    }
}

void cQdModelPtJmpBrick::hit(int32_t power) {
    if (mState != 0) return;
    mLastPower = power;
    const bool coin = mContent == COIN_1 || mContent == COIN_2;
    // A coin brick is bumped whatever the power, and other bricks break for a big or propeller
    // player. Each accepted hit raises exactly one of the three content counts, and a gauge brick
    // that a small player merely bumps goes under emptyBricks.
    if (power == 0 || coin) bump(true);
    else breakUp(true);
    if (cQdUnitSubAreaPtJmp* sub = mpSubArea) {
        if (coin) ++sub->mModelCounts.coinBricks;
        else if (power != 0 && mContent == GAUGE) ++sub->mModelCounts.gaugeBricks;
        else ++sub->mModelCounts.emptyBricks;
        ++sub->mBrickHits;
        storeSub(sub);
    }
    mReady = 0;
}

void cQdModelPtJmpBrick::move() {
    if (mState <= 2) shine(this);
    else {
        clearLooks();
        if (mState == 3) setPartsDisp(true, 0);
    }
    switch (mState) {
    case 1: bump(false); break;
    case 2:
        if (nQdPtJmp::motionEnded(this)) {
            mReady = 1;
            // A brick without coins that a small player bumped returns to state 0 and can be hit
            // again. Coin bricks, and those last hit with power, end in state 3 with the used
            // look.
            mState = mLastPower != 0 || mContent == COIN_1 || mContent == COIN_2 ? 3 : 0;
        }
        break;
    case 4: breakUp(false); break;
    default: break;
    }
    // Saved before the base move, so that updateCollision() after it can hand the node this
    // frame's movement.
    takePrevious();
    cUnitModelEx::move();
    if (mpNode) updateCollision();
}

void cQdModelPtJmpBrick::updateCollision() {
    if ((mUnitFlags & FLAG_DISP) && mpBox && mState < 4) updateBox(true);
}

void cQdModelPtJmpBrick::kill() {
    releaseCollision();
    // A coin settles any pending credit in its own kill, so killing it with the brick loses no
    // payment.
    nQdPtJmp::killAndClear(mpCoin);
    nQdPtJmp::killAndClear(mpGauge);
    nQdPtJmp::killAndClear(mpChanceCoin);
    cUnitModelEx::kill();
}

// ---- the chance block ----

uint16_t cQdModelPtJmpChance::valueOf(uint32_t r, bool low) {
    // Out of 100 draws a low bet gives 80, 14, 3, 2 and 1 for the values 1, 2, 3, 5 and 7, an
    // average of 1.34. The normal table gives 30, 25, 20, 15 and 10, an average of 2.85.
    if (low) return r < 80 ? 1 : r < 94 ? 2 : r < 97 ? 3 : r < 99 ? 5 : 7;
    return r < 30 ? 1 : r < 55 ? 2 : r < 75 ? 3 : r < 90 ? 5 : 7;
}

void cQdModelPtJmpChance::start() {
    cUnitModelEx::start();
    nQdPtJmp::loadModel(this, "QD/cmn/mod/obj/b_chance/b_chance", kBlockMotions, nullptr);
    clearLooks();
    makeBox(nQdPtJmp::KIND_BLOCK);
    mValue = valueOf(gRandom.next() % 100u, lowBet(mpSubArea));
    mpCoin = makeCoin(this, mValue);
}

void cQdModelPtJmpChance::hit(int32_t power) {
    // The block goes from 0 to 2 to 3 and not back, so it pays for one hit.
    if (mState != 0) return;
    mLastPower = power;
    nQdPtJmp::playMotion(this, 0, 0.0f, 1.0f);
    mState = 2;
    nQdPtJmp::playSe(mStation, 10, 5);
    showChanceCoins(mpChanceCoin, this, mValue);
    nQdPtJmp::forgetDead(mpCoin);
    if (mpCoin) mpCoin->pop(mPos.x, mPos.y, mPos.z);
    if (cQdUnitSubAreaPtJmp* sub = mpSubArea) {
        ++sub->mChanceHits;
        sub->mModelCounts.chanceMedals = uint16_t(sub->mModelCounts.chanceMedals + mValue);
        storeSub(sub);
    }
    mReady = 0;
}

void cQdModelPtJmpChance::move() {
    if (mState <= 2) shine(this);
    else {
        clearLooks();
        setPartsDisp(true, 0);
    }
    if (mState == 1) {
        nQdPtJmp::playMotion(this, 0, 0.0f, 1.0f);
        mState = 2;
        nQdPtJmp::playSe(mStation, 10, 5);
        nQdPtJmp::forgetDead(mpCoin);
        if (mpCoin) mpCoin->pop(mPos.x, mPos.y, mPos.z);
    } else if (mState == 2 && nQdPtJmp::motionEnded(this)) {
        mReady = 1;
        mState = 3;
    }
    takePrevious();
    cUnitModelEx::move();
    if (mpNode) updateCollision();
}

void cQdModelPtJmpChance::updateCollision() {
    // There is no state check as in the brick: a used chance block stays in the stage channel
    // while it is displayed.
    if ((mUnitFlags & FLAG_DISP) && mpBox) updateBox(true);
}

void cQdModelPtJmpChance::kill() {
    releaseCollision();
    nQdPtJmp::killAndClear(mpChanceCoin);
    nQdPtJmp::killAndClear(mpCoin);
    cUnitModelEx::kill();
}

// ---- the question block ----

int32_t cQdModelPtJmpHatena::ringContentOf(uint32_t r, bool low) {
    // r runs from 0 to 999. The normal table gives 5 for each key, 350 HELD_RING, 440 COIN_2 and
    // 200 COIN; a low bet has no keys and gives 350, 400 and 250.
    if (!low) {
        if (r < 5) return KEY_0;
        if (r < 10) return KEY_1;
    }
    if (low) return r < 350 ? HELD_RING : r < 750 ? COIN_2 : COIN;
    return r < 360 ? HELD_RING : r < 800 ? COIN_2 : COIN;
}

int32_t cQdModelPtJmpHatena::conveyorContentOf(int32_t code, uint32_t r, bool low) {
    // Codes 8 and 9 fix the content whatever r is. For the others r runs from 0 to 599: a low bet
    // splits it into three times 200, and the normal table gives 15 for each key, 250
    // HELD_CONVEYOR, 170 COIN_2 and 150 COIN.
    if (code == 8) return ATTACK;
    if (code == 9) return COIN;
    if (low) return r < 200 ? HELD_CONVEYOR : r < 400 ? COIN_2 : COIN;
    if (r < 15) return KEY_0;
    if (r < 30) return KEY_1;
    return r < 280 ? HELD_CONVEYOR : r < 450 ? COIN_2 : COIN;
}

void cQdModelPtJmpHatena::start() {
    cUnitModelEx::start();
    nQdPtJmp::loadModel(this, "QD/p_jmp/mod/obj/b_hatena/B_HATENA", kBlockMotions, nullptr);
    clearLooks();
    makeBox(nQdPtJmp::KIND_QUESTION);
    const bool low = lowBet(mpSubArea);
    if (!mOnConveyor) mContent = ringContentOf(gRandom.next() % 1000u, low);
    else if (mConveyorCode == 8 || mConveyorCode == 9) mContent = conveyorContentOf(mConveyorCode, 0, low);
    else mContent = conveyorContentOf(mConveyorCode, gRandom.next() % 600u, low);
    switch (mContent) {
    // Held contents get a coin of 1 too, because release() may have to pay one in their place.
    case COIN:
    case HELD_RING:
    case HELD_CONVEYOR: mpCoin = makeCoin(this, 1); break;
    case COIN_2: mpCoin = makeCoin(this, 2); break;
    case KEY_0:
    case KEY_1: {
        mpKey = nQdPtJmp::addTo(mpSubArea, new cQdModelPtJmpBlockKey(mStation, mContent - KEY_0, false), kItemLine);
        nQdPtJmp::setStationView(mpKey, mStation);
        break;
    }
    default: break;
    }
    // A used entry keeps what the draw put inside for good.
    if (mUsedState == 1) {
        // A coin or key already made above stays hidden in state 0 and pays nothing, as hit()
        // releases content from state 0 of the block alone.
        mState = 3;
        mContent = NONE;
    } else if (mUsedState == 2) {
        mState = 4;
        mContent = ATTACK;
    }
}

void cQdModelPtJmpHatena::attackEffect() {
    vector3 at = {mPos.x, mPos.y + 8.5f, 300.0f, 0.0f};
    nQdPtJmp::spawnEffect(mStation, "QD/cmn/eff/efl/eff_kg_drx_c", at, true);
}

void cQdModelPtJmpHatena::count(uint32_t what) {
    cQdUnitSubAreaPtJmp* sub = mpSubArea;
    if (!sub) return;
    const uint32_t group = mOnConveyor ? 0 : 1;
    // The first index is 0 on the conveyor and 1 off it. The second is 0 for coins, 1 for KEY_0, 2
    // for KEY_1, 3 for content held back and 4 for an attack.
    ++sub->mModelCounts.question[group][what];
    if (group == 0) ++sub->mUpperHits;
    else ++sub->mLowerHits;
    storeSub(sub);
}

// What comes out; counted for a player's hit. Held-back coins that come
// out count as conveyor coins in either group.
void cQdModelPtJmpHatena::release(bool counted) {
    auto popCoin = [&] {
        nQdPtJmp::forgetDead(mpCoin);
        if (mpCoin) mpCoin->pop(mPos.x, mPos.y, 30.0f);
    };
    switch (mContent) {
    case COIN:
        popCoin();
        if (counted) count(0);
        break;
    case COIN_2:
        showChanceCoins(mpChanceCoin, this, 2);
        popCoin();
        if (counted) count(0);
        break;
    case KEY_0:
    case KEY_1:
        nQdPtJmp::forgetDead(mpKey);
        if (mpKey) mpKey->launch(mPos.x, mPos.y, 30.0f);
        if (counted) count(mContent == KEY_0 ? 1 : 2);
        break;
    case ATTACK:
        if (!counted) break;
        attackEffect();
        nQdPtJmp::playSe(mStation, 10, 4);
        count(4);
        break;
    case HELD_CONVEYOR:
    case HELD_RING: {
        if (!counted) break;
        // Held content turns into a coin in the last five seconds, or while the flag for its kind
        // is set. With 6 seconds left the flag alone decides; with 5 the coin comes out either
        // way. Otherwise mContent stays as it is and the hit is counted as held back.
        const bool timeUp = mpSubArea && mpSubArea->secondsLeft() <= 5;
        const bool flag = mpSubArea && (mContent == HELD_CONVEYOR ? mpSubArea->mSwitchActive : mpSubArea->mItemOnStage);
        if (timeUp || flag) {
            popCoin();
            mContent = COIN;
            if (mpSubArea) {
                ++mpSubArea->mModelCounts.question[0][0];
                ++mpSubArea->mUpperHits;
                storeSub(mpSubArea);
            }
        } else {
            count(3);
        }
        break;
    }
    default: break;
    }
}

void cQdModelPtJmpHatena::hit(int32_t) {
    // One touch must not count again while the block cools. After that, a hit in state 4 repeats
    // the attack, one in state 3 just sounds, and one during a bump motion does nothing.
    if (mCooling) return;
    if (mState == 0) {
        nQdPtJmp::playMotion(this, 0, 0.0f, 1.0f);
        mState = 2;
        mReady = 0;
        mCooling = 1;
        nQdPtJmp::playSe(mStation, 2, 61);
        release(true);
    } else if (mState == 4) {
        nQdPtJmp::playMotion(this, 0, 0.0f, 1.0f);
        mState = 6;
        mReady = 0;
        mCooling = 1;
        nQdPtJmp::playSe(mStation, 2, 61);
        attackEffect();
    } else if (mState == 3) {
        mCooling = 1;
        nQdPtJmp::playSe(mStation, 2, 61);
    }
}

void cQdModelPtJmpHatena::move() {
    const cQdUnitPtJmpCenterCtrl* c = nQdPtJmp::centre();
    if (mState <= 2) {
        const uint32_t t = c ? c->mFrameA : 0;
        // The look changes on even counts: at 6, i is 3, so bit 19 goes on and bit 18 off, and at
        // 0 bit 31 goes off. The counter has to stay below 32, or 16 + i would pass the last bit.
        if (t % 2 == 0) {
            const uint32_t i = t / 2;
            setPartsDisp(true, 16 + i);
            setPartsDisp(false, i == 0 ? 31 : 15 + i);
        }
        setPartsDisp(false, 0);
        setPartsDisp(false, 1);
    } else {
        for (uint32_t b = 16; b < 32; ++b) setPartsDisp(false, b);
        const bool attack = mState >= 4;
        setPartsDisp(attack, 1);
        setPartsDisp(!attack, 0);
    }
    switch (mState) {
    case 1:
        nQdPtJmp::playMotion(this, 0, 0.0f, 1.0f);
        mState = 2;
        if (mContent == COIN || mContent == COIN_2 || mContent == KEY_0 || mContent == KEY_1) release(false);
        break;
    case 2:
        if (nQdPtJmp::motionEnded(this)) {
            // The attack is counted when the bump motion ends, not at the hit, and state 6 does
            // the same for repeats. writeLayout() records the used block as 6 or 5, and just for a
            // piece on the conveyor.
            if (mContent == ATTACK) {
                mState = 4;
                writeLayout(6);
                nQdPtJmp::countAttack();
            } else {
                mState = 3;
                writeLayout(5);
            }
            mReady = 1;
        }
        break;
    case 5:
        nQdPtJmp::playMotion(this, 0, 0.0f, 1.0f);
        mState = 6;
        break;
    case 6:
        if (nQdPtJmp::motionEnded(this)) {
            mState = 4;
            nQdPtJmp::countAttack();
            mReady = 1;
        }
        break;
    default: break;
    }
    if (mCooling) {
        mCoolTime += mDeltaTime;
        if (mCoolTime >= kCoolFrames) {
            mCooling = 0;
            mCoolTime = 0.0f;
        }
    }
    takePrevious();
    cUnitModelEx::move();
    if (mpNode) updateCollision();
}

void cQdModelPtJmpHatena::updateCollision() {
    // The box follows the block even while it cools but is left out of the stage channel until the
    // 30 frames are over.
    if ((mUnitFlags & FLAG_DISP) && mpBox) updateBox(!mCooling);
}

void cQdModelPtJmpHatena::kill() {
    releaseCollision();
    nQdPtJmp::forgetDead(mpKey);
    // A released key books its step before it is killed; credit() ignores the second call from the
    // key's own kill().
    if (mpKey && mpKey->mState >= 1) mpKey->credit();
    nQdPtJmp::killAndClear(mpCoin);
    nQdPtJmp::killAndClear(mpKey);
    nQdPtJmp::killAndClear(mpChanceCoin);
    cUnitModelEx::kill();
}
