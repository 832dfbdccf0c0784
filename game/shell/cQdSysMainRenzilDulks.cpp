#include "game/shell/cQdSysMainRenzilDulks.h"

#include "engine/app/sArea.h"
#include "engine/core/KxAllocator.h"
#include "engine/core/KxMath.h"
#include "engine/core/KxPropertyList.h"
#include "game/hardware/Wdt.h"
#include "game/hardware/cQdUnitBackup.h"
#include "game/shell/cHvtAreaBoot.h"
#include "game/shell/cQdSysSystem.h"
#include "game/shell/cQdToolRenzilDulks.h"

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

void cQdSysMainRenzilDulks::createGameSystem() {
    if (!mpGameSystem) mpGameSystem = new cQdSysSystem;
}

void cQdSysMainRenzilDulks::destroyGameSystem() {
    delete mpGameSystem;
    mpGameSystem = nullptr;
}

void cQdSysMainRenzilDulks::updateGameSystem() {
    if (mpGameSystem) mpGameSystem->update();
}

void cQdSysMainRenzilDulks::listGameSystem(KxPropertyList* list) {
    list->addClassRef(this, "QD7 System", &mpGameSystem, PF_REFONLY);
}

void cQdSysMainRenzilDulks::gameSystemMenu(KxPropertyList* list) {
    if (mpGameSystem) mpGameSystem->createSysMenu(list);
}

void cQdSysMainRenzilDulks::notifyGameSystem(uintptr_t a) {
    if (mpGameSystem) mpGameSystem->notify(a, reinterpret_cast<uintptr_t>(&kZeroVector));
}

void cQdSysMainRenzilDulks::openWatchdog() { mWatchdogOpen = wdtOpen(3000) != 0 ? 1 : 0; }

void cQdSysMainRenzilDulks::closeWatchdog() {
    if (mWatchdogOpen) wdtClose();
    mWatchdogOpen = 0;
}

void cQdSysMainRenzilDulks::kickWatchdog() {
    if (mWatchdogOpen) wdtKick();
}

// Stamps and hands on this frame's image; a busy writer keeps it pending.
void cQdSysMainRenzilDulks::commitBackup() {
    if (cQdSysSystem* system = cQdSysSystem::getInstance()) cQdUnitBackup::commit(system->mpBackup);
}

// The cabinet comes up through the boot areas, the security check first.
void cQdSysMainRenzilDulks::startBoot() {
    if (sArea* areas = IArea()) areas->setNextArea(&cQdAreaSecurityCheck::DTI);
}

void cQdSysMainRenzilDulks::createTool() {
    if (!mpTool) mpTool = new cQdToolRenzilDulks;
}

void cQdSysMainRenzilDulks::destroyTool() {
    delete mpTool;
    mpTool = nullptr;
}

void cQdSysMainRenzilDulks::resetTool() {
    if (mpTool) mpTool->reset();
}

void cQdSysMainRenzilDulks::preUpdateTool() {
    if (mpTool) mpTool->preUpdate();
}

void cQdSysMainRenzilDulks::updateTool() {
    if (mpTool) mpTool->update();
}

void cQdSysMainRenzilDulks::listTool(KxPropertyList* list) {
    list->addClassRef(this, "QD7 Tool", &mpTool, PF_REFONLY);
}

void cQdSysMainRenzilDulks::toolMenu(KxPropertyList* list) {
    if (mpTool) mpTool->createSysMenu(list);
}

void cQdSysMainRenzilDulks::notifyTool(uintptr_t a) {
    if (mpTool) mpTool->notify(a, reinterpret_cast<uintptr_t>(&kZeroVector));
}
