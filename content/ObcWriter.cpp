/*
 * Serialises object collision parts. The small constructors put geometry into the stream order of
 * its type; writeObc checks each shape's value count, derives a box from the values, and writes
 * the part's joined box, words and shapes. The same boxes, in shape order, then go to writeBvhc
 * for the tree block that closes the part. The count check must come before the box, because
 * obcShapeBox indexes the values without testing how many there are.
 */
#include "content/ObcWriter.h"

#include "content/BvhcWriter.h"
#include "content/CollisionBytes.h"

#include <algorithm>
#include <cmath>

namespace content {

namespace {

// Floats that follow the type word in the stream; 0 marks an unknown type, which writeObc refuses.
size_t obcValueCount(uint32_t type) {
    switch (type) {
    case 5: return 4;
    case 6: return 9;
    case 7: return 8;
    case 8: return 20;
    case 11: return 12;
    default: return 0;
    }
}

// The pad widens all six sides: a single point at x 2 with pad 3 spans -1 to 5.
aabb obcPointsBox(const std::vector<std::array<float, 3>>& p, float pad) {
    aabb b = emptyBox();
    for (const auto& q : p) b = unite(b, pointBox(q.data()));
    b.minpos = {b.minpos.x - pad, b.minpos.y - pad, b.minpos.z - pad, 0.0f};
    b.maxpos = {b.maxpos.x + pad, b.maxpos.y + pad, b.maxpos.z + pad, 0.0f};
    return b;
}

// The shape's box from its stream values.
aabb obcShapeBox(const ObcShape& s) {
    const std::vector<float>& v = s.values;
    switch (s.type) {
    case 5: return obcPointsBox({{v[0], v[1], v[2]}}, v[3]);
    // Ends are interleaved by axis: values 0, 2, 4 are one end and 1, 3, 5 the other. The radius
    // comes last, at 8.
    case 6: return obcPointsBox({{v[0], v[2], v[4]}, {v[1], v[3], v[5]}}, v[8]);
    case 7: return obcPointsBox({{v[0], v[2], v[4]}, {v[1], v[3], v[5]}}, 0.0f);
    case 8: {
        // Rows: v[5r .. 5r + 3] the row, v[5r + 4] the extent; row 3 the centre.
        std::vector<std::array<float, 3>> corners;
        for (int k = 0; k < 8; ++k) {
            std::array<float, 3> c = {v[15], v[16], v[17]};
            for (int r = 0; r < 3; ++r) {
                // Bit r of k picks the side along row r: k = 5 adds rows 0 and 2 and subtracts row
                // 1.
                const float e = v[size_t(5 * r + 4)] * ((k >> r) & 1 ? 1.0f : -1.0f);
                for (int a = 0; a < 3; ++a) c[size_t(a)] += v[size_t(5 * r + a)] * e;
            }
            corners.push_back(c);
        }
        return obcPointsBox(corners, 0.0f);
    }
    default: return obcPointsBox({{v[0], v[3], v[6]}, {v[1], v[4], v[7]}, {v[2], v[5], v[8]}}, 0.0f);
    }
}

} // namespace

ObcShape obcSphere(float x, float y, float z, float r) { return {5, {x, y, z, r}}; }
ObcShape obcCapsule(const std::array<float, 3>& a, const std::array<float, 3>& b, float r) {
    return {6, {a[0], b[0], a[1], b[1], a[2], b[2], 1.0f, 1.0f, r}};
}
ObcShape obcBox(const std::array<float, 3>& lo, const std::array<float, 3>& hi) {
    return {7, {lo[0], hi[0], lo[1], hi[1], lo[2], hi[2], 0.0f, 0.0f}};
}
// Each row of four is followed by its extent, giving 20 values; the centre row carries 0 there.
ObcShape obcOrientedBox(const std::array<float, 16>& f, const std::array<float, 3>& e) {
    ObcShape s{8, {}};
    const float ext[4] = {e[0], e[1], e[2], 0.0f};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) s.values.push_back(f[size_t(4 * r + c)]);
        s.values.push_back(ext[r]);
    }
    return s;
}
ObcShape obcTriangle(const std::array<float, 3>& a, const std::array<float, 3>& b, const std::array<float, 3>& c) {
    return {11, {a[0], b[0], c[0], a[1], b[1], c[1], a[2], b[2], c[2], 1.0f, 1.0f, 1.0f}};
}

std::vector<uint8_t> writeObc(const ObcSet& set) {
    CollisionBytes out;
    out.u32(set.magic);
    out.u32(0x77B15DD8u);
    out.u32(uint32_t(set.records.size()));
    out.u32(uint32_t(set.parts.size()));
    for (const auto& r : set.records) out.raw(r.data(), 32);
    for (const ObcPart& p : set.parts) {
        std::vector<aabb> boxes;
        for (const ObcShape& s : p.shapes) {
            if (!obcValueCount(s.type) || s.values.size() != obcValueCount(s.type)) return {};
            boxes.push_back(obcShapeBox(s));
        }
        aabb all = emptyBox();
        for (const aabb& b : boxes) all = unite(all, b);
        // A part without shapes must not store the starting value used for joining.
        if (boxes.empty()) all = {};
        out.u32(uint32_t(p.shapes.size()));
        out.u32(p.word);
        out.box(all);
        // The words of all shapes come first, as one run ahead of the shape data.
        for (const ObcShape& s : p.shapes) out.u32(s.word);
        for (const ObcShape& s : p.shapes) {
            out.u32(s.type);
            for (float f : s.values) out.f32(f);
        }
        if (p.shapes.empty()) continue;
        const std::vector<uint8_t> block = writeBvhc(set.blockType, boxes);
        // A failed tree drops the whole file, so no part with shapes is left without its block.
        if (block.empty()) return {};
        out.append(block);
    }
    return out.b;
}

} // namespace content
