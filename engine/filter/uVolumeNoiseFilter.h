// Filters that animate one noise volume over the view: an overlay of the
// noise, a haze that shifts the picture by it, and a noise fog that keeps
// its settings and drift for the fog's own drawing.
#pragma once
#include "engine/core/KxMath.h"
#include "engine/filter/uFilter.h"

#include <cstdint>

class rTexture;

// The offset's drift, shared by the three: the camera's motion since the
// last move, then the direction; each component wrapped to [-1, 1].
void driftVolumeNoise(float* uvw, const float* direction, float* lastEye, const float* eye, float speed,
                      float moveScale, float dt);

class uVolumeNoiseFilter : public uFilter {
    KX_DECLARE_CLASS(uVolumeNoiseFilter, uFilter)
public:
    static constexpr uint32_t kNoiseSlot = 744;
    // The overlay's program in the screen technique and its block.
    static constexpr uint32_t kTechnique = 0x316AD8C1, kProgram = 1646, kBlock = 611;

    uVolumeNoiseFilter();
    ~uVolumeNoiseFilter() override;
    void createPropertyList(KxPropertyList* list) override;
    void move() override;
    void draw(cDraw* d) override;
    void setNoiseTexture(rTexture* t);
    // The overlay block's twelve floats: colour; offset, scale; ease
    // curve, bias, depth centre.
    void fillBlock(float* b) const;

    float mColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float mUVWOffset[4] = {};
    float mDirection[4] = {0.0f, 0.0f, 1.0f, 0.0f};
    float mLastEyePos[4] = {};
    float mEyePos[4] = {};
    float mSpeed = 0.001f;
    float mTexScale = 0.4f;
    float mBias = 0.0f;
    float mMoveScale = 0.0f;
    easecurve mEaseCurve{};
    float mDepthCenter = 0.5f;
    uint32_t mBlendStateType = 2;
    rTexture* mpVolumeNoiseTexture = nullptr;
};

class uNoiseFogFilter : public uFilter {
    KX_DECLARE_CLASS(uNoiseFogFilter, uFilter)
public:
    uNoiseFogFilter();
    ~uNoiseFogFilter() override;
    void createPropertyList(KxPropertyList* list) override;
    void move() override;
    void setNoiseTexture(rTexture* t);

    float mColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float mUVWOffset[4] = {};
    float mDirection[4] = {0.0f, 0.0f, 1.0f, 0.0f};
    float mLastEyePos[4] = {};
    float mEyePos[4] = {};
    float mSpeed = 0.001f;
    float mTexScale = 0.4f;
    float mBias = 0.0f;
    float mMoveScale = 1.0f;
    float mDepthStart = 1000.0f;
    float mDepthEnd = 30000.0f;
    float mHeightStart = 100.0f;
    float mHeightEnd = 0.0f;
    rTexture* mpVolumeNoiseTexture = nullptr;
};

class uHazeFilter : public uFilter {
    KX_DECLARE_CLASS(uHazeFilter, uFilter)
public:
    static constexpr uint32_t kTechnique = 0x316AD8C1, kBlock = 616;
    static constexpr uint32_t kProgram = 1639, kInvertedProgram = 1640, kDepthProgram = 1641;
    static constexpr uint32_t kNoiseSlot = 744, kSourceAmountSlot = 758;

    uHazeFilter();
    ~uHazeFilter() override;
    void createPropertyList(KxPropertyList* list) override;
    void move() override;
    void draw(cDraw* d) override;
    // The program object the settings pick and block 616's nine floats.
    uint32_t program() const;
    void fillBlock(float* b) const;
    void setNoiseTexture(rTexture* t);
    void setSource(rTexture* t);

    float mUVWOffset[4] = {};
    float mDirection[4] = {0.0f, -1.0f, 0.0f, 0.0f};
    float mLastEyePos[4] = {};
    float mEyePos[4] = {};
    float mSpeed = 0.005f;
    float mNoiseTexScale = 1.0f;
    float mMoveScale = 0.0f;
    float mHazeScale = 0.05f;
    rTexture* mpVolumeNoiseTexture = nullptr;
    rTexture* mpHazeSrc = nullptr;
    bool mInvSrc = false;
    bool mSrcZ = false;
    float mDepthStart = 1000.0f;
    float mDepthEnd = 30000.0f;
    float mHeightStart = 100.0f;
    float mHeightEnd = 0.0f;
};
