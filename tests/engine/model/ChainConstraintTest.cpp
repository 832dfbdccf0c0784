// The joint-chain constraint on a walking figure's tail: golden frames of
// golden_cns_chain.py, its binding and frame rules and the mends of its
// resource handling, chain data and angle limits.
#include "content/ChainWriter.h"
#include "engine/collision/KxGeomShapes.h"
#include "engine/collision/sCollisionNode.h"
#include "engine/model/chain/rChain.h"
#include "engine/model/chain/rChainCollision.h"
#include "engine/model/chain/uCnsChain.h"
#include "tests/engine/model/ModelRig.h"
#include "tests/support/CountingAllocator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

KX_IMPLEMENT_CLASS_FLAGS(CountingAllocator, KxAllocator, "CountingAllocator", KxDTI::FLAG_ABSTRACT)

namespace cnschaintest {

#include "tests/engine/model/cns_chain_golden.inc"

std::vector<modelrig::Rig::JointDef> figureJoints() {
    std::vector<modelrig::Rig::JointDef> d;
    for (const cnsgolden::Joint& j : cnsgolden::kJoints)
        d.push_back({j.parent, {j.off[0], j.off[1], j.off[2], 0.0f}, j.no});
    return d;
}

content::ChnChain tailGroup() {
    content::ChnChain c;
    c.kind = 1;
    for (const cnsgolden::Node& g : cnsgolden::kNodes) {
        content::ChnNode n;
        n.flags = g.flags;
        n.jointNo = g.joint;
        n.links.assign(g.links, g.links + g.linkNum);
        for (int a = 0; a < 3; ++a) n.angleMin[a] = g.amin[a], n.angleMax[a] = g.amax[a];
        n.stiffness = g.spring;
        n.linkDamping = g.ldamp;
        n.mass = g.mass;
        n.damping = g.damp;
        n.angleLimit = g.limit;
        n.bendStiffness = g.bend;
        c.nodes.push_back(n);
    }
    return c;
}

rChain* loadGroups(const std::vector<content::ChnChain>& groups) {
    const std::vector<uint8_t> file = content::writeChn(groups);
    auto* r = new rChain;
    EXPECT_TRUE(r->loadImage(file.data(), uint32_t(file.size())));
    return r;
}

// The figure, its tail chain bound after the model (restarted by the first move).
struct TailScene {
    modelrig::Rig rig;
    std::unique_ptr<uCnsChain> cns{new uCnsChain};
    uint32_t frameNo = 0;

    explicit TailScene(const std::vector<content::ChnChain>& groups = {tailGroup()},
                       const std::vector<modelrig::Rig::JointDef>& joints = figureJoints())
        : rig(joints) {
        rig.u.setBeFlag(cUnit::BE_ACTIVE);
        place(0);
        rig.u.updateWorldMatrix();
        rChain* r = loadGroups(groups);
        cns->setChain(r);
        r->release();
        cns->setModel(&rig.u);
        cns->move();
    }
    ~TailScene() {
        cns->kill();
        cns.reset();
    }
    void place(uint32_t f) {
        const cnsgolden::Frame& F = cnsgolden::kFrames[f];
        rig.u.mQuat = {F.modelQuat[0], F.modelQuat[1], F.modelQuat[2], F.modelQuat[3]};
        rig.u.mPos = {F.modelPos[0], F.modelPos[1], F.modelPos[2], 0.0f};
        rig.u.uCoord::updateLocalMatrix();
        rig.j(1).mQuat = {F.hipQuat[0], F.hipQuat[1], F.hipQuat[2], F.hipQuat[3]};
    }
    void frame() {
        place(++frameNo);
        cns->move();
        rig.u.updateWorldMatrix();
    }
    const matrix44& joint(uint32_t no) { return rig.u.getJointByNo(no)->WorldMat; }
    const ChainNode& node(uint32_t k) { return cns->getNodes(0)[k]; }
};

void configure(uCnsChain& c, const cnsgolden::Scenario& s) {
    c.mCP.mSolve = s.solve;
    c.mCP.mMotionBlendRatio = s.blend;
    c.mCP.mTransApplyWorld = s.transWorld;
    c.mDeltaTime = s.delta;
    c.mCP.mTimeScale = s.timeScale;
    c.mCP.mBendRegistRatio = s.bendRatio;
    c.mCP.mSpeedDump = s.speedDump;
    c.mCP.mRandomDumpingFlag = false;
}

content::ChnChain scaledGroup(const cnsgolden::Scenario& s) {
    content::ChnChain c = tailGroup();
    c.timeScale = s.groupTime;
    c.speedDumpScale = s.groupDamp;
    c.gravityScale = s.gravityScale;
    return c;
}

bool near(float a, float b) { return std::fabs(a - b) <= 2e-5f + 2e-5f * std::fabs(b); }
// Velocities are differences of nearly equal forces: summation order shows more.
bool nearVelocity(float a, float b) { return std::fabs(a - b) <= 1e-4f + 1e-3f * std::fabs(b); }

TEST(ChainConstraint, FollowsTheGoldenFramesOfTheWalkingTail) {
    for (const cnsgolden::Scenario& s : cnsgolden::kScenarios) {
        TailScene t({scaledGroup(s)});
        configure(*t.cns, s);
        ASSERT_EQ(t.cns->getChildNum(), 5u);
        for (uint32_t f = 0; f < 10; ++f) {
            t.frame();
            for (uint32_t k = 0; k < 5; ++k) {
                const ChainNode& n = t.node(k);
                const float p[3] = {n.mPos.x, n.mPos.y, n.mPos.z}, v[3] = {n.mVelocity.x, n.mVelocity.y, n.mVelocity.z};
                for (int a = 0; a < 3; ++a) {
                    EXPECT_TRUE(near(p[a], s.pos[f][k][a])) << "blend " << s.blend << " frame " << f + 1 << " node "
                                                            << k << " axis " << a << ": " << p[a] << " vs "
                                                            << s.pos[f][k][a];
                    EXPECT_TRUE(nearVelocity(v[a], s.vel[f][k][a])) << "frame " << f + 1 << " node " << k << " velocity " << v[a] << " vs " << s.vel[f][k][a];
                }
                const matrix44& J = t.joint(cnsgolden::kNodes[k].joint);
                for (int e = 0; e < 16; ++e)
                    EXPECT_TRUE(near(J.m[e / 4][e % 4], s.joint[f][k][e]))
                        << "blend " << s.blend << " frame " << f + 1 << " joint " << cnsgolden::kNodes[k].joint
                        << " element " << e << ": " << J.m[e / 4][e % 4] << " vs " << s.joint[f][k][e];
            }
        }
    }
}

TEST(ChainConstraint, FrameRules) {
    // A step of 5 is taken as 2: the same frames as a step of 2.
    {
        TailScene five, two;
        five.cns->mDeltaTime = 5.0f;
        two.cns->mDeltaTime = 2.0f;
        for (int f = 0; f < 4; ++f) five.frame(), two.frame();
        for (uint32_t k = 0; k < 5; ++k) {
            EXPECT_EQ(five.node(k).mPos.y, two.node(k).mPos.y);
            EXPECT_EQ(five.node(k).mPos.z, two.node(k).mPos.z);
        }
    }
    // "Stabilize" (64) with mSolve 2 and five nodes: 64 x 2 x 5 sub-steps at once.
    {
        TailScene t;
        t.frame();
        const uint64_t before = t.cns->getSubStepCount();
        t.cns->stabilize(64);
        EXPECT_EQ(t.cns->getSubStepCount() - before, 640u);
        // "StabilizeForDemo" defers its steps into the next frame.
        t.cns->requestStabilize(16);
        const uint64_t mid = t.cns->getSubStepCount();
        t.frame();
        EXPECT_EQ(t.cns->getSubStepCount() - mid, 17u * 10u);
    }
    // Scene data asking for a thousand iterations gets 32.
    {
        TailScene t;
        t.cns->mCP.mSolve = 1000;
        const uint64_t before = t.cns->getSubStepCount();
        t.frame();
        EXPECT_EQ(t.cns->getSubStepCount() - before, 32u * 5u);
        EXPECT_EQ(t.cns->mCP.mSolve, 32u);
    }
    // Each chain draws from its own generator (random damping on): two
    // chains stepped in turn give the same frames.
    {
        TailScene a, b;
        for (TailScene* t : {&a, &b}) {
            EXPECT_EQ(t->cns->getRandom().next(), KxRandom(uCnsChain::kRandomSeed).next());
            t->cns->getRandom() = KxRandom(uCnsChain::kRandomSeed);
            t->cns->mCP.mSpeedDump = 0.3f;
            t->cns->mCP.mRandomDumpingFlag = true;
        }
        for (int f = 0; f < 3; ++f) a.frame(), b.frame();
        for (uint32_t k = 0; k < 5; ++k) EXPECT_EQ(a.node(k).mVelocity.y, b.node(k).mVelocity.y);
        EXPECT_NE(a.cns->getRandom().next(), KxRandom(uCnsChain::kRandomSeed).next());
    }
    // Switched off: the joints keep their animated transforms and nothing steps.
    {
        TailScene t;
        t.cns->mEnable = false;
        const vector3 tip = t.node(4).mPos;
        t.frame();
        EXPECT_EQ(t.node(4).mPos.y, tip.y);
        modelrig::Rig& r = t.rig;
        const vector3 animated = r.pos(6, r.u.mWorldMatrix);
        EXPECT_NEAR(t.joint(54).m[3][1], animated.y, 1e-5f);
        EXPECT_NEAR(t.joint(54).m[3][2], animated.z, 1e-5f);
    }
}

TEST(ChainConstraint, AFrameAllocatesNothing) {
    TailScene t;
    t.cns->setColliderCollision(true);
    t.frame();
    CountingAllocator heap;
    {
        CountingAllocator::Scope counting(heap);
        for (int f = 0; f < 5; ++f) t.frame();
    }
    EXPECT_EQ(heap.allocs.load(), 0);
}

TEST(ChainConstraint, WorldShiftChangesNoMotion) {
    TailScene moved, still;
    for (int f = 0; f < 3; ++f) moved.frame(), still.frame();
    // The world origin moves by (10, 0, 0): the model with it, and the chain is told.
    const vector3 shift = {10.0f, 0.0f, 0.0f, 0.0f};
    moved.cns->notify(reinterpret_cast<uintptr_t>(&shift), 0);
    for (int f = 0; f < 3; ++f) {
        still.frame();
        moved.place(++moved.frameNo);
        moved.rig.u.mPos.x += 10.0f;
        moved.rig.u.uCoord::updateLocalMatrix();
        moved.cns->move();
        moved.rig.u.updateWorldMatrix();
    }
    for (uint32_t k = 0; k < 5; ++k) {
        EXPECT_NEAR(moved.node(k).mPos.x - 10.0f, still.node(k).mPos.x, 1e-4f);
        EXPECT_NEAR(moved.node(k).mPos.y, still.node(k).mPos.y, 1e-4f);
        EXPECT_NEAR(moved.node(k).mVelocity.x, still.node(k).mVelocity.x, 1e-4f);
        EXPECT_NEAR(moved.joint(cnsgolden::kNodes[k].joint).m[3][0] - 10.0f,
                    still.joint(cnsgolden::kNodes[k].joint).m[3][0], 1e-4f);
    }
}

TEST(ChainConstraint, ChildrenAndRootJoints) {
    // Two pairs hanging side by side from the hip: the hip is listed once.
    content::ChnChain a, b;
    a.kind = b.kind = 1;
    content::ChnNode n0, n1;
    n0.flags = 1, n0.jointNo = 50, n0.links = {51};
    n1.jointNo = 51, n1.links = {50};
    a.nodes = {n0, n1};
    n0.jointNo = 60, n0.links = {61};
    n1.jointNo = 61, n1.links = {60};
    b.nodes = {n0, n1};
    std::vector<modelrig::Rig::JointDef> joints = figureJoints();
    joints.push_back({1, {0.2f, 0.0f, -0.2f, 0.0f}, 60});
    joints.push_back({7, {0.0f, 0.0f, -0.3f, 0.0f}, 61});
    {
        TailScene t({a, b}, joints);
        EXPECT_EQ(t.cns->getChildNum(), 4u);
        ASSERT_EQ(t.cns->getRootJointNum(), 1u);
        EXPECT_EQ(t.cns->getRootJoints()[0], 1u);
        // The anchored tops are sampled; their parent is evaluated by the joint pass first.
        EXPECT_TRUE(t.cns->isDriven(2) && t.cns->isDriven(7));
        EXPECT_FALSE(t.cns->isDriven(1) || t.cns->isDriven(3) || t.cns->isDriven(8) || t.cns->isDriven(0));
        EXPECT_EQ(t.cns->getChild(0)->getDependJointNum(), 1u);
        EXPECT_EQ(t.cns->getChild(3)->getDependJoint(0), &t.rig.j(1));
    }
    // A node on a joint the figure lacks: the chain drives nothing.
    {
        content::ChnChain c = tailGroup();
        c.nodes[3].jointNo = 77;
        for (content::ChnNode& n : c.nodes)
            for (uint8_t& l : n.links)
                if (l == 53) l = 77;
        TailScene t({c});
        EXPECT_EQ(t.cns->getChildNum(), 0u);
        t.frame();
        EXPECT_EQ(t.rig.u.getJointByNo(54)->mpConstraint, nullptr);
    }
    // A position-only node: its joint takes the simulated place, keeps the animated turn.
    {
        content::ChnChain c = tailGroup();
        c.nodes[4].flags = 4;
        TailScene t({c});
        for (int f = 0; f < 3; ++f) t.frame();
        // Its rest rotation is the identity: the joint pass gives it its parent's turn.
        const matrix44& J = t.joint(54);
        const matrix44& P = t.joint(53);
        for (int r = 0; r < 3; ++r)
            for (int e = 0; e < 3; ++e) EXPECT_NEAR(J.m[r][e], P.m[r][e], 1e-6f);
        EXPECT_FLOAT_EQ(J.m[3][1], t.node(4).mPos.y);
        EXPECT_FLOAT_EQ(J.m[3][2], t.node(4).mPos.z);
        const float hung = P.m[3][2] - 0.3f * P.m[2][2];
        EXPECT_GT(std::fabs(J.m[3][2] - hung), 1e-4f);
    }
}

TEST(ChainConstraint, ResourceRebindAndReload) {
    TailScene t;
    // Held by the chain alone: binding it again keeps it alive throughout.
    rChain* held = t.cns->getChain();
    t.cns->setChain(held);
    ASSERT_EQ(t.cns->getChain(), held);
    EXPECT_EQ(held->getChainNum(), 1u);
    t.frame();
    EXPECT_EQ(t.cns->getChildNum(), 5u);

    // Reloaded in place, at the same address: the change stamp tells it.
    content::ChnChain shorter = tailGroup();
    shorter.nodes.resize(3);
    shorter.nodes[2].links = {51};
    const std::vector<uint8_t> file = content::writeChn({shorter});
    const uint32_t restarts = t.cns->getRestartCount();
    ASSERT_TRUE(held->loadImage(file.data(), uint32_t(file.size())));
    // While it is loading the chain neither rebinds nor steps.
    held->orState(cResource::STATE_LOADING);
    const uint64_t steps = t.cns->getSubStepCount();
    t.frame();
    EXPECT_EQ(t.cns->getRestartCount(), restarts);
    EXPECT_EQ(t.cns->getSubStepCount(), steps);
    EXPECT_NE(t.cns->getNodes(0), nullptr);
    held->clearState(cResource::STATE_LOADING);
    t.frame();
    EXPECT_EQ(t.cns->getRestartCount(), restarts + 1);
    EXPECT_EQ(t.cns->getChildNum(), 3u);
    EXPECT_EQ(t.cns->getSubStepCount(), steps + 2u * 3u);
}

TEST(ChainConstraint, AngleLimitUnderAFlattenedParent) {
    // The tail's first joint squashed to nothing along x; the second node's
    // limits are all zero, so it is put back on its rest direction.
    content::ChnChain c = tailGroup();
    c.nodes[1].angleLimit = 1;
    for (int a = 0; a < 3; ++a) c.nodes[1].angleMin[a] = c.nodes[1].angleMax[a] = 0.0f;
    TailScene t({c});
    t.rig.j(2).mScale = {0.0f, 1.0f, 1.0f, 0.0f};
    for (int f = 0; f < 3; ++f) t.frame();
    for (uint32_t k = 0; k < 5; ++k) {
        EXPECT_TRUE(std::isfinite(t.node(k).mPos.x) && std::isfinite(t.node(k).mPos.y) &&
                    std::isfinite(t.node(k).mPos.z))
            << k;
    }
    // On the parent joint's z axis (world rest direction), not dropped by gravity.
    const matrix44& P = t.cns->getInputPose()[2].mMatrix;
    const vector3 d = {t.node(1).mPos.x - t.node(0).mPos.x, t.node(1).mPos.y - t.node(0).mPos.y,
                       t.node(1).mPos.z - t.node(0).mPos.z, 0.0f};
    const float along = d.x * P.m[2][0] + d.y * P.m[2][1] + d.z * P.m[2][2];
    const float len = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    EXPECT_NEAR(std::fabs(along), len, 5e-3f * len);
}

// The tail with small node spheres but the tip's, set by hand on a floor
// box whose top is y = 0, and contacts handed over as the pass would.
struct FloorContact {
    TailScene t;
    std::vector<std::unique_ptr<sCollision::Node>> partners;
    std::vector<std::unique_ptr<KxGeomAABB>> boxes;

    static content::ChnChain group(float friction, uint8_t shape) {
        content::ChnChain c = tailGroup();
        for (content::ChnNode& n : c.nodes) n.colRadius = 0.01f;
        c.nodes[4].colRadius = 0.5f;
        c.nodes[4].friction = friction;
        c.nodes[4].colShape = shape;
        return c;
    }
    FloorContact(float friction, uint8_t shape = 0) : t({group(friction, shape)}) {
        t.cns->setColliderCollision(true);
        t.cns->move();
    }
    ChainNode& tip() { return t.cns->getNodes(0)[4]; }
    void addBox(const vector3& lo, const vector3& hi) {
        boxes.push_back(std::make_unique<KxGeomAABB>(lo, hi));
        auto n = std::make_unique<sCollision::Node>();
        n->addGeometry(boxes.back().get(), false);
        t.cns->onColliderContact(sCollision::CONTACT_PAIR, t.cns->mpColliderNode, n.get(), nullptr, 0, 0, 0, 0, 0);
        partners.push_back(std::move(n));
    }
};

TEST(ChainConstraintCollision, FrictionTakesItsShareOfTheSidewaysForce) {
    for (float k : {0.0f, 0.5f, 1.0f}) {
        FloorContact c(k);
        c.addBox({-5, -5, -5, 0}, {5, 0, 5, 0});
        c.tip().mPos = {0.0f, 0.4f, 0.0f, 0.0f};
        c.tip().mVelocity = {0.0f, 0.0f, 0.0f, 0.0f};
        c.tip().mForce = {1.0f, -2.0f, 0.0f, 0.0f};
        c.t.cns->colliderPass(0);
        EXPECT_NEAR(c.tip().mForce.x, 1.0f - k, 1e-6f) << k;   // 0.5 halves it
        EXPECT_NEAR(c.tip().mForce.y, -2.0f, 1e-6f) << k;
        EXPECT_NEAR(c.tip().mPos.y, 0.5f, 1e-6f) << k;
        EXPECT_NEAR(c.tip().mVelocity.y, 0.1f, 1e-6f) << k;
    }
}

TEST(ChainConstraintCollision, ACapsulePushMovesTheLinkedNodesVelocityToo) {
    FloorContact c(0.0f, 2);
    c.addBox({-5, -5, -5, 0}, {5, 0, 5, 0});
    ChainNode& parent = c.t.cns->getNodes(0)[3];
    parent.mPos = {0.0f, 1.0f, 0.0f, 0.0f};
    parent.mVelocity = {0.0f, 0.0f, 0.0f, 0.0f};
    c.tip().mPos = {0.0f, 0.4f, 0.0f, 0.0f};
    c.tip().mVelocity = {0.0f, 0.0f, 0.0f, 0.0f};
    c.t.cns->colliderPass(0);
    EXPECT_NEAR(c.tip().mPos.y, 0.5f, 1e-5f);
    EXPECT_NEAR(parent.mVelocity.y, c.tip().mVelocity.y, 1e-6f);
    EXPECT_GT(parent.mVelocity.y, 0.05f);
    EXPECT_EQ(parent.mPos.y, 1.0f);
}

TEST(ChainConstraintCollision, NineContactsKeepTheFirstEight) {
    FloorContact c(0.0f);
    for (int i = 0; i < 9; ++i) c.addBox({float(i), 0, 0, 0}, {float(i) + 1, 1, 1, 0});
    ASSERT_EQ(c.t.cns->getContactNum(), 8u);
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(c.t.cns->getContact(i), c.boxes[i].get()) << i;
    // The next frame's move starts an empty list; its box holds every node
    // where the last frame left it, with its radius.
    vector3 before[5];
    for (uint32_t k = 0; k < 5; ++k) before[k] = c.t.node(k).mPos;
    c.t.frame();
    EXPECT_EQ(c.t.cns->getContactNum(), 0u);
    const aabb& b = c.t.cns->getBounds().mAABB;
    EXPECT_FLOAT_EQ(b.minpos.y, before[4].y - 0.5f);
    EXPECT_FLOAT_EQ(b.maxpos.y, before[4].y + 0.5f);
    for (uint32_t k = 0; k < 4; ++k) EXPECT_GE(before[k].z - 0.01f, b.minpos.z) << k;
    EXPECT_EQ(c.t.cns->mpColliderNode->getGeometryObject(0), &c.t.cns->getBounds());
}

namespace {
#include "chain_collider_golden.inc"
} // namespace

// A sphere-mode node against one box contact, inside and outside it, at
// scales from 1e-3 to 1e3, against the script's pass.
TEST(ChainConstraintCollision, ABoxContactFollowsTheScript) {
    auto near = [](float a, float b) { return std::fabs(a - b) <= 1e-5f * (1.0f + std::fabs(b)); };
    for (const ChainColliderCase& g : kChainColliderCases) {
        FloorContact c(g.k);
        // The other nodes far from every box: only the tip touches.
        for (uint32_t k = 1; k < 4; ++k) c.t.cns->getNodes(0)[k].mPos = {1e6f, 1e6f, 1e6f, 0.0f};
        c.addBox({g.lo[0], g.lo[1], g.lo[2], 0}, {g.hi[0], g.hi[1], g.hi[2], 0});
        c.tip().mPos = {g.pos[0], g.pos[1], g.pos[2], 0.0f};
        c.tip().mVelocity = {g.vel[0], g.vel[1], g.vel[2], 0.0f};
        c.tip().mForce = {g.force[0], g.force[1], g.force[2], 0.0f};
        c.t.cns->colliderPass(0);
        const float got[9] = {c.tip().mPos.x,      c.tip().mPos.y,      c.tip().mPos.z,
                              c.tip().mVelocity.x, c.tip().mVelocity.y, c.tip().mVelocity.z,
                              c.tip().mForce.x,    c.tip().mForce.y,    c.tip().mForce.z};
        const float* want[3] = {g.outPos, g.outVel, g.outForce};
        for (int k = 0; k < 9; ++k)
            EXPECT_PRED2(near, got[k], want[k / 3][k % 3]) << k << " at (" << g.pos[0] << ", " << g.pos[1] << ", "
                                                           << g.pos[2] << ")";
    }
}

// Distance from p to the segment a-b.
float segmentDistance(const vector3& p, const vector3& a, const vector3& b) {
    const float ab[3] = {b.x - a.x, b.y - a.y, b.z - a.z}, ap[3] = {p.x - a.x, p.y - a.y, p.z - a.z};
    const float l2 = ab[0] * ab[0] + ab[1] * ab[1] + ab[2] * ab[2];
    float t = l2 > 0.0f ? (ap[0] * ab[0] + ap[1] * ab[1] + ap[2] * ab[2]) / l2 : 0.0f;
    t = t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t;
    const float d[3] = {ap[0] - ab[0] * t, ap[1] - ab[1] * t, ap[2] - ab[2] * t};
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

TEST(ChainConstraintCollision, TheTailFallsOntoACapsuleOnTheHipAndStaysClear) {
    // A bar across under the tail, riding on the hip: x from -1 to 1, 0.6
    // below the hip, 0.9 behind it, radius 0.15; the nodes' spheres 0.05.
    content::ChnChain c = tailGroup();
    for (content::ChnNode& n : c.nodes) n.colRadius = 0.05f;
    content::CclShape bar;
    bar.flags = 1, bar.jointA = 1, bar.kind = 1, bar.radius = 0.15f;
    bar.pos0[0] = -1.0f, bar.pos0[1] = -0.6f, bar.pos0[2] = -0.9f;
    bar.pos1[0] = 1.0f, bar.pos1[1] = -0.6f, bar.pos1[2] = -0.9f;
    float deepest[2] = {1e9f, 1e9f};
    for (int withBar = 0; withBar < 2; ++withBar) {
        TailScene t({c});
        if (withBar) {
            const std::vector<uint8_t> file = content::writeCcl({bar});
            auto* r = new rChainCollision;
            ASSERT_TRUE(r->loadImage(file.data(), uint32_t(file.size())));
            t.cns->mpColModel = &t.rig.u;
            t.cns->setCollision(r);
            r->release();
            ASSERT_EQ(t.cns->getShapeStateNum(), 1u);
        }
        for (int f = 0; f < 40; ++f) {
            t.place(0);
            t.cns->move();
            t.rig.u.updateWorldMatrix();
            if (withBar) {
                EXPECT_TRUE(t.cns->mStaticColEnable);
            }
            const matrix44& hip = t.joint(1);
            auto at = [&](float x) {
                return vector3{hip.m[3][0] + x, hip.m[3][1] - 0.6f, hip.m[3][2] - 0.9f, 0.0f};
            };
            for (uint32_t k = 1; k < 5; ++k)
                deepest[withBar] = std::fmin(deepest[withBar], segmentDistance(t.node(k).mPos, at(-1.0f), at(1.0f)));
        }
    }
    // Without the bar the tail swings through where it lies; with it no node sphere enters it.
    EXPECT_LT(deepest[0], 0.2f - 0.05f);
    EXPECT_GT(deepest[1], 0.2f - 0.01f);
}

std::vector<uint8_t> mutateChainFile(const std::vector<uint8_t>& seed, std::mt19937& rng) {
    std::vector<uint8_t> m = seed;
    for (int e = 0, n = 1 + int(rng() % 3); e < n && !m.empty(); ++e) {
        const size_t at = rng() % m.size();
        switch (rng() % 4) {
        case 0: m[at] ^= uint8_t(1u << (rng() % 8)); break;
        case 1: m[at] = uint8_t(rng()); break;
        case 2: m.resize(at); break;
        default: m.insert(m.begin() + long(at), uint8_t(rng())); break;
        }
    }
    return m;
}

TEST(ChainConstraintFiles, MutatedChainDataBindsAndStepsInsideItsRecords) {
    // Every accepted mutation is bound to the figure and stepped (the
    // sanitizers watch the reads); joints it names that the figure lacks
    // leave the chain driving nothing.
    content::ChnChain side;
    side.nodes.resize(2);
    side.nodes[0].flags = 1, side.nodes[0].jointNo = 52, side.nodes[0].links = {53};
    side.nodes[1].jointNo = 53, side.nodes[1].links = {52};
    const std::vector<uint8_t> seed = content::writeChn({tailGroup(), side});
    std::mt19937 rng(62);
    int bound = 0, unbound = 0, resets = 0;
    for (int k = 0; k < 2500; ++k) {
        const std::vector<uint8_t> m = mutateChainFile(seed, rng);
        auto* r = new rChain;
        if (!r->loadImage(m.data(), uint32_t(m.size()))) {
            r->release();
            continue;
        }
        // Only every fifth accepted file is stepped: binding is the part that reads the records.
        TailScene t(std::vector<content::ChnChain>{});
        t.cns->setChain(r);
        r->release();
        t.cns->move();
        if (k % 5 == 0) t.frame(), t.frame();
        resets += int(t.cns->getOverflowResetCount());
        if (t.cns->getChildNum()) ++bound;
        else ++unbound;
        for (uint32_t g = 0; g < r->getChainNum(); ++g) {
            const ChainNode* n = t.cns->getNodes(g);
            for (uint32_t i = 0; n && t.cns->getChildNum() && i < r->getChainInfo(g)->mNodeNum; ++i)
                ASSERT_TRUE(std::isfinite(n[i].mPos.x) && std::isfinite(n[i].mPos.y)) << k;
        }
    }
    EXPECT_GT(bound, 50);
    EXPECT_GT(unbound, 50);
    // Some mutations overflow the step: those groups were put back, never left non-finite.
    EXPECT_GT(resets, 0);
}

} // namespace cnschaintest
