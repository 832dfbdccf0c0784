// The Direct3D 9 object and device the renderer draws through, as a
// recording device: there is no GPU, so every object holds real memory
// (textures, surfaces and buffers lock to bytes with pitches), every setter
// keeps state that its getter answers, Clear, StretchRect and
// GetRenderTargetData work on that memory, and every call is recorded in a
// bounded trace (Trace.h). The device checks what a real one refuses:
// locks of memory it does not hand out, scene nesting, and Reset while a
// default-pool object is alive. Loss, failures and query timing are
// provoked through Faults.h; the adapter is described through TestAdapter.h.
//
// Codes and numbers are the values the platform documents. Objects are
// reference counted; a texture's surfaces share their texture's count.
// Calls from any thread are serialised per device.
#pragma once
#include <cstdint>

namespace plat {
struct Window;
}

namespace plat::gfx {

using Result = int32_t;

// The top bit of 0x88760000 makes the signed value negative, which is what failed() tests. The
// code fills the low 16 bits, so it must stay below 0x10000 or it would mix into the upper half.
// For example 2152 is 0x868, giving 0x88760868.
constexpr Result makeError(uint32_t code) { return static_cast<Result>(0x88760000u | code); }

constexpr Result D3D_OK = 0;
// Positive, so succeeded() accepts it. Code that polls a query has to compare with D3D_OK or
// S_FALSE itself, or it would take an answer that is not ready for a finished one.
constexpr Result S_FALSE = 1;
constexpr Result E_FAIL = static_cast<Result>(0x80004005u);
constexpr Result E_NOINTERFACE = static_cast<Result>(0x80004002u);
constexpr Result E_NOTIMPL = static_cast<Result>(0x80004001u);
constexpr Result E_INVALIDARG = static_cast<Result>(0x80070057u);
constexpr Result E_OUTOFMEMORY = static_cast<Result>(0x8007000Eu);
// The top bit is clear, so this is a success code in spite of its shape. A test for equality with
// D3D_OK would treat it as a failure.
constexpr Result D3DOK_NOAUTOGEN = static_cast<Result>(0x0876086Fu);
constexpr Result D3DERR_OUTOFVIDEOMEMORY = makeError(380);
constexpr Result D3DERR_WASSTILLDRAWING = makeError(540);
constexpr Result D3DERR_WRONGTEXTUREFORMAT = makeError(2072);
constexpr Result D3DERR_UNSUPPORTEDCOLOROPERATION = makeError(2073);
constexpr Result D3DERR_UNSUPPORTEDCOLORARG = makeError(2074);
constexpr Result D3DERR_UNSUPPORTEDALPHAOPERATION = makeError(2075);
constexpr Result D3DERR_UNSUPPORTEDALPHAARG = makeError(2076);
constexpr Result D3DERR_TOOMANYOPERATIONS = makeError(2077);
constexpr Result D3DERR_CONFLICTINGTEXTUREFILTER = makeError(2078);
constexpr Result D3DERR_UNSUPPORTEDFACTORVALUE = makeError(2079);
constexpr Result D3DERR_CONFLICTINGRENDERSTATE = makeError(2081);
constexpr Result D3DERR_UNSUPPORTEDTEXTUREFILTER = makeError(2082);
constexpr Result D3DERR_CONFLICTINGTEXTUREPALETTE = makeError(2086);
constexpr Result D3DERR_DRIVERINTERNALERROR = makeError(2087);
constexpr Result D3DERR_NOTFOUND = makeError(2150);
constexpr Result D3DERR_MOREDATA = makeError(2151);
// The platform's two loss codes call for different steps: while DEVICELOST is answered the device
// cannot be reset yet, and DEVICENOTRESET means that Reset may now be tried.
constexpr Result D3DERR_DEVICELOST = makeError(2152);
constexpr Result D3DERR_DEVICENOTRESET = makeError(2153);
constexpr Result D3DERR_NOTAVAILABLE = makeError(2154);
constexpr Result D3DERR_INVALIDDEVICE = makeError(2155);
constexpr Result D3DERR_INVALIDCALL = makeError(2156);
constexpr Result D3DERR_DRIVERINVALIDCALL = makeError(2157);

// Only the sign decides, so the success codes other than D3D_OK pass as well.
constexpr bool succeeded(Result r) { return r >= 0; }
constexpr bool failed(Result r) { return r < 0; }

constexpr uint32_t D3D_SDK_VERSION = 32;

// The first character lands in the lowest byte: 'D','X','T','1' gives 0x31545844. Each char goes
// through uint8_t first, because a negative char widened directly would set the upper bytes, and
// through uint32_t so that the shift by 24 stays unsigned.
constexpr uint32_t makeFourCC(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | uint32_t(uint8_t(b)) << 8 | uint32_t(uint8_t(c)) << 16 | uint32_t(uint8_t(d)) << 24;
}

// The fixed 32-bit type lets small numbers and four-character codes share one enum. Names list
// channels from the highest bit down, so on a little-endian machine A8R8G8B8 lies in memory as B,
// G, R, A, and A8B8G8R8 as R, G, B, A.
enum D3DFORMAT : uint32_t {
    D3DFMT_UNKNOWN = 0,
    D3DFMT_R8G8B8 = 20,
    D3DFMT_A8R8G8B8 = 21,
    D3DFMT_X8R8G8B8 = 22,
    D3DFMT_R5G6B5 = 23,
    D3DFMT_X1R5G5B5 = 24,
    D3DFMT_A1R5G5B5 = 25,
    D3DFMT_A4R4G4B4 = 26,
    D3DFMT_A8 = 28,
    D3DFMT_A2B10G10R10 = 31,
    D3DFMT_A8B8G8R8 = 32,
    D3DFMT_X8B8G8R8 = 33,
    D3DFMT_G16R16 = 34,
    D3DFMT_A2R10G10B10 = 35,
    D3DFMT_A16B16G16R16 = 36,
    D3DFMT_L8 = 50,
    D3DFMT_A8L8 = 51,
    D3DFMT_V8U8 = 60,
    D3DFMT_Q8W8V8U8 = 63,
    D3DFMT_V16U16 = 64,
    D3DFMT_D16 = 80,
    D3DFMT_D24S8 = 75,
    D3DFMT_D24X8 = 77,
    D3DFMT_L16 = 81,
    D3DFMT_INDEX16 = 101,
    D3DFMT_INDEX32 = 102,
    D3DFMT_Q16W16V16U16 = 110,
    D3DFMT_R16F = 111,
    D3DFMT_G16R16F = 112,
    D3DFMT_A16B16G16R16F = 113,
    D3DFMT_R32F = 114,
    D3DFMT_G32R32F = 115,
    D3DFMT_A32B32G32R32F = 116,
    // The DXT formats store blocks of 4x4 texels, 8 bytes each for DXT1 and 16 for DXT3 and DXT5.
    // Sizes have to be worked out in blocks: a DXT1 level 256 texels wide has 64 blocks, 512
    // bytes, in one block row.
    D3DFMT_DXT1 = makeFourCC('D', 'X', 'T', '1'),
    D3DFMT_DXT3 = makeFourCC('D', 'X', 'T', '3'),
    D3DFMT_DXT5 = makeFourCC('D', 'X', 'T', '5'),
    D3DFMT_R2VB = makeFourCC('R', '2', 'V', 'B'),
};

enum D3DRESOURCETYPE : uint32_t {
    D3DRTYPE_SURFACE = 1,
    D3DRTYPE_VOLUME = 2,
    D3DRTYPE_TEXTURE = 3,
    D3DRTYPE_VOLUMETEXTURE = 4,
    D3DRTYPE_CUBETEXTURE = 5,
    D3DRTYPE_VERTEXBUFFER = 6,
    D3DRTYPE_INDEXBUFFER = 7,
};

// The default pool is zero, so a description that was merely zeroed names it. On the platform,
// objects of the other pools survive a Reset and need not be made again.
enum D3DPOOL : uint32_t { D3DPOOL_DEFAULT = 0, D3DPOOL_MANAGED = 1, D3DPOOL_SYSTEMMEM = 2, D3DPOOL_SCRATCH = 3 };

constexpr uint32_t D3DUSAGE_RENDERTARGET = 0x1;
constexpr uint32_t D3DUSAGE_DEPTHSTENCIL = 0x2;
constexpr uint32_t D3DUSAGE_WRITEONLY = 0x8;
constexpr uint32_t D3DUSAGE_DYNAMIC = 0x200;
// The two QUERY bits are questions for CheckDeviceFormat, not usages to create a resource with.
constexpr uint32_t D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING = 0x80000;
constexpr uint32_t D3DUSAGE_QUERY_VERTEXTEXTURE = 0x100000;

constexpr uint32_t D3DLOCK_READONLY = 0x10;
constexpr uint32_t D3DLOCK_NOSYSLOCK = 0x800;
// A promise by the caller not to touch data that earlier draws may still read. It goes with
// appending to a dynamic buffer, and D3DLOCK_DISCARD with starting again at offset 0.
constexpr uint32_t D3DLOCK_NOOVERWRITE = 0x1000;
// The old contents are given up, so the caller must write everything it will later draw from and
// must not read through the pointer.
constexpr uint32_t D3DLOCK_DISCARD = 0x2000;
// Asks for D3DERR_WASSTILLDRAWING in place of a wait. That code is negative, so callers have to
// tell it apart from real failures and try again.
constexpr uint32_t D3DLOCK_DONOTWAIT = 0x4000;

enum D3DMULTISAMPLE_TYPE : uint32_t { D3DMULTISAMPLE_NONE = 0, D3DMULTISAMPLE_2_SAMPLES = 2, D3DMULTISAMPLE_4_SAMPLES = 4 };

enum D3DSWAPEFFECT : uint32_t { D3DSWAPEFFECT_DISCARD = 1, D3DSWAPEFFECT_FLIP = 2, D3DSWAPEFFECT_COPY = 3 };

constexpr uint32_t D3DPRESENT_INTERVAL_DEFAULT = 0;
constexpr uint32_t D3DPRESENT_INTERVAL_ONE = 1;
constexpr uint32_t D3DPRESENT_INTERVAL_TWO = 2;
// The intervals are bits, not counts: three is 4. An interval of n refreshes is 1 << (n - 1), so a
// plain cast from a count would be right for 1 and 2 and wrong for 3.
constexpr uint32_t D3DPRESENT_INTERVAL_THREE = 4;
constexpr uint32_t D3DPRESENT_INTERVAL_IMMEDIATE = 0x80000000u;

enum D3DBACKBUFFER_TYPE : uint32_t { D3DBACKBUFFER_TYPE_MONO = 0 };
enum D3DDEVTYPE : uint32_t { D3DDEVTYPE_HAL = 1, D3DDEVTYPE_REF = 2 };

// Without this flag the platform may switch the calling thread's floating-point unit to single
// precision, which changes the results of double arithmetic elsewhere on that thread.
constexpr uint32_t D3DCREATE_FPU_PRESERVE = 0x2;
constexpr uint32_t D3DCREATE_MULTITHREADED = 0x4;
constexpr uint32_t D3DCREATE_SOFTWARE_VERTEXPROCESSING = 0x20;
// The platform wants one kind of vertex processing chosen at creation, so this flag and the
// software one exclude each other.
constexpr uint32_t D3DCREATE_HARDWARE_VERTEXPROCESSING = 0x40;

constexpr uint32_t D3DCLEAR_TARGET = 0x1;
constexpr uint32_t D3DCLEAR_ZBUFFER = 0x2;
constexpr uint32_t D3DCLEAR_STENCIL = 0x4;

enum D3DTEXTUREFILTERTYPE : uint32_t { D3DTEXF_NONE = 0, D3DTEXF_POINT = 1, D3DTEXF_LINEAR = 2 };

enum D3DQUERYTYPE : uint32_t { D3DQUERYTYPE_EVENT = 8, D3DQUERYTYPE_OCCLUSION = 9 };
// An event query takes only END. An occlusion query takes BEGIN, the draws to be counted, then
// END. Note that END is the lower bit.
constexpr uint32_t D3DISSUE_END = 0x1;
constexpr uint32_t D3DISSUE_BEGIN = 0x2;
// A loop that waits for a query should pass this, since commands still held in a queue might
// otherwise not reach the device, and the answer would not come.
constexpr uint32_t D3DGETDATA_FLUSH = 0x1;

// Only the first and last faces have names. The four between them are the values 1 to 4, reached
// by a cast, which is well defined because the underlying type is fixed.
enum D3DCUBEMAP_FACES : uint32_t { D3DCUBEMAP_FACE_POSITIVE_X = 0, D3DCUBEMAP_FACE_NEGATIVE_Z = 5 };

// Draw calls count primitives, not vertices. For n primitives a triangle list needs 3n vertices, a
// strip or fan n + 2, a line list 2n and a line strip n + 1: ten triangles take 30 vertices as a
// list and 12 as a strip.
enum D3DPRIMITIVETYPE : uint32_t {
    D3DPT_POINTLIST = 1,
    D3DPT_LINELIST = 2,
    D3DPT_LINESTRIP = 3,
    D3DPT_TRIANGLELIST = 4,
    D3DPT_TRIANGLESTRIP = 5,
    D3DPT_TRIANGLEFAN = 6,
};

constexpr uint32_t D3DSGR_NO_CALIBRATION = 0;
// A bit of Caps::Caps2. It is worth testing first, as SetGammaRamp returns nothing and cannot
// report that it had no effect.
constexpr uint32_t D3DCAPS2_FULLSCREENGAMMA = 0x20000;

// Render states the renderer sets; every state id below 256 is kept.
enum RenderState : uint32_t {
    D3DRS_ZENABLE = 7,
    D3DRS_ZWRITEENABLE = 14,
    D3DRS_ALPHATESTENABLE = 15,
    D3DRS_SRCBLEND = 19,
    D3DRS_DESTBLEND = 20,
    D3DRS_CULLMODE = 22,
    D3DRS_ZFUNC = 23,
    D3DRS_ALPHAREF = 24,
    D3DRS_ALPHAFUNC = 25,
    D3DRS_ALPHABLENDENABLE = 27,
    D3DRS_STENCILENABLE = 52,
    D3DRS_STENCILFUNC = 56,
    D3DRS_STENCILREF = 57,
    D3DRS_STENCILMASK = 58,
    D3DRS_STENCILWRITEMASK = 59,
    // A mask of four bits: red 1, green 2, blue 4, alpha 8. So 15 writes all channels, 7 keeps the
    // target's alpha, and 0 turns colour writes off.
    D3DRS_COLORWRITEENABLE = 168,
    D3DRS_BLENDOP = 171,
    D3DRS_SCISSORTESTENABLE = 174,
    D3DRS_SRGBWRITEENABLE = 194,
    // While this is off, alpha is blended with the same factors as colour, those of SRCBLEND and
    // DESTBLEND.
    D3DRS_SEPARATEALPHABLENDENABLE = 206,
};
// One past the highest id, so a table of this size can be indexed by the state id directly.
constexpr uint32_t kRenderStateCount = 256;

enum SamplerState : uint32_t {
    D3DSAMP_ADDRESSU = 1,
    D3DSAMP_ADDRESSV = 2,
    D3DSAMP_ADDRESSW = 3,
    D3DSAMP_MAGFILTER = 5,
    D3DSAMP_MINFILTER = 6,
    D3DSAMP_MIPFILTER = 7,
    D3DSAMP_SRGBTEXTURE = 11,
};
// Ids up to 13 fit when used as an index. Nothing named here uses 0, so that entry is spare.
constexpr uint32_t kSamplerStateCount = 14;

// Samplers 0-15, then the displacement sampler and the four vertex samplers.
constexpr uint32_t D3DDMAPSAMPLER = 256;
constexpr uint32_t D3DVERTEXTEXTURESAMPLER0 = 257;
constexpr uint32_t kPixelSamplers = 16;
// Sixteen and five make 21 slots. The ids jump from 15 to 256, so they cannot index such a table
// directly: in the order given above, 256 falls in slot 16 and 260 in slot 20.
constexpr uint32_t kSamplerSlots = kPixelSamplers + 5;

constexpr uint32_t kMaxStreams = 16;
constexpr uint32_t kMaxRenderTargets = 4;
// Counted in registers of four floats, so 256 registers are 1024 floats. The pixel shader's 224
// are 896.
constexpr uint32_t kVertexShaderConstants = 256;
constexpr uint32_t kPixelShaderConstants = 224;
constexpr uint32_t kBoolConstants = 16;
constexpr uint32_t kIntConstants = 16;
// Combined with a count in the low bits for SetStreamSourceFreq. To draw 100 instances the
// geometry stream gets 0x40000064 and the per-instance stream INSTANCEDATA | 1, 0x80000001. The
// unsigned literals matter, as 2 << 30 does not fit a signed int.
constexpr uint32_t D3DSTREAMSOURCE_INDEXEDDATA = 1u << 30;
constexpr uint32_t D3DSTREAMSOURCE_INSTANCEDATA = 2u << 30;

// Version 3.0 gives 0xFFFE0300, which compares in order with other vertex shader versions as long
// as minor stays below 256. Pixel versions have a different upper half, so the two kinds must not
// be compared with each other.
constexpr uint32_t shaderVersionVS(uint32_t major, uint32_t minor) { return 0xFFFE0000u | major << 8 | minor; }
constexpr uint32_t shaderVersionPS(uint32_t major, uint32_t minor) { return 0xFFFF0000u | major << 8 | minor; }

// Right and bottom lie just outside the area: {0, 0, 64, 32} covers 64 by 32 pixels.
struct Rect {
    int32_t left, top, right, bottom;
};

// Front and Back come last, after Bottom, which matters when a box is initialised by position. The
// far edges are exclusive, as in Rect.
struct Box {
    uint32_t Left, Top, Right, Bottom, Front, Back;
};

// Pitch is the distance in bytes between the starts of two rows and may be larger than the row's
// own data, so copies must go row by row. For block-compressed formats a row is a row of blocks.
struct LockedRect {
    int32_t Pitch;
    void* pBits;
};

// Texel (x, y, z) lies z * SlicePitch + y * RowPitch + x * texel size bytes past pBits. With
// pitches of 16384 and 256 and 4-byte texels, (1, 2, 3) is at 49152 + 512 + 4 = 49668.
struct LockedBox {
    int32_t RowPitch;
    int32_t SlicePitch;
    void* pBits;
};

struct DisplayMode {
    uint32_t Width, Height, RefreshRate;
    D3DFORMAT Format;
};

// Passed by non-const pointer to CreateDevice, Reset and CreateAdditionalSwapChain, since the
// platform may write back values it chose, such as a back buffer size given as 0 for a window.
// Callers should read the sizes after the call.
struct PresentParameters {
    uint32_t BackBufferWidth;
    uint32_t BackBufferHeight;
    D3DFORMAT BackBufferFormat;
    uint32_t BackBufferCount;
    D3DMULTISAMPLE_TYPE MultiSampleType;
    uint32_t MultiSampleQuality;
    D3DSWAPEFFECT SwapEffect;
    Window* hDeviceWindow;
    int32_t Windowed;
    int32_t EnableAutoDepthStencil;
    D3DFORMAT AutoDepthStencilFormat;
    uint32_t Flags;
    // The platform expects 0 here for a windowed device.
    uint32_t FullScreen_RefreshRateInHz;
    uint32_t PresentationInterval;
};

struct SurfaceDesc {
    D3DFORMAT Format;
    D3DRESOURCETYPE Type;
    uint32_t Usage;
    D3DPOOL Pool;
    D3DMULTISAMPLE_TYPE MultiSampleType;
    uint32_t MultiSampleQuality;
    uint32_t Width;
    uint32_t Height;
};

struct VolumeDesc {
    D3DFORMAT Format;
    D3DRESOURCETYPE Type;
    uint32_t Usage;
    D3DPOOL Pool;
    uint32_t Width, Height, Depth;
};

struct BufferDesc {
    D3DFORMAT Format;   // index buffers; vertex buffers hold D3DFMT_UNKNOWN
    D3DRESOURCETYPE Type;
    uint32_t Usage;
    D3DPOOL Pool;
    uint32_t Size;
};

struct Viewport {
    uint32_t X, Y, Width, Height;
    float MinZ, MaxZ;
};

// Entries use the full 16-bit range, so the ramp that changes nothing is i * 257: 0 stays 0 and
// 255 becomes 65535.
struct GammaRamp {
    uint16_t red[256];
    uint16_t green[256];
    uint16_t blue[256];
};

struct AdapterIdentifier {
    char Driver[512];
    char Description[512];
    char DeviceName[32];
    uint32_t VendorId, DeviceId, SubSysId, Revision;
};

struct Caps {
    D3DDEVTYPE DeviceType;
    uint32_t AdapterOrdinal;
    uint32_t Caps2;
    uint32_t MaxTextureWidth, MaxTextureHeight;
    uint32_t MaxVolumeExtent;
    uint32_t MaxStreams;
    uint32_t NumSimultaneousRTs;
    // Holds a value in the form shaderVersionVS builds, so support is tested with >= against, say,
    // shaderVersionVS(3, 0).
    uint32_t VertexShaderVersion;
    uint32_t PixelShaderVersion;
    uint32_t MaxVertexShaderConst;
};

// The fields pack into 8 bytes without padding. Offset is in bytes from the start of a vertex in
// its stream.
struct VertexElement {
    uint16_t Stream;   // 0xFF ends a declaration
    uint16_t Offset;
    uint8_t Type;
    uint8_t Method;
    uint8_t Usage;
    uint8_t UsageIndex;
};
constexpr uint32_t kMaxVertexElements = 64;

class Device;

// The destructor is protected and not virtual, here and in every interface below, so a caller
// cannot delete an object through these pointers and has to end its use with Release.
class Unknown {
public:
    virtual uint32_t AddRef() = 0;
    virtual uint32_t Release() = 0;

protected:
    ~Unknown() = default;
};

class Resource : public Unknown {
public:
    virtual D3DRESOURCETYPE GetType() = 0;
    // As with the platform's other getters that hand out an object, the caller receives a
    // reference of its own and must release it.
    virtual Result GetDevice(Device** out) = 0;

protected:
    ~Resource() = default;
};

class Surface : public Resource {
public:
    virtual Result GetDesc(SurfaceDesc* out) = 0;
    // A null rect means the whole surface; with a rect, pBits points at its top left corner. The
    // pointer is good only until UnlockRect.
    virtual Result LockRect(LockedRect* out, const Rect* rect, uint32_t flags) = 0;
    virtual Result UnlockRect() = 0;

protected:
    ~Surface() = default;
};

// Lets SetTexture and GetTexture handle all three texture kinds. A caller that gets one back
// should ask GetType before casting down.
class BaseTexture : public Resource {
public:
    virtual uint32_t GetLevelCount() = 0;

protected:
    ~BaseTexture() = default;
};

// Level 0 is the largest and each further level halves both sides, never going below 1: level 7 of
// a 256x64 texture is 2x1.
class Texture : public BaseTexture {
public:
    virtual Result GetLevelDesc(uint32_t level, SurfaceDesc* out) = 0;
    // Because the count is shared, a level kept by a caller keeps the whole texture alive, and for
    // a default-pool texture that is enough to block Reset.
    virtual Result GetSurfaceLevel(uint32_t level, Surface** out) = 0;
    virtual Result LockRect(uint32_t level, LockedRect* out, const Rect* rect, uint32_t flags) = 0;
    virtual Result UnlockRect(uint32_t level) = 0;

protected:
    ~Texture() = default;
};

class CubeTexture : public BaseTexture {
public:
    virtual Result GetLevelDesc(uint32_t level, SurfaceDesc* out) = 0;
    virtual Result GetCubeMapSurface(D3DCUBEMAP_FACES face, uint32_t level, Surface** out) = 0;
    virtual Result LockRect(D3DCUBEMAP_FACES face, uint32_t level, LockedRect* out, const Rect* rect, uint32_t flags) = 0;
    virtual Result UnlockRect(D3DCUBEMAP_FACES face, uint32_t level) = 0;

protected:
    ~CubeTexture() = default;
};

// Offers no way to get a level as a Surface, so its texels are reached through LockBox alone and
// it cannot be passed to StretchRect or SetRenderTarget.
class VolumeTexture : public BaseTexture {
public:
    virtual Result GetLevelDesc(uint32_t level, VolumeDesc* out) = 0;
    virtual Result LockBox(uint32_t level, LockedBox* out, const Box* box, uint32_t flags) = 0;
    virtual Result UnlockBox(uint32_t level) = 0;

protected:
    ~VolumeTexture() = default;
};

class VertexBuffer : public Resource {
public:
    virtual Result GetDesc(BufferDesc* out) = 0;
    // Size 0 with offset 0 locks the whole buffer.
    virtual Result Lock(uint32_t offset, uint32_t size, void** out, uint32_t flags) = 0;
    virtual Result Unlock() = 0;

protected:
    ~VertexBuffer() = default;
};

class IndexBuffer : public Resource {
public:
    virtual Result GetDesc(BufferDesc* out) = 0;
    // Offset and size are bytes, not indices: index 100 starts at byte 200 with D3DFMT_INDEX16 and
    // at byte 400 with D3DFMT_INDEX32.
    virtual Result Lock(uint32_t offset, uint32_t size, void** out, uint32_t flags) = 0;
    virtual Result Unlock() = 0;

protected:
    ~IndexBuffer() = default;
};

// Used in a cycle: Issue marks the commands, then GetData is polled on later frames. Issuing the
// query again gives up the earlier answer, so several frames in flight need several queries.
class Query : public Unknown {
public:
    virtual D3DQUERYTYPE GetType() = 0;
    // The number of bytes to provide to GetData for this query type.
    virtual uint32_t GetDataSize() = 0;
    virtual Result Issue(uint32_t flags) = 0;
    // S_FALSE until the answer is ready.
    virtual Result GetData(void* data, uint32_t size, uint32_t flags) = 0;

protected:
    ~Query() = default;
};

class SwapChain : public Unknown {
public:
    virtual Result Present(const Rect* source, const Rect* dest, Window* window, const void* dirtyRegion,
                           uint32_t flags) = 0;
    // The surface handed out carries a reference, which has to be released before the device can
    // be reset.
    virtual Result GetBackBuffer(uint32_t index, D3DBACKBUFFER_TYPE type, Surface** out) = 0;
    virtual Result GetPresentParameters(PresentParameters* out) = 0;

protected:
    ~SwapChain() = default;
};

class VertexDeclaration : public Unknown {
public:
    // Elements up to and including the end element; count in and out.
    virtual Result GetDeclaration(VertexElement* out, uint32_t* count) = 0;

protected:
    ~VertexDeclaration() = default;
};

// Shader programs keep their token stream (up to its end token).
class VertexShader : public Unknown {
public:
    // Size is in bytes and goes both ways: call once with null data to learn it, then again with a
    // buffer of that size.
    virtual Result GetFunction(void* data, uint32_t* size) = 0;

protected:
    ~VertexShader() = default;
};

class PixelShader : public Unknown {
public:
    virtual Result GetFunction(void* data, uint32_t* size) = 0;

protected:
    ~PixelShader() = default;
};

class Device : public Unknown {
public:
    // Meant to be asked once Present reports a loss: wait while it answers D3DERR_DEVICELOST, call
    // Reset on D3DERR_DEVICENOTRESET, and draw again on D3D_OK.
    virtual Result TestCooperativeLevel() = 0;
    virtual Result GetDeviceCaps(Caps* out) = 0;
    virtual Result GetDisplayMode(uint32_t swapChain, DisplayMode* out) = 0;
    // Release default-pool objects first, including surfaces obtained from getters. On the
    // platform a successful Reset also returns device state to its defaults, so any cached copy of
    // that state must be dropped and set again.
    virtual Result Reset(PresentParameters* params) = 0;
    virtual Result Present(const Rect* source, const Rect* dest, Window* window, const void* dirtyRegion) = 0;
    virtual Result GetBackBuffer(uint32_t swapChain, uint32_t index, D3DBACKBUFFER_TYPE type, Surface** out) = 0;
    virtual Result CreateAdditionalSwapChain(PresentParameters* params, SwapChain** out) = 0;
    virtual Result GetSwapChain(uint32_t index, SwapChain** out) = 0;
    virtual void SetGammaRamp(uint32_t swapChain, uint32_t flags, const GammaRamp* ramp) = 0;
    virtual void GetGammaRamp(uint32_t swapChain, GammaRamp* out) = 0;

    // On the platform, 0 levels asks for the full chain down to 1x1: 256x64 gives nine levels.
    virtual Result CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, D3DFORMAT format,
                                 D3DPOOL pool, Texture** out, void** sharedHandle) = 0;
    virtual Result CreateVolumeTexture(uint32_t width, uint32_t height, uint32_t depth, uint32_t levels,
                                       uint32_t usage, D3DFORMAT format, D3DPOOL pool, VolumeTexture** out,
                                       void** sharedHandle) = 0;
    virtual Result CreateCubeTexture(uint32_t edge, uint32_t levels, uint32_t usage, D3DFORMAT format, D3DPOOL pool,
                                     CubeTexture** out, void** sharedHandle) = 0;
    // Length is in bytes. The fvf argument is 0 when the layout comes from a vertex declaration.
    virtual Result CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, D3DPOOL pool, VertexBuffer** out,
                                      void** sharedHandle) = 0;
    virtual Result CreateIndexBuffer(uint32_t length, uint32_t usage, D3DFORMAT format, D3DPOOL pool, IndexBuffer** out,
                                     void** sharedHandle) = 0;
    virtual Result CreateRenderTarget(uint32_t width, uint32_t height, D3DFORMAT format, D3DMULTISAMPLE_TYPE samples,
                                      uint32_t quality, int32_t lockable, Surface** out, void** sharedHandle) = 0;
    virtual Result CreateDepthStencilSurface(uint32_t width, uint32_t height, D3DFORMAT format,
                                             D3DMULTISAMPLE_TYPE samples, uint32_t quality, int32_t discard,
                                             Surface** out, void** sharedHandle) = 0;
    virtual Result CreateOffscreenPlainSurface(uint32_t width, uint32_t height, D3DFORMAT format, D3DPOOL pool,
                                               Surface** out, void** sharedHandle) = 0;
    // Without an output pointer: whether queries of the type can be made.
    virtual Result CreateQuery(D3DQUERYTYPE type, Query** out) = 0;
    // No count is passed, so the array must finish with the end element or reading would run past
    // it.
    virtual Result CreateVertexDeclaration(const VertexElement* elements, VertexDeclaration** out) = 0;
    // The length is not passed either here or for pixel shaders; it follows from the end token,
    // which the stream must therefore contain.
    virtual Result CreateVertexShader(const uint32_t* function, VertexShader** out) = 0;
    virtual Result CreatePixelShader(const uint32_t* function, PixelShader** out) = 0;

    // Copies between surfaces of one format: the whole of depth surfaces,
    // and only outside a scene.
    virtual Result StretchRect(Surface* source, const Rect* sourceRect, Surface* dest, const Rect* destRect,
                               D3DTEXTUREFILTERTYPE filter) = 0;
    // A render target into a system-memory surface of its size and format.
    virtual Result GetRenderTargetData(Surface* renderTarget, Surface* dest) = 0;

    // Setting target 0 makes the platform reset the viewport to the whole surface, so SetViewport
    // belongs after it. A null surface unbinds targets 1 to 3, but target 0 must stay bound.
    virtual Result SetRenderTarget(uint32_t index, Surface* surface) = 0;
    virtual Result GetRenderTarget(uint32_t index, Surface** out) = 0;
    virtual Result SetDepthStencilSurface(Surface* surface) = 0;
    virtual Result GetDepthStencilSurface(Surface** out) = 0;
    // Must be paired with EndScene; a second BeginScene before that is refused.
    virtual Result BeginScene() = 0;
    virtual Result EndScene() = 0;
    // Writes the bound targets within the viewport (and the rectangles).
    virtual Result Clear(uint32_t count, const Rect* rects, uint32_t flags, uint32_t color, float z,
                         uint32_t stencil) = 0;
    virtual Result SetViewport(const Viewport* viewport) = 0;
    virtual Result GetViewport(Viewport* out) = 0;
    virtual Result SetScissorRect(const Rect* rect) = 0;
    virtual Result GetScissorRect(Rect* out) = 0;
    virtual Result SetRenderState(uint32_t state, uint32_t value) = 0;
    virtual Result GetRenderState(uint32_t state, uint32_t* out) = 0;
    virtual Result SetSamplerState(uint32_t sampler, uint32_t state, uint32_t value) = 0;
    virtual Result GetSamplerState(uint32_t sampler, uint32_t state, uint32_t* out) = 0;
    // A null texture clears the slot. Do this before rendering into a texture that is still bound,
    // as it must not be read and written at once.
    virtual Result SetTexture(uint32_t sampler, BaseTexture* texture) = 0;
    virtual Result GetTexture(uint32_t sampler, BaseTexture** out) = 0;
    // Offset and stride are in bytes.
    virtual Result SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t offset, uint32_t stride) = 0;
    virtual Result GetStreamSource(uint32_t stream, VertexBuffer** out, uint32_t* offset, uint32_t* stride) = 0;
    // The setting stays with the stream, so after an instanced draw it has to go back to 1 or
    // later draws would read the stream wrongly.
    virtual Result SetStreamSourceFreq(uint32_t stream, uint32_t setting) = 0;
    virtual Result GetStreamSourceFreq(uint32_t stream, uint32_t* out) = 0;
    virtual Result SetIndices(IndexBuffer* buffer) = 0;
    virtual Result GetIndices(IndexBuffer** out) = 0;
    virtual Result SetVertexDeclaration(VertexDeclaration* declaration) = 0;
    virtual Result GetVertexDeclaration(VertexDeclaration** out) = 0;
    virtual Result SetVertexShader(VertexShader* shader) = 0;
    virtual Result GetVertexShader(VertexShader** out) = 0;
    virtual Result SetPixelShader(PixelShader* shader) = 0;
    virtual Result GetPixelShader(PixelShader** out) = 0;
    // Counts registers, not floats: start 4 with count4 3 reads 12 floats into registers 4 to 6.
    // Start plus count must not pass kVertexShaderConstants.
    virtual Result SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count4) = 0;
    virtual Result GetVertexShaderConstantF(uint32_t start, float* out, uint32_t count4) = 0;
    virtual Result SetVertexShaderConstantI(uint32_t start, const int32_t* data, uint32_t count4) = 0;
    virtual Result SetVertexShaderConstantB(uint32_t start, const int32_t* data, uint32_t count) = 0;
    virtual Result GetVertexShaderConstantI(uint32_t start, int32_t* out, uint32_t count4) = 0;
    virtual Result GetVertexShaderConstantB(uint32_t start, int32_t* out, uint32_t count) = 0;
    // The same layout as for vertex shaders but with the smaller limit, kPixelShaderConstants, so
    // a range that is valid there may be too long here.
    virtual Result SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count4) = 0;
    virtual Result GetPixelShaderConstantF(uint32_t start, float* out, uint32_t count4) = 0;
    virtual Result SetPixelShaderConstantI(uint32_t start, const int32_t* data, uint32_t count4) = 0;
    virtual Result SetPixelShaderConstantB(uint32_t start, const int32_t* data, uint32_t count) = 0;
    virtual Result GetPixelShaderConstantI(uint32_t start, int32_t* out, uint32_t count4) = 0;
    virtual Result GetPixelShaderConstantB(uint32_t start, int32_t* out, uint32_t count) = 0;

    // Draws are recorded with the state they use.
    virtual Result DrawPrimitive(D3DPRIMITIVETYPE type, uint32_t startVertex, uint32_t primitiveCount) = 0;
    // The base is added to each index after it is read, and minIndex and vertexCount bound the
    // range before that. With base 100, minIndex 0, vertexCount 4, startIndex 6 and two listed
    // triangles, indices 6 to 11 are read and vertices 100 to 103 used.
    virtual Result DrawIndexedPrimitive(D3DPRIMITIVETYPE type, int32_t baseVertex, uint32_t minIndex,
                                        uint32_t vertexCount, uint32_t startIndex, uint32_t primitiveCount) = 0;
    // Reads vertices straight from the caller's memory: a strip of two triangles with stride 20
    // takes 4 * 20 = 80 bytes. The platform leaves stream 0 unbound afterwards, so set it again
    // before the next buffered draw.
    virtual Result DrawPrimitiveUP(D3DPRIMITIVETYPE type, uint32_t primitiveCount, const void* vertices,
                                   uint32_t stride) = 0;

protected:
    ~Device() = default;
};

class Direct3D : public Unknown {
public:
    virtual uint32_t GetAdapterCount() = 0;
    virtual Result GetAdapterIdentifier(uint32_t adapter, uint32_t flags, AdapterIdentifier* out) = 0;
    virtual uint32_t GetAdapterModeCount(uint32_t adapter, D3DFORMAT format) = 0;
    // Valid modes run from 0 to GetAdapterModeCount - 1, asked with the same format.
    virtual Result EnumAdapterModes(uint32_t adapter, D3DFORMAT format, uint32_t mode, DisplayMode* out) = 0;
    virtual Result GetAdapterDisplayMode(uint32_t adapter, DisplayMode* out) = 0;
    virtual Result CheckDeviceFormat(uint32_t adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, uint32_t usage,
                                     D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) = 0;
    virtual Result GetDeviceCaps(uint32_t adapter, D3DDEVTYPE type, Caps* out) = 0;
    // The new device is returned with a reference owned by the caller. The focus window is
    // separate from hDeviceWindow in the parameters, which names the window to present into.
    virtual Result CreateDevice(uint32_t adapter, D3DDEVTYPE type, Window* focusWindow, uint32_t flags,
                                PresentParameters* params, Device** out) = 0;

protected:
    ~Direct3D() = default;
};

// Null for another SDK version (or when a test refuses the object).
Direct3D* Direct3DCreate9(uint32_t sdkVersion);

// The frame outputs write the next presented frame as a picture whatever
// its number, and never drop it: it replaces a picture still waiting for
// the writer (a new screen shows in the pictures however slow the drawing).
void pictureNextPresent();

// Named ranges of calls, kept in the trace.
int perfBeginEvent(uint32_t color, const char* name);
// Closes the range opened last, as ranges nest. Each begin needs its end on every path, early
// returns included, or later calls would be grouped under the wrong name.
int perfEndEvent();

} // namespace plat::gfx
