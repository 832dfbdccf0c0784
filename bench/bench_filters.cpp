// Filter passes through the drawing device: the radial blur (15 samples,
// masked) at 1920 x 1080 and 640 x 360 at one worker and at all of them,
// beside a plain per-pixel loop of the same formula in the same run; the
// tone-map measurement chain of one view (log luminance of the quarter
// image, box taps down to one texel; and the control's own passes) beside
// a plain loop that reduces the same quarter image to its mean; and, for a
// 1280 x 720 view, the colour grade's pass, the depth of field's (prepare at
// half size, one five-tap round across and down, composite over the view by
// the depth) and the glow's finest level (two 15-tap passes at a quarter),
// each beside a plain loop of its formula.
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

// Draws full-screen quads with one filter program after another and times each against a loop over
// plain arrays that computes the same formula. One Rig, made in main, owns the device and the
// programs; a benchmark uploads generated pictures, binds its target, program and constants, then
// times drawing and waiting for the target. Both sides build their input from the same seeds and
// take their constants from the same blocks, so they do the same work. Each device benchmark
// compares the count of skipped draws before and after, because a skipped draw would pass for a
// fast one. The reporter collects the medians by name, and main looks them up to print times and
// ratios.
struct Vertex {
    float x, y, z, w, u, v, s, t;
};

// As the plain loop reads it: row 0 is the centre (u, v), the first scale and the span of scales,
// row 1 the tint, row 2 the threshold. The 15 in the last row is matched by the constant n in
// PlainRadial::run, which does not read it from here, so the two must change together.
const float kRadialBlock[4][4] = {{0.4f, 0.55f, 1.0f, -0.15f}, {0.9f, 0.8f, 0.7f, 1.0f}, {0.05f, 0, 0, 0}, {15, 0, 0, 0}};

// A linear congruential sequence: a given seed and size give the same texels on each call, which
// is how the device and the plain loop come to work on one picture. The alpha byte is forced to
// 255, so a filter that reads alpha sees 1.0 everywhere, for instance as the radial blur's mask or
// as the bokeh's radius.
std::vector<uint32_t> picture(uint32_t w, uint32_t h, uint32_t seed) {
    std::vector<uint32_t> p(size_t(w) * h);
    uint32_t x = seed;
    for (uint32_t& c : p) {
        x = x * 1664525u + 1013904223u;
        c = x | 0xFF000000u;
    }
    return p;
}

class Rig {
public:
    Rig() {
        dev = bench::stageDevice(&d3d);
        // The offsets 0, 16 and 24 are those of the position and the two coordinate pairs in
        // Vertex; a change to that struct must be made here too.
        const VertexElement e[] = {{0, 0, 3, 0, 0, 0}, {0, 16, 1, 0, 5, 0}, {0, 24, 1, 0, 5, 1}, {0xFF, 0, 17, 0, 0, 0}};
        dev->CreateVertexDeclaration(e, &decl);
        dev->SetVertexDeclaration(decl);
        const std::vector<uint32_t> vs = content::shadeProgram(
            false, {{0, kUsagePosition, 0}, {1, kUsageTexcoord, 0}, {2, kUsageTexcoord, 1}}, {},
            {{IN_POSITION, 0, 4, {}}, {IN_TEX0, 1, 2, {}}, {IN_TEX1, 2, 2, {}}, {VS_OPTIONS, 0, kHalfPixel, {}}});
        dev->CreateVertexShader(vs.data(), &vertex);
        // The declaration and the vertex shader are bound once here and no benchmark changes them,
        // so a pass has to set only its target, pixel shader, textures and constants.
        dev->SetVertexShader(vertex);
        // Builds one filter program from its filter value, with the picture on sampler 0 and, if
        // masked, a second texture on sampler 1 whose alpha is the mask. The caller keeps the
        // returned pointer in a member, which the destructor releases.
        auto pixel = [&](uint32_t value, bool masked) {
            std::vector<content::ShadeEntry> en = {{FILTER_STAGE, 0, value, {}}, {TEXTURE0, 0, 0, {}}};
            if (masked) en.push_back({TEXTURE1, 1, SECOND_ALPHA_MASK, {}});
            const std::vector<uint32_t> code = content::shadeProgram(true, {}, {{0, 2}, {1, 2}}, en);
            PixelShader* s = nullptr;
            dev->CreatePixelShader(code.data(), &s);
            return s;
        };
        radial = pixel(FILTER_RADIAL, true);
        logLum = pixel(FILTER_LOG_LUMINANCE, false);
        taps = pixel(FILTER_TAPS, false);
        // The tone map's own passes: a bilinear copy, the two-texture mix and
        // the per-pixel threshold of the coverage pass.
        auto program = [&](const std::vector<content::ShadeEntry>& en) {
            // Samplers 0 and 1 are declared for each program made here, also for those that read
            // one texture. The programs with three or four samplers are therefore built apart
            // below, with longer sampler lists.
            const std::vector<uint32_t> code = content::shadeProgram(true, {}, {{0, 2}, {1, 2}}, en);
            PixelShader* s = nullptr;
            dev->CreatePixelShader(code.data(), &s);
            return s;
        };
        copy = program({{PS_BASE, 0, BASE_TEXTURE, {}}, {TEXTURE0, 0, kTexAsStored, {}}});
        mix = program({{FILTER_STAGE, 0, FILTER_MIX_SCALE | kFilterTwoTextures, {}},
                       {TEXTURE0, 0, kTexAsStored, {}},
                       {TEXTURE1, 1, SECOND_MULTIPLY, {}}});
        threshold = program({{FILTER_STAGE, 0, FILTER_THRESHOLD_DISCARD | kFilterThresholdSum, {}},
                             {TEXTURE0, 0, kTexAsStored, {}}});
        grade = program({{FILTER_STAGE, 0, FILTER_COLOR_MATRIX, {}}, {TEXTURE0, 0, 0, {}}});
        dofPrepare = program({{FILTER_STAGE, 0, FILTER_DOF_PREPARE, {}},
                              {TEXTURE0, 0, kTexAsStored, {}},
                              {MASK_DEPTH, 1, 0, {}}});
        dofComposite = program({{FILTER_STAGE, 0, FILTER_DOF_COMPOSITE, {}},
                                {TEXTURE0, 0, kTexAsStored, {}},
                                {MASK_DEPTH, 1, 0, {}}});
        bloomBlur = program({{FILTER_STAGE, 0, FILTER_BLOOM, {}}, {TEXTURE0, 0, 0, {}}});
        raysBlur = program({{FILTER_STAGE, 0, FILTER_GODRAYS | kRaysBlur, {}}, {TEXTURE0, 0, kTexAsStored, {}}});
        {
            // Three samplers: the picture, the noise and the mask.
            const std::vector<uint32_t> code = content::shadeProgram(
                true, {}, {{0, 2}, {1, 2}, {2, 2}},
                {{FILTER_STAGE, 0, FILTER_TV | kTvNoise | kTvMask, {}},
                 {TEXTURE0, 0, kTexAsStored, {}},
                 {TEXTURE1, 1, SECOND_MULTIPLY, {}},
                 {MASK_FLAG, 0, 0, {0, 0, 0, 0}},
                 {MASK_TEXTURE, 2, 0, {}}});
            dev->CreatePixelShader(code.data(), &tv);
        }
        blurMask = program({{FILTER_STAGE, 0, FILTER_BLUR_MASK, {}},
                            {TEXTURE0, 0, kTexAsStored, {}},
                            {MASK_DEPTH, 1, 0, {}}});
        occlusion = program({{FILTER_STAGE, 0, FILTER_SSAO | kAoOcclusion, {}},
                             {TEXTURE0, 0, kTexAsStored, {}},
                             {TEXTURE1, 1, SECOND_MULTIPLY, {}}});

        fishEye = program({{FILTER_STAGE, 0, FILTER_FISH_EYE, {}}, {TEXTURE0, 0, kTexAsStored, {}}});
        imagePlane = program({{FILTER_STAGE, 0, FILTER_IMAGE_PLANE, {}}, {TEXTURE0, 0, 0, {}}});
        feedback = program({{FILTER_STAGE, 0, FILTER_FEEDBACK, {}}, {TEXTURE0, 0, kTexAsStored, {}}});
        {
            const std::vector<uint32_t> code = content::shadeProgram(
                true, {}, {{0, 2}, {1, 2}, {2, 2}, {3, 2}},
                {{FILTER_STAGE, 0, FILTER_YUV_COMPOSITE, {}},
                 {FILTER_TEXTURE, 0, 0, {}},
                 {FILTER_TEXTURE, 1, 1, {}},
                 {FILTER_TEXTURE, 2, 2, {}},
                 {FILTER_TEXTURE, 3, 3, {}}});
            dev->CreatePixelShader(code.data(), &yuvComposite);
        }
        yuvCombine = program({{FILTER_STAGE, 0, FILTER_YUV_COMBINE, {}},
                              {TEXTURE0, 0, kTexAsStored, {}},
                              {TEXTURE1, 1, SECOND_MULTIPLY, {}}});

        motionBlur = program({{FILTER_STAGE, 0, FILTER_MOTION_BLUR, {}},
                              {TEXTURE0, 0, kTexAsStored, {}},
                              {TEXTURE1, 1, SECOND_MULTIPLY, {}}});
        bokehGather = program({{FILTER_STAGE, 0, FILTER_BOKEH_GATHER, {}}, {TEXTURE0, 0, kTexAsStored, {}}});
        volumeNoise = program({{FILTER_STAGE, 0, FILTER_VOLUME_NOISE, {}}, {TEXTURE1, 1, SECOND_MULTIPLY, {}}});
        edgeAa = program({{FILTER_STAGE, 0, FILTER_EDGE_AA, {}}, {TEXTURE0, 0, kTexAsStored, {}}, {MASK_DEPTH, 1, 0, {}}});
        velocity = program({{FILTER_STAGE, 0, FILTER_VELOCITY, {}}, {TEXTURE0, 0, kTexAsStored, {}}, {MASK_DEPTH, 1, 0, {}}});
        bokehPrepare = program({{FILTER_STAGE, 0, FILTER_BOKEH_PREPARE, {}}, {TEXTURE0, 0, kTexAsStored, {}},
                                {MASK_DEPTH, 1, 0, {}}});
        bokehComposite = program({{FILTER_STAGE, 0, FILTER_BOKEH_COMPOSITE, {}}, {TEXTURE0, 0, kTexAsStored, {}}});

    }
    ~Rig() {
        // A new shader member must be added to this list too, or it outlives its device. Release
        // is called without a null test, so each entry must have been created by the constructor.
        // The device's objects go first, then the device, then the Direct3D object that made it.
        for (Unknown* u : std::initializer_list<Unknown*>{radial, logLum, taps, copy, mix, threshold, grade, dofPrepare,
                                                          dofComposite, bloomBlur, raysBlur, occlusion, fishEye, imagePlane,
                                                          feedback, yuvCombine, yuvComposite, blurMask, tv, motionBlur, bokehGather, volumeNoise,
                                                          edgeAa, velocity, bokehPrepare, bokehComposite, vertex, decl})
            u->Release();
        dev->Release();
        d3d->Release();
        setRasterising(false);
    }
    // Uploads w x h words, which the vector must hold. Rows are copied one at a time because the
    // locked pitch may be wider than w * 4 bytes. The caller owns the returned texture and
    // releases it.
    Texture* texture(uint32_t w, uint32_t h, const std::vector<uint32_t>& texels) {
        Texture* t = nullptr;
        dev->CreateTexture(w, h, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr);
        LockedRect l{};
        t->LockRect(0, &l, nullptr, 0);
        for (uint32_t y = 0; y < h; ++y)
            std::memcpy(static_cast<uint8_t*>(l.pBits) + size_t(y) * l.Pitch, &texels[size_t(y) * w], w * 4);
        t->UnlockRect(0);
        return t;
    }
    // Gives both ends of a reduction step: the surface to draw into and the texture to read in the
    // next pass. GetSurfaceLevel adds a reference of its own, so the caller must release the
    // surface as well as the texture.
    Texture* floatTarget(uint32_t w, uint32_t h, Surface** level) {
        Texture* t = nullptr;
        dev->CreateTexture(w, h, 1, D3DUSAGE_RENDERTARGET, D3DFMT_R32F, D3DPOOL_DEFAULT, &t, nullptr);
        t->GetSurfaceLevel(0, level);
        return t;
    }
    // Binds a texture with one filter for shrinking and enlarging. Address mode 3 is clamp in
    // Direct3D 9, which matches the clamped indices of the plain loops. Since it is set on each
    // call, a pass that wants tiling must change the mode after calling this, as tvBench does.
    void source(uint32_t stage, Texture* t, bool linear) {
        dev->SetTexture(stage, t);
        const uint32_t f = linear ? D3DTEXF_LINEAR : D3DTEXF_POINT;
        dev->SetSamplerState(stage, D3DSAMP_MAGFILTER, f);
        dev->SetSamplerState(stage, D3DSAMP_MINFILTER, f);
        dev->SetSamplerState(stage, D3DSAMP_ADDRESSU, 3);
        dev->SetSamplerState(stage, D3DSAMP_ADDRESSV, 3);
    }
    // A strip of four vertices makes two triangles that cover the whole target, with both
    // coordinate pairs running from 0 at the top left to 1 at the bottom right. It returns without
    // waiting for the pixels; the timed loops call wait for that.
    void quad() {
        const Vertex v[4] = {{-1, 1, 0.5f, 1, 0, 0, 0, 0}, {1, 1, 0.5f, 1, 1, 0, 1, 0}, {-1, -1, 0.5f, 1, 0, 1, 0, 1},
                             {1, -1, 0.5f, 1, 1, 1, 1, 1}};
        dev->BeginScene();
        dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(Vertex));
        dev->EndScene();
    }
    // The same quad with its second coordinates running 0 .. (s, t).
    void quadSecond(float s, float t) {
        const Vertex v[4] = {{-1, 1, 0.5f, 1, 0, 0, 0, 0}, {1, 1, 0.5f, 1, 1, 0, s, 0}, {-1, -1, 0.5f, 1, 0, 1, 0, t},
                             {1, -1, 0.5f, 1, 1, 1, s, t}};
        dev->BeginScene();
        dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(Vertex));
        dev->EndScene();
    }
    // FNV-1a of a target's rows: the bytes of every worker count compare.
    static uint64_t hashOf(Surface* s, uint32_t w, uint32_t h) {
        LockedRect l{};
        if (s->LockRect(&l, nullptr, D3DLOCK_READONLY) != 0 || !l.pBits) return 0;
        // Only w * 4 bytes of a row enter the hash. The padding up to the pitch is left out
        // because it is not part of the picture and could differ between runs that drew the same
        // pixels.
        uint64_t x = 1469598103934665603ull;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t i = 0; i < w * 4; ++i) x = (x ^ static_cast<const uint8_t*>(l.pBits)[size_t(y) * l.Pitch + i]) * 1099511628211ull;
        s->UnlockRect();
        return x;
    }
    // Locking a target for reading has to let the draws into it finish, so a timed loop that ends
    // with this includes the pixel work and not just the submission of the draw.
    static void wait(Surface* s) {
        LockedRect l{};
        s->LockRect(&l, nullptr, D3DLOCK_READONLY);
        s->UnlockRect();
    }

    // The pointers below are owning references: filled by the constructor, released by the
    // destructor and only borrowed by the benchmarks.
    Direct3D* d3d = nullptr;
    Device* dev = nullptr;
    VertexDeclaration* decl = nullptr;
    VertexShader* vertex = nullptr;
    PixelShader *radial = nullptr, *logLum = nullptr, *taps = nullptr;
    PixelShader *copy = nullptr, *mix = nullptr, *threshold = nullptr;
    PixelShader *grade = nullptr, *dofPrepare = nullptr, *dofComposite = nullptr, *bloomBlur = nullptr;
    PixelShader* raysBlur = nullptr;
    PixelShader* occlusion = nullptr;

    PixelShader *fishEye = nullptr, *imagePlane = nullptr, *feedback = nullptr, *yuvCombine = nullptr;
    PixelShader* yuvComposite = nullptr;
    PixelShader *motionBlur = nullptr, *bokehGather = nullptr;
    PixelShader *volumeNoise = nullptr, *edgeAa = nullptr, *velocity = nullptr, *bokehPrepare = nullptr,
                *bokehComposite = nullptr;

    PixelShader* blurMask = nullptr;
    PixelShader* tv = nullptr;
};

// Set in main before the benchmarks run and deleted after the last figure is printed. The
// benchmark functions dereference it without a test, so none may run outside that span.
Rig* gRig = nullptr;
// The radial targets' hashes by size, source encoding and workers.
std::map<std::string, uint64_t> gRadialBytes;

// The radial blur's formula over plain arrays: clamped bilinear reads of
// the picture, the mask's alpha at the pixel's own place.
struct PlainRadial {
    uint32_t w, h;
    // src keeps four floats a pixel, but the constructor fills just red, green and blue; alpha is
    // taken from the second picture into mask. Loops that need no mask borrow this struct for its
    // bilinear reader and pass the same picture twice.
    std::vector<float> src, mask;   // rgba floats
    std::vector<uint32_t> out;
    PlainRadial(uint32_t w, uint32_t h, const std::vector<uint32_t>& s, const std::vector<uint32_t>& m)
        : w(w), h(h), src(size_t(w) * h * 4), mask(size_t(w) * h), out(size_t(w) * h) {
        for (size_t i = 0; i < s.size(); ++i) {
            src[4 * i] = float((s[i] >> 16) & 255) / 255.0f;
            src[4 * i + 1] = float((s[i] >> 8) & 255) / 255.0f;
            src[4 * i + 2] = float(s[i] & 255) / 255.0f;
            mask[i] = float(m[i] >> 24) / 255.0f;
        }
    }
    // Subtracting 0.5 puts texel centres on whole numbers. At width 4, u = 0.5 gives x = 1.5, an
    // even mix of texels 1 and 2. At u = 0, x is -0.5, and both neighbours clamp to texel 0, so
    // the edge colour is repeated. Three channels are written, so c needs room for three floats.
    void bilinear(float u, float v, float* c) const {
        const float x = u * float(w) - 0.5f, y = v * float(h) - 0.5f;
        const float fx0 = std::floor(x), fy0 = std::floor(y), fx = x - fx0, fy = y - fy0;
        const int32_t x0 = std::clamp(int32_t(fx0), 0, int32_t(w) - 1), x1 = std::clamp(int32_t(fx0) + 1, 0, int32_t(w) - 1);
        const int32_t y0 = std::clamp(int32_t(fy0), 0, int32_t(h) - 1), y1 = std::clamp(int32_t(fy0) + 1, 0, int32_t(h) - 1);
        const float* a = &src[(size_t(y0) * w + x0) * 4];
        const float* b = &src[(size_t(y0) * w + x1) * 4];
        const float* p = &src[(size_t(y1) * w + x0) * 4];
        const float* q = &src[(size_t(y1) * w + x1) * 4];
        for (int k = 0; k < 3; ++k) {
            const float top = a[k] + (b[k] - a[k]) * fx, bottom = p[k] + (q[k] - p[k]) * fx;
            c[k] = top + (bottom - top) * fy;
        }
    }
    // For each pixel, 15 reads on the line from the centre through the pixel are averaged,
    // counting only what lies above the threshold. The average is tinted and mixed with the
    // pixel's own colour by the mask.
    void run() {
        const float cu = kRadialBlock[0][0], cv = kRadialBlock[0][1], start = kRadialBlock[0][2], width = kRadialBlock[0][3];
        const float threshold = kRadialBlock[2][0];
        const uint32_t n = 15;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const float u = (float(x) + 0.5f) / float(w), v = (float(y) + 0.5f) / float(h);
                float b[3] = {0, 0, 0}, s[3], o[3];
                for (uint32_t i = 0; i < n; ++i) {
                    // With the block's start of 1.0 and width of -0.15 the scale runs from 1.0 at
                    // i = 0 to 1 - 0.15 * 14 / 15 = 0.86 at i = 14, so the reads move from the
                    // pixel itself a little way towards the centre.
                    const float f = start + width * float(i) / float(n);
                    bilinear(cu + (u - cu) * f, cv + (v - cv) * f, s);
                    for (int k = 0; k < 3; ++k) b[k] += std::max(0.0f, s[k] - threshold);
                }
                bilinear(u, v, o);
                const float m = mask[size_t(y) * w + x];
                uint32_t word = 0xFF000000u;
                for (int k = 0; k < 3; ++k) {
                    // A mask of 1 gives the tinted blur alone and a mask of 0 leaves the pixel as
                    // it was. The pictures here have full alpha, so the first case is the one that
                    // runs.
                    const float c = o[k] + (b[k] / float(n) * kRadialBlock[1][k] - o[k]) * m;
                    // Adding 0.5 before the cut to an integer rounds to the nearest byte. The
                    // shift 16 - 8 * k puts red at bit 16, green at 8 and blue at 0, as in the
                    // source words.
                    word |= uint32_t(std::clamp(c, 0.0f, 1.0f) * 255.0f + 0.5f) << (16 - 8 * k);
                }
                out[size_t(y) * w + x] = word;
            }
    }
};

// The shared body of the four device runs of the radial blur. Pictures, target, samplers and
// constants are set up before the timed loop, which holds only the draw and the wait. The seeds 7
// and 11 are those of BM_RadialPlainLoop.
void radialBench(benchmark::State& state, uint32_t workers, bool srgb) {
    const uint32_t w = uint32_t(state.range(0)), h = uint32_t(state.range(1));
    Rig& r = *gRig;
    setRasterWorkers(workers);
    Texture* src = r.texture(w, h, picture(w, h, 7));
    Texture* mask = r.texture(w, h, picture(w, h, 11));
    Surface* target = nullptr;
    r.dev->CreateRenderTarget(w, h, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 1, &target, nullptr);
    r.dev->SetRenderTarget(0, target);
    r.dev->SetPixelShader(r.radial);
    r.source(0, src, true);
    r.source(1, mask, true);
    r.dev->SetSamplerState(0, D3DSAMP_SRGBTEXTURE, srgb ? 1 : 0);
    r.dev->SetPixelShaderConstantF(0, &kRadialBlock[0][0], 4);
    // The counter runs on across benchmarks, so it is compared with its value at the start and not
    // with zero.
    const uint64_t skipped = skippedDraws();
    for (auto _ : state) {
        r.quad();
        Rig::wait(target);
    }
    if (skippedDraws() != skipped) state.SkipWithError("the radial draw was skipped");
    // Builds keys such as "640/360 decoded one", which main puts together again to compare the
    // bytes at one worker with those at all. Repetitions write to the same key, so the last one's
    // hash stays.
    gRadialBytes[std::to_string(w) + "/" + std::to_string(h) + (srgb ? " decoded" : "") + (workers == 1 ? " one" : " all")] =
        Rig::hashOf(target, w, h);
    // An inverted rate is time divided by the count. With the count in units of 1e-9 pixels the
    // result is nanoseconds per pixel: ten 640 x 360 passes are 2,304,000 pixels, so 0.02304 s
    // would show as 10.
    state.counters["ns_per_pixel"] = benchmark::Counter(double(state.iterations()) * w * h * 1e-9,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    target->Release();
    src->Release();
    mask->Release();
}
void BM_RadialOneWorker(benchmark::State& state) { radialBench(state, 1, false); }
// A worker count of 0 asks for the default count, which is what the printed text calls all
// workers.
void BM_RadialAllWorkers(benchmark::State& state) { radialBench(state, 0, false); }
// The picture read as sRGB, as a scene view's copy is.
void BM_RadialDecodedOneWorker(benchmark::State& state) { radialBench(state, 1, true); }
void BM_RadialDecodedAllWorkers(benchmark::State& state) { radialBench(state, 0, true); }

void BM_RadialPlainLoop(benchmark::State& state) {
    const uint32_t w = uint32_t(state.range(0)), h = uint32_t(state.range(1));
    // The conversion of the pictures to floats happens here, outside the timed loop, so the plain
    // loop is timed for the filter alone.
    PlainRadial p(w, h, picture(w, h, 7), picture(w, h, 11));
    for (auto _ : state) {
        p.run();
        // Without this the compiler could see that the output is never read and drop the work.
        benchmark::DoNotOptimize(p.out.data());
    }
    state.counters["ns_per_pixel"] = benchmark::Counter(double(state.iterations()) * w * h * 1e-9,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// The quarter image of a 1920 x 1080 view.
constexpr uint32_t kQW = 480, kQH = 270;

void BM_ToneMapChain(benchmark::State& state) {
    Rig& r = *gRig;
    setRasterWorkers(1);
    Texture* quarter = r.texture(kQW, kQH, picture(kQW, kQH, 13));
    // Log luminance, then 4 x 4 boxes: 480 x 270 -> 120 x 68 -> 30 x 17 -> 8 x 5 -> 2 x 2 -> 1 x 1.
    const uint32_t sizes[][2] = {{kQW, kQH}, {120, 68}, {30, 17}, {8, 5}, {2, 2}, {1, 1}};
    Texture* t[6] = {};
    Surface* s[6] = {};
    for (int i = 0; i < 6; ++i) t[i] = r.floatTarget(sizes[i][0], sizes[i][1], &s[i]);
    float blocks[5][17][4] = {};
    for (int i = 0; i < 5; ++i) {
        // Row 0 holds the tap count, and the 16 rows after it hold one tap each: the offset in u
        // and v, then the weight.
        blocks[i][0][0] = 16;
        for (uint32_t k = 0; k < 16; ++k) {
            // The offsets are -1.5, -0.5, 0.5 and 1.5 texels, divided by the size of the image
            // being read, sizes[i], not of the one being drawn. The 16 equal weights add up to 1,
            // so a flat image keeps its value from pass to pass.
            blocks[i][1 + k][0] = (float(k % 4) - 1.5f) / float(sizes[i][0]);
            blocks[i][1 + k][1] = (float(k / 4) - 1.5f) / float(sizes[i][1]);
            blocks[i][1 + k][2] = 1.0f / 16;
        }
    }
    const uint64_t skipped = skippedDraws();
    for (auto _ : state) {
        r.dev->SetRenderTarget(0, s[0]);
        r.dev->SetPixelShader(r.logLum);
        r.source(0, quarter, false);
        r.quad();
        r.dev->SetPixelShader(r.taps);
        // Pass i reads texture i and draws into surface i + 1, so the order is fixed: each pass
        // needs the one before it. The taps are read with the point filter, one texel each.
        for (int i = 0; i < 5; ++i) {
            r.dev->SetRenderTarget(0, s[i + 1]);
            r.source(0, t[i], false);
            r.dev->SetPixelShaderConstantF(0, &blocks[i][0][0], 17);
            r.quad();
        }
        // Waiting for the last target is enough, because its single texel depends on all the
        // passes before it.
        Rig::wait(s[5]);
    }
    if (skippedDraws() != skipped) state.SkipWithError("a measurement draw was skipped");
    // The last source is unbound before the textures are released, so the device is not left
    // pointing at one of them.
    r.dev->SetTexture(0, nullptr);
    for (int i = 0; i < 6; ++i) s[i]->Release(), t[i]->Release();
    quarter->Release();
}

// The passes the tone-map control records for one view: log luminance at
// one eighth (240 x 135), bilinear reductions to 64, 16 and 4 for the whole
// view and its centre, the mixed read-back texel and the 256 x 256 coverage
// pass with a threshold of its own per pixel.
void BM_ToneMapMeasure(benchmark::State& state) {
    Rig& r = *gRig;
    setRasterWorkers(1);
    Texture* quarter = r.texture(kQW, kQH, picture(kQW, kQH, 13));
    // Entries 3 and 4 are both 4 x 4: one for the end of each reduction chain, so that the mix can
    // read the two together.
    const uint32_t sizes[][2] = {{kQW / 2, kQH / 2}, {64, 64}, {16, 16}, {4, 4}, {4, 4}, {1, 1}};
    Texture* t[6] = {};
    Surface* s[6] = {};
    for (int i = 0; i < 6; ++i) t[i] = r.floatTarget(sizes[i][0], sizes[i][1], &s[i]);
    Surface* cover = nullptr;
    r.dev->CreateRenderTarget(256, 256, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, &cover, nullptr);
    const float read[4] = {0.5f, 1.0f / 22.2f, 0, 0};
    const uint64_t skipped = skippedDraws();
    for (auto _ : state) {
        r.dev->SetRenderTarget(0, s[0]);
        r.dev->SetPixelShader(r.logLum);
        r.source(0, quarter, true);
        r.quad();
        r.dev->SetPixelShader(r.copy);
        for (int chain = 0; chain < 2; ++chain) {
            for (int i = 1; i <= 3; ++i) {
                // The first chain goes 0 -> 1 -> 2 -> 3 and the second 0 -> 1 -> 2 -> 4. The
                // second draws over targets 1 and 2, which the first has finished with by then;
                // only the last step needs a target of its own. Both chains draw the same full
                // quad here.
                const int to = chain && i == 3 ? 4 : i;
                r.dev->SetRenderTarget(0, s[to]);
                r.source(0, t[i - 1], true);
                r.quad();
            }
        }
        r.dev->SetRenderTarget(0, s[5]);
        r.dev->SetPixelShader(r.mix);
        // Stage 0 takes the end of the first chain and stage 1 the end of the second, and the mix
        // of the two lands in the 1 x 1 target.
        r.source(0, t[3], true);
        r.source(1, t[4], true);
        r.dev->SetPixelShaderConstantF(0, read, 1);
        r.quad();
        // The threshold pass reads one texture, so the mix's second source is taken off first.
        r.dev->SetTexture(1, nullptr);
        r.dev->SetRenderTarget(0, cover);
        r.dev->SetPixelShader(r.threshold);
        // The source is the single texel the mix has just drawn, spread over the 256 x 256 target.
        // This makes the coverage pass depend on the whole chain, so the wait on cover includes
        // it.
        r.source(0, t[5], false);
        r.quad();
        Rig::wait(cover);
    }
    if (skippedDraws() != skipped) state.SkipWithError("a measurement draw was skipped");
    r.dev->SetTexture(0, nullptr);
    cover->Release();
    for (int i = 0; i < 6; ++i) s[i]->Release(), t[i]->Release();
    quarter->Release();
}

// Sums the log luminance of the picture that the two tone-map runs start from (seed 13). The
// division that would turn the sum into a mean is left out, being one operation for the whole
// image. The 1e-4 keeps the logarithm finite for a black texel: log(1e-4) is about -9.2.
void BM_QuarterMeanPlainLoop(benchmark::State& state) {
    const std::vector<uint32_t> q = picture(kQW, kQH, 13);
    for (auto _ : state) {
        double sum = 0;
        for (uint32_t c : q)
            sum += std::log(1e-4 + 0.299 * ((c >> 16) & 255) / 255.0 + 0.587 * ((c >> 8) & 255) / 255.0 +
                            0.114 * (c & 255) / 255.0);
        benchmark::DoNotOptimize(sum);
    }
}

// ---- the scene-light filters at 1280 x 720 ----
constexpr uint32_t kLW = 1280, kLH = 720;

// The shift picks the channel of a packed word: 24 for alpha, 16 for red, 8 for green, 0 for blue.
float unitOf(uint32_t c, int shift) { return float((c >> shift) & 255) / 255.0f; }
// The inverse of unitOf for values within 0 to 1, since it rounds to the nearest byte: 0.5 gives
// 127.5 + 0.5 = 128. Values outside are clamped first, because a negative float or one past 255
// would spoil the neighbouring channels once shifted.
uint32_t byteOf(float v) { return uint32_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

// The grade: a warm matrix, gammas, a fade of 0.8.
const float kGradeBlock[6][4] = {{1.1f, 0.05f, 0.0f, 0}, {0.02f, 0.95f, 0.03f, 0}, {0.0f, 0.05f, 0.8f, 0},
                                 {0.02f, 0.01f, 0.0f, 0}, {1.0f / 1.1f, 1.0f, 1.0f / 0.9f, 1}, {0, 0, 0, 0.8f}};
// The depth of field's block: focus 0.5, spans 4 and 3, limits 1 and 0.8.
float dofBlock(uint32_t i) {
    // The block is 13 constant rows of four floats in one run, so index i is row i / 4, column i %
    // 4: 39 is row 9, column 3, and 48 is row 12, column 0. The device blocks and the plain loops
    // both take their values from here, which keeps them equal. The index must stay below 52.
    float b[52] = {};
    b[36] = 1.0f, b[37] = 0.9f, b[38] = 0.8f, b[39] = 0.5f;
    b[40] = 0.25f, b[41] = 0.83f, b[42] = 1.0f, b[43] = 0.8f;
    b[47] = 4.0f, b[48] = 3.0f;
    return b[i];
}

// A colour target held with its level surface, both released when it goes out of scope. A copy
// would release the same two references again, so it must be kept as a local and passed by
// reference.
struct Targets {
    Texture* t = nullptr;
    Surface* s = nullptr;
    Targets(Rig& r, uint32_t w, uint32_t h) {
        r.dev->CreateTexture(w, h, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t, nullptr);
        t->GetSurfaceLevel(0, &s);
    }
    ~Targets() { s->Release(), t->Release(); }
};

// One pass per iteration over a 1280 x 720 picture of seed 17, the one BM_GradePlainLoop reads.
// With a single pass nothing in the device's state changes between iterations, so everything is
// bound once before the loop.
void gradeBench(benchmark::State& state, uint32_t workers) {
    Rig& r = *gRig;
    setRasterWorkers(workers);
    Texture* src = r.texture(kLW, kLH, picture(kLW, kLH, 17));
    Targets out(r, kLW, kLH);
    r.dev->SetRenderTarget(0, out.s);
    r.dev->SetPixelShader(r.grade);
    r.source(0, src, true);
    r.dev->SetPixelShaderConstantF(0, &kGradeBlock[0][0], 6);
    const uint64_t skipped = skippedDraws();
    for (auto _ : state) {
        r.quad();
        Rig::wait(out.s);
    }
    if (skippedDraws() != skipped) state.SkipWithError("the grade was skipped");
    r.dev->SetTexture(0, nullptr);
    src->Release();
}
void BM_GradeOneWorker(benchmark::State& state) { gradeBench(state, 1); }
void BM_GradeAllWorkers(benchmark::State& state) { gradeBench(state, 0); }

void BM_GradePlainLoop(benchmark::State& state) {
    const std::vector<uint32_t> in = picture(kLW, kLH, 17);
    std::vector<uint32_t> out(in.size());
    const float(*k)[4] = kGradeBlock;
    for (auto _ : state) {
        for (size_t i = 0; i < in.size(); ++i) {
            const float o[3] = {unitOf(in[i], 16), unitOf(in[i], 8), unitOf(in[i], 0)};
            // Alpha is carried over from the input; only the three colour channels are graded.
            uint32_t word = in[i] & 0xFF000000u;
            for (int j = 0; j < 3; ++j) {
                // The colour is a row vector times the matrix in rows 0 to 2, plus the offset in
                // row 3. Row i therefore says what input channel i gives to the three outputs.
                const float v = o[0] * k[0][j] + o[1] * k[1][j] + o[2] * k[2][j] + k[3][j];
                // The clamp at zero comes before pow, because a negative base with a fractional
                // exponent gives NaN. The fade then moves from the original towards the graded
                // value: 0.8 keeps a fifth of the original.
                word |= byteOf(o[j] + (std::pow(std::max(v, 0.0f), k[4][j]) - o[j]) * k[5][3]) << (16 - 8 * j);
            }
            out[i] = word;
        }
        benchmark::DoNotOptimize(out.data());
    }
}

// The depth by column: near, in focus, far.
std::vector<uint32_t> depthPicture(uint32_t w, uint32_t h) {
    std::vector<uint32_t> d(size_t(w) * h);
    // The value sits in the red byte, where the loops read depth. It is 60, 128 or 250 by thirds
    // of the width, or 0.235, 0.502 and 0.980. With the depth-of-field block the blur amounts
    // become (0.5 - 0.235) * 4 = 1.06, cut to 1; 0.002 * 3 = 0.006; and 0.48 * 3 = 1.44, cut to
    // 0.8. So each branch and both limits are used.
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) d[size_t(y) * w + x] = 0xFF000000u | uint32_t(x < w / 3 ? 60 : x < 2 * w / 3 ? 128 : 250) << 16;
    return d;
}

// Four draws per iteration through three targets: prepare into a, across into b, down into a
// again, then the composite over the view.
void dofBench(benchmark::State& state, uint32_t workers) {
    Rig& r = *gRig;
    setRasterWorkers(workers);
    Texture* half = r.texture(kLW / 2, kLH / 2, picture(kLW / 2, kLH / 2, 19));
    Texture* depth = r.texture(kLW, kLH, depthPicture(kLW, kLH));
    Targets a(r, kLW / 2, kLH / 2), b(r, kLW / 2, kLH / 2), view(r, kLW, kLH);
    float block[13][4];
    for (uint32_t i = 0; i < 52; ++i) block[i / 4][i % 4] = dofBlock(i);
    float taps[2][17][4] = {};
    const float w5[5] = {0.0545f, 0.2442f, 0.4026f, 0.2442f, 0.0545f};
    for (int dir = 0; dir < 2; ++dir) {
        // The same tap layout as in the tone-map chain: the count in row 0, then one tap per row.
        // Column dir receives the offset, so the first pass steps in u and the second in v, from
        // -2 to 2 texels of the half image. The five weights add up to 1; the unused rows stay
        // zero.
        taps[dir][0][0] = 5;
        for (int k = 0; k < 5; ++k) {
            taps[dir][1 + k][dir] = float(k - 2) / float(dir ? kLH / 2 : kLW / 2);
            taps[dir][1 + k][2] = w5[k];
        }
    }
    const uint64_t skipped = skippedDraws();
    for (auto _ : state) {
        // Blending is off for the first three passes, which must replace what their targets hold.
        // It has to be set in each iteration, because the composite of the one before left it on.
        r.dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
        r.dev->SetRenderTarget(0, a.s);
        r.dev->SetPixelShader(r.dofPrepare);
        r.source(0, half, true);
        r.source(1, depth, false);
        r.dev->SetPixelShaderConstantF(0, &block[0][0], 13);
        r.quad();
        r.dev->SetPixelShader(r.taps);
        r.dev->SetTexture(1, nullptr);
        for (int dir = 0; dir < 2; ++dir) {
            // The first turn reads a and draws into b, the second reads b and draws back into a,
            // so a target is never read while it is drawn. The result ends in a, which the
            // composite reads.
            r.dev->SetRenderTarget(0, dir ? a.s : b.s);
            r.source(0, dir ? b.t : a.t, true);
            r.dev->SetPixelShaderConstantF(0, &taps[dir][0][0], 17);
            r.quad();
        }
        r.dev->SetRenderTarget(0, view.s);
        r.dev->SetPixelShader(r.dofComposite);
        r.source(0, a.t, true);
        r.source(1, depth, false);
        // The tap passes wrote their rows over the same constant registers, so the block has to be
        // loaded again.
        r.dev->SetPixelShaderConstantF(0, &block[0][0], 13);
        r.dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
        r.dev->SetRenderState(D3DRS_SRCBLEND, 5);
        r.dev->SetRenderState(D3DRS_DESTBLEND, 6);   // source alpha over
        r.quad();
        Rig::wait(view.s);
    }
    // Blending is switched off again for the benchmarks that run later on the same device; none of
    // the others sets this state itself.
    r.dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    if (skippedDraws() != skipped) state.SkipWithError("a depth-of-field pass was skipped");
    r.dev->SetTexture(0, nullptr);
    r.dev->SetTexture(1, nullptr);
    half->Release();
    depth->Release();
}
void BM_DofOneWorker(benchmark::State& state) { dofBench(state, 1); }
void BM_DofAllWorkers(benchmark::State& state) { dofBench(state, 0); }

// The same four passes over arrays: the blur amount by the depth, five taps
// across and down (clamped), the blurred half read bilinearly at each view
// pixel and laid over it by the amount.
void BM_DofPlainLoop(benchmark::State& state) {
    const uint32_t hw = kLW / 2, hh = kLH / 2;
    const std::vector<uint32_t> half = picture(hw, hh, 19), depth = depthPicture(kLW, kLH);
    std::vector<float> a(size_t(hw) * hh * 4), b(a.size());
    // The start colour matters just for the first iteration. After that each one blends over what
    // the last one left, as the device's composite does over its view.
    std::vector<uint32_t> view(size_t(kLW) * kLH, 0xFF303030u);
    const float zf = dofBlock(39), kn = dofBlock(47), kf = dofBlock(48), ln = dofBlock(42), lf = dofBlock(43);
    // The distance from the focus times the slope of its side, cut at the limit of that side.
    // Taking the near or far slope by the comparison with zf keeps the result from being negative;
    // the max with 0 holds that for other constants too.
    auto amount = [&](uint32_t x, uint32_t y) {
        const float d = unitOf(depth[size_t(y) * kLW + x], 16);
        return std::max(0.0f, d < zf ? std::min((zf - d) * kn, ln) : std::min((d - zf) * kf, lf));
    };
    const float w5[5] = {0.0545f, 0.2442f, 0.4026f, 0.2442f, 0.0545f};
    for (auto _ : state) {
        for (uint32_t y = 0; y < hh; ++y)
            for (uint32_t x = 0; x < hw; ++x) {
                float* p = &a[(size_t(y) * hw + x) * 4];
                const uint32_t c = half[size_t(y) * hw + x];
                // Each half-size pixel takes its blur amount from the depth at twice its
                // coordinates and carries it in the fourth float, so that the tap passes blur the
                // amount along with the colour.
                p[0] = unitOf(c, 16), p[1] = unitOf(c, 8), p[2] = unitOf(c, 0), p[3] = amount(2 * x, 2 * y);
            }
        for (int dir = 0; dir < 2; ++dir) {
            // The two arrays swap roles as the device's targets do: a to b across, b to a down, so
            // the composite below finds the result in a.
            const std::vector<float>& from = dir ? b : a;
            std::vector<float>& to = dir ? a : b;
            for (uint32_t y = 0; y < hh; ++y)
                for (uint32_t x = 0; x < hw; ++x) {
                    float s[4] = {};
                    for (int k = 0; k < 5; ++k) {
                        const int32_t xx = dir ? int32_t(x) : std::clamp(int32_t(x) + k - 2, 0, int32_t(hw) - 1);
                        const int32_t yy = dir ? std::clamp(int32_t(y) + k - 2, 0, int32_t(hh) - 1) : int32_t(y);
                        const float* q = &from[(size_t(yy) * hw + xx) * 4];
                        for (int ch = 0; ch < 4; ++ch) s[ch] += w5[k] * q[ch];
                    }
                    std::copy(s, s + 4, &to[(size_t(y) * hw + x) * 4]);
                }
        }
        for (uint32_t y = 0; y < kLH; ++y)
            for (uint32_t x = 0; x < kLW; ++x) {
                // Maps the centre of a view pixel into the half image: x = 5 gives 5.5 * 0.5 - 0.5
                // = 2.25, a quarter of the way from texel 2 to texel 3.
                const float u = (float(x) + 0.5f) * 0.5f - 0.5f, v = (float(y) + 0.5f) * 0.5f - 0.5f;
                const float fu = std::floor(u), fv = std::floor(v), fx = u - fu, fy = v - fv;
                const int32_t x0 = std::clamp(int32_t(fu), 0, int32_t(hw) - 1), x1 = std::min(x0 + 1, int32_t(hw) - 1);
                const int32_t y0 = std::clamp(int32_t(fv), 0, int32_t(hh) - 1), y1 = std::min(y0 + 1, int32_t(hh) - 1);
                const float m = amount(x, y);
                uint32_t& o = view[size_t(y) * kLW + x];
                uint32_t word = 0xFF000000u;
                for (int ch = 0; ch < 3; ++ch) {
                    auto at = [&](int32_t i, int32_t j) { return a[(size_t(j) * hw + i) * 4 + ch]; };
                    const float top = at(x0, y0) + (at(x1, y0) - at(x0, y0)) * fx;
                    const float bottom = at(x0, y1) + (at(x1, y1) - at(x0, y1)) * fx;
                    // Entries 36 to 38 of the block tint the blurred colour.
                    const float c = (top + (bottom - top) * fy) * dofBlock(36 + ch);
                    // Source-over by hand: the blurred colour times the amount plus the old view
                    // times the rest. Here the amount comes from the full-size depth at this
                    // pixel, not from the blurred fourth channel.
                    word |= byteOf(c * m + unitOf(o, 16 - 8 * ch) * (1.0f - m)) << (16 - 8 * ch);
                }
                o = word;
            }
        benchmark::DoNotOptimize(view.data());
    }
}

// The glow's finest level (320 x 180 for this view): the 15-tap blur across
// and down.
void bloomBench(benchmark::State& state, uint32_t workers) {
    Rig& r = *gRig;
    setRasterWorkers(workers);
    const uint32_t w = kLW / 4, h = kLH / 4;
    Texture* level = r.texture(w, h, picture(w, h, 23));
    Targets glare(r, w, h), out(r, w, h);
    float taps[2][9][4] = {};
    float wt[8], sum = 0;
    // A Gaussian with a deviation of one texel. The seven outer weights are used on both sides, so
    // they count twice in the sum: 1 + 2 * 0.7533 = 2.5066, which makes the centre weight about
    // 0.399. Dividing by the sum keeps the brightness.
    for (int i = 0; i < 8; ++i) wt[i] = std::exp(-float(i * i) / 2.0f), sum += i ? 2 * wt[i] : wt[i];
    for (int dir = 0; dir < 2; ++dir) {
        // Rows 0 to 6 hold the offsets of 1 to 7 texels along the direction of the pass, one side
        // only.
        for (int k = 1; k < 8; ++k) taps[dir][k - 1][dir] = float(k) / float(dir ? h : w);
        // The eight weights are packed four to a row after the offsets: i = 5 lands in row 8,
        // column 1.
        for (int i = 0; i < 8; ++i) taps[dir][7 + i / 4][i % 4] = wt[i] / sum;
    }
    r.dev->SetPixelShader(r.bloomBlur);
    const uint64_t skipped = skippedDraws();
    for (auto _ : state) {
        // The source goes across into glare and glare goes down into out. The source picture is
        // never drawn into, so each iteration starts from the same input.
        for (int dir = 0; dir < 2; ++dir) {
            r.dev->SetRenderTarget(0, dir ? out.s : glare.s);
            r.source(0, dir ? glare.t : level, true);
            r.dev->SetPixelShaderConstantF(0, &taps[dir][0][0], 9);
            r.quad();
        }
        Rig::wait(out.s);
    }
    if (skippedDraws() != skipped) state.SkipWithError("a glow pass was skipped");
    r.dev->SetTexture(0, nullptr);
    level->Release();
}
void BM_BloomLevelOneWorker(benchmark::State& state) { bloomBench(state, 1); }
void BM_BloomLevelAllWorkers(benchmark::State& state) { bloomBench(state, 0); }

void BM_BloomLevelPlainLoop(benchmark::State& state) {
    const uint32_t w = kLW / 4, h = kLH / 4;
    const std::vector<uint32_t> in = picture(w, h, 23);
    std::vector<float> src(size_t(w) * h * 4), mid(src.size());
    std::vector<uint32_t> out(in.size());
    float wt[8], sum = 0;
    for (int i = 0; i < 8; ++i) wt[i] = std::exp(-float(i * i) / 2.0f), sum += i ? 2 * wt[i] : wt[i];
    for (float& v : wt) v /= sum;
    for (auto _ : state) {
        // Unpacking the words to floats is inside the timed loop, as reading the packed texture is
        // part of the device's pass.
        for (size_t i = 0; i < in.size(); ++i)
            for (int ch = 0; ch < 4; ++ch) src[4 * i + ch] = unitOf(in[i], ch == 3 ? 24 : 16 - 8 * ch);
        for (int dir = 0; dir < 2; ++dir) {
            const std::vector<float>& from = dir ? mid : src;
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x) {
                    float s[4];
                    const float* c = &from[(size_t(y) * w + x) * 4];
                    for (int ch = 0; ch < 4; ++ch) s[ch] = wt[0] * c[ch];
                    // One weight serves the two texels at distance k, so 15 taps need eight
                    // weights. The indices are clamped to the edges by min on one side and max on
                    // the other.
                    for (int k = 1; k < 8; ++k) {
                        const int32_t xa = dir ? int32_t(x) : std::min(int32_t(x) + k, int32_t(w) - 1);
                        const int32_t xb = dir ? int32_t(x) : std::max(int32_t(x) - k, 0);
                        const int32_t ya = dir ? std::min(int32_t(y) + k, int32_t(h) - 1) : int32_t(y);
                        const int32_t yb = dir ? std::max(int32_t(y) - k, 0) : int32_t(y);
                        const float* p = &from[(size_t(ya) * w + xa) * 4];
                        const float* q = &from[(size_t(yb) * w + xb) * 4];
                        for (int ch = 0; ch < 4; ++ch) s[ch] += wt[k] * (p[ch] + q[ch]);
                    }
                    // The first pass keeps its result as floats in mid, and the second packs
                    // straight into words. The device's intermediate target holds bytes instead,
                    // so the two results may differ slightly by rounding.
                    if (!dir) std::copy(s, s + 4, &mid[(size_t(y) * w + x) * 4]);
                    else
                        out[size_t(y) * w + x] = byteOf(s[3]) << 24 | byteOf(s[0]) << 16 | byteOf(s[1]) << 8 | byteOf(s[2]);
                }
        }
        benchmark::DoNotOptimize(out.data());
    }
}

// The light shafts in mode 2 with the defaults (1280 x 720, quality 1, three
// iterations): passes d = 2, 1, 0 of eight samples towards the light over
// the 320 x 180 blur targets, each reading the one before.
constexpr float kRaysU = 0.6f, kRaysV = 0.4f;
// Fills the block of one pass, shared by the device and the plain loop: the light's place in row
// 0, the sample count in row 2 and eight pairs of step and weight from row 5 on.
void raysPairs(uint32_t pass, float (*k)[4]) {
    for (int r = 0; r < 13; ++r) k[r][0] = k[r][1] = k[r][2] = k[r][3] = 0.0f;
    k[0][0] = kRaysU, k[0][1] = kRaysV, k[2][2] = 8.0f;
    for (int i = 0; i < 8; ++i) {
        // Two pairs share a row, so i = 5 goes to row 7, columns 2 and 3. The step is i times 1/4,
        // 1/2 or 1 for pass 0, 1 or 2. Divided by the eight samples, the farthest read lies 0.22,
        // 0.44 or 0.875 of the way to the light: the passes start fine and widen.
        k[5 + i / 2][(i % 2) * 2] = std::ldexp(1.0f, -int(2 - pass)) * float(i);
        // The weights fall by a tenth per sample. They add up to 0.125 * (1 - 0.9^8) / 0.1 = 0.71,
        // so each pass also darkens the image.
        k[5 + i / 2][(i % 2) * 2 + 1] = 0.125f * std::pow(0.9f, float(i));
    }
}

void raysBench(benchmark::State& state, uint32_t workers) {
    Rig& r = *gRig;
    setRasterWorkers(workers);
    const uint32_t w = kLW / 4, h = kLH / 4;
    Texture* pre = r.texture(w, h, picture(w, h, 29));
    Targets a(r, w, h), b(r, w, h);
    float k[3][13][4];
    for (uint32_t p = 0; p < 3; ++p) raysPairs(p, k[p]);
    r.dev->SetPixelShader(r.raysBlur);
    const uint64_t skipped = skippedDraws();
    for (auto _ : state) {
        for (uint32_t p = 0; p < 3; ++p) {
            // The passes go pre -> a, a -> b and b -> a. The result is always in a, which is the
            // target waited for, and pre stays unchanged for the next iteration.
            r.dev->SetRenderTarget(0, p == 1 ? b.s : a.s);
            r.source(0, p == 0 ? pre : p == 1 ? a.t : b.t, true);
            r.dev->SetPixelShaderConstantF(0, &k[p][0][0], 13);
            r.quad();
        }
        Rig::wait(a.s);
    }
    if (skippedDraws() != skipped) state.SkipWithError("a light-shaft pass was skipped");
    r.dev->SetTexture(0, nullptr);
    pre->Release();
}
void BM_RaysOneWorker(benchmark::State& state) { raysBench(state, 1); }
void BM_RaysAllWorkers(benchmark::State& state) { raysBench(state, 0); }

void BM_RaysPlainLoop(benchmark::State& state) {
    const uint32_t w = kLW / 4, h = kLH / 4;
    const std::vector<uint32_t> in = picture(w, h, 29);
    std::vector<float> a(size_t(w) * h * 4), b(a.size());
    float k[3][13][4];
    for (uint32_t p = 0; p < 3; ++p) raysPairs(p, k[p]);
    for (auto _ : state) {
        // The input is unpacked again in each iteration, because the last pass of the one before
        // left its result in a.
        for (size_t i = 0; i < in.size(); ++i)
            for (int ch = 0; ch < 4; ++ch) a[4 * i + ch] = unitOf(in[i], ch == 3 ? 24 : 16 - 8 * ch);
        for (uint32_t p = 0; p < 3; ++p) {
            const std::vector<float>& from = p == 1 ? a : p == 2 ? b : a;
            std::vector<float>& to = p == 1 ? b : a;
            // In pass 0 the input and the output are both a. Without the copy, later pixels would
            // read texels that this pass has already overwritten.
            std::vector<float> src = from;   // the pass reads what the last one left
            for (uint32_t y = 0; y < h; ++y)
                for (uint32_t x = 0; x < w; ++x) {
                    const float tu = (float(x) + 0.5f) / float(w), tv = (float(y) + 0.5f) / float(h);
                    float c[4] = {};
                    for (int i = 0; i < 8; ++i) {
                        const float f = k[p][5 + i / 2][(i % 2) * 2] / 8.0f, wt = k[p][5 + i / 2][(i % 2) * 2 + 1];
                        // Moves from the pixel towards the light by the fraction f, then into
                        // texel units with centres on whole numbers. At f = 0 the read is the
                        // pixel itself.
                        const float fx = (tu + (kRaysU - tu) * f) * float(w) - 0.5f, fy = (tv + (kRaysV - tv) * f) * float(h) - 0.5f;
                        const float x0 = std::floor(fx), y0 = std::floor(fy), ax = fx - x0, ay = fy - y0;
                        auto at = [&](float xi, float yi, int ch) {
                            const int32_t cx = std::clamp(int32_t(xi), 0, int32_t(w) - 1), cy = std::clamp(int32_t(yi), 0, int32_t(h) - 1);
                            return src[(size_t(cy) * w + size_t(cx)) * 4 + size_t(ch)];
                        };
                        for (int ch = 0; ch < 4; ++ch) {
                            const float top = at(x0, y0, ch) + (at(x0 + 1, y0, ch) - at(x0, y0, ch)) * ax;
                            const float bottom = at(x0, y0 + 1, ch) + (at(x0 + 1, y0 + 1, ch) - at(x0, y0 + 1, ch)) * ax;
                            c[ch] += wt * (top + (bottom - top) * ay);
                        }
                    }
                    // The result goes through a byte and back, so that each pass starts from
                    // values as coarse as those in an 8-bit target.
                    for (int ch = 0; ch < 4; ++ch) to[(size_t(y) * w + x) * 4 + size_t(ch)] = float(byteOf(c[ch])) / 255.0f;
                }
        }
        benchmark::DoNotOptimize(a.data());
    }
}

// The ambient occlusion in mode 3: its local scale's occlusion pass (the
// costliest, eight kernel directions) over 640 x 360 from a float linear
// depth and the normals, the defaults' constants.
constexpr uint32_t kAoW = kLW / 2, kAoH = kLH / 2;
std::vector<float> aoDepth() {
    std::vector<float> z(size_t(kAoW) * kAoH);
    // Cells of 40 x 30 pixels: about one in three lies near, at 300 to 339, and the others far, at
    // 541 to 900. The steps between the cells give the filter edges to find. No depth is zero,
    // which the division by the depth in the plain loop relies on.
    for (uint32_t y = 0; y < kAoH; ++y)
        for (uint32_t x = 0; x < kAoW; ++x)
            z[size_t(y) * kAoW + x] = (x / 40 + y / 30) % 3 == 0 ? 300.0f + float(x % 40) : 900.0f - float(y);
    return z;
}
void aoBlock(float (*k)[4]) {
    for (int r = 0; r < 88; ++r) k[r][0] = k[r][1] = k[r][2] = k[r][3] = 0.0f;
    for (int i = 0; i < 8; ++i) {
        // The eight directions wind upwards: the elevation e goes from 30 degrees in steps of 7.5
        // to 82.5, while the azimuth a turns by 5 pi / 8, or 112.5 degrees, each time. Built from
        // these sines and cosines, each vector has length 1.
        const float t = float(i) / 8.0f, e = (60.0f * t + 30.0f) * 0.017453292f, a = 15.707964f * t;
        k[i][0] = std::cos(a) * std::cos(e), k[i][1] = std::sin(e), k[i][2] = std::sin(a) * std::cos(e), k[i][3] = 1.0f;
    }
    k[33][0] = 1.0f, k[33][1] = 0.5625f, k[33][2] = 2.0f / float(kAoW), k[33][3] = 1.125f / float(kAoH);
    // As the plain loop uses them: the radius 10, the slope 2 at which far occluders fade, a scale
    // of 1 and the weight 1/8 that averages the eight directions.
    k[39][0] = 10.0f, k[39][1] = 2.0f, k[39][2] = 1.0f, k[39][3] = 0.125f;
    // The second value caps the reach in pixels: 0.1 / (2 / 640) = 32. It is derived from row 33,
    // which must be filled before.
    k[40][0] = 0.1f, k[40][1] = 0.1f / k[33][2];
    const uint32_t eight = 8;
    // The count is stored as the bits of an integer, not as 8.0f, so it is copied and not
    // assigned.
    std::memcpy(&k[41][0], &eight, 4);
    // The lowest and highest coordinates a read may use: one texel in from the borders.
    k[44][0] = 1.0f / kAoW, k[44][1] = 1.0f / kAoH, k[44][2] = 1.0f - 1.0f / kAoW, k[44][3] = 1.0f - 1.0f / kAoH;
}

void aoBench(benchmark::State& state, uint32_t workers) {
    Rig& r = *gRig;
    setRasterWorkers(workers);
    Texture* depth = nullptr;
    // The depth is one float per texel, so it cannot go through Rig::texture, which makes
    // four-byte colour textures. The rows are copied by the pitch in the same way.
    r.dev->CreateTexture(kAoW, kAoH, 1, 0, D3DFMT_R32F, D3DPOOL_MANAGED, &depth, nullptr);
    {
        const std::vector<float> z = aoDepth();
        LockedRect l{};
        depth->LockRect(0, &l, nullptr, 0);
        for (uint32_t y = 0; y < kAoH; ++y)
            std::memcpy(static_cast<uint8_t*>(l.pBits) + size_t(y) * l.Pitch, &z[size_t(y) * kAoW], kAoW * 4);
        depth->UnlockRect(0);
    }
    // One normal for the whole image, pointing straight at the viewer up to byte rounding: 0x80
    // decodes to about 0.004 and 0xFF to 1. This lets the plain loop leave the normals out and use
    // (0, 0, 1).
    Texture* normals = r.texture(kAoW, kAoH, std::vector<uint32_t>(size_t(kAoW) * kAoH, 0xFF8080FFu));
    Targets out(r, kAoW, kAoH);
    float k[88][4];
    aoBlock(k);
    r.dev->SetRenderTarget(0, out.s);
    r.dev->SetPixelShader(r.occlusion);
    r.source(0, depth, false);
    r.source(1, normals, false);
    r.dev->SetPixelShaderConstantF(0, &k[0][0], 88);
    const uint64_t skipped = skippedDraws();
    for (auto _ : state) {
        r.quad();
        Rig::wait(out.s);
    }
    if (skippedDraws() != skipped) state.SkipWithError("the occlusion pass was skipped");
    r.dev->SetTexture(0, nullptr);
    r.dev->SetTexture(1, nullptr);
    depth->Release();
    normals->Release();
}
void BM_AoOneWorker(benchmark::State& state) { aoBench(state, 1); }
void BM_AoAllWorkers(benchmark::State& state) { aoBench(state, 0); }

void BM_AoPlainLoop(benchmark::State& state) {
    const std::vector<float> z = aoDepth();
    std::vector<uint32_t> out(z.size());
    float k[88][4];
    aoBlock(k);
    const float ex = k[33][2], ey = k[33][3], rd = k[39][0];
    auto at = [&](float u, float v) {
        const int32_t x = std::clamp(int32_t(std::floor(u * float(kAoW))), 0, int32_t(kAoW) - 1);
        const int32_t y = std::clamp(int32_t(std::floor(v * float(kAoH))), 0, int32_t(kAoH) - 1);
        return z[size_t(y) * kAoW + size_t(x)];
    };
    for (auto _ : state) {
        for (uint32_t y = 0; y < kAoH; ++y)
            for (uint32_t x = 0; x < kAoW; ++x) {
                const float tu = (float(x) + 0.5f) / float(kAoW), tv = (float(y) + 0.5f) / float(kAoH);
                const float l = z[size_t(y) * kAoW + x];
                // The radius in pixels shrinks with distance: 10 / (0.003125 * 900) is 3.6 pixels
                // at depth 900 and 10.7 at depth 300. The cap of 32 holds for depths below 100,
                // which this picture does not have.
                const float R = std::min(rd / (ex * l), k[40][1]);
                float sum = 0.0f;
                for (int i = 0; i < 8; ++i) {
                    // Only the first and third components of a direction move the read across the
                    // image. The steeper directions, with a small cosine, therefore read closer to
                    // the pixel.
                    const float ox = k[i][0] * R, oy = k[i][2] * R;
                    const float qu = std::clamp(tu + ox / float(kAoW), k[44][0], k[44][2]);
                    const float qv = std::clamp(tv + oy / float(kAoH), k[44][1], k[44][3]);
                    // Flat normals (0, 0, 1): the tangent plane is the pixel's depth.
                    const float h = (l - (0.0f * ox * ex * l - 0.0f * oy * ey * l) - at(qu, qv)) / rd;
                    // A place at or behind the pixel's own depth hides nothing. Written as a
                    // negated comparison, the test also skips a NaN.
                    if (!(h > 0.0f)) continue;
                    float a = std::clamp(h * k[39][2], 0.0f, 1.0f);
                    // Occluders farther in front than the radius fade out, so that a near object
                    // does not darken a distant wall: h = 1.25 counts half, and from 1.5 on
                    // nothing is left.
                    if (h > 1.0f) a *= std::max(0.0f, 1.0f - (h - 1.0f) * k[39][1]);
                    sum += a;
                }
                // The sum is averaged by the 1/8 in the block, and the multiplication copies the
                // byte into the four channels: 0x80 becomes 0x80808080.
                out[size_t(y) * kAoW + x] = byteOf(sum * k[39][3]) * 0x01010101u;
            }
        benchmark::DoNotOptimize(out.data());
    }
}

// The whole-view blur, one round: the masked reduction to half size (a
// near fade and one sphere over the depth, the camera block's inverse
// view-projection the identity), five taps across and down, and the
// half image copied back over the view.
void blurMaskBlock(float (*k)[4]) {
    // k is a pointer here, so sizeof k would give the pointer's size; the byte count is worked out
    // from the row count instead. The caller's array must have kBlurMaskRows rows.
    std::memset(k, 0, sizeof(float) * 4 * kBlurMaskRows);
    // The sphere: its centre and the reciprocal of its radius 0.3, so that the distance is
    // multiplied and not divided per pixel. Row 8 starts with the reciprocal of the near fade's
    // length, 0.6, in the same way.
    k[0][0] = 0.1f, k[0][1] = -0.2f, k[0][2] = 0.8f, k[0][3] = 1.0f / 0.3f;
    k[8][0] = 1.0f / 0.6f, k[8][1] = 1.0f;
    const uint32_t one = 1;
    // Integer values again go in as bits. The plain loop has no counts to read and works out its
    // one sphere directly.
    std::memcpy(&k[9][0], &one, 4);
    std::memcpy(&k[9][1], &one, 4);
    for (int i = 0; i < 4; ++i) k[26 + i][i] = 1.0f;
}

void blurBench(benchmark::State& state, uint32_t workers) {
    Rig& r = *gRig;
    setRasterWorkers(workers);
    Texture* scene = r.texture(kLW, kLH, picture(kLW, kLH, 23));
    Texture* depth = r.texture(kLW, kLH, depthPicture(kLW, kLH));
    Targets a(r, kLW / 2, kLH / 2), b(r, kLW / 2, kLH / 2), view(r, kLW, kLH);
    float block[kBlurMaskRows][4];
    blurMaskBlock(block);
    float taps[2][17][4] = {};
    const float w5[5] = {0.0545f, 0.2442f, 0.4026f, 0.2442f, 0.0545f};
    // The same five taps as in dofBench, over a half image of the same size.
    for (int dir = 0; dir < 2; ++dir) {
        taps[dir][0][0] = 5;
        for (int k = 0; k < 5; ++k) {
            taps[dir][1 + k][dir] = float(k - 2) / float(dir ? kLH / 2 : kLW / 2);
            taps[dir][1 + k][2] = w5[k];
        }
    }
    const uint64_t skipped = skippedDraws();
    for (auto _ : state) {
        // The masked reduction goes into a, and the two tap passes lead from a through b back to
        // a. The copy then enlarges a over the view, so a must be complete before the copy's draw.
        r.dev->SetRenderTarget(0, a.s);
        r.dev->SetPixelShader(r.blurMask);
        r.source(0, scene, true);
        r.source(1, depth, false);
        r.dev->SetPixelShaderConstantF(0, &block[0][0], kBlurMaskRows);
        r.quad();
        r.dev->SetPixelShader(r.taps);
        r.dev->SetTexture(1, nullptr);
        for (int dir = 0; dir < 2; ++dir) {
            r.dev->SetRenderTarget(0, dir ? a.s : b.s);
            r.source(0, dir ? b.t : a.t, true);
            r.dev->SetPixelShaderConstantF(0, &taps[dir][0][0], 17);
            r.quad();
        }
        r.dev->SetRenderTarget(0, view.s);
        r.dev->SetPixelShader(r.copy);
        // The linear filter enlarges the 640 x 360 result to 1280 x 720; the plain loop's last
        // part does the same by hand.
        r.source(0, a.t, true);
        r.quad();
        Rig::wait(view.s);
    }
    if (skippedDraws() != skipped) state.SkipWithError("a blur pass was skipped");
    r.dev->SetTexture(0, nullptr);
    r.dev->SetTexture(1, nullptr);
    scene->Release();
    depth->Release();
}
void BM_BlurOneWorker(benchmark::State& state) { blurBench(state, 1); }
void BM_BlurAllWorkers(benchmark::State& state) { blurBench(state, 0); }

// The same passes over arrays: the mask by the depth under each half
// pixel's place, the taps across and down (clamped), the half image read
// bilinearly at each view pixel.
void BM_BlurPlainLoop(benchmark::State& state) {
    const uint32_t hw = kLW / 2, hh = kLH / 2;
    const std::vector<uint32_t> scene = picture(kLW, kLH, 23), depth = depthPicture(kLW, kLH);
    float k[kBlurMaskRows][4];
    blurMaskBlock(k);
    std::vector<float> a(size_t(hw) * hh * 4), b(a.size());
    std::vector<uint32_t> view(size_t(kLW) * kLH);
    const float w5[5] = {0.0545f, 0.2442f, 0.4026f, 0.2442f, 0.0545f};
    auto unit = [](float x) { return std::clamp(x, 0.0f, 1.0f); };
    for (auto _ : state) {
        for (uint32_t y = 0; y < hh; ++y)
            for (uint32_t x = 0; x < hw; ++x) {
                float* p = &a[(size_t(y) * hw + x) * 4];
                for (int ch = 0; ch < 3; ++ch) {
                    float s = 0.0f;
                    for (uint32_t j = 0; j < 2; ++j)
                        for (uint32_t i = 0; i < 2; ++i) s += unitOf(scene[size_t(2 * y + j) * kLW + 2 * x + i], 16 - 8 * ch);
                    // The centre of a half-size pixel falls on the corner shared by four full-size
                    // texels (2x + 0.5 in texel units), where a linear read gives just this
                    // average.
                    p[ch] = 0.25f * s;
                }
                const float u = (float(x) + 0.5f) / float(hw), v = (float(y) + 0.5f) / float(hh);
                // With the inverse view-projection as the identity, the position is simply the
                // pixel's place from -1 to 1, with y turned upwards, and its depth as z.
                const float P[3] = {2.0f * u - 1.0f, 1.0f - 2.0f * v, unitOf(depth[size_t(2 * y) * kLW + 2 * x], 16)};
                // The near fade: points closer to the origin than 0.6 are blurred less, in
                // proportion to their distance.
                float m = unit(std::sqrt(P[0] * P[0] + P[1] * P[1] + P[2] * P[2]) * k[8][0]);
                const float dx = P[0] - k[0][0], dy = P[1] - k[0][1], dz = P[2] - k[0][2];
                // The sphere keeps its inside sharper: the factor is 0 at the centre, 0.5 at a
                // distance of 0.15 and 1 from 0.3 outwards. Multiplying leaves the smaller effect
                // of both in place.
                m *= unit(std::sqrt(dx * dx + dy * dy + dz * dz) * k[0][3]);
                // The mask travels in the fourth channel and is blurred and written to the view's
                // alpha with the colours.
                p[3] = m;
            }
        for (int dir = 0; dir < 2; ++dir) {
            const std::vector<float>& from = dir ? b : a;
            std::vector<float>& to = dir ? a : b;
            for (uint32_t y = 0; y < hh; ++y)
                for (uint32_t x = 0; x < hw; ++x) {
                    float s[4] = {};
                    for (int t = 0; t < 5; ++t) {
                        const int32_t xx = dir ? int32_t(x) : std::clamp(int32_t(x) + t - 2, 0, int32_t(hw) - 1);
                        const int32_t yy = dir ? std::clamp(int32_t(y) + t - 2, 0, int32_t(hh) - 1) : int32_t(y);
                        const float* q = &from[(size_t(yy) * hw + xx) * 4];
                        for (int ch = 0; ch < 4; ++ch) s[ch] += w5[t] * q[ch];
                    }
                    std::copy(s, s + 4, &to[(size_t(y) * hw + x) * 4]);
                }
        }
        for (uint32_t y = 0; y < kLH; ++y)
            for (uint32_t x = 0; x < kLW; ++x) {
                const float u = (float(x) + 0.5f) * 0.5f - 0.5f, v = (float(y) + 0.5f) * 0.5f - 0.5f;
                const float fu = std::floor(u), fv = std::floor(v), fx = u - fu, fy = v - fv;
                const int32_t x0 = std::clamp(int32_t(fu), 0, int32_t(hw) - 1), x1 = std::min(x0 + 1, int32_t(hw) - 1);
                const int32_t y0 = std::clamp(int32_t(fv), 0, int32_t(hh) - 1), y1 = std::min(y0 + 1, int32_t(hh) - 1);
                uint32_t word = 0;
                for (int ch = 0; ch < 4; ++ch) {
                    auto at = [&](int32_t i, int32_t j) { return a[(size_t(j) * hw + i) * 4 + ch]; };
                    const float top = at(x0, y0) + (at(x1, y0) - at(x0, y0)) * fx;
                    const float bottom = at(x0, y1) + (at(x1, y1) - at(x0, y1)) * fx;
                    word |= byteOf(top + (bottom - top) * fy) << (ch == 3 ? 24 : 16 - 8 * ch);
                }
                view[size_t(y) * kLW + x] = word;
            }
        benchmark::DoNotOptimize(view.data());
    }
}

// The television look's pass at 1280 x 720: noise (64 x 64), the scan-line
// mask (1 x 2, tiled one texel per pixel) and a running shock.
const float kTvBlock[6][4] = {{0.5f / kLW, 0.5f / kLH, 1.0f - 0.5f / kLW, 1.0f - 0.5f / kLH},
                              {0.15f, 0.0375f, 1.0f, 0.25f},
                              {0.3f, 0.7f, 1.0f, 0.5f},
                              {0.02f, 0.01f, 0.5f, 0.25f},
                              {1.2f, 1.2f, 0.0f, 0.0f},
                              {0.0f, 0.0f, 0.0f, 1.0f}};

void tvBench(benchmark::State& state, uint32_t workers) {
    Rig& r = *gRig;
    setRasterWorkers(workers);
    Texture* scene = r.texture(kLW, kLH, picture(kLW, kLH, 29));
    Texture* noise = r.texture(64, 64, picture(64, 64, 31));
    Texture* mask = r.texture(1, 2, {0xFFFFFFFFu, 0xFF000000u});
    Targets view(r, kLW, kLH);
    const uint64_t skipped = skippedDraws();
    for (auto _ : state) {
        r.dev->SetRenderTarget(0, view.s);
        r.dev->SetPixelShader(r.tv);
        r.source(0, scene, true);
        r.source(1, noise, false);
        r.source(2, mask, false);
        // source has just set both samplers to clamp, so the tiling mode (1 is wrap in Direct3D 9)
        // must be set after it, and again in each iteration. The noise and the mask both repeat
        // across the view.
        for (uint32_t s = 1; s < 3; ++s) r.dev->SetSamplerState(s, D3DSAMP_ADDRESSU, 1), r.dev->SetSamplerState(s, D3DSAMP_ADDRESSV, 1);
        r.dev->SetPixelShaderConstantF(0, &kTvBlock[0][0], 6);
        // The second coordinates run over 1280 by 360 repeats. The mask is one texel wide and two
        // high, so 360 repeats are 720 texels, one for each row of the view.
        r.quadSecond(float(kLW), float(kLH) / 2.0f);
        Rig::wait(view.s);
    }
    if (skippedDraws() != skipped) state.SkipWithError("the television pass was skipped");
    for (uint32_t s = 0; s < 3; ++s) r.dev->SetTexture(s, nullptr);
    scene->Release();
    noise->Release();
    mask->Release();
}
void BM_TvOneWorker(benchmark::State& state) { tvBench(state, 1); }
void BM_TvAllWorkers(benchmark::State& state) { tvBench(state, 0); }

// The same formula over arrays: the shifted read with its blank, the
// luma and chroma, the noise texels by pixel, the scan-line rows.
void BM_TvPlainLoop(benchmark::State& state) {
    const std::vector<uint32_t> scene = picture(kLW, kLH, 29), noise = picture(64, 64, 31);
    std::vector<uint32_t> view(size_t(kLW) * kLH);
    const float(*k)[4] = kTvBlock;
    for (auto _ : state) {
        for (uint32_t y = 0; y < kLH; ++y) {
            const float v = (float(y) + 0.5f) / float(kLH);
            // The shift depends on the row alone: three sine waves over the height, up to 0.02 of
            // the width either way. It is worked out once per row for that reason.
            const float shift = k[3][0] * std::sin(6.2831853f * (3.0f * v + k[3][3]));
            // The picture repeats with a period of 1.2, while its content ends at 1.0. The part
            // from 1.0 to 1.2 is the blank band, which the test below paints black.
            const float sv = std::fmod(v + k[3][1], k[4][1]);
            for (uint32_t x = 0; x < kLW; ++x) {
                const float su = std::fmod((float(x) + 0.5f) / float(kLW) + shift, k[4][0]);
                uint32_t& o = view[size_t(y) * kLW + x];
                if (su >= 1.0f || sv >= 1.0f) {
                    o = 0xFF000000u;
                    continue;
                }
                // The clamp to half a texel inside the border also takes in the slightly negative
                // coordinates that a shift to the left gives at the first columns.
                const float fx = std::clamp(su, k[0][0], k[0][2]) * float(kLW) - 0.5f;
                const float fy = std::clamp(sv, k[0][1], k[0][3]) * float(kLH) - 0.5f;
                const int32_t x0 = std::clamp(int32_t(std::floor(fx)), 0, int32_t(kLW) - 1), x1 = std::min(x0 + 1, int32_t(kLW) - 1);
                const int32_t y0 = std::clamp(int32_t(std::floor(fy)), 0, int32_t(kLH) - 1), y1 = std::min(y0 + 1, int32_t(kLH) - 1);
                const float ax = fx - std::floor(fx), ay = fy - std::floor(fy);
                float c[3];
                for (int ch = 0; ch < 3; ++ch) {
                    auto at = [&](int32_t i, int32_t j) { return unitOf(scene[size_t(j) * kLW + i], 16 - 8 * ch); };
                    const float top = at(x0, y0) + (at(x1, y0) - at(x0, y0)) * ax;
                    c[ch] = top + (at(x0, y1) + (at(x1, y1) - at(x0, y1)) * ax - top) * ay;
                }
                float Y = 0.299f * c[0] + 0.587f * c[1] + 0.114f * c[2];
                // Colour is split into brightness and two colour differences, so that each can
                // have its own noise strength before they are put together again.
                float Cb = 0.564f * (c[2] - Y), Cr = 0.713f * (c[0] - Y);
                // The noise is read at the pixel's own place plus an offset of 0.3 and 0.7 of its
                // 64 texels, wrapped by the remainder. The second read below moves a quarter as
                // fast, so one of its texels covers four pixels each way: fine grain for the
                // brightness, coarser blotches for the colour.
                const uint32_t n = noise[size_t(uint32_t(float(y) + 0.5f + k[2][1] * 64.0f) % 64) * 64 +
                                         uint32_t(float(x) + 0.5f + k[2][0] * 64.0f) % 64];
                const uint32_t q = noise[size_t(uint32_t((float(y) + 0.5f) * 0.25f + k[2][1] * 64.0f) % 64) * 64 +
                                         uint32_t((float(x) + 0.5f) * 0.25f + k[2][0] * 64.0f) % 64];
                // 2x - 1 spreads the byte over -1 to 1, so the noise brightens as often as it
                // darkens. The strength is 0.15 here and a quarter of that for the colour
                // differences.
                Y += k[1][0] * (2.0f * unitOf(n, 16) - 1.0f);
                Cb += k[1][1] * (2.0f * unitOf(q, 8) - 1.0f);
                Cr += k[1][1] * (2.0f * unitOf(q, 0) - 1.0f);
                // The contrast is drawn in around mid-grey: with the divisor 1.5, a brightness of
                // 0.8 becomes 0.5 + 0.3 / 1.5 = 0.7.
                Y = 0.5f + (Y - 0.5f) / (1.0f + k[3][2]);
                // Odd rows are halved and even rows kept, which is the scan-line pattern of the 1
                // x 2 mask at the block's strength of 0.5.
                const float m = 1.0f - k[2][3] * float(y & 1);
                o = 0xFF000000u | byteOf((Y + 1.403f * Cr) * m) << 16 | byteOf((Y - 0.344f * Cb - 0.714f * Cr) * m) << 8 |
                    byteOf((Y + 1.773f * Cb) * m);
            }
        }
        benchmark::DoNotOptimize(view.data());
    }
}

// The repetitions give the reporter a median to keep, and only aggregates are shown. main builds
// the names to look up from "BM_", a filter's name and "OneWorker", "AllWorkers" or "PlainLoop",
// so a benchmark renamed here must be renamed there too.
BENCHMARK(BM_GradeOneWorker)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_GradeAllWorkers)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_GradePlainLoop)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_DofOneWorker)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_DofAllWorkers)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_DofPlainLoop)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_BloomLevelOneWorker)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_BloomLevelAllWorkers)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_BloomLevelPlainLoop)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_RaysOneWorker)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_RaysAllWorkers)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_RaysPlainLoop)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_AoOneWorker)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_AoAllWorkers)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_AoPlainLoop)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

// ---- the periphery stages at 1280 x 720 ----
// The lens (curvature 0.5 over the whole view), the image plane (a
// picture turned by 30 degrees, scaled, shifted and tinted) and the
// feedback (the kept image stretched by 1.05 about an off-centre point).
const float kFishBlock[2][4] = {{0.5f, 0, 0, 0}, {0.5f / kLW, 0.5f / kLH, 1 - 0.5f / kLW, 1 - 0.5f / kLH}};
// The fixed point (u, v) of the stretch and its factor, as the plain loop below reads them.
const float kBackBlock[1][4] = {{0.45f, 0.55f, 1.05f, 0}};
// Not constant because it takes sines and cosines; planeBlock must have run before it is read, and
// each benchmark of the image plane calls it first.
float gPlaneBlock[5][4];

// Fills the tint and a 4 x 4 matrix that leads from a place on the screen back to the place in the
// picture, so it holds the reciprocals of the scales. The aspect a = 0.5625 enters so that the
// turn is made in square units. The middle of the view (0.5, 0.5) maps to (0.46, 0.544): the shift
// of 0.05 and -0.02, undone and scaled.
void planeBlock() {
    const float t = 30.0f * 0.017453292f, c = std::cos(t), s = std::sin(t), a = float(kLH) / float(kLW);
    const float ix = 1 / 1.25f, iy = 1 / 0.8f, px = 0.05f, py = -0.02f;
    const float tint[4] = {1.0f, 0.9f, 0.8f, 1.0f};
    const float m[16] = {ix * c, iy * s / a, 0, 0, -ix * s * a, iy * c, 0, 0, 0, 0, 0, 0,
                         ix * (-0.5f * c + 0.5f * s * a - px) + 0.5f, iy * (-0.5f * s - 0.5f * c * a - py) / a + 0.5f, 0, 1};
    std::memcpy(gPlaneBlock[0], tint, 16);
    // The 16 floats fill rows 1 to 4, after the tint in row 0.
    std::memcpy(gPlaneBlock[1], m, 64);
}

// One source, one program, one full-size draw. It sets nothing on stage 1, so a caller whose
// program needs a second texture can bind it beforehand, as the motion blur does. rows is the
// number of four-float rows at block, and what is the error text for a skipped draw.
void stageBench(benchmark::State& state, uint32_t workers, PixelShader* program, const float* block, uint32_t rows,
                const char* what) {
    Rig& r = *gRig;
    setRasterWorkers(workers);
    Texture* src = r.texture(kLW, kLH, picture(kLW, kLH, 23));
    Targets out(r, kLW, kLH);
    r.dev->SetRenderTarget(0, out.s);
    r.dev->SetPixelShader(program);
    r.source(0, src, true);
    r.dev->SetPixelShaderConstantF(0, block, rows);
    const uint64_t skipped = skippedDraws();
    for (auto _ : state) {
        r.quad();
        Rig::wait(out.s);
    }
    if (skippedDraws() != skipped) state.SkipWithError(what);
    r.dev->SetTexture(0, nullptr);
    src->Release();
}
void BM_FishEyeOneWorker(benchmark::State& s) { stageBench(s, 1, gRig->fishEye, &kFishBlock[0][0], 2, "the lens was skipped"); }
void BM_FishEyeAllWorkers(benchmark::State& s) { stageBench(s, 0, gRig->fishEye, &kFishBlock[0][0], 2, "the lens was skipped"); }
void BM_ImagePlaneOneWorker(benchmark::State& s) {
    planeBlock();
    stageBench(s, 1, gRig->imagePlane, &gPlaneBlock[0][0], 5, "the image plane was skipped");
}
void BM_ImagePlaneAllWorkers(benchmark::State& s) {
    planeBlock();
    stageBench(s, 0, gRig->imagePlane, &gPlaneBlock[0][0], 5, "the image plane was skipped");
}
void BM_FeedbackOneWorker(benchmark::State& s) { stageBench(s, 1, gRig->feedback, &kBackBlock[0][0], 1, "the feedback was skipped"); }
void BM_FeedbackAllWorkers(benchmark::State& s) { stageBench(s, 0, gRig->feedback, &kBackBlock[0][0], 1, "the feedback was skipped"); }

// The three formulas over plain arrays, one bilinear read each.
template <class Coord>
void plainStage(benchmark::State& state, const float* tint, Coord coord) {
    const std::vector<uint32_t> in = picture(kLW, kLH, 23);
    PlainRadial p(kLW, kLH, in, in);
    for (auto _ : state) {
        for (uint32_t y = 0; y < kLH; ++y)
            for (uint32_t x = 0; x < kLW; ++x) {
                float u = (float(x) + 0.5f) / float(kLW), v = (float(y) + 0.5f) / float(kLH), c[3];
                coord(u, v);
                p.bilinear(u, v, c);
                uint32_t word = 0xFF000000u;
                for (int k = 0; k < 3; ++k) word |= byteOf(c[k] * tint[k]) << (16 - 8 * k);
                p.out[size_t(y) * kLW + x] = word;
            }
        benchmark::DoNotOptimize(p.out.data());
    }
}
// The neutral tint for the stages that have none, so that they can share plainStage.
const float kWhite[4] = {1, 1, 1, 1};
void BM_FishEyePlainLoop(benchmark::State& state) {
    const float(*k)[4] = kFishBlock;
    plainStage(state, kWhite, [k](float& u, float& v) {
        const float mu = 0.5f * (k[1][0] + k[1][2]), mv = 0.5f * (k[1][1] + k[1][3]);
        const float hu = 0.5f * (k[1][2] - k[1][0]), hv = 0.5f * (k[1][3] - k[1][1]);
        // Distances are measured from the middle of the allowed rectangle, with its edges at 1.
        // With the curvature of 0.5, the scale is 1.125 halfway to a side edge, 1.5 at the edge
        // and 2 in a corner.
        const float du = (u - mu) / hu, dv = (v - mv) / hv, s = 1 + k[0][0] * (du * du + dv * dv);
        // Reads pushed outside by the scale stop at the rectangle's border, so the edge colour is
        // repeated there.
        u = std::clamp(mu + du * hu * s, k[1][0], k[1][2]);
        v = std::clamp(mv + dv * hv * s, k[1][1], k[1][3]);
    });
}
void BM_ImagePlanePlainLoop(benchmark::State& state) {
    planeBlock();
    const float(*k)[4] = gPlaneBlock;
    plainStage(state, gPlaneBlock[0], [k](float& u, float& v) {
        // A row vector times the matrix, as in the grade: rows 1 and 2 for u and v, and row 4 for
        // the shift.
        const float qu = u * k[1][0] + v * k[2][0] + k[4][0], qv = u * k[1][1] + v * k[2][1] + k[4][1];
        u = qu, v = qv;
    });
}
void BM_FeedbackPlainLoop(benchmark::State& state) {
    const float(*k)[4] = kBackBlock;
    plainStage(state, kWhite, [k](float& u, float& v) {
        // Dividing the distance by 1.05 reads closer to the centre, which enlarges the image: u =
        // 0.975 lies 0.525 from the centre at 0.45 and reads at 0.95.
        u = k[0][0] + (u - k[0][0]) / k[0][2];
        v = k[0][1] + (v - k[0][1]) / k[0][2];
    });
}

// ---- the test view's combine at 1280 x 720 ----
// The view's copy (1280 x 720) under the chroma of the small view's picture
// (640 x 360), both read bilinearly, beside a plain loop of the formula.
void yuvBench(benchmark::State& state, uint32_t workers) {
    Rig& r = *gRig;
    setRasterWorkers(workers);
    Texture* small = r.texture(640, 360, picture(640, 360, 31));
    Texture* copy = r.texture(kLW, kLH, picture(kLW, kLH, 37));
    Targets out(r, kLW, kLH);
    r.dev->SetRenderTarget(0, out.s);
    r.dev->SetPixelShader(r.yuvCombine);
    // The small picture goes on stage 0 and the full-size copy on stage 1. The order matters: the
    // plain loop takes the colour differences from the first and the brightness from the second.
    r.source(0, small, true);
    r.source(1, copy, true);
    const uint64_t skipped = skippedDraws();
    for (auto _ : state) {
        r.quad();
        Rig::wait(out.s);
    }
    if (skippedDraws() != skipped) state.SkipWithError("the combine was skipped");
    r.dev->SetTexture(0, nullptr);
    r.dev->SetTexture(1, nullptr);
    small->Release();
    copy->Release();
}
void BM_YuvCombineOneWorker(benchmark::State& s) { yuvBench(s, 1); }
void BM_YuvCombineAllWorkers(benchmark::State& s) { yuvBench(s, 0); }
void BM_YuvCombinePlainLoop(benchmark::State& state) {
    const std::vector<uint32_t> small = picture(640, 360, 31), copy = picture(kLW, kLH, 37);
    // Two readers, because the pictures differ in size; the same (u, v) is valid in both. The
    // output goes into the second one's array, which already has the size of the view.
    PlainRadial p(640, 360, small, small), q(kLW, kLH, copy, copy);
    for (auto _ : state) {
        for (uint32_t y = 0; y < kLH; ++y)
            for (uint32_t x = 0; x < kLW; ++x) {
                const float u = (float(x) + 0.5f) / float(kLW), v = (float(y) + 0.5f) / float(kLH);
                float a[3], b[3];
                p.bilinear(u, v, a);
                q.bilinear(u, v, b);
                const float Y = 0.299f * b[0] + 0.587f * b[1] + 0.114f * b[2];
                const float U = -0.168736f * a[0] - 0.331264f * a[1] + 0.5f * a[2];
                const float V = 0.5f * a[0] - 0.418688f * a[1] - 0.081312f * a[2];
                // Brightness from one picture and colour from the other can leave the range 0 to
                // 1, so the sums are clamped before they are packed.
                const float c[3] = {Y + 1.402f * V, Y - 0.344136f * U - 0.714136f * V, Y + 1.772f * U};
                uint32_t word = 0xFF000000u;
                for (int k = 0; k < 3; ++k) word |= byteOf(std::clamp(c[k], 0.0f, 1.0f)) << (16 - 8 * k);
                q.out[size_t(y) * kLW + x] = word;
            }
        benchmark::DoNotOptimize(q.out.data());
    }
}

// ---- the test view's composite at 1280 x 720 ----
// Four 640 x 360 D24S8 fragments (depth bands, each its own value) read at
// the texel under each pixel and recombined as luma, chroma and alpha,
// beside a plain loop over the same depth words.
constexpr uint32_t kFragW = 640, kFragH = 360, kBands = 16;
uint32_t bandWord(uint32_t k, uint32_t y) {
    // The 360 rows are cut into 16 bands, and each fragment starts five bands further on. Row 100
    // of fragment 1 is band 1600 / 360 = 4, plus 5 is 9, so its depth is 9 / 15 = 0.6.
    const double z = double((y * kBands / kFragH + 5 * k) % kBands) / double(kBands - 1);
    // The depth takes the upper 24 bits of the word; the lower eight are the stencil's and stay
    // zero.
    return uint32_t(z * 0xFFFFFF) << 8;
}
void compositeBench(benchmark::State& state, uint32_t workers) {
    Rig& r = *gRig;
    setRasterWorkers(workers);
    Texture* frags[4] = {};
    // A colour target of the fragments' size, bound while their depth is cleared. Nothing is drawn
    // into it.
    Targets small(r, kFragW, kFragH);
    for (uint32_t k = 0; k < 4; ++k) {
        r.dev->CreateTexture(kFragW, kFragH, 1, D3DUSAGE_DEPTHSTENCIL, D3DFMT_D24S8, D3DPOOL_DEFAULT, &frags[k], nullptr);
        Surface* level = nullptr;
        frags[k]->GetSurfaceLevel(0, &level);
        r.dev->SetRenderTarget(0, small.s);
        r.dev->SetDepthStencilSurface(level);
        for (uint32_t b = 0; b < kBands; ++b) {
            // Rows y with y * kBands / kFragH == b, as bandWord counts them.
            const auto top = [](uint32_t n) { return int32_t((n * kFragH + kBands - 1) / kBands); };
            // top rounds up, because a band starts at the first row whose division reaches it.
            // Bands are 22.5 rows high, so band 1 starts at row 23: 22 * 16 / 360 is 0 and 23 * 16
            // / 360 is 1. The end is the next band's start, so no row is missed or cleared twice.
            const Rect band{0, top(b), int32_t(kFragW), top(b + 1)};
            // Clearing a rectangle writes a chosen depth without any geometry. The 24-bit value is
            // taken out of bandWord and turned back into 0 to 1, the range that Clear takes.
            r.dev->Clear(1, &band, D3DCLEAR_ZBUFFER, 0, float(double(bandWord(k, uint32_t(band.top)) >> 8) / 0xFFFFFF), 0);
        }
        // The depth surface is taken off the device before its texture is read, since a surface
        // should not be both at once.
        r.dev->SetDepthStencilSurface(nullptr);
        level->Release();
    }
    Targets out(r, kLW, kLH);
    r.dev->SetRenderTarget(0, out.s);
    r.dev->SetPixelShader(r.yuvComposite);
    // Depth words are read with the point filter; a mix of two bands would give a value that
    // neither has.
    for (uint32_t k = 0; k < 4; ++k) r.source(k, frags[k], false);
    const uint64_t skipped = skippedDraws();
    for (auto _ : state) {
        r.quad();
        Rig::wait(out.s);
    }
    if (skippedDraws() != skipped) state.SkipWithError("the composite was skipped");
    for (uint32_t k = 0; k < 4; ++k) {
        r.dev->SetTexture(k, nullptr);
        frags[k]->Release();
    }
}
void BM_YuvCompositeOneWorker(benchmark::State& s) { compositeBench(s, 1); }
void BM_YuvCompositeAllWorkers(benchmark::State& s) { compositeBench(s, 0); }
void BM_YuvCompositePlainLoop(benchmark::State& state) {
    std::vector<uint32_t> frag[4];
    for (uint32_t k = 0; k < 4; ++k) {
        frag[k].resize(size_t(kFragW) * kFragH);
        for (uint32_t y = 0; y < kFragH; ++y)
            for (uint32_t x = 0; x < kFragW; ++x) frag[k][size_t(y) * kFragW + x] = bandWord(k, y);
    }
    std::vector<uint32_t> out(size_t(kLW) * kLH);
    for (auto _ : state) {
        for (uint32_t y = 0; y < kLH; ++y)
            for (uint32_t x = 0; x < kLW; ++x) {
                const float u = (float(x) + 0.5f) / float(kLW), v = (float(y) + 0.5f) / float(kLH);
                // The texel under the pixel's centre, by cutting off the fraction: column 5 gives
                // 5.5 / 1280 * 640 = 2.75, so texel 2. The min guards against a product rounded up
                // to the size itself.
                const size_t at = size_t(std::min(uint32_t(v * kFragH), kFragH - 1)) * kFragW +
                                  std::min(uint32_t(u * kFragW), kFragW - 1);
                float f[4];
                // The shift drops the stencil byte. The division is done in double, because a
                // float's quotient could round differently for 24-bit values.
                for (int k = 0; k < 4; ++k) f[k] = float(double(frag[k][at] >> 8) / double(0xFFFFFF));
                // The two colour differences are stored with 0.5 as their zero, and so are centred
                // before use. The fourth fragment is the alpha.
                const float Y = f[0], U = f[1] - 0.5f, V = f[2] - 0.5f;
                const float c[3] = {Y + 1.402f * V, Y - 0.344136f * U - 0.714136f * V, Y + 1.772f * U};
                uint32_t word = byteOf(f[3]) << 24;
                for (int k = 0; k < 3; ++k) word |= byteOf(std::clamp(c[k], 0.0f, 1.0f)) << (16 - 8 * k);
                out[size_t(y) * kLW + x] = word;
            }
        benchmark::DoNotOptimize(out.data());
    }
}

BENCHMARK(BM_FishEyeOneWorker)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_FishEyeAllWorkers)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_FishEyePlainLoop)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_ImagePlaneOneWorker)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_ImagePlaneAllWorkers)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_ImagePlanePlainLoop)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_FeedbackOneWorker)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_FeedbackAllWorkers)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_FeedbackPlainLoop)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_YuvCombineOneWorker)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_YuvCombineAllWorkers)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_YuvCombinePlainLoop)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_YuvCompositeOneWorker)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_YuvCompositeAllWorkers)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_YuvCompositePlainLoop)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

// The two sizes become part of the benchmark's name, as in "BM_RadialOneWorker/1920/1080". The
// reporter keeps them apart by that name, and main looks them up by it.
BENCHMARK(BM_RadialOneWorker)->Args({1920, 1080})->Args({640, 360})->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_RadialAllWorkers)->Args({1920, 1080})->Args({640, 360})->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
// The decoded runs are registered for the smaller size alone, which is the one main prints for
// them.
BENCHMARK(BM_RadialDecodedOneWorker)->Args({640, 360})->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_RadialDecodedAllWorkers)->Args({640, 360})->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_RadialPlainLoop)->Args({1920, 1080})->Args({640, 360})->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_ToneMapChain)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_ToneMapMeasure)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_QuarterMeanPlainLoop)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

BENCHMARK(BM_BlurOneWorker)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_BlurAllWorkers)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_BlurPlainLoop)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_TvOneWorker)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_TvAllWorkers)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_TvPlainLoop)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);


// The motion blur (one round of 8 samples along a velocity map of up to
// eight texels either way, no feedback) at 1280 x 720, and the bokeh's far
// gather (the 21-tap disc, the circle in the source's alpha) over the half
// target, 640 x 360, each beside a plain loop of its formula.
std::vector<uint32_t> velocityPicture(uint32_t w, uint32_t h) {
    std::vector<uint32_t> v = picture(w, h, 77);
    // Both components lie between 112 and 143, close around the middle of the byte range, so they
    // stand for short moves either way: (2 * 112 / 255 - 1) is -0.12 of the largest velocity. They
    // are taken from different bits of the random word, so that they vary separately.
    for (uint32_t& c : v) c = 0xFF000000u | (112u + (c >> 8 & 31)) << 16 | (112u + (c >> 16 & 31)) << 8;
    return v;
}
const float kMotionBlock[1][4] = {{0, 0, 0, 0.25f}};
float gGatherBlock[kBokehGatherRows][4];
void gatherBlock() {
    uint32_t n = 0;
    for (uint32_t i = 0; i < 25; ++i) {
        // Leaves the four corners out of a 5 x 5 grid, so 21 taps remain in a rough disc. n counts
        // those kept, so the rows from 2 on are filled without gaps.
        if (i == 0 || i == 4 || i == 20 || i == 24) continue;
        // Offsets run from 1 to -1 in steps of a half, times 0.01 of the height. The horizontal
        // ones are scaled by 360 / 640, because u spans the longer side; without that the disc
        // would be an ellipse on the screen.
        gGatherBlock[2 + n][0] = (1.0f - 0.5f * float(i % 5)) * 0.01f * (360.0f / 640.0f);
        gGatherBlock[2 + n][1] = (1.0f - 0.5f * float(i / 5)) * 0.01f;
        ++n;
    }
    gGatherBlock[0][2] = 10.0f;
    // The tap count is stored as integer bits. The plain loop uses 21 directly, so it must change
    // with the grid.
    std::memcpy(&gGatherBlock[27][0], &n, 4);
}
void BM_MotionBlurOneWorker(benchmark::State& s) {
    Rig& r = *gRig;
    Texture* vel = r.texture(kLW, kLH, velocityPicture(kLW, kLH));
    // The velocity map is bound before stageBench, which sets only stage 0 and leaves this one in
    // place. It is read with the point filter, since each pixel wants its own velocity. It is
    // unbound here too, as stageBench does not know of it.
    r.source(1, vel, false);
    stageBench(s, 1, r.motionBlur, &kMotionBlock[0][0], 1, "the motion blur was skipped");
    r.dev->SetTexture(1, nullptr);
    vel->Release();
}
void BM_MotionBlurAllWorkers(benchmark::State& s) {
    Rig& r = *gRig;
    Texture* vel = r.texture(kLW, kLH, velocityPicture(kLW, kLH));
    r.source(1, vel, false);
    stageBench(s, 0, r.motionBlur, &kMotionBlock[0][0], 1, "the motion blur was skipped");
    r.dev->SetTexture(1, nullptr);
    vel->Release();
}
void BM_MotionBlurPlainLoop(benchmark::State& state) {
    const std::vector<uint32_t> in = picture(kLW, kLH, 23), vel = velocityPicture(kLW, kLH);
    PlainRadial p(kLW, kLH, in, in);
    // With 0.25 in the block the factor is 1, so the output is the blurred colour alone; the
    // original colour is read all the same, as the formula needs it.
    const float f = std::clamp(4.0f * kMotionBlock[0][3], 0.0f, 1.0f);
    for (auto _ : state) {
        for (uint32_t y = 0; y < kLH; ++y)
            for (uint32_t x = 0; x < kLW; ++x) {
                const float u = (float(x) + 0.5f) / float(kLW), v = (float(y) + 0.5f) / float(kLH);
                const uint32_t m = vel[size_t(y) * kLW + x];
                // Turns the bytes back into a signed move in texture units, the reverse of the
                // packing at the end of BM_VelocityPlainLoop.
                const float vx = (2.0f * unitOf(m, 16) - 1.0f) * kVelocityRange, vy = (2.0f * unitOf(m, 8) - 1.0f) * kVelocityRange;
                float o[3], c[3], b[3] = {0, 0, 0};
                p.bilinear(u, v, o);
                for (uint32_t i = 0; i < 8; ++i) {
                    // The eight samples are spread evenly from -0.5 to 0.5 of the velocity, so the
                    // blur is centred on the pixel and not dragged to one side.
                    const float k = float(i) / 7.0f - 0.5f;
                    p.bilinear(u + vx * k, v + vy * k, c);
                    for (int ch = 0; ch < 3; ++ch) b[ch] += c[ch];
                }
                uint32_t word = 0xFF000000u;
                for (int ch = 0; ch < 3; ++ch) word |= byteOf(o[ch] + (b[ch] / 8.0f - o[ch]) * f) << (16 - 8 * ch);
                p.out[size_t(y) * kLW + x] = word;
            }
        benchmark::DoNotOptimize(p.out.data());
    }
}
constexpr uint32_t kHW = kLW / 2, kHH = kLH / 2;
// One pass at half size. The block is filled again at the start of each run, which is harmless
// because the values are the same each time and the plain loop does likewise.
void gatherBench(benchmark::State& state, uint32_t workers) {
    Rig& r = *gRig;
    gatherBlock();
    setRasterWorkers(workers);
    Texture* src = r.texture(kHW, kHH, picture(kHW, kHH, 29));
    Targets out(r, kHW, kHH);
    r.dev->SetRenderTarget(0, out.s);
    r.dev->SetPixelShader(r.bokehGather);
    r.source(0, src, true);
    r.dev->SetPixelShaderConstantF(0, &gGatherBlock[0][0], kBokehGatherRows);
    const uint64_t skipped = skippedDraws();
    for (auto _ : state) {
        r.quad();
        Rig::wait(out.s);
    }
    if (skippedDraws() != skipped) state.SkipWithError("the gather was skipped");
    r.dev->SetTexture(0, nullptr);
    src->Release();
}
void BM_BokehOneWorker(benchmark::State& s) { gatherBench(s, 1); }
void BM_BokehAllWorkers(benchmark::State& s) { gatherBench(s, 0); }
void BM_BokehPlainLoop(benchmark::State& state) {
    gatherBlock();
    const std::vector<uint32_t> in = picture(kHW, kHH, 29);
    PlainRadial p(kHW, kHH, in, in);
    for (auto _ : state) {
        for (uint32_t y = 0; y < kHH; ++y)
            for (uint32_t x = 0; x < kHW; ++x) {
                const float u = (float(x) + 0.5f) / float(kHW), v = (float(y) + 0.5f) / float(kHH);
                // The alpha scales the disc for this pixel. picture sets it to 255, so the full
                // radius is used everywhere, and with it the widest spread of reads.
                const float rad = unitOf(in[size_t(y) * kHW + x], 24);
                float c[3], b[3] = {0, 0, 0};
                for (uint32_t i = 0; i < 21; ++i) {
                    p.bilinear(u + rad * gGatherBlock[2 + i][0], v + rad * gGatherBlock[2 + i][1], c);
                    for (int ch = 0; ch < 3; ++ch) b[ch] += c[ch];
                }
                // The alpha written is the circle times 10, cut at 1, so even a small circle
                // counts as fully covered from a tenth of the largest on.
                uint32_t word = byteOf(rad * gGatherBlock[0][2]) << 24;
                for (int ch = 0; ch < 3; ++ch) word |= byteOf(b[ch] / 21.0f) << (16 - 8 * ch);
                p.out[size_t(y) * kHW + x] = word;
            }
        benchmark::DoNotOptimize(p.out.data());
    }
}
BENCHMARK(BM_MotionBlurOneWorker)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_MotionBlurAllWorkers)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_MotionBlurPlainLoop)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_BokehOneWorker)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_BokehAllWorkers)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_BokehPlainLoop)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);


// The volume noise, the edge smoothing, the camera velocity and the
// bokeh's prepare and composite at 1280 x 720, each beside a plain loop of
// its formula (ShadeConfig.h). The noise is a 64 x 64 picture read at the
// pixel (scale 1, no offset); the depth is depthPicture's.
const float kNoiseBlock[3][4] = {{0.12f, 0.16f, 0.24f, 1.0f}, {0, 0, 0, 1.0f}, {0.3f, 0.6f, 0.05f, 0.5f}};
// As the plain loop reads it: the scale of a depth step, the least step that counts and the
// strength of the smoothing. The composite runs pass the same block as their constants, though the
// plain form of that pass reads none.
const float kEdgeBlock[1][4] = {{4.0f, 0.00001f, 0.5f, 0}};
// The previous camera a little to the side: (x, y, d, 1) -> (x + 0.02 w, y, d, w).
const float kVelocityBlock[5][4] = {
    {1.0f, 0.0f, 0.05f, 0.25f}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0.02f, 0, 0, 1}};
// Filled from dofBlock by prepareBlock, which each user of it must call before.
float gPrepareBlock[13][4];

// Like stageBench, but with a second source on stage 1: the small noise picture, read linearly
// because it is stretched over the view, or the depth picture, read by points so that near and far
// are not mixed at an edge. Both are bound for each program, including those that use just one of
// them.
void depthStageBench(benchmark::State& state, uint32_t workers, PixelShader* program, const float* block,
                     uint32_t rows, const char* what, bool noiseInOne) {
    Rig& r = *gRig;
    setRasterWorkers(workers);
    Texture* src = r.texture(kLW, kLH, picture(kLW, kLH, 23));
    Texture* second = noiseInOne ? r.texture(64, 64, picture(64, 64, 41)) : r.texture(kLW, kLH, depthPicture(kLW, kLH));
    Targets out(r, kLW, kLH);
    r.dev->SetRenderTarget(0, out.s);
    r.dev->SetPixelShader(program);
    r.source(0, src, true);
    r.source(1, second, noiseInOne);
    r.dev->SetPixelShaderConstantF(0, block, rows);
    const uint64_t skipped = skippedDraws();
    for (auto _ : state) {
        r.quad();
        Rig::wait(out.s);
    }
    if (skippedDraws() != skipped) state.SkipWithError(what);
    r.dev->SetTexture(0, nullptr);
    r.dev->SetTexture(1, nullptr);
    src->Release();
    second->Release();
}
void prepareBlock() {
    // The same split of an index into row and column as in dofBench.
    for (uint32_t i = 0; i < 52; ++i) gPrepareBlock[i / 4][i % 4] = dofBlock(i);
}
void BM_VolumeNoiseOneWorker(benchmark::State& s) {
    depthStageBench(s, 1, gRig->volumeNoise, &kNoiseBlock[0][0], 3, "the noise was skipped", true);
}
void BM_VolumeNoiseAllWorkers(benchmark::State& s) {
    depthStageBench(s, 0, gRig->volumeNoise, &kNoiseBlock[0][0], 3, "the noise was skipped", true);
}
void BM_EdgeAaOneWorker(benchmark::State& s) {
    depthStageBench(s, 1, gRig->edgeAa, &kEdgeBlock[0][0], 1, "the edge smoothing was skipped", false);
}
void BM_EdgeAaAllWorkers(benchmark::State& s) {
    depthStageBench(s, 0, gRig->edgeAa, &kEdgeBlock[0][0], 1, "the edge smoothing was skipped", false);
}
void BM_VelocityOneWorker(benchmark::State& s) {
    depthStageBench(s, 1, gRig->velocity, &kVelocityBlock[0][0], kVelocityRows, "the velocity was skipped", false);
}
void BM_VelocityAllWorkers(benchmark::State& s) {
    depthStageBench(s, 0, gRig->velocity, &kVelocityBlock[0][0], kVelocityRows, "the velocity was skipped", false);
}
void BM_BokehPrepareOneWorker(benchmark::State& s) {
    prepareBlock();
    depthStageBench(s, 1, gRig->bokehPrepare, &gPrepareBlock[0][0], 13, "the prepare was skipped", false);
}
void BM_BokehPrepareAllWorkers(benchmark::State& s) {
    prepareBlock();
    depthStageBench(s, 0, gRig->bokehPrepare, &gPrepareBlock[0][0], 13, "the prepare was skipped", false);
}
void BM_BokehCompositeOneWorker(benchmark::State& s) {
    depthStageBench(s, 1, gRig->bokehComposite, &kEdgeBlock[0][0], 1, "the composite was skipped", false);
}
void BM_BokehCompositeAllWorkers(benchmark::State& s) {
    depthStageBench(s, 0, gRig->bokehComposite, &kEdgeBlock[0][0], 1, "the composite was skipped", false);
}

// The plain loops read texel centres, where a bilinear read is the texel.
void BM_VolumeNoisePlainLoop(benchmark::State& state) {
    const std::vector<uint32_t> noise = picture(64, 64, 41);
    // A 64 x 64 reader: with a scale of 1 the noise is spread once over the whole view, so one of
    // its texels covers 20 pixels across.
    PlainRadial n(64, 64, noise, noise);
    std::vector<uint32_t> out(size_t(kLW) * kLH);
    const float(*k)[4] = kNoiseBlock;
    const float a = k[2][0], b = k[2][1];
    for (auto _ : state) {
        for (uint32_t y = 0; y < kLH; ++y)
            for (uint32_t x = 0; x < kLW; ++x) {
                const float u = (float(x) + 0.5f) / float(kLW), v = (float(y) + 0.5f) / float(kLH);
                float c[3];
                n.bilinear(u * k[1][3] + k[1][0], v * k[1][3] + k[1][1], c);
                const float t = std::clamp(c[0], 0.0f, 1.0f);
                // A cubic Bezier curve from 0 to 1 with the inner control values a and b. With 0.3
                // and 0.6 the square term vanishes and 0.1 t^3 + 0.9 t is left: t = 0.5 gives
                // 0.4625, and the bias of 0.05 then lifts it to 0.5125.
                const float e = ((3 * a - 3 * b + 1) * t + 3 * b - 6 * a) * t * t + 3 * a * t;
                const float m = std::clamp(e + k[2][2], 0.0f, 1.0f);
                // The shaped noise scales the four channels of the block's colour alike, alpha
                // included.
                out[size_t(y) * kLW + x] = byteOf(k[0][3] * m) << 24 | byteOf(k[0][0] * m) << 16 |
                                           byteOf(k[0][1] * m) << 8 | byteOf(k[0][2] * m);
            }
        benchmark::DoNotOptimize(out.data());
    }
}
void BM_EdgeAaPlainLoop(benchmark::State& state) {
    const std::vector<uint32_t> in = picture(kLW, kLH, 23), depth = depthPicture(kLW, kLH);
    std::vector<uint32_t> out(in.size());
    const float f = kEdgeBlock[0][0], dmin = kEdgeBlock[0][1], sf = kEdgeBlock[0][2];
    // Clamped texel access, so the neighbours of a border pixel are the border pixel itself and no
    // test for the edge is needed in the loop.
    auto at = [&](const std::vector<uint32_t>& p, int32_t x, int32_t y) {
        return p[size_t(std::clamp(y, 0, int32_t(kLH) - 1)) * kLW + size_t(std::clamp(x, 0, int32_t(kLW) - 1))];
    };
    auto luma = [](uint32_t c) { return 0.299f * unitOf(c, 16) + 0.587f * unitOf(c, 8) + 0.114f * unitOf(c, 0); };
    for (auto _ : state) {
        for (int32_t y = 0; y < int32_t(kLH); ++y)
            for (int32_t x = 0; x < int32_t(kLW); ++x) {
                const uint32_t C = at(in, x, y), n[4] = {at(in, x + 1, y), at(in, x - 1, y), at(in, x, y - 1), at(in, x, y + 1)};
                // The strength of an edge is the larger of the horizontal and the vertical
                // difference across the pixel; the pixel's own value does not enter.
                float e = std::max(std::fabs(luma(n[0]) - luma(n[1])), std::fabs(luma(n[3]) - luma(n[2])));
                float g = std::max(std::fabs(unitOf(at(depth, x + 1, y), 16) - unitOf(at(depth, x - 1, y), 16)),
                                   std::fabs(unitOf(at(depth, x, y + 1), 16) - unitOf(at(depth, x, y - 1), 16)));
                // Differences below the threshold are taken as noise in the depth and dropped
                // before the scaling can raise them.
                if (g < dmin) g = 0.0f;
                e = std::max(e, g * f);
                // The strength of 0.5 limits the mix to half. At the step from 60 to 128 in the
                // depth picture the difference is 0.267, times 4 is cut to 1, and the pixel moves
                // halfway to the mean of its four neighbours.
                const float k = std::clamp(std::clamp(e, 0.0f, 1.0f) * sf, 0.0f, 1.0f);
                uint32_t word = C & 0xFF000000u;
                for (int ch = 0; ch < 3; ++ch) {
                    const int s = 16 - 8 * ch;
                    const float m = (unitOf(n[0], s) + unitOf(n[1], s) + unitOf(n[2], s) + unitOf(n[3], s)) / 4.0f;
                    word |= byteOf(unitOf(C, s) + (m - unitOf(C, s)) * k) << s;
                }
                out[size_t(y) * kLW + x] = word;
            }
        benchmark::DoNotOptimize(out.data());
    }
}
void BM_VelocityPlainLoop(benchmark::State& state) {
    const std::vector<uint32_t> depth = depthPicture(kLW, kLH);
    std::vector<uint32_t> out(depth.size());
    const float(*k)[4] = kVelocityBlock;
    for (auto _ : state) {
        for (uint32_t y = 0; y < kLH; ++y)
            for (uint32_t x = 0; x < kLW; ++x) {
                const float u = (float(x) + 0.5f) / float(kLW), v = (float(y) + 0.5f) / float(kLH);
                // The pixel's place from -1 to 1 with y upwards, and its depth as z: the point
                // that the matrix carries into the previous camera's view.
                const float p[4] = {2 * u - 1, 1 - 2 * v, unitOf(depth[size_t(y) * kLW + x], 16), 1};
                float q[4];
                for (int j = 0; j < 4; ++j) q[j] = p[0] * k[1][j] + p[1] * k[2][j] + p[2] * k[3][j] + p[3] * k[4][j];
                // The division by w and the way back to texture coordinates. With this block w is
                // 1 and x grows by 0.02, so the previous place is 0.01 further along u.
                const float pu = (q[0] / q[3] + 1) * 0.5f, pv = (1 - q[1] / q[3]) * 0.5f;
                // The weight is 0.25 times a ramp over w, here 1, so the velocity comes out as
                // -0.01 * 0.25 = -0.0025 in u.
                const float w = k[0][3] * std::clamp(q[3] * k[0][0] + k[0][1], 0.0f, 1.0f);
                float vx = (u - pu) * w, vy = (v - pv) * w;
                const float len = std::sqrt(vx * vx + vy * vy);
                // Velocities beyond 0.05 are shortened to it with their direction kept; the test
                // also avoids the division when the length is zero.
                if (len > k[0][2]) vx *= k[0][2] / len, vy *= k[0][2] / len;
                // Packs the signed move with 0.5 as zero and kVelocityRange as the full swing.
                out[size_t(y) * kLW + x] = 0xFF000000u | byteOf(0.5f + vx / (2 * kVelocityRange)) << 16 |
                                           byteOf(0.5f + vy / (2 * kVelocityRange)) << 8;
            }
        benchmark::DoNotOptimize(out.data());
    }
}
void BM_BokehPreparePlainLoop(benchmark::State& state) {
    prepareBlock();
    const std::vector<uint32_t> in = picture(kLW, kLH, 23), depth = depthPicture(kLW, kLH);
    std::vector<uint32_t> out(in.size());
    const float(*k)[4] = gPrepareBlock;
    // Entries 39, 47, 48, 42 and 43 of dofBlock, here addressed by row and column.
    const float zf = k[9][3], kn = k[11][3], kf = k[12][0], ln = k[10][2], lf = k[10][3];
    for (auto _ : state) {
        for (size_t i = 0; i < in.size(); ++i) {
            const float d = unitOf(depth[i], 16);
            // The near side gets a negative sign and byteOf clamps it to 0, so only the far field
            // leaves a mark in alpha. The far third of the picture reaches the limit of 0.8, which
            // is stored as 204. The colours pass through unchanged.
            const float s = d < zf ? -std::max(std::min((zf - d) * kn, ln), 0.0f) : std::max(std::min((d - zf) * kf, lf), 0.0f);
            out[i] = (in[i] & 0xFFFFFFu) | byteOf(s) << 24;
        }
        benchmark::DoNotOptimize(out.data());
    }
}
void BM_BokehCompositePlainLoop(benchmark::State& state) {
    const std::vector<uint32_t> in = picture(kLW, kLH, 23);
    std::vector<uint32_t> out(in.size());
    for (auto _ : state) {
        for (size_t i = 0; i < in.size(); ++i)
            out[i] = (in[i] & 0xFFFFFFu) | byteOf(std::clamp(unitOf(in[i], 24), 0.0f, 1.0f)) << 24;
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_VolumeNoiseOneWorker)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_VolumeNoiseAllWorkers)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_VolumeNoisePlainLoop)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_EdgeAaOneWorker)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_EdgeAaAllWorkers)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_EdgeAaPlainLoop)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_VelocityOneWorker)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_VelocityAllWorkers)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_VelocityPlainLoop)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_BokehPrepareOneWorker)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_BokehPrepareAllWorkers)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_BokehPreparePlainLoop)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_BokehCompositeOneWorker)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_BokehCompositeAllWorkers)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_BokehCompositePlainLoop)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

// Keeps every median by its full name (arguments included).
class FullNameReporter : public benchmark::ConsoleReporter {
public:
    // Of the reported runs just the medians of the repetitions are kept; the base class then
    // prints as usual. The time is in the benchmark's own unit, milliseconds for all those
    // registered here, which the comparison with the 33.3 ms frame relies on. A benchmark left out
    // by a filter has no entry, and the lookup in main then gives 0.
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.aggregate_name == "median")
                medians[r.run_name.function_name + (r.run_name.args.empty() ? "" : "/" + r.run_name.args)] =
                    r.GetAdjustedRealTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> medians;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // The device is made after the command line is read and before the first run, since the
    // benchmark functions use gRig at once.
    gRig = new Rig;
    FullNameReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nprocessors: %u; all workers: the default count\n", plat::processorCount());
    for (const char* size : {"1920/1080", "640/360"}) {
        const double one = reporter.medians[std::string("BM_RadialOneWorker/") + size];
        const double all = reporter.medians[std::string("BM_RadialAllWorkers/") + size];
        const double plain = reporter.medians[std::string("BM_RadialPlainLoop/") + size];
        // The last figure is plain time over device time, so above 1 the device is faster. It is
        // printed as 0 when the run at one worker has no median, which avoids a division by zero.
        std::printf("radial blur %s: one worker %.2f ms (%.1f %% of the 33.3 ms frame), all workers %.2f ms, plain loop "
                    "%.2f ms; plain / one worker %.2f\n",
                    size, one, 100.0 * one / 33.333, all, plain, one > 0 ? plain / one : 0.0);
    }
    {
        const double one = reporter.medians["BM_RadialDecodedOneWorker/640/360"];
        const double all = reporter.medians["BM_RadialDecodedAllWorkers/640/360"];
        const double plain = reporter.medians["BM_RadialPlainLoop/640/360"];
        std::printf("radial blur 640/360 read as sRGB: one worker %.2f ms, all workers %.2f ms; plain loop (not decoding) / "
                    "one worker %.2f\n", one, all, one > 0 ? plain / one : 0.0);
    }
    for (const char* k : {"1920/1080", "640/360", "640/360 decoded"}) {
        const std::string key(k);
        // The work is divided differently among several workers, but the pixels have to be the
        // same to the last bit. The hashes are taken from the targets after timing; a difference
        // is printed and does not change the exit code.
        const uint64_t one = gRadialBytes[key + " one"], all = gRadialBytes[key + " all"];
        std::printf("radial blur %s: target bytes %016llx at one worker, %s at all\n", k, (unsigned long long)one,
                    one == all ? "the same" : "DIFFERENT");
    }
    // The same plain mean serves as the yardstick for both tone-map runs, which start from the
    // same quarter picture.
    const double chain = reporter.medians["BM_ToneMapChain"], mean = reporter.medians["BM_QuarterMeanPlainLoop"];
    std::printf("tone-map chain of one view (480 x 270 quarter): %.3f ms, plain mean %.3f ms; plain / chain %.2f\n", chain,
                mean, chain > 0 ? mean / chain : 0.0);
    const double measure = reporter.medians["BM_ToneMapMeasure"];
    std::printf("tone-map control's passes of one view (one eighth, reductions, read-back, coverage): %.3f ms, plain "
                "mean %.3f ms; plain / passes %.2f\n",
                measure, mean, measure > 0 ? mean / measure : 0.0);
    // Summed over the five filters of the next loop only, for the line printed at the end. A
    // filter added to one of the later loops does not enter that total.
    double oneSum = 0, allSum = 0;
    for (const char* name : {"Grade", "Dof", "BloomLevel", "Rays", "Ao"}) {
        const std::string n(name);
        const double one = reporter.medians["BM_" + n + "OneWorker"], all = reporter.medians["BM_" + n + "AllWorkers"];
        const double plain = reporter.medians["BM_" + n + "PlainLoop"];
        oneSum += one, allSum += all;
        std::printf("%s at 1280 x 720: one worker %.2f ms, all workers %.2f ms, plain loop %.2f ms; plain / one worker "
                    "%.2f, plain / all workers %.2f\n",
                    name, one, all, plain, one > 0 ? plain / one : 0.0, all > 0 ? plain / all : 0.0);
    }

    for (const char* name : {"FishEye", "ImagePlane", "Feedback", "YuvCombine", "YuvComposite"}) {
        const std::string n(name);
        const double one = reporter.medians["BM_" + n + "OneWorker"], all = reporter.medians["BM_" + n + "AllWorkers"];
        const double plain = reporter.medians["BM_" + n + "PlainLoop"];
        std::printf("%s at 1280 x 720: one worker %.2f ms, all workers %.2f ms, plain loop %.2f ms; plain / one worker "
                    "%.2f, plain / all workers %.2f\n",
                    name, one, all, plain, one > 0 ? plain / one : 0.0, all > 0 ? plain / all : 0.0);
    }

    for (const char* name : {"Blur", "Tv"}) {
        const std::string n(name);
        const double one = reporter.medians["BM_" + n + "OneWorker"], all = reporter.medians["BM_" + n + "AllWorkers"];
        const double plain = reporter.medians["BM_" + n + "PlainLoop"];
        std::printf("%s at 1280 x 720: one worker %.2f ms (%.1f %% of the 33.3 ms frame), all workers %.2f ms (%.1f %%), "
                    "plain loop %.2f ms; plain / one worker %.2f, plain / all workers %.2f\n",
                    name, one, 100.0 * one / 33.333, all, 100.0 * all / 33.333, plain, one > 0 ? plain / one : 0.0,
                    all > 0 ? plain / all : 0.0);
    }
    for (const char* name : {"MotionBlur", "Bokeh"}) {
        const std::string n(name);
        const double one = reporter.medians["BM_" + n + "OneWorker"], all = reporter.medians["BM_" + n + "AllWorkers"];
        const double plain = reporter.medians["BM_" + n + "PlainLoop"];
        std::printf("%s (%s): one worker %.2f ms (%.1f %% of the 33.3 ms frame), all workers %.2f ms (%.1f %%), "
                    "plain loop %.2f ms; plain / one worker %.2f, plain / all workers %.2f\n",
                    name, n == "Bokeh" ? "21 taps, far field, 640 x 360" : "8 samples, no feedback, 1280 x 720", one,
                    100.0 * one / 33.333, all, 100.0 * all / 33.333, plain, one > 0 ? plain / one : 0.0,
                    all > 0 ? plain / all : 0.0);
    }

    for (const char* name : {"VolumeNoise", "EdgeAa", "Velocity", "BokehPrepare", "BokehComposite"}) {
        const std::string n(name);
        const double one = reporter.medians["BM_" + n + "OneWorker"], all = reporter.medians["BM_" + n + "AllWorkers"];
        const double plain = reporter.medians["BM_" + n + "PlainLoop"];
        std::printf("%s at 1280 x 720: one worker %.2f ms (%.1f %% of the 33.3 ms frame), all workers %.2f ms (%.1f %%), "
                    "plain loop %.2f ms; plain / one worker %.2f, plain / all workers %.2f\n",
                    name, one, 100.0 * one / 33.333, all, 100.0 * all / 33.333, plain, one > 0 ? plain / one : 0.0,
                    all > 0 ? plain / all : 0.0);
    }

    std::printf("the grade, the depth of field, the glow's finest level, the shafts' blur and the occlusion pass together: one worker %.2f ms (%.1f %% of the "
                "33.3 ms frame), all workers %.2f ms (%.1f %%)\n",
                oneSum, 100.0 * oneSum / 33.333, allSum, 100.0 * allSum / 33.333);
    // The shaders and the device are released here, after the last benchmark and before the
    // library is shut down.
    delete gRig;
    benchmark::Shutdown();
    return 0;
}
