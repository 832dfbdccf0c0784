// The rules of the JP step panel game apart from its scene: the layout
// tables of its two modes, the draw of a new game's wall, the resume block
// as the SRAM keeps it, and what a finished game is worth.
#pragma once
#include <cstdint>

struct KxRandom;

namespace jpstep {

constexpr int32_t kCells = 16;
constexpr int32_t kKinds = 13;
enum Kind : int32_t {
    KIND_BOSS = 2, KIND_MINION = 3, KIND_DIRECT_M = 4, KIND_DIRECT_P = 5, KIND_MEDAL5 = 6, KIND_MEDAL10 = 7,
    KIND_MEDAL15 = 8, KIND_MEDAL20 = 9, KIND_MEDAL30 = 10, KIND_STEP_M = 11, KIND_STEP_P = 12,
};
enum Phase : int32_t { PHASE_NEW = 0, PHASE_INTRO = 1, PHASE_PLAY = 2, PHASE_OVER = 3, PHASE_PAYING = 4, PHASE_DONE = 5 };

// Medals a pair of the kind is worth (0 for a kind that pays no medals).
int32_t medalValue(int32_t kind);
bool isMedalKind(int32_t kind);

struct LayoutRow {
    uint8_t counts[kKinds];
    float weight;
};
// Table A (mode 0, 57 rows) and table B (mode 1, 28 rows).
const LayoutRow* layoutTable(int32_t mode, int32_t* rows);
// The opening weights of the mode for 0-3 panels opened at the start.
const float* openingWeights(int32_t mode);

// The 42 bytes of the station's sub-area block.
struct Resume {
    static constexpr uint32_t kSize = 42;
    int32_t phase = PHASE_NEW;
    int8_t kinds[kCells];
    int8_t openCount = 0;
    int8_t openCells[3] = {-1, -1, -1};
    uint16_t opened = 0;
    uint16_t matched = 0;
    int8_t counters[kKinds] = {};
    int8_t pairs = 0;

    Resume();
    // A block as stored, every field brought into its range (a kind outside
    // 0-12 is 0, a counter at most the cells of its kind, an opening cell
    // outside 0-15 unused, a phase outside 0-5 finished).
    static Resume read(const uint8_t* bytes);
    void write(uint8_t* bytes) const;
};

// A new game's wall: the row, the cells' kinds and the panels opened at the
// start, drawn from the generator. The row stays 0 when no running sum
// reaches the fraction; the opening count keeps block's then.
int32_t drawLayout(KxRandom& random, int32_t mode, Resume& block);

// What a finished game is worth, from its per-kind counters.
struct Settlement {
    static constexpr uint32_t kMaxHistory = 16;
    int32_t medals = 0;         // M: the medal pairs the mode uses
    int32_t consolation = 0;    // paid instead when no paying pair was made
    int32_t stepsM = 0, stepsP = 0, directM = 0, directP = 0;
    uint32_t historyCount = 0;
    uint8_t historyCode[kMaxHistory] = {};
    uint16_t historyValue[kMaxHistory] = {};
    // The thirteen counters of the mode's block, in the record's order.
    uint32_t stats[13] = {};
    float poolCharge = 0.0f;    // taken off the station's payout pool
};
// ending: 0 a boss or minion pair, 1 all six pairs, 2 the time.
Settlement settle(int32_t mode, const int32_t counters[kKinds], int32_t ending);

// The mode's consolation: 5 or 10 medals.
int32_t consolationOf(int32_t mode);
// The medals the counters of kinds 6-10 still hold (5 p6 + ... + 30 p10).
int32_t counterMedals(const int32_t counters[kKinds]);

} // namespace jpstep
