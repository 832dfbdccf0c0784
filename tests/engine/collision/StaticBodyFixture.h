// A static mesh of one quad per part, the parts side by side: part p lies
// at x 10 p .. 10 p + 2, y 0 .. 1, z 0 .. 2 and carries the given part id.
#pragma once
#include "CollisionWalkSupport.h"
#include "content/SbcWriter.h"
#include "engine/collision/rCollision.h"

#include <gtest/gtest.h>

namespace sbcfixture {

inline rCollision* makePartsMesh(const std::vector<uint32_t>& ids) {
    content::SbcModel m;
    for (size_t p = 0; p < ids.size(); ++p) {
        content::SbcPart part;
        part.partId = ids[p];
        const float x = 10.0f * float(p);
        part.vertices = {{x, 0, 0}, {x + 2, 0, 0}, {x, 1, 2}, {x + 2, 1, 2}};
        part.triangles = {{{0, 2, 1}, 0}, {{1, 2, 3}, 0}};
        m.parts.push_back(part);
    }
    m.materials.resize(1);
    m.leafBlocks = {0, 1};
    m.partBlock = {0, 1};
    auto* r = new rCollision;
    walktest::ByteReader b(content::writeSbc(m));
    EXPECT_TRUE(r->loadData(*b.reader));
    return r;
}

} // namespace sbcfixture
