// The directional shadow maps: the stable cascades snapped to whole texels,
// the uniform map around the point the camera looks at, and the light-space
// perspective map. Each follows an infinite light's direction when asked,
// and writes its receivers' cascade matrices and splits for every receiver
// draw, with the same arithmetic as its map pass.
#pragma once
#include "engine/core/KxMath.h"
#include "engine/light/uShadow.h"

class uStableShadow : public uShadow {
    KX_DECLARE_CLASS(uStableShadow, uShadow)
public:
    // Receive parameters P1, P2 and P5 by case.
    static constexpr uint32_t kPcfHandles[3] = {0xD48BA5B0u, 0x8121B5B3u, 0x3913D5B6u};
    static constexpr uint32_t kVarianceOneP5 = 0x1D5CC5B9u;
    static constexpr uint32_t kP4 = 0x897165A5u;

    uStableShadow();
    void createPropertyList(KxPropertyList* list) override;
    void moveAfter() override;
    void setShadowStates(cDraw* draw) override;
    void renderShadowMap(cDraw* draw) override;
    void setCasterStates(cDraw* draw) override;
    void createTargets() override;
    void cropCasterPass(cDraw* draw, const vector3* corners) override;
    // The blur, then without cascades the map's mip chain.
    void postProcessMap(cDraw* draw, nDraw::Texture* map, const cDrawRect& rect) override;
    uint32_t cascadeCount() const override { return mCascadeEnable ? 3u : 1u; }

    // Cascade i of n for the draw's camera; false stops the shadow this frame.
    bool fitCascade(matrix44& view, matrix44& proj, vector3* corners, const cDraw* draw, uint32_t i, uint32_t n,
                    float* split) const;
    void setCascadeEnable(bool v);
    bool getCascadeEnable() const { return mCascadeEnable; }

    vector3 mLightDir = {0, 1, 0, 0};
    bool mCascadeEnable = true;
    bool mSmoothCascade = false;
    float mShadowDistribution = 0.3f;
};

class uUniformShadow : public uShadow {
    KX_DECLARE_CLASS(uUniformShadow, uShadow)
public:
    uUniformShadow();
    void createPropertyList(KxPropertyList* list) override;
    void moveAfter() override;
    void setShadowStates(cDraw* draw) override;
    void renderShadowMap(cDraw* draw) override;
    void setCasterStates(cDraw* draw) override;
    void createTargets() override;
    // The blur, then the map's mip chain.
    void postProcessMap(cDraw* draw, nDraw::Texture* map, const cDrawRect& rect) override;

    // The snapped light camera around the draw's focus point.
    bool lightCamera(const cDraw* draw, matrix44& view, matrix44& proj) const;

    vector3 mLightDir = {0, 1, 0, 0};
};

class uLightSpaceShadow : public uShadow {
    KX_DECLARE_CLASS(uLightSpaceShadow, uShadow)
public:
    uLightSpaceShadow();
    void createPropertyList(KxPropertyList* list) override;
    void moveAfter() override;
    void setShadowStates(cDraw* draw) override;
    void renderShadowMap(cDraw* draw) override;
    void setCasterStates(cDraw* draw) override;
    void createTargets() override;
    uint32_t cascadeCount() const override { return mCascadeEnable ? 3u : 1u; }

    // The shadow range from the draw's camera: near and range end; false
    // when the range is empty or its reciprocal would not be finite.
    bool shadowRange(const cDraw* draw, float& nearDist, float& rangeEnd) const;
    bool computeProjection(matrix44& view, matrix44& proj, const cDraw* draw, float a, float b) const;
    // The casters' occluder camera: orthographic along the light around the
    // point the camera looks at; false when it is not finite.
    bool occluderCamera(const cDraw* draw, matrix44& viewProj) const;
    void setCascadeEnable(bool v);
    bool getCascadeEnable() const { return mCascadeEnable; }

    vector3 mLightDir = {0, 1, 0, 0};
    bool mCascadeEnable = true;
    bool mSmoothCascade = false;
    float mThreshold0 = 0.083333336f;
    float mThreshold1 = 0.25f;
    float mLSMMaxReduction = 0.0f;
    bool mAdjustNearPlane = false;
    float mNearPlaneDistance = 16.0f;
    easecurve mLSMReductionCurve = {0.33333f, 0.66666f};
};
