/*
 * Fixed tables and stateless calculations for one game. drawRow() picks a schedule, entry() reads
 * its spawns one by one, and drawMedals() gives each enemy its worth from the caller's generator.
 * The results travel as a Resume, which read() limits on the way in from raw bytes and settle()
 * turns into the station's figures.
 */
#include "game/chance/QdStampRules.h"

#include "engine/collision/KxRandom.h"

#include <algorithm>
#include <cstring>

namespace chstamp {

namespace {

// Each row holds six grumbs, one tarpo and two krintzes; only their order differs.
constexpr uint8_t kKinds[kRows][9] = {
    {1, 1, 1, 3, 2, 3, 1, 1, 1}, {1, 1, 3, 1, 2, 1, 1, 3, 1}, {1, 1, 2, 1, 1, 3, 1, 3, 1}, {1, 1, 1, 3, 1, 2, 3, 1, 1},
    {1, 1, 1, 3, 2, 1, 1, 3, 1}, {1, 1, 3, 1, 2, 1, 1, 3, 1}, {1, 1, 3, 1, 2, 3, 1, 1, 1}, {1, 1, 1, 1, 3, 2, 3, 1, 1},
    {1, 1, 2, 1, 1, 3, 1, 3, 1}, {1, 1, 1, 3, 1, 2, 3, 1, 1}};
// The waits of each row add up to 15.1 seconds, so the last enemy comes before the 20-second
// limit. A changed wait moves all later spawns of its row.
constexpr float kIntervals[kRows][9] = {
    {0, 2.0f, 2.0f, 2.2f, 2.0f, 1.6f, 1.5f, 2.0f, 1.8f}, {0, 2.0f, 2.2f, 2.0f, 2.0f, 1.6f, 1.5f, 2.0f, 1.8f},
    {0, 2.0f, 2.2f, 1.6f, 1.5f, 2.2f, 2.0f, 1.8f, 1.8f}, {0, 2.0f, 2.0f, 2.2f, 2.0f, 2.0f, 1.6f, 1.5f, 1.8f},
    {0, 2.0f, 2.0f, 2.2f, 2.0f, 1.6f, 1.5f, 2.0f, 1.8f}, {0, 2.0f, 2.2f, 2.0f, 2.0f, 1.6f, 1.5f, 2.0f, 1.8f},
    {0, 2.0f, 2.2f, 2.0f, 2.0f, 1.6f, 1.5f, 2.0f, 1.8f}, {0, 2.0f, 1.8f, 2.0f, 2.2f, 2.0f, 1.6f, 1.5f, 2.0f},
    {0, 2.0f, 2.2f, 1.6f, 1.5f, 2.2f, 2.0f, 1.8f, 1.8f}, {0, 2.0f, 2.0f, 2.2f, 1.8f, 2.0f, 1.6f, 1.5f, 2.0f}};

// The value of r mod 100 by the percentages, lowest value first.
uint16_t pick(KxRandom& random, uint16_t first, const uint8_t* percent, int32_t n) {
    // With {50, 20, 30} and first 1, a 65 leaves 15 after the 50, which is below 20: the value is
    // 2.
    uint32_t c = random.next() % 100;
    for (int32_t i = 0; i < n; ++i) {
        if (c < percent[i]) return uint16_t(first + i);
        c -= percent[i];
    }
    return uint16_t(first + n - 1);
}

uint32_t rd32(const uint8_t* b) {
    uint32_t v;
    std::memcpy(&v, b, 4);
    return v;
}
uint16_t rd16(const uint8_t* b) {
    uint16_t v;
    std::memcpy(&v, b, 2);
    return v;
}

} // namespace

Entry entry(int32_t row, int32_t index) {
    // The tables hold nine entries a row, so indexes 9-11 also give none.
    if (row < 0 || row >= kRows || index < 0 || index >= 9) return {NONE, 0.0f};
    return {kKinds[row][index], kIntervals[row][index]};
}

int32_t drawRow(KxRandom& random) { return int32_t(random.next() % uint32_t(kRows)); }

Medals drawMedals(int32_t kind, KxRandom& random) {
    static constexpr uint8_t grumbStamped[3] = {50, 20, 30}, grumbKnocked[2] = {60, 40}, tarpo[3] = {60, 30, 10},
                             krintz[2] = {50, 50};
    Medals m;
    switch (kind) {
    // The grumb takes two words, the stamped value first; the other kinds take one, and an unknown
    // kind takes none and holds no medals.
    case GRUMB:
        m.stamped = pick(random, 1, grumbStamped, 3);
        m.knocked = pick(random, 2, grumbKnocked, 2);
        break;
    case TARPO: m.stamped = m.knocked = pick(random, 1, tarpo, 3); break;
    case KRINTZ: m.stamped = m.knocked = pick(random, 2, krintz, 2); break;
    default: break;
    }
    return m;
}

Resume Resume::read(const uint8_t* b) {
    Resume r;
    r.phase = std::min<uint32_t>(rd32(b), 4);
    r.used = std::min(rd16(b + 4), kMaxJumps);
    // Read ahead of won, which it limits: four stamped enemies allow at most 12 medals.
    r.stamped = std::min(rd16(b + 10), kMaxStamped);
    r.won = std::min<uint16_t>(rd16(b + 6), uint16_t(3 * r.stamped));
    r.hits = std::min(rd16(b + 8), kMaxHits);
    return r;
}

void Resume::write(uint8_t* b) const {
    std::memcpy(b, &phase, 4);
    std::memcpy(b + 4, &used, 2);
    std::memcpy(b + 6, &won, 2);
    std::memcpy(b + 8, &hits, 2);
    std::memcpy(b + 10, &stamped, 2);
}

uint32_t hitBucket(uint32_t hits) { return hits < 2 ? hits : 2; }

float poolCharge(uint32_t won, uint32_t used, uint8_t rate) {
    const float r = float(rate) * 0.01f;
    // Won 18, used 10 at rate 80: (18 - 8) - (15.5 - 8) = 2.5. A poor game gives a negative
    // charge.
    return (float(won) - float(used) * r) - (15.5f - 10.0f * r);
}

Settlement settle(const Resume& b, uint8_t rate) {
    Settlement s;
    s.poolCharge = poolCharge(b.won, b.used, rate);
    s.bet = b.used;
    s.win = b.won;
    s.hitBucket = hitBucket(b.hits);
    s.defeated = b.stamped;
    s.historyValue = b.won;
    return s;
}

} // namespace chstamp
