/*
 * Publishes one effect system through IEffect(), counts frames while the main system is not
 * paused, and counts updates in any case.
 */
#include "engine/effect/sEffect.h"

#include "engine/app/sApp.h"
#include "engine/app/sMain.h"

KX_IMPLEMENT_CLASS(sEffect, cSystem)

namespace {
constinit sEffect* gEffect = nullptr;
const sApp::EnumValue kVolume[] = {{"LOW", 0}, {"MEDIUM", 1}, {"HIGH", 2}, {nullptr, 0}};
} // namespace

sEffect* IEffect() { return gEffect; }

sEffect::sEffect() {
    gEffect = this;
    // Without an sApp at this point no item is made and mEffectVolume keeps its default of 2.
    if (sApp* app = IApp()) {
        KxPropertyNode n;
        n.initField(this, PT_S32, "EffectVolume", &mEffectVolume, 0);
        app->addEnumItem(sApp::GROUP_GRAPHICS, n, kVolume, nullptr, nullptr);
    }
}

sEffect::~sEffect() {
    if (gEffect == this) gEffect = nullptr;
}

void sEffect::frameStart() {
    sMain* m = IMain();
    if (m && m->isPausedNow()) return;
    for (uint32_t& c : mFrameCounter) ++c;
}

void sEffect::update() { ++mUpdateCount; }
