// The engine's texture: a packed description from which the device texture
// of the right type is made and filled, with one render-target or
// depth-stencil view per level and slice. A texture may alias the device
// texture of another of the same description (shared work textures).
#pragma once
#include "engine/render/nDrawResource.h"

#include <cstdint>

namespace plat::gfx {
class BaseTexture;
class Surface;
} // namespace plat::gfx

namespace nDraw {

class RenderTargetView;
class DepthStencilView;

class Texture : public Buffer {
    KX_DECLARE_CLASS(Texture, Buffer)
public:
    enum Kind : uint32_t {
        TEXKIND_1D = 1,
        TEXKIND_2D = 2,
        TEXKIND_3D = 3,
        TEXKIND_1DARRAY = 4,
        TEXKIND_2DARRAY = 5,
        TEXKIND_CUBE = 6,
        TEXKIND_2DMS = 8,
        TEXKIND_2DMSARRAY = 9,
    };
    // MiscFlags bits.
    enum : uint32_t {
        MISC_SCREEN_RELATIVE = 0x2,
        MISC_CUBE = 0x8,
        MISC_ALPHA_TEST = 0x20,
        // A depth-stencil 2D texture whose levels passes can also sample:
        // one device texture of the depth format, each depth view its level.
        MISC_DEPTH_SAMPLED = 0x40,
        MISC_DEPTH_COLOR = 0x80,
        MISC_MSAA_MASK = 0xF00,
        MISC_DECODE_MASK = 0xFF000,
        MISC_ENCODE_MASK = 0xF00000,
        MISC_SRGB = 0x80000000u,
    };
    static constexpr uint32_t kFormatCount = 48;

    struct LockInfo {
        void* pData;
        uint32_t RowPitch;
        uint32_t SlicePitch;
    };

    // The texture that stands for the device back buffer (usage kind 2, one
    // level, no device texture of its own).
    Texture(uint32_t width = 0, uint32_t height = 0, uint32_t format = 0);
    ~Texture() override;

    static Texture* create1D(uint32_t width, uint32_t levels, uint32_t arrayCount, uint32_t format, int32_t usage,
                             uint32_t misc, Texture* parent, const void* data);
    static Texture* createEx(uint32_t width, uint32_t height, uint32_t levels, uint32_t arrayCount, uint32_t format,
                             int32_t usage, uint32_t misc, Texture* parent, const void* data);
    static Texture* create3D(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels, uint32_t arrayCount,
                             uint32_t format, int32_t usage, uint32_t misc, Texture* parent, const void* data);
    // A work texture of the renderer's shared table (the group and name
    // texts are kept, not copied).
    static Texture* createShared(const char* group, const char* name, uint32_t width, uint32_t height, uint32_t levels,
                                 uint32_t arrayCount, uint32_t format, int32_t usage, uint32_t misc);

    void createPropertyList(KxPropertyList* list) override;
    void releaseDevice() override;
    void restoreDevice() override;

    LockInfo lock(uint32_t index, uint32_t mode, const void* rect);
    void unlock(uint32_t index);

    bool isSameDesc(const Texture* other) const;
    uint32_t getGPUFormat() const { return mGPUFormatType; }
    uint32_t getWidth() const { return mDesc0 & 0xFFFF; }
    uint32_t getHeight() const { return (mDesc0 >> 16) & 0x3FFF; }
    bool isSRGB() const { return (mDesc0 >> 30) & 1; }
    bool isShared() const { return mDesc0 >> 31; }
    bool hasNoDeviceTexture() const { return mDesc1 & 1; }
    bool isSampledDepth() const;
    uint32_t getArrayCount() const { return (mDesc1 >> 1) & 0xFF; }
    uint32_t getLevelCount() const { return (mDesc1 >> 9) & 0xFF; }
    uint32_t getDepth() const { return (mDesc1 >> 17) & 0x7FF; }
    uint32_t getKind() const { return mDesc1 >> 28; }
    uint32_t getMSAAMode() const { return (MiscFlags >> 8) & 0xF; }
    uint32_t getDecodeMode() const { return (MiscFlags >> 12) & 0xFF; }
    uint32_t getEncodeMode() const { return (MiscFlags >> 20) & 0xF; }
    plat::gfx::BaseTexture* getHandle() const { return mpHandle; }
    Texture* getParent() const { return mpParent; }
    RenderTargetView* getRenderTargetView(uint32_t i) const {
        return mpRenderTargetViews && i < mViewCount ? mpRenderTargetViews[i] : nullptr;
    }
    DepthStencilView* getDepthStencilView(uint32_t i) const {
        return mpDepthStencilViews && i < mViewCount ? mpDepthStencilViews[i] : nullptr;
    }
    uint32_t getViewCount() const { return mViewCount; }
    // The level's surface (kinds 1 and 2; cube faces by face x levels + level), one reference added.
    plat::gfx::Surface* getSurface(uint32_t index) const;

    // Row pitch in bytes and row count of a level of the engine format.
    static void calcPitch(uint32_t width, uint32_t height, uint32_t level, uint32_t format, uint32_t* pitch,
                          uint32_t* rows);
    static uint32_t gpuFormatOf(uint32_t format);
    static uint32_t bitsPerTexel(uint32_t format);
    static bool isSRGBFormat(uint32_t format);
    // Levels of the full chain down to 1 x 1.
    static uint32_t fullChain(uint32_t largest);

    uint32_t mDesc0 = 0;
    uint32_t mDesc1 = 0;
    uint32_t Format = 0;
    uint32_t MiscFlags = 0;
    uint32_t mGPUFormatType = 0;
    plat::gfx::BaseTexture* mpHandle = nullptr;
    Texture* mpParent = nullptr;
    float mWidthRate = 1.0f;
    float mHeightRate = 1.0f;
    RenderTargetView** mpRenderTargetViews = nullptr;
    DepthStencilView** mpDepthStencilViews = nullptr;
    uint32_t mViewCount = 0;

private:
    Texture(int32_t usage, uint32_t kind, uint32_t width, uint32_t height, uint32_t depth, uint32_t levels,
            uint32_t arrayCount, uint32_t format, uint32_t misc, Texture* parent, const void* data, bool shared,
            const char* group, const char* name);
    void setDesc(uint32_t kind, uint32_t width, uint32_t height, uint32_t depth, uint32_t levels, uint32_t arrayCount,
                 uint32_t format, uint32_t misc);
    void createDevice(Texture* parent, const void* data);
    void createViews();
    void buildViewsLike(const Texture* parent);
    void releaseViews();
    void upload(const void* data);
};

// One level and slice of a render target, or a surface wrapped as one.
class RenderTargetView : public Resource {
    KX_DECLARE_CLASS(RenderTargetView, Resource)
public:
    RenderTargetView() = default;
    RenderTargetView(Texture* texture, uint32_t index);
    RenderTargetView(plat::gfx::Surface* surface, uint32_t width, uint32_t height);
    ~RenderTargetView() override;

    uint32_t getWidth() const { return mSize & 0xFFFF; }
    uint32_t getHeight() const { return (mSize >> 16) & 0x7FFF; }
    bool isSRGB() const { return mSize >> 31; }
    void setSRGB(bool on) { mSize = (mSize & 0x7FFFFFFFu) | (on ? 0x80000000u : 0); }
    plat::gfx::Surface* getHandle() const { return mpHandle; }

    Texture* mpTexture = nullptr;
    plat::gfx::Surface* mpHandle = nullptr;
    uint32_t mSize = 0;
    uint32_t mIndex = 0;
    uint32_t mMiscFlags = 0;
    uint32_t mFormat = 0;
};

class DepthStencilView : public Resource {
    KX_DECLARE_CLASS(DepthStencilView, Resource)
public:
    DepthStencilView() = default;
    DepthStencilView(Texture* texture, uint32_t index);
    ~DepthStencilView() override;

    plat::gfx::Surface* getHandle() const { return mpHandle; }

    Texture* mpTexture = nullptr;
    plat::gfx::Surface* mpHandle = nullptr;
    uint16_t mWidth = 0;
    uint16_t mHeight = 0;
    uint32_t mIndex = 0;
    uint32_t mMiscFlags = 0;
    uint32_t mFormat = 0;
};

} // namespace nDraw
