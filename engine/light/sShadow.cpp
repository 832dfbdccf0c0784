#include "engine/light/sShadow.h"

KX_IMPLEMENT_CLASS(sShadow, cSystem)

namespace {
constinit sShadow* gShadow = nullptr;
} // namespace

sShadow* IShadow() { return gShadow; }

sShadow::sShadow() {
    if (!gShadow) gShadow = this;
}

sShadow::~sShadow() {
    if (gShadow == this) gShadow = nullptr;
}

void sShadow::update() {
    cSystemLock lock(this);
    mBufferIndex ^= 1;
}
