#include "game/party/shooting/cQdUnitPtStgGetItem.h"

#include "engine/gui/cUnitGuiEx.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/party/QdPartyLinks.h"
#include "game/party/shooting/QdPtStgShared.h"
#include "game/party/shooting/cQdModelPtStgCommonEffect.h"
#include "game/party/shooting/cQdUnitSubAreaPtStg.h"

KX_IMPLEMENT_CLASS_RECORD(cQdUnitPtStgGetItem, cUnit)

namespace nQdPtStg {

void rewardTarget(int32_t station, bool medals, float* x, float* y) {
    *x = station == 1 || station == 3 ? 180.0f : -180.0f;
    *y = medals ? 224.0f : 200.0f;
}

void rewardScreenPos(int32_t x, int32_t y, int32_t* sx, int32_t* sy) {
    // Kept inside the integers: a point far off the field is clamped.
    auto toInt = [](float v) { return int32_t(v < -2.0e9f ? -2.0e9f : v > 2.0e9f ? 2.0e9f : v); };
    *sx = toInt((float(x) + 222.0f) * 2.162162f);
    *sy = toInt((250.0f - float(y)) * 2.16f);
}

} // namespace nQdPtStg

cQdUnitPtStgGetItem::cQdUnitPtStgGetItem(int32_t station) : mStation(station), mSubArea(nQdPtStg::subArea(station)) {}

void cQdUnitPtStgGetItem::payTo(int32_t station, cQdUnitSubAreaPtStg* sub, int32_t medals) {
    cQdUnitSatelliteManager* m = nQdParty::manager(station);
    if (medals > 0) {
        if (m) m->addCredit(uint16_t(medals));
        if (sub) sub->countWin(float(medals));
    } else {
        if (m) m->addGauge(1);
        if (sub) sub->countWin(0.5f);
    }
}

// Booked in the frame of the defeat, the flight only shows the reward: a
// cut during the flight would otherwise lose it.
cQdUnitPtStgGetItem* cQdUnitPtStgGetItem::create(int32_t station, int32_t medals, int32_t x, int32_t y) {
    auto* g = new cQdUnitPtStgGetItem(station);
    g->mMedals = medals;
    g->mStartX = x;
    g->mStartY = y;
    g->pay();
    return nQdPtStg::addTo(g->mSubArea, g, nQdPtStg::kRewardLine);
}

void cQdUnitPtStgGetItem::pay() {
    mPayRequest = 0;
    if (mPaid) return;
    mPaid = 1;
    payTo(mStation, nQdPtStg::subArea(mStation), mMedals);
}

void cQdUnitPtStgGetItem::start() {
    mStartXCopy = mStartX;
    mStartYCopy = mStartY;
    if (mMedals > 0) mGui = nQdParty::openGui(mSubArea, mStation, "QD/cmn/txt/gui/get_dmg", 0xA001);
}

// The sub-area is looked up each frame: the unit may outlive it.
void cQdUnitPtStgGetItem::move() {
    mSubArea = nQdPtStg::subArea(mStation);
    if (nQdPtStg::paused(mSubArea)) return;
    nQdParty::forgetDead(mGui);
    nQdParty::forgetDead(mEffect);
    const bool medals = mMedals > 0;
    if (mState == BEGIN) {
        if (medals && mGui) {
            mGui->playAnim(0, "dmg_b_loop", 1);
            mGui->setAnimVariable(0, 1, mMedals);
        }
        if (medals) {
            nQdPtStg::rewardScreenPos(mStartX, mStartY, &mGuiX, &mGuiY);
            if (mGui) mGui->mPosition = {float(mGuiX), float(mGuiY), 0.0f, 0.0f};
        }
        mFlyPos = {float(mStartX), float(mStartY), 1500.0f, 0.0f};
        mEffect = nQdPtStg::spawnEffect(mStation, medals ? "eff_tib_b" : "eff_tib_e", mFlyPos, false);
        float tx, ty;
        nQdPtStg::rewardTarget(mStation, medals, &tx, &ty);
        // 171 = 1 + 2 + ... + 18: from rest onto the corner in 18 frames.
        mVelocity[0] = (tx - float(mStartX)) * 0.0058479533f;
        mVelocity[1] = (ty - float(mStartY)) * 0.0058479533f;
        nQdPtStg::playSe(mStation, 1, medals ? 2 : 15);
        mState = FLYING;
    } else if (mState == FLYING) {
        if (mFlightTime < kFlightFrames) {
            mOffset[0] += mVelocity[0] * mDeltaTime;
            mOffset[1] += mVelocity[1] * mDeltaTime;
            mFlyPos.x += mOffset[0];
            mFlyPos.y += mOffset[1];
            if (mEffect) mEffect->mPos = {mFlyPos.x, mFlyPos.y, mFlyPos.z, 0.0f};
            mFlightTime += mDeltaTime;
            if (mFlightTime >= kFlightFrames) nQdParty::killAndClear(mEffect);
        }
        if (mFlightTime >= kFlightFrames && (!medals || nQdParty::guiEnded(mGui))) {
            mDone = 1;
            mPayRequest = 1;
            mState = DONE;
        }
    }
}

// Its effect is on an earlier line: one that ended in this frame is
// forgotten before the next frame lets it go.
void cQdUnitPtStgGetItem::sync() {
    nQdParty::forgetDead(mEffect);
    if (mPayRequest) pay();
}

// Killed before its show is over, it is paid all the same (once).
void cQdUnitPtStgGetItem::kill() {
    if (!(mUnitFlags & FLAG_FIX) && isValid()) cUnit::kill();
    pay();
    nQdParty::killAndClear(mGui);
    nQdParty::killAndClear(mEffect);
}
