/*
 * Draws the units again from a camera mirrored in the plane mPos and mNormal, into a texture that
 * other objects can share. setReflectionMap holds that texture and makes a depth target and a
 * scratch target of its size, and draw does nothing until all three exist. draw builds the
 * mirrored view with mirroredView, binds the map, hands over to the unit system and puts the scene
 * view back. With 2 to kMaxTaps taps, blur then filters the map into the scratch target and back,
 * so the result ends in the map either way.
 */
#include "engine/scenefx/uReflectionMap.h"

#include "engine/app/sUnit.h"
#include "engine/core/KxPropertyList.h"
#include "engine/filter/uFilter.h"
#include "engine/render/cDraw.h"
#include "engine/render/nDrawTexture.h"
#include "engine/scene/ShaderObjects.h"
#include "engine/scene/nDrawState.h"
#include "engine/scene/rRenderTargetTexture.h"
#include "engine/scene/sScene.h"

#include <cstring>

KX_IMPLEMENT_CLASS(uReflectionMap, cUnit)

// Named: the folder is built as one unit, beside the other units' helpers.
namespace reflmap {

constexpr uint32_t kScreenTechnique = 0x316AD8C1, kScreenFormat = 0x43DAD008;
constexpr uint32_t kTapBlock = 463, kReflTapCount = 600, kProgramSlot = 464, kProgramSource = 326;
constexpr uint32_t kReflPixelSlot = 1063, kAcross = 0xF83FF62E, kDown = 0x0BE9C62F, kReflSource = 741;

uReflectionMap* asUnit(void* o) { return static_cast<uReflectionMap*>(o); }
KxObject* getMap(void* o, uint32_t) { return reinterpret_cast<KxObject*>(asUnit(o)->getReflectionMap()); }
void setMap(void* o, KxObject* v, uint32_t) { asUnit(o)->setReflectionMap(v); }

// Takes the pointer by reference and clears it, so a repeated drop does nothing and draw can test
// for null.
void dropTarget(nDraw::Texture*& t) {
    if (t) t->release();
    t = nullptr;
}

float dot3(const vector3& a, const vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// The caller supplies d, so one formula serves both cases: n·v for a direction, n·(v - p0) for a
// point. n must have unit length, or the result is scaled along it. With n = (0, 1, 0), the
// direction (0, -1, 0) has d = -1 and becomes (0, 1, 0).
vector3 mirrored(const vector3& v, const vector3& n, float d) {
    return {v.x - 2.0f * d * n.x, v.y - 2.0f * d * n.y, v.z - 2.0f * d * n.z, 0.0f};
}

void outputStates(cDraw* d) {
    // An index past the table, or no table at all, gives 0xFFFFFFFF, so the state is left as it
    // was. The kind is checked before each cast because mpValue carries no type of its own.
    auto kindOf = [d](uint32_t o) {
        return o < d->mObjectCount && d->mpObjects ? d->mpObjects[o].mKind : 0xFFFFFFFFu;
    };
    if (kindOf(shobj::kBlendOpaque) == ShaderObject::KIND_BLEND)
        d->setBlendState(static_cast<const nDraw::BlendState*>(d->entry(shobj::kBlendOpaque).mpValue));
    if (kindOf(shobj::kDepthNone) == ShaderObject::KIND_DEPTH_STENCIL)
        d->setDepthStencilState(static_cast<const nDraw::DepthStencilState*>(d->entry(shobj::kDepthNone).mpValue), 0);
    if (kindOf(shobj::kRasterQuad) == ShaderObject::KIND_RASTERIZER)
        d->setRasterizerState(static_cast<const nDraw::RasterizerState*>(d->entry(shobj::kRasterQuad).mpValue));
}

void blurQuad(cDraw* d) {
    d->beginDraw();
    if (auto* v = static_cast<float*>(d->addPrimitive(4, 20))) {
        // Strip order: top left, bottom left, top right, bottom right. y points up while the
        // second texture coordinate runs down, so the corner (-1, 1) samples (0, 0).
        const float pts[4][4] = {{-1, 1, 0, 0}, {-1, -1, 0, 1}, {1, 1, 1, 0}, {1, -1, 1, 1}};
        const uint32_t white = 0xFFFFFFFFu;
        for (int i = 0; i < 4; ++i) {
            std::memcpy(v + 5 * i, pts[i], 16);
            // The colour is the fifth word of a 20-byte vertex. It is copied as bits, since
            // assigning it through the float pointer would convert the number.
            std::memcpy(v + 5 * i + 4, &white, 4);
        }
    }
    d->endDraw();
}

} // namespace reflmap


uReflectionMap::uReflectionMap() { mDrawMode = 1; }

uReflectionMap::~uReflectionMap() {
    if (mpReflectionMap) mpReflectionMap->release();
    reflmap::dropTarget(mpDepthStencil);
    reflmap::dropTarget(mTempTexture);
}

void uReflectionMap::createPropertyList(KxPropertyList* list) {
    cUnit::createPropertyList(list);
    list->addField(this, PT_VECTOR3, "mPos", &mPos);
    list->addField(this, PT_VECTOR3, "mNormal", &mNormal);
    list->addField(this, PT_U32, "mBlurTap", &mBlurTap);
    list->addField(this, PT_F32, "mBlurDispersion", &mBlurDispersion);
    KxPropertyNode map;
    // An accessor rather than a plain field: an edit has to pass through setReflectionMap, which
    // keeps the reference count and remakes the dependent targets.
    map.initCustomAccessor(this, "mpReflectionMap", "resource", kxPropFn(&reflmap::getMap), kxPropFn(&reflmap::setMap), 0x80, nullptr,
                           nullptr);
    list->addProperty(map);
}

void uReflectionMap::setReflectionMap(KxObject* resource) {
    rRenderTargetTexture* t = kxCast<rRenderTargetTexture>(resource);
    // A null resource goes on and clears the map, while an object of another type leaves
    // everything as it was.
    if (resource && !t) return;
    if (t) t->addRef();
    if (mpReflectionMap) mpReflectionMap->release();
    mpReflectionMap = t;
    // Both go before the size test below, so a cleared map or one without a size leaves them null
    // and draw stops early.
    reflmap::dropTarget(mpDepthStencil);
    reflmap::dropTarget(mTempTexture);
    const nDraw::Texture* tex = t ? t->getTexture() : nullptr;
    if (!tex || !tex->getWidth() || !tex->getHeight()) return;
    const uint32_t w = tex->getWidth(), h = tex->getHeight();
    // The depth target is bound together with the map, and the scratch target stands in for it
    // during the blur, so both take its width and height, and the scratch target its format too.
    mpDepthStencil = nDraw::Texture::createShared("uReflectionMap", "mpDepthStencil", w, h, 1, 1, 15, 5, 0);
    mTempTexture = nDraw::Texture::createShared("uReflectionMap", "mTempTexture", w, h, 1, 1, tex->Format, 2, 0);
}

// Rows 0 and 2 of the inverse view are the camera's x and z axes in the world. For the plane y = 0
// with normal (0, 1, 0), an eye at (0, 5, 10) moves to (0, -5, 10); with unrotated axes the
// translation row becomes (0, 5, -10).
matrix44 uReflectionMap::mirroredView(const matrix44& iv, const vector3& e, const vector3& n, const vector3& p0) {
    const vector3 r = {iv.m[0][0], iv.m[0][1], iv.m[0][2], 0.0f};
    const vector3 f = {iv.m[2][0], iv.m[2][1], iv.m[2][2], 0.0f};
    const vector3 r2 = reflmap::mirrored(r, n, reflmap::dot3(n, r)), f2 = reflmap::mirrored(f, n, reflmap::dot3(n, f));
    const vector3 e2 = reflmap::mirrored(e, n, reflmap::dot3(n, {e.x - p0.x, e.y - p0.y, e.z - p0.z, 0.0f}));
    // The y axis is rebuilt as z cross x instead of being mirrored. Mirroring all three axes would
    // reverse the handedness and with it the winding of each triangle; this keeps a pure rotation,
    // with y opposite to the mirrored y axis.
    const vector3 u2 = {f2.y * r2.z - f2.z * r2.y, f2.z * r2.x - f2.x * r2.z, f2.x * r2.y - f2.y * r2.x, 0.0f};
    matrix44 v;
    const vector3* axes[3] = {&r2, &u2, &f2};
    // The axes are orthonormal, so the inverse is the transpose: they go into the columns, and the
    // last row carries the mirrored eye to the origin.
    for (int c = 0; c < 3; ++c) {
        v.m[0][c] = axes[c]->x, v.m[1][c] = axes[c]->y, v.m[2][c] = axes[c]->z;
        v.m[c][3] = 0.0f;
        v.m[3][c] = -reflmap::dot3(e2, *axes[c]);
    }
    v.m[3][3] = 1.0f;
    return v;
}

void uReflectionMap::blurTaps(uint32_t n, float s, uint32_t width, float* offsets, float* weights) {
    // An even count takes -n/2 .. n/2 - 1, normalised over those n taps; a
    // dispersion of 0 or below leaves the centre tap alone.
    uFilter::computeGaussianWeights(n, offsets, weights, width, 1.0f, s);
    // Written as a negated comparison so that a NaN dispersion also lands here and replaces the
    // computed taps. With n = 5 and width 256 the offsets run from -2/256 to 2/256, and k = 2
    // takes the whole weight.
    if (!(s > 0.0f)) {
        for (uint32_t k = 0; k < n; ++k) offsets[k] = float(int32_t(k) - int32_t(n / 2)) / float(width ? width : 1);
        for (uint32_t k = 0; k < n; ++k) weights[k] = k == n / 2 ? 1.0f : 0.0f;
    }
}

void uReflectionMap::draw(cDraw* d) {
    // Cleared before the early returns, so a skipped draw does not report the previous frame's
    // result.
    mLastPass = 0;
    if (!d || !mpReflectionMap) return;
    nDraw::Texture* map = mpReflectionMap->getTexture();
    // A target that could not be made: nothing this frame; the next
    // resource change tries again.
    if (!map || !mpDepthStencil || !mTempTexture) return;
    const uint32_t w = map->getWidth(), h = map->getHeight();
    matrix44 proj, iv;
    // Local copies, so that setting the mirrored camera below cannot change the values it is built
    // from.
    std::memcpy(proj.m, d->getProjectionMatrix(), 64);
    std::memcpy(iv.m, d->getInvViewMatrix(), 64);
    const float* cp = d->getCameraPosition();
    const vector3 eye = {cp[0], cp[1], cp[2], 0.0f};

    d->selectSceneTargets(0);
    d->setPass(d->getPass(), 0);
    d->beginTag(2, "uReflectionMap");
    d->selectSceneTargets(11);
    const cDrawRect viewport = {0, 0, int32_t(w), int32_t(h)};
    d->setViewport(viewport);
    const matrix44 view = mirroredView(iv, eye, mNormal, mPos);
    d->setRenderTargets(map->getRenderTargetView(0), mpDepthStencil->getDepthStencilView(0), 0, 0, 0);
    // The projection is the scene camera's own, unchanged, and only the viewport follows the map's
    // size.
    d->setCamera(&view.m[0][0], &proj.m[0][0], viewport, 100.0f);
    if (sScene* s = IScene()) s->applyFog(d, 0);
    const float black[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    d->clear(0x3F, black, 1.0f, 0);
    // The units draw into the map: with the scene view set aside, their
    // materials' choice of scene targets keeps it bound.
    nDraw::Scene* scene = d->mpScene;
    d->mpScene = nullptr;
    if (sUnit* u = IUnit()) u->draw(d);
    d->mpScene = scene;
    mLastPass = 2;
    d->selectSceneTargets(21);
    d->setPass(d->getPass(), 0);
    // Counts of 0 and 1 need no blur. A count above kMaxTaps would overrun the arrays in blur, so
    // it leaves the map sharp instead of being clamped.
    if (mBlurTap > 1 && mBlurTap <= kMaxTaps) {
        blur(d, map);
        mLastPass = 3;
    }
    d->endTag();
}

// Two passes, map to scratch and scratch to map, so that no pass samples the texture it writes.
// draw has already checked that both exist and that the tap count fits.
void uReflectionMap::blur(cDraw* d, nDraw::Texture* map) {
    const uint32_t n = mBlurTap;
    float offsets[kMaxTaps], weights[kMaxTaps];
    blurTaps(n, mBlurDispersion, map->getWidth(), offsets, weights);
    d->setRenderTargets(mTempTexture->getRenderTargetView(0), nullptr, 0, 0, 0);
    if (auto* b = static_cast<uint32_t*>(d->writeBlock(reflmap::kReflTapCount))) {
        b[0] = n;
        d->sealBlock(reflmap::kReflTapCount, 0xBC5C3000u, 4);
    }
    auto taps = [&] {
        if (auto* b = static_cast<float*>(d->writeBlock(reflmap::kTapBlock))) {
            // The block must hold 48 + 4 * 7 = 76 floats. Each tap uses the first float of a group
            // of four, offsets from 4 and weights from 48, so tap 2 sits at 12 and 56. Zeroing
            // first leaves unused taps without weight.
            std::memset(b, 0, 4 * (48 + 4 * kMaxTaps));
            b[2] = b[3] = 1.0f;
            for (uint32_t k = 0; k < n; ++k) b[4 + 4 * k] = offsets[k], b[48 + 4 * k] = weights[k];
        }
    };
    taps();
    d->selectDefault(reflmap::kProgramSlot, reflmap::kProgramSource);
    d->setTechnique(reflmap::kScreenTechnique, 0);
    reflmap::outputStates(d);
    d->setStreamFormat(0, reflmap::kScreenFormat);
    d->setTopology(cDraw::TOPO_TRIANGLE_STRIP);
    // The low twelve bits are the table index: 0x62E, or 1582, for this pass and 0x62F, or 1583,
    // for the second.
    d->selectDefault(reflmap::kReflPixelSlot, reflmap::kAcross & 0xFFF);
    bindTexture(d, reflmap::kReflSource, map);
    reflmap::blurQuad(d);
    // The target changes before the scratch texture is bound for reading, because until here it is
    // still the output.
    d->setRenderTargets(map->getRenderTargetView(0), nullptr, 0, 0, 0);
    bindTexture(d, reflmap::kReflSource, mTempTexture);
    d->selectDefault(reflmap::kReflPixelSlot, reflmap::kDown & 0xFFF);
    taps();
    reflmap::blurQuad(d);
}
