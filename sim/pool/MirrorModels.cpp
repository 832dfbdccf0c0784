/*
 * Builds flat coloured rectangles as vertex and index data, writes them out as a model file in
 * memory and loads that through the engine's own loader. The card and grid functions lay out
 * rectangles, pushRect turns them into indexed triangles, and finish adds the joint, the bounds
 * and the material. finish must come last, since its counts are taken from the buffers as they
 * stand. The caller owns the returned model and releases it.
 */
#include "sim/pool/MirrorModels.h"

#include "content/ModWriter.h"
#include "engine/model/rModel.h"
#include "engine/scene/ShaderObjects.h"
#include "engine/scene/nDrawMaterial.h"

#include <cmath>
#include <cstring>

namespace simpool {

namespace {

// A vertex is seven floats, 28 bytes: position, red, green, blue and an alpha of 1. The 28 in
// pushRect and finish and the kQuadFormat declaration depend on this layout. The colour is
// 0xRRGGBB, so 0xE02020 becomes about 0.88, 0.13, 0.13.
void pushVertex(content::ModModel& m, float x, float y, float z, uint32_t colour) {
    const float v[7] = {x, y, z, float(colour >> 16 & 0xFF) / 255.0f, float(colour >> 8 & 0xFF) / 255.0f,
                        float(colour & 0xFF) / 255.0f, 1.0f};
    const size_t at = m.vertices.size();
    m.vertices.resize(at + sizeof v);
    std::memcpy(m.vertices.data() + at, v, sizeof v);
}

// A rectangle [x0, x1] x [y0, y1] at z, seen as its front from the side
// `towards` (+1: from +z).
void pushRect(content::ModModel& m, float x0, float x1, float y0, float y1, float z, float towards, uint32_t colour) {
    // Indices are 16 bits wide, so one model can hold 65536 vertices, which is 16384 rectangles.
    const auto first = uint16_t(m.vertices.size() / 28);
    pushVertex(m, x0, y0, z, colour);
    pushVertex(m, x1, y0, z, colour);
    pushVertex(m, x1, y1, z, colour);
    pushVertex(m, x0, y1, z, colour);
    const uint16_t a = first, b = uint16_t(first + 1), c = uint16_t(first + 2), d = uint16_t(first + 3);
    // The front runs counter-clockwise as seen from +z; the back swaps two corners of each
    // triangle to face the other way.
    const uint16_t front[6] = {a, b, c, a, c, d}, back[6] = {a, c, b, a, d, c};
    for (uint16_t i : towards > 0.0f ? front : back) m.indices.push_back(i);
}

rModel* finish(content::ModModel& m, float radius) {
    content::ModJoint joint;
    joint.number = 0;
    joint.parent = 0xFF;
    m.joints.push_back(joint);
    m.materials = {"plain"};
    m.vertexNum = uint32_t(m.vertices.size() / 28);
    m.polygonNum = uint32_t(m.indices.size() / 3);
    content::ModPrimitive p;
    p.vertexDecl = shobj::kQuadFormat;
    p.indexCount = uint32_t(m.indices.size());
    p.bounds.resize(1);
    // The box is a cube around the origin, so both builders must centre their shape there and pass
    // a radius that reaches its corners.
    for (int k = 0; k < 3; ++k) p.bounds[0].min[k] = -radius, p.bounds[0].max[k] = radius;
    p.bounds[0].sphere[3] = radius;
    m.primitives = {p};
    m.sphere[3] = radius;
    for (int k = 0; k < 3; ++k) m.boxMin[k] = -radius, m.boxMax[k] = radius;
    const std::vector<uint8_t> file = content::writeMod(m);
    auto* model = new rModel;
    if (!model->loadImage(file.data(), uint32_t(file.size()))) {
        model->release();
        return nullptr;
    }
    nDraw::Material* list[1] = {new nDraw::MaterialStd};
    const bool ok = model->setMaterials(list, 1);
    // Drops the reference held since new, whether or not setMaterials succeeded.
    list[0]->release();
    if (!ok) {
        model->release();
        return nullptr;
    }
    return model;
}

} // namespace

rModel* cardModel(float w, float h, uint32_t frontLeft, uint32_t frontRight, uint32_t backLeft, uint32_t backRight) {
    content::ModModel m;
    // The two faces a hair apart, so neither fights the other for depth.
    const float x = w / 2, y = h / 2, gap = (w + h) * 1e-3f;
    // The back first: where nothing tests depth, the face drawn last shows.
    pushRect(m, -x, 0.0f, -y, y, -gap, -1.0f, backLeft);
    pushRect(m, 0.0f, x, -y, y, -gap, -1.0f, backRight);
    pushRect(m, -x, 0.0f, -y, y, gap, 1.0f, frontLeft);
    pushRect(m, 0.0f, x, -y, y, gap, 1.0f, frontRight);
    // The half diagonal plus the gap, a little more than needed: 480 x 400 gives 312.4 + 0.9.
    return finish(m, std::sqrt(x * x + y * y) + gap);
}

rModel* gridModel(float w, float h, uint32_t cols, uint32_t rows, uint32_t colourA, uint32_t colourB) {
    content::ModModel m;
    const float dx = w / float(cols), dy = h / float(rows);
    for (uint32_t r = 0; r < rows; ++r)
        for (uint32_t c = 0; c < cols; ++c) {
            const float x0 = -w / 2 + dx * float(c), y0 = -h / 2 + dy * float(r);
            // Neighbours differ in r + c by one, which makes the checker.
            pushRect(m, x0, x0 + dx, y0, y0 + dy, 0.0f, 1.0f, (r + c) % 2 ? colourB : colourA);
        }
    return finish(m, std::sqrt(w * w + h * h) / 2);
}

} // namespace simpool
