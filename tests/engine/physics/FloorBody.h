// Shared by the physics tests: a static floor at y = 0 (x and z within
// half, facing +y, two triangles) written by the collision writer and
// loaded through the collision resource.
#pragma once
#include "content/SbcWriter.h"
#include "engine/collision/rCollision.h"
#include "engine/core/KxDataReader.h"
#include "engine/core/KxStream.h"

#include <gtest/gtest.h>

#include <vector>

namespace physicstest {

inline rCollision* floorBody(float half) {
    content::SbcModel m;
    content::SbcPart part;
    part.vertices = {{-half, 0, -half}, {half, 0, -half}, {-half, 0, half}, {half, 0, half}};
    part.triangles = {{{0, 2, 1}, 0}, {{1, 2, 3}, 0}};
    m.parts.push_back(part);
    m.materials.resize(1);
    m.materials[0].attribute = 1;
    m.leafBlocks = {0, 1};
    m.partBlock = {0, 1};
    std::vector<uint8_t> bytes = content::writeSbc(m);
    KxMemoryStream s(bytes.data(), uint32_t(bytes.size()), KxMemoryStream::FLAG_READ);
    KxDataReader reader(&s, 4096);
    auto* r = new rCollision;
    EXPECT_TRUE(r->loadData(reader));
    return r;
}

} // namespace physicstest
