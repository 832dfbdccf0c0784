// An extra output window: a borderless popup over a screen rectangle with
// its own swap chain, whose back buffer a draw context can render into.
// It works only while the device is windowed.
#pragma once
#include "engine/core/KxMath.h"
#include "engine/render/nDrawResource.h"

namespace plat {
struct Window;
}
namespace plat::gfx {
class SwapChain;
class Surface;
} // namespace plat::gfx

namespace nDraw {

class RenderTargetView;

class ExternalRegion : public Buffer {
    KX_DECLARE_CLASS(ExternalRegion, Buffer)
public:
    explicit ExternalRegion(const rect& area = {0, 0, 0, 0});
    ~ExternalRegion() override;

    void releaseDevice() override;
    void restoreDevice() override;

    void present();
    static void registerWindowClass(void* instance);
    // Activation goes to the application's window instead.
    static intptr_t windowProc(plat::Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

    plat::Window* mpWindow = nullptr;
    plat::gfx::SwapChain* mpSwapChain = nullptr;
    plat::gfx::Surface* mpBackBuffer = nullptr;
    rect mRect{};
    float mReserved = 0.0f;
    RenderTargetView* mpView = nullptr;
};

} // namespace nDraw
