// The shadow system's frame step for 200 spot shadows in 4 views beside a
// plain sort of the same priorities; and the occlusion system's view set-up
// with 32 inflated occluders and 10,000 sphere tests beside a plain loop
// over the same planes.
#include "BenchSupport.h"

#include "engine/core/KxMatrixOps.h"
#include "engine/light/cShadowPriorityState.h"
#include "engine/light/sOccluder.h"
#include "engine/light/sShadow.h"
#include "engine/light/uOccluder.h"
#include "engine/light/uShadow.h"
#include "platform/base/System.h"
#include "tests/engine/light/LightTestSupport.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr int kShadows = 200, kViews = 4, kOccluders = 32, kTests = 10000;

// Looking down -z from the origin, 90 degrees, near 1, far 10000, 640 x 360.
sShadow::ViewInfo frontView(float turn) {
    // The matrices take row vectors, so the projection's translation sits in row 3. A positive
    // turn swings the view towards -x: the forward direction is (-sin, 0, -cos) of the turn.
    sShadow::ViewInfo v;
    matrix44 view{};
    const float c = std::cos(turn), s = std::sin(turn);
    view.m[0][0] = c, view.m[0][2] = s, view.m[1][1] = 1.0f, view.m[2][0] = -s, view.m[2][2] = c, view.m[3][3] = 1.0f;
    matrix44 proj{};
    const float n = 1.0f, f = 10000.0f;
    proj.m[0][0] = proj.m[1][1] = 1.0f;
    // Maps depth to 0..1 after the division by w = -z: z = -1 gives 0, and z = -10000 gives 10000
    // / 10000 = 1.
    proj.m[2][2] = f / (n - f);
    proj.m[2][3] = -1.0f;
    proj.m[3][2] = n * f / (n - f);
    v.setMatrices(view, proj);
    v.mRight = 640;
    v.mBottom = 360;
    v.mValid = true;
    return v;
}

// Owns the shadows while the system holds plain pointers to them. One step is run in the
// constructor so that the priorities it rates can be copied out for the reference sort.
struct ShadowRig {
    sShadow system;
    std::vector<std::unique_ptr<PlacedShadow>> shadows;
    sShadow::ViewInfo views[kViews];
    std::vector<float> priorities;   // what the step rated, for the reference sort
    ShadowRig() {
        system.mManagementEnable = true;
        system.mQueryEnable = false;
        system.setResourceNum(8);
        // A fixed seed gives the same scene on every run, so that timings can be compared.
        std::mt19937 rng(100);
        std::uniform_real_distribution<float> u(-3000.0f, 3000.0f), r(10.0f, 400.0f), b(0.0f, 0.3f);
        for (int i = 0; i < kShadows; ++i) {
            auto s = std::make_unique<PlacedShadow>(0xFu);
            // The centres lie at z of 0 or below, on the side the first view looks towards. The
            // braces also fix the order of the random draws, which plain function arguments would
            // not.
            s->mSphere = {{u(rng), u(rng) * 0.1f, -std::fabs(u(rng))}, r(rng)};
            s->mPriorityBias = b(rng);
            system.addNode(s.get());
            shadows.push_back(std::move(s));
        }
        // The views are turned by 0, 0.4, 0.8 and 1.2 radians, so each one sees a different share
        // of the same shadows.
        for (int v = 0; v < kViews; ++v) views[v] = frontView(0.4f * float(v));
        step();
        // Stored view after view, 200 to a view. BM_PlainPrioritySort cuts the list at multiples
        // of 200, which holds only while every shadow has a state in every view; a skipped one
        // would shift all that follow.
        for (int v = 0; v < kViews; ++v)
            for (uint32_t i = 0; i < system.mNodes.getLength(); ++i)
                if (const cShadowPriorityState* st = static_cast<sShadow::Node*>(system.mNodes.getElement(i))->mpState[v])
                    priorities.push_back(st->mPriority);
    }
    // The update has to come first, as the ranking of all four views belongs to the table it has
    // just flipped to.
    void step() {
        system.update();   // the table flips
        for (int v = 0; v < kViews; ++v) system.rankView(uint32_t(v), views[v]);
    }
    ~ShadowRig() {
        // The shadows are destroyed before the system, which is declared ahead of them, so they
        // must leave its list while they are still alive.
        for (auto& s : shadows) system.removeNode(s.get());
    }
};

ShadowRig* gShadows = nullptr;

void BM_ShadowFrameStep(benchmark::State& state) {
    for (auto _ : state) gShadows->step();
    state.SetItemsProcessed(int64_t(state.iterations()) * kShadows * kViews);
}

// The same priorities sorted, per view, with the best eight kept.
void BM_PlainPrioritySort(benchmark::State& state) {
    std::vector<float> work;
    float kept = 0.0f;
    for (auto _ : state) {
        for (int v = 0; v < kViews; ++v) {
            // Refilled on each pass, since sorting a list that is already in order would be a
            // different load. The buffer keeps its capacity, so only the first pass allocates.
            work.assign(gShadows->priorities.begin() + v * kShadows, gShadows->priorities.begin() + (v + 1) * kShadows);
            std::stable_sort(work.begin(), work.end(), [](float a, float b) { return a > b; });
            // The eighth highest priority, the last to get one of the 8 resources set in
            // ShadowRig. Summing it keeps the sort from being optimised away.
            kept += work[7];
        }
        benchmark::DoNotOptimize(kept);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kShadows * kViews);
}

struct OcclusionRig {
    // A system is made only if none exists yet. The order of these two members matters: s asks for
    // the system after own may have created it.
    std::unique_ptr<sOccluder> own{IOccluder() ? nullptr : new sOccluder};
    sOccluder* s = IOccluder();
    std::vector<std::unique_ptr<uOccluder>> walls;
    float m[16] = {}, mi[16] = {};
    std::vector<float> spheres;   // x, y, z, r
    uint32_t view = 0;
    OcclusionRig() {
        const float n = 1.0f, f = 10000.0f;
        // The projection of frontView as a flat array, element [row][column] at 4 * row + column.
        // There is no view matrix, so the walls and spheres below are already in view space.
        m[0] = m[5] = 1.0f;
        m[10] = f / (n - f);
        m[11] = -1.0f;
        m[14] = n * f / (n - f);
        inverseByCofactors(mi, m);
        s->mInflateOccluder = true;
        // A row of walls, neighbours sharing edges so that inflation joins them.
        for (int i = 0; i < kOccluders; ++i) {
            auto w = std::make_unique<uOccluder>();
            // The 32 walls cover x from -800 to 800, each 50 wide, with depths that repeat through
            // -300, -305, -310 and -315.
            const float x0 = -800.0f + 50.0f * float(i), z = -300.0f - 5.0f * float(i % 4);
            w->mQuad[0] = {x0 + 50, 100, z, 0};
            w->mQuad[1] = {x0, 100, z, 0};
            w->mQuad[2] = {x0, -100, z, 0};
            w->mQuad[3] = {x0 + 50, -100, z, 0};
            walls.push_back(std::move(w));
        }
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> x(-1000.0f, 1000.0f), y(-200.0f, 200.0f), z(-2000.0f, -10.0f),
            r(1.0f, 50.0f);
        // The spread gives a mix of answers: some spheres lie in front of the walls or beyond
        // their ends, others behind them.
        for (int i = 0; i < kTests; ++i) spheres.insert(spheres.end(), {x(rng), y(rng), z(rng), r(rng)});
        s->reset();
        view = s->setupView(m, mi);
    }
};

OcclusionRig* gOcclusion = nullptr;

void BM_SetupView32(benchmark::State& state) {
    for (auto _ : state) {
        // Without the reset each pass would add a view to those already set up; its cost is part
        // of the measured time.
        gOcclusion->s->reset();
        benchmark::DoNotOptimize(gOcclusion->s->setupView(gOcclusion->m, gOcclusion->mi));
    }
}

void BM_SphereTests(benchmark::State& state) {
    OcclusionRig& o = *gOcclusion;
    o.s->reset();
    // Set up afresh, because BM_SetupView32 may have reset the system many times since the rig was
    // built. BM_PlainPlaneLoop reads this same view, so nothing may reset the system between the
    // two.
    o.view = o.s->setupView(o.m, o.mi);
    const sOccluder::Range range = o.s->mRanges[o.view];
    int hidden = 0;
    for (auto _ : state) {
        for (int i = 0; i < kTests; ++i)
            for (uint32_t p = range.mFirst; p + 5 <= range.mEnd; p += 5)
                if (sOccluder::isSphereHidden(&o.spheres[4 * i], &o.s->mpPlanes[p][0])) {
                    ++hidden;
                    break;
                }
        benchmark::DoNotOptimize(hidden);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kTests);
}

// The same planes and spheres, each sphere against each volume's five planes.
void BM_PlainPlaneLoop(benchmark::State& state) {
    OcclusionRig& o = *gOcclusion;
    const sOccluder::Range range = o.s->mRanges[o.view];
    int hidden = 0;
    for (auto _ : state) {
        for (int i = 0; i < kTests; ++i) {
            const float* c = &o.spheres[4 * i];
            for (uint32_t p = range.mFirst; p + 5 <= range.mEnd; p += 5) {
                bool inside = true;
                for (uint32_t k = 0; k < 5 && inside; ++k) {
                    const float* pl = &o.s->mpPlanes[p + k][0];
                    // The whole sphere must lie within the plane. With normal (1, 0, 0), distance
                    // 10 and centre x = 4, a radius of 5 passes (9 <= 10) and one of 7 fails (11 >
                    // 10).
                    inside = pl[0] * c[0] + pl[1] * c[1] + pl[2] * c[2] + c[3] <= pl[3];
                }
                if (inside) {
                    ++hidden;
                    break;
                }
            }
        }
        benchmark::DoNotOptimize(hidden);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kTests);
}

} // namespace

// Each is run five times and main reads the medians by function name, so renaming a function means
// changing its lookup there too.
BENCHMARK(BM_ShadowFrameStep)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PlainPrioritySort)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_SetupView32)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_SphereTests)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PlainPlaneLoop)->Repetitions(5)->ReportAggregatesOnly(true);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The benchmarks use both rigs through the globals without a null check, so these must exist
    // before the run starts.
    gShadows = new ShadowRig;
    gOcclusion = new OcclusionRig;
    if (!gOcclusion->view) std::fprintf(stderr, "bench_local_shadows: the view has no volumes\n");
    bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double step = reporter.medians["BM_ShadowFrameStep"], sort = reporter.medians["BM_PlainPrioritySort"];
    const double setup = reporter.medians["BM_SetupView32"];
    const double tests = reporter.medians["BM_SphereTests"], plain = reporter.medians["BM_PlainPlaneLoop"];
    // Read after the run, as BM_SphereTests may have replaced the view index.
    const sOccluder::Range r = gOcclusion->s->mRanges[gOcclusion->view];
    std::printf("\nprocessors: %u\n", plat::processorCount());
    std::printf("shadow frame step, %d shadows in %d views: %.2f us, plain sort %.2f us, ratio %.2f\n", kShadows,
                kViews, step / 1e3, sort / 1e3, sort > 0 ? step / sort : 0.0);
    std::printf("setupView, %d occluders with inflation (%u volumes): %.2f us per view\n", kOccluders,
                (r.mEnd - r.mFirst) / 5, setup / 1e3);
    // One pass covers all 10,000 spheres, so a median of 50,000 ns is 5 ns per test.
    std::printf("isSphereHidden over the view: %.2f ns per test, plain loop %.2f ns, ratio %.2f\n", tests / kTests,
                plain / kTests, plain > 0 ? tests / plain : 0.0);
    delete gOcclusion;
    delete gShadows;
    benchmark::Shutdown();
    return 0;
}
