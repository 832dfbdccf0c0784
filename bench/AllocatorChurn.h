// The allocator benchmarks' workload: a window of live blocks of 16 B to
// 4 KiB in which random ones are replaced, the same sequence for every
// allocator. A is a type with static alloc(size) and free(block).
#pragma once
#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench {

constexpr size_t kChurnWindow = 1024;
constexpr size_t kChurnSteps = 1 << 16;

struct ChurnStep {
    uint32_t slot;
    uint32_t size;
};

// Sizes spread evenly over the powers of two from 16 to 4096, slots at random.
inline std::vector<ChurnStep> makeChurnPlan(uint32_t seed) {
    std::vector<ChurnStep> plan(kChurnSteps);
    uint32_t s = seed * 2654435761u + 12345u;
    for (ChurnStep& step : plan) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        const uint32_t band = s % 9;   // 16 << band
        const uint32_t low = 16u << band;
        step.size = low == 4096 ? 4096 : low + (s >> 8) % low;
        if (step.size > 4096) step.size = 4096;
        step.slot = (s >> 4) % kChurnWindow;
    }
    return plan;
}

// One free and one allocation an iteration; seed 1 on one thread, the
// thread's index + 1 on several.
template <class A>
void churn(benchmark::State& state) {
    const std::vector<ChurnStep> plan = makeChurnPlan(uint32_t(state.thread_index()) + 1);
    std::vector<void*> window(kChurnWindow, nullptr);
    for (size_t i = 0; i < kChurnWindow; ++i) window[i] = A::alloc(plan[i].size);
    size_t k = 0;
    for (auto _ : state) {
        const ChurnStep& step = plan[k++ & (kChurnSteps - 1)];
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

} // namespace bench
