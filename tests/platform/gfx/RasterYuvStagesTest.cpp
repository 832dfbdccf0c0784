// The test view's composite and combine against yuv_stages_golden.py:
// pictures of 1 x 1, 7 x 5 and 64 x 36 drawn through the device within
// 2/255 of the script, a missing fragment read as 0, and the same bytes at
// one and two workers.
#include "tests/platform/gfx/RasterFixture.h"

#include <limits>
#include <random>

using namespace rastertest;

namespace yuvstages {

// One golden composite: each bound frag[k] holds fw x fh depth words and out holds w x h colours.
// The random rounds below leave out null, because they compare two runs with each other and never
// read it.
struct CompositeCase {
    const char* name;
    uint32_t w, h, fw, fh;
    uint32_t bound;   // fragments 0 .. bound - 1 are bound, the rest not
    const uint32_t* frag[4];
    const uint32_t* out;
};
// The copy has the target's own size w x h, while the small picture is sw x sh and is stretched
// over the target by the sampler.
struct CombineCase {
    const char* name;
    uint32_t w, h, sw, sh;
    const uint32_t* small;
    const uint32_t* copy;
    const uint32_t* out;
};
#include "tests/platform/gfx/yuv_stages_golden.inc"

struct RasterYuvStages : Raster {
    void linearClamp(uint32_t s) {
        dev->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        dev->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        // 3 is D3DTADDRESS_CLAMP. With linear filtering the outermost pixels then blend with the
        // edge texel; under the default wrapping they would pull in colour from the opposite side.
        dev->SetSamplerState(s, D3DSAMP_ADDRESSU, 3);
        dev->SetSamplerState(s, D3DSAMP_ADDRESSV, 3);
    }
    // A depth texture holding each word's depth: one quad per texel drawn
    // at that depth (a depth texture cannot be locked).
    Texture* depthTexture(uint32_t w, uint32_t h, const uint32_t* wd) {
        Texture* t = nullptr;
        EXPECT_EQ(dev->CreateTexture(w, h, 1, D3DUSAGE_DEPTHSTENCIL, D3DFMT_D24S8, D3DPOOL_DEFAULT, &t, nullptr), D3D_OK);
        if (!t) return nullptr;
        keep(t);
        Surface* level = nullptr;
        EXPECT_EQ(t->GetSurfaceLevel(0, &level), D3D_OK);
        keep(level);
        // The colour target has the depth texture's size, so that one quad stands for one texel.
        target(w, h);
        dev->SetDepthStencilSurface(level);
        dev->SetRenderState(D3DRS_ZENABLE, 1);
        dev->SetRenderState(D3DRS_ZWRITEENABLE, 1);
        // 8 is D3DCMP_ALWAYS: each quad writes its depth whatever the clear left there.
        dev->SetRenderState(D3DRS_ZFUNC, 8);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        useColour();
        std::vector<V> v;
        for (uint32_t j = 0; j < h; ++j)
            for (uint32_t i = 0; i < w; ++i) {
                // The depth is the upper 24 bits, scaled so that 0xFFFFFF becomes 1.0; the low
                // byte is dropped. The word 0x80000000 gives 8388608 / 16777215, just above 0.5.
                const float z = float(double(wd[j * w + i] >> 8) / double(0xFFFFFF));
                // The right edge of texel i and the left edge of texel i + 1 come from the same
                // expression, so neighbouring quads share exact coordinates and leave no gap. At w
                // = 7 the first quad runs from -1 to about -0.714.
                const float x0 = -1.0f + 2.0f * float(i) / float(w), x1 = -1.0f + 2.0f * float(i + 1) / float(w);
                // Clip space points up while rows count down, so row 0 starts at y = 1.
                const float y0 = 1.0f - 2.0f * float(j) / float(h), y1 = 1.0f - 2.0f * float(j + 1) / float(h);
                const V a{x0, y0, z, 1, 1, 1, 1, 1, 0, 0}, b{x1, y0, z, 1, 1, 1, 1, 1, 0, 0};
                const V c{x0, y1, z, 1, 1, 1, 1, 1, 0, 0}, d{x1, y1, z, 1, 1, 1, 1, 1, 0, 0};
                // Both triangles wind the same way, so a cull mode cannot drop just one half of a
                // texel.
                v.insert(v.end(), {a, b, c, b, d, c});
            }
        draw(D3DPT_TRIANGLELIST, v);
        // The texture is sampled next, so it must no longer be the depth surface, and the draws
        // that follow must not be tested against it or write into it.
        dev->SetRenderState(D3DRS_ZENABLE, 0);
        dev->SetRenderState(D3DRS_ZWRITEENABLE, 0);
        dev->SetDepthStencilSurface(nullptr);
        return t;
    }
    std::vector<uint32_t> drawComposite(const CompositeCase& c) {
        Texture* frags[4] = {};
        // This comes before the program and target are set, because depthTexture changes both for
        // its own drawing.
        for (uint32_t k = 0; k < c.bound; ++k) frags[k] = depthTexture(c.fw, c.fh, c.frag[k]);
        // All four slots are set, the unbound ones to null; otherwise a texture from an earlier
        // case would stand in for a missing fragment.
        for (uint32_t k = 0; k < 4; ++k) dev->SetTexture(k, frags[k]);
        use(vertexProgram({{VS_OPTIONS, 0, kHalfPixel, {}}}),
            pixelProgram({{FILTER_STAGE, 0, FILTER_YUV_COMPOSITE, {}},
                          {FILTER_TEXTURE, 0, 0, {}},
                          {FILTER_TEXTURE, 1, 1, {}},
                          {FILTER_TEXTURE, 2, 2, {}},
                          {FILTER_TEXTURE, 3, 3, {}}},
                         {{0, 2}, {1, 2}, {2, 2}, {3, 2}}));
        Surface* rt = target(c.w, c.h);
        dev->SetDepthStencilSurface(nullptr);
        // A pixel the quad fails to cover keeps this colour and shows up in the comparison.
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x12345678u, 1.0f, 0);
        quad(1, 1, 1, 1);
        return pixels(rt);
    }
    std::vector<uint32_t> drawCombine(const CombineCase& c) {
        const std::vector<uint32_t> p(c.small, c.small + size_t(c.sw) * c.sh), q(c.copy, c.copy + size_t(c.w) * c.h);
        dev->SetTexture(0, texture(c.sw, c.sh, D3DFMT_A8R8G8B8, 1, {words(p)}));
        dev->SetTexture(1, texture(c.w, c.h, D3DFMT_A8R8G8B8, 1, {words(q)}));
        linearClamp(0);
        linearClamp(1);
        use(vertexProgram({{VS_OPTIONS, 0, kHalfPixel, {}}}),
            pixelProgram({{FILTER_STAGE, 0, FILTER_YUV_COMBINE, {}},
                          {TEXTURE0, 0, kTexAsStored, {}},
                          {TEXTURE1, 1, SECOND_MULTIPLY, {}}}));
        Surface* rt = target(c.w, c.h);
        dev->SetDepthStencilSurface(nullptr);
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x12345678u, 1.0f, 0);
        quad(1, 1, 1, 1);
        return pixels(rt);
    }
    // Returns the largest difference and reports only the first pixel that has it: differences 1,
    // 4, 4 give one failure, at pixel 1. It reads want for every pixel of px, so callers check the
    // size first.
    static int worst(const std::vector<uint32_t>& px, const uint32_t* want, const char* name) {
        int w = 0;
        size_t at = 0;
        for (size_t i = 0; i < px.size(); ++i)
            if (diff(px[i], want[i]) > w) w = diff(px[i], want[i]), at = i;
        if (w > 2) ADD_FAILURE() << name << " at pixel " << at << ": " << std::hex << px[at] << " against " << want[at];
        return w;
    }
};

TEST_F(RasterYuvStages, TheCompositeRecombinesTheFourFragmentsAsTheScriptDoes) {
    for (const CompositeCase& c : kCompositeCases) {
        const std::vector<uint32_t> px = drawComposite(c);
        // A wrong size must end the test here, since worst would otherwise read past the golden
        // picture.
        ASSERT_EQ(px.size(), size_t(c.w) * c.h) << c.name;
        EXPECT_LE(worst(px, c.out, c.name), 2) << c.name;
    }
}

TEST_F(RasterYuvStages, TheCombineTakesTheCopysLumaAndTheSmallPicturesChroma) {
    for (const CombineCase& c : kCombineCases) {
        const std::vector<uint32_t> px = drawCombine(c);
        ASSERT_EQ(px.size(), size_t(c.w) * c.h) << c.name;
        EXPECT_LE(worst(px, c.out, c.name), 2) << c.name;
    }
}

TEST_F(RasterYuvStages, TheStagesGiveTheSameBytesAtOneAndTwoWorkers) {
    const CompositeCase& f = kCompositeCases[sizeof kCompositeCases / sizeof kCompositeCases[0] - 1];
    const CombineCase& g = kCombineCases[sizeof kCombineCases / sizeof kCombineCases[0] - 1];
    // The last case is picked by position, so this guards against a reordered list: a 1 x 1
    // picture has nothing to divide between two workers.
    ASSERT_EQ(f.w, 64u);
    setRasterWorkers(1);
    const std::vector<uint32_t> one = drawComposite(f), oneC = drawCombine(g);
    setRasterWorkers(2);
    // Exact equality, without the tolerance of 2 used against the script: the number of workers
    // may not change any byte.
    EXPECT_TRUE(one == drawComposite(f));
    EXPECT_TRUE(oneC == drawCombine(g));
}

// The composite shades eight pixels at a time where the processor can: every
// case of the script (missing fragments, fragments of another size than the
// target) and random depth words over coordinates past the edges and not
// finite give the bytes of the one-pixel path.
TEST_F(RasterYuvStages, TheCompositeGivesTheSameBytesWithAndWithoutPixelLanes) {
    // A fixed seed repeats the same sizes, words and coordinates in each run, so a failing round
    // can be reproduced.
    std::mt19937 rng(1068);
    uint32_t differing = 0;
    // Draws one case with lanes off, then on, and compares the bytes. A null uv takes the plain
    // drawComposite path; otherwise uv holds left, top, right and bottom coordinates.
    auto both = [&](const CompositeCase& c, const float* uv, const char* name) {
        std::vector<uint32_t> out[2];
        for (int lanes = 0; lanes < 2; ++lanes) {
            setRasterSimd(lanes == 1);
            if (!uv) {
                out[lanes] = drawComposite(c);
                continue;
            }
            Texture* frags[4] = {};
            for (uint32_t k = 0; k < c.bound; ++k) frags[k] = depthTexture(c.fw, c.fh, c.frag[k]);
            for (uint32_t k = 0; k < 4; ++k) dev->SetTexture(k, frags[k]);
            use(vertexProgram({{VS_OPTIONS, 0, kHalfPixel, {}}}),
                pixelProgram({{FILTER_STAGE, 0, FILTER_YUV_COMPOSITE, {}},
                              {FILTER_TEXTURE, 0, 0, {}},
                              {FILTER_TEXTURE, 1, 1, {}},
                              {FILTER_TEXTURE, 2, 2, {}},
                              {FILTER_TEXTURE, 3, 3, {}}},
                             {{0, 2}, {1, 2}, {2, 2}, {3, 2}}));
            Surface* rt = target(c.w, c.h);
            dev->SetDepthStencilSurface(nullptr);
            dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0x12345678u, 1.0f, 0);
            // Each uv entry feeds two corners, so one odd value spoils a whole side of the quad.
            draw(D3DPT_TRIANGLESTRIP, {{-1, 1, 0.5f, 1, 1, 1, 1, 1, uv[0], uv[1]},
                                       {1, 1, 0.5f, 1, 1, 1, 1, 1, uv[2], uv[1]},
                                       {-1, -1, 0.5f, 1, 1, 1, 1, 1, uv[0], uv[3]},
                                       {1, -1, 0.5f, 1, 1, 1, 1, 1, uv[2], uv[3]}});
            out[lanes] = pixels(rt);
        }
        // The count rises only when the bytes differ, and messages stop after six: nine differing
        // cases print six failures and still leave differing at 9 for the final check.
        if (out[0] != out[1] && differing++ < 6) ADD_FAILURE() << name << ": the lanes' bytes differ";
    };
    for (const CompositeCase& c : kCompositeCases) both(c, nullptr, c.name);
    // Besides the values that are not finite, 1e30 is finite but far too large for an integer
    // texel index, and -0.0 equals zero but carries a sign bit.
    const float odd[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -3.5f, 7.25f,
                         1e30f, -0.0f};
    for (int round = 0; round < 12; ++round) {
        const uint32_t fw = 1 + rng() % 23, fh = 1 + rng() % 17;
        std::vector<uint32_t> words[4];
        for (auto& w : words) {
            w.resize(size_t(fw) * fh);
            for (uint32_t& v : w) v = rng() & 0xFFFFFF00u;
        }
        // Widths run from 9 to 38, so many rows do not divide into eights: 9 is one group of eight
        // and one pixel over. Between one and four fragments are bound.
        const CompositeCase c{"random", uint32_t(9 + rng() % 30), uint32_t(5 + rng() % 20), fw, fh, uint32_t(1 + rng() % 4),
                              {words[0].data(), words[1].data(), words[2].data(), words[3].data()}, nullptr};
        float uv[4] = {0.0f, 0.0f, 1.0f, 1.0f};
        for (float& v : uv)
            if (rng() % 3 == 0) v = odd[rng() % std::size(odd)];
        both(c, uv, "random round");
    }
    setRasterSimd(true);
    EXPECT_EQ(differing, 0u);
}

// The block sizes and sampler roles the device takes.
TEST_F(RasterYuvStages, TheDeviceTakesOneRegisterAndFourFragmentsAtMost) {
    EXPECT_EQ(filterStageRows(FILTER_YUV_COMPOSITE), 1u);
    EXPECT_EQ(filterStageRows(FILTER_YUV_COMBINE), 1u);
    // Adding the cube flag makes the stage one with no rows at all.
    EXPECT_EQ(filterStageRows(FILTER_YUV_COMPOSITE | kImageCube), 0u);
    // Sampler 4 is the first past the four fragments and the draw is skipped; the next line shows
    // that 3, the last one, still draws.
    EXPECT_TRUE(skipsDraw({{FILTER_STAGE, 0, FILTER_YUV_COMPOSITE, {}}, {FILTER_TEXTURE, 0, 4, {}}}, {{0, 2}}));
    EXPECT_FALSE(skipsDraw({{FILTER_STAGE, 0, FILTER_YUV_COMPOSITE, {}}, {FILTER_TEXTURE, 0, 3, {}}}, {{0, 2}}));
}

} // namespace yuvstages
