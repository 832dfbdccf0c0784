// The base of the party jump game's characters. So far it stands in for
// their shared model rules: the station they belong to.
#pragma once
#include "engine/model/cUnitModelEx.h"

#include <cstdint>

class cQdModelPtJmpCharacterBase : public cUnitModelEx {
    KX_DECLARE_CLASS(cQdModelPtJmpCharacterBase, cUnitModelEx)
public:
    explicit cQdModelPtJmpCharacterBase(int32_t station = 0) : mStation(station) {}

    int32_t mStation = 0;
};
