// Solves per second of one limb type of each solver family, with the ground
// step off and on (a two-triangle floor registered as a static body), beside
// the plain two-bone solve measured in the same run.
#include "BenchSupport.h"
#include "PlainLimbSolve.h"
#include "content/SbcWriter.h"
#include "engine/app/sMain.h"
#include "engine/collision/rCollision.h"
#include "engine/collision/sCollision.h"
#include "engine/core/KxStream.h"
#include "engine/model/rModel.h"
#include "engine/model/uModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace {

// How the target is written into the aimed joint's mTrans. Model stores the point itself; the
// other two store its offset from joint 0 at (0, 3, 0), divided by the joint's mLength of 2 or by
// the second bone's length.
enum class LimbAim { Model, ByLength, ByLowerBone };
// A row with b bones makes b + 2 joints: joint 0, the limb's root at joint 1, then one joint per
// bone. The target goes to joint 1 + aim, so aim may be at most b.
struct LimbKind {
    int type;
    std::vector<float> bones;   // lengths from the root's child on
    float axis[3];
    uint32_t aim;   // limb index carrying the target
    LimbAim how;
};

// The benchmark argument is an index into this table. A bone of 0.0 puts its joint on the same
// spot as the parent, which adds a joint to the chain but no length.
const LimbKind kKinds[] = {
    {3, {1.0f, 0.8f, 0.0f}, {0, -1, 0}, 2, LimbAim::Model},
    {5, {1.0f, 0.8f}, {-1, 0, 0}, 2, LimbAim::ByLength},
    {7, {1.0f, 0.8f}, {0, -1, 0}, 2, LimbAim::Model},
    {11, {0.6f, 0.4f, 0.8f}, {0, -1, 0}, 3, LimbAim::Model},
    {13, {1.0f, 0.5f, 0.3f}, {0, -1, 0}, 3, LimbAim::Model},
    {15, {1.0f, 0.0f, 0.8f}, {-1, 0, 0}, 3, LimbAim::ByLength},
    {17, {1.0f, 0.8f}, {-1, 0, 0}, 2, LimbAim::ByLowerBone},
    {23, {1.0f, 0.8f}, {0, -1, 0}, 2, LimbAim::Model},
    {29, {1.0f, 0.8f, 0.0f}, {0, -1, 0}, 3, LimbAim::Model},
    {42, {1.0f, 0.8f}, {1, 0, 0}, 2, LimbAim::Model},
};

// A unit with a straight chain of joints whose joint 1 carries the solver type. The starting
// channels are kept beside it, so that each solve begins from the same input.
struct LimbRig {
    explicit LimbRig(const LimbKind& k) {
        const uint32_t n = uint32_t(k.bones.size()) + 2;
        rModel* m = new rModel;
        m->mJointNum = n;
        m->mpJoints = new (std::nothrow) ModelJointRecord[n];
        m->mpRestMatrices = new (std::nothrow) matrix44[n];
        m->mpInvBindMatrices = new (std::nothrow) matrix44[n];
        for (uint32_t i = 0; i < n; ++i) {
            ModelJointRecord& r = m->mpJoints[i];
            r = {};
            r.mNo = uint8_t(i);
            r.mParent = i == 0 ? 0xFF : uint8_t(i - 1);
            r.mSymmetry = 0xFF;
            r.mLength = 1.0f;
            if (i == 1) r.mOffset[0] = 0.5f;
            // Each bone runs along the one axis, so the rest pose is a straight line. For type 11,
            // joints 2, 3 and 4 get y offsets of -0.6, -0.4 and -0.8.
            if (i >= 2)
                for (int c = 0; c < 3; ++c) r.mOffset[c] = k.axis[c] * k.bones[i - 2];
            m->mpRestMatrices[i] = kIdentityMatrix;
            m->mpInvBindMatrices[i] = kIdentityMatrix;
            m->mJointNoTable[i] = uint8_t(i);
        }
        unit.setModel(m);
        // Drops the constructor's own reference; from here on the model is reached through the
        // unit, and setModel(nullptr) lets it go.
        m->release();
        unit.mLocalMatrix = kIdentityMatrix;
        unit.mJoint[0].mTrans = {0, 3.0f, 0, 0};
        unit.mJoint[1].mType = uint8_t(k.type);
        unit.mJoint[1].mTrans = {0.3f, 0.2f, 1.0f, 0};
        float reach = 0;
        for (float b : k.bones) reach += b;
        // The last bone of these two types does not count towards the reach. It is 0.0 in the
        // table, so both stay at 1.8, but a longer one would otherwise push the target out.
        if (k.type == 3 || k.type == 29) reach -= k.bones.back();
        const vector3 root = {0.5f, 3.0f, 0.0f, 0.0f};
        // Tilted off the rest axis and set at 70 % of the reach, so that the limb has to both
        // swing and bend. For type 3 the direction (0.25, -0.7, -0.2) has length 0.77, and 1.26
        // along it from the root gives about (0.91, 1.85, -0.33).
        float d[3] = {k.axis[0] + 0.25f, k.axis[1] + 0.3f, k.axis[2] - 0.2f};
        const float l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        target = {root.x + d[0] / l * 0.7f * reach, root.y + d[1] / l * 0.7f * reach, root.z + d[2] / l * 0.7f * reach, 0};
        uModel::Joint& J = unit.mJoint[1 + k.aim];
        const vector3 origin = {0.0f, 3.0f, 0.0f, 0.0f};
        if (k.how == LimbAim::Model) J.mTrans = target;
        else if (k.how == LimbAim::ByLength) {
            // The offset is halved to match this length: 0.4 is stored as 0.2, and 0.2 * 2 gives
            // it back.
            J.mLength = 2.0f;
            J.mTrans = {(target.x - origin.x) / 2.0f, (target.y - origin.y) / 2.0f, (target.z - origin.z) / 2.0f, 0};
        } else {
            const float lb = k.bones[1];
            J.mTrans = {(target.x - origin.x) / lb, (target.y - origin.y) / lb, (target.z - origin.z) / lb, 0};
        }
        // Copied last, once the target is in its joint; an earlier copy would make solveOnce wipe
        // the target out.
        for (uint32_t i = 0; i < n; ++i) {
            keptT.push_back(unit.mJoint[i].mTrans);
            keptQ.push_back(unit.mJoint[i].mQuat);
        }
    }
    ~LimbRig() { unit.setModel(nullptr); }
    // The motion writes the channels anew every update; so does the bench.
    void solveOnce() {
        for (uint32_t i = 0; i < unit.mJointNum; ++i) {
            unit.mJoint[i].mTrans = keptT[i];
            unit.mJoint[i].mQuat = keptQ[i];
        }
        unit.updateSpecialJoints();
    }
    uModel unit;
    vector3 target;
    std::vector<vector3> keptT;
    std::vector<quaternion> keptQ;
};

// Two triangles facing up at height y.
rCollision* benchFloor(float y) {
    content::SbcModel m;
    content::SbcPart p;
    // The corners are wound so that the cross product of the first two edges points along +y in
    // both triangles. The 100 x 100 square reaches far past the limb on all sides.
    p.vertices = {{-50, y, -50}, {-50, y, 50}, {50, y, 50}, {50, y, -50}};
    p.triangles.push_back({{0, 1, 2}, 0});
    p.triangles.push_back({{0, 2, 3}, 0});
    m.parts.push_back(p);
    m.materials.resize(1);
    m.materials[0].attribute = 1;
    m.leafBlocks = {0, 1};
    m.partBlock = {0, 1};
    std::vector<uint8_t> bytes = content::writeSbc(m);
    auto* r = new rCollision;
    KxMemoryStream s(bytes.data(), uint32_t(bytes.size()), KxMemoryStream::FLAG_READ);
    // On success the caller owns the one reference; on failure it is dropped here and the caller
    // gets null.
    if (!r->load(&s)) {
        r->release();
        return nullptr;
    }
    return r;
}

void BM_LimbType(benchmark::State& state) {
    const LimbKind& k = kKinds[state.range(0)];
    const bool ground = state.range(1) != 0;
    // Declared ahead of the rig, as is the collision world, so that both are destroyed after the
    // unit that is solved against them.
    sMain main;
    main.update();
    std::unique_ptr<sCollision> world;
    LimbRig rig(k);
    rig.unit.mFootAdjust = ground;
    if (ground) {
        world = std::make_unique<sCollision>();
        // Just above the target: every cast that is made hits.
        rCollision* floor = benchFloor(rig.target.y + 0.05f);
        uint32_t index = sCollision::kNoSbc;
        if (floor) {
            // The registration is only queued, so a whole collision frame is run before the timing
            // starts, and the floor's own reference is kept until that is done.
            world->queueSbcRegist(floor, &index, 0xFFFFFFFFu, 0);
            world->beginFrame();
            world->update();
            floor->release();
        }
    }
    for (auto _ : state) {
        rig.solveOnce();
        benchmark::DoNotOptimize(rig.unit.mJoint[2].mQuat);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    rig.unit.setModel(nullptr);
}

void BM_PlainTwoBone(benchmark::State& state) {
    // The rig's numbers again: the limb root at (0.5, 3, 0), the same (0.3, 0.2, 1) as joint 1's
    // mTrans, and bones of 1.0 and 0.8.
    bench::PlainLimb in = {{0.5f, 3.0f, 0.0f}, {0.9f, 2.1f, -0.3f}, {0.3f, 0.2f, 1.0f}, 1.0f, 0.8f};
    for (auto _ : state) {
        // A tiny step per pass keeps the input from being a constant that the compiler could solve
        // once outside the loop.
        in.target[0] += 1e-7f;
        bench::PlainLimbPose p = bench::plainTwoBoneSolve(in);
        benchmark::DoNotOptimize(p);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

} // namespace

int main(int argc, char** argv) {
    // hardware_concurrency may return 0 when the count is unknown; that is printed as 1.
    std::printf("processors: %u\n", std::max(1u, std::thread::hardware_concurrency()));
    benchmark::Initialize(&argc, argv);
    bench::MedianReporter reporter;
    benchmark::RegisterBenchmark("PlainTwoBone", BM_PlainTwoBone)->Repetitions(5)->ReportAggregatesOnly(true);
    const int kinds = int(sizeof kKinds / sizeof kKinds[0]);
    for (int i = 0; i < kinds; ++i)
        for (int g = 0; g < 2; ++g) {
            // The table below looks the medians up under this same name, so the two places must
            // build it alike.
            const std::string name = "LimbType" + std::to_string(kKinds[i].type) + (g ? "/ground" : "/flat");
            benchmark::RegisterBenchmark(name.c_str(), BM_LimbType)->Args({i, g})->Repetitions(5)->ReportAggregatesOnly(true);
        }
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double plain = reporter.medians["PlainTwoBone"];
    std::printf("\nplain two-bone solve: %.1f ns\n", plain);
    std::printf("%-6s %12s %12s %10s %12s\n", "type", "ground off", "ground on", "ratio", "cast share");
    for (int i = 0; i < kinds; ++i) {
        const std::string base = "LimbType" + std::to_string(kKinds[i].type);
        // With plain 40 ns, off 80 ns and on 100 ns, the row shows a ratio of 0.5 and a cast share
        // of 20 %. A time of 0 prints 0 instead of dividing by it.
        const double off = reporter.medians[base + "/flat"], on = reporter.medians[base + "/ground"];
        // Ratio: plain time over ours, so that 1 is as fast as the plain solve.
        std::printf("%-6d %10.1fns %10.1fns %10.3f %11.1f%%\n", kKinds[i].type, off, on, off > 0 ? plain / off : 0.0,
                    on > 0 ? 100.0 * (on - off) / on : 0.0);
    }
    benchmark::Shutdown();
    return 0;
}
