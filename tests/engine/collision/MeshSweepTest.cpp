// Sweeps against mesh triangles (edge flags) and height-field cells: the
// edge list of each, and the cells against a time-stepped oracle.
#include "engine/collision/KxGeometryUtil.h"
#include "engine/collision/KxMeshSweep.h"
#include "tests/engine/collision/OracleSupport.h"
#include "tests/engine/collision/ShapeHelpers.h"
#include "tests/support/MathExpect.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>

namespace {

const triangle kFloorTri = {v3(0, 0, 0), v3(0, 0, 4), v3(4, 0, 0)};   // normal +y
const vector3 kUp = v3(0, 1, 0);
const rect3d_xz kCell = {{0, 0, 0, 2, 2, 0, 2, 2, 0}};            // x, z in [0, 2] at height 0

TEST(MeshSweep, TriangleEdgeFlags) {
    KxHitInfo r = freshHitInfo();
    // Inside: the plane contact.
    ASSERT_TRUE(sweepSphereMeshTriangle(sph(1, 2, 1, 0.5), kFloorTri, kUp, v3(0, -3, 0), &r, false, false, false));
    expectVec(r.mPos, 1, 0, 1);
    EXPECT_NEAR(r.mRayDist, 1.5f, 1e-5);
    // Beside the edge p0-p1 (x = 0), 0.2 out: the flag decides.
    const sphere beside = sph(-0.2, 2, 1, 0.5);
    r = freshHitInfo();
    EXPECT_FALSE(sweepSphereMeshTriangle(beside, kFloorTri, kUp, v3(0, -3, 0), &r, false, true, true));
    r = freshHitInfo();
    ASSERT_TRUE(sweepSphereMeshTriangle(beside, kFloorTri, kUp, v3(0, -3, 0), &r, true, false, false));
    expectVec(r.mPos, 0, 0, 1, 1e-4f);   // on the edge
    EXPECT_NEAR(r.mRayDist, 2.0 - std::sqrt(0.25 - 0.04), 1e-4);
    // Within sqrt(0.001) of an unflagged edge: a contact on the edge line.
    r = freshHitInfo();
    EXPECT_TRUE(sweepSphereMeshTriangle(sph(-0.02, 2, 1, 0.5), kFloorTri, kUp, v3(0, -3, 0), &r, false, false, false));
    // Beyond the corner p0 (region 3): only the edge p0-p1 is swept.
    const sphere corner = sph(-0.2, 2, -0.2, 0.5);
    r = freshHitInfo();
    EXPECT_FALSE(sweepSphereMeshTriangle(corner, kFloorTri, kUp, v3(0, -3, 0), &r, false, true, true));
    r = freshHitInfo();
    EXPECT_TRUE(sweepSphereMeshTriangle(corner, kFloorTri, kUp, v3(0, -3, 0), &r, true, false, false));
}

TEST(MeshSweep, Cells) {
    KxHitInfo r = freshHitInfo();
    uint32_t code = 99;
    // On the cell, border points included: code 0.
    ASSERT_TRUE(sweepSphereFlatCell(sph(2, 2, 1, 0.5), kCell, v3(0, -3, 0), &r, &code, true));
    EXPECT_EQ(code, 0u);
    expectVec(r.mPos, 2, 0, 1);
    // Moving up, one-sided: no hit; two-sided it meets the back.
    EXPECT_FALSE(sweepSphereFlatCell(sph(1, -2, 1, 0.5), kCell, v3(0, 3, 0), &r, &code, true));
    EXPECT_TRUE(sweepSphereFlatCell(sph(1, -2, 1, 0.5), kCell, v3(0, 3, 0), &r, &code, false));
    // Beside the edge x = 2: the edge capsule, code 2.
    r = freshHitInfo();
    ASSERT_TRUE(sweepSphereFlatCell(sph(2.3, 2, 1, 0.5), kCell, v3(0, -3, 0), &r, &code, true));
    EXPECT_EQ(code, 2u);
    expectVec(r.mPos, 2, 0, 1, 1e-4f);
    EXPECT_NEAR(r.mRayDist, 2.0 - 0.4, 1e-4);
    // Beyond a corner: the corner sphere, code 10.
    r = freshHitInfo();
    ASSERT_TRUE(sweepSphereFlatCell(sph(2.2, 2, 2.2, 0.5), kCell, v3(0, -3, 0), &r, &code, true));
    EXPECT_EQ(code, 10u);
    expectVec(r.mPos, 2, 0, 2, 1e-4f);
    // Already overlapping the edge capsule: the centre as mPos, the normal
    // toward the edge.
    r = freshHitInfo();
    ASSERT_TRUE(sweepSphereFlatCell(sph(2.3, -0.1, 1, 0.5), kCell, v3(0, -0.5, -0.1), &r, &code, false));
    expectVec(r.mPos, 2.3f, -0.1f, 1, 1e-4f);
    EXPECT_LT(r.mNormal.x, 0.0f);
    // A capsule lying on the cell: overlap at once, separation less its
    // radius.
    capsule lying;
    lying.p0 = v3(0.5, 0.3, 1);
    lying.p1 = v3(1.5, 0.3, 1);
    lying.r = 0.5f;
    r = freshHitInfo();
    ASSERT_TRUE(sweepCapsuleFlatCell(lying, kCell, v3(3, 0, 0), &r, &code, true));
    EXPECT_NEAR(r.mSeparation, 0.3f - 0.5f, 1e-5);
    // A capsule falling onto the sloped cell along its normal.
    const vector3 n = v3(0, 0.8, 0.6);
    const rect3d_collision slope(v3(0, 0, 0), n, vector2{4.0f, 4.0f});
    capsule high;
    high.p0 = v3(n.x * 3, n.y * 3, n.z * 3);
    high.p1 = v3(n.x * 3 + 0.5, n.y * 3, n.z * 3);
    high.r = 0.5f;
    r = freshHitInfo();
    ASSERT_TRUE(sweepCapsuleSlopeCell(high, slope, v3(-n.x * 4, -n.y * 4, -n.z * 4), &r, &code, true));
    EXPECT_EQ(code, 0u);
    EXPECT_NEAR(r.mRayDist, 2.5f, 1e-3);
    EXPECT_FALSE(sweepCapsuleSlopeCell(high, slope, v3(n.x * 4, n.y * 4, n.z * 4), &r, &code, true));
}

TEST(MeshSweep, SphereAgainstFlatCellsOracle) {
    oracle::Gen g(1430);
    constexpr int kSteps = 2000;
    int exact = 0, late = 0, missed = 0, apart = 0;
    for (int n = 0; n < 1500; ++n) {
        const sphere s = sph(g.uni(-1, 3), g.uni(0.6f, 3), g.uni(-1, 3), g.uni(0.2f, 0.6f));
        const vector3 m = v3(g.uni(-2, 2), g.uni(-4, -0.5f), g.uni(-2, 2));
        auto overlapAt = [&](double f) {
            const double x = s.pos.x + m.x * f, y = s.pos.y + m.y * f, z = s.pos.z + m.z * f;
            const double dx = std::fmax(0.0, std::fmax(0.0 - x, x - 2.0)), dz = std::fmax(0.0, std::fmax(0.0 - z, z - 2.0));
            return dx * dx + y * y + dz * dz <= double(s.r) * s.r;
        };
        if (overlapAt(0)) continue;
        double want = -1;
        for (int i = 0; i <= kSteps; ++i)
            if (overlapAt(double(i) / kSteps)) {
                want = double(i) / kSteps;
                break;
            }
        KxHitInfo r = freshHitInfo();
        uint32_t code = 0;
        const bool hit = sweepSphereFlatCell(s, kCell, m, &r, &code, true);
        const double len = std::sqrt(double(m.x) * m.x + double(m.y) * m.y + double(m.z) * m.z);
        const double tol = 1e-4 / len + 1.0 / kSteps;
        SCOPED_TRACE(testing::Message() << "pair " << n << " want " << want << " code " << code);
        if (want < 0) {
            if (hit) { EXPECT_GT(r.mRayDist / len, 1.0 - tol); }
            ++apart;
            continue;
        }
        if (!hit) {
            ++missed;
            continue;
        }
        // Never before the first contact.
        EXPECT_GE(r.mRayDist / len, want - tol);
        if (r.mRayDist / len > want + tol) ++late;
        else ++exact;
    }
    std::printf("sphere against flat cells: %d at the contact, %d late, %d contacts missed, %d apart\n", exact, late,
                missed, apart);
    EXPECT_GT(exact, 100);
    EXPECT_EQ(late, 0);
    EXPECT_EQ(missed, 0);
}

} // namespace
