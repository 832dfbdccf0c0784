// The scene's light selection for 2,000 objects among 64 local and 4 global
// lights beside a brute-force pick (every overlapping light sorted by
// priority, eight kept); and a 640 x 360 mesh lit by eight lights beside the
// same mesh unlit, rasterised.
#include "BenchSupport.h"
#include "RasterTarget.h"
#include "content/ShadeProgram.h"
#include "content/SystemShaderTable.h"
#include "content/ShaderWriter.h"
#include "engine/light/uLight.h"
#include "engine/render/cDraw.h"
#include "engine/render/sRender.h"
#include "engine/scene/rShader2.h"
#include "engine/scene/sScene.h"
#include "engine/scene/sShader2.h"
#include "platform/base/System.h"
#include "platform/gfx/Gfx.h"
#include "platform/gfx/Trace.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace {

constexpr uint32_t kObjects = 2000, kLocal = 64, kGlobal = 4;

// The scene both light picks work on. The members are declared in the order they are made, so the
// scene goes before the shaders and the renderer last.
struct Selection {
    std::unique_ptr<sRender> render;
    std::unique_ptr<sShader2> shaders;
    std::unique_ptr<sScene> scene;
    std::vector<uLight*> lights;
    std::vector<sphere> objects;

    Selection() {
        render = std::make_unique<sRender>(0x183, 0x600000, 0x200000, 0x80000, sRender::HDR_FLOAT, sRender::AA_NONE, 0x23E);
        const std::vector<uint8_t> file = content::systemShaderTableFile();
        // The vector's storage ends with this constructor, so the table is given a heap copy.
        auto* image = new uint8_t[file.size()];
        std::memcpy(image, file.data(), file.size());
        auto* table = new rShader2();
        table->loadImage(image, uint32_t(file.size()));
        shaders = std::make_unique<sShader2>(nullptr, table);
        scene = std::make_unique<sScene>();
        // A fixed seed gives the same lights and objects in every run, so results can be compared.
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> at(-5000.0f, 5000.0f), reach(500.0f, 1500.0f);
        for (uint32_t i = 0; i < kLocal + kGlobal; ++i) {
            uLight* l = nullptr;
            // The first 64 lights are local, with random places and reaches; the last 4 are global
            // and need only a direction.
            if (i < kLocal) {
                auto* p = new uPointLight;
                p->mPos = {at(rng), at(rng), at(rng), 0};
                p->mEnd = reach(rng);
                // The start is a quarter of the end: a reach of 1000 starts at 250.
                p->mStart = p->mEnd * 0.25f;
                l = p;
            } else {
                auto* f = new uInfiniteLight;
                f->mDir = {0, -1, 0, 0};
                l = f;
            }
            // Priorities run from 0 to 15, so among 68 lights some must be equal.
            l->mPriority = uint16_t(rng() % 16);
            // No unit manager is made here, so the flags, the view and the moveAfter step are done
            // by hand, once for each light.
            l->setBeFlag(cUnit::BE_ACTIVE);
            l->setBits(cUnit::FLAG_DRAW | cUnit::FLAG_DISP, true);
            l->setDrawView(1);
            l->moveAfter();
            lights.push_back(l);
        }
        for (uint32_t i = 0; i < kObjects; ++i) objects.push_back({{at(rng), at(rng), at(rng)}, 100.0f});
        // Runs after every light exists and outside the timed loops, so neither pick is charged
        // for it.
        scene->update();
    }
    ~Selection() {
        // The lights are deleted while the scene, the shaders and the renderer still exist.
        for (uLight* l : lights) delete l;
        scene.reset();
    }
    // Opens a frame for one iteration and must be paired with end. The buffer positions go back to
    // 0 each time, so what one iteration writes does not add up over thousands of them.
    cDraw& draw() {
        cDraw& d = render->mDraw;
        render->kickFrame();
        render->mDrawBufferPt = render->mTempVertexBufPt = render->mTempIndexBufPt = 0;
        // The item list is chosen after kickFrame, and end stores the count under the same index.
        d.begin(render->mpItems[render->mBufferIndex], sRender::kItemCount);
        d.mS.mView = 0;
        d.mS.mGroupMask = 1;
        return d;
    }
    void end() {
        render->mItemCount[render->mBufferIndex] = render->mDraw.finish();
        render->syncFrame();
    }
};

Selection* gSelection = nullptr;

void BM_SetupLocalLights(benchmark::State& state) {
    Selection& s = *gSelection;
    for (auto _ : state) {
        // Opening and closing the frame is timed in both picks, so it weighs on both alike.
        cDraw& d = s.draw();
        for (const sphere& o : s.objects) s.scene->setupLocalLights(&d, 1, 8, o);
        s.end();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kObjects);
}

// Compares squared distances, which needs no square root. Spheres that just touch count: radii 400
// and 100 with centres 500 apart meet.
bool meets(const sphere& a, const sphere& b) {
    const float x = a.pos.x - b.pos.x, y = a.pos.y - b.pos.y, z = a.pos.z - b.pos.z, r = a.r + b.r;
    return x * x + y * y + z * z <= r * r;
}

// Every light tested, the overlapping ones sorted by priority, eight kept,
// and the draw's slots written as the scene's pick writes them.
void BM_BruteForcePick(benchmark::State& state) {
    Selection& s = *gSelection;
    // Kept outside the loops so that its storage is used again for each object.
    std::vector<uLight*> found;
    for (auto _ : state) {
        cDraw& d = s.draw();
        for (const sphere& o : s.objects) {
            found.clear();
            for (uLight* l : s.lights)
                if (!l->isLocal() || meets(l->mBoundingSphere, o)) found.push_back(l);
            // Global lights come first whatever their priority, then the higher priority. The
            // stable sort leaves equal lights in the order they were made. With ten local lights
            // overlapping, the four global ones and the best four local ones are kept.
            std::stable_sort(found.begin(), found.end(), [](uLight* a, uLight* b) {
                if (a->isLocal() != b->isLocal()) return !a->isLocal();
                return a->mPriority > b->mPriority;
            });
            // The four global lights are always found, so n lies between 4 and 8.
            const size_t n = std::min<size_t>(found.size(), 8);
            for (size_t i = 0; i < n; ++i) found[i]->setLightStates(&d, uint32_t(i));
            // The same writes as the scene's pick: the range block and the empty slots.
            if (auto* w = static_cast<float*>(d.writeBlock(634))) std::fill(w, w + 6, float(n));
            // Each empty slot is cleared in four tables of eight entries. With n = 6, slot 6
            // clears 1151, 1159, 771 and 779, then slot 7 the entries after those.
            for (size_t i = n; i < 8; ++i) {
                d.selectDefault(uint32_t(1145 + i), 1161);
                d.selectDefault(uint32_t(1153 + i), 1161);
                d.setEntry(uint32_t(765 + i), nullptr, 0);
                d.setEntry(uint32_t(773 + i), nullptr, 0);
            }
        }
        s.end();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kObjects);
}

using namespace plat::gfx;
using namespace plat::gfx::shade;

constexpr uint32_t kW = 640, kH = 360;

// One device, mesh and vertex shader with two pixel shaders. Only the pixel shader changes between
// the two timings, so their difference is the cost of the lighting.
struct LitRig {
    Direct3D* d3d = nullptr;
    Device* dev = nullptr;
    Surface* target = nullptr;
    VertexShader* vs = nullptr;
    PixelShader* lit = nullptr;
    PixelShader* unlit = nullptr;
    // Ten floats, 40 bytes. The vertex elements below rely on this layout: position at byte 0,
    // normal at 12, colour at 24.
    struct V {
        float x, y, z, nx, ny, nz, r, g, b, a;
    };
    std::vector<V> mesh;

    LitRig() {
        bench::openRasterTarget(kW, kH, &d3d, &dev, &target);
        const VertexElement e[] = {{0, 0, 2, 0, 0, 0}, {0, 12, 2, 0, 3, 0}, {0, 24, 3, 0, 10, 0}, {0xFF, 0, 17, 0, 0, 0}};
        VertexDeclaration* d = nullptr;
        dev->CreateVertexDeclaration(e, &d);
        dev->SetVertexDeclaration(d);
        // The device is relied on to keep its own reference, so the local one is dropped here.
        d->Release();
        // Maps the flat mesh straight onto the target: x / 320 and -z / 180 both run from -1 to 1,
        // with depth fixed at 0.5 and w at 1.
        const std::vector<float> m = {1.0f / 320, 0, 0, 0, 0, 0, 0, 0, 0, -1.0f / 180, 0, 0, 0, 0, 0.5f, 1};
        const std::vector<uint32_t> v = content::shadeProgram(
            false, {{0, kUsagePosition, 0}, {1, kUsageNormal, 0}, {2, kUsageColor, 0}}, {},
            {{IN_POSITION, 0, inputValue(3), {}}, {IN_NORMAL, 1, inputValue(3), {}}, {IN_COLOR, 2, inputValue(4), {}},
             {MATRIX0, 0, 0, m}, {VS_OPTIONS, 0, kWorldAttrs, {}}});
        dev->CreateVertexShader(v.data(), &vs);
        std::vector<content::ShadeEntry> e8 = {{PS_BASE, 0, BASE_VERTEX_COLOR, {}}};
        // Each light takes 12 constant registers, so light 3 begins at 36. Even slots are point
        // lights and odd ones spot lights; the ambient term follows at 8 * 12 = 96.
        for (uint32_t i = 0; i < 8; ++i) e8.push_back({LIGHT_SLOT, 12 * i, i % 2 ? LIGHT_SPOT : LIGHT_POINT, {}});
        e8.push_back({AMBIENT_SH, 96, 0, {}});
        const std::vector<uint32_t> pl = content::shadeProgram(true, {}, {}, e8);
        const std::vector<uint32_t> pu = content::shadeProgram(true, {}, {}, {{PS_BASE, 0, BASE_VERTEX_COLOR, {}}});
        dev->CreatePixelShader(pl.data(), &lit);
        dev->CreatePixelShader(pu.data(), &unlit);
        dev->SetVertexShader(vs);
        // A 32 x 18 grid of quads over the frame, the normals tilted.
        for (int gy = 0; gy < 18; ++gy)
            for (int gx = 0; gx < 32; ++gx) {
                auto corner = [&](int x, int y) {
                    // Cells are 20 units wide, so columns 0 to 32 span -320 to 320 and rows 0 to
                    // 18 span -180 to 180, the area the matrix above maps to the full frame.
                    const float wx = float(x) * 20.0f - 320.0f, wz = float(y) * 20.0f - 180.0f;
                    return V{wx, 0, wz, 0.1f * float(x % 3), 1, 0.1f * float(y % 3), 1, 1, 1, 1};
                };
                const V a = corner(gx, gy), b = corner(gx + 1, gy), c = corner(gx, gy + 1), d = corner(gx + 1, gy + 1);
                // Two triangles for each cell, sharing the edge b-c: 32 * 18 * 6 = 3456 vertices,
                // or 1152 triangles.
                mesh.insert(mesh.end(), {a, b, c, b, d, c});
            }
        float regs[105][4] = {};
        for (uint32_t i = 0; i < 8; ++i) {
            // r is the block of light i, laid out to match the shader's 12-register slots;
            // registers not set here stay zero. The lights are spread along x from -280 to 280, 60
            // above the mesh, with z cycling through -60, 0 and 60.
            float(*r)[4] = regs + 12 * i;
            r[0][0] = float(i) * 80.0f - 280.0f, r[0][1] = 60.0f, r[0][2] = float(i % 3) * 60.0f - 60.0f;
            r[1][1] = -1.0f;
            r[2][0] = r[2][1] = r[2][2] = 0.3f, r[2][3] = 1.0f;
            r[3][0] = 20.0f, r[3][1] = 1.0f / 180.0f, r[3][2] = 0.7f, r[3][3] = 4.0f;
            r[4][0] = 1.0f;
        }
        for (int c = 0; c < 3; ++c) regs[96 + 2 + c][3] = 0.2f;
        // Set once for all frames, as frame changes only the pixel shader.
        dev->SetPixelShaderConstantF(0, &regs[0][0], 105);
    }
    ~LitRig() {
        lit->Release();
        unlit->Release();
        vs->Release();
        target->Release();
        dev->Release();
        d3d->Release();
        setRasterising(false);
    }
    void frame(bool lighting) {
        dev->SetPixelShader(lighting ? lit : unlit);
        dev->BeginScene();
        dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, uint32_t(mesh.size() / 3), mesh.data(), sizeof(V));
        dev->EndScene();
        LockedRect l{};
        target->LockRect(&l, nullptr, D3DLOCK_READONLY);   // waits for the pixels
        target->UnlockRect();
    }
};

LitRig* gRig = nullptr;

void BM_LitMesh(benchmark::State& state) {
    // One raster worker in both mesh timings, so the ratio does not depend on how the work is
    // split among threads.
    setRasterWorkers(1);
    for (auto _ : state) gRig->frame(true);
}
void BM_UnlitMesh(benchmark::State& state) {
    setRasterWorkers(1);
    for (auto _ : state) gRig->frame(false);
}

// Registration happens before main starts, when the scene and the rig do not exist yet; the
// functions read those pointers only when they run.
BENCHMARK(BM_SetupLocalLights)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_BruteForcePick)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_LitMesh)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_UnlitMesh)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    gSelection = new Selection;
    gRig = new LitRig;
    // The count is taken before a trial frame, so a draw skipped there shows as a difference.
    const uint64_t skipped = skippedDraws();
    gRig->frame(true);
    // A lit draw the device refused would time nothing.
    if (skippedDraws() != skipped) std::fprintf(stderr, "bench_lights: the lit draw was skipped\n");
    bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ours = reporter.medians["BM_SetupLocalLights"], brute = reporter.medians["BM_BruteForcePick"];
    const double lit = reporter.medians["BM_LitMesh"], unlit = reporter.medians["BM_UnlitMesh"];
    std::printf("\nprocessors: %u\n", plat::processorCount());
    // The picks are reported in nanoseconds, so 2,500,000 prints as 2.500 ms; the mesh medians
    // below are already in milliseconds. This ratio is brute force over the scene's pick, so above
    // 1 the scene's pick is faster.
    std::printf("setupLocalLights, %u objects among %u local and %u global lights: %.3f ms, brute force %.3f ms, "
                "ratio %.2f\n", kObjects, kLocal, kGlobal, ours / 1e6, brute / 1e6, ours > 0 ? brute / ours : 0.0);
    std::printf("640x360 mesh, 8 lights: %.3f ms, unlit %.3f ms, lit / unlit %.2f\n", lit, unlit,
                unlit > 0 ? lit / unlit : 0.0);
    delete gRig;
    delete gSelection;
    benchmark::Shutdown();
    return 0;
}
