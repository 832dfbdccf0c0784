// The colour-matrix filter stage against color_matrix_golden.py: pictures
// of 1 x 1, 7 x 5 and 64 x 36 drawn through the device within 2/255 of the
// script (the script rounds in double precision, the device in floats and
// through its own power), with and without the tone curves' row, and the
// blocks the device refuses.
#include "tests/platform/gfx/RasterFixture.h"

using namespace rastertest;

namespace {

// Draws each golden colour-matrix case through the device and compares the pixels read back with
// the expected ones, then checks which filter entries make the device skip a draw. A case carries
// its picture, its block of four-float constants and, for some, a 256-texel curve row. The draw
// helper binds these to texture stages 0 and 1 and to the pixel constants, draws a quad over a
// target of the picture's size and returns the pixels.
struct ColorMatrixCase {
    const char* name;
    uint32_t w, h;
    const uint32_t* src;
    const uint32_t* out;
    const float (*block)[4];
    const uint32_t* row;   // the curves' 256 x 1 row, or none
};
#include "tests/platform/gfx/color_matrix_golden.inc"

struct RasterColorMatrix : Raster {
    std::vector<uint32_t> drawGrade(const ColorMatrixCase& c) {
        const std::vector<uint32_t> src(c.src, c.src + size_t(c.w) * c.h);
        dev->SetTexture(0, texture(c.w, c.h, D3DFMT_A8R8G8B8, 1, {words(src)}));
        dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        dev->SetSamplerState(0, D3DSAMP_ADDRESSU, 3);
        dev->SetSamplerState(0, D3DSAMP_ADDRESSV, 3);
        // The lookup flag here and the TEXTURE1 entry below go together: the device skips a draw
        // that has the flag without the texture.
        std::vector<ShadeEntry> ps{{FILTER_STAGE, 0, FILTER_COLOR_MATRIX | (c.row ? kFilterLookupRow : 0u), {}},
                                   {TEXTURE0, 0, 0, {}}};
        std::vector<content::ShadeSampler> samplers{{0, 2}};
        if (c.row) {
            const std::vector<uint32_t> row(c.row, c.row + 256);
            dev->SetTexture(1, texture(256, 1, D3DFMT_A8R8G8B8, 1, {words(row)}));
            dev->SetSamplerState(1, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
            dev->SetSamplerState(1, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
            dev->SetSamplerState(1, D3DSAMP_ADDRESSU, 3);
            dev->SetSamplerState(1, D3DSAMP_ADDRESSV, 3);
            ps.push_back({TEXTURE1, 1, SECOND_MULTIPLY, {}});
            samplers.push_back({1, 2});
        }
        use(vertexProgram({{VS_OPTIONS, 0, kHalfPixel, {}}}), pixelProgram(ps, samplers));
        // Six rows of four floats fill constants 0 to 5; the stage entry's 0 above names the first
        // of them.
        dev->SetPixelShaderConstantF(0, &c.block[0][0], 6);
        Surface* rt = target(c.w, c.h);
        dev->SetDepthStencilSurface(nullptr);
        // A skipped draw would leave this colour in the target, where the comparison shows it.
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x12345678u, 1.0f, 0);
        quad(1, 1, 1, 1);
        return pixels(rt);
    }
};

TEST_F(RasterColorMatrix, GradesMatchTheScript) {
    for (const ColorMatrixCase& c : kColorMatrixCases) {
        const std::vector<uint32_t> px = drawGrade(c);
        ASSERT_EQ(px.size(), size_t(c.w) * c.h) << c.name;
        int worst = 0;
        size_t at = 0;
        for (size_t i = 0; i < px.size(); ++i)
            if (diff(px[i], c.out[i]) > worst) worst = diff(px[i], c.out[i]), at = i;
        EXPECT_LE(worst, 2) << c.name << " at pixel " << at << ": " << std::hex << px[at] << " against " << c.out[at];
    }
}

TEST_F(RasterColorMatrix, BlocksTheDeviceRefuses) {
    EXPECT_TRUE(skipsDraw({{FILTER_STAGE, 0, FILTER_COLOR_MATRIX | kFilterSum, {}}, {TEXTURE0, 0, 0, {}}}, {{0, 2}}));
    // The block takes six constants: started 5 before the end, its last row falls outside the
    // range, while 6 before the end fits exactly.
    EXPECT_TRUE(skipsDraw({{FILTER_STAGE, kPixelShaderConstants - 5, FILTER_COLOR_MATRIX, {}}, {TEXTURE0, 0, 0, {}}},
                          {{0, 2}}));
    EXPECT_FALSE(skipsDraw({{FILTER_STAGE, kPixelShaderConstants - 6, FILTER_COLOR_MATRIX, {}}, {TEXTURE0, 0, 0, {}}},
                           {{0, 2}}));
    // The row's option needs its texture, and takes no other second texture.
    EXPECT_TRUE(skipsDraw({{FILTER_STAGE, 0, FILTER_COLOR_MATRIX | kFilterLookupRow, {}}, {TEXTURE0, 0, 0, {}}},
                          {{0, 2}}));
    EXPECT_TRUE(skipsDraw({{FILTER_STAGE, 0, FILTER_COLOR_MATRIX | kFilterLookupRow, {}},
                           {TEXTURE0, 0, 0, {}},
                           {TEXTURE1, 1, SECOND_ALPHA_MASK, {}}},
                          {{0, 2}, {1, 2}}));
}

} // namespace
