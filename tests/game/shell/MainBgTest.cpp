// The main area's backgrounds on the main area's content: the station
// cameras, the background each station shows with its nodes' views, the
// chance stage's cameras by game, and what a hidden station's viewport
// keeps.
#include "engine/app/uScheduler.h"
#include "engine/scene/sCamera.h"
#include "engine/scene/uCamera.h"
#include "game/cabinet/cQdUnitScreenDraw.h"
#include "game/reel/cQdUnitModelReelDokan.h"
#include "game/shell/cQdUnitMainBgManager.h"
#include "game/shell/cQdUnitSubAreaBase.h"
#include "tests/game/shell/MainAreaRig.h"

namespace {

using mainrig::MainRig;

// Runs the rig's main area with a screen draw of its own attached, so that the tests can ask the
// background manager for a station's background and read the result back from two sides: the draw
// views on the background nodes and the camera in the station's viewport. Members are destroyed in
// reverse order, so the draw goes before the rig, and the viewports go last.
struct Backgrounds : testing::Test {
    sCamera cameras;   // the viewports the screen draw hands cameras to
    MainRig rig;
    std::unique_ptr<cQdUnitScreenDraw> draw{new cQdUnitScreenDraw};
    cQdUnitMainBgManager* bg = nullptr;

    void SetUp() override {
        // Attached before play(), because the games show their backgrounds as they start and the
        // first test expects the viewports to be filled by then.
        rig.cab.sys->mpScreenDraw = draw.get();
        ASSERT_TRUE(rig.play());
        bg = rig.main()->mpBgManager;
        ASSERT_NE(bg, nullptr);
        ASSERT_EQ(bg->mReady, 1);
        ASSERT_TRUE(bg->mpReelBg && bg->mpFeverBg && bg->mpChanceBg);
    }
    void TearDown() override {
        // The areas are reset and the units updated while the screen draw is still attached. The
        // pointer is cleared afterwards, since the rig outlives the draw.
        rig.areas->reset();
        rig.cab.units.update();
        rig.cab.sys->mpScreenDraw = nullptr;
        // Empties viewports 2 to 5, so that none keeps pointing at a camera from this test's rig.
        for (uint32_t s = 0; s < 4; ++s) cameras.setViewportCamera(int(2 + s), nullptr);
    }
    uCamera* viewport(uint32_t s) const { return draw->getStationCamera(s); }
};

TEST_F(Backgrounds, EachStationHasItsFixedCameraOnItsHalfOfTheStage) {
    for (uint32_t s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        uOrthoCamera* cam = bg->mpStationCamera[s];
        ASSERT_NE(cam, nullptr);
        // Stations 0 and 2 share the left x, 1 and 3 the right. Position and target have the same
        // x, so the camera isn't turned sideways.
        const float x = s == 0 || s == 2 ? -115.5f : 115.5f;
        EXPECT_EQ(cam->mCameraPos.x, x);
        EXPECT_EQ(cam->mCameraPos.y, 52.0f);
        EXPECT_EQ(cam->mCameraPos.z, 1000.0f);
        EXPECT_EQ(cam->mTargetPos.x, x);
        EXPECT_EQ(cam->mTargetPos.z, 0.0f);
        // Current from the start; the viewport gets it once a game shows a
        // background, as the reel game does at its start.
        EXPECT_EQ(bg->mpCurrentCamera[s], cam);
        EXPECT_EQ(viewport(s), cam);
        // Emptied first, so that the next check can only pass if showing the background hands the
        // camera over again.
        draw->setStationCamera(nullptr, s);
        bg->showStationReelBg(s);
        EXPECT_EQ(viewport(s), cam);
    }
}

TEST_F(Backgrounds, TheShownBackgroundPutsItsNodesOnTheStationsViews) {
    cQdUnitReelBg* reel = bg->mpReelBg;
    cQdUnitFeverBg* fever = bg->mpFeverBg;
    // Returns the bits that all the nodes share and the bits that at least one has, skipping null
    // entries. Views 0b0011 and 0b0110 give 0b0010 and 0b0111. A first equal to a mask proves that
    // no node lacks those stations; a second of 0 proves that no node is shown anywhere.
    auto views = [](cUnit* const* nodes, uint32_t n) {
        uint32_t all = 0xFFFFFFFFu, any = 0;
        for (uint32_t i = 0; i < n; ++i) {
            if (!nodes[i]) continue;
            all &= nodes[i]->getDrawView();
            any |= nodes[i]->getDrawView();
        }
        return std::make_pair(all, any);
    };
    const uint32_t everyone = stationBitMask(0) | stationBitMask(1) | stationBitMask(2) | stationBitMask(3);
    // The reel games showed theirs at their start; hidden, no station shows anything.
    EXPECT_EQ(views(reel->mpStageNode, 1).first, everyone);
    for (uint32_t s = 0; s < 4; ++s) bg->hideStationBg(s);
    EXPECT_EQ(views(reel->mpStageNode, 1).second, 0u);
    EXPECT_EQ(views(reel->mpLightNode, cQdUnitReelBg::kLightNodes).second, 0u);
    for (uint32_t s = 0; s < 4; ++s) bg->showStationReelBg(s);
    EXPECT_EQ(views(reel->mpStageNode, 1).first, everyone);
    EXPECT_EQ(views(reel->mpLightNode, cQdUnitReelBg::kLightNodes).first, everyone);
    EXPECT_EQ(views(fever->mpNode, cQdUnitFeverBg::kNodes).second, 0u);

    bg->showStationFeverBg(1);
    const uint32_t others = everyone & ~stationBitMask(1);
    EXPECT_EQ(views(reel->mpLightNode, cQdUnitReelBg::kLightNodes).second, others);
    // Both halves equal to one bit means that each fever node is on station 1 and on no other.
    EXPECT_EQ(views(fever->mpNode, cQdUnitFeverBg::kNodes).first, stationBitMask(1));
    EXPECT_EQ(views(fever->mpNode, cQdUnitFeverBg::kNodes).second, stationBitMask(1));
    EXPECT_EQ(bg->mpCurrentCamera[1], bg->mpStationCamera[1]);

    bg->showStationReelBg(1);
    EXPECT_EQ(views(reel->mpLightNode, cQdUnitReelBg::kLightNodes).first, everyone);
    EXPECT_EQ(views(fever->mpNode, cQdUnitFeverBg::kNodes).second, 0u);
}

// One row of the table: the game number given to the manager and the first index into mpCameraNode
// expected for it.
struct ChanceCamera {
    uint32_t game;
    int32_t pair;   // -1: the chance stage brings no camera
};

TEST_F(Backgrounds, TheChanceStageCameraFollowsTheGameAndTheStationsSide) {
    cQdUnitChanceBg* chance = bg->mpChanceBg;
    const ChanceCamera table[] = {
        {8, cQdUnitChanceBg::CAM_PROPELLER}, {9, cQdUnitChanceBg::CAM_CHANCE},   {11, cQdUnitChanceBg::CAM_CHANCE},
        {12, cQdUnitChanceBg::CAM_DOUBLEUP}, {10, -1},                          {7, -1},
    };
    for (const ChanceCamera& c : table) {
        // Every row starts from the reel background. The stations share one pipe node, so without
        // this game 10 would find it still shown for the stations that game 12 left on it.
        for (uint32_t s = 0; s < 4; ++s) bg->showStationReelBg(s);
        for (uint32_t s = 0; s < 4; ++s) {
            SCOPED_TRACE(testing::Message() << "game " << c.game << " station " << s);
            uCamera* before = viewport(s);
            bg->showStationChanceBg(s, c.game);
            // Picks the camera of the pair by the station's side: station 3 in game 12 expects
            // mpCameraNode[CAM_DOUBLEUP][1].
            const uint32_t side = s == 0 || s == 2 ? 0 : 1;
            if (c.pair < 0) {
                EXPECT_EQ(bg->mpCurrentCamera[s], nullptr);
                EXPECT_EQ(viewport(s), before);   // the viewport keeps its camera
                EXPECT_FALSE(chance->mpPipe->getDrawView() & stationBitMask(s));
                EXPECT_FALSE(chance->mpPipe->mUnitFlags & cUnit::FLAG_DISP);
            } else {
                cUnit* node = chance->mpCameraNode[c.pair][side];
                ASSERT_NE(node, nullptr);
                EXPECT_EQ(bg->mpCurrentCamera[s], node);
                EXPECT_EQ(viewport(s), node);
                EXPECT_TRUE(chance->mpPipe->getDrawView() & stationBitMask(s));
                EXPECT_TRUE(chance->mpPipe->mUnitFlags & cUnit::FLAG_DISP);
            }
            // Checked for every row: even a game without a chance camera swaps the reel lights for
            // the chance lights on this station.
            EXPECT_EQ(chance->mpLightNode[0]->getDrawView() & stationBitMask(s), stationBitMask(s));
            EXPECT_EQ(bg->mpReelBg->mpLightNode[0]->getDrawView() & stationBitMask(s), 0u);
        }
    }
}

TEST_F(Backgrounds, AHiddenStationShowsNoBackgroundAndItsViewportKeepsItsCamera) {
    for (uint32_t s = 0; s < 4; ++s) bg->showStationReelBg(s);
    // Game 12 brings its own camera, so the viewport holds a chance camera when the station is
    // hidden.
    bg->showStationChanceBg(2, 12);
    uCamera* shown = viewport(2);
    ASSERT_NE(shown, nullptr);
    bg->hideStationBg(2);
    EXPECT_EQ(bg->mpCurrentCamera[2], nullptr);
    EXPECT_EQ(viewport(2), shown);
    const uint32_t bit = stationBitMask(2);
    // All three backgrounds are checked, not just the chance stage shown last. These loops use
    // each entry without a null check, so the arrays must be full.
    for (cUnit* n : bg->mpReelBg->mpLightNode) EXPECT_EQ(n->getDrawView() & bit, 0u);
    for (cUnit* n : bg->mpFeverBg->mpNode) EXPECT_EQ(n->getDrawView() & bit, 0u);
    for (cUnit* n : bg->mpChanceBg->mpLightNode) EXPECT_EQ(n->getDrawView() & bit, 0u);
    // The other stations keep theirs.
    EXPECT_EQ(bg->mpReelBg->mpLightNode[0]->getDrawView() & stationBitMask(3), stationBitMask(3));
}

} // namespace
