// GJK and EPA against the double-precision reference (GeomReference.h) on
// seeded random convex hulls at the scales 0.01, 1, 100 and 10,000: turned
// boxes, ellipsoid clouds, flat and needle hulls, single points, boxes
// touching face to face, with and without the default margins. Overlap
// answers must agree outside the touching band; separations must match the
// reference distance; a penetration's normal and depth must be a push of
// the cores that separates them and is no longer than the least one.
#include "engine/collision/KxGeometryUtil.h"
#include "engine/collision/KxGjk.h"
#include "tests/engine/collision/ConvexCloud.h"
#include "tests/engine/collision/GeomReference.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

namespace {

using ref::D3;

constexpr double kScales[] = {0.01, 1.0, 100.0, 10000.0};

using ref::f3;

std::vector<vector3> boxCorners(ref::Rng& g, double s, D3 centre, bool flat) {
    const auto r = g.rotation();
    const double h[3] = {g.uni(0.1, 0.5) * s, flat ? 0.0 : g.uni(0.1, 0.5) * s, g.uni(0.1, 0.5) * s};
    std::vector<vector3> pts;
    for (int i = 0; i < 8; ++i)
        pts.push_back(f3(centre + r[0] * ((i & 1) ? h[0] : -h[0]) + r[1] * ((i & 2) ? h[1] : -h[1]) +
                         r[2] * ((i & 4) ? h[2] : -h[2])));
    return pts;
}

std::vector<vector3> ellipsoidPoints(ref::Rng& g, double s, D3 centre, int n) {
    const auto r = g.rotation();
    const double a[3] = {g.uni(0.15, 0.5) * s, g.uni(0.15, 0.5) * s, g.uni(0.15, 0.5) * s};
    std::vector<vector3> pts;
    for (int i = 0; i < n; ++i) {
        const D3 u = ref::d3(g.unitDir());
        pts.push_back(f3(centre + r[0] * (u.x * a[0]) + r[1] * (u.y * a[1]) + r[2] * (u.z * a[2])));
    }
    return pts;
}

ref::Convex hullOf(const std::vector<vector3>& pts) {
    std::vector<D3> d;
    for (const vector3& p : pts) d.push_back(ref::d3(p));
    return ref::hull(d);
}

// B moved along u so that its support gap to A along u is `gap`.
void placeAlong(std::vector<vector3>& b, const ref::Convex& a, D3 u, double gap) {
    const ref::Convex rb = hullOf(b);
    const double now = -(a.height(u) + rb.height(u * -1.0));
    const D3 by = u * (gap - now);
    for (vector3& p : b) p = f3(ref::d3(p) + by);
}

struct Case {
    std::vector<vector3> a, b;
    std::string kind;
};

Case makeCase(ref::Rng& g, double s, int n) {
    Case c;
    const int kind = n % 8;
    const D3 ca = ref::d3(g.point(0.5 * s)), cb = ref::d3(g.point(0.5 * s));
    switch (kind) {
    case 0:
    case 1:
    case 2:
        c.kind = "boxes";
        c.a = boxCorners(g, s, ca, false);
        c.b = boxCorners(g, s, cb, false);
        break;
    case 3:
    case 4:
        c.kind = "ellipsoids";
        c.a = ellipsoidPoints(g, s, ca, 12);
        c.b = ellipsoidPoints(g, s, cb, 12);
        break;
    case 5:
        c.kind = "box-flat";
        c.a = boxCorners(g, s, ca, false);
        c.b = boxCorners(g, s, cb, true);
        break;
    case 6: {
        // A needle (a long thin triangle) or a single point against a box.
        c.kind = n % 16 < 8 ? "box-needle" : "box-point";
        c.a = boxCorners(g, s, ca, false);
        if (n % 16 < 8) {
            const vector3 p = f3(cb), q = f3(cb + ref::d3(g.unitDir()) * (0.8 * s));
            const D3 mid = (ref::d3(p) + ref::d3(q)) * 0.5 + ref::d3(g.unitDir()) * (1e-4 * s);
            c.b = {p, q, f3(mid)};
        } else {
            c.b = {f3(cb), f3(cb)};
        }
        break;
    }
    default: {
        // Axis-aligned boxes face to face: touching, a hair apart, a hair in.
        c.kind = "faces";
        const double h = g.uni(0.2, 0.5) * s;
        const double off = std::array<double, 3>{0.0, 1e-6, -1e-6}[size_t(n / 8) % 3] * s;
        for (int i = 0; i < 8; ++i) {
            const D3 p = {(i & 1) ? h : -h, (i & 2) ? h : -h, (i & 4) ? h : -h};
            c.a.push_back(f3(p));
            c.b.push_back(f3(p + D3{2 * h + off, 0.3 * h, -0.2 * h}));
        }
        return c;
    }
    }
    // Along the line of the centres: in deep, near the touching distance at
    // every order of magnitude, or well apart.
    const ref::Convex ra = hullOf(c.a);
    const int mode = g.below(20);
    double gap;
    if (mode < 7) gap = -g.uni(0.0, 0.4) * s;
    else if (mode < 14) gap = (g.below(2) ? 1 : -1) * std::pow(10.0, g.uni(-5, -1)) * s;
    else gap = g.uni(0.0, 0.5) * s;
    const D3 line = cb - ca;
    const D3 u = ref::len(line) > 1e-3 * s ? ref::unit(line) : ref::d3(g.unitDir());
    placeAlong(c.b, ra, u, gap);
    return c;
}

std::string describe(const Case& c, double s, int n, const char* what) {
    std::ostringstream o;
    o << what << " (" << c.kind << " pair " << n << " at scale " << s << ")";
    return o.str();
}

bool finite(const KxHitInfo& h) {
    return std::isfinite(h.mPos.x) && std::isfinite(h.mPos.y) && std::isfinite(h.mPos.z) &&
           std::isfinite(h.mNormal.x) && std::isfinite(h.mNormal.y) && std::isfinite(h.mNormal.z) &&
           std::isfinite(h.mSeparation);
}

TEST(GjkAgreement, RandomHullsAtEveryScale) {
    bool ok = true;
    for (const double s : kScales) {
        ref::Rng g(4900 + uint32_t(std::log10(s) * 7 + 20));
        ref::Tally hit("isHit", s), info("isHitInfo answer", s), apart("isHitInfo separation", s),
            depth("isHitInfo depth (EPA)", s), push("isHitInfo push separates", s),
            closest("getClosestPoints separation", s);
        for (int n = 0; n < 480; ++n) {
            Case c = makeCase(g, s, n);
            TestConvexCloud A(c.a), B(c.b);
            const bool margins = n % 3 == 2;
            const float m = margins ? 2 * kDefaultCollisionMargin : 0.0f;
            if (!margins) {
                A.setMargin(0.0f);
                B.setMargin(0.0f);
            }
            const ref::Convex ra = hullOf(c.a), rb = hullOf(c.b);
            const ref::Gap gap = ref::gjk(ra, rb);
            const double size = std::max(ra.size(), rb.size()) + m;
            const ref::Push least = gap.overlap ? ref::minimumPush(ra, rb) : ref::Push{0.0, {0, 0, 0}};
            const double coreSigned = gap.overlap ? -least.depth : gap.dist;
            // The touching band: rounding, and the solver's own touching
            // distance, which shrinks with shapes below unit size.
            const double band = std::max(1e-5 * size, std::sqrt(double(FLT_EPSILON)) * std::min(1.0, size));
            const bool want = coreSigned < m;
            const bool inBand = std::fabs(coreSigned - m) <= band;

            KxCollisionGjk gjk;
            const bool h = gjk.isHit(&A, &B);
            KxHitInfo ia = freshHitInfo(), ib = freshHitInfo();
            const bool hi = gjk.isHitInfo(&A, &B, &ia, &ib);
            for (ref::Tally* t : {&hit, &info}) ++t->cases;
            if (inBand) {
                ++hit.banded, ++info.banded;
            } else {
                if (h != want) hit.fail(describe(c, s, n, want ? "missed" : "false hit"));
                if (hi != want) info.fail(describe(c, s, n, want ? "missed" : "false hit"));
            }
            if (!finite(ia) || !finite(ib)) info.error(NAN, 0, describe(c, s, n, "record"));
            if (inBand || hi != want) continue;
            if (!want) {
                // Apart: the distance of the cores.
                ++apart.cases;
                apart.error(std::fabs(ia.mSeparation - coreSigned) / size, 1e-4,
                            describe(c, s, n, "separation"));
                KxHitInfo ca = freshHitInfo(), cb = freshHitInfo();
                KxCollisionGjk again;
                again.getClosestPoints(&A, &B, kZeroVector, kZeroVector, &ca, &cb);
                ++closest.cases;
                closest.error(std::fabs(ca.mSeparation - coreSigned) / size, 1e-4,
                              describe(c, s, n, "closest points"));
                continue;
            }
            if (coreSigned > band) {
                // Cores apart, margins overlapping: the cores' distance.
                ++apart.cases;
                apart.error(std::fabs(ia.mSeparation - coreSigned) / size, 1e-3,
                            describe(c, s, n, "separation in the margins"));
                continue;
            }
            if (coreSigned > -band) continue;
            // Penetrating cores: the depth within 1e-3 of itself, and the
            // push of B along the normal by the depth separates the cores.
            ++depth.cases, ++push.cases;
            const double d = -ia.mSeparation;
            const double tolDepth = 1e-3 * least.depth + (margins ? 2e-3 * m : 1e-5 * size);
            depth.error(std::fabs(d - least.depth) / size, tolDepth / size, describe(c, s, n, "depth"));
            const D3 nrm = ref::unit(ref::d3(ia.mNormal));
            const double needed = ra.height(nrm) + rb.height(nrm * -1.0);
            push.error((needed - d) / size, tolDepth / size, describe(c, s, n, "push"));
        }
        for (const ref::Tally* t : {&hit, &info, &apart, &closest, &depth, &push}) {
            t->print();
            ok = ok && t->wrong == 0 && t->nans == 0 && t->off == 0;
        }
    }
    EXPECT_TRUE(ok) << "see the table above";
}

} // namespace
