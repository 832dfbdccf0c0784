// The joint-chain constraint's frame: node sub-steps per second of one
// spring group of 5, 10, 20 and 40 nodes (mSolve 2, collision and angle
// limits off; the frame samples the pose, steps and writes the output
// pose), beside a plain structure-of-arrays loop doing the same per-node
// spring, damping, gravity and integration work in the same run; the rates,
// microseconds a frame at 20 nodes and the ratio. Then the allocations of
// 100 frames.
#include "BenchSupport.h"
#include "tests/support/CountingAllocator.h"
#include "content/ChainWriter.h"
#include "content/ModWriter.h"
#include "engine/model/chain/rChain.h"
#include "engine/model/chain/uCnsChain.h"
#include "engine/model/rModel.h"
#include "engine/model/uModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Times one frame of a spring chain held by a model and sets it against a hand-written loop over
// flat arrays. Both benchmarks count their work as solver steps times nodes times nodes, so their
// rates can be divided directly. The reporter keeps each run's median under its registered name
// while the benchmarks run; main then reads these back by rebuilding the same names, so the table
// can only be printed after the run. A last pass, outside the benchmark library, counts heap
// allocations on a fresh rig.
KX_IMPLEMENT_CLASS_FLAGS(CountingAllocator, KxAllocator, "CountingAllocator", KxDTI::FLAG_ABSTRACT)

namespace {

constexpr int kSizes[] = {5, 10, 20, 40};
constexpr uint32_t kSolve = 2;

// A root and n joints hanging along -z from it, one unit apart; the chain
// on joints 1..n, the first anchored.
struct CnsRig {
    std::unique_ptr<uModel> model{new uModel};
    std::unique_ptr<uCnsChain> cns{new uCnsChain};

    explicit CnsRig(int n) {
        content::ModModel m;
        for (int i = 0; i <= n; ++i) {
            content::ModJoint j;
            j.number = uint8_t(i);
            j.parent = i == 0 ? 0xFF : uint8_t(i - 1);
            // Each joint sits one unit down -z from its parent, so joint 3 ends up at z = -3. The
            // root stays at the origin.
            j.rest[14] = j.offset[2] = i == 0 ? 0.0f : -1.0f;
            m.joints.push_back(j);
        }
        const std::vector<uint8_t> mod = content::writeMod(m);
        auto* res = new rModel;
        res->loadImage(mod.data(), uint32_t(mod.size()));
        res->setBuffers(nullptr, nullptr);
        model->setModel(res);
        res->release();
        model->setBeFlag(cUnit::BE_ACTIVE);
        model->updateWorldMatrix();
        content::ChnChain c;
        for (int i = 1; i <= n; ++i) {
            content::ChnNode nd;
            nd.jointNo = uint16_t(i);
            nd.flags = i == 1 ? 1u : 0u;
            // Links use the same 1 to n numbering as jointNo, not the index in c.nodes: with n =
            // 5, joint 3 is at index 2 and links to 2 and 4. The two end nodes get one link each.
            if (i > 1) nd.links.push_back(uint8_t(i - 1));
            if (i < n) nd.links.push_back(uint8_t(i + 1));
            nd.stiffness = 2.0f, nd.linkDamping = 0.1f, nd.damping = 0.05f;
            c.nodes.push_back(nd);
        }
        const std::vector<uint8_t> chn = content::writeChn({c});
        auto* chain = new rChain;
        chain->loadImage(chn.data(), uint32_t(chn.size()));
        cns->mCP.mSolve = kSolve;
        cns->setChain(chain);
        chain->release();
        // The constraint gets a plain pointer; the rig goes on owning the model and has to keep it
        // alive for as long as the constraint.
        cns->setModel(model.get());
        cns->move();
    }
    // The constraint goes first because it was given a pointer to the model. Leaving it to member
    // destruction would be too late, as that runs only after this body has already taken the
    // resource off the model.
    ~CnsRig() {
        cns->kill();
        cns.reset();
        model->setModel(nullptr);
    }
};

void BM_CnsFrame(benchmark::State& state) {
    const int n = int(state.range(0));
    CnsRig rig(n);
    // The rig is built once outside the timed loop, so each frame carries on from the state the
    // last one left.
    for (auto _ : state) {
        rig.cns->updateSimulation();
        benchmark::DoNotOptimize(rig.cns->getNodes(0));
        benchmark::ClobberMemory();
    }
    // One frame counts as kSolve * n * n node sub-steps, so 2 * 20 * 20 = 800 at 20 nodes; kIsRate
    // divides the total by the measured time.
    state.counters["substeps_per_s"] =
        benchmark::Counter(double(state.iterations()) * kSolve * n * n, benchmark::Counter::kIsRate);
}

// The same per-node work on plain arrays: gravity, springs and link damping
// to the parent and the child, and the integration; N passes of N nodes per
// iteration, then the damping.
void BM_PlainSprings(benchmark::State& state) {
    const int n = int(state.range(0));
    const size_t count = static_cast<size_t>(n);
    std::vector<float> px(count), py(count), pz(count), vx(count), vy(count), vz(count), fx(count), fy(count),
        fz(count);
    // Neighbours start exactly one unit apart, the springs' rest length, so at first only gravity
    // pulls.
    for (int i = 0; i < n; ++i) pz[size_t(i)] = -float(i);
    // The step h splits one time unit over all passes of an iteration: at 20 nodes it is 1 / 40 =
    // 0.025.
    const float k = 2.0f, c = 0.1f, g = 0.98f, h = 1.0f / float(kSolve * uint32_t(n));
    for (auto _ : state) {
        for (uint32_t s = 0; s < kSolve; ++s)
            for (int pass = 0; pass < n; ++pass) {
                // Forces for all nodes are worked out before any node moves; merging this with the
                // integration loop would let a node see its parent's new position. Node 0 is
                // skipped and stays at the origin as the anchor.
                for (int i = 1; i < n; ++i) {
                    float Fx = 0, Fy = -g, Fz = 0;
                    for (int o : {i - 1, i + 1}) {
                        if (o >= n) continue;
                        const float dx = px[size_t(o)] - px[size_t(i)], dy = py[size_t(o)] - py[size_t(i)],
                                    dz = pz[size_t(o)] - pz[size_t(i)];
                        const float len = std::sqrt(dx * dx + dy * dy + dz * dz);
                        // Dividing by len here lets dx, dy and dz serve as the direction: at len
                        // 1.5 the pull is 0.5 * 2 = 1. Nearly coincident nodes divide by 1 instead
                        // of by zero.
                        const float e = (len - 1.0f) * k / (len > 1e-6f ? len : 1.0f);
                        Fx += dx * e - (vx[size_t(i)] - vx[size_t(o)]) * c;
                        Fy += dy * e - (vy[size_t(i)] - vy[size_t(o)]) * c;
                        Fz += dz * e - (vz[size_t(i)] - vz[size_t(o)]) * c;
                    }
                    fx[size_t(i)] = Fx, fy[size_t(i)] = Fy, fz[size_t(i)] = Fz;
                }
                for (int i = 1; i < n; ++i) {
                    // Velocity is updated first and the position then uses the new velocity.
                    vx[size_t(i)] += fx[size_t(i)] * h, vy[size_t(i)] += fy[size_t(i)] * h, vz[size_t(i)] += fz[size_t(i)] * h;
                    px[size_t(i)] += vx[size_t(i)] * h, py[size_t(i)] += vy[size_t(i)] * h, pz[size_t(i)] += vz[size_t(i)] * h;
                }
            }
        // Runs once per iteration, after all passes, so speed drops by 5 percent a frame whatever
        // the node count.
        for (int i = 0; i < n; ++i) vx[size_t(i)] *= 0.95f, vy[size_t(i)] *= 0.95f, vz[size_t(i)] *= 0.95f;
        benchmark::DoNotOptimize(px.data());
        benchmark::ClobberMemory();
    }
    state.counters["substeps_per_s"] =
        benchmark::Counter(double(state.iterations()) * kSolve * n * n, benchmark::Counter::kIsRate);
}

class CnsReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            // With repetitions the library also reports other aggregates, such as the mean, which
            // would overwrite the median under the same key.
            if (r.aggregate_name != "median") continue;
            if (auto it = r.counters.find("substeps_per_s"); it != r.counters.end())
                medians[r.run_name.function_name] = it->second;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> medians;
};

} // namespace

int main(int argc, char** argv) {
    std::printf("processors: %u\n", std::max(1u, std::thread::hardware_concurrency()));
    benchmark::Initialize(&argc, argv);
    CnsReporter reporter;
    for (int n : kSizes) {
        char name[64];
        std::snprintf(name, sizeof name, "CnsFrame/%d", n);
        // The size is part of the name because function_name leaves out the Arg value; without it
        // all sizes would share one entry in medians.
        benchmark::RegisterBenchmark(name, BM_CnsFrame)->Arg(n)->Repetitions(5)->ReportAggregatesOnly(true);
        std::snprintf(name, sizeof name, "PlainSprings/%d", n);
        benchmark::RegisterBenchmark(name, BM_PlainSprings)->Arg(n)->Repetitions(5)->ReportAggregatesOnly(true);
    }
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%-6s %16s %16s %8s\n", "nodes", "ours substeps/s", "plain substeps/s", "ratio");
    for (int n : kSizes) {
        // A benchmark that did not run, for example one filtered out on the command line, reads as
        // 0 here, and the ratio then prints as 0.
        const double ours = reporter.medians["CnsFrame/" + std::to_string(n)];
        const double plain = reporter.medians["PlainSprings/" + std::to_string(n)];
        std::printf("%-6d %16.3g %16.3g %8.2f\n", n, ours, plain, plain > 0 ? ours / plain : 0.0);
    }
    const double at20 = reporter.medians["CnsFrame/20"];
    // Turns the rate back into time: 800 sub-steps at 80 million a second make 10 microseconds a
    // frame.
    std::printf("\n20 nodes: %.2f us a frame (%u x 20 x 20 sub-steps), ratio to the plain loop %.2f (aim 0.4)\n",
                at20 > 0 ? 1e6 * double(kSolve * 20 * 20) / at20 : 0.0, kSolve,
                reporter.medians["PlainSprings/20"] > 0 ? at20 / reporter.medians["PlainSprings/20"] : 0.0);
    {
        CnsRig rig(20);
        CountingAllocator heap;
        {
            // Counting covers only this inner block, so building the rig is left out of the
            // figure.
            CountingAllocator::Scope counting(heap);
            for (int i = 0; i < 100; ++i) rig.cns->updateSimulation();
        }
        std::printf("allocations in 100 frames of a 20-node chain: %d (sub-steps counted: %llu)\n", heap.allocs.load(),
                    static_cast<unsigned long long>(rig.cns->getSubStepCount()));
    }
    benchmark::Shutdown();
    return 0;
}
