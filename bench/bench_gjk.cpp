// GJK and EPA on seeded convex point clouds of 400 vertices (points on
// random ellipsoids, random rotations), with a linear-scan support: a third
// of the pairs overlapping, a third apart by under a tenth of their size, a
// third far apart. Each query's time is also given in support pairs (two
// linear scans) measured in the same run, beside libccd's GJK and EPA on
// the same clouds through the same scans, and the overlap loop as first
// written (no exit at its fixed point) for the separated groups. Before
// timing, EPA's depths and libccd's on the overlapping and deep pairs, at
// the clouds' own scale and a hundred times it, against the test
// reference's least push in double precision. Then penetration queries
// from several threads at once against one thread.
#include "bench/BenchSupport.h"
#include "engine/collision/KxGeometryUtil.h"
#include "engine/collision/KxGjk.h"
#include "engine/collision/KxMinkowski.h"
#include "tests/engine/collision/ConvexCloud.h"
#include "tests/engine/collision/GeomReference.h"
#include "tests/engine/collision/GjkReference.h"

#include <benchmark/benchmark.h>
#include <ccd/ccd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace {

// Builds four groups of convex cloud pairs from one seed, checks overlap answers, support steps
// and depths on them, then times the queries and prints each as a multiple of one support pair.
// makePairs fills gPairs and has to run first, since the checks, the timed loops and the thread
// test all read those pairs. The timed group functions hand a small lambda to runGroup, and libccd
// reaches the clouds through ccdSupport, so both libraries pay for the same scans. main looks
// medians up by the names it registered, so a name changed in one place must change in the other.
constexpr int kVertices = 400;
constexpr int kPairsPerGroup = 64;
// A fixed figure printed beside the getClosestPoints rows; nothing here measures it or tests
// against it.
constexpr double kPublishedUs = 1.0;   // distance queries, 350-500-vertex polytopes, hill-climbing supports

// Counts its support calls (not timed).
class CountingCloud : public TestConvexCloud {
public:
    using TestConvexCloud::TestConvexCloud;
    vector3* getSupport(vector3& out, const vector3& dir) const override {
        ++calls;
        return TestConvexCloud::getSupport(out, dir);
    }
    // Mutable because getSupport is const. main zeroes it before each counted query, as it
    // otherwise keeps growing over all queries on the cloud.
    mutable long calls = 0;
};

struct Pair {
    std::unique_ptr<CountingCloud> a, b;
};

// DEEP comes after FAR so that the loops from OVERLAP to FAR leave it out; the penetration queries
// use it. GROUPS is the count that sizes the arrays, so it stays last.
enum Group { OVERLAP, NEAR, FAR, DEEP, GROUPS };
const char* const kGroupName[GROUPS] = {"overlap", "near", "far", "deep"};
std::vector<Pair> gPairs[GROUPS];

vector3 v3(float x, float y, float z) { return {x, y, z, 0.0f}; }

// Gap between the clouds along the unit direction u: B's lowest point along u minus A's highest.
// With A reaching 2 and B starting at 5 it gives 3; a negative value means their extents along u
// overlap. The true distance between the clouds is at least this gap.
float supportGap(const TestConvexCloud& a, const TestConvexCloud& b, const vector3& u) {
    vector3 sa, sb;
    a.getSupport(sa, u);
    b.getSupport(sb, v3(-u.x, -u.y, -u.z));
    return (sb.x * u.x + sb.y * u.y + sb.z * u.z) - (sa.x * u.x + sa.y * u.y + sa.z * u.z);
}

void makePairs() {
    std::mt19937 rng(19);
    std::uniform_real_distribution<float> axis(1.5f, 3.0f), unit(-1.0f, 1.0f), gap(0.1f, 0.5f);
    auto randomDir = [&] {
        // Draws points in a cube and keeps those inside the unit ball, so that the cube's corners
        // do not favour the diagonals. Lengths of 0.1 or less are drawn again, which keeps the
        // division away from zero.
        for (;;) {
            const vector3 d = v3(unit(rng), unit(rng), unit(rng));
            const float l = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
            if (l > 0.1f && l <= 1.0f) return v3(d.x / l, d.y / l, d.z / l);
        }
    };
    for (int g = 0; g < GROUPS; ++g) {
        while (int(gPairs[g].size()) < kPairsPerGroup) {
            Pair p;
            p.a = std::make_unique<CountingCloud>(
                cloud::ellipsoid(rng, kVertices, axis(rng), axis(rng), axis(rng), v3(0, 0, 0)));
            // Drawn for every group, though only FAR and NEAR use it.
            const vector3 u = randomDir();
            vector3 at = v3(0, 0, 0);
            if (g == OVERLAP) at = v3(unit(rng), unit(rng), unit(rng));
            // Centres at most 0.3 apart on each axis, against 1 for OVERLAP, so these pairs lie
            // deeper in each other.
            if (g == DEEP) at = v3(0.3f * unit(rng), 0.3f * unit(rng), 0.3f * unit(rng));
            if (g == FAR) at = v3(u.x * 40, u.y * 40, u.z * 40);
            p.b = std::make_unique<CountingCloud>(
                cloud::ellipsoid(rng, kVertices, axis(rng), axis(rng), axis(rng), at));
            if (g == NEAR) {
                // Along u, B's support gap to A becomes a tenth or less of
                // the clouds' size (about 6): apart, and past both margins.
                const float shift = gap(rng) - supportGap(*p.a, *p.b, u);
                for (vector3& q : p.b->points) q = v3(q.x + u.x * shift, q.y + u.y * shift, q.z + u.z * shift);
                // The points were edited in place, so the cloud is refreshed before the pair is
                // stored and queried.
                p.b->refresh();
            }
            gPairs[g].push_back(std::move(p));
        }
    }
}

// The overlap loop as first written: on to the iteration limit.
bool fullLoopOverlap(const KxGeomConvex* a, const KxGeomConvex* b) {
    KxCollisionGjk gjk;
    return referenceOverlap(gjk, a, b);
}

// libccd through the same linear scans, the margins added as ours add them.
void ccdSupport(const void* obj, const ccd_vec3_t* dir, ccd_vec3_t* out) {
    const TestConvexCloud* c = static_cast<const TestConvexCloud*>(obj);
    const float dx = float(dir->v[0]), dy = float(dir->v[1]), dz = float(dir->v[2]);
    vector3 s;
    c->getSupport(s, v3(dx, dy, dz));
    // The direction need not have unit length, so the margin is divided by its length first. For
    // direction (0, 0, 2) and a margin of 0.05, m is 0.025 and the point moves by 0.05 along z. A
    // zero direction adds no margin instead of dividing by zero.
    const float l = std::sqrt(dx * dx + dy * dy + dz * dz);
    const float m = l > 0 ? c->getMargin() / l : 0.0f;
    out->v[0] = s.x + dx * m;
    out->v[1] = s.y + dy * m;
    out->v[2] = s.z + dz * m;
}

void ccdCentre(const void* obj, ccd_vec3_t* out) {
    sphere s;
    static_cast<const TestConvexCloud*>(obj)->getSphere(s);
    out->v[0] = s.pos.x;
    out->v[1] = s.pos.y;
    out->v[2] = s.pos.z;
}

ccd_t ccdSettings() {
    ccd_t c;
    // CCD_INIT writes defaults to the whole struct, so it has to come before the assignments
    // below.
    CCD_INIT(&c);
    c.support1 = ccdSupport;
    c.support2 = ccdSupport;
    c.center1 = ccdCentre;
    c.center2 = ccdCentre;
    c.max_iterations = 64;
    c.epa_tolerance = 1e-4;
    return c;
}

void BM_SupportPair(benchmark::State& state) {
    const Pair& p = gPairs[OVERLAP][0];
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1, 1);
    // The directions are made before the loop so that the random generator is not timed. The count
    // must stay a power of two, because the index is wrapped with & 255.
    std::vector<vector3> dirs(256);
    for (vector3& d : dirs) d = v3(u(rng), u(rng), u(rng));
    size_t i = 0;
    for (auto _ : state) {
        vector3 sa, sb;
        const vector3& d = dirs[i++ & 255];
        // The qualified call skips the virtual override, so neither the dispatch nor the counter
        // is in the unit that other times are divided by.
        p.a->TestConvexCloud::getSupport(sa, d);
        p.b->TestConvexCloud::getSupport(sb, v3(-d.x, -d.y, -d.z));
        benchmark::DoNotOptimize(sa);
        benchmark::DoNotOptimize(sb);
    }
}

// Walks round the group's pairs, one query per iteration, so the reported time is an average over
// the group and not the cost of one pair. The summed hits go to DoNotOptimize to keep the queries
// from being dropped as unused.
template <class Query>
void runGroup(benchmark::State& state, Group g, Query q) {
    size_t i = 0;
    int hits = 0;
    for (auto _ : state) {
        const Pair& p = gPairs[g][i++ % gPairs[g].size()];
        hits += q(p);
    }
    benchmark::DoNotOptimize(hits);
}

void BM_IsHit(benchmark::State& state) {
    runGroup(state, Group(state.range(0)), [](const Pair& p) {
        // A new solver for each query, so its construction is in the time and no state passes from
        // one pair to the next.
        KxCollisionGjk gjk;
        return gjk.isHit(p.a.get(), p.b.get());
    });
}

void BM_FullLoop(benchmark::State& state) {
    runGroup(state, Group(state.range(0)), [](const Pair& p) { return fullLoopOverlap(p.a.get(), p.b.get()); });
}

void BM_ClosestPoints(benchmark::State& state) {
    runGroup(state, Group(state.range(0)), [](const Pair& p) {
        KxCollisionGjk gjk;
        KxHitInfo a = freshHitInfo(), b = freshHitInfo();
        gjk.getClosestPoints(p.a.get(), p.b.get(), kZeroVector, kZeroVector, &a, &b);
        // The comparison just gives runGroup something to count that depends on the result; the
        // threshold has no other use.
        return a.mSeparation < 1.0f;
    });
}

void BM_CcdIntersect(benchmark::State& state) {
    const ccd_t c = ccdSettings();
    runGroup(state, Group(state.range(0)),
             [&c](const Pair& p) { return ccdGJKIntersect(p.a.get(), p.b.get(), &c) != 0; });
}

void BM_HitInfo(benchmark::State& state) {
    runGroup(state, DEEP, [](const Pair& p) {
        KxCollisionGjk gjk;
        KxHitInfo a = freshHitInfo(), b = freshHitInfo();
        return gjk.isHitInfo(p.a.get(), p.b.get(), &a, &b);
    });
}

void BM_CcdPenetration(benchmark::State& state) {
    const ccd_t c = ccdSettings();
    runGroup(state, DEEP, [&c](const Pair& p) {
        ccd_real_t depth;
        ccd_vec3_t dir, pos;
        // libccd returns 0 when it has found a penetration, so 0 counts as a hit.
        return ccdGJKPenetration(p.a.get(), p.b.get(), &c, &depth, &dir, &pos) == 0;
    });
}

// Penetration queries per second and thread with n threads at once.
double queriesPerThreadSecond(int threads) {
    constexpr int kQueries = 3000;
    // The two atomics form a start gate. Each thread reports ready and spins until go, and the
    // caller opens the gate once all have reported, so thread creation stays outside the timed
    // span.
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    // Sized before the threads start: each thread writes only its own slot, and the slots are read
    // after the joins.
    std::vector<double> rates(size_t(threads), 0.0);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        // t is captured by value because the loop variable changes while the threads run.
        pool.emplace_back([&, t] {
            ready.fetch_add(1);
            while (!go.load()) std::this_thread::yield();
            const auto start = std::chrono::steady_clock::now();
            int hits = 0;
            for (int i = 0; i < kQueries; ++i) {
                // Each thread starts one pair further on, so threads running in step work on
                // different pairs.
                const Pair& p = gPairs[DEEP][size_t(i + t) % gPairs[DEEP].size()];
                KxCollisionGjk gjk;
                KxHitInfo a = freshHitInfo(), b = freshHitInfo();
                hits += gjk.isHitInfo(p.a.get(), p.b.get(), &a, &b);
            }
            benchmark::DoNotOptimize(hits);
            rates[size_t(t)] = kQueries / std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        });
    }
    while (ready.load() < threads) std::this_thread::yield();
    go.store(true);
    for (std::thread& th : pool) th.join();
    double sum = 0;
    for (double r : rates) sum += r;
    // The mean of the threads' own rates, not a total. Rates of 4000 and 6000 give 5000, so
    // perfect scaling gives the same number as one thread.
    return sum / threads;
}

// Depth errors as shares of the reference depth: ours (isHitInfo, EPA)
// and libccd's, with their overlap answers (the same), per group and scale.
void depthAgreement() {
    const ccd_t c = ccdSettings();
    // Takes the vector by value because it sorts it. The rank is rounded down without
    // interpolation: of 64 values, 0.95 gives 59.85 and picks index 59, and 1.0 picks the last. An
    // empty list gives 0.
    auto quantile = [](std::vector<double> v, double q) {
        if (v.empty()) return 0.0;
        std::sort(v.begin(), v.end());
        return v[size_t(q * double(v.size() - 1))];
    };
    std::printf("%-20s %5s %7s %12s %12s %12s %12s %12s %12s\n", "depth vs reference", "pairs", "same",
                "ours median", "ours p95", "ours max", "ccd median", "ccd p95", "ccd max");
    for (const float k : {1.0f, 100.0f}) {
        for (const Group g : {OVERLAP, DEEP}) {
            std::vector<double> ours, lib;
            int same = 0;
            for (const Pair& p : gPairs[g]) {
                // Copies the points and multiplies them by k, leaving the shared pairs in gPairs
                // as they are for the timings.
                auto scaled = [k](const TestConvexCloud& from) {
                    std::vector<vector3> pts = from.points;
                    for (vector3& q : pts) q = v3(q.x * k, q.y * k, q.z * k);
                    return std::make_unique<TestConvexCloud>(std::move(pts));
                };
                const auto a = scaled(*p.a), b = scaled(*p.b);
                auto refOf = [](const TestConvexCloud& t) {
                    ref::Convex r;
                    for (const vector3& q : t.points) r.verts.push_back(ref::d3(q));
                    return r;
                };
                const ref::Convex ra = refOf(*a), rb = refOf(*b);
                // Pairs whose cores do not overlap have no depth to compare with, and the errors
                // below divide by that depth.
                if (!ref::gjk(ra, rb).overlap) continue;
                // Ours reports the cores' depth; libccd's supports carry the
                // margins, which add their sum to the depth.
                const double want = ref::leastSupportDepth(ra, rb).depth;
                const double wantInflated = want + double(a->getMargin()) + double(b->getMargin());
                KxCollisionGjk gjk;
                KxHitInfo ia = freshHitInfo(), ib = freshHitInfo();
                const bool h = gjk.isHitInfo(a.get(), b.get(), &ia, &ib);
                ccd_real_t depth = 0;
                ccd_vec3_t dir, pos;
                const bool l = ccdGJKPenetration(a.get(), b.get(), &c, &depth, &dir, &pos) == 0;
                same += h == l;
                // mSeparation is negative in penetration, hence the sign change. With want at 2.0
                // and a separation of -2.01 the error is 0.005.
                if (h) ours.push_back(std::fabs(-double(ia.mSeparation) - want) / want);
                if (l) lib.push_back(std::fabs(double(depth) - wantInflated) / wantInflated);
            }
            char name[48];
            std::snprintf(name, sizeof name, "%s x%g", kGroupName[g], double(k));
            // The pairs column is the number of pairs where ours reported a hit, which can be
            // below the group's size.
            std::printf("%-20s %5zu %7d %12.2e %12.2e %12.2e %12.2e %12.2e %12.2e\n", name, ours.size(), same,
                        quantile(ours, 0.5), quantile(ours, 0.95), quantile(ours, 1.0), quantile(lib, 0.5),
                        quantile(lib, 0.95), quantile(lib, 1.0));
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    // hardware_concurrency may return 0 when the count is unknown; the floor of 1 keeps the thread
    // test at one thread or more.
    const unsigned cpus = std::max(1u, std::thread::hardware_concurrency());
    std::printf("processors: %u\n", cpus);
    makePairs();

    // Before timing: our answers against libccd's, and the support steps.
    const ccd_t c = ccdSettings();
    double stepsOurs[GROUPS] = {}, stepsFull[GROUPS] = {};
    for (int g = 0; g < GROUPS; ++g) {
        int ours = 0, lib = 0, same = 0;
        for (const Pair& p : gPairs[g]) {
            KxCollisionGjk gjk;
            // Both counters are cleared before each of the two loops, so neither sees the other's
            // calls or those libccd makes through the same clouds.
            p.a->calls = p.b->calls = 0;
            const bool h = gjk.isHit(p.a.get(), p.b.get());
            // Only A's count is read, taking one support on A as one step. Dividing each count by
            // the group's size makes the sum a mean.
            stepsOurs[g] += double(p.a->calls) / double(gPairs[g].size());
            p.a->calls = p.b->calls = 0;
            // The answer is ignored here; the call is made for its step count.
            fullLoopOverlap(p.a.get(), p.b.get());
            stepsFull[g] += double(p.a->calls) / double(gPairs[g].size());
            const bool l = ccdGJKIntersect(p.a.get(), p.b.get(), &c) != 0;
            ours += h, lib += l, same += h == l;
        }
        std::printf("%-8s %d pairs: overlapping ours %d, libccd %d, same answer %d\n", kGroupName[g],
                    int(gPairs[g].size()), ours, lib, same);
    }

    depthAgreement();

    benchmark::Initialize(&argc, argv);
    bench::MedianReporter reporter;
    benchmark::RegisterBenchmark("SupportPair", BM_SupportPair)->Repetitions(5)->ReportAggregatesOnly(true);
    for (int g = OVERLAP; g <= FAR; ++g) {
        char name[64];
        // These names are the keys looked up after the run, so prefix and group name must match
        // the strings passed to us below.
        std::snprintf(name, sizeof name, "IsHit/%s", kGroupName[g]);
        benchmark::RegisterBenchmark(name, BM_IsHit)->Arg(g)->Repetitions(5)->ReportAggregatesOnly(true);
        std::snprintf(name, sizeof name, "ClosestPoints/%s", kGroupName[g]);
        benchmark::RegisterBenchmark(name, BM_ClosestPoints)->Arg(g)->Repetitions(5)->ReportAggregatesOnly(true);
        std::snprintf(name, sizeof name, "Libccd/%s", kGroupName[g]);
        benchmark::RegisterBenchmark(name, BM_CcdIntersect)->Arg(g)->Repetitions(5)->ReportAggregatesOnly(true);
        if (g != OVERLAP) {
            std::snprintf(name, sizeof name, "FullLoop/%s", kGroupName[g]);
            benchmark::RegisterBenchmark(name, BM_FullLoop)->Arg(g)->Repetitions(5)->ReportAggregatesOnly(true);
        }
    }
    benchmark::RegisterBenchmark("HitInfo/deep", BM_HitInfo)->Repetitions(5)->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("LibccdPenetration/deep", BM_CcdPenetration)->Repetitions(5)->ReportAggregatesOnly(true);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // The gjk benchmarks keep the library's default unit, nanoseconds, so dividing by 1000 gives
    // microseconds.
    auto us = [&](const std::string& n) { return reporter.medians[n] / 1000.0; };
    const double pair = us("SupportPair");
    std::printf("\nsupport pair (two scans of %d vertices): %.3f us\n", kVertices, pair);
    std::printf("%-26s %9s %9s %9s %11s %11s\n", "query", "ours us", "pairs", "libccd us", "ours/libccd",
                "published");
    for (int g = OVERLAP; g <= FAR; ++g) {
        const std::string gn = kGroupName[g];
        const double o = us("IsHit/" + gn), l = us("Libccd/" + gn), cp = us("ClosestPoints/" + gn);
        // The second number is the cost in support pairs: a query of 5 us with a pair at 0.5 us
        // prints 10.
        std::printf("%-26s %9.3f %9.2f %9.3f %11.3f %11s\n", ("isHit " + gn).c_str(), o, o / pair, l, o / l,
                    g == OVERLAP || g == FAR ? "(aim <=12)" : "");
        std::printf("%-26s %9.3f %9.2f %9s %11s %8.1f us\n", ("getClosestPoints " + gn).c_str(), cp, cp / pair, "",
                    "", kPublishedUs);
        if (g != OVERLAP) {
            const double f = us("FullLoop/" + gn);
            std::printf("%-26s %9.3f %9.2f\n", ("full loop " + gn).c_str(), f, f / pair);
        }
        std::printf("%-26s ours %.1f, full loop %.1f\n", ("  mean support steps " + gn).c_str(), stepsOurs[g],
                    stepsFull[g]);
    }
    const double h = us("HitInfo/deep"), lp = us("LibccdPenetration/deep");
    std::printf("%-26s %9.3f %9.2f %9.3f %11.3f\n", "isHitInfo deep (EPA)", h, h / pair, lp, h / lp);

    const int threads = int(std::min(15u, cpus));
    // The single-thread run finishes before the other starts. A ratio of 1 means that a thread
    // loses nothing when the others run beside it.
    const double one = queriesPerThreadSecond(1), many = queriesPerThreadSecond(threads);
    std::printf("EPA from %d threads: %.0f queries/s per thread, one thread %.0f: ratio %.3f (aim >= 0.8)\n",
                threads, many, one, many / one);
    return 0;
}
