// One frame of the jackpot bonus game while its wheel spins and waits for
// the stop (the wheel, eight targets, eight panels and the scene present),
// beside the main area's frame at four idle stations of the same cabinet
// measured in the same run, against the 33.3 ms frame.
#include "CabinetBench.h"

#include "content/JackpotLotteryContent.h"
#include "game/cabinet/cQdUnitSatelliteManager.h"
#include "game/cabinet/cQdUnitStFrame.h"
#include "game/jackpot/bonus/cQdUnitJpBonusRoulette.h"
#include "game/jackpot/bonus/cQdUnitSubAreaJpBonus.h"
#include "game/jackpot/cQdAreaJackpot.h"

#include <cstdio>
#include <cstring>

namespace {

// The wheel spins at its stop; the station's time is held full so that the
// stop never comes while it is timed.
bool spinning(Cabinet& cab) {
    sArea* areas = IArea();
    cArea* top = areas && areas->getDepth() ? areas->getArea(areas->getDepth() - 1) : nullptr;
    auto* a = kxCast<cQdAreaJackpotBonus>(top);
    cQdUnitSubAreaJpBonus* g = a ? a->bonusSubArea() : nullptr;
    cQdUnitJpBonusRoulette* r = g ? g->mRoulette : nullptr;
    if (!r || r->mPhase != 4 || r->mStep != 5) return false;
    if (cQdUnitStTimer* t = cab.sys->mpSatelliteManager[3]->mTimer) t->mTime = 10;
    return true;
}

void run(benchmark::State& state, bool bonus) {
    setenv("QD7_COM1", "/nonexistent/qd7-no-line", 1);
    {
        Cabinet cab(true);
        if (bonus) {
            for (const auto& [path, bytes] : content::jackpotLotterySchedules())
                cab.content.add(path, &rScheduler::DTI, bytes);
            for (const auto& [path, layout] : content::jackpotBonusLayouts())
                cab.content.add(path, &rGUI::DTI, content::writeGui(layout));
            cQdBackupDataCenter& cr = *cab.sys->mpBackup->mpCenter;
            cr.mRunningJp[0] = 3;
            cr.mRunningJp[2] = 2;
            uint8_t* resume = gameResumeRecord();
            pushAreaRecord(resume);
            setAreaRecordCode(resume, 3);
            uint8_t* r = currentAreaRecord(resume);
            r[qdresume::kAreaCreated] = 1;
            for (uint32_t s = 0; s < 4; ++s) {
                const uint32_t code = s == 3 ? cQdAreaJackpotBonus::kBonusCode : cQdAreaJackpot::kStationCode;
                std::memcpy(stationBlock(r, s) + qdresume::kBlockCode, &code, 4);
            }
            cab.areas->setNextArea(&cQdAreaJackpotBonus::DTI);
        }
        int n = 0;
        const auto ready = [&] { return bonus ? spinning(cab) : cab.playing(); };
        for (; n < 8000 && !ready(); ++n) {
            cab.play(n);
            cab.frame();
        }
        if (!ready()) {
            state.SkipWithError(bonus ? "the bonus game never reached its stop" : "the stations never reached their reels");
            return;
        }
        for (auto _ : state) {
            if (bonus) spinning(cab);
            cab.frame();
        }
        if (bonus && !spinning(cab)) state.SkipWithError("the wheel stopped while it was timed");
    }
    unsetenv("QD7_COM1");
}

} // namespace

int main(int argc, char** argv) {
    return bench::runAgainstIdleMainArea(argc, argv, run, "BM_JackpotBonusFrame", "the wheel spinning at its stop");
}
