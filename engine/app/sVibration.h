// Vibration: one effect played on the pads' two motors and on the views of
// the camera viewports. A vibration resource ("vib") holds a list of
// definitions; the system plays up to eight requests at once and turns them
// every frame into motor levels per pad (added to the pad's own envelopes)
// and eye and target offsets per viewport (applied by the camera system).
#pragma once
#include "engine/app/cResource.h"
#include "engine/app/cSystem.h"
#include "engine/core/KxMath.h"

#include <cstdint>

class cUnit;
class uCamera;

class rVibration : public cResource {
    KX_DECLARE_CLASS(rVibration, cResource)
public:
    // Stored as a little-endian word, so the lowest byte, 0x56, is the V that comes first in
    // memory and the top byte is the closing zero.
    static constexpr uint32_t kMagic = 0x00424956;   // "VIB\0"
    static constexpr uint32_t kVersion = 0x20070514;
    static constexpr uint32_t kHeaderSize = 16;
    static constexpr uint32_t kEntrySize = 16;
    // This size has to be used as a constant of its own and not replaced by sizeof: the fields of
    // PadRecord add up to 36 bytes, fewer than the 44 given here.
    static constexpr uint32_t kRecordSize = 44;

    // A list entry's part words: type in bits 0-7, record offset in 8-31.
    struct PadRecord {
        uint32_t flags;
        float nearDistance, farDistance;
        float start[2], end[2];   // first and second motor
        uint32_t duration[2];
    };
    struct CameraRecord {
        uint32_t flags;
        float nearDistance, farDistance;
        vector3 amplitude;
        float targetFactor;
        uint32_t period, duration, fadeLength;
    };
    static constexpr uint32_t kWeakenWithDistance = 0x80000000u;

    rVibration();
    ~rVibration() override;

    void createPropertyList(KxPropertyList* list) override;
    const char* getExtension() override { return "vib"; }
    bool load(KxStream* stream) override;
    bool save(KxStream* stream) override;
    void unload() override;

    // Takes a copy of a data block (for content built in code).
    bool setData(const void* data, uint32_t size, float baseFps, uint32_t listNum);

    // Gives the packed part word, not a record. A word of 0x00002C01, for example, splits into
    // type 0x01 (word & 0xFF) and record offset 0x2C, or 44 (word >> 8). The offset has 24 bits,
    // so it must stay below 0x1000000.
    uint32_t getPadWord(uint32_t index) const;
    uint32_t getCameraWord(uint32_t index) const;
    // False when the entry's part has no record.
    bool getPadRecord(uint32_t index, PadRecord* out) const;
    bool getCameraRecord(uint32_t index, CameraRecord* out) const;

    uint8_t* mpData = nullptr;
    uint32_t mDataSize = 0;
    float mBaseFps = 0.0f;
    uint32_t mListNum = 0;

private:
    void freeData();
};

class sVibration : public cSystem {
    KX_DECLARE_CLASS(sVibration, cSystem)
public:
    static constexpr uint32_t kEntries = 8;
    static constexpr uint32_t kPads = 4;
    static constexpr uint32_t kViewports = 8;
    // Single bits, so one entry can carry both parts at once: PART_PAD | PART_CAMERA gives 3.
    enum : uint8_t { PART_PAD = 1, PART_CAMERA = 2 };
    // These values are kept in the four-bit mPosMode of an entry, so a new one must not exceed 15.
    // They are not the REQ_ values below: a point is 2 here but 1 there, and the two sets cannot
    // be swapped.
    enum : uint8_t { POS_NONE = 0, POS_POINT = 2, POS_UNIT = 3 };
    enum : uint32_t { REQ_PLAIN = 0, REQ_POSITION = 1, REQ_UNIT = 2 };

    // State of one running request. It is a plain aggregate without initialisers, so an entry has
    // to be cleared or filled field by field before use; a bare local Entry would hold garbage
    // pointers.
    struct Entry {
        rVibration* mpResource;
        uint32_t mListNo;
        uint32_t mPriority;
        uint32_t mId;
        // One byte holds one bit for each viewport in mViewportMask, which is exactly enough for
        // eight. Raising kViewports would need a wider mask as well as longer arrays.
        uint8_t mPadMask;
        uint8_t mViewportMask;
        uint8_t mParts;
        uint8_t mPosMode : 4;
        uint8_t mObserverMode : 4;
        // Four independent nibbles share the word, so a change to one must mask out only its own
        // bits. With 0x0121 the first motor is running, the second has finished, the shake is
        // running and no fade has begun.
        uint32_t mState;   // bits 0-3 first motor, 4-7 second, 8-11 shake, 12-15 fade (1 running / fading, 2 finished)
        uint32_t mElapsed;
        // The fade counters have 16 bits, while fadeLength in the camera record has 32. A fade
        // kept here can therefore last 65535 units at most.
        uint16_t mFadeLength;
        uint16_t mFadeElapsed;
        float mPadWeight[kPads];
        float mViewportWeight[kViewports];
        float mMotor[2];
        float mTargetFactor;
        vector3 mShake;
        vector3 mPos;
        cUnit* mpUnit;
        int32_t mJoint;
    };
    struct PadOutput {
        uint8_t enabled;
        float level[2];
    };
    struct ViewportOutput {
        uint8_t enabled;
        vector3 eye;
        vector3 target;
    };

    sVibration();
    ~sVibration() override;

    void createPropertyList(KxPropertyList* list) override;
    void reset() override;
    void update() override;
    virtual void getShakenView(matrix44& out, uint32_t viewport, uCamera* camera);
    virtual uint32_t getDefaultPadMask() { return 1; }
    virtual uint32_t getDefaultCameraMask() { return 1; }

    int32_t requestVibration(uint32_t listNo, uint32_t priority, uint32_t masks, rVibration* resource);
    int32_t requestVibrationAtPosition(uint32_t listNo, uint32_t priority, const vector3& position, uint32_t masks,
                                       rVibration* resource);
    int32_t requestVibrationOnUnit(uint32_t listNo, uint32_t priority, cUnit* unit, int32_t joint, uint32_t masks,
                                   rVibration* resource);
    void stopVibration(int32_t id);
    void stopAll();
    void finishAll(float seconds);

    // The range test comes first and short-circuits, so an index outside the array is never used
    // to read it; such a pad simply counts as not enabled.
    bool isPadEnabled(uint32_t pad) const { return pad < kPads && mPadOutput[pad].enabled; }
    bool isViewportEnabled(uint32_t v) const { return v < kViewports && mViewportOutput[v].enabled; }
    uint32_t getPadLevel1(uint32_t pad, uint32_t own) const;
    uint32_t getPadLevel2(uint32_t pad, uint32_t own) const;
    // An index out of range falls back to element 0, which keeps the returned reference valid.
    // Asking for pad 4 thus yields the output of pad 0, so a caller that must tell them apart
    // needs isPadEnabled first.
    const PadOutput& getPadOutput(uint32_t pad) const { return mPadOutput[pad < kPads ? pad : 0]; }
    const ViewportOutput& getViewportOutput(uint32_t v) const { return mViewportOutput[v < kViewports ? v : 0]; }
    const Entry& getEntry(uint32_t i) const { return mEntry[i < kEntries ? i : 0]; }
    uint32_t getPadVibrationNum() const;
    uint32_t getCameraVibrationNum() const;
    void setVibration(rVibration* resource);
    uint32_t getPadViewportNo(uint32_t pad) const { return mPadViewportNo[pad < kPads ? pad : 0]; }
    void setPadViewportNo(uint32_t pad, uint32_t value);

    uint32_t mPadViewportNo[kPads] = {};
    // The mVib fields from here on mirror the arguments of the request methods: kind, masks, list
    // number, priority, position and unit.
    uint32_t mVibReqType = REQ_PLAIN;
    uint32_t mVibPad = 1;
    uint32_t mVibCamera = 1;
    uint32_t mVibListNo = 0;
    uint32_t mVibPriority = 0;
    vector3 mVibPos = {0, 0, 0, 0};
    cUnit* mpVibUnit = nullptr;
    int32_t mVibUnitParentNo = -1;
    float mVibFinishTime = 1.0f;
    rVibration* mpVibration = nullptr;
    uint32_t mVibrationId = 0;
    uint64_t mLastTimer = 0;
    bool mStarted = false;
    uint32_t mDeltaTime = 0;
    float mDeltaTimeScale = 1.0f;

private:
    int32_t startEntry(uint32_t listNo, uint32_t priority, uint32_t masks, rVibration* resource, Entry** out);
    void endEntry(Entry& e);
    void updateEntry(Entry& e);
    void updateWeights(Entry& e);
    void fireRequest();

    // The empty braces zero every entry, so all slots start with a null resource, no state bits
    // and zero weights.
    Entry mEntry[kEntries] = {};
    PadOutput mPadOutput[kPads] = {};
    ViewportOutput mViewportOutput[kViewports] = {};
};

sVibration* IVibration();
