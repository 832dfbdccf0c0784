// The chain step: node sub-steps per second of one linked chain of 5, 10,
// 20 and 40 nodes (mSolve 2, angle limits on, one collider contact), beside
// a plain structure-of-arrays loop doing the same per-node force, limit,
// contact and integration work in the same run; the ratio. Then 64 units of
// 20 nodes in one after-move pass, on the calling thread and on every job
// thread (milliseconds a frame), and the allocations of a step. Then a
// 20-node chain with eight shapes of its own beside the plain loop with
// the same sphere and capsule push-outs, and the chain job's full step
// beside the unit's own step on the same chain.
#include "BenchSupport.h"
#include "tests/support/CountingAllocator.h"
#include "content/ChainWriter.h"
#include "content/ModWriter.h"
#include "engine/app/sMain.h"
#include "engine/app/sUnit.h"
#include "engine/collision/KxGeomShapes.h"
#include "engine/collision/sCollisionNode.h"
#include "engine/core/KxAllocator.h"
#include "engine/model/chain/rChain.h"
#include "engine/model/chain/rChainCollision.h"
#include "engine/model/rModel.h"
#include "engine/model/uModel.h"
#include "engine/physics/chain/ChainKernels.h"
#include "engine/physics/chain/cpChain.h"
#include "engine/physics/chain/uChain.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int kSizes[] = {5, 10, 20, 40};
constexpr uint32_t kSolve = 2;

// A root and n chain joints hanging along -z from it, one unit apart.
struct ChainRig {
    std::unique_ptr<uModel> model{new uModel};
    std::unique_ptr<uChain> unit{new uChain};
    std::unique_ptr<sCollision::Node> partner{new sCollision::Node};
    std::vector<matrix44> pose;

    explicit ChainRig(int n, float x = 0.0f) {
        content::ModModel m;
        for (int i = 0; i <= n; ++i) {
            content::ModJoint j;
            j.number = uint8_t(i);
            j.parent = i == 0 ? 0xFF : uint8_t(i - 1);
            j.rest[14] = j.offset[2] = i == 0 ? 0.0f : -1.0f;
            m.joints.push_back(j);
        }
        const std::vector<uint8_t> mod = content::writeMod(m);
        auto* res = new rModel;
        res->loadImage(mod.data(), uint32_t(mod.size()));
        res->setBuffers(nullptr, nullptr);
        model->setModel(res);
        res->release();
        model->updateWorldMatrix();
        for (uint32_t i = 0; i < model->mJointNum; ++i) {
            matrix44 w = kIdentityMatrix;
            w.m[3][0] = x;
            w.m[3][2] = -float(i);
            model->mJoint[i].WorldMat = w;
            pose.push_back(w);
        }
        content::ChnChain c;
        for (int i = 1; i <= n; ++i) {
            content::ChnNode nd;
            nd.jointNo = uint16_t(i);
            nd.flags = i == 1 ? 1u : 0u;
            if (i > 1) nd.links.push_back(uint8_t(i - 1));
            if (i < n) nd.links.push_back(uint8_t(i + 1));
            nd.stiffness = 2.0f, nd.linkDamping = 0.1f, nd.damping = 0.05f, nd.colRadius = 0.3f;
            nd.angleLimit = 1;
            for (int a = 0; a < 3; ++a) nd.angleMin[a] = -0.6f, nd.angleMax[a] = 0.6f;
            c.nodes.push_back(nd);
        }
        const std::vector<uint8_t> chn = content::writeChn({c});
        auto* chain = new rChain;
        chain->loadImage(chn.data(), uint32_t(chn.size()));
        unit->mpTargetModel = model.get();
        unit->mCP.mSolve = kSolve;
        unit->setChain(chain);
        chain->release();
        unit->setColliderCollision(true);
        // One contact: a sphere the middle of the chain swings through.
        KxGeomSphere s;
        s.mSphere = {{x, -float(n) * 0.5f, -float(n) * 0.5f}, 1.0f};
        partner->addGeometry(&s, true);
        unit->onColliderContact(sCollision::CONTACT_PAIR, nullptr, partner.get(), nullptr, 0, 0, 0, 0, 0);
        unit->moveAfter();
    }
    ~ChainRig() {
        unit.reset();
        model->setModel(nullptr);
    }
};

void BM_ChainStep(benchmark::State& state) {
    const int n = int(state.range(0));
    ChainRig rig(n);
    for (auto _ : state) {
        rig.unit->stepChain(0);
        benchmark::DoNotOptimize(rig.unit->getNodes(0));
        benchmark::ClobberMemory();
    }
    state.counters["substeps_per_s"] =
        benchmark::Counter(double(state.iterations()) * kSolve * n * n, benchmark::Counter::kIsRate);
}

// The same per-node work on plain arrays: gravity, springs and damping to the
// parent and the child, a limit of the direction to the parent by Euler
// angles (shortest arc, angles, clamp, rotation back), one sphere contact,
// and the integration; N passes of N nodes per iteration.
// Push-out points of the plain loop's shapes: four spheres and four
// capsules (segments along x) near the middle of the chain.
struct PlainShape {
    float x, y, z, r, len;   // len 0: a sphere
};
constexpr PlainShape kPlainShapes[8] = {{0, -8, -10, 1.0f, 0}, {0, -9, -12, 1.0f, 0}, {0, -7, -8, 1.2f, 0},
                                        {0, -10, -14, 1.2f, 0}, {-1, -8, -11, 0.5f, 2}, {-1, -9, -13, 0.5f, 2},
                                        {-1, -7, -9, 0.5f, 2},  {-1, -10, -15, 0.5f, 2}};

void plainLoop(benchmark::State& state, bool shapes) {
    const int n = int(state.range(0));
    const size_t count = static_cast<size_t>(n);
    std::vector<float> px(count), py(count), pz(count), vx(count), vy(count), vz(count), fx(count), fy(count),
        fz(count);
    for (int i = 0; i < n; ++i) pz[size_t(i)] = -float(i);
    const float k = 2.0f, c = 0.1f, g = 0.98f, h = 1.0f / float(kSolve * uint32_t(n)), lim = 0.6f;
    const float sx = 0.0f, sy = -float(n) * 0.5f, sz = -float(n) * 0.5f, sr = 1.3f;
    for (auto _ : state) {
        for (uint32_t s = 0; s < kSolve; ++s)
            for (int pass = 0; pass < n; ++pass) {
                for (int i = 1; i < n; ++i) {
                    float Fx = 0, Fy = -g, Fz = 0;
                    for (int o : {i - 1, i + 1}) {
                        if (o >= n) continue;
                        const float dx = px[size_t(o)] - px[size_t(i)], dy = py[size_t(o)] - py[size_t(i)],
                                    dz = pz[size_t(o)] - pz[size_t(i)];
                        const float len = std::sqrt(dx * dx + dy * dy + dz * dz);
                        const float e = (len - 1.0f) * k / (len > 1e-6f ? len : 1.0f);
                        Fx += dx * e - (vx[size_t(i)] - vx[size_t(o)]) * c;
                        Fy += dy * e - (vy[size_t(i)] - vy[size_t(o)]) * c;
                        Fz += dz * e - (vz[size_t(i)] - vz[size_t(o)]) * c;
                    }
                    fx[size_t(i)] = Fx, fy[size_t(i)] = Fy, fz[size_t(i)] = Fz;
                }
                for (int i = 1; i < n; ++i) {
                    // The direction to the parent against the rest direction (0, 0, 1).
                    const float dx = px[size_t(i - 1)] - px[size_t(i)], dy = py[size_t(i - 1)] - py[size_t(i)],
                                dz = pz[size_t(i - 1)] - pz[size_t(i)];
                    const float len = std::sqrt(dx * dx + dy * dy + dz * dz);
                    if (len < 1e-6f) continue;
                    const float ux = dx / len, uy = dy / len, uz = dz / len;
                    const float q = std::sqrt((uz + 1.0f) * 2.0f);
                    const float qx = -uy / q, qy = ux / q, qw = q * 0.5f;
                    const float m21 = 2.0f * (-qx * qw), m20 = 2.0f * (qy * qw), m22 = 1.0f - 2.0f * (qx * qx + qy * qy);
                    const float ax = std::fmin(std::fmax(std::asin(-m21), -lim), lim);
                    const float ay = std::fmin(std::fmax(std::atan2(m20, m22), -lim), lim);
                    const float az = std::fmin(std::fmax(std::atan2(2.0f * qx * qy, 1.0f - 2.0f * qy * qy), -lim), lim);
                    const float cx = std::cos(ax), sxa = std::sin(ax), cy = std::cos(ay), sya = std::sin(ay);
                    const float cz = std::cos(az), sza = std::sin(az);
                    const float lx = cx * sya, ly = -sxa, lz = cx * cy + 0.0f * cz * sza;
                    const float nx = px[size_t(i - 1)] - lx * len, ny = py[size_t(i - 1)] - ly * len,
                                nz = pz[size_t(i - 1)] - lz * len;
                    const float mx = nx - px[size_t(i)], my = ny - py[size_t(i)], mz = nz - pz[size_t(i)];
                    const float ml = std::sqrt(mx * mx + my * my + mz * mz);
                    if (ml > 1e-6f) {
                        const float f = (mx * fx[size_t(i)] + my * fy[size_t(i)] + mz * fz[size_t(i)]) / ml;
                        if (f < 0) fx[size_t(i)] -= mx / ml * f, fy[size_t(i)] -= my / ml * f, fz[size_t(i)] -= mz / ml * f;
                    }
                    px[size_t(i)] = nx, py[size_t(i)] = ny, pz[size_t(i)] = nz;
                }
                for (int i = 1; i < n; ++i) {
                    const float dx = px[size_t(i)] - sx, dy = py[size_t(i)] - sy, dz = pz[size_t(i)] - sz;
                    const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
                    if (d < sr && d > 1e-6f) {
                        const float push = (sr - d) / d;
                        px[size_t(i)] += dx * push, py[size_t(i)] += dy * push, pz[size_t(i)] += dz * push;
                        vx[size_t(i)] += dx * push, vy[size_t(i)] += dy * push, vz[size_t(i)] += dz * push;
                    }
                }
                for (int i = 1; shapes && i < n; ++i)
                    for (const PlainShape& sh : kPlainShapes) {
                        // The nearest point of the shape's axis, then a sphere push-out.
                        float ax = sh.x;
                        if (sh.len > 0) ax = std::fmin(std::fmax(px[size_t(i)], sh.x), sh.x + sh.len);
                        const float dx = px[size_t(i)] - ax, dy = py[size_t(i)] - sh.y, dz = pz[size_t(i)] - sh.z;
                        const float d = std::sqrt(dx * dx + dy * dy + dz * dz), rr = sh.r + 0.3f;
                        if (d < rr && d > 1e-6f) {
                            const float push = (rr - d) / d;
                            px[size_t(i)] += dx * push, py[size_t(i)] += dy * push, pz[size_t(i)] += dz * push;
                            vx[size_t(i)] += dx * push, vy[size_t(i)] += dy * push, vz[size_t(i)] += dz * push;
                        }
                    }
                for (int i = 1; i < n; ++i) {
                    vx[size_t(i)] += fx[size_t(i)] * h, vy[size_t(i)] += fy[size_t(i)] * h, vz[size_t(i)] += fz[size_t(i)] * h;
                    px[size_t(i)] += vx[size_t(i)] * h, py[size_t(i)] += vy[size_t(i)] * h, pz[size_t(i)] += vz[size_t(i)] * h;
                }
            }
        for (int i = 0; i < n; ++i) vx[size_t(i)] *= 0.95f, vy[size_t(i)] *= 0.95f, vz[size_t(i)] *= 0.95f;
        benchmark::DoNotOptimize(px.data());
        benchmark::ClobberMemory();
    }
    state.counters["substeps_per_s"] =
        benchmark::Counter(double(state.iterations()) * kSolve * n * n, benchmark::Counter::kIsRate);
}

void BM_PlainLoop(benchmark::State& state) { plainLoop(state, false); }
void BM_PlainShapes(benchmark::State& state) { plainLoop(state, true); }

// The 20-node chain with eight shapes of its own on the root joint, two of
// each kind, where the chain swings.
std::unique_ptr<ChainRig> shapedRig() {
    auto rig = std::make_unique<ChainRig>(20);
    std::vector<content::CclShape> shapes;
    for (int i = 0; i < 8; ++i) {
        content::CclShape c;
        c.flags = 1;
        c.jointA = 0;
        c.kind = uint8_t(i / 2);
        const float y = -7.0f - float(i % 4), z = -8.0f - 2.0f * float(i);
        c.pos0[0] = c.kind == 1 ? -1.0f : 0.0f, c.pos0[1] = y, c.pos0[2] = z;
        c.pos1[0] = c.kind == 1 ? 1.0f : 1.5f, c.pos1[1] = c.kind == 1 ? y : 1.5f, c.pos1[2] = c.kind == 1 ? z : 1.5f;
        c.radius = c.kind == 0 ? 1.0f : 0.5f;
        c.angle[1] = 0.4f;
        shapes.push_back(c);
    }
    const std::vector<uint8_t> ccl = content::writeCcl(shapes);
    auto* res = new rChainCollision;
    res->loadImage(ccl.data(), uint32_t(ccl.size()));
    rig->unit->mpColModel = rig->model.get();
    rig->unit->setCollision(res);
    res->release();
    rig->unit->restart();
    rig->unit->moveAfter();
    return rig;
}

// The shaped rig's chain runs away from its joints after a few hundred
// steps (and the unit restarts it; the job, which has no restart, would go
// on with values that are not finite): both benchmarks put the nodes back
// to where they started every kReplay steps, untimed, so that they measure
// the same finite work.
constexpr uint32_t kReplay = 128;

struct NodeReplay {
    explicit NodeReplay(uChain& u) : unit(u) {
        ChainContext c;
        if (unit.getContext(0, c)) nodes.assign(c.mpNodes, c.mpNodes + c.mNodeNum);
    }
    void step(benchmark::State& state) {
        if (++count % kReplay) return;
        state.PauseTiming();
        ChainContext c;
        if (unit.getContext(0, c) && c.mNodeNum == nodes.size()) std::copy(nodes.begin(), nodes.end(), c.mpNodes);
        state.ResumeTiming();
    }
    uChain& unit;
    std::vector<ChainNode> nodes;
    uint32_t count = 0;
};

void BM_ShapeStep(benchmark::State& state) {
    auto rig = shapedRig();
    NodeReplay replay(*rig->unit);
    for (auto _ : state) {
        replay.step(state);
        rig->unit->beginColInfoSweep();
        rig->unit->stepChain(0);
        benchmark::DoNotOptimize(rig->unit->getNodes(0));
        benchmark::ClobberMemory();
    }
    state.counters["substeps_per_s"] = benchmark::Counter(double(state.iterations()) * kSolve * 20 * 20,
                                                          benchmark::Counter::kIsRate);
}

// The job's full step on the same chain's records, declared every run.
void BM_JobStep(benchmark::State& state) {
    auto rig = shapedRig();
    uChain& u = *rig->unit;
    ChainContext c;
    u.getContext(0, c);
    cpChain job;
    job.mCommand = cpChain::CMD_STEP;
    job.mShapeSweep = job.mShapeCollision = 1;
    const uint32_t chainBytes = uint32_t(c.mpInfo->mNodeInfoOffset) + c.mNodeNum * uint32_t(sizeof(ChainNodeInfo));
    NodeReplay replay(u);
    for (auto _ : state) {
        replay.step(state);
        // What the owner prepares and the full step leaves out, as the unit's
        // own step does it: without it the chain runs away from its joints.
        const float ts = u.mCP.mTimeScale * c.mpInfo->mTimeScale;
        nChain::prepareNodes(c, nChain::advanceRandomClock(c, ts));
        u.beginColInfoSweep();
        job.setInputBuffer(cpChain::IN_PARAM, &u.mCP, sizeof(ChainParam), 0);
        job.setInputBuffer(cpChain::IN_CHAIN, const_cast<ChainInfo*>(c.mpInfo), chainBytes, 0);
        job.setInputBuffer(cpChain::IN_JOINT_TABLE, const_cast<uint8_t*>(c.mpJointTable), 256, 0);
        job.setInputBuffer(cpChain::IN_SHAPE_STATES, u.getColInfos(), u.getColInfoNum() * uint32_t(sizeof(ColInfo)), 0);
        job.setInputBuffer(cpChain::IN_NODES, c.mpNodes, c.mNodeNum * uint32_t(sizeof(ChainNode)), 0);
        job.setOutputBuffer(cpChain::OUT_JOINTS_A, c.mpJointsA, c.mJointNum * uint32_t(sizeof(JointRecord)), 0);
        job.setOutputBuffer(cpChain::OUT_JOINTS_B, c.mpJointsB, c.mJointNum * uint32_t(sizeof(JointRecord)), 0);
        job.run();
        benchmark::DoNotOptimize(c.mpNodes);
        benchmark::ClobberMemory();
    }
    state.counters["substeps_per_s"] = benchmark::Counter(double(state.iterations()) * kSolve * 20 * 20,
                                                          benchmark::Counter::kIsRate);
}

// 64 units of 20 nodes, each on its own model, in one after-move pass.
void BM_AfterMovePass(benchmark::State& state) {
    const bool parallel = state.range(0) != 0;
    sMain main;
    main.addJob(nullptr, +[](void*, uint32_t) {}, 0);
    main.runJobs(sMain::JOB_VALUE);
    sUnit units(8, 32);
    std::vector<std::unique_ptr<ChainRig>> rigs;
    for (int i = 0; i < 64; ++i) {
        rigs.push_back(std::make_unique<ChainRig>(20, 3.0f * float(i)));
        units.addUnit(3, rigs.back()->unit.release(), nullptr);
    }
    units.getMoveLine(3)->setFlag(sUnit::MoveLine::FLAG_PARALLEL, parallel);
    units.moveAfter();   // the units start
    for (auto _ : state) units.moveAfter();
    state.counters["ms_per_frame"] = benchmark::Counter(double(state.iterations()) * 1e-3,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["job_threads"] = double(parallel ? main.getJobThreadNum() : 0);
    units.reset();
    for (auto& r : rigs) r->model->setModel(nullptr);
}

} // namespace

KX_IMPLEMENT_CLASS_FLAGS(CountingAllocator, KxAllocator, "CountingAllocator", KxDTI::FLAG_ABSTRACT)

namespace {

// Keeps the median of whichever of the two counters a benchmark reports.
class ChainReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.aggregate_name != "median") continue;
            for (const char* c : {"substeps_per_s", "ms_per_frame"})
                if (auto it = r.counters.find(c); it != r.counters.end()) medians[r.run_name.function_name] = it->second;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> medians;
};

} // namespace

int main(int argc, char** argv) {
    std::printf("processors: %u\n", std::max(1u, std::thread::hardware_concurrency()));
    benchmark::Initialize(&argc, argv);
    ChainReporter reporter;
    for (int n : kSizes) {
        char name[64];
        std::snprintf(name, sizeof name, "ChainStep/%d", n);
        benchmark::RegisterBenchmark(name, BM_ChainStep)->Arg(n)->Repetitions(5)->ReportAggregatesOnly(true);
        std::snprintf(name, sizeof name, "PlainLoop/%d", n);
        benchmark::RegisterBenchmark(name, BM_PlainLoop)->Arg(n)->Repetitions(5)->ReportAggregatesOnly(true);
    }
    using BenchFn = void (*)(benchmark::State&);
    const std::pair<const char*, BenchFn> shapeRuns[] = {
        {"ShapeStep/20", BM_ShapeStep}, {"PlainShapes/20", BM_PlainShapes}, {"JobStep/20", BM_JobStep}};
    for (const auto& [name, fn] : shapeRuns)
        benchmark::RegisterBenchmark(name, fn)->Arg(20)->Repetitions(5)->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("AfterMove64x20/one_thread", BM_AfterMovePass)->Arg(0)->UseRealTime()->Repetitions(3)->ReportAggregatesOnly(true);
    benchmark::RegisterBenchmark("AfterMove64x20/job_threads", BM_AfterMovePass)->Arg(1)->UseRealTime()->Repetitions(3)->ReportAggregatesOnly(true);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%-6s %16s %16s %8s\n", "nodes", "ours substeps/s", "plain substeps/s", "ratio");
    for (int n : kSizes) {
        const double ours = reporter.medians["ChainStep/" + std::to_string(n)];
        const double plain = reporter.medians["PlainLoop/" + std::to_string(n)];
        std::printf("%-6d %16.3g %16.3g %8.2f\n", n, ours, plain, plain > 0 ? ours / plain : 0.0);
    }
    const double shaped = reporter.medians["ShapeStep/20"], plainShapes = reporter.medians["PlainShapes/20"],
                 job = reporter.medians["JobStep/20"];
    std::printf("\n20 nodes, 8 shapes: ours %.3g, plain %.3g substeps/s, ratio %.2f (aim 0.4)\n", shaped, plainShapes,
                plainShapes > 0 ? shaped / plainShapes : 0.0);
    std::printf("the job's full step against the unit's own: %.3g against %.3g substeps/s, unit/job %.2f (aim within 1.1)\n",
                job, shaped, job > 0 ? shaped / job : 0.0);
    std::printf("\n64 units of 20 nodes, one after-move pass: %.3f ms on one thread, %.3f ms on the job threads\n",
                reporter.medians["AfterMove64x20/one_thread"], reporter.medians["AfterMove64x20/job_threads"]);
    {
        ChainRig rig(20);
        CountingAllocator heap;
        {
            CountingAllocator::Scope counting(heap);
            for (int i = 0; i < 100; ++i) rig.unit->moveAfter();
        }
        std::printf("allocations in 100 after-move steps of a 20-node chain: %d\n", heap.allocs.load());
    }
    benchmark::Shutdown();
    return 0;
}
