// The joint pass plus the skinning palette of 30, 100 and 255 joints,
// beside a plain loop doing the same arithmetic on plain arrays in the same
// run: joints per microsecond and the ratio.
#include "BenchSupport.h"
#include "engine/model/uModelJoint.h"
#include "engine/model/uModelMath.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>
#include <vector>

namespace {

constexpr int kSizes[] = {30, 100, 255};

// A chain of spines with branches: parent = (i - 1) / 2, a binary tree.
uint8_t parentOf(int i) { return i == 0 ? 0xFF : uint8_t((i - 1) / 2); }

// Half the turn is a, about the unit axis (0.6, 0.8, 0), as 0.36 + 0.64 = 1. The result has unit
// length, which the plain loop's rotation formula requires.
quaternion jointQuat(int i) {
    const float a = 0.01f * float(i + 1);
    const float s = std::sin(a), c = std::cos(a);
    return {s * 0.6f, s * 0.8f, 0.0f, c};
}

// Owns one skeleton and its buffers. The skeleton points at this object's own joints and order
// array, so a Fixture has to stay in place and must not be copied.
struct Fixture {
    // The parameter hides the member of the same name, hence this->n in the body. The palette
    // takes 12 floats for each joint, three rows of four.
    explicit Fixture(int n) : n(uint32_t(n)), invBind(size_t(n), kIdentityMatrix), palette(size_t(n) * 12) {
        joints = JointSkeleton::createArray(this->n);
        for (uint32_t i = 0; i < this->n; ++i) {
            joints[i].mParent = parentOf(int(i));
            joints[i].mQuat = jointQuat(int(i));
            joints[i].mTrans = {0.0f, 1.0f, 0.1f * float(i % 3), 0.0f};
            // Row 3 holds the translation; this is element 13 of the plain loop's flat matrix.
            invBind[i].m[3][1] = -float(i);
        }
        sk.mpJoint = joints;
        sk.mJointNum = this->n;
        sk.mpOrder = order;
        // Comes last, once the parents, the joint count and the order array are in place.
        sk.initJointOrder();
    }
    ~Fixture() { JointSkeleton::destroyArray(joints); }
    uint32_t n;
    uModelJoint* joints = nullptr;
    uint8_t order[256] = {};
    JointSkeleton sk;
    std::vector<matrix44> invBind;
    std::vector<float> palette;
};

void BM_JointPass(benchmark::State& state) {
    Fixture f(int(state.range(0)));
    const matrix44 unit = kIdentityMatrix;
    for (auto _ : state) {
        f.sk.runJoints(unit, 0, true, false);
        f.sk.writeSkinMatrices(f.palette.data(), f.invBind.data());
        // Together with the clobber below, this keeps the compiler from dropping palette writes
        // that nothing reads.
        benchmark::DoNotOptimize(f.palette.data());
        benchmark::ClobberMemory();
    }
    // The rate flag divides by the measured seconds, and 1e6 turns that into microseconds:
    // 1,000,000 passes over 255 joints in 2 s give 127.5.
    state.counters["joints_per_us"] =
        benchmark::Counter(double(state.iterations()) * f.n / 1e6, benchmark::Counter::kIsRate);
}

// The same arithmetic on plain arrays: breadth-first order, no objects.
void BM_PlainLoop(benchmark::State& state) {
    const int n = int(state.range(0));
    std::vector<float> quat(size_t(n) * 4), trans(size_t(n) * 3), world(size_t(n) * 16), inv(size_t(n) * 16),
        out(size_t(n) * 12);
    std::vector<int> parent(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        const quaternion q = jointQuat(i);
        quat[size_t(i) * 4 + 0] = q.x, quat[size_t(i) * 4 + 1] = q.y, quat[size_t(i) * 4 + 2] = q.z,
                       quat[size_t(i) * 4 + 3] = q.w;
        trans[size_t(i) * 3 + 0] = 0.0f, trans[size_t(i) * 3 + 1] = 1.0f, trans[size_t(i) * 3 + 2] = 0.1f * float(i % 3);
        // The same tree as parentOf, with -1 in place of 0xFF for the root.
        parent[size_t(i)] = i == 0 ? -1 : (i - 1) / 2;
        // Elements 0, 5, 10 and 15 are the diagonal, so this writes an identity matrix.
        for (int k = 0; k < 16; ++k) inv[size_t(i) * 16 + size_t(k)] = (k % 5 == 0) ? 1.0f : 0.0f;
        inv[size_t(i) * 16 + 13] = -float(i);
    }
    const float ident[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    for (auto _ : state) {
        // A parent's index is below its child's, as (i - 1) / 2 < i, so one forward pass finds
        // each parent's world matrix already made for this iteration.
        for (int i = 0; i < n; ++i) {
            const float* q = &quat[size_t(i) * 4];
            const float x = q[0], y = q[1], z = q[2], w = q[3];
            // Rows for row vectors: a point is multiplied from the left, so the local rotation
            // comes before the parent's matrix in the product.
            const float R[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y)},
                                   {2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x)},
                                   {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y)}};
            const float* P = parent[size_t(i)] < 0 ? ident : &world[size_t(parent[size_t(i)]) * 16];
            float* W = &world[size_t(i) * 16];
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 4; ++c) W[r * 4 + c] = R[r][0] * P[c] + R[r][1] * P[4 + c] + R[r][2] * P[8 + c];
            const float* t = &trans[size_t(i) * 3];
            // The translation goes through the parent's rotation and then adds the parent's own
            // position. For the root, (0, 1, 0) against the identity gives 0, 1, 0, 1.
            for (int c = 0; c < 4; ++c) W[12 + c] = t[0] * P[c] + t[1] * P[4 + c] + t[2] * P[8 + c] + P[12 + c];
        }
        for (int i = 0; i < n; ++i) {
            const float* B = &inv[size_t(i) * 16];
            const float* W = &world[size_t(i) * 16];
            float* o = &out[size_t(i) * 12];
            // Writes the inverse bind times the world matrix transposed, one output row for each
            // of x, y and z. The fourth column is left out, being 0, 0, 0, 1 for these matrices.
            for (int c = 0; c < 3; ++c)
                for (int r = 0; r < 4; ++r)
                    o[c * 4 + r] = B[r * 4] * W[c] + B[r * 4 + 1] * W[4 + c] + B[r * 4 + 2] * W[8 + c] +
                                   B[r * 4 + 3] * W[12 + c];
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["joints_per_us"] =
        benchmark::Counter(double(state.iterations()) * n / 1e6, benchmark::Counter::kIsRate);
}

} // namespace

int main(int argc, char** argv) {
    std::printf("processors: %u\n", std::max(1u, std::thread::hardware_concurrency()));
    benchmark::Initialize(&argc, argv);
    bench::MedianReporter reporter("joints_per_us");
    for (int n : kSizes) {
        char name[64];
        // The size is part of the name, and the table below looks up the medians by the same text.
        // The library copies the name, so the buffer can be used again.
        std::snprintf(name, sizeof name, "JointPass/%d", n);
        benchmark::RegisterBenchmark(name, BM_JointPass)->Arg(n)->Repetitions(5)->ReportAggregatesOnly(true);
        std::snprintf(name, sizeof name, "PlainLoop/%d", n);
        benchmark::RegisterBenchmark(name, BM_PlainLoop)->Arg(n)->Repetitions(5)->ReportAggregatesOnly(true);
    }
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n%-8s %14s %14s %8s\n", "joints", "ours j/us", "plain j/us", "ratio");
    for (int n : kSizes) {
        const double ours = reporter.medians["JointPass/" + std::to_string(n)];
        const double plain = reporter.medians["PlainLoop/" + std::to_string(n)];
        // These are rates, so a ratio above 1 means the joint pass is the faster one. A plain rate
        // of zero prints 0.00 instead of dividing by it.
        std::printf("%-8d %14.1f %14.1f %8.2f\n", n, ours, plain, plain > 0 ? ours / plain : 0.0);
    }
    benchmark::Shutdown();
    return 0;
}
