// Painted grass, each beside a plain reference measured in the same run:
// 50,000 blades in 24 blocks rasterised into a 1920 x 1080 view through the
// painted grass stage (8-byte instance vertices, 8 winds), against the same
// triangles already placed drawn as one plain vertex-coloured mesh, at one
// and at all workers; online generation (24 blocks x 100 candidates a
// frame) and the offline build of a painted patch, against a plain loop
// drawing the same candidates (the seeds' xorshift, a triangle by area, a
// barycentric point); and the 512 x 512 point-map pass of the blades'
// roots against the same points drawn plainly.
#include "BenchSupport.h"
#include "RasterTarget.h"
#include "content/Gr2Writer.h"
#include "content/ShadeProgram.h"
#include "engine/core/KxStream.h"
#include "engine/environment/rGrass2.h"
#include "platform/base/System.h"
#include "platform/gfx/Gfx.h"
#include "platform/gfx/ShadeConfig.h"
#include "platform/gfx/Trace.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace plat::gfx;
using namespace plat::gfx::shade;

// 24 x 2,084 makes 50,016 blades. A block has 2,084 x 8 = 16,672 vertices, which 16-bit indices
// can reach, and its blades fit the 46 x 46 grid of roots (2,116 places) that the constructor lays
// out.
constexpr uint32_t kW = 1920, kH = 1080, kBlocks = 24, kBladesPerBlock = 2084, kBlades = kBlocks * kBladesPerBlock;
constexpr uint32_t kVerts = kBlades * 8;

// 28 bytes with no padding: the position at 0 and the colour at 12, as the plain vertex
// declaration below states them. A change of the fields must change that declaration too.
struct Plain {
    float x, y, z, r, g, b, a;
};

// The painted stage's registers from c8 for block i (a 6 x 4 grid of
// 300 x 300 cells over the field) and the scene's 8 winds.
void blockConstants(float (*C)[4], uint32_t i) {
    // Rows not written below stay zero, among them the origin's height C[1][1], which is why the
    // placed mesh can take y straight from the offsets.
    std::memset(C, 0, sizeof(float) * 4 * kPaintedGrassRows);
    C[0][0] = 300, C[0][1] = 1, C[0][2] = 300;
    C[1][0] = -900.0f + 300.0f * float(i % 6), C[1][2] = -600.0f + 300.0f * float(i / 6);
    // Sixteen corner offsets: two blade shapes of eight vertices, the second leaning the other
    // way. Vertices go in pairs up four rows, narrowing as they rise. For k = 5 the row is 2, side
    // 1.5 and lean 2, so x = 1.5 x 2 / 4 + 2 = 2.75, y = 26 and z = 1; for k = 13 the lean is -2
    // and x = -1.25.
    for (int k = 0; k < 16; ++k) {
        const int v = k % 8, row = v / 2;
        const float side = v % 2 ? 1.5f : -1.5f, lean = (k < 8 ? 1.0f : -1.0f) * float(row);
        C[2 + k][0] = side * float(4 - row) / 4.0f + lean, C[2 + k][1] = float(row) * 13.0f, C[2 + k][2] = lean * 0.5f;
        C[2 + k][3] = float(row) / 3.0f;
        C[18 + k][1] = 1.0f;
        C[50 + k][0] = float(v % 2), C[50 + k][1] = 1.0f - float(row) / 3.0f;
    }
    // The colour at the root (row 67) and what is added to it up to the tip (row 68). The
    // constructor computes the placed mesh's colours from these same two rows.
    C[67][0] = 0.15f, C[67][1] = 0.35f, C[67][2] = 0.1f;
    C[68][0] = 0.3f, C[68][1] = 0.4f, C[68][2] = 0.1f;
    C[70][0] = 1.0f;
    C[72][0] = 4, C[72][1] = 8, C[72][2] = 8;
    // The first four winds get a unit direction in x and z, the last four a point at x = -800,
    // -400, 0 and 400 with z = 300 and a fourth value of 500.
    for (int k = 0; k < 8; ++k) {
        C[73 + k][0] = 6.0f + float(k), C[73 + k][1] = 0.01f * float(k + 1), C[73 + k][2] = 0.3f * float(k);
        if (k < 4) C[81 + k][0] = std::cos(0.7f * float(k)), C[81 + k][2] = std::sin(0.7f * float(k));
        else C[81 + k][0] = 400.0f * float(k - 6), C[81 + k][2] = 300.0f, C[81 + k][3] = 500.0f;
    }
}

// A device with its target and everything made on it. The objects passed to keep are released by
// the destructor, so callers hold plain pointers that are good only as long as this struct.
struct Device2 {
    Direct3D* d3d = nullptr;
    Device* dev = nullptr;
    Surface* target = nullptr;
    std::vector<Unknown*> owned;
    Device2(uint32_t w, uint32_t h) { bench::openRasterTarget(w, h, &d3d, &dev, &target); }
    // Newest first, then the target, the device and the Direct3D object, so nothing outlives what
    // it was made from.
    ~Device2() {
        for (auto it = owned.rbegin(); it != owned.rend(); ++it) (*it)->Release();
        target->Release();
        dev->Release();
        d3d->Release();
    }
    // Takes over the caller's reference without adding one. The pointer must be a created object,
    // since the destructor calls Release on it unchecked.
    template <class T>
    T* keep(T* t) {
        owned.push_back(t);
        return t;
    }
    VertexShader* vs(const std::vector<content::ShadeInput>& in, const std::vector<content::ShadeEntry>& e) {
        const std::vector<uint32_t> code = content::shadeProgram(false, in, {}, e);
        VertexShader* s = nullptr;
        dev->CreateVertexShader(code.data(), &s);
        return keep(s);
    }
    // Lock with offset and size 0 maps the whole buffer, so one copy fills it; data must hold at
    // least the given number of bytes.
    VertexBuffer* vb(const void* data, size_t bytes) {
        VertexBuffer* b = nullptr;
        dev->CreateVertexBuffer(uint32_t(bytes), 0, 0, D3DPOOL_MANAGED, &b, nullptr);
        void* at = nullptr;
        b->Lock(0, 0, &at, 0), std::memcpy(at, data, bytes), b->Unlock();
        return keep(b);
    }
    // Reading the target needs finished pixels, so the lock holds the caller until the drawing is
    // done. Without it a frame would time little more than the submission of its draws.
    void wait() {
        LockedRect l{};
        target->LockRect(&l, nullptr, D3DLOCK_READONLY);
        target->UnlockRect();
    }
};

// Both sides of each raster comparison: the same blades as painted 8-byte vertices and as placed
// 28-byte ones, for the large view and for the point map. The constructor makes everything, so
// that frame and pointMap only set state, draw and wait.
struct RasterPainted {
    Device2 view{kW, kH}, map{512, 512};
    VertexShader *paintedVs = nullptr, *plainVs = nullptr, *rootVs = nullptr, *pointVs = nullptr;
    // Shaders and declarations exist once per device, because a Direct3D object can be used only
    // with the device that created it.
    PixelShader *ps = nullptr, *mapPs = nullptr;
    VertexDeclaration *paintedDecl = nullptr, *plainDecl = nullptr, *mapPaintedDecl = nullptr, *mapPlainDecl = nullptr;
    VertexBuffer *paintedVb = nullptr, *plainVb = nullptr, *mapPaintedVb = nullptr, *mapPlainVb = nullptr;
    IndexBuffer* ib = nullptr;
    // The registers of all blocks are worked out once; a frame only uploads them, and the
    // constructor reads them again to place the plain mesh.
    float C[kBlocks][kPaintedGrassRows][4];
    float viewProj[16] = {}, mapRows[16] = {};

    RasterPainted() {
        for (uint32_t i = 0; i < kBlocks; ++i) blockConstants(C[i], i);
        matrix44 v, p;
        v.setLookAtRH({0, 500, -1600, 0}, {0, 0, 0, 0}, {0, 1, 0, 0});
        p.setPerspectiveFovRH(10.0f, 100000.0f, 1.0f, 16.0f / 9.0f);
        // Row-vector order, view first and then projection. The 16 floats fill the four registers
        // from c4, where the vertex programs below take MATRIX0.
        const matrix44 vp = v * p;
        std::memcpy(viewProj, &vp, 64);
        // The point map looks straight down over the field.
        mapRows[0] = 1.0f / 900.0f, mapRows[6] = 1.0f / 900.0f, mapRows[14] = 0.5f, mapRows[15] = 1.0f;
        std::vector<uint8_t> bytes;
        std::vector<Plain> placed, roots;
        std::vector<uint16_t> idx;
        // Six triangles over a blade's eight vertices, two for each of the three quads between
        // neighbouring rows: 0 to 3, 2 to 5 and 4 to 7.
        static const uint16_t kTri[18] = {1, 0, 3, 0, 2, 3, 4, 3, 2, 3, 4, 5, 5, 4, 7, 4, 6, 7};
        for (uint32_t b = 0; b < kBlades; ++b) {
            const uint32_t block = b / kBladesPerBlock, i = b % kBladesPerBlock;
            // The root's place in the block as bytes: blade 100 is column 8, row 2, giving x = 8 x
            // 255 / 46 = 44 and z = 11. Columns and rows end at 45, so neither byte passes 249.
            // The turn wraps at 256, and as 37 is odd it takes every byte value before it repeats.
            const uint8_t x = uint8_t((i % 46) * 255 / 46), z = uint8_t((i / 46) * 255 / 46), turn = uint8_t(b * 37);
            const float(*K)[4] = C[block];
            for (uint32_t k = 0; k < 8; ++k) {
                // The height up the blade as a byte: 0, 85, 170 and 255 for the four rows.
                const uint8_t h = uint8_t(std::min<uint32_t>(85 * (k / 2), 255));
                // The fourth byte packs i modulo 16 below and the corner number above. Blade 3,
                // vertex 5 gives 3 | 0x50 | 0x80 = 0xD3, whose upper four bits, 13, are the offset
                // of the second shape's vertex 5. The placed mesh picks its offset with the same 8
                // * (i & 1) + k, and both must change together.
                const uint8_t v[8] = {x, 0, z, uint8_t((i & 15) | k << 4 | (i & 1) << 7), turn, 255, 255, h};
                bytes.insert(bytes.end(), v, v + 8);
                // At rest, as the stage places it without winds.
                const float* O = K[2 + 8 * (i & 1) + k];
                // 256 steps make a full turn, so a turn byte of 64 is a quarter.
                const float a = float(turn) * 6.2831853f / 256.0f;
                Plain pl;
                // The root byte is scaled over the 300-wide cell from the block's origin, and the
                // corner offset is turned about the vertical axis. An x byte of 44 lies 300 x 44 /
                // 255 = 51.8 into the cell.
                pl.x = K[1][0] + K[0][0] * float(x) / 255.0f + O[0] * std::cos(a) + O[2] * std::sin(a);
                pl.y = O[1];
                pl.z = K[1][2] + K[0][2] * float(z) / 255.0f + O[2] * std::cos(a) - O[0] * std::sin(a);
                // Equal to the height byte divided by 255: 0, 1/3, 2/3 and 1.
                const float t = float(k / 2) / 3.0f;
                pl.r = K[67][0] + K[68][0] * t, pl.g = K[67][1] + K[68][1] * t, pl.b = K[67][2] + K[68][2] * t, pl.a = 1;
                placed.push_back(pl);
                // Only vertex 0 adds a point, so roots has one entry a blade in blade order, which
                // pointMap's offsets per block count on.
                if (k == 0) roots.push_back({pl.x, 0.0f, pl.z, 1, 1, 1, 1});
            }
        }
        // Indices for one block only. The highest is 8 x 2,083 + 7 = 16,671; frame reaches the
        // other blocks by moving the stream or the base vertex.
        for (uint32_t b = 0; b < kBladesPerBlock; ++b)
            for (uint16_t t : kTri) idx.push_back(uint16_t(8 * b + t));
        paintedVb = view.vb(bytes.data(), bytes.size());
        plainVb = view.vb(placed.data(), placed.size() * sizeof(Plain));
        // The point map: each blade's first vertex (8 bytes), or its root as a plain point.
        std::vector<uint8_t> firsts;
        // A painted blade takes 8 x 8 = 64 bytes, so its first vertex starts at b x 64. Packed
        // together, these let the point map step 8 bytes a blade.
        for (uint32_t b = 0; b < kBlades; ++b) firsts.insert(firsts.end(), &bytes[size_t(b) * 64], &bytes[size_t(b) * 64] + 8);
        mapPaintedVb = map.vb(firsts.data(), firsts.size());
        mapPlainVb = map.vb(roots.data(), roots.size() * sizeof(Plain));
        view.dev->CreateIndexBuffer(uint32_t(idx.size() * 2), 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, &ib, nullptr);
        view.keep(ib);
        void* at = nullptr;
        ib->Lock(0, 0, &at, 0), std::memcpy(at, idx.data(), idx.size() * 2), ib->Unlock();
        // Two groups of four unsigned bytes (type 5), as position and as normal. The type isn't
        // normalised, so the program gets values from 0 to 255. The last element ends the list.
        const VertexElement ge[] = {{0, 0, 5, 0, 0, 0}, {0, 4, 5, 0, 3, 0}, {0xFF, 0, 17, 0, 0, 0}};
        // Three floats of position (type 2) and four of colour (type 3) at byte 12, matching
        // Plain.
        const VertexElement pe[] = {{0, 0, 2, 0, 0, 0}, {0, 12, 3, 0, 10, 0}, {0xFF, 0, 17, 0, 0, 0}};
        view.dev->CreateVertexDeclaration(ge, &paintedDecl), view.keep(paintedDecl);
        view.dev->CreateVertexDeclaration(pe, &plainDecl), view.keep(plainDecl);
        map.dev->CreateVertexDeclaration(ge, &mapPaintedDecl), map.keep(mapPaintedDecl);
        map.dev->CreateVertexDeclaration(pe, &mapPlainDecl), map.keep(mapPlainDecl);
        const std::vector<content::ShadeInput> gin = {{0, kUsagePosition, 0}, {1, kUsageNormal, 0}};
        const std::vector<content::ShadeInput> pin = {{0, kUsagePosition, 0}, {1, kUsageColor, 0}};
        // The grass stage reads its registers from c8 on, clear of the matrix in c4 to c7. Both
        // programs take that same matrix, so the painted one differs in having to unpack and place
        // its vertices.
        paintedVs = view.vs(gin, {{IN_POSITION, 0, 4, {}}, {IN_NORMAL, 1, 4, {}}, {PAINTED_GRASS, 8, 0, {}}, {MATRIX0, 4, 0, {}}});
        plainVs = view.vs(pin, {{IN_POSITION, 0, inputValue(3), {}}, {IN_COLOR, 1, inputValue(4), {}}, {MATRIX0, 4, 0, {}}});
        // The same grass stage with the root option, for which pointMap uploads just the first two
        // block registers.
        rootVs = map.vs(gin, {{IN_POSITION, 0, 4, {}}, {IN_NORMAL, 1, 4, {}}, {PAINTED_GRASS, 8, kPaintedRoot, {}},
                              {MATRIX0, 4, 0, {}}});
        pointVs = map.vs(pin, {{IN_POSITION, 0, inputValue(3), {}}, {IN_COLOR, 1, inputValue(4), {}}, {MATRIX0, 4, 0, {}}});
        // One pixel program, the plain vertex colour, serves all four ways of drawing, so a
        // difference in time doesn't come from shading.
        const std::vector<uint32_t> pp = content::shadeProgram(true, {}, {}, {{PS_BASE, 0, BASE_VERTEX_COLOR, {}}});
        view.dev->CreatePixelShader(pp.data(), &ps), view.keep(ps);
        map.dev->CreatePixelShader(pp.data(), &mapPs), map.keep(mapPs);
        // Set once and left alone: frame and pointMap rely on the pixel shader, the indices and
        // the matrix still being bound.
        view.dev->SetPixelShader(ps);
        view.dev->SetIndices(ib);
        map.dev->SetPixelShader(mapPs);
        view.dev->SetVertexShaderConstantF(4, viewProj, 4);
        map.dev->SetVertexShaderConstantF(4, mapRows, 4);
    }
    // A destructor's body runs before its members are destroyed, so rasterising is turned off
    // while both devices still exist.
    ~RasterPainted() { setRasterising(false); }

    // One frame of the field: 24 block draws through the stage, or the placed mesh at once.
    void frame(bool painted) {
        Device* d = view.dev;
        d->SetVertexDeclaration(painted ? paintedDecl : plainDecl);
        d->SetVertexShader(painted ? paintedVs : plainVs);
        d->BeginScene();
        if (painted) {
            for (uint32_t i = 0; i < kBlocks; ++i) {
                // Each block uploads its full set of registers before its draw, and that cost
                // belongs to the painted side's time.
                d->SetVertexShaderConstantF(8, &C[i][0][0], kPaintedGrassRows);
                // The stream itself moves by 2,084 x 64 = 133,376 bytes a block, so the shared
                // indices start again at the block's first vertex.
                d->SetStreamSource(0, paintedVb, i * kBladesPerBlock * 64, 8);
                d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, kBladesPerBlock * 8, 0, kBladesPerBlock * 6);
            }
        } else {
            d->SetStreamSource(0, plainVb, 0, sizeof(Plain));
            // Here the stream stays put and the base vertex moves by 16,672 a block. The index
            // buffer and the number of draws are the same as on the painted side.
            for (uint32_t i = 0; i < kBlocks; ++i)
                d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, int32_t(i * kBladesPerBlock * 8), 0, kBladesPerBlock * 8, 0,
                                        kBladesPerBlock * 6);
        }
        d->EndScene();
        view.wait();
    }
    // One point a blade, drawn without indices in 24 draws on either side, on the 512 x 512
    // device.
    void pointMap(bool painted) {
        Device* d = map.dev;
        d->SetVertexDeclaration(painted ? mapPaintedDecl : mapPlainDecl);
        d->SetVertexShader(painted ? rootVs : pointVs);
        d->BeginScene();
        for (uint32_t i = 0; i < kBlocks; ++i) {
            if (painted) {
                // Only the block's cell size and origin are sent; nothing in this struct sets the
                // later grass registers on the map device.
                d->SetVertexShaderConstantF(8, &C[i][0][0], 2);
                d->SetStreamSource(0, mapPaintedVb, i * kBladesPerBlock * 8, 8);
            } else {
                d->SetStreamSource(0, mapPlainVb, uint32_t(i * kBladesPerBlock * sizeof(Plain)), sizeof(Plain));
            }
            d->DrawPrimitive(D3DPT_POINTLIST, 0, kBladesPerBlock);
        }
        d->EndScene();
        map.wait();
    }
};

// Benchmark functions receive nothing but their State, so they reach the rig through this pointer.
// It is borrowed from main, which sets it before the run.
RasterPainted* gRaster = nullptr;
const uint32_t kAll = plat::processorCount();

// The worker count is put back to 0 afterwards, so that the point-map benchmarks, which set none,
// don't inherit a single worker.
void frames(benchmark::State& state, bool painted, uint32_t workers) {
    setRasterWorkers(workers);
    for (auto _ : state) gRaster->frame(painted);
    setRasterWorkers(0);
}
void BM_PaintedBlades1(benchmark::State& s) { frames(s, true, 1); }
void BM_PlacedMesh1(benchmark::State& s) { frames(s, false, 1); }
void BM_PaintedBladesAll(benchmark::State& s) { frames(s, true, kAll); }
void BM_PlacedMeshAll(benchmark::State& s) { frames(s, false, kAll); }
void BM_PaintedPointMap(benchmark::State& s) {
    for (auto _ : s) gRaster->pointMap(true);
}
void BM_PlainPoints(benchmark::State& s) {
    for (auto _ : s) gRaster->pointMap(false);
}
// Five repetitions reported only as aggregates; main reads the medians. The unit has to agree with
// the "ms" label main prints, as the one in GEN_BENCH does with "us".
#define RASTER_BENCH(f) BENCHMARK(f)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond)
RASTER_BENCH(BM_PaintedBlades1);
RASTER_BENCH(BM_PlacedMesh1);
RASTER_BENCH(BM_PaintedBladesAll);
RASTER_BENCH(BM_PlacedMeshAll);
RASTER_BENCH(BM_PaintedPointMap);
RASTER_BENCH(BM_PlainPoints);

// ---- generation ----

std::unique_ptr<rGrass2, void (*)(rGrass2*)> patchOf(bool online, uint32_t blocks) {
    content::gr2::PatchPlan plan;
    plan.online = online;
    plan.blocks = blocks;
    // The patch grows with its number of blocks a side, which keeps a block at 400 x 400.
    plan.size = 400.0f * float(blocks);
    plan.discRadius = plan.size;   // painted everywhere
    const std::vector<uint8_t> bytes = content::gr2::write(content::gr2::paintedPatch(plan));
    // The patch is given back through release, not delete, hence the custom deleter.
    std::unique_ptr<rGrass2, void (*)(rGrass2*)> r(new rGrass2, [](rGrass2* p) { p->release(); });
    KxMemoryStream in(const_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size()), KxMemoryStream::FLAG_READ);
    if (!r->load(&in)) std::abort();
    return r;
}

// The plain loop: n candidates of a block, each two draws of the seeds'
// xorshift for the triangle and the point, a search by area and a
// barycentric point, summed so nothing is dropped.
double plainCandidates(const rGrass2::Block& b, uint32_t n, uint32_t seed[4]) {
    double sum = 0.0;
    // Advances the four-word state in place and returns a number from 0 up to but not including 1,
    // as the largest word is divided by 2^32. The caller's seed array keeps the state between
    // calls.
    auto next = [&] {
        const uint32_t t = seed[0] ^ (seed[0] << 11);
        seed[0] = seed[1], seed[1] = seed[2], seed[2] = seed[3];
        seed[3] = (seed[3] ^ (seed[3] >> 19)) ^ (t ^ (t >> 8));
        return double(seed[3]) / 4294967296.0;
    };
    for (uint32_t i = 0; i < n; ++i) {
        // Finds the first triangle whose cumulative area reaches the pick, so larger triangles are
        // hit more often. With areas adding up to 2, 5 and 9 and a pick of 6, mid = 1 is too small
        // and lo becomes 2. The block must have at least one triangle, or hi would wrap.
        const double pick = next() * b.mTotalArea;
        uint32_t lo = 0, hi = b.mTriangleNum - 1;
        while (lo < hi) {
            const uint32_t mid = (lo + hi) / 2;
            if (b.mpTriangles[mid].mCumulativeArea < pick) lo = mid + 1;
            else hi = mid;
        }
        // Points beyond the diagonal are folded back into the triangle, which keeps the spread
        // even: 0.7 and 0.6 become 0.3 and 0.4.
        double u = next(), v = next();
        if (u + v > 1.0) u = 1.0 - u, v = 1.0 - v;
        const rGrass2::Triangle& t = b.mpTriangles[lo];
        for (int k = 0; k < 3; ++k)
            sum += t.mV[0].mPos[k] + u * (t.mV[1].mPos[k] - t.mV[0].mPos[k]) + v * (t.mV[2].mPos[k] - t.mV[0].mPos[k]);
        // A candidate takes four numbers in all: the pick, u, v and this one.
        sum += next();
    }
    return sum;
}

void BM_OnlineFrame(benchmark::State& state) {
    auto r = patchOf(true, 5);   // 25 blocks: 24 of them cached
    std::vector<rGrass2::InstanceSet> sets(kBlocks);
    // The sets live across iterations, so a frame carries on where the last one stopped. A set for
    // which generate returns false is reset, and the next frame has work to do for that block
    // again.
    for (auto& s : sets) s.reset();
    for (auto _ : state) {
        for (uint32_t i = 0; i < kBlocks; ++i) {
            if (!r->generate(r->getBlocks()[i], sets[i], 100, false)) sets[i].reset();
        }
    }
}
void BM_OnlinePlain(benchmark::State& state) {
    auto r = patchOf(true, 5);
    // One random stream runs on through all blocks and iterations here, while BM_OfflinePlain
    // starts each block from the seeds.
    uint32_t seed[4] = {rGrass2::kSeeds[0], rGrass2::kSeeds[1], rGrass2::kSeeds[2], rGrass2::kSeeds[3]};
    for (auto _ : state)
        for (uint32_t i = 0; i < kBlocks; ++i) benchmark::DoNotOptimize(plainCandidates(r->getBlocks()[i], 100, seed));
}
// The patch is loaded outside the timed loop and then built again and again in place, so only
// build is measured.
void BM_OfflineBuild(benchmark::State& state) {
    auto r = patchOf(false, 2);
    for (auto _ : state) r->build();
}
void BM_OfflinePlain(benchmark::State& state) {
    auto r = patchOf(false, 2);
    for (auto _ : state)
        for (uint32_t i = 0; i < r->getBlockNum(); ++i) {
            uint32_t seed[4] = {rGrass2::kSeeds[0], rGrass2::kSeeds[1], rGrass2::kSeeds[2], rGrass2::kSeeds[3]};
            const rGrass2::Block& b = r->getBlocks()[i];
            // The count comes from the patch itself, so the loop draws as many candidates as the
            // patch gives for that block.
            benchmark::DoNotOptimize(plainCandidates(b, r->candidateCount(b), seed));
        }
}
#define GEN_BENCH(f) BENCHMARK(f)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond)
GEN_BENCH(BM_OnlineFrame);
GEN_BENCH(BM_OnlinePlain);
GEN_BENCH(BM_OfflineBuild);
GEN_BENCH(BM_OfflinePlain);

} // namespace

int main(int argc, char** argv) {
    RasterPainted raster;
    gRaster = &raster;
    // Each of the four ways of drawing runs once before the benchmarks. If the counter moved, some
    // draw was dropped and its time would mean nothing; the run goes on with a warning.
    const uint64_t skipped = skippedDraws();
    raster.frame(true);
    raster.frame(false);
    raster.pointMap(true);
    raster.pointMap(false);
    if (skippedDraws() != skipped) std::fprintf(stderr, "bench_painted_grass: a draw was skipped\n");
    benchmark::Initialize(&argc, argv);
    bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Prints a line only if both medians exist, so a filtered run just leaves it out. 6 ms against
    // 4 ms gives a ratio of 1.50, where lower is better; a missed aim is printed, not treated as a
    // failure. The names must equal those of the registered functions, or the line silently goes
    // missing.
    auto pair = [&](const std::string& a, const std::string& b, const char* what, const char* unit, double aim) {
        const auto x = reporter.medians.find(a), y = reporter.medians.find(b);
        if (x != reporter.medians.end() && y != reporter.medians.end() && y->second > 0)
            std::printf("%s (%s): painted %.3f, reference %.3f, ratio %.2f (aim: at most %.1f)\n", what, unit, x->second,
                        y->second, x->second / y->second, aim);
    };
    pair("BM_PaintedBlades1", "BM_PlacedMesh1", "50,000 painted blades in 24 blocks, 8 winds, 1920 x 1080, 1 worker", "ms", 2);
    pair("BM_PaintedBladesAll", "BM_PlacedMeshAll", "the same at all workers", "ms", 2);
    pair("BM_OnlineFrame", "BM_OnlinePlain", "online generation, 24 blocks x 100 candidates", "us", 2);
    pair("BM_OfflineBuild", "BM_OfflinePlain", "offline build of the sample patch", "us", 2);
    pair("BM_PaintedPointMap", "BM_PlainPoints", "512 x 512 point map of 50,000 roots", "ms", 1.5);
    std::printf("(%u processors)\n", std::thread::hardware_concurrency());
    // Cleared before raster, a local of main, is destroyed.
    gRaster = nullptr;
    return 0;
}
