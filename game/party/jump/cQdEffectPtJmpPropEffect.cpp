/*
 * Creates the propeller effect for one station and decides at each sync whether it lives on.
 * create() allocates it and sets its view, and start() binds the effect list for the variant
 * before the common start runs. sync() looks the sub-area up afresh, then kills the effect at the
 * first end condition it meets.
 */
#include "game/party/jump/cQdEffectPtJmpPropEffect.h"

#include "game/party/jump/QdPtJmpShared.h"
#include "game/party/jump/cQdModelPtJmpPlayer.h"
#include "game/party/jump/cQdUnitSubAreaPtJmp.h"
#include "game/shell/cHvtSysUtility.h"
#include "game/shell/cQdUnitSubAreaBase.h"

#include <new>

KX_IMPLEMENT_CLASS_RECORD(cQdEffectPtJmpPropEffect, cQdEffectPtJmpCmnEffect)

cQdEffectPtJmpPropEffect* cQdEffectPtJmpPropEffect::create(int32_t station, int32_t variant) {
    void* storage = uEffect::allocate(sizeof(cQdEffectPtJmpPropEffect), 16);
    auto* fx = storage ? new (storage) cQdEffectPtJmpPropEffect(station, variant) : nullptr;
    if (fx) fx->setDrawView(stationBitMask(station));
    return fx;
}

void cQdEffectPtJmpPropEffect::start() {
    cHvtSysUtility::bindEffectList(this, mVariant ? "QD/cmn/eff/efl/eff_puro_d" : "QD/cmn/eff/efl/eff_puro_b");
    cQdEffectPtJmpCmnEffect::start();
}

void cQdEffectPtJmpPropEffect::sync() {
    uEffect::sync();
    mpSubArea = nQdPtJmp::subArea(mStation);
    if (mEndCount == 0 && mpSubArea && mpSubArea->mGameEnd) mEndCount = 1;
    // The sync that sees the game's end sets the count to 1 and adds to it at once: with a step of
    // 1 it leaves that sync at 2 and reaches 128 at the 127th.
    if (mEndCount > 0) {
        mEndCount = int16_t(float(mEndCount) + mDeltaTime);
        if (mEndCount >= 128) {
            kill();
            return;
        }
    }
    const cQdModelPtJmpPlayer* p = mpSubArea ? mpSubArea->mpPlayer : nullptr;
    // A missing or dead player has no state to read, so then just the count above can end the
    // effect.
    if (!nQdPtJmp::alive(p)) return;
    const bool endAsked = mVariant ? p->mSpinFxEnd != 0 : p->mDescentFxEnd != 0;
    if (p->mPower != cQdModelPtJmpPlayer::PROPELLER || endAsked || p->mState == 4) kill();
}
