/*
 * Mixes two source textures into a destination texture, drawing one four-vertex strip for each
 * face of each mip level. The draw first checks that all three textures exist and share a kind,
 * then binds the sources and writes the factor once, and walks the destination's views while the
 * viewport shrinks with each level. Corner positions and cube directions come from constant
 * tables, so cubes and plain textures share one vertex layout and differ in their pass and source
 * slots. The unit gives back its three texture references when it is destroyed.
 */
#include "engine/scenefx/uTextureBlend.h"

#include "engine/core/KxPropertyList.h"
#include "engine/render/cDraw.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/rTexture.h"
#include "engine/scenefx/uEnvMap.h"

#include <algorithm>

KX_IMPLEMENT_CLASS(uTextureBlend, cUnit)

namespace texblend {

// Face order +x, -x, +y, -y, +z, -z; corners top-left, top-right,
// bottom-left, bottom-right.
constexpr float kFaceDirs[6][4][3] = {
    {{1, 1, 1}, {1, 1, -1}, {1, -1, 1}, {1, -1, -1}},
    {{-1, 1, -1}, {-1, 1, 1}, {-1, -1, -1}, {-1, -1, 1}},
    {{-1, 1, -1}, {1, 1, -1}, {-1, 1, 1}, {1, 1, 1}},
    {{-1, -1, 1}, {1, -1, 1}, {-1, -1, -1}, {1, -1, -1}},
    {{-1, 1, 1}, {1, 1, 1}, {-1, -1, 1}, {1, -1, 1}},
    {{1, 1, -1}, {-1, 1, -1}, {1, -1, -1}, {-1, -1, -1}},
};
constexpr float kCorners[4][4] = {{-1, 1, 0, 0}, {1, 1, 1, 0}, {-1, -1, 0, 1}, {1, -1, 1, 1}};
constexpr uint32_t kKindVolume = 3, kKindCube = 6;

nDraw::Texture* deviceTexture(const rTexture* r) { return r ? r->getTexture() : nullptr; }

} // namespace texblend

uTextureBlend::uTextureBlend() { mDrawMode = 1; }

uTextureBlend::~uTextureBlend() {
    for (rTexture* t : {mpDestTex, mpSrcTex0, mpSrcTex1})
        if (t) t->release();
}

void uTextureBlend::createPropertyList(KxPropertyList* list) {
    cUnit::createPropertyList(list);
    list->addField(this, PT_U32, "mBlendMode", &mBlendMode);
    list->addField(this, PT_F32, "mBlendFactor", &mBlendFactor);
    for (auto [name, field] : {std::pair{"mpDestTex", &mpDestTex}, std::pair{"mpSrcTex0", &mpSrcTex0},
                               std::pair{"mpSrcTex1", &mpSrcTex1}}) {
        KxPropertyNode n;
        n.initCustom(this, name, "resource", field, 0, 0);
        list->addProperty(n);
    }
}

// A face outside 0 to 5 is treated as face 0, which keeps the table read in range.
void uTextureBlend::faceQuad(uint32_t face, Vertex out[4]) {
    const uint32_t f = face < 6 ? face : 0;
    for (int c = 0; c < 4; ++c)
        out[c] = {texblend::kCorners[c][0], texblend::kCorners[c][1], texblend::kCorners[c][2],
                  texblend::kCorners[c][3], texblend::kFaceDirs[f][c][0], texblend::kFaceDirs[f][c][1],
                  texblend::kFaceDirs[f][c][2]};
}

void uTextureBlend::draw(cDraw* d) {
    using namespace texblend;
    nDraw::Texture* dst = deviceTexture(mpDestTex);
    nDraw::Texture* a = deviceTexture(mpSrcTex0);
    nDraw::Texture* b = deviceTexture(mpSrcTex1);
    if (!d || !dst || !a || !b) return;
    const uint32_t kind = dst->getKind();
    // Volumes are turned away, and both sources must be of the destination's kind, since one pass
    // is chosen for all three.
    if (kind == kKindVolume || a->getKind() != kind || b->getKind() != kind) return;
    const bool cube = kind == kKindCube;
    const uint32_t levels = dst->getLevelCount(), faces = cube ? 6u : 1u;
    // A destination that cannot be drawn into, or has no level, is passed
    // over like a mismatched one.
    if (levels == 0 || !dst->getRenderTargetView(0) || dst->getViewCount() < faces * levels) return;
    d->selectSceneTargets(0);
    d->setPass(d->getPass(), 1);
    d->beginTag(1, "Texture Blend");
    d->selectSceneTargets(1);
    d->setPass(d->getPass(), 1);
    if (auto* p = static_cast<float*>(d->writeBlock(kFactorBlock))) p[0] = mBlendFactor;
    const uint32_t pass = cube ? 1 : 0;
    bindTexture(d, (cube ? kCubeSource0 : kPlainSource0) & 0xFFF, a);
    bindTexture(d, (cube ? kCubeSource1 : kPlainSource1) & 0xFFF, b);
    uEnvMap::setQuadStates(d);
    d->setStreamFormat(0, kLayout);
    d->setTopology(cDraw::TOPO_TRIANGLE_STRIP);
    uint32_t w = dst->getWidth(), h = dst->getHeight();
    for (uint32_t i = 0; i < levels; ++i) {
        for (uint32_t f = 0; f < faces; ++f) {
            // Views are laid out face by face, each with its levels in a row: in a cube with 3
            // levels, face 2 at level 1 is view 2 * 3 + 1 = 7.
            d->setRenderTargets(dst->getRenderTargetView(f * levels + i), nullptr, 0, 0, 0);
            d->setViewport({0, 0, int32_t(w), int32_t(h)});
            d->setTechnique(kTechnique, pass);
            if (auto* p = static_cast<float*>(d->writeBlock(kLevelBlock))) p[0] = float(i);
            d->beginDraw();
            // A null from addPrimitive drops this quad, yet endDraw still runs to pair with
            // beginDraw.
            if (void* v = d->addPrimitive(4, sizeof(Vertex))) faceQuad(f, static_cast<Vertex*>(v));
            d->endDraw();
        }
        // Each side stops at 1, so a 4 by 1 level is followed by 2 by 1 and then 1 by 1.
        w = std::max(1u, w / 2), h = std::max(1u, h / 2);
    }
    d->endTag();
}
