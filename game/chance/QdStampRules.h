// The rules of the stamp chance game apart from its scene: the ten spawn
// schedules and the draw of one, the medals an enemy holds, the resume
// block as the backup image keeps it, and what a finished game hands to
// the station (statistics, history, the payout pool's correction).
#pragma once
#include <cstdint>

struct KxRandom;

namespace chstamp {

constexpr int32_t kRows = 10, kEntries = 12;
constexpr int32_t kTimeLimit = 20;
enum Kind : uint8_t { NONE = 0, GRUMB = 1, TARPO = 2, KRINTZ = 3 };

struct Entry {
    uint8_t kind;
    float interval;   // seconds since the previous spawn
};
// Entry (row, index); an index outside 0-11 or a row outside 0-9 is none.
Entry entry(int32_t row, int32_t index);
// One word of the generator, mod 10.
int32_t drawRow(KxRandom& random);

// The medals of one enemy: paid when stamped and when knocked away by a
// shell (the tarpo's and the krintz's one draw stands for both).
struct Medals {
    uint16_t stamped = 0, knocked = 0;
};
Medals drawMedals(int32_t kind, KxRandom& random);

// Counts one game can reach in 20 seconds: a jump a frame at 60 frames a
// second, the nine enemies of a schedule, three medals each, two hits.
constexpr uint16_t kMaxJumps = kTimeLimit * 60, kMaxStamped = 9, kMaxWon = 3 * kMaxStamped, kMaxHits = 2;

// The 12 bytes after the sub-area block's created byte.
struct Resume {
    static constexpr uint32_t kSize = 12;
    uint32_t phase = 0;
    uint16_t used = 0, won = 0, hits = 0, stamped = 0;
    // A stored block brought into what a game can reach: a phase above 4
    // is 4 (finished), the counters clamped to one game's reach.
    static Resume read(const uint8_t* bytes);
    void write(uint8_t* bytes) const;
};

// The hit bucket of the statistics: 0, 1, 2 for two or more.
uint32_t hitBucket(uint32_t hits);
// Taken off the station's payout pool; rate is the payout-rate percent.
float poolCharge(uint32_t won, uint32_t used, uint8_t rate);

struct Settlement {
    static constexpr uint8_t kHistoryKind = 82;
    float poolCharge = 0.0f;
    uint32_t bet = 0, win = 0, hitBucket = 0, defeated = 0;
    uint16_t historyValue = 0;
};
Settlement settle(const Resume& block, uint8_t rate);

} // namespace chstamp
