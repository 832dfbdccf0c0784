// Trails: each frame the previous frame's picture, stretched about a centre,
// is laid over the new one and the result kept for the next. Beside it the
// directional glow, which holds its parameters and draws nothing.
#pragma once
#include "engine/filter/uFilter.h"

#include <cstdint>

class cDraw;
namespace nDraw {
class Texture;
}

class uFeedbackBlurFilter : public uFilter {
    KX_DECLARE_CLASS(uFeedbackBlurFilter, uFilter)
public:
    uFeedbackBlurFilter();
    ~uFeedbackBlurFilter() override;
    void createPropertyList(KxPropertyList* list) override;
    void draw(cDraw* draw) override;

    // The trail's opacity byte (0-1 held first).
    static uint32_t alphaByte(float alpha);

    nDraw::Texture* mpTempTexture = nullptr;
    bool mReset = true;
    float mAlpha = 0.7f;
    alignas(16) float mCenter[4] = {0.5f, 0.5f, 0.0f, 0.0f};
    float mBlurStart = 1.0f;
    float mBlurWidth = 0.0f;
    uint32_t mLastFrame = 0;
    bool mDrawn = false;   // mLastFrame holds a frame that drew
};

class uDirectionalGlowFilter : public uFilter {
    KX_DECLARE_CLASS(uDirectionalGlowFilter, uFilter)
public:
    uDirectionalGlowFilter();
    ~uDirectionalGlowFilter() override;
    void createPropertyList(KxPropertyList* list) override;

    nDraw::Texture* mpTempScene = nullptr;
    float mAlpha = 0.5f;
    float mLength = 1.0f;
    alignas(16) float mPos[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    alignas(16) float mDirection[4] = {0.0f, 0.0f, 1.0f, 0.0f};
    float mGlowThreshold = 2.0f;
    float mGlowOffset = 1.0f;
    alignas(16) float mColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
};
