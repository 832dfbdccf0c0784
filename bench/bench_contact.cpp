// The box-box overlap in boolean mode over 10,000 seeded box pairs per
// scale (half apart, half overlapping, unit and 100-unit scale) beside a
// plain scalar fifteen-axis separating-axis test written here, which must
// agree on every pair before anything is timed. Then the price of the hit
// record: the box contact against the boolean mode, and the capsule pair,
// sphere-box and triangle-capsule contact tests against their bool tests
// on the same pairs. Prints ns per call and the ratios.
#include "bench/BenchSupport.h"
#include "engine/collision/KxContactTest.h"
#include "engine/collision/KxGeometryUtil.h"
#include "engine/collision/KxOverlapTest.h"
#include "engine/collision/KxTriangleContact.h"
#include "engine/collision/KxTriangleTest.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

namespace {

// Length of each vector in Inputs. Keep it even: makeInputs() fills two quotas of kPairs / 2, and
// an odd value would leave one place that neither quota may take, so its loop would not end.
constexpr int kPairs = 10000;

// The textbook test: relative rotation by dot products, fifteen axes in
// turn, each rejecting at once.
__attribute__((noinline)) bool textbookOBBOBB(const obb& A, const obb& B) {
    // Rows 0 to 2 of coord serve as the box axes and must have unit length; row 3 is the centre.
    // Extents are half sizes.
    const float* a[3] = {A.coord.m[0], A.coord.m[1], A.coord.m[2]};
    const float* b[3] = {B.coord.m[0], B.coord.m[1], B.coord.m[2]};
    const float ea[3] = {A.extent.x, A.extent.y, A.extent.z}, eb[3] = {B.extent.x, B.extent.y, B.extent.z};
    const float d[3] = {B.coord.m[3][0] - A.coord.m[3][0], B.coord.m[3][1] - A.coord.m[3][1],
                        B.coord.m[3][2] - A.coord.m[3][2]};
    auto dot = [](const float* x, const float* y) { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2]; };
    float R[3][3], AR[3][3], t[3];
    for (int i = 0; i < 3; ++i) {
        // The small term matters when two edges are nearly parallel: their cross product is almost
        // zero, and without it the edge test would compare rounding noise with rounding noise. It
        // only widens the radii, so it leans towards overlap.
        for (int j = 0; j < 3; ++j) R[i][j] = dot(a[i], b[j]), AR[i][j] = std::fabs(R[i][j]) + 1e-6f;
        // The centre offset in A's frame, so t[i] is already the distance along A's axis i.
        t[i] = dot(d, a[i]);
    }
    // Face axes of A. With aligned boxes of half size 1 and centres 2.5 apart on x, 2.5 > 1 + 1
    // rejects at i = 0.
    for (int i = 0; i < 3; ++i)
        if (std::fabs(t[i]) > ea[i] + eb[0] * AR[i][0] + eb[1] * AR[i][1] + eb[2] * AR[i][2]) return false;
    // Face axes of B: column j of R turns the offset from A's frame onto b[j].
    for (int j = 0; j < 3; ++j)
        if (std::fabs(t[0] * R[0][j] + t[1] * R[1][j] + t[2] * R[2][j]) >
            eb[j] + ea[0] * AR[0][j] + ea[1] * AR[1][j] + ea[2] * AR[2][j])
            return false;
    // Edge axes a[i] x b[j]. In A's frame such an axis has no component along i, so only i1 and i2
    // enter. It is not normalised, which is harmless here because the distance and both radii
    // carry the same length factor.
    for (int i = 0; i < 3; ++i) {
        const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
        for (int j = 0; j < 3; ++j) {
            const int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            const float ra = ea[i1] * AR[i2][j] + ea[i2] * AR[i1][j];
            const float rb = eb[j1] * AR[i][j2] + eb[j2] * AR[i][j1];
            if (std::fabs(t[i2] * R[i1][j] - t[i1] * R[i2][j]) > ra + rb) return false;
        }
    }
    return true;
}

// The same axes in double, for choosing pairs away from touching.
double separation(const obb& A, const obb& B) {
    // Below any real gap, so the first axis measured replaces it. The result is the largest signed
    // gap: aligned boxes of half size 1 give 0.5 with centres 2.5 apart on x, and -0.5 with
    // centres 1.5 apart.
    double best = -1e300;
    const double ea[3] = {A.extent.x, A.extent.y, A.extent.z}, eb[3] = {B.extent.x, B.extent.y, B.extent.z};
    double a[3][3], b[3][3];
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 3; ++k) a[i][k] = A.coord.m[i][k], b[i][k] = B.coord.m[i][k];
    // Widened before subtracting, so the difference is not rounded to float.
    const double T[3] = {double(B.coord.m[3][0]) - A.coord.m[3][0], double(B.coord.m[3][1]) - A.coord.m[3][1],
                         double(B.coord.m[3][2]) - A.coord.m[3][2]};
    auto axis = [&](const double L[3]) {
        const double l = std::sqrt(L[0] * L[0] + L[1] * L[1] + L[2] * L[2]);
        // Parallel edges give no direction to test, and dividing by their tiny length would blow
        // up the result. The face axes cover that case.
        if (l < 1e-6) return;
        double r = 0, t = 0;
        for (int k = 0; k < 3; ++k) {
            r += ea[k] * std::fabs(a[k][0] * L[0] + a[k][1] * L[1] + a[k][2] * L[2]);
            r += eb[k] * std::fabs(b[k][0] * L[0] + b[k][1] * L[1] + b[k][2] * L[2]);
            t += T[k] * L[k];
        }
        // Dividing by the length puts gaps from all axes in world units, so they can be compared
        // with each other and with the threshold in makeInputs().
        best = std::max(best, (std::fabs(t) - r) / l);
    };
    for (int i = 0; i < 3; ++i) axis(a[i]), axis(b[i]);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const double L[3] = {a[i][1] * b[j][2] - a[i][2] * b[j][1], a[i][2] * b[j][0] - a[i][0] * b[j][2],
                                 a[i][0] * b[j][1] - a[i][1] * b[j][0]};
            axis(L);
        }
    return best;
}

// Index i selects one pair in each test: a with b, ca with cb, s with box, and t with ca.
struct Inputs {
    std::vector<obb> a, b;
    std::vector<capsule> ca, cb;
    std::vector<sphere> s;
    std::vector<aabb> box;
    std::vector<triangle> t;
};

// Four random numbers are normalised into a unit quaternion for the rotation; centre and half
// sizes then grow with scale, so both scales have boxes of the same proportions.
obb randomBox(std::mt19937& rng, float scale) {
    std::uniform_real_distribution<float> u(-1, 1), e(0.1f, 0.6f);
    float q[4], n = 0;
    for (float& x : q) x = u(rng), n += x * x;
    n = std::sqrt(n);
    const float x = q[0] / n, y = q[1] / n, z = q[2] / n, w = q[3] / n;
    obb o;
    o.coord = kIdentityMatrix;
    // The rotated axes are laid out as rows. A quarter turn about z has z = w = 0.7071, which
    // makes row 0 equal to (0, 1, 0): x turned onto y.
    const float r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y)},
                           {2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x)},
                           {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) o.coord.m[i][j] = r[i][j];
    o.coord.m[3][0] = u(rng) * scale, o.coord.m[3][1] = u(rng) * scale, o.coord.m[3][2] = u(rng) * scale;
    // Braces evaluate left to right, so the draws from rng keep a fixed order.
    o.extent = {e(rng) * scale, e(rng) * scale, e(rng) * scale, 0};
    return o;
}

// Draws box pairs until both quotas are full, then fills the other shapes without sorting them
// into hits and misses. The fixed seed repeats the same inputs on each run with the same standard
// library.
Inputs makeInputs(float scale, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-scale, scale), r(0.05f * scale, 0.5f * scale);
    auto pt = [&] { return vector3{u(rng), u(rng), u(rng), 0.0f}; };
    Inputs in;
    int apart = 0, overlapping = 0;
    while (int(in.a.size()) < kPairs) {
        const obb a = randomBox(rng, scale), b = randomBox(rng, scale);
        const double s = separation(a, b);
        // Close to touching, float rounding alone could make two correct tests differ, and agree()
        // would count that. The margin follows the scale: 0.001 at scale 1 and 0.1 at scale 100.
        if (std::fabs(s) < 1e-3 * scale) continue;   // away from touching
        // Once 5,000 pairs of one kind are stored, further pairs of that kind are dropped until
        // the other kind catches up.
        if (s > 0 ? apart >= kPairs / 2 : overlapping >= kPairs / 2) continue;
        (s > 0 ? apart : overlapping) += 1;
        in.a.push_back(a), in.b.push_back(b);
    }
    for (int i = 0; i < kPairs; ++i) {
        capsule c;
        c.p0 = pt(), c.p1 = pt(), c.r = r(rng);
        in.ca.push_back(c);
        c.p0 = pt(), c.p1 = pt(), c.r = r(rng);
        in.cb.push_back(c);
        const vector3 p = pt();
        in.s.push_back({{p.x, p.y, p.z}, r(rng)});
        const vector3 m = pt();
        const float h = 0.4f * scale;
        in.box.push_back({{m.x - h, m.y - h, m.z - h, 0}, {m.x + h, m.y + h, m.z + h, 0}});
        in.t.push_back({pt(), pt(), pt()});
    }
    return in;
}

// Global because a benchmark function receives only its State. kScale must list the scales in the
// same order as this array.
Inputs gInputs[2];
const float kScale[2] = {1.0f, 100.0f};
int gScaleIndex = 0;

bool agree() {
    bool ok = true;
    for (int s = 0; s < 2; ++s) {
        const Inputs& in = gInputs[s];
        // A pair can add two to bad, once for the plain test and once for the record form.
        int bad = 0, overlapping = 0;
        for (int i = 0; i < kPairs; ++i) {
            const bool ref = textbookOBBOBB(in.a[i], in.b[i]);
            overlapping += ref;
            if (testOBBOBB(in.a[i], in.b[i]) != ref) ++bad;
            KxHitInfo ra = freshHitInfo(), rb = freshHitInfo();
            if (testOBBOBBInfo(in.a[i], in.b[i], &ra, &rb) != ref) ++bad;
        }
        std::printf("scale %g: %d pairs, %d overlapping, disagreements %d\n", kScale[s], kPairs, overlapping, bad);
        ok = ok && bad == 0;
    }
    return ok;
}

template <class Fn>
void run(benchmark::State& state, Fn fn) {
    // The scale is read when the benchmark runs, not when it is registered, so main() must set
    // gScaleIndex before each run.
    const Inputs& in = gInputs[gScaleIndex];
    int sink = 0;
    for (auto _ : state) {
        for (int i = 0; i < kPairs; ++i) sink += fn(in, i);
        // Keeps the summed results alive; otherwise the compiler could drop the calls being timed.
        benchmark::DoNotOptimize(sink);
    }
    // One iteration makes kPairs calls, and the inverted rate is seconds per call. 100 iterations
    // in 0.05 s are 1,000,000 calls, giving 5e-8, which main() prints as 50 ns.
    state.counters["ns"] =
        benchmark::Counter(double(state.iterations()) * kPairs, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_CollideBool(benchmark::State& st) {
    run(st, [](const Inputs& in, int i) {
        // Both records are built inside the timed call, so their setup is part of the price.
        KxHitInfo a = freshHitInfo(), b = freshHitInfo();
        return int(collideOBBOBB(in.a[i], in.b[i], &a, &b, true, false));
    });
}
void BM_TextbookOBB(benchmark::State& st) {
    run(st, [](const Inputs& in, int i) { return int(textbookOBBOBB(in.a[i], in.b[i])); });
}
void BM_OBBInfo(benchmark::State& st) {
    run(st, [](const Inputs& in, int i) {
        KxHitInfo a, b;
        return int(testOBBOBBInfo(in.a[i], in.b[i], &a, &b));
    });
}
void BM_CapsuleInfo(benchmark::State& st) {
    run(st, [](const Inputs& in, int i) {
        KxHitInfo a, b;
        return int(testCapsuleCapsuleInfo(in.ca[i], in.cb[i], &a, &b));
    });
}
void BM_Capsule(benchmark::State& st) {
    run(st, [](const Inputs& in, int i) { return int(testCapsuleCapsule(in.ca[i], in.cb[i])); });
}
void BM_SphereBoxInfo(benchmark::State& st) {
    run(st, [](const Inputs& in, int i) {
        KxHitInfo a, b;
        return int(testSphereAABBInfo(in.s[i], in.box[i], &a, &b));
    });
}
void BM_SphereBox(benchmark::State& st) {
    run(st, [](const Inputs& in, int i) { return int(testAABBSphere(in.box[i], in.s[i])); });
}
void BM_TriangleCapsuleInfo(benchmark::State& st) {
    // Uses the capsules of ca, the same ones BM_TriangleCapsule reads, so the ratio compares equal
    // work.
    run(st, [](const Inputs& in, int i) {
        KxHitInfo a, b;
        return int(testTriangleCapsuleInfo(in.t[i], in.ca[i], &a, &b));
    });
}
void BM_TriangleCapsule(benchmark::State& st) {
    run(st, [](const Inputs& in, int i) { return int(testTriangleCapsule(in.t[i], in.ca[i])); });
}

} // namespace

int main(int argc, char** argv) {
    // hardware_concurrency() may return 0 when the count is unknown.
    std::printf("processors: %u\n", std::max(1u, std::thread::hardware_concurrency()));
    gInputs[0] = makeInputs(1.0f, 1);
    gInputs[1] = makeInputs(100.0f, 2);
    if (!agree()) {
        std::printf("the box test and its reference disagree: not timed\n");
        return 1;
    }
    constexpr int kCount = 9;
    // names and fns are parallel arrays: entry i of one belongs to entry i of the other.
    const char* names[kCount] = {"CollideBool", "TextbookOBB", "OBBInfo", "CapsuleInfo", "Capsule",
                                 "SphereBoxInfo", "SphereBox", "TriangleCapsuleInfo", "TriangleCapsule"};
    void (*fns[kCount])(benchmark::State&) = {BM_CollideBool, BM_TextbookOBB, BM_OBBInfo,
                                              BM_CapsuleInfo, BM_Capsule, BM_SphereBoxInfo,
                                              BM_SphereBox, BM_TriangleCapsuleInfo, BM_TriangleCapsule};
    benchmark::Initialize(&argc, argv);
    bench::MedianReporter reporter("ns");
    char name[64];
    for (int s = 0; s < 2; ++s) {
        // Without this the second round would run the "@1" entries again, now on the 100-unit
        // inputs, because run() follows gScaleIndex.
        benchmark::ClearRegisteredBenchmarks();
        gScaleIndex = s;
        for (int i = 0; i < kCount; ++i) {
            // Produces keys such as "CollideBool@100". The result table below must format them the
            // same way to find the medians.
            std::snprintf(name, sizeof name, "%s@%g", names[i], double(kScale[s]));
            benchmark::RegisterBenchmark(name, fns[i])->Repetitions(5)->ReportAggregatesOnly(true);
        }
        benchmark::RunSpecifiedBenchmarks(&reporter);
    }
    benchmark::Shutdown();
    std::printf("\n%-30s %6s %10s %10s %8s\n", "ours against", "scale", "ours ns", "other ns", "ratio");
    // The ratio is the first name's time over the second's, so 2.0 means the first takes twice as
    // long.
    const struct {
        const char *ours, *other, *label;
    } pairs[5] = {{"CollideBool", "TextbookOBB", "box bool / textbook (aim 1.0)"},
                  {"OBBInfo", "CollideBool", "box record / box bool"},
                  {"CapsuleInfo", "Capsule", "capsule pair record / bool"},
                  {"SphereBoxInfo", "SphereBox", "sphere-box record / bool"},
                  {"TriangleCapsuleInfo", "TriangleCapsule", "triangle-capsule record / bool"}};
    for (const auto& p : pairs)
        for (int s = 0; s < 2; ++s) {
            char a[64], b[64];
            std::snprintf(a, sizeof a, "%s@%g", p.ours, double(kScale[s]));
            std::snprintf(b, sizeof b, "%s@%g", p.other, double(kScale[s]));
            const double o = reporter.medians[a], r = reporter.medians[b];
            std::printf("%-30s %6g %10.2f %10.2f %8.3f\n", p.label, double(kScale[s]), o * 1e9, r * 1e9,
                        r > 0 ? o / r : 0.0);
        }
    return 0;
}
