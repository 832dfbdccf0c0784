// One motion layer of an animated model unit (uModel::Motion): which
// motion plays, its clock, the cross-fade from the pose held when it was
// changed, the sequence bits and key-frame values game code reads, and the
// per-joint key cursors. Sampling and blending live in uModelPose.cpp.
#pragma once
#include "engine/core/KxDTI.h"
#include "engine/core/KxMath.h"

#include <cstdint>

class KxPropertyList;

#include "engine/model/motion/MotionTrack.h"
// The cursor of a layer on one track.
using MotionKeyCursor = KeyCursor;

// Per joint and layer: the three cursors and the cross-fade snapshot.
struct alignas(16) MotionJointWork {
    MotionKeyCursor mRotCursor;
    MotionKeyCursor mTransCursor;
    MotionKeyCursor mScaleCursor;
    quaternion mQuat;
    vector3 mTrans;
    vector3 mScale;
};

// One key-frame value slot of one layer.
struct MotionKeyFrameState {
    uint32_t mCursor = 0;
    uint32_t mValue = 0;   // i32 or f32 bits, as the track says
    uint32_t mPrevValue = 0;
};

// A key-frame value track as the layer reads it; keys are 16 file bytes each.
struct MotionKeyFrameTrackView {
    uint8_t mType = 0;        // 0 i32, 1 f32
    uint32_t mWork = 0;       // "KeyFrameWork"
    uint32_t mKeyNum = 0;
    const uint8_t* mpKeys = nullptr;
};

// A sequence channel: entries of {event bits, length in frames}, 8 file
// bytes each, covering the motion from frame 0; mpRecord is the channel's
// record for its users (the target table).
struct MotionSequenceView {
    const uint8_t* mpEntries = nullptr;
    int32_t mEntryNum = 0;
    const void* mpRecord = nullptr;
};

class uModelMotion : public KxObject {
    KX_DECLARE_CLASS(uModelMotion, KxObject)
public:
    static constexpr uint32_t kMaxKeyFrame = 4;

    enum : uint16_t { STATE_NEAR_END = 0x1, STATE_RELOAD = 0x2, STATE_END = 0x4 };
    enum : uint32_t {
        ATTR_NO_ROOT = 0x1,
        ATTR_RESET_PREV_ROOT = 0x2,
        ATTR_NO_LOOP = 0x4,
        ATTR_ZERO_LOOP_TRANS = 0x8,
        ATTR_PAUSE = 0x10,
        ATTR_ABS_TRANS = 0x20,
        ATTR_HAS_SCALE = 0x40,
        ATTR_ABS_ROT = 0x80,
        ATTR_MIRROR = 0x100,
        ATTR_NO_SAMPLE = 0x200,
        ATTR_PREV_ONE_STEP = 0x400,
        ATTR_WHOLE_FRAMES = 0x800,
        ATTR_IDENTITY_LOOP_ROT = 0x1000,
        ATTR_ABS_TRANS_SCALED = 0x2000,
        ATTR_MIRROR_ROOT = 0x8000,
        ATTR_CONTINUE_ROOT = 0x10000,
        ATTR_RELATIVE_START = 0x20000,
        ATTR_ADDITIVE = 0x40000,
    };

    uModelMotion() = default;
    ~uModelMotion() override;
    uModelMotion(const uModelMotion&) = delete;
    uModelMotion& operator=(const uModelMotion&) = delete;

    void createPropertyList(KxPropertyList* list) override;

    bool isEnd() const { return (mState & STATE_END) != 0; }

    // The "mMotionNo" setter: a reload with a fresh cross-fade count.
    void setMotionNo(uint32_t no);
    // The reflected clock fields; non-finite values are refused.
    void setFrame(float frame);
    void setFloatField(float* field, float value);

    uint32_t getKeyFrameNum() const { return KeyFrameNum; }
    uint32_t getKeyFrame(uint32_t i) const;
    uint32_t getPrevKeyFrame(uint32_t i) const;
    uint32_t getKeyFrameWork(uint32_t i) const;

    // Bits of channel c over the frames [lo, hi].
    uint32_t sequenceBits(uint32_t channel, int64_t lo, int64_t hi) const;
    // Key-frame values at frame x, for the modelSlots states of this layer.
    void evaluateKeyFrames(float x);
    // Cross-fade, clock, end bits, sequence bits and key-frame values for dt.
    void advance(float dt, uint32_t modelKeyFrameNum);
    // Root bookkeeping when the clock wraps.
    void rebaseRoot(bool forward);

    // Frees the joint work array (through this type's allocator).
    void freeJointWork();

    uint16_t mMotionNo = 0xFFFF;
    uint16_t mState = 0;
    uint16_t mPrevState = 0;
    uint32_t mAttr = 0;
    float mStartFrame = 0.0f;
    float mOverFrame = 0.0f;
    float mLastStep = 1.0f;
    quaternion mStepQuat = {0.0f, 0.0f, 0.0f, 1.0f};
    vector3 mStepTrans = {0.0f, 0.0f, 0.0f, 0.0f};
    float mInterFrame = 0.0f;
    float mInterCount = 0.0f;
    float mBlend = 1.0f;
    float mNextFrame = 0.0f;
    float mFrame = 0.0f;
    float mFrameMax = 0.0f;
    float mLoopFrame = 0.0f;
    float mSpeed = 1.0f;
    float mInterRate = 0.0f;
    easecurve mInterCurve = {0.0f, 0.0f};
    quaternion mPrevQuat = {0.0f, 0.0f, 0.0f, 1.0f};
    quaternion mBaseQuat = {0.0f, 0.0f, 0.0f, 1.0f};
    quaternion mRootQuat = {0.0f, 0.0f, 0.0f, 1.0f};
    vector3 mPrevTrans = {0.0f, 0.0f, 0.0f, 0.0f};
    vector3 mBaseTrans = {0.0f, 0.0f, 0.0f, 0.0f};
    vector3 mRootTrans = {0.0f, 0.0f, 0.0f, 0.0f};
    MotionKeyCursor mRootTransCursor;
    MotionKeyCursor mRootQuatCursor;
    MotionSequenceView mpSequence[4];
    uint32_t mSequence[4] = {0, 0, 0, 0};
    uint32_t mPrevSequence[4] = {0, 0, 0, 0};
    MotionJointWork* mpJointWork = nullptr;
    uint32_t KeyFrameNum = 0;
    MotionKeyFrameTrackView mpKeyFrameTrack[kMaxKeyFrame];
    MotionKeyFrameState* mpKeyFrameState = nullptr;
};

// Saturating float to int conversion (NaN gives 0): reflected values
// from scene files must not overflow the clock arithmetic.
int32_t motionFrameToInt(float f);
