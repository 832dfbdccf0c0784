// The reel fade on its own: the alpha of each darkening and lightening
// frame at several frame lengths, the done flag and the states, the
// covered rectangle of the station camera's view, and the frames in which
// there is no view to cover (the steps go on, nothing is drawn).
#include "engine/app/sMain.h"
#include "engine/scene/sCamera.h"
#include "engine/scene/uCamera.h"
#include "game/cabinet/cQdUnitScreenDraw.h"
#include "game/reel/cQdUnitReelFade.h"
#include "game/shell/cQdSysSystem.h"
#include "tests/support/PrimQuads.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

struct Fade : testing::Test {
    std::unique_ptr<sMain> main = std::make_unique<sMain>();
    sCamera cameras;
    std::unique_ptr<cQdSysSystem> sys = std::make_unique<cQdSysSystem>();
    std::unique_ptr<cQdUnitScreenDraw> screen = std::make_unique<cQdUnitScreenDraw>();
    uOrthoCamera cam;
    primtest::Recorder rec;
    void SetUp() override {
        main->mDeltaTime = 1.0f;
        sys->mpScreenDraw = screen.get();
        cam.mViewHeight = 260.0f;
        cam.mScale = 2.0f;
        cam.mTargetPos = {-100.0f, 60.0f, 0.0f, 0.0f};
        for (uint32_t s = 0; s < 4; ++s) {
            cameras.setViewportCamera(int(2 + s), &cam);
            cameras.getViewport(2 + s).mRegion = {0, 0, 960, 540};
        }
    }
    void TearDown() override {
        for (uint32_t s = 0; s < 4; ++s) cameras.setViewportCamera(int(2 + s), nullptr);
        sys->mpScreenDraw = nullptr;
    }
    // One frame's draw: the alpha of the quad it recorded, -1 for none.
    int32_t frame(cQdUnitReelFade& f) {
        rec.restart();
        f.draw(&rec.context);
        const std::vector<primtest::Quad> q = rec.quads();
        if (q.empty()) return -1;
        EXPECT_EQ(q.size(), 1u);
        return int32_t(q[0].v[0].mColor >> 24);
    }
};

#include "tests/game/reel/fade_golden.inc"

TEST_F(Fade, DarkeningAndLighteningStepTheirAlphaByTheFramesLengthAndSetDone) {
    for (const FadeGolden& c : kFadeGolden) {
        SCOPED_TRACE(c.name);
        cQdUnitReelFade f(1);
        EXPECT_EQ(frame(f), -1);
        const std::vector<int32_t>& want = c.alphas;
        if (c.lighten) {
            ASSERT_FALSE(f.startLighten());
            ASSERT_TRUE(f.startDarken());
            for (int32_t n = 0; n < 20 && !f.m_bFadeDone; ++n) frame(f);
            ASSERT_EQ(f.m_iFadeState, cQdUnitReelFade::FADE_DARK);
            EXPECT_EQ(frame(f), 180);
            EXPECT_FALSE(f.startDarken());
            main->mDeltaTime = c.dt;
            ASSERT_TRUE(f.startLighten());
        } else {
            main->mDeltaTime = c.dt;
            ASSERT_TRUE(f.startDarken());
        }
        EXPECT_EQ(f.m_bFadeDone, 0);
        for (size_t n = 0; n < want.size(); ++n) {
            SCOPED_TRACE(n);
            ASSERT_EQ(f.m_bFadeDone, 0);
            EXPECT_EQ(frame(f), want[n]);
        }
        EXPECT_EQ(f.m_bFadeDone, 1);
        EXPECT_EQ(f.m_fFadeTime, 20.0f);
        EXPECT_EQ(f.m_iFadeState, c.lighten ? cQdUnitReelFade::FADE_IDLE : cQdUnitReelFade::FADE_DARK);
        // Dark stays at 180; idle draws nothing from the next frame.
        EXPECT_EQ(frame(f), c.lighten ? -1 : 180);
        main->mDeltaTime = 1.0f;
    }
}

// The covered area is what the camera shows: 130 units high around its
// target for a view height of 260 at scale 2, whatever the viewport's size.
TEST_F(Fade, TheQuadCoversTheStationCamerasViewInBlackBehindTheReels) {
    struct View {
        rect region;
        float halfWidth;
    };
    const View views[] = {{{0, 0, 960, 540}, 65.0f * 960.0f / 540.0f},
                          {{960, 540, 1920, 1080}, 65.0f * 960.0f / 540.0f},
                          {{100, 20, 140, 60}, 65.0f},
                          {{0, 0, 1, 1000}, 65.0f / 1000.0f}};
    for (const View& v : views) {
        SCOPED_TRACE(v.region.right);
        cameras.getViewport(4).mRegion = v.region;
        cQdUnitReelFade f(2);
        f.startDarken();
        rec.restart();
        f.draw(&rec.context);
        const std::vector<primtest::Quad> q = rec.quads();
        ASSERT_EQ(q.size(), 1u);
        const float x[4] = {-100.0f - v.halfWidth, -100.0f + v.halfWidth, -100.0f - v.halfWidth, -100.0f + v.halfWidth};
        const float y[4] = {125.0f, 125.0f, -5.0f, -5.0f};
        for (int i = 0; i < 4; ++i) {
            SCOPED_TRACE(i);
            EXPECT_NEAR(q[0].v[i].mX, x[i], 1e-3f);
            EXPECT_NEAR(q[0].v[i].mY, y[i], 1e-3f);
            EXPECT_EQ(q[0].v[i].mZ, -110.0f);
            EXPECT_EQ(q[0].v[i].mColor, 9u << 24);
            EXPECT_EQ(q[0].v[i].mU, 0);
            EXPECT_EQ(q[0].v[i].mV, 0);
        }
        EXPECT_EQ(q[0].pass, 16u);
        EXPECT_EQ(q[0].texHandle(), 0u);
    }
}

// No screen unit, no camera, a station outside 0-3 or a flat viewport:
// nothing is drawn, and the fade still ends its step on time.
TEST_F(Fade, WithoutAViewToCoverNothingIsDrawnAndTheStepsGoOn) {
    struct Case {
        const char* name;
        int32_t station;
        void (*spoil)(Fade&);
    };
    const Case cases[] = {
        {"no screen unit", 0, [](Fade& t) { t.sys->mpScreenDraw = nullptr; }},
        {"no camera", 1, [](Fade& t) { t.cameras.setViewportCamera(3, nullptr); }},
        {"station 4", 4, [](Fade&) {}},
        {"station -1", -1, [](Fade&) {}},
        {"zero height", 3, [](Fade& t) { t.cameras.getViewport(5).mRegion = {0, 100, 960, 100}; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        c.spoil(*this);
        cQdUnitReelFade f(c.station);
        ASSERT_TRUE(f.startDarken());
        for (int32_t n = 1; n <= 20; ++n) {
            EXPECT_EQ(f.m_bFadeDone, 0);
            EXPECT_EQ(frame(f), -1);
        }
        EXPECT_EQ(f.m_bFadeDone, 1);
        EXPECT_EQ(f.m_iFadeState, cQdUnitReelFade::FADE_DARK);
        ASSERT_TRUE(f.startLighten());
        for (int32_t n = 1; n <= 20; ++n) frame(f);
        EXPECT_EQ(f.m_iFadeState, cQdUnitReelFade::FADE_IDLE);
        EXPECT_EQ(f.m_bFadeDone, 1);
    }
}

// Made through its type record it waits idle, drawing nothing.
TEST_F(Fade, OneMadeByItsRecordStartsIdle) {
    cQdUnitReelFade f;
    EXPECT_EQ(f.m_iFadeState, cQdUnitReelFade::FADE_IDLE);
    EXPECT_EQ(f.m_bFadeDone, 0);
    EXPECT_EQ(frame(f), -1);
    EXPECT_EQ(f.getDTI(), &cQdUnitReelFade::DTI);
    EXPECT_EQ(cQdUnitReelFade::DTI.getParent(), &cUnit::DTI);
}

} // namespace
