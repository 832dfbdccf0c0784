// The grass role: blade vertices from their compressed roots through the
// blade table, a directional and a point wind at two phases and a point
// mark, against an independent script; each vertex drawn as a point whose
// pixel shows where it went, its colour the blade's ramp.
#include "tests/platform/gfx/RasterFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace rastertest {
namespace {
#include "grass_stage_golden.inc"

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

TEST_F(RasterGrass, BladeVerticesSwayAsTheScriptSays) {
    VertexShader* vs = vertexProgram({{GRASS, 8, kGrassCompressed | kGrassBlades, {}}, {MATRIX0, 4, 0, {}}});
    use(vs, pixelProgram({{PS_BASE, 0, BASE_VERTEX_COLOR, {}}}));
    Surface* t = target(64, 64);
    for (const GrassStageCase& c : kGrassStage) {
        grassConstants(dev, c.phase);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        draw(D3DPT_POINTLIST, {{c.in[0], c.in[1], c.in[2], c.in[3], 0, 0, 0, 0, 0, 0}});
        const std::vector<uint32_t> px = pixels(t);
        int found = -1;
        for (size_t i = 0; i < px.size(); ++i)
            if (px[i]) found = int(i);
        ASSERT_GE(found, 0) << c.in[0] << " " << c.in[3];
        const float wantX = (c.world[0] * 0.008f + 1.0f) * 32.0f, wantY = (1.0f - c.world[2] * 0.008f) * 32.0f;
        EXPECT_NEAR(float(found % 64) + 0.5f, wantX, 1.0f) << c.phase << " root " << c.in[0] << " corner " << c.in[3];
        EXPECT_NEAR(float(found / 64) + 0.5f, wantY, 1.0f) << c.phase << " root " << c.in[0] << " corner " << c.in[3];
        const uint32_t got = px[size_t(found)];
        EXPECT_NEAR(float((got >> 16) & 0xFF), c.colour[0] * 255.0f, 1.5f);
        EXPECT_NEAR(float((got >> 8) & 0xFF), c.colour[1] * 255.0f, 1.5f);
        EXPECT_NEAR(float(got & 0xFF), c.colour[2] * 255.0f, 1.5f);
    }
}

} // namespace
} // namespace rastertest
