// The swing option: model vertices at their world places with their swing
// weights, swayed by a directional and a point grass wind at two phases
// through one record or two, against swing_golden.py; each vertex drawn
// as a point whose pixel shows where it went, seen from above and from the
// front.
#include "tests/platform/gfx/RasterFixture.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace rastertest {
namespace {
#include "swing_golden.inc"

struct RasterSwing : Raster {};

// The script's constants, registers from c8.
void swingConstants(Device* dev, float phase) {
    float C[kSwingRows][4] = {};
    auto set = [&](uint32_t r, float a, float b, float c, float d) { C[r][0] = a, C[r][1] = b, C[r][2] = c, C[r][3] = d; };
    set(0, 1.5f, 0, 1.2f, 0);
    set(1, 0, -40, 10, 0);
    set(2, -0.8f, 0.5f, 0, 0);
    set(3, 25, 0, -15, 0);
    set(4, 1, 2, 2, 0);
    set(5, 20, 0.02f, phase, 0);
    set(13, 0.6f, 0, 0.8f, 0);
    set(6, 30, 0.05f, 2 * phase, 0);
    set(14, 40, 0, -30, 150);
    dev->SetVertexShaderConstantF(8, &C[0][0], kSwingRows);
}

TEST_F(RasterSwing, VerticesSwayAsTheScriptSays) {
    // Position, then the two weights as the swing stream's coordinate set 6.
    const VertexElement e[] = {{0, 0, 2, 0, 0, 0}, {0, 12, 1, 0, 5, 6}, {0xFF, 0, 17, 0, 0, 0}};
    declare(e);
    const std::vector<content::ShadeInput> in = {{0, kUsagePosition, 0}, {1, kUsageTexcoord, 6}};
    VertexShader* programs[2][2];
    // World to clip: x / 125 across, then z (or y) / 125 up.
    const std::vector<float> xz = {0.008f, 0, 0, 0, 0, 0, 0, 0, 0, 0.008f, 0, 0, 0, 0, 0.5f, 1};
    const std::vector<float> xy = {0.008f, 0, 0, 0, 0, 0.008f, 0, 0, 0, 0, 0, 0, 0, 0, 0.5f, 1};
    for (int two = 0; two < 2; ++two)
        for (int up = 0; up < 2; ++up) {
            const std::vector<ShadeEntry> vs = {{IN_POSITION, 0, 3, {}},
                                                {SWING_WEIGHT, 1, 2, {}},
                                                {SWING, 8, two ? uint32_t(kSwingTwo) : 0u, {}},
                                                {MATRIX0, 0, 0, up ? xy : xz}};
            const std::vector<uint32_t> code = content::shadeProgram(false, in, {}, vs);
            VertexShader* v = nullptr;
            ASSERT_EQ(dev->CreateVertexShader(code.data(), &v), D3D_OK);
            programs[two][up] = keep(v);
        }
    PixelShader* ps = pixelProgram({{PS_BASE, 0, BASE_VERTEX_COLOR, {}}});
    Surface* t = target(64, 64);
    for (const SwingCase& c : kSwingCases) {
        swingConstants(dev, c.phase);
        for (int up = 0; up < 2; ++up) {
            use(programs[c.two][up], ps);
            dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
            ASSERT_EQ(dev->BeginScene(), D3D_OK);
            ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_POINTLIST, 1, c.in, 20), D3D_OK);
            ASSERT_EQ(dev->EndScene(), D3D_OK);
            const std::vector<uint32_t> px = pixels(t);
            int at = -1;
            for (size_t i = 0; i < px.size(); ++i)
                if (px[i]) at = int(i);
            ASSERT_GE(at, 0) << c.phase << " " << c.in[0];
            const float wantX = (c.world[0] * 0.008f + 1.0f) * 32.0f;
            const float wantY = (1.0f - c.world[up ? 1 : 2] * 0.008f) * 32.0f;
            EXPECT_NEAR(float(at % 64) + 0.5f, wantX, 1.0f) << c.phase << " two " << c.two << " x " << c.in[0] << " up " << up;
            EXPECT_NEAR(float(at / 64) + 0.5f, wantY, 1.0f) << c.phase << " two " << c.two << " x " << c.in[0] << " up " << up;
        }
    }
}

} // namespace
} // namespace rastertest
