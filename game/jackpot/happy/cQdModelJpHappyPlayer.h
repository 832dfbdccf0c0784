// A station's character on the happy show's stage: its place (slot 0-3),
// the station whose character it is, whether it is the winner, and its
// mode, which the area sets (2 cheers, 5 the winner's two motions). It
// idles on its basic motions until then; the others cheer now and then.
#pragma once
#include "engine/model/cUnitModelEx.h"

#include <cstdint>

class cQdModelJpHappyPlayer : public cUnitModelEx {
    KX_DECLARE_CLASS(cQdModelJpHappyPlayer, cUnitModelEx)
public:
    static const float kPlaces[4][3];

    cQdModelJpHappyPlayer() = default;
    cQdModelJpHappyPlayer(int32_t slot, int32_t station, uint8_t featured)
        : mSlot(slot), mStation(station & 3), mFeatured(featured) {}
    void start() override;
    void move() override;
    virtual KxDTI* getParentDTI() { return &cUnitModelEx::DTI; }

    int32_t mSlot = 0;
    int32_t mStation = 0;
    uint8_t mFeatured = 0;
    uint32_t mMode = 0;
    uint16_t mLoopCount = 0;
    uint16_t mLoopTarget = 0;
    uint32_t mStartMotion = 0;
    // Layer 0's frame before the last step: a larger one than now means the loop wrapped.
    float mFrameBeforeStep = 0.0f;

private:
    void play(uint32_t motion);
    void idlePick(float firstUpTo);
    void drawCheerLoops();
};
