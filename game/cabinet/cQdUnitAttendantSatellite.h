// The attendant call on a station's screen: shows the station's pending
// hand payment until an attendant confirms it with the advance switch.
#pragma once
#include "engine/gui/cUnitGuiEx.h"

#include <cstdint>

class cQdUnitAttendantSatellite : public cUnitGuiEx {
    KX_DECLARE_CLASS(cQdUnitAttendantSatellite, cUnitGuiEx)
public:
    static constexpr const char* kResource = "QD/atd/gui/atd";
    static constexpr uint32_t kRenderPriority = 0xD000;

    explicit cQdUnitAttendantSatellite(int32_t station = 0);
    void start() override;
    void move() override;

    void show(uint16_t amount);
    void hide();
    bool isDone() const { return mDone; }

    int32_t mStation = 0;
    bool mShown = false;
    bool mDone = false;
    uint16_t mAmount = 0;
};
