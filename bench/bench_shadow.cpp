// The stable three-cascade shadow at 1,024 texels: one frame recorded (not
// rasterised) over 200 box units that cast and receive, with the fits of
// the three cascades, the three caster passes and each receiver's shadow
// states, beside the same frame without the shadow unit; and the caster
// pass of 2,000 triangles into a 1,024 x 3,072 depth map, rasterised, beside
// the same triangles into a colour target of that size.
#include "BenchSupport.h"
#include "SceneRig.h"
#include "content/ShadeProgram.h"
#include "engine/app/sUnit.h"
#include "engine/light/uDirectionalShadow.h"
#include "engine/render/cDraw.h"
#include "platform/base/System.h"
#include "platform/gfx/Faults.h"
#include "platform/gfx/Gfx.h"
#include "platform/gfx/Raster.h"
#include "platform/gfx/ShadeConfig.h"
#include "platform/gfx/Trace.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <random>
#include <vector>

namespace {

// Times a shadow in two separate ways. ShadowWorld sends boxes and a shadow unit through the unit
// manager and the draw recorder, while CasterRig drives the graphics device directly and waits for
// real pixels. main builds both rigs before the benchmarks run, tries each pass once and counts
// the box draws, then prints the medians as ratios. The two worlds share only the global device
// settings, and the benchmark functions reach them through gWorld and gRig.
constexpr uint32_t kUnits = 200, kTriangles = 2000, kMap = 1024, kWorldBlock = 319;

// A box that draws its twelve triangles in the main pass and the caster
// pass, and as a receiver takes the shadow's states in the main pass (as
// the scene's shadow group gives them to a receiving model).
class BoxUnit : public cUnit {
public:
    // Null means the box does not receive. ShadowWorld::useShadow sets or clears it on all boxes
    // together.
    uShadow* mpShadow = nullptr;
    float mAt[3] = {};
    BoxUnit() { mDrawMode = 0x1 | 0x4 | 0x8; }
    // Counts the draw calls of all boxes in every pass, so main must zero it before the frame it
    // counts.
    static inline uint64_t sDraws = 0;
    void draw(cDraw* d) override {
        ++sDraws;
        // ShadowWorld::frame sets the mask to 1 for the main pass, so in a pass with another mask
        // the box draws without the shadow's states.
        if (mpShadow && d->mGroupMask == 1) {
            mpShadow->setShadowStates(d);
            mpShadow->setReceiveTechnique(d, true);
        }
        // Its world block (three columns), as a model writes it.
        if (auto* w = static_cast<float*>(d->writeBlock(kWorldBlock)))
            for (int i = 0; i < 12; ++i) w[i] = i % 5 == 0 ? 1.0f : 0.0f, w[3] = mAt[0], w[7] = mAt[1], w[11] = mAt[2];
        d->setTopology(cDraw::TOPO_TRIANGLES);
        d->beginDraw();
        // 36 vertices of 16 bytes are twelve triangles of four floats a vertex, 144 floats in all.
        // The values are mere filler; what counts is the cost of writing them. If no room is
        // given, the write is skipped but endDraw still closes the draw.
        if (auto* v = static_cast<float*>(d->addPrimitive(36, 16)))
            for (int i = 0; i < 36 * 4; ++i) v[i] = float(i % 7);
        d->endDraw();
    }
};

struct ShadowWorld : bench::SceneRig {
    std::unique_ptr<sUnit> units;
    // This pointer and those in boxes are handed to units by addUnit and are not deleted here.
    uStableShadow* shadow = nullptr;
    std::vector<BoxUnit*> boxes;

    ShadowWorld() {
        units = std::make_unique<sUnit>(4, 4);
        // A fixed seed puts the boxes in the same places on every run, so that runs can be
        // compared.
        std::mt19937 rng(3);
        std::uniform_real_distribution<float> xz(-400.0f, 400.0f);
        const uint32_t groups[4] = {1, 0, 0, 0};
        for (uint32_t i = 0; i < kUnits; ++i) {
            auto* b = new BoxUnit;
            b->mAt[0] = xz(rng), b->mAt[2] = xz(rng);
            units->addUnit(0, b, groups);
            // frame() only draws and never updates the units, so each unit is made active and
            // drawable by hand here.
            b->setBeFlag(cUnit::BE_ACTIVE);
            b->setBits(cUnit::FLAG_DRAW | cUnit::FLAG_DISP, true);
            b->setDrawView(1);
            boxes.push_back(b);
        }
        shadow = new uStableShadow;
        shadow->mLightDir = {0.4f, 1.0f, 0.6f, 0};
        shadow->setMapSize(kMap);
        units->addUnit(1, shadow, groups);
        shadow->setBeFlag(cUnit::BE_ACTIVE);
        shadow->setBits(cUnit::FLAG_DRAW | cUnit::FLAG_DISP, true);
        shadow->setDrawView(1);
        // Started by hand for the same reason, after the light and the map size are set.
        shadow->start();
    }
    // Switches the shadow unit and the boxes together. A box that kept its pointer while the
    // shadow was not drawn would take states no pass had refreshed.
    void useShadow(bool on) {
        shadow->setBits(cUnit::FLAG_DRAW | cUnit::FLAG_DISP, on);
        for (BoxUnit* b : boxes) b->mpShadow = on ? shadow : nullptr;
    }
    void frame() {
        cDraw& d = begin();
        // The camera looks down by about 20 degrees from 900 units back. Box centres with z from
        // -400 to 400 land at view depths of -1276 to -524, all in front of it.
        float view[16] = {1, 0, 0, 0, 0, 0.94f, 0.34f, 0, 0, -0.34f, 0.94f, 0, 0, -50, -900, 1};
        float proj[16] = {1.3f, 0, 0, 0, 0, 2.3f, 0, 0, 0, 0, -1.0001f, -1, 0, 0, -1.0001f, 0};
        d.setCamera(view, proj, {0, 0, 1920, 1080}, 100.0f);
        // Must be set before the units draw, since BoxUnit::draw tests for this value.
        d.mGroupMask = 1;
        units->draw(&d);
        d.finish();
    }
};

ShadowWorld* gWorld = nullptr;

void BM_ShadowFrameRecorded(benchmark::State& state) {
    // Set outside the timed loop, and by each of the two benchmarks for itself, so their order
    // does not matter.
    gWorld->useShadow(true);
    for (auto _ : state) gWorld->frame();
}
void BM_FrameWithoutShadow(benchmark::State& state) {
    gWorld->useShadow(false);
    for (auto _ : state) gWorld->frame();
}

using namespace plat::gfx;
using namespace plat::gfx::shade;

// 2,000 triangles over the three cascades' rows of the map.
struct CasterRig {
    Direct3D* d3d = nullptr;
    Device* dev = nullptr;
    Surface* depth = nullptr;
    Surface* colour = nullptr;
    PixelShader* caster = nullptr;
    PixelShader* plain = nullptr;
    // Four floats of position and a packed colour, 20 bytes. The vertex declaration's offsets, 0
    // and 16, and the stride of the draw rest on this layout.
    struct V {
        float x, y, z, w;
        uint32_t c;
    };
    std::vector<V> tris;

    CasterRig() {
        // A setting for the whole process, held until the destructor turns it off.
        setRasterising(true);
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        PresentParameters p{};
        // The back buffer can be tiny because the draws go to the two large targets below.
        p.BackBufferWidth = 64;
        p.BackBufferHeight = 64;
        p.BackBufferFormat = D3DFMT_A8R8G8B8;
        p.BackBufferCount = 1;
        p.SwapEffect = D3DSWAPEFFECT_DISCARD;
        p.Windowed = 1;
        d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &dev);
        // The depth map is a one-channel float colour target, written by the pixel shader. Its
        // 3,072 rows are 1,024 for each of the three cascades.
        dev->CreateRenderTarget(kMap, 3 * kMap, D3DFMT_R32F, D3DMULTISAMPLE_NONE, 0, 1, &depth, nullptr);
        dev->CreateRenderTarget(kMap, 3 * kMap, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 1, &colour, nullptr);
        // With no depth surface, no depth test and no culling, no triangle is rejected by depth or
        // winding. Both passes therefore shade the same pixels, overlaps included.
        dev->SetDepthStencilSurface(nullptr);
        dev->SetRenderState(D3DRS_CULLMODE, 1);
        dev->SetRenderState(D3DRS_ZENABLE, 0);
        const VertexElement e[] = {{0, 0, 3, 0, 0, 0}, {0, 16, 4, 0, 10, 0}, {0xFF, 0, 17, 0, 0, 0}};
        VertexDeclaration* d = nullptr;
        dev->CreateVertexDeclaration(e, &d);
        dev->SetVertexDeclaration(d);
        // The local reference is dropped once the device has the declaration set, and likewise for
        // the vertex shader. The two pixel shaders are kept, as frame() switches between them.
        d->Release();
        const std::vector<uint32_t> v = content::shadeProgram(
            false, {{0, kUsagePosition, 0}, {1, kUsageColor, 0}}, {},
            {{IN_POSITION, 0, inputValue(4), {}}, {IN_COLOR, 1, inputValue(4), {}}});
        VertexShader* vs = nullptr;
        dev->CreateVertexShader(v.data(), &vs);
        dev->SetVertexShader(vs);
        vs->Release();
        // One shader writes depth and the other the vertex colour. With the vertex shader and
        // triangles shared, the passes differ only in pixel shader and target format.
        const std::vector<uint32_t> pc = content::shadeProgram(true, {}, {}, {{SHADOW_CASTER, 0, SHADOW_DEPTH, {}}});
        const std::vector<uint32_t> pp = content::shadeProgram(true, {}, {}, {{PS_BASE, 0, BASE_VERTEX_COLOR, {}}});
        dev->CreatePixelShader(pc.data(), &caster);
        dev->CreatePixelShader(pp.data(), &plain);
        // Triangles of about 40 x 40 texels anywhere on the map, in clip space.
        std::mt19937 rng(9);
        std::uniform_real_distribution<float> at(-0.95f, 0.95f), z(0.1f, 0.9f);
        for (uint32_t i = 0; i < kTriangles; ++i) {
            // Clip space is 2 wide, so 80 / 1024 = 0.078 spans 40 of the 1,024 texels, and 80 /
            // 3072 = 0.026 spans 40 of the 3,072 rows. A triangle thus covers about 800 texels,
            // and all 2,000 about 1.6 million.
            const float x = at(rng), y = at(rng), d2 = z(rng), sx = 80.0f / kMap, sy = 80.0f / (3 * kMap);
            tris.push_back({x, y, d2, 1, 0xFFFFFFFFu});
            tris.push_back({x + sx, y, d2, 1, 0xFFFFFFFFu});
            tris.push_back({x, y - sy, d2, 1, 0xFFFFFFFFu});
        }
    }
    ~CasterRig() {
        // Everything made from the device is released before the device, and the device before the
        // Direct3D object.
        caster->Release();
        plain->Release();
        depth->Release();
        colour->Release();
        dev->Release();
        d3d->Release();
        setRasterising(false);
    }
    void frame(bool map) {
        Surface* t = map ? depth : colour;
        dev->SetRenderTarget(0, t);
        dev->SetPixelShader(map ? caster : plain);
        dev->BeginScene();
        // White clears the float map to 1.0, the far end of the depth range. The clear is part of
        // both timings.
        dev->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFFFFFFFFu, 1.0f, 0);
        dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, kTriangles, tris.data(), sizeof(V));
        dev->EndScene();
        LockedRect l{};
        // Without the wait the loop could time no more than handing the draw over.
        t->LockRect(&l, nullptr, D3DLOCK_READONLY);   // waits for the pixels
        t->UnlockRect();
    }
};

CasterRig* gRig = nullptr;

void BM_CasterPassRasterised(benchmark::State& state) {
    for (auto _ : state) gRig->frame(true);
}
void BM_ColourPassRasterised(benchmark::State& state) {
    for (auto _ : state) gRig->frame(false);
}

// The units chosen here must agree with the us and ms in the text main prints.
BENCHMARK(BM_ShadowFrameRecorded)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameWithoutShadow)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CasterPassRasterised)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColourPassRasterised)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    const uint32_t processors = plat::processorCount();
    plat::gfx::setDiscardFill(true);
    benchmark::Initialize(&argc, argv);
    gWorld = new ShadowWorld;
    gRig = new CasterRig;
    // Read before the trial frames, so that the check below sees only draws skipped in those two.
    const uint64_t skipped = plat::gfx::skippedDraws();
    gRig->frame(true);
    gRig->frame(false);
    // A draw the device refused would time nothing.
    if (plat::gfx::skippedDraws() != skipped) std::fprintf(stderr, "bench_shadow: a draw was skipped\n");
    // What one frame draws each way: the boxes once, and with the shadow
    // again in each cascade's caster pass.
    uint64_t drawn[2];
    // The index is also the switch: drawn[0] is the frame without the shadow, 200 draws if each
    // box draws once, and drawn[1] the one with it, 800 if all three cascades draw every box.
    for (int on = 0; on < 2; ++on) {
        gWorld->useShadow(on != 0);
        BoxUnit::sDraws = 0;
        gWorld->frame();
        drawn[on] = BoxUnit::sDraws;
    }
    bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double with = reporter.medians["BM_ShadowFrameRecorded"], without = reporter.medians["BM_FrameWithoutShadow"];
    const double cast = reporter.medians["BM_CasterPassRasterised"], plain = reporter.medians["BM_ColourPassRasterised"];
    // A median of 0, as when a run is filtered out, prints a ratio of 0 and avoids the division.
    std::printf("\nstable 3-cascade shadow at %u texels, %u units recorded: %.1f us per frame; without the shadow "
                "unit %.1f us; ratio %.2f\n",
                kMap, kUnits, with, without, without > 0 ? with / without : 0.0);
    std::printf("box draws per frame: %llu with the shadow, %llu without\n", (unsigned long long)drawn[1],
                (unsigned long long)drawn[0]);
    std::printf("caster pass, %u triangles into a %u x %u depth map, %u processors: %.2f ms; the same into a colour "
                "target %.2f ms; ratio %.2f\n",
                kTriangles, kMap, 3 * kMap, processors, cast, plain, plain > 0 ? cast / plain : 0.0);
    delete gRig;
    delete gWorld;
    return 0;
}
