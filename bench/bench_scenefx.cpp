// The scene effects' CPU steps beside plain loops in the same run: the
// ripple step and the vertex job of a 64 x 64 water patch against a plain
// loop of the same integer recurrence and vertex fill, and the wave-sum
// step (33 x 33, twelve waves) against a plain loop of sinf over the same
// per-vertex phases. Prints ns per step and ours / plain.
#include "bench/BenchSupport.h"
#include "engine/scenefx/uSimWater.h"
#include "engine/scenefx/uSimWaterForView.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kCells = 64, kSide = kCells + 1, kGrid = kSide * kSide;

void BM_OursRipple(benchmark::State& state) {
    uSimWater u;
    u.mParam.mXsubdivision = u.mParam.mZsubdivision = kCells;
    u.mCycle = 0.0f;
    u.start();
    std::vector<SimVertex> out(kGrid);
    uint32_t n = 0;
    for (auto _ : state) {
        if (n++ % 16 == 0) u.addDisturbance(0.0f, 0.0f, 6.0f);
        u.move();
        u.mJobRender.setInputBuffer(0, u.grid(uSimWater::GRID_NEWEST), kGrid * 2, 0);
        u.mJobRender.setInputBuffer(1, &u.mParam, sizeof(SimParam), 0);
        u.mJobRender.setOutputBuffer(0, out.data(), kGrid * sizeof(SimVertex), 2);
        u.mJobRender.run();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_PlainRipple(benchmark::State& state) {
    std::vector<int16_t> g[3] = {std::vector<int16_t>(kGrid), std::vector<int16_t>(kGrid), std::vector<int16_t>(kGrid)};
    std::vector<SimVertex> out(kGrid);
    uint32_t n = 0, a = 0, b = 1, c = 2;
    for (auto _ : state) {
        if (n++ % 16 == 0) g[b][kGrid / 2] = int16_t(g[b][kGrid / 2] - 960);
        const int16_t* A = g[a].data();
        const int16_t* B = g[b].data();
        int16_t* C = g[c].data();
        for (uint32_t i = 0; i < kSide; ++i)
            for (uint32_t j = 0; j < kSide; ++j) {
                const uint32_t k = i * kSide + j;
                if (i == 0 || j == 0 || i == kCells || j == kCells) {
                    C[k] = A[k];
                    continue;
                }
                const int32_t s = B[k - 1] + B[k + 1] + B[k - kSide] + B[k + kSide];
                C[k] = int16_t(double((s >> 1) - A[k]) * 0.998);
            }
        for (uint32_t i = 0; i < kSide; ++i)
            for (uint32_t j = 0; j < kSide; ++j) {
                const uint32_t k = i * kSide + j;
                SimVertex& v = out[k];
                v.x = float(i) * 32.0f - 1024.0f, v.y = float(C[k]) / 16.0f, v.z = float(j) * 32.0f - 1024.0f;
                v.color = 0xFF000000u + (uint32_t((C[k] >> 4) + 128) & 0xFFu) * 0x010101u;
                v.tex = uint32_t(i * 511u) << 16 | uint32_t(j * 511u);
            }
        const uint32_t t = a;
        a = b, b = c, c = t;
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_OursWaveSum(benchmark::State& state) {
    uSimWaterForView u;
    u.mWaveCircleNum = u.mWaveLinerNum = u.mWaveLiner4Num = 4;
    for (auto _ : state) {
        u.step(1.0f);
        benchmark::DoNotOptimize(u.getVertices());
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_PlainSinf(benchmark::State& state) {
    constexpr uint32_t n = 33 * 33;
    std::vector<float> phase(12 * n), amp(n), heights(n);
    for (uint32_t w = 0; w < 12; ++w)
        for (uint32_t o = 0; o < n; ++o) phase[w * n + o] = float((o * 37u + w * 101u) % 1000u) * 0.01f;
    for (uint32_t o = 0; o < n; ++o) amp[o] = 1.0f / (1.0f + float(o % 33));
    float t = 0.0f;
    for (auto _ : state) {
        t += 0.02f;
        for (uint32_t o = 0; o < n; ++o) {
            float h = 0.0f;
            for (uint32_t w = 0; w < 4; ++w) h += 12.0f * amp[o] * sinf(t - phase[w * n + o]);
            for (uint32_t w = 4; w < 12; ++w) h += 20.0f * sinf(t - phase[w * n + o]);
            heights[o] = h;
        }
        benchmark::DoNotOptimize(heights.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

#define REPEAT ->MinTime(0.2)->Repetitions(3)->ReportAggregatesOnly(true)
BENCHMARK(BM_OursRipple) REPEAT;
BENCHMARK(BM_PlainRipple) REPEAT;
BENCHMARK(BM_OursWaveSum) REPEAT;
BENCHMARK(BM_PlainSinf) REPEAT;

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("%-34s %12s %12s %12s\n", "step", "ours ns", "plain ns", "ours/plain");
    auto row = [&](const char* label, const char* ours, const char* plain) {
        const double o = reporter.rates[ours], p = reporter.rates[plain];
        if (o > 0 && p > 0) std::printf("%-34s %12.0f %12.0f %12.2f\n", label, 1e9 / o, 1e9 / p, p / o);
    };
    row("ripple step + vertex job, 64 x 64", "BM_OursRipple", "BM_PlainRipple");
    row("wave-sum step, 33 x 33, 12 waves", "BM_OursWaveSum", "BM_PlainSinf");
    benchmark::Shutdown();
    return 0;
}
