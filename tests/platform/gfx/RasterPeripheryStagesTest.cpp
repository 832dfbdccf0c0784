// The lens, image-plane and feedback stages against
// periphery_stages_golden.py: pictures of 1 x 1, 7 x 5 and 64 x 36 drawn
// through the device within 2/255 of the script, the same bytes at one and
// two workers, and the blocks the device refuses.
#include "tests/platform/gfx/RasterFixture.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using namespace rastertest;

namespace {

// A lens picture: fish() puts curvature in the first constant row and rect in the second. src and
// out must each hold w * h pixels, as the target has the source's size.
struct FishCase {
    const char* name;
    uint32_t w, h;
    float curvature;
    float rect[4];
    const uint32_t* src;
    const uint32_t* out;
};
// An image-plane picture. block points at rows of four floats, and plane() uploads five of them,
// so a shorter array would be read past its end.
struct PlaneCase {
    const char* name;
    uint32_t w, h;
    const uint32_t* src;
    const uint32_t* out;
    const float (*block)[4];
};
// A feedback picture. alpha is kept apart from the block because it reaches the stage through the
// quad's vertex colour, not through a constant.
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
        // rows has to agree with the stage in value: 2 for the lens, 5 for the plane and 1 for the
        // feedback, the same counts filterStageRows gives in the last test. It is also how many
        // groups of four floats are read from block.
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
        // Checked before the comparison, which takes its count from px: a larger picture would
        // read past the golden one, and a smaller one would leave its end unchecked.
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
    // Points into the golden table, at its last case 64 pixels wide; the assertion below stops the
    // test before a null pointer is used.
    const FishCase* f = nullptr;
    for (const FishCase& c : kFishCases)
        if (c.w == 64) f = &c;
    ASSERT_NE(f, nullptr);
    setRasterWorkers(1);
    const std::vector<uint32_t> one = fish(*f);
    setRasterWorkers(2);
    const std::vector<uint32_t> two = fish(*f);
    // Exact equality, without the 2/255 allowed against the script: how the work is divided must
    // not change a single bit.
    EXPECT_TRUE(one == two);
}

// The lens, the image plane's picture and the trails shade eight pixels at a
// time where the processor can: random pictures and blocks (NaN,
// infinities, far and collapsed rectangles and matrices, scales of 0), point
// and bilinear, coordinates past the edges, the trails' alpha varying over
// the quad and blended, give the bytes of the one-pixel path.
TEST_F(RasterPeripheryStages, TheLensPlaneAndTrailsGiveTheSameBytesWithAndWithoutPixelLanes) {
    // The fixed seed lets a failing round be repeated. All the rounds draw from this one
    // generator, so adding or removing a call changes the inputs of the rounds after it.
    std::mt19937 rng(1063);
    // Values where two code paths easily part: NaN and the infinities, a negative zero, 1e30 whose
    // square overflows a float, 1e-30 whose square vanishes to 0, and 3e9, which is beyond a
    // signed 32-bit integer.
    const float odd[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(), 1e30f, -0.0f, 0.0f, 3e9f, 1e-30f};
    // One call in ten gives an odd value; the others give a number within scale either side of 0,
    // times a power of ten from 0.01 to 100. With a scale of 3 the result can thus reach 300. The
    // cast to int comes before the subtraction of 2, which would wrap in unsigned arithmetic.
    auto value = [&](float scale) {
        if (rng() % 10 == 0) return odd[rng() % std::size(odd)];
        return (float(rng() % 20001) / 10000.0f - 1.0f) * scale * std::pow(10.0f, float(int(rng() % 5) - 2));
    };
    const uint32_t sizes[][2] = {{1, 1}, {7, 5}, {40, 23}, {19, 30}};
    const uint64_t skipped = skippedDraws();
    uint32_t differing = 0, drawn = 0;
    for (int round = 0; round < 72; ++round) {
        // Lens, trails and plane by turns; point and bilinear; the trails blended or not.
        const int kind = round % 3;
        // Six rounds in a row cover the three stages with both filters, and the trails blend in
        // every second group of six. Round 7, for example, is bilinear, blended trails.
        const bool lens = kind == 0, plane = kind == 2, linear = round % 6 < 3, blend = kind == 1 && round % 12 >= 6;
        // The size changes after each group of six rounds, so all four sizes take 24 rounds and
        // the 72 rounds go through them three times.
        const uint32_t* size = sizes[(round / 6) % std::size(sizes)];
        std::vector<uint8_t> texels(size_t(size[0]) * size[1] * 4);
        for (size_t i = 0; i < texels.size(); i += 4) {
            const uint32_t w = rng();
            std::memcpy(&texels[i], &w, 4);
        }
        float block[5][4];
        if (plane) {
            // Tint, then the rows of M: turned and scaled, sometimes collapsed or odd.
            for (int c = 0; c < 4; ++c) block[0][c] = rng() % 4 ? float(rng() % 1001) / 1000.0f : value(2.0f);
            // Four entries in five lie between -2 and 2 in steps of 0.002; the rest come from
            // value and may be huge or not finite.
            for (int r = 1; r < 5; ++r)
                for (int c = 0; c < 4; ++c) block[r][c] = rng() % 5 ? float(int(rng() % 2001) - 1000) / 500.0f : value(3.0f);
            if (rng() % 6 == 0) block[1][0] = block[1][1] = 0.0f;   // no width
        } else if (lens) {
            // Curvature, then the source rectangle: mostly inside the picture.
            block[0][0] = rng() % 4 ? float(int(rng() % 301) - 100) / 100.0f : value(10.0f);
            for (int c = 0; c < 4; ++c)
                block[1][c] = rng() % 4 ? float(rng() % 1001) / 1000.0f : value(2.0f);
            if (rng() % 6 == 0) block[1][2] = block[1][0];   // no width
        } else {
            for (int c = 0; c < 2; ++c) block[0][c] = rng() % 4 ? float(rng() % 1001) / 1000.0f : value(2.0f);
            // One time in six the scale is exactly 0; otherwise three in four fall between 0.5 and
            // 1.5 and the rest come from value.
            block[0][2] = rng() % 6 == 0 ? 0.0f : rng() % 4 ? 0.5f + float(rng() % 1001) / 1000.0f : value(3.0f);
            block[0][3] = 0.0f;
        }
        if (lens) block[0][1] = 0.0f;
        // Left, top, right and bottom of the coordinates. Each keeps its plain 0 or 1 two times in
        // three; otherwise it may fall outside the picture, where the clamp has to act, or be NaN.
        const float uv[4] = {rng() % 3 ? 0.0f : value(0.5f), rng() % 3 ? 0.0f : value(0.5f), rng() % 3 ? 1.0f : value(2.0f),
                             rng() % 3 ? 1.0f : value(2.0f)};
        const float alpha[4] = {float(rng() % 256) / 255.0f, float(rng() % 256) / 255.0f, float(rng() % 256) / 255.0f,
                                rng() % 2 ? 1.0f : float(rng() % 256) / 255.0f};
        std::vector<uint32_t> out[2];
        // The first pass runs without pixel lanes, the second with them. Texture, states, program
        // and constants are set afresh from the same values in both, so the switch is the only
        // difference between the two pictures.
        for (int lanes = 0; lanes < 2; ++lanes) {
            setRasterSimd(lanes == 1);
            Texture* t = texture(size[0], size[1], D3DFMT_A8R8G8B8, 1, {texels});
            dev->SetTexture(0, t);
            const uint32_t filter = linear ? D3DTEXF_LINEAR : D3DTEXF_POINT;
            dev->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
            dev->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
            dev->SetSamplerState(0, D3DSAMP_ADDRESSU, 3);
            dev->SetSamplerState(0, D3DSAMP_ADDRESSV, 3);
            use(vertexProgram({{VS_OPTIONS, 0, kHalfPixel, {}}}),
                pixelProgram({{FILTER_STAGE, 0, plane ? FILTER_IMAGE_PLANE : lens ? FILTER_FISH_EYE : FILTER_FEEDBACK, {}},
                              {TEXTURE0, 0, kTexAsStored, {}}},
                             {{0, 2}}));
            dev->SetPixelShaderConstantF(0, &block[0][0], plane ? 5 : lens ? 2 : 1);
            // Widths run from 13 to 17, so after groups of eight a row has 5, 6, 7, 0 or 1 pixels
            // left, and the remainder is tested along with the full groups.
            Surface* rt = target(13 + round % 5, 9 + round % 3);
            dev->SetDepthStencilSurface(nullptr);
            dev->SetRenderState(D3DRS_ALPHABLENDENABLE, blend ? 1 : 0);
            dev->SetRenderState(D3DRS_SRCBLEND, 5);
            dev->SetRenderState(D3DRS_DESTBLEND, 6);   // source alpha over
            // A background that is not black lets the blended rounds show a difference in how the
            // target's colour is weighted.
            dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80A0C0E0u, 1.0f, 0);
            draw(D3DPT_TRIANGLESTRIP, {{-1, 1, 0.5f, 1, 1, 1, 1, alpha[0], uv[0], uv[1]},
                                       {1, 1, 0.5f, 1, 1, 1, 1, alpha[1], uv[2], uv[1]},
                                       {-1, -1, 0.5f, 1, 1, 1, 1, alpha[2], uv[0], uv[3]},
                                       {1, -1, 0.5f, 1, 1, 1, 1, alpha[3], uv[2], uv[3]}});
            dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
            out[lanes] = pixels(rt);
        }
        ++drawn;
        // The counter moves only when the pictures differ, since the second half is evaluated only
        // then. It counts all such rounds, but only the first six are printed.
        if (out[0] != out[1] && differing++ < 6)
            ADD_FAILURE() << "round " << round << ", " << (plane ? "plane " : lens ? "lens " : "trails ") << size[0] << " x " << size[1]
                          << (linear ? " bilinear" : " point") << (blend ? " blended" : "") << ": the lanes' bytes differ";
    }
    setRasterSimd(true);
    // Two skipped draws would both leave the clear colour and compare equal, so the match means
    // something only if no draw was skipped.
    EXPECT_EQ(skippedDraws(), skipped);
    EXPECT_EQ(differing, 0u) << "of " << drawn;
}

// The block sizes the device takes: the cube option only on the image
// plane, no option on the others.
TEST_F(RasterPeripheryStages, TheDeviceTakesTheStagesBlocksAndRefusesOtherOptions) {
    EXPECT_EQ(filterStageRows(FILTER_FISH_EYE), 2u);
    EXPECT_EQ(filterStageRows(FILTER_IMAGE_PLANE), 5u);
    // The cube option takes three rows more than the plain image plane.
    EXPECT_EQ(filterStageRows(FILTER_IMAGE_PLANE | kImageCube), 8u);
    EXPECT_EQ(filterStageRows(FILTER_FEEDBACK), 1u);
    // 0 rows is the answer for a refused word; a real option on the wrong stage is refused too.
    EXPECT_EQ(filterStageRows(FILTER_FISH_EYE | kImageCube), 0u);
    EXPECT_EQ(filterStageRows(FILTER_FEEDBACK | kFilterSum), 0u);
    // The refusal must also show when drawing. The next line draws the same program without the
    // option and is not skipped, so the option alone is the cause.
    EXPECT_TRUE(skipsDraw({{FILTER_STAGE, 0, FILTER_FEEDBACK | kImageCube, {}}, {TEXTURE0, 0, 0, {}}}, {{0, 2}}));
    EXPECT_FALSE(skipsDraw({{FILTER_STAGE, 0, FILTER_FEEDBACK, {}}, {TEXTURE0, 0, 0, {}}}, {{0, 2}}));
}

} // namespace
