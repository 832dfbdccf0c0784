// The television look: its moves over a seeded generator against
// tv_noise_golden.py's (values and the number of draws per move), the game's
// generator left alone, the band's wrap and the mask's tiling, and the
// passes drawn through the device over a small view.
#include "content/ScreenFilterContent.h"
#include "engine/core/KxStream.h"
#include "engine/filter/uTVNoiseFilter.h"
#include "engine/render/rTexture.h"
#include "engine/render/sRender.h"
#include "tests/engine/scene/FilterPictureFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace {

#include "tests/engine/scene/tv_noise_golden.inc"

bool sameState(const KxRandom& a, const KxRandom& b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }

TEST(TvNoiseMove, MatchesTheScriptMoveByMove) {
    for (const TvCase& c : kTvCases) {
        SCOPED_TRACE(c.name);
        uTVNoiseFilter f;
        f.mRandom = KxRandom(c.seed);
        f.mShockNoiseFreq = c.freq;
        f.mHSyncNoiseAmplitude = c.h;
        f.mVSyncNoiseAmplitude = c.v;
        f.mShockDetailReduction = c.reduction;
        f.mRandomUVOffset = c.randomOffset;
        f.mNoisyUVOffset[2] = 0.75f;   // kept when the offset is not drawn
        for (uint32_t m = 0; m < c.moves; ++m) {
            const TvMove& e = c.expect[m];
            KxRandom before = f.mRandom;
            f.move();
            for (uint32_t i = 0; i < e.draws; ++i) before.next();
            EXPECT_TRUE(sameState(before, f.mRandom)) << "move " << m << ": not " << e.draws << " draws";
            EXPECT_EQ(f.mNoisyUVOffset[0], e.ox) << m;
            EXPECT_EQ(f.mNoisyUVOffset[1], e.oy) << m;
            EXPECT_EQ(f.mNoisyUVOffset[2], c.randomOffset ? 0.0f : 0.75f) << m;
            EXPECT_EQ(f.mBlankPos, e.pos) << m;
            EXPECT_EQ(f.mShockFrames, e.count) << m;
            EXPECT_EQ(f.mShockHAmplitude, e.ah) << m;
            EXPECT_EQ(f.mShockVAmplitude, e.av) << m;
            EXPECT_EQ(f.mHSyncOffset, e.h) << m;
            EXPECT_EQ(f.mVSyncOffset, e.v) << m;
            EXPECT_EQ(f.mDetailReduction, e.detail) << m;
            EXPECT_EQ(f.mShockRandom, e.shockRandom) << m;
        }
    }
}

// Visual noise must not shift game results: neither making the filter nor
// its moves nor random property sets step the game's generator.
TEST(TvNoiseMove, TheGamesGeneratorIsNotStepped) {
    const KxRandom game = gRandom;
    std::mt19937 g(605);
    for (int i = 0; i < 200; ++i) {
        uTVNoiseFilter f;
        f.mShockNoiseFreq = float(g() % 3) * 0.5f;
        f.mRandomUVOffset = g() % 2;
        f.mHSyncNoiseAmplitude = float(int(g() % 2001) - 1000);
        for (int m = 0; m < 20; ++m) f.move();
        EXPECT_LE(f.mShockFrames, 15);
        EXPECT_GE(f.mShockFrames, 0);
    }
    EXPECT_TRUE(sameState(game, gRandom));
}

TEST(TvNoiseBand, WrapsAtTheTopAndSkipsNothingElse) {
    uTVNoiseFilter f;
    float y0 = 0, y1 = 0;
    f.mBlankPos = 100.0f;
    f.bandEdges(720.0f, &y0, &y1);
    EXPECT_FLOAT_EQ(y0, 100.0f / 720.0f * 2.0f - 1.0f);
    EXPECT_FLOAT_EQ(y1, 280.0f / 720.0f * 2.0f - 1.0f);
    f.mBlankPos = -361.0f;   // below -mBlankSize: back at the top
    f.bandEdges(720.0f, &y0, &y1);
    EXPECT_EQ(f.mBlankPos, 720.0f);
    f.mBlankSize = 0.0f;   // a band of no height wraps as soon as it is below 0
    f.mBlankPos = -0.5f;
    f.bandEdges(720.0f, &y0, &y1);
    EXPECT_EQ(f.mBlankPos, 720.0f);
    EXPECT_EQ(y0, y1);
}

TEST(TvNoiseMask, TilesByTheMaskOrTwoByTwo) {
    struct Case {
        float w, h;
        uint32_t mw, mh;
        bool have;
        float g, t;
    } const cases[] = {{1280, 720, 1, 2, true, 1280, 360}, {1280, 720, 4, 4, true, 320, 180},
                       {1280, 720, 0, 2, true, 2, 2},      {1280, 720, 4, 0, true, 2, 2},
                       {1280, 720, 4, 4, false, 2, 2},     {7, 5, 2, 2, true, 3.5f, 2.5f}};
    for (const Case& c : cases) {
        float g = 0, t = 0;
        uTVNoiseFilter::maskTiling(c.w, c.h, c.mw, c.mh, c.have, &g, &t);
        EXPECT_EQ(g, c.g) << c.mw << "x" << c.mh;
        EXPECT_EQ(t, c.t) << c.mw << "x" << c.mh;
    }
}

TEST(TvNoiseBlock, HoldsTheSettingsByVector) {
    uTVNoiseFilter f;
    f.mNoisePower = 0.2f, f.mNoisePowerCroma = 0.5f, f.mScaleY = 3.0f, f.mScaleCrCb = 0.5f;
    f.mNoisyUVOffset[0] = 0.25f, f.mNoisyUVOffset[1] = 0.75f, f.mScanlineSize = 1, f.mScanlineAlpha = 0.4f;
    f.mHSyncOffset = -0.1f, f.mVSyncOffset = 0.2f, f.mDetailReduction = 1.5f, f.mShockRandom = 0.3f;
    f.mHSyncBlankWidth = 0.2f, f.mVSyncBlankWidth = 0.5f;
    const float colour[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    std::copy(colour, colour + 4, f.mVSyncBlankColor);
    float b[20];
    f.fillBlock(b);
    const float want[20] = {0.2f, 0.1f, 3.0f, 0.5f, 0.25f, 0.75f, 1.0f, 0.4f, -0.1f, 0.2f,
                            1.5f, 0.3f, 1.2f, 1.5f, 0.0f, 0.0f, 0.1f, 0.2f, 0.3f, 0.4f};
    for (int i = 0; i < 20; ++i) EXPECT_FLOAT_EQ(b[i], want[i]) << i;
}

struct TvPicture : FilterPicture {
    static constexpr uint32_t kRects[2][5] = {{0, 0, 32, 36, 0xFFC83C28u}, {32, 0, 64, 36, 0xFF1E5AD2u}};
    TvPicture() : FilterPicture(64, 36, 0xFF000000u, Rects(kRects)) {}
    uint32_t items(uTVNoiseFilter& f, bool learn) {
        uint32_t n = 0;
        const std::function<void(cDraw*)> filter = [&](cDraw* d) {
            const uint32_t first = d->mTagNum;
            f.draw(d);
            n = d->mTagNum - first;
        };
        if (learn) drawn(filter, f.mPass);
        else frameWith([&](cDraw& d) { body(d, filter, f.mPass); });
        return n;
    }
};

// The pass and the band through the mapped programs (no draw skipped),
// the band left out when switched off; a shock's sync blank paints its
// colour, and random settings draw safely under the sanitizers.
TEST_F(TvPicture, ThePassesDrawAndAShockBlanks) {
    uTVNoiseFilter f;
    f.mBlankAlpha = 128;
    const uint32_t both = items(f, true);
    EXPECT_GT(both, 0u);
    f.mEnableBlankScan = false;
    EXPECT_LT(items(f, false), both);
    // Without a shock and noise the red half keeps its colour.
    f.mNoisePower = 0.0f, f.mNoisePowerCroma = 0.0f;
    items(f, false);
    EXPECT_EQ(mismatches(shot, std::vector<uint32_t>(1, 0xFFC83C28u).data(), 1, 1, 3), 0u);
    // A horizontal shift of about 0.29 on the top row: places 1 to 1.2 of
    // the shifted picture (pixels 46 to 58) are the sync blank, and past it
    // the picture's left edge comes round again.
    f.mHSyncOffset = 0.3f;
    f.mShockRandom = 0.25f;   // the shift's phase: sin(2 pi (3 t.y + 1/4)) at the top row is 1
    f.mVSyncBlankColor[0] = 0.0f, f.mVSyncBlankColor[1] = 1.0f, f.mVSyncBlankColor[2] = 0.0f, f.mVSyncBlankColor[3] = 1.0f;
    items(f, false);
    nDraw::Texture::LockInfo l = shot->lock(0, 0, nullptr);
    ASSERT_NE(l.pData, nullptr);
    const uint32_t blank = static_cast<const uint32_t*>(l.pData)[52], round = static_cast<const uint32_t*>(l.pData)[63];
    shot->unlock(0);
    EXPECT_EQ(blank, 0xFF00FF00u) << std::hex << blank;
    EXPECT_EQ(round, 0xFFC83C28u) << std::hex << round;
    std::mt19937 g(832);
    for (int i = 0; i < 30; ++i) {
        uTVNoiseFilter r;
        const float odd[] = {0.0f, std::nanf(""), INFINITY, -INFINITY, 3.4e38f, -1.0f, 0.5f, 1e-30f};
        auto any = [&] { return odd[g() % std::size(odd)] * (g() % 2 ? 1.0f : float(g() % 100)); };
        r.mNoisePower = any(), r.mScaleY = any(), r.mScaleCrCb = any(), r.mScanlineAlpha = any();
        r.mHSyncOffset = any(), r.mVSyncOffset = any(), r.mDetailReduction = any(), r.mShockRandom = any();
        r.mHSyncBlankWidth = any(), r.mVSyncBlankWidth = any(), r.mBlankPos = any(), r.mBlankSize = any();
        r.mScanlineSize = g();
        items(r, false);
    }
}

// The generator's noise and mask load through the texture loader; bound,
// the mask darkens every second row by the scan-line alpha and the noise
// moves the picture by at most its power.
TEST_F(TvPicture, TheGeneratedTexturesLoadAndDraw) {
    auto load = [](std::vector<uint8_t> bytes) {
        auto* r = new rTexture;
        KxMemoryStream s(bytes.data(), uint32_t(bytes.size()), KxMemoryStream::FLAG_READ);
        EXPECT_TRUE(r->load(&s));
        return r;
    };
    rTexture* noise = load(content::tvNoiseTexture(64));
    rTexture* mask = load(content::tvMaskTexture());
    ASSERT_NE(noise->getTexture(), nullptr);
    ASSERT_NE(mask->getTexture(), nullptr);
    EXPECT_EQ(noise->getTexture()->getWidth(), 64u);
    EXPECT_EQ(mask->getTexture()->getWidth(), 1u);
    EXPECT_EQ(mask->getTexture()->getHeight(), 2u);
    uTVNoiseFilter f;
    f.setNoiseTexture(noise);
    f.setMaskTexture(mask);
    noise->release();
    mask->release();
    f.mEnableBlankScan = false;
    f.mNoisePower = 0.0f;
    f.mScanlineAlpha = 0.5f;
    items(f, true);
    auto pixel = [&](uint32_t x, uint32_t y) {
        nDraw::Texture::LockInfo l = shot->lock(0, 0, nullptr);
        const uint32_t p = l.pData ? static_cast<const uint32_t*>(l.pData)[y * (l.RowPitch / 4) + x] : 0;
        shot->unlock(0);
        return p;
    };
    // Red 0xC8 on the lit row; about half of it on the dark row (the chroma
    // round trip moves it by a step or two).
    EXPECT_NEAR(int(pixel(5, 0) >> 16 & 255), 0xC8, 2);
    EXPECT_NEAR(int(pixel(5, 1) >> 16 & 255), 0xC8 / 2, 2);
    EXPECT_NEAR(int(pixel(5, 2) >> 16 & 255), 0xC8, 2);
    f.mScanlineAlpha = 0.0f;
    f.mNoisePower = 0.1f, f.mNoisePowerCroma = 0.0f;
    items(f, false);
    int moved = 0;
    for (uint32_t x = 0; x < 32; ++x) {
        const int g = int(pixel(x, 3) >> 8 & 255) - 0x3C;
        EXPECT_LE(std::abs(g), 0.1 * 255 * 1.1 + 2) << x;
        moved += g != 0;
    }
    EXPECT_GT(moved, 8);
}

} // namespace
