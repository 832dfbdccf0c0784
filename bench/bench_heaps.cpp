// The heap, block and virtual allocators against glibc malloc and free on
// one thread: a window of live blocks of 16 B to 4 KiB in which random ones
// are replaced (the block allocator's blocks are all 4 KiB). Only the block
// allocator locks: over caller memory it always does.
#include "engine/core/KxBlockAllocator.h"
#include "engine/core/KxHeapAllocator.h"
#include "engine/core/KxVirtualAllocator.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr size_t kWindow = 1024;
constexpr size_t kSteps = 1 << 16;

KxHeapAllocator* gHeap = nullptr;
KxBlockAllocator* gBlocks = nullptr;
KxVirtualAllocator* gVirtual = nullptr;

struct Glibc {
    static constexpr const char* kName = "glibc";
    static void* alloc(size_t n) { return std::malloc(n); }
    static void free(void* p) { std::free(p); }
};
struct Heap {
    static constexpr const char* kName = "KxHeapAllocator";
    static void* alloc(size_t n) { return gHeap->alloc(n, 16); }
    static void free(void* p) { gHeap->free(p); }
};
struct Block {
    static constexpr const char* kName = "KxBlockAllocator";
    static void* alloc(size_t n) { return gBlocks->alloc(n, 16); }
    static void free(void* p) { gBlocks->free(p); }
};
struct Virtual {
    static constexpr const char* kName = "KxVirtualAllocator";
    static void* alloc(size_t n) { return gVirtual->alloc(n, 16); }
    static void free(void* p) { gVirtual->free(p); }
};

struct Step {
    uint32_t slot;
    uint32_t size;
};

// The same sequence for every allocator: sizes spread evenly over the
// powers of two from 16 to 4096, slots at random.
std::vector<Step> makePlan() {
    std::vector<Step> plan(kSteps);
    uint32_t s = 2654435761u + 12345u;
    for (Step& step : plan) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        const uint32_t low = 16u << (s % 9);
        step.size = low == 4096 ? 4096 : low + (s >> 8) % low;
        if (step.size > 4096) step.size = 4096;
        step.slot = (s >> 4) % kWindow;
    }
    return plan;
}

template <class A>
void churn(benchmark::State& state) {
    const std::vector<Step> plan = makePlan();
    std::vector<void*> window(kWindow, nullptr);
    for (size_t i = 0; i < kWindow; ++i) window[i] = A::alloc(plan[i].size);
    size_t k = 0;
    for (auto _ : state) {
        const Step& step = plan[k++ & (kSteps - 1)];
        A::free(window[step.slot]);
        void* p = A::alloc(step.size);
        if (!p) {
            state.SkipWithError("allocation failed");
            break;
        }
        *static_cast<volatile char*>(p) = 1;
        window[step.slot] = p;
    }
    for (void* p : window) A::free(p);
    state.SetItemsProcessed(state.iterations());
}

class Collector : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> rate;   // allocator -> median ops/s

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred || r.aggregate_name != "median") continue;
            const auto it = r.counters.find("items_per_second");
            if (it == r.counters.end()) continue;
            const std::string name = r.run_name.function_name;
            rate[name.substr(name.find('/') + 1)] = it->second.value;
        }
    }
};

template <class A>
void add() {
    benchmark::RegisterBenchmark((std::string("churn/") + A::kName).c_str(), &churn<A>)
        ->Repetitions(5)
        ->ReportAggregatesOnly(true);
}

} // namespace

int main(int argc, char** argv) {
    gHeap = new KxHeapAllocator();
    gBlocks = new KxBlockAllocator();
    gVirtual = new KxVirtualAllocator();
    // 4 KiB blocks come only over caller memory (which also takes the lock).
    const size_t blockBytes = size_t(8) << 20;
    void* blockMemory = std::aligned_alloc(65536, blockBytes);
    if (!gHeap->init("BenchHeap", 0, size_t(64) << 20, 0) ||
        !gBlocks->initWithMemory("BenchBlocks", 0, blockBytes, 4096, blockMemory) ||
        !gVirtual->initEx("BenchVirtual", 0, size_t(64) << 20, size_t(256) << 20)) {
        std::fprintf(stderr, "bench_heaps: no region\n");
        return 1;
    }
    add<Glibc>();
    add<Heap>();
    add<Block>();
    add<Virtual>();
    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();

    const double glibc = collector.rate[Glibc::kName];
    std::printf("\n%-20s %12s %12s\n", "allocator", "Mops/s", "of glibc");
    for (const char* n : {Glibc::kName, Heap::kName, Block::kName, Virtual::kName})
        std::printf("%-20s %12.2f %12.3f\n", n, collector.rate[n] / 1e6, glibc > 0 ? collector.rate[n] / glibc : 0.0);
    std::printf("(ops = one free and one allocation, one thread)\n");
    delete gVirtual;
    delete gBlocks;
    delete gHeap;
    std::free(blockMemory);
    return 0;
}
