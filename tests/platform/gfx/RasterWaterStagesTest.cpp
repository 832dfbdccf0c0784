// The water stages: one quad over targets of 1 x 1, 7 x 5 and 64 x 36
// through WATER_SURFACE, HEIGHT_TO_NORMAL, HAZE and WATER_BLUR, point-sampled
// (the vertical blur bilinear), against
// water_stages_golden.py, which applies the formulas of ShadeConfig.h to the
// same textures and blocks; the role's entries are checked at creation.
#include "tests/platform/gfx/RasterFixture.h"

#include <random>

using namespace rastertest;

namespace water_stages_test {

#include "tests/platform/gfx/water_stages_golden.inc"
#include "tests/platform/gfx/mirror_blur_golden.inc"

// One golden picture: pixels points at w * h packed ARGB values in row order, so pixel (3, 2) of
// the 7 x 5 target is entry 2 * 7 + 3 = 17. The pointer is only borrowed, from the tables included
// above, and carries no length; worst() trusts w and h for how far to read.
struct WaterGolden {
    uint32_t w, h;
    const uint32_t* pixels;
};

// Shared plumbing for the water tests. A test binds its textures and sampler states, sets a tap
// count if it blurs, then calls worst(), which leaves its program, constants and last target
// bound. Several tests rely on that and draw again straight afterwards.
struct RasterWater : Raster {
    // N is deduced from the table, so the copy takes exactly the table's length whatever w and h
    // say. The two have to agree: an 8 x 8 texture needs a table of 64 texels.
    template <size_t N>
    Texture* colours(uint32_t w, uint32_t h, const uint32_t (&t)[N]) {
        return texture(w, h, D3DFMT_A8R8G8B8, 1, {words(std::vector<uint32_t>(t, t + N))});
    }
    // The golden depths as an 8 x 8 single-channel float texture. The bytes are copied unchanged,
    // 64 floats of 4 bytes making 256, so the shader reads the same bit patterns as the table
    // holds and no rounding comes between.
    Texture* depthTexture() {
        std::vector<uint8_t> b(sizeof kDepth);
        std::memcpy(b.data(), kDepth, b.size());
        return texture(8, 8, D3DFMT_R32F, 1, {b});
    }
    // Sampler s point-sampled, wrapped or clamped.
    void point(uint32_t s, bool wrap) {
        // The mip filter 0 means no mipmapping. The address values are Direct3D's: 1 wraps, 3
        // clamps. ADDRESSW is not touched here, so a volume texture needs it set separately.
        dev->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        dev->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        dev->SetSamplerState(s, D3DSAMP_MIPFILTER, 0);
        dev->SetSamplerState(s, D3DSAMP_ADDRESSU, wrap ? 1 : 3);
        dev->SetSamplerState(s, D3DSAMP_ADDRESSV, wrap ? 1 : 3);
    }
    // The blur's tap count, an integer in its count row.
    void tapCount(uint32_t n) {
        // The count goes in as the bits of an integer, not as a float of the same value: memcpy
        // keeps 5 as 0x00000005, where an assignment would store 5.0f, 0x40A00000. worst() uploads
        // rows 0 to rows - 1 after this has run, so the count lasts only while its row lies beyond
        // the block being uploaded.
        float row[4] = {};
        std::memcpy(&row[0], &n, 4);
        dev->SetPixelShaderConstantF(kWaterBlurCountRow, row, 1);
    }
    // The pixels of one stage's quad on each golden target, the worst channel difference.
    int worst(const std::vector<ShadeEntry>& ps, uint32_t samplers, const float* block, uint32_t rows,
              const std::vector<WaterGolden>& golden) {
        // Samplers are declared from 0 upwards without gaps, so the WATER_TEXTURE entries in ps
        // may name samplers 0 to samplers - 1.
        std::vector<content::ShadeSampler> decl;
        for (uint32_t s = 0; s < samplers; ++s) decl.push_back({s, 2});
        // The program and its constants are bound once and stay in force while the loop below
        // changes targets. One set of constants therefore has to suit each size in golden.
        use(vertexProgram({{VS_OPTIONS, 0, kWorldAttrs | kHalfPixel, {}}}), pixelProgram(ps, decl));
        dev->SetPixelShaderConstantF(0, block, rows);
        int most = 0;
        // The same quad is drawn at each size. The 1 x 1 target samples the middle of the textures
        // alone, while the larger ones run across them and reach texels near the edges.
        for (const WaterGolden& g : golden) {
            Surface* rt = target(g.w, g.h);
            dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
            quad(1, 1, 1, 1);
            const std::vector<uint32_t> px = pixels(rt);
            // This check does not end the test, so the loop below stops at the smaller of the two
            // sizes; a short read-back then fails here instead of running past the end of px.
            EXPECT_EQ(px.size(), size_t(g.w) * g.h);
            for (size_t i = 0; i < px.size() && i < size_t(g.w) * g.h; ++i) {
                const int d = diff(px[i], g.pixels[i]);
                // The threshold for naming a pixel is fixed at 2, apart from the bound a caller
                // puts on the result. A caller that asks for at most 1 can fail on a difference of
                // 2 without a pixel being named. The index turns back into column i % w and row i
                // / w.
                if (d > 2) ADD_FAILURE() << g.w << " x " << g.h << " pixel " << i % g.w << ", " << i / g.w << ": "
                                         << std::hex << px[i] << " against " << g.pixels[i];
                most = std::max(most, d);
            }
        }
        return most;
    }
};

TEST_F(RasterWater, TheSurfaceMixesRefractionAndTheTintedReflectionByTheFresnelTermThenFogsAsTheScriptDoes) {
    dev->SetTexture(0, colours(8, 8, kRefraction));
    dev->SetTexture(1, colours(8, 8, kReflection));
    dev->SetTexture(2, colours(4, 4, kDetail));
    dev->SetTexture(3, colours(4, 4, kDetail2));
    dev->SetTexture(4, colours(4, 4, kRipple));
    // Only the two detail maps, samplers 2 and 3, wrap; the refraction, the reflection and the
    // ripple are clamped at their edges.
    for (uint32_t s = 0; s < 5; ++s) point(s, s == 2 || s == 3);
    // The stage entry names the formula and the row its block starts at, here 0. Each texture
    // entry then gives a sampler number and the role that sampler plays, so the order of the
    // textures is this table's choice and has to match the SetTexture calls above.
    const std::vector<ShadeEntry> ps = {{WATER_STAGE, 0, WATER_SURFACE, {}},
                                        {WATER_TEXTURE, 0, WATER_TEX_REFRACTION, {}},
                                        {WATER_TEXTURE, 1, WATER_TEX_REFLECTION, {}},
                                        {WATER_TEXTURE, 2, WATER_TEX_DETAIL, {}},
                                        {WATER_TEXTURE, 3, WATER_TEX_DETAIL2, {}},
                                        {WATER_TEXTURE, 4, WATER_TEX_RIPPLE, {}}};
    // The surface's block is 33 rows, c0 to c32. worst() has already reported pixels more than 2
    // off; this bound turns its result into the verdict for the three sizes together.
    EXPECT_LE(worst(ps, 5, kSurfaceBlock, 33,
                    {{1, 1, kSurface1x1}, {7, 5, kSurface7x5}, {64, 36, kSurface64x36}}),
              2);
}

// Over the scene's depth the fog is the medium's between the surface and
// the scene point behind it, and only what is seen through is fogged.
TEST_F(RasterWater, OverTheScenesDepthTheSurfaceFogsWhatLiesBehindItAsTheScriptDoes) {
    dev->SetTexture(0, colours(8, 8, kRefraction));
    dev->SetTexture(1, colours(8, 8, kReflection));
    dev->SetTexture(2, colours(4, 4, kDetail));
    dev->SetTexture(3, colours(4, 4, kDetail2));
    dev->SetTexture(4, colours(4, 4, kRipple));
    // The depth texture is the one input added to the previous test's five. Its WATER_TEX_DEPTH
    // entry below is what makes the program take the scene's depth into account, and the block
    // differs because the fog needs the rows that turn a depth back into a position.
    dev->SetTexture(5, depthTexture());
    for (uint32_t s = 0; s < 6; ++s) point(s, s == 2 || s == 3);
    const std::vector<ShadeEntry> ps = {{WATER_STAGE, 0, WATER_SURFACE, {}},
                                        {WATER_TEXTURE, 0, WATER_TEX_REFRACTION, {}},
                                        {WATER_TEXTURE, 1, WATER_TEX_REFLECTION, {}},
                                        {WATER_TEXTURE, 2, WATER_TEX_DETAIL, {}},
                                        {WATER_TEXTURE, 3, WATER_TEX_DETAIL2, {}},
                                        {WATER_TEXTURE, 4, WATER_TEX_RIPPLE, {}},
                                        {WATER_TEXTURE, 5, WATER_TEX_DEPTH, {}}};
    // The row count stays 33 with the depth bound.
    EXPECT_LE(worst(ps, 6, kSurfaceDepthBlock, 33,
                    {{1, 1, kSurfaceDepth1x1}, {7, 5, kSurfaceDepth7x5}, {64, 36, kSurfaceDepth64x36}}),
              2);
}

// A depth-only program: the surface's second pass writes depth and leaves the colour.
TEST_F(RasterWater, AProgramWithoutColourOutputsWritesDepthAlone) {
    // Three draws at depths 0.5, 0.75 and 0.25 over a depth buffer cleared to 1. The first leaves
    // the colour alone, so its depth write can be seen only through what it does to the two after
    // it.
    Surface* rt = target(4, 4);
    Surface* ds = nullptr;
    ASSERT_EQ(dev->CreateDepthStencilSurface(4, 4, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, 0, &ds, nullptr), D3D_OK);
    dev->SetDepthStencilSurface(keep(ds));
    dev->SetRenderState(D3DRS_ZENABLE, 1);
    dev->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    dev->SetRenderState(D3DRS_ZFUNC, 4);   // less or equal
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF102030u, 1.0f, 0);
    // The OUTPUTS entry with value 0 is what takes the colour output away. The constant colour is
    // still white, so if the colour were written after all, the check below would find 0xFFFFFFFF
    // in place of the clear colour.
    use(vertexProgram({{VS_OPTIONS, 0, kHalfPixel, {}}}),
        pixelProgram({{PS_BASE, 0, BASE_CONST_COLOR, {}}, {CONST_COLOR, 0, 0, {1, 1, 1, 1}}, {OUTPUTS, 0, 0, {}}}));
    quad(1, 1, 1, 1, 0.5f);
    for (uint32_t p : pixels(rt)) EXPECT_EQ(p, 0xFF102030u);
    // The depth it wrote now hides what lies behind it.
    use(vertexProgram({{VS_OPTIONS, 0, kHalfPixel, {}}}),
        pixelProgram({{PS_BASE, 0, BASE_CONST_COLOR, {}}, {CONST_COLOR, 0, 0, {1, 1, 1, 1}}}));
    // Had the first quad written no depth, 0.75 would pass against the cleared 1 and paint white.
    // With 0.5 in the buffer the test 0.75 <= 0.5 fails and the clear colour stays.
    quad(1, 1, 1, 1, 0.75f);
    for (uint32_t p : pixels(rt)) EXPECT_EQ(p, 0xFF102030u);
    // The counter-check: 0.25 <= 0.5 passes and the target turns white. It shows that the quad
    // before was stopped by the depth test, not by a program that draws nothing.
    quad(1, 1, 1, 1, 0.25f);
    for (uint32_t p : pixels(rt)) EXPECT_EQ(p, 0xFFFFFFFFu);
}

// The surface reads the depth it also tests and writes: it sees the
// scene's depth behind it, not its own. Fog from distance 0 to 1, white,
// no Fresnel term, black refraction: the colour is the distance from the
// surface (z 0.5) to the scene point (depth 0.8).
TEST_F(RasterWater, TheSurfaceReadsTheScenesDepthBeforeItWritesItsOwn) {
    Surface* rt = target(4, 4);
    Texture* depth = nullptr;
    // Created as a depth-stencil texture rather than a plain surface, because the same memory
    // serves twice: its level 0 is the depth buffer and the texture itself is bound to sampler 1.
    ASSERT_EQ(dev->CreateTexture(4, 4, 1, D3DUSAGE_DEPTHSTENCIL, D3DFMT_D24S8, D3DPOOL_DEFAULT, &depth, nullptr), D3D_OK);
    keep(depth);
    Surface* level = nullptr;
    ASSERT_EQ(depth->GetSurfaceLevel(0, &level), D3D_OK);
    dev->SetDepthStencilSurface(keep(level));
    dev->SetRenderState(D3DRS_ZENABLE, 1);
    dev->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    dev->SetRenderState(D3DRS_ZFUNC, 4);   // less or equal
    // The depth is cleared to 0.8, which stands for the scene. The quad at 0.5 passes the
    // less-or-equal test and overwrites it, so a read that came after the write would find 0.5, a
    // distance of 0 and a black pixel.
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 0.8f, 0);
    dev->SetTexture(0, texture(1, 1, D3DFMT_A8R8G8B8, 1, {words({0xFF000000u})}));
    dev->SetTexture(1, depth);
    point(0, false), point(1, false);
    float block[33][4] = {};
    block[6][0] = block[6][1] = block[6][2] = block[6][3] = 1.0f;
    block[7][1] = 1.0f;
    block[15][3] = 1.0f;
    // Rows 24 to 27, the inverse view-projection, are the identity, so a position on the screen
    // with its depth is already the world position. Surface and scene point share x and y, and
    // their distance is just 0.8 - 0.5 = 0.3.
    for (int i = 0; i < 4; ++i) block[24 + i][i] = 1.0f;
    std::vector<content::ShadeSampler> decl = {{0, 2}, {1, 2}};
    use(vertexProgram({{VS_OPTIONS, 0, kWorldAttrs | kHalfPixel, {}}}),
        pixelProgram({{WATER_STAGE, 0, WATER_SURFACE, {}}, {WATER_TEXTURE, 0, WATER_TEX_REFRACTION, {}},
                      {WATER_TEXTURE, 1, WATER_TEX_DEPTH, {}}},
                     decl));
    dev->SetPixelShaderConstantF(0, &block[0][0], 33);
    quad(1, 1, 1, 1, 0.5f);
    // 0.3 * 255 = 76.5, which rounds to 77 or 0x4D in each colour channel. The tolerance of 2
    // below leaves room for that half step and for the 24-bit depth.
    const uint32_t want = 0xFF4D4D4Du;   // 0.3 of white
    for (uint32_t p : pixels(rt)) EXPECT_LE(diff(p, want), 2) << std::hex << p;
}

TEST_F(RasterWater, HeightsBecomeNormalsByCentralDifferencesAsTheScriptFindsThem) {
    dev->SetTexture(0, colours(8, 8, kHeights));
    point(0, false);
    const std::vector<ShadeEntry> ps = {{WATER_STAGE, 0, HEIGHT_TO_NORMAL, {}}, {WATER_TEXTURE, 0, WATER_TEX_SOURCE, {}}};
    // The block here is a single row. The call also leaves the program, the block and the point
    // filter bound, and the flat check below uses them with another texture.
    EXPECT_LE(worst(ps, 1, kNormalBlock, 1, {{1, 1, kNormal1x1}, {7, 5, kNormal7x5}, {64, 36, kNormal64x36}}), 2);
    // Flat heights give the flat normal, (1/2, 1/2, 1).
    dev->SetTexture(0, texture(4, 4, D3DFMT_A8R8G8B8, 1, {words(std::vector<uint32_t>(16, 0xFF404040u))}));
    // With equal heights on both sides of a texel the differences are 0, so x and y sit at the
    // middle of the range, 127.5, and z at 255. Either 127 or 128 is a fair rounding of the
    // middle, hence a tolerance of 1.
    Surface* rt = target(3, 2);
    quad(1, 1, 1, 1);
    for (uint32_t p : pixels(rt)) EXPECT_LE(diff(p, 0xFF8080FFu), 1) << std::hex << p;
}

TEST_F(RasterWater, TheHazeShiftsTheCopyByTheNoiseInsideTheDistanceAndAltitudeBandsAsTheScriptDoes) {
    dev->SetTexture(0, colours(8, 8, kSource));
    dev->SetTexture(1, colours(4, 4, kNoise));
    dev->SetTexture(2, depthTexture());
    dev->SetTexture(3, colours(4, 4, kHeat));
    // The noise alone wraps, as its coordinates may run past the map. The picture, the depth and
    // the heat map are clamped.
    point(0, false), point(1, true), point(2, false), point(3, false);
    // The haze takes its heat map in the refraction's role, so WATER_TEX_REFRACTION on sampler 3
    // means the kHeat texture here.
    const std::vector<ShadeEntry> ps = {{WATER_STAGE, 0, HAZE, {}},
                                        {WATER_TEXTURE, 0, WATER_TEX_SOURCE, {}},
                                        {WATER_TEXTURE, 1, WATER_TEX_NOISE, {}},
                                        {WATER_TEXTURE, 2, WATER_TEX_DEPTH, {}},
                                        {WATER_TEXTURE, 3, WATER_TEX_REFRACTION, {}}};
    EXPECT_LE(worst(ps, 4, kHazeBlock, 26, {{1, 1, kHaze1x1}, {7, 5, kHaze7x5}, {64, 36, kHaze64x36}}), 2);
    // The script's haze moves some pixels off the plain copy and leaves others.
    int moved = 0;
    // This loop looks at the golden table, not at drawn pixels. If the script's haze moved
    // nothing, or moved everything, the comparison above would say little about the bands, so the
    // table has to hold both kinds. Pixel (20, 18) is set against texel column 20 * 8 / 64 = 2 and
    // row 18 * 8 / 36 = 4, made opaque.
    for (size_t i = 0; i < 64 * 36; ++i) {
        const uint32_t x = uint32_t(i % 64), y = uint32_t(i / 64);
        moved += kHaze64x36[i] != (kSource[(y * 8 / 36) * 8 + x * 8 / 64] | 0xFF000000u);
    }
    EXPECT_GT(moved, 0);
    EXPECT_LT(moved, 64 * 36);
}

// The blur across by points and down bilinear, both clamped: the script's
// five weighted taps; the weights spread a texel over its neighbours.
TEST_F(RasterWater, TheBlurWeighsFiveTapsAlongItsAxisAsTheScriptDoes) {
    dev->SetTexture(0, colours(8, 8, kSource));
    point(0, false);
    // Set once for both directions: neither worst() call writes the count row, since the 17-row
    // block ends at row 16. Those rows hold the five offsets in rows 1 to 5 and the five weights
    // in rows 12 to 16.
    tapCount(5);
    const std::vector<ShadeEntry> across = {{WATER_STAGE, 0, WATER_BLUR, {}}, {WATER_TEXTURE, 0, WATER_TEX_SOURCE, {}}};
    EXPECT_LE(worst(across, 1, kBlurBlock, 17, {{1, 1, kBlurAcross1x1}, {7, 5, kBlurAcross7x5}, {64, 36, kBlurAcross64x36}}), 2);
    dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    // The vertical flag is or-ed into the stage value and turns the taps down the picture. Both
    // directions read the same kBlurBlock, so the axis comes from the program and not from the
    // constants.
    const std::vector<ShadeEntry> down = {{WATER_STAGE, 0, WATER_BLUR | kWaterBlurVertical, {}},
                                          {WATER_TEXTURE, 0, WATER_TEX_SOURCE, {}}};
    EXPECT_LE(worst(down, 1, kBlurBlock, 17, {{1, 1, kBlurDown1x1}, {7, 5, kBlurDown7x5}, {64, 36, kBlurDown64x36}}), 2);
    // Not a copy: most pixels differ from the source texel under them.
    int differ = 0;
    // Again a check on the table rather than on the drawing. The divisions run left to right:
    // entry 1172 is row 1172 / 64 = 18 and column 20, which gives source row 18 * 8 / 36 = 4 and
    // column 20 * 8 / 64 = 2.
    for (size_t i = 0; i < 64 * 36; ++i)
        differ += kBlurAcross64x36[i] != kSource[(i / 64 * 8 / 36) * 8 + i % 64 * 8 / 64];
    EXPECT_GT(differ, 64 * 36 / 2);
}

// The mirror's nine taps, across into a picture and down from it, over a
// spot and a ring symmetric both ways: the script's pixels, and a picture
// as symmetric as its source (taps -4..0 alone would shift it left and up).
// A count beyond the block's rows reads the eleven it has.
TEST_F(RasterWater, TheMirrorsNineTapsBlurASymmetricPictureSymmetrically) {
    constexpr uint32_t W = kMirrorBlurW, H = kMirrorBlurH;
    const std::vector<ShadeEntry> across = {{WATER_STAGE, 0, WATER_BLUR, {}}, {WATER_TEXTURE, 0, WATER_TEX_SOURCE, {}}};
    const std::vector<ShadeEntry> down = {{WATER_STAGE, 0, WATER_BLUR | kWaterBlurVertical, {}},
                                          {WATER_TEXTURE, 0, WATER_TEX_SOURCE, {}}};
    // Two blur strengths, each with its own block and expected picture for each direction. The
    // down pictures are the result of both passes, not of the vertical pass over the plain source.
    const struct {
        const float *acrossBlock, *downBlock;
        const uint32_t *acrossPixels, *downPixels;
    } strengths[] = {{kMirrorBlurBlockAcross0, kMirrorBlurBlockDown0, kMirrorBlurAcross0, kMirrorBlurDown0},
                     {kMirrorBlurBlockAcross1, kMirrorBlurBlockDown1, kMirrorBlurAcross1, kMirrorBlurDown1}};
    for (const auto& c : strengths) {
        // Bound again for each strength, because the round before left its half-blurred picture on
        // sampler 0.
        dev->SetTexture(0, colours(W, H, kMirrorBlurSource));
        point(0, false);
        tapCount(9);
        // 23 rows, c0 to c22, hold a full set of eleven offsets and eleven weights; with a count
        // of 9 the last two of each go unread. The bound is 1, tighter than the 2 at which worst()
        // names a pixel.
        EXPECT_LE(worst(across, 1, c.acrossBlock, 23, {{W, H, c.acrossPixels}}), 1);
        // The second pass reads what the first drew.
        Surface* first = target(W, H);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        quad(1, 1, 1, 1);
        const std::vector<uint32_t> drawn = pixels(first);
        dev->SetTexture(0, texture(W, H, D3DFMT_A8R8G8B8, 1, {words(drawn)}));
        point(0, false);
        use(vertexProgram({{VS_OPTIONS, 0, kWorldAttrs | kHalfPixel, {}}}), pixelProgram(down, {{0, 2}}));
        // Only the block changes for the second pass; the count of 9 is still in its row from
        // tapCount().
        dev->SetPixelShaderConstantF(0, c.downBlock, 23);
        Surface* second = target(W, H);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        quad(1, 1, 1, 1);
        const std::vector<uint32_t> blurred = pixels(second);
        ASSERT_EQ(blurred.size(), size_t(W) * H);
        // The golden comparison allows a step of 1, but the symmetry has to be exact. Each pixel
        // is compared with its counterpart across and its counterpart down, so one broken pair
        // adds 2 to unequal. Rounding that favoured one side would show here even where it stays
        // within the tolerance.
        int most = 0, unequal = 0;
        for (uint32_t y = 0; y < H; ++y)
            for (uint32_t x = 0; x < W; ++x) {
                const uint32_t p = blurred[y * W + x];
                most = std::max(most, diff(p, c.downPixels[y * W + x]));
                unequal += p != blurred[y * W + (W - 1 - x)];
                unequal += p != blurred[(H - 1 - y) * W + x];
            }
        EXPECT_LE(most, 1);
        EXPECT_EQ(unequal, 0);
        // Spread: the spot's neighbours four texels off are lit.
        EXPECT_NE(blurred[(H / 2) * W + W / 2 - 4] & 0xFFFFFF, 0u);
    }
    // A count past the block reads its eleven rows: with the weights of
    // rows 21 and 22 zero, what nine read.
    dev->SetTexture(0, colours(W, H, kMirrorBlurSource));
    point(0, false);
    // The source and the across block are set again because the loop ended on the vertical pass of
    // the second strength. The expected picture is the one nine taps gave, so the extra taps must
    // neither add light nor read outside the block.
    tapCount(1000);
    EXPECT_LE(worst(across, 1, kMirrorBlurBlockAcross0, 23, {{W, H, kMirrorBlurAcross0}}), 1);
}

// A volume's slice reads as a plain texture of that slice's texels: the
// haze over a two-slice noise volume at depth 1/4 and 3/4 draws what it
// draws over each slice alone, with the slices told apart.
TEST_F(RasterWater, TheHazeReadsTheNoiseVolumesSliceAtItsDepth) {
    // Two patterns that differ from slice to slice and from texel to texel. Texel 1 is 0xFF255B00
    // in the first slice (37 and 91) and 0xFFCA1100 in the second (255 - 53 = 202 and 17). Blue is
    // zero throughout and alpha is full.
    uint32_t slices[2][16];
    for (uint32_t i = 0; i < 16; ++i) {
        slices[0][i] = 0xFF000000u | (i * 37u % 256u) << 16 | (i * 91u % 256u) << 8;
        slices[1][i] = 0xFF000000u | (255u - i * 53u % 256u) << 16 | (i * 17u % 256u) << 8;
    }
    VolumeTexture* volume = nullptr;
    ASSERT_EQ(dev->CreateVolumeTexture(4, 4, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &volume, nullptr), D3D_OK);
    keep(volume);
    LockedBox b{};
    ASSERT_EQ(volume->LockBox(0, &b, nullptr, 0), D3D_OK);
    // The box is filled row by row with the pitches the lock returned, since rows and slices may
    // be padded; 16 bytes are one row of four texels.
    for (uint32_t z = 0; z < 2; ++z)
        for (uint32_t y = 0; y < 4; ++y)
            std::memcpy(static_cast<uint8_t*>(b.pBits) + z * b.SlicePitch + y * b.RowPitch, &slices[z][4 * y], 16);
    volume->UnlockBox(0);
    dev->SetTexture(0, colours(8, 8, kSource));
    point(0, false), point(1, true);
    // point() sets U and V only, and the third coordinate matters for a volume.
    dev->SetSamplerState(1, D3DSAMP_ADDRESSW, 1);
    const std::vector<ShadeEntry> ps = {
        {WATER_STAGE, 0, HAZE, {}}, {WATER_TEXTURE, 0, WATER_TEX_SOURCE, {}}, {WATER_TEXTURE, 1, WATER_TEX_NOISE, {}}};
    // One program serves the plain textures and the volume: sampler 1 is declared the same way for
    // both, so what is bound decides how the noise is read.
    use(vertexProgram({{VS_OPTIONS, 0, kWorldAttrs | kHalfPixel, {}}}), pixelProgram(ps, {{0, 2}, {1, 2}}));
    // Takes the common base type so that a plain texture and the volume go through the same steps.
    // The depth goes into row 2 of the block; a plain texture has no third coordinate to spend it
    // on, so those calls pass 0. The target is not cleared because the quad covers it.
    auto draw = [&](BaseTexture* noise, float depth) {
        float block[26][4] = {};
        block[2][2] = depth, block[2][3] = 1.0f, block[4][0] = 0.2f;
        dev->SetPixelShaderConstantF(0, &block[0][0], 26);
        dev->SetTexture(1, noise);
        Surface* rt = target(16, 12);
        quad(1, 1, 1, 1);
        return pixels(rt);
    };
    // With two slices the centres lie at 1/4 and 3/4, since 0.25 * 2 = 0.5 and 0.75 * 2 = 1.5.
    // Point sampling there falls in the middle of a slice and not on the border between two, so
    // exact equality can be asked for.
    const std::vector<uint32_t> flat[2] = {draw(colours(4, 4, slices[0]), 0.0f), draw(colours(4, 4, slices[1]), 0.0f)};
    // Without this the two equalities below could hold whichever slice was read.
    EXPECT_NE(flat[0], flat[1]);
    EXPECT_EQ(draw(volume, 0.25f), flat[0]);
    EXPECT_EQ(draw(volume, 0.75f), flat[1]);
}

// The blur and the haze 8 pixels at a time against the pixel loop: random
// triangles in perspective over sources of odd sizes, each filter and
// address mode the lanes take (and texels past the edges, which the loop
// draws), over a D24S8 scene depth of another size, depth tested or not,
// written plainly, as sRGB, masked or blended; the targets' bytes compared.
TEST_F(RasterWater, TheBlurAndTheHazeDrawnEightPixelsAtATimeDrawWhatThePixelLoopDraws) {
    // 72 pixels are nine groups of eight, but the triangles start and end anywhere, so partly
    // covered groups come up as well.
    constexpr uint32_t W = 72, H = 40;
    // The fixed seed makes a failure repeatable. Textures and triangles draw from this one
    // generator in turn, so adding or moving a call changes all the random data after it.
    std::mt19937 rng(102);
    auto random = [&](size_t n) {
        std::vector<uint32_t> w(n);
        for (uint32_t& x : w) x = uint32_t(rng());
        return w;
    };
    // The ranges overshoot on purpose: positions up to 1.2 cross the edges of the target, and
    // texture coordinates from -0.3 to 1.3 bring the address modes into play.
    std::uniform_real_distribution<float> pos(-1.2f, 1.2f), unit(0, 1), tex(-0.3f, 1.3f), depth(0.5f, 2.0f);
    auto triangles = [&](int n) {
        std::vector<V> v;
        for (int i = 0; i < n * 3; ++i) {
            // Position and depth are multiplied by w so that the perspective divide gives back the
            // chosen values: x 0.5 at w 2 is stored as 1.0 and lands at 0.5 again. z / w stays
            // between 0 and 1, and the differing w of the corners is what bends the interpolation
            // across the triangle.
            const float w = depth(rng);
            v.push_back({pos(rng) * w, pos(rng) * w, unit(rng) * w, w, 1, 1, 1, 1, tex(rng) * w, tex(rng) * w});
        }
        return v;
    };
    // The scene's depth: triangles drawn into a 37 x 21 depth texture.
    Texture* sceneDepth = nullptr;
    ASSERT_EQ(dev->CreateTexture(37, 21, 1, D3DUSAGE_DEPTHSTENCIL, D3DFMT_D24S8, D3DPOOL_DEFAULT, &sceneDepth, nullptr), D3D_OK);
    keep(sceneDepth);
    Surface* sceneLevel = nullptr;
    ASSERT_EQ(sceneDepth->GetSurfaceLevel(0, &sceneLevel), D3D_OK);
    keep(sceneLevel);
    // A colour target of the same size goes with the depth surface for this draw. Its pixels are
    // not used; only the depths that the triangles leave behind are.
    target(37, 21);
    dev->SetDepthStencilSurface(sceneLevel);
    dev->SetRenderState(D3DRS_ZENABLE, 1);
    dev->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    dev->SetRenderState(D3DRS_ZFUNC, 4);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    useColour();
    draw(D3DPT_TRIANGLELIST, triangles(12));
    // Depth testing is switched off again, but the scene's surface stays bound until each case
    // below puts its own in place, which it must do before sampler 2 can read the scene's depth.
    dev->SetRenderState(D3DRS_ZENABLE, 0);
    dev->SetRenderState(D3DRS_ZWRITEENABLE, 0);

    VolumeTexture* volume = nullptr;
    ASSERT_EQ(dev->CreateVolumeTexture(8, 8, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &volume, nullptr), D3D_OK);
    keep(volume);
    LockedBox box{};
    ASSERT_EQ(volume->LockBox(0, &box, nullptr, 0), D3D_OK);
    const std::vector<uint32_t> noiseTexels = random(8 * 8 * 4);
    for (uint32_t z = 0; z < 4; ++z)
        for (uint32_t y = 0; y < 8; ++y)
            std::memcpy(static_cast<uint8_t*>(box.pBits) + z * box.SlicePitch + y * box.RowPitch, &noiseTexels[(z * 8 + y) * 8], 32);
    volume->UnlockBox(0);
    Texture* source = texture(45, 29, D3DFMT_A8R8G8B8, 1, {words(random(45 * 29))});
    Texture* opaque = texture(45, 29, D3DFMT_X8R8G8B8, 1, {words(random(45 * 29))});
    Texture* noise = texture(16, 16, D3DFMT_A8R8G8B8, 1, {words(random(16 * 16))});
    Texture* heat = texture(19, 11, D3DFMT_A8R8G8B8, 1, {words(random(19 * 11))});

    // Offsets fill rows 1 upwards and weights rows 12 upwards, both in the first component. Five
    // taps are 1.3 source texels apart and their weights add up to 1. Nine taps use 0.12 - 0.01
    // k², which is 0.12 in the middle and -0.04 at the ends, so a sum may also go below zero and
    // both ways of drawing have to treat that alike.
    float blur[24][4] = {}, nine[24][4] = {};
    const float weights[5] = {0.1f, 0.2f, 0.4f, 0.2f, 0.1f};
    for (int k = -2; k <= 2; ++k) blur[3 + k][0] = 1.3f * float(k) / 45.0f, blur[14 + k][0] = weights[k + 2];
    for (int k = -4; k <= 4; ++k) nine[5 + k][0] = 0.7f * float(k) / 29.0f, nine[16 + k][0] = 0.12f - 0.01f * float(k * k);
    const uint32_t five = 5, nineTaps = 9;
    // The count is part of these blocks, so its row lies below 24 and one upload of 24 rows brings
    // it along. As in tapCount(), the integer's bits are stored, not its value as a float.
    std::memcpy(&blur[kWaterBlurCountRow][0], &five, 4);
    std::memcpy(&nine[kWaterBlurCountRow][0], &nineTaps, 4);
    float haze[26][4] = {{2.4f, 4.0f, -0.8f, -0.3f}, {0.3f, 0.8f}, {-0.7f, 0.2f, 0.3f, 1.5f}, {0.05f}, {0.2f}};
    haze[13][2] = -2.0f, haze[13][3] = 1.0f;
    haze[22][0] = haze[23][1] = 1.0f, haze[24][2] = 3.0f, haze[24][3] = 0.5f, haze[25][3] = 1.0f;

    enum Filter : uint32_t { POINT = 1, LINEAR = 2 };
    struct Sampler {
        BaseTexture* texture;
        uint32_t filter, address, srgb;
    };
    // A case is a program, the textures for samplers 0 upwards, the constants and the render
    // states that differ from the plain setup. block is only borrowed, and rows has to stay within
    // the array it points at.
    struct Case {
        const char* name;
        std::vector<ShadeEntry> ps;
        std::vector<Sampler> samplers;
        const float* block;
        uint32_t rows;
        std::vector<std::pair<uint32_t, uint32_t>> states;
        D3DFORMAT target;
        bool depthTest;
    };
    // Address modes are 1 for wrap, 2 for mirror and 3 for clamp. The channel mask 0x5 is red and
    // blue, and the blend factors 5 and 6 are source alpha and one minus source alpha. Between
    // them the cases pair plain and sRGB reads and writes, point and bilinear filters, and targets
    // with and without alpha.
    const Case cases[] = {
        {"horizontal blur, bilinear, sRGB read and written",
         {{WATER_STAGE, 0, WATER_BLUR, {}}, {WATER_TEXTURE, 0, WATER_TEX_SOURCE, {}}},
         {{source, LINEAR, 3, 1}}, &blur[0][0], 24, {{D3DRS_SRGBWRITEENABLE, 1}}, D3DFMT_A8R8G8B8, false},
        {"vertical blur, point, wrapped, opaque, depth tested",
         {{WATER_STAGE, 0, WATER_BLUR | kWaterBlurVertical, {}}, {WATER_TEXTURE, 0, WATER_TEX_SOURCE, {}}},
         {{opaque, POINT, 1, 0}}, &blur[0][0], 24, {}, D3DFMT_X8R8G8B8, true},
        {"nine taps across, point, clamped",
         {{WATER_STAGE, 0, WATER_BLUR, {}}, {WATER_TEXTURE, 0, WATER_TEX_SOURCE, {}}},
         {{source, POINT, 3, 0}}, &nine[0][0], 24, {}, D3DFMT_A8R8G8B8, false},
        {"nine taps down, bilinear, clamped",
         {{WATER_STAGE, 0, WATER_BLUR | kWaterBlurVertical, {}}, {WATER_TEXTURE, 0, WATER_TEX_SOURCE, {}}},
         {{source, LINEAR, 3, 0}}, &nine[0][0], 24, {}, D3DFMT_A8R8G8B8, false},
        {"haze over the scene's depth through a mirrored noise volume and the heat map, sRGB",
         {{WATER_STAGE, 0, HAZE, {}}, {WATER_TEXTURE, 0, WATER_TEX_SOURCE, {}}, {WATER_TEXTURE, 1, WATER_TEX_NOISE, {}},
          {WATER_TEXTURE, 2, WATER_TEX_DEPTH, {}}, {WATER_TEXTURE, 3, WATER_TEX_REFRACTION, {}}},
         {{source, LINEAR, 3, 1}, {volume, LINEAR, 2, 0}, {sceneDepth, POINT, 3, 0}, {heat, LINEAR, 3, 0}},
         &haze[0][0], 26, {{D3DRS_SRGBWRITEENABLE, 1}}, D3DFMT_A8R8G8B8, false},
        {"haze by points through a wrapped noise, some channels, depth tested",
         {{WATER_STAGE, 0, HAZE, {}}, {WATER_TEXTURE, 0, WATER_TEX_SOURCE, {}}, {WATER_TEXTURE, 1, WATER_TEX_NOISE, {}}},
         {{source, POINT, 1, 0}, {noise, POINT, 1, 0}}, &haze[0][0], 26, {{D3DRS_COLORWRITEENABLE, 0x5}},
         D3DFMT_A8R8G8B8, true},
        {"haze blended over, each pixel through the output",
         {{WATER_STAGE, 0, HAZE, {}}, {WATER_TEXTURE, 0, WATER_TEX_SOURCE, {}}, {WATER_TEXTURE, 1, WATER_TEX_NOISE, {}}},
         {{opaque, LINEAR, 2, 0}, {noise, LINEAR, 3, 1}}, &haze[0][0], 26,
         {{D3DRS_ALPHABLENDENABLE, 1}, {D3DRS_SRCBLEND, 5}, {D3DRS_DESTBLEND, 6}}, D3DFMT_A8R8G8B8, false},
    };
    // Generated once, after the textures, so each case draws the same 60 triangles and a
    // difference between cases comes from their state.
    const std::vector<V> tris = triangles(60);
    for (const Case& c : cases) {
        Surface* rt = target(W, H, c.target);
        Surface* ds = nullptr;
        ASSERT_EQ(dev->CreateDepthStencilSurface(W, H, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, 0, &ds, nullptr), D3D_OK);
        dev->SetDepthStencilSurface(keep(ds));
        // Testing and writing go together. The buffer is cleared to 0.75 below, so in a tested
        // case the triangles' farther parts are dropped, and overlapping triangles hide one
        // another.
        dev->SetRenderState(D3DRS_ZENABLE, c.depthTest);
        dev->SetRenderState(D3DRS_ZWRITEENABLE, c.depthTest);
        dev->SetRenderState(D3DRS_ZFUNC, 4);
        std::vector<content::ShadeSampler> decl;
        for (uint32_t s = 0; s < c.samplers.size(); ++s) {
            const Sampler& sm = c.samplers[s];
            decl.push_back({s, 2});
            dev->SetTexture(s, sm.texture);
            // This sets the whole sampler state the cases vary, for each sampler in use, so
            // nothing from the case before shows through.
            for (uint32_t st : {D3DSAMP_MAGFILTER, D3DSAMP_MINFILTER}) dev->SetSamplerState(s, st, sm.filter);
            dev->SetSamplerState(s, D3DSAMP_MIPFILTER, 0);
            for (uint32_t st : {D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV, D3DSAMP_ADDRESSW}) dev->SetSamplerState(s, st, sm.address);
            dev->SetSamplerState(s, D3DSAMP_SRGBTEXTURE, sm.srgb);
        }
        use(vertexProgram({{VS_OPTIONS, 0, kWorldAttrs | kHalfPixel, {}}}), pixelProgram(c.ps, decl));
        dev->SetPixelShaderConstantF(0, c.block, c.rows);
        for (const auto& [state, value] : c.states) dev->SetRenderState(state, value);
        std::vector<uint32_t> drawn[2];
        // Pass 0 goes through the pixel loop and pass 1 through the eight lanes. Colour and depth
        // are cleared again each time: otherwise the second pass would blend over the first or
        // fail against its depths, and the comparison would mean nothing.
        for (int lanes = 0; lanes < 2; ++lanes) {
            setRasterSimd(lanes == 1);
            dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x80402010u, 0.75f, 0);
            draw(D3DPT_TRIANGLELIST, tris);
            drawn[lanes] = pixels(rt);
        }
        // The switch is not part of the device's state, so it is put back for whatever draws next.
        setRasterSimd(true);
        // first runs up to the first pixel that differs, or to the size if none does. Pixel 1000
        // would be reported as column 1000 % 72 = 64, row 13.
        size_t first = 0, changed = 0;
        while (first < drawn[0].size() && drawn[0][first] == drawn[1][first]) ++first;
        // Guards against two equally empty pictures. Alpha is forced on both sides, so only a
        // change of colour from the clear value counts, and more than 1440 of the 2880 pixels must
        // show one.
        for (uint32_t p : drawn[1]) changed += (p | 0xFF000000u) != 0xFF402010u;
        EXPECT_EQ(first, drawn[0].size()) << c.name << ": pixel " << first % W << ", " << first / W;
        EXPECT_GT(changed, size_t(W) * H / 2) << c.name;
        // The channel mask goes back to 0xF, all four channels, because 0 would keep the next case
        // from writing colour. The other states used here go to 0, and the blend factors have no
        // effect once blending is off.
        for (const auto& [state, value] : c.states) dev->SetRenderState(state, state == D3DRS_COLORWRITEENABLE ? 0xF : 0);
        dev->SetRenderState(D3DRS_ZENABLE, 0);
        dev->SetRenderState(D3DRS_ZWRITEENABLE, 0);
        for (uint32_t s = 0; s < c.samplers.size(); ++s) dev->SetTexture(s, nullptr);
    }
}

// The surface 8 pixels at a time against the pixel loop: random triangles
// in perspective with random normals, over images and detail maps of odd
// sizes under each filter and address mode the lanes take, a ripple
// projection behind and ahead of some pixels, scene depths (D24S8 of
// another size; R32F with NaN, negative and far texels) whose points lie
// behind and before the camera, a mipmapped detail read at its maximum
// level, depth tested or not, written plainly, as sRGB, masked or blended;
// the targets' bytes compared.
TEST_F(RasterWater, TheSurfaceDrawnEightPixelsAtATimeDrawsWhatThePixelLoopDraws) {
    constexpr uint32_t W = 64, H = 36;
    std::mt19937 rng(1021);
    auto random = [&](size_t n) {
        std::vector<uint32_t> w(n);
        for (uint32_t& x : w) x = uint32_t(rng());
        return w;
    };
    std::uniform_real_distribution<float> pos(-1.2f, 1.2f), unit(0, 1), sign(-1, 1), tex(-0.3f, 1.3f), depth(0.5f, 2.0f);
    // Three of the values that are 1 in the blur's triangles are random in [-1, 1] here; the
    // vertex program below reads them as the normal. They are not brought to unit length, so short
    // and long normals both occur.
    auto triangles = [&](int n) {
        std::vector<V> v;
        for (int i = 0; i < n * 3; ++i) {
            const float w = depth(rng);
            v.push_back({pos(rng) * w, pos(rng) * w, unit(rng) * w, w, sign(rng), sign(rng), sign(rng), 1, tex(rng) * w,
                         tex(rng) * w});
        }
        return v;
    };
    Texture* sceneDepth = nullptr;
    ASSERT_EQ(dev->CreateTexture(37, 21, 1, D3DUSAGE_DEPTHSTENCIL, D3DFMT_D24S8, D3DPOOL_DEFAULT, &sceneDepth, nullptr), D3D_OK);
    keep(sceneDepth);
    Surface* sceneLevel = nullptr;
    ASSERT_EQ(sceneDepth->GetSurfaceLevel(0, &sceneLevel), D3D_OK);
    keep(sceneLevel);
    target(37, 21);
    dev->SetDepthStencilSurface(sceneLevel);
    dev->SetRenderState(D3DRS_ZENABLE, 1);
    dev->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    dev->SetRenderState(D3DRS_ZFUNC, 4);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    useColour();
    draw(D3DPT_TRIANGLELIST, triangles(12));
    dev->SetRenderState(D3DRS_ZENABLE, 0);
    dev->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    // 91 depths in [0, 1], four of them then replaced by values that a D24S8 texture cannot hold:
    // NaN, -0.5, 1e30 and 2. Entry 20 is column 7 of row 1, entry 40 column 1 of row 3.
    std::vector<float> far(13 * 7);
    for (float& d : far) d = unit(rng);
    far[3] = std::nanf(""), far[10] = -0.5f, far[20] = 1e30f, far[40] = 2.0f;
    std::vector<uint8_t> farBytes(far.size() * 4);
    std::memcpy(farBytes.data(), far.data(), farBytes.size());
    Texture* floatDepth = texture(13, 7, D3DFMT_R32F, 1, {farBytes});

    Texture* refraction = texture(45, 29, D3DFMT_A8R8G8B8, 1, {words(random(45 * 29))});
    Texture* reflection = texture(31, 17, D3DFMT_X8R8G8B8, 1, {words(random(31 * 17))});
    Texture* detail = texture(11, 7, D3DFMT_A8R8G8B8, 1, {words(random(11 * 7))});
    Texture* detail2 = texture(6, 9, D3DFMT_A8R8G8B8, 1, {words(random(6 * 9))});
    Texture* ripple = texture(19, 13, D3DFMT_A8R8G8B8, 1, {words(random(19 * 13))});
    // Two levels, 16 x 8 and 8 x 4, filled with unrelated random texels, so reading the wrong
    // level changes the picture.
    Texture* mipped = texture(16, 8, D3DFMT_A8R8G8B8, 2, {words(random(16 * 8)), words(random(8 * 4))});

    // Detail maps, offsets, tint and Fresnel, fog, the eye; the inverse
    // view-projection (c24-c27) puts some scene points behind the camera;
    // the ripple's w is 0.3 + P.y.
    float block[33][4] = {{0.1f, 0.2f, 0.3f, 1.7f}, {-0.4f, 0.6f, 0.2f, 2.3f}, {0.05f, 0.03f}, {},
                          {0.75f, 0.87f, 0.95f, 3.0f}, {0.9f, 0.05f}, {0.1f, 0.3f, 0.5f, 0.8f}, {0.5f, 0.05f}};
    block[15][0] = 0.3f, block[15][1] = 2.0f, block[15][2] = -1.5f, block[15][3] = 1.0f;
    // A screen position (x, y, z, 1) gets w = 0.25 - 0.5 z. At depth 0.2 that is 0.15, in front of
    // the camera; at 0.8 it is -0.15, behind it; the sign turns at 0.5, so ordinary depths fall on
    // both sides.
    block[24][0] = block[25][1] = 1.0f, block[26][2] = 3.0f, block[26][3] = -0.5f, block[27][3] = 0.25f;
    // The ripple's matrix is rows 29 to 32: x comes from P.x, y from P.z and w from P.y + 0.3. At
    // P.y = -0.5 the w is -0.2, which gives the lanes projections from behind as well as from
    // ahead.
    block[29][0] = 1.0f, block[31][1] = 1.0f, block[30][3] = 1.0f, block[32][3] = 0.3f;

    enum Filter : uint32_t { POINT = 1, LINEAR = 2 };
    constexpr uint32_t kMaxMipLevel = 9;   // the sampler state: the most detailed level read
    // The sampler number is the entry's place in the case's list; role says which water texture it
    // is. That lets a case leave out a texture without renumbering anything.
    struct Sampler {
        uint32_t role;
        BaseTexture* texture;
        uint32_t mag, min, address, srgb, maxLevel;
    };
    struct Case {
        const char* name;
        std::vector<Sampler> samplers;
        std::vector<std::pair<uint32_t, uint32_t>> states;
        D3DFORMAT target;
        bool depthTest;
    };
    // The cases differ in which textures are present as well as in how they are read: one detail,
    // two, or only the second; with and without ripple, reflection and depth. The mask 0x7 writes
    // the three colours and keeps the target's alpha.
    const Case cases[] = {
        {"points, a wrapped detail, clamped images",
         {{WATER_TEX_REFRACTION, refraction, POINT, POINT, 3, 0, 0}, {WATER_TEX_REFLECTION, reflection, POINT, POINT, 3, 0, 0},
          {WATER_TEX_DETAIL, detail, POINT, POINT, 1, 0, 0}},
         {}, D3DFMT_A8R8G8B8, false},
        {"bilinear, two details (one mirrored, sRGB), the ripple, sRGB written",
         {{WATER_TEX_REFRACTION, refraction, LINEAR, LINEAR, 3, 0, 0},
          {WATER_TEX_REFLECTION, reflection, LINEAR, LINEAR, 3, 1, 0},
          {WATER_TEX_DETAIL, detail, LINEAR, LINEAR, 1, 0, 0}, {WATER_TEX_DETAIL2, detail2, LINEAR, LINEAR, 2, 1, 0},
          {WATER_TEX_RIPPLE, ripple, LINEAR, LINEAR, 3, 0, 0}},
         {{D3DRS_SRGBWRITEENABLE, 1}}, D3DFMT_A8R8G8B8, false},
        {"over a D24S8 scene depth, a mipmapped detail at its second level, depth tested, opaque",
         {{WATER_TEX_REFRACTION, refraction, LINEAR, LINEAR, 3, 0, 0}, {WATER_TEX_REFLECTION, reflection, POINT, POINT, 2, 0, 0},
          {WATER_TEX_DETAIL, mipped, LINEAR, POINT, 1, 0, 1}, {WATER_TEX_RIPPLE, ripple, POINT, POINT, 1, 0, 0},
          {WATER_TEX_DEPTH, sceneDepth, POINT, POINT, 3, 0, 0}},
         {}, D3DFMT_X8R8G8B8, true},
        {"over an R32F depth, no reflection, some channels, blended over",
         {{WATER_TEX_REFRACTION, refraction, LINEAR, LINEAR, 1, 0, 0}, {WATER_TEX_DETAIL2, detail2, POINT, POINT, 1, 0, 0},
          {WATER_TEX_DEPTH, floatDepth, POINT, POINT, 3, 0, 0}},
         {{D3DRS_COLORWRITEENABLE, 0x7}, {D3DRS_ALPHABLENDENABLE, 1}, {D3DRS_SRCBLEND, 5}, {D3DRS_DESTBLEND, 6}},
         D3DFMT_A8R8G8B8, false},
    };
    const std::vector<V> tris = triangles(60);
    for (const Case& c : cases) {
        Surface* rt = target(W, H, c.target);
        Surface* ds = nullptr;
        ASSERT_EQ(dev->CreateDepthStencilSurface(W, H, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, 0, &ds, nullptr), D3D_OK);
        dev->SetDepthStencilSurface(keep(ds));
        dev->SetRenderState(D3DRS_ZENABLE, c.depthTest);
        dev->SetRenderState(D3DRS_ZWRITEENABLE, c.depthTest);
        dev->SetRenderState(D3DRS_ZFUNC, 4);
        std::vector<content::ShadeSampler> decl;
        // The program is built along with the sampler state, so declaration, role and bound
        // texture share one index s and cannot drift apart.
        std::vector<ShadeEntry> ps = {{WATER_STAGE, 0, WATER_SURFACE, {}}};
        for (uint32_t s = 0; s < c.samplers.size(); ++s) {
            const Sampler& sm = c.samplers[s];
            decl.push_back({s, 2});
            ps.push_back({WATER_TEXTURE, s, sm.role, {}});
            dev->SetTexture(s, sm.texture);
            dev->SetSamplerState(s, D3DSAMP_MAGFILTER, sm.mag);
            dev->SetSamplerState(s, D3DSAMP_MINFILTER, sm.min);
            // A sampler that starts at a lower level gets a mip filter as well; the rest have
            // mipmapping off and a maximum level of 0. Both are set for each sampler, so a level
            // chosen in one case does not carry over.
            dev->SetSamplerState(s, D3DSAMP_MIPFILTER, sm.maxLevel ? 2 : 0);
            dev->SetSamplerState(s, kMaxMipLevel, sm.maxLevel);
            for (uint32_t st : {D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV}) dev->SetSamplerState(s, st, sm.address);
            dev->SetSamplerState(s, D3DSAMP_SRGBTEXTURE, sm.srgb);
        }
        // IN_NORMAL at attribute 1 reads three components from the place where the other tests
        // keep the vertex colour, which is how the random values in triangles() arrive as normals.
        use(vertexProgram({{IN_NORMAL, 1, 3, {}}, {VS_OPTIONS, 0, kWorldAttrs | kHalfPixel, {}}}), pixelProgram(ps, decl));
        dev->SetPixelShaderConstantF(0, &block[0][0], 33);
        for (const auto& [state, value] : c.states) dev->SetRenderState(state, value);
        std::vector<uint32_t> drawn[2];
        for (int lanes = 0; lanes < 2; ++lanes) {
            setRasterSimd(lanes == 1);
            dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x80402010u, 0.75f, 0);
            draw(D3DPT_TRIANGLELIST, tris);
            drawn[lanes] = pixels(rt);
        }
        setRasterSimd(true);
        // The message prints both values at the first difference. The size checks in it matter
        // when the pictures differ in length, where one of them has no pixel at first.
        size_t first = 0, changed = 0;
        while (first < drawn[0].size() && drawn[0][first] == drawn[1][first]) ++first;
        for (uint32_t p : drawn[1]) changed += (p | 0xFF000000u) != 0xFF402010u;
        EXPECT_EQ(first, drawn[0].size()) << c.name << ": pixel " << first % W << ", " << first / W << ": " << std::hex
                                          << (first < drawn[0].size() ? drawn[0][first] : 0) << " by the loop, "
                                          << (first < drawn[1].size() ? drawn[1][first] : 0) << " by the lanes";
        EXPECT_GT(changed, size_t(W) * H / 2) << c.name;
        for (const auto& [state, value] : c.states) dev->SetRenderState(state, state == D3DRS_COLORWRITEENABLE ? 0xF : 0);
        dev->SetRenderState(D3DRS_ZENABLE, 0);
        dev->SetRenderState(D3DRS_ZWRITEENABLE, 0);
        for (uint32_t s = 0; s < c.samplers.size(); ++s) {
            dev->SetTexture(s, nullptr);
            dev->SetSamplerState(s, kMaxMipLevel, 0);
        }
    }
}

TEST_F(RasterWater, WaterProgramsCheckTheirEntries) {
    // Each set of entries is expected to be refused, so a draw with it is skipped. The string
    // names the single thing meant to be wrong.
    struct Case {
        const char* what;
        std::vector<ShadeEntry> e;
    } const cases[] = {
        {"stage 0", {{WATER_STAGE, 0, 0, {}}}},
        {"stage 6", {{WATER_STAGE, 0, 6, {}}}},
        {"blur without its source", {{WATER_STAGE, 0, WATER_BLUR, {}}}},
        {"vertical surface", {{WATER_STAGE, 0, WATER_SURFACE | kWaterBlurVertical, {}}}},
        {"stage options", {{WATER_STAGE, 0, WATER_SURFACE | 0x100, {}}}},
        {"block past the registers", {{WATER_STAGE, 200, WATER_SURFACE, {}}}},
        {"literal block", {{WATER_STAGE, 0, HEIGHT_TO_NORMAL, {1, 2, 3, 4}}, {WATER_TEXTURE, 0, WATER_TEX_SOURCE, {}}}},
        {"height to normal without its source", {{WATER_STAGE, 0, HEIGHT_TO_NORMAL, {}}}},
        {"haze without its source", {{WATER_STAGE, 0, HAZE, {}}, {WATER_TEXTURE, 0, WATER_TEX_NOISE, {}}}},
        {"caustics without the depth", {{WATER_STAGE, 0, CAUSTICS, {}}, {WATER_TEXTURE, 0, WATER_TEX_PATTERN, {}}}},
        {"texture 9", {{WATER_STAGE, 0, WATER_SURFACE, {}}, {WATER_TEXTURE, 0, kWaterTextures, {}}}},
        {"texture not declared", {{WATER_STAGE, 0, WATER_SURFACE, {}}, {WATER_TEXTURE, 3, WATER_TEX_DETAIL, {}}}},
        {"textures without the stage", {{PS_BASE, 0, BASE_VERTEX_COLOR, {}}, {WATER_TEXTURE, 0, WATER_TEX_DETAIL, {}}}},
        {"with texture 0", {{WATER_STAGE, 0, WATER_SURFACE, {}}, {TEXTURE0, 0, 0, {}}}},
        {"with the fog", {{WATER_STAGE, 0, WATER_SURFACE, {}}, {FOG_PIXEL, 40, 0, {}}}},
    };
    // Samplers 0 and 1 are the only ones declared, which is what makes the entry on sampler 3
    // invalid. The block at row 200 would need 33 rows, up to c232.
    for (const Case& c : cases) EXPECT_TRUE(skipsDraw(c.e, {{0, 2}, {1, 2}})) << c.what;
    // Accepted programs, as a counterweight: if everything were refused, the loop above would pass
    // too. The haze needs no more than its source; noise, depth and heat map may be left out.
    EXPECT_FALSE(skipsDraw({{WATER_STAGE, 0, HAZE, {}}, {WATER_TEXTURE, 0, WATER_TEX_SOURCE, {}}}, {{0, 2}}));
    // Here the block starts at row 4, so a start other than 0 is valid as long as the rows fit.
    EXPECT_FALSE(skipsDraw({{WATER_STAGE, 4, CAUSTICS, {}}, {WATER_TEXTURE, 0, WATER_TEX_DEPTH, {}},
                            {WATER_TEXTURE, 1, WATER_TEX_PATTERN, {}}},
                           {{0, 2}, {1, 2}}));
}

// The caustics drawn 8 pixels at a time draw what the pixel loop draws:
// random triangles over scene depths of two formats (D24S8 of another size;
// R32F with NaN, negative and far texels) whose points lie in and out of
// the fades and the range, the pattern bilinear and wrapped or by points,
// added over the picture plainly and as sRGB; the targets' bytes compared.
// Pixels the caustics do not touch are dropped, the rest added.
TEST_F(RasterWater, TheCausticsDrawnEightPixelsAtATimeDrawWhatThePixelLoopDraws) {
    constexpr uint32_t W = 64, H = 36;
    std::mt19937 rng(2027);
    auto random = [&](size_t n) {
        std::vector<uint32_t> w(n);
        for (uint32_t& x : w) x = uint32_t(rng());
        return w;
    };
    std::uniform_real_distribution<float> pos(-1.2f, 1.2f), unit(0, 1), tex(-0.3f, 1.3f);
    std::vector<V> tris;
    // w is 1 throughout, so these triangles have no perspective, unlike those of the two tests
    // above. What varies from pixel to pixel is the scene's depth under it.
    for (int i = 0; i < 40 * 3; ++i) tris.push_back({pos(rng), pos(rng), unit(rng), 1, 1, 1, 1, 1, tex(rng), tex(rng)});
    Texture* sceneDepth = nullptr;
    ASSERT_EQ(dev->CreateTexture(37, 21, 1, D3DUSAGE_DEPTHSTENCIL, D3DFMT_D24S8, D3DPOOL_DEFAULT, &sceneDepth, nullptr), D3D_OK);
    keep(sceneDepth);
    Surface* sceneLevel = nullptr;
    ASSERT_EQ(sceneDepth->GetSurfaceLevel(0, &sceneLevel), D3D_OK);
    keep(sceneLevel);
    target(37, 21);
    dev->SetDepthStencilSurface(sceneLevel);
    dev->SetRenderState(D3DRS_ZENABLE, 1);
    dev->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    dev->SetRenderState(D3DRS_ZFUNC, 4);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
    useColour();
    std::vector<V> scene;
    for (int i = 0; i < 12 * 3; ++i) scene.push_back({pos(rng), pos(rng), unit(rng), 1, 1, 1, 1, 1, 0, 0});
    draw(D3DPT_TRIANGLELIST, scene);
    dev->SetRenderState(D3DRS_ZENABLE, 0);
    dev->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    std::vector<float> far(13 * 7);
    for (float& d : far) d = unit(rng);
    // As in the surface's test, but with 1.0 added, the exact far end of the depth range, next to
    // 2.0 just past it.
    far[3] = std::nanf(""), far[10] = -0.5f, far[20] = 1e30f, far[40] = 2.0f, far[41] = 1.0f;
    std::vector<uint8_t> farBytes(far.size() * 4);
    std::memcpy(farBytes.data(), far.data(), farBytes.size());
    Texture* floatDepth = texture(13, 7, D3DFMT_R32F, 1, {farBytes});
    Texture* pattern = texture(11, 7, D3DFMT_A8R8G8B8, 1, {words(random(11 * 7))});
    // Colour, centre and 1 / range, 1 / scale, the fades (in from h -2,
    // out at h 6), the frame; the inverse view-projection (c24-c27).
    float block[28][4] = {{0.9f, 0.7f, 0.5f, 0.8f}, {0.1f, 0.2f, -0.3f, 0.45f}, {1.7f}, {0.5f, 1.0f, -0.25f, 1.5f},
                          {0.0f, -1.0f, 0.0f}, {0.8f, 0.0f, 0.6f}, {0.0f, 1.0f, 0.0f}};
    // A screen position gets w = 0.8 - 0.5 z. Depths from 0 to 1 stay in front of the camera, at
    // 0.3 or more, while the float texture's 2.0 gives -0.2 and falls behind it.
    block[24][0] = 1.5f, block[25][1] = 1.5f, block[26][2] = 2.0f, block[26][3] = -0.5f, block[27][1] = -0.4f,
    block[27][3] = 0.8f;
    enum Filter : uint32_t { POINT = 1, LINEAR = 2 };
    struct Case {
        const char* name;
        BaseTexture* depth;
        uint32_t filter, address;
        bool srgb;
    } const cases[] = {{"D24S8, bilinear wrapped", sceneDepth, LINEAR, 1, false},
                       {"R32F, points mirrored, sRGB", floatDepth, POINT, 2, true}};
    for (const Case& c : cases) {
        Surface* rt = target(W, H, D3DFMT_A8R8G8B8);
        // No depth buffer at all: the scene's depth was last bound as one, and in the first case
        // the program samples it as a texture.
        dev->SetDepthStencilSurface(nullptr);
        dev->SetTexture(0, c.depth);
        dev->SetTexture(1, pattern);
        for (uint32_t s = 0; s < 2; ++s) {
            // Sampler 0 is the depth, read by points and clamped in both cases, because a blend of
            // two depths is the depth of neither. The case's filter and address mode apply to the
            // pattern alone.
            dev->SetSamplerState(s, D3DSAMP_MAGFILTER, s ? c.filter : POINT);
            dev->SetSamplerState(s, D3DSAMP_MINFILTER, s ? c.filter : POINT);
            for (uint32_t st : {D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV}) dev->SetSamplerState(s, st, s ? c.address : 3);
        }
        use(vertexProgram({{VS_OPTIONS, 0, kHalfPixel, {}}}),
            pixelProgram({{WATER_STAGE, 0, CAUSTICS, {}}, {WATER_TEXTURE, 0, WATER_TEX_DEPTH, {}},
                          {WATER_TEXTURE, 1, WATER_TEX_PATTERN, {}}},
                         {{0, 2}, {1, 2}}));
        dev->SetPixelShaderConstantF(0, &block[0][0], 28);
        // Both blend factors are 2, one, so the caustics are added to what the target holds.
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
        dev->SetRenderState(D3DRS_SRCBLEND, 2);
        dev->SetRenderState(D3DRS_DESTBLEND, 2);
        dev->SetRenderState(D3DRS_SRGBWRITEENABLE, c.srgb);
        // Drawn from the generator once per case and shared by both passes. A background of random
        // texels shows whether a pixel was added to, and in the sRGB case it takes many values
        // through the conversion.
        const std::vector<uint32_t> background = random(W * H);
        std::vector<uint32_t> drawn[2];
        uint64_t passed[2] = {};
        for (int lanes = 0; lanes < 2; ++lanes) {
            setRasterSimd(lanes == 1);
            LockedRect l{};
            // The background is written again before each pass, since an additive draw would
            // otherwise pile the second result on the first. The copy goes row by row because the
            // target's pitch may be wider than W * 4 bytes.
            ASSERT_EQ(rt->LockRect(&l, nullptr, 0), D3D_OK);
            for (uint32_t y = 0; y < H; ++y) std::memcpy(static_cast<uint8_t*>(l.pBits) + size_t(y) * l.Pitch, &background[y * W], W * 4);
            rt->UnlockRect();
            // Counting runs around this one draw, so the table has a single entry. The comparison
            // of the two passes needs each start to begin from zero.
            startRasterCosts();
            draw(D3DPT_TRIANGLELIST, tris);
            stopRasterCosts();
            RasterCost cost{};
            ASSERT_EQ(rasterCosts(&cost, 1), 1u);
            passed[lanes] = cost.passed;
            drawn[lanes] = pixels(rt);
            // Both outcomes have to be common enough to test: more than 40 pixels are lit, yet
            // fewer than half of those covered, so the dropping of untouched pixels is exercised
            // too.
            EXPECT_GT(cost.passed, 40u) << c.name;
            EXPECT_LT(cost.passed, cost.covered / 2) << c.name;
        }
        setRasterSimd(true);
        size_t first = 0;
        while (first < drawn[0].size() && drawn[0][first] == drawn[1][first]) ++first;
        EXPECT_EQ(first, drawn[0].size()) << c.name << ": pixel " << first % W << ", " << first / W << ": " << std::hex
                                          << (first < drawn[0].size() ? drawn[0][first] : 0) << " by the loop, "
                                          << (first < drawn[1].size() ? drawn[1][first] : 0) << " by the lanes";
        // A dropped pixel and one that adds black leave the same bytes, so the pictures alone
        // cannot tell them apart; the counts of passed pixels can.
        EXPECT_EQ(passed[0], passed[1]) << c.name;
        // Blending and sRGB writing are turned off and the textures unbound, so that the next
        // case's setup starts from neither.
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
        dev->SetRenderState(D3DRS_SRGBWRITEENABLE, 0);
        dev->SetTexture(0, nullptr);
        dev->SetTexture(1, nullptr);
    }
}

} // namespace water_stages_test
