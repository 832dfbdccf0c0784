// Three inner-loop geometry functions beside plain textbook versions, over
// 4096 seeded inputs at unit and 100-unit scale, in the same run: the
// segment pair (clamped closest points without square roots), the point
// against a triangle (the seven Voronoi regions) and the triangle against a
// box (a straight 13-axis separating-axis test). Each pair is checked to
// agree before it is timed. Prints ns per call and ours / reference.
#include "bench/BenchSupport.h"
#include "engine/collision/KxDistance.h"
#include "engine/collision/KxTriangleTest.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <thread>
#include <vector>

namespace {

// Each timed iteration walks this many inputs, and run multiplies by it to get back to a time per
// call, so the two must stay the same number.
constexpr int kInputs = 4096;

// The reference functions work on this plain three-float type. v() copies in x, y and z of a
// vector3 and drops its fourth component, so that one never enters a dot product here.
struct V {
    float x, y, z;
};
inline V sub(V a, V b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline V add(V a, V b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline V mul(V a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float dot(V a, V b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline V cross(V a, V b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline V v(const vector3& p) { return {p.x, p.y, p.z}; }
inline float clamp01(float t) { return t < 0 ? 0 : (t > 1 ? 1 : t); }

// Closest points of two segments by fractions, clamped, no square root.
__attribute__((noinline)) float textbookSegmentSegment(const linesegment& a, const linesegment& b) {
    const V p1 = v(a.p0), q1 = v(a.p1), p2 = v(b.p0), q2 = v(b.p1);
    const V d1 = sub(q1, p1), d2 = sub(q2, p2), r = sub(p1, p2);
    const float aa = dot(d1, d1), e = dot(d2, d2), f = dot(d2, r);
    float s, t;
    // These are squared lengths, so a segment shorter than about 1e-6 counts as a point. Its own
    // fraction is fixed at 0, which keeps its length out of every division.
    if (aa <= 1e-12f && e <= 1e-12f) {
        s = t = 0;
    } else if (aa <= 1e-12f) {
        s = 0;
        t = clamp01(f / e);
    } else {
        const float c = dot(d1, r);
        if (e <= 1e-12f) {
            t = 0;
            s = clamp01(-c / aa);
        } else {
            // den is aa * e times the squared sine of the angle between the segments, so it is 0
            // for parallel ones. Any s serves as a start then; 0 is taken and t follows from it.
            const float bb = dot(d1, d2), den = aa * e - bb * bb;
            s = den != 0 ? clamp01((bb * f - c * e) / den) : 0;
            // t is solved for the already clamped s. If it falls outside the segment it is
            // clamped, and s is solved again for that end point. With a from (0,0,0) to (4,0,0)
            // and b from (1,1,0) to (1,3,0): s = 16/64 = 0.25, t = -2/4 = -0.5, so t becomes 0, s
            // = 4/16 = 0.25, and the squared distance is 1.
            t = (bb * s + f) / e;
            if (t < 0) t = 0, s = clamp01(-c / aa);
            else if (t > 1) t = 1, s = clamp01((bb - c) / aa);
        }
    }
    const V d = sub(add(p1, mul(d1, s)), add(p2, mul(d2, t)));
    return dot(d, d);
}

// The closest point of a triangle by its seven Voronoi regions.
__attribute__((noinline)) float textbookPointTriangle(const vector3& pp, const triangle& t) {
    const V p = v(pp), a = v(t.p0), b = v(t.p1), c = v(t.p2);
    const V ab = sub(b, a), ac = sub(c, a), ap = sub(p, a);
    auto dist = [&](V q) {
        const V d = sub(p, q);
        return dot(d, d);
    };
    // The corner and edge regions are ruled out in turn, and later tests reuse these dot products.
    // When p lies behind a along both edges, a itself is closest.
    const float d1 = dot(ab, ap), d2 = dot(ac, ap);
    if (d1 <= 0 && d2 <= 0) return dist(a);
    const V bp = sub(p, b);
    const float d3 = dot(ab, bp), d4 = dot(ac, bp);
    if (d3 >= 0 && d4 <= d3) return dist(b);
    // vc is the unscaled barycentric weight of c; zero or less puts p on or beyond edge ab. d1 -
    // d3 equals the squared length of ab, so the quotient is the fraction along it. For a (0,0,0),
    // b (4,0,0), c (0,4,0) and p (1,-2,0): d1 = 4, d3 = -12, vc = -128, the fraction is 4/16, the
    // closest point (1,0,0) and the result 4.
    const float vc = d1 * d4 - d3 * d2;
    if (vc <= 0 && d1 >= 0 && d3 <= 0) return dist(add(a, mul(ab, d1 / (d1 - d3))));
    const V cp = sub(p, c);
    const float d5 = dot(ab, cp), d6 = dot(ac, cp);
    if (d6 >= 0 && d5 <= d6) return dist(c);
    const float vb = d5 * d2 - d1 * d6;
    if (vb <= 0 && d2 >= 0 && d6 <= 0) return dist(add(a, mul(ac, d2 / (d2 - d6))));
    const float va = d3 * d6 - d5 * d4;
    // d4 - d3 is bp projected on the edge from b to c, and d5 - d6 is cp projected on the reverse
    // edge. Their sum is the edge's squared length, which makes the quotient a fraction from b
    // towards c.
    if (va <= 0 && (d4 - d3) >= 0 && (d5 - d6) >= 0)
        return dist(add(b, mul(sub(c, b), (d4 - d3) / ((d4 - d3) + (d5 - d6)))));
    // Only the face region is left: dividing by the sum turns the three weights into barycentric
    // coordinates that add up to 1.
    const float den = 1.0f / (va + vb + vc);
    return dist(add(a, add(mul(ab, vb * den), mul(ac, vc * den))));
}

// Thirteen axes, every corner projected on each; the first separating axis
// answers.
__attribute__((noinline)) bool textbookTriangleAABB(const triangle& t, const aabb& box) {
    // Moving the triangle into the box's centred frame makes the box's projection on any axis the
    // symmetric interval from -r to r.
    const V c = mul(add(v(box.minpos), v(box.maxpos)), 0.5f), h = sub(v(box.maxpos), c);
    const V p[3] = {sub(v(t.p0), c), sub(v(t.p1), c), sub(v(t.p2), c)};
    const V e[3] = {sub(p[1], p[0]), sub(p[2], p[1]), sub(p[0], p[2])};
    auto separates = [&](V ax) {
        const float r = h.x * std::fabs(ax.x) + h.y * std::fabs(ax.y) + h.z * std::fabs(ax.z);
        const float a = dot(ax, p[0]), b = dot(ax, p[1]), d = dot(ax, p[2]);
        // The comparisons are strict, so touching counts as overlap. A zero axis, from parallel
        // edges or a flat triangle, gives 0 > 0 and never separates.
        return std::min({a, b, d}) > r || std::max({a, b, d}) < -r;
    };
    for (V u : {V{1, 0, 0}, V{0, 1, 0}, V{0, 0, 1}})
        if (separates(u)) return false;
    // The triangle's plane normal; the nine axes after it are the box directions crossed with the
    // triangle's edges.
    if (separates(cross(e[0], e[1]))) return false;
    for (V u : {V{1, 0, 0}, V{0, 1, 0}, V{0, 0, 1}})
        for (const V& ed : e)
            if (separates(cross(u, ed))) return false;
    return true;
}

// The largest normalised gap over the thirteen axes (positive: apart), to
// leave touching cases out of the agreement check.
float triangleBoxGap(const triangle& t, const aabb& box) {
    const V c = mul(add(v(box.minpos), v(box.maxpos)), 0.5f), h = sub(v(box.maxpos), c);
    const V p[3] = {sub(v(t.p0), c), sub(v(t.p1), c), sub(v(t.p2), c)};
    const V e[3] = {sub(p[1], p[0]), sub(p[2], p[1]), sub(p[0], p[2])};
    V axes[13] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, cross(e[0], e[1])};
    // The first four slots hold the box directions and the triangle normal; the nine edge products
    // fill slots 4 to 12.
    int n = 4;
    for (V u : {V{1, 0, 0}, V{0, 1, 0}, V{0, 0, 1}})
        for (const V& ed : e) axes[n++] = cross(u, ed);
    float worst = -1e30f;
    for (const V& ax : axes) {
        const float l = std::sqrt(dot(ax, ax));
        // A zero-length axis carries no direction, and dividing by its length would give NaN.
        if (l == 0) continue;
        const float r = h.x * std::fabs(ax.x) + h.y * std::fabs(ax.y) + h.z * std::fabs(ax.z);
        const float a = dot(ax, p[0]), b = dot(ax, p[1]), d = dot(ax, p[2]);
        // One of the two differences is positive when the triangle lies wholly beyond one side of
        // the box. Dividing by the axis length turns it into a distance: on x, with half size 1
        // and corners between 3 and 5, the gap is 3 - 1 = 2. Overlap on the axis gives a negative
        // value.
        worst = std::max(worst, std::max(std::min({a, b, d}) - r, -r - std::max({a, b, d})) / l);
    }
    return worst;
}

// Parallel arrays joined by index: a[i] is tested with b[i], and t[i] with both p[i] and box[i].
struct Inputs {
    std::vector<linesegment> a, b;
    std::vector<vector3> p;
    std::vector<triangle> t;
    std::vector<aabb> box;
};

// All values come from one seeded generator in sequence, so adding or moving a draw changes every
// input after it.
Inputs makeInputs(float scale, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(-scale, scale);
    auto pt = [&] { return vector3{u(rng), u(rng), u(rng), 0.0f}; };
    Inputs in;
    for (int i = 0; i < kInputs; ++i) {
        in.a.push_back(linesegment(pt(), pt()));
        in.b.push_back(linesegment(pt(), pt()));
        in.p.push_back(pt());
        in.t.push_back({pt(), pt(), pt()});
        const vector3 c = pt();
        const float h = scale * 0.3f;
        in.box.push_back({{c.x - h, c.y - h, c.z - h, 0}, {c.x + h, c.y + h, c.z + h, 0}});
    }
    return in;
}

// Indexed together with kScale. main fills both entries before agree or run reads them.
Inputs gInputs[2];
const float kScale[2] = {1.0f, 100.0f};

// Agreement before timing: distances within rounding (near-parallel segment
// pairs take a different but valid parallel rule), booleans except where
// the box and triangle touch within rounding.
bool agree() {
    bool ok = true;
    for (int s = 0; s < 2; ++s) {
        const Inputs& in = gInputs[s];
        // The compared values are squared distances, so the tolerance grows with the square of the
        // scale: 0.001 at scale 1 and 10 at scale 100.
        const double tol = 1e-3 * kScale[s] * kScale[s];
        int segBad = 0, triBad = 0, boxBad = 0;
        for (int i = 0; i < kInputs; ++i) {
            const V da = sub(v(in.a[i].p1), v(in.a[i].p0)), db = sub(v(in.b[i].p1), v(in.b[i].p0));
            const float c = dot(da, db) / std::sqrt(dot(da, da) * dot(db, db));
            float sa, sb;
            // 1 - c * c is the squared sine of the angle between the segments, so pairs within
            // about 2.6 degrees of parallel are left out.
            if (1 - c * c > 0.002f &&
                std::fabs(distSqSegmentSegment(in.a[i], in.b[i], &sa, &sb) - textbookSegmentSegment(in.a[i], in.b[i])) > tol)
                ++segBad;
            if (std::fabs(distSqPointTriangle(in.p[i], in.t[i]) - textbookPointTriangle(in.p[i], in.t[i])) > tol) ++triBad;
            const bool ref = textbookTriangleAABB(in.t[i], in.box[i]);
            if (ref != (triangleBoxGap(in.t[i], in.box[i]) <= 0)) ++boxBad;   // the reference against itself
            // The gap is a plain distance, so this margin grows linearly with scale: 0.0001 at
            // scale 1 and 0.01 at scale 100.
            if (std::fabs(triangleBoxGap(in.t[i], in.box[i])) > 1e-4f * kScale[s] &&
                testTriangleAABB(in.t[i], in.box[i]) != ref)
                ++boxBad;
        }
        std::printf("scale %g: disagreements segment %d, point-triangle %d, triangle-box %d\n", kScale[s], segBad,
                    triBad, boxBad);
        ok = ok && segBad == 0 && triBad == 0 && boxBad == 0;
    }
    return ok;
}

// A benchmark function receives only its state, so the scale reaches run through this variable,
// which main sets before each pass.
int gScaleIndex = 0;

template <class Fn>
void run(benchmark::State& state, Fn fn) {
    const Inputs& in = gInputs[gScaleIndex];
    float sink = 0;
    for (auto _ : state) {
        for (int i = 0; i < kInputs; ++i) sink += fn(in, i);
        // Making the running sum observable keeps the compiler from dropping the calls whose
        // results feed it.
        benchmark::DoNotOptimize(sink);
    }
    // A rate, inverted, is seconds per call: 1000 iterations in 0.04096 s are 4096000 calls, or
    // 1e-8 s each. The final table multiplies by 1e9 to show 10 ns.
    state.counters["ns"] = benchmark::Counter(double(state.iterations()) * kInputs,
                                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_SegmentSegment(benchmark::State& st) {
    run(st, [](const Inputs& in, int i) {
        float a, b;
        return distSqSegmentSegment(in.a[i], in.b[i], &a, &b);
    });
}
void BM_TextbookSegmentSegment(benchmark::State& st) {
    run(st, [](const Inputs& in, int i) { return textbookSegmentSegment(in.a[i], in.b[i]); });
}
void BM_PointTriangle(benchmark::State& st) {
    run(st, [](const Inputs& in, int i) { return distSqPointTriangle(in.p[i], in.t[i]); });
}
void BM_TextbookPointTriangle(benchmark::State& st) {
    run(st, [](const Inputs& in, int i) { return textbookPointTriangle(in.p[i], in.t[i]); });
}
void BM_TriangleAABB(benchmark::State& st) {
    // The boolean becomes a number so that it can feed the same sum as the distances.
    run(st, [](const Inputs& in, int i) { return testTriangleAABB(in.t[i], in.box[i]) ? 1.0f : 0.0f; });
}
void BM_TextbookTriangleAABB(benchmark::State& st) {
    run(st, [](const Inputs& in, int i) { return textbookTriangleAABB(in.t[i], in.box[i]) ? 1.0f : 0.0f; });
}

} // namespace

int main(int argc, char** argv) {
    std::printf("processors: %u\n", std::max(1u, std::thread::hardware_concurrency()));
    gInputs[0] = makeInputs(1.0f, 1);
    gInputs[1] = makeInputs(100.0f, 2);
    if (!agree()) {
        std::printf("the functions and their references disagree: not timed\n");
        return 1;
    }
    // Names and functions match by position, and the pairs table below repeats these names as
    // lookup keys, so the three must change together.
    const char* names[6] = {"SegmentSegment", "TextbookSegmentSegment", "PointTriangle",
                            "TextbookPointTriangle", "TriangleAABB", "TextbookTriangleAABB"};
    void (*fns[6])(benchmark::State&) = {BM_SegmentSegment, BM_TextbookSegmentSegment, BM_PointTriangle,
                                         BM_TextbookPointTriangle, BM_TriangleAABB, BM_TextbookTriangleAABB};
    benchmark::Initialize(&argc, argv);
    bench::MedianReporter reporter("ns");
    // One scale at a time, so that each median is kept under its own name.
    char name[64];
    for (int s = 0; s < 2; ++s) {
        // Without this the second pass would run the first scale's entries again, under their old
        // names but on the new scale's inputs.
        benchmark::ClearRegisteredBenchmarks();
        gScaleIndex = s;
        for (int i = 0; i < 6; ++i) {
            std::snprintf(name, sizeof name, "%s@%g", names[i], double(kScale[s]));
            benchmark::RegisterBenchmark(name, fns[i])->Repetitions(5)->ReportAggregatesOnly(true);
        }
        benchmark::RunSpecifiedBenchmarks(&reporter);
    }
    benchmark::Shutdown();
    std::printf("\n%-16s %6s %10s %10s %8s %6s\n", "function", "scale", "ours ns", "ref ns", "ratio", "aim");
    // ratio is ours divided by the reference, so below 1 means ours is faster. aim is only printed
    // beside it and does not affect the exit status.
    const struct {
        const char *ours, *ref;
        double aim;
    } pairs[3] = {{"SegmentSegment", "TextbookSegmentSegment", 1.5},
                  {"PointTriangle", "TextbookPointTriangle", 1.2},
                  {"TriangleAABB", "TextbookTriangleAABB", 1.2}};
    for (const auto& p : pairs)
        for (int s = 0; s < 2; ++s) {
            char a[64], b[64];
            // The key must be formatted exactly as at registration, such as "SegmentSegment@100",
            // or the lookup misses the median.
            std::snprintf(a, sizeof a, "%s@%g", p.ours, double(kScale[s]));
            std::snprintf(b, sizeof b, "%s@%g", p.ref, double(kScale[s]));
            const double o = reporter.medians[a];
            const double r = reporter.medians[b];
            std::printf("%-16s %6g %10.2f %10.2f %8.3f %6.1f\n", p.ours, double(kScale[s]), o * 1e9, r * 1e9, r > 0 ? o / r : 0.0,
                        p.aim);
        }
    return 0;
}
