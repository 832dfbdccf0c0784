// The renderer's full-screen quads (post-effect passes, the final image
// with gamma and DAC, the frame cache, mip levels) and the frame's
// recording in its fixed order: "Common", the camera viewports, the frame
// cache, "Overlay", "SysMenu" and the final image.
#include "engine/app/sTool.h"
#include "engine/app/sUnit.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/sRender.h"
#include "engine/scene/ShaderObjects.h"
#include "engine/scene/nDrawScene.h"
#include "engine/scene/sCamera.h"
#include "engine/scene/sPrimitive.h"
#include "engine/scene/sScene.h"

#include <algorithm>

namespace {

constexpr uint32_t kSourceTexture = 741;
constexpr uint32_t kDacTexture = 749;
constexpr uint32_t kPixelOperation = 921;
constexpr uint32_t kGammaCopy = 922;
constexpr uint32_t kCachePass[3] = {929, 930, 931};
constexpr uint32_t kCacheDisplay = 932;
constexpr uint32_t kMipLevelBlock = 323;

// Four (x, y, u, v) vertices: top-left, bottom-left, top-right, bottom-right.
void quad(cDraw* d, float uL, float vT, float uR, float vB) {
    d->setStreamFormat(0, shobj::kScreenQuadFormat);
    d->setTopology(cDraw::TOPO_TRIANGLE_STRIP);
    if (!(d->mRecordFlags & cDraw::REC_SUSPENDED)) d->beginDraw();
    if (auto* v = static_cast<float*>(d->addPrimitive(4, 16))) {
        const float q[16] = {-1, 1, uL, vT, -1, -1, uL, vB, 1, 1, uR, vT, 1, -1, uR, vB};
        for (int i = 0; i < 16; ++i) v[i] = q[i];
    }
    d->endDraw();
}

nDraw::RenderTargetView* targetView(nDraw::Texture* t, uint32_t level = 0) {
    return t ? t->getRenderTargetView(level) : nullptr;
}

cDrawRect toDraw(const rect& r) { return {r.left, r.top, r.right, r.bottom}; }

// Copies replace their target whatever the frame's last draw left set (a
// GUI's additive blend would add the picture to the old back buffer).
void copyStates(cDraw* d) {
    d->setBlendState(static_cast<const nDraw::BlendState*>(d->entry(shobj::kBlendOpaque).mpValue));
    d->setBlendFactor(0xFFFFFFFFu);
    d->setDepthStencilState(static_cast<const nDraw::DepthStencilState*>(d->entry(shobj::kDepthNone).mpValue), 0);
    d->setRasterizerState(static_cast<const nDraw::RasterizerState*>(d->entry(shobj::kRasterQuad).mpValue));
}

} // namespace

void sRender::drawScreenQuad(cDraw* draw, const rect* viewport, const rect* source, const size* textureSize) {
    if (!draw || !viewport || !source || !textureSize) return;
    draw->setViewport(toDraw(*viewport));
    const float w = float(textureSize->width), h = float(textureSize->height);
    quad(draw, float(source->left) / w, float(source->top) / h, float(source->right) / w, float(source->bottom) / h);
}

void sRender::drawFinalImage(cDraw* draw) {
    if (!draw) return;
    draw->setRenderTargets(targetView(mpBackBuffer), nullptr, 0, 0, 0);
    draw->mSortPass |= ~0x1Fu;   // every bias bit: sorts after the rest of the frame
    copyStates(draw);
    bindTexture(draw, kSourceTexture, mpPrimaryScene ? mpPrimaryScene->getResultTexture() : nullptr);
    const bool plain = mDACCorrect == 0 && (mFullScreen || mGamma == 1.0f);
    draw->selectDefault(kPixelOperation, plain ? kPixelOperation : kGammaCopy);
    bindTexture(draw, kDacTexture, mpDACTable);
    draw->setTechnique(shobj::kSystemTechnique, 0);
    const rect source{0, 0, mScreenSize.width, mScreenSize.height};
    drawScreenQuad(draw, &mPresentRect, &source, &mScreenSize);
}

void sRender::captureFrameCache(cDraw* draw) {
    if (!draw || mFrameCacheMode != 1) return;
    mFrameCacheMode = 2;
    if (!draw->pushState(false)) return;
    draw->setRenderTargets(targetView(mpFrameCacheBuffer), nullptr, 0, 0, 0);
    copyStates(draw);
    bindTexture(draw, kSourceTexture, mpPrimaryScene ? mpPrimaryScene->getResultTexture() : nullptr);
    draw->setTechnique(shobj::kSystemTechnique, 0);
    const int32_t W = mScreenSize.width, H = mScreenSize.height;
    const rect whole{0, 0, W, H};
    const rect dest[3] = {{0, 0, W / 2, H}, {W / 2, 0, W, H / 2}, {W / 2, H / 2, W, H}};
    for (uint32_t i = 0; i < 3; ++i) {
        draw->selectDefault(kPixelOperation, kCachePass[i]);
        drawScreenQuad(draw, &dest[i], &whole, &mScreenSize);
    }
    draw->popState(false);
}

void sRender::drawFrameCache(cDraw* draw, const rect* destination, const rect* source) {
    if (!draw || mFrameCacheMode != 2) return;
    const rect whole{0, 0, mScreenSize.width, mScreenSize.height};
    draw->setTechnique(shobj::kSystemTechnique, 0);
    draw->selectDefault(kPixelOperation, kCacheDisplay);
    bindTexture(draw, kSourceTexture, mpFrameCacheBuffer);
    drawScreenQuad(draw, destination ? destination : &whole, source ? source : &whole, &mScreenSize);
}

void sRender::drawMipmaps(cDraw* draw, nDraw::Texture* texture, nDraw::Texture* temporary, uint32_t technique,
                          bool clearSingleTexel) {
    if (!draw || !texture) return;
    draw->setTechnique(shobj::kSystemTechnique, 0);
    draw->setStreamFormat(0, shobj::kScreenQuadFormat);
    const uint32_t levels = texture->getLevelCount();
    for (uint32_t i = 1; i < levels; ++i) {
        const uint32_t w = std::max(1u, texture->getWidth() >> i), h = std::max(1u, texture->getHeight() >> i);
        draw->setRenderTargets(temporary ? targetView(temporary, 0) : targetView(texture, i), nullptr, 0, 0, 0);
        draw->setViewport({0, 0, int32_t(w), int32_t(h)});
        if (clearSingleTexel && w == 1 && h == 1) {
            const float white[4] = {1, 1, 1, 1};
            draw->clear(15, white, 1.0f, 0);
            continue;
        }
        if (auto* b = static_cast<float*>(draw->writeBlock(kMipLevelBlock))) b[0] = float(i - 1);
        draw->selectDefault(kPixelOperation, shaderIndex(technique));
        bindTexture(draw, kSourceTexture, texture);
        quad(draw, 0, 0, 1, 1);
        if (temporary) {
            draw->setRenderTargets(targetView(texture, i), nullptr, 0, 0, 0);
            draw->setViewport({0, 0, int32_t(w), int32_t(h)});
            draw->selectDefault(kPixelOperation, kPixelOperation);
            bindTexture(draw, kSourceTexture, temporary);
            const float u = float(w) / float(std::max(1u, temporary->getWidth()));
            const float v = float(h) / float(std::max(1u, temporary->getHeight()));
            quad(draw, 0, 0, u, v);
        }
    }
}

void sRender::update() {
    if (getChanges()) return;
    if (mPictureWanted) {
        mPictureWanted = 0;
        mPictureMarked[mBufferIndex & 1] = 1;
    }
    if (sShader2* shaders = IShader2()) shaders->update();
    // The reserve: the main views cannot take the overlay's and menu's memory.
    mDrawBufferSize -= kReserve;
    mTempVertexBufSize -= kReserve;
    mTempIndexBufSize -= kReserve;
    mDrawBufferPt = 0;
    mTempVertexBufPt = 0;
    mTempIndexBufPt = 0;
    mDraw.begin(mpItems[mBufferIndex], kItemCount);   // half items, half scratch
    if (sScene* scene = IScene()) scene->setupFrameParameters(&mDraw);
    mDraw.selectSceneTargets(0);
    mDraw.setPass(0, 0);
    sUnit* units = IUnit();
    mDraw.mView = VIEW_COMMON;
    mDraw.beginTag(1, "Common");
    if (units) units->draw(&mDraw);
    mDraw.endTag();
    sCamera* camera = ICamera();
    if (camera) camera->drawViewports(&mDraw, mpPrimaryScene);
    auto lower = [](int32_t& used, uint32_t size) {
        if (used > int32_t(size)) used = int32_t(size);
    };
    lower(mDrawBufferPt, mDrawBufferSize);
    lower(mTempVertexBufPt, mTempVertexBufSize);
    lower(mTempIndexBufPt, mTempIndexBufSize);
    mDrawBufferSize += kReserve;
    mTempVertexBufSize += kReserve;
    mTempIndexBufSize += kReserve;
    // Memory the main views ran out of is there again for the rest.
    mDraw.mCommandMemoryGone = false;
    mDraw.selectSceneTargets(23);
    mDraw.setPass(23, 0);
    const nDraw::Scene::TargetSet* set = mpPrimaryScene ? &mpPrimaryScene->getSet(23) : nullptr;
    nDraw::RenderTargetView* colour = set && set->mpColor[0] ? set->mpColor[0]->getRenderTargetView(0) : nullptr;
    nDraw::DepthStencilView* depth = set && set->mpDepth ? set->mpDepth->getDepthStencilView(0) : nullptr;
    mDraw.setRenderTargets(colour, depth, 0, 0, 0);
    const rect screen{0, 0, mScreenSize.width, mScreenSize.height};
    if (camera) camera->clearBlankAreas(&mDraw, screen);
    mDraw.setViewport({0, 0, mScreenSize.width, mScreenSize.height});
    captureFrameCache(&mDraw);
    mDraw.beginTag(1, "Overlay");
    mDraw.mView = VIEW_OVERLAY;
    if (units) units->draw(&mDraw);
    mDraw.endTag();
    mDraw.beginTag(1, "SysMenu");
    sPrimitive* prim = IPrimitive();
    if (prim) prim->pushTag(&mDraw, nullptr, false, 1);
    if (sToolBase* tool = ITool()) tool->draw(&mDraw);
    if (prim) prim->flush(&mDraw, nullptr, 0);
    mDraw.endTag();
    if (nDraw::Texture* final = mpPrimaryScene ? mpPrimaryScene->getResultTexture() : nullptr)
        mDraw.copyTargetToTextureFull(final, 0, 0);
    drawFinalImage(&mDraw);
    mItemCount[mBufferIndex] = mDraw.finish();
}
