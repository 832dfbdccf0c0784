#include "engine/environment/uSkyFog.h"

#include "engine/environment/uSky.h"
#include "engine/render/cDraw.h"
#include "engine/scene/ShaderObjects.h"

KX_IMPLEMENT_CLASS(uSkyFog, uFog)

uSkyFog::~uSkyFog() {
    // Killed by other means than its sky: the sky must not keep the pointer.
    if (mpSky) mpSky->forgetFog(this);
}

void uSkyFog::apply(cDraw* d) {
    if (!d) return;
    const uint32_t s = mpSky ? mpSky->getBeFlag() : cUnit::BE_NONE;
    // Without a live sky with a usable setting the draw gets no fog, as from
    // any other fog, rather than whatever fog states it held.
    if ((s != cUnit::BE_NEW && s != cUnit::BE_ACTIVE) || !mpSky->setting()) {
        writeNoFog(d);
        return;
    }
    d->selectDefault(shobj::kFogFunction, shobj::kFogFunctionSky);
    d->selectDefault(shobj::kFogForwardFunction, shobj::kFogFunctionSky);
    d->selectDefault(shobj::kFogSwitch, shobj::kFogSwitchOn);
    mpSky->bindFogConstants(d);
}
