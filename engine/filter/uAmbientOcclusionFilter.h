// Screen-space ambient occlusion at two scales written into one channel
// group of the view's ambient mask: its settings, the sample kernel, the
// targets each resolution asks for and the passes of each scale.
#pragma once
#include "engine/filter/uFilter.h"

#include <cstdint>

namespace nDraw {
class Texture;
}

class uAmbientOcclusionFilter : public uFilter {
    KX_DECLARE_CLASS(uAmbientOcclusionFilter, uFilter)
public:
    static constexpr uint32_t kMostOccluders = 32, kMostTaps = 11;
    enum Map : uint8_t {
        LOCAL_SPACE, GLOBAL_SPACE, LOCAL_LINEAR_DEPTH, GLOBAL_LINEAR_DEPTH, LOCAL_NORMAL, GLOBAL_NORMAL,
        LOCAL_BOUNCE_NORMAL, GLOBAL_BOUNCE_NORMAL, TEMP_DEPTH, LOCAL_TEMP, GLOBAL_TEMP, DISPERSION_TABLE,
        LOCAL_BACK_FACE, GLOBAL_BACK_FACE, MAP_COUNT
    };
    struct Target {
        uint8_t map;
        uint32_t width, height, format, misc;
        const char* group;   // null: a private texture
        const char* name;
    };

    uAmbientOcclusionFilter();
    ~uAmbientOcclusionFilter() override;
    void createPropertyList(KxPropertyList* list) override;
    void draw(cDraw* d) override;

    // Block 620 for a projection, the viewport block's first four values,
    // the scale's viewport, radius and fall-off (162 floats; 128-131 kept).
    void fillOcclusionBlock(const float* proj, const float* viewportBlock, const rect& Vd, float radius,
                            float fallOff, float* b) const;
    static uint32_t localDivisor(uint32_t resolution);
    static uint32_t globalDivisor(uint32_t resolution);

    // The targets for a back buffer of W x H in creation order; how many.
    static uint32_t planTargets(uint32_t resolution, bool bounce, bool backFace, uint32_t W, uint32_t H,
                                Target* out);
    void createTargets();
    void releaseTargets();
    void buildKernel();
    nDraw::Texture*& map(Map m);
    bool targetsReady() const;

    uint32_t getResolution() const { return mResolution; }
    void setResolution(uint32_t v);
    bool getUseBackFace() const { return UseBackFace; }
    void setUseBackFace(bool v);
    bool getIndirectBounce() const { return IndirectBounce; }
    void setIndirectBounce(bool v);
    uint32_t getOccluderNum() const { return mOccluderNum; }
    void setOccluderNum(uint32_t v);

    nDraw::Texture* mpLocalSpaceMap = nullptr;
    nDraw::Texture* mpGlobalSpaceMap = nullptr;
    nDraw::Texture* mpLocalLinearDepthMap = nullptr;
    nDraw::Texture* mpGlobalLinearDepthMap = nullptr;
    nDraw::Texture* mpLocalNormalMap = nullptr;
    nDraw::Texture* mpGlobalNormalMap = nullptr;
    nDraw::Texture* mpLocalBounceNormalMap = nullptr;
    nDraw::Texture* mpGlobalBounceNormalMap = nullptr;
    nDraw::Texture* mpTempDepthMap = nullptr;
    nDraw::Texture* mpLocalTempMap = nullptr;
    nDraw::Texture* mpGlobalTempMap = nullptr;
    nDraw::Texture* mpDispersionTable = nullptr;
    nDraw::Texture* mpLocalBackFaceMap = nullptr;
    nDraw::Texture* mpGlobalBackFaceMap = nullptr;
    float mKernel[kMostOccluders][4] = {};
    float mLocalSpaceOccRadius = 10.0f;
    float mLocalSpaceFallOff = 1.0f;
    float mGlobalSpaceOccRadius = 20.0f;
    float mGlobalSpaceFallOff = 1.0f;
    float mDistanceDispersion = 2.0f;
    float mIntensityDispersion = 5.0f;
    float mIntensity = 1.0f;
    bool IndirectBounce = false;
    float mBounceIntensity = 1.0f;
    uint32_t mOccluderNum = 8;
    uint32_t mResolution = 3;
    float mOccDecayRatio = 2.0f;
    uint32_t mBlurTapNum = 5;
    bool UseBackFace = true;
    float mMaxRadius = 0.1f;
    uint32_t mAmbientMaskGroup = 0;

private:
    void drawDispersionTable(cDraw* d) const;
    void drawScale(cDraw* d, bool global, const rect& V, nDraw::Texture* depth, nDraw::Texture* backFace) const;
    // The indirect bounce: each scale's occlusion pass again over the scene
    // colour, then the bounced colour added into set 21.
    void drawBounce(cDraw* d, const rect& V, bool backFaces) const;
    void drawScaleBounce(cDraw* d, bool global, const rect& V, bool backFaces) const;
};
