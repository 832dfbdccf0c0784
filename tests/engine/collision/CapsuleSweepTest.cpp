// Capsule sweeps: the edge list, a time-stepped oracle (a reported contact
// is never before the first contact, never late, never missed), and the
// double-precision reference's first contact at four scales.
#include "engine/collision/KxCapsuleSweep.h"
#include "engine/collision/KxContactTest.h"
#include "engine/collision/KxGeometryUtil.h"
#include "engine/collision/KxOverlapTest.h"
#include "engine/collision/KxSweep.h"
#include "engine/collision/KxTriangleTest.h"
#include "tests/engine/collision/GeomReference.h"
#include "tests/engine/collision/OracleSupport.h"
#include "tests/engine/collision/ShapeHelpers.h"
#include "tests/support/MathExpect.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>

namespace {

TEST(CapsuleSweep, EdgeList) {
    const aabb box = {v3(-1, -1, -1), v3(1, 1, 1)};
    const capsule c = cap(v3(-3, 0, 0), v3(-3, 2, 0), 0.5f);
    KxHitInfo a = poisoned(), b = poisoned();
    float d = -1;
    // Overlapping at the start: the record test, distance 0, any move.
    const capsule in = cap(v3(-1.2, 0, 0), v3(-1.2, 2, 0), 0.5f);
    EXPECT_TRUE(sweepCapsuleAABB(in, v3(-9, 0, 0), box, &d, &a, &b));
    EXPECT_EQ(d, 0.0f);
    KxHitInfo ra = freshHitInfo(), rb = freshHitInfo();
    testAABBCapsuleInfo(box, in, &rb, &ra);
    for (const auto& [got, want] : {std::pair{&a, &ra}, std::pair{&b, &rb}}) {
        expectVec(got->mPos, want->mPos.x, want->mPos.y, want->mPos.z, 0.0f);
        expectVec(got->mNormal, want->mNormal.x, want->mNormal.y, want->mNormal.z, 0.0f);
        EXPECT_EQ(got->mSeparation, want->mSeparation);
        EXPECT_EQ(got->mHit, want->mHit);
    }
    // A short move: false, nothing written.
    a = poisoned(), b = poisoned(), d = -1;
    EXPECT_FALSE(sweepCapsuleAABB(c, v3(0.01, 0, 0), box, &d, &a, &b));
    EXPECT_TRUE(untouched(a) && untouched(b));
    EXPECT_EQ(d, -1.0f);
    // Moving away.
    EXPECT_FALSE(sweepCapsuleAABB(c, v3(-4, 0, 0), box, &d, &a, &b));
    // Short of the box, and reaching it exactly at the end.
    EXPECT_FALSE(sweepCapsuleAABB(c, v3(1.2, 0, 0), box, &d, &a, &b));
    EXPECT_TRUE(sweepCapsuleAABB(c, v3(1.5, 0, 0), box, &d, &a, &b));
    EXPECT_NEAR(d, 1.5f, 1e-4);
    // Head on: the exact sphere sweep's distance and records.
    EXPECT_TRUE(sweepCapsuleAABB(c, v3(4, 0, 0), box, &d, &a, &b));
    EXPECT_NEAR(d, 1.5f, 1e-4);
    EXPECT_NEAR(a.mPos.x, -1.0f, 1e-4);
    expectVec(a.mNormal, 1, 0, 0, 1e-4f);
    EXPECT_TRUE(a.mHit && b.mHit);
    // Parallel to a face at a gap that stays open: no hit.
    const capsule above = cap(v3(-3, 2.5, 0), v3(-2, 2.5, 0), 0.5f);
    EXPECT_FALSE(sweepCapsuleAABB(above, v3(6, 0, 0), box, &d, &a, &b));
}

TEST(CapsuleSweep, BothMoving) {
    float f = -1;
    KxHitInfo s = freshHitInfo(), c = freshHitInfo();
    // Closing at 10 per step over a gap of 4: a fraction about 0.4.
    ASSERT_TRUE(sweepBothSphereCapsule(sphere{{0, 0, 0}, 1}, v3(5, 0, 0), cap(v3(6, -1, 0), v3(6, 1, 0), 1),
                                       v3(-5, 0, 0), &f, &s, &c));
    EXPECT_NEAR(f, 0.4f, 1e-3);
    EXPECT_EQ(s.mRayDist, f);
    EXPECT_EQ(c.mRayDist, f);
    EXPECT_EQ(s.mSeparation, 0.0f);
    EXPECT_GT(s.mNormal.x, 0.99f);
    EXPECT_LT(c.mNormal.x, -0.99f);
    // The same from the capsule's side.
    float g = -1;
    ASSERT_TRUE(sweepBothCapsuleSphere(cap(v3(6, -1, 0), v3(6, 1, 0), 1), v3(-5, 0, 0), sphere{{0, 0, 0}, 1},
                                       v3(5, 0, 0), &g, &c, &s));
    EXPECT_NEAR(g, f, 1e-3);
    // Equal moves: only a start overlap hits; else mHit cleared only.
    s = poisoned(), c = poisoned();
    EXPECT_FALSE(sweepBothSphereCapsule(sphere{{0, 0, 0}, 1}, v3(5, 0, 0), cap(v3(6, -1, 0), v3(6, 1, 0), 1),
                                        v3(5, 0, 0), &f, &s, &c));
    EXPECT_FALSE(s.mHit);
    EXPECT_EQ(s.mSeparation, poisoned().mSeparation);
}

template <class Overlap>
double firstContact(Overlap overlap, const capsule& c, const vector3& m, int steps) {
    for (int i = 0; i <= steps; ++i) {
        const double f = double(i) / steps;
        const vector3 o = v3(m.x * f, m.y * f, m.z * f);
        if (overlap(cap(v3(c.p0.x + o.x, c.p0.y + o.y, c.p0.z + o.z), v3(c.p1.x + o.x, c.p1.y + o.y, c.p1.z + o.z),
                        c.r)))
            return f;
    }
    return -1.0;
}

TEST(CapsuleSweep, MeasuredAgainstATimeSteppedOracle) {
    constexpr int kSteps = 500;
    const char* names[5] = {"sphere", "capsule", "aabb", "obb", "triangle"};
    for (const float S : {1.0f, 100.0f}) {
        oracle::Gen g(1500 + int(S));
        int exact[5] = {}, late[5] = {}, missed[5] = {}, misses[5] = {};
        double worstLate[5] = {};
        for (int n = 0; n < 600; ++n) {
            const int kind = n % 5;
            const capsule c = cap(g.point(4.0f * S), g.point(4.0f * S), g.uni(0.2f, 1.0f) * S);
            // Half the moves aim at the shape's neighbourhood.
            vector3 m = g.point(8.0f * S);
            if (n % 10 < 5) m = v3(-c.p0.x * g.uni(0.5f, 1.5f), -c.p0.y * g.uni(0.5f, 1.5f), -c.p0.z * g.uni(0.5f, 1.5f));
            const sphere sp = {{g.uni(-1, 1) * S, g.uni(-1, 1) * S, g.uni(-1, 1) * S}, g.uni(0.3f, 1.5f) * S};
            const capsule oc = cap(g.point(1.5f * S), g.point(1.5f * S), g.uni(0.2f, 1.0f) * S);
            const aabb box = g.box(2.0f * S);
            obb ob;
            ob.coord = kIdentityMatrix;
            ob.coord.m[0][0] = 0.6f, ob.coord.m[0][1] = 0.8f, ob.coord.m[1][0] = -0.8f, ob.coord.m[1][1] = 0.6f;
            ob.extent = v3(g.uni(0.5f, 1.5f) * S, g.uni(0.5f, 1.5f) * S, g.uni(0.5f, 1.5f) * S);
            const triangle tri = {g.point(2.0f * S), g.point(2.0f * S), g.point(2.0f * S)};
            std::function<bool(const capsule&)> overlap;
            std::function<bool(float*)> sweep;
            switch (kind) {
            case 0:
                overlap = [&](const capsule& q) { return testCapsuleSphere(q, sp); };
                sweep = [&](float* d) { return sweepCapsuleSphere(c, m, sp, d, nullptr, nullptr); };
                break;
            case 1:
                overlap = [&](const capsule& q) { return testCapsuleCapsule(q, oc); };
                sweep = [&](float* d) { return sweepCapsuleCapsule(c, m, oc, d, nullptr, nullptr); };
                break;
            case 2:
                overlap = [&](const capsule& q) { return testCapsuleAABB(q, box); };
                sweep = [&](float* d) { return sweepCapsuleAABB(c, m, box, d, nullptr, nullptr); };
                break;
            case 3:
                overlap = [&](const capsule& q) { return testCapsuleOBB(q, ob); };
                sweep = [&](float* d) { return sweepCapsuleOBB(c, m, ob, d, nullptr, nullptr); };
                break;
            default:
                overlap = [&](const capsule& q) {
                    return oracle::segmentTriangle(oracle::d3(q.p0), oracle::d3(q.p1), oracle::d3(tri.p0),
                                                   oracle::d3(tri.p1), oracle::d3(tri.p2)) <= double(q.r) * q.r;
                };
                sweep = [&](float* d) { return sweepCapsuleTriangle(c, m, tri, d, nullptr, nullptr); };
                break;
            }
            if (overlap(c)) continue;
            const double len = std::sqrt(double(m.x) * m.x + double(m.y) * m.y + double(m.z) * m.z);
            if (len * len < 0.001) continue;
            const double want = firstContact(overlap, c, m, kSteps);
            float d = -1.0f;
            const bool hit = sweep(&d);
            const double tol = 1e-3 * S / len + 1.0 / kSteps;
            SCOPED_TRACE(testing::Message() << "scale " << S << " " << names[kind] << " pair " << n << " want "
                                            << want << " got " << hit << " at " << d / len);
            if (want < 0) {
                // One sphere of the capsule meets the shape only where the
                // capsule does.
                EXPECT_TRUE(!hit || d / len > 1.0 - tol);
                ++misses[kind];
                continue;
            }
            if (!hit) {
                ++missed[kind];
                continue;
            }
            // Never before the capsule's own first contact.
            EXPECT_GE(d / len, want - tol);
            if (d / len > want + tol) {
                ++late[kind];
                worstLate[kind] = std::fmax(worstLate[kind], d / len - want);
            } else {
                ++exact[kind];
            }
        }
        for (int k = 0; k < 5; ++k) {
            std::printf("capsule sweep vs %-8s scale %5g: %3d at the contact, %3d late (worst %.3f of the move), %3d "
                        "contacts missed, %3d misses\n",
                        names[k], double(S), exact[k], late[k], worstLate[k], missed[k], misses[k]);
            EXPECT_GT(exact[k], 0) << names[k];
            EXPECT_EQ(late[k], 0) << names[k];
            EXPECT_EQ(missed[k], 0) << names[k];
        }
    }
}

// ---------------------------------------------------------------------------
// Against the double-precision reference's first contact (the least of the
// convex distance along the move, then the root before it) at four scales:
// turned shapes, points for capsules, wires, slivers, grazing moves. A
// reported contact leaves the shapes touching within 2e-4 of the capsule's
// size plus 1e-5 of the scale (the advancement stops within 1e-4 of the
// size; the rest is the rounding of coordinates), and lies no later than
// the reference's contact; a contact the reference finds is never missed.
// In band, scored apart: moves shorter than the shortest move (squared
// 0.001), paths whose least distance is within the tolerance of touching,
// and at scale 0.01 the triangle records' 0.01 coincidence band.

struct SweepCase {
    std::function<bool(const capsule&, const vector3&, float*)> sweep;
    ref::Convex other;
};

ref::Convex refCapsule(const capsule& c) { return ref::capsule(oracle::d3(c.p0), oracle::d3(c.p1), c.r); }

capsule randomCapsule(ref::Rng& g, double s, int n) {
    const oracle::D3 c = oracle::d3(g.point(1.5 * s)), u = oracle::d3(g.unitDir());
    double half = g.uni(0.0, 0.6) * s, r = g.uni(0.05, 0.5) * s;
    if (n % 7 == 3) half = 0.0;         // a ball
    if (n % 7 == 5) r = 1e-3 * s;       // a wire
    return cap(ref::f3(c - u * half), ref::f3(c + u * half), float(r));
}

struct SweepScore {
    ref::Tally& row;
    double s;
    // f(t): the reference's signed distance of the capsule advanced by t of
    // the move (A at a + t ma, B at b + t mb).
    void operator()(bool hit, double t, double len, double tol, const std::function<double(double)>& f,
                    const ref::Contact& want, bool shortMove, bool banded, const std::string& what) {
        ++row.cases;
        if (want.hit && want.t == 0.0) {
            if (!hit) row.fail(what + ": start overlap missed");
            return;
        }
        if (hit != want.hit) {
            if (shortMove || banded || std::fabs(want.closest) <= tol) ++row.banded;
            else row.fail(what + (hit ? ": false hit" : ": contact missed") + ", least distance " +
                          std::to_string(want.closest));
            return;
        }
        if (!hit) return;
        const double at = f(t);
        if (banded && std::fabs(at) > tol) {
            ++row.banded;
            return;
        }
        row.error(std::fabs(at) / s, tol / s, what + ": separation at the contact " + std::to_string(at));
        if (t > want.t + 1e-3 + tol / len) row.fail(what + ": late by " + std::to_string(t - want.t) + " of the move");
    }
};

TEST(CapsuleSweep, AgainstTheReferenceAtEveryScale) {
    bool ok = true;
    const char* names[6] = {"sweepCapsuleSphere", "sweepCapsuleCapsule", "sweepCapsuleAABB", "sweepCapsuleOBB",
                            "sweepCapsuleTriangle", "sweepBothCapsuleCapsule"};
    for (const double s : ref::kTableScales) {
        ref::Rng g(1590 + uint32_t(std::log10(s) * 5 + 10));
        std::vector<ref::Tally> rows = ref::rowsOf(names, s);
        for (int n = 0; n < 120 * 6; ++n) {
            const int kind = n % 6;
            const capsule c = randomCapsule(g, s, n / 6);
            const ref::Convex rc = refCapsule(c);
            const double tol = 2e-4 * (c.r + ref::len(oracle::d3(c.p1) - oracle::d3(c.p0))) + 1e-5 * s;
            // The other shape about the origin, and a move from the capsule
            // toward it (half of them), or anywhere near.
            const sphere sp = {{float(g.uni(-0.5, 0.5) * s), float(g.uni(-0.5, 0.5) * s), float(g.uni(-0.5, 0.5) * s)},
                               float(g.uni(0.05, 0.8) * s)};
            const capsule oc = randomCapsule(g, 0.4 * s, n / 6 + 1);
            aabb box = g.box(s);
            if (n % 5 == 2) box.maxpos.z = box.minpos.z;   // flat
            const obb ob = g.orientedBox(s);
            oracle::D3 t0 = oracle::d3(g.point(0.8 * s)), t1 = oracle::d3(g.point(0.8 * s)), t2 = oracle::d3(g.point(0.8 * s));
            if (n % 4 == 1) t2 = (t0 + t1) * 0.5 + oracle::d3(g.unitDir()) * (1e-3 * s);   // a sliver
            const triangle tri = {ref::f3(t0), ref::f3(t1), ref::f3(t2)};
            const oracle::D3 from = (oracle::d3(c.p0) + oracle::d3(c.p1)) * 0.5;
            oracle::D3 aim = oracle::d3(g.point(0.6 * s)) - from;
            if (n % 3 == 0) aim = oracle::d3(g.point(3.0 * s));
            const vector3 m = ref::f3(aim * g.uni(0.3, 2.0));
            const double len = ref::len(oracle::d3(m));
            const bool shortMove = len * len < 0.001;
            ref::Convex other;
            bool hit = false;
            float d = -1.0f;
            KxHitInfo ci = freshHitInfo(), oi = freshHitInfo();
            switch (kind) {
            case 0:
                other = ref::ball({sp.pos.x, sp.pos.y, sp.pos.z}, sp.r);
                hit = sweepCapsuleSphere(c, m, sp, &d, &ci, &oi);
                break;
            case 1:
            case 5:
                other = refCapsule(oc);
                break;
            case 2:
                other = ref::box(box);
                hit = sweepCapsuleAABB(c, m, box, &d, &ci, &oi);
                break;
            case 3:
                other = ref::box(ob);
                hit = sweepCapsuleOBB(c, m, ob, &d, &ci, &oi);
                break;
            default:
                other = ref::triangle(oracle::d3(tri.p0), oracle::d3(tri.p1), oracle::d3(tri.p2));
                hit = sweepCapsuleTriangle(c, m, tri, &d, &ci, &oi);
                break;
            }
            const std::string what = std::string(names[kind]) + " case " + std::to_string(n);
            if (kind == 1) hit = sweepCapsuleCapsule(c, m, oc, &d, &ci, &oi);
            if (kind == 5) {
                // Both moving: A by m, B by a move of its own; the fraction.
                const vector3 mb = ref::f3(oracle::d3(g.point(0.5 * s)));
                float f = -1.0f;
                hit = sweepBothCapsuleCapsule(c, oc, m, mb, &f, &ci, &oi);
                const oracle::D3 rel = oracle::d3(m) - oracle::d3(mb);
                const ref::Contact want = ref::firstContact(rc, rel, other);
                auto at = [&](double t) {
                    return ref::signedDistance(ref::translated(rc, oracle::d3(m) * t),
                                               ref::translated(other, oracle::d3(mb) * t));
                };
                const bool ball = isDegenerateSegment(c.p0, c.p1) || isDegenerateSegment(oc.p0, oc.p1);
                const bool banded = ball && want.closest + c.r + oc.r < std::sqrt(0.001);
                SweepScore{rows[size_t(kind)], s}(hit, f, std::max(ref::len(rel), 1e-30), tol, at, want, false, banded,
                                                  what);
                continue;
            }
            const ref::Contact want = ref::firstContact(rc, oracle::d3(m), other);
            auto at = [&](double t) { return ref::signedDistance(ref::translated(rc, oracle::d3(m) * t), other); };
            if (hit && !(std::isfinite(ci.mPos.x) && std::isfinite(ci.mNormal.y) && ci.mHit))
                rows[size_t(kind)].fail(what + ": record");
            // The records' own bands: a sphere's centre within sqrt(0.001) of
            // the other's centre or the capsule's axis (degenerate capsules
            // are spheres), a segment within 0.01 of a triangle.
            const bool ball = kind == 0 || isDegenerateSegment(c.p0, c.p1) || isDegenerateSegment(oc.p0, oc.p1);
            const double cores = want.closest + c.r + other.radius;
            const bool banded = (ball && kind <= 1 && cores < std::sqrt(0.001)) || (kind == 4 && want.closest <= 0.011);
            SweepScore{rows[size_t(kind)], s}(hit, hit ? d / len : 0.0, len, tol, at, want, shortMove, banded, what);
        }
        for (const ref::Tally& t : rows) ok = t.report() && ok;
    }
    EXPECT_TRUE(ok) << "see the table above";
}

} // namespace
