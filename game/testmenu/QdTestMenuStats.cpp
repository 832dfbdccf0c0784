/*
 * Reads, totals and records the game log's station counters, addressing each by its index and
 * turning it into a byte offset only at the log call. The readers answer 0 for anything out of
 * range, so the totals above them sum without checks of their own. Each record function wraps the
 * log and station in a StatBlock, whose log is null for a bad station, and adds through it; a bad
 * call therefore changes nothing. Counter numbers are fixed positions shared by the record
 * functions and the totals, so moving one means changing both.
 */
#include "game/testmenu/QdTestMenuStats.h"

#include "game/cabinet/cQdUnitGameManager.h"
#include "game/shell/cQdSysSystem.h"

#include <cstring>
#include <initializer_list>

namespace qdstats {

uint32_t counter(const QdGameLogData* log, uint32_t station, uint32_t k) {
    if (!log || station >= kStations || k >= kCounters) return 0;
    // Counters are four bytes wide: counter 106 lies at byte 424 of the block.
    return log->counter(station, 4 * k);
}

uint64_t time(const QdGameLogData* log, uint32_t station, uint32_t k) {
    // The high word must lie in the block too, so k = 297 reads as 0 instead of half a time.
    if (k + 1 >= kCounters) return 0;
    // The high word is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    // Low word 5 and high word 1 give 4294967301.
    return uint64_t(counter(log, station, k)) | uint64_t(counter(log, station, k + 1)) << 32;
}

uint32_t objectCounter(const QdGameLogData* log, uint32_t index) {
    // The bound is inclusive because kPartyJumpGames is itself the last valid index. A station's
    // counter k has index 298 * station + k.
    if (!log || index > kPartyJumpGames) return 0;
    uint32_t v;
    // Copying the bytes avoids any demand on the alignment or element type of mData.
    std::memcpy(&v, log->mData + 4 * index, 4);
    return v;
}

QdGameLogData* gameLog() {
    const cQdSysSystem* sys = cQdSysSystem::getInstance();
    return sys && sys->mpGameManager ? sys->mpGameManager->getGameLog() : nullptr;
}

namespace {

uint64_t totalOf(const QdGameLogData* log, std::initializer_list<uint32_t> ks) {
    uint64_t sum = 0;
    for (uint32_t k : ks) sum += totalStatCounter(log, k);
    return sum;
}

} // namespace

uint64_t totalStatCounter(const QdGameLogData* log, uint32_t k) {
    // Four full counters come to 17179869180, which 32 bits could not hold.
    uint64_t sum = 0;
    for (uint32_t s = 0; s < kStations; ++s) sum += counter(log, s, k);
    return sum;
}

uint64_t totalNormalBets(const QdGameLogData* log) { return totalOf(log, {0, 1, 2, 3, 4}); }
uint64_t totalFeverBets(const QdGameLogData* log) { return totalOf(log, {38, 39, 40, 41, 42}); }
// These are the first three of the thirteen counters addJpStepGameStats adds for mode 0; the next
// total reads the same three of mode 1.
uint64_t totalKeyChanceGames(const QdGameLogData* log) { return totalOf(log, {80, 81, 82}); }
uint64_t totalKeyChanceDxGames(const QdGameLogData* log) { return totalOf(log, {93, 94, 95}); }
uint64_t totalJpChallengeGames(const QdGameLogData* log) { return totalOf(log, {106, 130}); }
// These counts are raised by addJpChallengeStats when a challenge leads to a roulette, not by
// addJpRouletteStats, which adds only the roulette's results.
uint64_t totalJpRouletteGames(const QdGameLogData* log) { return totalOf(log, {112, 117, 122, 136, 141}); }

} // namespace qdstats

namespace {

// The station's block when the station is one of the four; counters
// computed from an argument are checked against the block before use.
struct StatBlock {
    QdGameLogData* log;
    // A negative station becomes a huge number here, which does no harm because log is then null
    // and add stops before using it.
    uint32_t s;
    StatBlock(QdGameLogData* l, int32_t station)
        : log(station >= 0 && uint32_t(station) < qdstats::kStations ? l : nullptr), s(uint32_t(station)) {}
    explicit operator bool() const { return log != nullptr; }
    void add(uint32_t k, uint32_t n) const {
        if (log && k < qdstats::kCounters) log->addCounter(s, 4 * k, n);
    }
    // Values to the counters from `first` on, in order.
    void addRun(uint32_t first, std::initializer_list<uint32_t> values) const {
        // addRun(107, {1, jpWin}) adds 1 to counter 107 and jpWin to 108, so the order of the list
        // is the layout of the block.
        for (uint32_t v : values) add(first++, v);
    }
};

// Bonus 0 = 10, 1 = 5, any other = none: the counter after `first`.
uint32_t bonusCounter(uint32_t first, uint32_t bonus) { return first + (bonus < 2 ? bonus : 2); }

} // namespace

void addJpChallengeStats(QdGameLogData* log, int32_t station, uint32_t kind, uint32_t result, uint32_t jpWin,
                         uint32_t battleBet, uint32_t battleHits, uint32_t battleWin) {
    const StatBlock b(log, station);
    if (!b || kind > 1) return;
    if (kind == 0) {
        b.add(106, 1);
        // A jackpot fills 107 and 108. Otherwise one roulette count rises: 112, 117 or 122, each
        // directly before the four counters that addJpRouletteStats fills for that roulette.
        if (result == 0) b.addRun(107, {1, jpWin});
        else b.add(result == 3 ? 112 : result == 2 ? 117 : 122, 1);
        // The battle's figures are added whatever the result was.
        b.addRun(127, {battleBet, battleHits, battleWin});
    } else {
        b.add(130, 1);
        // Kind 1 keeps two roulette counts, so result 3 falls to 141 along with the rest.
        if (result == 0) b.addRun(131, {1, jpWin});
        else b.add(result == 2 ? 136 : 141, 1);
        b.addRun(146, {battleBet, battleHits, battleWin});
    }
}

void addJpRouletteStats(QdGameLogData* log, int32_t station, uint32_t kind, uint32_t roulette, uint32_t win,
                        uint32_t keysRenzil, uint32_t keysVesna, uint32_t shots) {
    const StatBlock b(log, station);
    if (!b || kind > 1) return;
    // Each run starts one past its game count: kind 0 with roulette 2 fills 118 to 121, and kind 1
    // with roulette 2 fills 137 to 140.
    const uint32_t first = kind == 0 ? (roulette == 3 ? 113 : roulette == 2 ? 118 : 123) : roulette == 2 ? 137 : 142;
    b.addRun(first, {win, keysRenzil, keysVesna, shots});
}

void addJpStepGameStats(QdGameLogData* log, int32_t station, int32_t mode, const uint32_t counters[13]) {
    const StatBlock b(log, station);
    // Mode 1 fills 93 to 105; any other mode value lands in 80 to 92.
    const uint32_t first = mode == 1 ? 93 : 80;
    // The block is tested before counters is read, so the array is not touched for a bad station.
    // Otherwise it must hold thirteen values.
    for (uint32_t k = 0; b && k < 13; ++k)
        if (counters[k]) b.add(first + k, counters[k]);
}

void addJpPayoutGameStats(QdGameLogData* log, int32_t station, uint32_t kind, uint32_t win, uint32_t key) {
    const StatBlock b(log, station);
    if (!b || kind > 1) return;
    const uint32_t first = kind == 0 ? 109 : 133;
    b.add(first, win);
    // Kind 0 with key 1 raises 111. The test keeps other key values from running on into the
    // roulette counters that follow.
    if (key < 2) b.add(first + 1 + key, 1);
}

void addJpShootingStats(QdGameLogData* log, int32_t station, uint32_t bet, uint32_t win, uint32_t playerHit,
                        uint32_t bonus) {
    const StatBlock b(log, station);
    b.addRun(149, {1, bet, win, playerHit});
    // Bonus 0 raises 153, 1 raises 154 and anything else 155.
    b.add(bonusCounter(153, bonus), 1);
}

void addGrumbGameStats(QdGameLogData* log, int32_t station, uint32_t bet, uint32_t win, uint32_t hits,
                       uint32_t defeated) {
    const StatBlock b(log, station);
    b.addRun(163, {1, bet, win});
    // Two or more hits share counter 168, which keeps a large count from reaching the defeated
    // counter at 169.
    b.add(166 + (hits < 2 ? hits : 2), 1);
    b.add(169, defeated);
}

void addBonusStageStats(QdGameLogData* log, int32_t station, uint32_t coins, uint32_t red, int32_t jpKind) {
    const StatBlock b(log, station);
    b.addRun(74, {1, coins, red});
    if (jpKind == 0 || jpKind == 1) {
        // Counter 77 takes both kinds and 78 or 79 splits them, so here 77 rises by as much as the
        // two together.
        b.add(77, 1);
        b.add(78 + uint32_t(jpKind), 1);
    }
}

void addPropellerJumpStats(QdGameLogData* log, int32_t station, uint32_t win) {
    const StatBlock b(log, station);
    b.add(170, 1);
    // Counter 171, between the play count and the WIN, is left untouched because there is no BET
    // to add.
    b.add(172, win);
}

void addZorpaRouletteStats(QdGameLogData* log, int32_t station, uint32_t level, uint32_t win) {
    const StatBlock b(log, station);
    // The level is checked before anything is added: level 0 would otherwise raise 181, the WIN
    // counter itself.
    if (!b || level < 1 || level > 6) return;
    b.add(179, 1);
    b.add(181, win);
    // Levels 1 to 6 raise 182 to 187.
    b.add(181 + level, 1);
}

void addPartyShootingStats(QdGameLogData* log, int32_t station, uint32_t bet, uint32_t win, uint32_t playerHit,
                           uint32_t bonus, uint32_t bossHits, uint32_t bossDefeated, uint32_t bossMedals,
                           uint32_t keysRenzil, uint32_t keysVesna) {
    const StatBlock b(log, station);
    // The three steps fill one unbroken stretch: 215 to 218, one of 219 to 221 for the bonus, then
    // 222 to 226.
    b.addRun(215, {1, bet, win, playerHit});
    b.add(bonusCounter(219, bonus), 1);
    b.addRun(222, {bossHits, bossDefeated, bossMedals, keysRenzil, keysVesna});
}

void addPartyJumpStats(QdGameLogData* log, int32_t station, uint32_t bet, uint32_t win, uint32_t brickHits,
                       uint32_t chanceHits, uint32_t upperHits, uint32_t lowerHits, uint32_t enemiesAppeared,
                       uint32_t enemiesDefeated, uint32_t keysRenzil, uint32_t keysVesna) {
    // The eleven values end at counter 237, directly before the 64-bit times; a twelfth would
    // corrupt the first of them.
    StatBlock(log, station)
        .addRun(227, {1, bet, win, brickHits, chanceHits, upperHits, lowerHits, enemiesAppeared, enemiesDefeated,
                      keysRenzil, keysVesna});
}
