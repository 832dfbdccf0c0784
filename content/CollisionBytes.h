// Little-endian output shared by the writers of the collision formats.
#pragma once
#include "engine/core/KxMath.h"

#include <cstdint>
#include <cfloat>
#include <cstring>
#include <vector>

namespace content {

struct CollisionBytes {
    std::vector<uint8_t> b;
    void u8(uint8_t v) { b.push_back(v); }
    void u16(uint16_t v) { raw(&v, 2); }
    void u32(uint32_t v) { raw(&v, 4); }
    void f32(float v) { raw(&v, 4); }
    void zeros(size_t n) { b.resize(b.size() + n, 0); }
    // min x, y, z, w, max x, y, z, w
    void box(const aabb& v) {
        for (float f : {v.minpos.x, v.minpos.y, v.minpos.z, v.minpos.w, v.maxpos.x, v.maxpos.y, v.maxpos.z, v.maxpos.w})
            f32(f);
    }
    void raw(const void* p, size_t n) {
        const auto* c = static_cast<const uint8_t*>(p);
        for (size_t i = 0; i < n; ++i) b.push_back(c[i]);
    }
    void append(const std::vector<uint8_t>& more) { raw(more.data(), more.size()); }
};

// The box of no point: every union with it is the other box.
inline aabb emptyBox() { return {{FLT_MAX, FLT_MAX, FLT_MAX, 0.0f}, {-FLT_MAX, -FLT_MAX, -FLT_MAX, 0.0f}}; }
inline aabb unite(const aabb& a, const aabb& b) {
    auto mn = [](float x, float y) { return x < y ? x : y; };
    auto mx = [](float x, float y) { return x > y ? x : y; };
    return {{mn(a.minpos.x, b.minpos.x), mn(a.minpos.y, b.minpos.y), mn(a.minpos.z, b.minpos.z), 0.0f},
            {mx(a.maxpos.x, b.maxpos.x), mx(a.maxpos.y, b.maxpos.y), mx(a.maxpos.z, b.maxpos.z), 0.0f}};
}
inline aabb pointBox(const float p[3]) { return {{p[0], p[1], p[2], 0.0f}, {p[0], p[1], p[2], 0.0f}}; }

} // namespace content
