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

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sched.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace plat::gfx::detail {

namespace {

using namespace shade;

constexpr int kSubBits = 8;
constexpr int64_t kSub = 1 << kSubBits;
constexpr uint32_t kBand = 32;
// Below this many pixels a draw or a fill is done on the calling thread.
constexpr uint64_t kWorkerPixels = 16384;
// Screen coordinates stay within this many pixels of the viewport's centre,
// which keeps the edge arithmetic inside 64 bits.
constexpr double kGuardPixels = 16384.0;
constexpr uint32_t kMaxInstances = 65536;
constexpr uint32_t kAttrs = 12;   // colour, texcoord 0, texcoord 1

struct F4 {
    float v[4];
};

// ---- settings ----

std::atomic<int> gRaster{-1};
std::atomic<uint32_t> gWorkers{0};
std::atomic<uint64_t> gSkipped{0};

// ---- workers ----

constexpr int kWorkerNice = 5;

class Pool {
public:
    // Runs job(0..count-1) on the calling thread and `helpers` others.
    void run(uint32_t helpers, uint32_t count, const std::function<void(uint32_t)>& job) {
        std::lock_guard<std::mutex> serial(mRunLock);
        {
            std::unique_lock<std::mutex> l(mLock);
            while (mThreads.size() < helpers) mThreads.emplace_back([this] { loop(); });
            mJob = &job;
            mCount = count;
            mNext.store(0);
            mWanted = helpers;
            mBusy = helpers;
            ++mGeneration;
        }
        mWake.notify_all();
        work();
        std::unique_lock<std::mutex> l(mLock);
        mDoneCv.wait(l, [this] { return mBusy == 0; });
        mJob = nullptr;
    }

private:
    void work() {
        for (uint32_t i; (i = mNext.fetch_add(1)) < mCount;) (*mJob)(i);
    }
    void loop() {
        // Drawing yields to the cabinet's logic: on a busy machine the update
        // thread keeps its processor and the drawing takes what is left.
        setpriority(PRIO_PROCESS, pid_t(gettid()), kWorkerNice);
        uint64_t seen = 0;
        std::unique_lock<std::mutex> l(mLock);
        for (;;) {
            mWake.wait(l, [&] { return mGeneration != seen && mWanted > 0; });
            seen = mGeneration;
            --mWanted;
            l.unlock();
            work();
            l.lock();
            if (--mBusy == 0) mDoneCv.notify_all();
        }
    }
    std::mutex mRunLock, mLock;
    std::condition_variable mWake, mDoneCv;
    std::vector<std::thread> mThreads;
    const std::function<void(uint32_t)>* mJob = nullptr;
    uint32_t mCount = 0, mWanted = 0, mBusy = 0;
    uint64_t mGeneration = 0;
    std::atomic<uint32_t> mNext{0};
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
    const FormatInfo fi = formatInfo(f);
    return fi.bits && !fi.depth;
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

// One level: plain and cube faces use u, v; volumes u, v, w.
F4 sampleLevel(const SamplerView& s, const RLevel& l, const float* c, bool linear, bool volume, const uint32_t* addr) {
    const int32_t w = int32_t(l.width), h = int32_t(l.height), dd = volume ? int32_t(l.depth) : 1;
    if (!linear) {
        const int64_t i = int64_t(std::floor(double(c[0]) * w)), j = int64_t(std::floor(double(c[1]) * h));
        const int64_t k = volume ? int64_t(std::floor(double(c[2]) * dd)) : 0;
        return texel(s, l, address(i, w, addr[0]), address(j, h, addr[1]), volume ? address(k, dd, addr[2]) : 0);
    }
    const double x = double(c[0]) * w - 0.5, y = double(c[1]) * h - 0.5;
    const double x0 = std::floor(x), y0 = std::floor(y);
    const float fx = float(x - x0), fy = float(y - y0);
    const int32_t ax0 = address(int64_t(x0), w, addr[0]), ax1 = address(int64_t(x0) + 1, w, addr[0]);
    const int32_t ay0 = address(int64_t(y0), h, addr[1]), ay1 = address(int64_t(y0) + 1, h, addr[1]);
    auto plane = [&](int32_t z) {
        F4 a = texel(s, l, ax0, ay0, z), b = texel(s, l, ax1, ay0, z);
        F4 p = texel(s, l, ax0, ay1, z), q = texel(s, l, ax1, ay1, z);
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

class Fetcher {
public:
    explicit Fetcher(const RDraw& d) : mD(d) {
        const VertexProgram& vs = *d.vs;
        const VertexInput* in[4] = {&vs.position, &vs.color, &vs.tex0, &vs.tex1};
        for (int k = 0; k < 4; ++k) {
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
        const VertexInput* in[4] = {&vs.position, &vs.color, &vs.tex0, &vs.tex1};
        float val[4][4] = {{0, 0, 0, 1}, {1, 1, 1, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}};
        for (int k = 0; k < 4; ++k) {
            if (mElem[k][0] < 0) continue;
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
            for (int i = 0; i < in[k]->components; ++i) val[k][i] = o[in[k]->first + i];
        }
        float* p = v->pos;
        std::memcpy(p, val[0], 16);
        if (vs.screen.kind) {
            float c[4];
            constRow(vs.screen, mD.vsConst, 0, c);
            p[0] = 2.0f * p[0] * c[0] + c[2] - 1.0f;
            p[1] = 2.0f * p[1] * c[1] + c[3] + 1.0f;
            p[3] = 1.0f;
        }
        if (vs.matrix[0].kind) mulMatrix(p, vs.matrix[0], mD.vsConst);
        if (vs.matrix[1].kind) mulMatrix(p, vs.matrix[1], mD.vsConst);
        if (vs.options & kColorArgb) std::swap(val[1][0], val[1][2]);
        std::memcpy(v->attr, val[1], 16);
        std::memcpy(v->attr + 4, val[2], 16);
        if (vs.options & kTex1Position) std::memcpy(v->attr + 8, val[0], 16);
        else std::memcpy(v->attr + 8, val[3], 16);
        for (int t = 0; t < 2; ++t)
            if (vs.texTransform[t].kind) {
                float so[4];
                constRow(vs.texTransform[t], mD.vsConst, 0, so);
                float* tc = v->attr + 4 + 4 * t;
                tc[0] = tc[0] * so[0] + so[2];
                tc[1] = tc[1] * so[1] + so[3];
            }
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
    const RDraw& mD;
    int mElem[4][2];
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

struct Context {
    const RDraw& d;
    Rect clip;   // viewport, scissor and target 0 together
    SamplerView tex0, tex1, mask;
    std::vector<Tri> tris;
    std::vector<Line> lines;
    std::vector<Pix> points;
    std::vector<Prim> prims;
    uint32_t fill = 3, cull = 3;
    bool needGrad = false;
    float psMode[4] = {}, psSat[4] = {}, psMask[4] = {}, psConst[4] = {}, psScale[4] = {}, psOffset[4] = {},
          psGrad[4] = {};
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

void writeTarget(const RSurface& t, int32_t x, int32_t y, const F4& c, uint32_t mask, bool srgb) {
    uint8_t* p = t.bits + size_t(y) * t.pitch + size_t(x) * (t.format == D3DFMT_A16B16G16R16F ? 8 : 4);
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
        float v = c.v[i];
        if (srgb && i < 3) v = linearToSrgb(unit(v));
        w = (w & ~(0xFFu << shift[i])) | quant8(v) << shift[i];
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

class Shader {
public:
    explicit Shader(Context& cx) : cx(cx), ps(*cx.d.ps) {}

    F4 colour(const float* a, const Grad& g, int32_t x, int32_t y) const {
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
        if (ps.colorScale.kind)
            for (int i = 0; i < 4; ++i) c.v[i] = c.v[i] * cx.psScale[i] + cx.psOffset[i];
        if (ps.colorMode.kind && cx.psMode[0] == 1.0f) {
            const float lum = 0.299f * c.v[0] + 0.587f * c.v[1] + 0.114f * c.v[2];
            for (int i = 0; i < 3; ++i) c.v[i] = lum + (c.v[i] - lum) * cx.psSat[0];
        }
        if (ps.mask >= 0 && cx.psMask[0] == 1.0f && cx.d.targets[0].width) {
            const float at[3] = {(float(x) + 0.5f) / float(cx.d.targets[0].width),
                                 (float(y) + 0.5f) / float(cx.d.targets[0].height), 0.0f};
            c.v[3] *= sample(cx.mask, at, Grad{}).v[3];
        }
        return c;
    }

    Context& cx;
    const PixelProgram& ps;
};

bool fastDraw(const Context& cx);

// The tests and writes of one pixel; true when its sample passed.
class Output {
public:
    explicit Output(Context& cx) : cx(cx), rs(cx.d.rs), sh(cx) {
        alphaTest = rs[15] != 0;
        blendOn = rs[27] != 0;
        srgb = rs[194] != 0;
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
        fast = fastDraw(cx);
    }

    template <class ColourFn>
    bool pixel(int32_t x, int32_t y, float z, bool ccw, const ColourFn& colourFn) {
        F4 c;
        bool shaded = false;
        if (alphaTest) {
            c = colourFn();
            shaded = true;
            if (!cmpPass(rs[25], quant8(c.v[3]), rs[24] & 0xFF)) return false;
        }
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
        if (!shaded) c = colourFn();
        for (uint32_t i = 0; i < kMaxRenderTargets; ++i) {
            const RSurface& t = cx.d.targets[i];
            if (!t.bits || !(cx.d.ps->outputs >> i & 1) || !(masks[i] & 0xF)) continue;
            if (uint32_t(x) >= t.width || uint32_t(y) >= t.height) continue;
            F4 out = c;
            if (t.format != D3DFMT_A16B16G16R16F)
                for (float& v : out.v) v = unit(v);
            if (blendOn) out = blend(rs, out, readTarget(t, x, y, srgb));
            writeTarget(t, x, y, out, masks[i], srgb);
        }
        return true;
    }

    Context& cx;
    const uint32_t* rs;
    Shader sh;
    bool alphaTest, blendOn, srgb, hasDepth, zOn, zWrite, stencilOn, twoSided, fast;
    uint32_t masks[4];
};

int64_t floorDiv(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// The common draw: one A8R8G8B8/X8R8G8B8 texture of one level and one filter,
// times the vertex colour or not, no tests, one full-mask 8-bit target,
// blending off or source alpha over. The arithmetic is colour()'s and
// pixel()'s, step for step, so the bytes are the same; only their choices
// are made once.
bool fastDraw(const Context& cx) {
    const RDraw& d = cx.d;
    const PixelProgram& ps = *d.ps;
    const uint32_t* rs = d.rs;
    const SamplerView& s = cx.tex0;
    if (ps.base != BASE_TEXTURE && ps.base != BASE_TEXTURE_COLOR) return false;
    if (!s.tex || s.tex->type != D3DRTYPE_TEXTURE || s.tex->levels != 1 || s.mag != s.min || s.srgb) return false;
    if (s.tex->format != D3DFMT_A8R8G8B8 && s.tex->format != D3DFMT_X8R8G8B8) return false;
    if (ps.tex1 >= 0 || ps.colorScale.kind || ps.colorMode.kind) return false;
    if (ps.mask >= 0 && cx.psMask[0] == 1.0f) return false;
    if (rs[15] || rs[194] || (d.depth.bits && (rs[7] || (d.depth.format == D3DFMT_D24S8 && rs[52])))) return false;
    const RSurface& t = d.targets[0];
    if ((t.format != D3DFMT_A8R8G8B8 && t.format != D3DFMT_X8R8G8B8) || !(ps.outputs & 1) || (rs[168] & 0xF) != 0xF)
        return false;
    for (uint32_t i = 1; i < kMaxRenderTargets; ++i)
        if (d.targets[i].bits && (ps.outputs >> i & 1) && ((i == 1 ? rs[190] : i == 2 ? rs[191] : rs[192]) & 0xF))
            return false;
    if (rs[27]) {
        const bool over = rs[19] == 5 && rs[20] == 6 && rs[171] == 1;
        if (!over || rs[206]) return false;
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
// colour and alpha in 16. Each channel stays within 1 of the float path.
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

bool fixedSpan(Context& cx, const Tri& t, const Planes6& pl, int32_t y, int32_t xs, int32_t xe) {
    const SamplerView& s = cx.tex0;
    const RLevel& l = s.tex->level[s.maxLevel];
    const bool linear = s.mag >= 2, colour = cx.d.ps->base == BASE_TEXTURE_COLOR, blendOn = cx.d.rs[27] != 0;
    const int32_t tw = int32_t(l.width), th = int32_t(l.height);
    const double n = double(xe - xs);
    const double fx0 = double(xs - t.minX), fy0 = double(y - t.minY);
    auto plane = [&](int i) { return Plane{pl.at[i] + pl.dx[i] * fx0 + pl.dy[i] * fy0, pl.dx[i]}; };
    const Plane pu = plane(4), pv = plane(5);
    const double half = linear ? 0.5 : 0.0;
    const double u0 = pu.at * tw - half, du = pu.dx * tw, v0 = pv.at * th - half, dv = pv.dx * th;
    auto small = [&](double a, double d) {
        return std::isfinite(a) && std::isfinite(d) && std::fabs(a) < 1e6 && std::fabs(a + d * n) < 1e6;
    };
    if (!small(u0, du) || !small(v0, dv)) return false;
    int64_t U = toFix(u0 * kFix), V = toFix(v0 * kFix);
    const int64_t dU = toFix(du * kFix), dV = toFix(dv * kFix);
    int64_t C[4] = {65536, 65536, 65536, 65536}, dC[4] = {0, 0, 0, 0};
    if (colour)
        for (int i = 0; i < 4; ++i) {
            const Plane pc = plane(i);
            const double c0 = pc.at * 65536.0, dc = pc.dx * 65536.0;
            if (!small(c0, dc)) return false;
            C[i] = toFix(c0 * 65536.0);   // 16.16 colour in 32 fraction bits
            dC[i] = toFix(dc * 65536.0);
        }
    const bool x8 = s.tex->format == D3DFMT_X8R8G8B8;
    const uint32_t border = quant8(s.border.v[0]) << 16 | quant8(s.border.v[1]) << 8 | quant8(s.border.v[2]) |
                            quant8(s.border.v[3]) << 24;
    auto texel = [&](int32_t x, int32_t yy) -> uint32_t {
        if (x < 0 || yy < 0) return border;
        const uint32_t w = rd32(l.bits + size_t(yy) * l.pitch + size_t(x) * 4);
        return x8 ? w | 0xFF000000u : w;
    };
    const uint32_t* addr = s.addr;
    const RSurface& rt = cx.d.targets[0];
    const bool tx8 = rt.format == D3DFMT_X8R8G8B8;
    uint8_t* row = rt.bits + size_t(y) * rt.pitch;
    for (int32_t x = xs; x <= xe; ++x, U += dU, V += dV) {
        const int64_t iu = U >> 32, iv = V >> 32;
        uint64_t P[4];   // channel values (blue, green, red, alpha) x 2^24
        if (!linear) {
            const uint32_t w = texel(address(iu, tw, addr[0]), address(iv, th, addr[1]));
            for (int k = 0; k < 4; ++k) P[k] = uint64_t((w >> (8 * k)) & 255) << 24;
        } else {
            const uint32_t fx = uint32_t(U >> 20) & 0xFFF, fy = uint32_t(V >> 20) & 0xFFF;
            uint32_t t00, t01, t10, t11;
            if (iu >= 0 && iu + 1 < tw && iv >= 0 && iv + 1 < th) {   // inside: no addressing
                const uint8_t* p = l.bits + size_t(iv) * l.pitch + size_t(iu) * 4;
                t00 = rd32(p), t01 = rd32(p + 4), t10 = rd32(p + l.pitch), t11 = rd32(p + l.pitch + 4);
                if (x8) t00 |= 0xFF000000u, t01 |= 0xFF000000u, t10 |= 0xFF000000u, t11 |= 0xFF000000u;
            } else {
                const int32_t xa = address(iu, tw, addr[0]), xb = address(iu + 1, tw, addr[0]);
                const int32_t ya = address(iv, th, addr[1]), yb = address(iv + 1, th, addr[1]);
                t00 = texel(xa, ya), t01 = texel(xb, ya), t10 = texel(xa, yb), t11 = texel(xb, yb);
            }
            for (int k = 0; k < 4; ++k) {
                const uint32_t sh = 8 * k;
                const uint32_t top = ((t00 >> sh) & 255) * (4096 - fx) + ((t01 >> sh) & 255) * fx;
                const uint32_t bot = ((t10 >> sh) & 255) * (4096 - fx) + ((t11 >> sh) & 255) * fx;
                P[k] = uint64_t(top) * (4096 - fy) + uint64_t(bot) * fy;
            }
        }
        if (colour) {
            // Colour words are red, green, blue, alpha; channels blue, green, red, alpha.
            static constexpr int kOf[4] = {2, 1, 0, 3};
            for (int k = 0; k < 4; ++k) {
                const int64_t c = std::clamp<int64_t>(C[kOf[k]] >> 16, 0, int64_t(1) << 20);
                P[k] = std::min<uint64_t>((P[k] * uint64_t(c)) >> 16, uint64_t(255) << 24);
            }
            for (int i = 0; i < 4; ++i) C[i] += dC[i];
        }
        uint8_t* px = row + size_t(x) * 4;
        uint32_t out = 0;
        if (blendOn) {
            uint32_t old = rd32(px);
            if (tx8) old |= 0xFF000000u;
            const uint64_t a16 = (P[3] / 255 + 128) >> 8;   // alpha x 65536
            // Value with 8 fraction bits times 16-bit alpha: the sum of the
            // two weighted terms stays below 2^32.
            const uint32_t sa = uint32_t(a16), da = 65536 - sa;
            for (int k = 0; k < 4; ++k) {
                const uint32_t r = uint32_t(P[k] >> 16) * sa + (((old >> (8 * k)) & 255) << 8) * da;
                out |= ((r + (1u << 23)) >> 24) << (8 * k);
            }
        } else {
            for (int k = 0; k < 4; ++k) out |= uint32_t(std::min<uint64_t>((P[k] + (1u << 23)) >> 24, 255)) << (8 * k);
        }
        if (tx8) out |= 0xFF000000u;
        std::memcpy(px, &out, 4);
    }
    return true;
}

// A texel-aligned copy: an affine triangle whose texel centres land on
// pixel centres one to one, with no colour, blend or filtering to apply,
// is the texture's words themselves. Answers the texel offset from pixels.
bool alignedCopy(const Context& cx, const Tri& t, const int64_t* step, int32_t* ox, int32_t* oy) {
    const RDraw& d = cx.d;
    if (d.rs[27] || t.q[0] != t.q[1] || t.q[0] != t.q[2]) return false;
    if (d.ps->base == BASE_TEXTURE_COLOR) {
        if (t.q[0] != 1.0f) return false;
        for (int k = 0; k < 3; ++k)
            for (int i = 0; i < 4; ++i)
                if (t.a[k][i] != 1.0f) return false;
    }
    const RLevel& l = cx.tex0.tex->level[cx.tex0.maxLevel];
    const double inv = 1.0 / double(t.area);
    const int64_t px = int64_t(t.minX) << kSubBits, py = int64_t(t.minY) << kSubBits;
    // Edge functions at (minX, minY) and their steps down a row.
    const int64_t w0 = (t.x[1] - t.x[0]) * (py - t.y[0]) - (t.y[1] - t.y[0]) * (px - t.x[0]);
    const int64_t w2 = (t.x[0] - t.x[2]) * (py - t.y[2]) - (t.y[0] - t.y[2]) * (px - t.x[2]);
    const double r0 = double((t.x[1] - t.x[0]) * kSub), r2 = double((t.x[0] - t.x[2]) * kSub);
    const double spanX = double(t.maxX - t.minX), spanY = double(t.maxY - t.minY);
    for (int k = 0; k < 2; ++k) {
        const double size = k ? l.height : l.width;
        const Plane p = attrPlane(t, 4 + k, w0, w2, double(step[0]), double(step[2]), inv);
        const Plane q = attrPlane(t, 4 + k, w0, w2, r0, r2, inv);   // its .dx is the step down
        const double along = (k ? q.dx : p.dx) * size, across = (k ? p.dx : q.dx) * size;
        const double at = p.at * size - 0.5 - (k ? t.minY : t.minX);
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
    const int64_t step[3] = {-ey[0] * kSub, -ey[1] * kSub, -ey[2] * kSub};
    int32_t ox = 0, oy = 0;
    const bool copy = out.fast && alignedCopy(cx, t, step, &ox, &oy);
    const bool affine = out.fast && !copy && t.q[0] == t.q[1] && t.q[0] == t.q[2];
    Planes6 planes;
    if (affine) planes = affinePlanes(t, ex, ey, inv);
    for (int32_t y = y0; y <= y1; ++y) {
        const int64_t py = int64_t(y) << kSubBits;
        // Each edge function is linear along the row: the span inside all
        // three follows exactly from its value at minX and its step.
        int64_t w[3];
        int32_t xs = t.minX, xe = t.maxX;
        const int64_t px0 = int64_t(t.minX) << kSubBits;
        for (int e = 0; e < 3; ++e) {
            w[e] = ex[e] * (py - t.y[e]) - ey[e] * (px0 - t.x[e]);
            const int64_t v = w[e] + bias[e];
            if (step[e] > 0) xs = std::max<int64_t>(xs, t.minX - floorDiv(v, step[e]));
            else if (step[e] < 0) xe = std::min<int64_t>(xe, t.minX + floorDiv(v, -step[e]));
            else if (v < 0) xe = xs - 1;
        }
        if (xs > xe) continue;
        for (int e = 0; e < 3; ++e) w[e] += step[e] * (xs - t.minX);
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
        if (out.fast) {
            if (!affine || !fixedSpan(cx, t, planes, y, xs, xe))
                fastSpan(cx, t, y, xs, xe, w[0], w[2], step[0], step[2], inv);
            band.samples += uint64_t(xe - xs + 1);
            continue;
        }
        for (int32_t x = xs; x <= xe; ++x, w[0] += step[0], w[1] += step[1], w[2] += step[2]) {
            // w[1] (edge b->c) weighs a, w[2] (c->a) weighs b, w[0] (a->b) weighs c.
            const float lb = float(double(w[2]) * inv), lc = float(double(w[0]) * inv);
            const float z = t.z[0] + (t.z[1] - t.z[0]) * lb + (t.z[2] - t.z[0]) * lc + t.bias;
            auto colourFn = [&]() {
                const float q = t.q[0] + (t.q[1] - t.q[0]) * lb + (t.q[2] - t.q[0]) * lc;
                const float rq = 1.0f / q;
                float a[kAttrs];
                for (uint32_t i = 0; i < kAttrs; ++i)
                    a[i] = (t.a[0][i] + (t.a[1][i] - t.a[0][i]) * lb + (t.a[2][i] - t.a[0][i]) * lc) * rq;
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
                return sh.colour(a, g, x, y);
            };
            if (out.pixel(x, y, z, t.ccw, colourFn)) ++band.samples;
        }
    }
}

bool inClip(const Context& cx, const Band& b, int32_t x, int32_t y) {
    return x >= cx.clip.left && x < cx.clip.right && y >= std::max(cx.clip.top, b.top) &&
           y < std::min(cx.clip.bottom, b.bottom);
}

void drawPix(Context& cx, Output& out, const Pix& p, Band& band) {
    if (!inClip(cx, band, p.x, p.y)) return;
    if (out.pixel(p.x, p.y, p.z, p.ccw, [&] { return out.sh.colour(p.a, Grad{}, p.x, p.y); })) ++band.samples;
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

void loadConst(const ConstSource& c, const float (*regs)[4], float* out) {
    if (c.kind) constRow(c, regs, 0, out);
}

} // namespace

uint64_t rasterise(const RDraw& d) {
    if (!d.vs || !d.ps || !d.vs->drawable || !d.ps->drawable || !d.targets[0].bits) return 0;
    Context cx{d, {}, {}, {}, {}, {}, {}, {}, {}};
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
    if (c.left >= c.right || c.top >= c.bottom || !d.viewport.Width || !d.viewport.Height) return 0;
    cx.clip = c;
    cx.fill = d.rs[8] >= 1 && d.rs[8] <= 3 ? d.rs[8] : 3;
    cx.cull = d.rs[22];
    const PixelProgram& ps = *d.ps;
    cx.tex0 = samplerView(d, ps.tex0);
    if (ps.tex0AsStored) cx.tex0.srgb = false;
    cx.tex1 = samplerView(d, ps.tex1);
    cx.mask = samplerView(d, ps.mask);
    cx.needGrad = cx.tex0.tex && (cx.tex0.tex->levels > 1 || cx.tex0.mag != cx.tex0.min);
    loadConst(ps.constColor, d.psConst, cx.psConst);
    loadConst(ps.colorScale, d.psConst, cx.psScale);
    loadConst(ps.colorOffset, d.psConst, cx.psOffset);
    loadConst(ps.colorMode, d.psConst, cx.psMode);
    loadConst(ps.saturation, d.psConst, cx.psSat);
    loadConst(ps.maskFlag, d.psConst, cx.psMask);
    loadConst(ps.gradation, d.psConst, cx.psGrad);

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
    std::vector<Vtx> vtx(static_cast<size_t>(verts));
    std::vector<uint8_t> ok(static_cast<size_t>(verts));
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
    if (cx.prims.empty()) return 0;

    const uint32_t first = uint32_t(c.top) / kBand, last = uint32_t(c.bottom - 1) / kBand;
    std::vector<Band> bands;
    for (uint32_t b = first; b <= last; ++b) bands.push_back({int32_t(b * kBand), int32_t((b + 1) * kBand), 0});
    uint64_t area = 0;
    for (const Tri& t : cx.tris) area += uint64_t(t.maxX - t.minX + 1) * uint64_t(t.maxY - t.minY + 1);
    const uint32_t workers = rasterWorkers();
    if (workers > 1 && bands.size() > 1 && area >= kWorkerPixels) {
        const std::function<void(uint32_t)> job = [&](uint32_t i) { drawBand(cx, bands[i]); };
        pool().run(std::min<uint32_t>(workers, uint32_t(bands.size())) - 1, uint32_t(bands.size()), job);
    } else {
        for (Band& b : bands) drawBand(cx, b);
    }
    uint64_t samples = 0;
    for (const Band& b : bands) samples += b.samples;
    return samples;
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
        // The processors this process may run on (a taskset's), less one.
        uint32_t usable = plat::processorCount();
        cpu_set_t set;
        CPU_ZERO(&set);
        if (sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
            usable = std::min(usable, uint32_t(CPU_COUNT(&set)));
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
uint64_t skippedDraws() { return detail::gSkipped.load(); }

} // namespace plat::gfx
