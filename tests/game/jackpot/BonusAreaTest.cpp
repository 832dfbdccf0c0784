// The bonus area around its game: the phases in turn, each stored as it
// is asked; the JP station blocked at each stage hands the event back
// with the step it reached and the game's values, and the replay plays,
// shows the result or skips as far; a hand-back is made once however the
// program is cut; stored bytes out of range. The ledger is the station's
// credit and step counts against the game's one award (level 2, the
// collect-all on the third stop of bonus_golden.py).
#include "game/cabinet/cQdUnitSound.h"
#include "tests/game/jackpot/BonusRig.h"

#include <algorithm>

namespace {

using bonusrig::Bonus;

// As bonus_golden.inc gives for CollectAllOnTheThirdStop.
constexpr uint32_t kAreaMedals = 32, kAreaKeys0 = 1, kAreaKeys1 = 1;

struct AreaRun {
    Bonus b{2, {0, 1, 0}, {{3, 0, 0}, {5, 0, 1}}};
    std::vector<std::string> labels;
    std::vector<int32_t> storedPhases;
    std::string fadeUpAt;   // the label the area's sound was first seen rising at

    cQdAreaJackpotBonus* area() { return b.area(); }
    int32_t stored() {
        int32_t p = -1;
        if (const uint8_t* r = currentAreaRecord(gameResumeRecord()); r && getAreaRecordCode(r) == 3)
            std::memcpy(&p, r + qdresume::kAreaState, 4);
        return p;
    }
    void frame() {
        b.frame();
        if (cQdAreaJackpotBonus* a = area()) {
            const std::string l = a->getStateLabel();
            if (!l.empty() && (labels.empty() || labels.back() != l)) labels.push_back(l);
            if (const cQdUnitSound* snd = b.cab.sys->mpSound; snd && snd->mBgmFadeMode == 1 && fadeUpAt.empty())
                fadeUpAt = l;
        }
        const int32_t p = stored();
        if (p >= 0 && (storedPhases.empty() || storedPhases.back() != p)) storedPhases.push_back(p);
    }
    bool runTo(const std::function<bool()>& done, int n = 8000) {
        for (int i = 0; i < n && !done(); ++i) frame();
        return done();
    }
    bool runToMain() { return runTo([&] { return b.inMain(); }); }
    bool has(const char* l) const { return std::find(labels.begin(), labels.end(), l) != labels.end(); }
    void door(bool open) {
        if (open) b.cab.node(3).mLevel |= 1u << 9;
        else b.cab.node(3).mLevel &= ~(1u << 9);
    }
    // The one award, whatever happened on the way.
    void expectAwardOnce() {
        EXPECT_EQ(b.cab.sat().mCredit[3], uint16_t(b.credit0 + kAreaMedals));
        EXPECT_EQ(b.cab.sat().mKeys[3][0], uint8_t(b.steps0[0] + kAreaKeys0));
        EXPECT_EQ(b.cab.sat().mKeys[3][1], uint8_t(b.steps0[1] + kAreaKeys1));
    }
};

TEST(BonusArea, ThePhasesComeInTurnEachStoredAndTheAreaEndsInTheMainArea) {
    AreaRun r;
    r.b.cab.centreData().mLastJpStation = 0;
    r.b.enter();
    ASSERT_TRUE(r.runToMain());
    const std::vector<std::string> want = {
        "登場開始", "登場待機", "登場終了", "導入開始", "導入終了", "タイトル開始", "タイトル終了",
        "説明開始", "説明終了", "カウントダウン開始", "カウントダウン終了", "ゲーム開始", "ゲーム確定",
        "ゲーム終了", "結果開始", "結果終了", "エリア移行設定", "エリア移行開始", "エリア終了"};
    std::vector<std::string> seen;
    for (const std::string& l : r.labels)
        if (std::find(want.begin(), want.end(), l) != want.end()) seen.push_back(l);
    EXPECT_EQ(seen, want);
    EXPECT_EQ(r.storedPhases, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_FALSE(r.has("エリア中断"));
    EXPECT_EQ(r.b.cab.centreData().mLastJpStation, 3u);
    EXPECT_EQ(r.fadeUpAt, "準備開始");   // the area's sound rises from its start
    r.expectAwardOnce();
}

struct HandBack {
    const char* name;
    const char* at;      // the area's label when the door opens
    int32_t phase;       // with this phase stored (-1: any)
    bool credited;       // and the game's medals credited
    uint32_t step;       // the step handed back
    uint32_t medals;     // the game's medals handed back
    const char* replay;  // a label the replay passes (the others it skips)
};
const HandBack kHandBacks[] = {
    {"Rules", "説明終了", -1, false, 0, 0, "導入開始"},
    {"Result", "ゲーム終了", 7, false, 1, kAreaMedals, "結果開始"},
    {"CreditedNotRecorded", nullptr, 7, true, 2, 0, "エリアスキップ"},
    {"Recorded", "結果終了", 8, true, 2, 0, "エリアスキップ"},
};

class BonusHandBack : public testing::TestWithParam<HandBack> {};

TEST_P(BonusHandBack, TheJpStationHandsTheEventBackAndItsReplayGoesOnFromThere) {
    const HandBack& h = GetParam();
    AreaRun r;
    r.b.enter();
    ASSERT_TRUE(r.runTo([&] {
        cQdAreaJackpotBonus* a = r.area();
        const cQdUnitSubAreaJpBonus* g = r.b.game();
        if (!a || !g) return false;
        if (h.at && a->getStateLabel() != std::string(h.at)) return false;
        return (h.phase < 0 || a->m_nPhase == h.phase) && (!h.credited || g->mCreditedValue);
    }));
    r.door(true);
    ASSERT_TRUE(r.runToMain());
    EXPECT_TRUE(r.has("エリア中断"));
    EXPECT_EQ(r.storedPhases.back(), cQdAreaJackpotBonus::PHASE_HANDED_BACK);
    // At the head of the station's queue, replayed without a lottery.
    const QdJpQueue& q = r.b.cab.sat().mJpQueue[3];
    ASSERT_EQ(q.count, 1);
    EXPECT_EQ(q.entry[0].wait, 0);
    EXPECT_EQ(q.entry[0].roulette, 1);
    EXPECT_EQ(q.entry[0].result, 2);
    uint32_t state[4];
    std::memcpy(state, r.b.cab.sat().mJpGameRecord[3], 16);
    EXPECT_EQ(state[0], h.step);
    EXPECT_EQ(state[1], h.medals);
    EXPECT_EQ(r.b.cab.sat().mJpGameRecord[3][16], 1);
    const uint16_t creditAtHandBack = r.b.cab.sat().mCredit[3];
    if (h.step < 2) {
        EXPECT_EQ(creditAtHandBack, r.b.credit0);
        EXPECT_EQ(r.b.cab.sat().mKeys[3][0], r.b.steps0[0]);
    }

    r.door(false);
    r.frame();
    r.labels.clear();
    r.b.replay();
    ASSERT_TRUE(r.runToMain());
    EXPECT_TRUE(r.has(h.replay)) << h.replay;
    EXPECT_EQ(r.has("導入開始"), h.step == 0);
    EXPECT_EQ(r.has("エリアスキップ"), h.step == 2);
    r.expectAwardOnce();
    uint8_t cleared[20] = {};
    EXPECT_EQ(std::memcmp(r.b.cab.sat().mJpGameRecord[3], cleared, 20), 0);
}

INSTANTIATE_TEST_SUITE_P(Stages, BonusHandBack, testing::ValuesIn(kHandBacks),
                         [](const testing::TestParamInfo<HandBack>& i) { return std::string(i.param.name); });

// The replay of a result handed back is cut once it has recorded the
// game: the valid hand-back state must not take the restart back to the
// result.
TEST(BonusHandBackCut, AReplayCutAfterItsRecordPaysNothingMore) {
    AreaRun r;
    r.b.enter();
    ASSERT_TRUE(r.runTo([&] {
        return r.area() && r.area()->m_nPhase == 7 && r.area()->getStateLabel() == std::string("ゲーム終了");
    }));
    r.door(true);
    ASSERT_TRUE(r.runToMain());
    r.door(false);
    r.frame();
    r.b.replay();
    ASSERT_TRUE(r.runTo([&] { return r.stored() == cQdAreaJackpotBonus::PHASE_RECORDED; }));
    const uint32_t rows = r.b.cab.mgr(3).countPhaseHistory();
    r.b.killAndRestart();
    ASSERT_TRUE(r.runToMain());
    r.expectAwardOnce();
    EXPECT_EQ(r.b.cab.mgr(3).countPhaseHistory(), rows);
}

// Cut in the frames around the hand-back: a restart that finds it made
// ends at once and never hands the event back again.
TEST(BonusHandBackCut, AHandBackIsMadeOnceWhateverFrameIsCut) {
    uint32_t handBack = 0;
    {
        AreaRun r;
        r.b.enter();
        ASSERT_TRUE(r.runTo([&] { return r.area() && r.area()->getStateLabel() == std::string("説明終了"); }));
        r.door(true);
        ASSERT_TRUE(r.runTo([&] { return r.stored() == cQdAreaJackpotBonus::PHASE_HANDED_BACK; }));
        handBack = r.b.frameCount;
    }
    for (uint32_t at = handBack - 2; at <= handBack + 3; ++at) {
        SCOPED_TRACE(testing::Message() << "cut after frame " << at);
        AreaRun r;
        r.b.enter();
        ASSERT_TRUE(r.runTo([&] { return r.area() && r.area()->getStateLabel() == std::string("説明終了"); }));
        r.door(true);
        r.runTo([&] { return r.b.frameCount >= at; });
        r.b.killAndRestart();
        ASSERT_TRUE(r.runToMain());
        EXPECT_EQ(r.b.cab.sat().mJpQueue[3].count, 1);
        EXPECT_EQ(r.b.cab.sat().mCredit[3], r.b.credit0);
    }
}

// Stored phases beyond 0-9 read as recorded: the area skips to its end
// and pays nothing; a 結果 of 0 plays the game at level 1.
TEST(BonusAreaRecord, BytesOutOfRangeNeitherPayNorHang) {
    for (uint8_t phase : {uint8_t(10), uint8_t(200), uint8_t(255)}) {
        SCOPED_TRACE(int(phase));
        AreaRun r;
        r.b.enter(nullptr, phase);
        ASSERT_TRUE(r.runToMain());
        EXPECT_TRUE(r.has("エリアスキップ"));
        EXPECT_EQ(r.b.cab.sat().mCredit[3], r.b.credit0);
        EXPECT_EQ(r.b.cab.sat().mKeys[3][0], r.b.steps0[0]);
    }
    AreaRun r;
    r.b.level = 0;
    r.b.enter();
    ASSERT_TRUE(r.runTo([&] { return r.b.game() != nullptr; }));
    EXPECT_EQ(r.b.game()->mLevel, 1);
    EXPECT_EQ(r.area()->m_nLotResult, 1);
}

} // namespace
