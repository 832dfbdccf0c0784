// The sky's light queries on the processor beside a plain loop of the same
// sums, in the same run: one sky light query at the default setting (two
// trapezoid integrations of 50 steps and the scattering terms), and the
// optical depth of one 50-step ray. Prints us per call and ours / plain.
#include "bench/BenchSupport.h"
#include "engine/environment/rSky.h"
#include "engine/environment/uSky.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <thread>

namespace {

uSky* theSky() {
    static uSky* s = [] {
        auto* k = new uSky;
        auto* r = new rSky;
        k->setResource(r);
        r->release();
        k->mTime = 30000000;
        k->move();
        return k;
    }();
    return s;
}

// The same trapezoid sums written plainly: density exp(-h / H) along the ray.
__attribute__((noinline)) float plainDepth(float x, float y, float dx, float dy, float len, float R, float H, int n) {
    const float step = len / float(n);
    float prev = std::exp(-(std::sqrt(x * x + y * y) - R) / H), sum = 0.0f;
    for (int i = 0; i < n; ++i) {
        x += dx * step, y += dy * step;
        const float h = std::sqrt(x * x + y * y) - R;
        const float rho = h > 0.0f ? std::exp(-h / H) : 1.0f;
        sum += (rho + prev) * 0.5f;
        prev = rho;
    }
    return sum * step;
}

void BM_SkyLightQuery(benchmark::State& state) {
    uSky* s = theSky();
    float h = 0.0f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(s->getSkyLight(h, 1.0f));
        h = h < 1e5f ? h + 100.0f : 0.0f;
    }
}
BENCHMARK(BM_SkyLightQuery)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_PlainLightSums(benchmark::State& state) {
    float h = 0.0f;
    for (auto _ : state) {
        const float r0 = 6367000.0f + h * 0.01f;
        benchmark::DoNotOptimize(plainDepth(0.0f, r0, 0.8f, 0.6f, 150000.0f, 6367000.0f, 25000.0f, 50) +
                                 plainDepth(0.0f, r0, 0.8f, 0.6f, 16000.0f, 6367000.0f, 2500.0f, 50));
        h = h < 1e5f ? h + 100.0f : 0.0f;
    }
}
BENCHMARK(BM_PlainLightSums)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_SkyOpticalDepth(benchmark::State& state) {
    uSky* s = theSky();
    const float p[2] = {0.0f, 6367000.0f}, d[2] = {0.8f, 0.6f};
    for (auto _ : state) benchmark::DoNotOptimize(s->integrateOpticalDepth(p, d, 150000.0f, 6367000.0f, 25000.0f));
}
BENCHMARK(BM_SkyOpticalDepth)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_PlainOpticalDepth(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(plainDepth(0.0f, 6367000.0f, 0.8f, 0.6f, 150000.0f, 6367000.0f, 25000.0f, 50));
}
BENCHMARK(BM_PlainOpticalDepth)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const char* ours, const char* plain, const char* what) {
        const auto a = reporter.medians.find(ours), b = reporter.medians.find(plain);
        if (a == reporter.medians.end() || b == reporter.medians.end() || b->second <= 0) return;
        std::printf("%s: %.3f us, the plain sums %.3f us, ours / plain %.2f (%u processors)\n", what, a->second / 1000.0,
                    b->second / 1000.0, a->second / b->second, std::thread::hardware_concurrency());
    };
    ratio("BM_SkyLightQuery", "BM_PlainLightSums", "one sky light query");
    ratio("BM_SkyOpticalDepth", "BM_PlainOpticalDepth", "one 50-step optical depth");
    return 0;
}
