// A satellite station's own test menu, opened from the station's top menu:
// its income data, its operation test and its histories.
#pragma once
#include "game/testmenu/cQdUnitTestMenuBase.h"

#include <cstdint>

class cQdUnitTestMenuSatellite : public cQdUnitTestMenuBase {
    KX_DECLARE_CLASS(cQdUnitTestMenuSatellite, cQdUnitTestMenuBase)
public:
    static const QdTestMenuItem kItems[5];

    explicit cQdUnitTestMenuSatellite(uint32_t lineCapacity = 0, int32_t station = 0)
        : cQdUnitTestMenuBase(lineCapacity, station) {}

    void move() override;
};
