// The device's water stages beside plain loops of the same formulas, in the
// same run: the surface pass (one detail map, refraction and reflection
// images, Fresnel term, fog) over 1280 x 720 at one worker and at all,
// against a plain per-pixel loop on one core; and the heat haze pass (the
// copy shifted by the noise volume) the same way. Point sampling on both
// sides. Prints ms per pass and plain / ours. Then the water scene's whole
// frame as the game makes it (the update and the device rasterising what it
// recorded, at the cabinet's 1920 x 1080, all workers) with the water and
// the haze shown, with the water hidden, and with both hidden: the water's
// whole draw
// (reflection, refraction, ripples, caustics, surface) is the first less the
// second, printed as its share of the 33.3 ms frame.
#include "bench/BenchSupport.h"
#include "bench/StageDevice.h"
#include "content/LightScene.h"
#include "content/SampleFigureWriter.h"
#include "content/ShadeProgram.h"
#include "content/SystemShaderTable.h"
#include "content/WaterScene.h"
#include "engine/app/sApp.h"
#include "engine/app/sUnit.h"
#include "engine/render/sRender.h"
#include "engine/scene/ShaderObjects.h"
#include "engine/scenefx/uMirage.h"
#include "engine/scenefx/uWater.h"
#include "game/shell/cQdSysMainRenzilDulks.h"
#include "platform/gfx/Gfx.h"
#include "platform/gfx/Trace.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#ifndef QD7_WRITE_SHADER_PACK_BINARY
// Compares device passes with hand-written loops, then times whole frames of a running scene. main
// builds one WaterRig, and both the device passes and the plain loops take their texels and
// constants from it, so the two sides evaluate the same inputs. The scene is started by the first
// scene benchmark that runs and is kept in gScene for the others. After the run the raster costs
// are printed while the scene still exists, then the scene and the rig are destroyed, and the
// stored medians are turned into ratios and differences.
#define QD7_WRITE_SHADER_PACK_BINARY "write_shader_pack"
#endif

namespace {

using namespace plat::gfx;
using namespace plat::gfx::shade;

constexpr uint32_t kW = 1280, kH = 720, kImageW = 640, kImageH = 360, kDetail = 256, kNoise = 16;

// Forty bytes with no padding: position at 0, colour at 16, texture coordinates at 32. The offsets
// in the vertex declaration must follow any change here.
struct WaterVertex {
    float x, y, z, w, r, g, b, a, u, v;
};

// A repeatable scrambled colour with full alpha; the product wraps at 32 bits and its upper 24
// bits become the colour. For x = 0, y = 0 and salt 1 the result is 0xFF9E3779. Different salts
// keep the pictures from being alike.
uint32_t texel(uint32_t x, uint32_t y, uint32_t salt) {
    return 0xFF000000u | ((x * 977u + y * 131u + salt) * 2654435761u >> 8);
}

struct Rgb {
    float r, g, b;
};
// Red is in bits 16 to 23, so 0xFF9E3779 gives 158/255, 55/255 and 121/255. Alpha is dropped.
Rgb unpack(uint32_t t) {
    return {float(t >> 16 & 255) / 255.0f, float(t >> 8 & 255) / 255.0f, float(t & 255) / 255.0f};
}

// Owns the device and everything created on it, and keeps a processor-side copy of the texels of
// every image the shaders sample, so the plain loops never have to lock a texture.
class WaterRig {
public:
    WaterRig() {
        dev = bench::stageDevice(&d3d);
        // Four floats, four floats and two floats, all from stream 0; the entry with stream 0xFF
        // ends the list.
        const VertexElement e[] = {{0, 0, 3, 0, 0, 0}, {0, 16, 3, 0, 10, 0}, {0, 32, 1, 0, 5, 0}, {0xFF, 0, 17, 0, 0, 0}};
        dev->CreateVertexDeclaration(e, &decl);
        dev->SetVertexDeclaration(decl);
        const std::vector<content::ShadeInput> in = {{0, kUsagePosition, 0}, {1, kUsageColor, 0}, {2, kUsageTexcoord, 0}};
        const std::vector<content::ShadeEntry> ve = {
            {IN_POSITION, 0, 4, {}}, {IN_COLOR, 1, 4, {}}, {IN_TEX0, 2, 2, {}}, {VS_OPTIONS, 0, kWorldAttrs | kHalfPixel, {}}};
        const std::vector<uint32_t> vcode = content::shadeProgram(false, in, {}, ve);
        dev->CreateVertexShader(vcode.data(), &vs);
        // Builds a pixel shader that declares samplers 0 up to the given count. The local decl
        // hides the member of that name, so the rig's vertex declaration is untouched. The caller
        // takes over the reference.
        auto pixel = [&](std::vector<content::ShadeEntry> en, uint32_t samplers) {
            std::vector<content::ShadeSampler> decl;
            for (uint32_t s = 0; s < samplers; ++s) decl.push_back({s, 2});
            const std::vector<uint32_t> code = content::shadeProgram(true, {}, decl, en);
            PixelShader* s = nullptr;
            dev->CreatePixelShader(code.data(), &s);
            return s;
        };
        // The second number of each texture entry is the stage that surfacePass must bind: 0
        // refraction, 1 reflection, 2 detail.
        surfacePs = pixel({{WATER_STAGE, 0, WATER_SURFACE, {}}, {WATER_TEXTURE, 0, WATER_TEX_REFRACTION, {}},
                           {WATER_TEXTURE, 1, WATER_TEX_REFLECTION, {}}, {WATER_TEXTURE, 2, WATER_TEX_DETAIL, {}}},
                          3);
        // Here stage 0 is the source image and stage 1 the noise volume, as bound in hazePass.
        hazePs = pixel({{WATER_STAGE, 0, HAZE, {}}, {WATER_TEXTURE, 0, WATER_TEX_SOURCE, {}},
                        {WATER_TEXTURE, 1, WATER_TEX_NOISE, {}}},
                       2);
        refraction = picture(kImageW, kImageH, 1, &refractionTexels);
        reflection = picture(kImageW, kImageH, 2, &reflectionTexels);
        detail = picture(kDetail, kDetail, 3, &detailTexels);
        source = picture(kW, kH, 4, &sourceTexels);
        dev->CreateVolumeTexture(kNoise, kNoise, kNoise, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &noise, nullptr);
        LockedBox b{};
        noise->LockBox(0, &b, nullptr, 0);
        noiseTexels.resize(size_t(kNoise) * kNoise * kNoise);
        for (uint32_t z = 0; z < kNoise; ++z)
            for (uint32_t y = 0; y < kNoise; ++y)
                for (uint32_t x = 0; x < kNoise; ++x) {
                    // Adding 16 rows per slice to y gives every slice its own pattern instead of
                    // sixteen equal ones.
                    const uint32_t t = texel(x, y + kNoise * z, 5);
                    // The copy is packed by slice, row and column, the order in which BM_PlainHaze
                    // computes its index. The locked volume is addressed through its pitches,
                    // which may be wider than the data.
                    noiseTexels[(z * kNoise + y) * kNoise + x] = t;
                    std::memcpy(static_cast<uint8_t*>(b.pBits) + z * b.SlicePitch + y * b.RowPitch + x * 4, &t, 4);
                }
        noise->UnlockBox(0);
        // The 1 after the quality argument makes the target lockable, which wait() depends on.
        dev->CreateRenderTarget(kW, kH, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 1, &screen, nullptr);
        // The surface block: detail (offset, height, 1 / scale), reflection
        // and refraction offsets, tint and Fresnel, fog, the eye.
        const float s[9][4] = {{0.1f, 0.2f, 0.3f, 4.0f}, {0, 0, 0, 0},       {0.05f, 0.03f, 0, 0},
                               {0, 0, 1, 1},              {0.75f, 0.87f, 0.95f, 0.87f}, {1.0f, 0.02f, 0, 0},
                               {0.0f, 0.08f, 0.5f, 1.0f}, {0.5f, 0.4f, 0, 0}, {0, 0, 0, 0}};
        // Fills rows 0 to 8. The other rows of the 33 keep their zeros, apart from row 15, the
        // eye, set next.
        std::memcpy(surface, s, sizeof s);
        surface[15][0] = 0.3f, surface[15][1] = 2.0f, surface[15][2] = -1.5f, surface[15][3] = 1.0f;
        // The haze block: bands unread without a depth; noise offset and scale, bias, strength.
        haze[2][0] = 0.1f, haze[2][1] = 0.2f, haze[2][2] = 0.3f, haze[2][3] = 1.5f;
        // This is added to both noise components after they are spread to -1..1. The strength
        // below it is negative, so a positive component moves the sample left or up.
        haze[3][0] = 0.02f;
        haze[4][0] = -0.05f;
    }
    ~WaterRig() {
        // Everything made from the device is released before the device, and the device before the
        // Direct3D object. Null entries are passed over.
        for (Unknown* u : std::initializer_list<Unknown*>{refraction, reflection, detail, source, noise, screen, vs,
                                                          surfacePs, hazePs, decl})
            if (u) u->Release();
        dev->Release();
        d3d->Release();
        setRasterising(false);
    }
    // Fills the texture and the caller's copy with the same colours. The caller owns the returned
    // reference.
    Texture* picture(uint32_t w, uint32_t h, uint32_t salt, std::vector<uint32_t>* keep) {
        Texture* t = nullptr;
        dev->CreateTexture(w, h, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr);
        LockedRect l{};
        t->LockRect(0, &l, nullptr, 0);
        keep->resize(size_t(w) * h);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const uint32_t c = texel(x, y, salt);
                (*keep)[size_t(y) * w + x] = c;
                // Pitch is in bytes, so it is divided by 4 to step in 32-bit texels. The copy has
                // no row padding and uses the width instead.
                static_cast<uint32_t*>(l.pBits)[y * (l.Pitch / 4) + x] = c;
            }
        t->UnlockRect(0);
        return t;
    }
    // Address mode 1 repeats and 3 clamps, the two cases of at(). Point filters with no mip filter
    // make the device take a single texel, as the plain loops do.
    void sampler(uint32_t stage, BaseTexture* t, bool wrap) {
        dev->SetTexture(stage, t);
        dev->SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        dev->SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        dev->SetSamplerState(stage, D3DSAMP_MIPFILTER, 0);
        for (uint32_t a : {D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV, D3DSAMP_ADDRESSW}) dev->SetSamplerState(stage, a, wrap ? 1 : 3);
    }
    // A strip of two triangles covering the whole target. With w = 1 the corners are already in
    // clip space, and the depth of 0.5 is the P[2] used by BM_PlainSurface.
    void quad() {
        const WaterVertex v[4] = {{-1, 1, 0.5f, 1, 1, 1, 1, 1, 0, 0}, {1, 1, 0.5f, 1, 1, 1, 1, 1, 1, 0},
                                  {-1, -1, 0.5f, 1, 1, 1, 1, 1, 0, 1}, {1, -1, 0.5f, 1, 1, 1, 1, 1, 1, 1}};
        dev->BeginScene();
        dev->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(WaterVertex));
        dev->EndScene();
    }
    void surfacePass() {
        dev->SetRenderTarget(0, screen);
        dev->SetVertexShader(vs);
        dev->SetPixelShader(surfacePs);
        sampler(0, refraction, false);
        sampler(1, reflection, false);
        sampler(2, detail, true);
        // The count is in registers of four floats and must not exceed the rows of the array: 33
        // here, 26 for the haze.
        dev->SetPixelShaderConstantF(0, &surface[0][0], 33);
        quad();
    }
    void hazePass() {
        dev->SetRenderTarget(0, screen);
        dev->SetVertexShader(vs);
        dev->SetPixelShader(hazePs);
        sampler(0, source, false);
        sampler(1, noise, true);
        // Bindings persist between draws, so without this the detail map of an earlier surface
        // pass would still be on stage 2.
        sampler(2, nullptr, false);
        dev->SetPixelShaderConstantF(0, &haze[0][0], 26);
        quad();
    }
    // Locking the target for reading makes the caller wait for the draws into it, so the raster
    // work falls inside the timed iteration.
    static void wait(Surface* s) {
        LockedRect l{};
        s->LockRect(&l, nullptr, D3DLOCK_READONLY);
        s->UnlockRect();
    }

    Direct3D* d3d = nullptr;
    Device* dev = nullptr;
    VertexDeclaration* decl = nullptr;
    VertexShader* vs = nullptr;
    PixelShader *surfacePs = nullptr, *hazePs = nullptr;
    Texture *refraction = nullptr, *reflection = nullptr, *detail = nullptr, *source = nullptr;
    VolumeTexture* noise = nullptr;
    Surface* screen = nullptr;
    std::vector<uint32_t> refractionTexels, reflectionTexels, detailTexels, sourceTexels, noiseTexels;
    // Kept as rows of four floats, so that row i is shader register i and the plain loops can
    // index it as k[i].
    float surface[33][4] = {}, haze[26][4] = {};
};

WaterRig* gRig = nullptr;

template <class Pass>
void devicePass(benchmark::State& state, uint32_t workers, Pass pass) {
    setRasterWorkers(workers);
    // A pass whose draw was skipped would look very fast, so the counter is compared after the
    // loop and any change turns the result into an error.
    const uint64_t skipped = skippedDraws();
    for (auto _ : state) {
        pass();
        WaterRig::wait(gRig->screen);
    }
    if (skippedDraws() != skipped) state.SkipWithError("the pass's draw was skipped");
}
// One worker gives the like-for-like comparison with the single-threaded loop; the variants that
// pass 0 use all workers.
void BM_SurfaceOne(benchmark::State& s) { devicePass(s, 1, [] { gRig->surfacePass(); }); }
void BM_SurfaceAll(benchmark::State& s) { devicePass(s, 0, [] { gRig->surfacePass(); }); }
void BM_HazeOne(benchmark::State& s) { devicePass(s, 1, [] { gRig->hazePass(); }); }
void BM_HazeAll(benchmark::State& s) { devicePass(s, 0, [] { gRig->hazePass(); }); }

inline uint32_t at(float u, uint32_t n, bool wrap) {
    // floor is needed for negative coordinates, where a plain cast would round towards zero. With
    // u = -0.1 and n = 16, -1.6 becomes -2, which wraps to 14 or clamps to 0.
    int32_t i = int32_t(std::floor(u * float(n)));
    // The remainder of a negative number is negative in C++, so n is added before the second
    // remainder.
    if (wrap) i = ((i % int32_t(n)) + int32_t(n)) % int32_t(n);
    else i = std::clamp(i, 0, int32_t(n) - 1);
    return uint32_t(i);
}

// The surface formula, pixel by pixel, into 32-bit colours.
void BM_PlainSurface(benchmark::State& state) {
    const WaterRig& g = *gRig;
    const float(*k)[4] = g.surface;
    std::vector<uint32_t> out(size_t(kW) * kH);
    for (auto _ : state) {
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x) {
                // Samples at the pixel centre: x = 0 gives 0.5 / 1280.
                const float s[2] = {(float(x) + 0.5f) / float(kW), (float(y) + 0.5f) / float(kH)};
                // Maps the screen to clip space with y upwards, so the top row lies near +1 and
                // the bottom row near -1.
                const float P[3] = {2.0f * s[0] - 1.0f, 1.0f - 2.0f * s[1], 0.5f};
                // The undisturbed surface faces along +y; the detail map tilts it in x and z.
                float n[3] = {0.0f, 1.0f, 0.0f};
                // P[2] is constant, so every pixel reads the same detail row: 0.5 x 4 + 0.2 = 2.2,
                // times 256 is 563, which wraps to row 51. Across the screen the map repeats eight
                // times.
                const Rgb d = unpack(g.detailTexels[at(P[2] * k[0][3] + k[0][1], kDetail, true) * kDetail +
                                                    at(P[0] * k[0][3] + k[0][0], kDetail, true)]);
                // Colour channels from 0 to 1 are spread to -1..1 and scaled by the height 0.3.
                // The y part stays 1, so the length divided by below is at least 1.
                n[0] += k[0][2] * (2.0f * d.r - 1.0f);
                n[2] += k[0][2] * (2.0f * d.g - 1.0f);
                const float nl = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
                for (float& c : n) c /= nl;
                float v[3] = {k[15][0] - P[0], k[15][1] - P[1], k[15][2] - P[2]};
                // The eye is 2 units away from the quad in z, so this distance cannot be zero.
                const float dist = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
                for (float& c : v) c /= dist;
                const float nv = n[0] * v[0] + n[1] * v[1] + n[2] * v[2];
                // Seen head on, nv = 1 leaves the bias of 0.02; at a grazing angle, nv = 0 gives
                // 1.02, clamped to 1.
                const float f = std::clamp(k[5][1] + k[5][0] * std::pow(1.0f - std::fabs(nv), k[4][3]), 0.0f, 1.0f);
                // The normal's x shifts the column and its z the row. Row 2 holds the reflection
                // scale first and the refraction scale second, so this look-up uses k[2][1] and
                // the next one k[2][0].
                const Rgb a = unpack(g.refractionTexels[at(s[1] + k[2][1] * n[2], kImageH, false) * kImageW +
                                                        at(s[0] + k[2][1] * n[0], kImageW, false)]);
                const Rgb b = unpack(g.reflectionTexels[at(s[1] + k[2][0] * n[2], kImageH, false) * kImageW +
                                                        at(s[0] + k[2][0] * n[0], kImageW, false)]);
                // Fog starts at distance 0.5 and grows by 0.4 a unit: 2.5 gives 0.8, and 3 or more
                // gives 1 before the limit in k[6][3] is applied.
                const float fog = std::clamp((dist - k[7][0]) * k[7][1], 0.0f, 1.0f) * k[6][3];
                // Blends from the refraction to the tinted reflection by f; the tint applies to
                // the reflection alone.
                float c[3] = {a.r + (b.r * k[4][0] - a.r) * f, a.g + (b.g * k[4][1] - a.g) * f, a.b + (b.b * k[4][2] - a.b) * f};
                uint32_t word = 0xFF000000u;
                for (int i = 0; i < 3; ++i) {
                    c[i] += (k[6][i] - c[i]) * fog;
                    // Adding 0.5 rounds to the nearest step, so 0.5 becomes 128. The shifts are
                    // 16, 8 and 0 for red, green and blue.
                    word |= uint32_t(std::clamp(c[i], 0.0f, 1.0f) * 255.0f + 0.5f) << (16 - 8 * i);
                }
                out[size_t(y) * kW + x] = word;
            }
        benchmark::DoNotOptimize(out.data());
    }
}

// The haze formula: the copy at the pixel shifted by the noise times the strength.
void BM_PlainHaze(benchmark::State& state) {
    const WaterRig& g = *gRig;
    const float(*k)[4] = g.haze;
    std::vector<uint32_t> out(size_t(kW) * kH);
    for (auto _ : state) {
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x) {
                const float s[2] = {(float(x) + 0.5f) / float(kW), (float(y) + 0.5f) / float(kH)};
                // The slice is fixed by the constants: 0.3 x 16 = 4.8, so slice 4. Row and column
                // follow the screen position times 1.5 plus their offsets, and wrap.
                const uint32_t m = g.noiseTexels[(at(k[2][2], kNoise, true) * kNoise + at(s[1] * k[2][3] + k[2][1], kNoise, true)) *
                                                     kNoise +
                                                 at(s[0] * k[2][3] + k[2][0], kNoise, true)];
                const Rgb n = unpack(m);
                // Red drives the horizontal shift and green the vertical one. A full red channel
                // gives 1.02, which times -0.05 moves the sample about 65 pixels left in the
                // 1280-pixel image.
                const float o[2] = {2.0f * n.r - 1.0f + k[3][0], 2.0f * n.g - 1.0f + k[3][0]};
                out[size_t(y) * kW + x] =
                    g.sourceTexels[at(s[1] + k[4][0] * o[1], kH, false) * kW + at(s[0] + k[4][0] * o[0], kW, false)];
            }
        benchmark::DoNotOptimize(out.data());
    }
}


// The viewer's water scene started in a scratch folder on a rasterising
// device, as make run SCENARIO=water starts it, at the cabinet's 1920 x 1080.
class WaterSceneFrames {
public:
    bool start() {
        dir = bench::makeTempFolder();
        // The whole process moves into the scratch folder, and the relative resource and nativePC
        // paths below rely on that.
        if (dir.empty() || chdir(dir.c_str()) != 0) return fail("no scratch folder");
        std::filesystem::create_directories("resource/system/shader");
        const std::vector<uint8_t> table = content::systemShaderTableFile();
        // The stream is a temporary, so the file is closed at the end of the statement, before the
        // pack writer is started.
        std::ofstream("resource/system/shader/ShaderPackage.mfx", std::ios::binary)
            .write(reinterpret_cast<const char*>(table.data()), std::streamsize(table.size()));
        // The program name is quoted for the shell; the default name has no slash and is searched
        // for on PATH. A non-zero status ends the start.
        if (std::system((std::string("'") + QD7_WRITE_SHADER_PACK_BINARY + "' resource nativePC > /dev/null").c_str()) != 0)
            return fail("cannot run the shader pack's writer");
        if (!content::writeWaterScene(dir, content::systemShaderHandle(shobj::kMeshLayout)))
            return fail("the water scene was not written");
        // The ports are pointed at a path in the new folder that nothing here creates. The last
        // argument replaces values already in the environment.
        for (const char* port : {"QD7_COM1", "QD7_COM2", "QD7_COM3"}) setenv(port, (dir + "/none").c_str(), 1);
        setenv("QD7_LOCK_DIR", dir.c_str(), 1);
        // Switched on before the application is built and initialised, so it is in force when the
        // game sets up its rendering.
        setRasterising(true);
        app.reset(new sApp);
        if (!app->init("bench", "BenchVelkor", &cQdSysMainRenzilDulks::DTI, nullptr, "", 1)) return fail("the game did not start");
        main = static_cast<cQdSysMainRenzilDulks*>(app->getMain());
        // With the frame wait on, the timings would include pacing as well as work.
        main->setFrameWait(false);
        // Finds the two effects by type among the units on the scene's line. If there were several
        // of a type, the last would be kept. The pointers are borrowed and are valid only while
        // the application lives.
        for (cUnit* u = IUnit()->getMoveLine(content::kLightSceneLine)->getFirst(); u; u = u->getNextUnit()) {
            if (kxCast<uWater>(u)) water = u;
            if (kxCast<uMirage>(u)) haze = u;
        }
        if (!water || !haze) return fail("the scene has no water or no haze");
        // These frames run ahead of any timed loop.
        for (int i = 0; i < 3; ++i) frame();
        return true;
    }
    ~WaterSceneFrames() {
        // The application is shut down while its folder still exists; the folder is then removed,
        // provided one was made.
        app.reset();
        if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
    }
    void frame() {
        main->update();
        // Ends the frame's rendering, so the measured time holds the raster work as well as the
        // update.
        IRender()->finishFrame();
    }
    void show(bool waterShown, bool hazeShown) {
        // Both flags are written on each call, so the result does not depend on the benchmark that
        // ran before.
        water->setFlagBit14(waterShown);
        haze->setFlagBit14(hazeShown);
    }
    bool fail(const char* what) {
        why = what;
        return false;
    }

    std::string dir, why;
    std::unique_ptr<sApp> app;
    cQdSysMainRenzilDulks* main = nullptr;
    cUnit *water = nullptr, *haze = nullptr;
};

WaterSceneFrames* gScene = nullptr;
bool gSceneTried = false;

void sceneFrames(benchmark::State& state, bool waterShown, bool hazeShown) {
    // The start is attempted once, by whichever scene benchmark comes first. A run filtered to the
    // passes never pays for it.
    if (!gSceneTried) {
        gSceneTried = true;
        gScene = new WaterSceneFrames;
        if (!gScene->start()) std::fprintf(stderr, "water scene: %s\n", gScene->why.c_str());
    }
    if (!gScene || !gScene->main) {
        state.SkipWithError("the water scene did not start");
        return;
    }
    // The worker count is shared state, and a one-worker pass may have left it at 1.
    setRasterWorkers(0);
    gScene->show(waterShown, hazeShown);
    gScene->frame();   // the frame drawn while the switch changed
    for (auto _ : state) gScene->frame();
    // Leaves both effects shown for whatever runs next.
    gScene->show(true, true);
}
// Which programs the water scene's frame spends its raster time in: a few
// frames with the costs counted, the costliest printed.
void sceneCosts() {
    if (!gScene || !gScene->main) return;
    gScene->show(true, true);
    gScene->frame();
    // The frame before this call is not counted, so the change of visibility stays out of the
    // costs.
    startRasterCosts();
    constexpr int kFrames = 3;
    for (int i = 0; i < kFrames; ++i) gScene->frame();
    stopRasterCosts();
    RasterCost costs[12];
    // The returned count can exceed the array's 12 entries, so the loops below are bounded by
    // both.
    const uint32_t n = rasterCosts(costs, 12);
    uint64_t total = 0;
    // The total covers the listed entries, so the printed shares add up to 100 % of those rather
    // than of all programs.
    for (uint32_t i = 0; i < n && i < 12; ++i) total += costs[i].nanos;
    std::printf("the water scene's raster time by program (a frame, summed over workers; the costliest %u of %u):\n",
                n < 12 ? n : 12u, n);
    // Totals are divided by the 3 frames: 9,000,000 ns prints as 3.00 ms. The draw and pixel
    // counts use whole-number division and lose their remainder.
    for (uint32_t i = 0; i < n && i < 12; ++i)
        std::printf("  %7.2f ms %5.1f %%  %6llu draws  %9llu covered  %9llu passed  %s\n", costs[i].nanos / 1e6 / kFrames,
                    total ? 100.0 * double(costs[i].nanos) / double(total) : 0.0,
                    static_cast<unsigned long long>(costs[i].draws / kFrames),
                    static_cast<unsigned long long>(costs[i].covered / kFrames),
                    static_cast<unsigned long long>(costs[i].passed / kFrames), costs[i].name);
}

void BM_SceneWaterAndHaze(benchmark::State& s) { sceneFrames(s, true, true); }
void BM_SceneHazeOnly(benchmark::State& s) { sceneFrames(s, false, true); }
void BM_SceneNeither(benchmark::State& s) { sceneFrames(s, false, false); }

// The millisecond unit also sets the unit of the stored medians, which main prints without
// converting.
BENCHMARK(BM_SurfaceOne)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_SurfaceAll)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_PlainSurface)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_HazeOne)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_HazeAll)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_PlainHaze)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
// A fixed count of ten frames gives the three scene variants equal runs.
BENCHMARK(BM_SceneWaterAndHaze)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_SceneHazeOnly)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_SceneNeither)->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(3)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::MedianReporter reporter;
    // Created before the run because the pass benchmarks use gRig without a check.
    gRig = new WaterRig;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    sceneCosts();
    // The scene goes before the rig, whose destructor switches rasterising off.
    delete gScene;
    gScene = nullptr;
    delete gRig;
    gRig = nullptr;
    // Medians in milliseconds; the aim is plain / ours of at least 0.5.
    auto ratio = [&](const char* ours, const char* plain, const char* what) {
        // find() leaves absent names absent, so a benchmark that was filtered out prints no line.
        const auto a = reporter.medians.find(ours), b = reporter.medians.find(plain);
        if (a == reporter.medians.end() || b == reporter.medians.end() || a->second <= 0) return;
        std::printf("%s: %.2f ms, the plain loop %.2f ms, plain / ours %.2f (aim 0.5; %u processors)\n", what, a->second,
                    b->second, b->second / a->second, std::thread::hardware_concurrency());
    };
    ratio("BM_SurfaceOne", "BM_PlainSurface", "the surface pass at 1280 x 720, one worker");
    // The plain loop stays on one core here too, so this ratio includes the gain from the extra
    // workers.
    ratio("BM_SurfaceAll", "BM_PlainSurface", "the surface pass at 1280 x 720, all workers");
    ratio("BM_HazeOne", "BM_PlainHaze", "the haze pass at 1280 x 720, one worker");
    ratio("BM_HazeAll", "BM_PlainHaze", "the haze pass at 1280 x 720, all workers");
    const auto both = reporter.medians.find("BM_SceneWaterAndHaze"), hazeOnly = reporter.medians.find("BM_SceneHazeOnly"),
               neither = reporter.medians.find("BM_SceneNeither");
    if (both != reporter.medians.end() && hazeOnly != reporter.medians.end() && neither != reporter.medians.end()) {
        // Medians of 20, 14 and 12 ms would give 6 ms for the water, 18 % of a frame, and 2 ms for
        // the haze, 6 %.
        const double water = both->second - hazeOnly->second, haze = hazeOnly->second - neither->second;
        std::printf("the water scene's frame at 1920 x 1080 (update and raster, all workers): %.2f ms with the water and the "
                    "haze, %.2f ms without the water, %.2f ms without either\n",
                    both->second, hazeOnly->second, neither->second);
        std::printf("the whole water draw: %.2f ms, %.1f %% of the 33.3 ms frame; the haze: %.2f ms, %.1f %%\n", water,
                    100.0 * water / 33.333, haze, 100.0 * haze / 33.333);
    }
    return 0;
}
