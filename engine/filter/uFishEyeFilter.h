// The lens and the fade: the fish-eye redraws its pass's picture through a
// radial distortion; the cross-fade lays a picture of the screen, captured
// once by the renderer, over the live scene at an opacity its owner moves.
#pragma once
#include "engine/filter/uFilter.h"

#include <cstdint>

class cDraw;

class uFishEyeFilter : public uFilter {
    KX_DECLARE_CLASS(uFishEyeFilter, uFilter)
public:
    uFishEyeFilter();
    ~uFishEyeFilter() override = default;
    void createPropertyList(KxPropertyList* list) override;
    void draw(cDraw* draw) override;

    float mCurvature = 0.5f;
};

class uCrossFadeFilter : public uFilter {
    KX_DECLARE_CLASS(uCrossFadeFilter, uFilter)
public:
    uCrossFadeFilter();
    ~uCrossFadeFilter() override;
    void createPropertyList(KxPropertyList* list) override;
    void draw(cDraw* draw) override;

    // Asks the renderer for a picture of the screen at the end of this frame.
    void capture();
    // The opacity byte, in all four bytes of the blend colour.
    static uint32_t blendColour(float blend);

    float mBlend = 1.0f;
    bool mCaptureHeld = false;
    uint32_t mCaptureTicket = 0;   // the renderer's request this filter made
};
