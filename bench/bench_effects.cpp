// Effect units. The time step and world matrix of 10,000 effects
// (updateDeltaTimeRate, stepTime, updateWorldMatrix, standalone) beside a
// plain loop of the same arithmetic over arrays, in the same run.
#include "bench/BenchSupport.h"
#include "engine/effect/system/sEffect.h"
#include "engine/effect/unit/uEffect.h"
#include "platform/base/System.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr uint32_t kEffects = 10000;

std::unique_ptr<sEffect> gSystem;

void BM_EffectTimeAndMatrix(benchmark::State& state) {
    std::vector<std::unique_ptr<uEffect>> fx;
    fx.reserve(kEffects);
    for (uint32_t i = 0; i < kEffects; ++i) {
        fx.emplace_back(new uEffect);
        uEffect& e = *fx.back();
        e.mBaseFps = 60.0f;
        e.mDeltaTimeCoef = 0.5f + float(i % 7) * 0.25f;
        const float a = float(i) * 0.001f;
        e.mQuat = {0.0f, std::sin(a), 0.0f, std::cos(a)};
        e.mPos = {float(i), 1.0f, 2.0f, 0.0f};
    }
    for (auto _ : state) {
        for (auto& e : fx) {
            e->updateDeltaTimeRate();
            e->stepTime();
            e->updateWorldMatrix();
        }
        benchmark::DoNotOptimize(fx.front()->mWorldMatrix.m[3][0]);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kEffects);
}

// The same arithmetic on plain arrays: rate, accumulator, sub-frame and a
// quaternion to rotation rows with the scale and translation.
void BM_PlainArrays(benchmark::State& state) {
    std::vector<float> coef(kEffects), acc(kEffects, 1.0f), rate(kEffects);
    std::vector<int32_t> sub(kEffects);
    std::vector<uint16_t> steps(kEffects);
    std::vector<float> q(kEffects * 4), pos(kEffects * 3), out(kEffects * 16);
    for (uint32_t i = 0; i < kEffects; ++i) {
        coef[i] = 0.5f + float(i % 7) * 0.25f;
        const float a = float(i) * 0.001f;
        q[i * 4 + 1] = std::sin(a), q[i * 4 + 3] = std::cos(a);
        pos[i * 3] = float(i), pos[i * 3 + 1] = 1.0f, pos[i * 3 + 2] = 2.0f;
    }
    const float fps = gSystem->getBaseFps();
    for (auto _ : state) {
        for (uint32_t i = 0; i < kEffects; ++i) {
            const float r = 1.0f * (60.0f / fps) * coef[i];
            if (std::isfinite(r)) rate[i] = r;
            acc[i] += rate[i];
            const double s = std::trunc(double(acc[i]));
            steps[i] = s <= 0 ? 0 : s >= 65535.0 ? 65535 : uint16_t(s);
            acc[i] -= std::trunc(acc[i]);
            sub[i] = int32_t(acc[i] * 256.0f);
            const float x = q[i * 4], y = q[i * 4 + 1], z = q[i * 4 + 2], w = q[i * 4 + 3];
            float* m = &out[size_t(i) * 16];
            m[0] = 1 - 2 * (y * y + z * z), m[1] = 2 * (x * y + z * w), m[2] = 2 * (x * z - y * w), m[3] = 0;
            m[4] = 2 * (x * y - z * w), m[5] = 1 - 2 * (x * x + z * z), m[6] = 2 * (y * z + x * w), m[7] = 0;
            m[8] = 2 * (x * z + y * w), m[9] = 2 * (y * z - x * w), m[10] = 1 - 2 * (x * x + y * y), m[11] = 0;
            m[12] = pos[i * 3], m[13] = pos[i * 3 + 1], m[14] = pos[i * 3 + 2], m[15] = 1;
        }
        benchmark::DoNotOptimize(out[12]);
        benchmark::DoNotOptimize(sub[0]);
        benchmark::DoNotOptimize(steps[0]);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kEffects);
}

BENCHMARK(BM_EffectTimeAndMatrix)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PlainArrays)->Unit(benchmark::kMicrosecond)->MinTime(0.5)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    gSystem = std::make_unique<sEffect>();
    bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto rate = [&](const char* n) { return reporter.rates.count(n) ? reporter.rates[n] : 0.0; };
    const double ours = rate("BM_EffectTimeAndMatrix"), plain = rate("BM_PlainArrays");
    std::printf("\nprocessors: %u\n", plat::processorCount());
    std::printf("effect time step and world matrix, %u effects: %8.2f M/s  (%.2f of plain arrays %.2f M/s)\n",
                kEffects, ours / 1e6, plain > 0 ? ours / plain : 0.0, plain / 1e6);
    gSystem.reset();
    benchmark::Shutdown();
    return 0;
}
