// The weather beside plain references measured in the same run: the cloud
// billboards of four controls of 100 clouds of 16 elements (6,400 lit,
// blended quads) into a 1920 x 1080 target, against the same quads as one
// plain textured batch through the same device; one weather move (the
// sky, four controls, two lights and the layers' eight light queries)
// against one move of the sky alone; and 1 M steps of the effect wind
// against a plain loop of the same arithmetic with sinf. Prints ours / plain.
#include "bench/BenchSupport.h"
#include "bench/SceneRig.h"
#include "bench/StageDevice.h"
#include "content/ShadeProgram.h"
#include "engine/app/sUnit.h"
#include "engine/collision/KxRandom.h"
#include "engine/environment/cWind.h"
#include "engine/environment/rSky.h"
#include "engine/environment/uSky.h"
#include "engine/environment/uWeather.h"
#include "platform/gfx/Gfx.h"
#include "platform/gfx/Trace.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace plat::gfx;
using namespace plat::gfx::shade;

// 4 controls of 100 clouds of 16 elements make 6,400 quads. Each is stored as six list vertices,
// so either batch holds 38,400 vertices, or 12,800 triangles.
constexpr uint32_t kQuads = 4 * 100 * 16;

// The vertex both batches draw: a clip position, then 24 bytes the cloud
// form reads as its record (the plain batch: colour), then two texture
// coordinate pairs.
struct Vertex {
    float x, y, z, w;
    // For a cloud the bytes are a float signed half height at 0, four 16-bit offsets at 4, the
    // texel pair at 12 and 14, the signed width ratio at 16 and the alpha at 18; the last four
    // stay zero. The plain form puts four colour floats in the first 16 bytes.
    uint8_t record[24];
    float s, t, s1, t1;
};

// Builds both batches and every device object once, so that the timed part is draw() alone. The
// rig owns the references it creates and gives them up in its destructor.
class CloudRig {
public:
    CloudRig() {
        dev = bench::stageDevice(&d3d);
        // The second number of each element is a byte offset into Vertex, so a change to that
        // layout must be carried over here. The entry with stream 0xFF ends the list.
        const VertexElement e[] = {{0, 0, 3, 0, 0, 0},  {0, 16, 3, 0, 10, 0}, {0, 32, 1, 0, 5, 0},
                                   {0, 40, 1, 0, 5, 1}, {0xFF, 0, 17, 0, 0, 0}};
        dev->CreateVertexDeclaration(e, &decl);
        dev->SetVertexDeclaration(decl);
        // Turns a list of shade entries into vertex shader code and hands back the created shader,
        // whose reference the destructor releases.
        auto vertex = [&](std::vector<content::ShadeEntry> en) {
            const std::vector<uint32_t> code = content::shadeProgram(false, content::standardInputs(), {}, en);
            VertexShader* s = nullptr;
            dev->CreateVertexShader(code.data(), &s);
            return s;
        };
        auto pixel = [&](std::vector<content::ShadeEntry> en) {
            const std::vector<uint32_t> code = content::shadeProgram(true, {}, {{0, 2}}, en);
            PixelShader* s = nullptr;
            dev->CreatePixelShader(code.data(), &s);
            return s;
        };
        // The axes are the unit x and y vectors. The texture scale of 1/64 brings the record's
        // texel coordinates to the 0 to 1 range: a corner stored as 64 becomes 1, the same value
        // the plain quad gets by dividing on the CPU.
        cloudVs = vertex({{IN_POSITION, 0, 4, {}},
                          {IN_TEX0, 2, 2, {}},
                          {SPRITE, 1, SPRITE_CLOUD, {}},
                          {SPRITE_AXES, 0, 0, {1, 0, 0, 0, 0, 1, 0, 0}},
                          {TEX0_TRANSFORM, 0, 0, {1.0f / 64, 1.0f / 64, 0, 0}},
                          {VS_OPTIONS, 0, kWorldAttrs, {}}});
        // Differs from the plain pixel program below only by the CLOUD_LIGHT entry, so the pixel
        // side of the comparison is the cost of the lighting.
        cloudPs = pixel({{PS_BASE, 0, BASE_TEXTURE_COLOR, {}}, {TEXTURE0, 0, 0, {}}, {CLOUD_LIGHT, 0, 0, {}}});
        plainVs = vertex({{IN_POSITION, 0, 4, {}}, {IN_COLOR, 1, 4, {}}, {IN_TEX0, 2, 2, {}}});
        plainPs = pixel({{PS_BASE, 0, BASE_TEXTURE_COLOR, {}}, {TEXTURE0, 0, 0, {}}});
        // The 1 before the output pointer makes the target lockable, which draw() relies on when
        // it locks the surface to wait.
        dev->CreateRenderTarget(1920, 1080, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 1, &screen, nullptr);
        dev->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &sheet, nullptr);
        LockedRect l{};
        sheet->LockRect(0, &l, nullptr, 0);
        for (uint32_t y = 0; y < 64; ++y)
            for (uint32_t x = 0; x < 64; ++x) {
                // 31.5 is the middle between texels 31 and 32, which makes the disc symmetric in a
                // 64-texel sheet.
                const float dx = (float(x) - 31.5f) / 32.0f, dy = (float(y) - 31.5f) / 32.0f;
                // Alpha falls linearly from the centre to zero at 32 texels. The corners lie
                // farther out, at about 1.39, and without the clamp their negative value would be
                // cast to unsigned.
                const float a = std::max(0.0f, 1.0f - std::sqrt(dx * dx + dy * dy));
                // Pitch counts bytes, hence the division by 4 to step over 32-bit texels. Texel
                // (31, 31) has a = 0.978 and gets alpha 249 in the top byte.
                static_cast<uint32_t*>(l.pBits)[y * (l.Pitch / 4) + x] = uint32_t(a * 255.0f) << 24 | 0xE0E8F0u;
            }
        sheet->UnlockRect(0);
        // Elements of about 100 x 60 pixels over the upper screen, fading.
        KxRandom random(11);
        // The seed is fixed and both batches are filled from the same draws, so they cover the
        // same places in every run.
        for (uint32_t q = 0; q < kQuads; ++q) {
            const float cx = random.nextFloat() * 2.0f - 1.0f, cy = random.nextFloat() * 1.2f - 0.2f;
            // In clip space the full height is 2, so a half height of 0.05 to 0.08 is a quad 54 to
            // 86 pixels tall on 1,080 lines.
            const float half = 0.05f + 0.03f * random.nextFloat();
            // The width is a ratio to the height in steps of 1/256: 0.9 is stored as 230 and 1.2
            // as 307.
            const int16_t width = int16_t((0.9f + 0.3f * random.nextFloat()) * 256);
            // At most 8000 + 23999 = 31999, which still fits a signed 16-bit value. Read against
            // 32767 the alphas run from 0.24 to 0.98.
            const int16_t alpha = int16_t(8000 + random.next() % 24000);
            // The horizontal offset is the width times the signed height, so both signs decide the
            // side. Corner 2 has both negative and lands on the right, which gives the strip order
            // top right, top left, bottom right, bottom left.
            const float hs[4] = {half, half, -half, -half};
            const int16_t ws[4] = {width, int16_t(-width), int16_t(-width), width};
            const uint16_t us[4] = {64, 0, 0, 64}, vs[4] = {0, 0, 64, 64};
            Vertex c[4], p[4];
            for (int k = 0; k < 4; ++k) {
                // All four corners of a cloud quad carry the same centre; the vertex shader
                // spreads them from the record.
                c[k] = {cx, cy, 0.5f, 1.0f, {}, 0, 0, 0, 0};
                const int16_t offset[4] = {0, 0, 0, 1};
                std::memcpy(c[k].record, &hs[k], 4);
                std::memcpy(c[k].record + 4, offset, 8);
                std::memcpy(c[k].record + 12, &us[k], 2);
                std::memcpy(c[k].record + 14, &vs[k], 2);
                std::memcpy(c[k].record + 16, &ws[k], 2);
                std::memcpy(c[k].record + 18, &alpha, 2);
                // The plain quad: the corner placed here, white at the same alpha.
                p[k] = {cx + float(ws[k]) / 256.0f * hs[k] * 1080.0f / 1920.0f, cy + hs[k], 0.5f, 1.0f, {}, float(us[k]) / 64.0f,
                        float(vs[k]) / 64.0f, 0, 0};
                const float colour[4] = {1, 1, 1, float(alpha) / 32767.0f};
                std::memcpy(p[k].record, colour, 16);
            }
            // The strip's two triangles as a list.
            for (int k : {0, 1, 2, 1, 3, 2}) {
                // The second triangle runs 1, 3, 2 and not 1, 2, 3, so that both triangles wind
                // the same way.
                clouds.push_back(c[k]);
                plain.push_back(p[k]);
            }
        }
        // A morning sky's lighting block: the sun low in the east, two sky colours, three sun weights.
        const float block[8][4] = {{0.8f, 0.3f, 0.5f, 0}, {-1, 1, 0, 0}, {0.9f, 0.85f, 0.8f, 1}, {0.4f, 0.5f, 0.7f, 1},
                                   {1.0f, 0.7f, 0.5f, 1}, {0.5f, 0.3f, 0.2f, 0}, {0, 0, 0, 0}, {0, 0, -2, 0}};
        std::memcpy(light, block, sizeof light);
    }
    // Resources go before the device and the device before the Direct3D object that it came with.
    // The null test covers a create call that left its pointer unset.
    ~CloudRig() {
        for (Unknown* u : std::initializer_list<Unknown*>{screen, sheet, cloudVs, cloudPs, plainVs, plainPs, decl})
            if (u) u->Release();
        dev->Release();
        d3d->Release();
        setRasterising(false);
    }
    // Sets its blend, texture, filter and shader state on each call, since the two forms share one
    // device. The target is not cleared, so each call blends over the picture left by the last.
    void draw(bool cloudForm) {
        dev->SetRenderTarget(0, screen);
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
        dev->SetRenderState(D3DRS_SRCBLEND, 5);   // source alpha over its inverse
        dev->SetRenderState(D3DRS_DESTBLEND, 6);
        dev->SetTexture(0, sheet);
        dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        dev->SetVertexShader(cloudForm ? cloudVs : plainVs);
        dev->SetPixelShader(cloudForm ? cloudPs : plainPs);
        // Only the cloud pixel program has the lighting entry, so the eight four-float registers
        // are uploaded for that form alone.
        if (cloudForm) dev->SetPixelShaderConstantF(0, &light[0][0], 8);
        const std::vector<Vertex>& v = cloudForm ? clouds : plain;
        dev->BeginScene();
        dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, uint32_t(v.size() / 3), v.data(), sizeof(Vertex));
        dev->EndScene();
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
        dev->SetTexture(0, nullptr);
        // Without this wait the timer could stop while raster work was still queued, and the
        // measured time would be too short.
        LockedRect l{};   // waits for the workers
        screen->LockRect(&l, nullptr, D3DLOCK_READONLY);
        screen->UnlockRect();
    }

    Direct3D* d3d = nullptr;
    Device* dev = nullptr;
    VertexDeclaration* decl = nullptr;
    VertexShader *cloudVs = nullptr, *plainVs = nullptr;
    PixelShader *cloudPs = nullptr, *plainPs = nullptr;
    Surface* screen = nullptr;
    Texture* sheet = nullptr;
    std::vector<Vertex> clouds, plain;
    float light[8][4] = {};
};

// Benchmark functions receive nothing but their State, so the rigs reach them through globals that
// main fills before the run.
CloudRig* gClouds = nullptr;

void cloudDraw(benchmark::State& state, bool cloudForm, uint32_t workers) {
    setRasterWorkers(workers);
    // A skipped draw costs next to nothing and would make the time look good, so a changed counter
    // turns the result into an error.
    const uint64_t skipped = skippedDraws();
    for (auto _ : state) gClouds->draw(cloudForm);
    if (skippedDraws() != skipped) state.SkipWithError("a draw was skipped");
}
void BM_CloudQuadsOne(benchmark::State& s) { cloudDraw(s, true, 1); }
void BM_PlainQuadsOne(benchmark::State& s) { cloudDraw(s, false, 1); }
void BM_CloudQuadsAll(benchmark::State& s) { cloudDraw(s, true, 0); }
void BM_PlainQuadsAll(benchmark::State& s) { cloudDraw(s, false, 0); }
// The function names are also the keys by which main finds the medians. A rename here must be
// repeated there, or the line is silently not printed.
BENCHMARK(BM_CloudQuadsOne)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_PlainQuadsOne)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_CloudQuadsAll)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_PlainQuadsAll)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

// One weather move, and the sky alone, at a morning hour advancing ten
// seconds a move.
struct WeatherRig {
    bench::SceneRig scene;
    // Declared before the weather and the sky, so it is built before them and destroyed after
    // them.
    std::unique_ptr<sUnit> units = std::make_unique<sUnit>(32, 32);
    uWeather weather;
    uSky sky;
    WeatherRig() {
        for (uSky* s : {&weather.mSkyUnit, &sky}) {
            auto* setting = new rSky;
            s->setResource(setting);
            // Drops this function's own reference, which must come after setResource has been
            // given the object.
            setting->release();
            // The clock counts milliseconds: 7 x 3,600,000 is seven in the morning.
            s->mTime = 7 * 3600000u;
        }
        for (uint32_t i = 0; i < uWeather::kLayers; ++i) weather.mCloudUnit[i].mCenter.y = 500.0f + 500.0f * float(i);
        weather.start();
        sky.start();
        // One move of each is made here, so that first-time work stays out of the measured loops.
        weather.move();
        sky.move();
    }
    // The arrow calls reset on the sUnit itself, not on the unique_ptr. It runs while the weather
    // and the sky still exist, as members are destroyed only after this body.
    ~WeatherRig() { units->reset(); }
};
WeatherRig* gWeather = nullptr;

void BM_WeatherMove(benchmark::State& state) {
    for (auto _ : state) {
        // The clock is not set back between repetitions, so the hour reached depends on how many
        // moves have run.
        gWeather->weather.mSkyUnit.mTime += 10000u;
        gWeather->weather.move();
    }
    if (!gWeather->weather.getInfiniteLight()) state.SkipWithError("the weather has no sun light");
}
void BM_SkyMove(benchmark::State& state) {
    for (auto _ : state) {
        gWeather->sky.mTime += 10000u;
        gWeather->sky.move();
    }
}
BENCHMARK(BM_WeatherMove)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_SkyMove)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ReportAggregatesOnly(true);

// 1 M wind steps, and the same arithmetic in a plain loop: the three
// channels' logistic amplitude and phase, the sine by sinf, the angles,
// and the turn of the direction from +z onto the base direction.
constexpr uint32_t kWindSteps = 1000000;
void BM_WindUpdate(benchmark::State& state) {
    cWind w;
    // A unit vector, as 0.36 + 0.64 = 1; the plain loop uses the same direction.
    w.mBaseDir = {0.6f, 0.0f, 0.8f, 0.0f};
    for (auto _ : state) {
        for (uint32_t i = 0; i < kWindSteps; ++i) benchmark::DoNotOptimize(w.update(1.0f / 30.0f));
    }
}
void BM_PlainWindLoop(benchmark::State& state) {
    const cWind init;
    for (auto _ : state) {
        cWind::Channel ch[3];
        // Each pass starts again from the default channels, so the state never drifts from one
        // pass to the next.
        std::memcpy(ch, init.mChannel, sizeof ch);
        const float bx = 0.6f, by = 0.0f, bz = 0.8f;
        for (uint32_t i = 0; i < kWindSteps; ++i) {
            float out[3];
            for (int c = 0; c < 3; ++c) {
                float p = ch[c].cycleAdd * (1.0f / 30.0f) + ch[c].cycle;
                if (p < 0.0f || p > 1.0f) {
                    // The amplitude changes only when the phase leaves 0 to 1. The sine is near
                    // zero there, so the new amplitude causes no jump.
                    ch[c].amplitude = (1.0f - ch[c].amplitude) * ch[c].rate * ch[c].amplitude;
                    // Wraps from either side: 1.25 becomes 0.25, and -0.25 becomes 0.75.
                    p = p < 0.0f ? 1.0f - (-p - std::trunc(-p)) : p - std::trunc(p);
                }
                ch[c].cycle = p;
                out[c] = std::sin(6.2831853f * p) * ch[c].amplitude;
            }
            const float pitch = (out[0] * init.mHalfWidth[0] + init.mCentre[0]) * 0.017453292f;
            const float yaw = (out[1] * init.mHalfWidth[1] + init.mCentre[1]) * 0.017453292f;
            const float speed = out[2] * init.mHalfWidth[2] + init.mCentre[2];
            const float sp = std::sin(pitch), cp = std::cos(pitch), sy = std::sin(yaw), cy = std::cos(yaw);
            const float d[3] = {sy, -sp * cy, cp * cy};
            // Half-angle form of the shortest turn from +z to the base direction. With bz = 0.8, s
            // is 1.897, qy 0.316 and qw 0.949. The divisions need bz above -1, where s would be
            // zero.
            const float s = std::sqrt(2.0f * (1.0f + bz));
            const float qx = -by / s, qy = bx / s, qw = s / 2.0f;
            // The quaternion's z part is zero, so its terms are left out of the matrix. For d = +z
            // this gives 2 x 0.949 x 0.316 = 0.6 and 1 - 0.2 = 0.8, the base direction.
            const float r[3] = {(1 - 2 * qy * qy) * d[0] + 2 * qx * qy * d[1] + 2 * qw * qy * d[2],
                                2 * qx * qy * d[0] + (1 - 2 * qx * qx) * d[1] - 2 * qw * qx * d[2],
                                -2 * qw * qy * d[0] + 2 * qw * qx * d[1] + (1 - 2 * (qx * qx + qy * qy)) * d[2]};
            float v[3] = {r[0] * speed, r[1] * speed, r[2] * speed};
            benchmark::DoNotOptimize(v);
        }
    }
}
BENCHMARK(BM_WindUpdate)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PlainWindLoop)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

// Both rigs must exist before the benchmarks run, and they are deleted before the ratios are
// printed, which need only the reporter's medians.
int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::MedianReporter reporter;
    gClouds = new CloudRig;
    gWeather = new WeatherRig;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    delete gWeather;
    delete gClouds;
    gWeather = nullptr;
    gClouds = nullptr;
    auto ratio = [&](const char* ours, const char* plain, const char* what, const char* unit, const char* aim) {
        const auto a = reporter.medians.find(ours), b = reporter.medians.find(plain);
        // A benchmark left out by a command-line filter has no median, so its line is dropped
        // rather than divided by nothing.
        if (a == reporter.medians.end() || b == reporter.medians.end() || b->second <= 0) return;
        std::printf("%s: %.2f %s, reference %.2f %s, ours / reference %.2f (aim %s; %u processors)\n", what, a->second,
                    unit, b->second, unit, a->second / b->second, aim, std::thread::hardware_concurrency());
    };
    ratio("BM_CloudQuadsOne", "BM_PlainQuadsOne", "6,400 lit cloud quads at 1920 x 1080, one worker", "ms", "<= 2");
    ratio("BM_CloudQuadsAll", "BM_PlainQuadsAll", "6,400 lit cloud quads at 1920 x 1080, all workers", "ms", "<= 2");
    // The aim here limits the first time itself, while the other three aims limit the ratio.
    ratio("BM_WeatherMove", "BM_SkyMove", "one weather move (the sky's beside)", "us", "< 500 us");
    ratio("BM_WindUpdate", "BM_PlainWindLoop", "1 M wind steps (a plain sinf loop beside)", "ms", "<= 1");
    return 0;
}
