// The card of `make run SCENARIO=jackpot`: a new card (the backup unit
// resets a blank one) with one jackpot registration in a station's JP
// queue, queued by the station manager's own registerJpRecord. The game
// rebuilds the centre's JP table from the queues when it boots, so the main
// area hands the event to the lottery as soon as every station can stop.
//   jackpot_card [--card PATH] [--station 1-4] [--result 0-3] [--action 0-11] [--kind 0|1]
// The won and lost scenarios' cards are this program with other defaults.
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/hardware/cQdUnitBackup.h"
#include "sim/cabinet/StationCabinet.h"
#include "sim/common/SimMain.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int usage() {
    std::fprintf(stderr, "usage: jackpot_card [--card PATH] [--station 1-4] [--result 0-3] [--action 0-11] [--kind 0|1]\n");
    return 2;
}

} // namespace

#ifndef QD7_CARD_RESULT
#define QD7_CARD_RESULT "2"
#endif

int main(int argc, char** argv) {
    std::string card, station = "3", result = QD7_CARD_RESULT, action = QD7_CARD_RESULT, kind = "0";
    for (int i = 1; i < argc; ++i) {
        if (sim::option(argc, argv, i, "--card", &card) || sim::option(argc, argv, i, "--station", &station) ||
            sim::option(argc, argv, i, "--result", &result) || sim::option(argc, argv, i, "--action", &action) ||
            sim::option(argc, argv, i, "--kind", &kind))
            continue;
        return usage();
    }
    long st = 0, res = 0, act = 0, k = 0;
    if (!sim::number(station, 1, 4, &st) || !sim::number(result, 0, 3, &res) || !sim::number(action, 0, 11, &act) ||
        !sim::number(kind, 0, 1, &k))
        return usage();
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
        // them: keys of both kinds among the medal prizes, so a lost
        // lottery's bonus game can win steps.
        const int32_t bonus[7] = {0, 2, 1, 3, 0, 1, 5};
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
