// The projection stage over a 32 x 24 ground plane of known depths against
// golden/project_stage.py: an orthographic projector's texture, tiled and
// offset, lands on the ground with its depth fade; pixels off the ground
// or outside the volume stay (0, 0, 0, 0).
#include "tests/platform/gfx/RasterFixture.h"

using namespace rastertest;

namespace {
#include "tests/platform/gfx/golden/project_stage.inc"

// Draws the projection stage as one quad, with the golden depths and texels bound as textures, and
// holds the pixels read back against the golden picture. Both picture tests go through drawScene
// and differ just in the constant block they hand it. Pixels flagged in kProjectEdge are left out
// of both comparisons. The last test compares no picture: it asks skipsDraw which programs the
// device refuses.
struct RasterProject : Raster {
    std::vector<uint32_t> drawScene(const float* block) {
        Surface* rt = target(kProjectW, kProjectH);
        dev->SetDepthStencilSurface(nullptr);
        // The clear colour differs from the 0 expected off the projection, so a pixel the quad
        // failed to write shows up as a mismatch.
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x11223344u, 1.0f, 0);
        std::vector<uint8_t> z(sizeof kProjectDepth), t(sizeof kProjectTexels);
        std::memcpy(z.data(), kProjectDepth, z.size());
        std::memcpy(t.data(), kProjectTexels, t.size());
        dev->SetTexture(0, texture(kProjectW, kProjectH, D3DFMT_R32F, 1, {z}));
        dev->SetTexture(1, texture(kProjectTexW, kProjectTexW, D3DFMT_A8R8G8B8, 1, {t}));
        for (uint32_t s = 0; s < 2; ++s) {
            dev->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
            dev->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_POINT);
            // Texture 0, the depth, clamps (3), while texture 1, the image, wraps (1) so that it
            // can tile.
            dev->SetSamplerState(s, D3DSAMP_ADDRESSU, s ? 1 : 3);
            dev->SetSamplerState(s, D3DSAMP_ADDRESSV, s ? 1 : 3);
        }
        use(vertexProgram(), pixelProgram({{CAPTURE_STAGE, 0, PROJECT, {}},
                                           {CAPTURE_UNPROJECT, 7, 0, {}},
                                           {CAPTURE_TEXTURE, 0, CAPTURE_DEPTH, {}},
                                           {CAPTURE_TEXTURE, 1, CAPTURE_IMAGE, {}}}));
        // Seven registers of four floats are the 28 floats of the block, so the unproject rows
        // start at register 7, as the CAPTURE_UNPROJECT entry says.
        dev->SetPixelShaderConstantF(0, block, 7);
        dev->SetPixelShaderConstantF(7, kProjectUnproject, 4);
        quad(0, 0, 0, 0);
        return pixels(rt);
    }
};

TEST_F(RasterProject, TheTextureLandsOnTheGroundWithItsFade) {
    const std::vector<uint32_t> px = drawScene(kProjectBlock);
    ASSERT_EQ(px.size(), size_t(kProjectW) * kProjectH);
    int lit = 0, faded = 0, worst = 0;
    for (size_t i = 0; i < px.size(); ++i) {
        if (kProjectEdge[i]) continue;
        const int e = diff(px[i], kProjectPixels[i]);
        EXPECT_LE(e, 2) << "at " << i % kProjectW << ", " << i / kProjectW << ": " << std::hex << px[i]
                        << " against " << kProjectPixels[i];
        worst = std::max(worst, e);
        lit += kProjectPixels[i] != 0;
        // Faded means lit with an alpha under 128: 0x60FFFFFF gives 96 and counts, 0xC0FFFFFF
        // gives 192 and does not.
        faded += kProjectPixels[i] != 0 && kProjectPixels[i] >> 24 < 128;
    }
    // The script's picture has both the projection and its fade in it.
    EXPECT_GT(lit, 200);
    EXPECT_GT(faded, 40);
}

TEST_F(RasterProject, WithoutTheFadeEveryTexelKeepsItsAlpha) {
    float block[28];
    std::memcpy(block, kProjectBlock, sizeof block);
    // Floats 26 and 27 are z and w of the block's last register (6 * 4 + 2 = 26); these values
    // take the fade out.
    block[26] = 0.0f, block[27] = 1.0f;
    const std::vector<uint32_t> px = drawScene(block);
    int lit = 0;
    for (size_t i = 0; i < px.size(); ++i) {
        if (kProjectEdge[i] || !kProjectPixels[i]) continue;
        // The same colour as faded, alpha at least as high.
        EXPECT_LE(diff(px[i] & 0xFFFFFF, kProjectPixels[i] & 0xFFFFFF), 2) << i;
        EXPECT_GE(px[i] >> 24, kProjectPixels[i] >> 24) << i;
        ++lit;
    }
    EXPECT_GT(lit, 200);
}

TEST_F(RasterProject, TheDeviceRefusesBlocksItCannotDraw) {
    struct Row {
        const char* name;
        bool skipped;
        std::vector<ShadeEntry> entries;
    };
    // The register rows overrun by one: the unproject takes four registers, so starting at
    // kPixelShaderConstants - 3 needs one too many, as does the block of seven from - 6. The rows
    // that must draw show that skipsDraw does not refuse everything.
    const std::vector<Row> rows = {
        {"the stage", false, {{CAPTURE_STAGE, 0, PROJECT, {}}, {CAPTURE_UNPROJECT, 7, 0, {}}, {CAPTURE_TEXTURE, 0, CAPTURE_DEPTH, {}}}},
        {"packed depth", false,
         {{CAPTURE_STAGE, 0, PROJECT, {}}, {CAPTURE_TEXTURE, 0, CAPTURE_DEPTH | kDepth24, {}}}},
        {"packed image", true, {{CAPTURE_STAGE, 0, PROJECT, {}}, {CAPTURE_TEXTURE, 0, CAPTURE_IMAGE | kDepth24, {}}}},
        {"unproject past the registers", true,
         {{CAPTURE_STAGE, 0, PROJECT, {}}, {CAPTURE_UNPROJECT, kPixelShaderConstants - 3, 0, {}}}},
        {"block past the registers", true, {{CAPTURE_STAGE, kPixelShaderConstants - 6, PROJECT, {}}}},
        {"an unknown texture", true, {{CAPTURE_STAGE, 0, PROJECT, {}}, {CAPTURE_TEXTURE, 0, kCaptureTextures, {}}}},
    };
    for (const Row& r : rows) EXPECT_EQ(skipsDraw(r.entries, {{0, 2}, {1, 2}}), r.skipped) << r.name;
}

} // namespace
