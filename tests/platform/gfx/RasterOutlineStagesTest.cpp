// The outline's stages against outline_stages_golden.py: the detection from
// an identifier picture and a depth over the camera rows (modes 1-3, a
// disabled detector, the stencil outline's direct colour), the mask's
// filters (widest value over 3 x 3, mean over 5 x 5) and the composite
// (one colour; one per detector with the distance fade), over 1 x 1,
// 7 x 5 and 16 x 9 pictures drawn through the device. Within 2/255.
#include "platform/gfx/Raster.h"
#include "tests/platform/gfx/RasterFixture.h"

#include <cstring>

using namespace rastertest;

namespace {

#include "tests/platform/gfx/outline_stages_golden.inc"

// One picture size with its inputs and the expected result of each stage. The pointers carry no
// length: each array must hold w * h entries, row by row, because the tests copy or compare that
// many. Expected pictures also serve as inputs further on, detect as the mask for the filters and
// dilate as the mask for the composite, so an error in one drawn stage does not carry into the
// next stage's test.
struct OutlineCase {
    uint32_t w, h;
    const uint32_t *ids, *detect, *direct, *dilate, *mean5, *one, *multiFade;
    const float* depth;
};
const OutlineCase kCases[] = {
    {1, 1, kIds1x1, kDetect1x1, kDirect1x1, kDilate1x1, kMean51x1, kOne1x1, kMultiFade1x1, kDepth1x1},
    {7, 5, kIds7x5, kDetect7x5, kDirect7x5, kDilate7x5, kMean57x5, kOne7x5, kMultiFade7x5, kDepth7x5},
    {16, 9, kIds16x9, kDetect16x9, kDirect16x9, kDilate16x9, kMean516x9, kOne16x9, kMultiFade16x9, kDepth16x9},
};

struct RasterOutlineStages : Raster {
    // Point filtering hands each identifier or depth over whole; a bilinear read would mix two
    // identifiers into one that is not in the picture. Address mode 3 is clamp, so neighbours read
    // past an edge repeat the border texel.
    void samplers(uint32_t s) {
        dev->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        dev->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        dev->SetSamplerState(s, D3DSAMP_ADDRESSU, 3);
        dev->SetSamplerState(s, D3DSAMP_ADDRESSV, 3);
    }
    // The stage over a w x h target: texture 0 by texel, the depth in texture 1.
    std::vector<uint32_t> drawStage(uint32_t value, uint32_t w, uint32_t h, Texture* t0, Texture* depth) {
        dev->SetTexture(0, t0);
        dev->SetTexture(1, depth);
        samplers(0);
        samplers(1);
        std::vector<ShadeEntry> e = {{FILTER_STAGE, 0, value, {}}, {TEXTURE0, 0, kTexAsStored, {}}};
        // The depth entry joins the program only when there is a depth texture. The filter tests
        // pass null, which also unbinds texture 1 above, so no depth from an earlier draw stays
        // bound.
        if (depth) e.push_back({MASK_DEPTH, 1, 0, {}});
        use(vertexProgram({{VS_OPTIONS, 0, kHalfPixel, {}}}), pixelProgram(e, {{0, 2}, {1, 2}}));
        // The whole outline block is set for each stage, although the filter stage counts only one
        // row of it.
        dev->SetPixelShaderConstantF(0, kOutlineBlock, kOutlineRows);
        Surface* rt = target(w, h, D3DFMT_A8R8G8B8);
        dev->SetDepthStencilSurface(nullptr);
        // A pixel the quad fails to cover keeps this colour and is compared with the golden
        // picture like the rest.
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x12345678u, 1.0f, 0);
        quad(1, 1, 1, 1);
        return pixels(rt);
    }
    Texture* colour(uint32_t w, uint32_t h, const uint32_t* px) {
        return texture(w, h, D3DFMT_A8R8G8B8, 1, {words(std::vector<uint32_t>(px, px + size_t(w) * h))});
    }
    // The floats are copied byte for byte into a 32-bit float texture, four bytes a texel, so the
    // depths are not rounded to 8 bits on the way.
    Texture* depth(const OutlineCase& c) {
        std::vector<uint8_t> b(size_t(c.w) * c.h * 4);
        std::memcpy(b.data(), c.depth, b.size());
        return texture(c.w, c.h, D3DFMT_R32F, 1, {b});
    }
    // Returns the largest channel difference and names the pixel where it first occurs, since only
    // a strictly larger one replaces it. The limit of 2 stands here for the message and again in
    // each caller's check, so a new tolerance has to change both.
    static int worst(const std::vector<uint32_t>& px, const uint32_t* want, const char* name, uint32_t w) {
        int most = 0;
        size_t at = 0;
        for (size_t i = 0; i < px.size(); ++i)
            if (diff(px[i], want[i]) > most) most = diff(px[i], want[i]), at = i;
        if (most > 2)
            ADD_FAILURE() << name << " " << w << " wide, at pixel " << at << ": " << std::hex << px[at] << " against "
                          << want[at];
        return most;
    }
};

TEST_F(RasterOutlineStages, TheDetectionFindsEachDetectorsEdgesAsTheScript) {
    for (const OutlineCase& c : kCases) {
        Texture* ids = colour(c.w, c.h, c.ids);
        Texture* d = depth(c);
        EXPECT_LE(worst(drawStage(FILTER_OUTLINE_DETECT | kOutlineModeWord, c.w, c.h, ids, d), c.detect, "detect", c.w), 2);
        EXPECT_LE(worst(drawStage(FILTER_OUTLINE_DETECT | kOutlineModeWord | kOutlineDirect, c.w, c.h, ids, d), c.direct,
                        "direct", c.w),
                  2);
    }
}

TEST_F(RasterOutlineStages, TheFiltersWidenAndSpreadTheMaskAsTheScript) {
    for (const OutlineCase& c : kCases) {
        // The mask is the script's own detection, not a drawn one.
        Texture* mask = colour(c.w, c.h, c.detect);
        EXPECT_LE(worst(drawStage(FILTER_OUTLINE_FILTER, c.w, c.h, mask, nullptr), c.dilate, "widest", c.w), 2);
        EXPECT_LE(worst(drawStage(FILTER_OUTLINE_FILTER | kOutlineMean | kOutlineWide, c.w, c.h, mask, nullptr), c.mean5,
                        "mean", c.w),
                  2);
    }
}

TEST_F(RasterOutlineStages, TheCompositeColoursAndFadesTheMaskAsTheScript) {
    for (const OutlineCase& c : kCases) {
        Texture* mask = colour(c.w, c.h, c.dilate);
        Texture* d = depth(c);
        EXPECT_LE(worst(drawStage(FILTER_OUTLINE_COMPOSITE, c.w, c.h, mask, d), c.one, "one colour", c.w), 2);
        EXPECT_LE(worst(drawStage(FILTER_OUTLINE_COMPOSITE | kOutlineMulti | kOutlineFade, c.w, c.h, mask, d),
                        c.multiFade, "per detector, faded", c.w),
                  2);
    }
}

TEST_F(RasterOutlineStages, TheDeviceTakesTheStagesBlocksAndRefusesOtherOptions) {
    EXPECT_EQ(filterStageRows(FILTER_OUTLINE_DETECT | kOutlineModes | kOutlineDirect), kOutlineRows);
    EXPECT_EQ(filterStageRows(FILTER_OUTLINE_FILTER | kOutlineMean | kOutlineWide), 1u);
    EXPECT_EQ(filterStageRows(FILTER_OUTLINE_COMPOSITE | kOutlineMulti | kOutlineFade), kOutlineRows);
    EXPECT_EQ(filterStageRows(FILTER_OUTLINE_FILTER | (1u << kOutlineModeShift)), 0u);
    // The shift binds tighter than the or, so this moves the composite's option two bits up and
    // then adds it to the detection. A result of 0 rows means the word is refused.
    EXPECT_EQ(filterStageRows(FILTER_OUTLINE_DETECT | kOutlineMulti << 2), 0u);
    EXPECT_EQ(filterStageRows(FILTER_OUTLINE_COMPOSITE | 0x400), 0u);
}

} // namespace
