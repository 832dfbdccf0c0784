// Floors for the ground tests: squares of triangles registered as static
// bodies of a collision system.
#pragma once
#include "content/SbcWriter.h"
#include "engine/app/sMain.h"
#include "engine/collision/rCollision.h"
#include "engine/collision/sCollision.h"
#include "engine/core/KxStream.h"
#include "engine/model/uModel.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace groundfix {

using Tri = std::array<float, 9>;

inline vector3 g3(float x, float y, float z) { return {x, y, z, 0.0f}; }

// A square of side 2 h about c in the plane spanned by u and v, facing u x v.
inline std::vector<Tri> square(const vector3& c, const vector3& u, const vector3& v, float h) {
    // Maps a and b from -1 to 1 onto the square. u and v are not normalised, so their lengths
    // scale the sides.
    auto at = [&](float a, float b) {
        return g3(c.x + (u.x * a + v.x * b) * h, c.y + (u.y * a + v.y * b) * h, c.z + (u.z * a + v.z * b) * h);
    };
    // The corners run round the square so that (p1 - p0) x (p2 - p0) points along u x v; both
    // triangles keep this order and share the diagonal from p0 to p2. Swapping u and v turns the
    // face over.
    const vector3 p[4] = {at(-1, -1), at(1, -1), at(1, 1), at(-1, 1)};
    auto tri = [](const vector3& a, const vector3& b, const vector3& d) {
        return Tri{a.x, a.y, a.z, b.x, b.y, b.z, d.x, d.y, d.z};
    };
    return {tri(p[0], p[1], p[2]), tri(p[0], p[2], p[3])};
}
// Facing +y at height y.
inline std::vector<Tri> floorAt(float y) { return square(g3(0, y, 0), g3(0, 0, 1), g3(1, 0, 0), 50.0f); }

// The caller owns the returned reference and must release it. Triangles share no vertices, and all
// use material 0, which carries the attribute.
inline rCollision* bodyOf(const std::vector<Tri>& tris, uint32_t attribute = 1) {
    content::SbcModel m;
    content::SbcPart part;
    for (const Tri& t : tris) {
        const uint32_t base = uint32_t(part.vertices.size());
        for (int k = 0; k < 3; ++k) part.vertices.push_back({t[3 * k], t[3 * k + 1], t[3 * k + 2]});
        part.triangles.push_back({{base, base + 1, base + 2}, 0});
    }
    m.parts.push_back(part);
    m.materials.resize(1);
    m.materials[0].attribute = attribute;
    m.leafBlocks = {0, 1};
    m.partBlock = {0, 1};
    std::vector<uint8_t> bytes = content::writeSbc(m);
    auto* r = new rCollision;
    KxMemoryStream s(bytes.data(), uint32_t(bytes.size()), KxMemoryStream::FLAG_READ);
    EXPECT_TRUE(r->load(&s));
    return r;
}

struct GroundWorld {
    // Declared first, so it is built before the collision system and the model and destroyed after
    // them.
    sMain main;
    sCollision sys;
    uModel unit;
    GroundWorld() { main.update(); }
    uint32_t add(const std::vector<Tri>& tris, uint32_t attribute = 1) {
        rCollision* r = bodyOf(tris, attribute);
        uint32_t index = sCollision::kNoSbc;
        // Only queues the body; the frame calls below carry the registration out. index is passed
        // by address, so it must stay alive until then.
        sys.queueSbcRegist(r, &index, 0xFFFFFFFFu, 0);
        sys.beginFrame();
        sys.update();
        // The system keeps its own hold on the body, so the floor remains after this release.
        r->release();
        return index;
    }
};

} // namespace groundfix
