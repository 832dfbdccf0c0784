// The light shaft's volume: the projector's corners, the corners the plane
// in front of the camera cuts, the cap and the faces' fans (a closed mesh
// for any cut, counted by the cut corners of each face), the constants,
// and the settings that give no volume.
#include "engine/render/cDraw.h"
#include "engine/render/rTexture.h"
#include "engine/scenefx/uLightShaft.h"
#include "tests/engine/scene/SceneSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <utility>

namespace lightshafttest {

using lightshaft::Volume;

// The shaft's default projector: from (0, 200, 0) down to the origin.
Volume defaultVolume(uLightShaft& u) {
    Volume v;
    matrix44 m;
    vector3 p, l;
    EXPECT_TRUE(u.projector(&m, &p, &l));
    lightshaft::corners(m, v.corner);
    return v;
}

// Every edge of the triangles is shared by exactly two of them.
bool closed(const Volume& v) {
    std::map<std::pair<int, int>, int> edges;
    for (uint32_t t = 0; t + 2 < v.indexNum; t += 3)
        for (int k = 0; k < 3; ++k) {
            int a = v.index[t + k], b = v.index[t + (k + 1) % 3];
            if (a > b) std::swap(a, b);
            ++edges[{a, b}];
        }
    for (const auto& [e, n] : edges)
        if (n != 2) return false;
    return !edges.empty();
}

uint32_t countedIndices(const Volume& v) {
    static const uint32_t kByCut[5] = {6, 9, 6, 3, 0};
    uint32_t n = v.capNum >= 3 ? 3 * (v.capNum - 2) : 0;
    for (const auto& f : lightshaft::kFaces) {
        uint32_t cut = 0;
        for (uint8_t c : f) cut += v.cut[c] ? 1 : 0;
        n += kByCut[cut];
    }
    return n;
}

TEST(LightShaft, CutsCapsAndCountsAsATable) {
    uLightShaft u;
    struct Case {
        const char* what;
        vector3 eye, dir;
        float w;
        bool empty;
        uint32_t cut, cap, indices, vertices;
    };
    const float s = std::sqrt(0.5f);
    const Case cases[] = {
        {"far outside", {0, 100, 1000, 0}, {0, 0, -1, 0}, 0.0f, false, 0, 0, 36, 8},
        {"inside, looking down", {0, 185, 0, 0}, {0, -1, 0, 0}, 0.0f, false, 4, 4, 36, 12},
        {"inside, the camera's w moves the plane", {0, 180, 0, 0}, {0, -1, 0, 0}, 5.0f, false, 4, 4, 36, 12},
        {"behind the plane", {0, 100, -1000, 0}, {0, 0, -1, 0}, 0.0f, true, 8, 0, 0, 0},
        {"an oblique plane through a near corner", {0, 190, 0, 0}, {s, -s, 0, 0}, 0.0f, false, 2, 4, 0, 12},
    };
    for (const Case& c : cases) {
        Volume v = defaultVolume(u);
        lightshaft::build(v, c.eye, c.dir, c.w);
        uint32_t cut = 0;
        for (bool b : v.cut) cut += b ? 1 : 0;
        EXPECT_EQ(v.empty, c.empty) << c.what;
        EXPECT_EQ(cut, c.cut) << c.what;
        EXPECT_EQ(v.capNum, c.cap) << c.what;
        EXPECT_EQ(v.vertexNum, c.vertices) << c.what;
        if (c.indices) {
            EXPECT_EQ(v.indexNum, c.indices) << c.what;
        }
        if (!c.empty) {
            EXPECT_EQ(v.indexNum, countedIndices(v)) << c.what;
            EXPECT_TRUE(closed(v)) << c.what;
        }
    }
    // With the near corners cut: the cap lies on the plane, 1 before the eye.
    Volume v = defaultVolume(u);
    lightshaft::build(v, {0, 185, 0, 0}, {0, -1, 0, 0}, 0.0f);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_TRUE(v.cut[i]) << i;
    for (uint32_t i = 4; i < 8; ++i) EXPECT_FALSE(v.cut[i]) << i;
    for (uint32_t p = 0; p < 4; ++p) EXPECT_NEAR(v.cap[p].y, 184.0f, 1e-3f) << p;
}

TEST(LightShaft, AnyCutLeavesAClosedMesh) {
    uLightShaft u;
    std::mt19937 rng(203);
    std::uniform_real_distribution<float> unit(-1.0f, 1.0f);
    uint32_t capped = 0;
    for (int i = 0; i < 300; ++i) {
        Volume v = defaultVolume(u);
        vector3 dir = {unit(rng), unit(rng), unit(rng), 0.0f};
        const float l = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
        if (l < 0.1f) continue;
        dir = {dir.x / l, dir.y / l, dir.z / l, 0.0f};
        // The plane through a point inside or near the box.
        const vector3 eye = {unit(rng) * 80.0f, 100.0f + unit(rng) * 110.0f, unit(rng) * 80.0f, 0.0f};
        lightshaft::build(v, eye, dir, 0.0f);
        if (v.empty) continue;
        capped += v.capNum ? 1 : 0;
        ASSERT_EQ(v.indexNum, countedIndices(v)) << i;
        ASSERT_TRUE(closed(v)) << i;
        for (uint32_t k = 0; k < v.indexNum; ++k) ASSERT_LT(v.index[k], v.vertexNum) << i;
    }
    EXPECT_GT(capped, 50u);
}

TEST(LightShaft, ProjectorEdgeCases) {
    // Straight down takes the up vector (0, 0, 1): the corners stay finite.
    uLightShaft u;
    Volume v = defaultVolume(u);
    for (const vector3& c : v.corner) EXPECT_TRUE(std::isfinite(c.x) && std::isfinite(c.y) && std::isfinite(c.z));
    EXPECT_NEAR(v.corner[0].y, 190.0f, 1e-2f);
    EXPECT_NEAR(v.corner[4].y, 0.0f, 1e-2f);
    // A far distance not beyond the near one is the near one plus 1.
    u.mLSFar = 5.0f;
    v = defaultVolume(u);
    EXPECT_NEAR(v.corner[4].y, 189.0f, 1e-2f);
    // Settings that would divide by zero give no volume.
    struct Bad {
        float aspect, nearZ, fov;
    };
    const Bad bad[] = {{0.0f, 10.0f, 30.0f}, {-1.0f, 10.0f, 30.0f}, {NAN, 10.0f, 30.0f}, {1.0f, 0.0f, 30.0f},
                       {1.0f, INFINITY, 30.0f}, {1.0f, 10.0f, 0.0f}, {1.0f, 10.0f, 180.0f}, {1.0f, 10.0f, NAN}};
    for (const Bad& b : bad) {
        uLightShaft w;
        w.mLSAspect = b.aspect, w.mLSNear = b.nearZ, w.mLSFov = b.fov;
        matrix44 m;
        vector3 p, l;
        EXPECT_FALSE(w.projector(&m, &p, &l)) << b.aspect << " " << b.nearZ << " " << b.fov;
    }
}

TEST(LightShaft, ConstantsOfTheBlock) {
    uLightShaft u;
    u.mRegion = {0.25f, 0.5f, 0.75f, 1.0f};
    u.mColor = {0.5f, 0.25f, 1.0f, 2.0f};
    matrix44 m;
    vector3 p, l;
    ASSERT_TRUE(u.projector(&m, &p, &l));
    Volume v;
    lightshaft::corners(m, v.corner);
    float k[64] = {};
    const vector3 eye = {0.0f, 100.0f, 1000.0f, 0.0f};
    u.constants(m, {0.0f, -200.0f, 0.0f, 0.0f}, v.corner, eye, k);
    // The cookie projection puts the light's axis (clip 0, 0) at the region's middle.
    const vector3 axis = {0.0f, 100.0f, 0.0f, 0.0f};
    float q[4];
    for (int j = 0; j < 4; ++j) q[j] = axis.x * k[j] + axis.y * k[4 + j] + axis.z * k[8 + j] + k[12 + j];
    EXPECT_NEAR(q[0] / q[3], 0.5f, 1e-4f);
    EXPECT_NEAR(q[1] / q[3], 0.75f, 1e-4f);
    EXPECT_FLOAT_EQ(k[16], 0.0f);
    EXPECT_FLOAT_EQ(k[17], 200.0f);
    EXPECT_FLOAT_EQ(k[21], -1.0f);
    // A fade of 1 at 150 and 0 at 200.
    EXPECT_FLOAT_EQ(k[24], -0.02f);
    EXPECT_FLOAT_EQ(k[24] * 150.0f + k[25], 1.0f);
    EXPECT_NEAR(k[24] * 200.0f + k[25], 0.0f, 1e-5f);
    EXPECT_FLOAT_EQ(k[28], 0.5f);
    EXPECT_FLOAT_EQ(k[31], 2.0f);
    // Planes: unit normals, each through its face's corners; the eye's distances.
    for (uint32_t f = 0; f < 6; ++f) {
        const float* pl = k + 32 + 4 * f;
        EXPECT_NEAR(pl[0] * pl[0] + pl[1] * pl[1] + pl[2] * pl[2], 1.0f, 1e-4f) << f;
        for (uint8_t c : lightshaft::kFaces[f]) {
            const vector3& C = v.corner[c];
            EXPECT_NEAR(pl[0] * C.x + pl[1] * C.y + pl[2] * C.z + pl[3], 0.0f, 1e-2f) << f;
        }
        EXPECT_FLOAT_EQ(k[56 + (f / 3) * 4 + f % 3], pl[0] * eye.x + pl[1] * eye.y + pl[2] * eye.z + pl[3]) << f;
    }
    // No fade range: (0, 1).
    u.mDecayStart = 200.0f;
    u.constants(m, {0.0f, -200.0f, 0.0f, 0.0f}, v.corner, eye, k);
    EXPECT_EQ(k[24], 0.0f);
    EXPECT_EQ(k[25], 1.0f);
}

struct ShaftDraw : SceneFixture {};

TEST_F(ShaftDraw, RecordsOneDrawOrNothing) {
    cDraw& d = draw();
    matrix44 view, proj;
    view.setLookAtRH({0.0f, 100.0f, 1000.0f, 0.0f}, {0.0f, 100.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f});
    proj.setPerspectiveFovRH(10.0f, 100000.0f, 0.8f, 16.0f / 9.0f);
    d.setCamera(&view.m[0][0], &proj.m[0][0], {0, 0, 160, 90}, 100.0f);
    uLightShaft u;
    u.draw(&d);
    EXPECT_EQ(u.mLastVolume.vertexNum, 8u);
    EXPECT_EQ(u.mLastVolume.indexNum, 36u);
    EXPECT_EQ(d.state().mTechnique, 0x5A1F38C6u);
    EXPECT_EQ(d.getPass(), 16u);
    // Not in a context without draw-mode bit 0.
    uLightShaft other;
    d.mGroupMask = 2;
    other.draw(&d);
    EXPECT_EQ(other.mLastVolume.vertexNum, 0u);
    d.mGroupMask = 1;
    other.mLSAspect = 0.0f;
    other.draw(&d);
    EXPECT_EQ(other.mLastVolume.vertexNum, 0u);
}

TEST(LightShaft, ADeadParentIsDropped) {
    uLightShaft u;
    auto* parent = new uCoord;
    parent->setBeFlag(cUnit::BE_ACTIVE);
    parent->mWorldMatrix.setIdentity();
    u.mpPositionParent = parent;
    matrix44 m;
    vector3 p, l;
    ASSERT_TRUE(u.projector(&m, &p, &l));
    EXPECT_EQ(u.mpPositionParent, parent);
    parent->setBeFlag(cUnit::BE_DEAD);
    ASSERT_TRUE(u.projector(&m, &p, &l));
    EXPECT_EQ(u.mpPositionParent, nullptr);
    EXPECT_FLOAT_EQ(p.y, 200.0f);
    delete parent;
}

} // namespace lightshafttest
