// Chance rounds in virtual time: the announcement, the held hit symbol and
// the hand-over to the fire reach, the ice chance and the propeller reach,
// won and lost; a lost chance stops the middle reel on the miss symbol and
// pays nothing. The reach games themselves are tested on their own: here
// the flow reads a manager that has come to its result.
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/cabinet/cQdUnitStFrame.h"
#include "game/cabinet/cQdUnitStNotice.h"
#include "game/reel/cQdUnitReelPengin.h"
#include "game/reel/reach/cQdUnitFireRchManager.h"
#include "game/reel/reach/cQdUnitPropeRchManager.h"
#include "content/ReachContent.h"
#include "game/shell/cHvtSysUtility.h"
#include "game/shell/cQdUnitMainBgManager.h"
#include "engine/scene/uCamera.h"
#include "tests/game/reel/ReelRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

namespace {

using reelrig::ReelRig;
using States = std::vector<int32_t>;

// An even line of symbol 2 (kind 5) that pays 2, with chance kind 1-3.
QdGameResult chanceResult(int32_t kind) {
    QdGameResult g{};
    const int32_t resultKind = 5, u = 29 + kind;
    std::memcpy(reinterpret_cast<uint8_t*>(&g), &resultKind, 4);
    std::memcpy(reinterpret_cast<uint8_t*>(&g) + 64, &u, 4);
    return g;
}

bool has(const States& v, int32_t x) { return std::find(v.begin(), v.end(), x) != v.end(); }

struct Chance : testing::Test {
    ReelRig r;
    mainrig::MainRig& rig = r.rig;
    static constexpr uint32_t kStation = 1;
    cQdUnitSubAreaReel* reel() { return r.reel(kStation); }
    int32_t credit() { return int32_t(rig.cab.sat().mCredit[kStation]); }
    void SetUp() override {
        ASSERT_TRUE(rig.play());
        rig.cab.sat().mCredit[kStation] = 10;
        ASSERT_TRUE(rig.runTo([&] { return reel() && reel()->m_iFlowNo == cQdUnitSubAreaReel::kFlowIdle; }));
    }
    // Plays the round of the result to the bet reset, each state once, the
    // hook called every frame before it runs.
    States play(const QdGameResult& g, const std::function<void(cQdUnitSubAreaReel&)>& hook, int n = 6000) {
        reel()->raiseBet();
        reel()->applyGameResult(g, false);
        States seen;
        for (int i = 0; i < n; ++i) {
            cQdUnitSubAreaReel* g2 = reel();
            if (!g2) break;
            if (hook) hook(*g2);
            rig.frame();
            if (seen.empty() || seen.back() != g2->m_iFlowNo) seen.push_back(g2->m_iFlowNo);
            if (g2->m_iFlowNo == cQdUnitSubAreaReel::kFlowIdle && seen.size() > 2) break;
        }
        return seen;
    }
    // The station's event notices close as a player would wait them out.
    void closeNotice() {
        if (cQdUnitStNotice* n = rig.cab.mgr(kStation).mNotice) n->closeNotice(true);
    }
};

// The reach managers come to their result once made; a pressed B ends
// each ice try at once.
TEST_F(Chance, EachKindHandsOverWonOrLostAndALostChancePaysNothing) {
    struct Row {
        int32_t kind;
        bool won;
    };
    for (const Row row : {Row{1, true}, Row{1, false}, Row{2, true}, Row{2, false}, Row{3, true}, Row{3, false}}) {
        SCOPED_TRACE(testing::Message() << "kind " << row.kind << (row.won ? " won" : " lost"));
        const int32_t before = credit();
        bool managerSeen = false;
        int32_t tries = 0, last = 0;
        const States seen = play(chanceResult(row.kind), [&](cQdUnitSubAreaReel& g) {
            if (auto* f = g.m_pFireRch; f && f->m_iState < 8) {
                managerSeen = true;
                f->m_bResult = row.won, f->m_iState = 8;
            }
            if (auto* p = g.m_pPropeRch; p && p->m_iState < 8) {
                managerSeen = true;
                p->m_bResult = row.won, p->m_iState = 8;
            }
            if (cQdUnitReelPengin* pen = g.m_pIceReel) {
                managerSeen = true;
                // Every cell the round's hit symbol, or none: the shot's cell decides.
                for (QdPenginCell& cell : pen->m_aCell) cell.m_iSymbol = row.won ? g.m_iSymbolKind : g.m_iMissSymbol;
            }
            if (g.m_iFlowNo == 137 && last != 137) {
                ++tries;
                rig.hold(kStation, {mainrig::B});
                rig.edges->mPress[kStation] |= 1u << mainrig::B;
            } else {
                rig.hold(kStation, {});
            }
            if (g.m_iFlowNo == 136 || g.m_iFlowNo == 139 || g.m_iFlowNo == 140) closeNotice();
            last = g.m_iFlowNo;
        });
        ASSERT_FALSE(seen.empty());
        EXPECT_EQ(seen.back(), cQdUnitSubAreaReel::kFlowIdle);
        // The announcement, the stop sequence, the chance, the round close.
        const States spine = {59, 60, 61, 62, 63, 103, 133, 134, 142, 143, 144, 148};
        size_t at = 0;
        for (int32_t s : seen)
            if (at < spine.size() && s == spine[at]) ++at;
        EXPECT_EQ(at, spine.size()) << "stopped before " << (at < spine.size() ? spine[at] : 0);
        EXPECT_TRUE(managerSeen);
        EXPECT_EQ(has(seen, 135), row.kind == 2);
        EXPECT_EQ(reel()->m_bChanceWon, row.won ? 1 : 0);
        if (row.kind == 2) {
            EXPECT_EQ(tries, row.won ? 1 : 4);
        }
        // Won: the line of 2s pays; lost: the middle reel shows the miss.
        EXPECT_EQ(credit() - before, row.won ? 2 : 0);
        const int32_t middle = reel()->m_pReelPic[2][1]->m_iPictureNo;
        EXPECT_EQ(middle, row.won ? 2 : reel()->m_iMissSymbol);
        EXPECT_EQ(reel()->m_iMissSymbol, 3);   // two rows past the 2 on the middle strip
        EXPECT_EQ(reel()->m_pFireRch, nullptr);
        EXPECT_EQ(reel()->m_pPropeRch, nullptr);
        EXPECT_EQ(reel()->m_pIceReel, nullptr);
        // The held pictures are hidden again with the round.
        for (const qdUnitReelPicture* p : reel()->m_pReelPicExtra) EXPECT_EQ(p->m_fAlpha, 0.0f);
        // The chance's camera moves leave the view as the round found it.
        if (cQdUnitMainBgManager* bg = rig.main()->mpBgManager; bg && bg->mpStationCamera[kStation]) {
            EXPECT_GT(reel()->m_fCameraView, 0.0f);
            EXPECT_EQ(bg->mpStationCamera[kStation]->mViewHeight, reel()->m_fCameraView);
        } else {
            ADD_FAILURE() << "no station camera";
        }
        rig.frames(2);
    }
}

// The held picture steps through the middle strip two rows every second
// frame while the chance runs.
TEST_F(Chance, TheHeldPictureCyclesTheMiddleStripUntilDecided) {
    std::vector<int32_t> shown;
    play(chanceResult(1), [&](cQdUnitSubAreaReel& g) {
        if (g.m_iFlowNo == 134 && g.m_pReelPicExtra[1] && shown.size() < 8)
            shown.push_back(g.m_pReelPicExtra[1]->m_iPictureNo);
        if (auto* f = g.m_pFireRch; f && f->m_iState < 8 && shown.size() >= 8) f->m_bResult = 1, f->m_iState = 8;
    });
    ASSERT_EQ(shown.size(), 8u);
    // Rows 1, 3, 5, 7: symbols 1, 2, 3, 4, each held for two frames (the
    // first sample is the frame the picture took the hit symbol).
    const int8_t* mid = cQdUnitSubAreaReel::kStrip[1];
    std::vector<int32_t> want;
    for (int32_t row : {1, 1, 3, 3, 5, 5, 7, 7}) want.push_back(mid[row]);
    EXPECT_EQ(std::vector<int32_t>(shown.begin() + 1, shown.end()), std::vector<int32_t>(want.begin(), want.end() - 1));
}

// Ice tries left to the ten-second timer end as a pressed B does; there
// are four at most.
TEST_F(Chance, IceTriesEndByTheTimerAndAreFourAtMost) {
    int32_t tries = 0, last = 0;
    std::vector<uint8_t> expired;
    const States seen = play(chanceResult(2), [&](cQdUnitSubAreaReel& g) {
        if (cQdUnitReelPengin* pen = g.m_pIceReel)
            for (QdPenginCell& cell : pen->m_aCell) cell.m_iSymbol = g.m_iMissSymbol;
        if (g.m_iFlowNo == 137 && last != 137) {
            ++tries;
            // Nine seconds gone: the last second runs in frames.
            if (cQdUnitStTimer* t = rig.cab.mgr(kStation).mTimer) t->mTime = 1;
        }
        if (g.m_iFlowNo == 138 && g.m_iFlowCount == 0) expired.push_back(g.m_bTimerExpired);
        if (g.m_iFlowNo == 136 || g.m_iFlowNo == 139 || g.m_iFlowNo == 140) closeNotice();
        last = g.m_iFlowNo;
    }, 9000);
    EXPECT_EQ(seen.back(), cQdUnitSubAreaReel::kFlowIdle);
    EXPECT_EQ(tries, 4);
    EXPECT_EQ(expired, (std::vector<uint8_t>{1, 1, 1, 1}));
    EXPECT_EQ(reel()->m_bChanceWon, 0);
    EXPECT_EQ(reel()->m_bTimerRunning, 0);
}

// A hit symbol outside the reel symbols is held as 9; the miss symbol
// never equals the hit.
TEST(ChanceMiss, TheMissSymbolIsTheNextUsableMiddleSymbolAndNeverTheHit) {
    struct Row {
        int32_t hit, miss;
    };
    // The middle strip's odd rows: 1 2 3 4 5 6 7 8 9 11 12 10.
    for (const Row row : {Row{1, 2}, Row{2, 3}, Row{8, 9}, Row{9, 12}, Row{11, 12}, Row{12, 1}}) {
        SCOPED_TRACE(row.hit);
        EXPECT_EQ(cQdUnitSubAreaReel::chooseMissSymbol(row.hit), row.miss);
    }
}

// A manager that goes away before its result counts as a kept symbol:
// the station does not hang in the chance.
TEST_F(Chance, AManagerGoneBeforeItsResultKeepsTheSymbol) {
    const int32_t before = credit();
    bool killed = false;
    const States seen = play(chanceResult(3), [&](cQdUnitSubAreaReel& g) {
        if (!killed && g.m_pPropeRch && g.m_pPropeRch->m_iState < 8) {
            g.m_pPropeRch->kill();
            killed = true;
        }
    });
    EXPECT_TRUE(killed);
    EXPECT_EQ(seen.back(), cQdUnitSubAreaReel::kFlowIdle);
    EXPECT_TRUE(has(seen, 142));
    EXPECT_EQ(reel()->m_bChanceWon, 1);
    EXPECT_EQ(credit() - before, 2);
}

} // namespace

namespace {

// The chance and fever layouts, loaded as the game loads them, hold every
// animation the flow plays; the effect lists of the ice chance are written.
TEST(ChanceContent, TheLayoutsHoldTheAnimationsTheFlowPlays) {
    ReelRig r;
    struct Case {
        const char* path;
        std::vector<const char*> names;
    };
    const Case cases[] = {{"QD/reel/gui/cnt_chance_l", {"cnt_chance_loop"}},
                          {"QD/reel/gui/cnt_chance_r", {"cnt_chance_loop"}},
                          {"QD/reel/gui/fever_ann", {"begin", "loop", "end"}},
                          {"QD/reel/gui/pop_re_pen", {"begin", "loop", "end"}}};
    std::vector<cUnitGuiEx*> guis;
    for (const Case& c : cases) {
        cResource* res = cHvtSysUtility::loadResource(c.path, &rGUI::DTI);
        ASSERT_NE(res, nullptr) << c.path;
        auto* gui = new cUnitGuiEx;
        gui->setResource(kxCast<rGUI>(res));
        res->release();
        gui->setAnimSlotCount(1);
        gui->setPlay(1);
        r.rig.cab.units.addUnit(12, gui, nullptr);
        guis.push_back(gui);
    }
    r.rig.frame();
    for (size_t i = 0; i < guis.size(); ++i) {
        SCOPED_TRACE(cases[i].path);
        for (const char* n : cases[i].names) EXPECT_NE(guis[i]->findAnimInstance(n), nullptr) << n;
        guis[i]->kill();
    }
    std::vector<std::string> lists;
    for (const auto& [path, bytes] : content::reachEffects()) lists.push_back(path);
    for (const char* want : {"QD/cmn/eff/efl/eff_ib_d", "QD/cmn/eff/efl/eff_reach_get_a", "QD/cmn/eff/efl/eff_reach_get_b"})
        EXPECT_NE(std::find(lists.begin(), lists.end(), want), lists.end()) << want;
}

} // namespace
