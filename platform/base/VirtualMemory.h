// Committed regions of virtual memory for the engine's own heaps, and the
// hints that let the sanitizers see inside them.
#pragma once
#include <cstddef>

namespace plat {

// Read-write, zero-filled memory of size bytes, backed lazily; null when
// refused.
void* reserveCommit(size_t size);
void release(void* p, size_t size);

// No-ops unless built with AddressSanitizer.
void poisonMemory(const void* p, size_t size);
void unpoisonMemory(const void* p, size_t size);
void registerRootRegion(const void* p, size_t size);
void unregisterRootRegion(const void* p, size_t size);

} // namespace plat

#if defined(__SANITIZE_ADDRESS__)
#define QD7_NO_ASAN __attribute__((no_sanitize("address")))
#else
#define QD7_NO_ASAN
#endif
