/*
 * Records GUI drawing into an engine draw context while tracking colour transforms, target pass,
 * depth, stencil and mask progress in packed words. Construction sets the starting targets and
 * states and an identity colour; callers then push colours, choose states, upload constants and
 * submit quads. Stencil masks and texture masks both run through begin, test and end: shapes drawn
 * after begin form the mask, and the test call switches to using it. The blend choice depends on
 * that progress, so the blend must be set again when a mask changes phase.
 */
#include "engine/gui/Draw.h"

#include "engine/gui/GUITables.h"
#include "engine/render/cDraw.h"
#include "engine/render/nDrawTexture.h"
#include "engine/scene/ShaderObjects.h"

#include <cstring>

namespace nGUI {

KX_IMPLEMENT_CLASS_FLAGS(Draw, KxObject, "Draw", 0)

namespace {
// The cast is unchecked, so index must name an entry whose value really is a T.
template <class T>
const T* stateOf(cDraw* d, uint32_t index) {
    return static_cast<const T*>(d->entry(index).mpValue);
}
} // namespace

Draw::Draw(cDraw* context, const AlphaMaskTarget* alphaMask) : mpDraw(context), mpAlphaMask(alphaMask) {
    // A target with only a texture or only a view counts as none, so the mask texture methods need
    // a single null test.
    if (mpAlphaMask && (!mpAlphaMask->mpTexture || !mpAlphaMask->mpView)) mpAlphaMask = nullptr;
    // Colour depth 0, pass 2, depth state 1. Pass 2 agrees with target set 22 selected below, and
    // setStencilMode reads the depth state, so this comes first.
    mState = 2u << 8 | 1u << 12;
    if (!mpDraw) return;
    mpDraw->selectSceneTargets(22);
    mpDraw->setRasterizerState(stateOf<nDraw::RasterizerState>(mpDraw, shobj::kGuiRaster));
    // Fills the bottom entry that popColor keeps, giving later pushes a parent to compose with.
    pushColor({1, 1, 1, 1}, {0, 0, 0, 0});
    setStencilMode(0, 0);
    writeMaskTextureSwitch(0);
}

void Draw::uploadColor() {
    if (!mpDraw) return;
    auto* p = static_cast<float*>(mpDraw->writeBlock(shobj::kGuiColor));
    if (!p) return;
    const vector4& s = getScale();
    const vector4& o = getOffset();
    const float v[8] = {s.x, s.y, s.z, s.w, o.x, o.y, o.z, o.w};
    std::memcpy(p, v, sizeof v);
}

bool Draw::pushColor(const vector4& scale, const vector4& offset) {
    const uint32_t depth = getColorDepth();
    // The constructor's identity uses one of the 32 entries, so 31 nested pushes fit; a further
    // one is refused and counted to keep its pop paired.
    if (depth >= kColorDepth) {
        ++mRefusedPushes;
        return false;
    }
    if (depth == 0) {
        mScale[0] = scale;
        mOffset[0] = offset;
    } else {
        // The child applies first, then the parent: ps * (scale * c + offset) + po. Parent scale
        // 0.5, offset 0.1 with child scale 0.5, offset 0.2 gives scale 0.25 and offset 0.1 + 0.5 *
        // 0.2 = 0.2.
        const vector4& ps = mScale[depth - 1];
        const vector4& po = mOffset[depth - 1];
        mScale[depth] = {ps.x * scale.x, ps.y * scale.y, ps.z * scale.z, ps.w * scale.w};
        mOffset[depth] = {po.x + ps.x * offset.x, po.y + ps.y * offset.y, po.z + ps.z * offset.z,
                          po.w + ps.w * offset.w};
    }
    mState = (mState & ~0xFFu) | (depth + 1);
    uploadColor();
    return true;
}

// A pop that matches a refused push removes nothing, and the identity entry
// at the bottom always stays.
void Draw::popColor() {
    if (mRefusedPushes) {
        --mRefusedPushes;
        return;
    }
    const uint32_t depth = getColorDepth();
    if (depth <= 1) return;
    mState = (mState & ~0xFFu) | (depth - 1);
    uploadColor();
}

void Draw::setColorMode(uint32_t mode, const vector4& value) {
    if (!mpDraw) return;
    auto* p = static_cast<uint32_t*>(mpDraw->writeBlock(shobj::kGuiColorMode));
    if (!p) return;
    // Constants are read as floats: the mode as one.
    const float m[4] = {float(mode & 0xFF), 0, 0, 0};
    std::memcpy(p, m, sizeof m);
    float v[4] = {0, 0, 0, 0};
    // Only mode 1 carries a colour, without its w; other modes upload zeros.
    if ((mode & 0xFF) == 1) v[0] = value.x, v[1] = value.y, v[2] = value.z;
    std::memcpy(p + 4, v, sizeof v);
}

void Draw::setBlendState(uint32_t stateIndex) {
    if (!mpDraw) return;
    uint32_t index = stateIndex;
    // While a mask is being written its own blend replaces the caller's index, and the stencil
    // mask wins over the texture mask.
    if (getMaskState() == 1) index = shobj::kGuiBlendMask;
    else if (getMaskTextureState() == 1) index = shobj::kGuiBlendMaskTexture;
    else if (getMaskTextureState() == 2) index = shobj::kGuiBlendMaskTexture + 1;
    mpDraw->setBlendState(stateOf<nDraw::BlendState>(mpDraw, index));
}

void Draw::setDrawPass(uint32_t pass) {
    // Entry 0 is padding, since passes run from 1 to 3; pass 1 selects set 11.
    static const uint32_t kSets[4] = {0, 11, 22, 16};
    if (pass < 1 || pass > 3) return;
    mState = (mState & ~0xF00u) | pass << 8;
    if (mpDraw) mpDraw->selectSceneTargets(kSets[pass]);
}

// Depth and stencil share one state object, looked up from both values. The mode is recorded so
// that setDepthState can apply it again.
void Draw::setStencilMode(uint32_t mode, uint32_t reference) {
    mState = (mState & ~0xF0000u) | (mode & 0xF) << 16;
    if (mpDraw)
        mpDraw->setDepthStencilState(stateOf<nDraw::DepthStencilState>(
                                         mpDraw, GUIDepthStencilTable(getDepthState(), mode)),
                                     reference & 0xFF);
}

void Draw::setDepthState(uint32_t depth) {
    if (depth < 1 || depth > 4) return;
    mState = (mState & ~0xF000u) | depth << 12;
    setStencilMode(getStencilMode(), getStencilMode() ? getStencilRef() : 0);
}

void Draw::setShaderMode(uint32_t mode) {
    if (mode > 4 || !mpDraw) return;
    mpDraw->setTechnique(shobj::kGuiTechnique, mode);
    mpDraw->setStreamFormat(0, mpDraw->nameHash(shobj::kGuiVertexFormat) << 12 | shobj::kGuiVertexFormat);
    mpDraw->setTopology(cDraw::TOPO_TRIANGLE_STRIP);
}

void Draw::setWorldMatrix(const matrix44& m) {
    if (!mpDraw) return;
    if (void* p = mpDraw->writeBlock(shobj::kGuiWorld)) std::memcpy(p, &m, sizeof m);
}

void Draw::setTexture(uint32_t slot, const nDraw::Texture* t) {
    if (!mpDraw) return;
    mpDraw->setEntry(slot, t,
                     t ? (mpDraw->nameHash(slot) << 12 | (t->isSRGB() ? 0x800u : 0u) | (t->getDecodeMode() & 0xFF))
                       : 0);
}

// rect holds texel edges: in a texture 256 wide, an edge at 64 becomes 64 / 256 = 0.25.
void Draw::setTextureRect(const float rect[4], float invWidth, float invHeight) {
    if (!mpDraw) return;
    auto* p = static_cast<float*>(mpDraw->writeBlock(shobj::kGuiTexRect));
    if (!p) return;
    // Words 4-7 scale and offset texel coordinates.
    const float v[8] = {rect[0] * invWidth, rect[1] * invHeight, rect[2] * invWidth, rect[3] * invHeight,
                        invWidth, invHeight, 0, 0};
    std::memcpy(p, v, sizeof v);
}

// Row vectors: x' = x sx - 1, y' = y sy + 1 (pixels to clip space).
void writeProjection(cDraw* d, float sx, float sy) {
    auto* p = d ? static_cast<float*>(d->writeBlock(shobj::kGuiProjection)) : nullptr;
    if (!p) return;
    // With clearQuad's factors 2 / w and -2 / h, x = w lands on 1 and y = h on -1, so y grows
    // downwards.
    const float m[16] = {sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};
    std::memcpy(p, m, sizeof m);
}

void Draw::setGradation(float lineTop, float invLineHeight) {
    if (!mpDraw) return;
    auto* p = static_cast<float*>(mpDraw->writeBlock(shobj::kGuiGradation));
    if (!p) return;
    p[0] = lineTop;
    p[1] = invLineHeight;
}

void Draw::setSamplerState(uint32_t slot, uint32_t stateIndex) {
    if (mpDraw) mpDraw->selectDefault(slot, stateIndex);
}

void Draw::drawQuad(const GUIVertex v[4]) {
    if (!mpDraw) return;
    mpDraw->beginDraw();
    if (void* p = mpDraw->addPrimitive(4, sizeof(GUIVertex))) std::memcpy(p, v, 4 * sizeof(GUIVertex));
    mpDraw->endDraw();
}

// One quad over the whole viewport with the clear variant and identity
// constants, between a full save and restore of the engine state.
void Draw::clearQuad(uint32_t blend, uint32_t depthStencil, uint32_t raster) {
    if (!mpDraw || !mpDraw->pushState(true)) return;
    const cDrawRect r = mpDraw->state().mTarget.mViewport;
    const float w = float(r.right - r.left), h = float(r.bottom - r.top);
    matrix44 id;
    id.setIdentity();
    setWorldMatrix(id);
    writeProjection(mpDraw, w > 0 ? 2.0f / w : 0.0f, h > 0 ? -2.0f / h : 0.0f);
    // Written straight to the block, not through pushColor, so the colour stack keeps its entries.
    // The depth and stencil state below likewise bypasses mState.
    if (auto* p = static_cast<float*>(mpDraw->writeBlock(shobj::kGuiColor))) {
        const float v[8] = {1, 1, 1, 1, 0, 0, 0, 0};
        std::memcpy(p, v, sizeof v);
    }
    setShaderMode(3);
    mpDraw->setBlendState(stateOf<nDraw::BlendState>(mpDraw, blend));
    mpDraw->setDepthStencilState(stateOf<nDraw::DepthStencilState>(mpDraw, depthStencil), 0);
    if (raster) mpDraw->setRasterizerState(stateOf<nDraw::RasterizerState>(mpDraw, raster));
    const GUIVertex v[4] = {{0, 0, {0, 0, 0, 0}, 0, 0},
                            {w, 0, {0, 0, 0, 0}, 0, 0},
                            {0, h, {0, 0, 0, 0}, 0, 0},
                            {w, h, {0, 0, 0, 0}, 0, 0}};
    drawQuad(v);
    mpDraw->popState(true);
}

void Draw::beginMask() {
    const uint32_t state = getMaskState();
    if (state == 1) return;
    if (state == 0) {
        uint32_t count = getMaskCount();
        // The base is the number of levels already used, which puts a new mask's reference above
        // the earlier ones without another clear. After an outer and a nested mask the count is 2,
        // so the next mask has base 2, level 1, reference 3.
        const uint32_t base = count;
        if (count == 0) {
            // The stencil is written with 0 through the top-level mask state.
            clearQuad(shobj::kGuiBlendMask, GUIDepthStencilTable(getDepthState() ? getDepthState() : 1, 1),
                      shobj::kGuiRaster);
            count = 1;
        } else {
            count = (count + 1) & 0xFF;
        }
        // The word goes first here because the new mask is written with its own reference, level +
        // base.
        setMaskWord(1, 1, count, base);
        setStencilMode(1, getStencilRef());
        return;
    }
    // Nested inside an active mask: written where the outer one holds.
    setStencilMode(4, getStencilRef());
    // Raised only after the stencil call, which needs the outer mask's reference: a second level
    // is written against 1 and then tested against 2.
    setMaskWord(1, getMaskLevel() + 1, getMaskCount() + 1, getMaskBase());
}

void Draw::setMaskTest(bool outside) {
    const uint32_t mode = outside ? 3 : 2;
    mMask = (mMask & ~3u) | 2;
    setStencilMode(mode, getStencilRef());
}

void Draw::endMask() {
    const uint32_t state = getMaskState();
    if (state != 2) {
        setMaskWord(0, 0, getMaskCount(), getMaskBase());
        return;
    }
    const uint32_t level = getMaskLevel() - 1;
    if (level == 0) {
        // Count survives the end of the mask, as the next beginMask derives its base from it.
        setMaskWord(0, 0, getMaskCount(), getMaskBase());
        setStencilMode(0, 0);
    } else {
        setMaskWord(2, level, getMaskCount(), getMaskBase());
        setStencilMode(2, getStencilRef());
    }
}

void Draw::writeMaskTextureSwitch(uint32_t on) {
    if (!mpDraw) return;
    if (auto* p = static_cast<float*>(mpDraw->writeBlock(shobj::kGuiMaskTextureBlock))) p[0] = float(on);
}

void Draw::beginMaskTexture() {
    if (!mpAlphaMask || !mpDraw) return;
    cDraw::TargetState& t = mpDraw->state().mTarget;
    // Keeps the real colour target for setMaskTextureTest; a nested begin with the mask still
    // bound must not save the mask's own view.
    if (getMaskTextureState() == 0 || t.mpColor[0] != mpAlphaMask->mpView) mpSavedColor = t.mpColor[0];
    mpDraw->setRenderTargets(mpAlphaMask->mpView, t.mpDepth, 0, 0, 0);
    const uint32_t state = getMaskTextureState();
    if (state == 0) {
        const bool cleared = getMaskTextureCleared();
        // Has to follow the target switch, since the quad clears whatever is bound. The cleared
        // flag then persists, so this runs once per Draw object.
        if (!cleared) clearQuad(shobj::kBlendOpaque, shobj::kDepthNone, shobj::kRasterQuad);
        setMaskTextureWord(true, 1, 1);
    } else if (state == 2 || state == 3) {
        setMaskTextureWord(getMaskTextureCleared(), state, getMaskTextureLevel() + 1);
    }
}

void Draw::setMaskTextureTest() {
    if (!mpAlphaMask || !mpDraw) return;
    // The mask stops being the render target before it is bound for reading.
    mpDraw->setRenderTargets(mpSavedColor, mpDraw->state().mTarget.mpDepth, 0, 0, 0);
    setTexture(shobj::kGuiMaskTexture, mpAlphaMask->mpTexture);
    writeMaskTextureSwitch(1);
    setMaskTextureWord(getMaskTextureCleared(), 3, getMaskTextureLevel());
}

void Draw::endMaskTexture() {
    if (!mpAlphaMask || !mpDraw) return;
    writeMaskTextureSwitch(0);
    const uint32_t state = getMaskTextureState(), level = getMaskTextureLevel();
    if (state == 1) setMaskTextureWord(getMaskTextureCleared(), 0, level);
    else if (state == 3) setMaskTextureWord(getMaskTextureCleared(), level == 1 ? 0 : 2, level ? level - 1 : 0);
}

} // namespace nGUI
