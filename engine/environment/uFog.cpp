#include "engine/environment/uFog.h"

#include "engine/render/cDraw.h"
#include "engine/scene/sScene.h"

KX_IMPLEMENT_CLASS(uFog, cUnit)

uFog::uFog(uint32_t fogMask) : mFogMask(fogMask) {
    if (sScene* s = IScene()) s->registerUnit(this);
}

uFog::~uFog() {
    if (sScene* s = IScene()) s->unregisterUnit(this);
}

void uFog::apply(cDraw* draw) {
    if (!draw) return;
    for (uint32_t slot : {1084u, 1092u, 1069u}) draw->selectDefault(slot, slot);
}
