// The weather: one sky and four cloud layers held by value and run by this
// unit, and a directional and a hemisphere light it creates and keeps in
// step with the sky, so the scene and the clouds are lit as the sky is.
#pragma once
#include "engine/app/cUnit.h"
#include "engine/environment/uCloud.h"
#include "engine/environment/uSky.h"

#include <cstdint>

class uInfiniteLight;
class uHemiSphereLight;

class uWeather : public cUnit {
    KX_DECLARE_CLASS(uWeather, cUnit)
public:
    static constexpr uint32_t kLayers = 4;

    uWeather();
    ~uWeather() override;
    uWeather(const uWeather&) = delete;
    uWeather& operator=(const uWeather&) = delete;

    void createPropertyList(KxPropertyList* list) override;
    void start() override;
    void move() override;
    void draw(cDraw* context) override;

    uint32_t getLightUnitLine() const { return mLightUnitLine; }
    // After the start the two lights are replaced by new ones on the line.
    void setLightUnitLine(uint32_t line);

    // A sky-light colour as the controls' ambient word: each channel x 255,
    // clamped to 0..255 (not finite: 0), alpha 255.
    static color ambientWord(const vector4& light);

    uInfiniteLight* getInfiniteLight() const { return mpInfiniteLight; }
    uHemiSphereLight* getHemiSphereLight() const { return mpHemiSphereLight; }
    bool isStartPending() const { return mStartPending; }

    uSky mSkyUnit;
    uCloudControl mCloudUnit[kLayers];
    float mInfiniteLightScale = 1.0f;
    float mHemiSphereLightScale = 1.0f;
    float mCloudSunColorScale = 1.0f;
    float mCloudAmbientColorScale = 1.0f;

private:
    void createLights();
    void dropLights();

    uInfiniteLight* mpInfiniteLight = nullptr;
    uHemiSphereLight* mpHemiSphereLight = nullptr;
    uint32_t mLightUnitLine = 8;
    bool mStartPending = true;
};
