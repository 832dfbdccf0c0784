#include "engine/light/sOccluder.h"

KX_IMPLEMENT_CLASS(sOccluder, cSystem)

namespace {
constinit sOccluder* gOccluder = nullptr;
} // namespace

sOccluder* IOccluder() { return gOccluder; }

sOccluder::sOccluder() {
    if (!gOccluder) gOccluder = this;
}

sOccluder::~sOccluder() {
    if (gOccluder == this) gOccluder = nullptr;
}
