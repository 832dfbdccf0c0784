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

// A new folder under /tmp; empty when none could be made.
inline std::string makeTempFolder() {
    char dir[] = "/tmp/qd7bench-XXXXXX";
    return mkdtemp(dir) ? std::string(dir) : std::string();
}

} // namespace bench
