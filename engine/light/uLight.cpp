#include "engine/light/uLight.h"

#include "engine/render/cDraw.h"
#include "engine/render/rTexture.h"
#include "engine/scene/sScene.h"

KX_IMPLEMENT_CLASS(uLight, cUnit)
KX_IMPLEMENT_CLASS(uAmbientLight, uLight)

uLight::uLight() {
    if (sScene* s = IScene()) s->registerUnit(this);
}

uLight::~uLight() {
    if (sScene* s = IScene()) s->unregisterUnit(this);
}

bool uLight::getAmbient(cDraw*, const sphere&, float*) { return false; }

void uLight::setLightStates(cDraw* draw, uint32_t index) {
    if (!draw || index > 7) return;
    const uint32_t f = shaderIndex(mShadingFunction);
    if (f) {
        draw->selectDefault(1145 + index, f);
        draw->selectDefault(1153 + index, f);
    }
    draw->setEntry(765 + index, mpSlotParam[0], 0);
    draw->setEntry(773 + index, mpSlotParam[1], 0);
}

uAmbientLight::~uAmbientLight() { setEnvCubeTexture(nullptr); }

void uAmbientLight::setEnvCubeTexture(rTexture* texture) {
    if (texture == mpEnvCubeTexture) return;
    if (texture) texture->addRef();
    if (mpEnvCubeTexture) mpEnvCubeTexture->release();
    mpEnvCubeTexture = texture;
}
