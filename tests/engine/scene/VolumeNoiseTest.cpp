// The volume-noise filters: the offset's drift move by move against
// volume_noise_golden.py (all three filters), the haze's block and program
// choice, what each records in a frame and the generated noise volume
// loading under the filters' name.
#include "content/WaterContent.h"
#include "engine/core/KxStream.h"
#include "engine/filter/uVolumeNoiseFilter.h"
#include "engine/render/rTexture.h"
#include "tests/engine/scene/FilterPictureFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace {

#include "tests/engine/scene/volume_noise_golden.inc"
#include "tests/engine/scene/haze_golden.inc"
#include "tests/engine/scene/volume_overlay_golden.inc"

template <class F>
void runDrift(const DriftCase& c) {
    F f;
    for (int i = 0; i < 3; ++i) {
        f.mUVWOffset[i] = c.uvw[i], f.mDirection[i] = c.dir[i];
        f.mLastEyePos[i] = c.last[i], f.mEyePos[i] = c.eye[i];
    }
    f.mSpeed = c.speed, f.mMoveScale = c.move, f.mDeltaTime = c.dt;
    for (int m = 0; m < c.moves; ++m) f.move();
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(f.mUVWOffset[i], c.want[i]) << i;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(f.mLastEyePos[i], c.eye[i]) << i;
    EXPECT_EQ(f.mLastEyePos[3], 0.0f);
}

TEST(VolumeNoiseDrift, MatchesTheScriptInEveryFilter) {
    for (const DriftCase& c : kDriftCases) {
        SCOPED_TRACE(&c - kDriftCases);
        runDrift<uVolumeNoiseFilter>(c);
        runDrift<uNoiseFogFilter>(c);
        runDrift<uHazeFilter>(c);
    }
}

TEST(VolumeNoiseDrift, NoSpeedAndNoMotionKeepTheOffset) {
    uHazeFilter h;
    h.mSpeed = 0.0f, h.mMoveScale = 0.0f;
    h.mUVWOffset[0] = 0.3f, h.mUVWOffset[1] = -1.0f, h.mUVWOffset[2] = 1.0f;
    h.mEyePos[0] = 500.0f;
    for (int m = 0; m < 50; ++m) h.move();
    EXPECT_EQ(h.mUVWOffset[0], 0.3f);
    EXPECT_EQ(h.mUVWOffset[1], -1.0f);
    EXPECT_EQ(h.mUVWOffset[2], 1.0f);
}

TEST(VolumeNoiseDefaults, AreTheConstructors) {
    uVolumeNoiseFilter v;
    EXPECT_EQ(v.mPass, 5u);
    EXPECT_EQ(v.mPriority, 8u);
    EXPECT_EQ(v.mDirection[2], 1.0f);
    EXPECT_EQ(v.mSpeed, 0.001f);
    EXPECT_EQ(v.mTexScale, 0.4f);
    EXPECT_EQ(v.mMoveScale, 0.0f);
    EXPECT_EQ(v.mBlendStateType, 2u);
    uNoiseFogFilter n;
    EXPECT_EQ(n.mMoveScale, 1.0f);
    EXPECT_EQ(n.mDepthEnd, 30000.0f);
    uHazeFilter h;
    EXPECT_EQ(h.mPriority, 0x1020u);
    EXPECT_EQ(h.mDirection[1], -1.0f);
    EXPECT_EQ(h.mSpeed, 0.005f);
    EXPECT_EQ(h.mHazeScale, 0.05f);
    EXPECT_EQ(h.mpHazeSrc, nullptr);
}

TEST(HazeBlock, SendsReciprocalRangesOrZero) {
    for (const HazeCase& c : kHazeCases) {
        SCOPED_TRACE(&c - kHazeCases);
        uHazeFilter h;
        h.mDepthStart = c.ds, h.mDepthEnd = c.de, h.mHeightStart = c.hs, h.mHeightEnd = c.he;
        h.mUVWOffset[0] = 0.25f, h.mUVWOffset[1] = -0.5f, h.mUVWOffset[2] = 0.75f;
        h.mNoiseTexScale = 1.5f, h.mHazeScale = 0.05f;
        float b[9];
        h.fillBlock(b);
        for (int i = 0; i < 9; ++i) EXPECT_FLOAT_EQ(b[i], c.want[i]) << i;
        for (float x : b) EXPECT_TRUE(std::isfinite(x));
    }
}

TEST(HazeProgram, DepthSourceWinsOverInversion) {
    struct {
        bool inv, z;
        uint32_t want;
    } const cases[] = {{false, false, 1639}, {true, false, 1640}, {false, true, 1641}, {true, true, 1641}};
    for (const auto& c : cases) {
        uHazeFilter h;
        h.mInvSrc = c.inv, h.mSrcZ = c.z;
        EXPECT_EQ(h.program(), c.want) << c.inv << c.z;
    }
}

rTexture* loadTexture(std::vector<uint8_t> bytes) {
    auto* r = new rTexture;
    KxMemoryStream s(bytes.data(), uint32_t(bytes.size()), KxMemoryStream::FLAG_READ);
    EXPECT_TRUE(r->load(&s));
    return r;
}

struct NoisePicture : FilterPicture {
    static constexpr uint32_t kRects[2][5] = {{0, 0, 16, 9, 0xFFC83C28u}, {16, 9, 32, 18, 0xFF1E5AD2u}};
    NoisePicture() : FilterPicture(32, 18, 0xFF000000u, Rects(kRects)) {}
    NoisePicture(uint32_t w, uint32_t h, Rects r) : FilterPicture(w, h, 0xFF000000u, r) {}
    void withDepth() {
        nDraw::Texture* depth = nDraw::Texture::createEx(mW, mH, 1, 1, 39, 2, 0, nullptr, nullptr);
        ASSERT_NE(depth, nullptr);
        scene->mpDepthStencilCopy = depth;   // the scene releases it
    }
    uint32_t items(uFilter& f) {
        uint32_t n = 0;
        const std::function<void(cDraw*)> filter = [&](cDraw* dc) {
            const uint32_t first = dc->mTagNum;
            f.draw(dc);
            n = dc->mTagNum - first;
        };
        learnMapped([&](cDraw& d) { body(d, filter, f.mPass); });
        frameWith([&](cDraw& d) { body(d, filter, f.mPass); });
        return n;
    }
};

// The noise fog keeps its data and draws nothing; the haze records its
// quad and takes the eye position for the next move.
TEST_F(NoisePicture, TheFogDrawsNothingAndTheHazeTakesTheEye) {
    uNoiseFogFilter fog;
    EXPECT_EQ(items(fog), 0u);
    EXPECT_EQ(fog.mEyePos[0], 0.0f);
    // The haze needs the scene's depth: without it nothing, and the eye is kept.
    uHazeFilter h;
    h.mEyePos[3] = 5.0f;
    EXPECT_EQ(items(h), 0u);
    EXPECT_EQ(h.mEyePos[3], 5.0f);
    withDepth();
    EXPECT_GT(items(h), 0u);
    EXPECT_EQ(h.mEyePos[3], 0.0f);
}

// The haze through the device: one texel of the generated volume shifts the
// whole picture as haze_golden.py has it (the amount 1 without a source);
// inverted, the amount is 0 and the picture stays. (The noise reaches the
// program only when its slot is a part of the haze programs' key.)
TEST_F(NoisePicture, TheHazeShiftsByTheNoiseVolume) {
    withDepth();
    rTexture* noise = loadTexture(content::volumeNoiseTexture(16));
    ASSERT_NE(noise->getTexture(), nullptr);
    uHazeFilter h;
    h.setNoiseTexture(noise);
    noise->release();
    for (int i = 0; i < 3; ++i) h.mUVWOffset[i] = kHazeUvw[i];
    h.mNoiseTexScale = 0.0f;
    h.mHazeScale = kHazeScale;
    drawn([&](cDraw* d) { h.draw(d); }, h.mPass);
    EXPECT_EQ(mismatches(shot, kHazeShifted, mW, mH, 2), 0u);
    h.mInvSrc = true;
    drawn([&](cDraw* d) { h.draw(d); }, h.mPass);
    std::vector<uint32_t> plain(mW * mH, 0xFF000000u);
    for (const auto& r : kRects)
        for (uint32_t y = r[1]; y < r[3]; ++y)
            for (uint32_t x = r[0]; x < r[2]; ++x) plain[y * mW + x] = r[4];
    EXPECT_EQ(mismatches(shot, plain.data(), mW, mH, 1), 0u);
}

// The overlay through the device at three sizes: the generated volume
// eased, biased and coloured as volume_overlay_golden.py has it, written
// opaque (blend type 0) and added over the picture (type 2, the default),
// within 2/255.
template <uint32_t W, uint32_t H>
struct OverlayPicture : NoisePicture {
    static constexpr uint32_t kSmall[1][5] = {{0, 0, 3, 2, 0xFF204060u}};
    OverlayPicture() : NoisePicture(W, H, W == 7 ? Rects(kSmall) : W == 1 ? Rects() : Rects(kRects)) {}
    void check(const uint32_t* opaque, const uint32_t* added) {
        rTexture* noise = loadTexture(content::volumeNoiseTexture(16));
        ASSERT_NE(noise->getTexture(), nullptr);
        uVolumeNoiseFilter v;
        v.setNoiseTexture(noise);
        noise->release();
        for (int i = 0; i < 4; ++i) v.mColor[i] = kOverlayColor[i];
        for (int i = 0; i < 3; ++i) v.mUVWOffset[i] = kOverlayOffset[i];
        v.mTexScale = kOverlayScale, v.mEaseCurve = {kOverlayEaseA, kOverlayEaseB};
        v.mBias = kOverlayBias, v.mDepthCenter = kOverlayCentre;
        v.mBlendStateType = 0;
        drawn([&](cDraw* d) { v.draw(d); }, v.mPass);
        EXPECT_EQ(mismatches(shot, opaque, W, H, 2), 0u);
        v.mBlendStateType = 2;
        drawn([&](cDraw* d) { v.draw(d); }, v.mPass);
        EXPECT_EQ(mismatches(shot, added, W, H, 2), 0u);
    }
};
using Overlay32 = OverlayPicture<32, 18>;
using Overlay7 = OverlayPicture<7, 5>;
using Overlay1 = OverlayPicture<1, 1>;
TEST_F(Overlay32, TheNoiseIsEasedBiasedAndLaidOver) { check(kOverlayOpaque32x18, kOverlayAdded32x18); }
TEST_F(Overlay7, TheNoiseIsEasedBiasedAndLaidOver) { check(kOverlayOpaque7x5, kOverlayAdded7x5); }
TEST_F(Overlay1, TheNoiseIsEasedBiasedAndLaidOver) { check(kOverlayOpaque1x1, kOverlayAdded1x1); }

TEST(VolumeNoiseBlock, HoldsTheSettingsByVector) {
    uVolumeNoiseFilter v;
    v.mColor[0] = 0.1f, v.mUVWOffset[2] = -0.7f, v.mTexScale = 3.0f, v.mEaseCurve = {0.2f, 0.9f};
    v.mBias = 0.25f, v.mDepthCenter = 0.75f;
    float b[12];
    v.fillBlock(b);
    const float want[12] = {0.1f, 1, 1, 1, 0, 0, -0.7f, 3.0f, 0.2f, 0.9f, 0.25f, 0.75f};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(b[i], want[i]) << i;
}

TEST(VolumeNoiseDraw, NoSceneRecordsNothingAndKeepsTheEye) {
    uVolumeNoiseFilter v;
    uHazeFilter h;
    v.mEyePos[0] = h.mEyePos[0] = 7.0f;
    v.draw(nullptr);
    h.draw(nullptr);
    EXPECT_EQ(v.mEyePos[0], 7.0f);
    EXPECT_EQ(h.mEyePos[0], 7.0f);
}

// The generated volume loads through the texture loader, which needs the
// device the fixture makes.
TEST_F(NoisePicture, TheVolumeIsWrittenUnderTheFiltersNameAndLoads) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "qd7_volume_noise_test";
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(content::writeWaterSystemTextures(dir.string()));
    const std::filesystem::path file = dir / "system" / "filter" / "VolumeNoise_LIN.tex";
    ASSERT_TRUE(std::filesystem::exists(file));
    std::vector<uint8_t> bytes(std::filesystem::file_size(file));
    FILE* f = std::fopen(file.string().c_str(), "rb");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), f), bytes.size());
    std::fclose(f);
    std::filesystem::remove_all(dir);
    rTexture* r = loadTexture(bytes);
    ASSERT_NE(r->getTexture(), nullptr);
    EXPECT_EQ(r->getTexture()->getWidth(), 16u);
    uHazeFilter h;
    h.setNoiseTexture(r);
    r->release();
    EXPECT_EQ(h.mpVolumeNoiseTexture, r);
}

} // namespace
