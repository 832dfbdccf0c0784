// Facial curves ("fca"): scalar tracks of keyed curves over a frame range
// and the joint numbers of the two eyes, played by the facial unit (tracks
// 0-1 the right eye's two angles, 2-3 the left eye's).
//
// File: a 60-byte header ("FCA" and a zero byte, u32 version 0x77CEF6CC,
// u32 track count, u32 frame count, i32 right and left eye joints, u8 eye
// flag, 35 bytes not read), then per track u32 key count, f32 default and
// the 36-byte keys.
#pragma once
#include "engine/app/cResource.h"

#include <cstdint>

class rFacialAnimation : public cResource {
    KX_DECLARE_CLASS(rFacialAnimation, cResource)
public:
    static constexpr uint32_t kMagic = 0x00414346u;   // 'F', 'C', 'A', 0
    static constexpr uint32_t kVersion = 0x77CEF6CCu;
    static constexpr uint32_t kHeaderSize = 60;
    static constexpr uint32_t kKeySize = 36;
    static constexpr uint32_t kMaxFile = 64u << 20;
    // Interpolation toward the next key.
    enum : uint32_t { KIND_DEFAULT = 0, KIND_STEP = 1, KIND_LINEAR = 2, KIND_BEZIER = 3, KIND_HERMITE = 4 };

    struct Key {
        int32_t mFrame;
        uint32_t mKind;
        float mValue;
        float mOutSlope;      // Bezier: out handle's value offset; Hermite: out tangent a frame
        float mInSlope;       // Bezier: in handle's value offset; Hermite: in tangent a frame
        float mLeaveValue;    // Hermite
        float mArriveValue;   // Hermite
        float mOutFrame;      // Bezier: out handle's frame offset
        float mInFrame;       // Bezier: in handle's frame offset
    };
    static_assert(sizeof(Key) == kKeySize);
    struct Track {
        uint32_t mKeyNum;
        float mDefault;
        Key* mpKeys;
    };
    struct Header {
        uint32_t mMagic;
        uint32_t mVersion;
        uint32_t mTrackNum;
        uint32_t mFrameNum;
        int32_t mEyeJoint[2];   // right, left
        uint8_t mEyeOff;        // not 0: the eye joints are left alone
        uint8_t mReserved[35];
    };
    static_assert(sizeof(Header) == kHeaderSize);

    rFacialAnimation();
    ~rFacialAnimation() override;
    void createPropertyList(KxPropertyList* list) override;
    const char* getExtension() override { return "fca"; }
    // False, with the header zero and no tracks, on a wrong magic or
    // version, or counts and keys the stream does not hold.
    bool load(KxStream* stream) override;
    bool save(KxStream* stream) override;
    bool loadImage(const uint8_t* bytes, uint32_t size);

    // From hint on, the index before the first key above frame (never below
    // 0); the last key's when none is (0 for an empty track).
    uint32_t findKey(uint32_t track, float frame, uint32_t hint) const;
    const Key* getKey(uint32_t track, uint32_t index) const;
    // The value at frame between keys index and index + 1; past the last key
    // its value; an empty track (or none) its default (0).
    float evaluateAt(uint32_t track, float frame, uint32_t index) const;
    float evaluate(uint32_t track, float frame, const Key& key, const Key& next) const;

    uint32_t getTrackNum() const { return mpTracks ? mHeader.mTrackNum : 0; }
    uint32_t getFrameNum() const { return mHeader.mFrameNum; }
    uint32_t getKeyNum(uint32_t track) const { return track < getTrackNum() ? mpTracks[track].mKeyNum : 0; }
    float getDefault(uint32_t track) const { return track < getTrackNum() ? mpTracks[track].mDefault : 0.0f; }
    int32_t getEyeJoint(uint32_t side) const { return mHeader.mEyeJoint[side & 1]; }
    bool isEyeOff() const { return mHeader.mEyeOff != 0; }

    Header mHeader{};
    Track* mpTracks = nullptr;

private:
    void freeTracks();
};
