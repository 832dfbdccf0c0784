#include "content/DscWriter.h"

#include "content/CollisionBytes.h"
#include "content/SampleFigure.h"

namespace content {

std::vector<uint8_t> writeDsc(const DscMesh& m) {
    CollisionBytes out;
    out.raw("dsbc", 4);
    out.u32(0x77BF60F4u);
    out.u32(uint32_t(m.vertices.size()));
    out.u32(uint32_t(m.triangles.size()));
    out.u32(uint32_t(m.bindMatrices.size()));
    out.u32(uint32_t(m.attributes.size()));
    out.u32(uint32_t(m.parts.size()));
    for (const DscVertex& v : m.vertices) {
        out.raw(v.weight, 4);
        out.raw(v.matrix, 4);
    }
    for (const DscTriangle& t : m.triangles) {
        for (uint16_t i : t.v) out.u16(i);
        out.u16(t.attribute);
    }
    for (const DscVertex& v : m.vertices) {
        for (float f : v.position) out.f32(f);
        out.f32(1.0f);
    }
    for (const auto& b : m.bindMatrices) {
        for (float f : b) out.f32(f);
        out.zeros(16);
    }
    for (uint32_t a : m.attributes) {
        out.u32(a);
        out.zeros(28);
    }
    out.raw(m.jointTable.data(), 256);
    for (const DscPart& p : m.parts) {
        out.u32(p.id);
        out.u32(uint32_t(p.triangles.size()));
        for (uint32_t t : p.triangles) out.u32(t);
    }
    return out.b;
}

namespace {

// The rest position of a joint in the model: its offsets up the chain.
std::array<float, 3> dscJointRest(uint32_t j) {
    std::array<float, 3> p{};
    for (uint8_t k = uint8_t(j); k != kFigureRoot; k = kSampleFigureJoints[k].parent) {
        p[0] += kSampleFigureJoints[k].x;
        p[1] += kSampleFigureJoints[k].y;
        p[2] += kSampleFigureJoints[k].z;
    }
    return p;
}

// A box from a to b (half width w around the line) bound to matrix m.
void dscAddBox(DscMesh& mesh, const std::array<float, 3>& a, const std::array<float, 3>& b, float w, uint8_t m,
            uint32_t partId) {
    const uint16_t base = uint16_t(mesh.vertices.size());
    for (int k = 0; k < 8; ++k) {
        DscVertex v;
        const std::array<float, 3>& end = k & 4 ? b : a;
        v.position = {end[0] + (k & 1 ? w : -w), end[1], end[2] + (k & 2 ? w : -w)};
        v.matrix[0] = m;
        mesh.vertices.push_back(v);
    }
    // Quads of the four sides and two caps, outward.
    static const uint16_t kQuads[6][4] = {{0, 1, 5, 4}, {1, 3, 7, 5}, {3, 2, 6, 7}, {2, 0, 4, 6}, {0, 2, 3, 1}, {4, 5, 7, 6}};
    // Boxes of one id share a part.
    DscPart* found = nullptr;
    for (DscPart& p : mesh.parts)
        if (p.id == partId) found = &p;
    if (!found) {
        mesh.parts.push_back({partId, {}});
        found = &mesh.parts.back();
    }
    DscPart& part = *found;
    for (const auto& q : kQuads) {
        part.triangles.push_back(uint32_t(mesh.triangles.size()));
        mesh.triangles.push_back({{uint16_t(base + q[0]), uint16_t(base + q[1]), uint16_t(base + q[2])}, 0});
        part.triangles.push_back(uint32_t(mesh.triangles.size()));
        mesh.triangles.push_back({{uint16_t(base + q[0]), uint16_t(base + q[2]), uint16_t(base + q[3])}, 0});
    }
}

} // namespace

DscMesh sampleFigureCollision() {
    DscMesh m;
    m.attributes = {0x1};
    // Bound joints: hips, spine, both thighs and shins.
    const uint32_t bound[] = {0, 1, 4, 5, 8, 9};
    for (uint32_t i = 0; i < 6; ++i) {
        const uint32_t j = bound[i];
        const std::array<float, 3> at = dscJointRest(j);
        // The inverse of the joint's rest placement: a translation back to the origin.
        std::array<float, 16> inv = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -at[0], -at[1], -at[2], 1};
        m.bindMatrices.push_back(inv);
        m.jointTable[kSampleFigureJoints[j].number] = uint8_t(i);
    }
    // Each box runs from its joint to its first child down the chain.
    dscAddBox(m, dscJointRest(0), {0.0f, dscJointRest(0)[1] + 15.0f, 0.0f}, 14.0f, 0, 0);
    dscAddBox(m, dscJointRest(1), dscJointRest(2), 12.0f, 1, 1);
    dscAddBox(m, dscJointRest(4), dscJointRest(5), 7.0f, 2, 2);
    dscAddBox(m, dscJointRest(5), dscJointRest(6), 6.0f, 3, 2);
    dscAddBox(m, dscJointRest(8), dscJointRest(9), 7.0f, 4, 3);
    dscAddBox(m, dscJointRest(9), dscJointRest(10), 6.0f, 5, 3);
    return m;
}

} // namespace content
