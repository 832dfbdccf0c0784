// One kind of cloud ("cld"): up to 16 textured elements with their start
// positions, drift, sizes, start times and texture rectangles, the jitter a
// cloud applies when it builds them, the life cycle timing, the lighting
// constants and the texture holding the element images.
#pragma once
#include "engine/app/cResource.h"
#include "engine/core/KxMath.h"

#include <cstdint>

class rTexture;

class rCloud : public cResource {
    KX_DECLARE_CLASS(rCloud, cResource)
public:
    static constexpr uint32_t kMagic = 0x44554C43;   // "CLUD"
    static constexpr uint32_t kVersion = 2;
    static constexpr uint32_t kMaxElements = 16;
    static constexpr uint32_t kFixedSize = 1206;     // everything before the path
    static constexpr uint32_t kPathCapacity = 259;

    rCloud();
    ~rCloud() override;
    const char* getExtension() override { return "cld"; }
    bool load(KxStream* stream) override;
    bool save(KxStream* stream) override;

    // Every field to its default; the texture is forgotten, not released.
    void reset();
    // Elements a cloud builds: the count, at most the tables' 16.
    uint32_t getElementCount() const { return mElementNum < kMaxElements ? mElementNum : kMaxElements; }
    void setTexture(rTexture* texture);

    int16_t mSeed;
    uint8_t mFrameRate30;
    uint8_t mElementNum;
    uint8_t mRotate;
    uint8_t mMirror;
    vector3 mElementPos[kMaxElements];
    vector3 mElementVelocity[kMaxElements];
    float mElementSize[kMaxElements];
    uint16_t mElementStart[kMaxElements];
    uint16_t mElementRect[kMaxElements][4];   // u, v, width, height in texels
    vector3 mElementAngle[kMaxElements];      // degrees
    uint32_t mElementOrder[kMaxElements];     // 0 XYZ .. 5 ZYX
    float mElementScale[kMaxElements];
    float mPosJitter;
    float mVelocityJitter;
    float mSizeJitter;
    uint16_t mStartJitter;
    float mReserved[3];   // stored and written back
    float mFadeRate;
    float mReservedFloat;
    float mGrowRate;
    uint32_t mLifeTime;
    float mLightRange0;
    float mLightRange1;
    float mSunWeight0;
    float mSunWeight1;
    float mSunWeight2;
    color mColor0;
    color mColor1;
    rTexture* mpTexture = nullptr;
};
