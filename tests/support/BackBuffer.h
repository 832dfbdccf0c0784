// The device's back buffer read back as 0xAARRGGBB pixels, row by row.
#pragma once
#include "platform/gfx/Gfx.h"

#include <cstdint>
#include <vector>

// Copies the back buffer into a lockable system-memory surface and packs its rows without padding.
// Size and pixels are set only once the lock succeeds, so a failure at an earlier step leaves 0 x
// 0 and no pixels.
struct BackBufferPixels {
    uint32_t width = 0, height = 0;
    std::vector<uint32_t> pixels;
    // Unchecked: x must be below width and y below height. At width 320, (5, 2) reads index 645.
    uint32_t at(uint32_t x, uint32_t y) const { return pixels[size_t(y) * width + x]; }
};

// Empty when the device gives no copy.
inline BackBufferPixels readBackBuffer(plat::gfx::Device* dev) {
    using namespace plat::gfx;
    BackBufferPixels out;
    Surface* back = nullptr;
    if (!dev || dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back) != D3D_OK || !back) return out;
    SurfaceDesc desc{};
    back->GetDesc(&desc);
    Surface* copy = nullptr;
    if (dev->CreateOffscreenPlainSurface(desc.Width, desc.Height, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr) ==
            D3D_OK &&
        dev->GetRenderTargetData(back, copy) == D3D_OK) {
        LockedRect lr{};
        if (copy->LockRect(&lr, nullptr, 0) == D3D_OK) {
            out.width = desc.Width;
            out.height = desc.Height;
            out.pixels.reserve(size_t(desc.Width) * desc.Height);
            // Pitch counts bytes and may exceed width * 4, so rows are stepped by Pitch / 4
            // pixels.
            for (uint32_t y = 0; y < desc.Height; ++y)
                for (uint32_t x = 0; x < desc.Width; ++x)
                    out.pixels.push_back(static_cast<const uint32_t*>(lr.pBits)[y * (lr.Pitch / 4) + x]);
            copy->UnlockRect();
        }
    }
    // Still null if creating the surface failed.
    if (copy) copy->Release();
    back->Release();
    return out;
}
