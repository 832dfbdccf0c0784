// The IK constraint: golden poses of a three-joint chain from
// golden_ik_chain.py (reach, reverse bend, out of reach, yaw limits), four
// joints, the effector limits and control bits, the resource and its
// refusals, chains that cannot be solved, and the foot on a floor.
#include "engine/core/KxStream.h"
#include "engine/model/constraint/rCnsIK.h"
#include "engine/model/constraint/uCnsIK.h"
#include "tests/engine/model/GroundFixture.h"
#include "tests/engine/model/ModelRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace ikchain {

using modelrig::Rig;

struct IkGolden {
    float scale, target[3];
    int reverse, limited;
    float min0, max0, min1, max1;
    int flags;
    float x0[3], z0[3], x1[3], p1[3], p2[3];
};
const IkGolden kIkGolden[] = {
#include "ik_chain_golden.inc"
};

// The effector's animated height: 100 - 85 cos 0.1 (the root leans by 0.1).
constexpr float kHeelY = 15.424644f;

vector3 q3(float x, float y, float z) { return {x, y, z, 0.0f}; }
vector3 rowOf(const matrix44& m, int r) { return q3(m.m[r][0], m.m[r][1], m.m[r][2]); }
double distOf(const vector3& a, const vector3& b) {
    const double x = double(a.x) - b.x, y = double(a.y) - b.y, z = double(a.z) - b.z;
    return std::sqrt(x * x + y * y + z * z);
}

// Joint numbers 1, 2, 3 (the unit's default chain), hanging down; an
// optional fourth bone (number 4).
struct Leg {
    explicit Leg(float S, bool four = false, float sideways = 3.0f)
        : rig(defs(S, four, sideways)) {
        const float th = 0.1f;
        rig.j(0).mQuat = {std::sin(th / 2), 0.0f, 0.0f, std::cos(th / 2)};
        rig.u.setBeFlag(cUnit::BE_ACTIVE);
        ik.setModel(&rig.u);
        if (four) ik.entry(3).setJntNo(4);
        ik.update();
        ik.mFitHeel = false;
    }
    static std::vector<Rig::JointDef> defs(float S, bool four, float side) {
        std::vector<Rig::JointDef> d = {{0xFF, q3(0, 100 * S, 0), 1}, {0, q3(0, -40 * S, side * S), 2},
                                        {1, q3(0, -45 * S, 0), 3}};
        if (four) d.push_back({2, q3(0, -30 * S, 0), 4});
        return d;
    }
    void pass() {
        rig.u.uCoord::updateLocalMatrix();
        rig.u.updateJoints(0);
    }
    void aimAt(const vector3& t) {
        ik.mManipEffectorPos = true;
        ik.mEffectorPos = t;
    }
    vector3 pos(uint32_t i) { return rowOf(rig.j(i).WorldMat, 3); }
    ~Leg() { ik.remove(); }
    Rig rig;
    uCnsIK ik;
};

TEST(IKChain, ThreeJointPosesMatchTheScript) {
    for (const IkGolden& g : kIkGolden) {
        Leg leg(g.scale);
        leg.aimAt(q3(g.target[0], g.target[1], g.target[2]));
        leg.ik.entry(1).mReverse = g.reverse != 0;
        if (g.limited) {
            leg.ik.mJointLimitEnable = true;
            leg.ik.mJointLimitMode = 1;
            leg.ik.entry(0).mRotMin = g.min0, leg.ik.entry(0).mRotMax = g.max0;
            leg.ik.entry(1).mRotMin = g.min1, leg.ik.entry(1).mRotMax = g.max1;
        }
        leg.pass();
        const double S = g.scale;
        EXPECT_EQ(int(leg.ik.getSolveFlags()), g.flags) << S;
        const vector3 got[5] = {rowOf(leg.rig.j(0).WorldMat, 0), rowOf(leg.rig.j(0).WorldMat, 2),
                                rowOf(leg.rig.j(1).WorldMat, 0), leg.pos(1), leg.pos(2)};
        const float* want[5] = {g.x0, g.z0, g.x1, g.p1, g.p2};
        for (int k = 0; k < 5; ++k) {
            const double tol = k < 3 ? 2e-5 : 2e-5 * 100 * S;
            EXPECT_LT(distOf(got[k], q3(want[k][0], want[k][1], want[k][2])), tol)
                << "scale " << S << " reverse " << g.reverse << " limited " << g.limited << " value " << k;
        }
    }
}

TEST(IKChain, InLineChainsReachTheirTargets) {
    struct Case {
        bool four;
        vector3 target;   // times the scale
    } cases[] = {{false, q3(20, 40, 10)}, {false, q3(-30, 50, -20)}, {true, q3(10, 20, 25)}, {true, q3(-40, 30, 0)}};
    for (float S : {0.01f, 1.0f, 100.0f})
        for (const Case& c : cases) {
            Leg leg(S, c.four, 0.0f);
            const vector3 t = q3(c.target.x * S, c.target.y * S, c.target.z * S);
            leg.aimAt(t);
            leg.pass();
            const uint32_t eff = c.four ? 3 : 2;
            EXPECT_LT(distOf(leg.pos(eff), t), 1e-4 * S * 100) << S << " four " << c.four;
            EXPECT_EQ(leg.ik.getSolveFlags() & uCnsIK::SOLVE_OUT_OF_REACH, 0u);
            // Bones keep their lengths.
            EXPECT_NEAR(distOf(leg.pos(1), leg.pos(0)), 40.0 * S, 1e-4 * S * 40);
            EXPECT_NEAR(distOf(leg.pos(2), leg.pos(1)), 45.0 * S, 1e-4 * S * 45);
        }
}

TEST(IKChain, OutOfReachStraightensAndSetsTheFlag) {
    Leg leg(1.0f, false, 0.0f);
    leg.aimAt(q3(300, 100, 0));
    leg.pass();
    EXPECT_NE(leg.ik.getSolveFlags() & uCnsIK::SOLVE_OUT_OF_REACH, 0u);
    const vector3 a = leg.pos(0), b = leg.pos(1), c = leg.pos(2);
    EXPECT_NEAR(distOf(a, c), 85.0, 1e-3);   // straight along d
    EXPECT_NEAR(distOf(a, b) + distOf(b, c), distOf(a, c), 1e-3);
}

TEST(IKChain, EffectorLimitsClampPitchAndDistance) {
    Leg leg(1.0f, false, 0.0f);
    // Root scale 2 along the bone: distances in units of it.
    leg.rig.j(0).mScale = q3(1, 1, 1);
    leg.ik.mEffectorLimitEnable = true;
    leg.ik.mEffPitchMin = -45, leg.ik.mEffPitchMax = 45;
    leg.ik.mEffRotMin = -180, leg.ik.mEffRotMax = 180;
    leg.ik.mEffDistMin = 20, leg.ik.mEffDistMax = 60;
    struct Case {
        vector3 target;
        double dist;   // expected distance from the root
    } cases[] = {{q3(0, 100 - 10, 0), 20.0}, {q3(0, 100 - 70, 30), 60.0}, {q3(5, 100 - 40, 10), -1.0}};
    for (const Case& c : cases) {
        leg.aimAt(c.target);
        leg.pass();
        const vector3 root = leg.pos(0);
        const vector3 e = leg.ik.mEffectorPos;   // manipulated: not overwritten
        EXPECT_EQ(e.y, c.target.y);
        if (c.dist > 0) {
            EXPECT_NEAR(distOf(leg.pos(2), root), c.dist, 1e-2) << c.target.y;
        }
        // Within 45 degrees of the chain frame's XY plane.
        const vector3 along = q3(leg.pos(2).x - root.x, leg.pos(2).y - root.y, leg.pos(2).z - root.z);
        const double l = distOf(along, q3(0, 0, 0));
        const vector3 z = rowOf(leg.ik.entry(0).mRest, 2);
        EXPECT_LE(std::fabs((along.x * z.x + along.y * z.y + along.z * z.z) / l), std::sin(M_PI / 4) + 1e-4);
    }
}

TEST(IKChain, EffectorControlBits) {
    struct Case {
        uint32_t bits;
        vector3 transScale;
        bool atCentre;
    } cases[] = {{uCnsIK::CONTROL_SCALE, q3(1, 1, 1), false},
                 {uCnsIK::CONTROL_SCALE, q3(0, 0, 0), true},
                 {uCnsIK::CONTROL_PLANE, q3(1, 1, 1), false},
                 {uCnsIK::CONTROL_ANIMATED, q3(1, 1, 1), false}};
    for (const Case& c : cases) {
        Leg leg(1.0f, false, 0.0f);
        leg.pass();
        const vector3 rest = leg.pos(2);
        leg.ik.mEffectorControl = c.bits;
        leg.ik.mTransScale = c.transScale;
        leg.pass();
        const vector3 want = c.atCentre ? q3(0, 0, 0) : rest;   // the centre is the model's place
        EXPECT_LT(distOf(leg.ik.mEffectorPos, want), 1e-3) << c.bits;
    }
    // Bit 2: the effector joint is driven to E x the offset matrix, which
    // the effector rotation then reads; without it the rotation is E.
    for (uint32_t bits : {uint32_t(uCnsIK::CONTROL_ROT_OFFSET), 0u}) {
        Leg leg(1.0f, false, 0.0f);
        leg.ik.mEffectorControl = bits | uCnsIK::CONTROL_SCALE;
        leg.ik.mOffsetMat.setEulerXYZ(q3(0, 0.5f, 0), q3(0, 0, 0));
        leg.ik.mManipEffectorRot = bits == 0;   // keeps E as the control step set it
        leg.pass();
        const matrix44& E = leg.ik.entry(2).mRest;
        const matrix44 want = bits ? E * leg.ik.mOffsetMat : E;
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 3; ++c) {
                EXPECT_NEAR(leg.ik.mEffectorRot.m[r][c], want.m[r][c], 1e-5) << bits;
            }
    }
}

TEST(IKChain, ChainsThatCannotBeSolvedWriteNothing) {
    struct Case {
        const char* what;
        int entry1No;   // joint number of entry 1
        int entry2No;
    } cases[] = {{"two joints", -1, 3}, {"a missing joint", 9, 3}, {"a repeated joint", 2, 2}};
    for (const Case& c : cases) {
        Leg leg(1.0f);
        leg.pass();
        leg.ik.mEnable = false;
        leg.pass();
        const matrix44 before[3] = {leg.rig.j(0).WorldMat, leg.rig.j(1).WorldMat, leg.rig.j(2).WorldMat};
        leg.ik.mEnable = true;
        leg.ik.entry(2).setJntNo(c.entry2No);
        leg.ik.entry(1).setJntNo(c.entry1No);
        leg.aimAt(q3(30, 60, 20));
        leg.pass();
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(std::memcmp(&before[i], &leg.rig.j(i).WorldMat, sizeof(matrix44)), 0) << c.what << " " << i;
        }
    }
    // A zero segment fails the set-up; before any solve nothing is written.
    Rig rig({{0xFF, q3(0, 100, 0), 1}, {0, q3(0, 0, 0), 2}, {1, q3(0, -45, 0), 3}});
    uCnsIK ik;
    ik.setModel(&rig.u);
    ik.update();
    ik.mManipEffectorPos = true;
    ik.mEffectorPos = q3(10, 50, 10);
    rig.u.uCoord::updateLocalMatrix();
    rig.u.updateJoints(0);
    EXPECT_FALSE(ik.hasSolved());
    EXPECT_FLOAT_EQ(rig.j(2).WorldMat.m[3][1], 55.0f);   // as the model put it
    EXPECT_FLOAT_EQ(rig.j(2).WorldMat.m[1][1], 1.0f);
    ik.remove();
}

TEST(IKChain, TargetOnTheRootKeepsTheRestFrames) {
    Leg leg(1.0f, false, 0.0f);
    leg.pass();
    const vector3 root = leg.pos(0);
    leg.aimAt(root);
    leg.pass();
    for (int i = 0; i < 3; ++i) {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) {
                EXPECT_TRUE(std::isfinite(leg.rig.j(i).WorldMat.m[r][c])) << i;
            }
    }
    EXPECT_NEAR(leg.pos(2).y, kHeelY, 1e-3);   // the animated pose
}

TEST(IKChain, YawClampEdgesAndTheDegenerateCase) {
    uCnsIK ik;
    const matrix44 Lf = kIdentityMatrix;
    struct Case {
        float yawDeg, mn, mx;
        bool clamped;
        float wantDeg;
    } cases[] = {{10, -20, 20, false, 10},   {50, -20, 20, true, 20},   {-70, -20, 20, true, -20},
                 {170, -180, 180, false, 170}, {-100, -30, 60, true, -30}, {150, -30, 60, true, 60}};
    for (const Case& c : cases) {
        matrix44 M = kIdentityMatrix;
        const float a = c.yawDeg * 0.017453292f;
        M.setEulerXYZ(q3(0, 0, a), q3(1, 2, 3));
        EXPECT_EQ(ik.limitYaw(M, Lf, c.mn, c.mx, nullptr), c.clamped) << c.yawDeg;
        EXPECT_NEAR(std::atan2(M.m[0][1], M.m[0][0]) / 0.017453292, c.wantDeg, 1e-3) << c.yawDeg;
        EXPECT_FLOAT_EQ(M.m[3][1], 2.0f);
    }
    // The remembered edge: the max edge at first, then the one nearer while
    // inside; outside the remembered one is taken, not the nearer.
    struct Step {
        float yawDeg;
        float wantDeg;
    } steps[] = {{-5, 90}, {10, 10}, {-100, 0}, {80, 80}, {172, 90}, {-100, 90}};
    vector3 edge = q3(0, 0, 0);
    for (const Step& s : steps) {
        matrix44 M = kIdentityMatrix;
        M.setEulerXYZ(q3(0, 0, s.yawDeg * 0.017453292f), q3(0, 0, 0));
        ik.limitYaw(M, Lf, 0, 90, &edge);
        EXPECT_NEAR(std::atan2(M.m[0][1], M.m[0][0]) / 0.017453292, s.wantDeg, 1e-3) << s.yawDeg;
    }
    // X along Lf's Z: no yaw, no clamp, no division by zero.
    matrix44 up = kIdentityMatrix;
    up.setEulerXYZ(q3(0, -1.5707964f, 0), q3(0, 0, 0));
    const matrix44 was = up;
    EXPECT_FALSE(ik.limitYaw(up, Lf, 10, 20, nullptr));
    EXPECT_EQ(std::memcmp(&was, &up, sizeof up), 0);
}

TEST(IKChain, ResourceTakesAndRefuses) {
    Leg leg(1.0f);
    auto* r = new rCnsIK;
    r->mJointNum = 3;
    for (int i = 0; i < 3; ++i) r->mJoint[i].mJntNo = i + 1;
    r->mJoint[1].mReverse = true;
    r->mHeelHeight = -5.0f;
    r->mDir = 1;
    r->mUp = 0;
    r->mPri = 77;
    leg.ik.setResource(r);
    EXPECT_EQ(leg.ik.getResource(), r);
    EXPECT_EQ(r->getRefCount(), 2);
    EXPECT_EQ(leg.ik.mHeelHeight, 0.0f);
    EXPECT_TRUE(leg.ik.entry(1).mReverse);
    EXPECT_EQ(leg.ik.mDir, 1u);
    EXPECT_EQ(leg.ik.mPri, 77u);
    EXPECT_EQ(leg.ik.mJointNum, 3);
    EXPECT_EQ(leg.ik.entry(0).mCnsJoint.getParentJoint(), nullptr);   // the root holds the unit itself
    EXPECT_EQ(leg.ik.getParentJoint(), &leg.rig.j(0));
    EXPECT_EQ(leg.ik.entry(1).mCnsJoint.getParentJoint(), &leg.rig.j(1));
    // Chains the unit cannot hold, and axis codes without an axis, are refused.
    for (int32_t n : {-1, 5, 16}) {
        auto* bad = new rCnsIK;
        bad->mJointNum = n;
        leg.ik.setResource(bad);
        EXPECT_EQ(leg.ik.getResource(), r) << n;
        EXPECT_EQ(bad->getRefCount(), 1);
        bad->release();
    }
    auto* badAxis = new rCnsIK;
    badAxis->mDir = 7;
    badAxis->mUp = -2;
    leg.ik.setResource(badAxis);
    EXPECT_EQ(leg.ik.mDir, 1u);
    EXPECT_EQ(leg.ik.mUp, 0u);
    EXPECT_FALSE(leg.ik.setDir(6));
    EXPECT_EQ(leg.ik.mDir, 1u);
    leg.ik.setResource(nullptr);
    EXPECT_EQ(badAxis->getRefCount(), 1);
    EXPECT_EQ(r->getRefCount(), 1);
    badAxis->release();
    // Saved and loaded back; another caller tag does not load.
    KxMemoryStream out;
    ASSERT_TRUE(r->save(&out));
    const uint8_t* p = static_cast<const uint8_t*>(out.getBuffer());
    std::vector<uint8_t> bytes(p, p + out.getSize());
    rCnsIK back;
    KxMemoryStream in(bytes.data(), uint32_t(bytes.size()), KxMemoryStream::FLAG_READ);
    ASSERT_TRUE(back.load(&in));
    EXPECT_EQ(back.mJoint[2].mJntNo, 3);
    EXPECT_TRUE(back.mJoint[1].mReverse);
    EXPECT_EQ(back.mJoint[5].mJntNo, -1);
    EXPECT_EQ(back.mHeelHeight, -5.0f);
    EXPECT_EQ(back.mPri, 77u);
    KxMemoryStream other;
    ASSERT_TRUE(saveSerializedResource(r, &other, 0));
    const uint8_t* q = static_cast<const uint8_t*>(other.getBuffer());
    std::vector<uint8_t> tag0(q, q + other.getSize());
    rCnsIK refused;
    KxMemoryStream in0(tag0.data(), uint32_t(tag0.size()), KxMemoryStream::FLAG_READ);
    EXPECT_FALSE(refused.load(&in0));
    r->release();
}

TEST(IKChain, TargetModelKilledIsDroppedOnTheNextMove) {
    Leg leg(1.0f);
    Rig other({{0xFF, q3(0, 0, 0), 0}, {0, q3(5, 5, 5), 7}});
    other.u.setBeFlag(cUnit::BE_ACTIVE);
    leg.ik.setEffectorTargetModel(&other.u);
    leg.ik.mEffectorTargetModelEnable = true;
    leg.ik.mEffectorTargetJointNo = 7;
    EXPECT_EQ(leg.ik.getDependJointNum(), 1u);
    EXPECT_EQ(leg.ik.getDependJoint(0), &other.j(1));
    other.u.setBeFlag(cUnit::BE_KILL);
    leg.ik.move();
    EXPECT_EQ(leg.ik.mpEffectorTargetModel, nullptr);
    EXPECT_EQ(leg.ik.getDependJointNum(), 0u);
    leg.pass();   // reads nothing of the other model
}

// ---- the foot on the ground ----

struct GroundLeg {
    groundfix::GroundWorld world;
    Leg leg{1.0f, false, 0.0f};
    GroundLeg() {
        leg.ik.mCollisionEnable = true;
        leg.ik.mHeelOffset = 0.0f;
        leg.ik.mFitHeel = true;
    }
};

TEST(IKGround, HeelOnTheFloor) {
    struct Case {
        const char* what;
        float floorY;        // the effector's animated height is 15
        float heelHeight;
        int mode;
        float level;         // "Ground Level"
        uint32_t hit;
        float targetY;       // where the effector ends
    } cases[] = {
        {"sunk 3 units", kHeelY + 3, 10.0f, 0, -1e8f, 1, kHeelY + 3},
        {"5 above, contact height 10", kHeelY - 5, 10.0f, 0, -1e8f, 0, kHeelY},
        {"above the contact height", kHeelY - 20, 10.0f, 0, -1e8f, 0, kHeelY},
        {"no body: the ground level", -1000.0f, 10.0f, 0, kHeelY + 5, 1, kHeelY + 5},
        {"no cast in mode 1", kHeelY + 3, 10.0f, 1, -1e8f, 0, kHeelY},
    };
    for (const Case& c : cases) {
        GroundLeg g;
        if (c.floorY > -999.0f) g.world.add(groundfix::floorAt(c.floorY));
        g.leg.ik.mHeelHeight = c.heelHeight;
        g.leg.ik.mCollisionMode = c.mode;
        g.leg.ik.mGroundLevel = c.level;
        g.leg.pass();
        EXPECT_EQ(g.leg.ik.mHitGround, c.hit) << c.what;
        EXPECT_EQ((g.leg.ik.getSolveFlags() & uCnsIK::SOLVE_GROUND) != 0, c.hit == 1) << c.what;
        EXPECT_NEAR(g.leg.pos(2).y, c.targetY, 1e-3) << c.what;
    }
}

TEST(IKGround, FootTurnsTowardsASlopeByItsHeight) {
    // A slope rising along +z by 0.3. The foot turns towards its normal by
    // how far the heel is below the contact height 10: fully on it, half
    // way 5 above it, not at all beyond 10 (the animated foot leans 0.1).
    const float k = 0.3f;
    const vector3 n = q3(0, 1 / std::sqrt(1 + k * k), -k / std::sqrt(1 + k * k));
    for (float gap : {-1.0f, 5.0f, 20.0f}) {
        GroundLeg g;
        g.leg.pass();
        const vector3 heel = g.leg.pos(2), yAnim = rowOf(g.leg.rig.j(2).WorldMat, 1);
        // Through the point `gap` below the heel.
        g.world.add(groundfix::square(groundfix::g3(heel.x, heel.y - gap, heel.z), groundfix::g3(0, k, 1),
                                      groundfix::g3(1, 0, 0), 50.0f));
        g.leg.ik.mHeelHeight = 10.0f;
        g.leg.pass();
        const vector3 y = rowOf(g.leg.rig.j(2).WorldMat, 1);
        auto angle = [](const vector3& a, const vector3& b) {
            return std::acos(std::fmin(1.0, double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z));
        };
        const double full = angle(yAnim, n), t = gap <= 0 ? 1.0 : (gap >= 10 ? 0.0 : (10.0 - gap) / 10.0);
        EXPECT_NEAR(angle(y, yAnim), full * t, 2e-3) << gap;
        EXPECT_NEAR(angle(y, n), full * (1 - t), 2e-3) << gap;
    }
}


// Joints 40, 30 and 30 hanging from a root leaning about X, target 40
// straight below the root with the distance weight 1 and the pose ignored:
// the root points at the target and p1 lands on it, exactly or within the
// rounding of the points at scale 1. With no direction left for the last two
// segments the animated pose stays, as for a target on the root (not a fold
// whose side the rounding picks). Elsewhere the root angle's own rounding
// leaves p1 off the target and the chain reaches it, bones kept.
TEST(IKChain, TargetOnTheSecondJointKeepsTheAnimatedPose) {
    for (float S : {0.01f, 1.0f, 1000.0f})
        for (float lean : {0.1f, 0.2f, 0.3f, -0.1f}) {
            Rig rig({{0xFF, q3(0, 100 * S, 0), 1}, {0, q3(0, -40 * S, 0), 2}, {1, q3(0, -30 * S, 0), 3},
                     {2, q3(0, -30 * S, 0), 4}});
            rig.j(0).mQuat = {std::sin(lean / 2), 0.0f, 0.0f, std::cos(lean / 2)};
            rig.u.setBeFlag(cUnit::BE_ACTIVE);
            uCnsIK ik;
            ik.setModel(&rig.u);
            ik.entry(3).setJntNo(4);
            ik.update();
            ik.mFitHeel = false;
            ik.mIgnorePose = true;
            ik.mNearWeight = ik.mFarWeight = 1.0f;
            ik.mNearDist = 100.0f * S;
            ik.mFarDist = 200.0f * S;
            matrix44 want[4];
            for (uint32_t i = 0; i < 4; ++i) want[i] = rig.world(i, kIdentityMatrix);
            const vector3 target = q3(0, 60 * S, 0);
            ik.mManipEffectorPos = true;
            ik.mEffectorPos = target;
            rig.u.uCoord::updateLocalMatrix();
            rig.u.updateJoints(0);
            EXPECT_TRUE(ik.hasSolved());
            bool animated = true;
            for (uint32_t i = 0; i < 4; ++i)
                for (int e = 0; e < 16; ++e) {
                    const float got = rig.j(i).WorldMat.m[e / 4][e % 4], w = want[i].m[e / 4][e % 4];
                    EXPECT_TRUE(std::isfinite(got)) << "scale " << S << " lean " << lean << " joint " << i;
                    animated = animated && std::fabs(got - w) <= (e < 12 ? 1e-5f : 1e-5f * 100 * S);
                }
            if (S == 1.0f) {
                EXPECT_TRUE(animated) << "lean " << lean;
            }
            if (!animated) {
                const vector3 p[4] = {rowOf(rig.j(0).WorldMat, 3), rowOf(rig.j(1).WorldMat, 3),
                                      rowOf(rig.j(2).WorldMat, 3), rowOf(rig.j(3).WorldMat, 3)};
                // Near the fold float32 cosines lose half their digits.
                EXPECT_LT(distOf(p[3], target), 5e-4 * S * 100) << "scale " << S << " lean " << lean;
                const double len[3] = {40, 30, 30};
                for (int k = 0; k < 3; ++k) {
                    EXPECT_NEAR(distOf(p[k + 1], p[k]), len[k] * S, 1e-4 * S * 40) << S << " " << lean << " " << k;
                }
            }
            ik.remove();
        }
}

} // namespace ikchain
