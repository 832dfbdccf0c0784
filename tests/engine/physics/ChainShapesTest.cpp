// The chain's own shapes and the static world: each node mode against each
// shape kind with a hit and a miss, friction by force and by velocity, the
// set-up on scaled, missing and second joints, the targets and the sweep's
// slerp, a node sliding on a floor body, the chain job's commands against
// the unit's own routines bit for bit, a failing copy allocation, random
// degenerate shape tables, and jobs of several chains on job threads.
#include "content/SbcWriter.h"
#include "engine/app/sMain.h"
#include "engine/collision/rCollision.h"
#include "engine/collision/sCollisionQuery.h"
#include "engine/core/KxDataReader.h"
#include "engine/core/KxStream.h"
#include "engine/physics/chain/ChainKernels.h"
#include "engine/physics/chain/ChainMath.h"
#include "platform/base/TestClock.h"
#include "tests/engine/physics/ChainTestSupport.h"
#include "tests/engine/physics/FloorBody.h"
#include "tests/support/FailingAllocator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using namespace chaintest;

KX_IMPLEMENT_CLASS_FLAGS(FailingAllocator, KxAllocator, "FailingAllocator", KxDTI::FLAG_ABSTRACT)

namespace shapetest {

vector3 p3(float x, float y, float z) { return {x, y, z, 0.0f}; }

// ---- the kernel on hand-made records ----

// Shape states at the origin: a sphere of radius 1, a capsule along x of
// radius 0.5, a box of half size 1 and the same box turned 45 degrees
// about y; the height of each one's top.
struct ShapeSet {
    std::unique_ptr<ColInfo[]> states{new ColInfo[4]};
    ShapeSet() {
        for (uint32_t k = 0; k < 4; ++k) {
            ColInfo& c = states[k];
            c.mShapeKind = k;
            c.mScale = {1, 1, 1, 0};
            c.mMatrix = kIdentityMatrix;
        }
        auto* s = new KxGeomSphere;
        s->mSphere.pos = {0, 0, 0};
        s->mSphere.r = 1.0f;
        states[0].mpGeometry = s;
        states[1].mpGeometry = new KxGeomCapsule(p3(-1, 0, 0), p3(1, 0, 0), 0.5f);
        states[2].mpGeometry = new KxGeomAABB(p3(-1, -1, -1), p3(1, 1, 1));
        states[3].mpGeometry = new KxGeomAABB(p3(-1, -1, -1), p3(1, 1, 1));
        states[3].mMatrix = nChain::eulerXYZRows(0.0f, 0.785398f, 0.0f);
    }
    static float top(uint32_t kind) { return kind == 1 ? 0.5f : 1.0f; }
};

// Two nodes: node 0 fixed (joint 10), node 1 free (joint 11) linked to it.
struct NodePair {
    ChainParam param;
    ChainInfo info{};
    ChainNodeInfo infos[2]{};
    ChainNode nodes[2]{};
    ChainContext c;
    NodePair(uint8_t colShape, float radius, float friction) {
        info.mNodeNum = 2;
        infos[0].mFlags = nChain::NODE_FIXED;
        for (int k = 0; k < 2; ++k) {
            infos[k].mColShape = colShape;
            infos[k].mColRadius = radius;
            infos[k].mFriction = friction;
            infos[k].mLinkNum = 1;
            nodes[k].mJointNo = 10 + k;
            nodes[k].mLinkNode[0] = 1 - k;
            nodes[k].mLinkKind[0] = k ? nChain::LINK_PARENT : nChain::LINK_CHILD;
        }
        c.mpParam = &param;
        c.mpInfo = &info;
        c.mpNodeInfo = infos;
        c.mpNodes = nodes;
        c.mNodeNum = 2;
    }
    void only(ColInfo* s, uint32_t j) {
        c.mpShapes = s + j;
        c.mShapeNum = 1;
    }
};

TEST(ChainShapes, EachNodeModeAgainstEachKindWithAHitAndAMiss) {
    ShapeSet shapes;
    for (uint8_t mode : {uint8_t(0), uint8_t(2)})
        for (uint32_t kind = 0; kind < 4; ++kind)
            for (bool hit : {true, false}) {
                NodePair n(mode, 0.5f, 0.0f);
                const float y = ShapeSet::top(kind) + (hit ? 0.3f : 0.7f);
                n.nodes[1].mPos = p3(0, y, 0);
                // The link runs across the shape's top, along z.
                n.nodes[0].mPos = p3(0, y, 3);
                n.nodes[1].mVelocity = p3(0, 0, 0);
                n.only(shapes.states.get(), kind);
                nChain::collideShapes(n.c);
                const ChainNode& s = n.nodes[1];
                const float want = hit ? ShapeSet::top(kind) + 0.5f : y;
                EXPECT_NEAR(s.mPos.y, want, 2e-5f) << int(mode) << " kind " << kind << " hit " << hit;
                EXPECT_NEAR(s.mVelocity.y, want - y, 2e-5f) << int(mode) << " kind " << kind;
                EXPECT_NEAR(s.mPos.x, 0.0f, 1e-6f);
                EXPECT_NEAR(s.mPos.z, 0.0f, 1e-6f);
                EXPECT_EQ(s.mPos.w, 0.0f);
                EXPECT_EQ(n.nodes[0].mPos.y, y) << "the partner never moves";
            }
}

// A node that only grazes a shape where the shape reaches farthest from
// its middle (a sphere anywhere, past a capsule's end, at a box's corner,
// at the turned box's corner) is still pushed out: pairs far apart may skip
// the test, these may not.
TEST(ChainShapes, AGrazingNodeAtTheShapesFarthestPointIsPushedOut) {
    ShapeSet shapes;
    const float s3 = 1.0f / std::sqrt(3.0f);
    const vector3 turnedCorner = nChain::mul(
        p3(shapes.states[3].mMatrix.m[0][0] + shapes.states[3].mMatrix.m[1][0] + shapes.states[3].mMatrix.m[2][0],
           shapes.states[3].mMatrix.m[0][1] + shapes.states[3].mMatrix.m[1][1] + shapes.states[3].mMatrix.m[2][1],
           shapes.states[3].mMatrix.m[0][2] + shapes.states[3].mMatrix.m[1][2] + shapes.states[3].mMatrix.m[2][2]),
        s3);
    // Per kind: the direction out of the middle and how far the shape reaches along it.
    const vector3 dirs[4] = {p3(s3, s3, s3), p3(1, 0, 0), p3(s3, s3, s3), turnedCorner};
    const float reach[4] = {1.0f, 1.5f, std::sqrt(3.0f), std::sqrt(3.0f)};
    for (uint8_t mode : {uint8_t(0), uint8_t(2)})
        for (float r : {0.05f, 0.5f, 3.0f})
            for (uint32_t kind = 0; kind < 4; ++kind) {
                NodePair n(mode, r, 0.0f);
                const vector3 at = nChain::mul(dirs[kind], reach[kind] + r - 0.01f);
                n.nodes[1].mPos = at;
                n.nodes[0].mPos = nChain::add(at, nChain::mul(dirs[kind], 3.0f));   // the link runs on outwards
                n.only(shapes.states.get(), kind);
                nChain::collideShapes(n.c);
                const vector3 moved = nChain::sub(n.nodes[1].mPos, at);
                EXPECT_GT(std::sqrt(nChain::dot(moved, moved)), 1e-3f)
                    << "mode " << int(mode) << " radius " << r << " kind " << kind;
            }
}

TEST(ChainShapes, ALinkToADeeperPartnerMakesNoCapsuleAndFixedNodesStay) {
    ShapeSet shapes;
    NodePair n(2, 0.5f, 0.0f);
    n.nodes[1].mPos = p3(0, 1.2f, 0);
    n.nodes[0].mPos = p3(0, 1.2f, 3);
    n.nodes[0].mJointNo = 12;   // the partner lies deeper: its own capsule covers the link
    n.only(shapes.states.get(), 2);
    nChain::collideShapes(n.c);
    EXPECT_EQ(n.nodes[1].mPos.y, 1.2f);
    // A fixed node inside a shape is never pushed.
    NodePair f(0, 0.5f, 0.0f);
    f.nodes[0].mPos = p3(0, 0.2f, 0);
    f.nodes[1].mPos = p3(0, 5, 0);
    f.only(shapes.states.get(), 0);
    nChain::collideShapes(f.c);
    EXPECT_EQ(f.nodes[0].mPos.y, 0.2f);
}

TEST(ChainShapes, FrictionByVelocityAndByForce) {
    ShapeSet shapes;
    struct Row {
        uint32_t kind;   // 0 takes the velocity against the normal, 2 the force
        float friction;
        vector3 force;
        vector3 wantForce;
    };
    // The node rests on top: the normal points down, into the shape.
    const Row rows[] = {
        {2, 0.0f, p3(1, -2, 0), p3(1, -2, 0)},   {2, 0.5f, p3(1, -2, 0), p3(0.5f, -2, 0)},
        {2, 1.0f, p3(1, -2, 0), p3(0, -2, 0)},   {2, 1.0f, p3(1, 2, 0), p3(1, 2, 0)},
        {0, 0.5f, p3(1, -2, 0), p3(0.5f, -1.5f, 0)}, {0, 1.0f, p3(1, -2, 0), p3(0, -1, 0)},
        {0, 0.0f, p3(1, -2, 0), p3(1, -2, 0)},
    };
    for (const Row& r : rows) {
        NodePair n(0, 0.5f, r.friction);
        n.nodes[1].mPos = p3(0, 1.4f, 0);
        n.nodes[0].mPos = p3(0, 9, 0);
        n.nodes[1].mVelocity = p3(0, -1, 0);
        n.nodes[1].mForce = r.force;
        n.only(shapes.states.get(), r.kind);
        nChain::collideShapes(n.c);
        const vector3& F = n.nodes[1].mForce;
        EXPECT_NEAR(F.x, r.wantForce.x, 1e-5f) << r.kind << " " << r.friction;
        EXPECT_NEAR(F.y, r.wantForce.y, 1e-5f) << r.kind << " " << r.friction;
    }
    // A node moving away from a sphere keeps its force whatever the friction.
    NodePair away(0, 0.5f, 1.0f);
    away.nodes[1].mPos = p3(0, 1.4f, 0);
    away.nodes[1].mVelocity = p3(0, 1, 0);
    away.nodes[1].mForce = p3(1, -2, 0);
    away.only(shapes.states.get(), 0);
    nChain::collideShapes(away.c);
    EXPECT_EQ(away.nodes[1].mForce.x, 1.0f);
    // A capsule node rubbing on a box: its partner loses the same force.
    NodePair cap(2, 0.5f, 1.0f);
    cap.nodes[1].mPos = p3(0, 1.4f, 0);
    cap.nodes[0].mPos = p3(0, 1.4f, 3);
    cap.nodes[1].mForce = p3(1, -2, 0);
    cap.nodes[0].mForce = p3(3, 0, 0);
    cap.only(shapes.states.get(), 2);
    nChain::collideShapes(cap.c);
    EXPECT_NEAR(cap.nodes[1].mForce.x, 0.0f, 1e-6f);
    EXPECT_NEAR(cap.nodes[0].mForce.x, 2.0f, 1e-6f);
}

TEST(ChainShapes, TwoShapesPushFromThePositionBeforeTheFirst) {
    ShapeSet shapes;
    // The box first (top 1), then the capsule (top 0.5).
    std::swap(shapes.states[1].mpGeometry, shapes.states[2].mpGeometry);
    std::swap(shapes.states[1].mShapeKind, shapes.states[2].mShapeKind);
    NodePair n(0, 0.5f, 0.0f);
    n.nodes[1].mPos = p3(0, 0.8f, 0);
    n.nodes[0].mPos = p3(0, 9, 0);
    n.c.mpShapes = shapes.states.get() + 1;
    n.c.mShapeNum = 2;
    nChain::collideShapes(n.c);
    // Both push from 0.8: the capsule, last, decides the place (1.0, not
    // the box's 1.5); the velocity holds the whole way from 0.8.
    EXPECT_NEAR(n.nodes[1].mPos.y, 1.0f, 1e-5f);
    EXPECT_NEAR(n.nodes[1].mVelocity.y, 0.2f, 1e-5f);
}

TEST(ChainShapes, SlerpEndsShortArcAndTheLinearThreshold) {
    const float h = 0.70710678f;
    const quaternion turn = {0, h, 0, h};   // 90 degrees about y
    struct Row {
        quaternion qs, qt;
        float t;
        quaternion want;
    };
    const float s45 = 0.38268343f, c45 = 0.92387953f;
    const Row rows[] = {
        {nChain::kIdentityQuat, turn, 0.0f, nChain::kIdentityQuat},
        {nChain::kIdentityQuat, turn, 1.0f, turn},
        {nChain::kIdentityQuat, turn, 0.5f, {0, s45, 0, c45}},
        // The negated target is the same rotation: the shorter arc, from -qs.
        {nChain::kIdentityQuat, {0, -h, 0, -h}, 0.5f, {0, -s45, 0, -c45}},
        {{0, 0, 0, -1}, turn, 0.0f, {0, 0, 0, -1}},
        // At the threshold the blend is linear (not renormalised).
        {nChain::kIdentityQuat, {0, 1e-4f, 0, 0.99999999f}, 0.5f, {0, 0.5e-4f, 0, 0.5f + 0.5f * 0.99999999f}},
    };
    for (const Row& r : rows) {
        ColInfo c;
        c.mFlags = 1;
        c.mStartQuat = r.qs;
        c.mTargetQuat = r.qt;
        c.mSweep = r.t;
        c.mSweepStep = 0.0f;
        c.mPos = p3(1, 2, 3);
        c.mPosStep = p3(0, 0, 0);
        nChain::stepShapes(&c, 1);
        matrix44 want;
        qmath::rotationRows(want, r.want);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) EXPECT_NEAR(c.mMatrix.m[i][j], want.m[i][j], 2e-6f) << r.t << " " << i << j;
        EXPECT_EQ(c.mMatrix.m[3][1], 2.0f);
        EXPECT_EQ(c.mMatrix.m[3][3], 1.0f);
    }
}

// ---- the unit's shapes on a collision model ----

std::vector<JointDef> figureWithShapeJoints() {
    std::vector<JointDef> j = tailAndHair();
    j.push_back({40, 0, {0, -3, -3}});
    j.push_back({41, 0, {0, -3, -3}});   // at joint 40's place
    return j;
}

content::CclShape shape(uint8_t kind, uint16_t joint, float r, std::array<float, 3> a, std::array<float, 3> b,
                        uint32_t flags = 1, uint16_t joint2 = 0xFFF) {
    content::CclShape s;
    s.kind = kind;
    s.jointA = joint;
    s.jointB = joint2;
    s.flags = flags;
    s.radius = r;
    for (int k = 0; k < 3; ++k) s.pos0[k] = a[k], s.pos1[k] = b[k];
    return s;
}

struct ShapedUnit {
    Figure fig{figureWithShapeJoints()};
    std::unique_ptr<uChain> u;
    explicit ShapedUnit(const std::vector<content::CclShape>& shapes, const matrix44* joint40 = nullptr) {
        if (joint40) fig.unit->getJointByNo(40)->WorldMat = *joint40;
        u = bind(fig, loadChain({tailChain()}));
        u->mpColModel = fig.unit.get();
        u->setCollision(loadCollision(shapes));
        u->getCollision()->release();
    }
    ColInfo& state(uint32_t i) { return u->getColInfos()[i]; }
    const KxGeometry* geom(uint32_t i) { return state(i).mpGeometry; }
};

matrix44 scaledTurn(float s, float angle, const vector3& at) {
    matrix44 m = nChain::rotationMatrix({0, std::sin(angle / 2), 0, std::cos(angle / 2)});
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m.m[r][c] *= s;
    nChain::setRow(m, 3, at, 1.0f);
    return m;
}

TEST(ChainShapes, SetUpOnScaledSecondAndMissingJoints) {
    const matrix44 J = scaledTurn(2.0f, 0.5f, p3(1, -3, -3));
    matrix44 flat = J;
    for (int c = 0; c < 4; ++c) flat.m[0][c] = 0.0f;   // row 0 scaled to nothing
    ShapedUnit su({shape(0, 40, 0.5f, {0, 0, 0}, {0, 0, 0}),
                   shape(1, 40, 0.5f, {1, 2, 3}, {4, 5, 6}, 1, 41),
                   shape(1, 99, 0.5f, {0, 0, 0}, {1, 0, 0}),
                   shape(1, 40, 0.5f, {0, 0, 0}, {1, 0, 0}, 1, 98),
                   shape(7, 40, 0.5f, {0, 0, 0}, {1, 0, 0}),
                   shape(2, 40, 0.0f, {1, 1, 1}, {2, 4, 6}),
                   shape(1, 40, 0.5f, {1, 2, 3}, {4, 5, 6})},
                  &J);
    // Joint 41 at joint 40's place: the second end is b itself, the first a unscaled.
    su.fig.unit->getJointByNo(41)->WorldMat = J;
    su.u->setupColInfos();
    ASSERT_EQ(su.u->getColInfoNum(), 7u);
    EXPECT_NEAR(static_cast<const KxGeomCapsule*>(su.geom(6))->mCapsule.p0.x, 0.5f, 1e-6f);
    EXPECT_TRUE(su.u->mStaticColEnable);
    ASSERT_NE(su.geom(0), nullptr);
    EXPECT_NEAR(static_cast<const KxGeomSphere*>(su.geom(0))->mSphere.r, 1.0f, 1e-6f);
    ASSERT_NE(su.geom(1), nullptr);
    const capsule& c = static_cast<const KxGeomCapsule*>(su.geom(1))->mCapsule;
    EXPECT_NEAR(c.p0.z, 3.0f, 1e-6f);
    EXPECT_NEAR(c.p1.x, 4.0f, 1e-5f);
    EXPECT_NEAR(c.p1.z, 6.0f, 1e-5f);
    EXPECT_NEAR(c.r, 1.0f, 1e-6f);
    // A joint the collision model lacks (first or second) makes no shape; nor does kind 7.
    EXPECT_EQ(su.geom(2), nullptr);
    EXPECT_EQ(su.geom(3), nullptr);
    EXPECT_EQ(su.geom(4), nullptr);
    const aabb& box = static_cast<const KxGeomAABB*>(su.geom(5))->mAABB;
    EXPECT_EQ(box.minpos.y, -1.0f);
    EXPECT_EQ(box.maxpos.z, 4.0f);
    // A row of no length divides as 1: finite ends.
    su.fig.unit->getJointByNo(40)->WorldMat = flat;
    su.u->setupColInfos();
    const capsule& f = static_cast<const KxGeomCapsule*>(su.geom(6))->mCapsule;
    EXPECT_TRUE(finite(f.p0) && finite(f.p1));
    EXPECT_EQ(f.p0.x, 1.0f);
    EXPECT_TRUE(std::isfinite(su.state(0).mTargetQuat.w));
    // Every test skips what has no shape: a step stays finite.
    su.u->moveAfter();
    for (uint32_t k = 0; k < 5; ++k) EXPECT_TRUE(finite(nodePos(*su.u, 0, k)));
}

TEST(ChainShapes, TargetsScaleTurnedBoxesAndTheSolveOfNone) {
    const matrix44 J = scaledTurn(2.0f, 0.5f, p3(1, -3, -3));
    ShapedUnit su({shape(0, 40, 0.5f, {0, 0, 0}, {0, 0, 0}), shape(2, 40, 0, {0, 0, 0}, {1, 1, 1}),
                   shape(3, 40, 0, {0, 0, 0}, {1, 1, 1}), shape(0, 40, 0.5f, {0, 0, 0}, {0, 0, 0}, 0)},
                  &J);
    su.u->updateShapeTargets();
    const ColInfo& s = su.state(0);
    EXPECT_NEAR(s.mScale.x, 2.0f, 1e-6f);
    EXPECT_NEAR(s.mScale.y, 2.0f, 1e-6f);
    EXPECT_NEAR(s.mTargetQuat.y, std::sin(0.25f), 1e-6f);
    EXPECT_NEAR(s.mTargetQuat.w, std::cos(0.25f), 1e-6f);
    EXPECT_EQ(s.mTargetPos.x, 1.0f);
    // A turned box of angles 0 takes the joint's matrix as a box does.
    EXPECT_EQ(std::memcmp(&su.state(1).mTargetMatrix, &su.state(2).mTargetMatrix, sizeof(matrix44)), 0);
    // Not attached: scale 1, placement from the set-up.
    EXPECT_EQ(su.state(3).mScale.x, 1.0f);
    EXPECT_EQ(std::memcmp(&su.state(3).mMatrix, &kIdentityMatrix, sizeof(matrix44)), 0);
    // With the shapes off no target changes.
    const matrix44 moved = scaledTurn(1.0f, 0.0f, p3(5, 5, 5));
    su.fig.unit->getJointByNo(40)->WorldMat = moved;
    su.u->mStaticColEnable = false;
    su.u->updateShapeTargets();
    EXPECT_EQ(su.state(0).mTargetPos.x, 1.0f);
    // No iterations: a step of 0 and a sweep step of 1, and the frame ends at the target.
    su.u->mStaticColEnable = true;
    su.u->mCP.mSolve = 0;
    su.u->updateShapeTargets();
    EXPECT_EQ(su.state(0).mPosStep.x, 0.0f);
    EXPECT_EQ(su.state(0).mSweepStep, 1.0f);
    su.u->moveAfter();
    EXPECT_EQ(su.state(0).mPos.x, 5.0f);
    EXPECT_EQ(su.state(0).mMatrix.m[3][2], 5.0f);
    // Four iterations: a quarter of the way per sub-step.
    su.u->mCP.mSolve = 4;
    su.fig.unit->getJointByNo(40)->WorldMat = scaledTurn(1.0f, 0.0f, p3(9, 5, 5));
    su.u->updateShapeTargets();
    su.u->beginColInfoSweep();
    su.u->stepColInfos();
    EXPECT_EQ(su.state(0).mPos.x, 6.0f);
    EXPECT_EQ(su.state(0).mSweep, 0.25f);
}

// ---- the static world ----

using physicstest::floorBody;

struct FloorWorld {
    sMain main;
    sCollision sys;
    FloorWorld() {
        main.update();
        uint32_t index = sCollision::kNoSbc;
        rCollision* r = floorBody(40.0f);
        sys.queueSbcRegist(r, &index, 0xFFFFFFFFu, 0);
        sys.beginFrame();
        sys.update();
        r->release();
    }
};

// A root high up and two free nodes, each a sphere or capsules.
content::ChnChain fallingChain(uint8_t colShape, float friction) {
    content::ChnChain c;
    c.kind = 1;
    c.nodes = {node(10, {11}, true), node(11, {10, 12}), node(12, {11})};
    for (content::ChnNode& n : c.nodes) n.colShape = colShape, n.colRadius = 0.5f, n.friction = friction;
    return c;
}

TEST(ChainStaticWorld, ASphereNodeSlidesOnTheFloorWithFriction) {
    FloorWorld w;
    struct Row {
        float friction;
        vector3 force, wantForce;
    };
    const Row rows[] = {{1.0f, p3(1, -2, 0), p3(0, -2, 0)}, {0.0f, p3(1, -2, 0), p3(1, -2, 0)},
                        {1.0f, p3(1, 2, 0), p3(1, 2, 0)}};
    for (const Row& r : rows) {
        Figure fig(tailAndHair());
        auto u = bind(fig, loadChain({fallingChain(0, r.friction)}));
        u->mScrCollision = true;
        ChainNode* n = u->getNodes(0);
        n[0].mPos = p3(0, 8, 0);
        n[1].mPos = p3(0, 0.4f, 0);
        n[1].mVelocity = p3(0.5f, -0.3f, 0);
        n[1].mForce = r.force;
        n[2].mPos = p3(10, 5, 0);
        u->updateCollisionBounds();
        EXPECT_GT(u->getStaticList().mCount, 0u);
        u->collideScroll(0u);
        // Only the normal part of the correction: x stays, y rests on the floor.
        EXPECT_EQ(n[1].mPos.x, 0.0f);
        EXPECT_GE(n[1].mPos.y, 0.5f);
        EXPECT_LE(n[1].mPos.y, 0.52f);
        EXPECT_NEAR(n[1].mVelocity.y, -0.3f + (n[1].mPos.y - 0.4f), 1e-5f);
        EXPECT_EQ(n[1].mVelocity.x, 0.5f);
        EXPECT_NEAR(n[1].mForce.x, r.wantForce.x, 1e-6f) << r.friction;
        EXPECT_NEAR(n[1].mForce.y, r.wantForce.y, 1e-6f);
        // Far above the floor nothing changes.
        EXPECT_EQ(n[2].mPos.y, 5.0f);
    }
}

TEST(ChainStaticWorld, ACapsuleLinkIsCastFromTheDeeperNodeOnly) {
    FloorWorld w;
    Figure fig(tailAndHair());
    auto u = bind(fig, loadChain({fallingChain(2, 0.0f)}));
    u->mScrCollision = true;
    ChainNode* n = u->getNodes(0);
    n[0].mPos = p3(0, 8, 0);
    n[1].mPos = p3(0, 2, 0);      // joint 11
    n[1].mVelocity = p3(0, -0.3f, 0);
    n[2].mPos = p3(1.5f, 0.3f, 0);   // joint 12, the deeper: its link to 11 is cast
    n[2].mVelocity = p3(0, -0.3f, 0);
    u->updateCollisionBounds();
    u->collideScroll(0u);
    const float push = n[2].mPos.y - 0.3f;
    EXPECT_GT(push, 0.15f);
    EXPECT_NEAR(n[2].mVelocity.y, -0.3f + push, 1e-5f);
    // The link from the shallower node would reach the floor too, but is
    // not cast from it: it keeps its place and shares the push as velocity.
    EXPECT_EQ(n[1].mPos.y, 2.0f);
    EXPECT_NEAR(n[1].mVelocity.y, -0.3f + push, 1e-5f);
}

TEST(ChainStaticWorld, WithTheSwitchOffNothingIsQueriedOrCast) {
    FloorWorld w;
    Figure fig(tailAndHair());
    auto u = bind(fig, loadChain({fallingChain(0, 0.0f)}));
    u->mColliderCollision = true;   // the bounds are kept, the query is not
    u->updateCollisionBounds();
    EXPECT_EQ(u->getStaticList().mCount, 0u);
    EXPECT_EQ(u->getStaticList().mpBlock, nullptr);
    u->mScrCollision = true;
    u->updateCollisionBounds();
    const uint32_t count = u->getStaticList().mCount;
    const void* block = u->getStaticList().mpBlock;
    EXPECT_GT(count, 0u);
    u->mScrCollision = false;
    u->getNodes(0)[1].mPos = p3(30, 50, 30);
    u->updateCollisionBounds();
    EXPECT_EQ(u->getStaticList().mCount, count);
    EXPECT_EQ(u->getStaticList().mpBlock, block);
    u->mColliderCollision = false;
}

// ---- the chain job ----

// The job's buffers declared on a unit's own records of chain 0.
void declare(cpChain& job, uChain& u) {
    ChainContext c;
    ASSERT_TRUE(u.getContext(0, c));
    const auto* infoBytes = reinterpret_cast<const uint8_t*>(c.mpInfo);
    const uint32_t chainBytes = uint32_t(c.mpInfo->mNodeInfoOffset) + c.mNodeNum * uint32_t(sizeof(ChainNodeInfo));
    job.setInputBuffer(cpChain::IN_PARAM, &u.mCP, sizeof(ChainParam), 0);
    job.setInputBuffer(cpChain::IN_CHAIN, const_cast<uint8_t*>(infoBytes), chainBytes, 0);
    job.setInputBuffer(cpChain::IN_JOINT_TABLE, const_cast<uint8_t*>(c.mpJointTable), 256, 0);
    if (u.getCollision())
        job.setInputBuffer(cpChain::IN_SHAPE_INFOS, const_cast<ColShapeInfo*>(u.getCollision()->getShapes()),
                           u.getCollision()->getShapeNum() * uint32_t(sizeof(ColShapeInfo)), 0);
    job.setInputBuffer(cpChain::IN_SHAPE_STATES, u.getColInfos(), u.getColInfoNum() * uint32_t(sizeof(ColInfo)), 0);
    job.setInputBuffer(cpChain::IN_NODES, c.mpNodes, c.mNodeNum * uint32_t(sizeof(ChainNode)), 0);
    job.setOutputBuffer(cpChain::OUT_JOINTS_A, c.mpJointsA, c.mJointNum * uint32_t(sizeof(JointRecord)), 0);
    job.setOutputBuffer(cpChain::OUT_JOINTS_B, c.mpJointsB, c.mJointNum * uint32_t(sizeof(JointRecord)), 0);
}

// Everything a run may write: nodes, joint buffer B, the shape states'
// value fields, the parameters and the generator.
struct Snapshot {
    std::vector<uint8_t> nodes, joints, states;
    ChainParam param;
    KxRandom random;
    void take(uChain& u, const KxRandom& r) {
        ChainContext c;
        u.getContext(0, c);
        nodes.assign(reinterpret_cast<uint8_t*>(c.mpNodes), reinterpret_cast<uint8_t*>(c.mpNodes + c.mNodeNum));
        joints.assign(reinterpret_cast<uint8_t*>(c.mpJointsB), reinterpret_cast<uint8_t*>(c.mpJointsB + c.mJointNum));
        states.clear();
        for (uint32_t i = 0; i < u.getColInfoNum(); ++i) {
            const auto* b = reinterpret_cast<const uint8_t*>(&u.getColInfos()[i]);
            states.insert(states.end(), b, b + offsetof(ColInfo, mpGeometry));
        }
        param = u.mCP;
        random = r;
    }
    void restore(uChain& u, KxRandom& r) const {
        ChainContext c;
        u.getContext(0, c);
        std::memcpy(static_cast<void*>(c.mpNodes), nodes.data(), nodes.size());
        std::memcpy(static_cast<void*>(c.mpJointsB), joints.data(), joints.size());
        for (uint32_t i = 0; i < u.getColInfoNum(); ++i)
            std::memcpy(static_cast<void*>(&u.getColInfos()[i]), states.data() + i * offsetof(ColInfo, mpGeometry),
                        offsetof(ColInfo, mpGeometry));
        u.mCP = param;
        r = random;
    }
    bool operator==(const Snapshot& o) const {
        return nodes == o.nodes && joints == o.joints && states == o.states &&
               std::memcmp(&param, &o.param, sizeof param) == 0 && std::memcmp(&random, &o.random, sizeof random) == 0;
    }
};

// A tail that swings into the four shapes on joint 40, one of each kind.
std::unique_ptr<ShapedUnit> swingingTail() {
    const matrix44 J = scaledTurn(1.0f, 0.3f, p3(0, -0.6f, -3));
    std::vector<content::CclShape> shapes = {shape(0, 40, 0.4f, {0, 0, -1}, {0, 0, 0}),
                                             shape(1, 40, 0.3f, {-1, 0, 0}, {1, 0, 0}),
                                             shape(2, 40, 0, {0, 0, 0.9f}, {0.6f, 0.6f, 0.6f}),
                                             shape(3, 40, 0, {0, 0, 1.8f}, {0.6f, 0.6f, 0.6f}),
                                             // Off any joint, where node 12 hangs: always touched.
                                             shape(0, 0, 0.3f, {0, -0.2f, -3}, {0, 0, 0}, 0)};
    shapes[3].angle[0] = 0.4f;
    auto su = std::make_unique<ShapedUnit>(shapes, &J);
    su->u->mCP.mSolve = 3;
    su->u->mCP.mRandomDumpingFlag = true;
    su->u->mCP.mSpeedDump = 0.1f;
    su->u->mDeltaTime = 1.0f;
    for (int f = 0; f < 3; ++f) {
        su->fig.unit->getJointByNo(40)->WorldMat = scaledTurn(1.0f, 0.3f + 0.2f * float(f), p3(0, -0.6f + 0.1f * float(f), -3));
        su->u->moveAfter();
    }
    su->u->updateShapeTargets();
    return su;
}

TEST(ChainJob, EveryCommandMatchesTheUnitsOwnRoutinesBitForBit) {
    auto su = swingingTail();
    uChain& u = *su->u;
    cpChain job;
    job.mRandom = u.getRandom();
    Snapshot before, viaUnit, viaJob;
    before.take(u, u.getRandom());
    bool changed[6] = {};
    for (uint32_t cmd = 0; cmd <= 5; ++cmd) {
        before.restore(u, u.getRandom());
        ChainContext c;
        ASSERT_TRUE(u.getContext(0, c));
        switch (cmd) {
        case 0: nChain::calcLinkForce(c); break;
        case 1: nChain::collideShapes(c); break;
        case 2: nChain::applyAngleLimits(c); break;
        case 3: nChain::writeJoints(c); break;
        case 4: u.stepChain(0); break;
        default: break;
        }
        viaUnit.take(u, u.getRandom());
        changed[cmd] = !(viaUnit == before);
        before.restore(u, u.getRandom());
        job.mRandom = u.getRandom();
        if (cmd == 4) {
            // The owner prepares what the full step leaves out.
            ASSERT_TRUE(u.getContext(0, c));
            const float ts = u.mCP.mTimeScale * c.mpInfo->mTimeScale;
            nChain::prepareNodes(c, nChain::advanceRandomClock(c, ts));
            u.beginColInfoSweep();
        }
        job.mCommand = cmd;
        job.mShapeSweep = 1;
        job.mShapeCollision = u.mStaticColEnable ? 1 : 0;
        declare(job, u);
        job.run();
        EXPECT_EQ(job.mppShapeCopies, nullptr);
        viaJob.take(u, job.mRandom);
        EXPECT_TRUE(viaJob == viaUnit) << "command " << cmd;
    }
    // The scene makes the forces, the shapes, the write-back and the step do something.
    EXPECT_TRUE(changed[0] && changed[1] && changed[3] && changed[4]);
    EXPECT_FALSE(changed[5]);
}

struct GlobalSwap {
    KxAllocator* was = kxGetAllocator(kGlobalCategory);
    explicit GlobalSwap(KxAllocator* a) { kxSetAllocator(kGlobalCategory, a); }
    ~GlobalSwap() { kxSetAllocator(kGlobalCategory, was); }
};

TEST(ChainJob, FailedCopiesRunWithoutShapesAndNoShapesAllocateNothing) {
    auto su = swingingTail();
    uChain& u = *su->u;
    Snapshot before, plain;
    before.take(u, u.getRandom());
    // The reference: the full step told to do without the shapes.
    cpChain job;
    job.mCommand = cpChain::CMD_STEP;
    job.mShapeSweep = 1;
    declare(job, u);
    job.run();
    plain.take(u, job.mRandom);
    for (uint32_t failFrom : {1u, 2u, 4u}) {
        before.restore(u, u.getRandom());
        FailingAllocator fail;
        fail.failFrom = failFrom;   // the array, the first copy, a later copy
        cpChain j2;
        j2.mCommand = cpChain::CMD_STEP;
        j2.mShapeSweep = 1;
        j2.mShapeCollision = 1;
        declare(j2, u);
        {
            GlobalSwap swap(&fail);
            j2.run();
        }
        EXPECT_EQ(j2.mppShapeCopies, nullptr);
        Snapshot got;
        got.take(u, j2.mRandom);
        EXPECT_TRUE(got == plain) << failFrom;
    }
    // No shapes: command 1 takes no block at all.
    u.mCP.mColInfoNum = 0;
    FailingAllocator none;
    none.failFrom = 1000;
    cpChain j3;
    j3.mCommand = cpChain::CMD_SHAPES;
    declare(j3, u);
    {
        GlobalSwap swap(&none);
        j3.run();
    }
    EXPECT_EQ(none.count, 0u);
    // A command above 4 does nothing.
    before.restore(u, u.getRandom());
    cpChain j4;
    j4.mCommand = 9;
    declare(j4, u);
    j4.run();
    Snapshot after;
    after.take(u, u.getRandom());
    EXPECT_TRUE(after == before);
}

// ---- random degenerate tables ----

TEST(ChainShapes, RandomDegenerateTablesStayFinite) {
    std::mt19937 rng(20261219);
    std::uniform_real_distribution<float> any(-3.0f, 3.0f);
    for (int round = 0; round < 12; ++round) {
        std::vector<content::CclShape> shapes;
        const int n = 1 + int(rng() % 8);
        for (int i = 0; i < n; ++i) {
            const uint16_t joints[] = {40, 41, 10, 99, 0xFFF};
            content::CclShape s = shape(uint8_t(rng() % 2 ? rng() % 4 : rng() % 256), joints[rng() % 5],
                                        std::fabs(any(rng)) * (rng() % 4 ? 1.0f : 0.0f), {any(rng), any(rng), any(rng)},
                                        {any(rng), any(rng), any(rng)}, rng() % 3 ? 1 : 0, joints[rng() % 5]);
            for (float& a : s.angle) a = any(rng);
            shapes.push_back(s);
        }
        // Zero, tiny and huge scales; coincident ends come with zero sizes.
        const float scales[] = {0.0f, 1e-3f, 1.0f, 1e3f};
        matrix44 J = scaledTurn(scales[rng() % 4], any(rng), p3(0, -1, -3));
        if (rng() % 3 == 0)
            for (int c = 0; c < 4; ++c) J.m[rng() % 3][c] = 0.0f;
        ShapedUnit su(shapes, &J);
        su.u->mCP.mSolve = rng() % 5;
        su.u->mDeltaTime = 1.0f;
        for (int f = 0; f < 3; ++f) su.u->moveAfter();
        for (uint32_t k = 0; k < 5; ++k) EXPECT_TRUE(finite(nodePos(*su.u, 0, k))) << round;
    }
    // A collision model without the shapes' joints: no attached shape is made.
    Figure empty(std::vector<JointDef>{{0, 0xFF, {0, 0, 0}}});
    Figure tail(tailAndHair());
    auto v = bind(tail, loadChain({tailChain()}));
    v->mpColModel = empty.unit.get();
    v->setCollision(loadCollision({shape(0, 40, 1, {0, 0, 0}, {0, 0, 0}), shape(1, 0, 1, {0, 0, 0}, {0, 0, 0}, 0)}));
    v->getCollision()->release();
    v->moveAfter();
    EXPECT_EQ(v->getColInfos()[0].mpGeometry, nullptr);
    EXPECT_NE(v->getColInfos()[1].mpGeometry, nullptr);
    for (uint32_t k = 0; k < 5; ++k) EXPECT_TRUE(finite(nodePos(*v, 0, k)));
}

// ---- jobs on job threads ----

struct JobBatch {
    std::vector<std::unique_ptr<ShapedUnit>> units;
    std::vector<std::unique_ptr<cpChain>> jobs;
};

std::vector<uint8_t> runBatch(uint32_t processors) {
    plat::setProcessorCountForTest(processors);
    std::vector<uint8_t> out;
    sMain main;
    main.update();
    JobBatch b;
    for (int i = 0; i < 8; ++i) {
        b.units.push_back(swingingTail());
        ShapedUnit& su = *b.units.back();
        su.u->beginColInfoSweep();
        auto job = std::make_unique<cpChain>();
        job->mCommand = cpChain::CMD_STEP;
        job->mShapeSweep = job->mShapeCollision = 1;
        job->mRandom.setSeed(uint32_t(100 + i));
        b.jobs.push_back(std::move(job));
    }
    for (int frame = 0; frame < 3; ++frame) {
        for (size_t i = 0; i < b.jobs.size(); ++i) declare(*b.jobs[i], *b.units[i]->u);
        for (auto& j : b.jobs)
            main.addJob(j.get(), +[](void* o, uint32_t) { static_cast<cpChain*>(o)->run(); }, 0);
        main.runJobs(sMain::JOB_VALUE);
    }
    for (auto& su : b.units) {
        const ChainNode* n = su->u->getNodes(0);
        const auto* bytes = reinterpret_cast<const uint8_t*>(n);
        out.insert(out.end(), bytes, bytes + 5 * sizeof(ChainNode));
    }
    return out;
}

TEST(ChainThreads, JobsOfSeveralChainsOnJobThreadsEqualOneThread) {
    const std::vector<uint8_t> one = runBatch(1), many = runBatch(8);
    plat::setProcessorCountForTest(0);
    EXPECT_EQ(one, many);
}

} // namespace shapetest
