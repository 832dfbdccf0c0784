// The shadow system as the main system drives it so far: made once, and
// each frame's update flips the index of its double-buffered shadow
// priorities. The managed shadows arrive with the lights.
#pragma once
#include "engine/app/cSystem.h"

#include <cstdint>

class sShadow : public cSystem {
    KX_DECLARE_CLASS(sShadow, cSystem)
public:
    sShadow();
    ~sShadow() override;

    void update() override;

    uint32_t getBufferIndex() const { return mBufferIndex; }

private:
    uint32_t mBufferIndex = 0;
};

sShadow* IShadow();
