// The base of the shooting game's characters. So far it stands in for
// their shared model rules: the station they belong to.
#pragma once
#include "engine/model/cUnitModelEx.h"

#include <cstdint>

class cQdModelPtStgCharacterBase : public cUnitModelEx {
    KX_DECLARE_CLASS(cQdModelPtStgCharacterBase, cUnitModelEx)
public:
    explicit cQdModelPtStgCharacterBase(int32_t station = 0) : mStation(station) {}

    int32_t mStation = 0;
};
