#include "engine/filter/uYUVTest.h"

#include "engine/app/sUnit.h"
#include "engine/core/KxPropertyList.h"
#include "engine/render/cDraw.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/sRender.h"
#include "engine/scene/ShaderObjects.h"
#include "engine/scene/nDrawScene.h"

KX_IMPLEMENT_CLASS(uYUVTest, uFilter)

namespace {

constexpr uint32_t kCompositePass = 7, kCombineProgram = 1068, kCopySlot = 758;
constexpr uint32_t kCompositeBlend = 349, kCompositeDepth = 390, kCompositeStencil = 64;
constexpr uint32_t kFragmentSlots[uYUVTest::kFragmentCount] = {741, 743, 746, 745};
// Copy selectors of the small view's buffers: above 3, the depth target.
constexpr uint32_t kFragmentSources[uYUVTest::kFragmentCount] = {12, 20, 36, 68};
constexpr uint32_t kDepthStencilFormat = 15;
constexpr uint32_t kLastBias = 0x7FFFFFF;

using T = nDraw::Texture;

// A fragment a pass can read: its device texture (none when the device
// refused it).
bool readable(const T* f) { return f && f->mpHandle; }

} // namespace

uYUVTest::uYUVTest() {
    mpMScene = new nDraw::Scene(kViewWidth, kViewHeight, 0, 2, 256, 0.0f, 0, 1, 3);
    for (T** f : {&mpFragment0, &mpFragment1, &mpFragment2, &mpFragment3})
        *f = T::createEx(kViewWidth, kViewHeight, 1, 1, kDepthStencilFormat, nDraw::Buffer::USAGE_DEPTHSTENCIL,
                         T::MISC_DEPTH_SAMPLED, nullptr, nullptr);
}

uYUVTest::~uYUVTest() {
    for (nDraw::Scene** s : {&mpYScene, &mpMScene}) {
        if (*s) (*s)->release();
        *s = nullptr;
    }
    for (T** f : {&mpFragment0, &mpFragment1, &mpFragment2, &mpFragment3}) {
        if (*f) (*f)->release();
        *f = nullptr;
    }
}

T* uYUVTest::fragment(uint32_t k) const {
    const T* const f[kFragmentCount] = {mpFragment0, mpFragment1, mpFragment2, mpFragment3};
    return k < kFragmentCount ? const_cast<T*>(f[k]) : nullptr;
}

void uYUVTest::createPropertyList(KxPropertyList* list) {
    uFilter::createPropertyList(list);
    list->addClassRef<nDraw::Scene>(this, "mpYScene", &mpYScene, PF_NOSAVE);
    list->addClassRef<nDraw::Scene>(this, "mpMScene", &mpMScene, PF_NOSAVE);
    list->addClassRef<T>(this, "mpFragment0", &mpFragment0, PF_NOSAVE);
    list->addClassRef<T>(this, "mpFragment1", &mpFragment1, PF_NOSAVE);
    list->addClassRef<T>(this, "mpFragment2", &mpFragment2, PF_NOSAVE);
    list->addClassRef<T>(this, "mpFragment3", &mpFragment3, PF_NOSAVE);
}

void uYUVTest::draw(cDraw* d) {
    if (!d) return;
    // Its own view being drawn (or none at all: the unset mpYScene).
    if (d->mpScene == mpYScene || d->mpScene == mpMScene) return;
    // Inside any test view's second drawing: another test unit there would
    // draw its own view from inside this one's, and so on without end.
    if (d->mInTestView) return;
    // Every pass reads the small view: without it there is nothing to draw.
    if (!mpMScene) return;
    d->pushState(false);
    d->selectSceneTargets(0);
    d->setPass(0, 1000);
    uint32_t W = 0, H = 0;
    d->mpScene->getTargetSize(&W, &H);
    const rect R{0, 0, int32_t(W), int32_t(H)};
    const size S{int32_t(W), int32_t(H)};
    uint32_t mw = 0, mh = 0;
    mpMScene->getTargetSize(&mw, &mh);
    d->setViewport({0, 0, int32_t(mw), int32_t(mh)});

    d->drawScene(mpMScene, 1, "MScene");
    d->mInTestView = true;
    if (sUnit* u = IUnit()) u->draw(d);
    d->mInTestView = false;
    d->selectSceneTargets(11);
    d->setPass(11, kLastBias);
    bool fragments = true;
    for (uint32_t k = 0; k < kFragmentCount; ++k) {
        if (T* f = fragment(k); readable(f)) d->copyTargetToTextureFull(f, kFragmentSources[k], 0);
        else fragments = false;
    }
    d->endTag();

    // The composite needs all four fragments, each readable.
    if (fragments) {
        d->selectSceneTargets(11);
        d->setPass(11, 0);
        d->setTechnique(shobj::kSystemTechnique, kCompositePass);
        for (uint32_t k = 0; k < kFragmentCount; ++k) bindTexture(d, kFragmentSlots[k], fragment(k));
        screenStates(d, kCompositeBlend);
        if (kCompositeDepth < d->mObjectCount && d->mpObjects &&
            d->mpObjects[kCompositeDepth].mKind == ShaderObject::KIND_DEPTH_STENCIL)
            d->setDepthStencilState(static_cast<const nDraw::DepthStencilState*>(d->entry(kCompositeDepth).mpValue),
                                    kCompositeStencil);
        drawScreenQuad(d, R, R, S);
    }

    // The combine: the view's picture under the small view's chroma.
    d->selectSceneTargets(21);
    d->setPass(21, 1000);
    nDraw::Texture* copy = d->mpScene ? d->mpScene->ensureCopyTexture(21) : nullptr;
    if (copy && W && H) {
        d->copyTargetToTextureFull(copy, 0, 0);
        d->setTechnique(shobj::kFilterScreenTechnique, 0);
        d->selectDefault(kFilterPixelSlot, kCombineProgram);
        bindTexture(d, kSourceSlot, mpMScene->getResultTexture());
        bindTexture(d, kCopySlot, copy);
        screenStates(d, shobj::kBlendOpaque);
        drawScreenQuad(d, R, R, S);
    }
    d->popState(false);
}
