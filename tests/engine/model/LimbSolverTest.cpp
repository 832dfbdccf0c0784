// The typed joints: the limb solvers over every type on limbs whose bones
// lie along the axis each expects, golden values for two of them from
// golden_limb_ik.py, the knee limit and the shared bend, the waist adjust and
// the orientation fix of the dispatch, the conversion of matrices that are no
// rotation, and limbs that cannot be solved.
#include "engine/core/KxMatrixOps.h"
#include "engine/model/rModel.h"
#include "engine/model/uModel.h"
#include "engine/model/uModelMath.h"
#include "tests/engine/model/ModelRig.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

namespace limbtest {

struct GoldenJoint {
    float q[4];
    float t[3];
};
struct GoldenRow {
    int type;
    float scale;
    float target[3];
    GoldenJoint joints[4];
};
const GoldenRow kGolden[] = {
#include "limb_ik_golden.inc"
};

vector3 p3(float x, float y, float z) { return {x, y, z, 0.0f}; }
vector3 rowOf(const matrix44& m, int r) { return p3(m.m[r][0], m.m[r][1], m.m[r][2]); }
double dist3(const vector3& a, const vector3& b) {
    const double x = double(a.x) - b.x, y = double(a.y) - b.y, z = double(a.z) - b.z;
    return std::sqrt(x * x + y * y + z * z);
}
double len3(const vector3& a) { return dist3(a, p3(0, 0, 0)); }
matrix44 placed(const quaternion& q, const vector3& t) { return qmath::localMatrix(q, t); }
bool finite(const matrix44& m) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (!std::isfinite(m.m[r][c])) return false;
    return true;
}
// Angle of a rotation quaternion about the axis it turns about (signed by x).
double turnAngle(const quaternion& q) {
    const double s = std::sqrt(double(q.x) * q.x + double(q.y) * q.y + double(q.z) * q.z);
    const double a = 2.0 * std::atan2(s, double(q.w));
    return q.x < 0 ? -a : a;
}

using modelrig::Rig;

// A root base (joint 0) and a chain of count joints hanging from it.
std::vector<Rig::JointDef> chain(const vector3& baseOffset, const vector3& rootOffset,
                                 const std::vector<vector3>& bones) {
    std::vector<Rig::JointDef> d = {{0xFF, baseOffset, 0}, {0, rootOffset, 1}};
    for (uint32_t k = 0; k < bones.size(); ++k) d.push_back({uint8_t(k + 1), bones[k], uint8_t(k + 2)});
    return d;
}

matrix44 waistOf(float S) {
    matrix44 W = placed({0.0f, 0.25881905f, 0.0f, 0.96592583f}, p3(1.0f * S, 0.5f * S, -2.0f * S));
    return W;
}

// ---- golden values ----

TEST(LimbGolden, HintedAndEndEffectorLimbsMatchTheScript) {
    const quaternion qRoot = {0.0f, 0.0f, 0.14943813f, 0.98877108f}, qTarget = {0.0f, 0.0998334f, 0.0f, 0.99500417f},
                     qD = {0.0998334f, 0.0f, 0.0f, 0.99500417f};
    for (const GoldenRow& g : kGolden) {
        const float S = g.scale;
        Rig rig(chain(p3(0, 0, 0), p3(0.5f * S, 0, 0),
                      {p3(0, -S, 0), p3(0, -0.8f * S, 0), p3(0, -0.2f * S, 0.1f * S)}));
        const matrix44 W = waistOf(S);
        rig.j(0).mQuat = qRoot;
        rig.j(0).mTrans = p3(0, 2.0f * S, 0);
        const vector3 hint = p3(1.0f * (1.0f / S), 0.0f * (1.0f / S), 0.25f * (1.0f / S));
        rig.j(1).mTrans = hint;
        rig.j(3).mTrans = p3(g.target[0], g.target[1], g.target[2]);
        rig.j(3).mQuat = qTarget;
        rig.j(4).mQuat = qD;
        if (g.type == 7) rig.u.solveHintedLimbIK(W, 1, 1.0f, 1.0f, 0);
        else rig.u.solveEndEffectorLimbIK(W, 1, 1.0f, 1.0f);
        const uint32_t n = g.type == 7 ? 3 : 4;
        for (uint32_t k = 0; k < n; ++k) {
            const uModel::Joint& J = rig.j(k + 1);
            const GoldenJoint& e = g.joints[k];
            // The same rotation either sign.
            double dp = 0, dm = 0;
            const float q[4] = {J.mQuat.x, J.mQuat.y, J.mQuat.z, J.mQuat.w};
            for (int c = 0; c < 4; ++c) {
                dp = std::fmax(dp, std::fabs(double(q[c]) - e.q[c]));
                dm = std::fmax(dm, std::fabs(double(q[c]) + e.q[c]));
            }
            EXPECT_LT(std::fmin(dp, dm), 2e-5) << "type " << g.type << " scale " << S << " joint " << k;
            const float t[3] = {J.mTrans.x, J.mTrans.y, J.mTrans.z};
            for (int c = 0; c < 3; ++c) {
                EXPECT_NEAR(t[c], e.t[c], 2e-5 * S) << "type " << g.type << " scale " << S << " joint " << k;
            }
        }
    }
}

// ---- every type on its own limb ----

enum class Aim { ModelSpace, FromParentByLength, FromParentByLowerBone };

struct TypeCase {
    int type;
    uint32_t count;      // joints of the limb from the root
    vector3 axis;        // bone direction in the joints' frames
    uint32_t endJoint;   // limb index that reaches the target
    uint32_t aimJoint;   // limb index whose channels carry the target
    Aim aim;
};

// Bones along -Y, along -X / +X for the side, or across the pole axis.
const vector3 kDownY = {0, -1, 0, 0}, kMinusX = {-1, 0, 0, 0}, kPlusX = {1, 0, 0, 0};

std::vector<TypeCase> everyType() {
    std::vector<TypeCase> v;
    for (int t : {3, 4}) v.push_back({t, 4, kDownY, 3, 2, Aim::ModelSpace});
    for (int t : {5, 21, 44, 46}) v.push_back({t, 3, kMinusX, 2, 2, Aim::FromParentByLength});
    for (int t : {6, 22, 45, 47}) v.push_back({t, 3, kPlusX, 2, 2, Aim::FromParentByLength});
    for (int t : {7, 8, 9, 10, 41}) v.push_back({t, 3, kDownY, 2, 2, Aim::ModelSpace});
    for (int t : {11, 12}) v.push_back({t, 4, kDownY, 3, 3, Aim::ModelSpace});
    for (int t : {13, 14}) v.push_back({t, 4, kDownY, 3, 3, Aim::ModelSpace});
    for (int t : {15, 48}) v.push_back({t, 4, kMinusX, 3, 3, Aim::FromParentByLength});
    for (int t : {16, 49}) v.push_back({t, 4, kPlusX, 3, 3, Aim::FromParentByLength});
    for (int t : {17, 50}) v.push_back({t, 3, kMinusX, 2, 2, Aim::FromParentByLowerBone});
    for (int t : {18, 51}) v.push_back({t, 3, kPlusX, 2, 2, Aim::FromParentByLowerBone});
    for (int t : {23, 24, 27, 28, 35, 36, 39, 40}) v.push_back({t, 3, kDownY, 2, 2, Aim::ModelSpace});
    for (int t : {25, 26, 37, 38}) v.push_back({t, 3, kMinusX, 2, 2, Aim::ModelSpace});
    for (int t : {29, 30, 33, 34}) v.push_back({t, 4, kDownY, 3, 3, Aim::ModelSpace});
    for (int t : {31, 32}) v.push_back({t, 4, kMinusX, 3, 3, Aim::ModelSpace});
    v.push_back({42, 3, kPlusX, 2, 2, Aim::ModelSpace});
    v.push_back({43, 3, kMinusX, 2, 2, Aim::ModelSpace});
    return v;
}

// One limb of a type at a scale: the base turned and moved, the limb's root
// off the base, bones of S and 0.8 S (the lower split in two where the limb
// has four joints and the end is a bone of its own), a hint across the limb.
struct TypedLimb {
    TypedLimb(const TypeCase& c, float S, bool zeroHint = false)
        : tc(c), scale(S), W(waistOf(S)), rig(makeDefs(c, S)) {
        rig.j(0).mQuat = {0.0f, 0.0f, 0.14943813f, 0.98877108f};
        rig.j(0).mTrans = p3(0, 2.0f * S, 0);
        rig.j(1).mType = uint8_t(c.type);
        const float h = zeroHint ? 0.0f : 1.0f / S;
        rig.j(1).mTrans = p3(0.3f * h, 0.2f * h, 1.0f * h);
        // Only the joints the solvers take as placements carry rotations.
        rig.j(1 + c.aimJoint).mQuat = {0.0f, 0.0998334f, 0.0f, 0.99500417f};
    }
    static std::vector<Rig::JointDef> makeDefs(const TypeCase& c, float S) {
        const vector3 a = c.axis;
        std::vector<vector3> bones;
        const bool splitLower = c.type == 13 || c.type == 14;
        const bool twoUpper = c.type == 11 || c.type == 12;
        const bool middlePair = (c.type >= 15 && c.type <= 16) || c.type == 48 || c.type == 49;
        if (twoUpper) bones = {qmath::scale(a, 0.6f * S), qmath::scale(a, 0.4f * S), qmath::scale(a, 0.8f * S)};
        else if (splitLower) bones = {qmath::scale(a, S), qmath::scale(a, 0.5f * S), qmath::scale(a, 0.3f * S)};
        else if (middlePair) bones = {qmath::scale(a, S), p3(0, 0, 0), qmath::scale(a, 0.8f * S)};
        // The end joint on the lower joint itself (the golden rig sets it off).
        else if (c.count == 4) bones = {qmath::scale(a, S), qmath::scale(a, 0.8f * S), p3(0, 0, 0)};
        else bones = {qmath::scale(a, S), qmath::scale(a, 0.8f * S)};
        return chain(p3(0, 0, 0), p3(0.5f * S, 0, 0), bones);
    }
    // The frame the limb's root hangs from.
    matrix44 parentFrame() { return rig.j(0).getLocalMatrix() * W; }
    vector3 root() { return transformPoint(rig.j(1).mOffset, parentFrame()); }
    // Puts the target (a world point) into the channels the type reads.
    void aimAt(const vector3& target) {
        uModel::Joint& J = rig.j(1 + tc.aimJoint);
        const vector3 o = rowOf(parentFrame(), 3);
        if (tc.aim == Aim::ModelSpace) {
            J.mTrans = transformPoint(target, qmath::localMatrix(qmath::kIdentityQuat, p3(0, 0, 0)) * invW());
        } else if (tc.aim == Aim::FromParentByLength) {
            J.mLength = 2.0f * scale;
            J.mTrans = qmath::scale(qmath::sub(target, o), 1.0f / J.mLength);
        } else {
            J.mTrans = qmath::scale(qmath::sub(target, o), 1.0f / float(len3(rig.j(3).mOffset)));
        }
    }
    matrix44 invW() {
        matrix44 r;
        inverseByCofactors(&r.m[0][0], &W.m[0][0]);
        return r;
    }
    // Sum of the bone lengths from the root to the end joint.
    double reach() {
        double s = 0;
        for (uint32_t k = 1; k <= tc.endJoint; ++k) s += len3(rig.j(1 + k).mOffset);
        return s;
    }
    void solve() {
        rig.u.mLocalMatrix = W;
        rig.u.updateSpecialJoints();
        // The root drop goes to joint 0; the waist adjust is 0 here.
    }
    TypeCase tc;
    float scale;
    matrix44 W;
    Rig rig;
};

const TypeCase& caseOf(int type) {
    static const std::vector<TypeCase> all = everyType();
    for (const TypeCase& c : all)
        if (c.type == type) return c;
    return all.front();
}

vector3 aimDirection(const TypeCase& c) {
    // Along the bones, turned off the line so that the hint stays clear of it.
    const vector3 a = c.axis;
    vector3 d = qmath::add(a, p3(0.25f, 0.3f, -0.2f));
    const float l = qmath::length(d);
    return qmath::scale(d, 1.0f / l);
}

TEST(LimbTypes, ReachableTargetsAreReachedWithTheRootKeptAndTheBonesAtRest) {
    for (const TypeCase& c : everyType()) {
        for (float S : {1e-3f, 1.0f, 1e3f}) {
            for (float frac : {0.45f, 0.8f, 0.97f}) {
                TypedLimb L(c, S);
                const vector3 r = L.root();
                const double R = L.reach();
                const vector3 target = qmath::add(r, qmath::scale(aimDirection(c), float(frac * R)));
                L.aimAt(target);
                L.solve();
                SCOPED_TRACE(testing::Message() << "type " << c.type << " scale " << S << " frac " << frac);
                const double tol = 1e-4 * R;
                EXPECT_LT(dist3(L.rig.pos(1 + c.endJoint, L.W), target), tol);
                if (c.type != 11 && c.type != 12) {
                    EXPECT_LT(dist3(L.rig.pos(1, L.W), r), tol);
                }
                // Every bone keeps its rest length, but the one the knee limit
                // shortens when bent hard and the one the shared bend leaves.
                for (uint32_t k = 1; k < c.count; ++k) {
                    const bool shifted = k == 2 && (c.type == 11 || c.type == 12 ||
                                                    ((c.type == 13 || c.type == 14) && frac < 0.9f));
                    if (shifted) continue;
                    EXPECT_NEAR(dist3(L.rig.pos(1 + k, L.W), L.rig.pos(k, L.W)), len3(L.rig.j(1 + k).mOffset), tol)
                        << "bone " << k;
                }
            }
        }
    }
}

TEST(LimbTypes, TargetsAtAndBeyondTheReachStretchTheLimb) {
    for (const TypeCase& c : everyType()) {
        for (float over : {1.0f, 1.4f}) {
            const float S = 1.0f;
            TypedLimb L(c, S);
            const vector3 r = L.root();
            const double R = L.reach();
            const vector3 target = qmath::add(r, qmath::scale(aimDirection(c), float(over * R)));
            L.aimAt(target);
            L.solve();
            SCOPED_TRACE(testing::Message() << "type " << c.type << " over " << over);
            // The middle joint sits one upper bone from the root on a straight limb.
            const vector3 a = L.rig.pos(1, L.W), b = L.rig.pos(2, L.W);
            EXPECT_NEAR(dist3(a, b), len3(L.rig.j(2).mOffset), 1e-4);
            if (c.type == 15 || c.type == 16 || c.type == 48 || c.type == 49) {
                // The vector limb leaves its end on the target.
                EXPECT_LT(dist3(L.rig.pos(4, L.W), target), 1e-4);
                continue;
            }
            // Every other end hangs at the rest lengths, short of the target
            // (the effector limb's lower joint, the target joint limb's end joint).
            const bool lowerEnd = (c.type >= 3 && c.type <= 4) || (c.type >= 29 && c.type <= 34);
            const uint32_t end = lowerEnd ? 3 : 1 + c.endJoint;
            EXPECT_NEAR(dist3(L.rig.pos(end, L.W), a), R, 1e-3);
            if (over > 1.0f && !(c.type >= 29 && c.type <= 34)) {
                EXPECT_GT(dist3(L.rig.pos(1 + c.endJoint, L.W), target), 0.1 * R);
            }
            if (c.type >= 29 && c.type <= 34) {
                // The target joint keeps its world placement.
                EXPECT_LT(dist3(L.rig.pos(4, L.W), target), 1e-4);
            }
        }
    }
}

TEST(LimbTypes, MirroredHintsAndSharedAxesGiveTheSamePose) {
    // The side sign only turns the hint over: type b with -hint is type a.
    const int pairs[][2] = {{7, 8}, {9, 10}, {3, 4}, {13, 14}, {11, 12}, {23, 35}, {24, 36}, {25, 37},
                            {26, 38}, {27, 39}, {28, 40}};
    for (const auto& p : pairs) {
        TypedLimb A(caseOf(p[0]), 1.0f), B(caseOf(p[1]), 1.0f);
        const vector3 target = qmath::add(A.root(), qmath::scale(aimDirection(A.tc), float(0.7 * A.reach())));
        A.aimAt(target);
        B.aimAt(target);
        if (p[1] < 35) B.rig.j(1).mTrans = qmath::scale(B.rig.j(1).mTrans, -1.0f);
        A.solve();
        B.solve();
        for (uint32_t k = 1; k < A.rig.u.mJointNum; ++k) {
            EXPECT_EQ(std::memcmp(&A.rig.j(k).mQuat, &B.rig.j(k).mQuat, sizeof(quaternion)), 0) << p[0] << " " << k;
            EXPECT_EQ(std::memcmp(&A.rig.j(k).mTrans, &B.rig.j(k).mTrans, sizeof(vector3)), 0) << p[0] << " " << k;
        }
    }
}

TEST(LimbTypes, TheBendSignBendsTheOtherWayAboutTheSameHinge) {
    TypedLimb A(caseOf(7), 1.0f), B(caseOf(9), 1.0f);
    const vector3 target = qmath::add(A.root(), qmath::scale(aimDirection(A.tc), float(0.7 * A.reach())));
    A.aimAt(target);
    B.aimAt(target);
    A.solve();
    B.solve();
    // The knees mirror each other across the line from the root to the target.
    const vector3 r = A.rig.pos(1, A.W), ka = A.rig.pos(2, A.W), kb = B.rig.pos(2, B.W);
    const vector3 mid = qmath::scale(qmath::add(ka, kb), 0.5f);
    const vector3 line = qmath::sub(target, r), off = qmath::sub(mid, r);
    const double c = qmath::dot(line, off) / (len3(line) * len3(off));
    EXPECT_NEAR(c, 1.0, 1e-5);
    EXPECT_GT(dist3(ka, kb), 0.1);
}

// ---- the knee limit and the shared bend ----

TEST(LimbKnee, BendsPastFiftyDegreesGoMostlyToTheAnkle) {
    const double limit = 0.87266463;
    const TypeCase* c13 = &caseOf(13);
    for (double wanted : {0.4, 0.8, 0.9, 1.3, 2.0}) {
        TypedLimb L(*c13, 1.0f);
        const double l1 = 1.0, l2 = 0.8;
        // The span of a knee bend of wanted (law of cosines over the straight lower leg).
        const double d = std::sqrt(l1 * l1 + l2 * l2 + 2 * l1 * l2 * std::cos(wanted));
        const vector3 target = qmath::add(L.root(), qmath::scale(aimDirection(*c13), float(d)));
        L.aimAt(target);
        L.solve();
        SCOPED_TRACE(wanted);
        const double knee = std::fabs(turnAngle(L.rig.j(2).mQuat)), ankle = std::fabs(turnAngle(L.rig.j(3).mQuat));
        const double excess = wanted > limit ? wanted - limit : 0.0;
        EXPECT_NEAR(knee, wanted - 0.7 * excess, 1e-4);
        EXPECT_NEAR(ankle, 0.95 * excess, 1e-4);
        EXPECT_LT(dist3(L.rig.pos(4, L.W), target), 1e-4);
        // The end joint hangs at its rest offset: the correction is in the ankle's translation.
        EXPECT_LT(dist3(L.rig.j(4).mTrans, L.rig.j(4).mOffset), 1e-5);
        if (excess == 0.0) {
            EXPECT_LT(dist3(L.rig.j(3).mTrans, L.rig.j(3).mOffset), 1e-5);
        } else {
            EXPECT_GT(dist3(L.rig.j(3).mTrans, L.rig.j(3).mOffset), 1e-4);
        }
    }
}

TEST(LimbThreeBone, MiddleSharesAndTheTiltedRoot) {
    const TypeCase* c11 = &caseOf(11);
    for (double wanted : {0.0, 0.6, 1.5}) {
        TypedLimb L(*c11, 1.0f);
        const double upper = 1.0, lower = 0.8;
        const double d = wanted == 0.0 ? 2.0 : std::sqrt(upper * upper + lower * lower + 2 * upper * lower * std::cos(wanted));
        const vector3 target = qmath::add(L.root(), qmath::scale(aimDirection(*c11), float(d)));
        L.aimAt(target);
        const matrix44 P = L.parentFrame();
        L.solve();
        SCOPED_TRACE(wanted);
        // B bends 0.35 of the bend relative to A.
        EXPECT_NEAR(std::fabs(turnAngle(L.rig.j(2).mQuat)), 0.35 * wanted, 1e-4);
        // A sits at its offset turned by -0.2 of the bend about the parent's X.
        const float g = float(-0.2 * wanted);
        const matrix44 tilt = placed({std::sin(g * 0.5f), 0.0f, 0.0f, std::cos(g * 0.5f)}, p3(0, 0, 0));
        EXPECT_LT(dist3(L.rig.pos(1, L.W), transformPoint(transformPoint(L.rig.j(1).mOffset, tilt), P)), 1e-4);
        // The end on the target, the lower bone at rest, C at the end of the straight upper segment.
        const vector3 r = transformPoint(L.rig.j(1).mOffset, P);
        EXPECT_LT(dist3(L.rig.pos(4, L.W), target), wanted == 0.0 ? 1.0 : 1e-4);
        EXPECT_NEAR(dist3(L.rig.pos(3, L.W), r), upper, 1e-4);
        EXPECT_NEAR(dist3(L.rig.pos(4, L.W), L.rig.pos(3, L.W)), lower, 1e-4);
    }
}

// ---- limbs that cannot be solved ----

TEST(LimbRest, MissingJointsDegenerateInputAndNonFiniteResultsGiveTheRestPose) {
    for (const TypeCase& c : everyType()) {
        SCOPED_TRACE(c.type);
        // Target on the root, and zero hints.
        for (int k = 0; k < 2; ++k) {
            TypedLimb L(c, 1.0f, k == 1);
            L.aimAt(k == 0 ? L.root() : qmath::add(L.root(), qmath::scale(aimDirection(c), 0.5f)));
            L.solve();
            for (uint32_t i = 0; i < L.rig.u.mJointNum; ++i) EXPECT_TRUE(finite(L.rig.world(i, L.W)));
            if (k == 0) {
                // No solve for a target on the root: the limb is at rest.
                for (uint32_t i = 1; i < L.rig.u.mJointNum; ++i) {
                    EXPECT_EQ(std::memcmp(&L.rig.j(i).mTrans, &L.rig.j(i).mOffset, 12), 0) << i;
                    EXPECT_EQ(L.rig.j(i).mQuat.w, 1.0f) << i;
                }
            }
        }
        // A one-joint model: every partner is missing.
        {
            Rig one({{0xFF, p3(0, 1, 0), 0}});
            one.j(0).mType = uint8_t(c.type);
            one.j(0).mTrans = p3(5, 5, 5);
            one.j(0).mQuat = {0.5f, 0.5f, 0.5f, 0.5f};
            one.u.mLocalMatrix = kIdentityMatrix;
            one.u.updateSpecialJoints();
            EXPECT_EQ(std::memcmp(&one.j(0).mTrans, &one.j(0).mOffset, 12), 0);
            EXPECT_EQ(one.j(0).mQuat.w, 1.0f);
        }
        // A gap in the numbers: joint number 3 is missing.
        {
            std::vector<Rig::JointDef> d = {{0xFF, p3(0, 0, 0), 0}, {0, p3(0.5f, 0, 0), 1},
                                            {1, qmath::scale(c.axis, 1.0f), 2}, {2, qmath::scale(c.axis, 0.8f), 4},
                                            {3, p3(0, -0.2f, 0), 5}};
            Rig gap(d);
            gap.j(1).mType = uint8_t(c.type);
            gap.j(1).mTrans = p3(0.3f, 0.2f, 1.0f);
            gap.j(3).mTrans = p3(1, -1, 0);
            gap.u.mLocalMatrix = kIdentityMatrix;
            gap.u.updateSpecialJoints();
            for (uint32_t i = 0; i < gap.u.mJointNum; ++i) EXPECT_TRUE(finite(gap.world(i, kIdentityMatrix)));
            EXPECT_EQ(std::memcmp(&gap.j(1).mTrans, &gap.j(1).mOffset, 12), 0);
        }
        // A target that is not finite never reaches a joint.
        {
            TypedLimb L(c, 1.0f);
            L.rig.j(1 + c.aimJoint).mTrans = p3(NAN, 0, INFINITY);
            L.solve();
            for (uint32_t i = 0; i < L.rig.u.mJointNum; ++i) {
                EXPECT_TRUE(finite(L.rig.world(i, L.W))) << i;
                EXPECT_TRUE(finite(L.rig.j(i).WorldMat)) << i;
            }
        }
    }
}

// ---- the conversion of the write-back ----

TEST(LimbWriteBack, RotationsConvertAndOtherMatricesTurnNothing) {
    uModel::Joint j;
    const quaternion q = qmath::normalise({0.3f, -0.5f, 0.7f, -0.2f});
    matrix44 m = placed(q, p3(1, 2, 3));
    j.mScale = p3(2, 2, 2);
    j.setLocalMatrix(m);
    const double same = std::fabs(qmath::dot4(j.mQuat, q));
    EXPECT_NEAR(same, 1.0, 1e-6);
    EXPECT_EQ(j.mTrans.x, 1.0f);
    EXPECT_EQ(j.mTrans.z, 3.0f);
    EXPECT_EQ(j.mScale.x, 2.0f);
    // Half turns take the branches without the trace.
    for (const quaternion& h : {quaternion{1, 0, 0, 0}, quaternion{0, 1, 0, 0}, quaternion{0, 0, 1, 0}}) {
        j.setLocalMatrix(placed(h, p3(0, 0, 0)));
        EXPECT_NEAR(std::fabs(qmath::dot4(j.mQuat, h)), 1.0, 1e-6);
    }
    // Input that is no rotation and leaves no usable root: values that are
    // not finite, or sums that overflow.
    const float big = 3e38f;
    const float bad[][9] = {{NAN, 0, 0, 0, 1, 0, 0, 0, 1}, {big, 0, 0, 0, -big, 0, 0, 0, -big},
                            {-big, 0, 0, 0, big, 0, 0, 0, -big}, {-big, 0, 0, 0, -big, 0, 0, 0, big},
                            {big, 0, 0, 0, big, 0, 0, 0, big}, {INFINITY, 0, 0, 0, 0, 0, 0, 0, 0}};
    for (const auto& b : bad) {
        matrix44 n = kIdentityMatrix;
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c) n.m[r][c] = b[3 * r + c];
        j.setLocalMatrix(n);
        EXPECT_EQ(j.mQuat.x, 0.0f);
        EXPECT_EQ(j.mQuat.y, 0.0f);
        EXPECT_EQ(j.mQuat.z, 0.0f);
        EXPECT_EQ(j.mQuat.w, 1.0f);
    }
}

// ---- the dispatch ----

struct WaistCase {
    float ny, factor, offset, speed, start;
    std::vector<float> expected;
};

TEST(SpecialJointDispatch, WaistAdjustFollowsItsTargetAtTheSpeed) {
    const WaistCase cases[] = {
        {1.0f, 0.0f, 0.0f, 2.0f, 0.0f, {0.0f, 0.0f}},
        {0.5f, 2.0f, 0.0f, 2.0f, 0.0f, {0.99999f, 0.99999f}},
        {0.5f, 2.0f, 0.0f, 0.25f, 0.0f, {0.25f, 0.5f, 0.75f, 0.99999f, 0.99999f}},
        {1.5f, 2.0f, 0.5f, 2.0f, 0.0f, {-0.5f}},   // ny above 1: t clamped to 0
        {0.5f, 2.0f, 0.0f, 0.5f, 3.0f, {2.5f, 2.0f, 1.5f, 0.99999f, 0.99999f}},
    };
    for (const WaistCase& c : cases) {
        Rig rig({{0xFF, p3(0, 1, 0), 0}, {0, p3(0, 1, 0), 1}});
        rig.u.mBasePlane = {0.0f, c.ny, std::sqrt(std::fmax(0.0f, 1.0f - c.ny * c.ny)), 0.0f};
        rig.u.mWaistAdjustFactor = c.factor;
        rig.u.mWaistOffset = c.offset;
        rig.u.mWaistAdjustSpeed = c.speed;
        rig.u.mWaistAdjust = c.start;
        rig.u.mLocalMatrix = kIdentityMatrix;
        for (float e : c.expected) {
            rig.j(0).mTrans = p3(0, 1, 0);
            rig.j(1).mTrans = p3(0, 1, 0);
            rig.u.updateSpecialJoints();
            EXPECT_NEAR(rig.u.mWaistAdjust, e, 2e-5) << c.ny << " " << c.speed;
            // The root drop, whatever the root's type; other joints keep theirs.
            EXPECT_FLOAT_EQ(rig.j(0).mTrans.y, 1.0f - rig.u.mWaistAdjust);
            EXPECT_EQ(rig.j(1).mTrans.y, 1.0f);
        }
    }
}

TEST(SpecialJointDispatch, TheWaistBaseMatrixIsLoweredForTheSolvers) {
    TypedLimb L(caseOf(7), 1.0f);
    const vector3 target = qmath::add(L.root(), qmath::scale(aimDirection(L.tc), 1.2f));
    L.aimAt(target);
    L.rig.u.mBasePlane = {0.0f, 0.5f, 0.8660254f, 0.0f};
    L.rig.u.mWaistAdjustFactor = 0.25f;
    L.rig.u.mWaistAdjustSpeed = 2.0f;
    const vector3 r0 = L.root();
    L.solve();
    const float s = L.rig.u.mWaistAdjust;
    EXPECT_NEAR(s, 0.125f, 1e-5);
    // The end joint's placement is taken in the lowered base; the root drop
    // lowers the rest of the limb with it (the base turns about Y only).
    EXPECT_LT(dist3(L.rig.pos(3, L.W), qmath::sub(target, p3(0, s, 0))), 1e-4);
    EXPECT_LT(dist3(L.rig.pos(1, L.W), qmath::sub(r0, p3(0, s, 0))), 1e-4);
}

TEST(SpecialJointDispatch, OrientationFixByWeightForEveryTypeWithoutASolver) {
    const quaternion parent = qmath::normalise({0.2f, 0.1f, -0.3f, 0.9f});
    const quaternion own = qmath::normalise({-0.1f, 0.4f, 0.2f, 0.8f});
    for (int type : {0, 19, 20, 52}) {
        for (float weight : {1.0f, 0.0f, 0.5f}) {
            Rig rig({{0xFF, p3(0, 1, 0), 0}, {0, p3(0, 1, 0), 1}, {1, p3(0, 1, 0), 2}});
            rig.u.mLocalMatrix = kIdentityMatrix;
            rig.u.mRotInverseWeight = weight;
            rig.j(1).mQuat = parent;
            rig.j(2).mQuat = own;
            rig.j(2).mType = uint8_t(type);
            rig.j(2).mAttr = uModel::Joint::ATTR_ORIENT_FIX;
            rig.u.updateSpecialJoints();
            const quaternion q = rig.j(2).mQuat;
            SCOPED_TRACE(testing::Message() << type << " " << weight);
            if (weight == 0.0f) {
                EXPECT_NEAR(qmath::dot4(q, own), 1.0f, 1e-6);
            } else if (weight == 1.0f) {
                // World orientation of joint 2 = its rotation over the grandparent:
                // R(parent) R(q) = R(own) in the row-vector order.
                const matrix44 got = placed(q, p3(0, 0, 0)) * placed(parent, p3(0, 0, 0));
                const matrix44 want = placed(own, p3(0, 0, 0));
                for (int r = 0; r < 3; ++r)
                    for (int k = 0; k < 3; ++k) EXPECT_NEAR(got.m[r][k], want.m[r][k], 1e-5);
            } else {
                EXPECT_NEAR(qmath::dot4(q, q), 1.0f, 1e-5);
            }
        }
    }
    // Equal rotations with weight 1: the identity. A root with the bit stays.
    Rig rig({{0xFF, p3(0, 1, 0), 0}, {0, p3(0, 1, 0), 1}});
    rig.u.mLocalMatrix = kIdentityMatrix;
    rig.j(0).mQuat = parent;
    rig.j(1).mQuat = parent;
    rig.j(0).mAttr = rig.j(1).mAttr = uModel::Joint::ATTR_ORIENT_FIX;
    rig.u.updateSpecialJoints();
    EXPECT_NEAR(rig.j(1).mQuat.w, 1.0f, 1e-6);
    EXPECT_NEAR(qmath::dot4(rig.j(0).mQuat, parent), 1.0f, 1e-6);
    // A fix whose result has no length keeps the rotation.
    rig.j(0).mQuat = {0, 0, 0, 0};
    rig.j(1).mQuat = own;
    rig.u.updateSpecialJoints();
    EXPECT_EQ(std::memcmp(&rig.j(1).mQuat, &own, sizeof own), 0);
}

TEST(SpecialJointDispatch, NoModelOrNoJointsChangesNothing) {
    uModel u;
    u.mWaistAdjust = 0.5f;
    u.mWaistAdjustFactor = 3.0f;
    u.mBasePlane = {0.0f, 0.0f, 1.0f, 0.0f};
    u.updateSpecialJoints();
    EXPECT_EQ(u.mWaistAdjust, 0.5f);
}

} // namespace limbtest
