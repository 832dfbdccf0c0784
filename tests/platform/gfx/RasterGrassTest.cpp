// The grass role: blade vertices from their compressed roots through the
// blade table, a directional and a point wind at two phases and a point
// mark, against an independent script; each vertex drawn as a point whose
// pixel shows where it went, its colour the blade's ramp, and that ramp
// again under an infinite light and an ambient term by the blade's normal;
// the point map's points at the blades' roots holding the darkening of a
// shadow map there, and a blade's light darkened where its place lands in
// a mask read through the point map's rows; camera-facing quads swung in
// their own plane or swaying as fixed ones.
#include "tests/platform/gfx/RasterFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace rastertest {
namespace {
#include "grass_stage_golden.inc"
#include "point_map_texel_golden.inc"

struct RasterGrass : Raster {};

// The script's constants (golden_grass_stage.py's), registers from c8.
void grassConstants(Device* dev, float phase) {
    float C[kGrassRows][4] = {};
    auto set = [&](uint32_t r, float a, float b, float c, float d) { C[r][0] = a, C[r][1] = b, C[r][2] = c, C[r][3] = d; };
    set(0, 200, 1, 200, 0);
    set(1, -100, 0, -100, 0);
    for (int i = 0; i < 16; ++i) {
        const int k = i % 8, row = k / 2;
        const float side = k % 2 == 0 ? 1.0f : -1.0f;
        set(2 + i, side * 2.0f + float(row) * 3.0f * (i < 8 ? 1.0f : -1.0f), float(row) * 5.0f, float(row) * 1.5f,
            float(row) / 3.0f);
        set(18 + i, side * 0.3f, 1.0f, -0.5f + 0.2f * float(row) + 0.4f * float(i / 8), 0);
        set(50 + i, 1.0f - float(k % 2), 1.0f - float(row) / 3.0f, 0, 0);
    }
    set(66, 150, 1, phase, 0);
    set(68, 0.2f, 0.5f, 0.1f, 1);
    set(69, 0.3f, 0.3f, 0.1f, 0);
    set(71, 1, 0, 0, 0);
    set(73, 1, 2, 2, 0);
    set(74, 6, 0.05f, phase, 0);
    set(82, 1, 0, 0, 0);
    set(75, 8, 0.1f, 2 * phase, 0);
    set(83, 30, 0, -20, 60);
    set(98, 0, 1, 1, 0);
    set(99, 0.5f, 0.5f, 0.4f, 0);
    set(107, -50, 0, 50, 30);
    dev->SetVertexShaderConstantF(8, &C[0][0], kGrassRows);
    // World to clip: x / 125 across, z / 125 up.
    const float m[16] = {0.008f, 0, 0, 0, 0, 0, 0, 0, 0, 0.008f, 0, 0, 0, 0, 0.5f, 1};
    dev->SetVertexShaderConstantF(4, m, 4);
}

// The lit pixel program of the colour passes (the light and ambient at c0
// and c12, as BladesTakeTheLightsByTheirNormals sets them).
void lightConstants(Device* dev) {
    float slot[12][4] = {};
    slot[1][0] = 0.3f, slot[1][1] = -1.0f, slot[1][2] = 0.5f;
    slot[2][0] = 0.6f, slot[2][1] = 0.55f, slot[2][2] = 0.5f, slot[2][3] = 1.0f;
    float ambient[9][4] = {};
    ambient[2][3] = 0.2f, ambient[3][3] = 0.25f, ambient[4][3] = 0.3f;
    dev->SetPixelShaderConstantF(0, &slot[0][0], 12);
    dev->SetPixelShaderConstantF(12, &ambient[0][0], 9);
}

// The point each case's vertex became: its place and colour.
struct Found {
    int at = -1;
    uint32_t colour = 0;
};
Found drawCase(Raster& r, Surface* t, const GrassStageCase& c) {
    grassConstants(r.dev, c.phase);
    r.dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    r.draw(D3DPT_POINTLIST, {{c.in[0], c.in[1], c.in[2], c.in[3], 0, 0, 0, 0, 0, 0}});
    const std::vector<uint32_t> px = r.pixels(t);
    Found f;
    for (size_t i = 0; i < px.size(); ++i)
        if (px[i]) f.at = int(i), f.colour = px[i];
    return f;
}
void expectColour(uint32_t got, const float* want, const char* what, float phase, float root) {
    EXPECT_NEAR(float((got >> 16) & 0xFF), want[0] * 255.0f, 1.5f) << what << " " << phase << " root " << root;
    EXPECT_NEAR(float((got >> 8) & 0xFF), want[1] * 255.0f, 1.5f) << what << " " << phase << " root " << root;
    EXPECT_NEAR(float(got & 0xFF), want[2] * 255.0f, 1.5f) << what << " " << phase << " root " << root;
}

TEST_F(RasterGrass, BladeVerticesSwayAsTheScriptSays) {
    VertexShader* vs = vertexProgram({{GRASS, 8, kGrassCompressed | kGrassBlades, {}}, {MATRIX0, 4, 0, {}}});
    use(vs, pixelProgram({{PS_BASE, 0, BASE_VERTEX_COLOR, {}}}));
    Surface* t = target(64, 64);
    for (const GrassStageCase& c : kGrassStage) {
        const Found f = drawCase(*this, t, c);
        ASSERT_GE(f.at, 0) << c.in[0] << " " << c.in[3];
        const float wantX = (c.world[0] * 0.008f + 1.0f) * 32.0f, wantY = (1.0f - c.world[2] * 0.008f) * 32.0f;
        EXPECT_NEAR(float(f.at % 64) + 0.5f, wantX, 1.0f) << c.phase << " root " << c.in[0] << " corner " << c.in[3];
        EXPECT_NEAR(float(f.at / 64) + 0.5f, wantY, 1.0f) << c.phase << " root " << c.in[0] << " corner " << c.in[3];
        expectColour(f.colour, c.colour, "ramp", c.phase, c.in[0]);
    }
}

// The blade's normal reaches the lit role: an infinite light (balance 0)
// and the ambient's constant band, as the script has them.
TEST_F(RasterGrass, BladesTakeTheLightsByTheirNormals) {
    VertexShader* vs = vertexProgram(
        {{GRASS, 8, kGrassCompressed | kGrassBlades, {}}, {MATRIX0, 4, 0, {}}, {VS_OPTIONS, 0, kWorldAttrs, {}}});
    use(vs, pixelProgram({{PS_BASE, 0, BASE_VERTEX_COLOR, {}}, {LIGHT_SLOT, 0, LIGHT_INFINITE, {}}, {AMBIENT_SH, 12, 0, {}}}));
    lightConstants(dev);
    Surface* t = target(64, 64);
    int dimmer = 0;
    for (const GrassStageCase& c : kGrassStage) {
        const Found f = drawCase(*this, t, c);
        ASSERT_GE(f.at, 0) << c.in[0] << " " << c.in[3];
        expectColour(f.colour, c.lit, "lit", c.phase, c.in[0]);
        if (c.lit[1] < c.colour[1] - 0.05f) ++dimmer;
    }
    // The light does not simply pass the ramp through.
    EXPECT_GT(dimmer, 0);
}


// The point map's pass: each root a point through the map's rows (here
// the view's), its texel the darkening of a two-texel shadow map whose
// left texel (world x below -30) shadows; nothing else is written.
TEST_F(RasterGrass, ThePointMapHoldsTheShadowAtEachBladesRoot) {
    VertexShader* vs = vertexProgram(
        {{GRASS, 8, kGrassCompressed | kGrassRoot, {}}, {MATRIX0, 4, 0, {}}, {VS_OPTIONS, 0, kWorldAttrs, {}}});
    use(vs, pixelProgram({{SHADOW_RECEIVE, 0, kShadowToMask, {}}, {SHADOW_MAP, 0, 0, {}}}));
    float sh[kShadowReceiveRows][4] = {};
    sh[0][0] = 1e9f;                                                   // one cascade, every depth
    sh[1][0] = 1.0f / 140.0f;                                          // s = (x + 100) / 140
    sh[4][0] = 100.0f / 140.0f, sh[4][1] = 0.5f, sh[4][2] = 0.5f, sh[4][3] = 1.0f;   // t 1/2, z 1/2
    sh[16][0] = 2, sh[16][1] = 1, sh[16][2] = 0.5f, sh[16][3] = 1;
    for (int i = 0; i < 4; ++i) sh[22 + i][i] = 1.0f;                  // the camera's view: identity
    dev->SetPixelShaderConstantF(0, &sh[0][0], kShadowReceiveRows);
    Texture* map = texture(2, 1, D3DFMT_A8R8G8B8, 1, {words({0xFF333333u, 0xFFFFFFFFu})});
    dev->SetTexture(0, map);
    dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    Surface* t = target(64, 64);
    grassConstants(dev, 0.0f);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    std::vector<V> roots;
    for (const GrassStageCase& c : kGrassStage)
        if (c.phase == 0.0f && c.in[3] == 0) roots.push_back({c.in[0], c.in[1], c.in[2], 0, 0, 0, 0, 0, 0, 0});
    ASSERT_EQ(roots.size(), 4u);
    draw(D3DPT_POINTLIST, roots);
    const std::vector<uint32_t> px = pixels(t);
    int shadowed = 0, written = 0;
    for (const GrassStageCase& c : kGrassStage) {
        if (c.phase != 0.0f || c.in[3] != 0) continue;
        // The point's pixel: within one of the root's place.
        const float x = (c.root[0] * 0.008f + 1.0f) * 32.0f, y = (1.0f - c.root[2] * 0.008f) * 32.0f;
        uint32_t got = 0;
        for (int py = int(y) - 1; py <= int(y) + 1; ++py)
            for (int px0 = int(x) - 1; px0 <= int(x) + 1; ++px0) got = std::max(got, (px[size_t(py) * 64 + size_t(px0)] >> 16) & 0xFF);
        const bool dark = c.root[0] < -30.0f;
        EXPECT_EQ(got, dark ? 255u : 0u) << "root x " << c.root[0];
        shadowed += dark;
    }
    for (uint32_t v : px) written += (v & 0xFFFFFF) != 0;
    EXPECT_EQ(shadowed, 2);
    EXPECT_EQ(written, shadowed);
}

// The colour pass in a point-map mode: the infinite light's direct part
// darkened by the mask where the vertex's world place lands through the
// mask's rows, s = 1/2 + (x + 40) / 100 (not where it is on the screen):
// the mask's left texel darkens whole, its right one not at all.
TEST_F(RasterGrass, BladesReadTheirShadowWhereThePointMapsRowsPlaceThem) {
    VertexShader* vs = vertexProgram(
        {{GRASS, 8, kGrassCompressed | kGrassBlades, {}}, {MATRIX0, 4, 0, {}}, {VS_OPTIONS, 0, kWorldAttrs, {}}});
    use(vs, pixelProgram({{PS_BASE, 0, BASE_VERTEX_COLOR, {}},
                          {LIGHT_SLOT, 0, LIGHT_INFINITE, {}},
                          {AMBIENT_SH, 12, 0, {}},
                          {SHADOW_MASK, 1, 0 | kShadowMaskGroup0, {}},
                          {SHADOW_MASK_PROJECTION, 30, 0, {}}}));
    lightConstants(dev);
    const float rows[16] = {0.02f, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.8f, 0, 0, 1};
    dev->SetPixelShaderConstantF(30, rows, 4);
    Texture* mask = texture(2, 1, D3DFMT_A8R8G8B8, 1, {words({0xFFFFFFFFu, 0xFF000000u})});
    dev->SetTexture(1, mask);
    dev->SetSamplerState(1, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    dev->SetSamplerState(1, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    Surface* t = target(64, 64);
    int shaded = 0, lit = 0;
    for (const GrassStageCase& c : kGrassStage) {
        const float at = 0.5f + (c.world[0] + 40.0f) / 100.0f;
        if (std::fabs(at - 0.5f) < 0.01f) continue;
        const Found f = drawCase(*this, t, c);
        ASSERT_GE(f.at, 0) << c.in[0] << " " << c.in[3];
        const bool dark = at >= 0.0f && at < 0.5f;
        expectColour(f.colour, dark ? c.shaded : c.lit, dark ? "shaded" : "lit", c.phase, c.in[0]);
        (dark ? shaded : lit) += 1;
    }
    EXPECT_GT(shaded, 0);
    EXPECT_GT(lit, 0);
}


// The point map holds one texel a blade: the point-map pass draws each
// root into the texel point_map_texel_golden.py names, and a blade's vertex
// (here its tip, which lands elsewhere) reads exactly that texel: darkened
// when it alone is dark, lit when every other is; a root outside the map
// or behind its rows reads none.
TEST_F(RasterGrass, EachBladeReadsTheTexelItsRootWasDrawnInto) {
    VertexShader* points = vertexProgram({{GRASS, 8, kGrassCompressed | kGrassRoot, {}}, {MATRIX0, 142, 0, {}}});
    VertexShader* blades = vertexProgram({{GRASS, 8, kGrassCompressed | kGrassBlades, {}},
                                          {MATRIX0, 4, 0, {}},
                                          {POINT_MAP_TEXEL, 140, 0, {}},
                                          {VS_OPTIONS, 0, kWorldAttrs, {}}});
    PixelShader* white = pixelProgram({{PS_BASE, 0, BASE_CONST_COLOR, {}}, {CONST_COLOR, 0, 0, {1, 1, 1, 1}}});
    PixelShader* reader = pixelProgram({{PS_BASE, 0, BASE_VERTEX_COLOR, {}},
                                        {LIGHT_SLOT, 0, LIGHT_INFINITE, {}},
                                        {AMBIENT_SH, 12, 0, {}},
                                        {SHADOW_MASK, 1, 0 | kShadowMaskGroup0, {}},
                                        {SHADOW_MASK_TEXEL, 0, 0, {}}});
    Surface* maps[2] = {target(kPointMapSizes[0], kPointMapSizes[0]), target(kPointMapSizes[1], kPointMapSizes[1])};
    Surface* screen = target(64, 64);
    int inside = 0, outside = 0;
    for (const PointMapTexelCase& c : kPointMapTexel) {
        const uint32_t size = kPointMapSizes[c.map];
        const float h = float(size) / 2.0f;
        grassConstants(dev, 0.0f);
        const float block[8] = {100.0f, -1.0f / float(size), -1.0f / float(size), 0.0f, h, h, 1.0f / h, 1.0f / h};
        dev->SetVertexShaderConstantF(140, block, 2);
        dev->SetVertexShaderConstantF(142, kPointMapRows[c.map], 4);
        const V v{float(c.in[0]), float(c.in[1]), float(c.in[2]), float(c.in[3]), 0, 0, 0, 0, 0, 0};
        // The point-map pass: the root's point.
        dev->SetRenderTarget(0, maps[c.map]);
        dev->SetVertexShader(points);
        dev->SetPixelShader(white);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        draw(D3DPT_POINTLIST, {v});
        const std::vector<uint32_t> m = pixels(maps[c.map]);
        int at = -1;
        for (size_t i = 0; i < m.size(); ++i)
            if (m[i]) at = int(i);
        EXPECT_EQ(float(at), c.texel) << c.map << ": " << c.in[0] << " " << c.in[2];
        // The colour pass: the tip under masks dark at that texel alone, and
        // everywhere but there.
        // Mask 0 clear, 1 dark at the texel alone, 2 dark everywhere but there.
        const auto tip = [&](int kind) {
            constexpr uint32_t kDark = 0xFFFFFFFFu, kClear = 0xFF000000u;
            std::vector<uint32_t> mask(size_t(size) * size, kind == 2 ? kDark : kClear);
            if (c.texel >= 0.0f && kind) mask[size_t(c.texel)] = kind == 1 ? kDark : kClear;
            Texture* t = texture(size, size, D3DFMT_A8R8G8B8, 1, {words(mask)});
            dev->SetTexture(1, t);
            dev->SetSamplerState(1, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
            dev->SetSamplerState(1, D3DSAMP_MINFILTER, D3DTEXF_POINT);
            dev->SetRenderTarget(0, screen);
            dev->SetVertexShader(blades);
            dev->SetPixelShader(reader);
            lightConstants(dev);
            dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
            draw(D3DPT_POINTLIST, {v});
            dev->SetTexture(1, nullptr);
            uint32_t got = 0;
            for (uint32_t p : pixels(screen)) got = std::max(got, p);
            return got;
        };
        const uint32_t lit = tip(0), there = tip(1), elsewhere = tip(2);
        ASSERT_NE(lit, 0u) << "the tip off the screen";
        const int green = int((lit >> 8) & 0xFF);
        if (c.texel >= 0.0f) {
            EXPECT_LT(int((there >> 8) & 0xFF), green - 20) << c.map << ": " << c.in[0] << " " << c.in[2];
            ++inside;
        } else {
            EXPECT_EQ(there, lit) << c.map << ": " << c.in[0] << " " << c.in[2];
            ++outside;
        }
        EXPECT_EQ(elsewhere, lit) << c.map << ": " << c.in[0] << " " << c.in[2];
    }
    EXPECT_GT(inside, 0);
    EXPECT_GT(outside, 0);
}

// Quads: the script's bottom edge and corners over the blade table's rows;
// with the swing the sway runs along the edge, without it as fixed quads'.
TEST_F(RasterGrass, SwungBillboardsLeanAlongTheirBottomEdge) {
    Surface* t = target(64, 64);
    int moved = 0;
    for (const bool swing : {false, true}) {
        use(vertexProgram({{GRASS, 8, kGrassCompressed | (swing ? kGrassSwing : 0u), {}}, {MATRIX0, 4, 0, {}}}),
            pixelProgram({{PS_BASE, 0, BASE_VERTEX_COLOR, {}}}));
        for (const GrassQuadCase& c : kGrassQuad) {
            grassConstants(dev, c.phase);
            const float edge[5][4] = {{0.8f, 0, 0.6f, 0}, {-4, 0, -3, 0}, {4, 0, 3, 0}, {-4, 20, -3, 1}, {4, 20, 3, 1}};
            dev->SetVertexShaderConstantF(8 + 2, &edge[0][0], 5);
            dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
            draw(D3DPT_POINTLIST, {{c.in[0], c.in[1], c.in[2], c.in[3], 0, 0, 0, 0, 0, 0}});
            const std::vector<uint32_t> px = pixels(t);
            int found = -1;
            for (size_t i = 0; i < px.size(); ++i)
                if (px[i]) found = int(i);
            ASSERT_GE(found, 0) << c.in[0] << " " << c.in[3];
            const float* want = swing ? c.swung : c.fixed;
            const float wantX = (want[0] * 0.008f + 1.0f) * 32.0f, wantY = (1.0f - want[2] * 0.008f) * 32.0f;
            EXPECT_NEAR(float(found % 64) + 0.5f, wantX, 1.0f) << swing << " " << c.phase << " corner " << c.in[3];
            EXPECT_NEAR(float(found / 64) + 0.5f, wantY, 1.0f) << swing << " " << c.phase << " corner " << c.in[3];
            if (swing && std::fabs(c.swung[0] - c.fixed[0]) + std::fabs(c.swung[2] - c.fixed[2]) > 2.0f) ++moved;
        }
    }
    // The two differ enough for the picture to tell them apart.
    EXPECT_GT(moved, 2);
}

} // namespace
} // namespace rastertest
