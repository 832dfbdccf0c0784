// One frame of the main area with all four stations playing (credit,
// starts, bet run-ups, results on the reels) and every unit present: the
// accounting units, the backgrounds with their schedules, the
// announcement and attract GUIs, the stations' screens and their reel
// games with their windows and GUI layers, beside the
// same cabinet's frame without an area (the reference measured in the
// same run), against the 33.3 ms frame.
#include "CabinetBench.h"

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

BENCHMARK(BM_CabinetFrame)->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MainAreaFrame)->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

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
    benchmark::Shutdown();
    return 0;
}
