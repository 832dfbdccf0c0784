// Pieces the benchmarks share: the reporter that keeps each benchmark's
// median for the comparison printed at the end, and a scratch folder.
#pragma once
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <map>
#include <string>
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

} // namespace bench
