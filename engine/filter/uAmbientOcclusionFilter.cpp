#include "engine/filter/uAmbientOcclusionFilter.h"

#include "engine/core/KxPropertyList.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/sRender.h"

#include <algorithm>
#include <cmath>

KX_IMPLEMENT_CLASS(uAmbientOcclusionFilter, uFilter)

namespace aopass {

constexpr uint32_t kR32F = 14, kRGBA8 = 39, kRelative = 2, kNormalCoded = 0x0060F002;
constexpr const char* kLocal = "SSAO Local";
constexpr const char* kGlobal = "SSAO Global";
// Divisors of the two scales by resolution; above 4 sizes as 4.
constexpr uint32_t kLocalDiv[5] = {1, 1, 2, 2, 4}, kGlobalDiv[5] = {1, 2, 2, 4, 4};

uAmbientOcclusionFilter* ao(void* o) { return static_cast<uAmbientOcclusionFilter*>(o); }
uint32_t getRes(void* o, uint32_t) { return ao(o)->getResolution(); }
void setRes(void* o, uint32_t v, uint32_t) { ao(o)->setResolution(v); }
uint32_t getOcc(void* o, uint32_t) { return ao(o)->getOccluderNum(); }
void setOcc(void* o, uint32_t v, uint32_t) { ao(o)->setOccluderNum(v); }
uint8_t getBack(void* o, uint32_t) { return ao(o)->getUseBackFace() ? 1 : 0; }
void setBack(void* o, uint8_t v, uint32_t) { ao(o)->setUseBackFace(v != 0); }
uint8_t getBounce(void* o, uint32_t) { return ao(o)->getIndirectBounce() ? 1 : 0; }
void setBounce(void* o, uint8_t v, uint32_t) { ao(o)->setIndirectBounce(v != 0); }

} // namespace aopass

uAmbientOcclusionFilter::uAmbientOcclusionFilter() {
    mPriority = 1000;
    buildKernel();
    createTargets();
}

uAmbientOcclusionFilter::~uAmbientOcclusionFilter() { releaseTargets(); }

nDraw::Texture*& uAmbientOcclusionFilter::map(Map m) {
    nDraw::Texture** maps[MAP_COUNT] = {&mpLocalSpaceMap,        &mpGlobalSpaceMap,        &mpLocalLinearDepthMap,
                                        &mpGlobalLinearDepthMap, &mpLocalNormalMap,        &mpGlobalNormalMap,
                                        &mpLocalBounceNormalMap, &mpGlobalBounceNormalMap, &mpTempDepthMap,
                                        &mpLocalTempMap,         &mpGlobalTempMap,         &mpDispersionTable,
                                        &mpLocalBackFaceMap,     &mpGlobalBackFaceMap};
    return *maps[m < MAP_COUNT ? m : 0];
}

uint32_t uAmbientOcclusionFilter::planTargets(uint32_t res, bool bounce, bool backFace, uint32_t W, uint32_t H,
                                              Target* out) {
    using namespace aopass;
    const uint32_t r = std::min(res, 4u);
    const uint32_t lw = W / kLocalDiv[r], lh = H / kLocalDiv[r], gw = W / kGlobalDiv[r], gh = H / kGlobalDiv[r];
    const bool ownLocal = r == 0 || r == 1 || bounce, ownGlobal = r == 1 || r == 3;
    uint32_t n = 0;
    auto add = [&](Map m, uint32_t w, uint32_t h, uint32_t format, uint32_t misc, const char* group, const char* name) {
        out[n++] = Target{m, w, h, format, misc, group, name};
    };
    auto local = [&](Map m, uint32_t format, uint32_t misc, const char* name) {
        add(m, lw, lh, format, misc, ownLocal ? nullptr : kLocal, ownLocal ? nullptr : name);
    };
    add(LOCAL_SPACE, lw, lh, kRGBA8, kRelative, nullptr, nullptr);
    local(LOCAL_LINEAR_DEPTH, kR32F, kRelative, "LocalLinearDepthMap");
    local(LOCAL_NORMAL, kRGBA8, kNormalCoded, "LocalNormalMap");
    local(LOCAL_TEMP, kRGBA8, kRelative, "LocalTempMap");
    if (bounce) add(LOCAL_BOUNCE_NORMAL, lw / 2, lh / 2, kRGBA8, kNormalCoded, nullptr, nullptr);
    if (bounce && ownGlobal) add(GLOBAL_BOUNCE_NORMAL, gw / 2, gh / 2, kRGBA8, kNormalCoded, nullptr, nullptr);
    if (r == 4) add(TEMP_DEPTH, W / 2, H / 2, kR32F, kRelative, kLocal, "TempDepthMap");
    add(GLOBAL_SPACE, gw, gh, kRGBA8, kRelative, nullptr, nullptr);
    if (ownGlobal) {
        add(GLOBAL_LINEAR_DEPTH, gw, gh, kR32F, kRelative, kGlobal, "GlobalLinearDepthMap");
        add(GLOBAL_NORMAL, gw, gh, kRGBA8, kNormalCoded, kGlobal, "GlobalNormalMap");
        add(GLOBAL_TEMP, gw, gh, kRGBA8, kRelative, kGlobal, "GlobalTempMap");
    }
    add(DISPERSION_TABLE, 256, 1, kRGBA8, 0, nullptr, nullptr);
    if (backFace) add(LOCAL_BACK_FACE, lw, lh, kR32F, kRelative, nullptr, nullptr);
    if (backFace && ownGlobal) add(GLOBAL_BACK_FACE, gw, gh, kR32F, kRelative, nullptr, nullptr);
    return n;
}

void uAmbientOcclusionFilter::createTargets() {
    releaseTargets();
    const sRender* r = IRender();
    if (!r) return;
    const uint32_t W = uint32_t(std::max(r->mScreenSize.width, 0)), H = uint32_t(std::max(r->mScreenSize.height, 0));
    Target plan[MAP_COUNT];
    const uint32_t n = planTargets(mResolution, IndirectBounce, UseBackFace, W, H, plan);
    using T = nDraw::Texture;
    const int32_t rt = nDraw::Buffer::USAGE_RENDERTARGET;
    for (uint32_t i = 0; i < n; ++i) {
        const Target& t = plan[i];
        if (!t.width || !t.height) continue;
        map(Map(t.map)) = t.group ? T::createShared(t.group, t.name, t.width, t.height, 1, 1, t.format, rt, t.misc)
                                  : T::createEx(t.width, t.height, 1, 1, t.format, rt, t.misc, nullptr, nullptr);
    }
}

void uAmbientOcclusionFilter::releaseTargets() {
    for (uint32_t m = 0; m < MAP_COUNT; ++m)
        if (nDraw::Texture*& t = map(Map(m))) t->release(), t = nullptr;
}

void uAmbientOcclusionFilter::buildKernel() {
    for (auto& k : mKernel) k[0] = k[1] = k[2] = k[3] = 0.0f;
    const uint32_t n = std::min(mOccluderNum, kMostOccluders);
    for (uint32_t i = 0; i < n; ++i) {
        const float t = float(i) / float(n);
        const float e = (60.0f * t + 30.0f) * 0.017453292f, a = 15.707964f * t;
        mKernel[i][0] = std::cos(a) * std::cos(e);
        mKernel[i][1] = std::sin(e);
        mKernel[i][2] = std::sin(a) * std::cos(e);
        mKernel[i][3] = 1.0f;
    }
}

void uAmbientOcclusionFilter::setResolution(uint32_t v) {
    if (v == mResolution) return;
    mResolution = v;
    createTargets();
}

void uAmbientOcclusionFilter::setUseBackFace(bool v) {
    if (v == UseBackFace) return;
    UseBackFace = v;
    createTargets();
}

void uAmbientOcclusionFilter::setIndirectBounce(bool v) {
    if (v == IndirectBounce) return;
    IndirectBounce = v;
    createTargets();
}

void uAmbientOcclusionFilter::setOccluderNum(uint32_t v) {
    mOccluderNum = std::min(v, kMostOccluders);
    buildKernel();
}

void uAmbientOcclusionFilter::createPropertyList(KxPropertyList* list) {
    using namespace aopass;
    uFilter::createPropertyList(list);
    list->addMarker(PT_GROUP, "System");
    list->addAccessor(this, PT_U32, "mResolution", &getRes, &setRes, 0x80);
    list->addField(this, PT_F32, "mDistanceDispersion", &mDistanceDispersion);
    list->addField(this, PT_F32, "mIntensityDispersion", &mIntensityDispersion);
    list->addField(this, PT_U32, "mBlurTapNum", &mBlurTapNum);
    list->addAccessor(this, PT_BOOL, "UseBackFace", &getBack, &setBack, 0x80);
    list->addField(this, PT_U32, "mAmbientMaskGroup", &mAmbientMaskGroup);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "Color");
    list->addField(this, PT_F32, "mIntensity", &mIntensity);
    list->addAccessor(this, PT_BOOL, "IndirectBounce", &getBounce, &setBounce, 0x80);
    list->addField(this, PT_F32, "mBounceIntensity", &mBounceIntensity);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "Occluder");
    list->addAccessor(this, PT_U32, "mOccluderNum", &getOcc, &setOcc, 0x80);
    list->addField(this, PT_F32, "mLocalSpaceOccRadius", &mLocalSpaceOccRadius);
    list->addField(this, PT_F32, "mLocalSpaceFallOff", &mLocalSpaceFallOff);
    list->addField(this, PT_F32, "mGlobalSpaceOccRadius", &mGlobalSpaceOccRadius);
    list->addField(this, PT_F32, "mGlobalSpaceFallOff", &mGlobalSpaceFallOff);
    list->addField(this, PT_F32, "mMaxRadius", &mMaxRadius);
    list->addField(this, PT_F32, "mOccDecayRatio", &mOccDecayRatio);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "Texture");
    list->addClassRef(this, "mpLocalSpaceMap", &mpLocalSpaceMap);
    list->addClassRef(this, "mpGlobalSpaceMap", &mpGlobalSpaceMap);
    list->addClassRef(this, "mpLocalNormalMap", &mpLocalNormalMap);
    list->addClassRef(this, "mpGlobalNormalMap", &mpGlobalNormalMap);
    list->addMarker(PT_GROUPEND, nullptr);
}
