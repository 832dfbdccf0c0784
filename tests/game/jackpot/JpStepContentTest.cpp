// The JP step game on its written content, loaded through the game's
// loaders: the camera becomes the station's and places the pictures over
// the panels, the lights go on the station's screen, the panels and the
// character show their models, and every window holds the animations the
// game plays (its waits now wait for them). The money stays the ledger's.
#include "content/JackpotLotteryContent.h"
#include "content/JpStepContent.h"
#include "content/ReachContent.h"
#include "engine/app/uScheduler.h"
#include "engine/collision/KxRandom.h"
#include "engine/render/sRender.h"
#include "engine/scene/rMaterial.h"
#include "engine/scene/sCamera.h"
#include "engine/scene/uCamera.h"
#include "game/cabinet/cQdUnitScreenDraw.h"
#include "platform/gfx/TestAdapter.h"
#include "tests/game/jackpot/JpStepRig.h"

#include <gtest/gtest.h>

namespace {

screenrig::Layouts stepContentLayouts() {
    screenrig::Layouts all = content::jpStepLayouts();
    for (auto& l : content::jackpotBonusLayouts())
        if (l.first == "QD/cmn/txt/gui/get_dmg") all.push_back(l);
    return all;
}

struct StepDevice {
    std::unique_ptr<sRender> render = [] {
        plat::gfx::resetAdapter();
        return std::make_unique<sRender>(0x103, 0x600000, 0x200000, 0x80000, sRender::HDR_FLOAT, sRender::AA_NONE, 0x23E);
    }();
    std::unique_ptr<sCamera> cameras{new sCamera};
};

struct StepOnContent : StepDevice, steprig::Game {
    explicit StepOnContent(uint32_t code) : Game(code, stepContentLayouts()) {
        if (!cab.sys->mpScreenDraw) cab.sys->createScreenDraw();
        static const std::vector<content::PartyResource> models = [] {
            std::vector<content::PartyResource> v = content::jpStepResources();
            for (auto* more : {content::partyResources, content::reachResources})
                for (content::PartyResource& r : more()) v.push_back(std::move(r));
            return v;
        }();
        for (const content::PartyResource& r : models)
            if (r.type != &rMaterial::DTI) {
                EXPECT_TRUE(rig.screen.folder.add(r.path, const_cast<KxDTI*>(r.type), r.bytes)) << r.path;
            }
        for (const auto& [path, bytes] : content::jpStepSchedules())
            EXPECT_TRUE(rig.screen.folder.add(path, &rScheduler::DTI, bytes)) << path;
        // Station 1's quarter of the screen, as a drawn frame sets it.
        cameras->getViewport(2).mRegion = {0, 0, 960, 540};
    }
};

bool playsEvery(cUnitGuiEx* gui, std::initializer_list<const char*> names) {
    if (!gui || !gui->isReady()) return false;
    for (const char* n : names)
        if (!gui->findAnimInstance(n)) return false;
    return true;
}

} // namespace

TEST(JpStepContent, TheWallTheCharacterAndTheWindowsShowOnTheStationAndTheGameEnds) {
    gRandom.setSeed(3);
    StepOnContent g(2);
    g.enter();
    ASSERT_TRUE(g.runTo([&] { return g.step() && g.step()->mMainPhase; }, 600));
    cQdUnitSubAreaJpStep* s = g.step();
    const auto* cam = kxCast<uOrthoCamera>(g.cab.sys->mpScreenDraw->getStationCamera(0));
    ASSERT_NE(cam, nullptr);
    EXPECT_FLOAT_EQ(cam->mViewHeight, content::kStepViewHeight);
    for (int32_t i = 1; i < 4; ++i) EXPECT_TRUE((s->mpSchedules[i]->mUnitFlags & cUnit::FLAG_DISP) != 0) << i;
    ASSERT_TRUE(s->mpPlayer && s->mpPlayer->mpModel);
    for (const cQdModelJpStepPanel* p : s->mpPanels) ASSERT_TRUE(p && p->mpModel);
    EXPECT_TRUE(s->mpBackground && s->mpBackground->mpModel);
    // The pictures lie over their panels, inside the station's screen, in
    // the wall's order.
    for (int32_t c = 0; c < 16; ++c) {
        const cQdGuiJpStepPanel* gui = s->mpPanelGuis[c];
        ASSERT_NE(gui, nullptr);
        EXPECT_TRUE(gui->mPosition.x > 0 && gui->mPosition.x < 960 && gui->mPosition.y > 0 && gui->mPosition.y < 540)
            << c << ": " << gui->mPosition.x << ", " << gui->mPosition.y;
        if (c & 3) {
            EXPECT_GT(gui->mPosition.x, s->mpPanelGuis[c - 1]->mPosition.x);
        }
        if (c >= 4) {
            EXPECT_GT(gui->mPosition.y, s->mpPanelGuis[c - 4]->mPosition.y);
        }
    }
    g.order = steprig::payingOrder(s->mKinds);
    ASSERT_TRUE(g.runTo([&] { return g.step() && g.step()->mpPanelGuis[0]->isReady(); }, 600));
    EXPECT_TRUE(playsEvery(g.step()->mpPanelGuis[0], {"i01_turn", "i02_turn", "i01_pair", "i04_pair", "i11_pair"}));
    EXPECT_TRUE(playsEvery(g.step()->mpWindow, {"win_jps_loop"}));
    EXPECT_TRUE(playsEvery(g.step()->mpHint, {"ann_jps_loop"}));
    ASSERT_TRUE(g.runTo([&] { return g.step() && g.step()->mpResult && g.step()->mpResult->mState >= 2; }, 9000));
    const cQdUnitJpStepResult* r = g.step()->mpResult;
    EXPECT_TRUE(playsEvery(r->mpBoard, {"p0_begin", "p0_loop", "p0_end"}));
    EXPECT_TRUE(playsEvery(r->mpItems[0], {"i05_loop", "i05_off"}));
    EXPECT_TRUE(playsEvery(r->mpItems[8], {"i11_loop", "i11_off"}));
    ASSERT_TRUE(g.runToEnd(9000));
    EXPECT_GT(g.creditGain(), 0);
}
