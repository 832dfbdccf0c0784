/*
 * Fills the point map on behalf of the grass units that read it. The receiver keeps a hold on the
 * map in the grass system for its own lifetime. sync looks through the listed grass for a unit
 * that needs the map, and draw does nothing unless it found one. draw then sets up the target,
 * camera and constants once and lets the units record their own points.
 */
#include "engine/environment/uGrassReceiver.h"

#include "engine/environment/sGrass.h"
#include "engine/environment/uGrass.h"
#include "engine/environment/uGrass2.h"
#include "engine/render/cDraw.h"
#include "engine/render/nDrawTexture.h"
#include "engine/scene/sScene.h"

#include <cmath>
#include <cstring>

KX_IMPLEMENT_CLASS(uGrassReceiver, cUnit)

namespace {

// sync and draw share this test, so a hidden or dying unit neither activates the receiver nor gets
// drawn.
bool drawsPoints(const cUnit* u) {
    const uint32_t be = u->getBeFlag();
    return (be == cUnit::BE_NEW || be == cUnit::BE_ACTIVE) && (u->mUnitFlags & cUnit::FLAG_DISP);
}

// The grass kinds that read the point map, by their type records.
bool readsPointMap(cUnit* u) {
    if (auto* g = kxCast<uGrass>(u)) return g->usesPointMap();
    // Bit 4 of the render mode turns the point map off. The default mode 9 lacks that bit, so such
    // a field reads the map.
    if (auto* g = kxCast<uGrass2>(u)) return !(g->mRenderMode & 4);
    return false;
}

// The points are neither lit, fogged nor textured: the light slots, the
// fog and the fields' textures and shadow source the frame's last colour
// draw selected must not key their programs.
constexpr uint32_t kLightFunctions = 1145, kLightFunctionCount = 16;
void unlitPoints(cDraw* d) {
    // Both ends of the range are included, hence the - 1 below: 16 light functions from 1145 end
    // at 1160.
    const auto reset = [d](uint32_t first, uint32_t last) {
        for (uint32_t i = first; i <= last; ++i) d->selectDefault(i, i);
    };
    reset(kLightFunctions, kLightFunctions + kLightFunctionCount - 1);
    reset(grassobj::kAlbedoSlot, grassobj::kShadowSlot);
    reset(grassobj::kShadowSourceOption, grassobj::kMaskOption + 1);
    reset(grass2obj::kAlbedoSlot, grass2obj::kPointMapSlot);
    if (sScene* s = IScene()) s->applyFog(d, 0);
}

} // namespace

uGrassReceiver::uGrassReceiver() {
    mDrawMode = kDrawMode;
    if (sGrass* g = IGrass()) {
        g->acquirePointMap();
        mHolds = true;
    } else {
        grassLog("grass receiver: no grass system");
    }
}

uGrassReceiver::~uGrassReceiver() {
    // Release is paired with acquire: a receiver that found no grass system when built took no
    // hold and must not give one back.
    if (sGrass* g = IGrass(); g && mHolds) g->releasePointMap();
    mHolds = false;
}

void uGrassReceiver::createPropertyList(KxPropertyList* list) { cUnit::createPropertyList(list); }

void uGrassReceiver::sync() {
    // Cleared first, so a missing system or an empty list leaves the receiver inactive. One
    // matching unit is enough to end the search.
    mActive = false;
    const sGrass* g = IGrass();
    if (!g) return;
    for (uint32_t i = 0; i < g->getGrassNum() && !mActive; ++i) {
        cUnit* u = g->getGrass(i);
        // Either bit of 0x104 is enough.
        if (u && drawsPoints(u) && (u->mDrawMode & 0x104) && readsPointMap(u)) mActive = true;
    }
}

void uGrassReceiver::updateMatrices(cDraw* d) {
    const sGrass* g = IGrass();
    const float* dir = d->getCameraDirection();
    float n[3] = {dir[0], dir[1], dir[2]};
    const float nl = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // A zero direction stays zero, which makes T the identity instead of dividing by zero.
    if (nl > 0.0f) n[0] /= nl, n[1] /= nl, n[2] /= nl;
    const float m = g ? g->mLightMaskMargine : 0.0f;
    matrix44 T = kIdentityMatrix;
    // The shift sits in the last row, so T has to stand left of the view to act on world points
    // first. Direction (0, 0, -2) with margin 50 moves them by -50 in z.
    T.m[3][0] = n[0] * m, T.m[3][1] = n[1] * m, T.m[3][2] = n[2] * m;
    matrix44 V, P;
    std::memcpy(&V, d->getViewMatrix(), 64);
    std::memcpy(&P, d->getProjectionMatrix(), 64);
    const matrix44 TV = T * V;
    const matrix44 M = TV * P;
    std::memcpy(mView, &TV, 64);
    std::memcpy(mMatrix, &M, 64);
}

void uGrassReceiver::draw(cDraw* d) {
    if (!d || !mActive || !(d->mGroupMask & 0x1) || !(mDrawMode & 0x1)) return;
    sGrass* g = IGrass();
    if (!g) return;
    // Done before the targets are checked, so the matrix getters are current even when nothing can
    // be drawn.
    updateMatrices(d);
    nDraw::Texture* colour = g->mpTarget;
    nDraw::Texture* depth = g->mpDepthTarget;
    if (!colour && !depth) return;
    // One target is enough. The colour target sets the viewport size when there is one, otherwise
    // the depth target does.
    nDraw::Texture* sized = colour ? colour : depth;
    const cDrawRect viewport{0, 0, int32_t(sized->getWidth()), int32_t(sized->getHeight())};
    // The view's own camera comes back after the tag.
    alignas(16) float view[16], proj[16];
    std::memcpy(view, d->getViewMatrix(), 64);
    std::memcpy(proj, d->getProjectionMatrix(), 64);
    d->selectSceneTargets(0);
    d->setPass(d->getPass(), 49153);
    d->beginTag(kPointMapTag, "draw point map");
    d->selectSceneTargets(0);
    d->setPass(d->getPass(), 1);
    d->setCamera(view, proj, viewport, 100.0f);
    d->setRenderTargets(colour ? colour->getRenderTargetView(0) : nullptr,
                        depth ? depth->getDepthStencilView(0) : nullptr, 0, 0, 0);
    const float clearColour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    d->clear(63, clearColour, 1.0f, 0);
    // The block holds 24 floats: constant and offset in 0 to 3, scale in 4 to 7, matrix in 8 to
    // 23.
    if (auto* b = static_cast<float*>(d->writeBlock(grassobj::kPointMapBlock))) {
        b[0] = g->mPointMapConstant, b[1] = g->mPointMapOffset.x, b[2] = g->mPointMapOffset.y, b[3] = 0.0f;
        std::memcpy(b + 4, &g->mPointMapScale, 16);
        std::memcpy(b + 8, mMatrix, 64);
    }
    // Has to come before the units draw, as their programs depend on what is selected.
    unlitPoints(d);
    for (uint32_t i = 0; i < g->getGrassNum(); ++i) {
        cUnit* u = g->getGrass(i);
        if (!u || !drawsPoints(u)) continue;
        if (auto* a = kxCast<uGrass>(u)) {
            if (a->usesPointMap()) a->drawPointMap(d);
        } else if (auto* b = kxCast<uGrass2>(u)) {
            if (!(b->mRenderMode & 4)) b->drawPointMap(d);
        }
    }
    d->endTag();
}
