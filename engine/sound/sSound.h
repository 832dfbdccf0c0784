// The sound system as the shell needs it so far: the "SeVoiceNum" item.
#pragma once
#include "engine/app/cSystem.h"

class sSound : public cSystem {
    KX_DECLARE_CLASS(sSound, cSystem)
public:
    sSound();
    ~sSound() override;
    void update() override;

    int32_t mSeVoiceNum = 64;
    uint32_t mUpdateCount = 0;
};

sSound* ISound();
