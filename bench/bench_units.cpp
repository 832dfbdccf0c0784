// The unit manager's move, sync and move-after passes over 10,000 trivial
// units on serial and on parallel move lines, against a reference loop that
// calls the same virtual functions of the same units over a std::vector, in
// the same run. Figures are nanoseconds per unit and pass.
#include "engine/app/sMain.h"
#include "engine/app/sSyncPoint.h"
#include "engine/app/sUnit.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

// Measures what the unit manager adds to three virtual calls per unit. main creates the engine
// objects, hands each unit to a move line and also records its pointer in gPlain, so both
// benchmarks touch the same objects. The custom reporter reduces the medians to nanoseconds per
// unit and pass, and main looks them up by name prefix to print the ratios.
constexpr int kUnits = 10000;
constexpr uint32_t kLinesUsed = 10;   // 1,000 units a line
constexpr int kPasses = 3;

// The bodies do next to nothing, so the time measured is mostly traversal and dispatch.
class Trivial : public cUnit {
public:
    void move() override { ++mCount; }
    void sync() override { ++mCount; }
    void moveAfter() override { ++mCount; }
    uint32_t mCount = 0;
};

sMain* gMain = nullptr;
sSyncPoint* gSyncPoint = nullptr;
sUnit* gUnits = nullptr;
// Borrowed pointers in order of creation; nothing is deleted through this list.
std::vector<cUnit*> gPlain;

void setParallel(bool on) {
    for (uint32_t i = 0; i < kLinesUsed; ++i) gUnits->getMoveLine(i)->setFlag(sUnit::MoveLine::FLAG_PARALLEL, on);
}

void BM_Reference(benchmark::State& state) {
    for (auto _ : state) {
        // Three separate loops keep the manager's order: every unit has moved before the first one
        // syncs.
        for (cUnit* u : gPlain) u->move();
        for (cUnit* u : gPlain) u->sync();
        for (cUnit* u : gPlain) u->moveAfter();
        benchmark::ClobberMemory();
    }
}

void BM_Manager(benchmark::State& state) {
    // The argument is 0 for serial and 1 for parallel. The flag stays on the lines, so it is set
    // anew at each entry.
    setParallel(state.range(0) != 0);
    for (auto _ : state) {
        gUnits->update();
        gUnits->sync();
        gUnits->moveAfter();
        benchmark::ClobberMemory();
    }
}

// Wall-clock time is needed because the processor time of the calling thread would miss work done
// on job threads.
BENCHMARK(BM_Reference)->UseRealTime()->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_Manager)->Arg(0)->Arg(1)->UseRealTime()->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);

// Keeps the median of each run for the closing comparison.
class Reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        // Mean and deviation rows are passed over. An iteration covers 10,000 units in 3 passes,
        // so 60,000 ns becomes 2 ns.
        for (const Run& r : runs)
            if (r.aggregate_name == "median")
                nsPerUnit[r.run_name.str()] = r.GetAdjustedRealTime() / (double(kUnits) * kPasses);   // ns
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> nsPerUnit;
};

// A prefix is matched because the library appends settings such as the minimum time to the run
// name. A benchmark that did not run yields 0.
double find(const std::map<std::string, double>& m, const std::string& prefix) {
    for (const auto& [name, v] : m)
        if (name.rfind(prefix, 0) == 0) return v;
    return 0.0;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    gMain = new sMain;
    gSyncPoint = new sSyncPoint;
    gUnits = new sUnit(32, 32);
    if (!gMain || !gSyncPoint || !gSyncPoint->setup(0x6000) || !gUnits) {
        std::fprintf(stderr, "bench_units: set-up failed\n");
        return 1;
    }
    for (int i = 0; i < kUnits; ++i) {
        auto* u = new Trivial;
        if (!u || !gUnits->addUnit(static_cast<uint32_t>(i) % kLinesUsed, u, nullptr)) {
            std::fprintf(stderr, "bench_units: cannot add units\n");
            return 1;
        }
        gPlain.push_back(u);
    }
    // One pass makes every unit active before measuring.
    gUnits->update();

    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const double reference = find(reporter.nsPerUnit, "BM_Reference");
    const double serial = find(reporter.nsPerUnit, "BM_Manager/0");
    const double parallel = find(reporter.nsPerUnit, "BM_Manager/1");
    std::printf("\nprocessors: %u, job threads taking part: %u\n", std::thread::hardware_concurrency(),
                gMain->getActiveJobThreadCount());
    std::printf("%u units on %u lines; median ns per unit and pass\n", kUnits, kLinesUsed);
    std::printf("%-28s %10.3f\n", "reference (std::vector)", reference);
    // Guards the divisions when the reference was filtered out.
    if (reference > 0) {
        std::printf("%-28s %10.3f   ratio %.2f\n", "sUnit, serial lines", serial, serial / reference);
        std::printf("%-28s %10.3f   ratio %.2f\n", "sUnit, parallel lines", parallel, parallel / reference);
    }

    // Taken down in the reverse of the order of creation, with the manager emptied first.
    gUnits->reset();
    delete gUnits;
    delete gSyncPoint;
    delete gMain;
    benchmark::Shutdown();
    return 0;
}
