#include "game/party/jump/cQdEffectPtJmpCmnEffect.h"

#include "engine/effect/unit/rEffectList.h"
#include "game/shell/cHvtSysUtility.h"
#include "game/shell/cQdUnitSubAreaBase.h"

#include <new>

KX_IMPLEMENT_CLASS(cQdEffectPtJmpCmnEffect, uEffect)

cQdEffectPtJmpCmnEffect* cQdEffectPtJmpCmnEffect::create(int32_t station, bool pausable, const char* path) {
    void* storage = uEffect::allocate(sizeof(cQdEffectPtJmpCmnEffect), 16);
    auto* fx = storage ? new (storage) cQdEffectPtJmpCmnEffect(station, pausable) : nullptr;
    if (!fx) return nullptr;
    cHvtSysUtility::bindEffectList(fx, path);
    fx->setDrawView(stationBitMask(station));
    return fx;
}
