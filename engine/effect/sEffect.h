// The effect system as the shell needs it so far: the "EffectVolume" item
// and the frame counters its frame start advances.
#pragma once
#include "engine/app/cSystem.h"

class sEffect : public cSystem {
    KX_DECLARE_CLASS(sEffect, cSystem)
public:
    sEffect();
    ~sEffect() override;
    virtual void frameStart();
    void update() override;

    int32_t mEffectVolume = 2;
    uint32_t mFrameCounter[3] = {};
    uint32_t mUpdateCount = 0;
};

sEffect* IEffect();
