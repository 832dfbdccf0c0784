// One frame of the jackpot lottery area in the lottery's game phase (the
// JP station's battle running with credit, the three other stations in
// their shooting game, every unit of the lottery present), beside the main
// area's frame at four idle stations measured in the same run, against
// the 33.3 ms frame.
#include "CabinetBench.h"

#include "content/EnemyDamageSchedule.h"

#include "game/jackpot/cQdAreaJackpot.h"
#include "game/jackpot/cQdUnitJpLotRoulette.h"
#include "game/jackpot/cQdUnitJpLotScene.h"
#include "game/jackpot/cQdUnitSubAreaJpLot.h"

#include <cstdio>

namespace {

// The battle runs; its roulette is held so that the outcome never comes
// while it is timed.
bool inGame() {
    sArea* areas = IArea();
    cArea* top = areas && areas->getDepth() ? areas->getArea(areas->getDepth() - 1) : nullptr;
    auto* a = kxCast<cQdAreaJackpot>(top);
    cQdUnitSubAreaJpLot* lot = a ? a->lotSubArea() : nullptr;
    cQdUnitJpLotRoulette* r = lot ? lot->mpRoulette : nullptr;
    if (!r || !r->mpScene || !r->mpScene->mGameActive) return false;
    r->mPause = 1;
    return true;
}

void run(benchmark::State& state, bool lottery) {
    setenv("QD7_COM1", "/nonexistent/qd7-no-line", 1);
    {
        Cabinet cab(true);
        cQdBackupDataSatellite& sat = *cab.sys->mpBackup->mpSatellite;
        if (lottery) {
            // The boss waits for its damage flash's track before its entrance.
            cab.content.add(content::kEnemyDamageSchedulePath, &rScheduler::DTI, content::enemyDamageSchedule());
            cQdBackupDataCenter& cr = *cab.sys->mpBackup->mpCenter;
            cr.mRunningJp[0] = 3;
            cr.mRunningJp[1] = 0;
            cr.mRunningJp[2] = 2;
            cr.mRunningJp[3] = 2;
            uint8_t* resume = gameResumeRecord();
            pushAreaRecord(resume);
            setAreaRecordCode(resume, 2);
            cab.areas->setNextArea(&cQdAreaJackpot::DTI);
            for (uint32_t s = 0; s < 4; ++s) {
                sat.inPlay(s) = 1;
                sat.mCredit[s] = 40;
            }
        }
        int n = 0;
        const auto ready = [&] { return lottery ? inGame() : cab.playing(); };
        for (; n < 6000 && !ready(); ++n) {
            cab.play(n);
            cab.frame();
        }
        if (!ready()) {
            state.SkipWithError(lottery ? "the lottery never reached its battle" : "the stations never reached their reels");
            return;
        }
        for (auto _ : state) {
            for (uint32_t s = 0; s < 4; ++s) sat.mCredit[s] = 40;
            if (lottery) cab.play(n++);
            cab.frame();
        }
        if (lottery && !inGame()) state.SkipWithError("the lottery left its battle while it was timed");
    }
    unsetenv("QD7_COM1");
}

} // namespace

int main(int argc, char** argv) {
    return bench::runAgainstIdleMainArea(argc, argv, run, "BM_JackpotLotteryFrame", "the battle and three shooting stations");
}
