// The development game pads: up to four XInput or DirectInput controllers,
// each read into one engine-wide button word with its edge, release and
// repeat words, stick and trigger values, and two motors driven by timed
// envelopes (and by the vibration system). With no pad attached every
// word stays zero.
#pragma once
#include "engine/app/cSystem.h"

#include <cstdint>

namespace plat::input {
class DirectInput8;
class DirectInputDevice8;
struct DeviceInstance;
struct Guid;
} // namespace plat::input

// The pads are held by value and point back to the system through mpOwner, which starts null and
// so must be set before code on a pad follows it.
class sPad : public cSystem {
    KX_DECLARE_CLASS(sPad, cSystem)
public:
    static constexpr uint32_t kPads = 4;
    static constexpr uint32_t kSlots = 8;
    // Covers the button bits 0x000001 to 0x800000 and gives mRepeatCount its length; a further
    // button bit needs this raised too, or it has no repeat counter.
    static constexpr uint32_t kBits = 24;

    // Button word bits.
    enum : uint32_t {
        // Within a direction group the bits run up, right, down, left, the numbering directionTest
        // uses, so the group's first bit shifted by the direction gives its bit: UP << 2 is 0x10
        // << 2 = 0x40, DOWN.
        BACK = 0x000001, LSTICK_PUSH = 0x000002, RSTICK_PUSH = 0x000004, START = 0x000008,
        UP = 0x000010, RIGHT = 0x000020, DOWN = 0x000040, LEFT = 0x000080,
        LB = 0x000100, RB = 0x000200, LTRIGGER = 0x000400, RTRIGGER = 0x000800,
        Y = 0x001000, B = 0x002000, A = 0x004000, X = 0x008000,
        LSTICK_UP = 0x010000, LSTICK_RIGHT = 0x020000, LSTICK_DOWN = 0x040000, LSTICK_LEFT = 0x080000,
        RSTICK_UP = 0x100000, RSTICK_RIGHT = 0x200000, RSTICK_DOWN = 0x400000, RSTICK_LEFT = 0x800000,
    };
    // Input_attr bits.
    enum : uint32_t { ATTR_NO_VIBRATION = 0x02, ATTR_XINPUT = 0x08, ATTR_DINPUT = 0x10 };
    enum : uint8_t { KIND_NONE = 0, KIND_DINPUT = 2, KIND_XINPUT_FIRST = 4 };

    // The raw DirectInput state of a pad and its mapping codes.
    class Map : public KxObject {
        KX_DECLARE_CLASS(Map, KxObject)
    public:
        enum : uint32_t {
            MAP_A, MAP_B, MAP_X, MAP_Y, MAP_LEFT, MAP_RIGHT, MAP_UP, MAP_DOWN, MAP_START, MAP_BACK,
            MAP_LT, MAP_LB, MAP_RT, MAP_RB, MAP_LSTICK_PUSH, MAP_LSTICK_VERT, MAP_LSTICK_HORZ,
            MAP_RSTICK_PUSH, MAP_RSTICK_VERT, MAP_RSTICK_HORZ, MAP_COUNT
        };
        static constexpr uint32_t kStateSize = 272;
        enum Preset : uint32_t { PS2PAD, PS2PAD2, XBOXPAD, X360PAD, ELECOM, NYKO, BUFFALO, PRESET_COUNT };

        Map();
        void createPropertyList(KxPropertyList* list) override;
        void applyPreset(uint32_t preset);

        // Reads of the state by mapping code (a byte offset, bit 7 the sign).
        bool buttonTest(uint8_t code) const;
        bool directionTest(uint8_t code, uint32_t direction) const;   // 0 up, 1 right, 2 down, 3 left
        int32_t axisValue(uint8_t code, uint32_t kind) const;

        // With bit 7 of a code taken by the sign, its offset is at most 127, and even a four-byte
        // read from there ends at byte 130, well inside the array.
        uint8_t mState[kStateSize] = {};
        uint8_t mCode[MAP_COUNT] = {};
        uint32_t TriggerType = 0;
    };

    class Pad : public KxObject {
        KX_DECLARE_CLASS(Pad, KxObject)
    public:
        // Levels carry eight fraction bits, so that slow ramps keep their precision. The largest
        // motor value, 65535, becomes 16776960, which fits int32_t. In these units going from
        // 0x7FFF to 0xFFFF in 60 ms is a slope of 32768 * 256 / 60, about 139810.
        struct VibrationSlot {
            uint8_t active;
            int32_t remaining;   // ms
            int32_t value;       // motor value x 256
            int32_t slope;       // per ms, x 256
        };

        Pad() = default;
        void createPropertyList(KxPropertyList* list) override;

        bool readDevice();
        void releaseDevice();
        void applyXInputState(const void* xinputGamepad);
        void applyDirectInputState();
        void updateWord(uint32_t word);
        void clearState();
        void clearVibration();
        void addVibration(VibrationSlot* slots, uint16_t start, uint16_t end, uint16_t time);

        uint16_t getRepeatStartTime() const { return mRepeatDelay; }
        void setRepeatStartTime(uint16_t v);
        // The interval is not stored but found as the delay less the reload: 240 and 216 give 24.
        // A change of mRepeatDelay alone therefore shifts the interval too; to keep it, the reload
        // must move by the same amount.
        uint16_t getRepeatTime() const { return uint16_t(mRepeatDelay - mRepeatReload); }
        void setRepeatTime(uint16_t v);

        sPad* mpOwner = nullptr;
        uint8_t Be_flag = 0;
        uint8_t Rno = 0;
        int8_t Pad_no = 0;
        uint8_t Kind = 0;
        uint32_t Ability = 0;
        uint32_t Input_attr = 0;
        uint32_t Socket_no = 0;
        int8_t Press_free = 8;
        uint8_t Trigger_free = 128;
        int16_t Analog_free = 16383;
        int16_t Analog_cross_free = 86;
        uint16_t mRepeatDelay = 0;
        uint16_t mRepeatReload = 0;
        uint16_t mRepeatCount[kBits] = {};
        uint32_t mSentLevel[2] = {};
        uint8_t mVibrating = 0;
        uint8_t mIdleFrames = 0;
        uint8_t mResend = 0;
        uint8_t mRetryWait = 0;
        VibrationSlot mSlots[2][kSlots] = {};
        uint32_t On = 0, Old = 0, Trg = 0, Rel = 0, Chg = 0, Rep = 0;
        int32_t Rx = 0, Ry = 0, Lx = 0, Ly = 0;
        uint8_t RT = 0, LT = 0;   // "Rz/RT", "Lz/LT"
        bool mTriggerVibLow = false;
        bool mTriggerVibHigh = false;
        uint16_t mVibStartValue = 0x7FFF;
        uint16_t mVibEndValue = 0xFFFF;
        uint16_t mVibTime = 60;
        Map JoyPadMapping;
        uint8_t mStopRequest = 0;
    };

    sPad();
    ~sPad() override;

    void createPropertyList(KxPropertyList* list) override;
    void update() override;
    virtual void enableXInput(bool enable);

    bool detectPad(uint32_t index, uint32_t flags);
    void stopAllVibration();
    bool readXInputCapabilities(Pad& pad);
    bool openDirectInputDevice(Pad& pad);
    bool isXInputDevice(const plat::input::Guid& product);
    int32_t getVibrationLevel(Pad::VibrationSlot* slots, uint32_t elapsed);
    void updateXInputVibration(Pad& pad, uint32_t index);
    // An index out of range gives the same null as a slot without a device, so callers need just
    // the one pointer test.
    plat::input::DirectInputDevice8* getDevice(uint32_t slot) const { return slot < kPads ? mpDevice[slot] : nullptr; }
    // Falls back to pad 0 for an index out of range: the reference is valid, but a loop past kPads
    // would read pad 0 again.
    Pad& getPad(uint32_t i) { return mPad[i < kPads ? i : 0]; }
    uint32_t getElapsed() const { return mElapsed; }

    bool mActive = true;
    uint64_t mLastTimer = 0;
    uint32_t mElapsed = 0;
    uint32_t mSysRepeadStDefault = 240;
    uint32_t mSysRepeadNxDefault = 24;
    Pad mPad[kPads];
    // 0x4000 and 0x2000 are A and B in the button word.
    uint32_t mDecideButton = 0x4000;
    uint32_t mCancelButton = 0x2000;
    bool mXInput = false;
    plat::input::DirectInput8* mpDirectInput = nullptr;
    plat::input::DirectInputDevice8* mpDevice[kPads] = {};
    // The start values are written out one per pad; if kPads grew, the added entries would start
    // at 0 instead of -1024.
    int32_t mDetectTime[kPads] = {-1024, -1024, -1024, -1024};

private:
    // Static so that it can be passed as a plain function pointer; the pad travels through the
    // untyped argument.
    static int enumDevicesCallback(const plat::input::DeviceInstance* device, void* pad);
    void registerItems();
    friend class Pad;
};

sPad* IPad();
