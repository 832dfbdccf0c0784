// The scene effects' CPU steps beside plain loops in the same run: the
// ripple step and the vertex job of a 64 x 64 water patch against a plain
// loop of the same integer recurrence and vertex fill, and the wave-sum
// step (33 x 33, twelve waves) against a plain loop of sinf over the same
// per-vertex phases; and a 512 x 512 mirror of a 2,000-triangle grid (with
// and without its blur) against drawing the grid once into the same
// target, each a whole frame on the rasteriser. Decals: 1,024 floor
// triangles (a 16 x 32 grid of squares) cut to a decal covering its middle
// against a plain loop that projects the same triangles' corners by the same
// matrix; and the cut triangles drawn into a primitive recorder against a
// plain loop writing the same 32-byte vertices (texture coordinates by the
// same matrix) into the recorder's buffer. The test view: a frame of the
// primary view with the grid and the test unit (a second rendering into its
// small view, the composite and the combine) against the same frame without
// the unit, each as a share of the 33.3 ms frame. Prints ns per step and
// ours / plain.
#include "bench/BenchSupport.h"
#include "content/RtexWriter.h"
#include "engine/app/sMain.h"
#include "engine/app/sUnit.h"
#include "engine/core/KxStream.h"
#include "engine/filter/uYUVTest.h"
#include "engine/model/rModel.h"
#include "engine/model/uModel.h"
#include "engine/render/cDraw.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/sRender.h"
#include "engine/scene/nDrawScene.h"
#include "engine/scene/rRenderTargetTexture.h"
#include "engine/scene/sScene.h"
#include "engine/scene/sShader2.h"
#include "engine/render/cPrim.h"
#include "engine/scene/sPrimitive.h"
#include "engine/scenefx/uAdhesion.h"
#include "engine/scenefx/uMirror.h"
#include "engine/scenefx/uSimWater.h"
#include "engine/scenefx/uSimWaterForView.h"
#include "platform/gfx/Trace.h"
#include "sim/common/DrawnScene.h"
#include "sim/pool/MirrorModels.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kCells = 64, kSide = kCells + 1, kGrid = kSide * kSide;

void BM_OursRipple(benchmark::State& state) {
    uSimWater u;
    u.mParam.mXsubdivision = u.mParam.mZsubdivision = kCells;
    u.mCycle = 0.0f;
    u.start();
    std::vector<SimVertex> out(kGrid);
    uint32_t n = 0;
    for (auto _ : state) {
        if (n++ % 16 == 0) u.addDisturbance(0.0f, 0.0f, 6.0f);
        u.move();
        u.mJobRender.setInputBuffer(0, u.grid(uSimWater::GRID_NEWEST), kGrid * 2, 0);
        u.mJobRender.setInputBuffer(1, &u.mParam, sizeof(SimParam), 0);
        u.mJobRender.setOutputBuffer(0, out.data(), kGrid * sizeof(SimVertex), 2);
        u.mJobRender.run();
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_PlainRipple(benchmark::State& state) {
    std::vector<int16_t> g[3] = {std::vector<int16_t>(kGrid), std::vector<int16_t>(kGrid), std::vector<int16_t>(kGrid)};
    std::vector<SimVertex> out(kGrid);
    uint32_t n = 0, a = 0, b = 1, c = 2;
    for (auto _ : state) {
        if (n++ % 16 == 0) g[b][kGrid / 2] = int16_t(g[b][kGrid / 2] - 960);
        const int16_t* A = g[a].data();
        const int16_t* B = g[b].data();
        int16_t* C = g[c].data();
        for (uint32_t i = 0; i < kSide; ++i)
            for (uint32_t j = 0; j < kSide; ++j) {
                const uint32_t k = i * kSide + j;
                if (i == 0 || j == 0 || i == kCells || j == kCells) {
                    C[k] = A[k];
                    continue;
                }
                const int32_t s = B[k - 1] + B[k + 1] + B[k - kSide] + B[k + kSide];
                C[k] = int16_t(double((s >> 1) - A[k]) * 0.998);
            }
        for (uint32_t i = 0; i < kSide; ++i)
            for (uint32_t j = 0; j < kSide; ++j) {
                const uint32_t k = i * kSide + j;
                SimVertex& v = out[k];
                v.x = float(i) * 32.0f - 1024.0f, v.y = float(C[k]) / 16.0f, v.z = float(j) * 32.0f - 1024.0f;
                v.color = 0xFF000000u + (uint32_t((C[k] >> 4) + 128) & 0xFFu) * 0x010101u;
                v.tex = uint32_t(i * 511u) << 16 | uint32_t(j * 511u);
            }
        const uint32_t t = a;
        a = b, b = c, c = t;
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_OursWaveSum(benchmark::State& state) {
    uSimWaterForView u;
    u.mWaveCircleNum = u.mWaveLinerNum = u.mWaveLiner4Num = 4;
    for (auto _ : state) {
        u.step(1.0f);
        benchmark::DoNotOptimize(u.getVertices());
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_PlainSinf(benchmark::State& state) {
    constexpr uint32_t n = 33 * 33;
    std::vector<float> phase(12 * n), amp(n), heights(n);
    for (uint32_t w = 0; w < 12; ++w)
        for (uint32_t o = 0; o < n; ++o) phase[w * n + o] = float((o * 37u + w * 101u) % 1000u) * 0.01f;
    for (uint32_t o = 0; o < n; ++o) amp[o] = 1.0f / (1.0f + float(o % 33));
    float t = 0.0f;
    for (auto _ : state) {
        t += 0.02f;
        for (uint32_t o = 0; o < n; ++o) {
            float h = 0.0f;
            for (uint32_t w = 0; w < 4; ++w) h += 12.0f * amp[o] * sinf(t - phase[w * n + o]);
            for (uint32_t w = 4; w < 12; ++w) h += 20.0f * sinf(t - phase[w * n + o]);
            heights[o] = h;
        }
        benchmark::DoNotOptimize(heights.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

// The mirror's stage: a grid of 40 x 25 squares before a mirror at the
// origin facing +z, the camera on its axis; or the same grid drawn once
// from the reflected eye into the same 512 x 512 target and depth.
struct MirrorStage {
    std::unique_ptr<sRender> render;
    std::unique_ptr<sShader2> shaders;
    std::unique_ptr<sMain> main;
    std::unique_ptr<sScene> scene;
    std::unique_ptr<sUnit> units;
    rRenderTargetTexture* image = nullptr;
    nDraw::Texture* depth = nullptr;
    rModel* model = nullptr;
    uMirror mirror;
    uModel grid;
    bool ok = false;

    MirrorStage() {
        plat::gfx::setRasterising(true);
        render = sim::makeSceneRender();
        shaders = sim::makeSystemShaders();
        main = std::make_unique<sMain>();
        scene = std::make_unique<sScene>();
        units = std::make_unique<sUnit>(2, 2);
        std::vector<uint8_t> f = content::writeRtex({1, 39, 1, 512, 512, false});
        KxMemoryStream s(f.data(), uint32_t(f.size()), KxMemoryStream::FLAG_READ);
        image = new rRenderTargetTexture;
        if (!render->getDevice() || !image->load(&s)) return;
        depth = nDraw::Texture::createShared("uMirror", "Depth Stencil", 512, 512, 1, 1, 15, 5, 0);
        model = simpool::gridModel(8.0f, 8.0f, 40, 25, 0xFFC04020u, 0xFF2040C0u);
        if (!model || !depth) return;
        grid.setModel(model);
        grid.mPos = {0.0f, 0.0f, 5.0f, 0.0f};
        grid.updateLocalMatrix();
        grid.updateWorldMatrix();
        if (uModel::Joint* j = grid.getJoint(0)) j->WorldMat = grid.mWorldMatrix;
        grid.mDrawMode = 2;   // the mirror's only
        mirror.mRectSize[0] = mirror.mRectSize[1] = 40.0f;
        mirror.setRTTex(image);
        for (cUnit* u : {static_cast<cUnit*>(&mirror), static_cast<cUnit*>(&grid)}) {
            u->setBeFlag(cUnit::BE_ACTIVE);
            u->mUnitFlags |= cUnit::FLAG_DRAW | cUnit::FLAG_DISP;
            u->setDrawView(1);
            if (!units->addUnit(0, u, nullptr)) return;
        }
        mirror.move();
        mirror.sync();
        std::string why;
        mirror.mBlur = 2.0f;
        ok = sim::learnPrograms(*shaders, 512, [&] { frame(true), frame(false); }, &why);
        if (!ok) std::fprintf(stderr, "mirror bench: %s\n", why.c_str());
    }
    ~MirrorStage() {
        units->removeUnit(&mirror);
        units->removeUnit(&grid);
        grid.setModel(nullptr);
        if (model) model->release();
        if (depth) depth->release();
        image->release();
        units.reset();
        scene.reset();
        main.reset();
        shaders.reset();
        render.reset();
    }
    static void look(cDraw& d, float z, const cDrawRect& r) {
        matrix44 view, proj;
        view.setLookAtRH({0.0f, 0.0f, z, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f});
        proj.setPerspectiveFovRH(0.5f, 100.0f, 0.9f, 1.0f);
        d.setCamera(&view.m[0][0], &proj.m[0][0], r, 100.0f);
    }
    void frame(bool mirrored) {
        cDrawRect screen;
        cDraw& d = sim::beginFrame(render.get(), &screen);
        d.pushState(false);
        const cDrawRect r = {0, 0, 512, 512};
        const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        if (mirrored) {
            d.setRenderTargets(render->getCaptureTexture()->getRenderTargetView(0), nullptr, 0, 0, 0);
            look(d, 10.0f, r);
            d.setViewport(r);
            d.mGroupMask = 1;
            units->draw(&d);
        } else {
            d.setRenderTargets(image->getTexture()->getRenderTargetView(0), depth->getDepthStencilView(0), 0, 0, 0);
            look(d, -10.0f, r);
            d.setViewport(r);
            d.clear(0x3F, black, 1.0f, 0);
            d.mGroupMask = 1;
            grid.mDrawMode = 1;
            grid.draw(&d);
            grid.mDrawMode = 2;
        }
        d.popState(false);
        sim::endFrame(render.get());
    }
};

MirrorStage& mirrorStage() {
    static MirrorStage s;
    return s;
}

void mirrorFrames(benchmark::State& state, bool mirrored, float blur) {
    MirrorStage& s = mirrorStage();
    if (!s.ok) {
        state.SkipWithError("no mirror stage");
        return;
    }
    s.mirror.mBlur = blur;
    for (auto _ : state) s.frame(mirrored);
    state.SetItemsProcessed(int64_t(state.iterations()));
}
void BM_OursMirror(benchmark::State& state) { mirrorFrames(state, true, 0.0f); }
void BM_OursMirrorBlur(benchmark::State& state) { mirrorFrames(state, true, 2.0f); }
void BM_PlainDraw(benchmark::State& state) { mirrorFrames(state, false, 0.0f); }

// ---- the test view ----

// A frame of the primary view (its size the renderer's screen) showing the
// 40 x 25 grid, with the test unit beside it or without: the unit renders
// the view's units a second time into its 640 x 360 view, copies its four
// buffers, composites them and combines its picture with the view's.
struct TestViewStage {
    std::unique_ptr<sRender> render;
    std::unique_ptr<sShader2> shaders;
    std::unique_ptr<sMain> main;
    std::unique_ptr<sScene> scene;
    std::unique_ptr<sUnit> units;
    rModel* model = nullptr;
    // Made after the renderer: its views take their targets from it.
    std::unique_ptr<uYUVTest> test;
    uModel grid;
    bool ok = false;
    uint32_t width = 0, height = 0;

    TestViewStage() {
        plat::gfx::setRasterising(true);
        {
            // A window of the default size (1280 x 720), not the full screen:
            // the renderer reads config.ini in the current folder.
            const std::filesystem::path was = std::filesystem::current_path();
            const std::filesystem::path at = std::filesystem::temp_directory_path() / "qd7-bench-test-view";
            std::error_code ec;
            std::filesystem::create_directories(at, ec);
            std::filesystem::current_path(at, ec);
            std::ofstream("config.ini") << "[DISPLAY]\r\nFullScreen=OFF\r\n";
            render = sim::makeSceneRender();
            std::filesystem::current_path(was, ec);
            std::filesystem::remove_all(at, ec);
        }
        shaders = sim::makeSystemShaders();
        main = std::make_unique<sMain>();
        scene = std::make_unique<sScene>();
        units = std::make_unique<sUnit>(2, 2);
        test = std::make_unique<uYUVTest>();
        if (!render->getDevice() || !render->mpPrimaryScene) return;
        render->mpPrimaryScene->getTargetSize(&width, &height);
        model = simpool::gridModel(8.0f, 8.0f, 40, 25, 0xFFC04020u, 0xFF2040C0u);
        if (!model) return;
        grid.setModel(model);
        grid.mPos = {0.0f, 0.0f, 0.0f, 0.0f};
        grid.updateLocalMatrix();
        grid.updateWorldMatrix();
        if (uModel::Joint* j = grid.getJoint(0)) j->WorldMat = grid.mWorldMatrix;
        for (cUnit* u : {static_cast<cUnit*>(test.get()), static_cast<cUnit*>(&grid)}) {
            u->setBeFlag(cUnit::BE_ACTIVE);
            u->mUnitFlags |= cUnit::FLAG_DRAW | cUnit::FLAG_DISP;
            u->setDrawView(1);
            if (!units->addUnit(0, u, nullptr)) return;
        }
        std::string why;
        ok = sim::learnPrograms(*shaders, 512, [&] { frame(true), frame(false); }, &why);
        if (!ok) std::fprintf(stderr, "test view bench: %s\n", why.c_str());
    }
    ~TestViewStage() {
        units->removeUnit(test.get());
        units->removeUnit(&grid);
        grid.setModel(nullptr);
        if (model) model->release();
        units.reset();
        test.reset();
        scene.reset();
        main.reset();
        shaders.reset();
        render.reset();
    }
    void frame(bool withTest) {
        cDrawRect screen;
        cDraw& d = sim::beginFrame(render.get(), &screen);
        d.pushState(false);
        matrix44 view, proj;
        view.setLookAtRH({0.0f, 0.0f, 10.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f});
        proj.setPerspectiveFovRH(0.5f, 100.0f, 0.9f, float(width) / float(height ? height : 1));
        d.setCamera(&view.m[0][0], &proj.m[0][0], {0, 0, int32_t(width), int32_t(height)}, 100.0f);
        d.drawScene(render->mpPrimaryScene, 1, "View");
        test->mUnitFlags = withTest ? test->mUnitFlags | cUnit::FLAG_DRAW : test->mUnitFlags & ~cUnit::FLAG_DRAW;
        d.mGroupMask = 1;
        units->draw(&d);
        d.endTag();
        d.popState(false);
        sim::endFrame(render.get());
    }
};

TestViewStage& testViewStage() {
    static TestViewStage s;
    return s;
}

void testViewFrames(benchmark::State& state, bool withTest) {
    TestViewStage& s = testViewStage();
    if (!s.ok) {
        state.SkipWithError("no test view stage");
        return;
    }
    for (auto _ : state) s.frame(withTest);
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.counters["width"] = double(s.width);
    state.counters["height"] = double(s.height);
}
void BM_OursTestViewFrame(benchmark::State& state) { testViewFrames(state, true); }
void BM_PlainViewFrame(benchmark::State& state) { testViewFrames(state, false); }
// The same at one rasteriser worker.
void oneWorker(benchmark::State& state, bool withTest) {
    plat::gfx::setRasterWorkers(1);
    testViewFrames(state, withTest);
    plat::gfx::setRasterWorkers(0);
}
void BM_OursTestViewFrameOneWorker(benchmark::State& state) { oneWorker(state, true); }
void BM_PlainViewFrameOneWorker(benchmark::State& state) { oneWorker(state, false); }

// ---- decals ----

// The floor: a 16 x 32 grid of unit squares in the plane z = -50 (facing
// +z), two triangles each; the decal looks down -z over its middle 8 x 8.
struct DecalFloor {
    std::vector<vector4> tri;   // three corners a triangle
    matrix44 vp;
    DecalFloor() {
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 32; ++x) {
                const float x0 = float(x - 16), y0 = float(y - 8), z = -50.0f;
                const vector4 a = {x0, y0, z, 0}, b = {x0 + 1, y0, z, 0}, c = {x0, y0 + 1, z, 0}, d = {x0 + 1, y0 + 1, z, 0};
                tri.insert(tri.end(), {a, b, c, b, d, c});
            }
        matrix44 view, proj;
        view.setLookAtRH({0.5f, 0.5f, -40.0f, 0}, {0.5f, 0.5f, -60.0f, 0}, {0, 1, 0, 0});
        proj.setOrthoRH(8.5f, 7.5f, 1.0f, 20.0f);
        vp = view * proj;
    }
    uint32_t triangles() const { return uint32_t(tri.size() / 3); }
};

void BM_OursDecalClip(benchmark::State& state) {
    DecalFloor f;
    uAdhesion u;
    if (!u.allocBuffers(1, 4 * f.triangles())) {
        state.SkipWithError("no pools");
        return;
    }
    for (auto _ : state) {
        u.resetAll();
        const int32_t d = u.allocDecal();
        u.setProjection(d, f.vp, {0, 0, -1, 0});
        for (uint32_t i = 0; i < f.triangles(); ++i)
            u.clipTriangle(d, f.vp, f.tri[3 * i], f.tri[3 * i + 1], f.tri[3 * i + 2], {0, 0, 1, 0}, 0.0f);
        benchmark::DoNotOptimize(u.getTriangleHead());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * f.triangles());
}

// The same triangles' corners through the same matrix, divided by w and
// tested against the square: the projection every clip starts with.
void BM_PlainCornerProject(benchmark::State& state) {
    DecalFloor f;
    std::vector<float> out(f.tri.size() * 3);
    for (auto _ : state) {
        uint32_t inside = 0;
        for (size_t i = 0; i < f.tri.size(); ++i) {
            const vector4& p = f.tri[i];
            float q[4];
            for (int c = 0; c < 4; ++c) q[c] = p.x * f.vp.m[0][c] + p.y * f.vp.m[1][c] + p.z * f.vp.m[2][c] + f.vp.m[3][c];
            out[3 * i] = q[0] / q[3], out[3 * i + 1] = q[1] / q[3], out[3 * i + 2] = q[2] / q[3];
            inside += std::fabs(out[3 * i]) <= 1.0f && std::fabs(out[3 * i + 1]) <= 1.0f;
        }
        benchmark::DoNotOptimize(inside);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * f.triangles());
}

// Recorder 0 of a primitive system, a frame's section per iteration.
struct DecalDrawRig {
    sPrimitive primitives{0x1000000, 0x4000000};
    cDraw context;
    DecalFloor floor;
    uAdhesion decals;
    uint32_t cut = 0;
    DecalDrawRig() {
        context.reset();
        if (!decals.allocBuffers(1, 4 * floor.triangles())) return;
        const int32_t d = decals.allocDecal();
        decals.setProjection(d, floor.vp, {0, 0, -1, 0});
        for (uint32_t i = 0; i < floor.triangles(); ++i)
            decals.clipTriangle(d, floor.vp, floor.tri[3 * i], floor.tri[3 * i + 1], floor.tri[3 * i + 2], {0, 0, 1, 0},
                                0.0f);
        for (const uAdhesion::Triangle* t = decals.getTriangleHead(); t; t = t->mpNext) ++cut;
    }
    template <class F>
    void section(F&& body) {
        primitives.beginFrame();
        if (primitives.pushTag(&context, nullptr, false, 0) != 0) return;
        body();
        primitives.getRecorder(0)->popTag();
    }
};

void BM_OursDecalDraw(benchmark::State& state) {
    DecalDrawRig rig;
    if (!rig.cut) {
        state.SkipWithError("nothing cut");
        return;
    }
    uint64_t drawn = 0;
    for (auto _ : state) {
        rig.section([&] { rig.decals.draw(&rig.context); });
        drawn += rig.decals.mLastDrawn;
    }
    if (drawn != uint64_t(state.iterations()) * rig.cut) state.SkipWithError("triangles were skipped");
    state.SetItemsProcessed(int64_t(drawn));
}

// The same cut triangles as 32-byte vertices (position, colour, u and v
// by the decal's matrix) written straight into the recorder's buffer.
void BM_PlainDecalVertices(benchmark::State& state) {
    DecalDrawRig rig;
    const uAdhesion::Decal* d = rig.decals.getDecal(0);
    if (!rig.cut || !d) {
        state.SkipWithError("nothing cut");
        return;
    }
    const matrix44& m = d->mTexMatrix;
    for (auto _ : state) {
        rig.section([&] {
            cPrim* r = rig.primitives.beginPrim(&rig.context, 14, &rig);
            if (!r) return;
            for (const uAdhesion::Triangle* t = rig.decals.getTriangleHead(); t; t = t->mpNext) {
                auto* v = static_cast<PrimBufferVertex*>(r->mpBuffer->alloc(3 * sizeof(PrimBufferVertex)));
                if (!v) return;
                for (int c = 0; c < 3; ++c) {
                    const vector4& p = t->mVertex[c];
                    const float w = p.x * m.m[0][3] + p.y * m.m[1][3] + p.z * m.m[2][3] + m.m[3][3];
                    const float u = (p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0]) / w;
                    const float s = (p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1]) / w;
                    v[c] = {};
                    v[c].mX = p.x, v[c].mY = p.y, v[c].mZ = p.z;
                    v[c].mColor = d->mColor;
                    v[c].mU = int16_t(u * 4096.0f), v[c].mV = int16_t(s * 4096.0f);
                }
                benchmark::DoNotOptimize(v);
            }
        });
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * rig.cut);
}

#define REPEAT ->MinTime(0.2)->Repetitions(3)->ReportAggregatesOnly(true)
BENCHMARK(BM_OursRipple) REPEAT;
BENCHMARK(BM_PlainRipple) REPEAT;
BENCHMARK(BM_OursWaveSum) REPEAT;
BENCHMARK(BM_PlainSinf) REPEAT;
BENCHMARK(BM_OursMirror) REPEAT;
BENCHMARK(BM_OursMirrorBlur) REPEAT;
BENCHMARK(BM_PlainDraw) REPEAT;
// The rasteriser's workers draw the frame: the wall clock is its time.
BENCHMARK(BM_OursTestViewFrame)->UseRealTime() REPEAT;
BENCHMARK(BM_PlainViewFrame)->UseRealTime() REPEAT;
BENCHMARK(BM_OursTestViewFrameOneWorker)->UseRealTime() REPEAT;
BENCHMARK(BM_PlainViewFrameOneWorker)->UseRealTime() REPEAT;
BENCHMARK(BM_OursDecalClip) REPEAT;
BENCHMARK(BM_PlainCornerProject) REPEAT;
BENCHMARK(BM_OursDecalDraw) REPEAT;
BENCHMARK(BM_PlainDecalVertices) REPEAT;

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("%-34s %12s %12s %12s\n", "step", "ours ns", "plain ns", "ours/plain");
    auto row = [&](const char* label, const char* ours, const char* plain) {
        const double o = reporter.rates[ours], p = reporter.rates[plain];
        if (o > 0 && p > 0) std::printf("%-34s %12.0f %12.0f %12.2f\n", label, 1e9 / o, 1e9 / p, p / o);
    };
    row("ripple step + vertex job, 64 x 64", "BM_OursRipple", "BM_PlainRipple");
    row("wave-sum step, 33 x 33, 12 waves", "BM_OursWaveSum", "BM_PlainSinf");
    row("mirror 512 x 512, 2000 triangles", "BM_OursMirror", "BM_PlainDraw");
    row("the same with the nine-tap blur", "BM_OursMirrorBlur", "BM_PlainDraw");
    row("view frame with the test view", "BM_OursTestViewFrame", "BM_PlainViewFrame");
    row("the same at one worker", "BM_OursTestViewFrameOneWorker", "BM_PlainViewFrameOneWorker");
    // The test view's cost against the 30 Hz frame: its frame, the plain
    // frame and what the unit added (its second rendering and passes).
    for (const char* w : {"", "OneWorker"}) {
        const double o = reporter.rates[std::string("BM_OursTestViewFrame") + w],
                     p = reporter.rates[std::string("BM_PlainViewFrame") + w];
        if (o > 0 && p > 0)
            std::printf("test view frame%s %.2f ms, plain frame %.2f ms, the unit's share %.2f ms = %.2f of 33.3 ms\n",
                        *w ? " (one worker)" : "", 1e3 / o, 1e3 / p, 1e3 / o - 1e3 / p, (1e3 / o - 1e3 / p) / 33.3333);
    }
    benchmark::Shutdown();
    return 0;
}
