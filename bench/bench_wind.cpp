// The winds beside plain references measured in the same run: one step of
// the membrane wind field on 40 x 40 cells with four firing generators and
// one of the shallow-water field, against plain loops of the same passes;
// the scene's grass-wind selection for 1,000 boxes among 200 winds against
// a linear scan that picks the same winds; and one animator update with 32
// bindings against 32 direct float stores. Prints ours / plain.
#include "BenchSupport.h"
#include "SceneRig.h"
#include "engine/app/sMain.h"
#include "engine/collision/KxRandom.h"
#include "engine/core/KxPropertyList.h"
#include "engine/environment/rGrassWind.h"
#include "engine/environment/uGrassWind.h"
#include "engine/environment/uWind.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kSide = 40;
// Cells are numbered row by row, so a cell's neighbours are one index away sideways and kSide away
// in the other direction.
constexpr uint32_t kCells = kSide * kSide;

// Every generator on and firing every step.
void setUpStepping(uWind& w) {
    w.mUpdateInterval = 0.5f;
    // The comma joins both assignments into the loop's single statement, so each generator gets
    // its flag and its zero time.
    for (auto& g : w.mWindGenerator) g.mBeFlag = true, g.mLogisticTime = 0;
    w.start();
}

// A plane generator uses n and d, a spherical one c and r. Of all the fields only val changes from
// step to step.
struct PlainGen {
    bool plane;
    float n[3], d, c[3], r, force, ratio, coef, val;
};

// The same four generators and membrane step written plainly over flat arrays.
struct PlainField {
    // At the start of a step p holds the field one step back, c the current one, and n is scratch
    // space for the next.
    std::vector<float> p, c, n;
    PlainGen g[4];
    KxRandom rng;
    // Reads world-space generator values, so the uWind passed in must already be set up and
    // started.
    explicit PlainField(const uWind& w) : p(kCells * 3), c(kCells * 3), n(kCells * 3) {
        for (int i = 0; i < 4; ++i) {
            const auto& s = w.mWindGenerator[i];
            g[i] = {s.mGeneratorType == 0,
                    {s.mWorldNormal.x, s.mWorldNormal.y, s.mWorldNormal.z},
                    s.mWorldDist,
                    {s.mWorldCentre.x, s.mWorldCentre.y, s.mWorldCentre.z},
                    s.mWorldRadius,
                    s.mMaxForce,
                    s.mForceRandomRatio,
                    s.mLogisticCoef,
                    s.mLogisticVal};
        }
    }
    // First the generators push the current field, then every cell gets its next value, then the
    // arrays change roles. Keeping it out of line stops the compiler from merging the step into
    // the timed loop.
    __attribute__((noinline)) void step() {
        for (PlainGen& q : g) {
            // Logistic map: with a coefficient of 3.5, a value of 0.5 becomes 0.875. The
            // generator's force for the whole step is scaled by it.
            q.val = q.coef * q.val * (1.0f - q.val);
            // The reach is the radius plus one unit, kept squared so that cells out of reach are
            // rejected without a square root.
            const float f = q.force * q.val, rr = (1.0f + q.r) * (1.0f + q.r);
            for (uint32_t i = 0; i < kCells; ++i) {
                // Centre of a 10-unit cell on a grid around the origin: column 0 lies at -195 and
                // column 39 at 195.
                const float cx = -200.0f + (float(i % kSide) + 0.5f) * 10.0f, cz = -200.0f + (float(i / kSide) + 0.5f) * 10.0f;
                float d[3];
                if (q.plane) {
                    // Passes cells behind the plane and up to one unit in front of it. The cells
                    // lie at height 0, so the normal's y part drops out.
                    if (!(1.0f >= q.n[0] * cx + q.n[2] * cz + q.d)) continue;
                    d[0] = q.n[0], d[1] = q.n[1], d[2] = q.n[2];
                } else {
                    const float o[3] = {cx - q.c[0], -q.c[1], cz - q.c[2]};
                    const float l2 = o[0] * o[0] + o[1] * o[1] + o[2] * o[2];
                    if (!(rr >= l2)) continue;
                    const float l = std::sqrt(l2);
                    // At the generator's own centre the length is near zero; the tiny offset is
                    // then used as it is instead of being divided by it.
                    for (int k = 0; k < 3; ++k) d[k] = l < 1.1920929e-7f ? o[k] : o[k] / l;
                }
                // The random number becomes a factor between 1 + ratio and 1 - ratio, so a ratio
                // of 0.25 gives 1.25 down to 0.75. One number is drawn per cell in reach, which
                // ties the sequence to the cells that passed the test.
                const float s = (1.0f + q.ratio - 2.0f * q.ratio * float(double(rng.next()) * 0x1p-32)) * f;
                for (int k = 0; k < 3; ++k) c[i * 3 + k] += d[k] * s;
            }
        }
        for (uint32_t row = 0; row < kSide; ++row)
            for (uint32_t col = 0; col < kSide; ++col) {
                const uint32_t i = row * kSide + col;
                for (int k = 0; k < 3; ++k) {
                    // At the grid's edge the cell's own previous value stands in for the missing
                    // neighbour.
                    const float self = p[i * 3 + k];
                    const float l = col ? c[(i - 1) * 3 + k] : self, r = col + 1 < kSide ? c[(i + 1) * 3 + k] : self;
                    const float b = row ? c[(i - kSide) * 3 + k] : self;
                    const float a = row + 1 < kSide ? c[(i + kSide) * 3 + k] : self;
                    // Wave step: half the sum of the four neighbours minus the cell's previous
                    // value, damped by 2 percent. A lone 1 in a field at rest gives each neighbour
                    // 0.49 on the next step.
                    n[i * 3 + k] = ((l + r + b + a) * 0.5f - self) * 0.98f;
                }
            }
        // After the two swaps p is the field just used, c the new one and n the oldest, whose
        // values the next step overwrites in full. Only the vectors' buffers change hands; no cell
        // is copied.
        std::swap(p, c);
        std::swap(c, n);
    }
};

void BM_WindStep(benchmark::State& state) {
    sMain main;
    uWind w;
    setUpStepping(w);
    for (auto _ : state) {
        w.move();
        benchmark::DoNotOptimize(w.getFieldOutput());
    }
}
BENCHMARK(BM_WindStep)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_PlainWindStep(benchmark::State& state) {
    uWind w;
    setUpStepping(w);
    // The uWind only supplies the starting values here and is never moved.
    PlainField f(w);
    for (auto _ : state) {
        f.step();
        benchmark::DoNotOptimize(f.p.data());
    }
}
BENCHMARK(BM_PlainWindStep)->Repetitions(5)->ReportAggregatesOnly(true);

// The shallow passes written plainly: three advections by bilinear samples,
// depth, velocities, border and output.
struct PlainShallow {
    // The grid is staggered: u sits between a cell and its left neighbour, v between a cell and
    // the one in the row before. This is why the passes below average velocities before using
    // them.
    std::vector<float> depth, u, v, surf, work;
    std::vector<float> out;
    PlainShallow() : depth(kCells, 50.0f), u(kCells), v(kCells), surf(kCells, 50.0f), work(kCells), out(kCells * 3) {}
    // The clamp comes first, so the casts to unsigned never see a negative number. On the last row
    // r1 equals r0 and the fraction is 0, so nothing is read past the end.
    static float at(const std::vector<float>& f, float r, float c) {
        r = std::clamp(r, 0.0f, float(kSide - 1)), c = std::clamp(c, 0.0f, float(kSide - 1));
        const uint32_t r0 = uint32_t(r), c0 = uint32_t(c);
        const float fr = r - float(r0), fc = c - float(c0);
        const uint32_t c1 = std::min(c0 + 1, kSide - 1), r1 = std::min(r0 + 1, kSide - 1);
        const float lo = f[r0 * kSide + c0] + (f[r0 * kSide + c1] - f[r0 * kSide + c0]) * fc;
        const float hi = f[r1 * kSide + c0] + (f[r1 * kSide + c1] - f[r1 * kSide + c0]) * fc;
        return lo + (hi - lo) * fr;
    }
    __attribute__((noinline)) void step() {
        const float s = 0.016f, k = -9.8f * 0.016f;
        // For each inner cell, follows the velocity back over one time step and samples the field
        // there. Results go to work first, because writing in place would let later cells read
        // values already moved.
        auto pass = [&](std::vector<float>& f, auto dr, auto dc) {
            for (uint32_t i = 1; i + 1 < kSide; ++i)
                for (uint32_t j = 1; j + 1 < kSide; ++j)
                    work[i * kSide + j] = at(f, float(i) - dr(i, j) * s, float(j) - dc(i, j) * s);
            for (uint32_t i = 1; i + 1 < kSide; ++i)
                for (uint32_t j = 1; j + 1 < kSide; ++j) f[i * kSide + j] = work[i * kSide + j];
        };
        auto V = [&](uint32_t i, uint32_t j) { return v[i * kSide + j]; };
        auto U = [&](uint32_t i, uint32_t j) { return u[i * kSide + j]; };
        pass(depth, [&](uint32_t i, uint32_t j) { return (V(i, j) + V(i + 1, j)) / 2; },
             [&](uint32_t i, uint32_t j) { return (U(i, j) + U(i, j + 1)) / 2; });
        // v's own position lies between two rows, so u is averaged from the four points around it.
        pass(v, [&](uint32_t i, uint32_t j) { return V(i, j); },
             [&](uint32_t i, uint32_t j) { return (U(i, j) + U(i, j + 1) + U(i - 1, j) + U(i - 1, j + 1)) / 4; });
        // Runs after the pass above, so u is carried by the v that has already been moved.
        pass(u, [&](uint32_t i, uint32_t j) { return (V(i, j - 1) + V(i + 1, j - 1) + V(i + 1, j) + V(i, j)) / 4; },
             [&](uint32_t i, uint32_t j) { return U(i, j); });
        for (uint32_t i = 1; i + 1 < kSide; ++i)
            for (uint32_t j = 1; j + 1 < kSide; ++j) {
                const uint32_t c = i * kSide + j;
                // Outflow lowers the depth: at 50 with a divergence of 1 it drops by 50 x 0.5 x
                // 0.016 = 0.4. A cell reads no depth but its own, so updating in place is fine.
                depth[c] += depth[c] * ((v[c + kSide] - v[c]) + (u[c + 1] - u[c])) * -0.5f * 0.016f;
            }
        for (uint32_t c = 0; c < kCells; ++c) surf[c] = depth[c];
        // Starts at row 2, so the velocity between rows 0 and 1 is not accelerated. A surface 1
        // higher than in the row before changes v by -0.1568, which drives the flow towards the
        // lower side.
        for (uint32_t i = 2; i + 1 < kSide; ++i)
            for (uint32_t j = 1; j + 1 < kSide; ++j) v[i * kSide + j] += (surf[i * kSide + j] - surf[(i - 1) * kSide + j]) * k;
        for (uint32_t i = 1; i + 1 < kSide; ++i)
            for (uint32_t j = 2; j + 1 < kSide; ++j) u[i * kSide + j] += (surf[i * kSide + j] - surf[i * kSide + j - 1]) * k;
        // Holds the outermost inner columns, and below them the rows, at the starting depth of 50.
        for (uint32_t i = 0; i < kSide; ++i) depth[i * kSide + 1] = depth[i * kSide + kSide - 2] = 50.0f;
        for (uint32_t j = 0; j < kSide; ++j) depth[kSide + j] = depth[(kSide - 2) * kSide + j] = 50.0f;
        for (uint32_t c = 0; c < kCells; ++c) {
            // Cells without water give no wind. The middle component is never written and keeps
            // the zero from the constructor.
            const bool wet = depth[c] > 0.0f;
            out[c * 3] = wet ? u[c] : 0.0f, out[c * 3 + 2] = wet ? v[c] : 0.0f;
        }
    }
};

// The field passes alone on both sides: the generators stay off.
void BM_ShallowStep(benchmark::State& state) {
    uShallowWind w;
    for (auto& g : w.mWindGenerator) g.mBeFlag = false;
    w.start();
    for (auto _ : state) {
        // Calls the field update directly instead of move(), so that only the passes written out
        // in PlainShallow are timed.
        w.updateField();
        benchmark::DoNotOptimize(w.getFieldOutput());
    }
}
BENCHMARK(BM_ShallowStep)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_PlainShallowStep(benchmark::State& state) {
    PlainShallow f;
    for (auto _ : state) {
        f.step();
        benchmark::DoNotOptimize(f.out.data());
    }
}
BENCHMARK(BM_PlainShallowStep)->Repetitions(5)->ReportAggregatesOnly(true);

// ---- selection ----

constexpr uint32_t kWinds = 200, kBoxes = 1000, kPick = 4;

// The scene comes from the base class, so it exists before the winds are made and is still there
// when the destructor deletes them.
struct WindWorld : bench::SceneRig {
    std::vector<uGrassWind*> winds;
    std::vector<aabb> boxes;
    WindWorld() {
        std::mt19937 rng(110);
        std::uniform_real_distribution<float> xz(-5000.0f, 5000.0f), r(100.0f, 600.0f), half(20.0f, 200.0f);
        for (uint32_t i = 0; i < kWinds; ++i) {
            uGrassWind* w;
            // The tests run in this order, so the 200 winds divide into 20 directional, 120 point
            // and 60 line winds.
            if (i % 10 == 0) {
                w = new uGrassWindDirection;
            } else if (i % 3) {
                auto* p = new uGrassWindPoint;
                // Braces fix the order of the random calls from left to right, which keeps the
                // layout the same from run to run with the fixed seed.
                p->mPoint = {xz(rng), 0, xz(rng), 0};
                p->mAttenuation = r(rng);
                p->place();
                w = p;
            } else {
                auto* l = new uGrassWindLine;
                const float x = xz(rng), z = xz(rng);
                l->mTailPoint = {x, 0, z, 0};
                l->mHeadPoint = {x + r(rng), 0, z + r(rng), 0};
                l->place();
                w = l;
            }
            // Priorities run from 0 to 199 and may repeat, so the selection also has to deal with
            // ties.
            w->Priority = rng() % 200;
            w->setBeFlag(cUnit::BE_ACTIVE);
            winds.push_back(w);
        }
        for (uint32_t i = 0; i < kBoxes; ++i) {
            const float x = xz(rng), z = xz(rng), h = half(rng);
            boxes.push_back({{x - h, -h, z - h, 0}, {x + h, h, z + h, 0}});
        }
        // Must follow the creation of all winds, so that the scene has taken them in before the
        // first selection.
        scene->update();
    }
    ~WindWorld() {
        for (uGrassWind* w : winds) delete w;
    }
};
WindWorld* gWindWorld = nullptr;

// Adds up the squared distance from the sphere's centre to the box, axis by axis, with 0 where the
// centre is within the box's span. Contact counts: a centre 3 outside one face with radius 3 gives
// 9 <= 9.
bool plainTouches(const aabb& b, const sphere& s) {
    float d = 0.0f;
    const float c[3] = {s.pos.x, s.pos.y, s.pos.z}, lo[3] = {b.minpos.x, b.minpos.y, b.minpos.z},
                hi[3] = {b.maxpos.x, b.maxpos.y, b.maxpos.z};
    for (int k = 0; k < 3; ++k) {
        const float e = c[k] < lo[k] ? lo[k] - c[k] : c[k] > hi[k] ? c[k] - hi[k] : 0.0f;
        d += e * e;
    }
    return d <= s.r * s.r;
}

// Directional winds first in registry order, then the others by priority.
__attribute__((noinline)) uint32_t linearPick(const std::vector<uGrassWind*>& winds, const aabb& box, uGrassWind** out) {
    uint32_t n = 0;
    for (uGrassWind* w : winds)
        if (n < kPick && w->mEffectKind == uGrassWind::SHAPE_DIRECTION && w->isDrawable()) out[n++] = w;
    // Marks the end of the directional winds. The insertion below stops at this slot, so no
    // priority can push one of them out.
    const uint32_t d = n;
    for (uGrassWind* w : winds) {
        if (w->mEffectKind == uGrassWind::SHAPE_DIRECTION || !w->isDrawable()) continue;
        sphere s{};
        w->getBoundingSphere(&s);
        if (!plainTouches(box, s)) continue;
        // Insertion from the back. With a full list the search starts one past the end, and the
        // lowest entry falls off. Priorities 9, 7, 5, 3 and a new 6 end as 9, 7, 6, 5. The strict
        // comparison leaves the earlier wind in front on a tie.
        uint32_t at = n < kPick ? n++ : kPick;
        while (at > d && out[at - 1]->Priority < w->Priority) {
            if (at < kPick) out[at] = out[at - 1];
            --at;
        }
        if (at < kPick) out[at] = w;
    }
    return n;
}

void BM_SetupGrassWinds(benchmark::State& state) {
    WindWorld& w = *gWindWorld;
    for (auto _ : state) {
        // One iteration covers all 1,000 boxes as well as opening and finishing the draw, so the
        // time is for the whole batch.
        cDraw& d = w.begin();
        for (const aabb& b : w.boxes) w.scene->setupGrassWinds(&d, kPick, b, 0xFF, 0xFF, 1.0f, 1.0f, 1.0f);
        d.finish();
    }
}
BENCHMARK(BM_SetupGrassWinds)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

void BM_LinearWindScan(benchmark::State& state) {
    WindWorld& w = *gWindWorld;
    uGrassWind* out[kPick];
    for (auto _ : state)
        for (const aabb& b : w.boxes) {
            benchmark::DoNotOptimize(linearPick(w.winds, b, out));
            // Makes the compiler treat the picks in out as read, not just the returned count.
            benchmark::ClobberMemory();
        }
}
BENCHMARK(BM_LinearWindScan)->Repetitions(5)->ReportAggregatesOnly(true)->Unit(benchmark::kMicrosecond);

// ---- animator ----

// 32 float properties for an animation to drive.
struct ThirtyTwoFloats : uGrassEffect {
    float value[32] = {};
    // Each property needs a name buffer of its own that lives as long as the unit, as the list is
    // handed pointers to them.
    char names[32][8] = {};
    void createPropertyList(KxPropertyList* list) override {
        for (int i = 0; i < 32; ++i) {
            std::snprintf(names[i], sizeof names[i], "f%d", i);
            list->addField(this, PT_F32, names[i], &value[i]);
        }
    }
};

void BM_AnimatorUpdate(benchmark::State& state) {
    auto* r = new rGrassWind;
    // Looping keeps the animation going however many updates the benchmark decides to run.
    r->mLoop = true;
    for (int i = 0; i < 32; ++i) {
        char name[8];
        // These names must match the ones ThirtyTwoFloats registers, f0 to f31, for the animator
        // to pair sets with properties.
        std::snprintf(name, sizeof name, "f%d", i);
        auto* s = new rGrassWind::cParamSet(name);
        // The keys start and end at 0 with 65535 halfway, so the loop closes without a jump.
        const uint32_t keys[] = {rGrassWind::cParamSet::makeKey(0, 0), rGrassWind::cParamSet::makeKey(50, 65535),
                                 rGrassWind::cParamSet::makeKey(100, 0)};
        s->setKeys(keys, 3);
        r->addParamSet(s);
    }
    ThirtyTwoFloats unit;
    rGrassWind::cParamAnimator a;
    a.bind(&unit, r);
    // With fewer bindings an update would do less work than the 32 stores it is compared with.
    if (a.mBindingNum != 32) state.SkipWithError("not 32 bindings");
    for (auto _ : state) {
        a.update(1.0f);
        benchmark::DoNotOptimize(unit.value);
    }
    r->release();
}
BENCHMARK(BM_AnimatorUpdate)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_DirectStores(benchmark::State& state) {
    float value[32] = {};
    float x = 0.0f;
    for (auto _ : state) {
        // A changing value keeps the stores from being moved out of the loop as constants.
        x += 0.01f;
        for (float& v : value) v = x;
        benchmark::DoNotOptimize(value);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DirectStores)->Repetitions(5)->ReportAggregatesOnly(true);

} // namespace

int main(int argc, char** argv) {
    // Lives on main's stack for the whole run; the global pointer is set before any benchmark can
    // use it.
    WindWorld world;
    gWindWorld = &world;
    benchmark::Initialize(&argc, argv);
    bench::MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto ratio = [&](const char* ours, const char* plain, const char* what, const char* aim) {
        // Medians are looked up by benchmark name, and a pair with either one missing is not
        // printed. They come in the unit each benchmark was registered with, so the ns or us in
        // the labels below must follow a change there.
        const auto a = reporter.medians.find(ours), b = reporter.medians.find(plain);
        if (a == reporter.medians.end() || b == reporter.medians.end() || b->second <= 0) return;
        std::printf("%s: ours %.3f, the reference %.3f, ours / reference %.2f (aim %s; %u processors)\n", what,
                    a->second, b->second, a->second / b->second, aim, std::thread::hardware_concurrency());
    };
    ratio("BM_WindStep", "BM_PlainWindStep", "one wind field step, 40 x 40, four generators (ns)", "<= 1.25");
    ratio("BM_ShallowStep", "BM_PlainShallowStep", "one shallow wind step, 40 x 40 (ns)", "<= 1.25");
    ratio("BM_SetupGrassWinds", "BM_LinearWindScan", "grass winds for 1,000 boxes among 200 winds (us)", "<= 0.5");
    ratio("BM_AnimatorUpdate", "BM_DirectStores", "one animator update, 32 bindings (ns)", "<= 5");
    gWindWorld = nullptr;
    return 0;
}
