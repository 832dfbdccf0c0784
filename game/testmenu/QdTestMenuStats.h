// The station statistics that the jackpot games add to the game log and
// the test menus show, per JP kind (0 M, 1 P).
#pragma once
#include <cstdint>

struct QdStatisticsHandle;

// A finished JP lottery: the kind's lottery count and its totals of medals
// spent, paying hits and medals paid. Another kind records nothing.
void countJpLotteryStats(QdStatisticsHandle* stats, uint32_t result, uint32_t kind, uint32_t amount, uint32_t spent,
                         uint32_t hits, uint32_t paid);
// The red-coin count of a JP pay-out goes to the kind's pay-out total.
void recordJpPayoutKeyStats(uint32_t keyKind, uint32_t redCount, QdStatisticsHandle* stats, uint32_t jpKind,
                            uint32_t index);
// The kind's block in the station's record: its first counter (bytes).
constexpr uint32_t kJpKindStatsBase[2] = {432, 528};
