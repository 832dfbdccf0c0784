// Motion tracks as the motion files store them, their ten key codecs, the
// cursor that walks a track's keys frame by frame and the two samplers
// every motion layer calls per joint channel.
//
// Track records stay the file's bytes: the key-data and bounds fields keep
// their file offsets, and a cursor bound to a track turns them into
// addresses inside the block the loader validated.
#pragma once
#include "engine/core/KxMath.h"

#include <cstdint>

struct MotionTrack {
    enum Codec : uint8_t {
        CODEC_CONST_VECTOR = 1,
        CODEC_CONST_QUAT = 2,
        CODEC_VECTOR_F32 = 3,
        CODEC_VECTOR_U16 = 4,
        CODEC_VECTOR_U8 = 5,
        CODEC_QUAT_S14 = 6,
        CODEC_QUAT_U7 = 7,
        CODEC_FRAME_VECTOR = 8,
        CODEC_FRAME_QUAT3 = 9,
        CODEC_FRAME_QUAT_POLAR = 10,
    };
    enum Kind : uint8_t { KIND_ROT = 0, KIND_TRANS = 1, KIND_SCALE = 2, KIND_ROOT_ROT = 3, KIND_ROOT_TRANS = 4 };

    uint8_t mCodec;
    uint8_t mKind;
    uint8_t mJointType;   // 2 leaves the joint's type as it is
    uint8_t mJointNo;
    float mWeight;
    uint32_t mReserved;
    uint32_t mKeyOffset;     // from the start of the file; 0 for codecs 1 and 2
    float mReference[4];     // the constant of codecs 1 and 2; what follows the last key
    uint32_t mBoundsOffset;  // 8 f32: scale[4], base[4]; 0 = none

    bool hasKeyData() const { return mCodec >= CODEC_VECTOR_F32 && mCodec <= CODEC_FRAME_QUAT_POLAR; }
    bool isKeyed() const { return mCodec >= CODEC_VECTOR_F32 && mCodec <= CODEC_QUAT_U7; }
    bool isPerFrame() const { return mCodec >= CODEC_FRAME_VECTOR && mCodec <= CODEC_FRAME_QUAT_POLAR; }
    bool usesBounds() const {
        return mCodec == CODEC_VECTOR_U16 || mCodec == CODEC_VECTOR_U8 || mCodec == CODEC_QUAT_U7;
    }
};
static_assert(sizeof(MotionTrack) == 36);

constexpr uint32_t kMotionTrackSize = 36;
constexpr uint32_t kMotionBoundsSize = 32;

// Bytes of one key (keyed codecs) or one frame entry (per-frame codecs); 0
// for codecs without key data.
uint32_t motionKeySize(uint8_t codec);
// Frames to the next key of a keyed codec's key; 0 marks the last key.
uint32_t motionKeyLength(uint8_t codec, const uint8_t* key);
// A key or frame entry decoded; bounds (8 floats) or null for none. Codecs
// of the other channel, or outside 1-10, decode to zero.
vector3 decodeVectorKey(uint8_t codec, const uint8_t* key, const float* bounds);
quaternion decodeQuatKey(uint8_t codec, const uint8_t* key, const float* bounds);

// Checks a track's key data against a block of blockSize bytes: keyed
// codecs walk to the zero-length key inside the block, per-frame codecs need
// frameNum entries, used bounds 32 bytes. Tracks without key data pass.
bool validateMotionTrack(const MotionTrack& track, const void* block, uint32_t blockSize, uint32_t frameNum);

// The cursor of one layer on one track.
struct KeyCursor {
    const MotionTrack* mpTrack = nullptr;
    float mPos = 0.0f;                // start frame of the current key
    const uint8_t* mpKey = nullptr;   // current key (keyed codecs)
    float mWeight = 0.0f;
    const uint8_t* mpKeys = nullptr;  // first key or frame entry
    const float* mpBounds = nullptr;
    uint32_t mEntryNum = 0;           // frame entries the per-frame codecs may read

    // block is the validated file block the track lies in; entryNum the
    // frame entries a per-frame track holds (the motion's frame count).
    void bind(const MotionTrack* track, const void* block, uint32_t entryNum);
    void clear() { *this = KeyCursor{}; }
};

// The track's value at frame (never negative from callers); lastFrame only
// matters to the per-frame codecs. Without a track the default comes back.
vector3 sampleVectorTrack(KeyCursor& cursor, float frame, float lastFrame, const vector3& def);
quaternion sampleQuatTrack(KeyCursor& cursor, float frame, float lastFrame, const quaternion& def);
