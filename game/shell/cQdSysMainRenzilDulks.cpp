#include "game/shell/cQdSysMainRenzilDulks.h"

#include "engine/core/KxAllocator.h"

KX_IMPLEMENT_CLASS(cQdSysMainRenzilDulks, cHvtSysMainFramework)

cQdSysMainRenzilDulks::cQdSysMainRenzilDulks() {
    mWatchdogOpen = 0;
    createSystems();
}

cQdSysMainRenzilDulks::~cQdSysMainRenzilDulks() {
    destroySystems();
    destroyAllocators();
}

void cQdSysMainRenzilDulks::setupHeaps() {
    // "TEST_UNIT" shares the "Unit" heap.
    kxSetAllocator(19, kxGetAllocator(11));
}

// The watchdog link and the backup image arrive with the cabinet's
// hardware links; until then their places in the frame stay empty.
void cQdSysMainRenzilDulks::openWatchdog() { mWatchdogOpen = 0; }
void cQdSysMainRenzilDulks::closeWatchdog() { mWatchdogOpen = 0; }
void cQdSysMainRenzilDulks::kickWatchdog() {}
void cQdSysMainRenzilDulks::commitBackup() {}
