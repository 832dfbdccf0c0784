// The screen and draw units: the camera viewports they set up, the camera
// accessors, and the quads of the centre and the station quarters as the
// primitive recorder receives them.
#include "engine/app/sUnit.h"
#include "engine/render/rTexture.h"
#include "engine/scene/sCamera.h"
#include "engine/scene/uCamera.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/cabinet/cQdUnitScreenDraw.h"
#include "game/shell/cHvtUnitDispString.h"
#include "game/shell/cQdSysSystem.h"
#include "game/testmenu/cQdUnitTest.h"
#include "tests/support/PrimQuads.h"

#include <gtest/gtest.h>

namespace {

struct ScreenDraw : testing::Test {
    sUnit units{32, 32};
    sCamera camera;
    primtest::Recorder rec;
    cQdUnitScreenDraw* screen = nullptr;
    void SetUp() override {
        rec.context.setViewport({0, 0, 1920, 1080});
        screen = new cQdUnitScreenDraw;
        units.addUnit(1, screen, nullptr);
        units.update();   // starts it: it makes its sub-units, which start in the same walk
    }
    void TearDown() override {
        units.removeUnit(screen);
        delete screen;
        // The sub-units stay linked after the screen is deleted, so the lines are emptied here.
        // The first unit is read afresh each time round, because the previous one has just been
        // deleted and its links are gone with it.
        for (uint32_t i = 0; i < units.getLineCount(); ++i)
            while (cUnit* u = units.getMoveLine(i)->getFirst()) {
                units.removeUnit(u);
                delete u;
            }
    }
    // A scene texture held by a draw unit (its reference) and by the test.
    static rSceneTexture* target() {
        auto* t = new rSceneTexture;
        // The inverses turn pixels into texture coordinates: 960 / 1920 and 540 / 1080 both give
        // 0.5, the quarter borders the tests expect.
        t->mInvWidth = 1.0f / 1920.0f;
        t->mInvHeight = 1.0f / 1080.0f;
        return t;
    }
    // The recorder is restarted first, so the quads returned belong to this one draw. Calling draw
    // directly bypasses the manager's walk: the units produce quads here although FLAG_DRAW is
    // still clear after their start.
    std::vector<primtest::Quad> drawIn(cUnit* u, uint8_t view) {
        rec.restart();
        rec.context.mView = view;
        u->draw(&rec.context);
        return rec.quads();
    }
};

TEST_F(ScreenDraw, StartSetsTheViewportTableAndMakesItsUnits) {
    struct Row {
        uint8_t mode, priority;
        bool visible;
    } const table[6] = {{0, 6, true}, {0, 5, false}, {7, 4, false}, {9, 4, false}, {8, 4, false}, {6, 4, false}};
    // The row number is the viewport number: 0 the whole screen, 1 the centre, 2 to 5 the stations
    // 0 to 3. After the start just viewport 0 is visible.
    for (uint32_t i = 0; i < 6; ++i) {
        const sCamera::Viewport& v = camera.getViewport(i);
        EXPECT_EQ(v.mMode, table[i].mode) << i;
        EXPECT_EQ(v.mPriority, table[i].priority) << i;
        EXPECT_EQ(v.mVisible, table[i].visible) << i;
        EXPECT_EQ(v.mpSceneTexture, nullptr) << i;
    }
    EXPECT_EQ(camera.mBlankColor.a, 0xFF);
    EXPECT_EQ(camera.mBGColor.r + camera.mBGColor.g + camera.mBGColor.b, 0);
    EXPECT_EQ(camera.mBGColor.a, 0xFF);
    ASSERT_NE(screen->mpCamera, nullptr);
    EXPECT_EQ(camera.getViewport(0).mpCamera, screen->mpCamera);
    EXPECT_EQ(screen->mpCamera->getMoveLine(), 1u);

    ASSERT_NE(screen->mpCenterText, nullptr);
    EXPECT_EQ(screen->mpCenterText->getDrawView(), 1u);
    EXPECT_EQ(screen->mpCenterText->getMoveLine(), 29u);
    // A view value is a bit mask: station s has bit s + 2, the number of its viewport, so station
    // 3 gives 1 << 5 = 32.
    const uint32_t views[4] = {4, 8, 16, 32};
    for (uint32_t s = 0; s < 4; ++s) {
        ASSERT_NE(screen->mpStationText[s], nullptr);
        EXPECT_EQ(screen->mpStationText[s]->getDrawView(), views[s]);
        EXPECT_EQ(screen->mpStationText[s]->getMoveLine(), 29u);
    }
    cQdUnitSatelliteDraw* sat = screen->mpSatelliteDraw;
    cQdUnitCenterDraw* centre = screen->mpCenterDraw;
    ASSERT_NE(sat, nullptr);
    ASSERT_NE(centre, nullptr);
    EXPECT_EQ(sat->getMoveLine(), 1u);
    // 0x101 is bit 0, the normal picture, and bit 8, the view in which a station in test mode is
    // drawn.
    EXPECT_EQ(sat->getDrawView(), 0x101u);
    EXPECT_EQ(sat->mDrawViewIndex, 0);
    EXPECT_EQ(centre->getDrawView(), 1u);
    for (cUnit* u : {static_cast<cUnit*>(sat), static_cast<cUnit*>(centre)}) {
        EXPECT_EQ(u->mUnitFlags & cUnit::FLAG_DRAW, 0u);
        EXPECT_NE(u->mUnitFlags & cUnit::FLAG_FIX, 0u);
        EXPECT_EQ(u->mDrawMode, 1u);
    }
    EXPECT_EQ(screen->getDrawView(), 0u);
    EXPECT_EQ(screen->mGameScreen, 0);
}

TEST_F(ScreenDraw, CameraAccessorsAndTheirOutOfRangeStations) {
    uOrthoCamera a, b, c;
    // Station n lives in viewport n + 2, so 0 and 3 reach viewports 2 and 5. Out of range, the
    // setter ignores the call while the getter falls back to the first station's camera.
    screen->setStationCamera(&a, 0);
    screen->setStationCamera(&b, 3);
    screen->setStationCamera(&c, 4);   // no such station: nothing changes
    EXPECT_EQ(camera.getViewport(2).mpCamera, &a);
    EXPECT_EQ(camera.getViewport(5).mpCamera, &b);
    EXPECT_EQ(screen->getStationCamera(3), &b);
    EXPECT_EQ(screen->getStationCamera(7), &a);   // station 1's
    screen->setCenterCamera(&c);
    EXPECT_EQ(camera.getViewport(1).mpCamera, &c);
    camera.getViewport(0).mRegion = {0, 0, 1920, 1080};
    camera.getViewport(3).mRegion = {960, 540, 1920, 1080};
    rect r{};
    screen->getStationViewRect(&r, 1);
    EXPECT_EQ(r.left, 960);
    EXPECT_EQ(r.bottom, 1080);
    // For an unknown station the rectangle matches the region given to viewport 0 above, not the
    // one of station 1 still in r.
    screen->getStationViewRect(&r, 7);
    EXPECT_EQ(r.left, 0);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(r.right, 1920);
    screen->setViewportMode(4, 3);
    EXPECT_EQ(camera.getViewport(4).mMode, 3);
    // The cameras a, b and c are locals, while the camera system belongs to the fixture and
    // outlives them, so viewports 1 to 5 must let go of them before the test ends.
    for (uint32_t i = 1; i < 6; ++i) camera.setViewportCamera(int(i), nullptr);

    // The system reaches the station cameras through the screen draw.
    cQdSysSystem system;
    EXPECT_EQ(system.getStationCamera(0), nullptr);
    system.mpScreenDraw = screen;
    screen->setStationCamera(&a, 1);
    EXPECT_EQ(system.getStationCamera(1), &a);
    // Unlike the screen's own getter, the system answers null for a station out of range, with no
    // fallback.
    EXPECT_EQ(system.getStationCamera(4), nullptr);
    system.mpScreenDraw = nullptr;
    // Station 1 was given a again after the clearing loop, so its viewport, 1 + 2 = 3, has to be
    // cleared once more.
    camera.setViewportCamera(3, nullptr);
}

TEST_F(ScreenDraw, TheSharedTargetGoesToTheStationViewportsAndBack) {
    cQdUnitSatelliteDraw* sat = screen->mpSatelliteDraw;
    rSceneTexture* t = target();
    t->addRef();   // the test's own
    // A plain assignment adds no reference: the unit takes over the one the texture was created
    // with.
    sat->mpSceneTexture = t;
    sat->setSharedTarget(true);
    EXPECT_TRUE(sat->mSharedTarget);
    EXPECT_NE(sat->mUnitFlags & cUnit::FLAG_DRAW, 0u);
    for (uint32_t i = 2; i <= 5; ++i) {
        EXPECT_EQ(camera.getViewport(i).mpSceneTexture, t) << i;
        EXPECT_TRUE(camera.getViewport(i).mVisible) << i;
    }
    // One reference of the unit, one of the test and one for each of the four station viewports
    // make 6. Switching the target off must give back exactly the four, leaving 2.
    EXPECT_EQ(t->getRefCount(), 6);
    EXPECT_EQ(camera.getViewport(1).mpSceneTexture, nullptr);
    sat->setSharedTarget(false);
    EXPECT_EQ(sat->mUnitFlags & cUnit::FLAG_DRAW, 0u);
    for (uint32_t i = 2; i <= 5; ++i) {
        EXPECT_EQ(camera.getViewport(i).mpSceneTexture, nullptr) << i;
        EXPECT_FALSE(camera.getViewport(i).mVisible) << i;
    }
    EXPECT_EQ(t->getRefCount(), 2);
    sat->setDrawView(true);
    // The centre view swaps bit 0 for bit 1 and keeps bit 8, so 0x101 becomes 0x102.
    EXPECT_EQ(sat->getDrawView(), 0x102u);
    EXPECT_EQ(sat->mDrawViewIndex, 1);
    EXPECT_TRUE(sat->mCenterView);
    t->release();
}

TEST_F(ScreenDraw, TheCentreQuadCoversTheViewAndTurnsWithReverse) {
    cQdUnitCenterDraw* centre = screen->mpCenterDraw;
    EXPECT_TRUE(drawIn(centre, 0).empty());   // no render target: nothing to show
    centre->mpSceneTexture = target();
    rTexture* mask = new rTexture;
    for (bool reverse : {false, true}) {
        centre->mReverse = reverse;
        // The cast gives both list elements the same pointer type, without which the loop's list
        // could not be deduced.
        for (rTexture* m : {static_cast<rTexture*>(nullptr), mask}) {
            centre->mpMaskTexture = m;
            const auto q = drawIn(centre, 0);
            ASSERT_EQ(q.size(), 1u);
            EXPECT_EQ(q[0].pass, 16u);
            EXPECT_EQ(q[0].depth(), 32766u);
            EXPECT_EQ(q[0].left(), 0.0f);
            EXPECT_EQ(q[0].top(), 0.0f);
            EXPECT_EQ(q[0].width(), 1920.0f);
            EXPECT_EQ(q[0].height(), 1080.0f);
            for (int i = 0; i < 4; ++i) EXPECT_EQ(q[0].v[i].mColor, 0xFFFFFFFFu);
            // Corners top-left, top-right, bottom-left, bottom-right.
            const float u[2][4] = {{0, 1, 0, 1}, {1, 0, 1, 0}}, v[2][4] = {{0, 0, 1, 1}, {1, 1, 0, 0}};
            for (int i = 0; i < 4; ++i) {
                // Reverse flips u and v together, which is a half turn and not a mirror image: the
                // top-left corner reads (1, 1) instead of (0, 0).
                EXPECT_EQ(q[0].u(i), u[reverse][i]) << reverse << i;
                EXPECT_EQ(q[0].t(i), v[reverse][i]) << reverse << i;
            }
            const PrimTexEntry* e = rec.texEntry(q[0].texHandle());
            ASSERT_NE(e, nullptr);
            // A mask adds 16 to the flags, 1 + 16 = 17, and takes reference slot 3; the scene
            // stays in slot 0.
            EXPECT_EQ(e->mFlags, m ? 17u : 1u);
            EXPECT_EQ(e->mpRef[0], centre->mpSceneTexture);
            EXPECT_EQ(e->mpRef[3], m);
        }
    }
    centre->mpMaskTexture = mask;   // released by the unit
}

// Station quarters against the table: screen quarter (reverse off) and the
// texture quarter; stations 3 and 4 turned by 180 degrees.
struct QuarterCase {
    // x0 and y0 are the quarter's top-left pixel on a 1920 x 1080 view, u0 and v0 the same corner
    // in the texture. Each station shows the texture quarter that matches its upright place: 960
    // goes with 0.5.
    float x0, y0, u0, v0;
    bool turned;
};
constexpr QuarterCase kQuarters[4] = {
    {0, 540, 0, 0.5f, false}, {960, 540, 0.5f, 0.5f, false}, {960, 0, 0.5f, 0, true}, {0, 0, 0, 0, true}};

void expectQuarter(const primtest::Quad& q, float x0, float y0, float u0, float v0, bool turned, const char* what) {
    EXPECT_EQ(q.left(), x0) << what;
    EXPECT_EQ(q.top(), y0) << what;
    EXPECT_EQ(q.width(), 960.0f) << what;
    EXPECT_EQ(q.height(), 540.0f) << what;
    const float lo = u0, hi = u0 + 0.5f, top = v0, bottom = v0 + 0.5f;
    const float us[4] = {lo, hi, lo, hi}, vs[4] = {top, top, bottom, bottom};
    for (int i = 0; i < 4; ++i) {
        // Corners run top-left, top-right, bottom-left, bottom-right, so 3 - i is the opposite
        // one. For the third station, with u0 0.5 and v0 0, corner 0 must read u 1 and v 0.5.
        const int k = turned ? 3 - i : i;   // a half turn swaps opposite corners
        EXPECT_EQ(q.u(i), us[k]) << what << " corner " << i;
        EXPECT_EQ(q.t(i), vs[k]) << what << " corner " << i;
    }
}

TEST_F(ScreenDraw, StationQuartersWithTheirHalfTurnsAndTheReverseFlag) {
    cQdUnitSatelliteDraw* sat = screen->mpSatelliteDraw;
    sat->mpSceneTexture = target();
    auto q = drawIn(sat, 0);
    ASSERT_EQ(q.size(), 4u);
    for (int s = 0; s < 4; ++s) {
        const QuarterCase& c = kQuarters[s];
        expectQuarter(q[s], c.x0, c.y0, c.u0, c.v0, c.turned, "upright");
        EXPECT_EQ(q[s].pass, 16u);
        EXPECT_EQ(q[s].depth(), 32766u);
    }
    // Reverse: each station to the opposite quarter, turned with it.
    sat->mReverse = true;
    q = drawIn(sat, 0);
    ASSERT_EQ(q.size(), 4u);
    for (int s = 0; s < 4; ++s) {
        const QuarterCase& c = kQuarters[s];
        // The quarter is mirrored through the screen centre: station 0 moves from (0, 540) to
        // (960, 0). Its texture quarter stays the same, and the turn is inverted, so stations that
        // were turned now stand upright.
        expectQuarter(q[s], 960 - c.x0, 540 - c.y0, c.u0, c.v0, !c.turned, "reversed");
    }
    // Other views draw nothing; in the centre view the recorder is type 11.
    EXPECT_TRUE(drawIn(sat, 1).empty());
    sat->setDrawView(true);
    // Moving to the centre view takes the picture out of view 0; it is not drawn in both.
    EXPECT_TRUE(drawIn(sat, 0).empty());
    q = drawIn(sat, 1);
    ASSERT_EQ(q.size(), 4u);
    EXPECT_EQ(q[0].pass, 11u);
}

TEST_F(ScreenDraw, AStationInTestModeLeavesTheSharedPictureForViewEight) {
    cQdSysSystem system;
    auto* manager = new cQdUnitSatelliteManager(2);
    // The draw unit is never handed the manager: it finds the station's test state through the
    // system, so the system must exist before the draw.
    system.mpSatelliteManager[2] = manager;
    auto* test = new cQdUnitTest(2);
    manager->mTestUnit = test;
    test->mTestActive = true;
    cQdUnitSatelliteDraw* sat = screen->mpSatelliteDraw;
    sat->mpSceneTexture = target();
    sat->mReverse = true;
    auto q = drawIn(sat, 0);
    ASSERT_EQ(q.size(), 3u);   // station 3 is missing from the shared picture
    q = drawIn(sat, 8);
    ASSERT_EQ(q.size(), 1u);   // and shows upright in view 8, reverse or not
    expectQuarter(q[0], kQuarters[2].x0, kQuarters[2].y0, kQuarters[2].u0, kQuarters[2].v0, kQuarters[2].turned,
                  "test mode");
    test->mTestActive = false;
    // The state is read at each draw, so clearing the flag is enough to bring the station back
    // into the shared picture and empty view 8.
    EXPECT_EQ(drawIn(sat, 0).size(), 4u);
    EXPECT_TRUE(drawIn(sat, 8).empty());
    // The manager must forget the test unit before it is deleted, or it would keep a dangling
    // pointer.
    manager->mTestUnit = nullptr;
    delete test;
}

} // namespace
