// The mapping table: the requests of screen quads, copies, clears and the
// frame cache become programs the drawing device draws as their rows say.
#include "content/ShaderMapping.h"
#include "content/SystemShaderTable.h"
#include "engine/scene/ShaderObjects.h"
#include "engine/scene/nDrawState.h"
#include "engine/scene/rShader2.h"
#include "platform/gfx/Gfx.h"
#include "engine/environment/cSwing.h"
#include "platform/gfx/Raster.h"
#include "platform/gfx/ShadeConfig.h"
#include "platform/gfx/SoftBodyStages.h"
#include "platform/gfx/TestAdapter.h"
#include "platform/gfx/Trace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <tuple>
#include <string>
#include <vector>

using namespace content;
using namespace plat::gfx;

namespace {

struct Mapping : testing::Test {
    std::unique_ptr<sShader2> s;
    std::vector<ShaderEntry> params;
    std::vector<uint32_t> misses = std::vector<uint32_t>(64);
    std::vector<sShader2::MissRequest> requests = std::vector<sShader2::MissRequest>(64);

    void SetUp() override {
        const std::vector<uint8_t> file = systemShaderTableFile();
        auto* image = new uint8_t[file.size()];
        std::memcpy(image, file.data(), file.size());
        auto* table = new rShader2();
        ASSERT_TRUE(table->loadImage(image, uint32_t(file.size())));
        s.reset(new sShader2(nullptr, table));
        params.assign(s->getTable(), s->getTable() + sShader2::kTableSize);
        s->recordMisses(misses.data(), uint32_t(misses.size()));
        s->recordMissRequests(requests.data());
    }
    void TearDown() override {
        s->recordMisses(nullptr, 0);
        s->recordMissRequests(nullptr);
    }
    // The word the draw context gives slot `slot` bound to function
    // `source` (cDraw::selectDefault): both names, and the source's index.
    uint32_t selected(uint32_t slot, uint32_t source) const {
        return slot == source ? slot : (s->getNameHash(source) ^ s->getNameHash(slot)) << 12 | source;
    }
    // The request of a system-technique pass with the screen operation bound.
    const sShader2::MissRequest& ask(uint32_t technique, uint32_t pass, uint32_t format, uint32_t screenOp = 921) {
        std::vector<ShaderEntry> p = params;
        p[921].mWord = selected(921, screenOp);
        const uint32_t formats[4] = {format, 0, 0, 0};
        const uint32_t before = s->getMissCount();
        EXPECT_EQ(s->findShader(technique, pass, p.data(), formats, 0, 0), nullptr);
        EXPECT_EQ(s->getMissCount(), before + 1);
        return requests[before];
    }
};

// A quad of 8-float vertices (position, texcoord, colour) through a mapped
// program: created, drawable, not skipped.
void drawsUnskipped(Device* dev, const SpkgProgram& p, const char* name) {
    VertexShader* vs = nullptr;
    PixelShader* ps = nullptr;
    ASSERT_EQ(dev->CreateVertexShader(p.vsCode.data(), &vs), D3D_OK) << name;
    ASSERT_EQ(dev->CreatePixelShader(p.psCode.data(), &ps), D3D_OK) << name;
    const VertexElement e[] = {{0, 0, 1, 0, 0, 0}, {0, 8, 1, 0, 5, 0}, {0, 16, 3, 0, 10, 0}, {0xFF, 0, 17, 0, 0, 0}};
    VertexDeclaration* d = nullptr;
    ASSERT_EQ(dev->CreateVertexDeclaration(e, &d), D3D_OK);
    dev->SetVertexDeclaration(d);
    dev->SetVertexShader(vs);
    dev->SetPixelShader(ps);
    const float quad[4][8] = {{-1, 1, 0, 0, 1, 1, 1, 1}, {-1, -1, 0, 1, 1, 1, 1, 1}, {1, 1, 1, 0, 1, 1, 1, 1},
                              {1, -1, 1, 1, 1, 1, 1, 1}};
    const uint64_t skipped = skippedDraws();
    dev->BeginScene();
    EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, 32), D3D_OK) << name;
    dev->EndScene();
    EXPECT_EQ(skippedDraws(), skipped) << name;
    d->Release();
    vs->Release();
    ps->Release();
}

struct RasterDevice {
    Direct3D* d3d = nullptr;
    Device* dev = nullptr;
    RasterDevice() {
        setRasterising(true);
        resetAdapter();
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        if (!d3d) return;
        PresentParameters pp{};
        pp.BackBufferWidth = pp.BackBufferHeight = 16;
        pp.BackBufferFormat = D3DFMT_A8R8G8B8;
        pp.BackBufferCount = 1;
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.Windowed = 1;
        d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev);
    }
    ~RasterDevice() {
        if (dev) { EXPECT_EQ(dev->Release(), 0u); }
        if (d3d) d3d->Release();
        setRasterising(false);
    }
};

// The device declaration the engine makes of one of the table's layouts.
VertexDeclaration* engineDeclaration(const sShader2& s, Device* dev, uint32_t layout) {
    const ShaderObject* o = s.getObject(shaderIndex(layout));
    if (!o) return nullptr;
    const nDraw::InputLayout l(o->mpElements, o->mElementCount);
    std::vector<VertexElement> e;
    for (uint32_t k = 0; k < l.mElementCount; ++k)
        e.push_back({0, l.mElements[k].Offset, l.mElements[k].Type, 0, l.mElements[k].Usage, l.mElements[k].UsageIndex});
    e.push_back({0xFF, 0, 17, 0, 0, 0});
    VertexDeclaration* d = nullptr;
    dev->CreateVertexDeclaration(e.data(), &d);
    return d;
}

// A managed A8R8G8B8 texture of these texels, row by row.
Texture* argbTexture(Device* dev, uint32_t w, uint32_t h, const std::vector<uint32_t>& texels) {
    Texture* t = nullptr;
    LockedRect lr{};
    if (dev->CreateTexture(w, h, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr) != D3D_OK) return nullptr;
    if (t->LockRect(0, &lr, nullptr, 0) == D3D_OK) {
        for (uint32_t y = 0; y < h; ++y) std::memcpy(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch, &texels[y * w], w * 4);
        t->UnlockRect(0);
    }
    return t;
}

// A mapped program's two stages, created and set with the declaration;
// released with it.
struct BoundProgram {
    VertexShader* vs = nullptr;
    PixelShader* ps = nullptr;
    BoundProgram(Device* dev, const SpkgProgram& p, VertexDeclaration* d) {
        if (dev->CreateVertexShader(p.vsCode.data(), &vs) != D3D_OK || dev->CreatePixelShader(p.psCode.data(), &ps) != D3D_OK)
            return;
        dev->SetVertexDeclaration(d);
        dev->SetVertexShader(vs);
        dev->SetPixelShader(ps);
    }
    ~BoundProgram() {
        if (vs) vs->Release();
        if (ps) ps->Release();
    }
    bool ok() const { return vs && ps; }
};

// A 16 x 16 render target's pixels, row by row.
std::vector<uint32_t> targetPixels(Device* dev, Surface* target) {
    std::vector<uint32_t> out;
    Surface* copy = nullptr;
    LockedRect lr{};
    if (target && dev->CreateOffscreenPlainSurface(16, 16, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr) == D3D_OK &&
        dev->GetRenderTargetData(target, copy) == D3D_OK && copy->LockRect(&lr, nullptr, 0) == D3D_OK) {
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 16; ++x) out.push_back(static_cast<const uint32_t*>(lr.pBits)[y * (lr.Pitch / 4) + x]);
        copy->UnlockRect();
    }
    if (copy) copy->Release();
    return out;
}

// The 16 x 16 back buffer, row by row.
std::vector<uint32_t> backPixels(Device* dev) {
    Surface* back = nullptr;
    if (dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back) != D3D_OK) return {};
    std::vector<uint32_t> out = targetPixels(dev, back);
    back->Release();
    return out;
}

} // namespace

TEST_F(Mapping, GuiModesAndPrimitiveTechniquesMapAndTheirProgramsDraw) {
    using namespace shobj;
    RasterDevice rd;
    ASSERT_NE(rd.dev, nullptr);
    // GUI modes 0-4: one program each, with their samplers (texture, overlay, mask).
    const uint32_t guiSamplers[5] = {1, 2, 3, 1, 1};
    std::vector<uint32_t> keys;
    for (uint32_t mode = 0; mode < 5; ++mode) {
        const sShader2::MissRequest& r = ask(kGuiTechnique, mode, s->handleOfIndex(kGuiVertexFormat));
        SpkgProgram p;
        std::string why;
        ASSERT_TRUE(mapShaderRequest(*s, r, &p, &why)) << "GUI mode " << mode << ": " << why;
        EXPECT_EQ((p.psSummary >> 8) & 0xF, guiSamplers[mode]) << mode;
        EXPECT_EQ(p.layouts[0], s->handleOfIndex(kGuiVertexFormat));
        // The world matrix, the projection and the texture rectangle feed the vertex stage.
        EXPECT_EQ((p.vsSummary >> 12) & 0x7F, 3u) << mode;
        for (uint32_t k : keys) EXPECT_NE(k, r.mKey) << "GUI mode " << mode;
        keys.push_back(r.mKey);
        drawsUnskipped(rd.dev, p, "GUI");
    }
    // A GUI pass past mode 4, or the GUI technique on another stream format, fails the build.
    SpkgProgram p;
    std::string why;
    EXPECT_FALSE(mapShaderRequest(*s, ask(kGuiTechnique, 0, kScreenQuadFormat), &p, &why));
    EXPECT_NE(why.find("GUI"), std::string::npos);
    // The primitive techniques on each geometry kind's layout.
    for (uint32_t t : {0x1AEu, 0x1B5u, 0x1CDu})
        for (uint32_t layout : {0x814BA049u, 0x55CE2048u, 0xCCC74046u, 0x28185047u, 0x64435044u, 0xED029045u}) {
            const sShader2::MissRequest& r = ask(t, 0, s->handleOfIndex(layout & 0xFFF));
            ASSERT_TRUE(mapShaderRequest(*s, r, &p, &why)) << std::hex << t << " " << layout << ": " << why;
            EXPECT_EQ(p.layouts[0], s->handleOfIndex(layout & 0xFFF));
            drawsUnskipped(rd.dev, p, "primitive");
        }
}

// GUI mode 0 with the registers its binding words fill, as the GUI writes
// them: the projection of a 16 x 16 target puts a quad from pixel edge 4 to
// edge 8 on pixels 4-7 exactly (the half-pixel shift), in the vertex colour
// through the colour transform.
TEST_F(Mapping, AGuiQuadLandsOnItsPixels) {
    using namespace shobj;
    RasterDevice rd;
    ASSERT_NE(rd.dev, nullptr);
    Device* dev = rd.dev;
    SpkgProgram p;
    std::string why;
    ASSERT_TRUE(mapShaderRequest(*s, ask(kGuiTechnique, 0, s->handleOfIndex(kGuiVertexFormat)), &p, &why)) << why;
    VertexShader* vs = nullptr;
    PixelShader* ps = nullptr;
    ASSERT_EQ(dev->CreateVertexShader(p.vsCode.data(), &vs), D3D_OK);
    ASSERT_EQ(dev->CreatePixelShader(p.psCode.data(), &ps), D3D_OK);
    // The GUI vertex (x, y, colour bytes r g b a, u, v) as the engine declares
    // it: its elements take the usages of their order (position, normal, tangent).
    const VertexElement e[] = {{0, 0, 1, 0, 0, 0}, {0, 8, 8, 0, 3, 0}, {0, 12, 1, 0, 6, 0}, {0xFF, 0, 17, 0, 0, 0}};
    VertexDeclaration* d = nullptr;
    ASSERT_EQ(dev->CreateVertexDeclaration(e, &d), D3D_OK);
    dev->SetVertexDeclaration(d);
    dev->SetVertexShader(vs);
    dev->SetPixelShader(ps);
    const float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    const float proj[16] = {2.0f / 16, 0, 0, 0, 0, -2.0f / 16, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};
    const float rect[8] = {0, 0, 1, 1, 1, 1, 0, 0};
    dev->SetVertexShaderConstantF(0, world, 4);
    dev->SetVertexShaderConstantF(4, proj, 4);
    dev->SetVertexShaderConstantF(8, rect, 2);
    // Colour x (0.5, 1, 1, 1) + (0, 0, 0.25, 0); colour mode 0; no mask.
    const float colour[12] = {0.5f, 1, 1, 1, 0, 0, 0.25f, 0, 0, 0, 0, 0};
    dev->SetPixelShaderConstantF(0, colour, 3);
    const float zero[4] = {0, 0, 0, 0};
    dev->SetPixelShaderConstantF(3, zero, 1);
    dev->SetPixelShaderConstantF(5, zero, 1);
    struct V {
        float x, y;
        uint32_t c;
        float u, v;
    };
    const uint32_t red = 0xFF0000FFu;   // bytes ff 00 00 ff
    const V quad[4] = {{4, 4, red, 0, 0}, {8, 4, red, 0, 0}, {4, 8, red, 0, 0}, {8, 8, red, 0, 0}};
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    const uint64_t skipped = skippedDraws();
    dev->BeginScene();
    EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(V)), D3D_OK);
    dev->EndScene();
    EXPECT_EQ(skippedDraws(), skipped);
    const std::vector<uint32_t> back = backPixels(dev);
    ASSERT_EQ(back.size(), 256u);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
            const uint32_t px = back[y * 16 + x];
            const bool inside = x >= 4 && x < 8 && y >= 4 && y < 8;
            // Red 255 x 0.5 = 127.5 (within 1), blue 0 + 0.25 = 63.75.
            const uint32_t r = px >> 16 & 0xFF, g = px >> 8 & 0xFF, b = px & 0xFF;
            if (inside) {
                EXPECT_NEAR(double(r), 127.5, 1.0) << x << "," << y;
                EXPECT_EQ(g, 0u) << x << "," << y;
                EXPECT_NEAR(double(b), 63.75, 1.0) << x << "," << y;
            } else {
                EXPECT_EQ(px & 0xFFFFFF, 0u) << x << "," << y;
            }
        }
    d->Release();
    vs->Release();
    ps->Release();
}

TEST_F(Mapping, EachRowOfTheFrameMapsAndItsProgramsDraw) {
    using namespace shobj;
    struct Case {
        const char* name;
        uint32_t pass, format, op;
        uint32_t psSamplers;   // what the row binds
    };
    const Case cases[] = {
        {"plain copy", 0, kScreenQuadFormat, 921, 1}, {"gamma and DAC copy", 0, kScreenQuadFormat, 922, 2},
        {"frame cache 1", 0, kScreenQuadFormat, 929, 1}, {"frame cache 3", 0, kScreenQuadFormat, 931, 1},
        {"cache display", 0, kScreenQuadFormat, 932, 1}, {"mip level", 0, kScreenQuadFormat, 3871, 1},
        {"clear 1 target", 1, kQuadFormat, 921, 0},     {"clear 4 targets", 17, kQuadFormat, 921, 0},
        {"mask composition", 6, kScreenQuadFormat, 921, 1}, {"stencil composition", 24, kScreenQuadFormat, 921, 0},
        {"reduction", 23, kScreenQuadFormat, 921, 1},
    };
    // The programs on a drawing device: made drawable, none skipped.
    setRasterising(true);
    resetAdapter();
    Direct3D* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    PresentParameters pp{};
    pp.BackBufferWidth = pp.BackBufferHeight = 16;
    pp.BackBufferFormat = D3DFMT_A8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = 1;
    Device* dev = nullptr;
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &dev), D3D_OK);
    std::vector<uint32_t> keys;
    for (const Case& c : cases) {
        const sShader2::MissRequest& r = ask(kSystemTechnique, c.pass, c.format, c.op);
        keys.push_back(r.mKey);
        SpkgProgram p;
        std::string why;
        ASSERT_TRUE(mapShaderRequest(*s, r, &p, &why)) << c.name << ": " << why;
        EXPECT_EQ(p.key, r.mKey);
        EXPECT_EQ((p.psSummary >> 8) & 0xF, c.psSamplers) << c.name;
        EXPECT_EQ(p.layouts[0], c.format) << c.name;
        VertexShader* vs = nullptr;
        PixelShader* ps = nullptr;
        ASSERT_EQ(dev->CreateVertexShader(p.vsCode.data(), &vs), D3D_OK);
        ASSERT_EQ(dev->CreatePixelShader(p.psCode.data(), &ps), D3D_OK);
        const VertexElement e[] = {{0, 0, 1, 0, 0, 0}, {0, 8, 1, 0, 5, 0}, {0, 16, 3, 0, 10, 0}, {0xFF, 0, 17, 0, 0, 0}};
        VertexDeclaration* d = nullptr;
        ASSERT_EQ(dev->CreateVertexDeclaration(e, &d), D3D_OK);
        dev->SetVertexDeclaration(d);
        dev->SetVertexShader(vs);
        dev->SetPixelShader(ps);
        const float quad[4][8] = {{-1, 1, 0, 0, 1, 1, 1, 1}, {-1, -1, 0, 1, 1, 1, 1, 1}, {1, 1, 1, 0, 1, 1, 1, 1},
                                  {1, -1, 1, 1, 1, 1, 1, 1}};
        const uint64_t skipped = skippedDraws();
        dev->BeginScene();
        EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, 32), D3D_OK);
        dev->EndScene();
        EXPECT_EQ(skippedDraws(), skipped) << c.name;
        d->Release();
        vs->Release();
        ps->Release();
    }
    // Different screen operations are different programs.
    EXPECT_NE(keys[0], keys[1]);
    EXPECT_NE(keys[1], keys[2]);
    EXPECT_EQ(dev->Release(), 0u);
    d3d->Release();
    setRasterising(false);
}

// The scene drawing's quads share the clears' stream format (7 floats,
// colour unused): each pass of the system technique is a request of its
// own, and the composition and reduction passes copy their source over the
// quad: each pixel reads the source at its own place in the target, through
// the viewport block, 1:1 at full size and 2 x 2 texels a pixel at half. A
// viewport that covers part of its target reads only that part.
TEST_F(Mapping, TheScenesQuadsAreRequestsOfTheirOwnAndCopyTheirSource) {
    using namespace shobj;
    std::set<uint32_t> keys;
    for (uint32_t pass : {1u, 2u, 4u, 5u, 6u, 22u, 23u, 24u})
        EXPECT_TRUE(keys.insert(ask(kSystemTechnique, pass, kQuadFormat).mKey).second) << "pass " << pass;

    RasterDevice rd;
    ASSERT_NE(rd.dev, nullptr);
    Device* dev = rd.dev;
    VertexDeclaration* d = engineDeclaration(*s, dev, kQuadFormat);
    ASSERT_NE(d, nullptr);
    // 16 x 16 source: red 16 x, green 16 y.
    std::vector<uint32_t> texels;
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 16; ++x) texels.push_back(0xFF000000u | (16 * x) << 16 | (16 * y) << 8);
    Texture* tex = argbTexture(dev, 16, 16, texels);
    ASSERT_NE(tex, nullptr);
    // The quad as the scene drawing writes it: (x, y, z) and an unused colour.
    const float quad[4][7] = {{-1, 1, 0, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 0, 0}, {-1, -1, 0, 0, 0, 0, 0}, {1, -1, 0, 0, 0, 0, 0}};
    const struct {
        const char* name;
        uint32_t pass, target;   // the target's side, as the viewport block gives it
        Viewport vp;
    } cases[] = {{"composition", 4, 16, {0, 0, 16, 16, 0, 1}},
                 {"reduction", 2, 8, {0, 0, 8, 8, 0, 1}},
                 {"composition into the right half", 4, 16, {8, 0, 8, 16, 0, 1}},
                 {"composition into a lower quarter", 4, 16, {0, 8, 8, 8, 0, 1}}};
    for (const auto& c : cases) {
        SpkgProgram p;
        std::string why;
        ASSERT_TRUE(mapShaderRequest(*s, ask(kSystemTechnique, c.pass, kQuadFormat), &p, &why)) << c.name << ": " << why;
        VertexShader* vs = nullptr;
        PixelShader* ps = nullptr;
        ASSERT_EQ(dev->CreateVertexShader(p.vsCode.data(), &vs), D3D_OK);
        ASSERT_EQ(dev->CreatePixelShader(p.psCode.data(), &ps), D3D_OK);
        dev->SetVertexDeclaration(d);
        dev->SetVertexShader(vs);
        dev->SetPixelShader(ps);
        dev->SetTexture(0, tex);
        for (uint32_t st : {D3DSAMP_MINFILTER, D3DSAMP_MAGFILTER}) dev->SetSamplerState(0, st, D3DTEXF_LINEAR);
        for (uint32_t st : {D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV}) dev->SetSamplerState(0, st, 3);   // clamp
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FFu, 1.0f, 0);
        const Viewport& vp = c.vp;
        dev->SetViewport(&vp);
        // The viewport block as the draw context writes it.
        const float block[4] = {2.0f * vp.X / vp.Width + 1.0f, -(2.0f * vp.Y / vp.Height + 1.0f),
                                float(vp.Width) / (2.0f * c.target), -float(vp.Height) / (2.0f * c.target)};
        dev->SetVertexShaderConstantF(0, block, 1);
        const uint64_t skipped = skippedDraws();
        dev->BeginScene();
        EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]), D3D_OK);
        dev->EndScene();
        EXPECT_EQ(skippedDraws(), skipped) << c.name;
        const std::vector<uint32_t> back = backPixels(dev);
        ASSERT_EQ(back.size(), 256u);
        const uint32_t k = 16 / c.target;   // texels a pixel along each axis
        uint32_t wrong = 0;
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 16; ++x) {
                const uint32_t px = back[y * 16 + x];
                // Inside: the mean of the pixel's texels; outside the viewport the clear.
                const bool in = x >= vp.X && x < vp.X + vp.Width && y >= vp.Y && y < vp.Y + vp.Height;
                const int r = in ? int(16 * (k * x) + 8 * (k - 1)) : 0, g = in ? int(16 * (k * y) + 8 * (k - 1)) : 0;
                const int b = in ? 0 : 255;
                const bool off = std::abs(int(px >> 16 & 0xFF) - r) > 1 || std::abs(int(px >> 8 & 0xFF) - g) > 1 ||
                                 std::abs(int(px & 0xFF) - b) > 1;
                if (off && wrong++ < 4) ADD_FAILURE() << c.name << " " << x << "," << y << std::hex << ": " << px;
            }
        EXPECT_EQ(wrong, 0u) << c.name;
        vs->Release();
        ps->Release();
    }
    tex->Release();
    d->Release();
}

TEST_F(Mapping, TheDacCopyReadsItsTable) {
    SpkgProgram p;
    std::string why;
    ASSERT_TRUE(mapShaderRequest(*s, ask(shobj::kSystemTechnique, 0, shobj::kScreenQuadFormat, 922), &p, &why));
    // Sampler words: register, sampler-state object, texture object (by handle position).
    const uint32_t vsWords = p.vsSummary & 0xFF ? p.vsSummary & 0xFF : ((p.vsSummary >> 12) & 0x7F);
    const uint32_t s0 = p.params[vsWords], s1 = p.params[vsWords + 1];
    EXPECT_EQ(s0 & 0xFFF, 0u);
    EXPECT_EQ(p.handles[s0 >> 22], 741u);
    EXPECT_EQ(s1 & 0xFFF, 1u);
    EXPECT_EQ(p.handles[s1 >> 22], 749u);
    EXPECT_EQ(p.handles[(s1 >> 12) & 0x3FF], kPointClampSampler);
}

// A primitive batch binds its main texture's function in slot 1729 (1730
// without a texture, 1731-1734 with one) and its output mode in slot 1828
// (itself for the screen kinds, 1829-1831 for the world kinds). Each is a
// request of its own: textured, its program samples texture 741 at the
// stored coordinates (x 4096) times the vertex colour; a screen kind takes
// its positions in pixels through the view block. Slots are bound as the
// draw context binds them, so the word of 1828 -> 1831 equals the word of
// 1729 -> 1730 (the names differ alike), and only the slot tells them apart.
TEST_F(Mapping, PrimitiveBatchesByTextureAndKind) {
    using namespace shobj;
    const uint32_t layout = s->handleOfIndex(0x814BA049u & 0xFFF);
    ASSERT_EQ(selected(1828, 1831) & 0xFFFFF000u, selected(1729, 1730) & 0xFFFFF000u);
    auto askPrim = [&](uint32_t texture, uint32_t output) -> const sShader2::MissRequest& {
        std::vector<ShaderEntry> p = params;
        p[1729].mWord = selected(1729, texture);
        p[1828].mWord = selected(1828, output);
        const uint32_t formats[4] = {layout, 0, 0, 0};
        const uint32_t before = s->getMissCount();
        EXPECT_EQ(s->findShader(0x1AE, 0, p.data(), formats, 0, 0), nullptr);
        return requests[before];
    };

    RasterDevice rd;
    ASSERT_NE(rd.dev, nullptr);
    Device* dev = rd.dev;
    VertexDeclaration* d = engineDeclaration(*s, dev, layout);
    ASSERT_NE(d, nullptr);
    // 2 x 1: left black, right white.
    Texture* tex = argbTexture(dev, 2, 1, {0xFF000000u, 0xFFFFFFFFu});
    ASSERT_NE(tex, nullptr);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Block 636's first register for the 16 x 16 target.
    const float view[4] = {1.0f / 16, -1.0f / 16, -1.0f / 16, 1.0f / 16};
    // The vertex: position, an ARGB colour word, u and v x 4096, words, extras.
    struct PV {
        float x, y, z;
        uint32_t argb;
        int16_t u, v;
        uint16_t w0, w1;
        uint32_t extra[2];
    };
    static_assert(sizeof(PV) == 32);
    const uint32_t red = 0xFFFF0000u;
    // The world quad spans the clip square; the screen quad the left 8 pixels.
    const PV world[4] = {{-1, 1, 0.5f, red, 0, 0, 0, 0, {}},
                         {1, 1, 0.5f, red, 4096, 0, 0, 0, {}},
                         {-1, -1, 0.5f, red, 0, 4096, 0, 0, {}},
                         {1, -1, 0.5f, red, 4096, 4096, 0, 0, {}}};
    const PV screen[4] = {{0, 0, 0, red, 0, 0, 0, 0, {}},
                          {8, 0, 0, red, 4096, 0, 0, 0, {}},
                          {0, 16, 0, red, 0, 4096, 0, 0, {}},
                          {8, 16, 0, red, 4096, 4096, 0, 0, {}}};
    struct Case {
        const char* name;
        uint32_t texture, output;
        bool textured;
        const PV* quad;
        uint32_t left, right;   // pixels 2 and 13 of row 8
    } const cases[] = {
        {"world", 1730, 1830, false, world, 0xFF0000u, 0xFF0000u},
        {"world, textured", 1733, 1830, true, world, 0x000000u, 0xFF0000u},
        {"world, output mode 3", 1730, 1831, false, world, 0xFF0000u, 0xFF0000u},
        {"screen", 1730, 1828, false, screen, 0xFF0000u, 0x0000FFu},
        {"screen, textured", 1733, 1828, true, screen, 0x000000u, 0x0000FFu},
    };
    std::set<uint32_t> keys;
    for (const Case& c : cases) {
        SpkgProgram p;
        std::string why;
        const sShader2::MissRequest& r = askPrim(c.texture, c.output);
        EXPECT_TRUE(keys.insert(r.mKey).second) << c.name << ": a key of its own";
        ASSERT_TRUE(mapShaderRequest(*s, r, &p, &why)) << c.name << ": " << why;
        EXPECT_EQ((p.psSummary >> 8) & 0xF, c.textured ? 1u : 0u) << c.name;
        const BoundProgram bound(dev, p, d);
        ASSERT_TRUE(bound.ok()) << c.name;
        // Register 0 is the view block's for the screen kinds; the world kinds
        // take the view-projection at 4.
        dev->SetVertexShaderConstantF(0, view, 1);
        dev->SetVertexShaderConstantF(4, identity, 4);
        dev->SetTexture(0, tex);
        dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FFu, 1.0f, 0);
        const uint64_t skipped = skippedDraws();
        dev->BeginScene();
        EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, c.quad, sizeof(PV)), D3D_OK);
        dev->EndScene();
        EXPECT_EQ(skippedDraws(), skipped) << c.name;
        const std::vector<uint32_t> px = backPixels(dev);
        ASSERT_EQ(px.size(), 256u);
        EXPECT_EQ(px[8 * 16 + 2] & 0xFFFFFF, c.left) << c.name;
        EXPECT_EQ(px[8 * 16 + 13] & 0xFFFFFF, c.right) << c.name;
    }
    tex->Release();
    d->Release();
}

// Pictures pass through sRGB render targets as the shooting game's station
// pictures do: drawn in vertex colour into one, put as a textured screen
// quad into a second, and from there onto the back buffer, each read
// decoded. Every program writing an sRGB target encodes, so a grey comes
// out as it went in. golden_srgb_hops.py gives the bytes; before the write
// encoded, 0x80 came out 0x37 after one hop and 0x0A after two.
TEST_F(Mapping, AGreyKeepsItsShadeThroughTwoSrgbTargets) {
    const uint32_t layout = s->handleOfIndex(0x814BA049u & 0xFFF);
    auto program = [&](uint32_t texture, uint32_t srgbTarget, SpkgProgram* out) {
        std::vector<ShaderEntry> p = params;
        p[1729].mWord = selected(1729, texture);
        p[1828].mWord = selected(1828, 1828);
        const uint32_t formats[4] = {layout, 0, 0, 0};
        const uint32_t before = s->getMissCount();
        EXPECT_EQ(s->findShader(0x1AF, 0, p.data(), formats, 0, srgbTarget), nullptr);
        std::string why;
        EXPECT_TRUE(mapShaderRequest(*s, requests[before], out, &why)) << why;
        return requests[before].mKey;
    };
    SpkgProgram flat, textured, flatPlain;
    program(1730, 1, &flat);
    program(1733, 1, &textured);
    EXPECT_NE(program(1730, 0, &flatPlain), program(1730, 1, &flat)) << "the target's sRGB word is a word of the key";

    RasterDevice rd;
    ASSERT_NE(rd.dev, nullptr);
    Device* dev = rd.dev;
    VertexDeclaration* d = engineDeclaration(*s, dev, layout);
    ASSERT_NE(d, nullptr);
    Texture* hop[2] = {};
    Surface* hopSurface[2] = {};
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(dev->CreateTexture(16, 16, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &hop[i], nullptr),
                  D3D_OK);
        ASSERT_EQ(hop[i]->GetSurfaceLevel(0, &hopSurface[i]), D3D_OK);
    }
    Surface* back = nullptr;
    ASSERT_EQ(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    struct ScreenVertex {
        float x, y, z;
        uint32_t argb;
        int16_t u, v;
        uint16_t w0, w1;
        uint32_t extra[2];
    };
    const float view[4] = {1.0f / 16, -1.0f / 16, -1.0f / 16, 1.0f / 16};
    auto draw = [&](const SpkgProgram& p, Surface* target, Texture* source, bool decode, uint32_t argb) {
        const BoundProgram bound(dev, p, d);
        ASSERT_TRUE(bound.ok());
        dev->SetRenderTarget(0, target);
        dev->SetVertexShaderConstantF(0, view, 1);
        dev->SetTexture(0, source);
        dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        dev->SetSamplerState(0, D3DSAMP_SRGBTEXTURE, decode ? 1 : 0);
        const ScreenVertex q[4] = {{0, 0, 0, argb, 0, 0, 0, 0, {}},
                                   {16, 0, 0, argb, 4096, 0, 0, 0, {}},
                                   {0, 16, 0, argb, 0, 4096, 0, 0, {}},
                                   {16, 16, 0, argb, 4096, 4096, 0, 0, {}}};
        const uint64_t skipped = skippedDraws();
        dev->BeginScene();
        EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(ScreenVertex)), D3D_OK);
        dev->EndScene();
        EXPECT_EQ(skippedDraws(), skipped);
    };
    auto grey = [](Device* dv, Surface* t) {
        const std::vector<uint32_t> px = targetPixels(dv, t);
        return px.size() == 256 ? px[8 * 16 + 8] & 0xFFFFFFu : 0xDEADu;
    };
    // Byte in, the byte a texel read as stored becomes written encoded.
    const uint32_t golden[][2] = {{0x10, 0x47}, {0x40, 0x89}, {0x80, 0xBC}, {0xC0, 0xE1}, {0xF0, 0xF8}};
    for (const auto& g : golden) {
        const uint32_t b = g[0], rgb = b * 0x010101u;
        draw(flat, hopSurface[0], nullptr, false, 0xFF000000u | rgb);
        EXPECT_EQ(grey(dev, hopSurface[0]), rgb) << "a vertex colour is stored as given, byte " << b;
        draw(textured, hopSurface[1], hop[0], true, 0xFFFFFFFFu);
        EXPECT_EQ(grey(dev, hopSurface[1]), rgb) << "after one hop, byte " << b;
        draw(textured, back, hop[1], true, 0xFFFFFFFFu);
        EXPECT_EQ(grey(dev, back), rgb) << "after two hops, byte " << b;
        // Read as stored, the texel is a linear value: the write encodes it.
        draw(textured, back, hop[1], false, 0xFFFFFFFFu);
        EXPECT_EQ(grey(dev, back), g[1] * 0x010101u) << "an undecoded read, byte " << b;
    }
    back->Release();
    for (int i = 0; i < 2; ++i) {
        hopSurface[i]->Release();
        hop[i]->Release();
    }
    d->Release();
}

namespace {

// A model material's program reads the material colour (block 504) and
// the draw's alpha (block 540) where its pixel words say; set them as a
// draw context would, white and whole unless told.
void setModelColour(Device* dev, const SpkgProgram& p, const float colour[4] = nullptr, float alpha = 1.0f) {
    static constexpr float kWhite[4] = {1, 1, 1, 0};
    const float a[4] = {alpha, 0, 0, 0};
    const size_t floats = p.psSummary >> 12;
    for (size_t i = p.params.size() - std::min(floats, p.params.size()); i < p.params.size(); ++i) {
        const uint32_t w = p.params[i], h = (w >> 1) & 0x7FFF, reg = (w >> 16) & 0xFF;
        if (h >= p.handles.size()) continue;
        if (p.handles[h] == 504) dev->SetPixelShaderConstantF(reg, colour ? colour : kWhite, 1);
        if (p.handles[h] == 540) dev->SetPixelShaderConstantF(reg, a, 1);
    }
}

// The mesh layout's quad over the whole target (position, normal towards
// -z, tangent, texcoord, white), cleared to blue and drawn once; the pixels.
std::vector<uint32_t> meshQuadPixels(Device* dev) {
    struct MV {
        float p[3], n[3], t[4], uv[2], c[4];
    };
    auto corner = [](float x, float y) { return MV{{x, y, 0.5f}, {0, 0, -1}, {1, 0, 0, 1}, {0, 0}, {1, 1, 1, 1}}; };
    const MV quad[4] = {corner(-1, 1), corner(1, 1), corner(-1, -1), corner(1, -1)};
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FFu, 1.0f, 0);
    dev->BeginScene();
    EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(MV)), D3D_OK);
    dev->EndScene();
    return backPixels(dev);
}

// A mesh drawn under the light slots takes the lit role: its programs read
// the light blocks of the slots holding lights and the ambient block, and a
// quad facing a point light comes out brighter than the ambient term
// alone; a mesh that took no light slots stays the unlit mesh.
TEST_F(Mapping, MeshesUnderTheLightSlotsTakeTheLitRole) {
    const uint32_t layout = s->handleOfIndex(shobj::kMeshLayout);
    // The request as a pass whose functions read the light slots would
    // make it: the layout's word first, the encoding and sRGB words (a
    // plain target), then the word of each slot.
    sShader2::MissRequest r{};
    auto askMesh = [&](int lights, uint32_t function) -> const sShader2::MissRequest& {
        r = {};
        r.mTechnique = 0x8D2;   // a mesh technique of no other row
        r.mWords[r.mWordCount++] = shaderNamePart(layout);
        r.mTargetCount = 1;
        r.mWords[r.mWordCount++] = 0;
        r.mWords[r.mWordCount++] = 0;
        for (int i = 0; lights >= 0 && i < 8; ++i) {
            r.mSlots[r.mWordCount] = uint16_t(1145 + i);
            r.mWords[r.mWordCount++] = shaderNamePart(selected(1145 + i, i < lights ? function : 1161));
        }
        r.mKey = sShader2::keyOfWords(r.mWords, r.mWordCount);
        return r;
    };
    RasterDevice rd;
    ASSERT_NE(rd.dev, nullptr);
    Device* dev = rd.dev;
    VertexDeclaration* d = engineDeclaration(*s, dev, layout);
    ASSERT_NE(d, nullptr);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float light[12][4] = {};
    light[0][2] = -1.5f, light[0][3] = 1.0f;        // in front of the quad
    light[2][0] = light[2][1] = light[2][2] = 0.5f, light[2][3] = 1.0f;
    light[3][0] = 10.0f, light[3][1] = 0.1f;         // no fade this close
    // A cuboid light facing the quad whose box holds it whole: no fade.
    float cuboid[12][4] = {};
    cuboid[1][2] = -1.0f, cuboid[0][3] = 1.0f;
    cuboid[2][0] = cuboid[2][1] = cuboid[2][2] = 0.5f, cuboid[2][3] = 1.0f;
    cuboid[3][0] = cuboid[3][1] = 1.0f, cuboid[3][3] = 1.0f;
    cuboid[11][0] = cuboid[11][1] = cuboid[11][2] = 0.5f, cuboid[11][3] = 1.0f;
    float ambient[9][4] = {};
    for (int c = 0; c < 3; ++c) ambient[2 + c][3] = 0.25f;
    struct Case {
        const char* name;
        int lights;
        uint32_t function;
        bool lit;
        int centre;   // red of pixel (8, 8): white, the ambient 0.25, ambient + 0.5 of the light
    } const cases[] = {{"no light slots", -1, 1166, false, 255}, {"slots, no lights", 0, 1166, true, 64},
                       {"one point light", 1, 1166, true, 191}, {"one cuboid light", 1, 1183, true, 191}};
    for (const Case& c : cases) {
        SpkgProgram p;
        std::string why;
        ASSERT_TRUE(mapShaderRequest(*s, askMesh(c.lights, c.function), &p, &why)) << c.name << ": " << why;
        const bool readsAmbient = std::find(p.handles.begin(), p.handles.end(), 473u) != p.handles.end();
        const bool readsLight = std::find(p.handles.begin(), p.handles.end(), 477u) != p.handles.end();
        EXPECT_EQ(readsAmbient, c.lit) << c.name;
        EXPECT_EQ(readsLight, c.lights > 0) << c.name;
        const BoundProgram bound(dev, p, d);
        ASSERT_TRUE(bound.ok()) << c.name;
        dev->SetVertexShaderConstantF(4, identity, 4);
        // The light block first, the ambient block after the lights.
        if (c.lights > 0) dev->SetPixelShaderConstantF(0, c.function == 1183 ? &cuboid[0][0] : &light[0][0], 12);
        dev->SetPixelShaderConstantF(c.lights > 0 ? 12 : 0, &ambient[0][0], 9);
        setModelColour(dev, p);
        const uint64_t skipped = skippedDraws();
        const std::vector<uint32_t> px = meshQuadPixels(dev);
        EXPECT_EQ(skippedDraws(), skipped) << c.name;
        ASSERT_EQ(px.size(), 256u);
        EXPECT_NEAR(int((px[8 * 16 + 8] >> 16) & 255), c.centre, 3) << c.name;
        // The material colour scales what the row made: half the red.
        const float half[4] = {0.5f, 1, 1, 0};
        setModelColour(dev, p, half);
        EXPECT_NEAR(int((meshQuadPixels(dev)[8 * 16 + 8] >> 16) & 255), (c.centre + 1) / 2, 3) << c.name << ", tinted";
    }
    // With the scene's ambient mask bound the program also reads it and the
    // model's weights (block 586) after the ambient block: a mask darkening
    // channel 0 whole, weighed 1, leaves the point light's 0.5 alone.
    askMesh(1, 1166);
    r.mSlots[r.mWordCount] = uint16_t(shobj::kModelAmbientMaskTexture);
    r.mWords[r.mWordCount++] = s->getNameHash(shobj::kModelAmbientMaskTexture) << 12;
    r.mKey = sShader2::keyOfWords(r.mWords, r.mWordCount);
    SpkgProgram masked;
    std::string why;
    ASSERT_TRUE(mapShaderRequest(*s, r, &masked, &why)) << why;
    EXPECT_NE(std::find(masked.handles.begin(), masked.handles.end(), shobj::kModelAmbientMaskTexture), masked.handles.end());
    EXPECT_NE(std::find(masked.handles.begin(), masked.handles.end(), 586u), masked.handles.end());
    {
        const BoundProgram bound(dev, masked, d);
        ASSERT_TRUE(bound.ok());
        Texture* mask = nullptr;
        ASSERT_EQ(dev->CreateTexture(16, 16, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &mask, nullptr), D3D_OK);
        LockedRect l{};
        ASSERT_EQ(mask->LockRect(0, &l, nullptr, 0), D3D_OK);
        for (uint32_t y = 0; y < 16; ++y)
            for (uint32_t x = 0; x < 16; ++x) static_cast<uint32_t*>(l.pBits)[y * (l.Pitch / 4) + x] = 0x00FF0000u;
        mask->UnlockRect(0);
        dev->SetTexture(0, mask);
        const float weights[4] = {1, 0, 0, 0};
        dev->SetVertexShaderConstantF(4, identity, 4);
        dev->SetPixelShaderConstantF(0, &light[0][0], 12);
        dev->SetPixelShaderConstantF(12, &ambient[0][0], 9);
        dev->SetPixelShaderConstantF(21, weights, 1);
        setModelColour(dev, masked);
        const std::vector<uint32_t> px = meshQuadPixels(dev);
        ASSERT_EQ(px.size(), 256u);
        EXPECT_NEAR(int((px[8 * 16 + 8] >> 16) & 255), 128, 3) << "masked";
        dev->SetTexture(0, nullptr);
        mask->Release();
    }
    d->Release();
}


// A mesh's fog by the row its forward function holds: the colour rows read
// the fog block, the sky's row the sky fog block (its aerial perspective on
// the device), the scattering row and a draw without the switch neither.
TEST_F(Mapping, AFoggedMeshReadsTheBlockOfItsForwardFunctionsRow) {
    using namespace shobj;
    const uint32_t layout = s->handleOfIndex(kMeshLayout);
    auto askFogged = [&](bool on, uint32_t forward) {
        sShader2::MissRequest r{};
        r.mTechnique = 0x8D2;
        r.mWords[r.mWordCount++] = shaderNamePart(layout);
        r.mTargetCount = 1;
        r.mWords[r.mWordCount++] = 0;
        r.mWords[r.mWordCount++] = 0;
        r.mSlots[r.mWordCount] = uint16_t(kFogSwitch);
        r.mWords[r.mWordCount++] = shaderNamePart(selected(kFogSwitch, on ? kFogSwitchOn : kFogSwitchOff));
        r.mSlots[r.mWordCount] = uint16_t(kFogForwardFunction);
        r.mWords[r.mWordCount++] = shaderNamePart(selected(kFogForwardFunction, forward));
        r.mSlots[r.mWordCount] = uint16_t(kFogDistanceFunction);
        r.mWords[r.mWordCount++] = shaderNamePart(selected(kFogDistanceFunction, kFogDistanceFunction + 2));
        r.mKey = sShader2::keyOfWords(r.mWords, r.mWordCount);
        return r;
    };
    struct Case {
        const char* name;
        bool on;
        uint32_t forward;
        bool fog, sky;
    } const cases[] = {{"switch off", false, kFogForwardFunctionColour, false, false},
                       {"colour", true, kFogForwardFunctionColour, true, false},
                       {"colour curves with range base", true, kFogForwardFunctionColour + 3, true, false},
                       {"the sky's", true, kFogFunctionSky, false, true},
                       {"scattering", true, kFogFunctionScattering, false, false}};
    for (const Case& c : cases) {
        SpkgProgram p;
        std::string why;
        ASSERT_TRUE(mapShaderRequest(*s, askFogged(c.on, c.forward), &p, &why)) << c.name << ": " << why;
        auto reads = [&](uint32_t h) { return std::find(p.handles.begin(), p.handles.end(), h) != p.handles.end(); };
        EXPECT_EQ(reads(kFogConstants), c.fog) << c.name;
        EXPECT_EQ(reads(kSkyFogConstants), c.sky) << c.name;
        EXPECT_EQ(reads(kScatteringConstants), c.on && c.forward == kFogFunctionScattering) << c.name;
    }
    // The sky's program on the device: the block's first four registers at
    // the vertex (20) and the pixel (200), the camera's at 24. An
    // extinction that fogs the quad whole leaves the sunlight / 4 pi.
    RasterDevice rd;
    ASSERT_NE(rd.dev, nullptr);
    Device* dev = rd.dev;
    VertexDeclaration* d = engineDeclaration(*s, dev, layout);
    ASSERT_NE(d, nullptr);
    SpkgProgram p;
    std::string why;
    ASSERT_TRUE(mapShaderRequest(*s, askFogged(true, kFogFunctionSky), &p, &why)) << why;
    {
        const BoundProgram bound(dev, p, d);
        ASSERT_TRUE(bound.ok());
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        const float fourPi = 12.566371f;
        const float block[16] = {0.5f * fourPi, 0, 0.25f * fourPi, 0, 0, 0, 0, 0, 1e5f, 1e5f, 1e5f, 0, 0, 0, 0, 0};
        float camera[32] = {};
        for (int i = 0; i < 16; ++i) camera[i] = camera[16 + i] = identity[i];
        dev->SetVertexShaderConstantF(4, identity, 4);
        dev->SetVertexShaderConstantF(20, block, 4);
        dev->SetVertexShaderConstantF(24, camera, 8);
        dev->SetPixelShaderConstantF(200, block, 4);
        const std::vector<uint32_t> px = meshQuadPixels(dev);
        ASSERT_EQ(px.size(), 256u);
        const uint32_t c = px[8 * 16 + 8];
        EXPECT_NEAR(int((c >> 16) & 255), 128, 2);
        EXPECT_NEAR(int((c >> 8) & 255), 0, 2);
        EXPECT_NEAR(int(c & 255), 64, 2);
    }
    d->Release();
}

// The sprite kinds take the sprite role: the four vertices at the centre
// open to the corners their codes give, along the camera's right and up
// (the inverse view's rows 0 and 1), turned by the roll code, with texel
// coordinates over the texture's size. Move type 0's corner bytes (here
// 128 -+ 2, 4 texels each of size 0.5) and move type 20's corner words (-+ 4)
// both give a quad from pixel 4 to 12; a quarter turn puts the texture's
// right (red) half on top.
TEST_F(Mapping, SpriteKindsOpenAroundTheirCentreAlongTheCamera) {
    struct SV {
        float x, y, z;
        uint32_t argb;
        int16_t u, v;
        uint16_t w0, w1;
        uint8_t field[8];
    };
    static_assert(sizeof(SV) == 32);
    auto put16 = [](uint8_t* b, int32_t v) {
        const uint16_t w = uint16_t(v);
        std::memcpy(b, &w, 2);
    };
    // Corners in the order the simple effect writes them: left top, right top, left bottom, right bottom.
    auto sprite = [&](bool words, int32_t roll, SV* out) {
        for (int i = 0; i < 4; ++i) {
            SV& v = out[i];
            v = {0, 0, 0.5f, 0xFFFF0000u, int16_t((i & 1) * 2), int16_t(i >> 1), 0, 0, {}};
            const int32_t sx = (i & 1) ? 1 : -1, sy = (i >> 1) ? -1 : 1;
            if (words) {
                put16(v.field, roll);
                put16(v.field + 2, 4 * sx);
                put16(v.field + 4, 4 * sy);
            } else {
                put16(v.field, int32_t(0.5f * 256.0f) - 32768);
                put16(v.field + 2, (roll & 0xFFF) - 32768);
                v.field[4] = uint8_t(128 + 2 * sx);
                v.field[5] = uint8_t(128 + 2 * sy);
            }
        }
    };
    RasterDevice rd;
    ASSERT_NE(rd.dev, nullptr);
    Device* dev = rd.dev;
    // 2 x 1: left black, right white.
    Texture* tex = argbTexture(dev, 2, 1, {0xFF000000u, 0xFFFFFFFFu});
    ASSERT_NE(tex, nullptr);
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    // Block 316 from register 8: the view, then the inverse view whose rows
    // 0 and 1 make one world unit a pixel of the 16 x 16 target.
    float camera[32] = {};
    std::memcpy(camera, identity, sizeof identity);
    std::memcpy(camera + 16, identity, sizeof identity);
    camera[16] = 1.0f / 8, camera[21] = 1.0f / 8;
    const float texels[4] = {1.0f / 2, 1.0f / 1, 0, 0};
    struct Case {
        const char* name;
        uint32_t function, layout;
        int32_t roll;
        // Red of pixels (5, 6), (10, 6), (6, 5), (6, 10) and the blue outside at (2, 6) and (6, 13).
        uint32_t left, right, top, bottom;
    } const cases[] = {
        {"corner bytes", 1813, 0xCCC74046u, 0, 0, 255, 0, 0},
        {"corner bytes, a quarter turn", 1813, 0xCCC74046u, 1024, 255, 255, 255, 0},
        {"corner words", 1814, 0x28185047u, 0, 0, 255, 0, 0},
        {"corner words, a quarter turn", 1814, 0x28185047u, 1024, 255, 255, 255, 0},
    };
    for (const Case& c : cases) {
        const uint32_t layout = s->handleOfIndex(c.layout & 0xFFF);
        std::vector<ShaderEntry> pw = params;
        pw[1729].mWord = selected(1729, 1733);
        pw[1828].mWord = selected(1828, 1830);
        pw[1812].mWord = selected(1812, c.function);
        const uint32_t formats[4] = {layout, 0, 0, 0};
        const uint32_t before = s->getMissCount();
        EXPECT_EQ(s->findShader(0x1AE, 0, pw.data(), formats, 0, 0), nullptr);
        ASSERT_EQ(s->getMissCount(), before + 1);
        SpkgProgram p;
        std::string why;
        ASSERT_TRUE(mapShaderRequest(*s, requests[before], &p, &why)) << c.name << ": " << why;
        EXPECT_NE(std::find(p.handles.begin(), p.handles.end(), uint32_t(shobj::kCameraMatrices)), p.handles.end());
        EXPECT_NE(std::find(p.handles.begin(), p.handles.end(), 637u), p.handles.end()) << c.name;
        VertexDeclaration* d = engineDeclaration(*s, dev, layout);
        ASSERT_NE(d, nullptr);
        const BoundProgram bound(dev, p, d);
        ASSERT_TRUE(bound.ok()) << c.name;
        dev->SetVertexShaderConstantF(4, identity, 4);
        dev->SetVertexShaderConstantF(8, camera, 8);
        dev->SetVertexShaderConstantF(16, texels, 1);
        dev->SetTexture(0, tex);
        dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FFu, 1.0f, 0);
        SV quad[4];
        sprite(c.function == 1814, c.roll, quad);
        const uint64_t skipped = skippedDraws();
        dev->BeginScene();
        EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(SV)), D3D_OK);
        dev->EndScene();
        EXPECT_EQ(skippedDraws(), skipped) << c.name;
        const std::vector<uint32_t> px = backPixels(dev);
        ASSERT_EQ(px.size(), 256u);
        auto red = [&](int x, int y) { return (px[size_t(y) * 16 + x] >> 16) & 255; };
        EXPECT_EQ(red(5, 6), c.left) << c.name;
        EXPECT_EQ(red(10, 6), c.right) << c.name;
        EXPECT_EQ(red(6, 5), c.top) << c.name;
        EXPECT_EQ(red(6, 10), c.bottom) << c.name;
        const int outside[4][2] = {{2, 6}, {6, 13}, {12, 8}, {8, 3}};
        for (const auto& at : outside)
            EXPECT_EQ(px[size_t(at[1]) * 16 + at[0]] & 0xFFFFFF, 0x0000FFu) << c.name << " at " << at[0] << "," << at[1];
        d->Release();
    }
    tex->Release();
}

// Cloud billboards (slot 1812 on 1817) take the sprite role's cloud form,
// pass their world point on and light their texel with the cloud light from
// the batch's lighting block (646) and the eye (315); the other sprite
// functions take no cloud light.
TEST_F(Mapping, CloudBillboardsAreLitFromTheirLightingBlock) {
    // Billboards, world-space clouds, and a plain sprite that takes no cloud light.
    for (const uint32_t function : {1817u, 1816u, 1813u}) {
        const bool cloud = function != 1813;
        std::vector<ShaderEntry> pw = params;
        pw[1729].mWord = selected(1729, 1733);
        pw[1828].mWord = selected(1828, 1830);
        pw[1812].mWord = selected(1812, function);
        const uint32_t layout =
            s->handleOfIndex((function == 1817 ? 0xED029045u : function == 1816 ? 0x64435044u : 0xCCC74046u) & 0xFFF);
        const uint32_t formats[4] = {layout, 0, 0, 0};
        const uint32_t before = s->getMissCount();
        EXPECT_EQ(s->findShader(0x1AE, 0, pw.data(), formats, 0, 0), nullptr);
        ASSERT_EQ(s->getMissCount(), before + 1);
        SpkgProgram p;
        std::string why;
        ASSERT_TRUE(mapShaderRequest(*s, requests[before], &p, &why)) << function << ": " << why;
        auto has = [&](uint32_t h) { return std::find(p.handles.begin(), p.handles.end(), h) != p.handles.end(); };
        EXPECT_EQ(has(646u), cloud) << function;
        EXPECT_EQ(has(uint32_t(shobj::kCamera)), cloud) << function;
        plat::gfx::detail::PixelProgram pp;
        const char* bad = nullptr;
        plat::gfx::detail::readPixelProgram(p.psCode.data(), uint32_t(p.psCode.size()), &pp, &bad);
        ASSERT_TRUE(pp.drawable) << function << ": " << (bad ? bad : "");
        EXPECT_EQ(pp.cloudLight, cloud) << function;
        EXPECT_EQ(pp.base, uint32_t(plat::gfx::shade::BASE_TEXTURE_COLOR)) << function;
        plat::gfx::detail::VertexProgram vp;
        plat::gfx::detail::readVertexProgram(p.vsCode.data(), uint32_t(p.vsCode.size()), &vp, &bad);
        ASSERT_TRUE(vp.drawable) << function;
        EXPECT_EQ((vp.options & plat::gfx::shade::kWorldAttrs) != 0, cloud) << function;
        const uint32_t form = function == 1817   ? uint32_t(plat::gfx::shade::SPRITE_CLOUD)
                              : function == 1816 ? uint32_t(plat::gfx::shade::SPRITE_CLOUD_WORLD)
                                                 : uint32_t(plat::gfx::shade::SPRITE_BYTES);
        EXPECT_EQ(vp.spriteForm, form) << function;
        EXPECT_TRUE(vp.sprite.present) << function;
    }
}

// A quad round the centre through a mapped mesh program, with a placement
// that moves it half the view to the right in the three registers from 8:
// it lands on the right.
void placedQuadLandsRight(const sShader2& s, const SpkgProgram& p, const char* name) {
    using namespace shobj;
    RasterDevice rd;
    ASSERT_NE(rd.dev, nullptr);
    Device* dev = rd.dev;
    VertexDeclaration* d = engineDeclaration(s, dev, kQuadFormat);
    ASSERT_NE(d, nullptr);
    {
        const BoundProgram bound(dev, p, d);
        ASSERT_TRUE(bound.ok()) << name;
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        const float world[12] = {1, 0, 0, 0.5f, 0, 1, 0, 0, 0, 0, 1, 0};
        dev->SetVertexShaderConstantF(4, identity, 4);
        dev->SetVertexShaderConstantF(8, world, 3);
        setModelColour(dev, p);
        const float quad[4][7] = {{-0.25f, 0.25f, 0.5f, 1, 1, 1, 1},
                                  {0.25f, 0.25f, 0.5f, 1, 1, 1, 1},
                                  {-0.25f, -0.25f, 0.5f, 1, 1, 1, 1},
                                  {0.25f, -0.25f, 0.5f, 1, 1, 1, 1}};
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FFu, 1.0f, 0);
        const uint64_t skipped = skippedDraws();
        dev->BeginScene();
        EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof quad[0]), D3D_OK);
        dev->EndScene();
        EXPECT_EQ(skippedDraws(), skipped) << name;
        const std::vector<uint32_t> px = backPixels(dev);
        ASSERT_EQ(px.size(), 256u);
        // Clip x 0.25-0.75 is pixels 10-14; the unplaced quad would cover 6-10.
        EXPECT_EQ(px[8 * 16 + 12] & 0xFFFFFF, 0xFFFFFFu) << name;
        EXPECT_EQ(px[8 * 16 + 7] & 0xFFFFFF, 0x0000FFu) << name;
        EXPECT_EQ(px[2 * 16 + 12] & 0xFFFFFF, 0x0000FFu) << name;
    }
    d->Release();
}

} // namespace

// A model's mesh in the position-and-colour stream (the stage's box
// models) draws through the standard material as a 3D mesh, placed by the
// three columns of its world block before the view-projection: a quad
// round the centre, moved half the view to the right, lands on the right.
TEST_F(Mapping, AModelsBoxInThePositionAndColourStreamIsPlacedByItsWorldBlock) {
    using namespace shobj;
    SpkgProgram p;
    std::string why;
    ASSERT_TRUE(mapShaderRequest(*s, ask(0x25FCF8CDu, 0, kQuadFormat), &p, &why)) << why;
    EXPECT_NE(std::find(p.handles.begin(), p.handles.end(), 319u), p.handles.end()) << "reads the world block";
    placedQuadLandsRight(*s, p, "world block");
}

// The vertex transform is part of a model draw's key: a rigid primitive
// (1108) is placed by the world block, a skinned one (1109-1114, the
// figures whose motions move them) by its first joint's columns in the
// joint palette (470), and the two never share a program.
TEST_F(Mapping, ASkinnedBoxIsPlacedByItsJointPaletteARigidOneByItsWorldBlock) {
    using namespace shobj;
    struct Case {
        const char* name;
        uint32_t transform, reads, notReads;
    };
    const Case cases[] = {{"rigid", 1108, 319, 470}, {"skinned kind 1", 1109, 470, 319},
                          {"skinned kind 2", 1110, 470, 319}, {"skinned kind 3", 1112, 470, 319},
                          {"skinned above 4", 1114, 470, 319}};
    std::vector<uint64_t> keys;
    for (const Case& c : cases) {
        std::vector<ShaderEntry> pw = params;
        pw[921].mWord = selected(921, 921);
        pw[1107].mWord = selected(1107, c.transform);
        const uint32_t formats[4] = {kQuadFormat, 0, 0, 0};
        const uint32_t before = s->getMissCount();
        EXPECT_EQ(s->findShader(0x25FCF8CDu, 0, pw.data(), formats, 0, 0), nullptr) << c.name;
        ASSERT_EQ(s->getMissCount(), before + 1) << c.name;
        const sShader2::MissRequest& r = requests[before];
        keys.push_back(uint64_t(r.mKey));
        SpkgProgram p;
        std::string why;
        ASSERT_TRUE(mapShaderRequest(*s, r, &p, &why)) << c.name << ": " << why;
        EXPECT_NE(std::find(p.handles.begin(), p.handles.end(), c.reads), p.handles.end()) << c.name;
        EXPECT_EQ(std::find(p.handles.begin(), p.handles.end(), c.notReads), p.handles.end()) << c.name;
        placedQuadLandsRight(*s, p, c.name);
    }
    for (size_t i = 0; i < keys.size(); ++i)
        for (size_t j = i + 1; j < keys.size(); ++j) EXPECT_NE(keys[i], keys[j]) << cases[i].name << " / " << cases[j].name;
}

// A swinging model's swing stream (stream 1) sways its vertices in every
// draw that places them: its shadow caster's, rigid or skinned, and its
// skinned colour draw read the swing records and the winds and take the
// swing option; without the swing stream they stay unswayed.
TEST_F(Mapping, SwingingCastersAndSkinnedModelsTakeTheSwing) {
    using namespace shobj;
    struct Case {
        const char* name;
        bool caster;
        uint32_t transform;
        bool off;   // no swing stream
    };
    const Case cases[] = {{"caster, rigid", true, 1108, false},
                          {"caster, skinned", true, 1109, false},
                          {"colour, skinned", false, 1112, false},
                          {"caster, skinned, no swing stream", true, 1109, true}};
    for (const Case& c : cases) {
        std::vector<ShaderEntry> pw = params;
        pw[921].mWord = selected(921, 921);
        pw[1107].mWord = selected(1107, c.transform);
        if (c.caster) pw[0x629].mWord = selected(0x629, 0x62A);
        const uint32_t formats[4] = {kQuadFormat, c.off ? 0u : cSwingModel::kFormatPlain1, 0, 0};
        const uint32_t before = s->getMissCount();
        EXPECT_EQ(s->findShader(0x25FCF8CDu, 0, pw.data(), formats, 0, 0), nullptr) << c.name;
        ASSERT_EQ(s->getMissCount(), before + 1) << c.name;
        SpkgProgram p;
        std::string why;
        ASSERT_TRUE(mapShaderRequest(*s, requests[before], &p, &why)) << c.name << ": " << why;
        const auto reads = [&](uint32_t h) { return std::find(p.handles.begin(), p.handles.end(), h) != p.handles.end(); };
        EXPECT_EQ(reads(cSwingModel::kOneRecordBlock), !c.off) << c.name;
        EXPECT_EQ(reads(462), !c.off) << c.name;
        EXPECT_TRUE(reads(c.transform == 1108 ? 319u : 470u)) << c.name;
        const char* bad = nullptr;
        plat::gfx::detail::VertexProgram vp;
        plat::gfx::detail::readVertexProgram(p.vsCode.data(), uint32_t(p.vsCode.size()), &vp, &bad);
        ASSERT_TRUE(vp.drawable) << c.name << ": " << (bad ? bad : "");
        EXPECT_EQ(vp.swing != 0, !c.off) << c.name;
        EXPECT_EQ(vp.swingWeight.present, !c.off) << c.name;
        plat::gfx::detail::PixelProgram pp;
        plat::gfx::detail::readPixelProgram(p.psCode.data(), uint32_t(p.psCode.size()), &pp, &bad);
        ASSERT_TRUE(pp.drawable) << c.name << ": " << (bad ? bad : "");
        EXPECT_EQ(pp.shadowCaster != 0, c.caster) << c.name;
    }
}

namespace {

// The soft body's passes by number, as the draw step names them: the stage
// each one runs (0: no device stage), the samplers it reads and the
// constant registers its block needs at least.
struct SoftPassRow {
    uint32_t pass, stage, samplers, rows;
};
constexpr SoftPassRow kSoftPasses[] = {
    {3, 3, 0x71, 1},      // anchor: bind positions and the three skinning textures, then the palette
    {5, 4, 0x3, 1},       // display: A and B
    {7, 2, 0x1, 1},       // warp: the state it moves
    {9, 1, 0x1, 0},       // init: the initial positions
    {11, 6, 0x16, 1},     // constrain: B, the anchor, the link texture
    {13, 8, 0xFF06, 41},  // image: B, the anchor, the eight views
    {15, 7, 0x1FE, 4},    // collide: B, anchor, side, the map, four lists
    {17, 5, 0x13, 14},    // integrate: A, B, the wind weights
};

// Float texture of 64 x h texels (row-major), managed.
Texture* softTexels(Device* dev, uint32_t h, const std::vector<float>& v, uint32_t usage = 0) {
    Texture* t = nullptr;
    const D3DPOOL pool = usage ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED;
    if (dev->CreateTexture(64, h, 1, usage, D3DFMT_A32B32G32R32F, pool, &t, nullptr) != D3D_OK) return nullptr;
    LockedRect lr{};
    if (!usage && t->LockRect(0, &lr, nullptr, 0) == D3D_OK) {
        for (uint32_t y = 0; y < h; ++y)
            std::memcpy(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch, &v[size_t(y) * 256], 256 * sizeof(float));
        t->UnlockRect(0);
    }
    return t;
}

} // namespace

TEST_F(Mapping, SoftBodyPassesMapToTheirStagesWithTheTechniquesSlotsAndBlocks) {
    ASSERT_EQ(s->handleOfIndex(shaderIndex(shobj::kSoftBodyTechnique)), shobj::kSoftBodyTechnique);
    std::set<uint32_t> keys;
    std::vector<SpkgProgram> programs;
    for (uint32_t pass = 0; pass < 18; ++pass) {
        const SoftPassRow* row = nullptr;
        for (const SoftPassRow& c : kSoftPasses)
            if (c.pass == pass) row = &c;
        SpkgProgram p;
        std::string why;
        const sShader2::MissRequest& r = ask(shobj::kSoftBodyTechnique, pass, shobj::kScreenQuadFormat);
        const bool mapped = mapShaderRequest(*s, r, &p, &why);
        ASSERT_EQ(mapped, row != nullptr) << pass << ": " << why;
        if (!row) continue;
        // One program per pass: the key holds the pass's functions only.
        EXPECT_TRUE(keys.insert(r.mKey).second) << pass;
        plat::gfx::detail::PixelProgram pp;
        const char* bad = nullptr;
        plat::gfx::detail::readPixelProgram(p.psCode.data(), uint32_t(p.psCode.size()), &pp, &bad);
        ASSERT_TRUE(pp.drawable) << pass << ": " << (bad ? bad : "");
        EXPECT_EQ(pp.softStage, row->stage) << pass;
        programs.push_back(p);
        // The binding words: samplers on the technique's slots in register
        // order, the stage's block from the first constant register.
        const uint32_t vsWords = p.vsSummary & 0xFF, samplers = (p.psSummary >> 8) & 0xF,
                       floats = (p.psSummary >> 12) & 0xFF;
        uint32_t seen = 0;
        for (uint32_t k = 0; k < samplers; ++k) {
            const uint32_t w = p.params[vsWords + k], reg = w & 0xFFF;
            ASSERT_LT(reg, 16u);
            seen |= 1u << reg;
            EXPECT_EQ(p.handles[w >> 22], shobj::kSoftBodyTexture + reg) << pass;
        }
        EXPECT_EQ(seen, row->samplers) << pass;
        // The integrate stage also takes the scene's wind entries right after its block.
        const bool winds = row->stage == plat::gfx::softbody::STAGE_INTEGRATE;
        ASSERT_EQ(floats, row->rows ? (winds ? 2u : 1u) : 0u) << pass;
        if (winds) {
            const uint32_t w = p.params[vsWords + samplers + 1];
            EXPECT_EQ(p.handles[(w >> 1) & 0x7FFF], 462u);
            EXPECT_EQ((w >> 16) & 0xFF, row->rows);
            EXPECT_EQ(w >> 24, plat::gfx::softbody::kGrassWindRows);
            EXPECT_EQ(pp.softConst + plat::gfx::detail::softStageRows(row->stage), row->rows);
        }
        if (row->rows) {
            const uint32_t w = p.params[vsWords + samplers];
            EXPECT_EQ(p.handles[(w >> 1) & 0x7FFF], shobj::kSoftBodyConstants + row->stage) << pass;
            EXPECT_EQ((w >> 16) & 0xFF, 0u) << pass;
            EXPECT_GE(w >> 24, row->rows) << pass;
            const ShaderObject* block = s->getObject(shobj::kSoftBodyConstants + row->stage);
            ASSERT_NE(block, nullptr);
            EXPECT_EQ(block->mKind, ShaderObject::KIND_CONSTANT_BUFFER);
        }
    }
    // Through the system's package loader, each pass then finds its program.
    ASSERT_TRUE(pushProgramPackage(*s, programs));
    const uint32_t formats[4] = {shobj::kScreenQuadFormat, 0, 0, 0};
    for (const SoftPassRow& c : kSoftPasses)
        EXPECT_NE(s->findShader(shobj::kSoftBodyTechnique, c.pass, params.data(), formats, 0, 0), nullptr) << c.pass;
}

// The mapped warp and display programs drawn on the rasterising device,
// their inputs bound as their binding words say: a 64 x 2 state moved by
// the warp vector, and two states blended by the accumulator.
TEST_F(Mapping, SoftBodyWarpAndDisplayPassesDrawOnTheDevice) {
    RasterDevice rd;
    ASSERT_NE(rd.dev, nullptr);
    Device* dev = rd.dev;
    std::vector<float> a(512), b(512);
    for (uint32_t i = 0; i < 128; ++i)
        for (uint32_t c = 0; c < 4; ++c) {
            a[4 * i + c] = float(i) * 0.5f - float(c) * 3.0f;
            b[4 * i + c] = a[4 * i + c] + (c == 1 ? 8.0f : 2.0f);
        }
    Texture* ta = softTexels(dev, 2, a);
    Texture* tb = softTexels(dev, 2, b);
    Texture* out = softTexels(dev, 2, {}, D3DUSAGE_RENDERTARGET);
    ASSERT_TRUE(ta && tb && out);
    Surface* target = nullptr;
    ASSERT_EQ(out->GetSurfaceLevel(0, &target), D3D_OK);
    struct Case {
        uint32_t pass;
        float k[4];
    };
    for (const Case& c : {Case{7, {5.0f, -2.0f, 0.5f, 0.0f}}, Case{5, {0.25f, 100.0f, 0.0f, 0.0f}}}) {
        SpkgProgram p;
        std::string why;
        ASSERT_TRUE(mapShaderRequest(*s, ask(shobj::kSoftBodyTechnique, c.pass, shobj::kScreenQuadFormat), &p, &why))
            << why;
        dev->SetRenderTarget(0, target);
        const uint32_t vsWords = p.vsSummary & 0xFF, samplers = (p.psSummary >> 8) & 0xF;
        for (uint32_t k = 0; k < samplers; ++k) {
            const uint32_t w = p.params[vsWords + k];
            const uint32_t slot = p.handles[w >> 22] - shobj::kSoftBodyTexture;
            dev->SetTexture(w & 0xFFF, slot == 0 ? ta : tb);
        }
        const uint32_t cw = p.params[vsWords + samplers];
        dev->SetPixelShaderConstantF((cw >> 16) & 0xFF, c.k, 1);
        drawsUnskipped(dev, p, c.pass == 7 ? "warp" : "display");
        dev->SetTexture(0, nullptr);
        dev->SetTexture(1, nullptr);
        Surface* copy = nullptr;
        ASSERT_EQ(dev->CreateOffscreenPlainSurface(64, 2, D3DFMT_A32B32G32R32F, D3DPOOL_SYSTEMMEM, &copy, nullptr), D3D_OK);
        ASSERT_EQ(dev->GetRenderTargetData(target, copy), D3D_OK);
        LockedRect l{};
        ASSERT_EQ(copy->LockRect(&l, nullptr, D3DLOCK_READONLY), D3D_OK);
        for (uint32_t i = 0; i < 128; ++i)
            for (uint32_t ch = 0; ch < 4; ++ch) {
                const float got = reinterpret_cast<const float*>(static_cast<const uint8_t*>(l.pBits) +
                                                                 (i / 64) * l.Pitch)[4 * (i % 64) + ch];
                const float x = a[4 * i + ch], y = b[4 * i + ch];
                // Warp: A plus the vector (w kept); display: A + (B - A) t, w of B.
                const float want = c.pass == 7 ? x + (ch < 3 ? c.k[ch] : 0.0f) : ch < 3 ? x + (y - x) * 0.25f : y;
                ASSERT_NEAR(got, want, 1e-5f) << c.pass << " texel " << i << " channel " << ch;
            }
        copy->UnlockRect();
        copy->Release();
    }
    target->Release();
    out->Release();
    tb->Release();
    ta->Release();
}

namespace {

// The ambient shadow's box maps to the device's mask volume: the edge slot
// chooses the edge (a slot holding itself the hard one), the block feeds
// the corners (registers 0-3) and the volume (from register 4), the scene
// view's texture is the depth and the textured edge reads the shape; the
// two passes (the blend sets) share their program.
TEST_F(Mapping, AmbientShadowBoxesMapToTheMaskVolumeByTheirEdge) {
    using namespace shobj;
    ASSERT_EQ(s->handleOfIndex(shaderIndex(kAmbientShadowTechnique)), kAmbientShadowTechnique);
    const uint32_t box = s->handleOfIndex(kAmbientShadowBox);
    ASSERT_NE(box, 0u);
    struct Row {
        uint32_t edgeFunction;   // 0: the slot holds itself
        uint32_t projection;
        uint32_t edge;
    } const rows[] = {{0, kAmbientShadowGround, plat::gfx::shade::MASK_EDGE_HARD},
                      {kAmbientShadowHardEdge, kAmbientShadowGround, plat::gfx::shade::MASK_EDGE_HARD},
                      {kAmbientShadowSoftEdge, kAmbientShadowPerspective, plat::gfx::shade::MASK_EDGE_SOFT},
                      {kAmbientShadowTextureEdge, kAmbientShadowGround, plat::gfx::shade::MASK_EDGE_TEXTURE}};
    std::set<uint32_t> keys;
    std::vector<SpkgProgram> programs;
    std::vector<std::vector<ShaderEntry>> bound;
    for (const Row& row : rows) {
        std::vector<ShaderEntry> p = params;
        const uint32_t edgeIndex = row.edgeFunction ? shaderIndex(row.edgeFunction) : kAmbientShadowEdgeSlot;
        p[kAmbientShadowEdgeSlot].mWord = selected(kAmbientShadowEdgeSlot, edgeIndex);
        p[kAmbientShadowProjectionSlot].mWord = selected(kAmbientShadowProjectionSlot, shaderIndex(row.projection));
        p[kAmbientShadowViewTexture].mWord = s->getNameHash(kAmbientShadowViewTexture) << 12 | 10;
        if (row.edge == plat::gfx::shade::MASK_EDGE_TEXTURE)
            p[kAmbientShadowShape].mWord = s->getNameHash(kAmbientShadowShape) << 12;
        const uint32_t formats[4] = {box, 0, 0, 0};
        uint32_t passKey[2] = {};
        for (uint32_t pass = 0; pass < 2; ++pass) {
            const uint32_t before = s->getMissCount();
            EXPECT_EQ(s->findShader(kAmbientShadowTechnique, pass, p.data(), formats, 0, kAmbientShadowWord), nullptr);
            ASSERT_EQ(s->getMissCount(), before + 1);
            passKey[pass] = requests[before].mKey;
            if (pass) continue;
            SpkgProgram prog;
            std::string why;
            ASSERT_TRUE(mapShaderRequest(*s, requests[before], &prog, &why)) << why;
            EXPECT_EQ(prog.layouts[0], box);
            plat::gfx::detail::PixelProgram pp;
            const char* bad = nullptr;
            plat::gfx::detail::readPixelProgram(prog.psCode.data(), uint32_t(prog.psCode.size()), &pp, &bad);
            ASSERT_TRUE(pp.drawable) << (bad ? bad : "");
            EXPECT_EQ(pp.maskEdge, row.edge) << row.edgeFunction;
            EXPECT_EQ(pp.maskConst, 4u);
            plat::gfx::detail::VertexProgram vp;
            plat::gfx::detail::readVertexProgram(prog.vsCode.data(), uint32_t(prog.vsCode.size()), &vp, &bad);
            ASSERT_TRUE(vp.drawable) << (bad ? bad : "");
            EXPECT_EQ(vp.position.components, 4u);
            EXPECT_EQ(vp.matrix[0].reg, 0u);
            // The samplers: the depth, and the shape for the textured edge only.
            const uint32_t vsWords = prog.vsSummary & 0xFF, samplers = (prog.psSummary >> 8) & 0xF;
            std::set<uint32_t> textures;
            for (uint32_t k = 0; k < samplers; ++k) textures.insert(prog.handles[prog.params[vsWords + k] >> 22]);
            std::set<uint32_t> want = {kAmbientShadowViewTexture};
            if (row.edge == plat::gfx::shade::MASK_EDGE_TEXTURE) want.insert(kAmbientShadowShape);
            EXPECT_EQ(textures, want) << row.edgeFunction;
            EXPECT_NE(std::find(prog.handles.begin(), prog.handles.end(), kAmbientShadowBlock), prog.handles.end());
            programs.push_back(prog);
        }
        EXPECT_EQ(passKey[0], passKey[1]);
        keys.insert(passKey[0]);
        bound.push_back(p);
    }
    // The slot holding itself and the hard fragment are two keys of one edge.
    EXPECT_EQ(keys.size(), 4u);
    ASSERT_TRUE(pushProgramPackage(*s, programs));
    const uint32_t formats[4] = {box, 0, 0, 0};
    for (std::vector<ShaderEntry>& p : bound)
        EXPECT_NE(s->findShader(kAmbientShadowTechnique, 1, p.data(), formats, 0, kAmbientShadowWord), nullptr);
}

// The water's surface, the haze and the screen passes of the water map to
// the device's water stages, each reading the textures its selections name.
TEST_F(Mapping, WaterHazeAndTheirScreenPassesMapToTheWaterStagesWithTheirTextures) {
    using namespace plat::gfx::shade;
    struct Row {
        const char* what;
        ShaderHandle technique;
        uint32_t pass;
        ShaderHandle layout;
        std::vector<std::pair<uint32_t, uint32_t>> slots;   // slot, selected object
        uint32_t stage;
        std::set<uint32_t> textures;
    } const rows[] = {
        {"surface, dynamic reflection, ripples", 0x2D87E8DE, 0, 0x4052104A, {}, WATER_SURFACE, {847, 848, 856, 857}},
        {"surface, one detail map, cube, no ripples", 0x2D87E8DE, 0, 0x4052104A,
         {{1896, 1897}, {1903, 1904}, {1893, 1895}}, WATER_SURFACE, {847, 849, 850, 857}},
        {"surface, two detail maps", 0x2D87E8DE, 0, 0x4052104A, {{1896, 1898}}, WATER_SURFACE, {847, 848, 850, 851, 856, 857}},
        {"haze with noise", 0xA401C8E7, 0, 0x02AA405A, {{2085, 2086}}, HAZE, {871, 873}},
        {"haze without noise", 0xA401C8E7, 0, 0x02AA405A, {}, HAZE, {871}},
        // The refraction reads the heat sources' map and the depth of their pass.
        {"haze with its refraction, type 2", 0xA401C8E7, 0, 0x02AA405A,
         {{2085, 2086}, {2083, 2084}, {2081, 2082}, {2090, 2091}}, HAZE, {870, 871, 872, 873}},
        {"haze with its refraction, no map", 0xA401C8E7, 0, 0x02AA405A, {{2083, 2084}, {2090, 2091}}, HAZE, {870, 871}},
        // Type 3: the heat model's depth instead (2090 at its own default).
        {"haze with its refraction, type 3", 0xA401C8E7, 0, 0x02AA405A, {{2085, 2086}, {2083, 2084}, {2081, 2082}}, HAZE,
         {870, 871, 872, 873}},
        {"haze with a map, refraction off", 0xA401C8E7, 0, 0x02AA405A, {{2090, 2091}}, HAZE, {871}},
        {"horizontal blur", 0x316AD8C1, 0, 0x43DAD008, {{1063, 1582}}, WATER_BLUR, {741}},
        {"vertical blur", 0x316AD8C1, 0, 0x43DAD008, {{1063, 1583}}, WATER_BLUR | kWaterBlurVertical, {741}},
        {"caustics", 0x316AD8C1, 0, shobj::kFilterScreenFormat, {{1063, 1902}}, CAUSTICS, {857, 852}},
        {"heights to normals", 0x316AD8C1, 0, shobj::kFilterScreenFormat, {{1063, 1932}}, HEIGHT_TO_NORMAL, {741}},
    };
    std::set<uint32_t> keys;
    std::vector<SpkgProgram> programs;
    for (const Row& row : rows) {
        std::vector<ShaderEntry> p = params;
        for (const auto& [slot, object] : row.slots) p[slot].mWord = selected(slot, object);
        const uint32_t formats[4] = {s->handleOfIndex(shaderIndex(row.layout)), 0, 0, 0};
        ASSERT_EQ(formats[0], row.layout) << row.what;
        const uint32_t before = s->getMissCount();
        EXPECT_EQ(s->findShader(row.technique, row.pass, p.data(), formats, 0, 0), nullptr) << row.what;
        ASSERT_EQ(s->getMissCount(), before + 1) << row.what;
        keys.insert(requests[before].mKey);
        SpkgProgram prog;
        std::string why;
        ASSERT_TRUE(mapShaderRequest(*s, requests[before], &prog, &why)) << row.what << ": " << why;
        plat::gfx::detail::PixelProgram pp;
        const char* bad = nullptr;
        plat::gfx::detail::readPixelProgram(prog.psCode.data(), uint32_t(prog.psCode.size()), &pp, &bad);
        ASSERT_TRUE(pp.drawable) << row.what << ": " << (bad ? bad : "");
        EXPECT_EQ(pp.waterStage, row.stage) << row.what;
        plat::gfx::detail::VertexProgram vp;
        plat::gfx::detail::readVertexProgram(prog.vsCode.data(), uint32_t(prog.vsCode.size()), &vp, &bad);
        ASSERT_TRUE(vp.drawable) << row.what << ": " << (bad ? bad : "");
        // The surface moves with its world block and the waves.
        EXPECT_EQ(vp.waves.kind != 0, row.stage == WATER_SURFACE) << row.what;
        EXPECT_EQ(vp.world.kind != 0, row.stage == WATER_SURFACE) << row.what;
        const uint32_t vsWords = prog.vsSummary & 0xFF, samplers = (prog.psSummary >> 8) & 0xF;
        std::set<uint32_t> textures;
        for (uint32_t k = 0; k < samplers; ++k) textures.insert(prog.handles[prog.params[vsWords + k] >> 22]);
        EXPECT_EQ(textures, row.textures) << row.what;
        if ((row.stage & 0xFF) == WATER_BLUR) {
            // The taps' block and, after it, the count the draw wrote.
            std::set<std::tuple<uint32_t, uint32_t, uint32_t>> blocks;   // object, register, rows
            const uint32_t floats = prog.psSummary >> 12;
            for (uint32_t k = 0; k < floats; ++k) {
                const uint32_t word = prog.params[vsWords + samplers + k];
                blocks.insert({prog.handles[(word & 0xFFFF) >> 1], word >> 16 & 0xFF, word >> 24});
            }
            const std::set<std::tuple<uint32_t, uint32_t, uint32_t>> want = {{463, 0, kWaterBlurCountRow},
                                                                              {600, kWaterBlurCountRow, 1}};
            EXPECT_EQ(blocks, want) << row.what;
        }
        programs.push_back(prog);
    }
    EXPECT_EQ(keys.size(), sizeof rows / sizeof rows[0]);
    std::vector<ShaderEntry> p = params;
    const uint32_t formats[4] = {0x4052104A, 0, 0, 0};
    // The depth pass moves as the surface does and writes no colour.
    {
        const uint32_t before = s->getMissCount();
        s->findShader(0x2D87E8DE, 1, p.data(), formats, 0, 0);
        ASSERT_EQ(s->getMissCount(), before + 1);
        SpkgProgram prog;
        std::string why;
        ASSERT_TRUE(mapShaderRequest(*s, requests[before], &prog, &why)) << why;
        plat::gfx::detail::PixelProgram pp;
        const char* bad = nullptr;
        plat::gfx::detail::readPixelProgram(prog.psCode.data(), uint32_t(prog.psCode.size()), &pp, &bad);
        ASSERT_TRUE(pp.drawable) << (bad ? bad : "");
        EXPECT_EQ(pp.outputs, 0u);
        plat::gfx::detail::VertexProgram vp;
        plat::gfx::detail::readVertexProgram(prog.vsCode.data(), uint32_t(prog.vsCode.size()), &vp, &bad);
        EXPECT_NE(vp.waves.kind, 0u);
        programs.push_back(prog);
    }
    // The shadow-space depth and the ripple quads have no program.
    for (uint32_t pass : {2u, 3u}) {
        const uint32_t before = s->getMissCount();
        s->findShader(0x2D87E8DE, pass, p.data(), formats, 0, 0);
        ASSERT_EQ(s->getMissCount(), before + 1);
        SpkgProgram prog;
        std::string why;
        EXPECT_FALSE(mapShaderRequest(*s, requests[before], &prog, &why)) << pass;
    }
    ASSERT_TRUE(pushProgramPackage(*s, programs));
}

} // namespace

// The fog's screen passes take the device's screen-pass fog: the colour
// fog's row and kinds from its fog function and the distance and height
// functions, the scattering passes their own; each reads the fog block,
// the camera block and the scattering block, and the device draws it.
namespace {
TEST_F(Mapping, TheFogsScreenPassesTakeTheDevicesScreenFog) {
    using namespace shobj;
    using namespace plat::gfx::shade;
    struct Case {
        const char* name;
        uint32_t technique, function, distance, height, value;
    } const cases[] = {
        {"colour, linear", kFogScreenTechnique, kFogFunctionColour, kFogDistanceFunction + 2, kFogHeightFunction + 1,
         FOG_LINEAR | 0x80000000u},
        {"colour with range base, height kind 2", kFogScreenTechnique, kFogFunctionColour + 1, kFogDistanceFunction + 3,
         kFogHeightFunction + 3, FOG_EXP | 2u << 4 | kFogScreenRange | 0x80000000u},
        {"curves with distance curve and range base", kFogScreenTechnique, kFogFunctionColour + 5,
         kFogDistanceFunction + 7, kFogHeightFunction + 1,
         FOG_CURVE_TABLE | kFogCurve | kFogColours | kFogScreenRange | 0x80000000u},
        {"the function none", kFogScreenTechnique, kFogFunctionNone, kFogDistanceFunction + 2, kFogHeightFunction + 1,
         0x80000000u},
        {"scattering, first", kScatteringFirstTechnique, kFogFunctionScattering, 0, 0, kFogScatterFirst},
        {"scattering, second", kScatteringSecondTechnique, kFogFunctionScattering, 0, 0, kFogScatterSecond},
    };
    RasterDevice rd;
    ASSERT_NE(rd.dev, nullptr);
    for (const Case& c : cases) {
        std::vector<ShaderEntry> p = params;
        p[kFogFunction].mWord = selected(kFogFunction, c.function);
        if (c.distance) p[kFogDistanceFunction].mWord = selected(kFogDistanceFunction, c.distance);
        if (c.height) p[kFogHeightFunction].mWord = selected(kFogHeightFunction, c.height);
        const uint32_t formats[4] = {kScreenQuadFormat, 0, 0, 0};
        const uint32_t before = s->getMissCount();
        EXPECT_EQ(s->findShader(s->handleOfIndex(c.technique), 0, p.data(), formats, 0, 0), nullptr) << c.name;
        ASSERT_EQ(s->getMissCount(), before + 1) << c.name;
        SpkgProgram prog;
        std::string why;
        ASSERT_TRUE(mapShaderRequest(*s, requests[before], &prog, &why)) << c.name << ": " << why;
        plat::gfx::detail::PixelProgram pp;
        const char* bad = nullptr;
        plat::gfx::detail::readPixelProgram(prog.psCode.data(), uint32_t(prog.psCode.size()), &pp, &bad);
        ASSERT_TRUE(pp.drawable) << c.name << ": " << (bad ? bad : "");
        EXPECT_EQ(pp.fogScreen, c.value) << c.name;
        auto reads = [&](uint32_t h) { return std::find(prog.handles.begin(), prog.handles.end(), h) != prog.handles.end(); };
        EXPECT_TRUE(reads(kFogConstants) && reads(kCameraMatrices) && reads(kScatteringConstants)) << c.name;
        drawsUnskipped(rd.dev, prog, c.name);
    }
}
} // namespace

namespace {

// The filters' depth (743) is no word of the screen technique's key, so the
// mapping cannot see the texture's decode there: the readable depth is a
// colour texture packing the depth in 24 bits, and the readers take it
// packed (their red byte alone is the depth in 1/255 steps).
TEST_F(Mapping, TheFiltersDepthReadersTakeTheReadableDepthPacked) {
    struct Case {
        const char* name;
        uint32_t slot, object;
    } const cases[] = {
        {"the occlusion's 2:1 reduction", 1063, 1663},
        {"the occlusion's linear depth", 1063, 1665},
        {"the occlusion's composite", 1063, 1679},
        {"the depth of field's prepare", 1063, 1658},
        {"the light shafts' pre-filter", 1063, 1716},
    };
    for (const Case& c : cases) {
        std::vector<ShaderEntry> p = params;
        p[c.slot].mWord = selected(c.slot, c.object);
        if (c.object == 1716) p[464].mWord = selected(464, 327);
        p[743].mWord = s->getNameHash(743) << 12 | 10;   // a texture of the depth format
        const uint32_t formats[4] = {shobj::kFilterScreenFormat, 0, 0, 0};
        const uint32_t before = s->getMissCount();
        s->findShader(shobj::kFilterScreenTechnique, 0, p.data(), formats, 0, 0);
        ASSERT_EQ(s->getMissCount(), before + 1) << c.name;
        const sShader2::MissRequest& r = requests[before];
        for (uint32_t i = 0; i < r.mWordCount; ++i) EXPECT_NE(r.mSlots[i], 743u) << c.name << ": keyed after all";
        SpkgProgram prog;
        std::string why;
        ASSERT_TRUE(mapShaderRequest(*s, r, &prog, &why)) << c.name << ": " << why;
        plat::gfx::detail::PixelProgram pp;
        const char* bad = nullptr;
        plat::gfx::detail::readPixelProgram(prog.psCode.data(), uint32_t(prog.psCode.size()), &pp, &bad);
        ASSERT_TRUE(pp.drawable) << c.name << ": " << (bad ? bad : "");
        EXPECT_GE(pp.maskDepth, 0) << c.name;
        EXPECT_TRUE(pp.depthPacked) << c.name;
    }
}

} // namespace

// The particle technique's strip contexts (kind slot + 2) take the
// world-ribbon role: a point's two vertices open by their side sign / 16 x
// half width across the line and the view axis, in vertex colour; the other
// kinds (+ 1) keep the sprite form.
TEST_F(Mapping, ParticleStripsOpenAcrossTheirLine) {
    using namespace shobj;
    struct PV {
        float x, y, z;
        uint32_t argb;
        uint16_t value, half;
        int16_t u, v;
        uint8_t dir[4];
        float side;
    };
    static_assert(sizeof(PV) == 32);
    const uint32_t layout = s->handleOfIndex(kParticleFormat & 0xFFF);
    RasterDevice rd;
    ASSERT_NE(rd.dev, nullptr);
    Device* dev = rd.dev;
    const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float camera[32] = {};
    std::memcpy(camera, identity, sizeof identity);
    std::memcpy(camera + 16, identity, sizeof identity);
    for (const bool strip : {true, false}) {
        SCOPED_TRACE(strip);
        std::vector<ShaderEntry> pw = params;
        pw[kParticleKindSlot].mWord = selected(kParticleKindSlot, kParticleKindSlot + (strip ? 2 : 1));
        pw[kParticleTexFuncSlot].mWord = selected(kParticleTexFuncSlot, kParticleTexFuncSlot + 1);
        const uint32_t formats[4] = {layout, 0, 0, 0};
        const uint32_t before = s->getMissCount();
        EXPECT_EQ(s->findShader(kParticleTechnique & 0xFFF, 0, pw.data(), formats, 0, 0), nullptr);
        ASSERT_EQ(s->getMissCount(), before + 1);
        SpkgProgram p;
        std::string why;
        ASSERT_TRUE(mapShaderRequest(*s, requests[before], &p, &why)) << why;
        VertexDeclaration* d = engineDeclaration(*s, dev, layout);
        ASSERT_NE(d, nullptr);
        {
            const BoundProgram bound(dev, p, d);
            ASSERT_TRUE(bound.ok());
            // One world unit an eighth of clip space: a pixel of the 16 x 16 target.
            const float eighth[16] = {0.125f, 0, 0, 0, 0, 0.125f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
            dev->SetVertexShaderConstantF(4, eighth, 4);
            dev->SetVertexShaderConstantF(8, camera, 8);
            // Either winding: a strip's side order depends on its direction.
            dev->SetRenderState(D3DRS_CULLMODE, 1);
            dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FFu, 1.0f, 0);
            // A line from x -4 to 4 along +x, half width 2 (whole units).
            PV q[4];
            for (int i = 0; i < 4; ++i) {
                q[i] = {(i >> 1) ? 4.0f : -4.0f, 0.0f, 0.5f, 0xFFFFFFFFu, 0, uint16_t(int32_t(2.0f - 32768.0f)),
                        0, 0, {255, 127, 127, 0}, (i & 1) ? 16.0f : -16.0f};
            }
            const uint64_t skipped = skippedDraws();
            dev->BeginScene();
            EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(PV)), D3D_OK);
            dev->EndScene();
            EXPECT_EQ(skippedDraws(), skipped);
            const std::vector<uint32_t> px = backPixels(dev);
            ASSERT_EQ(px.size(), 256u);
            auto at = [&](int x, int y) { return px[size_t(y) * 16 + x] & 0xFFFFFF; };
            if (strip) {
                // Rows 6-9 (|y| < 2) and columns 5-11 (|x| < 4) white; the clear a
                // pixel beyond each edge (the edge pixels themselves fall either way).
                for (int y = 0; y < 16; ++y)
                    for (int x = 0; x < 16; ++x) {
                        const bool in = y >= 6 && y <= 9 && x >= 5 && x <= 11;
                        const bool out = y <= 4 || y >= 11 || x <= 3 || x >= 13;
                        if (in || out) {
                            EXPECT_EQ(at(x, y), in ? 0xFFFFFFu : 0x0000FFu) << x << ", " << y;
                        }
                    }
            } else {
                // Read as sprites the same bytes are a size and corner codes: not the band.
                uint32_t band = 0;
                for (int y = 6; y <= 9; ++y)
                    for (int x = 4; x <= 11; ++x) band += at(x, y) == 0xFFFFFFu;
                EXPECT_LT(band, 32u);
            }
        }
        d->Release();
    }
}

// Textured strip contexts (texture function + 2) sample their texture at
// the vertices' own texels, scaled by the block's last row (1 / width,
// 1 / height): u runs across the line from vertex a to vertex b, v along it.
TEST_F(Mapping, TexturedParticleStripsSampleTheirTexels) {
    using namespace shobj;
    struct PV {
        float x, y, z;
        uint32_t argb;
        uint16_t value, half;
        int16_t u, v;
        uint8_t dir[4];
        float side;
    };
    static_assert(sizeof(PV) == 32);
    const uint32_t layout = s->handleOfIndex(kParticleFormat & 0xFFF);
    RasterDevice rd;
    ASSERT_NE(rd.dev, nullptr);
    Device* dev = rd.dev;
    std::vector<ShaderEntry> pw = params;
    pw[kParticleKindSlot].mWord = selected(kParticleKindSlot, kParticleKindSlot + 2);
    pw[kParticleTexFuncSlot].mWord = selected(kParticleTexFuncSlot, kParticleTexFuncSlot + 2);
    const uint32_t formats[4] = {layout, 0, 0, 0};
    const uint32_t before = s->getMissCount();
    EXPECT_EQ(s->findShader(kParticleTechnique & 0xFFF, 0, pw.data(), formats, 0, 0), nullptr);
    ASSERT_EQ(s->getMissCount(), before + 1);
    SpkgProgram p;
    std::string why;
    ASSERT_TRUE(mapShaderRequest(*s, requests[before], &p, &why)) << why;
    VertexDeclaration* d = engineDeclaration(*s, dev, layout);
    ASSERT_NE(d, nullptr);
    // 32 x 16 texels: red 0x80 for u below 16, else 0xFF; green 0 for v
    // below 8, else 0xFF.
    std::vector<uint32_t> texels;
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 32; ++x) texels.push_back(0xFF000000u | (x < 16 ? 0x80u : 0xFFu) << 16 | (y < 8 ? 0u : 0xFFu) << 8);
    Texture* tex = argbTexture(dev, 32, 16, texels);
    ASSERT_NE(tex, nullptr);
    {
        const BoundProgram bound(dev, p, d);
        ASSERT_TRUE(bound.ok());
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        float camera[32] = {};
        std::memcpy(camera, identity, sizeof identity);
        std::memcpy(camera + 16, identity, sizeof identity);
        const float eighth[16] = {0.125f, 0, 0, 0, 0, 0.125f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        dev->SetVertexShaderConstantF(4, eighth, 4);
        dev->SetVertexShaderConstantF(8, camera, 8);
        // The texture block as a strip context writes it: size, inverse size, ..., last row (1/32, 1/16, 0, 0).
        const float block[16] = {32, 16, 1.0f / 32, 1.0f / 16, 0, 0, 0, 0, 0, 0, 0, 0, 1.0f / 32, 1.0f / 16, 0, 0};
        dev->SetVertexShaderConstantF(16, block, 4);
        dev->SetTexture(0, tex);
        for (uint32_t st : {D3DSAMP_MINFILTER, D3DSAMP_MAGFILTER}) dev->SetSamplerState(0, st, D3DTEXF_POINT);
        for (uint32_t st : {D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV}) dev->SetSamplerState(0, st, 3);   // clamp
        dev->SetRenderState(D3DRS_CULLMODE, 1);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FFu, 1.0f, 0);
        // A line from x -4 to 4, half width 2: u 0 (vertex a) to 32 (vertex
        // b), v 0 at the first point to 16 at the last.
        PV q[4];
        for (int i = 0; i < 4; ++i) {
            q[i] = {(i >> 1) ? 4.0f : -4.0f, 0.0f, 0.5f, 0xFFFFFFFFu, 0, uint16_t(int32_t(2.0f - 32768.0f)),
                    int16_t((i & 1) ? 32 : 0), int16_t((i >> 1) ? 16 : 0), {255, 127, 127, 0}, (i & 1) ? 16.0f : -16.0f};
        }
        const uint64_t skipped = skippedDraws();
        dev->BeginScene();
        EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(PV)), D3D_OK);
        dev->EndScene();
        EXPECT_EQ(skippedDraws(), skipped);
        const std::vector<uint32_t> px = backPixels(dev);
        ASSERT_EQ(px.size(), 256u);
        auto at = [&](int x, int y) { return px[size_t(y) * 16 + x] & 0xFFFFFF; };
        // Green by v: dark at the first point's end, full at the last's.
        for (int y = 6; y <= 9; ++y) {
            EXPECT_EQ((at(5, y) >> 8) & 0xFF, 0u) << y;
            EXPECT_EQ((at(11, y) >> 8) & 0xFF, 0xFFu) << y;
        }
        // Red by u: one edge row half, the other full, whichever side vertex a opens to.
        for (int x = 5; x <= 11; ++x) {
            const uint32_t r6 = at(x, 6) >> 16, r9 = at(x, 9) >> 16;
            EXPECT_TRUE((r6 == 0x80u && r9 == 0xFFu) || (r6 == 0xFFu && r9 == 0x80u)) << x << ": " << r6 << ", " << r9;
            EXPECT_EQ(at(x, 7) >> 16, r6) << x;
            EXPECT_EQ(at(x, 8) >> 16, r9) << x;
        }
        dev->SetTexture(0, nullptr);
    }
    tex->Release();
    d->Release();
}

// The grass technique's passes: the colour passes take the lights they
// were given, the shadow map (the direct mode) or the point map at the
// texels of the blades' roots (the point-map modes); the shadow-receive and point-map
// passes write the darkening of the bound shadow map and need one; each
// program draws on the device.
TEST_F(Mapping, GrassPassesTakeTheirLightsAndShadows) {
    const uint32_t layout = s->handleOfIndex(3250);
    sShader2::MissRequest r{};
    using Binding = std::pair<uint32_t, uint32_t>;
    auto askGrass = [&](uint32_t pass, bool lights, const std::vector<Binding>& slots,
                        const std::vector<uint32_t>& held) -> const sShader2::MissRequest& {
        r = {};
        r.mTechnique = 3200;
        r.mPass = uint16_t(pass);
        r.mWords[r.mWordCount++] = shaderNamePart(layout);
        r.mTargetCount = 1;
        r.mWords[r.mWordCount++] = 0;
        r.mWords[r.mWordCount++] = 0;
        for (int i = 0; lights && i < 8; ++i) {
            r.mSlots[r.mWordCount] = uint16_t(1145 + i);
            r.mWords[r.mWordCount++] = shaderNamePart(selected(1145 + i, i == 0 ? 1162 : 1161));
        }
        for (const Binding& b : slots) {
            r.mSlots[r.mWordCount] = uint16_t(b.first);
            r.mWords[r.mWordCount++] = shaderNamePart(selected(b.first, b.second));
        }
        for (uint32_t h : held) {
            r.mSlots[r.mWordCount] = uint16_t(h);
            r.mWords[r.mWordCount++] = s->getNameHash(h) << 12;
        }
        r.mKey = sShader2::keyOfWords(r.mWords, r.mWordCount);
        return r;
    };
    const uint32_t map = shobj::kShadowMapTexture;
    struct Case {
        const char* name;
        uint32_t pass;
        bool lights;
        std::vector<Binding> slots;
        std::vector<uint32_t> held;
        bool maps;
        std::vector<uint32_t> reads, readsNot;   // handles
    } const cases[] = {
        {"colour, no light slots", 1, false, {}, {}, true, {3201, 3205}, {473, 477, 564}},
        {"colour, the sun", 1, true, {}, {}, true, {473, 477}, {564, 3204}},
        {"direct mode, receiving", 1, true, {{3239, 3241}}, {map}, true, {473, 477, 564}, {3204}},
        {"point-map mode, receiving", 0, true, {{3239, 3240}}, {3212}, true, {473, 477, 3204, 3212}, {564}},
        {"point-map source without its map", 0, true, {{3239, 3240}}, {}, true, {473}, {3204}},
        {"shadow receive", 2, false, {}, {map}, true, {564}, {473, 3204}},
        {"shadow receive, group 1", 3, false, {}, {map}, true, {564}, {473}},
        {"shadow receive without a map", 2, false, {}, {}, false, {}, {}},
        {"point map", 5, false, {}, {map}, true, {564, 3204}, {473, 3205}},
        {"point map, group 1", 6, false, {}, {map}, true, {564, 3204}, {473}},
        {"no such pass", 4, false, {}, {map}, false, {}, {}},
    };
    RasterDevice rd;
    ASSERT_NE(rd.dev, nullptr);
    Device* dev = rd.dev;
    VertexDeclaration* d = engineDeclaration(*s, dev, layout);
    ASSERT_NE(d, nullptr);
    Surface* rt = nullptr;
    ASSERT_EQ(dev->CreateRenderTarget(16, 16, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 1, &rt, nullptr), D3D_OK);
    dev->SetRenderTarget(0, rt);
    for (const Case& c : cases) {
        SpkgProgram p;
        std::string why;
        const bool mapped = mapShaderRequest(*s, askGrass(c.pass, c.lights, c.slots, c.held), &p, &why);
        ASSERT_EQ(mapped, c.maps) << c.name << ": " << why;
        if (!mapped) continue;
        auto reads = [&](uint32_t h) { return std::find(p.handles.begin(), p.handles.end(), h) != p.handles.end(); };
        for (uint32_t h : c.reads) EXPECT_TRUE(reads(h)) << c.name << " reads " << h;
        for (uint32_t h : c.readsNot) EXPECT_FALSE(reads(h)) << c.name << " does not read " << h;
        const BoundProgram bound(dev, p, d);
        ASSERT_TRUE(bound.ok()) << c.name;
        const uint16_t point[4] = {32768, 0, 32768, 0};
        const uint64_t skipped = skippedDraws();
        dev->BeginScene();
        EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_POINTLIST, 1, point, sizeof point), D3D_OK);
        dev->EndScene();
        EXPECT_EQ(skippedDraws(), skipped) << c.name;
    }
    rt->Release();
    d->Release();
}

namespace {

// Inside the water's reflection and refraction passes (slot 1304 holding
// 1921) a model's program drops what lies on the camera's side of the
// surface, lit or not, reading the water's depth (857) packed whatever that
// slot holds: its binding is no word of the key. Outside them, no clip.
// The water's depth pass into its depth-encoded image writes that depth.
TEST_F(Mapping, ModelsInsideTheWaterPassesClipAtTheWaterDepth) {
    const uint32_t layout = s->handleOfIndex(shobj::kMeshLayout);
    const uint32_t packed = s->getNameHash(857) << 12 | 10, plain = s->getNameHash(857) << 12;
    struct Case {
        const char* what;
        bool lit;
        uint32_t selection;   // object in slot 1304
        uint32_t depthWord;   // 857's word, 0 unbound
        bool clip;
    } const cases[] = {
        {"lit, reflection pass, packed depth", true, 1921, packed, true},
        {"unlit, refraction pass, plain depth", false, 1921, plain, true},
        {"lit, no water depth bound", true, 1921, 0, true},
        {"lit, a primitive's selection", true, 1804, packed, false},
        {"lit, the mirage pass's selection", true, 2089, packed, false},
        {"lit, its own default", true, 1304, packed, false},
    };
    std::set<uint32_t> keys;
    for (const Case& c : cases) {
        std::vector<ShaderEntry> p = params;
        for (uint32_t i = 0; c.lit && i < 8; ++i) p[1145 + i].mWord = selected(1145 + i, i == 0 ? 1166 : 1161);
        p[1304].mWord = selected(1304, c.selection);
        p[857].mWord = c.depthWord;
        const uint32_t formats[4] = {layout, 0, 0, 0};
        const uint32_t before = s->getMissCount();
        EXPECT_EQ(s->findShader(shobj::kMaterialTechniques[4], 0, p.data(), formats, 0, 0), nullptr) << c.what;
        ASSERT_EQ(s->getMissCount(), before + 1) << c.what;
        keys.insert(requests[before].mKey);
        SpkgProgram prog;
        std::string why;
        ASSERT_TRUE(mapShaderRequest(*s, requests[before], &prog, &why)) << c.what << ": " << why;
        plat::gfx::detail::PixelProgram pp;
        const char* bad = nullptr;
        plat::gfx::detail::readPixelProgram(prog.psCode.data(), uint32_t(prog.psCode.size()), &pp, &bad);
        ASSERT_TRUE(pp.drawable) << c.what << ": " << (bad ? bad : "");
        EXPECT_EQ(pp.lit, c.lit) << c.what;
        EXPECT_EQ(pp.waterClip >= 0, c.clip) << c.what;
        EXPECT_EQ(pp.clipPacked, c.clip) << c.what;
        const bool reads857 = std::find(prog.handles.begin(), prog.handles.end(), 857u) != prog.handles.end();
        EXPECT_EQ(reads857, c.clip) << c.what;
    }
    // The depth's binding splits no key: the two lit reflection rows are one.
    EXPECT_EQ(keys.size(), sizeof cases / sizeof cases[0] - 1);
    // The surface's depth pass: into the scene's targets no colour; into the
    // water's depth image (encoded as depth) the depth in its colour. The
    // heat model's pass likewise: its colour in the scene (the debug volume),
    // its depth into the haze's heat depth.
    for (const uint32_t encoding : {0u, 1u}) {
        std::vector<ShaderEntry> p = params;
        const uint32_t formats[4] = {0x4052104A, 0, 0, 0};
        const uint32_t before = s->getMissCount();
        s->findShader(0x2D87E8DE, 1, p.data(), formats, encoding, 0);
        ASSERT_EQ(s->getMissCount(), before + 1);
        SpkgProgram prog;
        std::string why;
        ASSERT_TRUE(mapShaderRequest(*s, requests[before], &prog, &why)) << why;
        plat::gfx::detail::PixelProgram pp;
        const char* bad = nullptr;
        plat::gfx::detail::readPixelProgram(prog.psCode.data(), uint32_t(prog.psCode.size()), &pp, &bad);
        ASSERT_TRUE(pp.drawable) << (bad ? bad : "");
        EXPECT_EQ(pp.outputs, encoding ? 1u : 0u) << encoding;
        EXPECT_EQ(pp.depth24, encoding == 1) << encoding;
    }
    for (const uint32_t encoding : {0u, 1u}) {
        std::vector<ShaderEntry> p = params;
        const uint32_t formats[4] = {shobj::kQuadFormat, 0, 0, 0};
        const uint32_t before = s->getMissCount();
        s->findShader(0xA401C8E7, 2, p.data(), formats, encoding, 0);
        ASSERT_EQ(s->getMissCount(), before + 1);
        SpkgProgram prog;
        std::string why;
        ASSERT_TRUE(mapShaderRequest(*s, requests[before], &prog, &why)) << why;
        plat::gfx::detail::PixelProgram pp;
        const char* bad = nullptr;
        plat::gfx::detail::readPixelProgram(prog.psCode.data(), uint32_t(prog.psCode.size()), &pp, &bad);
        ASSERT_TRUE(pp.drawable) << (bad ? bad : "");
        EXPECT_EQ(pp.outputs, 1u) << "heat model " << encoding;
        EXPECT_EQ(pp.depth24, encoding == 1) << "heat model " << encoding;
    }
    // Type 3's main pass reads that heat depth packed, for its bands.
    {
        std::vector<ShaderEntry> p = params;
        p[2083].mWord = selected(2083, 2084);
        p[870].mWord = s->getNameHash(870) << 12 | 10;
        const uint32_t formats[4] = {0x02AA405A, 0, 0, 0};
        const uint32_t before = s->getMissCount();
        s->findShader(0xA401C8E7, 0, p.data(), formats, 0, 0);
        ASSERT_EQ(s->getMissCount(), before + 1);
        SpkgProgram prog;
        std::string why;
        ASSERT_TRUE(mapShaderRequest(*s, requests[before], &prog, &why)) << why;
        plat::gfx::detail::PixelProgram pp;
        const char* bad = nullptr;
        plat::gfx::detail::readPixelProgram(prog.psCode.data(), uint32_t(prog.psCode.size()), &pp, &bad);
        ASSERT_TRUE(pp.drawable) << (bad ? bad : "");
        EXPECT_GE(pp.waterTex[plat::gfx::shade::WATER_TEX_DEPTH], 0);
        EXPECT_TRUE(pp.depthPacked);
    }
}

} // namespace

// The test view's composite (the system technique's pass 7 over the filter
// quad) and combine (program 1068 in the screen technique's slot) map to
// the device's test-view stages, reading the four fragments' slots and the
// small picture with the view's copy.
TEST_F(Mapping, TheTestViewsPassesMapToItsStagesWithTheirSlots) {
    using namespace plat::gfx::shade;
    struct Row {
        const char* what;
        ShaderHandle technique;
        uint32_t pass;
        std::vector<std::pair<uint32_t, uint32_t>> slots;
        uint32_t stage;
        std::vector<uint32_t> textures;   // by sampler
    } const rows[] = {
        {"composite", 0xA583B8BD, 7, {}, FILTER_YUV_COMPOSITE, {741, 743, 746, 745}},
        {"combine", 0x316AD8C1, 0, {{1063, 1068}}, FILTER_YUV_COMBINE, {741, 758}},
    };
    for (const Row& row : rows) {
        std::vector<ShaderEntry> p = params;
        for (const auto& [slot, object] : row.slots) p[slot].mWord = selected(slot, object);
        const uint32_t formats[4] = {s->handleOfIndex(shaderIndex(shobj::kFilterScreenFormat)), 0, 0, 0};
        const uint32_t before = s->getMissCount();
        EXPECT_EQ(s->findShader(row.technique, row.pass, p.data(), formats, 0, 0), nullptr) << row.what;
        ASSERT_EQ(s->getMissCount(), before + 1) << row.what;
        SpkgProgram prog;
        std::string why;
        ASSERT_TRUE(mapShaderRequest(*s, requests[before], &prog, &why)) << row.what << ": " << why;
        plat::gfx::detail::PixelProgram pp;
        const char* bad = nullptr;
        plat::gfx::detail::readPixelProgram(prog.psCode.data(), uint32_t(prog.psCode.size()), &pp, &bad);
        ASSERT_TRUE(pp.drawable) << row.what << ": " << (bad ? bad : "");
        EXPECT_EQ(pp.filterStage, row.stage) << row.what;
        const uint32_t vsWords = prog.vsSummary & 0xFF, samplers = (prog.psSummary >> 8) & 0xF;
        std::vector<uint32_t> textures(samplers);
        for (uint32_t k = 0; k < samplers; ++k) {
            const uint32_t word = prog.params[vsWords + k];
            ASSERT_LT(word & 0xFFF, samplers) << row.what;
            textures[word & 0xFFF] = prog.handles[word >> 22];
        }
        EXPECT_EQ(textures, row.textures) << row.what;
        if (row.stage == FILTER_YUV_COMPOSITE) {
            for (int8_t k = 0; k < 4; ++k) EXPECT_EQ(pp.filterTex[k], k) << row.what;
        }
    }
}
