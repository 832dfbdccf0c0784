// The rules of the balloon chance game apart from its scene: the balloon
// layouts with their weights, the game's own draw, the choice of a layout
// and what it may be brought back to, the columns under the cannon's line,
// the drift folded into its bounds, the resume block as the backup image
// keeps it, and what a finished shot pays and records.
#pragma once
#include <cstdint>

struct KxRandom;

namespace chballoon {

constexpr int32_t kPatterns = 23;
constexpr int32_t kColumns = 5;
constexpr int32_t kPerColumn = 2;
constexpr float kDriftSpeed = 92.0f;
constexpr float kStartSpan = 5.0f;
constexpr float kColumnHeights[kColumns] = {370.0f, 315.0f, 260.0f, 205.0f, 150.0f};
constexpr float kTopX[4] = {-230.0f, -153.33333f, -76.666664f, -0.0f};

struct Balloon {
    uint32_t value, flag;
    float offset;
};
struct Pattern {
    uint32_t weight;
    uint32_t count[kColumns];
    Balloon balloon[kColumns][kPerColumn];
};
const Pattern& pattern(int32_t index);

// The draw's shift, kept for the program run; a fresh run starts at 0.
void resetDrawShift();
// One word of the generator, shifted by the running shift (3 more each
// call), scaled into [0, range).
float balloonRandom(KxRandom& random, float range);
int32_t balloonRandomInt(KxRandom& random, float range);
// The start offset of a new game, seconds in [0, 5).
float drawStartOffset(KxRandom& random);

struct Layout {
    uint32_t pattern = 1, tilt = 0;
    bool alternate = false, swap = false;
};
// With draw, a new layout from the weights; always brought into what the
// table can show (pattern 1-22, tilt 0-3, the two-balloon patterns' fixed
// tilt and no alternate, no swap).
Layout selectPattern(Layout layout, bool draw, KxRandom* random);

// The columns' x under the line from the base point (bx, by) to the tilt's
// top; column 0 stands at the top.
void placeColumns(float bx, float by, uint32_t tilt, float x[kColumns]);

// A drift step from x by dx inside [left, right], folded back at the bounds
// in one step; flipped after an odd number of bounces (the speed's sign
// changes with each).
struct Drift {
    float x;
    bool flipped;
};
Drift drift(float x, float dx, float left, float right);

// The 20 bytes after the sub-area block's created byte.
struct Resume {
    static constexpr uint32_t kSize = 20;
    uint32_t phase = 0, pattern = 1, tilt = 0;
    uint8_t alternate = 0, swap = 0, pad[2] = {0, 0};
    float startOffset = 0.0f;
    // A block as stored: a phase above 7 is 7 (paid), a pattern outside the
    // table 0 (the choice makes it 1), a start offset that is not a number
    // of [0, 5) seconds 0.
    static Resume read(const uint8_t* bytes);
    void write(uint8_t* bytes) const;
};

// What the payment hands the station once.
struct Award {
    static constexpr uint8_t kHistoryKind = 85;
    static constexpr uint32_t kStatsOffset = 692;   // plays, (BET), WIN, 1-medal, 2-medal
    uint16_t credit = 0;
    float poolCharge = 0.0f;
    uint32_t plays = 1, win = 0, ones = 0, twos = 0;
};
Award awardOf(uint32_t medals, uint32_t ones, uint32_t twos);

} // namespace chballoon
