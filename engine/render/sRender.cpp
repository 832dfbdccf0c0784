// The render system: construction, device creation, adapter capabilities,
// gamma and DAC correction, configuration items and the property page.
#include "engine/render/sRender.h"

#include "engine/app/sApp.h"
#include "engine/app/sMain.h"
#include "engine/app/sUnit.h"
#include "engine/core/KxAllocator.h"
#include "engine/core/KxFatal.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxRegistry.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/nDrawVertexBuffer.h"
#include "engine/scene/nDrawScene.h"
#include "engine/scene/sShader2.h"
#include "platform/base/Sync.h"
#include "platform/base/System.h"
#include "platform/base/Thread.h"
#include "platform/gfx/Gfx.h"
#include "platform/window/Window.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

// Creates the Direct3D 9 device and owns what a frame needs around it: back buffer, scene, command
// buffers, transient vertex and index buffers, and the render thread. The constructor publishes
// the single instance, then builds the device, then the textures and buffers, and registers the
// configuration items and resumes the thread last; the destructor joins the thread before freeing
// what the thread may use, and releases the device only after its resources. Most setters only
// store a value and raise a bit in mChangeFlags or set mGammaDirty, so the rebuilding is left to
// whoever reads those marks. The configuration items and the property page reach the same state
// through captureless callbacks, going through the setters where a change must be announced.
KX_IMPLEMENT_CLASS_FLAGS(sRender, cSystem, "sRender", 0)

using namespace plat::gfx;

namespace {

// Set early in the constructor and cleared by the destructor, so IRender() returns null outside
// that span.
constinit sRender* gRender = nullptr;

// registerItems casts the resolution and refresh rate lists to sApp::EnumValue. This catches a
// difference in size only; the order and types of the members must be kept alike by hand.
static_assert(sizeof(sRender::ValueEntry) == sizeof(sApp::EnumValue));

// Each name table ends with a null name. A new entry must go before that terminator, and its
// number is the value handed to the matching setter.
const sApp::EnumValue kHdr[] = {{"NONE", 0}, {"DEFAULT", 1}, {"FLOAT", 2}, {"COLORCLAMP", 3}, {"NONLINEAR", 4},
                                {"SEPARATE", 5}, {nullptr, 0}};
const sApp::EnumValue kAntiAlias[] = {{"NONE", 0}, {"MSAA2X", 1}, {"MSAA4X", 2}, {nullptr, 0}};
const sApp::EnumValue kAspect[] = {{"DEFAULT", 0}, {"4:3", 1}, {"16:9", 2}, {"16:10", 3}, {nullptr, 0}};
const sApp::EnumValue kLight[] = {{"MONOCHROME_SPECULAR", 0}, {"APPROXIMATE_SPECULAR", 1}, {"SEPARATE_SPECULAR", 2},
                                  {nullptr, 0}};
const sApp::EnumValue kLightHdr[] = {{"INTEGER", 0}, {"FLOAT", 1}, {"FLOAT_PRECISION", 2}, {"INTEGER_LOG", 3},
                                     {nullptr, 0}};

// ---- the DAC curves ----

// The two curves' values at their telling rows; between them each curve is
// a monotone cubic through these rows (the rows themselves are exact).
constexpr uint32_t kDacRows[8] = {0, 1, 64, 256, 512, 768, 1020, 1023};
// One line per curve, one column per entry of kDacRows. The values must not fall from left to
// right, or the curve between the rows stops being monotone.
constexpr float kDacValues[2][8] = {
    {0.0f, 0.00024f, 0.02344f, 0.18945f, 0.45215f, 0.72461f, 0.99902f, 1.0f},
    {0.0f, 0.00293f, 0.12305f, 0.31055f, 0.54785f, 0.77734f, 0.99902f, 1.0f},
};

// Expands the eight known rows of both curves into full tables by cubic Hermite interpolation. The
// slopes at the rows are limited first, so the cubic cannot overshoot between two rows.
struct DacCurves {
    float v[2][sRender::kDacWidth];
    DacCurves() {
        for (int c = 0; c < 2; ++c) {
            // Must equal the column count of kDacRows and kDacValues; the arrays of 7 segment
            // slopes and 8 row slopes depend on it too.
            const int n = 8;
            double d[7], m[8];
            // Slope of the straight line across each segment. For the first curve between rows 256
            // and 512 this is (0.45215 - 0.18945) / 256, about 0.001026.
            for (int k = 0; k < n - 1; ++k)
                d[k] = (double(kDacValues[c][k + 1]) - kDacValues[c][k]) / double(kDacRows[k + 1] - kDacRows[k]);
            // The end rows have a neighbour on one side only, so they take the slope of their
            // single segment.
            m[0] = d[0];
            m[n - 1] = d[n - 2];
            // An inner row takes the mean of its two segment slopes. If these differ in sign or
            // one is zero, the row is a peak, a valley or the edge of a flat stretch, and only
            // slope 0 avoids an overshoot there.
            for (int k = 1; k < n - 1; ++k) m[k] = d[k - 1] * d[k] <= 0 ? 0.0 : (d[k - 1] + d[k]) / 2;
            for (int k = 0; k < n - 1; ++k) {
                // A flat segment needs slope 0 at both ends to stay flat. Leaving here also avoids
                // the division by d[k] below.
                if (d[k] == 0) {
                    m[k] = m[k + 1] = 0;
                    continue;
                }
                // a and b are the end slopes relative to the segment's own slope. The cubic stays
                // monotone while the point (a, b) lies within a circle of radius 3, hence the test
                // against 9.
                const double a = m[k] / d[k], b = m[k + 1] / d[k], s = a * a + b * b;
                if (s > 9) {
                    // Scales both slopes back onto that circle. With a = 4 and b = 3, s is 25 and
                    // t is 0.6, giving 2.4 and 1.8, whose squares add up to 9.
                    const double t = 3 / std::sqrt(s);
                    m[k] = t * a * d[k];
                    m[k + 1] = t * b * d[k];
                }
            }
            for (int k = 0; k < n - 1; ++k) {
                const double x0 = kDacRows[k], h = double(kDacRows[k + 1]) - x0;
                // Half-open range: the row at the upper end belongs to the next segment, so no
                // index is written twice and the very last one is left for after the loop.
                for (uint32_t i = kDacRows[k]; i < kDacRows[k + 1]; ++i) {
                    const double t = (i - x0) / h, t2 = t * t, t3 = t2 * t;
                    // Hermite form, with the slopes scaled by the segment length h. For the first
                    // curve at i = 384, t is 0.5: the mean of 0.18945 and 0.45215 is 0.3208, and
                    // the slope terms take off about 0.0032, giving roughly 0.3176.
                    const double y = (2 * t3 - 3 * t2 + 1) * kDacValues[c][k] + (t3 - 2 * t2 + t) * h * m[k] +
                                     (-2 * t3 + 3 * t2) * kDacValues[c][k + 1] + (t3 - t2) * h * m[k + 1];
                    // At a row the table value is stored directly, so no rounding from the double
                    // arithmetic can disturb it.
                    v[c][i] = i == kDacRows[k] ? kDacValues[c][k] : float(y);
                }
            }
            // The segment loops stop short of the last row, so its value is set here.
            v[c][sRender::kDacWidth - 1] = kDacValues[c][n - 1];
        }
    }
};

// The tables are computed on the first call and kept. Initialization of a local static is
// thread-safe, so first calls from two threads still build them once.
const DacCurves& dacCurves() {
    static const DacCurves curves;
    return curves;
}

// Being noreturn, it lets callers use the pointer right after the check without an else branch.
[[noreturn]] void allocationFailed(const char* member) { raiseFatalError("ERR08 : Memory overrun. (%s)", member); }

// Makes one plain function per member pointer, so a property node can store it as a getter. The
// object pointer must really be an sRender, since the cast from void* checks nothing.
template <auto Member>
uint32_t getU32(void* o, uint32_t) {
    return static_cast<uint32_t>(static_cast<sRender*>(o)->*Member);
}

// Builds an accessor node whose reads and writes go through functions, so that a change made from
// the configuration runs the setter and its change flag. The node holds the sRender pointer as its
// object.
KxPropertyNode enumNode(sRender* r, const char* name, KxPropAccess::GetU32 get, KxPropAccess::SetU32 set) {
    KxPropertyNode n;
    n.initAccessor(r, PT_S32, name, kxPropFn(get), kxPropFn(set), 0, nullptr, nullptr);
    return n;
}

KxPropertyNode boolNode(sRender* r, const char* name, KxPropAccess::GetU8 get, KxPropAccess::SetU8 set) {
    KxPropertyNode n;
    n.initAccessor(r, PT_BOOL, name, kxPropFn(get), kxPropFn(set), 0, nullptr, nullptr);
    return n;
}

// Condition passed with the FullScreen and RefreshRate items; it reads mFullScreenEnable at the
// time of the call.
bool fullScreenAllowed(void* o) { return static_cast<sRender*>(o)->mFullScreenEnable != 0; }

} // namespace

sRender* IRender() { return gRender; }

// Curves are numbered from 1, matching the mDACCorrect modes 1 and 2, so curve 1 reads v[0]. An
// unknown curve or an index past the table gives 0 rather than a clamped value.
float sRender::dacCurve(uint32_t curve, uint32_t index) {
    if (curve < 1 || curve > 2 || index >= kDacWidth) return 0.0f;
    return dacCurves().v[curve - 1][index];
}

// ---- construction ----

sRender::sRender(uint32_t flags, uint32_t commandBytes, uint32_t vertexBytes, uint32_t indexBytes, uint32_t hdr,
                 uint32_t antiAlias, uint32_t sceneAttribute) {
    mOwnLock = 1;   // the render lock is taken on every guarded operation
    // A null name ends a list, so both lists are valid and empty until display modes are
    // enumerated.
    mResolutionList[0] = {nullptr, 0};
    mRefreshRateList[0] = {nullptr, 0};
    mFrameTimer.reset();
    mScreenSize = mDisplaySize = {1280, 720};
    // From here on IRender() returns this object, although the device and most members do not
    // exist yet. Code reached from the rest of the constructor must allow for that.
    gRender = this;
    mCreateFlags = flags;
    mSRGB = !(flags & CREATE_NO_SRGB);
    // Bit 3 of the flags gives the default for vertical sync: 0x08 yields 1. createDevice uses it
    // only when the registry has no VSYNC entry.
    mPresentInterval = (flags >> 3) & 1;
    mGamma = 1.0f;
    mGammaDirty = 1;
    mRefreshRate = 60.0f;
    mHDR = hdr;
    mAntiAlias = antiAlias;
    mSceneAttribute = sceneAttribute;
    mFullScreen = 1;

    // These arrays and the command buffers come from the class allocator, and the destructor must
    // return them to the same one.
    KxAllocator* a = DTI.getAllocator();
    mReleaseCapacity = kReleaseListSize;
    mListenerCapacity = kMaxListeners;
    mSharedTextureCapacity = kMaxSharedTextures;
    mpReleaseList = static_cast<nDraw::Resource**>(a->alloc(mReleaseCapacity * sizeof(void*), 16));
    mpListeners = static_cast<KxObject**>(a->alloc(mListenerCapacity * sizeof(void*), 16));
    mpSharedTextures = static_cast<SharedTexture*>(a->alloc(mSharedTextureCapacity * sizeof(SharedTexture), 16));
    if (!mpReleaseList) allocationFailed("mReleaseList");
    if (!mpListeners) allocationFailed("mListeners");
    if (!mpSharedTextures) allocationFailed("mSharedTextures");

    // Comes before the textures and buffers below, and also fills mAdapterDesc, which is used when
    // the items are registered.
    createDevice(flags);

    // A one-row texture as wide as the DAC curves. It is only created here; applyGamma writes its
    // texels, and mGammaDirty was set above to mark that as outstanding.
    mpDACTable = nDraw::Texture::createEx(kDacWidth, 1, 1, 1, 39, nDraw::Buffer::USAGE_DEFAULT, 0, nullptr, nullptr);
    if (!mpDACTable) allocationFailed("mpDACTable");

    // commandBytes covers both command buffers together, so 4 MB gives two of 2 MB each.
    mDrawBufferSize = commandBytes / 2;
    for (uint32_t i = 0; i < 2; ++i) {
        // A size of 0 still asks for 16 bytes, so that the null test below means a failed
        // allocation and nothing else.
        mpDrawBuffer[i] = a->alloc(mDrawBufferSize ? mDrawBufferSize : 16, 16);
        if (!mpDrawBuffer[i]) allocationFailed("mpDrawBuffer");
        mpItems[i] = static_cast<cDraw::CommandItem*>(a->alloc(kItemCount * sizeof(cDraw::CommandItem), 16));
        if (!mpItems[i]) allocationFailed("command items");
    }
    mDrawBufferPt = 0;

    mKickEvent = new (std::nothrow) plat::Event(false, false);
    mDoneEvent = new (std::nothrow) plat::Event(false, false);
    if (!mKickEvent || !mDoneEvent) allocationFailed("mKickEvent");
    mRenderThread = plat::createThread(&sRender::renderThreadEntry, this, 0, &mRenderThreadId);

    mTempVertexBufSize = vertexBytes;
    // Kept in units of two bytes, unlike the vertex size, which is in bytes. An indexBytes of 4097
    // gives 2048 units, and each index buffer is then created with 4096 bytes.
    mTempIndexBufSize = indexBytes / 2;
    for (uint32_t i = 0; i < 3; ++i) {
        mpTempVertexBuffer[i] = new nDraw::VertexBuffer(mTempVertexBufSize, nDraw::Buffer::USAGE_DYNAMIC, nullptr);
        if (!mpTempVertexBuffer[i]) allocationFailed("mpTempVertexBuffer");
        mpTempIndexBuffer[i] = new nDraw::IndexBuffer(mTempIndexBufSize * 2, nDraw::Buffer::USAGE_DYNAMIC, nullptr);
        if (!mpTempIndexBuffer[i]) allocationFailed("mpTempIndexBuffer");
    }

    // Without an application object there is nowhere to register, and registerItems uses IApp()
    // unchecked, so it must be called only inside this test.
    if (sApp* app = IApp()) {
        app->setGroupDescription(sApp::GROUP_GRAPHICS | sApp::GROUP_DISPLAY, mAdapterDesc);
        registerItems();
    }
    // Kept as the last step, when the events, command buffers and temporary buffers that the
    // thread may touch all exist.
    if (mRenderThread) plat::resumeThread(mRenderThread);
}

void sRender::fillPresentParameters(void* out, bool fullScreen, uint32_t refresh) const {
    // out must point to a PresentParameters; it is reset as a whole first, so nothing of an
    // earlier use survives.
    auto* p = static_cast<PresentParameters*>(out);
    *p = PresentParameters{};
    // Full screen takes the chosen back buffer size and the given refresh rate. Windowed mode
    // follows the screen size and must pass a rate of 0, as Direct3D 9 requires.
    const size bb = fullScreen ? mBackBufferSize : mScreenSize;
    p->BackBufferWidth = uint32_t(bb.width);
    p->BackBufferHeight = uint32_t(bb.height);
    p->BackBufferFormat = D3DFMT_A8R8G8B8;
    p->BackBufferCount = 1;
    p->MultiSampleType = D3DMULTISAMPLE_NONE;
    p->SwapEffect = D3DSWAPEFFECT_DISCARD;
    // With no device window named, Direct3D presents to the focus window given to CreateDevice.
    p->hDeviceWindow = nullptr;
    p->Windowed = fullScreen ? 0 : 1;
    // Direct3D makes no depth buffer of its own; depth surfaces have to be bound explicitly.
    p->EnableAutoDepthStencil = 0;
    p->Flags = 0;
    p->FullScreen_RefreshRateInHz = fullScreen ? refresh : 0;
    // Intervals 2 and 3 present at every retrace too.
    p->PresentationInterval = mPresentInterval == 0 ? D3DPRESENT_INTERVAL_IMMEDIATE : D3DPRESENT_INTERVAL_ONE;
}

void sRender::createDevice(uint32_t flags) {
    // No profiling tool can attach to the recording device: the guard never trips.
    sApp* app = IApp();
    // Stands in when there is no application, so that the reads below need no separate path.
    KxRegistry local;
    KxRegistry& reg = app ? app->getRegistry() : local;
    mSLI = reg.getBool("GRAPHICS", "SLI", false);
    mStereo = reg.getBool("GRAPHICS", "Stereo", false);
    // A cabinet whose drawing is slower than its frames keeps its pace with frame skip on.
    mFrameSkip = reg.getBool("GRAPHICS", "mFrameSkip", mFrameSkip);
    mFullScreenEnable = 1;
    mSkinningBorder = 0;
    mFullScreen = reg.getBool("DISPLAY", "FullScreen", true);
    // The count found by sMain is preferred; the platform is asked only when sMain does not exist.
    // With one processor, or with CREATE_NO_THREAD, parallel rendering starts off.
    const uint32_t processors = IMain() ? IMain()->mCPULogicalProcessorNum : plat::processorCount();
    mParallelRendering = processors > 1 && !(flags & CREATE_NO_THREAD);
    // Reduces the interval to 0 or 1, with the value from the creation flags as the default.
    mPresentInterval = reg.getBool("DISPLAY", "VSYNC", mPresentInterval != 0) ? 1 : 0;
    mPresentThreshold = 0;
    // Full screen starts at 1920 x 1080. In a window the client area decides; its right and bottom
    // serve directly as width and height. With neither, the 1280 x 720 set by the constructor
    // stays.
    if (mFullScreen) {
        mScreenSize = {1920, 1080};
    } else if (app && app->getWindowHandle()) {
        const plat::WindowRect c = plat::getClientRect(app->getWindowHandle());
        mScreenSize = {c.right, c.bottom};
    }

    mpD3D = Direct3DCreate9(D3D_SDK_VERSION);
    // Direct3DCreate9 returns null instead of an error code, so there is no result for checkResult
    // to examine.
    if (!mpD3D) raiseFatalError("ERR05 : Failed to initialize DirectX9.");
    mD3DAdapter = 0;
    mD3DDeviceType = D3DDEVTYPE_HAL;
    plat::gfx::DisplayMode d3ddm{};
    checkResult(mpD3D->GetAdapterDisplayMode(mD3DAdapter, &d3ddm),
                "getCore()->GetAdapterDisplayMode(mD3DAdapter, &d3ddm)");

    if (mPresentInterval >= 4) mPresentInterval = 0;
    mRefreshRate = 60.0f;
    // Must precede fillPresentParameters, which reads this size in full screen mode.
    mBackBufferSize = mScreenSize;
    enumerateDisplayModes();
    PresentParameters d3dpp{};
    fillPresentParameters(&d3dpp, mFullScreen, d3ddm.RefreshRate);
    mPresentRect = {0, 0, mScreenSize.width, mScreenSize.height};
    // Needed before the version tests and the choice of vertex processing, both of which use the
    // versions read here.
    readAdapterCaps();
    // The major version is in the high byte and the minor in the low one: 0x0300 splits into 3 and
    // 0.
    const uint32_t psMajor = mPixelShaderVersion >> 8, psMinor = mPixelShaderVersion & 0xFF;
    const uint32_t vsMajor = mVertexShaderVersion >> 8, vsMinor = mVertexShaderVersion & 0xFF;
    if (psMajor < 3) raiseFatalError("ERR06 : Unsupported pixel shader version detected. %x.%x", psMajor, psMinor);
    // A vertex shader version of 0 is let through on purpose: it means no hardware vertex shaders,
    // and the device is then created with software vertex processing.
    if (mVertexShaderVersion && vsMajor < 3)
        raiseFatalError("ERR07 : Unsupported vertex shader version detected. %x.%x", vsMajor, vsMinor);

    plat::Window* window = app ? app->getWindowHandle() : nullptr;
    // The two branches differ only in hardware or software vertex processing. FPU_PRESERVE keeps
    // Direct3D from lowering the calling thread's floating-point precision, and MULTITHREADED
    // makes the device guard its calls with its own lock.
    if (mVertexShaderVersion) {
        checkResult(mpD3D->CreateDevice(mD3DAdapter, D3DDEVTYPE(mD3DDeviceType), window,
                                        D3DCREATE_FPU_PRESERVE | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                                            D3DCREATE_MULTITHREADED,
                                        &d3dpp, &mpDevice),
                    "getCore()->CreateDevice(mD3DAdapter, mD3DDeviceType,IApp->getWindowHandle(), "
                    "D3DCREATE_FPU_PRESERVE | D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED , "
                    "&d3dpp, &mpDevice)");
    } else {
        checkResult(mpD3D->CreateDevice(mD3DAdapter, D3DDEVTYPE(mD3DDeviceType), window,
                                        D3DCREATE_FPU_PRESERVE | D3DCREATE_SOFTWARE_VERTEXPROCESSING |
                                            D3DCREATE_MULTITHREADED,
                                        &d3dpp, &mpDevice),
                    "getCore()->CreateDevice(mD3DAdapter, mD3DDeviceType,IApp->getWindowHandle(), "
                    "D3DCREATE_FPU_PRESERVE | D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED , "
                    "&d3dpp, &mpDevice)");
    }
    // A result the checker lets pass still leaves no device to draw with.
    if (!mpDevice) raiseFatalError("ERR05 : Failed to initialize DirectX9.");

    mpBackBuffer = newBackBufferTexture();
    if (mFullScreen) {
        // The registry value is taken back to windowed first, so that setFullScreen(true) is asked
        // for a real change and not for the state already recorded.
        mFullScreen = 0;
        setFullScreen(true);
    }
    // Last, because the targets are sized from mScreenSize and need the device.
    createDrawTargets();
}

nDraw::Texture* sRender::newBackBufferTexture() {
    // The format follows mSRGB: 40 with sRGB, 39 without. The caller takes over the reference; the
    // one kept in mpBackBuffer is released by the destructor.
    const size target = getTargetSize();
    auto* t = new nDraw::Texture(uint32_t(target.width), uint32_t(target.height), mSRGB ? 40 : 39);
    if (!t) allocationFailed("mpBackBuffer");
    return t;
}

void sRender::readAdapterCaps() {
    // Everything is cleared first, since the capability flags below are only ever added with |=.
    std::memset(mAdapterDesc, 0, sizeof mAdapterDesc);
    mVertexShaderVersion = mPixelShaderVersion = 0;
    mGammaRamp = 0;
    mVertexTextureFlags = mRenderTargetBlend = 0;
    AdapterIdentifier id{};
    checkResult(mpD3D->GetAdapterIdentifier(mD3DAdapter, 0, &id), "getCore()->GetAdapterIdentifier(mD3DAdapter,0,&id)");
    // At most 255 characters are copied, even from a description without a terminator, and
    // snprintf keeps the result within mAdapterDesc.
    std::snprintf(mAdapterDesc, sizeof mAdapterDesc, "%.255s", id.Description);
    Caps caps{};
    checkResult(mpD3D->GetDeviceCaps(mD3DAdapter, D3DDEVTYPE(mD3DDeviceType), &caps),
                "getCore()->GetDeviceCaps(adapter,devicetype,&caps)");
    // Direct3D marks the shader type in the upper half: vertex shader 3.0 is reported as
    // 0xFFFE0300, and the mask leaves 0x0300 for the comparisons in createDevice.
    mVertexShaderVersion = uint16_t(caps.VertexShaderVersion & 0xFFFF);
    mPixelShaderVersion = uint16_t(caps.PixelShaderVersion & 0xFFFF);
    mGammaRamp = 1;
    // Asks whether a format can be used in the given way on an X8R8G8B8 display. Any result other
    // than D3D_OK counts as unsupported, not as an error.
    auto check = [&](uint32_t usage, D3DRESOURCETYPE type, D3DFORMAT format) {
        return mpD3D->CheckDeviceFormat(mD3DAdapter, D3DDEVTYPE(mD3DDeviceType), D3DFMT_X8R8G8B8, usage, type, format) ==
               D3D_OK;
    };
    if (check(D3DUSAGE_QUERY_VERTEXTEXTURE, D3DRTYPE_TEXTURE, D3DFMT_A16B16G16R16F)) mVertexTextureFlags |= VTEX_A16B16G16R16F;
    if (check(D3DUSAGE_QUERY_VERTEXTEXTURE, D3DRTYPE_TEXTURE, D3DFMT_R32F)) mVertexTextureFlags |= VTEX_R32F;
    if (check(D3DUSAGE_QUERY_VERTEXTEXTURE, D3DRTYPE_TEXTURE, D3DFMT_A32B32G32R32F)) mVertexTextureFlags |= VTEX_A32B32G32R32F;
    // R2VB is a vendor format code, not an ordinary surface format; support is detected by whether
    // the driver accepts the code at all.
    if (check(0, D3DRTYPE_SURFACE, D3DFMT_R2VB)) mVertexTextureFlags |= VTEX_R2VB;
    // A format gets its blend flag only if it passes both queries: usable as a render target, and
    // able to blend after the pixel shader.
    for (const auto& [format, flag] : {std::pair{D3DFMT_A8R8G8B8, RTBLEND_A8R8G8B8},
                                        std::pair{D3DFMT_A16B16G16R16F, RTBLEND_A16B16G16R16F}})
        if (check(D3DUSAGE_RENDERTARGET, D3DRTYPE_SURFACE, format) &&
            check(D3DUSAGE_RENDERTARGET | D3DUSAGE_QUERY_POSTPIXELSHADER_BLENDING, D3DRTYPE_SURFACE, format))
            mRenderTargetBlend |= flag;
}

// ---- gamma and DAC correction ----

void sRender::applyGamma(float exponent) {
    if (!mpDACTable) allocationFailed("mpDACTable");
    // If the lock gives no memory, the table keeps its old contents and the gamma ramp below is
    // still set.
    const nDraw::Texture::LockInfo l = mpDACTable->lock(0, 0, nullptr);
    if (l.pData) {
        auto* texels = static_cast<uint32_t*>(l.pData);
        const uint32_t n = mpDACTable->getWidth();
        for (uint32_t i = 0; i < n; ++i) {
            // Maps the texel index to 0 through 1 with both ends included, hence the division by n
            // - 1.
            float x = float(i) / float(n - 1);
            // The curve is applied before the exponent, and scaling by 1023 turns x back into a
            // curve index. Modes other than 1 and 2 leave x linear.
            if (mDACCorrect == 1 || mDACCorrect == 2) x = dacCurve(mDACCorrect, uint32_t(x * 1023.0f));
            // In full screen the exponent is left out of the table and carried by the gamma ramp
            // set below.
            if (!mFullScreen) x = std::pow(x, exponent);
            const uint32_t b = uint32_t(x * 255.0f) & 0xFF;
            // Copies the byte into all four channels. For i = 512 of 1024 in a window, with no
            // correction and exponent 1, x is about 0.5005, b is 127 and the texel is 0x7F7F7F7F.
            texels[i] = b * 0x01010101u;
        }
        mpDACTable->unlock(0);
    }
    // The ramp has 256 entries of 16 bits, the same for red, green and blue. With exponent 1,
    // entry 128 is 0.5 * 65535, cut to 32767.
    if (mGammaRamp && mpDevice) {
        GammaRamp ramp{};
        for (uint32_t i = 0; i < 256; ++i)
            ramp.red[i] = ramp.green[i] = ramp.blue[i] =
                uint16_t(std::pow(float(i) / 256.0f, exponent) * 65535.0f);
        mpDevice->SetGammaRamp(0, D3DSGR_NO_CALIBRATION, &ramp);
    }
}

// ---- setters ----

void sRender::addChange(uint32_t flags) { std::atomic_ref<uint32_t>(mChangeFlags).fetch_or(flags); }
// Clears only the named bits, so a change of another kind raised in the meantime stays pending.
void sRender::clearChange(uint32_t flags) { std::atomic_ref<uint32_t>(mChangeFlags).fetch_and(~flags); }
uint32_t sRender::getChanges() const { return std::atomic_ref<const uint32_t>(mChangeFlags).load(); }

void sRender::setHDR(uint32_t mode) {
    // An unchanged value raises no flag, which spares a needless rebuild of the targets. The other
    // mode setters follow the same pattern.
    if (mode == mHDR) return;
    mHDR = mode;
    addChange(CHANGE_TARGETS);
}

void sRender::setAntiAlias(uint32_t mode) {
    if (mode == mAntiAlias) return;
    mAntiAlias = mode;
    addChange(CHANGE_ANTIALIAS);
}

void sRender::setDeferredLightingLight(uint32_t mode) {
    if (mode == mDeferredLightingLight) return;
    mDeferredLightingLight = mode;
    addChange(CHANGE_TARGETS);
}

void sRender::setDeferredLightingHDR(uint32_t mode) {
    if (mode == mDeferredLightingHDR) return;
    mDeferredLightingHDR = mode;
    addChange(CHANGE_TARGETS);
}

void sRender::setSceneAttribute(uint32_t attributes) {
    if (attributes == mSceneAttribute) return;
    mSceneAttribute = attributes;
    addChange(CHANGE_TARGETS);
}

void sRender::setSLI(bool on) {
    // The member is a byte holding 0 or 1, so the bool is converted before comparing. SLI and
    // stereo share one change flag.
    if (uint8_t(on) == mSLI) return;
    mSLI = on;
    addChange(CHANGE_STEREO);
}

void sRender::setStereo(bool on) {
    if (uint8_t(on) == mStereo) return;
    mStereo = on;
    addChange(CHANGE_STEREO);
}

void sRender::setVSync(bool on) {
    // Knows only 0 and 1: switching on while the interval is 2 or 3 brings it back to 1 and counts
    // as a change.
    const uint32_t v = on ? 1 : 0;
    if (v == mPresentInterval) return;
    mPresentInterval = v;
    addChange(CHANGE_PRESENT);
}

void sRender::setPresentInterval(uint32_t interval) {
    // Values outside 0 to 3 fall back to 0, immediate presentation, and are not clamped to 3. The
    // comparison comes afterwards, so 7 is no change when the interval is already 0.
    if (interval >= 4) interval = 0;
    if (interval == mPresentInterval) return;
    mPresentInterval = interval;
    addChange(CHANGE_PRESENT);
}

void sRender::setGamma(float gamma) {
    // Stores without comparing, so setting the same gamma again still marks the table as outdated.
    // The table itself is not touched here.
    mGamma = gamma;
    mGammaDirty = 1;
}

void sRender::setDACCorrect(uint32_t mode) {
    mDACCorrect = mode;
    mGammaDirty = 1;
}

// ---- configuration items ----

void sRender::registerItems() {
    sApp* app = IApp();
    KxPropertyNode thread;
    // Bound straight to the field: a write takes effect without a setter and raises no change
    // flag. The remaining items go through accessors.
    thread.initField(this, PT_BOOL, "RenderingThread", &mParallelRendering, 0);
    app->addBoolItem(sApp::GROUP_CPU, thread, nullptr);
    app->addEnumItem(sApp::GROUP_GRAPHICS,
                     enumNode(this, "HDR", &getU32<&sRender::mHDR>,
                              +[](void* o, uint32_t v, uint32_t) { static_cast<sRender*>(o)->setHDR(v); }),
                     kHdr, nullptr, nullptr);
    app->addEnumItem(sApp::GROUP_GRAPHICS,
                     enumNode(this, "AntiAlias", &getU32<&sRender::mAntiAlias>,
                              +[](void* o, uint32_t v, uint32_t) { static_cast<sRender*>(o)->setAntiAlias(v); }),
                     kAntiAlias, nullptr, nullptr);
    // The item's value is an index into mResolutionList, not a size. The cast relies on ValueEntry
    // having the layout of sApp::EnumValue.
    app->addEnumItem(
        sApp::GROUP_DISPLAY,
        enumNode(this, "Resolution",
                 +[](void* o, uint32_t) -> uint32_t { return uint32_t(static_cast<sRender*>(o)->getResolutionIndex()); },
                 +[](void* o, uint32_t v, uint32_t) { static_cast<sRender*>(o)->setResolutionIndex(int32_t(v)); }),
        reinterpret_cast<const sApp::EnumValue*>(mResolutionList), nullptr, nullptr);
    app->addEnumItem(sApp::GROUP_DISPLAY,
                     enumNode(this, "Aspect", &getU32<&sRender::mAspect>,
                              +[](void* o, uint32_t v, uint32_t) { static_cast<sRender*>(o)->setAspect(v); }),
                     kAspect, nullptr, nullptr);
    app->addEnumItem(
        sApp::GROUP_GRAPHICS,
        enumNode(this, "DeferredLightingLight", &getU32<&sRender::mDeferredLightingLight>,
                 +[](void* o, uint32_t v, uint32_t) { static_cast<sRender*>(o)->setDeferredLightingLight(v); }),
        kLight, nullptr, nullptr);
    app->addEnumItem(
        sApp::GROUP_GRAPHICS,
        enumNode(this, "DeferredLightingHDR", &getU32<&sRender::mDeferredLightingHDR>,
                 +[](void* o, uint32_t v, uint32_t) { static_cast<sRender*>(o)->setDeferredLightingHDR(v); }),
        kLightHdr, nullptr, nullptr);
    // Also an index into its list, with fullScreenAllowed as the item's condition.
    app->addEnumItem(
        sApp::GROUP_DISPLAY,
        enumNode(this, "RefreshRate",
                 +[](void* o, uint32_t) -> uint32_t { return uint32_t(static_cast<sRender*>(o)->getRefreshRateIndex()); },
                 +[](void* o, uint32_t v, uint32_t) { static_cast<sRender*>(o)->setRefreshRateIndex(int32_t(v)); }),
        reinterpret_cast<const sApp::EnumValue*>(mRefreshRateList), nullptr, &fullScreenAllowed);
    app->addBoolItem(sApp::GROUP_GRAPHICS,
                     boolNode(this, "SLI", +[](void* o, uint32_t) -> uint8_t { return static_cast<sRender*>(o)->mSLI; },
                              +[](void* o, uint8_t v, uint32_t) { static_cast<sRender*>(o)->setSLI(v != 0); }),
                     nullptr);
    app->addBoolItem(sApp::GROUP_GRAPHICS,
                     boolNode(this, "Stereo", +[](void* o, uint32_t) -> uint8_t { return static_cast<sRender*>(o)->mStereo; },
                              +[](void* o, uint8_t v, uint32_t) { static_cast<sRender*>(o)->setStereo(v != 0); }),
                     nullptr);
    app->addBoolItem(
        sApp::GROUP_DISPLAY,
        boolNode(this, "FullScreen", +[](void* o, uint32_t) -> uint8_t { return static_cast<sRender*>(o)->mFullScreen; },
                 +[](void* o, uint8_t v, uint32_t) { static_cast<sRender*>(o)->setFullScreen(v != 0); }),
        &fullScreenAllowed);
    // Any non-zero interval reads as on, so an interval of 3 set on the property page also appears
    // as VSYNC on.
    app->addBoolItem(
        sApp::GROUP_DISPLAY,
        boolNode(this, "VSYNC",
                 +[](void* o, uint32_t) -> uint8_t { return static_cast<sRender*>(o)->mPresentInterval != 0; },
                 +[](void* o, uint8_t v, uint32_t) { static_cast<sRender*>(o)->setVSync(v != 0); }),
        nullptr);
}

// ---- property page ----

void sRender::createPropertyList(KxPropertyList* list) {
    // A null setter makes the entry read-only, as with PresentThreshold below.
    list->addAccessor(this, PT_F32, "RenderFps",
                      +[](void* o, uint32_t) -> float { return static_cast<sRender*>(o)->getRenderFps(); }, nullptr, 0x81);
    list->addMarker(PT_GROUP, "Presentation", 0x6);
    list->addAccessor(this, PT_U32, "PresentInterval", &getU32<&sRender::mPresentInterval>,
                      +[](void* o, uint32_t v, uint32_t) { static_cast<sRender*>(o)->setPresentInterval(v); }, 0x82);
    list->addAccessor(this, PT_U32, "PresentThreshold", &getU32<&sRender::mPresentThreshold>, nullptr, 0x82);
    list->addField(this, PT_RECT, "mPresentRect", &mPresentRect, 0x3);
    // Written directly, with no change flag, unlike PresentInterval; so are ScaleMode's fellow
    // plain fields further down.
    list->addAccessor(this, PT_U32, "ScaleMode", &getU32<&sRender::mScaleMode>,
                      +[](void* o, uint32_t v, uint32_t) { static_cast<sRender*>(o)->mScaleMode = v; }, 0x180);
    list->addAccessor(this, PT_F32, "Gamma", +[](void* o, uint32_t) -> float { return static_cast<sRender*>(o)->mGamma; },
                      +[](void* o, float v, uint32_t) { static_cast<sRender*>(o)->setGamma(v); }, 0x82);
    list->addAccessor(this, PT_U32, "DACCorrect", &getU32<&sRender::mDACCorrect>,
                      +[](void* o, uint32_t v, uint32_t) { static_cast<sRender*>(o)->setDACCorrect(v); }, 0x180);
    list->addField(this, PT_CLASSREF, "mpDACTable", &mpDACTable, 0x3);
    list->addField(this, PT_SIZE, "mDisplaySize", &mDisplaySize, 0x3);
    list->addField(this, PT_SIZE, "mBackBufferSize", &mBackBufferSize, 0x3);
    list->addField(this, PT_BOOL, "mFrameSkip", &mFrameSkip, 0);
    list->addMarker(PT_GROUP, "Scene", 0x6);
    list->addField(this, PT_SIZE, "mScreenSize", &mScreenSize, 0x3);
    // The value lives in the primary scene, not in sRender. While there is no scene it reads as 0
    // and a write is dropped.
    list->addAccessor(
        this, PT_F32, "HDREmphasis",
        +[](void* o, uint32_t) -> float {
            const nDraw::Scene* s = static_cast<sRender*>(o)->mpPrimaryScene;
            return s ? s->mHDREmphasis : 0.0f;
        },
        +[](void* o, float v, uint32_t) {
            if (nDraw::Scene* s = static_cast<sRender*>(o)->mpPrimaryScene) s->mHDREmphasis = v;
        },
        0x82);
    list->addAccessor(this, PT_U32, "SceneAttribute", &getU32<&sRender::mSceneAttribute>,
                      +[](void* o, uint32_t v, uint32_t) { static_cast<sRender*>(o)->setSceneAttribute(v); }, 0x82);
    list->addMarker(PT_GROUPEND, "", 0x2);
    list->addMarker(PT_GROUP, "DeferredLighting", 0x6);
    list->addField(this, PT_F32, "mDeferredLightingHDRFactor", &mDeferredLightingHDRFactor, 0);
    list->addField(this, PT_BOOL, "mDeferredLightingHybridLighting", &mDeferredLightingHybridLighting, 0);
    list->addAccessor(this, PT_U32, "DeferredLightingNormalType", &getU32<&sRender::mDeferredLightingNormalType>,
                      +[](void* o, uint32_t v, uint32_t) { static_cast<sRender*>(o)->mDeferredLightingNormalType = v; },
                      0x80);
    list->addMarker(PT_GROUPEND, "", 0x2);
    list->addMarker(PT_GROUP, "DrawProfile", 0x6);
    list->addField(this, PT_CLASS, "mDraw", &mDraw, 0x2);
    list->addMarker(PT_GROUP, "DrawBuffer", 0x6);
    list->addField(this, PT_S32, "mDrawBufferPt", &mDrawBufferPt, 0x3);
    list->addField(this, PT_U32, "mDrawBufferSize", &mDrawBufferSize, 0x3);
    list->addField(this, PT_S32, "mTempVertexBufPt", &mTempVertexBufPt, 0x3);
    list->addField(this, PT_U32, "mTempVertexBufSize", &mTempVertexBufSize, 0x3);
    list->addField(this, PT_S32, "mTempIndexBufPt", &mTempIndexBufPt, 0x3);
    list->addField(this, PT_U32, "mTempIndexBufSize", &mTempIndexBufSize, 0x3);
    list->addMarker(PT_GROUPEND, "", 0x2);
    list->addMarker(PT_GROUP, "RenderingMode", 0x6);
    list->addField(this, PT_BOOL, "mDynamicTrans", &mDynamicTrans, 0);
    list->addField(this, PT_BOOL, "mParallelTrans", &mParallelTrans, 0);
    list->addField(this, PT_BOOL, "mParallelRendering", &mParallelRendering, 0);
    list->addField(this, PT_BOOL, "mDisableRendering", &mDisableRendering, 0);
    list->addField(this, PT_BOOL, "mConnectDrawCall", &mConnectDrawCall, 0);
    list->addField(this, PT_F32, "mPersRate", &mPersRate, 0);
    list->addField(this, PT_U32, "mSkinningBorder", &mSkinningBorder, 0);
    list->addField(this, PT_CLASSREF, "mpPrimaryScene", &mpPrimaryScene, 0x807);
    list->addMarker(PT_GROUP, "FrameCache", 0x6);
    list->addField(this, PT_CLASSREF, "mpFrameCacheBuffer", &mpFrameCacheBuffer, 0x3);
    // The two events only switch mFrameCacheMode between 1 and 0; they do no drawing or copying
    // themselves.
    list->addEvent(this, "Begin Cache", +[](void* o) { static_cast<sRender*>(o)->mFrameCacheMode = 1; })->mFlags = 0xA;
    list->addEvent(this, "End Cache", +[](void* o) { static_cast<sRender*>(o)->mFrameCacheMode = 0; })->mFlags = 0xA;
    list->addMarker(PT_GROUPEND, "", 0x2);
}

// ---- destruction ----

sRender::~sRender() {
    // The GPU may still be reading the resources released below, so it has to finish first.
    if (mpDevice) waitForGpu();
    if (mpDACTable) mpDACTable->release();
    mpDACTable = nullptr;
    if (mRenderThread) {
        // The quit flag is stored before the kick, so that the thread finds it set when it wakes.
        // The wait has no time limit, so the thread must leave its loop or the destructor hangs.
        plat::interlockedStore(mQuitThread, uint8_t(1));
        mDoneEvent->reset();
        mKickEvent->set();
        plat::waitThread(mRenderThread, plat::kInfinite);
        plat::closeThread(mRenderThread);
        mRenderThread = nullptr;
    }
    for (uint32_t i = 0; i < 3; ++i) {
        if (mpTempVertexBuffer[i]) mpTempVertexBuffer[i]->release();
        if (mpTempIndexBuffer[i]) mpTempIndexBuffer[i]->release();
        mpTempVertexBuffer[i] = nullptr;
        mpTempIndexBuffer[i] = nullptr;
    }
    // Only after the join, since the thread could otherwise still be waiting on a deleted event.
    delete mKickEvent;
    delete mDoneEvent;
    mKickEvent = mDoneEvent = nullptr;
    if (mpPrimaryScene) mpPrimaryScene->release();
    if (mpFrameCacheBuffer) mpFrameCacheBuffer->release();
    if (mpCapturePicture) mpCapturePicture->release();
    mpPrimaryScene = nullptr;
    mpFrameCacheBuffer = nullptr;
    mpCapturePicture = nullptr;
    if (mpDevice) {
        // Binding the back buffer and dropping the depth surface makes the device let go of any
        // scene surfaces it still holds as targets. This must happen while mpBackBuffer is still
        // alive.
        nDraw::RenderTargetView* view = mpBackBuffer ? mpBackBuffer->getRenderTargetView(0) : nullptr;
        mpDevice->SetRenderTarget(0, view ? view->getHandle() : nullptr);
        mpDevice->SetDepthStencilSurface(nullptr);
    }
    if (mpBackBuffer) mpBackBuffer->release();
    mpBackBuffer = nullptr;
    lock();
    // Empties the list of resources from the end, under the render lock: a count of 3 deletes
    // entries 2, 1 and 0. It runs after the releases above and before the device goes.
    while (mReleaseCount) {
        nDraw::Resource* r = mpReleaseList[--mReleaseCount];
        delete r;
    }
    unlock();
    // The device is released before the Direct3D object that created it.
    if (mpDevice) mpDevice->Release();
    if (mpD3D) mpD3D->Release();
    mpDevice = nullptr;
    mpD3D = nullptr;
    KxAllocator* a = DTI.getAllocator();
    for (uint32_t i = 0; i < 2; ++i) {
        a->free(mpDrawBuffer[i]);
        a->free(mpItems[i]);
        mpDrawBuffer[i] = nullptr;
        mpItems[i] = nullptr;
    }
    a->free(mpReleaseList);
    a->free(mpListeners);
    a->free(mpSharedTextures);
    mpReleaseList = nullptr;
    mpListeners = nullptr;
    mpSharedTextures = nullptr;
    // The test keeps a destroyed instance from clearing the pointer of another one that has since
    // registered itself.
    if (gRender == this) gRender = nullptr;
}

// ---- the frame's recording and the draw targets ----

// Until the whole frame recording comes, a frame is the units of the
// "Common" view and of the "Overlay" view, each in its tag.
void sRender::createDrawTargets() {
    // Uses mScreenSize and the current HDR, antialias and lighting modes, so these must be settled
    // first. The bit 0x40 is added for this scene only; mSceneAttribute itself stays unchanged.
    mpPrimaryScene = new nDraw::Scene(uint32_t(mScreenSize.width), uint32_t(mScreenSize.height), mHDR, mAntiAlias,
                                      mSceneAttribute | 0x40, 0.0f, 0xFF404040u, mDeferredLightingLight,
                                      mDeferredLightingHDR);
    mpFrameCacheBuffer = nDraw::Texture::createEx(uint32_t(mScreenSize.width), uint32_t(mScreenSize.height), 1, 1, 39,
                                                  nDraw::Buffer::USAGE_RENDERTARGET, nDraw::Texture::MISC_SCREEN_RELATIVE,
                                                  nullptr, nullptr);
    // Encoded as the picture it copies (the primary view's result).
    const nDraw::Texture* result = mpPrimaryScene->getResultTexture();
    // Comes after the scene, whose result texture decides the format: 40 if that texture is sRGB,
    // 39 if it is not or if there is none.
    mpCapturePicture = nDraw::Texture::createEx(uint32_t(mScreenSize.width), uint32_t(mScreenSize.height), 1, 1,
                                                result && result->isSRGB() ? 40 : 39, nDraw::Buffer::USAGE_RENDERTARGET,
                                                nDraw::Texture::MISC_SCREEN_RELATIVE, nullptr, nullptr);
}
