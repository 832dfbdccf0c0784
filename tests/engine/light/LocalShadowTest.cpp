// The spot and point shadows: registration, the spheres the shadow system
// rates, the light cameras (and the cases that have none), the atlas faces
// and following a target light.
#include "engine/light/sShadow.h"
#include "engine/light/uLight.h"
#include "engine/light/uShadow.h"
#include "engine/render/cDraw.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

#include "margin_fill_golden.inc"

// Row vector times matrix, then the divide.
vector3 project(const matrix44& m, const vector3& p) {
    float r[4];
    for (int j = 0; j < 4; ++j) r[j] = p.x * m.m[0][j] + p.y * m.m[1][j] + p.z * m.m[2][j] + m.m[3][j];
    return {r[0] / r[3], r[1] / r[3], r[2] / r[3], r[3]};
}

vector3 along(const vector3& p, const vector3& d, float t) { return {p.x + d.x * t, p.y + d.y * t, p.z + d.z * t, 0}; }

vector3 unit(const vector3& v) {
    const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x / l, v.y / l, v.z / l, 0};
}

} // namespace

TEST(LocalShadow, SpotAndPointShadowsRegisterForTheirLife) {
    sShadow system;
    ASSERT_EQ(IShadow(), &system);
    {
        uSpotShadow spot;
        uPointShadow point;
        EXPECT_EQ(spot.mShadowKind, 3u);
        EXPECT_EQ(point.mShadowKind, 4u);
        EXPECT_EQ(point.mMapSize, 512u);
        EXPECT_EQ(point.mShadowMapType, 1u);
        EXPECT_EQ(spot.mPCFType, 1u);
        ASSERT_EQ(system.mNodes.getLength(), 2u);
        EXPECT_NE(system.findNode(&spot), nullptr);
        EXPECT_NE(system.findNode(&point), nullptr);
    }
    EXPECT_EQ(system.mNodes.getLength(), 0u);
}

TEST(LocalShadow, SpheresTheShadowSystemRates) {
    struct Case {
        vector3 pos, dir;
        float cone, range;
        vector3 centre;
        float radius;
    };
    // Centre half the range along the light, radius range x sqrt(tan^2(cone / 2) + 1/4).
    const Case cases[] = {
        {{1, 2, 3, 0}, {0, 0, 1, 0}, 90.0f, 100.0f, {1, 2, 53, 0}, 100.0f * std::sqrt(1.25f)},
        {{0, 0, 0, 0}, {0, -1, 0, 0}, 60.0f, 1000.0f, {0, -500, 0, 0}, 1000.0f * std::sqrt(1.0f / 3.0f + 0.25f)},
        {{-5, 0, 0, 0}, {1, 0, 0, 0}, 1.0e-3f, 1.0e3f, {495, 0, 0, 0}, 500.0f},
    };
    for (const Case& c : cases) {
        uSpotShadow s;
        s.mLightPos = c.pos;
        s.mLightDir = c.dir;
        s.mLightCone = c.cone;
        s.mShadowViewDistance = c.range;
        sphere out;
        s.getShadowSphere(&out);
        EXPECT_NEAR(out.pos.x, c.centre.x, 1e-3f);
        EXPECT_NEAR(out.pos.y, c.centre.y, 1e-3f);
        EXPECT_NEAR(out.pos.z, c.centre.z, 1e-3f);
        EXPECT_NEAR(out.r, c.radius, c.radius * 1e-5f) << c.cone;
    }
    uPointShadow p;
    p.mLightPos = {7, 8, 9, 0};
    p.mShadowViewDistance = 250.0f;
    sphere out;
    p.getShadowSphere(&out);
    EXPECT_EQ(out.pos.x, 7.0f);
    EXPECT_EQ(out.pos.z, 9.0f);
    EXPECT_EQ(out.r, 250.0f);
    // The range box only with the light range flag.
    obb box;
    EXPECT_FALSE(p.getVolumeOBB(&box));
    p.mLimitRange = 1;
    p.mRangeOBB.extent.w = 5.0f;
    ASSERT_TRUE(p.getVolumeOBB(&box));
    EXPECT_EQ(box.extent.x, 200.0f);
    EXPECT_EQ(box.extent.w, 0.0f);
}

TEST(LocalShadow, SpotCameraSeesItsConeFromNearToRange) {
    struct Case {
        vector3 pos, dir;
        float cone, range;
    };
    // Directions across the sphere, one within 0.9999 of vertical (its up
    // is z), cones and ranges from small to large.
    const Case cases[] = {
        {{0, 0, 0, 0}, {0, 0, 1, 0}, 45.0f, 8192.0f},   {{10, 200, -30, 0}, {0, -1, 0, 0}, 90.0f, 100.0f},
        {{0, 0, 0, 0}, {0.001f, 1, 0, 0}, 30.0f, 17.0f}, {{5, 5, 5, 0}, {1, -1, 0.5f, 0}, 170.0f, 1.0e4f},
        {{-1, 2, -3, 0}, {0, 0, -2, 0}, 1.0f, 500.0f},
    };
    for (const Case& c : cases) {
        uSpotShadow s;
        s.mLightPos = c.pos;
        s.mLightDir = c.dir;
        s.mLightCone = c.cone;
        s.mShadowViewDistance = c.range;
        matrix44 view, proj;
        ASSERT_TRUE(s.lightCamera(view, proj)) << c.cone;
        const matrix44 vp = view * proj;
        const vector3 d = unit(c.dir);
        const vector3 farPoint = project(vp, along(c.pos, d, c.range));
        const vector3 nearPoint = project(vp, along(c.pos, d, 16.0f));
        EXPECT_NEAR(farPoint.x, 0.0f, 1e-4f);
        EXPECT_NEAR(farPoint.y, 0.0f, 1e-4f);
        EXPECT_NEAR(farPoint.z, 1.0f, 1e-4f) << c.cone;
        EXPECT_NEAR(nearPoint.z, 0.0f, 1e-4f) << c.cone;
        // A point on the cone's edge, in the view's vertical plane, lands on
        // the projection's edge.
        const vector3 up = {view.m[0][1], view.m[1][1], view.m[2][1], 0};
        const float h = c.cone * 0.5f * 0.017453292f;
        const vector3 edge = along(along(c.pos, d, 100.0f), up, 100.0f * std::tan(h));
        EXPECT_NEAR(std::fabs(project(vp, edge).y), 1.0f, 2e-3f) << c.cone;
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) ASSERT_TRUE(std::isfinite(vp.m[i][j]));
    }
    // No camera: a range within the near plane, no cone, a half space, no
    // direction; and then the map renders nothing.
    struct Bad {
        vector3 dir;
        float cone, range;
    };
    const Bad bad[] = {{{0, 0, 1, 0}, 45.0f, 16.0f}, {{0, 0, 1, 0}, 45.0f, 0.0f},  {{0, 0, 1, 0}, 45.0f, -100.0f},
                       {{0, 0, 1, 0}, 0.0f, 100.0f}, {{0, 0, 1, 0}, -5.0f, 100.0f}, {{0, 0, 1, 0}, 180.0f, 100.0f},
                       {{0, 0, 1, 0}, 270.0f, 100.0f}, {{0, 0, 0, 0}, 45.0f, 100.0f}, {{0, 0, 1, 0}, NAN, 100.0f},
                       {{0, 0, 1, 0}, 45.0f, INFINITY}};
    for (const Bad& b : bad) {
        uSpotShadow s;
        s.mLightDir = b.dir;
        s.mLightCone = b.cone;
        s.mShadowViewDistance = b.range;
        matrix44 view, proj;
        EXPECT_FALSE(s.lightCamera(view, proj)) << b.cone << " " << b.range;
    }
}

TEST(LocalShadow, PointAtlasFacesAndTheirCameras) {
    // S = 512: a 1536 x 1024 atlas, three faces a row.
    struct Face {
        int32_t l, t, r, b;
    };
    static constexpr Face kCells[6] = {{0, 0, 512, 512},      {512, 0, 1024, 512},    {1024, 0, 1536, 512},
                                       {0, 512, 512, 1024},   {512, 512, 1024, 1024}, {1024, 512, 1536, 1024}};
    for (uint32_t n = 0; n < 6; ++n) {
        const cDrawRect cell = uPointShadow::faceRect(n, 512, false);
        const cDrawRect inner = uPointShadow::faceRect(n, 512, true);
        EXPECT_EQ(cell, (cDrawRect{kCells[n].l, kCells[n].t, kCells[n].r, kCells[n].b})) << n;
        EXPECT_EQ(inner, (cDrawRect{kCells[n].l + 8, kCells[n].t + 8, kCells[n].r - 8, kCells[n].b - 8})) << n;
    }
    // Each face looks along its axis with its up vector on screen up.
    uPointShadow p;
    p.mLightPos = {100, 50, -20, 0};
    p.mShadowViewDistance = 1000.0f;
    static constexpr float kDir[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    static constexpr float kUp[6][3] = {{0, 1, 0}, {0, 1, 0}, {0, 0, -1}, {0, 0, 1}, {0, 1, 0}, {0, 1, 0}};
    for (uint32_t n = 0; n < 6; ++n) {
        matrix44 view, proj;
        ASSERT_TRUE(p.faceCamera(n, view, proj));
        const matrix44 vp = view * proj;
        const vector3 d = {kDir[n][0], kDir[n][1], kDir[n][2], 0}, u = {kUp[n][0], kUp[n][1], kUp[n][2], 0};
        const vector3 c = project(vp, along(p.mLightPos, d, 1000.0f));
        EXPECT_NEAR(c.x, 0.0f, 1e-5f) << n;
        EXPECT_NEAR(c.y, 0.0f, 1e-5f) << n;
        EXPECT_NEAR(c.z, 1.0f, 1e-5f) << n;
        // 45 degrees up from the axis is the top edge (90-degree field).
        const vector3 top = project(vp, along(along(p.mLightPos, d, 300.0f), u, 300.0f));
        EXPECT_NEAR(top.y, 1.0f, 1e-4f) << n;
        EXPECT_NEAR(top.x, 0.0f, 1e-4f) << n;
    }
    matrix44 view, proj;
    EXPECT_FALSE(p.faceCamera(6, view, proj));
    p.mShadowViewDistance = 16.0f;
    EXPECT_FALSE(p.faceCamera(0, view, proj));
}

TEST(LocalShadow, ShadowsFollowTheirTargetLightOnly) {
    uSpotLight spot;
    spot.setBeFlag(cUnit::BE_ACTIVE);
    spot.mPos = {1, 2, 3, 0};
    spot.mDir = {0, -1, 0, 0};
    spot.mCone = 50.0f;
    spot.mSpread = 5.0f;
    spot.mEnd = 700.0f;
    uPointLight point;
    point.setBeFlag(cUnit::BE_ACTIVE);
    point.mPos = {4, 5, 6, 0};
    point.mEnd = 900.0f;

    uSpotShadow s;
    s.mTargetLightEnable = true;
    s.mpTargetLight = &point;   // not a spot light: nothing taken
    s.moveAfter();
    EXPECT_EQ(s.mLightCone, 45.0f);
    EXPECT_EQ(s.mShadowViewDistance, 8192.0f);
    EXPECT_EQ(s.mpTargetLight, &point);
    s.mpTargetLight = &spot;
    s.moveAfter();
    EXPECT_EQ(s.mLightPos.y, 2.0f);
    EXPECT_EQ(s.mLightDir.y, -1.0f);
    EXPECT_EQ(s.mLightCone, 50.0f);
    EXPECT_EQ(s.mLightSpread, 5.0f);
    EXPECT_EQ(s.mShadowViewDistance, 700.0f);

    uPointShadow p;
    p.mTargetLightEnable = true;
    p.mpTargetLight = &point;
    p.moveAfter();
    EXPECT_EQ(p.mLightPos.z, 6.0f);
    EXPECT_EQ(p.mShadowViewDistance, 900.0f);
    // A dying target is let go.
    point.setBeFlag(cUnit::BE_DEAD);
    p.moveAfter();
    EXPECT_EQ(p.mpTargetLight, nullptr);
}

// A shadow takes the place its light's moveAfter gives this frame even
// when it moves first: on a parallel line the two move on job threads in
// no order, and reading the light's world members then raced its moveAfter
// (and took last frame's place, or none).
TEST(LocalShadow, ShadowsTakeThisFramesPlaceBeforeTheirLightMoves) {
    uSpotLight spot;
    spot.setBeFlag(cUnit::BE_ACTIVE);
    spot.mPos = {10, 300, -5, 0};
    spot.mTargetMode = true;
    spot.mTargetPos = {13, 296, -5, 0};   // along (0.6, -0.8, 0)
    spot.mCone = 40.0f;
    spot.mEnd = 800.0f;
    uPointLight point;
    point.setBeFlag(cUnit::BE_ACTIVE);
    point.mPos = {-7, 150, 20, 0};
    uSpotShadow s;
    s.mTargetLightEnable = true;
    s.mpTargetLight = &spot;
    uPointShadow p;
    p.mTargetLightEnable = true;
    p.mpTargetLight = &point;
    s.moveAfter();
    p.moveAfter();
    spot.moveAfter();
    point.moveAfter();
    const float want[3][3] = {{spot.mWorldPos.x, spot.mWorldPos.y, spot.mWorldPos.z},
                              {spot.mWorldDir.x, spot.mWorldDir.y, spot.mWorldDir.z},
                              {point.mWorldPos.x, point.mWorldPos.y, point.mWorldPos.z}};
    const float got[3][3] = {{s.mLightPos.x, s.mLightPos.y, s.mLightPos.z},
                             {s.mLightDir.x, s.mLightDir.y, s.mLightDir.z},
                             {p.mLightPos.x, p.mLightPos.y, p.mLightPos.z}};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) EXPECT_EQ(got[i][k], want[i][k]) << i << " " << k;
    EXPECT_NEAR(s.mLightDir.x, 0.6f, 1e-6f);
    EXPECT_NEAR(s.mLightDir.y, -0.8f, 1e-6f);
    EXPECT_EQ(p.mLightPos.y, 150.0f);
}

TEST(LocalShadow, MarginFillVerticesAsTheNeighbourTable) {
    for (uint32_t size : {512u, 64u}) {
        const uint32_t* golden = size == 512 ? kMarginFill512 : kMarginFill64;
        float v[uPointShadow::kMarginVertices * 4];
        uPointShadow::marginFillVertices(size, v);
        for (uint32_t i = 0; i < uPointShadow::kMarginVertices * 4; ++i) {
            uint32_t b;
            std::memcpy(&b, &v[i], 4);
            ASSERT_EQ(b, golden[i]) << "size " << size << " vertex " << i / 4 << " word " << i % 4 << ": " << v[i];
        }
    }
}
