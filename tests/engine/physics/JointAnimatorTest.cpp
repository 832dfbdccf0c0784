// The joint animator as the chain unit uses it: the capture of a live
// target (axis scales only when a layer plays scale tracks), no capture of
// a dying one, the world shift of both buffers and the write-back of
// buffer B; the conversion and blend of computed matrices against an
// independent script; and the chain unit's property list.
#include "engine/core/KxPropertyList.h"
#include "engine/model/uJointAnimator.h"
#include "engine/model/uModelMath.h"
#include "engine/core/KxMatrixOps.h"
#include "tests/engine/physics/ChainTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

using namespace chaintest;

namespace {

// A stand-in simulation: it writes buffer B's matrices and the rest pose.
class Animator : public uJointAnimator {
public:
    Animator() = default;
    // Needs a bound target, since the buffer has one record for each of its joints; j is not
    // range-checked.
    void setResult(uint32_t j, const matrix44& m) { mpJointsB[j].mMatrix = m; }
    // The matrix is stored unchanged as the inverse, so the caller passes the rest pose already
    // inverted.
    void setRest(uint32_t j, const matrix44& m) { mpRestInverse[j] = m; }
};

// Each row holds 76 numbers: 0 to 15 the inverse rest matrix, 16 to 18 the captured scale, 19 to
// 34 the computed matrix, 35 to 50 the captured matrix, 51 to 54 the captured rotation, 55 the
// blend ratio, then the expected rotation at 56 to 59 and the expected matrix at 60 to 75.
const double kAnimatorGolden[][76] = {
#include "tests/engine/physics/joint_animator_golden.inc"
};

// Reads sixteen numbers row by row, so v[12] to v[14] become the translation.
matrix44 matrixAt(const double* v) {
    matrix44 m;
    for (int i = 0; i < 16; ++i) m.m[i / 4][i % 4] = float(v[i]);
    return m;
}

// Each axis gets a scale of its own, s, 2s and 3s; with s = 2 they are 2, 4 and 6, so swapped axes
// would be noticed.
matrix44 scaled(float s, const vector3& t) {
    matrix44 m = kIdentityMatrix;
    for (int r = 0; r < 3; ++r) m.m[r][r] = s * float(r + 1);
    m.m[3][0] = t.x, m.m[3][1] = t.y, m.m[3][2] = t.z;
    return m;
}

} // namespace

TEST(JointAnimator, CapturesALiveTarget) {
    Figure fig(tailAndHair());
    fig.place(scaled(2.0f, {1, 2, 3, 0}));
    Animator a;
    a.bindTarget(fig.unit.get());
    ASSERT_EQ(a.getJointNum(), fig.unit->mJointNum);
    EXPECT_EQ(std::memcmp(a.getJointTable(), fig.unit->mpJointNoTable, 256), 0);
    for (bool scaleTracks : {false, true}) {
        // The flag is set on layer 1, so looking at layer 0 alone would miss it.
        fig.unit->mMotion[1].mAttr = scaleTracks ? uint32_t(uModel::Motion::ATTR_HAS_SCALE) : 0u;
        a.moveAfter();
        ASSERT_TRUE(a.isReady());
        for (uint32_t i = 0; i < a.getJointNum(); ++i) {
            const JointRecord& r = a.getJointsA()[i];
            const matrix44& w = fig.unit->mJoint[i].WorldMat;
            EXPECT_EQ(std::memcmp(&r.mMatrix, &w, sizeof w), 0);
            EXPECT_EQ(std::memcmp(&a.getJointsB()[i].mMatrix, &w, sizeof w), 0);
            // The matrices are scaled in both rounds; without scale tracks the record must still
            // say 1, and with them it gives the real lengths of 4 and 6.
            EXPECT_FLOAT_EQ(r.mScale.y, scaleTracks ? 4.0f : 1.0f);
            EXPECT_FLOAT_EQ(r.mScale.z, scaleTracks ? 6.0f : 1.0f);
            EXPECT_EQ(r.mTrans.x, w.m[3][0]);
            EXPECT_EQ(r.mTrans.w, 0.0f);
            EXPECT_EQ(r.mData.w, fig.unit->mJoint[i].mQuat.w);
        }
    }
    // A dying target is not captured.
    fig.unit->setBeFlag(cUnit::BE_KILL);
    a.moveAfter();
    // The earlier captures do not count: readiness belongs to the latest moveAfter.
    EXPECT_FALSE(a.isReady());
    // No target: nothing is held, nothing happens.
    a.bindTarget(nullptr);
    EXPECT_EQ(a.getJointNum(), 0u);
    a.moveAfter();
    a.applyJointMatrices();
    EXPECT_FALSE(a.isReady());
}

TEST(JointAnimator, ShiftsBothBuffersAndWritesBufferBBack) {
    Figure fig(tailAndHair());
    fig.place(at(1, 2, 3));
    Animator a;
    a.bindTarget(fig.unit.get());
    a.moveAfter();
    const vector3 d = {0.5f, -1.0f, 2.0f, 0.0f};
    // The model itself is not shifted here, so its joints stay behind as the unshifted reference
    // for the checks.
    a.notify(reinterpret_cast<uintptr_t>(&d), 0);
    for (uint32_t i = 0; i < a.getJointNum(); ++i) {
        const matrix44& w = fig.unit->mJoint[i].WorldMat;
        EXPECT_EQ(a.getJointsA()[i].mMatrix.m[3][1], w.m[3][1] - 1.0f);
        EXPECT_EQ(a.getJointsB()[i].mMatrix.m[3][2], w.m[3][2] + 2.0f);
        EXPECT_EQ(a.getJointsA()[i].mTrans.x, w.m[3][0] + 0.5f);
    }
    // Changes buffer B alone, so a write-back taken from buffer A would lose the 7.
    a.getJointsB()[3].mMatrix.m[0][1] = 7.0f;
    a.applyJointMatrices();
    for (uint32_t i = 0; i < a.getJointNum(); ++i)
        EXPECT_EQ(std::memcmp(&fig.unit->mJoint[i].WorldMat, &a.getJointsB()[i].mMatrix, sizeof(matrix44)), 0);
    EXPECT_EQ(fig.unit->mJoint[3].WorldMat.m[0][1], 7.0f);
}

TEST(JointAnimator, ConvertsAndBlendsComputedMatricesAsTheScript) {
    Figure fig(tailAndHair());
    fig.place(at(1, 2, 3));
    Animator a;
    a.bindTarget(fig.unit.get());
    for (const double* row : kAnimatorGolden) {
        // The capture fills both buffers, so it has to run before the row's values are put in, or
        // it would overwrite them.
        a.moveAfter();
        ASSERT_TRUE(a.isReady());
        JointRecord& cap = a.getJointsA()[2];
        cap.mMatrix = matrixAt(row + 35);
        // The scale comes from the row because the model's own capture leaves it at 1 without
        // scale tracks.
        cap.mScale = {float(row[16]), float(row[17]), float(row[18]), 0.0f};
        cap.mData = {float(row[51]), float(row[52]), float(row[53]), float(row[54])};
        a.setRest(2, matrixAt(row));
        a.setResult(2, matrixAt(row + 19));
        a.mBlendRatio = float(row[55]);
        a.convertResults();
        const JointRecord& r = a.getJointsB()[2];
        const float q[4] = {r.mData.x, r.mData.y, r.mData.z, r.mData.w};
        const double sign = q[3] * row[59] < 0 ? -1.0 : 1.0;   // q and -q are one rotation
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(q[i], sign * row[56 + i], 2e-5) << "g " << row[55] << " q" << i;
        // The tolerance grows with the value: an entry of 100 may be off by about 0.002, an entry
        // near 0 by 0.00002.
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(r.mMatrix.m[i / 4][i % 4], row[60 + i], 2e-5 * (1.0 + std::fabs(row[60 + i])))
                << "g " << row[55] << " m" << i;
    }
}

TEST(JointAnimator, BlendRatioOneKeepsTheCapturedPoseAndStagesNeedACapture) {
    Figure fig(tailAndHair());
    fig.place(at(1, 2, 3));
    Animator a;
    a.bindTarget(fig.unit.get());
    matrix44 turned;
    // Half of 90 degrees is 45, whose sine and cosine are both about 0.7071, so this is a quarter
    // turn about y.
    const quaternion quarter = {0.0f, 0.70710678f, 0.0f, 0.70710678f};
    // Tries both ends of the blend: 1 must give back the captured pose, 0 the computed one.
    for (float g : {1.0f, 0.0f}) {
        a.moveAfter();
        for (uint32_t j = 0; j < a.getJointNum(); ++j) {
            // The computed pose: each joint turned a quarter about y after its rest pose.
            qmath::rotationRows(turned, quarter);
            // The last row is filled by hand, so the turn carries no translation of its own.
            turned.m[3][0] = turned.m[3][1] = turned.m[3][2] = 0.0f, turned.m[3][3] = 1.0f;
            // With an identity rest inverse, the computed matrix is itself the turn away from
            // rest.
            a.setRest(j, kIdentityMatrix);
            a.setResult(j, turned);
        }
        a.mBlendRatio = g;
        a.convertResults();
        for (uint32_t j = 0; j < a.getJointNum(); ++j) {
            const JointRecord& b = a.getJointsB()[j];
            const JointRecord& c = a.getJointsA()[j];
            const quaternion want = g == 1.0f ? c.mData : qmath::mul(quarter, c.mData);
            // The absolute value accepts both q and -q, which are the same rotation; a dot product
            // of 1 means equal unit quaternions.
            EXPECT_NEAR(std::fabs(qmath::dot4(b.mData, want)), 1.0f, 1e-5f) << g;
            // Translations sit in the last row, so the left matrix applies first: the captured
            // pose is turned about the origin, its position included.
            const matrix44 wantM = g == 1.0f ? c.mMatrix : c.mMatrix * turned;
            for (int i = 0; i < 16; ++i) EXPECT_NEAR(b.mMatrix.m[i / 4][i % 4], wantM.m[i / 4][i % 4], 1e-4f) << g;
        }
    }
    // Without this frame's capture (a dying target) nothing moves.
    fig.unit->setBeFlag(cUnit::BE_KILL);
    a.moveAfter();
    // Written after the refused capture as a mark; any conversion would blend or replace it.
    a.setResult(1, turned);
    a.convertResults();
    EXPECT_EQ(std::memcmp(&a.getJointsB()[1].mMatrix, &turned, sizeof turned), 0);
    a.bindTarget(nullptr);
    a.convertResults();
    // With no target there are no buffers to work on, so both stages have to return without
    // touching any.
    a.blendResults();
    EXPECT_FALSE(a.isReady());
}

TEST(JointAnimator, TheChainUnitsPropertyList) {
    uChain u;
    KxPropertyList list;
    u.createPropertyList(&list);
    EXPECT_NE(list.findByName("mBlendRatio"), nullptr);
    struct Want {
        const char* name;
        uint16_t type, flags;
    };
    // Listed in the order the unit adds its properties; the walk below relies on that order, so a
    // new property needs its entry at the same place here.
    const Want wants[] = {
        {"Chain(basic)", PT_GROUP, 6},       {"mForcedInvalid", PT_BOOL, 1},
        {"mpTargetModel", PT_CLASSREF, 16},  {"mCP.mGravity", PT_F32, 0},
        {"mCP.mSpeedDump", PT_F32, 0},       {"mpChain", PT_CUSTOM, PF_ACCESSOR},
        {"mCP.mChainInfoNum", PT_U32, 1},    {"Restart", PT_EVENT, 10 | PF_ACCESSOR},
        {"Stabilize", PT_EVENT32, 10 | PF_ACCESSOR}, {"StabilizeForDemo", PT_EVENT32, 10 | PF_ACCESSOR},
        {"", PT_GROUPEND, 2},                {"Chain(advanced)", PT_GROUP, 6},
        {"mCP.mTransApplyWorld", PT_BOOL, 0}, {"mCP.mExforceFlag", PT_BOOL, 0},
        {"mCP.mExforceApplyWorld", PT_BOOL, 0}, {"mCP.mRandomDumpingFlag", PT_BOOL, 0},
        {"mCP.mSolve", PT_U32, 0},           {"mCP.mMotionBlendRatio", PT_F32, 0},
        {"mCP.mTimeScale", PT_F32, 0},       {"mCP.mLooseRange", PT_F32, 0},
        {"mCP.mBendRegistRatio", PT_F32, 0}, {"mCP.mRandomForceStep", PT_F32, 0},
        {"mCP.mRandomExforce", PT_VECTOR3, 0}, {"mCP.mConstantExforce", PT_VECTOR3, 0},
        {"", PT_GROUPEND, 2},                {"Collision", PT_GROUP, 6},
        {"mScrCollision", PT_BOOL, 0},       {"mSbcType", PT_U32, 0},
        {"mSbcFilter", PT_U32, 0},           {"mStaticColEnable", PT_BOOL, 1},
        {"mColliderCollision", PT_BOOL, PF_ACCESSOR}, {"mpColliderNode", PT_CLASSREF, 16},
        {"mColliderFilter", PT_U32, 0},      {"mColliderType", PT_U32, 0},
        {"mpColModel", PT_CLASSREF, 16},     {"mpCollision", PT_CUSTOM, PF_ACCESSOR},
        {"mCP.mColInfoNum", PT_U32, 1},      {"mChainJob", PT_CLASS, 0},
        {"", PT_GROUPEND, 2},
    };
    // The walk starts at the unit's first group, leaving out what the base animator has added
    // before it, such as mBlendRatio.
    const KxPropertyNode* n = list.findByName("Chain(basic)");
    ASSERT_NE(n, nullptr);
    for (const Want& w : wants) {
        ASSERT_NE(n, nullptr) << w.name;
        EXPECT_EQ(std::string(n->mName), w.name);
        // Custom types are only required to lie at or above PT_CUSTOM, so their exact numbers stay
        // free to change.
        if (w.type != PT_CUSTOM) EXPECT_EQ(n->mType, w.type) << w.name;
        else EXPECT_GE(n->mType, PT_CUSTOM) << w.name;
        // Just the low eight bits are compared; higher flag bits are left open.
        EXPECT_EQ(n->mFlags & 0xFF, w.flags) << w.name;
        n = n->mpNewer;
    }
    // The list must end with the last entry of the table, so an extra property at the end fails
    // the test.
    EXPECT_EQ(n, nullptr);
    // The collider switch goes through its setter.
    list.findByName("mColliderCollision")->setU8(1);
    // Switching the property on creates the collider node, and switching it off clears the pointer
    // again; writing a plain flag would do neither.
    EXPECT_NE(u.mpColliderNode, nullptr);
    list.findByName("mColliderCollision")->setU8(0);
    EXPECT_EQ(u.mpColliderNode, nullptr);
}
