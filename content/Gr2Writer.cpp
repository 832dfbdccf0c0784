#include "content/Gr2Writer.h"

#include <cstring>

namespace content::gr2 {

namespace {

struct Out {
    std::vector<uint8_t>& b;
    bool swapped;
    void raw(const void* p, size_t n) {
        const auto* x = static_cast<const uint8_t*>(p);
        if (swapped)
            for (size_t i = n; i-- > 0;) b.push_back(x[i]);
        else
            b.insert(b.end(), x, x + n);
    }
    void u8(uint8_t v) { b.push_back(v); }
    void u16(uint16_t v) { raw(&v, 2); }
    void u32(uint32_t v) { raw(&v, 4); }
    void f32(float v) { raw(&v, 4); }
    void f64(double v) { raw(&v, 8); }
    void cell(const Cell& c) {
        for (float v : c.min) f32(v);
        for (float v : c.max) f32(v);
        for (const auto& r : c.range) u32(r[0]), u32(r[1]);
    }
};

} // namespace

std::vector<uint8_t> write(const File& f, bool swapped) {
    std::vector<uint8_t> bytes;
    Out o{bytes, swapped};
    o.u32(0x53524750u);
    o.u16(9);
    o.u8(5);
    o.u8(3);
    o.u32(f.onlineMode ? 1 : 0);
    o.u32(f.baked ? 1 : 0);
    o.u32(f.channelMask);
    for (float v : {f.density, f.clusterSize, f.minThreshold, f.maxThreshold, f.minScale, f.maxScale, f.axisBlend,
                    f.axisOffset})
        o.f32(v);
    for (float v : f.aabbMin) o.f32(v);
    for (float v : f.aabbMax) o.f32(v);
    o.u32(uint32_t(f.blocks.size()));
    for (const Block& b : f.blocks) {
        for (uint32_t v : b.random) o.u32(v);
        for (float v : b.min) o.f32(v);
        for (float v : b.max) o.f32(v);
        for (uint32_t v : b.channelTotal) o.u32(v);
        o.f64(b.totalArea);
        for (const Cell& c : b.cells) o.cell(c);
        if (!f.baked) {
            o.u32(uint32_t(b.triangles.size()));
            for (const Triangle& t : b.triangles) {
                o.f64(t.cumulativeArea);
                o.u32(t.brightnessMap);
                o.u32(t.heightMap);
                for (const Vertex& v : t.v) {
                    for (float p : v.pos) o.f32(p);
                    for (uint8_t w : v.weight) o.u32(w);
                    for (uint8_t x : {v.density, v.brightness, v.height}) o.u32(x);
                    o.f32(v.u);
                    o.f32(v.v);
                }
            }
            continue;
        }
        const InstanceSet& s = b.set;
        o.u32(s.attempts);
        o.u32(s.instanceNum);
        for (uint32_t v : s.channelNum) o.u32(v);
        o.u32(s.complete ? 1 : 0);
        o.u32(s.settle);
        for (const Cell& c : s.cells) o.cell(c);
        if (!swapped) bytes.insert(bytes.end(), s.blades.begin(), s.blades.end());
    }
    for (const std::string& path : f.settings) {
        if (path.empty()) {
            o.u32(0);
            continue;
        }
        o.u32(uint32_t(path.size()));
        bytes.insert(bytes.end(), path.begin(), path.end());
        bytes.push_back(0);
    }
    return bytes;
}

} // namespace content::gr2
