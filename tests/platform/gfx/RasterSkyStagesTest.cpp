// The sky stages against sky_stages_golden.py: depth maps across scales,
// scatter maps from given depth maps, the dome over given scatter maps and
// the ramp, drawn through the device; the same bytes at one and two
// workers, and blocks the device refuses.
#include "tests/platform/gfx/RasterFixture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>

using namespace rastertest;

namespace {

// Draws the sky stages through the device and holds the results against reference values included
// as tables. Each case carries a block of shader constants; a test binds a target and textures,
// skyDraw builds the stage's program, uploads the block and draws, and the target is read back as
// packed pixels or floats for comparison within a tolerance. Other tests compare the renderer with
// itself: one worker against three, and the 8-wide dome spans against the pixel loop. The target
// has to be bound and the samplers set before skyDraw, which draws into whatever is current.
struct SkyDepthCase {
    const char* name;
    bool mie;
    uint32_t loops;
    float block[64];
    // One float for each texel of the 8 x 8 R32F target, row by row.
    float out[64];
};
// The block is 16 registers of four floats. The output holds three channels for each of 6 x 4
// texels, 72 floats, while the target reads back four per texel; alpha is not stored because the
// test expects exactly 1 there.
struct SkyScatterCase {
    const char* name;
    uint32_t layer;   // 0, kSkyMie or kSkyCloud
    uint32_t loops;
    float block[64];
    float out[6 * 4 * 3];
};
struct SkyDomeCase {
    const char* name;
    float block[64];
    uint32_t out[16 * 9];
};
// A shorter block than the other stages: 20 floats are 5 registers, so skyDraw leaves it as given
// and writes no loop count into it.
struct SkyRampCase {
    const char* name;
    float block[20];
    uint32_t out[16];
};
// The block is 18 registers. Its first float is overwritten with the tap count before the draw, so
// the value in the table does not reach the shader. The output keeps four channels for each of 8 x
// 4 texels.
struct SkyBlurCase {
    bool vertical;
    float block[72];
    float out[8 * 4 * 4];
};
#include "tests/platform/gfx/sky_stages_golden.inc"

// Widens a half float to a float. A normal value is its 11-bit mantissa, hidden bit included,
// scaled by 2^(e - 25): 0x3C00 has e = 15 and m = 0, so 1024 x 2^-10 = 1. With e = 0 there is no
// hidden bit and the scale is fixed at 2^-24. With e = 31 the mantissa is ignored, so a NaN also
// comes back as an infinity.
float skyHalf(uint16_t h) {
    const int e = (h >> 10) & 0x1F, m = h & 0x3FF;
    const float v = e == 0 ? std::ldexp(float(m), -24) : e == 31 ? INFINITY : std::ldexp(float(m | 0x400), e - 25);
    return (h & 0x8000) ? -v : v;
}

struct RasterSkyStages : Raster {
    // Address mode 3 is clamp, so linear filtering at a map's border repeats the edge texel rather
    // than blending in the opposite side.
    void skySampler(uint32_t stage, Texture* t) {
        dev->SetTexture(stage, t);
        dev->SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        dev->SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        dev->SetSamplerState(stage, D3DSAMP_ADDRESSU, 3);
        dev->SetSamplerState(stage, D3DSAMP_ADDRESSV, 3);
    }
    // The stage over the bound target, its textures on samplers 0-4 in SkyTexture order.
    void skyDraw(uint32_t value, const float* block, uint32_t rows, uint32_t loops, bool clipCoordinates = false) {
        std::vector<ShadeEntry> e = {{SKY_STAGE, 0, value, {}}};
        // Sky texture i is read from sampler i. This is what lets the tests pass a SKY_TEX_ value
        // straight to skySampler as the stage number; changing the pairing here would break those
        // calls.
        for (uint32_t i = 0; i < kSkyTextures; ++i) e.push_back({SKY_TEXTURE, i, i, {}});
        use(vertexProgram({{VS_OPTIONS, 0, kHalfPixel, {}}}),
            pixelProgram(e, {{0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 2}}));
        std::vector<float> b(block, block + rows * 4);
        // A 16-register block takes the loop count in register 11, x (float 44). The integer's
        // bits are copied, not converted to a float value, and they go into the copy so the case's
        // table stays untouched. With other row counts the loops argument has no effect.
        if (rows == 16) std::memcpy(&b[44], &loops, 4);
        dev->SetPixelShaderConstantF(0, b.data(), rows);
        dev->SetDepthStencilSurface(nullptr);
        if (!clipCoordinates) {
            quad(1, 1, 1, 1);
            return;
        }
        // Texture coordinate 0 is the clip position, as the dome's grid gives it.
        draw(D3DPT_TRIANGLESTRIP, {{-1, 1, 0.5f, 1, 1, 1, 1, 1, -1, 1},
                                   {1, 1, 0.5f, 1, 1, 1, 1, 1, 1, 1},
                                   {-1, -1, 0.5f, 1, 1, 1, 1, 1, -1, -1},
                                   {1, -1, 0.5f, 1, 1, 1, 1, 1, 1, -1}});
    }
    // A target's texels as floats: one per texel (R32F) or four (A16B16G16R16F).
    std::vector<float> readBack(Surface* target, D3DFORMAT f) {
        SurfaceDesc d{};
        target->GetDesc(&d);
        Surface* s = nullptr;
        EXPECT_EQ(dev->CreateOffscreenPlainSurface(d.Width, d.Height, f, D3DPOOL_SYSTEMMEM, &s, nullptr), D3D_OK);
        if (!s) return {};
        keep(s);
        EXPECT_EQ(dev->GetRenderTargetData(target, s), D3D_OK);
        LockedRect l{};
        const uint32_t per = f == D3DFMT_R32F ? 1 : 4;
        std::vector<float> out(size_t(d.Width) * d.Height * per);
        EXPECT_EQ(s->LockRect(&l, nullptr, D3DLOCK_READONLY), D3D_OK);
        for (uint32_t y = 0; y < d.Height; ++y)
            for (uint32_t x = 0; x < d.Width * per; ++x) {
                // Rows are found through Pitch, since a locked row may be longer than its texels;
                // the output vector is packed without gaps.
                const uint8_t* p = static_cast<uint8_t*>(l.pBits) + size_t(y) * l.Pitch;
                if (per == 1) {
                    std::memcpy(&out[y * d.Width + x], p + 4 * x, 4);
                } else {
                    uint16_t h;
                    std::memcpy(&h, p + 2 * x, 2);
                    // Here x counts channels, not texels, so a row is Width * 4 values: in a 6
                    // wide target, texel 2 of row 1 starts at 24 + 8 = 32.
                    out[y * d.Width * 4 + x] = skyHalf(h);
                }
            }
        s->UnlockRect();
        return out;
    }
    // The depth maps come from the tables rather than from a depth draw, so an error in the depth
    // stage can't show up as a scatter failure.
    std::vector<float> drawScatter(const SkyScatterCase& c) {
        skySampler(SKY_TEX_DEPTH_R, texture(16, 16, D3DFMT_R32F, 1, {bytesOf(kSkyDepthR, sizeof kSkyDepthR)}));
        skySampler(SKY_TEX_DEPTH_M, texture(16, 16, D3DFMT_R32F, 1, {bytesOf(kSkyDepthM, sizeof kSkyDepthM)}));
        Surface* rt = target(6, 4, D3DFMT_A16B16G16R16F);
        skyDraw(SKY_SCATTER | c.layer, c.block, 16, c.loops);
        return readBack(rt, D3DFMT_A16B16G16R16F);
    }
    std::vector<uint32_t> drawDome(const SkyDomeCase& c) {
        skySampler(SKY_TEX_SCATTER_R,
                   texture(6, 4, D3DFMT_A16B16G16R16F, 1, {bytesOf(kSkyDomeScatterR, sizeof kSkyDomeScatterR)}));
        skySampler(SKY_TEX_SCATTER_M,
                   texture(6, 4, D3DFMT_A16B16G16R16F, 1, {bytesOf(kSkyDomeScatterM, sizeof kSkyDomeScatterM)}));
        skySampler(SKY_TEX_RAMP, texture(8, 1, D3DFMT_A8R8G8B8, 1, {bytesOf(kSkyDomeRamp, sizeof kSkyDomeRamp)}));
        Surface* rt = target(16, 9);
        // The clear colour is an arbitrary non-black value, so a pixel the dome fails to cover
        // shows up as a difference rather than passing for a dark sky.
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x12345678u, 1.0f, 0);
        skyDraw(SKY_DOME, c.block, 16, 1, true);
        return pixels(rt);
    }
    static std::vector<uint8_t> bytesOf(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        return {b, b + n};
    }
};

TEST_F(RasterSkyStages, DepthMapsMatchTheScriptAcrossScalesLayersAndLoopCounts) {
    for (const SkyDepthCase& c : kSkyDepthCases) {
        Surface* rt = target(8, 8, D3DFMT_R32F);
        skyDraw(SKY_DEPTH | (c.mie ? kSkyMie : 0u), c.block, 16, c.loops);
        const std::vector<float> got = readBack(rt, D3DFMT_R32F);
        ASSERT_EQ(got.size(), 64u) << c.name;
        // The tolerance is relative plus a small absolute part: a texel of 1000 may be off by
        // 0.201, while one near 0 still has 0.001 of room.
        for (size_t i = 0; i < 64; ++i)
            EXPECT_NEAR(got[i], c.out[i], 2e-4 * std::fabs(c.out[i]) + 1e-3) << c.name << " texel " << i;
    }
}

TEST_F(RasterSkyStages, ScatterMapsMatchTheScriptFromGivenDepthMaps) {
    for (const SkyScatterCase& c : kSkyScatterCases) {
        const std::vector<float> got = drawScatter(c);
        ASSERT_EQ(got.size(), 96u) << c.name;
        for (size_t i = 0; i < 24; ++i) {
            for (int ch = 0; ch < 3; ++ch) {
                const float want = c.out[3 * i + ch];
                // Looser than the depth maps, as the result also passes through a half float
                // target whose rounding alone can reach about 2^-11 of the value. A wanted 2 may
                // be off by 0.007.
                EXPECT_NEAR(got[4 * i + ch], want, 3e-3 * std::fabs(want) + 1e-3) << c.name << " texel " << i;
            }
            EXPECT_EQ(got[4 * i + 3], 1.0f) << c.name;
        }
    }
}

TEST_F(RasterSkyStages, DomeMatchesTheScriptByDayAndByNight) {
    for (const SkyDomeCase& c : kSkyDomeCases) {
        const std::vector<uint32_t> px = drawDome(c);
        ASSERT_EQ(px.size(), 144u) << c.name;
        for (size_t i = 0; i < px.size(); ++i)
            EXPECT_LE(diff(px[i], c.out[i]), 1) << c.name << " pixel " << i << ": " << std::hex << px[i] << " against "
                                                 << c.out[i];
    }
}

TEST_F(RasterSkyStages, RampMatchesTheScriptWithEmptySpans) {
    for (const SkyRampCase& c : kSkyRampCases) {
        Surface* rt = target(16, 1);
        skyDraw(SKY_RAMP, c.block, 5, 0);
        const std::vector<uint32_t> px = pixels(rt);
        ASSERT_EQ(px.size(), 16u) << c.name;
        for (size_t i = 0; i < 16; ++i)
            EXPECT_LE(diff(px[i], c.out[i]), 1) << c.name << " pixel " << i << ": " << std::hex << px[i];
    }
}

TEST_F(RasterSkyStages, TheCloudBlurMatchesTheScriptAcrossAndAlong) {
    for (const SkyBlurCase& c : kSkyBlurCases) {
        skySampler(SKY_TEX_SOURCE, texture(8, 4, D3DFMT_A16B16G16R16F, 1, {bytesOf(kSkyBlurSrc, sizeof kSkyBlurSrc)}));
        Surface* rt = target(8, 4, D3DFMT_A16B16G16R16F);
        std::vector<float> b(c.block, c.block + 72);
        const uint32_t taps = 5;
        // The tap count is stored as integer bits in the first float of the block, in the same way
        // skyDraw stores the loop count in a 16-register block.
        std::memcpy(&b[0], &taps, 4);
        skyDraw(SKY_BLUR | (c.vertical ? kSkyVertical : 0u), b.data(), 18, 0);
        const std::vector<float> got = readBack(rt, D3DFMT_A16B16G16R16F);
        ASSERT_EQ(got.size(), 128u);
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], c.out[i], 2e-3) << (c.vertical ? "along" : "across") << " value " << i;
    }
}

TEST_F(RasterSkyStages, TheSameBytesAtOneAndThreeWorkers) {
    setRasterWorkers(1);
    // The single-worker results are read back into vectors before the worker count changes, and
    // the comparison below is exact, with no tolerance.
    const std::vector<float> one = drawScatter(kSkyScatterCases[0]);
    const std::vector<uint32_t> domeOne = drawDome(kSkyDomeCases[0]);
    setRasterWorkers(3);
    EXPECT_TRUE(one == drawScatter(kSkyScatterCases[0]));
    EXPECT_TRUE(domeOne == drawDome(kSkyDomeCases[0]));
}

TEST_F(RasterSkyStages, AStarAndTheSunDiscCoverTheScriptsPixelsInTheirColour) {
    struct Sprite {
        const char* name;
        uint32_t kind;
        const float *pos, *block, *rgb;
        const uint8_t* covered;
    } sprites[] = {{"star", SKY_STAR, kSkyStarPos, kSkyStarBlock, kSkyStarRgb, kSkyStarCovered},
                   {"sun", SKY_SUN, kSkySunPos, kSkySunBlock, kSkySunRgb, kSkySunCovered}};
    for (const Sprite& sp : sprites) {
        std::vector<ShadeEntry> v = {{IN_POSITION, 0, 3, {}}, {IN_COLOR, 1, 3, {}}, {IN_TEX0, 2, 2, {}},
                                     {SKY_SPRITE, 0, sp.kind, {}}};
        // The disc's program takes a matrix from registers 12 to 15, just past the 9-register
        // block at 0. The star's program declares no such matrix, though the registers are filled
        // for both.
        if (sp.kind != SKY_STAR) v.push_back({MATRIX0, 12, 0, {}});
        const std::vector<uint32_t> code = content::shadeProgram(false, content::standardInputs(), {}, v);
        VertexShader* vs = nullptr;
        ASSERT_EQ(dev->CreateVertexShader(code.data(), &vs), D3D_OK);
        keep(vs);
        use(vs, pixelProgram({{PS_BASE, 0, BASE_TEXTURE_COLOR, {}}, {TEXTURE0, 0, 0, {}}}, {{0, 2}}));
        // One white texel, so that multiplying by the texture leaves the sprite's colour as it is.
        const uint32_t white = 0xFFFFFFFFu;
        skySampler(0, texture(1, 1, D3DFMT_A8R8G8B8, 1, {bytesOf(&white, 4)}));
        dev->SetVertexShaderConstantF(0, sp.block, 9);
        dev->SetVertexShaderConstantF(12, kSpriteViewProj, 4);
        Surface* rt = target(32, 18);
        dev->SetDepthStencilSurface(nullptr);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        // Stars carry their corner, discs their texture coordinate.
        const float c = sp.kind == SKY_STAR ? 1.0f : 0.0f, k[3] = {kSkyStarColour[0], kSkyStarColour[1], kSkyStarColour[2]};
        const float* P = sp.pos;
        // The four vertices share one position and differ in their texture coordinates alone; the
        // vertex program has to spread them into a quad from those.
        auto at = [&](float u, float w) {
            return V{P[0], P[1], P[2], 1, k[0], k[1], k[2], 1, u, w};
        };
        if (sp.kind == SKY_STAR) draw(D3DPT_TRIANGLESTRIP, {at(-c, c), at(c, c), at(-c, -c), at(c, -c)});
        else draw(D3DPT_TRIANGLESTRIP, {at(0, 0), at(0, 1), at(1, 0), at(1, 1)});
        const std::vector<uint32_t> px = pixels(rt);
        uint32_t lit = 0;
        // Adding 0.5 before the cast rounds to the nearest byte: 0.5 becomes 127.5 + 0.5 = 128.
        const uint32_t want = argb(255, uint32_t(sp.rgb[0] * 255 + 0.5f), uint32_t(sp.rgb[1] * 255 + 0.5f),
                                   uint32_t(sp.rgb[2] * 255 + 0.5f));
        for (size_t i = 0; i < px.size(); ++i) {
            // Coverage 0 means the pixel keeps the black clear, 1 means it has the sprite's
            // colour, and 2 leaves it out of the comparison.
            if (sp.covered[i] == 2) continue;
            lit += sp.covered[i];
            EXPECT_LE(diff(px[i], sp.covered[i] ? want : 0u), 1) << sp.name << " pixel " << i << std::hex << " " << px[i];
        }
        // The count adds up the table's expected pixels, so this stops an almost empty coverage
        // map from making the test pass trivially.
        EXPECT_GT(lit, 4u) << sp.name;
    }
}

TEST_F(RasterSkyStages, BlocksTheDeviceRefuses) {
    struct Refused {
        const char* name;
        std::vector<ShadeEntry> entries;
    } cases[] = {
        {"unknown stage", {{SKY_STAGE, 0, 9, {}}}},
        {"Mie option on the dome", {{SKY_STAGE, 0, SKY_DOME | kSkyMie, {}}}},
        {"block past the registers", {{SKY_STAGE, kPixelShaderConstants - 4, SKY_DOME, {}}}},
        {"sky texture out of range", {{SKY_STAGE, 0, SKY_DOME, {}}, {SKY_TEXTURE, 0, kSkyTextures, {}}}},
        {"sky texture not declared", {{SKY_STAGE, 0, SKY_DOME, {}}, {SKY_TEXTURE, 7, SKY_TEX_RAMP, {}}}},
        {"with a filter stage", {{SKY_STAGE, 0, SKY_RAMP, {}}, {FILTER_STAGE, 8, FILTER_TAPS, {}}, {TEXTURE0, 0, 0, {}}}},
    };
    for (const Refused& r : cases) {
        const std::vector<uint32_t> code = content::shadeProgram(true, {}, {{0, 2}, {1, 2}}, r.entries);
        PixelShader* s = nullptr;
        // Creating the shader is expected to succeed even for these blocks; the refusal comes at
        // the draw, which is skipped and counted.
        ASSERT_EQ(dev->CreatePixelShader(code.data(), &s), D3D_OK) << r.name;
        keep(s);
        use(vertexProgram(), s);
        target(4, 4);
        // Read right before the draw, so the expected rise of exactly one belongs to this case.
        const uint64_t before = skippedDraws();
        quad(1, 1, 1, 1);
        EXPECT_EQ(skippedDraws(), before + 1) << r.name;
    }
}

} // namespace

// The dome drawn 8 pixels at a time against the pixel loop (the 8-wide
// spans forced off): random scatter, ramp and cloud maps of half floats
// across scales (a few infinities and NaNs), random view matrices, corners
// with their own w, an odd frame width; straight to the target, with a
// depth test, blended and to a float target (pixel by pixel through the
// output, the float one keeping red's every bit).
TEST_F(RasterSkyStages, TheDomeEightPixelsAtATimeGivesThePixelLoopsBytes) {
    struct Case {
        const char* name;
        bool night, cloud, ownMieSize, depth, blend;
        D3DFORMAT format;
    };
    const Case cases[] = {
        {"day", false, false, false, false, false, D3DFMT_A8R8G8B8},
        {"night, clouds, Mie map of its own size", true, true, true, false, false, D3DFMT_X8R8G8B8},
        {"depth tested", true, false, false, true, false, D3DFMT_A8R8G8B8},
        {"blended", false, true, true, false, true, D3DFMT_A8R8G8B8},
        // Red as computed, to the last bit.
        {"day, float target", false, false, false, false, false, D3DFMT_R32F},
        {"night, clouds, float target", true, true, true, false, false, D3DFMT_R32F},
    };
    // A fixed seed gives the same generator sequence on every run. The cases draw from it in turn,
    // so adding, removing or reordering one changes the inputs of those after it.
    std::mt19937 random(107);
    const auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); };
    // Half floats of exponents 2^-14 to 2^5, one in 64 an infinity or NaN.
    const auto halves = [&](uint32_t count) {
        std::vector<uint8_t> b(size_t(count) * 8);
        for (uint32_t i = 0; i < count * 4; ++i) {
            // The exponent field runs from 0 to 19, so finite values stay below 2^5 and field 0
            // gives zero or a subnormal.
            uint32_t h = uint32_t(random() % 20) << 10 | uint32_t(random() % 1024);
            if (random() % 16 == 0) h |= 0x8000;
            // Replaces the whole value, sign included: 0x7C00 is positive infinity and 0x7E00 a
            // NaN.
            if (random() % 64 == 0) h = 0x7C00 | uint32_t(random() % 2) * 0x200;
            std::memcpy(&b[size_t(i) * 2], &h, 2);
        }
        return b;
    };
    for (const Case& c : cases) {
        float block[64];
        std::memcpy(block, kSkyDomeCases[c.night ? 1 : 0].block, sizeof block);
        const float az = uniform(0.0f, 6.283f), el = uniform(-1.5f, 1.5f);
        // A unit vector from azimuth and elevation, so the random direction keeps length 1.
        block[28] = std::cos(el) * std::cos(az), block[29] = std::sin(el), block[30] = std::cos(el) * std::sin(az);
        block[31] = c.night ? uniform(0.1f, 2.0f) : 0.0f;
        block[27] = c.night ? uniform(0.1f, 2.0f) : 0.0f;
        block[32] = float(2 + random() % 40), block[33] = float(2 + random() % 40);
        const float g = uniform(-0.99f, 0.99f);
        // Both terms come from one g, which keeps 1 + g² - 2g·cos at or above (1 - |g|)² for any
        // cosine. With g = 0.5 they are 1.25 and -1; independent random values could make that sum
        // negative.
        block[34] = 1.0f + g * g, block[35] = -2.0f * g;
        block[36] = uniform(0.001f, 3.0f), block[37] = uniform(-1.0f, 1.0f);
        for (int i = 48; i < 64; ++i) block[i] += uniform(-0.4f, 0.4f);
        const uint32_t rw = 5 + random() % 12, rh = 3 + random() % 9, mw = c.ownMieSize ? rw + 3 : rw, mh = c.ownMieSize ? rh + 1 : rh;
        skySampler(SKY_TEX_SCATTER_R, texture(rw, rh, D3DFMT_A16B16G16R16F, 1, {halves(rw * rh)}));
        skySampler(SKY_TEX_SCATTER_M, texture(mw, mh, D3DFMT_A16B16G16R16F, 1, {halves(mw * mh)}));
        std::vector<uint8_t> ramp(64 * 4);
        for (uint8_t& b : ramp) b = uint8_t(random());
        skySampler(SKY_TEX_RAMP, texture(64, 1, D3DFMT_A8R8G8B8, 1, {ramp}));
        // Textures stay bound from case to case, so a case without clouds has to clear the sampler
        // or it would still see the previous case's map.
        if (c.cloud) skySampler(SKY_TEX_CLOUD, texture(7, 6, D3DFMT_A16B16G16R16F, 1, {halves(7 * 6)}));
        else dev->SetTexture(SKY_TEX_CLOUD, nullptr);
        std::vector<V> corners;
        for (const auto& p : {std::array<float, 2>{-1, 1}, {1, 1}, {-1, -1}, {1, -1}}) {
            const float w = uniform(0.5f, 2.0f);
            // Position is multiplied by w, so after the divide the corner is still at ±1 with
            // depth 0.5 and the dome fills the frame. The differing w values make the texture
            // coordinates interpolate with perspective.
            corners.push_back({p[0] * w, p[1] * w, 0.5f * w, w, 1, 1, 1, 1, uniform(-1.3f, 1.3f), uniform(-1.3f, 1.3f)});
        }
        std::vector<uint32_t> frames[2];
        // Pass 0 uses the pixel loop and pass 1 the 8-wide spans. Everything random is drawn
        // before this loop, so both passes get the same maps, block and corners.
        for (int lanes = 0; lanes < 2; ++lanes) {
            setRasterSimd(lanes == 1);
            // 67 is 8 x 8 + 3, so a full row can't be split into whole groups of eight pixels.
            Surface* rt = target(67, 37, c.format);
            Surface* ds = nullptr;
            if (c.depth) {
                ASSERT_EQ(dev->CreateDepthStencilSurface(67, 37, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, 0, &ds, nullptr), D3D_OK);
                keep(ds);
            }
            std::vector<ShadeEntry> e = {{SKY_STAGE, 0, SKY_DOME, {}}};
            for (uint32_t i = 0; i < kSkyTextures; ++i) e.push_back({SKY_TEXTURE, i, i, {}});
            use(vertexProgram({{VS_OPTIONS, 0, kHalfPixel, {}}}), pixelProgram(e, {{0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 2}}));
            dev->SetPixelShaderConstantF(0, block, 16);
            dev->SetDepthStencilSurface(ds);
            dev->Clear(0, nullptr, D3DCLEAR_TARGET | (ds ? D3DCLEAR_ZBUFFER : 0u), 0x80345678u, 1.0f, 0);
            if (ds) {
                const Rect near = {0, 0, 30, 37};   // the left part in front of the dome
                // Depth 0.25 is nearer than the dome's 0.5, so the dome fails the depth test in
                // the left 30 columns and the clear colour stays there: 30 x 37 = 1110 pixels, the
                // count checked at the end.
                dev->Clear(1, &near, D3DCLEAR_ZBUFFER, 0, 0.25f, 0);
            }
            dev->SetRenderState(D3DRS_ZENABLE, c.depth ? 1 : 0);
            dev->SetRenderState(D3DRS_ALPHABLENDENABLE, c.blend ? 1 : 0);
            // Blend factor 2 is one for both source and destination, so with blending on the dome
            // is added to the clear colour.
            dev->SetRenderState(D3DRS_SRCBLEND, 2);
            dev->SetRenderState(D3DRS_DESTBLEND, 2);
            draw(D3DPT_TRIANGLESTRIP, corners);
            frames[lanes] = pixels(rt);
            dev->SetDepthStencilSurface(nullptr);
            dev->SetRenderState(D3DRS_ZENABLE, 0);
            dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
        }
        setRasterSimd(true);
        size_t differ = 0, kept = 0;
        // The frames are compared as 32-bit words, so there is no tolerance, and NaNs with equal
        // bits count as equal in the float cases.
        for (size_t i = 0; i < frames[0].size(); ++i) differ += frames[0][i] != frames[1][i], kept += frames[1][i] == 0x80345678u;
        EXPECT_EQ(differ, 0u) << c.name;
        // A picture, not a cleared frame: many colours, and the near part kept where the depth test is on.
        std::vector<uint32_t> colours(frames[1]);
        std::sort(colours.begin(), colours.end());
        EXPECT_GT(std::unique(colours.begin(), colours.end()) - colours.begin(), 150) << c.name;
        if (c.depth) {
            EXPECT_EQ(kept, 30u * 37u) << c.name;
        }
    }
}
