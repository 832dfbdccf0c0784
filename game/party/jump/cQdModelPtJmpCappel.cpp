/*
 * Swings the mushroom item from side to side while the item base moves it, and records what it
 * lands on. Each frame move() turns it, lets the base step it, then places its capsule at the new
 * position. In state 1 contacts come back through onContact(), which only sets the wheel or block
 * flag for later steps. A true result from flyStep() or rideStep() puts it in state 4, where
 * collision stops.
 */
#include "game/party/jump/cQdModelPtJmpCappel.h"

#include "engine/collision/sCollisionNode.h"
#include "game/party/jump/QdPtJmpShared.h"
#include "game/party/jump/cQdEffectPtJmpCmnEffect.h"

#include <cmath>

KX_IMPLEMENT_CLASS_RECORD(cQdModelPtJmpCappel, cQdModelPtJmpItemBase)

namespace {
const sCollision::ContactFn kCappelFn = static_cast<sCollision::ContactFn>(&cQdModelPtJmpCappel::onContact);
} // namespace

cQdModelPtJmpCappel::cQdModelPtJmpCappel(int32_t station)
    : cQdModelPtJmpItemBase(station), mSwingDir(nQdPtJmp::mirrored(station) ? 1 : 0) {
    // The launch speed in start() is a literal worked out from this value and the jump height of
    // 16: sqrt(2 x 0.65 x 16) = 4.5607. A change to either must be carried over there.
    mGravity = 0.65f;
    mCapSize = 8.0f;
}

void cQdModelPtJmpCappel::start() {
    cQdModelPtJmpItemBase::start();
    mState = 1;
    mPos.y += 14.0f;
    nQdPtJmp::loadModel(this, "QD/cmn/mod/obj/I_cappel/I_CAPPEL", "QD/cmn/mot/obj/I_cappel/I_cappel",
                        "QD/cmn/mod/obj/I_cappel/I_cappel");
    setSequenceOverride(0, mSeqMask[0] | 0x70000u, (mSeqValue[0] & ~0x60000u) | 0x10000u);
    // sqrt(2 x gravity x jump height)
    mVel = {nQdPtJmp::mirrored(mStation) ? -2.0f : 2.0f, 4.5607f, 0.0f, 0.0f};
    makeCapsuleNode(nQdPtJmp::KIND_MUSHROOM);
    nQdPtJmp::playSe(mStation, 2, 63);
    nQdPtJmp::spawnEffect(mStation, "QD/cmn/eff/efl/eff_item_a", {0.0f, 0.0f, 0.0f, 0.0f}, true, this);
}

void cQdModelPtJmpCappel::move() {
    mColPrev = {mPos.x, mPos.y, mPos.z, 0.0f};
    // Held with the stage: no swing and no contacts either.
    if (mState == 4 || !frozenHere()) {
        vector3 e = getAngle();
        // The swing is counted in degrees. It turns at or past 30 either way, so a larger
        // mSwingSpeed overshoots by less than one step.
        float yaw = e.y / nQdPtJmp::kDegree;
        if (mSwingDir == 0) {
            yaw += mSwingSpeed;
            if (yaw >= 30.0f) mSwingDir = 1;
        } else {
            yaw -= mSwingSpeed;
            if (yaw <= -30.0f) mSwingDir = 0;
        }
        e.y = yaw * nQdPtJmp::kDegree;
        setAngle(e);
    }
    cQdModelPtJmpItemBase::move();
    if (mState != 4 && !frozenHere()) updateCollision();
}

void cQdModelPtJmpCappel::moveState1() {
    playFromFrame3(1);
    if (flyStep()) mState = 4;
}

void cQdModelPtJmpCappel::moveState3() {
    if (rideStep()) mState = 4;
}

void cQdModelPtJmpCappel::updateCollision() {
    placeCapsule(3.0f, 8.0f);
    // Only the flight asks for contacts with a callback; in state 3 the node is registered without
    // one, so onContact() sets no more flags.
    if (mState == 1) nQdPtJmp::requestNode(mpNode, nQdPtJmp::kStageChannel, this, kCappelFn);
    else if (mState == 3) nQdPtJmp::registerNode(mpNode, nQdPtJmp::kStageChannel);
}

int32_t cQdModelPtJmpCappel::onContact(uint32_t flag, sCollision::Node*, sCollision::Node* other, KxHitInfo*, uint32_t,
                                       uint32_t, int32_t, int32_t, uint32_t) {
    if (flag != 0 || !other) return 0;
    const uint32_t k = other->mUserValue;
    if (k == nQdPtJmp::KIND_WHEEL) mOnWheel = 1;
    else if (k == nQdPtJmp::KIND_BLOCK || k == nQdPtJmp::KIND_QUESTION) mOnBlock = 1;
    return 0;
}

void cQdModelPtJmpCappel::kill() {
    dropCapsuleNode();
    if (!(mUnitFlags & FLAG_FIX) && isValid()) cUnitModelEx::kill();
}
