#include "game/jackpot/happy/cQdUnitJpHappyFireworks.h"

#include "engine/collision/KxRandom.h"
#include "engine/effect/unit/uEffect.h"
#include "game/chance/cQdUnitJpPayObjects.h"
#include "game/jackpot/happy/QdJpHappyLinks.h"
#include "game/shell/cHvtSysUtility.h"

KX_IMPLEMENT_CLASS(cQdUnitJpHappyFireworks, cUnit)

const float cQdUnitJpHappyFireworks::kPlaces[20][3] = {
    {-8, 116, 0},   {98, 108, 0},  {-68, 96, 0},   {10, 100, 0},  {96, 96, 0},  {-80, 120, 0},  {20, 106, 0},
    {-108, 100, 0}, {4, 108, 0},   {100, 102, 0},  {-32, 114, 0}, {-102, 102, 0}, {0, 98, 0},    {88, 116, 0},
    {10, 100, 0},   {-110, 104, 0}, {-16, 112, 0}, {36, 108, 0},  {-48, 98, 0},  {96, 122, 0}};

void cQdUnitJpHappyFireworks::move() {
    switch (mState) {
    case 1:
        mPosIndex = 0;
        mState = 2;
        break;
    case 2: {
        // The pay-out's six kinds, in their order.
        mLastKind = int32_t(gRandom.next() % 6);
        ++mLaunched;
        if (uEffect* fx = cHvtSysUtility::newEffect(cQdUnitJpPayFireworks::kEffects[mLastKind], kView)) {
            const float* at = kPlaces[mPosIndex % 20];
            fx->mPos = {at[0], at[1], at[2], 0.0f};
            addToHappyArea(fx, 13, true);
        }
        happyStationsSe(1, 41);
        mTimer = 0.0f;
        mWait = float(10 + gRandom.next() % 15);
        mState = 3;
        break;
    }
    case 3:
        mTimer += mDeltaTime;
        if (mWait <= mTimer) {
            if (++mPosIndex > 19) mPosIndex = 0;
            mState = 2;
        }
        break;
    default: break;
    }
}
