/*
 * Turns the attached game controllers into one button word, stick positions and trigger values per
 * pad, and drives the motors of XInput gamepads. Once per frame update() measures the time passed
 * and lets each enabled pad read its device. XInput data and mapped DirectInput data both end in
 * updateWord(), which derives presses, releases and repeats. A pad without a device goes through
 * detectPad(), which tries XInput first and DirectInput second. A lost device returns its pad to
 * that state, so it is looked for again. The pads reach the shared device table and the elapsed
 * time through mpOwner, which must be set before detection.
 */
#include "engine/app/sPad.h"

#include "engine/app/sApp.h"
#include "engine/app/sMain.h"
#include "engine/app/sVibration.h"
#include "engine/core/KxPropertyList.h"
#include "platform/input/Input.h"

#include <cmath>
#include <cstdio>
#include <cstring>

KX_IMPLEMENT_CLASS(sPad, cSystem)
KX_IMPLEMENT_CLASS_FLAGS(sPad::Pad, KxObject, "sPad::Pad", 0)
KX_IMPLEMENT_CLASS_FLAGS(sPad::Map, KxObject, "sPad::Map", 0)

namespace in = plat::input;

namespace {

// The constructor sets this and the destructor clears it if it still points to that object, so
// IPad() returns null while no pad system exists.
constinit sPad* gPad = nullptr;

// Kind 4 + index: the XInput subtype at that index.
constexpr uint8_t kSubtypes[8] = {in::XINPUT_DEVSUBTYPE_GAMEPAD,      in::XINPUT_DEVSUBTYPE_ARCADE_STICK,
                                  in::XINPUT_DEVSUBTYPE_FLIGHT_STICK, in::XINPUT_DEVSUBTYPE_WHEEL,
                                  in::XINPUT_DEVSUBTYPE_DANCE_PAD,    in::XINPUT_DEVSUBTYPE_GUITAR,
                                  in::XINPUT_DEVSUBTYPE_DRUM_KIT,     in::XINPUT_DEVSUBTYPE_UNKNOWN};

// The mapping code of a button is the byte offset of that button in the polled DirectInput
// joystick state: button 2 is b(2) = 50, and mState[50] holds it.
constexpr uint8_t b(uint8_t n) { return uint8_t(48 + n); }
// Axis codes are byte offsets too, of 32-bit values in the same state, with the first POV hat at
// 32. Adding kNeg reverses the input: kNeg | kZ = 136 is the Z axis with its sign turned.
constexpr uint8_t kPov = 32, kX = 0, kY = 4, kZ = 8, kRX = 12, kRY = 16, kRZ = 20, kNeg = 128;

// One controller layout. A nonzero triggerType reads the two triggers as analog axes, zero as
// on/off buttons. The rows must stay in the order of the preset enumeration, because applyPreset()
// uses the preset number as the row index.
struct PresetRow {
    const char* name;
    uint8_t code[sPad::Map::MAP_COUNT];
    uint32_t triggerType;
};
// Codes in the enumeration's order: A, B, X, Y, LEFT, RIGHT, UP, DOWN, START,
// BACK, LT, LB, RT, RB, LS push, L vert, L horz, RS push, R vert, R horz.
constexpr PresetRow kPresets[sPad::Map::PRESET_COUNT] = {
    {"PS2Pad", {b(2), b(1), b(3), b(0), b(15), b(13), b(12), b(14), b(9), b(8), b(4), b(6), b(5), b(7), b(10), kY, kX, b(11), kZ, kRZ}, 0},
    {"PS2Pad2", {b(2), b(1), b(3), b(0), kPov, kPov, kPov, kPov, b(8), b(9), b(4), b(6), b(5), b(7), b(10), kY, kX, b(11), kRZ, kZ}, 0},
    {"XboxPad", {b(0), b(1), b(2), b(3), kPov, kPov, kPov, kPov, b(8), b(9), kZ, b(5), kRZ, b(4), b(6), kY, kX, b(7), kRY, kRX}, 1},
    {"X360Pad", {b(0), b(1), b(2), b(3), kPov, kPov, kPov, kPov, b(7), b(6), kZ, b(4), uint8_t(kNeg | kZ), b(5), b(8), kY, kX, b(9), uint8_t(kNeg | kRY), uint8_t(kNeg | kRX)}, 1},
    {"Elecom", {b(2), b(3), b(0), b(1), kPov, kPov, kPov, kPov, b(11), b(10), b(4), b(6), b(5), b(7), b(8), kY, kX, b(9), kRZ, kZ}, 0},
    {"Nyko", {b(0), b(1), b(2), b(3), kPov, kPov, kPov, kPov, b(9), b(8), b(6), b(4), b(7), b(5), b(11), kY, kX, b(12), kZ, kRZ}, 0},
    {"Buffalo", {b(2), b(1), b(3), b(0), kPov, kPov, kPov, kPov, b(9), b(8), b(4), b(6), b(5), b(7), b(10), kY, kX, b(11), kRZ, kZ}, 0},
};

// The value names of a mapping code, in table order.
constexpr sApp::EnumValue kCodeNames[] = {
    {"0", 48},  {"1", 49},  {"2", 50},  {"3", 51},  {"4", 52},  {"5", 53},  {"6", 54},  {"7", 55},  {"8", 56},
    {"9", 57},  {"10", 58}, {"11", 59}, {"12", 60}, {"13", 61}, {"14", 62}, {"15", 63}, {"16", 64}, {"17", 65},
    {"18", 66}, {"19", 67}, {"20", 68}, {"21", 69}, {"22", 70}, {"23", 71}, {"24", 72}, {"25", 73}, {"26", 74},
    {"27", 75}, {"28", 76}, {"29", 77}, {"30", 78}, {"31", 79}, {"POV", 32}, {"X", 0},    {"Y", 4},    {"Z", 8},
    {"RX", 12}, {"RY", 16}, {"RZ", 20}, {"-POV", 160}, {"-X", 128}, {"-Y", 132}, {"-Z", 136}, {"-RX", 140},
    {"-RY", 144}, {"-RZ", 148}, {nullptr, 0},
};

// Kept in the order of the MAP_ enumeration, since registerItems() pairs name k with mapping code
// k.
constexpr const char* kItemNames[sPad::Map::MAP_COUNT] = {
    "A",  "B",  "X",  "Y",  "LEFT", "RIGHT", "UP", "DOWN", "START", "BACK", "LT", "LB", "RT", "RB",
    "LSTICK_PUSH", "LSTICK_VERT", "LSTICK_HORZ", "RSTICK_PUSH", "RSTICK_VERT", "RSTICK_HORZ",
};

// The state is a plain byte buffer, so the value is copied out instead of being read through a
// cast pointer, which could break alignment and aliasing rules.
int32_t readS32(const uint8_t* p) {
    int32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// Negated axis values are computed in 64 bits and clamped here: the negative of -2147483648 does
// not fit in 32 bits and becomes 2147483647.
int32_t saturate(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : int32_t(v); }

// Falls back to 60 when there is no main system. addVibration() uses the rate to turn a length in
// frames into milliseconds.
float mainFps() {
    const sMain* m = IMain();
    return m ? m->mFps : 60.0f;
}

} // namespace

// Null before the pad system is constructed and after it is destroyed; callers have to check.
sPad* IPad() { return gPad; }

// ---- map ----

sPad::Map::Map() { applyPreset(BUFFALO); }

// Replaces all the codes and the trigger type together, so edits made by hand are lost. A number
// outside the table changes nothing.
void sPad::Map::applyPreset(uint32_t preset) {
    if (preset >= PRESET_COUNT) return;
    std::memcpy(mCode, kPresets[preset].code, MAP_COUNT);
    TriggerType = kPresets[preset].triggerType;
}

// Button 31 (code 79) reads like the others: the value table offers it.
bool sPad::Map::buttonTest(uint8_t code) const { return code >= 48 && code <= 79 && mState[code] > 0x20; }

// Tests one direction, d being 0 up, 1 right, 2 down and 3 left. A button code ignores d, and an
// axis code gives false because axisValue() covers axes. The hat angle is in hundredths of a
// degree clockwise from up, and the ranges overlap so that diagonals count twice: 4500 is both up
// and right, while exactly 9000 is right alone.
bool sPad::Map::directionTest(uint8_t code, uint32_t d) const {
    if (code >= 48 && code <= 79) return buttonTest(code);
    if (code != 32 && code != 160) return false;
    const int32_t pov = readS32(&mState[32]);
    // A centred hat reports -1, which belongs to no direction.
    if (pov < 0) return false;
    if (code == 160) d ^= 2;   // up and down swap, right and left swap
    switch (d) {
    case 0: return pov < 9000 || pov > 27000;
    case 1: return pov >= 1 && pov <= 17999;
    case 2: return pov >= 9001 && pov <= 26999;
    default: return pov >= 18001 && pov <= 35999;
    }
}

// Gives the input a signed value that is positive towards the direction in kind (0 up, 1 right, 2
// down, 3 left). Real axes ignore kind and return their stored value, or its negative for codes
// from 128 up. Button codes give 0, so a caller can try buttonTest() and axisValue() on the same
// code without a conflict.
int32_t sPad::Map::axisValue(uint8_t code, uint32_t kind) const {
    if (code <= 20 && code % 4 == 0) return readS32(&mState[code]);
    // Code 136 with -32767 on the Z axis gives 32767. This lets two triggers share one axis, as in
    // the X360Pad preset, where each takes one half.
    if (code >= 128 && code <= 148 && code % 4 == 0) return saturate(-int64_t(readS32(&mState[code - 128])));
    if (code != 32 && code != 160) return 0;
    const int32_t pov = readS32(&mState[32]);
    if (pov < 0) return 0;
    // Converts hundredths of a degree to radians (pi / 18000). A hat at 9000 becomes about 1.5708,
    // so kind 1 yields about 32767 and kind 0 about zero.
    const float a = float(pov) * 0.00017453294f;
    float v;
    switch (kind & 3) {
    case 0: v = std::cos(a) * 32767.0f; break;
    case 1: v = std::sin(a) * 32767.0f; break;
    case 2: v = std::cos(a) * -32767.0f; break;
    default: v = std::sin(a) * -32767.0f; break;
    }
    const int32_t r = int32_t(v);
    return code == 160 ? -r : r;
}

void sPad::Map::createPropertyList(KxPropertyList* list) {
    KxObject::createPropertyList(list);
    // The display order differs from the enumeration, so each row carries its own index. Rows can
    // be moved without changing which code they edit.
    static const struct {
        const char* name;
        uint32_t code;
    } kNames[] = {{"Rup", MAP_Y},     {"Rright", MAP_B},        {"Rdown", MAP_A},         {"Rleft", MAP_X},
                  {"Lup", MAP_UP},    {"Lright", MAP_RIGHT},    {"Ldown", MAP_DOWN},      {"Lleft", MAP_LEFT},
                  {"L2/LT", MAP_LT},  {"R2/RT", MAP_RT},        {"L1/LB", MAP_LB},        {"R1/RB", MAP_RB},
                  {"L3/LS", MAP_LSTICK_PUSH}, {"R3/RS", MAP_RSTICK_PUSH}, {"Select", MAP_BACK}, {"Start", MAP_START},
                  {"AnalogLx", MAP_LSTICK_HORZ}, {"AnalogLy", MAP_LSTICK_VERT}, {"AnalogRx", MAP_RSTICK_HORZ},
                  {"AnalogRy", MAP_RSTICK_VERT}};
    for (const auto& n : kNames) list->addField(this, PT_U8, n.name, &mCode[n.code], PF_SET1);
    list->addField(this, PT_U32, "TriggerType", &TriggerType, PF_SET1);
    // The preset events overwrite the codes and the trigger type listed above, in the map object
    // they are fired on.
    list->addEvent(this, "PS2Pad", +[](void* o) { static_cast<Map*>(o)->applyPreset(PS2PAD); });
    list->addEvent(this, "PS2Pad2", +[](void* o) { static_cast<Map*>(o)->applyPreset(PS2PAD2); });
    list->addEvent(this, "XboxPad", +[](void* o) { static_cast<Map*>(o)->applyPreset(XBOXPAD); });
    list->addEvent(this, "X360Pad", +[](void* o) { static_cast<Map*>(o)->applyPreset(X360PAD); });
    list->addEvent(this, "Elecom", +[](void* o) { static_cast<Map*>(o)->applyPreset(ELECOM); });
    list->addEvent(this, "Nyko", +[](void* o) { static_cast<Map*>(o)->applyPreset(NYKO); });
    list->addEvent(this, "Buffalo", +[](void* o) { static_cast<Map*>(o)->applyPreset(BUFFALO); });
}

// ---- pad ----

void sPad::Pad::setRepeatStartTime(uint16_t v) {
    // The interval has to be read before mRepeatDelay changes, because what is stored is the
    // reload value, not the interval. With an interval of 100 and a new delay of 500 the reload
    // becomes 400, and the interval stays 100.
    const uint16_t interval = getRepeatTime();
    mRepeatDelay = v;
    mRepeatReload = interval < v ? uint16_t(v - interval) : v;
}

// Stores the count from which a held button starts again after a repeat. With a delay of 500 and v
// = 100 the reload is 400, which leaves 100 to the next repeat.
void sPad::Pad::setRepeatTime(uint16_t v) { mRepeatReload = v < mRepeatDelay ? uint16_t(mRepeatDelay - v) : mRepeatDelay; }

// Blanks the state without reporting releases: Rel stays 0. Since On is 0 afterwards, a button
// still held at the next updateWord() shows up in Trg as a new press. The repeat counters are not
// touched.
void sPad::Pad::clearState() {
    On = Old = Trg = Rel = Chg = Rep = 0;
    Rx = Ry = Lx = Ly = 0;
    RT = LT = 0;
}

// Forgets the envelopes, the levels last sent and any pending resend, but sends nothing to the
// device. mStopRequest is left alone, so callers that want it gone must clear it themselves.
void sPad::Pad::clearVibration() {
    mSentLevel[0] = mSentLevel[1] = 0;
    mVibrating = mIdleFrames = mResend = mRetryWait = 0;
    std::memset(mSlots, 0, sizeof mSlots);
}

// Must run once per successful read, since it shifts On into Old. If On was 0110 and word is 0011,
// then Chg is 0101, Trg is 0001 and Rel is 0100.
void sPad::Pad::updateWord(uint32_t word) {
    const uint32_t elapsed = mpOwner ? mpOwner->mElapsed : 0;
    Old = On;
    On = word;
    Chg = word ^ Old;
    Trg = word & ~Old;
    Rel = Old & ~word;
    Rep = 0;
    for (uint32_t i = 0; i < kBits; ++i) {
        if (!(word & (1u << i))) {
            mRepeatCount[i] = 0;
            continue;
        }
        // Summed in 64 bits so that a very long frame cannot wrap the counter and lose the repeat.
        const uint64_t grown = uint64_t(mRepeatCount[i]) + elapsed;
        if (grown >= mRepeatDelay) {
            // Restarting at the reload value instead of 0 makes the later repeats come faster than
            // the first. With a delay of 500 and a reload of 400, the first comes after 500 and
            // the next ones 100 apart. Time beyond the delay is dropped, so one update gives at
            // most one repeat per button.
            mRepeatCount[i] = mRepeatReload;
            Rep |= 1u << i;
        } else {
            mRepeatCount[i] = uint16_t(grown);
        }
    }
    // The press itself counts as the first repeat, so code that reads Rep alone also sees it.
    Rep |= Trg;
}

// Expects the gamepad part of an XInput state. Stick and trigger values are stored as delivered,
// with no dead zone applied; the thresholds affect just the button bits made from them.
void sPad::Pad::applyXInputState(const void* raw) {
    const auto& g = *static_cast<const in::XInputGamepad*>(raw);
    Lx = g.sThumbLX;
    Ly = g.sThumbLY;
    Rx = g.sThumbRX;
    Ry = g.sThumbRY;
    LT = g.bLeftTrigger;
    RT = g.bRightTrigger;
    static const struct {
        uint16_t from;
        uint32_t to;
    } kBitsMap[] = {{in::XINPUT_GAMEPAD_BACK, BACK},           {in::XINPUT_GAMEPAD_LEFT_THUMB, LSTICK_PUSH},
                    {in::XINPUT_GAMEPAD_RIGHT_THUMB, RSTICK_PUSH}, {in::XINPUT_GAMEPAD_START, START},
                    {in::XINPUT_GAMEPAD_DPAD_UP, UP},          {in::XINPUT_GAMEPAD_DPAD_RIGHT, RIGHT},
                    {in::XINPUT_GAMEPAD_DPAD_DOWN, DOWN},      {in::XINPUT_GAMEPAD_DPAD_LEFT, LEFT},
                    {in::XINPUT_GAMEPAD_LEFT_SHOULDER, LB},    {in::XINPUT_GAMEPAD_RIGHT_SHOULDER, RB},
                    {in::XINPUT_GAMEPAD_Y, Y},                 {in::XINPUT_GAMEPAD_B, B},
                    {in::XINPUT_GAMEPAD_A, A},                 {in::XINPUT_GAMEPAD_X, X}};
    uint32_t w = 0;
    for (const auto& m : kBitsMap)
        if (g.wButtons & m.from) w |= m.to;
    // Past its threshold an analog input also sets a bit in the button word, so it gets the same
    // press, release and repeat handling as a real button. The comparison is strict: a value equal
    // to the threshold does not count.
    if (g.bLeftTrigger > Trigger_free) w |= LTRIGGER;
    if (g.bRightTrigger > Trigger_free) w |= RTRIGGER;
    if (Ly > Analog_free) w |= LSTICK_UP;
    if (Lx > Analog_free) w |= LSTICK_RIGHT;
    if (Ly < -Analog_free) w |= LSTICK_DOWN;
    if (Lx < -Analog_free) w |= LSTICK_LEFT;
    if (Ry > Analog_free) w |= RSTICK_UP;
    if (Rx > Analog_free) w |= RSTICK_RIGHT;
    if (Ry < -Analog_free) w |= RSTICK_DOWN;
    if (Rx < -Analog_free) w |= RSTICK_LEFT;
    updateWord(w);
}

// Translates JoyPadMapping.mState, which readDevice() has just filled, through the mapping codes.
// The buttons are tested as button or hat first and as an axis past a threshold later. Any of them
// can therefore be mapped to either sort of input, and the results are ORed together.
void sPad::Pad::applyDirectInputState() {
    const Map& m = JoyPadMapping;
    const uint8_t* c = m.mCode;
    using M = Map;
    uint32_t w = 0;
    // Adds bits and never clears one, so a later test that fails cannot undo an earlier one that
    // succeeded.
    auto set = [&](bool on, uint32_t bit) {
        if (on) w |= bit;
    };
    set(m.directionTest(c[M::MAP_Y], 0), Y);
    set(m.directionTest(c[M::MAP_B], 1), B);
    set(m.directionTest(c[M::MAP_A], 2), A);
    set(m.directionTest(c[M::MAP_X], 3), X);
    set(m.buttonTest(c[M::MAP_LB]), LB);
    set(m.buttonTest(c[M::MAP_RB]), RB);
    set(m.buttonTest(c[M::MAP_BACK]), BACK);
    set(m.buttonTest(c[M::MAP_START]), START);
    set(m.buttonTest(c[M::MAP_LSTICK_PUSH]), LSTICK_PUSH);
    set(m.buttonTest(c[M::MAP_RSTICK_PUSH]), RSTICK_PUSH);
    set(m.directionTest(c[M::MAP_UP], 0), UP);
    set(m.directionTest(c[M::MAP_RIGHT], 1), RIGHT);
    set(m.directionTest(c[M::MAP_DOWN], 2), DOWN);
    set(m.directionTest(c[M::MAP_LEFT], 3), LEFT);
    // In axis mode the value is scaled from the configured axis range to a byte: -32767 gives 1 *
    // 255 / 65535 = 0, and 32767 gives 65535 * 255 / 65535 = 255. In button mode the trigger is
    // either 0 or 255.
    auto trigger = [&](uint8_t code) -> uint8_t {
        if (m.TriggerType) return uint8_t(((int64_t(m.axisValue(code, 0)) + 32768) * 255) / 65535);
        return m.buttonTest(code) ? 255 : 0;
    };
    LT = trigger(c[M::MAP_LT]);
    RT = trigger(c[M::MAP_RT]);
    // Horizontal axes are taken positive to the right.
    Lx = m.axisValue(c[M::MAP_LSTICK_HORZ], 1);
    // DirectInput counts Y downwards, so the value is read positive down (kind 2) and negated. Ly
    // is then positive up, the same as with XInput.
    Ly = saturate(-int64_t(m.axisValue(c[M::MAP_LSTICK_VERT], 2)));
    Rx = m.axisValue(c[M::MAP_RSTICK_HORZ], 1);
    Ry = saturate(-int64_t(m.axisValue(c[M::MAP_RSTICK_VERT], 2)));
    set(LT > Trigger_free, LTRIGGER);
    set(RT > Trigger_free, RTRIGGER);
    set(m.axisValue(c[M::MAP_BACK], 0) > Press_free, BACK);
    set(m.axisValue(c[M::MAP_START], 0) > Press_free, START);
    set(m.axisValue(c[M::MAP_LB], 0) > Press_free, LB);
    set(m.axisValue(c[M::MAP_RB], 0) > Press_free, RB);
    set(m.axisValue(c[M::MAP_LSTICK_PUSH], 0) > Press_free, LSTICK_PUSH);
    set(m.axisValue(c[M::MAP_RSTICK_PUSH], 0) > Press_free, RSTICK_PUSH);
    set(m.axisValue(c[M::MAP_Y], 0) > Press_free, Y);
    set(m.axisValue(c[M::MAP_B], 1) > Press_free, B);
    set(m.axisValue(c[M::MAP_A], 2) > Press_free, A);
    set(m.axisValue(c[M::MAP_X], 3) > Press_free, X);
    set(m.axisValue(c[M::MAP_UP], 0) > Analog_cross_free, UP);
    set(m.axisValue(c[M::MAP_RIGHT], 1) > Analog_cross_free, RIGHT);
    set(m.axisValue(c[M::MAP_DOWN], 2) > Analog_cross_free, DOWN);
    set(m.axisValue(c[M::MAP_LEFT], 3) > Analog_cross_free, LEFT);
    // These are the values before the Y negation, which is why up is tested as below the negative
    // threshold here, the reverse of applyXInputState().
    const int32_t lh = m.axisValue(c[M::MAP_LSTICK_HORZ], 1), lv = m.axisValue(c[M::MAP_LSTICK_VERT], 2);
    const int32_t rh = m.axisValue(c[M::MAP_RSTICK_HORZ], 1), rv = m.axisValue(c[M::MAP_RSTICK_VERT], 2);
    set(lh > Analog_free, LSTICK_RIGHT);
    set(lh < -Analog_free, LSTICK_LEFT);
    set(lv < -Analog_free, LSTICK_UP);
    set(lv > Analog_free, LSTICK_DOWN);
    set(rh > Analog_free, RSTICK_RIGHT);
    set(rh < -Analog_free, RSTICK_LEFT);
    set(rv < -Analog_free, RSTICK_UP);
    set(rv > Analog_free, RSTICK_DOWN);
    updateWord(w);
}

// Reads this pad's device, or looks for one if it has none. True lets update() go on to vibration;
// it is also returned after a detection attempt, whatever came of it, so it does not promise fresh
// input.
bool sPad::Pad::readDevice() {
    sPad* s = mpOwner;
    if (!s) return false;
    if (Kind == KIND_NONE) {
        // Pads fill up in order: pad 2 does not search while pad 0 or pad 1 has no device, so a
        // newly attached controller goes to the lowest free pad.
        for (int i = 0; i < Pad_no && i < int(kPads); ++i)
            if (s->mPad[i].Kind == KIND_NONE) return false;
        // Input_attr holds what the last detection left over. Once DirectInput has failed for this
        // pad, automatic retries look for XInput alone.
        s->detectPad(uint32_t(Pad_no), Input_attr);
        return true;
    }
    if (Kind == KIND_DINPUT) {
        in::DirectInputDevice8* dev = s->getDevice(Socket_no);
        // The device has gone from the shared table, so the pad is marked as empty and detection
        // takes over at the next update.
        if (!dev) {
            Rno = 0;
            Kind = KIND_NONE;
            return false;
        }
        // Poll fails when the device is not acquired, for example after the window lost the
        // foreground. It is acquired again here, but its state is first read at the next update;
        // until then the pad keeps its previous values.
        if (in::failed(dev->Poll())) {
            in::Result r;
            do r = dev->Acquire();
            while (r == in::DIERR_INPUTLOST);
            // S_FALSE means that the device was already acquired and polling failed all the same.
            // It is given up like an unplugged one, so that detection can start afresh.
            if (r == in::S_FALSE || r == in::DIERR_UNPLUGGED) releaseDevice();
            return false;
        }
        if (in::failed(dev->GetDeviceState(Map::kStateSize, JoyPadMapping.mState))) return false;
        // While mActive is off the device is still read, so a disconnect is noticed, but the pad
        // shows no input.
        if (s->mActive) applyDirectInputState();
        else clearState();
        return true;
    }
    in::XInputState state{};
    // A failed read is taken as a disconnect. Releasing the pad sets its Kind to none, which leads
    // to detection at a later update.
    if (in::XInputGetState(Socket_no, &state) != in::ERROR_SUCCESS) {
        releaseDevice();
        return false;
    }
    if (s->mActive) applyXInputState(&state.Gamepad);
    else clearState();
    return true;
}

// Kind and Socket_no say which device to shut down, so they must still be valid in the two
// branches below; Kind is reset after them. Be_flag stays set, which keeps update() polling the
// pad and searching for a replacement.
void sPad::Pad::releaseDevice() {
    if (Kind == KIND_XINPUT_FIRST) {
        in::XInputVibration off{0, 0};
        in::XInputSetState(Socket_no, &off);
    }
    if (mpOwner && Kind == KIND_DINPUT && Socket_no < kPads && mpOwner->mpDevice[Socket_no]) {
        mpOwner->mpDevice[Socket_no]->Unacquire();
        mpOwner->mpDevice[Socket_no]->Release();
        // An emptied entry is what lets enumDevicesCallback() put another device into this slot.
        mpOwner->mpDevice[Socket_no] = nullptr;
    }
    Rno = 0;
    Kind = KIND_NONE;
    mStopRequest = 0;
    clearState();
    clearVibration();
}

// Starts a level ramp from start to end lasting time frames, in one motor's set of slots. The
// length is converted to milliseconds at the current frame rate: 30 frames at 60 per second make
// 500. A later change of rate does not affect a running ramp.
void sPad::Pad::addVibration(VibrationSlot* slots, uint16_t start, uint16_t end, uint16_t time) {
    if (time == 0) return;
    const float fps = mainFps();
    const float ms = float(time) / fps * 1000.0f;
    // A rate that makes the envelope shorter than a millisecond (or no rate)
    // would divide the slope by zero.
    if (!(ms >= 1.0f) || ms > 2147483647.0f) return;
    const int32_t duration = int32_t(ms);
    // Levels have 8 fraction bits. Fading from 65535 to 0 in 500 ms gives -16776960 / 500 = -33553
    // per millisecond; without the fraction bits slow ramps would round to a slope of 0.
    const int32_t slope = ((int32_t(end) << 8) - (int32_t(start) << 8)) / duration;
    VibrationSlot* slot = nullptr;
    for (uint32_t i = 0; i < kSlots && !slot; ++i)
        if (!slots[i].active) slot = &slots[i];
    if (!slot) {
        // With no free slot the ramp closest to its end gives way, provided the new one lasts
        // longer. If the least time left is 200 ms, a 500 ms ramp replaces it and a 150 ms ramp is
        // dropped.
        VibrationSlot* least = &slots[0];
        for (uint32_t i = 1; i < kSlots; ++i)
            if (slots[i].remaining < least->remaining) least = &slots[i];
        if (least->remaining >= duration) return;
        slot = least;
    }
    slot->value = int32_t(start) << 8;
    slot->remaining = duration;
    slot->slope = slope;
    slot->active = 1;
}

namespace {
using PadT = sPad::Pad;
PadT* asPad(void* o) { return static_cast<PadT*>(o); }
} // namespace

void sPad::Pad::createPropertyList(KxPropertyList* list) {
    KxObject::createPropertyList(list);
    // Asks for both input kinds regardless of Input_attr. This brings DirectInput back for a pad
    // whose earlier attempt had removed it.
    list->addEvent(this, "detect", +[](void* o) {
        PadT* p = asPad(o);
        if (p->mpOwner) p->mpOwner->detectPad(uint32_t(p->Pad_no), ATTR_XINPUT | ATTR_DINPUT);
    });
    // Values that come from the device or from detection are shown but neither edited nor saved.
    constexpr uint16_t RO = PF_READONLY | PF_NOSAVE;
    list->addMarker(PT_GROUP, "Info");
    list->addField(this, PT_U8, "Be_flag", &Be_flag, PF_NOSAVE);
    list->addField(this, PT_U8, "Rno", &Rno, RO);
    list->addField(this, PT_S8, "Pad_no", &Pad_no, RO);
    list->addField(this, PT_U8, "Kind", &Kind, RO);
    list->addField(this, PT_U32, "Socket_no", &Socket_no, RO);
    list->addField(this, PT_U32, "Ability", &Ability, RO);
    list->addField(this, PT_U32, "Input_attr", &Input_attr, RO);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "Free");
    list->addField(this, PT_S16, "Analog_free", &Analog_free);
    list->addField(this, PT_S16, "Analog_cross_free", &Analog_cross_free);
    list->addField(this, PT_U8, "Trigger_free", &Trigger_free);
    list->addField(this, PT_S8, "Press_free", &Press_free);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "State");
    list->addField(this, PT_U32, "On", &On, RO);
    list->addField(this, PT_U32, "Old", &Old, RO);
    list->addField(this, PT_U32, "Trg", &Trg, RO);
    list->addField(this, PT_U32, "Rel", &Rel, RO);
    list->addField(this, PT_U32, "Chg", &Chg, RO);
    list->addField(this, PT_U32, "Rep", &Rep, RO);
    list->addField(this, PT_S32, "Rx", &Rx, RO);
    list->addField(this, PT_S32, "Ry", &Ry, RO);
    list->addField(this, PT_U8, "Rz/RT", &RT, RO);
    list->addField(this, PT_S32, "Lx", &Lx, RO);
    list->addField(this, PT_S32, "Ly", &Ly, RO);
    list->addField(this, PT_U8, "Lz/LT", &LT, RO);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "Repeat");
    // The repeat times go through accessors because the pad stores a reload count, which has to be
    // recomputed whenever either time changes.
    list->addAccessor(
        this, PT_U16, "RepeatStartTime", +[](void* o, uint32_t) -> uint16_t { return asPad(o)->getRepeatStartTime(); },
        +[](void* o, uint16_t v, uint32_t) { asPad(o)->setRepeatStartTime(v); });
    list->addAccessor(
        this, PT_U16, "RepeatTime", +[](void* o, uint32_t) -> uint16_t { return asPad(o)->getRepeatTime(); },
        +[](void* o, uint16_t v, uint32_t) { asPad(o)->setRepeatTime(v); });
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "Vibration");
    // Low uses slot set 1, sent as the second motor speed, and high uses set 0, sent as the first.
    // The same pairing holds in update() and updateXInputVibration().
    list->addEvent(this, "VibLow", +[](void* o) {
        PadT* p = asPad(o);
        p->addVibration(p->mSlots[1], p->mVibStartValue, p->mVibEndValue, p->mVibTime);
    });
    list->addEvent(this, "VibHigh", +[](void* o) {
        PadT* p = asPad(o);
        p->addVibration(p->mSlots[0], p->mVibStartValue, p->mVibEndValue, p->mVibTime);
    });
    // Just leaves a request; the motors are stopped when updateXInputVibration() next runs for
    // this pad.
    list->addEvent(this, "VibStop", +[](void* o) { asPad(o)->mStopRequest = 1; });
    list->addField(this, PT_U16, "mVibTime", &mVibTime);
    list->addField(this, PT_U16, "mVibStartValue", &mVibStartValue);
    list->addField(this, PT_U16, "mVibEndValue", &mVibEndValue);
    // Unlike the events above, these switches wait for update(), which starts the ramp after a
    // successful read and then turns them off.
    list->addField(this, PT_BOOL, "mTriggerVibLow", &mTriggerVibLow);
    list->addField(this, PT_BOOL, "mTriggerVibHigh", &mTriggerVibHigh);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addField(this, PT_CLASS, "JoyPadMapping", &JoyPadMapping, PF_SET1);
}

// ---- system ----

sPad::sPad() {
    gPad = this;
    // Has to come before detectPad(): the DirectInput enumeration callback finds the system
    // through the pad's mpOwner and gives up when it is null.
    for (uint32_t i = 0; i < kPads; ++i) {
        mPad[i].mpOwner = this;
        mPad[i].Pad_no = int8_t(i);
    }
    // When this is false, XInput capabilities are not queried and no vibration is sent, which
    // leaves DirectInput as the way to bind a pad.
    mXInput = in::getSystemVersion() >= 0x0501;
    sApp* app = IApp();
    // A failure here is not fatal. The pointer stays null, openDirectInputDevice() then returns
    // false, and XInput pads can still be bound.
    if (in::failed(in::DirectInput8Create(app ? app->mInstance : nullptr, in::DIRECTINPUT_VERSION, &mpDirectInput)))
        mpDirectInput = nullptr;
    for (uint32_t i = 0; i < kPads; ++i) detectPad(i, ATTR_XINPUT | ATTR_DINPUT);
    if (app) registerItems();
}

// The motors are stopped first, while Kind and Socket_no still name the devices, since XInput
// would otherwise keep the last speed. The DirectInput devices go before the interface that
// created them. The pads lose their owner last, so a later readDevice() on one returns false.
sPad::~sPad() {
    for (Pad& p : mPad) {
        if (p.Kind == KIND_XINPUT_FIRST) {
            in::XInputVibration off{0, 0};
            in::XInputSetState(p.Socket_no, &off);
        }
    }
    for (auto*& d : mpDevice) {
        if (!d) continue;
        d->Unacquire();
        d->Release();
        d = nullptr;
    }
    if (mpDirectInput) mpDirectInput->Release();
    mpDirectInput = nullptr;
    if (gPad == this) gPad = nullptr;
    for (Pad& p : mPad) {
        p.Rno = 0;
        p.Kind = KIND_NONE;
        p.clearState();
        p.clearVibration();
        p.mpOwner = nullptr;
    }
}

// Offers the mapping of pad 0 alone as choices in the application's joypad group, with the names
// from kCodeNames. The accessors widen the stored byte to the 32-bit value used there and narrow
// it again on writing. They point straight into mPad[0], so this object must outlive the use of
// the items.
void sPad::registerItems() {
    sApp* app = IApp();
    for (uint32_t k = 0; k < Map::MAP_COUNT; ++k) {
        KxPropertyNode n;
        n.initAccessor(
            &mPad[0].JoyPadMapping.mCode[k], PT_U32, kItemNames[k],
            kxPropFn(+[](void* o, uint32_t) -> uint32_t { return *static_cast<uint8_t*>(o); }),
            kxPropFn(+[](void* o, uint32_t v, uint32_t) { *static_cast<uint8_t*>(o) = uint8_t(v); }), 0, nullptr,
            nullptr);
        app->addEnumItem(sApp::GROUP_JOYPAD, n, kCodeNames, nullptr, nullptr);
    }
}

void sPad::enableXInput(bool enable) {
    if (mXInput) in::XInputEnable(enable);
}

// Marks the pads and returns at once. For an XInput gamepad the request stays until the driver
// accepts the zero speeds or the device is released.
void sPad::stopAllVibration() {
    for (Pad& p : mPad) p.mStopRequest = 1;
}

// Pads are handled in index order, so a lower pad gets the first chance at a free device.
void sPad::update() {
    const sMain* m = IMain();
    const uint64_t now = m ? m->mTimer : 0;
    // Zero stands for no earlier update. The first call therefore sees no time passed instead of
    // the whole time since the timer began.
    if (mLastTimer == 0) mLastTimer = now;
    // Set before the loop because button repeat and vibration ramps both read it while the pads
    // are handled.
    mElapsed = uint32_t(now - mLastTimer);
    mLastTimer = now;
    for (uint32_t i = 0; i < kPads; ++i) {
        Pad& p = mPad[i];
        if (!p.Be_flag) continue;
        // A failed read also skips the vibration part, so a pending trigger switch survives until
        // a read succeeds.
        if (!p.readDevice()) continue;
        if (p.mTriggerVibHigh) {
            p.addVibration(p.mSlots[0], p.mVibStartValue, p.mVibEndValue, p.mVibTime);
            p.mTriggerVibHigh = false;
        }
        if (p.mTriggerVibLow) {
            p.addVibration(p.mSlots[1], p.mVibStartValue, p.mVibEndValue, p.mVibTime);
            p.mTriggerVibLow = false;
        }
        updateXInputVibration(p, i);
    }
}

// Binds pad index to a free device of the kinds in flags and returns whether one was found. An
// existing device is released first, so a call on a working pad makes it start over. On failure
// the pad's old numbers are put back.
bool sPad::detectPad(uint32_t index, uint32_t flags) {
    const sMain* m = IMain();
    // Keeps the low 31 bits so that the time fits the signed mDetectTime entry without becoming
    // negative.
    const int32_t now = int32_t(uint32_t(m ? m->mTimer : 0) & 0x7FFFFFFFu);
    if (index >= kPads) return false;
    // Limits each pad to one attempt per 1000 ms, since readDevice() asks again at every update. A
    // refused call returns before anything is released.
    if (int64_t(now) - mDetectTime[index] < 1000) return false;
    mDetectTime[index] = now;
    Pad& p = mPad[index];
    if (p.Kind != KIND_NONE) p.releaseDevice();
    const uint32_t oldSocket = p.Socket_no;
    const int8_t oldNo = p.Pad_no;
    p.Pad_no = int8_t(index);

    // 4 stands for none found. The loop takes the first connected XInput port that no other
    // enabled pad holds. This pad's own port counts as free, because its Kind has been reset by
    // now.
    uint32_t socket = 4;
    for (uint32_t s = 0; s < kPads && socket == 4; ++s) {
        bool taken = false;
        for (const Pad& o : mPad)
            if (o.Be_flag == 1 && o.Socket_no == s && o.Kind >= KIND_XINPUT_FIRST) taken = true;
        if (taken) continue;
        in::XInputState st{};
        if (in::XInputGetState(s, &st) == in::ERROR_SUCCESS) socket = s;
    }
    p.Socket_no = socket;
    // With no port found, Socket_no is 4, which is not an XInput user index. The capability query
    // then fails and DirectInput gets its turn.
    if ((flags & ATTR_XINPUT) && readXInputCapabilities(p)) {
        p.Rno = 1;
    } else if (flags & ATTR_DINPUT) {
        // DirectInput slots are indices into mpDevice and are counted apart from XInput ports, so
        // an XInput pad and a DirectInput pad may both have Socket_no 0.
        uint32_t slot = 4;
        for (uint32_t s = 0; s < kPads && slot == 4; ++s) {
            bool taken = false;
            for (const Pad& o : mPad)
                if (o.Be_flag == 1 && o.Socket_no == s && o.Kind == KIND_DINPUT) taken = true;
            if (!taken) slot = s;
        }
        // Must be set before the device is opened, because the enumeration callback stores the new
        // device under this index.
        p.Socket_no = slot;
        if (openDirectInputDevice(p)) {
            p.Rno = 1;
        } else {
            p.Kind = KIND_NONE;
            p.Rno = 0;
            // Remembered in Input_attr below, this keeps the automatic retries from repeating the
            // DirectInput enumeration.
            flags &= ~uint32_t(ATTR_DINPUT);
        }
    }
    p.Input_attr = flags;
    if (p.Kind != KIND_NONE) {
        p.Be_flag = 1;
        p.Pad_no = int8_t(index);
        p.clearState();
        p.mRepeatDelay = uint16_t(mSysRepeadStDefault);
        // The interval is capped at the delay so that the subtraction cannot go below zero: delay
        // 500 and interval 100 give a reload of 400.
        const uint32_t interval = mSysRepeadNxDefault < p.mRepeatDelay ? mSysRepeadNxDefault : p.mRepeatDelay;
        p.mRepeatReload = uint16_t(p.mRepeatDelay - interval);
        std::memset(p.mRepeatCount, 0, sizeof p.mRepeatCount);
        p.clearVibration();
        return true;
    }
    p.Socket_no = oldSocket;
    p.Pad_no = oldNo;
    // The pad stays enabled while an input kind is left to try. If DirectInput was the sole kind
    // asked for and it failed, update() ignores the pad until detection is started again from
    // elsewhere.
    p.Be_flag = (flags & (ATTR_XINPUT | ATTR_DINPUT)) != 0;
    return false;
}

// Fills Ability and derives Kind from the position of the subtype in kSubtypes: a wheel, at index
// 3, becomes KIND_XINPUT_FIRST + 3. The plain gamepad must stay at index 0, because the vibration
// code compares Kind with KIND_XINPUT_FIRST. A subtype missing from the table leaves the pad
// unbound.
bool sPad::readXInputCapabilities(Pad& p) {
    if (!mXInput) return false;
    in::XInputCapabilities caps{};
    if (in::XInputGetCapabilities(p.Socket_no, in::XINPUT_FLAG_GAMEPAD, &caps) != in::ERROR_SUCCESS) return false;
    p.Ability = caps.SubType == in::XINPUT_DEVSUBTYPE_GAMEPAD ? 3 : 0;
    if (caps.Flags & in::XINPUT_CAPS_VOICE_SUPPORTED) p.Ability += 0x20;
    for (uint32_t i = 0; i < 8; ++i) {
        if (kSubtypes[i] != caps.SubType) continue;
        p.Kind = uint8_t(KIND_XINPUT_FIRST + i);
        return true;
    }
    return false;
}

// Called by DirectInput for the attached controllers, with the pad to fill as context. It takes
// the first suitable one. The enumeration runs on after that, but the check on Kind turns down the
// rest.
int sPad::enumDevicesCallback(const in::DeviceInstance* device, void* context) {
    Pad& p = *static_cast<Pad*>(context);
    sPad* s = p.mpOwner;
    if (!s || !device) return in::DIENUM_STOP;
    // Controllers that XInput can drive are left to it; otherwise one controller could appear on
    // two pads.
    if (s->mXInput && s->isXInputDevice(device->guidProduct)) return in::DIENUM_CONTINUE;
    // Compares instance identifiers with the devices already open, so that none is opened for a
    // second pad.
    for (in::DirectInputDevice8* d : s->mpDevice) {
        if (!d) continue;
        in::DeviceInstance info{};
        info.size = sizeof info;
        if (in::succeeded(d->GetDeviceInfo(&info)) && info.guidInstance == device->guidInstance)
            return in::DIENUM_CONTINUE;
    }
    // A pad without a free slot (4) takes nothing.
    if (p.Kind != KIND_NONE || p.Socket_no >= kPads || s->mpDevice[p.Socket_no]) return in::DIENUM_CONTINUE;
    in::DirectInputDevice8* dev = nullptr;
    if (in::failed(s->mpDirectInput->CreateDevice(device->guidInstance, &dev)) || !dev) return in::DIENUM_CONTINUE;
    s->mpDevice[p.Socket_no] = dev;
    // Tells openDirectInputDevice() that a device was taken, since the enumeration result does not
    // show it.
    p.Kind = KIND_DINPUT;
    p.Rno = 0;
    return in::DIENUM_CONTINUE;
}

// Looks for a device and prepares it for polling. The first pass accepts force-feedback devices,
// and a second pass accepts others if the first took none. Any failed setup step releases the
// device, and the caller then resets Kind.
bool sPad::openDirectInputDevice(Pad& p) {
    if (!mpDirectInput) return false;
    if (in::failed(mpDirectInput->EnumDevices(in::DI8DEVCLASS_GAMECTRL, &enumDevicesCallback, &p,
                                              in::DIEDFL_ATTACHEDONLY | in::DIEDFL_FORCEFEEDBACK)))
        return false;
    if (p.Kind != KIND_DINPUT &&
        in::failed(mpDirectInput->EnumDevices(in::DI8DEVCLASS_GAMECTRL, &enumDevicesCallback, &p, in::DIEDFL_ATTACHEDONLY)))
        return false;
    if (p.Kind != KIND_DINPUT) return false;
    if (p.Rno || p.Socket_no >= kPads || !mpDevice[p.Socket_no]) return false;
    in::DirectInputDevice8* dev = mpDevice[p.Socket_no];
    sApp* app = IApp();
    // Passes the device into the axis callback and its result back out. Stopping an enumeration
    // early still counts as success for DirectInput, so a failure needs its own flag.
    struct RangeJob {
        in::DirectInputDevice8* dev;
        bool ok;
    } job{dev, true};
    // This data format fixes the layout of the polled state, and the mapping codes are offsets
    // into it. Another format would make all the codes read the wrong inputs.
    bool ok = in::succeeded(dev->SetDataFormat(&in::c_dfDIJoystick2)) &&
              in::succeeded(dev->SetCooperativeLevel(app ? app->getWindowHandle() : nullptr,
                                                     in::DISCL_EXCLUSIVE | in::DISCL_FOREGROUND));
    if (ok) {
        ok = in::succeeded(dev->EnumObjects(
                 +[](const in::DeviceObjectInstance* o, void* c) -> int {
                     auto* j = static_cast<RangeJob*>(c);
                     // Gives the axes one common range, close to that of XInput sticks. The
                     // thresholds and the trigger scaling in applyDirectInputState() depend on it.
                     if ((o->type & in::DIDFT_AXIS) &&
                         in::failed(j->dev->SetRangeProperty(in::DIPH_BYID, o->type, -32767, 32767))) {
                         j->ok = false;
                         return in::DIENUM_STOP;
                     }
                     return in::DIENUM_CONTINUE;
                 },
                 &job, in::DIDFT_ALL)) &&
             job.ok;
    }
    in::DeviceInstance info{};
    info.size = sizeof info;
    if (ok) ok = in::succeeded(dev->GetDeviceInfo(&info));
    if (!ok) {
        // A device that could not be set up would hold its slot for ever.
        dev->Release();
        mpDevice[p.Socket_no] = nullptr;
        return false;
    }
    if (app) {
        app->setGroupDescription(sApp::GROUP_JOYPAD, info.productName);
        // The registry is written just when a different product is found, not at each detection.
        const KxString stored = app->getRegistry().getString("JOYPAD", "ProductName", "");
        if (std::strcmp(stored.c_str(), info.productName) != 0)
            app->getRegistry().writeString("JOYPAD", "ProductName", info.productName);
    }
    // The device is not acquired yet. The first Poll in readDevice() therefore fails and leads to
    // the Acquire call there, and input starts one update later.
    return true;
}

namespace {
// The hexadecimal number of four digits after the tag, 0 when there is none.
uint32_t hexAfter(const char* text, const char* tag) {
    const char* at = std::strstr(text, tag);
    if (!at) return 0;
    unsigned v = 0;
    char fmt[16];
    // Builds the scan format from the tag: VID_ becomes VID_%4X, which reads 0x12AB from VID_12AB.
    // The tag may hold at most 12 characters to fit the buffer, and no percent sign.
    std::snprintf(fmt, sizeof fmt, "%s%%4X", tag);
    return std::sscanf(at, fmt, &v) == 1 ? v : 0;
}
} // namespace

// Searches the system's plug-and-play entities for one whose identifier contains IG_, the mark of
// an XInput device, and whose vendor and product numbers match. If the query fails the answer is
// false, and the controller is treated as a DirectInput one. The query runs anew for each device
// checked, which makes detection costly.
bool sPad::isXInputDevice(const in::Guid& product) {
    in::WmiServices* services = nullptr;
    if (in::failed(in::WmiConnect("\\\\.\\root\\cimv2", &services)) || !services) return false;
    bool found = false;
    in::WmiEnumerator* e = nullptr;
    if (in::succeeded(services->SetProxyBlanket()) &&
        in::succeeded(services->CreateInstanceEnum("Win32_PNPEntity", &e)) && e) {
        for (;;) {
            const char* ids[20];
            uint32_t n = 0;
            if (in::failed(e->Next(10000, 20, ids, &n)) || n == 0) break;
            for (uint32_t i = 0; i < n && !found; ++i) {
                if (!ids[i] || !std::strstr(ids[i], "IG_")) continue;
                const uint32_t vid = hexAfter(ids[i], "VID_"), pid = hexAfter(ids[i], "PID_");
                // DirectInput keeps the product number in the high half of data1 and the vendor
                // number in the low half: vendor 1234 and product ABCD compare as ABCD1234.
                if (((pid << 16) | vid) == product.data1) found = true;
            }
            if (found) break;
        }
        e->Release();
    }
    services->Release();
    return found;
}

// Advances the ramps of one motor by the elapsed milliseconds and returns the highest level, not
// the sum. It changes the slots, so it may be called once per update for each set. Levels below
// zero count as 0.
int32_t sPad::getVibrationLevel(Pad::VibrationSlot* slots, uint32_t elapsed) {
    int32_t best = 0;
    for (uint32_t i = 0; i < kSlots; ++i) {
        Pad::VibrationSlot& s = slots[i];
        if (!s.active) continue;
        const int64_t left = int64_t(s.remaining) - elapsed;
        if (left <= 0) {
            s.active = 0;
            s.remaining = 0;
        } else {
            s.remaining = int32_t(left);
        }
        // A slot that ends in this update still contributes its last value. It moves by the full
        // elapsed time, so it can pass its end level: with 10 ms left and 16 ms elapsed it goes 6
        // ms too far, which is why the caller limits the result.
        s.value = saturate(int64_t(s.value) + int64_t(s.slope) * elapsed);
        const int32_t v = s.value >> 8;
        if (v > best) best = v;
    }
    return best;
}

// Handles a stop request first, then a wait after a failed send, and then the ramps. Pads of other
// kinds are left alone.
void sPad::updateXInputVibration(Pad& p, uint32_t) {
    if (!mXInput || p.Kind != KIND_XINPUT_FIRST) return;
    if (p.mStopRequest) {
        std::memset(p.mSlots, 0, sizeof p.mSlots);
        p.mVibrating = 0;
        p.mResend = 0;
        in::XInputState st{};
        if (in::XInputGetState(p.Socket_no, &st) == in::ERROR_SUCCESS) {
            in::XInputVibration off{0, 0};
            const uint32_t r = in::XInputSetState(p.Socket_no, &off);
            // The request is dropped once the zero speeds are accepted or the device reports busy.
            // Otherwise it stays set and the stop is tried again at the next update.
            if (r == in::ERROR_SUCCESS || r == in::ERROR_BUSY) {
                p.mSentLevel[0] = p.mSentLevel[1] = 0;
                p.mStopRequest = 0;
            }
        }
        return;
    }
    // The ramps do not advance during this wait, so a failed send lengthens them by the updates
    // skipped.
    if (p.mRetryWait) {
        --p.mRetryWait;
        return;
    }
    if (p.Input_attr & ATTR_NO_VIBRATION) return;
    uint32_t first = uint32_t(getVibrationLevel(p.mSlots[0], mElapsed));
    uint32_t second = uint32_t(getVibrationLevel(p.mSlots[1], mElapsed));
    // When the vibration system exists and has this pad enabled, it receives the pad's own levels
    // and its answers replace them.
    if (sVibration* v = IVibration()) {
        const int pad = p.Pad_no;
        if (v->isPadEnabled(uint32_t(pad))) {
            first = v->getPadLevel1(uint32_t(pad), first);
            second = v->getPadLevel2(uint32_t(pad), second);
        }
    }
    // A motor speed is 16 bits: an envelope that overshoots its end runs at full.
    if (first > 0xFFFF) first = 0xFFFF;
    if (second > 0xFFFF) second = 0xFFFF;
    // Nonzero levels are sent at every update. When they fall to zero, one zero is sent to stop
    // the motors; after that a zero goes out again once more than 120 idle updates have passed.
    bool send = false;
    if (first || second) {
        send = true;
        p.mVibrating = 1;
    } else if (p.mVibrating) {
        send = true;
        p.mVibrating = 0;
    } else if (++p.mIdleFrames > 120) {
        send = true;
    }
    if (p.mResend) send = true;
    if (!send) return;
    p.mSentLevel[0] = first;
    p.mSentLevel[1] = second;
    in::XInputVibration vib{uint16_t(first), uint16_t(second)};
    p.mIdleFrames = 0;
    if (in::XInputSetState(p.Socket_no, &vib) != in::ERROR_SUCCESS) {
        // Skips the next two updates and then forces a send. Without mResend a failed stop would
        // be lost, because mVibrating is already 0 by then.
        p.mRetryWait = 2;
        p.mResend = 1;
    } else {
        p.mResend = 0;
    }
}

// The decide and cancel buttons and the default repeat times can be saved. The repeat defaults
// reach a pad at its next successful detection, not at once.
void sPad::createPropertyList(KxPropertyList* list) {
    cSystem::createPropertyList(list);
    list->addField(this, PT_BOOL, "mXInput", &mXInput, PF_READONLY | PF_NOSAVE);
    list->addField(this, PT_U32, "mDecideButton", &mDecideButton);
    list->addField(this, PT_U32, "mCancelButton", &mCancelButton);
    list->addField(this, PT_U32, "mSysRepeadStDefault", &mSysRepeadStDefault);
    list->addField(this, PT_U32, "mSysRepeadNxDefault", &mSysRepeadNxDefault);
    list->addField(this, PT_CLASS, "mPad", &mPad[0], PF_ARRAY | PF_SET1, kPads);
    // Not saved, so a stored configuration cannot bring the pads up with their input switched off.
    list->addField(this, PT_BOOL, "mActive", &mActive, PF_NOSAVE);
}
