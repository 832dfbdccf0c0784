#include "engine/light/uLight.h"

#include "engine/render/cDraw.h"
#include "engine/render/cLightVolume.h"
#include "engine/render/rTexture.h"
#include "engine/core/KxPropertyList.h"
#include "engine/scene/sScene.h"

#include <cstring>

KX_IMPLEMENT_CLASS(uLight, cUnit)
KX_IMPLEMENT_CLASS(uAmbientLight, uLight)
KX_IMPLEMENT_CLASS(uPointLight, uLight)
KX_IMPLEMENT_CLASS(uSpotLight, uLight)
KX_IMPLEMENT_CLASS(uCapsuleLight, uLight)
KX_IMPLEMENT_CLASS(uCuboidLight, uLight)
KX_IMPLEMENT_CLASS(uInfiniteLight, uLight)
KX_IMPLEMENT_CLASS(uHemiSphereLight, uLight)

namespace {

uLight* asLight(void* o) { return static_cast<uLight*>(o); }

// The colour's four floats; a vector3 value is four floats too.
const void* propGetColor(void* o, void*, uint32_t) { return &asLight(o)->mColor; }
void propSetColor(void* o, const void* v, uint32_t) {
    float c[4];
    std::memcpy(c, v, sizeof c);
    asLight(o)->mColor = {c[0], c[1], c[2], 0.0f};
}
uint32_t propGetAttr(void* o, uint32_t) { return asLight(o)->getAttr(); }
uint32_t propGetPriority(void* o, uint32_t) { return asLight(o)->mPriority; }
void propSetPriority(void* o, uint32_t v, uint32_t) { asLight(o)->mPriority = uint16_t(v); }
float propGetDiffuse(void* o, uint32_t) { return asLight(o)->mBalance + 1.0f; }
void propSetDiffuse(void* o, float v, uint32_t) { asLight(o)->mBalance = v - 1.0f; }
uint8_t propGetLimit(void* o, uint32_t) { return asLight(o)->isLimitRange() ? 1 : 0; }
void propSetLimit(void* o, uint8_t v, uint32_t) { asLight(o)->setLimitRange(v != 0); }

void addLimitRange(KxPropertyList* list, void* light) {
    list->addMarker(PT_PAGEBEGIN, "LimitRange", PF_NOSAVE);
    list->addAccessor(light, PT_BOOL, "LimitRangeEnable", &propGetLimit, &propSetLimit, 0x82);
    list->addMarker(PT_PAGEEND, nullptr, PF_NOSAVE);
}

} // namespace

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

void uLight::createPropertyList(KxPropertyList* list) {
    cUnit::createPropertyList(list);
    list->addMarker(PT_GROUP, "Light", 6);
    list->addAccessor(this, PT_VECTOR3, "mColor", &propGetColor, &propSetColor, 0x80);
    list->addAccessor(this, PT_U32, "mAttr", &propGetAttr, nullptr, 0x80);
    list->addAccessor(this, PT_U32, "mPriority", &propGetPriority, &propSetPriority, 0x80);
    list->addField(this, PT_F32, "mBalance", &mBalance, 0);
    list->addAccessor(this, PT_F32, "mDiffuseFactor", &propGetDiffuse, &propSetDiffuse, 0x82);
    list->addMarker(PT_GROUPEND, nullptr, 2);
}

void uPointLight::createPropertyList(KxPropertyList* list) {
    uLight::createPropertyList(list);
    addLimitRange(list, this);
}

void uSpotLight::createPropertyList(KxPropertyList* list) {
    uLight::createPropertyList(list);
    addLimitRange(list, this);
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
