// The chain kernels on hand-built records: the rotation helpers at their
// thresholds, loose links, the angle limits' edge cases and the joint
// write-back's blend, keep-motion and coincident cases, each against a
// closed form.
#include "engine/physics/chain/ChainKernels.h"
#include "engine/physics/chain/ChainMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

using namespace nChain;

namespace {

constexpr float kPi = 3.14159265358979f;

vector3 turned(const vector3& a, const quaternion& q) { return alongRows(a, rotationMatrix(q)); }

void expectVec(const vector3& got, const vector3& want, float tol, const char* what) {
    EXPECT_NEAR(got.x, want.x, tol) << what;
    EXPECT_NEAR(got.y, want.y, tol) << what;
    EXPECT_NEAR(got.z, want.z, tol) << what;
}

// A chain of n nodes on hand-made records and joint buffers (joint k has
// number k and index k).
struct Rig {
    ChainParam cp;
    ChainInfo info{};
    std::vector<ChainNodeInfo> infos;
    std::vector<ChainNode> nodes;
    std::vector<JointRecord> a, b;
    uint8_t table[256];
    ChainContext c;

    explicit Rig(uint32_t n) : infos(n), nodes(n), a(n), b(n) {
        std::memset(infos.data(), 0, sizeof(ChainNodeInfo) * n);
        std::memset(static_cast<void*>(nodes.data()), 0, sizeof(ChainNode) * n);
        std::memset(table, 0xFF, sizeof table);
        for (uint32_t k = 0; k < n; ++k) {
            table[k] = uint8_t(k);
            infos[k].mJointNo = uint16_t(k);
            infos[k].mMass = 1.0f;
            nodes[k].mJointNo = int32_t(k);
            nodes[k].mMatrix = kIdentityMatrix;
            a[k].mMatrix = b[k].mMatrix = kIdentityMatrix;
            for (int l = 0; l < 4; ++l) nodes[k].mLinkNode[l] = int32_t(k);
        }
        info.mNodeNum = uint8_t(n);
        info.mGravityScale = info.mTimeScale = info.mSpeedDumpScale = 1.0f;
        cp.mGravity = 0.0f;
        bindContext();
    }
    Rig(const Rig& o) : cp(o.cp), info(o.info), infos(o.infos), nodes(o.nodes), a(o.a), b(o.b) {
        std::memcpy(table, o.table, sizeof table);
        bindContext();
    }
    void bindContext() {
        c = {};
        c.mpParam = &cp;
        c.mpInfo = &info;
        c.mpNodeInfo = infos.data();
        c.mpNodes = nodes.data();
        c.mNodeNum = uint32_t(nodes.size());
        c.mpJointTable = table;
        c.mpJointsA = a.data();
        c.mpJointsB = b.data();
        c.mJointNum = uint32_t(nodes.size());
    }
    void link(uint32_t from, uint32_t slot, uint32_t to, int32_t kind, float len, const vector3& dir) {
        ChainNode& s = nodes[from];
        s.mLinkNode[slot] = int32_t(to);
        s.mLinkKind[slot] = kind;
        s.mLinkLength[slot] = s.mLinkBendLength[slot] = len;
        s.mLinkDir[slot] = dir;
        infos[from].mLinkNum = uint8_t(slot + 1 > infos[from].mLinkNum ? slot + 1 : infos[from].mLinkNum);
    }
    void joint(uint32_t k, const matrix44& m) {
        a[k].mMatrix = b[k].mMatrix = m;
        a[k].mTrans = translation(m);
    }
};

matrix44 placed(const matrix44& rot, const vector3& p) {
    matrix44 m = rot;
    setRow(m, 3, p, 1.0f);
    return m;
}

} // namespace

TEST(ChainMath, ShortestArcAtItsThresholds) {
    struct Case {
        const char* name;
        vector3 a, b;
    };
    const float c999 = -0.999f, s999 = std::sqrt(1.0f - c999 * c999);
    const float c9991 = -0.9991f, s9991 = std::sqrt(1.0f - c9991 * c9991);
    const Case cases[] = {
        {"quarter turn", make(1, 0, 0), make(0, 1, 0)},
        {"identity", make(0, 0, 1), make(0, 0, 1)},
        {"at -0.999", make(1, 0, 0), make(c999, s999, 0)},
        {"just past -0.999", make(1, 0, 0), make(c9991, s9991, 0)},
        {"half turn, x", make(1, 0, 0), make(-1, 0, 0)},
        {"half turn, y", make(0, 1, 0), make(0, -1, 0)},
        {"half turn, z", make(0, 0, 1), make(0, 0, -1)},
        {"half turn, skew", make(0.6f, 0.8f, 0), make(-0.6f, -0.8f, 0)},
    };
    for (const Case& k : cases) {
        const quaternion q = shortestArc(k.a, k.b);
        const float n = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
        EXPECT_NEAR(n, 1.0f, 1e-5f) << k.name;
        // Past the threshold the half turn lands on -a, within the threshold's reach of b.
        const bool past = dot(k.a, k.b) < -0.999f;
        expectVec(turned(k.a, q), past ? mul(k.a, -1.0f) : k.b, past ? 0.05f : 1e-4f, k.name);
        if (past) {
            EXPECT_NEAR(dot(make(q.x, q.y, q.z), k.a), 0.0f, 1e-6f) << k.name;   // about a perpendicular axis
        }
    }
    const quaternion id = shortestArc(make(0, 0, 1), make(0, 0, 1));
    EXPECT_EQ(id.x, 0.0f);
    EXPECT_EQ(id.w, 1.0f);
}

TEST(ChainMath, SlerpTowardsTheIdentityAtItsThreshold) {
    const float h = std::sqrt(0.5f);
    struct Case {
        const char* name;
        quaternion q;
        float b;
        quaternion want;
    };
    const float w7 = 0.9999999f, x7 = std::sqrt(1.0f - w7 * w7);
    const Case cases[] = {
        {"nothing blended", {0, h, 0, h}, 0.0f, {0, h, 0, h}},
        {"all blended", {0, h, 0, h}, 1.0f, {0, 0, 0, 1}},
        {"half of a half turn", {0, 0, 1, 0}, 0.5f, {0, 0, h, h}},
        {"negative w: the shorter way", {0, -h, 0, -h}, 0.5f, {0, std::sin(kPi / 8), 0, std::cos(kPi / 8)}},
        {"at the threshold: linear", {x7, 0, 0, w7}, 0.25f, {0.75f * x7, 0, 0, 0.75f * w7 + 0.25f}},
        {"identity", {0, 0, 0, 1}, 0.3f, {0, 0, 0, 1}},
    };
    for (const Case& k : cases) {
        const quaternion r = slerpToIdentity(k.q, k.b);
        EXPECT_NEAR(r.x, k.want.x, 1e-6f) << k.name;
        EXPECT_NEAR(r.y, k.want.y, 1e-6f) << k.name;
        EXPECT_NEAR(r.z, k.want.z, 1e-6f) << k.name;
        EXPECT_NEAR(r.w, k.want.w, 1e-6f) << k.name;
    }
}

TEST(ChainMath, EulerAnglesComeBackFromTheirMatrix) {
    for (float x : {-1.2f, -0.3f, 0.0f, 0.7f, 1.4f})
        for (float y : {-2.5f, 0.0f, 1.1f})
            for (float z : {-0.9f, 0.4f, 3.0f}) {
                const vector3 e = eulerZXY(x, y, z).getEulerZXY();
                EXPECT_NEAR(e.x, x, 2e-5f);
                EXPECT_NEAR(e.y, y, 2e-5f);
                EXPECT_NEAR(e.z, z, 2e-5f);
            }
}

TEST(ChainKernels, LooseLinksPullOnlyOutsideTheirRange) {
    struct Case {
        float distance;
        int32_t kind;
        float spring;   // expected e
    };
    const Case cases[] = {{1.0f, LINK_SIDE, 0},    {1.19f, LINK_SIDE, 0},    {0.81f, LINK_SIDE, 0},
                          {1.3f, LINK_SIDE, 0.1f}, {0.7f, LINK_SIDE, -0.1f}, {1.3f, LINK_PARENT, 0.3f},
                          {0.7f, LINK_CHILD, -0.3f}, {1.0f + 1e-4f, LINK_CHILD, 1e-4f}};
    for (const Case& k : cases) {
        Rig r(2);
        r.nodes[1].mPos = make(k.distance, 0, 0);
        r.link(0, 0, 1, k.kind, 1.0f, make(1, 0, 0));
        r.infos[0].mStiffness = 2.0f;
        r.infos[1].mFlags = NODE_FIXED;
        calcLinkForce(r.c);
        EXPECT_NEAR(r.nodes[0].mForce.x, 2.0f * k.spring, 1e-5f) << k.distance << " kind " << k.kind;
    }
    // Two nodes at one place push along the stored rest direction, by nothing.
    Rig r(2);
    r.link(0, 0, 1, LINK_PARENT, 1.0f, make(0, 1, 0));
    r.infos[0].mStiffness = 5.0f;
    r.infos[1].mFlags = NODE_FIXED;
    calcLinkForce(r.c);
    EXPECT_EQ(r.nodes[0].mForce.y, 0.0f);
}

TEST(ChainKernels, AngleLimitsThatHoldLeaveThePositionButOrientTheNode) {
    Rig r(2);
    r.joint(0, kIdentityMatrix);
    r.nodes[0].mPos = make(0, 0, 0);
    r.nodes[0].mEndType = END_ROOT;
    r.nodes[1].mPos = make(0.1f, -1.0f, 0);
    r.link(1, 0, 0, LINK_PARENT, 1.0f, make(0, 1, 0));
    r.infos[0].mFlags = NODE_FIXED;
    r.infos[1].mAngleLimit = 1;
    for (int a = 0; a < 3; ++a) r.infos[1].mAngleMin[a] = -1.0f, r.infos[1].mAngleMax[a] = 1.0f;
    // The parent node's own matrix is not what a root-side parent is measured in.
    r.nodes[0].mMatrix = eulerZXY(0.5f, 0.5f, 0.5f);
    const vector3 before = r.nodes[1].mPos;
    applyAngleLimits(r.c);
    expectVec(r.nodes[1].mPos, before, 1e-6f, "position");
    // Its orientation turns the rest direction (up) onto the direction to the parent.
    const vector3 up = alongRows(make(0, 1, 0), r.nodes[1].mMatrix);
    vector3 want;
    ASSERT_TRUE(normalise(sub(r.nodes[0].mPos, before), want));
    expectVec(up, want, 1e-5f, "orientation");
    EXPECT_EQ(r.nodes[1].mMatrix.m[3][3], 1.0f);
}

TEST(ChainKernels, AngleLimitsClampMoveAndTrimTheForce) {
    // The node 45 degrees off its rest direction about z; the limit allows 0.2.
    Rig r(2);
    r.joint(0, kIdentityMatrix);
    r.nodes[0].mEndType = END_ROOT;
    r.infos[0].mFlags = NODE_FIXED;
    const float s = std::sqrt(0.5f);
    r.nodes[1].mPos = make(s * 2, -s * 2, 0);   // at distance 2
    r.link(1, 0, 0, LINK_PARENT, 2.0f, make(0, 1, 0));
    r.infos[1].mAngleLimit = 1;
    for (int a = 0; a < 3; ++a) r.infos[1].mAngleMin[a] = -0.2f, r.infos[1].mAngleMax[a] = 0.2f;
    struct ForceCase {
        vector3 force;
        bool trimmed;
    };
    // The correction moves the node towards -x (back under the parent): a
    // force along +x pushes against it and loses that part; one along -x stays.
    for (const ForceCase& fc : {ForceCase{make(3, 1, 0), true}, ForceCase{make(-3, 1, 0), false}}) {
        Rig t = r;
        t.nodes[1].mForce = fc.force;
        const vector3 o = t.nodes[1].mPos;
        applyAngleLimits(t.c);
        const vector3 p = t.nodes[1].mPos;
        EXPECT_NEAR(length(p), 2.0f, 1e-5f);             // at its distance
        EXPECT_NEAR(std::atan2(p.x, -p.y), 0.2f, 1e-5f);   // at the limit
        vector3 n;
        ASSERT_TRUE(normalise(sub(p, o), n));
        const float along = dot(n, t.nodes[1].mForce);
        if (fc.trimmed) {
            EXPECT_NEAR(along, 0.0f, 1e-5f);
        } else {
            expectVec(t.nodes[1].mForce, fc.force, 0.0f, "force kept");
        }
    }
    // A node lying on its parent is left alone, its matrix too.
    Rig on = r;
    on.nodes[1].mPos = make(0, 0, 0);
    on.nodes[1].mMatrix = eulerZXY(0.1f, 0.2f, 0.3f);
    const ChainNode keep = on.nodes[1];
    applyAngleLimits(on.c);
    EXPECT_EQ(std::memcmp(&keep, &on.nodes[1], sizeof keep), 0);
}

TEST(ChainKernels, AnOppositeDirectionIsAHalfTurn) {
    Rig r(2);
    r.joint(0, kIdentityMatrix);
    r.nodes[0].mEndType = END_ROOT;
    r.infos[0].mFlags = NODE_FIXED;
    r.nodes[1].mPos = make(0, 1.5f, 0);   // above the parent, its rest direction pointing up to it
    r.link(1, 0, 0, LINK_PARENT, 1.5f, make(0, 1, 0));
    r.infos[1].mAngleLimit = 1;
    for (int a = 0; a < 3; ++a) r.infos[1].mAngleMin[a] = -4.0f, r.infos[1].mAngleMax[a] = 4.0f;
    applyAngleLimits(r.c);
    EXPECT_NEAR(length(r.nodes[1].mPos), 1.5f, 1e-4f);
    for (int i = 0; i < 16; ++i) EXPECT_TRUE(std::isfinite(r.nodes[1].mMatrix.m[i / 4][i % 4]));
    // Its orientation turns "up" to point down at the parent.
    EXPECT_NEAR(alongRows(make(0, 1, 0), r.nodes[1].mMatrix).y, -1.0f, 1e-3f);
}

namespace {

// Root 0 fixed at the origin, node 1 hanging from it along -y, with its
// rest direction towards the parent +y. The node has swung 90 degrees to +x.
Rig swungPair() {
    Rig r(2);
    r.joint(0, kIdentityMatrix);
    r.joint(1, placed(kIdentityMatrix, make(0, -1, 0)));
    r.infos[0].mFlags = NODE_FIXED;
    r.nodes[0].mEndType = END_ROOT;
    r.nodes[1].mEndType = END_TIP;
    r.nodes[1].mPos = make(1, 0, 0);
    r.link(1, 0, 0, LINK_PARENT, 1.0f, make(0, 1, 0));
    r.link(0, 0, 1, LINK_CHILD, 1.0f, make(0, -1, 0));
    r.nodes[0].mEndType = END_ROOT;
    return r;
}

} // namespace

TEST(ChainKernels, WriteBackAimsTheParentAtItsChild) {
    Rig r = swungPair();
    writeJoints(r.c);
    // The parent's -y axis (its rest link) now points at the child (+x).
    expectVec(alongRows(make(0, -1, 0), r.b[0].mMatrix), make(1, 0, 0), 1e-6f, "parent aim");
    expectVec(translation(r.b[0].mMatrix), make(0, 0, 0), 0.0f, "parent place");
    // The tip takes its parent link's rotation and its own place.
    expectVec(alongRows(make(0, -1, 0), r.b[1].mMatrix), make(1, 0, 0), 1e-6f, "tip rotation");
    expectVec(translation(r.b[1].mMatrix), make(1, 0, 0), 0.0f, "tip place");
    expectVec(r.nodes[1].mPrevPos, r.nodes[1].mPos, 0.0f, "previous position");
}

TEST(ChainKernels, FullBlendKeepsTheAnimationAndTheRestOffsets) {
    Rig r = swungPair();
    r.cp.mMotionBlendRatio = 1.0f;
    writeJoints(r.c);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(r.b[0].mMatrix.m[i][j], kIdentityMatrix.m[i][j], 1e-6f);
    expectVec(translation(r.b[0].mMatrix), make(0, 0, 0), 1e-6f, "parent at its animated place");
    // The node joint sits at its rest offset from the parent: straight below.
    expectVec(translation(r.b[1].mMatrix), make(0, -1, 0), 1e-6f, "rest offset");
}

TEST(ChainKernels, AKeepMotionParentKeepsItsRotation) {
    Rig r = swungPair();
    r.infos[0].mFlags = NODE_FIXED | NODE_KEEP_MOTION;
    r.nodes[0].mPos = make(0.5f, 0, 0);   // where the node sits, not where the joint is
    writeJoints(r.c);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(r.b[0].mMatrix.m[i][j], kIdentityMatrix.m[i][j]);
    expectVec(translation(r.b[0].mMatrix), make(0.5f, 0, 0), 0.0f, "translation follows the node");
    // Its tip gets no rotation of its own.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(r.b[1].mMatrix.m[i][j], kIdentityMatrix.m[i][j]);
}

TEST(ChainKernels, CoincidentNodesAimAlongTheRestDirection) {
    Rig r = swungPair();
    r.nodes[1].mPos = r.nodes[0].mPos;
    r.nodes[1].mLinkDir[0] = make(0, 1, 0);
    writeJoints(r.c);
    // The aim rotation from the rest direction carried by the parent to itself: none.
    EXPECT_NEAR(r.nodes[0].mAimQuat.w, 1.0f, 1e-6f);
    for (int i = 0; i < 16; ++i) EXPECT_TRUE(std::isfinite(r.b[0].mMatrix.m[i / 4][i % 4]));
}

TEST(ChainKernels, ARootSideJointIsNotChanged) {
    Rig r = swungPair();
    r.joint(0, placed(eulerZXY(0.3f, 0.2f, 0.1f), make(4, 5, 6)));
    r.nodes[1].mLinkKind[0] = LINK_SIDE;   // no parent link: node 0 is only a root
    const matrix44 before = r.b[0].mMatrix;
    writeJoints(r.c);
    EXPECT_EQ(std::memcmp(&before, &r.b[0].mMatrix, sizeof before), 0);
}

TEST(ChainKernels, ShapeKeepingPullsUnweightedWithoutAnAnchorOrASpread) {
    // Nodes 1 and 2 free, their animated joints at (0, -1, 0) and (0, -2, 0).
    struct Case {
        const char* name;
        bool anchor;         // node 0 fixed
        bool spread;         // the joints apart
        float weight1;       // expected weight of node 1
    };
    const Case cases[] = {
        {"no fixed node", false, true, 1.0f},
        {"no spread", true, false, 1.0f},
        {"anchored", true, true, 1.0f - 1.0f / (2.0f * 1.10000002f)},
    };
    for (const Case& k : cases) {
        Rig r(3);
        for (uint32_t j = 0; j < 3; ++j) r.joint(j, placed(kIdentityMatrix, make(0, k.spread ? -float(j) : 0.0f, 0)));
        if (k.anchor) r.infos[0].mFlags = NODE_FIXED;
        r.nodes[1].mPos = make(1, 0, 0);   // off its joint by (-1, -1, 0) or (-1, 0, 0)
        r.infos[1].mFollowRatio = 0.0f;
        calcShapeKeepForce(r.c);
        const vector3 pull = sub(r.a[1].mTrans, r.nodes[1].mPos);
        expectVec(r.nodes[1].mForce, mul(pull, k.weight1), 1e-6f, k.name);
    }
}

TEST(ChainKernels, ABlendedTipWithoutAParentBlendsItsPlace) {
    // A tip whose only link is sideways: no parent to set its place from.
    Rig r(2);
    r.joint(0, placed(kIdentityMatrix, make(2, 0, 0)));
    r.joint(1, placed(kIdentityMatrix, make(0, 4, 0)));
    r.nodes[1].mEndType = END_TIP;
    r.nodes[1].mPos = make(0, 2, 0);
    r.link(1, 0, 0, LINK_SIDE, 2.0f, make(1, 0, 0));
    r.nodes[0].mEndType = END_ROOT;
    r.cp.mMotionBlendRatio = 0.25f;
    writeJoints(r.c);
    // A quarter of the way from the node (0, 2, 0) to its animated joint (0, 4, 0).
    expectVec(translation(r.b[1].mMatrix), make(0, 2.5f, 0), 1e-6f, "blended tip");
}
