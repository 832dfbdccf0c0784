// A rasterising device drawing recorded sprites through the sprite role,
// beside the same quads with their corners placed beforehand drawn as plain
// meshes: the benchmarks' device half.
#pragma once
#include "content/ShadeProgram.h"
#include "engine/render/cPrim.h"
#include "platform/gfx/Gfx.h"
#include "platform/gfx/Trace.h"

#include <cstring>
#include <initializer_list>
#include <vector>

namespace bench {

namespace gfx = plat::gfx;

struct SpriteDevice {
    uint32_t width, height;
    gfx::Direct3D* d3d = nullptr;
    gfx::Device* dev = nullptr;
    gfx::VertexDeclaration* decl = nullptr;
    gfx::VertexShader* spriteVs = nullptr;
    gfx::VertexShader* meshVs = nullptr;
    gfx::PixelShader* ps = nullptr;
    gfx::Surface* back = nullptr;
    gfx::Surface* copy = nullptr;
    // Triangle lists: the recorded sprite vertices, and the same with their corners placed.
    std::vector<PrimBufferVertex> sprites, quads;

    // The recorded sprites (four vertices each) drawn into w x h through world.
    SpriteDevice(uint32_t w, uint32_t h, const std::vector<float>& world, const std::vector<PrimBufferVertex>& recorded)
        : width(w), height(h) {
        using namespace gfx::shade;
        gfx::setRasterising(true);
        d3d = gfx::Direct3DCreate9(gfx::D3D_SDK_VERSION);
        if (!d3d) return;
        gfx::PresentParameters pp{};
        pp.BackBufferWidth = width;
        pp.BackBufferHeight = height;
        pp.BackBufferFormat = gfx::D3DFMT_A8R8G8B8;
        pp.BackBufferCount = 1;
        pp.SwapEffect = gfx::D3DSWAPEFFECT_DISCARD;
        pp.Windowed = 1;
        if (d3d->CreateDevice(0, gfx::D3DDEVTYPE_HAL, nullptr, gfx::D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev) !=
            gfx::D3D_OK)
            return;
        const gfx::VertexElement e[] = {{0, 0, 2, 0, 0, 0}, {0, 12, 8, 0, 10, 0}, {0, 24, 1, 0, 5, 0}, {0xFF, 0, 17, 0, 0, 0}};
        dev->CreateVertexDeclaration(e, &decl);
        const std::vector<content::ShadeInput> in = {{0, kUsagePosition, 0}, {1, kUsageColor, 0}, {2, kUsageTexcoord, 0}};
        std::vector<content::ShadeEntry> mesh = {{IN_POSITION, 0, 3, {}}, {IN_COLOR, 1, 4, {}}, {MATRIX0, 0, 0, world},
                                                 {VS_OPTIONS, 0, kColorArgb, {}}};
        const std::vector<uint32_t> meshCode = content::shadeProgram(false, in, {}, mesh);
        mesh.push_back({SPRITE, 2, SPRITE_BYTES, {}});
        mesh.push_back({SPRITE_AXES, 0, 0, {1, 0, 0, 0, 0, 1, 0, 0}});
        const std::vector<uint32_t> spriteCode = content::shadeProgram(false, in, {}, mesh);
        const std::vector<uint32_t> psCode = content::shadeProgram(true, {}, {}, {{PS_BASE, 0, BASE_VERTEX_COLOR, {}}});
        dev->CreateVertexShader(meshCode.data(), &meshVs);
        dev->CreateVertexShader(spriteCode.data(), &spriteVs);
        dev->CreatePixelShader(psCode.data(), &ps);
        dev->GetBackBuffer(0, 0, gfx::D3DBACKBUFFER_TYPE_MONO, &back);
        dev->CreateOffscreenPlainSurface(width, height, gfx::D3DFMT_A8R8G8B8, gfx::D3DPOOL_SYSTEMMEM, &copy, nullptr);
        // Two triangles a recorded sprite, and the same with their corners placed.
        for (size_t i = 0; i + 4 <= recorded.size(); i += 4)
            for (uint32_t k : {0u, 1u, 2u, 2u, 1u, 3u}) {
                const PrimBufferVertex& v = recorded[i + k];
                sprites.push_back(v);
                // The corner placed as the sprite role places it (no roll).
                const auto* b = reinterpret_cast<const uint8_t*>(&v);
                int16_t sizeCode;
                std::memcpy(&sizeCode, b + 24, 2);
                const float size = float(int32_t(sizeCode) + 32768) / 256.0f;
                PrimBufferVertex q = v;
                q.mX += float(int32_t(b[28]) - 128) * 4.0f * size;
                q.mY += float(int32_t(b[29]) - 128) * 4.0f * size;
                quads.push_back(q);
            }
    }
    ~SpriteDevice() {
        for (gfx::Unknown* u : std::initializer_list<gfx::Unknown*>{copy, back, ps, meshVs, spriteVs, decl})
            if (u) u->Release();
        if (dev) dev->Release();
        if (d3d) d3d->Release();
        gfx::setRasterising(false);
    }
    // Pixels of the last frame that are not black.
    uint32_t lit() {
        gfx::LockedRect lr{};
        uint32_t n = 0;
        if (copy->LockRect(&lr, nullptr, 0) != gfx::D3D_OK) return 0;
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x)
                n += (static_cast<const uint32_t*>(lr.pBits)[y * (lr.Pitch / 4) + x] & 0xFFFFFF) != 0;
        copy->UnlockRect();
        return n;
    }
    bool ready() const { return dev && decl && spriteVs && meshVs && ps && back && copy && !sprites.empty(); }
    // One frame: clear, the triangles, and the picture read back (which waits for its pixels).
    void frame(bool sprite) {
        dev->Clear(0, nullptr, gfx::D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        dev->BeginScene();
        dev->SetVertexDeclaration(decl);
        dev->SetVertexShader(sprite ? spriteVs : meshVs);
        dev->SetPixelShader(ps);
        const std::vector<PrimBufferVertex>& v = sprite ? sprites : quads;
        dev->DrawPrimitiveUP(gfx::D3DPT_TRIANGLELIST, uint32_t(v.size() / 3), v.data(), sizeof(PrimBufferVertex));
        dev->EndScene();
        dev->GetRenderTargetData(back, copy);
    }
};


} // namespace bench
