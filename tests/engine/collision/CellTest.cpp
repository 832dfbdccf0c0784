// Segment tests against flat and sloped height-field cells: over the cell
// the plane pass decides, beside it the nearest cell edge.
#include "engine/collision/KxCellTest.h"
#include "engine/collision/KxGeometryUtil.h"
#include "engine/collision/KxTriangleContact.h"
#include "tests/support/MathExpect.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

capsule seg(vector3 a, vector3 b) {
    capsule c;
    c.p0 = a;
    c.p1 = b;
    c.r = 0.0f;
    return c;
}
const rect3d_xz kRaisedCell = {{0, 0, 0, 2, 2, 0, 2, 2, 1}};   // x, z in [0, 2] at height 1

KxHitInfo planeRecord(const Plane& pl, const linesegment& s, int mode, bool* hit) {
    KxHitInfo r = freshHitInfo();
    float d0, d1, t;
    *hit = testPlaneSegmentInfo(pl, s, &d0, &d1, &r, &t, mode);
    return r;
}

TEST(CellSegment, FlatCell) {
    const Plane pl = {{0, 1, 0}, -1.0f};
    struct Case {
        const char* what;
        capsule s;
        bool hit;
        bool planeRecord;    // the plane pass's record, else an edge's
        vector3 pos;         // edge cases: the cell point
        float separation;
        float t;
    } cases[] = {
        {"crossing over the cell", seg(v3(1, 0, 1), v3(1, 3, 1)), true, true, {}, 0, 1},
        {"parallel above the cell", seg(v3(0.5f, 3, 0.5f), v3(1.5f, 3, 0.5f)), false, true, {}, 0, 0},
        {"apart above the cell", seg(v3(1, 2, 1), v3(1.2f, 4, 1)), false, true, {}, 0, 0},
        {"crossing beside the cell", seg(v3(3, 0, 1), v3(3, 2, 1)), false, false, v3(2, 1, 1), 1, 1},
        {"below beside, along -z", seg(v3(1, 0, -1), v3(1, -2, -1)), false, false, v3(1, 1, 0), std::sqrt(2.0f), 0},
        {"above a corner", seg(v3(3, 2, 3), v3(3, 4, 3)), false, false, v3(2, 1, 2), std::sqrt(3.0f), 0},
        {"touching an edge", seg(v3(3, 1, 1), v3(2, 1, 1)), true, false, v3(2, 1, 1), 0, 1},
        // Lying in the plane over the cell: the plane pass (not an edge
        // measured from a point at FLT_MAX along the segment).
        {"lying in the plane", seg(v3(0.5f, 1, 0.5f), v3(1.5f, 1, 0.5f)), true, true, {}, 0, FLT_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        KxHitInfo r;
        std::memset(static_cast<void*>(&r), 0x5A, sizeof r);
        float t = -1.0f;
        EXPECT_EQ(testFlatCellSegmentInfo(kRaisedCell, &r, c.s, &t), c.hit);
        EXPECT_EQ(r.mHit, c.hit);
        if (c.planeRecord) {
            bool h;
            const KxHitInfo p = planeRecord(pl, linesegment(c.s.p0, c.s.p1), 0, &h);
            EXPECT_EQ(h, c.hit);
            expectVec(r.mPos, p.mPos.x, p.mPos.y, p.mPos.z);
            expectVec(r.mNormal, p.mNormal.x, p.mNormal.y, p.mNormal.z);
            EXPECT_EQ(r.mSeparation, p.mSeparation);
        } else {
            expectVec(r.mPos, c.pos.x, c.pos.y, c.pos.z);
            EXPECT_NEAR(r.mSeparation, c.separation, 1e-5);
            EXPECT_EQ(r.mRayDist, 0.0f);
        }
        if (c.t == FLT_MAX) EXPECT_EQ(t, FLT_MAX);
        else if (!c.planeRecord || c.hit) { EXPECT_NEAR(t, c.t, 1e-5); }
    }
    // Normal from the cell toward the segment.
    KxHitInfo r = freshHitInfo();
    float t;
    testFlatCellSegmentInfo(kRaisedCell, &r, seg(v3(3, 0, 1), v3(3, 2, 1)), &t);
    expectVec(r.mNormal, 1, 0, 0);
}

TEST(CellSegment, SlopeCell) {
    const vector3 n = v3(0, 0.8f, 0.6f);
    const rect3d_collision cell(v3(0, 0, 0), n, vector2{4.0f, 4.0f});
    const Plane pl = {cell.plane.normal, 0.0f};
    // Along the normal through the centre: the plane pass in mode 1.
    const linesegment through(v3(0, -1.6f, -1.2f), v3(0, 1.6f, 1.2f));
    KxHitInfo r = freshHitInfo();
    float t = -1.0f;
    bool h;
    const KxHitInfo p = planeRecord(pl, through, 1, &h);
    EXPECT_EQ(testSlopeCellSegmentInfo(cell, &r, through, &t), h);
    EXPECT_TRUE(h);
    EXPECT_EQ(r.mSeparation, p.mSeparation);
    EXPECT_NEAR(t, 2.0f, 1e-5);
    // Beside the cell's first edge (along -axis1, which is x here): the edge
    // C0-C1 at x = -2.
    const linesegment beside(v3(-3, 0.8f, 0.6f), v3(-3, -0.8f, -0.6f));
    r = freshHitInfo();
    EXPECT_FALSE(testSlopeCellSegmentInfo(cell, &r, beside, &t));
    EXPECT_NEAR(r.mSeparation, 1.0f, 1e-5);
    EXPECT_NEAR(r.mPos.x, -2.0f, 1e-5);
    EXPECT_NEAR(t, 1.0f, 1e-5);
}

} // namespace
