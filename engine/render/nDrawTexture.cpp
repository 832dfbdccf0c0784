/*
 * Builds textures and their render-target and depth views on Direct3D 9 objects. A constructor
 * packs the description with setDesc, then createDevice either borrows the device texture of a
 * matching parent or creates one, fills it from the initial data and builds the views. Around a
 * device reset, releaseDevice drops the views and the handle but keeps the description, from which
 * restoreDevice builds them again without contents. Views and locks address a subresource by one
 * index, slice times level count plus level. Locking a render target gives a copy in system
 * memory, while other textures are locked in place.
 */
#include "engine/render/nDrawTexture.h"

#include "engine/core/KxAllocator.h"
#include "engine/core/KxPropertyList.h"
#include "engine/render/sRender.h"
#include "platform/gfx/Gfx.h"

#include <algorithm>
#include <cstring>

KX_IMPLEMENT_CLASS_FLAGS(nDraw::Texture, nDraw::Buffer, "nDraw::Texture", 0)
KX_IMPLEMENT_CLASS_FLAGS(nDraw::RenderTargetView, nDraw::Resource, "nDraw::RenderTargetView", 0)
KX_IMPLEMENT_CLASS_FLAGS(nDraw::DepthStencilView, nDraw::Resource, "nDraw::DepthStencilView", 0)

using namespace plat::gfx;

namespace nDraw {

namespace {

// One row per engine format code, the code being the row index. Row 15, for example, is
// D3DFMT_D24S8 with 32 bits, decode mode 10 and encode mode 1.
struct FormatEntry {
    D3DFORMAT gpu;
    // Bits per texel, also for block formats: 4 for DXT1, 8 for DXT3 and DXT5.
    uint8_t bits;
    uint8_t srgb;
    // Default decode and encode modes, which setDesc puts into MiscFlags when the caller gave
    // none.
    uint8_t decode;
    uint8_t encode;
};

// Codes 10 and 38 count the bits of their device formats (16 and 64), so
// rows of initial data match the locked rows.
constexpr FormatEntry kFormats[Texture::kFormatCount] = {
    {D3DFMT_UNKNOWN, 32, 0, 0, 0},       {D3DFMT_A32B32G32R32F, 128, 0, 0, 0}, {D3DFMT_A16B16G16R16F, 64, 0, 0, 0},
    {D3DFMT_A16B16G16R16, 64, 0, 0, 0},  {D3DFMT_Q16W16V16U16, 64, 0, 0, 0},  {D3DFMT_G32R32F, 64, 0, 0, 0},
    {D3DFMT_A2B10G10R10, 32, 0, 0, 0},   {D3DFMT_A8B8G8R8, 32, 0, 0, 0},      {D3DFMT_Q8W8V8U8, 32, 0, 0, 0},
    {D3DFMT_A8B8G8R8, 32, 1, 0, 0},      {D3DFMT_A4R4G4B4, 16, 0, 0, 0},      {D3DFMT_G16R16F, 32, 0, 0, 0},
    {D3DFMT_G16R16, 32, 0, 0, 0},        {D3DFMT_V16U16, 32, 0, 0, 0},        {D3DFMT_R32F, 32, 0, 0, 0},
    {D3DFMT_D24S8, 32, 0, 10, 1},        {D3DFMT_R16F, 16, 0, 0, 0},          {D3DFMT_L16, 16, 0, 0, 0},
    {D3DFMT_A8, 8, 0, 0, 0},             {D3DFMT_DXT1, 4, 0, 0, 0},           {D3DFMT_DXT1, 4, 1, 0, 0},
    {D3DFMT_DXT3, 8, 0, 0, 0},           {D3DFMT_DXT3, 8, 1, 0, 0},           {D3DFMT_DXT5, 8, 0, 0, 0},
    {D3DFMT_DXT5, 8, 1, 0, 0},           {D3DFMT_DXT1, 4, 0, 5, 0},           {D3DFMT_DXT1, 4, 0, 0, 0},
    {D3DFMT_DXT5, 8, 0, 0, 0},           {D3DFMT_R5G6B5, 16, 0, 0, 0},        {D3DFMT_A1R5G5B5, 16, 0, 0, 0},
    {D3DFMT_DXT1, 4, 0, 1, 0},           {D3DFMT_DXT5, 8, 0, 3, 0},           {D3DFMT_DXT5, 8, 0, 8, 0},
    {D3DFMT_DXT5, 8, 0, 9, 0},           {D3DFMT_X8R8G8B8, 32, 0, 0, 0},      {D3DFMT_DXT5, 8, 1, 8, 0},
    {D3DFMT_DXT5, 8, 1, 9, 0},           {D3DFMT_DXT5, 8, 0, 15, 6},          {D3DFMT_A16B16G16R16F, 64, 0, 0, 0},
    {D3DFMT_A8R8G8B8, 32, 0, 0, 0},      {D3DFMT_A8R8G8B8, 32, 1, 0, 0},      {D3DFMT_DXT1, 4, 0, 20, 0},
    {D3DFMT_DXT5, 8, 0, 21, 0},          {D3DFMT_DXT5, 8, 0, 22, 0},          {D3DFMT_L8, 8, 0, 0, 0},
    {D3DFMT_A8B8G8R8, 32, 0, 0, 0},      {D3DFMT_A2B10G10R10, 32, 0, 0, 0},   {D3DFMT_DXT5, 8, 1, 24, 0},
};

// These two lists must follow kFormats: a DXT code missing from both would be measured by
// calcPitch as plain rows instead of 4x4 blocks.
bool isDxt1Type(uint32_t f) { return f == 19 || f == 20 || f == 25 || f == 26 || f == 30 || f == 41; }
// Codes 21 and 22 are DXT3; they belong here because their blocks take 16 bytes, as DXT5 blocks
// do.
bool isDxt5Type(uint32_t f) {
    return (f >= 21 && f <= 24) || f == 27 || (f >= 31 && f <= 33) || (f >= 35 && f <= 37) || f == 42 || f == 43 ||
           f == 47;
}

// Null without a renderer, so callers have to test the result before using it.
Device* device() {
    sRender* r = IRender();
    return r ? r->getDevice() : nullptr;
}

void check(Result r, const char* text) { sRender::checkResult(r, text); }

} // namespace

// A code past the table gives D3DFMT_UNKNOWN here, 32 bits in bitsPerTexel and false in
// isSRGBFormat, so no lookup reads outside the array.
uint32_t Texture::gpuFormatOf(uint32_t format) {
    return format < kFormatCount ? kFormats[format].gpu : D3DFMT_UNKNOWN;
}
uint32_t Texture::bitsPerTexel(uint32_t format) { return format < kFormatCount ? kFormats[format].bits : 32; }
bool Texture::isSRGBFormat(uint32_t format) { return format < kFormatCount && kFormats[format].srgb; }

// Counts the halvings down to 1, with the top level included: 256 gives 9, 300 also gives 9, and 0
// or 1 gives 1.
uint32_t Texture::fullChain(uint32_t largest) {
    uint32_t n = 1;
    while (largest > 1) {
        largest >>= 1;
        ++n;
    }
    return n;
}

void Texture::calcPitch(uint32_t width, uint32_t height, uint32_t level, uint32_t format, uint32_t* pitch,
                        uint32_t* rows) {
    // The shift is capped at 31 because shifting a 32-bit value by 32 or more is undefined. Small
    // levels stay at least 1 texel wide and high.
    const uint32_t w = std::max(1u, width >> std::min(level, 31u)), h = std::max(1u, height >> std::min(level, 31u));
    // Block formats count 4x4 blocks, rounded up: a 10x10 DXT1 level has 3 blocks of 8 bytes per
    // row, so a pitch of 24 and 3 rows. Other formats round the row up to 4 bytes: 5 texels of 16
    // bits take 10 bytes and get a pitch of 12.
    if (isDxt1Type(format) || isDxt5Type(format)) {
        *pitch = std::max(1u, (w + 3) / 4) * (isDxt1Type(format) ? 8 : 16);
        *rows = std::max(1u, (h + 3) / 4);
        return;
    }
    *pitch = (w * bitsPerTexel(format) / 8 + 3) & ~3u;
    *rows = h;
}

// ---- construction ----

Texture::Texture(uint32_t width, uint32_t height, uint32_t format) : Buffer(USAGE_RENDERTARGET) {
    setDesc(TEXKIND_2D, width, height, 1, 1, 1, format, 0);
    // Has to follow setDesc, which overwrites the whole word, and precede createDevice, which
    // depends on the finished description. Bit 0 lies below the array count, so no packed field
    // changes.
    mDesc1 |= 1;
    createDevice(nullptr, nullptr);
}

Texture::Texture(int32_t usage, uint32_t kind, uint32_t width, uint32_t height, uint32_t depth, uint32_t levels,
                 uint32_t arrayCount, uint32_t format, uint32_t misc, Texture* parent, const void* data, bool shared,
                 const char* group, const char* name)
    : Buffer(usage) {
    setDesc(kind, width, height, depth, levels, arrayCount, format, misc);
    if (shared) {
        // Bit 31 lies above the size and sRGB bits. It is set after setDesc because setDesc
        // assigns mDesc0 afresh.
        mDesc0 |= 0x80000000u;
        // The look-up replaces the parent argument. Its result becomes the parent only if
        // createDevice finds the descriptions equal; otherwise this texture creates a device
        // texture of its own.
        if (sRender* r = IRender()) parent = r->findSharedTexture(group, name, this, nullptr);
    }
    createDevice(parent, data);
}

// A 1D texture is described with height and depth 1. An array count of 0 or 1 selects the plain
// kind, 2 or more the array kind.
Texture* Texture::create1D(uint32_t width, uint32_t levels, uint32_t arrayCount, uint32_t format, int32_t usage,
                           uint32_t misc, Texture* parent, const void* data) {
    return new Texture(usage, arrayCount < 2 ? TEXKIND_1D : TEXKIND_1DARRAY, width, 1, 1, levels, arrayCount, format,
                       misc, parent, data, false, nullptr, nullptr);
}

Texture* Texture::createEx(uint32_t width, uint32_t height, uint32_t levels, uint32_t arrayCount, uint32_t format,
                           int32_t usage, uint32_t misc, Texture* parent, const void* data) {
    // Multisampling is tested before the cube flag, so it wins when both are set. The kind chosen
    // here decides which creation branch createDevice takes.
    uint32_t kind;
    if (misc & MISC_MSAA_MASK) kind = arrayCount > 1 ? TEXKIND_2DMSARRAY : TEXKIND_2DMS;
    else if (misc & MISC_CUBE) kind = TEXKIND_CUBE;
    else kind = arrayCount < 2 ? TEXKIND_2D : TEXKIND_2DARRAY;
    return new Texture(usage, kind, width, height, 1, levels, arrayCount, format, misc, parent, data, false, nullptr,
                       nullptr);
}

Texture* Texture::create3D(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels, uint32_t arrayCount,
                           uint32_t format, int32_t usage, uint32_t misc, Texture* parent, const void* data) {
    return new Texture(usage, TEXKIND_3D, width, height, depth, levels, arrayCount, format, misc, parent, data, false,
                       nullptr, nullptr);
}

// Returns a new Texture object on each call; what can be shared is the device texture below it,
// through the parent link that createDevice sets.
Texture* Texture::createShared(const char* group, const char* name, uint32_t width, uint32_t height, uint32_t levels,
                               uint32_t arrayCount, uint32_t format, int32_t usage, uint32_t misc) {
    uint32_t kind;
    if (misc & MISC_MSAA_MASK) kind = arrayCount > 1 ? TEXKIND_2DMSARRAY : TEXKIND_2DMS;
    else if (misc & MISC_CUBE) kind = TEXKIND_CUBE;
    else kind = arrayCount < 2 ? TEXKIND_2D : TEXKIND_2DARRAY;
    // The description, the table look-up and the creation under one lock.
    sRender* r = IRender();
    // Held until the constructor has finished, so no other holder of this lock can come between
    // the look-up and the creation. The constructor therefore runs with the renderer's lock taken.
    if (r) r->lock();
    Texture* t = new Texture(usage, kind, width, height, 1, levels, arrayCount, format, misc, nullptr, nullptr, true,
                             group, name);
    if (r) r->unlock();
    return t;
}

void Texture::setDesc(uint32_t kind, uint32_t width, uint32_t height, uint32_t depth, uint32_t levels,
                      uint32_t arrayCount, uint32_t format, uint32_t misc) {
    // Clears the pointers without releasing anything, so setDesc may run only on an object that
    // owns nothing yet, as in the constructors.
    mpHandle = nullptr;
    mpParent = nullptr;
    mpRenderTargetViews = nullptr;
    mpDepthStencilViews = nullptr;
    mViewCount = 0;
    // Width takes bits 0 to 15 and height bits 16 to 29; 1024x512 packs to 0x02000400. Larger
    // values are cut by the masks, so a width of 65536 would be stored as 0.
    mDesc0 = (width & 0xFFFF) | (height & 0x3FFF) << 16;
    // From the top: kind in bits 28 to 31, depth in 17 to 27, level count in 9 to 16, array count
    // in 1 to 8. Bit 0 starts clear.
    mDesc1 = kind << 28 | (depth & 0x7FF) << 17 | (levels & 0xFF) << 9 | (arrayCount & 0xFF) << 1;
    Format = format;
    MiscFlags = misc;
    if (format < kFormatCount) {
        // The table's mode is a default and gives way to one the caller passed. For format 15 the
        // decode mode 10 becomes 0xA000 and the encode mode 1 becomes 0x100000.
        if (!(MiscFlags & MISC_DECODE_MASK)) MiscFlags |= uint32_t(kFormats[format].decode) << 12;
        if (!(MiscFlags & MISC_ENCODE_MASK)) MiscFlags |= uint32_t(kFormats[format].encode) << 20;
    }
    if (isSRGBFormat(format)) {
        mDesc0 |= 1u << 30;
        MiscFlags |= MISC_SRGB;
    }
    // The key word here is put together from the decode mode and the sRGB flag, not computed from
    // bytes. It must come after the defaults above, or it would miss them.
    mCRC = getDecodeMode() | (MiscFlags & MISC_SRGB ? 0x800u : 0u);
    // A level count of 0 asks for the full chain. The field is still zero, so OR is enough to fill
    // it: 256x64 with depth 1 gets 9 levels.
    if (getLevelCount() == 0) {
        const uint32_t chain = fullChain(std::max(getWidth(), std::max(getHeight(), getDepth())));
        mDesc1 |= (chain & 0xFF) << 9;
    }
    // Remembers the size as a share of the screen so that restoreDevice can follow a new
    // resolution. A width of 640 on a 1280 screen gives 0.5; a screen size of 0 falls back to 1.0
    // and avoids the division.
    if ((MiscFlags & MISC_SCREEN_RELATIVE) && IRender()) {
        const size screen = IRender()->mScreenSize;
        mWidthRate = screen.width ? float(getWidth()) / float(screen.width) : 1.0f;
        mHeightRate = screen.height ? float(getHeight()) / float(screen.height) : 1.0f;
    } else {
        mWidthRate = mHeightRate = 1.0f;
    }
    mGPUFormatType = gpuFormatOf(format);
}

// The colour form wins: a depth texture with one samples its colours.
bool Texture::isSampledDepth() const {
    // Such a texture is created with depth-stencil usage, and its depth view draws into the
    // texture's own level instead of a separate surface.
    return UsageType == USAGE_DEPTHSTENCIL && (MiscFlags & MISC_DEPTH_SAMPLED) && !(MiscFlags & MISC_DEPTH_COLOR) &&
           getKind() == TEXKIND_2D && !hasNoDeviceTexture();
}

bool Texture::isSameDesc(const Texture* o) const {
    // A null argument compares as different. Usage and misc flags count only as far as they decide
    // isSampledDepth, because aliases may differ in the rest.
    return o && getWidth() == o->getWidth() && getHeight() == o->getHeight() && getDepth() == o->getDepth() &&
           getLevelCount() == o->getLevelCount() && getArrayCount() == o->getArrayCount() && getKind() == o->getKind() &&
           Format == o->Format && isSampledDepth() == o->isSampledDepth();
}

// ---- the device texture ----

void Texture::createDevice(Texture* parent, const void* data) {
    // An alias borrows the parent's handle without a reference on the handle itself; the reference
    // on the parent keeps it alive. Initial data is not uploaded on this path.
    if (parent && isSameDesc(parent)) {
        parent->addRef();
        mpParent = parent;
        mpHandle = parent->mpHandle;
        mGPUFormatType = parent->mGPUFormatType;
        // Takes over bit 0 alone; the other bits hold this texture's own kind and counts.
        mDesc1 = (mDesc1 & ~1u) | (parent->mDesc1 & 1);
        buildViewsLike(parent);
        return;
    }
    Device* dev = device();
    // Without a device the texture keeps its description but gets neither handle nor views.
    if (!dev) return;
    // Direct3D 9 restores managed textures itself after a reset, which is why default and managed
    // usage need no device listener. Default-pool textures must be released before the reset.
    D3DPOOL pool = D3DPOOL_MANAGED;
    uint32_t usage = 0;
    switch (UsageType) {
    case USAGE_DYNAMIC:
        pool = D3DPOOL_DEFAULT;
        usage = D3DUSAGE_DYNAMIC;
        break;
    case USAGE_RENDERTARGET:
    case USAGE_DEPTHSTENCIL:
        pool = D3DPOOL_DEFAULT;
        // For a depth texture this serves its colour form; the sampled form below passes
        // D3DUSAGE_DEPTHSTENCIL instead.
        usage = D3DUSAGE_RENDERTARGET;
        break;
    case USAGE_STAGING: pool = D3DPOOL_SYSTEMMEM; break;
    default: break;
    }
    const uint32_t kind = getKind(), w = getWidth(), h = getHeight(), levels = getLevelCount();
    // Must be tested before the general depth case, which would catch these textures as well and
    // leave them without a handle.
    if (isSampledDepth()) {
        plat::gfx::Texture* ptex = nullptr;
        const Result r = dev->CreateTexture(w, h, levels, D3DUSAGE_DEPTHSTENCIL, D3DFORMAT(mGPUFormatType), pool, &ptex,
                                            nullptr);
        check(r, "IRender->getDevice()->CreateTexture(mWidth,mHeight,mLevelCount,D3DUSAGE_DEPTHSTENCIL,mGPUFormatType,pool,&ptex,NULL)");
        mpHandle = ptex;
    } else if (UsageType == USAGE_DEPTHSTENCIL) {
        // The handle is a colour texture here, while the depth values live in the surface made by
        // DepthStencilView. A depth texture with neither form keeps a null handle and has just its
        // views.
        if ((MiscFlags & MISC_DEPTH_COLOR) && (kind == TEXKIND_1D || kind == TEXKIND_2D)) {
            plat::gfx::Texture* ptex = nullptr;
            const Result r = dev->CreateTexture(w, h, levels, usage, D3DFMT_A8R8G8B8, pool, &ptex, nullptr);
            check(r, "IRender->getDevice()->CreateTexture(mWidth,mHeight,mLevelCount,usage,D3DFMT_A8R8G8B8,pool,&ptex,NULL)");
            mpHandle = ptex;
        }
    } else if ((kind == TEXKIND_1D || kind == TEXKIND_2D) && !hasNoDeviceTexture()) {
        plat::gfx::Texture* ptex = nullptr;
        const Result r = dev->CreateTexture(w, h, levels, usage, D3DFORMAT(mGPUFormatType), pool, &ptex, nullptr);
        check(r, "IRender->getDevice()->CreateTexture(mWidth,mHeight,mLevelCount,usage,mGPUFormatType,pool,&ptex,NULL)");
        mpHandle = ptex;
    } else if (kind == TEXKIND_3D) {
        // Multisample and array kinds match no branch of this chain and keep a null handle; their
        // render-target views then create surfaces of their own.
        VolumeTexture* ptex = nullptr;
        const Result r = dev->CreateVolumeTexture(w, h, getDepth(), levels, usage, D3DFORMAT(mGPUFormatType), pool,
                                                  &ptex, nullptr);
        check(r, "IRender->getDevice()->CreateVolumeTexture(mWidth,mHeight,mDepth,mLevelCount,usage,mGPUFormatType,pool,&ptex,NULL)");
        mpHandle = ptex;
    } else if (kind == TEXKIND_CUBE) {
        CubeTexture* ptex = nullptr;
        // A cube has square faces, so the width is the edge length and the height is not used.
        const Result r = dev->CreateCubeTexture(w, levels, usage, D3DFORMAT(mGPUFormatType), pool, &ptex, nullptr);
        check(r, "IRender->getDevice()->CreateCubeTexture(mWidth,mLevelCount,usage,mGPUFormatType,pool,&ptex,NULL)");
        mpHandle = ptex;
    }
    if (data && mpHandle && UsageType != USAGE_DEPTHSTENCIL) upload(data);
    // Has to come after the handle is set, because the view constructors take their surfaces from
    // it.
    createViews();
}

// Level after level, cube faces one after another; each row copy stays
// inside the locked level.
void Texture::upload(const void* data) {
    const auto* src = static_cast<const uint8_t*>(data);
    const uint32_t kind = getKind(), levels = getLevelCount();
    // The source pointer is taken by reference, so each call leaves it at the start of the next
    // slice or level.
    auto copyRows = [](uint8_t* dst, uint32_t dstPitch, const uint8_t*& from, uint32_t pitch, uint32_t rows) {
        // The driver may pad its rows: with a source pitch of 12 and a locked pitch of 64, 12
        // bytes are copied, then the source moves by 12 and the target by 64.
        const uint32_t n = std::min(pitch, dstPitch);
        for (uint32_t y = 0; y < rows; ++y) {
            std::memcpy(dst + size_t(y) * dstPitch, from, n);
            from += pitch;
        }
    };
    if (kind == TEXKIND_3D) {
        auto* t = static_cast<VolumeTexture*>(mpHandle);
        for (uint32_t l = 0; l < levels; ++l) {
            uint32_t pitch, rows;
            calcPitch(getWidth(), getHeight(), l, Format, &pitch, &rows);
            // Depth halves with each level as well, down to 1: a depth of 8 has 2 slices at level
            // 2.
            const uint32_t slices = std::max(1u, getDepth() >> l);
            LockedBox box{};
            if (t->LockBox(l, &box, nullptr, 0) != D3D_OK) {
                // A level that cannot be locked still uses up its share of the source, or the
                // levels after it would be read from the wrong offset.
                src += size_t(pitch) * rows * slices;
                continue;
            }
            for (uint32_t s = 0; s < slices; ++s)
                copyRows(static_cast<uint8_t*>(box.pBits) + size_t(s) * box.SlicePitch, uint32_t(box.RowPitch), src,
                         pitch, rows);
            t->UnlockBox(l);
        }
        return;
    }
    // For a cube the array count is the number of faces, so the data must hold that many complete
    // level chains.
    const uint32_t faces = kind == TEXKIND_CUBE ? getArrayCount() : 1;
    for (uint32_t f = 0; f < faces; ++f)
        for (uint32_t l = 0; l < levels; ++l) {
            uint32_t pitch, rows;
            calcPitch(getWidth(), getHeight(), l, Format, &pitch, &rows);
            LockedRect lr{};
            const Result r = kind == TEXKIND_CUBE
                                 ? static_cast<CubeTexture*>(mpHandle)->LockRect(D3DCUBEMAP_FACES(f), l, &lr, nullptr,
                                                                                 D3DLOCK_DISCARD)
                                 : static_cast<plat::gfx::Texture*>(mpHandle)->LockRect(l, &lr, nullptr, D3DLOCK_DISCARD);
            if (r != D3D_OK || f >= 6) {
                // Skips the source bytes of this level so that later levels and faces keep their
                // offsets.
                src += size_t(pitch) * rows;
                continue;
            }
            copyRows(static_cast<uint8_t*>(lr.pBits), uint32_t(lr.Pitch), src, pitch, rows);
            if (kind == TEXKIND_CUBE) static_cast<CubeTexture*>(mpHandle)->UnlockRect(D3DCUBEMAP_FACES(f), l);
            else static_cast<plat::gfx::Texture*>(mpHandle)->UnlockRect(l);
        }
}

namespace {
// The array owns the one reference each new view starts with. If the allocation fails the result
// is null and no view is made, which dropViews accepts.
template <class View>
View** makeViews(Texture* t, uint32_t count) {
    auto** views = static_cast<View**>(kxGetAllocator(1)->alloc(count * sizeof(View*), 16));
    for (uint32_t i = 0; views && i < count; ++i) views[i] = new View(t, i);
    return views;
}
// Views are released, not deleted, so one that is still referenced elsewhere or used by a pending
// frame outlives the array. The count must be the one used to build it.
template <class View>
void dropViews(View**& views, uint32_t count) {
    if (!views) return;
    for (uint32_t i = 0; i < count; ++i)
        if (views[i]) views[i]->release();
    kxGetAllocator(1)->free(views);
    views = nullptr;
}
} // namespace

void Texture::createViews() {
    const bool rt = UsageType == USAGE_RENDERTARGET || (UsageType == USAGE_DEPTHSTENCIL && (MiscFlags & MISC_DEPTH_COLOR));
    const bool ds = UsageType == USAGE_DEPTHSTENCIL;
    if (!rt && !ds) return;
    // One view per level of each slice: 6 faces with 3 levels make 18 views, and index 7 is slice
    // 2, level 1.
    mViewCount = getLevelCount() * std::max(1u, getArrayCount());
    // A depth texture with a colour form gets both arrays, both indexed in the same way.
    if (rt) mpRenderTargetViews = makeViews<RenderTargetView>(this, mViewCount);
    if (ds) mpDepthStencilViews = makeViews<DepthStencilView>(this, mViewCount);
}

// An alias has views of its own over the parent's device texture.
void Texture::buildViewsLike(const Texture* parent) {
    // Arrays the parent lacks stay null here too. The handle must already be set, since the views
    // read their surfaces through it.
    mViewCount = parent->mViewCount;
    if (!mViewCount) return;
    if (parent->mpRenderTargetViews) mpRenderTargetViews = makeViews<RenderTargetView>(this, mViewCount);
    if (parent->mpDepthStencilViews) mpDepthStencilViews = makeViews<DepthStencilView>(this, mViewCount);
}

// The count is cleared last because both calls need it to walk their arrays.
void Texture::releaseViews() {
    dropViews(mpRenderTargetViews, mViewCount);
    dropViews(mpDepthStencilViews, mViewCount);
    mViewCount = 0;
}

Texture::~Texture() {
    // Leaves the shared table first, while the views and the device texture still exist.
    if (isShared())
        if (sRender* r = IRender()) r->removeSharedTexture(this);
    releaseViews();
    // An alias gives back its reference on the parent and leaves the handle alone; releasing the
    // handle as well would take away a reference that the parent owns.
    if (mpParent) mpParent->release();
    else if (mpHandle) mpHandle->Release();
    mpParent = nullptr;
    mpHandle = nullptr;
    // Frees a snapshot whose lock had no matching unlock. It must go back to allocator 5, where
    // lock took it from.
    if (mLockCopy) {
        kxGetAllocator(5)->free(mLockCopy);
        mLockCopy = nullptr;
    }
}

// mpParent is kept, so restoreDevice still knows an alias. An alias just forgets the borrowed
// handle, and the owner releases it.
void Texture::releaseDevice() {
    releaseViews();
    if (!mpParent && mpHandle) mpHandle->Release();
    mpHandle = nullptr;
}

void Texture::restoreDevice() {
    Buffer::restoreDevice();
    if (mpParent) {
        // Bits 0 to 29 are width and height, which may have changed with the screen; the sRGB and
        // shared bits above them stay this texture's own.
        mDesc0 = (mDesc0 & ~0x3FFFFFFFu) | (mpParent->mDesc0 & 0x3FFFFFFFu);
        mDesc1 = (mDesc1 & ~(0xFFu << 9)) | (mpParent->mDesc1 & (0xFFu << 9));
        // Copies the handle the parent has at this moment, so the parent has to be restored before
        // its aliases.
        mpHandle = mpParent->mpHandle;
        buildViewsLike(mpParent);
        return;
    }
    // A handle that is still there means nothing was released, and creating again would lose it.
    if (mpHandle) return;
    if ((MiscFlags & MISC_SCREEN_RELATIVE) && IRender()) {
        const size screen = IRender()->mScreenSize;
        // A rate of 0.5 on a 1920 wide screen gives 960; fractions are cut off.
        const uint32_t w = uint32_t(float(screen.width) * mWidthRate), h = uint32_t(float(screen.height) * mHeightRate);
        mDesc0 = (mDesc0 & ~0x3FFFFFFFu) | (w & 0xFFFF) | (h & 0x3FFF) << 16;
    }
    // No data is passed, so the contents start undefined; the base call above has marked them lost
    // for the kinds that take part in resets.
    createDevice(nullptr, nullptr);
}

// The surface comes with a reference of its own, which the caller must release. Without a handle,
// or for a volume texture, the result is null.
plat::gfx::Surface* Texture::getSurface(uint32_t index) const {
    if (!mpHandle) return nullptr;
    const uint32_t levels = std::max(1u, getLevelCount());
    Surface* s = nullptr;
    if (getKind() == TEXKIND_CUBE)
        static_cast<CubeTexture*>(mpHandle)->GetCubeMapSurface(D3DCUBEMAP_FACES(index / levels), index % levels, &s);
    else if (mpHandle->GetType() == D3DRTYPE_TEXTURE)
        static_cast<plat::gfx::Texture*>(mpHandle)->GetSurfaceLevel(index % levels, &s);
    return s;
}

// ---- locks ----

Texture::LockInfo Texture::lock(uint32_t index, uint32_t mode, const void* rect) {
    uint32_t flags = 0;
    // Modes 3 and 4 have a meaning for dynamic textures alone, as Direct3D 9 allows these flags
    // with dynamic usage; other usages lock with no flags.
    if (UsageType == USAGE_DYNAMIC) flags = mode == 3 ? D3DLOCK_DISCARD : mode == 4 ? D3DLOCK_NOOVERWRITE : 0;
    const Rect* r = static_cast<const Rect*>(rect);
    if (UsageType == USAGE_RENDERTARGET) {
        // A read-only snapshot of the target; nothing goes back at the unlock.
        if (mLockCopy) {
            // There is one snapshot per texture, so a second lock makes the pointer from the first
            // one invalid.
            kxGetAllocator(5)->free(mLockCopy);
            mLockCopy = nullptr;
        }
        RenderTargetView* view = getRenderTargetView(index);
        Device* dev = device();
        if (!view || !view->mpHandle || !dev) return {nullptr, 0, 0};
        SurfaceDesc d{};
        view->mpHandle->GetDesc(&d);
        plat::gfx::Texture* temp = nullptr;
        // GetRenderTargetData needs a system-memory target of the same size and format as the
        // source, hence the values from the surface's own description. The caller's rectangle and
        // mode play no part on this path.
        if (dev->CreateTexture(d.Width, d.Height, 1, 0, d.Format, D3DPOOL_SYSTEMMEM, &temp, nullptr) != D3D_OK)
            return {nullptr, 0, 0};
        Surface* dst = nullptr;
        temp->GetSurfaceLevel(0, &dst);
        LockInfo out{nullptr, 0, 0};
        LockedRect lr{};
        if (dst && dev->GetRenderTargetData(view->mpHandle, dst) == D3D_OK &&
            temp->LockRect(0, &lr, nullptr, D3DLOCK_READONLY) == D3D_OK) {
            const size_t bytes = size_t(lr.Pitch) * d.Height;
            // The copy has to outlive the temporary texture, which is released before returning;
            // unlock frees it. If the allocation fails, the caller gets a null pointer.
            mLockCopy = kxGetAllocator(5)->alloc(bytes, 16);
            if (mLockCopy) {
                std::memcpy(mLockCopy, lr.pBits, bytes);
                out = {mLockCopy, uint32_t(lr.Pitch), uint32_t(lr.Pitch)};
            }
            temp->UnlockRect(0);
        }
        if (dst) dst->Release();
        temp->Release();
        return out;
    }
    if (!mpHandle) return {nullptr, 0, 0};
    const uint32_t kind = getKind(), levels = std::max(1u, getLevelCount());
    // For 1D and 2D textures the index is the level itself; for cubes it also carries the face, as
    // in getSurface.
    if (kind == TEXKIND_1D || kind == TEXKIND_2D) {
        LockedRect lr{};
        if (static_cast<plat::gfx::Texture*>(mpHandle)->LockRect(index, &lr, r, flags) != D3D_OK) return {nullptr, 0, 0};
        return {lr.pBits, uint32_t(lr.Pitch), uint32_t(lr.Pitch)};
    }
    // The rectangle is not applied to volumes: the whole level is locked, and the slice pitch is
    // returned as the third value.
    if (kind == TEXKIND_3D) {
        LockedBox box{};
        if (static_cast<VolumeTexture*>(mpHandle)->LockBox(index, &box, nullptr, flags) != D3D_OK) return {nullptr, 0, 0};
        return {box.pBits, uint32_t(box.RowPitch), uint32_t(box.SlicePitch)};
    }
    if (kind == TEXKIND_CUBE) {
        LockedRect lr{};
        if (static_cast<CubeTexture*>(mpHandle)->LockRect(D3DCUBEMAP_FACES(index / levels), index % levels, &lr, r,
                                                          flags) != D3D_OK)
            return {nullptr, 0, 0};
        return {lr.pBits, uint32_t(lr.Pitch), uint32_t(lr.Pitch)};
    }
    return {nullptr, 0, 0};
}

void Texture::unlock(uint32_t index) {
    // A snapshot exists only after a render-target lock, which left no device lock open, so
    // freeing it is all there is to do.
    if (mLockCopy) {
        kxGetAllocator(5)->free(mLockCopy);
        mLockCopy = nullptr;
        return;
    }
    if (!mpHandle) return;
    // The index must be the one given to lock, since it is split into face and level in the same
    // way.
    const uint32_t kind = getKind(), levels = std::max(1u, getLevelCount());
    if (kind == TEXKIND_1D || kind == TEXKIND_2D) static_cast<plat::gfx::Texture*>(mpHandle)->UnlockRect(index);
    else if (kind == TEXKIND_3D) static_cast<VolumeTexture*>(mpHandle)->UnlockBox(index);
    else if (kind == TEXKIND_CUBE)
        static_cast<CubeTexture*>(mpHandle)->UnlockRect(D3DCUBEMAP_FACES(index / levels), index % levels);
}

// ---- property page ----

void Texture::createPropertyList(KxPropertyList* list) {
    Buffer::createPropertyList(list);
    list->addMarker(PT_GROUP, "Desc", 6);
    auto ro = [&](const char* name, KxPropAccess::GetU32 get) {
        list->addAccessor(this, PT_U32, name, get, nullptr, PF_READONLY | PF_NOSAVE | PF_ACCESSOR);
    };
    // Width, height and the misc word are saved but read-only: their setter does nothing.
    auto shown = [&](const char* name, KxPropAccess::GetU32 get) {
        list->addAccessor(this, PT_U32, name, get, +[](void*, uint32_t, uint32_t) {}, PF_READONLY | PF_ACCESSOR);
    };
    shown("Width", +[](void* o, uint32_t) -> uint32_t { return static_cast<Texture*>(o)->getWidth() & 0xFFFF; });
    shown("Height", +[](void* o, uint32_t) -> uint32_t { return static_cast<Texture*>(o)->getHeight() & 0x3FFF; });
    ro("Depth", +[](void* o, uint32_t) -> uint32_t { return static_cast<Texture*>(o)->getDepth(); });
    ro("LevelCount", +[](void* o, uint32_t) -> uint32_t { return static_cast<Texture*>(o)->getLevelCount(); });
    ro("ArrayCount", +[](void* o, uint32_t) -> uint32_t { return static_cast<Texture*>(o)->getArrayCount(); });
    list->addField(this, PT_U32, "Format", &Format, PF_READONLY | PF_NOSAVE);
    list->addField(this, PT_U32, "GPUFormat", &mGPUFormatType, PF_READONLY | PF_NOSAVE);
    list->addAccessor(this, PT_BOOL, "SRGB", +[](void* o, uint32_t) -> uint8_t { return static_cast<Texture*>(o)->isSRGB(); },
                      nullptr, PF_READONLY | PF_NOSAVE | PF_ACCESSOR);
    shown("MiscFlags", +[](void* o, uint32_t) -> uint32_t { return static_cast<Texture*>(o)->MiscFlags; });
    // The fields in place: the value is the masked field, not shifted.
    auto field = [&](const char* name, KxPropAccess::GetU32 get, KxPropAccess::SetU32 set) {
        // A decode mode of 10, for instance, reads as 40960, which is 10 shifted left by 12, and
        // must be written in that form too.
        list->addAccessor(this, PT_U32, name, get, set, PF_NOSAVE | PF_ACCESSOR);
    };
    field("EncodeMode", +[](void* o, uint32_t) -> uint32_t { return static_cast<Texture*>(o)->MiscFlags & MISC_ENCODE_MASK; },
          +[](void* o, uint32_t v, uint32_t) {
              auto* t = static_cast<Texture*>(o);
              // Masking both sides keeps the neighbouring fields of the shared word intact,
              // whatever value is entered.
              t->MiscFlags = (t->MiscFlags & ~uint32_t(MISC_ENCODE_MASK)) | (v & MISC_ENCODE_MASK);
          });
    field("DecodeMode", +[](void* o, uint32_t) -> uint32_t { return static_cast<Texture*>(o)->MiscFlags & MISC_DECODE_MASK; },
          +[](void* o, uint32_t v, uint32_t) {
              auto* t = static_cast<Texture*>(o);
              t->MiscFlags = (t->MiscFlags & ~uint32_t(MISC_DECODE_MASK)) | (v & MISC_DECODE_MASK);
          });
    field("MSAAMode", +[](void* o, uint32_t) -> uint32_t { return static_cast<Texture*>(o)->MiscFlags & MISC_MSAA_MASK; },
          +[](void* o, uint32_t v, uint32_t) {
              auto* t = static_cast<Texture*>(o);
              t->MiscFlags = (t->MiscFlags & ~uint32_t(MISC_MSAA_MASK)) | (v & MISC_MSAA_MASK);
          });
    list->addMarker(PT_GROUPEND, "", PF_NOSAVE);
}

// ---- views ----

namespace {
// Mode 1 gives 2 samples and mode 2 gives 4; other modes, and kinds other than the single
// multisampled 2D texture, give none. Both view types use this, so colour and depth surfaces of
// equal settings match in sample count.
D3DMULTISAMPLE_TYPE samplesOf(const Texture* t) {
    if (t->getKind() != Texture::TEXKIND_2DMS) return D3DMULTISAMPLE_NONE;
    return t->getMSAAMode() == 1 ? D3DMULTISAMPLE_2_SAMPLES : t->getMSAAMode() == 2 ? D3DMULTISAMPLE_4_SAMPLES
                                                                                    : D3DMULTISAMPLE_NONE;
}
} // namespace

RenderTargetView::RenderTargetView(Texture* texture, uint32_t index) : mpTexture(texture), mIndex(index) {
    const uint32_t levels = std::max(1u, texture->getLevelCount());
    // Undoes the packing of createViews: with 3 levels, index 7 is level 1 of slice 2.
    const uint32_t level = index % levels, slice = index / levels;
    const uint32_t w = std::max(1u, texture->getWidth() >> level), h = std::max(1u, texture->getHeight() >> level);
    // Width in bits 0 to 15, height in 16 to 30, and the sRGB flag in bit 31.
    mSize = (w & 0xFFFF) | (h & 0x7FFF) << 16 | (texture->isSRGB() ? 0x80000000u : 0);
    mMiscFlags = texture->MiscFlags;
    mFormat = texture->UsageType == Buffer::USAGE_RENDERTARGET ? texture->mGPUFormatType : uint32_t(D3DFMT_A8R8G8B8);
    Device* dev = device();
    if (!dev) return;
    // Textures of this sort stand for the device's back buffer. GetBackBuffer adds a reference,
    // which the destructor gives back.
    if (texture->hasNoDeviceTexture()) {
        const Result r = dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &mpHandle);
        check(r, "IRender->getDevice()->GetBackBuffer(0,0, D3DBACKBUFFER_TYPE_MONO, &mpHandle )");
        return;
    }
    // With a device texture the view must use its surface, so that what is drawn can be sampled
    // from the texture. A volume texture has no branch here and leaves the view without a surface.
    if (texture->mpHandle) {
        const uint32_t kind = texture->getKind();
        if (kind == Texture::TEXKIND_1D || kind == Texture::TEXKIND_2D)
            static_cast<plat::gfx::Texture*>(texture->mpHandle)->GetSurfaceLevel(level, &mpHandle);
        else if (kind == Texture::TEXKIND_CUBE)
            static_cast<CubeTexture*>(texture->mpHandle)->GetCubeMapSurface(D3DCUBEMAP_FACES(slice), level, &mpHandle);
        return;
    }
    // Reached when the texture has no handle, as with multisample kinds; Direct3D 9 textures
    // cannot be multisampled, so the view owns a separate surface.
    const D3DMULTISAMPLE_TYPE msaa = samplesOf(texture);
    // The colour views of a depth texture are A8R8G8B8, as its colour texture is.
    const Result r = dev->CreateRenderTarget(w, h, D3DFORMAT(mFormat), msaa, 0, 0, &mpHandle, nullptr);
    check(r, msaa == D3DMULTISAMPLE_NONE
                 ? "IRender->getDevice()->CreateRenderTarget(mWidth,mHeight,ptex->getGPUFormat(),D3DMULTISAMPLE_NONE,0,FALSE,&mpHandle,NULL)"
                 : "IRender->getDevice()->CreateRenderTarget(mWidth,mHeight,ptex->getGPUFormat(),msaa,0,FALSE,&mpHandle,NULL)");
}

RenderTargetView::RenderTargetView(Surface* surface, uint32_t width, uint32_t height)
    : mpHandle(surface), mSize((width & 0xFFFF) | (height & 0x7FFF) << 16) {
    // The view takes its own reference, so the caller keeps the one it had and still has to
    // release it.
    if (mpHandle) mpHandle->AddRef();
}

RenderTargetView::~RenderTargetView() {
    if (mpHandle) mpHandle->Release();
}

DepthStencilView::DepthStencilView(Texture* texture, uint32_t index) : mpTexture(texture), mIndex(index) {
    const uint32_t levels = std::max(1u, texture->getLevelCount());
    // The slice part of the index is not needed: a depth view outside the sampled form creates a
    // separate surface of the level's size.
    const uint32_t level = index % levels;
    mWidth = uint16_t(std::max(1u, texture->getWidth() >> level));
    mHeight = uint16_t(std::max(1u, texture->getHeight() >> level));
    mMiscFlags = texture->MiscFlags;
    mFormat = texture->mGPUFormatType;
    Device* dev = device();
    if (!dev) return;
    if (texture->isSampledDepth()) {
        // The level itself, so what is drawn into the view can be sampled.
        if (texture->mpHandle) static_cast<plat::gfx::Texture*>(texture->mpHandle)->GetSurfaceLevel(level, &mpHandle);
        return;
    }
    // This surface belongs to the view alone and its depth cannot be sampled. Its sample count
    // comes from the same function as the colour surface's, since Direct3D 9 requires the two to
    // agree when they are bound together.
    const Result r = dev->CreateDepthStencilSurface(mWidth, mHeight, D3DFORMAT(mFormat), samplesOf(texture), 0, 0,
                                                    &mpHandle, nullptr);
    check(r, "IRender->getDevice()->CreateDepthStencilSurface(mWidth,mHeight,ptex->getGPUFormat(),msaa,0,FALSE,&mpHandle,NULL)");
}

DepthStencilView::~DepthStencilView() {
    // Each way of getting the surface leaves the view with one reference, so one release balances
    // it; the handle is null if there was no device.
    if (mpHandle) mpHandle->Release();
}

} // namespace nDraw
