// The card of `make run SCENARIO=speed` (code 10), `SCENARIO=roulette`
// (code 11), `SCENARIO=propeller` (code 8), `SCENARIO=stamp` (code 9) and
// `SCENARIO=bonus` (the bonus stage, code 5): a new card whose main area record holds a fresh chance game at
// one station, with the station's reel block pushed beneath it as the
// reel's hand-over leaves it (with an empty stack the station would start
// the game again when it ends). The game resumes the main area at power-on
// and the chance game there.
//   scenario_card speed|roulette|propeller|balloon|doubleup|stamp|bonus [--card PATH] [--station 1-4]
#include "game/hardware/QdBackupImage.h"
#include "game/hardware/QdResumeRecord.h"
#include "game/hardware/cQdUnitBackup.h"
#include "game/shell/cQdSysSystem.h"
#include "sim/cabinet/ScenarioCards.h"
#include "sim/cabinet/StationCabinet.h"
#include "sim/common/SimMain.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int sim::cards::chanceGame(int argc, char** argv, uint32_t chanceCode) {
    std::string card, station = "1";
    for (int i = 1; i < argc; ++i) {
        if (sim::option(argc, argv, i, "--card", &card) || sim::option(argc, argv, i, "--station", &station)) continue;
        std::fprintf(stderr, "usage: %s [--card PATH] [--station 1-4]\n", argv[0]);
        return 2;
    }
    long st = 0;
    if (!sim::number(station, 1, 4, &st)) return 2;
    if (!card.empty()) setenv("QD7_CARD", card.c_str(), 1);
    if (!std::getenv("QD7_CARD")) setenv("QD7_CARD", "card.sram", 1);

    sim::CardBackup rig;
    if (!rig.boot(true)) {
        std::fprintf(stderr, "%s: the card's image did not load\n", argv[0]);
        return 1;
    }
    int code = 0;
    {
        cQdSysSystem sys;
        sys.mpBackup = rig.backup;
        uint8_t* resume = gameResumeRecord();
        if (!resume) {
            std::fprintf(stderr, "%s: the card has no records\n", argv[0]);
            code = 1;
        } else {
            setAreaRecordCode(resume, 1);
            uint8_t* r = currentAreaRecord(resume);
            // A main area under way: a fresh one would set every station to its reel.
            r[qdresume::kAreaCreated] = 1;
            const uint32_t reel = 1, game = chanceCode, s = uint32_t(st - 1);
            for (uint32_t i = 0; i < 4; ++i) std::memcpy(stationBlock(r, i) + qdresume::kBlockCode, &reel, 4);
            pushStationBlock(s, r);
            uint8_t* b = stationBlock(r, s);
            std::memset(b, 0, kStationBlockSize);
            std::memcpy(b + qdresume::kBlockCode, &game, 4);
            if (!rig.commitFrame() || !rig.settle()) {
                std::fprintf(stderr, "%s: the card's writer did not finish\n", argv[0]);
                code = 1;
            } else {
                std::printf("%s: %s starts the chance game (code %u) at station %ld\n", argv[0], std::getenv("QD7_CARD"),
                            game, st);
            }
        }
        sys.mpBackup = nullptr;
    }
    rig.stop();
    rig.units->reset();
    return code;
}
