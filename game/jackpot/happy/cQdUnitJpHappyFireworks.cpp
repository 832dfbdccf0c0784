/*
 * Launches fireworks at the times and of the kinds that stepFireworks gives, hands each effect to
 * the area and plays the sound on all stations.
 */
#include "game/jackpot/happy/cQdUnitJpHappyFireworks.h"

#include "engine/effect/unit/uEffect.h"
#include "game/chance/cQdUnitJpPayObjects.h"
#include "game/jackpot/bonus/QdJpBonusModel.h"
#include "game/jackpot/happy/QdJpHappyLinks.h"
#include "game/shell/cHvtSysUtility.h"

KX_IMPLEMENT_CLASS_RECORD(cQdUnitJpHappyFireworks, cUnit)

const float cQdUnitJpHappyFireworks::kPlaces[20][3] = {
    {-8, 116, 0},   {98, 108, 0},  {-68, 96, 0},   {10, 100, 0},  {96, 96, 0},  {-80, 120, 0},  {20, 106, 0},
    {-108, 100, 0}, {4, 108, 0},   {100, 102, 0},  {-32, 114, 0}, {-102, 102, 0}, {0, 98, 0},    {88, 116, 0},
    {10, 100, 0},   {-110, 104, 0}, {-16, 112, 0}, {36, 108, 0},  {-48, 98, 0},  {96, 122, 0}};

void cQdUnitJpHappyFireworks::move() {
    // Kept before the step, which is given mPosIndex, so the launch uses the place from before it.
    const int16_t at = mPosIndex;
    // The pay-out's clock and six kinds, in their order.
    const int32_t kind = stepFireworks(mState, mTimer, mWait, mPosIndex, mDeltaTime);
    if (kind < 0) return;
    mLastKind = kind;
    // Counted even if no effect can be made; the sound plays then too.
    ++mLaunched;
    if (uEffect* fx = cHvtSysUtility::newEffect(cQdUnitJpPayFireworks::kEffects[kind], kView)) {
        nQdJpBonus::noteEffectList(fx, cQdUnitJpPayFireworks::kEffects[kind], cQdUnitJpPayFireworks::kEffects[kind]);
        const float* place = kPlaces[at % 20];
        fx->mPos = {place[0], place[1], place[2], 0.0f};
        // Last use of the effect, since it is deleted if it cannot be added.
        addToHappyArea(fx, 13, true);
    }
    happyStationsSe(1, 41);
}
