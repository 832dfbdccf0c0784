// Draws into target memory. The rules are the platform's: pixel centres at
// integer coordinates, the top-left fill rule with 8 sub-pixel bits, texel
// centres at (i + 0.5) / size, clockwise is front; points one pixel, lines
// one pixel wide by a DDA walk without their last pixel.
//
// Vertices are transformed and primitives clipped and set up once on the
// calling thread; pixels are then drawn by bands of rows, each band by one
// worker in primitive order, and every pixel's value is computed from the
// setup alone, so any worker count gives the same bytes.
#include "platform/gfx/Raster.h"

#include "platform/base/System.h"
#include "platform/gfx/GfxInternal.h"
#include "platform/gfx/ShadeConfig.h"
#include "platform/gfx/Trace.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <immintrin.h>
#include <sched.h>
#include <time.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace plat::gfx::detail {

namespace {

using namespace shade;

constexpr int kSubBits = 8;
constexpr int64_t kSub = 1 << kSubBits;
constexpr uint32_t kBand = 16;
// Below this many pixels a draw or a fill is done on the calling thread.
constexpr uint64_t kWorkerPixels = 16384;
// Screen coordinates stay within this many pixels of the viewport's centre,
// which keeps the edge arithmetic inside 64 bits.
constexpr double kGuardPixels = 16384.0;
constexpr uint32_t kMaxInstances = 65536;
constexpr uint32_t kAttrs = 16;   // colour, texcoord 0, texcoord 1 (or world position), world normal

struct F4 {
    float v[4];
};

// The water blur's tap count: the integer in its count row, at most the
// taps its block has rows for.
uint32_t waterBlurTaps(const float (*k)[4]) {
    uint32_t n;
    std::memcpy(&n, &k[kWaterBlurCountRow][0], 4);
    return std::min(n, kMaxWaterBlurTaps);
}

// ---- settings ----

std::atomic<int> gRaster{-1};
std::atomic<uint32_t> gWorkers{0};
std::atomic<uint64_t> gSkipped{0};
std::atomic<uint64_t> gJoined{0};

// ---- costs by program ----

std::atomic<bool> gCosting{false};
std::mutex gCostLock;
std::vector<RasterCost> gCosts;

// A program's role, for the cost table.
void costName(const PixelProgram& ps, char* out, size_t n) {
    size_t at = 0;
    const auto put = [&](const char* t) {
        while (*t && at + 1 < n) out[at++] = *t++;
        out[at] = 0;
    };
    char number[16];
    static const char* const kWater[] = {"", "water surface", "height to normal", "caustics", "haze", "water blur"};
    const uint32_t water = ps.waterStage & 0xFF;
    if (water && water < 6) put(kWater[water]);
    else if (ps.captureStage) put("capture"), std::snprintf(number, sizeof number, " %u", ps.captureStage), put(number);
    else if (ps.depthToAlpha >= 0) put("depth to alpha");
    else if (ps.filterStage) put("filter"), std::snprintf(number, sizeof number, " %u", ps.filterStage & 0xFF), put(number);
    else if (ps.skyStage) put("sky"), std::snprintf(number, sizeof number, " %u", ps.skyStage & 0xFF), put(number);
    else if (ps.shadowCaster) put("shadow caster");
    else if (ps.shadowBlur) put("shadow blur");
    else if (ps.fogScreen) put("fog screen");
    else if (ps.maskEdge) put("mask volume");
    else if (ps.lightShaft) put("light shaft");
    else if (ps.receives && (ps.shadowReceive & kShadowToMask)) put("shadow into the mask");
    else {
        put(ps.lit ? "lit, lights" : "base");
        std::snprintf(number, sizeof number, " %u", ps.lit ? ps.lightCount : ps.base);
        put(number);
        if (ps.tex0 >= 0) put(", texture");
        if (ps.shadowMask >= 0) put(", light mask");
        if (ps.receives) put(", receives");
        if (ps.fog) put(", fog");
        if (ps.waterClip >= 0) put(", water clip");
    }
    if (ps.depth24) put(", depth out");
}

void addCost(const void* key, const PixelProgram& ps, bool draw, uint64_t covered, uint64_t passed, uint64_t nanos) {
    std::lock_guard<std::mutex> l(gCostLock);
    for (RasterCost& c : gCosts)
        if (c.program == key) {
            c.draws += draw, c.covered += covered, c.passed += passed, c.nanos += nanos;
            return;
        }
    RasterCost c{key, {}, uint64_t(draw), covered, passed, nanos};
    costName(ps, c.name, sizeof c.name);
    gCosts.push_back(c);
}

// ---- workers ----

class Pool {
public:
    // Runs job(0..count-1) on the calling thread and up to `helpers`
    // others. It returns when every job is done, without waiting for
    // helpers that woke too late to take one: on a busy machine a helper
    // may wait for a processor long after the caller finished the work.
    void run(uint32_t helpers, uint32_t count, const std::function<void(uint32_t)>& job) {
        std::lock_guard<std::mutex> serial(mRunLock);
        uint64_t generation;
        {
            std::unique_lock<std::mutex> l(mLock);
            while (mThreads.size() < helpers) mThreads.emplace_back([this] { loop(); });
            generation = ++mGeneration;
            mJob = &job;
            mCount = count;
            mDone.store(0);
            mNext.store(generation << 32);
            mWanted = helpers;
        }
        mWake.notify_all();
        work(generation, &job, count);
        std::unique_lock<std::mutex> l(mLock);
        mDoneCv.wait(l, [&] { return mDone.load() == count; });
        mWanted = 0;
    }

private:
    // Takes the jobs of one run while there are any: the claim carries the
    // run's number, so a helper late from an earlier run claims nothing.
    void work(uint64_t generation, const std::function<void(uint32_t)>* job, uint32_t count) {
        for (;;) {
            uint64_t v = mNext.load();
            do {
                if (v >> 32 != generation || uint32_t(v) >= count) return;
            } while (!mNext.compare_exchange_weak(v, v + 1));
            (*job)(uint32_t(v));
            if (mDone.fetch_add(1) + 1 == count) {
                std::lock_guard<std::mutex> l(mLock);
                mDoneCv.notify_all();
            }
        }
    }
    void loop() {
        // Drawing yields to the cabinet's logic without giving up its share
        // of a busy machine: a batch thread keeps its weight but does not
        // take the processor from a thread that wakes, as the update does.
        sched_param none{};
        sched_setscheduler(0, SCHED_BATCH, &none);
        uint64_t seen = 0;
        std::unique_lock<std::mutex> l(mLock);
        for (;;) {
            mWake.wait(l, [&] { return mGeneration != seen && mWanted > 0; });
            seen = mGeneration;
            --mWanted;
            const std::function<void(uint32_t)>* job = mJob;
            const uint32_t count = mCount;
            l.unlock();
            work(seen, job, count);
            l.lock();
        }
    }
    std::mutex mRunLock, mLock;
    std::condition_variable mWake, mDoneCv;
    std::vector<std::thread> mThreads;
    const std::function<void(uint32_t)>* mJob = nullptr;   // the run's, under mLock
    uint32_t mCount = 0, mWanted = 0;
    uint64_t mGeneration = 0;
    std::atomic<uint64_t> mNext{0};   // the run's number << 32 | its next job
    std::atomic<uint32_t> mDone{0};
};

Pool& pool() {
    static Pool* p = new Pool;   // its threads live as long as the process
    return *p;
}

// ---- formats ----

// NaN counts as 0 here and below.
float unit(float v) { return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f; }

float srgbToLinear(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }
float linearToSrgb(float c) { return c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f; }
// A colour transform's factor or offset may lie outside [0, 1] (a fade that
// lifts or takes away): decoded by its size, keeping its sign.
float decodeSigned(float c) {
    if (!std::isfinite(c)) return 0.0f;
    return c < 0.0f ? -srgbToLinear(-c) : srgbToLinear(c);
}

uint32_t rd32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
uint16_t rd16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
float rdF(const uint8_t* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}
float un(uint32_t v, uint32_t bits) { return float(v) / float((1u << bits) - 1); }
float sn8(uint8_t v) { return std::max(-1.0f, float(int8_t(v)) / 127.0f); }
float sn16(uint16_t v) { return std::max(-1.0f, float(int16_t(v)) / 32767.0f); }

// One colour of a 4 x 4 block's palette (565 widened by repeating bits).
void rgb565(uint16_t c, int* rgb) {
    const int r = c >> 11, g = (c >> 5) & 63, b = c & 31;
    rgb[0] = r << 3 | r >> 2;
    rgb[1] = g << 2 | g >> 4;
    rgb[2] = b << 3 | b >> 2;
}

void decodeBlockColour(const uint8_t* blk, uint32_t tx, uint32_t ty, bool dxt1, F4* out) {
    const uint16_t c0 = rd16(blk), c1 = rd16(blk + 2);
    const uint32_t sel = (rd32(blk + 4) >> (2 * (ty * 4 + tx))) & 3;
    int a[3], b[3], c[3];
    rgb565(c0, a);
    rgb565(c1, b);
    float alpha = 1.0f;
    if (!dxt1 || c0 > c1) {
        for (int i = 0; i < 3; ++i) {
            if (sel == 0) c[i] = a[i];
            else if (sel == 1) c[i] = b[i];
            else if (sel == 2) c[i] = (2 * a[i] + b[i]) / 3;
            else c[i] = (a[i] + 2 * b[i]) / 3;
        }
    } else {
        for (int i = 0; i < 3; ++i) {
            if (sel == 0) c[i] = a[i];
            else if (sel == 1) c[i] = b[i];
            else if (sel == 2) c[i] = (a[i] + b[i]) / 2;
            else c[i] = 0;
        }
        if (sel == 3) alpha = 0.0f;
    }
    *out = {{c[0] / 255.0f, c[1] / 255.0f, c[2] / 255.0f, alpha}};
}

// One texel as red, green, blue, alpha; channels a format lacks read as 1
// (alpha-only formats read colour 0).
F4 fetch(D3DFORMAT f, const RLevel& l, uint32_t x, uint32_t y, uint32_t z) {
    const uint8_t* row = l.bits + size_t(z) * l.slicePitch;
    if (f == D3DFMT_A8R8G8B8 || f == D3DFMT_X8R8G8B8) {   // the common case first
        const uint32_t w = rd32(row + size_t(y) * l.pitch + size_t(x) * 4);
        constexpr float k = 1.0f / 255.0f;
        return {{float((w >> 16) & 255) * k, float((w >> 8) & 255) * k, float(w & 255) * k,
                 f == D3DFMT_X8R8G8B8 ? 1.0f : float(w >> 24) * k}};
    }
    const FormatInfo fi = formatInfo(f);
    if (fi.blockBytes) {
        const uint8_t* blk = row + size_t(y / 4) * l.pitch + size_t(x / 4) * fi.blockBytes;
        const uint32_t tx = x & 3, ty = y & 3;
        F4 c;
        if (f == D3DFMT_DXT1) {
            decodeBlockColour(blk, tx, ty, true, &c);
        } else if (f == D3DFMT_DXT3) {
            decodeBlockColour(blk + 8, tx, ty, false, &c);
            const uint32_t i = ty * 4 + tx;
            c.v[3] = un((blk[i / 2] >> (4 * (i & 1))) & 0xF, 4);
        } else {
            decodeBlockColour(blk + 8, tx, ty, false, &c);
            const uint32_t a0 = blk[0], a1 = blk[1];
            uint64_t bits = 0;
            for (int i = 0; i < 6; ++i) bits |= uint64_t(blk[2 + i]) << (8 * i);
            const uint32_t s = (bits >> (3 * (ty * 4 + tx))) & 7;
            uint32_t a;
            if (s == 0) a = a0;
            else if (s == 1) a = a1;
            else if (a0 > a1) a = ((8 - s) * a0 + (s - 1) * a1) / 7;
            else if (s == 6) a = 0;
            else if (s == 7) a = 255;
            else a = ((6 - s) * a0 + (s - 1) * a1) / 5;
            c.v[3] = a / 255.0f;
        }
        return c;
    }
    const uint8_t* p = row + size_t(y) * l.pitch + size_t(x) * (fi.bits / 8);
    switch (f) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8: {
        const uint32_t w = rd32(p);
        return {{un((w >> 16) & 255, 8), un((w >> 8) & 255, 8), un(w & 255, 8),
                 f == D3DFMT_X8R8G8B8 ? 1.0f : un(w >> 24, 8)}};
    }
    case D3DFMT_A8B8G8R8:
    case D3DFMT_X8B8G8R8: {
        const uint32_t w = rd32(p);
        return {{un(w & 255, 8), un((w >> 8) & 255, 8), un((w >> 16) & 255, 8),
                 f == D3DFMT_X8B8G8R8 ? 1.0f : un(w >> 24, 8)}};
    }
    case D3DFMT_R8G8B8: return {{un(p[2], 8), un(p[1], 8), un(p[0], 8), 1.0f}};
    case D3DFMT_A2B10G10R10: {
        const uint32_t w = rd32(p);
        return {{un(w & 1023, 10), un((w >> 10) & 1023, 10), un((w >> 20) & 1023, 10), un(w >> 30, 2)}};
    }
    case D3DFMT_A2R10G10B10: {
        const uint32_t w = rd32(p);
        return {{un((w >> 20) & 1023, 10), un((w >> 10) & 1023, 10), un(w & 1023, 10), un(w >> 30, 2)}};
    }
    case D3DFMT_G16R16: return {{un(rd16(p), 16), un(rd16(p + 2), 16), 1.0f, 1.0f}};
    case D3DFMT_A16B16G16R16:
        return {{un(rd16(p), 16), un(rd16(p + 2), 16), un(rd16(p + 4), 16), un(rd16(p + 6), 16)}};
    case D3DFMT_R5G6B5: {
        const uint16_t w = rd16(p);
        return {{un(w >> 11, 5), un((w >> 5) & 63, 6), un(w & 31, 5), 1.0f}};
    }
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5: {
        const uint16_t w = rd16(p);
        return {{un((w >> 10) & 31, 5), un((w >> 5) & 31, 5), un(w & 31, 5),
                 f == D3DFMT_X1R5G5B5 ? 1.0f : float(w >> 15)}};
    }
    case D3DFMT_A4R4G4B4: {
        const uint16_t w = rd16(p);
        return {{un((w >> 8) & 15, 4), un((w >> 4) & 15, 4), un(w & 15, 4), un(w >> 12, 4)}};
    }
    case D3DFMT_A8: return {{0.0f, 0.0f, 0.0f, un(p[0], 8)}};
    case D3DFMT_L8: return {{un(p[0], 8), un(p[0], 8), un(p[0], 8), 1.0f}};
    case D3DFMT_A8L8: return {{un(p[0], 8), un(p[0], 8), un(p[0], 8), un(p[1], 8)}};
    case D3DFMT_L16: {
        const float l16 = un(rd16(p), 16);
        return {{l16, l16, l16, 1.0f}};
    }
    case D3DFMT_V8U8: return {{sn8(p[0]), sn8(p[1]), 1.0f, 1.0f}};
    case D3DFMT_Q8W8V8U8: return {{sn8(p[0]), sn8(p[1]), sn8(p[2]), sn8(p[3])}};
    case D3DFMT_V16U16: return {{sn16(rd16(p)), sn16(rd16(p + 2)), 1.0f, 1.0f}};
    case D3DFMT_Q16W16V16U16: return {{sn16(rd16(p)), sn16(rd16(p + 2)), sn16(rd16(p + 4)), sn16(rd16(p + 6))}};
    case D3DFMT_R16F: return {{halfToFloat(rd16(p)), 1.0f, 1.0f, 1.0f}};
    case D3DFMT_G16R16F: return {{halfToFloat(rd16(p)), halfToFloat(rd16(p + 2)), 1.0f, 1.0f}};
    case D3DFMT_A16B16G16R16F:
        return {{halfToFloat(rd16(p)), halfToFloat(rd16(p + 2)), halfToFloat(rd16(p + 4)), halfToFloat(rd16(p + 6))}};
    case D3DFMT_R32F: return {{rdF(p), 1.0f, 1.0f, 1.0f}};
    case D3DFMT_G32R32F: return {{rdF(p), rdF(p + 4), 1.0f, 1.0f}};
    case D3DFMT_A32B32G32R32F: return {{rdF(p), rdF(p + 4), rdF(p + 8), rdF(p + 12)}};
    default: return {{0.0f, 0.0f, 0.0f, 1.0f}};
    }
}

bool sampleable(D3DFORMAT f) {
    if (f == D3DFMT_A8R8G8B8 || f == D3DFMT_X8R8G8B8) return true;   // the common ones without the table
    const FormatInfo fi = formatInfo(f);
    return fi.bits && !fi.depth;
}

// The depth a depth source holds at a texel of its first level: a D24S8 or
// D16 texture's depth; with `packed` an 8-bit colour texture's low 24 bits
// (kDepth24); other sampleable formats their red. False for none.
bool depthTexel(const RTexture* dt, uint32_t dx, uint32_t dy, bool packed, float* d) {
    const RLevel& l = dt->level[0];
    const uint8_t* p = l.bits + size_t(dy) * l.pitch;
    if (dt->format == D3DFMT_D24S8) *d = float(double(rd32(p + 4 * size_t(dx)) >> 8) / double(0xFFFFFF));
    else if (dt->format == D3DFMT_D16) *d = float(rd16(p + 2 * size_t(dx))) / 65535.0f;
    else if (packed && (dt->format == D3DFMT_A8R8G8B8 || dt->format == D3DFMT_X8R8G8B8))
        *d = float(double(rd32(p + 4 * size_t(dx)) & 0xFFFFFF) / double(0xFFFFFF));
    else if (dt->format == D3DFMT_A8R8G8B8 || dt->format == D3DFMT_X8R8G8B8) *d = un((rd32(p + 4 * size_t(dx)) >> 16) & 255, 8);
    else if (sampleable(dt->format)) *d = fetch(dt->format, l, dx, dy, 0).v[0];
    else return false;
    return true;
}

// ---- sampling ----

enum Address : uint32_t { WRAP = 1, MIRROR = 2, CLAMP = 3, BORDER = 4, MIRRORONCE = 5 };

// A texel index through the address mode; -1 for the border.
int32_t address(int64_t i, int32_t n, uint32_t mode) {
    switch (mode) {
    case MIRROR: {
        int64_t m = i % (2 * int64_t(n));
        if (m < 0) m += 2 * n;
        return int32_t(m < n ? m : 2 * n - 1 - m);
    }
    case CLAMP: return int32_t(std::clamp<int64_t>(i, 0, n - 1));
    case BORDER: return (i < 0 || i >= n) ? -1 : int32_t(i);
    case MIRRORONCE: {
        const int64_t m = i < 0 ? -1 - i : i;
        return int32_t(std::min<int64_t>(m, n - 1));
    }
    default: {
        int64_t m = i % n;
        if (m < 0) m += n;
        return int32_t(m);
    }
    }
}

struct SamplerView {
    const RTexture* tex = nullptr;
    uint32_t addr[3] = {1, 1, 1};
    F4 border{};
    uint32_t mag = 1, min = 1, mip = 0;
    float bias = 0;
    uint32_t maxLevel = 0;
    bool srgb = false;
};

F4 unpackArgb(uint32_t w) { return {{un((w >> 16) & 255, 8), un((w >> 8) & 255, 8), un(w & 255, 8), un(w >> 24, 8)}}; }

SamplerView samplerView(const RDraw& d, int s) {
    SamplerView v;
    if (s < 0 || !d.textures[s]) return v;
    const RTexture* t = d.textures[s];
    if (!t->levels || !sampleable(t->format)) return v;
    v.tex = t;
    const uint32_t* st = d.ss[s];
    for (int i = 0; i < 3; ++i) v.addr[i] = st[1 + i] >= 1 && st[1 + i] <= 5 ? st[1 + i] : 1;
    v.border = unpackArgb(st[4]);
    v.mag = st[5];
    v.min = st[6];
    v.mip = st[7];
    std::memcpy(&v.bias, &st[8], 4);
    if (!std::isfinite(v.bias)) v.bias = 0;
    v.maxLevel = std::min(st[9], t->levels - 1);
    v.srgb = st[11] != 0;
    return v;
}

F4 texel(const SamplerView& s, const RLevel& l, int32_t x, int32_t y, int32_t z) {
    if (x < 0 || y < 0 || z < 0) return s.border;
    F4 c = fetch(s.tex->format, l, uint32_t(x), uint32_t(y), uint32_t(z));
    if (s.srgb)
        for (int i = 0; i < 3; ++i) c.v[i] = srgbToLinear(unit(c.v[i]));
    return c;
}

void lerp4(F4& a, const F4& b, float t) {
    for (int i = 0; i < 4; ++i) a.v[i] += (b.v[i] - a.v[i]) * t;
}

// An 8-bit channel as the sampler reads it: as stored (fetch's arithmetic)
// and decoded from sRGB (texel's), one table each, made once.
struct FilterTexels {
    float plain[256], decoded[256];
};
const FilterTexels& filterTexels() {
    static const FilterTexels t = [] {
        FilterTexels f;
        constexpr float k = 1.0f / 255.0f;
        for (uint32_t b = 0; b < 256; ++b) {
            f.plain[b] = float(b) * k;
            f.decoded[b] = srgbToLinear(unit(f.plain[b]));
        }
        return f;
    }();
    return t;
}

// The generic sampler's bilinear arithmetic at (u, v) over w x h texels,
// texel (i, j) from at(i, j) (which clamps), for the stages that read their
// textures straight from memory.
template <class At>
F4 clampedBilinear(float u, float v, int32_t w, int32_t h, const At& at) {
    u = std::isfinite(u) ? std::clamp(u, -1e6f, 1e6f) : 0.0f;
    v = std::isfinite(v) ? std::clamp(v, -1e6f, 1e6f) : 0.0f;
    const double x = double(u) * w - 0.5, y = double(v) * h - 0.5;
    const double x0 = std::floor(x), y0 = std::floor(y);
    const float fx = float(x - x0), fy = float(y - y0);
    const int64_t i = int64_t(x0), j = int64_t(y0);
    F4 a = at(i, j), b = at(i, j + 1);
    lerp4(a, at(i + 1, j), fx);
    lerp4(b, at(i + 1, j + 1), fx);
    lerp4(a, b, fy);
    return a;
}

// A level's point or linear filter, each texel from texel(x, y, z) (-1: the border).
template <class Texel>
F4 filterLevel(const RLevel& l, const float* c, bool linear, bool volume, const uint32_t* addr, const Texel& texel) {
    const int32_t w = int32_t(l.width), h = int32_t(l.height), dd = volume ? int32_t(l.depth) : 1;
    if (!linear) {
        const int64_t i = int64_t(std::floor(double(c[0]) * w)), j = int64_t(std::floor(double(c[1]) * h));
        const int64_t k = volume ? int64_t(std::floor(double(c[2]) * dd)) : 0;
        return texel(address(i, w, addr[0]), address(j, h, addr[1]), volume ? address(k, dd, addr[2]) : 0);
    }
    const double x = double(c[0]) * w - 0.5, y = double(c[1]) * h - 0.5;
    const double x0 = std::floor(x), y0 = std::floor(y);
    const float fx = float(x - x0), fy = float(y - y0);
    const int32_t ax0 = address(int64_t(x0), w, addr[0]), ax1 = address(int64_t(x0) + 1, w, addr[0]);
    const int32_t ay0 = address(int64_t(y0), h, addr[1]), ay1 = address(int64_t(y0) + 1, h, addr[1]);
    auto plane = [&](int32_t z) {
        F4 a = texel(ax0, ay0, z), b = texel(ax1, ay0, z);
        F4 p = texel(ax0, ay1, z), q = texel(ax1, ay1, z);
        lerp4(a, b, fx);
        lerp4(p, q, fx);
        lerp4(a, p, fy);
        return a;
    };
    if (!volume) return plane(0);
    const double zz = double(c[2]) * dd - 0.5, z0 = std::floor(zz);
    F4 a = plane(address(int64_t(z0), dd, addr[2]));
    const F4 b = plane(address(int64_t(z0) + 1, dd, addr[2]));
    lerp4(a, b, float(zz - z0));
    return a;
}

// One level: plain and cube faces use u, v; volumes u, v, w. 8-bit colour
// words are read in place through the byte tables (texel()'s values).
F4 sampleLevel(const SamplerView& s, const RLevel& l, const float* c, bool linear, bool volume, const uint32_t* addr) {
    const D3DFORMAT f = s.tex->format;
    if (f == D3DFMT_A8R8G8B8 || f == D3DFMT_X8R8G8B8) {
        const FilterTexels& t = filterTexels();
        const float* rgb = s.srgb ? t.decoded : t.plain;
        const float* alpha = t.plain;
        const bool x8 = f == D3DFMT_X8R8G8B8;
        const uint8_t* bits = l.bits;
        const size_t pitch = l.pitch, slice = l.slicePitch;
        const F4 border = s.border;
        return filterLevel(l, c, linear, volume, addr, [&](int32_t x, int32_t y, int32_t z) -> F4 {
            if (x < 0 || y < 0 || z < 0) return border;
            const uint32_t w = rd32(bits + size_t(z) * slice + size_t(y) * pitch + size_t(x) * 4);
            return {{rgb[(w >> 16) & 255], rgb[(w >> 8) & 255], rgb[w & 255], x8 ? 1.0f : alpha[w >> 24]}};
        });
    }
    return filterLevel(l, c, linear, volume, addr,
                       [&](int32_t x, int32_t y, int32_t z) { return texel(s, l, x, y, z); });
}

// Derivatives of u and v per screen pixel (0 for points and lines).
struct Grad {
    float dudx = 0, dvdx = 0, dudy = 0, dvdy = 0;
};

F4 sample(const SamplerView& s, const float* coord, const Grad& g) {
    if (!s.tex) return {{0.0f, 0.0f, 0.0f, 1.0f}};
    const RTexture& t = *s.tex;
    float c[3] = {coord[0], coord[1], coord[2]};
    uint32_t face = 0;
    uint32_t addr[3] = {s.addr[0], s.addr[1], s.addr[2]};
    const bool volume = t.type == D3DRTYPE_VOLUMETEXTURE;
    if (t.type == D3DRTYPE_CUBETEXTURE) {
        // The major axis picks the face; the others give its coordinates.
        const float x = c[0], y = c[1], z = c[2], ax = std::fabs(x), ay = std::fabs(y), az = std::fabs(z);
        float sc, tc, ma;
        if (ax >= ay && ax >= az) {
            face = x >= 0 ? 0 : 1;
            sc = x >= 0 ? -z : z;
            tc = -y;
            ma = ax;
        } else if (ay >= az) {
            face = y >= 0 ? 2 : 3;
            sc = x;
            tc = y >= 0 ? z : -z;
            ma = ay;
        } else {
            face = z >= 0 ? 4 : 5;
            sc = z >= 0 ? x : -x;
            tc = -y;
            ma = az;
        }
        if (ma == 0 || !std::isfinite(ma)) return {{0.0f, 0.0f, 0.0f, 1.0f}};
        c[0] = 0.5f * (sc / ma + 1.0f);
        c[1] = 0.5f * (tc / ma + 1.0f);
        addr[0] = addr[1] = CLAMP;
    }
    for (float& v : c) v = std::isfinite(v) ? std::clamp(v, -1e6f, 1e6f) : 0.0f;
    const RLevel* levels = t.level + size_t(face) * t.levels;
    const RLevel& base = levels[s.maxLevel];
    // One level and one filter: the level of detail changes nothing.
    if (t.levels == 1 && s.mag == s.min) return sampleLevel(s, base, c, s.mag >= 2, volume, addr);
    const float w0 = float(levels[0].width), h0 = float(levels[0].height);
    const float ux = g.dudx * w0, vx = g.dvdx * h0, uy = g.dudy * w0, vy = g.dvdy * h0;
    const float rx = std::sqrt(ux * ux + vx * vx), ry = std::sqrt(uy * uy + vy * vy);
    const float rho = std::max(rx, ry);
    float lod = rho > 0 && std::isfinite(rho) ? std::log2(rho) + s.bias : -100.0f + s.bias;
    if (!std::isfinite(lod)) lod = 0;
    const bool magnify = lod <= 0.0f;
    const bool linear = (magnify ? s.mag : s.min) >= 2;   // anisotropic filters as linear
    if (s.mip == 0 || t.levels == 1 || magnify) return sampleLevel(s, base, c, linear, volume, addr);
    // The most detailed level allowed is the maximum level's.
    const float level = std::clamp(lod, float(s.maxLevel), float(t.levels - 1));
    if (s.mip == 1) {
        const uint32_t li = std::min(uint32_t(std::floor(level + 0.5f)), t.levels - 1);
        return sampleLevel(s, levels[std::max(li, s.maxLevel)], c, linear, volume, addr);
    }
    const uint32_t l0 = uint32_t(std::floor(level)), l1 = std::min(l0 + 1, t.levels - 1);
    F4 a = sampleLevel(s, levels[l0], c, linear, volume, addr);
    const F4 b = sampleLevel(s, levels[l1], c, linear, volume, addr);
    lerp4(a, b, level - float(l0));
    return a;
}

// The fog table pass's curve at x (ShadeConfig.h): eight keys (time, value).
float fogCurveAt(const float (*k)[4], float x) {
    float t[8], v[8];
    for (int i = 0; i < 8; ++i) t[i] = k[i][0], v[i] = k[i][1];
    if (!(x > 0.0f)) return v[0];
    if (x >= 1.0f)
        for (int i = 0; i < 8; ++i)
            if (t[i] == 1.0f) return v[i];
    int i = 0;
    while (i < 8 && !(x <= t[i])) ++i;
    if (i == 0) return v[0];
    const int j = i < 8 ? i - 1 : 0;
    const float D = t[j + 1] - t[j], s = v[j + 1] - v[j];
    float e = s, d = s;
    if (j > 0 && t[j] - t[j - 1] != 0.0f) e = (v[j + 1] - (v[j - 1] + (1.0f - D / (t[j] - t[j - 1])) * (v[j] - v[j - 1]))) / 2.0f;
    if (t[j + 1] != 1.0f && j + 2 < 8 && t[j + 2] - t[j + 1] != 0.0f)
        d = (D / (t[j + 2] - t[j + 1]) * (v[j + 2] - v[j + 1]) + s) / 2.0f;
    const float q = D != 0.0f ? (x - t[j]) / D : 0.0f;
    const float r = (2.0f * v[j] - 2.0f * v[j + 1] + d + e) * q * q * q + (3.0f * v[j + 1] - 2.0f * e - 3.0f * v[j] - d) * q * q +
                    e * q + v[j];
    return std::isfinite(r) ? std::clamp(r, 0.0f, 1.0f) : 0.0f;
}

// ---- vertices ----

struct Vtx {
    float pos[4];
    float attr[kAttrs];
};

bool readElement(uint8_t type, const uint8_t* p, uint64_t avail, float* o) {
    static const uint8_t kSize[17] = {4, 8, 12, 16, 4, 4, 4, 8, 4, 4, 8, 4, 8, 4, 4, 4, 8};
    if (type > 16 || avail < kSize[type]) return false;
    o[0] = o[1] = o[2] = 0.0f;
    o[3] = 1.0f;
    switch (type) {
    case 0:
    case 1:
    case 2:
    case 3:
        for (int i = 0; i <= type; ++i) o[i] = rdF(p + 4 * i);
        break;
    case 4:   // a colour word: blue, green, red, alpha bytes
        o[0] = un(p[2], 8), o[1] = un(p[1], 8), o[2] = un(p[0], 8), o[3] = un(p[3], 8);
        break;
    case 5:
        for (int i = 0; i < 4; ++i) o[i] = float(p[i]);
        break;
    case 6:
    case 7:
        for (int i = 0; i < (type == 6 ? 2 : 4); ++i) o[i] = float(int16_t(rd16(p + 2 * i)));
        break;
    case 8:
        for (int i = 0; i < 4; ++i) o[i] = un(p[i], 8);
        break;
    case 9:
    case 10:
        for (int i = 0; i < (type == 9 ? 2 : 4); ++i) o[i] = sn16(rd16(p + 2 * i));
        break;
    case 11:
    case 12:
        for (int i = 0; i < (type == 11 ? 2 : 4); ++i) o[i] = un(rd16(p + 2 * i), 16);
        break;
    case 13: {
        const uint32_t w = rd32(p);
        o[0] = float(w & 1023), o[1] = float((w >> 10) & 1023), o[2] = float((w >> 20) & 1023);
        break;
    }
    case 14: {
        const uint32_t w = rd32(p);
        for (int i = 0; i < 3; ++i) {
            int32_t v = int32_t((w >> (10 * i)) & 1023);
            if (v & 512) v -= 1024;
            o[i] = std::max(-1.0f, float(v) / 511.0f);
        }
        break;
    }
    case 15:
    case 16:
        for (int i = 0; i < (type == 15 ? 2 : 4); ++i) o[i] = halfToFloat(rd16(p + 2 * i));
        break;
    }
    return true;
}

void row4(const float* src, float* out) { std::memcpy(out, src, 16); }

void constRow(const ConstSource& c, const float (*regs)[4], uint32_t row, float* out) {
    if (c.kind == 2) row4(c.literal + 4 * row, out);
    else row4(regs[c.reg + row], out);
}

void mulMatrix(float* p, const ConstSource& m, const float (*regs)[4]) {
    float r[4][4];
    for (uint32_t i = 0; i < 4; ++i) constRow(m, regs, i, r[i]);
    float o[4];
    for (int j = 0; j < 4; ++j) o[j] = p[0] * r[0][j] + p[1] * r[1][j] + p[2] * r[2][j] + p[3] * r[3][j];
    std::memcpy(p, o, 16);
}

// The colour fog's amounts at a point P at fog distance d (ShadeConfig.h),
// from the fog block F: f, g and u.
void fogAt(const float (*F)[4], const float* P, float d, uint32_t kind, uint32_t height, float* fOut, float* gOut,
           float* uOut) {
    const float S = F[1][2], k = F[1][3];
    const float x = (d - S) * k, m = std::max(d - S, 0.0f) * k, dk = d * k;
    float f = 0.0f;
    switch (kind) {
    case FOG_LINEAR: f = x; break;
    case FOG_EXP: f = 1.0f - std::exp(-dk); break;
    case FOG_EXP2: f = 1.0f - std::exp(-dk * dk); break;
    case FOG_EXP_FROM_START: f = 1.0f - std::exp(-m); break;
    case FOG_EXP2_FROM_START: f = 1.0f - std::exp(-m * m); break;
    default: break;
    }
    f *= F[0][3];
    // An infinite rate (equal start and end, a density of 0) is no fog.
    const bool rate = std::isfinite(k);
    *fOut = kind == FOG_CURVE_TABLE ? (rate ? 1.0f : 0.0f) : rate && std::isfinite(f) ? std::clamp(f, 0.0f, 1.0f) : 0.0f;
    *uOut = rate && std::isfinite(x) ? std::clamp(x, 0.0f, 1.0f) : 0.0f;
    const float h = (P[1] - F[1][0]) * F[1][1], hp = std::max(h, 0.0f);
    float g = height == 1 ? h : height == 2 ? 1.0f - std::exp(-hp) : height == 3 ? 1.0f - std::exp(-hp * hp) : 0.0f;
    g *= F[2][3];
    *gOut = std::isfinite(F[1][1]) && std::isfinite(h) && std::isfinite(g) ? std::clamp(g, 0.0f, 1.0f) : 0.0f;
}

class Fetcher {
public:
    explicit Fetcher(const RDraw& d) : mD(d) {
        const VertexProgram& vs = *d.vs;
        const VertexInput* in[7] = {&vs.position, &vs.color, &vs.tex0, &vs.tex1, &vs.normal, &vs.sprite, &vs.swingWeight};
        for (int k = 0; k < 7; ++k) {
            mElem[k][0] = mElem[k][1] = -1;
            if (!in[k]->present) continue;
            for (uint32_t e = 0; e < d.elementCount; ++e) {
                const VertexElement& x = d.elements[e];
                if (x.Usage == in[k]->usage && x.UsageIndex == in[k]->index) mElem[k][0] = int(e);
                if (in[k]->next && x.Usage == in[k]->usage2 && x.UsageIndex == in[k]->index2) mElem[k][1] = int(e);
            }
        }
        const uint32_t f0 = d.streams[0].freq;
        mInstances = (f0 & D3DSTREAMSOURCE_INDEXEDDATA) ? std::clamp<uint32_t>(f0 & 0x3FFFFFFF, 1, kMaxInstances) : 1;
    }
    uint32_t instances() const { return mInstances; }

    // False when the vertex reads outside its buffer or its position is not finite.
    bool vertex(int64_t index, uint32_t instance, Vtx* v) const {
        const VertexProgram& vs = *mD.vs;
        const VertexInput* in[7] = {&vs.position, &vs.color, &vs.tex0, &vs.tex1, &vs.normal, nullptr, &vs.swingWeight};
        // Row 5 holds the swing weights (the sprite input is read apart).
        float val[6][4] = {{0, 0, 0, 1}, {1, 1, 1, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}};
        for (int k = 0; k < 7; ++k) {
            if (k == 5 || mElem[k][0] < 0) continue;
            // Two registers side by side; an undeclared element reads as (0, 0, 0, 1).
            float o[8] = {0, 0, 0, 1, 0, 0, 0, 1};
            for (int r = 0; r < 2; ++r) {
                if (mElem[k][r] < 0) continue;
                const VertexElement& e = mD.elements[mElem[k][r]];
                const RStream& s = mD.streams[e.Stream];
                if (!s.data) return false;
                int64_t item = index;
                if (s.freq & D3DSTREAMSOURCE_INSTANCEDATA) item = instance / std::max<uint32_t>(1, s.freq & 0x3FFFFFFF);
                if (item < 0) return false;
                const uint64_t at = uint64_t(s.offset) + uint64_t(item) * s.stride + e.Offset;
                if (at >= s.size) return false;
                if (!readElement(e.Type, s.data + at, s.size - at, o + 4 * r)) return false;
            }
            // Components beyond the ones the program reads keep their defaults.
            for (int i = 0; i < in[k]->components; ++i) val[k == 6 ? 5 : k][i] = o[in[k]->first + i];
        }
        if (mElem[5][0] >= 0 && !spriteCorner(index, instance, val[0], val[2], val[1])) return false;
        if (vs.vtfSampler >= 0) fetchPosition(index, val[0]);
        float* p = v->pos;
        std::memcpy(p, val[0], 16);
        if (vs.world.kind) {
            const float q[4] = {p[0], p[1], p[2], 1.0f};
            for (uint32_t r = 0; r < 3; ++r) {
                float c[4];
                constRow(vs.world, mD.vsConst, r, c);
                p[r] = c[0] * q[0] + c[1] * q[1] + c[2] * q[2] + c[3] * q[3];
            }
            p[3] = 1.0f;
        }
        if (vs.waves.kind) waves(p, val[4]);
        if (vs.swing) swingVertex(val[5], p);
        float root[3] = {0.0f, 0.0f, 0.0f};
        if (vs.grass) grassVertex(val, p, root);
        if (vs.painted) paintedVertex(val, p, root);
        if (vs.pointMapTexel.kind) val[2][2] = pointMapTexel(root);
        const float world[4] = {p[0], p[1], p[2], 1.0f};
        if (vs.screen.kind) {
            float c[4];
            constRow(vs.screen, mD.vsConst, 0, c);
            p[0] = 2.0f * p[0] * c[0] + c[2] - 1.0f;
            p[1] = 2.0f * p[1] * c[1] + c[3] + 1.0f;
            p[3] = 1.0f;
        }
        if (vs.skySprite) skySprite(val, p);
        else {
            if (vs.matrix[0].kind) mulMatrix(p, vs.matrix[0], mD.vsConst);
            if (vs.matrix[1].kind) mulMatrix(p, vs.matrix[1], mD.vsConst);
        }
        if (vs.paraboloid.kind) paraboloidWarp(p);
        if (vs.grass) {
            const float* F = mD.vsConst[vs.grassConst + 71];
            val[1][3] = unit(F[0] + F[1] * p[3]);
        }
        if (vs.painted) {
            const float* F = mD.vsConst[vs.paintedConst + 70];
            val[1][3] = unit(F[0] + F[1] * p[3]);
        }
        if (vs.options & kColorArgb) std::swap(val[1][0], val[1][2]);
        if (vs.options & kColorSrgb)
            for (int i = 0; i < 3; ++i) val[1][i] = srgbToLinear(unit(val[1][i]));
        std::memcpy(v->attr, val[1], 16);
        std::memcpy(v->attr + 4, val[2], 16);
        if (vs.options & kWorldAttrs) {
            std::memcpy(v->attr + 8, world, 16);
            std::memcpy(v->attr + 12, val[4], 16);
        } else if (vs.options & kTex1Position) {
            std::memcpy(v->attr + 8, val[0], 16);
        } else {
            std::memcpy(v->attr + 8, val[3], 16);
        }
        for (int t = 0; t < 2; ++t)
            if (vs.texTransform[t].kind) {
                float so[4];
                constRow(vs.texTransform[t], mD.vsConst, 0, so);
                float* tc = v->attr + 4 + 4 * t;
                tc[0] = tc[0] * so[0] + so[2];
                tc[1] = tc[1] * so[1] + so[3];
            }
        if (vs.fog) fogAmounts(world, v->attr);
        if (vs.tex0Viewport.kind) {
            float c[4];
            constRow(vs.tex0Viewport, mD.vsConst, 0, c);
            float* tc = v->attr + 4;
            tc[0] = (tc[0] + c[0]) * c[2];
            tc[1] = (tc[1] + c[1]) * c[3];
        }
        if (vs.options & kHalfPixel) {
            // Half a pixel up and left, as a program for this platform does.
            const float w = p[3];
            if (mD.viewport.Width) p[0] -= w / float(mD.viewport.Width);
            if (mD.viewport.Height) p[1] += w / float(mD.viewport.Height);
        }
        for (int i = 0; i < 4; ++i)
            if (!std::isfinite(p[i])) return false;
        return true;
    }

    // The vertex index of the draw's i-th vertex, or false.
    bool indexOf(uint64_t i, int64_t* out) const {
        if (!mD.indexSize) {
            *out = int64_t(mD.first) + int64_t(i);
            return true;
        }
        const uint64_t at = (uint64_t(mD.first) + i) * mD.indexSize;
        if (at + mD.indexSize > mD.indexBytes) return false;
        *out = mD.baseVertex + (mD.indexSize == 4 ? int64_t(rd32(mD.indices + at)) : int64_t(rd16(mD.indices + at)));
        return true;
    }

private:
    // The grass role (ShadeConfig.h): the blade vertex in the world in p,
    // its colour, texture coordinate and normal in val[1], val[2], val[4].
    // The texel of the point map a blade's root R was drawn into
    // (POINT_MAP_TEXEL, ShadeConfig.h), as the raster places a point.
    float pointMapTexel(const float* R) const {
        const float(*C)[4] = mD.vsConst + mD.vs->pointMapTexel.reg;
        const float(*M)[4] = C + 2;
        double q[4];
        for (int c = 0; c < 4; ++c)
            q[c] = double(R[0]) * M[0][c] + double(R[1]) * M[1][c] + double(R[2]) * M[2][c] + double(M[3][c]);
        if (!(q[3] > 0.0) || !std::isfinite(q[0] / q[3]) || !std::isfinite(q[1] / q[3])) return -1.0f;
        const double hx = C[1][0], hy = C[1][1];
        const double i = std::floor(hx * (1.0 + q[0] / q[3] - C[0][1]));
        const double j = std::floor(hy * (1.0 - q[1] / q[3] - C[0][2]));
        if (!(i >= 0.0 && i < 2.0 * hx && j >= 0.0 && j < 2.0 * hy)) return -1.0f;
        return float(j * 2.0 * hx + i);
    }
    void grassVertex(float (*val)[4], float* p, float* R) const {
        const uint32_t opt = mD.vs->grass - 1;
        const float(*C)[4] = mD.vsConst + mD.vs->grassConst;
        uint32_t k, v;
        if (opt & kGrassCompressed) {
            for (int i = 0; i < 3; ++i) {
                const float q = float(uint16_t(int16_t(p[i]))) / 65535.0f;
                R[i] = C[1][i] + q * C[0][i];
            }
            const uint32_t w = uint16_t(int16_t(p[3]));
            k = w & 0xFF, v = (w >> 8) & 1;
        } else {
            for (int i = 0; i < 3; ++i) R[i] = p[i];
            k = uint32_t(std::max(0.0f, val[4][0])) & 0xFF, v = uint32_t(std::max(0.0f, val[4][1])) & 1;
        }
        if (opt & kGrassRoot) {
            for (int c = 0; c < 3; ++c) p[c] = R[c], val[1][c] = 1.0f;
            p[3] = 1.0f;
            return;
        }
        const bool blades = (opt & kGrassBlades) != 0;
        float O[3], s, h;
        if (blades) {
            const uint32_t i = 8 * v + (k < 8 ? k : 7);
            for (int c = 0; c < 3; ++c) O[c] = C[2 + i][c], val[4][c] = C[18 + i][c];
            s = C[2 + i][3];
            val[2][0] = C[50 + i][0], val[2][1] = C[50 + i][1];
            h = float((k < 8 ? k : 7) / 2) / 3.0f;
        } else {
            const uint32_t c4 = k < 4 ? k : 3;
            for (int c = 0; c < 3; ++c) O[c] = C[3 + c4][c];
            s = C[3 + c4][3];
            val[4][0] = 0.0f, val[4][1] = 0.0f, val[4][2] = -1.0f;
            val[2][0] = 1.0f - float(c4 & 1), val[2][1] = 1.0f - float(c4 / 2);
            h = float(c4 / 2);
        }
        val[4][3] = 0.0f;
        auto dot3 = [](const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
        // Where a capsule from c along D comes nearest to R.
        auto nearest = [&](const float* c, const float* D, float* e) {
            const float dd = dot3(D, D);
            const float rc[3] = {R[0] - c[0], R[1] - c[1], R[2] - c[2]};
            const float u = dd > 0.0f ? unit(dot3(rc, D) / dd) : 0.0f;
            for (int i = 0; i < 3; ++i) e[i] = R[i] - (c[i] + u * D[i]);
            return u;
        };
        // Marks.
        float calm = 1.0f, tint = 1.0f;
        const uint32_t points = uint32_t(std::max(0.0f, C[98][1])), marks = std::min(8u, uint32_t(std::max(0.0f, C[98][2])));
        for (uint32_t i = 0; i < marks; ++i) {
            const float* S0 = C[107 + i];
            const float* S1 = C[115 + i];
            float e[3], r;
            if (i < points) {
                for (int c = 0; c < 3; ++c) e[c] = R[c] - S0[c];
                r = S0[3];
            } else {
                const float u = nearest(S0, S1, e);
                r = S0[3] + u * S1[3];
            }
            if (!(r > 0.0f)) continue;
            const float f = unit(1.0f - std::sqrt(dot3(e, e)) / r);
            const float* W = C[99 + i];
            O[1] *= 1.0f - W[0] * f;
            O[0] *= 1.0f + W[0] * f, O[2] *= 1.0f + W[0] * f;
            calm *= 1.0f - W[1] * f;
            tint *= 1.0f - W[2] * f * 0.5f;
        }
        // Winds.
        float sum[3];
        windSum(C + 73, R, sum);
        if (opt & kGrassGlobalWind) {
            const float b = C[66][3];
            const float fx = C[0][0] > 0.0f ? unit((R[0] - (C[1][0] - C[0][0])) / (2.0f * C[0][0])) : 0.5f;
            const float fz = C[0][2] > 0.0f ? unit((R[2] - (C[1][2] - C[0][2])) / (2.0f * C[0][2])) : 0.5f;
            const float wgt[4] = {(1 - fx) * (1 - fz), fx * (1 - fz), (1 - fx) * fz, fx * fz};
            for (int j = 0; j < 4; ++j)
                for (int c = 0; c < 3; c += 2) sum[c] += wgt[j] * (C[123 + j][c] + b * (C[127 + j][c] - C[123 + j][c]));
        }
        const float sway = C[66][0] / 100.0f * s * calm;
        if ((opt & kGrassSwing) && !blades) {
            // A billboard leans in its own plane, along its bottom edge.
            const float* E = C[2];
            const float along = sum[0] * E[0] + sum[2] * E[2];
            p[0] = R[0] + O[0] + sway * along * E[0];
            p[1] = R[1] + O[1] + sway * along * E[1];
            p[2] = R[2] + O[2] + sway * along * E[2];
            p[3] = 1.0f;
            for (int c = 0; c < 3; ++c) val[1][c] = (C[68][c] + C[69][c] * h) * tint;
            return;
        }
        p[0] = R[0] + O[0] + sway * sum[0];
        p[1] = R[1] + O[1];
        p[2] = R[2] + O[2] + sway * sum[2];
        p[3] = 1.0f;
        for (int c = 0; c < 3; ++c) val[1][c] = (C[68][c] + C[69][c] * h) * tint;
    }
    // The grass-wind block's sum at R (the grass role's formulas): W the
    // block's first row (counts), then amplitudes, first and second shapes.
    static void windSum(const float (*W)[4], const float* R, float* sum) {
        auto dot3 = [](const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
        sum[0] = sum[1] = sum[2] = 0.0f;
        const uint32_t dirs = uint32_t(std::max(0.0f, W[0][0])), winds = std::min(8u, uint32_t(std::max(0.0f, W[0][2])));
        for (uint32_t i = 0; i < winds; ++i) {
            const float a = W[1 + i][0], kf = W[1 + i][1], t0 = W[1 + i][2];
            const float* S0 = W[9 + i];
            const float* S1 = W[17 + i];
            if (i < dirs) {
                const float t = kf * dot3(R, S0) + t0;
                sum[0] += a * std::sin(t), sum[1] += a * std::cos(t), sum[2] += a * std::sin(t);
                continue;
            }
            const bool point = i < uint32_t(std::max(0.0f, W[0][1]));
            float e[3], att, n[3];
            if (point) {
                for (int c = 0; c < 3; ++c) e[c] = R[c] - S0[c];
                att = S0[3];
            } else {
                const float dd = dot3(S1, S1);
                const float rc[3] = {R[0] - S0[0], R[1] - S0[1], R[2] - S0[2]};
                const float u = dd > 0.0f ? unit(dot3(rc, S1) / dd) : 0.0f;
                for (int c = 0; c < 3; ++c) e[c] = R[c] - (S0[c] + u * S1[c]);
                att = S0[3] + u * S1[3];
            }
            const float r = std::sqrt(dot3(e, e));
            for (int c = 0; c < 3; ++c) n[c] = point ? (r > 0.0f ? e[c] / r : 0.0f) : e[c];
            const float F = att > 0.0f ? unit(1.0f - r / att) : 0.0f, t = kf * r + t0, F2 = F * F;
            sum[0] += a * F * (n[0] + F2 * (std::sin(t) - n[0]));
            sum[1] += a * F * (n[1] + F2 * (std::cos(t) - n[1]));
            sum[2] += a * F * (n[2] + F2 * (std::sin(t) - n[2]));
        }
    }
    // The painted grass role (ShadeConfig.h): the blade vertex in the world
    // in p from its bytes in p and val[4]; colour, texture coordinate and
    // normal in val[1], val[2], val[4].
    void paintedVertex(float (*val)[4], float* p, float* R) const {
        const uint32_t opt = mD.vs->painted - 1;
        const float(*C)[4] = mD.vsConst + mD.vs->paintedConst;
        auto byte = [](float f) { return std::isfinite(f) ? uint32_t(std::clamp(f, 0.0f, 255.0f)) : 0u; };
        const uint32_t b3 = byte(p[3]), b4 = byte(val[4][0]), b5 = byte(val[4][1]), b6 = byte(val[4][2]),
                       b7 = byte(val[4][3]);
        for (int c = 0; c < 3; ++c) R[c] = C[1][c] + C[0][c] * float(byte(p[c])) / 255.0f;
        if (opt & kPaintedRoot) {
            for (int c = 0; c < 3; ++c) p[c] = R[c], val[1][c] = 1.0f;
            p[3] = 1.0f;
            return;
        }
        const uint32_t k = (b3 >> 4) & 7, v = b3 >> 7, i = 8 * v + k, h = k / 2;
        const float scale = float(b6) / 255.0f, q = h ? float(b7) / (85.0f * float(h)) : 1.0f;
        const float a = float(b4) * 6.2831853f / 256.0f, ca = std::cos(a), sa = std::sin(a);
        const float O[3] = {C[2 + i][0] * scale, C[2 + i][1] * scale * q, C[2 + i][2] * scale};
        const float* N = C[18 + i];
        val[4][0] = N[0] * ca + N[2] * sa, val[4][1] = N[1], val[4][2] = N[2] * ca - N[0] * sa, val[4][3] = 0.0f;
        val[2][0] = C[50 + i][0], val[2][1] = C[50 + i][1];
        float sum[3];
        windSum(C + 72, R, sum);
        const float sway = C[2 + i][3] * q;
        p[0] = R[0] + O[0] * ca + O[2] * sa + sway * sum[0];
        p[1] = R[1] + O[1];
        p[2] = R[2] + O[2] * ca - O[0] * sa + sway * sum[2];
        p[3] = 1.0f;
        for (int c = 0; c < 3; ++c) val[1][c] = (C[67][c] + C[68][c] * float(h) / 3.0f) * float(b5) / 255.0f;
    }
    // The swing option (ShadeConfig.h): the world position swayed by the
    // grass winds, by the vertex's swing weights.
    void swingVertex(const float* weight, float* P) const {
        const float(*C)[4] = mD.vsConst + mD.vs->swingConst;
        float sum[3];
        windSum(C + 4, P, sum);
        const uint32_t records = ((mD.vs->swing - 1) & kSwingTwo) ? 2 : 1;
        float d[3] = {0.0f, 0.0f, 0.0f};
        for (uint32_t j = 0; j < records; ++j) {
            const float s = std::isfinite(weight[j]) ? weight[j] : 0.0f;
            const float* A = C[2 * j];
            const float* B = C[2 * j + 1];
            for (int c = 0; c < 3; ++c) d[c] += s * A[c] * sum[c] + s * s * B[c];
        }
        for (int c = 0; c < 3; ++c) P[c] += d[c];
    }
    // The waves option (ShadeConfig.h): the world position's height and the normal.
    void waves(float* P, float* normal) const {
        const VertexProgram& vs = *mD.vs;
        float B[kWaveRows][4];
        for (uint32_t r = 0; r < kWaveRows; ++r) constRow(vs.waves, mD.vsConst, r, B[r]);
        float o[3] = {0.0f, 0.0f, 0.0f};
        if (vs.world.kind)
            for (uint32_t r = 0; r < 3; ++r) {
                float c[4];
                constRow(vs.world, mD.vsConst, r, c);
                o[r] = c[3];
            }
        const float qx = P[0] - o[0], qz = P[2] - o[2];
        float y = 0.0f, nx = 0.0f, nz = 0.0f;
        for (int i = 0; i < 4; ++i) {
            const float e = B[6][i] * (B[0][i] * qx + B[1][i] * qz) + B[5][i];
            const float dy = B[4][i] * std::sin(e), slope = B[4][i] * B[6][i] * std::cos(e);
            if (!std::isfinite(dy) || !std::isfinite(slope)) continue;
            y += dy;
            nx -= slope * B[0][i];
            nz -= slope * B[1][i];
        }
        P[1] += y;
        const float n = std::sqrt(nx * nx + 1.0f + nz * nz);
        normal[0] = nx / n, normal[1] = 1.0f / n, normal[2] = nz / n, normal[3] = 0.0f;
    }
    // The fog option (ShadeConfig.h): f, g and u into attr[7], [11] and [15].
    void fogAmounts(const float* P, float* attr) const {
        const VertexProgram& vs = *mD.vs;
        const float(*F)[4] = mD.vsConst + vs.fogConst;
        const uint32_t kind = vs.fogValue & 0xF, height = (vs.fogValue >> 4) & 0xF;
        float d;
        if ((vs.fogValue & kFogRange) || kind == FOG_SKY || kind == FOG_SCATTER) {
            const float dx = P[0] - F[11][0], dy = P[1] - F[11][1], dz = P[2] - F[11][2];
            d = std::sqrt(dx * dx + dy * dy + dz * dz);
        } else {
            d = std::fabs(P[0] * F[4][2] + P[1] * F[5][2] + P[2] * F[6][2] + F[7][2]);
        }
        if (kind == FOG_SCATTER) {
            static constexpr int kLane[3] = {7, 11, 15};
            for (int n = 0; n < 3; ++n) {
                const float a = 1.0f - std::exp(F[0][n] * d);
                attr[kLane[n]] = std::isfinite(a) ? std::clamp(a, 0.0f, 1.0f) : 0.0f;
            }
            return;
        }
        if (kind == FOG_SKY) {
            // The sky's aerial perspective: one amount a channel.
            static constexpr int kLane[3] = {7, 11, 15};
            const float m = d * 0.01f;
            for (int n = 0; n < 3; ++n) {
                const float a = 1.0f - std::exp(-F[2][n] * m);
                attr[kLane[n]] = std::isfinite(a) ? std::clamp(a, 0.0f, 1.0f) : 0.0f;
            }
            return;
        }
        fogAt(F, P, d, kind, height, &attr[7], &attr[11], &attr[15]);
    }
    void fetchPosition(int64_t index, float* pos) const {
        const RSurface& t = mD.vertexTextures[mD.vs->vtfSampler];
        if (!t.bits || t.format != D3DFMT_A32B32G32R32F || !t.width || index < 0 ||
            uint64_t(index) >= uint64_t(t.width) * t.height)
            return;
        const uint8_t* q = t.bits + size_t(uint64_t(index) / t.width) * t.pitch + size_t(uint64_t(index) % t.width) * 16;
        for (int i = 0; i < 3; ++i) std::memcpy(pos + i, q + 4 * i, 4);
    }
    // The paraboloid warp (ShadeConfig.h): p holds the view-space position.
    void paraboloidWarp(float* p) const {
        const VertexProgram& vs = *mD.vs;
        float c[4];
        constRow(vs.paraboloid, mD.vsConst, 0, c);
        const float L = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
        const float nz = L > 0.0f ? p[2] / L : -1.0f;
        if (!(L > 0.0f) || !std::isfinite(L) || !(nz >= 0.0f)) {
            p[0] = p[1] = 0.0f, p[2] = -1.0f, p[3] = 1.0f;
            return;
        }
        const float k = 1.0f / (L * (1.0f + nz));
        p[0] *= k, p[1] *= k;
        p[2] = c[0] + c[1] / L;
        p[3] = 1.0f;
    }
    // The sky's sprites (ShadeConfig.h): the clip position in p, the colour
    // and texture coordinate 0 in val[1] and val[2].
    void skySprite(float (*val)[4], float* p) const {
        const VertexProgram& vs = *mD.vs;
        const float(*B)[4] = mD.vsConst + vs.skySpriteConst;
        const float* t = val[2];
        if (vs.skySprite - 1 == SKY_STAR) {
            const float q[4] = {p[0], p[1], p[2], 0.0f};
            for (int j = 0; j < 4; ++j) p[j] = q[0] * B[0][j] + q[1] * B[1][j] + q[2] * B[2][j];
            p[0] += t[0] * B[4][0] * p[3];
            p[1] += t[1] * B[4][1] * p[3];
            const float f0 = B[5][0] + 7.0f * (q[0] + 2.0f * q[1] + 3.0f * q[2]), f = f0 - std::floor(f0);
            const float k = B[4][2] * (1.0f - B[4][3] * f);
            for (int i = 0; i < 3; ++i) val[1][i] *= k;
            val[2][0] = (t[0] + 1.0f) * 0.5f;
            val[2][1] = (1.0f - t[1]) * 0.5f;
        } else {
            mulMatrix(p, vs.matrix[0], mD.vsConst);
            float R[4] = {B[5][0], B[5][1], B[5][2], 0.0f}, U[4] = {B[6][0], B[6][1], B[6][2], 0.0f};
            mulMatrix(R, vs.matrix[0], mD.vsConst);
            mulMatrix(U, vs.matrix[0], mD.vsConst);
            const float a = B[8][0] * p[3], x = 2.0f * t[0] - 1.0f, y = 1.0f - 2.0f * t[1];
            for (int j = 0; j < 4; ++j) p[j] += a * (x * R[j] + y * U[j]);
            const float* colour = vs.skySprite - 1 == SKY_SUN ? B[4] : B[8] + 1;
            for (int i = 0; i < 3; ++i) val[1][i] = colour[i];
        }
        val[1][3] = 1.0f;
        p[2] = 0.99999f * p[3];
    }
    // The sprite role: the centre in `pos` moved to the vertex's corner.
    bool spriteCorner(int64_t index, uint32_t instance, float* pos, float* tex, float* colour) const {
        const VertexElement& e = mD.elements[mElem[5][0]];
        const RStream& s = mD.streams[e.Stream];
        int64_t item = index;
        if (s.freq & D3DSTREAMSOURCE_INSTANCEDATA) item = instance / std::max<uint32_t>(1, s.freq & 0x3FFFFFFF);
        if (!s.data || item < 0) return false;
        const uint64_t at = uint64_t(s.offset) + uint64_t(item) * s.stride + e.Offset;
        const uint32_t form = mD.vs->spriteForm;
        const uint32_t need = form == SPRITE_CLOUD ? 20 : form == SPRITE_STRIP ? 16 : form == SPRITE_PARTICLE ? 12 : 8;
        if (at >= s.size || s.size - at < need) return false;
        const uint8_t* b = s.data + at;
        if (mD.vs->spriteForm == SPRITE_SIDE) {
            const float side = float(int16_t(rd16(b))) / 16.0f;
            const float dx = float(b[4]) / 127.5f - 1.0f, dy = float(b[5]) / 127.5f - 1.0f;
            pos[0] += -dy * side, pos[1] += dx * side;
            return true;
        }
        if (form == SPRITE_CLOUD_WORLD) {
            tex[0] = float(rd16(b + 4)), tex[1] = float(rd16(b + 6));
            colour[0] = colour[1] = colour[2] = 1.0f;
            colour[3] = float(rd16(b)) / 65535.0f;
            return true;
        }
        if (form == SPRITE_CLOUD) {
            float h;
            std::memcpy(&h, b, 4);
            const float scale = float(int16_t(rd16(b + 10))) / 256.0f;
            const float w = float(int16_t(rd16(b + 16))) / 256.0f * h;
            float right[4], up[4];
            constRow(mD.vs->spriteAxes, mD.vsConst, 0, right);
            constRow(mD.vs->spriteAxes, mD.vsConst, 1, up);
            for (int i = 0; i < 3; ++i)
                pos[i] += float(int16_t(rd16(b + 4 + 2 * i))) * scale + w * right[i] + h * up[i];
            tex[0] = float(rd16(b + 12)), tex[1] = float(rd16(b + 14));
            colour[0] = colour[1] = colour[2] = 1.0f;
            colour[3] = float(int16_t(rd16(b + 18))) / 32767.0f;
            return std::isfinite(h);
        }
        if (form == SPRITE_RIBBON || form == SPRITE_STRIP) {
            // A strip vertex keeps its half width and the sign of its side apart.
            const uint8_t* d = form == SPRITE_STRIP ? b + 8 : b + 4;
            float side = float(int16_t(rd16(b))) / 16.0f;
            if (form == SPRITE_STRIP) {
                float sign;
                std::memcpy(&sign, b + 12, 4);
                side = sign / 16.0f * float(int32_t(int16_t(rd16(b + 2))) + 32768);
                if (!std::isfinite(side)) return false;
                tex[0] = float(int16_t(rd16(b + 4))), tex[1] = float(int16_t(rd16(b + 6)));
            }
            const float dir[3] = {float(d[0]) / 127.5f - 1.0f, float(d[1]) / 127.5f - 1.0f,
                                  float(d[2]) / 127.5f - 1.0f};
            float right[4], up[4];
            constRow(mD.vs->spriteAxes, mD.vsConst, 0, right);
            constRow(mD.vs->spriteAxes, mD.vsConst, 1, up);
            const float view[3] = {right[1] * up[2] - right[2] * up[1], right[2] * up[0] - right[0] * up[2],
                                   right[0] * up[1] - right[1] * up[0]};
            float n[3] = {dir[1] * view[2] - dir[2] * view[1], dir[2] * view[0] - dir[0] * view[2],
                          dir[0] * view[1] - dir[1] * view[0]};
            const float l = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            // Seen end on, the ribbon has no side: both vertices stay on the path.
            if (!(l > 1e-6f)) return true;
            for (int i = 0; i < 3; ++i) pos[i] += n[i] / l * side;
            return true;
        }
        float x, y;
        int32_t roll;
        if (mD.vs->spriteForm == SPRITE_PARTICLE) {
            const float size = float(int32_t(rd16(b)) - 32768) / 256.0f;
            roll = (int32_t(rd16(b + 6)) - 32768) & 0xFFF;
            const float cx = float(int16_t(rd16(b + 8))) / 65534.0f, cy = float(int16_t(rd16(b + 10))) / 65534.0f;
            x = cx * size, y = cy * size;
            tex[0] = cx + 0.5f, tex[1] = 0.5f - cy;
        } else if (mD.vs->spriteForm == SPRITE_BYTES) {
            const float size = float(int32_t(int16_t(rd16(b))) + 32768) / 256.0f;
            roll = (int32_t(int16_t(rd16(b + 2))) + 32768) & 0xFFF;
            x = float(int32_t(b[4]) - 128) * 4.0f * size;
            y = float(int32_t(b[5]) - 128) * 4.0f * size;
        } else {
            roll = int16_t(rd16(b));
            x = float(int16_t(rd16(b + 2)));
            y = float(int16_t(rd16(b + 4)));
        }
        constexpr double kCodeAngle = 6.283185307179586 / 4096.0;
        const float c = float(std::cos(double(roll) * kCodeAngle)), sn = float(std::sin(double(roll) * kCodeAngle));
        const float tx = x * c - y * sn, ty = x * sn + y * c;
        float right[4], up[4];
        constRow(mD.vs->spriteAxes, mD.vsConst, 0, right);
        constRow(mD.vs->spriteAxes, mD.vsConst, 1, up);
        for (int i = 0; i < 3; ++i) pos[i] += tx * right[i] + ty * up[i];
        return true;
    }

    const RDraw& mD;
    int mElem[7][2];
    uint32_t mInstances = 1;
};

// ---- clipping ----

struct Clip {
    float p[4];
    float a[kAttrs];
};

Clip lerpClip(const Clip& a, const Clip& b, float t) {
    Clip r;
    for (int i = 0; i < 4; ++i) r.p[i] = a.p[i] + (b.p[i] - a.p[i]) * t;
    for (uint32_t i = 0; i < kAttrs; ++i) r.a[i] = a.a[i] + (b.a[i] - a.a[i]) * t;
    return r;
}

// Planes as distances that must not be negative: near z >= 0, far z <= w,
// and the guard band in x and y.
struct Planes {
    float gx, gy;
    float dist(const Clip& c, int k) const {
        switch (k) {
        case 0: return c.p[2];
        case 1: return c.p[3] - c.p[2];
        case 2: return gx * c.p[3] - c.p[0];
        case 3: return gx * c.p[3] + c.p[0];
        case 4: return gy * c.p[3] - c.p[1];
        case 5: return gy * c.p[3] + c.p[1];
        default: return c.p[3] - 1e-6f;
        }
    }
};
constexpr int kPlanes = 7;

uint32_t clipPolygon(const Planes& pl, Clip* in, uint32_t n, Clip* scratch) {
    Clip* src = in;
    Clip* dst = scratch;
    for (int k = 0; k < kPlanes && n; ++k) {
        uint32_t m = 0;
        bool allIn = true;
        for (uint32_t i = 0; i < n; ++i)
            if (pl.dist(src[i], k) < 0) allIn = false;
        if (allIn) continue;
        for (uint32_t i = 0; i < n; ++i) {
            const Clip& a = src[i];
            const Clip& b = src[(i + 1) % n];
            const float da = pl.dist(a, k), db = pl.dist(b, k);
            if (da >= 0) dst[m++] = a;
            if ((da >= 0) != (db >= 0)) dst[m++] = lerpClip(a, b, da / (da - db));
        }
        std::swap(src, dst);
        n = m;
    }
    if (src != in) std::copy(src, src + n, in);
    return n;
}

// ---- set-up primitives ----

struct SVtx {
    double x, y;      // screen
    float z, q;       // screen depth, 1 / w
    float a[kAttrs];  // attributes / w
};

struct Tri {
    int64_t x[3], y[3];
    int64_t area;
    bool ccw;
    int32_t minX, minY, maxX, maxY;
    float z[3], q[3], a[3][kAttrs];
    float bias;
};

struct Pix {   // one point or one pixel of a line
    int32_t x, y;
    float z;
    float a[kAttrs];
    bool ccw;
};

struct Line {
    SVtx v[2];
    bool ccw;
};

struct Prim {
    uint8_t kind;   // 0 triangle, 1 line, 2 point
    uint32_t index;
};

SVtx project(const Clip& c, const Viewport& vp) {
    SVtx s;
    const float q = 1.0f / c.p[3];
    s.x = double(vp.X) + (double(c.p[0]) * q + 1.0) * 0.5 * vp.Width;
    s.y = double(vp.Y) + (1.0 - double(c.p[1]) * q) * 0.5 * vp.Height;
    s.z = vp.MinZ + c.p[2] * q * (vp.MaxZ - vp.MinZ);
    s.q = q;
    for (uint32_t i = 0; i < kAttrs; ++i) s.a[i] = c.a[i] * q;
    return s;
}

int64_t snap(double v) { return int64_t(std::floor(v * kSub + 0.5)); }

// Inside the guard band a corner is well within this; outside it (a value
// that overflowed on the way) its primitive is dropped.
bool sane(const SVtx& s) { return std::fabs(s.x) < 1e6 && std::fabs(s.y) < 1e6; }

// How a draw's triangles are drawn 8 pixels at a time in float, chosen
// once per draw (planGroups); `on` false leaves them to the pixel loop.
struct GroupPlan {
    bool on = false;
    uint32_t base = 0;
    bool texColour = false, linear = false, x8 = false;
    const uint8_t* bits = nullptr;
    uint32_t pitch = 0;
    int32_t tw = 0, th = 0;
    const float* texColourOf = nullptr;   // 256 entries: a texel byte's sRGB-read colour; null: plain
    float psConst[4] = {};
    std::vector<float> lookup;            // red, green, blue, alpha of each entry of the lookup row
    float lookupScale = 0;                // entries - 1
    int32_t lookupLast = 0;
    bool scale = false, mode = false;
    bool cloud = false;   // the cloud light (the context's block) on the texel
    float sc[4] = {}, off[4] = {}, sat = 0;
    bool alphaTest = false, depth = false, depth4 = false, blendOn = false, tx8 = false;
    uint32_t alphaFunc = 0, alphaRef = 0, mask = 0xF;
    uint32_t src = 0, dst = 0, op = 0, srcA = 0, dstA = 0, opA = 0;
    float k[4] = {};
    // Point-sampled texels whose every channel is written as a function of
    // that channel alone (no colour, tests, blend or mixing): the target
    // word's bytes from each texel byte, as the groups compute them.
    bool byTable = false;
    // By the word's byte: blue, green, red, alpha. Filled before byTable is
    // set, so left unwritten at construction: every draw makes a plan.
    struct ByteTable {
        ByteTable() {}
        uint8_t v[4][256];
        uint8_t* operator[](int i) { return v[i]; }
        const uint8_t* operator[](int i) const { return v[i]; }
    } table;
};

// A draw set up: its primitives and what its pixels read. Queued, it
// owns copies of the states, program and texture levels it was drawn with
// (the device's change after the call; the memory they name does not
// until the work is drawn).
// The sampler views a work holds its textures for.
constexpr uint32_t kOwnedViews = 11 + kSkyTextures + kWaterTextures + kCaptureTextures + kYuvFragments;

struct Context final : BandWork {
    explicit Context(const RDraw& draw) : d(draw) {}
    void drawRows(int32_t rowTop, int32_t rowBottom) override;
    void begin() override;
    void release() override;
    void own();
    // Taken again for another draw: as constructed, keeping the lists'
    // room; the roles' blocks are cleared only when the last draw wrote them.
    void reuse(const RDraw& draw);

    // The common draw's short path applies (fastDraw), once set up.
    bool fast = false;
    // The device whose draws of the same state may join this work while
    // it is the last one queued (null: none may).
    const void* owner = nullptr;
    // Many triangles: each band's own, in their order (made in begin).
    bool binned = false;
    int32_t binFirst = 0;
    std::vector<uint32_t> binStart, binPrims;
    // The last draw wrote a role's block (lights, filter, sky, masks, fog,
    // water, shadows).
    bool roles = false;

    RDraw d;
    std::atomic<uint64_t>* samplesOut = nullptr;
    const void* costKey = nullptr;   // the draw's program, while costs are counted
    uint32_t rs[kRenderStateCount];
    PixelProgram ps;
    RTexture ownTextures[kOwnedViews];
    std::vector<RLevel> ownLevels[kOwnedViews];
    GroupPlan groups;
    Rect clip;   // viewport, scissor and target 0 together
    SamplerView tex0, tex1, mask;
    std::vector<Tri> tris;
    std::vector<Line> lines;
    std::vector<Pix> points;
    std::vector<Prim> prims;
    uint32_t fill = 3, cull = 3;
    bool needGrad = false;
    // The model colour's factors (alpha's in w); applied only when one differs from 1.
    float modelColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    bool modelTint = false;
    float psMode[4] = {}, psSat[4] = {}, psMask[4] = {}, psConst[4] = {}, psScale[4] = {}, psOffset[4] = {},
          psGrad[4] = {}, psBlend[4] = {};
    // The lit role's registers as the draw was made.
    // Only the program's lightCount entries are copied and read.
    float lights[8][12][4];
    float ambient[9][4] = {}, maskChannel[4] = {};
    SamplerView ambientMask;
    // The filter role's block as the draw was made.
    float filter[kMostFilterRows][4] = {};
    // Texture 0 of a filter stage when it is one plain level of 8-bit
    // colour or one float, clamped, without sRGB: read straight from memory.
    struct FilterTex {
        bool on = false, linear = false, x8 = false, r32 = false, srgb = false;
        bool lanes = false;   // eight texels at a time (byte offsets fit 32 bits)
        const float* rgb = nullptr;     // an 8-bit colour channel's value (decoded for sRGB)
        const float* alpha = nullptr;   // and an alpha's
        const uint8_t* bits = nullptr;
        uint32_t pitch = 0;
        int32_t w = 0, h = 0;
    } filterTex, filterMask;   // texture 0, and texture 1 for its alpha
    // The sky role's block as the draw was made, its textures, and the
    // inverse of the block's view-projection (identity when it has none).
    float sky[18][4] = {};
    SamplerView skyTex[kSkyTextures];
    // The small sky maps the sampler reads plainly, decoded once a draw
    // before its bands run (they only read them).
    std::vector<F4> skyCache[kSkyTextures];
    double skyInverse[4][4] = {};
    float skyRay[3][3] = {};   // the ray's difference at clip (0, 0), its change along x, along y
    // The mask-volume role's block, its depth texture (read by texel, of
    // any format) and shape.
    float maskVolume[kMaskVolumeRows][4] = {};
    float lightShaft[kLightShaftRows][4] = {};
    float cloudLight[kCloudLightRows][4] = {};
    SamplerView maskDepth, maskShape;
    // The fog's block and table, the table pass's keys, as the draw was made.
    float fog[4][4] = {}, fogKeys[8][4] = {};
    SamplerView fogTable;
    // The water role's block and textures as the draw was made.
    float water[33][4] = {};
    SamplerView waterTex[kWaterTextures];

    // The scene captures' block and textures as the draw was made.
    float capture[7][4] = {};
    float captureUnproject[4][4] = {};
    SamplerView captureTex[kCaptureTextures];
    // The test view's fragments (any format, read by texel).
    SamplerView yuvTex[kYuvFragments];
    SamplerView depthToAlphaView;   // the depth-to-alpha role's depth, read by texel

    // The shadow receiver's block and map, as the draw was made.
    float shadow[kShadowDeferredRows][4] = {};
    SamplerView shadowMap;
    // The variance blur's block (its map is shadowMap).
    float shadowBlur[kShadowBlurRows][4] = {};
    float casterBias = 0.0f;
    // The view's light mask the lit role reads, and the rows it is read
    // through when it is not read at the screen place.
    SamplerView shadowMask;
    float shadowMaskRows[4][4] = {};
    // The fog screen pass's block; its depth is maskDepth, its table fogTable.
    float fogScreen[kFogScreenRows][4] = {};
    // The water clip's depth (read by texel, of any format).
    SamplerView clipDepth;
};

void addTriangle(Context& cx, const SVtx* v, bool ccw, const Clip* clip) {
    (void)clip;
    Tri t;
    for (int i = 0; i < 3; ++i) {
        t.x[i] = snap(v[i].x);
        t.y[i] = snap(v[i].y);
    }
    int64_t area = (t.x[1] - t.x[0]) * (t.y[2] - t.y[0]) - (t.y[1] - t.y[0]) * (t.x[2] - t.x[0]);
    if (area == 0) return;
    int order[3] = {0, 1, 2};
    if (area < 0) {
        std::swap(order[1], order[2]);
        std::swap(t.x[1], t.x[2]);
        std::swap(t.y[1], t.y[2]);
        area = -area;
    }
    t.area = area;
    t.ccw = ccw;
    for (int i = 0; i < 3; ++i) {
        const SVtx& s = v[order[i]];
        t.z[i] = s.z;
        t.q[i] = s.q;
        std::memcpy(t.a[i], s.a, sizeof s.a);
    }
    // Pixels whose centres can be inside.
    const int64_t x0 = std::min({t.x[0], t.x[1], t.x[2]}), x1 = std::max({t.x[0], t.x[1], t.x[2]});
    const int64_t y0 = std::min({t.y[0], t.y[1], t.y[2]}), y1 = std::max({t.y[0], t.y[1], t.y[2]});
    t.minX = int32_t(std::max<int64_t>(cx.clip.left, (x0 + kSub - 1) >> kSubBits));
    t.maxX = int32_t(std::min<int64_t>(cx.clip.right - 1, x1 >> kSubBits));
    t.minY = int32_t(std::max<int64_t>(cx.clip.top, (y0 + kSub - 1) >> kSubBits));
    t.maxY = int32_t(std::min<int64_t>(cx.clip.bottom - 1, y1 >> kSubBits));
    if (t.minX > t.maxX || t.minY > t.maxY) return;
    // Depth bias: constant plus slope-scaled.
    float bias, slope;
    std::memcpy(&bias, &cx.d.rs[195], 4);
    std::memcpy(&slope, &cx.d.rs[175], 4);
    if (!std::isfinite(bias)) bias = 0;
    if (!std::isfinite(slope)) slope = 0;
    t.bias = bias;
    if (slope != 0) {
        const double inv = double(kSub) / double(area);
        const double dzdx = ((t.z[1] - t.z[0]) * double(t.y[2] - t.y[0]) - (t.z[2] - t.z[0]) * double(t.y[1] - t.y[0])) * inv;
        const double dzdy = ((t.z[2] - t.z[0]) * double(t.x[1] - t.x[0]) - (t.z[1] - t.z[0]) * double(t.x[2] - t.x[0])) * inv;
        t.bias += slope * float(std::max(std::fabs(dzdx), std::fabs(dzdy)));
    }
    cx.prims.push_back({0, uint32_t(cx.tris.size())});
    cx.tris.push_back(t);
}

void addLine(Context& cx, const SVtx& a, const SVtx& b, bool ccw) {
    cx.prims.push_back({1, uint32_t(cx.lines.size())});
    cx.lines.push_back({{a, b}, ccw});
}

void addPoint(Context& cx, const SVtx& s, bool ccw) {
    Pix p;
    p.x = int32_t(std::floor(s.x + 0.5));
    p.y = int32_t(std::floor(s.y + 0.5));
    p.z = s.z;
    for (uint32_t i = 0; i < kAttrs; ++i) p.a[i] = s.a[i] / s.q;
    p.ccw = ccw;
    cx.prims.push_back({2, uint32_t(cx.points.size())});
    cx.points.push_back(p);
}

Clip toClip(const Vtx& v) {
    Clip c;
    std::memcpy(c.p, v.pos, 16);
    std::memcpy(c.a, v.attr, sizeof c.a);
    return c;
}

void setupTriangle(Context& cx, const Planes& pl, const Vtx& a, const Vtx& b, const Vtx& c) {
    // Facing from the unclipped corners where all lie in front.
    Clip poly[16], scratch[16];
    poly[0] = toClip(a);
    poly[1] = toClip(b);
    poly[2] = toClip(c);
    uint32_t n = clipPolygon(pl, poly, 3, scratch);
    if (n < 3) return;
    SVtx s[16];
    for (uint32_t i = 0; i < n; ++i) {
        s[i] = project(poly[i], cx.d.viewport);
        if (!sane(s[i])) return;
    }
    double area = 0;
    for (uint32_t i = 1; i + 1 < n; ++i)
        area += (s[i].x - s[0].x) * (s[i + 1].y - s[0].y) - (s[i].y - s[0].y) * (s[i + 1].x - s[0].x);
    if (area == 0) return;
    const bool ccw = area < 0;   // y runs down: a positive area turns clockwise
    if ((cx.cull == 2 && !ccw) || (cx.cull == 3 && ccw)) return;
    if (cx.fill == 1) {
        for (uint32_t i = 0; i < n; ++i) addPoint(cx, s[i], ccw);
        return;
    }
    if (cx.fill == 2) {
        for (uint32_t i = 0; i < n; ++i) addLine(cx, s[i], s[(i + 1) % n], ccw);
        return;
    }
    for (uint32_t i = 1; i + 1 < n; ++i) {
        const SVtx t[3] = {s[0], s[i], s[i + 1]};
        addTriangle(cx, t, ccw, poly);
    }
}

void setupLine(Context& cx, const Planes& pl, const Vtx& a, const Vtx& b) {
    Clip p0 = toClip(a), p1 = toClip(b);
    float t0 = 0, t1 = 1;
    for (int k = 0; k < kPlanes; ++k) {
        const float d0 = pl.dist(p0, k), d1 = pl.dist(p1, k);
        if (d0 < 0 && d1 < 0) return;
        if (d0 < 0) t0 = std::max(t0, d0 / (d0 - d1));
        if (d1 < 0) t1 = std::min(t1, d0 / (d0 - d1));
    }
    if (t0 >= t1) return;
    const SVtx s0 = project(lerpClip(p0, p1, t0), cx.d.viewport), s1 = project(lerpClip(p0, p1, t1), cx.d.viewport);
    if (sane(s0) && sane(s1)) addLine(cx, s0, s1, false);
}

void setupPoint(Context& cx, const Planes& pl, const Vtx& a) {
    const Clip c = toClip(a);
    for (int k = 0; k < kPlanes; ++k)
        if (pl.dist(c, k) < 0) return;
    const SVtx s = project(c, cx.d.viewport);
    if (sane(s)) addPoint(cx, s, false);
}

// ---- pixels ----

struct Band {
    int32_t top, bottom;
    uint64_t samples = 0;
    uint64_t covered = 0;   // pixels of the primitives' spans, when counting costs
};

bool cmpPass(uint32_t func, uint32_t a, uint32_t b) {
    switch (func) {
    case 1: return false;
    case 2: return a < b;
    case 3: return a == b;
    case 4: return a <= b;
    case 5: return a > b;
    case 6: return a != b;
    case 7: return a >= b;
    default: return true;
    }
}

uint32_t stencilOp(uint32_t op, uint32_t s, uint32_t ref) {
    switch (op) {
    case 2: return 0;
    case 3: return ref & 0xFF;
    case 4: return std::min<uint32_t>(s + 1, 255);
    case 5: return s ? s - 1 : 0;
    case 6: return ~s & 0xFF;
    case 7: return (s + 1) & 0xFF;
    case 8: return (s - 1) & 0xFF;
    default: return s;
    }
}

F4 readTarget(const RSurface& t, int32_t x, int32_t y, bool srgb) {
    const uint8_t* p = t.bits + size_t(y) * t.pitch + size_t(x) * (t.format == D3DFMT_A16B16G16R16F ? 8 : 4);
    F4 c;
    if (t.format == D3DFMT_A16B16G16R16F) {
        for (int i = 0; i < 4; ++i) c.v[i] = halfToFloat(rd16(p + 2 * i));
        return c;
    }
    if (t.format == D3DFMT_R32F) return {{rdF(p), 1.0f, 1.0f, 1.0f}};
    if (t.format == D3DFMT_G16R16) return {{float(rd16(p)) / 65535.0f, float(rd16(p + 2)) / 65535.0f, 1.0f, 1.0f}};
    const uint32_t w = rd32(p);
    c = unpackArgb(w);
    if (t.format == D3DFMT_X8R8G8B8) c.v[3] = 1.0f;
    if (srgb)
        for (int i = 0; i < 3; ++i) c.v[i] = srgbToLinear(c.v[i]);
    return c;
}

// Round to nearest even, with subnormals, as half-float targets store.
uint16_t toHalf(float f) {
    uint32_t x;
    std::memcpy(&x, &f, 4);
    const uint32_t sign = (x >> 16) & 0x8000, ax = x & 0x7FFFFFFF;
    if (ax >= 0x7F800000u) return uint16_t(sign | 0x7C00 | (ax > 0x7F800000u ? 0x200 : 0));
    if (ax >= 0x477FF000u) return uint16_t(sign | 0x7C00);   // rounds past the largest half
    if (ax < 0x38800000u) {
        // Subnormal: the value in units of 2^-24, rounded to even.
        float a;
        std::memcpy(&a, &ax, 4);
        const float units = a * 16777216.0f;
        return uint16_t(sign | uint32_t(std::nearbyint(units)));
    }
    const uint32_t e = (ax >> 23) - 112, m = ax & 0x7FFFFF;
    uint32_t h = e << 10 | m >> 13;
    const uint32_t rest = m & 0x1FFF;
    if (rest > 0x1000 || (rest == 0x1000 && (h & 1))) ++h;
    return uint16_t(sign | h);
}

uint32_t quant8(float v) { return uint32_t(unit(v) * 255.0f + 0.5f); }

// The byte an sRGB write stores for a linear value: the byte whose encoded
// value is nearest, found among the linear values at which the rounding
// steps up (the decode of each byte's upper half-step), without a power.
struct EncodeSteps {
    float up[255];
    EncodeSteps() {
        for (int b = 0; b < 255; ++b) up[b] = srgbToLinear((float(b) + 0.5f) / 255.0f);
    }
};
const EncodeSteps& encodeSteps() {
    static const EncodeSteps steps;
    return steps;
}
uint32_t encodeSrgb8(float v) {
    const EncodeSteps& steps = encodeSteps();
    v = unit(v);
    uint32_t lo = 0, hi = 255;   // the answer lies in [lo, hi]
    while (lo < hi) {
        const uint32_t mid = (lo + hi) / 2;
        if (v >= steps.up[mid]) lo = mid + 1;
        else hi = mid;
    }
    return lo;
}

void writeTarget(const RSurface& t, int32_t x, int32_t y, const F4& c, uint32_t mask, bool srgb) {
    uint8_t* p = t.bits + size_t(y) * t.pitch + size_t(x) * (t.format == D3DFMT_A16B16G16R16F ? 8 : 4);
    if (t.format == D3DFMT_R32F) {
        if (mask & 1) std::memcpy(p, &c.v[0], 4);
        return;
    }
    if (t.format == D3DFMT_G16R16) {
        for (int i = 0; i < 2; ++i)
            if (mask >> i & 1) {
                const uint16_t q = uint16_t(unit(c.v[i]) * 65535.0f + 0.5f);
                std::memcpy(p + 2 * i, &q, 2);
            }
        return;
    }
    if (t.format == D3DFMT_A16B16G16R16F) {
        for (int i = 0; i < 4; ++i)
            if (mask >> i & 1) {
                const uint16_t h = toHalf(c.v[i]);
                std::memcpy(p + 2 * i, &h, 2);
            }
        return;
    }
    uint32_t w = rd32(p);
    const int shift[4] = {16, 8, 0, 24};
    for (int i = 0; i < 4; ++i) {
        if (!(mask >> i & 1)) continue;
        const uint32_t b = srgb && i < 3 ? encodeSrgb8(c.v[i]) : quant8(c.v[i]);
        w = (w & ~(0xFFu << shift[i])) | b << shift[i];
    }
    if (t.format == D3DFMT_X8R8G8B8) w |= 0xFF000000u;
    std::memcpy(p, &w, 4);
}

float factor(uint32_t f, int ch, const F4& s, const F4& d, const F4& k, bool alphaChannel) {
    switch (f) {
    case 1: return 0.0f;
    case 2: return 1.0f;
    case 3: return s.v[ch];
    case 4: return 1.0f - s.v[ch];
    case 5: return s.v[3];
    case 6: return 1.0f - s.v[3];
    case 7: return d.v[3];
    case 8: return 1.0f - d.v[3];
    case 9: return d.v[ch];
    case 10: return 1.0f - d.v[ch];
    case 11: return alphaChannel ? 1.0f : std::min(s.v[3], 1.0f - d.v[3]);
    case 14: return k.v[ch];
    case 15: return 1.0f - k.v[ch];
    default: return 1.0f;
    }
}

float blendOp(uint32_t op, float s, float d) {
    switch (op) {
    case 2: return s - d;
    case 3: return d - s;
    case 4: return std::min(s, d);
    case 5: return std::max(s, d);
    default: return s + d;
    }
}

F4 blend(const uint32_t* rs, const F4& s, const F4& d) {
    const F4 k = unpackArgb(rs[193]);
    uint32_t src = rs[19], dst = rs[20], op = rs[171];
    uint32_t srcA = src, dstA = dst, opA = op;
    if (rs[206]) srcA = rs[207], dstA = rs[208], opA = rs[209];
    F4 o;
    for (int ch = 0; ch < 4; ++ch) {
        uint32_t fs = ch < 3 ? src : srcA, fd = ch < 3 ? dst : dstA;
        const uint32_t oper = ch < 3 ? op : opA;
        if (fs == 12) fs = 5, fd = 6;   // both source alpha
        else if (fs == 13) fs = 6, fd = 5;
        if (oper == 4 || oper == 5) {
            o.v[ch] = blendOp(oper, s.v[ch], d.v[ch]);
            continue;
        }
        o.v[ch] = blendOp(oper, s.v[ch] * factor(fs, ch, s, d, k, ch == 3), d.v[ch] * factor(fd, ch, s, d, k, ch == 3));
    }
    return o;
}

bool simdSpans();

#define QD7_SIMD __attribute__((target("avx2")))

// clamp(v, lo, hi) of finite lanes.
QD7_SIMD inline __m256d clampPd(__m256d v, double lo, double hi) {
    return _mm256_min_pd(_mm256_max_pd(v, _mm256_set1_pd(lo)), _mm256_set1_pd(hi));
}
// Coordinates as the texture reads take them: finite ones clamped to
// +-1e6, the others 0.
QD7_SIMD inline __m256 coordLanes(__m256 v) {
    const __m256 finite = _mm256_cmp_ps(_mm256_and_ps(v, _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF))),
                                        _mm256_set1_ps(INFINITY), _CMP_LT_OQ);
    return _mm256_and_ps(_mm256_max_ps(_mm256_min_ps(v, _mm256_set1_ps(1e6f)), _mm256_set1_ps(-1e6f)), finite);
}
// The bilinear place of eight coordinates along an axis of `size` texels:
// the weight of the second texel and both texels' clamped indices. The
// floor is clamped to [-1, size] before it becomes an integer: past the
// edges both texels are the edge's, whatever the weight.
QD7_SIMD inline void bilinearAxis(__m256 c, int32_t size, __m256* frac, __m256i* first, __m256i* second) {
    const __m256d n = _mm256_set1_pd(double(size)), half = _mm256_set1_pd(0.5);
    const __m256d lo = _mm256_sub_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(c)), n), half);
    const __m256d hi = _mm256_sub_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(c, 1)), n), half);
    const __m256d flo = _mm256_floor_pd(lo), fhi = _mm256_floor_pd(hi);
    *frac = _mm256_set_m128(_mm256_cvtpd_ps(_mm256_sub_pd(hi, fhi)), _mm256_cvtpd_ps(_mm256_sub_pd(lo, flo)));
    const __m256i i = _mm256_set_m128i(_mm256_cvttpd_epi32(clampPd(fhi, -1.0, double(size))),
                                       _mm256_cvttpd_epi32(clampPd(flo, -1.0, double(size))));
    const __m256i zero = _mm256_setzero_si256(), last = _mm256_set1_epi32(size - 1);
    *first = _mm256_min_epi32(_mm256_max_epi32(i, zero), last);
    *second = _mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(i, _mm256_set1_epi32(1)), zero), last);
}
// The texel index of eight coordinates along an axis of `size` texels, point sampled.
QD7_SIMD inline __m256i pointAxis(__m256 c, int32_t size) {
    const __m256d n = _mm256_set1_pd(double(size));
    const __m256d lo = _mm256_floor_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(c)), n));
    const __m256d hi = _mm256_floor_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(c, 1)), n));
    return _mm256_set_m128i(_mm256_cvttpd_epi32(clampPd(hi, 0.0, double(size - 1))),
                            _mm256_cvttpd_epi32(clampPd(lo, 0.0, double(size - 1))));
}
// Channel `shift` of eight texel words as the filter textures read it.
QD7_SIMD inline __m256 channelLanes(__m256i w, int shift, const float* table, bool plain) {
    const __m256i b = _mm256_and_si256(_mm256_srli_epi32(w, shift), _mm256_set1_epi32(255));
    if (plain) return _mm256_mul_ps(_mm256_cvtepi32_ps(b), _mm256_set1_ps(1.0f / 255.0f));
    return _mm256_i32gather_ps(table, b, 4);
}

// The radial stage's samples of one pixel, eight at a time: sample i at
// (cu + du f, cv + dv f), f = start + width i / n, each colour channel as
// max(0, s - threshold) into out[channel][i], i below 16 (those from n on
// are made and not meant). Lane for lane the arithmetic of the one-sample
// path (Shader::tex0Rgb), so the same bytes.
struct RadialLine {
    float cu, cv, du, dv, start, width, threshold;
    uint32_t n;
};
QD7_SIMD void radialSamples(const Context::FilterTex& t, const RadialLine& l, float (*out)[16]) {
    const __m256 start = _mm256_set1_ps(l.start), width = _mm256_set1_ps(l.width), count = _mm256_set1_ps(float(l.n));
    const __m256 threshold = _mm256_set1_ps(l.threshold), zero = _mm256_setzero_ps();
    const __m256i pitch = _mm256_set1_epi32(int32_t(t.pitch));
    const int* bits = reinterpret_cast<const int*>(t.bits);
    const bool plain = !t.srgb;
    for (uint32_t g = 0; g < (l.n > 8 ? 2u : 1u); ++g) {
        const __m256 i = _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7), _mm256_set1_epi32(int32_t(8 * g))));
        const __m256 f = _mm256_add_ps(start, _mm256_div_ps(_mm256_mul_ps(width, i), count));
        const __m256 u = coordLanes(_mm256_add_ps(_mm256_set1_ps(l.cu), _mm256_mul_ps(_mm256_set1_ps(l.du), f)));
        const __m256 v = coordLanes(_mm256_add_ps(_mm256_set1_ps(l.cv), _mm256_mul_ps(_mm256_set1_ps(l.dv), f)));
        __m256 fx, fy;
        __m256i x0, x1, y0, y1;
        bilinearAxis(u, t.w, &fx, &x0, &x1);
        bilinearAxis(v, t.h, &fy, &y0, &y1);
        x0 = _mm256_slli_epi32(x0, 2), x1 = _mm256_slli_epi32(x1, 2);
        y0 = _mm256_mullo_epi32(y0, pitch), y1 = _mm256_mullo_epi32(y1, pitch);
        const __m256i wa = _mm256_i32gather_epi32(bits, _mm256_add_epi32(y0, x0), 1);
        const __m256i wb = _mm256_i32gather_epi32(bits, _mm256_add_epi32(y0, x1), 1);
        const __m256i wc = _mm256_i32gather_epi32(bits, _mm256_add_epi32(y1, x0), 1);
        const __m256i wd = _mm256_i32gather_epi32(bits, _mm256_add_epi32(y1, x1), 1);
        for (int ch = 0; ch < 3; ++ch) {
            const int shift = 16 - 8 * ch;
            __m256 a = channelLanes(wa, shift, t.rgb, plain), b = channelLanes(wc, shift, t.rgb, plain);
            a = _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(channelLanes(wb, shift, t.rgb, plain), a), fx));
            b = _mm256_add_ps(b, _mm256_mul_ps(_mm256_sub_ps(channelLanes(wd, shift, t.rgb, plain), b), fx));
            a = _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), fy));
            // std::max(0, s): 0 for NaN and -0, as the one-sample path.
            _mm256_storeu_ps(out[ch] + 8 * g, _mm256_max_ps(_mm256_sub_ps(a, threshold), zero));
        }
    }
}

// The taps stage's reads of one pixel from a float texture, eight taps at a
// time: tap i at (u + k[1+i].x, v + k[1+i].y), its weight k[1+i].z times the
// texel into out[i], i below 16. Point or bilinear as Shader::tex0At reads,
// lane for lane.
QD7_SIMD void floatTaps(const Context::FilterTex& t, const float (*k)[4], float u, float v, uint32_t n, float* out) {
    const __m256i pitch = _mm256_set1_epi32(int32_t(t.pitch));
    const float* bits = reinterpret_cast<const float*>(t.bits);
    const __m256i rows = _mm256_setr_epi32(0, 4, 8, 12, 16, 20, 24, 28);
    for (uint32_t g = 0; g < (n > 8 ? 2u : 1u); ++g) {
        const float* row = &k[1 + 8 * g][0];
        const __m256 du = _mm256_i32gather_ps(row, rows, 4), dv = _mm256_i32gather_ps(row + 1, rows, 4);
        const __m256 weight = _mm256_i32gather_ps(row + 2, rows, 4);
        const __m256 x = coordLanes(_mm256_add_ps(_mm256_set1_ps(u), du));
        const __m256 y = coordLanes(_mm256_add_ps(_mm256_set1_ps(v), dv));
        __m256 value;
        if (!t.linear) {
            const __m256i at = _mm256_add_epi32(_mm256_mullo_epi32(pointAxis(y, t.h), pitch), _mm256_slli_epi32(pointAxis(x, t.w), 2));
            value = _mm256_i32gather_ps(bits, at, 1);
        } else {
            __m256 fx, fy;
            __m256i x0, x1, y0, y1;
            bilinearAxis(x, t.w, &fx, &x0, &x1);
            bilinearAxis(y, t.h, &fy, &y0, &y1);
            x0 = _mm256_slli_epi32(x0, 2), x1 = _mm256_slli_epi32(x1, 2);
            y0 = _mm256_mullo_epi32(y0, pitch), y1 = _mm256_mullo_epi32(y1, pitch);
            __m256 a = _mm256_i32gather_ps(bits, _mm256_add_epi32(y0, x0), 1);
            __m256 b = _mm256_i32gather_ps(bits, _mm256_add_epi32(y1, x0), 1);
            a = _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(_mm256_i32gather_ps(bits, _mm256_add_epi32(y0, x1), 1), a), fx));
            b = _mm256_add_ps(b, _mm256_mul_ps(_mm256_sub_ps(_mm256_i32gather_ps(bits, _mm256_add_epi32(y1, x1), 1), b), fx));
            value = _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), fy));
        }
        _mm256_storeu_ps(out + 8 * g, _mm256_mul_ps(weight, value));
    }
}

bool skyPlain(const SamplerView& s);

class Shader {
public:
    explicit Shader(Context& cx) : cx(cx), ps(*cx.d.ps) {}

    F4 colour(const float* a, const Grad& g, int32_t x, int32_t y, float z = 0.0f) const {
        if (ps.shadowCaster == SHADOW_DEPTH_NORMAL) {
            const float l = std::sqrt(a[12] * a[12] + a[13] * a[13] + a[14] * a[14]);
            const float k = l >= 1.0f / 8388608.0f && std::isfinite(l) ? 1.0f / l : 0.0f;
            return {{a[12] * k, z + cx.casterBias, a[13] * k, a[14] * k}};
        }
        if (ps.shadowCaster) {
            const float zb = z + cx.casterBias;
            return {{zb, ps.shadowCaster == SHADOW_VARIANCE ? zb * zb : 0.0f, 0.0f, 1.0f}};
        }
        if (ps.receives && (ps.shadowReceive & kShadowToMask)) {
            float P[3] = {a[8], a[9], a[10]};
            if ((ps.shadowReceive & kShadowDeferred) && !scenePoint(x, y, P)) return {{0.0f, 0.0f, 0.0f, 1.0f}};
            const float dark = 1.0f - shadowFactor(P);
            return {{dark, dark, dark, 1.0f}};
        }
        if (ps.filterStage) return filter(a, x, y);
        if (ps.skyStage) return skyStage(a);
        if (ps.fogCurve) {
            const float v = fogCurveAt(cx.fogKeys, a[4]);
            return {{v, v, v, v}};
        }
        if (ps.maskEdge) return maskVolume(x, y);
        if (ps.lightShaft) return lightShaft(x, y);
        if (ps.fogScreen) return fogScreen(x, y);
        if (ps.waterStage) return waterStage(a, x, y);
        if (ps.captureStage == PROJECT) return projectStage(x, y);
        if (ps.captureStage) return captureStage(a);
        if (ps.depthToAlpha >= 0) return depthToAlpha(x, y);
        if (ps.shadowBlur) return shadowBlur(a, g);
        F4 c;
        const F4 vc{{a[0], a[1], a[2], a[3]}};
        switch (ps.base) {
        case BASE_CONST_COLOR: std::memcpy(c.v, cx.psConst, 16); break;
        case BASE_TEXTURE_COLOR:
            c = sample(cx.tex0, a + 4, g);
            for (int i = 0; i < 4; ++i) c.v[i] *= vc.v[i];
            break;
        case BASE_TEXTURE: c = sample(cx.tex0, a + 4, g); break;
        default: c = vc;
        }
        if (ps.tex1 >= 0) {
            Grad g1;   // the second texture is read at its texcoord's own rate
            switch (ps.second) {
            case SECOND_MULTIPLY: {
                const F4 t = sample(cx.tex1, a + 8, g1);
                for (int i = 0; i < 4; ++i) c.v[i] *= t.v[i];
                break;
            }
            case SECOND_ALPHA_MASK: c.v[3] *= sample(cx.tex1, a + 8, g1).v[3]; break;
            case SECOND_BLEND: {
                // Both sources at the base's coordinate and rate.
                const F4 t = sample(cx.tex1, a + 4, g);
                for (int i = 0; i < 4; ++i) c.v[i] += (t.v[i] - c.v[i]) * cx.psBlend[0];
                break;
            }
            case SECOND_GRADATION: {
                const float at[3] = {0.5f, (a[9] - cx.psGrad[0]) * cx.psGrad[1], 0.0f};
                const F4 t = sample(cx.tex1, at, g1);
                for (int i = 0; i < 4; ++i) c.v[i] *= t.v[i];
                break;
            }
            case SECOND_LOOKUP: {
                if (!cx.tex1.tex) break;
                const RLevel& l = cx.tex1.tex->level[0];
                const uint32_t n = ps.lookupEntries;
                for (int i = 0; i < 3; ++i) {
                    const uint32_t e = uint32_t(std::floor(unit(c.v[i]) * float(n - 1) + 0.5f));
                    const uint32_t tx = std::min(e, l.width - 1);
                    c.v[i] = fetch(cx.tex1.tex->format, l, tx, 0, 0).v[i];
                }
                break;
            }
            }
        }
        if (ps.lit) light(c, a, x, y);
        if (ps.cloudLight) cloudLit(c, a);
        if (ps.colorScale.kind)
            for (int i = 0; i < 4; ++i) c.v[i] = c.v[i] * cx.psScale[i] + cx.psOffset[i];
        if (cx.modelTint)
            for (int i = 0; i < 4; ++i) c.v[i] *= cx.modelColor[i];
        if (ps.colorMode.kind && cx.psMode[0] == 1.0f) {
            const float lum = 0.299f * c.v[0] + 0.587f * c.v[1] + 0.114f * c.v[2];
            for (int i = 0; i < 3; ++i) c.v[i] = lum + (c.v[i] - lum) * cx.psSat[0];
        }
        if (ps.mask >= 0 && cx.psMask[0] == 1.0f && cx.d.targets[0].width) {
            const float at[3] = {(float(x) + 0.5f) / float(cx.d.targets[0].width),
                                 (float(y) + 0.5f) / float(cx.d.targets[0].height), 0.0f};
            c.v[3] *= sample(cx.mask, at, Grad{}).v[3];
        }
        if (ps.fog) fogBlend(c, a);
        return c;
    }

    // The fog (ShadeConfig.h): the amounts from the vertex in a[7] (f),
    // a[11] (g) and a[15] (u).
    void fogBlend(F4& c, const float* a) const {
        const float(*F)[4] = cx.fog;
        if (ps.fogValue & kFogScatter) {
            const float amount[3] = {a[7], a[11], a[15]};
            for (int i = 0; i < 3; ++i) {
                float C = F[1][i] * (4.0f / 3.0f) + F[2][i] / (2.0f - F[1][3]);
                if (!std::isfinite(C)) C = 0.0f;
                if (const float v = c.v[i] + (C - c.v[i]) * amount[i]; std::isfinite(v)) c.v[i] = v;
            }
            return;
        }
        if (ps.fogValue & kFogSky) {
            constexpr float kQuarterOverPi = 0.07957747f;   // 1 / (4 pi)
            const float amount[3] = {a[7], a[11], a[15]};
            for (int i = 0; i < 3; ++i)
                if (const float v = c.v[i] + (F[0][i] * kQuarterOverPi - c.v[i]) * amount[i]; std::isfinite(v)) c.v[i] = v;
            return;
        }
        float amount = a[7];
        const float* colour = F[0];
        F4 t;
        if (ps.fogValue & (kFogCurve | kFogColours)) {
            const float at[3] = {a[15], 0.5f, 0.0f};
            t = sample(cx.fogTable, at, Grad{});
            if (ps.fogValue & kFogCurve) amount *= std::clamp(t.v[3] * F[0][3], 0.0f, 1.0f);
            if (ps.fogValue & kFogColours) colour = t.v;
        }
        if (!std::isfinite(amount)) amount = 0.0f;
        const float g = std::isfinite(a[11]) ? a[11] : 0.0f;
        for (int i = 0; i < 3; ++i) {
            c.v[i] += (colour[i] - c.v[i]) * amount;
            c.v[i] += (F[2][i] - c.v[i]) * g;
        }
    }

    // Texture 0 at (u, v): the generic sampler's arithmetic step for step
    // (so the same bytes), without its choices when they are made already.
    F4 tex0At(float u, float v) const {
        const Context::FilterTex& t = cx.filterTex;
        if (!t.on) {
            const float at[3] = {u, v, 0.0f};
            return sample(cx.tex0, at, Grad{});
        }
        u = std::isfinite(u) ? std::clamp(u, -1e6f, 1e6f) : 0.0f;
        v = std::isfinite(v) ? std::clamp(v, -1e6f, 1e6f) : 0.0f;
        auto at = [&](int64_t i, int64_t j) {
            const int32_t x = int32_t(std::clamp<int64_t>(i, 0, t.w - 1)), y = int32_t(std::clamp<int64_t>(j, 0, t.h - 1));
            const uint8_t* p = t.bits + size_t(y) * t.pitch + size_t(x) * 4;
            if (t.r32) return F4{{rdF(p), 1.0f, 1.0f, 1.0f}};
            const uint32_t w = rd32(p);
            return F4{{t.rgb[(w >> 16) & 255], t.rgb[(w >> 8) & 255], t.rgb[w & 255],
                       t.x8 ? 1.0f : t.alpha[w >> 24]}};
        };
        if (!t.linear) return at(int64_t(std::floor(double(u) * t.w)), int64_t(std::floor(double(v) * t.h)));
        return clampedBilinear(u, v, t.w, t.h, at);
    }

    // Texture 0's colour at (u, v) as tex0At gives it, without its alpha:
    // the radial stage's inner loop, the same arithmetic on three channels.
    void tex0Rgb(float u, float v, float* out) const {
        const Context::FilterTex& t = cx.filterTex;
        if (!t.on || !t.linear || t.r32) {
            const F4 c = tex0At(u, v);
            out[0] = c.v[0], out[1] = c.v[1], out[2] = c.v[2];
            return;
        }
        u = std::isfinite(u) ? std::clamp(u, -1e6f, 1e6f) : 0.0f;
        v = std::isfinite(v) ? std::clamp(v, -1e6f, 1e6f) : 0.0f;
        const double x = double(u) * t.w - 0.5, y = double(v) * t.h - 0.5;
        // floor, exactly, without the library call (|x| stays far below 2^62).
        auto down = [](double d) {
            const double k = double(int64_t(d));
            return k > d ? k - 1.0 : k;
        };
        const double x0 = down(x), y0 = down(y);
        const float fx = float(x - x0), fy = float(y - y0);
        const int64_t i = int64_t(x0), j = int64_t(y0);
        const size_t xa = size_t(std::clamp<int64_t>(i, 0, t.w - 1)) * 4, xb = size_t(std::clamp<int64_t>(i + 1, 0, t.w - 1)) * 4;
        const uint8_t* r0 = t.bits + size_t(std::clamp<int64_t>(j, 0, t.h - 1)) * t.pitch;
        const uint8_t* r1 = t.bits + size_t(std::clamp<int64_t>(j + 1, 0, t.h - 1)) * t.pitch;
        const uint32_t wa = rd32(r0 + xa), wb = rd32(r0 + xb), wc = rd32(r1 + xa), wd = rd32(r1 + xb);
        const float* lut = t.rgb;
        for (int ch = 0; ch < 3; ++ch) {
            const uint32_t s = 16 - 8 * ch;
            float a = lut[(wa >> s) & 255], b = lut[(wc >> s) & 255];
            a += (lut[(wb >> s) & 255] - a) * fx;
            b += (lut[(wd >> s) & 255] - b) * fx;
            a += (b - a) * fy;
            out[ch] = a;
        }
    }

    // Texture 1's alpha at `at` as the generic sampler gives it, straight
    // from memory when it is a plain texture.
    float tex1Alpha(const float* at) const {
        const Context::FilterTex& t = cx.filterMask;
        if (!t.on) return sample(cx.tex1, at, Grad{}).v[3];
        if (t.x8 || t.r32) return 1.0f;
        const float u = std::isfinite(at[0]) ? std::clamp(at[0], -1e6f, 1e6f) : 0.0f;
        const float v = std::isfinite(at[1]) ? std::clamp(at[1], -1e6f, 1e6f) : 0.0f;
        auto alpha = [&](int64_t i, int64_t j) {
            const int32_t x = int32_t(std::clamp<int64_t>(i, 0, t.w - 1)), y = int32_t(std::clamp<int64_t>(j, 0, t.h - 1));
            return t.alpha[t.bits[size_t(y) * t.pitch + size_t(x) * 4 + 3]];
        };
        if (!t.linear) return alpha(int64_t(std::floor(double(u) * t.w)), int64_t(std::floor(double(v) * t.h)));
        const double x = double(u) * t.w - 0.5, y = double(v) * t.h - 0.5;
        const double x0 = std::floor(x), y0 = std::floor(y);
        const float fx = float(x - x0), fy = float(y - y0);
        const int64_t i = int64_t(x0), j = int64_t(y0);
        float p = alpha(i, j), q = alpha(i, j + 1);
        p += (alpha(i + 1, j) - p) * fx;
        q += (alpha(i + 1, j + 1) - q) * fx;
        return p + (q - p) * fy;
    }

    // The filter stages (ShadeConfig.h).
    F4 filter(const float* a, int32_t x, int32_t y) const {
        const float(*k)[4] = cx.filter;
        F4 c{{0.0f, 0.0f, 0.0f, 0.0f}};
        auto count = [](float v, uint32_t most) { return v >= 1.0f ? uint32_t(std::min(v, float(most))) : 0u; };
        auto all = [](float v) { return F4{{v, v, v, v}}; };
        switch (ps.filterStage & 0xFF) {
        case FILTER_TAPS: {
            const uint32_t n = count(k[0][0], kMaxFilterTaps);
            const Context::FilterTex& t0 = cx.filterTex;
            if (n && t0.on && t0.r32 && t0.lanes) {
                // A float texel's other channels are 1: they sum the weights.
                float w[16];
                floatTaps(t0, k, a[4], a[5], n, w);
                for (uint32_t i = 0; i < n; ++i) {
                    c.v[0] += w[i];
                    c.v[1] += k[1 + i][2];
                }
                c.v[2] = c.v[3] = c.v[1];
                break;
            }
            for (uint32_t i = 0; i < n; ++i) {
                const F4 t = tex0At(a[4] + k[1 + i][0], a[5] + k[1 + i][1]);
                for (int ch = 0; ch < 4; ++ch) c.v[ch] += k[1 + i][2] * t.v[ch];
            }
            break;
        }
        case FILTER_RADIAL: {
            uint32_t n = count(k[3][0], kMaxRadialSamples);
            if (ps.filterStage & kFilterCountWord) {
                uint32_t w;
                std::memcpy(&w, &k[3][0], 4);
                n = std::min(w, kMaxRadialSamples);
            }
            const float cu = k[0][0], cv = k[0][1], start = k[0][2], width = k[0][3], threshold = k[2][0];
            const Context::FilterTex& t0 = cx.filterTex;
            if (n && t0.on && t0.linear && !t0.r32 && t0.lanes) {
                float s[3][16];
                radialSamples(t0, RadialLine{cu, cv, a[4] - cu, a[5] - cv, start, width, threshold, n}, s);
                for (uint32_t i = 0; i < n; ++i)
                    for (int ch = 0; ch < 3; ++ch) c.v[ch] += s[ch][i];
            } else {
                for (uint32_t i = 0; i < n; ++i) {
                    const float f = start + width * float(i) / float(n);
                    float t[3];
                    tex0Rgb(cu + (a[4] - cu) * f, cv + (a[5] - cv) * f, t);
                    for (int ch = 0; ch < 3; ++ch) c.v[ch] += std::max(0.0f, t[ch] - threshold);
                }
            }
            const float div = (ps.filterStage & kFilterSum) ? 1.0f : float(std::max(n, 1u));
            for (int ch = 0; ch < 3; ++ch) c.v[ch] = c.v[ch] / div * k[1][ch];
            c.v[3] = k[1][3];
            if (ps.tex1 >= 0) {
                float o[3];
                tex0Rgb(a[4], a[5], o);
                const float m = tex1Alpha(a + 8);
                for (int ch = 0; ch < 3; ++ch) c.v[ch] = o[ch] + (c.v[ch] - o[ch]) * m;
            }
            break;
        }
        case FILTER_LOG_LUMINANCE: {
            const F4 t = tex0At(a[4], a[5]);
            c = all(std::log(1e-4f + 0.299f * t.v[0] + 0.587f * t.v[1] + 0.114f * t.v[2]));
            break;
        }
        case FILTER_MIX_SCALE: {
            if (ps.filterStage & kFilterTwoTextures) {
                const float whole = tex0At(a[4], a[5]).v[0], centre = sample(cx.tex1, a + 4, Grad{}).v[0];
                c = all(std::exp((1.0f - k[0][0]) * whole + k[0][0] * centre) * k[0][1]);
                break;
            }
            const float whole = tex0At(k[0][0], k[0][1]).v[0], centre = tex0At(k[0][2], k[0][3]).v[0];
            c = all(std::exp((1.0f - k[1][0]) * whole + k[1][0] * centre) * k[1][1]);
            break;
        }
        case FILTER_COLOR_MATRIX: {
            const F4 o = tex0At(a[4], a[5]);
            const float w = k[5][3];
            for (int j = 0; j < 3; ++j) {
                float v = o.v[0] * k[0][j] + o.v[1] * k[1][j] + o.v[2] * k[2][j] + k[3][j];
                if (ps.filterStage & kFilterLookupRow) {
                    const float at[3] = {std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 1.0f), 0.5f, 0.0f};
                    v = sample(cx.tex1, at, Grad{}).v[j];
                    if (!std::isfinite(v)) v = 0.0f;
                }
                c.v[j] = o.v[j] + (std::pow(std::max(v, 0.0f), k[4][j]) - o.v[j]) * w;
            }
            c.v[3] = o.v[3];
            break;
        }
        case FILTER_BLOOM: {
            if (ps.filterStage & kBloomExtract) {
                const F4 t = tex0At(a[4], a[5]);
                for (int ch = 0; ch < 3; ++ch) c.v[ch] = std::max(0.0f, t.v[ch] - k[0][3]) * k[0][ch];
                break;
            }
            if (ps.filterStage & kBloomCombine) {
                const float at[3] = {a[4], a[5], 0.0f};
                const F4 p = tex0At(a[4], a[5]), q = sample(cx.tex1, at, Grad{}), r = sample(cx.mask, at, Grad{});
                for (int ch = 0; ch < 4; ++ch) c.v[ch] = p.v[ch] + q.v[ch] + r.v[ch];
                break;
            }
            const bool cone = ps.filterStage & kBloomCone;
            auto weight = [&](int i) { return cone ? float(8 - i) / 64.0f : k[7 + i / 4][i % 4]; };
            const F4 m = tex0At(a[4], a[5]);
            for (int ch = 0; ch < 4; ++ch) c.v[ch] = weight(0) * m.v[ch];
            for (int i = 1; i < 8; ++i) {
                const F4 p = tex0At(a[4] + k[i - 1][0], a[5] + k[i - 1][1]);
                const F4 q = tex0At(a[4] - k[i - 1][0], a[5] - k[i - 1][1]);
                for (int ch = 0; ch < 4; ++ch) c.v[ch] += weight(i) * (p.v[ch] + q.v[ch]);
            }
            break;
        }
        case FILTER_DOF_PREPARE:
        case FILTER_DOF_COMPOSITE: {
            c = tex0At(a[4], a[5]);
            float d = 0.0f, b = 0.0f;
            if (sceneDepthUnder(x, y, d)) {
                const float zf = k[9][3];
                b = d < zf ? std::min((zf - d) * k[11][3], k[10][2]) : std::min((d - zf) * k[12][0], k[10][3]);
                b = std::isfinite(b) ? std::max(b, 0.0f) : 0.0f;
            }
            if ((ps.filterStage & 0xFF) == FILTER_DOF_COMPOSITE)
                for (int ch = 0; ch < 3; ++ch) c.v[ch] *= k[9][ch];
            c.v[3] = b;
            break;
        }
        case FILTER_GODRAYS: c = godRays(a[4], a[5]); break;
        case FILTER_SSAO: c = ssao(a[4], a[5], x, y); break;
        case FILTER_AO_BOUNCE: c = aoBounce(a[4], a[5]); break;

        case FILTER_FISH_EYE: c = fishEye(a[4], a[5]); break;
        case FILTER_IMAGE_PLANE: c = imagePlane(a[4], a[5]); break;
        case FILTER_FEEDBACK: {
            const float f = k[0][2];
            const bool kept = f != 0.0f && std::isfinite(f);
            const float u = kept ? k[0][0] + (a[4] - k[0][0]) / f : a[4];
            const float v = kept ? k[0][1] + (a[5] - k[0][1]) / f : a[5];
            c = tex0At(u, v);
            c.v[3] = a[3];
            break;
        }
        case FILTER_BLUR_MASK: c = blurMask(a[4], a[5]); break;
        case FILTER_TV: c = tv(a, x, y); break;
        case FILTER_HAZE: c = haze(a[4], a[5]); break;
        case FILTER_VOLUME_NOISE: c = volumeNoise(a[4], a[5]); break;
        case FILTER_EDGE_AA:
        case FILTER_EDGE_WEIGHT: c = edgeSmooth(a[4], a[5]); break;
        case FILTER_OUTLINE_DETECT: c = outlineDetect(a[4], a[5]); break;
        case FILTER_OUTLINE_FILTER: c = outlineFilter(a[4], a[5]); break;
        case FILTER_OUTLINE_COMPOSITE: c = outlineComposite(a[4], a[5]); break;

        case FILTER_YUV_COMPOSITE: c = yuvComposite(a[4], a[5]); break;
        case FILTER_YUV_COMBINE: c = yuvCombine(a[4], a[5]); break;

        case FILTER_VELOCITY: c = velocity(a[4], a[5]); break;
        case FILTER_MOTION_BLUR: c = motionBlur(a[4], a[5]); break;
        case FILTER_BOKEH_PREPARE: c = bokehPrepare(a[4], a[5]); break;
        case FILTER_BOKEH_GATHER: c = bokehGather(a[4], a[5]); break;
        case FILTER_BOKEH_COMPOSITE: {
            c = tex0At(a[4], a[5]);
            c.v[3] = std::isnan(c.v[3]) ? 0.0f : std::clamp(c.v[3], 0.0f, 1.0f);
            break;
        }

        case FILTER_THRESHOLD_DISCARD: {
            c = tex0At(a[4], a[5]);
            const float rowed = a[8] + std::floor(a[9] * 256.0f) * (1.0f / 256.0f);
            dropped = !(c.v[0] > ((ps.filterStage & kFilterThresholdSum) ? rowed : a[8]));
            break;
        }
        }
        return c;
    }

    // The test view's stages (ShadeConfig.h).
    static F4 fromYuv(float Y, float U, float V, float alpha) {
        F4 c{{Y + 1.402f * V, Y - 0.344136f * U - 0.714136f * V, Y + 1.772f * U, alpha}};
        for (int ch = 0; ch < 3; ++ch) c.v[ch] = std::isfinite(c.v[ch]) ? std::clamp(c.v[ch], 0.0f, 1.0f) : 0.0f;
        return c;
    }
    F4 yuvComposite(float tu, float tv) const {
        float f[kYuvFragments] = {};
        for (uint32_t k = 0; k < kYuvFragments; ++k) {
            const RTexture* dt = cx.yuvTex[k].tex;
            if (!dt || !std::isfinite(tu) || !std::isfinite(tv)) continue;
            const RLevel& l = dt->level[0];
            if (!l.width || !l.height || (dt->format != D3DFMT_D24S8 && dt->format != D3DFMT_D16)) continue;
            const uint32_t dx = uint32_t(std::clamp(std::floor(double(tu) * l.width), 0.0, double(l.width - 1)));
            const uint32_t dy = uint32_t(std::clamp(std::floor(double(tv) * l.height), 0.0, double(l.height - 1)));
            // depthTexel's D24S8 read in place: the call per fragment and
            // texel was most of the stage's time.
            if (dt->format == D3DFMT_D24S8)
                f[k] = float(double(rd32(l.bits + size_t(dy) * l.pitch + 4 * size_t(dx)) >> 8) / double(0xFFFFFF));
            else if (!depthTexel(dt, dx, dy, false, &f[k])) f[k] = 0.0f;
        }
        return fromYuv(f[0], f[1] - 0.5f, f[2] - 0.5f, f[3]);
    }
    F4 yuvCombine(float tu, float tv) const {
        const F4 p = tex0At(tu, tv);
        const float at[3] = {tu, tv, 0.0f};
        // As stored, as texture 0 is: luma and chroma of the encoded values.
        SamplerView stored = cx.tex1;
        stored.srgb = false;
        const F4 q = sample(stored, at, Grad{});
        const float Y = 0.299f * q.v[0] + 0.587f * q.v[1] + 0.114f * q.v[2];
        const float U = -0.168736f * p.v[0] - 0.331264f * p.v[1] + 0.5f * p.v[2];
        const float V = 0.5f * p.v[0] - 0.418688f * p.v[1] - 0.081312f * p.v[2];
        return fromYuv(Y, U, V, q.v[3]);
    }

    // The periphery stages (ShadeConfig.h).
    F4 fishEye(float tu, float tv) const {
        const float(*k)[4] = cx.filter;
        const float mu = 0.5f * (k[1][0] + k[1][2]), mv = 0.5f * (k[1][1] + k[1][3]);
        const float hu = 0.5f * (k[1][2] - k[1][0]), hv = 0.5f * (k[1][3] - k[1][1]);
        const float du = hu != 0.0f ? (tu - mu) / hu : 0.0f, dv = hv != 0.0f ? (tv - mv) / hv : 0.0f;
        const float s = 1.0f + k[0][0] * (du * du + dv * dv);
        const float lo[2] = {std::min(k[1][0], k[1][2]), std::min(k[1][1], k[1][3])};
        const float hi[2] = {std::max(k[1][0], k[1][2]), std::max(k[1][1], k[1][3])};
        float qu = mu + du * hu * s, qv = mv + dv * hv * s;
        qu = std::isfinite(qu) ? std::clamp(qu, lo[0], hi[0]) : mu;
        qv = std::isfinite(qv) ? std::clamp(qv, lo[1], hi[1]) : mv;
        return tex0At(qu, qv);
    }
    F4 imagePlane(float tu, float tv) const {
        const float(*k)[4] = cx.filter;
        float q[2];
        for (int j = 0; j < 2; ++j) q[j] = tu * k[1][j] + tv * k[2][j] + k[4][j];
        F4 c;
        if (ps.filterStage & kImageCube) {
            const float v[3] = {2.0f * q[0] - 1.0f, 1.0f - 2.0f * q[1], -1.0f};
            float e[3];
            for (int j = 0; j < 3; ++j) e[j] = v[0] * k[5 + j][0] + v[1] * k[5 + j][1] + v[2] * k[5 + j][2];
            c = sample(cx.tex0, e, Grad{});
        } else {
            c = tex0At(q[0], q[1]);
        }
        for (int ch = 0; ch < 4; ++ch) c.v[ch] *= k[0][ch];
        return c;
    }

    // The blur's masked reduction (ShadeConfig.h).
    F4 blurMask(float u, float v) const {
        const float(*k)[4] = cx.filter;
        F4 c = tex0At(u, v);
        c.v[3] = 1.0f;
        float d = 0.0f;
        if (!depthAtUv(u, v, d)) return c;
        const float q[4] = {2.0f * u - 1.0f, 1.0f - 2.0f * v, d, 1.0f};
        float P[4];
        for (int j = 0; j < 4; ++j) P[j] = q[0] * k[26][j] + q[1] * k[27][j] + q[2] * k[28][j] + q[3] * k[29][j];
        if (!(P[3] > 0.0f) || !std::isfinite(P[3])) return c;
        for (int j = 0; j < 3; ++j) P[j] /= P[3];
        auto distance = [&](const float* e) {
            const float x = P[0] - e[0], y = P[1] - e[1], z = P[2] - e[2];
            return std::sqrt(x * x + y * y + z * z);
        };
        auto unit = [](float x) { return std::isnan(x) ? 0.0f : std::clamp(x, 0.0f, 1.0f); };
        uint32_t n, nearOn;
        std::memcpy(&n, &k[9][0], 4);
        std::memcpy(&nearOn, &k[9][1], 4);
        float m = nearOn ? unit(distance(k[17]) * k[8][0]) : 1.0f;
        for (uint32_t i = 0; i < std::min(n, 4u); ++i) m *= unit(distance(k[i]) * k[i][3]);
        if (k[8][1] > 0.0f && std::isfinite(k[8][1])) m = std::pow(m, k[8][1]);
        c.v[3] = std::isfinite(m) ? m : 1.0f;
        return c;
    }

    // The haze's shift (ShadeConfig.h).
    F4 haze(float u, float v) const {
        const float(*k)[4] = cx.filter;
        auto unit = [](float x) { return std::isnan(x) ? 0.0f : std::clamp(x, 0.0f, 1.0f); };
        auto ramp = [&](float x, float start, float r) { return r == 0.0f ? 1.0f : unit((x - start) * r); };
        float amount = 0.0f;
        if (ps.filterStage & kHazeDepth) {
            float d = 0.0f;
            if (depthAtUv(u, v, d)) {
                const float q[4] = {2.0f * u - 1.0f, 1.0f - 2.0f * v, d, 1.0f};
                float P[4];
                for (int j = 0; j < 4; ++j)
                    P[j] = q[0] * k[19][j] + q[1] * k[20][j] + q[2] * k[21][j] + q[3] * k[22][j];
                if (P[3] > 0.0f && std::isfinite(P[3])) {
                    for (int j = 0; j < 3; ++j) P[j] /= P[3];
                    const float x = P[0] - k[10][0], y = P[1] - k[10][1], z = P[2] - k[10][2];
                    amount = ramp(std::sqrt(x * x + y * y + z * z), k[0][0], k[0][1]) * ramp(P[1], k[0][2], k[0][3]);
                }
            }
        } else {
            const float at[3] = {u, v, 0.0f};
            amount = cx.mask.tex ? sample(cx.mask, at, Grad{}).v[0] : 1.0f;
            if (ps.filterStage & kHazeInvert) amount = 1.0f - amount;
        }
        float o[2] = {0.0f, 0.0f};
        if (cx.tex1.tex) {
            const float at[3] = {u * k[1][3] + k[1][0], v * k[1][3] + k[1][1], k[1][2]};
            const F4 m = sample(cx.tex1, at, Grad{});
            o[0] = 2.0f * m.v[0] - 1.0f, o[1] = 2.0f * m.v[1] - 1.0f;
        }
        float s = k[2][0] * amount;
        if (!std::isfinite(s)) s = 0.0f;
        F4 c = tex0At(u + s * o[0], v + s * o[1]);
        c.v[3] = 1.0f;
        return c;
    }

    // The edge smoothing and its weight view (ShadeConfig.h).
    F4 edgeSmooth(float u, float v) const {
        const float(*k)[4] = cx.filter;
        const RLevel* l = cx.tex0.tex && cx.tex0.tex->levels ? &cx.tex0.tex->level[0] : nullptr;
        const float du = l && l->width ? 1.0f / float(l->width) : 0.0f, dv = l && l->height ? 1.0f / float(l->height) : 0.0f;
        const F4 C = tex0At(u, v);
        const float at[4][2] = {{u + du, v}, {u - du, v}, {u, v - dv}, {u, v + dv}};   // E, W, N, S
        F4 ring[8];
        for (int i = 0; i < 4; ++i) ring[i] = tex0At(at[i][0], at[i][1]);
        auto luma = [](const F4& c) { return 0.299f * c.v[0] + 0.587f * c.v[1] + 0.114f * c.v[2]; };
        float e = std::max(std::fabs(luma(ring[0]) - luma(ring[1])), std::fabs(luma(ring[3]) - luma(ring[2])));
        if (!(ps.filterStage & kEdgeColourOnly)) {
            float d[4];
            bool all = true;
            for (int i = 0; i < 4; ++i) all = depthAtUv(at[i][0], at[i][1], d[i]) && all;
            if (all) {
                float g = std::max(std::fabs(d[0] - d[1]), std::fabs(d[3] - d[2]));
                if (g < k[0][1]) g = 0.0f;
                e = std::max(e, g * k[0][0]);
            }
        }
        const float w = std::isfinite(e) ? std::clamp(e, 0.0f, 1.0f) : 0.0f;
        if ((ps.filterStage & 0xFF) == FILTER_EDGE_WEIGHT) return F4{{w, w, w, 1.0f}};
        int n = 4;
        if (ps.filterStage & kEdgeWide) {
            ring[4] = tex0At(u + du, v + dv), ring[5] = tex0At(u - du, v + dv);
            ring[6] = tex0At(u + du, v - dv), ring[7] = tex0At(u - du, v - dv);
            n = 8;
        }
        float m = w * k[0][2];
        m = std::isfinite(m) ? std::clamp(m, 0.0f, 1.0f) : 0.0f;
        F4 c = C;
        for (int ch = 0; ch < 3; ++ch) {
            float mean = 0.0f;
            for (int i = 0; i < n; ++i) mean += ring[i].v[ch];
            mean /= float(n);
            c.v[ch] = C.v[ch] + (mean - C.v[ch]) * m;
        }
        return c;
    }

    // The outline's stages (ShadeConfig.h).
    const RLevel* tex0Level() const {
        const RTexture* t = cx.tex0.tex;
        return t && t->levels && t->level[0].width && t->level[0].height ? &t->level[0] : nullptr;
    }
    static void texelOf(const RLevel& l, float u, float v, int32_t& i, int32_t& j) {
        auto one = [](float x, uint32_t n) {
            if (!std::isfinite(x)) return 0;
            return int32_t(std::clamp(std::floor(double(x) * n), 0.0, double(n - 1)));
        };
        i = one(u, l.width), j = one(v, l.height);
    }
    // The distance of the scene point under (u, v) from the eye, by the camera block from c13.
    float outlineDistance(float u, float v) const {
        const float(*k)[4] = cx.filter;
        constexpr float kFar = 3.4e38f;
        float d = 0.0f;
        if (!depthAtUv(u, v, d)) return 0.0f;
        if (!(d < 1.0f)) return kFar;
        const float q[4] = {2.0f * u - 1.0f, 1.0f - 2.0f * v, d, 1.0f};
        float P[4];
        for (int j = 0; j < 4; ++j) P[j] = q[0] * k[29][j] + q[1] * k[30][j] + q[2] * k[31][j] + q[3] * k[32][j];
        if (!(P[3] > 0.0f) || !std::isfinite(P[3])) return kFar;
        const float x = P[0] / P[3] - k[20][0], y = P[1] / P[3] - k[20][1], z = P[2] / P[3] - k[20][2];
        const float r = std::sqrt(x * x + y * y + z * z);
        return std::isfinite(r) ? r : kFar;
    }
    uint32_t outlineId(const RLevel& l, int32_t i, int32_t j) const {
        const D3DFORMAT f = cx.tex0.tex->format;
        if (f == D3DFMT_D24S8) return rd32(l.bits + size_t(j) * l.pitch + 4 * size_t(i)) & 0xFF;
        if (!sampleable(f)) return 0;
        const float r = fetch(f, l, uint32_t(i), uint32_t(j), 0).v[0];
        return std::isfinite(r) ? uint32_t(std::clamp(std::lround(r * 255.0f), 0l, 255l)) : 0u;
    }
    F4 outlineDetect(float u, float v) const {
        const float(*k)[4] = cx.filter;
        const RLevel* l = tex0Level();
        struct Place {
            uint32_t id;
            float z;
        };
        // The texel under t and its four neighbours, at their centres.
        Place p[5];
        int32_t ci = 0, cj = 0;
        if (l) texelOf(*l, u, v, ci, cj);
        const int32_t off[5][2] = {{0, 0}, {1, 0}, {-1, 0}, {0, -1}, {0, 1}};
        for (int n = 0; n < 5; ++n) {
            if (!l) {
                p[n] = {0, outlineDistance(u, v)};
                continue;
            }
            const int32_t i = std::clamp(ci + off[n][0], 0, int32_t(l->width) - 1);
            const int32_t j = std::clamp(cj + off[n][1], 0, int32_t(l->height) - 1);
            const float qu = (float(i) + 0.5f) / float(l->width), qv = (float(j) + 0.5f) / float(l->height);
            p[n] = {outlineId(*l, i, j), outlineDistance(qu, qv)};
        }
        auto inBand = [&](int d, const Place& q) {
            const float f = float(q.id) / 255.0f;
            if (!(f >= k[d][0] && f <= k[d][1])) return false;
            const float s = (q.z - k[d][2]) * k[d][3];
            return k[d][3] == 0.0f ? q.z >= k[d][2] : s >= 0.0f && s <= 1.0f;
        };
        F4 c{};
        for (int d = 0; d < 4; ++d) {
            const uint32_t mode = (ps.filterStage >> (kOutlineModeShift + 2 * d)) & 3;
            if (!mode || k[11][d] == 0.0f || !inBand(d, p[0])) continue;
            bool edge = false;
            for (int n = 1; n < 5 && !edge; ++n) {
                if ((mode & 1) && (!inBand(d, p[n]) || p[n].id != p[0].id)) edge = true;
                if ((mode & 2) && p[n].z - p[0].z > k[4][d] * p[0].z) edge = true;
            }
            c.v[d] = edge ? 1.0f : 0.0f;
        }
        if (ps.filterStage & kOutlineDirect) {
            for (int d = 0; d < 4; ++d)
                if (c.v[d] > 0.0f) {
                    const float a = k[5 + d][3];
                    return F4{{k[5 + d][0] * a, k[5 + d][1] * a, k[5 + d][2] * a, a}};
                }
            return F4{};
        }
        return c;
    }
    F4 outlineFilter(float u, float v) const {
        const RLevel* l = tex0Level();
        if (!l) return F4{};
        int32_t ci = 0, cj = 0;
        texelOf(*l, u, v, ci, cj);
        const int32_t r = (ps.filterStage & kOutlineWide) ? 2 : 1;
        const bool mean = ps.filterStage & kOutlineMean;
        F4 c{};
        if (!mean) c = F4{{-1.0f, -1.0f, -1.0f, -1.0f}};
        for (int32_t dj = -r; dj <= r; ++dj)
            for (int32_t di = -r; di <= r; ++di) {
                const uint32_t i = uint32_t(std::clamp(ci + di, 0, int32_t(l->width) - 1));
                const uint32_t j = uint32_t(std::clamp(cj + dj, 0, int32_t(l->height) - 1));
                const F4 t = fetch(cx.tex0.tex->format, *l, i, j, 0);
                for (int ch = 0; ch < 4; ++ch) c.v[ch] = mean ? c.v[ch] + t.v[ch] : std::max(c.v[ch], t.v[ch]);
            }
        if (mean)
            for (int ch = 0; ch < 4; ++ch) c.v[ch] /= float((2 * r + 1) * (2 * r + 1));
        return c;
    }
    F4 outlineComposite(float u, float v) const {
        const float(*k)[4] = cx.filter;
        const F4 m = tex0At(u, v);
        int j = 0;
        float best = m.v[0];
        for (int ch = 1; ch < 4; ++ch)
            if (m.v[ch] > best) best = m.v[ch], j = (ps.filterStage & kOutlineMulti) ? ch : 0;
        float g = 1.0f;
        if (ps.filterStage & kOutlineFade) {
            g = std::max(k[9][2], std::clamp(1.0f - (outlineDistance(u, v) - k[9][0]) * k[9][1], 0.0f, 1.0f));
            if (!std::isfinite(g)) g = k[9][2];
        }
        float a = best * k[5 + j][3] * g;
        a = std::isfinite(a) ? std::clamp(a, 0.0f, 1.0f) : 0.0f;
        return F4{{k[5 + j][0] * a, k[5 + j][1] * a, k[5 + j][2] * a, a}};
    }

    // The noise overlay (ShadeConfig.h).
    F4 volumeNoise(float u, float v) const {
        const float(*k)[4] = cx.filter;
        float n = 0.0f;
        if (cx.tex1.tex) {
            const float at[3] = {u * k[1][3] + k[1][0], v * k[1][3] + k[1][1], k[2][3] + k[1][2]};
            n = sample(cx.tex1, at, Grad{}).v[0];
        }
        const float x = std::isnan(n) ? 0.0f : std::clamp(n, 0.0f, 1.0f), a = k[2][0], b = k[2][1];
        const float e = ((3.0f * a - 3.0f * b + 1.0f) * x + 3.0f * b - 6.0f * a) * x * x + 3.0f * a * x;
        float m = e + k[2][2];
        m = std::isfinite(m) ? std::clamp(m, 0.0f, 1.0f) : 0.0f;
        F4 c;
        for (int ch = 0; ch < 4; ++ch) c.v[ch] = k[0][ch] * m;
        return c;
    }

    // The motion blur's and the bokeh's stages (ShadeConfig.h).
    F4 velocity(float u, float v) const {
        const float(*k)[4] = cx.filter;
        const F4 still{{0.5f, 0.5f, 0.0f, 1.0f}};
        float d = 0.0f;
        if (!depthAtUv(u, v, d)) return still;
        const float p[4] = {2.0f * u - 1.0f, 1.0f - 2.0f * v, d, 1.0f};
        float q[4];
        for (int j = 0; j < 4; ++j) q[j] = p[0] * k[1][j] + p[1] * k[2][j] + p[2] * k[3][j] + p[3] * k[4][j];
        if (!(q[3] > 0.0f) || !std::isfinite(q[3])) return still;
        const float pu = (q[0] / q[3] + 1.0f) * 0.5f, pv = (1.0f - q[1] / q[3]) * 0.5f;
        const float w = k[0][3] * std::clamp(q[3] * k[0][0] + k[0][1], 0.0f, 1.0f);
        float vx = (u - pu) * w, vy = (v - pv) * w;
        const float len = std::sqrt(vx * vx + vy * vy), limit = k[0][2];
        if (!(limit > 0.0f)) vx = vy = 0.0f;
        else if (len > limit) vx *= limit / len, vy *= limit / len;
        if (!std::isfinite(vx) || !std::isfinite(vy)) return still;
        auto unit = [](float x) { return std::clamp(x, 0.0f, 1.0f); };
        return F4{{unit(0.5f + vx / (2.0f * kVelocityRange)), unit(0.5f + vy / (2.0f * kVelocityRange)), 0.0f, 1.0f}};
    }
    F4 motionBlur(float u, float v) const {
        const float(*k)[4] = cx.filter;
        const F4 o = tex0At(u, v);
        const float at[3] = {u, v, 0.0f};
        const F4 m = cx.tex1.tex ? sample(cx.tex1, at, Grad{}) : F4{{0.5f, 0.5f, 0.0f, 1.0f}};
        float vx = (2.0f * m.v[0] - 1.0f) * kVelocityRange, vy = (2.0f * m.v[1] - 1.0f) * kVelocityRange;
        if (!std::isfinite(vx) || !std::isfinite(vy)) vx = vy = 0.0f;
        const uint32_t n = (ps.filterStage & kMotionWide) ? 16 : 8;
        float s[4][16];
        for (uint32_t i = 0; i < n; ++i) {
            const float f = float(i) / float(n - 1) - 0.5f;
            const F4 t = tex0At(u + vx * f, v + vy * f);
            // No NaN reaches the sort, whose order it would break.
            for (int ch = 0; ch < 4; ++ch) s[ch][i] = std::isnan(t.v[ch]) ? 0.0f : t.v[ch];
        }
        float f = 4.0f * k[0][3];
        f = std::isfinite(f) ? std::clamp(f, 0.0f, 1.0f) : 0.0f;
        F4 c;
        for (int ch = 0; ch < 4; ++ch) {
            float B = 0.0f;
            if (ps.filterStage & kMotionMedian) {
                std::sort(s[ch], s[ch] + n);
                B = 0.5f * (s[ch][n / 2 - 1] + s[ch][n / 2]);
            } else {
                for (uint32_t i = 0; i < n; ++i) B += s[ch][i];
                B /= float(n);
            }
            c.v[ch] = o.v[ch] + (B - o.v[ch]) * f;
        }
        return c;
    }
    F4 bokehPrepare(float u, float v) const {
        const float(*k)[4] = cx.filter;
        F4 c = tex0At(u, v);
        float d = 0.0f;
        const bool depth = depthAtUv(u, v, d);
        if (ps.filterStage & kBokehDepth) {
            const float z = depth ? std::min(c.v[0], d) : c.v[0];
            return F4{{z, z, z, z}};
        }
        float s = 0.0f;
        if (depth) {
            const float zf = k[9][3];
            s = d < zf ? -std::max(std::min((zf - d) * k[11][3], k[10][2]), 0.0f)
                       : std::max(std::min((d - zf) * k[12][0], k[10][3]), 0.0f);
            if (!std::isfinite(s)) s = 0.0f;
        }
        c.v[3] = s;
        return c;
    }
    F4 bokehGather(float u, float v) const {
        const float(*k)[4] = cx.filter;
        const F4 o = tex0At(u, v);
        float r = (ps.filterStage & kBokehNear) ? -o.v[3] : o.v[3];
        r = std::isfinite(r) ? std::max(r, 0.0f) : 0.0f;
        uint32_t n;
        std::memcpy(&n, &k[27][0], 4);
        n = std::min(n, kBokehMostTaps);
        F4 c{{o.v[0], o.v[1], o.v[2], 0.0f}};
        if (n) {
            float sum[3] = {0.0f, 0.0f, 0.0f};
            for (uint32_t i = 0; i < n; ++i) {
                const F4 t = tex0At(u + r * k[2 + i][0], v + r * k[2 + i][1]);
                for (int ch = 0; ch < 3; ++ch) sum[ch] += t.v[ch];
            }
            for (int ch = 0; ch < 3; ++ch) c.v[ch] = sum[ch] / float(n);
        }
        const float a = r * k[0][2];
        c.v[3] = std::isfinite(a) ? std::clamp(a, 0.0f, 1.0f) : 0.0f;
        return c;
    }

    // The television look (ShadeConfig.h).
    F4 tv(const float* a, int32_t x, int32_t y) const {
        const float(*k)[4] = cx.filter;
        auto rem = [](float p, float q) {
            if (!(q > 1.0f) || !std::isfinite(q)) return p;
            const float r = std::fmod(p, q);
            return r < 0.0f ? r + q : r;
        };
        const float u = a[4] + k[3][0] * std::sin(6.2831853f * (3.0f * a[5] + k[3][3])), v = a[5] + k[3][1];
        const float su = rem(u, k[4][0]), sv = rem(v, k[4][1]);
        if (su >= 1.0f || sv >= 1.0f) return F4{{k[5][0], k[5][1], k[5][2], k[5][3]}};
        auto held = [](float p, float lo, float hi) { return std::isnan(p) ? lo : std::max(lo, std::min(p, hi)); };
        const F4 s = tex0At(held(su, k[0][0], k[0][2]), held(sv, k[0][1], k[0][3]));
        float Y = 0.299f * s.v[0] + 0.587f * s.v[1] + 0.114f * s.v[2];
        float Cb = 0.564f * (s.v[2] - Y), Cr = 0.713f * (s.v[0] - Y);
        if ((ps.filterStage & kTvNoise) && cx.tex1.tex && cx.tex1.tex->levels) {
            const RLevel& l = cx.tex1.tex->level[0];
            const float N = float(std::max(l.width, 1u)), M = float(std::max(l.height, 1u));
            const float px = float(x) + 0.5f, py = float(y) + 0.5f;
            const float at[3] = {px * k[1][2] / N + k[2][0], py * k[1][2] / M + k[2][1], 0.0f};
            const float aq[3] = {px * k[1][3] / N + k[2][0], py * k[1][3] / M + k[2][1], 0.0f};
            const F4 n = sample(cx.tex1, at, Grad{}), q = sample(cx.tex1, aq, Grad{});
            Y += k[1][0] * (2.0f * n.v[0] - 1.0f);
            Cb += k[1][1] * (2.0f * q.v[1] - 1.0f);
            Cr += k[1][1] * (2.0f * q.v[2] - 1.0f);
        }
        if (k[3][2] > 0.0f) Y = 0.5f + (Y - 0.5f) / (1.0f + k[3][2]);
        F4 c{{Y + 1.403f * Cr, Y - 0.344f * Cb - 0.714f * Cr, Y + 1.773f * Cb, s.v[3]}};
        if (ps.filterStage & kTvMask) {
            const float size = std::max(k[2][2], 1.0f);
            const float at[3] = {a[8] / size, a[9] / size, 0.0f};
            const float m = sample(cx.mask, at, Grad{}).v[0];
            for (int ch = 0; ch < 3; ++ch) c.v[ch] *= 1.0f - k[2][3] * (1.0f - m);
        }
        for (int ch = 0; ch < 3; ++ch) c.v[ch] = std::isfinite(c.v[ch]) ? std::clamp(c.v[ch], 0.0f, 1.0f) : 0.0f;
        return c;
    }

    // The light shafts' stage (ShadeConfig.h).
    float tex0Aspect() const {
        const Context::FilterTex& t = cx.filterTex;
        if (t.on && t.h > 0) return float(t.w) / float(t.h);
        const RTexture* x = cx.tex0.tex;
        return x && x->levels && x->level[0].height ? float(x->level[0].width) / float(x->level[0].height) : 1.0f;
    }
    bool depthAtUv(float u, float v, float& z) const {
        const RTexture* dt = cx.maskDepth.tex;
        if (!dt || !std::isfinite(u) || !std::isfinite(v)) return false;
        const RLevel& l = dt->level[0];
        if (!l.width || !l.height) return false;
        const uint32_t dx = uint32_t(std::clamp(std::floor(double(u) * l.width), 0.0, double(l.width - 1)));
        const uint32_t dy = uint32_t(std::clamp(std::floor(double(v) * l.height), 0.0, double(l.height - 1)));
        return depthTexel(dt, dx, dy, ps.depthPacked, &z);
    }
    F4 raysLight(float qu, float qv, float A) const {
        const float(*k)[4] = cx.filter;
        if (!(qu >= 0.0f && qu <= 1.0f && qv >= 0.0f && qv <= 1.0f)) return F4{};
        const uint32_t o = ps.filterStage;
        F4 s = tex0At(qu, qv);
        if (o & kRaysGray) s.v[0] = s.v[1] = s.v[2] = 0.299f * s.v[0] + 0.587f * s.v[1] + 0.114f * s.v[2];
        const float du = (qu - k[0][0]) * A, dv = qv - k[0][1];
        const float m = k[1][3] > 0.0f ? std::max(0.0f, 1.0f - std::sqrt(du * du + dv * dv) * 1000.0f / k[1][3]) : 0.0f;
        const float scale = 1.0f + (m - 1.0f) * k[0][3];
        bool kept = true;
        float z = 0.0f;
        if ((o & (kRaysCutDirectional | kRaysCutPoint)) && depthAtUv(qu, qv, z))
            kept = (o & kRaysCutDirectional) ? z >= 1.0f : z >= k[0][2];
        F4 c{};
        for (int ch = 0; ch < 3; ++ch) {
            const float g = kept ? std::max(0.0f, s.v[ch] - k[2][1]) * scale : 0.0f;
            c.v[ch] = std::isfinite(g) ? g : 0.0f;
        }
        c.v[3] = kept ? 1.0f : 0.0f;
        return c;
    }
    F4 godRays(float tu, float tv) const {
        const float(*k)[4] = cx.filter;
        const uint32_t o = ps.filterStage;
        const float u = k[0][0], v = k[0][1];
        if (o & kRaysBlur) {
            const float n = std::isfinite(k[2][2]) && k[2][2] > 0.0f ? k[2][2] : 1.0f;
            F4 c{};
            for (int i = 0; i < 16; ++i) {
                const float* pair = &k[5 + i / 2][(i % 2) * 2];
                if (pair[1] == 0.0f) continue;   // mode 2 leaves half the pairs unweighted
                const float f = pair[0] / n;
                const F4 s = tex0At(tu + (u - tu) * f, tv + (v - tv) * f);
                for (int ch = 0; ch < 4; ++ch) c.v[ch] += pair[1] * s.v[ch];
            }
            return c;
        }
        if (o & kRaysComposite) {
            const F4 s = tex0At(tu, tv);
            F4 c{};
            for (int ch = 0; ch < 3; ++ch)
                c.v[ch] = ((o & kRaysGamma) ? std::pow(std::max(s.v[ch], 0.0f), k[2][3]) : s.v[ch]) * k[3][ch];
            const float a = k[3][3] * std::max(0.0f, k[4][0] - s.v[3]);
            c.v[3] = std::isfinite(a) ? std::clamp(a, 0.0f, 1.0f) : 0.0f;
            return c;
        }
        // The screen's aspect: the source's for the pre-filters, the target's
        // when the source is the polar picture.
        const RSurface& dst = cx.d.targets[0];
        const float A = (o & kRaysUnpolar) ? (dst.height ? float(dst.width) / float(dst.height) : 1.0f) : tex0Aspect();
        float R = 0.0f;
        for (float cu : {0.0f, 1.0f})
            for (float cv : {0.0f, 1.0f}) R = std::max(R, std::hypot((cu - u) * A, cv - v));
        if (!std::isfinite(R)) R = 0.0f;
        R = std::max(R, 1.0f / 8388608.0f);
        if (o & kRaysPrefilter) return raysLight(tu, tv, A);
        if (o & kRaysPolar) {
            const float ang = 6.28318531f * tu, r = tv * R;
            F4 c = raysLight(u + r * std::cos(ang) / A, v + r * std::sin(ang), A);
            for (float& ch : c.v) ch *= 0.2f;
            return c;
        }
        // kRaysUnpolar
        const float ex = (tu - u) * A, ey = tv - v;
        float ang = std::atan2(ey, ex) * 0.159154943f;
        if (ang < 0.0f) ang += 1.0f;
        return tex0At(ang, std::hypot(ex, ey) / R);
    }

    // The ambient occlusion's stages (ShadeConfig.h).
    static constexpr float kAoFar = 3.4e38f;
    float aoZ(float d) const {
        const float(*k)[4] = cx.filter;
        const float qz = d * k[81][2] + k[82][2], qw = d * k[81][3] + k[82][3];
        // The distance along the view axis, whichever way the camera looks
        // (a right-handed view has its scene at negative z).
        const float z = std::fabs(qz / qw);
        return qw > 0.0f && std::isfinite(z) ? z : kAoFar;
    }
    void tex0Size(uint32_t& w, uint32_t& h) const {
        const RTexture* t = cx.tex0.tex;
        w = t && t->levels ? t->level[0].width : 0;
        h = t && t->levels ? t->level[0].height : 0;
    }
    float aoTexel(int64_t i, int64_t j, uint32_t w, uint32_t h) const {
        if (!w || !h) return kAoFar;
        i = std::clamp<int64_t>(i, 0, w - 1), j = std::clamp<int64_t>(j, 0, h - 1);
        return tex0At((float(i) + 0.5f) / float(w), (float(j) + 0.5f) / float(h)).v[0];
    }
    float aoCount(float bitsOf, uint32_t lo, uint32_t hi) const {
        uint32_t n;
        std::memcpy(&n, &bitsOf, 4);
        return float(std::clamp(n, lo, hi));
    }
    // The occlusion at t (kAoOcclusion); with `bounce`, also the sum of
    // each occluding sample's weight times texture 1 there (kBounceGather).
    float aoGather(float tu, float tv, F4* bounce) const {
        const float(*k)[4] = cx.filter;
        uint32_t w = 0, h = 0;
        tex0Size(w, h);
        const float ex = k[33][2];
        if (bounce) *bounce = F4{};
        if (!w || !h) return 0.0f;
        const int64_t ti = int64_t(std::floor(tu * float(w))), tj = int64_t(std::floor(tv * float(h)));
        const float l = aoTexel(ti, tj, w, h);
        if (!(l < kAoFar) || !std::isfinite(l)) return 0.0f;
        // The tangent plane from the depth's own differences, in float:
        // the 8-bit normals are too coarse where the surface grazes the
        // view (a flat ground then shaded itself in bands).
        // One-sided where a neighbour is the sky or off the map.
        const auto inside = [&](int64_t i, int64_t j) { return i >= 0 && j >= 0 && i < int64_t(w) && j < int64_t(h); };
        const auto slope = [&](int64_t di, int64_t dj) {
            const float a = aoTexel(ti - di, tj - dj, w, h), b = aoTexel(ti + di, tj + dj, w, h);
            const bool na = a < kAoFar && inside(ti - di, tj - dj), nb = b < kAoFar && inside(ti + di, tj + dj);
            return na && nb ? (b - a) * 0.5f : nb ? b - l : na ? l - a : 0.0f;
        };
        const float gx = slope(1, 0), gy = slope(0, 1);
        const float rd = k[39][0];
        // The reach's sign follows the camera's handedness through ex.
        float R = std::min(rd / std::fabs(ex * l), std::fabs(k[40][1]));
        if (!std::isfinite(R) || R < 0.0f) R = 0.0f;
        const uint32_t count = uint32_t(aoCount(k[41][0], 0, kAoMostOccluders));
        float sum = 0.0f;
        for (uint32_t i = 0; i < count; ++i) {
            const float ox = k[i][0] * R, oy = k[i][2] * R;
            const float qu = std::clamp(tu + ox / float(w), k[44][0], k[44][2]);
            const float qv = std::clamp(tv + oy / float(h), k[44][1], k[44][3]);
            // The plane at the texel sampled, not at the kernel's point
            // inside it: a steep plane's depth changes across one texel.
            const int64_t qi = int64_t(std::floor(qu * float(w))), qj = int64_t(std::floor(qv * float(h)));
            const float p = l + gx * float(qi - ti) + gy * float(qj - tj);
            const float s = aoTexel(qi, qj, w, h);
            const float hh = (p - s) / rd;
            if (!(hh > 0.0f)) continue;
            float a = std::clamp(hh * k[39][2], 0.0f, 1.0f);
            if (hh > 1.0f) a *= std::max(0.0f, 1.0f - (hh - 1.0f) * k[39][1]);
            if (!std::isfinite(a)) continue;
            sum += a;
            if (bounce) {
                const float at[3] = {qu, qv, 0.0f};
                const F4 cq = sample(cx.tex1, at, Grad{});
                for (int ch = 0; ch < 3; ++ch) bounce->v[ch] += a * cq.v[ch];
            }
        }
        const float v = sum * k[39][3];
        return std::isfinite(v) ? std::clamp(v, 0.0f, 1.0f) : 0.0f;
    }
    F4 aoBounce(float tu, float tv) const {
        const float(*k)[4] = cx.filter;
        if (ps.filterStage & kBounceGather) {
            F4 e{};
            const float v = aoGather(tu, tv, &e);
            for (int ch = 0; ch < 3; ++ch) {
                const float c = e.v[ch] * k[39][3];
                e.v[ch] = std::isfinite(c) ? std::clamp(c, 0.0f, 1.0f) : 0.0f;
            }
            e.v[3] = v;
            return e;
        }
        // kBounceComposite
        const float at[3] = {tu, tv, 0.0f};
        const F4 a = tex0At(tu, tv), b = sample(cx.tex1, at, Grad{});
        F4 c{};
        for (int ch = 0; ch < 3; ++ch) {
            const float m = (a.v[ch] + b.v[ch]) * 0.5f * k[42][1];
            c.v[ch] = std::isfinite(m) ? std::clamp(m, 0.0f, 1.0f) : 0.0f;
        }
        return c;
    }
    F4 ssao(float tu, float tv, int32_t x, int32_t y) const {
        const float(*k)[4] = cx.filter;
        const uint32_t o = ps.filterStage;
        auto all = [](float v) { return F4{{v, v, v, v}}; };
        uint32_t w = 0, h = 0;
        tex0Size(w, h);
        if (o & kAoLinear) {
            float d = 0.0f;
            return all(sceneDepthUnder(x, y, d) ? aoZ(d) : kAoFar);
        }
        if (o & kAoReduce) {
            float m = kAoFar;
            const RTexture* dt = cx.maskDepth.tex;
            for (int j = 0; j < 2; ++j)
                for (int i = 0; i < 2; ++i) {
                    const int64_t sx = int64_t(x) * 2 + i, sy = int64_t(y) * 2 + j;
                    float z = kAoFar;
                    if (o & kAoFromDepth) {
                        float d = 0.0f;
                        if (dt && dt->level[0].width && dt->level[0].height) {
                            const uint32_t dx = uint32_t(std::min<int64_t>(sx, dt->level[0].width - 1));
                            const uint32_t dy = uint32_t(std::min<int64_t>(sy, dt->level[0].height - 1));
                            if (depthTexel(dt, dx, dy, ps.depthPacked, &d)) z = aoZ(d);
                        }
                    } else {
                        z = aoTexel(sx, sy, w, h);
                    }
                    m = std::min(m, z);
                }
            return all(m);
        }
        const float ex = k[33][2], ey = k[33][3];
        if (o & kAoNormals) {
            const float l = aoTexel(x, y, w, h);
            const float gx = (aoTexel(int64_t(x) + 1, y, w, h) - aoTexel(int64_t(x) - 1, y, w, h)) * 0.5f;
            const float gy = (aoTexel(x, int64_t(y) + 1, w, h) - aoTexel(x, int64_t(y) - 1, w, h)) * 0.5f;
            float n[3] = {-gx / (ex * l), gy / (ey * l), 1.0f};
            const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + 1.0f);
            if (!std::isfinite(len)) n[0] = n[1] = 0.0f;
            else for (float& c : n) c /= len;
            return F4{{n[0] * 0.5f + 0.5f, n[1] * 0.5f + 0.5f, n[2] * 0.5f + 0.5f, 1.0f}};
        }
        if (o & kAoOcclusion) return all(aoGather(tu, tv, nullptr));
        if (o & kAoTable) {
            const float sgm = k[87][0];
            if (!(sgm > 0.0f) || !std::isfinite(sgm)) return all(1.0f);
            const float u = tu * sgm;
            return all(std::exp(-u * u * 0.5f));
        }
        if (o & kAoBlur) {
            const uint32_t taps = uint32_t(aoCount(k[43][0], 1, kAoMostTaps));
            const F4 c0 = tex0At(tu, tv);
            F4 c{};
            float total = 0.0f;
            for (uint32_t i = 0; i < taps; ++i) {
                const float off = k[45 + i][0];
                const F4 s = (o & kAoVertical) ? tex0At(tu, tv + off) : tex0At(tu + off, tv);
                const float at[3] = {std::fabs(s.v[0] - c0.v[0]), 0.5f, 0.0f};
                const float wi = k[56 + i][0] * sample(cx.tex1, at, Grad{}).v[0];
                if (!std::isfinite(wi)) continue;
                total += wi;
                for (int ch = 0; ch < 4; ++ch) c.v[ch] += wi * s.v[ch];
            }
            if (!(total > 0.0f)) return c0;
            for (float& ch : c.v) ch /= total;
            return c;
        }
        // kAoComposite
        float d = 0.0f;
        if (sceneDepthUnder(x, y, d) && d >= 1.0f) return F4{};
        const float at[3] = {tu, tv, 0.0f};
        const float a = tex0At(tu, tv).v[0], b = sample(cx.tex1, at, Grad{}).v[0];
        const float m = (1.0f - (1.0f - a) * (1.0f - b)) * k[42][0];
        return all(std::isfinite(m) ? std::clamp(m, 0.0f, 1.0f) : 0.0f);
    }

    // The sky stages (ShadeConfig.h).
    static float skyRho(float h, float H, float top) {
        return h < top ? std::exp(-std::max(h, 0.0f) / H) : 0.0f;
    }
    // |p| - R for p = (x, y) at |p| = r, from x^2 and y - R: the difference
    // alone keeps no metres at a planet's radius.
    static float skyHeight(float x2, float yMinusR, float y, float R, float r) {
        return (x2 + yMinusR * (y + R)) / (r + R);
    }
    uint32_t skyLoops() const {
        uint32_t n;
        std::memcpy(&n, &cx.sky[11][0], 4);
        return std::clamp(n, 1u, kMaxSkyLoops);
    }
    // The unit direction through clip (x, y): the ray's difference is affine
    // in x and y for a perspective or an orthographic view, so it comes
    // from the draw's three rays.
    void skyDirection(float x, float y, float* d) const {
        const float(*r)[3] = cx.skyRay;
        float e[3], n = 0.0f;
        for (int j = 0; j < 3; ++j) e[j] = r[0][j] + x * r[1][j] + y * r[2][j], n += e[j] * e[j];
        n = std::sqrt(n);
        for (int j = 0; j < 3; ++j) d[j] = n > 0.0f ? e[j] / n : (j == 2 ? 1.0f : 0.0f);
    }
    float skyDepth(uint32_t which, float h, float mu) const { return skyFetch(which, h / cx.sky[0][3], (mu + 1.0f) * 0.5f).v[0]; }
    // A sky texture at (u, v). One plain level of a float or 8-bit colour,
    // clamped and bilinear without sRGB, is read straight from memory, with
    // the generic sampler's arithmetic; anything else through the sampler.
    F4 skyFetch(uint32_t which, float u, float v) const {
        const SamplerView& s = cx.skyTex[which];
        const RTexture* t = s.tex;
        if (!skyPlain(s)) {
            const float at[3] = {u, v, 0.0f};
            return sample(s, at, Grad{});
        }
        const RLevel& l = t->level[0];
        const int32_t w = int32_t(l.width), h = int32_t(l.height);
        const std::vector<F4>& cache = cx.skyCache[which];
        const bool cached = !cache.empty();
        if (cached)
            return clampedBilinear(u, v, w, h, [&](int64_t i, int64_t j) {
                return cache[size_t(std::clamp<int64_t>(j, 0, h - 1)) * size_t(w) + size_t(std::clamp<int64_t>(i, 0, w - 1))];
            });
        auto at = [&](int64_t i, int64_t j) {
            const size_t y = size_t(std::clamp<int64_t>(j, 0, h - 1)), x = size_t(std::clamp<int64_t>(i, 0, w - 1));
            const uint8_t* p = l.bits + y * l.pitch;
            if (t->format == D3DFMT_R32F) return F4{{rdF(p + 4 * x), 1.0f, 1.0f, 1.0f}};
            if (t->format == D3DFMT_A16B16G16R16F) {
                p += 8 * x;
                return F4{{halfToFloat(rd16(p)), halfToFloat(rd16(p + 2)), halfToFloat(rd16(p + 4)), halfToFloat(rd16(p + 6))}};
            }
            const uint32_t c = rd32(p + 4 * x);
            constexpr float k = 1.0f / 255.0f;
            return F4{{float((c >> 16) & 255) * k, float((c >> 8) & 255) * k, float(c & 255) * k, float(c >> 24) * k}};
        };
        return clampedBilinear(u, v, w, h, at);
    }
    // The dome with every map it reads decoded (a plain small map each):
    // its pixel straight from the caches, the arithmetic of skyStage's.
    struct DomeMap {
        const F4* texels = nullptr;
        int32_t w = 0, h = 0;
    };
    mutable int8_t domeState = -1;   // unknown, no, yes
    mutable DomeMap domeMaps[kSkyTextures];
    mutable float domeInverse[2] = {};   // 1 / nx, 1 / ny
    bool domeFast() const {
        if (domeState >= 0) return domeState == 1;
        domeState = 0;
        if ((ps.skyStage & 0xFF) != SKY_DOME) return false;
        const bool ramp = cx.sky[6][3] * cx.sky[7][3] != 0.0f, cloud = cx.skyTex[SKY_TEX_CLOUD].tex;
        for (uint32_t which : {SKY_TEX_SCATTER_R, SKY_TEX_SCATTER_M, SKY_TEX_RAMP, SKY_TEX_CLOUD}) {
            if ((which == SKY_TEX_RAMP && !ramp) || (which == SKY_TEX_CLOUD && !cloud)) continue;
            if (!cx.skyTex[which].tex || cx.skyCache[which].empty()) return false;
            const RLevel& l = cx.skyTex[which].tex->level[0];
            domeMaps[which] = {cx.skyCache[which].data(), int32_t(l.width), int32_t(l.height)};
        }
        domeInverse[0] = 1.0f / cx.sky[8][0], domeInverse[1] = 1.0f / cx.sky[8][1];
        domeState = 1;
        return true;
    }
    // clampedBilinear's steps inline, the floor of a value this small by
    // its truncation; the maps that share the place share its weights.
    struct DomePlace {
        int64_t i, j;
        float fx, fy;
    };
    static int64_t floorOf(double x, double* f) {
        int64_t i = int64_t(x);
        if (double(i) > x) --i;
        *f = double(i);
        return i;
    }
    static DomePlace domePlace(float u, float v, int32_t w, int32_t h) {
        u = std::isfinite(u) ? std::clamp(u, -1e6f, 1e6f) : 0.0f;
        v = std::isfinite(v) ? std::clamp(v, -1e6f, 1e6f) : 0.0f;
        const double x = double(u) * w - 0.5, y = double(v) * h - 0.5;
        double x0, y0;
        const int64_t i = floorOf(x, &x0), j = floorOf(y, &y0);
        return {i, j, float(x - x0), float(y - y0)};
    }
    F4 domeFetch(uint32_t which, const DomePlace& p) const {
        const DomeMap& m = domeMaps[which];
        const int64_t w = m.w, h = m.h;
        const size_t i0 = size_t(std::clamp<int64_t>(p.i, 0, w - 1)), i1 = size_t(std::clamp<int64_t>(p.i + 1, 0, w - 1));
        const size_t j0 = size_t(std::clamp<int64_t>(p.j, 0, h - 1)) * size_t(w),
                     j1 = size_t(std::clamp<int64_t>(p.j + 1, 0, h - 1)) * size_t(w);
        F4 a = m.texels[j0 + i0], b = m.texels[j1 + i0];
        lerp4(a, m.texels[j0 + i1], p.fx);
        lerp4(b, m.texels[j1 + i1], p.fx);
        lerp4(a, b, p.fy);
        return a;
    }
    F4 domeFetch(uint32_t which, float u, float v) const {
        return domeFetch(which, domePlace(u, v, domeMaps[which].w, domeMaps[which].h));
    }
    F4 dome(float x, float y) const {
        const float(*k)[4] = cx.sky;
        const float nx = k[8][0], ny = k[8][1];
        const float at[2] = {((x + 1.0f) * 0.5f * (nx - 1.0f) + 0.5f) * domeInverse[0],
                             ((1.0f - y) * 0.5f * (ny - 1.0f) + 0.5f) * domeInverse[1]};
        // The direction: one reciprocal of its length for its three parts.
        const float(*r)[3] = cx.skyRay;
        float e[3], n = 0.0f;
        for (int j = 0; j < 3; ++j) e[j] = r[0][j] + x * r[1][j] + y * r[2][j], n += e[j] * e[j];
        n = std::sqrt(n);
        float d[3];
        if (n > 0.0f) {
            const float rn = 1.0f / n;
            for (int j = 0; j < 3; ++j) d[j] = e[j] * rn;
        } else {
            d[0] = d[1] = 0.0f, d[2] = 1.0f;
        }
        const float cs = d[0] * k[7][0] + d[1] * k[7][1] + d[2] * k[7][2];
        const DomeMap &mR = domeMaps[SKY_TEX_SCATTER_R], &mM = domeMaps[SKY_TEX_SCATTER_M];
        const DomePlace pR = domePlace(at[0], at[1], mR.w, mR.h);
        const F4 sR = domeFetch(SKY_TEX_SCATTER_R, pR);
        const F4 sM = mM.w == mR.w && mM.h == mR.h ? domeFetch(SKY_TEX_SCATTER_M, pR) : domeFetch(SKY_TEX_SCATTER_M, at[0], at[1]);
        const float night = k[6][3] * k[7][3];
        const F4 ramp = night != 0.0f ? domeFetch(SKY_TEX_RAMP, std::max(d[1], 0.0f), 0.5f) : F4{};
        const float base = std::max(k[8][2] + k[8][3] * cs, 1e-6f), rp = 1.0f / (base * std::sqrt(base));
        const float rise = 1.0f + cs * cs;
        F4 c{{0.0f, 0.0f, 0.0f, 1.0f}};
        for (int ch = 0; ch < 3; ++ch) c.v[ch] = rise * sR.v[ch] + sM.v[ch] * rp + night * ramp.v[ch];
        if (domeMaps[SKY_TEX_CLOUD].texels) {
            const F4 sC = domeFetch(SKY_TEX_CLOUD, at[0], at[1]);
            const float cb = std::max(k[9][0] + k[9][1] * cs, 1e-6f), rc = 1.0f / (cb * std::sqrt(cb));
            for (int ch = 0; ch < 3; ++ch) c.v[ch] += sC.v[ch] * rc;
        }
        return c;
    }
    F4 skyStage(const float* a) const {
        const float(*k)[4] = cx.sky;
        const float A = k[0][3], HR = k[1][3], LM = k[2][3], HM = k[3][3], R = k[4][3];
        const bool mie = ps.skyStage & kSkyMie, cloud = ps.skyStage & kSkyCloud;
        F4 c{{0.0f, 0.0f, 0.0f, 1.0f}};
        switch (ps.skyStage & 0xFF) {
        case SKY_DEPTH: {
            const uint32_t n = skyLoops();
            const float h = a[4] * A, mu = std::clamp(2.0f * a[5] - 1.0f, -1.0f, 1.0f);
            // Half the quadratic's b, and r0^2 - (R + A)^2 as a product: at a
            // planet's radius the squares alone lose the metres.
            const float r0 = R + h, dx = std::sqrt(1.0f - mu * mu), bh = r0 * mu;
            const float L = std::sqrt(std::max(bh * bh - (h - A) * (2.0f * R + h + A), 0.0f)) - bh;
            const float step = L / float(n);
            const float H = mie ? HM : HR, top = mie ? LM : INFINITY;
            float prev = skyRho(r0 - R, H, top), sum = 0.0f;
            for (uint32_t i = 1; i <= n; ++i) {
                const float s = step * float(i), px = dx * s, py = r0 + mu * s;
                const float rho = skyRho(skyHeight(px * px, h + mu * s, py, R, std::sqrt(px * px + py * py)), H, top);
                sum += (prev + rho) * 0.5f;
                prev = rho;
            }
            c = F4{{sum * step, sum * step, sum * step, sum * step}};
            break;
        }
        case SKY_SCATTER: {
            const uint32_t n = skyLoops();
            const float nx = k[8][0], ny = k[8][1];
            const float j = a[4] * nx - 0.5f, i = a[5] * ny - 0.5f;
            float d[3];
            skyDirection(2.0f * j / (nx - 1.0f) - 1.0f, 1.0f - 2.0f * i / (ny - 1.0f), d);
            const float ah = std::clamp(k[10][3] * 0.01f, 0.0f, A), e = R + ah;
            // The first crossing ahead: the ground, else the atmosphere's top;
            // e^2 - r^2 as products and the near root as c / far, so that the
            // metres survive the planet's radius.
            const float bh = e * d[1], cg = ah * (2.0f * R + ah), ct = (ah - A) * (2.0f * R + ah + A);
            float L = std::sqrt(std::max(bh * bh - ct, 0.0f)) - bh;
            if (bh < 0.0f && bh * bh >= cg) L = cg / (std::sqrt(bh * bh - cg) - bh);
            const float ds = L / float(n);
            float tR = 0.0f, tM = 0.0f, tC = 0.0f, sum[3] = {0, 0, 0};
            for (uint32_t m = 0; m < n; ++m) {
                const float s = (float(m) + 0.5f) * ds;
                const float q[3] = {d[0] * s, e + d[1] * s, d[2] * s};
                const float r = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
                const float h = skyHeight(q[0] * q[0] + q[2] * q[2], ah + d[1] * s, q[1], R, r);
                const float mu = std::clamp((q[0] * k[7][0] + q[1] * k[7][1] + q[2] * k[7][2]) / r, -1.0f, 1.0f);
                const float rR = skyRho(h, HR, INFINITY), rM = skyRho(h, HM, LM);
                const float vR = (tR + rR * 0.5f) * ds, vM = (tM + rM * 0.5f) * ds;
                const float sR = skyDepth(SKY_TEX_DEPTH_R, h, mu), sM = skyDepth(SKY_TEX_DEPTH_M, h, mu);
                const float rC = h >= k[9][3] && h < k[9][2] ? 1.0f : 0.0f, e = k[10][2];
                // A cloud's step, whole: its light fades along the step itself.
                const float part = !cloud ? ds : std::exp(-e * tC * ds) * (e > 0.0f ? (1.0f - std::exp(-e * ds)) / e : ds);
                const float rho = cloud ? rC : mie ? rM : rR;
                for (int ch = 0; ch < 3; ++ch)
                    sum[ch] += rho * std::exp(-(k[4][ch] * (vR + sR) + k[5][ch] * (vM + sM))) * part;
                tR += rR, tM += rM, tC += rC;
            }
            // Times the layer's scattering, so that a half float holds it.
            for (int ch = 0; ch < 3; ++ch) c.v[ch] = k[6][ch] * (cloud ? k[10][1] : k[mie ? 3 : 1][ch]) * sum[ch];
            break;
        }
        case SKY_DOME: {
            const float nx = k[8][0], ny = k[8][1], x = a[4], y = a[5];
            const float at[3] = {((x + 1.0f) * 0.5f * (nx - 1.0f) + 0.5f) / nx,
                                 ((1.0f - y) * 0.5f * (ny - 1.0f) + 0.5f) / ny, 0.0f};
            float d[3];
            skyDirection(x, y, d);
            const float cs = d[0] * k[7][0] + d[1] * k[7][1] + d[2] * k[7][2];
            const F4 sR = skyFetch(SKY_TEX_SCATTER_R, at[0], at[1]);
            const F4 sM = skyFetch(SKY_TEX_SCATTER_M, at[0], at[1]);
            // By day the starry sky's weight is 0: its ramp is not read.
            const F4 ramp = k[6][3] * k[7][3] != 0.0f ? skyFetch(SKY_TEX_RAMP, std::max(d[1], 0.0f), 0.5f) : F4{};
            const float base = std::max(k[8][2] + k[8][3] * cs, 1e-6f), phase = base * std::sqrt(base);
            const F4 sC = cx.skyTex[SKY_TEX_CLOUD].tex ? skyFetch(SKY_TEX_CLOUD, at[0], at[1]) : F4{};
            const float cb = std::max(k[9][0] + k[9][1] * cs, 1e-6f), cloudPhase = cb * std::sqrt(cb);
            for (int ch = 0; ch < 3; ++ch)
                c.v[ch] = (1.0f + cs * cs) * sR.v[ch] + sM.v[ch] / phase + k[6][3] * k[7][3] * ramp.v[ch] +
                          sC.v[ch] / cloudPhase;
            break;
        }
        case SKY_BLUR: {
            uint32_t n;
            std::memcpy(&n, &k[0][0], 4);
            n = std::min(n, kMaxSkyBlurTaps);
            const bool vertical = ps.skyStage & kSkyVertical;
            c = F4{};
            for (uint32_t i = 0; i < n; ++i) {
                const float o = k[2 + i][0];
                const F4 s = skyFetch(SKY_TEX_SOURCE, a[4] + (vertical ? 0.0f : o), a[5] + (vertical ? o : 0.0f));
                for (int ch = 0; ch < 4; ++ch) c.v[ch] += k[13 + i][0] * s.v[ch];
            }
            break;
        }
        case SKY_RAMP: {
            const float u = std::clamp(a[4], 0.0f, 1.0f), k0 = std::min(k[3][3], k[4][0]), k1 = std::max(k[3][3], k[4][0]);
            auto mix = [&](int from, float lo, float hi) {
                const float f = hi > lo ? (u - lo) / (hi - lo) : 1.0f;
                for (int ch = 0; ch < 3; ++ch) c.v[ch] = k[from][ch] + (k[from + 1][ch] - k[from][ch]) * f;
            };
            if (u < k0) mix(0, 0.0f, k0);
            else if (u < k1) mix(1, k0, k1);
            else mix(2, k1, 1.0f);
            break;
        }
        }
        return c;
    }

    // The mask-volume role (ShadeConfig.h): the darkening of an ambient
    // shadow at the scene point under the pixel.
    // The scene's depth under the pixel (the maskDepth sampler, read by
    // texel at the pixel's place scaled to its size); false without one.
    bool sceneDepthUnder(int32_t x, int32_t y, float& depth) const {
        const RSurface& t = cx.d.targets[0];
        const RTexture* dt = cx.maskDepth.tex;
        if (!t.width || !t.height || !dt) return false;
        const RLevel& l = dt->level[0];
        const uint32_t dx = uint32_t(std::min<uint64_t>(uint64_t(x) * l.width / t.width, l.width - 1));
        const uint32_t dy = uint32_t(std::min<uint64_t>(uint64_t(y) * l.height / t.height, l.height - 1));
        return depthTexel(dt, dx, dy, ps.depthPacked, &depth);
    }

    // The deferred shadow's scene point under the pixel, through the
    // inverse view-projection rows after the view's; false where nothing
    // was drawn or the point is not finite.
    bool scenePoint(int32_t x, int32_t y, float* P) const {
        const RSurface& t = cx.d.targets[0];
        float z = 0.0f;
        if (!sceneDepthUnder(x, y, z) || !(z < 1.0f)) return false;
        const float(*B)[4] = cx.shadow + 38;
        const float in[4] = {2.0f * (float(x) + 0.5f) / float(t.width) - 1.0f,
                             1.0f - 2.0f * (float(y) + 0.5f) / float(t.height), z, 1.0f};
        float q[4];
        for (int j = 0; j < 4; ++j) q[j] = in[0] * B[0][j] + in[1] * B[1][j] + in[2] * B[2][j] + in[3] * B[3][j];
        if (!(q[3] > 0.0f)) return false;
        for (int j = 0; j < 3; ++j) P[j] = q[j] / q[3];
        return std::isfinite(P[0]) && std::isfinite(P[1]) && std::isfinite(P[2]);
    }

    F4 maskVolume(int32_t x, int32_t y) const {
        const RSurface& t = cx.d.targets[0];
        float depth = 0.0f;
        if (!sceneDepthUnder(x, y, depth)) return F4{};
        const float(*k)[4] = cx.maskVolume;
        const float in[4] = {float(x) / float(t.width), float(y) / float(t.height), depth, 1.0f};
        float q[4];
        for (int j = 0; j < 4; ++j) q[j] = in[0] * k[0][j] + in[1] * k[1][j] + in[2] * k[2][j] + in[3] * k[3][j];
        if (!(q[3] > 0.0f)) return F4{};
        const float u = q[0] / q[3], v = q[1] / q[3], z = q[2] / q[3];
        if (!(u >= 0.0f && u <= 1.0f && v >= 0.0f && v <= 1.0f && z >= 0.0f && z <= 1.0f)) return F4{};
        auto inverse = [](float w) {
            const float r = 1.0f / w;
            return w != 0.0f && std::isfinite(r) ? r : 0.0f;
        };
        const float fade = ramp(z, inverse(k[4][2]), inverse(k[4][3]));
        float shape = 1.0f;
        if (ps.maskEdge == MASK_EDGE_SOFT) {
            shape = unit(k[5][0] * (0.5f - std::sqrt((u - 0.5f) * (u - 0.5f) + (v - 0.5f) * (v - 0.5f))));
        } else if (ps.maskEdge == MASK_EDGE_TEXTURE) {
            const float at[3] = {u, v, 0.0f};
            shape = cx.maskShape.tex ? sample(cx.maskShape, at, Grad{}).v[3] : 0.0f;
        }
        const float m = unit(shape * fade * k[5][1]);
        return F4{{m, m, m, m}};
    }

    // The cloud light (ShadeConfig.h): the sky's light by the point's place
    // along the sun, and the sunlight by how nearly the view looks at it.
    void cloudLit(F4& c, const float* a) const {
        const float(*k)[4] = cx.cloudLight;
        const float P[3] = {a[8], a[9], a[10]};
        const float along = P[0] * k[0][0] + P[1] * k[0][1] + P[2] * k[0][2];
        const float r0 = k[1][0], r1 = k[1][1];
        float t = r0 == r1 ? (along >= r0 ? 1.0f : 0.0f) : (along - r1) / (r0 - r1);
        t = std::isfinite(t) ? std::clamp(t, 0.0f, 1.0f) : 0.0f;
        const float V[3] = {P[0] - k[7][0], P[1] - k[7][1], P[2] - k[7][2]};
        const float l = std::sqrt(V[0] * V[0] + V[1] * V[1] + V[2] * V[2]);
        float x = l > 0.0f ? (V[0] * k[0][0] + V[1] * k[0][1] + V[2] * k[0][2]) / l : 0.0f;
        if (!std::isfinite(x)) x = 0.0f;
        for (int i = 0; i < 3; ++i) {
            const float sky = k[3][i] + (k[2][i] - k[3][i]) * t;
            const float sun = k[6][i] + x * (k[5][i] + x * k[4][i]);
            c.v[i] *= sky + sun;
        }
        c.v[3] *= k[3][3] + (k[2][3] - k[3][3]) * t;
    }

    // The light-shaft role (ShadeConfig.h): the light along the pixel's
    // view ray inside the volume's planes, up to the scene's depth.
    F4 lightShaft(int32_t x, int32_t y) const {
        const float(*k)[4] = cx.lightShaft;
        const RSurface& t = cx.d.targets[0];
        if (!t.width || !t.height) return F4{};
        const float px = 2.0f * (float(x) + 0.5f) / float(t.width) - 1.0f;
        const float py = 1.0f - 2.0f * (float(y) + 0.5f) / float(t.height);
        auto at = [&](float z, float* out) {
            float q[4];
            for (int j = 0; j < 4; ++j) q[j] = px * k[33][j] + py * k[34][j] + z * k[35][j] + k[36][j];
            if (!(q[3] != 0.0f)) return false;
            for (int j = 0; j < 3; ++j) out[j] = q[j] / q[3];
            return std::isfinite(out[0]) && std::isfinite(out[1]) && std::isfinite(out[2]);
        };
        const float* E = k[24];
        float F[3];
        if (!at(1.0f, F)) return F4{};
        const float r[3] = {F[0] - E[0], F[1] - E[1], F[2] - E[2]};
        const float rr = r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
        if (!(rr > 0.0f)) return F4{};
        auto plane = [&](int i, const float* X) { return k[8 + i][0] * X[0] + k[8 + i][1] * X[1] + k[8 + i][2] * X[2] + k[8 + i][3]; };
        const float side = plane(0, k[4]) < 0.0f ? -1.0f : 1.0f;
        float t0 = 0.0f, t1 = 1.0f;
        for (int i = 0; i < 6 && t0 < t1; ++i) {
            const float a = side * plane(i, E);
            const float b = side * (k[8 + i][0] * r[0] + k[8 + i][1] * r[1] + k[8 + i][2] * r[2]);
            if (b == 0.0f) {
                if (a > 0.0f) t1 = t0;
            } else if (b > 0.0f) {
                t1 = std::min(t1, -a / b);
            } else {
                t0 = std::max(t0, -a / b);
            }
        }
        float depth = 0.0f, S[3];
        if (cx.maskDepth.tex && sceneDepthUnder(x, y, depth) && at(depth, S))
            t1 = std::min(t1, ((S[0] - E[0]) * r[0] + (S[1] - E[1]) * r[1] + (S[2] - E[2]) * r[2]) / rr);
        if (!(t1 > t0) || !(k[6][2] > 0.0f)) return F4{};
        uint32_t n;
        std::memcpy(&n, &k[16][0], 4);
        n = std::clamp<uint32_t>(n, 1, kMaxLightShaftSamples);
        float sum[3] = {0.0f, 0.0f, 0.0f};
        for (uint32_t s = 0; s < n; ++s) {
            const float tt = t0 + (float(s) + 0.5f) / float(n) * (t1 - t0);
            const float X[3] = {E[0] + tt * r[0], E[1] + tt * r[1], E[2] + tt * r[2]};
            float q[4];
            for (int j = 0; j < 4; ++j) q[j] = X[0] * k[0][j] + X[1] * k[1][j] + X[2] * k[2][j] + k[3][j];
            if (!(q[3] > 0.0f)) continue;
            F4 cookie{{1.0f, 1.0f, 1.0f, 1.0f}};
            if (cx.tex0.tex) {
                const float uv[3] = {q[0] / q[3], q[1] / q[3], 0.0f};
                cookie = sample(cx.tex0, uv, Grad{});
            }
            const float along = (X[0] - k[4][0]) * k[5][0] + (X[1] - k[4][1]) * k[5][1] + (X[2] - k[4][2]) * k[5][2];
            const float fade = std::clamp(k[6][0] * along + k[6][1], 0.0f, 1.0f);
            for (int j = 0; j < 3; ++j) sum[j] += cookie.v[j] * fade;
        }
        const float length = std::sqrt(rr) * (t1 - t0) / k[6][2];
        const float w = k[7][3] * length / float(n);
        return F4{{k[7][0] * w * sum[0], k[7][1] * w * sum[1], k[7][2] * w * sum[2], 1.0f}};
    }

    // The fog's screen passes (ShadeConfig.h): the fog over the scene point
    // under the pixel, as the two blends want it.
    F4 fogScreen(int32_t x, int32_t y) const {
        const float(*B)[4] = cx.fogScreen;
        const RSurface& t = cx.d.targets[0];
        float z = 0.0f;
        if (!sceneDepthUnder(x, y, z)) return F4{};
        // The cleared depth: nothing was drawn there, and a forward fog,
        // which the screen pass stands in for, fogs only what is drawn.
        if (!(z < 1.0f)) return F4{};
        const float in[4] = {2.0f * (float(x) + 0.5f) / float(t.width) - 1.0f,
                             1.0f - 2.0f * (float(y) + 0.5f) / float(t.height), z, 1.0f};
        float q[4];
        for (int j = 0; j < 4; ++j) q[j] = in[0] * B[20][j] + in[1] * B[21][j] + in[2] * B[22][j] + in[3] * B[23][j];
        if (!(q[3] > 0.0f)) return F4{};
        float Q[3], e[3];
        for (int j = 0; j < 3; ++j) Q[j] = q[j] / q[3], e[j] = Q[j] - B[11][j];
        if (!std::isfinite(Q[0]) || !std::isfinite(Q[1]) || !std::isfinite(Q[2])) return F4{};
        const float range = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
        if (ps.fogScreen & (kFogScatterFirst | kFogScatterSecond)) {
            const float* S0 = B[24];
            const float* S1 = B[25];
            const float* S2 = B[26];
            const float c = range > 0.0f ? (e[0] * B[28][0] + e[1] * B[28][1] + e[2] * B[28][2]) / range : 0.0f;
            const float hg = std::pow(S1[3] + S0[3] * c, -1.5f);
            F4 o{{0.0f, 0.0f, 0.0f, 0.0f}};
            float mean = 0.0f;
            for (int k = 0; k < 3; ++k) {
                float F = std::clamp(std::exp(S0[k] * range), 0.0f, 1.0f);
                if (!std::isfinite(F)) F = 1.0f;
                const float L = (S1[k] * (1.0f + c * c) + S2[k] * hg) * (1.0f - F);
                o.v[k] = std::isfinite(L) ? L : 0.0f;
                mean += F;
            }
            if (ps.fogScreen & kFogScatterSecond) o.v[3] = 1.0f - mean / 3.0f;
            return o;
        }
        // The colour fog: the vertex option's amounts at the scene point.
        const float(*F)[4] = B;
        const float d = (ps.fogScreen & kFogScreenRange)
                            ? range
                            : std::fabs(Q[0] * B[4][2] + Q[1] * B[5][2] + Q[2] * B[6][2] + B[7][2]);
        float a, g, u;
        fogAt(F, Q, d, ps.fogScreen & 0xF, (ps.fogScreen >> 4) & 0xF, &a, &g, &u);
        const float* colour = F[0];
        F4 tt;
        if (ps.fogScreen & (kFogCurve | kFogColours)) {
            const float at[3] = {u, 0.5f, 0.0f};
            tt = sample(cx.fogTable, at, Grad{});
            if (ps.fogScreen & kFogCurve) a *= std::clamp(tt.v[3] * F[0][3], 0.0f, 1.0f);
            if (ps.fogScreen & kFogColours) colour = tt.v;
        }
        const float A = 1.0f - (1.0f - a) * (1.0f - g);
        if (!(A > 0.0f)) return F4{};
        F4 o;
        for (int i = 0; i < 3; ++i) o.v[i] = (colour[i] * a * (1.0f - g) + F[2][i] * g) / A;
        o.v[3] = A;
        return o;
    }

    // The water stages (ShadeConfig.h).
    static void normalise3(float* v) {
        const float n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        if (n > 0.0f && std::isfinite(n)) {
            for (int i = 0; i < 3; ++i) v[i] /= n;
        } else {
            v[0] = 0.0f, v[1] = 1.0f, v[2] = 0.0f;
        }
    }
    F4 waterSample(uint32_t which, float u, float v, float w = 0.0f) const {
        const float at[3] = {u, v, w};
        return cx.waterTex[which].tex ? sample(cx.waterTex[which], at, Grad{}) : F4{};
    }
    // The scene point under the pixel from the DEPTH texture and the camera
    // block's inverse view-projection (c[16]-c[19]); false where there is none.
    bool scenePoint(const float (*c)[4], int32_t x, int32_t y, float* Q) const {
        const RSurface& t = cx.d.targets[0];
        const RTexture* dt = cx.waterTex[WATER_TEX_DEPTH].tex;
        if (!t.width || !t.height || !dt) return false;
        const RLevel& l = dt->level[0];
        const uint32_t dx = uint32_t(std::min<uint64_t>(uint64_t(x) * l.width / t.width, l.width - 1));
        const uint32_t dy = uint32_t(std::min<uint64_t>(uint64_t(y) * l.height / t.height, l.height - 1));
        float d;
        if (!depthTexel(dt, dx, dy, ps.depthPacked, &d)) return false;
        const float in[4] = {2.0f * (float(x) + 0.5f) / float(t.width) - 1.0f,
                             1.0f - 2.0f * (float(y) + 0.5f) / float(t.height), d, 1.0f};
        float q[4];
        for (int j = 0; j < 4; ++j) q[j] = in[0] * c[16][j] + in[1] * c[17][j] + in[2] * c[18][j] + in[3] * c[19][j];
        if (!(q[3] > 0.0f)) return false;
        for (int j = 0; j < 3; ++j) Q[j] = q[j] / q[3];
        return std::isfinite(Q[0]) && std::isfinite(Q[1]) && std::isfinite(Q[2]);
    }
    // A cube at one level, bilinear (ShadeConfig.h's capture stages).
    F4 cubeAt(uint32_t which, const float* dir, float level) const {
        SamplerView v = cx.captureTex[which];
        if (!v.tex) return {{0.0f, 0.0f, 0.0f, 1.0f}};
        const float l = std::isfinite(level) ? std::clamp(std::floor(level + 0.5f), 0.0f, float(v.tex->levels - 1)) : 0.0f;
        v.maxLevel = uint32_t(l);
        v.mip = 0;
        v.mag = v.min = 2;
        return sample(v, dir, Grad{});
    }
    // The depth under the pixel into alpha (the quad covers the target).
    F4 depthToAlpha(int32_t x, int32_t y) const {
        float d = 1.0f;
        const RSurface& t = cx.d.targets[0];
        const RTexture* dt = cx.depthToAlphaView.tex;
        if (dt && dt->levels && t.width && t.height) {
            const RLevel& l = dt->level[0];
            const uint32_t dx = uint32_t(std::min<uint64_t>(uint64_t(x) * l.width / t.width, l.width - 1));
            const uint32_t dy = uint32_t(std::min<uint64_t>(uint64_t(y) * l.height / t.height, l.height - 1));
            if (!l.width || !l.height || !depthTexel(dt, dx, dy, ps.depthPacked, &d)) d = 1.0f;
        }
        return F4{{0.0f, 0.0f, 0.0f, d}};
    }
    // The projected texture over the scene point under the pixel.
    F4 projectStage(int32_t x, int32_t y) const {
        const float(*k)[4] = cx.capture;
        const RSurface& tg = cx.d.targets[0];
        float z = 0.0f;
        if (ps.captureUnproject < 0 || !sceneDepthUnder(x, y, z) || !(z < 1.0f)) return F4{};
        const float(*U)[4] = cx.captureUnproject;
        const float in[4] = {2.0f * (float(x) + 0.5f) / float(tg.width) - 1.0f,
                             1.0f - 2.0f * (float(y) + 0.5f) / float(tg.height), z, 1.0f};
        float Q[4], q[4];
        for (int j = 0; j < 4; ++j) Q[j] = in[0] * U[0][j] + in[1] * U[1][j] + in[2] * U[2][j] + in[3] * U[3][j];
        if (!(Q[3] > 0.0f) || !std::isfinite(Q[3])) return F4{};
        for (int j = 0; j < 3; ++j) Q[j] /= Q[3];
        for (int j = 0; j < 4; ++j) q[j] = Q[0] * k[1][j] + Q[1] * k[2][j] + Q[2] * k[3][j] + k[4][j];
        if (!(q[3] > 0.0f) || !std::isfinite(q[3])) return F4{};
        const float s = q[0] / q[3], t = q[1] / q[3], d = q[2] / q[3];
        // Outside the volume (NaN fails every test too).
        if (!(s >= 0.0f && s <= 1.0f && t >= 0.0f && t <= 1.0f && d >= 0.0f && d <= 1.0f)) return F4{};
        const float f1 = k[6][2], f2 = k[6][3];
        float a = 1.0f;
        if (f1 > 0.0f) a = std::min(a, d / f1);
        if (f2 < 1.0f) a = std::min(a, (1.0f - d) / (1.0f - f2));
        a = std::isfinite(a) ? std::clamp(a, 0.0f, 1.0f) : 0.0f;
        const float uv[4] = {s * k[5][2] + k[5][0], t * k[5][2] + k[5][1], 0.0f, 0.0f};
        F4 c = cx.captureTex[CAPTURE_IMAGE].tex ? sample(cx.captureTex[CAPTURE_IMAGE], uv, Grad{})
                                                 : F4{{1.0f, 1.0f, 1.0f, 1.0f}};
        for (int ch = 0; ch < 4; ++ch) c.v[ch] *= k[0][ch];
        c.v[3] *= a;
        return c;
    }
    // A direction looked up in the two paraboloid images.
    F4 paraboloidToCube(const float* D) const {
        const float(*k)[4] = cx.capture;
        float r[3];
        for (int j = 0; j < 3; ++j) r[j] = D[0] * k[j][0] + D[1] * k[j][1] + D[2] * k[j][2];
        const bool upper = r[2] >= 0.0f;
        const float den = upper ? 1.0f + r[2] : 1.0f - r[2];
        const float x = upper ? r[0] : -r[0];
        const float uv[3] = {0.5f * (1.0f + x / den), 0.5f * (1.0f - r[1] / den), 0.0f};
        SamplerView v = cx.captureTex[upper ? CAPTURE_PB0 : CAPTURE_PB1];
        if (!v.tex) return {{0.0f, 0.0f, 0.0f, 1.0f}};
        const float level = k[4][0];
        v.maxLevel = uint32_t(std::isfinite(level) ? std::clamp(std::floor(level + 0.5f), 0.0f, float(v.tex->levels - 1)) : 0.0f);
        v.mip = 0;
        v.mag = v.min = 2;
        v.addr[0] = v.addr[1] = CLAMP;
        return sample(v, uv, Grad{});
    }
    F4 captureStage(const float* a) const {
        const float(*k)[4] = cx.capture;
        float D[3] = {a[4], a[5], a[6]};
        normalise3(D);
        if (ps.captureStage == PARABOLOID_TO_CUBE) return paraboloidToCube(D);
        if (ps.captureStage == CUBE_BLEND) {
            F4 A = cubeAt(CAPTURE_CUBE, D, k[1][1]);
            const F4 B = cubeAt(CAPTURE_CUBE2, D, k[1][1]);
            const float t = std::isfinite(k[1][2]) ? k[1][2] : 0.0f;
            for (int c = 0; c < 4; ++c) A.v[c] += (B.v[c] - A.v[c]) * t;
            return A;
        }
        const float level = k[1][1];
        const float ad = k[0][0] * D[0] + k[0][1] * D[1] + k[0][2] * D[2];
        float T[3] = {k[0][0] - ad * D[0], k[0][1] - ad * D[1], k[0][2] - ad * D[2]};
        const float tl = std::sqrt(T[0] * T[0] + T[1] * T[1] + T[2] * T[2]);
        if (!(tl >= 1.0f / 8388608.0f) || !std::isfinite(tl)) return cubeAt(CAPTURE_CUBE, D, level);
        for (float& c : T) c /= tl;
        const float width = std::isfinite(k[0][3]) ? k[0][3] : 0.0f;
        const float power = std::isfinite(k[1][0]) ? std::max(k[1][0], 1.0f) : 1.0f;
        F4 sum{{0.0f, 0.0f, 0.0f, 0.0f}};
        float weights = 0.0f;
        for (int j = -3; j <= 3; ++j) {
            const float s = float(j) / 3.0f * width;
            const float Dj[3] = {D[0] + s * T[0], D[1] + s * T[1], D[2] + s * T[2]};
            const float l = std::sqrt(Dj[0] * Dj[0] + Dj[1] * Dj[1] + Dj[2] * Dj[2]);
            const float c = l > 0.0f ? (D[0] * Dj[0] + D[1] * Dj[1] + D[2] * Dj[2]) / l : 0.0f;
            const float w = std::pow(std::max(c, 0.0f), power);
            if (!(w > 0.0f)) continue;
            const F4 t = cubeAt(CAPTURE_CUBE, Dj, level);
            for (int ch = 0; ch < 4; ++ch) sum.v[ch] += w * t.v[ch];
            weights += w;
        }
        if (!(weights > 0.0f)) return cubeAt(CAPTURE_CUBE, D, level);
        for (float& c : sum.v) c /= weights;
        return sum;
    }
    F4 waterStage(const float* a, int32_t x, int32_t y) const {
        const float(*k)[4] = cx.water;
        const RSurface& tg = cx.d.targets[0];
        const float W = float(tg.width ? tg.width : 1), H = float(tg.height ? tg.height : 1);
        const float s[2] = {(float(x) + 0.5f) / W, (float(y) + 0.5f) / H};
        auto finite = [](float v) { return std::isfinite(v) ? v : 0.0f; };
        switch (ps.waterStage & 0xFF) {
        case WATER_BLUR: {
            F4 c{{0.0f, 0.0f, 0.0f, 0.0f}};
            const bool vertical = ps.waterStage & kWaterBlurVertical;
            const uint32_t n = waterBlurTaps(k);
            for (uint32_t j = 0; j < n; ++j) {
                const float o = k[1 + j][0];
                const F4 t = waterSample(WATER_TEX_SOURCE, a[4] + (vertical ? 0.0f : o), a[5] + (vertical ? o : 0.0f));
                for (int ch = 0; ch < 4; ++ch) c.v[ch] += k[12 + j][0] * t.v[ch];
            }
            return c;
        }
        case WATER_SURFACE: {
            const float P[3] = {a[8], a[9], a[10]};
            float n[3] = {a[12], a[13], a[14]};
            normalise3(n);
            for (uint32_t m = 0; m < 2; ++m) {
                if (!cx.waterTex[WATER_TEX_DETAIL + m].tex) continue;
                const float* d = k[m];
                const F4 t = waterSample(WATER_TEX_DETAIL + m, P[0] * d[3] + d[0], P[2] * d[3] + d[1]);
                n[0] += d[2] * (2.0f * t.v[0] - 1.0f);
                n[2] += d[2] * (2.0f * t.v[1] - 1.0f);
            }
            if (cx.waterTex[WATER_TEX_RIPPLE].tex) {
                float r[4];
                for (int j = 0; j < 4; ++j) r[j] = P[0] * k[29][j] + P[1] * k[30][j] + P[2] * k[31][j] + k[32][j];
                if (r[3] > 0.0f) {
                    const F4 b = waterSample(WATER_TEX_RIPPLE, 0.5f + r[0] / (2.0f * r[3]), 0.5f - r[1] / (2.0f * r[3]));
                    n[0] += 2.0f * b.v[0] - 1.0f;
                    n[2] += 2.0f * b.v[1] - 1.0f;
                }
            }
            normalise3(n);
            const float* E = k[8 + 7];
            float v[3] = {E[0] - P[0], E[1] - P[1], E[2] - P[2]};
            const float dist = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            normalise3(v);
            const float nv = n[0] * v[0] + n[1] * v[1] + n[2] * v[2];
            const float f = std::clamp(finite(k[5][1] + k[5][0] * std::pow(1.0f - std::fabs(nv), k[4][3])), 0.0f, 1.0f);
            const F4 refr = waterSample(WATER_TEX_REFRACTION, s[0] + k[2][1] * n[0], s[1] + k[2][1] * n[2]);
            F4 refl;
            const SamplerView& rv = cx.waterTex[WATER_TEX_REFLECTION];
            if (rv.tex && rv.tex->type == D3DRTYPE_CUBETEXTURE)
                refl = waterSample(WATER_TEX_REFLECTION, 2.0f * nv * n[0] - v[0], 2.0f * nv * n[1] - v[1],
                                   2.0f * nv * n[2] - v[2]);
            else   // the mirrored camera's picture stands upside down on the screen
                refl = waterSample(WATER_TEX_REFLECTION, s[0] + k[2][0] * n[0], 1.0f - (s[1] + k[2][0] * n[2]));
            // With the scene's depth the fog is that of the side's medium
            // between the surface and what lies behind it, and fogs only what
            // is seen through; without it, the whole colour by the eye's distance.
            float Q[3];
            const bool behind = cx.waterTex[WATER_TEX_DEPTH].tex != nullptr;
            float through = dist;
            if (behind)
                through = scenePoint(k + 8, x, y, Q)
                              ? std::sqrt((Q[0] - P[0]) * (Q[0] - P[0]) + (Q[1] - P[1]) * (Q[1] - P[1]) +
                                          (Q[2] - P[2]) * (Q[2] - P[2]))
                              : 3.0e38f;   // nothing behind: the whole depth of the medium
            const float g = finite(std::clamp((through - k[7][0]) * k[7][1], 0.0f, 1.0f) * k[6][3]);
            F4 c{{0.0f, 0.0f, 0.0f, 1.0f}};
            if (behind) {
                for (int i = 0; i < 3; ++i) {
                    const float seen = refr.v[i] + (k[6][i] - refr.v[i]) * g;
                    c.v[i] = seen + (refl.v[i] * k[4][i] - seen) * f;
                }
                return c;
            }
            for (int i = 0; i < 3; ++i) c.v[i] = refr.v[i] + (refl.v[i] * k[4][i] - refr.v[i]) * f;
            for (int i = 0; i < 3; ++i) c.v[i] += (k[6][i] - c.v[i]) * g;
            return c;
        }
        case HEIGHT_TO_NORMAL: {
            const RTexture* src = cx.waterTex[WATER_TEX_SOURCE].tex;
            if (!src) return F4{};
            const float du = 1.0f / float(src->level[0].width), dv = 1.0f / float(src->level[0].height);
            auto h = [&](float u, float v) { return waterSample(WATER_TEX_SOURCE, u, v).v[0]; };
            float n[3] = {k[0][0] * (h(a[4] - du, a[5]) - h(a[4] + du, a[5])),
                          k[0][0] * (h(a[4], a[5] - dv) - h(a[4], a[5] + dv)), 1.0f};
            const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            if (!(len > 0.0f) || !std::isfinite(len)) n[0] = n[1] = 0.0f, n[2] = 1.0f;
            else for (float& e : n) e /= len;
            return F4{{n[0] * 0.5f + 0.5f, n[1] * 0.5f + 0.5f, n[2] * 0.5f + 0.5f, 1.0f}};
        }
        case CAUSTICS: {
            float Q[3];
            if (!scenePoint(k + 8, x, y, Q)) {
                dropped = true;
                return F4{};
            }
            const float e[3] = {Q[0] - k[1][0], Q[1] - k[1][1], Q[2] - k[1][2]};
            const float h = -e[1];
            const float in = std::clamp(k[3][0] * h + k[3][1], 0.0f, 1.0f);
            const float out = std::clamp(k[3][2] * h + k[3][3], 0.0f, 1.0f);
            const float r = std::clamp(1.0f - std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]) * k[1][3], 0.0f, 1.0f);
            const float u = (e[0] * k[5][0] + e[1] * k[5][1] + e[2] * k[5][2]) * k[2][0];
            const float v = (e[0] * k[6][0] + e[1] * k[6][1] + e[2] * k[6][2]) * k[2][0];
            const F4 p = waterSample(WATER_TEX_PATTERN, u, v);
            const float w = finite(in * out * r);
            dropped = !(w > 0.0f);
            return F4{{k[0][0] * p.v[0] * w, k[0][1] * p.v[1] * w, k[0][2] * p.v[2] * w, k[0][3] * w}};
        }
        case HAZE: {
            float b = 1.0f;
            float Q[3];
            if (cx.waterTex[WATER_TEX_DEPTH].tex) {
                b = 0.0f;
                if (scenePoint(k + 6, x, y, Q)) {
                    const float* E = k[6 + 7];
                    const float dx = Q[0] - E[0], dy = Q[1] - E[1], dz = Q[2] - E[2];
                    const float dist = std::sqrt(dx * dx + dy * dy + dz * dz);
                    const float lo = k[0][2], full = k[0][3], to = k[1][0], hi = k[1][1], alt = Q[1];
                    if (dist >= k[0][0] && dist <= k[0][1] && alt >= lo && alt <= hi) {
                        b = 1.0f;
                        if (alt < full) b = full > lo ? (alt - lo) / (full - lo) : 1.0f;
                        else if (alt > to) b = hi > to ? (hi - alt) / (hi - to) : 1.0f;
                    }
                }
            }
            float o[2] = {0.0f, 0.0f};
            if (cx.waterTex[WATER_TEX_NOISE].tex) {
                const F4 m = waterSample(WATER_TEX_NOISE, s[0] * k[2][3] + k[2][0], s[1] * k[2][3] + k[2][1], k[2][2]);
                o[0] = 2.0f * m.v[0] - 1.0f + k[3][0];
                o[1] = 2.0f * m.v[1] - 1.0f + k[3][0];
            }
            float strength = k[4][0];
            if (cx.waterTex[WATER_TEX_REFRACTION].tex)
                strength *= 1.0f - waterSample(WATER_TEX_REFRACTION, s[0], s[1]).v[0];
            const float kb = finite(strength * b);
            const F4 c = waterSample(WATER_TEX_SOURCE, a[4] + kb * o[0], a[5] + kb * o[1]);
            return F4{{c.v[0], c.v[1], c.v[2], 1.0f}};
        }
        }
        return F4{};
    }

    // Where the light mask is read for the pixel (x, y) at world P: its
    // screen place, or P through the mask's rows; false: not darkened.
    bool maskPlace(const float* P, const float* a, int32_t x, int32_t y, float* at) const {
        if (ps.shadowMaskTexel) {
            // The texel the vertex stage found for the blade's root.
            const RLevel& l = cx.shadowMask.tex->level[0];
            const double n = std::nearbyint(double(a[6]));
            if (!(n >= 0.0 && n < double(l.width) * double(l.height))) return false;
            const double row = std::floor(n / double(l.width)), column = n - row * double(l.width);
            at[0] = float((column + 0.5) / double(l.width)), at[1] = float((row + 0.5) / double(l.height));
            return true;
        }
        if (!ps.shadowMaskRows.kind) {
            if (!cx.d.targets[0].width) return false;
            at[0] = (float(x) + 0.5f) / float(cx.d.targets[0].width);
            at[1] = (float(y) + 0.5f) / float(cx.d.targets[0].height);
            return true;
        }
        const float(*M)[4] = cx.shadowMaskRows;
        float q[4];
        for (int c = 0; c < 4; ++c) q[c] = P[0] * M[0][c] + P[1] * M[1][c] + P[2] * M[2][c] + M[3][c];
        if (!(q[3] > 0.0f)) return false;
        at[0] = (1.0f + q[0] / q[3]) * 0.5f, at[1] = (1.0f - q[1] / q[3]) * 0.5f;
        return at[0] >= 0.0f && at[0] <= 1.0f && at[1] >= 0.0f && at[1] <= 1.0f;
    }
    // The lit role (ShadeConfig.h): base x (ambient + direct).
    void light(F4& c, const float* a, int32_t x, int32_t y) const {
        const float P[3] = {a[8], a[9], a[10]};
        float N[3] = {a[12], a[13], a[14]};
        const float n = std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]);
        float sum[3] = {0, 0, 0};
        const float(*am)[4] = cx.ambient;
        if (n > 0.0f) {
            for (float& v : N) v /= n;
            // The mask texel once: every slot may read it.
            const bool byLight = ps.shadowMaskValue & kShadowMaskLights;
            F4 m{{0.0f, 0.0f, 0.0f, 0.0f}};
            bool maskRead = false;
            for (uint32_t i = 0; i < ps.lightCount; ++i) {
                const bool received = ps.receives && i == (ps.shadowReceive & 7);
                const bool masked = cx.shadowMask.tex && (byLight || i == (ps.shadowMaskValue & 7));
                if (received || masked) {
                    float one[3] = {0, 0, 0};
                    direct(cx.lights[i], ps.lightKind[i], P, N, one);
                    float k = received ? shadowFactor(P) : 1.0f;
                    float at[3] = {0.0f, 0.0f, 0.0f};
                    if (masked && !maskRead && maskPlace(P, a, x, y, at)) {
                        m = sample(cx.shadowMask, at, Grad{});
                        maskRead = true;
                    }
                    if (masked && maskRead) {
                        const bool g0 = !byLight || cx.lights[i][0][3] > 0.0f;
                        const bool g1 = !byLight || cx.lights[i][1][3] > 0.0f;
                        if ((ps.shadowMaskValue & kShadowMaskGroup0) && g0) k *= unit(1.0f - m.v[0]);
                        if ((ps.shadowMaskValue & kShadowMaskGroup1) && g1) k *= unit(1.0f - m.v[1]);
                    }
                    for (int ch = 0; ch < 3; ++ch) sum[ch] += one[ch] * k;
                } else {
                    direct(cx.lights[i], ps.lightKind[i], P, N, sum);
                }
            }
            if (ps.ambient.kind) {
                const float X = N[0], Y = N[1], Z = N[2];
                const float b1[4] = {X, Y, Z, 1.0f}, b2[4] = {X * Y, Y * Z, Z * Z, X * Z};
                float mask = 1.0f;
                if (cx.ambientMask.tex && cx.d.targets[0].width) {
                    const float at[3] = {(float(x) + 0.5f) / float(cx.d.targets[0].width),
                                         (float(y) + 0.5f) / float(cx.d.targets[0].height), 0.0f};
                    const F4 m = sample(cx.ambientMask, at, Grad{});
                    for (int k = 0; k < 4; ++k) mask -= cx.maskChannel[k] * m.v[k];
                    mask = unit(mask);
                }
                for (int ch = 0; ch < 3; ++ch) {
                    float v = am[8][ch] * (X * X - Y * Y);
                    for (int k = 0; k < 4; ++k) v += am[2 + ch][k] * b1[k] + am[5 + ch][k] * b2[k];
                    sum[ch] += v * mask;
                }
            }
        }
        for (int ch = 0; ch < 3; ++ch) c.v[ch] *= sum[ch];
    }
    // The variance blur (ShadeConfig.h): one direction of it.
    F4 shadowBlur(const float* a, const Grad& g) const {
        const float(*k)[4] = cx.shadowBlur;
        uint32_t n;
        std::memcpy(&n, &k[0][0], 4);
        n = std::min(n, kMaxShadowBlurTaps);
        const bool vertical = ps.shadowBlur & kShadowBlurVertical;
        F4 c{{0.0f, 0.0f, 0.0f, 0.0f}};
        if (!cx.shadowMap.tex) return c;
        for (uint32_t i = 0; i < n; ++i) {
            const float o = k[2 + i][0], w = k[13 + i][0];
            float t[3] = {a[4] + (vertical ? 0.0f : o), a[5] + (vertical ? o : 0.0f), 0.0f};
            t[0] = std::clamp(t[0], k[1][0], k[1][2]);
            t[1] = std::clamp(t[1], k[1][1], k[1][3]);
            const F4 v = sample(cx.shadowMap, t, g);
            for (int ch = 0; ch < 4; ++ch) c.v[ch] += w * v.v[ch];
        }
        return c;
    }
    // The shadow receive role (ShadeConfig.h): how much of the slot's direct
    // light reaches P.
    float shadowFactor(const float* P) const {
        const float(*c)[4] = cx.shadow;
        const RTexture* map = cx.shadowMap.tex;
        if (!map || !map->levels) return 1.0f;
        if (ps.shadowReceive & kShadowCube) return cubeShadowFactor(P);
        const uint32_t n = ps.shadowReceive & kShadowCascades3 ? 3u : 1u;
        uint32_t i = 0;
        // A spot's c0 is its range from the light, not a view depth: its
        // map's frustum alone bounds it.
        if (!ps.shadowLocal) {
            const float d = -(P[0] * c[22][2] + P[1] * c[23][2] + P[2] * c[24][2] + c[25][2]);
            while (i < n && !(d <= c[0][i])) ++i;
            if (i == n) return 1.0f;
        }
        const float(*M)[4] = c + 1 + 4 * i;
        float q[4];
        for (int j = 0; j < 4; ++j) q[j] = P[0] * M[0][j] + P[1] * M[1][j] + P[2] * M[2][j] + M[3][j];
        if (!(q[3] > 0.0f)) return 1.0f;
        const float s = q[0] / q[3], t = q[1] / q[3], z = q[2] / q[3] - c[17][0];
        // Past a spot's range (or before its near plane) its light casts nothing.
        if (ps.shadowLocal && !(q[2] / q[3] >= 0.0f && q[2] / q[3] <= 1.0f)) return 1.0f;
        const float rows = float(n), t0 = float(i) / rows, t1 = float(i + 1) / rows;
        if (!(s >= 0.0f && s <= 1.0f && t >= t0 && t <= t1)) return 1.0f;
        const float p = mapTest(s, t, z);
        const float v = (t - t0) * rows;
        const float edge = std::min(std::min(s, 1.0f - s), std::min(v, 1.0f - v));
        const float k = c[14][0];
        const float g = k > 0.0f && std::isfinite(k) ? unit(edge * k) : 1.0f;
        return 1.0f - (1.0f - p) * g;
    }
    // kShadowCube: the face the light's ray to P leaves through, its place
    // in the face's cell of the atlas and its depth in the face's view.
    float cubeShadowFactor(const float* P) const {
        const float(*c)[4] = cx.shadow;
        const float v[3] = {P[0] - c[26][0], P[1] - c[26][1], P[2] - c[26][2]};
        const float R = c[0][0];
        const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        if (!(len <= R) || !(R > kShadowCubeNear)) return 1.0f;
        const float ax = std::fabs(v[0]), ay = std::fabs(v[1]), az = std::fabs(v[2]);
        const uint32_t axis = ax >= ay && ax >= az ? 0u : ay >= az ? 1u : 2u;
        const uint32_t face = 2 * axis + (v[axis] < 0.0f ? 1u : 0u);
        // The faces' right and up vectors (the views' x and y).
        static constexpr float kRight[6][3] = {{0, 0, -1}, {0, 0, 1}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}, {-1, 0, 0}};
        static constexpr float kUp[6][3] = {{0, 1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}, {0, 1, 0}, {0, 1, 0}};
        const float depth = std::fabs(v[axis]);
        const float xv = v[0] * kRight[face][0] + v[1] * kRight[face][1] + v[2] * kRight[face][2];
        const float yv = v[0] * kUp[face][0] + v[1] * kUp[face][1] + v[2] * kUp[face][2];
        const float zv = depth - c[27][0];
        if (!(zv > kShadowCubeNear)) return 1.0f;
        const float s = 0.5f + 0.5f * xv / depth, t = 0.5f - 0.5f * yv / depth;
        const float z = R / (R - kShadowCubeNear) * (1.0f - kShadowCubeNear / zv);
        const float u = float(face % 3) / 3.0f + c[14][2] + s * c[15][0];
        const float w = float(face / 3) / 2.0f + c[14][3] + t * c[15][1];
        return mapTest(u, w, z);
    }
    // 1 where the map's depth at (s, t) lets z through, 0 where it holds
    // it back (one tap, four taps or the variance bound, as the options say).
    float mapTest(float s, float t, float z) const {
        const float(*c)[4] = cx.shadow;
        const RTexture* map = cx.shadowMap.tex;
        const RLevel& l = map->level[0];
        const int32_t W = int32_t(l.width), H = int32_t(l.height);
        auto texel = [&](int32_t x, int32_t y) {
            x = std::clamp(x, 0, W - 1), y = std::clamp(y, 0, H - 1);
            return fetch(map->format, l, uint32_t(x), uint32_t(y), 0);
        };
        float p;
        if (ps.shadowReceive & (kShadowPcf | kShadowVariance)) {
            const float fx = s * float(W) - 0.5f, fy = t * float(H) - 0.5f;
            const float bx = std::floor(fx), by = std::floor(fy), wx = fx - bx, wy = fy - by;
            const int32_t x0 = int32_t(bx), y0 = int32_t(by);
            const F4 a = texel(x0, y0), b = texel(x0 + 1, y0), e = texel(x0, y0 + 1), f = texel(x0 + 1, y0 + 1);
            auto mix = [&](float va, float vb, float ve, float vf) {
                return (va * (1 - wx) + vb * wx) * (1 - wy) + (ve * (1 - wx) + vf * wx) * wy;
            };
            if (ps.shadowReceive & kShadowVariance) {
                const float m1 = mix(a.v[0], b.v[0], e.v[0], f.v[0]), m2 = mix(a.v[1], b.v[1], e.v[1], f.v[1]);
                const float v = std::max(m2 - m1 * m1, c[17][1]);
                p = z <= m1 ? 1.0f : std::pow(v / (v + (z - m1) * (z - m1)), c[17][2]);
                if (!std::isfinite(p)) p = 1.0f;
            } else {
                auto lit = [&](const F4& m) { return z <= m.v[0] ? 1.0f : 0.0f; };
                p = mix(lit(a), lit(b), lit(e), lit(f));
            }
        } else {
            p = z <= texel(int32_t(std::floor(s * float(W))), int32_t(std::floor(t * float(H)))).v[0] ? 1.0f : 0.0f;
        }
        return p;
    }
    static float fade(float d, float start, float k) {
        if (d < start) return 1.0f;
        if (k == 0.0f) return 0.0f;
        return unit(1.0f - (d - start) * k);
    }
    // Up to b a full 1, at e nothing; a hard edge at e when the two meet.
    static float ramp(float a, float b, float e) {
        if (a <= b) return 1.0f;
        if (!(e > b)) return 0.0f;
        return unit((e - a) / (e - b));
    }
    static float cuboidFade(const float (*r)[4], const float* P) {
        float q[3];
        for (int j = 0; j < 3; ++j) q[j] = P[0] * r[8][j] + P[1] * r[9][j] + P[2] * r[10][j] + r[11][j];
        const float a = std::fmax(std::fabs(2.0f * q[0] - 1.0f), std::fabs(2.0f * q[1] - 1.0f));
        const float t = q[2];
        if (!(t >= 0.0f && t <= 1.0f)) return 0.0f;
        // The depth fades in over [0, r3.z] and out over [r3.w, 1].
        return ramp(a, r[3][1], r[3][0]) * ramp(-t, -r[3][2], 0.0f) * ramp(t, r[3][3], 1.0f);
    }
    void direct(const float (*r)[4], uint32_t word, const float* P, const float* N, float* sum) const {
        const uint32_t kind = word & 0xFF;
        float L[3], f = 1.0f;
        if (kind == LIGHT_INFINITE || kind == LIGHT_CUBOID) {
            const float l = std::sqrt(r[1][0] * r[1][0] + r[1][1] * r[1][1] + r[1][2] * r[1][2]);
            if (!(l > 0.0f)) return;
            // The cuboid's register 1 already points towards the light.
            const float s = kind == LIGHT_CUBOID ? 1.0f : -1.0f;
            for (int k = 0; k < 3; ++k) L[k] = s * r[1][k] / l;
            if (kind == LIGHT_CUBOID) f = cuboidFade(r, P);
        } else {
            float q[3] = {r[0][0], r[0][1], r[0][2]};
            if (kind == LIGHT_CAPSULE) {
                const float ab[3] = {r[1][0] - q[0], r[1][1] - q[1], r[1][2] - q[2]};
                const float l2 = ab[0] * ab[0] + ab[1] * ab[1] + ab[2] * ab[2];
                float t = l2 > 0.0f ? ((P[0] - q[0]) * ab[0] + (P[1] - q[1]) * ab[1] + (P[2] - q[2]) * ab[2]) / l2 : 0.0f;
                t = unit(t);
                for (int k = 0; k < 3; ++k) q[k] += ab[k] * t;
            }
            const float v[3] = {q[0] - P[0], q[1] - P[1], q[2] - P[2]};
            const float d = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
            if (!(d > 0.0f)) return;
            for (int k = 0; k < 3; ++k) L[k] = v[k] / d;
            f = fade(d, r[3][0], r[3][1]);
            if (kind == LIGHT_SPOT) {
                const float cc = -(L[0] * r[1][0] + L[1] * r[1][1] + L[2] * r[1][2]);
                if (cc < r[3][2]) return;
                float cone = r[3][3] == 0.0f ? 1.0f : unit((cc - r[3][2]) * r[3][3]);
                if (r[4][0] > 0.0f && r[4][0] != 1.0f) cone = std::pow(cone, r[4][0]);
                f *= cone;
            }
        }
        if (word & kLightRange)
            for (int k = 0; k < 3; ++k) {
                const float u = r[5 + k][0] * P[0] + r[5 + k][1] * P[1] + r[5 + k][2] * P[2] + r[5 + k][3];
                if (!(u >= -1.0f && u <= 1.0f)) return;
            }
        const float b = r[2][3] - 1.0f;
        const float lambert = unit((N[0] * L[0] + N[1] * L[1] + N[2] * L[2] + b) / (1.0f + std::fabs(b)));
        float shadow = 1.0f;
        if (r[0][3] > 0.0f) shadow *= 1.0f - cx.ambient[1][1];
        if (r[1][3] > 0.0f) shadow *= 1.0f - cx.ambient[1][2];
        const float k = f * lambert * shadow;
        if (!std::isfinite(k)) return;
        for (int ch = 0; ch < 3; ++ch) sum[ch] += r[2][ch] * k;
    }

    Context& cx;
    const PixelProgram& ps;
    // The last colour's pixel is dropped (the threshold stage).
    mutable bool dropped = false;
};

bool fastDraw(const Context& cx);

// The tests and writes of one pixel; true when its sample passed.
class Output {
public:
    explicit Output(Context& cx) : cx(cx), rs(cx.d.rs), sh(cx) {
        alphaTest = rs[15] != 0;
        // The threshold stage and the caustics drop the pixels they do not touch.
        discards = (cx.d.ps->filterStage & 0xFF) == FILTER_THRESHOLD_DISCARD || (cx.d.ps->waterStage & 0xFF) == CAUSTICS;
        // A program reading the depth it tests against sees what lay there
        // before this pixel: it is shaded before its depth is written.
        const RTexture* read = cx.d.ps->waterStage ? cx.waterTex[WATER_TEX_DEPTH].tex : nullptr;
        shadeFirst = read && read->levels && cx.d.depth.bits && read->level[0].bits == cx.d.depth.bits;
        blendOn = rs[27] != 0;
        srgb = rs[194] != 0 || cx.d.ps->targetSrgb;
        gammaBlend = rs[194] == 0 && cx.d.ps->targetSrgb;
        const RSurface& ds = cx.d.depth;
        hasDepth = ds.bits != nullptr;
        zOn = hasDepth && rs[7] != 0;
        zWrite = zOn && rs[14] != 0;
        stencilOn = hasDepth && ds.format == D3DFMT_D24S8 && rs[52] != 0;
        twoSided = rs[185] != 0;
        masks[0] = rs[168];
        masks[1] = rs[190];
        masks[2] = rs[191];
        masks[3] = rs[192];
        // The depth-to-alpha pass keeps the target's colour.
        if (cx.d.ps->depthToAlpha >= 0)
            for (uint32_t& m : masks) m &= 0x8u;
        fast = cx.fast;
        clipDepth = cx.clipDepth.tex;
    }

    // The water clip: the pixel lies nearer than the water's surface under it.
    bool clipped(int32_t x, int32_t y, float z) const {
        const RLevel& l = clipDepth->level[0];
        const RSurface& t = cx.d.targets[0];
        if (!l.width || !l.height || !l.bits) return false;
        uint32_t tx = uint32_t(x), ty = uint32_t(y);
        if (t.width != l.width || t.height != l.height) {
            tx = uint32_t((double(x) + 0.5) * l.width / std::max(t.width, 1u));
            ty = uint32_t((double(y) + 0.5) * l.height / std::max(t.height, 1u));
        }
        tx = std::min(tx, l.width - 1), ty = std::min(ty, l.height - 1);
        float d = 0.0f;
        if (!depthTexel(clipDepth, tx, ty, cx.d.ps->clipPacked, &d)) return false;
        return unit(z) < d;
    }

    // The depth and stencil tests and writes of a pixel; true when it passed.
    bool depthStencil(int32_t x, int32_t y, float z, bool ccw) {
        const RSurface& ds = cx.d.depth;
        uint8_t* dp = nullptr;
        uint32_t dw = 0, zq = 0;
        if (hasDepth && (zOn || stencilOn)) {
            dp = ds.bits + size_t(y) * ds.pitch + size_t(x) * (ds.format == D3DFMT_D16 ? 2 : 4);
            const float zc = unit(z);
            if (ds.format == D3DFMT_D16) {
                dw = rd16(dp);
                zq = uint32_t(zc * 65535.0f);
            } else {
                dw = rd32(dp);
                zq = uint32_t(double(zc) * 0xFFFFFF);
            }
        }
        if (stencilOn) {
            const bool back = twoSided && ccw;
            const uint32_t func = rs[back ? 189 : 56], fail = rs[back ? 186 : 53], zfail = rs[back ? 187 : 54],
                           pass = rs[back ? 188 : 55];
            const uint32_t ref = rs[57] & 0xFF, mask = rs[58] & 0xFF, wmask = rs[59] & 0xFF;
            const uint32_t s = dw & 0xFF;
            uint32_t op;
            bool ok = cmpPass(func, ref & mask, s & mask);
            bool zok = true;
            if (ok && zOn) zok = cmpPass(rs[23], zq, dw >> 8);
            op = !ok ? fail : !zok ? zfail : pass;
            const uint32_t ns = stencilOp(op, s, ref);
            uint32_t nw = (dw & ~0xFFu) | ((s & ~wmask) | (ns & wmask));
            if (ok && zok && zWrite) nw = (nw & 0xFF) | zq << 8;
            if (nw != dw) std::memcpy(dp, &nw, 4);
            if (!ok || !zok) return false;
        } else if (zOn) {
            const uint32_t have = ds.format == D3DFMT_D16 ? dw : dw >> 8;
            if (!cmpPass(rs[23], zq, have)) return false;
            if (zWrite) {
                if (ds.format == D3DFMT_D16) {
                    const uint16_t v = uint16_t(zq);
                    std::memcpy(dp, &v, 2);
                } else {
                    const uint32_t nw = (dw & 0xFF) | zq << 8;
                    std::memcpy(dp, &nw, 4);
                }
            }
        }
        return true;
    }

    template <class ColourFn>
    bool pixel(int32_t x, int32_t y, float z, bool ccw, const ColourFn& colourFn) {
        if (clipDepth && clipped(x, y, z)) return false;
        F4 c;
        bool shaded = false;
        if (discards || shadeFirst) {
            c = colourFn();
            shaded = true;
            if (discards && sh.dropped) return false;
        }
        if (alphaTest) {
            c = colourFn();
            shaded = true;
            if (!cmpPass(rs[25], quant8(c.v[3]), rs[24] & 0xFF)) return false;
        }
        if (!depthStencil(x, y, z, ccw)) return false;
        if (!shaded) c = colourFn();
        if (cx.d.ps->depth24) {
            // The depth word the depth buffer stores, in red, green and blue.
            const uint32_t n = uint32_t(double(unit(z)) * 0xFFFFFF);
            for (int k = 0; k < 3; ++k) c.v[k] = float((n >> (16 - 8 * k)) & 0xFF) / 255.0f;
        }
        for (uint32_t i = 0; i < kMaxRenderTargets; ++i) {
            const RSurface& t = cx.d.targets[i];
            if (!t.bits || !(cx.d.ps->outputs >> i & 1) || !(masks[i] & 0xF)) continue;
            if (uint32_t(x) >= t.width || uint32_t(y) >= t.height) continue;
            F4 out = c;
            if (t.format != D3DFMT_A16B16G16R16F && t.format != D3DFMT_R32F)
                for (float& v : out.v) v = unit(v);
            if (blendOn && gammaBlend && t.format != D3DFMT_A16B16G16R16F) {
                // The program's sRGB target blends what it stores: the colour
                // encoded, then over the stored bytes.
                for (int k = 0; k < 3; ++k) out.v[k] = linearToSrgb(out.v[k]);
                writeTarget(t, x, y, blend(rs, out, readTarget(t, x, y, false)), masks[i], false);
                continue;
            }
            if (blendOn) out = blend(rs, out, readTarget(t, x, y, srgb));
            writeTarget(t, x, y, out, masks[i], srgb);
        }
        return true;
    }

    Context& cx;
    const uint32_t* rs;
    Shader sh;
    bool alphaTest, discards, shadeFirst, blendOn, srgb, gammaBlend, hasDepth, zOn, zWrite, stencilOn, twoSided, fast;
    uint32_t masks[4];
    const RTexture* clipDepth = nullptr;
};

int64_t floorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// The common draw: one A8R8G8B8/X8R8G8B8 texture of one level and one filter,
// times the vertex colour or not, no tests, one full-mask 8-bit target,
// blending off, source alpha over or source alpha added. The arithmetic is
// colour()'s and pixel()'s, step for step, so the bytes are the same; only
// their choices are made once.
bool fastDraw(const Context& cx) {
    const RDraw& d = cx.d;
    const PixelProgram& ps = *d.ps;
    if (ps.cloudLight || ps.second == SECOND_BLEND) return false;   // lit clouds and blends stay with the pixel loop
    const uint32_t* rs = d.rs;
    const SamplerView& s = cx.tex0;
    if (ps.base != BASE_TEXTURE && ps.base != BASE_TEXTURE_COLOR) return false;
    if (ps.lit || ps.filterStage || ps.skyStage || ps.maskEdge || ps.fog || ps.fogCurve || ps.waterStage ||
        ps.shadowCaster || ps.receives || ps.shadowBlur || ps.fogScreen || ps.depth24 || ps.lightShaft ||
        ps.waterClip >= 0 || ps.captureStage || ps.depthToAlpha >= 0)
        return false;
    if (!s.tex || s.tex->type != D3DRTYPE_TEXTURE || s.tex->levels != 1 || s.mag != s.min || s.srgb) return false;
    if (s.tex->format != D3DFMT_A8R8G8B8 && s.tex->format != D3DFMT_X8R8G8B8) return false;
    if (ps.tex1 >= 0 || ps.colorScale.kind || ps.colorMode.kind || cx.modelTint) return false;
    if (ps.mask >= 0 && cx.psMask[0] == 1.0f) return false;
    if (rs[15] || rs[194] || ps.targetSrgb || (d.depth.bits && (rs[7] || (d.depth.format == D3DFMT_D24S8 && rs[52])))) return false;
    const RSurface& t = d.targets[0];
    if ((t.format != D3DFMT_A8R8G8B8 && t.format != D3DFMT_X8R8G8B8) || !(ps.outputs & 1) || (rs[168] & 0xF) != 0xF)
        return false;
    for (uint32_t i = 1; i < kMaxRenderTargets; ++i)
        if (d.targets[i].bits && (ps.outputs >> i & 1) && ((i == 1 ? rs[190] : i == 2 ? rs[191] : rs[192]) & 0xF))
            return false;
    if (rs[27]) {
        // Source alpha over, or source alpha added; alpha blended as colour.
        const bool ours = rs[19] == 5 && (rs[20] == 6 || rs[20] == 2) && rs[171] == 1;
        if (!ours || (rs[206] && (rs[207] != rs[19] || rs[208] != rs[20] || rs[209] != rs[171]))) return false;
    }
    return true;
}

// The texel of an in-range index, or the border.
inline void fastTexel(const SamplerView& s, const RLevel& l, bool x8, int32_t x, int32_t y, float* c) {
    if (x < 0 || y < 0) {
        std::memcpy(c, s.border.v, 16);
        return;
    }
    const uint32_t w = rd32(l.bits + size_t(y) * l.pitch + size_t(x) * 4);
    constexpr float k = 1.0f / 255.0f;
    c[0] = float((w >> 16) & 255) * k;
    c[1] = float((w >> 8) & 255) * k;
    c[2] = float(w & 255) * k;
    c[3] = x8 ? 1.0f : float(w >> 24) * k;
}

void fastSpan(Context& cx, const Tri& t, int32_t y, int32_t xs, int32_t xe, int64_t w0, int64_t w2, int64_t s0,
              int64_t s2, double inv) {
    const SamplerView& s = cx.tex0;
    const RLevel& l = s.tex->level[s.maxLevel];
    const bool x8 = s.tex->format == D3DFMT_X8R8G8B8, linear = s.mag >= 2;
    const bool colour = cx.d.ps->base == BASE_TEXTURE_COLOR, blendOn = cx.d.rs[27] != 0;
    const bool added = cx.d.rs[20] == 2;
    const RSurface& rt = cx.d.targets[0];
    const bool tx8 = rt.format == D3DFMT_X8R8G8B8;
    const int32_t tw = int32_t(l.width), th = int32_t(l.height);
    const uint32_t* addr = s.addr;
    float d1[6], d2[6];
    for (int i = 0; i < 6; ++i) {
        d1[i] = t.a[1][i] - t.a[0][i];
        d2[i] = t.a[2][i] - t.a[0][i];
    }
    const float q1 = t.q[1] - t.q[0], q2 = t.q[2] - t.q[0];
    uint8_t* row = rt.bits + size_t(y) * rt.pitch;
    for (int32_t x = xs; x <= xe; ++x, w0 += s0, w2 += s2) {
        const float lb = float(double(w2) * inv), lc = float(double(w0) * inv);
        const float q = t.q[0] + q1 * lb + q2 * lc;
        const float rq = 1.0f / q;
        float a[6];
        for (int i = colour ? 0 : 4; i < 6; ++i) a[i] = (t.a[0][i] + d1[i] * lb + d2[i] * lc) * rq;
        float cu = std::isfinite(a[4]) ? std::clamp(a[4], -1e6f, 1e6f) : 0.0f;
        float cv = std::isfinite(a[5]) ? std::clamp(a[5], -1e6f, 1e6f) : 0.0f;
        float c[4];
        if (!linear) {
            const int64_t i = int64_t(std::floor(double(cu) * tw)), j = int64_t(std::floor(double(cv) * th));
            fastTexel(s, l, x8, address(i, tw, addr[0]), address(j, th, addr[1]), c);
        } else {
            const double fxd = double(cu) * tw - 0.5, fyd = double(cv) * th - 0.5;
            const double x0 = std::floor(fxd), y0 = std::floor(fyd);
            const float fx = float(fxd - x0), fy = float(fyd - y0);
            const int32_t ax0 = address(int64_t(x0), tw, addr[0]), ax1 = address(int64_t(x0) + 1, tw, addr[0]);
            const int32_t ay0 = address(int64_t(y0), th, addr[1]), ay1 = address(int64_t(y0) + 1, th, addr[1]);
            float b[4], p[4], r[4];
            fastTexel(s, l, x8, ax0, ay0, c);
            fastTexel(s, l, x8, ax1, ay0, b);
            fastTexel(s, l, x8, ax0, ay1, p);
            fastTexel(s, l, x8, ax1, ay1, r);
            for (int i = 0; i < 4; ++i) {
                c[i] += (b[i] - c[i]) * fx;
                p[i] += (r[i] - p[i]) * fx;
                c[i] += (p[i] - c[i]) * fy;
            }
        }
        if (colour)
            for (int i = 0; i < 4; ++i) c[i] *= a[i];
        for (float& v : c) v = unit(v);
        uint8_t* px = row + size_t(x) * 4;
        const uint32_t old = rd32(px);
        if (blendOn) {
            const float dc[4] = {float((old >> 16) & 255) / 255.0f, float((old >> 8) & 255) / 255.0f,
                                 float(old & 255) / 255.0f, tx8 ? 1.0f : float(old >> 24) / 255.0f};
            const float sa = c[3], isa = 1.0f - c[3];
            if (added)
                for (int i = 0; i < 4; ++i) c[i] = c[i] * sa + dc[i] * 1.0f;
            else
                for (int i = 0; i < 4; ++i) c[i] = c[i] * sa + dc[i] * isa;
        }
        uint32_t out = quant8(c[0]) << 16 | quant8(c[1]) << 8 | quant8(c[2]) | quant8(c[3]) << 24;
        if (tx8) out |= 0xFF000000u;
        std::memcpy(px, &out, 4);
    }
}

// Fixed point with 32 fraction bits for values along a span.
constexpr double kFix = 4294967296.0;

// An attribute of an affine triangle (all q equal) as a plane over the
// screen: its value at pixel (x0, y) and its step per pixel.
struct Plane {
    double at, dx;
};

Plane attrPlane(const Tri& t, int i, int64_t w0, int64_t w2, double s0, double s2, double inv) {
    const double d1 = double(t.a[1][i] - t.a[0][i]), d2 = double(t.a[2][i] - t.a[0][i]), rq = 1.0 / double(t.q[0]);
    return {(double(t.a[0][i]) + d1 * (double(w2) * inv) + d2 * (double(w0) * inv)) * rq,
            (d1 * s2 * inv + d2 * s0 * inv) * rq};
}

// The integer form of the common draw for affine triangles: texel
// coordinates and colour step in fixed point, bilinear weights of 12 bits,
// colour and alpha in 16. Each channel stays within 1 of the float path
// (of each layer, added).
// False when the span's values are too large for it (the float path draws).
// The planes of colour and texcoord 0 over an affine triangle, from
// (minX, minY): value, step along a row and step down.
struct Planes6 {
    double at[6], dx[6], dy[6];
};

Planes6 affinePlanes(const Tri& t, const int64_t* ex, const int64_t* ey, double inv) {
    const int64_t px = int64_t(t.minX) << kSubBits, py = int64_t(t.minY) << kSubBits;
    const int64_t w0 = ex[0] * (py - t.y[0]) - ey[0] * (px - t.x[0]);
    const int64_t w2 = ex[2] * (py - t.y[2]) - ey[2] * (px - t.x[2]);
    Planes6 p;
    for (int i = 0; i < 6; ++i) {
        const Plane a = attrPlane(t, i, w0, w2, double(-ey[0] * kSub), double(-ey[2] * kSub), inv);
        const Plane d = attrPlane(t, i, w0, w2, double(ex[0] * kSub), double(ex[2] * kSub), inv);
        p.at[i] = a.at;
        p.dx[i] = a.dx;
        p.dy[i] = d.dx;
    }
    return p;
}

int64_t toFix(double v) { return int64_t(v >= 0 ? v + 0.5 : v - 0.5); }

// What the integer form needs along a span, and the values of its first
// pixel; a pixel k further on has U + k dU (and so on) exactly.
struct FixedSpan {
    const uint8_t* bits;
    uint32_t pitch;
    int32_t tw, th;
    const uint32_t* addr;
    uint32_t border;
    bool x8, tx8, linear, colour, blendOn, added;
    int64_t U, V, dU, dV, C[4], dC[4];
};

// One pixel of the integer form, its values k pixels from the span's start.
inline void fixedPixel(const FixedSpan& f, int64_t k, uint8_t* px) {
    const int64_t U = f.U + k * f.dU, V = f.V + k * f.dV;
    auto texel = [&](int32_t x, int32_t yy) -> uint32_t {
        if (x < 0 || yy < 0) return f.border;
        const uint32_t w = rd32(f.bits + size_t(yy) * f.pitch + size_t(x) * 4);
        return f.x8 ? w | 0xFF000000u : w;
    };
    const int64_t iu = U >> 32, iv = V >> 32;
    const int32_t tw = f.tw, th = f.th;
    uint64_t P[4];   // channel values (blue, green, red, alpha) x 2^24
    if (!f.linear) {
        const uint32_t w = texel(address(iu, tw, f.addr[0]), address(iv, th, f.addr[1]));
        for (int c = 0; c < 4; ++c) P[c] = uint64_t((w >> (8 * c)) & 255) << 24;
    } else {
        const uint32_t fx = uint32_t(U >> 20) & 0xFFF, fy = uint32_t(V >> 20) & 0xFFF;
        uint32_t t00, t01, t10, t11;
        if (iu >= 0 && iu + 1 < tw && iv >= 0 && iv + 1 < th) {   // inside: no addressing
            const uint8_t* p = f.bits + size_t(iv) * f.pitch + size_t(iu) * 4;
            t00 = rd32(p), t01 = rd32(p + 4), t10 = rd32(p + f.pitch), t11 = rd32(p + f.pitch + 4);
            if (f.x8) t00 |= 0xFF000000u, t01 |= 0xFF000000u, t10 |= 0xFF000000u, t11 |= 0xFF000000u;
        } else {
            const int32_t xa = address(iu, tw, f.addr[0]), xb = address(iu + 1, tw, f.addr[0]);
            const int32_t ya = address(iv, th, f.addr[1]), yb = address(iv + 1, th, f.addr[1]);
            t00 = texel(xa, ya), t01 = texel(xb, ya), t10 = texel(xa, yb), t11 = texel(xb, yb);
        }
        for (int c = 0; c < 4; ++c) {
            const uint32_t sh = 8 * c;
            const uint32_t top = ((t00 >> sh) & 255) * (4096 - fx) + ((t01 >> sh) & 255) * fx;
            const uint32_t bot = ((t10 >> sh) & 255) * (4096 - fx) + ((t11 >> sh) & 255) * fx;
            P[c] = uint64_t(top) * (4096 - fy) + uint64_t(bot) * fy;
        }
    }
    if (f.colour) {
        // Colour words are red, green, blue, alpha; channels blue, green, red, alpha.
        static constexpr int kOf[4] = {2, 1, 0, 3};
        for (int c = 0; c < 4; ++c) {
            const int64_t C = f.C[kOf[c]] + k * f.dC[kOf[c]];
            const int64_t m = std::clamp<int64_t>(C >> 16, 0, int64_t(1) << 20);
            P[c] = std::min<uint64_t>((P[c] * uint64_t(m)) >> 16, uint64_t(255) << 24);
        }
    }
    uint32_t out = 0;
    if (f.blendOn) {
        uint32_t old = rd32(px);
        if (f.tx8) old |= 0xFF000000u;
        const uint64_t a16 = (P[3] / 255 + 128) >> 8;   // alpha x 65536
        // Value with 8 fraction bits times 16-bit alpha: the sum of the
        // two weighted terms stays below 2^32.
        const uint32_t sa = uint32_t(a16), da = 65536 - sa;
        // Added: the source's share rounded from 24-bit alpha (nothing
        // offsets its error as the destination's share does over), plus
        // the destination's bytes, saturated.
        const uint64_t a24 = P[3] / 255;
        for (int c = 0; c < 4; ++c) {
            if (f.added) {
                const uint32_t s = uint32_t(((P[c] >> 8) * a24 + (uint64_t(1) << 39)) >> 40);
                out |= std::min(s + ((old >> (8 * c)) & 255), 255u) << (8 * c);
                continue;
            }
            const uint32_t r = uint32_t(P[c] >> 16) * sa + (((old >> (8 * c)) & 255) << 8) * da;
            out |= ((r + (1u << 23)) >> 24) << (8 * c);
        }
    } else {
        for (int c = 0; c < 4; ++c) out |= uint32_t(std::min<uint64_t>((P[c] + (1u << 23)) >> 24, 255)) << (8 * c);
    }
    if (f.tx8) out |= 0xFF000000u;
    std::memcpy(px, &out, 4);
}

// ---- spans of 8 pixels ----

std::atomic<int> gSimd{-1};   // -1: as the processor allows

bool simdSpans() {
    int v = gSimd.load();
    if (v < 0) {
        v = __builtin_cpu_supports("avx2") ? 1 : 0;
        int expected = -1;
        gSimd.compare_exchange_strong(expected, v);
        v = gSimd.load();
    }
    return v == 1;
}

// The low (high) halves of the 64-bit lanes of a (lanes 0-3) and b (4-7), in order.
QD7_SIMD inline __m256i low32(__m256i a, __m256i b) {
    const __m256 s = _mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _MM_SHUFFLE(2, 0, 2, 0));
    return _mm256_permute4x64_epi64(_mm256_castps_si256(s), _MM_SHUFFLE(3, 1, 2, 0));
}
QD7_SIMD inline __m256i high32(__m256i a, __m256i b) {
    const __m256 s = _mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _MM_SHUFFLE(3, 1, 3, 1));
    return _mm256_permute4x64_epi64(_mm256_castps_si256(s), _MM_SHUFFLE(3, 1, 2, 0));
}
// v + k step for k = 0..7, as two vectors of four 64-bit lanes.
QD7_SIMD inline void lanes64(int64_t v, int64_t step, __m256i* a, __m256i* b) {
    *a = _mm256_set_epi64x(v + 3 * step, v + 2 * step, v + step, v);
    *b = _mm256_set_epi64x(v + 7 * step, v + 6 * step, v + 5 * step, v + 4 * step);
}
// min((p * m) >> shift, limit) in each 32-bit lane, the product in 64 bits.
QD7_SIMD inline __m256i mulShiftMin(__m256i p, __m256i m, int shift, __m256i limit64) {
    __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(p, m), shift);
    __m256i odd = _mm256_srli_epi64(_mm256_mul_epu32(_mm256_srli_epi64(p, 32), _mm256_srli_epi64(m, 32)), shift);
    even = _mm256_blendv_epi8(even, limit64, _mm256_cmpgt_epi64(even, limit64));
    odd = _mm256_blendv_epi8(odd, limit64, _mm256_cmpgt_epi64(odd, limit64));
    return _mm256_blend_epi32(even, _mm256_slli_epi64(odd, 32), 0xAA);
}

// Channel c (a byte) of each word.
QD7_SIMD inline __m256i channel8(__m256i w, int c) {
    return _mm256_and_si256(_mm256_srli_epi32(w, 8 * c), _mm256_set1_epi32(255));
}
// Channel c of a and of b as the low and high halves of each lane.
QD7_SIMD inline __m256i pair16(__m256i a, __m256i b, int c) {
    return _mm256_or_si256(channel8(a, c), _mm256_slli_epi32(channel8(b, c), 16));
}
// clamp(v >> 16, 0, cap) of 64-bit lanes.
QD7_SIMD inline __m256i shiftClamp(__m256i v, __m256i cap) {
    const __m256i neg = _mm256_cmpgt_epi64(_mm256_setzero_si256(), v);
    __m256i s16 = _mm256_srli_epi64(v, 16);
    s16 = _mm256_blendv_epi8(s16, cap, _mm256_cmpgt_epi64(s16, cap));
    return _mm256_andnot_si256(neg, s16);
}

// The lanes below n.
QD7_SIMD inline __m256i firstLanes(int32_t n) {
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(n), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

// The 64-bit words at base + at[i] of the lanes in `active`, split in
// their low and high halves.
QD7_SIMD inline void pairs8(const uint8_t* base, __m256i at, __m256i active, __m256i* low, __m256i* high) {
    const auto* b = reinterpret_cast<const long long*>(base);
    const __m256i none = _mm256_setzero_si256();
    const __m256i a = _mm256_mask_i32gather_epi64(none, b, _mm256_castsi256_si128(at),
                                                  _mm256_cvtepi32_epi64(_mm256_castsi256_si128(active)), 1);
    const __m256i c = _mm256_mask_i32gather_epi64(none, b, _mm256_extracti128_si256(at, 1),
                                                  _mm256_cvtepi32_epi64(_mm256_extracti128_si256(active, 1)), 1);
    *low = low32(a, c);
    *high = high32(a, c);
}

// The first n words of v to p; a masked store is slow on some processors.
QD7_SIMD inline void storeFirst(uint8_t* p, __m256i v, int32_t n) {
    if (n == 8) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
        return;
    }
    alignas(32) uint32_t w[8];
    _mm256_store_si256(reinterpret_cast<__m256i*>(w), v);
    std::memcpy(p, w, size_t(n) * 4);
}

// Up to eight pixels of the integer form, n from k on from the span's
// start, when every texel they read lies inside the texture (false
// otherwise: the pixels are then drawn one by one). The arithmetic is
// fixedPixel's.
QD7_SIMD bool fixedGroup8(const FixedSpan& f, int64_t k, int32_t n, uint8_t* px) {
    __m256i ua, ub, va, vb;
    lanes64(f.U + k * f.dU, f.dU, &ua, &ub);
    lanes64(f.V + k * f.dV, f.dV, &va, &vb);
    const __m256i iu = high32(ua, ub), iv = high32(va, vb);
    const __m256i minus1 = _mm256_set1_epi32(-1);
    const int32_t reach = f.linear ? 1 : 0;
    const __m256i inside = _mm256_and_si256(
        _mm256_and_si256(_mm256_cmpgt_epi32(iu, minus1), _mm256_cmpgt_epi32(_mm256_set1_epi32(f.tw - reach), iu)),
        _mm256_and_si256(_mm256_cmpgt_epi32(iv, minus1), _mm256_cmpgt_epi32(_mm256_set1_epi32(f.th - reach), iv)));
    const __m256i active = firstLanes(n);
    const bool within = _mm256_movemask_epi8(_mm256_or_si256(inside, _mm256_xor_si256(active, minus1))) == -1;
    const __m256i opaque = _mm256_set1_epi32(int32_t(0xFF000000u)), bytes = _mm256_set1_epi32(255);
    __m256i P[4];
    // A group reaching past the texture's edge: its texels found one by
    // one through the address modes, as fixedPixel finds them; the rest
    // as inside.
    // Cleared only here: a cleared array on every group costs a rep stos.
    alignas(32) uint32_t edge[4][8];
    if (!within) {
        std::memset(edge, 0, sizeof edge);
        auto texel = [&](int32_t x, int32_t yy) -> uint32_t {
            if (x < 0 || yy < 0) return f.border;
            const uint32_t w = rd32(f.bits + size_t(yy) * f.pitch + size_t(x) * 4);
            return f.x8 ? w | 0xFF000000u : w;
        };
        int64_t U = f.U + k * f.dU, V = f.V + k * f.dV;
        for (int32_t j = 0; j < n; ++j, U += f.dU, V += f.dV) {
            const int64_t iu = U >> 32, iv = V >> 32;
            if (!f.linear) {
                edge[0][j] = texel(address(iu, f.tw, f.addr[0]), address(iv, f.th, f.addr[1]));
                continue;
            }
            const int32_t xa = address(iu, f.tw, f.addr[0]), xb = address(iu + 1, f.tw, f.addr[0]);
            const int32_t ya = address(iv, f.th, f.addr[1]), yb = address(iv + 1, f.th, f.addr[1]);
            edge[0][j] = texel(xa, ya), edge[1][j] = texel(xb, ya), edge[2][j] = texel(xa, yb), edge[3][j] = texel(xb, yb);
        }
    }
    const __m256i* edgeWords = reinterpret_cast<const __m256i*>(edge);   // a row of 8 each
    const __m256i at = within ? _mm256_add_epi32(_mm256_mullo_epi32(iv, _mm256_set1_epi32(int32_t(f.pitch))),
                                                 _mm256_slli_epi32(iu, 2))
                              : _mm256_setzero_si256();
    const auto* base = reinterpret_cast<const int*>(f.bits);
    if (!f.linear) {
        __m256i w;
        if (within) {
            w = _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), base, at, active, 1);
            if (f.x8) w = _mm256_or_si256(w, opaque);
        } else {
            w = _mm256_load_si256(edgeWords + 0);
        }
        for (int c = 0; c < 4; ++c) P[c] = _mm256_slli_epi32(channel8(w, c), 24);
    } else {
        const __m256i mask12 = _mm256_set1_epi32(0xFFF), one = _mm256_set1_epi32(4096);
        const __m256i fx = _mm256_and_si256(_mm256_srli_epi32(low32(ua, ub), 20), mask12);
        const __m256i fy = _mm256_and_si256(_mm256_srli_epi32(low32(va, vb), 20), mask12);
        const __m256i gx = _mm256_sub_epi32(one, fx);
        __m256i t00, t01, t10, t11;
        if (within) {
            // A texel and its right neighbour in one 64-bit word: inside,
            // they lie side by side.
            pairs8(f.bits, at, active, &t00, &t01);
            pairs8(f.bits + f.pitch, at, active, &t10, &t11);
            if (f.x8) {
                t00 = _mm256_or_si256(t00, opaque), t01 = _mm256_or_si256(t01, opaque);
                t10 = _mm256_or_si256(t10, opaque), t11 = _mm256_or_si256(t11, opaque);
            }
        } else {
            t00 = _mm256_load_si256(edgeWords + 0), t01 = _mm256_load_si256(edgeWords + 1), t10 = _mm256_load_si256(edgeWords + 2), t11 = _mm256_load_si256(edgeWords + 3);
        }
        // Across: a texel and its neighbour as 16-bit pairs against (gx, fx)
        // in one multiply-add. Down: top gy + bottom fy = top 4096 +
        // (bottom - top) fy, exact in 32 bits modulo 2^32 as the sum fits.
        const __m256i across = _mm256_or_si256(gx, _mm256_slli_epi32(fx, 16));
        for (int c = 0; c < 4; ++c) {
            const __m256i top = _mm256_madd_epi16(pair16(t00, t01, c), across);
            const __m256i bot = _mm256_madd_epi16(pair16(t10, t11, c), across);
            P[c] = _mm256_add_epi32(_mm256_slli_epi32(top, 12), _mm256_mullo_epi32(_mm256_sub_epi32(bot, top), fy));
        }
    }
    if (f.colour) {
        static constexpr int kOf[4] = {2, 1, 0, 3};
        const __m256i cap = _mm256_set1_epi64x(int64_t(1) << 20);
        const __m256i limit = _mm256_set1_epi64x(int64_t(255) << 24);
        for (int c = 0; c < 4; ++c) {
            __m256i ca, cb;
            lanes64(f.C[kOf[c]] + k * f.dC[kOf[c]], f.dC[kOf[c]], &ca, &cb);
            const __m256i m = low32(shiftClamp(ca, cap), shiftClamp(cb, cap));
            P[c] = mulShiftMin(P[c], m, 16, limit);
        }
    }
    __m256i out = _mm256_setzero_si256();
    const __m256i round = _mm256_set1_epi32(1 << 23);
    if (f.blendOn) {
        __m256i old = _mm256_maskload_epi32(reinterpret_cast<const int*>(px), active);
        if (f.tx8) old = _mm256_or_si256(old, opaque);
        // P3 / 255 by the multiply that divides exactly for 32-bit values.
        const __m256i quotient = mulShiftMin(P[3], _mm256_set1_epi32(int32_t(0x80808081u)), 39,
                                             _mm256_set1_epi64x(INT64_MAX));
        const __m256i sa = _mm256_srli_epi32(_mm256_add_epi32(quotient, _mm256_set1_epi32(128)), 8);
        const __m256i da = _mm256_sub_epi32(_mm256_set1_epi32(65536), sa);
        for (int c = 0; c < 4; ++c) {
            if (f.added) {
                const __m256i p = _mm256_srli_epi32(P[c], 8), half = _mm256_set1_epi64x(int64_t(1) << 39);
                const __m256i even = _mm256_srli_epi64(_mm256_add_epi64(_mm256_mul_epu32(p, quotient), half), 40);
                const __m256i odd = _mm256_srli_epi64(
                    _mm256_add_epi64(_mm256_mul_epu32(_mm256_srli_epi64(p, 32), _mm256_srli_epi64(quotient, 32)), half), 40);
                const __m256i src = _mm256_blend_epi32(even, _mm256_slli_epi64(odd, 32), 0xAA);
                const __m256i v = _mm256_min_epu32(_mm256_add_epi32(src, channel8(old, c)), bytes);
                out = _mm256_or_si256(out, _mm256_slli_epi32(v, 8 * c));
                continue;
            }
            const __m256i dst = _mm256_slli_epi32(channel8(old, c), 8);
            const __m256i r = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srli_epi32(P[c], 16), sa),
                                               _mm256_mullo_epi32(dst, da));
            out = _mm256_or_si256(out, _mm256_slli_epi32(_mm256_srli_epi32(_mm256_add_epi32(r, round), 24), 8 * c));
        }
    } else {
        for (int c = 0; c < 4; ++c) {
            const __m256i v = _mm256_min_epu32(_mm256_srli_epi32(_mm256_add_epi32(P[c], round), 24), bytes);
            out = _mm256_or_si256(out, _mm256_slli_epi32(v, 8 * c));
        }
    }
    if (f.tx8) out = _mm256_or_si256(out, opaque);
    storeFirst(px, out, n);
    return true;
}

// What the integer form's rows of one triangle share.
struct FixedTri {
    FixedSpan f;
    const Planes6* pl;
    uint8_t* target;
    uint32_t targetPitch;
    bool groups;   // the texels within reach of 32-bit offsets, and vectors allowed
};

FixedTri fixedTri(const Context& cx, const Planes6& pl) {
    const SamplerView& s = cx.tex0;
    const RLevel& l = s.tex->level[s.maxLevel];
    FixedTri ft;
    FixedSpan& f = ft.f;
    f.bits = l.bits;
    f.pitch = l.pitch;
    f.tw = int32_t(l.width);
    f.th = int32_t(l.height);
    f.addr = s.addr;
    f.x8 = s.tex->format == D3DFMT_X8R8G8B8;
    f.border = quant8(s.border.v[0]) << 16 | quant8(s.border.v[1]) << 8 | quant8(s.border.v[2]) |
               quant8(s.border.v[3]) << 24;
    f.linear = s.mag >= 2;
    f.colour = cx.d.ps->base == BASE_TEXTURE_COLOR;
    f.blendOn = cx.d.rs[27] != 0;
    f.added = cx.d.rs[20] == 2;
    const RSurface& rt = cx.d.targets[0];
    f.tx8 = rt.format == D3DFMT_X8R8G8B8;
    for (int i = 0; i < 4; ++i) f.C[i] = 65536, f.dC[i] = 0;
    ft.pl = &pl;
    ft.target = rt.bits;
    ft.targetPitch = rt.pitch;
    ft.groups = simdSpans() && uint64_t(l.pitch) * (l.height + 1) < (uint64_t(1) << 31);
    return ft;
}

bool fixedSpan(FixedTri& ft, const Tri& t, int32_t y, int32_t xs, int32_t xe) {
    FixedSpan& f = ft.f;
    const Planes6& pl = *ft.pl;
    const int32_t tw = f.tw, th = f.th;
    const double n = double(xe - xs);
    const double fx0 = double(xs - t.minX), fy0 = double(y - t.minY);
    auto plane = [&](int i) { return Plane{pl.at[i] + pl.dx[i] * fx0 + pl.dy[i] * fy0, pl.dx[i]}; };
    const Plane pu = plane(4), pv = plane(5);
    const double half = f.linear ? 0.5 : 0.0;
    const double u0 = pu.at * tw - half, du = pu.dx * tw, v0 = pv.at * th - half, dv = pv.dx * th;
    auto small = [&](double a, double d) {
        return std::isfinite(a) && std::isfinite(d) && std::fabs(a) < 1e6 && std::fabs(a + d * n) < 1e6;
    };
    if (!small(u0, du) || !small(v0, dv)) return false;
    f.U = toFix(u0 * kFix), f.V = toFix(v0 * kFix);
    f.dU = toFix(du * kFix), f.dV = toFix(dv * kFix);
    if (f.colour)
        for (int i = 0; i < 4; ++i) {
            const Plane pc = plane(i);
            const double c0 = pc.at * 65536.0, dc = pc.dx * 65536.0;
            if (!small(c0, dc)) return false;
            f.C[i] = toFix(c0 * 65536.0);   // 16.16 colour in 32 fraction bits
            f.dC[i] = toFix(dc * 65536.0);
        }
    uint8_t* row = ft.target + size_t(y) * ft.targetPitch + size_t(xs) * 4;
    const int64_t count = int64_t(xe - xs) + 1;
    for (int64_t k = 0; k < count; k += 8) {
        const int32_t m = int32_t(std::min<int64_t>(8, count - k));
        if (ft.groups && fixedGroup8(f, k, m, row + k * 4)) continue;
        for (int32_t j = 0; j < m; ++j) fixedPixel(f, k + j, row + (k + j) * 4);
    }
    return true;
}

// ---- the float path, 8 pixels at a time ----

// A texel byte as texel() makes it with sRGB.
struct ByteTables {
    float srgb[256];
    ByteTables() {
        constexpr float k = 1.0f / 255.0f;
        for (int b = 0; b < 256; ++b) srgb[b] = srgbToLinear(unit(float(b) * k));
    }
};
const ByteTables& byteTables() {
    static const ByteTables t;
    return t;
}

QD7_SIMD void fillByteTable(GroupPlan& g);

void planGroups(Context& cx) {
    GroupPlan& g = cx.groups;
    g.~GroupPlan();
    new (&g) GroupPlan;   // default-initialised: the byte table is not cleared
    if (!simdSpans()) return;
    const RDraw& d = cx.d;
    const uint32_t* rs = d.rs;
    const PixelProgram& ps = *d.ps;
    if (ps.second == SECOND_BLEND) return;   // blends stay with the pixel loop
    // The cloud light comes between the texel and the colour transform: no second texture with it.
    if (ps.cloudLight && ps.tex1 >= 0 && ps.second != SECOND_NONE) return;
    if (rs[194] || ps.targetSrgb || cx.needGrad) return;   // sRGB writes and levels of detail stay with the pixel loop
    const RSurface& t = d.targets[0];
    if ((t.format != D3DFMT_A8R8G8B8 && t.format != D3DFMT_X8R8G8B8) || !(ps.outputs & 1) || !(rs[168] & 0xF)) return;
    for (uint32_t i = 1; i < kMaxRenderTargets; ++i)
        if (d.targets[i].bits && (ps.outputs >> i & 1) && ((i == 1 ? rs[190] : i == 2 ? rs[191] : rs[192]) & 0xF))
            return;
    if (ps.mask >= 0 && cx.psMask[0] == 1.0f) return;
    // Lighting, filters, the sky, masks, the fog, a model tint, the shadows and the fog's screen passes stay with the pixel loop.
    if (ps.lit || ps.filterStage || ps.skyStage || ps.maskEdge || ps.fog || ps.fogCurve || ps.waterStage || cx.modelTint ||
        ps.shadowCaster || ps.receives || ps.shadowBlur || ps.fogScreen || ps.depth24 || ps.lightShaft ||
        ps.waterClip >= 0 || ps.captureStage || ps.depthToAlpha >= 0)
        return;
    if (ps.tex1 >= 0 && ps.second != SECOND_NONE && ps.second != SECOND_LOOKUP) return;
    g.base = ps.base;
    if (ps.base == BASE_TEXTURE || ps.base == BASE_TEXTURE_COLOR) {
        const SamplerView& sv = cx.tex0;
        if (!sv.tex || sv.tex->type != D3DRTYPE_TEXTURE || sv.tex->levels != 1 || sv.mag != sv.min) return;
        if (sv.tex->format != D3DFMT_A8R8G8B8 && sv.tex->format != D3DFMT_X8R8G8B8) return;
        const RLevel& l = sv.tex->level[0];
        if (uint64_t(l.pitch) * (l.height + 1) >= (uint64_t(1) << 31) || l.width > (1u << 20) || l.height > (1u << 20))
            return;
        g.texColour = ps.base == BASE_TEXTURE_COLOR;
        g.linear = sv.mag >= 2;
        g.x8 = sv.tex->format == D3DFMT_X8R8G8B8;
        g.bits = l.bits;
        g.pitch = l.pitch;
        g.tw = int32_t(l.width);
        g.th = int32_t(l.height);
        g.texColourOf = sv.srgb ? byteTables().srgb : nullptr;
    } else if (ps.base == BASE_CONST_COLOR) {
        std::memcpy(g.psConst, cx.psConst, 16);
    }
    if (ps.tex1 >= 0 && ps.second == SECOND_LOOKUP && cx.tex1.tex) {
        const uint32_t n = ps.lookupEntries;
        if (n < 1 || n > (1u << 24)) return;
        const RLevel& l = cx.tex1.tex->level[0];
        g.lookup.resize(size_t(l.width) * 4);
        for (uint32_t x = 0; x < l.width; ++x) {
            const F4 c = fetch(cx.tex1.tex->format, l, x, 0, 0);
            std::memcpy(&g.lookup[size_t(x) * 4], c.v, 16);
        }
        g.lookupScale = float(n - 1);
        g.lookupLast = int32_t(l.width) - 1;
    }
    g.cloud = ps.cloudLight;
    g.scale = ps.colorScale.kind != 0;
    std::memcpy(g.sc, cx.psScale, 16);
    std::memcpy(g.off, cx.psOffset, 16);
    g.mode = ps.colorMode.kind && cx.psMode[0] == 1.0f;
    g.sat = cx.psSat[0];
    g.alphaTest = rs[15] != 0;
    g.alphaFunc = rs[25];
    g.alphaRef = rs[24] & 0xFF;
    g.depth = d.depth.bits && (rs[7] || (d.depth.format == D3DFMT_D24S8 && rs[52]));
    g.depth4 = g.depth && d.depth.format != D3DFMT_D16;   // a 4-byte word
    g.blendOn = rs[27] != 0;
    g.tx8 = t.format == D3DFMT_X8R8G8B8;
    g.mask = rs[168] & 0xF;
    g.src = rs[19], g.dst = rs[20], g.op = rs[171];
    g.srcA = g.src, g.dstA = g.dst, g.opA = g.op;
    if (rs[206]) g.srcA = rs[207], g.dstA = rs[208], g.opA = rs[209];
    std::memcpy(g.k, unpackArgb(rs[193]).v, 16);
    g.on = true;
    g.byTable = ps.base == BASE_TEXTURE && !g.linear && !g.mode && !g.alphaTest && !g.depth && !g.blendOn &&
                g.mask == 0xF && !g.cloud;
    if (g.byTable) fillByteTable(g);
}

// A triangle's values along a row, for the groups: the edge functions of
// its first pixel and their steps, and the attribute differences.
struct GroupRow {
    int64_t w0, w2, s0, s2;
    double inv;
    // An affine triangle's 1 / q, and the attributes (colour, texcoord 0)
    // its corners share: the pixel loop's arithmetic gives them exactly.
    bool affine = false;
    float rq = 0;
    uint32_t same = 0;   // bit i: attribute i is the same at every corner
    float value[6] = {};
};

GroupRow groupRow(const Tri& t, int64_t w0, int64_t w2, int64_t s0, int64_t s2, double inv) {
    GroupRow r{w0, w2, s0, s2, inv};
    r.affine = t.q[0] == t.q[1] && t.q[0] == t.q[2];
    if (!r.affine) return r;
    // q = (q0 + 0 lb) + 0 lc = q0, the weights being finite and not negative.
    r.rq = 1.0f / t.q[0];
    for (int i = 0; i < 6; ++i)
        if (t.a[1][i] == t.a[0][i] && t.a[2][i] == t.a[0][i]) {
            r.same |= 1u << i;
            r.value[i] = ((t.a[0][i] + 0.0f) + 0.0f) * r.rq;
        }
    return r;
}

struct V8 {
    __m256 v[4];
};

QD7_SIMD inline __m256 unit8(__m256 v) {   // unit(): NaN and below 0 to 0, above 1 to 1
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    const __m256 below = _mm256_blendv_ps(one, v, _mm256_cmp_ps(v, one, _CMP_LT_OQ));
    return _mm256_and_ps(below, _mm256_cmp_ps(v, zero, _CMP_GT_OQ));
}
// Exact doubles of 64-bit integers below 2^51 in size.
QD7_SIMD inline __m256d toDouble(__m256i v) {
    const __m256i magic = _mm256_set1_epi64x(0x4338000000000000LL);
    return _mm256_sub_pd(_mm256_castsi256_pd(_mm256_add_epi64(v, magic)), _mm256_castsi256_pd(magic));
}
// float(double(w) * inv) for the eight lanes of a and b.
QD7_SIMD inline __m256 weight8(__m256i a, __m256i b, double inv) {
    const __m256d s = _mm256_set1_pd(inv);
    return _mm256_set_m128(_mm256_cvtpd_ps(_mm256_mul_pd(toDouble(b), s)), _mm256_cvtpd_ps(_mm256_mul_pd(toDouble(a), s)));
}
// a0 + d1 lb + d2 lc, in that order.
QD7_SIMD inline __m256 interp8(float a0, float d1, float d2, __m256 lb, __m256 lc) {
    return _mm256_add_ps(_mm256_add_ps(_mm256_set1_ps(a0), _mm256_mul_ps(_mm256_set1_ps(d1), lb)),
                         _mm256_mul_ps(_mm256_set1_ps(d2), lc));
}

// isfinite(v) ? clamp(v, -1e6, 1e6) : 0.
QD7_SIMD inline __m256 coord8(__m256 v) {
    const __m256 finite = _mm256_cmp_ps(_mm256_and_ps(v, _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF))),
                                        _mm256_set1_ps(INFINITY), _CMP_LT_OQ);
    const __m256 c = _mm256_min_ps(_mm256_max_ps(v, _mm256_set1_ps(-1e6f)), _mm256_set1_ps(1e6f));
    return _mm256_and_ps(c, finite);
}
// The texels' channels, red, green, blue, alpha: through the byte table for
// sRGB, else as fetch() scales them.
QD7_SIMD inline void texels8(__m256i w, const float* of, bool x8, V8* out) {
    const __m256i bytes = _mm256_set1_epi32(255);
    const __m256i r = _mm256_and_si256(_mm256_srli_epi32(w, 16), bytes), g = _mm256_and_si256(_mm256_srli_epi32(w, 8), bytes),
                  b = _mm256_and_si256(w, bytes);
    if (of) {
        out->v[0] = _mm256_i32gather_ps(of, r, 4);
        out->v[1] = _mm256_i32gather_ps(of, g, 4);
        out->v[2] = _mm256_i32gather_ps(of, b, 4);
    } else {
        const __m256 k = _mm256_set1_ps(1.0f / 255.0f);
        out->v[0] = _mm256_mul_ps(_mm256_cvtepi32_ps(r), k);
        out->v[1] = _mm256_mul_ps(_mm256_cvtepi32_ps(g), k);
        out->v[2] = _mm256_mul_ps(_mm256_cvtepi32_ps(b), k);
    }
    // Alpha is never converted.
    out->v[3] = x8 ? _mm256_set1_ps(1.0f)
                   : _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(w, 24)), _mm256_set1_ps(1.0f / 255.0f));
}
QD7_SIMD inline void lerp8(V8& a, const V8& b, __m256 t) {
    for (int i = 0; i < 4; ++i) a.v[i] = _mm256_add_ps(a.v[i], _mm256_mul_ps(_mm256_sub_ps(b.v[i], a.v[i]), t));
}
// The 2 x 2 texels from each lane's byte offset `at` (rows `pitch` bytes
// apart) as texels8 reads them, mixed across by fu and down by fv.
QD7_SIMD inline void bilinear8(const uint8_t* bits, uint32_t pitch, __m256i at, __m256i active, const float* of, bool x8,
                               __m256 fu, __m256 fv, V8* out) {
    __m256i t00, t01, t10, t11;
    pairs8(bits, at, active, &t00, &t01);
    pairs8(bits + pitch, at, active, &t10, &t11);
    V8 b, p, q;
    texels8(t00, of, x8, out);
    texels8(t01, of, x8, &b);
    texels8(t10, of, x8, &p);
    texels8(t11, of, x8, &q);
    lerp8(*out, b, fu);
    lerp8(p, q, fu);
    lerp8(*out, p, fv);
}
// The texel index of a coordinate and, for linear filtering, the weight;
// false when a lane's texels are not all inside the texture.
QD7_SIMD inline bool index8(__m256 c, int32_t size, bool linear, __m256i active, __m256i* at, __m256* frac) {
    const __m256d n = _mm256_set1_pd(double(size));
    __m256d lo = _mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(c)), n);
    __m256d hi = _mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(c, 1)), n);
    if (linear) {
        lo = _mm256_sub_pd(lo, _mm256_set1_pd(0.5));
        hi = _mm256_sub_pd(hi, _mm256_set1_pd(0.5));
    }
    const __m256d flo = _mm256_floor_pd(lo), fhi = _mm256_floor_pd(hi);
    const __m256d last = _mm256_set1_pd(double(size - (linear ? 2 : 1)));
    const __m256d zero = _mm256_setzero_pd();
    const __m256d inLo = _mm256_and_pd(_mm256_cmp_pd(flo, zero, _CMP_GE_OQ), _mm256_cmp_pd(flo, last, _CMP_LE_OQ));
    const __m256d inHi = _mm256_and_pd(_mm256_cmp_pd(fhi, zero, _CMP_GE_OQ), _mm256_cmp_pd(fhi, last, _CMP_LE_OQ));
    const __m256i inside = low32(_mm256_castpd_si256(inLo), _mm256_castpd_si256(inHi));
    if (_mm256_movemask_epi8(_mm256_or_si256(inside, _mm256_xor_si256(active, _mm256_set1_epi32(-1)))) != -1)
        return false;
    const __m128i ilo = _mm256_cvttpd_epi32(_mm256_and_pd(flo, inLo)), ihi = _mm256_cvttpd_epi32(_mm256_and_pd(fhi, inHi));
    *at = _mm256_set_m128i(ihi, ilo);
    if (linear)
        *frac = _mm256_set_m128(_mm256_cvtpd_ps(_mm256_sub_pd(hi, fhi)), _mm256_cvtpd_ps(_mm256_sub_pd(lo, flo)));
    return true;
}

QD7_SIMD inline __m256 factor8(uint32_t f, int ch, const V8& s, const V8& d, const float* k, bool alphaChannel) {
    const __m256 one = _mm256_set1_ps(1.0f);
    switch (f) {
    case 1: return _mm256_setzero_ps();
    case 2: return one;
    case 3: return s.v[ch];
    case 4: return _mm256_sub_ps(one, s.v[ch]);
    case 5: return s.v[3];
    case 6: return _mm256_sub_ps(one, s.v[3]);
    case 7: return d.v[3];
    case 8: return _mm256_sub_ps(one, d.v[3]);
    case 9: return d.v[ch];
    case 10: return _mm256_sub_ps(one, d.v[ch]);
    case 11: {
        if (alphaChannel) return one;
        // std::min(a, b): b when b < a.
        const __m256 a = s.v[3], b = _mm256_sub_ps(one, d.v[3]);
        return _mm256_blendv_ps(a, b, _mm256_cmp_ps(b, a, _CMP_LT_OQ));
    }
    case 14: return _mm256_set1_ps(k[ch]);
    case 15: return _mm256_set1_ps(1.0f - k[ch]);
    default: return one;
    }
}
QD7_SIMD inline __m256 blendOp8(uint32_t op, __m256 s, __m256 d) {
    switch (op) {
    case 2: return _mm256_sub_ps(s, d);
    case 3: return _mm256_sub_ps(d, s);
    case 4: return _mm256_blendv_ps(s, d, _mm256_cmp_ps(d, s, _CMP_LT_OQ));   // std::min(s, d)
    case 5: return _mm256_blendv_ps(s, d, _mm256_cmp_ps(s, d, _CMP_LT_OQ));   // std::max(s, d)
    default: return _mm256_add_ps(s, d);
    }
}
QD7_SIMD inline __m256i quant8x8(__m256 v) {
    return _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(unit8(v), _mm256_set1_ps(255.0f)), _mm256_set1_ps(0.5f)));
}

// Attribute i of the lanes: (a0 + d1 lb + d2 lc) / q.
QD7_SIMD inline __m256 attr8(const Tri& t, const GroupRow& r, int i, __m256 lb, __m256 lc, __m256 rq) {
    if (r.same >> i & 1) return _mm256_set1_ps(r.value[i]);
    return _mm256_mul_ps(interp8(t.a[0][i], t.a[1][i] - t.a[0][i], t.a[2][i] - t.a[0][i], lb, lc), rq);
}

// The comparison of the depth and stencil tests, lane by lane; values below 2^31.
QD7_SIMD inline __m256i passes8(uint32_t func, __m256i a, __m256i b) {
    const __m256i ones = _mm256_set1_epi32(-1);
    switch (func) {
    case 1: return _mm256_setzero_si256();
    case 2: return _mm256_cmpgt_epi32(b, a);
    case 3: return _mm256_cmpeq_epi32(a, b);
    case 4: return _mm256_xor_si256(_mm256_cmpgt_epi32(a, b), ones);
    case 5: return _mm256_cmpgt_epi32(a, b);
    case 6: return _mm256_xor_si256(_mm256_cmpeq_epi32(a, b), ones);
    case 7: return _mm256_xor_si256(_mm256_cmpgt_epi32(b, a), ones);
    default: return ones;
    }
}
QD7_SIMD inline __m256i stencilOp8(uint32_t op, __m256i s, uint32_t ref) {
    const __m256i one = _mm256_set1_epi32(1), bytes = _mm256_set1_epi32(255);
    switch (op) {
    case 2: return _mm256_setzero_si256();
    case 3: return _mm256_set1_epi32(int32_t(ref & 0xFF));
    case 4: return _mm256_min_epi32(_mm256_add_epi32(s, one), bytes);
    case 5: return _mm256_max_epi32(_mm256_sub_epi32(s, one), _mm256_setzero_si256());
    case 6: return _mm256_andnot_si256(s, bytes);
    // Wrapping needs no masking: the write mask keeps the low byte only.
    case 7: return _mm256_add_epi32(s, one);
    case 8: return _mm256_sub_epi32(s, one);
    default: return s;
    }
}

// Output::depthStencil for the lanes in `live` of a 4-byte depth word;
// answers the lanes that passed.
QD7_SIMD __m256i depth8(const Output& out, const Tri& t, int32_t x, int32_t y, __m256 z, int32_t n, __m256i live) {
    const RSurface& ds = out.cx.d.depth;
    const uint32_t* rs = out.rs;
    if (!out.zOn && !out.stencilOn) return live;
    auto* dp = reinterpret_cast<int*>(ds.bits + size_t(y) * ds.pitch + size_t(x) * 4);
    const __m256i dw = _mm256_maskload_epi32(dp, firstLanes(n));
    const __m256 zc = unit8(z);
    const __m256d scale = _mm256_set1_pd(double(0xFFFFFF));
    const __m256i zq = _mm256_set_m128i(_mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(zc, 1)), scale)),
                                        _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(zc)), scale)));
    const __m256i low = _mm256_set1_epi32(0xFF), have = _mm256_srli_epi32(dw, 8);
    if (out.stencilOn) {
        const bool back = out.twoSided && t.ccw;
        const uint32_t func = rs[back ? 189 : 56], fail = rs[back ? 186 : 53], zfail = rs[back ? 187 : 54],
                       pass = rs[back ? 188 : 55];
        const uint32_t ref = rs[57] & 0xFF, mask = rs[58] & 0xFF, wmask = rs[59] & 0xFF;
        const __m256i sv = _mm256_and_si256(dw, low);
        const __m256i ok = passes8(func, _mm256_set1_epi32(int32_t(ref & mask)), _mm256_and_si256(sv, _mm256_set1_epi32(int32_t(mask))));
        const __m256i zok = out.zOn ? _mm256_or_si256(passes8(rs[23], zq, have), _mm256_xor_si256(ok, _mm256_set1_epi32(-1)))
                                    : _mm256_set1_epi32(-1);
        __m256i ns = stencilOp8(pass, sv, ref);
        ns = _mm256_blendv_epi8(stencilOp8(zfail, sv, ref), ns, zok);
        ns = _mm256_blendv_epi8(stencilOp8(fail, sv, ref), ns, ok);
        const __m256i wm = _mm256_set1_epi32(int32_t(wmask));
        __m256i nw = _mm256_or_si256(_mm256_andnot_si256(low, dw), _mm256_or_si256(_mm256_andnot_si256(wm, sv), _mm256_and_si256(ns, wm)));
        const __m256i passed = _mm256_and_si256(_mm256_and_si256(ok, zok), live);
        if (out.zWrite)
            nw = _mm256_blendv_epi8(nw, _mm256_or_si256(_mm256_and_si256(nw, low), _mm256_slli_epi32(zq, 8)), passed);
        storeFirst(reinterpret_cast<uint8_t*>(dp), _mm256_blendv_epi8(dw, nw, live), n);
        return passed;
    }
    const __m256i passed = _mm256_and_si256(passes8(rs[23], zq, have), live);
    if (out.zWrite)
        storeFirst(reinterpret_cast<uint8_t*>(dp),
                   _mm256_blendv_epi8(dw, _mm256_or_si256(_mm256_and_si256(dw, low), _mm256_slli_epi32(zq, 8)), passed), n);
    return passed;
}


// ---- the dome, 8 pixels at a time: Shader::dome's arithmetic lane by lane ----

// A bilinear place on one axis of a dome map: the two clamped texel
// indices and the weight, as domePlace and domeFetch make them. The floor
// is clamped to [-1, size] first, which keeps both indices and 32 bits.
QD7_SIMD inline void domeAxis8(__m256 c, int32_t size, __m256i* first, __m256i* second, __m256* frac) {
    const __m256d n = _mm256_set1_pd(double(size)), half = _mm256_set1_pd(0.5);
    const __m256d lo = _mm256_sub_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(c)), n), half);
    const __m256d hi = _mm256_sub_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(c, 1)), n), half);
    const __m256d flo = _mm256_floor_pd(lo), fhi = _mm256_floor_pd(hi);
    *frac = _mm256_set_m128(_mm256_cvtpd_ps(_mm256_sub_pd(hi, fhi)), _mm256_cvtpd_ps(_mm256_sub_pd(lo, flo)));
    const __m256d below = _mm256_set1_pd(-1.0);
    const __m256i i = _mm256_set_m128i(_mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(fhi, below), n)),
                                       _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(flo, below), n)));
    const __m256i zero = _mm256_setzero_si256(), last = _mm256_set1_epi32(size - 1);
    *first = _mm256_min_epi32(_mm256_max_epi32(i, zero), last);
    *second = _mm256_min_epi32(_mm256_max_epi32(_mm256_add_epi32(i, _mm256_set1_epi32(1)), zero), last);
}
struct DomePlace8 {
    __m256i at[4];   // texel of (i0, j0), (i1, j0), (i0, j1), (i1, j1), in floats
    __m256 fx, fy;
    bool same;       // every lane in one cell of the map: its four texels are the lanes'
};
QD7_SIMD inline DomePlace8 domePlace8(__m256 u, __m256 v, int32_t w, int32_t h) {
    DomePlace8 p;
    __m256i i0, i1, j0, j1;
    domeAxis8(coord8(u), w, &i0, &i1, &p.fx);
    domeAxis8(coord8(v), h, &j0, &j1, &p.fy);
    const __m256i wide = _mm256_set1_epi32(w);
    j0 = _mm256_mullo_epi32(j0, wide), j1 = _mm256_mullo_epi32(j1, wide);
    // Four floats a texel: the caches are F4s.
    p.at[0] = _mm256_slli_epi32(_mm256_add_epi32(j0, i0), 2);
    p.at[1] = _mm256_slli_epi32(_mm256_add_epi32(j0, i1), 2);
    p.at[2] = _mm256_slli_epi32(_mm256_add_epi32(j1, i0), 2);
    p.at[3] = _mm256_slli_epi32(_mm256_add_epi32(j1, i1), 2);
    // The first and last texels decide the other two (i1 < w).
    const __m256i first = _mm256_permutevar8x32_epi32(p.at[0], _mm256_setzero_si256()),
                  last = _mm256_permutevar8x32_epi32(p.at[3], _mm256_setzero_si256());
    p.same = _mm256_movemask_epi8(_mm256_and_si256(_mm256_cmpeq_epi32(p.at[0], first), _mm256_cmpeq_epi32(p.at[3], last))) == -1;
    return p;
}
// Red, green and blue of a dome map at the places (the dome reads no alpha).
QD7_SIMD inline void domeFetch8(const Shader::DomeMap& m, const DomePlace8& p, __m256* out) {
    const float* base = m.texels[0].v;
    if (p.same) {
        // Most groups: a map cell spans many pixels.
        const float* t[4];
        for (int c = 0; c < 4; ++c) t[c] = base + _mm256_extract_epi32(p.at[c], 0);
        for (int ch = 0; ch < 3; ++ch) {
            __m256 a = _mm256_set1_ps(t[0][ch]), b = _mm256_set1_ps(t[2][ch]);
            a = _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(_mm256_set1_ps(t[1][ch]), a), p.fx));
            b = _mm256_add_ps(b, _mm256_mul_ps(_mm256_sub_ps(_mm256_set1_ps(t[3][ch]), b), p.fx));
            out[ch] = _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), p.fy));
        }
        return;
    }
    for (int ch = 0; ch < 3; ++ch) {
        __m256 a = _mm256_i32gather_ps(base + ch, p.at[0], 4), b = _mm256_i32gather_ps(base + ch, p.at[2], 4);
        const __m256 a1 = _mm256_i32gather_ps(base + ch, p.at[1], 4), b1 = _mm256_i32gather_ps(base + ch, p.at[3], 4);
        a = _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(a1, a), p.fx));
        b = _mm256_add_ps(b, _mm256_mul_ps(_mm256_sub_ps(b1, b), p.fx));
        out[ch] = _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), p.fy));
    }
}
// std::max(v, floor): floor when v < floor, else v (NaN stays).
QD7_SIMD inline __m256 atLeast8(__m256 v, float floor) {
    const __m256 f = _mm256_set1_ps(floor);
    return _mm256_blendv_ps(v, f, _mm256_cmp_ps(v, f, _CMP_LT_OQ));
}
// 1 / (b sqrt(b)) of b = std::max(a + s cs, 1e-6).
QD7_SIMD inline __m256 domePower8(float a, float s, __m256 cs) {
    const __m256 b = atLeast8(_mm256_add_ps(_mm256_set1_ps(a), _mm256_mul_ps(_mm256_set1_ps(s), cs)), 1e-6f);
    return _mm256_div_ps(_mm256_set1_ps(1.0f), _mm256_mul_ps(b, _mm256_sqrt_ps(b)));
}
// Shader::dome of the lanes' clip positions (x, y); the maps are domeFast's.
QD7_SIMD void dome8(const Shader& sh, __m256 x, __m256 y, V8* c) {
    const float(*k)[4] = sh.cx.sky;
    const __m256 one = _mm256_set1_ps(1.0f), half = _mm256_set1_ps(0.5f);
    const float nx = k[8][0], ny = k[8][1];
    const __m256 u = _mm256_mul_ps(
        _mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(_mm256_add_ps(x, one), half), _mm256_set1_ps(nx - 1.0f)), half),
        _mm256_set1_ps(sh.domeInverse[0]));
    const __m256 v = _mm256_mul_ps(
        _mm256_add_ps(_mm256_mul_ps(_mm256_mul_ps(_mm256_sub_ps(one, y), half), _mm256_set1_ps(ny - 1.0f)), half),
        _mm256_set1_ps(sh.domeInverse[1]));
    const float(*r)[3] = sh.cx.skyRay;
    __m256 e[3], n = _mm256_setzero_ps();
    for (int j = 0; j < 3; ++j) {
        e[j] = _mm256_add_ps(_mm256_add_ps(_mm256_set1_ps(r[0][j]), _mm256_mul_ps(x, _mm256_set1_ps(r[1][j]))),
                             _mm256_mul_ps(y, _mm256_set1_ps(r[2][j])));
        n = _mm256_add_ps(n, _mm256_mul_ps(e[j], e[j]));
    }
    n = _mm256_sqrt_ps(n);
    const __m256 some = _mm256_cmp_ps(n, _mm256_setzero_ps(), _CMP_GT_OQ);
    const __m256 rn = _mm256_div_ps(one, n);
    __m256 d[3];
    for (int j = 0; j < 3; ++j)
        d[j] = _mm256_blendv_ps(j == 2 ? one : _mm256_setzero_ps(), _mm256_mul_ps(e[j], rn), some);
    const __m256 cs = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(d[0], _mm256_set1_ps(k[7][0])), _mm256_mul_ps(d[1], _mm256_set1_ps(k[7][1]))),
                                    _mm256_mul_ps(d[2], _mm256_set1_ps(k[7][2])));
    const Shader::DomeMap &mR = sh.domeMaps[SKY_TEX_SCATTER_R], &mM = sh.domeMaps[SKY_TEX_SCATTER_M];
    const DomePlace8 pR = domePlace8(u, v, mR.w, mR.h);
    __m256 sR[3], sM[3], ramp[3] = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps()};
    domeFetch8(mR, pR, sR);
    domeFetch8(mM, mM.w == mR.w && mM.h == mR.h ? pR : domePlace8(u, v, mM.w, mM.h), sM);
    const float night = k[6][3] * k[7][3];
    if (night != 0.0f) {
        const Shader::DomeMap& m = sh.domeMaps[SKY_TEX_RAMP];
        const __m256 up = _mm256_blendv_ps(d[1], _mm256_setzero_ps(), _mm256_cmp_ps(d[1], _mm256_setzero_ps(), _CMP_LT_OQ));
        domeFetch8(m, domePlace8(up, half, m.w, m.h), ramp);
    }
    const __m256 rp = domePower8(k[8][2], k[8][3], cs), rise = _mm256_add_ps(one, _mm256_mul_ps(cs, cs));
    const __m256 dark = _mm256_set1_ps(night);
    for (int ch = 0; ch < 3; ++ch)
        c->v[ch] = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(rise, sR[ch]), _mm256_mul_ps(sM[ch], rp)),
                                 _mm256_mul_ps(dark, ramp[ch]));
    c->v[3] = one;
    const Shader::DomeMap& mC = sh.domeMaps[SKY_TEX_CLOUD];
    if (mC.texels) {
        __m256 sC[3];
        domeFetch8(mC, domePlace8(u, v, mC.w, mC.h), sC);
        const __m256 rc = domePower8(k[9][0], k[9][1], cs);
        for (int ch = 0; ch < 3; ++ch) c->v[ch] = _mm256_add_ps(c->v[ch], _mm256_mul_ps(sC[ch], rc));
    }
}

// Whether a group's pixels go straight to one 8-bit target: no blending,
// alpha test, sRGB, depth colour or other target, and a depth test (if
// any) on a 4-byte word.
// With `encoded` an sRGB write goes straight too (storeGroup8 encodes it).
bool domeStores(const Output& out, bool encoded = false) {
    const Context& cx = out.cx;
    const RSurface& rt = cx.d.targets[0];
    const PixelProgram& ps = *cx.d.ps;
    if (out.blendOn || out.alphaTest || out.discards || out.shadeFirst || (out.srgb && !encoded) || ps.depth24) return false;
    if (!rt.bits || (rt.format != D3DFMT_A8R8G8B8 && rt.format != D3DFMT_X8R8G8B8) || !(ps.outputs & 1)) return false;
    for (uint32_t i = 1; i < kMaxRenderTargets; ++i)
        if (cx.d.targets[i].bits && (ps.outputs >> i & 1) && (out.masks[i] & 0xF)) return false;
    return !(out.zOn || out.stencilOn) || cx.d.depth.format != D3DFMT_D16;
}

// Up to 8 pixels of a row (n from x on) of colour c and depth z: straight
// to the target when `stores` (domeStores) allows it and the lanes lie
// inside it, else each through the output's tests and writes. Answers the
// samples that passed.
// encodeSrgb8 of the lanes: the count of steps at or below each value,
// found by halves.
QD7_SIMD inline __m256i encodeSrgb8x8(__m256 v) {
    const float* up = encodeSteps().up;
    v = unit8(v);
    __m256i at = _mm256_setzero_si256();
    for (int step = 128; step; step >>= 1) {
        const __m256i next = _mm256_min_epi32(_mm256_add_epi32(at, _mm256_set1_epi32(step)), _mm256_set1_epi32(255));
        const __m256 edge = _mm256_i32gather_ps(up, _mm256_sub_epi32(next, _mm256_set1_epi32(1)), 4);
        at = _mm256_blendv_epi8(at, next, _mm256_castps_si256(_mm256_cmp_ps(v, edge, _CMP_GE_OQ)));
    }
    return at;
}

QD7_SIMD uint32_t storeGroup8(Output& out, const Tri& t, int32_t y, int32_t x, int32_t n, const V8& c, __m256 z,
                              bool stores, bool srgb = false) {
    const RSurface& rt = out.cx.d.targets[0];
    if (!stores || uint32_t(x) + uint32_t(n) > rt.width || uint32_t(y) >= rt.height) {
        alignas(32) float lane[4][8], depth[8];
        for (int ch = 0; ch < 4; ++ch) _mm256_store_ps(lane[ch], c.v[ch]);
        _mm256_store_ps(depth, z);
        uint32_t passed = 0;
        for (int32_t j = 0; j < n; ++j) {
            const F4 one{{lane[0][j], lane[1][j], lane[2][j], lane[3][j]}};
            if (out.pixel(x + j, y, depth[j], t.ccw, [&] { return one; })) ++passed;
        }
        return passed;
    }
    const __m256i active = firstLanes(n);
    const __m256i pass = depth8(out, t, x, y, z, n, active);
    const int bits = _mm256_movemask_ps(_mm256_castsi256_ps(pass));
    if (!bits) return 0;
    auto* px = reinterpret_cast<int*>(rt.bits + size_t(y) * rt.pitch + size_t(x) * 4);
    const __m256i old = _mm256_maskload_epi32(px, active);
    static constexpr int kShift[4] = {16, 8, 0, 24};
    __m256i word = old;
    for (int ch = 0; ch < 4; ++ch) {
        if (!(out.masks[0] >> ch & 1)) continue;
        const __m256i keep = _mm256_set1_epi32(int32_t(~(0xFFu << kShift[ch])));
        const __m256i b = srgb && ch < 3 ? encodeSrgb8x8(c.v[ch]) : quant8x8(c.v[ch]);
        word = _mm256_or_si256(_mm256_and_si256(word, keep), _mm256_slli_epi32(b, kShift[ch]));
    }
    if (rt.format == D3DFMT_X8R8G8B8) word = _mm256_or_si256(word, _mm256_set1_epi32(int32_t(0xFF000000u)));
    storeFirst(reinterpret_cast<uint8_t*>(px), _mm256_blendv_epi8(old, word, pass), n);
    return uint32_t(__builtin_popcount(unsigned(bits)));
}

// The lanes' barycentric weights and 1 / q at k pixels from the row's start.
QD7_SIMD inline void groupWeights(const Tri& t, const GroupRow& r, int64_t k, __m256* lb, __m256* lc, __m256* rq) {
    __m256i a0, a1, b0, b1;
    lanes64(r.w0 + k * r.s0, r.s0, &a0, &a1);
    lanes64(r.w2 + k * r.s2, r.s2, &b0, &b1);
    *lb = weight8(b0, b1, r.inv), *lc = weight8(a0, a1, r.inv);
    // An affine triangle's q is q0 at every pixel (groupRow).
    *rq = r.affine ? _mm256_set1_ps(r.rq)
                   : _mm256_div_ps(_mm256_set1_ps(1.0f), interp8(t.q[0], t.q[1] - t.q[0], t.q[2] - t.q[0], *lb, *lc));
}

// Up to 8 dome pixels of a row (n from x on), as drawTriangle's pixel loop
// draws them; answers the samples that passed.
QD7_SIMD uint32_t domeGroup8(Output& out, const Tri& t, const GroupRow& r, int64_t k, int32_t y, int32_t x, int32_t n,
                             bool stores) {
    __m256 lb, lc, rq;
    groupWeights(t, r, k, &lb, &lc, &rq);
    V8 c;
    dome8(out.sh, _mm256_mul_ps(interp8(t.a[0][4], t.a[1][4] - t.a[0][4], t.a[2][4] - t.a[0][4], lb, lc), rq),
          _mm256_mul_ps(interp8(t.a[0][5], t.a[1][5] - t.a[0][5], t.a[2][5] - t.a[0][5], lb, lc), rq), &c);
    const __m256 z = _mm256_add_ps(interp8(t.z[0], t.z[1] - t.z[0], t.z[2] - t.z[0], lb, lc), _mm256_set1_ps(t.bias));
    return storeGroup8(out, t, y, x, n, c, z, stores);
}

// The water blur's source as its lanes read it: one level of 8-bit words
// under one filter, byte offsets within 32 bits.
struct BlurSource {
    const uint8_t* bits = nullptr;
    int32_t pitch = 0, w = 0, h = 0;
    bool linear = false, x8 = false;
    const float* rgb = nullptr;   // the sRGB decode's table, or null: as stored
};
bool waterBlurLanes(const Context& cx, BlurSource* b) {
    if (!simdSpans() || (cx.d.ps->waterStage & 0xFF) != WATER_BLUR) return false;
    const SamplerView& sv = cx.waterTex[WATER_TEX_SOURCE];
    if (!sv.tex || sv.tex->type != D3DRTYPE_TEXTURE || sv.tex->levels != 1 || sv.mag != sv.min) return false;
    if (sv.tex->format != D3DFMT_A8R8G8B8 && sv.tex->format != D3DFMT_X8R8G8B8) return false;
    const RLevel& l = sv.tex->level[0];
    if (uint64_t(l.pitch) * (l.height + 1) >= (uint64_t(1) << 31) || l.width > (1u << 20) || l.height > (1u << 20))
        return false;
    b->bits = l.bits;
    b->pitch = int32_t(l.pitch);
    b->w = int32_t(l.width), b->h = int32_t(l.height);
    b->linear = sv.mag >= 2;
    b->x8 = sv.tex->format == D3DFMT_X8R8G8B8;
    b->rgb = sv.srgb ? byteTables().srgb : nullptr;
    return true;
}

// Up to 8 pixels of a row of the water blur, its taps lane by lane in
// waterStage's order: false, with nothing drawn, when a tap's texels are
// not all inside the source (the pixel loop then draws them, with the
// address modes). Answers the samples that passed in `passed`.
QD7_SIMD bool waterBlurGroup8(Output& out, const BlurSource& src, const Tri& t, const GroupRow& r, int64_t k, int32_t y,
                              int32_t x, int32_t n, bool stores, uint32_t* passed) {
    const __m256i active = firstLanes(n);
    __m256 lb, lc, rq;
    groupWeights(t, r, k, &lb, &lc, &rq);
    const __m256 u = attr8(t, r, 4, lb, lc, rq), v = attr8(t, r, 5, lb, lc, rq);
    const float(*kb)[4] = out.cx.water;
    const bool vertical = out.cx.d.ps->waterStage & kWaterBlurVertical;
    const __m256 zero = _mm256_setzero_ps();
    V8 c;
    for (int ch = 0; ch < 4; ++ch) c.v[ch] = zero;
    const uint32_t taps = waterBlurTaps(kb);
    for (uint32_t j = 0; j < taps; ++j) {
        const __m256 o = _mm256_set1_ps(kb[1 + j][0]);
        const __m256 tu = coord8(_mm256_add_ps(u, vertical ? zero : o)), tv = coord8(_mm256_add_ps(v, vertical ? o : zero));
        __m256i iu, iv;
        __m256 fu = zero, fv = zero;
        if (!index8(tu, src.w, src.linear, active, &iu, &fu) || !index8(tv, src.h, src.linear, active, &iv, &fv))
            return false;
        const __m256i at = _mm256_add_epi32(_mm256_mullo_epi32(iv, _mm256_set1_epi32(src.pitch)), _mm256_slli_epi32(iu, 2));
        V8 s;
        if (src.linear) {
            bilinear8(src.bits, uint32_t(src.pitch), at, active, src.rgb, src.x8, fu, fv, &s);
        } else {
            texels8(_mm256_mask_i32gather_epi32(_mm256_setzero_si256(), reinterpret_cast<const int*>(src.bits), at, active, 1),
                    src.rgb, src.x8, &s);
        }
        const __m256 weight = _mm256_set1_ps(kb[12 + j][0]);
        for (int ch = 0; ch < 4; ++ch) c.v[ch] = _mm256_add_ps(c.v[ch], _mm256_mul_ps(weight, s.v[ch]));
    }
    const __m256 z = _mm256_add_ps(interp8(t.z[0], t.z[1] - t.z[0], t.z[2] - t.z[0], lb, lc), _mm256_set1_ps(t.bias));
    *passed = storeGroup8(out, t, y, x, n, c, z, stores, out.srgb);
    return true;
}

// A texture as the haze's lanes read it: one level of 8-bit words, plain
// or a volume, under one filter, wrapped, mirrored or clamped on each axis, byte
// offsets within 32 bits.
struct LaneTex {
    const uint8_t* bits = nullptr;
    int32_t pitch = 0, slice = 0, w = 0, h = 0, d = 1;
    uint32_t addr[3] = {};
    bool linear = false, x8 = false, volume = false;
    const float* rgb = nullptr;   // the sRGB decode's table, or null: as stored
};
bool laneTex(const SamplerView& sv, LaneTex* t) {
    const RTexture* tex = sv.tex;
    if (!tex || (tex->type != D3DRTYPE_TEXTURE && tex->type != D3DRTYPE_VOLUMETEXTURE) || tex->levels != 1 ||
        sv.mag != sv.min)
        return false;
    if (tex->format != D3DFMT_A8R8G8B8 && tex->format != D3DFMT_X8R8G8B8) return false;
    t->volume = tex->type == D3DRTYPE_VOLUMETEXTURE;
    for (uint32_t i = 0; i < (t->volume ? 3u : 2u); ++i) {
        if (sv.addr[i] != WRAP && sv.addr[i] != CLAMP && sv.addr[i] != MIRROR) return false;
        t->addr[i] = sv.addr[i];
    }
    const RLevel& l = tex->level[0];
    const uint64_t size = uint64_t(t->volume ? l.slicePitch : 0) * l.depth + uint64_t(l.pitch) * (l.height + 1);
    if (size >= (uint64_t(1) << 31) || l.width > (1u << 20) || l.height > (1u << 20) || l.depth > (1u << 20)) return false;
    t->bits = l.bits;
    t->pitch = int32_t(l.pitch), t->slice = int32_t(l.slicePitch);
    t->w = int32_t(l.width), t->h = int32_t(l.height), t->d = t->volume ? int32_t(l.depth) : 1;
    t->linear = sv.mag >= 2;
    t->x8 = tex->format == D3DFMT_X8R8G8B8;
    t->rgb = sv.srgb ? byteTables().srgb : nullptr;
    return true;
}

// address() of texel indices held exactly in doubles (below 2^31 in size)
// for the wrap, the mirror and the clamp.
QD7_SIMD inline __m256d address4(__m256d i, int32_t n, uint32_t mode) {
    if (mode == CLAMP) return _mm256_min_pd(_mm256_max_pd(i, _mm256_setzero_pd()), _mm256_set1_pd(double(n - 1)));
    const __m256d size = _mm256_set1_pd(double(mode == MIRROR ? 2 * int64_t(n) : n));
    const __m256d m = _mm256_sub_pd(i, _mm256_mul_pd(_mm256_floor_pd(_mm256_div_pd(i, size)), size));
    if (mode != MIRROR) return m;
    // The way back from n on.
    const __m256d back = _mm256_sub_pd(_mm256_set1_pd(double(2 * int64_t(n) - 1)), m);
    return _mm256_blendv_pd(back, m, _mm256_cmp_pd(m, _mm256_set1_pd(double(n)), _CMP_LT_OQ));
}
QD7_SIMD inline __m256i toIndex8(__m256d lo, __m256d hi) {
    return _mm256_set_m128i(_mm256_cvttpd_epi32(hi), _mm256_cvttpd_epi32(lo));
}
// One axis of a sample as filterLevel takes it: the two addressed indices
// (the first alone for points) and the weight.
QD7_SIMD inline void laneAxis(__m256 c, int32_t n, bool linear, uint32_t mode, __m256i* i0, __m256i* i1, __m256* frac) {
    const __m256d size = _mm256_set1_pd(double(n));
    __m256d lo = _mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(c)), size);
    __m256d hi = _mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(c, 1)), size);
    if (linear) {
        lo = _mm256_sub_pd(lo, _mm256_set1_pd(0.5));
        hi = _mm256_sub_pd(hi, _mm256_set1_pd(0.5));
    }
    const __m256d flo = _mm256_floor_pd(lo), fhi = _mm256_floor_pd(hi);
    *i0 = toIndex8(address4(flo, n, mode), address4(fhi, n, mode));
    if (!linear) return;
    const __m256d one = _mm256_set1_pd(1.0);
    *i1 = toIndex8(address4(_mm256_add_pd(flo, one), n, mode), address4(_mm256_add_pd(fhi, one), n, mode));
    *frac = _mm256_set_m128(_mm256_cvtpd_ps(_mm256_sub_pd(hi, fhi)), _mm256_cvtpd_ps(_mm256_sub_pd(lo, flo)));
}
// Whether every active lane of c lies within [-1024, 1024]: the wrap's
// quotient then stays exact.
QD7_SIMD inline bool nearCoord8(__m256 c, __m256i active) {
    const __m256 in = _mm256_cmp_ps(_mm256_and_ps(c, _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF))),
                                    _mm256_set1_ps(1024.0f), _CMP_LE_OQ);
    return (_mm256_movemask_ps(_mm256_andnot_ps(in, _mm256_castsi256_ps(active))) & 0xFF) == 0;
}
QD7_SIMD inline void laneTexels(const LaneTex& t, __m256i at, __m256i active, V8* out) {
    texels8(_mm256_mask_i32gather_epi32(_mm256_setzero_si256(), reinterpret_cast<const int*>(t.bits), at, active, 1), t.rgb,
            t.x8, out);
}
// One plane (slice k) of a sample at the lanes' addressed indices.
struct LaneAxes {
    __m256i x0, x1, y0, y1;
    __m256 fx, fy;
};
QD7_SIMD inline void lanePlane(const LaneTex& t, const LaneAxes& a, int32_t k, __m256i active, V8* c) {
    const __m256i pitch = _mm256_set1_epi32(t.pitch);
    const __m256i base = _mm256_set1_epi32(k * t.slice);
    if (!t.linear) {
        laneTexels(t, _mm256_add_epi32(base, _mm256_add_epi32(_mm256_mullo_epi32(a.y0, pitch), _mm256_slli_epi32(a.x0, 2))),
                   active, c);
        return;
    }
    const __m256i r0 = _mm256_add_epi32(base, _mm256_mullo_epi32(a.y0, pitch)),
                  r1 = _mm256_add_epi32(base, _mm256_mullo_epi32(a.y1, pitch));
    const __m256i c0 = _mm256_slli_epi32(a.x0, 2), c1 = _mm256_slli_epi32(a.x1, 2);
    V8 b, p, q;
    laneTexels(t, _mm256_add_epi32(r0, c0), active, c);
    laneTexels(t, _mm256_add_epi32(r0, c1), active, &b);
    laneTexels(t, _mm256_add_epi32(r1, c0), active, &p);
    laneTexels(t, _mm256_add_epi32(r1, c1), active, &q);
    lerp8(*c, b, a.fx);
    lerp8(p, q, a.fx);
    lerp8(*c, p, a.fy);
}
// sample() of the lanes at (u, v, w) (w a volume's, one value for all),
// filterLevel's arithmetic; false when a coordinate lies too far out.
QD7_SIMD bool laneSample(const LaneTex& t, __m256 u, __m256 v, float w, __m256i active, V8* out) {
    u = coord8(u), v = coord8(v);
    if (!nearCoord8(u, active) || !nearCoord8(v, active)) return false;
    __m256i x0 = _mm256_setzero_si256(), x1 = x0, y0 = x0, y1 = x0;
    __m256 fx = _mm256_setzero_ps(), fy = _mm256_setzero_ps();
    laneAxis(u, t.w, t.linear, t.addr[0], &x0, &x1, &fx);
    laneAxis(v, t.h, t.linear, t.addr[1], &y0, &y1, &fy);
    int32_t z[2] = {0, 0};
    float fz = 0.0f;
    if (t.volume) {
        w = std::isfinite(w) ? std::clamp(w, -1e6f, 1e6f) : 0.0f;
        if (!(std::fabs(w) <= 1024.0f)) return false;
        if (!t.linear) {
            z[0] = address(int64_t(std::floor(double(w) * t.d)), t.d, t.addr[2]);
        } else {
            const double zz = double(w) * t.d - 0.5, z0 = std::floor(zz);
            z[0] = address(int64_t(z0), t.d, t.addr[2]);
            z[1] = address(int64_t(z0) + 1, t.d, t.addr[2]);
            fz = float(zz - z0);
        }
    }
    const LaneAxes ax{x0, x1, y0, y1, fx, fy};
    lanePlane(t, ax, z[0], active, out);
    if (t.volume && t.linear) {
        V8 b;
        lanePlane(t, ax, z[1], active, &b);
        lerp8(*out, b, _mm256_set1_ps(fz));
    }
    return true;
}

// The haze's textures as its lanes read them; the depth a D24S8 one.
struct HazeLanes {
    LaneTex source, noise, refraction;
    bool hasNoise = false, hasRefraction = false, hasDepth = false;
    const uint8_t* depthBits = nullptr;
    uint32_t depthPitch = 0, depthW = 0, depthH = 0;
};
bool hazeLanes(const Context& cx, HazeLanes* h) {
    if (!simdSpans() || (cx.d.ps->waterStage & 0xFF) != HAZE) return false;
    const RSurface& tg = cx.d.targets[0];
    if (!tg.width || !tg.height || !laneTex(cx.waterTex[WATER_TEX_SOURCE], &h->source)) return false;
    h->hasNoise = cx.waterTex[WATER_TEX_NOISE].tex != nullptr;
    if (h->hasNoise && !laneTex(cx.waterTex[WATER_TEX_NOISE], &h->noise)) return false;
    h->hasRefraction = cx.waterTex[WATER_TEX_REFRACTION].tex != nullptr;
    if (h->hasRefraction && (!laneTex(cx.waterTex[WATER_TEX_REFRACTION], &h->refraction) || h->refraction.volume))
        return false;
    if (h->source.volume) return false;
    if (const RTexture* dt = cx.waterTex[WATER_TEX_DEPTH].tex) {
        const RLevel& l = dt->level[0];
        if (dt->format != D3DFMT_D24S8 || uint64_t(l.pitch) * l.height >= (uint64_t(1) << 31)) return false;
        h->hasDepth = true;
        h->depthBits = l.bits, h->depthPitch = l.pitch, h->depthW = l.width, h->depthH = l.height;
    }
    return true;
}

// Up to 8 pixels of a row of the haze, waterStage's arithmetic lane by
// lane: false, with nothing drawn, when a coordinate lies too far out for
// the lanes. Answers the samples that passed in `passed`.
QD7_SIMD bool hazeGroup8(Output& out, const HazeLanes& hz, const Tri& t, const GroupRow& r, int64_t k, int32_t y,
                         int32_t x, int32_t n, bool stores, uint32_t* passed) {
    const Context& cx = out.cx;
    const float(*kb)[4] = cx.water;
    const __m256i active = firstLanes(n);
    __m256 lb, lc, rq;
    groupWeights(t, r, k, &lb, &lc, &rq);
    const RSurface& tg = cx.d.targets[0];
    const float W = float(tg.width), H = float(tg.height);
    const __m256 xs = _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(x), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
    const __m256 half = _mm256_set1_ps(0.5f), one = _mm256_set1_ps(1.0f), zero = _mm256_setzero_ps();
    const __m256 s0 = _mm256_div_ps(_mm256_add_ps(xs, half), _mm256_set1_ps(W));
    const float s1 = (float(y) + 0.5f) / H;
    __m256 b = one;
    if (hz.hasDepth) {
        // scenePoint: the depth texel under each pixel, then the inverse view-projection.
        alignas(32) int32_t at[8];
        const uint32_t dy = uint32_t(std::min<uint64_t>(uint64_t(y) * hz.depthH / tg.height, hz.depthH - 1));
        for (int32_t j = 0; j < 8; ++j) {
            const uint32_t dx = uint32_t(std::min<uint64_t>(uint64_t(x + (j < n ? j : 0)) * hz.depthW / tg.width, hz.depthW - 1));
            at[j] = int32_t(dy * hz.depthPitch + 4 * dx);
        }
        const __m256i words = _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), reinterpret_cast<const int*>(hz.depthBits),
                                                          _mm256_load_si256(reinterpret_cast<const __m256i*>(at)), active, 1);
        const __m256i depth24 = _mm256_srli_epi32(words, 8);
        const __m256d full = _mm256_set1_pd(double(0xFFFFFF));
        const __m256 d = _mm256_set_m128(_mm256_cvtpd_ps(_mm256_div_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(depth24, 1)), full)),
                                         _mm256_cvtpd_ps(_mm256_div_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(depth24)), full)));
        const __m256 in0 = _mm256_sub_ps(_mm256_div_ps(_mm256_mul_ps(_mm256_set1_ps(2.0f), _mm256_add_ps(xs, half)), _mm256_set1_ps(W)), one);
        const float in1 = 1.0f - 2.0f * (float(y) + 0.5f) / H;
        const float(*c)[4] = kb + 6;
        __m256 q[4];
        for (int j = 0; j < 4; ++j)
            q[j] = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(in0, _mm256_set1_ps(c[16][j])),
                                                             _mm256_set1_ps(in1 * c[17][j])),
                                               _mm256_mul_ps(d, _mm256_set1_ps(c[18][j]))),
                                 _mm256_set1_ps(1.0f * c[19][j]));
        __m256 ok = _mm256_cmp_ps(q[3], zero, _CMP_GT_OQ);
        __m256 Q[3];
        const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF)), inf = _mm256_set1_ps(INFINITY);
        for (int j = 0; j < 3; ++j) {
            Q[j] = _mm256_div_ps(q[j], q[3]);
            ok = _mm256_and_ps(ok, _mm256_cmp_ps(_mm256_and_ps(Q[j], absMask), inf, _CMP_LT_OQ));
        }
        const float* E = kb[6 + 7];
        const __m256 ex = _mm256_sub_ps(Q[0], _mm256_set1_ps(E[0])), ey = _mm256_sub_ps(Q[1], _mm256_set1_ps(E[1])),
                     ez = _mm256_sub_ps(Q[2], _mm256_set1_ps(E[2]));
        const __m256 dist = _mm256_sqrt_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(ex, ex), _mm256_mul_ps(ey, ey)),
                                                         _mm256_mul_ps(ez, ez)));
        const float lo = kb[0][2], fullFrom = kb[0][3], to = kb[1][0], hi = kb[1][1];
        const __m256 alt = Q[1];
        const __m256 inside = _mm256_and_ps(
            _mm256_and_ps(_mm256_cmp_ps(dist, _mm256_set1_ps(kb[0][0]), _CMP_GE_OQ), _mm256_cmp_ps(dist, _mm256_set1_ps(kb[0][1]), _CMP_LE_OQ)),
            _mm256_and_ps(_mm256_cmp_ps(alt, _mm256_set1_ps(lo), _CMP_GE_OQ), _mm256_cmp_ps(alt, _mm256_set1_ps(hi), _CMP_LE_OQ)));
        const __m256 rise = fullFrom > lo ? _mm256_div_ps(_mm256_sub_ps(alt, _mm256_set1_ps(lo)), _mm256_set1_ps(fullFrom - lo)) : one;
        const __m256 fall = hi > to ? _mm256_div_ps(_mm256_sub_ps(_mm256_set1_ps(hi), alt), _mm256_set1_ps(hi - to)) : one;
        const __m256 below = _mm256_cmp_ps(alt, _mm256_set1_ps(fullFrom), _CMP_LT_OQ);
        const __m256 above = _mm256_andnot_ps(below, _mm256_cmp_ps(alt, _mm256_set1_ps(to), _CMP_GT_OQ));
        __m256 band = _mm256_blendv_ps(one, rise, below);
        band = _mm256_blendv_ps(band, fall, above);
        b = _mm256_and_ps(band, _mm256_and_ps(ok, inside));
    }
    __m256 o0 = zero, o1 = zero;
    if (hz.hasNoise) {
        V8 m;
        const __m256 scale = _mm256_set1_ps(kb[2][3]);
        if (!laneSample(hz.noise, _mm256_add_ps(_mm256_mul_ps(s0, scale), _mm256_set1_ps(kb[2][0])),
                        _mm256_set1_ps(s1 * kb[2][3] + kb[2][1]), kb[2][2], active, &m))
            return false;
        const __m256 two = _mm256_set1_ps(2.0f), bias = _mm256_set1_ps(kb[3][0]);
        o0 = _mm256_add_ps(_mm256_sub_ps(_mm256_mul_ps(two, m.v[0]), one), bias);
        o1 = _mm256_add_ps(_mm256_sub_ps(_mm256_mul_ps(two, m.v[1]), one), bias);
    }
    __m256 strength = _mm256_set1_ps(kb[4][0]);
    if (hz.hasRefraction) {
        V8 m;
        if (!laneSample(hz.refraction, s0, _mm256_set1_ps(s1), 0.0f, active, &m)) return false;
        strength = _mm256_mul_ps(strength, _mm256_sub_ps(one, m.v[0]));
    }
    __m256 kbo = _mm256_mul_ps(strength, b);
    kbo = _mm256_and_ps(kbo, _mm256_cmp_ps(_mm256_and_ps(kbo, _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF))),
                                           _mm256_set1_ps(INFINITY), _CMP_LT_OQ));
    const __m256 u = attr8(t, r, 4, lb, lc, rq), v = attr8(t, r, 5, lb, lc, rq);
    V8 c;
    if (!laneSample(hz.source, _mm256_add_ps(u, _mm256_mul_ps(kbo, o0)), _mm256_add_ps(v, _mm256_mul_ps(kbo, o1)), 0.0f,
                    active, &c))
        return false;
    c.v[3] = one;
    const __m256 z = _mm256_add_ps(interp8(t.z[0], t.z[1] - t.z[0], t.z[2] - t.z[0], lb, lc), _mm256_set1_ps(t.bias));
    *passed = storeGroup8(out, t, y, x, n, c, z, stores, out.srgb);
    return true;
}


// The caustics 8 pixels at a time: the pattern as the surface's textures
// are read (stillLaneTex), the depth by texel of any format.
struct CausticsLanes {
    LaneTex pattern;
    bool hasPattern = false;
};
bool stillLaneTex(const SamplerView& sv, LaneTex* t);
bool causticsLanes(const Context& cx, CausticsLanes* c) {
    if (!simdSpans() || (cx.d.ps->waterStage & 0xFF) != CAUSTICS) return false;
    const RSurface& tg = cx.d.targets[0];
    if (!tg.width || !tg.height || !cx.waterTex[WATER_TEX_DEPTH].tex) return false;
    c->hasPattern = cx.waterTex[WATER_TEX_PATTERN].tex != nullptr;
    return !c->hasPattern || stillLaneTex(cx.waterTex[WATER_TEX_PATTERN], &c->pattern);
}

QD7_SIMD inline __m256 clampUnit8(__m256 v);

// Up to 8 pixels of a row of the caustics, waterStage's arithmetic lane by
// lane; each pixel it keeps goes through the output (the caustics add).
// False, with nothing drawn, when a coordinate lies too far out.
QD7_SIMD bool causticsGroup8(Output& out, const CausticsLanes& cl, const Tri& t, const GroupRow& r, int64_t k, int32_t y,
                             int32_t x, int32_t n, uint32_t* passed) {
    const Context& cx = out.cx;
    const float(*kb)[4] = cx.water;
    const __m256i active = firstLanes(n);
    __m256 lb, lc, rq;
    groupWeights(t, r, k, &lb, &lc, &rq);
    const RSurface& tg = cx.d.targets[0];
    const float W = float(tg.width), H = float(tg.height);
    const __m256 xs = _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(x), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
    const __m256 half = _mm256_set1_ps(0.5f), one = _mm256_set1_ps(1.0f), zero = _mm256_setzero_ps();
    // scenePoint: the depth texel under each pixel, then the inverse view-projection.
    const RTexture* dt = cx.waterTex[WATER_TEX_DEPTH].tex;
    const RLevel& l = dt->level[0];
    alignas(32) float depth[8] = {};
    alignas(32) int32_t have[8] = {};
    const uint32_t dy = uint32_t(std::min<uint64_t>(uint64_t(y) * l.height / tg.height, l.height - 1));
    for (int32_t j = 0; j < n; ++j) {
        const uint32_t dx = uint32_t(std::min<uint64_t>(uint64_t(x + j) * l.width / tg.width, l.width - 1));
        have[j] = depthTexel(dt, dx, dy, cx.d.ps->depthPacked, &depth[j]) ? -1 : 0;
    }
    const __m256 d = _mm256_load_ps(depth);
    const __m256 in0 = _mm256_sub_ps(_mm256_div_ps(_mm256_mul_ps(_mm256_set1_ps(2.0f), _mm256_add_ps(xs, half)), _mm256_set1_ps(W)), one);
    const float in1 = 1.0f - 2.0f * (float(y) + 0.5f) / H;
    const float(*c)[4] = kb + 8;
    __m256 q[4];
    for (int j = 0; j < 4; ++j)
        q[j] = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(in0, _mm256_set1_ps(c[16][j])), _mm256_set1_ps(in1 * c[17][j])),
                                           _mm256_mul_ps(d, _mm256_set1_ps(c[18][j]))),
                             _mm256_set1_ps(1.0f * c[19][j]));
    __m256 ok = _mm256_and_ps(_mm256_castsi256_ps(_mm256_load_si256(reinterpret_cast<const __m256i*>(have))),
                              _mm256_cmp_ps(q[3], zero, _CMP_GT_OQ));
    __m256 Q[3];
    const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF)), inf = _mm256_set1_ps(INFINITY);
    for (int j = 0; j < 3; ++j) {
        Q[j] = _mm256_div_ps(q[j], q[3]);
        ok = _mm256_and_ps(ok, _mm256_cmp_ps(_mm256_and_ps(Q[j], absMask), inf, _CMP_LT_OQ));
    }
    // Lanes without a point compute on zeros; they are dropped below.
    __m256 e[3];
    for (int j = 0; j < 3; ++j) e[j] = _mm256_and_ps(_mm256_sub_ps(Q[j], _mm256_set1_ps(kb[1][j])), ok);
    const __m256 h = _mm256_xor_ps(e[1], _mm256_set1_ps(-0.0f));
    const __m256 in = clampUnit8(_mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(kb[3][0]), h), _mm256_set1_ps(kb[3][1])));
    const __m256 outside = clampUnit8(_mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(kb[3][2]), h), _mm256_set1_ps(kb[3][3])));
    const __m256 len = _mm256_sqrt_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(e[0], e[0]), _mm256_mul_ps(e[1], e[1])),
                                                    _mm256_mul_ps(e[2], e[2])));
    const __m256 rr = clampUnit8(_mm256_sub_ps(one, _mm256_mul_ps(len, _mm256_set1_ps(kb[1][3]))));
    __m256 uv[2];
    for (int i = 0; i < 2; ++i) {
        const float* row = kb[5 + i];
        uv[i] = _mm256_mul_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(e[0], _mm256_set1_ps(row[0])),
                                                          _mm256_mul_ps(e[1], _mm256_set1_ps(row[1]))),
                                            _mm256_mul_ps(e[2], _mm256_set1_ps(row[2]))),
                              _mm256_set1_ps(kb[2][0]));
    }
    __m256 w = _mm256_mul_ps(_mm256_mul_ps(in, outside), rr);
    w = _mm256_and_ps(w, _mm256_cmp_ps(_mm256_and_ps(w, absMask), inf, _CMP_LT_OQ));
    const __m256 keep = _mm256_and_ps(ok, _mm256_cmp_ps(w, zero, _CMP_GT_OQ));
    const int bits = _mm256_movemask_ps(keep) & ((1 << n) - 1);
    *passed = 0;
    // Only the pixels kept read the pattern (far points lie far out on it).
    if (!bits) return true;
    V8 p{};
    if (cl.hasPattern &&
        !laneSample(cl.pattern, uv[0], uv[1], 0.0f, _mm256_and_si256(active, _mm256_castps_si256(keep)), &p))
        return false;
    alignas(32) float lane[4][8], z8[8];
    for (int ch = 0; ch < 4; ++ch) _mm256_store_ps(lane[ch], _mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(kb[0][ch]), ch < 3 ? p.v[ch] : one), w));
    _mm256_store_ps(z8, _mm256_add_ps(interp8(t.z[0], t.z[1] - t.z[0], t.z[2] - t.z[0], lb, lc), _mm256_set1_ps(t.bias)));
    (void)rq;
    for (int32_t j = 0; j < n; ++j) {
        if (!(bits >> j & 1)) continue;
        const F4 colour{{lane[0][j], lane[1][j], lane[2][j], lane[3][j]}};
        out.sh.dropped = false;
        if (out.pixel(x + j, y, z8[j], t.ccw, [&] { return colour; })) ++*passed;
    }
    return true;
}

// A texture as the surface's lanes read it at no gradient (waterSample):
// sample()'s level (the maximum level's) and its magnification filter.
bool stillLaneTex(const SamplerView& sv, LaneTex* t) {
    const RTexture* tex = sv.tex;
    if (!tex || tex->type != D3DRTYPE_TEXTURE) return false;
    if (tex->levels != 1 || sv.mag != sv.min) {
        float lod = -100.0f + sv.bias;
        if (!std::isfinite(lod)) lod = 0;
        if (!(lod <= 0.0f)) return false;
    }
    if (tex->format != D3DFMT_A8R8G8B8 && tex->format != D3DFMT_X8R8G8B8) return false;
    for (uint32_t i = 0; i < 2; ++i) {
        if (sv.addr[i] != WRAP && sv.addr[i] != CLAMP && sv.addr[i] != MIRROR) return false;
        t->addr[i] = sv.addr[i];
    }
    const RLevel& l = tex->level[sv.maxLevel];
    if (uint64_t(l.pitch) * (l.height + 1) >= (uint64_t(1) << 31) || l.width > (1u << 20) || l.height > (1u << 20))
        return false;
    t->bits = l.bits;
    t->pitch = int32_t(l.pitch), t->slice = 0;
    t->w = int32_t(l.width), t->h = int32_t(l.height), t->d = 1;
    t->linear = sv.mag >= 2;
    t->x8 = tex->format == D3DFMT_X8R8G8B8;
    t->volume = false;
    t->rgb = sv.srgb ? byteTables().srgb : nullptr;
    return true;
}

// The water surface's textures as its lanes read them; the reflection a
// plain image (a cube's directions stay with the pixel loop).
struct SurfaceLanes {
    LaneTex refraction, reflection, detail[2], ripple;
    bool hasRefraction = false, hasReflection = false, hasDetail[2] = {}, hasRipple = false, hasDepth = false;
};
bool surfaceLanes(const Context& cx, SurfaceLanes* s) {
    if (!simdSpans() || (cx.d.ps->waterStage & 0xFF) != WATER_SURFACE) return false;
    const RSurface& tg = cx.d.targets[0];
    if (!tg.width || !tg.height) return false;
    auto take = [&](uint32_t which, LaneTex* t, bool* has) {
        *has = cx.waterTex[which].tex != nullptr;
        return !*has || stillLaneTex(cx.waterTex[which], t);
    };
    if (!take(WATER_TEX_REFRACTION, &s->refraction, &s->hasRefraction) ||
        !take(WATER_TEX_REFLECTION, &s->reflection, &s->hasReflection) ||
        !take(WATER_TEX_DETAIL, &s->detail[0], &s->hasDetail[0]) ||
        !take(WATER_TEX_DETAIL2, &s->detail[1], &s->hasDetail[1]) || !take(WATER_TEX_RIPPLE, &s->ripple, &s->hasRipple))
        return false;
    s->hasDepth = cx.waterTex[WATER_TEX_DEPTH].tex != nullptr;
    return true;
}

// Attribute i (past the row's shared ones) of the lanes: (a0 + d1 lb + d2 lc) / q.
QD7_SIMD inline __m256 farAttr8(const Tri& t, int i, __m256 lb, __m256 lc, __m256 rq) {
    return _mm256_mul_ps(interp8(t.a[0][i], t.a[1][i] - t.a[0][i], t.a[2][i] - t.a[0][i], lb, lc), rq);
}
// std::clamp(v, 0, 1) of the lanes: NaN and -0 kept as it keeps them.
QD7_SIMD inline __m256 clampUnit8(__m256 v) {
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    v = _mm256_blendv_ps(v, zero, _mm256_cmp_ps(v, zero, _CMP_LT_OQ));
    return _mm256_blendv_ps(v, one, _mm256_cmp_ps(one, v, _CMP_LT_OQ));
}
// The lanes' values where finite, else 0.
QD7_SIMD inline __m256 finite8(__m256 v) {
    return _mm256_and_ps(v, _mm256_cmp_ps(_mm256_and_ps(v, _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF))),
                                          _mm256_set1_ps(INFINITY), _CMP_LT_OQ));
}
// normalise3 of the lanes: (0, 1, 0) where the length is 0 or not finite.
QD7_SIMD inline void normalise8(__m256* v) {
    const __m256 len = _mm256_sqrt_ps(
        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(v[0], v[0]), _mm256_mul_ps(v[1], v[1])), _mm256_mul_ps(v[2], v[2])));
    const __m256 ok = _mm256_and_ps(_mm256_cmp_ps(len, _mm256_setzero_ps(), _CMP_GT_OQ),
                                    _mm256_cmp_ps(len, _mm256_set1_ps(INFINITY), _CMP_LT_OQ));
    const __m256 flat[3] = {_mm256_setzero_ps(), _mm256_set1_ps(1.0f), _mm256_setzero_ps()};
    for (int i = 0; i < 3; ++i) v[i] = _mm256_blendv_ps(flat[i], _mm256_div_ps(v[i], len), ok);
}

// Up to 8 pixels of a row of the water surface, waterStage's arithmetic
// lane by lane (the Fresnel power and the scene depth's texels each lane's
// own scalar call): false, with nothing drawn, when a coordinate lies too
// far out for the lanes. Answers the samples that passed in `passed`.
QD7_SIMD bool surfaceGroup8(Output& out, const SurfaceLanes& sl, const Tri& t, const GroupRow& r, int64_t k, int32_t y,
                            int32_t x, int32_t n, bool stores, uint32_t* passed) {
    const Context& cx = out.cx;
    const PixelProgram& ps = *cx.d.ps;
    const float(*kb)[4] = cx.water;
    const __m256i active = firstLanes(n);
    __m256 lb, lc, rq;
    groupWeights(t, r, k, &lb, &lc, &rq);
    const RSurface& tg = cx.d.targets[0];
    const float W = float(tg.width), H = float(tg.height);
    const __m256 xs = _mm256_cvtepi32_ps(_mm256_add_epi32(_mm256_set1_epi32(x), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7)));
    const __m256 half = _mm256_set1_ps(0.5f), one = _mm256_set1_ps(1.0f), two = _mm256_set1_ps(2.0f);
    const __m256 s0 = _mm256_div_ps(_mm256_add_ps(xs, half), _mm256_set1_ps(W));
    const __m256 s1 = _mm256_set1_ps((float(y) + 0.5f) / H);
    const __m256 P[3] = {farAttr8(t, 8, lb, lc, rq), farAttr8(t, 9, lb, lc, rq), farAttr8(t, 10, lb, lc, rq)};
    __m256 nm[3] = {farAttr8(t, 12, lb, lc, rq), farAttr8(t, 13, lb, lc, rq), farAttr8(t, 14, lb, lc, rq)};
    normalise8(nm);
    for (uint32_t m = 0; m < 2; ++m) {
        if (!sl.hasDetail[m]) continue;
        const float* d = kb[m];
        const __m256 scale = _mm256_set1_ps(d[3]);
        V8 a;
        if (!laneSample(sl.detail[m], _mm256_add_ps(_mm256_mul_ps(P[0], scale), _mm256_set1_ps(d[0])),
                        _mm256_add_ps(_mm256_mul_ps(P[2], scale), _mm256_set1_ps(d[1])), 0.0f, active, &a))
            return false;
        const __m256 height = _mm256_set1_ps(d[2]);
        nm[0] = _mm256_add_ps(nm[0], _mm256_mul_ps(height, _mm256_sub_ps(_mm256_mul_ps(two, a.v[0]), one)));
        nm[2] = _mm256_add_ps(nm[2], _mm256_mul_ps(height, _mm256_sub_ps(_mm256_mul_ps(two, a.v[1]), one)));
    }
    if (sl.hasRipple) {
        __m256 rp[4];
        for (int j = 0; j < 4; ++j)
            rp[j] = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(P[0], _mm256_set1_ps(kb[29][j])),
                                                              _mm256_mul_ps(P[1], _mm256_set1_ps(kb[30][j]))),
                                                _mm256_mul_ps(P[2], _mm256_set1_ps(kb[31][j]))),
                                  _mm256_set1_ps(kb[32][j]));
        const __m256 ahead = _mm256_cmp_ps(rp[3], _mm256_setzero_ps(), _CMP_GT_OQ);
        const __m256i seen = _mm256_and_si256(active, _mm256_castps_si256(ahead));
        if (_mm256_movemask_ps(_mm256_castsi256_ps(seen))) {
            const __m256 w2 = _mm256_mul_ps(two, rp[3]);
            V8 b;
            if (!laneSample(sl.ripple, _mm256_add_ps(half, _mm256_div_ps(rp[0], w2)),
                            _mm256_sub_ps(half, _mm256_div_ps(rp[1], w2)), 0.0f, seen, &b))
                return false;
            const __m256 on = _mm256_castsi256_ps(seen);
            nm[0] = _mm256_blendv_ps(nm[0], _mm256_add_ps(nm[0], _mm256_sub_ps(_mm256_mul_ps(two, b.v[0]), one)), on);
            nm[2] = _mm256_blendv_ps(nm[2], _mm256_add_ps(nm[2], _mm256_sub_ps(_mm256_mul_ps(two, b.v[1]), one)), on);
        }
    }
    normalise8(nm);
    const float* E = kb[8 + 7];
    __m256 v[3] = {_mm256_sub_ps(_mm256_set1_ps(E[0]), P[0]), _mm256_sub_ps(_mm256_set1_ps(E[1]), P[1]),
                   _mm256_sub_ps(_mm256_set1_ps(E[2]), P[2])};
    const __m256 dist = _mm256_sqrt_ps(
        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(v[0], v[0]), _mm256_mul_ps(v[1], v[1])), _mm256_mul_ps(v[2], v[2])));
    normalise8(v);
    const __m256 nv = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(nm[0], v[0]), _mm256_mul_ps(nm[1], v[1])),
                                    _mm256_mul_ps(nm[2], v[2]));
    // The power each lane's own: the lanes have no pow of the same bits.
    alignas(32) float base[8], power[8];
    _mm256_store_ps(base, _mm256_sub_ps(one, _mm256_and_ps(nv, _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF)))));
    for (int32_t j = 0; j < 8; ++j) power[j] = j < n ? std::pow(base[j], kb[4][3]) : 0.0f;
    const __m256 f = clampUnit8(finite8(
        _mm256_add_ps(_mm256_set1_ps(kb[5][1]), _mm256_mul_ps(_mm256_set1_ps(kb[5][0]), _mm256_load_ps(power)))));
    V8 refr, refl;
    for (int ch = 0; ch < 4; ++ch) refr.v[ch] = refl.v[ch] = _mm256_setzero_ps();
    if (sl.hasRefraction) {
        const __m256 o = _mm256_set1_ps(kb[2][1]);
        if (!laneSample(sl.refraction, _mm256_add_ps(s0, _mm256_mul_ps(o, nm[0])), _mm256_add_ps(s1, _mm256_mul_ps(o, nm[2])),
                        0.0f, active, &refr))
            return false;
    }
    if (sl.hasReflection) {
        const __m256 o = _mm256_set1_ps(kb[2][0]);
        // Upside down, as the pixel loop reads it.
        const __m256 v = _mm256_sub_ps(one, _mm256_add_ps(s1, _mm256_mul_ps(o, nm[2])));
        if (!laneSample(sl.reflection, _mm256_add_ps(s0, _mm256_mul_ps(o, nm[0])), v, 0.0f, active, &refl))
            return false;
    }
    __m256 through = dist;
    if (sl.hasDepth) {
        // scenePoint: each lane's depth texel, then the inverse view-projection.
        const RTexture* dt = cx.waterTex[WATER_TEX_DEPTH].tex;
        const RLevel& l = dt->level[0];
        const uint32_t dy = uint32_t(std::min<uint64_t>(uint64_t(y) * l.height / tg.height, l.height - 1));
        alignas(32) float depth[8];
        alignas(32) int32_t have[8];
        for (int32_t j = 0; j < 8; ++j) {
            const uint32_t dx = uint32_t(std::min<uint64_t>(uint64_t(x + (j < n ? j : 0)) * l.width / tg.width, l.width - 1));
            have[j] = depthTexel(dt, dx, dy, ps.depthPacked, &depth[j]) ? -1 : 0;
            if (!have[j]) depth[j] = 0.0f;
        }
        const __m256 d = _mm256_load_ps(depth);
        const __m256 in0 =
            _mm256_sub_ps(_mm256_div_ps(_mm256_mul_ps(two, _mm256_add_ps(xs, half)), _mm256_set1_ps(W)), one);
        const float in1 = 1.0f - 2.0f * (float(y) + 0.5f) / H;
        const float(*c)[4] = kb + 8;
        __m256 q[4];
        for (int j = 0; j < 4; ++j)
            q[j] = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(in0, _mm256_set1_ps(c[16][j])),
                                                             _mm256_set1_ps(in1 * c[17][j])),
                                               _mm256_mul_ps(d, _mm256_set1_ps(c[18][j]))),
                                 _mm256_set1_ps(1.0f * c[19][j]));
        __m256 ok = _mm256_and_ps(_mm256_cmp_ps(q[3], _mm256_setzero_ps(), _CMP_GT_OQ),
                                  _mm256_castsi256_ps(_mm256_load_si256(reinterpret_cast<const __m256i*>(have))));
        __m256 e[3];
        const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF)), inf = _mm256_set1_ps(INFINITY);
        for (int j = 0; j < 3; ++j) {
            const __m256 Q = _mm256_div_ps(q[j], q[3]);
            ok = _mm256_and_ps(ok, _mm256_cmp_ps(_mm256_and_ps(Q, absMask), inf, _CMP_LT_OQ));
            e[j] = _mm256_sub_ps(Q, P[j]);
        }
        const __m256 span = _mm256_sqrt_ps(
            _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(e[0], e[0]), _mm256_mul_ps(e[1], e[1])), _mm256_mul_ps(e[2], e[2])));
        through = _mm256_blendv_ps(_mm256_set1_ps(3.0e38f), span, ok);
    }
    const __m256 g = finite8(_mm256_mul_ps(
        clampUnit8(_mm256_mul_ps(_mm256_sub_ps(through, _mm256_set1_ps(kb[7][0])), _mm256_set1_ps(kb[7][1]))),
        _mm256_set1_ps(kb[6][3])));
    V8 c;
    for (int i = 0; i < 3; ++i) {
        const __m256 fogColour = _mm256_set1_ps(kb[6][i]);
        const __m256 tinted = _mm256_mul_ps(refl.v[i], _mm256_set1_ps(kb[4][i]));
        if (sl.hasDepth) {
            const __m256 seen = _mm256_add_ps(refr.v[i], _mm256_mul_ps(_mm256_sub_ps(fogColour, refr.v[i]), g));
            c.v[i] = _mm256_add_ps(seen, _mm256_mul_ps(_mm256_sub_ps(tinted, seen), f));
        } else {
            const __m256 mixed = _mm256_add_ps(refr.v[i], _mm256_mul_ps(_mm256_sub_ps(tinted, refr.v[i]), f));
            c.v[i] = _mm256_add_ps(mixed, _mm256_mul_ps(_mm256_sub_ps(fogColour, mixed), g));
        }
    }
    c.v[3] = one;
    const __m256 z = _mm256_add_ps(interp8(t.z[0], t.z[1] - t.z[0], t.z[2] - t.z[0], lb, lc), _mm256_set1_ps(t.bias));
    *passed = storeGroup8(out, t, y, x, n, c, z, stores, out.srgb);
    return true;
}
// Shader::cloudLit of the lanes' world points (x, y, z), step for step.
QD7_SIMD inline __m256 finiteLanes8(__m256 v) {
    return _mm256_cmp_ps(_mm256_and_ps(v, _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF))), _mm256_set1_ps(INFINITY),
                         _CMP_LT_OQ);
}
QD7_SIMD inline __m256 dot8(const float* k, __m256 x, __m256 y, __m256 z) {
    return _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(x, _mm256_set1_ps(k[0])), _mm256_mul_ps(y, _mm256_set1_ps(k[1]))),
                         _mm256_mul_ps(z, _mm256_set1_ps(k[2])));
}
QD7_SIMD inline void cloudLit8(const float (*k)[4], __m256 px, __m256 py, __m256 pz, V8& c) {
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    const float r0 = k[1][0], r1 = k[1][1];
    const __m256 a = dot8(k[0], px, py, pz);
    __m256 t = r0 == r1 ? _mm256_and_ps(_mm256_cmp_ps(a, _mm256_set1_ps(r0), _CMP_GE_OQ), one)
                        : _mm256_div_ps(_mm256_sub_ps(a, _mm256_set1_ps(r1)), _mm256_set1_ps(r0 - r1));
    // std::clamp(t, 0, 1) where finite, else 0.
    __m256 held = _mm256_blendv_ps(t, one, _mm256_cmp_ps(one, t, _CMP_LT_OQ));
    held = _mm256_blendv_ps(held, zero, _mm256_cmp_ps(t, zero, _CMP_LT_OQ));
    t = _mm256_and_ps(held, finiteLanes8(t));
    const __m256 vx = _mm256_sub_ps(px, _mm256_set1_ps(k[7][0])), vy = _mm256_sub_ps(py, _mm256_set1_ps(k[7][1])),
                 vz = _mm256_sub_ps(pz, _mm256_set1_ps(k[7][2]));
    const __m256 l = _mm256_sqrt_ps(
        _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(vx, vx), _mm256_mul_ps(vy, vy)), _mm256_mul_ps(vz, vz)));
    const __m256 q = _mm256_div_ps(dot8(k[0], vx, vy, vz), l);
    const __m256 x = _mm256_and_ps(finite8(q), _mm256_cmp_ps(l, zero, _CMP_GT_OQ));
    for (int i = 0; i < 3; ++i) {
        const __m256 sky = _mm256_add_ps(_mm256_set1_ps(k[3][i]), _mm256_mul_ps(_mm256_set1_ps(k[2][i] - k[3][i]), t));
        const __m256 sun = _mm256_add_ps(
            _mm256_set1_ps(k[6][i]),
            _mm256_mul_ps(x, _mm256_add_ps(_mm256_set1_ps(k[5][i]), _mm256_mul_ps(x, _mm256_set1_ps(k[4][i])))));
        c.v[i] = _mm256_mul_ps(c.v[i], _mm256_add_ps(sky, sun));
    }
    c.v[3] = _mm256_mul_ps(c.v[3], _mm256_add_ps(_mm256_set1_ps(k[3][3]), _mm256_mul_ps(_mm256_set1_ps(k[2][3] - k[3][3]), t)));
}

// The lookup row and the colour transform, channel by channel.
QD7_SIMD inline void lookupAndScale8(const GroupPlan& g, V8& c) {
    if (!g.lookup.empty()) {
        const __m256i last = _mm256_set1_epi32(g.lookupLast);
        for (int i = 0; i < 3; ++i) {
            const __m256 e = _mm256_floor_ps(
                _mm256_add_ps(_mm256_mul_ps(unit8(c.v[i]), _mm256_set1_ps(g.lookupScale)), _mm256_set1_ps(0.5f)));
            const __m256i tx = _mm256_min_epi32(_mm256_cvttps_epi32(e), last);
            c.v[i] = _mm256_i32gather_ps(g.lookup.data() + i, _mm256_slli_epi32(tx, 2), 4);
        }
    }
    if (g.scale)
        for (int i = 0; i < 4; ++i)
            c.v[i] = _mm256_add_ps(_mm256_mul_ps(c.v[i], _mm256_set1_ps(g.sc[i])), _mm256_set1_ps(g.off[i]));
}

// The table of a byTable plan: each byte value through the groups' own
// steps in every channel at once, so the table gives their bytes.
QD7_SIMD void fillByteTable(GroupPlan& g) {
    static constexpr int kByteOf[4] = {2, 1, 0, 3};   // red, green, blue, alpha in the word
    for (int b = 0; b < 256; b += 8) {
        alignas(32) int32_t words[8];
        for (int j = 0; j < 8; ++j) words[j] = int32_t(uint32_t(b + j) * 0x01010101u);
        V8 c;
        texels8(_mm256_load_si256(reinterpret_cast<const __m256i*>(words)), g.texColourOf, g.x8, &c);
        lookupAndScale8(g, c);
        for (int ch = 0; ch < 4; ++ch) {
            alignas(32) int32_t q[8];
            _mm256_store_si256(reinterpret_cast<__m256i*>(q), quant8x8(c.v[ch]));
            for (int j = 0; j < 8; ++j) g.table[kByteOf[ch]][b + j] = uint8_t(q[j]);
        }
    }
}

// Up to 8 pixels of a row (n from x on) in float, as the pixel loop draws
// them: false, with nothing drawn, when their texels are not all inside
// the texture. Answers the samples that passed in `passed`.
QD7_SIMD bool floatGroup8(Context& cx, Output& out, const Tri& t, const GroupRow& r, int64_t k, int32_t y, int32_t x,
                          int32_t n, uint32_t* passed) {
    const GroupPlan& g = cx.groups;
    const __m256i active = firstLanes(n);
    __m256i a0, a1, b0, b1;
    lanes64(r.w0 + k * r.s0, r.s0, &a0, &a1);
    lanes64(r.w2 + k * r.s2, r.s2, &b0, &b1);
    // w[1] (edge b->c) weighs a, w[2] (c->a) weighs b, w[0] (a->b) weighs c.
    const __m256 lb = weight8(b0, b1, r.inv), lc = weight8(a0, a1, r.inv);
    const __m256 rq = r.affine ? _mm256_set1_ps(r.rq)
                               : _mm256_div_ps(_mm256_set1_ps(1.0f), interp8(t.q[0], t.q[1] - t.q[0], t.q[2] - t.q[0], lb, lc));
    V8 c;
    if (g.base == BASE_TEXTURE || g.base == BASE_TEXTURE_COLOR) {
        __m256i iu, iv;
        __m256 fu = _mm256_setzero_ps(), fv = _mm256_setzero_ps();
        if (!index8(coord8(attr8(t, r, 4, lb, lc, rq)), g.tw, g.linear, active, &iu, &fu) ||
            !index8(coord8(attr8(t, r, 5, lb, lc, rq)), g.th, g.linear, active, &iv, &fv))
            return false;
        const __m256i at = _mm256_add_epi32(_mm256_mullo_epi32(iv, _mm256_set1_epi32(int32_t(g.pitch))), _mm256_slli_epi32(iu, 2));
        if (g.linear) {
            bilinear8(g.bits, g.pitch, at, active, g.texColourOf, g.x8, fu, fv, &c);
        } else {
            const __m256i w =
                _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), reinterpret_cast<const int*>(g.bits), at, active, 1);
            if (g.byTable) {
                alignas(32) uint32_t texel[8], word[8];
                _mm256_store_si256(reinterpret_cast<__m256i*>(texel), w);
                const uint32_t opaque = g.tx8 ? 0xFF000000u : 0u;
                for (int j = 0; j < 8; ++j) {
                    const uint32_t t = texel[j];
                    word[j] = (uint32_t(g.table[0][t & 255]) | uint32_t(g.table[1][t >> 8 & 255]) << 8 |
                               uint32_t(g.table[2][t >> 16 & 255]) << 16 | uint32_t(g.table[3][t >> 24]) << 24) |
                              opaque;
                }
                const RSurface& rt = cx.d.targets[0];
                storeFirst(rt.bits + size_t(y) * rt.pitch + size_t(x) * 4,
                           _mm256_load_si256(reinterpret_cast<const __m256i*>(word)), n);
                *passed = uint32_t(n);
                return true;
            }
            texels8(w, g.texColourOf, g.x8, &c);
        }
        if (g.texColour)
            for (int i = 0; i < 4; ++i) c.v[i] = _mm256_mul_ps(c.v[i], attr8(t, r, i, lb, lc, rq));
    } else if (g.base == BASE_CONST_COLOR) {
        for (int i = 0; i < 4; ++i) c.v[i] = _mm256_set1_ps(g.psConst[i]);
    } else {
        for (int i = 0; i < 4; ++i) c.v[i] = attr8(t, r, i, lb, lc, rq);
    }
    if (g.cloud) {
        // The world point (attributes 8-10), as the pixel loop interpolates it.
        __m256 P[3];
        for (int i = 0; i < 3; ++i)
            P[i] = _mm256_mul_ps(interp8(t.a[0][8 + i], t.a[1][8 + i] - t.a[0][8 + i], t.a[2][8 + i] - t.a[0][8 + i], lb, lc), rq);
        cloudLit8(cx.cloudLight, P[0], P[1], P[2], c);
    }
    lookupAndScale8(g, c);
    if (g.mode) {
        const __m256 lum = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(_mm256_set1_ps(0.299f), c.v[0]),
                                                       _mm256_mul_ps(_mm256_set1_ps(0.587f), c.v[1])),
                                         _mm256_mul_ps(_mm256_set1_ps(0.114f), c.v[2]));
        for (int i = 0; i < 3; ++i)
            c.v[i] = _mm256_add_ps(lum, _mm256_mul_ps(_mm256_sub_ps(c.v[i], lum), _mm256_set1_ps(g.sat)));
    }
    // The tests in the pixel loop's order: alpha, then depth and stencil.
    __m256i pass = active;
    if (g.alphaTest && g.depth4) {
        alignas(32) int32_t alpha[8], lane[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(alpha), quant8x8(c.v[3]));
        for (int32_t j = 0; j < 8; ++j) lane[j] = j < n && cmpPass(g.alphaFunc, uint32_t(alpha[j]), g.alphaRef) ? -1 : 0;
        pass = _mm256_load_si256(reinterpret_cast<const __m256i*>(lane));
    }
    if (g.depth4) {
        pass = depth8(out, t, x, y, _mm256_add_ps(interp8(t.z[0], t.z[1] - t.z[0], t.z[2] - t.z[0], lb, lc), _mm256_set1_ps(t.bias)),
                      n, pass);
    } else if (g.alphaTest || g.depth) {
        alignas(32) int32_t alpha[8], lane[8];
        alignas(32) float z[8];
        _mm256_store_si256(reinterpret_cast<__m256i*>(alpha), quant8x8(c.v[3]));
        _mm256_store_ps(z, _mm256_add_ps(interp8(t.z[0], t.z[1] - t.z[0], t.z[2] - t.z[0], lb, lc), _mm256_set1_ps(t.bias)));
        for (int32_t j = 0; j < 8; ++j) {
            bool ok = j < n;
            if (ok && g.alphaTest) ok = cmpPass(g.alphaFunc, uint32_t(alpha[j]), g.alphaRef);
            if (ok && g.depth) ok = out.depthStencil(x + j, y, z[j], t.ccw);
            lane[j] = ok ? -1 : 0;
        }
        pass = _mm256_load_si256(reinterpret_cast<const __m256i*>(lane));
    }
    const int bits = _mm256_movemask_ps(_mm256_castsi256_ps(pass));
    *passed = uint32_t(__builtin_popcount(unsigned(bits)));
    if (!bits) return true;
    for (int i = 0; i < 4; ++i) c.v[i] = unit8(c.v[i]);
    const RSurface& rt = cx.d.targets[0];
    auto* px = reinterpret_cast<int*>(rt.bits + size_t(y) * rt.pitch + size_t(x) * 4);
    // Lanes that failed keep their words; the row is this worker's alone.
    const __m256i old = _mm256_maskload_epi32(px, active);
    if (g.blendOn) {
        V8 d;
        // As readTarget unpacks: a byte over 255.
        const __m256i bytes = _mm256_set1_epi32(255);
        const __m256 full = _mm256_set1_ps(255.0f);
        d.v[0] = _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(old, 16), bytes)), full);
        d.v[1] = _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(old, 8), bytes)), full);
        d.v[2] = _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_and_si256(old, bytes)), full);
        d.v[3] = g.tx8 ? _mm256_set1_ps(1.0f) : _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(old, 24)), full);
        V8 o;
        for (int ch = 0; ch < 4; ++ch) {
            uint32_t fs = ch < 3 ? g.src : g.srcA, fd = ch < 3 ? g.dst : g.dstA;
            const uint32_t oper = ch < 3 ? g.op : g.opA;
            if (fs == 12) fs = 5, fd = 6;   // both source alpha
            else if (fs == 13) fs = 6, fd = 5;
            if (oper == 4 || oper == 5) {
                o.v[ch] = blendOp8(oper, c.v[ch], d.v[ch]);
                continue;
            }
            o.v[ch] = blendOp8(oper, _mm256_mul_ps(c.v[ch], factor8(fs, ch, c, d, g.k, ch == 3)),
                               _mm256_mul_ps(d.v[ch], factor8(fd, ch, c, d, g.k, ch == 3)));
        }
        c = o;
    }
    static constexpr int kShift[4] = {16, 8, 0, 24};
    __m256i word = old;
    for (int ch = 0; ch < 4; ++ch) {
        if (!(g.mask >> ch & 1)) continue;
        const __m256i keep = _mm256_set1_epi32(int32_t(~(0xFFu << kShift[ch])));
        word = _mm256_or_si256(_mm256_and_si256(word, keep), _mm256_slli_epi32(quant8x8(c.v[ch]), kShift[ch]));
    }
    if (g.tx8) word = _mm256_or_si256(word, _mm256_set1_epi32(int32_t(0xFF000000u)));
    storeFirst(reinterpret_cast<uint8_t*>(px), _mm256_blendv_epi8(old, word, pass), n);
    return true;
}

// A texel-aligned copy: an affine triangle whose texel centres land on
// pixel centres one to one, with no colour, blend or filtering to apply,
// is the texture's words themselves. Answers the texel offset from pixels.
bool alignedCopy(const Context& cx, const Tri& t, const Planes6& pl, int32_t* ox, int32_t* oy) {
    const RDraw& d = cx.d;
    if (d.ps->cloudLight || d.ps->second == SECOND_BLEND || d.ps->captureStage || d.ps->depthToAlpha >= 0) return false;
    if (d.rs[27] || t.q[0] != t.q[1] || t.q[0] != t.q[2] || cx.modelTint) return false;
    if (d.ps->base == BASE_TEXTURE_COLOR) {
        if (t.q[0] != 1.0f) return false;
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 4; ++i)
                if (t.a[k][i] != 1.0f) return false;
    }
    const RLevel& l = cx.tex0.tex->level[cx.tex0.maxLevel];
    const double spanX = double(t.maxX - t.minX), spanY = double(t.maxY - t.minY);
    // The texture coordinates' planes from (minX, minY): along a row and down.
    for (int k = 0; k < 2; ++k) {
        const double size = k ? l.height : l.width;
        const double along = (k ? pl.dy[4 + k] : pl.dx[4 + k]) * size, across = (k ? pl.dx[4 + k] : pl.dy[4 + k]) * size;
        const double at = pl.at[4 + k] * size - 0.5 - (k ? t.minY : t.minX);
        const double off = std::nearbyint(at);
        const double err = std::fabs(at - off) + std::fabs(along - 1.0) * (k ? spanY : spanX) +
                           std::fabs(across) * (k ? spanX : spanY);
        if (!(err < 1e-3)) return false;
        const double lo = (k ? t.minY : t.minX) + off, hi = (k ? t.maxY : t.maxX) + off;
        if (lo < 0 || hi >= size) return false;
        (k ? *oy : *ox) = int32_t(off);
    }
    return true;
}

// The depth-to-alpha pass with nothing between its colour and the target:
// no tests, no blend, target 0 alone, an 8-bit one. Its spans are written
// straight (depthToAlphaSpan), each pixel's alpha as pixel() would make it.
bool depthToAlphaSpans(const Context& cx, const Output& out) {
    const RDraw& d = cx.d;
    if (d.ps->depthToAlpha < 0 || out.alphaTest || out.discards || out.shadeFirst || out.clipDepth || out.blendOn ||
        out.zOn || out.stencilOn)
        return false;
    const RSurface& t = d.targets[0];
    if (!t.bits || (t.format != D3DFMT_A8R8G8B8 && t.format != D3DFMT_X8R8G8B8)) return false;
    for (uint32_t i = 1; i < kMaxRenderTargets; ++i)
        if (d.targets[i].bits && (d.ps->outputs >> i & 1) && (out.masks[i] & 0xF)) return false;
    return true;
}

// Pixels xs .. xe of row y: alpha the depth under each (1 with no depth to
// read), red, green and blue kept.
void depthToAlphaSpan(const Context& cx, const Output& out, int32_t y, int32_t xs, int32_t xe) {
    const RSurface& t = cx.d.targets[0];
    if (!(cx.d.ps->outputs & 1) || !(out.masks[0] & 0x8) || y < 0 || uint32_t(y) >= t.height) return;
    xs = std::max(xs, 0);
    xe = std::min<int32_t>(xe, int32_t(t.width) - 1);
    if (xs > xe) return;
    uint8_t* row = t.bits + size_t(y) * t.pitch;
    const auto put = [&](int32_t x, uint32_t a) {
        uint8_t* p = row + size_t(x) * 4;
        std::memcpy(p + 3, &a, 1);   // the word's top byte: little-endian ARGB
    };
    const RTexture* dt = cx.depthToAlphaView.tex;
    const RLevel* l = dt && dt->levels ? &dt->level[0] : nullptr;
    if (!l || !l->width || !l->height || !l->bits || !t.width || !t.height || t.format == D3DFMT_X8R8G8B8) {
        // Nothing to read gives depth 1; an X8 target's alpha reads 255 whatever is written.
        for (int32_t x = xs; x <= xe; ++x) put(x, 0xFF);
        return;
    }
    const uint32_t dy = uint32_t(std::min<uint64_t>(uint64_t(y) * l->height / t.height, l->height - 1));
    const uint8_t* src = l->bits + size_t(dy) * l->pitch;
    const bool same = l->width == t.width;
    const auto column = [&](int32_t x) {
        return same ? uint32_t(x) : uint32_t(std::min<uint64_t>(uint64_t(x) * l->width / t.width, l->width - 1));
    };
    const auto byteOf = [](float v) { return quant8(unit(v)); };
    if (dt->format == D3DFMT_D24S8) {
        for (int32_t x = xs; x <= xe; ++x)
            put(x, byteOf(float(double(rd32(src + 4 * size_t(column(x))) >> 8) / double(0xFFFFFF))));
    } else if (dt->format == D3DFMT_D16) {
        for (int32_t x = xs; x <= xe; ++x) put(x, byteOf(float(rd16(src + 2 * size_t(column(x)))) / 65535.0f));
    } else if (cx.d.ps->depthPacked && (dt->format == D3DFMT_A8R8G8B8 || dt->format == D3DFMT_X8R8G8B8)) {
        for (int32_t x = xs; x <= xe; ++x)
            put(x, byteOf(float(double(rd32(src + 4 * size_t(column(x))) & 0xFFFFFF) / double(0xFFFFFF))));
    } else if (dt->format == D3DFMT_R32F) {
        for (int32_t x = xs; x <= xe; ++x) {
            float v;
            std::memcpy(&v, src + 4 * size_t(column(x)), 4);
            put(x, byteOf(v));
        }
    } else {
        for (int32_t x = xs; x <= xe; ++x) {
            float v = 1.0f;
            if (!depthTexel(dt, column(x), dy, cx.d.ps->depthPacked, &v)) v = 1.0f;
            put(x, byteOf(v));
        }
    }
}

// Whether an edge function along a span stays exact in the doubles of its lanes.
bool exactLanes(int64_t v, int64_t step, int64_t count) {
    constexpr int64_t kLimit = int64_t(1) << 50;
    return v > -kLimit && v < kLimit && v + step * count > -kLimit && v + step * count < kLimit;
}

// The filter stages eight pixels at a time where texture 0 is read straight
// from memory (Context::FilterTex with lanes): the grade, the taps, the
// glow's extraction and blur, the depth of field's passes, the shafts' blur,
// the occlusion, the lens, the image plane's picture and the trails. Lane for lane Shader::filter's arithmetic, so the
// same bytes; the pixel loop keeps every other stage and option.
// The test view's composite reads its four fragments' D24S8 words in place
// (missing ones read 0): lanes when each is such a texture, or none, of
// byte offsets that fit 32 bits and not a target of the pass.
bool yuvCompositeLanes(const Context& cx) {
    for (const SamplerView& v : cx.yuvTex) {
        const RTexture* dt = v.tex;
        if (!dt) continue;
        const RLevel& l = dt->level[0];
        if (!l.width || !l.height) continue;
        if (dt->format == D3DFMT_D16) return false;
        if (dt->format != D3DFMT_D24S8) continue;
        if (uint64_t(l.pitch) * l.height >= (1ull << 31)) return false;
        for (uint32_t i = 0; i < kMaxRenderTargets; ++i)
            if (cx.d.targets[i].bits == l.bits) return false;
        if (cx.d.depth.bits == l.bits) return false;
    }
    return true;
}

bool filterLanes(const Context& cx) {
    const PixelProgram& ps = *cx.d.ps;
    const Context::FilterTex& t = cx.filterTex;
    if (!simdSpans() || !ps.filterStage) return false;
    if (ps.shadowCaster || (ps.receives && (ps.shadowReceive & kShadowToMask))) return false;
    if ((ps.filterStage & 0xFF) == FILTER_YUV_COMPOSITE) return yuvCompositeLanes(cx);
    if (!t.on || !t.lanes || t.w <= 0 || t.h <= 0) return false;
    // A pass reading what it writes sees its own pixels one at a time.
    for (uint32_t i = 0; i < kMaxRenderTargets; ++i)
        if (cx.d.targets[i].bits == t.bits) return false;
    const uint32_t o = ps.filterStage;
    switch (o & 0xFF) {
    // Float taps keep their own lanes, eight taps at a time (floatTaps).
    case FILTER_TAPS: return !t.r32;
    case FILTER_COLOR_MATRIX:
    case FILTER_DOF_PREPARE:
    case FILTER_DOF_COMPOSITE: return true;
    case FILTER_BLOOM: return !(o & kBloomCombine);
    case FILTER_GODRAYS: return (o & kRaysBlur) != 0;
    case FILTER_SSAO: return (o & kAoKinds) == kAoOcclusion && t.r32 && !t.linear;
    case FILTER_FISH_EYE:
    case FILTER_FEEDBACK: return true;
    case FILTER_IMAGE_PLANE: return !(o & kImageCube);
    default: return false;
    }
}

// Texture 0 of a filter stage at eight places, as Shader::tex0At reads it:
// the coordinates clamped, point or bilinear over clamped texels, an 8-bit
// texel through its channel table, a float one as (r, 1, 1, 1).
QD7_SIMD inline void filterTexels8(const Context::FilterTex& t, __m256i at, V8* c) {
    const __m256 one = _mm256_set1_ps(1.0f);
    if (t.r32) {
        c->v[0] = _mm256_i32gather_ps(reinterpret_cast<const float*>(t.bits), at, 1);
        c->v[1] = c->v[2] = c->v[3] = one;
        return;
    }
    const __m256i w = _mm256_i32gather_epi32(reinterpret_cast<const int*>(t.bits), at, 1);
    for (int ch = 0; ch < 3; ++ch) c->v[ch] = channelLanes(w, 16 - 8 * ch, t.rgb, !t.srgb);
    c->v[3] = t.x8 ? one : _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(w, 24)), _mm256_set1_ps(1.0f / 255.0f));
}
// Texel words as filterTexels8 reads them, from the words themselves.
QD7_SIMD inline void filterWords8(const Context::FilterTex& t, __m256i w, V8* c) {
    const __m256 one = _mm256_set1_ps(1.0f);
    if (t.r32) {
        c->v[0] = _mm256_castsi256_ps(w);
        c->v[1] = c->v[2] = c->v[3] = one;
        return;
    }
    for (int ch = 0; ch < 3; ++ch) c->v[ch] = channelLanes(w, 16 - 8 * ch, t.rgb, !t.srgb);
    c->v[3] = t.x8 ? one : _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_srli_epi32(w, 24)), _mm256_set1_ps(1.0f / 255.0f));
}
// The lanes' texel columns i as offsets from lane 0's, when every lane
// reads one row j, the offsets (and, with `pair`, the next column's) stay
// inside a window of 16 texels and the window inside the row: the window
// then stands for the gathers. False otherwise.
struct Window8 {
    int32_t first = 0, row = 0;
    __m256i offset;
};
QD7_SIMD inline bool window8(const Context::FilterTex& t, __m256i i, __m256i j, bool pair, Window8* w) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i i0 = _mm256_permutevar8x32_epi32(i, zero), j0 = _mm256_permutevar8x32_epi32(j, zero);
    const __m256i o = _mm256_sub_epi32(i, i0);
    const __m256i most = _mm256_set1_epi32(pair ? 14 : 15);
    const __m256i bad = _mm256_or_si256(_mm256_or_si256(_mm256_cmpgt_epi32(zero, o), _mm256_cmpgt_epi32(o, most)),
                                        _mm256_xor_si256(_mm256_cmpeq_epi32(j, j0), _mm256_set1_epi32(-1)));
    if (!_mm256_testz_si256(bad, bad)) return false;
    w->first = _mm256_cvtsi256_si32(i0);
    if (w->first < 0 || w->first + 16 > t.w) return false;
    w->row = _mm256_cvtsi256_si32(j0);
    w->offset = o;
    return true;
}
// The words at the window's offsets (plus `shift`) in row `row`.
QD7_SIMD inline __m256i windowWords8(const Context::FilterTex& t, const Window8& w, int32_t row, int32_t shift) {
    const uint8_t* p = t.bits + size_t(row) * t.pitch + size_t(w.first) * 4;
    const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    const __m256i o = _mm256_add_epi32(w.offset, _mm256_set1_epi32(shift));
    const __m256i seven = _mm256_set1_epi32(7);
    const __m256i a = _mm256_permutevar8x32_epi32(lo, o), b = _mm256_permutevar8x32_epi32(hi, _mm256_and_si256(o, seven));
    return _mm256_blendv_epi8(a, b, _mm256_cmpgt_epi32(o, seven));
}

// Texel (i, j) of each lane, clamped indices, as filterTexels8 reads it.
QD7_SIMD inline void texelsAt8(const Context::FilterTex& t, __m256i i, __m256i j, V8* c) {
    Window8 w;
    if (window8(t, i, j, false, &w)) {
        filterWords8(t, windowWords8(t, w, w.row, 0), c);
        return;
    }
    filterTexels8(t, _mm256_add_epi32(_mm256_mullo_epi32(j, _mm256_set1_epi32(int32_t(t.pitch))), _mm256_slli_epi32(i, 2)), c);
}

QD7_SIMD void filterTex8(const Context::FilterTex& t, __m256 u, __m256 v, V8* out) {
    u = coordLanes(u), v = coordLanes(v);
    const __m256i pitch = _mm256_set1_epi32(int32_t(t.pitch));
    if (!t.linear) {
        const __m256i i = pointAxis(u, t.w), j = pointAxis(v, t.h);
        Window8 w;
        if (window8(t, i, j, false, &w)) {
            filterWords8(t, windowWords8(t, w, w.row, 0), out);
            return;
        }
        filterTexels8(t, _mm256_add_epi32(_mm256_mullo_epi32(j, pitch), _mm256_slli_epi32(i, 2)), out);
        return;
    }
    __m256 fx, fy;
    __m256i x0, x1, y0, y1;
    bilinearAxis(u, t.w, &fx, &x0, &x1);
    bilinearAxis(v, t.h, &fy, &y0, &y1);
    V8 b, p, q;
    if (!t.r32) {
        // Taps on texel centres along an axis: a weight of exactly 0 gives
        // back its first texel exactly (8-bit channels are finite and not
        // below +0, and so are their lerps), so that axis's second texels
        // are left unread. Any other weight takes the whole bilinear, and so
        // do float texels (NaN, infinities and -0 are changed by a lerp).
        const __m256 zero = _mm256_setzero_ps();
        const int onX = _mm256_movemask_ps(_mm256_cmp_ps(fx, zero, _CMP_EQ_OQ));
        const int onY = _mm256_movemask_ps(_mm256_cmp_ps(fy, zero, _CMP_EQ_OQ));
        if (onY == 0xFF || onX == 0xFF) {
            texelsAt8(t, x0, y0, out);
            if (onX != 0xFF) {
                texelsAt8(t, x1, y0, &p);
                lerp8(*out, p, fx);
            } else if (onY != 0xFF) {
                texelsAt8(t, x0, y1, &b);
                lerp8(*out, b, fy);
            }
            return;
        }
    }
    // Two columns side by side (no edge between them) in one pair of rows.
    Window8 w;
    const __m256i next = _mm256_add_epi32(x0, _mm256_set1_epi32(1));
    const __m256i rows = _mm256_sub_epi32(y1, _mm256_permutevar8x32_epi32(y1, _mm256_setzero_si256()));
    if (_mm256_testz_si256(_mm256_xor_si256(x1, next), _mm256_xor_si256(x1, next)) && _mm256_testz_si256(rows, rows) &&
        window8(t, x0, y0, true, &w)) {
        const int32_t r1 = _mm256_cvtsi256_si32(y1);
        filterWords8(t, windowWords8(t, w, w.row, 0), out);
        filterWords8(t, windowWords8(t, w, r1, 0), &b);
        filterWords8(t, windowWords8(t, w, w.row, 1), &p);
        filterWords8(t, windowWords8(t, w, r1, 1), &q);
        lerp8(*out, p, fx);
        lerp8(b, q, fx);
        lerp8(*out, b, fy);
        return;
    }
    x0 = _mm256_slli_epi32(x0, 2), x1 = _mm256_slli_epi32(x1, 2);
    y0 = _mm256_mullo_epi32(y0, pitch), y1 = _mm256_mullo_epi32(y1, pitch);
    filterTexels8(t, _mm256_add_epi32(y0, x0), out);
    filterTexels8(t, _mm256_add_epi32(y1, x0), &b);
    filterTexels8(t, _mm256_add_epi32(y0, x1), &p);
    filterTexels8(t, _mm256_add_epi32(y1, x1), &q);
    lerp8(*out, p, fx);
    lerp8(b, q, fx);
    lerp8(*out, b, fy);
}

// std::max(v, 0.0f) and std::clamp(v, lo, hi) of the lanes, NaN kept as the library keeps it.
QD7_SIMD inline __m256 maxZero8(__m256 v) {
    return _mm256_blendv_ps(v, _mm256_setzero_ps(), _mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_LT_OQ));
}
QD7_SIMD inline __m256 clampKeep8(__m256 v, __m256 lo, __m256 hi) {
    const __m256 r = _mm256_blendv_ps(v, hi, _mm256_cmp_ps(hi, v, _CMP_LT_OQ));
    return _mm256_blendv_ps(r, lo, _mm256_cmp_ps(v, lo, _CMP_LT_OQ));
}
QD7_SIMD inline __m256 finiteMask8(__m256 v) {
    return _mm256_cmp_ps(_mm256_and_ps(v, _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF))), _mm256_set1_ps(INFINITY),
                         _CMP_LT_OQ);
}

// A float depth's texels at clamped (i, j), and whether (i, j) lies inside.
struct AoTexels8 {
    const float* bits;
    __m256i pitch, lastI, lastJ;
};
QD7_SIMD inline __m256 aoTexel8(const AoTexels8& d, __m256i i, __m256i j) {
    const __m256i zero = _mm256_setzero_si256();
    i = _mm256_min_epi32(_mm256_max_epi32(i, zero), d.lastI);
    j = _mm256_min_epi32(_mm256_max_epi32(j, zero), d.lastJ);
    return _mm256_i32gather_ps(d.bits, _mm256_add_epi32(_mm256_mullo_epi32(j, d.pitch), _mm256_slli_epi32(i, 2)), 1);
}
QD7_SIMD inline __m256 aoInside8(const AoTexels8& d, __m256i i, __m256i j) {
    const __m256i zero = _mm256_setzero_si256();
    const __m256i below = _mm256_or_si256(_mm256_cmpgt_epi32(zero, i), _mm256_cmpgt_epi32(zero, j));
    const __m256i past = _mm256_or_si256(_mm256_cmpgt_epi32(i, d.lastI), _mm256_cmpgt_epi32(j, d.lastJ));
    return _mm256_castsi256_ps(_mm256_xor_si256(_mm256_or_si256(below, past), _mm256_set1_epi32(-1)));
}
// The depth's slope at (ti, tj) along (di, dj), one-sided beside the sky or the edge.
QD7_SIMD inline __m256 aoSlope8(const AoTexels8& d, __m256i ti, __m256i tj, __m256 l, int di, int dj) {
    const __m256 far = _mm256_set1_ps(3.4e38f);
    const __m256i ai = _mm256_sub_epi32(ti, _mm256_set1_epi32(di)), aj = _mm256_sub_epi32(tj, _mm256_set1_epi32(dj));
    const __m256i bi = _mm256_add_epi32(ti, _mm256_set1_epi32(di)), bj = _mm256_add_epi32(tj, _mm256_set1_epi32(dj));
    const __m256 a = aoTexel8(d, ai, aj), b = aoTexel8(d, bi, bj);
    const __m256 na = _mm256_and_ps(_mm256_cmp_ps(a, far, _CMP_LT_OQ), aoInside8(d, ai, aj));
    const __m256 nb = _mm256_and_ps(_mm256_cmp_ps(b, far, _CMP_LT_OQ), aoInside8(d, bi, bj));
    __m256 s = _mm256_and_ps(_mm256_sub_ps(l, a), na);
    s = _mm256_blendv_ps(s, _mm256_sub_ps(b, l), nb);
    return _mm256_blendv_ps(s, _mm256_mul_ps(_mm256_sub_ps(b, a), _mm256_set1_ps(0.5f)), _mm256_and_ps(na, nb));
}

// The occlusion pass (kAoOcclusion) of eight pixels from a float depth read
// by point, as Shader::aoGather: false, with nothing made, when a lane's
// texel index or the block's clamps would not stay small integers.
QD7_SIMD bool aoOcclusion8(const Context& cx, __m256 tu, __m256 tv, __m256i active, __m256* out) {
    const Context::FilterTex& t = cx.filterTex;
    const float(*k)[4] = cx.filter;
    constexpr float kFar = 3.4e38f, kBound = 1073741824.0f;
    const float W = float(t.w), H = float(t.h);
    uint32_t count;
    std::memcpy(&count, &k[41][0], 4);
    count = std::min(count, kAoMostOccluders);
    for (int c = 0; c < 4; ++c)
        if (!std::isfinite(k[44][c]) || std::fabs(k[44][c]) * std::max(W, H) >= kBound) return false;
    for (uint32_t i = 0; i < count; ++i)
        if (!std::isfinite(k[i][0]) || !std::isfinite(k[i][2])) return false;
    const __m256 fu = _mm256_mul_ps(tu, _mm256_set1_ps(W)), fv = _mm256_mul_ps(tv, _mm256_set1_ps(H));
    const __m256 bound = _mm256_set1_ps(kBound), abs = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    const __m256 small = _mm256_and_ps(_mm256_cmp_ps(_mm256_and_ps(fu, abs), bound, _CMP_LT_OQ),
                                       _mm256_cmp_ps(_mm256_and_ps(fv, abs), bound, _CMP_LT_OQ));
    if ((_mm256_movemask_ps(_mm256_andnot_ps(small, _mm256_castsi256_ps(active))) & 0xFF) != 0) return false;
    const __m256i ti = _mm256_cvttps_epi32(_mm256_floor_ps(fu)), tj = _mm256_cvttps_epi32(_mm256_floor_ps(fv));
    const AoTexels8 d{reinterpret_cast<const float*>(t.bits), _mm256_set1_epi32(int32_t(t.pitch)),
                      _mm256_set1_epi32(t.w - 1), _mm256_set1_epi32(t.h - 1)};
    const __m256 far = _mm256_set1_ps(kFar), zf = _mm256_setzero_ps();
    const __m256 l = aoTexel8(d, ti, tj);
    const __m256 near = _mm256_and_ps(_mm256_cmp_ps(l, far, _CMP_LT_OQ), finiteMask8(l));
    const __m256 gx = aoSlope8(d, ti, tj, l, 1, 0), gy = aoSlope8(d, ti, tj, l, 0, 1);
    const float rd = k[39][0];
    const __m256 reach = _mm256_div_ps(_mm256_set1_ps(rd), _mm256_and_ps(_mm256_mul_ps(_mm256_set1_ps(k[33][2]), l), abs));
    const __m256 most = _mm256_set1_ps(std::fabs(k[40][1]));
    __m256 R = _mm256_blendv_ps(reach, most, _mm256_cmp_ps(most, reach, _CMP_LT_OQ));   // std::min
    R = _mm256_and_ps(R, _mm256_andnot_ps(_mm256_cmp_ps(R, zf, _CMP_LT_OQ), finiteMask8(R)));
    const __m256 lo0 = _mm256_set1_ps(k[44][0]), hi0 = _mm256_set1_ps(k[44][2]);
    const __m256 lo1 = _mm256_set1_ps(k[44][1]), hi1 = _mm256_set1_ps(k[44][3]);
    const __m256 rdv = _mm256_set1_ps(rd), fall = _mm256_set1_ps(k[39][1]), gain = _mm256_set1_ps(k[39][2]);
    const __m256 one = _mm256_set1_ps(1.0f);
    __m256 sum = zf;
    for (uint32_t i = 0; i < count; ++i) {
        const __m256 ox = _mm256_mul_ps(_mm256_set1_ps(k[i][0]), R), oy = _mm256_mul_ps(_mm256_set1_ps(k[i][2]), R);
        const __m256 qu = clampKeep8(_mm256_add_ps(tu, _mm256_div_ps(ox, _mm256_set1_ps(W))), lo0, hi0);
        const __m256 qv = clampKeep8(_mm256_add_ps(tv, _mm256_div_ps(oy, _mm256_set1_ps(H))), lo1, hi1);
        const __m256i qi = _mm256_cvttps_epi32(_mm256_floor_ps(_mm256_mul_ps(qu, _mm256_set1_ps(W))));
        const __m256i qj = _mm256_cvttps_epi32(_mm256_floor_ps(_mm256_mul_ps(qv, _mm256_set1_ps(H))));
        const __m256 p = _mm256_add_ps(_mm256_add_ps(l, _mm256_mul_ps(gx, _mm256_cvtepi32_ps(_mm256_sub_epi32(qi, ti)))),
                                       _mm256_mul_ps(gy, _mm256_cvtepi32_ps(_mm256_sub_epi32(qj, tj))));
        const __m256 hh = _mm256_div_ps(_mm256_sub_ps(p, aoTexel8(d, qi, qj)), rdv);
        __m256 a = clampKeep8(_mm256_mul_ps(hh, gain), zf, one);
        __m256 fade = _mm256_sub_ps(one, _mm256_mul_ps(_mm256_sub_ps(hh, one), fall));
        fade = _mm256_and_ps(fade, _mm256_cmp_ps(zf, fade, _CMP_LT_OQ));   // std::max(0, f)
        a = _mm256_blendv_ps(a, _mm256_mul_ps(a, fade), _mm256_cmp_ps(hh, one, _CMP_GT_OQ));
        const __m256 take = _mm256_and_ps(_mm256_cmp_ps(hh, zf, _CMP_GT_OQ), finiteMask8(a));
        sum = _mm256_blendv_ps(sum, _mm256_add_ps(sum, a), take);
    }
    const __m256 v = _mm256_mul_ps(sum, _mm256_set1_ps(k[39][3]));
    *out = _mm256_and_ps(_mm256_and_ps(clampKeep8(v, zf, one), finiteMask8(v)), near);
    return true;
}

// Whether a blended group of a filter stage goes straight to target 0
// (blendGroup8): an 8-bit target read and written as stored, no alpha
// test, no other target, a depth test (if any) on a 4-byte word.
bool blendStores(const Output& out) {
    const Context& cx = out.cx;
    const RSurface& rt = cx.d.targets[0];
    const PixelProgram& ps = *cx.d.ps;
    if (!out.blendOn || out.alphaTest || out.discards || out.shadeFirst || out.srgb || ps.depth24) return false;
    if (!rt.bits || (rt.format != D3DFMT_A8R8G8B8 && rt.format != D3DFMT_X8R8G8B8) || !(ps.outputs & 1)) return false;
    for (uint32_t i = 1; i < kMaxRenderTargets; ++i)
        if (cx.d.targets[i].bits && (ps.outputs >> i & 1) && (out.masks[i] & 0xF)) return false;
    return !(out.zOn || out.stencilOn) || cx.d.depth.format != D3DFMT_D16;
}

// Up to 8 pixels of a row blended over target 0 as Output::pixel blends
// them (blendStores allows it): the colour clamped, the stored bytes read,
// blend()'s arithmetic lane for lane, the bytes written through the mask.
QD7_SIMD uint32_t blendGroup8(Output& out, const Tri& t, int32_t y, int32_t x, int32_t n, const V8& c, __m256 z) {
    const RSurface& rt = out.cx.d.targets[0];
    if (uint32_t(x) + uint32_t(n) > rt.width || uint32_t(y) >= rt.height) return storeGroup8(out, t, y, x, n, c, z, false);
    const __m256i active = firstLanes(n);
    const __m256i pass = depth8(out, t, x, y, z, n, active);
    const int bits = _mm256_movemask_ps(_mm256_castsi256_ps(pass));
    // With no channel to write the target is left as it is, X8's alpha too.
    if (!bits || !(out.masks[0] & 0xF)) return uint32_t(__builtin_popcount(unsigned(bits)));
    auto* px = reinterpret_cast<int*>(rt.bits + size_t(y) * rt.pitch + size_t(x) * 4);
    const __m256i old = _mm256_maskload_epi32(px, active);
    static constexpr int kShift[4] = {16, 8, 0, 24};
    const bool x8 = rt.format == D3DFMT_X8R8G8B8;
    const __m256 full = _mm256_set1_ps(255.0f);
    V8 s, d;
    for (int ch = 0; ch < 4; ++ch) {
        s.v[ch] = unit8(c.v[ch]);
        const __m256i b = _mm256_and_si256(_mm256_srli_epi32(old, kShift[ch]), _mm256_set1_epi32(255));
        d.v[ch] = _mm256_div_ps(_mm256_cvtepi32_ps(b), full);
    }
    if (x8) d.v[3] = _mm256_set1_ps(1.0f);
    const uint32_t* rs = out.rs;
    const F4 k = unpackArgb(rs[193]);
    const uint32_t src = rs[19], dst = rs[20], op = rs[171];
    const uint32_t srcA = rs[206] ? rs[207] : src, dstA = rs[206] ? rs[208] : dst, opA = rs[206] ? rs[209] : op;
    __m256i word = old;
    for (int ch = 0; ch < 4; ++ch) {
        uint32_t fs = ch < 3 ? src : srcA, fd = ch < 3 ? dst : dstA;
        const uint32_t oper = ch < 3 ? op : opA;
        if (fs == 12) fs = 5, fd = 6;   // both source alpha
        else if (fs == 13) fs = 6, fd = 5;
        const __m256 o = oper == 4 || oper == 5
                             ? blendOp8(oper, s.v[ch], d.v[ch])
                             : blendOp8(oper, _mm256_mul_ps(s.v[ch], factor8(fs, ch, s, d, k.v, ch == 3)),
                                        _mm256_mul_ps(d.v[ch], factor8(fd, ch, s, d, k.v, ch == 3)));
        if (!(out.masks[0] >> ch & 1)) continue;
        const __m256i keep = _mm256_set1_epi32(int32_t(~(0xFFu << kShift[ch])));
        word = _mm256_or_si256(_mm256_and_si256(word, keep), _mm256_slli_epi32(quant8x8(o), kShift[ch]));
    }
    if (x8) word = _mm256_or_si256(word, _mm256_set1_epi32(int32_t(0xFF000000u)));
    storeFirst(reinterpret_cast<uint8_t*>(px), _mm256_blendv_epi8(old, word, pass), n);
    return uint32_t(__builtin_popcount(unsigned(bits)));
}

// The depth of field's blur amount under up to 8 pixels of row y from x,
// as Shader::filter makes it: the depth texel of Shader::sceneDepthUnder
// (the column's quotient stepped instead of divided), 0 where none is read.
QD7_SIMD __m256 dofAmount8(const Context& cx, int32_t y, int32_t x, int32_t n, __m256i active) {
    const float(*k)[4] = cx.filter;
    const PixelProgram& ps = *cx.d.ps;
    const RSurface& rt = cx.d.targets[0];
    const RTexture* dt = cx.maskDepth.tex;
    if (!rt.width || !rt.height || !dt) return _mm256_setzero_ps();
    const RLevel& l = dt->level[0];
    const uint32_t dy = uint32_t(std::min<uint64_t>(uint64_t(y) * l.height / rt.height, l.height - 1));
    alignas(32) int32_t column[8] = {};
    uint64_t q = uint64_t(x) * l.width / rt.width, rem = uint64_t(x) * l.width % rt.width;
    for (int32_t i = 0; i < n; ++i) {
        column[i] = int32_t(std::min<uint64_t>(q, l.width - 1));
        for (rem += l.width; rem >= rt.width; rem -= rt.width) ++q;
    }
    const uint8_t* row = l.bits + size_t(dy) * l.pitch;
    const __m256i dx = _mm256_load_si256(reinterpret_cast<const __m256i*>(column));
    const bool words = dt->format == D3DFMT_A8R8G8B8 || dt->format == D3DFMT_X8R8G8B8 || dt->format == D3DFMT_D24S8;
    __m256 d;
    if ((words || dt->format == D3DFMT_R32F) && l.width < (1u << 29)) {
        const __m256i w = _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), reinterpret_cast<const int*>(row),
                                                      _mm256_slli_epi32(dx, 2), active, 1);
        if (dt->format == D3DFMT_R32F) {
            d = _mm256_castsi256_ps(w);
        } else if (dt->format == D3DFMT_D24S8 || ps.depthPacked) {
            // float(double(24 bits) / double(0xFFFFFF)), in doubles as depthTexel.
            const __m256i v = dt->format == D3DFMT_D24S8 ? _mm256_srli_epi32(w, 8)
                                                         : _mm256_and_si256(w, _mm256_set1_epi32(0xFFFFFF));
            const __m256d full = _mm256_set1_pd(double(0xFFFFFF));
            d = _mm256_set_m128(_mm256_cvtpd_ps(_mm256_div_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(v, 1)), full)),
                                _mm256_cvtpd_ps(_mm256_div_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(v)), full)));
        } else {
            const __m256i b = _mm256_and_si256(_mm256_srli_epi32(w, 16), _mm256_set1_epi32(255));
            d = _mm256_div_ps(_mm256_cvtepi32_ps(b), _mm256_set1_ps(255.0f));
        }
    } else {
        alignas(32) float depth[8] = {};
        alignas(32) int32_t have[8] = {};
        for (int32_t i = 0; i < n; ++i)
            have[i] = depthTexel(dt, uint32_t(column[i]), dy, ps.depthPacked, &depth[i]) ? -1 : 0;
        d = _mm256_and_ps(_mm256_load_ps(depth), _mm256_load_ps(reinterpret_cast<const float*>(have)));
        // A lane without its texel has amount 0 whatever its depth.
        active = _mm256_and_si256(active, _mm256_load_si256(reinterpret_cast<const __m256i*>(have)));
    }
    const __m256 zf = _mm256_set1_ps(k[9][3]);
    const __m256 a = _mm256_mul_ps(_mm256_sub_ps(zf, d), _mm256_set1_ps(k[11][3]));
    const __m256 f = _mm256_mul_ps(_mm256_sub_ps(d, zf), _mm256_set1_ps(k[12][0]));
    const __m256 la = _mm256_set1_ps(k[10][2]), lf = _mm256_set1_ps(k[10][3]);
    // std::min(v, limit): the limit only when it is below.
    const __m256 na = _mm256_blendv_ps(a, la, _mm256_cmp_ps(la, a, _CMP_LT_OQ));
    const __m256 nf = _mm256_blendv_ps(f, lf, _mm256_cmp_ps(lf, f, _CMP_LT_OQ));
    const __m256 e = _mm256_blendv_ps(nf, na, _mm256_cmp_ps(d, zf, _CMP_LT_OQ));
    return _mm256_and_ps(_mm256_and_ps(maxZero8(e), finiteMask8(e)), _mm256_castsi256_ps(active));
}

// The texel of a point read along an axis of `size` texels, as
// Shader::yuvComposite finds it: floor(c size) in doubles, held to the axis.
QD7_SIMD inline __m256i texelIndex8(__m256 c, uint32_t size) {
    const __m256d w = _mm256_set1_pd(double(size)), last = _mm256_set1_pd(double(size - 1)), z = _mm256_setzero_pd();
    const __m256d lo = _mm256_floor_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(c)), w));
    const __m256d hi = _mm256_floor_pd(_mm256_mul_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(c, 1)), w));
    const __m128i a = _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(lo, z), last));
    const __m128i b = _mm256_cvttpd_epi32(_mm256_min_pd(_mm256_max_pd(hi, z), last));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1);
}

// Up to 8 pixels of a row of a filter stage (filterLanes), as the pixel
// loop draws them: false, with nothing drawn, where the lanes leave it to
// the pixel loop. Answers the samples that passed in `passed`.
QD7_SIMD bool filterGroup8(Output& out, const Tri& t, const GroupRow& r, int64_t k0, int32_t y, int32_t x, int32_t n,
                           bool stores, uint32_t* passed) {
    const Context& cx = out.cx;
    const PixelProgram& ps = *cx.d.ps;
    const Context::FilterTex& t0 = cx.filterTex;
    const float(*k)[4] = cx.filter;
    const uint32_t o = ps.filterStage;
    const __m256i active = firstLanes(n);
    __m256 lb, lc, rq;
    groupWeights(t, r, k0, &lb, &lc, &rq);
    const __m256 tu = attr8(t, r, 4, lb, lc, rq), tv = attr8(t, r, 5, lb, lc, rq);
    const __m256 zero = _mm256_setzero_ps();
    V8 c;
    for (__m256& ch : c.v) ch = zero;
    switch (o & 0xFF) {
    case FILTER_TAPS: {
        const float v0 = k[0][0];
        const uint32_t taps = v0 >= 1.0f ? uint32_t(std::min(v0, float(kMaxFilterTaps))) : 0u;
        for (uint32_t i = 0; i < taps; ++i) {
            V8 s;
            filterTex8(t0, _mm256_add_ps(tu, _mm256_set1_ps(k[1 + i][0])), _mm256_add_ps(tv, _mm256_set1_ps(k[1 + i][1])), &s);
            const __m256 w = _mm256_set1_ps(k[1 + i][2]);
            if (t0.r32) {
                // A float texel's other channels are 1: they sum the weights.
                c.v[0] = _mm256_add_ps(c.v[0], _mm256_mul_ps(w, s.v[0]));
                c.v[1] = _mm256_add_ps(c.v[1], w);
                continue;
            }
            for (int ch = 0; ch < 4; ++ch) c.v[ch] = _mm256_add_ps(c.v[ch], _mm256_mul_ps(w, s.v[ch]));
        }
        if (t0.r32 && taps) c.v[2] = c.v[3] = c.v[1];
        break;
    }
    case FILTER_COLOR_MATRIX: {
        V8 s;
        filterTex8(t0, tu, tv, &s);
        const __m256 w = _mm256_set1_ps(k[5][3]);
        alignas(32) float lane[8];
        for (int j = 0; j < 3; ++j) {
            __m256 v = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(s.v[0], _mm256_set1_ps(k[0][j])),
                                                                 _mm256_mul_ps(s.v[1], _mm256_set1_ps(k[1][j]))),
                                                   _mm256_mul_ps(s.v[2], _mm256_set1_ps(k[2][j]))),
                                     _mm256_set1_ps(k[3][j]));
            if (o & kFilterLookupRow) {
                _mm256_store_ps(lane, v);
                for (int32_t i = 0; i < n; ++i) {
                    const float at[3] = {std::isnan(lane[i]) ? 0.0f : std::clamp(lane[i], 0.0f, 1.0f), 0.5f, 0.0f};
                    const float e = sample(cx.tex1, at, Grad{}).v[j];
                    lane[i] = std::isfinite(e) ? e : 0.0f;
                }
                v = _mm256_load_ps(lane);
            }
            v = maxZero8(v);
            if (k[4][j] != 1.0f) {
                // pow(x, 1) is x: only other gammas go lane by lane.
                _mm256_store_ps(lane, v);
                for (int32_t i = 0; i < n; ++i) lane[i] = std::pow(lane[i], k[4][j]);
                v = _mm256_load_ps(lane);
            }
            c.v[j] = _mm256_add_ps(s.v[j], _mm256_mul_ps(_mm256_sub_ps(v, s.v[j]), w));
        }
        c.v[3] = s.v[3];
        break;
    }
    case FILTER_BLOOM: {
        if (o & kBloomExtract) {
            V8 s;
            filterTex8(t0, tu, tv, &s);
            for (int ch = 0; ch < 3; ++ch)
                c.v[ch] = _mm256_mul_ps(_mm256_max_ps(_mm256_sub_ps(s.v[ch], _mm256_set1_ps(k[0][3])), zero),
                                        _mm256_set1_ps(k[0][ch]));
            // max(0, x) with the zero first: NaN gives 0, as std::max(0.0f, x).
            break;
        }
        const bool cone = o & kBloomCone;
        float weight[8];
        for (int i = 0; i < 8; ++i) weight[i] = cone ? float(8 - i) / 64.0f : k[7 + i / 4][i % 4];
        V8 m;
        filterTex8(t0, tu, tv, &m);
        for (int ch = 0; ch < 4; ++ch) c.v[ch] = _mm256_mul_ps(_mm256_set1_ps(weight[0]), m.v[ch]);
        for (int i = 1; i < 8; ++i) {
            const __m256 du = _mm256_set1_ps(k[i - 1][0]), dv = _mm256_set1_ps(k[i - 1][1]);
            V8 p, q;
            filterTex8(t0, _mm256_add_ps(tu, du), _mm256_add_ps(tv, dv), &p);
            filterTex8(t0, _mm256_sub_ps(tu, du), _mm256_sub_ps(tv, dv), &q);
            const __m256 w = _mm256_set1_ps(weight[i]);
            for (int ch = 0; ch < 4; ++ch) c.v[ch] = _mm256_add_ps(c.v[ch], _mm256_mul_ps(w, _mm256_add_ps(p.v[ch], q.v[ch])));
        }
        break;
    }
    case FILTER_DOF_PREPARE:
    case FILTER_DOF_COMPOSITE: {
        filterTex8(t0, tu, tv, &c);
        if ((o & 0xFF) == FILTER_DOF_COMPOSITE)
            for (int ch = 0; ch < 3; ++ch) c.v[ch] = _mm256_mul_ps(c.v[ch], _mm256_set1_ps(k[9][ch]));
        c.v[3] = dofAmount8(cx, y, x, n, active);
        break;
    }
    case FILTER_GODRAYS: {
        // kRaysBlur
        const float count = std::isfinite(k[2][2]) && k[2][2] > 0.0f ? k[2][2] : 1.0f;
        const __m256 lu = _mm256_sub_ps(_mm256_set1_ps(k[0][0]), tu), lv = _mm256_sub_ps(_mm256_set1_ps(k[0][1]), tv);
        for (int i = 0; i < 16; ++i) {
            const float* pair = &k[5 + i / 2][(i % 2) * 2];
            if (pair[1] == 0.0f) continue;   // mode 2 leaves half the pairs unweighted
            const __m256 f = _mm256_set1_ps(pair[0] / count);
            V8 s;
            filterTex8(t0, _mm256_add_ps(tu, _mm256_mul_ps(lu, f)), _mm256_add_ps(tv, _mm256_mul_ps(lv, f)), &s);
            const __m256 w = _mm256_set1_ps(pair[1]);
            for (int ch = 0; ch < 4; ++ch) c.v[ch] = _mm256_add_ps(c.v[ch], _mm256_mul_ps(w, s.v[ch]));
        }
        break;
    }
    case FILTER_SSAO: {
        __m256 v;
        if (!aoOcclusion8(cx, tu, tv, active, &v)) return false;
        for (__m256& ch : c.v) ch = v;
        break;
    }
    // The lens and the trails: Shader::fishEye's and the feedback's
    // arithmetic lane for lane, then texture 0 (the image plane's above).
    case FILTER_FISH_EYE: {
        const float mu = 0.5f * (k[1][0] + k[1][2]), mv = 0.5f * (k[1][1] + k[1][3]);
        const float hu = 0.5f * (k[1][2] - k[1][0]), hv = 0.5f * (k[1][3] - k[1][1]);
        const __m256 du = hu != 0.0f ? _mm256_div_ps(_mm256_sub_ps(tu, _mm256_set1_ps(mu)), _mm256_set1_ps(hu)) : zero;
        const __m256 dv = hv != 0.0f ? _mm256_div_ps(_mm256_sub_ps(tv, _mm256_set1_ps(mv)), _mm256_set1_ps(hv)) : zero;
        const __m256 s = _mm256_add_ps(_mm256_set1_ps(1.0f), _mm256_mul_ps(_mm256_set1_ps(k[0][0]),
                                                                           _mm256_add_ps(_mm256_mul_ps(du, du), _mm256_mul_ps(dv, dv))));
        __m256 qu = _mm256_add_ps(_mm256_set1_ps(mu), _mm256_mul_ps(_mm256_mul_ps(du, _mm256_set1_ps(hu)), s));
        __m256 qv = _mm256_add_ps(_mm256_set1_ps(mv), _mm256_mul_ps(_mm256_mul_ps(dv, _mm256_set1_ps(hv)), s));
        qu = _mm256_blendv_ps(_mm256_set1_ps(mu),
                              clampKeep8(qu, _mm256_set1_ps(std::min(k[1][0], k[1][2])), _mm256_set1_ps(std::max(k[1][0], k[1][2]))),
                              finiteMask8(qu));
        qv = _mm256_blendv_ps(_mm256_set1_ps(mv),
                              clampKeep8(qv, _mm256_set1_ps(std::min(k[1][1], k[1][3])), _mm256_set1_ps(std::max(k[1][1], k[1][3]))),
                              finiteMask8(qv));
        filterTex8(t0, qu, qv, &c);
        break;
    }
    case FILTER_IMAGE_PLANE: {
        // The picture through M, tinted (the cube keeps the pixel loop).
        __m256 q[2];
        for (int j = 0; j < 2; ++j)
            q[j] = _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(tu, _mm256_set1_ps(k[1][j])), _mm256_mul_ps(tv, _mm256_set1_ps(k[2][j]))),
                                 _mm256_set1_ps(k[4][j]));
        filterTex8(t0, q[0], q[1], &c);
        for (int ch = 0; ch < 4; ++ch) c.v[ch] = _mm256_mul_ps(c.v[ch], _mm256_set1_ps(k[0][ch]));
        break;
    }
    case FILTER_YUV_COMPOSITE: {
        // Shader::yuvComposite lane for lane: the texel under t in doubles,
        // each fragment's depth, then Y, U and V back to colour.
        const __m256 ok = _mm256_and_ps(finiteMask8(tu), finiteMask8(tv));
        __m256 f[kYuvFragments];
        for (uint32_t q = 0; q < kYuvFragments; ++q) {
            f[q] = zero;
            const RTexture* dt = cx.yuvTex[q].tex;
            if (!dt || dt->format != D3DFMT_D24S8 || !dt->level[0].width || !dt->level[0].height) continue;
            const RLevel& l = dt->level[0];
            // Lanes past the quad or not finite read texel 0, then count 0.
            const __m256 su = _mm256_and_ps(tu, ok), sv = _mm256_and_ps(tv, ok);
            const __m256i off = _mm256_add_epi32(_mm256_mullo_epi32(texelIndex8(sv, l.height), _mm256_set1_epi32(int32_t(l.pitch))),
                                                 _mm256_slli_epi32(texelIndex8(su, l.width), 2));
            const __m256i d = _mm256_srli_epi32(_mm256_i32gather_epi32(reinterpret_cast<const int*>(l.bits), off, 1), 8);
            const __m256d m = _mm256_set1_pd(double(0xFFFFFF));
            const __m128 lo = _mm256_cvtpd_ps(_mm256_div_pd(_mm256_cvtepi32_pd(_mm256_castsi256_si128(d)), m));
            const __m128 hi = _mm256_cvtpd_ps(_mm256_div_pd(_mm256_cvtepi32_pd(_mm256_extracti128_si256(d, 1)), m));
            f[q] = _mm256_and_ps(_mm256_insertf128_ps(_mm256_castps128_ps256(lo), hi, 1), ok);
        }
        const __m256 Y = f[0], half = _mm256_set1_ps(0.5f);
        const __m256 U = _mm256_sub_ps(f[1], half), V = _mm256_sub_ps(f[2], half);
        c.v[0] = _mm256_add_ps(Y, _mm256_mul_ps(_mm256_set1_ps(1.402f), V));
        c.v[1] = _mm256_sub_ps(_mm256_sub_ps(Y, _mm256_mul_ps(_mm256_set1_ps(0.344136f), U)),
                               _mm256_mul_ps(_mm256_set1_ps(0.714136f), V));
        c.v[2] = _mm256_add_ps(Y, _mm256_mul_ps(_mm256_set1_ps(1.772f), U));
        for (int ch = 0; ch < 3; ++ch)
            c.v[ch] = _mm256_and_ps(clampKeep8(c.v[ch], zero, _mm256_set1_ps(1.0f)), finiteMask8(c.v[ch]));
        c.v[3] = f[3];
        break;
    }
    case FILTER_FEEDBACK: {
        const float f = k[0][2];
        __m256 u = tu, v = tv;
        if (f != 0.0f && std::isfinite(f)) {
            const __m256 cu = _mm256_set1_ps(k[0][0]), cv = _mm256_set1_ps(k[0][1]), fv = _mm256_set1_ps(f);
            u = _mm256_add_ps(cu, _mm256_div_ps(_mm256_sub_ps(tu, cu), fv));
            v = _mm256_add_ps(cv, _mm256_div_ps(_mm256_sub_ps(tv, cv), fv));
        }
        filterTex8(t0, u, v, &c);
        c.v[3] = attr8(t, r, 3, lb, lc, rq);
        break;
    }
    default: return false;
    }
    const __m256 z = _mm256_add_ps(interp8(t.z[0], t.z[1] - t.z[0], t.z[2] - t.z[0], lb, lc), _mm256_set1_ps(t.bias));
    // A blended draw that may go straight is blendStores': blended in the lanes.
    *passed = stores && out.blendOn ? blendGroup8(out, t, y, x, n, c, z) : storeGroup8(out, t, y, x, n, c, z, stores, out.srgb);
    return true;
}

void drawTriangle(Context& cx, Output& out, const Tri& t, Band& band) {
    const int32_t y0 = std::max(t.minY, band.top), y1 = std::min(t.maxY, band.bottom - 1);
    if (y0 > y1) return;
    // Edges a->b, inside where every edge function is >= 0 (the bias of
    // edges that are not top or left makes their own pixels outside).
    int64_t ex[3], ey[3], bias[3];
    for (int e = 0; e < 3; ++e) {
        const int a = e, b = (e + 1) % 3;
        ex[e] = t.x[b] - t.x[a];
        ey[e] = t.y[b] - t.y[a];
        const bool topLeft = (ey[e] == 0 && ex[e] > 0) || ey[e] < 0;
        bias[e] = topLeft ? 0 : -1;
    }
    const double inv = 1.0 / double(t.area);
    const Shader& sh = out.sh;
    const bool dome = !out.fast && sh.domeFast();
    // The dome 8 pixels at a time, straight to the target when it can be.
    // A water clip drops pixels one at a time: the pixel loop.
    const bool domeLanes = dome && simdSpans() && !out.clipDepth, domeStore = domeLanes && domeStores(out);
    // The water blur 8 pixels at a time likewise.
    BlurSource blurSource;
    const bool blurLanes = !out.fast && !dome && !out.clipDepth && waterBlurLanes(cx, &blurSource);
    const bool blurStore = blurLanes && domeStores(out, true);
    HazeLanes haze;
    // A haze reading the depth it writes shades each pixel before its write: the pixel loop.
    const bool hazeOn = !out.fast && !dome && !blurLanes && !out.shadeFirst && !out.clipDepth && hazeLanes(cx, &haze);
    const bool hazeStore = hazeOn && domeStores(out, true);
    SurfaceLanes surface;
    const bool surfaceOn =
        !out.fast && !dome && !blurLanes && !hazeOn && !out.shadeFirst && !out.clipDepth && surfaceLanes(cx, &surface);
    const bool surfaceStore = surfaceOn && domeStores(out, true);
    CausticsLanes caustics;
    const bool causticsOn = !out.fast && !dome && !blurLanes && !hazeOn && !surfaceOn && !out.clipDepth &&
                            causticsLanes(cx, &caustics);
    // The filter stages likewise (filterLanes).
    const bool filterOn = !out.fast && !dome && !blurLanes && !hazeOn && !surfaceOn && !causticsOn && !out.shadeFirst &&
                          !out.discards && !out.clipDepth && filterLanes(cx);
    const bool filterStore = filterOn && (domeStores(out, true) || blendStores(out));
    const bool depthAlpha = depthToAlphaSpans(cx, out);
    const int64_t step[3] = {-ey[0] * kSub, -ey[1] * kSub, -ey[2] * kSub};
    int32_t ox = 0, oy = 0;
    const bool flat = t.q[0] == t.q[1] && t.q[0] == t.q[2];
    Planes6 planes;
    if (out.fast && flat) planes = affinePlanes(t, ex, ey, inv);
    const bool copy = out.fast && flat && alignedCopy(cx, t, planes, &ox, &oy);
    // Fixed point only for bilinear texels: near a texel's edge its
    // coordinates may pick the neighbour a point sample would not.
    const bool affine = out.fast && !copy && cx.tex0.mag >= 2 && flat;
    // The filter stages read the two texture coordinates alone.
    // The feedback stage takes the colour's alpha too.
    const bool filterColour = (cx.ps.filterStage & 0xFF) == FILTER_FEEDBACK;
    const uint32_t attrFrom = cx.ps.filterStage && !filterColour ? 4 : 0, attrTo = cx.ps.filterStage ? 12 : kAttrs;
    FixedTri fixed;
    if (affine) fixed = fixedTri(cx, planes);
    int32_t y = y0;
    // One pixel of the row y, its edge functions w.
    const auto onePixel = [&](int32_t x, const int64_t* w) {
        // w[1] (edge b->c) weighs a, w[2] (c->a) weighs b, w[0] (a->b) weighs c.
        const float lb = float(double(w[2]) * inv), lc = float(double(w[0]) * inv);
        const float z = t.z[0] + (t.z[1] - t.z[0]) * lb + (t.z[2] - t.z[0]) * lc + t.bias;
        auto colourFn = [&]() {
            const float q = t.q[0] + (t.q[1] - t.q[0]) * lb + (t.q[2] - t.q[0]) * lc;
            const float rq = 1.0f / q;
            if (dome) {
                // The dome reads only its clip position.
                const float x4 = (t.a[0][4] + (t.a[1][4] - t.a[0][4]) * lb + (t.a[2][4] - t.a[0][4]) * lc) * rq;
                const float y5 = (t.a[0][5] + (t.a[1][5] - t.a[0][5]) * lb + (t.a[2][5] - t.a[0][5]) * lc) * rq;
                return sh.dome(x4, y5);
            }
            float a[kAttrs];
            for (uint32_t i = 0; i < attrFrom; ++i) a[i] = 0.0f;
            for (uint32_t i = attrFrom; i < attrTo; ++i)
                a[i] = (t.a[0][i] + (t.a[1][i] - t.a[0][i]) * lb + (t.a[2][i] - t.a[0][i]) * lc) * rq;
            for (uint32_t i = attrTo; i < kAttrs; ++i) a[i] = 0.0f;
            Grad g;
            if (cx.needGrad) {
                // d(lambda)/dx and /dy per pixel, then the quotient rule.
                const double lbx = -double(ey[2]) * kSub * inv, lby = double(ex[2]) * kSub * inv;
                const double lcx = -double(ey[0]) * kSub * inv, lcy = double(ex[0]) * kSub * inv;
                const double qx = (t.q[1] - t.q[0]) * lbx + (t.q[2] - t.q[0]) * lcx;
                const double qy = (t.q[1] - t.q[0]) * lby + (t.q[2] - t.q[0]) * lcy;
                auto d = [&](int i, double lx, double ly) {
                    return (t.a[1][i] - t.a[0][i]) * lx + (t.a[2][i] - t.a[0][i]) * ly;
                };
                const double U = a[4] * q, V = a[5] * q;
                g.dudx = float((d(4, lbx, lcx) * q - U * qx) / (double(q) * q));
                g.dvdx = float((d(5, lbx, lcx) * q - V * qx) / (double(q) * q));
                g.dudy = float((d(4, lby, lcy) * q - U * qy) / (double(q) * q));
                g.dvdy = float((d(5, lby, lcy) * q - V * qy) / (double(q) * q));
            }
            return sh.colour(a, g, x, y, z);
        };
        return out.pixel(x, y, z, t.ccw, colourFn);
    };
    // Each edge function is linear along the row: the span inside all three
    // follows exactly from its value at minX and its step. Down a row each
    // grows by ex * kSub; the span's ends, floor((w + bias) / |step|), are
    // kept as quotient and remainder and stepped the same way.
    int64_t wRow[3], quot[3] = {}, rem[3] = {}, den[3] = {}, dQuot[3] = {}, dRem[3] = {};
    {
        const int64_t py = int64_t(y0) << kSubBits, px0 = int64_t(t.minX) << kSubBits;
        for (int e = 0; e < 3; ++e) {
            wRow[e] = ex[e] * (py - t.y[e]) - ey[e] * (px0 - t.x[e]);
            if (!step[e]) continue;
            den[e] = step[e] > 0 ? step[e] : -step[e];
            quot[e] = floorDiv(wRow[e] + bias[e], den[e]);
            rem[e] = wRow[e] + bias[e] - quot[e] * den[e];
            dQuot[e] = floorDiv(ex[e] * kSub, den[e]);
            dRem[e] = ex[e] * kSub - dQuot[e] * den[e];
        }
    }
    for (; y <= y1; ++y) {
        int64_t w[3];
        int32_t xs = t.minX, xe = t.maxX;
        for (int e = 0; e < 3; ++e) {
            w[e] = wRow[e];
            wRow[e] += ex[e] * kSub;
            if (step[e] > 0) xs = std::max<int64_t>(xs, t.minX - quot[e]);
            else if (step[e] < 0) xe = std::min<int64_t>(xe, t.minX + quot[e]);
            else if (w[e] + bias[e] < 0) xe = xs - 1;
            rem[e] += dRem[e];
            quot[e] += dQuot[e];
            if (step[e] && rem[e] >= den[e]) rem[e] -= den[e], ++quot[e];
        }
        if (xs > xe) continue;
        band.covered += uint64_t(xe - xs + 1);
        for (int e = 0; e < 3; ++e) w[e] += step[e] * (xs - t.minX);
        // Pixels k .. k + n - 1 of the span one at a time, where their group
        // of 8 could not go.
        const auto singlePixels = [&](int64_t k, int32_t n) {
            int64_t at[3];
            for (int e = 0; e < 3; ++e) at[e] = w[e] + step[e] * k;
            for (int32_t j = 0; j < n; ++j, at[0] += step[0], at[1] += step[1], at[2] += step[2])
                if (onePixel(xs + int32_t(k) + j, at)) ++band.samples;
        };
        if (depthAlpha) {
            depthToAlphaSpan(cx, out, y, xs, xe);
            band.samples += uint64_t(xe - xs + 1);
            continue;
        }
        if (copy) {
            const RLevel& l = cx.tex0.tex->level[cx.tex0.maxLevel];
            const RSurface& rt = cx.d.targets[0];
            uint32_t* dst = reinterpret_cast<uint32_t*>(rt.bits + size_t(y) * rt.pitch) + xs;
            const uint8_t* src = l.bits + size_t(y + oy) * l.pitch + size_t(xs + ox) * 4;
            const size_t n = size_t(xe - xs + 1);
            std::memcpy(dst, src, n * 4);
            if (rt.format == D3DFMT_X8R8G8B8 || cx.tex0.tex->format == D3DFMT_X8R8G8B8)
                for (size_t i = 0; i < n; ++i) dst[i] |= 0xFF000000u;
            band.samples += n;
            continue;
        }
        if (affine && fixedSpan(fixed, t, y, xs, xe)) {
            band.samples += uint64_t(xe - xs + 1);
            continue;
        }
        if (cx.groups.on) {
            // Groups of 8 where the edge functions stay exact in doubles of their lanes.
            const int64_t count = int64_t(xe - xs) + 1;
            const GroupRow row = groupRow(t, w[0], w[2], step[0], step[2], inv);
            const bool groups = exactLanes(w[0], step[0], count) && exactLanes(w[2], step[2], count);
            for (int64_t k = 0; k < count; k += 8) {
                const int32_t n = int32_t(std::min<int64_t>(8, count - k));
                uint32_t passed = 0;
                if (groups && floatGroup8(cx, out, t, row, k, y, xs + int32_t(k), n, &passed)) {
                    band.samples += passed;
                    continue;
                }
                singlePixels(k, n);
            }
            continue;
        }
        if (domeLanes) {
            const int64_t count = int64_t(xe - xs) + 1;
            const GroupRow row = groupRow(t, w[0], w[2], step[0], step[2], inv);
            if (exactLanes(w[0], step[0], count) && exactLanes(w[2], step[2], count)) {
                for (int64_t k = 0; k < count; k += 8)
                    band.samples += domeGroup8(out, t, row, k, y, xs + int32_t(k), int32_t(std::min<int64_t>(8, count - k)),
                                               domeStore);
                continue;
            }
        }
        if (blurLanes || hazeOn || surfaceOn || causticsOn || filterOn) {
            const int64_t count = int64_t(xe - xs) + 1;
            const GroupRow row = groupRow(t, w[0], w[2], step[0], step[2], inv);
            if (exactLanes(w[0], step[0], count) && exactLanes(w[2], step[2], count)) {
                for (int64_t k = 0; k < count; k += 8) {
                    const int32_t n = int32_t(std::min<int64_t>(8, count - k));
                    uint32_t passed = 0;
                    const int32_t at = xs + int32_t(k);
                    if (filterOn    ? filterGroup8(out, t, row, k, y, at, n, filterStore, &passed)
                        : causticsOn  ? causticsGroup8(out, caustics, t, row, k, y, at, n, &passed)
                        : surfaceOn ? surfaceGroup8(out, surface, t, row, k, y, at, n, surfaceStore, &passed)
                        : blurLanes ? waterBlurGroup8(out, blurSource, t, row, k, y, at, n, blurStore, &passed)
                                    : hazeGroup8(out, haze, t, row, k, y, at, n, hazeStore, &passed)) {
                        band.samples += passed;
                        continue;
                    }
                    singlePixels(k, n);
                }
                continue;
            }
        }
        if (out.fast) {
            fastSpan(cx, t, y, xs, xe, w[0], w[2], step[0], step[2], inv);
            band.samples += uint64_t(xe - xs + 1);
            continue;
        }
        for (int32_t x = xs; x <= xe; ++x, w[0] += step[0], w[1] += step[1], w[2] += step[2])
            if (onePixel(x, w)) ++band.samples;
    }
}

bool inClip(const Context& cx, const Band& b, int32_t x, int32_t y) {
    return x >= cx.clip.left && x < cx.clip.right && y >= std::max(cx.clip.top, b.top) &&
           y < std::min(cx.clip.bottom, b.bottom);
}

void drawPix(Context& cx, Output& out, const Pix& p, Band& band) {
    if (!inClip(cx, band, p.x, p.y)) return;
    if (out.pixel(p.x, p.y, p.z, p.ccw, [&] { return out.sh.colour(p.a, Grad{}, p.x, p.y, p.z); })) ++band.samples;
}

void drawLine(Context& cx, Output& out, const Line& l, Band& band) {
    const SVtx& a = l.v[0];
    const SVtx& b = l.v[1];
    const double dx = b.x - a.x, dy = b.y - a.y;
    const int64_t steps = int64_t(std::floor(std::max(std::fabs(dx), std::fabs(dy)) + 0.5));
    if (steps <= 0) return;
    for (int64_t i = 0; i < steps; ++i) {
        const double t = double(i) / double(steps);
        Pix p;
        p.x = int32_t(std::floor(a.x + dx * t + 0.5));
        p.y = int32_t(std::floor(a.y + dy * t + 0.5));
        if (!inClip(cx, band, p.x, p.y)) continue;
        const float ft = float(t);
        p.z = a.z + (b.z - a.z) * ft;
        const float q = a.q + (b.q - a.q) * ft;
        for (uint32_t k = 0; k < kAttrs; ++k) p.a[k] = (a.a[k] + (b.a[k] - a.a[k]) * ft) / q;
        p.ccw = l.ccw;
        drawPix(cx, out, p, band);
    }
}

void drawBand(Context& cx, Band& band) {
    Output out(cx);
    for (const Prim& p : cx.prims) {
        if (p.kind == 0) drawTriangle(cx, out, cx.tris[p.index], band);
        else if (p.kind == 1) drawLine(cx, out, cx.lines[p.index], band);
        else drawPix(cx, out, cx.points[p.index], band);
    }
}

// A draw of texel-aligned copies from the same rows (drawTriangle's copy
// path with no row offset) reads its texture only at the rows it draws.
bool readsRowForRow(const Context& cx) {
    if (cx.tris.empty() || !cx.lines.empty() || !cx.points.empty() || !cx.tex0.tex || cx.tex1.tex || cx.mask.tex ||
        !cx.fast)
        return false;
    const uint8_t* level = cx.tex0.tex->level[cx.tex0.maxLevel].bits;
    for (const RSurface& t : cx.d.targets)
        if (t.bits == level) return false;
    if (cx.d.depth.bits == level) return false;
    for (const Tri& t : cx.tris) {
        if (t.q[0] != t.q[1] || t.q[0] != t.q[2]) return false;
        int64_t ex[3], ey[3];
        for (int e = 0; e < 3; ++e) ex[e] = t.x[(e + 1) % 3] - t.x[e], ey[e] = t.y[(e + 1) % 3] - t.y[e];
        int32_t ox = 0, oy = 0;
        if (!alignedCopy(cx, t, affinePlanes(t, ex, ey, 1.0 / double(t.area)), &ox, &oy) || oy != 0) return false;
    }
    return true;
}

// The sky stages' view-projection rows inverted once per draw (Gauss-Jordan
// with pivoting); a singular or absent matrix leaves the identity.
void invertSky(Context& cx) {
    double m[4][8];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 8; ++j) m[i][j] = j < 4 ? double(cx.sky[12 + i][j]) : (j - 4 == i ? 1.0 : 0.0);
    const uint32_t stage = cx.d.ps->skyStage & 0xFF;
    bool ok = stage == SKY_SCATTER || stage == SKY_DOME;
    for (int c = 0; ok && c < 4; ++c) {
        int p = c;
        for (int r = c + 1; r < 4; ++r)
            if (std::fabs(m[r][c]) > std::fabs(m[p][c])) p = r;
        if (!(std::fabs(m[p][c]) > 1e-30)) {
            ok = false;
            break;
        }
        for (int j = 0; j < 8; ++j) std::swap(m[c][j], m[p][j]);
        const double v = m[c][c];
        for (int j = 0; j < 8; ++j) m[c][j] /= v;
        for (int r = 0; r < 4; ++r)
            if (r != c) {
                const double f = m[r][c];
                for (int j = 0; j < 8; ++j) m[r][j] -= f * m[c][j];
            }
    }
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) cx.skyInverse[i][j] = ok ? m[i][4 + j] : (i == j ? 1.0 : 0.0);
    // The far point less the near point through clip (x, y).
    auto ray = [&](double x, double y, double* e) {
        double q[2][3];
        for (int z = 0; z < 2; ++z) {
            const double v[4] = {x, y, double(z), 1.0};
            double o[4] = {0, 0, 0, 0};
            for (int j = 0; j < 4; ++j)
                for (int i = 0; i < 4; ++i) o[j] += v[i] * cx.skyInverse[i][j];
            for (int j = 0; j < 3; ++j) q[z][j] = o[3] != 0.0 ? o[j] / o[3] : o[j];
        }
        for (int j = 0; j < 3; ++j) e[j] = q[1][j] - q[0][j];
    };
    double c[3], ax[3], ay[3];
    ray(0, 0, c), ray(1, 0, ax), ray(0, 1, ay);
    for (int j = 0; j < 3; ++j) {
        cx.skyRay[0][j] = float(c[j]);
        cx.skyRay[1][j] = float(ax[j] - c[j]);
        cx.skyRay[2][j] = float(ay[j] - c[j]);
    }
}

void planFilterTex(const Context& cx, const SamplerView& s, Context::FilterTex& f) {
    f = {};
    if (!cx.ps.filterStage || !s.tex || s.tex->type != D3DRTYPE_TEXTURE || s.mag != s.min) return;
    if (s.tex->levels != 1 || s.addr[0] != CLAMP || s.addr[1] != CLAMP) return;
    const D3DFORMAT fmt = s.tex->format;
    if (fmt != D3DFMT_A8R8G8B8 && fmt != D3DFMT_X8R8G8B8 && fmt != D3DFMT_R32F) return;
    if (s.srgb && fmt == D3DFMT_R32F) return;
    f.srgb = s.srgb;
    f.rgb = s.srgb ? filterTexels().decoded : filterTexels().plain;
    f.alpha = filterTexels().plain;
    const RLevel& l = s.tex->level[0];
    f.on = true;
    f.linear = s.mag >= 2;
    f.x8 = fmt == D3DFMT_X8R8G8B8;
    f.r32 = fmt == D3DFMT_R32F;
    f.bits = l.bits;
    f.pitch = l.pitch;
    f.w = int32_t(l.width), f.h = int32_t(l.height);
    f.lanes = uint64_t(l.pitch) * l.height < (1ull << 31) && simdSpans();
}

void loadConst(const ConstSource& c, const float (*regs)[4], float* out) {
    if (c.kind) constRow(c, regs, 0, out);
}

} // namespace

namespace {

// A sky map the sampler reads plainly: one level of a float or 8-bit
// colour, clamped and bilinear without sRGB.
bool skyPlain(const SamplerView& s) {
    const RTexture* t = s.tex;
    return t && t->type == D3DRTYPE_TEXTURE && t->levels == 1 && !s.srgb && s.mag == s.min && s.mag == 2 &&
           s.addr[0] == CLAMP && s.addr[1] == CLAMP &&
           (t->format == D3DFMT_R32F || t->format == D3DFMT_A16B16G16R16F || t->format == D3DFMT_A8R8G8B8);
}

// A small half-float or 8-bit sky map (the scatter maps, the ramp) is
// decoded once a draw, as the sampler decodes its texels.
// A work of more triangles than this draws each band from its own list.
constexpr size_t kBinnedTris = 16;

std::vector<uint32_t>& binFill() {
    thread_local std::vector<uint32_t> fill;
    return fill;
}

void Context::begin() {
    binned = false;
    if (lines.empty() && points.empty() && tris.size() > kBinnedTris && top < bottom) {
        const int32_t first = top / int32_t(kBand), bands = (bottom - 1) / int32_t(kBand) + 1 - first;
        binStart.assign(size_t(bands) + 1, 0);
        for (const Tri& t : tris)
            for (int32_t b = t.minY / int32_t(kBand); b <= t.maxY / int32_t(kBand); ++b) ++binStart[size_t(b - first) + 1];
        for (int32_t b = 0; b < bands; ++b) binStart[size_t(b) + 1] += binStart[size_t(b)];
        binPrims.resize(binStart[size_t(bands)]);
        std::vector<uint32_t>& fill = binFill();
        fill.assign(binStart.begin(), binStart.end() - 1);
        for (uint32_t i = 0; i < prims.size(); ++i) {
            const Tri& t = tris[prims[i].index];
            for (int32_t b = t.minY / int32_t(kBand); b <= t.maxY / int32_t(kBand); ++b) binPrims[fill[size_t(b - first)]++] = i;
        }
        binFirst = first;
        binned = true;
    }
    if (!d.ps->skyStage) return;
    constexpr uint64_t kSkyCacheTexels = 4096;
    for (uint32_t which = 0; which < kSkyTextures; ++which) {
        std::vector<F4>& cache = skyCache[which];
        cache.clear();
        const RTexture* t = skyTex[which].tex;
        if (!skyPlain(skyTex[which]) || (t->format != D3DFMT_A16B16G16R16F && t->format != D3DFMT_A8R8G8B8)) continue;
        const RLevel& l = t->level[0];
        const int32_t w = int32_t(l.width), h = int32_t(l.height);
        if (uint64_t(w) * uint64_t(h) > kSkyCacheTexels) continue;
        cache.resize(size_t(w) * h);
        constexpr float k = 1.0f / 255.0f;
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const uint8_t* p = l.bits + size_t(y) * l.pitch;
                if (t->format == D3DFMT_A8R8G8B8) {
                    const uint32_t c = rd32(p + 4 * size_t(x));
                    cache[size_t(y) * w + x] =
                        F4{{float((c >> 16) & 255) * k, float((c >> 8) & 255) * k, float(c & 255) * k, float(c >> 24) * k}};
                    continue;
                }
                p += 8 * size_t(x);
                cache[size_t(y) * w + x] =
                    F4{{halfToFloat(rd16(p)), halfToFloat(rd16(p + 2)), halfToFloat(rd16(p + 4)), halfToFloat(rd16(p + 6))}};
            }
    }
}

void Context::drawRows(int32_t rowTop, int32_t rowBottom) {
    Band band{rowTop, rowBottom, 0};
    timespec t0{};
    if (costKey) clock_gettime(CLOCK_MONOTONIC, &t0);
    const int32_t b = rowTop / int32_t(kBand) - binFirst;
    // Rows within one band, as the batch hands them out.
    if (binned && b >= 0 && size_t(b) + 1 < binStart.size() && (rowBottom - 1) / int32_t(kBand) - binFirst == b) {
        Output out(*this);
        for (uint32_t k = binStart[size_t(b)]; k < binStart[size_t(b) + 1]; ++k)
            drawTriangle(*this, out, tris[prims[binPrims[k]].index], band);
    } else {
        drawBand(*this, band);
    }
    if (costKey) {
        timespec t1{};
        clock_gettime(CLOCK_MONOTONIC, &t1);
        const int64_t ns = (int64_t(t1.tv_sec) - int64_t(t0.tv_sec)) * 1000000000 + (t1.tv_nsec - t0.tv_nsec);
        addCost(costKey, ps, false, band.covered, band.samples, uint64_t(std::max<int64_t>(ns, 0)));
    }
    if (band.samples && samplesOut) samplesOut->fetch_add(band.samples);
}

void Context::reuse(const RDraw& draw) {
    d = draw;
    samplesOut = nullptr;
    costKey = nullptr;
    top = bottom = 0;
    pixels = 0;
    writes.clear();
    reads.clear();
    rowReads.clear();
    tris.clear();
    lines.clear();
    points.clear();
    prims.clear();
    // ownTextures, ownLevels, rs, ps and groups are written before they are read.
    clip = {};
    tex0 = tex1 = mask = {};
    fill = cull = 3;
    needGrad = false;
    fast = false;
    owner = nullptr;
    binned = false;
    for (float& f : modelColor) f = 1.0f;
    modelTint = false;
    for (float* v : {psMode, psSat, psMask, psConst, psScale, psOffset, psGrad, psBlend, maskChannel})
        std::memset(v, 0, 16);
    ambientMask = shadowMask = clipDepth = {};
    filterTex = filterMask = {};
    if (!roles) return;
    roles = false;
    std::memset(ambient, 0, sizeof ambient);
    std::memset(filter, 0, sizeof filter);
    std::memset(sky, 0, sizeof sky);
    for (SamplerView& v : skyTex) v = {};
    std::memset(skyInverse, 0, sizeof skyInverse);
    std::memset(skyRay, 0, sizeof skyRay);
    std::memset(maskVolume, 0, sizeof maskVolume);
    std::memset(lightShaft, 0, sizeof lightShaft);
    std::memset(cloudLight, 0, sizeof cloudLight);
    maskDepth = maskShape = {};
    std::memset(fog, 0, sizeof fog);
    std::memset(fogKeys, 0, sizeof fogKeys);
    fogTable = {};
    std::memset(water, 0, sizeof water);
    for (SamplerView& v : waterTex) v = {};

    std::memset(capture, 0, sizeof capture);
    std::memset(captureUnproject, 0, sizeof captureUnproject);
    for (SamplerView& v : captureTex) v = {};
    for (SamplerView& v : yuvTex) v = {};
    depthToAlphaView = {};

    std::memset(shadow, 0, sizeof shadow);
    shadowMap = {};
    std::memset(shadowBlur, 0, sizeof shadowBlur);
    std::memset(fogScreen, 0, sizeof fogScreen);
}

// After set-up: the pixels read only what the work holds itself.
void Context::own() {
    std::memcpy(rs, d.rs, sizeof rs);
    ps = *d.ps;
    SamplerView* views[kOwnedViews] = {&tex0, &tex1, &mask, &ambientMask, &maskDepth, &maskShape, &fogTable};
    for (uint32_t i = 0; i < kSkyTextures; ++i) views[7 + i] = &skyTex[i];
    for (uint32_t i = 0; i < kWaterTextures; ++i) views[7 + kSkyTextures + i] = &waterTex[i];
    views[7 + kSkyTextures + kWaterTextures] = &shadowMap;
    views[8 + kSkyTextures + kWaterTextures] = &shadowMask;
    views[9 + kSkyTextures + kWaterTextures] = &clipDepth;

    for (uint32_t i = 0; i < kCaptureTextures; ++i) views[10 + kSkyTextures + kWaterTextures + i] = &captureTex[i];
    views[10 + kSkyTextures + kWaterTextures + kCaptureTextures] = &depthToAlphaView;
    for (uint32_t i = 0; i < kYuvFragments; ++i)
        views[11 + kSkyTextures + kWaterTextures + kCaptureTextures + i] = &yuvTex[i];

    for (uint32_t i = 0; i < kOwnedViews; ++i) {
        SamplerView& v = *views[i];
        if (!v.tex) continue;
        ownTextures[i] = *v.tex;
        const uint32_t n = v.tex->levels * (v.tex->type == D3DRTYPE_CUBETEXTURE ? 6u : 1u);
        ownLevels[i].assign(v.tex->level, v.tex->level + n);
        ownTextures[i].level = ownLevels[i].data();
        v.tex = &ownTextures[i];
        for (const RLevel& l : ownLevels[i])
            if (std::find(reads.begin(), reads.end(), l.bits) == reads.end()) reads.push_back(l.bits);
    }
    d.rs = rs;
    d.ps = &ps;
    d.vs = nullptr;
    d.ss = nullptr;
    d.vsConst = d.psConst = nullptr;
    d.elements = nullptr;
    for (const RTexture*& t : d.textures) t = nullptr;
    for (RStream& st : d.streams) st.data = nullptr;
    d.indices = nullptr;
    for (const RSurface& t : d.targets)
        if (t.bits) writes.push_back(t.bits);
    if (d.depth.bits) writes.push_back(d.depth.bits);
}

// ---- the queue ----

constexpr size_t kMaxQueued = 4096;
// Queued work of at least this many works goes to the drawing thread while
// the caller sets up the next draws; a frame of a few large draws stays one
// batch, drawn when the frame ends.
constexpr size_t kHandOffWorks = 16;

struct Queue {
    std::mutex lock;                       // everything below
    std::condition_variable idle, handed;  // no batch in flight; a batch for the drawing thread
    bool drawing = false;                  // a batch is in flight (on the drawing thread or a caller)
    pid_t driver = 0;                      // the process whose drawing thread runs (a fork has none)
    std::vector<BandWork*> pending, toDraw;
    uint64_t pendingPixels = 0;
    std::vector<const void*> writes, reads, rowReads;   // of the pending work
    std::vector<const void*> inFlight;                  // what the batch in flight touches
    // The draw queued last, which a draw of the same state may join while
    // it is still the last pending work.
    Context* open = nullptr;
};

Queue& queue() {
    static Queue* q = new Queue;
    return *q;
}

bool listed(const std::vector<const void*>& v, const void* p) { return std::find(v.begin(), v.end(), p) != v.end(); }

void addUnique(std::vector<const void*>& v, const std::vector<const void*>& from) {
    for (const void* p : from)
        if (!listed(v, p)) v.push_back(p);
}

bool meets(const std::vector<const void*>& a, const std::vector<const void*>& b) {
    for (const void* p : a)
        if (listed(b, p)) return true;
    return false;
}

bool pendingTouches(const Queue& q, const void* bits) {
    return listed(q.writes, bits) || listed(q.reads, bits) || listed(q.rowReads, bits);
}

// Each band of rows is one job: its works in their order, so a pixel sees
// them as they were queued whichever worker draws it.
void drawBatch(const std::vector<BandWork*>& batch) {
    if (batch.empty()) return;
    int32_t top = INT32_MAX, bottom = INT32_MIN;
    uint64_t pixels = 0;
    for (const BandWork* w : batch)
        if (w->top < w->bottom) top = std::min(top, w->top), bottom = std::max(bottom, w->bottom), pixels += w->pixels;
    if (top < bottom) {
        const uint32_t first = uint32_t(top) / kBand, bands = uint32_t(bottom - 1) / kBand + 1 - first;
        // The works of each band, by counting.
        std::vector<uint32_t> start(bands + 1, 0);
        for (const BandWork* w : batch)
            if (w->top < w->bottom)
                for (uint32_t b = uint32_t(w->top) / kBand; b <= uint32_t(w->bottom - 1) / kBand; ++b) ++start[b - first + 1];
        for (uint32_t b = 0; b < bands; ++b) start[b + 1] += start[b];
        std::vector<uint32_t> fill(start.begin(), start.end() - 1), index(start[bands]);
        for (uint32_t i = 0; i < batch.size(); ++i) {
            const BandWork* w = batch[i];
            if (w->top < w->bottom)
                for (uint32_t b = uint32_t(w->top) / kBand; b <= uint32_t(w->bottom - 1) / kBand; ++b)
                    index[fill[b - first]++] = i;
        }
        const std::function<void(uint32_t)> job = [&](uint32_t b) {
            const int32_t y0 = int32_t((first + b) * kBand), y1 = y0 + int32_t(kBand);
            for (uint32_t k = start[b]; k < start[b + 1]; ++k) {
                BandWork* w = batch[index[k]];
                w->drawRows(std::max(y0, w->top), std::min(y1, w->bottom));
            }
        };
        for (BandWork* w : batch) w->begin();
        forEachPart(bands, pixels, job);
    }
    for (BandWork* w : batch) w->release();
}

// Under q.lock with no batch in flight: the pending work becomes the batch
// in flight.
std::vector<BandWork*> takePending(Queue& q) {
    std::vector<BandWork*> batch;
    batch.swap(q.pending);
    q.inFlight.swap(q.writes);
    addUnique(q.inFlight, q.reads);
    addUnique(q.inFlight, q.rowReads);
    q.writes.clear();
    q.reads.clear();
    q.rowReads.clear();
    q.pendingPixels = 0;
    q.drawing = true;
    return batch;
}

void batchDone(Queue& q) {
    q.inFlight.clear();
    q.drawing = false;
    q.idle.notify_all();
}

// Draws the pending work on the calling thread once the batch in flight,
// if any, is done: batches are drawn one at a time, in the order queued.
void drawPendingNow(Queue& q, std::unique_lock<std::mutex>& l) {
    q.idle.wait(l, [&] { return !q.drawing; });
    if (q.pending.empty()) return;
    std::vector<BandWork*> batch = takePending(q);
    l.unlock();
    drawBatch(batch);
    l.lock();
    batchDone(q);
}

void driverLoop() {
    // As the workers: drawing yields to the cabinet's logic.
    sched_param none{};
    sched_setscheduler(0, SCHED_BATCH, &none);
    Queue& q = queue();
    std::unique_lock<std::mutex> l(q.lock);
    for (;;) {
        q.handed.wait(l, [&] { return !q.toDraw.empty(); });
        std::vector<BandWork*> batch;
        batch.swap(q.toDraw);
        l.unlock();
        drawBatch(batch);
        l.lock();
        batchDone(q);
    }
}

// Under q.lock: with nothing in flight, enough pending work goes to the
// drawing thread, so that the caller's set-up and the pixels overlap.
void handOff(Queue& q) {
    if (q.drawing || q.pendingPixels < kWorkerPixels || q.pending.size() < kHandOffWorks || rasterWorkers() < 2) return;
    q.toDraw = takePending(q);
    if (q.driver != getpid()) {
        q.driver = getpid();
        std::thread(driverLoop).detach();
    }
    q.handed.notify_one();
}

// As queueWork; `open` (the work itself or null) may take later draws.
void queueOpen(BandWork* work, Context* open) {
    if (!work) return;
    Queue& q = queue();
    std::unique_lock<std::mutex> l(q.lock);
    // Work queued before it that it depends on is drawn first.
    while (!q.pending.empty() && (meets(work->reads, q.writes) || meets(work->writes, q.reads))) drawPendingNow(q, l);
    q.pending.push_back(work);
    addUnique(q.writes, work->writes);
    addUnique(q.reads, work->reads);
    addUnique(q.rowReads, work->rowReads);
    q.pendingPixels += work->pixels;
    q.open = open;
    if (q.pending.size() >= kMaxQueued) drawPendingNow(q, l);
    else handOff(q);
}

} // namespace

void queueWork(BandWork* work) { queueOpen(work, nullptr); }

void finishWork() {
    Queue& q = queue();
    std::unique_lock<std::mutex> l(q.lock);
    drawPendingNow(q, l);
}

void finishWorkOn(const void* bits) {
    if (!bits) return;
    Queue& q = queue();
    std::unique_lock<std::mutex> l(q.lock);
    if (!pendingTouches(q, bits) && !listed(q.inFlight, bits)) return;
    q.idle.wait(l, [&] { return !q.drawing; });   // a batch in flight ends first
    if (pendingTouches(q, bits)) drawPendingNow(q, l);
}

bool workTouches(const void* bits) {
    Queue& q = queue();
    std::lock_guard<std::mutex> l(q.lock);
    return pendingTouches(q, bits) || listed(q.inFlight, bits);
}

namespace {

// Drawn contexts are kept for later draws with their lists' room, so that a
// frame of many small draws does not allocate (and fault in) its set-up
// again and again: as many as can be queued and in flight at once.
constexpr size_t kKeptContexts = 2 * kMaxQueued + 1;
constexpr uint64_t kScratchVertices = 1u << 16;

struct ContextStore {
    std::mutex lock;
    std::vector<Context*> kept;
};

ContextStore& contextStore() {
    static ContextStore* s = new ContextStore;
    return *s;
}

Context* newContext(const RDraw& draw) {
    ContextStore& s = contextStore();
    Context* c = nullptr;
    {
        std::lock_guard<std::mutex> l(s.lock);
        if (!s.kept.empty()) {
            c = s.kept.back();
            s.kept.pop_back();
        }
    }
    if (!c) return new (std::nothrow) Context(draw);
    c->reuse(draw);
    return c;
}

} // namespace

void Context::release() {
    ContextStore& s = contextStore();
    {
        std::lock_guard<std::mutex> l(s.lock);
        if (s.kept.size() < kKeptContexts) {
            s.kept.push_back(this);
            return;
        }
    }
    delete this;
}

namespace {

// The draw's vertices fetched and its primitives set up into the work,
// after its primitives from `firstTri` on; their rows and cost added.
void setupPrimitives(Context& cx, const RDraw& d, size_t firstTri) {
    const Planes pl{float(2.0 * kGuardPixels / d.viewport.Width), float(2.0 * kGuardPixels / d.viewport.Height)};
    Fetcher fetcher(d);
    uint64_t verts = 0;
    switch (d.type) {
    case D3DPT_POINTLIST: verts = d.primitives; break;
    case D3DPT_LINELIST: verts = uint64_t(d.primitives) * 2; break;
    case D3DPT_LINESTRIP: verts = d.primitives ? d.primitives + 1ull : 0; break;
    case D3DPT_TRIANGLELIST: verts = uint64_t(d.primitives) * 3; break;
    default: verts = d.primitives ? d.primitives + 2ull : 0;
    }
    // Scratch of the calling thread; every entry is written before it is read.
    thread_local std::vector<Vtx> vtx;
    thread_local std::vector<uint8_t> ok;
    if (vtx.size() > kScratchVertices && verts <= kScratchVertices) vtx = {}, ok = {};   // a huge draw's room goes
    if (vtx.size() < verts) vtx.resize(static_cast<size_t>(verts));
    if (ok.size() < verts) ok.resize(static_cast<size_t>(verts));
    for (uint32_t inst = 0; inst < fetcher.instances(); ++inst) {
        for (uint64_t i = 0; i < verts; ++i) {
            int64_t index;
            ok[i] = fetcher.indexOf(i, &index) && fetcher.vertex(index, inst, &vtx[i]);
        }
        for (uint32_t p = 0; p < d.primitives; ++p) {
            switch (d.type) {
            case D3DPT_POINTLIST:
                if (ok[p]) setupPoint(cx, pl, vtx[p]);
                break;
            case D3DPT_LINELIST:
                if (ok[2 * p] && ok[2 * p + 1]) setupLine(cx, pl, vtx[2 * p], vtx[2 * p + 1]);
                break;
            case D3DPT_LINESTRIP:
                if (ok[p] && ok[p + 1]) setupLine(cx, pl, vtx[p], vtx[p + 1]);
                break;
            case D3DPT_TRIANGLELIST:
                if (ok[3 * p] && ok[3 * p + 1] && ok[3 * p + 2]) setupTriangle(cx, pl, vtx[3 * p], vtx[3 * p + 1], vtx[3 * p + 2]);
                break;
            case D3DPT_TRIANGLESTRIP:
                // Odd triangles swap their first two corners to keep the winding.
                if (ok[p] && ok[p + 1] && ok[p + 2]) {
                    if (p & 1) setupTriangle(cx, pl, vtx[p + 1], vtx[p], vtx[p + 2]);
                    else setupTriangle(cx, pl, vtx[p], vtx[p + 1], vtx[p + 2]);
                }
                break;
            default:
                if (ok[0] && ok[p + 1] && ok[p + 2]) setupTriangle(cx, pl, vtx[0], vtx[p + 1], vtx[p + 2]);
            }
        }
    }
    const Rect& c = cx.clip;
    int32_t top = cx.top, bottom = cx.bottom;
    if (!firstTri) top = c.bottom, bottom = c.top;
    uint64_t area = 0;
    for (size_t i = firstTri; i < cx.tris.size(); ++i) {
        const Tri& t = cx.tris[i];
        top = std::min(top, t.minY), bottom = std::max(bottom, t.maxY + 1);
        area += uint64_t(t.maxX - t.minX + 1) * uint64_t(t.maxY - t.minY + 1);
    }
    if (!cx.lines.empty() || !cx.points.empty()) top = c.top, bottom = c.bottom;
    area += (cx.lines.size() + cx.points.size()) * 16;
    cx.top = top;
    cx.bottom = bottom;
    cx.pixels += area;
}

// A work joined by draws takes at most this many triangles, so that the
// drawing thread still gets work while later draws are set up.
constexpr size_t kJoinedTris = 64;

// A draw made with the state of the draw queued last joins it while that
// one is still the last pending work: its triangles are drawn after the
// others' in every band, as a work of its own would be.
bool joinOpen(const RDraw& draw, std::atomic<uint64_t>* samples, const void* owner) {
    Queue& q = queue();
    std::unique_lock<std::mutex> l(q.lock);
    Context* cx = q.open;
    if (!cx || q.pending.empty() || q.pending.back() != cx || cx->owner != owner || cx->samplesOut != samples ||
        cx->fill != 3 || !cx->rowReads.empty() || cx->tris.size() >= kJoinedTris)
        return false;
    const uint64_t before = cx->pixels;
    setupPrimitives(*cx, draw, cx->tris.size());
    q.pendingPixels += cx->pixels - before;
    gJoined.fetch_add(1, std::memory_order_relaxed);
    handOff(q);
    return true;
}

} // namespace

void rasterise(const RDraw& draw, std::atomic<uint64_t>* samples, const void* owner, bool sameState) {
    if (!draw.vs || !draw.ps || !draw.vs->drawable || !draw.ps->drawable || !draw.targets[0].bits) return;
    if (owner && sameState && joinOpen(draw, samples, owner)) return;
    Context* work = newContext(draw);
    if (!work) return;
    Context& cx = *work;
    const RDraw& d = cx.d;
    cx.samplesOut = samples;
    cx.costKey = gCosting.load(std::memory_order_relaxed) ? draw.ps : nullptr;
    if (cx.costKey) addCost(cx.costKey, *draw.ps, true, 0, 0, 0);
    const RSurface& rt = d.targets[0];
    Rect c{int32_t(d.viewport.X), int32_t(d.viewport.Y), int32_t(d.viewport.X + d.viewport.Width),
           int32_t(d.viewport.Y + d.viewport.Height)};
    if (d.rs[174]) {
        c.left = std::max(c.left, d.scissor.left);
        c.top = std::max(c.top, d.scissor.top);
        c.right = std::min(c.right, d.scissor.right);
        c.bottom = std::min(c.bottom, d.scissor.bottom);
    }
    c.left = std::max(c.left, 0);
    c.top = std::max(c.top, 0);
    c.right = std::min(c.right, int32_t(rt.width));
    c.bottom = std::min(c.bottom, int32_t(rt.height));
    if (d.depth.bits) {
        c.right = std::min(c.right, int32_t(d.depth.width));
        c.bottom = std::min(c.bottom, int32_t(d.depth.height));
    }
    if (c.left >= c.right || c.top >= c.bottom || !d.viewport.Width || !d.viewport.Height) {
        work->release();
        return;
    }
    cx.clip = c;
    cx.fill = d.rs[8] >= 1 && d.rs[8] <= 3 ? d.rs[8] : 3;
    cx.cull = d.rs[22];
    const PixelProgram& ps = *d.ps;
    cx.tex0 = samplerView(d, ps.tex0);
    if (ps.tex0AsStored) cx.tex0.srgb = false;
    if (ps.tex0Level.kind && cx.tex0.tex) {
        // One level, as the sampler's most detailed one: no mip filter.
        float level[4] = {};
        loadConst(ps.tex0Level, d.psConst, level);
        const float top = float(cx.tex0.tex->levels - 1);
        cx.tex0.maxLevel = std::isfinite(level[0]) ? uint32_t(std::clamp(level[0], 0.0f, top)) : 0u;
        cx.tex0.mip = 0;
    }
    cx.tex1 = samplerView(d, ps.tex1);
    cx.mask = samplerView(d, ps.mask);
    cx.needGrad = cx.tex0.tex && (cx.tex0.tex->levels > 1 || cx.tex0.mag != cx.tex0.min);
    loadConst(ps.constColor, d.psConst, cx.psConst);
    loadConst(ps.colorScale, d.psConst, cx.psScale);
    loadConst(ps.colorOffset, d.psConst, cx.psOffset);
    if (ps.modelColor.kind) {
        float alpha[4];
        constRow(ps.modelColor, d.psConst, 0, cx.modelColor);
        constRow(ps.modelColor, d.psConst, 1, alpha);
        cx.modelColor[3] = alpha[0];
        for (float f : cx.modelColor) cx.modelTint = cx.modelTint || f != 1.0f;
        // Factors of colours as shown, onto the linear values the target's encode gives back.
        if (ps.targetSrgb)
            for (int i = 0; i < 3; ++i) cx.modelColor[i] = srgbToLinear(unit(cx.modelColor[i]));
    }
    if (ps.targetSrgb)
        for (int i = 0; i < 3; ++i) {
            // Colours as shown: into the linear values the target's encode gives back.
            cx.psConst[i] = srgbToLinear(unit(cx.psConst[i]));
            if (ps.colorScale.kind) cx.psScale[i] = decodeSigned(cx.psScale[i]);
            if (ps.colorOffset.kind) cx.psOffset[i] = decodeSigned(cx.psOffset[i]);
        }
    loadConst(ps.colorMode, d.psConst, cx.psMode);
    loadConst(ps.saturation, d.psConst, cx.psSat);
    loadConst(ps.maskFlag, d.psConst, cx.psMask);
    loadConst(ps.gradation, d.psConst, cx.psGrad);
    loadConst(ps.blendFactor, d.psConst, cx.psBlend);
    cx.roles = ps.lit || ps.ambient.kind || ps.filterStage || ps.skyStage || ps.maskEdge || ps.fog || ps.fogCurve ||
               ps.fogScreen || ps.waterStage || ps.receives || ps.shadowBlur || ps.lightShaft || ps.captureStage ||
               ps.depthToAlpha >= 0;
    for (uint32_t i = 0; i < ps.lightCount; ++i) std::memcpy(cx.lights[i], d.psConst + ps.lightReg[i], sizeof cx.lights[i]);
    if (ps.ambient.kind == 1) std::memcpy(cx.ambient, d.psConst + ps.ambient.reg, sizeof cx.ambient);
    loadConst(ps.maskChannel, d.psConst, cx.maskChannel);
    cx.ambientMask = samplerView(d, ps.ambientMask);
    if (ps.filterStage) {
        std::memcpy(cx.filter, d.psConst + ps.filterConst, size_t(filterStageRows(ps.filterStage)) * 16);
        if (ps.maskDepth >= 0 && d.textures[ps.maskDepth] && d.textures[ps.maskDepth]->levels)
            cx.maskDepth.tex = d.textures[ps.maskDepth];
        for (uint32_t i = 0; i < kYuvFragments; ++i) {
            const int8_t f = ps.filterTex[i];
            if (f >= 0 && d.textures[f] && d.textures[f]->levels) cx.yuvTex[i].tex = d.textures[f];
        }
    }
    if (ps.skyStage) {
        std::memcpy(cx.sky, d.psConst + ps.skyConst, size_t(skyStageRows(ps.skyStage)) * 16);
        for (uint32_t i = 0; i < kSkyTextures; ++i) cx.skyTex[i] = samplerView(d, ps.skyTex[i]);
        invertSky(cx);
    }
    if (ps.maskEdge) {
        std::memcpy(cx.maskVolume, d.psConst + ps.maskConst, sizeof cx.maskVolume);
        if (ps.maskDepth >= 0 && d.textures[ps.maskDepth] && d.textures[ps.maskDepth]->levels)
            cx.maskDepth.tex = d.textures[ps.maskDepth];
        cx.maskShape = samplerView(d, ps.maskShape);
    }
    if (ps.fog) {
        std::memcpy(cx.fog, d.psConst + ps.fogConst, sizeof cx.fog);
        cx.fogTable = samplerView(d, ps.fogTable);
    }
    if (ps.fogCurve) std::memcpy(cx.fogKeys, d.psConst + ps.fogCurveConst, sizeof cx.fogKeys);
    if (ps.lightShaft) {
        std::memcpy(cx.lightShaft, d.psConst + ps.lightShaftConst, sizeof cx.lightShaft);
        if (ps.lightShaftDepth >= 0 && d.textures[ps.lightShaftDepth] && d.textures[ps.lightShaftDepth]->levels)
            cx.maskDepth.tex = d.textures[ps.lightShaftDepth];
    }
    if (ps.cloudLight) std::memcpy(cx.cloudLight, d.psConst + ps.cloudLightConst, sizeof cx.cloudLight);
    if (ps.fogScreen) {
        std::memcpy(cx.fogScreen, d.psConst + ps.fogScreenConst, sizeof cx.fogScreen);
        if (ps.fogScreenDepth >= 0 && d.textures[ps.fogScreenDepth] && d.textures[ps.fogScreenDepth]->levels)
            cx.maskDepth.tex = d.textures[ps.fogScreenDepth];
        cx.fogTable = samplerView(d, ps.fogTable);
    }
    if (ps.waterStage) {
        std::memcpy(cx.water, d.psConst + ps.waterConst, size_t(waterStageRows(ps.waterStage)) * 16);
        for (uint32_t i = 0; i < kWaterTextures; ++i) {
            cx.waterTex[i] = samplerView(d, ps.waterTex[i]);
            // The depth is read by texel, of any format.
            if (i == WATER_TEX_DEPTH && ps.waterTex[i] >= 0 && d.textures[ps.waterTex[i]] &&
                d.textures[ps.waterTex[i]]->levels)
                cx.waterTex[i].tex = d.textures[ps.waterTex[i]];
        }
    }

    if (ps.depthToAlpha >= 0 && d.textures[ps.depthToAlpha] && d.textures[ps.depthToAlpha]->levels)
        cx.depthToAlphaView.tex = d.textures[ps.depthToAlpha];
    if (ps.captureStage) {
        std::memcpy(cx.capture, d.psConst + ps.captureConst, size_t(captureStageRows(ps.captureStage)) * 16);
        for (uint32_t i = 0; i < kCaptureTextures; ++i) cx.captureTex[i] = samplerView(d, ps.captureTex[i]);
        if (ps.captureUnproject >= 0)
            std::memcpy(cx.captureUnproject, d.psConst + ps.captureUnproject, sizeof cx.captureUnproject);
        // The depth is read by texel, of any format.
        const int8_t dt = ps.captureTex[CAPTURE_DEPTH];
        if (ps.captureStage == PROJECT && dt >= 0 && d.textures[dt] && d.textures[dt]->levels)
            cx.maskDepth.tex = d.textures[dt];
    }

    if (ps.receives) {
        const uint32_t rows = (ps.shadowReceive & kShadowDeferred) ? kShadowDeferredRows
                              : (ps.shadowReceive & kShadowCube) ? kShadowCubeRows
                                                                 : kShadowReceiveRows;
        std::memcpy(cx.shadow, d.psConst + ps.shadowConst, size_t(rows) * 16);
        if ((ps.shadowReceive & kShadowDeferred) && ps.maskDepth >= 0 && d.textures[ps.maskDepth] &&
            d.textures[ps.maskDepth]->levels)
            cx.maskDepth.tex = d.textures[ps.maskDepth];
        cx.shadowMap = samplerView(d, ps.shadowMap);
    }
    if (ps.casterBias.kind) {
        float b[4] = {};
        loadConst(ps.casterBias, d.psConst, b);
        cx.casterBias = std::isfinite(b[0]) && b[0] > 0.0f ? b[0] : 0.0f;
    }
    if (ps.shadowBlur) {
        std::memcpy(cx.shadowBlur, d.psConst + ps.shadowBlurConst, sizeof cx.shadowBlur);
        cx.shadowMap = samplerView(d, ps.shadowMap);
    }
    cx.shadowMask = samplerView(d, ps.shadowMask);
    if (ps.shadowMaskRows.kind)
        for (uint32_t r = 0; r < 4; ++r) constRow(ps.shadowMaskRows, d.psConst, r, cx.shadowMaskRows[r]);
    if (ps.waterClip >= 0 && d.textures[ps.waterClip] && d.textures[ps.waterClip]->levels)
        cx.clipDepth.tex = d.textures[ps.waterClip];

    setupPrimitives(cx, d, 0);
    if (cx.prims.empty()) {
        work->release();
        return;
    }
    cx.own();
    cx.fast = fastDraw(cx);
    planGroups(cx);
    planFilterTex(cx, cx.tex0, cx.filterTex);
    planFilterTex(cx, cx.tex1, cx.filterMask);
    if (readsRowForRow(cx)) {
        const void* level = cx.tex0.tex->level[cx.tex0.maxLevel].bits;
        cx.reads.erase(std::find(cx.reads.begin(), cx.reads.end(), level));
        cx.rowReads.push_back(level);
    }
    cx.owner = owner;
    queueOpen(work, &cx);
}

bool rasterOn() {
    int v = gRaster.load();
    if (v < 0) {
        const char* s = plat::getSetting("QD7_GFX_RASTER");
        // A frame output shows pixels, so it draws them.
        v = (s && s[0] == '1') || frameOutputsOn() ? 1 : 0;
        int expected = -1;
        gRaster.compare_exchange_strong(expected, v);
        v = gRaster.load();
    }
    return v == 1;
}

uint32_t rasterWorkers() {
    uint32_t n = gWorkers.load();
    if (!n) {
        const char* s = plat::getSetting("QD7_GFX_THREADS");
        long v = 0;
        if (s && *s) {
            char* end = nullptr;
            v = std::strtol(s, &end, 10);
            if (*end || v < 1 || v > 256) v = 0;
        }
        // The processors this process may run on, less one.
        const uint32_t usable = plat::processorCount();
        n = v ? uint32_t(v) : std::max(1u, usable - 1);
        uint32_t expected = 0;
        gWorkers.compare_exchange_strong(expected, n);
        n = gWorkers.load();
    }
    return n;
}

void noteSkippedDraw() { gSkipped.fetch_add(1); }

void forEachPart(uint32_t count, uint64_t pixels, const std::function<void(uint32_t)>& job) {
    const uint32_t workers = rasterWorkers();
    if (workers > 1 && count > 1 && pixels >= kWorkerPixels) {
        pool().run(std::min(workers, count) - 1, count, job);
        return;
    }
    for (uint32_t i = 0; i < count; ++i) job(i);
}

} // namespace plat::gfx::detail

namespace plat::gfx {

void setRasterising(bool on) { detail::gRaster.store(on ? 1 : 0); }
bool isRasterising() { return detail::rasterOn(); }
void setRasterWorkers(uint32_t n) { detail::gWorkers.store(std::min(n, 256u)); }
void setRasterSimd(bool allowed) { detail::gSimd.store(allowed ? -1 : 0); }
uint64_t skippedDraws() { return detail::gSkipped.load(); }
uint64_t joinedDraws() { return detail::gJoined.load(); }

void startRasterCosts() {
    detail::finishWork();
    std::lock_guard<std::mutex> l(detail::gCostLock);
    detail::gCosts.clear();
    detail::gCosting.store(true);
}
void stopRasterCosts() {
    detail::finishWork();
    detail::gCosting.store(false);
}
uint32_t rasterCosts(RasterCost* out, uint32_t max) {
    detail::finishWork();
    std::lock_guard<std::mutex> l(detail::gCostLock);
    std::vector<RasterCost> v = detail::gCosts;
    std::sort(v.begin(), v.end(), [](const RasterCost& a, const RasterCost& b) { return a.nanos > b.nanos; });
    for (uint32_t i = 0; i < max && i < v.size(); ++i) out[i] = v[i];
    return uint32_t(v.size());
}

} // namespace plat::gfx
