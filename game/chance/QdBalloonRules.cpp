/*
 * Chooses a balloon layout, places its columns, folds a drifting position back between two bounds
 * and carries the resume state to and from bytes. The layouts sit in a table built on the first
 * call of pattern(), and a draw walks its weights until the random number is used up. Draws
 * through balloonRandom share gShift, so their number and order change the values that follow.
 * drawStartOffset keeps out of this with a fixed shift.
 */
#include "game/chance/QdBalloonRules.h"

#include "engine/collision/KxRandom.h"

#include <cmath>
#include <cstring>

namespace chballoon {

namespace {

// The weights add up to 1000, the range selectPattern draws from, so its loop always ends on a
// pattern. Raising one means lowering another; a weight of 0 is never drawn.
constexpr uint32_t kWeights[kPatterns] = {0,  50, 50, 100, 100, 100, 100, 30, 0,  60, 0, 30,
                                          30, 60, 0,  25,  30,  60,  60,  25, 30, 0,  60};
// The second balloon's offset of the two-balloon patterns, by (pattern - 7) mod 4.
constexpr float kPairOffset[4] = {50.0f, -50.0f, 100.0f, -100.0f};

struct Table {
    Pattern p[kPatterns];
    Table() {
        for (int32_t i = 0; i < kPatterns; ++i) {
            Pattern& t = p[i];
            t.weight = kWeights[i];
            for (int32_t c = 0; c < kColumns; ++c) {
                // Pattern 1 has no column of value 1, pattern 3 has columns 3 and 4, pattern 6 all
                // five. Pattern 0 gets the same balloons as pattern 1.
                if (i <= 6) {
                    // Patterns 1-6 turn the last columns into 1-medal balloons, one more each.
                    const uint32_t value = i >= 1 && c >= kColumns - (i - 1) ? 1u : 2u;
                    t.count[c] = 1;
                    t.balloon[c][0] = {value, 1, 0.0f};
                    t.balloon[c][1] = {1, 0, 111.0f};
                } else {
                    t.count[c] = 2;
                    t.balloon[c][0] = {2, 1, 0.0f};
                    t.balloon[c][1] = {1, 0, kPairOffset[(i - 7) % 4]};
                }
            }
        }
    }
};

// Steps of 3 modulo 16 pass through all sixteen shifts before repeating. The largest, 15, still
// leaves 16 full bits of a 32-bit word.
uint32_t gShift = 0;

uint32_t rd(const uint8_t* b) {
    uint32_t v;
    std::memcpy(&v, b, 4);
    return v;
}

void wr(uint8_t* b, uint32_t v) { std::memcpy(b, &v, 4); }

} // namespace

const Pattern& pattern(int32_t index) {
    static const Table table;
    return table.p[index >= 0 && index < kPatterns ? index : 0];
}

void resetDrawShift() { gShift = 0; }

float balloonRandom(KxRandom& random, float range) {
    const uint32_t w = random.next();
    // The shift moves before it is used, so the first draw after a reset shifts by 3, not 0.
    gShift = (gShift + 3) % 16;
    return float(double((w >> gShift) & 0xFFFFu) * double(range) / 65536.0);
}

int32_t balloonRandomInt(KxRandom& random, float range) { return int32_t(balloonRandom(random, range)); }

float drawStartOffset(KxRandom& random) {
    return float(double((random.next() >> 4) & 0xFFFFu) * double(kStartSpan) / 65536.0);
}

Layout selectPattern(Layout l, bool draw, KxRandom* random) {
    if (draw && random) {
        int32_t a = balloonRandomInt(*random, 1000.0f);
        for (int32_t i = 0; i < kPatterns; ++i) {
            // A draw of 120 leaves 120, 70, 20 and then -80, which picks pattern 3.
            a -= int32_t(pattern(i).weight);
            if (a < 0) {
                l.pattern = uint32_t(i);
                break;
            }
        }
        // Patterns 1-6 take two more random words here, the others none, so the generator's later
        // output depends on the pattern drawn.
        if (l.pattern >= 1 && l.pattern <= 6) {
            l.tilt = uint32_t(balloonRandomInt(*random, 4.0f));
            l.alternate = balloonRandomInt(*random, 2.0f) != 0;
        } else {
            l.tilt = 0;
            l.alternate = false;
        }
        l.swap = false;
    }
    if (l.tilt > 3) l.tilt = 0;
    if (l.pattern == 0 || l.pattern > 22) l.pattern = 1;
    if (!l.alternate) l.swap = false;
    if (l.pattern >= 7) {
        // Patterns 7-10 get tilt 0, 11-14 tilt 1, 15-18 tilt 2 and 19-22 tilt 3, whatever tilt
        // came in.
        l.tilt = (l.pattern - 7) / 4;
        l.alternate = false;
    }
    l.swap = false;
    return l;
}

// Interpolates by height: height by gives bx, height 370 gives the top. From (0, 150) with tilt 0,
// column 2 at 260 lands at -230 * 110 / 220 = -115.
void placeColumns(float bx, float by, uint32_t tilt, float x[kColumns]) {
    const float top = kTopX[tilt < 4 ? tilt : 0];
    const float span = kColumnHeights[0] - by;
    for (int32_t i = 0; i < kColumns; ++i)
        x[i] = span == 0.0f ? top : bx + (top - bx) * (kColumnHeights[i] - by) / span;
    x[0] = top;
}

Drift drift(float x, float dx, float left, float right) {
    const double to = double(x) + double(dx);
    if (!std::isfinite(to)) return {x, false};
    // Written as a negation so that a NaN bound ends here as well as an empty range.
    if (!(right > left)) return {left, false};
    if (to >= left && to <= right) return {float(to), false};
    const double w = double(right) - double(left);
    double u = to - double(left);
    bool flipped = false;
    if (u < 0.0) {
        u = -u;
        flipped = true;
    }
    if (u <= w) return {float(double(left) + u), flipped};
    // Past the far bound: each further width is one more bounce.
    const double n = std::ceil(u / w) - 1.0;
    // Within 0 to 100, a target of 130 gives n = 1 and r = 30, so 70 and flipped; 250 gives n = 2
    // and r = 50, so 50 and not flipped.
    const double r = u - n * w;
    const bool odd = std::fmod(n, 2.0) != 0.0;
    return {float(odd ? double(right) - r : double(left) + r), flipped != odd};
}

Resume Resume::read(const uint8_t* b) {
    Resume r;
    r.phase = rd(b);
    if (r.phase > 7) r.phase = 7;
    r.pattern = rd(b + 4);
    if (r.pattern >= uint32_t(kPatterns)) r.pattern = 0;
    r.tilt = rd(b + 8);
    r.alternate = b[12];
    r.swap = b[13];
    r.pad[0] = b[14];
    r.pad[1] = b[15];
    float t;
    std::memcpy(&t, b + 16, 4);
    r.startOffset = std::isfinite(t) && t >= 0.0f && t < kStartSpan ? t : 0.0f;
    return r;
}

void Resume::write(uint8_t* b) const {
    wr(b, phase);
    wr(b + 4, pattern);
    wr(b + 8, tilt);
    b[12] = alternate;
    // swap is stored as 0 whatever the field holds, in line with selectPattern, which never
    // returns it set.
    b[13] = 0;
    b[14] = pad[0];
    b[15] = pad[1];
    std::memcpy(b + 16, &startOffset, 4);
}

Award awardOf(uint32_t medals, uint32_t ones, uint32_t twos) {
    Award a;
    a.credit = uint16_t(medals);
    a.poolCharge = float(medals) - 5.4f;
    a.win = medals;
    a.ones = ones;
    a.twos = twos;
    return a;
}

} // namespace chballoon
