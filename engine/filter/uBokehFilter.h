// Bokeh depth of field: each out-of-focus pixel gathers a lens-shaped
// pattern of taps (a disc, a square, a hexagon or a shape of the scene's
// own on a 5 x 5 grid) scaled by its circle of confusion; the far and near
// layers are laid over the view. Distances and circle constants are the
// depth of field's.
#pragma once
#include "engine/filter/uDOFFilter.h"

#include <cstdint>

class uBokehFilter : public uDOFFilter {
    KX_DECLARE_CLASS(uBokehFilter, uDOFFilter)
public:
    static constexpr uint32_t kMostTaps = 25, kTapBlock = 625, kCountBlock = 626;
    static constexpr uint32_t kPrepare = 1686, kFarReduction = 1698, kNearDepth1 = 1063, kNearDepth2 = 1690;
    static constexpr uint32_t kNearLayer = 1699, kFarComposite = 1688, kNearComposite = 1689;
    static constexpr uint32_t kCompositeBlend = 340;

    uBokehFilter();
    ~uBokehFilter() override;
    void createPropertyList(KxPropertyList* list) override;
    void moveAfter() override;
    void sync() override;
    void draw(cDraw* d) override;

    // The taps of mPreset (0-2) or of the custom mPattern (bit 12 set in it).
    void buildTapPattern();
    // Grid point i of the 5 x 5 pattern grid (i below 25).
    static void gridPoint(uint32_t i, float* xy);
    // Block 625's words for a "tt3" of tw x th: register 0, register 1.x
    // = 0, then the taps' offsets corrected for the aspect.
    void fillTapBlock(float tw, float th, float* block) const;

    uint64_t mPattern = 0x0000000000EFFFEEull;
    uint32_t mTapCount = 0;
    float mTapPattern[kMostTaps][2] = {};
    nDraw::Texture* mpReducedDepth1 = nullptr;
    nDraw::Texture* mpReducedDepth2 = nullptr;
    nDraw::Texture* mpNearTexture = nullptr;
    nDraw::Texture* mpFarTexture = nullptr;
    float mScale = 0.01f;
    float mAlphaScale = 10.0f;
    float mMipScale = 0.5f;
    float mMipBias = 0.0f;
    float mBokehDivisor = 4.0f;
    bool mUseFarReduction = true;
    bool mCorrectReductionNoise = false;
    bool mDisableNear = true;
    bool mDisableFar = false;
    bool mFast = true;
    bool mFP16 = false;
    bool mDithering = false;
    uint32_t mPreset = 0;
};
