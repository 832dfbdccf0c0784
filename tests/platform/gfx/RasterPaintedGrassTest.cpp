// The painted grass role: blade vertices from their 8-byte instance
// vertices (root in the cell, corner, flip, turn, brightness, scale and
// height level) through the blade table and two winds at two phases, and
// the point map's roots, against painted_grass_golden.py; each vertex drawn
// as a point whose pixel shows where it went and whose colour is its shade.
#include "tests/platform/gfx/RasterFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace rastertest {
namespace {
#include "painted_grass_golden.inc"

struct RasterPaintedGrass : Raster {};

// The script's constants, registers from c8.
void paintedConstants(Device* dev, float phase) {
    // Starts at zero because the whole block is uploaded, including the rows not set below. Row r
    // lands in register c(8 + r), so row 67 is c75; the highest row set is 82, so
    // kPaintedGrassRows must be at least 83.
    float C[kPaintedGrassRows][4] = {};
    auto set = [&](uint32_t r, float a, float b, float c, float d) { C[r][0] = a, C[r][1] = b, C[r][2] = c, C[r][3] = d; };
    set(0, 200, 20, 200, 0);
    set(1, -100, 0, -100, 0);
    // Fills two blades of eight vertices, in four rows of two, the second leaning the other way.
    // For i = 11, k is 3, row 1 and side -1, so the first entry is -4 - 3 = -7, followed by 10, 2
    // and 1/3.
    for (int i = 0; i < 16; ++i) {
        const int k = i % 8, row = k / 2;
        const float side = k % 2 == 0 ? 1.0f : -1.0f;
        set(2 + i, side * 4.0f + float(row) * 3.0f * (i < 8 ? 1.0f : -1.0f), float(row) * 10.0f, float(row) * 2.0f,
            float(row) / 3.0f);
        set(18 + i, side * 0.3f, 1.0f, -0.5f + 0.2f * float(row), 0);
        set(50 + i, 1.0f - float(k % 2), 1.0f - float(row) / 3.0f, 0, 0);
    }
    set(67, 0.2f, 0.5f, 0.1f, 1);
    set(68, 0.3f, 0.3f, 0.1f, 0);
    set(70, 1, 0, 0, 0);
    set(72, 1, 2, 2, 0);
    set(73, 6, 0.05f, phase, 0);
    set(81, 1, 0, 0, 0);
    set(74, 8, 0.1f, 2 * phase, 0);
    set(82, 30, 0, -20, 60);
    dev->SetVertexShaderConstantF(8, &C[0][0], kPaintedGrassRows);
}

// One pixel shows only two coordinates, so each case is drawn twice, once with z up the picture
// and once with y, which together check all three.
TEST_F(RasterPaintedGrass, BladeVerticesAndRootsAsTheScriptSays) {
    // Two groups of four unsigned bytes at offsets 0 and 4, matching the stride of 8 in the draw;
    // the 0xFF entry ends the list.
    const VertexElement e[] = {{0, 0, 5, 0, 0, 0}, {0, 4, 5, 0, 3, 0}, {0xFF, 0, 17, 0, 0, 0}};
    declare(e);
    const std::vector<content::ShadeInput> in = {{0, kUsagePosition, 0}, {1, kUsageNormal, 0}};
    VertexShader* programs[2][2];
    // World to clip: x / 125 across, then z (or y) / 125 up.
    const std::vector<float> xz = {0.008f, 0, 0, 0, 0, 0, 0, 0, 0, 0.008f, 0, 0, 0, 0, 0.5f, 1};
    // In both matrices the last row gives clip z 0.5 and w 1 whatever the point, so neither its
    // height nor its distance can clip it in depth.
    const std::vector<float> xy = {0.008f, 0, 0, 0, 0, 0.008f, 0, 0, 0, 0, 0, 0, 0, 0, 0.5f, 1};
    for (int root = 0; root < 2; ++root)
        for (int up = 0; up < 2; ++up) {
            const std::vector<ShadeEntry> vs = {{IN_POSITION, 0, 4, {}},
                                                {IN_NORMAL, 1, 4, {}},
                                                {PAINTED_GRASS, 8, root ? uint32_t(kPaintedRoot) : 0u, {}},
                                                {MATRIX0, 0, 0, up ? xy : xz}};
            const std::vector<uint32_t> code = content::shadeProgram(false, in, {}, vs);
            VertexShader* v = nullptr;
            ASSERT_EQ(dev->CreateVertexShader(code.data(), &v), D3D_OK);
            programs[root][up] = keep(v);
        }
    PixelShader* ps = pixelProgram({{PS_BASE, 0, BASE_VERTEX_COLOR, {}}});
    Surface* t = target(64, 64);
    for (const PaintedCase& c : kPaintedCases) {
        // Set again for each case because the phase sits in the rows of both winds, doubled in the
        // second.
        paintedConstants(dev, c.phase);
        for (int up = 0; up < 2; ++up) {
            use(programs[c.root][up], ps);
            dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
            ASSERT_EQ(dev->BeginScene(), D3D_OK);
            ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_POINTLIST, 1, c.in, 8), D3D_OK);
            ASSERT_EQ(dev->EndScene(), D3D_OK);
            const std::vector<uint32_t> px = pixels(t);
            int at = -1;
            uint32_t colour = 0;
            // The target was cleared to 0, so a nonzero pixel is the drawn point; at stays -1 when
            // nothing was drawn.
            for (size_t i = 0; i < px.size(); ++i)
                if (px[i]) at = int(i), colour = px[i];
            ASSERT_GE(at, 0) << c.phase << " corner " << int(c.in[3]);
            const float wantX = (c.world[0] * 0.008f + 1.0f) * 32.0f;
            // Clip y points up and pixel rows count down, hence the subtraction. A coordinate of
            // 25 gives 0.2 in clip space, so 38.4 across or 25.6 down.
            const float wantY = (1.0f - c.world[up ? 1 : 2] * 0.008f) * 32.0f;
            // Half is added to compare at the pixel's centre. The tolerance of one pixel is about
            // 3.9 world units, as 32 * 0.008 = 0.256 pixels a unit.
            EXPECT_NEAR(float(at % 64) + 0.5f, wantX, 1.0f) << c.phase << " corner " << int(c.in[3]) << " up " << up;
            EXPECT_NEAR(float(at / 64) + 0.5f, wantY, 1.0f) << c.phase << " corner " << int(c.in[3]) << " up " << up;
            const float got[3] = {float((colour >> 16) & 0xFF), float((colour >> 8) & 0xFF), float(colour & 0xFF)};
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], c.colour[k] * 255.0f, 1.5f) << c.phase << " " << k;
        }
    }
}

} // namespace
} // namespace rastertest
