// The rasterising device the stage benchmarks draw through: a windowless
// device with one A8R8G8B8 target of the frame's size bound, no depth,
// culling as the scene's and the depth test off.
#pragma once
#include "platform/gfx/Gfx.h"
#include "platform/gfx/Trace.h"

#include <cstdint>

namespace bench {

inline void openRasterTarget(uint32_t w, uint32_t h, plat::gfx::Direct3D** d3d, plat::gfx::Device** dev,
                             plat::gfx::Surface** target) {
    using namespace plat::gfx;
    setRasterising(true);
    *d3d = Direct3DCreate9(D3D_SDK_VERSION);
    PresentParameters p{};
    p.BackBufferWidth = w;
    p.BackBufferHeight = h;
    p.BackBufferFormat = D3DFMT_A8R8G8B8;
    p.BackBufferCount = 1;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.Windowed = 1;
    (*d3d)->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, dev);
    (*dev)->CreateRenderTarget(w, h, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 1, target, nullptr);
    (*dev)->SetRenderTarget(0, *target);
    (*dev)->SetDepthStencilSurface(nullptr);
    (*dev)->SetRenderState(D3DRS_CULLMODE, 1);
    (*dev)->SetRenderState(D3DRS_ZENABLE, 0);
}

} // namespace bench
