// The paraboloid warp of the hemisphere passes: view-space points drawn one
// pixel each land where golden/paraboloid_warp.py puts them; points nearer
// than the slab, beyond it or behind the hemisphere are not drawn. A warp
// with a value the device does not know is refused.
#include "tests/platform/gfx/RasterFixture.h"

using namespace rastertest;

namespace {
#include "tests/platform/gfx/golden/paraboloid_warp.inc"

struct RasterParaboloid : Raster {};

TEST_F(RasterParaboloid, PointsLandOnTheParaboloidOrAreClipped) {
    Surface* rt = target(kWarpW, kWarpW);
    dev->SetDepthStencilSurface(nullptr);
    use(vertexProgram({{PARABOLOID_WARP, 8, 0, {}}}), pixelProgram({{PS_BASE, 0, BASE_VERTEX_COLOR, {}}}));
    dev->SetVertexShaderConstantF(8, kWarpDepth, 1);
    int drawn = 0;
    for (const WarpPoint& w : kWarpPoints) {
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        draw(D3DPT_POINTLIST, {{w.p[0], w.p[1], w.p[2], 1.0f, 1, 1, 1, 1, 0, 0}});
        const std::vector<uint32_t> px = pixels(rt);
        int lit = -1, count = 0;
        for (size_t i = 0; i < px.size(); ++i)
            if (px[i] != 0xFF000000u) lit = int(i), ++count;
        if (w.pixel < 0) {
            EXPECT_EQ(count, 0) << w.p[0] << " " << w.p[1] << " " << w.p[2];
        } else {
            EXPECT_EQ(count, 1) << w.p[0] << " " << w.p[1] << " " << w.p[2];
            EXPECT_EQ(lit, w.pixel) << w.p[0] << " " << w.p[1] << " " << w.p[2];
            ++drawn;
        }
    }
    EXPECT_GT(drawn, 3);
}

TEST_F(RasterParaboloid, AnUnknownWarpValueIsRefused) {
    const std::vector<uint32_t> code =
        content::shadeProgram(false, content::standardInputs(), {},
                              {{IN_POSITION, 0, 4, {}}, {IN_COLOR, 1, 4, {}}, {PARABOLOID_WARP, 8, 1, {}}});
    VertexShader* s = nullptr;
    EXPECT_EQ(dev->CreateVertexShader(code.data(), &s), D3D_OK);
    if (!s) return;
    keep(s);
    dev->SetVertexShader(s);
    dev->SetPixelShader(pixelProgram({{PS_BASE, 0, BASE_VERTEX_COLOR, {}}}));
    target(4, 4);
    const uint64_t before = skippedDraws();
    quad(1, 1, 1, 1);
    EXPECT_EQ(skippedDraws(), before + 1);
}

} // namespace
