// Committed regions of virtual memory for the engine's own heaps, and the
// hints that let the sanitizers see inside them.
#pragma once
#include <cstddef>

namespace plat {

// Read-write, zero-filled memory of size bytes, backed lazily; null when
// refused.
void* reserveCommit(size_t size);
void release(void* p, size_t size);

// Address space of size bytes that nothing may touch until committed; null
// when refused. Released with release.
void* reserve(size_t size);
// Makes whole pages of a reserved range readable and writable (zero-filled
// the first time and after a decommit); false when refused.
bool commit(void* p, size_t size);
// Gives the pages' contents back and makes them inaccessible again.
void decommit(void* p, size_t size);
// The size of a page as commit and decommit see it.
size_t pageSize();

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
