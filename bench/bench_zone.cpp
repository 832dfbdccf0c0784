// The zone query beside a plain loop over a flat array of the same shapes
// (inside test, best priority, first matching contents): one "Effect"
// layout of 1, 16 and 256 zones of mixed kinds at random places; then one
// frame of particles, 4096 queries, on one thread and on all of them.
#include "engine/core/KxVectorOps.h"
#include "engine/world/zone/nZoneShape.h"
#include "engine/world/zone/sZone.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace {

using kxv::make;

// One zone as the plain loop sees it. The pointers are borrowed from the layout's elements, so
// both searches test the very same shape and contents objects.
struct Flat {
    const nZone::ShapeInfoBase* shape;
    int32_t priority;
    const cZoneContents* contents;
};

// Allocates one of five shape kinds at the given place and hands the pointer to the caller. The
// box, sphere and capsule draw their sizes from the generator; the cone and area keep the extents
// their constructors give them.
nZone::ShapeInfoBase* randomShape(std::mt19937& g, const vector3& at) {
    std::uniform_real_distribution<float> size(20.0f, 120.0f);
    switch (g() % 5) {
    case 0: {
        auto* s = new nZone::ShapeInfoAABB;
        const float h = size(g);
        // h is half the side, so boxes measure from 40 to 240 units across.
        s->mAABB = {kxv::sub(at, make(h, h, h)), kxv::add(at, make(h, h, h))};
        return s;
    }
    case 1: {
        auto* s = new nZone::ShapeInfoSphere;
        s->mSphere = {{at.x, at.y, at.z}, size(g)};
        return s;
    }
    case 2: {
        auto* s = new nZone::ShapeInfoCapsule;
        // Braced initialisers are evaluated left to right, so the length along x is drawn first
        // and the radius second. Halving gives radii from 10 to 60.
        s->mCapsule = {at, kxv::add(at, make(size(g), 0, 0)), size(g) / 2};
        return s;
    }
    case 3: {
        auto* s = new nZone::ShapeInfoCone;
        s->mPos = at;
        return s;
    }
    default: {
        auto* s = new nZone::ShapeInfoArea;
        s->setCenterPos(at);
        return s;
    }
    }
}

struct Scene {
    std::unique_ptr<sZone> zone{new sZone};
    std::vector<Flat> flat;
    std::vector<vector3> points;
    // The generator is seeded with the zone count, so both benchmarks get identical zones and
    // query points for the same argument.
    explicit Scene(uint32_t zones) {
        std::mt19937 g(zones);
        std::uniform_real_distribution<float> place(-1000.0f, 1000.0f);
        auto* layout = new cZoneLayout;
        layout->mCategoryName = "Effect";
        layout->resizeElements(zones);
        for (uint32_t i = 0; i < zones; ++i) {
            nZone::cLayoutElement* e = layout->getElement(i);
            // The y coordinate is divided by 4, which spreads zones and points over a slab 2000 by
            // 500 by 2000 units.
            e->mShape.setShapeInfo(randomShape(g, make(place(g), place(g) / 4, place(g))));
            e->mPriority = int32_t(g() % 1024);
            auto* list = new nZone::cContentsPool::cContentsList;
            list->mZoneContentsArray.add(new cZCEffectColorIntensity);
            e->mpContentsPool = &layout->mContentsPool;
            // The pool and the ID that add returns are both set before getContents(0) is called
            // for the flat copy on the next line.
            e->setContentsPoolID(int32_t(layout->mContentsPool.mContentsListArray.add(list)));
            flat.push_back({e->mShape.mpShapeInfo, e->mPriority, e->getContents(0)});
        }
        zone->mZoneLayoutArray.add(layout);
        for (int i = 0; i < 4096; ++i) points.push_back(make(place(g), place(g) / 4, place(g)));
    }
};

// The strict comparison keeps the earlier zone on a tie: with priorities 5, 9, 9 all containing
// the point, the second zone wins. The contents type is checked only for the winner, so a winner
// of another type gives null instead of falling back to a lower priority.
const cZoneContents* plainLoop(const std::vector<Flat>& flat, const vector3& p) {
    const Flat* best = nullptr;
    for (const Flat& f : flat)
        if (f.shape->isInside(p) && (!best || f.priority > best->priority)) best = &f;
    if (!best || !best->contents || best->contents->getDTI() != &cZCEffectColorIntensity::DTI) return nullptr;
    return best->contents;
}

// The scene is built outside the timed loop. Masking with 4095 works because there are 4096
// points, a power of two: query 4097 uses point 1 again.
void BM_FindContents(benchmark::State& state) {
    Scene s(uint32_t(state.range(0)));
    size_t i = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(s.zone->findContents("Effect", &cZCEffectColorIntensity::DTI, s.points[i++ & 4095]));
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_PlainLoop(benchmark::State& state) {
    Scene s(uint32_t(state.range(0)));
    size_t i = 0;
    for (auto _ : state) benchmark::DoNotOptimize(plainLoop(s.flat, s.points[i++ & 4095]));
    // One item is one query, so the items per second of the two benchmarks compare directly.
    state.SetItemsProcessed(int64_t(state.iterations()));
}

BENCHMARK(BM_FindContents)->Arg(1)->Arg(16)->Arg(256);
BENCHMARK(BM_PlainLoop)->Arg(1)->Arg(16)->Arg(256);

// One frame's 4096 queries split over n threads: the microseconds of the
// slowest, best of 20 frames.
double frameMicros(const Scene& s, unsigned threads) {
    double best = 1e30;
    for (int round = 0; round < 20; ++round) {
        // The clock starts before the threads are created and stops after the last join, so
        // starting and joining them counts towards the frame.
        const auto t0 = std::chrono::steady_clock::now();
        std::vector<std::thread> pool;
        // Each thread takes every threads-th point: of four, thread 1 does points 1, 5, 9 and so
        // on, 1024 in total. t is captured by value because the loop changes it; the references
        // stay valid since the threads are joined within the round.
        for (unsigned t = 0; t < threads; ++t)
            pool.emplace_back([&, t] {
                for (size_t i = t; i < s.points.size(); i += threads)
                    benchmark::DoNotOptimize(s.zone->findContents("Effect", &cZCEffectColorIntensity::DTI, s.points[i]));
            });
        for (std::thread& th : pool) th.join();
        const double us = std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
        // The minimum leaves out rounds that were disturbed by other work on the machine.
        if (us < best) best = us;
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    // hardware_concurrency may return 0 when the count is unknown; one thread is used then.
    const unsigned all = std::thread::hardware_concurrency() ? std::thread::hardware_concurrency() : 1;
    for (uint32_t zones : {16u, 256u}) {
        Scene s(zones);
        std::printf("bench_zone: 4096 queries over %u zones: %.0f us on 1 thread, %.0f us on %u (aim under 500)\n", zones,
                    frameMicros(s, 1), frameMicros(s, all), all);
    }
    return 0;
}
