#include "game/jackpot/cQdAreaJackpot.h"

KX_IMPLEMENT_CLASS(cQdUnitSubAreaJpLot, cQdUnitSubAreaBase)
KX_IMPLEMENT_CLASS(cQdAreaJackpot, cQdAreaBase)
KX_IMPLEMENT_CLASS(cQdAreaJackpotBonus, cQdAreaBase)
KX_IMPLEMENT_CLASS(cQdAreaJackpotHappy, cQdAreaBase)

cQdUnitSubAreaBase* cQdAreaJackpot::createSubArea(uint32_t station, uint32_t) {
    return cQdUnitSubAreaJpLot::create(int32_t(station));
}

cQdUnitSubAreaBase* cQdAreaJackpot::restoreSubArea(uint32_t station, uint32_t, const uint8_t* bytes) {
    return cQdUnitSubAreaJpLot::restore(bytes, int32_t(station));
}

bool cQdAreaJackpot::requestAreaChange(uint32_t code) {
    if ((code == 3 || code == 4) && !mSwitchRequest) {
        mpNextAreaDTI = code == 3 ? &cQdAreaJackpotBonus::DTI : &cQdAreaJackpotHappy::DTI;
        mNextAreaCode = code;
        mSwitchRequest = 1;
    }
    return true;
}

cQdUnitSubAreaBase* cQdAreaJackpotBonus::createSubArea(uint32_t station, uint32_t) {
    return cQdUnitSubAreaJpLot::create(int32_t(station));
}

cQdUnitSubAreaBase* cQdAreaJackpotBonus::restoreSubArea(uint32_t station, uint32_t, const uint8_t* bytes) {
    return cQdUnitSubAreaJpLot::restore(bytes, int32_t(station));
}
