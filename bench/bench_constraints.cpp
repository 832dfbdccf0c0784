// The joint constraints' apply beside plain references measured in the
// same run: the IK chain of three joints (limits and ground off) beside the
// plain two-bone solve, and the look-at at weight 1 beside a plain aim frame
// (two cross products and a normalisation).
#include "BenchSupport.h"
#include "PlainLimbSolve.h"
#include "engine/model/constraint/uCnsIK.h"
#include "engine/model/constraint/uCnsLookAt.h"
#include "engine/model/rModel.h"
#include "engine/model/uModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <thread>
#include <utility>

namespace {

// Joints 1, 2, 3 hanging from the unit, as a leg.
struct BenchLeg {
    // Builds the model first, then gives it to the unit and computes the world matrices, and only
    // then binds the constraint and saves the first joint's matrix.
    BenchLeg() {
        rModel* m = new rModel;
        // Each offset is relative to the parent joint, so the last joint rests at y = 100 - 40 -
        // 45 = 15 and z = 3.
        const float offsets[3][3] = {{0, 100, 0}, {0, -40, 3}, {0, -45, 0}};
        m->mJointNum = 3;
        m->mpJoints = new (std::nothrow) ModelJointRecord[3];
        m->mpRestMatrices = new (std::nothrow) matrix44[3];
        m->mpInvBindMatrices = new (std::nothrow) matrix44[3];
        for (uint32_t i = 0; i < 3; ++i) {
            ModelJointRecord& r = m->mpJoints[i];
            r = {};
            r.mNo = uint8_t(i + 1);
            // Joint numbers start at 1 but parents are array indices: the joint numbered 3 has
            // parent 1, and the first has 0xFF for none. mJointNoTable below maps number to index.
            r.mParent = i == 0 ? 0xFF : uint8_t(i - 1);
            r.mSymmetry = 0xFF;
            r.mLength = 1.0f;
            for (int c = 0; c < 3; ++c) r.mOffset[c] = offsets[i][c];
            m->mpRestMatrices[i] = kIdentityMatrix;
            // Row 3 of the matrix holds the translation.
            for (int c = 0; c < 3; ++c) m->mpRestMatrices[i].m[3][c] = offsets[i][c];
            m->mpInvBindMatrices[i] = kIdentityMatrix;
            m->mJointNoTable[i + 1] = uint8_t(i);
        }
        unit.setModel(m);
        m->release();
        unit.mLocalMatrix = kIdentityMatrix;
        unit.updateWorldMatrix();
        ik.setModel(&unit);
        ik.update();
        ik.mFitHeel = false;
        ik.mManipEffectorPos = true;
        ik.mEffectorPos = {20, 40, 10, 0};
        // Taken before any apply, so the benchmark can put the joint back to its starting pose.
        kept = unit.mJoint[0].WorldMat;
    }
    ~BenchLeg() {
        // The constraint lets go of the unit before the unit gives up its model.
        ik.remove();
        unit.setModel(nullptr);
    }
    uModel unit;
    uCnsIK ik;
    matrix44 kept;
};

void BM_PlainTwoBone(benchmark::State& state) {
    bench::PlainLimb in = {{0.5f, 3.0f, 0.0f}, {0.9f, 2.1f, -0.3f}, {0.3f, 0.2f, 1.0f}, 1.0f, 0.8f};
    for (auto _ : state) {
        // A slightly different input each time keeps the compiler from computing the solve once
        // outside the loop.
        in.target[0] += 1e-7f;
        bench::PlainLimbPose p = bench::plainTwoBoneSolve(in);
        benchmark::DoNotOptimize(p);
    }
}

void BM_IKApply(benchmark::State& state) {
    BenchLeg leg;
    for (auto _ : state) {
        // apply writes the joint's world matrix, so without this copy each run would start from
        // the last result. The copy is part of the measured time.
        leg.unit.mJoint[0].WorldMat = leg.kept;
        leg.ik.mEffectorPos.x += 1e-6f;
        leg.ik.apply(&leg.unit.mJoint[0], &leg.unit);
        benchmark::DoNotOptimize(leg.unit.mJoint[0].WorldMat);
    }
}

void BM_PlainAimFrame(benchmark::State& state) {
    matrix44 W = kIdentityMatrix;
    float tx = 10.0f;
    for (auto _ : state) {
        tx += 1e-6f;
        // a points from the frame's origin to the target and u is the frame's current up row. Up x
        // aim gives the side axis: for the first frame, (0, 1, 0) x (10, 2, 1) is about (1, 0,
        // -10).
        const float a[3] = {tx - W.m[3][0], 2.0f - W.m[3][1], 1.0f - W.m[3][2]};
        const float u[3] = {W.m[1][0], W.m[1][1], W.m[1][2]};
        float x[3] = {u[1] * a[2] - u[2] * a[1], u[2] * a[0] - u[0] * a[2], u[0] * a[1] - u[1] * a[0]};
        const float xl = 1.0f / std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
        const float al = 1.0f / std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
        for (int c = 0; c < 3; ++c) W.m[0][c] = x[c] * xl, W.m[2][c] = a[c] * al;
        // Row 1 is row 2 x row 0. Both are unit length and at right angles, so it needs no
        // normalisation. It is also the up vector of the next iteration.
        W.m[1][0] = W.m[2][1] * W.m[0][2] - W.m[2][2] * W.m[0][1];
        W.m[1][1] = W.m[2][2] * W.m[0][0] - W.m[2][0] * W.m[0][2];
        W.m[1][2] = W.m[2][0] * W.m[0][1] - W.m[2][1] * W.m[0][0];
        benchmark::DoNotOptimize(W);
    }
}

void BM_LookAtApply(benchmark::State& state) {
    uModel unit;
    uModelJoint joint;
    joint.WorldMat = kIdentityMatrix;
    uCnsLookAt c;
    // The same target as in the plain aim frame. The joint's matrix is not reset, so each apply
    // starts from the last result, as W does there.
    c.mTargetPos = {10, 2, 1, 0};
    for (auto _ : state) {
        c.mTargetPos.x += 1e-6f;
        c.apply(&joint, &unit);
        benchmark::DoNotOptimize(joint.WorldMat);
    }
}

} // namespace

int main(int argc, char** argv) {
    std::printf("processors: %u\n", std::max(1u, std::thread::hardware_concurrency()));
    // Takes the library's own flags out of argv, so it must come before the benchmarks are
    // registered and run.
    benchmark::Initialize(&argc, argv);
    bench::MedianReporter reporter;
    using Fn = void (*)(benchmark::State&);
    const std::pair<const char*, Fn> runs[] = {{"PlainTwoBone", BM_PlainTwoBone},
                                               {"IKApply", BM_IKApply},
                                               {"PlainAimFrame", BM_PlainAimFrame},
                                               {"LookAtApply", BM_LookAtApply}};
    // Five repetitions each, reported as aggregates only. The names registered here must match the
    // keys read from reporter.medians below.
    for (const auto& [name, fn] : runs) benchmark::RegisterBenchmark(name, fn)->Repetitions(5)->ReportAggregatesOnly(true);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double plain = reporter.medians["PlainTwoBone"], ik = reporter.medians["IKApply"];
    const double aim = reporter.medians["PlainAimFrame"], lat = reporter.medians["LookAtApply"];
    // Ratios: the reference's time over ours, so 1 is as fast as the reference.
    std::printf("\nIK apply (3 joints): %.1f ns per apply; plain two-bone solve %.1f ns; ratio %.3f (aim 0.1)\n", ik,
                plain, ik > 0 ? plain / ik : 0.0);
    // 50 ns for the plain frame and 100 ns for ours print as 0.5. A time of 0 for ours prints a
    // ratio of 0 and avoids the division.
    std::printf("look-at apply (weight 1): %.1f ns per apply; plain aim frame %.1f ns; ratio %.3f (aim 0.5)\n", lat,
                aim, lat > 0 ? aim / lat : 0.0);
    benchmark::Shutdown();
    return 0;
}
