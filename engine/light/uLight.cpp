#include "engine/light/uLight.h"

#include "engine/render/cDraw.h"
#include "engine/render/cLightVolume.h"
#include "engine/render/rTexture.h"
#include "engine/core/KxPropertyList.h"
#include "engine/scene/sScene.h"

KX_IMPLEMENT_CLASS(uLight, cUnit)
KX_IMPLEMENT_CLASS(uAmbientLight, uLight)
KX_IMPLEMENT_CLASS(uPointLight, uLight)
KX_IMPLEMENT_CLASS(uSpotLight, uLight)
KX_IMPLEMENT_CLASS(uCapsuleLight, uLight)
KX_IMPLEMENT_CLASS(uCuboidLight, uLight)
KX_IMPLEMENT_CLASS(uInfiniteLight, uLight)
KX_IMPLEMENT_CLASS(uHemiSphereLight, uLight)

uLight::uLight() {
    if (sScene* s = IScene()) s->registerUnit(this);
}

uLight::~uLight() {
    delete mpLightVolume;
    mpLightVolume = nullptr;
    if (sScene* s = IScene()) s->unregisterUnit(this);
}

void uLight::moveAfter() {
    if (!mpLightVolume && mShaderHandle) mpLightVolume = cLightVolume::create(this);
    if (mpLightVolume) mpLightVolume->update(this);
}

void uLight::draw(cDraw* draw) {
    if (mpLightVolume) mpLightVolume->draw(draw, this);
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

void uInfiniteLight::createPropertyList(KxPropertyList* list) {
    uLight::createPropertyList(list);
    list->addField(this, PT_VECTOR3, "mDir", &mDir, 0);
}

void uHemiSphereLight::createPropertyList(KxPropertyList* list) {
    uLight::createPropertyList(list);
    list->addField(this, PT_VECTOR3, "mRevColor", &mRevColor, 0);
    list->addField(this, PT_VECTOR3, "mDir", &mDir, 0);
}
