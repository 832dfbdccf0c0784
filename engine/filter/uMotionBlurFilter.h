// Motion blur: a full-resolution velocity map from the camera's motion
// (each pixel's depth reprojected into the previous frame) and from units
// that draw their own screen velocities, then the picture smeared along
// it once, or again with falling weights.
#pragma once
#include "engine/filter/uFilter.h"

#include <cstdint>

namespace nDraw {
class Texture;
}

class uMotionBlurFilter : public uFilter {
    KX_DECLARE_CLASS(uMotionBlurFilter, uFilter)
public:
    static constexpr uint32_t kBlock = 550, kBlockFloats = 20, kCameraBlock = 317;
    static constexpr uint32_t kVelocitySlot = 758;
    static constexpr uint32_t kSourceProgram = 1379, kVelocityProgram = 1378;
    // The blur programs by (mSampleLevel != 1, mMedianBlur).
    static constexpr uint32_t kBlurPrograms[2][2] = {{1380, 1381}, {1382, 1383}};
    // Feedback rounds come from scene data: a frame draws at most these.
    static constexpr uint32_t kMostRounds = 16;
    // The draw-mode value of the units' own velocities.
    static constexpr uint32_t kVelocityMode = 32;

    uMotionBlurFilter();
    ~uMotionBlurFilter() override;
    void createPropertyList(KxPropertyList* list) override;
    void draw(cDraw* d) override;

    // Block 550's first four words for the source and camera passes
    // (object false) or the units' part (object true); the scale word of the
    // camera pass is four times mFBScale.
    void velocityWords(bool object, bool cameraPass, float* w) const;
    // Words 4-19: rows of invViewProj x previous view-projection.
    static void reprojection(const float* invViewProj, const float* prevViewProj, float* rows);
    // The rounds a frame draws and each round's word 3.
    uint32_t rounds() const;
    static void roundWeights(uint32_t rounds, float* weights);

    nDraw::Texture* mpTempTexture = nullptr;
    nDraw::Texture* mpVelocityMap = nullptr;
    float mDepthLimit = 3000.0f;
    float mFBLimit = 0.05f;
    float mFBScale = 0.5f;
    float mFBDepthBias = 20.0f;
    bool mStretchBlur = true;
    bool mCameraBlur = false;
    bool mMedianBlur = false;
    uint32_t mFeedbackNum = 0;
    int32_t mSampleLevel = 1;
    float mOBLimit = 0.1f;
    float mSBScale = 0.5f;
    float mSBDepthBias = 20.0f;
};
