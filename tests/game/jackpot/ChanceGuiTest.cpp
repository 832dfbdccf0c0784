// The windows every chance game shares, stepped frame by frame on the
// cabinet's station managers (no layouts: every wait for an animation's
// end passes at once, so the timings are the windows' own), and the one
// projection from the stage to a station's screen.
#include "tests/game/jackpot/JpStepRig.h"

#include "engine/scene/sCamera.h"
#include "engine/scene/uCamera.h"
#include "game/cabinet/cQdUnitScreenDraw.h"
#include "game/cabinet/cQdUnitStControlPanel.h"
#include "game/chance/cQdUnitChanceGui.h"
#include "game/party/QdPartyLinks.h"
#include "game/shell/cQdSysSystem.h"

#include <gtest/gtest.h>

namespace {

// One frame of a window at the normal 30 frames a second.
template <class T>
void guiFrame(T* gui) {
    gui->mDeltaTime = 1.0f;
    gui->move();
}

// Frames until the window's state is `state` (at most n); -1 if never.
template <class T>
int32_t framesToState(T* gui, int32_t state, int32_t n = 400, bool pressInFirstLoopFrame = false) {
    for (int32_t i = 1; i <= n; ++i) {
        if (pressInFirstLoopFrame && gui->mState == 2)
            if (cQdUnitStControlPanel* p = nQdParty::manager(0)->mControlPanel) p->mButtonA.trigger = 1;
        guiFrame(gui);
        if (cQdUnitStControlPanel* p = nQdParty::manager(0)->mControlPanel) p->mButtonA.trigger = 0;
        if (gui->mState == state) return i;
    }
    return -1;
}

} // namespace

TEST(ChanceGui, TheExplanationLoopsFourSecondsOrUntilTheFirstPressAndKeepsItsLastLook) {
    steprig::Game g;
    for (bool skip : {false, true}) {
        SCOPED_TRACE(skip);
        auto* e = new cQdUnitChanceGuiExplanation(nullptr, 0, true);
        e->start();
        e->play();
        ASSERT_EQ(framesToState(e, 2), 2);   // begin, then the loop
        const int32_t loop = framesToState(e, 3, 400, skip);
        if (skip) {
            EXPECT_EQ(loop, 1);
        } else {
            EXPECT_NEAR(loop, 120, 1);   // 4.0 s of 1/30 s frames
        }
        EXPECT_TRUE(e->isPlaying());
        guiFrame(e);
        EXPECT_FALSE(e->isPlaying());
        EXPECT_EQ(e->mMode, 1);
        EXPECT_TRUE((e->mUnitFlags & cUnit::FLAG_DISP) != 0);   // shown with the end's last frame
        EXPECT_EQ(e->getDrawView(), stationBitMask(0));
        // A cancel of a finished one does nothing; of a running one hides it.
        e->play();
        guiFrame(e);
        e->cancel();
        guiFrame(e);
        EXPECT_FALSE(e->isPlaying());
        EXPECT_FALSE((e->mUnitFlags & cUnit::FLAG_DISP) != 0);
        delete e;
    }
}

TEST(ChanceGui, TimedNoticesRunTheirDisplayTimeOnceAndACaptionEndsItself) {
    steprig::Game g;
    struct Case {
        float seconds;
        int32_t loopFrames;
    };
    for (const Case& c : {Case{2.0f, 60}, Case{0.5f, 15}}) {
        auto* u = new cQdUnitChanceGuiUseMedal(0, c.seconds);
        u->start();
        u->play();
        ASSERT_EQ(framesToState(u, 2), 2);
        EXPECT_NEAR(framesToState(u, 3), c.loopFrames, 1);
        guiFrame(u);
        EXPECT_FALSE(u->isPlaying());
        // Played again, its time has run out: "end" as soon as the loop begins.
        u->play();
        ASSERT_EQ(framesToState(u, 2), 2);
        EXPECT_EQ(framesToState(u, 3), 1);
        delete u;
    }
    auto* t = new cQdUnitChanceGuiTelop(0.0f, -64.0f, 0.0f, nullptr, KxString(""));
    EXPECT_STREQ(t->mPrefix.c_str(), "");
    t->start();
    ASSERT_EQ(framesToState(t, 2), 2);
    EXPECT_NEAR(framesToState(t, 3), 60, 1);
    EXPECT_FLOAT_EQ(t->mPosition.y, -64.0f);
    guiFrame(t);
    EXPECT_EQ(t->getBeFlag(), cUnit::BE_KILL);
    delete t;
    auto* named = new cQdUnitChanceGuiTelop(0.0f, 0.0f, 0.0f, nullptr, KxString("chance"));
    EXPECT_STREQ(named->mPrefix.c_str(), "chance_");
    delete named;
}

TEST(ChanceGui, TheInsertMedalPromptFollowsTheCreditWhileWatched) {
    steprig::Game g;
    auto* p = new cQdUnitChanceGuiMedalisPut(0);
    p->start();
    struct Step {
        bool watch;
        uint16_t credit;
        bool shown;
    };
    const Step steps[] = {{false, 0, false}, {true, 0, true}, {true, 0, true}, {true, 5, false},
                          {true, 0, true},   {false, 0, false}, {true, 11000, false}};
    for (const Step& s : steps) {
        p->setCreditWatch(s.watch);
        g.cab.sat().mCredit[0] = s.credit;
        guiFrame(p);
        EXPECT_EQ((p->mUnitFlags & cUnit::FLAG_DISP) != 0, s.shown) << s.watch << " " << s.credit;
    }
    EXPECT_EQ(g.cab.sat().mCredit[0], cQdUnitSatelliteManager::kCreditCap);
    delete p;
}

// The stage point (60, 150) with the camera's target at (10, 100): at view
// height 500 on a 960 x 540 station screen the scale is 540 / 500.
TEST(ChanceGui, TheProjectionFallsBackToTheScreensCentre) {
    steprig::Game g;
    std::unique_ptr<sCamera> cameras{new sCamera};
    if (!g.cab.sys->mpScreenDraw) g.cab.sys->createScreenDraw();
    cQdUnitScreenDraw* d = g.cab.sys->mpScreenDraw;
    ASSERT_NE(d, nullptr);
    auto* cam = new uOrthoCamera;
    cam->mTargetPos = {10.0f, 100.0f, 0.0f, 0.0f};
    struct Case {
        bool camera;
        float viewHeight, scale;
        rect viewport;
        float x, y;
        bool projected;
    };
    const Case cases[] = {
        {true, 500.0f, 1.0f, {960, 0, 1920, 540}, 534.0f, 216.0f, true},
        {true, 500.0f, 2.0f, {0, 540, 960, 1080}, 588.0f, 162.0f, true},
        {true, 0.0f, 1.0f, {960, 0, 1920, 540}, 480.0f, 270.0f, false},
        {true, -3.0f, 1.0f, {960, 0, 1920, 540}, 480.0f, 270.0f, false},
        {true, 500.0f, 0.0f, {960, 0, 1920, 540}, 480.0f, 270.0f, false},
        {true, 500.0f, 1.0f, {0, 0, 0, 0}, 480.0f, 270.0f, false},
        {false, 500.0f, 1.0f, {960, 0, 1920, 540}, 480.0f, 270.0f, false},
    };
    for (const Case& c : cases) {
        cam->mViewHeight = c.viewHeight;
        cam->mScale = c.scale;
        cameras->getViewport(2).mRegion = c.viewport;
        d->setStationCamera(c.camera ? cam : nullptr, 0);
        float x = -1, y = -1;
        EXPECT_EQ(chanceScreenPoint(0, 60.0f, 150.0f, &x, &y), c.projected) << c.viewHeight;
        EXPECT_FLOAT_EQ(x, c.x) << c.viewHeight << " " << c.scale;
        EXPECT_FLOAT_EQ(y, c.y) << c.viewHeight << " " << c.scale;
        // The medal pop-up takes the same point.
        cQdUnitChanceGuiMedalGet m(0, 15, 60.0f, 150.0f, 0.0f);
        EXPECT_FLOAT_EQ(m.mScreenX, c.x);
        EXPECT_FLOAT_EQ(m.mScreenY, c.y);
    }
    d->setStationCamera(nullptr, 0);
    delete cam;
}
