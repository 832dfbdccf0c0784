// The motion list resource ("lmt"): the motions one model plays, by index.
// The file stays one block of its own bytes; the loader checks every offset
// once and the accessors below turn offsets into addresses inside it.
#pragma once
#include "engine/app/cResource.h"
#include "engine/model/motion/MotionTrack.h"

#include <cstdint>

// 8 bytes: event bits, then frames the entry lasts; entries follow each
// other from frame 0.
struct MotionSequenceEntry {
    uint32_t mBits;
    uint32_t mLength;
};

struct MotionSequenceChannel {
    int16_t mTarget[32];   // per bit; negative or 128 and above = no target
    int32_t mEntryNum;
    uint32_t mEntryOffset;
};
static_assert(sizeof(MotionSequenceChannel) == 72);

// A scalar value track game code reads ("KeyFrame").
struct MotionKeyFrameTrack {
    uint32_t mHead;   // byte 0 the value type (0 i32, 1 f32), bits 8-31 the work number
    uint32_t mKeyNum;
    uint32_t mKeyOffset;

    uint32_t getType() const { return mHead & 0xFF; }
    uint32_t getWork() const { return mHead >> 8; }
};
static_assert(sizeof(MotionKeyFrameTrack) == 12);

struct MotionKeyFrameKey {
    enum : uint32_t { INTERP_STEP = 0, INTERP_LINEAR = 1, INTERP_HERMITE = 2 };
    uint32_t mHead;   // bits 0-7 interpolation, bits 8-23 frame
    uint32_t mValue;  // i32 or f32 bits, as the track says
    float mOutTangent;
    float mInTangent;  // into the next key

    uint32_t getInterp() const { return mHead & 0xFF; }
    uint32_t getFrame() const { return (mHead >> 8) & 0xFFFF; }
};
static_assert(sizeof(MotionKeyFrameKey) == 16);

struct MotionRecord {
    uint32_t mTrackOffset;
    uint32_t mTrackNum;
    uint32_t mFrameNum;   // the last frame is mFrameNum - 1
    int32_t mLoopFrame;   // negative: plays once
    uint8_t mPlayer[32];
    MotionSequenceChannel mChannel[4];
    uint32_t mKeyFrameTrackNum;
    uint32_t mKeyFrameTrackOffset;
};
static_assert(sizeof(MotionRecord) == 344);

class rMotionList : public cResource {
    KX_DECLARE_CLASS(rMotionList, cResource)
public:
    static constexpr uint32_t kMagic = 0x00544D4C;   // "LMT\0"
    static constexpr uint16_t kVersion = 65;
    static constexpr uint32_t kHeaderSize = 8;

    rMotionList();
    ~rMotionList() override;

    const char* getExtension() override;
    bool load(KxStream* stream) override;
    // Lists are never written back: nothing is written, false.
    bool save(KxStream* stream) override;
    void unload() override;

    bool isReady() const { return mpData != nullptr; }
    const uint8_t* getData() const { return mpData; }
    uint32_t getDataSize() const { return mDataSize; }

    uint32_t getMotionNum() const;
    // Null for an index without a motion (past the count or offset 0).
    const MotionRecord* getMotion(uint32_t index) const;
    // Motion index bits 0-7 of a motion number; null for 0xFFFF.
    const MotionRecord* getMotionByNo(uint32_t motionNo) const;

    const MotionTrack* getTracks(const MotionRecord& motion) const { return at<MotionTrack>(motion.mTrackOffset); }
    const MotionTrack* getTrack(const MotionRecord& motion, uint32_t i) const {
        return i < motion.mTrackNum ? getTracks(motion) + i : nullptr;
    }
    // The channel's entries, or null when it has none.
    const MotionSequenceEntry* getSequenceEntries(const MotionSequenceChannel& channel) const {
        return channel.mEntryNum > 0 ? at<MotionSequenceEntry>(channel.mEntryOffset) : nullptr;
    }
    const MotionKeyFrameTrack* getKeyFrameTracks(const MotionRecord& motion) const {
        return motion.mKeyFrameTrackNum ? at<MotionKeyFrameTrack>(motion.mKeyFrameTrackOffset) : nullptr;
    }
    const MotionKeyFrameKey* getKeyFrameKeys(const MotionKeyFrameTrack& track) const {
        return track.mKeyNum ? at<MotionKeyFrameKey>(track.mKeyOffset) : nullptr;
    }
    // Binds a cursor to track i of the motion (an empty cursor past the count).
    void bindCursor(KeyCursor& cursor, const MotionRecord& motion, uint32_t i) const;

private:
    template <class T> const T* at(uint32_t offset) const {
        return reinterpret_cast<const T*>(mpData + offset);
    }
    bool validate() const;
    bool validateMotion(uint32_t offset) const;

    uint8_t* mpData = nullptr;
    uint32_t mDataSize = 0;
};
