/*
 * Works out what each turn of the roulette game yields, keeps the running total until a miss or
 * the last allowed eat ends it, and converts a stored phase and medal count into where to re-enter
 * and what to pay.
 */
#include "game/chance/QdRouletteRules.h"

#include "engine/collision/KxRandom.h"

#include <algorithm>
#include <cstring>

namespace chzorpa {

namespace {

int32_t rd(const uint8_t* b) {
    int32_t v;
    std::memcpy(&v, b, 4);
    return v;
}

} // namespace

int32_t turnValue(bool hasTarget, int32_t kind, int32_t value1, int32_t value2) {
    if (!hasTarget || kind < 1) return -1;
    if (kind == 1) return value1;
    if (kind == 2) return value2;
    return -1;
}

float drawWait(KxRandom& random) { return float(random.next() % 6u) * 0.1f; }

// A negative value, which is what turnValue gives for a miss, ends the run without counting an
// eat; a value of 0 still counts. Once over, only last changes.
int32_t Turns::finish(int32_t value) {
    last = value;
    if (over) return 0;
    if (value < 0) {
        over = true;
        return 0;
    }
    ++eats;
    total += value;
    if (eats >= uint32_t(kMaxEats)) over = true;
    return value;
}

Resume Resume::read(const uint8_t* b) {
    Resume r;
    r.phase = std::clamp(rd(b), 0, 7);
    r.medals = std::clamp(rd(b + 4), 0, kMaxMedals);
    r.eats = std::clamp(rd(b + 8), 0, kMaxEats);
    return r;
}

void Resume::write(uint8_t* b) const {
    std::memcpy(b, &phase, 4);
    std::memcpy(b + 4, &medals, 4);
    std::memcpy(b + 8, &eats, 4);
}

Entry entryOf(int32_t phase) {
    if (phase >= 7) return ENTRY_DONE;
    if (phase == 6) return ENTRY_RESULT;
    return ENTRY_INTRO;
}

float poolCharge(int32_t medals) { return float(medals) - 5.5f; }

// Medals are owed in phase 6 alone, the one entryOf resumes at the result.
int32_t owedOnAbort(int32_t phase, int32_t medals) { return phase == 6 ? std::max(medals, 0) : 0; }

Payout payoutOf(const Resume& r) {
    Payout p;
    p.credit = std::max(r.medals, 0);
    p.eats = std::max(r.eats, 0);
    p.historyValue = uint16_t(p.credit);
    return p;
}

} // namespace chzorpa
