// The joint record of an effect (uEffect::cJoint): the frame a list
// entry's generators emit from. The effect keeps one per joint number in
// use and updates it each step; this record reads its joint block (a
// bounded copy, so a short or missing block reads as zeros), runs its own
// motion and start wait and gives the local transform the update combines
// with the parent.
#pragma once
#include "engine/core/KxMath.h"

#include <cstdint>

class uEffect;

class uEffectJoint {
public:
    enum : uint32_t {
        FLAG_ACTIVE = 0x1,
        FLAG_ANIMATED = 0x2,
        FLAG_SCALE_CURVE = 0x10,
        FLAG_POS_CURVE = 0x20,
        FLAG_ROT_CURVE = 0x40,
        FLAG_COPY_A = 0x100,
        FLAG_COPY_B = 0x200,
        FLAG_SECOND = 0x400,
        FLAG_EVERY_STEP = 0x800,
        FLAG_SYMMETRIC = 0x1000,
        FLAG_BIT13 = 0x2000,
        FLAG_MIRRORED = 0x4000,
        FLAG_CAMERA = 0x8000,
    };
    // Joint block fields.
    enum : uint32_t {
        JB_WORD0 = 0x00, JB_FLAGS = 0x04, JB_WORD6 = 0x06, JB_SCALE = 0x08, JB_POS = 0x20, JB_JOINT = 0x2C,
        JB_ROT = 0x30, JB_POS2 = 0x40, JB_WORD2 = 0x4C, JB_ROT2 = 0x50, JB_SEED = 0x60, JB_WAIT = 0x64,
        JB_WAIT_RANGE = 0x66, JB_SCALE_CURVE = 0x68, JB_POS_CURVE = 0x6A, JB_ROT_CURVE = 0x6C, JB_MOTION = 0x6E,
        JB_SIZE = 0x70,
    };
    // Motion sub-block fields.
    enum : uint32_t { MB_ANGLES = 0x00, MB_VELOCITY = 0x18, MB_DAMPING = 0x30, MB_SEED = 0x34, MB_SIZE = 0x38 };
    static constexpr uint32_t kSeedsSize = 32, kMotionSize = 48;

    struct Motion {
        vector4 mAngles[2];
        vector4 mVelocity;
    };

    // j: the list joint number; the block comes from the list's joint table.
    void init(uEffect* owner, uint32_t j, uint32_t slot);
    void initForUnit(uEffect* owner);
    bool allocateExtras();
    void releaseExtras();
    void moveMotion();
    void updateWait();
    void pickSeed();
    void setupFromBlock();
    void getLocalTransform(matrix44& rot, vector3& pos);
    void getAnimatedLocalTransform(matrix44& rot, vector3& pos, float fraction);
    void getSecondLocalTransform(matrix44& rot, vector3& pos);
    bool isAnimated() const { return mpSeeds || mpMotion || (mFlags & 0xF0); }
    // Restart: wait state cleared, active, counter back to the seed.
    void rearm();

    uint32_t getParentMode() const { return (mFlags >> 24) & 0xF; }
    uint32_t getScaleMode() const { return (mFlags >> 28) & 0xF; }
    uint32_t getSeed() const { return mState >> 16; }
    uint32_t getWaitState() const { return (mState >> 8) & 0xF; }
    const vector3 position() const { return {mMatrix.m[3][0], mMatrix.m[3][1], mMatrix.m[3][2], 0.0f}; }
    // A field of the joint block copy (zero past its end).
    template <class T>
    T blockValue(uint32_t at) const;
    const uint8_t* blockCurve(uint32_t field, uint32_t keySize) const;

    matrix44 mMatrix;
    matrix44 mMatrix2;
    vector3 mLocalPos;
    int32_t mJointNo;
    quaternion mRot;
    vector3 mPos2;
    uint32_t mWord2;
    quaternion mRot2;
    vector4 mPrevPos;
    vector4 mDelta;
    vector3 mWorldScale;
    vector3 mDrawnScale;
    uEffect* mpOwner;
    const uint8_t* mpBlock;   // in place in the list's data block, or null
    uint16_t mListJointNo;
    uint16_t mSlot;
    uint32_t mFlags;
    uint32_t mState;
    uint32_t mRandom;
    uint32_t mFramesRunning;
    uint16_t mStartWait;
    uint16_t mWaitCounter;
    uint32_t mExtraSize;
    void* mpExtra;
    float* mpSeeds;
    Motion* mpMotion;
    // Bounded copies of the joint block and its motion sub-block.
    uint8_t mBlock[JB_SIZE];
    uint8_t mMotionBlock[MB_SIZE];
    uint32_t mBlockBytes;   // bytes of the data block from the joint block on

private:
    void bindBlock(const uint8_t* block);
    float drawFloat(float base, float range);
};
