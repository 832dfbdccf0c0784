// The shadow roles: a square held above a plane under a light straight
// down. The caster pass writes the light's depth into a one-float or
// two-channel map; the plane, lit by the infinite light, receives. Its
// shadowed pixels are those whose vertical line meets the square (worked
// out here from the geometry, not from the device), but within two map
// texels of the square's edge, for one tap, 2 x 2 taps and a variance map,
// also through a view's light mask: the receive pass writes the darkening
// into the mask's red channel, the lit pass reads it at its pixel.
#include "tests/platform/gfx/RasterFixture.h"

#include <algorithm>
#include <cmath>
#include <cstring>

using namespace rastertest;

namespace {

constexpr uint32_t kFrameW = 160, kFrameH = 120, kMap = 64;
// The square: x in [-20, 20], z in [-10, 30], height 20; the light looks
// down from height 100 over x and z in [-80, 80], depth (100 - y) / 200.
constexpr float kX0 = -20, kX1 = 20, kZ0 = -10, kZ1 = 30, kHeight = 20;
constexpr float kTexel = 160.0f / kMap;

struct ShadowVertex {
    float x, y, z, nx, ny, nz, r, g, b, a;
};

struct RasterShadow : Raster {
    void vertexProgram(const std::vector<float>& m) {
        const std::vector<ShadeEntry> vs = {{IN_POSITION, 0, inputValue(3), {}}, {IN_NORMAL, 1, inputValue(3), {}},
                                            {IN_COLOR, 2, inputValue(4), {}},    {MATRIX0, 0, 0, m},
                                            {VS_OPTIONS, 0, kWorldAttrs, {}}};
        const std::vector<content::ShadeInput> in = {{0, kUsagePosition, 0}, {1, kUsageNormal, 0}, {2, kUsageColor, 0}};
        const std::vector<uint32_t> code = content::shadeProgram(false, in, {}, vs);
        VertexShader* v = nullptr;
        ASSERT_EQ(dev->CreateVertexShader(code.data(), &v), D3D_OK);
        keep(v);
        dev->SetVertexShader(v);
        const VertexElement e[] = {{0, 0, 2, 0, 0, 0}, {0, 12, 2, 0, 3, 0}, {0, 24, 3, 0, 10, 0}, {0xFF, 0, 17, 0, 0, 0}};
        declare(e);
    }
    void strip(const ShadowVertex* v) {
        EXPECT_EQ(dev->BeginScene(), D3D_OK);
        EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(ShadowVertex)), D3D_OK);
        EXPECT_EQ(dev->EndScene(), D3D_OK);
    }
    // The caster pass into a map of the format; its texture.
    Texture* casterPass(D3DFORMAT format, uint32_t kind) {
        Texture* map = nullptr;
        EXPECT_EQ(dev->CreateTexture(kMap, kMap, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, &map, nullptr), D3D_OK);
        if (!map) return nullptr;
        keep(map);
        Surface* level = nullptr;
        EXPECT_EQ(map->GetSurfaceLevel(0, &level), D3D_OK);
        keep(level);
        dev->SetRenderTarget(0, level);
        dev->SetDepthStencilSurface(nullptr);
        dev->SetPixelShader(pixelProgram({{SHADOW_CASTER, 0, kind, {}}}, {}));
        const ShadowVertex far[4] = {{-1, 0, 1, 0, 1, 0, 1, 1, 1, 1}, {1, 0, 1, 0, 1, 0, 1, 1, 1, 1},
                                     {-1, 0, -1, 0, 1, 0, 1, 1, 1, 1}, {1, 0, -1, 0, 1, 0, 1, 1, 1, 1}};
        // The far quad first (the map's far depth, 1): clip (x, -z) at depth 1.
        vertexProgram({1, 0, 0, 0, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 1, 1});
        strip(far);
        // World to the light's clip space: x / 80, -z / 80, depth 0.5 - y / 200.
        vertexProgram({1.0f / 80, 0, 0, 0, 0, 0, -1.0f / 200, 0, 0, -1.0f / 80, 0, 0, 0, 0, 0.5f, 1});
        const ShadowVertex sq[4] = {{kX0, kHeight, kZ0, 0, 1, 0, 1, 1, 1, 1}, {kX1, kHeight, kZ0, 0, 1, 0, 1, 1, 1, 1},
                                    {kX0, kHeight, kZ1, 0, 1, 0, 1, 1, 1, 1}, {kX1, kHeight, kZ1, 0, 1, 0, 1, 1, 1, 1}};
        strip(sq);
        return map;
    }
    // The plane y = 0 seen from above, one pixel per unit, receiving. With
    // `masked` the receive pass writes the darkening into a mask's red
    // channel first (its other channels kept), which the lit pass reads.
    // `range` is the block's first row (a cascade's view depth, or with
    // `local` a spot's range from its light), against the view depth 1.
    std::vector<uint32_t> receive(Texture* map, uint32_t value, bool masked = false, bool local = false,
                                  float range = 1e9f) {
        std::vector<ShadeEntry> own = {{SHADOW_RECEIVE, 21, value | (masked ? kShadowToMask : 0u), {}},
                                       {SHADOW_MAP, 1, 0, {}}};
        if (local) own.push_back({SHADOW_LOCAL, 0, 0, {}});
        const ShadowVertex v[4] = {{-80, 0, -60, 0, 1, 0, 1, 1, 1, 1}, {80, 0, -60, 0, 1, 0, 1, 1, 1, 1},
                                   {-80, 0, 60, 0, 1, 0, 1, 1, 1, 1},  {80, 0, 60, 0, 1, 0, 1, 1, 1, 1}};
        Texture* mask = nullptr;
        if (masked) {
            EXPECT_EQ(dev->CreateTexture(kFrameW, kFrameH, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                         &mask, nullptr),
                      D3D_OK);
            if (!mask) return {};
            keep(mask);
            Surface* level = nullptr;
            EXPECT_EQ(mask->GetSurfaceLevel(0, &level), D3D_OK);
            keep(level);
            dev->SetRenderTarget(0, level);
            dev->SetDepthStencilSurface(nullptr);
            dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00u, 1.0f, 0);   // green: another group's darkening
            vertexProgram({1.0f / 80, 0, 0, 0, 0, 0, 0, 0, 0, -1.0f / 60, 0, 0, 0, 0, 0.5f, 1});
            dev->SetPixelShader(pixelProgram(own, {{1, 2}}));
            dev->SetRenderState(D3DRS_COLORWRITEENABLE, 0x1);
            bindMap(map);
            receiverBlock(range);
            strip(v);
            dev->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
        }
        Surface* rt = target(kFrameW, kFrameH);
        dev->SetDepthStencilSurface(nullptr);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        vertexProgram({1.0f / 80, 0, 0, 0, 0, 0, 0, 0, 0, -1.0f / 60, 0, 0, 0, 0, 0.5f, 1});
        if (masked) {
            dev->SetPixelShader(pixelProgram({{PS_BASE, 0, BASE_VERTEX_COLOR, {}},
                                              {LIGHT_SLOT, 0, LIGHT_INFINITE, {}},
                                              {AMBIENT_SH, 12, 0, {}},
                                              {SHADOW_MASK, 2, kShadowMaskGroup0, {}}},
                                             {{2, 2}}));
            dev->SetTexture(2, mask);
            dev->SetSamplerState(2, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
            dev->SetSamplerState(2, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        } else {
            std::vector<ShadeEntry> lit = {{PS_BASE, 0, BASE_VERTEX_COLOR, {}},
                                           {LIGHT_SLOT, 0, LIGHT_INFINITE, {}},
                                           {AMBIENT_SH, 12, 0, {}}};
            lit.insert(lit.end(), own.begin(), own.end());
            dev->SetPixelShader(pixelProgram(lit, {{1, 2}}));
            bindMap(map);
        }
        float slot[12][4] = {};
        slot[1][1] = -1.0f;                                   // travelling down
        slot[2][0] = slot[2][1] = slot[2][2] = 0.75f, slot[2][3] = 1.0f;
        dev->SetPixelShaderConstantF(0, &slot[0][0], 12);
        float ambient[9][4] = {};
        for (int c = 0; c < 3; ++c) ambient[2 + c][3] = 0.25f;
        dev->SetPixelShaderConstantF(12, &ambient[0][0], 9);
        if (!masked) receiverBlock(range);
        strip(v);
        return pixels(rt);
    }
    // The variance blur of a map (seven taps, deviation 1) through a second
    // map: across, then down, as the shadows draw it.
    void blurMap(Texture* map) {
        Texture* temp = nullptr;
        ASSERT_EQ(dev->CreateTexture(kMap, kMap, 1, D3DUSAGE_RENDERTARGET, D3DFMT_G16R16, D3DPOOL_DEFAULT, &temp, nullptr),
                  D3D_OK);
        keep(temp);
        dev->SetVertexDeclaration(decl);
        float block[kShadowBlurRows][4] = {};
        const uint32_t taps = 7;
        std::memcpy(&block[0][0], &taps, 4);
        block[1][2] = block[1][3] = 1.0f;
        double sum = 0.0;
        for (int i = -3; i <= 3; ++i) sum += std::exp(-i * i / 2.0);
        for (int i = -3; i <= 3; ++i)
            block[5 + i][0] = float(i) / kMap, block[16 + i][0] = float(std::exp(-i * i / 2.0) / sum);
        Texture* from[2] = {map, temp};
        Texture* to[2] = {temp, map};
        for (int pass = 0; pass < 2; ++pass) {
            Surface* level = nullptr;
            ASSERT_EQ(to[pass]->GetSurfaceLevel(0, &level), D3D_OK);
            keep(level);
            dev->SetRenderTarget(0, level);
            dev->SetDepthStencilSurface(nullptr);
            use(Raster::vertexProgram({{VS_OPTIONS, 0, kHalfPixel, {}}}),
                pixelProgram({{SHADOW_BLUR, 0, pass ? kShadowBlurVertical : 0u, {}}, {SHADOW_MAP, 0, 0, {}}}, {{0, 2}}));
            dev->SetTexture(0, from[pass]);
            dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
            dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
            dev->SetSamplerState(0, D3DSAMP_ADDRESSU, 3);
            dev->SetSamplerState(0, D3DSAMP_ADDRESSV, 3);
            dev->SetPixelShaderConstantF(0, &block[0][0], kShadowBlurRows);
            quad(1, 1, 1, 1);
        }
        dev->SetTexture(0, nullptr);
    }
    void bindMap(Texture* map) {
        dev->SetTexture(1, map);
        dev->SetSamplerState(1, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        dev->SetSamplerState(1, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    }
    // Added to the receivers' depth in the map (past 1: beyond the map's far plane).
    float depthShift = 0.0f;
    void receiverBlock(float range = 1e9f) {
        float block[26][4] = {};
        block[0][0] = block[0][1] = block[0][2] = range;
        // World to the map: s = x / 160 + 1/2, t = z / 160 + 1/2, z = 1/2 - y / 200.
        const float m[4][4] = {
            {1.0f / 160, 0, 0, 0}, {0, 0, -1.0f / 200, 0}, {0, 1.0f / 160, 0, 0}, {0.5f, 0.5f, 0.5f + depthShift, 1}};
        std::memcpy(block[1], m, sizeof m);
        block[16][0] = block[16][1] = float(kMap), block[16][2] = block[16][3] = 1.0f / kMap;
        block[17][0] = 0.01f, block[17][1] = 1e-4f, block[17][2] = 4.0f;
        block[25][2] = -1.0f;   // the view depth: 1 everywhere, cascade 0
        dev->SetPixelShaderConstantF(21, &block[0][0], 26);
    }
};

int redOf(uint32_t p) { return int((p >> 16) & 255); }

struct ShadowBlurCase {
    uint32_t kind;
    float dispersion;
    bool vertical;
    uint32_t litX, litY, taps;
    float clamp[4], offsets[11], weights[11];
    float out[256];
};
#include "tests/platform/gfx/shadow_blur_golden.inc"

TEST_F(RasterShadow, ASquareShadowsThePlaneBelowItForEachKindOfMap) {
    const struct {
        const char* what;
        D3DFORMAT format;
        uint32_t caster, receive;
        bool masked, blurred = false;
    } kinds[] = {
        {"depth, one tap", D3DFMT_R32F, SHADOW_DEPTH, 0, false},
        {"depth, 2 x 2", D3DFMT_R32F, SHADOW_DEPTH, kShadowPcf, false},
        {"variance", D3DFMT_G16R16, SHADOW_VARIANCE, kShadowVariance, false},
        {"depth, 2 x 2, through the mask", D3DFMT_R32F, SHADOW_DEPTH, kShadowPcf, true},
        {"variance, through the mask", D3DFMT_G16R16, SHADOW_VARIANCE, kShadowVariance, true},
        {"variance, blurred", D3DFMT_G16R16, SHADOW_VARIANCE, kShadowVariance, false, true},
    };
    for (const auto& k : kinds) {
        Texture* map = casterPass(k.format, k.caster);
        ASSERT_NE(map, nullptr);
        if (k.blurred) blurMap(map);
        const std::vector<uint32_t> px = receive(map, k.receive, k.masked);
        ASSERT_EQ(px.size(), size_t(kFrameW * kFrameH)) << k.what;
        uint32_t shadowed = 0, checked = 0;
        for (uint32_t y = 0; y < kFrameH; ++y)
            for (uint32_t x = 0; x < kFrameW; ++x) {
                // The pixel's centre on the plane: x - 80, z = y - 60 (clip y = -z / 60).
                const float wx = float(x) + 0.5f - 80.0f, wz = float(y) + 0.5f - 60.0f;
                const float inside = std::fmin(std::fmin(wx - kX0, kX1 - wx), std::fmin(wz - kZ0, kZ1 - wz));
                // The edge band (and the blur's three texels either side).
                if (std::fabs(inside) < (k.blurred ? 5.0f : 2.0f) * kTexel) continue;
                ++checked;
                const int v = redOf(px[size_t(y) * kFrameW + x]);
                if (inside > 0) {
                    EXPECT_NEAR(v, 64, 2) << k.what << " at " << x << ", " << y;   // ambient only
                    ++shadowed;
                } else {
                    EXPECT_EQ(v, 255) << k.what << " at " << x << ", " << y;   // 0.25 + 0.75, clamped
                }
            }
        EXPECT_GT(shadowed, k.blurred ? 200u : 800u) << k.what;
        EXPECT_GT(checked, 15000u) << k.what;
    }
}

// A spot light's receive (SHADOW_LOCAL): the block's first row is its range
// from the light, which says nothing of the view depth; a plane farther
// from the viewer than that range is still shadowed wherever the map says
// so. A directional receive with the same row stops there (no cascade).
// A plane past the map's far plane (beyond the spot's range) is not
// shadowed by the local receive, though every texel lies nearer.
TEST_F(RasterShadow, ALocalReceiveShadowsBeyondItsRangeInViewDepth) {
    const struct {
        const char* what;
        uint32_t receive;
        bool masked, local;
        float range, depthShift;
        bool shadows;
    } cases[] = {
        {"local, one tap, range below the view depth", 0, false, true, 0.5f, 0.0f, true},
        {"local, 2 x 2, through the mask", kShadowPcf, true, true, 0.5f, 0.0f, true},
        {"local, range beyond", kShadowPcf, false, true, 1e9f, 0.0f, true},
        {"local, past the far plane", kShadowPcf, false, true, 0.5f, 0.6f, false},
        {"local, through the mask, past the far plane", 0, true, true, 1e9f, 0.6f, false},
        {"directional, view depth past the cascade", 0, false, false, 0.5f, 0.0f, false},
        {"directional, through the mask, past the cascade", kShadowPcf, true, false, 0.5f, 0.0f, false},
    };
    for (const auto& c : cases) {
        Texture* map = casterPass(D3DFMT_R32F, SHADOW_DEPTH);
        ASSERT_NE(map, nullptr);
        depthShift = c.depthShift;
        const std::vector<uint32_t> px = receive(map, c.receive, c.masked, c.local, c.range);
        ASSERT_EQ(px.size(), size_t(kFrameW * kFrameH)) << c.what;
        uint32_t dark = 0, wrong = 0;
        for (uint32_t y = 0; y < kFrameH; ++y)
            for (uint32_t x = 0; x < kFrameW; ++x) {
                const float wx = float(x) + 0.5f - 80.0f, wz = float(y) + 0.5f - 60.0f;
                const float inside = std::fmin(std::fmin(wx - kX0, kX1 - wx), std::fmin(wz - kZ0, kZ1 - wz));
                if (std::fabs(inside) < 2.0f * kTexel) continue;
                const int v = redOf(px[size_t(y) * kFrameW + x]);
                const bool shadowed = std::abs(v - 64) <= 2;
                dark += shadowed;
                // Ambient alone under the square, else the full light.
                wrong += shadowed != (c.shadows && inside > 0) || (!shadowed && v != 255);
            }
        EXPECT_EQ(wrong, 0u) << c.what;
        if (c.shadows) {
            EXPECT_GT(dark, 800u) << c.what;
        } else {
            EXPECT_EQ(dark, 0u) << c.what;
        }
    }
}

// One direction of the variance blur over a two-channel map holding one
// texel, against shadow_blur_golden.py: each blur type's taps, both
// directions, the clamp rectangle; green carries half of red.
TEST_F(RasterShadow, TheVarianceBlurSpreadsATexelAsTheScriptDoes) {
    constexpr uint32_t n = 16;
    for (const ShadowBlurCase& c : kShadowBlurGolden) {
        std::vector<uint32_t> texels(n * n, 0);
        texels[c.litY * n + c.litX] = 0x8000u << 16 | 0xFFFFu;   // (r, g) = (1, 1/2)
        Texture* map = texture(n, n, D3DFMT_G16R16, 1, {words(texels)});
        ASSERT_NE(map, nullptr);
        const std::vector<ShadeEntry> vs = {{VS_OPTIONS, 0, kHalfPixel, {}}};
        use(Raster::vertexProgram(vs), pixelProgram({{SHADOW_BLUR, 0, c.vertical ? kShadowBlurVertical : 0u, {}},
                                             {SHADOW_MAP, 0, 0, {}}},
                                            {{0, 2}}));
        dev->SetTexture(0, map);
        dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        dev->SetSamplerState(0, D3DSAMP_ADDRESSU, 3);
        dev->SetSamplerState(0, D3DSAMP_ADDRESSV, 3);
        float block[kShadowBlurRows][4] = {};
        std::memcpy(&block[0][0], &c.taps, 4);
        std::memcpy(block[1], c.clamp, 16);
        for (uint32_t i = 0; i < 11; ++i) block[2 + i][0] = c.offsets[i] / n, block[13 + i][0] = c.weights[i];
        dev->SetPixelShaderConstantF(0, &block[0][0], kShadowBlurRows);
        Surface* rt = target(n, n);
        dev->SetDepthStencilSurface(nullptr);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF123456u, 1.0f, 0);
        quad(1, 1, 1, 1);
        const std::vector<uint32_t> px = pixels(rt);
        int worst = 0;
        size_t at = 0;
        for (size_t i = 0; i < px.size(); ++i) {
            const int r = redOf(px[i]), g = int((px[i] >> 8) & 255);
            const int wr = int(std::lround(255.0 * c.out[i])), wg = int(std::lround(127.5 * c.out[i]));
            const int d = std::max(std::abs(r - wr), std::abs(g - wg));
            if (d > worst) worst = d, at = i;
        }
        EXPECT_LE(worst, 1) << "kind " << c.kind << " dispersion " << c.dispersion << (c.vertical ? " vertical" : "")
                            << " at (" << at % n << ", " << at / n << "): " << redOf(px[at]) << " against "
                            << 255.0 * c.out[at];
    }
}

struct MipChainCase {
    uint32_t w, h, levels;
    const uint32_t* texels;   // level after level
};
#include "tests/platform/gfx/mip_chain_golden.inc"

// A variance map's mip chain as the shadows draw it, against
// mip_chain_golden.py: each level a quad into that level of the map, the
// map itself the source, the level above named by the constant; every
// texel within one step of 16 bits of the mean of its four, both channels.
TEST_F(RasterShadow, TheMipChainDownSamplesEachLevelFromTheOneAbove) {
    for (const MipChainCase& c : {MipChainCase{16, 16, kMipSquareLevels, kMipSquare},
                                  MipChainCase{8, 32, kMipTallLevels, kMipTall}}) {
        Texture* map = nullptr;
        ASSERT_EQ(dev->CreateTexture(c.w, c.h, c.levels, D3DUSAGE_RENDERTARGET, D3DFMT_G16R16, D3DPOOL_DEFAULT, &map,
                                     nullptr),
                  D3D_OK);
        keep(map);
        std::vector<Surface*> level(c.levels);
        for (uint32_t i = 0; i < c.levels; ++i) {
            ASSERT_EQ(map->GetSurfaceLevel(i, &level[i]), D3D_OK);
            keep(level[i]);
        }
        // The first level copied in texel by texel; the levels read back
        // through a plain target of their size.
        Texture* first = texture(c.w, c.h, D3DFMT_G16R16, 1,
                                 {std::vector<uint8_t>(reinterpret_cast<const uint8_t*>(c.texels),
                                                       reinterpret_cast<const uint8_t*>(c.texels + size_t(c.w) * c.h))});
        ASSERT_NE(first, nullptr);
        dev->SetRenderTarget(0, level[0]);
        dev->SetDepthStencilSurface(nullptr);
        use(Raster::vertexProgram({{VS_OPTIONS, 0, kHalfPixel, {}}}),
            pixelProgram({{PS_BASE, 0, BASE_TEXTURE, {}}, {TEXTURE0, 0, kTexAsStored, {}}}, {{0, 2}}));
        dev->SetTexture(0, first);
        dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        quad(1, 1, 1, 1);
        const auto readBack = [&](uint32_t i, uint32_t w, uint32_t h) {
            Surface* plain = nullptr;
            EXPECT_EQ(dev->CreateRenderTarget(w, h, D3DFMT_G16R16, D3DMULTISAMPLE_NONE, 0, 1, &plain, nullptr), D3D_OK);
            if (!plain) return std::vector<uint32_t>{};
            keep(plain);
            EXPECT_EQ(dev->StretchRect(level[i], nullptr, plain, nullptr, D3DTEXF_POINT), D3D_OK);
            return pixels(plain);
        };
        EXPECT_EQ(readBack(0, c.w, c.h), std::vector<uint32_t>(c.texels, c.texels + size_t(c.w) * c.h));
        use(Raster::vertexProgram({{VS_OPTIONS, 0, kHalfPixel, {}}}),
            pixelProgram({{PS_BASE, 0, BASE_TEXTURE, {}}, {TEXTURE0, 0, kTexAsStored, {}}, {TEXTURE_LEVEL, 0, 0, {}}},
                         {{0, 2}}));
        dev->SetTexture(0, map);
        dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        dev->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);   // the level constant holds whatever the filter
        dev->SetSamplerState(0, D3DSAMP_ADDRESSU, 3);
        dev->SetSamplerState(0, D3DSAMP_ADDRESSV, 3);
        dev->SetDepthStencilSurface(nullptr);
        size_t at = size_t(c.w) * c.h;
        for (uint32_t i = 1; i < c.levels; ++i) {
            const uint32_t w = std::max(1u, c.w >> i), h = std::max(1u, c.h >> i);
            dev->SetRenderTarget(0, level[i]);
            const float source[4] = {float(i - 1), 0, 0, 0};
            dev->SetPixelShaderConstantF(0, source, 1);
            quad(1, 1, 1, 1);
            const std::vector<uint32_t> px = readBack(i, w, h);
            ASSERT_EQ(px.size(), size_t(w) * h);
            int worst = 0;
            size_t where = 0;
            for (size_t k = 0; k < px.size(); ++k)
                for (int ch = 0; ch < 2; ++ch) {
                    const int d = std::abs(int(px[k] >> (16 * ch) & 0xFFFF) - int(c.texels[at + k] >> (16 * ch) & 0xFFFF));
                    if (d > worst) worst = d, where = k;
                }
            EXPECT_LE(worst, 1) << c.w << "x" << c.h << " level " << i << " at (" << where % w << ", " << where / w
                                << "): " << std::hex << px[where] << " against " << c.texels[at + where];
            at += px.size();
        }
        dev->SetTexture(0, nullptr);
    }
}

TEST_F(RasterShadow, ShadowProgramsCheckTheirEntries) {
    const struct {
        const char* what;
        std::vector<ShadeEntry> e;
    } cases[] = {
        {"caster kind", {{SHADOW_CASTER, 0, 4, {}}}},
        {"caster with light", {{SHADOW_CASTER, 0, SHADOW_DEPTH, {}}, {LIGHT_SLOT, 0, LIGHT_INFINITE, {}}}},
        {"receive without lit", {{PS_BASE, 0, BASE_VERTEX_COLOR, {}}, {SHADOW_RECEIVE, 0, 0, {}}, {SHADOW_MAP, 1, 0, {}}}},
        {"receive without map",
         {{PS_BASE, 0, BASE_VERTEX_COLOR, {}}, {LIGHT_SLOT, 0, LIGHT_INFINITE, {}}, {SHADOW_RECEIVE, 12, 0, {}}}},
        {"receive's slot",
         {{PS_BASE, 0, BASE_VERTEX_COLOR, {}}, {LIGHT_SLOT, 0, LIGHT_INFINITE, {}}, {SHADOW_RECEIVE, 12, 1, {}},
          {SHADOW_MAP, 1, 0, {}}}},
        {"receive options",
         {{PS_BASE, 0, BASE_VERTEX_COLOR, {}}, {LIGHT_SLOT, 0, LIGHT_INFINITE, {}}, {SHADOW_RECEIVE, 12, 0x100, {}},
          {SHADOW_MAP, 1, 0, {}}}},
        {"mask writer lit",
         {{PS_BASE, 0, BASE_VERTEX_COLOR, {}}, {LIGHT_SLOT, 0, LIGHT_INFINITE, {}},
          {SHADOW_RECEIVE, 12, kShadowToMask, {}}, {SHADOW_MAP, 1, 0, {}}}},
        {"mask without lit", {{PS_BASE, 0, BASE_VERTEX_COLOR, {}}, {SHADOW_MASK, 1, kShadowMaskGroup0, {}}}},
        {"mask without group",
         {{PS_BASE, 0, BASE_VERTEX_COLOR, {}}, {LIGHT_SLOT, 0, LIGHT_INFINITE, {}}, {SHADOW_MASK, 1, 0, {}}}},
        {"mask's slot",
         {{PS_BASE, 0, BASE_VERTEX_COLOR, {}}, {LIGHT_SLOT, 0, LIGHT_INFINITE, {}},
          {SHADOW_MASK, 1, 1 | kShadowMaskGroup0, {}}}},
        {"blur without map", {{SHADOW_BLUR, 0, 0, {}}}},
        {"blur options", {{SHADOW_BLUR, 0, 0x200, {}}, {SHADOW_MAP, 1, 0, {}}}},
        {"blur with lit", {{SHADOW_BLUR, 0, 0, {}}, {SHADOW_MAP, 1, 0, {}}, {LIGHT_SLOT, 24, LIGHT_INFINITE, {}}}},
        {"blur block past the registers", {{SHADOW_BLUR, kPixelShaderConstants - 8, 0, {}}, {SHADOW_MAP, 1, 0, {}}}},
        {"texture level without texture 0", {{PS_BASE, 0, BASE_VERTEX_COLOR, {}}, {TEXTURE_LEVEL, 0, 0, {}}}},
        {"local without receive", {{PS_BASE, 0, BASE_VERTEX_COLOR, {}}, {LIGHT_SLOT, 0, LIGHT_INFINITE, {}},
                                   {SHADOW_LOCAL, 0, 0, {}}}},
        {"local options",
         {{PS_BASE, 0, BASE_VERTEX_COLOR, {}}, {LIGHT_SLOT, 0, LIGHT_INFINITE, {}}, {SHADOW_RECEIVE, 12, 0, {}},
          {SHADOW_MAP, 1, 0, {}}, {SHADOW_LOCAL, 0, 1, {}}}},
        {"local with cascades",
         {{PS_BASE, 0, BASE_VERTEX_COLOR, {}}, {LIGHT_SLOT, 0, LIGHT_INFINITE, {}},
          {SHADOW_RECEIVE, 12, kShadowCascades3, {}}, {SHADOW_MAP, 1, 0, {}}, {SHADOW_LOCAL, 0, 0, {}}}},
        {"local cube", {{SHADOW_RECEIVE, 12, kShadowToMask | kShadowCube, {}}, {SHADOW_MAP, 1, 0, {}},
                        {SHADOW_LOCAL, 0, 0, {}}}},
    };
    useColour();
    target(4, 4);
    for (const auto& c : cases) EXPECT_TRUE(skipsDraw(c.e, {{1, 2}})) << c.what;
}

} // namespace

// The deferred receiver: one screen quad over the scene's depth (an 8-bit
// texture holding the packed depth of the plane, 1/2; its left columns
// the cleared 1) puts the scene point under each pixel back together from
// the inverse view-projection rows and writes the same darkening into the
// mask as the plane's own receive pass: where the square's shadow falls,
// outside the edge band, and nothing where the depth is cleared.
TEST_F(RasterShadow, TheDeferredReceiverShadowsTheScenePointUnderEachPixel) {
    Texture* map = casterPass(D3DFMT_R32F, SHADOW_DEPTH);
    ASSERT_NE(map, nullptr);
    constexpr uint32_t kCleared = 12;
    std::vector<uint32_t> depth(size_t(kFrameW) * kFrameH, 0xFF000000u | uint32_t(0.5 * 0xFFFFFF));
    for (uint32_t y = 0; y < kFrameH; ++y)
        for (uint32_t x = 0; x < kCleared; ++x) depth[size_t(y) * kFrameW + x] = 0xFFFFFFFFu;
    Texture* scene = texture(kFrameW, kFrameH, D3DFMT_A8R8G8B8, 1, {words(depth)});
    ASSERT_NE(scene, nullptr);
    Surface* rt = target(kFrameW, kFrameH);
    dev->SetDepthStencilSurface(nullptr);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00u, 1.0f, 0);   // green: another group's darkening
    use(Raster::vertexProgram({{VS_OPTIONS, 0, kHalfPixel, {}}}),
        pixelProgram({{SHADOW_RECEIVE, 21, kShadowToMask | kShadowDeferred, {}},
                      {SHADOW_MAP, 1, 0, {}},
                      {MASK_DEPTH, 0, kDepth24, {}}},
                     {{0, 2}, {1, 2}}));
    bindMap(map);
    dev->SetTexture(0, scene);
    dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    receiverBlock();
    // The camera block after the view rows: clip (x, y) to the plane's
    // (80 x, 0, -60 y), the same place the plane's own pass puts there.
    float rows[20][4] = {};
    rows[3][2] = -1.0f;   // the view rows again: depth 1 everywhere, cascade 0
    rows[16][0] = 80.0f, rows[17][2] = -60.0f, rows[19][3] = 1.0f;
    dev->SetPixelShaderConstantF(21 + 22, &rows[0][0], 20);
    dev->SetRenderState(D3DRS_COLORWRITEENABLE, 0x1);
    quad(1, 1, 1, 1);
    dev->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
    dev->SetTexture(0, nullptr);
    const std::vector<uint32_t> px = pixels(rt);
    ASSERT_EQ(px.size(), size_t(kFrameW * kFrameH));
    uint32_t shadowed = 0, checked = 0;
    for (uint32_t y = 0; y < kFrameH; ++y)
        for (uint32_t x = 0; x < kFrameW; ++x) {
            const uint32_t p = px[size_t(y) * kFrameW + x];
            EXPECT_EQ((p >> 8) & 255, 255u) << x << ", " << y;   // the other channel kept
            const float wx = float(x) + 0.5f - 80.0f, wz = float(y) + 0.5f - 60.0f;
            const float inside = std::fmin(std::fmin(wx - kX0, kX1 - wx), std::fmin(wz - kZ0, kZ1 - wz));
            if (x >= kCleared && std::fabs(inside) < 2.0f * kTexel) continue;
            ++checked;
            const int v = redOf(p);
            if (x >= kCleared && inside > 0) {
                EXPECT_EQ(v, 255) << x << ", " << y;
                ++shadowed;
            } else {
                EXPECT_EQ(v, 0) << x << ", " << y;
            }
        }
    EXPECT_GT(shadowed, 800u);
    EXPECT_GT(checked, 15000u);
}
