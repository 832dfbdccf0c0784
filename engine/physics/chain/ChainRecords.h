// The chain records: parameters, chain and node descriptions (as the chain
// resource holds them), node states, collision shape descriptions and
// states, and the joint records of the joint animator. The chain unit, its
// kernels and the chain job share them byte for byte, so every offset is
// fixed here.
#pragma once
#include "engine/core/KxMath.h"

#include <cstddef>
#include <cstdint>

class KxGeometry;

namespace nChain {
constexpr float kEpsilon = 1.1920929e-7f;   // 2^-23: the degenerate-direction test
// Sizes the link arrays of ChainNode and matches mLinkJointNo in ChainNodeInfo; raising it would
// mean new layouts for both records.
constexpr uint32_t kMaxLinks = 4;
constexpr uint32_t kMaxSolve = 32;
// Link kinds of ChainNode::mLinkKind; 0 is a link without a node.
enum LinkKind : int32_t { LINK_NONE = 0, LINK_PARENT = 4, LINK_SIDE = 8, LINK_CHILD = 16 };
// Set by setupChainNodes from the sorted link depths. A node at depth 3 linked to depths 2 and 4
// is a middle; with no link deeper than itself it is a tip, with only deeper links or none at all
// a root. The tip test comes first, so a node with only equal-depth links is a tip.
enum EndType : int32_t { END_MIDDLE = 0, END_ROOT = 1, END_TIP = 2 };
enum ChainKind : uint8_t { KIND_LINKED = 1, KIND_SHAPE_KEEP = 2 };
enum NodeFlag : uint8_t { NODE_FIXED = 0x1, NODE_KEEP_MOTION = 0x4 };
} // namespace nChain

struct alignas(16) ChainParam {
    uint32_t mChainInfoNum = 0;
    uint32_t mColInfoNum = 0;
    float mFrameStep = 1.0f;
    uint32_t mReserved0C = 0;
    float mGravity = 0.98f;
    float mSpeedDump = 0.0f;
    uint32_t mSolve = 2;
    // Four one-byte flags fill 0x1C to 0x1F exactly; a fifth would push mMotionBlendRatio off
    // 0x20.
    bool mTransApplyWorld = true;
    bool mExforceFlag = false;
    bool mExforceApplyWorld = false;
    bool mRandomDumpingFlag = true;
    float mMotionBlendRatio = 0.0f;
    // Fills 0x24 to 0x2F so that the vectors after it start on a 16-byte boundary.
    uint32_t mReserved24[3] = {};
    vector3 mRandomExforce = {0.0f, 0.0f, 0.0f, 0.0f};
    vector3 mConstantExforce = {0.0f, 0.0f, 0.0f, 0.0f};
    float mRandomForceStep = 10.0f;
    float mRandomPhase = 0.0f;
    float mRandomTimer = 0.0f;
    float mTimeScale = 1.0f;
    float mLooseRange = 0.2f;
    float mBendRegistRatio = 0.0f;
    uint32_t mStabilizeCount = 0;
    uint32_t mReserved6C = 0;
    vector3 mPrevTargetPos = {0.0f, 0.0f, 0.0f, 0.0f};
    vector3 mTargetMove = {0.0f, 0.0f, 0.0f, 0.0f};
    matrix44 mTargetRot = {{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
};

// One chain of the chain resource ("chn" group entry).
struct ChainInfo {
    uint8_t mNodeNum;
    uint8_t mKind;
    uint8_t mReserved02[2];
    // An offset rather than a pointer keeps the record at 32 bytes whatever the pointer width.
    int32_t mNodeInfoOffset;   // from the start of this record
    uint8_t mReserved08[8];
    float mGravityScale;
    float mTimeScale;
    float mSpeedDumpScale;
    uint8_t mReserved1C[4];
};

// Records follow each other every 92 bytes. The angle limits are plain float triples: a member
// aligned to 16 would round the size up to 96 and misplace every record after the first.
struct ChainNodeInfo {
    uint8_t mFlags;   // the file's word is u32; only the low byte is read
    uint8_t mReserved01[3];
    // The joint tables have 256 entries, so setupChainNodes looks this up by its low byte.
    uint16_t mJointNo;
    // May exceed the four slots of mLinkJointNo; readers clamp it to kMaxLinks first, as
    // ChainContext::linkNum does.
    uint8_t mLinkNum;
    uint8_t mReserved07[9];
    float mAngleMin[3];
    float mStiffness;
    float mAngleMax[3];
    float mLinkDamping;
    float mMass;
    uint8_t mAngleLimit;
    // In collideShapes 2 makes the node a capsule along each usable link; any other value makes it
    // one sphere.
    uint8_t mColShape;
    uint8_t mReserved36[2];
    float mColRadius;
    float mDamping;
    // Joint numbers, not node indices. setupChainNodes sorts a copy by joint depth, so slot k here
    // need not be slot k of ChainNode's link arrays.
    uint8_t mLinkJointNo[4];
    float mFriction;
    float mFollowRatio;
    float mBendStiffness;
    uint8_t mReserved50[12];
};

struct alignas(16) ChainNode {
    matrix44 mMatrix;
    quaternion mAimQuat;
    vector3 mVelocity;
    vector3 mPos;
    vector3 mPrevPos;
    vector3 mForce;
    vector3 mExforce;
    vector3 mRandomForce;
    // Unit direction to the linked node, measured along the rows of this node's joint matrix at
    // set-up; (0, -1, 0) when the link has no length.
    vector3 mLinkDir[4];
    float mLinkLength[4];
    // The rest offset measured after dividing its components by the linked joint's row lengths: an
    // offset of (0, -4, 0) under lengths of 2 has link length 4 and bend length 2.
    float mLinkBendLength[4];
    // A slot whose joint was not found holds the node's own index, so it still indexes the array;
    // mLinkKind must be tested to tell it from a real link.
    int32_t mLinkNode[4];
    int32_t mLinkKind[4];
    int32_t mEndType;
    int32_t mJointNo;
    uint8_t mReserved138[8];
};

// One shape of the chain collision resource, in the unit's layout (the
// "ccl" file puts the first point 4 bytes later; the loader converts).
struct ColShapeInfo {
    uint32_t mFlags;
    uint16_t mJointNo;
    uint16_t mJointNo2;
    // 0 is a sphere, 1 a capsule, 2 a box on the world axes, 3 a box turned with its joint.
    uint8_t mShapeKind;
    uint8_t mReserved09[7];
    float mPosA[3];
    uint32_t mId;
    float mPosB[3];
    float mRadius;
    // Radians; updateShapeTarget applies them to kind 3 alone.
    float mAngle[3];
    uint8_t mReserved3C[4];
};

// One shape's motion over a frame: updateShapeTarget sets the target and the steps,
// beginShapeSweep rewinds to the start, stepShapes advances and snapShapes lands on the target.
// Copying is deleted because a copy would make a second owner of mpGeometry.
struct alignas(16) ColInfo {
    ColInfo();
    ~ColInfo();
    ColInfo(const ColInfo&) = delete;
    ColInfo& operator=(const ColInfo&) = delete;

    // Bit 0 set means the shape rides on a joint and takes part in the sweep.
    uint8_t mFlags = 0;
    uint8_t mReserved01[3] = {};
    uint32_t mShapeKind = 0;
    uint8_t mReserved08[8] = {};
    vector3 mScale;
    matrix44 mMatrix;
    matrix44 mTargetMatrix;
    quaternion mTargetQuat;
    quaternion mStartQuat;
    // The rotation the last snap ended on, from which the next sweep starts.
    quaternion mEndQuat;
    vector3 mTargetPos;
    vector3 mPos;
    vector3 mStartPos;
    // Fraction of the sweep done, from 0 towards 1 in steps of mSweepStep.
    float mSweep = 0.0f;
    float mSweepStep = 1.0f;
    uint8_t mReserved108[8] = {};
    vector3 mPosStep;
    KxGeometry* mpGeometry = nullptr;   // owned; a 16-byte slot whatever the pointer width
    // Pads the pointer to 16 bytes: 8 more for a 64-bit pointer, 12 for a 32-bit one, so the size
    // stays 304 on both.
    uint8_t mPointerSlot[16 - sizeof(KxGeometry*)] = {};
};

// One joint of the joint animator's buffers: its world matrix, the axis
// scales, its joint data (the local rotation) and its translation (w 0).
struct alignas(16) JointRecord {
    matrix44 mMatrix;
    vector3 mScale;
    quaternion mData;
    vector3 mTrans;
};

// A field that moves stops the build with its record and name in the message. The size checks
// after each group also catch a change in the tail, which no offset would show.
#define CHAIN_OFFSET(T, f, at) static_assert(offsetof(T, f) == (at), #T "::" #f)
CHAIN_OFFSET(ChainParam, mColInfoNum, 0x04);
CHAIN_OFFSET(ChainParam, mFrameStep, 0x08);
CHAIN_OFFSET(ChainParam, mGravity, 0x10);
CHAIN_OFFSET(ChainParam, mSpeedDump, 0x14);
CHAIN_OFFSET(ChainParam, mSolve, 0x18);
CHAIN_OFFSET(ChainParam, mTransApplyWorld, 0x1C);
CHAIN_OFFSET(ChainParam, mExforceFlag, 0x1D);
CHAIN_OFFSET(ChainParam, mExforceApplyWorld, 0x1E);
CHAIN_OFFSET(ChainParam, mRandomDumpingFlag, 0x1F);
CHAIN_OFFSET(ChainParam, mMotionBlendRatio, 0x20);
CHAIN_OFFSET(ChainParam, mRandomExforce, 0x30);
CHAIN_OFFSET(ChainParam, mConstantExforce, 0x40);
CHAIN_OFFSET(ChainParam, mRandomForceStep, 0x50);
CHAIN_OFFSET(ChainParam, mRandomPhase, 0x54);
CHAIN_OFFSET(ChainParam, mRandomTimer, 0x58);
CHAIN_OFFSET(ChainParam, mTimeScale, 0x5C);
CHAIN_OFFSET(ChainParam, mLooseRange, 0x60);
CHAIN_OFFSET(ChainParam, mBendRegistRatio, 0x64);
CHAIN_OFFSET(ChainParam, mStabilizeCount, 0x68);
CHAIN_OFFSET(ChainParam, mPrevTargetPos, 0x70);
CHAIN_OFFSET(ChainParam, mTargetMove, 0x80);
CHAIN_OFFSET(ChainParam, mTargetRot, 0x90);
static_assert(sizeof(ChainParam) == 0xD0);

CHAIN_OFFSET(ChainInfo, mKind, 0x01);
CHAIN_OFFSET(ChainInfo, mNodeInfoOffset, 0x04);
CHAIN_OFFSET(ChainInfo, mGravityScale, 0x10);
CHAIN_OFFSET(ChainInfo, mTimeScale, 0x14);
CHAIN_OFFSET(ChainInfo, mSpeedDumpScale, 0x18);
static_assert(sizeof(ChainInfo) == 32);

CHAIN_OFFSET(ChainNodeInfo, mJointNo, 0x04);
CHAIN_OFFSET(ChainNodeInfo, mLinkNum, 0x06);
CHAIN_OFFSET(ChainNodeInfo, mAngleMin, 0x10);
CHAIN_OFFSET(ChainNodeInfo, mStiffness, 0x1C);
CHAIN_OFFSET(ChainNodeInfo, mAngleMax, 0x20);
CHAIN_OFFSET(ChainNodeInfo, mLinkDamping, 0x2C);
CHAIN_OFFSET(ChainNodeInfo, mMass, 0x30);
CHAIN_OFFSET(ChainNodeInfo, mAngleLimit, 0x34);
CHAIN_OFFSET(ChainNodeInfo, mColShape, 0x35);
CHAIN_OFFSET(ChainNodeInfo, mColRadius, 0x38);
CHAIN_OFFSET(ChainNodeInfo, mDamping, 0x3C);
CHAIN_OFFSET(ChainNodeInfo, mLinkJointNo, 0x40);
CHAIN_OFFSET(ChainNodeInfo, mFriction, 0x44);
CHAIN_OFFSET(ChainNodeInfo, mFollowRatio, 0x48);
CHAIN_OFFSET(ChainNodeInfo, mBendStiffness, 0x4C);
static_assert(sizeof(ChainNodeInfo) == 92 && alignof(ChainNodeInfo) == 4);

CHAIN_OFFSET(ChainNode, mAimQuat, 0x40);
CHAIN_OFFSET(ChainNode, mVelocity, 0x50);
CHAIN_OFFSET(ChainNode, mPos, 0x60);
CHAIN_OFFSET(ChainNode, mPrevPos, 0x70);
CHAIN_OFFSET(ChainNode, mForce, 0x80);
CHAIN_OFFSET(ChainNode, mExforce, 0x90);
CHAIN_OFFSET(ChainNode, mRandomForce, 0xA0);
CHAIN_OFFSET(ChainNode, mLinkDir, 0xB0);
CHAIN_OFFSET(ChainNode, mLinkLength, 0xF0);
CHAIN_OFFSET(ChainNode, mLinkBendLength, 0x100);
CHAIN_OFFSET(ChainNode, mLinkNode, 0x110);
CHAIN_OFFSET(ChainNode, mLinkKind, 0x120);
CHAIN_OFFSET(ChainNode, mEndType, 0x130);
CHAIN_OFFSET(ChainNode, mJointNo, 0x134);
static_assert(sizeof(ChainNode) == 320);

CHAIN_OFFSET(ColShapeInfo, mJointNo, 0x04);
CHAIN_OFFSET(ColShapeInfo, mJointNo2, 0x06);
CHAIN_OFFSET(ColShapeInfo, mShapeKind, 0x08);
CHAIN_OFFSET(ColShapeInfo, mPosA, 0x10);
CHAIN_OFFSET(ColShapeInfo, mId, 0x1C);
CHAIN_OFFSET(ColShapeInfo, mPosB, 0x20);
CHAIN_OFFSET(ColShapeInfo, mRadius, 0x2C);
CHAIN_OFFSET(ColShapeInfo, mAngle, 0x30);
static_assert(sizeof(ColShapeInfo) == 64);

CHAIN_OFFSET(ColInfo, mShapeKind, 0x04);
CHAIN_OFFSET(ColInfo, mScale, 0x10);
CHAIN_OFFSET(ColInfo, mMatrix, 0x20);
CHAIN_OFFSET(ColInfo, mTargetMatrix, 0x60);
CHAIN_OFFSET(ColInfo, mTargetQuat, 0xA0);
CHAIN_OFFSET(ColInfo, mStartQuat, 0xB0);
CHAIN_OFFSET(ColInfo, mEndQuat, 0xC0);
CHAIN_OFFSET(ColInfo, mTargetPos, 0xD0);
CHAIN_OFFSET(ColInfo, mPos, 0xE0);
CHAIN_OFFSET(ColInfo, mStartPos, 0xF0);
CHAIN_OFFSET(ColInfo, mSweep, 0x100);
CHAIN_OFFSET(ColInfo, mSweepStep, 0x104);
CHAIN_OFFSET(ColInfo, mPosStep, 0x110);
CHAIN_OFFSET(ColInfo, mpGeometry, 0x120);
static_assert(sizeof(ColInfo) == 304);

CHAIN_OFFSET(JointRecord, mScale, 0x40);
CHAIN_OFFSET(JointRecord, mData, 0x50);
CHAIN_OFFSET(JointRecord, mTrans, 0x60);
static_assert(sizeof(JointRecord) == 112);
#undef CHAIN_OFFSET
