// The conducted phases with any number of players and with a station
// that becomes blocked in each phase: every wait ends, a blocked station
// leaves the waits and is shown what it won, each station takes each
// command once, and with nobody left the game ends at once.
#include "tests/game/party/PartyRig.h"

#include <map>

namespace {

using partyrig::Game;
using partyrig::Party;


// The commands each station's sub-area was given, each once.
struct CommandLog {
    std::vector<int32_t> seen[4];
    void note(Party& p) {
        for (uint32_t s = 0; s < 4; ++s) {
            int32_t n = -1;
            if (cQdUnitSubAreaPtJmp* j = p.jumpSub(s)) n = j->mCommand.mNumber;
            if (cQdUnitSubAreaPtStg* g = p.shootingSub(s)) n = g->mCommand.mNumber;
            if (n > 0 && (seen[s].empty() || seen[s].back() != n)) seen[s].push_back(n);
        }
    }
};

struct Players : testing::TestWithParam<std::tuple<Game, int>> {};

TEST_P(Players, EveryWaitEndsAndEachSeatedStationIsRecordedOnce) {
    const auto [game, n] = GetParam();
    Party p(game);
    for (int s = 0; s < n; ++s) p.seat(uint32_t(s), 20);
    p.enter();
    CommandLog log;
    int gameFrames = -1;
    ASSERT_TRUE(p.runTo([&] {
        log.note(p);
        if (p.label() == "ゲーム終了" && gameFrames < 0) gameFrames = 0;
        if (gameFrames >= 0 && p.gameRunning()) ++gameFrames;
        return p.inMain();
    }));
    const int32_t first = game == partyrig::JUMP ? 1 : 2;
    for (uint32_t s = 0; s < 4; ++s) {
        SCOPED_TRACE(testing::Message() << "station " << s);
        EXPECT_EQ(p.loggedPlays(s), int(s) < n ? 1u : 0u);
        // A seated station takes the commands one by one; the others only
        // the result.
        std::vector<int32_t> expected;
        if (int(s) < n)
            for (int32_t c = first; c <= first + 5; ++c) expected.push_back(c);
        else
            expected.push_back(first + 5);
        EXPECT_EQ(log.seen[s], expected);
    }
    // With nobody seated the game has no frame of its own.
    if (n == 0) {
        EXPECT_LE(gameFrames, 1);
    }
    p.expectLedger();
}

INSTANTIATE_TEST_SUITE_P(Seated, Players, testing::Combine(testing::Values(partyrig::JUMP, partyrig::SHOOTING),
                                                           testing::Values(0, 1, 2, 3, 4)),
                         [](const testing::TestParamInfo<std::tuple<Game, int>>& i) {
                             return std::string(partyrig::gameName(std::get<0>(i.param))) + "With" +
                                    std::to_string(std::get<1>(i.param));
                         });

struct Blocked {
    const char* name;
    const char* at;   // the area's phase in which station 1's door opens
    bool during;      // the game had begun (the shooting bonus stays)
};

struct BlockedStation : testing::TestWithParam<std::tuple<Game, Blocked>> {};

TEST_P(BlockedStation, LeavesTheWaitsIsShownWhatItWonAndThePartyEnds) {
    const auto [game, b] = GetParam();
    Party p(game);
    for (uint32_t s : {0u, 1u, 3u}) p.seat(s, 20);
    p.enter();
    ASSERT_TRUE(p.runTo([&] { return p.label() == b.at; }));
    // A little into the phase, so that the game has a bet or two.
    p.frames(std::strcmp(b.at, "ゲーム終了") == 0 ? 20 : 1);
    p.cab.node(1).mLevel |= 1u << 9;   // the door opens
    ASSERT_TRUE(p.runTo([&] { return p.cab.mgr(1).isPlayBlocked(); }, 5));
    p.frame();
    // Before the result the station is excluded and its sub-area told.
    if (std::strcmp(b.at, "結果終了") != 0) {
        const uint16_t mask = p.jump() ? p.jump()->mpCenterCtrl->mExclusion : p.shooting()->mpCenterCtrl->mExclusion;
        EXPECT_EQ(mask, 1u << 2 | 1u << 1);
        EXPECT_EQ(p.area()->mSubArea[1]->mLeaveRequest, 1);
    }
    CommandLog log;
    ASSERT_TRUE(p.runTo([&] {
        log.note(p);
        return p.inMain();
    }));
    p.cab.node(1).mLevel &= ~(1u << 9);
    // Every station got each command once, the blocked one too.
    for (uint32_t s = 0; s < 4; ++s)
        for (size_t i = 1; i < log.seen[s].size(); ++i) EXPECT_LT(log.seen[s][i - 1], log.seen[s][i]) << s;
    for (uint32_t s : {0u, 1u, 3u}) EXPECT_EQ(p.loggedPlays(s), 1u) << s;
    if (game == partyrig::SHOOTING) {
        // No bonus for a station blocked before its game began; the
        // rewards the stations' shots won come on top.
        EXPECT_EQ(p.loggedWin(1), p.rewardMedals[1] + (b.during ? 10u : 0u));
        EXPECT_EQ(p.loggedWin(0), p.rewardMedals[0] + 10u);
    }
    p.expectLedger();
}

const Blocked kBlocked[] = {
    {"InTheIntroduction", "導入終了", false}, {"InTheTitle", "タイトル終了", false},
    {"InTheRules", "説明終了", false},        {"InTheCountDown", "カウントダウン終了", false},
    {"InTheGame", "ゲーム終了", true},        {"InTheResult", "結果終了", true},
};

INSTANTIATE_TEST_SUITE_P(Phases, BlockedStation,
                         testing::Combine(testing::Values(partyrig::JUMP, partyrig::SHOOTING),
                                          testing::ValuesIn(kBlocked)),
                         [](const testing::TestParamInfo<std::tuple<Game, Blocked>>& i) {
                             return std::string(partyrig::gameName(std::get<0>(i.param))) + std::get<1>(i.param).name;
                         });

// All four stations blocked during the game: nobody remains, the game
// ends in that frame and the stations are shown their results.
TEST(PartyPhases, WithEveryStationBlockedTheGameEndsAtOnce) {
    for (Game game : {partyrig::JUMP, partyrig::SHOOTING}) {
        SCOPED_TRACE(partyrig::gameName(game));
        Party p(game);
        p.timeLimit = 60;
        for (uint32_t s = 0; s < 4; ++s) p.seat(s, 20);
        p.enter();
        ASSERT_TRUE(p.runTo([&] { return p.gameRunning(); }));
        p.frames(10);
        for (uint32_t s = 0; s < 4; ++s) p.cab.node(s).mLevel |= 1u << 9;
        ASSERT_TRUE(p.runTo([&] { return !p.gameRunning(); }, 3));
        ASSERT_TRUE(p.runToMain());
        for (uint32_t s = 0; s < 4; ++s) {
            p.cab.node(s).mLevel &= ~(1u << 9);
            EXPECT_EQ(p.loggedPlays(s), 1u);
        }
        p.expectLedger();
    }
}

} // namespace
