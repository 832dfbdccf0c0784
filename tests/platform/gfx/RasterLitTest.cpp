// The lit role: a plane seen from above, lit by one point light and an
// ambient term that an ambient mask removes in one square; the bytes at
// sample pixels against lit_plane.py, the bright spot following the light,
// the same plane under a cuboid light instead, and the same bytes for one
// and two workers.
#include "tests/platform/gfx/RasterFixture.h"

#include <cmath>
#include <cstring>

using namespace rastertest;

namespace {

// Draws a white horizontal plane at one pixel per world unit and checks the lit colours read back.
// A test calls program first, for the shaders and the ambient mask, then frame, which uploads the
// constants, draws into a new target and returns its pixels. The registers named in program (light
// at 0, ambient at 12, mask channel at 21) must agree with those that constants fills. In the
// included table, lights 0 and 1 index kLights and 2 stands for the cuboid. The last test checks
// instead which programs the device draws with.
struct LitSample {
    int light, x, y, value;
};
#include "tests/platform/gfx/golden/lit_plane.inc"

// One pixel per unit over a plane of 160 by 120: a new size also means new matrix scales, corners,
// pixel offsets (80 and 60) and golden samples.
constexpr uint32_t kW = 160, kH = 120;
const float kLights[2][3] = {{20.0f, 40.0f, 10.0f}, {-40.0f, 30.0f, -30.0f}};

// The declaration in program reads this by byte offset: position at 0, normal at 12, colour at 24.
// A field moved here must move there too.
struct LitVertex {
    float x, y, z, nx, ny, nz, r, g, b, a;
};

struct RasterLit : Raster {
    Texture* mask = nullptr;

    void program(uint32_t kind = LIGHT_POINT) {
        // World x z to clip, one pixel per unit: x / 80, -z / 60.
        const std::vector<float> m = {1.0f / 80, 0, 0, 0, 0, 0, 0, 0, 0, -1.0f / 60, 0, 0, 0, 0, 0.5f, 1};
        // The last four numbers of m are the translation: world (20, 0, 10) becomes clip (0.25,
        // -0.167, 0.5, 1), which lands on pixel (100, 70).
        const std::vector<ShadeEntry> vs = {{IN_POSITION, 0, inputValue(3), {}}, {IN_NORMAL, 1, inputValue(3), {}},
                                            {IN_COLOR, 2, inputValue(4), {}},    {MATRIX0, 0, 0, m},
                                            {VS_OPTIONS, 0, kWorldAttrs, {}}};
        const std::vector<content::ShadeInput> in = {{0, kUsagePosition, 0}, {1, kUsageNormal, 0}, {2, kUsageColor, 0}};
        const std::vector<uint32_t> code = content::shadeProgram(false, in, {}, vs);
        VertexShader* v = nullptr;
        ASSERT_EQ(dev->CreateVertexShader(code.data(), &v), D3D_OK);
        keep(v);
        // The blocks sit back to back: twelve registers of light from 0, nine of ambient from 12,
        // then the channel weights at 21.
        PixelShader* p = pixelProgram({{PS_BASE, 0, BASE_VERTEX_COLOR, {}},
                                       {LIGHT_SLOT, 0, kind, {}},
                                       {AMBIENT_SH, 12, 0, {}},
                                       {AMBIENT_MASK, 0, 0, {}},
                                       {AMBIENT_MASK_CHANNEL, 21, 0, {}}},
                                      {{0, 2}});
        use(v, p);
        const VertexElement e[] = {{0, 0, 2, 0, 0, 0}, {0, 12, 2, 0, 3, 0}, {0, 24, 3, 0, 10, 0}, {0xFF, 0, 17, 0, 0, 0}};
        declare(e);
        // Nothing darkened (0), but the square [20, 40) x [80, 100) of the script (1).
        std::vector<uint32_t> texels(kW * kH, 0u);
        for (uint32_t y = 80; y < 100; ++y)
            for (uint32_t x = 20; x < 40; ++x) texels[y * kW + x] = 0xFFFFFFFFu;
        // The mask is as large as the target, so with point filtering the square keeps hard edges
        // instead of fading into its neighbours.
        mask = texture(kW, kH, D3DFMT_A8R8G8B8, 1, {words(texels)});
        dev->SetTexture(0, mask);
        dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    }
    void constants(const float* light) {
        // Starts at zero because the point light fills just rows 0, 2 and 3, while the upload
        // sends all twelve.
        float slot[12][4] = {};
        if (light) {
            slot[0][0] = light[0], slot[0][1] = light[1], slot[0][2] = light[2], slot[0][3] = 1.0f;
            slot[2][0] = slot[2][1] = slot[2][2] = 0.8f, slot[2][3] = 1.0f;   // balance 0
            slot[3][0] = 10.0f, slot[3][1] = 1.0f / 90.0f;
        } else {
            // Copies 192 bytes, so the table's block must hold twelve rows of four floats.
            std::memcpy(slot, kCuboidSlot, sizeof slot);
        }
        dev->SetPixelShaderConstantF(0, &slot[0][0], 12);
        float ambient[9][4] = {};
        // Rows 2, 3 and 4, one per colour channel, hold 0.25 in their fourth number. The other
        // terms stay zero, so the ambient does not change with the normal.
        for (int c = 0; c < 3; ++c) ambient[2 + c][3] = 0.25f;   // the constant band only
        dev->SetPixelShaderConstantF(12, &ambient[0][0], 9);
        const float channel[4] = {1, 0, 0, 0};
        dev->SetPixelShaderConstantF(21, channel, 1);
    }
    // light: a point light's place; none: the script's cuboid light.
    std::vector<uint32_t> frame(const float* light) {
        Surface* rt = target(kW, kH);
        dev->SetDepthStencilSurface(nullptr);   // the device's own is smaller than the frame
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        constants(light);
        // The corners map to clip -1 and 1, so the plane fills the target exactly; the normals
        // point straight up.
        const LitVertex v[4] = {{-80, 0, -60, 0, 1, 0, 1, 1, 1, 1}, {80, 0, -60, 0, 1, 0, 1, 1, 1, 1},
                                {-80, 0, 60, 0, 1, 0, 1, 1, 1, 1},  {80, 0, 60, 0, 1, 0, 1, 1, 1, 1}};
        EXPECT_EQ(dev->BeginScene(), D3D_OK);
        EXPECT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(LitVertex)), D3D_OK);
        EXPECT_EQ(dev->EndScene(), D3D_OK);
        return pixels(rt);
    }
};

// Under the point lights the three channels get equal light, ambient and vertex colour, so red can
// stand for the pixel.
int red(uint32_t p) { return int((p >> 16) & 255); }

TEST_F(RasterLit, APointLightOnAPlaneMatchesTheLightModelAndTheMaskDarkensOnlyItsSquare) {
    program();
    for (int l = 0; l < 2; ++l) {
        const std::vector<uint32_t> px = frame(kLights[l]);
        ASSERT_EQ(px.size(), size_t(kW * kH));
        for (const LitSample& s : kLitSamples) {
            if (s.light != l) continue;
            EXPECT_NEAR(red(px[size_t(s.y) * kW + s.x]), s.value, 2) << "light " << l << " at " << s.x << ", " << s.y;
        }
        // The brightest pixel lies under the light.
        size_t best = 0;
        // Expected spots are (100, 70) for light 0 and (40, 30) for light 1. Both lie outside the
        // masked square, so the mask cannot move the maximum.
        for (size_t i = 0; i < px.size(); ++i)
            if (red(px[i]) > red(px[best])) best = i;
        EXPECT_NEAR(int(best % kW), int(kLights[l][0] + 80), 2) << l;
        EXPECT_NEAR(int(best / kW), int(kLights[l][2] + 60), 2) << l;
    }
}

TEST_F(RasterLit, ACuboidLightFadesAtItsSidesAndAlongItsAxis) {
    program(LIGHT_CUBOID);
    const std::vector<uint32_t> px = frame(nullptr);
    ASSERT_EQ(px.size(), size_t(kW * kH));
    for (const LitSample& s : kLitSamples) {
        if (s.light != 2) continue;
        EXPECT_NEAR(red(px[size_t(s.y) * kW + s.x]), s.value, 2) << "cuboid at " << s.x << ", " << s.y;
    }

}

TEST_F(RasterLit, OneAndTwoWorkersGiveTheSameBytes) {
    program();
    setRasterWorkers(1);
    const std::vector<uint32_t> one = frame(kLights[0]);
    setRasterWorkers(2);
    const std::vector<uint32_t> two = frame(kLights[0]);
    // No tolerance here, unlike the samples: sharing out the work must not change a single bit.
    EXPECT_TRUE(one == two);
}

TEST_F(RasterLit, LitProgramsCheckTheirEntries) {
    struct Case {
        const char* what;
        std::vector<ShadeEntry> e;
    } cases[] = {
        {"nine slots", {}},
        {"unknown kind", {{PS_BASE, 0, BASE_VERTEX_COLOR, {}}, {LIGHT_SLOT, 0, 4, {}}}},
        {"slot past the registers", {{PS_BASE, 0, BASE_VERTEX_COLOR, {}}, {LIGHT_SLOT, 220, LIGHT_POINT, {}}}},
        {"mask without weights", {{PS_BASE, 0, BASE_VERTEX_COLOR, {}}, {AMBIENT_SH, 0, 0, {}}, {AMBIENT_MASK, 0, 0, {}}}},
        {"mask without ambient", {{PS_BASE, 0, BASE_VERTEX_COLOR, {}}, {AMBIENT_MASK, 0, 0, {}},
                                  {AMBIENT_MASK_CHANNEL, 1, 0, {}}}},
    };
    std::vector<ShadeEntry> nine = {{PS_BASE, 0, BASE_VERTEX_COLOR, {}}};
    // Each slot takes twelve registers, so the ninth covers 96 to 107. That is well below the 220
    // of the range case, which leaves the number of slots as the reason for refusing it.
    for (uint32_t i = 0; i < 9; ++i) nine.push_back({LIGHT_SLOT, 12 * i, LIGHT_POINT, {}});
    std::vector<ShadeEntry> eight(nine.begin(), nine.end() - 1);
    const std::vector<uint32_t> ok = content::shadeProgram(true, {}, {}, eight);
    PixelShader* good = nullptr;
    ASSERT_EQ(dev->CreatePixelShader(ok.data(), &good), D3D_OK);
    keep(good);
    useColour();
    dev->SetPixelShader(good);
    target(4, 4);
    // The counter keeps running, so the check compares it before and after the quad.
    const uint64_t before = skippedDraws();
    quad(1, 1, 1, 1);
    EXPECT_EQ(skippedDraws(), before) << "eight light slots draw";
    cases[0].e = nine;   // a ninth slot is refused
    for (const Case& c : cases) EXPECT_TRUE(skipsDraw(c.e, {{0, 2}})) << c.what;
}

} // namespace
