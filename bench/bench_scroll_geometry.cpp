// Hit volumes that follow models: 200 model-driven scroll-collision units
// (4 shapes each, 4 units on each of 50 walking figures) through the unit
// manager and the collision update, beside the 50 figures walking alone;
// and a geometry group of 40 sets moved on the delay-job threads beside the
// same group moved on one thread.
#include "content/FigureUnit.h"
#include "content/GeometrySetWriter.h"
#include "engine/app/sMain.h"
#include "engine/app/sSyncPoint.h"
#include "engine/app/sUnit.h"
#include "engine/collision/rGeometry2.h"
#include "engine/collision/rGeometry2Group.h"
#include "engine/collision/sCollision.h"
#include "engine/collision/uGeometry2.h"
#include "engine/collision/uScrollCollisionModel.h"
#include "engine/core/KxStream.h"
#include "engine/model/uModel.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// Both benchmarks build their hit-volume resource in memory as bytes, load it through loadBytes,
// hand it to the units and drop their own reference before the timed loop. Each one is run in two
// modes chosen by its first argument, and main subtracts the medians (walking with and without
// volumes) or divides them (serial and delay jobs). An sMain must be alive and updated once before
// any unit exists, so each function makes its own. The names given at registration are also the
// keys main reads the medians by, so the two must stay spelled alike.
constexpr uint32_t kModels = 50, kUnitsPerModel = 4, kGroupSets = 40;

// Two capsules on the legs, spheres on the head and a hand; repeated for
// heavier sets.
content::GeoSet fourShapes(uint32_t repeat = 1) {
    content::GeoSet s;
    for (uint32_t k = 0; k < repeat; ++k) {
    // Each capsule runs from joint j to the next one, so these two span 11 to 12 and 21 to 22.
    // With repeat at 32 the same four shapes are added 32 times, giving 128 entries.
    for (const uint8_t j : {uint8_t(11), uint8_t(21)}) {
        content::GeoEntry e;
        e.shape = content::GeoShape::Capsule;
        e.radius = 6.0f;
        e.attachMode = rGeometry2::ATTACH_JOINT_POS;
        e.joint0 = j, e.joint1 = uint8_t(j + 1);
        s.entries.push_back(e);
    }
    for (const uint8_t j : {uint8_t(3), uint8_t(42)}) {
        content::GeoEntry e;
        e.shape = content::GeoShape::Sphere;
        e.radius = 10.0f;
        e.attachMode = rGeometry2::ATTACH_JOINT_MATRIX;
        e.joint0 = j;
        s.entries.push_back(e);
    }
    }
    return s;
}

// Returns an object whose reference the caller must release, or null when load fails, after
// releasing the half-made object here. The callers pass a temporary vector, so the bytes are gone
// once the call's statement ends.
template <class R>
R* loadBytes(const std::vector<uint8_t>& b) {
    auto* r = new R;
    KxMemoryStream s(const_cast<uint8_t*>(b.data()), uint32_t(b.size()), KxMemoryStream::FLAG_READ);
    if (r->load(&s)) return r;
    r->release();
    return nullptr;
}

void BM_FiguresWithHitVolumes(benchmark::State& state) {
    const bool volumes = state.range(0) != 0;
    sMain main;
    main.update();
    // main.update() is not called again inside the timed loop, so the loop holds the units' work
    // and not that of sMain.
    main.mDeltaTime = 1.0f;
    sSyncPoint sync;
    sync.setup(0x6000);
    sUnit units(32, 32);
    sCollision sys;
    rGeometry2* set = loadBytes<rGeometry2>(content::writeGeometrySet(fourShapes()));
    for (uint32_t m = 0; m < kModels; ++m) {
        uModel* figure = content::makeFigureUnit(true);
        if (!figure) continue;
        // Ten figures to a row, 200 apart: figure 23 stands at x = 600, z = 400.
        figure->mPos = {float(m % 10) * 200.0f, 0.0f, float(m / 10) * 200.0f, 0.0f};
        units.addUnit(1, figure, nullptr);
        // With argument 0 the condition fails at once and the figures walk alone.
        for (uint32_t k = 0; volumes && k < kUnitsPerModel; ++k) {
            auto* u = new uScrollCollisionGeometryModel;
            units.addUnit(2, u, nullptr);
            u->setOwnerModel(figure);
            u->setResource(set);
        }
    }
    // All 200 units share this one set. From here it lives by what setResource kept, not by the
    // local reference.
    if (set) set->release();
    for (auto _ : state) {
        // The walking run makes the same collision calls with no volumes added, so their fixed
        // cost is in both runs and drops out of the difference.
        sys.beginFrame();
        units.update();
        sys.update();
        units.sync();
        units.moveAfter();
    }
    // The rate is iterations / 1000 per second, and inverting it gives milliseconds for one
    // iteration: 500 frames in 2 s give 0.25, inverted 4 ms.
    state.counters["ms_per_frame"] = benchmark::Counter(double(state.iterations()) * 1e-3,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["registered"] = double(sys.getSbcObject()->getGeometryNum());
    // sys is declared after units and would be destroyed first, so the units are reset while the
    // collision system still exists.
    units.reset();
}

void BM_GroupOf40(benchmark::State& state) {
    const bool parallel = state.range(0) != 0;
    sMain main;
    main.update();
    main.mDeltaTime = 1.0f;
    uModel* figure = content::makeFigureUnit(true);
    // All 40 slots hold a copy of the same set, so the work is spread evenly over the slots.
    std::vector<std::optional<content::GeoSet>> slots(kGroupSets, fourShapes(uint32_t(state.range(1))));
    rGeometry2Group* res = loadBytes<rGeometry2Group>(content::writeGeometryGroup(slots));
    uGeometry2Group group;
    group.mMultiThread = parallel;
    group.setOwner(figure);
    group.setResource(res);
    if (res) res->release();
    // The figure is moved once, before the timing, and then stands still: the loop times the
    // group's move alone.
    figure->move();
    for (auto _ : state) {
        group.move();
        benchmark::DoNotOptimize(group.getUnit(0));
    }
    state.counters["ms_per_frame"] = benchmark::Counter(double(state.iterations()) * 1e-3,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["parallel_moves"] = double(group.getLastParallelMoves());
    // The group outlives the figure in this function, so its resource is dropped before the figure
    // it follows goes.
    group.setResource(nullptr);
    content::dropFigureUnit(figure);
}

} // namespace

int main(int argc, char** argv) {
    std::printf("processors: %u\n", std::max(1u, std::thread::hardware_concurrency()));
    benchmark::Initialize(&argc, argv);
    bench::MedianReporter reporter("ms_per_frame");
    benchmark::RegisterBenchmark("Figures50/walking", BM_FiguresWithHitVolumes)->Arg(0)->UseRealTime()->Repetitions(3)->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("Figures50/with_200_units", BM_FiguresWithHitVolumes)->Arg(1)->UseRealTime()->Repetitions(3)->ReportAggregatesOnly(true);
    for (const int repeat : {1, 32}) {
        // 4 * 1 and 4 * 32 give the names with 4 and 128 that the printing loop below looks up.
        const std::string shapes = std::to_string(4 * repeat);
        benchmark::RegisterBenchmark(("Group40x" + shapes + "/serial").c_str(), BM_GroupOf40)->Args({0, repeat})->UseRealTime()->Repetitions(3)->ReportAggregatesOnly(true);
        benchmark::RegisterBenchmark(("Group40x" + shapes + "/delay_jobs").c_str(), BM_GroupOf40)->Args({1, repeat})->UseRealTime()->Repetitions(3)->ReportAggregatesOnly(true);
    }
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& m = reporter.medians;
    const double walk = m["Figures50/walking"], with = m["Figures50/with_200_units"];
    const double units = with - walk;
    std::printf("\n200 geometry units of 4 shapes on 50 walking figures: %.3f ms a frame over the walk's %.3f ms "
                "(%.2f %% of 33.3 ms, aim below 2 %%)\n",
                units, walk, units / 33.333 * 100.0);
    // The thread count is asked of a short-lived sMain, since those of the benchmarks are gone by
    // now.
    uint32_t threads = 0;
    {
        sMain main;
        threads = main.getDelayJobThreadNum();
    }
    for (const char* shapes : {"4", "128"}) {
        const std::string name = std::string("Group40x") + shapes;
        const double serial = m[name + "/serial"], par = m[name + "/delay_jobs"];
        // The aim is half of a perfect speed-up: 4 threads should give 2.00. A serial time of 3 ms
        // against 1.5 ms would just meet it.
        std::printf("group of 40 sets of %s shapes: %.3f ms serial, %.3f ms on %u delay-job threads: speed-up %.2f, "
                    "aim %.2f\n",
                    shapes, serial, par, threads, par > 0 ? serial / par : 0.0, 0.5 * threads);
    }
    benchmark::Shutdown();
}
