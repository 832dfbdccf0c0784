// The atmospheric sky: turns its time of day into the places of the sun,
// the moon and the stars, lights its dome by single scattering in a
// planetary atmosphere, and answers how bright sunlight, moonlight and sky
// light are at a height. It can keep a sky fog for the rest of the scene.
#pragma once
#include "engine/app/cUnit.h"
#include "engine/core/KxMath.h"

#include <cstdint>

class rSky;
class rStarCatalog;
class rTexture;
class uSkyFog;
namespace nDraw {
class Texture;
class VertexBuffer;
class IndexBuffer;
} // namespace nDraw

class uSky : public cUnit {
    KX_DECLARE_CLASS(uSky, cUnit)
public:
    static constexpr uint32_t kDepthMapSize = 256;
    static constexpr uint32_t kRampWidth = 128;
    static constexpr uint32_t kMaxLoopCount = 1024;
    static constexpr uint32_t kMaxStars = 16384;
    static constexpr uint32_t kMaxGridPoints = 65535;

    uSky();
    ~uSky() override;
    void createPropertyList(KxPropertyList* list) override;
    void start() override;
    void move() override;
    void draw(cDraw* draw) override;

    // Time of day.
    uint32_t getHour() const { return mTime / 3600000u; }
    uint32_t getMinute() const { return (mTime / 60000u) % 60u; }
    uint32_t getSecond() const { return (mTime / 1000u) % 60u; }
    void setHour(uint32_t h);
    void setMinute(uint32_t m);
    void setSecond(uint32_t s);

    // Setting, grid, stars and fog.
    void setResource(rSky* sky);
    rSky* getResource() const { return mpResource; }
    // The setting when its lengths and coefficients are usable, else null.
    const rSky* setting() const;
    void setDivX(uint32_t n);
    void setDivY(uint32_t n);
    void setStarNum(uint32_t n);
    void setStarRandomSeed(uint32_t n);
    void setStarCatalog(rStarCatalog* catalog);
    void setUseFog(bool on);
    void setFogUnitLine(uint32_t line);
    uSkyFog* getFogUnit();
    void rebuildGrid();
    void rebuildStars();

    // The atmosphere model; heights are world heights in centimetres.
    void updateConstants();
    float integrateOpticalDepth(const float* p, const float* d, float length, float radius, float scaleHeight) const;
    vector4 computeTransmittance(float h, const vector3& d) const;
    vector4 getSunColor(float h) const;
    vector4 getMoonColor(float h) const;
    vector4 getSkyLight(float h, float k) const;
    static vector3 colorTemperatureToRGB(float t, float y);
    // The low-sun weight (1 - sun y)^16, 1 with the sun below the horizon.
    float sunWeight() const;
    // The moon disc's brightness factor of the phase law at the time of day.
    float moonPhaseBrightness() const;

    // The copies of this frame, and the fog's binding of its own.
    const float* skyConstants() const { return mSkyConstants[mBufferIndex]; }
    const float* skyFogConstants() const { return mSkyFogConstants[mBufferIndex]; }
    void bindFogConstants(cDraw* draw) const;
    // Called by a sky fog that is destroyed while this sky still points at it.
    void forgetFog(const uSkyFog* fog);

    // Properties.
    uint32_t mTime = 0;
    uint32_t mNorthAxis = 0;
    vector3 mMieScattering;
    float mEccentricity = 0.4f;
    float mMieDensity = 1.0f;
    rSky* mpResource = nullptr;
    uint32_t mSubScenePriority = 0x8000;
    float mHeightOffset = 0.0f;
    float mCloudiness = 0.0f;
    float mCloudHeight = 1000.0f;
    float mCloudThickness = 0.0f;
    float mCloudScattering = 0.0f;
    float mCloudEccentricity = 0.4f;
    uint32_t mPreComputeLoopCount = 50;
    uint32_t mLoopCount = 20;
    uint32_t mDivX = 32;
    uint32_t mDivY = 32;
    bool mCorrectHorizon = true;
    nDraw::Texture* mpRayleighDepthMap = nullptr;
    nDraw::Texture* mpMieDepthMap = nullptr;
    nDraw::Texture* mpRayleighScatterMap = nullptr;
    nDraw::Texture* mpMieScatterMap = nullptr;
    nDraw::Texture* mpCloudScatterMap = nullptr;
    bool mUseFog = false;
    uint32_t mFogUnitLine = 9;
    vector3 mFogSunColorScale = {2.0f, 2.0f, 2.0f, 0.0f};
    float mFogRayleighScale = 2.0f;
    float mFogMieScale = 2.0f;
    uint32_t mStarNum = 1000;
    rTexture* mpStarTexture = nullptr;
    uint32_t mStarRandomSeed = 0x12345678;
    rStarCatalog* mpStarCatalog = nullptr;
    float mStarIntensity = 1.0f;
    float mStarSize = 2.0f;
    float mStarrySkyIntensity = 1.0f;
    float mTwinkleAmplitude = 0.5f;
    nDraw::Texture* mpStarrySkyColorTexture = nullptr;
    bool mMoonEnable = false;

    // State.
    uint32_t mBufferIndex = 0;
    // Bound by address: the draw context reads a block's low address bits
    // as its register count, so each copy starts on 16 bytes.
    alignas(16) float mSkyConstants[2][44] = {};
    alignas(16) float mSkyFogConstants[2][28] = {};
    matrix44 mSkyMatrix;
    vector4 mSunDirection = {0.0f, 1.0f, 0.0f, 0.0f};
    matrix44 mSunMatrix;
    vector4 mMoonDirection = {0.0f, 0.0f, 1.0f, 0.0f};
    matrix44 mMoonMatrix;
    vector4 mRayleighScatterCoef = {1.0f, 1.0f, 1.0f, 0.0f};
    vector4 mMieScatterCoef = {1.0f, 1.0f, 1.0f, 0.0f};
    float mCloudScatterCoef = 1.0f;
    bool mPrecomputeDirty = true;
    float mPrecomputeKey[5] = {};
    nDraw::Texture* mpTempCloudMap = nullptr;
    nDraw::VertexBuffer* mpGridVertexBuffer = nullptr;
    nDraw::IndexBuffer* mpGridIndexBuffer = nullptr;
    nDraw::VertexBuffer* mpStarVertexBuffer = nullptr;
    nDraw::IndexBuffer* mpStarIndexBuffer = nullptr;
    uSkyFog* mpFogUnit = nullptr;

private:
    void createFog();
    void dropFog();
    bool cloudsOn() const;
    void drawDepthMaps(cDraw* d);
    void drawScatterMaps(cDraw* d);
    void drawOnScreen(cDraw* d);
    const rSky* mpWarned = nullptr;   // the unusable setting already reported
};
