// A jackpot lottery from the hand-over to the next area, for each result,
// action and kind: the roulette phases the lottery asks for, its windows,
// the award or the consolation, the phase history, the statistics, the
// last JP station and the next area. The shooting stations go through
// their game in step and the ledger balances at every station.
#include "tests/game/jackpot/JackpotRig.h"

#include "content/JackpotLotteryContent.h"
#include "engine/app/rScheduler.h"
#include "engine/app/sUnit.h"
#include "engine/gui/cGUIInstance.h"
#include "engine/gui/cGUIObject.h"
#include "engine/gui/cUnitGuiEx.h"
#include "engine/light/uLight.h"
#include "engine/model/uBaseModel.h"
#include "game/jackpot/cQdUnitJackpotBgManager.h"
#include "game/jackpot/cQdUnitJpLotRoulette.h"
#include "game/jackpot/cQdUnitJpLotScene.h"

#include <map>

#include <algorithm>
#include <cmath>
#include <set>

namespace {

using jprig::Lottery;

struct Row {
    int32_t kind, result, action;
    std::vector<int32_t> roulettePhases;   // after the opening
    std::vector<std::pair<uint8_t, uint16_t>> history;   // codes and values after the lottery's first entry
};

std::string nameOf(const testing::TestParamInfo<Row>& i) {
    return "Kind" + std::to_string(i.param.kind) + "Result" + std::to_string(i.param.result) + "Action" +
           (i.param.action < 0 ? "Minus" + std::to_string(-i.param.action) : std::to_string(i.param.action));
}

struct Flow : testing::TestWithParam<Row> {};

// The roulette phases of the lottery game the sub-area asked for.
std::vector<int32_t> requested(Lottery& l, const std::function<bool()>& until) {
    std::vector<int32_t> phases;
    int32_t last = -1;
    l.runTo([&] {
        const cQdUnitSubAreaJpLot* lot = l.lot();
        const cQdUnitJpLotRoulette* r = lot ? lot->mpRoulette : nullptr;
        if (r && r->mBusy && r->mPhase != last && r->mPhase >= 4) phases.push_back(last = r->mPhase);
        return until();
    });
    return phases;
}

TEST_P(Flow, TheLotteryPlaysItsOutcomeAndPaysOnce) {
    const Row& row = GetParam();
    Lottery l(3, row.kind, row.result, row.action);
    l.seat(3, 30);
    l.seat(0, 20);
    l.cab.centre().mPayoutRate[3] = 85;
    l.cab.sat().mWaveStock[3] = 1000.0f;
    l.cab.sys->mpCenterManager->getData()->mJpPool[row.kind] = 1234;
    l.cab.centre().mRenzilJpAmount = l.cab.centre().mVesnaJpAmount = 1234.0f;
    l.cab.centre().mJpInitialStock = 5000.0f;
    l.cab.sys->mpCenterManager->getData()->mLastJpStation = 0;
    const uint32_t historyBefore = l.cab.mgr(3).countPhaseHistory();
    l.enter();
    ASSERT_NE(l.area(), nullptr);

    std::set<std::string> windows;
    const std::vector<int32_t> phases = requested(l, [&] {
        if (cQdUnitSubAreaJpLot* lot = l.lot()) {
            if (lot->mpTitleGui) windows.insert("title");
            if (lot->mpInstructionGui) windows.insert("instruction");
            if (lot->mpResultGui) windows.insert(lot->mpResultGui->mResult == 0 ? "won" : "consolation");
            if (lot->mpPaymentGui) windows.insert("payment");
        }
        return !l.area();
    });
    ASSERT_EQ(l.area(), nullptr) << "stuck in " << l.label();
    EXPECT_EQ(phases, row.roulettePhases);
    std::set<std::string> expected = {"title", "instruction", row.result == 0 ? "won" : "consolation"};
    if (row.result != 0) expected.insert("payment");
    EXPECT_EQ(windows, expected);

    // The next area: happy for a won jackpot, bonus otherwise; then the main area.
    ASSERT_GE(l.areas.size(), 2u);
    EXPECT_EQ(l.areas[1], row.result == 0 ? &cQdAreaJackpotHappy::DTI : &cQdAreaJackpotBonus::DTI);
    EXPECT_EQ(l.cab.sys->mpCenterManager->getData()->mLastJpStation, row.result == 0 ? 3u : 0u);
    ASSERT_TRUE(l.runToMain());

    // The award: the station's pending pay-out and the meter's restart, once.
    const cQdBackupDataSatellite& sat = l.cab.sat();
    EXPECT_EQ(sat.mJpWon[3], row.result == 0 ? 1 : 0);
    if (row.result == 0) {
        EXPECT_EQ(sat.mLastJpMeter[3], 1234);
        EXPECT_EQ(sat.mLastJpKind[3], row.kind);
    }
    EXPECT_EQ(l.lotteries(), 1u);
    // The history: the lottery's first entry with what the hits paid, then
    // the result's, then a won one's happy show's (111, newest).
    const uint32_t happy = row.result == 0 ? 1 : 0;
    ASSERT_EQ(l.cab.mgr(3).countPhaseHistory(), historyBefore + 1 + row.history.size() + happy);
    const QdPlayHistory& h = sat.mPhaseHistory[3];
    const uint32_t first = uint32_t(row.history.size()) + happy;
    EXPECT_EQ(h.value[first], row.kind ? 95 : 90);
    EXPECT_EQ(h.amount[first], 0);   // the boss pays nothing yet
    if (happy) {
        EXPECT_EQ(h.value[0], 111);
        EXPECT_EQ(h.amount[0], 0);
    }
    if (!row.history.empty()) {
        EXPECT_EQ(h.value[happy], row.history[0].first);
        EXPECT_EQ(h.amount[happy], row.history[0].second);
    }
    l.expectLedger();
    const float r = 0.85f;
    EXPECT_FLOAT_EQ(sat.mWaveStock[3], 1000.0f - (0.0f - float(l.shotsSpent()) * r - (55.5f - 48.3f * r)));
    EXPECT_EQ(std::find(l.labels.begin(), l.labels.end(), "エリア中断"), l.labels.end());
}

// Hit actions come with result 0 only, miss actions with 1-3 (their
// registration draws them so); actions outside 0-11 end all the same.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, Flow,
    testing::Values(Row{0, 0, 0, {4, 5, 10}, {{91, 1234}}}, Row{1, 0, 8, {4, 5, 10}, {{96, 1234}}},
                    Row{0, 0, 10, {4, 5, 10}, {{91, 1234}}}, Row{0, 0, 6, {4, 5, 6, 7, 8, 10}, {{91, 1234}}},
                    Row{0, 1, 7, {4, 5, 6, 7, 9, 11}, {{94, 40}}}, Row{0, 1, 1, {4, 5, 6, 11}, {{94, 40}}},
                    Row{1, 1, 9, {4, 5, 6, 11}, {{98, 40}}}, Row{0, 2, 2, {4, 5, 6, 11}, {{93, 70}}},
                    Row{1, 2, 4, {4, 5, 6, 11}, {{97, 70}}}, Row{0, 3, 4, {4, 5, 6, 11}, {{92, 100}}},
                    Row{1, 3, 5, {4, 5, 6, 11}, {}}, Row{0, 3, 11, {4, 5, 6, 11}, {{92, 100}}},
                    Row{0, 0, 40, {4, 5, 10}, {{91, 1234}}}, Row{0, 2, -3, {4, 5, 6, 11}, {{93, 70}}}),
    nameOf);

// No light the station's view holds is in the group of the battle's
// figures: their boxes have no normals, the pack no lit program for them,
// and a draw without a program is dropped (they would not show).
void expectNoLightOnTheFigures(const cQdUnitJpLotScene& s) {
    const cUnit* figures[3] = {s.mpPlayer, s.mpDraxo, s.mpVesna};
    sUnit* units = IUnit();
    ASSERT_NE(units, nullptr);
    uint32_t lights = 0;
    for (uint32_t line = 0; line < units->getLineCount(); ++line) {
        const sUnit::MoveLine* moving = units->getMoveLine(line);
        for (uint32_t k = 0; k < units->getLineUnitCount(moving); ++k) {
            const uLight* l = kxCast<uLight>(units->getLineUnit(moving, k));
            if (!l || !(l->getDrawView() & s.mViewBits)) continue;
            ++lights;
            for (const cUnit* f : figures) {
                const auto* m = kxCast<uBaseModel>(const_cast<cUnit*>(f));
                ASSERT_NE(m, nullptr);
                EXPECT_EQ(l->mGroup & m->mLightGroup, 0u)
                    << "a light of group " << l->mGroup << " lights a figure of group " << m->mLightGroup;
            }
        }
    }
    EXPECT_GT(lights, 0u);
}

// Whether anything of the tree would be drawn: a visible leaf under
// visible parents.
bool drawsSomething(const cGUIObject* o) {
    if (!o || !o->isVisible()) return false;
    if (!o->mpChild) return true;
    for (const cGUIObject* c = o->mpChild; c; c = c->mpNext)
        if (drawsSomething(c)) return true;
    return false;
}
// The angle of a unit's world x axis about z.
float rollOf(const uCoord* u) { return std::atan2(u->mWorldMatrix.m[0][1], u->mWorldMatrix.m[0][0]); }
float wrapped(float a) { return std::remainder(a, 6.2831853f); }

bool windowDraws(cUnitGuiEx* g) {
    cUnitGuiEx::AnimSlot* slot = g ? g->getSlot(0) : nullptr;
    return slot && slot->mpInstance && drawsSomething(slot->mpInstance->getTree());
}

// The lottery on the layouts and schedules the content writes, loaded by
// the resource manager as the game's archives give them: every animation
// each window asks for is in its layout and plays (an unknown name plays
// nothing), every light, model and camera the backgrounds, the roulette
// and the battle look up is found, and the lottery still ends in the main
// area with the consolation paid once.
TEST(LotteryContent, TheWindowsPlayAndTheStagesFindTheirUnitsInTheWrittenContent) {
    for (const int32_t result : {0, 2}) {
        SCOPED_TRACE(testing::Message() << "result " << result);
        Lottery l(3, 1, result, result == 0 ? 8 : 2, content::jackpotLotteryLayouts());
        for (const auto& [path, bytes] : content::jackpotLotterySchedules())
            ASSERT_TRUE(l.rig.screen.folder.add(path, &rScheduler::DTI, bytes)) << path;
        l.seat(3, 30);
        l.cab.centre().mRenzilJpAmount = l.cab.centre().mVesnaJpAmount = 300.0f;
        l.cab.centre().mJpInitialStock = 5000.0f;
        l.enter();
        ASSERT_NE(l.area(), nullptr);
        std::map<std::string, std::set<std::string>> played;
        bool backgrounds = false, rouletteLights = false, rouletteCamera = false, battleLights = false,
             litChecked = false;
        // The battle-start window shows through its loop and is gone once its
        // end has played (nothing hides it after that).
        bool startShown = false, startGone = false, startBackAfterGone = false;
        // The plates ride on the turning disc: each keeps its own roll on
        // the disc's, and the wheel's turn carries them round.
        float plateTurn = 0.0f, firstPlateRoll = 0.0f, worstOffset = 0.0f;
        bool plateSeen = false;
        const auto note = [&](const char* window, cUnitGuiEx* g) {
            const std::string n = screenrig::playing(g, 0);
            if (!n.empty()) played[window].insert(n);
        };
        ASSERT_TRUE(l.runTo([&] {
            if (cQdUnitJackpotBgManager* bg = qdJpBgManager()) {
                backgrounds = backgrounds || (bg->mpLeft && bg->mpLeft->isReady() && bg->mpLeft->mpCamera &&
                                              bg->mpRight && bg->mpRight->isReady() && bg->mpStage &&
                                              bg->mpStage->isReady() && bg->mpStage->mpCamera);
            }
            if (cQdUnitSubAreaJpLot* lot = l.lot()) {
                if (const cQdUnitJpLotRoulette* r = lot->mpRoulette) {
                    rouletteLights = rouletteLights || std::all_of(std::begin(r->mpLights), std::end(r->mpLights),
                                                                   [](cUnit* u) { return kxCast<uLight>(u) != nullptr; });
                    rouletteCamera = rouletteCamera || r->mpCamera;
                    battleLights = battleLights || (r->mpScene && r->mpScene->mLightsFound);
                    if (r->mpDisc && r->mpSegment[0] && r->mpSegment[4] && r->mpDisc->getBeFlag() == cUnit::BE_ACTIVE) {
                        for (const cQdUnitJpLotModelTarget* t : {r->mpSegment[0], r->mpSegment[4]}) {
                            const float own = float((t->mStation & 1) ? t->mIndex + 3 : t->mIndex) * 36.0f * 0.017453292f;
                            worstOffset = std::max(worstOffset, std::fabs(wrapped(rollOf(t) - rollOf(r->mpDisc) - own)));
                        }
                        const float roll = rollOf(r->mpSegment[0]);
                        if (!plateSeen) firstPlateRoll = roll, plateSeen = true;
                        plateTurn = std::max(plateTurn, std::fabs(wrapped(roll - firstPlateRoll)));
                    }
                    if (cQdUnitJpLotGuiBattleStart* b = r->mpScene ? r->mpScene->mpBattleStart : nullptr) {
                        const bool draws = windowDraws(b) && screenrig::shown(b);
                        if (b->mMode == 1 && b->mPending && b->mStep == 2 && draws) startShown = true;
                        if (startShown && b->isModeDone(1)) {
                            if (!draws) startGone = true;
                            else if (startGone) startBackAfterGone = true;
                        }
                    }
                    if (r->mpScene && r->mpScene->mLightsFound && !litChecked) {
                        litChecked = true;
                        expectNoLightOnTheFigures(*r->mpScene);
                    }
                }
                note("title", lot->mpTitleGui);
                note("instruction", lot->mpInstructionGui);
                note("result", lot->mpResultGui);
                note("payment", lot->mpPaymentGui);
            }
            return !l.area();
        }, 6000)) << "stuck in " << l.label();
        EXPECT_TRUE(backgrounds);
        EXPECT_TRUE(rouletteLights);
        EXPECT_TRUE(rouletteCamera);
        EXPECT_TRUE(battleLights);
        EXPECT_TRUE(plateSeen);
        EXPECT_LT(worstOffset, 1e-3f);
        EXPECT_GT(plateTurn, 0.5f);
        EXPECT_TRUE(startShown);
        EXPECT_TRUE(startGone);
        EXPECT_FALSE(startBackAfterGone);
        // No schedule was missing (each would be logged once).
        for (const char* key : l.cab.sys->mLoggedOnce) EXPECT_EQ(key, nullptr) << key;
        const std::set<std::string> title = {"p_pelk_y_begin", "p_pelk_y_loop", "p_pelk_y_end"};
        EXPECT_EQ(played["title"], title);
        EXPECT_TRUE(played["instruction"].count("p0_begin") && played["instruction"].count("p0_end"));
        if (result == 0) {
            const std::set<std::string> won = {"p_begin", "p_loop", "p_end"};
            EXPECT_EQ(played["result"], won);
            EXPECT_TRUE(played["payment"].empty());
        } else {
            const std::set<std::string> lost = {"b_begin", "b_loop", "b_end", "omake_begin", "omake_loop", "omake_end"};
            const std::set<std::string> paid = {"get_medal_begin", "get_medal_loop", "get_medal_end"};
            EXPECT_EQ(played["result"], lost);
            EXPECT_EQ(played["payment"], paid);
        }
        ASSERT_TRUE(l.runToMain());
        l.expectLedger();
    }
}

} // namespace
