// The pay-out and the happy show on their written content, loaded through
// the game's loaders: the stage becomes the station's view, the character,
// the boxes, the coins and the key show their models, the windows hold the
// animations the units play, and the effects are the written lists. The
// money stays the ledger's.
#include "content/JackpotLotteryContent.h"
#include "content/JackpotPayContent.h"
#include "content/PartyJumpContent.h"
#include "content/ReachContent.h"
#include "content/SampleEffects.h"
#include "engine/app/uScheduler.h"
#include "engine/collision/KxRandom.h"
#include "engine/effect/resource/rEffectAnim.h"
#include "engine/effect/unit/rEffectList.h"
#include "engine/effect/unit/uEffect.h"
#include "engine/gui/cUnitGuiEx.h"
#include "engine/model/cUnitModelEx.h"
#include "engine/model/rMotionList.h"
#include "engine/model/uModel.h"
#include "engine/render/rTexture.h"
#include "engine/render/sRender.h"
#include "engine/scene/rMaterial.h"
#include "engine/scene/sCamera.h"
#include "engine/scene/uCamera.h"
#include "game/cabinet/cQdUnitScreenDraw.h"
#include "game/jackpot/cQdAreaJackpot.h"
#include "game/jackpot/happy/cQdModelJpHappyPlayer.h"
#include "game/jackpot/happy/cQdModelJpHappyVesna.h"
#include "game/jackpot/happy/cQdUnitJpHappyFireworks.h"
#include "game/jackpot/happy/cQdUnitJpHappyGetJp.h"
#include "game/shell/cHvtSysUtility.h"
#include "game/shell/cQdSysSystem.h"
#include "platform/gfx/TestAdapter.h"
#include "tests/game/jackpot/CoinFaces.h"
#include "tests/game/jackpot/PayOutRig.h"
#include "tests/game/jackpot/ScoreShown.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

namespace {

screenrig::Layouts payContentLayouts() {
    screenrig::Layouts all = content::jackpotPayLayouts();

    for (auto& l : content::jackpotBonusLayouts())
        if (l.first == "QD/cmn/txt/gui/get_dmg") all.push_back(l);
    return all;
}

// The device the models' buffers live on: made before the cabinet's
// resources and gone after them.
struct PayDevice {
    std::unique_ptr<sRender> render = [] {
        plat::gfx::resetAdapter();
        return std::make_unique<sRender>(0x103, 0x600000, 0x200000, 0x80000, sRender::HDR_FLOAT, sRender::AA_NONE, 0x23E);
    }();
    std::unique_ptr<sCamera> cameras{new sCamera};
};

// The characters', the reach games' and the pay-out's models, settings and
// motions. Materials need the shader pack the rig has not: the models draw
// nothing here.
void addWrittenModels(screenrig::LayoutFolder& folder) {
    static const std::vector<content::PartyResource> all = [] {
        std::vector<content::PartyResource> v = content::partyResources();
        for (auto* more : {content::reachResources, content::jackpotPayResources})
            for (content::PartyResource& r : more()) v.push_back(std::move(r));
        return v;
    }();
    for (const content::PartyResource& r : all)
        if (r.type != &rMaterial::DTI) {
            EXPECT_TRUE(folder.add(r.path, const_cast<KxDTI*>(r.type), r.bytes)) << r.path;
        }
}

struct PayOnContent : PayDevice, payrig::PayOut {
    PayOnContent(uint32_t total, uint32_t jpKind) : PayOut(total, jpKind, payrig::CATCH_ALL, payContentLayouts()) {
        // The station views' cameras go through the screen drawer.
        if (!cab.sys->mpScreenDraw) cab.sys->createScreenDraw();
        addWrittenModels(rig.screen.folder);
        // The stage's schedule takes its models as it loads.
        for (const auto& [path, bytes] : content::jackpotPaySchedules())
            EXPECT_TRUE(rig.screen.folder.add(path, &rScheduler::DTI, bytes)) << path;
    }
};

bool loadedOn(const cUnitModelEx* m, uint32_t view) {
    return m && m->mpModel && m->getDrawView() == view;
}

uCamera* stationCamera() {
    cQdSysSystem* y = cQdSysSystem::getInstance();
    return y && y->mpScreenDraw ? y->mpScreenDraw->getStationCamera(3) : nullptr;
}

} // namespace

TEST(PayOutContent, TheStageThePiecesAndTheWindowsShowOnTheStation) {
    gRandom.setSeed(5);
    PayOnContent p(40, 0);
    p.enter();
    ASSERT_TRUE(p.runTo([&] { return p.pay() && p.pay()->mBlock.phase == 1; }, 3000));
    cQdUnitSubAreaJpPay* pay = p.pay();
    const uint32_t view = stationBitMask(3);
    // The stage's camera (its view height is the schedule's) is the station's.
    const auto* cam = kxCast<uOrthoCamera>(stationCamera());
    ASSERT_NE(cam, nullptr);
    EXPECT_FLOAT_EQ(cam->mViewHeight, content::kPayStageViewHeight);
    {
        // The cockpit's top and bottom thirds are opaque panels over the
        // stage: the walls, the floor, the character's head, the key's start
        // and the fireworks' heights all show in the middle third.
        // Station 3's quarter of the screen, as a drawn frame sets it.
        p.cameras->getViewport(5).mRegion = {960, 0, 1920, 540};
        rect r{};
        cQdSysSystem::getInstance()->mpScreenDraw->getStationViewRect(&r, 3);
        const float w = float(r.right - r.left), h = float(r.bottom - r.top);
        ASSERT_GT(h, 0.0f);
        const float field[][2] = {{-165, 0}, {165, 0}, {0, 25}, {0, 100}, {-80, 126}, {96, 152}};
        for (const auto& at : field) {
            float px = -1, py = -1;
            ASSERT_TRUE(jpPayScreenPoint(3, at[0], at[1], 0.0f, &px, &py));
            EXPECT_TRUE(px >= 0.0f && px <= w) << at[0] << "," << at[1] << ": x " << px << " of " << w;
            EXPECT_TRUE(py >= h / 3.0f && py <= h * 2.0f / 3.0f) << at[0] << "," << at[1] << ": y " << py << " of " << h;
        }
    }
    const uCamera* stage = stationCamera();
    ASSERT_NE(pay->mpBgSchedule, nullptr);
    EXPECT_TRUE((pay->mpBgSchedule->mUnitFlags & cUnit::FLAG_DISP) != 0);
    EXPECT_TRUE(pay->mpLightSchedule && (pay->mpLightSchedule->mUnitFlags & cUnit::FLAG_DISP) != 0);
    for (const char* piece : {"pay01", "pay01b", "hana"}) {
        const int32_t i = pay->mpBgSchedule->findUnit(&cUnit::DTI, piece);
        ASSERT_GE(i, 0) << piece;
        const auto* m = kxCast<uModel>(pay->mpBgSchedule->getUnit(uint32_t(i)));
        EXPECT_TRUE(m && m->mpModel && m->getDrawView() == view) << piece;
    }
    ASSERT_NE(pay->mPlayer, nullptr);
    const cUnitModelEx* hero = pay->mPlayer->mLook.model;
    EXPECT_TRUE(loadedOn(hero, view));
    EXPECT_TRUE(hero && hero->getMotionList(0));
    ASSERT_TRUE(pay->mPayGui.gui && pay->mMedalGui.gui);
    EXPECT_NE(pay->mPayGui.gui->findAnimInstance("m_loop"), nullptr);
    EXPECT_NE(pay->mMedalGui.gui->findAnimInstance("loop"), nullptr);

    bool box = false, red = false, shower = false, key = false, walkedModel = false, scoreDrawn = false;
    ASSERT_TRUE(p.runTo([&] {
        scoreDrawn |= scoreshown::drawn(p.cab.mgr(3).mScore);
        const cQdUnitSubAreaJpPay* q = p.pay();
        if (!q) return p.done();
        if (q->mPlayer && q->mPlayer->mLook.model)
            walkedModel |= q->mPlayer->mLook.model->mPos.x == q->mPlayer->mX &&
                           q->mPlayer->mLook.model->getMotion(0).mMotionNo == q->mPlayer->mMotion.number;
        for (uint32_t i = 0; i < q->mObjectCount; ++i) {
            if (auto* b = kxCast<cQdUnitJpPayObjectTBox>(q->mObjects[i]))
                box |= loadedOn(b->mBoxLook.model, view) && loadedOn(b->mMedalLook.model, view) && b->mCount.gui &&
                       b->mCount.gui->findAnimInstance("dmg_a_loop");
            if (auto* c = kxCast<cQdUnitJpPayObjectCoin>(q->mObjects[i]); c && c->mRed && c->mHit.gui)
                red |= loadedOn(c->mLook.model, view) && c->mLook.model->getPartsDisp(2) &&
                       !c->mLook.model->getPartsDisp(0) && c->mHit.gui->findAnimInstance("loop");
        }
        for (uint32_t i = 0; i < q->mCoinCount; ++i)
            shower |= q->mCoins[i] && loadedOn(q->mCoins[i]->mLook.model, view) &&
                      q->mCoins[i]->mLook.model->getPartsDisp(0) && !q->mCoins[i]->mLook.model->getPartsDisp(2);
        if (q->mKey && q->mKey->mLook.model)
            key |= loadedOn(q->mKey->mLook.model, view) &&
                   q->mKey->mLook.model->getPartsDisp(q->mKey->mKind == 0 ? 17 : 16) &&
                   !q->mKey->mLook.model->getPartsDisp(q->mKey->mKind == 0 ? 16 : 17);
        return false;
    }, 20000));
    EXPECT_TRUE(box);
    // The faces those parts are: the red coins red, the shower gold.
    EXPECT_TRUE(coinfaces::red(coinfaces::partColour(2)));
    EXPECT_TRUE(coinfaces::gold(coinfaces::partColour(0)));
    EXPECT_TRUE(red);
    EXPECT_TRUE(shower);
    EXPECT_TRUE(key);
    EXPECT_TRUE(walkedModel);
    // The score counted the pay-out and is gone with it.
    EXPECT_TRUE(scoreDrawn);
    EXPECT_FALSE(scoreshown::drawn(p.cab.mgr(3).mScore));
    // The stage left the station's view with the pay-out; the sum came once.
    EXPECT_NE(stationCamera(), stage);
    EXPECT_EQ(p.cab.sat().mCredit[3], p.credit0 + p.expectedSum());
    EXPECT_EQ(p.payRows(), 1u);
}

// Every station's character loads with the motions the pay-out and the
// games after it play: walking left and right (1, 2), walking (5) and the
// ending pose (53).
TEST(PayOutContent, EachStationsCharacterLoadsWithItsMotions) {
    PayOnContent p(1, 0);
    for (int32_t s = 0; s < 4; ++s) {
        const QdStationCharacter& c = stationCharacter(s);
        auto* m = new cUnitModelEx;
        cHvtSysUtility::loadModelResources(m, c.model, c.motions, c.sequence);
        EXPECT_NE(m->mpModel, nullptr) << c.model;
        EXPECT_NE(m->getSeqSetting(), nullptr) << c.sequence;
        const rMotionList* list = m->getMotionList(0);
        ASSERT_NE(list, nullptr) << c.motions;
        for (uint32_t no : {1u, 2u, 5u, 53u}) EXPECT_NE(list->getMotionByNo(no), nullptr) << c.motions << " " << no;
        delete m;
    }
}

// Every catch and every show of the pay-out starts its effect, on the
// written lists, in the station's view and owned by the sub-area: the
// confetti from the start, the coins' and the boxes' as they are caught
// and opened, the key's as it comes and is caught, and fireworks at the end.
TEST(PayOutContent, EachCatchAndShowStartsItsEffectOnTheStation) {
    gRandom.setSeed(9);
    PayOnContent p(250, 1);
    for (const auto& [path, bytes] : content::jackpotPayEffects()) {
        std::string win = path;
        std::replace(win.begin(), win.end(), '/', '\\');
        ASSERT_TRUE(p.rig.screen.folder.add(win, &rEffectList::DTI, bytes)) << path;
    }
    // The sheet the lists draw (its texture before them in the pack).
    ASSERT_TRUE(p.rig.screen.folder.add(content::kSampleEffectTexture, &rTexture::DTI, content::sampleEffectTexture()));
    ASSERT_TRUE(p.rig.screen.folder.add(content::kSampleEffectAnim, &rEffectAnim::DTI, content::sampleEffectAnim()));
    p.enter();
    std::set<std::string> seen;
    bool elsewhere = false, unbound = false;
    ASSERT_TRUE(p.runTo([&] {
        cQdUnitSubAreaJpPay* q = p.pay();
        if (!q) return p.done();
        for (uint32_t i = 0; i < q->mOwnedUnits.getLength(); ++i) {
            auto* fx = kxCast<uEffect>(static_cast<cUnit*>(q->mOwnedUnits.getElement(i)));
            if (!fx) continue;
            const rEffectList* list = fx->getEffectList();
            unbound |= !list;
            if (list) seen.insert(std::string(list->mPath).substr(std::string(list->mPath).rfind('\\') + 1));
            elsewhere |= fx->getDrawView() != stationBitMask(3);
        }
        return false;
    }, 20000));
    EXPECT_FALSE(unbound);
    EXPECT_FALSE(elsewhere);
    for (const char* name : {"eff_kamifbk_e", "eff_coin", "eff_coin_r", "eff_takara_a", "eff_takara_b", "eff_key_c",
                             "eff_key_b"})
        EXPECT_EQ(seen.count(name), 1u) << name;
    EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const std::string& n) { return n.rfind("eff_hanabi_", 0) == 0; }));
    EXPECT_EQ(p.cab.sat().mCredit[3], p.credit0 + p.expectedSum());
}

namespace {

// The happy show on its written content: models, layouts, effect lists and
// schedules through the game's loaders, station 2 the winner of a JP-P.
struct HappyOnContent : PayDevice {
    mainrig::MainRig rig{false, false, nullptr, content::jackpotHappyLayouts()};
    cabrig::Cabinet& cab = rig.cab;

    HappyOnContent() {
        if (!cab.sys->mpScreenDraw) cab.sys->createScreenDraw();
        addWrittenModels(rig.screen.folder);
        EXPECT_TRUE(rig.screen.folder.add(content::kSampleEffectTexture, &rTexture::DTI, content::sampleEffectTexture()));
        EXPECT_TRUE(rig.screen.folder.add(content::kSampleEffectAnim, &rEffectAnim::DTI, content::sampleEffectAnim()));
        for (const auto& [path, bytes] : content::jackpotPayEffects()) {
            std::string win = path;
            std::replace(win.begin(), win.end(), '/', '\\');
            EXPECT_TRUE(rig.screen.folder.add(win, &rEffectList::DTI, bytes)) << path;
        }
        for (const auto& [path, bytes] : content::jackpotHappySchedules())
            EXPECT_TRUE(rig.screen.folder.add(path, &rScheduler::DTI, bytes)) << path;
        cab.centre().mRunningJp[0] = 2;
        cab.sat().mLastJpKind[2] = 1;
        cab.sat().mLastJpMeter[2] = 1234;
        cab.sat().mJpWon[2] = 1;
        uint8_t* resume = gameResumeRecord();
        setAreaRecordCode(resume, 1);
        EXPECT_TRUE(pushAreaRecord(resume));
        rig.enter(&cQdAreaJackpotHappy::DTI, 4);
    }
    cQdAreaJackpotHappy* area() const { return dynamic_cast<cQdAreaJackpotHappy*>(rig.top()); }
};

} // namespace

// The characters stand in their places with their models and motions
// (pelk at three quarters), the princess beside them, the banner plays the
// winner's JP-P animations and the count its medals, and each firework is
// a written list on the centre screen's view.
TEST(HappyContent, TheShowsUnitsLoadAndPlayTheirContent) {
    gRandom.setSeed(3);
    HappyOnContent h;
    bool banner = false, count = false, winner = false, cheer = false, dressed = false, unshared = false;
    std::set<std::string> kinds;
    bool elsewhere = false;
    for (int f = 0; f < 1500 && h.area(); ++f) {
        h.rig.frame();
        cQdAreaJackpotHappy* a = h.area();
        if (!a || !a->mpPlayer[3]) continue;
        // The show is the centre screen's alone: the stations' viewports do
        // not share the satellites' camera.
        if (const cQdUnitScreenDraw* d = h.cab.sys->mpScreenDraw; d && d->mpSatelliteDraw) {
            EXPECT_FALSE(d->mpSatelliteDraw->mSharedTarget);
            EXPECT_EQ(d->mGameScreen, 0);
            unshared = true;
        }
        for (int32_t slot = 0; slot < 4; ++slot) {
            cQdModelJpHappyPlayer* p = a->mpPlayer[slot];
            ASSERT_NE(p, nullptr);
            ASSERT_TRUE(p->mpModel) << slot << " " << p->mStation;
            ASSERT_TRUE(p->getMotionList(0)) << slot << " " << p->mStation;
            EXPECT_EQ(p->mPos.x, cQdModelJpHappyPlayer::kPlaces[slot][0]);
            EXPECT_EQ(p->mPos.z, cQdModelJpHappyPlayer::kPlaces[slot][2]);
            EXPECT_EQ(p->mScale.x, p->mStation == 1 || p->mStation == 3 ? 0.75f : 1.0f);
            EXPECT_EQ(p->mUnitFlags & cUnit::FLAG_VIEW_MASK, cQdAreaJackpotHappy::kViewBits);
            winner |= p->mFeatured && p->getMotion(0).mMotionNo == 43;
            cheer |= !p->mFeatured && (p->getMotion(0).mMotionNo == 113 || p->getMotion(0).mMotionNo == 114 ||
                                       p->getMotion(0).mMotionNo == 53);
        }
        EXPECT_TRUE(a->mpVesna && a->mpVesna->mpModel && a->mpVesna->mPos.x == 24.0f);
        // Scenes 2 and 3, found while the show prepares: every model unit
        // shows its written model, and the scene's effect plays a written list.
        if (!dressed && a->mpSceneUnit[1][0] && a->mpSceneUnit[2][0]) {
            dressed = true;
            const uint32_t wantModels[2] = {7, 8};
            for (uint32_t scene = 1; scene < 3; ++scene) {
                uint32_t models = 0, lists = 0;
                for (uint32_t i = 1; i < cQdAreaJackpotHappy::kSceneUnits; ++i) {
                    cUnit* u = a->mpSceneUnit[scene][i];
                    if (const auto* m = kxCast<uModel>(u)) {
                        EXPECT_NE(m->mpModel, nullptr) << scene << " " << i;
                        models += m->mpModel ? 1 : 0;
                    }
                    if (const auto* fx = kxCast<uEffect>(u)) lists += fx->getEffectList() ? 1 : 0;
                }
                EXPECT_EQ(models, wantModels[scene - 1]) << scene;
                EXPECT_EQ(lists, 1u) << scene;
            }
        }
        for (uint32_t i = 1; i < cQdAreaJackpotHappy::kSceneUnits; ++i)
            if (const cUnit* u = a->mpSceneUnit[0][i]) {
                EXPECT_EQ(u->mUnitFlags & cUnit::FLAG_VIEW_MASK, cQdAreaJackpotHappy::kViewBits) << i;
            }
        if (const cQdUnitJpHappyGetJp* g = a->mpGetJp; g && g->mBannerGui && g->mMedalGui) {
            const cUnitGuiEx::AnimSlot* b = g->mBannerGui->mpSlots;
            const cUnitGuiEx::AnimSlot* m = g->mMedalGui->mpSlots;
            EXPECT_EQ(g->mBannerGui->mUnitFlags & cUnit::FLAG_VIEW_MASK, cQdAreaJackpotHappy::kViewBits);
            banner |= b && b->mpInstance && b->mpInstance == g->mBannerGui->findAnimInstance("p_brem_loop");
            count |= m && m->mpInstance && m->mpInstance == g->mMedalGui->findAnimInstance("loop") &&
                     m->mCounter[0] == 1234;
        }
        for (uint32_t i = 0; i < a->mOwnedUnits.getLength(); ++i)
            if (auto* fx = kxCast<uEffect>(static_cast<cUnit*>(a->mOwnedUnits.getElement(i)))) {
                const rEffectList* list = fx->getEffectList();
                if (list) kinds.insert(list->mPath);
                elsewhere |= !list || (fx->mUnitFlags & cUnit::FLAG_VIEW_MASK) != cQdUnitJpHappyFireworks::kViewBits;
            }
    }
    // The whole show played, its scenes' effects living to its end.
    EXPECT_EQ(h.area(), nullptr);
    EXPECT_TRUE(dressed);
    EXPECT_TRUE(unshared);
    EXPECT_TRUE(banner);
    EXPECT_TRUE(count);
    EXPECT_TRUE(winner);
    EXPECT_TRUE(cheer);
    EXPECT_FALSE(elsewhere);
    EXPECT_GE(kinds.size(), 3u);
}
