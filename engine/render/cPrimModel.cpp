// Single model primitives drawn straight into a draw context with the
// settings of an effect material: particles shaped like a model, and 2D
// screen effects with their own camera in scene pass 22. Nothing here is
// queued or sorted by the recorder.
#include "engine/core/KxMath.h"
#include "engine/model/rModel.h"
#include "engine/render/cDraw.h"
#include "engine/render/cPrim.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/nDrawVertexBuffer.h"
#include "engine/scene/nDrawMaterial.h"
#include "engine/scene/nDrawScene.h"
#include "engine/scene/sScene.h"

#include <cmath>
#include <cstring>

namespace {

// Any of these bits sends a model primitive through the depth-sorted branch of
// drawModelPrimitiveColour and keeps its intensity apart from its colour. Bits 0, 21 and 24 also
// bind the scene's history texture; bit 25 only picks another function.
constexpr uint32_t kReadsScene = 0x03200001u;    // word-1 bits 0, 21, 24, 25
constexpr uint32_t kDirectional = 0x60000000u;   // bits 29, 30
constexpr uint32_t kNoFog = 1u << 12;
constexpr float kPi = 3.14159265358979323846f;

// The material as the context's pass provider.
class MaterialPasses final : public cDraw::PassProvider {
public:
    // A null material is allowed: it reports zero passes and refuses to begin one, so the draw
    // functions pass the model's material on untested.
    explicit MaterialPasses(nDraw::Material* m) : mpMaterial(m) {}
    uint32_t getPassCount(cDraw* c) override { return mpMaterial ? mpMaterial->setDrawStates(c) : 0; }
    bool beginPass(cDraw* c, uint32_t i) override { return mpMaterial && mpMaterial->setPassStates(c, i); }
    void endPass(cDraw* c, uint32_t i) override {
        if (mpMaterial) mpMaterial->drawPasses(c, i);
    }

private:
    nDraw::Material* mpMaterial;
};

void clearEntry(cDraw* d, uint32_t index) {
    const cDraw::ObjectEntry& e = d->entry(index);
    if (e.mpValue || e.mWord) d->setEntry(index, nullptr, 0);
}

void bindOrClearTexture(cDraw* d, uint32_t object, nDraw::Texture* t) {
    if (!t) {
        clearEntry(d, object);
        return;
    }
    // The word packs the name hash from bit 12 up, the sRGB flag in bit 11 and the decode mode in
    // bits 0-7.
    d->setEntry(object, t, d->nameHash(object) << 12 | (t->isSRGB() ? 0x800u : 0u) | (t->getDecodeMode() & 0xFF));
    t->markUsed();
}

// Rows 0-2 of the transposed world matrix.
void writeWorld(cDraw* d, const float* w) {
    d->selectDefault(1107, 1108);
    // The translation in w[12..14] lands in b[3], b[7] and b[11], the last component of each row.
    // w[3], w[7], w[11] and w[15] are dropped, so the matrix must be affine.
    if (auto* b = static_cast<float*>(d->writeBlock(319)))
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 4; ++c) b[r * 4 + c] = w[c * 4 + r];
}

void setDepthStencil(cDraw* d, uint32_t object) {
    d->setDepthStencilState(static_cast<const nDraw::DepthStencilState*>(d->entry(object).mpValue), 0);
}

// -(view-space z) of the world matrix's translation, 0..32767.
int32_t viewDepth(cDraw* d, const float* w) {
    const float* v = d->getViewMatrix();
    if (!v) return 0;
    // Only z is needed, hence just the view matrix's third column. With an identity view and w[14]
    // = -250.7, the function returns 250.
    const float z = w[12] * v[2] + w[13] * v[6] + w[14] * v[10] + v[14];
    const float depth = -z;
    // The negated test also catches NaN, which would otherwise reach the integer conversion.
    // Points behind the camera give 0 too.
    if (!(depth > 0.0f)) return 0;
    return depth >= 32767.0f ? 32767 : int32_t(depth);
}

void setScissor(cDraw* d, const cDrawRect& r) {
    cDraw::TargetState& t = d->state().mTarget;
    if (t.mScissor == r) return;
    t.mScissor = r;
    // The second rectangle is the same area at half size and must follow the first; integer
    // division turns 1281 into 640.
    t.mAltScissor = {r.left / 2, r.top / 2, r.right / 2, r.bottom / 2};
    t.mTargetFlags |= cDraw::TF_DIRTY;
}

// Stream, vertex format, topology and the index buffer of one primitive.
void bindPrimitive(cDraw* d, const rModel* model, const ModelPrimitive& p) {
    d->setStreamFormat(0, p.getVertexFormat());
    d->setTopology(p.getTopology());
    d->setIndices(model->getIndexBuffer());
    // The stream offset stays 0 because a primitive's place in the model's shared vertex buffer
    // comes from its base vertex at the draw.
    d->setStream(0, model->getVertexBuffer(), 0, p.getStride());
}

} // namespace

// Fog objects by blend mode 0-33: 1802 for the normal family, none for the
// additive ones, 1803 for the rest.
uint32_t cPrim::fogObjectOf(uint32_t mode) {
    switch (mode) {
    case 0: case 5: case 6: case 17: case 22: case 23: return 1802;
    case 1: case 10: case 11: case 16: case 18: case 27: case 28: case 33: return 0;
    default: return mode < 34 ? 1803 : 0;   // above 33 the blend stage draws mode 1
    }
}

// Binding the current model again does nothing; a different one resets the current primitive.
// After a null model the draw functions find no primitive and return early.
void cPrim::bindModel(cDraw* context, rModel* model) {
    if (model == mpModel) return;
    mpModel = model;
    mModelPrimitive = -1;
    if (model) {
        const cDraw::StreamState& s = context->state().mStream;
        // Offset and stride are carried over from the current stream here; bindPrimitive sets the
        // primitive's own stride before the draw.
        context->setStream(0, model->getVertexBuffer(), s.mOffset[0], s.mStride[0]);
        context->state().mStream.mDirty = 1;
    }
}

// Must run before drawModelPrimitive, which draws from the model bound here. With group bit 3 or 9
// set only the model is bound, since the depth path uses neither lights nor mode.
uint32_t cPrim::beginModel(cDraw* context, rModel* model, const sphere& bounds, uint32_t lightMask, uint32_t,
                           uint32_t sortBase, const ModelMode* mode) {
    // A sortBase of 16 becomes 4096, which weighs as much as one unit of view depth in the colour
    // path's sort key.
    mSortBase = sortBase << 8;
    if (!context) return 0;
    if (context->mGroupMask & (1u << 3 | 1u << 9)) {
        bindModel(context, model);
        return 0;
    }
    mModelMode = mode ? *mode : ModelMode{};
    setupModelLighting(context, model, bounds, lightMask);
    return 0;
}

// mModelMode must be set before this call, because a nonzero mode sends its two values to block
// 647 here.
void cPrim::setupModelLighting(cDraw* context, rModel* model, const sphere& bounds, uint32_t lightMask) {
    if (!context) return;
    if (sScene* scene = IScene()) {
        scene->setupAmbientLight(context, lightMask, 7, bounds);
        scene->setupLocalLights(context, lightMask, kModelLocalLights, bounds);
    }
    bindModel(context, model);
    if (mModelMode.mMode)
        if (auto* b = static_cast<float*>(context->writeBlock(647))) {
            b[0] = mModelMode.mValue[0], b[1] = mModelMode.mValue[1], b[2] = 0.0f, b[3] = 0.0f;
        }
}

uint32_t cPrim::drawModelPrimitive(cDraw* context, uint32_t primitive, const float* world, uint32_t colour,
                                   uint32_t intensity, uint64_t words, int32_t sceneValue, float paramScale,
                                   const TexTransform* transforms, uint32_t) {
    if (!context || !world) return 0;
    // These are the group bits beginModel tests, so begin and draw need the same kind of context:
    // a colour draw after a depth begin would have no lighting set up for it.
    if (context->mGroupMask & (1u << 3 | 1u << 9)) {
        context->selectDefault(1439, 1440);
        drawModelPrimitiveDepth(context, primitive, world);
    } else {
        context->selectDefault(1439, 1442);
        drawModelPrimitiveColour(context, primitive, world, colour, intensity, words, sceneValue, paramScale,
                                 transforms, false);
    }
    return 0;
}

void cPrim::drawModelPrimitiveDepth(cDraw* context, uint32_t primitive, const float* world) {
    writeWorld(context, world);
    context->selectDefault(1361, 1361);
    const ModelPrimitive* p = mpModel ? mpModel->getPrimitive(primitive) : nullptr;
    if (!p || p->isDepthDrawSkipped()) return;
    mModelPrimitive = int32_t(primitive);
    // The provider lives in this stack frame, so endMultiPass has to run before returning. The
    // early return stays above beginMultiPass so that the pair is never left open.
    MaterialPasses passes(mpModel->getMaterial(p->getMaterialNo()));
    context->beginMultiPass(&passes);
    context->selectDefault(1221, 1221);
    clearEntry(context, 795);
    bindPrimitive(context, mpModel, *p);
    context->beginDraw();
    // Bits 0-4 keep the pass and the bias goes above them: pass 3 with bias 2 gives 3 | 64 = 67.
    context->mSortPass = (context->mSortPass & 31) | p->getSortBias() << 5;
    context->addIndexedDraw(p->getIndexCount(), p->getStartIndex(), p->getBaseVertex(), context->itemWord());
    context->endDraw();
    context->endMultiPass();
}

// Shared by model primitives and screen effects. Selections outlive the draw in the context, so
// steps such as 11 and 12 write the plain case as well as the special one; dropping it would let
// one primitive's choice leak into the next.
void cPrim::drawModelPrimitiveColour(cDraw* context, uint32_t primitive, const float* world, uint32_t colour,
                                     uint32_t intensity, uint64_t words, int32_t sceneValue, float paramScale,
                                     const TexTransform* transforms, bool screen) {
    const uint32_t word0 = uint32_t(words), word1 = uint32_t(words >> 32);
    const float r = float(colour & 0xFF), g = float((colour >> 8) & 0xFF), b = float((colour >> 16) & 0xFF);
    const uint32_t alpha = colour >> 24;
    // Intensity is fixed point with 256 as 1.0, so 128 halves the colour and 512 doubles it.
    const float k = float(intensity) / 256.0f;
    if (screen) context->selectDefault(1439, 1442);
    // 1. World matrix and the material's passes.
    writeWorld(context, world);
    const ModelPrimitive* p = mpModel ? mpModel->getPrimitive(primitive) : nullptr;
    if (!p) return;
    mModelPrimitive = int32_t(primitive);
    nDraw::Material* material = mpModel->getMaterial(p->getMaterialNo());
    context->selectDefault(1221, 1221);
    clearEntry(context, 795);
    MaterialPasses passes(material);
    context->beginMultiPass(&passes);
    context->selectDefault(1107, 1108);
    // 2. Colour.
    if (!screen && (word1 & kReadsScene)) {
        if (auto* c = static_cast<float*>(context->writeBlock(648))) c[0] = k;
        if (auto* c = static_cast<float*>(context->writeBlock(504)))
            c[0] = r / 255.0f, c[1] = g / 255.0f, c[2] = b / 255.0f;
    } else if (auto* c = static_cast<float*>(context->writeBlock(504))) {
        c[0] = r / 255.0f * k, c[1] = g / 255.0f * k, c[2] = b / 255.0f * k;
    }
    // 3. Texture transforms.
    static constexpr uint32_t kTransformHandles[3] = {0x0673E214, 0x9BC4C215, 0xE8CDA216};
    // The count is capped at the three handles above; null transforms leave the blocks unwritten.
    const uint32_t n = transforms ? (transforms->mCount < 3 ? transforms->mCount : 3) : 0;
    for (uint32_t s = 0; s < n; ++s) {
        const float* m = material ? material->findConstant(kTransformHandles[s]) : nullptr;
        if (auto* t = static_cast<float*>(context->writeBlock(532 + s))) {
            t[0] = transforms->mPair[s][0], t[1] = transforms->mPair[s][1];
            // The last two components come from the material's own constant and fall back to 1
            // when it has none.
            t[2] = m ? m[2] : 1.0f, t[3] = m ? m[3] : 1.0f;
        }
    }
    // 4. Buffers, format and topology.
    bindPrimitive(context, mpModel, *p);
    const uint32_t mode = mModelMode.mMode;
    // 5. The variant function, restored at the end.
    bool variant = false;
    // Scene-reading bits and sceneValue don't count for screen effects. Steps 6 and 10 select
    // functions 1783 and 1793 only for model primitives, so a screen variant has to set their
    // defaults here.
    if (screen) {
        variant = (word1 & kDirectional) || mode;
        if (variant) {
            context->selectDefault(1783, 1783);
            context->selectDefault(1793, 1793);
        }
    } else {
        // Each of these conditions also leads into the sorted branch of step 6, so a model variant
        // always gets its 1783 function chosen there.
        variant = (word1 & (kReadsScene | kDirectional)) || sceneValue || mode;
    }
    if (variant) context->selectDefault(1304, 1804);
    if (screen) context->selectSceneTargets(22);
    // 6. Sorting and the depth-stencil state.
    const uint32_t owner = mOwnerKey & 0xFFF;
    if (screen) {
        const uint32_t pass = context->getPass();
        const bool automatic = mEffectDepth == 32767;
        // Depths above 32767 are clamped and count as explicit, not automatic; their inverted
        // depth field becomes 0.
        const uint32_t e = mEffectDepth < 32767 ? mEffectDepth : 32767;
        if (alpha == 255 && !mode && !(word1 & kDirectional)) {
            // Inverting the depth gives larger depths smaller keys: depth 0 puts 0xFFFE0000 in the
            // upper bits and depth 1 puts 0xFFFC0000. At equal depth in pass 22 this opaque key
            // ends in 0x176, below the 0x216 of the blended case.
            context->mSortPass = automatic ? pass | 0x1600000u : (~e) << 17 | pass | 0x160u;
            setDepthStencil(context, 387);
        } else {
            if (automatic) {
                const int32_t d = viewDepth(context, world);
                const uint32_t v = ((uint32_t(-(d + 1)) * 4096u | owner) & 0xFFFFu) | 0x100000u;
                context->mSortPass = v << 5 | pass;
            } else {
                context->mSortPass = (~e) << 17 | pass | 0x200u;
            }
            setDepthStencil(context, 388);
        }
    } else if (alpha < 255 || sceneValue || context->getPass() == 16 || (word1 & (kReadsScene | kDirectional)) || mode) {
        const int32_t d = viewDepth(context, world);
        static constexpr uint32_t kDepthStates[4] = {388, 386, 387, 389};   // by bits 4 and 3
        // Neither bit gives 388, bit 3 alone 386, bit 4 alone 387 and both 389.
        const uint32_t ds = kDepthStates[(word1 >> 3) & 3];
        // Nearer primitives get larger keys: with sort base 0, depth 10 gives 0x7FF5000 and depth
        // 32767 gives 0. The 64-bit sum can go negative or past the top without wrapping, and the
        // clamp keeps it within the 27 bits left above the pass.
        int64_t L = int64_t(mSortBase) - int64_t(d) * 4096 + 0x7FFF000;
        L = L < 0 ? 0 : L > 0x7FFF000 ? 0x7FFF000 : L;
        nDraw::Scene* scene = context->mpScene;
        const auto readScene = [&](uint32_t function) {
            bindOrClearTexture(context, 845, scene ? scene->mpHistoryTexture : nullptr);
            context->selectSceneTargets(20);
            context->selectDefault(1783, function);
        };
        // The order decides when several bits are set: 21 wins over 0, then 24, then 25.
        if (word1 & 1u << 21) readScene(1784);
        else if (word1 & 1u) readScene(1785);
        else if (word1 & 1u << 24) readScene(1786);
        else if (word1 & 1u << 25) context->selectDefault(1783, 1787);
        else context->selectDefault(1783, 1783);
        // The owner key fills the low 12 bits of the key, below the depth, so it separates
        // primitives at equal depth.
        context->mSortPass = (context->mSortPass & 31) | (uint32_t(L) | owner) << 5;
        setDepthStencil(context, ds);
    } else if (context->getPass() == 14) {
        context->mSortPass = p->getSortBias() << 14 | 14;
        setDepthStencil(context, 388);
    } else {
        // Opaque primitives carry no depth in the key, only the owner, so those of one owner and
        // pass share a key.
        context->mSortPass = (context->mSortPass & 31) | owner << 5;
        setDepthStencil(context, 387);
    }
    // 7. Fog: the scene's selection, then this blend mode's fog object.
    const uint32_t blendMode = (word0 >> 5) & 0x7FF;
    sScene* sc = IScene();
    if (!screen && !(word1 & kNoFog)) {
        if (sc) sc->applyFog(context, 1);
        if (const uint32_t f = fogObjectOf(blendMode)) {
            const uint32_t handle = context->nameHash(f) << 12 | f;
            // The XOR changes only the upper 20 bits of the handle; the low 12 still hold the
            // object index.
            context->setEntry(1069, context->defaultValue(f), ((handle & 0xFFFFF000u) ^ 0xB37AD000u) | f);
        }
    } else if (sc) {
        sc->applyFog(context, 0);
    }
    // 8. Blend state.
    context->setPrimitiveBlendState(word0);
    // 9. Alpha test off (always, reference 0, device test on) unless pass 12.
    if (context->getPass() != 12) {
        uint32_t& f = context->state().mShaderFlags;
        // The test ignores bits 0-2, so flags that already hold this setting are left untouched. A
        // rewrite also sets bit 0.
        if ((f & 0x1FFFF8u) != 0x80038u) f = (f & 0xFFE8003Fu) | 0x80039u;
    }
    // 10. The scene's mask texture.
    if (!screen && sceneValue) {
        bindOrClearTexture(context, 743, context->mpScene ? context->mpScene->mpMaskTexture : nullptr);
        context->selectDefault(1793, 1794);
        if (auto* v = static_cast<float*>(context->writeBlock(530))) v[0] = float(sceneValue);
    } else {
        clearEntry(context, 743);
        if (!screen) context->selectDefault(1793, 1793);
    }
    // 11. Mode, alpha and the parameter scale.
    context->selectDefault(1788, mode >= 1 && mode <= 4 ? 1788 + mode : 1788);
    if (auto* a = static_cast<float*>(context->writeBlock(540))) a[0] = float(alpha) / 255.0f;
    if (const float* c = material ? material->findConstant(0x439A8202) : nullptr)
        if (auto* s = static_cast<float*>(context->writeBlock(514)))
            s[0] = c[0] * paramScale, s[1] = c[1] * paramScale, s[2] = c[2] * paramScale;
    // 12. Directional variants from constant word 6 (two vectors).
    const auto* dir = reinterpret_cast<const float*>(mConstants.mpRecord29);
    // A directional bit without a record falls back to the default function. The record's second
    // vector is written first, and bit 29 wins if both bits are set.
    if ((word1 & kDirectional) && dir) {
        if (auto* v = static_cast<float*>(context->writeBlock(644))) {
            v[0] = dir[3], v[1] = dir[4], v[2] = dir[5];
            v[4] = dir[0], v[5] = dir[1], v[6] = dir[2];
        }
        // The sign of the first vector's z picks the function: with bit 29 set, -0.5 selects 1797,
        // 0 selects 1796 and 0.5 selects 1798.
        const uint32_t sign = dir[2] < 0.0f ? 0 : dir[2] == 0.0f ? 1 : 2;
        static constexpr uint32_t k29[3] = {1797, 1796, 1798}, k30[3] = {1800, 1799, 1801};
        context->selectDefault(1795, (word1 & 1u << 29) ? k29[sign] : k30[sign]);
    } else {
        context->selectDefault(1795, 1795);
    }
    // 13. Rasterizer variant.
    if (word1 & 1u << 5) {
        const uint32_t setting = material ? (material->mFlags >> 3) & 7 : 0;
        // Other settings keep the rasterizer state already in the context, though 1367 is still
        // selected.
        if (setting == 1 || setting == 2)
            context->setRasterizerState(
                static_cast<const nDraw::RasterizerState*>(context->entry(setting == 1 ? 395 : 396).mpValue));
        context->selectDefault(1361, 1367);
    } else {
        context->selectDefault(1361, 1361);
    }
    // 14. The draw.
    context->beginDraw();
    context->addIndexedDraw(p->getIndexCount(), p->getStartIndex(), p->getBaseVertex(), context->itemWord());
    context->endDraw();
    context->endMultiPass();
    // Without this, later draws that need no variant would still run function 1804.
    if (variant) context->selectDefault(1304, 1304);
}

// Saves the context's camera and viewport for endScreenEffect and prepares the effect's own
// camera, which drawScreenEffectPrimitive puts in place. There is one save slot, so begin and end
// must pair up and not nest.
uint32_t cPrim::beginScreenEffect(cDraw* context, rModel* model, const sphere& bounds, uint32_t lightMask,
                                  const EffectCamera& camera, uint32_t effectDepth) {
    if (!context) return 0;
    matrix44 view, projection;
    view.setLookAtRH({camera.mEye[0], camera.mEye[1], camera.mEye[2], 0.0f},
                     {camera.mTarget[0], camera.mTarget[1], camera.mTarget[2], 0.0f},
                     {camera.mUp[0], camera.mUp[1], camera.mUp[2], 0.0f});
    // The field of view is given in degrees, so 60 becomes about 1.047 radians; the aspect ratio
    // is fixed at 1 whatever the rectangle's shape.
    projection.setPerspectiveFovRH(camera.mNear, camera.mFar, camera.mFov * kPi / 180.0f, 1.0f);
    std::memcpy(mEffectView, &view.m[0][0], sizeof mEffectView);
    std::memcpy(mEffectProjection, &projection.m[0][0], sizeof mEffectProjection);
    if (const float* v = context->getViewMatrix()) std::memcpy(mSavedView, v, sizeof mSavedView);
    if (const float* p = context->getProjectionMatrix()) std::memcpy(mSavedProjection, p, sizeof mSavedProjection);
    const cDrawRect& vp = context->state().mTarget.mViewport;
    mSavedViewport[0] = vp.left, mSavedViewport[1] = vp.top;
    // Stored as width and height; endScreenEffect adds the origin back to rebuild the right and
    // bottom edges.
    mSavedViewport[2] = vp.right - vp.left, mSavedViewport[3] = vp.bottom - vp.top;
    mEffectDepth = effectDepth;
    const ModelMode none{};
    return beginModel(context, model, bounds, lightMask, 0, 0, &none);
}

uint32_t cPrim::drawScreenEffectPrimitive(cDraw* context, const cDrawRect& rect, uint32_t primitive,
                                          const float* world, uint32_t colour, uint32_t intensity, uint64_t words,
                                          uint32_t, float paramScale, const TexTransform* transforms,
                                          uint32_t clearFlag) {
    if (!context || !world) return 0;
    // Targets come first, so that the camera, scissor and optional clear apply to those of pass
    // 22.
    context->selectSceneTargets(22);
    context->setCamera(mEffectView, mEffectProjection, rect, 100.0f);
    setScissor(context, rect);
    // Only the low byte counts: a flag of 0x100 does not clear.
    if (clearFlag & 0xFF) context->clear(48, nullptr, 1.0f, 0);
    recordScreenEffectPrimitive(context, primitive, world, colour, intensity, words, paramScale, transforms);
    return 0;
}

// Puts back the camera and viewport saved by beginScreenEffect, and sets the scissor to the whole
// viewport rather than to its earlier rectangle.
uint32_t cPrim::endScreenEffect(cDraw* context) {
    if (!context) return 0;
    const cDrawRect vp{mSavedViewport[0], mSavedViewport[1], mSavedViewport[0] + mSavedViewport[2],
                       mSavedViewport[1] + mSavedViewport[3]};
    context->setCamera(mSavedView, mSavedProjection, vp, 100.0f);
    setScissor(context, vp);
    return 0;
}
