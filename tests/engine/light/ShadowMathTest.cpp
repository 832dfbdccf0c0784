// The directional shadow maps' arithmetic against shadow_fit_golden.py (the
// light model's steps in 32-bit float, written independently), the
// stability of the texel snapping as a property over random cameras, and
// the degenerate inputs that must stop a shadow without NaN or inf.
#include "content/ShaderMapping.h"
#include "engine/app/sUnit.h"
#include "engine/core/KxVectorOps.h"
#include "engine/light/ShadowMath.h"
#include "engine/light/cShadowPriorityState.h"
#include "engine/light/sShadow.h"
#include "engine/light/uDirectionalShadow.h"
#include "engine/core/KxMatrixOps.h"
#include "engine/light/sOccluder.h"
#include "engine/light/uOccluder.h"
#include "engine/light/uLight.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/sRender.h"
#include "engine/scene/nDrawScene.h"
#include "platform/gfx/Raster.h"
#include "platform/gfx/ShadeConfig.h"
#include "platform/gfx/Trace.h"
#include "tests/engine/scene/SceneSupport.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <atomic>
#include <barrier>
#include <memory>
#include <random>
#include <sstream>
#include <thread>

namespace {

struct CascadeG {
    double split, r, snapR, snapB;
    double centre[3];
    double view[16], proj[16];
    double corners[24];
};
struct StableGolden {
    double view[16], proj[16];
    double nearDist;
    double light[3];
    double distribution;
    bool smooth;
    double viewDistance, back;
    uint32_t size, type, count;
    CascadeG cas[3];
};
struct UniformGolden {
    double focus[3], light[3];
    double sx, sy, viewDistance, back;
    uint32_t size;
    double view[16], proj[16], snapped[3];
};
struct LightSpaceGolden {
    double invView[16], viewProj[16], light[3];
    double back, a, b;
    double view[16], proj[16];
    bool ok;
};
struct ReceiverGolden {
    int stable;   // the row of kStableGolden whose members it takes
    double view[16], proj[16];
    double block[88];
};

struct ReceiverKindGolden {
    uint32_t kind;   // 2 uniform, 0 light-space
    double view[16], proj[16];
    double light[3];
    uint32_t size, type;
    bool cascades, started;
    double viewDistance, back, sizeX, sizeY, bias, reduction;
    double curve[2];
    bool adjust;
    double nearPlane, t0, t1;
    double block[88];
};

#include "shadow_fit_golden.inc"
#include "shadow_frustum_golden.inc"

matrix44 mat(const double* d) {
    matrix44 m;
    for (int i = 0; i < 16; ++i) m.m[i / 4][i % 4] = float(d[i]);
    return m;
}
vector3 vec(const double* d) { return {float(d[0]), float(d[1]), float(d[2]), 0.0f}; }

// A few ulps of each set's magnitude (the script's sums may run in another
// order).
constexpr double kRel = 4 * double(FLT_EPSILON);

void expectNear(const float* got, const double* want, int n, double rel, const char* what, int row) {
    double scale = 0.0;
    for (int k = 0; k < n; ++k) scale = std::fmax(scale, std::fabs(want[k]));
    for (int k = 0; k < n; ++k)
        EXPECT_NEAR(got[k], want[k], rel * std::fmax(scale, 1e-30) + 1e-30) << what << " row " << row << " [" << k << "]";
}
void expectMatrix(const matrix44& got, const double* want, double rel, const char* what, int row) {
    expectNear(&got.m[0][0], want, 16, rel, what, row);
}

shadowmath::CascadeParams params(const StableGolden& g) {
    shadowmath::CascadeParams p;
    p.lightDir = vec(g.light);
    p.distribution = float(g.distribution);
    p.smooth = g.smooth;
    p.viewDistance = float(g.viewDistance);
    p.backDistance = float(g.back);
    p.mapSize = g.size;
    p.mapType = g.type;
    return p;
}

TEST(ShadowMath, StableCascadesMatchTheScript) {
    int row = 0;
    for (const StableGolden& g : kStableGolden) {
        const shadowmath::CascadeParams p = params(g);
        for (uint32_t i = 0; i < g.count; ++i) {
            const CascadeG& w = g.cas[i];
            matrix44 view, proj;
            vector3 corners[8];
            shadowmath::CascadeFit fit;
            ASSERT_TRUE(shadowmath::fitCascade(mat(g.view), mat(g.proj), float(g.nearDist), p, i, g.count, view, proj,
                                               corners, &fit))
                << row;
            EXPECT_NEAR(fit.split, w.split, kRel * std::fabs(w.split)) << row << " cascade " << i;
            EXPECT_NEAR(fit.radius, w.r, kRel * w.r) << row << " cascade " << i;
            // The snapped coordinates are whole texels: equal texel counts.
            const double texel = w.r / (g.size / 2.0);
            EXPECT_NEAR(fit.snapR / texel, w.snapR / texel, 1e-2) << row << " cascade " << i;
            EXPECT_NEAR(fit.snapB / texel, w.snapB / texel, 1e-2) << row << " cascade " << i;
            const float c[3] = {fit.centre.x, fit.centre.y, fit.centre.z};
            expectNear(c, w.centre, 3, kRel, "centre", row);
            expectMatrix(view, w.view, kRel, "view", row);
            expectMatrix(proj, w.proj, kRel, "proj", row);
            float got[24];
            for (int k = 0; k < 8; ++k) got[k * 3] = corners[k].x, got[k * 3 + 1] = corners[k].y, got[k * 3 + 2] = corners[k].z;
            expectNear(got, w.corners, 24, kRel, "corners", row);
            // The last cascade ends at the (shortened) far distance.
            if (i + 1 == g.count) {
                const float far = std::fmin(float(g.viewDistance), float(g.proj[14] / (g.proj[10] + 1.0)));
                EXPECT_NEAR(fit.split, far, 1e-3 * far) << row;
            }
        }
        ++row;
    }
}

TEST(ShadowMath, UniformCameraMatchesTheScript) {
    int row = 0;
    for (const UniformGolden& g : kUniformGolden) {
        shadowmath::UniformParams p;
        p.lightDir = vec(g.light);
        p.viewSizeX = float(g.sx);
        p.viewSizeY = float(g.sy);
        p.viewDistance = float(g.viewDistance);
        p.backDistance = float(g.back);
        p.mapSize = g.size;
        matrix44 view, proj;
        vector3 snapped;
        ASSERT_TRUE(shadowmath::uniformCamera(vec(g.focus), p, view, proj, &snapped)) << row;
        // No inverse on this path: the same float steps give the same bits
        // but for the order of a few sums.
        expectMatrix(view, g.view, 1e-6, "view", row);
        expectMatrix(proj, g.proj, 1e-6, "proj", row);
        const float s[3] = {snapped.x, snapped.y, snapped.z};
        expectNear(s, g.snapped, 3, 1e-6, "snapped", row);
        // A move smaller than one texel step across the light keeps the camera.
        const float t = 2.0f * std::fmax(p.viewSizeX, p.viewSizeY) / float(p.mapSize);
        matrix44 view2, proj2;
        // The view's x axis is minus the side axis, y the second axis: half a
        // step into the cell on both (the snapped point itself sits on its
        // cell's edge, where rounding may fall either way).
        vector3 nudged = snapped;
        for (int k = 0; k < 3; ++k)
            (&nudged.x)[k] += 0.5f * t * (float(g.view[4 * k + 1]) - float(g.view[4 * k]));
        ASSERT_TRUE(shadowmath::uniformCamera(nudged, p, view2, proj2, nullptr));
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(view2.m[3][k], view.m[3][k], 1e-5 * std::fmax(1.0f, std::fabs(view.m[3][k]))) << row;
        ++row;
    }
}

TEST(ShadowMath, LightSpaceWarpMatchesTheScript) {
    int row = 0;
    for (const LightSpaceGolden& g : kLightSpaceGolden) {
        matrix44 view, proj;
        const bool ok = shadowmath::lightSpaceProjection(mat(g.invView), mat(g.viewProj), vec(g.light), float(g.back),
                                                         float(g.a), float(g.b), view, proj);
        EXPECT_EQ(ok, g.ok) << row;
        EXPECT_TRUE(shadowmath::finite(view) && shadowmath::finite(proj)) << row;
        // The warp amplifies the inverse's rounding by its near distance.
        expectMatrix(view, g.view, 1e-4, "view", row);
        expectMatrix(proj, g.proj, 1e-3, "proj", row);
        ++row;
    }
}

// A camera looking from eye at target (row vectors, right-handed).
void cameraAt(const vector3& eye, const vector3& target, matrix44& view, matrix44& proj, float nearZ, float farZ) {
    view.setLookAtRH(eye, target, {0, 1, 0, 0});
    proj.setPerspectiveFovRH(nearZ, farZ, 0.8f, 4.0f / 3.0f);
}

TEST(ShadowMath, SnappingMovesByWholeTexelsOnly) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    for (int row = 0; row < 60; ++row) {
        const float scale = std::pow(10.0f, 3.0f * (u(rng) + 1.0f) / 2.0f - 1.0f);   // 0.1 .. 100
        shadowmath::CascadeParams p;
        p.lightDir = {u(rng), 0.3f + std::fabs(u(rng)), u(rng), 0};
        p.mapSize = 256u << (row % 4);
        p.backDistance = 40.0f * scale;
        p.viewDistance = 800.0f * scale;
        p.mapType = row % 5 == 0 ? 1u : 0u;
        const vector3 eye = {u(rng) * 50 * scale, (1.5f + u(rng)) * 20 * scale, u(rng) * 50 * scale, 0};
        const vector3 target = {eye.x + u(rng) * scale, 0.0f, eye.z + 10 * scale, 0};
        matrix44 view, proj, lv, lp;
        cameraAt(eye, target, view, proj, 0.1f * scale, 1000.0f * scale);
        const uint32_t n = row % 2 ? 3u : 1u;
        for (uint32_t i = 0; i < n; ++i) {
            shadowmath::CascadeFit a, b, c;
            ASSERT_TRUE(shadowmath::fitCascade(view, proj, 0.1f * scale, p, i, n, lv, lp, nullptr, &a));
            const float texel = a.radius / (float(p.mapSize) / 2.0f);
            // Any move: whole texels, the same sphere.
            const vector3 move = {u(rng) * 3 * scale, u(rng) * scale, u(rng) * 3 * scale, 0};
            matrix44 view2, proj2;
            cameraAt({eye.x + move.x, eye.y + move.y, eye.z + move.z, 0},
                     {target.x + move.x, target.y + move.y, target.z + move.z, 0}, view2, proj2, 0.1f * scale,
                     1000.0f * scale);
            ASSERT_TRUE(shadowmath::fitCascade(view2, proj2, 0.1f * scale, p, i, n, lv, lp, nullptr, &b));
            EXPECT_FLOAT_EQ(b.radius, a.radius) << row;
            for (float d : {(b.snapR - a.snapR) / texel, (b.snapB - a.snapB) / texel})
                EXPECT_NEAR(d, std::round(d), 2e-3 * std::fmax(1.0f, std::fabs(d))) << row << " cascade " << i;
            // A move along the light crosses no texel boundary across it.
            const vector3 l = p.lightDir;
            const float k = 0.37f * scale;
            cameraAt({eye.x + l.x * k, eye.y + l.y * k, eye.z + l.z * k, 0},
                     {target.x + l.x * k, target.y + l.y * k, target.z + l.z * k, 0}, view2, proj2, 0.1f * scale,
                     1000.0f * scale);
            ASSERT_TRUE(shadowmath::fitCascade(view2, proj2, 0.1f * scale, p, i, n, lv, lp, nullptr, &c));
            EXPECT_NEAR(c.snapR / texel, a.snapR / texel, 1e-3) << row;
            EXPECT_NEAR(c.snapB / texel, a.snapB / texel, 1e-3) << row;
            // Turning in place keeps the sphere: the projection alone sets it.
            cameraAt(eye, {eye.x + 10 * scale, eye.y - scale, eye.z - 3 * scale, 0}, view2, proj2, 0.1f * scale,
                     1000.0f * scale);
            ASSERT_TRUE(shadowmath::fitCascade(view2, proj2, 0.1f * scale, p, i, n, lv, lp, nullptr, &c));
            EXPECT_EQ(c.radius, a.radius) << row;
        }
    }
}

// Every point of a cascade's slice of the view (the receivers that pick
// the cascade by their view depth) lies inside the cascade's light box:
// across it within the cascade's rows of the map, along it between the
// near and far planes, so a map that holds no caster there leaves it lit.
// Light directions of any length, as a light's stored travel gives them
// (the light scene's is (0.4, -1, 0.6)).
TEST(ShadowMath, EachSliceOfTheViewLiesInsideItsCascadesBox) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f), unit01(0.0f, 1.0f);
    for (int row = 0; row < 48; ++row) {
        const float scale = std::pow(10.0f, 3.0f * unit01(rng) - 1.0f);   // 0.1 .. 100
        shadowmath::CascadeParams p;
        vector3 l = row == 0 ? vector3{-0.4f, 1.0f, -0.6f, 0} : vector3{u(rng), 0.2f + std::fabs(u(rng)), u(rng), 0};
        const float len = row == 0 ? 1.0f : std::pow(10.0f, 0.7f * u(rng));   // 0.2 .. 5 times
        p.lightDir = {l.x * len, l.y * len, l.z * len, 0};
        p.mapSize = 256u << (row % 4);
        p.backDistance = (row % 3 + 1) * 20.0f * scale;
        p.viewDistance = 400.0f * scale;
        p.mapType = row % 2;
        p.smooth = row % 5 == 0;
        p.distribution = unit01(rng);
        const vector3 eye = {u(rng) * 50 * scale, (1.5f + u(rng)) * 20 * scale, u(rng) * 50 * scale, 0};
        const vector3 target = {eye.x + u(rng) * 10 * scale, eye.y * u(rng), eye.z + 10 * scale, 0};
        const float nearZ = 0.1f * scale;
        matrix44 view, proj;
        cameraAt(eye, target, view, proj, nearZ, 1000.0f * scale);
        // The camera's own axes: depth D along fwd, the frustum's edge at
        // D / proj's diagonal across.
        const vector3 fwd = kxv::unit(kxv::sub(target, eye));
        const vector3 right = kxv::unit(kxv::cross(fwd, {0, 1, 0, 0})), up = kxv::cross(right, fwd);
        const float tx = 1.0f / proj.m[0][0], ty = 1.0f / proj.m[1][1];
        const uint32_t n = row % 4 < 2 ? 3u : 1u;
        float from = nearZ;
        for (uint32_t i = 0; i < n; ++i) {
            matrix44 lv, lp;
            shadowmath::CascadeFit fit;
            ASSERT_TRUE(shadowmath::fitCascade(view, proj, nearZ, p, i, n, lv, lp, nullptr, &fit)) << row;
            const matrix44 toMap = lv * lp * shadowmath::mapTransform(i, n);
            const float t0 = float(i) / float(n), t1 = float(i + 1) / float(n);
            for (int k = 0; k < 40; ++k) {
                const float D = from + (fit.split - from) * (k < 8 ? float(k % 2) : unit01(rng));
                const float x = k < 8 ? float(k / 2 % 2 * 2 - 1) : u(rng), y = k < 8 ? float(k / 4 * 2 - 1) : u(rng);
                const vector3 P = kxv::add(kxv::add(kxv::add(eye, kxv::scale(fwd, D)), kxv::scale(right, x * tx * D)),
                                           kxv::scale(up, y * ty * D));
                const vector3 q = transformPoint(P, toMap);
                // Across, the snapped centre may lie a texel off the sphere's.
                const float texel = 1.0f / float(p.mapSize) + 1e-4f, tol = 1e-4f;
                EXPECT_TRUE(q.x >= -texel && q.x <= 1 + texel && q.y >= t0 - texel && q.y <= t1 + texel)
                    << "row " << row << " cascade " << i << ": across (" << q.x << ", " << q.y << ")";
                EXPECT_TRUE(q.z >= -tol && q.z <= 1 + tol)
                    << "row " << row << " cascade " << i << " type " << p.mapType << " length " << len
                    << ": depth " << q.z;
            }
            from = fit.split;
        }
    }
}

// The warp takes the light's direction, not its length: a stored direction
// such as a light's (0.4, -1, 0.6) gives the unit one's matrices, and every
// point of the slice lands inside the map's clip box.
TEST(ShadowMath, TheWarpTakesTheLightsDirectionWhateverItsLength) {
    std::mt19937 rng(23);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f), unit01(0.0f, 1.0f);
    for (int row = 0; row < 40; ++row) {
        const float scale = std::pow(10.0f, 3.0f * unit01(rng) - 1.0f);   // 0.1 .. 100
        const vector3 eye = {u(rng) * 50 * scale, (1.5f + u(rng)) * 20 * scale, u(rng) * 50 * scale, 0};
        const vector3 target = {eye.x + u(rng) * 10 * scale, eye.y * u(rng), eye.z + 10 * scale, 0};
        const float nearZ = 0.1f * scale, farZ = 1000.0f * scale;
        matrix44 view, proj;
        cameraAt(eye, target, view, proj, nearZ, farZ);
        matrix44 inv;
        inv.setIdentity();
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k) inv.m[r][k] = view.m[k][r];
        inv.m[3][0] = eye.x, inv.m[3][1] = eye.y, inv.m[3][2] = eye.z;
        const vector3 l = kxv::unit(row == 0 ? vector3{0.4f, 1.0f, 0.6f, 0}
                                             : vector3{u(rng), 0.2f + std::fabs(u(rng)), u(rng), 0});
        const float len = row == 0 ? 1.2328828f : std::pow(10.0f, 0.7f * u(rng));   // 0.2 .. 5 times
        const float a = nearZ + (farZ - nearZ) * 0.05f * unit01(rng), b = a + (farZ - a) * (0.1f + 0.5f * unit01(rng));
        const float back = 40.0f * scale;
        matrix44 uv, up, lv, lp;
        ASSERT_TRUE(shadowmath::lightSpaceProjection(inv, view * proj, l, back, a, b, uv, up)) << row;
        ASSERT_TRUE(shadowmath::lightSpaceProjection(inv, view * proj, kxv::scale(l, len), back, a, b, lv, lp)) << row;
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k) {
                // The unit directions differ by a rounding, which the warp amplifies.
                EXPECT_NEAR(lv.m[r][k], uv.m[r][k], 1e-4 * std::fmax(1.0f, std::fabs(uv.m[r][k])))
                    << "row " << row << " length " << len << " view " << r << k;
                EXPECT_NEAR(lp.m[r][k], up.m[r][k], 1e-3 * std::fmax(1.0f, std::fabs(up.m[r][k])))
                    << "row " << row << " length " << len << " proj " << r << k;
            }
        const vector3 fwd = kxv::unit(kxv::sub(target, eye));
        const vector3 right = kxv::unit(kxv::cross(fwd, {0, 1, 0, 0})), upv = kxv::cross(right, fwd);
        const float tx = 1.0f / proj.m[0][0], ty = 1.0f / proj.m[1][1];
        const matrix44 M = lv * lp;
        for (int k = 0; k < 24; ++k) {
            const float D = a + (b - a) * (k < 8 ? float(k % 2) : unit01(rng));
            const float x = k < 8 ? float(k / 2 % 2 * 2 - 1) : u(rng), y = k < 8 ? float(k / 4 * 2 - 1) : u(rng);
            const vector3 P = kxv::add(kxv::add(kxv::add(eye, kxv::scale(fwd, D)), kxv::scale(right, x * tx * D)),
                                       kxv::scale(upv, y * ty * D));
            float h[4] = {P.x, P.y, P.z, 1.0f}, q[4] = {};
            for (int c = 0; c < 4; ++c)
                for (int r = 0; r < 4; ++r) q[c] += h[r] * M.m[r][c];
            const float tol = 1e-3f;
            ASSERT_GT(q[3], 0.0f) << row;
            EXPECT_TRUE(std::fabs(q[0] / q[3]) <= 1 + tol && std::fabs(q[1] / q[3]) <= 1 + tol &&
                        q[2] / q[3] >= -tol && q[2] / q[3] <= 1 + tol)
                << "row " << row << " length " << len << ": (" << q[0] / q[3] << ", " << q[1] / q[3] << ", "
                << q[2] / q[3] << ")";
        }
    }
}

bool allFinite(const matrix44& a, const matrix44& b) { return shadowmath::finite(a) && shadowmath::finite(b); }

TEST(ShadowMath, DegenerateValuesStopTheShadow) {
    matrix44 view, proj, lv, lp;
    cameraAt({0, 300, 800, 0}, {0, 0, 0, 0}, view, proj, 10.0f, 20000.0f);
    struct Case {
        const char* what;
        void (*edit)(shadowmath::CascadeParams&, float& nearDist);
    };
    const Case cases[] = {
        {"map size 0", [](shadowmath::CascadeParams& p, float&) { p.mapSize = 0; }},
        {"near 0", [](shadowmath::CascadeParams&, float& n) { n = 0.0f; }},
        {"near below 0", [](shadowmath::CascadeParams&, float& n) { n = -5.0f; }},
        {"range at near", [](shadowmath::CascadeParams& p, float&) { p.viewDistance = 10.0f; }},
        {"range before near", [](shadowmath::CascadeParams& p, float&) { p.viewDistance = 1.0f; }},
        {"no light direction", [](shadowmath::CascadeParams& p, float&) { p.lightDir = {0, 0, 0, 0}; }},
    };
    for (const Case& c : cases) {
        shadowmath::CascadeParams p;
        float nearDist = 10.0f;
        c.edit(p, nearDist);
        vector3 corners[8];
        for (uint32_t i = 0; i < 3; ++i) {
            EXPECT_FALSE(shadowmath::fitCascade(view, proj, nearDist, p, i, 3, lv, lp, corners, nullptr)) << c.what;
            EXPECT_TRUE(allFinite(lv, lp)) << c.what;
        }
    }

    struct UCase {
        const char* what;
        void (*edit)(shadowmath::UniformParams&);
    };
    const UCase ucases[] = {
        {"map size 0", [](shadowmath::UniformParams& p) { p.mapSize = 0; }},
        {"view size 0", [](shadowmath::UniformParams& p) { p.viewSizeX = p.viewSizeY = 0.0f; }},
        {"view size x 0", [](shadowmath::UniformParams& p) { p.viewSizeX = 0.0f; }},
        {"depth of 1", [](shadowmath::UniformParams& p) { p.viewDistance = 0.75f, p.backDistance = 0.25f; }},
        {"no light direction", [](shadowmath::UniformParams& p) { p.lightDir = {0, 0, 0, 0}; }},
    };
    for (const UCase& c : ucases) {
        shadowmath::UniformParams p;
        c.edit(p);
        EXPECT_FALSE(shadowmath::uniformCamera({1, 2, 3, 0}, p, lv, lp, nullptr)) << c.what;
        EXPECT_TRUE(allFinite(lv, lp)) << c.what;
    }
    // A light straight down uses the Z axis as up and stays finite.
    shadowmath::UniformParams down;
    down.lightDir = {0, 1, 0, 0};
    EXPECT_TRUE(shadowmath::uniformCamera({1, 2, 3, 0}, down, lv, lp, nullptr));

    matrix44 inv, vp = view * proj;
    inv.setIdentity();
    {
        // The camera's inverse view from its rows.
        vector3 eye = {0, 300, 800, 0};
        matrix44 v2;
        v2.setLookAtRH(eye, {0, 0, 0, 0}, {0, 1, 0, 0});
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 3; ++k) inv.m[r][k] = v2.m[k][r];
        inv.m[3][0] = eye.x, inv.m[3][1] = eye.y, inv.m[3][2] = eye.z;
    }
    const vector3 side = {inv.m[0][0], inv.m[0][1], inv.m[0][2], 0};
    EXPECT_FALSE(shadowmath::lightSpaceProjection(inv, vp, {0, 0, 0, 0}, 4000.0f, 10.0f, 3000.0f, lv, lp));
    EXPECT_TRUE(allFinite(lv, lp));
    // A flat slice across a light at right angles to the view: f - n is 0.
    EXPECT_FALSE(shadowmath::lightSpaceProjection(inv, vp, side, 4000.0f, 100.0f, 100.0f, lv, lp));
    EXPECT_TRUE(allFinite(lv, lp));

    float end = 0.0f;
    EXPECT_TRUE(shadowmath::lightSpaceRangeEnd(4096.0f, 10.0f, 1.0f, 0.0f, end));
    EXPECT_FLOAT_EQ(end, 4096.0f);
    EXPECT_TRUE(shadowmath::lightSpaceRangeEnd(4096.0f, 10.0f, 0.5f, 0.5f, end));
    EXPECT_FLOAT_EQ(end, 10.0f + 0.75f * 4086.0f);
    EXPECT_FALSE(shadowmath::lightSpaceRangeEnd(4096.0f, 10.0f, 1.0f, 1.0f, end));   // collapses to near
    EXPECT_FALSE(shadowmath::lightSpaceRangeEnd(4096.0f, 10.0f, 1.0f, 2.0f, end));   // before near
    EXPECT_FALSE(shadowmath::lightSpaceRangeEnd(0.0f, -10.0f, 1.0f, 1.0f, end));     // end at 0
    EXPECT_FALSE(shadowmath::occluderCamera({0, 0, 0, 0}, {0.3f, 0.9f, 0.1f, 0}, 0.0f, 1000.0f, 8192, 4000, lv, lp));
    EXPECT_TRUE(allFinite(lv, lp));
    EXPECT_TRUE(shadowmath::occluderCamera({0, 0, 0, 0}, {0.0f, 1.0f, 0.0f, 0}, 1000.0f, 1000.0f, 8192, 4000, lv, lp));
    EXPECT_TRUE(allFinite(lv, lp));
}

TEST(ShadowMath, BlurTapsAndWeights) {
    float off[11], w[11];
    // Seven Gaussian taps at deviation 1: exp(-i^2 / 2), normalised.
    ASSERT_EQ(shadowmath::blurTaps(1, 1.0f, off, w), 7u);
    const double e[7] = {std::exp(-4.5), std::exp(-2.0), std::exp(-0.5), 1.0, std::exp(-0.5), std::exp(-2.0), std::exp(-4.5)};
    double sum = 0.0;
    for (double x : e) sum += x;
    for (int k = 0; k < 7; ++k) {
        EXPECT_FLOAT_EQ(off[k], float(k - 3));
        EXPECT_NEAR(w[k], e[k] / sum, 1e-6);
    }
    EXPECT_EQ(shadowmath::blurTaps(3, 2.0f, off, w), 11u);
    // No deviation: one tap of weight 1, not 0/0.
    for (float d : {0.0f, -1.0f}) {
        ASSERT_EQ(shadowmath::blurTaps(0, d, off, w), 1u);
        EXPECT_EQ(off[0], 0.0f);
        EXPECT_EQ(w[0], 1.0f);
    }
    // The box blurs sum to 1 with a light middle tap.
    const struct {
        uint32_t type, n;
        float mid;
    } box[] = {{4, 3, 0.2f}, {5, 5, 1.0f / 9}, {6, 7, 1.0f / 13}};
    for (const auto& b : box) {
        ASSERT_EQ(shadowmath::blurTaps(b.type, 1.0f, off, w), b.n);
        float s = 0.0f;
        for (uint32_t k = 0; k < b.n; ++k) s += w[k];
        EXPECT_NEAR(s, 1.0f, 1e-6f);
        EXPECT_FLOAT_EQ(w[b.n / 2], b.mid);
        EXPECT_FLOAT_EQ(off[0], -(float(b.n) / 2.0f));
    }
    EXPECT_EQ(shadowmath::blurTaps(9, 1.0f, off, w), 0u);
}

TEST(ShadowMath, MapSizeRoundsAndFitsTheDevice) {
    const struct {
        uint32_t v, largest, count, want;
    } rows[] = {
        {500, 8192, 1, 512},      {513, 8192, 1, 544},         {0, 8192, 1, 0},
        {32, 8192, 1, 32},        {0xFFFFFFFFu, 8192, 1, 8192}, {0xFFFFFFF0u, 8192, 3, 2720},
        {4096, 8192, 3, 2720},    {2048, 8192, 3, 2048},       {9000, 8000, 1, 8000},
    };
    for (const auto& r : rows) {
        const uint32_t got = shadowmath::roundMapSize(r.v, r.largest, r.count);
        EXPECT_EQ(got, r.want) << r.v;
        EXPECT_EQ(got % 32, 0u);
        EXPECT_LE(uint64_t(got) * r.count, r.largest);
    }
}

TEST(ShadowMath, MapTransformStacksTheCascades) {
    // The light's clip corners land on the cascade's rows of the map.
    for (uint32_t i = 0; i < 3; ++i) {
        const matrix44 t = shadowmath::mapTransform(i, 3);
        const vector3 top = transformPoint({-1, 1, 0.25f, 0}, t), bottom = transformPoint({1, -1, 0.5f, 0}, t);
        EXPECT_FLOAT_EQ(top.x, 0.0f);
        EXPECT_NEAR(top.y, float(i) / 3.0f, 1e-6f);
        EXPECT_FLOAT_EQ(bottom.x, 1.0f);
        EXPECT_NEAR(bottom.y, float(i + 1) / 3.0f, 1e-6f);
        EXPECT_FLOAT_EQ(top.z, 0.25f);
    }
    const matrix44 one = shadowmath::mapTransform(0, 1);
    EXPECT_FLOAT_EQ(transformPoint({-1, 1, 0, 0}, one).y, 0.0f);
    EXPECT_FLOAT_EQ(transformPoint({1, -1, 0, 0}, one).y, 1.0f);
}

// ---- the receivers' blocks, written into a draw context ----

struct ShadowReceivers : SceneFixture {
    static void setCamera(cDraw& d, const double* view, const double* proj) {
        float v[16], p[16];
        for (int i = 0; i < 16; ++i) v[i] = float(view[i]), p[i] = float(proj[i]);
        d.setCamera(v, p, {0, 0, 160, 120}, 100.0f);
    }
};

TEST_F(ShadowReceivers, StableBlockMatchesTheScriptForEachKindOfMap) {
    for (const ReceiverGolden& g : kReceiverGolden) {
        const StableGolden& m = kStableGolden[g.stable];
        uStableShadow s;
        s.mLightDir = vec(m.light);
        s.mShadowDistribution = float(m.distribution);
        s.mSmoothCascade = m.smooth;
        s.mShadowViewDistance = float(m.viewDistance);
        s.mBackforwardViewDistance = float(m.back);
        s.mMapSize = m.size;
        s.mShadowMapType = m.type;
        s.mCascadeEnable = m.count == 3;
        cDraw& d = draw();
        setCamera(d, g.view, g.proj);
        s.setShadowStates(&d);
        const float* b = floats(d, uShadow::kReceiverBlock);
        ASSERT_NE(b, nullptr);
        for (int k = 0; k < 88; ++k) {
            // Matrices to a few ulps of their largest value; the rest exact.
            const int i = (k - 4) / 16;
            double scale = 0.0;
            if (k >= 4 && k < 52)
                for (int j = 0; j < 16; ++j) scale = std::fmax(scale, std::fabs(g.block[4 + 16 * i + j]));
            EXPECT_NEAR(b[k], g.block[k], std::fmax(kRel * scale, kRel * std::fabs(g.block[k]))) << g.stable << " [" << k << "]";
        }
        const uint32_t* kind = static_cast<const uint32_t*>(d.entry(uShadow::kKindBlock).mpValue);
        ASSERT_NE(kind, nullptr);
        EXPECT_EQ(kind[0], 1u);
        EXPECT_EQ(kind[1], m.count);
        const float* dir = floats(d, uShadow::kLightDirBlock);
        EXPECT_EQ(dir[5], -float(m.light[0]));
        EXPECT_EQ(dir[7], -float(m.light[2]));
        endDraw();
    }
}

// The uniform and light-space receivers' blocks for the cameras of the
// script's table (fixed rows, then random ones across scales): the range
// vector, the bias and near terms, the size vector with a map and without,
// and the matrices of each cascade with its map transform. The warp's
// matrices carry the inverse's rounding times its near distance.
TEST_F(ShadowReceivers, UniformAndLightSpaceBlocksMatchTheScript) {
    if (const sRender* r = IRender()) {
        ASSERT_EQ(r->mPersRate, 0.5f);
    }
    int row = 0;
    for (const ReceiverKindGolden& g : kReceiverKindGolden) {
        std::unique_ptr<uShadow> unit;
        if (g.kind == 2) {
            auto* u = new uUniformShadow;
            u->mLightDir = vec(g.light);
            u->mShadowViewSize = {float(g.sizeX), float(g.sizeY), 0, 0};
            unit.reset(u);
        } else {
            auto* l = new uLightSpaceShadow;
            l->mLightDir = vec(g.light);
            l->mCascadeEnable = g.cascades;
            l->mShadowDistanceScaledDepthBias = float(g.bias);
            l->mLSMMaxReduction = float(g.reduction);
            l->mLSMReductionCurve = {float(g.curve[0]), float(g.curve[1])};
            l->mAdjustNearPlane = g.adjust;
            l->mNearPlaneDistance = float(g.nearPlane);
            l->mThreshold0 = float(g.t0);
            l->mThreshold1 = float(g.t1);
            unit.reset(l);
        }
        uShadow& s = *unit;
        s.mShadowViewDistance = float(g.viewDistance);
        s.mBackforwardViewDistance = float(g.back);
        s.mMapSize = g.size;
        s.mShadowMapType = g.type;
        if (g.started) {
            s.start();
            ASSERT_NE(s.mpDepthMap, nullptr) << row;
        }
        cDraw& d = draw();
        setCamera(d, g.view, g.proj);
        s.setShadowStates(&d);
        const float* b = floats(d, uShadow::kReceiverBlock);
        ASSERT_NE(b, nullptr) << row;
        const double rel = g.kind == 2 ? kRel : 1e-3;
        for (int k = 0; k < 88; ++k) {
            const int i = (k - 4) / 16;
            double scale = 0.0;
            if (k >= 4 && k < 52)
                for (int j = 0; j < 16; ++j) scale = std::fmax(scale, std::fabs(g.block[4 + 16 * i + j]));
            EXPECT_NEAR(b[k], g.block[k], std::fmax(rel * scale, kRel * std::fabs(g.block[k])))
                << "kind " << g.kind << " row " << row << " [" << k << "]";
        }
        const uint32_t* kind = static_cast<const uint32_t*>(d.entry(uShadow::kKindBlock).mpValue);
        ASSERT_NE(kind, nullptr);
        EXPECT_EQ(kind[0], g.kind);
        EXPECT_EQ(kind[1], g.kind == 0 && g.cascades ? 3u : 1u);
        EXPECT_EQ(d.entry(shobj::kShadowMapTexture).mpValue != nullptr, g.started) << row;
        endDraw();
        ++row;
    }
}

// The receive parameters by case: P1, P2, P5 (0: left as it was), with P3
// and P4 fixed.
TEST_F(ShadowReceivers, ReceiveParametersFollowTheMapAndCascades) {
    const struct {
        uint32_t type, pcf;
        bool cascades, smooth;
        uint32_t p1, p2, p5;
    } rows[] = {
        {1, 1, true, false, 0xF47545D2u, 0xF7A7C5D3u, 0},
        {1, 1, false, false, 0x5C6u, 0x5C7u, 0x1D5CC5B9u},
        {0, 0, true, true, 0x8C9305CAu, 0xE89FF5CBu, 0xD48BA5B0u},
        {0, 1, true, false, 0xE253F5C8u, 0xA6BD55C9u, 0x8121B5B3u},
        {0, 2, false, false, 0x5C6u, 0x5C7u, 0x3913D5B6u},
        {0, 7, false, false, 0x5C6u, 0x5C7u, 0x5AEu},
    };
    for (const auto& r : rows) {
        uStableShadow s;
        s.mShadowMapType = r.type;
        s.mPCFType = r.pcf;
        s.mCascadeEnable = r.cascades;
        s.mSmoothCascade = r.smooth;
        cDraw& d = draw();
        const double view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -50, -300, 1};
        const double proj[16] = {1, 0, 0, 0, 0, 1.333, 0, 0, 0, 0, -1.0005, -1, 0, 0, -10.005, 0};
        setCamera(d, view, proj);
        // A P5 the case leaves alone keeps the value it held.
        d.selectDefault(uShadow::kReceiveParams[4], 0x5B3);
        s.setShadowStates(&d);
        EXPECT_EQ(boundFunction(d, 0x5C6), r.p1 & 0xFFF) << r.type << r.pcf;
        EXPECT_EQ(boundFunction(d, 0x5C7), r.p2 & 0xFFF) << r.type << r.pcf;
        EXPECT_EQ(boundFunction(d, 0x5C3), 0x5C3u);
        EXPECT_EQ(boundFunction(d, 0x5A3), 0x5A5u);
        EXPECT_EQ(boundFunction(d, 0x5AE), r.p5 ? r.p5 & 0xFFF : 0x5B3u) << r.type << r.pcf;
        endDraw();
    }
}

// The uniform map's block: the range three times and its reciprocal, one
// matrix that takes the focus to the map's centre; the light-space map's
// range vector with its overlapping cascades.
TEST_F(ShadowReceivers, UniformAndLightSpaceRangesAndMatrices) {
    const double view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -50, -300, 1};
    const double proj[16] = {1, 0, 0, 0, 0, 1.333, 0, 0, 0, 0, -1.0005, -1, 0, 0, -10.005, 0};
    {
        uUniformShadow u;
        u.mLightDir = {0.3f, 0.9f, 0.3f, 0};
        cDraw& d = draw();
        setCamera(d, view, proj);
        u.setShadowStates(&d);
        const float* b = floats(d, uShadow::kReceiverBlock);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b[0], 12192.0f);
        EXPECT_EQ(b[2], 12192.0f);
        EXPECT_FLOAT_EQ(b[3], 1.0f / 12192.0f);
        // The camera looks from (0, 50, 300) down -z at distance 100: the
        // focus (0, 50, 200) lands within one texel step of the map's centre.
        const vector3 focus = {0, 50, 200, 0};
        const float x = focus.x * b[4] + focus.y * b[8] + focus.z * b[12] + b[16];
        const float y = focus.x * b[5] + focus.y * b[9] + focus.z * b[13] + b[17];
        const float w = focus.x * b[7] + focus.y * b[11] + focus.z * b[15] + b[19];
        const float step = 2.0f * 1000.0f / 512.0f / 2000.0f;   // of the map's width
        EXPECT_NEAR(x / w, 0.5f, step);
        EXPECT_NEAR(y / w, 0.5f, step);
        EXPECT_EQ(boundFunction(d, 0x5A3), 0x5A3u);
        EXPECT_EQ(boundFunction(d, 0x5AE), 0x5B3u);
        endDraw();
    }
    {
        uLightSpaceShadow l;
        l.mLightDir = {0.3f, 0.9f, 0.3f, 0};
        l.mShadowDistanceScaledDepthBias = 2.0f;
        cDraw& d = draw();
        setCamera(d, view, proj);
        l.setShadowStates(&d);
        const float* b = floats(d, uShadow::kReceiverBlock);
        ASSERT_NE(b, nullptr);
        float nearDist = 0, end = 0;
        ASSERT_TRUE(l.shadowRange(&d, nearDist, end));
        EXPECT_NEAR(nearDist, 10.0f, 1e-2f);
        EXPECT_NEAR(end, 1.333f * 0.5f * 8192.0f, 1.0f);   // reach: m11 x the perspective rate x the range
        const float R = end - nearDist;
        EXPECT_FLOAT_EQ(b[0], nearDist + R / 12.0f);
        EXPECT_FLOAT_EQ(b[1], nearDist + 0.25f * R);
        EXPECT_FLOAT_EQ(b[2], end);
        EXPECT_FLOAT_EQ(b[3], 1.0f / end);
        EXPECT_FLOAT_EQ(b[68], 2.0f / end);
        EXPECT_EQ(b[71], 0.0f);
        for (int k = 4; k < 52; ++k) EXPECT_TRUE(std::isfinite(b[k])) << k;
        EXPECT_NE(b[4 + 16], 0.0f);   // three cascades written
        EXPECT_NE(b[4 + 32], 0.0f);
        endDraw();
    }
}

// Degenerate members: no map bound, no value that is not finite.
TEST_F(ShadowReceivers, DegenerateMembersBindNoMapAndLeaveNoNaN) {
    const double view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -50, -300, 1};
    const double proj[16] = {1, 0, 0, 0, 0, 1.333, 0, 0, 0, 0, -1.0005, -1, 0, 0, -10.005, 0};
    auto check = [&](uShadow& s, const char* what) {
        cDraw& d = draw();
        setCamera(d, view, proj);
        s.setShadowStates(&d);
        const float* b = floats(d, uShadow::kReceiverBlock);
        ASSERT_NE(b, nullptr) << what;
        for (int k = 0; k < 88; ++k) EXPECT_TRUE(std::isfinite(b[k])) << what << " [" << k << "]";
        EXPECT_EQ(d.entry(shobj::kShadowMapTexture).mpValue, nullptr) << what;
        endDraw();
    };
    uStableShadow zeroSize;
    zeroSize.mMapSize = 0;
    check(zeroSize, "stable, map size 0");
    uStableShadow noLight;
    noLight.mLightDir = {0, 0, 0, 0};
    check(noLight, "stable, no light direction");
    uStableShadow shortRange;
    shortRange.mShadowViewDistance = 5.0f;   // before the camera's near plane
    check(shortRange, "stable, range before near");
    uUniformShadow flat;
    flat.mShadowViewSize = {0, 0, 0, 0};
    check(flat, "uniform, view size 0");
    uLightSpaceShadow collapsed;
    collapsed.mLSMMaxReduction = 1.0f;
    collapsed.mLightDir = {0, 0, 1, 0};   // along the view: the curve's value 1
    check(collapsed, "light space, range collapsed to near");
    uLightSpaceShadow zeroRange;
    zeroRange.mShadowViewDistance = 0.0f;
    check(zeroRange, "light space, range 0");
}

// The spot and point receivers: the parameters by map type, filter,
// mapping and management; the block's range words, the cone's cosines, the
// point's margin and inner face in texture coordinates; and no inf or NaN
// (and no map) when the camera would be singular or there is no map.
TEST_F(ShadowReceivers, SpotAndPointReceiversFollowTheMapTheFilterAndTheManagement) {
    const double view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -50, -300, 1};
    const double proj[16] = {1, 0, 0, 0, 0, 1.333, 0, 0, 0, 0, -1.0005, -1, 0, 0, -10.005, 0};
    const struct {
        uint32_t type, pcf;
        bool mapped, managed;
        uint32_t p1, p2, p4, p5;
    } spots[] = {
        {1, 1, false, false, 0x984525D6u, 0x828365D7u, 0x6C4F15A8u, 0x1D5CC5B9u},
        {0, 0, false, true, 0x5C6u, 0x5C7u, 0x0163F5A9u, 0xD48BA5B0u},
        {0, 1, true, true, 0x5C6u, 0x5C7u, 0x153225A4u, 0x8121B5B3u},
        {0, 2, true, false, 0x5C6u, 0x5C7u, 0x5A3u, 0x3913D5B6u},
        {0, 9, false, false, 0x5C6u, 0x5C7u, 0x6C4F15A8u, 0x5AEu},
    };
    for (const auto& r : spots) {
        uSpotShadow s;
        s.mShadowMapType = r.type;
        s.mPCFType = r.pcf;
        s.mMappedToLight = r.mapped;
        s.mManagedType = r.managed ? 1u : 0u;
        s.mShadowViewDistance = 800.0f;
        s.mLightCone = 60.0f;
        s.mLightSpread = 20.0f;
        s.mShadowAttn = 0.25f;
        cDraw& d = draw();
        setCamera(d, view, proj);
        s.setShadowStates(&d);
        const std::string at = "spot " + std::to_string(r.type) + "/" + std::to_string(r.pcf);
        EXPECT_EQ(boundFunction(d, 0x5C6), r.p1 & 0xFFF) << at;
        EXPECT_EQ(boundFunction(d, 0x5C7), r.p2 & 0xFFF) << at;
        EXPECT_EQ(boundFunction(d, 0x5C3), 0x5C4u) << at;
        EXPECT_EQ(boundFunction(d, 0x5A3), r.p4 & 0xFFF) << at;
        EXPECT_EQ(boundFunction(d, 0x5AE), r.p5 & 0xFFF) << at;
        const float* b = floats(d, uShadow::kReceiverBlock);
        ASSERT_NE(b, nullptr);
        EXPECT_FLOAT_EQ(b[0], 800.0f);
        EXPECT_FLOAT_EQ(b[3], 1.0f / 800.0f);
        EXPECT_FLOAT_EQ(b[52], 640.0f);
        EXPECT_FLOAT_EQ(b[53], 800.0f);
        EXPECT_NEAR(b[54], std::cos(20.0 * M_PI / 180.0), 1e-6);   // (60 - 20) / 2
        EXPECT_NEAR(b[55], std::cos(30.0 * M_PI / 180.0), 1e-6);
        EXPECT_FLOAT_EQ(b[72], 0.25f);
        endDraw();
    }
    const struct {
        uint32_t type, pcf;
        bool mapped, managed;
        uint32_t p4, filter;
    } points[] = {
        {1, 1, false, false, 0x4738D5A6u, 0x381D35C2u},
        {0, 0, false, true, 0x981775A7u, 0x531D25BFu},
        {0, 1, true, false, 0x5A3u, 0x06B735C0u},
        {0, 2, true, true, 0x153225A4u, 0xBE8555C1u},
        {0, 5, false, false, 0x4738D5A6u, 0xA55945AEu},
    };
    for (const auto& r : points) {
        uPointShadow s;
        s.mShadowMapType = r.type;
        s.mPCFType = r.pcf;
        s.mMappedToLight = r.mapped;
        s.mManagedType = r.managed ? 1u : 0u;
        s.mShadowViewDistance = 600.0f;
        s.mLightPos = {10, 20, 30, 0};
        s.mShadowDistanceBias = 2.0f;
        s.mMapSize = 64;
        s.start();   // its own maps: 192 x 128
        cDraw& d = draw();
        setCamera(d, view, proj);
        s.setShadowStates(&d);
        const std::string at = "point " + std::to_string(r.type) + "/" + std::to_string(r.pcf);
        EXPECT_EQ(boundFunction(d, 0x5C6), 0x5D8u) << at;
        EXPECT_EQ(boundFunction(d, 0x5C3), 0x5C4u) << at;
        EXPECT_EQ(boundFunction(d, 0x5A3), r.p4 & 0xFFF) << at;
        EXPECT_EQ(boundFunction(d, 0x5BE), r.filter & 0xFFF) << at;
        const float* b = floats(d, uShadow::kReceiverBlock);
        ASSERT_NE(b, nullptr);
        ASSERT_NE(s.mpDepthMap, nullptr) << at;
        EXPECT_EQ(d.entry(shobj::kShadowMapTexture).mpValue, s.mpDepthMap) << at;
        EXPECT_FLOAT_EQ(b[58], 8.0f / 192.0f) << at;
        EXPECT_FLOAT_EQ(b[59], 8.0f / 128.0f) << at;
        EXPECT_FLOAT_EQ(b[60], 48.0f / 192.0f) << at;
        EXPECT_FLOAT_EQ(b[61], 48.0f / 128.0f) << at;
        const float* l = floats(d, uShadow::kLightDirBlock);
        ASSERT_NE(l, nullptr);
        EXPECT_FLOAT_EQ(l[1], 20.0f);
        EXPECT_FLOAT_EQ(l[3], 1.0f / 600.0f);
        EXPECT_FLOAT_EQ(l[4], 2.0f);
        // The receivers cull to the cube around the light: +X's plane at x = 10 - 600.
        const float* f = floats(d, shobj::kFrustum);
        ASSERT_NE(f, nullptr);
        EXPECT_FLOAT_EQ(f[0], 1.0f);
        EXPECT_FLOAT_EQ(f[3], 590.0f);
        endDraw();
    }
    // Singular cameras and no map: nothing bound, nothing infinite.
    auto check = [&](uShadow& s, const char* what) {
        cDraw& d = draw();
        setCamera(d, view, proj);
        s.setShadowStates(&d);
        const float* b = floats(d, uShadow::kReceiverBlock);
        ASSERT_NE(b, nullptr) << what;
        for (int k = 0; k < 88; ++k) EXPECT_TRUE(std::isfinite(b[k])) << what << " [" << k << "]";
        EXPECT_EQ(d.entry(shobj::kShadowMapTexture).mpValue, nullptr) << what;
        endDraw();
    };
    uSpotShadow near;
    near.mShadowViewDistance = 16.0f;
    check(near, "spot, range at the near plane");
    uSpotShadow flat;
    flat.mLightCone = 0.0f;
    check(flat, "spot, cone 0");
    uSpotShadow aimless;
    aimless.mLightDir = {0, 0, 0, 0};
    check(aimless, "spot, no direction");
    uSpotShadow zero;
    zero.mShadowViewDistance = 0.0f;
    check(zero, "spot, range 0");
    uPointShadow noMap;
    noMap.mShadowViewDistance = 0.0f;
    check(noMap, "point, range 0 and no map");
}

// The volume shapes of managed spot and point shadows, from their target
// lights: the cone's unit mesh point (0, 0, 1) on the light, (0, 0, 0) at
// the range along its direction and the rim scaled by tan(cone / 2) range
// k; the sphere's scale range k (k = 1 / cos 22.5 degrees). None while
// unmanaged, nor before the shadow followed a light.
TEST_F(ShadowReceivers, ManagedLocalShadowsTakeTheirLightsVolumeShape) {
    const double k = 1.0 / std::cos(22.5 * 3.14159265358979 / 180.0);
    auto mapped = [](const cLightShape* shape, double x, double y, double z, double out[3]) {
        const matrix44& m = shape->getMatrix();
        for (int j = 0; j < 3; ++j) out[j] = x * m.m[0][j] + y * m.m[1][j] + z * m.m[2][j] + m.m[3][j];
    };
    for (uint32_t managed : {0u, 1u, 2u}) {
        auto* light = new uSpotLight;
        light->setBeFlag(cUnit::BE_ACTIVE);
        light->mPos = {30, 400, -20, 0};
        light->mDir = {0.6f, -0.8f, 0, 0};
        light->mCone = 60.0f;
        light->mEnd = 900.0f;
        uSpotShadow s;
        s.mManagedType = managed;
        s.mpTargetLight = light;
        s.mTargetLightEnable = true;
        cLightShape* shape = nullptr;
        EXPECT_FALSE(s.getVolumeShape(&shape)) << "before it followed its light, managed " << managed;
        s.moveAfter();
        ASSERT_EQ(s.getVolumeShape(&shape), managed != 0) << managed;
        if (managed) {
            ASSERT_NE(shape, nullptr);
            double p[3];
            mapped(shape, 0, 0, 1, p);
            EXPECT_NEAR(p[0], 30, 1e-2);
            EXPECT_NEAR(p[1], 400, 1e-2);
            EXPECT_NEAR(p[2], -20, 1e-2);
            mapped(shape, 0, 0, 0, p);
            EXPECT_NEAR(p[0], 30 + 0.6 * 900, 0.05);
            EXPECT_NEAR(p[1], 400 - 0.8 * 900, 0.05);
            EXPECT_NEAR(p[2], -20, 0.05);
            // The rim: perpendicular to the axis at tan(30) 900 k.
            double q[3];
            mapped(shape, 1, 0, 0, q);
            const double d[3] = {q[0] - p[0], q[1] - p[1], q[2] - p[2]};
            EXPECT_NEAR(std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]), std::tan(3.14159265358979 / 6) * 900 * k, 0.05);
            EXPECT_NEAR(d[0] * 0.6 - d[1] * 0.8, 0.0, 0.05);
        }
        s.mpTargetLight = nullptr;
        delete light;
    }
    auto* point = new uPointLight;
    point->setBeFlag(cUnit::BE_ACTIVE);
    point->mPos = {-50, 120, 300, 0};
    point->mEnd = 450.0f;
    uPointShadow ps;
    ps.mManagedType = 1;
    ps.mpTargetLight = point;
    ps.mTargetLightEnable = true;
    ps.moveAfter();
    cLightShape* shape = nullptr;
    ASSERT_TRUE(ps.getVolumeShape(&shape));
    double p[3];
    mapped(shape, 1, 0, 0, p);
    EXPECT_NEAR(p[0], -50 + 450 * k, 0.05);
    EXPECT_NEAR(p[1], 120, 1e-2);
    EXPECT_NEAR(p[2], 300, 1e-2);
    mapped(shape, 0, 0, -1, p);
    EXPECT_NEAR(p[2], 300 - 450 * k, 0.05);
    ps.mpTargetLight = nullptr;
    delete point;
}

// A managed spot shadow's occlusion query in the shadow pass: the query is
// issued around the box of its volume, or without one around its cone,
// while it was visible last rating, and not when management or queries are
// off, the volume crosses the near plane or was not visible, it has neither
// box nor shape, or the context is no shadow pass.
TEST_F(ShadowReceivers, TheManagedShadowsQueryBracketsItsVolumeBox) {
    const double view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -50, -300, 1};
    const double proj[16] = {1, 0, 0, 0, 0, 1.333, 0, 0, 0, 0, -1.0005, -1, 0, 0, -10.005, 0};
    sShadow system;
    ASSERT_EQ(IShadow(), &system);
    system.setManagementEnable(true);
    system.mQueryEnable = true;
    const struct {
        const char* what;
        bool management, queries, visible, nearPlane, box, shadowPass, shape;
        uint32_t issues;
    } rows[] = {
        {"visible box", true, true, true, false, true, true, false, 2},
        {"management off", false, true, true, false, true, true, false, 0},
        {"queries off", true, false, true, false, true, true, false, 0},
        {"not visible", true, true, false, false, true, true, false, 0},
        {"across the near plane", true, true, true, true, true, true, false, 0},
        {"no box, no shape", true, true, true, false, false, true, false, 0},
        {"no box, its cone", true, true, true, false, false, true, true, 2},
        {"its cone across the near plane", true, true, true, true, false, true, true, 0},
        {"no shadow pass", true, true, true, false, true, false, false, 0},
    };
    for (const auto& r : rows) {
        uSpotShadow s;
        s.mManagedType = 1;
        s.mLimitRange = r.box ? 1 : 0;
        // The cone of a light 100 in front of the camera, down the view.
        uSpotLight* light = nullptr;
        if (r.shape) {
            light = new uSpotLight;
            light->setBeFlag(cUnit::BE_ACTIVE);
            light->mPos = {0, 50, -400, 0};
            light->mDir = {0, 0, -1, 0};
            light->mCone = 40.0f;
            light->mEnd = 300.0f;
            s.mpTargetLight = light;
            s.mTargetLightEnable = true;
            s.moveAfter();
        }
        s.mRangeOBB.coord.m[3][2] = -400.0f;   // 100 in front of the camera
        s.mRangeOBB.extent = {50, 50, 50, 0};
        sShadow::Node* node = system.findNode(&s);
        ASSERT_NE(node, nullptr);
        if (!node->mpState[0]) node->mpState[0] = new cShadowPriorityState;
        node->mpState[0]->mVisibleHistory = r.visible ? 1u : 2u;
        node->mpState[0]->mIntersectNearPlaneHistory = r.nearPlane ? 1u : 0u;
        system.setManagementEnable(r.management);
        system.mQueryEnable = r.queries;
        nDraw::Scene* scene = new nDraw::Scene(64, 48, 0, 0, nDraw::Scene::FLAG_LIGHT_MASK);
        auto body = [&](cDraw& d) {
            d.mpScene = scene;
            setCamera(d, view, proj);
            d.mGroupMask = r.shadowPass ? 1 : 0;
            system.drawOcclusionQuery(&d, &s);
            d.mpScene = nullptr;
        };
        learnPrograms(body);
        body(draw());
        plat::gfx::clearTrace();
        endDraw();
        if (render->mThreadedFrame) {
            render->kickFrame();
            render->mItemCount[render->mBufferIndex] = 0;
            render->syncFrame();
        }
        uint32_t issues = 0;
        for (uint32_t i = 0; i < plat::gfx::traceCount(); ++i)
            issues += std::string(plat::gfx::traceLine(i)).rfind("Issue(", 0) == 0;
        EXPECT_EQ(issues, r.issues) << r.what;
        system.setManagementEnable(true);
        scene->release();
        s.mpTargetLight = nullptr;
        delete light;
    }
}

// The page's setters: sizes rounded within the device, the variance map's
// PCF reading 0, and a killed target light let go also by a shadow that
// does not move.
TEST_F(ShadowReceivers, SettersAndTheTargetLight) {
    uStableShadow s;
    KxPropertyList page;
    s.createPropertyList(&page);
    for (const auto& [in, want] : std::vector<std::pair<uint32_t, uint32_t>>{{500, 512}, {513, 544}, {0, 0}}) {
        s.setMapSize(in);
        EXPECT_EQ(s.mMapSize, want) << in;
    }
    s.setMapSize(0xFFFFFFF0u);
    EXPECT_GT(s.mMapSize, 0u);
    EXPECT_EQ(s.mMapSize % 32, 0u);
    EXPECT_LE(uint64_t(s.mMapSize) * 3, uint64_t(uShadow::largestMapEdge()));
    s.setManagedType(2);
    s.setMapSize(64);
    EXPECT_NE(s.mMapSize, 64u);   // managed: unchanged
    s.setManagedType(0);
    EXPECT_TRUE(s.mDrawEnable);
    s.mPCFType = 2;
    s.setShadowMapType(1);
    EXPECT_EQ(s.getPCFType(), 0u);
    s.setShadowMapType(0);
    EXPECT_EQ(s.getPCFType(), 2u);
    s.setDispersion(0.0f);
    EXPECT_EQ(s.mBlurTaps, 1u);
    EXPECT_EQ(s.mBlurWeights[0], 1.0f);

    auto* light = new uInfiniteLight;
    light->setBeFlag(cUnit::BE_ACTIVE);
    light->mDir = {0.5f, 0.8f, 0.1f, 0};
    s.mpTargetLight = light;
    s.mTargetLightEnable = true;
    s.moveAfter();
    // Back towards the light, against the way it travels.
    EXPECT_EQ(s.mLightDir.x, -0.5f);
    EXPECT_EQ(s.mLightDir.y, -0.8f);
    EXPECT_EQ(s.mLightDir.w, 0.0f);
    // A shadow that does not move never sees the light die; freeing the
    // light lets it go (read under the address sanitizer, no stale read).
    uLightSpaceShadow still;
    still.mpTargetLight = light;
    still.mTargetLightEnable = true;
    light->setBeFlag(cUnit::BE_DEAD);
    s.moveAfter();
    EXPECT_EQ(s.mpTargetLight, nullptr);
    delete light;
    EXPECT_EQ(still.mpTargetLight, nullptr);
    still.moveAfter();
    EXPECT_EQ(still.mLightDir.y, 1.0f);
    // A target that is not an infinite light leaves the direction.
    uPointLight point;
    point.setBeFlag(cUnit::BE_ACTIVE);
    s.mpTargetLight = &point;
    s.moveAfter();
    EXPECT_EQ(s.mLightDir.x, -0.5f);
    EXPECT_EQ(s.mpTargetLight, &point);
}

// The map side as the device executes it: per cascade a viewport on the
// cascade's rows of the map and a clear to white under the "ShadowCast" tag,
// then the receive pass; a degenerate fit records no cascade.
TEST_F(ShadowReceivers, TheCasterPassClearsEachCascadesRowsOfTheMap) {
    uStableShadow s;
    s.setMapSize(256);
    s.mLightDir = {0.3f, 0.9f, 0.2f, 0};
    s.start();
    ASSERT_NE(s.mpDepthMap, nullptr);
    EXPECT_EQ(s.mpDepthMap->getWidth(), 256u);
    EXPECT_EQ(s.mpDepthMap->getHeight(), 768u);
    ASSERT_NE(s.mpDepthStencil, nullptr);
    EXPECT_EQ(s.mpTempMap, nullptr);
    const double view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -50, -300, 1};
    const double proj[16] = {1, 0, 0, 0, 0, 1.333, 0, 0, 0, 0, -1.0005, -1, 0, 0, -10.005, 0};
    auto body = [&](cDraw& d) {
        setCamera(d, view, proj);
        d.mGroupMask = 1;   // the shadow-pass flag
        s.draw(&d);
    };
    learnPrograms(body);
    body(draw());
    plat::gfx::clearTrace();
    endDraw();
    if (render->mThreadedFrame) {
        render->kickFrame();
        render->mItemCount[render->mBufferIndex] = 0;
        render->syncFrame();
    }
    std::vector<std::string> clears;
    for (uint32_t i = 0; i < plat::gfx::traceCount(); ++i) {
        const std::string l = plat::gfx::traceLine(i);
        if (l.rfind("Clear(", 0) == 0) clears.push_back(l);
    }
    // Colour, depth and stencil to white, 1 and 0, on each cascade's rows.
    ASSERT_EQ(clears.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(clears[i].rfind("Clear(0, 0x7, 0xffffffff, 1, 0)", 0), 0u) << clears[i];
        EXPECT_NE(clears[i].find("vp 0," + std::to_string(256 * i) + " 256x256"), std::string::npos) << clears[i];
    }
    // The map is bound for the receivers once it exists.
    cDraw& r = draw();
    setCamera(r, view, proj);
    s.setShadowStates(&r);
    EXPECT_EQ(r.entry(shobj::kShadowMapTexture).mpValue, s.mpDepthMap);
    s.mDrawEnable = false;
    s.setShadowStates(&r);
    EXPECT_EQ(r.entry(shobj::kShadowMapTexture).mpValue, nullptr);
    endDraw();
    // Cascades off: one square map; a variance map of one cascade keeps its chain.
    s.setCascadeEnable(false);
    ASSERT_NE(s.mpDepthMap, nullptr);
    EXPECT_EQ(s.mpDepthMap->getHeight(), 256u);
    s.setShadowMapType(1);
    ASSERT_NE(s.mpDepthMap, nullptr);
    EXPECT_EQ(s.mpDepthMap->getLevelCount(), 6u);   // 256 down to 8
    EXPECT_NE(s.mpTempMap, nullptr);
    s.setStandBy(true);
    EXPECT_EQ(s.mpDepthMap, nullptr);
}

// A caster whose draw keys 0 in its pass, as a model between the light and
// the light-space warp's eye does (that eye sits beside the casters, so
// their depth in its view falls below 0): its quad must still follow its
// cascade's clear, for every kind, or the clear wipes it from the map.
struct LowKeyCaster : cUnit {
    uint32_t draws = 0;
    void draw(cDraw* d) override {
        ++draws;
        d->mSortPass = d->getPass();
        d->mSortKey = 0;
        const cDrawRect& v = d->state().mTarget.mViewport;
        const rect r{v.left, v.top, v.right, v.bottom};
        const size whole{v.right, v.bottom};
        if (!d->pushState(false)) return;
        d->setTechnique(shobj::kSystemTechnique, 0);
        sRender::drawScreenQuadEx(d, r, r, whole, 0xFFFFFFFFu, 0.0f, 0.0f, 1.0f, 1.0f);
        d->popState(false);
    }
};

TEST_F(ShadowReceivers, ACasterKeyedBelowTheClearIsDrawnAfterIt) {
    const double view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -50, -300, 1};
    const double proj[16] = {1, 0, 0, 0, 0, 1.333, 0, 0, 0, 0, -1.0005, -1, 0, 0, -10.005, 0};
    std::unique_ptr<sUnit> units = std::make_unique<sUnit>(8, 8);
    auto* caster = new LowKeyCaster;
    caster->setBeFlag(cUnit::BE_ACTIVE);
    caster->mUnitFlags |= cUnit::FLAG_DRAW | cUnit::FLAG_DISP;
    caster->setDrawView(1);
    caster->mDrawMode = 0x4;   // the caster pass only
    ASSERT_TRUE(units->addUnit(0, caster, nullptr));
    uStableShadow stable;
    uLightSpaceShadow warped;
    uShadow* kinds[2] = {&stable, &warped};
    const char* names[2] = {"stable", "light-space"};
    for (int k = 0; k < 2; ++k) {
        uShadow& s = *kinds[k];
        s.setMapSize(256);
        (k ? warped.mLightDir : stable.mLightDir) = {0.3f, 0.9f, 0.2f, 0};
        s.start();
        ASSERT_NE(s.mpDepthMap, nullptr) << names[k];
        auto body = [&](cDraw& d) {
            setCamera(d, view, proj);
            d.mGroupMask = 1;   // the shadow-pass flag
            s.draw(&d);
        };
        learnPrograms(body);
        caster->draws = 0;
        body(draw());
        plat::gfx::clearTrace();
        endDraw();
        if (render->mThreadedFrame) {
            render->kickFrame();
            render->mItemCount[render->mBufferIndex] = 0;
            render->syncFrame();
        }
        ASSERT_EQ(caster->draws, 3u) << names[k];
        // The clears and draws into the map, in the device's order.
        const auto targetOf = [](const std::string& l) {
            const size_t at = l.find("[rt0 ");
            return at == std::string::npos ? std::string() : l.substr(at + 5, l.find_first_of(" ,]", at + 5) - at - 5);
        };
        // This frame's lines only (the trace may hold the last one's end,
        // and an empty frame after): the frame of the last clear, its map.
        const uint32_t lines = plat::gfx::traceCount();
        uint32_t frame = 0;
        std::string order, map;
        for (uint32_t i = lines; i-- > 0 && map.empty();)
            if (std::string l = plat::gfx::traceLine(i); l.rfind("Clear(", 0) == 0)
                map = targetOf(l), frame = plat::gfx::traceFrame(i);
        ASSERT_FALSE(map.empty()) << names[k];
        for (uint32_t i = 0; i < lines; ++i) {
            const std::string l = plat::gfx::traceLine(i);
            if (plat::gfx::traceFrame(i) != frame || targetOf(l) != map) continue;
            if (l.rfind("Clear(", 0) == 0) order += 'C';
            else if (l.rfind("Draw", 0) == 0) order += 'D';
        }
        EXPECT_EQ(order, "CDCDCD") << names[k];
    }
    units->removeUnit(caster);
    delete caster;
}

// The shadow passes' tags in the units' and primitives' draw-mode terms:
// the caster pass takes the casting bits, the receive pass the receiving.
TEST(ShadowPasses, TheTagsMapOntoTheModelTablesBits) {
    const struct {
        uint32_t tag, mode;
    } rows[] = {{8, 0x4}, {0x200, 0x100}, {4, 0x8}, {0x100, 0x200}, {1, 1}, {0x813, 0x813}, {0x20, 0x20}, {0x209, 0x105}};
    for (const auto& r : rows) EXPECT_EQ(sUnit::unitModeOf(r.tag), r.mode) << std::hex << r.tag;
}

} // namespace

// The variance blur after each cascade's casters: across the cascade's rows
// into the second map (its whole square), then down back into those rows,
// both as 28-byte quads whose scissor is their viewport; the blocks hold
// the seven taps of deviation 1 over the map's texels.
TEST_F(ShadowReceivers, TheVarianceBlurRunsTwoQuadsPerCascade) {
    uStableShadow s;
    s.setMapSize(256);
    s.setShadowMapType(1);
    s.setVSMBlurType(1);
    s.mLightDir = {0.3f, 0.9f, 0.2f, 0};
    s.start();
    ASSERT_NE(s.mpTempMap, nullptr);
    const double view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -50, -300, 1};
    const double proj[16] = {1, 0, 0, 0, 0, 1.333, 0, 0, 0, 0, -1.0005, -1, 0, 0, -10.005, 0};
    auto body = [&](cDraw& d) {
        setCamera(d, view, proj);
        d.mGroupMask = 1;   // the shadow-pass flag
        s.draw(&d);
    };
    learnPrograms(body);
    cDraw& d = draw();
    body(d);
    // The tag gives the blocks back at its end: the blur's states on their own.
    const float lo[2] = {0, 0}, hi[2] = {1, 1};
    s.setBlurStates(&d, 256, lo, hi);
    const auto* block = static_cast<const float*>(d.entry(uShadow::kBlurBlock).mpValue);
    const auto* count = static_cast<const uint32_t*>(d.entry(uShadow::kBlurTapBlock).mpValue);
    ASSERT_NE(block, nullptr);
    ASSERT_NE(count, nullptr);
    EXPECT_EQ(count[0], 7u);
    EXPECT_EQ(block[0], 0.0f);
    EXPECT_EQ(block[1], 0.0f);
    EXPECT_EQ(block[2], 1.0f);
    EXPECT_EQ(block[3], 1.0f);
    double e[7], sum = 0.0;
    for (int k = 0; k < 7; ++k) sum += e[k] = std::exp(-(k - 3) * (k - 3) / 2.0);
    for (int k = 0; k < 7; ++k) {
        EXPECT_FLOAT_EQ(block[4 + 4 * k], float(k - 3) / 256.0f) << k;
        EXPECT_NEAR(block[48 + 4 * k], e[k] / sum, 1e-6) << k;
    }
    plat::gfx::clearTrace();
    endDraw();
    if (render->mThreadedFrame) {
        render->kickFrame();
        render->mItemCount[render->mBufferIndex] = 0;
        render->syncFrame();
    }
    std::string viewport, scissor, mapLevel;
    std::vector<std::string> quads;   // "target viewport scissor"
    for (uint32_t i = 0; i < plat::gfx::traceCount(); ++i) {
        const std::string l = plat::gfx::traceLine(i);
        if (l.rfind("SetViewport(", 0) == 0) viewport = l.substr(12, l.find(", 0, 1)") - 12);
        if (l.rfind("SetScissorRect(", 0) == 0) scissor = l.substr(15, l.find(')') - 15);
        if (l.rfind("Clear(", 0) == 0) {
            const size_t at = l.find("[rt0 ") + 5;
            mapLevel = l.substr(at, l.find(',', at) - at);
            quads.push_back("clear");
        }
        if (l.rfind("DrawPrimitive(", 0) == 0 && l.find("/28 ") != std::string::npos) {
            const size_t at = l.find("[rt0 ") + 5;
            const std::string target = l.substr(at, l.find(' ', at) - at);
            quads.push_back((target == mapLevel ? "map " : "temp ") + viewport + " " + scissor);
        }
    }
    std::vector<std::string> want;
    for (int i = 0; i < 3; ++i) {
        const std::string top = std::to_string(256 * i), bottom = std::to_string(256 * (i + 1));
        want.push_back("clear");
        want.push_back("temp 0, 0, 256x256 0, 0, 256, 256");
        want.push_back("map 0, " + top + ", 256x256 0, " + top + ", 256, " + bottom);
    }
    EXPECT_EQ(quads, want);
}

// The frame's order under threads: the update thread moves the light and
// the shadow that follows it, then job threads record receivers into their
// own contexts (setShadowStates reads the unit: its members, the target
// light's direction, the map) for a few hundred frames. Run by make tsan.
struct ShadowThreads : ShadowReceivers {};

TEST_F(ShadowThreads, JobThreadsRecordReceiversOfTheShadowTheUpdateThreadMoves) {
    constexpr int kFrames = 200, kJobs = 2, kReceivers = 6;
    auto* sun = new uInfiniteLight;
    sun->mDir = {-0.4f, -1.0f, -0.6f, 0};
    uStableShadow s;
    s.setMapSize(256);
    s.mpTargetLight = sun;
    s.mTargetLightEnable = true;
    s.start();
    const double view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -50, -300, 1};
    const double proj[16] = {1, 0, 0, 0, 0, 1.333, 0, 0, 0, 0, -1.0005, -1, 0, 0, -10.005, 0};
    cDraw& d = draw();
    setCamera(d, view, proj);
    cDraw jobs[kJobs];
    std::atomic<int> bound{0}, finite{0};
    std::barrier start(kJobs + 1), end(kJobs + 1);
    std::vector<std::thread> threads;
    for (int j = 0; j < kJobs; ++j)
        threads.emplace_back([&, j] {
            for (int f = 0; f < kFrames; ++f) {
                start.arrive_and_wait();
                for (int r = 0; r < kReceivers; ++r) {
                    s.setShadowStates(&jobs[j]);
                    if (jobs[j].entry(shobj::kShadowMapTexture).mpValue == s.mpDepthMap) bound.fetch_add(1);
                    const float* b = floats(jobs[j], uShadow::kReceiverBlock);
                    bool ok = b != nullptr;
                    for (int k = 0; ok && k < 88; ++k) ok = std::isfinite(b[k]);
                    if (ok) finite.fetch_add(1);
                }
                end.arrive_and_wait();
            }
        });
    for (int f = 0; f < kFrames; ++f) {
        sun->mDir = {std::sin(float(f) * 0.05f), -1.0f, std::cos(float(f) * 0.05f), 0};
        sun->move();
        sun->moveAfter();
        s.move();
        s.moveAfter();
        d.split(jobs, kJobs);
        start.arrive_and_wait();
        end.arrive_and_wait();
        d.merge(jobs, kJobs);
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(bound.load(), kFrames * kJobs * kReceivers);
    EXPECT_EQ(finite.load(), kFrames * kJobs * kReceivers);
    // The shadow follows the light's last direction.
    const float a = float(kFrames - 1) * 0.05f;
    EXPECT_FLOAT_EQ(s.mLightDir.x, -std::sin(a));
    EXPECT_FLOAT_EQ(s.mLightDir.z, -std::cos(a));
    delete sun;
}

// A variance map of one square keeps a mip chain: after the blur, one
// 16-byte quad into each level below the first, its viewport the level's
// size and its source level the one above; the pack maps the down-sample
// technique to the program that reads that level. Cascaded maps have none.
TEST_F(ShadowReceivers, AVarianceMapOfOneSquareGetsItsMipChainAfterTheBlur) {
    uUniformShadow uniform;
    uStableShadow single, cascaded;
    single.setCascadeEnable(false);
    const struct {
        uShadow* s;
        std::vector<std::string> want;   // "viewport target-level"
    } rows[] = {{&uniform, {"32x32 1", "16x16 2", "8x8 3"}}, {&single, {"32x32 1", "16x16 2", "8x8 3"}}, {&cascaded, {}}};
    for (const auto& row : rows) {
        uShadow& s = *row.s;
        s.setMapSize(64);
        s.setShadowMapType(1);
        s.start();
        ASSERT_NE(s.mpDepthMap, nullptr);
        const double view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -50, -300, 1};
        const double proj[16] = {1, 0, 0, 0, 0, 1.333, 0, 0, 0, 0, -1.0005, -1, 0, 0, -10.005, 0};
        auto body = [&](cDraw& d) {
            setCamera(d, view, proj);
            d.mGroupMask = 1;
            s.draw(&d);
        };
        std::vector<uint32_t> misses(8192);
        std::vector<sShader2::MissRequest> requests(misses.size());
        shaders->recordMisses(misses.data(), uint32_t(misses.size()));
        shaders->recordMissRequests(requests.data());
        body(draw());
        endDraw();
        const uint32_t n = std::min<uint32_t>(shaders->getMissCount(), uint32_t(requests.size()));
        shaders->recordMisses(nullptr, 0);
        shaders->recordMissRequests(nullptr);
        uint32_t downSamplers = 0;
        for (uint32_t i = 0; i < n; ++i) {
            if (requests[i].mTechnique != (uShadow::kDownSampleTechnique & 0xFFF)) continue;
            content::SpkgProgram p;
            std::string why;
            ASSERT_TRUE(content::mapShaderRequest(*shaders, requests[i], &p, &why)) << why;
            plat::gfx::detail::PixelProgram ps;
            const char* bad = nullptr;
            plat::gfx::detail::readPixelProgram(p.psCode.data(), uint32_t(p.psCode.size()), &ps, &bad);
            ASSERT_EQ(bad, nullptr) << bad;
            EXPECT_NE(ps.tex0Level.kind, 0u);
            EXPECT_GE(ps.tex0, 0);
            ++downSamplers;
        }
        // The first row meets the down-sample program first.
        if (&row == &rows[0]) {
            EXPECT_EQ(downSamplers, 1u);
        }
        learnPrograms(body);
        cDraw& d = draw();
        body(d);
        plat::gfx::clearTrace();
        endDraw();
        if (render->mThreadedFrame) {
            render->kickFrame();
            render->mItemCount[render->mBufferIndex] = 0;
            render->syncFrame();
        }
        // The map's first level is the casters' clear target; its levels
        // below it are the surfaces made after it. A frame recorded before
        // may run late on the render thread: the last frame that clears.
        std::string viewport;
        long first = -1;
        std::vector<std::string> got, frame;
        const auto surface = [](const std::string& l) {
            const size_t at = l.find("[rt0 Level#");
            return at == std::string::npos ? -1L : std::stol(l.substr(at + 11));
        };
        for (uint32_t i = 0; i < plat::gfx::traceCount(); ++i) {
            const std::string l = plat::gfx::traceLine(i);
            if (l.rfind("SetViewport(", 0) == 0) viewport = l.substr(18, l.find(", 0, 1)") - 18);
            if (l.rfind("Clear(", 0) == 0 && first < 0) first = surface(l);
            if (l.rfind("DrawPrimitive(", 0) == 0 && l.find("/16 ") != std::string::npos)
                frame.push_back(viewport + " " + std::to_string(surface(l) - first));
            if (l.rfind("Present(", 0) == 0) {
                if (first >= 0) got = frame;
                frame.clear();
                first = -1;
            }
        }
        EXPECT_EQ(got, row.want);
    }
}

namespace {
// Six planes against the script's: unit normals to 1e-4, distances to
// 1e-4 of the largest one of the set (the corners come through a float
// inverse of the view-projection).
void expectPlanes(const float* got, const double* want, const char* what, int row) {
    ASSERT_NE(got, nullptr) << what << " row " << row;
    double scale = 1.0;
    for (int f = 0; f < 6; ++f) scale = std::fmax(scale, std::fabs(want[4 * f + 3]));
    for (int f = 0; f < 6; ++f) {
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(got[4 * f + j], want[4 * f + j], 1e-4) << what << " row " << row << " plane " << f;
        EXPECT_NEAR(got[4 * f + 3], want[4 * f + 3], 1e-4 * scale) << what << " row " << row << " plane " << f;
    }
}
} // namespace

// The receivers' culling frustum: the camera's with its far plane at the
// shadow's reach, nearer or further than the camera's own far plane; the
// stable kind sets it to its view distance, the light-space kind to its
// range end. The camera's projection stays.
TEST_F(ShadowReceivers, TheRangeFrustumEndsAtTheShadowsReach) {
    int row = 0;
    for (const RangeFrustumGolden& g : kRangeFrustumGolden) {
        cDraw& d = draw();
        setCamera(d, g.view, g.proj);
        uShadow::setShadowRangeFrustum(&d, mat(g.view), mat(g.proj), float(g.range));
        expectPlanes(d.getFrustumPlanes(), g.planes, "range", row);
        EXPECT_EQ(d.getProjectionMatrix()[10], float(g.proj[10]));
        endDraw();
        ++row;
    }
    // The stable kind: its view distance (the first row's range).
    const RangeFrustumGolden& g = kRangeFrustumGolden[0];
    uStableShadow s;
    s.mLightDir = {0.3f, 0.9f, 0.3f, 0};
    ASSERT_EQ(s.mShadowViewDistance, float(g.range));
    cDraw& d = draw();
    setCamera(d, g.view, g.proj);
    s.setShadowStates(&d);
    expectPlanes(d.getFrustumPlanes(), g.planes, "stable", 0);
    endDraw();
    // The light-space kind: the far plane at its range end.
    uLightSpaceShadow l;
    l.mLightDir = {0.3f, 0.9f, 0.3f, 0};
    cDraw& e = draw();
    setCamera(e, g.view, g.proj);
    l.setShadowStates(&e);
    float nearDist = 0, end = 0;
    ASSERT_TRUE(l.shadowRange(&e, nearDist, end));
    const float* planes = e.getFrustumPlanes();
    ASSERT_NE(planes, nullptr);
    // The view point at depth end, on the axis, lies on the far plane.
    const vector3 eye = {0, 50, 300, 0};
    const float far[3] = {eye.x, eye.y, eye.z - end};
    EXPECT_NEAR(planes[16] * far[0] + planes[17] * far[1] + planes[18] * far[2] + planes[19], 0.0f, 1e-4f * end);
    endDraw();
}

// The cascade's caster crop: the light camera's x and y extents tightened
// to the corner points' where these are narrower (wider ones leave the
// planes of the light camera); the map's projection stays as it is.
TEST_F(ShadowReceivers, TheCasterCropTightensTheCullingPlanesToTheCorners) {
    int row = 0;
    for (const CropFrustumGolden& g : kCropFrustumGolden) {
        uStableShadow s;
        cDraw& d = draw();
        setCamera(d, g.view, g.proj);
        vector3 corners[8];
        for (int k = 0; k < 8; ++k) corners[k] = vec(g.corners + 3 * k);
        s.cropCasterPass(&d, corners);
        expectPlanes(d.getFrustumPlanes(), g.planes, "crop", row);
        const float* p = d.getProjectionMatrix();
        for (int k = 0; k < 16; ++k) EXPECT_EQ(p[k], float(g.proj[k])) << row << " [" << k << "]";
        endDraw();
        ++row;
    }
}

// The light-space shadow's caster states hand the occluders an
// orthographic camera along the light (the script's V x O) and turn off
// the reselection, so the cascade's camera keeps that selection; a camera
// that is not finite selects no occluders at all.
TEST_F(ShadowReceivers, TheLightSpaceCastersCullAgainstAnOrthographicOccluderCamera) {
    int row = 0;
    const double proj[16] = {1, 0, 0, 0, 0, 1.333, 0, 0, 0, 0, -1.0005, -1, 0, 0, -10.005, 0};
    for (const OccluderCameraGolden& g : kOccluderCameraGolden) {
        uLightSpaceShadow l;
        l.mLightDir = vec(g.light);
        l.mBackforwardViewDistance = float(g.back);
        l.mShadowViewSize = {float(g.size[0]), float(g.size[1]), 0, 0};
        l.mShadowViewDistance = float(g.distance);
        cDraw& d = draw();
        setCamera(d, g.view, proj);
        matrix44 vp;
        ASSERT_TRUE(l.occluderCamera(&d, vp)) << row;
        expectMatrix(vp, g.viewProj, 64 * kRel, "occluder", row);
        endDraw();
        ++row;
    }
    std::unique_ptr<sOccluder> occluders(IOccluder() ? nullptr : new sOccluder);
    ASSERT_NE(IOccluder(), nullptr);
    IOccluder()->reset();
    const OccluderCameraGolden& g = kOccluderCameraGolden[0];
    uLightSpaceShadow l;
    l.mLightDir = vec(g.light);
    cDraw& d = draw();
    setCamera(d, g.view, proj);
    // One occluder across the middle of the occluder camera's view: the
    // selection answers view 1.
    matrix44 ovp, inv;
    ASSERT_TRUE(l.occluderCamera(&d, ovp));
    inverseByCofactors(&inv.m[0][0], &ovp.m[0][0]);
    uOccluder wall;
    const float ndc[4][2] = {{0.5f, 0.5f}, {-0.5f, 0.5f}, {-0.5f, -0.5f}, {0.5f, -0.5f}};
    for (int i = 0; i < 4; ++i) {
        const float x = ndc[i][0], y = ndc[i][1], z = 0.5f;
        float p[4];
        for (int c = 0; c < 4; ++c) p[c] = x * inv.m[0][c] + y * inv.m[1][c] + z * inv.m[2][c] + inv.m[3][c];
        wall.mQuad[i] = {p[0] / p[3], p[1] / p[3], p[2] / p[3], 0.0f};
    }
    d.state().mOcclusion = 0x80;   // the camera selects
    l.setCasterStates(&d);
    EXPECT_EQ(d.state().mOcclusion & 0xFFu, 1u);
    // The cascade's camera leaves the selection as it is.
    d.state().mOcclusion &= ~0x7Fu;
    setCamera(d, g.view, proj);
    EXPECT_EQ(d.state().mOcclusion & 0xFFu, 0u);
    // A zero view size: no occluder camera, no occluders.
    l.mShadowViewSize = {0, 1000, 0, 0};
    d.state().mOcclusion = 0x80 | 1;
    l.setCasterStates(&d);
    EXPECT_EQ(d.state().mOcclusion & 0xFFu, 0u);
    endDraw();
}

namespace {
// A receiver that notes what the receive pass hands it.
struct ReceiveWatcher : cUnit {
    uint32_t passes = 0, deferredWord = 0;
    void draw(cDraw* d) override {
        if (d->mGroupMask != 4) return;
        ++passes;
        const auto* b = static_cast<const uint32_t*>(d->entry(uShadow::kDeferredRanBlock).mpValue);
        deferredWord = b ? b[0] : 0;
    }
};
} // namespace

// The deferred shadow: with mDeferredShadow, for the stable and light-space
// kinds in a view with a depth to read (scene flag 0x2 or the deferred
// flag), the receive pass first draws one screen strip of the receive
// technique's deferred variant over the scene's depth, which the mapping
// makes the device's deferred receiver; then the receivers draw with block
// 560 word 0 set. Otherwise neither.
TEST_F(ShadowReceivers, TheDeferredShadowDrawsOneScreenStripBeforeTheReceivers) {
    const double view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, -50, -300, 1};
    const double proj[16] = {1, 0, 0, 0, 0, 1.333, 0, 0, 0, 0, -1.0005, -1, 0, 0, -10.005, 0};
    std::unique_ptr<sUnit> units = std::make_unique<sUnit>(8, 8);
    auto* watcher = new ReceiveWatcher;
    watcher->setBeFlag(cUnit::BE_ACTIVE);
    watcher->mUnitFlags |= cUnit::FLAG_DRAW | cUnit::FLAG_DISP;
    watcher->setDrawView(1);
    watcher->mDrawMode = 0x8;
    ASSERT_TRUE(units->addUnit(0, watcher, nullptr));
    using S = nDraw::Scene;
    const struct {
        uint32_t kind;   // 1 stable, 0 light-space, 2 uniform
        bool deferred;
        uint32_t flags;
        bool strip;
    } rows[] = {{1, true, S::FLAG_LIGHT_MASK | S::FLAG_READABLE_DEPTH | 0x2, true},
                {0, true, S::FLAG_LIGHT_MASK | S::FLAG_READABLE_DEPTH | 0x2, true},
                {1, true, S::FLAG_LIGHT_MASK | S::FLAG_READABLE_DEPTH, false},
                {1, false, S::FLAG_LIGHT_MASK | S::FLAG_READABLE_DEPTH | 0x2, false},
                {2, true, S::FLAG_LIGHT_MASK | S::FLAG_READABLE_DEPTH | 0x2, false}};
    std::vector<uint32_t> misses(4096);
    std::vector<sShader2::MissRequest> requests(4096);
    int row = 0;
    for (const auto& c : rows) {
        std::unique_ptr<uShadow> s(c.kind == 1 ? static_cast<uShadow*>(new uStableShadow)
                                   : c.kind == 0 ? static_cast<uShadow*>(new uLightSpaceShadow)
                                                 : static_cast<uShadow*>(new uUniformShadow));
        s->setMapSize(64);
        s->mDeferredShadow = c.deferred;
        s->start();
        ASSERT_NE(s->mpDepthMap, nullptr);
        S* scene = new S(64, 48, 0, 0, c.flags);
        shaders->recordMisses(misses.data(), uint32_t(misses.size()));
        shaders->recordMissRequests(requests.data());
        watcher->passes = watcher->deferredWord = 0;
        cDraw& d = draw();
        d.mpScene = scene;
        setCamera(d, view, proj);
        s->finishShadowMap(&d);
        d.mpScene = nullptr;
        endDraw();
        const uint32_t n = std::min<uint32_t>(shaders->getMissCount(), uint32_t(requests.size()));
        shaders->recordMisses(nullptr, 0);
        shaders->recordMissRequests(nullptr);
        scene->release();
        uint32_t strips = 0;
        for (uint32_t i = 0; i < n; ++i) {
            content::SpkgProgram p;
            std::string why;
            const bool okm = content::mapShaderRequest(*shaders, requests[i], &p, &why);
            if (!okm) continue;
            plat::gfx::detail::PixelProgram ps;
            const char* bad = nullptr;
            plat::gfx::detail::readPixelProgram(p.psCode.data(), uint32_t(p.psCode.size()), &ps, &bad);
            ASSERT_EQ(bad, nullptr) << std::string(bad ? bad : "");
            if (ps.receives && (ps.shadowReceive & plat::gfx::shade::kShadowDeferred)) {
                ++strips;
                EXPECT_TRUE(ps.shadowReceive & plat::gfx::shade::kShadowToMask);
                EXPECT_GE(ps.maskDepth, 0);
                EXPECT_GE(ps.shadowMap, 0);
                EXPECT_EQ(p.layouts[0], shobj::kPositionFormat);
            }
        }
        EXPECT_EQ(strips, c.strip ? 1u : 0u) << "row " << row;
        EXPECT_EQ(watcher->passes, 1u) << "row " << row;
        EXPECT_EQ(watcher->deferredWord, c.strip ? 1u : 0u) << "row " << row;
        ++row;
    }
    units->removeUnit(watcher);
    delete watcher;
}
