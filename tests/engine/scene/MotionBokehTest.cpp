// The motion blur and the bokeh: block 550's words, the reprojection rows,
// the feedback weights, the tap patterns and block 625 against
// motion_bokeh_golden.py; what each records for its switches; both drawn
// through the device and the mapped programs over a 64 x 36 view (nothing
// skipped; a still camera leaves the picture as it was, within 2/255, a
// moving one smears it); the properties through both file forms.
#include "engine/filter/uBokehFilter.h"
#include "engine/filter/uMotionBlurFilter.h"

#include "engine/core/KxSerializer.h"
#include "engine/core/KxStream.h"
#include "engine/render/sRender.h"
#include "tests/engine/scene/FilterPictureFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace {

// One golden row for the motion blur's block. p is assigned in this order to seven properties;
// words holds three groups of four, one for each velocityWords call in the test below, so a new
// property or a reordered group has to change here and in the generated table together.
struct MotionWordsCase {
    float p[7];   // depth limit, camera bias, camera limit, camera scale, object bias, object limit, object scale
    float words[12];   // source, camera, object
};
// The first two matrices are the inputs of reprojection and rows is the expected result, sixteen
// floats laid out in the order the function writes them.
struct ReprojectionCase {
    float ivp[16], prev[16], rows[16];
};
// feedback is the raw property and rounds the capped count expected from it. Entries of weights
// past rounds are not compared.
struct FeedbackCase {
    uint32_t feedback;
    uint32_t rounds;
    float weights[16];
};
// after is the pattern word expected once moveAfter has run, which may differ from the pattern put
// in. The first count entries of taps are compared, with room for 25.
struct TapCase {
    uint32_t preset;
    uint64_t pattern, after;
    uint32_t count;
    float taps[25][2];
};
// tw and th are the target's size in pixels. The offsets are what the block should hold after the
// aspect correction, not the raw tap pattern.
struct TapBlockCase {
    uint32_t tw, th;
    float scale;
    uint32_t preset, count;
    float offsets[25][2];
};
#include "tests/engine/scene/motion_bokeh_golden.inc"

// The tolerance is absolute up to a magnitude of 1 and relative above it: an expected 0.5 allows
// 1e-6, an expected 200 allows 2e-4. The expected value must be the second argument, since it sets
// the scale. A NaN in a fails, because the comparison is then false.
bool closeTo(float a, float b) { return std::fabs(a - b) <= 1e-6f * std::max(1.0f, std::fabs(b)); }

TEST(MotionBlurValues, BlockWordsMatchTheScriptAndARangeOfZeroSendsZero) {
    for (const MotionWordsCase& c : kMotionWords) {
        uMotionBlurFilter f;
        f.mDepthLimit = c.p[0], f.mFBDepthBias = c.p[1], f.mFBLimit = c.p[2], f.mFBScale = c.p[3];
        f.mSBDepthBias = c.p[4], f.mOBLimit = c.p[5], f.mSBScale = c.p[6];
        float w[12];
        // Each call writes four floats, so the offsets 0, 4 and 8 fill the twelve words in the
        // order source, camera, object.
        f.velocityWords(false, false, w);
        f.velocityWords(false, true, w + 4);
        f.velocityWords(true, false, w + 8);
        for (int i = 0; i < 12; ++i) EXPECT_TRUE(closeTo(w[i], c.words[i])) << "limit " << c.p[0] << " word " << i << ": " << w[i];
    }
}

TEST(MotionBlurValues, ReprojectionRowsMatchTheScriptAcrossScales) {
    for (const ReprojectionCase& c : kReprojections) {
        float rows[16];
        uMotionBlurFilter::reprojection(c.ivp, c.prev, rows);
        // The margin is wider than closeTo's and adds a fixed part to the relative one: an
        // expected 0 allows 2e-5, an expected 100 about 1e-3.
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(rows[i], c.rows[i], 1e-5f * std::max(1.0f, std::fabs(c.rows[i])) + 1e-5f) << i;
    }
}

TEST(MotionBlurValues, FeedbackWeightsMatchTheScriptAndSixteenRoundsAtMost) {
    for (const FeedbackCase& c : kFeedback) {
        uMotionBlurFilter f;
        f.mFeedbackNum = c.feedback;
        // Fatal on a mismatch, because the loop below trusts c.rounds as the number of weights
        // written into w, which has sixteen slots.
        ASSERT_EQ(f.rounds(), c.rounds) << c.feedback;
        float w[16];
        uMotionBlurFilter::roundWeights(f.rounds(), w);
        for (uint32_t j = 0; j < c.rounds; ++j) EXPECT_TRUE(closeTo(w[j], c.weights[j])) << c.feedback << " round " << j;
        // The cap belongs to the result of rounds() and must not be written back, or saving the
        // filter would store a different number from the one loaded.
        EXPECT_EQ(f.mFeedbackNum, c.feedback);
    }
}

TEST(BokehValues, TapPatternsMatchTheScriptForPresetsAndCustomGrids) {
    for (const TapCase& c : kTaps) {
        uBokehFilter f;
        f.mPreset = c.preset, f.mPattern = c.pattern;
        // A count no pattern can have, so the check below fails if moveAfter leaves the old value
        // standing.
        f.mTapCount = 99;
        f.moveAfter();
        ASSERT_EQ(f.mTapCount, c.count) << c.preset << " " << std::hex << c.pattern;
        EXPECT_EQ(f.mPattern, c.after) << c.preset;
        for (uint32_t i = 0; i < c.count; ++i) {
            // Compared exactly, without closeTo: the pattern must come out as the very floats the
            // script lists.
            EXPECT_EQ(f.mTapPattern[i][0], c.taps[i][0]) << i;
            EXPECT_EQ(f.mTapPattern[i][1], c.taps[i][1]) << i;
        }
    }
}

TEST(BokehValues, TheTapBlockCorrectsTheSpreadForTheTargetsAspect) {
    for (const TapBlockCase& c : kTapBlocks) {
        uBokehFilter f;
        f.mPreset = c.preset, f.mScale = c.scale;
        f.mMipBias = 0.25f, f.mMipScale = 2.0f, f.mAlphaScale = 7.0f, f.mBokehDivisor = 8.0f;
        // Builds the tap pattern and its count, which the block is then filled from, so it has to
        // run after the preset is set and before fillTapBlock.
        f.moveAfter();
        ASSERT_EQ(f.mTapCount, c.count);
        // Eight words of header and four for each of up to 25 taps: 8 + 4 * 25 = 108.
        float b[108];
        // Filled with a value that is not expected anywhere, so a word that fillTapBlock skips
        // cannot pass for a zero, as word 4 might.
        std::fill(b, b + 108, -9.0f);
        f.fillTapBlock(float(c.tw), float(c.th), b);
        EXPECT_EQ(b[0], 0.25f);
        EXPECT_EQ(b[1], 2.0f);
        EXPECT_EQ(b[2], 7.0f);
        // The block carries the reciprocal of the divisor: 1 / 8 = 0.125.
        EXPECT_EQ(b[3], 0.125f);
        EXPECT_EQ(b[4], 0.0f);
        for (uint32_t i = 0; i < c.count; ++i) {
            // Taps start at word 8 with a stride of four, the offset in the first two words: tap 2
            // is at 16 and 17, tap 24 at 104 and 105.
            EXPECT_TRUE(closeTo(b[8 + 4 * i], c.offsets[i][0])) << c.tw << "x" << c.th << " tap " << i;
            EXPECT_TRUE(closeTo(b[9 + 4 * i], c.offsets[i][1])) << c.tw << "x" << c.th << " tap " << i;
        }
    }
    // The degenerate case: a divisor of zero must give 0 in word 3, not the infinity of 1 / 0. The
    // target's size is zero as well, so the aspect correction meets a zero width and height.
    uBokehFilter f;
    f.mBokehDivisor = 0.0f;
    float b[108] = {};
    f.fillTapBlock(0.0f, 0.0f, b);
    EXPECT_EQ(b[3], 0.0f);
}

// Saves f to memory in one of the two forms and loads it into a new T, which the caller must
// delete. Both directions have to pass the same version number, or the same label in the XML form.
// A failed save is reported but does not stop the load.
template <class T>
T* motionRoundTrip(T* f, bool binary) {
    KxMemoryStream out;
    KxSerializer saver(64);
    const bool saved = binary ? saver.saveBinary(&out, 1, f, 0) : saver.saveXml(&out, "Orvex Scene 1.0", f, 0, false);
    EXPECT_TRUE(saved);
    // Reads from the buffer that out holds, up to the position writing reached, so out has to stay
    // alive until the load is done.
    KxMemoryStream in(out.getBuffer(), out.tell(), KxMemoryStream::FLAG_READ);
    KxSerializer loader(64);
    T* back = new T;
    KxObject* got = binary ? loader.loadBinary(&in, 1, back) : loader.loadXml(&in, "Orvex Scene 1.0", back, 0, false);
    // The loader fills the object it was given and returns that same object; another pointer would
    // mean that the properties went elsewhere.
    EXPECT_EQ(got, back);
    return back;
}

// The sizes the bokeh test expects follow from these by integer division: 64 / 5 gives 12 and 64 /
// 3 gives 21.
constexpr uint32_t kMbW = 64, kMbH = 36;
// A dark ground with a bright bar and a block.
constexpr uint32_t kMbRects[2][5] = {{20, 4, 28, 32, 0xFFF0E0C0u}, {40, 10, 56, 20, 0xFF3080F0u}};

// A picture fixture whose screen and back buffer are shrunk to the small view, with a depth copy
// and a reduced colour target put into the scene. Tests supply the filter's inputs through
// inputs(), draw through record() and compare with plainPicture().
struct MotionView : FilterPicture {
    MotionView() : FilterPicture(kMbW, kMbH, 0xFF202020u, Rects(kMbRects, 2)) {}
    size saved{}, savedBack{};
    nDraw::Texture* depth = nullptr;
    // The base runs first because render and scene are used right after it. The old sizes are
    // saved before they are overwritten, for TearDown to put back.
    void onEnter() override {
        FilterPicture::onEnter();
        saved = render->mScreenSize;
        savedBack = render->mBackBufferSize;
        // The bokeh sizes its own targets from the back buffer when it syncs, so this has to be in
        // place before a test calls sync().
        render->mScreenSize = render->mBackBufferSize = {int32_t(kMbW), int32_t(kMbH)};
        depth = nDraw::Texture::createEx(kMbW, kMbH, 1, 1, 39, 2, 0, nullptr, nullptr);
        ASSERT_NE(depth, nullptr);
        scene->mpDepthStencilCopy = depth;   // the scene releases it
        // The bokeh's colour source: the view's reduction (the scene releases it).
        scene->mpMainTargetReduction = nDraw::Texture::createEx(kMbW / 2, kMbH / 2, 1, 1, 39, 2, 0, nullptr, nullptr);
        ASSERT_NE(scene->mpMainTargetReduction, nullptr);
    }
    // Puts the renderer's sizes back before the base tears down, so that later tests do not
    // inherit the 64 x 36 view or the one-pixel width that the bokeh test sets.
    void TearDown() override {
        render->mScreenSize = saved;
        render->mBackBufferSize = savedBack;
        FilterPicture::TearDown();
    }
    // The depth at a half (packed as a readable depth holds 24 bits), and
    // the previous camera shifted by dx in clip space (0: no block).
    void inputs(cDraw* d, float dx) {
        // The push and pop enclose the switch to the depth target; without them the filter would
        // go on drawing into the depth instead of the view.
        d->pushState(false);
        d->setRenderTargets(depth->getRenderTargetView(0), nullptr, 0, 0, 0);
        // 65793 is 0x010101, so 128 times it repeats the byte 0x80 in the three lower channels:
        // the word is 0xFF808080, and 0x808080 over 0xFFFFFF is about 0.502.
        fill(*d, full, 0xFF000000u | 128u * 65793u);
        d->popState(false);
        d->setViewport(full);
        if (dx == 0.0f) return;
        // The write can yield null, in which case the block is left as it is.
        if (auto* b = static_cast<float*>(d->writeBlock(uMotionBlurFilter::kCameraBlock))) {
            // An identity with dx in element 12, the translation slot for row vectors. The camera
            // block test reads the same element back.
            const float shift[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, dx, 0, 0, 1};
            std::memcpy(b, shift, sizeof shift);
        }
    }
    // Draws f in one frame and returns how many tag items its draw added. With learn the frame
    // goes through drawn, and tests compare shot after such a frame; otherwise it goes through
    // frameWith and body, which serves for counting once the programs have been learnt.
    uint32_t record(cUnit& f, const std::function<void(cDraw*)>& before, bool learn, uint16_t pass) {
        uint32_t n = 0;
        const std::function<void(cDraw*)> filter = [&](cDraw* d) {
            before(d);
            // Taken after the inputs are set, so their items do not count as the filter's.
            const uint32_t first = d->mTagNum;
            f.draw(d);
            n = d->mTagNum - first;
        };
        if (learn) drawn(filter, pass);
        else frameWith([&](cDraw& d) { body(d, filter, pass); });
        return n;
    }
    // The picture the fixture draws, as words.
    std::vector<uint32_t> plainPicture() const {
        std::vector<uint32_t> p(kMbW * kMbH, mBackground);
        // A rectangle is left, top, right, bottom and colour, with right and bottom exclusive: the
        // bar covers columns 20 to 27. Later rectangles overwrite earlier ones.
        for (const auto& r : kMbRects)
            for (uint32_t y = r[1]; y < r[3]; ++y)
                for (uint32_t x = r[0]; x < r[2]; ++x) p[y * kMbW + x] = r[4];
        return p;
    }
};

TEST_F(MotionView, AStillCameraLeavesThePictureAndAMovingOneSmearsItsEdges) {
    const std::vector<uint32_t> plain = plainPicture();
    uMotionBlurFilter f;
    ASSERT_NE(f.mpVelocityMap, nullptr);
    ASSERT_NE(f.mpTempTexture, nullptr);
    f.mDepthLimit = 1.0f;
    EXPECT_GT(record(f, [&](cDraw* d) { inputs(d, 0.0f); }, true, f.mPass), 0u);
    EXPECT_EQ(mismatches(shot, plain.data(), kMbW, kMbH, 2), 0u);
    for (bool median : {false, true}) {
        SCOPED_TRACE(median ? "median" : "mean");
        f.mMedianBlur = median;
        // Clip space is 2 wide over 64 pixels, so at a w of 1 a shift of 0.1 is 3.2 pixels, before
        // the filter's own scales and limits.
        record(f, [&](cDraw* d) { inputs(d, 0.1f); }, true, f.mPass);
        nDraw::Texture::LockInfo l = shot->lock(0, 0, nullptr);
        ASSERT_NE(l.pData, nullptr);
        // RowPitch is in bytes and may include padding, so the step between rows is RowPitch / 4
        // words and not the view's width.
        auto at = [&](uint32_t x, uint32_t y) { return static_cast<const uint32_t*>(l.pData)[y * (l.RowPitch / 4) + x]; };
        // The bar's edges move; the ground far from anything and the bar's middle stay.
        uint32_t changedAtEdges = 0;
        // Columns 19 and 28 are the ground pixels just outside the bar on either side. The 24 rows
        // lie within the bar's height, and more than 20 of them must change on at least one side.
        for (uint32_t y = 6; y < 30; ++y) changedAtEdges += at(19, y) != plain[y * kMbW + 19] || at(28, y) != plain[y * kMbW + 28];
        EXPECT_GT(changedAtEdges, 20u);
        // Fifteen columns left of the bar, well beyond the smear. The next check is inside the
        // bar, far enough from both edges that the samples see one colour.
        EXPECT_EQ(at(5, 30), plain[30 * kMbW + 5]);
        EXPECT_EQ(at(24, 16), plain[16 * kMbW + 24]);
        shot->unlock(0);
    }
}

TEST_F(MotionView, RoundsFollowTheFeedbackUpToSixteenAndNothingWithoutItsTextures) {
    bool learnt = false;
    auto items = [&](uMotionBlurFilter& f) {
        // The first frame goes through the learning path and later ones are just recorded, since
        // the feedback number changes how often the passes repeat and not which programs they use.
        const uint32_t n = record(f, [&](cDraw* d) { inputs(d, 0.0f); }, !learnt, f.mPass);
        learnt = true;
        return n;
    };
    auto count = [&](uint32_t feedback) {
        uMotionBlurFilter f;
        f.mFeedbackNum = feedback;
        return items(f);
    };
    // A feedback of n gives n + 1 rounds, so these are 1, 3 and 16 rounds.
    const uint32_t one = count(0), three = count(2), sixteen = count(15);
    EXPECT_GT(three, one);
    // Cross-multiplied to avoid a division: at k items a round the differences are 15k and 2k, and
    // both sides come to 30k.
    EXPECT_EQ((sixteen - one) * 2, (three - one) * 15);   // each round adds the same items
    EXPECT_EQ(count(16), sixteen);
    // The largest value guards the order of the cap: adding one first would wrap it to 0 rounds.
    EXPECT_EQ(count(0xFFFFFFFFu), sixteen);
    for (int k = 0; k < 2; ++k) {
        uMotionBlurFilter f;
        // A reference to the filter's own pointer, so clearing it reaches the filter. It has to be
        // nulled after the release, or draw would still see a texture there.
        nDraw::Texture*& t = k ? f.mpVelocityMap : f.mpTempTexture;
        t->release();
        t = nullptr;
        EXPECT_EQ(items(f), 0u) << k;
    }
}

// The camera blur puts this frame's matrices in the camera block for the
// filter and gives the block back after it.
TEST_F(MotionView, TheCameraBlurGivesTheCameraBlockBack) {
    uMotionBlurFilter f;
    f.mCameraBlur = true;
    // Room for the first 48 floats of the block, three 4 x 4 matrices' worth; the comparison
    // covers just these.
    float before[48] = {}, after[48] = {};
    bool learnt = false;
    const std::function<void(cDraw*)> filter = [&](cDraw* d) {
        inputs(d, 0.25f);
        // Copied after inputs() has written the shift and right before the draw, so any difference
        // afterwards comes from the filter.
        std::memcpy(before, d->entry(uMotionBlurFilter::kCameraBlock).mpValue, sizeof before);
        f.draw(d);
        std::memcpy(after, d->entry(uMotionBlurFilter::kCameraBlock).mpValue, sizeof after);
    };
    drawn(filter, f.mPass);
    learnt = true;
    EXPECT_EQ(std::memcmp(before, after, sizeof before), 0);
    // Shows that the shifted matrix really was in the block, so the comparison above was not
    // between two blocks that had never been written.
    EXPECT_EQ(before[12], 0.25f);
    // This frame's camera against itself: no motion, the picture stays.
    const std::vector<uint32_t> plain = plainPicture();
    // The shift of 0.25 left in the block would be 8 pixels at a w of 1. An unchanged picture
    // therefore shows that the filter used the matrices it put there itself.
    EXPECT_EQ(mismatches(shot, plain.data(), kMbW, kMbH, 2), 0u);
    EXPECT_TRUE(learnt);
}

TEST_F(MotionView, TheBokehMakesItsTargetsAndRecordsThePassesItsSwitchesAsk) {
    uBokehFilter f;
    f.sync();
    ASSERT_NE(f.mpTempTexture0, nullptr);
    EXPECT_EQ(f.mpTempTexture0->getWidth(), kMbW / 2);
    EXPECT_EQ(f.mpTempTexture0->getHeight(), kMbH / 2);
    EXPECT_EQ(f.mpTempTexture0->getGPUFormat(), nDraw::Texture::gpuFormatOf(2));   // four 16-bit floats
    EXPECT_NE(nDraw::Texture::gpuFormatOf(2), nDraw::Texture::gpuFormatOf(39));
    EXPECT_GE(f.mpTempTexture0->getViewCount(), 3u);
    ASSERT_NE(f.mpReducedDepth1, nullptr);
    EXPECT_EQ(f.mpReducedDepth1->getWidth(), kMbW / 4);
    ASSERT_NE(f.mpReducedDepth2, nullptr);
    EXPECT_EQ(f.mpReducedDepth2->getWidth(), kMbW / 5);
    EXPECT_EQ(f.mpNearTexture, nullptr);   // the near field is off
    ASSERT_NE(f.mpFarTexture, nullptr);
    EXPECT_EQ(f.mpFarTexture->getWidth(), kMbW / 3);
    f.moveAfter();
    EXPECT_EQ(f.mTapCount, 21u);
    // Sets the three switches and syncs, since sync is what makes or drops the near and far
    // targets, then counts one frame's items. It records without learning, so the frame drawn
    // below must come before the first call.
    auto items = [&](bool nearOff, bool farOff, bool reduce) {
        f.mDisableNear = nearOff, f.mDisableFar = farOff, f.mUseFarReduction = reduce;
        f.sync();
        EXPECT_EQ(f.mpNearTexture == nullptr, nearOff);
        EXPECT_EQ(f.mpFarTexture == nullptr, farOff);
        return record(f, [&](cDraw* d) { inputs(d, 0.0f); }, false, f.mPass);
    };
    // One frame learns every program the combinations use: both fields
    // reduced, and the far field drawn straight over the view.
    {
        // A second filter, because one filter is either reduced or direct within a frame. It needs
        // its own sync and moveAfter before it can draw.
        uBokehFilter direct;
        direct.mUseFarReduction = false;
        direct.sync();
        direct.moveAfter();
        f.mDisableNear = false;
        f.sync();
        drawn([&](cDraw* d) {
            inputs(d, 0.0f);
            f.draw(d);
            direct.draw(d);
        }, f.mPass);
    }
    // Items of one border-cleared pass (P), the prepare's three; a plain
    // composite (C); the near chain's four passes and its whole clear.
    const uint32_t prepareOnly = items(true, true, true);
    const uint32_t farReduced = items(true, false, true);
    const uint32_t farDirect = items(true, false, false);
    const uint32_t nearOnly = items(false, true, true);
    const uint32_t both = items(false, false, true);
    EXPECT_GT(prepareOnly, 0u);
    EXPECT_GT(farReduced, farDirect);   // the reduction pass into "tt5"
    EXPECT_GT(farDirect, prepareOnly);  // the composite alone
    EXPECT_GT(nearOnly, farReduced);    // four passes and a clear
    // The two fields must cost the same together as apart. With P for the prepare, F for far and N
    // for near, both is P + F + N, so taking P away leaves F + N.
    EXPECT_EQ(both - prepareOnly, (farReduced - prepareOnly) + (nearOnly - prepareOnly));
    // A screen under two pixels wide: no "tt3" is made and nothing is recorded.
    render->mBackBufferSize = {1, int32_t(kMbH)};
    // A new filter, so no targets from the earlier size remain: half of a width of 1 truncates to
    // 0. TearDown restores the back buffer size.
    uBokehFilter narrow;
    narrow.sync();
    EXPECT_EQ(narrow.mpTempTexture0, nullptr);
    EXPECT_EQ(narrow.mpReducedDepth1, nullptr);
    EXPECT_EQ(record(narrow, [&](cDraw* d) { inputs(d, 0.0f); }, false, narrow.mPass), 0u);
}

// One draw in four is a special value: a signed zero, NaN, an infinity, a value near the float
// limits or a subnormal. The others are a signed fraction from -1 to 1 scaled by a power of ten
// from -6 to 6; the remainder is cast to int before 6 is taken off, as an unsigned one would wrap.
float mbAny(std::mt19937& g) {
    static const float odd[] = {0.0f, -0.0f, std::nanf(""), INFINITY, -INFINITY, 3.4e38f, -3.4e38f, 1e-38f, 1.0f};
    if (g() % 4 == 0) return odd[g() % std::size(odd)];
    return (float(g() % 20001) / 10000.0f - 1.0f) * std::pow(10.0f, float(int(g() % 13) - 6));
}

// Random property sets drawn (under the sanitizers nothing reads out of
// bounds): no frame records more than the largest settings do.
TEST_F(MotionView, RandomPropertySetsDrawWithinTheirBounds) {
    // A fixed seed, so a failing set can be repeated by its number. Adding or removing a draw from
    // g changes the sets after it.
    std::mt19937 g(105);
    uint32_t motionBound = 0, bokehBound = 0;
    for (int i = 0; i < 24; ++i) {
        uMotionBlurFilter m;
        // Sets 0 and 1 keep 15, the most rounds there can be, once with the mean and once with the
        // median. Set 0 gives the bound that later sets are held to.
        m.mFeedbackNum = 15;
        m.mMedianBlur = i % 2;
        if (i > 1) {
            // Half the sets take any 32-bit number and half take 0 to 19, which falls on both
            // sides of the cap at 15.
            m.mFeedbackNum = g() % 2 ? g() : g() % 20;
            m.mSampleLevel = int32_t(g() % 3) - 1;
            m.mStretchBlur = g() % 2, m.mCameraBlur = g() % 2;
            for (float* v : {&m.mDepthLimit, &m.mFBLimit, &m.mFBScale, &m.mFBDepthBias, &m.mOBLimit, &m.mSBScale,
                             &m.mSBDepthBias})
                *v = mbAny(g);
        }
        const float dx = i > 1 ? mbAny(g) : 0.1f;
        // The first two frames learn the mean and the median programs; the random sets after them
        // are recorded without learning.
        const uint32_t n = record(m, [&](cDraw* d) { inputs(d, dx); }, i < 2, m.mPass);
        if (i == 0) motionBound = n;
        else EXPECT_LE(n, motionBound) << "set " << i;
        uBokehFilter b;
        // With near on and the far field and its reduction at their defaults, set 0 runs both
        // chains, which makes its count the bound for the bokeh.
        b.mDisableNear = false;
        if (i > 1) {
            b.mPreset = g() % 2 ? g() : g() % 5;
            b.mPattern = uint64_t(g()) << 32 | g();
            b.mDisableNear = g() % 2, b.mDisableFar = g() % 2, b.mUseFarReduction = g() % 2;
            b.mCorrectReductionNoise = g() % 2;
            for (float* v : {&b.mScale, &b.mAlphaScale, &b.mMipScale, &b.mMipBias, &b.mBokehDivisor, &b.mAperture,
                             &b.mFocalLength, &b.mLowCoCScale, &b.mNearBlurLimit, &b.mFarBlurLimit, &b.mNear, &b.mFar,
                             &b.mFocal})
                *v = mbAny(g);
        }
        // Both calls follow the property changes and precede the draw: sync makes the targets the
        // switches ask for, moveAfter turns the preset and pattern into taps.
        b.sync();
        b.moveAfter();
        // The tap block has room for 25, so no random preset or pattern may give more.
        EXPECT_LE(b.mTapCount, 25u);
        const uint32_t k = record(b, [&](cDraw* d) { inputs(d, 0.0f); }, i == 0, b.mPass);
        if (i == 0) bokehBound = k;
        else EXPECT_LE(k, bokehBound) << "set " << i;
    }
    // Without these two checks a filter that recorded nothing at all would pass each comparison
    // above.
    EXPECT_GT(motionBound, 0u);
    EXPECT_GT(bokehBound, 0u);
}

TEST(MotionBokehProperties, RoundTripThroughBothForms) {
    std::mt19937 rng(111);
    std::uniform_real_distribution<float> e(-3.0f, 3.0f);
    // Magnitudes from 0.001 to 1000 with a random sign: finite and never zero, so a property that
    // was lost and came back as zero cannot match.
    auto any = [&]() { return std::pow(10.0f, e(rng)) * (rng() & 1 ? 1.0f : -1.0f); };
    for (bool binary : {false, true}) {
        uMotionBlurFilter m;
        m.mStretchBlur = false, m.mCameraBlur = true, m.mMedianBlur = true;
        m.mDepthLimit = any(), m.mFeedbackNum = 7, m.mSampleLevel = -3;
        m.mFBLimit = any(), m.mFBScale = any(), m.mFBDepthBias = any();
        m.mOBLimit = any(), m.mSBScale = any(), m.mSBDepthBias = any();
        uMotionBlurFilter* a = motionRoundTrip(&m, binary);
        EXPECT_FALSE(a->mStretchBlur);
        EXPECT_TRUE(a->mCameraBlur);
        EXPECT_TRUE(a->mMedianBlur);
        EXPECT_EQ(a->mFeedbackNum, 7u);
        EXPECT_EQ(a->mSampleLevel, -3);
        // Compared exactly in both forms, so the XML text has to carry enough digits to give back
        // the same float.
        for (auto p : {&uMotionBlurFilter::mDepthLimit, &uMotionBlurFilter::mFBLimit, &uMotionBlurFilter::mFBScale,
                       &uMotionBlurFilter::mFBDepthBias, &uMotionBlurFilter::mOBLimit, &uMotionBlurFilter::mSBScale,
                       &uMotionBlurFilter::mSBDepthBias})
            EXPECT_EQ(a->*p, m.*p);
        delete a;
        uBokehFilter b;
        // Sixteen different hex digits, so a pattern cut to 32 bits or with its halves swapped
        // would show.
        b.mPreset = 5, b.mPattern = 0x0123456789ABCDEFull;
        b.mScale = any(), b.mAlphaScale = any(), b.mMipScale = any(), b.mMipBias = any();
        b.mDisableNear = false, b.mDisableFar = true, b.mUseFarReduction = false, b.mCorrectReductionNoise = true;
        b.mFast = false, b.mFP16 = true, b.mDithering = true;
        b.mAperture = any(), b.mFocalLength = any(), b.mLowCoCScale = any();
        b.mNearBlurLimit = any(), b.mFarBlurLimit = any();
        b.mGradateColor[0] = any();
        uBokehFilter* c = motionRoundTrip(&b, binary);
        EXPECT_EQ(c->mPreset, 5u);
        EXPECT_EQ(c->mPattern, b.mPattern);
        for (auto p : {&uBokehFilter::mScale, &uBokehFilter::mAlphaScale, &uBokehFilter::mMipScale, &uBokehFilter::mMipBias})
            EXPECT_EQ(c->*p, b.*p);
        // A loop of its own because these members are declared in uDOFFilter: their member
        // pointers have another type than those of uBokehFilter, and one braced list cannot mix
        // the two.
        for (auto p : {&uDOFFilter::mAperture, &uDOFFilter::mFocalLength, &uDOFFilter::mLowCoCScale,
                       &uDOFFilter::mNearBlurLimit, &uDOFFilter::mFarBlurLimit})
            EXPECT_EQ(c->*p, b.*p);
        EXPECT_EQ(c->mGradateColor[0], b.mGradateColor[0]);
        EXPECT_FALSE(c->mDisableNear);
        EXPECT_TRUE(c->mDisableFar);
        EXPECT_FALSE(c->mUseFarReduction);
        EXPECT_TRUE(c->mCorrectReductionNoise);
        EXPECT_FALSE(c->mFast);
        EXPECT_TRUE(c->mFP16);
        EXPECT_TRUE(c->mDithering);
        delete c;
    }
}

} // namespace
