// Outlines around objects: drawn by the units themselves in the outline
// pass (type 1), in one screen pass from the stencil identifiers (type 2),
// or (types 3-5) detected into a mask from the identifiers and the depth,
// the mask filtered at full or half size and laid over the scene.
#pragma once
#include "engine/filter/uFilter.h"

#include <cstdint>

namespace nDraw {
class Texture;
}

class uOutlineFilter : public uFilter {
    KX_DECLARE_CLASS(uOutlineFilter, uFilter)
public:
    // One band of stencil identifiers and depths and how edges are found in it.
    class Detector : public KxObject {
        KX_DECLARE_CLASS(Detector, KxObject)
    public:
        Detector() = default;
        bool isValid() override { return true; }
        void createPropertyList(KxPropertyList* list) override;

        int32_t mType = 0;
        uint32_t mIDStart = 0;
        uint32_t mIDEnd = 255;
        float mDepthStart = 0.0f;
        float mDepthEnd = 300.0f;
        float mDepthBias = 0.01f;
    };
    static constexpr uint32_t kDetectors = 4;
    static constexpr uint32_t kTechnique = 0x316AD8C1;
    static constexpr uint32_t kSettingsBlock = 553, kSwitchBlock = 554;
    static constexpr uint32_t kSwitchKeyStart = 0x4C59C000u;
    static constexpr uint32_t kDetectorSlot = 1402, kCompositeSlot = 1409, kFadeSlot = 1397, kKindSlot = 1416;
    static constexpr uint32_t kMaskTargetSlot = 1392, kSamplerSlot = 464, kSceneSlot = 759, kFilteredSlot = 758;
    static constexpr uint32_t kDetectProgram = 1434, kStencilProgram = 1435, kPrepareProgram = 1429;
    static constexpr uint32_t kPointSampler = 326, kLinearSampler = 327;
    // The detection pass's tag value, which the units' outline pass draws in.
    static constexpr uint32_t kOutlinePass = 0x1000;

    uOutlineFilter();
    ~uOutlineFilter() override;
    void createPropertyList(KxPropertyList* list) override;
    void draw(cDraw* d) override;

    int32_t getOutlineType() const { return mOutlineType; }
    // Types 3 and up hold the four shared work targets; any change releases
    // the old ones first.
    void setOutlineType(int32_t type);

    // The shader settings every draw makes; false where nothing is drawn
    // (no scene view, stereo output).
    bool setupShader(cDraw* d, float* enable, float* type4) const;
    // Block 553 (44 words) and 554 (8 words) as the draw writes them; the
    // viewport height and the projection's P11 give the geometry thickness.
    void settingsWords(float viewportHeight, float p11, float* b553) const;
    static void switchWords(const float* enable, const float* type4, float* b554);
    // The object placed in detector slot i by its mode (0 where unchanged).
    static uint32_t detectorObject(int32_t mode);
    // The composite switch and blend state by mCompositeType (0: unchanged).
    uint32_t compositeObject() const;
    uint32_t compositeBlend() const;
    // The program of filter pass `second` (0 the first, 1 the level pass) by
    // mFilterType and mFilterLevel; 0 leaves slot 1063 as it is.
    uint32_t filterProgram(bool second) const;
    uint32_t compositeProgram() const;

    void drawGeometry(cDraw* d);
    void drawStencil(cDraw* d, const float* enable, const float* type4);
    void drawScreenSpace(cDraw* d, const float* enable, const float* type4);

    int32_t mOutlineType = 0;
    int32_t mFilterType = 0;
    Detector mDetector[kDetectors];
    int32_t mCompositeType = 0;
    uint32_t mFilterLevel = 0;
    bool mMultiColor = false;
    float mColor[kDetectors][4] = {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, 1, 1}};
    bool mFadeEnable = false;
    float mFadeStart = 0.0f;
    float mFadeEnd = 10000.0f;
    float mFadeLimite = 0.0f;
    float mGeometryThick = 2.0f;
    bool mGeometryIDTest = false;
    nDraw::Texture* mpTempTarget1 = nullptr;
    nDraw::Texture* mpTempTarget2 = nullptr;
    nDraw::Texture* mpTempMiniTarget1 = nullptr;
    nDraw::Texture* mpTempMiniTarget2 = nullptr;

private:
    void releaseTargets();
};
