/*
 * Keeps the current GPU particle system reachable through IGpuParticle() and marks each frame's
 * begin and end under the system lock.
 */
#include "engine/effect/sGpuParticle.h"

KX_IMPLEMENT_ABSTRACT(sGpuParticle, cSystem)

namespace {
constinit sGpuParticle* gGpuParticle = nullptr;
} // namespace

sGpuParticle* IGpuParticle() { return gGpuParticle; }

sGpuParticle::sGpuParticle(uint32_t workSize, uint32_t contextSize) : mWorkSize(workSize), mContextSize(contextSize) {
    gGpuParticle = this;
}

sGpuParticle::~sGpuParticle() {
    // Only the published instance clears the pointer; destroying an older one leaves a newer one
    // reachable.
    if (gGpuParticle == this) gGpuParticle = nullptr;
}

void sGpuParticle::frameStart() {
    cSystemLock lock(this);
    ++mFrameCount;
    mInFrame = true;
}

void sGpuParticle::frameEnd() {
    cSystemLock lock(this);
    mInFrame = false;
}
