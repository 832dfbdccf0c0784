// The fog units. Each registers with the scene manager, which lets the last
// matching fog write its constants and selectors into a draw (forward), or
// the fog draws itself over the scene's depth (screen pass).
#pragma once
#include "engine/app/cUnit.h"
#include "engine/core/KxMath.h"

#include <cstdint>

class rTexture;
struct cDrawRect;
namespace nDraw {
class Texture;
}

class uFog : public cUnit {
    KX_DECLARE_CLASS(uFog, cUnit)
public:
    explicit uFog(uint32_t fogMask = 1);
    ~uFog() override;
    void createPropertyList(KxPropertyList* list) override;
    // The height-fog constants and selector.
    void moveAfter() override;

    // Writes the fog's constants and selectors into the draw (nothing in the base).
    virtual void apply(cDraw* draw);

    void setHeightMap(rTexture* map);
    // The draw gets no fog: functions none, switch off.
    static void writeNoFog(cDraw* draw);

    int32_t mRenderType = 0;
    uint32_t mFogFunction;
    uint32_t mForwardFogFunction;
    uint32_t mHeightFunction;
    float mFogConstants[16] = {};
    int32_t mHeightType = 0;
    uint32_t mFogMask;   // the fog group bits
    float mHeightStart = 100.0f;
    float mHeightEnd = 0.0f;
    float mHeightDensity = 1.0f;
    vector3 mHeightColor = {1.0f, 1.0f, 1.0f, 0.0f};
    vector2 mUVOffset = {0.0f, 0.0f};
    float mUVScale = 1.0f;
    float mHeightSlopeBias = 0.5f;
    rTexture* mpHeightMap = nullptr;

protected:
    nDraw::Texture* heightTexture() const;
};

class uColorFog : public uFog {
    KX_DECLARE_CLASS(uColorFog, uFog)
public:
    uColorFog();
    ~uColorFog() override;
    void createPropertyList(KxPropertyList* list) override;
    void moveAfter() override;
    void draw(cDraw* draw) override;
    void apply(cDraw* draw) override;

    int32_t mDistanceType = 0;
    int32_t mFogColorType = 0;
    float mStart = 1000.0f;
    float mEnd = 30000.0f;
    float mExponentDensity = 15.0f;
    float mDensity = 1.0f;
    vector3 mColor = {1.0f, 1.0f, 1.0f, 0.0f};
    bool mRangeBase = false;
    nDraw::Texture* mpFogTable = nullptr;
    uint32_t mDistanceFunction;
    hermitecurve mCurve;
    hermitecurve mRCurve;
    hermitecurve mGCurve;
    hermitecurve mBCurve;
};

class uLightScatteringFog : public uFog {
    KX_DECLARE_CLASS(uLightScatteringFog, uFog)
public:
    uLightScatteringFog() = default;
    ~uLightScatteringFog() override = default;
    void createPropertyList(KxPropertyList* list) override;
    void moveAfter() override;
    void draw(cDraw* draw) override;
    void apply(cDraw* draw) override;

    vector3 mMeiScattering = {100.0f, 100.0f, 100.0f, 0.0f};
    vector3 mRaylieghScattering = {24.0f, 20.0f, 14.0f, 0.0f};
    vector3 mSunColor = {15.0f, 15.0f, 15.0f, 0.0f};
    vector3 mSunDir = {0.0f, 1.0f, 0.0f, 0.0f};
    float mMeiDirective = 0.0f;
    float mDensity = 1.0f;
    float mScatteringConstants[20] = {};
};

// The screen quad of the fog passes: 4 vertices (x, y, u, v) over the
// viewport, texture coordinates from the texture rectangle and target size.
void drawFogScreenQuad(cDraw* draw, const cDrawRect& viewport, const cDrawRect& texture, uint32_t width,
                       uint32_t height);
