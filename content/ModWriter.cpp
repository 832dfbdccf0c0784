/*
 * Turns a model held in memory into the bytes of a mod file, and fills such models with simple
 * shapes. The shape functions write raw vertices and 16-bit indices into a ModModel and keep its
 * vertex and polygon counts in step. The box and prism builders number their indices from the
 * vertices already there, counted at 28 bytes each, so a model they add to must hold vertices of
 * that size. writeMod appends section after section to a byte buffer, notes where each starts, and
 * at the end goes back to write the offsets into the header.
 */
#include "content/ModWriter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace content {

namespace {

struct ModOut {
    std::vector<uint8_t> b;
    void u8(uint8_t v) { b.push_back(v); }
    void u16(uint16_t v) { raw(&v, 2); }
    void u32(uint32_t v) { raw(&v, 4); }
    void f32(float v) { raw(&v, 4); }
    void floats(const float* f, int n) { raw(f, size_t(n) * 4); }
    // Numbers go out in the machine's own byte order, so the file is little-endian when this runs
    // on a little-endian machine.
    void raw(const void* p, size_t n) {
        const auto* c = static_cast<const uint8_t*>(p);
        b.insert(b.end(), c, c + n);
    }
    // Overwrites four bytes already written; pos + 4 must not pass the end, as nothing grows here.
    void at(size_t pos, uint32_t v) { std::memcpy(&b[pos], &v, 4); }
    uint32_t pos() const { return uint32_t(b.size()); }
};

} // namespace

std::vector<uint8_t> writeMod(const ModModel& m, ModLayout* layout) {
    ModLayout l;
    ModOut o;
    o.u32(0x00444F4D);
    o.u16(m.version);
    o.u16(uint16_t(m.joints.size()));
    o.u16(uint16_t(m.primitives.size()));
    o.u16(uint16_t(m.materials.size()));
    o.u32(m.vertexNum);
    o.u32(uint32_t(m.indices.size()));
    o.u32(m.polygonNum);
    o.u32(uint32_t(m.vertices.size()));
    o.u32(0);
    o.u32(uint32_t(m.groups.size()));
    for (int i = 0; i < 7; ++i) o.u32(0);   // section offsets, patched below, and a reserved word
    // The header is 0x40 bytes up to here; the sphere adds 16, the box padded to two rows of four
    // 32, and lod 16. The joint section therefore starts at 0x80.
    o.floats(m.sphere, 4);
    o.floats(m.boxMin, 3);
    o.f32(0);
    o.floats(m.boxMax, 3);
    o.f32(0);
    for (int32_t d : m.lod) o.u32(uint32_t(d));

    l.joints = o.pos();
    for (const ModJoint& j : m.joints) {
        o.u8(j.number);
        o.u8(j.parent);
        o.u8(j.symmetry);
        o.u8(0);
        o.f32(j.radius);
        o.f32(j.length);
        o.floats(j.offset, 3);
    }
    for (const ModJoint& j : m.joints) o.floats(j.rest, 16);
    for (const ModJoint& j : m.joints) o.floats(j.invBind, 16);
    // A model without joints has no table, so its groups start where its joints would. One joint
    // takes 24 + 64 + 64 bytes and the table 256, which puts the groups at 128 + 408 = 536.
    if (!m.joints.empty()) {
        uint8_t table[256];
        // 0xFF stays for numbers that no joint has. A given table counts at exactly 256 entries;
        // at another size it is passed over and one is built, in which a repeated number keeps the
        // last joint's index.
        std::memset(table, 0xFF, sizeof table);
        if (m.jointNoTable.size() == 256) std::memcpy(table, m.jointNoTable.data(), 256);
        else
            for (size_t i = 0; i < m.joints.size(); ++i) table[m.joints[i].number] = uint8_t(i);
        o.raw(table, 256);
    }
    l.groups = o.pos();
    for (const auto& g : m.groups) o.raw(g.data(), 32);
    l.names = o.pos();
    for (const std::string& n : m.materials) {
        char name[128] = {};
        // A name takes 128 bytes whatever its length. Copying at most 127 keeps the last byte
        // zero, so a longer name is cut but still ends.
        std::strncpy(name, n.c_str(), 127);
        o.raw(name, 128);
    }
    l.primitives = o.pos();
    uint32_t blocks = 0;
    for (const ModPrimitive& p : m.primitives) {
        o.u32(p.passMask);
        // Part id in bits 0-11, material in 12-23, lodMask in 24-31, each masked so that a large
        // value can't spill into its neighbour. Part 2, material 1 and lodMask 7 give 0x07001002.
        o.u32((p.partId & 0xFFF) | (p.material & 0xFFF) << 12 | (p.lodMask & 0xFF) << 24);
        o.u8(p.flags);
        o.u8(p.subKey);
        o.u8(p.stride);
        o.u8(p.topology);
        o.u32(0);
        o.u32(p.vertexOffset);
        o.u32(p.vertexDecl);
        o.u32(p.firstIndex);
        o.u32(p.indexCount);
        o.u32(p.baseVertex);
        o.u16(uint16_t(p.bounds.size()));
        o.u16(0xBEEF);   // the batch number: the loader's own
        o.u32(0);
        o.u32(0xDEADBEEF);   // the block pointer: the loader's own
        blocks += uint32_t(p.bounds.size());
    }
    // The count and the blocks have no offset in the header; a caller finds them through layout.
    // The blocks follow in primitive order, 144 bytes each, so a primitive's first block comes
    // after the bounds counts of the primitives before it.
    l.blockCount = o.pos();
    o.u32(blocks);
    l.blocks = o.pos();
    for (const ModPrimitive& p : m.primitives)
        for (const ModBounds& b : p.bounds) {
            for (int i = 0; i < 16; ++i) o.u8(0);
            o.floats(b.sphere, 4);
            o.floats(b.min, 4);
            o.floats(b.max, 4);
            o.floats(b.obb, 16);
            o.floats(b.extent, 4);
        }
    l.vertices = o.pos();
    o.raw(m.vertices.data(), m.vertices.size());
    l.indices = o.pos();
    for (uint16_t i : m.indices) o.u16(i);
    // Six of the seven zero words get their offsets now that the sections are placed; the last, at
    // 0x3C, stays zero.
    o.at(0x24, l.joints);
    o.at(0x28, l.groups);
    o.at(0x2C, l.names);
    o.at(0x30, l.primitives);
    o.at(0x34, l.vertices);
    o.at(0x38, l.indices);
    if (layout) *layout = l;
    // b is a member, so a plain return would copy the whole file; the move hands its buffer over.
    return std::move(o.b);
}

// Appends geometry but no primitive: the caller adds that from the returned index and a count of
// 36. The colour's low byte becomes the first float, so 0xFF28C8FF is stored as 1.0, 0.78, 0.16,
// 1.0.
uint32_t appendBox(ModModel& m, const float c[3], const float h[3], uint32_t colour) {
    const uint32_t first = uint32_t(m.indices.size());
    const uint32_t base = uint32_t(m.vertices.size() / 28);
    const float rgba[4] = {float(colour & 0xFF) / 255.0f, float((colour >> 8) & 0xFF) / 255.0f,
                           float((colour >> 16) & 0xFF) / 255.0f, float(colour >> 24) / 255.0f};
    // Bits 0, 1 and 2 of k pick the high side in x, y and z, so corner 5 is +x, -y, +z. kFaces
    // depends on this numbering.
    for (int k = 0; k < 8; ++k) {
        const float p[3] = {c[0] + ((k & 1) ? h[0] : -h[0]), c[1] + ((k & 2) ? h[1] : -h[1]),
                            c[2] + ((k & 4) ? h[2] : -h[2])};
        const auto* bp = reinterpret_cast<const uint8_t*>(p);
        m.vertices.insert(m.vertices.end(), bp, bp + 12);
        const auto* bc = reinterpret_cast<const uint8_t*>(rgba);
        m.vertices.insert(m.vertices.end(), bc, bc + 16);
    }
    // Two triangles a face, counter-clockwise seen from outside the box; swapping two indices of a
    // triangle would turn it inward.
    static const uint16_t kFaces[36] = {0, 2, 1, 1, 2, 3, 4, 5, 6, 5, 7, 6, 0, 1, 4, 1, 5, 4,
                                        2, 6, 3, 3, 6, 7, 0, 4, 2, 2, 4, 6, 1, 3, 5, 3, 7, 5};
    // The indices already include base, so a primitive's baseVertex can stay 0. At 16 bits they
    // reach 65,536 vertices a model.
    for (uint16_t f : kFaces) m.indices.push_back(uint16_t(base + f));
    m.vertexNum += 8;
    m.polygonNum += 12;
    return first;
}

ModModel litSquare(uint32_t layout, float half) {
    ModModel m;
    m.materials = {"mat0"};
    for (int k = 0; k < 4; ++k) {
        const float v[16] = {(float(k & 1) * 2 - 1) * half, (float(k >> 1) * 2 - 1) * half, 0, 0, 0, 1, 1, 0, 0, 1,
                             float(k & 1), float(k >> 1), 1, 1, 1, 1};
        const auto* b = reinterpret_cast<const uint8_t*>(v);
        m.vertices.insert(m.vertices.end(), b, b + sizeof v);
    }
    m.indices = {0, 1, 2, 1, 3, 2};
    m.vertexNum = 4;
    m.polygonNum = 2;
    ModPrimitive p;
    p.vertexDecl = layout;
    p.stride = 64;
    p.indexCount = 6;
    p.bounds.resize(1);
    for (int k = 0; k < 2; ++k) {
        p.bounds[0].min[k] = -half;
        p.bounds[0].max[k] = half;
        p.bounds[0].extent[k] = half;
    }
    // A corner lies half * sqrt(2) from the centre: 14.14 for a half of 10.
    p.bounds[0].sphere[3] = half * 1.4142136f;
    m.primitives = {p};
    m.sphere[3] = half * 1.4142136f;
    for (int k = 0; k < 2; ++k) m.boxMin[k] = -half, m.boxMax[k] = half;
    m.boxMin[2] = m.boxMax[2] = 0;
    return m;
}

namespace {

void appendColouredVertex(ModModel& m, float x, float y, float z, uint32_t colour) {
    const float v[7] = {x, y, z, float(colour & 0xFF) / 255.0f, float((colour >> 8) & 0xFF) / 255.0f,
                        float((colour >> 16) & 0xFF) / 255.0f, float(colour >> 24) / 255.0f};
    const auto* b = reinterpret_cast<const uint8_t*>(v);
    m.vertices.insert(m.vertices.end(), b, b + sizeof v);
}

} // namespace

// Vertices go in as three runs: the front centre and n points, the back centre and n points, then
// n front and back pairs for the rim, 4n + 2 in all. The rim repeats the outline because a vertex
// holds one colour. The coin's 24 points give 98 vertices, 96 triangles and 288 indices.
void appendPrism(ModModel& m, const std::vector<std::array<float, 2>>& outline, float h, uint32_t face,
                 uint32_t rim, uint32_t partId, uint32_t layout) {
    const uint32_t n = uint32_t(outline.size());
    const uint32_t first = uint32_t(m.indices.size());
    const uint16_t base = uint16_t(m.vertices.size() / 28);
    // Front and back fans round their centres, then the rim's quads.
    for (float z : {h, -h}) {
        appendColouredVertex(m, 0, 0, z, face);
        for (const auto& p : outline) appendColouredVertex(m, p[0], p[1], z, face);
    }
    for (const auto& p : outline) {
        appendColouredVertex(m, p[0], p[1], h, rim);
        appendColouredVertex(m, p[0], p[1], -h, rim);
    }
    // Where the three runs start. For the star, appended after the coin, front is 98, back 109 and
    // side 120.
    const uint16_t front = base, back = uint16_t(base + n + 1), side = uint16_t(base + 2 * (n + 1));
    for (uint32_t i = 0; i < n; ++i) {
        // The + 1 steps over the fan's centre and the modulo closes the ring: at i = 23 of 24, a
        // is 24 and b is 1.
        const uint16_t a = uint16_t(i + 1), b = uint16_t((i + 1) % n + 1);
        m.indices.insert(m.indices.end(), {front, uint16_t(front + a), uint16_t(front + b)});
        // Wound the other way from the front fan, so that it faces -z.
        m.indices.insert(m.indices.end(), {back, uint16_t(back + b), uint16_t(back + a)});
        const uint16_t s0 = uint16_t(side + 2 * i), s1 = uint16_t(side + 2 * ((i + 1) % n));
        m.indices.insert(m.indices.end(), {s0, uint16_t(s0 + 1), s1, s1, uint16_t(s0 + 1), uint16_t(s1 + 1)});
    }
    m.vertexNum += 4 * n + 2;
    m.polygonNum += 4 * n;
    ModPrimitive p;
    p.vertexDecl = layout;
    p.partId = partId;
    p.firstIndex = first;
    p.indexCount = 12 * n;
    ModBounds bounds;
    float r = 0;
    // The box starts inside out so that the first point sets all four limits.
    for (int k = 0; k < 2; ++k) bounds.min[k] = 1e9f, bounds.max[k] = -1e9f;
    for (const auto& q : outline) {
        r = std::max(r, std::sqrt(q[0] * q[0] + q[1] * q[1]));
        for (int k = 0; k < 2; ++k) {
            bounds.min[k] = std::min(bounds.min[k], q[k]);
            bounds.max[k] = std::max(bounds.max[k], q[k]);
        }
    }
    bounds.min[2] = -h, bounds.max[2] = h;
    for (int k = 0; k < 3; ++k) bounds.extent[k] = (bounds.max[k] - bounds.min[k]) / 2;
    bounds.sphere[3] = std::sqrt(r * r + h * h);
    p.bounds = {bounds};
    m.primitives.push_back(p);
}

ModModel coinAndStarModel(uint32_t layout) {
    ModModel m;
    m.materials = {"body"};
    constexpr float kTau = 6.2831855f;
    std::vector<std::array<float, 2>> coin, star;
    for (int i = 0; i < 24; ++i) coin.push_back({std::cos(kTau * float(i) / 24), std::sin(kTau * float(i) / 24)});
    for (int i = 0; i < 10; ++i) {
        // The points upright: the first at the top.
        const float a = kTau * float(i) / 10 + kTau / 4, r = (i & 1) ? 0.42f : 1.0f;
        star.push_back({r * std::cos(a), r * std::sin(a)});
    }
    appendPrism(m, coin, 0.08f, 0xFF28C8FFu, 0xFF1478B4u, kCoinPrimitiveId, layout);
    appendPrism(m, star, 0.08f, 0xFF78F0FFu, 0xFF30A0D0u, kStarPrimitiveId, layout);
    // appendPrism leaves the model's own bounds alone, so they are set here. The box keeps its
    // default -1 to 1 in x and y, which suits outlines of radius 1.
    m.sphere[3] = std::sqrt(1.0f + 0.08f * 0.08f);
    m.boxMin[2] = -0.08f, m.boxMax[2] = 0.08f;
    m.lod[0] = 100000, m.lod[1] = 200000;
    return m;
}

} // namespace content
