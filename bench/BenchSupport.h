// Pieces the benchmarks share: the reporter that keeps each benchmark's
// median for the comparison printed at the end, and a scratch folder.
#pragma once
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include <map>
#include <string>
#include <thread>
#include <vector>

namespace bench {

// Prints as the console reporter does and keeps, by function name, the
// median of the named counter, or of the real time when none is named.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    explicit MedianReporter(const char* counter = nullptr) : mCounter(counter) {}
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.aggregate_name == "median")
                medians[r.run_name.function_name] = mCounter ? double(r.counters.at(mCounter)) : r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> medians;

private:
    const char* mCounter;
};

// The line a frame benchmark ends with: the median of the named frame
// beside the main area's at four idle stations, measured in the same run.
inline void printAgainstIdleMainArea(const MedianReporter& r, const char* name, const char* what) {
    const auto frame = r.medians.find(name), idle = r.medians.find("BM_MainAreaIdleFrame");
    if (frame == r.medians.end() || idle == r.medians.end() || frame->second <= 0 || idle->second <= 0) return;
    std::printf("%s, %s: %.1f us, %.2f %% of the 33.3 ms frame; the main area at four idle stations %.1f us "
                "(ratio %.2f)\n",
                name, what, frame->second, 100.0 * frame->second / 33333.3, idle->second, frame->second / idle->second);
}

// The main of a frame benchmark beside the idle main area: run(state,
// false) times the main area at four idle stations, run(state, true) the
// frame named `name` (what it shows: `what`), both with the same
// repetitions; the comparison line ends the output.
inline int runAgainstIdleMainArea(int argc, char** argv, void (*run)(benchmark::State&, bool), const char* name,
                                  const char* what) {
    for (const auto& [bm, busy] : {std::pair<const char*, bool>{"BM_MainAreaIdleFrame", false}, {name, true}})
        benchmark::RegisterBenchmark(bm, [run, busy = busy](benchmark::State& s) { run(s, busy); })
            ->MinTime(1.0)
            ->Repetitions(5)
            ->ReportAggregatesOnly(true)
            ->Unit(benchmark::kMicrosecond);
    benchmark::Initialize(&argc, argv);
    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("processors: %u\n", std::thread::hardware_concurrency());
    printAgainstIdleMainArea(reporter, name, what);
    benchmark::Shutdown();
    return 0;
}

// Prints as the console reporter does and keeps, by name, the median rate
// (bytes per second, else items per second) of every benchmark: the
// function's name, "/" and its arguments when it has any, and
// "/threads:N" when it ran on more than one thread.
class RateReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.aggregate_name != "median") continue;
            std::string name = r.run_name.function_name + (r.run_name.args.empty() ? "" : "/" + r.run_name.args);
            if (r.threads > 1) name += "/threads:" + std::to_string(r.threads);
            auto it = r.counters.find("bytes_per_second");
            if (it == r.counters.end()) it = r.counters.find("items_per_second");
            if (it != r.counters.end()) rates[name] = it->second;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> rates;
};

// A new folder under /tmp; empty when none could be made.
inline std::string makeTempFolder() {
    char dir[] = "/tmp/qd7bench-XXXXXX";
    return mkdtemp(dir) ? std::string(dir) : std::string();
}

// The reference of the loaders' benchmarks: each file read whole with
// read() into a buffer of `bufferSize` bytes and copied once, every
// iteration; `bytes` is the files' total.
inline void readAndCopyFiles(benchmark::State& state, const std::vector<std::string>& paths, uint64_t bytes,
                             size_t bufferSize) {
    std::vector<uint8_t> buffer(bufferSize), copy(bufferSize);
    for (auto _ : state) {
        for (const std::string& p : paths) {
            const int fd = ::open(p.c_str(), O_RDONLY);
            const ssize_t n = fd >= 0 ? ::read(fd, buffer.data(), buffer.size()) : -1;
            if (fd >= 0) ::close(fd);
            if (n <= 0) {
                state.SkipWithError("read failed");
                return;
            }
            std::memcpy(copy.data(), buffer.data(), size_t(n));
            benchmark::DoNotOptimize(copy.data());
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations() * bytes));
}

} // namespace bench
