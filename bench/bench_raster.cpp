// The drawing device against plain loops computing the same pixels:
// a 1920 x 1080 quad (512 x 512 texture, bilinear, times the vertex colour,
// source-alpha blend) at 1, 2 and all workers; 20,000 textured 24 x 24
// quads; the 1:1 final-image copy against memcpy; Clear against std::fill.
// Then the device beside Mesa's llvmpipe (RasterReference.cpp) on the same
// three loads, at one thread and at all the processors this process may
// use: the full-screen quad, the 20,000 small draws, and a frame-like load
// (10 clears with depth and stencil of about 8 Mpx, 6 full-screen and 120
// 50 x 50 textured, bilinear, blended quads).
#include "bench/BenchSupport.h"
#include "bench/MainAreaBoot.h"
#include "bench/RasterReference.h"
#include "content/ShadeProgram.h"
#include "platform/base/System.h"
#include "platform/gfx/Gfx.h"
#include "engine/render/sRender.h"
#include "platform/gfx/Trace.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <sched.h>
#include <string>
#include <vector>

using namespace plat::gfx;
using namespace plat::gfx::shade;

namespace {

// The device loads and the plain loops share these sizes, so a change here moves both sides
// together. W and H also size gDest, while T is the edge of the square texture and the limit
// refPixel clamps to.
constexpr uint32_t W = 1920, H = 1080, T = 512;

// Forty bytes a vertex, read by the device with sizeof(Vtx) as its stride: position at byte 0,
// colour at 16, texture coordinate at 32. The declaration in Rig repeats those offsets, so
// reordering or adding a field means changing both.
struct Vtx {
    float x, y, z, w, r, g, b, a, u, v;
};

// One device and its surfaces, shared by the device benchmarks through gRig. Bindings and render
// states stay set from one benchmark to the next, so each one has to choose its own target and
// worker count before its timed loop, and the drawing ones their programs too.
struct Rig {
    Direct3D* d3d = nullptr;
    Device* dev = nullptr;
    Texture* tex = nullptr;
    Surface* target = nullptr;
    Texture* image = nullptr;
    Surface* depth = nullptr;
    std::vector<uint32_t> texels = rasterref::textureTexels();

    Rig() {
        // Rasterising goes on before the device is made, because what a device offers depends on
        // the setting at its creation (see mainAreaFrame).
        setRasterising(true);
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        PresentParameters p{};
        p.BackBufferWidth = W;
        p.BackBufferHeight = H;
        p.BackBufferFormat = D3DFMT_A8R8G8B8;
        p.BackBufferCount = 1;
        p.SwapEffect = D3DSWAPEFFECT_DISCARD;
        p.Windowed = 1;
        d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &dev);
        dev->CreateTexture(T, T, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr);
        LockedRect l{};
        tex->LockRect(0, &l, nullptr, 0);
        // Copied row by row because the locked rows are Pitch bytes apart, which may be more than
        // the 2,048 bytes (512 x 4) of texels in a row.
        for (uint32_t y = 0; y < T; ++y) std::memcpy(static_cast<uint8_t*>(l.pBits) + y * l.Pitch, &texels[y * T], T * 4);
        tex->UnlockRect(0);
        dev->CreateRenderTarget(W, H, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 1, &target, nullptr);
        dev->CreateTexture(W, H, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &image, nullptr);
        dev->CreateDepthStencilSurface(W, H, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, 0, &depth, nullptr);
        // Offsets 0, 16 and 32 are those of x, r and u in Vtx; the entry that starts with 0xFF
        // ends the list.
        const VertexElement e[] = {{0, 0, 3, 0, 0, 0}, {0, 16, 3, 0, 10, 0}, {0, 32, 1, 0, 5, 0}, {0xFF, 0, 17, 0, 0, 0}};
        VertexDeclaration* d = nullptr;
        dev->CreateVertexDeclaration(e, &d);
        dev->SetVertexDeclaration(d);
        // The rig gives up its own reference once the declaration is bound; from then on the
        // device's reference keeps it alive for the draws. programs does the same with its
        // shaders.
        d->Release();
        // With culling and depth testing off, each quad is drawn whichever way it winds, and draw
        // order alone decides what lies on top, even while BM_LoadFrame has the depth surface
        // bound.
        dev->SetRenderState(D3DRS_CULLMODE, 1);
        dev->SetRenderState(D3DRS_ZENABLE, 0);
    }
    // Released in the reverse order of creation: the surfaces and textures before the device that
    // made them, and the device before the Direct3D object.
    ~Rig() {
        depth->Release();
        image->Release();
        target->Release();
        tex->Release();
        dev->Release();
        d3d->Release();
    }
    // Builds and binds a shader pair: colour picks texture times vertex colour over texture alone,
    // blend turns on source-alpha blending. The benchmarks call it before their timed loops, so
    // building shaders is not part of any measured time.
    void programs(bool blend, bool colour) {
        const std::vector<uint32_t> vs = content::shadeProgram(
            false, {{0, kUsagePosition, 0}, {1, kUsageColor, 0}, {2, kUsageTexcoord, 0}}, {},
            {{IN_POSITION, 0, 4, {}}, {IN_COLOR, 1, 4, {}}, {IN_TEX0, 2, 2, {}}, {VS_OPTIONS, 0, kHalfPixel, {}}});
        const std::vector<uint32_t> ps = content::shadeProgram(
            true, {}, {{0, 2}}, {{PS_BASE, 0, colour ? BASE_TEXTURE_COLOR : BASE_TEXTURE, {}}, {TEXTURE0, 0, 0, {}}});
        VertexShader* v = nullptr;
        PixelShader* p = nullptr;
        dev->CreateVertexShader(vs.data(), &v);
        dev->CreatePixelShader(ps.data(), &p);
        dev->SetVertexShader(v);
        dev->SetPixelShader(p);
        v->Release();
        p->Release();
        dev->SetTexture(0, tex);   // the final copy binds its own image after this
        dev->SetRenderState(D3DRS_ALPHABLENDENABLE, blend);
        // Source alpha and inverse source alpha, the same weights as a and 255 - a in refPixel.
        // They are set even when blending is off, where they have no effect.
        dev->SetRenderState(D3DRS_SRCBLEND, 5);
        dev->SetRenderState(D3DRS_DESTBLEND, 6);
        // Linear for shrinking as well as for growing: the small quads squeeze 512 texels into 24
        // pixels, and with a single mip level the device then reads four texels a pixel, as
        // refPixel does.
        for (uint32_t f : {D3DSAMP_MAGFILTER, D3DSAMP_MINFILTER}) dev->SetSamplerState(0, f, D3DTEXF_LINEAR);
    }
};

// Valid only while the benchmarks run: main makes it after the child check and deletes it before
// mainAreaFrame.
Rig* gRig = nullptr;
// The template that at() fills in. With w = 1, x and y are clip-space positions as they stand.
// refPixel holds the same colour as bytes in its col table (0.75 x 255 = 191, 0.5 x 255 rounds to
// 128, 0.8 x 255 = 204), so the two must change together.
constexpr Vtx kColour = {0, 0, 0.5f, 1, 1.0f, 0.75f, 0.5f, 0.8f, 0, 0};

Vtx at(float x, float y, float u, float v) {
    Vtx r = kColour;
    r.x = x, r.y = y, r.u = u, r.v = v;
    return r;
}

// Strip order is top left, top right, bottom left, bottom right. Clip-space y points up while v
// runs down the texture, so y = 1 goes with v = 0.
void fullQuad(Device* d) {
    const Vtx q[4] = {at(-1, 1, 0, 0), at(1, 1, 1, 0), at(-1, -1, 0, 1), at(1, -1, 1, 1)};
    d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(Vtx));
}

// The argument is the worker count. BeginScene and EndScene sit inside the timed loop so that an
// iteration includes the wait for the queued pixels, not just the queuing of the draw.
void BM_DeviceQuad(benchmark::State& state) {
    setRasterWorkers(uint32_t(state.range(0)));
    gRig->dev->SetRenderTarget(0, gRig->target);
    gRig->programs(true, true);
    for (auto _ : state) {
        gRig->dev->BeginScene();
        fullQuad(gRig->dev);
        gRig->dev->EndScene();
    }
    // An inverted rate, so the value is seconds per pixel, with the nano coming from the printed
    // suffix: 2,073,600 pixels in 2.0736 ms give 1e-9.
    state.counters["ns_per_pixel"] = benchmark::Counter(double(W) * H, benchmark::Counter::kIsIterationInvariantRate |
                                                                           benchmark::Counter::kInvert);
}

// The same pixels by a plain fixed-point loop: bilinear with 8-bit weights,
// times the colour, source-alpha blend into the target.
std::vector<uint32_t> gDest(size_t(W) * H);
// dw and dh are the size of the quad being covered, x and y the pixel within it. At x = 0, dw =
// 1920, fu is 8738 - 32768 = -24030, so x0 is -1 and both columns clamp to texel 0; at x = 1919,
// x0 is 511 and x0 + 1 clamps back to 511. The shifts of negative values must round down for this
// to hold, and the products need 64 bits: 3839 x 512 x 65536 is far past 32.
inline uint32_t refPixel(const uint32_t* tex, uint32_t x, uint32_t y, uint32_t dw, uint32_t dh, uint32_t dest) {
    // u = (x + 0.5) / dw in texel units minus a half, 16.16.
    const int64_t fu = ((int64_t(2 * x + 1) * T << 16) / (2 * dw)) - 32768, fv = ((int64_t(2 * y + 1) * T << 16) / (2 * dh)) - 32768;
    const int32_t x0 = int32_t(fu >> 16), y0 = int32_t(fv >> 16);
    const uint32_t ax = uint32_t(fu >> 8) & 255, ay = uint32_t(fv >> 8) & 255;
    auto clampi = [](int32_t v) { return uint32_t(v < 0 ? 0 : v >= int32_t(T) ? T - 1 : v); };
    const uint32_t xa = clampi(x0), xb = clampi(x0 + 1), ya = clampi(y0), yb = clampi(y0 + 1);
    const uint32_t t00 = tex[ya * T + xa], t01 = tex[ya * T + xb], t10 = tex[yb * T + xa], t11 = tex[yb * T + xb];
    static const uint32_t col[4] = {128, 191, 255, 204};   // b g r a of the vertex colour, x 255
    uint32_t out = 0, c[4];
    for (int k = 0; k < 4; ++k) {
        const uint32_t s = 8 * k;
        const uint32_t top = ((t00 >> s) & 255) * (256 - ax) + ((t01 >> s) & 255) * ax;
        const uint32_t bot = ((t10 >> s) & 255) * (256 - ax) + ((t11 >> s) & 255) * ax;
        // Each pair of weights sums to 256, so the two passes scale a channel by 65536 in all; the
        // largest value, 255 x 65536, still fits 32 bits, and the shift brings it back to 0..255
        // before the colour is applied.
        c[k] = ((top * (256 - ay) + bot * ay) >> 16) * col[k] / 255;
    }
    const uint32_t a = c[3];
    for (int k = 0; k < 4; ++k) {
        const uint32_t d = (dest >> (8 * k)) & 255;
        // The weights sum to 255, so a channel cannot pass 255 and spill into its neighbour. With
        // c = 200, a = 204 and d = 100: (40800 + 5100) / 255 = 180. The alpha channel goes through
        // the same formula.
        out |= ((c[k] * a + d * (255 - a)) / 255) << (8 * k);
    }
    return out;
}

void BM_ReferenceQuad(benchmark::State& state) {
    const uint32_t* tex = gRig->texels.data();
    for (auto _ : state) {
        for (uint32_t y = 0; y < H; ++y)
            for (uint32_t x = 0; x < W; ++x) gDest[y * W + x] = refPixel(tex, x, y, W, H, gDest[y * W + x]);
        // Makes the compiler treat gDest as read, so that it cannot drop the stores of a loop
        // whose result nothing else uses.
        benchmark::DoNotOptimize(gDest.data());
    }
    state.counters["ns_per_pixel"] = benchmark::Counter(double(W) * H, benchmark::Counter::kIsIterationInvariantRate |
                                                                           benchmark::Counter::kInvert);
}

constexpr uint32_t kQuads = 20000, kSide = 24;

// The fixed seed gives the device run and the reference run the same rectangles. x is at most
// 1895, so the right edge ends at 1919 or less and no quad is clipped; y is bounded the same way.
// Each quad is six vertices with its top-left corner first, which BM_ReferenceSmallQuads relies
// on.
std::vector<Vtx> smallQuads() {
    std::vector<Vtx> v;
    std::mt19937 rng(3);
    for (uint32_t i = 0; i < kQuads; ++i) {
        const float x = float(rng() % (W - kSide)), y = float(rng() % (H - kSide));
        auto cx = [](float px) { return px / W * 2 - 1; };
        auto cy = [](float py) { return 1 - py / H * 2; };
        const Vtx a = at(cx(x), cy(y), 0, 0), b = at(cx(x + kSide), cy(y), 1, 0), c = at(cx(x), cy(y + kSide), 0, 1),
                  d = at(cx(x + kSide), cy(y + kSide), 1, 1);
        v.insert(v.end(), {a, b, c, c, b, d});
    }
    return v;
}

void BM_DeviceSmallQuads(benchmark::State& state) {
    setRasterWorkers(1);
    gRig->dev->SetRenderTarget(0, gRig->target);
    gRig->programs(false, false);
    const std::vector<Vtx> v = smallQuads();
    for (auto _ : state) {
        gRig->dev->BeginScene();
        // One call per quad on purpose: at 576 pixels a quad, the cost of starting a draw is a
        // large part of what this load shows.
        for (uint32_t i = 0; i < kQuads; ++i) gRig->dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, &v[6 * i], sizeof(Vtx));
        gRig->dev->EndScene();
    }
    state.counters["ns_per_pixel"] = benchmark::Counter(double(kQuads) * kSide * kSide,
                                                        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ReferenceSmallQuads(benchmark::State& state) {
    const std::vector<Vtx> v = smallQuads();
    const uint32_t* tex = gRig->texels.data();
    for (auto _ : state) {
        for (uint32_t i = 0; i < kQuads; ++i) {
            // Turns the first vertex back from clip space into pixels. The added half makes the
            // truncation round to nearest: x = 480 was stored as -0.5 and comes back as 480.5, so
            // 480, where a tiny float error could otherwise give 479.
            const uint32_t x0 = uint32_t((v[6 * i].x + 1) * 0.5f * W + 0.5f), y0 = uint32_t((1 - v[6 * i].y) * 0.5f * H + 0.5f);
            for (uint32_t y = 0; y < kSide; ++y)
                for (uint32_t x = 0; x < kSide; ++x) {
                    uint32_t& d = gDest[(y0 + y) * W + x0 + x];
                    d = refPixel(tex, x, y, kSide, kSide, 0xFF000000u) | 0xFF000000u;
                }
        }
        benchmark::DoNotOptimize(gDest.data());
    }
    state.counters["ns_per_pixel"] = benchmark::Counter(double(kQuads) * kSide * kSide,
                                                        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The final image: a screen-sized texture copied 1:1 to the back buffer.
void BM_DeviceFinalCopy(benchmark::State& state) {
    // One worker, because the memcpy it is compared with runs on one thread.
    setRasterWorkers(1);
    Surface* back = nullptr;
    gRig->dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
    gRig->dev->SetRenderTarget(0, back);
    gRig->programs(false, false);
    gRig->dev->SetTexture(0, gRig->image);
    for (auto _ : state) {
        gRig->dev->BeginScene();
        fullQuad(gRig->dev);
        gRig->dev->EndScene();
    }
    // GetBackBuffer handed out a reference, which is returned here. The back buffer stays bound as
    // the render target, so whatever runs next has to set its own.
    back->Release();
    state.counters["ns_per_pixel"] = benchmark::Counter(double(W) * H, benchmark::Counter::kIsIterationInvariantRate |
                                                                           benchmark::Counter::kInvert);
}

void BM_ReferenceMemcpy(benchmark::State& state) {
    // Filling the source writes to all its pages before timing starts, so page faults do not count
    // against the copy.
    std::vector<uint32_t> src(size_t(W) * H, 0x80808080u);
    for (auto _ : state) {
        for (uint32_t y = 0; y < H; ++y) std::memcpy(&gDest[y * W], &src[y * W], W * 4);
        benchmark::DoNotOptimize(gDest.data());
    }
    state.counters["ns_per_pixel"] = benchmark::Counter(double(W) * H, benchmark::Counter::kIsIterationInvariantRate |
                                                                           benchmark::Counter::kInvert);
}

// Clear of a 1920 x 1080 target, and of it with its depth and stencil,
// beside std::fill of the same words.
void BM_DeviceClear(benchmark::State& state) {
    // The first argument is the worker count, the second is 1 to clear depth and stencil along
    // with the colour. The depth surface is bound only in that case, to match the flags passed to
    // Clear.
    setRasterWorkers(uint32_t(state.range(0)));
    gRig->dev->SetRenderTarget(0, gRig->target);
    gRig->dev->SetDepthStencilSurface(state.range(1) ? gRig->depth : nullptr);
    const uint32_t flags = state.range(1) ? D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL : D3DCLEAR_TARGET;
    for (auto _ : state) {
        gRig->dev->BeginScene();
        gRig->dev->Clear(0, nullptr, flags, 0xFF336699u, 1.0f, 0);
        gRig->dev->EndScene();   // the queued clear is done by then
    }
    // Unbound again because the other benchmarks do not set a depth surface and would otherwise
    // inherit this one; BM_LoadFrame ends the same way.
    gRig->dev->SetDepthStencilSurface(nullptr);
}

void BM_ReferenceFill(benchmark::State& state) {
    std::vector<uint32_t> depthWords(size_t(W) * H);
    for (auto _ : state) {
        std::fill(gDest.begin(), gDest.end(), 0xFF336699u);
        // The word a D24S8 clear to depth 1.0 and stencil 0 leaves: 24 one bits above a zero byte.
        if (state.range(0)) std::fill(depthWords.begin(), depthWords.end(), 0xFFFFFF00u);
        benchmark::DoNotOptimize(gDest.data());
        benchmark::DoNotOptimize(depthWords.data());
    }
}

// ---- the loads drawn beside llvmpipe ----

std::vector<Vtx> quadsAt(const std::vector<rasterref::Corner>& corners, float side) {
    // Same vertex layout as smallQuads, but the corners, in pixels, and the side come from
    // rasterref, so the loads set beside llvmpipe are defined in one place.
    std::vector<Vtx> v;
    auto cx = [](float px) { return px / W * 2 - 1; };
    auto cy = [](float py) { return 1 - py / H * 2; };
    for (const rasterref::Corner& c : corners) {
        const Vtx a = at(cx(c.x), cy(c.y), 0, 0), b = at(cx(c.x + side), cy(c.y), 1, 0),
                  cc = at(cx(c.x), cy(c.y + side), 0, 1), d = at(cx(c.x + side), cy(c.y + side), 1, 1);
        v.insert(v.end(), {a, b, cc, cc, b, d});
    }
    return v;
}

void BM_LoadSmall(benchmark::State& state) {
    setRasterWorkers(uint32_t(state.range(0)));
    gRig->dev->SetRenderTarget(0, gRig->target);
    gRig->programs(false, false);
    const std::vector<Vtx> v = quadsAt(rasterref::smallQuadCorners(), float(rasterref::kSmallSide));
    for (auto _ : state) {
        gRig->dev->BeginScene();
        for (size_t i = 0; i < v.size() / 6; ++i) gRig->dev->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, &v[6 * i], sizeof(Vtx));
        gRig->dev->EndScene();
    }
}

void BM_LoadFrame(benchmark::State& state) {
    setRasterWorkers(uint32_t(state.range(0)));
    Device* d = gRig->dev;
    d->SetRenderTarget(0, gRig->target);
    d->SetDepthStencilSurface(gRig->depth);
    gRig->programs(true, true);
    std::vector<rasterref::Corner> corners(6, rasterref::Corner{0, 0});
    std::vector<Vtx> v;
    for (int i = 0; i < 6; ++i) {
        // The full-screen quads are spelled out as triangle lists so that one loop can draw them
        // and the small quads alike, six vertices a draw. They go in first, so the small quads
        // blend over them.
        const Vtx q[6] = {at(-1, 1, 0, 0), at(1, 1, 1, 0), at(-1, -1, 0, 1), at(-1, -1, 0, 1), at(1, 1, 1, 0), at(1, -1, 1, 1)};
        v.insert(v.end(), q, q + 6);
    }
    const std::vector<Vtx> small = quadsAt(rasterref::frameQuadCorners(), float(rasterref::kFrameSide));
    v.insert(v.end(), small.begin(), small.end());
    const std::vector<rasterref::ClearBand> clears = rasterref::frameClears();
    for (auto _ : state) {
        d->BeginScene();
        // A Clear without rectangles covers the whole target unless the scissor test cuts it down,
        // so the test is on for the bands. It must go off again before the draws, or they would be
        // cut to the last band.
        d->SetRenderState(D3DRS_SCISSORTESTENABLE, 1);
        for (const rasterref::ClearBand& b : clears) {
            const Rect r{b.x, b.y, b.x + b.w, b.y + b.h};
            d->SetScissorRect(&r);
            d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF4080BFu, 1.0f, 0);
        }
        d->SetRenderState(D3DRS_SCISSORTESTENABLE, 0);
        for (size_t i = 0; i < v.size() / 6; ++i) d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, &v[6 * i], sizeof(Vtx));
        d->EndScene();
    }
    d->SetDepthStencilSurface(nullptr);
}

// The processors this process may run on (taskset's set).
uint32_t usableProcessors() {
    // Counting the affinity set keeps the worker count to what the process can really use: bound
    // to 4 processors of 16, it gives 4. If the call fails, the system's count is used, and the
    // result is at least 1 either way.
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return std::max(1u, plat::processorCount());
    return uint32_t(std::max(1, CPU_COUNT(&set)));
}

// A frame of the main area at 1920x1080 as make run draws it: the game
// booted on the sample pack in virtual time, drawing only from the main
// area on (the device is made while rasterising, so it offers the targets
// make run gets), then its last recorded frame drawn again and again, at 1
// worker and at all.
void mainAreaFrame(uint32_t all) {
    // A failed boot or a missing device only prints a line and returns; the program's exit code
    // stays 0.
    bench::MainAreaBoot boot(true);
    boot.drawnDevice = true;
    if (!boot.boot()) {
        std::printf("sample main-area frame: not measured (%s)\n", boot.why.c_str());
        return;
    }
    plat::gfx::setRasterising(true);
    for (int i = 0; i < 3; ++i) boot.frame();
    sRender* r = IRender();
    if (!r || !r->getDevice()) {
        std::printf("sample main-area frame: not measured (no device)\n");
        return;
    }
    r->finishFrame();
    // Taken once, after the frame is finished, and kept: no further game frame runs below, so each
    // replay draws the same recorded list.
    const uint32_t buffer = r->mBufferIndex;
    std::printf("\nsample main-area frame, 1920x1080 (%u draws recorded):\n", r->getItemCount(buffer));
    for (uint32_t t : {1u, all}) {
        setRasterWorkers(t);
        r->executeFrame(buffer);   // the first draws fault the targets' pages in
        std::vector<double> ms;
        for (int i = 0; i < 7; ++i) {
            const auto start = std::chrono::steady_clock::now();
            r->executeFrame(buffer);   // its end waits for the queued pixels
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        // Sorted so that ms[3] is the middle of the seven times; another number of runs needs
        // another index, and the text printed below names the count too.
        std::sort(ms.begin(), ms.end());
        std::printf("  %2u thread%s (of %u processors): %7.2f ms a frame (median of 7), %5.1f frames a second\n", t,
                    t == 1 ? " " : "s", all, ms[3], 1000.0 / ms[3]);
    }
    setRasterWorkers(0);
}

} // namespace

int main(int argc, char** argv) {
    {
        // The reference's child: the same texels as the rig's, without the device.
        const std::vector<uint32_t> texels = rasterref::textureTexels();
        int code = 0;
        // Has to come before the flags are parsed and the rig is made: in child mode the process
        // does only the reference's work and leaves with its code, without ever creating a device.
        if (rasterref::childMode(argc, argv, texels, &code)) return code;
    }
    benchmark::Initialize(&argc, argv);
    gRig = new Rig;
    const uint32_t all = usableProcessors();
    auto reg = [](const std::string& name, void (*fn)(benchmark::State&)) {
        static std::vector<std::string> names;
        names.push_back(name);
        // Real time, because the pixels may be drawn on worker threads that the calling thread's
        // CPU time would miss. Three repetitions give the median that the summary looks up, in
        // milliseconds.
        return benchmark::RegisterBenchmark(names.back().c_str(), fn)->Unit(benchmark::kMillisecond)->UseRealTime()
            ->Repetitions(3)->ReportAggregatesOnly(true);
    };
    // The worker count is part of the name, and the summary finds its numbers by that name, so the
    // two spellings must agree. Where all is 1 or 2, a name is registered twice and its summary
    // row is printed twice.
    for (uint32_t t : {1u, 2u, all}) reg("BM_DeviceQuad_" + std::to_string(t), &BM_DeviceQuad)->Arg(t);
    reg("BM_ReferenceQuad", &BM_ReferenceQuad);
    reg("BM_DeviceSmallQuads", &BM_DeviceSmallQuads);
    reg("BM_ReferenceSmallQuads", &BM_ReferenceSmallQuads);
    reg("BM_DeviceFinalCopy", &BM_DeviceFinalCopy);
    reg("BM_ReferenceMemcpy", &BM_ReferenceMemcpy);
    for (int ds : {0, 1}) {
        for (uint32_t t : {1u, all}) reg("BM_DeviceClear_" + std::to_string(ds) + "_" + std::to_string(t), &BM_DeviceClear)->Args({t, ds});
        reg("BM_ReferenceFill_" + std::to_string(ds), &BM_ReferenceFill)->Arg(ds);
    }
    for (uint32_t t : {1u, all}) {
        reg("BM_LoadSmall_" + std::to_string(t), &BM_LoadSmall)->Arg(t);
        reg("BM_LoadFrame_" + std::to_string(t), &BM_LoadFrame)->Arg(t);
    }
    bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The summary below needs only the reporter's medians. The pointer is not cleared, so no
    // device benchmark may run after this.
    delete gRig;
    // Gives 0 for a benchmark that did not run, for instance one left out by a filter flag; the
    // divisions below test for that and print a ratio of 0.00.
    auto ms = [&](const std::string& n) { return reporter.medians.count(n) ? reporter.medians[n] : 0.0; };
    std::printf("\nprocessors: %u\n", all);
    const double ref = ms("BM_ReferenceQuad");
    for (uint32_t t : {1u, 2u, all}) {
        const double d = ms("BM_DeviceQuad_" + std::to_string(t));
        // Here and in the next two summaries the ratio is loop time over device time, so above 1
        // the device is faster.
        std::printf("1920x1080 quad, %u worker%s: %7.2f ms/frame (%5.2f ns/pixel), loop %7.2f ms, ratio %.2f\n", t,
                    t == 1 ? " " : "s", d, d * 1e6 / (double(W) * H), ref, d > 0 ? ref / d : 0.0);
    }
    const double sq = ms("BM_DeviceSmallQuads"), sqr = ms("BM_ReferenceSmallQuads");
    std::printf("20000 24x24 quads: %7.2f ms, loop %7.2f ms, ratio %.2f\n", sq, sqr, sq > 0 ? sqr / sq : 0.0);
    const double fc = ms("BM_DeviceFinalCopy"), mc = ms("BM_ReferenceMemcpy");
    std::printf("1:1 final copy: %7.2f ms, memcpy %7.2f ms, ratio %.2f\n", fc, mc, fc > 0 ? mc / fc : 0.0);
    for (int ds : {0, 1}) {
        const double fill = ms("BM_ReferenceFill_" + std::to_string(ds));
        for (uint32_t t : {1u, all}) {
            const double c = ms("BM_DeviceClear_" + std::to_string(ds) + "_" + std::to_string(t));
            // The other way round from the ratios above: device time over fill time, so above 1
            // the device is slower.
            std::printf("1920x1080 Clear%s, %2u worker%s: %6.3f ms, std::fill %6.3f ms, device/fill %.2f\n",
                        ds ? " with depth and stencil" : "", t, t == 1 ? " " : "s", c, fill, fill > 0 ? c / fill : 0.0);
        }
    }
    std::printf("\nbeside llvmpipe (device time / llvmpipe time; 1.00 or less: as fast or faster)\n");
    for (uint32_t t : {1u, all}) {
        rasterref::Times lp;
        // Starts this program again through argv[0] for the reference's times. A failure skips
        // only this thread count, and the device's own results have already been printed.
        if (!rasterref::measure(argv[0], t, &lp)) {
            std::printf("llvmpipe at %u thread%s: not measured (libOSMesa missing or failed)\n", t, t == 1 ? "" : "s");
            continue;
        }
        const std::string n = std::to_string(t);
        // The rows must stay in the order of the labels in what. A ratio of 0.00 means that one
        // side has no time, not that the device was infinitely fast.
        const double rows[3][2] = {{ms("BM_DeviceQuad_" + n), lp.quad}, {ms("BM_LoadSmall_" + n), lp.small},
                                   {ms("BM_LoadFrame_" + n), lp.frame}};
        const char* what[3] = {"full-screen bilinear blended quad", "20000 small textured draws",
                               "frame-like load"};
        for (int i = 0; i < 3; ++i)
            std::printf("%-34s %2u thread%s (of %u processors): device %8.2f ms, llvmpipe %8.2f ms, ratio %.2f\n",
                        what[i], t, t == 1 ? " " : "s", all, rows[i][0], rows[i][1],
                        rows[i][1] > 0 ? rows[i][0] / rows[i][1] : 0.0);
    }
    mainAreaFrame(all);
    return 0;
}
