// The renderer as the application shell sees it so far: its configuration
// items and their setters, the full-screen state, the back-buffer size and
// the frame's kick, record and sync steps.
#pragma once
#include "engine/app/cSystem.h"
#include "engine/core/KxMath.h"

#include <cstdint>

class cDraw;

class sRender : public cSystem {
    KX_DECLARE_CLASS(sRender, cSystem)
public:
    static constexpr uint32_t kMaxModes = 16;

    enum HdrMode : uint32_t { HDR_NONE, HDR_DEFAULT, HDR_FLOAT, HDR_COLORCLAMP, HDR_NONLINEAR, HDR_SEPARATE };
    enum AntiAliasMode : uint32_t { AA_NONE, AA_MSAA2X, AA_MSAA4X };
    enum : uint32_t { CHANGE_HDR = 0x40, CHANGE_ANTIALIAS = 0x80 };
    enum : uint32_t { VIEW_OVERLAY = 8, VIEW_COMMON = 9 };

    // The defaults are the parameters the game passes.
    explicit sRender(uint32_t flags = 0x103, uint32_t commandBytes = 0x600000, uint32_t vertexBytes = 0x200000,
                     uint32_t indexBytes = 0x200000, uint32_t constantBytes = 0x80000, uint32_t bufferCount = 2,
                     uint32_t reserved = 0, uint32_t options = 0x23E);
    ~sRender() override;

    void createPropertyList(KxPropertyList* list) override;
    void update() override;
    void setHDR(uint32_t mode);
    void setAntiAlias(uint32_t mode);
    void setDACCorrect(uint32_t mode);
    void setGamma(float gamma);
    void kickFrame();
    void syncFrame();
    // The headless device has no screen: a present is counted.
    void presentLastFrame() { ++mPresentCount; }

    uint32_t mHDR = HDR_DEFAULT;
    uint32_t mAntiAlias = AA_NONE;
    int32_t mResolution = 0;   // index into the mode table
    int32_t mAspect = 0;
    int32_t mDeferredLightingLight = 0;
    int32_t mDeferredLightingHDR = 0;
    int32_t mRefreshRate = 0;
    bool mSLI = false;
    bool mStereo = false;
    bool mFullScreen = false;
    bool mVSync = true;
    bool mRenderingThread = true;
    uint32_t mChanges = 0;
    uint32_t mDACCorrect = 0;
    float mGamma = 1.0f;
    uint8_t mGammaRebuild = 0;
    size mBackBufferSize{1280, 720};
    size mScreenSize{1280, 720};
    uint32_t mFrameCount = 0;
    uint32_t mPresentCount = 0;
    uint32_t mParams[8] = {};

    cDraw* getFrameContext() { return mpContext; }

private:
    void registerItems();

    cDraw* mpContext = nullptr;   // the frame's draw context
    char mModeNames[kMaxModes][16] = {};
    struct Mode {
        const char* name;
        int32_t value;
    } mModeTable[kMaxModes + 1] = {};
    char mRateName[16] = {};
    Mode mRateTable[2] = {};
};

sRender* IRender();
