// Static-world queries over a registered terrain mesh of 1,000, 10,000 and
// 100,000 triangles: vertical segment probes of length 50 beside a loop of
// the one-sided segment-triangle test over every triangle, sphere casts
// (radius 2, 10 down) beside a loop of the mesh-triangle sweep; and chains
// that fill a candidate list once and cast a sphere per node, as jobs on
// min(16, processors) threads beside the same work on one.
#include "content/SbcWriter.h"
#include "engine/app/sMain.h"
#include "engine/collision/KxGeometryUtil.h"
#include "engine/collision/KxMeshSweep.h"
#include "engine/collision/rCollision.h"
#include "engine/collision/sCollisionQuery.h"
#include "engine/collision/sCollisionSbc.h"
#include "engine/core/KxDataReader.h"
#include "engine/core/KxStream.h"
#include "platform/base/TestClock.h"

#include "BenchSupport.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <thread>

namespace {

// Cells are 4 units wide, so a world's extent is its cell count times 4: 22 cells give 88 units.
constexpr float kCell = 4.0f;

// The two waves add up to heights between -5 and 5. The probe start at y 25, the 50-unit drop and
// the chain boxes below all rely on that range.
float terrainHeight(float x, float z) { return 3.0f * std::sin(x * 0.05f) + 2.0f * std::cos(z * 0.07f); }

// A square terrain of about n triangles, two per cell, in bands of rows
// (a part holds at most 65,535 triangles).
content::SbcModel terrain(uint32_t n, uint32_t* side) {
    // The root is cut to a whole number, so a world comes out slightly under n: 1,000 gives 22
    // cells and 968 triangles, 100,000 gives 223 cells and 99,458.
    const uint32_t cells = uint32_t(std::sqrt(double(n) / 2.0));
    *side = cells;
    // For 223 cells a row has 446 triangles, so a part takes 134 rows, or 59,764 triangles, and
    // the other 89 rows go into a second part.
    const uint32_t rowsPerPart = std::max(1u, 60000u / (2 * cells));
    content::SbcModel m;
    for (uint32_t z0 = 0; z0 < cells; z0 += rowsPerPart) {
        const uint32_t z1 = std::min(cells, z0 + rowsPerPart);
        content::SbcPart p;
        p.partId = z0;
        // The upper bound is inclusive: n rows of cells need n + 1 rows of vertices. The last
        // vertex row of one band is written again as the first of the next, because triangle
        // indices count from the start of their own part.
        for (uint32_t z = z0; z <= z1; ++z)
            for (uint32_t x = 0; x <= cells; ++x)
                p.vertices.push_back({float(x) * kCell, terrainHeight(float(x) * kCell, float(z) * kCell), float(z) * kCell});
        for (uint32_t z = 0; z < z1 - z0; ++z)
            for (uint32_t x = 0; x < cells; ++x) {
                // a and b lie on the near edge of the cell, c and d on the far one. Both triangles
                // are wound so that (second - first) x (third - first) points up, towards the
                // probes that come down on them.
                const uint32_t a = x + z * (cells + 1), b = a + 1, c = a + cells + 1, d = c + 1;
                p.triangles.push_back({{a, c, b}, 0});
                p.triangles.push_back({{b, c, d}, 0});
            }
        m.parts.push_back(p);
    }
    m.materials.resize(1);
    m.materials[0].attribute = 1;
    m.leafBlocks = {0, 1};
    m.partBlock = {0, 1};
    return m;
}

// Holds the registered mesh for the queries and a flat copy of its triangles for the reference
// loops. main is declared before sys, so the collision system is destroyed first.
struct QueryBenchWorld {
    std::unique_ptr<sMain> main;
    std::unique_ptr<sCollision> sys;
    std::vector<triangle> tris;
    std::vector<vector3> normals;
    float extent = 0.0f;
    explicit QueryBenchWorld(uint32_t n) {
        main = std::make_unique<sMain>();
        main->update();
        sys = std::make_unique<sCollision>();
        uint32_t side = 0;
        const content::SbcModel model = terrain(n, &side);
        extent = float(side) * kCell;
        std::vector<uint8_t> bytes = content::writeSbc(model);
        // May move the buffer, so it has to come before the stream takes bytes.data().
        bytes.reserve(bytes.size() + 1);
        KxMemoryStream s(bytes.data(), uint32_t(bytes.size()), KxMemoryStream::FLAG_READ);
        KxDataReader reader(&s, 4096);
        auto* r = new rCollision;
        if (!r->loadData(reader)) std::abort();
        uint32_t index = 0;
        // The registration is only queued here, with the address of index, so the frame is run
        // while index is still in scope and before a query can be made.
        sys->queueSbcRegist(r, &index, 0xFFFFFFFFu, 0);
        sys->beginFrame();
        sys->update();
        for (uint32_t part = 0; part < r->getPartsNum(); ++part) {
            const rCollision::PartsInfo* pi = r->getPart(part);
            // A part stores only where its polygons begin. Its end is the start of the next part,
            // or the mesh's polygon total for the last one.
            const uint32_t end = part + 1 < r->getPartsNum() ? r->getPart(part + 1)->firstPolygon : r->mHeader.polygonNum;
            const vector3* v = r->mpVertices + pi->firstVertex;
            for (uint32_t i = pi->firstPolygon; i < end; ++i) {
                const rCollision::Polygon& poly = r->mpPolygons[i];
                // Polygon indices are relative to the part's first vertex, hence v. tris and
                // normals grow together, since the loops read both with one index.
                tris.push_back({v[poly.vertex[0]], v[poly.vertex[1]], v[poly.vertex[2]]});
                normals.push_back({poly.normal.x, poly.normal.y, poly.normal.z, 0.0f});
            }
        }
        r->release();
    }
};

// Keeps one world at a time. The old one is reset before the new one is constructed, so two sMain
// and sCollision pairs don't exist together. A reference returned earlier dangles once another
// size is asked for.
QueryBenchWorld& worldOf(uint32_t n) {
    static std::unique_ptr<QueryBenchWorld> w;
    static uint32_t built = 0;
    if (built != n) {
        w.reset();
        w = std::make_unique<QueryBenchWorld>(n);
        built = n;
    }
    return *w;
}

// Stays half a unit inside the terrain's edges and starts 20 above its highest possible point. The
// braces fix the order of the two draws, x before z.
vector3 probe(std::mt19937& rng, float extent) {
    std::uniform_real_distribution<float> u(0.5f, extent - 0.5f);
    return {u(rng), 25.0f, u(rng), 0.0f};
}

// Argument 0 is the world's size, argument 1 picks the loop. The generator is seeded afresh on
// each call, so query and loop meet the same sequence of probes.
void BM_Segment(benchmark::State& state) {
    QueryBenchWorld& w = worldOf(uint32_t(state.range(0)));
    const bool reference = state.range(1) != 0;
    std::mt19937 rng(7);
    const sCollision::ScrColParam& p = sCollision::getDefaultParam();
    uint32_t hits = 0;
    for (auto _ : state) {
        const vector3 s = probe(rng, w.extent), d = {0.0f, -50.0f, 0.0f, 0.0f};
        if (reference) {
            // best is handed to the next test as well as compared with its result. If it is still
            // FLT_MAX after the last triangle, the probe counts as a miss.
            float best = FLT_MAX;
            for (size_t i = 0; i < w.tris.size(); ++i) {
                const float r = sCollision::QueryTests::segmentTriangleRatio(s, d, w.tris[i].p0, w.tris[i].p1,
                                                                             w.tris[i].p2, w.normals[i], false, false, best);
                if (r < best) best = r;
            }
            hits += best != FLT_MAX;
        } else {
            hits += w.sys->castSegment(linesegment(s, {s.x, s.y - 50.0f, s.z, 0.0f}), false, nullptr, p) != 0;
        }
    }
    benchmark::DoNotOptimize(hits);
    // One item is one cast, which makes the reported item rate casts per second.
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_Sphere(benchmark::State& state) {
    QueryBenchWorld& w = worldOf(uint32_t(state.range(0)));
    const bool reference = state.range(1) != 0;
    std::mt19937 rng(9);
    const sCollision::ScrColParam& p = sCollision::getDefaultParam();
    uint32_t hits = 0;
    for (auto _ : state) {
        vector3 s = probe(rng, w.extent);
        // With radius 2, the ball's lowest point starts 6 above the ground under its centre. After
        // the drop of 10 the centre is 2 below that ground, so the path has to cross the surface.
        s.y = terrainHeight(s.x, s.z) + 8.0f;
        const vector3 move = {0.0f, -10.0f, 0.0f, 0.0f};
        if (reference) {
            float best = FLT_MAX;
            const sphere ball = {{s.x, s.y, s.z}, 2.0f};
            for (size_t i = 0; i < w.tris.size(); ++i) {
                // A fresh record per triangle keeps an earlier hit's distance out of this sweep;
                // the nearest distance is carried in best alone.
                KxHitInfo h = freshHitInfo();
                if (sweepSphereMeshTriangle(ball, w.tris[i], w.normals[i], move, &h, true, true, true) && h.mRayDist < best)
                    best = h.mRayDist;
            }
            hits += best != FLT_MAX;
        } else {
            // Here the ball is centred on the origin and the two points carry its position, end
            // first and start second. The loop above places the ball at s and passes the move
            // instead.
            vector3 end = {s.x, s.y - 10.0f, s.z, 0.0f};
            hits += w.sys->castSphereWorld(end, s, {{0, 0, 0}, 2.0f}, nullptr, p) != 0;
        }
    }
    benchmark::DoNotOptimize(hits);
    state.SetItemsProcessed(int64_t(state.iterations()));
}

// ---- chains ----

constexpr uint32_t kChains = 64, kNodes = 24;

// Shared by the jobs of a run, which may add to it from several threads, so both counters are
// atomic.
struct ChainFrame {
    sCollision* sys;
    float extent;
    std::atomic<uint32_t> incomplete{0};
    std::atomic<uint32_t> hits{0};
};

void chainJob(ChainFrame* f, uint32_t chain) {
    // Spreads the chains over an 8 by 8 grid. With an extent of 280, chain 10 is column 2, row 1,
    // at x = 74 and z = 41.
    const float x = 8.0f + float(chain % 8) * (f->extent - 16.0f) / 8.0f, z = 8.0f + float(chain / 8) * (f->extent - 16.0f) / 8.0f;
    sCollision::PoolBuffer list;
    const sCollision::ScrColParam& p = sCollision::getDefaultParam();
    // The box must cover whatever the casts below can touch, as they look only at this list. Along
    // x they reach from x - 5.5 to about x + 5.4, radius included, and in height from -6.5 to 8.5.
    KxGeomAABB box({x - 6.0f, -10.0f, z - 6.0f, 0.0f}, {x + 6.0f, 30.0f, z + 6.0f, 0.0f});
    f->sys->queryGeometry(box, list, p);
    if (list.mFlag) f->incomplete++;
    uint32_t hits = 0;
    for (uint32_t n = 0; n < kNodes; ++n) {
        const float nx = x - 5.0f + 10.0f * float(n) / float(kNodes), nz = z;
        // Starts 3 above the ground and ends 1 below that height, drifting 0.3 along x.
        const vector3 s = {nx, terrainHeight(nx, nz) + 3.0f, nz, 0.0f};
        vector3 end = {nx + 0.3f, s.y - 4.0f, nz, 0.0f};
        hits += f->sys->castSphere(end, s, {{0, 0, 0}, 0.5f}, list, nullptr, p) != 0;
    }
    // Counted locally and added once, so the threads don't contend for the atomic at each node.
    f->hits += hits;
    list.release();
}

// ms per frame of every chain's query and casts.
double chainFrameMs(QueryBenchWorld& w, bool jobs, uint32_t* incomplete) {
    // Counters run on over all 30 frames, so incomplete can reach 30 x 64 = 1,920. The jobs hold a
    // pointer to this local, which must outlive them.
    ChainFrame f;
    f.sys = w.sys.get();
    f.extent = w.extent;
    constexpr int kFrames = 30;
    const auto t0 = std::chrono::steady_clock::now();
    for (int frame = 0; frame < kFrames; ++frame) {
        if (jobs) {
            for (uint32_t c = 0; c < kChains; ++c)
                w.main->addJob(&f, +[](void* o, uint32_t v) { chainJob(static_cast<ChainFrame*>(o), v); }, c);
            w.main->runJobs(sMain::JOB_VALUE);
        } else {
            for (uint32_t c = 0; c < kChains; ++c) chainJob(&f, c);
        }
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    *incomplete = f.incomplete.load();
    return ms / kFrames;
}

} // namespace

int main(int argc, char** argv) {
    const uint32_t processors = std::max(1u, std::thread::hardware_concurrency());
    // Set before the first world, and with it the first sMain, is built.
    plat::setProcessorCountForTest(std::min(16u, processors));
    std::printf("processors: %u, job threads asked: %u\n", processors, std::min(16u, processors));
    benchmark::Initialize(&argc, argv);
    bench::RateReporter rates;
    // Size is the outer loop, so the benchmarks of one size follow each other and share one built
    // world.
    for (int n : {1000, 10000, 100000}) {
        for (int ref : {0, 1}) {
            const std::string tag = std::to_string(n) + (ref ? "/loop" : "/query");
            benchmark::RegisterBenchmark(("Segment/" + tag).c_str(), BM_Segment)->Args({n, ref})->Repetitions(3)->ReportAggregatesOnly(true);
            benchmark::RegisterBenchmark(("Sphere/" + tag).c_str(), BM_Sphere)->Args({n, ref})->Repetitions(3)->ReportAggregatesOnly(true);
        }
    }
    benchmark::RunSpecifiedBenchmarks(&rates);
    auto& r = rates.rates;
    std::printf("\n");
    for (const char* kind : {"Segment", "Sphere"})
        for (int n : {1000, 10000, 100000}) {
            const std::string base = std::string(kind) + "/" + std::to_string(n);
            // The library appends the arguments to the registered name, so the key repeats the
            // size: Segment/1000/query/1000/0.
            const double q = r[base + "/query/" + std::to_string(n) + "/0"], l = r[base + "/loop/" + std::to_string(n) + "/1"];
            std::printf("%s over %d triangles: %.0f casts/s, loop %.0f casts/s, ratio %.1f (aim 100 at 100,000)\n", kind, n, q,
                        l, l > 0 ? q / l : 0.0);
        }
    QueryBenchWorld& w = worldOf(10000);
    // An empty job goes through first, so that the thread count is read, and the timing begun,
    // after the job system has run once.
    w.main->addJob(nullptr, +[](void*, uint32_t) {}, 0);
    w.main->runJobs(sMain::JOB_VALUE);
    const uint32_t threads = std::max(1u, w.main->getActiveJobThreadCount());
    uint32_t lostOne = 0, lostMany = 0;
    // The one-thread run finishes before the job run starts. On 16 threads the printed aim is 0.6
    // x 16 = 9.6.
    const double one = chainFrameMs(w, false, &lostOne), many = chainFrameMs(w, true, &lostMany);
    std::printf("%u chains of %u nodes: %.3f ms a frame on one thread (%.1f %% of 33.3 ms), %.3f ms on %u job "
                "threads (%.1f %%): speed-up %.2f, aim %.2f; incomplete lists %u and %u\n",
                kChains, kNodes, one, one / 33.333 * 100.0, many, threads, many / 33.333 * 100.0,
                many > 0 ? one / many : 0.0, 0.6 * threads, lostOne, lostMany);
    benchmark::Shutdown();
    plat::setProcessorCountForTest(0);
}
