// The filter stages against filter_stages_golden.py: pictures of 1 x 1,
// 7 x 5 and 64 x 36 drawn through the device within 1/255 of the script,
// the same bytes at one and two workers, and blocks the device refuses.
#include "tests/platform/gfx/RasterFixture.h"

#include "platform/base/Time.h"
#include "platform/gfx/Faults.h"

#include <atomic>
#include <cmath>
#include <limits>
#include <random>
#include <thread>

using namespace rastertest;

namespace {

// The pointers borrow tables from the golden include and own nothing. `src` and `out` hold w * h
// pixels each. `block` must have at least 1 + kMaxFilterTaps rows, because drawTaps loads that
// many registers from it whatever count its first row gives.
struct TapsCase {
    const char* name;
    uint32_t w, h;
    bool linear;
    const uint32_t* src;
    const uint32_t* out;
    const float (*block)[4];
};
// Borrows its tables as TapsCase does, but `block` is four rows here: drawRadial copies 64 bytes
// from it. `masked` brings in the one mask shared by the cases, kMaskTexels, whose size is
// kMaskSize and not w x h.
struct RadialCase {
    const char* name;
    uint32_t w, h;
    bool sum, masked;
    const uint32_t* src;
    const uint32_t* out;
    const float (*block)[4];
};
#include "tests/platform/gfx/filter_stages_golden.inc"

// The largest channel difference of two pictures, and where.
struct Worst {
    int d = 0;
    size_t at = 0;
};
// Walks the length of `px`, so `want` must hold at least as many pixels; the radial test asserts
// the size first for this reason. The comparison is strict, so among equal differences the first
// pixel is the one reported.
Worst compare(const std::vector<uint32_t>& px, const uint32_t* want) {
    Worst w;
    for (size_t i = 0; i < px.size(); ++i)
        if (diff(px[i], want[i]) > w.d) w = {diff(px[i], want[i]), i};
    return w;
}

struct RasterFilterStages : Raster {
    // Draws the taps stage of `c` over a target of its size.
    std::vector<uint32_t> drawTaps(const TapsCase& c) {
        const std::vector<uint32_t> src(c.src, c.src + size_t(c.w) * c.h);
        Texture* t = texture(c.w, c.h, D3DFMT_A8R8G8B8, 1, {words(src)});
        // The second field of the FILTER_STAGE entry is the register its block starts at, here 0,
        // which is why the constants below are loaded from register 0. For TEXTURE0 it is the
        // sampler.
        PixelShader* p = pixelProgram({{FILTER_STAGE, 0, FILTER_TAPS, {}}, {TEXTURE0, 0, 0, {}}}, {{0, 2}});
        // Half a pixel over, so that pixel centres read texel centres.
        use(vertexProgram({{VS_OPTIONS, 0, kHalfPixel, {}}}), p);
        dev->SetTexture(0, t);
        const uint32_t filter = c.linear ? D3DTEXF_LINEAR : D3DTEXF_POINT;
        dev->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
        dev->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
        // Address mode 3 is D3DTADDRESS_CLAMP: taps that fall outside the picture repeat its edge
        // texels. With the default wrap mode they would read the opposite edge and the border
        // pixels would leave the golden picture.
        dev->SetSamplerState(0, D3DSAMP_ADDRESSU, 3);
        dev->SetSamplerState(0, D3DSAMP_ADDRESSV, 3);
        // Row 0 carries the tap count and each later row one tap: x offset, y offset, weight. The
        // full length is loaded even for a short count, so that no register the stage may read
        // keeps a value from an earlier draw.
        dev->SetPixelShaderConstantF(0, &c.block[0][0], 1 + kMaxFilterTaps);
        Surface* rt = target(c.w, c.h);
        dev->SetDepthStencilSurface(nullptr);
        // A colour with four different bytes: a pixel the quad misses, or a draw the device skips,
        // shows up as a large difference rather than passing for a black result.
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x12345678u, 1.0f, 0);
        quad(1, 1, 1, 1);
        return pixels(rt);
    }

    // Texture 0 (and the mask on sampler 1), clamped, linear or point.
    void source(Texture* t, uint32_t stage, bool linear = true) {
        dev->SetTexture(stage, t);
        const uint32_t filter = linear ? D3DTEXF_LINEAR : D3DTEXF_POINT;
        dev->SetSamplerState(stage, D3DSAMP_MAGFILTER, filter);
        dev->SetSamplerState(stage, D3DSAMP_MINFILTER, filter);
        dev->SetSamplerState(stage, D3DSAMP_ADDRESSU, 3);
        dev->SetSamplerState(stage, D3DSAMP_ADDRESSV, 3);
    }
    // Builds and binds a program whose block starts at register 0 and whose picture is on sampler
    // 0. `value` is the stage number with its option bits or'ed in. With `masked` the program also
    // reads sampler 1, so the caller must have put a mask there with source().
    void stageProgram(uint32_t value, bool masked = false) {
        std::vector<ShadeEntry> e = {{FILTER_STAGE, 0, value, {}}, {TEXTURE0, 0, 0, {}}};
        if (masked) e.push_back({TEXTURE1, 1, SECOND_ALPHA_MASK, {}});
        use(vertexProgram({{VS_OPTIONS, 0, kHalfPixel, {}}}), pixelProgram(e, {{0, 2}, {1, 2}}));
    }
    // The quad over the whole target, coordinate 1 over `rect`.
    void rectQuad(const float* r) {
        draw(D3DPT_TRIANGLESTRIP, {{-1, 1, 0.5f, 1, 1, 1, 1, 1, 0, 0, r[0], r[1]},
                                   {1, 1, 0.5f, 1, 1, 1, 1, 1, 1, 0, r[2], r[1]},
                                   {-1, -1, 0.5f, 1, 1, 1, 1, 1, 0, 1, r[0], r[3]},
                                   {1, -1, 0.5f, 1, 1, 1, 1, 1, 1, 1, r[2], r[3]}});
    }
    // With countWord the count goes in as the engine's block holds it: an integer word.
    std::vector<uint32_t> drawRadial(const RadialCase& c, bool countWord = false) {
        const std::vector<uint32_t> src(c.src, c.src + size_t(c.w) * c.h);
        source(texture(c.w, c.h, D3DFMT_A8R8G8B8, 1, {words(src)}), 0);
        if (c.masked) {
            const std::vector<uint32_t> m(kMaskTexels, kMaskTexels + kMaskSize[0] * kMaskSize[1]);
            source(texture(kMaskSize[0], kMaskSize[1], D3DFMT_A8R8G8B8, 1, {words(m)}), 1);
        }
        // The options travel in the same word as the stage number, so a sum with an integer count
        // is one program value and not a separate state. kFilterCountWord must agree with the way
        // block[3][0] is written below.
        stageProgram(FILTER_RADIAL | (c.sum ? kFilterSum : 0) | (countWord ? kFilterCountWord : 0), c.masked);
        float block[4][4];
        std::memcpy(block, c.block, sizeof block);
        if (countWord) {
            const float n = block[3][0];
            // The test against 1 sends zero, negative and NaN counts to 0 before the conversion,
            // which is undefined for NaN and for values below -1. Fractions are cut off: 2.5
            // becomes 2.
            const uint32_t w = n >= 1.0f ? uint32_t(n) : 0u;
            // The bits are copied, not assigned: assigning would convert the integer back to a
            // float. A count of 8 thus enters the register as the word 0x00000008, which read as a
            // float would be a tiny number near zero.
            std::memcpy(&block[3][0], &w, 4);
        }
        dev->SetPixelShaderConstantF(0, &block[0][0], 4);
        Surface* rt = target(c.w, c.h);
        dev->SetDepthStencilSurface(nullptr);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        rectQuad(kRadialRect);
        return pixels(rt);
    }

    // A float texture that is also a target; its level's surface.
    Texture* floatTarget(uint32_t w, uint32_t h, Surface** level) {
        Texture* t = nullptr;
        EXPECT_EQ(dev->CreateTexture(w, h, 1, D3DUSAGE_RENDERTARGET, D3DFMT_R32F, D3DPOOL_DEFAULT, &t, nullptr), D3D_OK);
        if (!t) return nullptr;
        keep(t);
        EXPECT_EQ(t->GetSurfaceLevel(0, level), D3D_OK);
        // GetSurfaceLevel hands out a reference of its own, so the level is kept separately from
        // its texture.
        keep(*level);
        return t;
    }
    // A float target's values, read back through system memory.
    std::vector<float> floats(Surface* target) {
        SurfaceDesc d{};
        target->GetDesc(&d);
        Surface* s = nullptr;
        EXPECT_EQ(dev->CreateOffscreenPlainSurface(d.Width, d.Height, D3DFMT_R32F, D3DPOOL_SYSTEMMEM, &s, nullptr), D3D_OK);
        if (!s) return {};
        keep(s);
        EXPECT_EQ(dev->GetRenderTargetData(target, s), D3D_OK);
        LockedRect l{};
        std::vector<float> out(size_t(d.Width) * d.Height);
        EXPECT_EQ(s->LockRect(&l, nullptr, D3DLOCK_READONLY), D3D_OK);
        // Row by row, because Pitch is in bytes and may be larger than Width * 4; one copy of the
        // whole picture would then shift each row after the first.
        for (uint32_t y = 0; y < d.Height; ++y)
            std::memcpy(&out[size_t(y) * d.Width], static_cast<uint8_t*>(l.pBits) + size_t(y) * l.Pitch, d.Width * 4);
        s->UnlockRect();
        return out;
    }
    // Draws `value`'s stage from `from` over the float target `to`.
    void pass(Texture* from, Surface* to, uint32_t value, const float* block, uint32_t rows, bool linear) {
        source(from, 0, linear);
        stageProgram(value);
        if (rows) dev->SetPixelShaderConstantF(0, block, rows);
        dev->SetRenderTarget(0, to);
        dev->SetDepthStencilSurface(nullptr);
        quad(1, 1, 1, 1);
    }
};

// Each case is drawn twice, with the count as a float and as an integer word, and both must meet
// the same golden picture. The size is asserted first because compare() and the failure message
// index both pictures.
TEST_F(RasterFilterStages, RadialBlurMatchesTheScriptWithAndWithoutMaskAndSum) {
    for (bool countWord : {false, true})
        for (const RadialCase& c : kRadialCases) {
            const std::vector<uint32_t> px = drawRadial(c, countWord);
            ASSERT_EQ(px.size(), size_t(c.w) * c.h) << c.name;
            const Worst w = compare(px, c.out);
            EXPECT_LE(w.d, 1) << c.name << (countWord ? " (count word)" : "") << " at pixel " << w.at << ": "
                              << std::hex << px[w.at] << " against " << c.out[w.at];
        }
}

// Compares the two pictures with each other for equality, not with the script within 1: how the
// work is divided must not change a single bit, while a tolerance would let small differences at
// the seams pass.
TEST_F(RasterFilterStages, RadialBlurGivesTheSameBytesAtOneAndTwoWorkers) {
    setRasterWorkers(1);
    const std::vector<uint32_t> one = drawRadial(kRadialCases[2]);
    setRasterWorkers(2);
    const std::vector<uint32_t> two = drawRadial(kRadialCases[2]);
    EXPECT_TRUE(one == two);
}

// The radial stage reads eight samples at a time where the processor can:
// random pictures, blocks (NaN, infinities, coordinates far outside, every
// count), masks, sums and sRGB reads give the bytes of the one-sample path.
TEST_F(RasterFilterStages, RadialBlurGivesTheSameBytesWithAndWithoutSampleLanes) {
    // A fixed seed makes a rerun of the same build go through the same rounds, so a round number
    // in a failure message is enough to find its block again.
    std::mt19937 rng(1011);
    const float odd[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(), 1e30f, -1e30f, 0.0f, -0.0f, 1.0f, 3e9f};
    // One value in six is an odd one; the rest are -1 to 1 in steps of 1/10000, times `scale`,
    // times a power of ten from 0.01 to 100. With scale 2, a draw of 15000 gives 0.5 * 2 = 1, and
    // an exponent draw of 4 makes it 100. The cast to int is needed because 0 - 2 would wrap in
    // the generator's unsigned type.
    auto value = [&](float scale) {
        if (rng() % 6 == 0) return odd[rng() % std::size(odd)];
        return (float(rng() % 20001) / 10000.0f - 1.0f) * scale * std::pow(10.0f, float(int(rng() % 5) - 2));
    };
    const uint32_t sizes[][2] = {{1, 1}, {7, 5}, {64, 36}, {33, 2}};
    // Counts on both sides of a group of eight: 7 is less than one group, 8 is exactly one, 9 and
    // 15 leave a remainder, 40 is five full groups. 0 takes no sample and 2.5 is not whole.
    const float counts[] = {0, 1, 7, 8, 9, 15, 40, 2.5f};
    // Taken before the rounds and compared at the end. If the device refused a draw, both paths
    // would leave the clear colour and compare equal, so without this count the test could pass
    // having drawn nothing.
    const uint64_t skipped = skippedDraws();
    uint32_t differing = 0, drawn = 0;
    for (int round = 0; round < 48; ++round) {
        const uint32_t* size = sizes[round % std::size(sizes)];
        std::vector<uint32_t> src(size_t(size[0]) * size[1]), mask(src.size());
        for (uint32_t& c : src) c = rng();
        for (uint32_t& c : mask) c = rng();
        const bool masked = round % 3 != 0, sum = round % 2 == 0, srgb = round % 4 == 1;
        const D3DFORMAT format = round % 5 == 2 ? D3DFMT_X8R8G8B8 : D3DFMT_A8R8G8B8;
        float block[4][4];
        for (auto& r : block)
            for (float& v : r) v = value(2.0f);
        // Two times in three a moderate value from 0 to 0.495, otherwise anything value() gives,
        // so that many rounds draw ordinary pictures and not just the results of extreme input.
        block[2][0] = rng() % 3 ? float(rng() % 100) / 200.0f : value(1.0f);
        block[3][0] = counts[rng() % std::size(counts)];
        const float rect[4] = {value(1.5f), value(1.5f), value(1.5f), value(1.5f)};
        std::vector<uint32_t> out[2];
        // The picture, mask, block and rectangle are all chosen before this loop, so the two
        // passes differ in the setRasterSimd switch alone. A call of rng() inside it would give
        // the passes different input.
        for (int lanes = 0; lanes < 2; ++lanes) {
            setRasterSimd(lanes == 1);
            source(texture(size[0], size[1], format, 1, {words(src)}), 0);
            dev->SetSamplerState(0, D3DSAMP_SRGBTEXTURE, srgb ? 1 : 0);
            if (masked) source(texture(size[0], size[1], D3DFMT_A8R8G8B8, 1, {words(mask)}), 1);
            stageProgram(FILTER_RADIAL | (sum ? kFilterSum : 0), masked);
            dev->SetPixelShaderConstantF(0, &block[0][0], 4);
            Surface* rt = target(12, 9);
            dev->SetDepthStencilSurface(nullptr);
            dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x12345678u, 1.0f, 0);
            rectQuad(rect);
            out[lanes] = pixels(rt);
        }
        // source() does not set this state, so it would otherwise carry over into draws that do
        // not ask for sRGB reads.
        dev->SetSamplerState(0, D3DSAMP_SRGBTEXTURE, 0);
        ++drawn;
        // The increment sits behind the &&, so it counts each differing round, while only the
        // first four are printed. The final check still reports the full number.
        if (out[0] != out[1] && differing++ < 4)
            ADD_FAILURE() << "round " << round << ": the lanes' bytes differ (count " << block[3][0] << ", centre "
                          << block[0][0] << ", " << block[0][1] << ", start " << block[0][2] << ", width " << block[0][3] << ")";
    }
    // The switch is not a state of one draw: it holds until it is set again, so it goes back on
    // for whatever is drawn next.
    setRasterSimd(true);
    EXPECT_EQ(skippedDraws(), skipped);
    EXPECT_EQ(differing, 0u) << "of " << drawn;
}

TEST_F(RasterFilterStages, LogLuminanceChainMatchesTheScript) {
    struct Pic {
        uint32_t w, h;
        const uint32_t* src;
        const float* want;
    } pics[] = {{7, 5, kLumSmallSrc, kLumSmallOut}, {64, 36, kLumSrc, kLumOut}};
    // The small picture has odd sides and the large one is the first level of the chain below, so
    // a mistake in the luminance itself shows here before the averaging can hide it. Point
    // sampling gives each pixel exactly its own texel.
    for (const Pic& p : pics) {
        const std::vector<uint32_t> src(p.src, p.src + size_t(p.w) * p.h);
        Texture* in = texture(p.w, p.h, D3DFMT_A8R8G8B8, 1, {words(src)});
        Surface* s = nullptr;
        ASSERT_NE(floatTarget(p.w, p.h, &s), nullptr);
        pass(in, s, FILTER_LOG_LUMINANCE, nullptr, 0, false);
        const std::vector<float> got = floats(s);
        float worst = 0;
        for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::fabs(got[i] - p.want[i]));
        EXPECT_LT(worst, 1e-4f) << p.w << " x " << p.h;
    }
    // 64 x 36 to 16 x 9 to 4 x 3 to 1 x 1 by box taps: the mean.
    Texture* lum = nullptr;
    {
        Surface* s = nullptr;
        lum = floatTarget(64, 36, &s);
        ASSERT_NE(lum, nullptr);
        const std::vector<uint32_t> src(kLumSrc, kLumSrc + 64 * 36);
        pass(texture(64, 36, D3DFMT_A8R8G8B8, 1, {words(src)}), s, FILTER_LOG_LUMINANCE, nullptr, 0, false);
    }
    // The boxes tile their source exactly: 64/16 = 4 and 36/9 = 4, then 16/4 = 4 and 9/3 = 3, then
    // 4 and 3. Boxes of equal size make the mean of the means the mean of the picture. bx * by may
    // not pass 16, the tap rows in `block`.
    struct Step {
        uint32_t w, h, bx, by;   // the target and the box of source texels a pixel takes
    } steps[] = {{16, 9, 4, 4}, {4, 3, 4, 3}, {1, 1, 4, 3}};
    // The size of the level being read, not of the one being drawn: tap offsets are in the
    // source's texture coordinates, so they are divided by this. It is moved on together with
    // `from` at the end of each step.
    uint32_t sw = 64, sh = 36;
    Texture* from = lum;
    Surface* last = nullptr;
    for (const Step& st : steps) {
        float block[17][4] = {};
        block[0][0] = float(st.bx * st.by);
        uint32_t i = 0;
        for (uint32_t y = 0; y < st.by; ++y)
            for (uint32_t x = 0; x < st.bx; ++x, ++i) {
                // From the pixel's centre to texel (x, y) of its box.
                block[1 + i][0] = (float(x) - float(st.bx - 1) * 0.5f) / float(sw);
                block[1 + i][1] = (float(y) - float(st.by - 1) * 0.5f) / float(sh);
                // Equal weights that sum to 1: 1/16 in the first step, 1/12 in the other two. The
                // stage is given them ready-made, so the scaling of the average is done here.
                block[1 + i][2] = 1.0f / float(st.bx * st.by);
            }
        Surface* s = nullptr;
        Texture* t = floatTarget(st.w, st.h, &s);
        ASSERT_NE(t, nullptr);
        pass(from, s, FILTER_TAPS, &block[0][0], 17, false);
        // The target just drawn becomes the next source. The textures stay alive because
        // floatTarget hands them to the fixture, not to this loop.
        from = t, last = s, sw = st.w, sh = st.h;
    }
    const std::vector<float> mean = floats(last);
    // Guards the index below: floats() gives an empty vector when the readback surface could not
    // be made.
    ASSERT_EQ(mean.size(), 1u);
    EXPECT_NEAR(mean[0], kLumMean, 1e-4f);
}

// Taps over a float texture read eight at a time where the processor can:
// random texels and blocks (NaN, infinities, far offsets, every count),
// point and bilinear, into a float and an 8-bit target, give the bytes of
// the one-tap path.
TEST_F(RasterFilterStages, FloatTapsGiveTheSameBytesWithAndWithoutLanes) {
    std::mt19937 rng(1012);
    const float odd[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(), 1e30f, -0.0f, 0.0f, 3e9f};
    auto value = [&](float scale) {
        if (rng() % 8 == 0) return odd[rng() % std::size(odd)];
        return (float(rng() % 20001) / 10000.0f - 1.0f) * scale * std::pow(10.0f, float(int(rng() % 5) - 2));
    };
    const uint32_t sizes[][2] = {{1, 1}, {7, 5}, {30, 17}};
    // The counts sit around the group of eight again: 8 and 16 are whole groups and 9 leaves one
    // tap over. 40 is more than the 16 tap rows of the block, and 3.5 is not whole.
    const float counts[] = {0, 1, 8, 9, 16, 40, 3.5f};
    uint32_t differing = 0;
    for (int round = 0; round < 36; ++round) {
        const uint32_t* size = sizes[round % std::size(sizes)];
        std::vector<uint8_t> texels(size_t(size[0]) * size[1] * 4);
        for (size_t i = 0; i < texels.size(); i += 4) {
            const float v = value(4.0f);
            std::memcpy(&texels[i], &v, 4);
        }
        float block[17][4];
        for (auto& r : block)
            for (float& v : r) v = value(0.5f);
        block[0][0] = counts[rng() % std::size(counts)];
        const bool linear = round % 2 == 1, floatOut = round % 3 != 2;
        // Results are held as bytes even for the float target. Compared as floats, a NaN would
        // differ from the same NaN, and -0 would equal +0, so equal pictures could fail and
        // different ones pass.
        std::vector<uint8_t> out[2];
        for (int lanes = 0; lanes < 2; ++lanes) {
            setRasterSimd(lanes == 1);
            Texture* from = texture(size[0], size[1], D3DFMT_R32F, 1, {texels});
            Surface* s = nullptr;
            if (floatOut) {
                ASSERT_NE(floatTarget(9, 6, &s), nullptr);
                pass(from, s, FILTER_TAPS, &block[0][0], 17, linear);
                const std::vector<float> f = floats(s);
                out[lanes].resize(f.size() * 4);
                std::memcpy(out[lanes].data(), f.data(), out[lanes].size());
            } else {
                source(from, 0, linear);
                stageProgram(FILTER_TAPS);
                dev->SetPixelShaderConstantF(0, &block[0][0], 17);
                Surface* rt = target(9, 6);
                dev->SetDepthStencilSurface(nullptr);
                quad(1, 1, 1, 1);
                const std::vector<uint32_t> px = pixels(rt);
                out[lanes].resize(px.size() * 4);
                std::memcpy(out[lanes].data(), px.data(), out[lanes].size());
            }
        }
        if (out[0] != out[1] && differing++ < 4)
            ADD_FAILURE() << "round " << round << ": the lanes' bytes differ (count " << block[0][0]
                          << (linear ? ", bilinear" : ", point") << (floatOut ? ", float target)" : ", 8-bit target)");
    }
    setRasterSimd(true);
    EXPECT_EQ(differing, 0u);
}

// The scene-light stages shade eight pixels at a time where the processor
// can: the grade, the taps, the glow's extraction and blurs, the depth of
// field's passes (the composite blended over the target), the shafts' blur
// and the occlusion give the bytes of the one-pixel path, for random
// pictures, depths and blocks (NaN, infinities, far offsets), point and
// bilinear, coordinates past the edges.
TEST_F(RasterFilterStages, SceneLightStagesGiveTheSameBytesWithAndWithoutPixelLanes) {
    std::mt19937 rng(1013);
    const float odd[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(), 1e30f, -0.0f, 0.0f, 3e9f, 3.4e38f};
    auto value = [&](float scale) {
        if (rng() % 10 == 0) return odd[rng() % std::size(odd)];
        return (float(rng() % 20001) / 10000.0f - 1.0f) * scale * std::pow(10.0f, float(int(rng() % 5) - 2));
    };
    // `rows` is how many registers the stage's block takes. `depth` adds a depth picture on
    // sampler 1, `floatSource` makes texture 0 a float texture read by point sampling, and `blend`
    // draws with source alpha over the target.
    struct Stage {
        const char* name;
        uint32_t value, rows;
        bool depth, floatSource, blend;
    };
    const Stage stages[] = {
        {"grade", FILTER_COLOR_MATRIX, 6, false, false, false},
        {"taps", FILTER_TAPS, 1 + kMaxFilterTaps, false, false, false},
        {"glow extraction", FILTER_BLOOM | kBloomExtract, 1, false, false, false},
        {"glow blur", FILTER_BLOOM, 9, false, false, false},
        {"glow cone", FILTER_BLOOM | kBloomCone, 9, false, false, false},
        {"focus prepare", FILTER_DOF_PREPARE, 13, true, false, false},
        {"focus composite", FILTER_DOF_COMPOSITE, 13, true, false, true},
        {"shafts' blur", FILTER_GODRAYS | kRaysBlur, 13, false, false, false},
        {"occlusion", FILTER_SSAO | kAoOcclusion, kAoRows, false, true, false},
    };
    const uint32_t sizes[][2] = {{1, 1}, {7, 5}, {40, 23}, {19, 30}};
    const uint64_t skipped = skippedDraws();
    uint32_t differing = 0, drawn = 0;
    // 45 rounds over nine stages: each stage is drawn with five different blocks.
    for (int round = 0; round < 45; ++round) {
        const Stage& st = stages[round % std::size(stages)];
        const uint32_t* size = sizes[(round / std::size(stages) + round) % std::size(sizes)];
        std::vector<uint8_t> texels(size_t(size[0]) * size[1] * 4), depth(texels.size());
        for (size_t i = 0; i < texels.size(); i += 4) {
            if (st.floatSource) {
                // Linear depths: mostly steps over a ramp, some far, some not finite.
                const float v = rng() % 8 ? 200.0f + float(rng() % 800) : value(500.0f);
                std::memcpy(&texels[i], &v, 4);
            } else {
                const uint32_t w = rng();
                std::memcpy(&texels[i], &w, 4);
            }
            const uint32_t d = rng();
            std::memcpy(&depth[i], &d, 4);
        }
        // Sized for the longest block in the table and filled throughout; only the first st.rows
        // rows are loaded. The lines below then overwrite the few entries where random values
        // would seldom reach the interesting paths.
        float block[kAoRows][4];
        for (auto& r : block)
            for (float& v : r) v = value(1.0f);
        if (st.value == FILTER_COLOR_MATRIX)
            for (float& g : block[4]) g = rng() % 2 ? 1.0f : value(2.0f);   // gamma 1 takes the short way
        // 0 to 19, so some rounds take no tap and some (17 to 19) ask for more than the 16 tap
        // rows the block has. Both paths must treat those counts alike.
        if (st.value == FILTER_TAPS) block[0][0] = float(rng() % 20);
        if (st.value == (FILTER_GODRAYS | kRaysBlur)) block[2][2] = rng() % 3 ? float(1 + rng() % 16) : value(8.0f);
        if (st.value == (FILTER_SSAO | kAoOcclusion)) {
            // This stage takes its count as an integer word, so the bits are copied into the
            // register. 0 to 39 goes past the 32 kernel rows filled below, which puts counts
            // beyond the kernel into the comparison as well.
            const uint32_t count = rng() % 40;
            std::memcpy(&block[41][0], &count, 4);
            block[39][0] = 1.0f + float(rng() % 40), block[33][2] = value(0.01f);
            // The kernel and the clamps finite, as the filter makes them.
            for (int i = 0; i < 32; ++i)
                for (float& v : block[i]) v = float(int(rng() % 2001) - 1000) / 1000.0f;
            // Mostly 0.02 for the first two and 0.98 for the last two; one time in six a value
            // from -1 to 3 in tenths, so a lower clamp can end up above its upper one.
            for (int c = 0; c < 4; ++c) block[44][c] = rng() % 6 ? (c < 2 ? 0.02f : 0.98f) : float(int(rng() % 41) - 10) / 10.0f;
        }
        const bool linear = st.floatSource ? false : round % 2 == 1;
        // Left, top, right, bottom of the coordinates. Each edge is the plain 0 or 1 two times in
        // three, so about a fifth of the rounds map the whole picture and the others stretch,
        // mirror or leave it.
        const float uv[4] = {rng() % 3 ? 0.0f : value(0.5f), rng() % 3 ? 0.0f : value(0.5f), rng() % 3 ? 1.0f : value(2.0f),
                             rng() % 3 ? 1.0f : value(2.0f)};
        std::vector<uint32_t> out[2];
        for (int lanes = 0; lanes < 2; ++lanes) {
            setRasterSimd(lanes == 1);
            source(texture(size[0], size[1], st.floatSource ? D3DFMT_R32F : D3DFMT_A8R8G8B8, 1, {texels}), 0, linear);
            std::vector<ShadeEntry> e = {{FILTER_STAGE, 0, st.value, {}}, {TEXTURE0, 0, kTexAsStored, {}}};
            if (st.depth) {
                source(texture(size[0], size[1], D3DFMT_A8R8G8B8, 1, {depth}), 1, false);
                e.push_back({MASK_DEPTH, 1, 0, {}});
            }
            use(vertexProgram({{VS_OPTIONS, 0, kHalfPixel, {}}}), pixelProgram(e, {{0, 2}, {1, 2}}));
            dev->SetPixelShaderConstantF(0, &block[0][0], st.rows);
            // Widths from 13 to 17: all but 16 leave a row with fewer than eight pixels at its
            // end, so the lanes' handling of a partial group is compared too.
            Surface* rt = target(13 + round % 5, 9 + round % 3);
            dev->SetDepthStencilSurface(nullptr);
            dev->SetRenderState(D3DRS_ALPHABLENDENABLE, st.blend ? 1 : 0);
            dev->SetRenderState(D3DRS_SRCBLEND, 5);
            dev->SetRenderState(D3DRS_DESTBLEND, 6);   // source alpha over
            // The blended composite reads this colour, and its four channels differ, so a mix-up
            // of channels or a wrong destination alpha would change the result.
            dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80A0C0E0u, 1.0f, 0);
            draw(D3DPT_TRIANGLESTRIP, {{-1, 1, 0.5f, 1, 1, 1, 1, 1, uv[0], uv[1]},
                                       {1, 1, 0.5f, 1, 1, 1, 1, 1, uv[2], uv[1]},
                                       {-1, -1, 0.5f, 1, 1, 1, 1, 1, uv[0], uv[3]},
                                       {1, -1, 0.5f, 1, 1, 1, 1, 1, uv[2], uv[3]}});
            dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
            dev->SetTexture(1, nullptr);
            out[lanes] = pixels(rt);
        }
        ++drawn;
        if (out[0] != out[1] && differing++ < 6)
            ADD_FAILURE() << "round " << round << ", " << st.name << " " << size[0] << " x " << size[1]
                          << (linear ? " bilinear" : " point") << ": the lanes' bytes differ";
    }
    // The glow's blurs over a target of the level's own size, as the glow
    // draws them: taps k / size along an axis land on texel centres (their
    // weights exactly 0, the lanes reading single texels), or a hair off
    // them, along the taps or across; taps past the edges, sRGB and X8
    // levels, NaN among the taps.
    const uint32_t centred[][2] = {{8, 4}, {16, 16}, {32, 8}, {4, 32}};
    // 2 to the power -23, the spacing of floats from 1 to 2. The largest offset is 7/4, so adding
    // or subtracting this is not rounded away, yet it is the smallest step that is sure to survive
    // there.
    constexpr float kHair = 1.0f / 8388608.0f;
    for (int round = 0; round < 24; ++round) {
        const uint32_t w = centred[round % 4][0], h = centred[round % 4][1];
        const uint32_t stage = round % 3 == 2 ? FILTER_BLOOM | kBloomCone : FILTER_BLOOM;
        // The size changes each round, the axis every four and the hair every eight, so the 24
        // rounds meet each of the 4 * 2 * 3 combinations once.
        const int axis = round / 4 % 2, hair = round / 8;   // 0 on centres, 1 off along, 2 off across
        const bool srgb = rng() % 2 == 1, x8 = rng() % 3 == 0;
        std::vector<uint8_t> texels(size_t(w) * h * 4);
        for (uint8_t& b : texels) b = uint8_t(rng());
        float block[9][4] = {};
        for (int i = 0; i < 7; ++i) {
            const float sign = i % 2 ? -1.0f : 1.0f;
            // The taps go 1 to 7 texels in one direction, so on a side of 4 they reach 7/4 and
            // must clamp. The alternating sign puts the hair before some centres and after others,
            // which exercises rounding both ways.
            block[i][axis] = float(i + 1) / float(axis ? h : w) + (hair == 1 ? sign * kHair : 0.0f);
            block[i][1 - axis] = hair == 2 ? sign * kHair : 0.0f;
        }
        if (rng() % 4 == 0) block[rng() % 7][axis] = std::numeric_limits<float>::quiet_NaN();
        // The seven offsets fill rows 0 to 6; these eight values follow them, four in row 7 and
        // four in row 8, which makes the nine rows loaded below.
        for (int i = 0; i < 8; ++i) block[7 + i / 4][i % 4] = value(1.0f);
        std::vector<uint32_t> out[2];
        for (int lanes = 0; lanes < 2; ++lanes) {
            setRasterSimd(lanes == 1);
            source(texture(w, h, x8 ? D3DFMT_X8R8G8B8 : D3DFMT_A8R8G8B8, 1, {texels}), 0, true);
            dev->SetSamplerState(0, D3DSAMP_SRGBTEXTURE, srgb ? 1 : 0);
            use(vertexProgram({{VS_OPTIONS, 0, kHalfPixel, {}}}), pixelProgram({{FILTER_STAGE, 0, stage, {}}, {TEXTURE0, 0, 0, {}}}, {{0, 2}}));
            dev->SetPixelShaderConstantF(0, &block[0][0], 9);
            Surface* rt = target(w, h);
            dev->SetDepthStencilSurface(nullptr);
            dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x80A0C0E0u, 1.0f, 0);
            quad(1, 1, 1, 1);
            dev->SetSamplerState(0, D3DSAMP_SRGBTEXTURE, 0);
            out[lanes] = pixels(rt);
        }
        ++drawn;
        if (out[0] != out[1] && differing++ < 6)
            ADD_FAILURE() << "glow round " << round << " " << w << " x " << h << (hair ? " a hair off" : " on centres")
                          << (srgb ? ", sRGB" : "") << (x8 ? ", X8" : "") << ": the lanes' bytes differ";
    }
    setRasterSimd(true);
    EXPECT_EQ(skippedDraws(), skipped);
    EXPECT_EQ(differing, 0u) << "of " << drawn;
}

// The blended and depth lanes of the scene-light stages: the depth of
// field's amount from every depth format it reads straight (plain and
// packed words, float, a depth texture) at other sizes than the target,
// and every stage blended over the target through random blend states,
// colour masks, an X8 target and a depth test, give the bytes of the
// one-pixel path.
TEST_F(RasterFilterStages, SceneLightStagesBlendAndReadDepthsInTheLanesAsThePixelLoopDoes) {
    std::mt19937 rng(1031);
    const float odd[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(), 1e30f, -0.0f, 0.0f, 3e9f};
    auto value = [&](float scale) {
        if (rng() % 10 == 0) return odd[rng() % std::size(odd)];
        return (float(rng() % 20001) / 10000.0f - 1.0f) * scale * std::pow(10.0f, float(int(rng() % 3) - 1));
    };
    struct Stage {
        const char* name;
        uint32_t value, rows;
        bool depth;
    };
    const Stage stages[] = {
        {"focus composite", FILTER_DOF_COMPOSITE, 13, true},
        {"focus prepare", FILTER_DOF_PREPARE, 13, true},
        {"grade", FILTER_COLOR_MATRIX, 6, false},
        {"glow blur", FILTER_BLOOM, 9, false},
        {"taps", FILTER_TAPS, 1 + kMaxFilterTaps, false},
    };
    // `packed` changes how the shader reads the depth and not the texture: "words" and "packed
    // words" have the same format, and the flag adds kDepth24 to the MASK_DEPTH entry.
    struct DepthKind {
        const char* name;
        D3DFORMAT format;
        bool packed;
    };
    const DepthKind depths[] = {{"words", D3DFMT_A8R8G8B8, false},
                                {"packed words", D3DFMT_A8R8G8B8, true},
                                {"x8 words", D3DFMT_X8R8G8B8, false},
                                {"float", D3DFMT_R32F, false},
                                {"depth", D3DFMT_D24S8, false},
                                {"half floats", D3DFMT_A16B16G16R16F, false}};
    const uint32_t sizes[][2] = {{1, 1}, {7, 5}, {40, 23}, {19, 30}, {26, 18}};
    const uint64_t skipped = skippedDraws();
    uint32_t differing = 0, drawn = 0;
    for (int round = 0; round < 60; ++round) {
        const Stage& st = stages[round % std::size(stages)];
        // Halving the round keeps the depth kind out of step with the five stages: in 60 rounds
        // each of the two stages that read a depth meets each of the six kinds twice. The other
        // three stages ignore it.
        const DepthKind& dk = depths[(round / 2) % std::size(depths)];
        const uint32_t* size = sizes[rng() % std::size(sizes)];
        // Chosen apart from the picture's size, so the depth is often read at another scale than
        // the picture and the target.
        const uint32_t* dsize = sizes[rng() % std::size(sizes)];
        std::vector<uint8_t> texels(size_t(size[0]) * size[1] * 4), depth(size_t(dsize[0]) * dsize[1] * 4);
        for (size_t i = 0; i < texels.size(); i += 4) {
            const uint32_t w = rng();
            std::memcpy(&texels[i], &w, 4);
        }
        for (size_t i = 0; i < depth.size(); i += 4) {
            uint32_t d = rng();
            if (dk.format == D3DFMT_R32F) {
                const float f = rng() % 4 ? float(rng() % 1001) / 1000.0f : value(2.0f);
                std::memcpy(&d, &f, 4);
            }
            std::memcpy(&depth[i], &d, 4);
        }
        if (dk.format == D3DFMT_A16B16G16R16F) {
            // Halves mostly from 0 to 1 (read one by one: the pixel loop's texel).
            depth.resize(depth.size() * 2);
            for (size_t i = 0; i < depth.size(); i += 2) {
                // 0x3C00 is 1.0 as a half, so the remainder of 0x3C01 gives each bit pattern from
                // 0 to 1 inclusive. One time in four all 16 bits are random, which includes
                // negatives, infinities and NaN.
                const uint16_t h = uint16_t(rng() % 4 ? rng() % 0x3C01 : rng());
                std::memcpy(&depth[i], &h, 2);
            }
        }
        // A depth texture is made by clears of random rectangles.
        const bool depthTexture = dk.format == D3DFMT_D24S8;
        // Drawn for each round, even when no depth texture is used, and before the two passes,
        // which both replay them. A rectangle is at least one texel in size and may run past the
        // level: x0 is at most w - 1 and the right edge at most 2w - 1.
        Rect rects[6];
        float rectDepth[6];
        for (int i = 0; i < 6; ++i) {
            const int32_t x0 = int32_t(rng() % dsize[0]), y0 = int32_t(rng() % dsize[1]);
            rects[i] = {x0, y0, x0 + 1 + int32_t(rng() % dsize[0]), y0 + 1 + int32_t(rng() % dsize[1])};
            rectDepth[i] = float(rng() % 1001) / 1000.0f;
        }
        float block[1 + kMaxFilterTaps][4];
        for (auto& r : block)
            for (float& v : r) v = value(1.0f);
        // Focus and spans mostly in the depths' range, so that both sides blur.
        if (st.depth && rng() % 4) {
            block[9][3] = float(rng() % 1001) / 1000.0f;
            block[11][3] = float(1 + rng() % 20), block[12][0] = float(1 + rng() % 20);
            block[10][2] = block[10][3] = 1.0f;
        }
        if (st.value == FILTER_TAPS) block[0][0] = float(rng() % 20);
        if (st.value == FILTER_BLOOM && rng() % 2) {
            // Offsets along one axis, as the glow's passes give them.
            const int axis = int(rng() % 2);
            // The other axis gets exactly 0, and the steps are whole texels of the picture: at a
            // width of 40 the offsets are 1/40, 2/40 up to 7/40.
            for (int i = 0; i < 7; ++i) block[i][axis] = 0.0f, block[i][1 - axis] = float(i + 1) / float(size[1 - axis]);
        }
        const bool linear = round % 3 != 0;
        const bool x8 = rng() % 3 == 0, depthTest = rng() % 4 == 0;
        // In order: source and destination factor, operation, separate alpha on or off, the same
        // three for alpha, the blend factor, the colour mask, the depth function and depth writes.
        // Factors run from 0 to 15, the operations from 1 to 5 and the depth functions from 1 to
        // 8. Held in one array so that both passes set the same states.
        const uint64_t blendState[] = {rng() % 16, rng() % 16, 1 + rng() % 5, rng() % 3 == 0 ? 1u : 0u,
                                       rng() % 16, rng() % 16, 1 + rng() % 5, rng(), rng() % 4 ? 0xFu : rng() % 2 ? 0u : rng() % 16,
                                       1 + rng() % 8, rng() % 2};
        const bool sourceOver = rng() % 3 == 0;
        // 0, 0.5 or 1, against quad depths from 0.1 to 0.9. At 0.5 the test splits the quad; at 0
        // or 1 all of it lies on one side.
        const float clearZ = float(rng() % 3) / 2.0f;
        const float uv[4] = {rng() % 3 ? 0.0f : value(0.5f), rng() % 3 ? 0.0f : value(0.5f), rng() % 3 ? 1.0f : value(2.0f),
                             rng() % 3 ? 1.0f : value(2.0f)};
        const uint32_t tw = 13 + round % 7, th = 9 + round % 4;
        std::vector<uint8_t> stored(size_t(tw) * th * 4);
        for (uint8_t& b : stored) b = uint8_t(rng());
        std::vector<uint32_t> out[2];
        for (int lanes = 0; lanes < 2; ++lanes) {
            setRasterSimd(lanes == 1);
            source(texture(size[0], size[1], D3DFMT_A8R8G8B8, 1, {texels}), 0, linear);
            std::vector<ShadeEntry> e = {{FILTER_STAGE, 0, st.value, {}}, {TEXTURE0, 0, kTexAsStored, {}}};
            if (st.depth && depthTexture) {
                Texture* dt = nullptr;
                EXPECT_EQ(dev->CreateTexture(dsize[0], dsize[1], 1, D3DUSAGE_DEPTHSTENCIL, dk.format, D3DPOOL_DEFAULT, &dt, nullptr),
                          D3D_OK);
                if (!dt) continue;
                keep(dt);
                Surface* level = nullptr;
                dt->GetSurfaceLevel(0, &level);
                keep(level);
                // Binds a target of the depth texture's own size first, since a depth surface may
                // not be smaller than the render target it is used with. The real target is made
                // further down.
                target(dsize[0], dsize[1]);
                dev->SetDepthStencilSurface(level);
                dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 0.5f, 0);
                // Later rectangles overwrite earlier ones where they overlap, so both passes must
                // clear in this order. What no rectangle covers keeps the 0.5 of the clear before.
                for (int i = 0; i < 6; ++i) dev->Clear(1, &rects[i], D3DCLEAR_ZBUFFER, 0, rectDepth[i], 0);
                // Taken off the device before the texture is bound for reading: a surface should
                // not be the depth buffer and a sampled texture in one draw.
                dev->SetDepthStencilSurface(nullptr);
                source(dt, 1, false);
                e.push_back({MASK_DEPTH, 1, 0, {}});
            } else if (st.depth) {
                source(texture(dsize[0], dsize[1], dk.format, 1, {depth}), 1, false);
                e.push_back({MASK_DEPTH, 1, dk.packed ? kDepth24 : 0u, {}});
            }
            use(vertexProgram({{VS_OPTIONS, 0, kHalfPixel, {}}}), pixelProgram(e, {{0, 2}, {1, 2}}));
            dev->SetPixelShaderConstantF(0, &block[0][0], st.rows);
            // The target starts from random bytes, which the blend reads.
            Surface* rt = target(tw, th, x8 ? D3DFMT_X8R8G8B8 : D3DFMT_A8R8G8B8);
            LockedRect l{};
            EXPECT_EQ(rt->LockRect(&l, nullptr, 0), D3D_OK);
            // The row length of `stored` is tw * 4, while the target's is its Pitch. A failed lock
            // only records a failure and goes on, so the loop also checks pBits before it writes.
            for (uint32_t y = 0; y < th && l.pBits; ++y)
                std::memcpy(static_cast<uint8_t*>(l.pBits) + size_t(y) * l.Pitch, &stored[size_t(y) * tw * 4], size_t(tw) * 4);
            rt->UnlockRect();
            Surface* ds = nullptr;
            if (depthTest) {
                EXPECT_EQ(dev->CreateDepthStencilSurface(tw, th, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, 0, &ds, nullptr), D3D_OK);
                dev->SetDepthStencilSurface(ds);
                dev->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, clearZ, 0);
            } else {
                dev->SetDepthStencilSurface(nullptr);
            }
            dev->SetRenderState(D3DRS_ZENABLE, depthTest ? 1 : 0);
            dev->SetRenderState(D3DRS_ZFUNC, blendState[9]);
            dev->SetRenderState(D3DRS_ZWRITEENABLE, blendState[10]);
            dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
            dev->SetRenderState(D3DRS_SRCBLEND, sourceOver ? 5 : blendState[0]);
            dev->SetRenderState(D3DRS_DESTBLEND, sourceOver ? 6 : blendState[1]);
            dev->SetRenderState(D3DRS_BLENDOP, sourceOver ? 1 : blendState[2]);
            dev->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, blendState[3]);
            // 207, 208 and 209 are the source factor, destination factor and operation for alpha.
            // They count only while D3DRS_SEPARATEALPHABLENDENABLE is on.
            dev->SetRenderState(207, blendState[4]);
            dev->SetRenderState(208, blendState[5]);
            dev->SetRenderState(209, blendState[6]);
            dev->SetRenderState(193, blendState[7]);   // the blend factor
            dev->SetRenderState(D3DRS_COLORWRITEENABLE, blendState[8]);
            // Depths across the quad, so that a depth test passes some.
            draw(D3DPT_TRIANGLESTRIP, {{-1, 1, 0.1f, 1, 1, 1, 1, 1, uv[0], uv[1]},
                                       {1, 1, 0.5f, 1, 1, 1, 1, 1, uv[2], uv[1]},
                                       {-1, -1, 0.6f, 1, 1, 1, 1, 1, uv[0], uv[3]},
                                       {1, -1, 0.9f, 1, 1, 1, 1, 1, uv[2], uv[3]}});
            // These states and the three below go back to their defaults, because they would
            // otherwise shape the clears and draws of the next pass. The factors may stay as they
            // are: with blending and separate alpha off, nothing uses them.
            for (const uint32_t s : {D3DRS_ALPHABLENDENABLE, D3DRS_ZENABLE, D3DRS_SEPARATEALPHABLENDENABLE})
                dev->SetRenderState(s, 0);
            dev->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
            dev->SetRenderState(D3DRS_BLENDOP, 1);
            dev->SetRenderState(D3DRS_ZWRITEENABLE, 1);
            dev->SetTexture(1, nullptr);
            dev->SetDepthStencilSurface(nullptr);
            // This surface is not handed to the fixture, so the pass releases it itself, after it
            // has been unbound above. Null when there was no depth test.
            if (ds) ds->Release();
            out[lanes] = pixels(rt);
        }
        ++drawn;
        if (out[0] != out[1] && differing++ < 6)
            ADD_FAILURE() << "round " << round << ", " << st.name << (st.depth ? std::string(" over ") + dk.name : "") << " "
                          << size[0] << " x " << size[1] << (linear ? " bilinear" : " point") << (x8 ? ", x8 target" : "")
                          << (depthTest ? ", depth test" : "") << ": the lanes' bytes differ";
    }
    setRasterSimd(true);
    EXPECT_EQ(skippedDraws(), skipped);
    EXPECT_EQ(differing, 0u) << "of " << drawn;
}

// The tone map reads its coverage query on the update thread while the
// render thread draws: a draw in progress inside the device (held there)
// does not hold the read up, and the answer is the pixels the query saw.
TEST_F(RasterFilterStages, AQueryIsReadWhileAnotherThreadIsInsideADraw) {
    const std::vector<uint32_t> src = {0xFF808080u};
    source(texture(1, 1, D3DFMT_A8R8G8B8, 1, {words(src)}), 0);
    stageProgram(FILTER_LOG_LUMINANCE);
    target(4, 4);
    dev->SetDepthStencilSurface(nullptr);
    Query* q = nullptr;
    ASSERT_EQ(dev->CreateQuery(D3DQUERYTYPE_OCCLUSION, &q), D3D_OK);
    ASSERT_EQ(q->Issue(D3DISSUE_BEGIN), D3D_OK);
    quad(1, 1, 1, 1);
    ASSERT_EQ(q->Issue(D3DISSUE_END), D3D_OK);
    // Set after the query has ended, so the held draw lies outside it and the expected count stays
    // that of the first quad alone.
    holdDraws(true);
    std::thread drawer([&] { quad(1, 1, 1, 1); });
    // Waits until the other thread is really inside the draw; reading earlier would prove nothing.
    // The limit of 5000 sleeps of 1 ms ends the wait after some seconds if the draw does not
    // arrive.
    for (int i = 0; i < 5000 && drawsWaiting() == 0; ++i) plat::sleepMs(1);
    EXPECT_EQ(drawsWaiting(), 1u);
    // Atomic because this thread polls it while the reader runs. `r` and `n` are plain variables:
    // they are read only after the join, which orders the accesses. `r` starts as an error so that
    // a reader that set nothing would fail the check.
    std::atomic<bool> answered{false};
    Result r = D3DERR_INVALIDCALL;
    uint32_t n = 0;
    std::thread reader([&] {
        r = q->GetData(&n, 4, 0);
        answered = true;
    });
    for (int i = 0; i < 5000 && !answered; ++i) plat::sleepMs(1);
    // Recorded before the draw is let go. After that a read that had waited would finish too, and
    // the two cases could no longer be told apart.
    const bool early = answered;
    // Must come before the joins: the drawer cannot return while draws are held, so joining it
    // first would hang the test.
    holdDraws(false);
    drawer.join();
    reader.join();
    EXPECT_TRUE(early) << "the read waited for the draw";
    EXPECT_EQ(r, D3D_OK);
    // The 4 x 4 target is wholly covered by the first quad: 16 pixels. 32 would mean that the held
    // draw was counted as well.
    EXPECT_EQ(n, 16u);
    q->Release();
}

TEST_F(RasterFilterStages, MixScaleTakesTheWeightedAveragesExponent) {
    for (const auto& m : kMixCases) {
        std::vector<uint8_t> two(8);
        std::memcpy(two.data(), m, 8);   // whole, centre
        Texture* t = texture(2, 1, D3DFMT_R32F, 1, {two});
        Surface* out = nullptr;
        ASSERT_NE(floatTarget(1, 1, &out), nullptr);
        // The first row holds the centres of the two texels in a 2 x 1 texture: (0 + 0.5) / 2 =
        // 0.25 and 0.75, both at height 0.5. The second holds the weight and the scale.
        const float block[2][4] = {{0.25f, 0.5f, 0.75f, 0.5f}, {m[2], m[3], 0, 0}};
        pass(t, out, FILTER_MIX_SCALE, &block[0][0], 2, false);
        // The tolerance is absolute up to 1 and relative above it: an expected 100 may be off by
        // 0.001, which leaves room for the precision of a float.
        EXPECT_NEAR(floats(out)[0], m[4], 1e-5f * std::max(1.0f, m[4])) << m[0] << " " << m[1];
        // The two averages in textures of their own, the weight and scale in one register.
        Texture* whole = texture(1, 1, D3DFMT_R32F, 1, {std::vector<uint8_t>(two.begin(), two.begin() + 4)});
        Texture* centre = texture(1, 1, D3DFMT_R32F, 1, {std::vector<uint8_t>(two.begin() + 4, two.end())});
        source(whole, 0, false);
        source(centre, 1, false);
        use(vertexProgram({{VS_OPTIONS, 0, kHalfPixel, {}}}),
            pixelProgram({{FILTER_STAGE, 0, FILTER_MIX_SCALE | kFilterTwoTextures, {}},
                          {TEXTURE0, 0, 0, {}},
                          {TEXTURE1, 1, SECOND_MULTIPLY, {}}},
                         {{0, 2}, {1, 2}}));
        // With two textures there are no texel positions to pass, so the weight and scale move up
        // from register 1 to register 0, and one row is enough.
        dev->SetPixelShaderConstantF(0, &block[1][0], 1);
        dev->SetRenderTarget(0, out);
        quad(1, 1, 1, 1);
        EXPECT_NEAR(floats(out)[0], m[4], 1e-5f * std::max(1.0f, m[4])) << "two textures " << m[0] << " " << m[1];
    }
}

TEST_F(RasterFilterStages, ThresholdDropsThePixelsAtOrBelowCoordinateOne) {
    const std::vector<uint32_t> src(kThresholdSrc, kThresholdSrc + 35);
    source(texture(7, 5, D3DFMT_A8R8G8B8, 1, {words(src)}), 0, false);
    stageProgram(FILTER_THRESHOLD_DISCARD);
    Surface* rt = target(7, 5);
    dev->SetDepthStencilSurface(nullptr);
    dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x12345678u, 1.0f, 0);
    // A rectangle without extent: coordinate 1 is 0.5 at each pixel, so the whole picture is
    // tested against one threshold. Dropped pixels keep the clear colour, which the golden picture
    // must hold in those places. Texels are read by point, so the match is exact.
    const float half[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    rectQuad(half);
    const Worst w = compare(pixels(rt), kThresholdOut);
    EXPECT_EQ(w.d, 0) << "at pixel " << w.at;
}

// With the summed threshold a 256 x 256 quad whose coordinate 1 runs over
// (0, 0)-(1/256, 1) lets through the fraction of its pixels that the texel's
// value gives (clamped to 0-1): each pixel has a threshold of its own.
TEST_F(RasterFilterStages, SummedThresholdsPassTheTexelsFraction) {
    for (float value : {0.0f, 0.1f, 0.25f, 0.5f, 0.999f, 1.5f, -1.0f}) {
        std::vector<uint8_t> bytes(4);
        std::memcpy(bytes.data(), &value, 4);
        source(texture(1, 1, D3DFMT_R32F, 1, {bytes}), 0, false);
        stageProgram(FILTER_THRESHOLD_DISCARD | kFilterThresholdSum);
        Surface* rt = target(256, 256);
        dev->SetDepthStencilSurface(nullptr);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x12345678u, 1.0f, 0);
        // One pixel to the right adds 1/65536 to the sum and one pixel down adds 1/256, which is
        // 256 such steps. The rows therefore continue one another, and the 65536 pixels have
        // thresholds that are all different and evenly spaced.
        const float spread[4] = {0.0f, 0.0f, 1.0f / 256.0f, 1.0f};
        rectQuad(spread);
        uint32_t passed = 0;
        // A pixel counts as passed when it no longer has the clear colour. For the value 0.25
        // about 16384 of the 65536 pixels should pass, and the check allows one pixel either way.
        for (uint32_t p : pixels(rt)) passed += p != 0x12345678u;
        const float want = std::min(std::max(value, 0.0f), 1.0f);
        EXPECT_NEAR(float(passed) / 65536.0f, want, 1.0f / 65536.0f) << value;
    }
}

TEST_F(RasterFilterStages, FloatTargetsAreNotBlended) {
    Surface* s = nullptr;
    ASSERT_NE(floatTarget(4, 4, &s), nullptr);
    const std::vector<uint32_t> src(16, 0xFFFFFFFFu);
    Texture* in = texture(4, 4, D3DFMT_A8R8G8B8, 1, {words(src)});
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    const uint64_t before = skippedDraws();
    pass(in, s, FILTER_LOG_LUMINANCE, nullptr, 0, false);
    // The device does not fall back to drawing unblended: it drops the draw and counts it. The
    // second pass, with blending off, must leave the count where it is, which shows that the state
    // and not the target was the reason.
    EXPECT_EQ(skippedDraws(), before + 1);
    dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    pass(in, s, FILTER_LOG_LUMINANCE, nullptr, 0, false);
    EXPECT_EQ(skippedDraws(), before + 1);
    // White has luminance 1, and the expected value shows that 0.0001 is added before the
    // logarithm. The result is near 0.0001, ten times the tolerance, so a 0 would fail.
    EXPECT_NEAR(floats(s)[5], std::log(1.0001f), 1e-5f);
}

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
    // The index relies on the order of the golden table: a case added before it changes which
    // picture is drawn here.
    const TapsCase& big = kTapsCases[3];
    setRasterWorkers(1);
    const std::vector<uint32_t> one = drawTaps(big);
    setRasterWorkers(2);
    const std::vector<uint32_t> two = drawTaps(big);
    EXPECT_TRUE(one == two);
}

TEST_F(RasterFilterStages, FilterBlocksTheDeviceRefuses) {
    // The programs are refused at the draw and not at creation: each shader must be created
    // without error, and then one quad must raise the skipped count by exactly one. Each case
    // departs from a usable program in the way its name says, so a refusal points to that rule.
    const struct {
        const char* what;
        std::vector<ShadeEntry> e;
    } cases[] = {
        {"unknown stage", {{FILTER_STAGE, 0, 99, {}}, {TEXTURE0, 0, 0, {}}}},
        {"no texture 0", {{FILTER_STAGE, 0, FILTER_TAPS, {}}}},
        {"block past the registers", {{FILTER_STAGE, kPixelShaderConstants - 16, FILTER_TAPS, {}}, {TEXTURE0, 0, 0, {}}}},
        {"literal block", {{FILTER_STAGE, 0, FILTER_TAPS, {1, 0, 0, 0}}, {TEXTURE0, 0, 0, {}}}},
        {"with the lit role", {{FILTER_STAGE, 0, FILTER_TAPS, {}}, {TEXTURE0, 0, 0, {}}, {AMBIENT_SH, 20, 0, {}}}},
        {"sum option on taps", {{FILTER_STAGE, 0, FILTER_TAPS | kFilterSum, {}}, {TEXTURE0, 0, 0, {}}}},
        {"mask on taps", {{FILTER_STAGE, 0, FILTER_TAPS, {}}, {TEXTURE0, 0, 0, {}}, {TEXTURE1, 1, SECOND_ALPHA_MASK, {}}}},
        {"radial mask not alpha", {{FILTER_STAGE, 0, FILTER_RADIAL, {}}, {TEXTURE0, 0, 0, {}}, {TEXTURE1, 1, SECOND_MULTIPLY, {}}}},
        {"two averages without texture 1", {{FILTER_STAGE, 0, FILTER_MIX_SCALE | kFilterTwoTextures, {}}, {TEXTURE0, 0, 0, {}}}},
        {"second texture on one-texture mixing",
         {{FILTER_STAGE, 0, FILTER_MIX_SCALE, {}}, {TEXTURE0, 0, 0, {}}, {TEXTURE1, 1, SECOND_MULTIPLY, {}}}},
        {"count word on taps", {{FILTER_STAGE, 0, FILTER_TAPS | kFilterCountWord, {}}, {TEXTURE0, 0, 0, {}}}},
        {"two bloom options", {{FILTER_STAGE, 0, FILTER_BLOOM | kBloomExtract | kBloomCone, {}}, {TEXTURE0, 0, 0, {}}}},
        {"bloom combine without the mask texture",
         {{FILTER_STAGE, 0, FILTER_BLOOM | kBloomCombine, {}}, {TEXTURE0, 0, 0, {}}, {TEXTURE1, 1, SECOND_MULTIPLY, {}}}},
        {"second texture on the bloom blur",
         {{FILTER_STAGE, 0, FILTER_BLOOM, {}}, {TEXTURE0, 0, 0, {}}, {TEXTURE1, 1, SECOND_MULTIPLY, {}}}},
        {"bloom blur past the registers", {{FILTER_STAGE, kPixelShaderConstants - 8, FILTER_BLOOM, {}}, {TEXTURE0, 0, 0, {}}}},
    };
    for (const auto& c : cases) {
        const std::vector<uint32_t> code = content::shadeProgram(true, {}, {{0, 2}, {1, 2}}, c.e);
        PixelShader* s = nullptr;
        ASSERT_EQ(dev->CreatePixelShader(code.data(), &s), D3D_OK) << c.what;
        keep(s);
        use(vertexProgram(), s);
        target(4, 4);
        // Read anew for each case, so that a case that is wrongly drawn does not shift the
        // expectation of those after it.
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

TEST_F(RasterFilterStages, RandomBlocksWithNaNAndHugeValuesDrawSafely) {
    // Every stage over a small picture, the blocks random across scales
    // with NaN, infinities and huge counts; the sanitizers watch the reads.
    std::mt19937 rng(101);
    const float odd[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(), 1e30f, -1e30f, 0.0f, 3e9f, -0.0f};
    // One value in four is an odd one, more than in the lane tests, and the others span scales
    // from 0.001 to 1000. These values fill the count, offsets, weights and coordinates alike.
    auto value = [&]() {
        const uint32_t k = rng() % 4;
        if (k == 0) return odd[rng() % std::size(odd)];
        const float scale = std::pow(10.0f, float(int(rng() % 7) - 3));
        return (float(rng() % 20001) / 10000.0f - 1.0f) * scale;
    };
    const std::vector<uint32_t> src = {0xFF102030u, 0x80FFFFFFu, 0x00000000u, 0xFF7F7F7Fu, 0x12345678u, 0xFFFF0000u};
    Texture* t = texture(3, 2, D3DFMT_A8R8G8B8, 1, {words(src)});
    const uint32_t stages[] = {FILTER_TAPS, FILTER_RADIAL, FILTER_RADIAL | kFilterSum, FILTER_LOG_LUMINANCE,
                               FILTER_MIX_SCALE, FILTER_THRESHOLD_DISCARD, FILTER_BLOOM, FILTER_BLOOM | kBloomExtract,
                               FILTER_BLOOM | kBloomCone};
    target(8, 8);
    dev->SetDepthStencilSurface(nullptr);
    for (uint32_t stage : stages) {
        // The low byte is the stage and the bits above it are options, so the mask makes both
        // radial entries, with and without the sum, count as radial. For these the same small
        // picture also serves as the mask.
        const bool masked = (stage & 0xFF) == FILTER_RADIAL;
        source(t, 0, stage != FILTER_LOG_LUMINANCE);
        if (masked) source(t, 1);
        stageProgram(stage, masked);
        for (int round = 0; round < 200; ++round) {
            float block[17][4];
            for (auto& r : block)
                for (float& v : r) v = value();
            // All 17 rows are loaded for each stage, though some use fewer, so that whatever part
            // of the block a stage reads is random and fresh in each of its 200 rounds.
            dev->SetPixelShaderConstantF(0, &block[0][0], 17);
            const float r[4] = {value(), value(), value(), value()};
            rectQuad(r);
        }
    }
    // Nothing is compared: the pictures have no expected content. The test fails by a crash or by
    // a sanitizer's report on a read outside the picture or the block, so it says little in a
    // build without them.
    SUCCEED();
}

} // namespace
