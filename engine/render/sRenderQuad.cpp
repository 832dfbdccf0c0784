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
#include <cstring>

namespace {

constexpr uint32_t kSourceTexture = 741;
constexpr uint32_t kDacTexture = 749;
constexpr uint32_t kPixelOperation = 921;
constexpr uint32_t kGammaCopy = 922;
// Indexed together with the dest rectangles of captureFrameCache, so the order of these values
// decides which pass lands in which part of the cache.
constexpr uint32_t kCachePass[3] = {929, 930, 931};
constexpr uint32_t kCacheDisplay = 932;
constexpr uint32_t kMipLevelBlock = 323;

void quad(cDraw* d, float uL, float vT, float uR, float vB) {
    sRender::ScreenQuad q;
    q.format = shobj::kScreenQuadFormat;
    q.uv[0] = uL, q.uv[1] = vT, q.uv[2] = uR, q.uv[3] = vB;
    sRender::writeScreenQuad(d, q);
}

// A missing texture gives a null view instead of a crash, so callers can pass targets on that
// onDeviceLost may have set to null.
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

// Records the quad as a four-vertex strip in the order top left, bottom left, top right, bottom
// right. The corners lie at -1 and 1 in clip space, so the quad fills whatever viewport is set at
// the time; callers set the viewport first.
void sRender::writeScreenQuad(cDraw* d, const ScreenQuad& q) {
    if (!d) return;
    d->setStreamFormat(0, q.format);
    d->setTopology(cDraw::TOPO_TRIANGLE_STRIP);
    if (!(d->mRecordFlags & cDraw::REC_SUSPENDED)) d->beginDraw();
    // x, y, u and v take 16 bytes; a second coordinate (8) and a colour (4) make 28. The caller's
    // format must describe the same layout, as nothing here compares the two.
    const uint32_t stride = q.second ? 28 : 16;
    // When no vertex memory is to be had, the corners are skipped but endDraw still runs.
    if (auto* v = static_cast<uint8_t*>(d->addPrimitive(4, stride))) {
        // dx and dy are in clip units and move the quad left and up. In a viewport 1280 wide one
        // pixel is 2/1280, so dx = 1/1280 shifts the picture half a pixel to the left.
        const float x0 = -1 - q.dx, x1 = 1 - q.dx, yT = 1 + q.dy, yB = -1 + q.dy;
        const float corner[4][4] = {{x0, yT, q.uv[0], q.uv[1]},
                                    {x0, yB, q.uv[0], q.uv[3]},
                                    {x1, yT, q.uv[2], q.uv[1]},
                                    {x1, yB, q.uv[2], q.uv[3]}};
        for (int i = 0; i < 4; ++i) {
            uint8_t* p = v + size_t(i) * stride;
            std::memcpy(p, corner[i], 16);
            if (!q.second) continue;
            // second holds s0, t0, s1, t1. Vertices 0 and 1 are the left edge and take s0; the odd
            // ones are the bottom edge and take t1, matching the corner table above.
            const float st[2] = {q.second[i < 2 ? 0 : 2], q.second[(i & 1) ? 3 : 1]};
            std::memcpy(p + 16, st, 8);
            std::memcpy(p + 24, &q.colour, 4);
        }
    }
    d->endDraw();
}

// Turns a rectangle in texels into the left, top, right and bottom coordinates that ScreenQuad::uv
// expects. For {320, 0, 640, 360} in a 1280 x 720 texture that is 0.25, 0, 0.5, 0.5.
void sRender::sourceCoords(const rect& source, const size& tex, float* uv) {
    // A texture size of 0 gives coordinates 0 rather than a division by zero.
    const float w = float(tex.width), h = float(tex.height);
    uv[0] = tex.width ? float(source.left) / w : 0.0f;
    uv[1] = tex.height ? float(source.top) / h : 0.0f;
    uv[2] = tex.width ? float(source.right) / w : 0.0f;
    uv[3] = tex.height ? float(source.bottom) / h : 0.0f;
}

// Sets only the viewport and the vertices; target, states, technique and source texture must be
// set by the caller beforehand. If one pointer is null, not even the viewport changes.
void sRender::drawScreenQuad(cDraw* draw, const rect* viewport, const rect* source, const size* textureSize) {
    if (!draw || !viewport || !source || !textureSize) return;
    draw->setViewport(toDraw(*viewport));
    float uv[4];
    sourceCoords(*source, *textureSize, uv);
    quad(draw, uv[0], uv[1], uv[2], uv[3]);
}

void sRender::drawScreenQuadEx(cDraw* draw, const rect& viewport, const rect& source, const size& textureSize,
                               uint32_t colour, float s0, float t0, float s1, float t1) {
    if (!draw) return;
    draw->setViewport(toDraw(viewport));
    // The quad keeps just a pointer to this local array. That holds because writeScreenQuad copies
    // the floats into the vertices before it returns.
    const float second[4] = {s0, t0, s1, t1};
    ScreenQuad q;
    q.format = shobj::kFilterScreenFormatEx;
    sourceCoords(source, textureSize, q.uv);
    q.second = second;
    q.colour = colour;
    writeScreenQuad(draw, q);
}

void sRender::drawFinalImage(cDraw* draw) {
    if (!draw) return;
    draw->setRenderTargets(targetView(mpBackBuffer), nullptr, 0, 0, 0);
    draw->mSortPass |= ~0x1Fu;   // every bias bit: sorts after the rest of the frame
    copyStates(draw);
    bindTexture(draw, kSourceTexture, mpPrimaryScene ? mpPrimaryScene->getResultTexture() : nullptr);
    // The plain copy needs no DAC correction and either full screen or a gamma of exactly 1. A
    // window with gamma 1.2 takes kGammaCopy, while full screen leaves mGamma out of this choice.
    const bool plain = mDACCorrect == 0 && (mFullScreen || mGamma == 1.0f);
    draw->selectDefault(kPixelOperation, plain ? kPixelOperation : kGammaCopy);
    bindTexture(draw, kDacTexture, mpDACTable);
    draw->setTechnique(shobj::kSystemTechnique, 0);
    // Source and texture size are the same, so the coordinates run from 0 to 1 over the result
    // texture. The destination is mPresentRect, which applyDeviceChanges centres in the target.
    const rect source{0, 0, mScreenSize.width, mScreenSize.height};
    drawScreenQuad(draw, &mPresentRect, &source, &mScreenSize);
}

// Answers a request once: mode 1 asks for the capture, mode 2 stops it from being repeated and
// lets drawFrameCache show the cache.
void sRender::captureFrameCache(cDraw* draw) {
    if (!draw || mFrameCacheMode != 1) return;
    mFrameCacheMode = 2;
    // The push and the popState at the end enclose the change of target, since update goes on to
    // record the overlay into the target it set before this call.
    if (!draw->pushState(false)) return;
    draw->setRenderTargets(targetView(mpFrameCacheBuffer), nullptr, 0, 0, 0);
    copyStates(draw);
    bindTexture(draw, kSourceTexture, mpPrimaryScene ? mpPrimaryScene->getResultTexture() : nullptr);
    draw->setTechnique(shobj::kSystemTechnique, 0);
    const int32_t W = mScreenSize.width, H = mScreenSize.height;
    const rect whole{0, 0, W, H};
    // The left half and the two right quarters each receive the whole picture, scaled down, from a
    // pass of their own. At 1280 x 720 they are {0, 0, 640, 720}, {640, 0, 1280, 360} and {640,
    // 360, 1280, 720}. Neighbours share the same W / 2 and H / 2, so an odd size leaves no gap.
    const rect dest[3] = {{0, 0, W / 2, H}, {W / 2, 0, W, H / 2}, {W / 2, H / 2, W, H}};
    for (uint32_t i = 0; i < 3; ++i) {
        draw->selectDefault(kPixelOperation, kCachePass[i]);
        drawScreenQuad(draw, &dest[i], &whole, &mScreenSize);
    }
    draw->popState(false);
}

// Draws into the target and with the blend state that the caller has set. A null rectangle stands
// for the whole screen, on either side.
void sRender::drawFrameCache(cDraw* draw, const rect* destination, const rect* source) {
    if (!draw || mFrameCacheMode != 2) return;
    const rect whole{0, 0, mScreenSize.width, mScreenSize.height};
    draw->setTechnique(shobj::kSystemTechnique, 0);
    draw->selectDefault(kPixelOperation, kCacheDisplay);
    bindTexture(draw, kSourceTexture, mpFrameCacheBuffer);
    drawScreenQuad(draw, destination ? destination : &whole, source ? source : &whole, &mScreenSize);
}

// At the end of a frame that asked for it, the picture the frame leaves in
// the primary view's result.
void sRender::takeCapture(cDraw* draw) {
    if (!draw || mCaptureState != 1 || !mpCapturePicture) return;
    // After all the set holds: the view's passes sort by their bias within
    // it, and a copy at a lower bias would take the set before the frame's
    // picture is laid into it.
    const uint32_t sort = draw->mSortPass;
    draw->mSortPass |= ~0x1Fu;
    draw->copyTargetToTextureFull(mpCapturePicture, 0, 0);
    // The raised bias is meant for this one copy, so the old value returns before anything else is
    // recorded.
    draw->mSortPass = sort;
    // Ends the request, so one request gives one copy, and opens drawCapture, which draws in state
    // 2 only.
    mCaptureState = 2;
    mCaptureRecorded = true;
}

// Works like drawFrameCache, with the captured picture as the source. The picture is tested
// besides the state because onDeviceLost drops it without touching mCaptureState.
void sRender::drawCapture(cDraw* draw, const rect* viewport, const rect* source) {
    if (!draw || mCaptureState != 2 || !mpCapturePicture) return;
    const rect whole{0, 0, mScreenSize.width, mScreenSize.height};
    draw->setTechnique(shobj::kSystemTechnique, 0);
    draw->selectDefault(kPixelOperation, kCacheDisplay);
    bindTexture(draw, kSourceTexture, mpCapturePicture);
    drawScreenQuad(draw, viewport ? viewport : &whole, source ? source : &whole, &mScreenSize);
}

// Fills levels 1 and up, in rising order because each level builds on the one before; level 0 must
// hold its picture already. A texture with one level is left as it is.
void sRender::drawMipmaps(cDraw* draw, nDraw::Texture* texture, nDraw::Texture* temporary, uint32_t technique,
                          bool clearSingleTexel) {
    if (!draw || !texture) return;
    draw->setTechnique(shobj::kSystemTechnique, 0);
    draw->setStreamFormat(0, shobj::kScreenQuadFormat);
    const uint32_t levels = texture->getLevelCount();
    for (uint32_t i = 1; i < levels; ++i) {
        // The shorter side reaches 0 first and is held at 1: a 256 x 64 texture at level 7 gives 2
        // and 0, hence 2 x 1.
        const uint32_t w = std::max(1u, texture->getWidth() >> i), h = std::max(1u, texture->getHeight() >> i);
        // With a temporary, the filter pass writes to its level 0 and never to the texture it
        // reads; a second quad then brings the result into level i.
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
            // The slot's own index as its value selects the plain copy, as in drawFinalImage.
            draw->selectDefault(kPixelOperation, kPixelOperation);
            bindTexture(draw, kSourceTexture, temporary);
            // Only the top left w x h texels of the temporary were drawn, so only that share is
            // read: a 320 x 180 level in a 640 x 360 temporary gives 0.5 and 0.5. The temporary
            // must therefore be at least as large as level 1.
            const float u = float(w) / float(std::max(1u, temporary->getWidth()));
            const float v = float(h) / float(std::max(1u, temporary->getHeight()));
            quad(draw, 0, 0, u, v);
        }
    }
}

// Records nothing while a change is pending, because applyDeviceChanges acts on the same flags and
// replaces the targets that would be used here.
void sRender::update() {
    if (getChanges()) return;
    if (mPictureWanted) {
        mPictureWanted = 0;
        // The request moves to the buffer being recorded now and is cleared, so it marks one frame
        // only.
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
    ++mPoolGeneration;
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
    // An offset may stand above the lowered limit after the main views. With a size of 1000 and a
    // reserve of 100, an offset of 950 goes back to 900, so the later passes get the full 100.
    auto lower = [](int32_t& used, uint32_t size) {
        if (used > int32_t(size)) used = int32_t(size);
    };
    // Must come before the sizes are raised again; against the full size the clamp would no longer
    // free the reserve.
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
    // Comes before the overlay and menu are recorded, whereas takeCapture follows both.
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
    // Has to stay ahead of drawFinalImage, which switches the target to the back buffer; the copy
    // takes the target bound at this point.
    takeCapture(&mDraw);
    drawFinalImage(&mDraw);
    // The count belongs to the items recorded under the same mBufferIndex and must be stored
    // before that index changes.
    mItemCount[mBufferIndex] = mDraw.finish();
}
