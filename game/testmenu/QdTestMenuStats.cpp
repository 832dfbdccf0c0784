#include "game/testmenu/QdTestMenuStats.h"

#include "game/cabinet/cQdUnitGameManager.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"

namespace {

constexpr uint32_t kRoulettePlays = 716, kRouletteWin = 724, kRouletteEats = 728;   // eats 1-6 at 728-748
constexpr uint32_t kStampPlays = 652, kStampBet = 656, kStampWin = 660, kStampHits = 664, kStampDefeated = 676;

} // namespace

void countJpLotteryStats(QdStatisticsHandle* stats, uint32_t result, uint32_t kind, uint32_t amount, uint32_t spent,
                         uint32_t hits, uint32_t paid) {
    QdGameLogData* l = stats ? stats->log() : nullptr;
    if (!l || kind > 1) return;
    const uint32_t s = uint32_t(stats->station) & 3;
    const QdJpKindStats& k = kJpKindStats[kind];
    l->addCounter(s, k.plays, 1);
    if (result == 0) {
        l->addCounter(s, k.jpCount, 1);
        l->addCounter(s, k.jpWin, amount);
    } else if (result <= 3 && k.roulette[result]) {
        l->addCounter(s, k.roulette[result], 1);
    }
    l->addCounter(s, k.battle, spent);
    l->addCounter(s, k.battle + 4, hits);
    l->addCounter(s, k.battle + 8, paid);
}

void recordJpPayoutKeyStats(uint32_t, uint32_t redCount, QdStatisticsHandle* stats, uint32_t jpKind, uint32_t) {
    if (stats) stats->addJpPayoutWin(redCount, jpKind);
}

void recordRouletteStats(QdStatisticsHandle* stats, uint32_t, uint32_t eats, uint32_t medals) {
    QdGameLogData* l = stats ? stats->log() : nullptr;
    if (!l || eats < 1 || eats > 6) return;
    const uint32_t s = uint32_t(stats->station) & 3;
    l->addCounter(s, kRoulettePlays, 1);
    l->addCounter(s, kRouletteWin, medals);
    l->addCounter(s, kRouletteEats + 4 * (eats - 1), 1);
}

void recordStampStats(QdStatisticsHandle* stats, uint32_t, uint32_t hitBucket, uint32_t stamped, uint32_t,
                      uint32_t used, uint32_t won) {
    QdGameLogData* l = stats ? stats->log() : nullptr;
    if (!l) return;
    const uint32_t s = uint32_t(stats->station) & 3;
    l->addCounter(s, kStampPlays, 1);
    l->addCounter(s, kStampBet, used);
    l->addCounter(s, kStampWin, won);
    l->addCounter(s, kStampHits + 4 * (hitBucket > 2 ? 2 : hitBucket), 1);
    l->addCounter(s, kStampDefeated, stamped);
}
