// The device the stage benchmarks draw on: rasterising, a small windowed
// back buffer they never draw to, no culling, no depth.
#pragma once
#include "platform/gfx/Gfx.h"
#include "platform/gfx/Trace.h"

namespace bench {

inline plat::gfx::Device* stageDevice(plat::gfx::Direct3D** d3d) {
    using namespace plat::gfx;
    setRasterising(true);
    *d3d = Direct3DCreate9(D3D_SDK_VERSION);
    PresentParameters p{};
    p.BackBufferWidth = 64;
    p.BackBufferHeight = 64;
    p.BackBufferFormat = D3DFMT_A8R8G8B8;
    p.BackBufferCount = 1;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.Windowed = 1;
    Device* dev = nullptr;
    (*d3d)->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &dev);
    dev->SetRenderState(D3DRS_CULLMODE, 1);
    dev->SetRenderState(D3DRS_ZENABLE, 0);
    dev->SetDepthStencilSurface(nullptr);
    return dev;
}

} // namespace bench
