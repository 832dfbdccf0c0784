// The card of `make run SCENARIO=jpstep`: a new card whose main area record
// holds a JP step panel game at one station, with the station's reel block
// pushed beneath it as the reel's hand-over leaves it (with an empty stack
// the station would start the game again when it ends). The game resumes
// the main area at power-on and the panel game there.
// By default the game is new: the wall is drawn at power-on.
// --under-way: a game as a cut in the middle of play leaves it instead, a
// wall with two medal pairs and a step pair turned and a boss panel face
// up. It resumes with the clock at 90; when the time is up the result board
// pays the pairs.
//   scenario_card jpstep [--card PATH] [--station 1-4] [--mode 0|1] [--under-way]
#include "game/chance/QdJpStepRules.h"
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

namespace {

int usage(const char* self) {
    std::fprintf(stderr, "usage: %s [--card PATH] [--station 1-4] [--mode 0|1] [--under-way]\n", self);
    return 2;
}

// The game under way: cells 4-5 (10 medals), 6-7 (15 medals) and 8-9 (a
// JP step M) paired, the boss of cell 0 face up, the rest closed.
jpstep::Resume gameUnderWay() {
    static constexpr int8_t kWall[jpstep::kCells] = {2, 6, 6, 3, 7, 7, 8, 8, 11, 11, 12, 12, 4, 4, 2, 3};
    jpstep::Resume b;
    b.phase = jpstep::PHASE_PLAY;
    for (int32_t i = 0; i < jpstep::kCells; ++i) b.kinds[i] = kWall[i];
    for (int32_t c : {4, 5, 6, 7, 8, 9}) b.matched |= uint16_t(1u << c);
    b.opened = uint16_t(b.matched | 1u);
    for (int32_t c = 0; c < jpstep::kCells; ++c)
        if (b.opened >> c & 1) ++b.counters[kWall[c]];
    b.pairs = 3;
    return b;
}

} // namespace

int sim::cards::jpStep(int argc, char** argv) {
    std::string card, station = "1", mode = "0";
    bool underWay = false;
    for (int i = 1; i < argc; ++i) {
        if (sim::option(argc, argv, i, "--card", &card) || sim::option(argc, argv, i, "--station", &station) ||
            sim::option(argc, argv, i, "--mode", &mode))
            continue;
        if (std::strcmp(argv[i], "--under-way") == 0) {
            underWay = true;
            continue;
        }
        return usage(argv[0]);
    }
    long st = 0, md = 0;
    if (!sim::number(station, 1, 4, &st) || !sim::number(mode, 0, 1, &md)) return usage(argv[0]);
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
            const jpstep::Resume block = gameUnderWay();
            if (underWay) {
                b[qdresume::kBlockCreated] = 1;
                block.write(b + qdresume::kBlockState);
            }
            if (!rig.commitFrame() || !rig.settle()) {
                std::fprintf(stderr, "jpstep_card: the card's writer did not finish\n");
                code = 1;
            } else {
                std::printf("jpstep_card: %s starts the JP step game (code %u) at station %ld\n", std::getenv("QD7_CARD"),
                            game, st);
                if (underWay) {
                    int32_t counters[jpstep::kKinds];
                    for (int32_t k = 0; k < jpstep::kKinds; ++k) counters[k] = block.counters[k];
                    const jpstep::Settlement pay = jpstep::settle(int32_t(md), counters, 2);
                    std::printf("jpstep_card: under way, %d pairs; at the time limit it pays %d medals, %d+%d JP "
                                "steps, %d+%d direct JPs\n",
                                block.pairs, pay.medals + pay.consolation, pay.stepsM, pay.stepsP, pay.directM,
                                pay.directP);
                }
            }
        }
        sys.mpBackup = nullptr;
    }
    rig.stop();
    rig.units->reset();
    return code;
}
