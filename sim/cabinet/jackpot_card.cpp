// The card of `make run SCENARIO=jackpot`: a new card (the backup unit
// resets a blank one) with one jackpot registration in a station's JP
// queue, queued by the station manager's own registerJpRecord. The game
// rebuilds the centre's JP table from the queues when it boots, so the main
// area hands the event to the lottery as soon as every station can stop.
//   scenario_card jackpot [--card PATH] [--station 1-4] [--result 0-3] [--action 0-11] [--kind 0|1]
// The won and lost scenarios' cards are this card with other defaults.
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/hardware/cQdUnitBackup.h"
#include "sim/cabinet/ScenarioCards.h"
#include "sim/cabinet/StationCabinet.h"
#include "sim/common/SimMain.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int usage(const char* self) {
    std::fprintf(stderr, "usage: %s [--card PATH] [--station 1-4] [--result 0-3] [--action 0-11] [--kind 0|1]\n", self);
    return 2;
}

} // namespace

int sim::cards::jackpot(int argc, char** argv, const char* defaultResult) {
    std::string card, station = "3", result = defaultResult, action = defaultResult, kind = "0";
    for (int i = 1; i < argc; ++i) {
        if (sim::option(argc, argv, i, "--card", &card) || sim::option(argc, argv, i, "--station", &station) ||
            sim::option(argc, argv, i, "--result", &result) || sim::option(argc, argv, i, "--action", &action) ||
            sim::option(argc, argv, i, "--kind", &kind))
            continue;
        return usage(argv[0]);
    }
    long st = 0, res = 0, act = 0, k = 0;
    if (!sim::number(station, 1, 4, &st) || !sim::number(result, 0, 3, &res) || !sim::number(action, 0, 11, &act) ||
        !sim::number(kind, 0, 1, &k))
        return usage(argv[0]);
    if (!card.empty()) setenv("QD7_CARD", card.c_str(), 1);
    if (!std::getenv("QD7_CARD")) setenv("QD7_CARD", "card.sram", 1);

    sim::CardBackup rig;
    if (!rig.boot(true)) {
        std::fprintf(stderr, "jackpot_card: the card's image did not load\n");
        return 1;
    }
    int code = 0;
    {
        cQdSysSystem sys;
        sys.mpBackup = rig.backup;
        sys.createGameManager();
        sys.createCenterManager();
        sys.createSatelliteManagers();
        QdJpRegistration rec = cQdUnitSatelliteManager::emptyJpRegistration();
        rec.kind = int32_t(k);
        rec.result = int32_t(res);
        rec.action = int32_t(act);
        // The bonus results of panels 1-7, as the centre's draws may give
        // them: every prize panel of every level holds a key, of both kinds
        // at each level (levels 1-3 fill panels 2,4,6 / 1,3,5,7 /
        // 1,3,4,5,7), so whichever prize panel a stop hits wins a step.
        // The targets still pay medals.
        const int32_t bonus[7] = {0, 1, 1, 0, 0, 1, 1};
        for (int j = 0; j < 7; ++j) rec.bonus[j] = bonus[j];
        cQdUnitSatelliteManager* m = sys.mpSatelliteManager[st - 1];
        if (!m || !m->registerJpRecord(rec)) {
            std::fprintf(stderr, "jackpot_card: station %ld's JP queue took no registration\n", st);
            code = 1;
        } else if (!rig.commitFrame() || !rig.settle()) {
            std::fprintf(stderr, "jackpot_card: the card's writer did not finish\n");
            code = 1;
        } else {
            std::printf("jackpot_card: %s holds a JP registration at station %ld (kind %ld, result %ld, action %ld)\n",
                        std::getenv("QD7_CARD"), st, k, res, act);
        }
        sys.mpBackup = nullptr;
    }
    rig.stop();
    rig.units->reset();
    return code;
}
