// Distances of points, lines, rays and segments to each other, to boxes and
// to triangles. Golden values come from distance_golden.py beside this file
// (exact rational arithmetic); seeded cases from the double-precision
// references of OracleSupport.h.
#include "engine/collision/KxAABBRegion.h"
#include "engine/collision/KxDistance.h"
#include "engine/collision/KxTriangleTest.h"
#include "tests/engine/collision/GeomReference.h"
#include "tests/engine/collision/OracleSupport.h"
#include "tests/support/MathExpect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

#include "tests/engine/collision/distance_golden.inc"

using oracle::d3;

TEST(GeometryDistanceGolden, PointTriangleInEveryRegion) {
    for (const auto& g : kPointTriangleGolden)
        EXPECT_NEAR(distSqPointTriangle(g.p, g.t), g.distSq, 1e-5f * (1 + g.distSq))
            << g.p.x << "," << g.p.y << "," << g.p.z;
}

TEST(GeometryDistanceGolden, SegmentPairs) {
    for (const auto& g : kSegmentPairGolden) {
        SCOPED_TRACE(g.what);
        float sa = -1, sb = -1;
        EXPECT_NEAR(distSqSegmentSegment(g.a, g.b, &sa, &sb), g.distSq, 1e-5f * (1 + g.distSq));
        EXPECT_NEAR(sa, g.alongA, 1e-5f);
        EXPECT_NEAR(sb, g.alongB, 1e-5f);
    }
}

TEST(GeometryDistanceGolden, LineShapesAgainstABox) {
    for (const auto& g : kBoxGolden) {
        SCOPED_TRACE(g.what);
        float param = -99;
        float d = 0;
        if (g.kind == LINE) d = distSqLineAABB(line{g.a, g.b}, &param, kGoldenBox);
        else if (g.kind == RAY) d = distSqAABBRay(kGoldenBox, ray{g.a, g.b}, &param);
        else d = distSqAABBSegment(kGoldenBox, linesegment(g.a, g.b), &param);
        EXPECT_NEAR(d, g.distSq, 1e-5f * (1 + g.distSq));
        EXPECT_NEAR(param, g.param, 1e-5f * (1 + std::fabs(g.param)));
    }
}

TEST(GeometryDistance, PointLineAndRay) {
    const line l = {v3(1, 1, 0), v3(1, 0, 0)};
    float t = -1;
    EXPECT_FLOAT_EQ(distSqPointLine(v3(-3, 4, 0), l, &t), 9.0f);
    EXPECT_FLOAT_EQ(t, -4.0f);   // unclamped
    const ray r = {v3(1, 1, 0), v3(1, 0, 0)};
    EXPECT_FLOAT_EQ(distSqPointRay(v3(-3, 4, 0), r, &t), 25.0f);   // behind: to the origin
    EXPECT_EQ(t, 0.0f);
    EXPECT_FLOAT_EQ(distSqPointRay(v3(5, -1, 0), r, &t), 4.0f);
    EXPECT_FLOAT_EQ(t, 4.0f);
}

TEST(GeometryDistance, LinePairs) {
    float ta = -1, tb = -1;
    // Parallel lines: tA 0 and the squared gap.
    EXPECT_FLOAT_EQ(distSqLineLine({v3(0, 0, 0), v3(1, 0, 0)}, {v3(5, 2, 1), v3(-1, 0, 0)}, &ta, &tb), 5.0f);
    EXPECT_EQ(ta, 0.0f);
    EXPECT_FLOAT_EQ(tb, 5.0f);
    // Crossing lines meet.
    EXPECT_NEAR(distSqLineLine({v3(0, 0, 0), v3(1, 0, 0)}, {v3(3, -2, 0), v3(0, 1, 0)}, &ta, &tb), 0.0f, 1e-10f);
    EXPECT_FLOAT_EQ(ta, 3.0f);
    EXPECT_FLOAT_EQ(tb, 2.0f);
    // Skew lines, one unit apart along z.
    EXPECT_FLOAT_EQ(distSqLineLine({v3(0, 0, 0), v3(1, 0, 0)}, {v3(2, 5, 1), v3(0, 1, 0)}, &ta, &tb), 1.0f);
    EXPECT_FLOAT_EQ(ta, 2.0f);
    EXPECT_FLOAT_EQ(tb, -5.0f);
    // A line and a ray pointing away: the ray's origin decides.
    float tl = -1, tr = -1;
    EXPECT_FLOAT_EQ(distSqLineRay({v3(0, 0, 0), v3(1, 0, 0)}, {v3(2, 3, 0), v3(0, 1, 0)}, &tl, &tr), 9.0f);
    EXPECT_FLOAT_EQ(tl, 2.0f);
    EXPECT_EQ(tr, 0.0f);
    EXPECT_NEAR(distSqLineRay({v3(0, 0, 0), v3(1, 0, 0)}, {v3(2, -3, 1), v3(0, 1, 0)}, &tl, &tr), 1.0f, 1e-6f);
    EXPECT_FLOAT_EQ(tr, 3.0f);
    // Two rays: crossing ahead of both, and one behind the other.
    EXPECT_NEAR(distSqRayRay({v3(0, 0, 0), v3(1, 0, 0)}, {v3(3, -2, 0), v3(0, 1, 0)}, &ta), 0.0f, 1e-10f);
    EXPECT_FLOAT_EQ(ta, 3.0f);
    EXPECT_FLOAT_EQ(distSqRayRay({v3(0, 0, 0), v3(1, 0, 0)}, {v3(-3, 2, 0), v3(0, 1, 0)}, &ta), 13.0f);
    EXPECT_EQ(ta, 0.0f);
}

TEST(GeometryDistance, SegmentAgainstLineAndRay) {
    const linesegment s(v3(0, 0, 0), v3(4, 0, 0));
    float along = -1, t = -1;
    EXPECT_NEAR(distSqSegmentLine(s, {v3(1, -3, 2), v3(0, 1, 0)}, &along, &t), 4.0f, 1e-6f);
    EXPECT_FLOAT_EQ(along, 1.0f);
    EXPECT_FLOAT_EQ(t, 3.0f);
    EXPECT_FLOAT_EQ(distSqSegmentLine(s, {v3(6, -3, 0), v3(0, 1, 0)}, &along, &t), 4.0f);   // past p1
    EXPECT_FLOAT_EQ(along, 4.0f);
    EXPECT_FLOAT_EQ(distSqRaySegment({v3(2, 5, 0), v3(0, 1, 0)}, s, &t, &along), 25.0f);   // pointing away
    EXPECT_EQ(t, 0.0f);
    EXPECT_FLOAT_EQ(along, 2.0f);
    // Parallel: the end further along dir.
    EXPECT_FLOAT_EQ(distSqRaySegment({v3(-2, 1, 0), v3(1, 0, 0)}, s, &t, &along), 1.0f);
    EXPECT_FLOAT_EQ(t, 6.0f);
    EXPECT_FLOAT_EQ(along, 4.0f);
}

TEST(GeometryDistance, Boxes) {
    const aabb box = {v3(-1, -1, -1), v3(1, 2, 3)};
    vector3 q;
    EXPECT_EQ(closestPointAABBPoint(box, v3(0.5f, 1, -0.5f), &q), 0.0f);   // inside: itself
    expectVec(q, 0.5f, 1, -0.5f);
    EXPECT_FLOAT_EQ(closestPointAABBPoint(box, v3(0.5f, 5, 0), &q), 9.0f);   // one face
    expectVec(q, 0.5f, 2, 0);
    EXPECT_FLOAT_EQ(distSqAABBPoint(box, v3(-3, -3, 5)), 12.0f);
    // An oriented box turned a quarter about z, centred at (10, 0, 0).
    obb o;
    o.coord = fromRows({0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1});
    o.extent = v3(2, 1, 1);
    EXPECT_FLOAT_EQ(closestPointOBBPoint(o, v3(10, 5, 0), &q), 9.0f);
    expectVec(q, 10, 2, 0);
    // A singular frame moves the point with the identity.
    o.coord = fromRows({0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    EXPECT_FLOAT_EQ(closestPointOBBPoint(o, v3(5, 0, 0), &q), 9.0f);
}

// ---------------------------------------------------------------------------
// Seeded cases against the references, at unit and 100-unit scale.

struct Scale {
    float s;
    uint32_t seed;
};
constexpr Scale kDistanceScales[] = {{1.0f, 11}, {100.0f, 12}};

double tolerance(double ref, float scale) { return 2e-4 * ref + 2e-6 * double(scale) * scale; }

TEST(GeometryDistanceOracle, SegmentPairs) {
    for (const Scale& sc : kDistanceScales) {
        oracle::Gen g(sc.seed);
        int compared = 0;
        for (int i = 0; i < 2000; ++i) {
            const linesegment a(g.point(sc.s), g.point(sc.s)), b(g.point(sc.s), g.point(sc.s));
            const oracle::D3 da = d3(a.p1) - d3(a.p0), db = d3(b.p1) - d3(b.p0);
            const double c = oracle::dot(da, db) / std::sqrt(oracle::dot(da, da) * oracle::dot(db, db));
            if (1 - c * c < 0.002) continue;   // near-parallel pairs take the parallel rule
            float sa, sb;
            const float ours = distSqSegmentSegment(a, b, &sa, &sb);
            const double ref = oracle::segmentSegment(d3(a.p0), d3(a.p1), d3(b.p0), d3(b.p1));
            ASSERT_NEAR(ours, ref, tolerance(ref, sc.s)) << i;
            // The reported points are that far apart.
            const oracle::D3 pa = d3(a.p0) + da * (sa / std::sqrt(oracle::dot(da, da)));
            const oracle::D3 pb = d3(b.p0) + db * (sb / std::sqrt(oracle::dot(db, db)));
            ASSERT_NEAR(oracle::dot(pa - pb, pa - pb), ref, tolerance(ref, sc.s) * 10) << i;
            ++compared;
        }
        EXPECT_GT(compared, 1500);
    }
}

TEST(GeometryDistanceOracle, PointSegmentAndTriangle) {
    for (const Scale& sc : kDistanceScales) {
        oracle::Gen g(sc.seed + 100);
        for (int i = 0; i < 2000; ++i) {
            const triangle t = {g.point(sc.s), g.point(sc.s), g.point(sc.s)};
            const vector3 p = g.point(sc.s * 1.5f);
            const double ref = oracle::pointTriangle(d3(p), d3(t.p0), d3(t.p1), d3(t.p2));
            ASSERT_NEAR(distSqPointTriangle(p, t), ref, tolerance(ref, sc.s)) << i;
            float along;
            const double refSeg = oracle::pointSegment(d3(p), d3(t.p0), d3(t.p1));
            ASSERT_NEAR(distSqPointSegment(p, linesegment(t.p0, t.p1), &along), refSeg, tolerance(refSeg, sc.s));
        }
    }
}

TEST(GeometryDistanceOracle, SegmentTriangle) {
    for (const Scale& sc : kDistanceScales) {
        oracle::Gen g(sc.seed + 200);
        for (int i = 0; i < 2000; ++i) {
            const triangle t = {g.point(sc.s), g.point(sc.s), g.point(sc.s)};
            const linesegment s(g.point(sc.s * 1.5f), g.point(sc.s * 1.5f));
            const float ours = distSqTriangleSegment(t, s, nullptr);
            const double ref = oracle::segmentTriangle(d3(s.p0), d3(s.p1), d3(t.p0), d3(t.p1), d3(t.p2));
            if (ours == 0.0f) {
                // The in-triangle test admits 0.01 of slack on the scaled edge cross product.
                const double e = std::min({oracle::pointSegment(d3(t.p0), d3(t.p1), d3(t.p1)),
                                           oracle::dot(d3(t.p1) - d3(t.p0), d3(t.p1) - d3(t.p0)),
                                           oracle::dot(d3(t.p2) - d3(t.p1), d3(t.p2) - d3(t.p1)),
                                           oracle::dot(d3(t.p0) - d3(t.p2), d3(t.p0) - d3(t.p2))});
                (void)e;
                ASSERT_LE(ref, 1e-4 * sc.s * sc.s + 1e-3) << i;
            } else {
                ASSERT_NEAR(ours, ref, tolerance(ref, sc.s)) << i;
            }
        }
    }
}

TEST(GeometryDistanceOracle, LineShapesAgainstBoxes) {
    for (const Scale& sc : kDistanceScales) {
        oracle::Gen g(sc.seed + 300);
        for (int i = 0; i < 2000; ++i) {
            const aabb box = g.box(sc.s);
            const vector3 p = g.point(sc.s * 2), q = g.point(sc.s * 2), d = g.unitDir();
            float t;
            const double range = 10.0 * sc.s;
            const double refLine = oracle::paramBox(d3(p), d3(d), -range, range, box);
            ASSERT_NEAR(distSqLineAABB({p, d}, &t, box), refLine, tolerance(refLine, sc.s)) << "line " << i;
            const double refRay = oracle::paramBox(d3(p), d3(d), 0, range, box);
            ASSERT_NEAR(distSqAABBRay(box, {p, d}, &t), refRay, tolerance(refRay, sc.s)) << "ray " << i;
            const double refSeg = oracle::paramBox(d3(p), d3(q) - d3(p), 0, 1, box);
            ASSERT_NEAR(distSqAABBSegment(box, linesegment(p, q), &t), refSeg, tolerance(refSeg, sc.s))
                << "segment " << i;
        }
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Nearly collinear triangles: the face branch divides by |e0 x e1|^2, which
// rounds to zero on edges that the Gram test a c - b b still calls apart.

TEST(GeometryDistance, NearlyCollinearTriangleMeasuresByItsEdges) {
    // Gave NaN: the point lies 41.19 from the triangle, and a sphere about
    // it 8.6 deeper than that was missed.
    const triangle t = {v3(-0.73574543f, 5.09511852f, -8.63221931f), v3(7.73510075f, -2.15630054f, -4.85256004f),
                        v3(4.78856707f, 0.366062611f, -6.16729212f)};
    const vector3 q = v3(-12.3019962f, 8.98674297f, 30.7540455f);
    const double truth = std::sqrt(ref::pointTriangleSq(d3(q), d3(t.p0), d3(t.p1), d3(t.p2)));
    EXPECT_NEAR(truth, 41.1885068, 1e-6);
    EXPECT_NEAR(std::sqrt(distSqPointTriangle(q, t)), truth, 1e-5 * truth);
    sphere s;
    s.pos = {q.x, q.y, q.z};
    s.r = float(truth + 8.6);
    EXPECT_TRUE(testTriangleSphere(t, s));
    s.r = float(truth - 8.6);
    EXPECT_FALSE(testTriangleSphere(t, s));
    float along = -1.0f;
    EXPECT_NEAR(std::sqrt(distSqTriangleSegment(t, linesegment(q, q), &along)), truth, 1e-5 * truth);
    EXPECT_EQ(along, 0.0f);
}

TEST(GeometryDistanceOracle, SliversNearTheNeedleThresholdAtEveryScale) {
    // Third corners off the first edge's line by 1e-2 to 1e-7 of its length,
    // across the needle test's threshold (sqrt(FLT_EPSILON), 3.5e-4), and
    // points near and far. Distances within 1e-5 of the size plus the
    // distance; a triangle the needle rule measures by its edges may answer
    // their distance instead (the band is the sliver's width). The sphere
    // answer is exact outside testTriangleSphere's own band (d^2 - r^2
    // within 0.001), scored apart.
    ref::Rng g(4913);
    for (const double s : ref::kTableScales) {
        ref::Tally dist("slivers: distSqPointTriangle", s), seg("slivers: zero-length segment", s),
            sph("slivers: testTriangleSphere", s);
        for (int i = 0; i < 1500; ++i) {
            const oracle::D3 p0 = d3(g.point(s)), u = d3(g.unitDir()), w = ref::unit(oracle::cross(u, d3(g.unitDir())));
            const double l1 = g.uni(0.2, 1.0) * s, along2 = g.uni(-0.2, 1.2) * l1;
            const double off = l1 * std::pow(10.0, -g.uni(2.0, 7.0));
            const triangle t = {ref::f3(p0), ref::f3(p0 + u * l1), ref::f3(p0 + u * along2 + w * off)};
            const oracle::D3 c = (d3(t.p0) + d3(t.p1) + d3(t.p2)) * (1.0 / 3);
            const vector3 q = ref::f3(c + d3(g.unitDir()) * (s * std::pow(10.0, g.uni(-4.0, 1.5))));
            const oracle::D3 a = d3(t.p0), b = d3(t.p1), e = d3(t.p2), x = d3(q);
            const double truth = std::sqrt(ref::pointTriangleSq(x, a, b, e));
            const double edges = std::sqrt(std::min({ref::pointSegmentSq(x, a, b), ref::pointSegmentSq(x, b, e),
                                                     ref::pointSegmentSq(x, e, a)}));
            const bool needle = oracle::dot(oracle::cross(b - a, e - a), oracle::cross(b - a, e - a)) <=
                                2 * FLT_EPSILON * oracle::dot(b - a, b - a) * oracle::dot(e - a, e - a);
            const double tol = 1e-5 * (1.0 + truth / s);
            auto score = [&](ref::Tally& row, float got) {
                ++row.cases;
                const double d = std::sqrt(double(got));
                if (needle && std::fabs(d - truth) / s > tol && std::fabs(d - edges) / s <= tol) ++row.banded;
                else row.error(std::fabs(d - truth) / s, tol, "case " + std::to_string(i));
            };
            score(dist, distSqPointTriangle(q, t));
            float along = 0.0f;
            score(seg, distSqTriangleSegment(t, linesegment(q, q), &along));
            sphere sp;
            sp.pos = {q.x, q.y, q.z};
            sp.r = float(truth * g.uni(0.5, 1.5));
            const double r = sp.r, margin = truth * truth - r * r;
            ++sph.cases;
            const bool hit = testTriangleSphere(t, sp);
            if (hit == (margin < 0.0)) continue;
            if (std::fabs(margin) <= 0.001 || (needle && hit == (edges * edges - r * r < 0.0))) ++sph.banded;
            else sph.fail("case " + std::to_string(i));
        }
        for (const ref::Tally* row : {&dist, &seg, &sph}) {
            row->print();
            EXPECT_EQ(row->wrong + row->nans + row->off, 0) << row->name << " at scale " << s << ": " << row->firstWrong;
        }
    }
}
