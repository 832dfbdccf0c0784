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
    if (cResource* r = path ? cHvtSysUtility::loadResource(path, &rEffectList::DTI) : nullptr) {
        fx->setEffectList(kxCast<rEffectList>(r));
        r->release();
    }
    fx->setDrawView(stationBitMask(station));
    return fx;
}
