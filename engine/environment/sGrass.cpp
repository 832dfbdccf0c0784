#include "engine/environment/sGrass.h"

KX_IMPLEMENT_CLASS(sGrass, cSystem)

namespace {
constinit sGrass* gGrass = nullptr;
} // namespace

sGrass* IGrass() { return gGrass; }

sGrass::sGrass() {
    if (!gGrass) gGrass = this;
}

sGrass::~sGrass() {
    if (gGrass == this) gGrass = nullptr;
}
