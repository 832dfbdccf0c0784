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


using ref::f3;

// Every corner is the centre plus or minus a half-extent along each of three turned axes. With
// flat set, h[1] is 0, so corners that differ only in bit 1 of i coincide: eight points remain in
// the list, but only four are distinct and they span a rectangle. Callers get those duplicates as
// they are.
std::vector<vector3> boxCorners(ref::Rng& g, double s, D3 centre, bool flat) {
    const auto r = g.rotation();
    const double h[3] = {g.uni(0.1, 0.5) * s, flat ? 0.0 : g.uni(0.1, 0.5) * s, g.uni(0.1, 0.5) * s};
    std::vector<vector3> pts;
    // Bits 0, 1 and 2 of i choose the sign along r[0], r[1] and r[2]; i = 5 gives +h[0], -h[1],
    // +h[2].
    for (int i = 0; i < 8; ++i)
        pts.push_back(f3(centre + r[0] * ((i & 1) ? h[0] : -h[0]) + r[1] * ((i & 2) ? h[1] : -h[1]) +
                         r[2] * ((i & 4) ? h[2] : -h[2])));
    return pts;
}

// A random unit direction is stretched by the three semi-axes and then turned, so the n points lie
// on the ellipsoid's surface, up to rounding, and none is placed inside on purpose.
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

// The reference hull is built from the stored vector3 points, the same ones the solver is given.
// Rounding in f3 therefore changes both sides alike and cannot show up as a disagreement.
ref::Convex hullOf(const std::vector<vector3>& pts) {
    std::vector<D3> d;
    for (const vector3& p : pts) d.push_back(ref::d3(p));
    return ref::hull(d);
}

// B moved along u so that its support gap to A along u is `gap`.
void placeAlong(std::vector<vector3>& b, const ref::Convex& a, D3 u, double gap) {
    // The height of B has to be taken before any point moves, since the shift is worked out from
    // it. With A reaching 2 along u and B starting at 5, the heights are 2 and -5 and now is 3;
    // for a gap of 1, B moves by -2 along u. This needs a u of unit length.
    const ref::Convex rb = hullOf(b);
    const double now = -(a.height(u) + rb.height(u * -1.0));
    const D3 by = u * (gap - now);
    for (vector3& p : b) p = f3(ref::d3(p) + by);
}

// The solver and the reference both work from a and b; kind serves only the failure text.
struct Case {
    std::vector<vector3> a, b;
    std::string kind;
};

Case makeCase(ref::Rng& g, double s, int n) {
    Case c;
    // Of every eight pairs three are boxes, two ellipsoids, one box-flat, one box-needle or
    // box-point in turn, and one faces. Over 480 pairs that makes 180, 120, 60, 30, 30 and 60.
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
            // The third point lies at most 1e-4 s off the middle of a 0.8 s long edge. At scale
            // 100 the triangle is 80 long and no more than 0.01 wide.
            const D3 mid = (ref::d3(p) + ref::d3(q)) * 0.5 + ref::d3(g.unitDir()) * (1e-4 * s);
            c.b = {p, q, f3(mid)};
        } else {
            // The point is listed twice, so the pair also covers a cloud made of equal vertices.
            c.b = {f3(cb), f3(cb)};
        }
        break;
    }
    default: {
        // Axis-aligned boxes face to face: touching, a hair apart, a hair in.
        c.kind = "faces";
        const double h = g.uni(0.2, 0.5) * s;
        // The offset goes round with n / 8: pair 7 touches, pair 15 is 1e-6 s apart, pair 23 is
        // 1e-6 s in. B is also shifted by 0.3 h and -0.2 h sideways, so the faces overlap only in
        // part and the corners do not meet.
        const double off = std::array<double, 3>{0.0, 1e-6, -1e-6}[size_t(n / 8) % 3] * s;
        for (int i = 0; i < 8; ++i) {
            const D3 p = {(i & 1) ? h : -h, (i & 2) ? h : -h, (i & 4) ? h : -h};
            c.a.push_back(f3(p));
            c.b.push_back(f3(p + D3{2 * h + off, 0.3 * h, -0.2 * h}));
        }
        // Returning here skips placeAlong, which would move B and lose the exact face offset.
        return c;
    }
    }
    // Along the line of the centres: in deep, near the touching distance at
    // every order of magnitude, or well apart.
    const ref::Convex ra = hullOf(c.a);
    // Seven modes in twenty push B in by up to 0.4 s, seven take a gap of either sign, and six
    // leave up to 0.5 s between. The middle group draws the exponent evenly, so each decade from
    // 1e-5 s to 0.1 s is equally likely; at scale 100 that is 0.001 to 10.
    const int mode = g.below(20);
    double gap;
    if (mode < 7) gap = -g.uni(0.0, 0.4) * s;
    else if (mode < 14) gap = (g.below(2) ? 1 : -1) * std::pow(10.0, g.uni(-5, -1)) * s;
    else gap = g.uni(0.0, 0.5) * s;
    const D3 line = cb - ca;
    // Centres closer than 1e-3 s give no dependable direction, and none at all when they coincide,
    // so a random one is used.
    const D3 u = ref::len(line) > 1e-3 * s ? ref::unit(line) : ref::d3(g.unitDir());
    // The gap holds along u only. With a negative gap another direction may still separate the
    // shapes, which is why the test asks the reference for the answer and does not rely on the
    // gap.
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
    for (const double s : ref::kTableScales) {
        // The generator runs on from pair to pair, so rebuilding pair n means calling makeCase for
        // 0 to n with this seed. Scale 0.01 gives 4906 and scale 1 gives 4920; the 20 keeps the
        // sum positive before the cast to unsigned.
        ref::Rng g(4900 + uint32_t(std::log10(s) * 7 + 20));
        ref::Tally hit("isHit", s), info("isHitInfo answer", s), apart("isHitInfo separation", s),
            depth("isHitInfo depth (EPA)", s), push("isHitInfo push separates", s),
            closest("getClosestPoints separation", s);
        for (int n = 0; n < 480; ++n) {
            Case c = makeCase(g, s, n);
            TestConvexCloud A(c.a), B(c.b);
            // Every third pair keeps its margins. They do not grow with s, so they weigh far more
            // at the small scales.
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
            // One signed number for the cores: the distance when apart, minus the least depth when
            // overlapping. The margins come in only through m, so cores 0.5 m apart count as a hit
            // with margins.
            const double coreSigned = gap.overlap ? -least.depth : gap.dist;
            // The touching band: rounding, and the solver's own touching
            // distance, which shrinks with shapes below unit size.
            const double band = std::max(1e-5 * size, std::sqrt(double(FLT_EPSILON)) * std::min(1.0, size));
            const bool want = coreSigned < m;
            // The band lies around m, where the answer flips. At size 1 the square root term
            // rules, about 3.5e-4; at size 100 the rounding term does, 1e-3.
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
            // Both records are checked for every pair, banded ones and misses included, so this
            // stands before the continue.
            if (!finite(ia) || !finite(ib)) info.error(NAN, 0, describe(c, s, n, "record"));
            // A separation means something only after a clear and correct answer; a wrong one has
            // already been counted above.
            if (inBand || hi != want) continue;
            // isHitInfo must fill in the separation even when it answers false. It is measured
            // between the cores, without m, and divided by the size so that one limit serves all
            // scales.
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
            // Reached only with margins: without them m is 0, and a hit cannot have cores further
            // apart than the band.
            if (coreSigned > band) {
                // Cores apart, margins overlapping: the cores' distance.
                ++apart.cases;
                apart.error(std::fabs(ia.mSeparation - coreSigned) / size, 1e-3,
                            describe(c, s, n, "separation in the margins"));
                continue;
            }
            // Cores this close to touching are neither clearly apart nor clearly overlapping, so
            // neither distance nor depth is measured.
            if (coreSigned > -band) continue;
            // Penetrating cores: the depth within 1e-3 of itself, and the
            // push of B along the normal by the depth separates the cores.
            ++depth.cases, ++push.cases;
            const double d = -ia.mSeparation;
            const double tolDepth = 1e-3 * least.depth + (margins ? 2e-3 * m : 1e-5 * size);
            depth.error(std::fabs(d - least.depth) / size, tolDepth / size, describe(c, s, n, "depth"));
            const D3 nrm = ref::unit(ref::d3(ia.mNormal));
            // The push of B along the normal that just clears A. If A reaches 2 and B starts at
            // 1.5, the heights are 2 and -1.5 and 0.5 is needed. This takes the normal as running
            // from A to B.
            const double needed = ra.height(nrm) + rb.height(nrm * -1.0);
            // The sign is kept, so only a push that falls short counts here; one that is too long
            // shows in the depth tally.
            push.error((needed - d) / size, tolDepth / size, describe(c, s, n, "push"));
        }
        // report() stands left of the && so that every tally is still reported after one has
        // failed.
        for (const ref::Tally* t : {&hit, &info, &apart, &closest, &depth, &push}) ok = t->report() && ok;
    }
    EXPECT_TRUE(ok) << "see the table above";
}

// Reproductions, no margins: the answers against the reference's, the
// separation within 1e-4 of the size, the depth within 1e-3 of itself plus
// 1e-5 of the size, and the push along the normal separating the cores.
void expectAgrees(const std::vector<vector3>& a, const std::vector<vector3>& b) {
    // There is no touching band here, so the pairs passed in must be clearly apart or clearly
    // overlapping.
    TestConvexCloud A(a), B(b);
    A.setMargin(0.0f);
    B.setMargin(0.0f);
    const ref::Convex ra = hullOf(a), rb = hullOf(b);
    const ref::Gap gap = ref::gjk(ra, rb);
    const double size = std::max(ra.size(), rb.size());
    // One solver serves all the calls, so an answer that depended on an earlier call would show
    // here.
    KxCollisionGjk gjk;
    EXPECT_EQ(gjk.isHit(&A, &B), gap.overlap);
    KxHitInfo ia = freshHitInfo(), ib = freshHitInfo();
    EXPECT_EQ(gjk.isHitInfo(&A, &B, &ia, &ib), gap.overlap);
    if (!gap.overlap) {
        EXPECT_NEAR(ia.mSeparation, gap.dist, 1e-4 * size);
        KxHitInfo ca = freshHitInfo(), cb = freshHitInfo();
        gjk.getClosestPoints(&A, &B, kZeroVector, kZeroVector, &ca, &cb);
        EXPECT_NEAR(ca.mSeparation, gap.dist, 1e-4 * size);
        return;
    }
    const ref::Push least = ref::minimumPush(ra, rb);
    const double tol = 1e-3 * least.depth + 1e-5 * size;
    EXPECT_NEAR(-ia.mSeparation, least.depth, tol);
    const D3 n = ref::unit(ref::d3(ia.mNormal));
    // mSeparation is negative in penetration, so adding it takes the reported depth off the push
    // needed.
    EXPECT_LE(ra.height(n) + rb.height(n * -1.0) + ia.mSeparation, tol);
}

// The corners follow the order of boxCorners: neighbours in a pair differ along the first axis.
// Nine digits are enough to give back the same float, so keep them all.
TEST(GjkAgreement, TurnedBoxesApartAtScale100AnswerApart) {
    // 25.04 apart, read as overlapping by isHit.
    expectAgrees({{-22.5658722f, -68.3473282f, 19.3175983f}, {-47.7586174f, -82.4316635f, -1.98164511f},
                  {-42.4735909f, 11.0754318f, -9.65463543f}, {-67.6663361f, -3.00890255f, -30.9538784f},
                  {-1.6947639f, -71.3876953f, -3.35827446f}, {-26.8875084f, -85.4720306f, -24.6575184f},
                  {-21.6024818f, 8.03506279f, -32.3305092f}, {-46.7952271f, -6.04927206f, -53.6297493f}},
                 {{4.33465099f, 9.70182705f, 50.3081589f}, {-3.09893203f, 68.6842041f, -3.82705164f},
                  {51.1005096f, -16.2847462f, 15.5731421f}, {43.6669235f, 42.6976357f, -38.5620728f},
                  {-19.0249939f, -9.15793896f, 32.9673576f}, {-26.4585762f, 49.82444f, -21.1678543f},
                  {27.7408619f, -35.1445084f, -1.76766062f}, {20.3072796f, 23.8378696f, -55.902874f}});
    // 7.81 apart: isHit true, and isHitInfo's separation -7.81.
    expectAgrees({{-6.56887341f, -2.52803111f, -44.7355957f}, {22.4783726f, -28.6373482f, -51.7210922f},
                  {-8.52685738f, -12.1215858f, -17.0200062f}, {20.5203896f, -38.2309036f, -24.0055008f},
                  {-21.4280224f, -17.400959f, -50.9334869f}, {7.61922407f, -43.5102768f, -57.9189835f},
                  {-23.3860054f, -26.9945145f, -23.2178974f}, {5.66124058f, -53.1038322f, -30.203392f}},
                 {{39.2620049f, -1.70978117f, -62.4395294f}, {7.0664115f, 6.33105755f, -57.2527199f},
                  {40.0864716f, -29.7177792f, -13.9025478f}, {7.89087915f, -21.6769409f, -8.7157402f},
                  {59.1651039f, 56.5242157f, -29.1740036f}, {26.9695091f, 64.5650558f, -23.987196f},
                  {59.9895706f, 28.5162182f, 19.362978f}, {27.7939777f, 36.5570564f, 24.5497856f}});
}

// A depth that is too small fails both checks: with 0.0009 for 0.0225, no direction clears the
// cores with so short a push. One that is too large, 0.0299 for 0.0040, may well separate them,
// and then only the comparison with the least depth catches it.
TEST(GjkAgreement, ShallowBoxContactsTakeTheTrueFace) {
    // Scale 1: 0.0225 deep, read as 0.0009.
    expectAgrees({{0.0951749608f, 0.338872582f, 0.499272853f}, {0.525692642f, 0.0804159492f, 0.0729402006f},
                  {-0.316618919f, -0.234511197f, 0.431040466f}, {0.113898739f, -0.492967844f, 0.00470780442f},
                  {-0.227499589f, 0.630419254f, -0.00331419497f}, {0.203018069f, 0.371962607f, -0.42964685f},
                  {-0.639293492f, 0.0570354573f, -0.0715465918f}, {-0.208775818f, -0.201421186f, -0.497879237f}},
                 {{0.654370904f, -0.471709877f, -0.81157124f}, {0.450522512f, -0.588095725f, -0.728774428f},
                  {0.721724153f, -0.165612355f, -0.215470463f}, {0.517875731f, -0.281998187f, -0.132673621f},
                  {0.291838646f, 0.0147104627f, -1.0203855f}, {0.087990284f, -0.101675384f, -0.937588632f},
                  {0.359191865f, 0.320807964f, -0.424284697f}, {0.155343518f, 0.204422116f, -0.341487885f}});
    // Scale 1: 0.0040 deep, read as 0.0299 along a face at an angle.
    expectAgrees({{0.0429397672f, -0.711398661f, 0.242563784f}, {-0.00394140603f, -0.216441959f, -0.0121635655f},
                  {-0.437495798f, -0.701616108f, 0.349993616f}, {-0.484376967f, -0.206659421f, 0.0952662602f},
                  {0.183433145f, -0.38981095f, 0.841578722f}, {0.136551976f, 0.105145752f, 0.586851358f},
                  {-0.297002405f, -0.380028397f, 0.949008584f}, {-0.343883604f, 0.11492829f, 0.69428122f}},
                 {{0.0868314505f, 0.0988077223f, 0.627686679f}, {0.242820784f, 0.120204635f, 0.371871799f},
                  {-0.655111969f, 0.217768341f, 0.185218737f}, {-0.499122649f, 0.239165246f, -0.0705961287f},
                  {0.149818927f, 0.876431346f, 0.731136978f}, {0.305808276f, 0.897828281f, 0.475322127f},
                  {-0.592124522f, 0.995391965f, 0.28866902f}, {-0.436135173f, 1.01678896f, 0.0328541771f}});
    // Scale 100: 0.658 deep, read as 0.042.
    expectAgrees({{-62.626236f, 6.80188799f, -39.5616722f}, {-47.0219002f, -3.13616824f, -48.7029266f},
                  {-67.309761f, 23.5725098f, -65.7889938f}, {-51.7054253f, 13.6344528f, -74.9302521f},
                  {-10.3752794f, 63.8645248f, -12.404604f}, {5.22905588f, 53.9264679f, -21.5458603f},
                  {-15.0588045f, 80.6351471f, -38.6319275f}, {0.545530736f, 70.6970901f, -47.7731819f}},
                 {{-57.3329506f, 26.125906f, 63.1470985f}, {-53.7424469f, 24.8895149f, -29.0466022f},
                  {-24.3702259f, 39.1383629f, 64.25634f}, {-20.7797184f, 37.9019699f, -27.9373684f},
                  {-26.8063412f, -51.393074f, 65.3755569f}, {-23.2158337f, -52.6294632f, -26.8181458f},
                  {6.15638638f, -38.380619f, 66.4847946f}, {9.74689293f, -39.6170082f, -25.7089119f}});
}

} // namespace
