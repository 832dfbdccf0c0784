// The lens, image-plane and feedback stages against
// periphery_stages_golden.py: pictures of 1 x 1, 7 x 5 and 64 x 36 drawn
// through the device within 2/255 of the script, the same bytes at one and
// two workers, and the blocks the device refuses.
#include "tests/platform/gfx/RasterFixture.h"

using namespace rastertest;

namespace {

struct FishCase {
    const char* name;
    uint32_t w, h;
    float curvature;
    float rect[4];
    const uint32_t* src;
    const uint32_t* out;
};
struct PlaneCase {
    const char* name;
    uint32_t w, h;
    const uint32_t* src;
    const uint32_t* out;
    const float (*block)[4];
};
struct BackCase {
    const char* name;
    uint32_t w, h;
    float block[4];
    float alpha;
    const uint32_t* src;
    const uint32_t* out;
};
#include "tests/platform/gfx/periphery_stages_golden.inc"

struct RasterPeripheryStages : Raster {
    // The stage over a target of the source's size: texture 0 bilinear and
    // clamped, the block from c0, the quad's colour (1, 1, 1, alpha).
    std::vector<uint32_t> drawStage(uint32_t value, uint32_t w, uint32_t h, const uint32_t* src, const float* block,
                                    uint32_t rows, float alpha = 1.0f) {
        const std::vector<uint32_t> s(src, src + size_t(w) * h);
        Texture* t = texture(w, h, D3DFMT_A8R8G8B8, 1, {words(s)});
        dev->SetTexture(0, t);
        dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        dev->SetSamplerState(0, D3DSAMP_ADDRESSU, 3);
        dev->SetSamplerState(0, D3DSAMP_ADDRESSV, 3);
        use(vertexProgram({{VS_OPTIONS, 0, kHalfPixel, {}}}),
            pixelProgram({{FILTER_STAGE, 0, value, {}}, {TEXTURE0, 0, kTexAsStored, {}}}, {{0, 2}}));
        dev->SetPixelShaderConstantF(0, block, rows);
        Surface* rt = target(w, h);
        dev->SetDepthStencilSurface(nullptr);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x12345678u, 1.0f, 0);
        quad(1, 1, 1, alpha);
        return pixels(rt);
    }
    std::vector<uint32_t> fish(const FishCase& c) {
        const float block[2][4] = {{c.curvature, 0, 0, 0}, {c.rect[0], c.rect[1], c.rect[2], c.rect[3]}};
        return drawStage(FILTER_FISH_EYE, c.w, c.h, c.src, &block[0][0], 2);
    }
    std::vector<uint32_t> plane(const PlaneCase& c) {
        return drawStage(FILTER_IMAGE_PLANE, c.w, c.h, c.src, &c.block[0][0], 5);
    }
    std::vector<uint32_t> back(const BackCase& c) {
        return drawStage(FILTER_FEEDBACK, c.w, c.h, c.src, c.block, 1, c.alpha);
    }
    // The largest channel difference from the golden picture, reported.
    static int worst(const std::vector<uint32_t>& px, const uint32_t* want, const char* name) {
        int w = 0;
        size_t at = 0;
        for (size_t i = 0; i < px.size(); ++i)
            if (diff(px[i], want[i]) > w) w = diff(px[i], want[i]), at = i;
        if (w > 2) ADD_FAILURE() << name << " at pixel " << at << ": " << std::hex << px[at] << " against " << want[at];
        return w;
    }
};

TEST_F(RasterPeripheryStages, TheLensMatchesTheScriptOutInFlatAndOverAPart) {
    for (const FishCase& c : kFishCases) {
        const std::vector<uint32_t> px = fish(c);
        ASSERT_EQ(px.size(), size_t(c.w) * c.h) << c.name;
        EXPECT_LE(worst(px, c.out, c.name), 2) << c.name;
    }
}

TEST_F(RasterPeripheryStages, TheImagePlaneMatchesTheScriptTurnedTintedAndCollapsed) {
    for (const PlaneCase& c : kPlaneCases) {
        const std::vector<uint32_t> px = plane(c);
        ASSERT_EQ(px.size(), size_t(c.w) * c.h) << c.name;
        EXPECT_LE(worst(px, c.out, c.name), 2) << c.name;
    }
}

TEST_F(RasterPeripheryStages, TheFeedbackMatchesTheScriptAtTheVertexAlpha) {
    for (const BackCase& c : kBackCases) {
        const std::vector<uint32_t> px = back(c);
        ASSERT_EQ(px.size(), size_t(c.w) * c.h) << c.name;
        EXPECT_LE(worst(px, c.out, c.name), 2) << c.name;
    }
}

TEST_F(RasterPeripheryStages, TheStagesGiveTheSameBytesAtOneAndTwoWorkers) {
    const FishCase* f = nullptr;
    for (const FishCase& c : kFishCases)
        if (c.w == 64) f = &c;
    ASSERT_NE(f, nullptr);
    setRasterWorkers(1);
    const std::vector<uint32_t> one = fish(*f);
    setRasterWorkers(2);
    const std::vector<uint32_t> two = fish(*f);
    EXPECT_TRUE(one == two);
}

// The block sizes the device takes: the cube option only on the image
// plane, no option on the others.
TEST_F(RasterPeripheryStages, TheDeviceTakesTheStagesBlocksAndRefusesOtherOptions) {
    EXPECT_EQ(filterStageRows(FILTER_FISH_EYE), 2u);
    EXPECT_EQ(filterStageRows(FILTER_IMAGE_PLANE), 5u);
    EXPECT_EQ(filterStageRows(FILTER_IMAGE_PLANE | kImageCube), 8u);
    EXPECT_EQ(filterStageRows(FILTER_FEEDBACK), 1u);
    EXPECT_EQ(filterStageRows(FILTER_FISH_EYE | kImageCube), 0u);
    EXPECT_EQ(filterStageRows(FILTER_FEEDBACK | kFilterSum), 0u);
    EXPECT_TRUE(skipsDraw({{FILTER_STAGE, 0, FILTER_FEEDBACK | kImageCube, {}}, {TEXTURE0, 0, 0, {}}}, {{0, 2}}));
    EXPECT_FALSE(skipsDraw({{FILTER_STAGE, 0, FILTER_FEEDBACK, {}}, {TEXTURE0, 0, 0, {}}}, {{0, 2}}));
}

} // namespace
