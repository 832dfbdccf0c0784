/*
 * Pairs the mapping calls with leak-check registration: a region is registered once committed and
 * unregistered before its release, so the check never scans unmapped pages.
 */
#include "engine/core/KxRegionMemory.h"

#include "engine/core/KxAllocator.h"
#include "platform/base/VirtualMemory.h"

void* kxTakeRegion(size_t size) {
    void* p;
    {
        plat::ScopedLock lock(kxAllocatorRegistryLock());
        p = plat::reserveCommit(size);
    }
    if (p) plat::registerRootRegion(p, size);
    return p;
}

void kxGiveBackRegion(void* start, size_t size, bool owned) {
    if (!start) return;
    if (kxAllocatorsTornDown()) {
        if (!owned) plat::unpoisonMemory(start, size);
        kxNoteReleasedRegion(start, size);
        return;
    }
    // Poison left behind would outlive the mapping and trip whoever gets these addresses next.
    plat::unpoisonMemory(start, size);
    if (!owned) return;
    plat::unregisterRootRegion(start, size);
    {
        plat::ScopedLock lock(kxAllocatorRegistryLock());
        plat::release(start, size);
    }
    kxNoteReleasedRegion(start, size);
}
