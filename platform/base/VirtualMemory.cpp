/*
 * Gets page-backed memory straight from mmap, either usable at once or as bare address space that
 * is opened and closed page by page with mprotect. A range starts with reserve or reserveCommit
 * and ends with release; commit and decommit work in between. Two test settings, shared by the
 * whole process, make reservations or commits fail on purpose.
 */
#include "platform/base/VirtualMemory.h"

#include "platform/base/TestClock.h"

#include <atomic>
#include <sys/mman.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#endif

namespace plat {

namespace {
size_t gReserveLimit = 0;
// 0 means off, and n above 1 lets n - 1 commits through before refusals start: 3 allows two.
std::atomic<uint32_t> gCommitRefusal{0};
}

void setReserveLimitForTest(size_t maxBytes) { gReserveLimit = maxBytes; }
void refuseCommitsForTest(uint32_t count) { gCommitRefusal.store(count); }

void* reserveCommit(size_t size) {
    if (size == 0 || (gReserveLimit && size > gReserveLimit)) return nullptr;
    void* p = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

void release(void* p, size_t size) {
    if (p) munmap(p, size);
}

void* reserve(size_t size) {
    if (size == 0 || (gReserveLimit && size > gReserveLimit)) return nullptr;
    void* p = mmap(nullptr, size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return p == MAP_FAILED ? nullptr : p;
}

bool commit(void* p, size_t size) {
    if (!p) return false;
    // Counts down to 1, then refuses every call.
    for (uint32_t n = gCommitRefusal.load(); n;) {
        if (n == 1) return false;
        // A failed exchange reloads n, so concurrent commits each take their own step of the
        // countdown.
        if (gCommitRefusal.compare_exchange_weak(n, n - 1)) break;
    }
    return mprotect(p, size, PROT_READ | PROT_WRITE) == 0;
}

void decommit(void* p, size_t size) {
    if (!p || !size) return;
    // On a private anonymous mapping this drops the pages, so a later commit finds zeros.
    madvise(p, size, MADV_DONTNEED);
    mprotect(p, size, PROT_NONE);
}

size_t pageSize() {
    static const size_t size = size_t(sysconf(_SC_PAGESIZE));
    return size;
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
