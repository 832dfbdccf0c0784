/*
 * Writes grass files and builds the data for them. write emits a header, the raw vertex bytes, the
 * clusters and the settings in that order, with putSetting doing each setting. shapedSetting lets
 * the engine's grass class derive a setting's tables from a scale, an aspect and two colours.
 * field combines two such settings with seeded random blade positions to fill a square of
 * clusters.
 */
#include "content/GrsWriter.h"

#include "content/ByteWriter.h"
#include "engine/environment/rGrass.h"

#include <cmath>
#include <cstring>
#include <random>

namespace content::grs {

using bytes::put16;
using bytes::put32;
using bytes::putF32;

// Writes 8 bytes, which field relies on for its stride of 8 and for its vertex bases.
void putCompressedVertex(std::vector<uint8_t>& out, uint16_t x, uint16_t y, uint16_t z, uint8_t corner,
                         uint8_t variant) {
    put16(out, x);
    put16(out, y);
    put16(out, z);
    out.push_back(corner);
    out.push_back(variant);
}

void putSetting(std::vector<uint8_t>& out, const Setting& s) {
    putF32(out, s.weightAt0);
    putF32(out, s.weightAt1);
    putF32(out, s.ratio);
    for (const auto* table : {s.positions, s.normals, s.sides})
        for (int i = 0; i < 16; ++i)
            for (int k = 0; k < 4; ++k) putF32(out, table[i][k]);
    for (float v : {s.scale, s.aspect, s.begin, s.width}) putF32(out, v);
    for (float v : s.action) putF32(out, v);
    for (float v : s.colorOne) putF32(out, v);
    for (float v : s.colorDiff) putF32(out, v);
    putF32(out, s.specularPower);
    for (const std::string* path : {&s.albedo, &s.mask, &s.normal}) {
        if (path->empty()) {
            put32(out, 0);
            continue;
        }
        // The length counts the closing zero here: a path of 10 characters gives 11 and then 11
        // bytes. An empty path is a bare 0.
        put32(out, uint32_t(path->size() + 1));
        out.insert(out.end(), path->begin(), path->end());
        out.push_back(0);
    }
}

std::vector<uint8_t> write(const File& file) {
    std::vector<uint8_t> out;
    out.insert(out.end(), {'G', 'R', 'S', 0});
    put16(out, 3400);
    put16(out, 0);
    out.push_back(file.useComp ? 1 : 0);
    put32(out, file.shapeType);
    // The count is derived from the byte size, and a stride of 0 gives a count of 0 instead of a
    // division by zero.
    put32(out, file.vertexStride ? uint32_t(file.vertices.size() / file.vertexStride) : 0);
    put32(out, file.vertexStride);
    putF32(out, file.maxLength);
    out.insert(out.end(), file.vertices.begin(), file.vertices.end());
    put32(out, uint32_t(file.clusters.size()));
    for (const Cluster& c : file.clusters) {
        put32(out, uint32_t(c.vertexBase));
        put32(out, c.vertexCount);
        put32(out, c.indexCount);
        for (float v : c.scale) putF32(out, v);
        for (float v : c.offset) putF32(out, v);
    }
    put32(out, uint32_t(file.settings.size()));
    for (const Setting& s : file.settings) putSetting(out, s);
    return out;
}

Setting shapedSetting(float scale, float aspect, const uint8_t colorOne[4], const uint8_t colorTwo[4]) {
    rGrass::cSetting shape;
    shape.mScale = scale;
    shape.mAspect = aspect;
    shape.mColorOne = color{colorOne[0], colorOne[1], colorOne[2], colorOne[3]};
    shape.mColorTwo = color{colorTwo[0], colorTwo[1], colorTwo[2], colorTwo[3]};
    // rebuild must come after the inputs are set and before the copies, since the tables are read
    // back from the same object. The 16-byte copies rely on each engine vector being four floats.
    // Fields not copied here, such as begin, width and the paths, keep their defaults for the
    // caller to fill.
    shape.rebuild();
    Setting s;
    s.weightAt0 = shape.mWeightAt0, s.weightAt1 = shape.mWeightAt1, s.ratio = shape.mRatio;
    for (int i = 0; i < 16; ++i) {
        std::memcpy(s.positions[i], &shape.mPositions[i], 16);
        std::memcpy(s.normals[i], &shape.mNormals[i], 16);
        std::memcpy(s.sides[i], &shape.mSides[i], 16);
    }
    s.scale = shape.mScale, s.aspect = shape.mAspect;
    std::memcpy(s.colorOne, &shape.mColorOneF, 16);
    std::memcpy(s.colorDiff, &shape.mColorDiff, 16);
    return s;
}

File field(const FieldPlan& plan) {
    File f;
    f.useComp = true;
    f.shapeType = 1;
    f.vertexStride = 8;
    // One generator serves the clusters in order, so the same seed and plan repeat the field with
    // the same standard library, and an extra draw shifts the blades after it.
    std::mt19937 rng(plan.seed);
    std::uniform_int_distribution<uint32_t> q(0, 65535);
    const float cell = plan.size / float(plan.cellsPerSide);
    const float height = plan.bladeScale * plan.bladeAspect * 2.0f;
    f.maxLength = height;
    for (uint32_t cz = 0; cz < plan.cellsPerSide; ++cz)
        for (uint32_t cx = 0; cx < plan.cellsPerSide; ++cx) {
            Cluster c;
            // Taken before this cluster's vertices are appended, so it is the index of its first
            // one: with 100 blades per cluster the second cluster starts at 800.
            c.vertexBase = int32_t(f.vertices.size() / 8);
            c.vertexCount = plan.bladesPerCluster * 8;
            c.indexCount = plan.bladesPerCluster * 18;
            c.offset[0] = -plan.size * 0.5f + float(cx) * cell;
            c.offset[2] = -plan.size * 0.5f + float(cz) * cell;
            c.offset[1] = plan.ground;
            c.scale[0] = c.scale[2] = cell;
            c.scale[1] = 1.0f;
            for (uint32_t b = 0; b < plan.bladesPerCluster; ++b) {
                const uint16_t x = uint16_t(q(rng)), z = uint16_t(q(rng));
                const uint8_t variant = uint8_t(q(rng) & 1);
                for (uint8_t corner = 0; corner < 8; ++corner) putCompressedVertex(f.vertices, x, 0, z, corner, variant);
            }
            f.clusters.push_back(c);
        }
    for (int k = 0; k < 2; ++k) {
        static constexpr uint8_t kOne[2][4] = {{60, 140, 40, 255}, {150, 190, 70, 255}};
        static constexpr uint8_t kTwo[2][4] = {{120, 200, 80, 255}, {200, 210, 120, 255}};
        Setting s = shapedSetting(plan.bladeScale * (k ? 0.8f : 1.0f), plan.bladeAspect * (k ? 1.3f : 1.0f), kOne[k],
                                  kTwo[k]);
        s.ratio = 1.0f;
        // The two settings split the range 0 to 1 between them: a share0 of 0.6 gives the first a
        // width of 0.6, and the second a begin of 0.6 and a width of 0.4.
        s.begin = k ? plan.share0 : 0.0f;
        s.width = k ? 1.0f - plan.share0 : plan.share0;
        s.action[0] = k ? 60.0f : 40.0f;   // sway amplitude
        s.action[1] = 1.0f;
        s.albedo = plan.albedo[k];
        f.settings.push_back(s);
    }
    return f;
}

} // namespace content::grs
