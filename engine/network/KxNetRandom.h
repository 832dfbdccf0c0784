// The network layer's own generator (the game's algorithm), so that keys
// and drop tests never shift the game's results. Seeded at its first use
// from the network clock and the machine's unique id. Update thread only.
#pragma once
#include "engine/collision/KxRandom.h"

KxRandom& kxNetRandom();
// Tests fix the sequence.
void kxNetSeedRandom(uint32_t seed);
