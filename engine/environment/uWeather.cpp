/*
 * Runs a sky and its cloud layers as one unit and lights the scene from them. start creates two
 * light units and starts the sky; after that, move steps the sky and feeds its colours to the
 * clouds and the lights, and draw passes the context on, sky first. The lights are separate units
 * in the unit manager and can end on their own, so move checks their state before using them and
 * replaces those that have ended.
 */
#include "engine/environment/uWeather.h"

#include "engine/app/sUnit.h"
#include "engine/core/KxPropertyList.h"
#include "engine/light/uLight.h"

#include <cmath>

KX_IMPLEMENT_CLASS(uWeather, cUnit)

namespace {

bool weatherLive(const cUnit* u) {
    const uint32_t s = u->getBeFlag();
    return s == cUnit::BE_NEW || s == cUnit::BE_ACTIVE;
}

uWeather* asWeather(void* o) { return static_cast<uWeather*>(o); }
uint32_t propGetLightLine(void* o, uint32_t) { return asWeather(o)->getLightUnitLine(); }
void propSetLightLine(void* o, uint32_t v, uint32_t) { asWeather(o)->setLightUnitLine(v); }

// Hands a new light to the unit manager; false (and the light deleted)
// when it cannot be had, so the next move tries again.
template <class L>
L* addLight(uint32_t line) {
    auto* l = new L();
    if (!l) return nullptr;
    sUnit* units = IUnit();
    if (!units || !units->addUnit(line, l, nullptr)) {
        delete l;
        return nullptr;
    }
    return l;
}

} // namespace

uWeather::uWeather() { mDrawMode = 1; }

uWeather::~uWeather() { dropLights(); }

// A light that is no longer live is not killed again. Both pointers are cleared either way, which
// lets createLights make new lights.
void uWeather::dropLights() {
    if (mpInfiniteLight && weatherLive(mpInfiniteLight)) mpInfiniteLight->kill();
    if (mpHemiSphereLight && weatherLive(mpHemiSphereLight)) mpHemiSphereLight->kill();
    mpInfiniteLight = nullptr;
    mpHemiSphereLight = nullptr;
}

// Fills just the null pointers, so it can be called on every move. The colours start at zero, so a
// new light adds nothing until move has written the sky's colours into it.
void uWeather::createLights() {
    if (!mpInfiniteLight)
        if ((mpInfiniteLight = addLight<uInfiniteLight>(mLightUnitLine))) mpInfiniteLight->mColor = {0.0f, 0.0f, 0.0f, 0.0f};
    if (!mpHemiSphereLight)
        if ((mpHemiSphereLight = addLight<uHemiSphereLight>(mLightUnitLine))) {
            mpHemiSphereLight->mColor = {0.0f, 0.0f, 0.0f, 0.0f};
            mpHemiSphereLight->mRevColor = {0.0f, 0.0f, 0.0f, 0.0f};
        }
}

void uWeather::setLightUnitLine(uint32_t line) {
    mLightUnitLine = line;
    // Before the start there is nothing to replace: the stored line is used when start creates the
    // lights.
    if (mStartPending) return;
    dropLights();
    createLights();
}

void uWeather::start() {
    createLights();
    // The member sky is no unit of the manager: its grid, stars and star
    // texture are built by this start or never.
    mSkyUnit.start();
    mStartPending = false;
}

color uWeather::ambientWord(const vector4& light) {
    auto byte = [](float v) {
        const float s = v * 255.0f;
        if (!(s > 0.0f)) return uint8_t(0);   // negative or NaN
        // The fraction is cut off, not rounded: 0.5 gives 127.5 and is stored as 127.
        return s >= 255.0f ? uint8_t(255) : uint8_t(s);
    };
    return {byte(light.x), byte(light.y), byte(light.z), 255};
}

void uWeather::move() {
    // Pointers to ended lights must be cleared before createLights, which would otherwise take
    // them for existing ones.
    if (mpInfiniteLight && !weatherLive(mpInfiniteLight)) mpInfiniteLight = nullptr;
    if (mpHemiSphereLight && !weatherLive(mpHemiSphereLight)) mpHemiSphereLight = nullptr;
    createLights();
    // The lights' direction lags the sky by a frame; their colours do not.
    const vector4 d = {mSkyUnit.mSunDirection.x, mSkyUnit.mSunDirection.y, mSkyUnit.mSunDirection.z, 0.0f};
    // The sky has to step before getSunColor and getSkyLight are asked below, or the colours would
    // lag as the direction does.
    mSkyUnit.move();
    for (uCloudControl& c : mCloudUnit) {
        // Each layer is lit for its own height, while the two lights below use a fixed height of
        // 100.
        const float h = c.mCenter.y;
        c.setSunDirection(d);
        const vector4 sun = mSkyUnit.getSunColor(h);
        const float k = mCloudSunColorScale;
        c.setSunColor({sun.x * k, sun.y * k, sun.z * k, 0.0f});
        c.setAmbientColor(ambientWord(mSkyUnit.getSkyLight(h, mCloudAmbientColorScale)));
        c.move();
    }
    if (uInfiniteLight* l = mpInfiniteLight) {
        l->mDir = {d.x, d.y, d.z, 0.0f};
        const vector4 sun = mSkyUnit.getSunColor(100.0f);
        const float k = mInfiniteLightScale;
        l->mColor = {sun.x * k, sun.y * k, sun.z * k, 0.0f};
    }
    if (uHemiSphereLight* l = mpHemiSphereLight) {
        const vector4 sky = mSkyUnit.getSkyLight(100.0f, mHemiSphereLightScale);
        // mRevColor is not touched here, so it stays at the zero from createLights unless
        // something else sets it.
        l->mColor = {sky.x, sky.y, sky.z, 0.0f};
    }
}

void uWeather::draw(cDraw* context) {
    mSkyUnit.draw(context);
    for (uCloudControl& c : mCloudUnit) c.draw(context);
}

void uWeather::createPropertyList(KxPropertyList* list) {
    cUnit::createPropertyList(list);
    list->addField(this, PT_F32, "mInfiniteLightScale", &mInfiniteLightScale);
    list->addField(this, PT_F32, "mHemiSphereLightScale", &mHemiSphereLightScale);
    list->addField(this, PT_F32, "mCloudSunColorScale", &mCloudSunColorScale);
    list->addField(this, PT_F32, "mCloudAmbientColorScale", &mCloudAmbientColorScale);
    // An accessor and not a plain field, so that an edit also replaces the lights.
    list->addAccessor(this, PT_U32, "mLightUnitLine", &propGetLightLine, &propSetLightLine, PF_ACCESSOR);
    list->addField(this, PT_CLASS, "mSkyUnit", &mSkyUnit);
    list->addField(this, PT_CLASS, "mCloudUnit", &mCloudUnit[0], PF_ARRAY, kLayers);
}
