// The station statistics of the game log: the record operations that the
// chance, jackpot and party games call when a game ends, the readers and
// 64-bit totals that the GAME DATA pages show. Counter k is the unsigned
// 32-bit word at byte 4k of a station's block (k 0-297); counters 238-297
// hold thirty 64-bit times, low word first.
#pragma once
#include <cstdint>

class QdGameLogData;

namespace qdstats {

constexpr uint32_t kCounters = 298;
constexpr uint32_t kStations = 4;
// Object indexes (the four blocks as one array) of the two counters of no
// station: the party shooting and party jump game counts.
constexpr uint32_t kPartyShootingGames = 1192;
constexpr uint32_t kPartyJumpGames = 1193;

// Counter k of a station; 0 without a log, station or counter.
uint32_t counter(const QdGameLogData* log, uint32_t station, uint32_t k);
// The 64-bit time whose low word is counter k; 0 outside the block.
uint64_t time(const QdGameLogData* log, uint32_t station, uint32_t k);
// A counter by object index (0-1193).
uint32_t objectCounter(const QdGameLogData* log, uint32_t index);
// The game manager's statistics object; null while there is none.
QdGameLogData* gameLog();

// Counter k of the four stations, each widened to 64 bits, summed.
uint64_t totalStatCounter(const QdGameLogData* log, uint32_t k);
uint64_t totalNormalBets(const QdGameLogData* log);        // 0-4
uint64_t totalFeverBets(const QdGameLogData* log);         // 38-42
uint64_t totalKeyChanceGames(const QdGameLogData* log);    // 80-82
uint64_t totalKeyChanceDxGames(const QdGameLogData* log);  // 93-95
uint64_t totalJpChallengeGames(const QdGameLogData* log);  // 106, 130
uint64_t totalJpRouletteGames(const QdGameLogData* log);   // 112, 117, 122, 136, 141

} // namespace qdstats

// Record operations: each adds to the station's block (wrapping at 2^32);
// a station outside 0-3, a missing log or an out-of-range kind adds nothing.

// A finished JP challenge of kind 0 or 1. Result 0 reached the jackpot (its
// WIN counted); 3 led to the 100 roulette, 2 to the 70, any other to the 40
// (kind 1 has no 100 roulette: 3 counts a 40). Then the battle's BET, hits
// and WIN.
void addJpChallengeStats(QdGameLogData* log, int32_t station, uint32_t kind, uint32_t result, uint32_t jpWin,
                         uint32_t battleBet, uint32_t battleHits, uint32_t battleWin);
// A challenge's roulette (3 = 100, 2 = 70, other = 40): WIN, keys, shots.
void addJpRouletteStats(QdGameLogData* log, int32_t station, uint32_t kind, uint32_t roulette, uint32_t win,
                        uint32_t keysRenzil, uint32_t keysVesna, uint32_t shots);
// The JP step panel game of mode 0 or 1: its thirteen counters, added in
// order (mode 0's block, mode 1's right after it).
void addJpStepGameStats(QdGameLogData* log, int32_t station, int32_t mode, const uint32_t counters[13]);
// The jackpot payout game: WIN and the key won (0, 1; other none).
void addJpPayoutGameStats(QdGameLogData* log, int32_t station, uint32_t kind, uint32_t win, uint32_t key);
// JP shooting round 1; bonus 0 = 10, 1 = 5, other = none.
void addJpShootingStats(QdGameLogData* log, int32_t station, uint32_t bet, uint32_t win, uint32_t playerHit,
                        uint32_t bonus);
// The Grumb chance game; hits taken 0, 1 or other.
void addGrumbGameStats(QdGameLogData* log, int32_t station, uint32_t bet, uint32_t win, uint32_t hits,
                       uint32_t defeated);
// The propeller jump: one play and its WIN (it takes no BET).
void addPropellerJumpStats(QdGameLogData* log, int32_t station, uint32_t win);
// The beanstalk bonus stage: a play, its coins (WIN) and red coins; with a JP
// step (kind 0 M, 1 P; -1 none) a JP-step play and the key of its kind.
void addBonusStageStats(QdGameLogData* log, int32_t station, uint32_t coins, uint32_t red, int32_t jpKind);
// The Zorpa roulette at level 1-6; another level adds nothing at all.
void addZorpaRouletteStats(QdGameLogData* log, int32_t station, uint32_t level, uint32_t win);
void addPartyShootingStats(QdGameLogData* log, int32_t station, uint32_t bet, uint32_t win, uint32_t playerHit,
                           uint32_t bonus, uint32_t bossHits, uint32_t bossDefeated, uint32_t bossMedals,
                           uint32_t keysRenzil, uint32_t keysVesna);
void addPartyJumpStats(QdGameLogData* log, int32_t station, uint32_t bet, uint32_t win, uint32_t brickHits,
                       uint32_t chanceHits, uint32_t upperHits, uint32_t lowerHits, uint32_t enemiesAppeared,
                       uint32_t enemiesDefeated, uint32_t keysRenzil, uint32_t keysVesna);
