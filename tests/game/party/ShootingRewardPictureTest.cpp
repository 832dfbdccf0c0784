// A reward of the shooting game as pixels: station 0's game runs on the
// cabinet rig, its units drawn through the station's own camera into a
// 320 x 180 target on the rasterising device. The player's fireball
// knocks out a big mushroom on its last hit point; the reward's glow is
// looked at in every frame of its flight, from the defeat to the medal
// counter's corner, while the station's credit rises by the reward once.
// With QD7_EFFECT_PNG naming a folder the frames are written there.
#include "content/PartyJumpContent.h"
#include "content/SampleEffects.h"
#include "game/party/cQdUnitPtStgBgManager.h"
#include "game/party/shooting/cQdModelPtStgCommonEffect.h"
#include "game/party/shooting/cQdModelPtStgDekagrumb.h"
#include "game/party/shooting/cQdModelPtStgPlayer.h"
#include "game/party/shooting/cQdUnitPtStgGetItem.h"
#include "game/party/shooting/cQdUnitSubAreaPtStg.h"
#include "tests/game/party/PartyRig.h"
#include "tests/support/EffectFrame.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

namespace {

using Sub = cQdUnitSubAreaPtStg;
using Enemy = cQdModelPtStgEnemy;

// The corner of station 0's medal counter (shooting_golden.py's flights).
constexpr float kCornerX = -180.0f, kCornerY = 224.0f;
constexpr uint32_t kGlowDark = 24;

struct ShootingRewardPicture : efxframe::EffectFrame {
    // The station's view is 16:9, as its quarter of the screen.
    ShootingRewardPicture() { width = 320, height = 180; }
};

TEST_F(ShootingRewardPicture, AKnockedOutEnemysRewardGlowsFromItToTheCounterAndIsPaidOnce) {
    partyrig::Party p(partyrig::SHOOTING, false);
    // The rewards' glow and the sheet its list names, sheet first.
    ASSERT_TRUE(p.rig.screen.folder.add(content::kSampleEffectTexture, &rTexture::DTI, content::sampleEffectTexture()));
    ASSERT_TRUE(p.rig.screen.folder.add(content::kSampleEffectAnim, &rEffectAnim::DTI, content::sampleEffectAnim()));
    for (const auto& [path, bytes] : content::partyJumpEffects())
        if (path.find("eff_tib_") != std::string::npos) {
            ASSERT_TRUE(p.rig.screen.folder.add(path, &rEffectList::DTI, bytes)) << path;
        }
    bool fire = false;
    p.timeLimit = 60;
    p.seat(0, 40);
    p.presses = [&](uint32_t s, uint32_t) { return s == 0 && fire; };
    p.enter();
    ASSERT_TRUE(p.runTo([&] { return p.gameRunning() && p.shootingSub(0) && p.shootingSub(0)->isGameRunning(); }));
    Sub* sub = p.shootingSub(0);
    ASSERT_NE(sub->mpPlayer, nullptr);
    ASSERT_NE(p.shooting()->mpBgManager, nullptr);
    uOrthoCamera* camera = p.shooting()->mpBgManager->mpCamera[0];
    ASSERT_NE(camera, nullptr);
    stage->cameras->setViewportCamera(0, camera);
    stage->drawnUnits = &p.cab.units;
    stage->view = 2;   // station 0's view bit
    // The stage lets go of the game's camera and units before they go.
    struct Release {
        content::EffectStage& stage;
        ~Release() {
            stage.cameras->setViewportCamera(0, nullptr);
            stage.drawnUnits = nullptr;
        }
    } release{*stage};

    // One frame of the game; the spawner's enemies leave, the rewards are
    // found as they come and the credit's change is kept.
    std::set<const cUnit*> ours;
    cQdUnitPtStgGetItem* reward = nullptr;
    const auto credit = [&] { return int32_t(p.cab.sat().mCredit[0]) + int32_t(p.cab.sat().mPendingPayout[0]); };
    std::vector<int32_t> changes;
    const auto step = [&] {
        const int32_t before = credit();
        p.frame();
        fire = false;
        for (uint32_t line = 0; line < 32; ++line)
            if (sUnit::MoveLine* l = p.cab.units.getMoveLine(line))
                for (cUnit* u = l->getFirst(); u; u = u->getNextUnit()) {
                    if (auto* e = kxCast<Enemy>(u); e && !ours.count(e) && e->mState != Enemy::FINISH) e->leave();
                    if (auto* g = kxCast<cQdUnitPtStgGetItem>(u); g && !reward) reward = g;
                }
        if (credit() != before) changes.push_back(credit() - before);
    };

    // A big mushroom on its last point on the upper right floor, in the
    // way of the player's fireball.
    auto* big = new cQdModelPtStgDekagrumb(0, 2);
    big->mPos = {sub->getFieldCentreX() + 120.0f, 178.0f, 300.0f, 0.0f};
    ASSERT_TRUE(sub->addOwnedUnit(big, Sub::kFlashLine));
    ours.insert(big);
    step();
    big->mHitPoint = 1;
    big->mFinalMedalValue = 9;
    const uint32_t won = uint32_t(sub->mWin);
    fire = true;
    for (int i = 0; i < 60 && !reward; ++i) step();
    ASSERT_NE(reward, nullptr) << "the ball knocked the big mushroom out";
    EXPECT_EQ(big->mHitPoint, 0);
    EXPECT_EQ(reward->mMedals, 9);
    EXPECT_EQ(changes, (std::vector<int32_t>{-1, 9})) << "the shot, then the reward in the frame of the defeat";
    // It starts where the big mushroom fell.
    EXPECT_LE(std::fabs(float(reward->mStartX) - big->mPos.x), 2.0f);
    EXPECT_GE(float(reward->mStartY), big->mPos.y);

    stage->cameras->update();
    float startX = 0, startY = 0, cornerX = 0, cornerY = 0;
    ASSERT_TRUE(project({float(reward->mStartX), float(reward->mStartY), 0, 0}, &startX, &startY));
    ASSERT_TRUE(project({kCornerX, kCornerY, 0, 0}, &cornerX, &cornerY));
    // The glow's pixels: the frame against the same frame drawn with the
    // reward's effect out of the station's view.
    // The layouts draw in the cabinet screen's pixels, not through the
    // station's camera: they are left out of the field's pictures.
    const auto field = [&] {
        std::vector<std::pair<cUnit*, uint32_t>> guis;
        for (uint32_t line = 0; line < 32; ++line)
            if (sUnit::MoveLine* l = p.cab.units.getMoveLine(line))
                for (cUnit* u = l->getFirst(); u; u = u->getNextUnit())
                    if (kxCast<cUnitGuiEx>(u)) guis.push_back({u, u->getDrawView()}), u->setDrawView(0);
        const efxframe::Picture pic = frame();
        for (auto& [u, view] : guis) u->setDrawView(view);
        return pic;
    };
    const auto glow = [&](cUnit* fx, std::vector<std::pair<uint32_t, uint32_t>>* lit) {
        const efxframe::Picture with = field();
        fx->setDrawView(0);
        const efxframe::Picture without = field();
        fx->setDrawView(stationBitMask(0));
        with.forEach({0, 0, int32_t(width), int32_t(height)}, [&](uint32_t x, uint32_t y) {
            const int32_t d = int32_t(with.brightness(x, y)) - int32_t(without.brightness(x, y));
            if (d > int32_t(kGlowDark)) lit->push_back({x, y});
        });
    };
    // The flight, a picture a frame: the glow's newest sparks are where the
    // reward is, and its centre nears the corner frame by frame.
    std::vector<float> away;
    float firstX = 0, firstY = 0, lastX = 0, lastY = 0;
    for (int i = 0; i < 30 && reward->mState != cQdUnitPtStgGetItem::DONE; ++i) {
        step();
        if (!reward->mEffect) continue;
        std::vector<std::pair<uint32_t, uint32_t>> lit;
        glow(reward->mEffect, &lit);
        if (lit.empty()) continue;
        float ux = 0, uy = 0, x = 0, y = 0, near = 1e9f;
        ASSERT_TRUE(project(reward->mFlyPos, &ux, &uy));
        for (const auto& [px, py] : lit) {
            x += float(px) / float(lit.size()), y += float(py) / float(lit.size());
            near = std::min(near, std::hypot(float(px) - ux, float(py) - uy));
        }
        EXPECT_LT(near, 4.0f) << "frame " << i << ": no spark at the reward's place (" << ux << ", " << uy << ")";
        if (away.empty()) firstX = x, firstY = y;
        lastX = ux, lastY = uy;
        away.push_back(std::hypot(x - cornerX, y - cornerY));
    }
    ASSERT_GE(away.size(), 12u) << "the glow seen through the flight";
    EXPECT_LT(std::hypot(firstX - startX, firstY - startY), 8.0f) << "it leaves from the defeat";
    // The last picture is a frame's step short of the corner (18 of the
    // flight's 171 parts), where the flight then ends.
    EXPECT_LT(std::hypot(lastX - cornerX, lastY - cornerY), 24.0f) << "it comes to the corner";
    EXPECT_NEAR(reward->mFlyPos.x, kCornerX, 0.01f);
    EXPECT_NEAR(reward->mFlyPos.y, kCornerY, 0.01f);
    for (size_t i = 1; i < away.size(); ++i) EXPECT_LT(away[i], away[i - 1]) << "frame " << i;
    EXPECT_EQ(reward->mState, int32_t(cQdUnitPtStgGetItem::DONE));
    // The glow is gone with the flight; the credit rose once.
    EXPECT_EQ(reward->mEffect, nullptr);
    for (int i = 0; i < 30; ++i) step();
    EXPECT_EQ(changes, (std::vector<int32_t>{-1, 9}));
    EXPECT_EQ(uint32_t(sub->mWin) - won, 9u);
}

} // namespace
