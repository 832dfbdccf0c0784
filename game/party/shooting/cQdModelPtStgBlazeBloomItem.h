// The fire flower that the hit player waits for. So far it stands in for
// the item's own fall: it is caught at its first move of an unfrozen
// field, which gives the player its power back.
#pragma once
#include "engine/model/cUnitModelEx.h"

#include <cstdint>

class cQdModelPtStgPlayer;

class cQdModelPtStgBlazeBloomItem : public cUnitModelEx {
    KX_DECLARE_CLASS(cQdModelPtStgBlazeBloomItem, cUnitModelEx)
public:
    cQdModelPtStgBlazeBloomItem() = default;
    cQdModelPtStgBlazeBloomItem(int32_t station, cQdModelPtStgPlayer* owner) : mStation(station), mOwner(owner) {}
    void move() override;

    int32_t mStation = 0;
    cQdModelPtStgPlayer* mOwner = nullptr;
};
