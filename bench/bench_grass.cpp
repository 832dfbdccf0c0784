// One grass unit's move and draw recording over 64 clusters, with four
// marks and the scene's winds, against the walk of the same cluster tree
// alone (its frustum and distance tests, no recording), measured in the
// same run. Prints ours / the walk. And 20,000 eight-vertex blades with 8
// winds and 4 marks rasterised into a 1920 x 1080 view through the grass
// stage, against the same triangles already placed (the blades at rest)
// drawn as one plain vertex-coloured mesh on the same device, at one and
// at all workers; and the grass stage's time per vertex, from the same
// vertices drawn as points that all fall outside the view.
#include "BenchSupport.h"
#include "RasterTarget.h"
#include "SceneRig.h"
#include "content/GrsWriter.h"
#include "engine/app/sMain.h"
#include "engine/core/KxStream.h"
#include "engine/environment/rGrass.h"
#include "engine/environment/sGrass.h"
#include "engine/environment/uGrass.h"
#include "engine/environment/uGrassMark.h"
#include "engine/environment/uWind.h"
#include "content/ShadeProgram.h"
#include "platform/base/System.h"
#include "platform/gfx/Gfx.h"
#include "platform/gfx/ShadeConfig.h"
#include "platform/gfx/Trace.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

// Times the grass code in two ways: a grass unit's move and draw recording against a bare walk of
// its cluster tree, and blades drawn through the grass stage against the same blades as a
// ready-made mesh. GrassWorld holds the scene for the first, RasterGrass the device, buffers and
// constants for the second. main builds both, publishes them through gWorld and gRaster for the
// registered benchmarks, and compares the medians once they have run. Both sides of a comparison
// share the camera, and in the raster case the indices too, so the ratio reflects the grass work.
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
        // 8 x 8 cells give the 64 clusters named in the printed result; with 300 blades each, that
        // is 19,200 blades.
        plan.cellsPerSide = 8;
        plan.bladesPerCluster = 300;
        const std::vector<uint8_t> bytes = content::grs::write(content::grs::field(plan));
        resource = new rGrass;
        // The cast is needed because the stream takes a mutable pointer; it is opened with the
        // read flag.
        KxMemoryStream in(const_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size()), KxMemoryStream::FLAG_READ);
        if (!resource->load(&in)) std::abort();
        unit = std::make_unique<uGrass>(resource);
        wind.setBeFlag(cUnit::BE_ACTIVE);
        // The unit holds a pointer to a member of this struct, so it must not outlive the wind.
        unit->mpWind = &wind;
        for (int i = 0; i < 4; ++i) {
            // The marks stand on the x axis at -300, -100, 100 and 300.
            marks.emplace_back(new uGrassMarkPoint(float(200 * i - 300), 0.0f, 0.0f, 150.0f));
            marks.back()->setBeFlag(cUnit::BE_ACTIVE);
            marks.back()->mUnitFlags |= cUnit::FLAG_DRAW | cUnit::FLAG_DISP;
            // Called once here; the timed loop moves only the unit, so the marks stay as this
            // leaves them.
            marks.back()->moveAfter();
        }
        view.setLookAtRH({0, 600, -1800, 0}, {0, 0, 0, 0}, {0, 1, 0, 0});
        proj.setPerspectiveFovRH(10.0f, 100000.0f, 1.0f, 16.0f / 9.0f);
    }
    // Tears down by hand in reverse order of building: marks and unit first, then the resource the
    // unit was made from, and sGrass last. Left to the members' own order, the resource would not
    // be released at all, being a raw pointer.
    ~GrassWorld() {
        marks.clear();
        unit.reset();
        resource->release();
        grass.reset();
    }
    // Starts a new draw with the camera set. Both benchmarks call it inside their loops, so its
    // cost is on both sides of the ratio.
    cDraw& look() {
        cDraw& d = begin();
        d.setCamera(&view.m[0][0], &proj.m[0][0], {0, 0, 1920, 1080}, 100.0f);
        d.mGroupMask = 1;
        return d;
    }
};

// Benchmark functions receive only their state, so the world reaches them through this pointer.
// main sets it before the run and clears it at the end.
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
        // Read again in every iteration, since it comes from the draw object that look has just
        // set up.
        cam = d.getCameraPosition();
        // Used without a bounds test. A pop removes one node and pushes at most two, so the stack
        // never holds more entries than the tree has levels, and 128 levels fit.
        const rGrass::cClusterTree::Node* stack[128];
        uint32_t top = 0, seen = 0;
        stack[top++] = w.resource->getTree().getRoot();
        while (top) {
            const rGrass::cClusterTree::Node* n = stack[--top];
            const aabb& b = n->mpBox->mAABB;
            // Minimum and maximum corner, each padded to four floats, in the form passed to
            // isAABBInFrustum.
            const float box[8] = {b.minpos.x, b.minpos.y, b.minpos.z, 0, b.maxpos.x, b.maxpos.y, b.maxpos.z, 0};
            // The distance is taken from the box centre in x and z only; height plays no part in
            // it.
            const float cx = (box[0] + box[4]) * 0.5f - cam[0], cz = (box[2] + box[6]) * 0.5f - cam[2];
            // A node that fails either test is dropped with its whole subtree, as its children are
            // pushed further down.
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

using namespace plat::gfx;
using namespace plat::gfx::shade;

// Eight vertices a blade make 160,000 vertices; at six triangles a blade the field has 120,000
// triangles.
constexpr uint32_t kW = 1920, kH = 1080, kBlades = 20000, kVerts = kBlades * 8;

// The grass stage's blocks from c8 and a view over a 2,000 x 2,000 field.
struct RasterGrass {
    Direct3D* d3d = nullptr;
    Device* dev = nullptr;
    Surface* target = nullptr;
    VertexShader *grassVs = nullptr, *plainVs = nullptr;
    PixelShader* ps = nullptr;
    VertexDeclaration *grassDecl = nullptr, *plainDecl = nullptr;
    VertexBuffer *grassVb = nullptr, *plainVb = nullptr;
    IndexBuffer* ib = nullptr;
    // Row i goes to constant register 8 + i, because the upload starts at c8. The matrix takes c4
    // to c7, just below it.
    float C[kGrassRows][4] = {};
    float viewProj[16] = {}, outside[16] = {};
    struct Plain {
        float x, y, z, r, g, b, a;
    };

    // Places one corner as the stage would with no wind or mark acting, for the comparison mesh. x
    // and z are 16-bit fractions of the cluster: 0 maps to -1000 and 65535 to 1000. It reads the
    // same rows as the upload, so a change of layout in C has to be made here too.
    static void rest(const float (*C)[4], uint32_t x, uint32_t z, uint32_t k, uint32_t v, Plain* out) {
        const float* O = C[2 + 8 * v + k];
        // The integer division pairs the corners into four rows, so h is 0, 1/3, 2/3 or 1 from
        // root to tip. The colour then runs from (0.15, 0.35, 0.1) to (0.45, 0.75, 0.2).
        const float h = float(k / 2) / 3.0f;
        out->x = C[1][0] + float(x) / 65535.0f * C[0][0] + O[0];
        out->y = O[1];
        out->z = C[1][2] + float(z) / 65535.0f * C[0][2] + O[2];
        out->r = C[68][0] + C[69][0] * h, out->g = C[68][1] + C[69][1] * h, out->b = C[68][2] + C[69][2] * h;
        out->a = 1.0f;
    }

    RasterGrass() {
        bench::openRasterTarget(kW, kH, &d3d, &dev, &target);
        // The cluster: the field's 2,000 x 2,000; blades 3 wide, 40 high, leaning by variant.
        C[0][0] = 2000, C[0][1] = 1, C[0][2] = 2000;
        C[1][0] = -1000, C[1][2] = -1000;
        // Sixteen corners: rows 2 to 9 hold variant 0 and rows 10 to 17 variant 1, which leans the
        // other way. Even and odd corners are the two edges.
        for (int i = 0; i < 16; ++i) {
            const int k = i % 8, row = k / 2;
            const float side = k % 2 ? 1.5f : -1.5f, lean = (i < 8 ? 1.0f : -1.0f) * float(row);
            // The half width shrinks from 1.5 at the root to 0.375 at the tip, while lean grows by
            // one a row. Corner 7 of variant 0 lands at x = 0.375 + 3 = 3.375, y = 39, z = 1.5.
            C[2 + i][0] = side * float(4 - row) / 4.0f + lean, C[2 + i][1] = float(row) * 13.0f, C[2 + i][2] = lean * 0.5f;
            C[2 + i][3] = float(row) / 3.0f;
            C[18 + i][1] = 1.0f;
            C[50 + i][0] = float(k % 2), C[50 + i][1] = 1.0f - float(row) / 3.0f;
        }
        C[66][0] = 100, C[66][1] = 1;
        C[68][0] = 0.15f, C[68][1] = 0.35f, C[68][2] = 0.1f;
        C[69][0] = 0.3f, C[69][1] = 0.4f, C[69][2] = 0.1f;
        C[71][0] = 1.0f;
        // Eight winds: four directional, four points.
        C[73][0] = 4, C[73][1] = 8, C[73][2] = 8;
        for (int i = 0; i < 8; ++i) {
            C[74 + i][0] = 6.0f + float(i), C[74 + i][1] = 0.01f * float(i + 1), C[74 + i][2] = 0.3f * float(i);
            // The first four winds get unit directions in the ground plane, 0.7 radians apart. The
            // other four get positions at x = -800, -400, 0 and 400, all at z = 300.
            if (i < 4) C[82 + i][0] = std::cos(0.7f * float(i)), C[82 + i][2] = std::sin(0.7f * float(i));
            else C[82 + i][0] = 400.0f * float(i - 6), C[82 + i][2] = 300.0f, C[82 + i][3] = 500.0f;
        }
        // Four point marks.
        C[98][1] = 4, C[98][2] = 4;
        for (int i = 0; i < 4; ++i) {
            C[99 + i][0] = 0.8f, C[99 + i][1] = 0.5f, C[99 + i][2] = 0.4f;
            // Marks at x = -600, -200, 200 and 600.
            C[107 + i][0] = 400.0f * float(i) - 600.0f, C[107 + i][3] = 150.0f;
        }
        matrix44 view, proj;
        view.setLookAtRH({0, 500, -1600, 0}, {0, 0, 0, 0}, {0, 1, 0, 0});
        proj.setPerspectiveFovRH(10.0f, 100000.0f, 1.0f, 16.0f / 9.0f);
        const matrix44 vp = view * proj;
        std::memcpy(viewProj, &vp, 64);
        // Everything to x = 20 w: each point falls outside the view.
        outside[3] = 20.0f, outside[15] = 1.0f;
        // The blades on a 200 x 100 grid, each with its corner and variant.
        std::vector<uint16_t> q;
        std::vector<Plain> placed;
        std::vector<uint32_t> idx;
        static const uint32_t kTri[18] = {1, 0, 3, 0, 2, 3, 4, 3, 2, 3, 4, 5, 5, 4, 7, 4, 6, 7};
        for (uint32_t b = 0; b < kBlades; ++b) {
            // The small offsets keep blades off the cluster's edge and still fit 16 bits: the last
            // column gives 65207 + 100 = 65307 and the last row 64879 + 200 = 65079. The variant
            // alternates from blade to blade.
            const uint32_t x = (b % 200) * 65535u / 200u + 100u, z = (b / 200) * 65535u / 100u + 200u, v = b & 1;
            for (uint32_t k = 0; k < 8; ++k) {
                // Four 16-bit values, 8 bytes a vertex, which is the stride frame passes. The last
                // one packs the corner in the low byte and the variant above it: corner 5 of
                // variant 1 is 261.
                q.insert(q.end(), {uint16_t(x), 0, uint16_t(z), uint16_t(k | v << 8)});
                Plain pl;
                rest(C, x, z, k, v, &pl);
                placed.push_back(pl);
            }
            // Both vertex buffers are filled in the same order, so one index buffer serves both
            // meshes and the triangles match one for one.
            for (uint32_t t : kTri) idx.push_back(8 * b + t);
        }
        dev->CreateVertexBuffer(uint32_t(q.size() * 2), 0, 0, D3DPOOL_MANAGED, &grassVb, nullptr);
        dev->CreateVertexBuffer(uint32_t(placed.size() * sizeof(Plain)), 0, 0, D3DPOOL_MANAGED, &plainVb, nullptr);
        // 32-bit indices, because 160,000 vertices are more than 16 bits can address.
        dev->CreateIndexBuffer(uint32_t(idx.size() * 4), 0, D3DFMT_INDEX32, D3DPOOL_MANAGED, &ib, nullptr);
        void* at = nullptr;
        grassVb->Lock(0, 0, &at, 0), std::memcpy(at, q.data(), q.size() * 2), grassVb->Unlock();
        plainVb->Lock(0, 0, &at, 0), std::memcpy(at, placed.data(), placed.size() * sizeof(Plain)), plainVb->Unlock();
        ib->Lock(0, 0, &at, 0), std::memcpy(at, idx.data(), idx.size() * 4), ib->Unlock();
        const VertexElement ge[] = {{0, 0, 6, 0, 0, 0}, {0xFF, 0, 17, 0, 0, 0}};
        // The colour begins at byte 12, after the three position floats of Plain; the declaration
        // and that struct must change together.
        const VertexElement pe[] = {{0, 0, 2, 0, 0, 0}, {0, 12, 3, 0, 10, 0}, {0xFF, 0, 17, 0, 0, 0}};
        dev->CreateVertexDeclaration(ge, &grassDecl);
        dev->CreateVertexDeclaration(pe, &plainDecl);
        // The 8 given to GRASS and the 4 given to MATRIX0 are the registers that the uploads below
        // and in frame write to.
        const std::vector<uint32_t> gv = content::shadeProgram(
            false, {{0, kUsagePosition, 0}}, {},
            {{IN_POSITION, 0, inputValue(4), {}}, {GRASS, 8, kGrassCompressed | kGrassBlades, {}}, {MATRIX0, 4, 0, {}}});
        const std::vector<uint32_t> pv = content::shadeProgram(
            false, {{0, kUsagePosition, 0}, {1, kUsageColor, 0}}, {},
            {{IN_POSITION, 0, inputValue(3), {}}, {IN_COLOR, 1, inputValue(4), {}}, {MATRIX0, 4, 0, {}}});
        const std::vector<uint32_t> pp = content::shadeProgram(true, {}, {}, {{PS_BASE, 0, BASE_VERTEX_COLOR, {}}});
        dev->CreateVertexShader(gv.data(), &grassVs);
        dev->CreateVertexShader(pv.data(), &plainVs);
        dev->CreatePixelShader(pp.data(), &ps);
        // Set once: the pixel shader and the indices are the same for both kinds of frame, and
        // frame changes only what differs.
        dev->SetPixelShader(ps);
        dev->SetIndices(ib);
        // frame writes only c4 to c7 afterwards, so this block holds for every frame.
        dev->SetVertexShaderConstantF(8, &C[0][0], kGrassRows);
    }
    ~RasterGrass() {
        // The resources go before the target, the device and the d3d object that they came from.
        // Null entries are skipped, so a creation that left its pointer null does no harm here.
        for (Unknown* u : std::initializer_list<Unknown*>{grassVs, plainVs, ps, grassDecl, plainDecl, grassVb, plainVb, ib,
                                                          target, dev, d3d})
            if (u) u->Release();
        setRasterising(false);
    }
    // One frame of the field (grass: through the stage; else the placed
    // mesh), or its vertices as points outside the view.
    void frame(bool grass, bool points) {
        dev->SetVertexDeclaration(grass ? grassDecl : plainDecl);
        dev->SetVertexShader(grass ? grassVs : plainVs);
        dev->SetStreamSource(0, grass ? grassVb : plainVb, 0, grass ? 8u : uint32_t(sizeof(Plain)));
        // With the outside matrix the vertex program still runs for each vertex, but no point
        // reaches the pixels, which leaves the vertex cost.
        dev->SetVertexShaderConstantF(4, points ? outside : viewProj, 4);
        dev->BeginScene();
        if (points) dev->DrawPrimitive(D3DPT_POINTLIST, 0, kVerts);
        else dev->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, kVerts, 0, kBlades * 6);
        dev->EndScene();
        LockedRect l{};
        target->LockRect(&l, nullptr, D3DLOCK_READONLY);   // waits for the pixels
        target->UnlockRect();
    }
};

RasterGrass* gRaster = nullptr;

// The worker count is a global setting, so it is set before the timed loop and put back to 0 after
// it; the next benchmark does not inherit it.
void rasterFrames(benchmark::State& state, bool grass, bool points, uint32_t workers) {
    setRasterWorkers(workers);
    for (auto _ : state) gRaster->frame(grass, points);
    setRasterWorkers(0);
}
const uint32_t kAll = plat::processorCount();
void BM_GrassBlades1(benchmark::State& state) { rasterFrames(state, true, false, 1); }
void BM_PlacedMesh1(benchmark::State& state) { rasterFrames(state, false, false, 1); }
void BM_GrassBladesAll(benchmark::State& state) { rasterFrames(state, true, false, kAll); }
void BM_PlacedMeshAll(benchmark::State& state) { rasterFrames(state, false, false, kAll); }
void BM_GrassPoints(benchmark::State& state) { rasterFrames(state, true, true, 1); }
void BM_PlacedPoints(benchmark::State& state) { rasterFrames(state, false, true, 1); }
// The benchmark is registered under the function's name, and main finds the medians by that text,
// so renaming a function means changing the lookup as well.
#define RASTER_BENCH(f) BENCHMARK(f)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond)
RASTER_BENCH(BM_GrassBlades1);
RASTER_BENCH(BM_PlacedMesh1);
RASTER_BENCH(BM_GrassBladesAll);
RASTER_BENCH(BM_PlacedMeshAll);
RASTER_BENCH(BM_GrassPoints);
RASTER_BENCH(BM_PlacedPoints);

} // namespace

int main(int argc, char** argv) {
    GrassWorld world;
    gWorld = &world;
    RasterGrass raster;
    gRaster = &raster;
    // One frame of each kind is drawn before timing, and the count is compared afterwards.
    const uint64_t skipped = skippedDraws();
    raster.frame(true, false);
    raster.frame(false, false);
    // A draw the device refused would time nothing.
    if (skippedDraws() != skipped) std::fprintf(stderr, "bench_grass: a field draw was skipped\n");
    benchmark::Initialize(&argc, argv);
    bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // A benchmark left out by a command-line filter has no median; its line is then not printed.
    const auto a = reporter.medians.find("BM_GrassMoveAndDraw"), b = reporter.medians.find("BM_ClusterTreeWalk");
    if (a != reporter.medians.end() && b != reporter.medians.end() && b->second > 0)
        std::printf("one grass unit's move and draw recording, 64 clusters (us): ours %.3f, the tree walk alone %.3f, "
                    "ours / walk %.2f (aim: ours under 500 us; %u processors)\n",
                    a->second, b->second, a->second / b->second, std::thread::hardware_concurrency());
    // The suffix completes both function names, and its first character selects the worker count
    // to print.
    for (const char* w : {"1", "All"}) {
        const auto g = reporter.medians.find(std::string("BM_GrassBlades") + w);
        const auto m = reporter.medians.find(std::string("BM_PlacedMesh") + w);
        if (g != reporter.medians.end() && m != reporter.medians.end() && m->second > 0)
            std::printf("20,000 blades, 8 winds, 4 marks, 1920 x 1080, %u worker(s) (ms): grass %.2f, the placed mesh %.2f, "
                        "grass / mesh %.2f (aim: at most 2)\n",
                        w[0] == '1' ? 1u : kAll, g->second, m->second, g->second / m->second);
    }
    const auto gp = reporter.medians.find("BM_GrassPoints"), pp = reporter.medians.find("BM_PlacedPoints");
    if (gp != reporter.medians.end() && pp != reporter.medians.end())
        std::printf("grass stage per vertex (ns, one worker, %u vertices outside the view): grass %.1f, plain %.1f, "
                    "the stage's own %.1f\n",
                    kVerts, gp->second * 1e6 / kVerts, pp->second * 1e6 / kVerts, (gp->second - pp->second) * 1e6 / kVerts);
    // 1e6 turns milliseconds into nanoseconds, so 1 ms over 160,000 vertices is 6.25 ns each.
    // Subtracting the plain run removes the cost that both share, such as fetching, transforming
    // and rejecting the points.
    gRaster = nullptr;
    gWorld = nullptr;
    return 0;
}
