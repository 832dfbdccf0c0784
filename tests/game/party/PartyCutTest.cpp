// The game program killed between two frames of a party and started again
// on the same records, as after a power cut: at seeded frames all through
// a party, and at every frame from the result's payment to the area's
// clean-up. Each time the party ends in the main area with every seated
// station recorded once, the bonus paid once, the pool corrected once and
// the independent ledger balanced.
#include "tests/game/party/PartyRig.h"
#include "tests/support/RunCopy.h"

#include <algorithm>
#include <map>
#include <tuple>
#include <utility>

namespace {

using partyrig::Game;
using partyrig::Party;


constexpr float kPool = 1000.0f;
constexpr uint8_t kRate = 85;
constexpr uint32_t kSeated[] = {0, 1, 3};

void setUp(Party& p) {
    p.cab.centre().mMainStock = kPool;
    p.cab.centre().mPayoutRate[0] = kRate;
    for (uint32_t s : kSeated) p.seat(s, 12);
    // Every third frame a press at stations 0 and 3, every fifth at 1.
    p.presses = [](uint32_t s, uint32_t f) { return f % (s == 1 ? 5 : 3) == 0; };
    p.enter();
}

// What a party that went through leaves; the same for one cut anywhere.
void expectOnce(Party& p, uint32_t historyBefore[4], uint32_t stepsBefore[4][2]) {
    uint32_t bets = 0, wins = 0, keys[2] = {};
    for (uint32_t s = 0; s < 4; ++s) {
        SCOPED_TRACE(testing::Message() << "station " << s);
        const bool seated = s != 2;
        EXPECT_EQ(p.loggedPlays(s), seated ? 1u : 0u);
        // The result's entry, and one for every key the station took.
        const uint32_t taken = p.loggedKeys(s, 0) + p.loggedKeys(s, 1);
        EXPECT_EQ(p.cab.mgr(s).countPhaseHistory(), historyBefore[s] + (seated ? 1u : 0u) + taken);
        for (uint32_t k = 0; k < 2; ++k) {
            EXPECT_EQ(p.jpSteps(s, k), stepsBefore[s][k] + p.loggedKeys(s, k)) << "kind " << k;
            keys[k] += p.loggedKeys(s, k);
        }
        if (p.game == partyrig::SHOOTING && seated) {   // the rewards, and the bonus once
            EXPECT_EQ(p.loggedWin(s), p.rewardMedals[s] + 10u);
        }
        bets += p.loggedBet(s);
        wins += p.loggedWin(s);
    }
    p.expectLedger();
    const float k = p.game == partyrig::JUMP ? 169.0f : 154.3f, m = p.game == partyrig::JUMP ? 92.0f : 93.1f;
    EXPECT_EQ(p.cab.centre().mMainStock, kPool - QdPartyArea::poolDrop(keys[0], keys[1], wins, bets, kRate, k, m));
}

// The party is the same every time (virtual time, the same presses): its
// length is measured once a process, not once a test.
uint32_t partyLength(Game g) {
    static std::map<Game, uint32_t> measured;
    if (const auto it = measured.find(g); it != measured.end()) return it->second;
    const runcopy::SteppedSound sound;   // as the runs it measures
    Party p(g);
    setUp(p);
    EXPECT_TRUE(p.runToMain());
    if (!testing::Test::HasFailure()) measured[g] = p.frameCount;
    return p.frameCount;
}

// One party played to the last of the cuts (ascending), forked at each:
// the copy is cut there and plays on to the main area.
void cutCopies(Game g, const std::vector<uint32_t>& cuts) {
    const runcopy::SteppedSound sound;
    Party p(g);
    uint32_t history[4], steps[4][2];
    for (uint32_t s = 0; s < 4; ++s) {
        history[s] = p.cab.mgr(s).countPhaseHistory();
        for (uint32_t k = 0; k < 2; ++k) steps[s][k] = p.jpSteps(s, k);
    }
    setUp(p);
    for (const uint32_t at : cuts) {
        ASSERT_GE(at, p.frameCount);
        p.frames(int(at - p.frameCount));
        const std::string what = std::string(partyrig::gameName(g)) + ", cut after frame " + std::to_string(at);
        // The renderer's thread waits for a frame the rig never kicks.
        runcopy::inCopy([&] {
            SCOPED_TRACE(what);
            p.killAndRestart();
            ASSERT_TRUE(p.runToMain());
            expectOnce(p, history, steps);
        }, what, 1);
    }
}

struct SeededCuts : testing::TestWithParam<std::tuple<Game, int>> {};

// Forty cuts a game, five to a test.
TEST_P(SeededCuts, APartyCutAnywhereIsPaidAndRecordedOnce) {
    const auto [g, part] = GetParam();
    const uint32_t length = partyLength(g);
    uint32_t seed = 2024u + uint32_t(g);
    auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 8; };
    std::vector<uint32_t> cuts;
    for (int i = 0; i < 40; ++i) {
        const uint32_t at = 1 + next() % (length - 1);
        if (i / 5 == part) cuts.push_back(at);
    }
    std::sort(cuts.begin(), cuts.end());
    cutCopies(g, cuts);
}

INSTANTIATE_TEST_SUITE_P(Cuts, SeededCuts,
                         testing::Combine(testing::Values(partyrig::JUMP, partyrig::SHOOTING), testing::Range(0, 8)),
                         [](const testing::TestParamInfo<std::tuple<Game, int>>& i) {
                             return std::string(partyrig::gameName(std::get<0>(i.param))) + "Part" +
                                    std::to_string(std::get<1>(i.param));
                         });

struct ResultCuts : testing::TestWithParam<std::tuple<Game, int>> {};

// From the frame the result begins (where the shooting bonus is paid)
// to the frame after the clean-up, a cut at every frame, every fourth to a
// test.
TEST_P(ResultCuts, ACutAtAnyFrameOfTheResultAndCleanUpPaysAndRecordsNothingTwice) {
    const auto [g, part] = GetParam();
    // Measured once a process, as the party's length.
    static std::map<Game, std::pair<uint32_t, uint32_t>> measured;
    uint32_t first = 0, last = 0;
    if (const auto it = measured.find(g); it != measured.end()) {
        std::tie(first, last) = it->second;
    } else {
        const runcopy::SteppedSound sound;
        Party p(g);
        setUp(p);
        ASSERT_TRUE(p.runTo([&] { return p.label() == "結果開始"; }));
        first = p.frameCount;
        ASSERT_TRUE(p.runTo([&] { return p.label() == "後始末完了" || p.inMain(); }));
        last = p.frameCount + 1;
        measured[g] = {first, last};
    }
    ASSERT_GT(last, first);
    std::vector<uint32_t> cuts;
    for (uint32_t at = first - 1; at <= last; ++at)
        if ((at - first + 1) % 4 == uint32_t(part)) cuts.push_back(at);
    cutCopies(g, cuts);
}

INSTANTIATE_TEST_SUITE_P(Games, ResultCuts,
                         testing::Combine(testing::Values(partyrig::JUMP, partyrig::SHOOTING), testing::Range(0, 4)),
                         [](const testing::TestParamInfo<std::tuple<Game, int>>& i) {
                             return std::string(partyrig::gameName(std::get<0>(i.param))) + "Part" +
                                    std::to_string(std::get<1>(i.param));
                         });

} // namespace
