// The recording device: adapter 0, the device, and the objects it makes.
#include "platform/gfx/Gfx.h"

#include "platform/gfx/Faults.h"
#include "platform/gfx/GfxInternal.h"
#include "platform/gfx/Raster.h"
#include "platform/window/Window.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace plat::gfx {

namespace detail {

namespace {

// Implements a Direct3D 9 style device that checks its calls, writes them to a trace and, when
// rasterising is on, draws in software. Direct3DCreate9 leads to Direct3DImpl, whose CreateDevice
// makes a DeviceImpl; textures, buffers, queries and the rest derive from ObjBase, which counts
// references and links them to the device. Device calls run under one mutex, while resource locks
// and the object list have their own. Clears, row copies and draws go to a work queue, which
// finishWork drains before results are read. A released device lives on until its last object is
// gone.
std::atomic<uint32_t> gNextId{1};

// From the heap, which hands freed blocks out again: a fresh mapping for
// every texture would fault in each of its pages.
uint8_t* allocateBytes(size_t n) { return static_cast<uint8_t*>(std::calloc(1, n ? n : 1)); }

// One block of texel or buffer bytes.
struct Memory {
    // Owned by this block, zero-filled when allocated and freed with it. The address also serves
    // as the memory's key in the work queue.
    uint8_t* bits = nullptr;
    uint32_t pitch = 0;        // bytes of one row
    uint32_t rows = 0;         // rows of one slice
    uint32_t slicePitch = 0;   // bytes of one slice
    uint32_t slices = 1;
    size_t bytes = 0;

    // Sizes the block for one mip level: rows of pitch bytes make a slice, depth slices make the
    // block. False leaves bits null, and the creators then release the object that holds the
    // block.
    bool allocate(D3DFORMAT f, uint32_t width, uint32_t height, uint32_t depth) {
        pitch = devicePitch(f, width);
        rows = rowCount(f, height);
        slicePitch = pitch * rows;
        slices = depth;
        bytes = size_t(slicePitch) * depth;
        // The qualified name is needed: unqualified, the lookup would stop at the member function
        // of the same name below.
        bits = detail::allocateBytes(bytes);
        return bits != nullptr;
    }
    // Buffers are treated as a single row of n bytes, so code that reads pitch and bytes works on
    // them as well.
    bool allocateBytes(uint32_t n) {
        bytes = n;
        pitch = n;
        rows = 1;
        slicePitch = n;
        bits = detail::allocateBytes(n);
        return bits != nullptr;
    }
    // Drawing still queued on the memory ends before it goes.
    ~Memory() {
        detail::finishWorkOn(bits);
        std::free(bits);
    }
};

bool isDynamic(uint32_t usage) { return (usage & D3DUSAGE_DYNAMIC) != 0; }

// Overwrites the whole memory, not just the locked part, so a caller that counts on old contents
// after a discard sees the pattern instead. The lock methods call it with the resource lock held,
// so the settings' lock is taken inside that one.
void fillIfDiscard(uint32_t flags, uint32_t usage, uint8_t* bits, size_t bytes) {
    if (!(flags & D3DLOCK_DISCARD) || !isDynamic(usage)) return;
    Settings& s = settings();
    std::lock_guard<std::mutex> l(s.lock);
    if (s.discardFill) std::memset(bits, s.discardPattern, bytes);
}

} // namespace

class DeviceImpl;

// What every device object shares: its device, its name in the trace, its
// reference count and its place in the device's list of live objects.
// The surfaces of a texture are parts of it: they share its count.
class ObjBase {
public:
    // A null container makes an independent object that is linked into the device's list. With a
    // container the object is a part: it is not linked, and its references are counted by the
    // container.
    ObjBase(DeviceImpl* device, const char* kind, D3DPOOL pool, ObjBase* container);
    virtual ~ObjBase();
    ObjBase(const ObjBase&) = delete;
    ObjBase& operator=(const ObjBase&) = delete;

    uint32_t addRefObj() {
        // A reference to a part is a reference to its container, so holding one mip level keeps
        // the whole texture alive.
        if (mpContainer) return mpContainer->addRefObj();
        const uint32_t n = mRefs.fetch_add(1) + 1;
        trace("AddRef(%s) = %u", mName, n);
        return n;
    }
    uint32_t releaseObj();
    uint32_t refs() const { return mpContainer ? mpContainer->refs() : mRefs.load(); }
    const char* name() const { return mName; }
    virtual void describe(char* out, size_t n) const { std::snprintf(out, n, "%s", mName); }
    // Default-pool objects keep a device from being reset.
    bool blocksReset() const { return !mImplicit && !mpContainer && mPool == D3DPOOL_DEFAULT; }

    // A plain pointer without a reference. It stays valid because the device deletes itself only
    // after the last of its linked objects is gone.
    DeviceImpl* mpDevice;
    D3DPOOL mPool;
    ObjBase* mpContainer;
    // Set on what the device makes for itself: back buffers, the automatic depth surface and its
    // own swap chain. blocksReset passes over these; Reset compares their reference counts
    // instead.
    bool mImplicit = false;
    ObjBase* mpPrevLive = nullptr;
    ObjBase* mpNextLive = nullptr;

private:
    // Starts at one, the reference that a creation call hands to its caller. In a part it is not
    // consulted, since adding, releasing and reading all go to the container.
    std::atomic<uint32_t> mRefs{1};
    char mName[40];
};

const char* nameOf(const ObjBase* o) { return o ? o->name() : "null"; }

// An object class inherits from its interface and from ObjBase. These overrides route the
// interface's counting to the one count in ObjBase.
#define GFX_REFCOUNT                                                        \
    uint32_t AddRef() override { return addRefObj(); }                      \
    uint32_t Release() override { return releaseObj(); }

// ---- surfaces ----

class SurfaceImpl final : public Surface, public ObjBase {
public:
    // Takes no texel memory yet: allocate must succeed before the surface is used. The name
    // "Level" marks a part of a texture or swap chain in the trace.
    SurfaceImpl(DeviceImpl* device, ObjBase* container, const SurfaceDesc& desc, bool lockable)
        : ObjBase(device, container ? "Level" : "Surface", desc.Pool, container), mDesc(desc), mLockable(lockable) {}
    GFX_REFCOUNT
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
    Result GetDevice(Device** out) override;
    Result GetDesc(SurfaceDesc* out) override {
        if (!out) return D3DERR_INVALIDCALL;
        *out = mDesc;
        return D3D_OK;
    }
    Result LockRect(LockedRect* out, const Rect* rect, uint32_t flags) override;
    Result UnlockRect() override;
    void describe(char* out, size_t n) const override {
        std::snprintf(out, n, "%s %ux%u fmt=%u usage=0x%x pool=%u", name(), mDesc.Width, mDesc.Height,
                      unsigned(mDesc.Format), mDesc.Usage, unsigned(mDesc.Pool));
    }

    // A separate step, so that a failure can be reported. The creators then release the surface or
    // the container that owns it.
    bool allocate() { return mMem.allocate(mDesc.Format, mDesc.Width, mDesc.Height, 1); }
    // Of memory already settled (memNow).
    uint8_t* texel(uint32_t x, uint32_t y) {
        // The byte address of one texel for formats without blocks: with 32-bit texels, x = 10
        // lies 40 bytes into its row. Any value still held back must have been written first,
        // because this does not look for one.
        const FormatInfo fi = formatInfo(mDesc.Format);
        return mMem.bits + size_t(y) * mMem.pitch + size_t(x) * fi.bits / 8;
    }

    // A whole-surface clear or copy of one value is kept as that value, not
    // written: most recorded frames never read their targets. Whatever
    // touches the bytes takes them through mem() (the device's drawing and
    // copies: the fill is queued before them) or memNow() (no work queued on
    // the memory: the fill is written at once). The key names the memory in
    // the work queue without touching it.
    const void* key() const { return mMem.bits; }
    Memory& mem();
    Memory& memNow();
    // The value of every texel when the memory is of one value.
    bool uniform(uint8_t* texel) const;
    // Takes the value (bpp bytes) for the whole memory; false (nothing
    // changed) while the memory is locked or has queued work on it.
    bool setUniform(const uint8_t* texel, uint32_t bpp);
    // The whole memory is about to be written: the value is dropped unwritten.
    void dropUniform();

    SurfaceDesc mDesc;
    bool mLockable;
    // One lock at a time per surface. setUniform also looks at it, since a caller holding a
    // pointer must not have the contents replaced by a value that is not in the bytes.
    bool mLocked = false;

private:
    Memory& settleLocked(bool now);   // under the resource lock
    Memory mMem;
    // Under the device's resource lock, which other threads' locks take;
    // mUniform is also read without it by the device's thread, the only one
    // that sets it.
    std::atomic<bool> mUniform{false};
    // Room for one texel of up to 16 bytes; setUniform refuses larger ones. mValueBytes tells how
    // many of them count.
    uint8_t mValue[16] = {};
    uint32_t mValueBytes = 0;
};

// ---- textures ----

class TextureImpl final : public Texture, public ObjBase {
public:
    TextureImpl(DeviceImpl* device, D3DPOOL pool) : ObjBase(device, "Texture", pool, nullptr) {}
    // Levels are deleted outright rather than released: a release would be forwarded to this
    // texture, whose count has already reached zero.
    ~TextureImpl() override {
        for (SurfaceImpl* s : mLevels) delete s;
    }
    GFX_REFCOUNT
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    Result GetDevice(Device** out) override;
    uint32_t GetLevelCount() override { return static_cast<uint32_t>(mLevels.size()); }
    Result GetLevelDesc(uint32_t level, SurfaceDesc* out) override;
    Result GetSurfaceLevel(uint32_t level, Surface** out) override;
    Result LockRect(uint32_t level, LockedRect* out, const Rect* rect, uint32_t flags) override;
    Result UnlockRect(uint32_t level) override;
    void describe(char* out, size_t n) const override {
        const SurfaceDesc& d = mLevels[0]->mDesc;
        std::snprintf(out, n, "%s %ux%u levels=%zu fmt=%u usage=0x%x pool=%u", name(), d.Width, d.Height,
                      mLevels.size(), unsigned(d.Format), d.Usage, unsigned(d.Pool));
    }
    // Owned here, largest level first; each further level halves the width and height, down to
    // one.
    std::vector<SurfaceImpl*> mLevels;
};

class CubeTextureImpl final : public CubeTexture, public ObjBase {
public:
    CubeTextureImpl(DeviceImpl* device, D3DPOOL pool) : ObjBase(device, "CubeTexture", pool, nullptr) {}
    ~CubeTextureImpl() override {
        for (SurfaceImpl* s : mFaces) delete s;
    }
    GFX_REFCOUNT
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_CUBETEXTURE; }
    Result GetDevice(Device** out) override;
    uint32_t GetLevelCount() override { return mLevelCount; }
    Result GetLevelDesc(uint32_t level, SurfaceDesc* out) override;
    Result GetCubeMapSurface(D3DCUBEMAP_FACES face, uint32_t level, Surface** out) override;
    Result LockRect(D3DCUBEMAP_FACES face, uint32_t level, LockedRect* out, const Rect* rect, uint32_t flags) override;
    Result UnlockRect(D3DCUBEMAP_FACES face, uint32_t level) override;
    void describe(char* out, size_t n) const override {
        const SurfaceDesc& d = mFaces[0]->mDesc;
        std::snprintf(out, n, "%s %u levels=%u fmt=%u usage=0x%x pool=%u", name(), d.Width, mLevelCount,
                      unsigned(d.Format), d.Usage, unsigned(d.Pool));
    }
    // Each face's levels lie together: with 3 levels, face 2 level 1 is entry 2 * 3 + 1 = 7. Null
    // for a face or level out of range, which the callers turn into an invalid call.
    SurfaceImpl* face(uint32_t f, uint32_t level) {
        return f < 6 && level < mLevelCount ? mFaces[f * mLevelCount + level] : nullptr;
    }
    // Set by CreateCubeTexture before the faces are added. face() depends on it for both its range
    // check and its index.
    uint32_t mLevelCount = 0;
    std::vector<SurfaceImpl*> mFaces;   // face-major
};

class VolumeTextureImpl final : public VolumeTexture, public ObjBase {
public:
    // A plain record, not a surface: it has no interface of its own, and its memory is not held
    // back as a single value, so its bytes can be used directly.
    struct Level {
        VolumeDesc desc;
        Memory mem;
        bool locked = false;
    };
    VolumeTextureImpl(DeviceImpl* device, D3DPOOL pool) : ObjBase(device, "VolumeTexture", pool, nullptr) {}
    ~VolumeTextureImpl() override {
        for (Level* l : mLevels) delete l;
    }
    GFX_REFCOUNT
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_VOLUMETEXTURE; }
    Result GetDevice(Device** out) override;
    uint32_t GetLevelCount() override { return static_cast<uint32_t>(mLevels.size()); }
    Result GetLevelDesc(uint32_t level, VolumeDesc* out) override;
    Result LockBox(uint32_t level, LockedBox* out, const Box* box, uint32_t flags) override;
    Result UnlockBox(uint32_t level) override;
    void describe(char* out, size_t n) const override {
        const VolumeDesc& d = mLevels[0]->desc;
        std::snprintf(out, n, "%s %ux%ux%u levels=%zu fmt=%u pool=%u", name(), d.Width, d.Height, d.Depth,
                      mLevels.size(), unsigned(d.Format), unsigned(d.Pool));
    }
    std::vector<Level*> mLevels;
};

// ---- buffers ----

template <class Iface, D3DRESOURCETYPE kType>
class BufferImpl final : public Iface, public ObjBase {
public:
    // One implementation for both buffer kinds; the resource type chooses the name in the trace.
    // The memory is allocated afterwards by createBuffer.
    BufferImpl(DeviceImpl* device, const BufferDesc& desc)
        : ObjBase(device, kType == D3DRTYPE_VERTEXBUFFER ? "VertexBuffer" : "IndexBuffer", desc.Pool, nullptr),
          mDesc(desc) {}
    GFX_REFCOUNT
    D3DRESOURCETYPE GetType() override { return kType; }
    Result GetDevice(Device** out) override;
    Result GetDesc(BufferDesc* out) override {
        if (!out) return D3DERR_INVALIDCALL;
        *out = mDesc;
        return D3D_OK;
    }
    Result Lock(uint32_t offset, uint32_t size, void** out, uint32_t flags) override;
    Result Unlock() override;
    void describe(char* out, size_t n) const override {
        std::snprintf(out, n, "%s %u bytes usage=0x%x pool=%u", name(), mDesc.Size, mDesc.Usage,
                      unsigned(mDesc.Pool));
    }
    BufferDesc mDesc;
    Memory mMem;
    // A count rather than a flag: a buffer can be locked several times before it is unlocked, and
    // each Unlock takes back one.
    uint32_t mLocks = 0;
};
using VertexBufferImpl = BufferImpl<VertexBuffer, D3DRTYPE_VERTEXBUFFER>;
using IndexBufferImpl = BufferImpl<IndexBuffer, D3DRTYPE_INDEXBUFFER>;

// ---- queries ----

class QueryImpl final : public Query, public ObjBase {
public:
    // IDLE means that nothing was issued yet, BUILDING lies between begin and end, and ISSUED
    // waits for or has its answer. Event queries go straight from IDLE to ISSUED, as they have no
    // begin.
    enum State { IDLE, BUILDING, ISSUED };
    QueryImpl(DeviceImpl* device, D3DQUERYTYPE type) : ObjBase(device, "Query", D3DPOOL_DEFAULT, nullptr), mType(type) {}
    GFX_REFCOUNT
    D3DQUERYTYPE GetType() override { return mType; }
    uint32_t GetDataSize() override { return 4; }
    Result Issue(uint32_t flags) override;
    Result GetData(void* data, uint32_t size, uint32_t flags) override;
    void describe(char* out, size_t n) const override {
        std::snprintf(out, n, "%s %s", name(), mType == D3DQUERYTYPE_EVENT ? "EVENT" : "OCCLUSION");
    }
    D3DQUERYTYPE mType;
    State mState = IDLE;
    // The S_FALSE answers an event query still gives before it reports done.
    uint32_t mPollsLeft = 0;
    // This query's number among the ended occlusion queries. GetData withholds the answer while it
    // is above the highest released number.
    uint64_t mSerial = 0;
    uint32_t mCount = 0;
    // The device's running sample total at the begin; the end subtracts it from the total of that
    // moment.
    uint64_t mStart = 0;
};

// ---- swap chains ----

class SwapChainImpl final : public SwapChain, public ObjBase {
public:
    SwapChainImpl(DeviceImpl* device, bool implicit)
        : ObjBase(device, "SwapChain", D3DPOOL_DEFAULT, nullptr) {
        mImplicit = implicit;
    }
    // An added chain's back buffer is a part and is deleted directly. The device's own chain
    // leaves the pointer null, as its back buffers belong to the device.
    ~SwapChainImpl() override { delete mpOwnBackBuffer; }
    GFX_REFCOUNT
    Result Present(const Rect* source, const Rect* dest, Window* window, const void* dirty, uint32_t flags) override;
    Result GetBackBuffer(uint32_t index, D3DBACKBUFFER_TYPE type, Surface** out) override;
    Result GetPresentParameters(PresentParameters* out) override;
    PresentParameters mParams{};
    SurfaceImpl* mpOwnBackBuffer = nullptr;   // additional chains: a part of the chain
};

// ---- declarations and shaders ----

class VertexDeclarationImpl final : public VertexDeclaration, public ObjBase {
public:
    // The managed pool keeps declarations from blocking a Reset, so they survive one. Shaders are
    // made the same way.
    explicit VertexDeclarationImpl(DeviceImpl* device) : ObjBase(device, "VertexDeclaration", D3DPOOL_MANAGED, nullptr) {}
    GFX_REFCOUNT
    Result GetDeclaration(VertexElement* out, uint32_t* count) override {
        if (!count) return D3DERR_INVALIDCALL;
        const uint32_t n = static_cast<uint32_t>(mElements.size());
        if (out) {
            if (*count < n) return D3DERR_INVALIDCALL;
            std::copy(mElements.begin(), mElements.end(), out);
        }
        *count = n;
        return D3D_OK;
    }
    std::vector<VertexElement> mElements;
};

template <class Iface>
class ShaderImpl final : public Iface, public ObjBase {
public:
    ShaderImpl(DeviceImpl* device, const char* kind) : ObjBase(device, kind, D3DPOOL_MANAGED, nullptr) {}
    GFX_REFCOUNT
    Result GetFunction(void* data, uint32_t* size) override {
        if (!size) return D3DERR_INVALIDCALL;
        const uint32_t n = static_cast<uint32_t>(mTokens.size() * 4);
        if (data) {
            if (*size < n) return D3DERR_MOREDATA;
            std::memcpy(data, mTokens.data(), n);
        }
        *size = n;
        return D3D_OK;
    }
    std::vector<uint32_t> mTokens;
    // What the device draws with; a program without a sound block draws nothing.
    VertexProgram mVertex;
    PixelProgram mPixel;
    // The reader's reason why the program cannot be drawn, or null. Such a shader can still be
    // created and bound; rasterDraw skips its draws.
    const char* mWhy = nullptr;
};
using VertexShaderImpl = ShaderImpl<VertexShader>;
using PixelShaderImpl = ShaderImpl<PixelShader>;

// ---- the device ----

class DeviceImpl final : public Device {
public:
    // A provoked loss enters LOST, the counted cooperative-level tests lead on to NOT_RESET, and a
    // successful Reset returns to OPERATIONAL. With a test count of zero the LOST stage is left
    // out.
    enum Loss { OPERATIONAL, LOST, NOT_RESET };

    // Only names the device and remembers its focus window and flags. initialise must follow
    // before it has buffers or state, and Release cleans up if that fails.
    DeviceImpl(Window* focus, uint32_t flags) : mFocus(focus), mCreateFlags(flags), mId(gNextId.fetch_add(1)) {
        std::snprintf(mName, sizeof mName, "Device#%u", mId);
    }

    uint32_t AddRef() override { return mRefs.fetch_add(1) + 1; }
    uint32_t Release() override;

    Result TestCooperativeLevel() override;
    Result GetDeviceCaps(Caps* out) override;
    Result GetDisplayMode(uint32_t swapChain, DisplayMode* out) override;
    Result Reset(PresentParameters* params) override;
    Result Present(const Rect* source, const Rect* dest, Window* window, const void* dirty) override;
    Result GetBackBuffer(uint32_t swapChain, uint32_t index, D3DBACKBUFFER_TYPE type, Surface** out) override;
    Result CreateAdditionalSwapChain(PresentParameters* params, SwapChain** out) override;
    Result GetSwapChain(uint32_t index, SwapChain** out) override;
    void SetGammaRamp(uint32_t swapChain, uint32_t flags, const GammaRamp* ramp) override;
    void GetGammaRamp(uint32_t swapChain, GammaRamp* out) override;

    Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, D3DFORMAT format, D3DPOOL pool,
                         Texture** out, void** shared) override;
    Result CreateVolumeTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels, uint32_t usage,
                               D3DFORMAT format, D3DPOOL pool, VolumeTexture** out, void** shared) override;
    Result CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, D3DFORMAT format, D3DPOOL pool,
                             CubeTexture** out, void** shared) override;
    Result CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, D3DPOOL pool, VertexBuffer** out,
                              void** shared) override;
    Result CreateIndexBuffer(uint32_t length, uint32_t usage, D3DFORMAT format, D3DPOOL pool, IndexBuffer** out,
                             void** shared) override;
    Result CreateRenderTarget(uint32_t width, uint32_t height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples,
                              uint32_t quality, int32_t lockable, Surface** out, void** shared) override;
    Result CreateDepthStencilSurface(uint32_t width, uint32_t height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples,
                                     uint32_t quality, int32_t discard, Surface** out, void** shared) override;
    Result CreateOffscreenPlainSurface(uint32_t width, uint32_t height, D3DFORMAT format, D3DPOOL pool, Surface** out,
                                       void** shared) override;
    Result CreateQuery(D3DQUERYTYPE type, Query** out) override;
    Result CreateVertexDeclaration(const VertexElement* elements, VertexDeclaration** out) override;
    Result CreateVertexShader(const uint32_t* function, VertexShader** out) override;
    Result CreatePixelShader(const uint32_t* function, PixelShader** out) override;

    Result StretchRect(Surface* source, const Rect* sourceRect, Surface* dest, const Rect* destRect,
                       D3DTEXTUREFILTERTYPE filter) override;
    Result GetRenderTargetData(Surface* renderTarget, Surface* dest) override;
    Result SetRenderTarget(uint32_t index, Surface* surface) override;
    Result GetRenderTarget(uint32_t index, Surface** out) override;
    Result SetDepthStencilSurface(Surface* surface) override;
    Result GetDepthStencilSurface(Surface** out) override;
    Result BeginScene() override;
    Result EndScene() override;
    Result Clear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t color, float z,
                 uint32_t stencil) override;
    Result SetViewport(const Viewport* viewport) override;
    Result GetViewport(Viewport* out) override;
    Result SetScissorRect(const Rect* rect) override;
    Result GetScissorRect(Rect* out) override;
    Result SetRenderState(uint32_t state, uint32_t value) override;
    Result GetRenderState(uint32_t state, uint32_t* out) override;
    Result SetSamplerState(uint32_t sampler, uint32_t state, uint32_t value) override;
    Result GetSamplerState(uint32_t sampler, uint32_t state, uint32_t* out) override;
    Result SetTexture(uint32_t sampler, BaseTexture* texture) override;
    Result GetTexture(uint32_t sampler, BaseTexture** out) override;
    Result SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t offset, uint32_t stride) override;
    Result GetStreamSource(uint32_t stream, VertexBuffer** out, uint32_t* offset, uint32_t* stride) override;
    Result SetStreamSourceFreq(uint32_t stream, uint32_t setting) override;
    Result GetStreamSourceFreq(uint32_t stream, uint32_t* out) override;
    Result SetIndices(IndexBuffer* buffer) override;
    Result GetIndices(IndexBuffer** out) override;
    Result SetVertexDeclaration(VertexDeclaration* declaration) override;
    Result GetVertexDeclaration(VertexDeclaration** out) override;
    Result SetVertexShader(VertexShader* shader) override;
    Result GetVertexShader(VertexShader** out) override;
    Result SetPixelShader(PixelShader* shader) override;
    Result GetPixelShader(PixelShader** out) override;
    Result SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count4) override;
    Result GetVertexShaderConstantF(uint32_t start, float* out, uint32_t count4) override;
    Result SetVertexShaderConstantI(uint32_t start, const int32_t* data, uint32_t count4) override;
    Result SetVertexShaderConstantB(uint32_t start, const int32_t* data, uint32_t count) override;
    Result GetVertexShaderConstantI(uint32_t start, int32_t* out, uint32_t count4) override;
    Result GetVertexShaderConstantB(uint32_t start, int32_t* out, uint32_t count) override;
    Result GetPixelShaderConstantI(uint32_t start, int32_t* out, uint32_t count4) override;
    Result GetPixelShaderConstantB(uint32_t start, int32_t* out, uint32_t count) override;
    Result SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count4) override;
    Result GetPixelShaderConstantF(uint32_t start, float* out, uint32_t count4) override;
    Result SetPixelShaderConstantI(uint32_t start, const int32_t* data, uint32_t count4) override;
    Result SetPixelShaderConstantB(uint32_t start, const int32_t* data, uint32_t count) override;
    Result DrawPrimitive(D3DPRIMITIVETYPE type, uint32_t startVertex, uint32_t primitiveCount) override;
    Result DrawIndexedPrimitive(D3DPRIMITIVETYPE type, int32_t baseVertex, uint32_t minIndex, uint32_t vertexCount,
                                uint32_t startIndex, uint32_t primitiveCount) override;
    Result DrawPrimitiveUP(D3DPRIMITIVETYPE type, uint32_t primitiveCount, const void* vertices,
                           uint32_t stride) override;

    // Internal.
    Result initialise(PresentParameters* params);
    void link(ObjBase* o);
    void unlink(ObjBase* o);
    void objectGone();
    void pollLoss();
    // Picks up a newly provoked loss before answering, so the first call after it already sees it.
    // The caller holds mMutex, which guards mLoss.
    bool isLost() {
        pollLoss();
        return mLoss != OPERATIONAL;
    }
    // False for null and for objects of another device. The setters rely on it to keep foreign
    // objects out of this device's slots.
    bool owns(const ObjBase* o) const { return o && o->mpDevice == this; }
    const char* name() const { return mName; }

    // The device's state and its calls. Locks of resources take only
    // mResourceLock and creation and release only mListLock, so the update
    // thread's buffer locks never wait out a draw on the render thread.
    std::recursive_mutex mMutex;
    // Calls made under mMutex (DeviceGuard counts them), and the count just
    // after the last rasterised draw: a draw right after it changed nothing.
    uint64_t mCalls = 0, mDrawnAt = 0;
    // Guards the lock flags and counts of surfaces, volumes and buffers, and the value a surface
    // holds back. Where it or mListLock is needed together with mMutex, mMutex is taken first.
    std::mutex mResourceLock;
    std::mutex mListLock;   // the live objects, their count, mReleased
    std::atomic<uint64_t> mSamplesPassed{0};   // by rasterised draws, for occlusion queries
    void captureOutputs(Window* window, FrameDelivery* out);

private:
    // The slot holds a reference to its buffer through rebind. freq keeps the caller's setting as
    // given, with 1 as the default.
    struct Stream {
        VertexBufferImpl* buffer = nullptr;
        uint32_t offset = 0, stride = 0, freq = 1;
    };

    Result validateParams(PresentParameters* p);
    Result createBackBuffers(const PresentParameters& p);
    void releaseBackBuffers();
    void resetState();
    void placeFullScreenWindow();
    void unbindAll();
    template <class T>
    static void rebind(T*& slot, T* object) {
        // The new object gains its reference before the old one loses its own: when both are the
        // same object with a single reference, the other order would destroy it. The slot is
        // changed before the release, so it does not point at a destroyed object.
        if (object) object->addRefObj();
        T* old = slot;
        slot = object;
        if (old) old->releaseObj();
    }
    uint32_t bindingsOf(const ObjBase* o) const;
    bool checkFormat(D3DFORMAT f, uint32_t usage, D3DRESOURCETYPE type) const;
    Result checkTextureArgs(uint32_t width, uint32_t height, uint32_t depth, uint32_t& levels, uint32_t usage,
                            D3DFORMAT format, D3DPOOL pool, D3DRESOURCETYPE type, uint32_t maxExtent);
    Result checkSurfaceArgs(uint32_t width, uint32_t height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples, bool depth);
    bool streamsHold(uint64_t firstVertex, uint64_t vertices) const;
    Result drawCommon(const char* what, D3DPRIMITIVETYPE type, uint32_t primitiveCount);
    template <class SurfaceOf>
    void softDraw(const SurfaceOf& surface);
    void rasterDraw(D3DPRIMITIVETYPE type, uint32_t primitiveCount, int64_t baseVertex, uint32_t first, bool indexed,
                    const void* upData, uint32_t upStride);
    std::vector<RLevel> mDrawLevels[kPixelSamplers];   // rasterDraw's texture levels (under mMutex)
    // Null for a null surface and for one of another device. The cast itself checks nothing, so
    // the argument must be a surface made by this implementation.
    SurfaceImpl* surfaceOf(Surface* s) const {
        auto* impl = static_cast<SurfaceImpl*>(s);
        return owns(impl) ? impl : nullptr;
    }
    ObjBase* baseOf(BaseTexture* t) const;

    std::atomic<uint32_t> mRefs{1};
    Window* mFocus;
    uint32_t mCreateFlags;
    uint32_t mId;
    char mName[32];
    // Set once the caller's last reference is gone. From then on objectGone deletes the device
    // when the object count reaches zero.
    bool mReleased = false;
    // Counts linked objects until their destructors have finished: link raises it, but objectGone
    // lowers it, not unlink. So it can still be above zero when the list is already empty.
    uint32_t mObjects = 0;
    ObjBase* mpLiveHead = nullptr;

    PresentParameters mParams{};
    SwapChainImpl* mpImplicitChain = nullptr;
    SurfaceImpl* mpBackBuffers[3] = {};
    SurfaceImpl* mpAutoDepth = nullptr;
    Loss mLoss = OPERATIONAL;
    uint32_t mLostTests = 0;
    // The last loss generation this device has reacted to. A difference from the settings' counter
    // means that a new loss was provoked.
    uint64_t mLossSeen = 0;
    bool mInScene = false;
    // Kept from SetGammaRamp until it is replaced. It does not change the back buffer's bytes; it
    // goes to captureFrame, and only for a full-screen device.
    GammaRamp mRamp{};

    SurfaceImpl* mpTargets[kMaxRenderTargets] = {};
    SurfaceImpl* mpDepth = nullptr;
    Viewport mViewport{};
    Rect mScissor{};
    uint32_t mRenderStates[kRenderStateCount] = {};
    uint32_t mSamplerStates[kSamplerSlots][kSamplerStateCount] = {};
    // Two views of the same binding: the base for reference counts, the interface for the type and
    // the memory. Both must be changed together, as SetTexture and unbindAll do.
    ObjBase* mpTextures[kSamplerSlots] = {};
    BaseTexture* mpTextureIfaces[kSamplerSlots] = {};
    Stream mStreams[kMaxStreams];
    IndexBufferImpl* mpIndices = nullptr;
    VertexDeclarationImpl* mpDecl = nullptr;
    VertexShaderImpl* mpVS = nullptr;
    PixelShaderImpl* mpPS = nullptr;
    float mVSConstF[kVertexShaderConstants][4] = {};
    int32_t mVSConstI[kIntConstants][4] = {};
    int32_t mVSConstB[kBoolConstants] = {};
    float mPSConstF[kPixelShaderConstants][4] = {};
    int32_t mPSConstI[kIntConstants][4] = {};
    int32_t mPSConstB[kBoolConstants] = {};

    friend class SwapChainImpl;
};

// The device's lock, counting the call.
struct DeviceGuard {
    // The count goes up after the lock is taken. rasterDraw compares it with the count after the
    // last draw to tell whether another guarded call came between, so a method that changes
    // drawing state must take this guard.
    explicit DeviceGuard(DeviceImpl& d) : lock(d.mMutex) { ++d.mCalls; }
    std::lock_guard<std::recursive_mutex> lock;
};

// ---- the object base ----

ObjBase::ObjBase(DeviceImpl* device, const char* kind, D3DPOOL pool, ObjBase* container)
    : mpDevice(device), mPool(pool), mpContainer(container) {
    // The number comes from one counter for devices and objects of every kind, so a name such as
    // "Texture#7" points to a single object in the whole trace.
    std::snprintf(mName, sizeof mName, "%s#%u", kind, gNextId.fetch_add(1));
    if (!mpContainer) device->link(this);
}

// Parts were not linked and so are not unlinked. The rest leave the list here, while the device is
// still certain to exist.
ObjBase::~ObjBase() {
    if (!mpContainer) mpDevice->unlink(this);
}

uint32_t ObjBase::releaseObj() {
    if (mpContainer) return mpContainer->releaseObj();
    // Another thread may drop the last reference right after ours, so the
    // name is taken while our reference still keeps the object alive.
    char name[sizeof mName];
    std::memcpy(name, mName, sizeof name);
    const uint32_t n = mRefs.fetch_sub(1) - 1;
    trace("Release(%s) = %u", name, n);
    if (n == 0) {
        // The device pointer is saved because delete destroys the member. objectGone comes after
        // the destructor since it may delete the device, which the destructor still needs for
        // unlinking.
        DeviceImpl* d = mpDevice;
        delete this;
        d->objectGone();
    }
    return n;
}

// Adds at the head, so walks over the list, such as the survivor report, meet the newest object
// first.
void DeviceImpl::link(ObjBase* o) {
    std::lock_guard<std::mutex> g(mListLock);
    o->mpNextLive = mpLiveHead;
    if (mpLiveHead) mpLiveHead->mpPrevLive = o;
    mpLiveHead = o;
    ++mObjects;
    liveObjects().fetch_add(1);
}

// Leaves mObjects alone. If it were lowered here, a device already released could be deleted while
// this destructor still holds its mutex.
void DeviceImpl::unlink(ObjBase* o) {
    std::lock_guard<std::mutex> g(mListLock);
    if (o->mpPrevLive) o->mpPrevLive->mpNextLive = o->mpNextLive;
    else mpLiveHead = o->mpNextLive;
    if (o->mpNextLive) o->mpNextLive->mpPrevLive = o->mpPrevLive;
    liveObjects().fetch_sub(1);
}

// Decides under the lock but deletes after leaving it, because the mutex is a member of the
// device. mReleased and the count are read together, so the last object of a released device is
// the one that deletes it.
void DeviceImpl::objectGone() {
    bool last;
    {
        std::lock_guard<std::mutex> g(mListLock);
        --mObjects;
        last = mReleased && mObjects == 0;
    }
    if (last) delete this;
}

// The device comes back with a reference added, which the caller has to release; otherwise the
// device's count does not reach zero.
Result SurfaceImpl::GetDevice(Device** out) {
    if (!out) return D3DERR_INVALIDCALL;
    mpDevice->AddRef();
    *out = mpDevice;
    return D3D_OK;
}
#define GFX_GET_DEVICE(Class)                 \
    Result Class::GetDevice(Device** out) {   \
        if (!out) return D3DERR_INVALIDCALL;  \
        mpDevice->AddRef();                   \
        *out = mpDevice;                      \
        return D3D_OK;                        \
    }
GFX_GET_DEVICE(TextureImpl)
GFX_GET_DEVICE(CubeTextureImpl)
GFX_GET_DEVICE(VolumeTextureImpl)
template <class Iface, D3DRESOURCETYPE kType>
Result BufferImpl<Iface, kType>::GetDevice(Device** out) {
    if (!out) return D3DERR_INVALIDCALL;
    mpDevice->AddRef();
    *out = mpDevice;
    return D3D_OK;
}

// ---- locks ----

// A rectangle inside the surface, on block edges for block formats.
bool lockRectValid(const SurfaceDesc& d, const Rect& r) {
    // Empty and inverted rectangles are refused. The negative check comes first, which makes the
    // unsigned comparisons with the surface size meaningful.
    if (r.left < 0 || r.top < 0 || r.left >= r.right || r.top >= r.bottom) return false;
    if (uint32_t(r.right) > d.Width || uint32_t(r.bottom) > d.Height) return false;
    // Edges must be multiples of 4, except where they meet the surface's own edge: on a surface 10
    // texels wide, right may be 8 or 10 but not 9.
    if (formatInfo(d.Format).blockBytes) {
        if ((r.left & 3) || (r.top & 3)) return false;
        if ((r.right & 3) && uint32_t(r.right) != d.Width) return false;
        if ((r.bottom & 3) && uint32_t(r.bottom) != d.Height) return false;
    }
    return true;
}

Result SurfaceImpl::LockRect(LockedRect* out, const Rect* rect, uint32_t flags) {
    // Waits before taking the resource lock, so locks of other resources are not held up
    // meanwhile.
    finishWorkOn(mMem.bits);   // a locked texture or target holds its drawing
    std::lock_guard<std::mutex> g(mpDevice->mResourceLock);
    Result r = D3D_OK;
    // A missing output, a surface made without lock access and a second lock of the same surface
    // are refused alike.
    if (!out || !mLockable || mLocked) r = D3DERR_INVALIDCALL;
    else if ((flags & D3DLOCK_READONLY) && (flags & D3DLOCK_DISCARD)) r = D3DERR_INVALIDCALL;
    else if (rect && !lockRectValid(mDesc, *rect)) r = D3DERR_INVALIDCALL;
    if (r == D3D_OK) {
        // The caller gets a bare pointer, so a value still held back has to be in the bytes now. A
        // discard pattern then goes over it.
        settleLocked(true);
        fillIfDiscard(flags, mDesc.Usage, mMem.bits, mMem.bytes);
        const FormatInfo fi = formatInfo(mDesc.Format);
        size_t offset = 0;
        if (rect) {
            // Block formats count in 4x4 blocks: left 8, top 4 with 8-byte blocks is one pitch
            // plus 2 * 8 bytes. Other formats count texels: left 10, top 2 at 32 bits is two
            // pitches plus 40 bytes.
            offset = fi.blockBytes
                         ? size_t(rect->top / 4) * mMem.pitch + size_t(rect->left / 4) * fi.blockBytes
                         : size_t(rect->top) * mMem.pitch + size_t(rect->left) * fi.bits / 8;
        }
        out->pBits = mMem.bits + offset;
        out->Pitch = static_cast<int32_t>(mMem.pitch);
        mLocked = true;
    }
    if (traceOn()) {
        if (rect)
            trace("LockRect(%s, {%d,%d,%d,%d}, 0x%x) = 0x%08x", name(), rect->left, rect->top, rect->right,
                  rect->bottom, flags, unsigned(r));
        else trace("LockRect(%s, null, 0x%x) = 0x%08x", name(), flags, unsigned(r));
    }
    return r;
}

Result SurfaceImpl::UnlockRect() {
    // The caller wrote straight into the surface's memory, so there is nothing to copy back.
    // Unlocking a surface that is not locked is an error without further effect.
    std::lock_guard<std::mutex> g(mpDevice->mResourceLock);
    const Result r = mLocked ? D3D_OK : D3DERR_INVALIDCALL;
    mLocked = false;
    trace("UnlockRect(%s) = 0x%08x", name(), unsigned(r));
    return r;
}

Result TextureImpl::GetLevelDesc(uint32_t level, SurfaceDesc* out) {
    if (level >= mLevels.size() || !out) return D3DERR_INVALIDCALL;
    *out = mLevels[level]->mDesc;
    return D3D_OK;
}

// The added reference counts for the whole texture, as levels share its count. The caller may
// release the texture itself and keep using the level.
Result TextureImpl::GetSurfaceLevel(uint32_t level, Surface** out) {
    if (level >= mLevels.size() || !out) return D3DERR_INVALIDCALL;
    mLevels[level]->AddRef();
    *out = mLevels[level];
    return D3D_OK;
}

Result TextureImpl::LockRect(uint32_t level, LockedRect* out, const Rect* rect, uint32_t flags) {
    // Traced here because a level out of range does not reach SurfaceImpl::LockRect, which records
    // the other cases.
    if (level >= mLevels.size()) {
        trace("LockRect(%s, level %u) = 0x%08x", name(), level, unsigned(D3DERR_INVALIDCALL));
        return D3DERR_INVALIDCALL;
    }
    return mLevels[level]->LockRect(out, rect, flags);
}

Result TextureImpl::UnlockRect(uint32_t level) {
    if (level >= mLevels.size()) return D3DERR_INVALIDCALL;
    return mLevels[level]->UnlockRect();
}

// The first mLevelCount entries are face 0, and the six faces have equal sizes, so its description
// serves for all of them.
Result CubeTextureImpl::GetLevelDesc(uint32_t level, SurfaceDesc* out) {
    if (level >= mLevelCount || !out) return D3DERR_INVALIDCALL;
    *out = mFaces[level]->mDesc;
    return D3D_OK;
}

Result CubeTextureImpl::GetCubeMapSurface(D3DCUBEMAP_FACES f, uint32_t level, Surface** out) {
    SurfaceImpl* s = face(f, level);
    if (!s || !out) return D3DERR_INVALIDCALL;
    s->AddRef();
    *out = s;
    return D3D_OK;
}

Result CubeTextureImpl::LockRect(D3DCUBEMAP_FACES f, uint32_t level, LockedRect* out, const Rect* rect, uint32_t flags) {
    SurfaceImpl* s = face(f, level);
    if (!s) {
        trace("LockRect(%s, face %u, level %u) = 0x%08x", name(), unsigned(f), level, unsigned(D3DERR_INVALIDCALL));
        return D3DERR_INVALIDCALL;
    }
    return s->LockRect(out, rect, flags);
}

Result CubeTextureImpl::UnlockRect(D3DCUBEMAP_FACES f, uint32_t level) {
    SurfaceImpl* s = face(f, level);
    return s ? s->UnlockRect() : D3DERR_INVALIDCALL;
}

Result VolumeTextureImpl::GetLevelDesc(uint32_t level, VolumeDesc* out) {
    if (level >= mLevels.size() || !out) return D3DERR_INVALIDCALL;
    *out = mLevels[level]->desc;
    return D3D_OK;
}

Result VolumeTextureImpl::LockBox(uint32_t level, LockedBox* out, const Box* box, uint32_t flags) {
    // The bound has to be checked before the index is used, and the wait comes before the lock, as
    // in SurfaceImpl::LockRect.
    if (level < mLevels.size()) finishWorkOn(mLevels[level]->mem.bits);
    std::lock_guard<std::mutex> g(mpDevice->mResourceLock);
    Result r = D3D_OK;
    Level* l = level < mLevels.size() ? mLevels[level] : nullptr;
    // A volume in the default pool can be locked only when it was made dynamic; the other pools
    // need no such usage.
    const bool lockable = mPool != D3DPOOL_DEFAULT || (l && isDynamic(l->desc.Usage));
    if (!l || !out || l->locked || !lockable) r = D3DERR_INVALIDCALL;
    else if ((flags & D3DLOCK_READONLY) && (flags & D3DLOCK_DISCARD)) r = D3DERR_INVALIDCALL;
    else if (box && (box->Left >= box->Right || box->Top >= box->Bottom || box->Front >= box->Back ||
                     box->Right > l->desc.Width || box->Bottom > l->desc.Height || box->Back > l->desc.Depth))
        r = D3DERR_INVALIDCALL;
    if (r == D3D_OK) {
        fillIfDiscard(flags, l->desc.Usage, l->mem.bits, l->mem.bytes);
        size_t offset = 0;
        if (box) {
            const FormatInfo fi = formatInfo(l->desc.Format);
            // Whole slices first, then the position in the slice as for a surface. At 32 bits,
            // front 2, top 3, left 5 is two slice pitches, three row pitches and 20 bytes.
            offset = size_t(box->Front) * l->mem.slicePitch +
                     (fi.blockBytes ? size_t(box->Top / 4) * l->mem.pitch + size_t(box->Left / 4) * fi.blockBytes
                                    : size_t(box->Top) * l->mem.pitch + size_t(box->Left) * fi.bits / 8);
        }
        out->pBits = l->mem.bits + offset;
        out->RowPitch = static_cast<int32_t>(l->mem.pitch);
        out->SlicePitch = static_cast<int32_t>(l->mem.slicePitch);
        l->locked = true;
    }
    trace("LockBox(%s, %u, %s, 0x%x) = 0x%08x", name(), level, box ? "box" : "null", flags, unsigned(r));
    return r;
}

Result VolumeTextureImpl::UnlockBox(uint32_t level) {
    // Clears the flag where the level exists, and reports an error if it was not locked.
    std::lock_guard<std::mutex> g(mpDevice->mResourceLock);
    Level* l = level < mLevels.size() ? mLevels[level] : nullptr;
    const Result r = (l && l->locked) ? D3D_OK : D3DERR_INVALIDCALL;
    if (l) l->locked = false;
    trace("UnlockBox(%s, %u) = 0x%08x", name(), level, unsigned(r));
    return r;
}

template <class Iface, D3DRESOURCETYPE kType>
Result BufferImpl<Iface, kType>::Lock(uint32_t offset, uint32_t size, void** out, uint32_t flags) {
    std::lock_guard<std::mutex> g(mpDevice->mResourceLock);
    Result r = D3D_OK;
    // Size 0 means up to the end of the buffer: in a buffer of 100 bytes, offset 40 with size 0 is
    // accepted and offset 100 with size 0 refused. The sum is taken in 64 bits, so a large offset
    // and size cannot wrap to a small end.
    const uint64_t end = size ? uint64_t(offset) + size : mDesc.Size;
    if (!out || end > mDesc.Size || (size == 0 && offset != 0 && offset >= mDesc.Size)) r = D3DERR_INVALIDCALL;
    else if ((flags & (D3DLOCK_DISCARD | D3DLOCK_NOOVERWRITE)) && !isDynamic(mDesc.Usage)) r = D3DERR_INVALIDCALL;
    else if ((flags & D3DLOCK_READONLY) && (flags & D3DLOCK_DISCARD)) r = D3DERR_INVALIDCALL;
    if (r == D3D_OK) {
        // A discard fills the whole buffer, not just the range asked for. Discard and no-overwrite
        // were already refused above for buffers that are not dynamic.
        fillIfDiscard(flags, mDesc.Usage, mMem.bits, mMem.bytes);
        *out = mMem.bits + offset;
        ++mLocks;
    }
    trace("Lock(%s, %u, %u, 0x%x) = 0x%08x", name(), offset, size, flags, unsigned(r));
    return r;
}

template <class Iface, D3DRESOURCETYPE kType>
Result BufferImpl<Iface, kType>::Unlock() {
    std::lock_guard<std::mutex> g(mpDevice->mResourceLock);
    const Result r = mLocks ? D3D_OK : D3DERR_INVALIDCALL;
    if (mLocks) --mLocks;
    trace("Unlock(%s) = 0x%08x", name(), unsigned(r));
    return r;
}

// ---- queries ----

Result QueryImpl::Issue(uint32_t flags) {
    DeviceGuard g(*mpDevice);
    Result r = D3D_OK;
    if (flags & D3DISSUE_BEGIN) {
        // An event has no begin, and one call cannot both begin and end a query.
        if (mType == D3DQUERYTYPE_EVENT || (flags & D3DISSUE_END)) r = D3DERR_INVALIDCALL;
        else {
            {
                // The settings' lock covers the state because GetData may read it from another
                // thread without holding the device. It is let go before finishWork, so a reader
                // is not held up by the drawing.
                std::lock_guard<std::mutex> l(settings().lock);
                mState = BUILDING;
            }
            // Draws queued before the begin must have added their samples before the start total
            // is read; otherwise they would count towards this query.
            if (rasterOn()) finishWork();
            mStart = mpDevice->mSamplesPassed.load();
        }
    } else if (flags & D3DISSUE_END) {
        // The draws between begin and end must be counted as well before the total is read. An
        // event measures nothing, so it does not wait.
        if (mType != D3DQUERYTYPE_EVENT && rasterOn()) finishWork();
        Settings& s = settings();
        std::lock_guard<std::mutex> l(s.lock);
        mState = ISSUED;
        if (mType == D3DQUERYTYPE_EVENT) {
            mPollsLeft = s.eventPolls;
        } else {
            // Each ended occlusion query gets the next number. Without a hold the release mark
            // moves along with it; with the mark held at 4, query 5 answers S_FALSE until the mark
            // is raised.
            mSerial = ++s.occlusionSerial;
            if (!s.holdOcclusion) s.occlusionReleased = mSerial;
            // The count is fixed at the end, not when it is read: first from the script, then from
            // the rasterised samples, and only without rasterising from the default. A scripted
            // count is used up even if nobody reads the query.
            if (!s.occlusionScript.empty()) {
                mCount = s.occlusionScript.front();
                s.occlusionScript.pop_front();
            } else if (rasterOn()) {
                // The samples that passed while rasterising since the begin.
                mCount = uint32_t(std::min<uint64_t>(mpDevice->mSamplesPassed.load() - mStart, 0xFFFFFFFFu));
            } else {
                mCount = s.occlusionDefault;
            }
        }
    } else {
        r = D3DERR_INVALIDCALL;
    }
    trace("Issue(%s, %s) = 0x%08x", name(), (flags & D3DISSUE_BEGIN) ? "BEGIN" : "END", unsigned(r));
    return r;
}

// A query's state lives under the settings' lock: the reader may be
// another thread than the drawing one, and a device busy drawing (a
// query's end waits out the queued draws) does not hold the reader up; the
// loss is then seen by a later call.
Result QueryImpl::GetData(void* data, uint32_t size, uint32_t flags) {
    // When the try fails, the loss check is left out and the query's own state still gives an
    // answer.
    std::unique_lock<std::recursive_mutex> device(mpDevice->mMutex, std::try_to_lock);
    Result r = D3D_OK;
    // Null data with size 0 is a plain poll. Data needs room for the four bytes that both query
    // types write.
    if ((data && size < 4) || (!data && size)) r = D3DERR_INVALIDCALL;
    else if (device.owns_lock() && mpDevice->isLost()) r = D3DERR_DEVICELOST;
    else {
        Settings& s = settings();
        std::lock_guard<std::mutex> l(s.lock);
        if (mState == IDLE) r = D3DERR_INVALIDCALL;   // never issued
        else if (mState == BUILDING) r = S_FALSE;
        else if (mType == D3DQUERYTYPE_EVENT) {
            // With eventPolls at 2, the first two calls answer S_FALSE and the third succeeds.
            // Each issue starts the count again.
            if (mPollsLeft) {
                --mPollsLeft;
                r = S_FALSE;
            } else if (data) {
                const uint32_t done = 1;
                std::memcpy(data, &done, 4);
            }
        } else if (mSerial > s.occlusionReleased) {
            r = S_FALSE;
        } else if (data) {
            std::memcpy(data, &mCount, 4);
        }
    }
    trace("GetData(%s, %u, 0x%x) = 0x%08x", name(), size, flags, unsigned(r));
    return r;
}

// ---- swap chains ----

Result SwapChainImpl::Present(const Rect*, const Rect*, Window* window, const void*, uint32_t flags) {
    // Waits before the guard, so that a held present does not keep other threads out of the
    // device.
    waitWhilePresentsHeld();
    FrameDelivery delivery;
    Result r;
    {
        DeviceGuard g(*mpDevice);
        r = mpDevice->isLost() ? D3DERR_DEVICELOST : D3D_OK;
        trace("SwapChain::Present(%s, window %p, 0x%x) = 0x%08x", name(),
              static_cast<void*>(window ? window : mParams.hDeviceWindow), flags, unsigned(r));
        if (r == D3D_OK) {
            // The queued drawing must be in the back buffer before its picture is captured.
            finishWork();
            notePresent();
            // The device's own chain shows the cabinet's picture; added chains feed their own windows.
            if (mImplicit) mpDevice->captureOutputs(window, &delivery);
        }
    }
    deliverFrame(delivery);
    return r;
}

Result SwapChainImpl::GetBackBuffer(uint32_t index, D3DBACKBUFFER_TYPE, Surface** out) {
    if (!out) return D3DERR_INVALIDCALL;
    // The device owns the back buffers of its own chain, so the request goes there; an added chain
    // has one buffer of its own, at index 0.
    if (mImplicit) return mpDevice->GetBackBuffer(0, index, D3DBACKBUFFER_TYPE_MONO, out);
    DeviceGuard g(*mpDevice);
    if (index != 0 || !mpOwnBackBuffer) return D3DERR_INVALIDCALL;
    mpOwnBackBuffer->AddRef();
    *out = mpOwnBackBuffer;
    trace("SwapChain::GetBackBuffer(%s, %u) = 0x0 -> %s", name(), index, mpOwnBackBuffer->name());
    return D3D_OK;
}

Result SwapChainImpl::GetPresentParameters(PresentParameters* out) {
    if (!out) return D3DERR_INVALIDCALL;
    *out = mParams;
    return D3D_OK;
}

// ---- the device: lifetime ----

uint32_t DeviceImpl::Release() {
    // The last reference unbinds everything, lists what the caller still holds, and deletes the
    // device at once or leaves that to the last object's objectGone.
    const uint32_t n = mRefs.fetch_sub(1) - 1;
    if (n) return n;
    bool deleteNow;
    {
        DeviceGuard g(*this);
        finishWork();   // queued draws count their samples into this device
        // Bindings and the device's own buffers hold references too. Dropping them first leaves
        // only objects the caller still holds in the survivor list.
        unbindAll();
        releaseBackBuffers();
        // Taken after the releases above: destroying an object locks this mutex in unlink, and a
        // second lock by the same thread would hang.
        std::lock_guard<std::mutex> list(mListLock);
        uint32_t survivors = 0;
        for (ObjBase* o = mpLiveHead; o; o = o->mpNextLive) {
            char text[160];
            o->describe(text, sizeof text);
            trace("Survivor(%s, %s, refs %u)", mName, text, o->refs());
            ++survivors;
        }
        setLastSurvivors(survivors);
        trace("Release(%s) = 0, %u survivors", mName, survivors);
        mReleased = true;
        // Decided while the list cannot change. The delete waits until the guards have been given
        // back, since their mutexes are members of the device.
        deleteNow = mObjects == 0;
    }
    if (deleteNow) delete this;
    return 0;
}

// Checks the parameters and fills in defaults in place: zero buffers become one, and windowed an
// unknown format takes the desktop's and a zero size the window's. CreateDevice passes the
// caller's own structure; Reset and CreateAdditionalSwapChain pass a copy, which is handed back on
// success.
Result DeviceImpl::validateParams(PresentParameters* p) {
    if (!p) return D3DERR_INVALIDCALL;
    Settings& s = settings();
    std::lock_guard<std::mutex> l(s.lock);
    if (p->BackBufferCount == 0) p->BackBufferCount = 1;
    if (p->BackBufferCount > 3) return D3DERR_INVALIDCALL;
    if (p->SwapEffect < D3DSWAPEFFECT_DISCARD || p->SwapEffect > D3DSWAPEFFECT_COPY) return D3DERR_INVALIDCALL;
    if (p->MultiSampleType != D3DMULTISAMPLE_NONE && p->MultiSampleType != D3DMULTISAMPLE_2_SAMPLES &&
        p->MultiSampleType != D3DMULTISAMPLE_4_SAMPLES)
        return D3DERR_INVALIDCALL;
    // Multisampled back buffers are accepted only with the discarding swap effect.
    if (p->MultiSampleType != D3DMULTISAMPLE_NONE && p->SwapEffect != D3DSWAPEFFECT_DISCARD) return D3DERR_INVALIDCALL;
    const uint32_t interval = p->PresentationInterval;
    const bool simpleInterval = interval == D3DPRESENT_INTERVAL_DEFAULT || interval == D3DPRESENT_INTERVAL_ONE ||
                                interval == D3DPRESENT_INTERVAL_IMMEDIATE;
    if (p->Windowed) {
        if (p->BackBufferFormat == D3DFMT_UNKNOWN) p->BackBufferFormat = s.desktop.Format;
        if (p->FullScreen_RefreshRateInHz != 0 || !simpleInterval) return D3DERR_INVALIDCALL;
        Window* w = p->hDeviceWindow ? p->hDeviceWindow : mFocus;
        // Each zero dimension is taken from the client area by itself, and is at least 1 even when
        // the area is empty. Without a window the zero stays and is refused further down.
        if ((p->BackBufferWidth == 0 || p->BackBufferHeight == 0) && w) {
            const WindowRect c = getClientRect(w);
            if (p->BackBufferWidth == 0) p->BackBufferWidth = uint32_t(std::max(1, c.right));
            if (p->BackBufferHeight == 0) p->BackBufferHeight = uint32_t(std::max(1, c.bottom));
        }
    } else {
        if (!simpleInterval && interval != D3DPRESENT_INTERVAL_TWO && interval != D3DPRESENT_INTERVAL_THREE)
            return D3DERR_INVALIDCALL;
        // Size and rate must belong to the same listed mode. If 640x480 is listed at 60 and
        // 800x600 at 75, then 640x480 at 75 is refused, while a rate of 0 accepts the size at
        // whatever rate.
        bool sizeFound = false, rateFound = p->FullScreen_RefreshRateInHz == 0;
        for (const DisplayMode& m : s.modes)
            if (m.Width == p->BackBufferWidth && m.Height == p->BackBufferHeight) {
                sizeFound = true;
                if (m.RefreshRate == p->FullScreen_RefreshRateInHz) rateFound = true;
            }
        if (!sizeFound || !rateFound) return D3DERR_INVALIDCALL;
    }
    // Comes after the defaults, so a windowed request with an unknown format is judged by the
    // desktop's. Full screen gets no such default and must name its format.
    if (p->BackBufferFormat != D3DFMT_A8R8G8B8 && p->BackBufferFormat != D3DFMT_X8R8G8B8) return D3DERR_INVALIDCALL;
    if (p->BackBufferWidth == 0 || p->BackBufferHeight == 0 || p->BackBufferWidth > s.maxTexture ||
        p->BackBufferHeight > s.maxTexture)
        return D3DERR_INVALIDCALL;
    if (p->EnableAutoDepthStencil && !formatInfo(p->AutoDepthStencilFormat).depth) return D3DERR_INVALIDCALL;
    return D3D_OK;
}

// Makes the back buffers, the optional depth surface and the device's swap chain, which starts out
// with these parameters. On failure the finished pieces stay in their slots.
Result DeviceImpl::createBackBuffers(const PresentParameters& p) {
    for (uint32_t i = 0; i < p.BackBufferCount; ++i) {
        SurfaceDesc d{p.BackBufferFormat, D3DRTYPE_SURFACE, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT,
                      p.MultiSampleType, 0, p.BackBufferWidth, p.BackBufferHeight};
        auto* s = new (std::nothrow) SurfaceImpl(this, nullptr, d, false);
        if (!s) return E_OUTOFMEMORY;
        s->mImplicit = true;
        // Stored before allocating, so that a failure leaves the surface where releaseBackBuffers
        // finds it, at the device's release or at the next Reset that gets that far.
        mpBackBuffers[i] = s;
        if (!s->allocate()) return E_OUTOFMEMORY;
    }
    if (p.EnableAutoDepthStencil) {
        SurfaceDesc d{p.AutoDepthStencilFormat, D3DRTYPE_SURFACE, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT,
                      p.MultiSampleType, 0, p.BackBufferWidth, p.BackBufferHeight};
        auto* s = new (std::nothrow) SurfaceImpl(this, nullptr, d, false);
        if (!s) return E_OUTOFMEMORY;
        s->mImplicit = true;
        mpAutoDepth = s;
        if (!s->allocate()) return E_OUTOFMEMORY;
    }
    if (!mpImplicitChain) {
        mpImplicitChain = new (std::nothrow) SwapChainImpl(this, true);
        if (!mpImplicitChain) return E_OUTOFMEMORY;
    }
    mpImplicitChain->mParams = p;
    return D3D_OK;
}

// Gives up the device's own references and empties the slots, so it can run again after a partly
// failed creation. An object with other references lives on without the device pointing at it.
void DeviceImpl::releaseBackBuffers() {
    for (SurfaceImpl*& s : mpBackBuffers) {
        if (s) s->releaseObj();
        s = nullptr;
    }
    if (mpAutoDepth) mpAutoDepth->releaseObj();
    mpAutoDepth = nullptr;
    if (mpImplicitChain) mpImplicitChain->releaseObj();
    mpImplicitChain = nullptr;
}

// Returns every slot that holds a reference to null. Release needs this for an honest survivor
// list, and Reset so that the old back buffers can go.
void DeviceImpl::unbindAll() {
    for (SurfaceImpl*& t : mpTargets) rebind(t, static_cast<SurfaceImpl*>(nullptr));
    rebind(mpDepth, static_cast<SurfaceImpl*>(nullptr));
    for (uint32_t i = 0; i < kSamplerSlots; ++i) {
        // Textures have two parallel slots, which rebind does not cover. Both are cleared before
        // the release, so neither points at a destroyed texture.
        ObjBase* old = mpTextures[i];
        mpTextures[i] = nullptr;
        mpTextureIfaces[i] = nullptr;
        if (old) old->releaseObj();
    }
    for (Stream& s : mStreams) {
        rebind(s.buffer, static_cast<VertexBufferImpl*>(nullptr));
        s.offset = s.stride = 0;
        s.freq = 1;
    }
    rebind(mpIndices, static_cast<IndexBufferImpl*>(nullptr));
    rebind(mpDecl, static_cast<VertexDeclarationImpl*>(nullptr));
    rebind(mpVS, static_cast<VertexShaderImpl*>(nullptr));
    rebind(mpPS, static_cast<PixelShaderImpl*>(nullptr));
}

// The state of a new or reset device, with the documented defaults.
void DeviceImpl::resetState() {
    // Must come after createBackBuffers: the depth default, the viewport and the target bindings
    // below depend on the new parameters and buffers.
    unbindAll();
    std::memset(mRenderStates, 0, sizeof mRenderStates);
    const float one = 1.0f;
    uint32_t oneBits;
    // Render states are 32-bit words, so a float state holds the bit pattern of its value: 1.0 is
    // 0x3F800000.
    std::memcpy(&oneBits, &one, 4);
    const std::pair<uint32_t, uint32_t> defaults[] = {
        {D3DRS_ZENABLE, mParams.EnableAutoDepthStencil ? 1u : 0u},
        {8, 3}, {9, 2}, {D3DRS_ZWRITEENABLE, 1}, {16, 1}, {D3DRS_SRCBLEND, 2}, {D3DRS_DESTBLEND, 1},
        {D3DRS_CULLMODE, 3}, {D3DRS_ZFUNC, 4}, {D3DRS_ALPHAFUNC, 8}, {53, 1}, {54, 1}, {55, 1},
        {D3DRS_STENCILFUNC, 8}, {D3DRS_STENCILMASK, 0xFFFFFFFFu}, {D3DRS_STENCILWRITEMASK, 0xFFFFFFFFu},
        {60, 0xFFFFFFFFu}, {136, 1}, {137, 1}, {154, oneBits}, {161, 1}, {162, 0xFFFFFFFFu},
        {D3DRS_COLORWRITEENABLE, 0xF}, {D3DRS_BLENDOP, 1}, {186, 1}, {187, 1}, {188, 1}, {189, 8},
        {190, 0xF}, {191, 0xF}, {192, 0xF}, {193, 0xFFFFFFFFu}, {207, 2}, {208, 1}, {209, 1},
    };
    // States that are not in the table keep the zero from the memset.
    for (const auto& d : defaults) mRenderStates[d.first] = d.second;
    for (auto& s : mSamplerStates) {
        std::memset(s, 0, sizeof s);
        s[D3DSAMP_ADDRESSU] = s[D3DSAMP_ADDRESSV] = s[D3DSAMP_ADDRESSW] = 1;
        s[D3DSAMP_MAGFILTER] = s[D3DSAMP_MINFILTER] = 1;
        s[10] = 1;
    }
    std::memset(mVSConstF, 0, sizeof mVSConstF);
    std::memset(mPSConstF, 0, sizeof mPSConstF);
    std::memset(mVSConstI, 0, sizeof mVSConstI);
    std::memset(mPSConstI, 0, sizeof mPSConstI);
    std::memset(mVSConstB, 0, sizeof mVSConstB);
    std::memset(mPSConstB, 0, sizeof mPSConstB);
    // The new back buffer and the automatic depth surface become bound, each with a reference from
    // its slot. Without automatic depth the pointer is null and no depth surface is bound.
    rebind(mpTargets[0], mpBackBuffers[0]);
    rebind(mpDepth, mpAutoDepth);
    // Both cover the whole back buffer, as after a SetRenderTarget of target 0.
    mViewport = {0, 0, mParams.BackBufferWidth, mParams.BackBufferHeight, 0.0f, 1.0f};
    mScissor = {0, 0, int32_t(mParams.BackBufferWidth), int32_t(mParams.BackBufferHeight)};
    mInScene = false;
}

Result DeviceImpl::initialise(PresentParameters* params) {
    // Checks, makes the buffers, then sets the state, in that order, since each step builds on the
    // one before. After a failure CreateDevice releases the device, which frees what was made.
    DeviceGuard g(*this);
    Result r = validateParams(params);
    if (r == D3D_OK) {
        mParams = *params;
        r = createBackBuffers(mParams);
    }
    if (r == D3D_OK) {
        resetState();
        placeFullScreenWindow();
        // The straight ramp, with the 8-bit value repeated in both bytes: 1 becomes 0x0101 and 255
        // becomes 65535. The high byte gives the value back, so an untouched ramp changes no
        // pixel.
        for (uint32_t i = 0; i < 256; ++i) mRamp.red[i] = mRamp.green[i] = mRamp.blue[i] = uint16_t(i * 257);
        Settings& s = settings();
        std::lock_guard<std::mutex> l(s.lock);
        // Losses provoked before the device existed are taken as seen, so a new device starts
        // operational.
        mLossSeen = s.lossGeneration;
    }
    return r;
}

// A full-screen device takes its focus window over the whole display mode,
// at the top left, whatever the window's place before.
void DeviceImpl::placeFullScreenWindow() {
    if (mParams.Windowed || !mFocus || !isWindow(mFocus)) return;
    setWindowRect(mFocus, {0, 0, int32_t(mParams.BackBufferWidth), int32_t(mParams.BackBufferHeight)});
}

// Counts the references the device itself holds through its target and depth slots. Reset
// subtracts them to find out whether a caller still holds a back buffer.
uint32_t DeviceImpl::bindingsOf(const ObjBase* o) const {
    uint32_t n = 0;
    for (SurfaceImpl* t : mpTargets) n += t == o;
    n += mpDepth == o;
    return n;
}

// A loss a test provoked since the last look; the caller holds the device.
void DeviceImpl::pollLoss() {
    uint32_t tests;
    {
        Settings& s = settings();
        std::lock_guard<std::mutex> l(s.lock);
        // Each device compares the shared counter with its own last look, so one provoked loss
        // reaches every device once. Two provocations between looks count as one, with the later
        // test count.
        if (s.lossGeneration == mLossSeen) return;
        mLossSeen = s.lossGeneration;
        tests = s.lossTests;
    }
    mLoss = tests ? LOST : NOT_RESET;
    mLostTests = tests;
    trace("-- device lost (%s, %u tests)", mName, tests);
}

// ---- the device: cooperative level, reset, present ----

Result DeviceImpl::TestCooperativeLevel() {
    DeviceGuard g(*this);
    pollLoss();
    Result r = D3D_OK;
    // With two lost tests, the first two calls answer lost and the third asks for a reset. The
    // state changes on the second call, after its answer has been chosen.
    if (mLoss == LOST) {
        r = D3DERR_DEVICELOST;
        if (mLostTests && --mLostTests == 0) mLoss = NOT_RESET;
    } else if (mLoss == NOT_RESET) {
        r = D3DERR_DEVICENOTRESET;
    }
    trace("TestCooperativeLevel(%s) = 0x%08x", mName, unsigned(r));
    return r;
}

Result DeviceImpl::Reset(PresentParameters* params) {
    DeviceGuard g(*this);
    Result r = D3D_OK;
    // Works on a copy, so the caller's structure changes only when the reset succeeds.
    PresentParameters p = params ? *params : PresentParameters{};
    pollLoss();
    // While lost the device refuses without looking at the parameters. A reset inside an open
    // scene is refused too.
    if (mLoss == LOST) r = D3DERR_DEVICELOST;
    else if (mInScene) r = D3DERR_INVALIDCALL;
    if (r == D3D_OK) r = validateParams(&p);
    if (r == D3D_OK) {
        // The lock ends with this block, because the releases below lock the same mutex. The walk
        // does not stop at the first blocker, so the trace names them all.
        std::lock_guard<std::mutex> list(mListLock);
        for (ObjBase* o = mpLiveHead; o; o = o->mpNextLive) {
            bool blocks = o->blocksReset();
            // A bound back buffer that nobody else holds has 2 references: the device's own and
            // the slot's. One more from GetBackBuffer makes 3, above 1 + 1, and blocks the reset.
            if (o->mImplicit && o->refs() > 1 + bindingsOf(o)) blocks = true;   // a back buffer still held
            if (blocks) {
                char text[160];
                o->describe(text, sizeof text);
                trace("-- Reset blocked by %s (refs %u)", text, o->refs());
                r = D3DERR_INVALIDCALL;
            }
        }
    }
    if (r == D3D_OK) {
        // From here on the old buffers are gone. If making the new ones fails, the device has no
        // complete set and needs another Reset.
        unbindAll();
        releaseBackBuffers();
        mParams = p;
        r = createBackBuffers(mParams);
        if (r == D3D_OK) {
            resetState();
            placeFullScreenWindow();
            if (params) *params = p;
        }
    }
    // A failed reset leaves even a device that was working in NOT_RESET, bad parameters included.
    // Presents then report a lost device until a Reset succeeds.
    mLoss = r == D3D_OK ? OPERATIONAL : (r == D3DERR_DEVICELOST ? LOST : NOT_RESET);
    trace("Reset(%s, %ux%u fmt=%u count=%u ms=%u windowed=%d refresh=%u interval=0x%x) = 0x%08x", mName,
          p.BackBufferWidth, p.BackBufferHeight, unsigned(p.BackBufferFormat), p.BackBufferCount,
          unsigned(p.MultiSampleType), p.Windowed, p.FullScreen_RefreshRateInHz, p.PresentationInterval,
          unsigned(r));
    return r;
}

Result DeviceImpl::Present(const Rect*, const Rect*, Window* window, const void*) {
    waitWhilePresentsHeld();
    FrameDelivery delivery;
    Result r = D3D_OK;
    {
        // The guard ends before the delivery. A present inside an open scene is refused, but a
        // loss is reported first.
        DeviceGuard g(*this);
        if (isLost()) r = D3DERR_DEVICELOST;
        else if (mInScene) r = D3DERR_INVALIDCALL;
        trace("Present(%s, window %p) = 0x%08x", mName, static_cast<void*>(window), unsigned(r));
        if (r == D3D_OK) {
            finishWork();
            notePresent();
            captureOutputs(window, &delivery);
        }
    }
    deliverFrame(delivery);   // the window is sent its frame without the device lock
    return r;
}

// What a monitor would show: the back buffer through the ramp, which only a
// full-screen device applies (windowed, the gamma is in the DAC table).
void DeviceImpl::captureOutputs(Window* window, FrameDelivery* out) {
    *out = {};
    SurfaceImpl* back = mpBackBuffers[0];
    // Looked at before touching the memory: with no output on, a back buffer cleared to one value
    // need not be written just to be presented.
    if (!back || !back->key() || !frameOutputsOn()) return;
    const Memory& m = back->memNow();   // the queued work is drawn
    PresentedFrame f;
    f.bits = m.bits;
    f.pitch = m.pitch;
    f.width = back->mDesc.Width;
    f.height = back->mDesc.Height;
    f.fullScreen = !mParams.Windowed;
    f.ramp = f.fullScreen ? &mRamp : nullptr;
    // The window named in the call comes first, then the one in the parameters, then the focus
    // window.
    f.window = window ? window : (mParams.hDeviceWindow ? mParams.hDeviceWindow : mFocus);
    captureFrame(f, out);
}

Result DeviceImpl::GetBackBuffer(uint32_t swapChain, uint32_t index, D3DBACKBUFFER_TYPE, Surface** out) {
    DeviceGuard g(*this);
    Result r = D3D_OK;
    // Slots beyond the buffer count are null, so an index that is too high fails like one outside
    // the array.
    SurfaceImpl* s = swapChain == 0 && index < 3 ? mpBackBuffers[index] : nullptr;
    if (!out || !s) r = D3DERR_INVALIDCALL;
    else {
        s->AddRef();
        *out = s;
    }
    trace("GetBackBuffer(%s, %u, %u) = 0x%08x -> %s", mName, swapChain, index, unsigned(r), nameOf(s));
    return r;
}

// Added chains need a windowed device and windowed parameters. The defaults filled in by
// validateParams go back to the caller only on success.
Result DeviceImpl::CreateAdditionalSwapChain(PresentParameters* params, SwapChain** out) {
    DeviceGuard g(*this);
    Result r = D3D_OK;
    PresentParameters p = params ? *params : PresentParameters{};
    if (!params || !out || !mParams.Windowed || !p.Windowed) r = D3DERR_INVALIDCALL;
    if (r == D3D_OK) r = validateParams(&p);
    // The empty body is intended: creationFails writes its error code into r, which skips the
    // steps below.
    if (r == D3D_OK && creationFails(&r)) {
    }
    SwapChainImpl* chain = nullptr;
    if (r == D3D_OK) {
        chain = new (std::nothrow) SwapChainImpl(this, false);
        if (!chain) r = E_OUTOFMEMORY;
    }
    if (r == D3D_OK) {
        chain->mParams = p;
        SurfaceDesc d{p.BackBufferFormat, D3DRTYPE_SURFACE, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT,
                      p.MultiSampleType, 0, p.BackBufferWidth, p.BackBufferHeight};
        // The buffer is a part of the chain, so the release below frees both, whether the buffer
        // is missing or just has no memory.
        chain->mpOwnBackBuffer = new (std::nothrow) SurfaceImpl(this, chain, d, false);
        if (!chain->mpOwnBackBuffer || !chain->mpOwnBackBuffer->allocate()) {
            chain->releaseObj();
            chain = nullptr;
            r = E_OUTOFMEMORY;
        }
    }
    if (r == D3D_OK) {
        *params = p;
        *out = chain;
    }
    trace("CreateAdditionalSwapChain(%s, %ux%u window %p) = 0x%08x -> %s", mName, p.BackBufferWidth,
          p.BackBufferHeight, static_cast<void*>(p.hDeviceWindow), unsigned(r), nameOf(chain));
    return r;
}

Result DeviceImpl::GetSwapChain(uint32_t index, SwapChain** out) {
    // Only the device's own chain can be asked for, as index 0. Added chains are reached through
    // the pointer their creation returned.
    DeviceGuard g(*this);
    if (index != 0 || !out || !mpImplicitChain) return D3DERR_INVALIDCALL;
    mpImplicitChain->AddRef();
    *out = mpImplicitChain;
    return D3D_OK;
}

void DeviceImpl::SetGammaRamp(uint32_t swapChain, uint32_t flags, const GammaRamp* ramp) {
    DeviceGuard g(*this);
    // A null ramp or another chain index leaves the kept ramp alone; the call is traced all the
    // same.
    if (ramp && swapChain == 0) mRamp = *ramp;
    trace("SetGammaRamp(%s, %u, 0x%x, first %u last %u)", mName, swapChain, flags, ramp ? ramp->red[0] : 0u,
          ramp ? ramp->red[255] : 0u);
}

void DeviceImpl::GetGammaRamp(uint32_t, GammaRamp* out) {
    DeviceGuard g(*this);
    if (out) *out = mRamp;
}

Result DeviceImpl::GetDeviceCaps(Caps* out) {
    if (!out) return D3DERR_INVALIDCALL;
    // Direct3DImpl::GetDeviceCaps fills the same fields from the same settings apart from the
    // device type; a change to one belongs in the other.
    Settings& s = settings();
    std::lock_guard<std::mutex> l(s.lock);
    *out = Caps{D3DDEVTYPE_HAL, 0, D3DCAPS2_FULLSCREENGAMMA, s.maxTexture, s.maxTexture, 2048, kMaxStreams,
                kMaxRenderTargets, s.vsVersion, s.psVersion, kVertexShaderConstants};
    return D3D_OK;
}

Result DeviceImpl::GetDisplayMode(uint32_t swapChain, DisplayMode* out) {
    DeviceGuard g(*this);
    if (!out || swapChain != 0) return D3DERR_INVALIDCALL;
    // A windowed device shares the desktop's mode. A full-screen one reports its own size and
    // format, and 60 for a rate that was left at zero.
    if (mParams.Windowed) {
        Settings& s = settings();
        std::lock_guard<std::mutex> l(s.lock);
        *out = s.desktop;
    } else {
        *out = {mParams.BackBufferWidth, mParams.BackBufferHeight,
                mParams.FullScreen_RefreshRateInHz ? mParams.FullScreen_RefreshRateInHz : 60, mParams.BackBufferFormat};
    }
    return D3D_OK;
}

// ---- the device: creation ----

bool DeviceImpl::checkFormat(D3DFORMAT f, uint32_t usage, D3DRESOURCETYPE type) const {
    // A format without bits is one the table does not know. Depth formats and depth usage must
    // come together; neither is accepted without the other.
    const FormatInfo fi = formatInfo(f);
    if (!fi.bits) return false;
    if ((usage & D3DUSAGE_RENDERTARGET) && !fi.renderable) return false;
    if ((usage & D3DUSAGE_DEPTHSTENCIL) && !fi.depth) return false;
    if (!(usage & D3DUSAGE_DEPTHSTENCIL) && fi.depth) return false;
    Settings& s = settings();
    std::lock_guard<std::mutex> l(s.lock);
    // A refusal with usage 0 blocks the format for that resource type altogether, otherwise just
    // when a usage bit matches. The settings' lock is taken here, so callers must have let go of
    // it.
    for (const Settings::Refusal& x : s.refusals)
        if (x.format == f && x.type == type && (x.usage == 0 || (x.usage & usage))) return false;
    return true;
}

// The length of the full mip chain, from the largest dimension: 640 halves through 320, 160, 80,
// 40, 20, 10, 5 and 2 to 1, which makes 10 levels.
uint32_t fullChain(uint32_t w, uint32_t h, uint32_t d) {
    uint32_t m = std::max(w, std::max(h, d)), n = 1;
    while (m > 1) {
        m >>= 1;
        ++n;
    }
    return n;
}

Result DeviceImpl::checkTextureArgs(uint32_t width, uint32_t height, uint32_t depth, uint32_t& levels,
                                    uint32_t usage, D3DFORMAT format, D3DPOOL pool, D3DRESOURCETYPE type,
                                    uint32_t maxExtent) {
    if (width == 0 || height == 0 || depth == 0) return D3DERR_INVALIDCALL;
    if (width > maxExtent || height > maxExtent || depth > maxExtent) return D3DERR_INVALIDCALL;
    const uint32_t chain = fullChain(width, height, depth);
    // Zero asks for the full chain. The reference hands the real number back, which is why the
    // creators keep the number asked for separately for their trace.
    if (levels == 0) levels = chain;
    if (levels > chain) return D3DERR_INVALIDCALL;
    // Targets live in the default pool. Dynamic textures can be neither managed nor targets.
    if ((usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) && pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
    if ((usage & D3DUSAGE_DYNAMIC) && (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)))
        return D3DERR_INVALIDCALL;
    if (pool > D3DPOOL_SCRATCH) return D3DERR_INVALIDCALL;
    // Just the two target bits go on to the format check, so a refusal aimed at other usage bits
    // has no effect here.
    if (!checkFormat(format, usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL), type)) return D3DERR_INVALIDCALL;
    return D3D_OK;
}

Result DeviceImpl::checkSurfaceArgs(uint32_t width, uint32_t height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples,
                                    bool depth) {
    // Copied out in a block of its own, because checkFormat takes the same lock, which must not be
    // held twice.
    uint32_t maxSize;
    {
        Settings& s = settings();
        std::lock_guard<std::mutex> l(s.lock);
        maxSize = s.maxTexture;
    }
    if (width == 0 || height == 0 || width > maxSize || height > maxSize) return D3DERR_INVALIDCALL;
    if (samples != D3DMULTISAMPLE_NONE && samples != D3DMULTISAMPLE_2_SAMPLES && samples != D3DMULTISAMPLE_4_SAMPLES)
        return D3DERR_INVALIDCALL;
    if (!checkFormat(format, depth ? D3DUSAGE_DEPTHSTENCIL : D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE))
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

uint32_t maxTextureSize() {
    Settings& s = settings();
    std::lock_guard<std::mutex> l(s.lock);
    return s.maxTexture;
}

// Checks the arguments, lets a scripted failure strike, then builds the texture level by level. A
// failure on the way releases the half-built texture, whose destructor frees the levels added so
// far. The volume and cube versions follow the same steps.
Result DeviceImpl::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, D3DFORMAT format,
                                 D3DPOOL pool, Texture** out, void**) {
    const uint32_t asked = levels;
    Result r = out ? checkTextureArgs(width, height, 1, levels, usage, format, pool, D3DRTYPE_TEXTURE, maxTextureSize())
                   : D3DERR_INVALIDCALL;
    // Comes after the checks, so a call that is invalid anyway does not use up a scripted failure.
    if (r == D3D_OK) creationFails(&r);
    TextureImpl* t = nullptr;
    if (r == D3D_OK) {
        t = new (std::nothrow) TextureImpl(this, pool);
        if (!t) r = E_OUTOFMEMORY;
    }
    for (uint32_t i = 0; r == D3D_OK && i < levels; ++i) {
        // Each dimension halves by itself and stops at 1: level 7 of a 256x64 texture is 2x1.
        SurfaceDesc d{format, D3DRTYPE_SURFACE, usage, pool, D3DMULTISAMPLE_NONE, 0, std::max(1u, width >> i),
                      std::max(1u, height >> i)};
        // Default-pool textures can be locked only when dynamic. The other pools are lockable as
        // they are.
        const bool lockable = pool != D3DPOOL_DEFAULT || isDynamic(usage);
        auto* s = new (std::nothrow) SurfaceImpl(this, t, d, lockable);
        // Handed to the texture before its memory is allocated, so a failed allocation does not
        // leave the surface without an owner.
        if (s) t->mLevels.push_back(s);
        if (!s || !s->allocate()) r = pool == D3DPOOL_DEFAULT ? D3DERR_OUTOFVIDEOMEMORY : E_OUTOFMEMORY;
    }
    if (r != D3D_OK && t) {
        t->releaseObj();
        t = nullptr;
    }
    // On failure the caller's pointer becomes null.
    if (out) *out = t;
    trace("CreateTexture(%ux%u, levels %u, usage 0x%x, fmt %u, pool %u) = 0x%08x -> %s", width, height, asked, usage,
          unsigned(format), unsigned(pool), unsigned(r), nameOf(t));
    return r;
}

Result DeviceImpl::CreateVolumeTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels,
                                       uint32_t usage, D3DFORMAT format, D3DPOOL pool, VolumeTexture** out, void**) {
    const uint32_t asked = levels;
    Result r = D3D_OK;
    // Volumes cannot be targets of either kind. Their limit is 2048 in each dimension, whatever
    // the adapter's texture limit is.
    if (!out || (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL))) r = D3DERR_INVALIDCALL;
    else r = checkTextureArgs(width, height, depth, levels, usage, format, pool, D3DRTYPE_VOLUMETEXTURE, 2048);
    if (r == D3D_OK) creationFails(&r);
    VolumeTextureImpl* t = nullptr;
    if (r == D3D_OK) {
        t = new (std::nothrow) VolumeTextureImpl(this, pool);
        if (!t) r = E_OUTOFMEMORY;
    }
    for (uint32_t i = 0; r == D3D_OK && i < levels; ++i) {
        auto* l = new (std::nothrow) VolumeTextureImpl::Level;
        // Added to the texture first, for the same reason as in CreateTexture. The depth halves
        // along with the width and height.
        if (l) {
            t->mLevels.push_back(l);
            l->desc = {format, D3DRTYPE_VOLUME, usage, pool, std::max(1u, width >> i), std::max(1u, height >> i),
                       std::max(1u, depth >> i)};
        }
        if (!l || !l->mem.allocate(format, l->desc.Width, l->desc.Height, l->desc.Depth)) r = E_OUTOFMEMORY;
    }
    if (r != D3D_OK && t) {
        t->releaseObj();
        t = nullptr;
    }
    if (out) *out = t;
    trace("CreateVolumeTexture(%ux%ux%u, levels %u, usage 0x%x, fmt %u, pool %u) = 0x%08x -> %s", width, height,
          depth, asked, usage, unsigned(format), unsigned(pool), unsigned(r), nameOf(t));
    return r;
}

Result DeviceImpl::CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, D3DFORMAT format, D3DPOOL pool,
                                     CubeTexture** out, void**) {
    const uint32_t asked = levels;
    // The edge stands for both width and height, so the limits and the chain length come out as
    // for a square texture.
    Result r = out ? checkTextureArgs(edge, edge, 1, levels, usage, format, pool, D3DRTYPE_CUBETEXTURE, maxTextureSize())
                   : D3DERR_INVALIDCALL;
    if (r == D3D_OK) creationFails(&r);
    CubeTextureImpl* t = nullptr;
    if (r == D3D_OK) {
        t = new (std::nothrow) CubeTextureImpl(this, pool);
        if (!t) r = E_OUTOFMEMORY;
        else t->mLevelCount = levels;
    }
    // Faces outside and levels inside: face() depends on this order when it computes its index.
    for (uint32_t f = 0; r == D3D_OK && f < 6; ++f)
        for (uint32_t i = 0; r == D3D_OK && i < levels; ++i) {
            const uint32_t e = std::max(1u, edge >> i);
            SurfaceDesc d{format, D3DRTYPE_SURFACE, usage, pool, D3DMULTISAMPLE_NONE, 0, e, e};
            auto* s = new (std::nothrow) SurfaceImpl(this, t, d, pool != D3DPOOL_DEFAULT || isDynamic(usage));
            if (s) t->mFaces.push_back(s);
            if (!s || !s->allocate()) r = E_OUTOFMEMORY;
        }
    if (r != D3D_OK && t) {
        t->releaseObj();
        t = nullptr;
    }
    if (out) *out = t;
    trace("CreateCubeTexture(%u, levels %u, usage 0x%x, fmt %u, pool %u) = 0x%08x -> %s", edge, asked, usage,
          unsigned(format), unsigned(pool), unsigned(r), nameOf(t));
    return r;
}

// The common part of both buffer kinds. Target usages, a zero length and a dynamic managed buffer
// are refused, and an index buffer must hold 16-bit or 32-bit indices. Running out of memory is
// reported as video memory for the default pool and as system memory otherwise.
template <class Impl>
Result createBuffer(DeviceImpl* device, const char* call, uint32_t length, uint32_t usage, D3DFORMAT format, D3DPOOL pool,
                    D3DRESOURCETYPE type, Impl** out) {
    Result r = D3D_OK;
    if (!out || length == 0 || pool > D3DPOOL_SCRATCH || ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED) ||
        (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)))
        r = D3DERR_INVALIDCALL;
    if (type == D3DRTYPE_INDEXBUFFER && format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32) r = D3DERR_INVALIDCALL;
    if (r == D3D_OK) creationFails(&r);
    Impl* b = nullptr;
    if (r == D3D_OK) {
        b = new (std::nothrow) Impl(device, BufferDesc{format, type, usage, pool, length});
        if (!b) r = E_OUTOFMEMORY;
        else if (!b->mMem.allocateBytes(length)) {
            b->releaseObj();
            b = nullptr;
            r = pool == D3DPOOL_DEFAULT ? D3DERR_OUTOFVIDEOMEMORY : E_OUTOFMEMORY;
        }
    }
    if (out) *out = b;
    trace("%s(%u, usage 0x%x, fmt %u, pool %u) = 0x%08x -> %s", call, length, usage, unsigned(format), unsigned(pool),
          unsigned(r), nameOf(b));
    return r;
}

Result DeviceImpl::CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t, D3DPOOL pool, VertexBuffer** out,
                                      void**) {
    VertexBufferImpl* b = nullptr;
    // A missing out is passed on as null, so that createBuffer refuses and traces the call. The
    // local pointer is needed because a pointer to the implementation's pointer does not convert
    // to one for the interface.
    const Result r = createBuffer(this, "CreateVertexBuffer", length, usage, D3DFMT_UNKNOWN, pool,
                                  D3DRTYPE_VERTEXBUFFER, out ? &b : nullptr);
    if (out) *out = b;
    return r;
}

Result DeviceImpl::CreateIndexBuffer(uint32_t length, uint32_t usage, D3DFORMAT format, D3DPOOL pool, IndexBuffer** out,
                                     void**) {
    IndexBufferImpl* b = nullptr;
    const Result r = createBuffer(this, "CreateIndexBuffer", length, usage, format, pool, D3DRTYPE_INDEXBUFFER,
                                  out ? &b : nullptr);
    if (out) *out = b;
    return r;
}

Result DeviceImpl::CreateRenderTarget(uint32_t width, uint32_t height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples,
                                      uint32_t, int32_t lockable, Surface** out, void**) {
    Result r = out ? checkSurfaceArgs(width, height, format, samples, false) : D3DERR_INVALIDCALL;
    // A multisampled target cannot be lockable.
    if (r == D3D_OK && lockable && samples != D3DMULTISAMPLE_NONE) r = D3DERR_INVALIDCALL;
    if (r == D3D_OK) creationFails(&r);
    SurfaceImpl* s = nullptr;
    if (r == D3D_OK) {
        SurfaceDesc d{format, D3DRTYPE_SURFACE, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, samples, 0, width, height};
        s = new (std::nothrow) SurfaceImpl(this, nullptr, d, lockable != 0);
        if (!s) r = E_OUTOFMEMORY;
        else if (!s->allocate()) {
            s->releaseObj();
            s = nullptr;
            r = D3DERR_OUTOFVIDEOMEMORY;
        }
    }
    if (out) *out = s;
    trace("CreateRenderTarget(%ux%u, fmt %u, ms %u, lockable %d) = 0x%08x -> %s", width, height, unsigned(format),
          unsigned(samples), lockable, unsigned(r), nameOf(s));
    return r;
}

Result DeviceImpl::CreateDepthStencilSurface(uint32_t width, uint32_t height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples,
                                             uint32_t, int32_t discard, Surface** out, void**) {
    Result r = out ? checkSurfaceArgs(width, height, format, samples, true) : D3DERR_INVALIDCALL;
    if (r == D3D_OK) creationFails(&r);
    SurfaceImpl* s = nullptr;
    if (r == D3D_OK) {
        // Made without lock access: LockRect refuses it, and tests reach its bytes through
        // surfaceMemoryForTest.
        SurfaceDesc d{format, D3DRTYPE_SURFACE, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT, samples, 0, width, height};
        s = new (std::nothrow) SurfaceImpl(this, nullptr, d, false);
        if (!s) r = E_OUTOFMEMORY;
        else if (!s->allocate()) {
            s->releaseObj();
            s = nullptr;
            r = D3DERR_OUTOFVIDEOMEMORY;
        }
    }
    if (out) *out = s;
    trace("CreateDepthStencilSurface(%ux%u, fmt %u, ms %u, discard %d) = 0x%08x -> %s", width, height,
          unsigned(format), unsigned(samples), discard, unsigned(r), nameOf(s));
    return r;
}

Result DeviceImpl::CreateOffscreenPlainSurface(uint32_t width, uint32_t height, D3DFORMAT format, D3DPOOL pool,
                                               Surface** out, void**) {
    Result r = D3D_OK;
    // Plain surfaces can live in the default, system and scratch pools, not the managed one. Usage
    // 0 makes checkFormat turn down depth formats.
    if (!out || width == 0 || height == 0 || width > maxTextureSize() || height > maxTextureSize() ||
        pool == D3DPOOL_MANAGED || pool > D3DPOOL_SCRATCH || !checkFormat(format, 0, D3DRTYPE_SURFACE))
        r = D3DERR_INVALIDCALL;
    if (r == D3D_OK) creationFails(&r);
    SurfaceImpl* s = nullptr;
    if (r == D3D_OK) {
        SurfaceDesc d{format, D3DRTYPE_SURFACE, 0, pool, D3DMULTISAMPLE_NONE, 0, width, height};
        // Lockable in whichever pool it was made, unlike a texture in the default pool.
        s = new (std::nothrow) SurfaceImpl(this, nullptr, d, true);
        if (!s) r = E_OUTOFMEMORY;
        else if (!s->allocate()) {
            s->releaseObj();
            s = nullptr;
            r = E_OUTOFMEMORY;
        }
    }
    if (out) *out = s;
    trace("CreateOffscreenPlainSurface(%ux%u, fmt %u, pool %u) = 0x%08x -> %s", width, height, unsigned(format),
          unsigned(pool), unsigned(r), nameOf(s));
    return r;
}

Result DeviceImpl::CreateQuery(D3DQUERYTYPE type, Query** out) {
    Result r = D3D_OK;
    if (type != D3DQUERYTYPE_EVENT && type != D3DQUERYTYPE_OCCLUSION) r = D3DERR_NOTAVAILABLE;
    else {
        Settings& s = settings();
        std::lock_guard<std::mutex> l(s.lock);
        // Each query type has its own refusal switch, which is looked at for probes as well as for
        // real creations.
        if (type == D3DQUERYTYPE_EVENT ? s.refuseEvent : s.refuseOcclusion) r = D3DERR_NOTAVAILABLE;
    }
    QueryImpl* q = nullptr;
    // A null out is a probe: it learns whether the type is available, makes nothing and uses up no
    // scripted failure.
    if (out) {
        if (r == D3D_OK) creationFails(&r);
        if (r == D3D_OK) {
            q = new (std::nothrow) QueryImpl(this, type);
            if (!q) r = E_OUTOFMEMORY;
        }
        *out = q;
    }
    trace("CreateQuery(%s, %s%s) = 0x%08x -> %s", mName, type == D3DQUERYTYPE_EVENT ? "EVENT" : "OCCLUSION",
          out ? "" : ", probe", unsigned(r), nameOf(q));
    return r;
}

Result DeviceImpl::CreateVertexDeclaration(const VertexElement* elements, VertexDeclaration** out) {
    Result r = (elements && out) ? D3D_OK : D3DERR_INVALIDCALL;
    uint32_t n = 0;
    if (r == D3D_OK) {
        while (n < kMaxVertexElements && elements[n].Stream != 0xFF) ++n;
        // The end marker was not found within the limit, so the list is refused rather than read
        // any further.
        if (n == kMaxVertexElements) r = D3DERR_INVALIDCALL;
        // Each element: a stream, a declaration type, method and usage of the
        // platform's, a 4-byte aligned offset, and no usage given twice.
        for (uint32_t i = 0; r == D3D_OK && i < n; ++i) {
            const VertexElement& e = elements[i];
            // streamsHold uses the stream number as an index without checking it again, so a
            // number that is too high has to be stopped here.
            if (e.Stream >= kMaxStreams || e.Type > 16 || e.Method > 6 || e.Usage > 13 || e.UsageIndex > 15 || e.Offset % 4)
                r = D3DERR_INVALIDCALL;
            // Compares with the earlier elements only, so each pair is looked at once.
            for (uint32_t k = 0; r == D3D_OK && k < i; ++k)
                if (elements[k].Usage == e.Usage && elements[k].UsageIndex == e.UsageIndex) r = D3DERR_INVALIDCALL;
        }
    }
    if (r == D3D_OK) creationFails(&r);
    VertexDeclarationImpl* d = nullptr;
    // The copy takes n + 1 elements, the end marker included. streamsHold stops at it, and
    // rasterDraw subtracts it from the count.
    if (r == D3D_OK) {
        d = new (std::nothrow) VertexDeclarationImpl(this);
        if (!d) r = E_OUTOFMEMORY;
        else d->mElements.assign(elements, elements + n + 1);
    }
    if (out) *out = d;
    trace("CreateVertexDeclaration(%u elements) = 0x%08x -> %s", n, unsigned(r), nameOf(d));
    return r;
}

// A token stream: a version token, then tokens up to the end token.
template <class Impl>
Result createShader(DeviceImpl* device, const char* kind, uint32_t versionHigh, const uint32_t* function, Impl** out) {
    // Bounds the search for the end token, so a stream without one does not send the search on
    // without limit.
    constexpr uint32_t kMaxTokens = 1u << 20;
    // Shader model 3.0 only: the device's caps promise no other.
    Result r = (function && out && function[0] == (versionHigh << 16 | 0x0300)) ? D3D_OK : D3DERR_INVALIDCALL;
    uint32_t n = 1;
    if (r == D3D_OK) {
        // Zero means that no usable program was found. Otherwise n is stepped back to the end
        // token's index, and the copy below takes n + 1 words so that it includes the token.
        n = programWords(function, kMaxTokens);
        if (n == 0) r = D3DERR_INVALIDCALL;
        else --n;   // the end token's index
    }
    if (r == D3D_OK) creationFails(&r);
    Impl* s = nullptr;
    if (r == D3D_OK) {
        s = new (std::nothrow) Impl(device, kind);
        if (!s) r = E_OUTOFMEMORY;
        else {
            // The program is read from the shader's own copy, so the caller's memory is not needed
            // after this call. A program that cannot be drawn still makes a shader, with the
            // reason in its trace line.
            s->mTokens.assign(function, function + n + 1);
            if (versionHigh == 0xFFFE) readVertexProgram(s->mTokens.data(), n + 1, &s->mVertex, &s->mWhy);
            else readPixelProgram(s->mTokens.data(), n + 1, &s->mPixel, &s->mWhy);
        }
    }
    if (out) *out = s;
    if (s && s->mWhy) trace("Create%s(%u tokens) = 0x%08x -> %s, not drawable: %s", kind, n + 1, unsigned(r), nameOf(s), s->mWhy);
    else trace("Create%s(%u tokens) = 0x%08x -> %s", kind, n + 1, unsigned(r), nameOf(s));
    return r;
}

Result DeviceImpl::CreateVertexShader(const uint32_t* function, VertexShader** out) {
    VertexShaderImpl* s = nullptr;
    // As with buffers, a missing out goes on as null and is refused in createShader.
    const Result r = createShader(this, "VertexShader", 0xFFFE, function, out ? &s : nullptr);
    if (out) *out = s;
    return r;
}

Result DeviceImpl::CreatePixelShader(const uint32_t* function, PixelShader** out) {
    PixelShaderImpl* s = nullptr;
    const Result r = createShader(this, "PixelShader", 0xFFFF, function, out ? &s : nullptr);
    if (out) *out = s;
    return r;
}

// ---- the device: copies ----

namespace {

// Queues the rectangle of the memory set to the texel; false without room.
bool queueFill(Memory* m, const uint8_t* texel, uint32_t bpp, const Rect& r);

// A copy of rows to the same rows of another surface.
class CopyWork final : public BandWork {
public:
    // The pointers name the surfaces' memory records, so StretchRect has both settle their
    // held-back values before it queues this work.
    Memory *from = nullptr, *to = nullptr;   // drawn before the memory goes
    int32_t fromX = 0, toX = 0;
    size_t bytes = 0;
    uint32_t bpp = 0;

    // Copies row y to row y, so bands that run side by side touch different rows. Copies that
    // shift rows cannot use this class; StretchRect does them at once.
    void drawRows(int32_t y0, int32_t y1) override {
        for (int32_t y = y0; y < y1; ++y)
            std::memcpy(to->bits + size_t(y) * to->pitch + size_t(toX) * bpp,
                        from->bits + size_t(y) * from->pitch + size_t(fromX) * bpp, bytes);
    }
};

} // namespace

// Takes one of three ways: a source of one value becomes a fill or a kept value, a copy of equal
// size at the same rows is queued, and the rest is done at once after the queue is empty.
Result DeviceImpl::StretchRect(Surface* source, const Rect* sourceRect, Surface* dest, const Rect* destRect,
                               D3DTEXTUREFILTERTYPE filter) {
    DeviceGuard g(*this);
    SurfaceImpl* s = surfaceOf(source);
    SurfaceImpl* d = surfaceOf(dest);
    Result r = D3D_OK;
    // Source and destination must be two different surfaces of this device with the same format,
    // and both in the default pool.
    if (!s || !d || s == d || s->mDesc.Format != d->mDesc.Format || filter > D3DTEXF_LINEAR) r = D3DERR_INVALIDCALL;
    else if (s->mDesc.Pool != D3DPOOL_DEFAULT || d->mDesc.Pool != D3DPOOL_DEFAULT) r = D3DERR_INVALIDCALL;
    else if (!(d->mDesc.Usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) && d->mDesc.Usage != 0)
        r = D3DERR_INVALIDCALL;
    const bool depth = r == D3D_OK && formatInfo(s->mDesc.Format).depth;
    Rect sr{}, dr{};
    if (r == D3D_OK) {
        sr = sourceRect ? *sourceRect : Rect{0, 0, int32_t(s->mDesc.Width), int32_t(s->mDesc.Height)};
        dr = destRect ? *destRect : Rect{0, 0, int32_t(d->mDesc.Width), int32_t(d->mDesc.Height)};
        // Depth copies are taken only whole: no rectangles, no filter, equal sizes and no open
        // scene.
        if (depth && (sourceRect || destRect || mInScene || filter != D3DTEXF_NONE || s->mDesc.Width != d->mDesc.Width ||
                      s->mDesc.Height != d->mDesc.Height))
            r = D3DERR_INVALIDCALL;
        if (!lockRectValid(s->mDesc, sr) || !lockRectValid(d->mDesc, dr)) r = D3DERR_INVALIDCALL;
        if (d->mDesc.MultiSampleType != D3DMULTISAMPLE_NONE && !depth) r = D3DERR_INVALIDCALL;
        // Block formats are refused because everything below counts in single texels of bits / 8
        // bytes.
        if (formatInfo(s->mDesc.Format).blockBytes) r = D3DERR_INVALIDCALL;
    }
    const uint32_t bpp = r == D3D_OK ? formatInfo(s->mDesc.Format).bits / 8 : 0;
    const int32_t sw = sr.right - sr.left, sh = sr.bottom - sr.top;
    const int32_t dw = dr.right - dr.left, dh = dr.bottom - dr.top;
    uint8_t value[16];
    const bool wholeDest = dr.left == 0 && dr.top == 0 && dw == int32_t(d->mDesc.Width) && dh == int32_t(d->mDesc.Height);
    // The source's bytes are not read, so they need not be written either. A destination covered
    // whole can simply keep the value; if that is not possible, or for a part of it, a fill is
    // queued.
    if (r == D3D_OK && s->uniform(value)) {
        // A source of one value: the destination's rectangle takes it.
        if ((!wholeDest || !d->setUniform(value, bpp)) && !queueFill(&d->mem(), value, bpp, dr))
            r = D3DERR_OUTOFVIDEOMEMORY;
    } else if (r == D3D_OK && sw == dw && sh == dh && sr.top == dr.top) {
        // Row for row: queued with the drawing, which it need not wait for.
        if (auto* w = new (std::nothrow) CopyWork) {
            // Every byte of the destination is about to be replaced, so a value it holds back is
            // dropped; otherwise mem() below would queue a fill for nothing.
            if (wholeDest) d->dropUniform();
            // Asking for the memory queues a held-back value ahead of the copy, so the copy reads
            // finished rows.
            w->from = &s->mem();
            w->to = &d->mem();
            w->fromX = sr.left;
            w->toX = dr.left;
            w->bytes = size_t(dw) * bpp;
            w->bpp = bpp;
            w->top = dr.top;
            w->bottom = dr.bottom;
            w->pixels = uint64_t(dw) * uint64_t(dh);
            // Tells the queue which memory the work writes and which it reads row by row. Once
            // queued, the object belongs to the queue.
            w->writes.push_back(d->key());
            w->rowReads.push_back(s->key());
            queueWork(w);
        } else {
            r = D3DERR_OUTOFVIDEOMEMORY;
        }
    } else if (r == D3D_OK) {
        if (wholeDest) d->dropUniform();
        // Both calls may queue a fill, so they come before finishWork; afterwards the bytes can be
        // used directly through texel().
        s->mem();
        d->mem();
        finishWork();
        // Same format, no filtering: equal sizes copy rows, others take the nearest texel.
        for (int32_t y = 0; y < dh; ++y) {
            // The nearest source row by integer division: stretching 4 rows to 8 reads
            // 0,0,1,1,2,2,3,3. The product is taken in 64 bits so that large sizes do not
            // overflow. Columns use the same formula.
            const int32_t syy = sr.top + (sh == dh ? y : int32_t(int64_t(y) * sh / dh));
            if (sw == dw) {
                std::memcpy(d->texel(dr.left, dr.top + y), s->texel(sr.left, syy), size_t(dw) * bpp);
                continue;
            }
            for (int32_t x = 0; x < dw; ++x)
                std::memcpy(d->texel(dr.left + x, dr.top + y), s->texel(sr.left + int32_t(int64_t(x) * sw / dw), syy),
                            bpp);
        }
    }
    trace("StretchRect(%s, {%d,%d,%d,%d}, %s, {%d,%d,%d,%d}, %u) = 0x%08x", nameOf(s), sr.left, sr.top, sr.right,
          sr.bottom, nameOf(d), dr.left, dr.top, dr.right, dr.bottom, unsigned(filter), unsigned(r));
    return r;
}

Result DeviceImpl::GetRenderTargetData(Surface* renderTarget, Surface* dest) {
    DeviceGuard g(*this);
    SurfaceImpl* s = surfaceOf(renderTarget);
    SurfaceImpl* d = surfaceOf(dest);
    Result r = D3D_OK;
    // The target must not be multisampled, and the destination has to be a system-memory surface
    // of the same format and size. There is no stretching or conversion here.
    if (!s || !d || !(s->mDesc.Usage & D3DUSAGE_RENDERTARGET) || s->mDesc.MultiSampleType != D3DMULTISAMPLE_NONE ||
        d->mDesc.Pool != D3DPOOL_SYSTEMMEM || s->mDesc.Format != d->mDesc.Format || s->mDesc.Width != d->mDesc.Width ||
        s->mDesc.Height != d->mDesc.Height)
        r = D3DERR_INVALIDCALL;
    if (r == D3D_OK) {
        // The target's queued drawing must be complete before its contents are taken. After that
        // nothing is queued on either memory, as memNow requires.
        finishWork();
        uint8_t value[16];
        const uint32_t bpp = formatInfo(s->mDesc.Format).bits / 8;
        // A target that is still one value passes just the value on, and neither memory is
        // written. When the destination cannot take it, for instance because it is locked, the
        // rows are copied as usual.
        if (!s->uniform(value) || !d->setUniform(value, bpp)) {
            d->dropUniform();   // every row is written
            const Memory& from = s->memNow();
            const Memory& to = d->memNow();
            // The used bytes of a row; padding up to the pitch is not copied.
            const uint32_t n = rowBytes(s->mDesc.Format, s->mDesc.Width);
            for (uint32_t y = 0; y < from.rows; ++y)
                std::memcpy(to.bits + size_t(y) * to.pitch, from.bits + size_t(y) * from.pitch, n);
        }
    }
    trace("GetRenderTargetData(%s, %s) = 0x%08x", nameOf(s), nameOf(d), unsigned(r));
    return r;
}

// ---- the device: targets, scene, clear ----

Result DeviceImpl::SetRenderTarget(uint32_t index, Surface* surface) {
    DeviceGuard g(*this);
    SurfaceImpl* s = surface ? surfaceOf(surface) : nullptr;
    Result r = D3D_OK;
    // Target 0 cannot be unset, the others can. A surface made without target usage is refused.
    if (index >= kMaxRenderTargets || (index == 0 && !surface) || (surface && !s) ||
        (s && !(s->mDesc.Usage & D3DUSAGE_RENDERTARGET)))
        r = D3DERR_INVALIDCALL;
    if (r == D3D_OK) {
        rebind(mpTargets[index], s);
        if (index == 0) {
            // A new target 0 resets the viewport and the scissor to its whole area, so a caller
            // that wants others must set them afterwards.
            mViewport = {0, 0, s->mDesc.Width, s->mDesc.Height, 0.0f, 1.0f};
            mScissor = {0, 0, int32_t(s->mDesc.Width), int32_t(s->mDesc.Height)};
        }
    }
    trace("SetRenderTarget(%u, %s) = 0x%08x", index, s ? s->name() : (surface ? "foreign" : "null"), unsigned(r));
    return r;
}

Result DeviceImpl::GetRenderTarget(uint32_t index, Surface** out) {
    DeviceGuard g(*this);
    if (index >= kMaxRenderTargets || !out) return D3DERR_INVALIDCALL;
    // An empty slot clears the caller's pointer and answers not found. A bound surface gains a
    // reference for the caller.
    SurfaceImpl* s = mpTargets[index];
    *out = s;
    if (!s) return D3DERR_NOTFOUND;
    s->AddRef();
    return D3D_OK;
}

Result DeviceImpl::SetDepthStencilSurface(Surface* surface) {
    DeviceGuard g(*this);
    SurfaceImpl* s = surface ? surfaceOf(surface) : nullptr;
    Result r = D3D_OK;
    // Null is allowed and leaves the device without depth. Other surfaces must have been made for
    // depth-stencil use.
    if ((surface && !s) || (s && !(s->mDesc.Usage & D3DUSAGE_DEPTHSTENCIL))) r = D3DERR_INVALIDCALL;
    if (r == D3D_OK) rebind(mpDepth, s);
    trace("SetDepthStencilSurface(%s) = 0x%08x", s ? s->name() : (surface ? "foreign" : "null"), unsigned(r));
    return r;
}

Result DeviceImpl::GetDepthStencilSurface(Surface** out) {
    DeviceGuard g(*this);
    if (!out) return D3DERR_INVALIDCALL;
    *out = mpDepth;
    if (!mpDepth) return D3DERR_NOTFOUND;
    mpDepth->AddRef();
    return D3D_OK;
}

Result DeviceImpl::BeginScene() {
    DeviceGuard g(*this);
    // A second begin is refused but leaves the open scene open.
    const Result r = mInScene ? D3DERR_INVALIDCALL : D3D_OK;
    mInScene = true;
    trace("BeginScene() = 0x%08x", unsigned(r));
    return r;
}

Result DeviceImpl::EndScene() {
    DeviceGuard g(*this);
    finishWork();   // the scene's drawing is done when it ends
    const Result r = mInScene ? D3D_OK : D3DERR_INVALIDCALL;
    mInScene = false;
    trace("EndScene() = 0x%08x", unsigned(r));
    return r;
}

// Read by Clear at each call and set by setPerPixelClearForTest. It is shared by the devices of
// the process.
std::atomic<bool> gPerPixelClear{false};

namespace {
// Rows y0..y1-1, texels x0..x1-1 of the memory set to the texel; for 4-byte
// texels the bits in `keep` stay as they were. A texel of one byte value is
// a memset; another is written once and the rest by copies of what is
// there, doubling. Rows that fill the pitch whole are one run, others are
// copies of the first: a store loop is checked store by store under the
// sanitizers, a copy or a memset once.
void fillSpans(const Memory& m, int32_t x0, int32_t x1, int32_t y0, int32_t y1, const uint8_t* texel, uint32_t bpp,
               uint32_t keep) {
    if (x0 >= x1 || y0 >= y1) return;
    const size_t n = size_t(x1 - x0);
    // The texel's bits are OR-ed in, so its bits under keep must be zero; clearRows builds the
    // word that way.
    if (bpp == 4 && keep) {
        uint32_t v;
        std::memcpy(&v, texel, 4);
        for (int32_t y = y0; y < y1; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(m.bits + size_t(y) * m.pitch) + x0;
            for (size_t x = 0; x < n; ++x) row[x] = (row[x] & keep) | v;
        }
        return;
    }
    uint8_t* first = m.bits + size_t(y0) * m.pitch + size_t(x0) * bpp;
    const size_t rowBytes = n * bpp;
    // When the span fills the pitch there is no gap between rows: 64 texels of 4 bytes with a
    // pitch of 256 make one run of 256 bytes times the rows.
    const bool oneRun = rowBytes == m.pitch;
    const size_t bytes = oneRun ? rowBytes * size_t(y1 - y0) : rowBytes;
    // Compares the other bytes with the first, so 0x00000000 and 0xFFFFFFFF can be set with
    // memset. A one-byte texel has nothing to compare and passes.
    if (std::all_of(texel + 1, texel + bpp, [&](uint8_t b) { return b == texel[0]; })) {
        if (oneRun) return void(std::memset(first, texel[0], bytes));
        for (int32_t y = y0; y < y1; ++y) std::memset(m.bits + size_t(y) * m.pitch + size_t(x0) * bpp, texel[0], bytes);
        return;
    }
    std::memcpy(first, texel, bpp);
    // Each step copies at most what is already there, so source and destination do not overlap.
    // For a 4-byte texel and 40 bytes the finished part grows 4, 8, 16, 32, 40.
    for (size_t done = bpp; done < bytes;) {
        const size_t k = std::min(done, bytes - done);
        std::memcpy(first + done, first, k);
        done += k;
    }
    if (oneRun) return;
    for (int32_t y = y0 + 1; y < y1; ++y) std::memcpy(m.bits + size_t(y) * m.pitch + size_t(x0) * bpp, first, bytes);
}

// Rectangles that do not meet give left >= right or top >= bottom, which the callers treat as
// empty.
Rect intersect(const Rect& a, const Rect& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}
} // namespace

namespace {
// The clear as it was first written, texel by texel: the reference the
// row fills are tested against (setPerPixelClearForTest).

void clearPerPixel(SurfaceImpl* const* targets, SurfaceImpl* depth, const Rect& area, uint32_t count, const Rect* rects,
                   uint32_t flags, uint32_t color, float z, uint32_t stencil) {
    uint8_t texel[16];
    const uint32_t parts = count ? count : 1;
    for (uint32_t k = 0; k < parts; ++k) {
        const Rect part = count ? intersect(area, rects[k]) : area;
        // Clips to the surface at hand, since targets and depth may differ in size from each other
        // and from the viewport.
        auto fill = [&](SurfaceImpl* s, const auto& write) {
            const Rect c =
                intersect(part, Rect{0, 0, int32_t(s->mDesc.Width), int32_t(s->mDesc.Height)});
            for (int32_t y = c.top; y < c.bottom; ++y)
                for (int32_t x = c.left; x < c.right; ++x) write(s->texel(uint32_t(x), uint32_t(y)));
        };
        if (flags & D3DCLEAR_TARGET)
            for (uint32_t i = 0; i < kMaxRenderTargets; ++i) {
                SurfaceImpl* t = targets[i];
                if (!t) continue;
                // Clear has already checked that the colour can be packed for each bound target's
                // format.
                packColor(t->mDesc.Format, color, texel);
                const uint32_t bpp = formatInfo(t->mDesc.Format).bits / 8;
                fill(t, [&](uint8_t* p) { std::memcpy(p, texel, bpp); });
            }
        if (flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) {
            const float zc = std::clamp(z, 0.0f, 1.0f);
            if (depth->mDesc.Format == D3DFMT_D16) {
                const uint16_t v = uint16_t(zc * 65535.0f);
                if (flags & D3DCLEAR_ZBUFFER) fill(depth, [&](uint8_t* p) { std::memcpy(p, &v, 2); });
            } else {
                // The word holds depth in its upper 24 bits and stencil in the lower 8, so depth
                // 1.0 is 0xFFFFFF00. The product is formed in double, which holds it exactly;
                // float would round it. clearRows has to use the same formula for the two to
                // agree.
                const uint32_t zBits = uint32_t(double(zc) * 0xFFFFFF) << 8;
                fill(depth, [&](uint8_t* p) {
                    uint32_t w;
                    std::memcpy(&w, p, 4);
                    // The depth part and the stencil part are replaced separately, so the one that
                    // is not being cleared keeps its bits.
                    if (flags & D3DCLEAR_ZBUFFER) w = (w & 0xFF) | zBits;
                    if (flags & D3DCLEAR_STENCIL) w = (w & ~0xFFu) | (stencil & 0xFF);
                    std::memcpy(p, &w, 4);
                });
            }
        }
    }
}

// The clear as row spans: each surface gets its value, and the
// depth-stencil word the bits the flags name (the others are kept), over
// the rectangles; queued as band work, every surface in one pass.
class ClearWork final : public BandWork {
public:
    struct Fill {
        Memory* m;   // the surface's; drawn before the memory goes
        uint8_t texel[16];
        uint32_t bpp, keep;   // keep: bits of a 4-byte word left as they were
        std::vector<Rect> spans;
    };
    // Room for each render target and one depth-stencil surface. The first nFills entries are in
    // use.
    Fill fills[kMaxRenderTargets + 1];
    uint32_t nFills = 0;

    // Cuts each span to the band. A span outside the band ends up with no rows, which fillSpans
    // returns from at once. Bands cover different rows and do not meet.
    void drawRows(int32_t y0, int32_t y1) override {
        for (uint32_t i = 0; i < nFills; ++i)
            for (const Rect& c : fills[i].spans)
                fillSpans(*fills[i].m, c.left, c.right, std::max(c.top, y0), std::min(c.bottom, y1), fills[i].texel,
                          fills[i].bpp, fills[i].keep);
    }
};

// Wraps one rectangle in a clear work with nothing kept. settleLocked uses it for a held-back
// value and StretchRect for a source of one value. The false answer leaves the memory as it was,
// for the caller to deal with.
bool queueFill(Memory* m, const uint8_t* texel, uint32_t bpp, const Rect& r) {
    auto* w = new (std::nothrow) ClearWork;
    if (!w) return false;
    ClearWork::Fill& f = w->fills[w->nFills++];
    f.m = m;
    std::memcpy(f.texel, texel, bpp);
    f.bpp = bpp;
    f.keep = 0;
    f.spans.push_back(r);
    w->top = r.top;
    w->bottom = r.bottom;
    w->pixels = uint64_t(r.right - r.left) * uint64_t(r.bottom - r.top);
    w->writes.push_back(m->bits);
    queueWork(w);
    return true;
}

} // namespace

// The first look costs no lock, which suits the usual case of ordinary memory. The second, under
// the lock, is needed because another thread's LockRect may have written the value out in between.
bool SurfaceImpl::uniform(uint8_t* texel) const {
    if (!mUniform.load(std::memory_order_acquire)) return false;
    std::lock_guard<std::mutex> g(mpDevice->mResourceLock);
    if (!mUniform.load(std::memory_order_relaxed)) return false;
    std::memcpy(texel, mValue, mValueBytes);
    return true;
}

// False means that the caller has to write the bytes itself. Memory already of one value has no
// work queued on it, so the queue need not be asked.
bool SurfaceImpl::setUniform(const uint8_t* texel, uint32_t bpp) {
    std::lock_guard<std::mutex> g(mpDevice->mResourceLock);
    // Queued work would write or read the bytes after the value was taken.
    if (mLocked || !mMem.bits || bpp > sizeof mValue || (!mUniform.load(std::memory_order_relaxed) && workTouches(mMem.bits)))
        return false;
    std::memcpy(mValue, texel, bpp);
    mValueBytes = bpp;
    mUniform.store(true, std::memory_order_relaxed);
    return true;
}

// Leaves the bytes as they were before the value was taken, so the caller must overwrite the whole
// memory before it is read.
void SurfaceImpl::dropUniform() {
    if (!mUniform.load(std::memory_order_relaxed)) return;
    std::lock_guard<std::mutex> g(mpDevice->mResourceLock);
    mUniform.store(false, std::memory_order_relaxed);
}

// The value written over the whole memory as the clear would have written
// it: at once (no work is queued on memory of one value), or queued ahead of
// the work that is to touch it, on the workers' bands.
Memory& SurfaceImpl::settleLocked(bool now) {
    if (!mUniform.load(std::memory_order_relaxed)) return mMem;
    const int32_t w = int32_t(mDesc.Width), h = int32_t(mDesc.Height);
    if (now || !queueFill(&mMem, mValue, mValueBytes, {0, 0, w, h})) fillSpans(mMem, 0, w, 0, h, mValue, mValueBytes, 0);
    // Cleared only once the bytes are written (or their fill queued): the
    // device's thread reads the flag without the lock and then the bytes.
    mUniform.store(false, std::memory_order_release);
    return mMem;
}

Memory& SurfaceImpl::mem() {
    // The usual way for a draw: no lock when nothing is held back. The acquire pairs with the
    // release in settleLocked, so a thread that sees the flag cleared also sees the bytes written.
    if (!mUniform.load(std::memory_order_acquire)) return mMem;
    std::lock_guard<std::mutex> g(mpDevice->mResourceLock);
    return settleLocked(false);
}

Memory& SurfaceImpl::memNow() {
    // Takes the lock each time and writes at once, so the caller must have finished the queue's
    // work on this memory first.
    std::lock_guard<std::mutex> g(mpDevice->mResourceLock);
    return settleLocked(true);
}

namespace {

// A surface's fill that covers it whole: kept as its value when the
// memory is of one value already (the kept bits taken from it) or the fill
// keeps no bits; true when it need not be written.
bool clearsToValue(SurfaceImpl* t, const ClearWork::Fill& f) {
    // One span that covers the whole surface is enough; several that only cover it together are
    // not recognised and are written instead.
    const Rect whole{0, 0, int32_t(t->mDesc.Width), int32_t(t->mDesc.Height)};
    bool covers = false;
    for (const Rect& c : f.spans)
        covers |= c.left == whole.left && c.top == whole.top && c.right == whole.right && c.bottom == whole.bottom;
    if (!covers) return false;
    uint8_t v[16];
    std::memcpy(v, f.texel, f.bpp);
    // A clear of depth alone on memory that is all 0xFFFFFF05, with keep 0xFF and a new depth of
    // 0, gives 0x05 everywhere and can still be kept as one value. Without one known old word the
    // kept bits differ from texel to texel, and the clear must be written.
    if (f.keep) {
        uint8_t old[16];
        if (f.bpp != 4 || !t->uniform(old)) return false;
        uint32_t o, n;
        std::memcpy(&o, old, 4);
        std::memcpy(&n, v, 4);
        n = (o & f.keep) | n;
        std::memcpy(v, &n, 4);
    }
    return t->setUniform(v, f.bpp);
}

// Works in two passes: first one fill per surface with its packed value, then the rectangles
// clipped to each surface. Fills that turn out empty or are kept as a value drop out, and the rest
// go to the queue as one piece of work.
void clearRows(SurfaceImpl* const* targets, SurfaceImpl* depth, const Rect& area, uint32_t count, const Rect* rects,
               uint32_t flags, uint32_t color, float z, uint32_t stencil) {
    auto* w = new (std::nothrow) ClearWork;
    if (!w) return;
    // Runs parallel to the fills of the first pass: entry i is the surface that fill i belongs to.
    std::vector<SurfaceImpl*> surfaces;
    if (flags & D3DCLEAR_TARGET)
        for (uint32_t i = 0; i < kMaxRenderTargets; ++i) {
            SurfaceImpl* t = targets[i];
            if (!t) continue;
            ClearWork::Fill& f = w->fills[w->nFills++];
            surfaces.push_back(t);
            packColor(t->mDesc.Format, color, f.texel);
            f.bpp = formatInfo(t->mDesc.Format).bits / 8;
            f.keep = 0;
        }
    if (flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) {
        const float zc = std::clamp(z, 0.0f, 1.0f);
        ClearWork::Fill& f = w->fills[w->nFills];
        if (depth->mDesc.Format == D3DFMT_D16) {
            const uint16_t v = uint16_t(zc * 65535.0f);
            std::memcpy(f.texel, &v, 2);
            f.bpp = 2;
            f.keep = 0;
            // This format has no stencil bits, so the fill counts only when depth is cleared;
            // otherwise the prepared slot stays unused.
            if (flags & D3DCLEAR_ZBUFFER) ++w->nFills, surfaces.push_back(depth);
        } else {
            const uint32_t zBits = uint32_t(double(zc) * 0xFFFFFF) << 8;
            // Starts by keeping everything. Depth alone ends with keep 0xFF, stencil alone with
            // 0xFFFFFF00, and both together with 0, which fillSpans treats as a plain fill.
            uint32_t v = 0, keep = 0xFFFFFFFFu;
            if (flags & D3DCLEAR_ZBUFFER) v |= zBits, keep &= 0xFFu;
            if (flags & D3DCLEAR_STENCIL) v |= stencil & 0xFF, keep &= ~0xFFu;
            std::memcpy(f.texel, &v, 4);
            f.bpp = 4;
            f.keep = keep;
            ++w->nFills;
            surfaces.push_back(depth);
        }
    }
    const uint32_t parts = count ? count : 1;
    // The starting values are reversed, so if no span is left, top stays above bottom and the work
    // is thrown away below.
    int32_t top = INT32_MAX, bottom = INT32_MIN;
    uint32_t written = 0;
    for (uint32_t i = 0; i < w->nFills; ++i) {
        SurfaceImpl* t = surfaces[i];
        ClearWork::Fill& f = w->fills[i];
        f.spans.clear();
        const Rect whole{0, 0, int32_t(t->mDesc.Width), int32_t(t->mDesc.Height)};
        for (uint32_t k = 0; k < parts; ++k) {
            // A caller's rectangle counts only where it lies inside the viewport area and the
            // surface. Without rectangles the area itself is the one part.
            const Rect c = intersect(count ? intersect(area, rects[k]) : area, whole);
            if (c.left >= c.right || c.top >= c.bottom) continue;
            f.spans.push_back(c);
        }
        if (f.spans.empty() || clearsToValue(t, f)) continue;
        // Written in part: a surface of one value has its value written first.
        f.m = &t->mem();
        for (const Rect& c : f.spans) {
            // The work spans the rows of all its fills together; drawRows cuts every span to the
            // band it is given.
            top = std::min(top, c.top), bottom = std::max(bottom, c.bottom);
            w->pixels += uint64_t(c.right - c.left) * uint64_t(c.bottom - c.top);
        }
        w->writes.push_back(t->key());
        // Moves the fill down over those dropped before it. surfaces is still read by the old
        // index, which works because fills move only to lower places.
        if (written != i) w->fills[written] = std::move(f);
        ++written;
    }
    w->nFills = written;
    if (top >= bottom) {
        delete w;
        return;
    }
    w->top = top;
    w->bottom = bottom;
    queueWork(w);
}

} // namespace

Result DeviceImpl::Clear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t color, float z,
                         uint32_t stencil) {
    DeviceGuard g(*this);
    Result r = D3D_OK;
    // At least one known flag, no unknown ones, and rectangles whenever a count is given.
    if (!flags || (flags & ~(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) || (count && !rects))
        r = D3DERR_INVALIDCALL;
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !mpDepth) r = D3DERR_INVALIDCALL;
    if ((flags & D3DCLEAR_STENCIL) && mpDepth && !formatInfo(mpDepth->mDesc.Format).stencil) r = D3DERR_INVALIDCALL;
    uint8_t texel[16];
    // The formats of all targets are tried before anything is written, so a refused clear leaves
    // every surface as it was.
    for (uint32_t i = 0; r == D3D_OK && (flags & D3DCLEAR_TARGET) && i < kMaxRenderTargets; ++i)
        if (mpTargets[i] && !packColor(mpTargets[i]->mDesc.Format, color, texel)) r = D3DERR_INVALIDCALL;
    if (r == D3D_OK) {
        // Clears respect the viewport, and the scissor too while its test is enabled.
        Rect area{int32_t(mViewport.X), int32_t(mViewport.Y), int32_t(mViewport.X + mViewport.Width),
                  int32_t(mViewport.Y + mViewport.Height)};
        if (mRenderStates[D3DRS_SCISSORTESTENABLE]) area = intersect(area, mScissor);
        if (gPerPixelClear.load()) {
            // The reference path writes through texel(), which expects settled memory: the queue
            // has to be empty and held-back values written first.
            finishWork();
            for (SurfaceImpl* t : mpTargets)
                if (t) t->memNow();
            if (mpDepth) mpDepth->memNow();
            clearPerPixel(mpTargets, mpDepth, area, count, rects, flags, color, z, stencil);
        }
        else clearRows(mpTargets, mpDepth, area, count, rects, flags, color, z, stencil);
    }
    trace("Clear(%u, 0x%x, 0x%08x, %g, %u) = 0x%08x [rt0 %s, vp %u,%u %ux%u]", count, flags, color, double(z),
          stencil, unsigned(r), nameOf(mpTargets[0]), mViewport.X, mViewport.Y, mViewport.Width, mViewport.Height);
    return r;
}

Result DeviceImpl::SetViewport(const Viewport* v) {
    DeviceGuard g(*this);
    Result r = v ? D3D_OK : D3DERR_INVALIDCALL;
    // The sums are taken in 64 bits, so a large X with a large width cannot wrap round and pass. A
    // refused viewport leaves the old one in place.
    if (r == D3D_OK && mpTargets[0] &&
        (uint64_t(v->X) + v->Width > mpTargets[0]->mDesc.Width || uint64_t(v->Y) + v->Height > mpTargets[0]->mDesc.Height))
        r = D3DERR_INVALIDCALL;
    if (r == D3D_OK) mViewport = *v;
    if (v) trace("SetViewport(%u, %u, %ux%u, %g, %g) = 0x%08x", v->X, v->Y, v->Width, v->Height, double(v->MinZ),
                 double(v->MaxZ), unsigned(r));
    return r;
}

Result DeviceImpl::GetViewport(Viewport* out) {
    DeviceGuard g(*this);
    if (!out) return D3DERR_INVALIDCALL;
    *out = mViewport;
    return D3D_OK;
}

Result DeviceImpl::SetScissorRect(const Rect* rect) {
    DeviceGuard g(*this);
    if (!rect) return D3DERR_INVALIDCALL;
    // Stored as given, without a check against the target. Clear intersects it with the viewport
    // area and each surface.
    mScissor = *rect;
    trace("SetScissorRect(%d, %d, %d, %d) = 0x0", rect->left, rect->top, rect->right, rect->bottom);
    return D3D_OK;
}

Result DeviceImpl::GetScissorRect(Rect* out) {
    DeviceGuard g(*this);
    if (!out) return D3DERR_INVALIDCALL;
    *out = mScissor;
    return D3D_OK;
}

// ---- the device: states and bindings ----

Result DeviceImpl::SetRenderState(uint32_t state, uint32_t value) {
    DeviceGuard g(*this);
    const Result r = state < kRenderStateCount ? D3D_OK : D3DERR_INVALIDCALL;
    // The index is checked, the value is not: what it means is settled where it is used.
    if (r == D3D_OK) mRenderStates[state] = value;
    trace("SetRenderState(%u, 0x%x) = 0x%08x", state, value, unsigned(r));
    return r;
}

Result DeviceImpl::GetRenderState(uint32_t state, uint32_t* out) {
    DeviceGuard g(*this);
    if (state >= kRenderStateCount || !out) return D3DERR_INVALIDCALL;
    *out = mRenderStates[state];
    return D3D_OK;
}

namespace {
// Samplers 0-15 and 256-260 map to slots 0-20.
bool samplerSlot(uint32_t sampler, uint32_t* slot) {
    // 5 stays slot 5, and 257 becomes 16 + 257 - 256 = 17. Numbers between the two ranges are
    // refused, and slot is then left unset.
    if (sampler < kPixelSamplers) *slot = sampler;
    else if (sampler >= D3DDMAPSAMPLER && sampler <= D3DDMAPSAMPLER + 4) *slot = kPixelSamplers + sampler - D3DDMAPSAMPLER;
    else return false;
    return true;
}
} // namespace

Result DeviceImpl::SetSamplerState(uint32_t sampler, uint32_t state, uint32_t value) {
    DeviceGuard g(*this);
    uint32_t slot = 0;
    const Result r = (samplerSlot(sampler, &slot) && state < kSamplerStateCount) ? D3D_OK : D3DERR_INVALIDCALL;
    if (r == D3D_OK) mSamplerStates[slot][state] = value;
    trace("SetSamplerState(%u, %u, 0x%x) = 0x%08x", sampler, state, value, unsigned(r));
    return r;
}

Result DeviceImpl::GetSamplerState(uint32_t sampler, uint32_t state, uint32_t* out) {
    DeviceGuard g(*this);
    uint32_t slot = 0;
    if (!samplerSlot(sampler, &slot) || state >= kSamplerStateCount || !out) return D3DERR_INVALIDCALL;
    *out = mSamplerStates[slot][state];
    return D3D_OK;
}

// The texture interface gives no way to ObjBase, so the type picks the class to cast through. Null
// for null, for another type and for a texture of another device.
ObjBase* DeviceImpl::baseOf(BaseTexture* t) const {
    if (!t) return nullptr;
    ObjBase* o = nullptr;
    switch (t->GetType()) {
    case D3DRTYPE_TEXTURE: o = static_cast<TextureImpl*>(t); break;
    case D3DRTYPE_CUBETEXTURE: o = static_cast<CubeTextureImpl*>(t); break;
    case D3DRTYPE_VOLUMETEXTURE: o = static_cast<VolumeTextureImpl*>(t); break;
    default: break;
    }
    return owns(o) ? o : nullptr;
}

Result DeviceImpl::SetTexture(uint32_t sampler, BaseTexture* texture) {
    DeviceGuard g(*this);
    uint32_t slot = 0;
    ObjBase* o = baseOf(texture);
    // A texture that baseOf did not accept is an error, while a null one clears the slot.
    Result r = (samplerSlot(sampler, &slot) && (!texture || o)) ? D3D_OK : D3DERR_INVALIDCALL;
    if (r == D3D_OK) {
        // The same order as in rebind: reference the new texture, change both slots, release the
        // old one.
        if (o) o->addRefObj();
        ObjBase* old = mpTextures[slot];
        mpTextures[slot] = o;
        mpTextureIfaces[slot] = o ? texture : nullptr;
        if (old) old->releaseObj();
    }
    trace("SetTexture(%u, %s) = 0x%08x", sampler, nameOf(o), unsigned(r));
    return r;
}

Result DeviceImpl::GetTexture(uint32_t sampler, BaseTexture** out) {
    DeviceGuard g(*this);
    uint32_t slot = 0;
    if (!samplerSlot(sampler, &slot) || !out) return D3DERR_INVALIDCALL;
    *out = mpTextureIfaces[slot];
    if (mpTextures[slot]) mpTextures[slot]->addRefObj();
    return D3D_OK;
}

Result DeviceImpl::SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t offset, uint32_t stride) {
    DeviceGuard g(*this);
    auto* b = static_cast<VertexBufferImpl*>(buffer);
    const Result r = (stream < kMaxStreams && (!buffer || owns(b))) ? D3D_OK : D3DERR_INVALIDCALL;
    if (r == D3D_OK) {
        // Offset and stride are kept without being measured against the buffer. streamsHold does
        // that at each draw, when the vertex range is known.
        rebind(mStreams[stream].buffer, b);
        mStreams[stream].offset = offset;
        mStreams[stream].stride = stride;
    }
    trace("SetStreamSource(%u, %s, %u, %u) = 0x%08x", stream, nameOf(b), offset, stride, unsigned(r));
    return r;
}

Result DeviceImpl::GetStreamSource(uint32_t stream, VertexBuffer** out, uint32_t* offset, uint32_t* stride) {
    DeviceGuard g(*this);
    if (stream >= kMaxStreams || !out || !offset || !stride) return D3DERR_INVALIDCALL;
    const Stream& s = mStreams[stream];
    *out = s.buffer;
    if (s.buffer) s.buffer->addRefObj();
    *offset = s.offset;
    *stride = s.stride;
    return D3D_OK;
}

Result DeviceImpl::SetStreamSourceFreq(uint32_t stream, uint32_t setting) {
    DeviceGuard g(*this);
    const Result r = stream < kMaxStreams ? D3D_OK : D3DERR_INVALIDCALL;
    // Kept raw. streamsHold looks at its instance-data bit, and the whole word goes to the
    // rasteriser.
    if (r == D3D_OK) mStreams[stream].freq = setting;
    trace("SetStreamSourceFreq(%u, 0x%x) = 0x%08x", stream, setting, unsigned(r));
    return r;
}

Result DeviceImpl::GetStreamSourceFreq(uint32_t stream, uint32_t* out) {
    DeviceGuard g(*this);
    if (stream >= kMaxStreams || !out) return D3DERR_INVALIDCALL;
    *out = mStreams[stream].freq;
    return D3D_OK;
}

// Writes a setter and a getter for a slot that holds one counted object. The setter takes null or
// an object of this device; the getter adds a reference for the caller and gives null with D3D_OK
// when the slot is empty.
#define GFX_BIND(Setter, Getter, Iface, Impl, slot, what)                             \
    Result DeviceImpl::Setter(Iface* object) {                                        \
        DeviceGuard g(*this);                              \
        auto* o = static_cast<Impl*>(object);                                         \
        const Result r = (!object || owns(o)) ? D3D_OK : D3DERR_INVALIDCALL;          \
        if (r == D3D_OK) rebind(slot, o);                                             \
        trace(what "(%s) = 0x%08x", nameOf(o), unsigned(r));                          \
        return r;                                                                     \
    }                                                                                 \
    Result DeviceImpl::Getter(Iface** out) {                                          \
        DeviceGuard g(*this);                              \
        if (!out) return D3DERR_INVALIDCALL;                                          \
        *out = slot;                                                                  \
        if (slot) slot->addRefObj();                                                  \
        return D3D_OK;                                                                \
    }
GFX_BIND(SetIndices, GetIndices, IndexBuffer, IndexBufferImpl, mpIndices, "SetIndices")
GFX_BIND(SetVertexDeclaration, GetVertexDeclaration, VertexDeclaration, VertexDeclarationImpl, mpDecl,
         "SetVertexDeclaration")
GFX_BIND(SetVertexShader, GetVertexShader, VertexShader, VertexShaderImpl, mpVS, "SetVertexShader")
GFX_BIND(SetPixelShader, GetPixelShader, PixelShader, PixelShaderImpl, mpPS, "SetPixelShader")
#undef GFX_BIND

namespace {
// Keeps the traced text within its buffer: 8 registers of 4 values are 32 numbers of at most 16
// characters with the blank, 512 of the 600 bytes.
constexpr uint32_t kTracedConstantRegisters = 8;
// The register count N and the width W come from the table's type, so each table is checked
// against its own size. The sum is taken in 64 bits, so a start near the top of the range cannot
// wrap past the check.
template <class T, size_t N, size_t W>
Result setConstants(T (&table)[N][W], uint32_t start, const T* data, uint32_t count, const char* what) {
    const Result r = (data && uint64_t(start) + count <= N) ? D3D_OK : D3DERR_INVALIDCALL;
    if (r == D3D_OK) std::memcpy(&table[start][0], data, size_t(count) * W * sizeof(T));
    // Integer tables leave this part out when compiled and get the short trace line at the end.
    if constexpr (std::is_same_v<T, float>) {
        // The values of the first registers, so that a trace shows what a draw saw.
        if (r == D3D_OK && traceOn()) {
            char values[600];
            size_t used = 0;
            const uint32_t shown = std::min<uint32_t>(count, kTracedConstantRegisters);
            for (uint32_t i = 0; i < shown * W && used < sizeof values; ++i)
                used += size_t(std::snprintf(values + used, sizeof values - used, " %.9g", double(data[i])));
            trace("%s(%u, %u) = 0x%08x :%s%s", what, start, count, unsigned(r), values,
                  shown < count ? " ..." : "");
            return r;
        }
    }
    trace("%s(%u, %u) = 0x%08x", what, start, count, unsigned(r));
    return r;
}
// A range that runs past the table is refused whole; nothing is copied in part.
template <class T, size_t N, size_t W>
Result getConstants(const T (&table)[N][W], uint32_t start, T* out, uint32_t count) {
    if (!out || uint64_t(start) + count > N) return D3DERR_INVALIDCALL;
    std::memcpy(out, &table[start][0], size_t(count) * W * sizeof(T));
    return D3D_OK;
}
// Boolean registers hold one value each, so count is a number of single values, not of groups of
// four.
Result setBools(int32_t (&table)[kBoolConstants], uint32_t start, const int32_t* data, uint32_t count, const char* what) {
    const Result r = (data && uint64_t(start) + count <= kBoolConstants) ? D3D_OK : D3DERR_INVALIDCALL;
    if (r == D3D_OK) std::memcpy(&table[start], data, size_t(count) * 4);
    trace("%s(%u, %u) = 0x%08x", what, start, count, unsigned(r));
    return r;
}
} // namespace

Result DeviceImpl::SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count4) {
    DeviceGuard g(*this);
    return setConstants(mVSConstF, start, data, count4, "SetVertexShaderConstantF");
}
Result DeviceImpl::GetVertexShaderConstantF(uint32_t start, float* out, uint32_t count4) {
    DeviceGuard g(*this);
    return getConstants(mVSConstF, start, out, count4);
}
Result DeviceImpl::SetVertexShaderConstantI(uint32_t start, const int32_t* data, uint32_t count4) {
    DeviceGuard g(*this);
    return setConstants(mVSConstI, start, data, count4, "SetVertexShaderConstantI");
}
Result DeviceImpl::SetVertexShaderConstantB(uint32_t start, const int32_t* data, uint32_t count) {
    DeviceGuard g(*this);
    return setBools(mVSConstB, start, data, count, "SetVertexShaderConstantB");
}
Result DeviceImpl::SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count4) {
    DeviceGuard g(*this);
    return setConstants(mPSConstF, start, data, count4, "SetPixelShaderConstantF");
}
Result DeviceImpl::GetPixelShaderConstantF(uint32_t start, float* out, uint32_t count4) {
    DeviceGuard g(*this);
    return getConstants(mPSConstF, start, out, count4);
}
Result DeviceImpl::SetPixelShaderConstantI(uint32_t start, const int32_t* data, uint32_t count4) {
    DeviceGuard g(*this);
    return setConstants(mPSConstI, start, data, count4, "SetPixelShaderConstantI");
}
Result DeviceImpl::SetPixelShaderConstantB(uint32_t start, const int32_t* data, uint32_t count) {
    DeviceGuard g(*this);
    return setBools(mPSConstB, start, data, count, "SetPixelShaderConstantB");
}
namespace {
Result getBools(const int32_t (&table)[kBoolConstants], uint32_t start, int32_t* out, uint32_t count) {
    if (!out || uint64_t(start) + count > kBoolConstants) return D3DERR_INVALIDCALL;
    std::memcpy(out, &table[start], size_t(count) * 4);
    return D3D_OK;
}
} // namespace
Result DeviceImpl::GetVertexShaderConstantI(uint32_t start, int32_t* out, uint32_t count4) {
    DeviceGuard g(*this);
    return getConstants(mVSConstI, start, out, count4);
}
Result DeviceImpl::GetVertexShaderConstantB(uint32_t start, int32_t* out, uint32_t count) {
    DeviceGuard g(*this);
    return getBools(mVSConstB, start, out, count);
}
Result DeviceImpl::GetPixelShaderConstantI(uint32_t start, int32_t* out, uint32_t count4) {
    DeviceGuard g(*this);
    return getConstants(mPSConstI, start, out, count4);
}
Result DeviceImpl::GetPixelShaderConstantB(uint32_t start, int32_t* out, uint32_t count) {
    DeviceGuard g(*this);
    return getBools(mPSConstB, start, out, count);
}

// ---- the device: draws ----

// A draw needs a scene, a declaration and both shaders; it is recorded
// with what it draws with: targets, shaders, streams and digests of the
// render states, sampler states and constants.
Result DeviceImpl::drawCommon(const char* what, D3DPRIMITIVETYPE type, uint32_t primitiveCount) {
    Result r = D3D_OK;
    // An open scene, a known primitive type, a declaration and both shaders are required. Streams
    // and indices are checked afterwards by the draw calls themselves.
    if (!mInScene || type < D3DPT_POINTLIST || type > D3DPT_TRIANGLEFAN || !mpDecl || !mpVS || !mpPS)
        r = D3DERR_INVALIDCALL;
    if (traceOn()) {
        char streams[160] = "";
        size_t n = 0;
        // Stops once fewer than about 40 characters are left, so streams far down the list may be
        // missing from the line.
        for (uint32_t i = 0; i < kMaxStreams && n < sizeof streams - 40; ++i)
            if (mStreams[i].buffer)
                n += size_t(std::snprintf(streams + n, sizeof streams - n, " s%u=%s+%u/%u", i,
                                          mStreams[i].buffer->name(), mStreams[i].offset, mStreams[i].stride));
        auto digest = [](const void* p, size_t bytes) {
            // Folds the bytes in order into 32 bits. Equal states give equal digests, so two trace
            // lines show at a glance whether the states differed between the draws.
            uint32_t h = 2166136261u;
            for (size_t i = 0; i < bytes; ++i) h = (h ^ static_cast<const uint8_t*>(p)[i]) * 16777619u;
            return h;
        };
        trace("%s type %u count %u = 0x%08x [rt0 %s ds %s decl %s vs %s ps %s ib %s%s | rs %08x ss %08x vc %08x pc %08x]",
              what, unsigned(type), primitiveCount, unsigned(r), nameOf(mpTargets[0]), nameOf(mpDepth), nameOf(mpDecl),
              nameOf(mpVS), nameOf(mpPS), nameOf(mpIndices), streams, digest(mRenderStates, sizeof mRenderStates),
              digest(mSamplerStates, sizeof mSamplerStates),
              digest(mVSConstF, sizeof mVSConstF) ^ digest(mVSConstI, sizeof mVSConstI) ^ digest(mVSConstB, sizeof mVSConstB),
              digest(mPSConstF, sizeof mPSConstF) ^ digest(mPSConstI, sizeof mPSConstI) ^ digest(mPSConstB, sizeof mPSConstB));
    }
    return r;
}

// The streams a declaration reads must hold the vertices a draw reads.
bool DeviceImpl::streamsHold(uint64_t firstVertex, uint64_t vertices) const {
    if (!mpDecl) return false;
    for (const VertexElement& e : mpDecl->mElements) {
        if (e.Stream == 0xFF) break;
        // Within the array, as CreateVertexDeclaration refused higher stream numbers.
        const Stream& s = mStreams[e.Stream];
        if (!s.buffer) return false;
        // Instance data advances by instance, not by vertex, so the vertex range says nothing
        // about how much of it is read.
        if (s.freq & D3DSTREAMSOURCE_INSTANCEDATA) continue;
        // Asks for room up to the end of the last vertex: offset 16, stride 32 and 4 vertices from
        // vertex 10 need 16 + 14 * 32 = 464 bytes.
        if (s.stride && uint64_t(s.offset) + (firstVertex + vertices) * s.stride > s.buffer->mDesc.Size) return false;
    }
    return true;
}

namespace {
// Ten triangles need 30 vertices as a list but 12 as a strip or fan; ten lines need 20 as a list
// and 11 as a strip. Indexed draws use the same numbers for their indices. The 64-bit results do
// not overflow for a 32-bit count.
uint64_t verticesOf(D3DPRIMITIVETYPE type, uint32_t prims) {
    switch (type) {
    case D3DPT_LINELIST: return uint64_t(prims) * 2;
    case D3DPT_LINESTRIP: return prims ? uint64_t(prims) + 1 : 0;
    case D3DPT_TRIANGLELIST: return uint64_t(prims) * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return prims ? uint64_t(prims) + 2 : 0;
    default: return prims;
    }
}
} // namespace

Result DeviceImpl::DrawPrimitive(D3DPRIMITIVETYPE type, uint32_t startVertex, uint32_t primitiveCount) {
    DeviceGuard g(*this);
    char what[64] = "";
    if (traceOn()) std::snprintf(what, sizeof what, "DrawPrimitive(%u)", startVertex);
    Result r = drawCommon(what, type, primitiveCount);
    // A draw that would read past a stream is refused before anything waits or is drawn.
    if (r == D3D_OK && !streamsHold(startVertex, verticesOf(type, primitiveCount))) r = D3DERR_INVALIDCALL;
    // Waits with the device lock held, so other guarded calls wait behind a held draw.
    if (r == D3D_OK) waitWhileDrawsHeld();
    if (r == D3D_OK && rasterOn()) rasterDraw(type, primitiveCount, 0, startVertex, false, nullptr, 0);
    return r;
}

Result DeviceImpl::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, int32_t baseVertex, uint32_t minIndex,
                                        uint32_t vertexCount, uint32_t startIndex, uint32_t primitiveCount) {
    DeviceGuard g(*this);
    char what[96] = "";
    if (traceOn())
        std::snprintf(what, sizeof what, "DrawIndexedPrimitive(%d, %u, %u, %u)", baseVertex, minIndex, vertexCount,
                      startIndex);
    Result r = drawCommon(what, type, primitiveCount);
    if (r == D3D_OK && !mpIndices) r = D3DERR_INVALIDCALL;
    const uint32_t indexBytes = mpIndices && mpIndices->mDesc.Format == D3DFMT_INDEX32 ? 4 : 2;
    // The index range is measured in 64-bit bytes: start 6 and two triangles of a list read 12
    // indices, 24 bytes at 16 bits each.
    if (r == D3D_OK && (uint64_t(startIndex) + verticesOf(type, primitiveCount)) * indexBytes > mpIndices->mDesc.Size)
        r = D3DERR_INVALIDCALL;
    // The lowest vertex may not be negative: base -5 with minimum index 3 gives -2 and is refused.
    // The stream check goes by the range the caller states; the indices themselves are not read
    // here.
    if (r == D3D_OK && (baseVertex + int64_t(minIndex) < 0 || !streamsHold(uint64_t(baseVertex + int64_t(minIndex)), vertexCount)))
        r = D3DERR_INVALIDCALL;
    if (r == D3D_OK) waitWhileDrawsHeld();
    if (r == D3D_OK && rasterOn()) rasterDraw(type, primitiveCount, baseVertex, startIndex, true, nullptr, 0);
    return r;
}

Result DeviceImpl::DrawPrimitiveUP(D3DPRIMITIVETYPE type, uint32_t primitiveCount, const void* vertices,
                                   uint32_t stride) {
    DeviceGuard g(*this);
    char what[64] = "";
    if (traceOn()) std::snprintf(what, sizeof what, "DrawPrimitiveUP(stride %u)", stride);
    Result r = drawCommon(what, type, primitiveCount);
    // The vertices come straight from the caller, so there is no streamsHold check on this path.
    if (r == D3D_OK && !vertices) r = D3DERR_INVALIDCALL;
    if (r == D3D_OK) waitWhileDrawsHeld();
    if (r == D3D_OK && rasterOn()) rasterDraw(type, primitiveCount, 0, 0, false, vertices, stride);
    // As on a real device, a drawing from user memory leaves stream 0 unbound.
    if (r == D3D_OK) rebind(mStreams[0].buffer, static_cast<VertexBufferImpl*>(nullptr));
    return r;
}

// The draw as the rasteriser takes it: the bound memory and states. A draw
// the device cannot make (a program without its configuration, a target of
// a format it does not write) is skipped and counted, never guessed.
void DeviceImpl::rasterDraw(D3DPRIMITIVETYPE type, uint32_t primitiveCount, int64_t baseVertex, uint32_t first,
                            bool indexed, const void* upData, uint32_t upStride) {
    const char* skip = nullptr;
    // Tested first because the rest of the description is of no use without both programs.
    if (!mpVS->mVertex.drawable) skip = "vertex program not configured";
    else if (!mpPS->mPixel.drawable) skip = "pixel program not configured";
    RDraw d;
    // The draw's targets and textures: memory of one value is written first.
    auto surface = [](SurfaceImpl* s) {
        RSurface o;
        if (s) {
            // Through mem(), so a held-back value is queued as a fill ahead of this draw.
            const Memory& m = s->mem();
            o = {m.bits, m.pitch, s->mDesc.Width, s->mDesc.Height, s->mDesc.Format};
        }
        return o;
    };
    // These programs do not go through the triangle path, so they leave before the target formats
    // are judged.
    if (!skip && mpPS->mPixel.softStage) {
        // After the queued work: at once.
        softDraw([](SurfaceImpl* s) {
            RSurface o;
            if (s) {
                const Memory& m = s->memNow();
                o = {m.bits, m.pitch, s->mDesc.Width, s->mDesc.Height, s->mDesc.Format};
            }
            return o;
        });
        return;
    }
    for (uint32_t i = 0; i < kMaxRenderTargets; ++i) {
        d.targets[i] = surface(mpTargets[i]);
        const D3DFORMAT f = d.targets[i].format;
        if (d.targets[i].bits && f != D3DFMT_A8R8G8B8 && f != D3DFMT_X8R8G8B8 && f != D3DFMT_A16B16G16R16F &&
            f != D3DFMT_R32F && f != D3DFMT_G16R16)
            skip = "target format not drawn";
        // One float a pixel, as measurements are kept, or a shadow map's two
        // channels: not blendable.
        if (d.targets[i].bits && (f == D3DFMT_R32F || f == D3DFMT_G16R16) && mRenderStates[27])
            skip = "float target not blendable";
    }
    // A skipped draw still returns success to the caller; it shows in the trace and in the count
    // of skipped draws.
    if (skip) {
        noteSkippedDraw();
        trace("-- draw skipped: %s", skip);
        return;
    }
    d.depth = surface(mpDepth);
    d.viewport = mViewport;
    d.scissor = mScissor;
    // The description points at the device's own tables instead of copying them, and at the local
    // texture records below, which end with this call.
    d.rs = mRenderStates;
    d.ss = mSamplerStates;
    d.vsConst = mVSConstF;
    d.psConst = mPSConstF;
    d.vs = &mpVS->mVertex;
    d.ps = &mpPS->mPixel;
    d.elements = mpDecl->mElements.data();
    // The end marker is stored with the elements but is not one to be read.
    d.elementCount = uint32_t(mpDecl->mElements.size()) - 1;
    RTexture tex[kPixelSamplers];
    std::vector<RLevel>* levels = mDrawLevels;   // kept from draw to draw with their room
    for (uint32_t i = 0; i < kPixelSamplers; ++i) {
        // clear() keeps the vector's memory, so repeated draws need not allocate it again.
        levels[i].clear();
        BaseTexture* t = mpTextureIfaces[i];
        if (!t) continue;
        auto add = [&](SurfaceImpl* s) {
            const Memory& m = s->mem();
            levels[i].push_back({m.bits, m.pitch, m.slicePitch, s->mDesc.Width, s->mDesc.Height, 1});
        };
        switch (t->GetType()) {
        case D3DRTYPE_TEXTURE: {
            auto* x = static_cast<TextureImpl*>(static_cast<Texture*>(t));
            for (SurfaceImpl* s : x->mLevels) add(s);
            tex[i].format = x->mLevels[0]->mDesc.Format;
            tex[i].levels = uint32_t(x->mLevels.size());
            break;
        }
        case D3DRTYPE_CUBETEXTURE: {
            auto* x = static_cast<CubeTextureImpl*>(static_cast<CubeTexture*>(t));
            // Keeps the faces' order, so level l of face f is entry f * levels + l, as in
            // CubeTextureImpl::face.
            for (SurfaceImpl* s : x->mFaces) add(s);
            tex[i].format = x->mFaces[0]->mDesc.Format;
            tex[i].levels = x->mLevelCount;
            break;
        }
        case D3DRTYPE_VOLUMETEXTURE: {
            auto* x = static_cast<VolumeTextureImpl*>(static_cast<VolumeTexture*>(t));
            for (VolumeTextureImpl::Level* l : x->mLevels)
                levels[i].push_back({l->mem.bits, l->mem.pitch, l->mem.slicePitch, l->desc.Width, l->desc.Height,
                                     l->desc.Depth});
            tex[i].format = x->mLevels[0]->desc.Format;
            tex[i].levels = uint32_t(x->mLevels.size());
            break;
        }
        default: continue;
        }
        tex[i].type = t->GetType();
        // Taken after the last entry was added, since a growing vector would move its contents.
        tex[i].level = levels[i].data();
        d.textures[i] = &tex[i];
    }
    // The four slots that follow the first extra one, samplers 257 to 260. Only the top level of a
    // plain texture is passed on; other texture types are left out.
    for (uint32_t i = 0; i < 4; ++i)
        if (BaseTexture* t = mpTextureIfaces[kPixelSamplers + 1 + i]; t && t->GetType() == D3DRTYPE_TEXTURE) {
            auto* x = static_cast<TextureImpl*>(static_cast<Texture*>(t));
            if (!x->mLevels.empty()) d.vertexTextures[i] = surface(x->mLevels[0]);
        }
    for (uint32_t i = 0; i < kMaxStreams; ++i) {
        const Stream& s = mStreams[i];
        // A stream without a buffer still passes its frequency setting on.
        if (s.buffer) d.streams[i] = {s.buffer->mMem.bits, s.buffer->mDesc.Size, s.offset, s.stride, s.freq};
        else d.streams[i].freq = s.freq;
    }
    // The caller's vertices take the place of stream 0 for this draw, with the size worked out
    // from the primitive count. rasterDraw itself does not change the binding.
    if (upData) {
        const uint64_t n = verticesOf(type, primitiveCount);
        d.streams[0] = {static_cast<const uint8_t*>(upData), n * upStride, 0, upStride, 1};
    }
    // Indices are passed with the buffer's whole size, while first says where the draw starts in
    // them.
    if (indexed) {
        d.indices = mpIndices->mMem.bits;
        d.indexBytes = mpIndices->mDesc.Size;
        d.indexSize = mpIndices->mDesc.Format == D3DFMT_INDEX32 ? 4 : 2;
    }
    d.type = type;
    d.primitives = primitiveCount;
    d.baseVertex = baseVertex;
    d.first = first;
    // This draw's own call is the only one since the last draw's.
    const bool same = mCalls == mDrawnAt + 1;
    rasterise(d, &mSamplesPassed, this, same);
    // If this draw was call 51 and the next guarded call is another draw, that one sees 52 == 51 +
    // 1 and is passed on as unchanged. One state setter in between makes the comparison fail.
    mDrawnAt = mCalls;
}

// A soft-body stage runs over its whole target: the draw's triangles only
// name the pass. Work queued before it is drawn first (it may read that).
template <class SurfaceOf>
void DeviceImpl::softDraw(const SurfaceOf& surface) {
    finishWork();
    SoftBinding b;
    // A stage may write up to two targets. As textures it gets the top level of each plain texture
    // bound to a pixel sampler.
    for (uint32_t i = 0; i < 2; ++i) b.targets[i] = surface(mpTargets[i]);
    for (uint32_t i = 0; i < kPixelSamplers; ++i) {
        BaseTexture* t = mpTextureIfaces[i];
        if (t && t->GetType() == D3DRTYPE_TEXTURE) {
            auto* x = static_cast<TextureImpl*>(static_cast<Texture*>(t));
            if (!x->mLevels.empty()) b.textures[i] = surface(x->mLevels[0]);
        }
    }
    b.psConst = mPSConstF;
    const char* why = nullptr;
    // On refusal the stage gives its reason in why, and the draw is counted as skipped like one
    // that cannot be rasterised.
    if (softStageDraw(b, mpPS->mPixel, &why)) {
        trace("-- soft-body stage %u", mpPS->mPixel.softStage);
        return;
    }
    noteSkippedDraw();
    trace("-- draw skipped: %s", why);
}

// ---- the Direct3D object ----

class Direct3DImpl final : public Direct3D {
public:
    // Has a count of its own and holds no devices, and a device keeps no reference to it. Either
    // can be released first.
    uint32_t AddRef() override { return mRefs.fetch_add(1) + 1; }
    uint32_t Release() override {
        const uint32_t n = mRefs.fetch_sub(1) - 1;
        if (!n) delete this;
        return n;
    }
    uint32_t GetAdapterCount() override { return 1; }
    Result GetAdapterIdentifier(uint32_t adapter, uint32_t flags, AdapterIdentifier* out) override {
        Result r = (adapter == 0 && out) ? D3D_OK : D3DERR_INVALIDCALL;
        if (r == D3D_OK) {
            Settings& s = settings();
            std::lock_guard<std::mutex> l(s.lock);
            // Clears the whole structure first, so fields that are not filled in below read as
            // zero.
            std::memset(out, 0, sizeof *out);
            std::snprintf(out->Driver, sizeof out->Driver, "%s", "recording.drv");
            std::snprintf(out->Description, sizeof out->Description, "%s", s.description.c_str());
            std::snprintf(out->DeviceName, sizeof out->DeviceName, "%s", "\\\\.\\DISPLAY1");
        }
        trace("GetAdapterIdentifier(%u, %u) = 0x%08x", adapter, flags, unsigned(r));
        return r;
    }
    uint32_t GetAdapterModeCount(uint32_t adapter, D3DFORMAT format) override {
        Settings& s = settings();
        std::lock_guard<std::mutex> l(s.lock);
        // Modes are listed for the one adapter format only; other formats and other adapters have
        // none.
        const uint32_t n = (adapter == 0 && format == D3DFMT_X8R8G8B8) ? uint32_t(s.modes.size()) : 0;
        return n;
    }
    Result EnumAdapterModes(uint32_t adapter, D3DFORMAT format, uint32_t mode, DisplayMode* out) override {
        Settings& s = settings();
        std::lock_guard<std::mutex> l(s.lock);
        if (adapter != 0 || !out) return D3DERR_INVALIDCALL;
        // An index past the last mode answers not available, which is how a caller enumerating
        // modes finds the end.
        if (format != D3DFMT_X8R8G8B8 || mode >= s.modes.size()) return D3DERR_NOTAVAILABLE;
        *out = s.modes[mode];
        return D3D_OK;
    }
    Result GetAdapterDisplayMode(uint32_t adapter, DisplayMode* out) override {
        Settings& s = settings();
        std::lock_guard<std::mutex> l(s.lock);
        if (adapter != 0 || !out) return D3DERR_INVALIDCALL;
        *out = s.desktop;
        return D3D_OK;
    }
    Result CheckDeviceFormat(uint32_t adapter, D3DDEVTYPE, D3DFORMAT adapterFormat, uint32_t usage,
                             D3DRESOURCETYPE type, D3DFORMAT format) override {
        Result r = D3D_OK;
        // From here on the tests can only turn the answer to not available; none turns it back, so
        // their order does not matter.
        if (adapter != 0 || adapterFormat != D3DFMT_X8R8G8B8) r = D3DERR_INVALIDCALL;
        else {
            Settings& s = settings();
            std::lock_guard<std::mutex> l(s.lock);
            const FormatInfo fi = formatInfo(format);
            // R2VB is let through without being a known texel format. The tests below may still
            // turn it down, as they do when rasterising.
            if (!fi.bits && format != D3DFMT_R2VB) r = D3DERR_NOTAVAILABLE;
            if ((usage & D3DUSAGE_RENDERTARGET) && !fi.renderable) r = D3DERR_NOTAVAILABLE;
            // Rasterising, the device writes and blends 8-bit colour targets
            // (and runs soft-body stages into four-float ones) and fetches
            // vertex positions from four-float textures only (targets of
            // other formats can still be made; draws into them are
            // skipped). The pure recorder answers as before.
            const bool eightBit = format == D3DFMT_A8R8G8B8 || format == D3DFMT_X8R8G8B8;
            // Shadow maps: depth in one float, (depth, depth squared) in two
            // 16-bit channels; written, not blended.
            const bool shadowMap = format == D3DFMT_R32F || format == D3DFMT_G16R16;
            if (rasterOn()) {
                if ((usage & D3DUSAGE_RENDERTARGET) && !eightBit && !shadowMap) r = D3DERR_NOTAVAILABLE;
                if ((usage & D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING) && !eightBit) r = D3DERR_NOTAVAILABLE;
                // The vertex transform fetches positions from four-float textures only.
                if (((usage & D3DUSAGE_QUERY_VERTEXTEXTURE) && format != D3DFMT_A32B32G32R32F) || format == D3DFMT_R2VB)
                    r = D3DERR_NOTAVAILABLE;
            }
            if ((usage & D3DUSAGE_DEPTHSTENCIL) && !fi.depth) r = D3DERR_NOTAVAILABLE;
            if (!(usage & D3DUSAGE_DEPTHSTENCIL) && fi.depth) r = D3DERR_NOTAVAILABLE;
            // The same rule for refusals as in checkFormat, so a format refused here for a usage
            // is refused at creation for that usage too.
            for (const Settings::Refusal& x : s.refusals)
                if (x.format == format && x.type == type && (x.usage == 0 || (x.usage & usage))) r = D3DERR_NOTAVAILABLE;
        }
        trace("CheckDeviceFormat(%u, usage 0x%x, rtype %u, fmt 0x%x) = 0x%08x", adapter, usage, unsigned(type),
              unsigned(format), unsigned(r));
        return r;
    }
    Result GetDeviceCaps(uint32_t adapter, D3DDEVTYPE type, Caps* out) override {
        if (adapter != 0 || !out) return D3DERR_INVALIDCALL;
        Settings& s = settings();
        std::lock_guard<std::mutex> l(s.lock);
        *out = Caps{type, 0, D3DCAPS2_FULLSCREENGAMMA, s.maxTexture, s.maxTexture, 2048, kMaxStreams,
                    kMaxRenderTargets, s.vsVersion, s.psVersion, kVertexShaderConstants};
        trace("GetDeviceCaps(%u, %u) = 0x0 [vs 0x%x ps 0x%x]", adapter, unsigned(type), s.vsVersion, s.psVersion);
        return D3D_OK;
    }
    Result CreateDevice(uint32_t adapter, D3DDEVTYPE type, Window* focus, uint32_t flags, PresentParameters* params,
                        Device** out) override {
        Result r = D3D_OK;
        // Just one of the two vertex-processing flags must be set: with both set, the value equals
        // neither of them and the call is refused.
        const uint32_t vp = flags & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING);
        if (adapter != 0 || !out || !params || type != D3DDEVTYPE_HAL ||
            (vp != D3DCREATE_SOFTWARE_VERTEXPROCESSING && vp != D3DCREATE_HARDWARE_VERTEXPROCESSING))
            r = D3DERR_INVALIDCALL;
        if (r == D3D_OK && (flags & D3DCREATE_HARDWARE_VERTEXPROCESSING)) {
            Settings& s = settings();
            std::lock_guard<std::mutex> l(s.lock);
            // Without a vertex shader version the adapter offers no hardware vertex processing.
            if (!s.vsVersion) r = D3DERR_NOTAVAILABLE;
        }
        DeviceImpl* d = nullptr;
        if (r == D3D_OK) {
            d = new (std::nothrow) DeviceImpl(focus, flags);
            if (!d) r = E_OUTOFMEMORY;
            else if ((r = d->initialise(params)) != D3D_OK) {
                // Drops the only reference, so the device frees whatever initialise had made and
                // deletes itself.
                d->Release();
                d = nullptr;
            }
        }
        if (out) *out = d;
        // Read after initialise, so the trace shows the size and format that were filled in for
        // the caller, not the zeros that may have been passed.
        const PresentParameters p = params ? *params : PresentParameters{};
        trace("CreateDevice(%u, %u, window %p, 0x%x, %ux%u fmt=%u windowed=%d refresh=%u interval=0x%x) = 0x%08x -> %s",
              adapter, unsigned(type), static_cast<void*>(focus), flags, p.BackBufferWidth, p.BackBufferHeight,
              unsigned(p.BackBufferFormat), p.Windowed, p.FullScreen_RefreshRateInHz, p.PresentationInterval,
              unsigned(r), d ? d->name() : "null");
        return r;
    }

private:
    std::atomic<uint32_t> mRefs{1};
};

} // namespace detail

using namespace detail;

Direct3D* Direct3DCreate9(uint32_t sdkVersion) {
    {
        Settings& s = settings();
        std::lock_guard<std::mutex> l(s.lock);
        // Version 0 does not match the one asked for below, so the call takes the same way as one
        // with a wrong version and returns null.
        if (s.refuseD3D) sdkVersion = 0;
    }
    Direct3D* d = sdkVersion == D3D_SDK_VERSION ? new (std::nothrow) Direct3DImpl : nullptr;
    trace("Direct3DCreate9(%u) = %s", sdkVersion, d ? "ok" : "null");
    return d;
}

// Markers go into the trace only, where they group the calls between them. The 0 is no nesting
// depth.
int perfBeginEvent(uint32_t color, const char* name) {
    trace("BeginEvent(0x%08x, %s)", color, name ? name : "");
    return 0;
}

int perfEndEvent() {
    trace("EndEvent()");
    return 0;
}

void provokeDeviceLoss(uint32_t lostTests) {
    Settings& s = settings();
    std::lock_guard<std::mutex> l(s.lock);
    // A counter instead of a flag: every device compares it with its own last look, and none has
    // to reset it for the others.
    ++s.lossGeneration;
    s.lossTests = lostTests;
}

void setPerPixelClearForTest(bool on) { gPerPixelClear.store(on); }

bool surfaceMemoryForTest(Surface* surface, LockedRect* out) {
    // The checked cast gives null for a foreign surface and for a null pointer alike.
    auto* s = dynamic_cast<SurfaceImpl*>(surface);
    if (!s || !out) return false;
    finishWork();
    // Written out so that the pointer shows the real contents. A later clear may be kept as a
    // value without reaching these bytes, so a test has to ask again after more drawing.
    const Memory& m = s->memNow();
    out->pBits = m.bits;
    out->Pitch = int32_t(m.pitch);
    return true;
}

} // namespace plat::gfx
