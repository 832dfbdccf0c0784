/*
 * Holds one generator for the process; a seed given through kxNetSeedRandom before the first use
 * replaces the automatic one.
 */
#include "engine/network/KxNetRandom.h"

#include "engine/network/KxNetManager.h"

namespace {
constinit KxRandom gNetRandom{};
constinit bool gSeeded = false;
} // namespace

KxRandom& kxNetRandom() {
    if (!gSeeded) {
        uint64_t id = 0;
        if (KxNetMediator* m = KxNetMediator::current()) id = m->computeUniqueId();
        // Folding in both halves lets ids that differ only in the upper 32 bits give different
        // seeds; without a mediator the clock alone decides.
        gNetRandom.setSeed(uint32_t(KxNetClock::now()) ^ uint32_t(id) ^ uint32_t(id >> 32));
        gSeeded = true;
    }
    return gNetRandom;
}

void kxNetSeedRandom(uint32_t seed) {
    gNetRandom.setSeed(seed);
    gSeeded = true;
}
