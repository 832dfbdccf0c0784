// The static world's per-frame work: skinned bodies (8 units of 20,000
// vertices, parts of 1,200 triangles) with their stages as jobs beside the
// same units run on one thread, and 1,000 moving parts a frame through the
// queues (queue, apply, swept boxes, trees) beside the same moves applied
// at once, as a share of the 33.3 ms frame.
#include "content/FigureUnit.h"
#include "content/SbcWriter.h"
#include "engine/app/sMain.h"
#include "engine/collision/rCollision.h"
#include "engine/collision/rDynamicSbc.h"
#include "engine/collision/sCollisionSbc.h"
#include "engine/collision/sCollisionSkin.h"
#include "engine/collision/uDynamicSbc.h"
#include "engine/core/KxStream.h"
#include "engine/core/KxDataReader.h"
#include "engine/model/uModel.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>

namespace {

// Each body has 12 x 1,200 = 14,400 triangles, and 20,000 vertices still fit the 16-bit triangle
// indices.
constexpr uint32_t kUnits = 8, kVertices = 20000, kPartTriangles = 1200, kParts = 12, kMovingParts = 1000;

content::DscMesh bigMesh() {
    content::DscMesh m;
    m.attributes = {1};
    // Skin matrices for the hips, spine and both thighs of the figure.
    const uint8_t joints[4] = {0, 1, 10, 20};
    // The last row moves a point down by 100, which brings the vertices, made around y = 100, back
    // around the origin. jointTable maps the joint's number to its matrix: joint 10 uses matrix 2.
    for (uint32_t j = 0; j < 4; ++j) {
        m.bindMatrices.push_back({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -100, 0, 1});
        m.jointTable[joints[j]] = uint8_t(j);
    }
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-30.0f, 30.0f);
    for (uint32_t i = 0; i < kVertices; ++i) {
        content::DscVertex v;
        v.position = {u(rng), 100.0f + u(rng), u(rng)};
        // The two weights add up to 255, and the two matrices always differ: vertex 3 blends
        // matrices 3 and 0.
        v.weight[0] = 160, v.weight[1] = 95;
        v.matrix[0] = uint8_t(i % 4), v.matrix[1] = uint8_t((i + 1) % 4);
        m.vertices.push_back(v);
    }
    for (uint32_t t = 0; t < kParts * kPartTriangles; ++t) {
        // Steps through separate vertex triples and wraps at 19,998, which keeps a + 2 inside the
        // vertex array. Triangle 6,666 therefore uses the same vertices as triangle 0.
        const uint32_t a = (t * 3) % (kVertices - 2);
        m.triangles.push_back({{uint16_t(a), uint16_t(a + 1), uint16_t(a + 2)}});
    }
    for (uint32_t p = 0; p < kParts; ++p) {
        content::DscPart part;
        part.id = p;
        // Parts own consecutive runs of triangles: part 2 has 2,400 to 3,599.
        for (uint32_t t = 0; t < kPartTriangles; ++t) part.triangles.push_back(p * kPartTriangles + t);
        m.parts.push_back(part);
    }
    return m;
}

// Eight units that share one owner and one mesh. sys is declared first, so it is built before the
// units and destroyed after them.
struct SkinRig {
    sCollision sys;
    uModel* owner = content::makeFigureUnit(true);
    rDynamicSbc* mesh = content::loadDsc(bigMesh());
    std::unique_ptr<uDynamicSbc> units[kUnits];
    SkinRig() {
        for (auto& u : units) {
            u = std::make_unique<uDynamicSbc>();
            u->setOwner(owner, mesh);
        }
    }
    ~SkinRig() {
        // The units were given pointers to the mesh and the owner, so they go before either is let
        // go.
        for (auto& u : units) u.reset();
        if (mesh) mesh->release();
        content::dropFigureUnit(owner);
    }
};

void BM_SkinnedBodies(benchmark::State& state) {
    const bool jobs = state.range(0) != 0;
    sMain main;
    // An empty job is run before the timed loop, so the first use of the job system is not counted
    // as skinning work.
    main.addJob(nullptr, +[](void*, uint32_t) {}, 0);
    main.runJobs(sMain::JOB_VALUE);
    SkinRig rig;
    for (auto _ : state) {
        // The figure moves in both variants, so its cost is part of both times.
        rig.owner->move();
        if (jobs) {
            rig.sys.getSkinMesh()->update();
        } else {
            for (auto& u : rig.units) {
                // The direct call must stay on this thread to serve as the baseline for the jobs.
                u->mFlgMultiThread = false;
                u->runStages(1, 1, 1, 0);
            }
        }
        benchmark::DoNotOptimize(rig.units[0]->getBoundingAABB());
    }
    // The inverted rate is elapsed seconds divided by iterations / 1,000, which is milliseconds
    // per iteration: 200 frames in one second give 0.2, inverted to 5 ms.
    state.counters["ms_per_frame"] = benchmark::Counter(double(state.iterations()) * 1e-3,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Lays 1,000 sloping quads out in rows of 40, 2 units wide and 4 apart, so neighbours don't touch:
// part 85 starts at x = 20, z = 8. The caller has to release the mesh.
rCollision* partsMesh() {
    content::SbcModel m;
    for (uint32_t p = 0; p < kMovingParts; ++p) {
        content::SbcPart part;
        part.partId = p;
        const float x = 4.0f * float(p % 40), z = 4.0f * float(p / 40);
        part.vertices = {{x, 0, z}, {x + 2, 0, z}, {x, 1, z + 2}, {x + 2, 1, z + 2}};
        part.triangles = {{{0, 2, 1}, 0}, {{1, 2, 3}, 0}};
        m.parts.push_back(part);
    }
    m.materials.resize(1);
    m.leafBlocks = {0, 1};
    m.partBlock = {0, 1};
    std::vector<uint8_t> bytes = content::writeSbc(m);
    KxMemoryStream s(bytes.data(), uint32_t(bytes.size()), KxMemoryStream::FLAG_READ);
    KxDataReader reader(&s, 4096);
    auto* r = new rCollision;
    r->loadData(reader);
    return r;
}

void BM_MovingParts(benchmark::State& state) {
    const bool queued = state.range(0) != 0;
    sMain main;
    sCollision sys;
    rCollision* mesh = partsMesh();
    // Stays at kNoSbc until the queued registration is carried out, so the update below must come
    // before the loop that moves parts by this index.
    uint32_t index = sCollision::kNoSbc;
    sys.queueSbcRegist(mesh, &index, 0xFFFFFFFFu, 0);
    sys.update();
    uint32_t frame = 0;
    for (auto _ : state) {
        ++frame;
        sys.beginFrame();
        for (uint32_t p = 0; p < kMovingParts; ++p) {
            matrix44 m = kIdentityMatrix;
            // Heights cycle through 0 to 7 and differ from one frame to the next for each part, so
            // no move repeats the last position: part 7 is at 0 in frame 1 and at 1 in frame 2.
            m.m[3][1] = float((frame + p) % 8);
            if (queued) sys.queueSbcPartMove(index, p, m, 0);
            else sys.moveSbcPart(index, p, &m, 0);
        }
        // Runs in both variants, so they differ only in how the moves are handed over.
        sys.update();
    }
    state.counters["ms_per_frame"] = benchmark::Counter(double(state.iterations()) * 1e-3,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    // The registration is dropped while the mesh is still held; only then does the mesh's own
    // reference go.
    sys.forceReleaseAllSbc();
    mesh->release();
}

} // namespace

int main(int argc, char** argv) {
    std::printf("processors: %u\n", std::max(1u, std::thread::hardware_concurrency()));
    benchmark::Initialize(&argc, argv);
    bench::MedianReporter reporter("ms_per_frame");
    // Real time is asked for because work done on job threads would not show in the main thread's
    // processor time.
    benchmark::RegisterBenchmark("Skin8x20000/one_thread", BM_SkinnedBodies)->Arg(0)->UseRealTime()->Repetitions(3)->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("Skin8x20000/job_threads", BM_SkinnedBodies)->Arg(1)->UseRealTime()->Repetitions(3)->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("Parts1000/immediate", BM_MovingParts)->Arg(0)->UseRealTime()->Repetitions(3)->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("Parts1000/queued", BM_MovingParts)->Arg(1)->UseRealTime()->Repetitions(3)->ReportAggregatesOnly(true);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& m = reporter.medians;
    const double one = m["Skin8x20000/one_thread"], many = m["Skin8x20000/job_threads"];
    double threads = 0;
    {
        // A short-lived sMain, made just to read the thread count after one round of jobs, and
        // gone at the end of the block.
        sMain main;
        main.addJob(nullptr, +[](void*, uint32_t) {}, 0);
        main.runJobs(sMain::JOB_VALUE);
        threads = main.getActiveJobThreadCount();
    }
    // 160,000 vertices a frame, so a frame of 4 ms would print as 40,000 vertices/ms.
    const double vertices = double(kUnits) * kVertices;
    std::printf("\nskinned bodies, 8 x 20,000 vertices: %.3f ms a frame on one thread (%.0f vertices/ms), "
                "%.3f ms on %.0f job threads (%.0f vertices/ms): speed-up %.2f, aim %.2f\n",
                one, one > 0 ? vertices / one : 0.0, many, threads, many > 0 ? vertices / many : 0.0,
                many > 0 ? one / many : 0.0, 0.6 * threads);
    // The 3 % aim comes to about 1 ms of the frame for the queued moves.
    const double queued = m["Parts1000/queued"], now = m["Parts1000/immediate"];
    std::printf("1,000 moving parts a frame: %.3f ms queued (%.2f %% of 33.3 ms, aim below 3 %%), "
                "%.3f ms applied at once (queues cost %.2f x)\n",
                queued, queued / 33.333 * 100.0, now, now > 0 ? queued / now : 0.0);
    benchmark::Shutdown();
}
