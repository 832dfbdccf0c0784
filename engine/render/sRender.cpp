#include "engine/render/sRender.h"

#include "engine/app/sApp.h"
#include "engine/app/sUnit.h"
#include "engine/core/KxPropertyList.h"
#include "engine/render/cDraw.h"

#include <cstdio>
#include <new>

KX_IMPLEMENT_CLASS_FLAGS(sRender, cSystem, "sRender", 0)

namespace {

constinit sRender* gRender = nullptr;

const sApp::EnumValue kHdr[] = {{"NONE", 0}, {"DEFAULT", 1}, {"FLOAT", 2}, {"COLORCLAMP", 3}, {"NONLINEAR", 4},
                                {"SEPARATE", 5}, {nullptr, 0}};
const sApp::EnumValue kAntiAlias[] = {{"NONE", 0}, {"MSAA2X", 1}, {"MSAA4X", 2}, {nullptr, 0}};
const sApp::EnumValue kAspect[] = {{"DEFAULT", 0}, {"4:3", 1}, {"16:9", 2}, {"16:10", 3}, {nullptr, 0}};
const sApp::EnumValue kLight[] = {{"MONOCHROME_SPECULAR", 0}, {"APPROXIMATE_SPECULAR", 1}, {"SEPARATE_SPECULAR", 2},
                                  {nullptr, 0}};
const sApp::EnumValue kLightHdr[] = {{"INTEGER", 0}, {"FLOAT", 1}, {"FLOAT_PRECISION", 2}, {"INTEGER_LOG", 3},
                                     {nullptr, 0}};

// The display modes the headless adapter offers.
constexpr int32_t kModes[][2] = {{640, 480}, {800, 600}, {1024, 768}, {1280, 720}, {1280, 1024}, {1366, 768},
                                 {1600, 900}, {1920, 1080}};

template <class T, T sRender::*Member>
KxPropertyNode intNode(sRender* r, const char* name) {
    KxPropertyNode n;
    n.initAccessor(r, PT_S32, name,
                   kxPropFn(+[](void* o, uint32_t) -> uint32_t { return static_cast<uint32_t>(static_cast<sRender*>(o)->*Member); }),
                   kxPropFn(+[](void* o, uint32_t v, uint32_t) { static_cast<sRender*>(o)->*Member = static_cast<T>(v); }), 0,
                   nullptr, nullptr);
    return n;
}

template <bool sRender::*Member>
KxPropertyNode boolNode(sRender* r, const char* name) {
    KxPropertyNode n;
    n.initField(r, PT_BOOL, name, &(r->*Member), 0);
    return n;
}

bool windowedOnly(void*) { return true; }

} // namespace

sRender* IRender() { return gRender; }

sRender::sRender(uint32_t flags, uint32_t commandBytes, uint32_t vertexBytes, uint32_t indexBytes,
                 uint32_t constantBytes, uint32_t bufferCount, uint32_t reserved, uint32_t options)
    : mParams{flags, commandBytes, vertexBytes, indexBytes, constantBytes, bufferCount, reserved, options} {
    gRender = this;
    mpContext = new cDraw();
    registerItems();
}

sRender::~sRender() {
    delete mpContext;
    if (gRender == this) gRender = nullptr;
}

void sRender::registerItems() {
    sApp* app = IApp();
    if (!app) return;
    uint32_t n = 0;
    for (const auto& m : kModes) {
        if (n >= kMaxModes) break;
        std::snprintf(mModeNames[n], sizeof mModeNames[n], "%dx%d", m[0], m[1]);
        mModeTable[n] = {mModeNames[n], static_cast<int32_t>(n)};
        ++n;
    }
    mModeTable[n] = {nullptr, 0};
    // The mode of the window's client size, when the adapter offers it.
    for (uint32_t i = 0; i < n; ++i)
        if (kModes[i][0] == app->mWindowSize.width && kModes[i][1] == app->mWindowSize.height)
            mResolution = static_cast<int32_t>(i);
    std::snprintf(mRateName, sizeof mRateName, "%.2fHz", 60.0);
    mRateTable[0] = {mRateName, 0};
    mRateTable[1] = {nullptr, 0};
    auto table = [](const Mode* m) { return reinterpret_cast<const sApp::EnumValue*>(m); };
    static_assert(sizeof(Mode) == sizeof(sApp::EnumValue));

    app->addBoolItem(sApp::GROUP_CPU, boolNode<&sRender::mRenderingThread>(this, "RenderingThread"), nullptr);
    KxPropertyNode hdr;
    hdr.initAccessor(this, PT_S32, "HDR",
                     kxPropFn(+[](void* o, uint32_t) -> uint32_t { return static_cast<sRender*>(o)->mHDR; }),
                     kxPropFn(+[](void* o, uint32_t v, uint32_t) { static_cast<sRender*>(o)->setHDR(v); }), 0, nullptr,
                     nullptr);
    app->addEnumItem(sApp::GROUP_GRAPHICS, hdr, kHdr, nullptr, nullptr);
    KxPropertyNode aa;
    aa.initAccessor(this, PT_S32, "AntiAlias",
                    kxPropFn(+[](void* o, uint32_t) -> uint32_t { return static_cast<sRender*>(o)->mAntiAlias; }),
                    kxPropFn(+[](void* o, uint32_t v, uint32_t) { static_cast<sRender*>(o)->setAntiAlias(v); }), 0,
                    nullptr, nullptr);
    app->addEnumItem(sApp::GROUP_GRAPHICS, aa, kAntiAlias, nullptr, nullptr);
    app->addEnumItem(sApp::GROUP_DISPLAY, intNode<int32_t, &sRender::mResolution>(this, "Resolution"), table(mModeTable),
                     nullptr, nullptr);
    app->addEnumItem(sApp::GROUP_DISPLAY, intNode<int32_t, &sRender::mAspect>(this, "Aspect"), kAspect, nullptr, nullptr);
    app->addEnumItem(sApp::GROUP_GRAPHICS,
                     intNode<int32_t, &sRender::mDeferredLightingLight>(this, "DeferredLightingLight"), kLight, nullptr,
                     nullptr);
    app->addEnumItem(sApp::GROUP_GRAPHICS, intNode<int32_t, &sRender::mDeferredLightingHDR>(this, "DeferredLightingHDR"),
                     kLightHdr, nullptr, nullptr);
    app->addEnumItem(sApp::GROUP_DISPLAY, intNode<int32_t, &sRender::mRefreshRate>(this, "RefreshRate"),
                     table(mRateTable), nullptr, &windowedOnly);
    app->addBoolItem(sApp::GROUP_GRAPHICS, boolNode<&sRender::mSLI>(this, "SLI"), nullptr);
    app->addBoolItem(sApp::GROUP_GRAPHICS, boolNode<&sRender::mStereo>(this, "Stereo"), nullptr);
    app->addBoolItem(sApp::GROUP_DISPLAY, boolNode<&sRender::mFullScreen>(this, "FullScreen"), &windowedOnly);
    app->addBoolItem(sApp::GROUP_DISPLAY, boolNode<&sRender::mVSync>(this, "VSYNC"), nullptr);
    app->setGroupDescription(sApp::GROUP_GRAPHICS | sApp::GROUP_DISPLAY, "Headless display adapter");
}

void sRender::setHDR(uint32_t mode) {
    if (mode != mHDR) mChanges |= CHANGE_HDR;
    mHDR = mode;
}

void sRender::setAntiAlias(uint32_t mode) {
    if (mode != mAntiAlias) mChanges |= CHANGE_ANTIALIAS;
    mAntiAlias = mode;
}

void sRender::setDACCorrect(uint32_t mode) {
    mDACCorrect = mode;
    mGammaRebuild = 1;
}

void sRender::setGamma(float gamma) {
    mGamma = gamma;
    mGammaRebuild = 1;
}

// Both setters mark the gamma ramp for rebuilding.
void sRender::createPropertyList(KxPropertyList* list) {
    list->addAccessor(this, PT_U32, "DACCorrect",
                      +[](void* o, uint32_t) -> uint32_t { return static_cast<sRender*>(o)->mDACCorrect; },
                      +[](void* o, uint32_t v, uint32_t) { static_cast<sRender*>(o)->setDACCorrect(v); });
    list->addAccessor(this, PT_F32, "Gamma", +[](void* o, uint32_t) -> float { return static_cast<sRender*>(o)->mGamma; },
                      +[](void* o, float v, uint32_t) { static_cast<sRender*>(o)->setGamma(v); });
    list->addField(this, PT_SIZE, "mScreenSize", &mScreenSize, 0);
}

void sRender::kickFrame() { ++mFrameCount; }

void sRender::update() {
    if (!mpContext) return;
    mpContext->reset();
    sUnit* units = IUnit();
    if (!units) return;
    // The "Common" view, then the "Overlay" view.
    for (uint8_t view : {uint8_t(VIEW_COMMON), uint8_t(VIEW_OVERLAY)}) {
        mpContext->mView = view;
        units->draw(mpContext);
    }
}

void sRender::syncFrame() {}
