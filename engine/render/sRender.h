// The render system: owns the Direct3D 9 object and device, the display
// configuration and its items in the settings file, gamma and DAC
// correction, the frame's command memory and dynamic vertex and index
// memory, the render thread, the device listeners, the deferred releases
// and the shared work textures. Display and rendering changes are recorded
// as change flags and applied by one reset step at the end of the frame.
#pragma once
#include "engine/app/cSystem.h"
#include "engine/core/KxMath.h"
#include "engine/core/KxPerformance.h"
#include "engine/render/cDraw.h"

#include <cstdint>

namespace plat {
class Event;
struct Thread;
} // namespace plat
namespace plat::gfx {
class Device;
class Direct3D;
} // namespace plat::gfx
namespace nDraw {
class Resource;
class Texture;
class VertexBuffer;
class IndexBuffer;
class Scene;
class BlendState;
class DepthStencilState;
class RasterizerState;
class SamplerState;
} // namespace nDraw

class sRender : public cSystem {
    KX_DECLARE_CLASS(sRender, cSystem)
public:
    static constexpr uint32_t kReleaseListSize = 8192;
    static constexpr uint32_t kMaxListeners = 4096;
    static constexpr uint32_t kMaxSharedTextures = 256;
    static constexpr uint32_t kMaxModes = 256;
    static constexpr uint32_t kMaxRefreshRates = 32;
    static constexpr uint32_t kItemCount = 262144;
    static constexpr uint32_t kReserve = 0x20000;
    static constexpr uint32_t kDacWidth = 1024;

    enum HdrMode : uint32_t { HDR_NONE, HDR_DEFAULT, HDR_FLOAT, HDR_COLORCLAMP, HDR_NONLINEAR, HDR_SEPARATE };
    enum AntiAliasMode : uint32_t { AA_NONE, AA_MSAA2X, AA_MSAA4X };
    enum AspectMode : uint32_t { ASPECT_DEFAULT, ASPECT_4_3, ASPECT_16_9, ASPECT_16_10 };
    enum : uint32_t { VIEW_OVERLAY = 8, VIEW_COMMON = 9 };
    // Creation flags.
    enum : uint32_t { CREATE_VSYNC = 0x08, CREATE_NO_THREAD = 0x80, CREATE_NO_SRGB = 0x200 };
    // Change flags, applied by the reset step.
    enum : uint32_t {
        CHANGE_FULLSCREEN = 0x001,
        CHANGE_REFRESH = 0x002,
        CHANGE_SIZE = 0x004,
        CHANGE_WINDOWED = 0x008,
        CHANGE_LOST = 0x010,
        CHANGE_PRESENT = 0x020,
        CHANGE_TARGETS = 0x040,
        CHANGE_ANTIALIAS = 0x080,
        CHANGE_STEREO = 0x100,
        CHANGE_RESTORE_STYLE = 0x200,
        CHANGE_MINIMISE = 0x400,
    };
    // Adapter capability flags.
    enum : uint32_t {
        VTEX_A16B16G16R16F = 0x2,
        VTEX_R32F = 0x4,
        VTEX_A32B32G32R32F = 0x8,
        VTEX_R2VB = 0x10,
        RTBLEND_A8R8G8B8 = 0x1,
        RTBLEND_A16B16G16R16F = 0x2,
    };

    struct SharedTexture {
        const char* mpGroup;
        const char* mpName;
        nDraw::Texture* mpTexture;
    };
    struct DisplayMode {
        char mResolution[64];
        char mRefresh[16];
        uint32_t mWidth;
        uint32_t mHeight;
        float mRefreshRate;
    };
    // A value-list entry of a configuration item: a text and its index.
    struct ValueEntry {
        const char* mpText;
        int32_t mValue;
    };

    // The defaults are those of creation through the type record.
    explicit sRender(uint32_t flags = 2, uint32_t commandBytes = 0x200000, uint32_t vertexBytes = 0x400000,
                     uint32_t indexBytes = 0x100000, uint32_t hdr = HDR_FLOAT, uint32_t antiAlias = AA_NONE,
                     uint32_t sceneAttribute = 0x23E);
    ~sRender() override;

    void createPropertyList(KxPropertyList* list) override;
    void reset() override;
    void update() override;
    virtual void reserved() {}

    plat::gfx::Device* getDevice() const { return mpDevice; }
    plat::gfx::Direct3D* getCore() const { return mpD3D; }

    // Ends the program for every failure it knows; other results pass.
    static void checkResult(int32_t result, const char* callText);

    // Configuration setters: each stores only a change and flags it.
    void setHDR(uint32_t mode);
    void setAntiAlias(uint32_t mode);
    void setDeferredLightingLight(uint32_t mode);
    void setDeferredLightingHDR(uint32_t mode);
    void setSceneAttribute(uint32_t attributes);
    void setSLI(bool on);
    void setStereo(bool on);
    void setVSync(bool on);
    void setPresentInterval(uint32_t interval);
    void setGamma(float gamma);
    void setDACCorrect(uint32_t mode);
    void applyGamma(float exponent);
    // The value of a DAC curve (1 or 2) at index 0-1023.
    static float dacCurve(uint32_t curve, uint32_t index);

    // Display modes and window mode.
    void enumerateDisplayModes();
    const DisplayMode* findDisplayMode(int32_t width, int32_t height) const;
    void setDisplayMode(bool fullScreen, const size& backBuffer, bool force);
    int32_t getResolutionIndex() const;
    void setResolutionIndex(int32_t index);
    int32_t getRefreshRateIndex() const;
    void setRefreshRateIndex(int32_t index);
    void setAspect(uint32_t aspect);
    void setFullScreen(bool on);
    size getTargetSize() const;
    // The largest rectangle of the aspect inside the back buffer.
    static size fitAspect(const size& backBuffer, uint32_t aspect);
    uint32_t getModeCount() const { return mModeCount; }
    const DisplayMode* getMode(uint32_t i) const { return i < mModeCount ? &mModes[i] : nullptr; }
    const ValueEntry* getResolutionList() const { return mResolutionList; }
    const ValueEntry* getRefreshRateList() const { return mRefreshRateList; }

    // Device reset and listeners.
    void addDeviceListener(KxObject* object);
    uint32_t removeDeviceListener(KxObject* object);
    uint32_t getListenerCount() const { return mListenerCount; }
    // Counts the device's resets, so that work held on the device can be rebuilt.
    uint32_t getResetCount() const { return mResetCount; }
    uint32_t getVertexTextureFlags() const { return mVertexTextureFlags; }
    KxObject* getListener(uint32_t i) const { return i < mListenerCount ? mpListeners[i] : nullptr; }
    nDraw::Texture* findSharedTexture(const char* group, const char* name, nDraw::Texture* texture, uint32_t* out);
    void removeSharedTexture(nDraw::Texture* texture);
    uint32_t getSharedTextureCount() const { return mSharedTextureCount; }
    void applyDeviceChanges();
    bool isDeviceUsable();
    void repaint();
    void addChange(uint32_t flags);
    void clearChange(uint32_t flags);
    uint32_t getChanges() const;

    // Frames and frame memory.
    void kickFrame();
    void syncFrame();
    void finishFrame();
    // Until the render thread has executed the frame it was kicked with (a
    // frame kept in flight by frame skipping included); at once when none is.
    void waitForThreadedFrame();
    // The frame recorded next (the first after a new area, say) is written
    // as a picture by the frame outputs when it is presented.
    void requestPicture() { mPictureWanted = 1; }
    void* allocFrameMemory(uint32_t bytes);
    void* allocDynamicVertices(uint32_t bytes);
    uint16_t* allocDynamicIndices(uint32_t count);
    void deferRelease(nDraw::Resource* resource);
    void drainDeferredReleases();
    uint32_t getReleaseCount() const { return mReleaseCount; }
    void* getDrawBuffer(uint32_t i) const { return i < 2 ? mpDrawBuffer[i] : nullptr; }
    // This frame's dynamic buffers and the bases their locks gave.
    nDraw::VertexBuffer* getDynamicVertexBuffer() const { return mpTempVertexBuffer[mFrameCount % 3]; }
    nDraw::IndexBuffer* getDynamicIndexBuffer() const { return mpTempIndexBuffer[mFrameCount % 3]; }
    void* getDynamicVertexBase() const;
    void* getDynamicIndexBase() const;

    // The render thread.
    void markRenderStart();
    void present();
    void waitForGpu();
    float getRenderFps() const;
    cDraw::CommandItem* getItems(uint32_t buffer) const { return buffer < 2 ? mpItems[buffer] : nullptr; }
    uint32_t getItemCount(uint32_t buffer) const { return buffer < 2 ? mItemCount[buffer] : 0; }

    void createDrawTargets();

    // The finished frame, read back through a lock of level 0 (the back
    // buffer: the render thread has presented it when the frame is synced).
    nDraw::Texture* getCaptureTexture() const { return mpBackBuffer; }
    // True when the renderer converts between gamma and linear colour.
    bool isGammaCorrecting() const { return mSRGB != 0; }

    // Screen quads, the final image, the frame cache and mip levels (recorded only).
    void drawScreenQuad(cDraw* draw, const rect* viewport, const rect* source, const size* textureSize);
    // The same with 28-byte vertices: a second coordinate over (s0, t0) to
    // (s1, t1) by corner and the colour on all four.
    static void drawScreenQuadEx(cDraw* draw, const rect& viewport, const rect& source, const size& textureSize,
                                 uint32_t colour, float s0, float t0, float s1, float t1);
    // The one writer of screen quads: a strip of four vertices (top-left,
    // bottom-left, top-right, bottom-right) at clip x - dx, y + dy with
    // coordinates over uv (left, top, right, bottom); with `second` (s0,
    // t0, s1, t1) also the second coordinate and the colour (28 bytes).
    struct ScreenQuad {
        uint32_t format = 0;
        float uv[4] = {0, 0, 1, 1};
        const float* second = nullptr;
        uint32_t colour = 0xFFFFFFFFu;
        float dx = 0, dy = 0;
    };
    static void writeScreenQuad(cDraw* draw, const ScreenQuad& q);
    // A source rectangle's coordinates over a texture's size; 0 along a side of size 0.
    static void sourceCoords(const rect& source, const size& textureSize, float* uv);
    void drawFinalImage(cDraw* draw);
    void captureFrameCache(cDraw* draw);
    void drawFrameCache(cDraw* draw, const rect* destination, const rect* source);
    void drawMipmaps(cDraw* draw, nDraw::Texture* texture, nDraw::Texture* temporary, uint32_t technique,
                     bool clearSingleTexel);
    void beginCache() { mFrameCacheMode = 1; }
    void endCache() { mFrameCacheMode = 0; }
    // The screen capture of the cross-fades: requested (1) until the end of
    // a frame takes the picture into the capture picture (2); released (0).
    // Each request is numbered: a holder releases only the request it made.
    uint32_t requestCapture() {
        mCaptureState = 1;
        return ++mCaptureTicket;
    }
    void releaseCapture() { mCaptureState = 0; }
    void releaseCapture(uint32_t ticket) {
        if (ticket == mCaptureTicket) mCaptureState = 0;
    }
    uint32_t getCaptureState() const { return mCaptureState; }
    void takeCapture(cDraw* draw);
    // The captured picture over `viewport` from `source` (each the whole
    // screen when null), only while a finished capture is held.
    void drawCapture(cDraw* draw, const rect* viewport, const rect* source);

    // Command execution (the render thread, or the update thread without it).
    void executeFrame(uint32_t buffer);
    void initRenderState(uint32_t buffer);
    void finalRenderState();
    void applyTargetState(const cDraw::TargetState* record);
    void applyRenderState(const cDraw::RenderState* record);
    void applyStreamState(const cDraw::StreamState* record);
    void applyShaderState(const cDraw::ShaderState* record);
    void applyBlendState(const nDraw::BlendState* now, const nDraw::BlendState* before);
    void applyDepthStencilState(const nDraw::DepthStencilState* now, const nDraw::DepthStencilState* before);
    void applyRasterizerState(const uint32_t* now, const uint32_t* before);
    void applySamplerState(uint32_t sampler, const nDraw::SamplerState* now, const nDraw::SamplerState* before);
    struct ExecState;

    // Pictures asked for: the next recording takes the request into its
    // command buffer's mark, read when that buffer is drawn.
    uint8_t mPictureWanted = 0;
    uint8_t mPictureMarked[2] = {};

    // Members in their order.
    uint8_t mFrameBusy = 0;
    bool mFrameSkip = false;
    uint8_t mFullScreen = 0;
    bool mDisableRendering = false;
    bool mParallelTrans = true;
    bool mParallelRendering = false;
    uint8_t mThreadedFrame = 1;
    float mPersRate = 0.5f;
    uint32_t mCreateFlags = 0;
    bool mConnectDrawCall = true;
    uint8_t mSRGB = 0;
    KxPerformance mFrameTimer;
    plat::gfx::Device* mpDevice = nullptr;
    plat::gfx::Direct3D* mpD3D = nullptr;
    nDraw::Texture* mpDACTable = nullptr;
    rect mPresentRect{};
    size mScreenSize{1280, 720};
    size mDisplaySize{1280, 720};
    plat::Thread* mRenderThread = nullptr;
    uint32_t mRenderThreadId = 0;
    plat::Event* mKickEvent = nullptr;
    plat::Event* mDoneEvent = nullptr;
    uint32_t mDACCorrect = 0;
    float mGamma = 1.0f;
    uint8_t mGammaDirty = 1;
    bool mDynamicTrans = true;
    uint8_t mQuitThread = 0;
    uint32_t mScaleMode = 0;
    uint32_t mAspect = 0;
    uint32_t mAntiAlias = 0;
    uint32_t mHDR = 0;
    uint32_t mSceneAttribute = 0;
    uint32_t mSkinningBorder = 0;
    uint32_t mDeferredLightingLight = 1;
    uint32_t mDeferredLightingHDR = 3;
    float mDeferredLightingHDRFactor = 2.0f;
    bool mDeferredLightingHybridLighting = true;
    uint32_t mDeferredLightingNormalType = 1;
    cDraw mDraw;
    uint32_t mBufferIndex = 0;
    uint32_t mFrameCount = 0;
    // Counts the restarts of the frame pools: a block taken before the last
    // restart is no longer its taker's.
    uint32_t mPoolGeneration = 0;
    void* mpDrawBuffer[2] = {};
    uint32_t mDrawBufferSize = 0;
    cDraw::CommandItem* mpItems[2] = {};
    uint32_t mItemCount[2] = {};
    nDraw::VertexBuffer* mpTempVertexBuffer[3] = {};
    nDraw::IndexBuffer* mpTempIndexBuffer[3] = {};
    void* mpTempVertex = nullptr;
    void* mpTempIndex = nullptr;
    uint32_t mTempVertexBufSize = 0;
    uint32_t mTempIndexBufSize = 0;
    // Every allocation adds to one of the used counters: each keeps a cache
    // line to itself, so the sizes and blocks read beside them stay shared.
    uint8_t mCounterPadBefore[64] = {};
    int32_t mDrawBufferPt = 0;
    uint8_t mCounterPad1[60] = {};
    int32_t mTempVertexBufPt = 0;
    uint8_t mCounterPad2[60] = {};
    int32_t mTempIndexBufPt = 0;
    uint8_t mCounterPadAfter[64] = {};
    size mBackBufferSize{1280, 720};
    nDraw::Scene* mpPrimaryScene = nullptr;
    nDraw::Texture* mpBackBuffer = nullptr;
    nDraw::Texture* mpFrameCacheBuffer = nullptr;
    nDraw::Texture* mpCapturePicture = nullptr;   // of its own: the back buffer is presented over
    uint32_t mPresentInterval = 0;
    uint32_t mPresentThreshold = 0;
    uint32_t mFrameCacheMode = 0;
    uint32_t mCaptureState = 0;
    uint32_t mCaptureTicket = 0;
    // The capture's copy is in the recording not yet handed over: a skipped
    // frame's recording is replaced, the copy with it.
    bool mCaptureRecorded = false;
    uint64_t mRenderStartStamp = 0;
    uint64_t mRenderTime = 0;
    KxPerformance mRenderTimer;
    uint8_t mSLI = 0;
    uint8_t mStereo = 0;
    uint32_t mChangeFlags = 0;
    float mRefreshRate = 60.0f;
    uint32_t mAppliedChanges = 0;
    nDraw::Resource** mpReleaseList = nullptr;
    uint32_t mReleaseCount = 0;
    uint32_t mReleaseCapacity = 0;
    SharedTexture* mpSharedTextures = nullptr;
    uint32_t mSharedTextureCount = 0;
    uint32_t mSharedTextureCapacity = 0;
    char mAdapterDesc[256] = {};
    uint16_t mVertexShaderVersion = 0;
    uint16_t mPixelShaderVersion = 0;
    uint8_t mGammaRamp = 0;
    uint32_t mVertexTextureFlags = 0;
    uint32_t mResetCount = 0;
    uint32_t mRenderTargetBlend = 0;
    DisplayMode mModes[kMaxModes] = {};
    uint32_t mModeCount = 0;
    ValueEntry mResolutionList[kMaxModes + 1] = {};
    ValueEntry mRefreshRateList[kMaxRefreshRates + 1] = {};
    KxObject** mpListeners = nullptr;
    uint32_t mListenerCount = 0;
    uint32_t mListenerCapacity = 0;
    uint8_t mFullScreenEnable = 0;
    uint32_t mD3DAdapter = 0;
    uint32_t mD3DDeviceType = 1;

private:
    void createDevice(uint32_t flags);
    void readAdapterCaps();
    void registerItems();
    void onDeviceLost();
    void onDeviceReset();
    void fillPresentParameters(void* params, bool fullScreen, uint32_t refresh) const;
    void runFrameHere(uint32_t buffer);
    void completeSync();
    void applyDrawRecords(const cDraw::DrawCommand* command);
    void drawIndexed(const cDraw::DrawCommand* command, uint32_t start, uint32_t count);
    void flushMerge();
    void executeDraw(const cDraw::DrawCommand* command);
    void executeClear(const cDraw::ClearCommand* command);
    void executeCopy(const cDraw::CopyCommand* command);
    ExecState* mpExec = nullptr;
    static uint32_t renderThreadEntry(void* self);
    uint32_t renderThread();
    void lockDynamicBuffers();
    void unlockDynamicBuffers();
    nDraw::Texture* newBackBufferTexture();
    // Grows a render-lock list by doubling; a failed growth is fatal.
    template <class T>
    void growList(T*& list, uint32_t& capacity, uint32_t count, const char* name);

};

sRender* IRender();
