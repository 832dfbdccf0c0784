// The station statistics that the jackpot and chance games add to the game
// log and the test menus show. Offsets are those of the station's block of
// the game log (bytes, each counter 32-bit).
#pragma once
#include <cstdint>

struct QdStatisticsHandle;

// The JP challenge block of a kind (0 M, 1 P).
struct QdJpKindStats {
    uint32_t plays;        // lotteries played
    uint32_t jpCount;      // lotteries won (結果 0)
    uint32_t jpWin;        // the won jackpots' medals
    uint32_t roulette[4];  // by 結果: the count of lotteries that lead to that roulette (0: none)
    uint32_t battle;       // the battle: medals bet (shots), paying hits, medals won
};
constexpr QdJpKindStats kJpKindStats[2] = {{424, 428, 432, {0, 488, 468, 448}, 508},
                                           {520, 524, 528, {0, 564, 544, 0}, 584}};

// A finished JP lottery: the kind's lottery count, the count of its 結果
// (the won amount with a won jackpot) and the battle's medals spent,
// paying hits and medals paid. Another kind records nothing.
void countJpLotteryStats(QdStatisticsHandle* stats, uint32_t result, uint32_t kind, uint32_t amount, uint32_t spent,
                         uint32_t hits, uint32_t paid);
// The red-coin count of a JP pay-out goes to the kind's pay-out total.
void recordJpPayoutKeyStats(uint32_t keyKind, uint32_t redCount, QdStatisticsHandle* stats, uint32_t jpKind,
                            uint32_t index);
// A finished roulette chance game with 1-6 eats: one play, its medals and
// one game in the bucket of its eats; 0 eats (or more than 6) records
// nothing. The game log keeps the current period only.
void recordRouletteStats(QdStatisticsHandle* stats, uint32_t period, uint32_t eats, uint32_t medals);
// A finished stamp chance game: one play, the medals used and won, one game
// in its hit bucket (0 none, 1 one, 2 two or more; above 2 counts as 2) and
// the enemies stamped. `records` is not read: the handle reaches the
// station's record.
void recordStampStats(QdStatisticsHandle* stats, uint32_t period, uint32_t hitBucket, uint32_t stamped,
                      uint32_t records, uint32_t used, uint32_t won);
