// The device's paraboloid-to-cube stage beside a plain loop of its formula,
// in the same run: the six faces of a 256 x 256 cube level looked up in two
// 256 x 256 paraboloid images (bilinear, clamped), at one worker and at
// all, against a plain per-pixel loop on one core. Prints ms per
// conversion and plain / ours.
#include "bench/BenchSupport.h"
#include "bench/StageDevice.h"
#include "content/ShadeProgram.h"
#include "platform/gfx/Gfx.h"
#include "platform/gfx/ShadeConfig.h"
#include "platform/gfx/Trace.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

using namespace plat::gfx;
using namespace plat::gfx::shade;

constexpr uint32_t kFace = 256, kImage = 256;

// Per face four strip vertices: clip x, y; the cube direction.
constexpr float kFaceQuad[6][4][5] = {
    {{-1, 1, 1, 1, 1}, {1, 1, 1, 1, -1}, {-1, -1, 1, -1, 1}, {1, -1, 1, -1, -1}},
    {{-1, 1, -1, 1, -1}, {1, 1, -1, 1, 1}, {-1, -1, -1, -1, -1}, {1, -1, -1, -1, 1}},
    {{-1, 1, -1, 1, -1}, {1, 1, 1, 1, -1}, {-1, -1, -1, 1, 1}, {1, -1, 1, 1, 1}},
    {{-1, 1, -1, -1, 1}, {1, 1, 1, -1, 1}, {-1, -1, -1, -1, -1}, {1, -1, 1, -1, -1}},
    {{-1, 1, -1, 1, 1}, {1, 1, 1, 1, 1}, {-1, -1, -1, -1, 1}, {1, -1, 1, -1, 1}},
    {{-1, 1, 1, 1, -1}, {1, 1, -1, 1, -1}, {-1, -1, 1, -1, -1}, {1, -1, -1, -1, -1}},
};
// The upper image's view rows (look along +y, up +z): r = (-x, z, y).
constexpr float kRows[5][4] = {{-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}, {0, 0, 0, 0}};

// A repeatable scatter of colours; the salt makes the two images differ. The product wraps at 32
// bits and the shift empties the top byte, so alpha stays 255: x = 0, y = 0 and salt 1 give
// 0xFF9E3779.
uint32_t texel(uint32_t x, uint32_t y, uint32_t salt) { return 0xFF000000u | ((x * 977u + y * 131u + salt) * 2654435761u >> 8); }

// The device side of the conversion, plus a copy of both images in ordinary memory for the plain
// loop. It must exist before any benchmark here runs, as all of them reach it through gRig.
struct Rig {
    Rig() {
        dev = bench::stageDevice(&d3d);
        // Two floats of clip position, then three of direction at byte 8: the 20 bytes of one
        // kFaceQuad vertex, and the stride given to DrawPrimitiveUP.
        const VertexElement e[] = {{0, 0, 1, 0, 0, 0}, {0, 8, 2, 0, 5, 0}, {0xFF, 0, 17, 0, 0, 0}};
        dev->CreateVertexDeclaration(e, &decl);
        dev->SetVertexDeclaration(decl);
        const std::vector<content::ShadeInput> in = {{0, kUsagePosition, 0}, {1, kUsageTexcoord, 0}};
        const std::vector<uint32_t> vcode = content::shadeProgram(
            false, in, {}, {{IN_POSITION, 0, 2, {}}, {IN_TEX0, 1, 3, {}}, {VS_OPTIONS, 0, kHalfPixel, {}}});
        dev->CreateVertexShader(vcode.data(), &vs);
        // The pixel program reads the two images from samplers 0 and 1, the slots that convert
        // binds them to.
        const std::vector<uint32_t> pcode = content::shadeProgram(
            true, {}, {{0, 2}, {1, 2}},
            {{CAPTURE_STAGE, 0, PARABOLOID_TO_CUBE, {}}, {CAPTURE_TEXTURE, 0, CAPTURE_PB0, {}},
             {CAPTURE_TEXTURE, 1, CAPTURE_PB1, {}}});
        dev->CreatePixelShader(pcode.data(), &ps);
        for (uint32_t i = 0; i < 2; ++i) {
            dev->CreateTexture(kImage, kImage, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &image[i], nullptr);
            LockedRect l{};
            image[i]->LockRect(0, &l, nullptr, 0);
            texels[i].resize(size_t(kImage) * kImage);
            for (uint32_t y = 0; y < kImage; ++y)
                for (uint32_t x = 0; x < kImage; ++x) {
                    // One value goes to the texture and to the copy, so both sides look up
                    // identical images. Texture rows advance by the locked pitch, which may be
                    // wider than 256 texels, while the copy is packed.
                    const uint32_t c = texel(x, y, i + 1);
                    texels[i][size_t(y) * kImage + x] = c;
                    static_cast<uint32_t*>(l.pBits)[y * (l.Pitch / 4) + x] = c;
                }
            image[i]->UnlockRect(0);
        }
        // Created lockable, which convert needs for reading it back. It is the single target for
        // all six faces.
        dev->CreateRenderTarget(kFace, kFace, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 1, &face, nullptr);
    }
    // The pointers start as null, so the check skips whatever was never created. The resources go
    // before the device, and the device before the Direct3D object.
    ~Rig() {
        for (Unknown* u : std::initializer_list<Unknown*>{image[0], image[1], face, vs, ps, decl})
            if (u) u->Release();
        dev->Release();
        d3d->Release();
        setRasterising(false);
    }
    // One whole conversion, with the state set anew each time so that its cost is counted.
    void convert() {
        dev->SetRenderTarget(0, face);
        dev->SetVertexShader(vs);
        dev->SetPixelShader(ps);
        for (uint32_t s = 0; s < 2; ++s) {
            dev->SetTexture(s, image[s]);
            dev->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
            dev->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        }
        // The view rows go to registers c0 to c4; the plain loop has the same mapping written out
        // as r = (-x, z, y).
        dev->SetPixelShaderConstantF(0, &kRows[0][0], 5);
        dev->BeginScene();
        // Each strip of two triangles covers the whole target, so a face overwrites the one before
        // it. Still, 6 x 65,536 pixels are shaded, as many as the plain loop computes.
        for (uint32_t f = 0; f < 6; ++f) dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, kFaceQuad[f], 20);
        dev->EndScene();
        LockedRect l{};
        // The lock for reading waits for the pixels, so the drawing falls inside the timed call.
        face->LockRect(&l, nullptr, D3DLOCK_READONLY);
        face->UnlockRect();
    }
    Direct3D* d3d = nullptr;
    Device* dev = nullptr;
    VertexDeclaration* decl = nullptr;
    VertexShader* vs = nullptr;
    PixelShader* ps = nullptr;
    Texture* image[2] = {};
    Surface* face = nullptr;
    std::vector<uint32_t> texels[2];
};

Rig* gRig = nullptr;

// The worker count stays set afterwards, so each benchmark passes its own; 0 stands for all of
// them. A skipped draw turns the result into an error, as the time would then cover no real work.
void device(benchmark::State& state, uint32_t workers) {
    setRasterWorkers(workers);
    const uint64_t skipped = skippedDraws();
    for (auto _ : state) gRig->convert();
    if (skippedDraws() != skipped) state.SkipWithError("the conversion's draw was skipped");
}
void BM_ConvertOne(benchmark::State& s) { device(s, 1); }
void BM_ConvertAll(benchmark::State& s) { device(s, 0); }

// The formula, pixel by pixel, into 32-bit colours.
void BM_PlainConvert(benchmark::State& state) {
    std::vector<uint32_t> out(size_t(kFace) * kFace);
    auto bilinear = [](const std::vector<uint32_t>& img, float u, float v, int shift) {
        // Texel centres lie at half steps: u = 0.5 gives 127.5, an equal mix of texels 127 and
        // 128. At u = 0 the position is -0.5, and floor takes it to -1 where a plain cast would
        // give 0; the clamp below then repeats the edge texel.
        const float px = u * kImage - 0.5f, py = v * kImage - 0.5f;
        const int x0 = int(std::floor(px)), y0 = int(std::floor(py));
        const float fx = px - float(x0), fy = py - float(y0);
        auto t = [&](int x, int y) {
            x = std::clamp(x, 0, int(kImage) - 1), y = std::clamp(y, 0, int(kImage) - 1);
            return float(img[size_t(y) * kImage + size_t(x)] >> shift & 255);
        };
        const float a = t(x0, y0) * (1 - fx) + t(x0 + 1, y0) * fx, b = t(x0, y0 + 1) * (1 - fx) + t(x0 + 1, y0 + 1) * fx;
        return a * (1 - fy) + b * fy;
    };
    for (auto _ : state) {
        for (uint32_t f = 0; f < 6; ++f) {
            // Skips the two clip coordinates and leaves the corner's direction.
            const float* tl = kFaceQuad[f][0] + 2;
            const float* tr = kFaceQuad[f][1] + 2;
            const float* bl = kFaceQuad[f][2] + 2;
            for (uint32_t y = 0; y < kFace; ++y)
                for (uint32_t x = 0; x < kFace; ++x) {
                    // Sampled at pixel centres, from 0.5 / 256 to 255.5 / 256.
                    const float s = (float(x) + 0.5f) / kFace, t = (float(y) + 0.5f) / kFace;
                    float D[3];
                    // Three corners are enough, because each face is a flat square. On the first
                    // face s = t = 0.5 would give (1, 0, 0), the middle of the +x side.
                    for (int i = 0; i < 3; ++i) D[i] = tl[i] + s * (tr[i] - tl[i]) + t * (bl[i] - tl[i]);
                    // Never zero: one component is 1 or -1 all over a face.
                    const float l = std::sqrt(D[0] * D[0] + D[1] * D[1] + D[2] * D[2]);
                    for (float& c : D) c /= l;
                    const float r[3] = {-D[0], D[2], D[1]};
                    // Directions with y of at least 0 use the first image, the others the second
                    // with x mirrored. The divisor is 1 + |y|, between 1 and 2. Straight up, (0,
                    // 1, 0), gives r = (0, 0, 1) and the image's centre, u = v = 0.5; (1, 0, 0)
                    // gives r = (-1, 0, 0), so u = 0 and v = 0.5.
                    const bool upper = r[2] >= 0.0f;
                    const float den = upper ? 1.0f + r[2] : 1.0f - r[2];
                    const float u = 0.5f * (1.0f + (upper ? r[0] : -r[0]) / den), v = 0.5f * (1.0f - r[1] / den);
                    const std::vector<uint32_t>& img = gRig->texels[upper ? 0 : 1];
                    uint32_t word = 0;
                    // The four 8-bit channels are filtered one after another and rounded to
                    // nearest by adding 0.5.
                    for (int sh = 0; sh < 32; sh += 8) word |= uint32_t(bilinear(img, u, v, sh) + 0.5f) << sh;
                    out[size_t(y) * kFace + x] = word;
                }
        }
        benchmark::DoNotOptimize(out.data());
    }
}

BENCHMARK(BM_ConvertOne)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_ConvertAll)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(BM_PlainConvert)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::MedianReporter reporter;
    // Made after the arguments are parsed and deleted once the benchmarks are done, so its setup
    // isn't timed.
    gRig = new Rig;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    delete gRig;
    gRig = nullptr;
    // Medians in milliseconds; the aim is plain / ours of at least 0.5.
    auto ratio = [&](const char* ours, const char* plain, const char* what) {
        const auto a = reporter.medians.find(ours), b = reporter.medians.find(plain);
        // A filtered or failed benchmark has no median, and then the line is left out; the last
        // test avoids a division by zero.
        if (a == reporter.medians.end() || b == reporter.medians.end() || a->second <= 0) return;
        // The plain time is on top, so higher is better: 20 ms against 10 ms for the device is
        // 2.00.
        std::printf("%s: %.2f ms, the plain loop %.2f ms, plain / ours %.2f (%u processors)\n", what, a->second,
                    b->second, b->second / a->second, std::thread::hardware_concurrency());
    };
    ratio("BM_ConvertOne", "BM_PlainConvert", "six 256 x 256 cube faces from two paraboloid images, one worker");
    ratio("BM_ConvertAll", "BM_PlainConvert", "six 256 x 256 cube faces from two paraboloid images, all workers");
    return 0;
}
