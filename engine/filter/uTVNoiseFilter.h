// An analogue television look over the finished view: luma and chroma
// noise, scan lines and short sync shocks in one pass, and a translucent
// band rolling down the screen.
#pragma once
#include "engine/collision/KxRandom.h"
#include "engine/filter/uFilter.h"

#include <cstdint>

class rTexture;
class cResource;
namespace nDraw {
class Texture;
}

class uTVNoiseFilter : public uFilter {
    KX_DECLARE_CLASS(uTVNoiseFilter, uFilter)
public:
    static constexpr uint32_t kTechnique = 0xF34E78D5;
    static constexpr uint32_t kClampBlock = 463, kBlock = 605;
    static constexpr uint32_t kSceneSlot = 741, kNoiseSlot = 832, kMaskSlot = 833;
    static constexpr uint32_t kBandProgram = 1602, kBandLayout = 0x30D3B007, kBandBlend = 340;

    uTVNoiseFilter();
    ~uTVNoiseFilter() override;
    void createPropertyList(KxPropertyList* list) override;
    void move() override;
    void draw(cDraw* d) override;

    // Block 605's twenty floats (c0-c4) from the members.
    void fillBlock(float* b) const;
    // The band's top and bottom in clip space for a scene of height H,
    // after the wrap the draw applies to mBlankPos.
    void bandEdges(float H, float* y0, float* y1);
    // The mask's tiling for a viewport w x h pixels and a mask of mw x mh
    // texels (2 by 2 without a mask or with a width or height of 0).
    static void maskTiling(float w, float h, uint32_t mw, uint32_t mh, bool haveMask, float* g, float* t);
    void setNoiseTexture(rTexture* t);
    void setMaskTexture(rTexture* t);

    float mNoisyUVOffset[4] = {};
    bool mRandomUVOffset = true;
    float mNoisePower = 0.15f;
    float mNoisePowerCroma = 0.25f;
    float mScaleY = 1.0f;
    float mScaleCrCb = 0.25f;
    uint32_t mScanlineSize = 1;
    float mScanlineAlpha = 0.5f;
    rTexture* mpTVNoiseTexture = nullptr;
    rTexture* mpTVMaskTexture = nullptr;
    bool mEnableBlankScan = true;
    float mBlankPos = 0.0f;
    float mBlankSpeed = 144.0f;
    uint8_t mBlankAlpha = 32;
    float mBlankSize = 360.0f;
    float mShockNoiseFreq = 0.0f;
    float mHSyncNoiseAmplitude = 0.0f;
    float mVSyncNoiseAmplitude = 0.0f;
    float mShockDetailReduction = 1.0f;
    float mHSyncBlankWidth = 0.2f;
    float mVSyncBlankWidth = 0.2f;
    float mVSyncBlankColor[4] = {};
    int32_t mShockFrames = 0;
    float mShockHAmplitude = 0.0f;
    float mShockVAmplitude = 0.0f;
    float mHSyncOffset = 0.0f;
    float mVSyncOffset = 0.0f;
    float mDetailReduction = 0.0f;
    float mShockRandom = 0.0f;
    nDraw::Texture* mpTempTexture = nullptr;
    // The filter's own generator: its draws must not shift the game's,
    // which decides results and belongs to the update thread.
    KxRandom mRandom;
};
