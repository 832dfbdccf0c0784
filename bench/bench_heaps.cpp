// The heap, block and virtual allocators against glibc malloc and free on
// one thread: a window of live blocks of 16 B to 4 KiB in which random ones
// are replaced (the block allocator's blocks are all 4 KiB). Only the block
// allocator locks: over caller memory it always does.
#include "bench/AllocatorChurn.h"
#include "bench/BenchSupport.h"
#include "engine/core/KxBlockAllocator.h"
#include "engine/core/KxHeapAllocator.h"
#include "engine/core/KxVirtualAllocator.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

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

using bench::churn;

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
    bench::RateReporter collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    benchmark::Shutdown();

    auto rate = [&](const char* n) { return collector.rates[std::string("churn/") + n]; };
    const double glibc = rate(Glibc::kName);
    std::printf("\n%-20s %12s %12s\n", "allocator", "Mops/s", "of glibc");
    for (const char* n : {Glibc::kName, Heap::kName, Block::kName, Virtual::kName})
        std::printf("%-20s %12.2f %12.3f\n", n, rate(n) / 1e6, glibc > 0 ? rate(n) / glibc : 0.0);
    std::printf("(ops = one free and one allocation, one thread)\n");
    delete gVirtual;
    delete gBlocks;
    delete gHeap;
    std::free(blockMemory);
    return 0;
}
