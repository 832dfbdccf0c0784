/*
 * Keeps one process-wide flag, read and written through interlocked calls, and hands every change
 * on to the allocators.
 */
#include "engine/app/cSystem.h"

#include "engine/core/KxAllocator.h"

KX_IMPLEMENT_ABSTRACT(cSystem, KxObject)

namespace {
constinit uint8_t gMultiThread = 0;
}

void setMultiThreadFlag(bool on) {
    plat::interlockedStore(gMultiThread, static_cast<uint8_t>(on ? 1 : 0));
    KxAllocator::setMultiThreadFlag(on);
}

bool getMultiThreadFlag() { return plat::interlockedLoad(gMultiThread) != 0; }
