// The dispatchers beside direct calls of the free tests they reach, on the
// same seeded values; then the capsule sweeps, each seeded move timed
// against one record test of the same pair (how many record tests a sweep
// costs: mean and worst).
#include "bench/BenchSupport.h"
#include "engine/collision/KxCapsuleSweep.h"
#include "engine/collision/KxContactTest.h"
#include "engine/collision/KxGeomShapes.h"
#include "engine/collision/KxGeometryUtil.h"
#include "engine/collision/KxTriangleContact.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

namespace {

// Calls made in one benchmark iteration; main() divides the medians by it to get the time of one
// call.
constexpr int kPairs = 256;

vector3 v3(float x, float y, float z) { return {x, y, z, 0.0f}; }

// Index i forms the pairs: s, c and o are the shapes asked, while a, c2, o2 and t are the shapes
// they are tested against.
struct Inputs {
    std::vector<KxGeomSphere> s;
    std::vector<KxGeomCapsule> c, c2;
    std::vector<KxGeomAABB> a;
    std::vector<KxGeomOBB> o, o2;
    std::vector<KxGeomTriangle> t;
};

obb turned(std::mt19937& rng, const vector3& centre) {
    std::uniform_real_distribution<float> u(-1.0f, 1.0f), e(0.3f, 1.2f);
    vector3 ang = v3(u(rng) * 3, u(rng) * 3, u(rng) * 3);
    obb b;
    b.coord.setEulerXYZ(ang, centre);
    b.extent = v3(e(rng), e(rng), e(rng));
    return b;
}

// Fills gIn once, so a dispatched call and its direct counterpart see identical shapes. The
// coordinates stay small, with centres and capsule ends within 1 of the origin on each axis, which
// puts the shapes close together.
Inputs make(uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f), r(0.3f, 1.0f);
    auto p = [&] { return v3(u(rng), u(rng), u(rng)); };
    Inputs in;
    for (int i = 0; i < kPairs; ++i) {
        KxGeomSphere s;
        const vector3 sc = p();
        s.mSphere = {{sc.x, sc.y, sc.z}, r(rng)};
        in.s.push_back(s);
        in.c.emplace_back(p(), p(), r(rng) * 0.5f);
        in.c2.emplace_back(p(), p(), r(rng) * 0.5f);
        const vector3 lo = p();
        // The upper corner is the lower one plus 0.6 to 2.0 on each axis, so the box cannot be
        // inverted.
        in.a.emplace_back(lo, v3(lo.x + r(rng) * 2, lo.y + r(rng) * 2, lo.z + r(rng) * 2));
        in.o.emplace_back(turned(rng, p()));
        in.o2.emplace_back(turned(rng, p()));
        KxGeomTriangle t;
        t.mTriangle = {v3(u(rng) * 2, u(rng) * 2, u(rng) * 2), v3(u(rng) * 2, u(rng) * 2, u(rng) * 2),
                       v3(u(rng) * 2, u(rng) * 2, u(rng) * 2)};
        in.t.push_back(t);
    }
    return in;
}

Inputs gIn;

// Each call gets a fresh record, so no result depends on the one before it. Dispatched and direct
// benchmarks both pay for that setup, and their difference is left to the route taken.
template <class F>
void loop(benchmark::State& st, F f) {
    for (auto _ : st) {
        int n = 0;
        for (int i = 0; i < kPairs; ++i) {
            KxHitInfo h = freshHitInfo();
            n += f(i, &h);
            // Treats the record as used; otherwise the compiler could drop the writes into it when
            // the direct test is visible to it.
            benchmark::DoNotOptimize(h);
        }
        benchmark::DoNotOptimize(n);
    }
}

// The geometry objects are reached through base references, as the
// collision system holds them.
const KxGeometry& geo(const KxGeometry& g) {
    const KxGeometry* p = &g;
    // Hides where the pointer came from. The arrays hold concrete types, and a compiler that saw
    // this could settle the dispatch at compile time, leaving nothing to measure.
    benchmark::DoNotOptimize(p);
    return *p;
}

void BM_SphereBoxGeom(benchmark::State& st) {
    loop(st, [](int i, KxHitInfo* h) { return geo(gIn.s[i]).isHitInfoGeom(geo(gIn.a[i]), h); });
}
void BM_SphereBoxDirect(benchmark::State& st) {
    // The record belongs to the sphere, the shape that isHitInfoGeom() is called on in the
    // benchmark above; the box's record is not requested.
    loop(st, [](int i, KxHitInfo* h) { return testSphereAABBInfo(gIn.s[i].mSphere, gIn.a[i].mAABB, h, nullptr); });
}
void BM_CapsuleBoxGeom(benchmark::State& st) {
    loop(st, [](int i, KxHitInfo* h) { return geo(gIn.c[i]).isHitInfoGeom(geo(gIn.a[i]), h); });
}
void BM_CapsuleBoxDirect(benchmark::State& st) {
    // This test takes the box first, so the capsule's record is the second one. The null moves to
    // the first place to ask for the same record as the dispatched call.
    loop(st, [](int i, KxHitInfo* h) { return testAABBCapsuleInfo(gIn.a[i].mAABB, gIn.c[i].mCapsule, nullptr, h); });
}
void BM_CapsuleCapsuleGeom(benchmark::State& st) {
    loop(st, [](int i, KxHitInfo* h) { return geo(gIn.c[i]).isHitInfoGeom(geo(gIn.c2[i]), h); });
}
void BM_CapsuleCapsuleDirect(benchmark::State& st) {
    loop(st, [](int i, KxHitInfo* h) {
        return testCapsuleCapsuleInfo(gIn.c[i].mCapsule, gIn.c2[i].mCapsule, h, nullptr);
    });
}
void BM_BoxOBBGeom(benchmark::State& st) {
    loop(st, [](int i, KxHitInfo* h) { return geo(gIn.o[i]).isHitInfoGeom(geo(gIn.o2[i]), h); });
}
void BM_BoxOBBDirect(benchmark::State& st) {
    loop(st, [](int i, KxHitInfo* h) { return testOBBOBBInfo(gIn.o[i].mOBB, gIn.o2[i].mOBB, h, nullptr); });
}
void BM_SphereTriangleGeom(benchmark::State& st) {
    loop(st, [](int i, KxHitInfo* h) { return geo(gIn.s[i]).isHitInfoGeom(geo(gIn.t[i]), h); });
}
void BM_SphereTriangleDirect(benchmark::State& st) {
    loop(st, [](int i, KxHitInfo* h) {
        // The triangle comes first here, so the sphere's record goes in the second place.
        return testTriangleSphereInfo(gIn.t[i].mTriangle, gIn.s[i].mSphere, nullptr, h);
    });
}
void BM_CapsuleTriangleGeom(benchmark::State& st) {
    loop(st, [](int i, KxHitInfo* h) { return geo(gIn.c[i]).isHitInfoGeom(geo(gIn.t[i]), h); });
}
void BM_CapsuleTriangleDirect(benchmark::State& st) {
    loop(st, [](int i, KxHitInfo* h) {
        return testTriangleCapsuleInfo(gIn.t[i].mTriangle, gIn.c[i].mCapsule, nullptr, h);
    });
}

// Each move timed alone: the median of a few batches of reps calls.
template <class F>
double nsPerCall(F f) {
    // Enough calls to spread the cost of reading the clock: a batch of 20,000 ns counts as 100 ns
    // a call.
    constexpr int reps = 200;
    double best[5];
    for (double& b : best) {
        const auto t0 = std::chrono::steady_clock::now();
        int n = 0;
        for (int k = 0; k < reps; ++k) n += f();
        benchmark::DoNotOptimize(n);
        b = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count() / reps;
    }
    // After sorting, best[2] is the middle of five batches, so one or two batches disturbed by
    // other work do not move the result.
    std::sort(best, best + 5);
    return best[2];
}

// Times itself with nsPerCall() because each move needs its own ratio, from which the mean and the
// worst case are taken. One generator serves all three kinds, so each kind gets a different set of
// moves.
void sweepCosts() {
    std::mt19937 rng(2024);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f), r(0.2f, 0.8f);
    auto p = [&](float s) { return v3(u(rng) * s, u(rng) * s, u(rng) * s); };
    std::printf("\n%-22s %6s %5s %10s %10s %8s %8s\n", "capsule sweep", "moves", "hits", "sweep ns", "record ns",
                "mean x", "worst x");
    for (int kind = 0; kind < 3; ++kind) {
        double sumRatio = 0, worst = 0, sumSweep = 0, sumRecord = 0;
        int hits = 0;
        constexpr int kMoves = 200;
        for (int m = 0; m < kMoves; ++m) {
            // Start 4-6 away; half the moves aim at the shape, half beside it.
            const vector3 start = p(1.0f);
            const vector3 off = v3(5.0f + u(rng), u(rng), u(rng));
            const capsule c{v3(start.x - off.x, start.y - off.y, start.z - off.z),
                            v3(start.x - off.x + u(rng), start.y - off.y + 1.0f, start.z - off.z + u(rng)), r(rng)};
            // Odd moves go straight along x towards the origin. Even moves also climb: halfway,
            // after 5 units of x, they are 3 higher in y and 2.5 further in z, which carries them
            // to the side of the shape.
            const vector3 aim = m % 2 ? v3(10.0f, 0.0f, 0.0f) : v3(10.0f, 6.0f, 5.0f);
            // The three targets sit around the origin and stay the same for every move; only the
            // capsule and its path vary.
            const aabb box{v3(-0.8f, -0.8f, -0.8f), v3(0.8f, 0.8f, 0.8f)};
            const capsule other{v3(0, -0.8f, 0), v3(0.2f, 0.8f, 0.1f), 0.6f};
            const triangle tri{v3(-0.2f, -1.5f, -1.5f), v3(0.1f, 1.5f, -1.2f), v3(0.0f, 0.2f, 1.6f)};
            double sweep = 0, record = 0;
            bool hit = false;
            if (kind == 0) {
                // One untimed call supplies the hit count, with the optional outputs left out. The
                // timed calls below request the record.
                hit = sweepCapsuleAABB(c, aim, box, nullptr, nullptr, nullptr);
                sweep = nsPerCall([&] {
                    KxHitInfo h = freshHitInfo();
                    return int(sweepCapsuleAABB(c, aim, box, nullptr, &h, nullptr));
                });
                // The record test sees the capsule at its start, not at the contact. There it
                // reaches at most x = -1.2, while the box begins at -0.8, so the yardstick is a
                // test of a separated pair.
                record = nsPerCall([&] {
                    KxHitInfo h = freshHitInfo();
                    return int(testAABBCapsuleInfo(box, c, nullptr, &h));
                });
            } else if (kind == 1) {
                hit = sweepCapsuleCapsule(c, aim, other, nullptr, nullptr, nullptr);
                sweep = nsPerCall([&] {
                    KxHitInfo h = freshHitInfo();
                    return int(sweepCapsuleCapsule(c, aim, other, nullptr, &h, nullptr));
                });
                record = nsPerCall([&] {
                    KxHitInfo h = freshHitInfo();
                    return int(testCapsuleCapsuleInfo(c, other, &h, nullptr));
                });
            } else {
                hit = sweepCapsuleTriangle(c, aim, tri, nullptr, nullptr, nullptr);
                sweep = nsPerCall([&] {
                    KxHitInfo h = freshHitInfo();
                    return int(sweepCapsuleTriangle(c, aim, tri, nullptr, &h, nullptr));
                });
                // The capsule is the second shape in this test, hence the null in the first
                // record's place.
                record = nsPerCall([&] {
                    KxHitInfo h = freshHitInfo();
                    return int(testTriangleCapsuleInfo(tri, c, nullptr, &h));
                });
            }
            hits += hit;
            // The mean is taken over these ratios, not over the two summed times. Sweeps of 100
            // and 300 ns against records of 10 and 100 ns give (10 + 3) / 2 = 6.5, whereas the
            // sums would give 3.6.
            const double ratio = record > 0 ? sweep / record : 0;
            sumRatio += ratio;
            worst = std::max(worst, ratio);
            sumSweep += sweep;
            sumRecord += record;
        }
        const char* names[3] = {"sweepCapsuleAABB", "sweepCapsuleCapsule", "sweepCapsuleTriangle"};
        std::printf("%-22s %6d %5d %10.1f %10.1f %8.2f %8.2f\n", names[kind], kMoves, hits, sumSweep / kMoves,
                    sumRecord / kMoves, sumRatio / kMoves, worst);
    }
    std::printf("(aim: mean at most 8 record tests per sweep; the bound is 64 plus two)\n");
}

} // namespace

int main(int argc, char** argv) {
    // Must come before any benchmark runs, because the benchmark functions index gIn without
    // checking its size.
    gIn = make(17104);
    benchmark::Initialize(&argc, argv);
    bench::MedianReporter reporter;
    const char* names[6] = {"SphereBox", "CapsuleBox", "CapsuleCapsule", "BoxOBB", "SphereTriangle",
                            "CapsuleTriangle"};
    // Laid out in pairs following names: the dispatched form of names[i] is at 2 * i and the
    // direct form at 2 * i + 1. A new pair has to be added to both arrays at the same position.
    void (*fns[12])(benchmark::State&) = {BM_SphereBoxGeom,       BM_SphereBoxDirect,     BM_CapsuleBoxGeom,
                                          BM_CapsuleBoxDirect,    BM_CapsuleCapsuleGeom,  BM_CapsuleCapsuleDirect,
                                          BM_BoxOBBGeom,          BM_BoxOBBDirect,        BM_SphereTriangleGeom,
                                          BM_SphereTriangleDirect, BM_CapsuleTriangleGeom, BM_CapsuleTriangleDirect};
    char name[64];
    for (int i = 0; i < 6; ++i) {
        std::snprintf(name, sizeof name, "%sGeom", names[i]);
        benchmark::RegisterBenchmark(name, fns[2 * i])->Repetitions(5)->ReportAggregatesOnly(true);
        std::snprintf(name, sizeof name, "%sDirect", names[i]);
        benchmark::RegisterBenchmark(name, fns[2 * i + 1])->Repetitions(5)->ReportAggregatesOnly(true);
    }
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    std::printf("\n%-18s %12s %12s %8s\n", "isHitInfoGeom", "dispatch ns", "direct ns", "ratio");
    for (const char* n : names) {
        // An iteration covers 256 pairs, so a median of 2,560 ns becomes 10 ns a call.
        const double g = reporter.medians[std::string(n) + "Geom"] / kPairs,
                     d = reporter.medians[std::string(n) + "Direct"] / kPairs;
        std::printf("%-18s %12.2f %12.2f %8.3f\n", n, g, d, d > 0 ? g / d : 0.0);
    }
    std::printf("(aim: at most 1.15)\n");
    // Needs only the steady clock, so it can run after the benchmark library has shut down.
    sweepCosts();
    return 0;
}
