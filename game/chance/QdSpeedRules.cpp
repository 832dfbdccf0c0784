/*
 * Stateless rules: the caller passes in the generator and the counters. fillItems() draws the
 * stream, applyHit() raises the counters of a Tally, and takeChance() takes one threshold off them
 * for each chance block. resultsOf() then copies the Tally into a Resume, which write() and read()
 * carry to and from raw bytes and settle() turns into the station's figures.
 */
#include "game/chance/QdSpeedRules.h"

#include "engine/collision/KxRandom.h"

#include <algorithm>
#include <cstring>

namespace chspeed {

namespace {

constexpr int32_t kGaps[] = {6, 7, 13, 20, 26, 27, 34, 40, 45, 52, 58, 65, 66, 73, 78, 84, 91, 98, 99, 105, 112, 117, 123, 124};
constexpr int32_t kWeights[6] = {0, 70, 20, 10, 0, 0};

bool isEmptyOrUsed(int32_t type) { return type == kGap || type == kUsed; }

// memcpy lets the four bytes start at any alignment.
uint32_t rd(const uint8_t* b) {
    uint32_t v;
    std::memcpy(&v, b, 4);
    return v;
}

void wr(uint8_t* b, uint32_t v) { std::memcpy(b, &v, 4); }

} // namespace

bool isGap(int32_t item) {
    for (int32_t g : kGaps)
        if (g == item) return true;
    return false;
}

int32_t drawBlockType(KxRandom& random) {
    int32_t c = int32_t(random.next() % 100u);
    for (int32_t t = 0; t < 6; ++t) {
        // 75 is not below 0 or 70 and leaves 5, which is below 20: type 2. The weights must keep
        // adding up to 100, or the fallback 0 could be drawn.
        if (c < kWeights[t]) return t;
        c -= kWeights[t];
    }
    return 0;
}

void fillItems(KxRandom& random, int32_t items[kItems]) {
    // Gaps take no word from the generator, so a fill uses 101 words for 125 items.
    for (int32_t i = 0; i < kItems; ++i) items[i] = isGap(i) ? kGap : drawBlockType(random);
}

int32_t drawSpawnIndex(KxRandom& random) { return int32_t(random.next() % 62u); }

int32_t chooseHit(const Contact& first, const Contact& second) {
    const bool a = isEmptyOrUsed(first.type), b = isEmptyOrUsed(second.type);
    // An empty or used first block yields to any second of another type; depth counts only when
    // neither is empty or used, and a tie goes to the first.
    if (a && second.type != first.type) return 1;
    if (b && !a) return 0;
    if (a && b) return 0;   // both the same empty or used kind
    return second.depth > first.depth ? 1 : 0;
}

HitOutcome applyHit(Tally& t, int32_t type, int32_t medals, int32_t threshold) {
    HitOutcome o;
    t.won += uint32_t(std::max(medals, 0));
    if (medals >= 2) {
        o.stopRail = true;
        if (type == kChance) ++t.chanceHit;
        else o.holdPlayer = true;
    }
    if (type >= 0 && type <= 5) {
        ++t.sinceChance;
        ++t.medalHits;
        if (type == 0) ++t.brickHits;
        o.counted = true;
        // With threshold 5, a count of 3 shows 2 and gives command 3; a count of 2 shows 3 and
        // gives command 2.
        o.balloon = threshold - int32_t(t.sinceChance);
        // Compared unsigned: a count past the threshold (hits before the
        // chance block could come) gives the normal look again.
        o.npcCommand = uint32_t(o.balloon) <= uint32_t(threshold / 2) ? 3 : 2;
    }
    return o;
}

bool takeChance(Tally& t, int32_t threshold, bool resolving, int32_t nextItem) {
    // A refused call changes nothing, so the counted hits wait for a later recycle.
    if (threshold <= 0 || resolving || nextItem == kGap || t.sinceChance < uint32_t(threshold)) return false;
    t.sinceChance -= uint32_t(threshold);
    ++t.chanceSpawned;
    return true;
}

Resume Resume::read(const uint8_t* b) {
    Resume r;
    const int32_t phase = int32_t(rd(b));
    r.phase = phase < 0 || phase > 7 ? 7 : phase;
    r.spent = std::min<uint32_t>(rd(b + 4), 0xFFFF);
    // Each limit from here on uses values already clamped, so won, which depends on three of them,
    // comes last.
    r.medalHits = std::min(rd(b + 12), r.spent);
    r.brickHits = std::min(rd(b + 16), r.medalHits);
    r.chanceSpawned = std::min<uint32_t>(rd(b + 20), r.medalHits / uint32_t(kHitThreshold));
    r.chanceHit = std::min(rd(b + 24), r.chanceSpawned);
    // Ten medal hits with four bricks and one chance hit allow at most 3 * 6 + 5 = 23 medals.
    const uint32_t reach = 3u * (r.medalHits - r.brickHits) + uint32_t(kChanceMedals) * r.chanceHit;
    r.won = std::min(rd(b + 8), std::min<uint32_t>(reach, 0xFFFF));
    return r;
}

void Resume::write(uint8_t* b) const {
    wr(b, uint32_t(phase));
    wr(b + 4, spent);
    wr(b + 8, won);
    wr(b + 12, medalHits);
    wr(b + 16, brickHits);
    wr(b + 20, chanceSpawned);
    wr(b + 24, chanceHit);
}

float poolCharge(uint32_t won, uint32_t spent, uint8_t rate) {
    const float r = float(rate) * 0.01f;
    const float w = float(won & 0xFFFF), s = float(spent & 0xFFFF);
    // Won 40, spent 30 at rate 80: (40 - 24) - (48 - 16.8) = -15.2, so the charge can be negative.
    return (w - s * r) - (48.0f - 21.0f * r);
}

Settlement settle(const Resume& r, uint8_t rate) {
    Settlement s;
    s.poolCharge = poolCharge(r.won, r.spent, rate);
    const uint32_t stats[7] = {1, r.spent, r.won, r.medalHits, r.brickHits, r.chanceSpawned, r.chanceHit};
    std::memcpy(s.stats, stats, sizeof stats);
    s.historyValue = uint16_t(std::min<uint32_t>(r.won, 0xFFFF));
    return s;
}

// sinceChance has no place in the block, so progress towards the next chance block is not stored.
Resume resultsOf(int32_t phase, const Tally& t) {
    Resume r;
    r.phase = phase;
    r.spent = t.spent;
    r.won = t.won;
    r.medalHits = t.medalHits;
    r.brickHits = t.brickHits;
    r.chanceSpawned = t.chanceSpawned;
    r.chanceHit = t.chanceHit;
    return r;
}

} // namespace chspeed
