#include "engine/light/uShadow.h"

#include "engine/render/cDraw.h"
#include "engine/scene/sScene.h"

KX_IMPLEMENT_CLASS(uShadow, cUnit)
KX_IMPLEMENT_CLASS(uShadowRegion, cUnit)

uShadow::uShadow() {
    if (sScene* s = IScene()) s->registerUnit(this);
}

uShadow::~uShadow() {
    if (sScene* s = IScene()) s->unregisterUnit(this);
}

void uShadow::apply(cDraw*) {}

void uShadow::setReceiveTechnique(cDraw* draw, bool variant) {
    if (!draw || !mReceiveSlot) return;
    const uint32_t source = variant && mVariantMode && mReceiveVariant ? mReceiveVariant : mReceivePlain;
    if (source) draw->selectDefault(mReceiveSlot, source);   // records nothing when already held
}

uShadowRegion::uShadowRegion() {
    if (sScene* s = IScene()) s->registerUnit(this);
}

uShadowRegion::~uShadowRegion() {
    if (sScene* s = IScene()) s->unregisterUnit(this);
}

float uShadowRegion::getFactor(const sphere&) { return 0.0f; }
