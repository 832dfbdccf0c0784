// Reel rounds in virtual time: a handed result of each kind runs its
// states from the spin to the bet reset, pays what its award pays (and
// nothing twice across a power cut), and the reels come to rest on the
// symbols it asked for.
#include "engine/collision/KxRandom.h"
#include "game/cabinet/cQdCenterData.h"
#include "game/cabinet/cQdSatelliteData.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/cabinet/cQdUnitStControlPanel.h"
#include "game/hardware/QdResumeRecord.h"
#include "tests/game/reel/ReelRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using reelrig::ReelRig;

QdGameResult resultOf(int32_t kind, std::initializer_list<std::pair<uint32_t, int32_t>> fields) {
    QdGameResult g{};
    std::memcpy(reinterpret_cast<uint8_t*>(&g), &kind, 4);
    for (const auto& [offset, v] : fields) std::memcpy(reinterpret_cast<uint8_t*>(&g) + offset, &v, 4);
    return g;
}

// What a station holds that an award pays into.
struct Ledger {
    int32_t credit, gauge, jp0, jp1, jpQueue, partyQueue;
    bool operator==(const Ledger&) const = default;
};
Ledger ledgerOf(cQdBackupDataSatellite& sat, uint32_t s) {
    return {sat.mCredit[s], sat.mJpStepGauge[s], sat.mKeys[s][0], sat.mKeys[s][1], sat.mJpQueue[s].count,
            sat.mPartyQueue[s].count};
}
std::ostream& operator<<(std::ostream& o, const Ledger& l) {
    return o << "credit " << l.credit << " gauge " << l.gauge << " jp steps " << l.jp0 << "/" << l.jp1 << " jp queue "
             << l.jpQueue << " party queue " << l.partyQueue;
}

struct Case {
    const char* name;
    QdGameResult result;
    int32_t award;     // the award's first state
    Ledger paid;       // what it adds
};

const Case kCases[] = {
    // An even line pays its symbol: symbol 2 for kind 5.
    {"EvenLine", resultOf(5, {}), 150, {2, 0, 0, 0, 0, 0}},
    {"OddLine", resultOf(11, {}), 152, {5, 0, 0, 0, 0, 0}},
    {"JpSymbolLine", resultOf(13, {}), 154, {0, 0, 0, 0, 0, 0}},
    {"Coins", resultOf(4, {{20, 3}}), 156, {20, 0, 0, 0, 0, 0}},
    {"Party", resultOf(4, {{20, 12}}), 156, {10, 0, 0, 0, 0, 1}},
    {"JpStep", resultOf(4, {{20, 10}}), 156, {0, 0, 1, 0, 0, 0}},
    {"OneEgg", resultOf(0, {{4, 3}}), 157, {3, 2, 0, 0, 0, 0}},
    {"ThreeEggs", resultOf(2, {{4, 1}, {8, 4}, {12, 6}}), 157, {1 + 5 + 10, 6, 0, 0, 0, 0}},
    {"EggAward", resultOf(3, {{16, 2}}), 157, {15, 6, 0, 0, 0, 0}},
    {"Loss", resultOf(15, {{56, 3}}), 171, {0, 0, 0, 0, 0, 0}},
    // Symbol 7 opens the jackpot boxes; nobody chooses, the minute runs out
    // and the result's JP kind registers.
    {"Seven", resultOf(14, {{24, 1}}), 155, {0, 0, 0, 0, 1, 0}},
};

struct Round : testing::TestWithParam<Case> {
    ReelRig r;
    mainrig::MainRig& rig = r.rig;
    static constexpr uint32_t kStation = 1;
    cQdBackupDataSatellite& sat() { return rig.cab.sat(); }
    void SetUp() override {
        ASSERT_TRUE(rig.play());
        sat().mCredit[kStation] = 10;   // below the ceiling: nothing is paid out meanwhile
        ASSERT_TRUE(rig.runTo([&] { return reel()->m_iFlowNo == cQdUnitSubAreaReel::kFlowIdle; }));
    }
    cQdUnitSubAreaReel* reel() { return r.reel(kStation); }
    // Runs the round to its bet reset, noting each state once, in order.
    std::vector<int32_t> runRound(int frames = 4000) {
        std::vector<int32_t> seen;
        for (int i = 0; i < frames; ++i) {
            rig.frame();
            cQdUnitSubAreaReel* g = reel();
            if (!g) break;
            if (seen.empty() || seen.back() != g->m_iFlowNo) seen.push_back(g->m_iFlowNo);
            if (g->m_iFlowNo == cQdUnitSubAreaReel::kFlowIdle && seen.size() > 2) break;
        }
        return seen;
    }
};

bool contains(const std::vector<int32_t>& v, int32_t x) { return std::find(v.begin(), v.end(), x) != v.end(); }

TEST_P(Round, TheResultRunsItsAwardPaysItOnceAndTheReelsRestOnItsSymbols) {
    const Case& c = GetParam();
    const Ledger before = ledgerOf(sat(), kStation);
    reel()->raiseBet();
    reel()->applyGameResult(c.result, false);
    EXPECT_EQ(reel()->mResultShown, 0);
    const std::vector<int32_t> seen = runRound();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back(), cQdUnitSubAreaReel::kFlowIdle);
    // The spin, the plain notice path, the stop wait, the stops, the award
    // and the bet reset, in that order.
    std::vector<int32_t> spine = {23, 24, 54, 55, 56, 57, 58, 103, 148, 149, c.award, 177, 18, 19, -2, -1};
    size_t at = 0;
    for (int32_t s : seen)
        if (at < spine.size() && s == spine[at]) ++at;
    EXPECT_EQ(at, spine.size()) << "stopped before state " << (at < spine.size() ? spine[at] : 0);
    EXPECT_EQ(reel()->mResultShown, 1);

    Ledger want = before;
    want.credit += c.paid.credit, want.gauge += c.paid.gauge, want.jp0 += c.paid.jp0, want.jp1 += c.paid.jp1;
    want.jpQueue += c.paid.jpQueue, want.partyQueue += c.paid.partyQueue;
    EXPECT_EQ(ledgerOf(sat(), kStation), want);

    // A line win rests on its symbol across the centre row (one bet line).
    const int32_t sym = reel()->m_iSymbolKind;
    if (c.award == 150 || c.award == 152 || c.award == 154) {
        for (int32_t k = 0; k < 3; ++k) EXPECT_EQ(reel()->m_pReelPic[2][k]->m_iPictureNo, sym) << k;
    }
    for (int32_t k = 0; k < 3; ++k) {
        EXPECT_EQ(reel()->m_bSpinning[k], 0);
        EXPECT_EQ(reel()->m_iReelPos[k], reel()->m_iStopPos[k]);
    }
    // The stored record is back to a new game with no pay steps counted.
    const uint8_t* block = stationBlock(currentAreaRecord(gameResumeRecord()), kStation) + qdresume::kBlockState;
    int32_t flow;
    std::memcpy(&flow, block + 4, 4);
    EXPECT_EQ(flow, cQdUnitSubAreaReel::kFlowNew);
    EXPECT_EQ(block[cQdUnitSubAreaReel::kPaidStepsByte], 0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, Round, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// A power cut at any frame of the award: the award replays from its stored
// record and every pay step is made exactly once. One rig at a time: the
// cabinet's services are the process's own.
struct AwardCut : testing::TestWithParam<Case> {
    static constexpr uint32_t kStation = 1;
    // Plays the case on a fresh cabinet, cut after `cut` frames (-1 none),
    // and gives what the award added once the station is idle again, and
    // the frames of the award's first store and of its end.
    // The win the award put on the station's OUT meter: booked, or still in
    // the soft meter of this life.
    static long metered(mainrig::MainRig& g) {
        const cQdSatelliteData* d = g.cab.mgr(kStation).getData();
        return long(g.cab.sat().mSectionIncome[kStation][1]) + (d ? d->mSoftWin : 0);
    }
    static Ledger play(const Case& c, int cut, int* storeFrame = nullptr, int* endFrame = nullptr,
                       long* out = nullptr) {
        ReelRig r;
        mainrig::MainRig& g = r.rig;
        EXPECT_TRUE(g.play());
        cQdBackupDataSatellite& sat = g.cab.sat();
        sat.mCredit[kStation] = 10;
        EXPECT_TRUE(g.runTo([&] { return r.reel(kStation)->m_iFlowNo == cQdUnitSubAreaReel::kFlowIdle; }));
        const Ledger start = ledgerOf(sat, kStation);
        const long outStart = metered(g);
        r.reel(kStation)->raiseBet();
        gRandom.setSeed(7);
        r.reel(kStation)->applyGameResult(c.result, false);
        int frames = 0;
        auto idle = [&] {
            const cQdUnitSubAreaReel* rr = r.reel(kStation);
            return rr && rr->m_iFlowNo == cQdUnitSubAreaReel::kFlowIdle && g.onReel(kStation);
        };
        if (cut >= 0) {
            g.frames(cut + 1);
            r.powerCut();
            g.enter(&cQdAreaMain::DTI, 0);
        }
        for (; frames < 4000 && !(frames > 2 && idle()); ++frames) {
            g.frame();
            const cQdUnitSubAreaReel* rr = r.reel(kStation);
            const int32_t f = rr ? rr->m_iFlowNo : 0;
            if (storeFrame && *storeFrame < 0 && f > cQdUnitSubAreaReel::kFlowAward && f < 178) *storeFrame = frames;
            if (endFrame && storeFrame && *storeFrame >= 0 && *endFrame < 0 && (f == 18 || f == -2))
                *endFrame = frames;
        }
        EXPECT_TRUE(idle()) << (r.reel(kStation) ? r.reel(kStation)->m_iFlowNo : -99);
        g.frames(3);
        const Ledger end = ledgerOf(sat, kStation);
        if (out) *out = metered(g) - outStart;
        return {end.credit - start.credit, end.gauge - start.gauge, end.jp0 - start.jp0, end.jp1 - start.jp1,
                end.jpQueue - start.jpQueue, end.partyQueue - start.partyQueue};
    }
};

TEST_P(AwardCut, APowerCutAtAnyFrameOfTheAwardPaysItOnce) {
    const Case& c = GetParam();
    int storeFrame = -1, endFrame = -1;
    EXPECT_EQ(play(c, -1, &storeFrame, &endFrame), c.paid);
    ASSERT_GE(storeFrame, 0);
    ASSERT_GT(endFrame, storeFrame);
    // The store frame, the frame after it, the award's end and spread
    // between: every pay frame of the short awards falls among them.
    std::vector<int> cuts = {storeFrame - 1, storeFrame, storeFrame + 1, storeFrame + 2, endFrame - 1, endFrame};
    for (int k = 1; k <= 3; ++k) cuts.push_back(storeFrame + (endFrame - storeFrame) * k / 4);
    for (int cut : cuts) {
        SCOPED_TRACE(testing::Message() << "cut after frame " << cut << " of " << storeFrame << ".." << endFrame);
        // A cut before the award's store loses the round here: the main
        // area, which hands a stored result again, is not playing it.
        const Ledger none = {0, 0, 0, 0, 0, 0};
        long out = -1;
        EXPECT_EQ(play(c, cut, nullptr, nullptr, &out), cut >= storeFrame ? c.paid : none);
        // The cabinet lives on (as when an event took the station from its
        // reel game): the win is metered once, as it is credited.
        EXPECT_EQ(out, cut >= storeFrame ? long(c.paid.credit) : 0L);
    }
}

const Case kCutCases[] = {kCases[4], kCases[7]};   // registrations and credit; credit and gauge
INSTANTIATE_TEST_SUITE_P(Kinds, AwardCut, testing::ValuesIn(kCutCases),
                         [](const testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// Holding B skips a round: not on the 30th held frame, on the 31st.
TEST_F(Round, HoldingBSkipsOnTheThirtyFirstHeldFrame) {
    reel()->raiseBet();
    reel()->applyGameResult(resultOf(5, {}), false);
    ASSERT_TRUE(rig.runTo([&] { return reel()->m_iFlowNo == 57; }));
    ASSERT_TRUE(reel()->m_bSkipEnable);
    rig.hold(kStation, {mainrig::B});
    int held = 0;
    while (reel()->m_iFlowNo != 144 && held < 40) {
        rig.frame();
        ++held;
    }
    rig.release();
    EXPECT_EQ(reel()->m_iFlowNo, 144);
    EXPECT_GE(held, 31);
    EXPECT_LE(held, 33);   // the board's report lags the hold by a frame or two
    // The close puts the reels on the line and the award still pays.
    const int32_t credit = sat().mCredit[kStation];
    const std::vector<int32_t> seen = runRound();
    EXPECT_TRUE(contains(seen, 146));
    EXPECT_TRUE(contains(seen, 150));
    EXPECT_EQ(sat().mCredit[kStation], credit + 2);
}

// A round handed without a bet line ends at once.
TEST_F(Round, ASpinWithoutBetLinesEndsTheRoundAtOnce) {
    reel()->applyGameResult(resultOf(5, {}), false);
    const int32_t credit = sat().mCredit[kStation];
    const std::vector<int32_t> seen = runRound(20);
    EXPECT_EQ(seen, (std::vector<int32_t>{23, -2, -1}));
    EXPECT_EQ(sat().mCredit[kStation], credit);
}

} // namespace

namespace {

// A round cut after its award was stored comes back at the award, and the
// main area ends the game instead of handing the stored result again.
TEST(AwardRestart, TheMainAreaDoesNotHandARoundRestoredAtItsAwardAgain) {
    ReelRig r;
    mainrig::MainRig& g = r.rig;
    constexpr uint32_t s = 1;
    ASSERT_TRUE(g.play());
    g.cab.sat().mCredit[s] = 10;
    ASSERT_TRUE(g.runTo([&] { return g.phase(s) == 1 && g.main()->mReelStatus[s] == cQdAreaMain::kReelIdle; }));
    g.frame();
    g.press(s, mainrig::B);
    ASSERT_TRUE(g.runTo([&] { return g.main()->mReelStatus[s] == cQdAreaMain::kReelIdle; }, 30));
    g.frame();
    g.press(s, mainrig::A);
    ASSERT_TRUE(g.runTo([&] { return r.reel(s)->m_iFlowNo > cQdUnitSubAreaReel::kFlowAward; }, 4000));
    // The image of the frame after the reel's store, which the area (moving
    // before its sub-areas) has not yet seen: the game still runs there.
    g.main()->mGameRunning[s] = 1;
    g.main()->mBet[s] = 1;
    g.main()->storeToResumeRecord();
    r.powerCut();
    g.enter(&cQdAreaMain::DTI, 0);
    bool handedAgain = false, idle = false;
    for (int i = 0; i < 4000 && !idle; ++i) {
        g.frame();
        const cQdUnitSubAreaReel* reel = r.reel(s);
        if (!reel) continue;
        handedAgain |= reel->m_iFlowNo == 0 || reel->m_iFlowNo == 23;
        idle = reel->m_iFlowNo == cQdUnitSubAreaReel::kFlowIdle && g.phase(s) == 1;
    }
    EXPECT_TRUE(idle);
    EXPECT_FALSE(handedAgain);
    EXPECT_EQ(g.main()->mGameRunning[s], 0);
    EXPECT_EQ(g.main()->mBet[s], 0);
}

} // namespace

namespace {

// The join presentation sends the JP-stock flight, which after a second
// takes the centre's JP entries once and clears its JP-stock-use flag,
// then hands back to the bet reset.
TEST(Join, TheJpStockFlightTakesTheEntriesOnceAndTheRoundReturnsToIdle) {
    ReelRig r;
    mainrig::MainRig& g = r.rig;
    ASSERT_TRUE(g.play());
    constexpr uint32_t s = 2;
    ASSERT_TRUE(g.runTo([&] { return r.reel(s)->m_iFlowNo == cQdUnitSubAreaReel::kFlowIdle; }));
    cQdCenterData& centre = g.cab.centreData();
    centre.mJpStockUse = true;
    ASSERT_TRUE(r.reel(s)->requestJoin(0));
    ASSERT_TRUE(g.runTo([&] { return r.reel(s)->m_pJpStock != nullptr; }, 10));
    EXPECT_EQ(r.reel(s)->m_pJpStock->getDrawView(), r.reel(s)->getDrawView());
    // A second at 30 frames a second, then the flag is down.
    g.frames(20);
    EXPECT_TRUE(centre.mJpStockUse);
    ASSERT_TRUE(g.runTo([&] { return !centre.mJpStockUse; }, 90));
    std::vector<int32_t> seen;
    for (int i = 0; i < 600 && r.reel(s)->m_iFlowNo != cQdUnitSubAreaReel::kFlowIdle; ++i) {
        g.frame();
        if (seen.empty() || seen.back() != r.reel(s)->m_iFlowNo) seen.push_back(r.reel(s)->m_iFlowNo);
    }
    EXPECT_EQ(seen, (std::vector<int32_t>{169, 170, 177, 18, 19, -2, -1}));
}

} // namespace
