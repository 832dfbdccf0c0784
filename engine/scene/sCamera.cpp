#include "engine/scene/sCamera.h"

KX_IMPLEMENT_CLASS_FLAGS(sCamera, cSystem, "sCamera", 0)

namespace {
constinit sCamera* gCamera = nullptr;
} // namespace

sCamera* ICamera() { return gCamera; }

sCamera::sCamera() { gCamera = this; }

sCamera::~sCamera() {
    if (gCamera == this) gCamera = nullptr;
}

void sCamera::setScreenRect(const rect& r) {
    cSystemLock l(this);
    mScreenRect = r;
}
