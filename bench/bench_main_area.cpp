// One frame of the main area with all four stations playing (credit,
// starts, bet run-ups, results on the reels), and one timed only while
// the reels of all four stations spin, and every unit present: the
// accounting units, the backgrounds with their schedules, the
// announcement and attract GUIs, the stations' screens and their reel
// games with their windows and GUI layers, beside the
// same cabinet's frame without an area (the reference measured in the
// same run), against the 33.3 ms frame.
#include "CabinetBench.h"
#include "game/reel/cQdUnitSubAreaReel.h"

#include <cstdio>
#include <thread>
#include <unistd.h>

namespace {

void run(benchmark::State& state, bool mainArea) {
    setenv("QD7_COM1", "/nonexistent/qd7-no-line", 1);
    {
        Cabinet cab(mainArea);
        int n = 0;
        for (; n < 3000 && mainArea && !cab.playing(); ++n) cab.frame();
        if (mainArea && !cab.playing()) {
            state.SkipWithError("the stations never reached their reels");
            return;
        }
        // Into the games before the timing starts: every station has started one.
        bool started[4] = {!mainArea, !mainArea, !mainArea, !mainArea};
        for (int i = 0; i < 600; ++i) {
            cab.play(n++);
            cab.frame();
            if (const cQdAreaMain* m = cQdAreaMain::getCurrent())
                for (uint32_t s = 0; s < 4; ++s) started[s] = started[s] || m->mGameRunning[s];
        }
        if (!started[0] || !started[1] || !started[2] || !started[3]) {
            state.SkipWithError("a station never started a game");
            return;
        }
        for (auto _ : state) {
            cab.play(n++);
            cab.frame();
        }
    }
    unsetenv("QD7_COM1");
}

void BM_CabinetFrame(benchmark::State& state) { run(state, false); }
void BM_MainAreaFrame(benchmark::State& state) { run(state, true); }

// Every reel of the four stations spinning.
bool allSpinning() {
    const cQdAreaMain* m = cQdAreaMain::getCurrent();
    if (!m) return false;
    for (uint32_t s = 0; s < 4; ++s) {
        const auto* reel = kxCast<cQdUnitSubAreaReel>(m->mSubArea[s]);
        if (!reel) return false;
        for (int32_t k = 0; k < 3; ++k)
            if (!reel->m_bSpinning[k]) return false;
    }
    return true;
}

// The stations start together, so that their spins overlap; only frames
// that begin with all twelve reels spinning are timed.
void BM_MainAreaSpinningFrame(benchmark::State& state) {
    setenv("QD7_COM1", "/nonexistent/qd7-no-line", 1);
    {
        Cabinet cab(true);
        for (int n = 0; n < 3000 && !cab.playing(); ++n) cab.frame();
        if (!cab.playing()) {
            state.SkipWithError("the stations never reached their reels");
            return;
        }
        long spins = 0;
        // Start is pressed at all four stations at once, once all are idle.
        const auto allIdle = [] {
            const cQdAreaMain* m = cQdAreaMain::getCurrent();
            for (uint32_t s = 0; m && s < 4; ++s) {
                const auto* reel = kxCast<cQdUnitSubAreaReel>(m->mSubArea[s]);
                if (!reel || reel->m_iFlowNo != cQdUnitSubAreaReel::kFlowIdle || m->mStationPhase[s] != 1 ||
                    m->mGameRunning[s])
                    return false;
            }
            return m != nullptr;
        };
        const auto untilSpinning = [&] {
            int phase = 2;   // Cabinet::play: 0 presses, 1 releases, 2 only keeps the credit
            for (int i = 0; i < 30000 && !allSpinning(); ++i) {
                phase = phase == 0 ? 1 : allIdle() ? 0 : 2;
                cab.play(phase, 0);
                cab.frame();
            }
            return allSpinning();
        };
        for (auto _ : state) {
            bool spinning = allSpinning();
            if (!spinning) {
                state.PauseTiming();
                spinning = untilSpinning();
                state.ResumeTiming();
            }
            if (!spinning) {
                state.SkipWithError("the four stations never spun together");
                break;
            }
            cab.frame();
            ++spins;
        }
        state.counters["frames"] = double(spins);
    }
    unsetenv("QD7_COM1");
}

BENCHMARK(BM_CabinetFrame)->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MainAreaFrame)->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MainAreaSpinningFrame)->MinTime(0.3)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("processors: %u\n", std::thread::hardware_concurrency());
    const double cabinet = reporter.medians["BM_CabinetFrame"], main = reporter.medians["BM_MainAreaFrame"];
    if (main > 0)
        std::printf("main-area frame, four stations playing: %.1f us, %.2f %% of the 33.3 ms frame; the cabinet's "
                    "units alone %.1f us (the area adds %.1f us)\n",
                    main, 100.0 * main / 33333.3, cabinet, main - cabinet);
    if (const double spin = reporter.medians["BM_MainAreaSpinningFrame"]; spin > 0)
        std::printf("main-area frame, the reels of all four stations spinning: %.1f us, %.2f %% of the 33.3 ms frame "
                    "(aim: below 5 %%)\n",
                    spin, 100.0 * spin / 33333.3);
    benchmark::Shutdown();
    return 0;
}
