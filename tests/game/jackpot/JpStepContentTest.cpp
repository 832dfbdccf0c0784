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
#include "engine/gui/cGUIInstance.h"
#include "engine/gui/cGUIObj2D.h"
#include "engine/gui/cGUIObject.h"
#include "engine/render/sRender.h"
#include "engine/scene/rMaterial.h"
#include "engine/scene/sCamera.h"
#include "engine/scene/uCamera.h"
#include "game/cabinet/cQdUnitScreenDraw.h"
#include "game/chance/cQdUnitChanceGui.h"
#include "game/shell/cHvtSysUtility.h"
#include "platform/gfx/TestAdapter.h"
#include "tests/game/jackpot/JpStepRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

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

// Where an animation of a written layout draws on its screen: the boxes
// of its panels (polygons) and of its pictures (glyphs and figures), each
// placed through its parents' positions and scales.
struct Extent {
    float x0 = 1e9f, y0 = 1e9f, x1 = -1e9f, y1 = -1e9f;
    void add(float ax, float ay, float bx, float by) {
        x0 = std::min(x0, ax), y0 = std::min(y0, ay), x1 = std::max(x1, bx), y1 = std::max(y1, by);
    }
    Extent at(float x, float y) const { return {x0 + x, y0 + y, x1 + x, y1 + y}; }
    bool within(const Extent& o) const { return x0 >= o.x0 && y0 >= o.y0 && x1 <= o.x1 && y1 <= o.y1; }
    bool meets(const Extent& o) const { return x0 < o.x1 && o.x0 < x1 && y0 < o.y1 && o.y0 < y1; }
};
float floatTrack(const content::GuiObject& o, const char* name, float none) {
    for (const content::GuiTrack& t : o.tracks)
        if (t.name == name && !t.words.empty()) {
            float v;
            std::memcpy(&v, &t.words[0], 4);
            return v;
        }
    return none;
}
void walk(const std::vector<content::GuiObject>& objects, int32_t i, float x, float y, float scale, Extent& panels,
          Extent& pictures) {
    for (; i >= 0 && size_t(i) < objects.size(); i = objects[size_t(i)].next) {
        const content::GuiObject& o = objects[size_t(i)];
        const float ox = x + scale * floatTrack(o, "PosX", 0), oy = y + scale * floatTrack(o, "PosY", 0);
        for (const content::GuiTrack& t : o.tracks) {
            if (t.name != "Size" || t.vectors.empty()) continue;
            const float w = t.vectors[0][0] * scale, h = t.vectors[0][1] * scale;
            (o.classId == cGUIObjPolygon::DTI.getClassId() ? panels : pictures).add(ox, oy, ox + w, oy + h);
        }
        walk(objects, o.child, ox, oy, scale * floatTrack(o, "SclX", 1), panels, pictures);
    }
}
const content::GuiAnimation* animationOf(const content::GuiLayout& g, const std::string& name) {
    for (const content::GuiAnimation& a : g.animations)
        if (a.name == name) return &a;
    return nullptr;
}

} // namespace

// The result's six places (its rows 160 apart, 136 across): every item
// window drawn at any of them keeps clear of the others, below the
// notices' band (the station screen's top 180 lines), on the board, with
// its name and count inside its panel.
TEST(JpStepContent, TheResultItemsAtTheirPlacesKeepClearOfEachOtherAndOfTheNoticesOnTheBoard) {
    std::map<std::string, content::GuiLayout> layouts;
    for (auto& [path, g] : content::jpStepLayouts()) layouts[path] = g;
    ASSERT_TRUE(layouts.count("QD/step/gui/result_win"));
    Extent board, boardPictures;
    walk(layouts["QD/step/gui/result_win"].animations.at(0).objects, 0, 0, 0, 1, board, boardPictures);
    for (int32_t n = 3; n <= 11; ++n) {
        char item[8];
        std::snprintf(item, sizeof item, "i%02d", n);
        const std::string path = std::string("QD/step/gui/result_") + item;
        ASSERT_TRUE(layouts.count(path)) << path;
        for (const char* look : {"_loop", "_off"}) {
            SCOPED_TRACE(std::string(item) + look);
            const content::GuiAnimation* a = animationOf(layouts[path], item + std::string(look));
            ASSERT_NE(a, nullptr);
            Extent panel, pictures;
            walk(a->objects, 0, 0, 0, 1, panel, pictures);
            EXPECT_TRUE(pictures.within(panel));
            for (int32_t p = 0; p < cQdUnitJpStepResult::kPlaces; ++p) {
                const Extent here = panel.at(cQdUnitJpStepResult::kPlaceX[p], cQdUnitJpStepResult::kPlaceY[p]);
                EXPECT_GE(here.y0, 180.0f) << p;
                EXPECT_TRUE(here.within(board)) << p;
                for (int32_t q = 0; q < p; ++q)
                    EXPECT_FALSE(here.meets(panel.at(cQdUnitJpStepResult::kPlaceX[q], cQdUnitJpStepResult::kPlaceY[q])))
                        << p << " and " << q;
            }
        }
    }
    EXPECT_TRUE(board.within({0, 0, 960, 540}));
}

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

namespace {

// Whether anything of a window's animation would be drawn: a visible leaf
// under visible parents.
bool treeDraws(const cGUIObject* o) {
    if (!o || !o->isVisible()) return false;
    if (!o->mpChild) return true;
    for (const cGUIObject* c = o->mpChild; c; c = c->mpNext)
        if (treeDraws(c)) return true;
    return false;
}
bool sharedWindowDraws(cUnitGuiEx* g) {
    cUnitGuiEx::AnimSlot* slot = g ? g->getSlot(0) : nullptr;
    return slot && slot->mpInstance && (g->mUnitFlags & cUnit::FLAG_DISP) && treeDraws(slot->mpInstance->getTree());
}

} // namespace

// The windows every chance game shares stay with the last frame of their
// "end" once played: on the written layouts that frame shows nothing, so
// the game's scene behind them is clear for the rest of the game.
TEST(JpStepContent, TheSharedWindowsAreGoneOnceTheyHavePlayed) {
    StepOnContent g(2);
    std::vector<cUnitGuiEx*> windows = {new cQdUnitChanceGuiUseMedal(0, 2.0f)};
    for (const char* path : {"QD/mini/c_game01/gui/pop_block", "QD/mini/c_game03/gui/pop_pro", "QD/mini/c_game04/gui/pop_zorpa"}) {
        cResource* r = cHvtSysUtility::loadResource(path, &rGUI::DTI);
        ASSERT_NE(r, nullptr) << path;
        windows.push_back(new cQdUnitChanceGuiExplanation(static_cast<rGUI*>(r), 0, false));
        r->release();
    }
    for (cUnitGuiEx* w : windows) {
        SCOPED_TRACE(w->getDTI()->getName());
        w->start();
        auto* use = kxCast<cQdUnitChanceGuiUseMedal>(w);
        auto* explanation = kxCast<cQdUnitChanceGuiExplanation>(w);
        if (use) use->play();
        if (explanation) explanation->play();
        const auto playing = [&] { return use ? use->isPlaying() : explanation->isPlaying(); };
        bool shown = false;
        for (int32_t i = 0; i < 600 && playing(); ++i) {
            w->mDeltaTime = 1.0f;
            w->move();
            shown = shown || sharedWindowDraws(w);
        }
        EXPECT_TRUE(w->isReady());
        EXPECT_TRUE(shown);
        EXPECT_FALSE(playing());
        for (int32_t i = 0; i < 3; ++i) {
            w->mDeltaTime = 1.0f;
            w->move();
        }
        EXPECT_TRUE((w->mUnitFlags & cUnit::FLAG_DISP) != 0);   // kept, as the game leaves it
        EXPECT_FALSE(sharedWindowDraws(w));
        delete w;
    }
}
