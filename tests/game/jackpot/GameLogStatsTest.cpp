// What the jackpot lottery and the roulette and stamp chance games add to
// the station's block of the game log, against the block's table as the
// operator's game-data pages label it.
#include "game/cabinet/cQdUnitGameManager.h"
#include "game/testmenu/QdTestMenuStats.h"
#include "tests/game/cabinet/CabinetRig.h"

#include <gtest/gtest.h>
#include <map>

namespace {

using Counters = std::map<uint32_t, uint32_t>;   // offset -> value

// Every counter of the station's block that is not 0.
Counters raised(cabrig::Cabinet& cab, uint32_t s) {
    Counters c;
    QdGameLogData* l = cab.sys->mpGameManager->getGameLog();
    for (uint32_t off = 0; off < 952; off += 4)
        if (const uint32_t v = l->counter(s, off)) c[off] = v;
    return c;
}

struct LotteryRow {
    uint32_t kind, result, amount, spent, hits, paid;
    Counters expected;
};

TEST(GameLogStats, ALotteryCountsItsResultAndBattleInItsKindsBlock) {
    const LotteryRow rows[] = {
        // "レンジルＪＰＣ": total plays 424, JP count 428 and WIN 432, battle BET/hits/WIN 508-516
        {0, 0, 1234, 17, 2, 30, {{424, 1}, {428, 1}, {432, 1234}, {508, 17}, {512, 2}, {516, 30}}},
        // consolations lead to the 100, 70 and 40 roulettes: their counts at 448, 468, 488
        {0, 3, 100, 5, 0, 0, {{424, 1}, {448, 1}, {508, 5}}},
        {0, 2, 70, 0, 0, 0, {{424, 1}, {468, 1}}},
        {0, 1, 40, 9, 1, 4, {{424, 1}, {488, 1}, {508, 9}, {512, 1}, {516, 4}}},
        // "ヴェスナＪＰＣ": 520, 524/528, the 70 and 40 roulettes at 544 and 564, battle 584-592
        {1, 0, 300, 3, 0, 0, {{520, 1}, {524, 1}, {528, 300}, {584, 3}}},
        {1, 2, 70, 1, 1, 2, {{520, 1}, {544, 1}, {584, 1}, {588, 1}, {592, 2}}},
        {1, 1, 40, 0, 0, 0, {{520, 1}, {564, 1}}},
        {1, 3, 100, 0, 0, 0, {{520, 1}, {564, 1}}},   // no 100 roulette for this kind: a 40 one
        {0, 7, 0, 2, 0, 0, {{424, 1}, {488, 1}, {508, 2}}},   // any other result is the 40 roulette
        {2, 0, 500, 4, 1, 1, {}},                    // another kind records nothing
    };
    for (const LotteryRow& r : rows) {
        SCOPED_TRACE(testing::Message() << "kind " << r.kind << " result " << r.result);
        cabrig::Cabinet cab(false);
        const QdStatisticsHandle* st = cab.mgr(1).mStatistics;
        addJpChallengeStats(st->log(), st->station, r.kind, r.result, r.amount, r.spent, r.hits, r.paid);
        EXPECT_EQ(raised(cab, 1), r.expected);
        EXPECT_TRUE(raised(cab, 0).empty());
    }
}

// (One cabinet at a time: its units are the program's.)
TEST(GameLogStats, RouletteGamesCountIntoTheirChanceGameRow) {
    cabrig::Cabinet cab(false);
    QdStatisticsHandle* st = cab.mgr(2).mStatistics;
    // "ゾルパルーレット": plays 716, WIN 724, "成功数１"-"成功数６" 728-748
    addZorpaRouletteStats(st->log(), st->station, 1, 12);
    addZorpaRouletteStats(st->log(), st->station, 6, 30);
    addZorpaRouletteStats(st->log(), st->station, 0, 99);   // no eats: not a game
    addZorpaRouletteStats(st->log(), st->station, 7, 99);
    EXPECT_EQ(raised(cab, 2), (Counters{{716, 2}, {724, 42}, {728, 1}, {748, 1}}));
    // "グランブをやっつけろ": plays 652, BET 656, WIN 660, "やられ０回"-"２回" 664-672, defeated 676
    addZorpaRouletteStats(nullptr, 2, 1, 1);
}

TEST(GameLogStats, StampGamesCountIntoTheirChanceGameRow) {
    cabrig::Cabinet stamp(false);
    QdStatisticsHandle* st = stamp.mgr(2).mStatistics;
    addGrumbGameStats(st->log(), st->station, 5, 8, 0, 3);
    addGrumbGameStats(st->log(), st->station, 5, 0, 1, 0);
    addGrumbGameStats(st->log(), st->station, 5, 2, 2, 1);
    addGrumbGameStats(st->log(), st->station, 5, 1, 9, 2);   // two or more hits
    EXPECT_EQ(raised(stamp, 2), (Counters{{652, 4}, {656, 20}, {660, 11}, {664, 1}, {668, 1}, {672, 2}, {676, 6}}));
    addGrumbGameStats(nullptr, 2, 0, 0, 0, 0);
}

} // namespace
