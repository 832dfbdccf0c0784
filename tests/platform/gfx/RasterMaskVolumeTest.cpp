// The mask-volume role: a ground plane drawn with depth by a perspective
// camera, then an ambient shadow's clip box over a mask target, its
// program finding each pixel's ground point from that depth. The mask's
// bytes at sample pixels against mask_volume.py, which finds the points by
// intersecting the pixels' rays with the plane; one and two workers give
// the same bytes; the role's entries are checked at creation.
#include "tests/platform/gfx/RasterFixture.h"

using namespace rastertest;

namespace {

struct MaskVolumeCase {
    uint32_t edge;
    float regs[10][4];
};
struct MaskVolumeSample {
    int maskCase, x, y, value;
};
#include "tests/platform/gfx/golden/mask_volume.inc"

constexpr uint32_t kMaskW = 160, kMaskH = 120;
// The device's cull mode that keeps the box's far faces (2 clockwise, 3 counter-clockwise).
constexpr uint32_t kMaskVolumeCull = 3;

struct RasterMaskVolume : Raster {
    Texture* depth = nullptr;
    Surface* depthSurface = nullptr;

    // The ground, y = 0, through the script's camera, depth tested and written.
    void ground() {
        target(kMaskW, kMaskH);
        ASSERT_EQ(dev->CreateTexture(kMaskW, kMaskH, 1, D3DUSAGE_DEPTHSTENCIL, D3DFMT_D24S8, D3DPOOL_DEFAULT, &depth,
                                     nullptr),
                  D3D_OK);
        keep(depth);
        ASSERT_EQ(depth->GetSurfaceLevel(0, &depthSurface), D3D_OK);
        keep(depthSurface);
        ASSERT_EQ(dev->SetDepthStencilSurface(depthSurface), D3D_OK);
        dev->SetRenderState(D3DRS_ZENABLE, 1);
        dev->SetRenderState(D3DRS_ZWRITEENABLE, 1);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        const std::vector<float> camera(kMaskCamera, kMaskCamera + 16);
        const std::vector<uint32_t> vsCode =
            content::shadeProgram(false, {{0, kUsagePosition, 0}}, {},
                                  {{IN_POSITION, 0, inputValue(3), {}}, {MATRIX0, 0, 0, camera}});
        VertexShader* v = nullptr;
        ASSERT_EQ(dev->CreateVertexShader(vsCode.data(), &v), D3D_OK);
        keep(v);
        use(v, pixelProgram({{PS_BASE, 0, BASE_CONST_COLOR, {}}, {CONST_COLOR, 0, 0, {1, 1, 1, 1}}}));
        const VertexElement e[] = {{0, 0, 2, 0, 0, 0}, {0xFF, 0, 17, 0, 0, 0}};
        declare(e);
        const float plane[4][3] = {{-200, 0, 250}, {200, 0, 250}, {-200, 0, -70}, {200, 0, -70}};
        ASSERT_EQ(dev->BeginScene(), D3D_OK);
        ASSERT_EQ(dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, plane, 12), D3D_OK);
        ASSERT_EQ(dev->EndScene(), D3D_OK);
        dev->SetRenderState(D3DRS_ZENABLE, 0);
        dev->SetRenderState(D3DRS_ZWRITEENABLE, 0);
        ASSERT_EQ(dev->SetDepthStencilSurface(nullptr), D3D_OK);
    }

    // The clip box of one case into a fresh mask target, as the shadow draws it.
    std::vector<uint32_t> mask(const MaskVolumeCase& c, uint32_t cull = 1) {
        Surface* rt = target(kMaskW, kMaskH);
        dev->SetRenderState(D3DRS_CULLMODE, cull);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        const std::vector<uint32_t> vsCode = content::shadeProgram(
            false, {{0, kUsagePosition, 0}}, {}, {{IN_POSITION, 0, inputValue(4), {}}, {MATRIX0, 0, 0, {}}});
        VertexShader* v = nullptr;
        EXPECT_EQ(dev->CreateVertexShader(vsCode.data(), &v), D3D_OK);
        keep(v);
        std::vector<ShadeEntry> ps = {{MASK_VOLUME, 4, c.edge, {}}, {MASK_DEPTH, 0, 0, {}}};
        if (c.edge == MASK_EDGE_TEXTURE) ps.push_back({MASK_SHAPE, 1, 0, {}});
        use(v, pixelProgram(ps));
        const VertexElement e[] = {{0, 0, 3, 0, 0, 0}, {0xFF, 0, 17, 0, 0, 0}};
        declare(e);
        dev->SetVertexShaderConstantF(0, &c.regs[0][0], 4);
        dev->SetPixelShaderConstantF(0, &c.regs[0][0], 10);
        dev->SetTexture(0, depth);
        std::vector<uint32_t> shape(16);
        for (size_t i = 0; i < 16; ++i) shape[i] = uint32_t(kMaskShape[i]) << 24;
        dev->SetTexture(1, texture(4, 4, D3DFMT_A8R8G8B8, 1, {words(shape)}));
        for (uint32_t s = 0; s < 2; ++s) {
            dev->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
            dev->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_POINT);
            dev->SetSamplerState(s, D3DSAMP_ADDRESSU, 3);   // clamp
            dev->SetSamplerState(s, D3DSAMP_ADDRESSV, 3);
        }
        static constexpr float kCorners[8][4] = {{-1, 1, 0, 1},  {1, 1, 0, 1},  {-1, -1, 0, 1}, {1, -1, 0, 1},
                                                 {-1, 1, 1, 1},  {1, 1, 1, 1},  {-1, -1, 1, 1}, {1, -1, 1, 1}};
        static constexpr uint16_t kStrip[18] = {4, 5, 6, 7, 2, 3, 0, 1, 1, 6, 6, 2, 4, 0, 5, 1, 7, 3};
        VertexBuffer* vb = nullptr;
        IndexBuffer* ib = nullptr;
        EXPECT_EQ(dev->CreateVertexBuffer(sizeof kCorners, 0, 0, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
        EXPECT_EQ(dev->CreateIndexBuffer(sizeof kStrip, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr), D3D_OK);
        if (!vb || !ib) return {};
        keep(vb), keep(ib);
        void* p = nullptr;
        vb->Lock(0, 0, &p, 0);
        std::memcpy(p, kCorners, sizeof kCorners);
        vb->Unlock();
        ib->Lock(0, 0, &p, 0);
        std::memcpy(p, kStrip, sizeof kStrip);
        ib->Unlock();
        dev->SetStreamSource(0, vb, 0, 16);
        dev->SetIndices(ib);
        EXPECT_EQ(dev->BeginScene(), D3D_OK);
        EXPECT_EQ(dev->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, 0, 8, 0, 16), D3D_OK);
        EXPECT_EQ(dev->EndScene(), D3D_OK);
        dev->SetTexture(0, nullptr);
        dev->SetTexture(1, nullptr);
        dev->SetRenderState(D3DRS_CULLMODE, 1);
        return pixels(rt);
    }
};

TEST_F(RasterMaskVolume, TheShadowDarkensTheGroundPointsItsVolumeHoldsAsTheScriptFindsThem) {
    ground();
    for (uint32_t i = 0; i < sizeof kMaskCases / sizeof kMaskCases[0]; ++i) {
        const std::vector<uint32_t> px = mask(kMaskCases[i]);
        ASSERT_EQ(px.size(), size_t(kMaskW * kMaskH));
        int shadowed = 0;
        for (const MaskVolumeSample& s : kMaskSamples) {
            if (s.maskCase != int(i)) continue;
            const uint32_t w = px[size_t(s.y) * kMaskW + s.x];
            EXPECT_NEAR(int((w >> 16) & 255), s.value, 2) << "case " << i << " at " << s.x << ", " << s.y;
            // The same value in every channel: the blend state's mask picks one.
            EXPECT_EQ(w & 255, (w >> 16) & 255) << "case " << i << " at " << s.x << ", " << s.y;
            shadowed += s.value > 0;
        }
        EXPECT_GT(shadowed, 0) << "case " << i;   // the table holds shadow in every case
    }
}

// The box's strip winds every face one way: one cull mode keeps the faces
// turned away from the camera, which cover each pixel of the volume once
// whether the camera is outside (case 0) or inside (case 4); the other
// keeps the near faces, of which there are none from inside.
TEST_F(RasterMaskVolume, TheFarFacesAloneCoverTheVolumeOnceFromOutsideAndInside) {
    ground();
    auto matches = [&](uint32_t maskCase, uint32_t cull, int* lit) {
        const std::vector<uint32_t> px = mask(kMaskCases[maskCase], cull);
        bool all = px.size() == size_t(kMaskW * kMaskH);
        *lit = 0;
        for (const MaskVolumeSample& s : kMaskSamples) {
            if (!all || s.maskCase != int(maskCase)) continue;
            const int v = int((px[size_t(s.y) * kMaskW + s.x] >> 16) & 255);
            all = all && std::abs(v - s.value) <= 2;
            *lit += v > 0;
        }
        return all;
    };
    int lit = 0;
    EXPECT_TRUE(matches(0, kMaskVolumeCull, &lit));
    EXPECT_GT(lit, 0);
    EXPECT_TRUE(matches(4, kMaskVolumeCull, &lit));
    EXPECT_GT(lit, 0);
    EXPECT_FALSE(matches(4, 5 - kMaskVolumeCull, &lit));   // the near faces only: nothing inside
    EXPECT_EQ(lit, 0);
}

TEST_F(RasterMaskVolume, OneAndTwoWorkersGiveTheSameBytes) {
    ground();
    setRasterWorkers(1);
    const std::vector<uint32_t> one = mask(kMaskCases[2]);
    setRasterWorkers(2);
    const std::vector<uint32_t> two = mask(kMaskCases[2]);
    EXPECT_TRUE(one == two);
}

TEST_F(RasterMaskVolume, MaskVolumeProgramsCheckTheirEntries) {
    struct Case {
        const char* what;
        std::vector<ShadeEntry> e;
    } const cases[] = {
        {"edge 0", {{MASK_VOLUME, 0, 0, {}}, {MASK_DEPTH, 0, 0, {}}}},
        {"edge 4", {{MASK_VOLUME, 0, 4, {}}, {MASK_DEPTH, 0, 0, {}}}},
        {"no depth", {{MASK_VOLUME, 0, MASK_EDGE_HARD, {}}}},
        {"texture edge without its shape", {{MASK_VOLUME, 0, MASK_EDGE_TEXTURE, {}}, {MASK_DEPTH, 0, 0, {}}}},
        {"shape without the texture edge", {{MASK_VOLUME, 0, MASK_EDGE_SOFT, {}}, {MASK_DEPTH, 0, 0, {}},
                                            {MASK_SHAPE, 1, 0, {}}}},
        {"depth without the volume", {{PS_BASE, 0, BASE_VERTEX_COLOR, {}}, {MASK_DEPTH, 0, 0, {}}}},
        {"with the lit role", {{MASK_VOLUME, 0, MASK_EDGE_HARD, {}}, {MASK_DEPTH, 0, 0, {}}, {AMBIENT_SH, 6, 0, {}}}},
        {"literal block", {{MASK_VOLUME, 0, MASK_EDGE_HARD, {1, 2, 3, 4}}, {MASK_DEPTH, 0, 0, {}}}},
        {"block past the registers", {{MASK_VOLUME, 220, MASK_EDGE_HARD, {}}, {MASK_DEPTH, 0, 0, {}}}},
    };
    // A program the device cannot draw is made, and its draws are skipped.
    for (const Case& c : cases) EXPECT_TRUE(skipsDraw(c.e, {{0, 2}, {1, 2}})) << c.what;
    EXPECT_FALSE(skipsDraw({{MASK_VOLUME, 4, MASK_EDGE_TEXTURE, {}}, {MASK_DEPTH, 0, 0, {}}, {MASK_SHAPE, 1, 0, {}}},
                           {{0, 2}, {1, 2}}));
}

} // namespace
