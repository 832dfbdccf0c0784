// The card of `make run SCENARIO=reel-awards`: a new card whose main area
// record holds, at each station, a reel game as the game stores it, so that
// the stage's objects act as soon as the cabinet has booted:
//   station 1: a round decided with a ? block win: the block is bumped and
//              its coins fly out;
//   station 2: a round decided with the companion's egg: the egg hatches;
//   station 3: a round decided with an egg bonus the companion acts out on
//              the reels;
//   station 4: a fever game starting with its enemy (the mushroom enemies,
//              the hammer-thrower or the boss junior by --enemy).
// With --set keys (the card of SCENARIO=reel-keys) the stations hold
// instead: stations 1 and 2 a ? block win bringing out the first and the
// second key, station 3 a fever with the hammer-thrower, station 4 one with
// the boss junior in his clown car.
// Each reel block is the reel game's own record (its packResume and
// saveState); the fever's scene is the station's payout show record.
//   scenario_card reel-awards|reel-keys [--card PATH] [--coins 1-99] [--enemy 0-2] [--set awards|keys]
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
    std::fprintf(stderr, "usage: %s [--card PATH] [--coins 1-99] [--enemy 0-2] [--set awards|keys]\n", self);
    return 2;
}

constexpr uint32_t kReel = 1, kFeverReel = 3;

// A reel game of the station stored in its block under the given code.
template <class Setup>
bool storeReel(uint8_t* record, uint32_t station, uint32_t code, Setup setup) {
    std::unique_ptr<cQdUnitSubAreaReel> reel(cQdUnitSubAreaReel::create(int32_t(station)));
    if (!reel) return false;
    setup(*reel);
    reel->packResume();
    uint8_t* block = stationBlock(record, station);
    std::memset(block, 0, kStationBlockSize);
    std::memcpy(block + qdresume::kBlockCode, &code, 4);
    reel->saveState(block + qdresume::kBlockState);
    block[qdresume::kBlockCreated] = 1;
    return true;
}

} // namespace

int sim::cards::reelAwards(int argc, char** argv, const char* defaultSet) {
    std::string card, coins = "5", enemy = "0", set = defaultSet;
    for (int i = 1; i < argc; ++i) {
        if (sim::option(argc, argv, i, "--card", &card) || sim::option(argc, argv, i, "--coins", &coins) ||
            sim::option(argc, argv, i, "--enemy", &enemy) || sim::option(argc, argv, i, "--set", &set))
            continue;
        return usage(argv[0]);
    }
    if (set != "awards" && set != "keys") return usage(argv[0]);
    const bool keys = set == "keys";
    long nCoins = 0, nEnemy = 0;
    if (!sim::number(coins, 1, 99, &nCoins) || !sim::number(enemy, 0, 2, &nEnemy)) return usage(argv[0]);
    if (!card.empty()) setenv("QD7_CARD", card.c_str(), 1);
    if (!std::getenv("QD7_CARD")) setenv("QD7_CARD", "card.sram", 1);

    sim::CardBackup rig;
    if (!rig.boot(true)) {
        std::fprintf(stderr, "reel-awards_card: the card's image did not load\n");
        return 1;
    }
    int code = 0;
    {
        cQdSysSystem sys;
        sys.mpBackup = rig.backup;
        uint8_t* resume = gameResumeRecord();
        cQdBackupDataSatellite* sat = rig.backup ? rig.backup->mpSatellite : nullptr;
        if (!resume || !sat) {
            std::fprintf(stderr, "reel-awards_card: the card has no records\n");
            code = 1;
        } else {
            setAreaRecordCode(resume, 1);
            uint8_t* r = currentAreaRecord(resume);
            // A main area under way: a fresh one would start every station's reel anew.
            r[qdresume::kAreaCreated] = 1;
            const auto decided = [](cQdUnitSubAreaReel& g) {
                g.m_iFlowNo = cQdUnitSubAreaReel::kFlowClose;
                g.mResultShown = 1;
            };
            // The fever's scene: the pattern picks the enemy, a level of 1 brings it.
            static constexpr int32_t kPattern[3] = {0, 5, 10};
            const auto fever = [&](uint32_t station, long which) {
                std::memcpy(sat->mPayoutShow[station], &kPattern[which], 4);
                sat->mPayoutShow[station][6] = 1;
                return storeReel(r, station, kFeverReel, [](cQdUnitSubAreaReel&) {});
            };
            bool ok = true;
            if (keys) {
                // A ? block win of kind 2 or 3: the block is bumped and the first or second key comes out.
                for (uint32_t s = 0; s < 2; ++s)
                    ok = ok && storeReel(r, s, kReel, [&](cQdUnitSubAreaReel& g) {
                             decided(g);
                             g.m_bQBlockWin = true;
                             g.m_iQBlockKind = 2 + int32_t(s);
                         });
                ok = ok && fever(2, 1) && fever(3, 2);
            } else {
                ok = storeReel(r, 0, kReel, [&](cQdUnitSubAreaReel& g) {
                    decided(g);
                    g.m_bQBlockWin = true;
                    g.m_iQBlockKind = 0;
                    g.m_uCoinNum = uint32_t(nCoins);
                });
                ok = ok && storeReel(r, 1, kReel, [&](cQdUnitSubAreaReel& g) {
                    decided(g);
                    g.m_bEggWin = true;
                    g.m_iEggKind = 9;
                    g.m_iBonusSub = 0;
                    g.m_iBonusValue[0] = 3;
                });
                ok = ok && storeReel(r, 2, kReel, [&](cQdUnitSubAreaReel& g) {
                    decided(g);
                    g.m_bEggWin = true;
                    g.m_iEggKind = 3;
                    for (int32_t& v : g.m_iBonusValue) v = 2;
                });
                ok = ok && fever(3, nEnemy);
            }
            if (!ok) {
                std::fprintf(stderr, "reel-awards_card: a reel game could not be made\n");
                code = 1;
            } else if (!rig.commitFrame() || !rig.settle()) {
                std::fprintf(stderr, "reel-awards_card: the card's writer did not finish\n");
                code = 1;
            } else if (keys) {
                std::printf("reel-awards_card: %s holds ? block wins bringing the first and the second key "
                            "(stations 1, 2) and fevers with the hammer-thrower (station 3) and the boss junior "
                            "(station 4)\n",
                            std::getenv("QD7_CARD"));
            } else {
                std::printf("reel-awards_card: %s holds a ? block of %ld coins (station 1), the companion's egg "
                            "(station 2), an egg bonus (station 3) and a fever with enemy %ld (station 4)\n",
                            std::getenv("QD7_CARD"), nCoins, nEnemy);
            }
        }
        sys.mpBackup = nullptr;
    }
    rig.stop();
    rig.units->reset();
    return code;
}
