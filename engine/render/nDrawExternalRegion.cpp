/*
 * Gives a screen area its own popup window and a Direct3D 9 swap chain, so that rendering can be
 * shown outside the main window. The constructor creates the window and then calls restoreDevice,
 * which builds the swap chain, back buffer and render target view. releaseDevice drops those three
 * but keeps the window, so they can be rebuilt on the same window. present does nothing while
 * either the window or the swap chain is absent.
 */
#include "engine/render/nDrawExternalRegion.h"

#include "engine/app/sApp.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/sRender.h"
#include "platform/gfx/Gfx.h"
#include "platform/window/Window.h"

KX_IMPLEMENT_CLASS_FLAGS(nDraw::ExternalRegion, nDraw::Buffer, "nDraw::ExternalRegion", 0)

using namespace plat::gfx;

namespace nDraw {

namespace {
constexpr const char* kClassName = "ExternalRegion";
} // namespace

void ExternalRegion::registerWindowClass(void*) {
    // Headless: no icon, cursor or brush to load.
    plat::registerWindowClass(kClassName, &ExternalRegion::windowProc,
                              plat::CS_VREDRAW | plat::CS_HREDRAW | plat::CS_DROPSHADOW);
}

intptr_t ExternalRegion::windowProc(plat::Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    // A nonzero wParam means the popup is being activated; activation is handed to the
    // application's window so that the popup does not keep the focus.
    if (message == plat::WM_NCACTIVATE && wParam) {
        if (sApp* app = IApp()) plat::setActiveWindow(app->getWindowHandle());
        return 0;
    }
    return plat::defWindowProc(window, message, wParam, lParam);
}

ExternalRegion::ExternalRegion(const rect& area) : Buffer(USAGE_RENDERTARGET), mRect(area) {
    const plat::WindowRect adjusted =
        plat::adjustWindowRect({area.left, area.top, area.right, area.bottom}, plat::WS_POPUP);
    sApp* app = IApp();
    registerWindowClass(app ? app->mInstance : nullptr);
    mpWindow = plat::createWindow(kClassName, kClassName, plat::WS_POPUP, adjusted, app ? app->getWindowHandle() : nullptr);
    if (mpWindow) {
        plat::showWindow(mpWindow, plat::SW_SHOWNORMAL);
        plat::updateWindow(mpWindow);
    }
    // Has to follow window creation, because restoreDevice returns early without a window.
    restoreDevice();
}

ExternalRegion::~ExternalRegion() {
    // Must precede destroyWindow: releaseDevice does nothing once mpWindow is null, and the swap
    // chain presents into that window.
    releaseDevice();
    if (mpWindow) plat::destroyWindow(mpWindow);
    mpWindow = nullptr;
    mRect = {0, 0, 0, 0};
}

void ExternalRegion::restoreDevice() {
    Buffer::restoreDevice();
    sRender* render = IRender();
    Device* dev = render ? render->getDevice() : nullptr;
    const int32_t w = mRect.right - mRect.left, h = mRect.bottom - mRect.top;
    // An existing swap chain ends the call, so repeated restores don't create a second one.
    // Full-screen mode is excluded because additional swap chains need a windowed device.
    if (!mpWindow || w == 0 || h == 0 || !dev || render->mFullScreen || mpSwapChain) return;
    PresentParameters p{};
    p.BackBufferWidth = uint32_t(w);
    p.BackBufferHeight = uint32_t(h);
    // In windowed mode an unknown format means the current display format.
    p.BackBufferFormat = D3DFMT_UNKNOWN;
    p.BackBufferCount = 1;
    p.MultiSampleType = D3DMULTISAMPLE_NONE;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.hDeviceWindow = mpWindow;
    p.Windowed = 1;
    p.EnableAutoDepthStencil = 0;
    p.AutoDepthStencilFormat = D3DFMT_D24S8;
    p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    sRender::checkResult(dev->CreateAdditionalSwapChain(&p, &mpSwapChain),
                         "IRender->getDevice()->CreateAdditionalSwapChain(&d3dppm,&mpSwapChain)");
    if (!mpSwapChain) return;
    // GetBackBuffer adds a reference, which releaseDevice gives back.
    sRender::checkResult(mpSwapChain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &mpBackBuffer),
                         "mpSwapChain->GetBackBuffer( 0, D3DBACKBUFFER_TYPE_MONO, &mpBackBuffer )");
    if (!mpBackBuffer) return;
    mpView = new RenderTargetView(mpBackBuffer, uint32_t(w), uint32_t(h));
    if (mpView) mpView->setSRGB(render->mSRGB != 0);
}

void ExternalRegion::releaseDevice() {
    if (!mpWindow) return;
    if (mpView) mpView->release();
    // Clearing the pointers lets restoreDevice build everything again and makes a second release
    // harmless.
    mpView = nullptr;
    if (mpBackBuffer) mpBackBuffer->Release();
    mpBackBuffer = nullptr;
    if (mpSwapChain) mpSwapChain->Release();
    mpSwapChain = nullptr;
}

void ExternalRegion::present() {
    if (mpWindow && mpSwapChain) mpSwapChain->Present(nullptr, nullptr, mpWindow, nullptr, 0);
}

} // namespace nDraw
