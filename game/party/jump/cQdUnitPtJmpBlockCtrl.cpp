/*
 * Keeps block units on a circle and replaces each one with the next table entry when its place
 * passes 60 degrees. The controller holds the unsigned angles; its move hands them, signed for the
 * station's side, to the block units, and each unit's own move turns angle and radius into a
 * position for its models. Ownership runs downwards: the controller kills its units, and a unit
 * kills the models it made.
 */
#include "game/party/jump/cQdUnitPtJmpBlockCtrl.h"

#include "engine/app/sUnit.h"
#include "game/party/jump/QdPtJmpShared.h"
#include "game/party/jump/cQdModelPtJmpBlocks.h"
#include "game/party/jump/cQdModelPtJmpStage.h"
#include "game/party/jump/cQdUnitSubAreaPtJmp.h"

#include <cmath>

KX_IMPLEMENT_CLASS_RECORD(cQdUnitPtJmpBlockBase, cUnit)
KX_IMPLEMENT_CLASS_RECORD(cQdUnitPtJmpBlockBrick, cQdUnitPtJmpBlockBase)
KX_IMPLEMENT_CLASS_RECORD(cQdUnitPtJmpBlockChance, cQdUnitPtJmpBlockBase)
KX_IMPLEMENT_CLASS_RECORD(cQdUnitPtJmpBlockHatena, cQdUnitPtJmpBlockBase)
KX_IMPLEMENT_CLASS_RECORD(cQdUnitPtJmpBlockCtrl, cUnit)

namespace {

constexpr uint32_t kBlockUnitLine = 12, kBlockModelLine = 13;

// The caller must run updatePosition first, because place copies mPos and the model gets its ring
// position here, before the unit's first move. The pointer kept is the one addTo returns, which is
// checked for null before placing.
template <class T>
T* addModel(int32_t station, T* model, const cQdUnitPtJmpBlockBase* unit) {
    model = nQdPtJmp::addTo(nQdPtJmp::subArea(station), model, kBlockModelLine);
    nQdPtJmp::setStationView(model, station);
    if (model) unit->place(model);
    return model;
}

} // namespace

// ---- the block units ----

void cQdUnitPtJmpBlockBase::updatePosition() {
    // Angle 0 lies straight along +y from the stage centre and positive angles lean towards +x.
    // With radius 275.2939 and angle 30 the offset from the centre is about (137.6, 238.4).
    const float a = mAngle * nQdPtJmp::kDegree;
    const float cx = nQdPtJmp::mirrored(mStation) ? nQdPtJmp::kStageX : -nQdPtJmp::kStageX;
    mPos = {mRadius * std::sin(a) + cx, mRadius * std::cos(a) + nQdPtJmp::kStageY, 60.0f, 0.0f};
}

void cQdUnitPtJmpBlockBase::place(uCoord* model) const {
    if (!model) return;
    model->mPos = mPos;
    model->mQuat = nQdPtJmp::turnZ(-mAngle * nQdPtJmp::kDegree);
}

// Brick and coin are both made at the start and only one is displayed, so a change of mSwitch
// merely flips visibility. A unit made while the switch is on therefore begins as a coin.
void cQdUnitPtJmpBlockBrick::start() {
    updatePosition();
    mpBrick = addModel(mStation, new cQdModelPtJmpBrick(mStation), this);
    mpCoin = addModel(mStation, new cQdModelPtJmpCoin(mStation), this);
    if (mpBrick) mpBrick->setBits(FLAG_DISP, !mSwitch);
    if (mpCoin) mpCoin->setBits(FLAG_DISP, mSwitch != 0);
}

void cQdUnitPtJmpBlockBrick::move() {
    updatePosition();
    nQdPtJmp::forgetDead(mpBrick);
    nQdPtJmp::forgetDead(mpCoin);
    // mSwitch is read anew every frame, so whoever sets it need not touch the models. Only the
    // model in use is moved; the hidden one keeps its old position until its turn comes.
    if (!mSwitch) {
        place(mpBrick);
        if (mpBrick) mpBrick->setBits(FLAG_DISP, mpBrick->mSolid != 0);
        if (mpCoin) mpCoin->setBits(FLAG_DISP, false);
    } else {
        place(mpCoin);
        if (mpBrick) mpBrick->setBits(FLAG_DISP, false);
        const bool taken = mpCoin && mpCoin->mTaken;
        if (mpCoin) mpCoin->setBits(FLAG_DISP, !taken);
        // A place whose coin was taken shows nothing when the switch ends.
        if (taken && mpBrick) mpBrick->mSolid = 0;
    }
}

void cQdUnitPtJmpBlockBrick::kill() {
    cUnit::kill();
    nQdPtJmp::killAndClear(mpBrick);
    nQdPtJmp::killAndClear(mpCoin);
}

void cQdUnitPtJmpBlockChance::start() {
    updatePosition();
    mpModel = addModel(mStation, new cQdModelPtJmpChance(mStation), this);
}

void cQdUnitPtJmpBlockChance::move() {
    updatePosition();
    nQdPtJmp::forgetDead(mpModel);
    place(mpModel);
}

void cQdUnitPtJmpBlockChance::kill() {
    cUnit::kill();
    nQdPtJmp::killAndClear(mpModel);
}

void cQdUnitPtJmpBlockHatena::start() {
    updatePosition();
    auto* m = new cQdModelPtJmpHatena(mStation);
    // Marks the block as belonging to the ring; the shared conveyor sets the same field to 1 on
    // the blocks it makes.
    if (m) m->mOnConveyor = 0;
    mpModel = addModel(mStation, m, this);
}

void cQdUnitPtJmpBlockHatena::move() {
    updatePosition();
    nQdPtJmp::forgetDead(mpModel);
    place(mpModel);
}

void cQdUnitPtJmpBlockHatena::kill() {
    cUnit::kill();
    nQdPtJmp::killAndClear(mpModel);
}

// ---- the ring ----

const uint8_t cQdUnitPtJmpBlockCtrl::kRingTable[kTableSize] = {
    2, 1, 1, 2, 3, 1, 0, 2, 1, 2, 2, 0, 1, 2, 3, 0, 2, 1, 3, 2, 0, 1, 2, 0, 1, 1, 2, 0,
    2, 0, 2, 3, 1, 3, 0, 2, 2, 1, 0, 2, 1, 1, 3, 2, 0, 2, 1, 2, 1, 3, 0, 2, 1, 0, 2, 2,
};

cQdUnitPtJmpBlockCtrl::cQdUnitPtJmpBlockCtrl(int32_t station) : mpSubArea(nQdPtJmp::subArea(station)), mStation(station) {
    for (uint32_t i = 0; i < kPlaces; ++i) {
        // Places run backwards in steps of 10 degrees: place 0 is at 30, place 3 comes to 0 and is
        // stored as 360, and place 11 comes to -80 and is stored as 280.
        const float a = 30.0f - 10.0f * float(i);
        mAngle[i] = a <= 0.0f ? a + 360.0f : a;
    }
}

float cQdUnitPtJmpBlockCtrl::signedAngle(uint32_t place) const {
    return nQdPtJmp::mirrored(mStation) ? mAngle[place] : -mAngle[place];
}

// An empty entry returns without touching mpBlock, so the place must already have been cleared by
// the caller.
void cQdUnitPtJmpBlockCtrl::createBlock(uint32_t place, uint32_t entry) {
    cQdUnitPtJmpBlockBase* b = nullptr;
    switch (kRingTable[entry % kTableSize]) {
    case 1: {
        auto* brick = new cQdUnitPtJmpBlockBrick(mStation);
        // Carries the current switch state over, so a brick that enters the ring during the switch
        // matches the others.
        if (brick) brick->mSwitch = mSwitch ? 1 : 0;
        b = brick;
        break;
    }
    case 2: b = new cQdUnitPtJmpBlockHatena(mStation); break;
    case 3: b = new cQdUnitPtJmpBlockChance(mStation); break;
    default: break;
    }
    if (!b) return;
    b = nQdPtJmp::addTo(mpSubArea, b, kBlockUnitLine);
    if (!b) return;
    b->mRadius = mRadius;
    b->mAngle = signedAngle(place);
    mpBlock[place] = b;
}

void cQdUnitPtJmpBlockCtrl::start() {
    for (uint32_t i = 0; i < kPlaces; ++i) createBlock(i, i);
}

void cQdUnitPtJmpBlockCtrl::move() {
    // Units receive the angles from before this frame's step, and this also runs while the ring is
    // stopped.
    for (uint32_t i = 0; i < kPlaces; ++i) {
        nQdPtJmp::forgetDead(mpBlock[i]);
        if (mpBlock[i]) mpBlock[i]->mAngle = signedAngle(i);
    }
    if (mStop) return;
    const float step = kStep * mDeltaTime;
    for (uint32_t i = 0; i < kPlaces; ++i) {
        mAngle[i] += step;
        if (mAngle[i] >= 360.0f) {
            mAngle[i] -= 360.0f;
            continue;
        }
        // The upper bound picks out a place that crossed 60 in this very step, since places at 300
        // to 360 are above 60 too. Adding 240 keeps the overshoot and the spacing: 60.1 becomes
        // 300.1, 10 degrees behind the place then at 310.1. The index starts at 11 because start
        // used entries 0 to 11, so the first refill takes entry 12, and after 55 it returns to 0.
        if (mAngle[i] >= 60.0f && mAngle[i] < 60.0f + step) {
            mAngle[i] += 240.0f;
            mTableIndex = int16_t(mTableIndex + 1 >= int16_t(kTableSize) ? 0 : mTableIndex + 1);
            nQdPtJmp::killAndClear(mpBlock[i]);
            createBlock(i, uint32_t(mTableIndex));
        }
    }
}

void cQdUnitPtJmpBlockCtrl::kill() {
    for (cQdUnitPtJmpBlockBase*& b : mpBlock) nQdPtJmp::killAndClear(b);
    cUnit::kill();
}
