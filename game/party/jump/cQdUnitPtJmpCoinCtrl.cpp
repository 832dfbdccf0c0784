/*
 * Runs the coin ring as a small state machine: BUILD lays out the coins, RUNNING turns and refills
 * them, CLEAR removes them and falls back to IDLE. Nothing here leaves IDLE or starts CLEAR; those
 * changes come from outside through mState. The ring reads the block ring's angle once, in BUILD,
 * and afterwards keeps pace by using the same step.
 */
#include "game/party/jump/cQdUnitPtJmpCoinCtrl.h"

#include "game/party/jump/QdPtJmpShared.h"
#include "game/party/jump/cQdModelPtJmpStage.h"
#include "game/party/jump/cQdUnitPtJmpBlockCtrl.h"
#include "game/party/jump/cQdUnitSubAreaPtJmp.h"

#include <cmath>

KX_IMPLEMENT_CLASS_RECORD(cQdUnitPtJmpCoinCtrl, cUnit)

const uint8_t cQdUnitPtJmpCoinCtrl::kCoinTable[kTable] = {1, 1, 1, 0, 1, 1, 1, 0, 0, 1, 1, 1};

cQdUnitPtJmpCoinCtrl::cQdUnitPtJmpCoinCtrl(int32_t station) : mpSubArea(nQdPtJmp::subArea(station)), mStation(station) {
    for (uint32_t i = 0; i < kPlaces; ++i) mAngle[i] = 330.27f - 5.0f * float(i);
}

float cQdUnitPtJmpCoinCtrl::firstAngle(float blockAngle) {
    // Keeps only the block angle's part within one 10-degree spacing: 34 gives 4 + 330.27 =
    // 334.27. Coins stand 5 degrees apart, so every second one keeps the same offset to a block.
    return blockAngle - 10.0f * std::trunc(blockAngle * 0.1f) + 330.27f;
}

void cQdUnitPtJmpCoinCtrl::placeAt(int32_t station, float radius, float angle, vector3* pos, quaternion* turn) {
    // For the unmirrored side both the sine's argument and the turn change sign, which makes the
    // two sides mirror images.
    const float a = angle * nQdPtJmp::kDegree;
    const bool right = nQdPtJmp::mirrored(station);
    pos->x = right ? radius * std::sin(a) + nQdPtJmp::kStageX : radius * std::sin(-a) - nQdPtJmp::kStageX;
    pos->y = radius * std::cos(a) + nQdPtJmp::kStageY;
    pos->z = 0.0f;
    pos->w = 0.0f;
    *turn = nQdPtJmp::turnZ(right ? -a : a);
}

void cQdUnitPtJmpCoinCtrl::placeCoin(uint32_t place) {
    if (cQdModelPtJmpCoin* c = mpCoin[place]) placeAt(mStation, mRadius, mAngle[place], &c->mPos, &c->mQuat);
}

void cQdUnitPtJmpCoinCtrl::createCoin(uint32_t place) {
    auto* c = new cQdModelPtJmpCoin(mStation);
    nQdPtJmp::setStationView(c, mStation);
    c->mLook = 1;
    // The pointer is stored before joining because placeCoin reads it from mpCoin; the coin thus
    // has its position when it is added, and the result of addTo then replaces the pointer.
    mpCoin[place] = c;
    placeCoin(place);
    mpCoin[place] = nQdPtJmp::addTo(mpSubArea, c, kCoinLine);
}

void cQdUnitPtJmpCoinCtrl::clearAll() {
    for (cQdModelPtJmpCoin*& c : mpCoin) nQdPtJmp::killAndClear(c);
}

void cQdUnitPtJmpCoinCtrl::move() {
    switch (mState) {
    case BUILD: {
        const cQdUnitPtJmpBlockCtrl* ring = mpSubArea ? mpSubArea->mpBlockCtrl : nullptr;
        const float f = firstAngle(ring ? ring->mAngle[0] : 0.0f);
        for (uint32_t i = 0; i < kPlaces; ++i) {
            mAngle[i] = f - 5.0f * float(i);
            if (kCoinTable[i]) createCoin(i);
        }
        mState = RUNNING;
        break;
    }
    case RUNNING: {
        for (uint32_t i = 0; i < kPlaces; ++i) {
            nQdPtJmp::forgetDead(mpCoin[i]);
            placeCoin(i);
        }
        // A stopped ring still has its coins placed above, but the angles stay put.
        if (mStop) break;
        const float step = 0.27f * mDeltaTime;
        for (uint32_t i = 0; i < kPlaces; ++i) {
            mAngle[i] += step;
            if (mAngle[i] >= 360.0f) {
                // The 24 places cover 120 degrees, so a jump from 60 to 300 puts a place 5 degrees
                // behind the last one. The old coin is killed even when the next table entry is
                // empty.
                mAngle[i] -= 360.0f;
            } else if (mAngle[i] >= 60.0f && mAngle[i] < 60.0f + step) {
                mAngle[i] += 240.0f;
                mTableIndex = int16_t(mTableIndex + 1 >= int16_t(kTable) ? 0 : mTableIndex + 1);
                nQdPtJmp::killAndClear(mpCoin[i]);
                if (kCoinTable[mTableIndex]) createCoin(i);
            }
        }
        break;
    }
    case CLEAR:
        // Counting from 0, the first pass only counts and the second kills the coins.
        if (++mClearCount >= 2) {
            mState = IDLE;
            clearAll();
        }
        break;
    default: break;
    }
}

void cQdUnitPtJmpCoinCtrl::kill() {
    // The coins go even when FLAG_FIX keeps the unit itself.
    clearAll();
    if (!(mUnitFlags & FLAG_FIX) && isValid()) cUnit::kill();
}
