// The boot from power-on to the main area's start, in virtual time (the
// clock moves 1/30 s a frame and when the program's own thread sleeps),
// beside the sum of the waits the boot is made of, measured in the same
// run: the watchdog's open, the security check's steps, the boot screen's
// 133 frames, the station wipes, the title schedule, the logo (its 6
// frames, its animations and its loop of 3-4 s) and the centre wipe.
#include "bench/BenchSupport.h"
#include "content/PackRecipe.h"
#include "content/SystemShaderTable.h"
#include "engine/app/sApp.h"
#include "engine/app/sArea.h"
#include "game/shell/cHvtAreaBoot.h"
#include "game/shell/cQdAreaMain.h"
#include "game/shell/cQdAreaStartUp.h"
#include "game/shell/cQdSysMainRenzilDulks.h"
#include "platform/base/TestClock.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

constexpr uint64_t kFrameNs = 33333333;

cArea* top() {
    const sArea* a = IArea();
    return a && a->getDepth() ? a->getArea(a->getDepth() - 1) : nullptr;
}

} // namespace

int main() {
    const std::string dir = bench::makeTempFolder();
    if (dir.empty() || chdir(dir.c_str()) != 0) return 1;
    std::string why;
    if (!content::writePack(dir + "/nativePC", &why)) {
        std::fprintf(stderr, "bench_boot: %s\n", why.c_str());
        return 1;
    }
    std::filesystem::create_directories("resource/system/shader");
    const std::vector<uint8_t> table = content::systemShaderTableFile();
    std::ofstream("resource/system/shader/ShaderPackage.mfx", std::ios::binary)
        .write(reinterpret_cast<const char*>(table.data()), std::streamsize(table.size()));
    std::filesystem::create_directories(dir + "/d");
    setenv("QD7_DRIVE_D", (dir + "/d").c_str(), 1);
    setenv("QD7_CARD", (dir + "/card.sram").c_str(), 1);
    setenv("QD7_LOCK_DIR", dir.c_str(), 1);
    for (const char* port : {"QD7_COM1", "QD7_COM2", "QD7_COM3"}) setenv(port, (dir + "/none").c_str(), 1);

    plat::OwnerClock clock;
    plat::setClockSource(&clock);
    double watchdog = 0, security = 0, screen = 0, stationWipes = 0, schedule = 0, logo = 0, centreWipe = 0;
    double total = 0;
    uint32_t frames = 0;
    bool reached = false;
    {
        sApp app;
        // The open of the watchdog (and the rest of the start) sleeps on the clock.
        if (!app.init("bench", "BenchVelkor", &cQdSysMainRenzilDulks::DTI, nullptr, "", 1)) return 1;
        watchdog = clock.seconds();
        sMain* main = app.getMain();
        main->setFrameWait(false);
        double mark = 0;
        uint32_t lastStep = ~0u;
        const KxDTI* lastArea = nullptr;
        double entered[13];
        for (double& e : entered) e = -1;
        for (; frames < 20000 && !reached; ++frames) {
            main->update();
            clock.advanceNs(kFrameNs);
            const double now = clock.seconds();
            cArea* a = top();
            if (!a) continue;
            if (a->getDTI() != lastArea) {
                if (lastArea == &cQdAreaSecurityCheck::DTI) security = now - mark;
                lastArea = a->getDTI();
                mark = now;
                lastStep = ~0u;
            }
            if (auto* b = kxCast<cQdAreaBackupBoot>(a)) {
                if (b->mStep == 4 && lastStep != 4) mark = now;
                if (b->mStep == 5 && lastStep == 4) screen = now - mark;
                if (b->mStep == 1 || b->mStep == 5) usleep(200);   // the card's writer runs for real
                lastStep = b->mStep;
            } else if (auto* s = kxCast<cQdAreaStartUp>(a)) {
                // The time each step became current (the end of that frame).
                if (s->mStep < 13 && entered[s->mStep] < 0) entered[s->mStep] = now;
            } else if (kxCast<cQdAreaMain>(a) && a->mInit) {
                total = now;
                reached = true;
            }
        }
        // Steps 0-1 close the stations, 8 plays the schedule, 10-11 show the
        // logo, 2-4 close the centre.
        stationWipes = entered[7] - entered[1] + 1.0 / 30;
        schedule = entered[9] - entered[8];
        logo = entered[12] - entered[10];
        centreWipe = entered[5] - entered[2];
    }
    plat::setClockSource(nullptr);
    std::system(("rm -rf " + dir).c_str());
    if (!reached) {
        std::printf("boot: the main area was not reached in %u frames\n", frames);
        return 1;
    }
    const double reference = watchdog + security + screen + stationWipes + schedule + logo + centreWipe;
    std::printf("boot to the main area's start: %u frames, %.2f s of virtual time\n", frames, total);
    std::printf("  its own waits: watchdog open %.2f s, security check %.2f s, boot screen %.2f s, station wipes "
                "%.2f s, title schedule %.2f s, logo %.2f s, centre wipe %.2f s; sum %.2f s\n",
                watchdog, security, screen, stationWipes, schedule, logo, centreWipe, reference);
    std::printf("  ratio %.3fx (aim at most 1.1x)\n", total / reference);
    return 0;
}
