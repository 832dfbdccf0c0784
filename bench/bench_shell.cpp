// The game shell's two per-frame costs: the message log's save of a
// frame's records (append at the count, header rewrite, one flush) with 1
// and 8 records, against pwrite of the same bytes and one fdatasync on the
// same file system; and the main system's whole frame step with every
// system there is and no units, against the 33.3 ms frame.
#include "bench/BenchSupport.h"
#include "engine/app/sApp.h"
#include "game/shell/cHvtUnitMessageLog.h"
#include "game/shell/cQdSysMainRenzilDulks.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <vector>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>

namespace {

std::string gDir;

void BM_LogSave(benchmark::State& state) {
    const int records = static_cast<int>(state.range(0));
    setenv("QD7_DRIVE_D", gDir.c_str(), 1);
    std::remove((gDir + "/qd7/messagelog.dat").c_str());
    auto log = std::make_unique<cHvtUnitMessageLog>(cHvtUnitMessageLog::kDefaultPath);
    log->start();
    int64_t t = 1767225600;
    for (auto _ : state) {
        for (int i = 0; i < records; ++i) log->addRecord(1101, 1, "", 20 + (i & 3), ++t);
        log->save();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * records);
}

// The same bytes at the same places, written with pwrite, then one fdatasync.
void BM_PwriteFdatasync(benchmark::State& state) {
    const int records = static_cast<int>(state.range(0));
    const std::string path = gDir + "/reference.dat";
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        state.SkipWithError("no file");
        return;
    }
    uint8_t header[33] = {};
    std::memcpy(header, "HVT-LOGv004", 11);
    if (pwrite(fd, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) state.SkipWithError("write");
    uint8_t block[8 * 52] = {};
    uint32_t count = 0;
    int64_t t = 1767225600;
    for (auto _ : state) {
        for (int i = 0; i < records; ++i) {
            block[i * 52] = static_cast<uint8_t>(20 + (i & 3));
            std::memcpy(block + i * 52 + 4, &++t, 8);
        }
        benchmark::DoNotOptimize(pwrite(fd, block, size_t(records) * 52, 33 + off_t(count) * 52));
        count += static_cast<uint32_t>(records);
        benchmark::DoNotOptimize(pwrite(fd, &count, 4, 11));
        benchmark::DoNotOptimize(pwrite(fd, &t, 8, 24));
        fdatasync(fd);
    }
    close(fd);
    std::remove(path.c_str());
    state.SetItemsProcessed(int64_t(state.iterations()) * records);
}

BENCHMARK(BM_LogSave)->Arg(1)->Arg(8)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PwriteFdatasync)->Arg(1)->Arg(8)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);

// The whole frame of the game's main system, headless, without frame waits.
void BM_FrameStep(benchmark::State& state) {
    const std::string here = gDir + "/cabinet";
    std::system(("mkdir -p " + here).c_str());
    char saved[4096];
    if (!getcwd(saved, sizeof saved) || chdir(here.c_str()) != 0) {
        state.SkipWithError("no folder");
        return;
    }
    setenv("QD7_LOCK_DIR", here.c_str(), 1);
    for (const char* port : {"QD7_COM1", "QD7_COM2", "QD7_COM3"}) setenv(port, (here + "/none").c_str(), 1);
    {
        sApp app;
        if (!app.init("bench", "BenchVelkor", &cQdSysMainRenzilDulks::DTI, nullptr, "", 1)) {
            state.SkipWithError("the main system did not start");
        } else {
            sMain* main = app.getMain();
            main->setFrameWait(false);
            main->mMaxFps = 0.0f;   // no cap of the frame rate: the step's own work is measured
            for (int i = 0; i < 5; ++i) main->update();
            for (auto _ : state) main->update();
        }
    }
    if (chdir(saved) != 0) state.SkipWithError("no way back");
}

BENCHMARK(BM_FrameStep)->MinTime(1.0)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

} // namespace

// Medians of the real time per iteration, by name and argument.
class Reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.aggregate_name == "median")
                medians[r.run_name.function_name + "/" + r.run_name.args] = r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> medians;
};

int main(int argc, char** argv) {
    gDir = bench::makeTempFolder();
    if (gDir.empty()) return 1;
    benchmark::Initialize(&argc, argv);
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("processors: %u\n", std::thread::hardware_concurrency());
    for (const char* n : {"1", "8"}) {
        const double ours = reporter.medians[std::string("BM_LogSave/") + n];
        const double ref = reporter.medians[std::string("BM_PwriteFdatasync/") + n];
        if (ours > 0 && ref > 0)
            std::printf("message log save of %s record(s): %.1f us; pwrite + fdatasync of the same bytes: %.1f us; "
                        "ratio %.2fx (aim at most 1.5x)\n",
                        n, ours / 1000.0, ref / 1000.0, ours / ref);
    }
    const double frame = reporter.medians["BM_FrameStep/"];
    if (frame > 0)
        std::printf("frame step with every present system and no units: %.1f us, %.3f %% of the 33.3 ms frame "
                    "(aim below 1 %%)\n",
                    frame, 100.0 * frame / 33333.3);
    benchmark::Shutdown();
    std::system(("rm -rf " + gDir).c_str());
    return 0;
}
