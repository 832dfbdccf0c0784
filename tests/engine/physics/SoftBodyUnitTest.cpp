// The soft-body units: the fixed-step clock, the bounds a weight map must
// keep to bind, the carrying model's setter, the state machine and the pass
// order with the rotation of the three state textures.
#include "SoftBodyTestSupport.h"
#include "engine/app/sMain.h"
#include "engine/physics/softbody/uSoftBody.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

namespace {

using softtest::TestWeightMap;

struct SoftClock : ::testing::Test {
    sMain main;
};

TEST_F(SoftClock, StepsDuePerFrame) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float third = 1.0f / 30.0f;
    const struct {
        const char* name;
        float fps, step;
        std::vector<float> deltas;
        std::vector<uint32_t> steps;
    } cases[] = {
        {"half steps", 60, third, {1, 1, 1, 1}, {0, 1, 0, 1}},
        {"long frames count as 0.05 s", 60, third, {10, 10, 10}, {1, 1, 1}},
        {"remainder dropped after a step", 60, third, {2.5f, 2.5f}, {1, 1}},
        {"two steps at most", 60, third, {1.99f, 3.0f, 3.0f}, {0, 2, 1}},
        {"step 0 counts as 1/30", 30, 0.0f, {1, 1}, {1, 1}},
        {"step -1 counts as 1/30", 30, -1.0f, {1, 1}, {1, 1}},
        {"step NaN counts as 1/30", 30, nan, {1, 1}, {1, 1}},
        {"a rate of 0 counts as 30", 0, third, {1, 0.5f, 0.5f}, {1, 0, 1}},
        {"a rate of NaN counts as 30", nan, third, {1}, {1}},
        {"at most four steps a frame", 60, 1e-6f, {3, 3}, {4, 4}},
        {"negative frame time adds nothing", 60, third, {-5, 2}, {0, 1}},
    };
    for (const auto& c : cases) {
        uSimSoftBody sim;
        sim.mTimeStep = c.step;
        main.mFps = c.fps;
        uint32_t stepFrames = 0;
        for (size_t f = 0; f < c.deltas.size(); ++f) {
            main.mDeltaTime = c.deltas[f];
            sim.advanceTime();
            EXPECT_EQ(sim.getStepsDue(), c.steps[f]) << c.name << " frame " << f;
            if (c.steps[f]) {
                EXPECT_EQ(sim.getAccumulator(), 0.0f) << c.name << " frame " << f;
                EXPECT_EQ(sim.getFrameParity(), stepFrames & 1) << c.name << " frame " << f;
                ++stepFrames;
            }
            EXPECT_LE(sim.getAccumulator(), 0.05f) << c.name;
        }
    }
    // The frame step factor is the frame time in 30ths of a second.
    uSimSoftBody sim;
    main.mFps = 60;
    main.mDeltaTime = 1;
    sim.advanceTime();
    EXPECT_FLOAT_EQ(sim.getFrameStepFactor(), 0.5f);
}

TEST(SoftBind, WeightMapsOutsideTheBoundsBindNothing) {
    std::mt19937 gen(115);
    const uint32_t rowsTable[] = {0, 1, 2, 16, 1024, 1025, 0xFFFFFFFFu};
    const uint32_t iterTable[] = {0, 1, 16, 17, 0xFFFFFFFFu};
    for (int k = 0; k < 40; ++k) {
        auto* res = new TestWeightMap;
        res->mRows = rowsTable[gen() % 7];
        const uint64_t full = uint64_t(res->mRows) * 64;
        const uint64_t verts[] = {0, full, full + 1, full / 2};
        res->mVertexNum = uint32_t(std::min<uint64_t>(verts[gen() % 4], 0xFFFFFFFFu));
        res->mViewNum = gen() % 10;
        res->mSettings.mMaxIterate = iterTable[gen() % 5];
        res->mSettings.mAlpha = 0.25f;
        const bool fits = res->mRows >= 1 && res->mRows <= 1024 && res->mVertexNum <= full && res->mViewNum <= 8;
        uModel target;
        uSimSoftBody sim;
        sim.mpTargetUnit = &target;
        sim.setResWeightMap(res);
        res->release();
        EXPECT_EQ(sim.isBound(), fits) << k << " rows " << res->mRows << " vertices " << res->mVertexNum << " views "
                                       << res->mViewNum;
        if (fits) {
            EXPECT_EQ(sim.mAlpha, 0.25f);
            EXPECT_EQ(sim.getIterations(), std::min(res->mSettings.mMaxIterate, 16u));
            EXPECT_EQ(sim.getBindFault(), 0u);
        } else {
            // Inert: its settings stay the defaults, and the fault is reported once.
            EXPECT_EQ(sim.mAlpha, 1.0f);
            EXPECT_NE(sim.getBindFault(), 0u);
            sim.bindResources();
            EXPECT_EQ(sim.getBindFaultReports(), 1u);
        }
    }
}

// A simulation ready to run frames: bound to a target with a model.
struct SoftFrames : ::testing::Test {
    sMain main;
    uSoftBody body;
    uSimSoftBody* sim = new uSimSoftBody;
    TestWeightMap* res = new TestWeightMap;

    void SetUp() override {
        main.mFps = 60;
        main.mDeltaTime = 2;   // one step a frame
        softtest::giveModel(body, {0, 0, 0, 50});
        body.setBeFlag(cUnit::BE_ACTIVE);
        sim->setBeFlag(cUnit::BE_ACTIVE);
        sim->setResWeightMap(res);
        res->release();
    }
    void TearDown() override {
        body.setSimSoftBody(nullptr);
        delete sim;
        body.setModel(nullptr);
    }
    void bind() {
        body.setSimSoftBody(sim);
        sim->mEnableVTF = true;
        sim->setVisibility(0, 1);
    }
    struct Frame {
        std::vector<uint32_t> passes, targets;
        uint32_t ring[3];
        uint32_t forecast;   // the newest state as move-after foresaw it
    };
    Frame frame() {
        sim->moveAfter();
        Frame f;
        f.forecast = sim->getNewestState();
        sim->runFrame();
        for (uint32_t i = 0; i < sim->getPassNum(); ++i) {
            f.passes.push_back(sim->getPass(i).mPass);
            f.targets.push_back(sim->getPass(i).mTarget);
        }
        sim->getRing(f.ring);
        return f;
    }
};

std::vector<uint32_t> repeat(std::vector<uint32_t> v, uint32_t n, std::vector<uint32_t> tail = {}) {
    std::vector<uint32_t> out;
    for (uint32_t i = 0; i < n; ++i) out.insert(out.end(), v.begin(), v.end());
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

std::vector<uint32_t> cat(std::initializer_list<std::vector<uint32_t>> parts) {
    std::vector<uint32_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST_F(SoftFrames, PassOrderAndRingByFrameKind) {
    res->mSettings.mMaxIterate = 1;
    bind();
    // First qualifying frame: nothing.
    Frame f = frame();
    EXPECT_EQ(sim->mSimState, 2u);
    EXPECT_TRUE(f.passes.empty());
    // Then the initialisation of the three states and two steps from (0, 1, 2):
    // integrate writes C, the ring turns to (1, 2, 0); eight constraint
    // passes write C and swap B and C (an even count: back to (1, 2, 0));
    // collision writes C = 0 and swaps: (1, 0, 2).
    const std::vector<uint32_t> step1 = cat({{17}, repeat({11}, 8), {15}});
    f = frame();
    EXPECT_EQ(sim->mSimState, 1u);
    EXPECT_EQ(f.passes, cat({{3, 9, 9, 9}, step1, step1}));
    EXPECT_EQ(f.targets, cat({{3, 0, 1, 2},
                              {2}, repeat({0, 2}, 4), {0},                 // (1, 0, 2) after the first step
                              {2}, repeat({1, 2}, 4), {1}}));              // (0, 1, 2) after the second
    EXPECT_EQ(std::vector<uint32_t>(f.ring, f.ring + 3), (std::vector<uint32_t>{0, 1, 2}));
    EXPECT_EQ(sim->getNewestState(), 1u);
    // One step due: anchor, then one step from (0, 1, 2) to (1, 0, 2); the
    // forecast of move-after names the state the draw leaves newest.
    f = frame();
    EXPECT_EQ(f.passes, cat({{3}, step1}));
    EXPECT_EQ(std::vector<uint32_t>(f.ring, f.ring + 3), (std::vector<uint32_t>{1, 0, 2}));
    EXPECT_EQ(f.forecast, 0u);
    // No step due: the display pass blends A and B.
    main.mDeltaTime = 1.9f;
    f = frame();
    EXPECT_EQ(f.passes, (std::vector<uint32_t>{3, 5}));
    EXPECT_EQ(f.targets, (std::vector<uint32_t>{3, 4}));
    EXPECT_FLOAT_EQ(sim->getDisplayAccumulator(), 0.95f);
    // Two steps due (0.0317 left over, then 0.05).
    main.mDeltaTime = 3.0f;
    f = frame();
    EXPECT_EQ(f.passes, cat({{3}, step1, step1}));
    EXPECT_EQ(std::vector<uint32_t>(f.ring, f.ring + 3), (std::vector<uint32_t>{1, 0, 2}));
    EXPECT_EQ(f.forecast, 0u);
    EXPECT_FLOAT_EQ(sim->getDisplayAccumulator(), 0.0f);
    // A warp moves B and then A through C, and runs no step.
    const vector3 warp = {1, 2, 3, 0};
    sim->notify(reinterpret_cast<uintptr_t>(&warp), 0);
    main.mDeltaTime = 2.0f;
    uint32_t before[3];
    sim->getRing(before);
    f = frame();
    EXPECT_EQ(f.passes, (std::vector<uint32_t>{3, 7, 7, 5}));
    EXPECT_EQ(f.targets[1], before[2]);
    EXPECT_EQ(f.targets[2], before[1]);
    EXPECT_EQ(std::vector<uint32_t>(f.ring, f.ring + 3), (std::vector<uint32_t>{before[1], before[2], before[0]}));
    EXPECT_FALSE(sim->isWarpRequested());
}

TEST_F(SoftFrames, ImageCollisionAndIterationCounts) {
    const struct {
        uint32_t iterate;
        bool image;
        uint32_t views;
    } cases[] = {{0, false, 0}, {2, false, 0}, {16, true, 3}, {40, true, 8}};
    for (const auto& c : cases) {
        res->mSettings.mMaxIterate = c.iterate;
        res->mSettings.mImageSpaceCollision = c.image;
        res->mViewNum = c.views;
        bind();
        sim->bindResources();
        frame();
        frame();   // initialised
        const Frame f = frame();
        const uint32_t it = std::min(c.iterate, 16u);
        std::vector<uint32_t> want;
        // Depth-normal views render only where their textures exist (a device).
        if (c.image && sim->mpTexDepthNorm[0]) want = repeat({0, 1}, c.views);
        want.push_back(3);
        want = cat({want, {17}, repeat({11}, 8 * it), {15}});
        if (c.image) want.push_back(13);
        EXPECT_EQ(f.passes, want) << c.iterate;
        EXPECT_EQ(f.forecast, f.ring[1]) << c.iterate;
        body.setSimSoftBody(nullptr);
        sim->setBeFlag(cUnit::BE_ACTIVE);
    }
}

TEST_F(SoftFrames, PausedOrCulledFramesIdleAndRestart) {
    bind();
    frame();
    frame();
    ASSERT_EQ(sim->mSimState, 1u);
    ASSERT_EQ(sim->getInitialised(), 1u);
    // Paused with no frame to advance: idle, nothing drawn.
    main.mPause = true;
    main.mStepCounter = 0;
    EXPECT_TRUE(frame().passes.empty());
    EXPECT_EQ(sim->mSimState, 0u);
    // Paused with a frame to advance: runs.
    main.mStepCounter = 1;
    frame();
    EXPECT_EQ(sim->mSimState, 2u);
    main.mPause = false;
    frame();
    EXPECT_EQ(sim->mSimState, 1u);
    // Culled in all four views: idle; the next qualifying frame draws
    // nothing and, with the restart switch, rebuilds the state.
    for (uint32_t v = 0; v < 4; ++v) sim->setVisibility(v, -1);
    EXPECT_TRUE(frame().passes.empty());
    EXPECT_EQ(sim->mSimState, 0u);
    sim->setVisibility(2, 0);
    EXPECT_TRUE(frame().passes.empty());
    EXPECT_EQ(sim->getInitialised(), 0u);
    const Frame f = frame();
    ASSERT_GE(f.passes.size(), 4u);
    EXPECT_EQ(f.passes[1], 9u);
    // Without the restart switch the state is kept; without culling the views do not matter.
    sim->mResetRestart = false;
    sim->mSimCulling = false;
    for (uint32_t v = 0; v < 4; ++v) sim->setVisibility(v, -1);
    main.mPause = true;
    main.mStepCounter = 0;
    frame();
    main.mPause = false;
    frame();
    EXPECT_EQ(sim->getInitialised(), 1u);
    EXPECT_EQ(frame().passes[1], 17u);
}

TEST_F(SoftFrames, CarrierSetterKillsTheReplacedSimulation) {
    bind();
    EXPECT_EQ(sim->mpTargetUnit, &body);
    EXPECT_TRUE(sim->isBound());
    // The same simulation again: no re-binding (the clock keeps its time).
    main.mDeltaTime = 0.5f;
    sim->advanceTime();
    const float acc = sim->getAccumulator();
    ASSERT_GT(acc, 0.0f);
    body.setSimSoftBody(sim);
    EXPECT_EQ(sim->getAccumulator(), acc);
    EXPECT_EQ(sim->getBeFlag(), uint32_t(cUnit::BE_ACTIVE));
    // Replaced: the old one is killed (the unit manager still holds it) and
    // follows the model no more; the new one is bound.
    auto* next = new uSimSoftBody;
    next->setBeFlag(cUnit::BE_ACTIVE);
    auto* res2 = new TestWeightMap;
    next->setResWeightMap(res2);
    res2->release();
    body.setSimSoftBody(next);
    EXPECT_EQ(sim->getBeFlag(), uint32_t(cUnit::BE_KILL));
    EXPECT_EQ(sim->mpTargetUnit, nullptr);
    EXPECT_EQ(next->mpTargetUnit, &body);
    EXPECT_TRUE(next->isBound());
    // Null: the current one is killed, none is carried.
    body.setSimSoftBody(nullptr);
    EXPECT_EQ(next->getBeFlag(), uint32_t(cUnit::BE_KILL));
    EXPECT_EQ(body.getSimSoftBody(), nullptr);
    delete next;
    // The carrier hands its collision settings down every frame.
    body.setSimSoftBody(sim);
    body.mBlowSpPos = {1, 2, 3, 9};
    body.mBlowSpRad = 7;
    body.mColMode = body.mColTest = true;
    body.mMaxForce = 5;
    body.move();
    EXPECT_EQ(sim->mBlowSpPos.z, 3.0f);
    EXPECT_EQ(sim->mBlowSpPos.w, 0.0f);
    EXPECT_EQ(sim->mBlowSpRad, 7.0f);
    EXPECT_TRUE(sim->mColMode && sim->mColTest);
    EXPECT_EQ(sim->mMaxForce, 5.0f);
}

TEST_F(SoftFrames, ADeadTargetIsDropped) {
    bind();
    sim->move();
    EXPECT_EQ(sim->mpTargetUnit, &body);
    body.setBeFlag(cUnit::BE_KILL);
    sim->move();
    EXPECT_EQ(sim->mpTargetUnit, nullptr);
    EXPECT_TRUE(frame().passes.empty());
    EXPECT_EQ(sim->mSimState, 0u);
    body.mpSimSoftBody = nullptr;
}

} // namespace
