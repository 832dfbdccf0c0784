// Money and records of the jackpot lottery across cuts: the pool
// correction against golden values; a station blocked in each phase (a
// shooting station leaves the waits, the JP station hands the event back
// to the head of its queue with the step it reached, and the replay skips
// as far); and the game program killed and restarted at seeded frames and
// at every frame from the result (or the hand-back) to the area's end, on
// a lost and a won lottery. The event is played, the consolation paid and
// the jackpot awarded once; the independent ledger balances.
#include "tests/game/jackpot/JackpotRig.h"

#include <algorithm>
#include <cstdlib>
#include <map>

namespace {

using jprig::Lottery;

// ---- the pool ----

struct PoolCase {
    float pool;
    uint8_t rate;
    uint32_t paid, spent;
    float after;
};
const PoolCase kPool[] = {
#include "tests/game/jackpot/pool_golden.inc"
};

TEST(LotteryPool, TheCorrectionMatchesTheRuleInSinglePrecision) {
    for (const PoolCase& c : kPool) {
        SCOPED_TRACE(testing::Message() << c.pool << " " << int(c.rate) << " " << c.paid << " " << c.spent);
        EXPECT_EQ(cQdUnitSubAreaJpLot::poolAfter(c.pool, c.paid, c.spent, c.rate), c.after);
    }
}

// ---- a lottery with its cabinet ----

constexpr float kPoolStart = 1000.0f;
constexpr float kReserve = 5000.0f;

void setUp(Lottery& l) {
    l.seat(3, 8);
    l.seat(1, 12);
    l.cab.centre().mPayoutRate[3] = 85;
    l.cab.sat().mWaveStock[3] = kPoolStart;
    l.cab.sys->mpCenterManager->getData()->mJpPool[l.kind] = 2000;
    l.cab.centre().mJpInitialStock = kReserve;
    l.cab.sys->mpBackup->mpSystem->mRenzilJpInitialCode = 3;   // the meter restarts at 500
    l.enter();
}

// What one lottery leaves, however often it was cut.
void expectOnce(Lottery& l, uint32_t historyBefore) {
    EXPECT_EQ(l.lotteries(), 1u);
    // A won one's happy show adds its row.
    const size_t entries = (l.kind == 1 && l.result == 3 ? 1 : 2) + (l.result == 0 ? 1 : 0);
    EXPECT_EQ(l.cab.mgr(3).countPhaseHistory(), historyBefore + entries);
    EXPECT_EQ(l.cab.centre().mJpInitialStock, l.result == 0 ? kReserve - 300.0f : kReserve);
    EXPECT_EQ(l.cab.sat().mWaveStock[3], cQdUnitSubAreaJpLot::poolAfter(kPoolStart, 0, l.shotsSpent(), 85));
    // The shooting station's game is recorded once.
    EXPECT_EQ(l.logged(1, 4 * jprig::kJpShootingLog), 1u);
    l.expectLedger();
}

// What one run of a lottery shows, kept for the process: the frames it
// takes to the main area, the frame at which the area reached its result
// phase (6), and the frames at which its money and records move: the
// result, its record (phase 7), the shooting stations' records and the
// area's end.
struct Course {
    uint32_t length = 0, result = 0, to = 0;
    std::vector<uint32_t> keys;
};

const Course& courseOf(int32_t result) {
    static std::map<int32_t, Course> known;
    if (auto it = known.find(result); it != known.end()) return it->second;
    Course c;
    const jprig::SteppedSound sound;   // as the runs it times
    Lottery l(3, 0, result, result == 0 ? 0 : 2);
    setUp(l);
    int32_t phase = -1;
    uint8_t recorded = 0;
    EXPECT_TRUE(l.runTo([&] {
        cQdAreaJackpot* a = l.area();
        if (!a) return true;
        if (!c.result && a->m_nPhase >= 6) c.result = l.frameCount;
        if (a->m_nPhase != phase || a->mStgRecorded != recorded) c.keys.push_back(l.frameCount);
        phase = a->m_nPhase;
        recorded = a->mStgRecorded;
        return false;
    }));
    c.keys.push_back(l.frameCount);
    c.to = l.frameCount + 1;
    EXPECT_TRUE(l.runToMain());
    c.length = l.frameCount;
    EXPECT_GT(c.result, 0u);
    return known[result] = c;
}

struct Cut {
    uint32_t at, second;   // cut after frame at, and again second frames after the restart (0: once)
};

// One lottery played to the last of the cuts (ascending), forked at each:
// the copy is cut there and plays on to the main area.
void cutCopies(int32_t result, const std::vector<Cut>& cuts) {
    const jprig::SteppedSound sound;
    Lottery l(3, 0, result, result == 0 ? 0 : 2);
    const uint32_t history = l.cab.mgr(3).countPhaseHistory();
    setUp(l);
    for (const Cut& c : cuts) {
        ASSERT_GE(c.at, l.frameCount);
        l.frames(int(c.at - l.frameCount));
        const std::string what = "result " + std::to_string(result) + ", cut after frame " + std::to_string(c.at) +
                                 " and " + std::to_string(c.second);
        jprig::inCopy([&] {
            SCOPED_TRACE(what);
            l.killAndRestart();
            if (c.second) {
                l.frames(int(c.second));
                l.killAndRestart();
            }
            ASSERT_TRUE(l.runToMain());
            expectOnce(l, history);
        }, what);
    }
}

struct SeededCuts : testing::TestWithParam<std::tuple<int32_t, int32_t>> {};

// Forty cuts a lottery, ten to a test.
TEST_P(SeededCuts, ALotteryCutAnywhereIsPlayedAndPaidOnce) {
    const auto [result, part] = GetParam();
    const uint32_t length = courseOf(result).length;
    uint32_t seed = 77u + uint32_t(result);
    auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 8; };
    std::vector<Cut> cuts;
    for (int i = 0; i < 40; ++i) {
        const uint32_t at = 1 + next() % (length - 1);
        // Every fourth run is cut twice.
        const uint32_t second = i % 4 == 0 ? 1 + next() % 200 : 0;
        if (i / 10 == part) cuts.push_back({at, second});
    }
    std::sort(cuts.begin(), cuts.end(), [](const Cut& a, const Cut& b) { return a.at < b.at; });
    cutCopies(result, cuts);
}

INSTANTIATE_TEST_SUITE_P(Lottery, SeededCuts, testing::Combine(testing::Values(0, 2), testing::Range(0, 4)),
                         [](const testing::TestParamInfo<std::tuple<int32_t, int32_t>>& i) {
                             return std::string(std::get<0>(i.param) ? "Lost" : "Won") + "Part" +
                                    std::to_string(std::get<1>(i.param));
                         });

// Every frame near the frames where money or records move, from the result
// to the area's end, and every fourth frame between them; in parts. With
// QD7_CUT_EVERY_FRAME=1, every frame from the first to the area's end (a
// cut before the result replays the lottery: some twenty minutes).
struct EveryFrame : testing::TestWithParam<std::tuple<int32_t, int32_t>> {};
constexpr int32_t kParts = 4;

bool cutEveryFrame() {
    const char* all = std::getenv("QD7_CUT_EVERY_FRAME");
    return all && std::strcmp(all, "1") == 0;
}

TEST_P(EveryFrame, EachFrameNearTheResultsMoneyIsCutOnce) {
    const auto [result, part] = GetParam();
    const Course& course = courseOf(result);
    const bool all = cutEveryFrame();
    const uint32_t from = all ? 1 : course.result - 1;
    std::vector<uint32_t> near;
    for (uint32_t at = from; at <= course.to; ++at) {
        bool cut = all || at % 4 == 0;
        for (uint32_t k : course.keys)
            if (k >= from && at + 3 >= k && at <= k + 3) cut = true;
        if (cut) near.push_back(at);
    }
    std::vector<Cut> cuts;
    for (size_t i = size_t(part); i < near.size(); i += kParts) cuts.push_back({near[i], 0});
    cutCopies(result, cuts);
}

INSTANTIATE_TEST_SUITE_P(Lottery, EveryFrame, testing::Combine(testing::Values(0, 2), testing::Range(0, kParts)),
                         [](const testing::TestParamInfo<std::tuple<int32_t, int32_t>>& i) {
                             return std::string(std::get<0>(i.param) ? "Lost" : "Won") + "Part" +
                                    std::to_string(std::get<1>(i.param));
                         });

// ---- blocked stations ----

void block(Lottery& l, uint32_t s, bool on) {
    if (on) l.cab.node(s).mLevel |= 1u << 9;   // the door opens
    else l.cab.node(s).mLevel &= ~(1u << 9);
}

struct Blocked {
    const char* at;   // the area's label
    int32_t phase;    // and its phase at least
    uint32_t step;    // the step the JP station hands back
};
const Blocked kBlocked[] = {
    {"導入終了", 1, 0},  {"説明終了", 3, 0},   {"カウントダウン終了", 4, 0},
    {"ゲーム確定", 5, 0}, {"ゲーム終了", 6, 1}, {"結果終了", 7, 2},
};

struct BlockedCase : testing::TestWithParam<Blocked> {};

bool reached(Lottery& l, const Blocked& b) { return l.label() == b.at && l.area() && l.area()->m_nPhase >= b.phase; }

TEST_P(BlockedCase, AShootingStationLeavesTheWaits) {
    const Blocked& b = GetParam();
    Lottery l(3, 0, 2, 2);
    const uint32_t history = l.cab.mgr(3).countPhaseHistory();
    setUp(l);
    ASSERT_TRUE(l.runTo([&] { return reached(l, b); }));
    block(l, 1, true);
    ASSERT_TRUE(l.runTo([&] { return l.cab.mgr(1).isPlayBlocked(); }, 5));
    l.frame();
    if (b.phase < 6) {
        EXPECT_TRUE(l.area()->mpShootingCtrl->mExclusion & (1u << 1));
    }
    ASSERT_TRUE(l.runToMain());
    block(l, 1, false);
    EXPECT_EQ(l.lotteries(), 1u);
    EXPECT_EQ(l.cab.mgr(3).countPhaseHistory(), history + 2);
    EXPECT_EQ(std::find(l.labels.begin(), l.labels.end(), "エリア中断"), l.labels.end());
    l.expectLedger();
}

TEST_P(BlockedCase, TheJpStationHandsTheEventBackAndItsReplaySkipsAsFar) {
    const Blocked& b = GetParam();
    Lottery l(3, 0, 2, 2);
    const uint32_t history = l.cab.mgr(3).countPhaseHistory();
    setUp(l);
    ASSERT_TRUE(l.runTo([&] { return reached(l, b); }));
    block(l, 3, true);
    ASSERT_TRUE(l.runToMain());
    EXPECT_NE(std::find(l.labels.begin(), l.labels.end(), "エリア中断"), l.labels.end());
    // At the head of the station's queue, with the step it reached.
    const QdJpQueue& q = l.cab.sat().mJpQueue[3];
    ASSERT_EQ(q.count, 1);
    EXPECT_EQ(q.entry[0].wait, 0);
    EXPECT_EQ(q.entry[0].result, 2);
    EXPECT_EQ(q.entry[0].action, 2);
    uint32_t step = 9, valid = 0;
    std::memcpy(&step, &l.cab.sat().mJpGameRecord[3][0], 4);
    std::memcpy(&valid, &l.cab.sat().mJpGameRecord[3][4], 4);
    EXPECT_EQ(step, b.step);
    EXPECT_EQ(valid, 1u);
    const uint16_t credit = l.cab.sat().mCredit[3];
    // The replay, as the main area hands the registration over again.
    block(l, 3, false);
    l.frames(3);
    l.labels.clear();
    l.enter();
    ASSERT_TRUE(l.runToMain());
    const bool played = std::find(l.labels.begin(), l.labels.end(), "導入開始") != l.labels.end();
    EXPECT_EQ(played, b.step == 0);
    EXPECT_EQ(std::find(l.labels.begin(), l.labels.end(), "エリアスキップ") != l.labels.end(), b.step == 2);
    // The consolation came once, in whichever run reached the payment.
    EXPECT_EQ(l.cab.sat().mCredit[3] + l.cab.sat().mPendingPayout[3] - credit, b.step == 2 ? 0 : 70u);
    EXPECT_EQ(l.lotteries(), 1u);
    EXPECT_GE(l.cab.mgr(3).countPhaseHistory(), history + 2);
    uint8_t cleared[20] = {};
    EXPECT_EQ(std::memcmp(l.cab.sat().mJpGameRecord[3], cleared, 20), 0);
}

INSTANTIATE_TEST_SUITE_P(Phases, BlockedCase, testing::ValuesIn(kBlocked), [](const testing::TestParamInfo<Blocked>& i) {
    return "Phase" + std::to_string(i.param.phase);
});

// A hand-back cut near its frame, near the area's end and every fourth
// frame between: a restart with the event handed back ends at once and
// never hands it back again.
TEST(LotteryCut, AHandBackIsMadeOnceWhateverFrameIsCut) {
    uint32_t handBack = 0, end = 0;
    {
        Lottery l(3, 0, 2, 2);
        setUp(l);
        ASSERT_TRUE(l.runTo([&] { return l.label() == "説明終了"; }));
        block(l, 3, true);
        ASSERT_TRUE(l.runTo([&] { return l.area() && l.area()->m_nPhase == cQdAreaJackpot::PHASE_HANDED_BACK; }));
        handBack = l.frameCount;
        ASSERT_TRUE(l.runToMain());
        end = l.frameCount;
    }
    for (uint32_t at = handBack - 1; at <= end; ++at) {
        if (at > handBack + 3 && at + 3 < end && at % 4 != 0) continue;
        SCOPED_TRACE(testing::Message() << "cut after frame " << at);
        Lottery l(3, 0, 2, 2);
        setUp(l);
        ASSERT_TRUE(l.runTo([&] { return l.label() == "説明終了"; }));
        block(l, 3, true);
        const uint32_t blockedAt = l.frameCount;
        l.frames(int(at - std::min(at, blockedAt)));
        l.killAndRestart();
        ASSERT_TRUE(l.runToMain());
        EXPECT_EQ(l.cab.sat().mJpQueue[3].count, 1);
        EXPECT_EQ(l.lotteries(), 0u);
        l.expectLedger(0);
    }
}

} // namespace

namespace {

// The main area hands a registered event over. The reel game's JP stock
// flight takes the registration while the main area still runs; the main
// area then saves itself underneath and the lottery starts. A cut at any
// frame before the take, or from the switch to a little after the
// lottery's start, plays the event once, takes its registration once and
// pays the consolation once; so does a cut between the take and the
// switch, after which the main area hands the event over again.
struct HandOverFrames {
    uint32_t taken = 0, switched = 0, started = 0;
};

Lottery* handOverLottery(std::unique_ptr<Lottery>& keep) {
    keep = std::make_unique<Lottery>(3, 0, 2, 2, screenrig::Layouts{}, true);
    Lottery& l = *keep;
    EXPECT_TRUE(l.rig.play());
    l.seat(3, 8);
    // The players fire in the lottery alone: in the main area a press would play the reels.
    l.presses = [&l](uint32_t s, uint32_t f) { return l.area() && (f + s) % 3 == 0; };
    QdJpRegistration rec = cQdUnitSatelliteManager::emptyJpRegistration();
    rec.result = 2;
    rec.action = 2;
    EXPECT_TRUE(l.cab.mgr(3).registerJpRecord(rec));
    l.frameCount = 0;
    return keep.get();
}

const HandOverFrames& handOverFrames() {
    static const HandOverFrames f = [] {
        HandOverFrames h;
        std::unique_ptr<Lottery> keep;
        Lottery& l = *handOverLottery(keep);
        EXPECT_TRUE(l.runTo([&] {
            if (!h.taken && l.cab.sat().mJpQueue[3].count == 0) h.taken = l.frameCount;
            if (!h.switched && getAreaRecordCode(currentAreaRecord(gameResumeRecord())) == 2) h.switched = l.frameCount;
            return l.area() != nullptr;
        }, 3000));
        h.started = l.frameCount;
        return h;
    }();
    return f;
}

void cutHandOverAt(uint32_t at) {
    SCOPED_TRACE(testing::Message() << "cut after frame " << at << " of the hand-over");
    std::unique_ptr<Lottery> keep;
    Lottery& l = *handOverLottery(keep);
    const uint32_t history = l.cab.mgr(3).countPhaseHistory();
    l.frames(int(at));
    l.killAndRestart();
    ASSERT_TRUE(l.runTo([&] { return l.area() != nullptr; }, 3000));
    ASSERT_TRUE(l.runToMain());
    // Long enough for the main area to hand a second event over, were one left.
    l.frames(700);
    EXPECT_TRUE(l.inMain());
    EXPECT_EQ(std::count(l.areas.begin(), l.areas.end(), &cQdAreaJackpot::DTI), 1);
    EXPECT_EQ(l.cab.sat().mJpQueue[3].count, 0);
    EXPECT_EQ(l.lotteries(), 1u);
    EXPECT_EQ(l.cab.mgr(3).countPhaseHistory(), history + 2);
    l.expectLedger();
}

struct HandOver : testing::TestWithParam<int> {};

TEST_P(HandOver, ACutBeforeTheTakeOrAfterTheSwitchPlaysTheEventOnce) {
    const HandOverFrames& h = handOverFrames();
    ASSERT_GT(h.taken, 2u);
    ASSERT_LE(h.taken, h.switched);
    ASSERT_LE(h.switched, h.started);
    std::vector<uint32_t> cuts = {1, 2, h.taken - 1, h.switched, h.switched + 1, h.started, h.started + 2};
    uint32_t seed = 901u;
    auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 8; };
    for (int i = 0; i < 4; ++i) cuts.push_back(1 + next() % (h.taken - 1));
    for (int i = 0; i < 4; ++i) cuts.push_back(h.switched + next() % (h.started - h.switched + 3));
    for (size_t k = 0; k < cuts.size(); ++k)
        if (int(k % 4) == GetParam()) cutHandOverAt(cuts[k]);
}

INSTANTIATE_TEST_SUITE_P(Lottery, HandOver, testing::Range(0, 4));

// The main area's own resume: the registration is taken, the main area
// has not switched yet. The queues no longer hold the event; the main
// area's record does, and only until the switch (else the main area that
// comes back after the lottery would hand it over a second time).
TEST(HandOverGap, ACutBetweenTheTakeAndTheSwitchStillPlaysTheEvent) {
    const HandOverFrames& h = handOverFrames();
    for (uint32_t at : {h.taken, (h.taken + h.switched) / 2, h.switched - 1}) cutHandOverAt(at);
}

} // namespace
