// A station's character on the happy show's stage: its place (0-3), the
// station it shows, whether it is the winner, and its mode (2 cheers,
// 5 the winner's two motions). So far it keeps what the area sets.
#pragma once
#include "engine/app/cUnit.h"

#include <cstdint>

class cQdModelJpHappyPlayer : public cUnit {
    KX_DECLARE_CLASS(cQdModelJpHappyPlayer, cUnit)
public:
    cQdModelJpHappyPlayer() = default;
    cQdModelJpHappyPlayer(int32_t slot, int32_t station, uint8_t featured)
        : mSlot(slot), mStation(station), mFeatured(featured) {}
    int32_t mSlot = 0;
    int32_t mStation = 0;
    uint8_t mFeatured = 0;
    uint32_t mMode = 0;
};
