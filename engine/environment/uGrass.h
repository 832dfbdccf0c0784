// A grass field: draws the blades of a grass resource with its own fade
// distances, thinning, lighting, winds, marks and shading mode, and samples
// a global wind field over its clusters about once a second.
#pragma once
#include "engine/app/cUnit.h"
#include "engine/core/KxMath.h"

#include <cstdint>

class rGrass;
class rTexture;
class uWind;

// The grass draws' objects of the system shader table; the programs behind
// them are ours, so the indices are too.
namespace grassobj {
constexpr uint32_t kTechnique = 3200;
constexpr uint32_t kClusterBlock = 3201;   // dequantisation scale, offset
constexpr uint32_t kWindBlock = 3202;      // the cluster's 8 wind vectors
constexpr uint32_t kFadeBlock = 3203;      // lighting factors, fade constants, near clip
constexpr uint32_t kPointMapBlock = 3204;  // constant, offset, scale, matrix
constexpr uint32_t kShapeBlock = 3205;     // blade tables (64 vectors) or the quad (5)
constexpr uint32_t kMaterialBlock = 3206;
constexpr uint32_t kActionBlock = 3207;
constexpr uint32_t kAlbedoSlot = 3208, kMaskSlot = 3209, kNormalSlot = 3210, kDetailSlot = 3211, kShadowSlot = 3212;
// Option slots: the slot takes the default of its own object (on) or of
// the value object after it.
constexpr uint32_t kFormOption = 3213;        // 3213 quads, 3214 blades
constexpr uint32_t kModeOption = 3215;        // 3215 off, 3216 quads, 3217 blades
constexpr uint32_t kCompressedOption = 3218;  // 3218 plain, 3219 compressed
constexpr uint32_t kFixedOption = 3220;       // 3220 facing, 3221 fixed
constexpr uint32_t kSwingOption = 3222;       // 3222 off, 3223 on
constexpr uint32_t kGlobalWindOption = 3224;  // 3224 none, 3225 present
constexpr uint32_t kConstantOption = 3226;
constexpr uint32_t kShadingOption = 3227;     // three: 3227-3229, each + 3 for its direct value
constexpr uint32_t kFurtherOption = 3233;     // 3233 base, 3234 mode 2
constexpr uint32_t kModeZeroOption = 3235;    // two: 3235-3236, each + 2 for its mode-0 value
constexpr uint32_t kShadowSourceOption = 3239;  // 3239 off, 3240 point map, 3241 shadow map
constexpr uint32_t kMaskOption = 3242;        // 3242 none, 3243 mask map
constexpr uint32_t kFilterOption = 3244;      // 3244 base, 3245-3249 the five filters
constexpr uint32_t kCompressedLayout = 3250, kPlainLayout = 3251;
} // namespace grassobj

class uGrass : public cUnit {
    KX_DECLARE_CLASS(uGrass, cUnit)
public:
    static constexpr uint32_t kMaxVisibleNodes = 1024;
    static constexpr uint32_t kStackDepth = 128;

    explicit uGrass(rGrass* grass = nullptr);
    ~uGrass() override;
    uGrass(const uGrass&) = delete;
    uGrass& operator=(const uGrass&) = delete;

    void createPropertyList(KxPropertyList* list) override;
    void start() override;
    void move() override;
    void sync() override;
    void draw(cDraw* draw) override;
    void drawPointMap(cDraw* draw);

    void setGrass(rGrass* grass);
    rGrass* getGrass() const { return mpGrass; }
    void setDetailNormalMap(rTexture* texture);
    rTexture* getDetailNormalMap() const { return mpDetailNormalMap; }
    void setShaderMode(uint32_t mode);
    uint32_t getShaderMode() const { return mShaderMode; }
    bool usesPointMap() const { return mPointMapUsed; }
    bool holdsPointMap() const { return mPointMapHeld; }
    bool isListed() const { return mListed; }
    const float* getFadeConstants() const { return mFade; }
    float getWindPhase() const { return mWindPhase; }
    float getWindTime() const { return mWindTime; }
    float getShaderWindBlend() const { return mShaderWindBlend; }
    const float* getPointMapMatrix() const { return mPointMapMatrix; }

    float mVisiblePercent = 1.0f;
    bool mPoppingGrass = false;
    hermitecurve mHorizontalReduction;
    float mFadeBeginDistance = 3000.0f;
    float mFadeEndDistance = 300000.0f;
    float mNearClipDistance = 100.0f;
    bool mForcedFade = false;
    uint32_t mCurveMode = 0;
    uint32_t mPCFType = 0;
    bool mFixedBillboardEnable = true;
    bool mBillboardSwingEnable = false;
    float mAlphaTestThreshold = 0.5f;
    float AmbientOcclusionScale = 1.0f;
    float AmbientOcclusionOffset = 0.06f;
    float LightMapScale = 1.0f;
    float LightMapOffset = 0.0f;
    uint32_t mLightGroup = 1;
    uint32_t mMaxLightNum = 4;
    bool mSH = false;
    uWind* mpWind = nullptr;
    float mPhase = 1.0f;
    uint32_t mWindGroup = 1;
    float mDetailNormalFactor = 1.0f;
    float mDetailNormalWrap = 1.0f;

    struct DrawList;

private:
    void sampleWind(uWind* wind);
    void collect(DrawList& list) const;
    void drawClusters(DrawList& list, uint32_t setting, uint32_t pass);
    void commonSetup(cDraw* draw, bool pointMap);
    void shapeBlock(cDraw* draw, uint32_t setting);
    void rebuildPointMapMatrix(cDraw* draw);

    rGrass* mpGrass = nullptr;
    rTexture* mpDetailNormalMap = nullptr;
    uint32_t mShaderMode = 1;
    float mFade[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    float mWindPhase = 0.0f;
    float mWindTime = 0.0f;
    float mShaderWindPhase = 0.0f;
    float mShaderWindBlend = 0.0f;
    alignas(16) float mPointMapMatrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    bool mPointMapUsed = true;
    bool mPointMapSet = true;    // main-pass option set: point map (else direct)
    bool mModeZero = false;
    bool mModeSwitch = true;
    uint32_t mMainPass = 0;
    bool mPointMapHeld = false;
    bool mListed = false;
};
