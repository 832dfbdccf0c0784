// One frame of a party game in its game phase with four stations playing
// (pressing start with credit, through the stand-ins of the game's units),
// beside the main area's frame at four idle stations measured in the same
// run, against the 33.3 ms frame.
#include "CabinetBench.h"

#include "game/party/cQdAreaPtShooting.h"
#include "game/party/cQdUnitPtJmpCenterCtrl.h"
#include "game/party/cQdUnitPtStgCenterCtrl.h"

#include <cstdio>
#include <thread>

namespace {

enum Kind { MAIN_IDLE, JUMP, SHOOTING };

// The party's clock never runs out while it is timed.
bool inGame(Kind k) {
    sArea* areas = IArea();
    cArea* top = areas && areas->getDepth() ? areas->getArea(areas->getDepth() - 1) : nullptr;
    if (k == JUMP) {
        auto* a = kxCast<cQdAreaPtJump>(top);
        if (!a || !a->mpCenterCtrl) return false;
        a->mpCenterCtrl->mTimeLimit = 1.0e6f;
        return a->mpCenterCtrl->mRno == cQdUnitPtJmpCenterCtrl::STATE_GAME;
    }
    auto* a = kxCast<cQdAreaPtShooting>(top);
    if (!a || !a->mpCenterCtrl) return false;
    a->mpCenterCtrl->mTimeLimit = 1.0e6f;
    return a->mpCenterCtrl->mRno == cQdUnitPtStgCenterCtrl::STATE_GAME;
}

void run(benchmark::State& state, Kind kind) {
    setenv("QD7_COM1", "/nonexistent/qd7-no-line", 1);
    {
        Cabinet cab(true);
        cQdBackupDataSatellite& sat = *cab.sys->mpBackup->mpSatellite;
        if (kind != MAIN_IDLE) {
            // The main area saved underneath, as its switch leaves it.
            uint8_t* resume = gameResumeRecord();
            pushAreaRecord(resume);
            setAreaRecordCode(resume, kind == JUMP ? cQdAreaPtJump::kAreaCode : cQdAreaPtShooting::kAreaCode);
            cab.areas->setNextArea(kind == JUMP ? &cQdAreaPtJump::DTI : &cQdAreaPtShooting::DTI);
            for (uint32_t s = 0; s < 4; ++s) {
                sat.inPlay(s) = 1;
                sat.mCredit[s] = 40;
            }
        }
        int n = 0;
        const auto ready = [&] { return kind == MAIN_IDLE ? cab.playing() : inGame(kind); };
        for (; n < 3000 && !ready(); ++n) cab.frame();
        if (!ready()) {
            state.SkipWithError(kind == MAIN_IDLE ? "the stations never reached their reels"
                                                  : "the party never reached its game");
            return;
        }
        for (auto _ : state) {
            if (kind == MAIN_IDLE) {
                for (uint32_t s = 0; s < 4; ++s) sat.mCredit[s] = 40;
            } else {
                cab.play(n++);
                inGame(kind);
            }
            cab.frame();
        }
        if (kind != MAIN_IDLE && !inGame(kind)) state.SkipWithError("the party left its game while it was timed");
    }
    unsetenv("QD7_COM1");
}

void BM_MainAreaIdleFrame(benchmark::State& state) { run(state, MAIN_IDLE); }
void BM_PartyJumpFrame(benchmark::State& state) { run(state, JUMP); }
void BM_PartyShootingFrame(benchmark::State& state) { run(state, SHOOTING); }

BENCHMARK(BM_MainAreaIdleFrame)->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PartyJumpFrame)->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PartyShootingFrame)->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("processors: %u\n", std::thread::hardware_concurrency());
    const double idle = reporter.medians["BM_MainAreaIdleFrame"];
    for (const char* name : {"BM_PartyJumpFrame", "BM_PartyShootingFrame"}) {
        const double party = reporter.medians[name];
        if (party > 0 && idle > 0)
            std::printf("%s, four stations playing: %.1f us, %.2f %% of the 33.3 ms frame; the main area at four "
                        "idle stations %.1f us (ratio %.2f)\n",
                        name, party, 100.0 * party / 33333.3, idle, party / idle);
    }
    benchmark::Shutdown();
    return 0;
}
