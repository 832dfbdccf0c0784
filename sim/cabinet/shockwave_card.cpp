// The card of `make run SCENARIO=shockwave`: a new card whose satellite
// record holds five JP steps of one kind at one station, so the first
// frame of main play there turns them into a JP-stock entry and its flight.
//   scenario_card shockwave [--card PATH] [--station 1-4] [--kind 0|1]
#include "game/hardware/QdBackupImage.h"
#include "game/hardware/cQdUnitBackup.h"
#include "game/shell/cQdSysSystem.h"
#include "sim/cabinet/ScenarioCards.h"
#include "sim/cabinet/StationCabinet.h"
#include "sim/common/SimMain.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int usage(const char* self) {
    std::fprintf(stderr, "usage: %s [--card PATH] [--station 1-4] [--kind 0|1]\n", self);
    return 2;
}

} // namespace

int sim::cards::shockwave(int argc, char** argv) {
    std::string card, station = "1", kind = "0";
    for (int i = 1; i < argc; ++i) {
        if (sim::option(argc, argv, i, "--card", &card) || sim::option(argc, argv, i, "--station", &station) ||
            sim::option(argc, argv, i, "--kind", &kind))
            continue;
        return usage(argv[0]);
    }
    long st = 0, k = 0;
    if (!sim::number(station, 1, 4, &st) || !sim::number(kind, 0, 1, &k)) return usage(argv[0]);
    if (!card.empty()) setenv("QD7_CARD", card.c_str(), 1);
    if (!std::getenv("QD7_CARD")) setenv("QD7_CARD", "card.sram", 1);

    sim::CardBackup rig;
    if (!rig.boot(true)) {
        std::fprintf(stderr, "shockwave_card: the card's image did not load\n");
        return 1;
    }
    int code = 0;
    {
        cQdSysSystem sys;
        sys.mpBackup = rig.backup;
        cQdBackupDataSatellite* sat = rig.backup ? rig.backup->mpSatellite : nullptr;
        if (!sat) {
            std::fprintf(stderr, "shockwave_card: the card has no records\n");
            code = 1;
        } else {
            // Five steps: the count at which main play makes the entry.
            sat->mKeys[st - 1][k] = 5;
            if (!rig.commitFrame() || !rig.settle()) {
                std::fprintf(stderr, "shockwave_card: the card's writer did not finish\n");
                code = 1;
            } else {
                std::printf("shockwave_card: %s holds 5 JP steps of kind %ld at station %ld\n", std::getenv("QD7_CARD"),
                            k, st);
            }
        }
        sys.mpBackup = nullptr;
    }
    rig.stop();
    rig.units->reset();
    return code;
}
