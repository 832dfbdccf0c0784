// Heat haze: the rendered scene drawn again through a shader that shifts
// each pixel by a scrolling noise volume, between two camera distances and
// inside a band of altitudes; with refraction, heat sources (or a heat
// model) render a map the main pass reads.
#pragma once
#include "engine/app/cUnit.h"
#include "engine/core/KxMath.h"

#include <cstdint>

class rModel;
class rTexture;
namespace nDraw {
class Texture;
} // namespace nDraw

class uMirage : public cUnit {
    KX_DECLARE_CLASS(uMirage, cUnit)
public:
    uMirage();
    ~uMirage() override;

    void createPropertyList(KxPropertyList* list) override;
    void move() override;
    void draw(cDraw* draw) override;

    void setType(uint32_t type);
    uint32_t getType() const { return mType; }
    void setQuality(uint32_t quality);
    uint32_t getQuality() const { return mQuality; }
    void setHeatModel(rModel* model);
    rModel* getHeatModel() const { return mpHeatModel; }

    // The sort priority of the main pass: hazes with a larger near distance draw earlier.
    static uint32_t sortPriority(float nearDistance);
    // The heat model's world matrix (row vectors).
    matrix44 heatModelMatrix() const;

    float mNear = 5000.0f;
    float mFar = 100000.0f;
    float mMinAltitude = -50.0f;
    float mMinThresholdAltitude = 50.0f;
    float mMaxThresholdAltitude = 450.0f;
    float mMaxAltitude = 500.0f;
    bool mNoise = true;
    rTexture* mpNoiseTexture = nullptr;
    vector3 mNoiseOffset = {0.0f, 0.0f, 0.0f, 0.0f};
    vector4 mNoiseDir = {0.0f, -1.0f, 0.0f, 0.0f};
    vector3 mCurrentOffset = {0.0f, 0.0f, 0.0f, 0.0f};
    float mNoiseSpeed = 0.005f;
    float mNoiseScale = 1.0f;
    float mBias = 0.02f;
    float mBlurDispersion = 5.0f;
    bool mRefraction = false;
    float mRefractConst = -0.05f;
    nDraw::Texture* mpRefractionMap = nullptr;
    nDraw::Texture* mpRefractionDepth = nullptr;
    nDraw::Texture* mpNearPlaneMap = nullptr;
    nDraw::Texture* mpBlurTemp = nullptr;
    uint32_t mQuality = 0;
    uint32_t mType = 0;
    bool mDepthBlend = false;
    float mDepth = 200.0f;
    nDraw::Texture* mpHeatDepth = nullptr;
    rModel* mpHeatModel = nullptr;
    float mHeatHeight = 100.0f;
    vector3 mHeatModelScl = {1.0f, 1.0f, 1.0f, 0.0f};
    vector3 mHeatModelRot = {0.0f, 0.0f, 0.0f, 0.0f};
    vector3 mHeatModelPos = {0.0f, 0.0f, 0.0f, 0.0f};
    bool mDebug = false;

private:
    void releaseTargets();
    void createTargets();
    void drawHeatDepth(cDraw* draw);
    void drawRefraction(cDraw* draw);
    void blurRefractionMap(cDraw* draw);
    void drawDebugVolume(cDraw* draw);
    void drawHeatModel(cDraw* draw);
};
