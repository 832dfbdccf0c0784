#include "game/testmenu/QdTestMenuStats.h"

#include "game/cabinet/cQdUnitGameManager.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"

// Words of the kind's block: 0 lotteries, 1 the pay-out's red coins, 2-4
// the lottery's medals spent, paying hits and medals paid.
void countJpLotteryStats(QdStatisticsHandle* stats, uint32_t, uint32_t kind, uint32_t, uint32_t spent, uint32_t hits,
                         uint32_t paid) {
    QdGameLogData* l = stats ? stats->log() : nullptr;
    if (!l || kind > 1) return;
    const uint32_t s = uint32_t(stats->station) & 3, b = kJpKindStatsBase[kind];
    l->addCounter(s, b, 1);
    l->addCounter(s, b + 8, spent);
    l->addCounter(s, b + 12, hits);
    l->addCounter(s, b + 16, paid);
}

void recordJpPayoutKeyStats(uint32_t, uint32_t redCount, QdStatisticsHandle* stats, uint32_t jpKind, uint32_t) {
    if (stats) stats->addJpPayoutWin(redCount, jpKind);
}
