// The simple effect in pictures: the sample pack's dot list drawn through
// the unit manager, the primitive system and the rasterising device into a
// 320 x 240 target (tests/support/EffectFrame.h).
#include "content/EflWriter.h"
#include "content/SampleEffects.h"
#include "content/TexWriter.h"
#include "engine/effect/unit/uSimpleEffect.h"
#include "platform/gfx/Trace.h"
#include "tests/support/EffectFrame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using efxframe::Picture;
using efxframe::Region;

// The sample dot is 32 texels of 0.25 units: 8 units across, about 17
// pixels at the rig's camera (100 units away, 60 degrees over 240 pixels).
constexpr int32_t kDotHalf = 9;
constexpr uint32_t kDark = 8;   // a pixel brighter than this is lit

struct EffectPicture : efxframe::EffectFrame {
    rTexture* dot = nullptr;
    rEffectAnim* dotAnim = nullptr;

    void onEnter() override {
        efxframe::EffectFrame::onEnter();
        dot = load<rTexture>(content::softDotTexture(content::kSampleDotSize));
        dotAnim = load<rEffectAnim>(content::sampleDotAnim());
        ASSERT_NE(dot, nullptr);
        ASSERT_NE(dotAnim, nullptr);
    }
    // The sample list: its blend mode (0 normal, 1 additive) and colour.
    rEffectList* dotList(uint8_t blend = 0, uint32_t colour = 0xFFFFFFFFu) {
        return effectList(content::sampleSimpleList(blend, colour), dot, dotAnim);
    }
    // A simple effect at `pos` on these points, handed to the unit manager.
    uSimpleEffect* place(rEffectList* list, const std::vector<vector3>& points, const vector3& pos = {0, 0, 0, 0}) {
        auto* e = new uSimpleEffect;
        e->setEffectList(list);
        e->setVertices(vertexSet(points));
        e->mPos = pos;
        EXPECT_TRUE(e->hasControl(uBaseEffect::CTRL_BUILT));
        EXPECT_TRUE(addEffect(e));
        return e;
    }
    static std::vector<vector3> samplePoints() {
        std::vector<vector3> out;
        for (const auto& p : content::kSampleSimplePoints) out.push_back({p[0], p[1], p[2], 0});
        return out;
    }
    static uint32_t indexedDraws() {
        uint32_t n = 0;
        for (uint32_t i = 0; i < plat::gfx::traceCount(); ++i)
            n += std::strncmp(plat::gfx::traceLine(i), "DrawIndexedPrimitive", 20) == 0;
        return n;
    }
};

TEST_F(EffectPicture, FiveVerticesLightTheirDotsAndNothingElse) {
    const std::vector<vector3> points = samplePoints();
    place(dotList(), points);
    const Picture p = frame();
    ASSERT_EQ(p.width, efxframe::kWidth);
    std::vector<Region> dots;
    for (const vector3& v : points) {
        SCOPED_TRACE(testing::Message() << "vertex " << v.x << "," << v.y);
        float x = 0, y = 0;
        ASSERT_TRUE(project(v, &x, &y));
        // The dot's middle is white at full alpha; its rim fades out.
        EXPECT_GT(p.brightness(uint32_t(x), uint32_t(y)), 200u);
        const Region r = around(v, kDotHalf);
        EXPECT_GT(p.litInside(r, kDark), 150u);
        EXPECT_LT(p.meanBrightness(r), 200.0);
        dots.push_back(r);
    }
    EXPECT_EQ(p.litOutside(dots, kDark), 0u);
    // The next frame draws the same picture.
    EXPECT_EQ(frame().pixels, p.pixels);
}

// Particle block byte 3 chooses the blend (1 adds); a grey dot on two
// coincident vertices is brighter than on one.
TEST_F(EffectPicture, TwoOverlappingAdditiveSpritesAreBrighterThanOne) {
    rEffectList* list = dotList(1, 0xFF606060u);
    const vector3 left = {-30, 0, 0, 0}, right = {30, 0, 0, 0};
    place(list, {left, left});
    place(list, {right});
    const Picture p = frame();
    float lx = 0, ly = 0, rx = 0, ry = 0;
    ASSERT_TRUE(project(left, &lx, &ly));
    ASSERT_TRUE(project(right, &rx, &ry));
    const uint32_t two = p.brightness(uint32_t(lx), uint32_t(ly)), one = p.brightness(uint32_t(rx), uint32_t(ry));
    EXPECT_GT(one, 60u);
    EXPECT_GT(two, one + 50) << "two " << two << ", one " << one;
    EXPECT_GT(p.meanBrightness(around(left, kDotHalf)), p.meanBrightness(around(right, kDotHalf)) + 10.0);
}

// The simple effect draws from mPos (its world matrix does not apply): a
// scene moving it 10 units a frame moves the dot 10 units' worth of
// pixels a frame.
TEST_F(EffectPicture, TheLitRegionFollowsTheEffectsPositionFrameByFrame) {
    uSimpleEffect* e = place(dotList(), {{0, 0, 0, 0}}, {-20, 0, 0, 0});
    float last = -1;
    for (int f = 0; f < 3; ++f) {
        SCOPED_TRACE(f);
        const Picture p = frame();
        float x = 0, y = 0, want = 0, wantY = 0;
        ASSERT_TRUE(p.litCentre(kDark, &x, &y));
        ASSERT_TRUE(project(e->mPos, &want, &wantY));
        EXPECT_NEAR(x, want - 0.5f, 1.0f);
        EXPECT_NEAR(y, wantY - 0.5f, 1.0f);
        if (f) {
            EXPECT_GT(x - last, 15.0f);
        }
        last = x;
        e->mPos.x += 10.0f;
    }
}

// A particle outside the depth range records nothing, so the frame issues
// no draw for it (the device would have clipped it all the same).
TEST_F(EffectPicture, ADepthOutsideTheRangeDrawsNothing) {
    uSimpleEffect* e = place(dotList(), {{0, 0, 0, 0}});
    frame();   // the programs
    plat::gfx::clearTrace();
    Picture p = frame();
    const uint32_t inRange = indexedDraws();
    EXPECT_GT(p.litInside({0, 0, int32_t(efxframe::kWidth), int32_t(efxframe::kHeight)}, kDark), 0u);
    EXPECT_GE(inRange, 1u);
    struct Case {
        const char* name;
        float z;
    } const cases[] = {{"beyond the far plane", -1200.0f}, {"inside the near plane", 99.5f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        e->mPos = {0, 0, c.z, 0};
        plat::gfx::clearTrace();
        p = frame();
        EXPECT_EQ(indexedDraws(), inRange - 1);
        EXPECT_EQ(p.litInside({0, 0, int32_t(efxframe::kWidth), int32_t(efxframe::kHeight)}, kDark), 0u);
    }
}

} // namespace
