// The card of `make run SCENARIO=jackpot-bonus`: a new card whose resume
// record holds the jackpot bonus area over the main area, as a lost
// lottery leaves it, with the bonus game at one station (the others wait)
// and the lost lottery's grade as the bonus level. The game resumes that
// area at power-on and plays the bonus game there.
//   scenario_card jackpot-bonus [--card PATH] [--station 1-4] [--level 1-3]
#include "game/hardware/QdBackupImage.h"
#include "game/hardware/QdResumeRecord.h"
#include "game/hardware/cQdUnitBackup.h"
#include "game/jackpot/cQdAreaJackpot.h"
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
    std::fprintf(stderr, "usage: %s [--card PATH] [--station 1-4] [--level 1-3]\n", self);
    return 2;
}

} // namespace

int sim::cards::jackpotBonus(int argc, char** argv) {
    std::string card, station = "3", level = "2";
    for (int i = 1; i < argc; ++i) {
        if (sim::option(argc, argv, i, "--card", &card) || sim::option(argc, argv, i, "--station", &station) ||
            sim::option(argc, argv, i, "--level", &level))
            continue;
        return usage(argv[0]);
    }
    long st = 0, lv = 0;
    if (!sim::number(station, 1, 4, &st) || !sim::number(level, 1, 3, &lv)) return usage(argv[0]);
    if (!card.empty()) setenv("QD7_CARD", card.c_str(), 1);
    if (!std::getenv("QD7_CARD")) setenv("QD7_CARD", "card.sram", 1);

    sim::CardBackup rig;
    if (!rig.boot(true)) {
        std::fprintf(stderr, "jackpot-bonus_card: the card's image did not load\n");
        return 1;
    }
    int code = 0;
    {
        cQdSysSystem sys;
        sys.mpBackup = rig.backup;
        cQdBackupDataCenter* cr = rig.backup->mpCenter;
        uint8_t* resume = gameResumeRecord();
        if (!cr || !resume) {
            std::fprintf(stderr, "jackpot-bonus_card: the card has no records\n");
            code = 1;
        } else {
            cr->mRunningJp[0] = int32_t(st - 1);
            cr->mRunningJp[1] = 0;
            cr->mRunningJp[2] = int32_t(lv);
            cr->mRunningJp[3] = 2;
            // The event's bonus results of panels 1-7: keys of both kinds
            // and medal prizes, as the centre's draws may give them.
            const int32_t results[7] = {0, 2, 1, 3, 4, 0, 5};
            for (int k = 0; k < 7; ++k) cr->mRunningJpBonus[k] = results[k];
            setAreaRecordCode(resume, 1);
            pushAreaRecord(resume);
            setAreaRecordCode(resume, 3);
            uint8_t* r = currentAreaRecord(resume);
            r[qdresume::kAreaCreated] = 1;
            for (uint32_t s = 0; s < 4; ++s) {
                const uint32_t c = int32_t(s) == st - 1 ? cQdAreaJackpotBonus::kBonusCode : cQdAreaJackpot::kStationCode;
                std::memcpy(stationBlock(r, s) + qdresume::kBlockCode, &c, 4);
            }
            if (!rig.commitFrame() || !rig.settle()) {
                std::fprintf(stderr, "jackpot-bonus_card: the card's writer did not finish\n");
                code = 1;
            } else {
                std::printf("jackpot-bonus_card: %s resumes the bonus game at station %ld (level %ld)\n",
                            std::getenv("QD7_CARD"), st, lv);
            }
        }
        sys.mpBackup = nullptr;
    }
    rig.stop();
    rig.units->reset();
    return code;
}
