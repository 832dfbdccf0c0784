// The filter stages against filter_stages_golden.py: pictures of 1 x 1,
// 7 x 5 and 64 x 36 drawn through the device within 1/255 of the script,
// the same bytes at one and two workers, and blocks the device refuses.
#include "tests/platform/gfx/RasterFixture.h"

#include <cmath>

using namespace rastertest;

namespace {

struct TapsCase {
    const char* name;
    uint32_t w, h;
    bool linear;
    const uint32_t* src;
    const uint32_t* out;
    const float (*block)[4];
};
#include "tests/platform/gfx/filter_stages_golden.inc"

struct RasterFilterStages : Raster {
    // Draws the taps stage of `c` over a target of its size.
    std::vector<uint32_t> drawTaps(const TapsCase& c) {
        const std::vector<uint32_t> src(c.src, c.src + size_t(c.w) * c.h);
        Texture* t = texture(c.w, c.h, D3DFMT_A8R8G8B8, 1, {words(src)});
        PixelShader* p = pixelProgram({{FILTER_STAGE, 0, FILTER_TAPS, {}}, {TEXTURE0, 0, 0, {}}}, {{0, 2}});
        // Half a pixel over, so that pixel centres read texel centres.
        use(vertexProgram({{VS_OPTIONS, 0, kHalfPixel, {}}}), p);
        dev->SetTexture(0, t);
        const uint32_t filter = c.linear ? D3DTEXF_LINEAR : D3DTEXF_POINT;
        dev->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
        dev->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
        dev->SetSamplerState(0, D3DSAMP_ADDRESSU, 3);
        dev->SetSamplerState(0, D3DSAMP_ADDRESSV, 3);
        dev->SetPixelShaderConstantF(0, &c.block[0][0], 1 + kMaxFilterTaps);
        Surface* rt = target(c.w, c.h);
        dev->SetDepthStencilSurface(nullptr);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x12345678u, 1.0f, 0);
        quad(1, 1, 1, 1);
        return pixels(rt);
    }
};

TEST_F(RasterFilterStages, TapsMatchTheScriptPixelByPixel) {
    for (const TapsCase& c : kTapsCases) {
        const std::vector<uint32_t> px = drawTaps(c);
        ASSERT_EQ(px.size(), size_t(c.w) * c.h) << c.name;
        int worst = 0;
        size_t at = 0;
        for (size_t i = 0; i < px.size(); ++i) {
            const int d = diff(px[i], c.out[i]);
            if (d > worst) worst = d, at = i;
        }
        EXPECT_LE(worst, 1) << c.name << " at pixel " << at << ": " << std::hex << px[at] << " against " << c.out[at];
    }
}

TEST_F(RasterFilterStages, TapsGiveTheSameBytesAtOneAndTwoWorkers) {
    const TapsCase& big = kTapsCases[3];
    setRasterWorkers(1);
    const std::vector<uint32_t> one = drawTaps(big);
    setRasterWorkers(2);
    const std::vector<uint32_t> two = drawTaps(big);
    EXPECT_TRUE(one == two);
}

TEST_F(RasterFilterStages, FilterBlocksTheDeviceRefuses) {
    const struct {
        const char* what;
        std::vector<ShadeEntry> e;
    } cases[] = {
        {"unknown stage", {{FILTER_STAGE, 0, 99, {}}, {TEXTURE0, 0, 0, {}}}},
        {"no texture 0", {{FILTER_STAGE, 0, FILTER_TAPS, {}}}},
        {"block past the registers", {{FILTER_STAGE, kPixelShaderConstants - 16, FILTER_TAPS, {}}, {TEXTURE0, 0, 0, {}}}},
        {"literal block", {{FILTER_STAGE, 0, FILTER_TAPS, {1, 0, 0, 0}}, {TEXTURE0, 0, 0, {}}}},
        {"with the lit role", {{FILTER_STAGE, 0, FILTER_TAPS, {}}, {TEXTURE0, 0, 0, {}}, {AMBIENT_SH, 20, 0, {}}}},
    };
    for (const auto& c : cases) {
        const std::vector<uint32_t> code = content::shadeProgram(true, {}, {{0, 2}}, c.e);
        PixelShader* s = nullptr;
        ASSERT_EQ(dev->CreatePixelShader(code.data(), &s), D3D_OK) << c.what;
        keep(s);
        use(vertexProgram(), s);
        target(4, 4);
        const uint64_t before = skippedDraws();
        quad(1, 1, 1, 1);
        EXPECT_EQ(skippedDraws(), before + 1) << c.what;
    }
    // The last register of the file still takes a whole block.
    PixelShader* s = pixelProgram({{FILTER_STAGE, kPixelShaderConstants - 17, FILTER_TAPS, {}}, {TEXTURE0, 0, 0, {}}}, {{0, 2}});
    use(vertexProgram(), s);
    target(4, 4);
    const uint64_t before = skippedDraws();
    quad(1, 1, 1, 1);
    EXPECT_EQ(skippedDraws(), before);
}

} // namespace
