// The reset step at the end of every frame, the device listeners it
// releases and restores, the shared work textures, and repaints.
#include "engine/app/sApp.h"
#include "engine/render/nDrawExternalRegion.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/sRender.h"
#include "engine/scene/nDrawScene.h"
#include "engine/scene/sCamera.h"
#include "platform/gfx/Gfx.h"
#include "platform/window/Window.h"

#include <cstring>

using namespace plat::gfx;

// ---- listeners ----

void sRender::addDeviceListener(KxObject* object) {
    // The same object added twice is listed twice, and each removal takes out one entry. The list
    // is what onDeviceLost, onDeviceReset and repaint walk, so an object must leave it before it
    // is destroyed.
    lock();
    growList(mpListeners, mListenerCapacity, mListenerCount, "mListeners");
    mpListeners[mListenerCount++] = object;
    unlock();
}

// Returns the position the object had, or the count if it was not listed: with three listeners a
// miss gives 3 and changes nothing. Later entries move down one place and keep their order.
uint32_t sRender::removeDeviceListener(KxObject* object) {
    lock();
    uint32_t i = 0;
    while (i < mListenerCount && mpListeners[i] != object) ++i;
    const uint32_t found = i;
    if (i < mListenerCount) {
        std::memmove(&mpListeners[i], &mpListeners[i + 1], size_t(mListenerCount - i - 1) * sizeof(KxObject*));
        --mListenerCount;
    }
    unlock();
    return found;
}

// ---- shared work textures ----

nDraw::Texture* sRender::findSharedTexture(const char* group, const char* name, nDraw::Texture* texture, uint32_t* out) {
    // Looks for a listed texture of the same description whose memory the new one can share, and
    // lists the new one whether or not there is a match. Within the same group only an equal name
    // matches; a texture of another group matches if this group does not use it yet.
    lock();
    nDraw::Texture* candidate = nullptr;
    for (uint32_t i = 0; i < mSharedTextureCount && !candidate; ++i) {
        const SharedTexture& e = mpSharedTextures[i];
        // The count is read atomically because references can change without this lock. An entry
        // already at 0 is passed over, so a dying texture is not handed out.
        if (std::atomic_ref<int32_t>(e.mpTexture->RefCount).load() == 0 || !texture->isSameDesc(e.mpTexture)) continue;
        const bool sameGroup = !std::strcmp(e.mpGroup, group);
        if (sameGroup) {
            if (!std::strcmp(e.mpName, name)) candidate = e.mpTexture;
            continue;
        }
        // If a texture of this group already has e as its parent, a second one would put two
        // differently named textures of one group into the same memory.
        bool used = false;
        for (uint32_t k = 0; k < mSharedTextureCount && !used; ++k)
            used = !std::strcmp(mpSharedTextures[k].mpGroup, group) && mpSharedTextures[k].mpTexture->getParent() == e.mpTexture;
        if (!used) candidate = e.mpTexture;
    }
    // Listed only after the search, so the new texture cannot find itself.
    growList(mpSharedTextures, mSharedTextureCapacity, mSharedTextureCount, "mSharedTextures");
    mpSharedTextures[mSharedTextureCount++] = {group, name, texture};
    if (out) *out = 0;
    unlock();
    return candidate;
}

// Takes out the first entry for the texture and closes the gap; one that is not listed changes
// nothing.
void sRender::removeSharedTexture(nDraw::Texture* texture) {
    lock();
    for (uint32_t i = 0; i < mSharedTextureCount; ++i)
        if (mpSharedTextures[i].mpTexture == texture) {
            std::memmove(&mpSharedTextures[i], &mpSharedTextures[i + 1],
                         size_t(mSharedTextureCount - i - 1) * sizeof(SharedTexture));
            --mSharedTextureCount;
            break;
        }
    unlock();
}

// ---- the reset step ----

bool sRender::isDeviceUsable() {
    if (!mpDevice) return false;
    const Result res = mpDevice->TestCooperativeLevel();
    if (res == D3DERR_DEVICELOST) return false;
    // A device waiting for its reset counts as usable, since applyDeviceChanges can bring it back;
    // a lost one cannot be reset yet.
    if (res == D3DERR_DEVICENOTRESET) return true;
    checkResult(res, "res");
    return true;
}

void sRender::applyDeviceChanges() {
    // Stored before the early returns, so mAppliedChanges is 0 after a frame without changes.
    mAppliedChanges = getChanges();
    if (!mAppliedChanges || !mpDevice) return;
    finishFrame();
    const Result res = mpDevice->TestCooperativeLevel();
    // The change flags stay set, so update keeps skipping frames and this step tries again on its
    // next call.
    if (res == D3DERR_DEVICELOST) return;
    if (res != D3DERR_DEVICENOTRESET) checkResult(res, "res");
    const DisplayMode* mode = findDisplayMode(mBackBufferSize.width, mBackBufferSize.height);
    // Without a matching mode there is no full screen to enter; the reset goes on in a window,
    // with a refresh rate of 0.
    if (!mode) mFullScreen = 0;
    // Full screen takes only the adapter's sizes: the nearest mode's size
    // stands in for one it does not offer.
    if (mode && mFullScreen &&
        (int32_t(mode->mWidth) != mBackBufferSize.width || int32_t(mode->mHeight) != mBackBufferSize.height)) {
        mBackBufferSize = {int32_t(mode->mWidth), int32_t(mode->mHeight)};
        mScreenSize = fitAspect(mBackBufferSize, mAspect);
    }
    onDeviceLost();
    if ((getChanges() & CHANGE_FULLSCREEN) && !mFullScreen) {
        // The added flag is still set when onDeviceReset runs, which then applies the window style
        // once more after the reset.
        addChange(CHANGE_WINDOWED);
        if (sApp* app = IApp()) app->applyWindowStyle();
    }
    PresentParameters d3dppm{};
    const uint32_t rate = mode ? uint32_t(mode->mRefreshRate) : 0;
    if (mFullScreen && (getChanges() & CHANGE_REFRESH)) {
        // A new refresh rate takes a reset at the default rate first.
        fillPresentParameters(&d3dppm, true, 0);
        checkResult(mpDevice->Reset(&d3dppm), "getDevice()->Reset(&d3dppm)");
    }
    fillPresentParameters(&d3dppm, mFullScreen, rate);
    checkResult(mpDevice->Reset(&d3dppm), "getDevice()->Reset(&d3dppm)");
    onDeviceReset();
    // Read again because flags may have been added on the way, such as CHANGE_WINDOWED. Clearing
    // them must wait until onDeviceReset has looked at them.
    mAppliedChanges = getChanges();
    std::atomic_ref<uint32_t>(mChangeFlags).store(0);
    if (mScreenSize.width && mScreenSize.height)
        if (sCamera* camera = ICamera()) camera->setScreenRect({0, 0, mScreenSize.width, mScreenSize.height});
    // Centres the picture in the target. A 1920 x 1080 screen in a 1920 x 1200 target gives left 0
    // and top 60, so mPresentRect is {0, 60, 1920, 1140}.
    const size target = getTargetSize();
    const int32_t left = (target.width - mScreenSize.width) / 2, top = (target.height - mScreenSize.height) / 2;
    mPresentRect = {left, top, left + mScreenSize.width, top + mScreenSize.height};
}

// Lets go of device memory before the reset, as Direct3D 9 refuses Reset while resources of the
// default pool are alive. The renderer's own targets go first, then the listed buffers, with a
// wait for the GPU before each step.
void sRender::onDeviceLost() {
    applyGamma(1.0f);
    mGammaDirty = 1;
    if (mpBackBuffer)
        if (nDraw::RenderTargetView* view = mpBackBuffer->getRenderTargetView(0))
            mpDevice->SetRenderTarget(0, view->getHandle());
    mpDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    mpDevice->Present(nullptr, nullptr, nullptr, nullptr);
    waitForGpu();
    reset();
    if (mpPrimaryScene) mpPrimaryScene->release();
    if (mpFrameCacheBuffer) mpFrameCacheBuffer->release();
    if (mpCapturePicture) mpCapturePicture->release();
    if (mpBackBuffer) mpBackBuffer->release();
    mpPrimaryScene = nullptr;
    mpFrameCacheBuffer = nullptr;
    mpCapturePicture = nullptr;
    mpBackBuffer = nullptr;
    waitForGpu();
    reset();
    lock();
    for (uint32_t i = 0; i < mListenerCount; ++i)
        if (auto* b = kxCast<nDraw::Buffer>(mpListeners[i])) {
            // The object stays alive and listed and gives up only its device side. The mark tells
            // onDeviceReset which buffers still need restoring.
            b->releaseDevice();
            b->mDeviceLost = 1;
        }
    unlock();
    waitForGpu();
    reset();
    mpDevice->Present(nullptr, nullptr, nullptr, nullptr);
    mpDevice->Present(nullptr, nullptr, nullptr, nullptr);
}

void sRender::onDeviceReset() {
    lock();
    ++mResetCount;
    auto isShared = [&](KxObject* o) {
        for (uint32_t k = 0; k < mSharedTextureCount; ++k)
            if (mpSharedTextures[k].mpTexture == o) return true;
        return false;
    };
    // Shared textures first: the others may alias them.
    for (uint32_t i = 0; i < mListenerCount; ++i)
        if (auto* b = kxCast<nDraw::Buffer>(mpListeners[i]); b && isShared(b)) {
            b->restoreDevice();
            b->mDeviceLost = 0;
        }
    // Buffers restored in the first pass have had their mark cleared, so the test of mDeviceLost
    // keeps them from being restored twice.
    for (uint32_t i = 0; i < mListenerCount; ++i)
        if (auto* b = kxCast<nDraw::Buffer>(mpListeners[i]); b && b->mDeviceLost) {
            b->restoreDevice();
            b->mDeviceLost = 0;
        }
    unlock();
    mpBackBuffer = newBackBufferTexture();
    createDrawTargets();
    sApp* app = IApp();
    const uint32_t changes = getChanges();
    if (app && app->getWindowHandle()) {
        // One branch runs at most: minimising wins over restoring the style, and that over the
        // windowed style.
        if (changes & CHANGE_MINIMISE) plat::showWindow(app->getWindowHandle(), plat::SW_MINIMIZE);
        else if (changes & CHANGE_RESTORE_STYLE) app->restoreWindowStyle();
        else if (changes & CHANGE_WINDOWED) app->applyWindowStyle();
    }
}

// ---- repaint ----

void sRender::repaint() {
    // Presents the last picture without recording a new one. A lost device only leaves a flag
    // here; the reset itself is left to applyDeviceChanges.
    if (mpDevice && mpDevice->Present(nullptr, nullptr, nullptr, nullptr) == D3DERR_DEVICELOST) addChange(CHANGE_LOST);
    lock();
    for (uint32_t i = 0; i < mListenerCount; ++i)
        if (auto* region = kxCast<nDraw::ExternalRegion>(mpListeners[i])) region->present();
    unlock();
}
