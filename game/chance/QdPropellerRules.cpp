/*
 * Holds the coin patterns of the propeller game as text and turns each into a 36-bit mask, six
 * bits to a lane, which the other functions count, mirror and search. choosePattern picks a number
 * by weight; coinMask and powMask then give its bits as written for stations 0 and 2, and with the
 * lanes reversed for others. laneX and rowY place the same lane and row numbers on the stage. The
 * only changing state is the bit offset of drawRandomScaled, shared by all its callers.
 */
#include "game/chance/QdPropellerRules.h"

#include "engine/collision/KxRandom.h"

#include <cstring>

namespace chprop {

namespace {

// Rows 0-5 from the top of lanes 0-5, "o" a coin; then the POW block's lane.
struct Row {
    const char* name;
    // Six groups of six with a space between them, so a lane starts every 7 characters.
    const char* lanes;
    uint32_t powLane;
};

constexpr Row kRows40[kPatterns] = {
    {"GroupA Pat1", ".ooooo ...o.. oooo.. o..oo. oo.... oooooo", 0},
    {"GroupA Pat2", ".ooooo ...o.. oooo.. o..oo. oo.... oooooo", 1},
    {"GroupA Pat3", ".ooooo ...o.. .ooo.. o..oo. oo.... oooooo", 2},
    {"GroupA Pat4", ".ooooo ...o.. oooo.. ...oo. oo.... oooooo", 3},
    {"GroupA Pat5", ".ooooo ...o.. oooo.. o..oo. .o.... oooooo", 4},
    {"GroupA Pat6", ".ooooo ...o.. oooo.. o..oo. oo.... .ooooo", 5},
    {"GroupA' Pat7", ".ooooo ...o.. oooo.. o..oo. oo.... ...ooo", 1},
    {"GroupA' Pat8", "...ooo ...o.. oooo.. o..oo. oo.... .ooooo", 5},
    {"GroupB Pat1", ".ooo.. oooooo ...o.. ooooo. o..o.. ...ooo", 0},
    {"GroupB Pat2", "oooo.. .ooooo ...o.. ooooo. o..o.. ...ooo", 1},
    {"GroupB Pat3", "oooo.. oooooo ...o.. ooooo. o..o.. ...ooo", 2},
    {"GroupB Pat4", "oooo.. oooooo ...o.. .oooo. o..o.. ...ooo", 3},
    {"GroupB Pat5", "oooo.. oooooo ...o.. ooooo. ...o.. ...ooo", 4},
    {"GroupB Pat6", "oooo.. oooooo ...o.. ooooo. o..o.. ...ooo", 5},
    {"GroupB' Pat7", "oooo.. ...ooo ...o.. ooooo. o..o.. ...ooo", 2},
    {"GroupB' Pat8", "oooo.. oooooo ...o.. ooooo. o..o.. ...ooo", 5},
    {"GroupC Pat1", "...o.. oooooo ...oo. ooo... o..ooo ...ooo", 0},
    {"GroupC Pat2", "...o.. .ooooo ...oo. ooo... o..ooo ...ooo", 1},
    {"GroupC Pat3", "...o.. oooooo ...oo. ooo... o..ooo ...ooo", 2},
    {"GroupC Pat4", "...o.. oooooo ...oo. .oo... o..ooo ...ooo", 3},
    {"GroupC Pat5", "...o.. oooooo ...oo. ooo... ...ooo ...ooo", 4},
    {"GroupC Pat6", "...o.. oooooo ...oo. ooo... o..ooo ...ooo", 5},
    {"GroupC' Pat7", "...o.. ...ooo ...oo. ooo... o..ooo ...ooo", 2},
    {"GroupC' Pat8", "...o.. ...ooo ...oo. ooo... o..ooo ...ooo", 5},
    {"GroupD Pat1", "...ooo oo.... .oooo. ...ooo oooo.. ...o..", 0},
    {"GroupD Pat2", "...ooo .o.... .oooo. ...ooo oooo.. ...o..", 1},
    {"GroupD Pat3", "...ooo oo.... .oooo. ...ooo oooo.. ...o..", 2},
    {"GroupD Pat4", "...ooo oo.... .oooo. ...ooo oooo.. ...o..", 3},
    {"GroupD Pat5", "...ooo oo.... .oooo. ...ooo .ooo.. ...o..", 4},
    {"GroupD Pat6", "...ooo oo.... .oooo. ...ooo oooo.. ...o..", 5},
    {"GroupD' Pat7", "...ooo oo.... ..ooo. ...ooo oooo.. ...o..", 5},
    {"GroupD' Pat8", "...ooo oo.... ..ooo. ...ooo .ooo.. ...o..", 4},
    {"GroupE Pat1", "...o.. oooooo oooo.. ..oooo oo.... ...ooo", 0},
    {"GroupE Pat2", "...o.. .ooooo oooo.. ..oooo oo.... ...ooo", 1},
    {"GroupE Pat3", "...o.. oooooo .ooo.. ..oooo oo.... ...ooo", 2},
    {"GroupE Pat4", "...o.. oooooo oooo.. ..oooo oo.... ...ooo", 3},
    {"GroupE Pat5", "...o.. oooooo oooo.. ..oooo .o.... ...ooo", 4},
    {"GroupE Pat6", "...o.. oooooo oooo.. ..oooo oo.... ...ooo", 5},
    {"GroupE' Pat7", "...o.. ...ooo oooo.. ...ooo oo.... ...ooo", 1},
    {"GroupE' Pat8", "...o.. ...ooo oooo.. ...ooo oo.... ...ooo", 0},
};

// Lane 1, row 0 is character 7 and bit 6; a lane written ...o.. sets only bit 3 of its six. The
// spaces are never read.
constexpr uint64_t maskOf(const char* lanes) {
    uint64_t m = 0;
    for (uint32_t lane = 0; lane < kLanes; ++lane)
        for (uint32_t row = 0; row < kRows; ++row)
            if (lanes[lane * 7 + row] == 'o') m |= uint64_t(1) << (lane * 6 + row);
    return m;
}

struct Table {
    Pattern rows[kPatterns];
    constexpr Table() : rows() {
        // Forty patterns of weight 25 add up to 1000, the range choosePattern draws from; the two
        // have to change together. The POW bit is row 0 of its lane, so lane 3 gives bit 18.
        for (uint32_t i = 0; i < kPatterns; ++i)
            rows[i] = {25, 0, maskOf(kRows40[i].lanes), uint64_t(1) << (kRows40[i].powLane * 6), kRows40[i].name, 0};
    }
};

constexpr Table kTable;

// Lives for the program run, as the game's draws share it.
uint32_t gScaledOffset = 0;

} // namespace

uint32_t validPattern(uint32_t no) { return no < kPatterns ? no : 0; }

const Pattern& pattern(uint32_t no) { return kTable.rows[validPattern(no)]; }

float drawRandomScaled(KxRandom& random, float x) {
    const uint32_t word = random.next();
    // The offset runs 0, 3, 6 and so on to 15, then 2, and passes through all 16 values before it
    // repeats. At 15 the 16 bits still fit inside the 32-bit word. A call moves the bits the next
    // one reads, even with another generator.
    const uint32_t bits = (word >> gScaledOffset) & 0xFFFFu;
    gScaledOffset = (gScaledOffset + 3) % 16;
    return float(bits) * x / 65536.0f;
}

void resetRandomScaledOffset() { gScaledOffset = 0; }
uint32_t randomScaledOffset() { return gScaledOffset; }

uint32_t choosePattern(KxRandom& random) {
    // A whole number from 0 to 999. A draw of 60 goes to 35, 10 and then -15, so pattern 2 is
    // returned.
    int32_t r = int32_t(drawRandomScaled(random, 1000.0f));
    for (uint32_t i = 0; i < kPatterns; ++i) {
        r -= int32_t(kTable.rows[i].weight);
        if (r < 0) return i;
    }
    return 0;
}

uint64_t mirrorMask(uint64_t mask) {
    uint64_t out = 0;
    // Bit 0 of lane 0 moves to bit 30. Mirroring twice gives back the mask, as long as it has no
    // bits above the 36.
    for (uint32_t lane = 0; lane < kLanes; ++lane) out |= ((mask >> (lane * 6)) & 0x3Fu) << ((5 - lane) * 6);
    return out;
}

uint64_t coinMask(uint32_t no, int32_t station) {
    const uint64_t m = pattern(no).coins;
    return leftStation(station) ? m : mirrorMask(m);
}

uint64_t powMask(uint32_t no, int32_t station) {
    const uint64_t m = pattern(no).pow;
    return leftStation(station) ? m : mirrorMask(m);
}

// Lanes run from -250 to -80 on the left and 80 to 250 on the right, so lane L on one side and 5 -
// L on the other lie at opposite x, matching mirrorMask.
float laneX(int32_t station, uint32_t lane) {
    return -250.0f + 34.0f * float(lane) + (leftStation(station) ? 0.0f : 330.0f);
}

float rowY(uint32_t row) { return 145.0f - 16.0f * float(row); }

uint32_t coinsIn(uint64_t mask) {
    uint32_t n = 0;
    for (; mask; mask &= mask - 1) ++n;
    return n;
}

uint32_t coinsInLane(uint64_t mask, uint32_t lane) { return lane < kLanes ? coinsIn((mask >> (lane * 6)) & 0x3Fu) : 0; }

// Pattern 4 has its block in lane 4, which stations 1 and 3 see in lane 1.
uint32_t powLane(uint32_t no, int32_t station) {
    const uint64_t m = powMask(no, station);
    for (uint32_t lane = 0; lane < kLanes; ++lane)
        if ((m >> (lane * 6)) & 0x3Fu) return lane;
    return kLanes;
}

Resume Resume::read(const uint8_t* b) {
    Resume r;
    std::memcpy(&r.phase, b, 4);
    std::memcpy(&r.pattern, b + 4, 4);
    if (r.phase > kLastPhase) r.phase = kLastPhase;
    r.pattern = validPattern(r.pattern);
    return r;
}

void Resume::write(uint8_t* b) const {
    std::memcpy(b, &phase, 4);
    std::memcpy(b + 4, &pattern, 4);
}

} // namespace chprop
