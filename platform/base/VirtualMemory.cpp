#include "platform/base/VirtualMemory.h"

#include "platform/base/TestClock.h"

#include <sys/mman.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#endif

namespace plat {

namespace {
size_t gReserveLimit = 0;
}

void setReserveLimitForTest(size_t maxBytes) { gReserveLimit = maxBytes; }

void* reserveCommit(size_t size) {
    if (size == 0 || (gReserveLimit && size > gReserveLimit)) return nullptr;
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void release(void* p, size_t size) {
    if (p) munmap(p, size);
}

#if defined(__SANITIZE_ADDRESS__)
void poisonMemory(const void* p, size_t size) { __asan_poison_memory_region(p, size); }
void unpoisonMemory(const void* p, size_t size) { __asan_unpoison_memory_region(p, size); }
void registerRootRegion(const void* p, size_t size) { __lsan_register_root_region(p, size); }
void unregisterRootRegion(const void* p, size_t size) { __lsan_unregister_root_region(p, size); }
#else
void poisonMemory(const void*, size_t) {}
void unpoisonMemory(const void*, size_t) {}
void registerRootRegion(const void*, size_t) {}
void unregisterRootRegion(const void*, size_t) {}
#endif

} // namespace plat
