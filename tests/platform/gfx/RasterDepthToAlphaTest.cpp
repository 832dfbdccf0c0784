// The depth-to-alpha role: a full quad over targets of 1 x 1, 7 x 5 and
// 64 x 36 takes the depth texture's depth under each pixel into alpha (the
// packed depth, or an R32F's red; textures of the target's size or
// smaller), and leaves red, green and blue as they were, against
// golden/depth_to_alpha.py.
#include "tests/platform/gfx/RasterFixture.h"

using namespace rastertest;

namespace {
#include "tests/platform/gfx/golden/depth_to_alpha.inc"

struct RasterDepthToAlpha : Raster {
    std::vector<uint32_t> drawn(const DepthAlphaCase& c, uint32_t value) {
        Surface* rt = target(c.targetW, c.targetH);
        dev->SetDepthStencilSurface(nullptr);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, kDepthAlphaClear, 1.0f, 0);
        dev->SetTexture(0, texture(c.w, c.h, c.packed ? D3DFMT_A8R8G8B8 : D3DFMT_R32F, 1, {words(c.depth)}));
        use(vertexProgram(), pixelProgram({{DEPTH_TO_ALPHA, 0, value, {}}}));
        quad(1, 1, 1, 1);
        return pixels(rt);
    }
};

TEST_F(RasterDepthToAlpha, TheDepthBecomesAlphaAndTheColourStays) {
    for (const DepthAlphaCase& c : kDepthAlphaCases) {
        const std::vector<uint32_t> px = drawn(c, c.packed ? kDepth24 : 0u);
        ASSERT_EQ(px.size(), c.pixels.size());
        int worst = 0;
        for (size_t i = 0; i < px.size(); ++i) {
            EXPECT_EQ(px[i] & 0xFFFFFF, c.pixels[i] & 0xFFFFFF) << c.targetW << "x" << c.targetH << " at " << i;
            worst = std::max(worst, diff(px[i], c.pixels[i]));
        }
        EXPECT_LE(worst, 2) << c.targetW << "x" << c.targetH << " from " << c.w << "x" << c.h;
    }
}

// With no depth texture bound the pass writes the far depth, and the
// colour still stays.
TEST_F(RasterDepthToAlpha, WithoutADepthTextureAlphaIsTheFarDepth) {
    Surface* rt = target(7, 5);
    dev->SetDepthStencilSurface(nullptr);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, kDepthAlphaClear, 1.0f, 0);
    dev->SetTexture(0, nullptr);
    use(vertexProgram(), pixelProgram({{DEPTH_TO_ALPHA, 0, kDepth24, {}}}));
    quad(0.5f, 0.5f, 0.5f, 0.5f);
    for (uint32_t p : pixels(rt)) EXPECT_EQ(p, 0xFF000000u | (kDepthAlphaClear & 0xFFFFFF)) << std::hex << p;
}

TEST_F(RasterDepthToAlpha, TheDeviceRefusesValuesItCannotDraw) {
    EXPECT_FALSE(skipsDraw({{DEPTH_TO_ALPHA, 0, 0, {}}}, {{0, 2}}));
    EXPECT_FALSE(skipsDraw({{DEPTH_TO_ALPHA, 0, kDepth24, {}}}, {{0, 2}}));
    EXPECT_TRUE(skipsDraw({{DEPTH_TO_ALPHA, 0, 1, {}}}, {{0, 2}}));
    EXPECT_TRUE(skipsDraw({{DEPTH_TO_ALPHA, 9, 0, {}}}, {{0, 2}}));
}

} // namespace
