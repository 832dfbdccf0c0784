// One frame of the main area with all four stations playing (credit,
// starts, bet run-ups, results on the reels), one timed only while the
// reels of all four stations spin, one while the stations play chances,
// notices and fever scenes, and every unit present: the
// accounting units, the backgrounds with their schedules, the
// announcement and attract GUIs, the stations' screens and their reel
// games with their windows and GUI layers, beside the
// same cabinet's frame without an area (the reference measured in the
// same run), against the 33.3 ms frame.
#include "CabinetBench.h"
#include "game/reel/cQdUnitSubAreaReel.h"

#include <cstdio>
#include <cstring>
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

// The presentations handed to a station in turn: the fire reach, the ice
// chance, the propeller reach (an even line of 2s with presentation value
// 30-32), the notice with five push jumps (notice row 4), then fever games
// of levels 1, 4 and 5 (the roulette, the coin block, the announcement
// with its enemy scene).
constexpr int kPresentations = 7;
// A flow of a notice, a chance or a fever scene.
bool presenting(int32_t flow) { return (flow >= 24 && flow <= 55) || (flow >= 59 && flow <= 143); }

// Each station's reel is handed one presentation after another, each
// station at a different one, as soon as its last round has ended; the
// hand-overs are not timed. No button is pressed: the prompts, tries and
// reaches run to their time-outs.
void BM_MainAreaPresentationFrame(benchmark::State& state) {
    setenv("QD7_COM1", "/nonexistent/qd7-no-line", 1);
    {
        Cabinet cab(true);
        for (int n = 0; n < 3000 && !cab.playing(); ++n) cab.frame();
        if (!cab.playing()) {
            state.SkipWithError("the stations never reached their reels");
            return;
        }
        cQdBackupDataSatellite* sat = cab.sys->mpBackup->mpSatellite;
        int next[4] = {0, 2, 4, 6};
        long frames = 0, allPresenting = 0, rounds = 0;
        const auto handIdle = [&] {
            const cQdAreaMain* m = cQdAreaMain::getCurrent();
            for (uint32_t s = 0; m && s < 4; ++s) {
                auto* reel = kxCast<cQdUnitSubAreaReel>(m->mSubArea[s]);
                if (!reel || reel->m_iFlowNo != cQdUnitSubAreaReel::kFlowIdle) continue;
                const int k = next[s];
                next[s] = (k + 1) % kPresentations;
                QdGameResult g{};
                g.kind = 5;
                reel->m_bVariant = k >= 4 ? 1 : 0;
                if (k < 3) g.presentationValue = 30 + k;
                if (k == 3) g.holdIndex = 4;
                if (k >= 4) {
                    static constexpr uint8_t kLevel[3] = {1, 4, 5};
                    const int32_t pattern = 0;
                    std::memcpy(sat->mPayoutShow[s], &pattern, 4);
                    sat->mPayoutShow[s][4] = 0;
                    sat->mPayoutShow[s][6] = kLevel[k - 4];
                    g.kind = 15;
                }
                sat->mCredit[s] = 40;   // below the cap, so no excess is paid out
                reel->raiseBet();
                reel->applyGameResult(g, false);
                ++rounds;
            }
        };
        for (auto _ : state) {
            state.PauseTiming();
            handIdle();
            state.ResumeTiming();
            cab.frame();
            ++frames;
            state.PauseTiming();
            bool all = true;
            const cQdAreaMain* m = cQdAreaMain::getCurrent();
            for (uint32_t s = 0; m && s < 4; ++s) {
                const auto* reel = kxCast<cQdUnitSubAreaReel>(m->mSubArea[s]);
                all = all && reel && presenting(reel->m_iFlowNo);
            }
            allPresenting += all ? 1 : 0;
            state.ResumeTiming();
        }
        state.counters["rounds"] = double(rounds);
        state.counters["all4"] = frames ? double(allPresenting) / double(frames) : 0.0;
    }
    unsetenv("QD7_COM1");
}

BENCHMARK(BM_CabinetFrame)->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MainAreaFrame)->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MainAreaSpinningFrame)->MinTime(0.3)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MainAreaPresentationFrame)->MinTime(2.0)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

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
    if (const double shown = reporter.medians["BM_MainAreaPresentationFrame"]; shown > 0)
        std::printf("main-area frame, the stations in chances, notices and fever scenes: %.1f us, %.2f %% of the "
                    "33.3 ms frame (aim: below 10 %%)\n",
                    shown, 100.0 * shown / 33333.3);
    benchmark::Shutdown();
    return 0;
}
