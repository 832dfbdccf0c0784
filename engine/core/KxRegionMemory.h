// Taking and giving back the committed regions of the engine's own heaps:
// under the registry lock, registered with the leak check as roots, and
// kept mapped at the final teardown (frees that come later still read their
// blocks' words; the sink ignores them).
#pragma once
#include <cstddef>

// Read-write memory of size bytes, or null.
void* kxTakeRegion(size_t size);
// owned: the region came from kxTakeRegion; caller memory is only unpoisoned.
void kxGiveBackRegion(void* start, size_t size, bool owned);
