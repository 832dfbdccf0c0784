// The game heap against glibc malloc and mimalloc, at 1, 4 and 8 threads
// (no more than the processors): each thread keeps a window of live blocks
// of 16 B to 4 KiB and replaces random ones.
#include "bench/AllocatorChurn.h"
#include "engine/core/KxScalableAllocator.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <malloc.h>
#include <mimalloc.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr size_t kHeapSize = size_t(256) << 20;

KxScalableAllocator* gHeap = nullptr;

// Linking mimalloc replaces malloc (and even __libc_malloc) in the whole
// process, so glibc's own functions are looked up inside libc itself.
void* (*gLibcMalloc)(size_t) = nullptr;
void (*gLibcFree)(void*) = nullptr;

bool findGlibc() {
    void* libc = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (!libc) return false;
    gLibcMalloc = reinterpret_cast<void* (*)(size_t)>(dlsym(libc, "malloc"));
    gLibcFree = reinterpret_cast<void (*)(void*)>(dlsym(libc, "free"));
    if (!gLibcMalloc || !gLibcFree) return false;
    // glibc's statistics see the block only when it really came from glibc.
    const size_t before = mallinfo2().uordblks;
    void* p = gLibcMalloc(100);
    const bool own = p && mallinfo2().uordblks > before && !mi_is_in_heap_region(p);
    gLibcFree(p);
    return own;
}

struct Glibc {
    static constexpr const char* kName = "glibc";
    static void* alloc(size_t n) { return gLibcMalloc(n); }
    static void free(void* p) { gLibcFree(p); }
};
struct Mimalloc {
    static constexpr const char* kName = "mimalloc";
    static void* alloc(size_t n) { return mi_malloc(n); }
    static void free(void* p) { mi_free(p); }
};
struct Scalable {
    static constexpr const char* kName = "KxScalableAllocator";
    static void* alloc(size_t n) { return gHeap->alloc(n, 16); }
    static void free(void* p) { gHeap->free(p); }
};

using bench::churn;

// Keeps the console output and collects each run's throughput.
class Collector : public benchmark::ConsoleReporter {
public:
    std::map<std::string, std::map<int64_t, double>> rate;   // allocator -> threads -> ops/s

    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            const auto it = r.counters.find("items_per_second");
            if (it == r.counters.end()) continue;
            const std::string name = r.run_name.function_name;
            rate[name.substr(name.find('/') + 1)][r.threads] = it->second.value;
        }
    }
};

template <class A>
void add(const std::vector<int>& threads) {
    auto* b = benchmark::RegisterBenchmark((std::string("churn/") + A::kName).c_str(), &churn<A>);
    for (int t : threads) b->Threads(t);
    b->UseRealTime();
}

} // namespace

int main(int argc, char** argv) {
    const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    std::printf("processors: %u\n", processors);
    std::vector<int> threads;
    for (int t : {1, 4, 8})
        if (t == 1 || unsigned(t) <= processors) threads.push_back(t);

    if (!findGlibc()) {
        std::fprintf(stderr, "glibc malloc not found\n");
        return 1;
    }
    gHeap = createGameHeap("Bench", 0, kHeapSize);
    if (!gHeap || !gHeap->hasRegion()) {
        std::fprintf(stderr, "no heap region\n");
        return 1;
    }
    add<Scalable>(threads);
    add<Glibc>(threads);
    add<Mimalloc>(threads);

    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();

    std::printf("\n%-8s %15s %15s %15s %12s %14s\n", "threads", "ours Mops/s", "glibc Mops/s", "mimalloc Mops/s",
                "ours/glibc", "ours/mimalloc");
    for (int t : threads) {
        const double ours = collector.rate[Scalable::kName][t];
        const double glibc = collector.rate[Glibc::kName][t];
        const double mi = collector.rate[Mimalloc::kName][t];
        std::printf("%-8d %15.2f %15.2f %15.2f %12.4f %14.4f\n", t, ours / 1e6, glibc / 1e6, mi / 1e6,
                    glibc > 0 ? ours / glibc : 0.0, mi > 0 ? ours / mi : 0.0);
    }
    std::printf("(ops = one free and one allocation; peak heap use %u bytes)\n", gHeap->getMaxUsedSize());
    delete gHeap;
    return 0;
}
