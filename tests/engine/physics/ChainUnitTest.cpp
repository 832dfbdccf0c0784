// The chain unit's frame: re-binding changed resources (also while one is
// being loaded), the world shift, targets not ready yet or dying, the
// frame-step cap, "Stabilize" and "StabilizeForDemo" counted by the unit's
// own generator, the iteration clamp, zero-scaled and overflowing chains,
// the joints it writes and leaves, and no allocation in a step.
#include "engine/collision/KxRandom.h"
#include "engine/core/KxAllocator.h"
#include "engine/core/KxPropertyList.h"
#include "tests/engine/physics/ChainTestSupport.h"
#include "tests/support/CountingAllocator.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace chaintest;

namespace {

// Drives a chain unit frame by frame against a small jointed figure and checks the nodes, counters
// and joint matrices it leaves behind. Most tests start from a unit already bound to a posed
// figure and then repeat one order per frame: the model is placed first, the unit's moveAfter runs
// second, so the step meets this frame's joints. Runs are compared with each other byte for byte,
// and the amount of simulation done is measured by how far the unit's random generator has
// advanced. Reloads, shifts and kills are slipped in between frames to see when the unit rebinds.
struct Bound {
    Figure fig{tailAndHair()};
    // Declared after fig, so it is destroyed first and does not outlive the model it is bound to.
    std::unique_ptr<uChain> u;
    explicit Bound(std::vector<content::ChnChain> chains = {tailChain()}) {
        // The pose must be set before binding, because binding hangs the nodes at the joints as
        // they stand then.
        fig.place(at(0, 5, 0));
        u = bind(fig, loadChain(chains));
    }
    void frame(const matrix44& root) {
        fig.place(root);
        u->moveAfter();
    }
};

// Compares whole nodes as bytes, so two runs must agree in every bit, not just within a tolerance;
// 0.0 and -0.0 would already count as different. Slot counts and node counts are checked first, so
// memcmp stays inside both arrays.
bool sameNodes(const uChain& a, const uChain& b) {
    if (a.getChainSlotNum() != b.getChainSlotNum()) return false;
    for (uint32_t c = 0; c < a.getChainSlotNum(); ++c) {
        const uint32_t n = a.getChainSlot(c)->mNodeNum;
        if (n != b.getChainSlot(c)->mNodeNum) return false;
        // An empty chain skips the comparison, so its node pointer is not used.
        if (n && std::memcmp(a.getNodes(c), b.getNodes(c), sizeof(ChainNode) * n) != 0) return false;
    }
    return true;
}

// The number of draws between a generator's state and another's (at most limit).
uint32_t drawsBetween(KxRandom from, const KxRandom& to, uint32_t limit) {
    // from is a copy, so stepping it leaves the caller's generator alone. The state is compared
    // before each draw: a limit of 0 asks only whether both states are equal now, and a limit of
    // 100 finds distances from 0 to 100.
    for (uint32_t i = 0; i <= limit; ++i) {
        if (from.x == to.x && from.y == to.y && from.z == to.z && from.w == to.w) return i;
        from.next();
    }
    // Not reached within the limit. The value is far above the counts expected here, so it fails
    // any comparison with them.
    return ~0u;
}

} // namespace

TEST(ChainUnit, StartsWithTheRecordedDefaults) {
    uChain u;
    EXPECT_FLOAT_EQ(u.mCP.mGravity, 0.98f);
    EXPECT_EQ(u.mCP.mSolve, 2u);
    EXPECT_TRUE(u.mCP.mTransApplyWorld);
    EXPECT_TRUE(u.mCP.mRandomDumpingFlag);
    EXPECT_FALSE(u.mCP.mExforceFlag);
    EXPECT_FLOAT_EQ(u.mCP.mRandomForceStep, 10.0f);
    EXPECT_FLOAT_EQ(u.mCP.mLooseRange, 0.2f);
    EXPECT_FLOAT_EQ(u.mCP.mTimeScale, 1.0f);
    EXPECT_EQ(u.mColliderType, 1u);
    EXPECT_EQ(u.mColliderFilter, 0x3FFFFFFFu);
    EXPECT_EQ(u.mSbcType, 0x7FFFFFFFu);
    EXPECT_EQ(u.mSbcFilter, 0x3FFFFFFFu);
    EXPECT_EQ(u.getBounds().mType, uint32_t(GEOM_AABB));
    EXPECT_FLOAT_EQ(u.getBounds().mMargin, 0.04f);
    // An inverted box, with its minimum above its maximum, contains no point: the bounds start
    // empty.
    EXPECT_GT(u.getBounds().mAABB.minpos.x, u.getBounds().mAABB.maxpos.x);
    EXPECT_EQ(u.mChainJob.getBehavior(), 1u);
    EXPECT_EQ(u.mDrawMode, 1u);
    EXPECT_EQ(u.mChainJob.getDTI(), &CoprocessorObject::DTI);
    // The unit's own generator starts where a fresh one of seed 4357 does.
    const KxRandom fresh(4357);
    EXPECT_EQ(drawsBetween(fresh, u.getRandom(), 0), 0u);
    // Nothing bound: nothing to do.
    EXPECT_FALSE(u.refresh());
    // There is no result to check; the call just has to return with neither target nor chain
    // bound.
    u.moveAfter();
}

TEST(ChainUnit, BindingHangsEveryNodeAtItsJoint) {
    Bound b;
    for (uint32_t k = 0; k < 5; ++k) {
        // Node k belongs to joint 10 + k. The comparison is exact because a freshly bound node
        // takes the joint's position without any integration.
        const vector3 p = nodePos(*b.u, 0, k);
        const matrix44& w = b.fig.world(uint16_t(10 + k));
        EXPECT_EQ(p.x, w.m[3][0]);
        EXPECT_EQ(p.y, w.m[3][1]);
        EXPECT_EQ(p.z, w.m[3][2]);
        EXPECT_EQ(b.u->getNodes(0)[k].mVelocity.y, 0.0f);
    }
    // Binding itself counts as the first restart, so later tests expect 2 after one reload.
    EXPECT_EQ(b.u->getRestartCount(), 1u);
    EXPECT_TRUE(b.u->refresh());
}

TEST(ChainUnit, TheSameResourceWithNewDataIsRebuiltAndRestarted) {
    Bound b;
    for (int f = 0; f < 5; ++f) b.frame(at(0, 5, 0));
    EXPECT_LT(nodePos(*b.u, 0, 4).y, 4.0f);   // the tail has fallen from 5
    // The same object takes a chain of three and a second chain.
    content::ChnChain three = tailChain();
    // Node 2 becomes the new end of the chain, so its links are set to joint 11 alone.
    three.nodes.resize(3);
    three.nodes[2].links = {11};
    content::ChnChain hair;
    hair.nodes = {node(20, {21}, true), node(21, {20})};
    const std::vector<uint8_t> file = content::writeChn({three, hair});
    // The resource pointer stays the same, so the unit has to notice the change by something other
    // than comparing pointers.
    ASSERT_TRUE(b.u->getChain()->loadImage(file.data(), uint32_t(file.size())));
    b.frame(at(0, 5, 0));
    // One restart from binding and one from the reload; the five plain frames before it added
    // none.
    EXPECT_EQ(b.u->getRestartCount(), 2u);
    ASSERT_EQ(b.u->getChainSlotNum(), 2u);
    EXPECT_EQ(b.u->getChainSlot(0)->mNodeNum, 3u);
    EXPECT_EQ(b.u->getChainSlot(1)->mNodeNum, 2u);
    EXPECT_EQ(b.u->mCP.mChainInfoNum, 2u);
}

TEST(ChainUnit, AReloadWhileLoadingChangesNothingUntilItEnds) {
    Bound b;
    for (int f = 0; f < 3; ++f) b.frame(at(0, 5, 0));
    rChain* res = b.u->getChain();
    // The flag goes up before the contents change, so no frame can meet the new data while the
    // resource still looks ready.
    res->orState(cResource::STATE_LOADING);
    content::ChnChain longer = tailChain();
    content::ChnChain extra;
    extra.nodes = {node(20, {21}, true), node(21, {20})};
    const std::vector<uint8_t> file = content::writeChn({longer, extra});
    ASSERT_TRUE(res->loadImage(file.data(), uint32_t(file.size())));
    // A copy of the nodes as last stepped, to prove that the waiting frames leave them untouched.
    std::vector<ChainNode> saved(b.u->getNodes(0), b.u->getNodes(0) + 5);
    const vector3 d = {1.0f, 2.0f, 3.0f, 0.0f};
    for (int f = 0; f < 3; ++f) {
        b.frame(at(0, 5, 0));
        EXPECT_FALSE(b.u->refresh());
    }
    EXPECT_EQ(b.u->getChainSlotNum(), 1u);
    EXPECT_EQ(b.u->getRestartCount(), 1u);
    // Byte equality shows that the frames were skipped entirely: even one step would have changed
    // velocities or positions.
    EXPECT_EQ(std::memcmp(saved.data(), b.u->getNodes(0), sizeof(ChainNode) * 5), 0);
    // A world shift meanwhile moves the nodes built, and reads nothing of the data.
    b.u->notify(reinterpret_cast<uintptr_t>(&d), 0);
    EXPECT_EQ(b.u->getChainSlotNum(), 1u);
    EXPECT_EQ(b.u->getNodes(0)[3].mPos.y, saved[3].mPos.y + 2.0f);
    res->clearState(cResource::STATE_LOADING);
    b.frame(at(0, 5, 0));
    EXPECT_EQ(b.u->getChainSlotNum(), 2u);
    // The three waiting frames have not piled up restarts; the end of loading brings exactly one
    // more.
    EXPECT_EQ(b.u->getRestartCount(), 2u);
}

TEST(ChainUnit, AWorldShiftMovesEveryNodeByExactlyTheOffset) {
    Bound b;
    // The root moves half a unit a frame, giving the nodes motion and differing previous
    // positions, so a shift that missed one of these fields would show.
    for (int f = 0; f < 4; ++f) b.frame(at(0.5f * f, 5, 0));
    std::vector<ChainNode> saved(b.u->getNodes(0), b.u->getNodes(0) + 5);
    const vector3 d = {10.0f, -3.5f, 0.25f, 0.0f};
    b.fig.unit->notify(reinterpret_cast<uintptr_t>(&d), 0);   // the model first, as the unit lines do
    b.u->notify(reinterpret_cast<uintptr_t>(&d), 0);
    for (uint32_t k = 0; k < 5; ++k) {
        const ChainNode& n = b.u->getNodes(0)[k];
        const ChainNode& o = saved[k];
        // Exact equality is fair here: the unit and the test both make the same single float
        // addition.
        EXPECT_EQ(n.mPos.x, o.mPos.x + d.x);
        EXPECT_EQ(n.mPos.y, o.mPos.y + d.y);
        EXPECT_EQ(n.mPos.z, o.mPos.z + d.z);
        EXPECT_EQ(n.mPrevPos.x, o.mPrevPos.x + d.x);
        EXPECT_EQ(n.mMatrix.m[3][1], o.mMatrix.m[3][1] + d.y);
        // Velocity and force are not positions, so the shift must leave all four floats of each as
        // they were.
        EXPECT_EQ(std::memcmp(&n.mVelocity, &o.mVelocity, 16), 0);
        EXPECT_EQ(std::memcmp(&n.mForce, &o.mForce, 16), 0);
    }
    // The remembered target position has to match the model's shifted placement, or the next frame
    // would take the shift for movement of the target.
    EXPECT_EQ(b.u->mCP.mPrevTargetPos.x, b.fig.unit->mWorldMatrix.m[3][0]);
    // A zero offset changes nothing but the remembered target position.
    saved.assign(b.u->getNodes(0), b.u->getNodes(0) + 5);
    const vector3 zero = {0.0f, 0.0f, 0.0f, 0.0f};
    b.u->notify(reinterpret_cast<uintptr_t>(&zero), 0);
    EXPECT_EQ(std::memcmp(saved.data(), b.u->getNodes(0), sizeof(ChainNode) * 5), 0);
}

TEST(ChainUnit, AShiftAfterAReloadWithMoreChainsRebindsFirst) {
    Bound b;
    b.frame(at(0, 5, 0));
    content::ChnChain extra;
    extra.nodes = {node(20, {21}, true), node(21, {20})};
    const std::vector<uint8_t> file = content::writeChn({tailChain(), extra, extra});
    // No frame runs between this load and the shift, so notify itself has to find the new data and
    // rebind.
    ASSERT_TRUE(b.u->getChain()->loadImage(file.data(), uint32_t(file.size())));
    const vector3 d = {1.0f, 0.0f, 0.0f, 0.0f};
    b.u->notify(reinterpret_cast<uintptr_t>(&d), 0);   // three chains now: no array past the one built
    EXPECT_EQ(b.u->getChainSlotNum(), 3u);
    EXPECT_EQ(b.u->mCP.mChainInfoNum, 3u);
}

TEST(ChainUnit, ATargetNotReadyYetRestartsOnceItIs) {
    Figure fig(tailAndHair());
    fig.place(at(0, 5, 0));
    // Cleared before binding, so the unit holds a target whose joints it cannot read yet.
    fig.unit->mModelStatus = 0;   // its data not usable yet
    auto u = bind(fig, loadChain({tailChain()}));
    u->moveAfter();
    EXPECT_FALSE(u->refresh());
    // Waiting is not a restart: the count stays at zero until the nodes have been hung for the
    // first time.
    EXPECT_EQ(u->getRestartCount(), 0u);
    fig.unit->mModelStatus = 1;
    // Nobody binds again; the unit finds the target ready in its own frame.
    u->moveAfter();
    EXPECT_EQ(u->getRestartCount(), 1u);
    EXPECT_TRUE(u->getChainSlot(0)->mLive);
    EXPECT_EQ(nodePos(*u, 0, 2).z, fig.world(12).m[3][2]);
}

TEST(ChainUnit, ADyingTargetIsDropped) {
    Bound b;
    b.frame(at(0, 5, 0));
    b.fig.unit->setBeFlag(cUnit::BE_KILL);
    b.u->moveAfter();
    // The pointer is dropped while the model still exists, so the unit does not hold it past the
    // model's end.
    EXPECT_EQ(b.u->mpTargetModel, nullptr);
    EXPECT_FALSE(b.u->refresh());
}

TEST(ChainUnit, TheFrameStepIsCappedAtTwo) {
    Bound five, two;
    five.u->mDeltaTime = 5.0f;
    two.u->mDeltaTime = 2.0f;
    for (int f = 0; f < 6; ++f) {
        // Both roots move alike, 0.3 a frame, so the step length is the one input that differs.
        five.frame(at(0.3f * f, 5, 0));
        two.frame(at(0.3f * f, 5, 0));
    }
    EXPECT_FLOAT_EQ(five.u->mCP.mFrameStep, 2.0f);
    // With 5 cut to 2, both units take the same steps and the same random draws, so their nodes
    // match bit for bit.
    EXPECT_TRUE(sameNodes(*five.u, *two.u));
}

TEST(ChainUnit, NoIterationStillFollowsCarriesAndDamps) {
    content::ChnChain c = tailChain();
    for (auto& n : c.nodes) n.damping = 0.25f;
    Bound b({c});
    b.u->mCP.mSolve = 0;
    // With this off, the target's movement is added to the nodes, which is what the positions
    // below measure.
    b.u->mCP.mTransApplyWorld = false;
    // Random damping would scale each node differently and spoil the exact factor expected at the
    // end.
    b.u->mCP.mRandomDumpingFlag = false;
    b.u->mCP.mSpeedDump = 0.5f;
    // A velocity of 1 along x would shift the positions visibly if any integration still ran.
    for (uint32_t k = 0; k < 5; ++k) b.u->getNodes(0)[k].mVelocity = {1.0f, 0.0f, 0.0f, 0.0f};
    std::vector<ChainNode> saved(b.u->getNodes(0), b.u->getNodes(0) + 5);
    // The root goes from (0, 5, 0) to (2, 5, 1), so the carried offset is 2 in x and 1 in z.
    b.frame(at(2, 5, 1));
    const ChainNode* n = b.u->getNodes(0);
    EXPECT_EQ(n[0].mPos.x, b.fig.world(10).m[3][0]);   // the fixed node follows its joint
    for (uint32_t k = 1; k < 5; ++k) {
        EXPECT_EQ(n[k].mPos.x, saved[k].mPos.x + 2.0f);   // carried, not integrated
        EXPECT_EQ(n[k].mPos.z, saved[k].mPos.z + 1.0f);
    }
    // Damping leaves 1 - 0.25 = 0.75 of the velocity and the speed factor halves that: 1 becomes
    // 0.375, on the fixed node as well.
    for (uint32_t k = 0; k < 5; ++k) EXPECT_FLOAT_EQ(n[k].mVelocity.x, 0.75f * 0.5f);
}

TEST(ChainUnit, IterationsAboveThirtyTwoRunAsThirtyTwo) {
    Bound huge, most;
    huge.u->mCP.mSolve = 100000;
    most.u->mCP.mSolve = 32;
    for (int f = 0; f < 3; ++f) {
        huge.frame(at(0.2f * f, 5, 0));
        most.frame(at(0.2f * f, 5, 0));
    }
    EXPECT_TRUE(sameNodes(*huge.u, *most.u));
}

TEST(ChainUnit, StepsDrawFromTheUnitsGeneratorNotTheGames) {
    Bound a, b;
    // Copied by value, so it keeps the shared generator's state from before the steps.
    const KxRandom game = gRandom;
    for (int f = 0; f < 4; ++f) {
        a.frame(at(0.2f * f, 5, 0));
        b.frame(at(0.2f * f, 5, 0));
    }
    EXPECT_EQ(drawsBetween(game, gRandom, 0), 0u);
    // Two units start from the same seed and see the same poses, so they must end with identical
    // nodes.
    EXPECT_TRUE(sameNodes(*a.u, *b.u));
    // Random damping draws once a node a step: four frames of five nodes.
    EXPECT_EQ(drawsBetween(KxRandom(4357), a.u->getRandom(), 100), 20u);
}

TEST(ChainUnit, StabilizeRunsItsStepsAtOnceWithAFrameStepOfOne) {
    content::ChnChain c = tailChain();
    // Strong damping lets the chain come to rest within the 64 steps.
    for (auto& n : c.nodes) n.damping = n.linkDamping = 0.3f;
    Bound b({c});
    // Deliberately not one, so that the frame step checked below cannot simply come from here.
    b.u->mDeltaTime = 0.5f;
    KxPropertyList list;
    b.u->createPropertyList(&list);
    const KxPropertyNode* n = list.findByName("Stabilize");
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->mCount, 64u);
    const KxRandom start = b.u->getRandom();
    n->fireEvent();
    // 64 steps of five nodes make 320 draws, all made inside fireEvent, as no frame has run in
    // between.
    EXPECT_EQ(drawsBetween(start, b.u->getRandom(), 1000), 64u * 5u);
    EXPECT_FLOAT_EQ(b.u->mCP.mFrameStep, 1.0f);
    // Settled: hanging under the fixed node, nearly at rest.
    const ChainNode* nodes = b.u->getNodes(0);
    EXPECT_LT(nodes[4].mPos.y, nodes[0].mPos.y - 3.0f);
    for (uint32_t k = 0; k < 5; ++k) EXPECT_LT(std::fabs(nodes[k].mVelocity.y), 0.1f);
    // The results are in the model's tail joints.
    EXPECT_EQ(b.fig.world(14).m[3][1], nodes[4].mPos.y);
}

TEST(ChainUnit, StabilizeForDemoRunsAtTheNextMoveAfter) {
    Bound b;
    KxPropertyList list;
    b.u->createPropertyList(&list);
    const KxPropertyNode* n = list.findByName("StabilizeForDemo");
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->mCount, 16u);
    std::vector<ChainNode> saved(b.u->getNodes(0), b.u->getNodes(0) + 5);
    const KxRandom start = b.u->getRandom();
    n->fireEvent();
    EXPECT_EQ(b.u->mCP.mStabilizeCount, 16u);
    // Firing the event only notes the count; the nodes wait for the next frame.
    EXPECT_EQ(std::memcmp(saved.data(), b.u->getNodes(0), sizeof(ChainNode) * 5), 0);
    b.frame(at(0, 5, 0));
    EXPECT_EQ(b.u->mCP.mStabilizeCount, 0u);
    EXPECT_EQ(drawsBetween(start, b.u->getRandom(), 1000), 17u * 5u);   // sixteen, then the frame's own
    // A count from scene data stalls no frame.
    b.u->setStabilizeForDemo(0xFFFFFFFFu);
    const KxRandom before = b.u->getRandom();
    b.frame(at(0, 5, 0));
    // The limit of 6000 ends the search if the count were not capped: drawsBetween would then
    // return its not-found value and the test would fail instead of running on.
    EXPECT_EQ(drawsBetween(before, b.u->getRandom(), 6000), (uChain::kMaxStabilizeSteps + 1) * 5u);
}

TEST(ChainUnit, JointsWithoutChainNodesKeepTheAnimation) {
    Bound b;
    for (int f = 0; f < 3; ++f) b.frame(at(0.1f * f, 5, 0));
    // The last frame stood at 0.1f * 2, which is the same float as 0.2f, so this pose can be
    // compared with the joints byte for byte.
    const std::vector<matrix44> pose = rigidPose(b.fig.joints, at(0.2f, 5, 0));
    for (uint32_t i = 0; i < b.fig.unit->mJointNum; ++i) {
        const uint32_t no = b.fig.unit->mJoint[i].mNo;
        const bool tail = no >= 10 && no <= 14;   // the fixed root is aimed at its child too
        const bool same = std::memcmp(&b.fig.unit->mJoint[i].WorldMat, &pose[i], sizeof(matrix44)) == 0;
        // Checks both ways: joints outside the tail must be unchanged, and those of the tail must
        // really have been written.
        EXPECT_EQ(same, !tail) << "joint " << no;
    }
}

TEST(ChainUnit, AZeroScaledParentLeavesItsLimitedChildFinite) {
    content::ChnChain c = tailChain();
    for (auto& n : c.nodes) {
        n.angleLimit = 1;
        n.angleMin[0] = n.angleMin[1] = n.angleMin[2] = -0.1f;
        n.angleMax[0] = n.angleMax[1] = n.angleMax[2] = 0.1f;
        n.colRadius = 0.0f;
    }
    Bound b({c});
    for (int f = 0; f < 5; ++f) {
        std::vector<matrix44> pose = rigidPose(b.fig.joints, at(0, 5, 0));
        // Clears the three axis rows but keeps the translation row: the joint still has a place
        // but no directions, so normalising or inverting it would divide by zero.
        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 4; ++k) pose[2].m[r][k] = 0.0f;   // joint 10, the root-side parent
        b.fig.setPlacement(at(0, 5, 0));
        b.fig.setJoints(pose);
        b.u->moveAfter();
        for (uint32_t k = 0; k < 5; ++k) ASSERT_TRUE(finite(b.u->getNodes(0)[k].mPos)) << "frame " << f;
        for (uint32_t i = 0; i < b.fig.unit->mJointNum; ++i)
            for (int e = 0; e < 16; ++e) ASSERT_TRUE(std::isfinite(b.fig.unit->mJoint[i].WorldMat.m[e / 4][e % 4]));
    }
    EXPECT_EQ(b.u->getOverflowRestartCount(), 0u);   // finite by the guards, not by restarting
    EXPECT_EQ(b.u->getNodes(0)[0].mAimQuat.w, 1.0f);   // a parent scaled to nothing is not aimed
}

TEST(ChainUnit, AChainThatOverflowsHangsAtItsJointsAgain) {
    content::ChnChain c = tailChain();
    for (auto& n : c.nodes) n.mass = 1e30f;
    Bound b({c});
    b.u->mCP.mGravity = 3e38f;
    // Gravity times mass would be 3e38 * 1e30 = 3e68, far past the largest float of about 3.4e38,
    // so a single frame is enough to reach infinity.
    b.frame(at(0, 5, 0));
    EXPECT_EQ(b.u->getOverflowRestartCount(), 1u);
    for (uint32_t k = 0; k < 5; ++k) {
        const ChainNode& n = b.u->getNodes(0)[k];
        const matrix44& w = b.fig.world(uint16_t(10 + k));
        EXPECT_EQ(n.mPos.y, w.m[3][1]) << k;
        EXPECT_EQ(n.mVelocity.y, 0.0f);
        // The joints are checked as well, since an infinite matrix written to the model would
        // outlast the restart of the nodes.
        for (int e = 0; e < 16; ++e) EXPECT_TRUE(std::isfinite(w.m[e / 4][e % 4]));
    }
}

KX_IMPLEMENT_CLASS_FLAGS(CountingAllocator, KxAllocator, "CountingAllocator", KxDTI::FLAG_ABSTRACT)

TEST(ChainUnit, AStepAllocatesNothing) {
    content::ChnChain hair;
    // Two strands with fixed roots 20 and 30, tied together by a sideways link between 21 and 31,
    // so the step also handles links across strands.
    hair.nodes = {node(20, {21}, true), node(21, {20, 31}), node(30, {31}, true), node(31, {30, 21})};
    Bound b({tailChain(), hair});
    // The optional forces and the collider are switched on so that their code runs while
    // allocations are counted.
    b.u->mCP.mExforceFlag = true;
    b.u->mCP.mRandomExforce = {0.2f, 0.2f, 0.2f, 0.0f};
    b.u->setColliderCollision(true);
    // One frame runs before counting starts, so that anything set up on first use is already in
    // place.
    b.frame(at(0, 5, 0));
    CountingAllocator heap;
    {
        // Counting lasts until the end of this block; the total is read after it, from heap, which
        // outlives the scope.
        CountingAllocator::Scope counting(heap);
        for (int f = 0; f < 20; ++f) {
            b.fig.place(at(0.1f * f, 5, 0));
            b.u->move();
            b.u->moveAfter();
        }
        // Stabilizing runs several steps within one call and has to keep to the same rule.
        b.u->stabilize(8);
    }
    EXPECT_EQ(heap.allocs.load(), 0);
}
