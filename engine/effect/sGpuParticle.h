// The GPU particle system as the main system drives it so far: made with
// its two pool sizes, framed at the start and the end of every frame under
// its lock. The particle kinds and their context pool arrive with the
// particle drawing.
#pragma once
#include "engine/app/cSystem.h"

#include <cstdint>

class sGpuParticle : public cSystem {
    KX_DECLARE_CLASS(sGpuParticle, cSystem)
public:
    sGpuParticle(uint32_t workSize, uint32_t contextSize);
    ~sGpuParticle() override;

    virtual void frameStart();
    virtual void frameEnd();
    void update() override {}

    uint32_t getWorkSize() const { return mWorkSize; }
    uint32_t getContextSize() const { return mContextSize; }
    uint32_t getFrameCount() const { return mFrameCount; }
    bool isInFrame() const { return mInFrame; }

private:
    uint32_t mWorkSize;
    uint32_t mContextSize;
    uint32_t mFrameCount = 0;   // frames begun
    bool mInFrame = false;
};

sGpuParticle* IGpuParticle();
