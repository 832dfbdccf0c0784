// Joint update order, the dependency graph, the joint pass and its inverse.
#include "engine/model/uModelJoint.h"
#include "engine/model/uModelMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// A skeleton of n joints with the given parents; numbers = indices.
struct Skeleton {
    explicit Skeleton(std::vector<uint8_t> parents) {
        n = uint32_t(parents.size());
        joints = JointSkeleton::createArray(n);
        // Joint numbers with no joint behind them map to 0xFF, the same value that marks a root in
        // the parent lists.
        for (uint32_t i = 0; i < 256; ++i) table[i] = 0xFF;
        for (uint32_t i = 0; i < n; ++i) {
            joints[i].mParent = parents[i];
            joints[i].mNo = uint8_t(i);
            table[i] = uint8_t(i);
        }
        sk.mpJoint = joints;
        sk.mJointNum = n;
        // sk keeps raw pointers into this object's own arrays, and the destructor frees joints. A
        // copied or moved Skeleton would point into the old one and free the array twice, so tests
        // build it in place.
        sk.mpOrder = order;
        sk.mpNoTable = table;
    }
    ~Skeleton() { JointSkeleton::destroyArray(joints); }
    std::vector<int> orderList() const { return std::vector<int>(order, order + n); }
    uint32_t n = 0;
    uModelJoint* joints = nullptr;
    uint8_t order[256] = {};
    uint8_t table[256];
    JointSkeleton sk;
};

// A hook that reads given joints and counts its calls.
class TestConstraint : public uModelConstraint {
public:
    std::vector<uModelJoint*> inputs;
    int calls = 0;
    void apply(uModelJoint* j, uModel*) override {
        ++calls;
        // Adds to the world matrix in place instead of setting it, so a result of exactly 100 also
        // proves that the matrix was rebuilt from 0 before the hook ran.
        j->WorldMat.m[3][1] += 100.0f;
    }
    uint32_t getDependJointNum() override { return uint32_t(inputs.size()); }
    uModelJoint* getDependJoint(uint32_t i) override { return inputs[i]; }
    KxObject* getOwner() override { return nullptr; }
    uModelConstraint* getNext() override { return nullptr; }
    uModelConstraint* getPrev() override { return nullptr; }
    KxDTI* getDTI() const override { return &uModelConstraint::DTI; }
};

TEST(JointOrder, DepthsAndTheExchangeSortsTieOrder) {
    struct Case {
        std::vector<uint8_t> parents;
        std::vector<int> order;
    } cases[] = {
        {{0xFF, 0xFF, 0xFF}, {0, 1, 2}},
        {{2, 2, 0xFF}, {2, 1, 0}},   // levels 1, 1, 0
        {{0xFF, 0, 1, 0, 3}, {0, 1, 3, 2, 4}},
    };
    // An exchange moves a whole entry across, so equal levels need not keep index order. In the
    // last case the levels are 0, 1, 2, 1, 2: joint 2 at position 2 trades places with joint 3,
    // giving 0, 1, 3, 2, 4. In the second, joints 0 and 2 trade places, where a stable sort would
    // give 2, 0, 1.
    for (const Case& c : cases) {
        Skeleton s(c.parents);
        s.sk.initJointOrder();
        EXPECT_EQ(s.orderList(), c.order);
    }
}

TEST(JointOrder, ChildrenAndParentChecks) {
    Skeleton s({0xFF, 0, 0, 1});
    s.sk.countChildren();
    // Only direct children count: joint 3 also descends from joint 0, but through joint 1.
    EXPECT_EQ(s.joints[0].getChildNum(), 2u);
    EXPECT_EQ(s.joints[1].getChildNum(), 1u);
    EXPECT_EQ(s.joints[3].getParentJoint(), &s.joints[1]);
    EXPECT_EQ(s.joints[0].getParentJoint(), nullptr);
    // From a scene file: out of range and cycles are refused, roots always fit.
    EXPECT_FALSE(JointSkeleton::parentAcceptable(s.joints, 4, 1, 4));
    EXPECT_FALSE(JointSkeleton::parentAcceptable(s.joints, 4, 0, 3));   // 3 -> 1 -> 0
    // A joint cannot be its own parent. Joint 3 is fine as a parent for joint 2, because its chain
    // 3, 1, 0 never meets 2.
    EXPECT_FALSE(JointSkeleton::parentAcceptable(s.joints, 4, 2, 2));
    EXPECT_TRUE(JointSkeleton::parentAcceptable(s.joints, 4, 2, 3));
    EXPECT_TRUE(JointSkeleton::parentAcceptable(s.joints, 4, 0, 0xFF));
}

TEST(JointGraph, ConstraintInputRaisesTheLevelAndMarksBothChains) {
    // Branch a: 0 -> 1 -> 2 -> 3; branch b: 4 -> 5. Joint 5 reads joint 3.
    Skeleton s({0xFF, 0, 1, 2, 0xFF, 4});
    TestConstraint c;
    c.inputs = {&s.joints[3]};
    s.joints[5].mpConstraint = &c;
    s.sk.initJointOrder();
    // The first ordering takes levels from parents alone, so the constraint does not show yet. The
    // graph build then lifts joint 5 above joint 3, whose level is 3.
    EXPECT_EQ(s.joints[5].mDepth, 1u);
    s.sk.buildJointGraph();
    EXPECT_EQ(s.joints[5].mDepth, 4u);   // one above its input
    for (int i : {0, 1, 2, 3, 4, 5}) EXPECT_TRUE(s.joints[i].mOnConstraintPath) << i;
    const std::vector<int> order = s.orderList();
    // Joint 5 alone has level 4, so it must come last however ties among the lower levels fall.
    EXPECT_EQ(order.back(), 5);
}

TEST(JointGraph, RebuildThroughACycleEnds) {
    // Root 0 with a constraint reading its own child 1.
    Skeleton s({0xFF, 0, 1});
    TestConstraint c;
    // The null entry checks that an input without a joint is passed over.
    c.inputs = {&s.joints[1], nullptr};
    s.joints[0].mpConstraint = &c;
    s.sk.buildJointGraph();
    // The loop 0 -> 1 -> 0 has no consistent levels, so following it freely would raise them
    // without end. The bound shows the walk stops.
    for (uint32_t i = 0; i < 3; ++i) EXPECT_LT(s.joints[i].mDepth, 4u);
    // Each start recomputes the levels along its path; the last start (2 -> 1 -> 0) leaves them.
    EXPECT_EQ(s.joints[0].mDepth, 0u);
    EXPECT_EQ(s.joints[1].mDepth, 1u);
    EXPECT_EQ(s.joints[2].mDepth, 2u);
    // Marks do not spread down to descendants: joint 2 hangs below the loop, but nothing
    // constrained reads it.
    EXPECT_FALSE(s.joints[2].mOnConstraintPath);
}

void expectMatrixNear(const matrix44& a, const matrix44& b, float tol) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(a.m[r][c], b.m[r][c], tol) << r << "," << c;
}

// The axis must have unit length, since it is not normalised here; (0.6, 0.8, 0) qualifies.
quaternion jointRotation(float x, float y, float z, float a) {
    const float s = std::sin(a * 0.5f);
    return {x * s, y * s, z * s, std::cos(a * 0.5f)};
}

TEST(JointPass, PlainFormIsLocalTimesParent) {
    Skeleton s({0xFF, 0});
    s.joints[0].mQuat = jointRotation(0, 1, 0, 0.7f);
    s.joints[0].mTrans = {1, 2, 3, 0};
    s.joints[1].mQuat = jointRotation(1, 0, 0, -0.4f);
    s.joints[1].mTrans = {0, 5, 0, 0};
    s.joints[1].mScale = {3, 3, 3, 0};   // ignored by the plain form
    s.sk.initJointOrder();
    // A turned and shifted base makes a swapped multiplication order visible, which an identity
    // would hide.
    matrix44 unit = qmath::localMatrix(jointRotation(0, 0, 1, 0.3f), {10, 0, 0, 0});
    s.sk.runJoints(unit, 0, false, false);
    const matrix44 w0 = s.joints[0].getLocalMatrix() * unit;
    expectMatrixNear(s.joints[0].WorldMat, w0, 1e-5f);
    expectMatrixNear(s.joints[1].WorldMat, s.joints[1].getLocalMatrix() * w0, 1e-5f);
}

// Row r holds the joint's axis r in row-vector order, so its length is the scale along that axis.
float axisLength(const matrix44& m, int r) { return std::sqrt(m.m[r][0] * m.m[r][0] + m.m[r][1] * m.m[r][1] + m.m[r][2] * m.m[r][2]); }

TEST(JointPass, ScaledFormInheritsUnless0x4000) {
    Skeleton s({0xFF, 0});
    s.joints[0].mScale = {2, 2, 2, 0};
    s.joints[1].mTrans = {0, 1, 0, 0};
    s.sk.initJointOrder();
    const matrix44 unit = kIdentityMatrix;
    EXPECT_TRUE(s.sk.runJoints(unit, 0x40, false, false));
    for (int r = 0; r < 3; ++r) EXPECT_NEAR(axisLength(s.joints[1].WorldMat, r), 2.0f, 1e-6f);
    EXPECT_NEAR(s.joints[1].WorldMat.m[3][1], 2.0f, 1e-6f);
    // The child's offset of 1 still passes through the parent's scale of 2, but its axes keep
    // their own length of 1.
    s.sk.runJoints(unit, 0x4000, false, false);
    for (int r = 0; r < 3; ++r) EXPECT_NEAR(axisLength(s.joints[1].WorldMat, r), 1.0f, 1e-6f);
    EXPECT_NEAR(s.joints[1].WorldMat.m[3][1], 2.0f, 1e-6f);   // still the parent's scaled offset
}

TEST(JointPass, LocalFromWorldInvertsTheScaledForm) {
    Skeleton s({0xFF, 0, 1});
    const quaternion q[3] = {jointRotation(0, 1, 0, 0.5f), jointRotation(0.6f, 0.8f, 0, -1.1f), jointRotation(0, 0, 1, 2.0f)};
    const vector3 t[3] = {{1, 2, 3, 0}, {0, 4, -1, 0}, {0.5f, 0, 2, 0}};
    // The inverse has to divide inherited scale out again: joint 1's Y axis is 1.5 * 2 = 3 long in
    // the world and must come back as 1.5.
    const vector3 sc[3] = {{2, 2, 2, 0}, {1, 1.5f, 0.5f, 0}, {1, 1, 1, 0}};
    for (int i = 0; i < 3; ++i) {
        s.joints[i].mQuat = q[i];
        s.joints[i].mTrans = t[i];
        s.joints[i].mScale = sc[i];
    }
    s.sk.initJointOrder();
    const matrix44 unit = qmath::localMatrix(jointRotation(0, 1, 0, 0.25f), {5, 0, 1, 0});
    s.sk.runJoints(unit, 0x40, false, false);
    // This needs the same base matrix as the pass above, because the root's channels are taken
    // relative to it. The channels are overwritten, so the checks compare with the local arrays.
    s.sk.updateLocalFromWorld(unit);
    for (int i = 0; i < 3; ++i) {
        const quaternion g = s.joints[i].mQuat;
        // q and -q are the same rotation, so the result is flipped to the input's side before
        // comparing components.
        const float sign = qmath::dot4(g, q[i]) < 0 ? -1.0f : 1.0f;
        EXPECT_NEAR(g.x * sign, q[i].x, 1e-4f) << i;
        EXPECT_NEAR(g.y * sign, q[i].y, 1e-4f) << i;
        EXPECT_NEAR(g.z * sign, q[i].z, 1e-4f) << i;
        EXPECT_NEAR(g.w * sign, q[i].w, 1e-4f) << i;
    }
    EXPECT_NEAR(s.joints[0].mScale.x, 2.0f, 1e-4f);
    EXPECT_NEAR(s.joints[0].mTrans.x, 1.0f, 1e-4f);
    EXPECT_NEAR(s.joints[0].mTrans.z, 3.0f, 1e-4f);
    // The child inherits its parent's scale; the inverse gives back its own.
    EXPECT_NEAR(s.joints[1].mScale.y, 1.5f, 1e-4f);
    EXPECT_NEAR(s.joints[1].mScale.z, 0.5f, 1e-4f);
    EXPECT_NEAR(s.joints[1].mTrans.y, 4.0f, 1e-4f);
    EXPECT_NEAR(s.joints[1].mTrans.z, -1.0f, 1e-4f);
}

TEST(JointPass, MarkedOnlyAndHooks) {
    Skeleton s({0xFF, 0, 0xFF});
    TestConstraint c;
    s.joints[1].mpConstraint = &c;
    // The constraint has to be attached before this call, which also sets the marks: joint 0 gets
    // one as the parent of joint 1, while the separate root 2 does not.
    s.sk.initJointOrder();
    EXPECT_TRUE(s.joints[0].mOnConstraintPath);
    EXPECT_FALSE(s.joints[2].mOnConstraintPath);
    // A value the pass would not produce, so finding it afterwards proves the unmarked joint was
    // skipped.
    s.joints[2].WorldMat.m[3][0] = 77.0f;
    s.sk.runJoints(kIdentityMatrix, 0, false, true);   // mode 3: marked, no hooks
    EXPECT_EQ(c.calls, 0);
    EXPECT_FLOAT_EQ(s.joints[2].WorldMat.m[3][0], 77.0f);
    s.sk.runJoints(kIdentityMatrix, 0, true, false);   // mode 0
    EXPECT_EQ(c.calls, 1);
    // The hook must run after the joint's matrix is written, or the rebuild would wipe out its
    // 100.
    EXPECT_FLOAT_EQ(s.joints[1].WorldMat.m[3][1], 100.0f);
    EXPECT_FLOAT_EQ(s.joints[2].WorldMat.m[3][0], 0.0f);
}

} // namespace
