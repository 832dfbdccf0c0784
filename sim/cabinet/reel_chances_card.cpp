// The card of `make run SCENARIO=reel-chances`: a new card whose main area
// record holds, at each station, a game whose bet was taken and whose
// result was decided just before the power went: the cabinet plays it as
// soon as it has booted.
//   station 1: an even line of 2s with the fire reach;
//   station 2: the same with the ice chance at the penguin reel;
//   station 3: the same with the propeller reach;
//   station 4: a fever with twelve games to go, four counted: its next
//              games play the enemy roulette (the first of its row of
//              five), two games without a scene, the coin block (the
//              fourth) and the fever announcement with the enemy scene of
//              --pattern 0-14 (the fifth).
// The reel blocks are fresh games of the reel's own record; the results
// are the stations' stored game results, the fever's scene the station's
// payout show record.
// As the notices' card (make run SCENARIO=reel-notices), stations 1-3
// hold even lines of 2s with no chance, announced by notices instead:
//   station 1: the push-jump notice of kind 1 (one jump, no medal: the
//              kinds whose jumps pay, 2-4, come only from a game drawn
//              live, and a resumed game drops them with their medals);
//   station 2: the notice of kind 5;
//   station 3: the notice of kind 7, its window's prompt answered by A.
//   scenario_card reel-chances|reel-notices [--card PATH] [--pattern 0-14]
#include "game/hardware/QdBackupImage.h"
#include "game/hardware/QdResumeRecord.h"
#include "game/hardware/cQdUnitBackup.h"
#include "game/reel/cQdUnitSubAreaReel.h"
#include "game/shell/cQdSysSystem.h"
#include "sim/cabinet/ScenarioCards.h"
#include "sim/cabinet/StationCabinet.h"
#include "sim/common/SimMain.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

int usage(const char* self) {
    std::fprintf(stderr, "usage: %s [--card PATH] [--pattern 0-14]\n", self);
    return 2;
}

constexpr uint32_t kReel = 1, kFeverReel = 3;

// The notice rows of stations 1-3 in the notices' card.
constexpr int32_t kNoticeRow[3] = {1, 5, 7};

bool storeReel(uint8_t* record, uint32_t station, uint32_t code) {
    std::unique_ptr<cQdUnitSubAreaReel> reel(cQdUnitSubAreaReel::create(int32_t(station)));
    if (!reel) return false;
    reel->packResume();
    uint8_t* block = stationBlock(record, station);
    std::memset(block, 0, kStationBlockSize);
    std::memcpy(block + qdresume::kBlockCode, &code, 4);
    reel->saveState(block + qdresume::kBlockState);
    block[qdresume::kBlockCreated] = 1;
    return true;
}

// An even line of 2s (result kind 5) whose presentation value asks for a
// chance of kind 1-3 (30-32), or none (0); notice: the notice row.
QdGameResult lineOfTwos(int32_t chance, int32_t notice = 0) {
    QdGameResult g{};
    g.kind = 5;
    g.presentationValue = chance ? 29 + chance : 0;
    g.holdIndex = notice;
    return g;
}

} // namespace

int sim::cards::reelChances(int argc, char** argv, bool notices) {
    std::string card, pattern = "1";
    for (int i = 1; i < argc; ++i) {
        if (sim::option(argc, argv, i, "--card", &card) || sim::option(argc, argv, i, "--pattern", &pattern)) continue;
        return usage(argv[0]);
    }
    long nPattern = 0;
    if (!sim::number(pattern, 0, 14, &nPattern)) return usage(argv[0]);
    if (!card.empty()) setenv("QD7_CARD", card.c_str(), 1);
    if (!std::getenv("QD7_CARD")) setenv("QD7_CARD", "card.sram", 1);

    sim::CardBackup rig;
    if (!rig.boot(true)) {
        std::fprintf(stderr, "reel-chances_card: the card's image did not load\n");
        return 1;
    }
    int code = 0;
    {
        cQdSysSystem sys;
        sys.mpBackup = rig.backup;
        uint8_t* resume = gameResumeRecord();
        cQdBackupDataSatellite* sat = rig.backup ? rig.backup->mpSatellite : nullptr;
        if (!resume || !sat) {
            std::fprintf(stderr, "reel-chances_card: the card has no records\n");
            code = 1;
        } else {
            setAreaRecordCode(resume, 1);
            uint8_t* r = currentAreaRecord(resume);
            r[qdresume::kAreaCreated] = 1;
            uint8_t* state = r + qdresume::kAreaState;
            bool ok = true;
            for (uint32_t s = 0; s < 3; ++s) {
                ok = ok && storeReel(r, s, kReel);
                // One BET taken, the game running, its result decided.
                state[s] = 1;
                state[4 + s] = 1;
                state[9 + s] = 1;
                sat->mGameResult[s] = notices ? lineOfTwos(0, kNoticeRow[s]) : lineOfTwos(int32_t(s) + 1);
                sat->mCredit[s] = 20;
            }
            // Station 4 in a fever with twelve games to go: each game's
            // place in its row of five is the fever level of its scene;
            // with four counted the next one is the first.
            ok = ok && storeReel(r, 3, kFeverReel);
            sat->mGameResult[3] = QdGameResult{};
            sat->mGameResult[3].kind = 15;
            sat->mGameResult[3].forcedLeft = 12;
            sat->mGameResult[3].forcedPlayed = 5;
            sat->mGameResult[3].forcedCounted = 4;
            sat->mCredit[3] = 20;
            const int32_t p = int32_t(nPattern);
            std::memcpy(sat->mPayoutShow[3], &p, 4);
            sat->mPayoutShow[3][4] = 0;
            sat->mPayoutShow[3][5] = 1;
            sat->mPayoutShow[3][6] = 1;
            state[13] = 0;   // no station waits for its decision
            if (!ok) {
                std::fprintf(stderr, "reel-chances_card: a reel game could not be made\n");
                code = 1;
            } else if (!rig.commitFrame() || !rig.settle()) {
                std::fprintf(stderr, "reel-chances_card: the card's writer did not finish\n");
                code = 1;
            } else {
                std::printf("reel-chances_card: %s holds decided games with %s (stations 1-3) and a fever of "
                            "pattern %ld (station 4)\n",
                            std::getenv("QD7_CARD"),
                            notices ? "the notices of kinds 1, 5 and 7"
                                     : "the fire reach, the ice chance and the propeller reach",
                            nPattern);
            }
        }
        sys.mpBackup = nullptr;
    }
    rig.stop();
    rig.units->reset();
    return code;
}
