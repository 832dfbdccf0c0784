// The fog's screen passes over a 64 x 36 scene of known depths against
// golden/fog_screen.py: the colour fog's kinds, height kinds, range and
// view depth and table through the alpha blend, the scattering's two
// passes (added, then alpha blended); a texel without a scene point (or
// with the cleared depth) keeps its colour; the role's entries are checked
// at creation.
#include "tests/platform/gfx/RasterFixture.h"

using namespace rastertest;

namespace {

struct FogScreenSample {
    int x, y;
    uint32_t out;
};
struct FogScreenCase {
    const char* name;
    uint32_t value;
    float block[kFogScreenRows * 4];
    FogScreenSample px[12 * 16];
};
struct FogScatterMeshCase {
    const char* name;
    float range;
    float block[48];   // the scattering block's first four rows, the view rows, the inverse view's
    uint32_t out;
};
#include "tests/platform/gfx/golden/fog_screen.inc"

struct RasterFogScreen : Raster {
    Surface* scene() {
        Surface* rt = target(kFogScreenW, kFogScreenH);
        dev->SetDepthStencilSurface(nullptr);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, kFogScreenBase, 1.0f, 0);
        std::vector<uint8_t> z(sizeof kFogScreenDepth);
        std::memcpy(z.data(), kFogScreenDepth, z.size());
        dev->SetTexture(0, texture(kFogScreenW, kFogScreenH, D3DFMT_R32F, 1, {z}));
        std::vector<uint8_t> t(64);
        std::memcpy(t.data(), kFogScreenTable, 64);
        dev->SetTexture(1, texture(16, 1, D3DFMT_A8R8G8B8, 1, {t}));
        for (uint32_t s = 0; s < 2; ++s) {
            dev->SetSamplerState(s, D3DSAMP_MAGFILTER, s ? D3DTEXF_LINEAR : D3DTEXF_POINT);
            dev->SetSamplerState(s, D3DSAMP_MINFILTER, s ? D3DTEXF_LINEAR : D3DTEXF_POINT);
            dev->SetSamplerState(s, D3DSAMP_ADDRESSU, 3);
            dev->SetSamplerState(s, D3DSAMP_ADDRESSV, 3);
        }
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
        return rt;
    }
    void pass(uint32_t value, const float* block, bool added) {
        std::vector<ShadeEntry> p = {{FOG_SCREEN, 0, value, {}}, {FOG_DEPTH, 0, 0, {}}};
        if (value & (kFogCurve | kFogColours)) p.push_back({FOG_TABLE, 1, 0, {}});
        use(vertexProgram(), pixelProgram(p));
        dev->SetPixelShaderConstantF(0, block, kFogScreenRows);
        dev->SetRenderState(D3DRS_SRCBLEND, added ? 2 : 5);
        dev->SetRenderState(D3DRS_DESTBLEND, added ? 2 : 6);
        quad(0, 0, 0, 0);
    }
    std::vector<uint32_t> drawCase(const FogScreenCase& c) {
        Surface* rt = scene();
        if (c.value & kFogScatterFirst) {
            pass(c.value, c.block, true);
            pass(kFogScatterSecond, c.block, false);
        } else {
            pass(c.value, c.block, false);
        }
        return pixels(rt);
    }
};

TEST_F(RasterFogScreen, EachPassMatchesTheScriptOverTheScene) {
    for (const FogScreenCase& c : kFogScreenCases) {
        const std::vector<uint32_t> px = drawCase(c);
        ASSERT_EQ(px.size(), size_t(kFogScreenW) * kFogScreenH) << c.name;
        int changed = 0;
        for (const FogScreenSample& s : c.px) {
            const uint32_t got = px[size_t(s.y) * kFogScreenW + size_t(s.x)];
            EXPECT_LE(diff(got, s.out), 2) << c.name << " at " << s.x << ", " << s.y << ": " << std::hex << got
                                            << " against " << s.out;
            changed += s.out != kFogScreenBase;
        }
        // Each case fogs most of the scene, so a pass that drew nothing fails.
        EXPECT_GT(changed, 100) << c.name;
    }
}

TEST_F(RasterFogScreen, ATexelWithoutASceneKeepsItsColourAtEveryPass) {
    for (const FogScreenCase& c : kFogScreenCases) {
        const std::vector<uint32_t> px = drawCase(c);
        for (uint32_t y = 0; y < kFogScreenH; ++y) EXPECT_EQ(px[size_t(y) * kFogScreenW + 5], kFogScreenBase) << c.name;
        // The last rows hold the cleared depth: nothing was drawn there.
        for (uint32_t y = kFogScreenH - 3; y < kFogScreenH; ++y)
            for (uint32_t x = 0; x < kFogScreenW; x += 7)
                EXPECT_EQ(px[size_t(y) * kFogScreenW + x], kFogScreenBase) << c.name << " at " << x << ", " << y;
    }
}

// The scattering fog on a mesh: a square with its corners at one range from
// the eye is one colour, its extinction and in-scattering at that range.
TEST_F(RasterFogScreen, AScatteringFoggedMeshFadesByItsRange) {
    for (const FogScatterMeshCase& c : kFogScatterMeshCases) {
        const float* E = c.block + 44;
        const float s = c.range * 0.6f;
        // Corners (+-s, +-s, ...) put on the sphere of the case's range.
        const float h = std::sqrt(c.range * c.range - 2.0f * s * s);
        const float m[16] = {1 / s, 0, 0, 0, 0, 1 / s, 0, 0, 0, 0, 0, 0, -E[0] / s, -E[1] / s, 0.5f, 1};
        std::vector<ShadeEntry> v = {{IN_POSITION, 0, 3, {}}, {IN_COLOR, 1, 4, {}}, {FOG_VERTEX, 0, FOG_SCATTER, {}}};
        ShadeEntry mx{MATRIX0, 0, 0, {}};
        mx.literal.assign(m, m + 16);
        v.push_back(mx);
        const std::vector<uint32_t> code = content::shadeProgram(false, content::standardInputs(), {}, v);
        VertexShader* vs = nullptr;
        ASSERT_EQ(dev->CreateVertexShader(code.data(), &vs), D3D_OK);
        keep(vs);
        use(vs, pixelProgram({{PS_BASE, 0, BASE_VERTEX_COLOR, {}}, {FOG_PIXEL, 0, kFogScatter, {}}}));
        dev->SetVertexShaderConstantF(0, c.block, 12);
        dev->SetPixelShaderConstantF(0, c.block, 4);
        Surface* rt = target(8, 4);
        dev->SetDepthStencilSurface(nullptr);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x12345678u, 1.0f, 0);
        auto at = [&](float x, float y) {
            return V{E[0] + x, E[1] + y, E[2] + h, 1, 0.2f, 0.45f, 0.7f, 1, 0, 0};
        };
        draw(D3DPT_TRIANGLESTRIP, {at(-s, s), at(s, s), at(-s, -s), at(s, -s)});
        for (uint32_t p : pixels(rt)) EXPECT_LE(diff(p, c.out), 1) << c.name << ": " << std::hex << p << " against " << c.out;
    }
}

TEST_F(RasterFogScreen, TheDeviceRefusesBlocksItCannotDraw) {
    struct Row {
        const char* name;
        bool skipped;
        std::vector<ShadeEntry> entries;
    };
    const std::vector<Row> rows = {
        {"colour fog with view depth", false, {{FOG_SCREEN, 0, FOG_LINEAR, {}}, {FOG_DEPTH, 0, 0, {}}}},
        {"the second scattering pass", false, {{FOG_SCREEN, 0, kFogScatterSecond, {}}, {FOG_DEPTH, 0, 0, {}}}},
        {"without the depth", true, {{FOG_SCREEN, 0, FOG_LINEAR, {}}}},
        {"the depth without the pass", true, {{PS_BASE, 0, BASE_VERTEX_COLOR, {}}, {FOG_DEPTH, 0, 0, {}}}},
        {"both scattering passes", true, {{FOG_SCREEN, 0, kFogScatterFirst | kFogScatterSecond, {}}, {FOG_DEPTH, 0, 0, {}}}},
        {"scattering with a kind", true, {{FOG_SCREEN, 0, kFogScatterFirst | FOG_EXP, {}}, {FOG_DEPTH, 0, 0, {}}}},
        {"the sky's kind", true, {{FOG_SCREEN, 0, FOG_SKY, {}}, {FOG_DEPTH, 0, 0, {}}}},
        {"the curve without its table", true, {{FOG_SCREEN, 0, FOG_CURVE_TABLE | kFogCurve, {}}, {FOG_DEPTH, 0, 0, {}}}},
        {"block past the registers", true,
         {{FOG_SCREEN, kPixelShaderConstants - kFogScreenRows + 1, FOG_LINEAR, {}}, {FOG_DEPTH, 0, 0, {}}}},
        {"with a texture", true, {{FOG_SCREEN, 0, FOG_LINEAR, {}}, {FOG_DEPTH, 0, 0, {}}, {TEXTURE0, 1, 0, {}}}},
    };
    for (const Row& r : rows) EXPECT_EQ(skipsDraw(r.entries, {{0, 2}, {1, 2}}), r.skipped) << r.name;
}

} // namespace
