// The overlay that shows a jump player putting on or taking off the
// propeller suit: a copy of the station's character in the suit that
// takes the player's pose and blinks for 25 frames.
#pragma once
#include "engine/model/cUnitModelEx.h"

#include <cstdint>

class cQdUnitSubAreaPtJmp;

class cQdModelPtJmpChgPropPlayer : public cUnitModelEx {
    KX_DECLARE_CLASS(cQdModelPtJmpChgPropPlayer, cUnitModelEx)
public:
    cQdModelPtJmpChgPropPlayer() = default;
    explicit cQdModelPtJmpChgPropPlayer(int32_t station) : mStation(station) {}
    void start() override;
    void sync() override;
    void kill() override;
    // The transparency of a frame count: a 12-frame wave from 0.067.
    static float blink(int32_t frame);

    int32_t mStation = 0;
    cQdUnitSubAreaPtJmp* mpSubArea = nullptr;
    int32_t mFrameCount = 0;
    float mWave = 0.0f;

private:
    void followPlayer(float dz, bool always);
};
