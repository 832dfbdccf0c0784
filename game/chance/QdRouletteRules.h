// The rules of the roulette chance game apart from its scene: a turn's
// value from the target eaten, the wait before each countdown, the game's
// running result, the resume block as the backup image keeps it, where a
// restored game picks up, and what a finished game pays and takes off the
// station's payout pool.
#pragma once
#include <cstdint>

struct KxRandom;

namespace chzorpa {

constexpr int32_t kMaxEats = 6;
constexpr int32_t kMaxMedals = 9;   // three fruits of 1 and three of 2
constexpr int32_t kValue1 = 1, kValue2 = 2;

// -1 for a miss (no target, or a boss mark of kind 0), else the kind's value.
int32_t turnValue(bool hasTarget, int32_t kind, int32_t value1, int32_t value2);
// The wait before a countdown, seconds: 0.0-0.5 in steps of 0.1.
float drawWait(KxRandom& random);

// The manager's running result.
struct Turns {
    int32_t total = 0;
    uint32_t eats = 0;
    bool over = false;
    int32_t last = 0;   // the last turn's value, -1 for a miss
    // One turn ends with the value looked up; returns the medals to count up.
    int32_t finish(int32_t value);
};

// The 12 bytes after the sub-area block's created byte.
struct Resume {
    static constexpr uint32_t kSize = 12;
    int32_t phase = 0, medals = 0, eats = 0;
    // A block as stored: a phase below 0 is 0 and above 7 is 7, medals
    // 0-9, eats 0-6.
    static Resume read(const uint8_t* bytes);
    void write(uint8_t* bytes) const;
};

// Where a restored game starts.
enum Entry : int32_t { ENTRY_INTRO = 0, ENTRY_RESULT = 1, ENTRY_DONE = 2 };
Entry entryOf(int32_t phase);

// Taken off the station's payout pool when the result is known.
float poolCharge(int32_t medals);

// Phase 7 hands the station, once: the medals to credit, the statistics
// (eats, medals) and the history row.
struct Payout {
    static constexpr uint8_t kHistoryKind = 84;
    int32_t credit = 0, eats = 0;
    uint16_t historyValue = 0;
};
Payout payoutOf(const Resume& result);

// An abort (the area switching away): the medals still owed. Before phase 6
// the game has no result and owes nothing; in phase 6 the result is known
// and is paid with phase 7; after it everything was paid.
int32_t owedOnAbort(int32_t phase, int32_t medals);

} // namespace chzorpa
