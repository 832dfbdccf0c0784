// The sky's light queries on the processor beside a plain loop of the same
// sums, in the same run: one sky light query at the default setting (two
// trapezoid integrations of 50 steps and the scattering terms), and the
// optical depth of one 50-step ray. Prints us per call and ours / plain.
// Then the device's sky stages: one depth map (256 x 256, 50 steps, one
// worker) beside the same sums in a plain loop, and one sky frame (two
// 32 x 32 scatter maps, the dome over 1920 x 1080 and 1000 stars) at one
// worker and at all, beside one full-screen textured quad through the same
// device.
#include "bench/BenchSupport.h"
#include "bench/StageDevice.h"
#include "content/ShadeProgram.h"
#include "engine/environment/rSky.h"
#include "engine/environment/uSky.h"
#include "platform/gfx/Gfx.h"
#include "platform/gfx/Trace.h"

#include "engine/collision/KxRandom.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>
#include <cstdio>
#include <thread>

namespace {

// Each sky measurement is paired with a reference from the same process, and main prints the
// quotient of their medians. The processor pairs set one sky unit, built on first use in theSky()
// and moved once, against plainDepth(). The device pairs share gSkyRig, which main creates before
// the benchmarks run and deletes after them; its constructor copies the sky's constants from that
// same unit. depthMaps() and frame() both rewrite the step count in the shared constant block
// before uploading it, so either may follow the other. The timed device loops end by locking the
// target, so the drawing itself is counted.
uSky* theSky() {
    static uSky* s = [] {
        auto* k = new uSky;
        auto* r = new rSky;
        k->setResource(r);
        r->release();
        k->mTime = 30000000;
        k->move();
        return k;
    }();
    return s;
}

// The same trapezoid sums written plainly: density exp(-h / H) along the ray.
__attribute__((noinline)) float plainDepth(float x, float y, float dx, float dy, float len, float R, float H, int n) {
    // A length of 150000 in 50 steps gives steps of 3000. n divides the length, so it must be
    // above zero.
    const float step = len / float(n);
    // prev carries the density from the end of one step to the start of the next, so n steps cost
    // n + 1 exponentials and not 2n.
    float prev = std::exp(-(std::sqrt(x * x + y * y) - R) / H), sum = 0.0f;
    for (int i = 0; i < n; ++i) {
        x += dx * step, y += dy * step;
        const float h = std::sqrt(x * x + y * y) - R;
        // Under the ground h is negative and exp(-h / H) would grow quickly, so the density is
        // held at its ground value of 1. The downward rays of BM_PlainDepthMap reach this case.
        const float rho = h > 0.0f ? std::exp(-h / H) : 1.0f;
        sum += (rho + prev) * 0.5f;
        prev = rho;
    }
    return sum * step;
}

// The height rises by 100 a call from 0 to 100000 and then starts again, so 1001 different inputs
// are timed and not one repeated argument.
void BM_SkyLightQuery(benchmark::State& state) {
    uSky* s = theSky();
    float h = 0.0f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(s->getSkyLight(h, 1.0f));
        h = h < 1e5f ? h + 100.0f : 0.0f;
    }
}
BENCHMARK(BM_SkyLightQuery)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_PlainLightSums(benchmark::State& state) {
    float h = 0.0f;
    for (auto _ : state) {
        // h follows the same walk as in BM_SkyLightQuery, but the factor 0.01 turns its 100 per
        // call into 1 on the radius, at most 1000 above the ground.
        const float r0 = 6367000.0f + h * 0.01f;
        // The two sums take steps of 3000 and 320. The direction has length 1 (0.64 + 0.36), so
        // len is the true distance along the ray. Adding the results keeps both calls in use.
        benchmark::DoNotOptimize(plainDepth(0.0f, r0, 0.8f, 0.6f, 150000.0f, 6367000.0f, 25000.0f, 50) +
                                 plainDepth(0.0f, r0, 0.8f, 0.6f, 16000.0f, 6367000.0f, 2500.0f, 50));
        h = h < 1e5f ? h + 100.0f : 0.0f;
    }
}
BENCHMARK(BM_PlainLightSums)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_SkyOpticalDepth(benchmark::State& state) {
    uSky* s = theSky();
    // Start point, direction, length, radius and scale height must stay equal to those in
    // BM_PlainOpticalDepth, or the printed ratio compares different work.
    const float p[2] = {0.0f, 6367000.0f}, d[2] = {0.8f, 0.6f};
    for (auto _ : state) benchmark::DoNotOptimize(s->integrateOpticalDepth(p, d, 150000.0f, 6367000.0f, 25000.0f));
}
BENCHMARK(BM_SkyOpticalDepth)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_PlainOpticalDepth(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(plainDepth(0.0f, 6367000.0f, 0.8f, 0.6f, 150000.0f, 6367000.0f, 25000.0f, 50));
}
BENCHMARK(BM_PlainOpticalDepth)->Repetitions(5)->ReportAggregatesOnly(true);

using namespace plat::gfx;
using namespace plat::gfx::shade;

// Ten floats, 40 bytes: position at 0, colour at 16, texture coordinate at 32. The vertex
// declaration in SkyRig spells out these offsets and draw() passes the size as the stride, so a
// change here needs a change there.
struct SkyVertex {
    float x, y, z, w, r, g, b, a, u, v;
};

// A device with the sky's programs, the frame's constants from the sky unit.
class SkyRig {
public:
    SkyRig() {
        dev = bench::stageDevice(&d3d);
        // In Direct3D 9 codes, type 3 is four floats and type 1 is two; usages 0, 10 and 5 are
        // position, colour and texture coordinate. The entry with stream 0xFF ends the list.
        const VertexElement e[] = {{0, 0, 3, 0, 0, 0}, {0, 16, 3, 0, 10, 0}, {0, 32, 1, 0, 5, 0}, {0xFF, 0, 17, 0, 0, 0}};
        dev->CreateVertexDeclaration(e, &decl);
        dev->SetVertexDeclaration(decl);
        const std::vector<content::ShadeInput> in = {{0, kUsagePosition, 0}, {1, kUsageColor, 0}, {2, kUsageTexcoord, 0}};
        // Both vertex programs share the three inputs and differ only in the extra entry appended
        // here.
        auto vertex = [&](std::vector<content::ShadeEntry> extra) {
            std::vector<content::ShadeEntry> en = {{IN_POSITION, 0, 4, {}}, {IN_COLOR, 1, 4, {}}, {IN_TEX0, 2, 2, {}}};
            en.insert(en.end(), extra.begin(), extra.end());
            const std::vector<uint32_t> code = content::shadeProgram(false, in, {}, en);
            VertexShader* s = nullptr;
            dev->CreateVertexShader(code.data(), &s);
            return s;
        };
        quadVs = vertex({{VS_OPTIONS, 0, kHalfPixel, {}}});
        starVs = vertex({{SKY_SPRITE, 0, SKY_STAR, {}}});
        auto pixel = [&](std::vector<content::ShadeEntry> en) {
            const std::vector<uint32_t> code = content::shadeProgram(true, {}, {{0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 2}}, en);
            PixelShader* s = nullptr;
            dev->CreatePixelShader(code.data(), &s);
            return s;
        };
        // Texture i is tied to sampler i, which lets frame() use the SKY_TEX_ values directly as
        // stage numbers.
        auto sky = [&](uint32_t value) {
            std::vector<content::ShadeEntry> en = {{SKY_STAGE, 0, value, {}}};
            for (uint32_t i = 0; i < kSkyTextures; ++i) en.push_back({SKY_TEXTURE, i, i, {}});
            return pixel(en);
        };
        depthPs = sky(SKY_DEPTH);
        scatterR = sky(SKY_SCATTER);
        scatterM = sky(SKY_SCATTER | kSkyMie);
        dome = sky(SKY_DOME);
        texturedPs = pixel({{PS_BASE, 0, BASE_TEXTURE_COLOR, {}}, {TEXTURE0, 0, 0, {}}});
        // The sky's own constants at a morning hour, a camera looking up a little.
        uSky* s = theSky();
        // 44 floats fill rows 0 to 10 of the block. Row 11 then takes the step count and rows 12
        // to 15 the matrix, which makes the 16 rows that are uploaded.
        std::memcpy(block, s->skyConstants(), 44 * 4);
        const uint32_t loops[2] = {50, 20};
        // The count goes in as raw integer bits. An assignment would convert it to the float 50.0,
        // a different bit pattern.
        std::memcpy(&block[11][0], &loops[0], 4);
        // a is the scale for a vertical field of view of 1 radian, about 1.83; x is scaled by 1080
        // / 1920 on top, about 1.03. q = far / (far - near) with near 1 and far 1000.
        const float a = 1.0f / std::tan(0.5f), q = 1000.0f / 999.0f;
        const float vp[4][4] = {{a * 1080.0f / 1920.0f, 0, 0, 0}, {0, a, 0, 0}, {0, 0.2f, q, 1}, {0, 0, -q, 0}};
        std::memcpy(&block[12][0], vp, sizeof vp);
        starLoops = loops[1];
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) starBlock[i][j] = vp[i][j];
        // starBlock has the matrix in rows 0 to 3 and these values in row 4. Row 5 stays zero but
        // is uploaded with the rest.
        starBlock[4][0] = 0.01f, starBlock[4][1] = 0.018f, starBlock[4][2] = 1.0f, starBlock[4][3] = 0.2f;
        // 1000 stars over the sphere, four corners each, as two triangles.
        KxRandom random(7);
        // The generator starts from a fixed seed, so each run draws the same 1000 stars.
        for (int i = 0; i < 1000; ++i) {
            vector3 d;
            random.nextUnitVector(d);
            const float c[6][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, 1}, {-1, -1}, {1, -1}};
            // All six vertices of a star have the same direction as their position; only u and v
            // tell the corners apart. The list grows to 6000 vertices.
            for (const auto& k : c) stars.push_back({d.x, d.y, d.z, 1, 0.8f, 0.9f, 1.0f, 1, k[0], k[1]});
        }
        depth[0] = target(256, 256, D3DFMT_R32F, &depthLevel[0]);
        depth[1] = target(256, 256, D3DFMT_R32F, &depthLevel[1]);
        scatter[0] = target(32, 32, D3DFMT_A16B16G16R16F, &scatterLevel[0]);
        scatter[1] = target(32, 32, D3DFMT_A16B16G16R16F, &scatterLevel[1]);
        ramp = target(128, 1, D3DFMT_A8R8G8B8, &rampLevel);
        // The 1 asks for a lockable target, which wait() needs.
        dev->CreateRenderTarget(1920, 1080, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 1, &screen, nullptr);
        dev->CreateTexture(256, 256, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &picture, nullptr);
        LockedRect l{};
        picture->LockRect(0, &l, nullptr, 0);
        // The shift binds tighter than the or: the product loses its low 8 bits first, and the
        // remaining 24 bits become the colour below a full alpha. Pitch is in bytes, hence the
        // division by 4 to index whole pixels.
        for (uint32_t y = 0; y < 256; ++y)
            for (uint32_t x = 0; x < 256; ++x)
                static_cast<uint32_t*>(l.pBits)[y * (l.Pitch / 4) + x] = 0xFF000000u | (x * 977u + y * 131u) * 2654435761u >> 8;
        picture->UnlockRect(0);
    }
    // The resources go before the device and the device before the Direct3D object that made it.
    // Null entries are skipped.
    ~SkyRig() {
        for (Unknown* u : std::initializer_list<Unknown*>{depthLevel[0], depthLevel[1], scatterLevel[0], scatterLevel[1],
                                                          rampLevel, depth[0], depth[1], scatter[0], scatter[1], ramp, screen,
                                                          picture, quadVs, starVs, depthPs, scatterR, scatterM, dome,
                                                          texturedPs, decl})
            if (u) u->Release();
        dev->Release();
        d3d->Release();
        setRasterising(false);
    }
    // GetSurfaceLevel hands out a reference of its own, so the texture and its level must both be
    // released, as the destructor does.
    Texture* target(uint32_t w, uint32_t h, D3DFORMAT f, Surface** level) {
        Texture* t = nullptr;
        dev->CreateTexture(w, h, 1, D3DUSAGE_RENDERTARGET, f, D3DPOOL_DEFAULT, &t, nullptr);
        t->GetSurfaceLevel(0, level);
        return t;
    }
    // Address mode 3 is clamp: linear filtering at a map's border must not blend in texels from
    // the opposite edge.
    void sampler(uint32_t stage, Texture* t) {
        dev->SetTexture(stage, t);
        dev->SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        dev->SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        dev->SetSamplerState(stage, D3DSAMP_ADDRESSU, 3);
        dev->SetSamplerState(stage, D3DSAMP_ADDRESSV, 3);
    }
    // count is in primitives, not vertices: a strip of 2 reads four vertices, a list of 2 reads
    // six.
    void draw(D3DPRIMITIVETYPE type, uint32_t count, const SkyVertex* v) {
        dev->BeginScene();
        dev->DrawPrimitiveUP(type, count, v, sizeof(SkyVertex));
        dev->EndScene();
    }
    void quad(float z = 0.5f) {
        const SkyVertex v[4] = {{-1, 1, z, 1, 1, 1, 1, 1, 0, 0}, {1, 1, z, 1, 1, 1, 1, 1, 1, 0},
                                {-1, -1, z, 1, 1, 1, 1, 1, 0, 1}, {1, -1, z, 1, 1, 1, 1, 1, 1, 1}};
        draw(D3DPT_TRIANGLESTRIP, 2, v);
    }
    // The dome's quad: texture coordinate 0 is the clip position.
    void domeQuad() {
        const SkyVertex v[4] = {{-1, 1, 0.99f, 1, 1, 1, 1, 1, -1, 1}, {1, 1, 0.99f, 1, 1, 1, 1, 1, 1, 1},
                                {-1, -1, 0.99f, 1, 1, 1, 1, 1, -1, -1}, {1, -1, 0.99f, 1, 1, 1, 1, 1, 1, -1}};
        draw(D3DPT_TRIANGLESTRIP, 2, v);
    }
    // Reading the surface back needs the finished pixels, so the lock holds the caller until the
    // drawing is done. Without it a loop could time little more than the recording of the calls.
    static void wait(Surface* s) {
        LockedRect l{};
        s->LockRect(&l, nullptr, D3DLOCK_READONLY);
        s->UnlockRect();
    }
    // Draws one map, the first of the pair, with 50 steps. The count is written again here because
    // frame() leaves its own 20 in the block.
    void depthMaps() {
        const uint32_t n = 50;
        std::memcpy(&block[11][0], &n, 4);
        dev->SetVertexShader(quadVs);
        dev->SetPixelShader(depthPs);
        dev->SetPixelShaderConstantF(0, &block[0][0], 16);
        dev->SetRenderTarget(0, depthLevel[0]);
        quad();
    }
    void frame() {
        std::memcpy(&block[11][0], &starLoops, 4);
        dev->SetVertexShader(quadVs);
        // One upload serves both scatter programs and the dome, since pixel constants stay set
        // when the shader changes.
        dev->SetPixelShaderConstantF(0, &block[0][0], 16);
        sampler(SKY_TEX_DEPTH_R, depth[0]);
        sampler(SKY_TEX_DEPTH_M, depth[1]);
        for (int k = 0; k < 2; ++k) {
            dev->SetPixelShader(k ? scatterM : scatterR);
            dev->SetRenderTarget(0, scatterLevel[k]);
            quad();
        }
        // The dome reads the scatter maps just drawn, so the target has to move to the screen
        // before they are bound as textures.
        dev->SetRenderTarget(0, screen);
        dev->SetTexture(SKY_TEX_DEPTH_R, nullptr);
        dev->SetTexture(SKY_TEX_DEPTH_M, nullptr);
        sampler(SKY_TEX_SCATTER_R, scatter[0]);
        sampler(SKY_TEX_SCATTER_M, scatter[1]);
        sampler(SKY_TEX_RAMP, ramp);
        dev->SetPixelShader(dome);
        domeQuad();
        // The scatter maps are render targets again in the next frame and must not still be bound
        // for reading then. This also clears stage 0 before the stars' picture goes there.
        for (uint32_t i = 0; i < kSkyTextures; ++i) dev->SetTexture(i, nullptr);
        // Blend factor 2 is one for both source and destination, so the stars are added to the
        // dome. Blending is switched off again below, or the next frame's quads would add to old
        // contents.
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
        dev->SetRenderState(D3DRS_SRCBLEND, 2);
        dev->SetRenderState(D3DRS_DESTBLEND, 2);
        dev->SetVertexShader(starVs);
        dev->SetVertexShaderConstantF(0, &starBlock[0][0], 6);
        dev->SetPixelShader(texturedPs);
        sampler(0, picture);
        // 6000 vertices make 2000 triangles in a single draw.
        draw(D3DPT_TRIANGLELIST, uint32_t(stars.size() / 3), stars.data());
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
        dev->SetTexture(0, nullptr);
    }
    // The yardstick for frame(): one draw over the same 1920 x 1080 target, with the same vertex
    // program as the scatter and dome quads.
    void texturedQuad() {
        dev->SetRenderTarget(0, screen);
        dev->SetVertexShader(quadVs);
        dev->SetPixelShader(texturedPs);
        sampler(0, picture);
        quad();
        dev->SetTexture(0, nullptr);
    }

    Direct3D* d3d = nullptr;
    Device* dev = nullptr;
    VertexDeclaration* decl = nullptr;
    VertexShader *quadVs = nullptr, *starVs = nullptr;
    PixelShader *depthPs = nullptr, *scatterR = nullptr, *scatterM = nullptr, *dome = nullptr, *texturedPs = nullptr;
    Texture *depth[2] = {}, *scatter[2] = {}, *ramp = nullptr, *picture = nullptr;
    Surface *depthLevel[2] = {}, *scatterLevel[2] = {}, *rampLevel = nullptr, *screen = nullptr;
    float block[16][4] = {}, starBlock[6][4] = {};
    // Step count that frame() writes into row 11 of the block for the scatter and dome passes; the
    // star draw itself does not use it.
    uint32_t starLoops = 20;
    std::vector<SkyVertex> stars;
};

// The device benchmarks use this without a null check.
SkyRig* gSkyRig = nullptr;

void BM_SkyDepthMap(benchmark::State& state) {
    setRasterWorkers(1);
    // A skipped draw would cost almost nothing and look like a very fast result. The counter is
    // compared after the loop, and any rise turns the run into an error.
    const uint64_t skipped = skippedDraws();
    for (auto _ : state) {
        gSkyRig->depthMaps();
        SkyRig::wait(gSkyRig->depthLevel[0]);
    }
    if (skippedDraws() != skipped) state.SkipWithError("the depth-map draw was skipped");
}
BENCHMARK(BM_SkyDepthMap)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

// The same trapezoid sums over the same texels, in plain code on one core.
void BM_PlainDepthMap(benchmark::State& state) {
    const float R = 6367000.0f, A = 100000.0f, H = 25000.0f;
    std::vector<float> out(256 * 256);
    for (auto _ : state) {
        for (uint32_t y = 0; y < 256; ++y)
            for (uint32_t x = 0; x < 256; ++x) {
                // Texel centres map x to a height between 0 and A and y to the cosine of the ray's
                // angle. Texel (0, 0) gives h = 195.3 and mu = -0.996; mu never reaches -1 or 1.
                const float h = (float(x) + 0.5f) / 256.0f * A, mu = 2.0f * (float(y) + 0.5f) / 256.0f - 1.0f;
                const float r0 = R + h, bh = r0 * mu;
                // Distance from radius R + h to the sphere of radius R + A. The difference of the
                // two squared radii is written as a product, (h - A)(2R + h + A), to avoid
                // subtracting two huge floats. Straight up, with mu = 1, the root is R + A and L
                // comes out as A - h.
                const float L = std::sqrt(std::max(bh * bh - (h - A) * (2.0f * R + h + A), 0.0f)) - bh;
                // The direction (sqrt(1 - mu * mu), mu) has length 1, and the root is real because
                // mu stays inside -1 to 1.
                out[y * 256 + x] = plainDepth(0.0f, r0, std::sqrt(1.0f - mu * mu), mu, L, R, H, 50);
            }
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_PlainDepthMap)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

// The worker count is set on entry, so the order in which the benchmarks run does not matter.
void skyFrame(benchmark::State& state, uint32_t workers) {
    setRasterWorkers(workers);
    const uint64_t skipped = skippedDraws();
    for (auto _ : state) {
        gSkyRig->frame();
        SkyRig::wait(gSkyRig->screen);
    }
    if (skippedDraws() != skipped) state.SkipWithError("a sky draw was skipped");
}
void texturedQuad(benchmark::State& state, uint32_t workers) {
    setRasterWorkers(workers);
    for (auto _ : state) {
        gSkyRig->texturedQuad();
        SkyRig::wait(gSkyRig->screen);
    }
}
void BM_SkyFrameOne(benchmark::State& s) { skyFrame(s, 1); }
// A worker count of 0 asks for all workers.
void BM_SkyFrameAll(benchmark::State& s) { skyFrame(s, 0); }
void BM_TexturedQuadOne(benchmark::State& s) { texturedQuad(s, 1); }
void BM_TexturedQuadAll(benchmark::State& s) { texturedQuad(s, 0); }
BENCHMARK(BM_SkyFrameOne)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_TexturedQuadOne)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_SkyFrameAll)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_TexturedQuadAll)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::MedianReporter reporter;
    gSkyRig = new SkyRig;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    delete gSkyRig;
    gSkyRig = nullptr;
    // These benchmarks keep the default unit of nanoseconds, so a median of 2500 prints as 2.500
    // us.
    auto ratio = [&](const char* ours, const char* plain, const char* what) {
        const auto a = reporter.medians.find(ours), b = reporter.medians.find(plain);
        // A benchmark filter on the command line can leave either name out; the line is then
        // dropped. The test on the second median guards the division.
        if (a == reporter.medians.end() || b == reporter.medians.end() || b->second <= 0) return;
        std::printf("%s: %.3f us, the plain sums %.3f us, ours / plain %.2f (%u processors)\n", what, a->second / 1000.0,
                    b->second / 1000.0, a->second / b->second, std::thread::hardware_concurrency());
    };
    ratio("BM_SkyLightQuery", "BM_PlainLightSums", "one sky light query");
    ratio("BM_SkyOpticalDepth", "BM_PlainOpticalDepth", "one 50-step optical depth");
    // These medians are in milliseconds.
    auto ratioMs = [&](const char* ours, const char* other, const char* what, const char* beside) {
        const auto a = reporter.medians.find(ours), b = reporter.medians.find(other);
        if (a == reporter.medians.end() || b == reporter.medians.end() || b->second <= 0) return;
        std::printf("%s: %.2f ms, %s %.2f ms, ours / that %.2f (%u processors)\n", what, a->second, beside, b->second,
                    a->second / b->second, std::thread::hardware_concurrency());
    };
    ratioMs("BM_SkyDepthMap", "BM_PlainDepthMap", "one 256 x 256 depth map of 50 steps on one core", "the plain sums");
    ratioMs("BM_SkyFrameOne", "BM_TexturedQuadOne", "one sky frame at 1920 x 1080, one worker", "one textured quad");
    ratioMs("BM_SkyFrameAll", "BM_TexturedQuadAll", "one sky frame at 1920 x 1080, all workers", "one textured quad");
    return 0;
}
