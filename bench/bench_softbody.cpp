// Soft bodies: one simulated step of a 64 x 16 body (two constraint
// iterations, eight spheres) through the device's soft-body stages beside a
// plain loop doing the same per-texel integrate, constrain and collide
// arithmetic in the same run, the ratio at one worker; then the processor
// side of one frame (shape lists, wind, clock) for 16 bodies.
#include "BenchSupport.h"
#include "content/ModWriter.h"
#include "engine/app/sMain.h"
#include "engine/collision/sCollisionNode.h"
#include "engine/environment/uGrassWind.h"
#include "engine/model/rModel.h"
#include "engine/model/uModel.h"
#include "engine/physics/softbody/rSoftBodyWeightMap.h"
#include "engine/physics/softbody/uSimSoftBody.h"
#include "platform/gfx/Trace.h"
#include "tests/engine/physics/SoftBodyTestSupport.h"
#include "tests/platform/gfx/SoftBodyStrip.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <thread>

// Two versions of the same soft-body step are timed on one worker, and then the per-frame work of
// sixteen real units. addSpheres() feeds the same eight spheres to the device strip and to
// PlainBody, which keeps its positions in three buffers and swaps them between passes. The
// benchmarks report through a counter in microseconds per iteration. main runs them in two groups
// because a reporter collects the medians of one counter name, and it clears the registrations in
// between.
KX_IMPLEMENT_CLASS(softtest::TestWeightMap, rSoftBodyWeightMap)

namespace {

constexpr uint32_t kRows = 16;

// Four floats a sphere, centre then radius. Centres lie at x = 0, 80 up to 560 and 5 off the
// sheet's starting plane; with radius 20 they cut into it, so the collision branch has work to do.
void addSpheres(std::vector<float>& s) {
    for (int k = 0; k < 8; ++k) s.insert(s.end(), {80.0f * float(k), -60.0f, 5.0f, 20.0f});
}

void BM_StageStep(benchmark::State& state) {
    plat::gfx::setRasterWorkers(1);
    softstrip::SoftStrip s(kRows);
    addSpheres(s.spheres);
    for (auto _ : state) {
        s.step(2);
        benchmark::DoNotOptimize(s.state[s.ring[1]].v.data());
    }
    // A rate divides the value by the elapsed seconds, and the inversion turns that round: 1000
    // iterations in 0.05 s give 0.001 / 0.05 = 0.02, inverted 50 us per step.
    state.counters["us_per_step"] = benchmark::Counter(double(state.iterations()) * 1e-6, benchmark::Counter::kIsRate |
                                                                                          benchmark::Counter::kInvert);
}

// The same arithmetic as plain loops over arrays of positions.
struct PlainBody {
    // Must stay declared before the vectors: members are initialised in declaration order and
    // their sizes use n, here 1024.
    uint32_t n = 64 * kRows;
    // b holds the current positions, a those of the step before, and c is scratch space. anchorW
    // and wind have one value per point.
    std::vector<float> a, b, c, anchorW, wind;
    // Neighbour above, right, below and left, with -1 for none. Point 64, the first of row 1, has
    // 0, 65, 128 and -1.
    std::vector<int32_t> nb[4];
    std::vector<float> spheres;
    PlainBody() : a(n * 3), b(n * 3), c(n * 3), anchorW(n), wind(n) {
        for (auto& l : nb) l.assign(n, -1);
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t row = i / 64, col = i % 64;
            a[3 * i] = b[3 * i] = float(10 * col);
            a[3 * i + 1] = b[3 * i + 1] = -10.0f * float(row);
            a[3 * i + 2] = b[3 * i + 2] = 0.0f;
            // Only the top row is pinned to its anchor, and it takes no wind.
            anchorW[i] = row == 0 ? 1.0f : 0.0f;
            wind[i] = row == 0 ? 0.0f : 1.0f;
            if (row > 0) nb[0][i] = int32_t(i - 64);
            if (col < 63) nb[1][i] = int32_t(i + 1);
            if (row + 1 < kRows) nb[2][i] = int32_t(i + 64);
            if (col > 0) nb[3][i] = int32_t(i - 1);
        }
        addSpheres(spheres);
    }
    // The rest positions equal the starting ones. Only the top row's entries matter, as the other
    // weights are zero.
    std::vector<float> anchor() const {
        std::vector<float> p(n * 3);
        for (uint32_t i = 0; i < n; ++i) p[3 * i] = float(10 * (i % 64)), p[3 * i + 1] = -10.0f * float(i / 64);
        return p;
    }
    void step(const std::vector<float>& anchorPos) {
        const float dt2 = (1.0f / 30.0f) * (1.0f / 30.0f), keep = 1.0f - 0.02f;
        for (uint32_t i = 0; i < n; ++i) {
            const float f[3] = {0.0f, -980.0f, wind[i] * 300.0f};
            // Verlet integration: the velocity is the difference b - a, damped to 98 %. Gravity
            // adds -980 / 900, about -1.09, to y in each step.
            for (int k = 0; k < 3; ++k) c[3 * i + k] = b[3 * i + k] + (b[3 * i + k] - a[3 * i + k]) * keep + f[k] * dt2;
        }
        // After both swaps a holds the old current positions, b the new ones, and c the oldest,
        // free to be overwritten.
        std::swap(a, b);
        std::swap(b, c);
        // Two iterations of eight passes. Passes 0 to 3 of each pull along one neighbour
        // direction; 4 to 7 apply only the anchor. Pass 9, for example, has 9 & 7 = 1 and pulls to
        // the right-hand neighbour.
        for (uint32_t pass = 0; pass < 16; ++pass) {
            const std::vector<int32_t>& l = nb[pass & 3];
            const bool linked = (pass & 7) < 4;
            // Points are read from b and written to c, so a point never sees a neighbour already
            // moved in the same pass, and the loop order does not change the result.
            for (uint32_t i = 0; i < n; ++i) {
                float q[3] = {b[3 * i], b[3 * i + 1], b[3 * i + 2]};
                if (linked && l[i] >= 0) {
                    const float* o = &b[3 * size_t(l[i])];
                    const float d[3] = {o[0] - q[0], o[1] - q[1], o[2] - q[2]};
                    const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
                    if (len > 1e-7f) {
                        // Half of the error against the rest length 10. A neighbour 14 away gives
                        // s = 0.5 * 4 / 14, a move of 2 towards it; one closer than 10 makes s
                        // negative and pushes the point away.
                        const float s = 0.5f * (len - 10.0f) / len;
                        for (int k = 0; k < 3; ++k) q[k] += d[k] * s;
                    }
                }
                for (int k = 0; k < 3; ++k) c[3 * i + k] = q[k] + (anchorPos[3 * i + k] - q[k]) * anchorW[i];
            }
            // Only b and c change places. a keeps the positions from before the step, so the
            // corrections count as velocity in the next one.
            std::swap(b, c);
        }
        for (uint32_t i = 0; i < n; ++i) {
            float q[3] = {b[3 * i], b[3 * i + 1], b[3 * i + 2]};
            for (uint32_t s = 0; s < 8; ++s) {
                const float* e = &spheres[4 * s];
                const float v[3] = {q[0] - e[0], q[1] - e[1], q[2] - e[2]};
                const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
                // Points within radius + 1 are moved out to that distance. A point 5 from a centre
                // of radius 20 ends 21 from it, in the same direction; one exactly at the centre
                // has no direction and is left alone.
                if (len < e[3] + 1.0f && len > 1e-7f)
                    for (int k = 0; k < 3; ++k) q[k] = e[k] + v[k] * (e[3] + 1.0f) / len;
            }
            for (int k = 0; k < 3; ++k) c[3 * i + k] = q[k];
        }
        std::swap(b, c);
    }
};

// The body is not reset between iterations, so the sheet goes on swinging. The anchors are built
// outside the timed loop.
void BM_PlainStep(benchmark::State& state) {
    PlainBody p;
    const std::vector<float> anchor = p.anchor();
    for (auto _ : state) {
        p.step(anchor);
        benchmark::DoNotOptimize(p.b.data());
    }
    state.counters["us_per_step"] = benchmark::Counter(double(state.iterations()) * 1e-6, benchmark::Counter::kIsRate |
                                                                                          benchmark::Counter::kInvert);
}


// Sixteen bound bodies, each touched by eight spheres, in the wind of three units.
void BM_ProcessorFrame(benchmark::State& state) {
    sMain main;
    main.mFps = 60;
    main.mDeltaTime = 2;
    content::ModModel m;
    m.joints.resize(1);
    const std::vector<uint8_t> file = content::writeMod(m);
    std::vector<std::unique_ptr<uModel>> targets;
    std::vector<std::unique_ptr<uSimSoftBody>> sims;
    sCollision::Node partner;
    std::vector<std::unique_ptr<KxGeomSphere>> spheres;
    for (int k = 0; k < 8; ++k) {
        spheres.emplace_back(new KxGeomSphere);
        spheres.back()->mSphere = {{float(k), 0, 0}, 2};
        partner.addGeometryWithParam(spheres.back().get(), 0xFFFFFFFFu, 0xFFFFFFFFu, nullptr, false, false);
    }
    uGrassWindDirection dir;
    uGrassWindPoint p1, p2;
    cUnit* winds[3] = {&dir, &p1, &p2};
    for (int b = 0; b < 16; ++b) {
        targets.emplace_back(new uModel);
        auto* res = new rModel;
        res->loadImage(file.data(), uint32_t(file.size()));
        res->setBuffers(nullptr, nullptr);
        targets.back()->setModel(res);
        res->release();
        targets.back()->updateWorldMatrix();
        targets.back()->setBeFlag(cUnit::BE_ACTIVE);
        sims.emplace_back(new uSimSoftBody);
        uSimSoftBody& s = *sims.back();
        // A plain pointer: the target has to outlive the body, which decides the order of the
        // cleanup below.
        s.mpTargetUnit = targets.back().get();
        s.mEnableVTF = true;
        auto* w = new softtest::TestWeightMap;
        w->mRows = kRows;
        // 64 points in each of 16 rows, 1024, the size of the body in the step benchmarks.
        w->mVertexNum = 64 * kRows;
        w->mSettings.mDetailedWind = true;
        s.setResWeightMap(w);
        w->release();
        s.mColliderCollision = true;
    }
    for (auto _ : state) {
        // One iteration covers all sixteen bodies, so us_per_frame is for the whole set: 160 us
        // would be 10 us a body. The contacts are handed in before moveAfter().
        for (auto& s : sims) {
            for (uint32_t i = 0; i < 8; ++i) s->onContact(0, nullptr, &partner, nullptr, 0, 0, 0, int32_t(i), 0);
            s->moveAfter();
            s->sumWinds(winds, 3, s->targetBox());
        }
    }
    // What was measured did the work: every body holds its eight spheres.
    for (auto& s : sims)
        if (s->getList(uSimSoftBody::LIST_SPHERE).mCount != 8) state.SkipWithError("a body skipped its frame");
    state.counters["us_per_frame"] = benchmark::Counter(double(state.iterations()) * 1e-6, benchmark::Counter::kIsRate |
                                                                                           benchmark::Counter::kInvert);
    // The bodies go first, while the models they point to still exist.
    sims.clear();
    for (auto& t : targets) t->setModel(nullptr);
}

} // namespace

int main(int argc, char** argv) {
    std::printf("processors: %u\n", std::max(1u, std::thread::hardware_concurrency()));
    benchmark::Initialize(&argc, argv);
    bench::MedianReporter reporter("us_per_step");
    benchmark::RegisterBenchmark("BM_StageStep", BM_StageStep)->Repetitions(5)->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("BM_PlainStep", BM_PlainStep)->Repetitions(5)->ReportAggregatesOnly(true);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Without this the second run would repeat the two step benchmarks.
    benchmark::ClearRegisteredBenchmarks();
    bench::MedianReporter frames("us_per_frame");
    benchmark::RegisterBenchmark("BM_ProcessorFrame", BM_ProcessorFrame)->Repetitions(5)->ReportAggregatesOnly(true);
    benchmark::RunSpecifiedBenchmarks(&frames);
    // Looking up a missing name yields 0, which the guard on the division below covers.
    const double ours = reporter.medians["BM_StageStep"], plain = reporter.medians["BM_PlainStep"];
    // This ratio is plain over stages: stages at 100 us and the plain loop at 50 us print 0.50.
    std::printf("\n64 x 16 body, 2 iterations, 8 spheres, one worker: stages %.1f us, plain loop %.1f us per step, "
                "plain/stages %.2f (aim 0.5)\n",
                ours, plain, ours > 0 ? plain / ours : 0.0);
    std::printf("processor side of one frame for 16 bodies: %.1f us (aim under 200)\n", frames.medians["BM_ProcessorFrame"]);
    benchmark::Shutdown();
    return 0;
}
