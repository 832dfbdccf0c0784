// Parameter holders: the atmosphere's light scattering and a coloured screen
// fog, created, edited and saved like any filter; neither draws.
#pragma once
#include "engine/filter/uFilter.h"

#include <cstdint>

class uLightScatteringFilter : public uFilter {
    KX_DECLARE_CLASS(uLightScatteringFilter, uFilter)
public:
    uLightScatteringFilter();
    ~uLightScatteringFilter() override = default;
    void createPropertyList(KxPropertyList* list) override;

    // vector3 properties: four floats, the fourth 0.
    alignas(16) float mMeiScattering[4] = {100.0f, 100.0f, 100.0f, 0.0f};
    alignas(16) float mRaylieghScattering[4] = {100.0f, 100.0f, 100.0f, 0.0f};
    alignas(16) float mSunColor[4] = {1.0f, 1.0f, 1.0f, 0.0f};
    alignas(16) float mSunDir[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    float mMeiDirective = 0.0f;
    float mBlendFactor = 0.5f;
};

class uColorFogFilter : public uFilter {
    KX_DECLARE_CLASS(uColorFogFilter, uFilter)
public:
    uColorFogFilter();
    ~uColorFogFilter() override = default;
    void createPropertyList(KxPropertyList* list) override;

    uint32_t mType = 0;
    alignas(16) float mColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float mEaseCurve[2] = {0.0f, 0.0f};
    float mDensity = 0.0001f;
    float mDepthStart = 1000.0f;
    float mDepthEnd = 30000.0f;
    float mHeightStart = 100.0f;
    float mHeightEnd = 0.0f;
    uint32_t mBlendStateType = 2;
};
