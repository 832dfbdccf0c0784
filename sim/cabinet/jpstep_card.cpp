// The card of `make run SCENARIO=jpstep`: a new card whose main area record
// holds a fresh JP step panel game at one station, with the station's reel
// block pushed beneath it as the reel's hand-over leaves it (with an empty
// stack the station would start the game again when it ends). The game
// resumes the main area at power-on and starts the panel game there.
//   jpstep_card [--card PATH] [--station 1-4] [--mode 0|1]
#include "game/hardware/QdBackupImage.h"
#include "game/hardware/QdResumeRecord.h"
#include "game/hardware/cQdUnitBackup.h"
#include "game/shell/cQdSysSystem.h"
#include "sim/cabinet/StationCabinet.h"
#include "sim/common/SimMain.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int usage() {
    std::fprintf(stderr, "usage: jpstep_card [--card PATH] [--station 1-4] [--mode 0|1]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    std::string card, station = "1", mode = "0";
    for (int i = 1; i < argc; ++i) {
        if (sim::option(argc, argv, i, "--card", &card) || sim::option(argc, argv, i, "--station", &station) ||
            sim::option(argc, argv, i, "--mode", &mode))
            continue;
        return usage();
    }
    long st = 0, md = 0;
    if (!sim::number(station, 1, 4, &st) || !sim::number(mode, 0, 1, &md)) return usage();
    if (!card.empty()) setenv("QD7_CARD", card.c_str(), 1);
    if (!std::getenv("QD7_CARD")) setenv("QD7_CARD", "card.sram", 1);

    sim::CardBackup rig;
    if (!rig.boot(true)) {
        std::fprintf(stderr, "jpstep_card: the card's image did not load\n");
        return 1;
    }
    int code = 0;
    {
        cQdSysSystem sys;
        sys.mpBackup = rig.backup;
        uint8_t* resume = gameResumeRecord();
        if (!resume) {
            std::fprintf(stderr, "jpstep_card: the card has no records\n");
            code = 1;
        } else {
            setAreaRecordCode(resume, 1);
            uint8_t* r = currentAreaRecord(resume);
            // A main area under way: a fresh one would set every station to its reel.
            r[qdresume::kAreaCreated] = 1;
            const uint32_t reel = 1, game = md == 1 ? 4 : 2, s = uint32_t(st - 1);
            for (uint32_t i = 0; i < 4; ++i) std::memcpy(stationBlock(r, i) + qdresume::kBlockCode, &reel, 4);
            pushStationBlock(s, r);
            uint8_t* b = stationBlock(r, s);
            std::memset(b, 0, kStationBlockSize);
            std::memcpy(b + qdresume::kBlockCode, &game, 4);
            if (!rig.commitFrame() || !rig.settle()) {
                std::fprintf(stderr, "jpstep_card: the card's writer did not finish\n");
                code = 1;
            } else {
                std::printf("jpstep_card: %s starts the JP step game (code %u) at station %ld\n", std::getenv("QD7_CARD"),
                            game, st);
            }
        }
        sys.mpBackup = nullptr;
    }
    rig.stop();
    rig.units->reset();
    return code;
}
