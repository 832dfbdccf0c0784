/*
 * Computes ambient occlusion from the scene depth at two scales, local and global, and blends both
 * into the scene's ambient mask. For each scale, draw() turns depth into linear depth, then
 * normals, then an occlusion map that is blurred in place. The local scale has to come first,
 * because in most resolution modes the global one reads maps it leaves behind. With the bounce
 * enabled, a second round reuses those depths and normals together with the scene colour. The maps
 * are planned by planTargets and rebuilt whenever a setting that changes their set or size
 * changes, while the sample kernel is rebuilt with the occluder count.
 */
#include "engine/filter/uAmbientOcclusionFilter.h"

#include "engine/core/KxPropertyList.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/sRender.h"
#include "engine/render/cDraw.h"
#include "engine/scene/ShaderObjects.h"
#include "engine/scene/nDrawScene.h"

#include <algorithm>
#include <cmath>
#include <cstring>

KX_IMPLEMENT_CLASS(uAmbientOcclusionFilter, uFilter)

namespace aopass {

constexpr uint32_t kR32F = 14, kRGBA8 = 39, kRelative = 2, kNormalCoded = 0x0060F002;
constexpr const char* kLocal = "SSAO Local";
constexpr const char* kGlobal = "SSAO Global";
// Divisors of the two scales by resolution; above 4 sizes as 4.
constexpr uint32_t kLocalDiv[5] = {1, 1, 2, 2, 4}, kGlobalDiv[5] = {1, 2, 2, 4, 4};

// The casts rely on createPropertyList registering the filter itself as owner. The setters go
// through the class's own setters, so a property edit also rebuilds the targets or the kernel.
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

// Without a renderer createTargets makes no map. targetsReady then stays false and draw does
// nothing until a setter calls createTargets again.
uAmbientOcclusionFilter::uAmbientOcclusionFilter() {
    mPriority = 1000;
    buildKernel();
    createTargets();
}

uAmbientOcclusionFilter::~uAmbientOcclusionFilter() { releaseTargets(); }

// Returns the member pointer by reference, so that createTargets can fill it and releaseTargets
// can clear it. The array is indexed by the enumerator, so its order must follow Map. A value out
// of range falls back to the first entry.
nDraw::Texture*& uAmbientOcclusionFilter::map(Map m) {
    nDraw::Texture** maps[MAP_COUNT] = {&mpLocalSpaceMap,        &mpGlobalSpaceMap,        &mpLocalLinearDepthMap,
                                        &mpGlobalLinearDepthMap, &mpLocalNormalMap,        &mpGlobalNormalMap,
                                        &mpLocalBounceNormalMap, &mpGlobalBounceNormalMap, &mpTempDepthMap,
                                        &mpLocalTempMap,         &mpGlobalTempMap,         &mpDispersionTable,
                                        &mpLocalBackFaceMap,     &mpGlobalBackFaceMap};
    return *maps[m < MAP_COUNT ? m : 0];
}

// Only describes the targets and returns how many it wrote; createTargets makes them. The largest
// plan has 13 entries, for mode 1 or 3 with both bounce and back faces, and out must have room for
// it.
uint32_t uAmbientOcclusionFilter::planTargets(uint32_t res, bool bounce, bool backFace, uint32_t W, uint32_t H,
                                              Target* out) {
    using namespace aopass;
    const uint32_t r = std::min(res, 4u);
    // Mode 3 on a 1920 x 1080 screen gives 960 x 540 for the local scale and 480 x 270 for the
    // global one. Remainders are dropped, as they are when drawScale divides the viewport.
    const uint32_t lw = W / kLocalDiv[r], lh = H / kLocalDiv[r], gw = W / kGlobalDiv[r], gh = H / kGlobalDiv[r];
    // ownGlobal marks the modes whose global divisor is twice the local one: 1 and 2 in mode 1, 2
    // and 4 in mode 3. In modes 0, 2 and 4 the divisors are equal, so the global scale can read
    // the local maps and needs none of its own. targetsReady, drawScale and drawScaleBounce repeat
    // this test and must change with it.
    const bool ownLocal = r == 0 || r == 1 || bounce, ownGlobal = r == 1 || r == 3;
    uint32_t n = 0;
    // A null group makes createTargets create a private texture; otherwise group and name go to
    // createShared.
    auto add = [&](Map m, uint32_t w, uint32_t h, uint32_t format, uint32_t misc, const char* group, const char* name) {
        out[n++] = Target{m, w, h, format, misc, group, name};
    };
    // The local working maps become private in modes 0 and 1 and whenever the bounce is on, where
    // drawScaleBounce reads them again after the composite.
    auto local = [&](Map m, uint32_t format, uint32_t misc, const char* name) {
        add(m, lw, lh, format, misc, ownLocal ? nullptr : kLocal, ownLocal ? nullptr : name);
    };
    add(LOCAL_SPACE, lw, lh, kRGBA8, kRelative, nullptr, nullptr);
    local(LOCAL_LINEAR_DEPTH, kR32F, kRelative, "LocalLinearDepthMap");
    local(LOCAL_NORMAL, kRGBA8, kNormalCoded, "LocalNormalMap");
    local(LOCAL_TEMP, kRGBA8, kRelative, "LocalTempMap");
    // Halving a one-texel side gives 0. createTargets then skips the map, and drawScaleBounce
    // leaves that scale out.
    if (bounce) add(LOCAL_BOUNCE_NORMAL, lw / 2, lh / 2, kRGBA8, kNormalCoded, nullptr, nullptr);
    if (bounce && ownGlobal) add(GLOBAL_BOUNCE_NORMAL, gw / 2, gh / 2, kRGBA8, kNormalCoded, nullptr, nullptr);
    // Mode 4 reaches quarter size in two halvings, and this half-size map holds the result of the
    // first.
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

// Starts by releasing what is held, so the setters can call it at any time without leaking the
// earlier maps.
void uAmbientOcclusionFilter::createTargets() {
    releaseTargets();
    const sRender* r = IRender();
    if (!r) return;
    // A negative size is raised to 0 before the conversion; -1 would otherwise become 4294967295.
    const uint32_t W = uint32_t(std::max(r->mScreenSize.width, 0)), H = uint32_t(std::max(r->mScreenSize.height, 0));
    Target plan[MAP_COUNT];
    const uint32_t n = planTargets(mResolution, IndirectBounce, UseBackFace, W, H, plan);
    using T = nDraw::Texture;
    const int32_t rt = nDraw::Buffer::USAGE_RENDERTARGET;
    for (uint32_t i = 0; i < n; ++i) {
        const Target& t = plan[i];
        // The skipped map stays null from releaseTargets, which is what targetsReady and the null
        // tests in the passes look for.
        if (!t.width || !t.height) continue;
        map(Map(t.map)) = t.group ? T::createShared(t.group, t.name, t.width, t.height, 1, 1, t.format, rt, t.misc)
                                  : T::createEx(t.width, t.height, 1, 1, t.format, rt, t.misc, nullptr, nullptr);
    }
}

// Each pointer is nulled after its release, so a second call finds nothing to release. Both
// createTargets and the destructor depend on that.
void uAmbientOcclusionFilter::releaseTargets() {
    for (uint32_t m = 0; m < MAP_COUNT; ++m)
        if (nDraw::Texture*& t = map(Map(m))) t->release(), t = nullptr;
}

// Spreads unit directions along a spiral of two and a half turns that climbs from 30 degrees
// towards 90. With n = 4 and i = 2, t is 0.5, the elevation 60 degrees and the azimuth 2.5 pi,
// which gives about (0, 0.866, 0.5). Clearing the whole table first leaves no directions from a
// larger count, and a count of 0 never reaches the division.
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

// The value is stored as given; the code that indexes the divisor tables limits it to 4. The early
// return avoids recreating every target when a property is set to the value it already has.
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

// The count is limited before it is stored, so it never exceeds the rows of the kernel. No target
// depends on it, so only the kernel is rebuilt.
void uAmbientOcclusionFilter::setOccluderNum(uint32_t v) {
    mOccluderNum = std::min(v, kMostOccluders);
    buildKernel();
}

void uAmbientOcclusionFilter::createPropertyList(KxPropertyList* list) {
    using namespace aopass;
    uFilter::createPropertyList(list);
    list->addMarker(PT_GROUP, "System");
    // Accessors are used for the values whose change must rebuild targets or the kernel. The plain
    // fields are read afresh at each draw and need no such step.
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
    // The maps are the filter's own references: a document naming them
    // must not overwrite (and so leak) what the filter holds.
    list->addClassRef(this, "mpLocalSpaceMap", &mpLocalSpaceMap, PF_NOLOAD);
    list->addClassRef(this, "mpGlobalSpaceMap", &mpGlobalSpaceMap, PF_NOLOAD);
    list->addClassRef(this, "mpLocalNormalMap", &mpLocalNormalMap, PF_NOLOAD);
    list->addClassRef(this, "mpGlobalNormalMap", &mpGlobalNormalMap, PF_NOLOAD);
    list->addMarker(PT_GROUPEND, nullptr);
}

// ---- the passes ----

namespace dofpass {
void screenStates(cDraw* d, uint32_t blend);
nDraw::Texture* depthTexture(const cDraw* d);
} // namespace dofpass

namespace aopass {

constexpr uint32_t kScreen = shobj::kFilterScreenTechnique, kOcclusionTechnique = 0xD73098DBu,
                   kTableTechnique = 0xA583B8BDu;
constexpr uint32_t kVertexSlot = 1061, kPixelSlot = 1063, kBlurSlot = 1584, kOcclusionSlot = 1669, kTableSlot = 921;
constexpr uint32_t kLinearSame = 1665, kReduceDepth = 1663, kReduceLinear = 1664, kComposite = 1679;
constexpr uint32_t kSourceSlot = 741, kDepthSlot = 743, kTableTexture = 831, kLocalMap = 837, kGlobalMap = 838,
                   kNormalSlot = 839, kBackFaceSlot = 841;
constexpr uint32_t kRectBlock = 463, kTapBlock = 600, kTableBlock = 601, kOcclusionBlock = 620, kBounceBlock = 621,
                   kCountBlock = 622, kCompositeBlock = 623, kViewportBlock = 321;
// The ambient mask group is added to kFirstGroupBlend, giving 587 to 590 for groups 0 to 3. draw
// turns away higher groups before this sum is made.
constexpr uint32_t kDepthFormat = 15, kMaskSet = 10, kFirstGroupBlend = 587;
constexpr float kLowest = -3.402823466e+38f;

rect whole(const nDraw::Texture* t) { return {0, 0, int32_t(t->getWidth()), int32_t(t->getHeight())}; }
size sizeOf(const nDraw::Texture* t) { return {int32_t(t->getWidth()), int32_t(t->getHeight())}; }
rect ofView(const cDrawRect& v) { return {v.left, v.top, v.right, v.bottom}; }
cDrawRect toView(const rect& r) { return {r.left, r.top, r.right, r.bottom}; }
// The pass helpers take their area from the viewport in force instead of a parameter, so the
// caller must set it to the target's scale before calling them.
rect current(const cDraw* d) { return ofView(d->state().mTarget.mViewport); }
// Gives 0 for zero, for NaN and for a value so small that its reciprocal overflows a float, so no
// infinity reaches the shader constants.
float reciprocal(float v) {
    const float r = 1.0f / v;
    return v != 0.0f && std::isfinite(r) ? r : 0.0f;
}

void target(cDraw* d, nDraw::Texture* t) { d->setRenderTargets(t->getRenderTargetView(0), nullptr, 0, 0, 0); }
void borders(cDraw* d, float r, float g, float b, float a) {
    const float c[4] = {r, g, b, a};
    d->clearBorders(15, c, 1.0f, 0);
}
// Sets opaque blending each time. A pass that needs another blend must call screenStates again
// after this, as the two composites do.
void screen(cDraw* d, uint32_t technique, uint32_t pass) {
    dofpass::screenStates(d, shobj::kBlendOpaque);
    d->setTechnique(technique, pass);
    d->selectDefault(kVertexSlot, kVertexSlot);
}

// A 4 x 4 inverse (row vectors); false when singular.
bool invert(const float* m, float* out) {
    // Gauss-Jordan elimination in double precision: a is reduced to the identity while the same
    // row operations turn r from the identity into the inverse. The test i % 5 == 0 picks the
    // diagonal entries 0, 5, 10 and 15.
    double a[16], r[16];
    for (int i = 0; i < 16; ++i) a[i] = m[i], r[i] = i % 5 == 0 ? 1.0 : 0.0;
    for (int c = 0; c < 4; ++c) {
        // The largest remaining entry of the column becomes the pivot, which limits rounding error
        // and allows a zero on the diagonal. When even that entry is zero or not finite the
        // function fails with out untouched, so the caller must supply its own fallback.
        int p = c;
        for (int i = c + 1; i < 4; ++i)
            if (std::fabs(a[4 * i + c]) > std::fabs(a[4 * p + c])) p = i;
        if (a[4 * p + c] == 0.0 || !std::isfinite(a[4 * p + c])) return false;
        for (int j = 0; j < 4; ++j) std::swap(a[4 * c + j], a[4 * p + j]), std::swap(r[4 * c + j], r[4 * p + j]);
        const double k = 1.0 / a[4 * c + c];
        for (int j = 0; j < 4; ++j) a[4 * c + j] *= k, r[4 * c + j] *= k;
        for (int i = 0; i < 4; ++i) {
            if (i == c) continue;
            // The factor is copied first because the loop below clears a[4 * i + c] when j reaches
            // c, and later columns still need the old value.
            const double f = a[4 * i + c];
            for (int j = 0; j < 4; ++j) a[4 * i + j] -= f * a[4 * c + j], r[4 * i + j] -= f * r[4 * c + j];
        }
    }
    for (int i = 0; i < 16; ++i) out[i] = float(r[i]);
    return true;
}

} // namespace aopass

// Fills the constants of the occlusion shader: the kernel rows from b[0], then view and radius
// values from b[132] to b[161]. The block must therefore hold at least 162 floats. Kernel rows
// past the current count are left unwritten.
void uAmbientOcclusionFilter::fillOcclusionBlock(const float* proj, const float* viewportBlock, const rect& Vd,
                                                 float radius, float fallOff, float* b) const {
    using namespace aopass;
    const uint32_t n = std::min(mOccluderNum, kMostOccluders);
    for (uint32_t i = 0; i < n; ++i) std::memcpy(b + 4 * i, mKernel[i], 16);
    float inv[16];
    // With a projection that cannot be inverted the zero matrix makes tx, ty and the matrix at
    // b[140] zero, so the block still holds finite values there.
    if (!invert(proj, inv)) std::fill(inv, inv + 16, 0.0f);
    // (1, 1, 0, 1) x P^-1.
    float q[4];
    // The clip z of 0 is why the third row of the inverse is left out. Dividing x and y by Z
    // afterwards gives the view's half width and half height at unit depth, with the sign of Z. A
    // 90 degree view whose w equals z gives tx = 1.
    for (int j = 0; j < 4; ++j) q[j] = inv[j] + inv[4 + j] + inv[12 + j];
    // A Z of 0 (or no inverse) gives 0, not an infinity.
    const float tx = q[2] != 0.0f && std::isfinite(q[0] / q[2]) ? q[0] / q[2] : 0.0f;
    const float ty = q[2] != 0.0f && std::isfinite(q[1] / q[2]) ? q[1] / q[2] : 0.0f;
    b[132] = tx, b[133] = ty;
    // The view-space size of one pixel at unit depth. With tx = 1 and a viewport 960 wide it is 2
    // / 960, about 0.00208.
    b[134] = 2.0f * tx * reciprocal(float(Vd.right - Vd.left));
    b[135] = 2.0f * ty * reciprocal(float(Vd.bottom - Vd.top));
    const float ox = viewportBlock[0], oy = viewportBlock[1], sx = viewportBlock[2], sy = viewportBlock[3];
    b[136] = -proj[0] * sx, b[137] = -proj[5] * sy, b[138] = sx * ox, b[139] = oy * sy;
    // P x B x P^-1, B lowering clip z by w x 2^-16.
    float PB[16];
    std::memcpy(PB, proj, sizeof PB);
    // Column 2 holds clip z and column 3 clip w, as vectors are rows here. Taking w x 2^-16 from z
    // lowers the depth after the divide by 2^-16 at any distance. Without this step the product
    // below would be the identity, apart from rounding.
    for (int i = 0; i < 4; ++i) PB[4 * i + 2] -= proj[4 * i + 3] * 0.0000152587890625f;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0.0f;
            for (int k = 0; k < 4; ++k) s += PB[4 * i + k] * inv[4 * k + j];
            b[140 + 4 * i + j] = s;
        }
    b[156] = radius;
    b[157] = mOccDecayRatio;
    // The fall-off is stored inverted, and a fall-off of 0 is stored as 0.
    b[158] = reciprocal(fallOff);
    b[159] = n ? 1.0f / float(n) : 0.0f;
    b[160] = mMaxRadius * tx;
    // Turns the largest radius into pixels by dividing by the pixel size in b[134]. With tx = 1, a
    // width of 960 and mMaxRadius = 0.1 this is 0.1 x 480 = 48 pixels.
    b[161] = mMaxRadius * reciprocal(b[134]);
}

namespace aopass {

struct Inputs {
    nDraw::Texture* depth;
    nDraw::Texture* backFace;   // null: back faces unused
};

// Must run before the occlusion draw of each scale, because the radii and viewport differ and
// blurMap later writes its own rectangle into kRectBlock.
void setOcclusionConstants(cDraw* d, const uAmbientOcclusionFilter& f, const rect& Vd, const nDraw::Texture* map,
                           float radius, float fallOff) {
    if (auto* b = static_cast<float*>(d->writeBlock(kRectBlock))) {
        // The bounds lie one texel inside the viewport, in the map's texture coordinates: a
        // viewport from 0 to 960 on a map 960 wide gives 1/960 to 959/960.
        const float Wm = float(map->getWidth()), Hm = float(map->getHeight());
        b[0] = float(Vd.left + 1) / Wm, b[1] = float(Vd.top + 1) / Hm;
        b[2] = float(Vd.right - 1) / Wm, b[3] = float(Vd.bottom - 1) / Hm;
    }
    const float* proj = d->getProjectionMatrix();
    const auto* vpBlock = static_cast<const float*>(d->entry(kViewportBlock).mpValue);
    // The stand-by offsets of 0 and scales of 1 reduce b[136] and b[137] to the negated projection
    // scales, and b[138] and b[139] to 0.
    const float noViewport[4] = {0, 0, 1, 1};
    if (auto* b = static_cast<float*>(d->writeBlock(kOcclusionBlock)); b && proj)
        f.fillOcclusionBlock(proj, vpBlock ? vpBlock : noViewport, Vd, radius, fallOff, b);
    if (auto* b = static_cast<float*>(d->writeBlock(kBounceBlock))) b[0] = 0.0f;
}

// Used where the local divisor is 1: source and target areas are the same, so depth is converted
// texel for texel with no reduction.
void linearizeDepth(cDraw* d, nDraw::Texture* to, nDraw::Texture* from) {
    const rect V = current(d);
    target(d, to);
    screen(d, kScreen, 0);
    d->selectDefault(kPixelSlot, kLinearSame);
    bindTexture(d, kDepthSlot, from);
    borders(d, kLowest, kLowest, kLowest, kLowest);
    uFilter::drawScreenQuad(d, V, V, sizeOf(from));
}

// Tells a scene depth texture from a map that is already linear. In mode 4 the first halving reads
// scene depth and the second reads the R32F temporary map, so the two need different programs.
bool isDepth(const nDraw::Texture* t) { return t->getGPUFormat() == nDraw::Texture::gpuFormatOf(kDepthFormat); }

// Each target texel takes the nearer of its two by two source texels.
void downsampleDepth(cDraw* d, nDraw::Texture* to, nDraw::Texture* from) {
    const rect V = current(d);
    target(d, to);
    screen(d, kScreen, 0);
    d->selectDefault(kPixelSlot, isDepth(from) ? kReduceDepth : kReduceLinear);
    bindTexture(d, kDepthSlot, from);
    // The source area is the viewport doubled, for example 0 to 480 read from 0 to 960. One call
    // can only halve, so from must be twice the size of to.
    const rect S{2 * V.left, 2 * V.top, 2 * V.right, 2 * V.bottom};
    uFilter::drawScreenQuad(d, V, S, sizeOf(from));
    borders(d, kLowest, kLowest, kLowest, kLowest);
}

void buildNormalMap(cDraw* d, nDraw::Texture* to, nDraw::Texture* linear) {
    const rect V = current(d);
    target(d, to);
    borders(d, 0.5f, 0.5f, 1.0f, 1.0f);
    screen(d, kOcclusionTechnique, 2);
    bindTexture(d, kDepthSlot, linear);
    uFilter::drawScreenQuad(d, V, V, sizeOf(to));
}

// Without back faces another technique pass is chosen and null is bound to their slot, replacing
// whatever an earlier draw bound there.
void drawOcclusion(cDraw* d, nDraw::Texture* to, nDraw::Texture* linear, nDraw::Texture* backFace,
                   nDraw::Texture* normal) {
    const rect V = current(d);
    target(d, to);
    borders(d, 0, 0, 0, 0);
    screen(d, kOcclusionTechnique, backFace ? 0 : 1);
    bindTexture(d, kDepthSlot, linear);
    bindTexture(d, kBackFaceSlot, backFace);
    bindTexture(d, kNormalSlot, normal);
    // drawScaleBounce selects a different object in this slot, so each of the two occlusion draws
    // has to make its own choice.
    d->selectDefault(kOcclusionSlot, 1670);
    uFilter::drawScreenQuad(d, V, V, sizeOf(linear));
}

// The normals at half the map's size for the bounce passes; the viewport
// as it was afterwards.
constexpr uint32_t kBounceNormalPass = 2, kBounceNormalSlot = 840, kBounceComposite = 1680, kBounceBlend = 342;
void buildBounceNormalMap(cDraw* d, nDraw::Texture* to, nDraw::Texture* normal) {
    // A missing map is tolerated here because drawScaleBounce makes the same test and leaves out
    // the bounce for that scale.
    if (!to || !normal) return;
    const cDrawRect saved = d->state().mTarget.mViewport;
    const rect V = ofView(saved);
    target(d, to);
    borders(d, 0.5f, 0.5f, 1.0f, 1.0f);
    screen(d, kTableTechnique, kBounceNormalPass);
    bindTexture(d, kSourceSlot, normal);
    bindTexture(d, 746, nullptr);
    bindTexture(d, 747, nullptr);
    // Halves are cut to whole texels, so an edge at 481 lands at 240.
    const rect half{int32_t(float(V.left) * 0.5f), int32_t(float(V.top) * 0.5f), int32_t(float(V.right) * 0.5f),
                    int32_t(float(V.bottom) * 0.5f)};
    uFilter::drawScreenQuad(d, half, V, sizeOf(normal));
    // drawOcclusion comes next and takes its area from the current viewport, which must again be
    // the map's full area and not the half.
    d->setViewport(saved);
}

// A separable blur in two rounds: across from map into temp, then down from temp back into map, so
// the result ends where the input was. temp must match the map's size and loses its contents.
void blurMap(cDraw* d, const uAmbientOcclusionFilter& f, nDraw::Texture* map, nDraw::Texture* temp) {
    const rect V = current(d);
    const float Wm = float(map->getWidth()), Hm = float(map->getHeight());
    // The limits are the centres of the first and last texels in the viewport: 0.5/960 to
    // 959.5/960 for a full map 960 wide.
    const float R[4] = {(float(V.left) + 0.5f) / Wm, (float(V.top) + 0.5f) / Hm, (float(V.right) - 0.5f) / Wm,
                        (float(V.bottom) - 0.5f) / Hm};
    // At least one tap keeps the blur defined for a setting of 0. The upper limit must not exceed
    // 11, the length of off and w below.
    const uint32_t taps = std::clamp(f.mBlurTapNum, 1u, uAmbientOcclusionFilter::kMostTaps);
    const bool table = f.mIntensityDispersion > 0.0f;
    screen(d, kScreen, 0);
    if (auto* b = static_cast<uint32_t*>(d->writeBlock(kTapBlock))) b[0] = taps;
    d->selectDefault(464, 326);
    for (int down = 0; down < 2; ++down) {
        float off[11], w[11];
        // The weights are computed again for the second round because the map's height replaces
        // its width.
        uFilter::computeGaussianWeights(taps, off, w, uint32_t(down ? Hm : Wm), 1.0f, f.mDistanceDispersion);
        if (auto* b = static_cast<float*>(d->writeBlock(kRectBlock))) {
            std::copy(R, R + 4, b);
            // Each value starts a new group of four floats. Offsets fill groups 1 to 11 and
            // weights groups 12 to 22, so a twelfth offset would land on the first weight.
            for (uint32_t t = 0; t < taps; ++t) b[4 * (1 + t)] = off[t], b[4 * (12 + t)] = w[t];
        }
        target(d, down ? map : temp);
        bindTexture(d, kSourceSlot, down ? temp : map);
        bindTexture(d, kTableTexture, f.mpDispersionTable);
        // This choice depends on the table alone and not on the direction, so the first round sets
        // it for both.
        if (!down) d->selectDefault(kBlurSlot, table ? 1587u : 1585u);
        d->selectDefault(kPixelSlot, down ? (table ? 1590u : 1583u) : (table ? 1589u : 1582u));
        uFilter::drawScreenQuad(d, V, V, sizeOf(map));
    }
}

} // namespace aopass

uint32_t uAmbientOcclusionFilter::localDivisor(uint32_t resolution) {
    return aopass::kLocalDiv[std::min(resolution, 4u)];
}
uint32_t uAmbientOcclusionFilter::globalDivisor(uint32_t resolution) {
    return aopass::kGlobalDiv[std::min(resolution, 4u)];
}

// Checks the maps that draw cannot do without. Back-face and bounce normal maps are left out on
// purpose: draw falls back to no back faces, and drawScaleBounce skips its scale. The first test
// must match ownGlobal in planTargets, or draw would wait for maps that are never planned.
bool uAmbientOcclusionFilter::targetsReady() const {
    const bool own = mResolution == 1 || mResolution == 3;
    if (!mpLocalSpaceMap || !mpGlobalSpaceMap || !mpLocalLinearDepthMap || !mpLocalNormalMap || !mpLocalTempMap ||
        !mpDispersionTable)
        return false;
    if (own && (!mpGlobalLinearDepthMap || !mpGlobalNormalMap || !mpGlobalTempMap)) return false;
    return mResolution < 4 || mpTempDepthMap;
}

// Redrawn at every draw, so a change of mIntensityDispersion takes effect without a setter. It has
// to precede both scales, whose blurs bind the table. The 256 x 1 viewport is set inside a pushed
// state.
void uAmbientOcclusionFilter::drawDispersionTable(cDraw* d) const {
    using namespace aopass;
    d->pushState(false);
    if (auto* b = static_cast<float*>(d->writeBlock(kTableBlock))) b[0] = mIntensityDispersion;
    d->selectDefault(kTableSlot, 1588);
    target(d, mpDispersionTable);
    screen(d, kTableTechnique, 0);
    const rect T{0, 0, 256, 1};
    d->setViewport(toView(T));
    uFilter::drawScreenQuad(d, T, T, {256, 1});
    d->popState(false);
}

// Runs one scale from depth to blurred occlusion map. The branches differ in where the linear
// depth comes from, and each helper reads the viewport set here.
void uAmbientOcclusionFilter::drawScale(cDraw* d, bool global, const rect& V, nDraw::Texture* depth,
                                        nDraw::Texture* backFace) const {
    using namespace aopass;
    const uint32_t res = std::min(mResolution, 4u);
    const uint32_t div = global ? kGlobalDiv[res] : kLocalDiv[res];
    const rect Vd{V.left / int32_t(div), V.top / int32_t(div), V.right / int32_t(div), V.bottom / int32_t(div)};
    // An empty viewport at this scale draws nothing.
    if (Vd.right <= Vd.left || Vd.bottom <= Vd.top) return;
    d->pushState(false);
    nDraw::Texture* map = global ? mpGlobalSpaceMap : mpLocalSpaceMap;
    setOcclusionConstants(d, *this, Vd, map, global ? mGlobalSpaceOccRadius : mLocalSpaceOccRadius,
                          global ? mGlobalSpaceFallOff : mLocalSpaceFallOff);
    d->setViewport(toView(Vd));
    // The scene's back-face texture serves as the switch: when draw passes null, no back-face map
    // is written or read at this scale.
    nDraw::Texture* back = backFace ? (global ? mpGlobalBackFaceMap : mpLocalBackFaceMap) : nullptr;
    if (!global) {
        // The branches follow the local divisor: 1 converts in place, 2 takes one halving, and 4
        // takes two.
        if (res <= 1) {
            if (back) linearizeDepth(d, back, backFace);
            linearizeDepth(d, mpLocalLinearDepthMap, depth);
        } else if (res <= 3) {
            if (back) downsampleDepth(d, back, backFace);
            downsampleDepth(d, mpLocalLinearDepthMap, depth);
        } else {
            const rect Vh{V.left / 2, V.top / 2, V.right / 2, V.bottom / 2};
            // Each halving needs its own viewport, since downsampleDepth reads it from the state.
            // Ending on Vd leaves the right area for the normal and occlusion passes. Both calls
            // share mpTempDepthMap, so the back faces must be finished before the front depth
            // overwrites it.
            auto twoSteps = [&](nDraw::Texture* to, nDraw::Texture* from) {
                d->setViewport(toView(Vh));
                downsampleDepth(d, mpTempDepthMap, from);
                d->setViewport(toView(Vd));
                downsampleDepth(d, to, mpTempDepthMap);
            };
            if (back) twoSteps(back, backFace);
            twoSteps(mpLocalLinearDepthMap, depth);
        }
        buildNormalMap(d, mpLocalNormalMap, mpLocalLinearDepthMap);
        if (IndirectBounce) buildBounceNormalMap(d, mpLocalBounceNormalMap, mpLocalNormalMap);
        drawOcclusion(d, mpLocalSpaceMap, mpLocalLinearDepthMap, back, mpLocalNormalMap);
        blurMap(d, *this, mpLocalSpaceMap, mpLocalTempMap);
    } else if (res != 1 && res != 3) {
        // The global scale on the local maps.
        nDraw::Texture* localBack = backFace ? mpLocalBackFaceMap : nullptr;
        // Relies on the local scale having filled these maps earlier in the same draw. Its divisor
        // is equal in these modes, so the sizes match, and mpLocalTempMap is free again once the
        // local blur is done.
        drawOcclusion(d, mpGlobalSpaceMap, mpLocalLinearDepthMap, localBack, mpLocalNormalMap);
        blurMap(d, *this, mpGlobalSpaceMap, mpLocalTempMap);
    } else {
        // In mode 1 the global scale is half the screen, one halving from the scene depth. In mode
        // 3 it is a quarter, so it halves the local linear maps, which are already at half size.
        if (res == 1) {
            if (back) downsampleDepth(d, back, backFace);
            downsampleDepth(d, mpGlobalLinearDepthMap, depth);
        } else {
            if (back && mpLocalBackFaceMap) downsampleDepth(d, back, mpLocalBackFaceMap);
            downsampleDepth(d, mpGlobalLinearDepthMap, mpLocalLinearDepthMap);
        }
        buildNormalMap(d, mpGlobalNormalMap, mpGlobalLinearDepthMap);
        if (IndirectBounce) buildBounceNormalMap(d, mpGlobalBounceNormalMap, mpGlobalNormalMap);
        drawOcclusion(d, mpGlobalSpaceMap, mpGlobalLinearDepthMap, back, mpGlobalNormalMap);
        blurMap(d, *this, mpGlobalSpaceMap, mpGlobalTempMap);
    }
    d->popState(false);
}

void uAmbientOcclusionFilter::draw(cDraw* d) {
    using namespace aopass;
    if (!d || !d->mpScene || !d->getProjectionMatrix()) return;
    nDraw::Scene* scene = d->mpScene;
    nDraw::Texture* depth = dofpass::depthTexture(d);
    if (!depth || !scene->mpAmbientMask || !scene->mpAmbientMask->getRenderTargetView(0)) return;
    // A missing target skips the frame; above group 3 no channel is ours.
    if (!targetsReady() || mAmbientMaskGroup > 3) return;
    // Back faces are used only if the scene supplies them and each scale that needs a map of its
    // own has one; otherwise both scales do without.
    const bool backFaces = UseBackFace && scene->mpBackFaceDepthStencil && mpLocalBackFaceMap &&
                           (mpGlobalBackFaceMap || (mResolution != 1 && mResolution != 3));
    nDraw::Texture* backFace = backFaces ? scene->mpBackFaceDepthStencil : nullptr;
    // A failed push returns before anything is changed, so no unmatched popState follows.
    if (!d->pushState(false)) return;
    d->selectSceneTargets(kMaskSet);
    // The low five bits are kept and the pass number goes above them: 0x47 becomes 0x07 | 0x20 =
    // 0x27. drawBounce uses the same layout with other pass numbers.
    d->mSortPass = (d->mSortPass & 0x1Fu) | 1u << 5;
    // The variant slot the blurs set starts at its own object: the first
    // passes' programs must not depend on the filter drawn before.
    d->selectDefault(464, 464);
    // Kept in a local because the scales set smaller viewports, while the composite and the bounce
    // need the full one again.
    const rect V = current(d);
    if (auto* b = static_cast<uint32_t*>(d->writeBlock(kCountBlock))) b[0] = mOccluderNum;
    drawDispersionTable(d);
    drawScale(d, false, V, depth, backFace);
    drawScale(d, true, V, depth, backFace);

    d->pushState(false);
    target(d, scene->mpAmbientMask);
    d->setViewport(toView(V));
    screen(d, kScreen, 0);
    // Has to follow screen(), which has just set opaque blending; the group then chooses the blend
    // for the mask.
    dofpass::screenStates(d, kFirstGroupBlend + mAmbientMaskGroup);
    d->selectDefault(kPixelSlot, kComposite);
    // The blurs' variant slot back at its own object: the composite's
    // program must not depend on which scale drew last.
    d->selectDefault(464, 464);
    bindTexture(d, kLocalMap, mpLocalSpaceMap);
    bindTexture(d, kGlobalMap, mpGlobalSpaceMap);
    bindTexture(d, kDepthSlot, depth);
    if (auto* b = static_cast<float*>(d->writeBlock(kCompositeBlock))) b[0] = mIntensity, b[1] = mBounceIntensity;
    uint32_t W = 0, H = 0;
    scene->getTargetSize(&W, &H);
    // The source area is expressed in texels of the smallest linear depth map in use. With a
    // target 1920 wide and a map 480 wide, r is 4 and a viewport edge at 1920 becomes 480.
    const nDraw::Texture* src = mpGlobalLinearDepthMap ? mpGlobalLinearDepthMap : mpLocalLinearDepthMap;
    const size S = src ? sizeOf(src) : size{int32_t(W), int32_t(H)};
    const float r = src && S.width ? float(W) / float(S.width) : 1.0f;
    const rect Vs{int32_t(float(V.left) / r), int32_t(float(V.top) / r), int32_t(float(V.right) / r),
                  int32_t(float(V.bottom) / r)};
    uFilter::drawScreenQuad(d, V, Vs, S);
    d->popState(false);
    // Must come after the composite, because drawScaleBounce draws over the two occlusion maps
    // that the composite has just read.
    if (IndirectBounce) drawBounce(d, V, backFaces);
    d->popState(false);
}

// ---- the indirect bounce ----

void uAmbientOcclusionFilter::drawScaleBounce(cDraw* d, bool global, const rect& V, bool backFaces) const {
    using namespace aopass;
    const uint32_t res = std::min(mResolution, 4u);
    const uint32_t div = global ? kGlobalDiv[res] : kLocalDiv[res];
    const rect Vd{V.left / int32_t(div), V.top / int32_t(div), V.right / int32_t(div), V.bottom / int32_t(div)};
    if (Vd.right <= Vd.left || Vd.bottom <= Vd.top) return;
    // Modes 0, 2 and 4 run the global scale on the local maps.
    const bool own = global && (res == 1 || res == 3);
    // The bounce result replaces this scale's occlusion map, while the depth, normal and back-face
    // maps are read as drawScale left them.
    nDraw::Texture* map = global ? mpGlobalSpaceMap : mpLocalSpaceMap;
    nDraw::Texture* linear = own ? mpGlobalLinearDepthMap : mpLocalLinearDepthMap;
    nDraw::Texture* normal = own ? mpGlobalNormalMap : mpLocalNormalMap;
    nDraw::Texture* bounceNormal = own ? mpGlobalBounceNormalMap : mpLocalBounceNormalMap;
    nDraw::Texture* temp = own ? mpGlobalTempMap : mpLocalTempMap;
    nDraw::Texture* back = backFaces ? (own ? mpGlobalBackFaceMap : mpLocalBackFaceMap) : nullptr;
    if (!bounceNormal) return;   // a bounce normal map that could not be made
    // The scene colour at the scale's size; set 19's first colour where the
    // view has none of that size.
    const nDraw::Scene* scene = d->mpScene;
    // The divisor picks the colour texture, so that its resolution goes with the maps: 1, 2 and
    // anything else, which here means 4.
    nDraw::Texture* colour = div == 1 ? scene->getSet(16).mpColor[0]
                             : div == 2 ? scene->mpMainTargetReduction
                                        : scene->mpHDRQuarterTarget;
    if (!colour) colour = scene->getSet(19).mpColor[0];
    d->pushState(false);
    // Written again because the blurs of the earlier scales have since replaced the rectangle in
    // kRectBlock.
    setOcclusionConstants(d, *this, Vd, map, global ? mGlobalSpaceOccRadius : mLocalSpaceOccRadius,
                          global ? mGlobalSpaceFallOff : mLocalSpaceFallOff);
    d->setViewport(toView(Vd));
    target(d, map);
    screen(d, kOcclusionTechnique, back ? 0 : 1);
    bindTexture(d, kSourceSlot, colour);
    bindTexture(d, kDepthSlot, linear);
    bindTexture(d, kBackFaceSlot, back);
    bindTexture(d, kNormalSlot, normal);
    bindTexture(d, kBounceNormalSlot, bounceNormal);
    d->selectDefault(kOcclusionSlot, kOcclusionSlot);
    uFilter::drawScreenQuad(d, Vd, Vd, sizeOf(map));
    blurMap(d, *this, map, temp);
    d->popState(false);
}

// Draws both bounce scales under one scene target set, then selects another for blending the
// result.
void uAmbientOcclusionFilter::drawBounce(cDraw* d, const rect& V, bool backFaces) const {
    using namespace aopass;
    constexpr uint32_t kBounceSet = 19, kResultSet = 21;
    d->selectSceneTargets(kBounceSet);
    d->mSortPass = (d->mSortPass & 0x1Fu) | 1u << 5;
    drawScaleBounce(d, false, V, backFaces);
    drawScaleBounce(d, true, V, backFaces);
    d->selectSceneTargets(kResultSet);
    // The result takes the filter's own priority as its pass number; the constructor's 1000 puts
    // 32000 above the five low bits that are kept.
    d->mSortPass = (d->mSortPass & 0x1Fu) | uint32_t(mPriority) << 5;
    d->pushState(false);
    d->setViewport(toView(V));
    screen(d, kScreen, 0);
    dofpass::screenStates(d, kBounceBlend);
    d->selectDefault(kPixelSlot, kBounceComposite);
    // The blurs in drawScaleBounce select another object in this slot, so it is put back before
    // the composite draws.
    d->selectDefault(464, 464);
    bindTexture(d, kLocalMap, mpLocalSpaceMap);
    bindTexture(d, kGlobalMap, mpGlobalSpaceMap);
    const nDraw::Scene* scene = d->mpScene;
    uint32_t W = 0, H = 0;
    scene->getTargetSize(&W, &H);
    // The main target's width replaces the scene's when there is one, so the ratio below is taken
    // from it. A width of 1920 over a map 960 wide gives r = 2 and halves each edge of the
    // viewport.
    if (scene->mpMainTarget) W = scene->mpMainTarget->getWidth();
    const nDraw::Texture* src = mpGlobalLinearDepthMap ? mpGlobalLinearDepthMap : mpLocalLinearDepthMap;
    const size S = src ? sizeOf(src) : size{int32_t(W), int32_t(H)};
    const float r = src && S.width ? float(W) / float(S.width) : 1.0f;
    const rect Vs{int32_t(float(V.left) / r), int32_t(float(V.top) / r), int32_t(float(V.right) / r),
                  int32_t(float(V.bottom) / r)};
    uFilter::drawScreenQuad(d, V, Vs, S);
    d->popState(false);
}
