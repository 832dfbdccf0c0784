// The tone-map control: measures each view's average luminance on the GPU
// (a log-luminance chain read back a frame later, through an occlusion
// query or a lock), adapts an exposure to it like an eye, and hands the
// result to every scene draw of its views through applyToneMap.
#pragma once
#include "engine/core/KxMath.h"
#include "engine/filter/uFilter.h"

#include <cstdint>

namespace nDraw {
class Texture;
class OcclusionQuery;
} // namespace nDraw

class uToneMapControl : public uFilter {
    KX_DECLARE_CLASS(uToneMapControl, uFilter)
public:
    static constexpr uint32_t kViews = 10;
    static constexpr uint32_t kRing = 4;

    uToneMapControl();
    ~uToneMapControl() override;
    void createPropertyList(KxPropertyList* list) override;
    // Reads back the last measurement and adapts.
    void move() override;
    // Records the measurement chain of the context's view.
    void draw(cDraw* draw) override;
    // Block 324 and the tone-map program of the context's view.
    virtual void applyToneMap(cDraw* draw);

    // The adaptation of view v from mAvgLuminance[v].
    void adapt(uint32_t view);
    // The tone-map object of a type (920, the scene's default, for any other).
    static uint32_t toneMapObject(uint32_t type);
    // The measurement's centre rectangle inside `e` (left, top, right, bottom).
    static void centreRect(const int32_t* e, float region, int32_t* out);

    nDraw::Texture* mpLogScene = nullptr;
    nDraw::Texture* mpLogScene64 = nullptr;
    nDraw::Texture* mpLogScene16 = nullptr;
    nDraw::Texture* mpLogScene4 = nullptr;
    nDraw::Texture* mpLogScene4C = nullptr;
    uint32_t mToneMapType = 1;
    float mAvgLuminance[kViews];
    float mCurLuminance[kViews];
    float mToneMapFactor[kViews];
    float mMidGray = 0.18f;
    float mMinLuminance = 0.1f;
    float mMaxLuminance = 50.0f;
    float mBtSensitivity = 0.05f;
    float mDkSensitivity = 0.05f;
    hermitecurve mAdjustCurve = {{0, 1, 1, 1, 1, 1, 1, 1}, {0, 1, 1, 1, 1, 1, 1, 1}};
    float mCenterRegion = 0.5f;
    float mCenterWeight = 0.5f;
    float mCompressRange = 2.0f;
    nDraw::Texture* mpAvgLuminance[kRing] = {};
    float mReadScale[kRing][kViews];
    nDraw::Texture* mpDummy = nullptr;
    nDraw::Texture* mpDummyZ = nullptr;
    nDraw::OcclusionQuery* mpQuery[kViews] = {};
    bool mQueryEnable = true;

private:
    // The targets, textures and queries, made at the first draw; false
    // when one cannot be had (the measurement is then skipped).
    bool ensureTargets();
    bool makeTargets(const class sRender* render);
    void releaseTargets();
};
