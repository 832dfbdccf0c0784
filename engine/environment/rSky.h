// The sky's two resources: rSky, one atmosphere and astronomy setting
// ("sky"), and rStarCatalog, a list of real stars ("stc"). The sky unit
// reads their fields directly.
#pragma once
#include "engine/app/cResource.h"
#include "engine/core/KxMath.h"

#include <cstdint>

class rTexture;

// One sky setting with public fields. The initializers below, together with the constructor's
// coefficient, form a complete default sky, so an object is usable without a load.
class rSky : public cResource {
    KX_DECLARE_CLASS(rSky, cResource)
public:
    static constexpr uint32_t kMagic = 0x20594B53;   // "SKY "
    static constexpr uint32_t kVersion = 6;
    // Size of the buffers load reads each texture path into.
    static constexpr uint32_t kPathCapacity = 260;

    rSky();
    ~rSky() override;
    const char* getExtension() override { return "sky"; }
    bool load(KxStream* stream) override;
    bool save(KxStream* stream) override;

    // Per channel 0.01 / (coefficient * (lambda / lambda_blue)^-4); w 0.
    vector4 getRayleighInverse() const;
    // The sky keeps the reference passed in and releases it on the next set, on load or on
    // destruction.
    void setSunTexture(rTexture* texture);
    void setMoonTexture(rTexture* texture);

    vector4 mSunIntensity = {14.0f, 14.0f, 14.0f, 0.0f};
    // Has no initializer here because the constructor computes it.
    float mRayleighCoefficient;
    // The z component is the blue reference that getRayleighInverse divides the others by.
    vector4 mWavelength = {650.0f, 570.0f, 475.0f, 0.0f};
    vector4 mTwilightColor = {0.0f, 0.0f, 0.0f, 0.0f};
    float mAxialTilt = 23.4f;
    uint32_t mReverseTime = 0;
    uint32_t mSeasonAngle = 0;
    // From here to mSunDistance the 11 floats are stored in the file in this order.
    float mLatitude = 34.6f;
    float mSunDiscScale = 1.0f;
    float mPlanetRadius = 6367.0f;
    float mAtmosphereHeight = 100.0f;
    float mRayleighScaleHeight = 25.0f;
    float mMieLayerHeight = 10.0f;
    float mMieScaleHeight = 2.5f;
    float mExtinctionScale = 2.5f;
    float mSunDiscFactor = 0.1f;
    float mSunDiameter = 1392000.0f;
    float mSunDistance = 149597870.0f;
    // Owned reference; a direct write would skip the release that setSunTexture does.
    rTexture* mpSunTexture = nullptr;
    vector4 mStarrySkyColor[4] = {};
    float mStarrySkyThreshold[2] = {0.8660254f, 0.5f};
    float mMoonAge = 0.0f;
    float mMoonInclination = 5.1454f;
    float mMoonNodeAngle = 0.0f;
    vector4 mMoonColor = {1.0f, 1.0f, 1.0f, 0.0f};
    float mMoonDiscScale = 1.0f;
    float mMoonDiscFactor = 0.1f;
    float mMoonRadius = 1737.15f;
    float mMoonDistance = 384400.0f;
    float mMoonPhaseScale = 0.01f;
    rTexture* mpMoonTexture = nullptr;
};

class rStarCatalog : public cResource {
    KX_DECLARE_CLASS(rStarCatalog, cResource)
public:
    static constexpr uint32_t kMagic = 0x52415453;   // "STAR"

    // This is also the file's record: load and save move the array as raw bytes, so a field added
    // or moved here changes the format.
    struct Star {
        float mRightAscension;   // radians
        float mDeclination;      // radians
        float mTemperature;      // kelvin
        float mLuminance;
    };
    static_assert(sizeof(Star) == 16);

    rStarCatalog();
    ~rStarCatalog() override;
    const char* getExtension() override { return "stc"; }
    bool load(KxStream* stream) override;
    bool save(KxStream* stream) override;

    uint32_t getStarNum() const { return mStarNum; }
    // The index is not checked and must be below getStarNum(); an empty catalog has no array at
    // all.
    const Star* getStar(uint32_t index) const { return mpStar + index; }

    uint32_t mStarNum = 0;
    Star* mpStar = nullptr;

private:
    void freeStars();
};
