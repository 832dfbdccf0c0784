// The rules of the speed chance game apart from its scene: the block
// stream with its gaps and weights, the choice between two blocks the
// character's head touched, the manager's counters a hit and a recycle
// move, the resume block as the backup image keeps it, and what a finished
// game takes off the station's payout pool.
#pragma once
#include <cstdint>

struct KxRandom;

namespace chspeed {

constexpr int32_t kItems = 125;
constexpr int32_t kSlots = 19;
constexpr int32_t kGap = -1;
constexpr int32_t kChance = 7;
constexpr int32_t kUsed = 8;
constexpr int32_t kHitThreshold = 5;
constexpr int32_t kChanceMedals = 5;

bool isGap(int32_t item);
// A brick's type from one word of the generator: 1 for 70 %, 2 for 20 %,
// 3 for 10 %.
int32_t drawBlockType(KxRandom& random);
// Every item of the stream: -1 for the pattern's gaps, a drawn type else.
void fillItems(KxRandom& random, int32_t items[kItems]);
// Where a new game's stream starts: 0-61.
int32_t drawSpawnIndex(KxRandom& random);

struct Contact {
    int32_t type;
    float depth;
};
// Of two blocks touched in one frame (first, second in slot order), the one
// that takes the hit: 0 or 1.
int32_t chooseHit(const Contact& first, const Contact& second);

// The manager's result counters.
struct Tally {
    uint32_t spent = 0, won = 0, sinceChance = 0, medalHits = 0, brickHits = 0, chanceSpawned = 0, chanceHit = 0;
};
// What the scene does after a hit on a block of the type holding medals.
struct HitOutcome {
    bool stopRail = false;    // two medals or more: the rail halts
    bool holdPlayer = false;  // a multi-medal brick: the character keeps jumping
    bool counted = false;     // types 0-5 count towards the next chance block
    int32_t balloon = 0;      // the number the balloon shows when counted
    int32_t npcCommand = 0;   // 2 normal, 3 excited, 0 none
};
HitOutcome applyHit(Tally& t, int32_t type, int32_t medals, int32_t threshold);
// At a recycle: true when the item about to come becomes a chance block
// (the counter carries what is above the threshold).
bool takeChance(Tally& t, int32_t threshold, bool resolving, int32_t nextItem);

// The 28 bytes after the sub-area block's created byte.
struct Resume {
    static constexpr uint32_t kSize = 28;
    int32_t phase = 0;
    uint32_t spent = 0, won = 0, medalHits = 0, brickHits = 0, chanceSpawned = 0, chanceHit = 0;
    // A block as stored, every field brought into what a game can reach:
    // a phase outside 0-7 is 7 (finished, nothing paid or recorded again),
    // the counters at most 16 bits and consistent with each other.
    static Resume read(const uint8_t* bytes);
    void write(uint8_t* bytes) const;
};

// Taken off the station's payout pool at phase 6; rate is the station's
// payout-rate byte (percent).
float poolCharge(uint32_t won, uint32_t spent, uint8_t rate);

// What phase 6 hands to the station once: the pool's charge, the period's
// statistics (plays, spent, won, medal-block hits, brick hits, chance blocks
// spawned and hit) and the history row. The block's results are the
// manager's, copied at that phase.
struct Settlement {
    static constexpr uint8_t kHistoryKind = 86;
    float poolCharge = 0.0f;
    uint32_t stats[7] = {};
    uint16_t historyValue = 0;
};
Settlement settle(const Resume& results, uint8_t rate);
Resume resultsOf(int32_t phase, const Tally& t);

} // namespace chspeed
