// Scene-capture costs through the drawing device at 1280 x 720: the
// projection pass (the scene point under each pixel from its depth, placed
// in the projector's volume, the wrapped image read bilinearly and faded)
// and the depth-to-alpha pass, each at one worker and at all of them,
// beside a plain per-pixel loop of the same formula in the same run.
#include "BenchSupport.h"
#include "StageDevice.h"
#include "content/ShadeProgram.h"
#include "platform/base/System.h"
#include "platform/gfx/Gfx.h"
#include "platform/gfx/Trace.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace plat::gfx;
using namespace plat::gfx::shade;

// The image side has to stay a power of two, because the plain loop wraps texel indices with a
// mask of kImage - 1.
constexpr uint32_t kW = 1280, kH = 720, kImage = 64;

// The layout is fixed by the declaration in Rig: position at byte 0, the two texture coordinates
// at 16 and 24, 32 bytes in all. quad() passes sizeof(Vertex) as the stride, so a new field needs
// a matching element.
struct Vertex {
    float x, y, z, w, u, v, s, t;
};

// Row-vector 4 x 4 helpers for the view and the projector.
struct M4 {
    // Starts as all zeros: mul() adds into it, and the matrix builders below write just their
    // non-zero cells.
    float m[4][4] = {};
};
// With row vectors the left matrix acts first, so view times projection is mul(view, projection).
M4 mul(const M4& a, const M4& b) {
    M4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            for (int k = 0; k < 4; ++k) r.m[i][j] += a.m[i][k] * b.m[k][j];
    return r;
}
// The z axis points from the target back to the eye, so what lies in front has a negative view z.
// The eye must differ from the target and up must not be parallel to the line of sight, or norm()
// divides by zero; this is why the projector looking straight down takes -z as its up.
M4 lookAt(const float* e, const float* t, const float* up) {
    float z[3] = {e[0] - t[0], e[1] - t[1], e[2] - t[2]};
    auto norm = [](float* v) {
        const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        for (int i = 0; i < 3; ++i) v[i] /= l;
    };
    norm(z);
    float x[3] = {up[1] * z[2] - up[2] * z[1], up[2] * z[0] - up[0] * z[2], up[0] * z[1] - up[1] * z[0]};
    norm(x);
    const float y[3] = {z[1] * x[2] - z[2] * x[1], z[2] * x[0] - z[0] * x[2], z[0] * x[1] - z[1] * x[0]};
    M4 r;
    for (int i = 0; i < 3; ++i) r.m[i][0] = x[i], r.m[i][1] = y[i], r.m[i][2] = z[i];
    r.m[3][0] = -(x[0] * e[0] + x[1] * e[1] + x[2] * e[2]);
    r.m[3][1] = -(y[0] * e[0] + y[1] * e[1] + y[2] * e[2]);
    r.m[3][2] = -(z[0] * e[0] + z[1] * e[1] + z[2] * e[2]);
    r.m[3][3] = 1;
    return r;
}
// Clip w becomes -z, and depth runs from 0 at the near plane to 1 at the far one. At z = -f the
// clip z is f * (n - f) / (n - f) = f, and divided by w = f it gives 1.
M4 perspective(float fov, float aspect, float n, float f) {
    M4 r;
    const float h = 1.0f / std::tan(fov / 2);
    r.m[0][0] = h / aspect, r.m[1][1] = h, r.m[2][2] = f / (n - f), r.m[2][3] = -1, r.m[3][2] = n * f / (n - f);
    return r;
}
// The same 0 to 1 depth as perspective(), but linear and with w left at 1: z = -n gives 0 and z =
// -f gives 1.
M4 ortho(float w, float h, float n, float f) {
    M4 r;
    r.m[0][0] = 2 / w, r.m[1][1] = 2 / h, r.m[2][2] = 1 / (n - f), r.m[3][2] = n / (n - f), r.m[3][3] = 1;
    return r;
}
// Gauss-Jordan elimination on the matrix with the identity beside it; once the left half is the
// identity, the right half is the inverse. It works in double to limit rounding, and the input
// must be invertible, since the pivot is divided by without a test.
M4 inverse(const M4& a) {
    double m[4][8];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 8; ++j) m[i][j] = j < 4 ? a.m[i][j] : (j - 4 == i);
    for (int c = 0; c < 4; ++c) {
        // Takes the row with the largest entry in this column as pivot, which avoids dividing by a
        // zero or tiny diagonal cell.
        int p = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::fabs(m[r][c]) > std::fabs(m[p][c])) p = r;
        for (int j = 0; j < 8; ++j) std::swap(m[c][j], m[p][j]);
        // Copied first, because the loop below overwrites m[c][c] on its way along the row; f
        // further down is copied for the same reason.
        const double d = m[c][c];
        for (double& v : m[c]) v /= d;
        for (int r = 0; r < 4; ++r)
            if (r != c) {
                const double f = m[r][c];
                for (int j = 0; j < 8; ++j) m[r][j] -= f * m[c][j];
            }
    }
    M4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) r.m[i][j] = float(m[i][4 + j]);
    return r;
}

// The scene: a ground seen from above at a slant; the projector straight
// down onto it, its image tiled twice and faded over its depth.
struct Inputs {
    // A depth of 1 means no ground was hit; the plain loop skips such pixels.
    std::vector<float> depth;
    std::vector<uint32_t> image;
    float block[7][4] = {};
    M4 unproject;
    Inputs() : depth(size_t(kW) * kH, 1.0f), image(size_t(kImage) * kImage) {
        const float eye[3] = {0, 40, 60}, at[3] = {0, 0, 0}, up[3] = {0, 1, 0};
        const M4 vp = mul(lookAt(eye, at, up), perspective(1.0471976f, float(kW) / kH, 1, 200));
        unproject = inverse(vp);
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x) {
                // Pixel centres in clip space, with y turned over because rows run downwards: x =
                // 0 gives 1 / 1280 - 1, about -0.9992.
                const float nx = 2 * (x + 0.5f) / kW - 1, ny = 1 - 2 * (y + 0.5f) / kH;
                float a[4], b[4];
                for (int j = 0; j < 4; ++j) {
                    // a is the pixel unprojected at depth 0 and b at depth 1, so b differs by just
                    // one more row of the matrix. Both still need their divide by w.
                    a[j] = nx * unproject.m[0][j] + ny * unproject.m[1][j] + unproject.m[3][j];
                    b[j] = a[j] + unproject.m[2][j];
                }
                const float ay = a[1] / a[3], by = b[1] / b[3];
                // The view ray meets the ground y = 0 only if it starts above it and ends below
                // it. Other pixels keep the depth 1.
                if (!(ay > 0 && by < 0)) continue;
                // The fraction of the way from near to far at which y reaches 0: heights of 39 and
                // -1 give 39 / 40 = 0.975.
                const float t = ay / (ay - by);
                float p[4] = {0, 0, 0, 1};
                for (int k = 0; k < 3; ++k) p[k] = a[k] / a[3] + t * (b[k] / b[3] - a[k] / a[3]);
                float c[4] = {};
                for (int j = 0; j < 4; ++j)
                    for (int k = 0; k < 4; ++k) c[j] += p[k] * vp.m[k][j];
                // The hit point goes back through the same view and projection, so unproject
                // recovers it from this depth.
                depth[size_t(y) * kW + x] = c[2] / c[3];
            }
        // A fixed seed makes the image the same in every run, so timings compare like with like.
        uint32_t s = 104;
        for (uint32_t& c : image) {
            s = s * 1664525u + 1013904223u;
            // The top two bits are forced on, which keeps each texel's alpha at 192 or more.
            c = s | 0xC0000000u;
        }
        const float pe[3] = {0, 50, 0}, pt[3] = {0, 0, 0}, pu[3] = {0, 0, -1};
        M4 bias;
        // Maps clip x and y from -1..1 to image coordinates 0..1, turning y over: y = 1 goes to 0
        // and y = -1 to 1. Depth passes through unchanged.
        bias.m[0][0] = 0.5f, bias.m[1][1] = -0.5f, bias.m[2][2] = 1, bias.m[3][0] = 0.5f, bias.m[3][1] = 0.5f,
        bias.m[3][3] = 1;
        // The projector sits 50 above the ground with its volume from 10 to 100, so the ground
        // lies at depth (50 - 10) / 90, about 0.44.
        const M4 t = mul(mul(lookAt(pe, pt, pu), ortho(120, 90, 10, 100)), bias);
        const float k[4] = {1, 0.9f, 0.8f, 1};
        // Row 0 holds the colour, rows 1 to 4 the projector matrix (the 64-byte copy fills all
        // four), row 5 the image offset and tiling, and row 6 the fade limits in its last two
        // cells. The plain loop reads the same rows.
        std::memcpy(block[0], k, 16);
        std::memcpy(block[1], t.m, 64);
        block[5][0] = 0.25f, block[5][1] = 0, block[5][2] = 2;
        block[6][2] = 0.2f, block[6][3] = 0.8f;
    }
};

// Owns the device and everything both passes draw with, so that setup stays outside the timed
// loops. The inputs are a member too, and the plain loops read them from here to work on the same
// data.
class Rig {
public:
    Rig() {
        dev = bench::stageDevice(&d3d);
        // The offsets follow Vertex, and the 0xFF entry ends the list.
        const VertexElement e[] = {{0, 0, 3, 0, 0, 0}, {0, 16, 1, 0, 5, 0}, {0, 24, 1, 0, 5, 1}, {0xFF, 0, 17, 0, 0, 0}};
        dev->CreateVertexDeclaration(e, &decl);
        dev->SetVertexDeclaration(decl);
        const std::vector<uint32_t> vs = content::shadeProgram(
            false, {{0, kUsagePosition, 0}, {1, kUsageTexcoord, 0}, {2, kUsageTexcoord, 1}}, {},
            {{IN_POSITION, 0, 4, {}}, {IN_TEX0, 1, 2, {}}, {IN_TEX1, 2, 2, {}}, {VS_OPTIONS, 0, kHalfPixel, {}}});
        dev->CreateVertexShader(vs.data(), &vertex);
        dev->SetVertexShader(vertex);
        auto program = [&](const std::vector<content::ShadeEntry>& en) {
            const std::vector<uint32_t> code = content::shadeProgram(true, {}, {{0, 2}, {1, 2}}, en);
            PixelShader* s = nullptr;
            dev->CreatePixelShader(code.data(), &s);
            return s;
        };
        // The registers named here must agree with devicePass(): constants from 0 and from 7, the
        // image on sampler 0 and the depth on sampler 1.
        project = program({{CAPTURE_STAGE, 0, PROJECT, {}},
                           {CAPTURE_UNPROJECT, 7, 0, {}},
                           {CAPTURE_TEXTURE, 0, CAPTURE_IMAGE, {}},
                           {CAPTURE_TEXTURE, 1, CAPTURE_DEPTH, {}}});
        depthToAlpha = program({{DEPTH_TO_ALPHA, 1, 0, {}}});
        image = texture(kImage, kImage, D3DFMT_A8R8G8B8, in.image.data());
        depth = texture(kW, kH, D3DFMT_R32F, in.depth.data());
        dev->CreateRenderTarget(kW, kH, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, &target, nullptr);
    }
    // Resources go before the device that made them, and the device before its Direct3D object.
    ~Rig() {
        for (Unknown* u : std::initializer_list<Unknown*>{project, depthToAlpha, image, depth, target, vertex, decl})
            u->Release();
        dev->Release();
        d3d->Release();
        setRasterising(false);
    }
    // Takes tightly packed texels of 4 bytes each, as both formats used here have. Rows are copied
    // one by one because the locked pitch may be wider than w * 4.
    Texture* texture(uint32_t w, uint32_t h, D3DFORMAT f, const void* texels) {
        Texture* t = nullptr;
        dev->CreateTexture(w, h, 1, 0, f, D3DPOOL_MANAGED, &t, nullptr);
        LockedRect l{};
        t->LockRect(0, &l, nullptr, 0);
        for (uint32_t y = 0; y < h; ++y)
            std::memcpy(static_cast<uint8_t*>(l.pBits) + size_t(y) * l.Pitch, static_cast<const uint8_t*>(texels) + size_t(y) * w * 4, w * 4);
        t->UnlockRect(0);
        return t;
    }
    void sampler(uint32_t stage, Texture* t, bool linear, uint32_t address) {
        dev->SetTexture(stage, t);
        const uint32_t f = linear ? D3DTEXF_LINEAR : D3DTEXF_POINT;
        dev->SetSamplerState(stage, D3DSAMP_MAGFILTER, f);
        dev->SetSamplerState(stage, D3DSAMP_MINFILTER, f);
        dev->SetSamplerState(stage, D3DSAMP_ADDRESSU, address);
        dev->SetSamplerState(stage, D3DSAMP_ADDRESSV, address);
    }
    // Two triangles cover the whole target, so each pass shades all 1280 x 720 pixels.
    void quad() {
        const Vertex v[4] = {{-1, 1, 0.5f, 1, 0, 0, 0, 0}, {1, 1, 0.5f, 1, 1, 0, 1, 0}, {-1, -1, 0.5f, 1, 0, 1, 0, 1},
                             {1, -1, 0.5f, 1, 1, 1, 1, 1}};
        dev->BeginScene();
        dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(Vertex));
        dev->EndScene();
    }
    // Locking the target for reading needs its finished pixels, so the drawing is complete on
    // return. Without it the loop could time the submission alone.
    void wait() {
        LockedRect l{};
        target->LockRect(&l, nullptr, D3DLOCK_READONLY);
        target->UnlockRect();
    }

    // Built before the constructor's body runs, which uploads the image and the depth from it.
    Inputs in;
    Direct3D* d3d = nullptr;
    Device* dev = nullptr;
    VertexDeclaration* decl = nullptr;
    VertexShader* vertex = nullptr;
    PixelShader *project = nullptr, *depthToAlpha = nullptr;
    Texture *image = nullptr, *depth = nullptr;
    Surface* target = nullptr;
};

// Benchmark functions take just their state, so the rig reaches them through this pointer; main()
// sets it before any of them runs.
Rig* gRig = nullptr;

// Times one full-screen draw and the wait for its pixels. A worker count of 0 selects the default,
// all of them.
void devicePass(benchmark::State& state, uint32_t workers, bool projection) {
    Rig& r = *gRig;
    setRasterWorkers(workers);
    r.dev->SetRenderTarget(0, r.target);
    r.dev->SetPixelShader(projection ? r.project : r.depthToAlpha);
    // In Direct3D 9 address mode 1 wraps, as the tiled image needs, and 3 clamps. Depth is point
    // sampled, since a blend of two depths would be a point on neither surface.
    r.sampler(0, r.image, true, 1);
    r.sampler(1, r.depth, false, 3);
    // Seven rows fill constants 0 to 6, and the inverse view takes 7 to 10.
    r.dev->SetPixelShaderConstantF(0, &r.in.block[0][0], 7);
    r.dev->SetPixelShaderConstantF(7, &r.in.unproject.m[0][0], 4);
    // Alpha over the view, as the projection draws.
    r.dev->SetRenderState(D3DRS_ALPHABLENDENABLE, projection ? 1 : 0);
    r.dev->SetRenderState(D3DRS_SRCBLEND, 5);   // source alpha
    r.dev->SetRenderState(D3DRS_DESTBLEND, 6);   // its inverse
    // A skipped draw would report a very short time, so the count is compared after the loop and a
    // change turns the result into an error.
    const uint64_t skipped = skippedDraws();
    for (auto _ : state) {
        r.quad();
        r.wait();
    }
    if (skippedDraws() != skipped) state.SkipWithError("the pass was skipped");
    r.dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
}
void BM_ProjectOneWorker(benchmark::State& s) { devicePass(s, 1, true); }
void BM_ProjectAllWorkers(benchmark::State& s) { devicePass(s, 0, true); }
void BM_DepthToAlphaOneWorker(benchmark::State& s) { devicePass(s, 1, false); }
void BM_DepthToAlphaAllWorkers(benchmark::State& s) { devicePass(s, 0, false); }

// Clamps, then rounds to the nearest byte: 0.5 gives 127.5 + 0.5 = 128.
uint32_t byteOf(float v) { return uint32_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

// The projection's formula over plain arrays, blended over the view.
void BM_ProjectPlainLoop(benchmark::State& state) {
    const Inputs& in = gRig->in;
    // Filled once and not between iterations, so each pass blends over the last result.
    std::vector<uint32_t> out(size_t(kW) * kH, 0xFF406080u);
    const float(*k)[4] = in.block;
    const M4& U = in.unproject;
    // Channels 0 to 2 are red, green and blue at bits 16, 8 and 0, and 3 is alpha at bit 24. The
    // mask wraps negative indices too: -1 becomes 63.
    auto texel = [&](int32_t i, int32_t j, int ch) {
        const uint32_t w = in.image[size_t(j & (kImage - 1)) * kImage + size_t(i & (kImage - 1))];
        return float(w >> (ch == 3 ? 24 : 16 - 8 * ch) & 255) / 255.0f;
    };
    for (auto _ : state) {
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x) {
                const float z = in.depth[size_t(y) * kW + x];
                if (!(z < 1.0f)) continue;
                const float p[4] = {2 * (x + 0.5f) / kW - 1, 1 - 2 * (y + 0.5f) / kH, z, 1};
                float Q[4], q[4];
                for (int j = 0; j < 4; ++j) Q[j] = p[0] * U.m[0][j] + p[1] * U.m[1][j] + p[2] * U.m[2][j] + U.m[3][j];
                // Written as a negated comparison so that a NaN is rejected as well; the other
                // tests here do the same.
                if (!(Q[3] > 0)) continue;
                for (int j = 0; j < 3; ++j) Q[j] /= Q[3];
                for (int j = 0; j < 4; ++j) q[j] = Q[0] * k[1][j] + Q[1] * k[2][j] + Q[2] * k[3][j] + k[4][j];
                if (!(q[3] > 0)) continue;
                const float s = q[0] / q[3], t = q[1] / q[3], d = q[2] / q[3];
                if (!(s >= 0 && s <= 1 && t >= 0 && t <= 1 && d >= 0 && d <= 1)) continue;
                // Fades in over the first fifth of the volume and out over the last: depths 0.1
                // and 0.9 both give 0.5. The ground at about 0.44 gets the full 1.
                float a = std::min({d / k[6][2], (1 - d) / (1 - k[6][3]), 1.0f});
                a = std::clamp(a, 0.0f, 1.0f);
                // The half texel moves the origin to texel centres: s = 0.5 gives (0.5 * 2 + 0.25)
                // * 64 - 0.5 = 79.5, an even mix of texels 79 and 80, which wrap to 15 and 16.
                const float u = (s * k[5][2] + k[5][0]) * kImage - 0.5f, v = (t * k[5][2] + k[5][1]) * kImage - 0.5f;
                const int32_t i = int32_t(std::floor(u)), j = int32_t(std::floor(v));
                const float fx = u - float(i), fy = v - float(j);
                float c[4];
                for (int ch = 0; ch < 4; ++ch)
                    c[ch] = k[0][ch] * ((1 - fy) * ((1 - fx) * texel(i, j, ch) + fx * texel(i + 1, j, ch)) +
                                        fy * ((1 - fx) * texel(i, j + 1, ch) + fx * texel(i + 1, j + 1, ch)));
                const float sa = c[3] * a;
                uint32_t& o = out[size_t(y) * kW + x];
                uint32_t word = 0;
                for (int ch = 0; ch < 3; ++ch) {
                    const float dst = float(o >> (16 - 8 * ch) & 255) / 255.0f;
                    word |= byteOf(c[ch] * sa + dst * (1 - sa)) << (16 - 8 * ch);
                }
                // Alpha goes through the same blend factors as colour, so the source alpha is
                // multiplied by itself.
                o = word | byteOf(sa * sa + float(o >> 24) / 255.0f * (1 - sa)) << 24;
            }
        benchmark::DoNotOptimize(out.data());
    }
}

// Depth to alpha over plain arrays: the colour kept, the depth's byte in alpha.
void BM_DepthToAlphaPlainLoop(benchmark::State& state) {
    const Inputs& in = gRig->in;
    std::vector<uint32_t> out(size_t(kW) * kH, 0xFF406080u);
    for (auto _ : state) {
        // Only the top byte is replaced, so repeated passes give the same words; a depth of 1
        // becomes 255.
        for (size_t i = 0; i < out.size(); ++i) out[i] = (out[i] & 0xFFFFFFu) | byteOf(in.depth[i]) << 24;
        benchmark::DoNotOptimize(out.data());
    }
}

// main() builds these names from a pass name and a suffix to look up the medians, so a rename here
// needs one there. The millisecond unit also matters, as main() prints the medians as
// milliseconds.
BENCHMARK(BM_ProjectOneWorker)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_ProjectAllWorkers)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_ProjectPlainLoop)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_DepthToAlphaOneWorker)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_DepthToAlphaAllWorkers)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_DepthToAlphaPlainLoop)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Built before the benchmarks run, so the making of the scene and the device is in no timing.
    gRig = new Rig;
    bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nprocessors: %u; all workers: the default count\n", plat::processorCount());
    for (const char* name : {"Project", "DepthToAlpha"}) {
        const std::string n(name);
        const double one = reporter.medians["BM_" + n + "OneWorker"], all = reporter.medians["BM_" + n + "AllWorkers"];
        const double plain = reporter.medians["BM_" + n + "PlainLoop"];
        // The share is taken of 33.333 ms, so 5 ms prints as 15.0 %. The ratios fall back to 0
        // when a median is not positive.
        std::printf("%s at 1280 x 720: one worker %.2f ms (%.1f %% of the 33.3 ms frame), all workers %.2f ms, plain "
                    "loop %.2f ms; plain / one worker %.2f, plain / all workers %.2f\n",
                    name, one, 100.0 * one / 33.333, all, plain, one > 0 ? plain / one : 0.0, all > 0 ? plain / all : 0.0);
    }
    delete gRig;
    benchmark::Shutdown();
    return 0;
}
