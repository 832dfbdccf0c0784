#include "game/party/jump/cQdEffectPtJmpPropEffect.h"

#include "game/shell/cQdUnitSubAreaBase.h"

#include <new>

KX_IMPLEMENT_CLASS(cQdEffectPtJmpPropEffect, uEffect)

cQdEffectPtJmpPropEffect* cQdEffectPtJmpPropEffect::create(int32_t station, int32_t variant) {
    void* storage = uEffect::allocate(sizeof(cQdEffectPtJmpPropEffect), 16);
    auto* fx = storage ? new (storage) cQdEffectPtJmpPropEffect(station, variant) : nullptr;
    if (fx) fx->setDrawView(stationBitMask(station));
    return fx;
}
