// One grass unit's move and draw recording over 64 clusters, with four
// marks and the scene's winds, against the walk of the same cluster tree
// alone (its frustum and distance tests, no recording), measured in the
// same run. Prints ours / the walk.
#include "BenchSupport.h"
#include "SceneRig.h"
#include "content/GrsWriter.h"
#include "engine/app/sMain.h"
#include "engine/core/KxStream.h"
#include "engine/environment/rGrass.h"
#include "engine/environment/sGrass.h"
#include "engine/environment/uGrass.h"
#include "engine/environment/uGrassMark.h"
#include "engine/environment/uWind.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

struct GrassWorld : bench::SceneRig {
    sMain main;
    std::unique_ptr<sGrass> grass;
    rGrass* resource = nullptr;
    std::unique_ptr<uGrass> unit;
    std::vector<std::unique_ptr<uGrassMarkPoint>> marks;
    uWind wind;
    matrix44 view, proj;

    GrassWorld() {
        main.mFps = 30.0f;
        grass = std::make_unique<sGrass>();
        content::grs::FieldPlan plan;
        plan.cellsPerSide = 8;
        plan.bladesPerCluster = 300;
        const std::vector<uint8_t> bytes = content::grs::write(content::grs::field(plan));
        resource = new rGrass;
        KxMemoryStream in(const_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size()), KxMemoryStream::FLAG_READ);
        if (!resource->load(&in)) std::abort();
        unit = std::make_unique<uGrass>(resource);
        wind.setBeFlag(cUnit::BE_ACTIVE);
        unit->mpWind = &wind;
        for (int i = 0; i < 4; ++i) {
            marks.emplace_back(new uGrassMarkPoint(float(200 * i - 300), 0.0f, 0.0f, 150.0f));
            marks.back()->setBeFlag(cUnit::BE_ACTIVE);
            marks.back()->mUnitFlags |= cUnit::FLAG_DRAW | cUnit::FLAG_DISP;
            marks.back()->moveAfter();
        }
        view.setLookAtRH({0, 600, -1800, 0}, {0, 0, 0, 0}, {0, 1, 0, 0});
        proj.setPerspectiveFovRH(10.0f, 100000.0f, 1.0f, 16.0f / 9.0f);
    }
    ~GrassWorld() {
        marks.clear();
        unit.reset();
        resource->release();
        grass.reset();
    }
    cDraw& look() {
        cDraw& d = begin();
        d.setCamera(&view.m[0][0], &proj.m[0][0], {0, 0, 1920, 1080}, 100.0f);
        d.mGroupMask = 1;
        return d;
    }
};

GrassWorld* gWorld = nullptr;

void BM_GrassMoveAndDraw(benchmark::State& state) {
    GrassWorld& w = *gWorld;
    for (auto _ : state) {
        w.unit->move();
        cDraw& d = w.look();
        w.unit->draw(&d);
        benchmark::DoNotOptimize(d.finish());
    }
}
BENCHMARK(BM_GrassMoveAndDraw)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

// The reference: the same depth-first walk with the same node tests.
void BM_ClusterTreeWalk(benchmark::State& state) {
    GrassWorld& w = *gWorld;
    const float* cam = nullptr;
    for (auto _ : state) {
        cDraw& d = w.look();
        cam = d.getCameraPosition();
        const rGrass::cClusterTree::Node* stack[128];
        uint32_t top = 0, seen = 0;
        stack[top++] = w.resource->getTree().getRoot();
        while (top) {
            const rGrass::cClusterTree::Node* n = stack[--top];
            const aabb& b = n->mpBox->mAABB;
            const float box[8] = {b.minpos.x, b.minpos.y, b.minpos.z, 0, b.maxpos.x, b.maxpos.y, b.maxpos.z, 0};
            const float cx = (box[0] + box[4]) * 0.5f - cam[0], cz = (box[2] + box[6]) * 0.5f - cam[2];
            if (std::sqrt(cx * cx + cz * cz) > 300000.0f || !d.isAABBInFrustum(box)) continue;
            if (n->mpBox->mpData) ++seen;
            if (n->mpFirst) stack[top++] = n->mpFirst;
            if (n->mpSecond) stack[top++] = n->mpSecond;
        }
        benchmark::DoNotOptimize(seen);
        benchmark::DoNotOptimize(d.finish());
    }
}
BENCHMARK(BM_ClusterTreeWalk)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    GrassWorld world;
    gWorld = &world;
    benchmark::Initialize(&argc, argv);
    bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto a = reporter.medians.find("BM_GrassMoveAndDraw"), b = reporter.medians.find("BM_ClusterTreeWalk");
    if (a != reporter.medians.end() && b != reporter.medians.end() && b->second > 0)
        std::printf("one grass unit's move and draw recording, 64 clusters (us): ours %.3f, the tree walk alone %.3f, "
                    "ours / walk %.2f (aim: ours under 500 us; %u processors)\n",
                    a->second, b->second, a->second / b->second, std::thread::hardware_concurrency());
    gWorld = nullptr;
    return 0;
}
