// rScheduler: a schedule, a timeline of tracks with keys on an integer
// frame axis. Some tracks stand for objects (units the player creates,
// system objects, members of them); the others drive one reflected
// property of such an object with keyed values.
#pragma once
#include "engine/app/cResource.h"
#include "engine/core/KxMath.h"

#include <cstdint>

class sUnit;

class rScheduler : public cResource {
    KX_DECLARE_CLASS(rScheduler, cResource)
public:
    static constexpr uint16_t kVersion = 19;
    static constexpr uint32_t kHeaderSize = 24;
    static constexpr uint32_t kTrackSize = 24;
    // Schedules whose resource values name schedules load no deeper than this.
    static constexpr uint32_t kMaxNesting = 4;

    enum Kind : uint8_t {
        KIND_PLAIN = 1,
        KIND_UNIT = 2,
        KIND_OBJECT = 3,
        KIND_UNNAMED = 4,
        KIND_MEMBER = 5,
        KIND_INTEGER = 6,
        KIND_FLOAT4 = 7,
        KIND_FLOAT = 8,
        KIND_FLAG = 9,
        KIND_UNITREF = 10,
        KIND_RESOURCE = 11,
        KIND_STRING = 12,
        KIND_EVENT = 13,
        KIND_MATRIX = 14,
    };
    // Tracks that carry values of a property (integer to matrix).
    static bool isValueKind(uint8_t kind) { return kind >= KIND_INTEGER && kind <= KIND_MATRIX; }

    // Key word: bits 0-23 the frame, bits 24-31 the interpolation mode.
    enum : uint32_t { MODE_STEP = 0, MODE_ADD = 1, MODE_TRIGGER = 2, MODE_LINEAR = 3, MODE_ADD2 = 4, MODE_HERMITE = 5 };

    // One track, read and checked out of the file block. Offsets are from
    // the start of the file and lie inside it.
    struct Track {
        uint8_t mKind;
        uint8_t mType;            // type code of the property to bind
        uint16_t mKeyCount;       // 0 unless the track's keys were checked
        uint32_t mLineOrOwner;    // unit tracks: move line; member and value tracks: owner track
        const char* mpName;       // inside the block, never null
        KxDTI* mpClass;           // unit and object tracks; null when unknown
        uint32_t mElement;        // member and value tracks: element of an array property
        uint32_t mKeys;
        uint32_t mValues;
        cResource** mpResources;  // resource tracks: one per key
    };

    rScheduler();
    ~rScheduler() override;

    const char* getExtension() override { return "sdl"; }
    bool load(KxStream* stream) override;
    void unload() override;

    uint32_t getTrackCount() const { return mTrackCount; }
    uint32_t getFrameCount() const { return mFrames; }
    bool isFloorFrame() const { return mFloorFrame; }
    const Track* getTrack(uint32_t i) const { return i < mTrackCount ? &mpTracks[i] : nullptr; }
    const Track* getMarkerTrack() const { return mMarker ? getTrack(mMarker) : nullptr; }

    uint32_t keyFrame(const Track& t, uint32_t k) const { return keyWord(t, k) & 0xFFFFFF; }
    uint32_t keyMode(const Track& t, uint32_t k) const { return keyWord(t, k) >> 24; }
    int32_t intValue(const Track& t, uint32_t k) const;
    float floatValue(const Track& t, uint32_t k) const;
    void float4Value(const Track& t, uint32_t k, float out[4]) const;
    uint8_t flagValue(const Track& t, uint32_t k) const;
    uint32_t wordValue(const Track& t, uint32_t k) const;
    void matrixValue(const Track& t, uint32_t k, matrix44* out) const;
    // The text of a string value; null for none.
    const char* stringValue(const Track& t, uint32_t k) const;
    cResource* resourceValue(const Track& t, uint32_t k) const;

    // The signature a schedule must carry: the CRC chained over the names
    // of the unit manager's move lines in line order.
    static uint32_t computeLineSignature(sUnit* units);
    // The running unit manager's; 0 without one, when no schedule loads.
    static uint32_t getMoveLineSignature();

private:
    uint32_t keyWord(const Track& t, uint32_t k) const;
    const uint8_t* valueAt(const Track& t, uint32_t k, uint32_t size) const {
        return mpBlock + t.mValues + size_t(k) * size;
    }
    bool parse();
    void loadResources();

    uint8_t* mpBlock = nullptr;
    uint32_t mBlockSize = 0;
    Track* mpTracks = nullptr;
    uint32_t mTrackCount = 0;
    uint32_t mFrames = 0;
    bool mFloorFrame = false;
    uint32_t mMarker = 0;
    uint32_t mDataOffset = 0;
};
