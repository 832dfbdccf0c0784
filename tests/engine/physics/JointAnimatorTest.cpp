// The joint animator as the chain unit uses it: the capture of a live
// target (axis scales only when a layer plays scale tracks), no capture of
// a dying one, the world shift of both buffers and the write-back of
// buffer B; and the chain unit's property list.
#include "engine/core/KxPropertyList.h"
#include "engine/model/uJointAnimator.h"
#include "tests/engine/physics/ChainTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace chaintest;

namespace {

class Animator : public uJointAnimator {
public:
    Animator() = default;
};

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
        fig.unit->mMotion[1].mAttr = scaleTracks ? uint32_t(uModel::Motion::ATTR_HAS_SCALE) : 0u;
        a.moveAfter();
        ASSERT_TRUE(a.isReady());
        for (uint32_t i = 0; i < a.getJointNum(); ++i) {
            const JointRecord& r = a.getJointsA()[i];
            const matrix44& w = fig.unit->mJoint[i].WorldMat;
            EXPECT_EQ(std::memcmp(&r.mMatrix, &w, sizeof w), 0);
            EXPECT_EQ(std::memcmp(&a.getJointsB()[i].mMatrix, &w, sizeof w), 0);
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
    a.notify(reinterpret_cast<uintptr_t>(&d), 0);
    for (uint32_t i = 0; i < a.getJointNum(); ++i) {
        const matrix44& w = fig.unit->mJoint[i].WorldMat;
        EXPECT_EQ(a.getJointsA()[i].mMatrix.m[3][1], w.m[3][1] - 1.0f);
        EXPECT_EQ(a.getJointsB()[i].mMatrix.m[3][2], w.m[3][2] + 2.0f);
        EXPECT_EQ(a.getJointsA()[i].mTrans.x, w.m[3][0] + 0.5f);
    }
    a.getJointsB()[3].mMatrix.m[0][1] = 7.0f;
    a.applyJointMatrices();
    for (uint32_t i = 0; i < a.getJointNum(); ++i)
        EXPECT_EQ(std::memcmp(&fig.unit->mJoint[i].WorldMat, &a.getJointsB()[i].mMatrix, sizeof(matrix44)), 0);
    EXPECT_EQ(fig.unit->mJoint[3].WorldMat.m[0][1], 7.0f);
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
    const KxPropertyNode* n = list.findByName("Chain(basic)");
    ASSERT_NE(n, nullptr);
    for (const Want& w : wants) {
        ASSERT_NE(n, nullptr) << w.name;
        EXPECT_EQ(std::string(n->mName), w.name);
        if (w.type != PT_CUSTOM) EXPECT_EQ(n->mType, w.type) << w.name;
        else EXPECT_GE(n->mType, PT_CUSTOM) << w.name;
        EXPECT_EQ(n->mFlags & 0xFF, w.flags) << w.name;
        n = n->mpNewer;
    }
    EXPECT_EQ(n, nullptr);
    // The collider switch goes through its setter.
    list.findByName("mColliderCollision")->setU8(1);
    EXPECT_NE(u.mpColliderNode, nullptr);
    list.findByName("mColliderCollision")->setU8(0);
    EXPECT_EQ(u.mpColliderNode, nullptr);
}
