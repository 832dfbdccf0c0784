// The motion blur's and the bokeh's stages against
// motion_bokeh_stages_golden.py: the camera velocity from a depth and
// reprojection rows, the blur along a velocity map (mean and median, 8 and
// 16 samples), the bokeh's prepare (signed circle, near depth), gather (far
// and near, with and without taps) and composite, over 1 x 1, 7 x 5 and
// 64 x 36 pictures drawn through the device. Eight-bit results within
// 2/255 of the script; the prepare's half-float target within a half's step.
#include "platform/gfx/Raster.h"
#include "tests/platform/gfx/RasterFixture.h"

#include <cmath>

using namespace rastertest;

namespace {

// c0 becomes the first row of the stage's block, in front of the rows shared by all cases. depth
// holds w x h floats and out w x h packed words; the struct only points at them, so the arrays
// must outlive the case.
struct VelocityCase {
    const char* name;
    uint32_t w, h;
    float c0[4];
    const float* depth;
    const uint32_t* out;
};
// weight ends up in the fourth component of the only constant row, while median and wide become
// option bits in the stage's value.
struct MotionCase {
    const char* name;
    uint32_t w, h;
    float weight;
    bool median, wide;
    const uint32_t* src;
    const uint32_t* velocity;
    const uint32_t* out;
};
// out holds four floats per pixel, because this stage's target is half-float and is compared as
// numbers, not as packed bytes.
struct PrepareCase {
    const char* name;
    uint32_t w, h;
    bool depthMode;
    const uint32_t* src;
    const float* depth;
    const float* out;
};
// taps counts pairs, so offsets holds 2 x taps floats and is not read when taps is 0. src holds
// four halves per pixel, 8 bytes.
struct GatherCase {
    const char* name;
    uint32_t w, h;
    bool nearField;
    uint32_t taps;
    const float* offsets;
    const uint16_t* src;
    const uint32_t* out;
};
struct CompositeCase {
    uint32_t w, h;
    const uint16_t* src;
    const uint32_t* out;
};
#include "tests/platform/gfx/motion_bokeh_stages_golden.inc"

// Copies the bit patterns without converting them, since an R32F texel is the float's own four
// bytes.
std::vector<uint8_t> floatBytes(const float* f, size_t n) {
    std::vector<uint8_t> b(n * 4);
    std::memcpy(b.data(), f, b.size());
    return b;
}

struct RasterMotionBokehStages : Raster {
    // Addressing mode 3 is clamp in Direct3D 9, so a sample past the border repeats the edge texel
    // instead of wrapping to the far side.
    void samplers(uint32_t s, bool linear) {
        dev->SetSamplerState(s, D3DSAMP_MAGFILTER, linear ? D3DTEXF_LINEAR : D3DTEXF_POINT);
        dev->SetSamplerState(s, D3DSAMP_MINFILTER, linear ? D3DTEXF_LINEAR : D3DTEXF_POINT);
        dev->SetSamplerState(s, D3DSAMP_ADDRESSU, 3);
        dev->SetSamplerState(s, D3DSAMP_ADDRESSV, 3);
    }
    // The stage over a w x h target: texture 0 bilinear and clamped,
    // texture 1 (the velocity map or the depth) by texel, the block from c0.
    Surface* drawStage(uint32_t value, uint32_t w, uint32_t h, Texture* t0, Texture* t1, const float* block,
                       uint32_t rows, std::vector<ShadeEntry> extra, D3DFORMAT target = D3DFMT_A8R8G8B8) {
        dev->SetTexture(0, t0);
        dev->SetTexture(1, t1);
        samplers(0, true);
        samplers(1, false);
        // Callers add only what their stage needs behind these two entries, such as MASK_DEPTH for
        // a depth on sampler 1.
        std::vector<ShadeEntry> e = {{FILTER_STAGE, 0, value, {}}, {TEXTURE0, 0, kTexAsStored, {}}};
        e.insert(e.end(), extra.begin(), extra.end());
        use(vertexProgram({{VS_OPTIONS, 0, kHalfPixel, {}}}), pixelProgram(e, {{0, 2}, {1, 2}}));
        // rows counts rows of four floats, so block must hold at least 4 x rows floats.
        dev->SetPixelShaderConstantF(0, block, rows);
        // The format parameter named target hides the fixture's method, hence the this->.
        Surface* rt = this->target(w, h, target);
        dev->SetDepthStencilSurface(nullptr);
        // An unlikely colour instead of zero, so that a draw that never happened shows as a
        // mismatch and not as a black result.
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x12345678u, 1.0f, 0);
        quad(1, 1, 1, 1);
        return rt;
    }
    Texture* depthTexture(uint32_t w, uint32_t h, const float* d) {
        return texture(w, h, D3DFMT_R32F, 1, {floatBytes(d, size_t(w) * h)});
    }
    Texture* colour(uint32_t w, uint32_t h, const uint32_t* px) {
        return texture(w, h, D3DFMT_A8R8G8B8, 1, {words(std::vector<uint32_t>(px, px + size_t(w) * h))});
    }
    Texture* halves(uint32_t w, uint32_t h, const uint16_t* px) {
        std::vector<uint8_t> b(size_t(w) * h * 8);
        std::memcpy(b.data(), px, b.size());
        return texture(w, h, D3DFMT_A16B16G16R16F, 1, {b});
    }
    std::vector<uint32_t> velocity(const VelocityCase& c) {
        // c0 fills the first 16 bytes and kVelRows the next 64. The upload reads kVelocityRows
        // rows from here, so that constant must not grow past 5 without the array.
        float block[5][4];
        std::memcpy(block[0], c.c0, 16);
        std::memcpy(block[1], kVelRows, 64);
        Texture* d = depthTexture(c.w, c.h, c.depth);
        return pixels(drawStage(FILTER_VELOCITY, c.w, c.h, d, d, &block[0][0], kVelocityRows, {{MASK_DEPTH, 1, 0, {}}}));
    }
    std::vector<uint32_t> motion(const MotionCase& c) {
        const float block[4] = {0.0f, 0.0f, 0.0f, c.weight};
        const uint32_t value = FILTER_MOTION_BLUR | (c.median ? kMotionMedian : 0u) | (c.wide ? kMotionWide : 0u);
        return pixels(drawStage(value, c.w, c.h, colour(c.w, c.h, c.src), colour(c.w, c.h, c.velocity), block, 1,
                                {{TEXTURE1, 1, SECOND_MULTIPLY, {}}}));
    }
    // The half-float target's texels as floats.
    std::vector<float> prepare(const PrepareCase& c) {
        // The copy takes 13 x 16 = 208 bytes from kPrepBlock. The literal 13 handed to drawStage
        // must change together with this size.
        float block[13][4] = {};
        std::memcpy(block, kPrepBlock, sizeof block);
        Surface* rt = drawStage(FILTER_BOKEH_PREPARE | (c.depthMode ? kBokehDepth : 0u), c.w, c.h,
                                colour(c.w, c.h, c.src), depthTexture(c.w, c.h, c.depth), &block[0][0], 13,
                                {{MASK_DEPTH, 1, 0, {}}}, D3DFMT_A16B16G16R16F);
        LockedRect l{};
        std::vector<float> out(size_t(c.w) * c.h * 4);
        EXPECT_EQ(rt->LockRect(&l, nullptr, D3DLOCK_READONLY), D3D_OK);
        for (uint32_t y = 0; y < c.h; ++y)
            for (uint32_t x = 0; x < c.w * 4; ++x) {
                uint16_t v;
                // Rows are found through Pitch because a locked surface may pad them. x counts
                // channels of 2 bytes, not pixels, so it runs to 4 x w.
                std::memcpy(&v, static_cast<uint8_t*>(l.pBits) + size_t(y) * l.Pitch + 2 * x, 2);
                out[size_t(y) * c.w * 4 + x] = plat::gfx::detail::halfToFloat(v);
            }
        rt->UnlockRect();
        return out;
    }
    std::vector<uint32_t> gather(const GatherCase& c) {
        float block[kBokehGatherRows][4] = {};
        block[0][0] = 0.0f, block[0][1] = 0.5f, block[0][2] = 10.0f, block[0][3] = 0.25f;
        // Tap i takes x and y of row 2 + i. Row 27 holds the count, so at most 25 taps fit, in
        // rows 2 to 26.
        for (uint32_t i = 0; i < c.taps; ++i) block[2 + i][0] = c.offsets[2 * i], block[2 + i][1] = c.offsets[2 * i + 1];
        // The count travels as the integer's own bits: 8 taps are stored as 0x00000008, not as
        // 8.0f.
        std::memcpy(&block[27][0], &c.taps, 4);
        Texture* t = halves(c.w, c.h, c.src);
        return pixels(drawStage(FILTER_BOKEH_GATHER | (c.nearField ? kBokehNear : 0u), c.w, c.h, t, t, &block[0][0],
                                kBokehGatherRows, {}));
    }
    // want must hold at least px.size() words. The strict comparison keeps the first pixel that
    // has the largest difference, and an empty px gives 0.
    static int worst(const std::vector<uint32_t>& px, const uint32_t* want, const char* name) {
        int w = 0;
        size_t at = 0;
        for (size_t i = 0; i < px.size(); ++i)
            if (diff(px[i], want[i]) > w) w = diff(px[i], want[i]), at = i;
        if (w > 2) ADD_FAILURE() << name << " at pixel " << at << ": " << std::hex << px[at] << " against " << want[at];
        return w;
    }
};

TEST_F(RasterMotionBokehStages, TheCameraVelocityMatchesTheScriptLimitedScaledAndWithoutARange) {
    for (const VelocityCase& c : kVelocityCases) {
        const std::vector<uint32_t> px = velocity(c);
        ASSERT_EQ(px.size(), size_t(c.w) * c.h) << c.name;
        EXPECT_LE(worst(px, c.out, c.name), 2) << c.name;
    }
}

TEST_F(RasterMotionBokehStages, TheBlurAlongTheVelocityMatchesTheScriptByMeanAndMedian) {
    for (const MotionCase& c : kMotionCases) {
        const std::vector<uint32_t> px = motion(c);
        ASSERT_EQ(px.size(), size_t(c.w) * c.h) << c.name;
        EXPECT_LE(worst(px, c.out, c.name), 2) << c.name;
    }
}

TEST_F(RasterMotionBokehStages, ThePrepareKeepsTheSignedCircleAndTheNearDepth) {
    for (const PrepareCase& c : kPrepareCases) {
        const std::vector<float> got = prepare(c);
        uint32_t wrong = 0;
        // The allowance is a fixed part plus one that grows with the value: for 10 it is 0.00195 +
        // 0.00977, about 0.0117. Writing the test as a negated <= makes a NaN count as wrong. Only
        // the first four misses are printed, but all are counted.
        for (size_t i = 0; i < got.size(); ++i)
            if (!(std::fabs(got[i] - c.out[i]) <= 1.0f / 512.0f + std::fabs(c.out[i]) / 1024.0f) && wrong++ < 4)
                ADD_FAILURE() << c.name << " value " << i << ": " << got[i] << " against " << c.out[i];
        EXPECT_EQ(wrong, 0u) << c.name;
    }
}

TEST_F(RasterMotionBokehStages, TheGatherMatchesTheScriptForTheFarAndNearFields) {
    for (const GatherCase& c : kGatherCases) {
        const std::vector<uint32_t> px = gather(c);
        ASSERT_EQ(px.size(), size_t(c.w) * c.h) << c.name;
        EXPECT_LE(worst(px, c.out, c.name), 2) << c.name;
    }
}

TEST_F(RasterMotionBokehStages, TheCompositeHoldsTheCoverageToItsRange) {
    for (const CompositeCase& c : kCompositeCases) {
        const float block[4] = {};
        Texture* t = halves(c.w, c.h, c.src);
        const std::vector<uint32_t> px = pixels(drawStage(FILTER_BOKEH_COMPOSITE, c.w, c.h, t, t, block, 1, {}));
        EXPECT_LE(worst(px, c.out, "composite"), 2) << c.w;
    }
}

TEST_F(RasterMotionBokehStages, TheStagesGiveTheSameBytesAtOneAndTwoWorkers) {
    // The loop keeps the last median case that is 64 wide, and the assertion stops the test before
    // a null pointer is read if the table has none.
    const MotionCase* m = nullptr;
    for (const MotionCase& c : kMotionCases)
        if (c.w == 64 && c.median) m = &c;
    ASSERT_NE(m, nullptr);
    setRasterWorkers(1);
    const std::vector<uint32_t> one = motion(*m);
    setRasterWorkers(2);
    const std::vector<uint32_t> two = motion(*m);
    // No tolerance here: how the work is split must not change a single bit.
    EXPECT_TRUE(one == two);
}

// The blocks the device takes and the options it refuses.
TEST_F(RasterMotionBokehStages, TheDeviceTakesTheStagesBlocksAndRefusesOtherOptions) {
    // An accepted value answers its count of constant rows and a refused one answers 0. The
    // refusals pair a stage with another stage's option, or with the bit 0x400.
    EXPECT_EQ(filterStageRows(FILTER_VELOCITY), kVelocityRows);
    EXPECT_EQ(filterStageRows(FILTER_MOTION_BLUR | kMotionMedian | kMotionWide), 1u);
    EXPECT_EQ(filterStageRows(FILTER_BOKEH_PREPARE | kBokehDepth), 13u);
    EXPECT_EQ(filterStageRows(FILTER_BOKEH_GATHER | kBokehNear), kBokehGatherRows);
    EXPECT_EQ(filterStageRows(FILTER_BOKEH_COMPOSITE), 1u);
    EXPECT_EQ(filterStageRows(FILTER_VELOCITY | kMotionMedian), 0u);
    EXPECT_EQ(filterStageRows(FILTER_BOKEH_COMPOSITE | kBokehNear), 0u);
    EXPECT_EQ(filterStageRows(FILTER_MOTION_BLUR | 0x400), 0u);
    // The same refusal seen from a draw. The plain composite in the next check is drawn, so the
    // skip comes from the option alone.
    EXPECT_TRUE(skipsDraw({{FILTER_STAGE, 0, FILTER_BOKEH_COMPOSITE | kBokehNear, {}}, {TEXTURE0, 0, 0, {}}}, {{0, 2}}));
    EXPECT_FALSE(skipsDraw({{FILTER_STAGE, 0, FILTER_BOKEH_COMPOSITE, {}}, {TEXTURE0, 0, 0, {}}}, {{0, 2}}));
}

} // namespace
