// A device that rasterises, with the programs, targets and vertices the
// drawing tests build.
#pragma once
#include "content/ShadeProgram.h"
#include "platform/gfx/Faults.h"
#include "platform/gfx/Gfx.h"
#include "platform/gfx/TestAdapter.h"
#include "platform/gfx/Trace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace rastertest {

// A colour word of its channels; the largest channel difference of two;
// the bytes of colour words as a texture holds them.
inline uint32_t argb(uint32_t a, uint32_t r, uint32_t g, uint32_t b) { return a << 24 | r << 16 | g << 8 | b; }
inline int diff(uint32_t a, uint32_t b) {
    int worst = 0;
    // Shifts 0, 8, 16 and 24 visit blue, green, red and alpha. Each channel becomes a signed int
    // before the subtraction, so 3 against 5 gives 2 instead of wrapping round.
    for (int s = 0; s < 32; s += 8) worst = std::max(worst, std::abs(int((a >> s) & 255) - int((b >> s) & 255)));
    return worst;
}
inline std::vector<uint8_t> words(const std::vector<uint32_t>& w) {
    std::vector<uint8_t> b(w.size() * 4);
    // Copies in host order: on a little-endian machine 0xFF102030 becomes 30 20 10 FF, the byte
    // order of an A8R8G8B8 texel.
    std::memcpy(b.data(), w.data(), b.size());
    return b;
}

using namespace plat::gfx;
using namespace plat::gfx::shade;
using content::ShadeEntry;

// Position (clip x y z w), colour, texcoord 0 (u v), texcoord 1 (u v).
struct V {
    // The field order is the vertex layout that the declaration in SetUp describes: offsets 0, 16,
    // 32 and 40, 48 bytes in all. Move a field and those offsets must move with it.
    float x, y, z, w;
    float r, g, b, a;
    float u, v;
    // Defaulted so that a vertex list may stop after u and v, as quad does.
    float s = 0, t = 0;
};

// Reinterprets the bits without converting the value, and bits is its inverse: 0x3F800000 is 1.0f.
inline float f32(uint32_t w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}
inline uint32_t bits(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

// Null members mark what was never created: gtest still runs TearDown after a failed ASSERT in
// SetUp.
struct Raster : testing::Test {
    Direct3D* d3d = nullptr;
    Device* dev = nullptr;
    VertexDeclaration* decl = nullptr;
    // References that keep has taken over, released in TearDown before the device.
    std::vector<Unknown*> owned;

    void SetUp() override {
        // These settings live outside the fixture, so they are set before the device exists, and
        // an earlier test's faults cannot reach the creation calls.
        clearFaults();
        resetAdapter();
        startTrace();
        setRasterising(true);
        setRasterWorkers(1);
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        ASSERT_NE(d3d, nullptr);
        PresentParameters p{};
        p.BackBufferWidth = 64;
        p.BackBufferHeight = 64;
        p.BackBufferFormat = D3DFMT_A8R8G8B8;
        p.BackBufferCount = 1;
        p.SwapEffect = D3DSWAPEFFECT_DISCARD;
        p.Windowed = 1;
        p.EnableAutoDepthStencil = 1;
        p.AutoDepthStencilFormat = D3DFMT_D24S8;
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &dev), D3D_OK);
        // Stream, offset, type, method, usage, usage index. Type 3 is four floats and type 1 is
        // two; usage 0 is position, 10 colour and 5 texcoord. The 0xFF entry ends the list.
        const VertexElement e[] = {{0, 0, 3, 0, 0, 0},  {0, 16, 3, 0, 10, 0}, {0, 32, 1, 0, 5, 0},
                                   {0, 40, 1, 0, 5, 1}, {0xFF, 0, 17, 0, 0, 0}};
        ASSERT_EQ(dev->CreateVertexDeclaration(e, &decl), D3D_OK);
        dev->SetVertexDeclaration(decl);
        // The device has an automatic depth buffer, but depth testing stays off until a test turns
        // it on. Cull mode 1 is no culling, so winding does not matter either.
        dev->SetRenderState(D3DRS_ZENABLE, 0);
        dev->SetRenderState(D3DRS_CULLMODE, 1);
    }
    void TearDown() override {
        // Everything made from the device goes first, because the device's own release is then
        // expected to reach a count of zero with no survivors.
        for (Unknown* u : owned) u->Release();
        if (decl) decl->Release();
        if (dev) {
            EXPECT_EQ(dev->Release(), 0u);
            EXPECT_EQ(lastSurvivorCount(), 0u);
        }
        if (d3d) d3d->Release();
        setRasterising(false);
        setRasterWorkers(0);
        clearFaults();
        stopTrace();
    }
    template <class T>
    T* keep(T* t) {
        // Takes over the caller's reference without adding one, so a test must not release a kept
        // object itself.
        owned.push_back(t);
        return t;
    }

    // Programs.
    VertexShader* vertexProgram(std::vector<ShadeEntry> extra = {}) {
        // Component counts 4, 4, 2 and 2 match the float groups of V. Extra entries follow these
        // inputs.
        std::vector<ShadeEntry> e = {{IN_POSITION, 0, 4, {}}, {IN_COLOR, 1, 4, {}}, {IN_TEX0, 2, 2, {}}, {IN_TEX1, 3, 2, {}}};
        e.insert(e.end(), extra.begin(), extra.end());
        const std::vector<uint32_t> code = content::shadeProgram(false, content::standardInputs(), {}, e);
        VertexShader* s = nullptr;
        EXPECT_EQ(dev->CreateVertexShader(code.data(), &s), D3D_OK);
        return keep(s);
    }
    PixelShader* pixelProgram(std::vector<ShadeEntry> e, std::vector<content::ShadeSampler> samplers = {{0, 2}, {1, 2}, {2, 2}}) {
        const std::vector<uint32_t> code = content::shadeProgram(true, {}, samplers, e);
        PixelShader* s = nullptr;
        EXPECT_EQ(dev->CreatePixelShader(code.data(), &s), D3D_OK);
        return keep(s);
    }
    void use(VertexShader* v, PixelShader* p) {
        dev->SetVertexShader(v);
        dev->SetPixelShader(p);
    }
    // Builds a fresh pair of programs at each call; both live until TearDown.
    void useColour() { use(vertexProgram(), pixelProgram({{PS_BASE, 0, BASE_VERTEX_COLOR, {}}})); }
    // A declaration of these elements (end marker included), kept and set.
    VertexDeclaration* declare(const VertexElement* e) {
        // Replaces the declaration SetUp made current. draw still passes a stride of sizeof(V), so
        // the elements must stay within those 48 bytes.
        VertexDeclaration* d = nullptr;
        EXPECT_EQ(dev->CreateVertexDeclaration(e, &d), D3D_OK);
        if (d) dev->SetVertexDeclaration(keep(d));
        return d;
    }

    // Targets.
    Surface* target(uint32_t w, uint32_t h, D3DFORMAT f = D3DFMT_A8R8G8B8, uint32_t index = 0) {
        Surface* s = nullptr;
        // Created lockable (the 1 before &s) so that pixels can read it back.
        EXPECT_EQ(dev->CreateRenderTarget(w, h, f, D3DMULTISAMPLE_NONE, 0, 1, &s, nullptr), D3D_OK);
        EXPECT_EQ(dev->SetRenderTarget(index, s), D3D_OK);
        return keep(s);
    }
    std::vector<uint32_t> pixels(Surface* s) {
        SurfaceDesc d{};
        s->GetDesc(&d);
        LockedRect l{};
        std::vector<uint32_t> out(size_t(d.Width) * d.Height);
        EXPECT_EQ(s->LockRect(&l, nullptr, D3DLOCK_READONLY), D3D_OK);
        // Copies row by row because the pitch may exceed the width. The result is packed, with
        // pixel (x, y) at y * Width + x. Four bytes a pixel are assumed, so the surface needs a
        // 32-bit format.
        for (uint32_t y = 0; y < d.Height; ++y)
            std::memcpy(&out[size_t(y) * d.Width], static_cast<uint8_t*>(l.pBits) + size_t(y) * l.Pitch, d.Width * 4);
        s->UnlockRect();
        return out;
    }
    Texture* texture(uint32_t w, uint32_t h, D3DFORMAT f, uint32_t levels,
                     const std::vector<std::vector<uint8_t>>& levelBytes) {
        Texture* t = nullptr;
        EXPECT_EQ(dev->CreateTexture(w, h, levels, 0, f, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
        // Levels without supplied bytes are left unwritten.
        for (uint32_t i = 0; i < levels && i < levelBytes.size(); ++i) {
            SurfaceDesc d{};
            t->GetLevelDesc(i, &d);
            LockedRect l{};
            EXPECT_EQ(t->LockRect(i, &l, nullptr, 0), D3D_OK);
            // Rows of the given bytes, packed, into the pitched memory.
            const uint32_t rowCount = (f == D3DFMT_DXT1 || f == D3DFMT_DXT3 || f == D3DFMT_DXT5) ? (d.Height + 3) / 4 : d.Height;
            const size_t rowBytes = levelBytes[i].size() / rowCount;
            for (uint32_t y = 0; y < rowCount; ++y)
                std::memcpy(static_cast<uint8_t*>(l.pBits) + size_t(y) * l.Pitch, levelBytes[i].data() + y * rowBytes, rowBytes);
            t->UnlockRect(i);
        }
        return keep(t);
    }
    // The primitive count follows from the vertex count. List types drop a remainder, so 7
    // vertices make 2 triangles, while a strip of 4 also makes 2. A line strip needs at least two
    // vertices, and the default case, for triangle strips and fans, at least three.
    void draw(D3DPRIMITIVETYPE type, const std::vector<V>& v) {
        uint32_t prims = 0;
        const uint32_t n = uint32_t(v.size());
        switch (type) {
        case D3DPT_POINTLIST: prims = n; break;
        case D3DPT_LINELIST: prims = n / 2; break;
        case D3DPT_LINESTRIP: prims = n - 1; break;
        case D3DPT_TRIANGLELIST: prims = n / 3; break;
        default: prims = n - 2;
        }
        ASSERT_EQ(dev->BeginScene(), D3D_OK);
        ASSERT_EQ(dev->DrawPrimitiveUP(type, prims, v.data(), sizeof(V)), D3D_OK);
        ASSERT_EQ(dev->EndScene(), D3D_OK);
    }
    // Whether a quad drawn through a pixel program of these entries is
    // skipped: the device makes any program, and refuses to draw one whose
    // block it cannot draw.
    bool skipsDraw(const std::vector<ShadeEntry>& e, const std::vector<content::ShadeSampler>& samplers) {
        const std::vector<uint32_t> code = content::shadeProgram(true, {}, samplers, e);
        PixelShader* s = nullptr;
        EXPECT_EQ(dev->CreatePixelShader(code.data(), &s), D3D_OK);
        if (!s) return false;
        keep(s);
        // Has to come before SetPixelShader, since it binds a pixel program of its own; only its
        // vertex program stays in use.
        useColour();
        dev->SetPixelShader(s);
        target(4, 4);
        // Read just before the quad, so earlier skips do not count and the one draw must add
        // exactly one.
        const uint64_t before = skippedDraws();
        quad(1, 1, 1, 1);
        return skippedDraws() == before + 1;
    }
    // A quad over the whole target in one colour.
    void quad(float r, float g, float b, float a, float z = 0.5f) {
        // Corners run top left, top right, bottom left, bottom right in clip space with w = 1.
        // Texcoord 0 goes from (0, 0) at the top left to (1, 1) at the bottom right.
        draw(D3DPT_TRIANGLESTRIP, {{-1, 1, z, 1, r, g, b, a, 0, 0},
                                   {1, 1, z, 1, r, g, b, a, 1, 0},
                                   {-1, -1, z, 1, r, g, b, a, 0, 1},
                                   {1, -1, z, 1, r, g, b, a, 1, 1}});
    }
};

} // namespace rastertest
