// Scene drawing, clears and copies of the draw context: every clear and
// copy is a small full-screen quad of the system technique wrapped in a
// clear or copy command, which the executor turns into the device's Clear
// or StretchRect where it can.
#include "engine/render/cDraw.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/sRender.h"
#include "engine/scene/ShaderObjects.h"
#include "engine/scene/nDrawScene.h"
#include "engine/scene/nDrawState.h"
#include "engine/scene/sScene.h"

#include <cmath>
#include <cstring>

namespace {

// Seven floats of four bytes: three for the position, four for the colour. writeQuad steps by the
// same seven.
constexpr uint32_t kQuadStride = 28;

// Writes the corners in triangle strip order, top left, top right, bottom left, bottom right,
// directly in clip space, so the quad fills whatever viewport is set. A null colour gives zeros.
void writeQuad(void* vertices, float z, const float* colour) {
    static constexpr float kXY[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
    auto* v = static_cast<float*>(vertices);
    for (int i = 0; i < 4; ++i) {
        float* p = v + 7 * i;
        p[0] = kXY[i][0], p[1] = kXY[i][1], p[2] = z;
        for (int k = 0; k < 4; ++k) p[3 + k] = colour ? colour[k] : 0.0f;
    }
}

nDraw::RenderTargetView* colourView(nDraw::Texture* t) { return t ? t->getRenderTargetView(0) : nullptr; }
nDraw::DepthStencilView* depthView(nDraw::Texture* t) { return t ? t->getDepthStencilView(0) : nullptr; }

} // namespace

// Common state of the system quads. Encoding and sRGB are forced to 0 whatever target is bound, so
// callers wrap this in pushState and popState. Blend, rasterizer and depth state are not set here
// and remain the caller's choice.
void cDraw::setupQuadState(uint32_t techniquePass) {
    setTechnique(shobj::kSystemTechnique, techniquePass, 0);
    setStreamFormat(0, shobj::kQuadFormat);
    setTopology(TOPO_TRIANGLE_STRIP);
    mS.mEncoding = 0;
    mS.mSRGB = 0;
    mS.mShaderFlags |= SF_REBUILD | SF_LOOKUP;
}

// The quad's draw becomes the clear's or copy's own: its item is taken over.
void cDraw::recordQuad(uint32_t kind, const void* extra) {
    // Records an ordinary quad draw first, then wraps it: the draw command is copied into a new
    // clear or copy command, and the item is pointed at that one. extra must be a ClearCommand for
    // CMD_CLEAR and a CopyCommand for any other kind.
    if (!(mRecordFlags & REC_SUSPENDED)) beginDraw();
    // Index of the item the quad is about to get, and the count to return to if the command can't
    // be built.
    const uint32_t before = mTagNum;
    void* v = addPrimitive(4, kQuadStride);
    // The takeover works only if the quad added exactly one item, because just the item at before
    // is redirected.
    if (v && mTagNum == before + 1) {
        const auto* draw = static_cast<const DrawCommand*>(getCommand(mpItems[before]));
        if (kind == CMD_CLEAR) {
            const auto* src = static_cast<const ClearCommand*>(extra);
            writeQuad(v, src->mDepth, src->mColor);
            auto* c = static_cast<ClearCommand*>(takeCommandSpace(sizeof(ClearCommand)));
            if (c) {
                *c = *src;
                // Header and draw are filled in after the whole structure has been copied, which
                // would otherwise overwrite them.
                c->mHeader = CMD_CLEAR << 16;
                c->mDraw = *draw;
                mpItems[before].mOffset = offsetOf(c);
            } else {
                mTagNum = before;   // nothing drawn in the clear's place
            }
        } else {
            writeQuad(v, 0.0f, nullptr);
            auto* c = static_cast<CopyCommand*>(takeCommandSpace(sizeof(CopyCommand)));
            if (c) {
                *c = *static_cast<const CopyCommand*>(extra);
                c->mHeader = CMD_COPY << 16;
                c->mDraw = *draw;
                mpItems[before].mOffset = offsetOf(c);
            } else {
                mTagNum = before;
            }
        }
    } else if (v) {
        // Some other number of items was added, so they are all dropped rather than left as plain
        // draws.
        mTagNum = before;
    }
    endDraw();
}

// Flag bits 0 to 3 select the colour channels, 0x10 the depth and 0x20 the stencil, so 0x3F clears
// everything and 0x2F spares the depth. The quad's state and the command carry the same values, so
// both ways of executing the clear agree. The current viewport bounds the quad.
void cDraw::clear(uint32_t flags, const float* colour, float depth, uint32_t stencil) {
    pushState(false);
    const uint32_t count = mS.mTarget.mTargetFlags & TF_COUNT_MASK;
    // The technique pass follows the number of bound colour targets: 15, 16 and 17 for two, three
    // and four, and 1 for a single one.
    setupQuadState(count == 2 ? 15 : count == 3 ? 16 : count == 4 ? 17 : 1);
    const uint32_t mask = flags & 15;
    // No channels and all channels have blend states of their own; a partial mask picks one by
    // offset, so mask 7 takes kBlendClearMask + 7.
    const uint32_t blend = mask == 0 ? shobj::kBlendNoColour : mask == 15 ? shobj::kBlendOpaque : shobj::kBlendClearMask + mask;
    setBlendState(static_cast<const nDraw::BlendState*>(entry(blend).mpValue));
    setBlendFactor(0xFFFFFFFFu);
    setRasterizerState(static_cast<const nDraw::RasterizerState*>(entry(shobj::kRasterQuad).mpValue));
    const bool d = flags & 0x10, s = flags & 0x20;
    // One state for each combination: flags 0x1F, for example, ask for depth without stencil and
    // get kDepthOnly.
    const uint32_t ds = d && s ? shobj::kDepthStencil : d ? shobj::kDepthOnly : s ? shobj::kStencilOnly : shobj::kDepthNone;
    setDepthStencilState(static_cast<const nDraw::DepthStencilState*>(entry(ds).mpValue), s ? stencil & 0xFF : 0);
    ClearCommand c{};
    c.mFlags = flags & 0x3F;
    c.mDepth = depth;
    c.mStencil = stencil & 0xFF;
    for (int i = 0; i < 4; ++i) c.mColor[i] = colour ? colour[i] : 0.0f;
    recordQuad(CMD_CLEAR, &c);
    popState(false);
    // The quad's lookups changed entries that a partial pop keeps.
    mS.mShaderFlags |= SF_REBUILD | SF_LOOKUP;
}

// Clears what lies outside the viewport in up to four strips, by moving the viewport over each. In
// a target of 1280 by 720 the viewport {160, 0, 1120, 720} leaves {0, 0, 160, 720} and {1120, 0,
// 1280, 720}. Corners may be covered twice, with the same values.
void cDraw::clearBorders(uint32_t flags, const float* colour, float depth, uint32_t stencil) {
    // Held by value, because setViewport below overwrites the rectangle in the state.
    const cDrawRect v = mS.mTarget.mViewport;
    const int32_t w = mS.mTarget.mWidth, h = mS.mTarget.mHeight;
    pushState(false);
    if (v.top > 0) setViewport({0, 0, w, v.top}), clear(flags, colour, depth, stencil);
    if (v.bottom < h) setViewport({0, v.bottom, w, h}), clear(flags, colour, depth, stencil);
    if (v.left > 0) setViewport({0, 0, v.left, h}), clear(flags, colour, depth, stencil);
    if (v.right < w) setViewport({v.right, 0, w, h}), clear(flags, colour, depth, stencil);
    popState(false);
}

// Records a copy of a bound target into a texture. Sources 0 to 3 are the colour targets, any
// other number means the depth target; a null point copies to 0, 0. An empty rectangle or a null
// texture does nothing.
void cDraw::copyTargetToTexture(const cDrawRect& rect, const int32_t* point, nDraw::Texture* texture, uint32_t source,
                                uint32_t level) {
    if (!texture || rect.right == rect.left || rect.bottom == rect.top) return;
    const TargetState& t = mS.mTarget;
    const nDraw::Texture* bound = source < 4 ? (t.mpColor[source] ? t.mpColor[source]->mpTexture : nullptr)
                                             : (t.mpDepth ? t.mpDepth->mpTexture : nullptr);
    // A texture can't be source and destination at once, so copying a target onto itself is
    // dropped.
    if (bound == texture) return;
    texture->markUsed();
    pushState(false);
    setupQuadState(1);
    setRasterizerState(static_cast<const nDraw::RasterizerState*>(entry(shobj::kRasterQuad).mpValue));
    setBlendState(static_cast<const nDraw::BlendState*>(entry(shobj::kBlendOpaque).mpValue));
    setBlendFactor(0xFFFFFFFFu);
    setDepthStencilState(static_cast<const nDraw::DepthStencilState*>(entry(shobj::kDepthNone).mpValue), 0);
    CopyCommand c{};
    c.mLevel = level;
    c.mSource = source;
    c.mX = point ? point[0] : 0;
    c.mY = point ? point[1] : 0;
    c.mRect = rect;
    c.mpDest = texture;
    recordQuad(CMD_COPY, &c);
    popState(false);
    mS.mShaderFlags |= SF_REBUILD | SF_LOOKUP;
}

void cDraw::copyTargetToTextureFull(nDraw::Texture* texture, uint32_t source, uint32_t level) {
    if (!texture) return;
    // The rectangle takes the destination's size, not that of the bound target.
    const cDrawRect r{0, 0, int32_t(texture->getWidth()), int32_t(texture->getHeight())};
    const int32_t at[2] = {0, 0};
    copyTargetToTexture(r, at, texture, source, level);
}

// ---- scene drawing ----

bool cDraw::bindSceneTargets(uint32_t pass) {
    // Returns false, with the former targets still bound, if there is no scene, the pass is out of
    // range or its set has neither colour nor depth.
    if (!mpScene || pass >= nDraw::Scene::kSetCount) return false;
    const nDraw::Scene::TargetSet& set = mpScene->getSet(pass);
    nDraw::RenderTargetView* colours[4] = {};
    uint32_t n = 0;
    // Stops at the first empty slot, so a colour texture behind a gap isn't bound.
    for (; n < 4 && set.mpColor[n]; ++n) colours[n] = colourView(set.mpColor[n]);
    nDraw::DepthStencilView* depth = depthView(set.mpDepth);
    if (!n && !depth) return false;
    const uint32_t options = mpScene->mFlags;
    uint32_t flags = 0x3;
    if ((options & 0x10000) && (pass == 11 || pass == 12)) flags |= 0x40;
    if ((((options & 0x6000) == 0x6000) && (pass == 8 || pass == 9)) || (mpScene->mReduction && pass == 18)) flags |= 0x20;
    // At most one colour goes through the single version, which returns early when the same
    // targets are already bound.
    if (n <= 1) setRenderTargets(colours[0], depth, flags, 0, 0);
    else setRenderTargetsEx(n, colours, depth, flags, 0, 0);
    return true;
}

void cDraw::selectSceneTargets(uint32_t pass) {
    if (pass == getPass()) return;
    // Only the low five bits hold the pass; the sort bias above them is kept.
    mSortPass = (mSortPass & ~0x1Fu) | (pass & 0x1F);
    bindSceneTargets(pass);
}

// Sets only the rasterizer state on top of the quad state, so the caller has to choose blend and
// depth state beforehand. Those choices survive because they are made before the push.
void cDraw::compositionQuad(uint32_t techniquePass, const cDrawRect&) {
    pushState(false);
    setupQuadState(techniquePass);
    setRasterizerState(static_cast<const nDraw::RasterizerState*>(entry(shobj::kRasterQuad).mpValue));
    if (!(mRecordFlags & REC_SUSPENDED)) beginDraw();
    if (void* v = addPrimitive(4, kQuadStride)) writeQuad(v, 0.0f, nullptr);
    endDraw();
    popState(false);
    mS.mShaderFlags |= SF_REBUILD | SF_LOOKUP;
}

// Makes the scene current, points the default objects at the variants its options call for, then
// records the fixed clears, copies and composition quads of its passes. Recording order isn't
// execution order: each select puts pass and bias into the sort word, and that places the items
// among the scene's other draws. A null scene leaves just the tag begun.
void cDraw::drawScene(nDraw::Scene* scene, uint32_t groupMask, const char* name) {
    beginTag(groupMask, name);
    if (!scene) return;
    scene->markUsed();
    mpScene = scene;
    mS.mpPrepassScene = scene;
    mSortPass = 1;
    const uint32_t f = mS.mShaderFlags;
    // Returns the alpha test state to its defaults, 7 in the field at bit 3 and 0 in the one at
    // bit 11. The rebuild flag is raised only if something differs.
    if ((f & SF_ALPHA_TEST) || ((f >> 3) & 0xFF) != 7 || ((f >> 11) & 0xFF) != 0 || !(f & SF_DEVICE_ALPHA))
        mS.mShaderFlags = (f & ~(SF_ALPHA_TEST | 0xFFu << 3 | 0xFFu << 11)) | 7u << 3 | SF_DEVICE_ALPHA | SF_REBUILD;
    // These two views need the scene and its state, but none of the clears and composition below.
    if (mS.mView == 8 || mS.mView == 9) return;

    const uint32_t options = scene->mFlags;
    const sRender* render = IRender();
    const bool srgb = render && render->mSRGB;
    auto choose = [&](uint32_t object, bool alt, uint32_t alternative) { selectDefault(object, alt ? alternative : object); };
    const uint32_t lightFormat = scene->mpLightAccumulation0 ? scene->mpLightAccumulation0->Format : 0;
    selectDefault(915, (options & 0x400) ? (lightFormat == 6 ? 916 : 917) : 915);
    choose(908, srgb, 909);
    choose(1126, srgb, 1127);
    choose(1131, scene->mType == 3, 1133);
    choose(1132, scene->mType == 3, 1134);
    const bool normalType = render && render->mDeferredLightingNormalType == 1;
    choose(1135, normalType, 1137);
    choose(1136, normalType, 1138);
    selectDefault(1529, 1529);
    // The scene manager's lookup tables: angle, direction and the three cube tables.
    if (const sScene* sm = IScene()) {
        static constexpr uint32_t kSlots[5] = {783, 784, 816, 817, 818};
        static constexpr uint32_t kTables[5] = {sScene::TEX_ANGLE, sScene::TEX_DIRECTION, sScene::TEX_FACE_COLOR,
                                                sScene::TEX_FACE_OFFSET, sScene::TEX_FACE_COORD};
        for (uint32_t i = 0; i < 5; ++i) {
            nDraw::Texture* t = sm->getSystemTexture(kTables[i]);
            // The entry's key has the name hash from bit 12 up, 0x800 for sRGB and the decode mode
            // in the low byte: an sRGB texture of decode mode 3 ends in 0x803. An absent texture
            // gets key 0.
            setEntry(kSlots[i], t,
                     t ? (nameHash(kSlots[i]) << 12 | (t->isSRGB() ? 0x800u : 0u) | (t->getDecodeMode() & 0xFF)) : 0);
            if (t) t->markUsed();
        }
    }
    // White for scene type 3 and zero for the others; it clears passes 7 and 9 and also goes into
    // the deferred block.
    const float sceneColour[4] = {scene->mType == 3 ? 1.0f : 0.0f, scene->mType == 3 ? 1.0f : 0.0f,
                                  scene->mType == 3 ? 1.0f : 0.0f, scene->mType == 3 ? 1.0f : 0.0f};
    if (options & 0x4000) {
        const float e = scene->mType != 0 ? 1.0f : (render ? render->mDeferredLightingHDRFactor : 1.0f);
        if (auto* b = static_cast<float*>(writeBlock(shobj::kDeferredBlock))) {
            // Stores the factor with its reciprocal, so a factor of 4 gives 0.25 and 4. Scenes of
            // a type other than 0 use 1.
            b[0] = 1.0f / e, b[1] = e;
            for (int k = 0; k < 4; ++k) b[4 + k] = sceneColour[k];
            sealBlock(shobj::kDeferredBlock, 0x73C0C000u, 8);
        }
    }

    const float white0[4] = {1, 1, 1, 0}, black0[4] = {0, 0, 0, 0}, black1[4] = {0, 0, 0, 1};
    auto hasColour = [&](uint32_t pass) { return colourView(scene->getSet(pass).mpColor[0]) != nullptr; };
    // The pass takes the low five bits and the bias the 27 above, so select(7, kLast) gives
    // 0xFFFFFFE7. If the pass has no targets, the previous ones stay bound.
    auto select = [&](uint32_t pass, uint32_t bias = 0) {
        mSortPass = (pass & 0x1F) | bias << 5;
        bindSceneTargets(pass);
    };
    constexpr uint32_t kLast = 0x7FFFFFF;   // the largest bias: sorts last in its pass
    auto bindTexture = [&](uint32_t object, nDraw::Texture* t) {
        setEntry(object, t, t ? (nameHash(object) << 12 | (t->isSRGB() ? 0x800u : 0u) | (t->getDecodeMode() & 0xFF)) : 0);
        if (t) t->markUsed();
    };
    // The pass-6 quad of passes 8 and 18: object 405's block (0) over the
    // scene's mask texture in object 743.
    auto maskQuad = [&] {
        if (auto* b = static_cast<float*>(writeBlock(shobj::kMaskBlock))) b[0] = 0.0f;
        bindTexture(shobj::kMaskTextureSlot, scene->mpMaskTexture);
        compositionQuad(6, mS.mTarget.mViewport);
    };
    // Set when pass 4 has cleared the depth as well; pass 11 then clears its colour only and
    // leaves the depth alone.
    bool pass4Full = false;
    if (scene->mPass2Switch) select(2), clear(0x3F, white0, 1.0f, 0);
    select(3), clear(0x3F, white0, 1.0f, 0);
    if (scene->mPass6Switch) select(6), clear(0x0F, black0, 1.0f, 0);
    if (hasColour(4)) {
        select(4);
        pass4Full = !scene->mpLightMask;
        // With a light mask the depth is spared: 0x2F is colour and stencil, 0x3F adds depth.
        clear(scene->mpLightMask ? 0x2F : 0x3F, black0, 1.0f, 0);
    }
    if (hasColour(7)) {
        select(7), clear(0x0F, sceneColour, 1.0f, 0);
        // A second clear, of the stencil alone, placed behind the pass's other draws by the
        // largest bias.
        select(7, kLast), clear(0x20, sceneColour, 1.0f, 0);
    }
    if (hasColour(8)) {
        select(8), clear(0x3F, black0, 1.0f, 1);
        maskQuad();
        // Three stencil quads: k = 0, 1, 2 write the pairs (1, 0), (0, 1) and (1, 1) with stencil
        // references 2, 3 and 4. The pass was cleared to stencil 1 before.
        for (uint32_t k = 0; k < 3; ++k) {
            pushState(false);
            if (auto* b = static_cast<float*>(writeBlock(shobj::kStencilQuadBlock))) {
                b[0] = k != 1 ? 1.0f : 0.0f;
                b[1] = k != 0 ? 1.0f : 0.0f;
            }
            setDepthStencilState(static_cast<const nDraw::DepthStencilState*>(entry(shobj::kStencilOnly).mpValue), 2 + k);
            compositionQuad(24, mS.mTarget.mViewport);
            popState(false);
        }
    }
    if (hasColour(9)) select(9), clear(0x0F, sceneColour, 1.0f, 0);
    if (hasColour(10)) {
        mSortPass = 10;
        // Bound by hand rather than through select, because this pass is to have no depth target.
        setRenderTargets(colourView(scene->getSet(10).mpColor[0]), nullptr, 0, 0, 0);
        clear(0x0F, black0, 1.0f, 0);
    }
    {
        select(11);
        const uint32_t bg = scene->mClearColor;
        float c[4];
        // Unpacks the clear colour from the lowest byte up: 0x000000FF gives 1 in the first
        // channel and 0 in the rest.
        for (int k = 0; k < 4; ++k) c[k] = float((bg >> (8 * k)) & 0xFF) / 255.0f;
        if (scene->mColorMode == 2 && srgb)
            for (int k = 0; k < 3; ++k) c[k] = std::pow(c[k], 2.2f);
        // A clear writes its value as it is, so the colour has to be brought into the main
        // target's encoding here. The fourth channel is left as it is, and without a scale entry
        // no encoding is applied.
        const uint32_t enc = scene->mpRTMainTarget ? scene->mpRTMainTarget->getEncodeMode() : 0;
        const float* scale = static_cast<const float*>(defaultValue(shobj::kEncodingScale));
        if (scale) {
            for (int k = 0; k < 3; ++k) {
                if (enc == 4 || enc == 5 || enc == 10) c[k] *= scale[0];
                else if (enc == 8) c[k] *= scale[2];
                else if (enc == 9) c[k] = scale[2] * c[k] / (scale[2] * c[k] + 1.0f);
            }
        }
        clear((pass4Full || scene->mDepthClear == 0) ? 0x0F : 0x3F, c, 1.0f, 0);
    }
    const bool translucent = scene->mpGBufferTrans != nullptr;
    if (scene->mColorMode == 5) {
        // Colour mode 5 keeps the picture at the end of pass 13 in the HDR target before pass 14
        // starts again from black.
        select(13, kLast), copyTargetToTextureFull(scene->mpHDRTarget, 0, 0);
        select(14), clear(0x0F, black1, 1.0f, 0);
    } else if (translucent) {
        // Sorted as pass 17 but reading the targets of pass 16, so the copy holds the scene as
        // drawn up to there.
        mSortPass = 17;
        const nDraw::Scene::TargetSet& s16 = scene->getSet(16);
        setRenderTargets(colourView(s16.mpColor[0]), depthView(s16.mpDepth), 0, 0, 0);
        {
            const cDrawRect v = mS.mTarget.mViewport;
            const int32_t at[2] = {v.left, v.top};
            copyTargetToTexture(v, at, scene->mpMainTarget, 0, 0);
        }
    }
    if (translucent) {
        select(18), clear(0x3F, black1, 1.0f, 0);
        maskQuad();
    } else if (scene->mColorMode != 5) {
        // In every colour mode the composition of pass 20 reads the copy: a
        // scene of colour mode 0 without a half-size target would otherwise
        // compose the picture of its last frame over this one's.
        select(18, kLast);
        // Taken before the targets may be switched below, so rectangle and destination point stay
        // those of the scene's viewport.
        const cDrawRect v = mS.mTarget.mViewport;
        const int32_t at[2] = {v.left, v.top};
        // The copy takes the scene as passes 11-16 drew it, as pass 17 does
        // with translucency: pass 18's own target is then the half-size one,
        // not yet drawn, of another size and format.
        const nDraw::Scene::TargetSet& s16 = scene->getSet(16);
        if (scene->mReduction) setRenderTargets(colourView(s16.mpColor[0]), depthView(s16.mpDepth), 0, 0, 0);
        copyTargetToTexture(v, at, scene->mpMainTarget, 0, 0);
    }
    select(19);
    if (auto* b = static_cast<float*>(writeBlock(shobj::kBlendValueBlock))) b[0] = scene->mBlendValue;
    // Colour mode 5 reads the HDR target in 741 and the main target in 746; other modes read the
    // main target in 741. Unused slots are set to null so that no texture of an earlier scene
    // remains there.
    auto compositionTextures = [&] {
        bindTexture(747, translucent ? scene->mpLightAccumulationTrans0 : nullptr);
        bindTexture(741, scene->mColorMode == 5 ? scene->mpHDRTarget : scene->mpMainTarget);
        bindTexture(746, scene->mColorMode == 5 ? scene->mpMainTarget : nullptr);
    };
    compositionTextures();
    if (scene->mpMainTargetReduction) {
        const cDrawRect v = mS.mTarget.mViewport;
        pushState(false);
        setRenderTargets(colourView(scene->mpMainTargetReduction), nullptr, 0, 0, 0);
        // Half of the scene's viewport for the reduced target, then a quarter further down: 1280
        // by 720 becomes 640 by 360 and 320 by 180.
        setViewport({v.left / 2, v.top / 2, v.right / 2, v.bottom / 2});
        setBlendState(static_cast<const nDraw::BlendState*>(entry(shobj::kBlendOpaque).mpValue));
        compositionQuad(scene->mBlendValue == 0.0f ? 2 : 22, v);
        if (scene->mpHDRQuarterTarget) {
            setRenderTargets(colourView(scene->mpHDRQuarterTarget), nullptr, 0, 0, 0);
            setViewport({v.left / 4, v.top / 4, v.right / 4, v.bottom / 4});
            // The quarter-size quad reads the half-size result just drawn, not the full picture.
            bindTexture(741, scene->mpMainTargetReduction);
            compositionQuad(23, v);
        }
        popState(false);
        mS.mShaderFlags |= SF_REBUILD | SF_LOOKUP;
    }
    select(20);
    // Needed a second time: the quarter-size step may have left the half-size target in slot 741,
    // which pass 20 must not compose from.
    compositionTextures();
    {
        pushState(false);
        setBlendState(static_cast<const nDraw::BlendState*>(entry(shobj::kBlendOpaque).mpValue));
        compositionQuad(scene->mColorMode == 2 ? 5 : 4, mS.mTarget.mViewport);
        popState(false);
    }
    // The option may be set after the scene's targets were made.
    if ((options & nDraw::Scene::FLAG_HISTORY) && scene->ensureHistoryTexture()) {
        const cDrawRect v = mS.mTarget.mViewport;
        const int32_t at[2] = {v.left, v.top};
        copyTargetToTexture(v, at, scene->mpHistoryTexture, 0, 0);
        bindTexture(shobj::kHistoryTextureSlot, scene->mpHistoryTexture);
    } else {
        bindTexture(shobj::kHistoryTextureSlot, nullptr);
    }
    {
        const cDrawRect v = mS.mTarget.mViewport;
        setViewport(v);
        uint32_t w = 0, h = 0;
        scene->getTargetSize(&w, &h);
        // The copy to the post target is left out only if option 0x40 is set and the viewport
        // covers the whole target. A viewport of 640 by 720 in a target of 1280 by 720 is copied
        // in any case.
        const bool full = v.left == 0 && v.top == 0 && uint32_t(v.right) == w && uint32_t(v.bottom) == h;
        if (!((options & 0x40) && full)) {
            select(22, kLast);
            const int32_t at[2] = {v.left, v.top};
            copyTargetToTexture(v, at, scene->mpPostTarget, 0, 0);
        }
    }
}
