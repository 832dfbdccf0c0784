// The rules of the propeller chance game apart from its scene: the forty
// coin patterns with their POW block, the draw of a pattern, the lane and
// row places on either side, the resume block and what the award hands to
// the station.
#pragma once
#include <cstdint>

struct KxRandom;

namespace chprop {

constexpr uint32_t kPatterns = 40, kLanes = 6, kRows = 6;
constexpr uint32_t kLastPhase = 14;
constexpr uint8_t kHistoryKind = 83;

struct Pattern {
    uint32_t weight;
    uint32_t reserved0;
    uint64_t coins;   // bit lane * 6 + row
    uint64_t pow;     // one bit, row 0
    const char* name;
    uint32_t reserved1;
};

// A number of 40 or more counts as 0 wherever a pattern is used.
uint32_t validPattern(uint32_t no);
const Pattern& pattern(uint32_t no);

// One step of the generator, shifted by a bit offset that advances by 3
// (modulo 16) at every call and lives for the program run; 16 bits of it
// scaled into [0, x).
float drawRandomScaled(KxRandom& random, float x);
// Tests only: the offset back to its start.
void resetRandomScaledOffset();
uint32_t randomScaledOffset();

uint32_t choosePattern(KxRandom& random);

// Lane group L moves to group 5 - L, each group's bit order kept.
uint64_t mirrorMask(uint64_t mask);
inline bool leftStation(int32_t station) { return station == 0 || station == 2; }
// The masks as the station builds them (mirrored on stations 1 and 3).
uint64_t coinMask(uint32_t no, int32_t station);
uint64_t powMask(uint32_t no, int32_t station);
float laneX(int32_t station, uint32_t lane);
float rowY(uint32_t row);
uint32_t coinsIn(uint64_t mask);
uint32_t coinsInLane(uint64_t mask, uint32_t lane);
// The lane of the POW block on the station (6 when the mask has none).
uint32_t powLane(uint32_t no, int32_t station);

struct Resume {
    static constexpr uint32_t kSize = 8;
    uint32_t phase = 0, pattern = 0;
    // A phase above 14 counts as 14 (finished), a pattern of 40 or more as 0.
    static Resume read(const uint8_t* bytes);
    void write(uint8_t* bytes) const;
};

// Taken off the station's payout pool by the award.
inline float poolCharge(uint32_t won) { return float(won) - 6.0f; }

} // namespace chprop
