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
#include "platform/base/Sync.h"
#include "platform/base/System.h"
#include "platform/base/Thread.h"
#include "platform/base/Time.h"

#include <atomic>

KX_IMPLEMENT_CLASS(cQdSysMainRenzilDulks, cHvtSysMainFramework)

// The watchdog link fails for good on one reply that came too late; the
// watchdog, which resets a hung program, is still running. The link is
// shut down and opened again here, at most once a second and off the
// update thread (the open waits a second), so that the next kick reaches
// the watchdog within its time-out. The update thread keeps the only
// kick: a hung update loop still lets the watchdog expire.
struct QdWatchdogReopen {
    static constexpr uint64_t kSpacingNs = 1000000000ull;
    static constexpr uint32_t kLookMs = 20;

    plat::Event stop{true, false};
    plat::Thread* thread = nullptr;
    std::atomic<uint32_t> outages{0};      // one per outage
    std::atomic<uint32_t> recoveries{0};   // the link opened again

    // An outage lasts from the failure to the first good reply after an
    // open, however many opens it takes.
    static uint32_t run(void* arg) {
        auto* self = static_cast<QdWatchdogReopen*>(arg);
        bool down = false, reopened = false, tried = false;
        uint64_t last = 0;
        while (!self->stop.wait(kLookMs)) {
            const int32_t state = wdtGetState();
            if (!down) {
                if (state != WDT_FAILED) continue;
                down = true;
                self->outages.fetch_add(1);
            }
            if (reopened && state != WDT_FAILED) {
                if (wdtGetNodeEntry(0) == WDT_STATUS_NORMAL) {
                    down = reopened = false;
                    self->recoveries.fetch_add(1);
                }
                continue;
            }
            const uint64_t now = plat::getClockSource()->monotonicNs();
            if (tried && now - last < kSpacingNs) continue;
            tried = true;
            last = now;
            wdtShutdown();
            reopened = wdtInit("COM2", &wdtReportCallback);
        }
        return 0;
    }
};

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

void cQdSysMainRenzilDulks::openWatchdog() {
    mWatchdogOpen = wdtOpen(3000) != 0 ? 1 : 0;
    if (!mWatchdogOpen || mpWatchdogReopen) return;
    mpWatchdogReopen = new QdWatchdogReopen;
    mpWatchdogReopen->thread = plat::createThread(&QdWatchdogReopen::run, mpWatchdogReopen);
    if (!mpWatchdogReopen->thread) {
        delete mpWatchdogReopen;
        mpWatchdogReopen = nullptr;
        return;
    }
    plat::resumeThread(mpWatchdogReopen->thread);
}

void cQdSysMainRenzilDulks::closeWatchdog() {
    if (mpWatchdogReopen) {
        mpWatchdogReopen->stop.set();
        plat::waitThread(mpWatchdogReopen->thread, plat::kInfinite);
        plat::closeThread(mpWatchdogReopen->thread);
        delete mpWatchdogReopen;
        mpWatchdogReopen = nullptr;
    }
    if (mWatchdogOpen) wdtClose();
    mWatchdogOpen = 0;
}

uint32_t cQdSysMainRenzilDulks::watchdogOutages() const {
    return mpWatchdogReopen ? mpWatchdogReopen->outages.load() : 0;
}

uint32_t cQdSysMainRenzilDulks::watchdogRecoveries() const {
    return mpWatchdogReopen ? mpWatchdogReopen->recoveries.load() : 0;
}

void cQdSysMainRenzilDulks::kickWatchdog() {
    if (!mWatchdogOpen) return;
    wdtKick();
    if (!mpWatchdogReopen) return;
    const auto say = [&](const char* line, const char* text) {
        plat::writeStderr(line);
        if (cQdSysSystem* sys = cQdSysSystem::getInstance()) sys->logf("%s", text);
    };
    const uint32_t outages = watchdogOutages();
    const uint32_t recoveries = watchdogRecoveries();
    if (outages != mWatchdogOutagesLogged) {
        mWatchdogOutagesLogged = outages;
        say("qd7: the watchdog link failed; opening it again\n", "ウォッチドッグ通信異常");
    }
    if (recoveries != mWatchdogRecoveriesLogged) {
        mWatchdogRecoveriesLogged = recoveries;
        say("qd7: the watchdog link is open again\n", "ウォッチドッグ通信復旧");
    }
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
