// The scene manager's local-light selection for 10,000 draw spheres among
// 512 local lights over a large scene, beside a brute-force scan of the
// registry with the same tests and the same writes; and its per-frame
// update (sort and three trees) over 1,024 units.
#include "BenchSupport.h"
#include "SceneRig.h"
#include "content/ShaderWriter.h"
#include "content/SystemShaderTable.h"
#include "engine/collision/KxOverlapTest.h"
#include "engine/environment/uGrassWind.h"
#include "engine/light/uLight.h"
#include "engine/light/uShadow.h"
#include "engine/render/cDraw.h"
#include "engine/render/sRender.h"
#include "engine/scene/rShader2.h"
#include "engine/scene/sScene.h"
#include "engine/scene/sShader2.h"
#include "platform/base/System.h"
#include "platform/gfx/Faults.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

// Both light benchmarks read one World, built in main from a fixed seed and reached through
// gWorld, so they select from identical lights and spheres. Each of their iterations opens a
// frame, runs the selection for every draw sphere and finishes the frame. BM_SceneUpdate builds
// its own scene and units instead. After the run, main looks the medians up by benchmark name and
// turns them into per-draw and per-update times.
constexpr uint32_t kLights = 512;
constexpr uint32_t kDraws = 10000;
constexpr uint32_t kPointHandle = 0xc129348e;

struct World : bench::SceneRig {
    std::vector<uLight*> lights;
    std::vector<sphere> draws;

    World() {
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> xz(-100000.0f, 100000.0f), y(0.0f, 2000.0f), r(500.0f, 2000.0f),
            dr(100.0f, 500.0f);
        for (uint32_t i = 0; i < kLights; ++i) {
            auto* l = new uLight;
            l->setBeFlag(cUnit::BE_ACTIVE);
            l->mAttrWord |= uLight::ATTR_LOCAL;
            // Only 100 values for 512 lights, so equal priorities are certain and the tie order
            // matters.
            l->mPriority = uint16_t(rng() % 100);
            l->mShaderHandle = kPointHandle;
            const float x = xz(rng), yy = y(rng), z = xz(rng), rad = r(rng);
            l->mBoundingSphere = {{x, yy, z}, rad};
            // The box just encloses the sphere: centre 1000 and radius 500 span 500 to 1500 on
            // that axis.
            l->mVolume = {{x - rad, yy - rad, z - rad, 0}, {x + rad, yy + rad, z + rad, 0}};
            lights.push_back(l);
        }
        // Braced initialisers are evaluated left to right, which keeps the random sequence, and so
        // the scene, fixed.
        for (uint32_t i = 0; i < kDraws; ++i) draws.push_back({{xz(rng), y(rng), xz(rng)}, dr(rng)});
        scene->update();
    }
    ~World() {
        // This body runs before the base SceneRig is destroyed, so the lights go while the scene
        // still exists.
        for (uLight* l : lights) delete l;
    }
};

// Not owned: it points at main's local World and is valid only while the benchmarks run.
World* gWorld = nullptr;

void BM_SetupLocalLights(benchmark::State& state) {
    World& w = *gWorld;
    for (auto _ : state) {
        cDraw& d = w.begin();
        for (const sphere& s : w.draws) w.scene->setupLocalLights(&d, 1, 8, s);
        d.finish();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kDraws);
}

// The same selection without the tree: every local light of the registry
// is tested, then the same insertion, ordering and writes.
void bruteForce(sScene& scene, cDraw& d, const sphere& s) {
    // Holds at most eight lights, highest priority first.
    uLight* list[8];
    uint32_t n = 0;
    const sScene::KindRun& run = scene.getKind(sScene::kLocalLight);
    for (uint32_t i = run.mFirst; i < run.mFirst + run.mCount; ++i) {
        auto* u = static_cast<uLight*>(scene.getUnit(i));
        // The mask keeps the shift below 32; view 3 tests bit 3. The sphere test comes last, so it
        // runs only for lights that pass the rest.
        if (!(u->mGroup & 1) || !((u->getDrawView() >> (d.mS.mView & 0x1F)) & 1) || !u->isDrawable() ||
            !u->mShaderHandle || !testSphereSphere(u->mBoundingSphere, s))
            continue;
        // Passing over equal priorities puts a newcomer behind them, so ties keep registry order:
        // 50 into 90, 50, 20 lands at index 2.
        uint32_t at = 0;
        while (at < n && list[at]->mPriority >= u->mPriority) ++at;
        if (at == n) {
            if (n < 8) list[n++] = u;
            continue;
        }
        // In a full list the shift overwrites slot 7, the lowest priority; inserting at 2 moves
        // entries 2 to 6 into 3 to 7.
        const uint32_t last = n < 8 ? n : 7;
        for (uint32_t j = last; j > at; --j) list[j] = list[j - 1];
        list[at] = u;
        if (n < 8) ++n;
    }
    // Reorders the chosen lights by shader index. Shifting the entries between, rather than
    // swapping, keeps equal indices in priority order: 3a, 3b, 1 becomes 1, 3a, 3b, where a swap
    // would give 1, 3b, 3a.
    for (uint32_t i = 0; i + 1 < n; ++i) {
        uint32_t m = i;
        for (uint32_t j = i + 1; j < n; ++j)
            if (shaderIndex(list[j]->mShaderHandle) < shaderIndex(list[m]->mShaderHandle)) m = j;
        if (m != i) {
            uLight* t = list[m];
            for (uint32_t j = m; j > i; --j) list[j] = list[j - 1];
            list[i] = t;
        }
    }
    // Pairs of first and last slot, where 8 means no first slot yet. Three lights make the first
    // pair 0, 2; none leave it at 8, 0. The other two pairs stay empty.
    float range[6] = {8, 0, 8, 0, 8, 0};
    for (uint32_t i = 0; i < n; ++i) {
        list[i]->setLightStates(&d, i);
        if (range[0] == 8.0f) range[0] = float(i);
        range[1] = float(i);
    }
    if (auto* b = static_cast<float*>(d.writeBlock(634))) std::memcpy(b, range, sizeof range);
    // The draws of a frame share one context, so slots this draw leaves unused must be reset or an
    // earlier draw's lights would remain. With n = 5, slots 5 to 7 reset selections 1150 to 1152
    // and 1158 to 1160.
    for (uint32_t i = n; i < 8; ++i) {
        d.selectDefault(1145 + i, 1161);
        d.selectDefault(1153 + i, 1161);
        d.setEntry(765 + i, nullptr, 0);
        d.setEntry(773 + i, nullptr, 0);
    }
}

void BM_BruteForceLights(benchmark::State& state) {
    World& w = *gWorld;
    for (auto _ : state) {
        cDraw& d = w.begin();
        for (const sphere& s : w.draws) bruteForce(*w.scene, d, s);
        d.finish();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kDraws);
}

// 1,024 units: 640 local lights, 192 shadow regions, 192 point winds.
void BM_SceneUpdate(benchmark::State& state) {
    std::unique_ptr<sScene> scene = std::make_unique<sScene>();
    std::vector<cUnit*> units;
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> xz(-100000.0f, 100000.0f), r(200.0f, 3000.0f);
    for (uint32_t i = 0; i < 1024; ++i) {
        const float x = xz(rng), z = xz(rng), rad = r(rng);
        const aabb box{{x - rad, -rad, z - rad, 0}, {x + rad, rad, z + rad, 0}};
        cUnit* u;
        if (i < 640) {
            auto* l = new uLight;
            l->mAttrWord |= uLight::ATTR_LOCAL;
            l->mPriority = uint16_t(rng() % 300);
            l->mVolume = box;
            u = l;
        } else if (i < 832) {
            auto* s = new uShadowRegion;
            s->mBox = box;
            u = s;
        } else {
            auto* g = new uGrassWindPoint;
            g->mPoint = {x, 0, z, 0};
            g->mAttenuation = rad;
            // Called once the point and radius are set; this kind is not given the box.
            g->place();
            u = g;
        }
        u->setBeFlag(cUnit::BE_ACTIVE);
        units.push_back(u);
    }
    for (auto _ : state) scene->update();
    // The units are deleted before the local scene, which lives until the function returns.
    for (cUnit* u : units) delete u;
}

BENCHMARK(BM_SetupLocalLights)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BruteForceLights)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
// main prints this median as microseconds without conversion, so the unit here and the printed
// text must change together.
BENCHMARK(BM_SceneUpdate)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    const uint32_t processors = plat::processorCount();
    plat::gfx::setDiscardFill(true);
    World world;
    gWorld = &world;
    benchmark::Initialize(&argc, argv);
    bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Medians in each benchmark's unit: milliseconds per 10,000 draws, microseconds per update.
    const double ours = reporter.medians["BM_SetupLocalLights"], ref = reporter.medians["BM_BruteForceLights"];
    const double update = reporter.medians["BM_SceneUpdate"];
    // Milliseconds per pass times 1000 over 10,000 draws: 5 ms gives 0.5 us per draw. The ratio
    // prints as 0 when there is no positive time to divide by.
    std::printf("\nsetupLocalLights, %u draws among %u local lights, %u processors: %.3f us per draw; brute-force "
                "scan %.3f us per draw; ratio %.2f (brute force / ours)\n",
                kDraws, kLights, processors, ours * 1000.0 / kDraws, ref * 1000.0 / kDraws, ours > 0 ? ref / ours : 0.0);
    std::printf("sScene::update over 1024 units: %.1f us per update\n", update);
    gWorld = nullptr;
    return 0;
}
