#include "engine/filter/uToneMapControl.h"

#include "engine/render/cDraw.h"
#include "engine/scene/sScene.h"

KX_IMPLEMENT_CLASS(uToneMapControl, uFilter)

uToneMapControl::uToneMapControl() {
    if (sScene* s = IScene()) s->registerUnit(this);
}

uToneMapControl::~uToneMapControl() {
    if (sScene* s = IScene()) s->unregisterUnit(this);
}

void uToneMapControl::apply(cDraw* draw) {
    if (!draw) return;
    if (auto* b = static_cast<float*>(draw->writeBlock(324)))
        for (int i = 0; i < 4; ++i) b[i] = mToneMap[i];
}
