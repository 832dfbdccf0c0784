// The development pads against injected XInput and DirectInput devices:
// button words, edges and repeats on a stepped clock, the DirectInput
// conversion under every preset, detection order and throttling, release
// on read errors, and the motor envelopes with their send rules as the
// recorded motor calls show them.
#include "engine/app/sApp.h"
#include "engine/app/sPad.h"
#include "engine/app/sVibration.h"
#include "engine/core/KxPropertyList.h"
#include "platform/window/Window.h"
#include "tests/engine/app/InputTestSupport.h"
#include "tests/support/TempFolder.h"

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace in = plat::input;

namespace {

constexpr in::Guid kInstance{0x11111111, 1, 2, {1, 2, 3, 4, 5, 6, 7, 8}};
constexpr in::Guid kProduct{0x028E045E, 0, 0, {0, 0, 0, 0, 0, 0, 0, 0}};

using Pads = InputTest;

in::XInputGamepad buttons(uint16_t b) {
    in::XInputGamepad g{};
    g.wButtons = b;
    return g;
}

TEST_F(Pads, NoControllerLeavesEveryWordZeroAndRetriesPadZeroOncePerSecondByXInputOnly) {
    sPad pads;
    for (uint32_t i = 0; i < 4; ++i) {
        const sPad::Pad& p = pads.mPad[i];
        EXPECT_EQ(p.Kind, 0) << i;
        EXPECT_EQ(p.Be_flag, 1) << i;
        // The DirectInput open failed, so later automatic attempts ask XInput only.
        EXPECT_EQ(p.Input_attr, uint32_t(sPad::ATTR_XINPUT)) << i;
    }
    // Each detection asks user slot 0 once; only pad 0 tries again, at most once a second.
    const uint32_t atStart = in::xinputStateQueries(0);
    for (int f = 0; f < 30; ++f) {
        advance(33);
        pads.update();
    }
    EXPECT_EQ(in::xinputStateQueries(0), atStart);   // 990 ms: throttled
    advance(10);
    pads.update();
    EXPECT_EQ(in::xinputStateQueries(0), atStart + 1);
    for (const sPad::Pad& p : pads.mPad) EXPECT_EQ(p.On | p.Trg | p.Rep | uint32_t(p.Lx) | uint32_t(p.Ly), 0u);
}

TEST_F(Pads, XInputWordsFollowTheBitTableWithStrictStickThresholds) {
    in::setXInputUser(0, true, in::XINPUT_DEVSUBTYPE_GAMEPAD, in::XINPUT_CAPS_VOICE_SUPPORTED);
    sPad pads;
    sPad::Pad& p = pads.mPad[0];
    ASSERT_EQ(p.Kind, 4);
    EXPECT_EQ(p.Socket_no, 0u);
    EXPECT_EQ(p.Ability, 0x23u);
    struct Case {
        uint16_t xbuttons;
        uint8_t lt, rt;
        int16_t lx, ly, rx, ry;
        uint32_t word;
    } cases[] = {
        {in::XINPUT_GAMEPAD_A | in::XINPUT_GAMEPAD_BACK, 0, 0, 0, 0, 0, 0, sPad::A | sPad::BACK},
        {in::XINPUT_GAMEPAD_DPAD_UP | in::XINPUT_GAMEPAD_RIGHT_SHOULDER, 0, 0, 0, 0, 0, 0, sPad::UP | sPad::RB},
        {in::XINPUT_GAMEPAD_LEFT_THUMB | in::XINPUT_GAMEPAD_Y, 0, 0, 0, 0, 0, 0, sPad::LSTICK_PUSH | sPad::Y},
        {0, 128, 129, 0, 0, 0, 0, sPad::RTRIGGER},   // above Trigger_free only
        {0, 0, 0, 16383, -16383, 0, 0, 0},            // equal to Analog_free: no bit
        {0, 0, 0, 16384, -16384, -16384, 16384, sPad::LSTICK_RIGHT | sPad::LSTICK_DOWN | sPad::RSTICK_LEFT | sPad::RSTICK_UP},
        {0, 0, 0, -32768, 32767, 0, 0, sPad::LSTICK_LEFT | sPad::LSTICK_UP},
    };
    for (const Case& c : cases) {
        in::XInputGamepad g = buttons(c.xbuttons);
        g.bLeftTrigger = c.lt;
        g.bRightTrigger = c.rt;
        g.sThumbLX = c.lx, g.sThumbLY = c.ly, g.sThumbRX = c.rx, g.sThumbRY = c.ry;
        in::setXInputState(0, g);
        advance(33);
        pads.update();
        EXPECT_EQ(p.On, c.word) << std::hex << c.word;
        EXPECT_EQ(p.Lx, c.lx);
        EXPECT_EQ(p.Ry, c.ry);
        EXPECT_EQ(p.LT, c.lt);
    }
}

TEST_F(Pads, EdgesAndRepeatsFollowTheDelayAndTheInterval) {
    in::setXInputUser(0, true);
    sPad pads;
    sPad::Pad& p = pads.mPad[0];
    pads.update();   // the first frame takes the timer as its start
    EXPECT_EQ(pads.getElapsed(), 0u);
    in::setXInputState(0, buttons(in::XINPUT_GAMEPAD_A));
    // Frames of 10 ms: the press repeats at once, when the counter reaches
    // 240 (frame 24) and then each time it climbs the 24 ms back to it.
    std::vector<int> repeats;
    for (int f = 1; f <= 40; ++f) {
        advance(10);
        pads.update();
        if (f == 1) {
            EXPECT_EQ(p.Trg, uint32_t(sPad::A));
            EXPECT_EQ(p.Chg, uint32_t(sPad::A));
        } else {
            EXPECT_EQ(p.Trg, 0u);
        }
        if (p.Rep & sPad::A) repeats.push_back(f);
    }
    EXPECT_EQ(repeats, (std::vector<int>{1, 24, 27, 30, 33, 36, 39}));
    in::setXInputState(0, buttons(0));
    advance(10);
    pads.update();
    EXPECT_EQ(p.Rel, uint32_t(sPad::A));
    EXPECT_EQ(p.Old, uint32_t(sPad::A));
    EXPECT_EQ(p.On, 0u);
    // At 30 frames a second (33 ms) the 24 ms interval repeats every frame.
    in::setXInputState(0, buttons(in::XINPUT_GAMEPAD_B));
    repeats.clear();
    for (int f = 1; f <= 10; ++f) {
        advance(33);
        pads.update();
        if (p.Rep & sPad::B) repeats.push_back(f);
    }
    EXPECT_EQ(repeats, (std::vector<int>{1, 8, 9, 10}));   // 8 x 33 = 264 >= 240
}

TEST_F(Pads, RepeatAccessorsKeepTheIntervalOrDropItToZero) {
    sPad pads;
    sPad::Pad& p = pads.mPad[0];
    p.mRepeatDelay = 240;
    p.mRepeatReload = 216;
    EXPECT_EQ(p.getRepeatTime(), 24);
    p.setRepeatStartTime(300);
    EXPECT_EQ(p.getRepeatStartTime(), 300);
    EXPECT_EQ(p.getRepeatTime(), 24);
    p.setRepeatTime(300);   // not below the delay
    EXPECT_EQ(p.getRepeatTime(), 0);
    p.setRepeatTime(100);
    p.setRepeatStartTime(50);   // the interval is not smaller than the new delay
    EXPECT_EQ(p.getRepeatTime(), 0);
}

// The presets' codes, copied from the mapping table: A, B, X, Y, START,
// BACK, LB, RB, LS push, RS push as button numbers (-1: an axis).
struct PresetRow {
    uint32_t preset;
    int a, b, x, y, start, back, lt, lb, rt, rb, ls, rs;
    bool hat;   // pad directions on hat 0 (else buttons 12-15)
    uint32_t triggerType;
};
constexpr PresetRow kPresetRows[] = {
    {sPad::Map::PS2PAD, 2, 1, 3, 0, 9, 8, 4, 6, 5, 7, 10, 11, false, 0},
    {sPad::Map::PS2PAD2, 2, 1, 3, 0, 8, 9, 4, 6, 5, 7, 10, 11, true, 0},
    {sPad::Map::XBOXPAD, 0, 1, 2, 3, 8, 9, -1, 5, -1, 4, 6, 7, true, 1},
    {sPad::Map::X360PAD, 0, 1, 2, 3, 7, 6, -1, 4, -1, 5, 8, 9, true, 1},
    {sPad::Map::ELECOM, 2, 3, 0, 1, 11, 10, 4, 6, 5, 7, 8, 9, true, 0},
    {sPad::Map::NYKO, 0, 1, 2, 3, 9, 8, 6, 4, 7, 5, 11, 12, true, 0},
    {sPad::Map::BUFFALO, 2, 1, 3, 0, 9, 8, 4, 6, 5, 7, 10, 11, true, 0},
};

struct DirectPads : InputTest {
    uint32_t handle = 0;
    std::unique_ptr<sPad> pads;
    void SetUp() override {
        InputTest::SetUp();
        in::ControllerDesc desc;
        desc.instance = kInstance;
        desc.product = kProduct;
        handle = in::attachController(desc);
        pads.reset(new sPad);
        ASSERT_EQ(pads->mPad[0].Kind, 2);
    }
    void TearDown() override {
        pads.reset();
        InputTest::TearDown();
    }
    sPad::Pad& pad() { return pads->mPad[0]; }
    // Two frames: the first acquires the device, the second reads it.
    void read(const JoyState& s) {
        in::setControllerState(handle, s.bytes);
        advance(33);
        pads->update();
        advance(33);
        pads->update();
    }
};

TEST_F(DirectPads, EveryPresetMapsItsButtonsHatAndTriggers) {
    for (const PresetRow& r : kPresetRows) {
        SCOPED_TRACE(r.preset);
        pad().JoyPadMapping.applyPreset(r.preset);
        EXPECT_EQ(pad().JoyPadMapping.TriggerType, r.triggerType);
        const struct {
            int button;
            uint32_t bit;
        } presses[] = {{r.a, sPad::A},     {r.b, sPad::B},         {r.x, sPad::X},          {r.y, sPad::Y},
                       {r.start, sPad::START}, {r.back, sPad::BACK}, {r.lb, sPad::LB},       {r.rb, sPad::RB},
                       {r.ls, sPad::LSTICK_PUSH}, {r.rs, sPad::RSTICK_PUSH}, {r.lt, sPad::LTRIGGER},
                       {r.rt, sPad::RTRIGGER}};
        for (const auto& press : presses) {
            if (press.button < 0) continue;
            read(JoyState().button(uint32_t(press.button)));
            EXPECT_EQ(pad().On, press.bit) << "button " << press.button;
        }
        const struct {
            int32_t hat;
            uint32_t word;
        } hats[] = {{0, sPad::UP}, {9000, sPad::RIGHT}, {18000, sPad::DOWN}, {27000, sPad::LEFT}, {4500, sPad::UP | sPad::RIGHT}, {-1, 0}};
        for (const auto& h : hats) {
            if (!r.hat) break;
            read(JoyState().hat(h.hat));
            EXPECT_EQ(pad().On, h.word) << "hat " << h.hat;
        }
        if (!r.hat) {
            read(JoyState().button(12).button(15));
            EXPECT_EQ(pad().On, uint32_t(sPad::UP | sPad::LEFT));
        }
        if (r.triggerType) {
            // Triggers as axes: Z (and -Z for the 360 pad's right trigger).
            read(JoyState().axis(8, 32767));
            EXPECT_EQ(pad().LT, 255);
            EXPECT_TRUE(pad().On & sPad::LTRIGGER);
            read(JoyState());
            EXPECT_EQ(pad().LT, 127);   // at rest: half, not above 128
            EXPECT_EQ(pad().On & sPad::LTRIGGER, 0u);
        } else {
            read(JoyState().button(uint32_t(r.lt)));
            EXPECT_EQ(pad().LT, 255);
            EXPECT_EQ(pad().RT, 0);
        }
    }
}

TEST_F(DirectPads, SticksTakeTheirSignsAndThresholds) {
    struct Case {
        uint32_t preset;
        uint32_t offset;   // the axis moved
        int32_t value;
        int32_t lx, ly, rx, ry;
        uint32_t word;
    } cases[] = {
        {sPad::Map::BUFFALO, 0, 20000, 20000, 0, 0, 0, sPad::LSTICK_RIGHT},
        {sPad::Map::BUFFALO, 4, -20000, 0, 20000, 0, 0, sPad::LSTICK_UP},     // y is negated: up is positive
        {sPad::Map::BUFFALO, 4, 16383, 0, -16383, 0, 0, 0},                  // equal to Analog_free: no bit
        {sPad::Map::BUFFALO, 20, -30000, 0, 0, 0, 30000, sPad::RSTICK_UP},    // right vertical is RZ
        {sPad::Map::BUFFALO, 8, 30000, 0, 0, 30000, 0, sPad::RSTICK_RIGHT},   // right horizontal is Z
        {sPad::Map::X360PAD, 12, 30000, 0, 0, -30000, 0, sPad::RSTICK_LEFT},  // -RX
        {sPad::Map::X360PAD, 16, 30000, 0, 0, 0, 30000, sPad::RSTICK_UP},     // -(-RY)
    };
    for (const Case& c : cases) {
        pad().JoyPadMapping.applyPreset(c.preset);
        read(JoyState().axis(c.offset, c.value));
        EXPECT_EQ(pad().Lx, c.lx) << c.offset;
        EXPECT_EQ(pad().Ly, c.ly) << c.offset;
        EXPECT_EQ(pad().Rx, c.rx) << c.offset;
        EXPECT_EQ(pad().Ry, c.ry) << c.offset;
        // The X360 right trigger (-Z) rests at half; mask the triggers out.
        EXPECT_EQ(pad().On & ~uint32_t(sPad::LTRIGGER | sPad::RTRIGGER), c.word) << c.offset;
    }
}

TEST_F(DirectPads, AxisAndHatCodesPressButtonsPastTheirThresholds) {
    sPad::Map& m = pad().JoyPadMapping;
    m.mCode[sPad::Map::MAP_START] = 0;   // axis X
    m.mCode[sPad::Map::MAP_A] = 160;     // -POV: the hat's down reads up
    m.mCode[sPad::Map::MAP_UP] = 4;      // axis Y, direction up reads its value
    read(JoyState().axis(0, 8));
    EXPECT_EQ(pad().On & sPad::START, 0u);   // equal to Press_free
    read(JoyState().axis(0, 9).axis(4, 87));
    EXPECT_EQ(pad().On & (sPad::START | sPad::UP), uint32_t(sPad::START | sPad::UP));
    read(JoyState().axis(4, 86));
    EXPECT_EQ(pad().On & sPad::UP, 0u);   // Analog_cross_free is exclusive
    read(JoyState().hat(0));
    EXPECT_TRUE(pad().On & sPad::A);   // -POV swaps up and down: "down" of hat 0 is its up
    // Button 31 (code 79) reads like the others.
    m.mCode[sPad::Map::MAP_B] = 79;
    read(JoyState().button(31));
    EXPECT_TRUE(pad().On & sPad::B);
    read(JoyState().button(31, 0x20));   // the byte must be above 0x20
    EXPECT_FALSE(pad().On & sPad::B);
}

TEST_F(DirectPads, OpenSetsTheFormatTheLevelAndTheRangeOfEveryAxis) {
    const in::ControllerRecord r = in::controllerRecord(handle);
    EXPECT_TRUE(r.formatJoystick2);
    EXPECT_EQ(r.cooperativeFlags, in::DISCL_EXCLUSIVE | in::DISCL_FOREGROUND);
    EXPECT_EQ(r.rangedObjects.size(), 8u);   // six axes and two sliders; no hat or button
    EXPECT_EQ(r.rangeMin, -32767);
    EXPECT_EQ(r.rangeMax, 32767);
    EXPECT_EQ(pad().Socket_no, 0u);
    EXPECT_EQ(pad().Rno, 1);
    EXPECT_NE(pads->getDevice(0), nullptr);
}

TEST_F(DirectPads, ReadErrorsReleaseThePadAndLostInputIsRecovered) {
    read(JoyState().button(2));
    ASSERT_EQ(pad().On, uint32_t(sPad::A));
    // Input lost twice, then acquired: the pad stays.
    in::setControllerPoll(handle, in::DIERR_INPUTLOST);
    in::scriptControllerAcquire(handle, {in::DIERR_INPUTLOST, in::DIERR_INPUTLOST, in::DI_OK});
    advance(33);
    pads->update();
    EXPECT_EQ(pad().Kind, 2);
    EXPECT_EQ(pad().On, uint32_t(sPad::A));   // no read this frame
    // Already acquired (S_FALSE) releases the device.
    in::scriptControllerAcquire(handle, {in::S_FALSE});
    advance(33);
    pads->update();
    EXPECT_EQ(pad().Kind, 0);
    EXPECT_EQ(pad().On, 0u);
    EXPECT_EQ(pads->getDevice(0), nullptr);
    EXPECT_FALSE(in::controllerRecord(handle).open);
    EXPECT_EQ(pad().Be_flag, 1);   // detected again later
}

TEST_F(DirectPads, AnUnpluggedControllerIsReleasedAndAFailedSetupFreesItsSlot) {
    in::unplugController(handle);
    advance(33);
    pads->update();
    EXPECT_EQ(pad().Kind, 0);
    EXPECT_FALSE(in::controllerRecord(handle).open);
    // A controller whose set-up fails is not kept in a slot.
    in::ControllerDesc desc;
    desc.instance = {0x22222222, 0, 0, {}};
    const uint32_t broken = in::attachController(desc);
    in::failControllerSetup(broken, 3);
    EXPECT_FALSE(pads->detectPad(0, 0x18));   // throttled: within the second
    advance(1000);
    EXPECT_FALSE(pads->detectPad(0, 0x18));
    EXPECT_EQ(in::controllerRecord(broken).creations, 1u);
    EXPECT_FALSE(in::controllerRecord(broken).open);
    for (uint32_t s = 0; s < 4; ++s) EXPECT_EQ(pads->getDevice(s), nullptr);
    EXPECT_EQ(pad().Input_attr, uint32_t(sPad::ATTR_XINPUT));
}

TEST_F(Pads, DetectionTakesXInputFirstAndTellsTheSharedControllerApart) {
    // One controller both services list: the PnP list names it an XInput device.
    in::setXInputUser(0, true);
    in::ControllerDesc desc;
    desc.instance = kInstance;
    desc.product = kProduct;
    const uint32_t shared = in::attachController(desc);
    in::setPnpDeviceIds({"ACPI\\PNP0303\\4&1", "USB\\VID_045E&PID_028E&IG_00\\6&2A1B"});
    in::ControllerDesc other;
    other.instance = {0x33333333, 0, 0, {}};
    other.product = {0x00011234, 0, 0, {}};
    const uint32_t plain = in::attachController(other);
    {
        sPad pads;
        EXPECT_EQ(pads.mPad[0].Kind, 4);
        EXPECT_EQ(pads.mPad[0].Socket_no, 0u);
        EXPECT_EQ(pads.mPad[1].Kind, 2);   // the plain DirectInput pad
        EXPECT_EQ(pads.mPad[1].Socket_no, 0u);
        EXPECT_EQ(in::controllerRecord(shared).creations, 0u);
        EXPECT_EQ(in::controllerRecord(plain).creations, 1u);
        EXPECT_EQ(pads.mPad[2].Kind, 0);
        EXPECT_EQ(in::liveWmiObjects(), 0u);
    }
    // Without XInput (before 5.1) no capabilities are asked: DirectInput takes both.
    in::setSystemVersion(0x0500);
    {
        sPad pads;
        EXPECT_FALSE(pads.mXInput);
        EXPECT_EQ(pads.mPad[0].Kind, 2);
        EXPECT_EQ(pads.mPad[1].Kind, 2);
        EXPECT_EQ(in::controllerRecord(shared).creations, 1u);
    }
}

TEST_F(Pads, TheXInputTestParsesOnlyGameControllerIdsAndReleasesOnEveryPath) {
    struct Case {
        std::vector<std::string> ids;
        uint32_t failStep;
        bool expect;
    } cases[] = {
        {{"USB\\VID_045E&PID_028E&IG_00\\1"}, 0, true},
        {{"USB\\VID_045E&PID_028E\\1"}, 0, false},            // no "IG_"
        {{"USB\\VID_045E&PID_028F&IG_00\\1"}, 0, false},      // another product
        {{"HID\\IG_00&VID_045E"}, 0, false},                  // no product number: 0
        {{"USB\\VID_045E&PID_028E&IG_00\\1"}, 1, false},      // connect fails
        {{"USB\\VID_045E&PID_028E&IG_00\\1"}, 2, false},      // proxy blanket fails
        {{"USB\\VID_045E&PID_028E&IG_00\\1"}, 3, false},      // enumeration fails
        {{"USB\\VID_045E&PID_028E&IG_00\\1"}, 4, false},      // next fails
    };
    std::vector<std::string> many;
    for (int i = 0; i < 45; ++i) many.push_back("ROOT\\OTHER\\" + std::to_string(i));
    many.push_back("USB\\VID_045E&PID_028E&IG_02\\9");   // in the third batch of 20
    sPad pads;
    for (const Case& c : cases) {
        in::setPnpDeviceIds(c.ids);
        in::failWmiStep(c.failStep);
        EXPECT_EQ(pads.isXInputDevice(kProduct), c.expect) << c.ids[0] << " " << c.failStep;
        EXPECT_EQ(in::liveWmiObjects(), 0u);
    }
    in::failWmiStep(0);
    in::setPnpDeviceIds(many);
    EXPECT_TRUE(pads.isXInputDevice(kProduct));
}

TEST_F(Pads, XInputErrorsReleaseThePadAndStopItsMotors) {
    in::setXInputUser(0, true);
    sPad pads;
    ASSERT_EQ(pads.mPad[0].Kind, 4);
    in::clearMotorCalls();
    in::setXInputError(0, in::ERROR_DEVICE_NOT_CONNECTED);
    advance(33);
    pads.update();
    EXPECT_EQ(pads.mPad[0].Kind, 0);
    ASSERT_EQ(in::motorCalls().size(), 1u);
    EXPECT_EQ(in::motorCalls()[0].left, 0);
    EXPECT_EQ(in::motorCalls()[0].right, 0);
    // Back after a second: detected again.
    in::setXInputError(0, 0);
    advance(1000);
    pads.update();
    EXPECT_EQ(pads.mPad[0].Kind, 4);
}

struct Motors : InputTest {
    std::unique_ptr<sPad> pads;
    void SetUp() override {
        InputTest::SetUp();
        in::setXInputUser(0, true);
        pads.reset(new sPad);
        pads->update();   // the clock's start
        in::clearMotorCalls();
    }
    void TearDown() override {
        pads.reset();
        InputTest::TearDown();
    }
    sPad::Pad& pad() { return pads->mPad[0]; }
    void frame(uint64_t ms) {
        advance(ms);
        pads->update();
    }
    const std::vector<in::MotorCall>& calls() { return in::motorCalls(); }
};

TEST_F(Motors, AnEnvelopeRampsFromItsStartToItsEndInMilliseconds) {
    // 30 frames at 30 fps: 1000 ms from 0x7FFF to 0xFFFF; slope (0x800000) / 1000 = 8388.
    pad().mVibTime = 30;
    pad().mTriggerVibHigh = true;
    frame(100);
    ASSERT_EQ(calls().size(), 1u);
    EXPECT_EQ(calls()[0].left, (0x7FFF00 + 8388 * 100) >> 8);   // 36043
    EXPECT_EQ(calls()[0].right, 0);
    EXPECT_FALSE(pad().mTriggerVibHigh);
    pad().mTriggerVibLow = true;
    frame(100);
    ASSERT_EQ(calls().size(), 2u);
    EXPECT_EQ(calls()[1].left, (0x7FFF00 + 8388 * 200) >> 8);
    EXPECT_EQ(calls()[1].right, (0x7FFF00 + 8388 * 100) >> 8);
    // The last step overshoots the end: the motor runs at full, not wrapped.
    for (int i = 0; i < 7; ++i) frame(100);
    frame(150);   // 1050 ms: past the end
    EXPECT_EQ(calls().back().left, 0xFFFF);
}

TEST_F(Motors, AZeroTimeOrAnEnvelopeTooShortToDivideStartsNothing) {
    sPad::Pad::VibrationSlot* slots = pad().mSlots[0];
    pad().addVibration(slots, 0, 0xFFFF, 0);
    main->mFps = 3000.0f;   // one frame is a third of a millisecond
    pad().addVibration(slots, 0, 0xFFFF, 1);
    for (uint32_t i = 0; i < sPad::kSlots; ++i) EXPECT_EQ(slots[i].active, 0) << i;
}

TEST_F(Motors, ANinthEnvelopeReplacesTheShortestOnlyWhenThatIsShorter) {
    sPad::Pad::VibrationSlot* slots = pad().mSlots[0];
    for (uint16_t i = 0; i < 8; ++i) pad().addVibration(slots, 100, 100, uint16_t(30 + 3 * i));   // 1000 ms and up
    for (uint32_t i = 0; i < 8; ++i) ASSERT_EQ(slots[i].active, 1);
    pad().addVibration(slots, 7, 7, 15);   // 500 ms: shorter than every slot, dropped
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(slots[i].value, 100 << 8) << i;
    slots[5].remaining = slots[3].remaining = 200;   // two shortest: the first of equals goes
    pad().addVibration(slots, 7, 7, 15);
    EXPECT_EQ(slots[3].value, 7 << 8);
    EXPECT_EQ(slots[3].remaining, 500);
    EXPECT_EQ(slots[5].value, 100 << 8);
}

TEST_F(Motors, SendsWhileVibratingOnceMoreAtZeroThenIdlesUntilTheResend) {
    pad().mVibTime = 3;   // 100 ms
    pad().mVibStartValue = pad().mVibEndValue = 0x4000;
    pad().mTriggerVibHigh = true;
    frame(50);
    frame(50);   // the envelope runs out this frame: its last value is still sent
    ASSERT_EQ(calls().size(), 2u);
    EXPECT_EQ(calls()[1].left, 0x4000);
    frame(50);   // both at 0: sent once more
    ASSERT_EQ(calls().size(), 3u);
    EXPECT_EQ(calls()[2].left, 0);
    for (int i = 0; i < 120; ++i) frame(33);
    EXPECT_EQ(calls().size(), 3u);   // idle
    frame(33);                        // the 121st idle frame re-sends the zero state
    ASSERT_EQ(calls().size(), 4u);
    EXPECT_EQ(calls()[3].left, 0);
    EXPECT_EQ(calls()[3].right, 0);
}

TEST_F(Motors, AFailedSendWaitsTwoFramesAndIsSentAgain) {
    pad().mSlots[0][0] = {1, 100000, 0x1000 << 8, 0};
    in::setXInputSetStateResult(0, in::ERROR_BUSY);
    frame(33);
    ASSERT_EQ(calls().size(), 1u);
    in::setXInputSetStateResult(0, in::ERROR_SUCCESS);
    frame(33);
    frame(33);
    EXPECT_EQ(calls().size(), 1u);   // the retry wait
    frame(33);
    ASSERT_EQ(calls().size(), 2u);
    EXPECT_EQ(calls()[1].left, 0x1000);
    EXPECT_EQ(pad().mResend, 0);
}

TEST_F(Motors, StopRequestsSilenceTheMotorsAndLosingActivationStopsEveryPad) {
    pad().mSlots[0][0] = {1, 100000, 0x1000 << 8, 0};
    frame(33);
    pads->stopAllVibration();
    frame(33);
    ASSERT_EQ(calls().size(), 2u);
    EXPECT_EQ(calls()[1].left, 0);
    EXPECT_EQ(pad().mStopRequest, 0);
    EXPECT_EQ(pad().mSlots[0][0].active, 0);
    // A busy answer counts as done; an unanswered state query keeps the request.
    pad().mStopRequest = 1;
    in::setXInputSetStateResult(0, in::ERROR_BUSY);
    frame(33);
    EXPECT_EQ(pad().mStopRequest, 0);
    // The application's deactivation stops the vibration on the next update.
    in::setXInputSetStateResult(0, in::ERROR_SUCCESS);
    pad().mSlots[1][0] = {1, 100000, 0x2000 << 8, 0};
    frame(33);
    const size_t before = calls().size();
    sApp::windowProc(nullptr, plat::WM_ACTIVATEAPP, 0, 0);   // no application object: passes
    EXPECT_EQ(pad().mStopRequest, 0);
    {
        sApp app;
        sApp::windowProc(nullptr, plat::WM_ACTIVATEAPP, 0, 0);
        EXPECT_EQ(pad().mStopRequest, 1);
    }
    frame(33);
    ASSERT_EQ(calls().size(), before + 1);
    EXPECT_EQ(calls().back().right, 0);
}

TEST_F(Motors, NoVibrationOutputSendsNothing) {
    pad().Input_attr |= sPad::ATTR_NO_VIBRATION;
    pad().mSlots[0][0] = {1, 100000, 0x1000 << 8, 0};
    for (int i = 0; i < 130; ++i) frame(33);
    EXPECT_TRUE(calls().empty());
}

struct PadItems : TempFolderTest {
    void onEnter() override { plat::input::resetInputForTest(); }
    void TearDown() override {
        plat::input::resetInputForTest();
        TempFolderTest::TearDown();
    }
};

TEST_F(PadItems, TwentyJoypadItemsMapPadZeroAndTheProductNameIsWritten) {
    {
        std::ofstream ini("config.ini");
        ini << "[JOYPAD]\nA=5\nRSTICK_HORZ=-rz\nSTART=POV\nB=bogus\nProductName=Old Pad\n";
    }
    in::ControllerDesc desc;
    desc.instance = kInstance;
    desc.productName = "Bench Pad";
    in::attachController(desc);
    auto app = std::make_unique<sApp>();
    auto pads = std::make_unique<sPad>();
    uint32_t items = 0;
    for (uint32_t i = 0; i < app->getItemCount(); ++i)
        if (app->getItem(i)->mGroupMask == sApp::GROUP_JOYPAD) ++items;
    EXPECT_EQ(items, 20u);
    app->loadConfigItems(sApp::GROUP_JOYPAD);
    const sPad::Map& m = pads->mPad[0].JoyPadMapping;
    EXPECT_EQ(m.mCode[sPad::Map::MAP_A], 53);
    EXPECT_EQ(m.mCode[sPad::Map::MAP_RSTICK_HORZ], 148);
    EXPECT_EQ(m.mCode[sPad::Map::MAP_START], 32);
    EXPECT_EQ(m.mCode[sPad::Map::MAP_B], 49);   // an unknown name changes nothing (Buffalo: b1)
    EXPECT_STREQ(app->getGroupDescription(7), "Bench Pad");
    EXPECT_STREQ(app->getRegistry().getString("JOYPAD", "ProductName", "").c_str(), "Bench Pad");
    app.reset();   // writes the items while the pad system still holds them
    pads.reset();
    std::ifstream ini("config.ini");
    const std::string text((std::istreambuf_iterator<char>(ini)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("A=5"), std::string::npos);
    EXPECT_NE(text.find("LSTICK_VERT=Y"), std::string::npos);
}

TEST(PadProperties, TheMapAndThePadListTheirMembersInOrder) {
    sPad::Map map;
    KxPropertyList list;
    map.createPropertyList(&list);
    std::vector<std::string> names;
    for (KxPropertyNode* n = list.getFirst(); n; n = n->mpNewer) names.push_back(n->mName);
    const std::vector<std::string> expect = {"Rup", "Rright", "Rdown", "Rleft", "Lup", "Lright", "Ldown", "Lleft",
                                             "L2/LT", "R2/RT", "L1/LB", "R1/RB", "L3/LS", "R3/RS", "Select", "Start",
                                             "AnalogLx", "AnalogLy", "AnalogRx", "AnalogRy", "TriggerType", "PS2Pad",
                                             "PS2Pad2", "XboxPad", "X360Pad", "Elecom", "Nyko", "Buffalo"};
    EXPECT_EQ(names, expect);
    // Rup is the Y code: Buffalo's b0.
    EXPECT_EQ(list.findByName("Rup")->getU8(), 48);
    list.findByName("X360Pad")->fireEvent();
    EXPECT_EQ(map.TriggerType, 1u);
    EXPECT_EQ(map.mCode[sPad::Map::MAP_RT], 136);   // -Z
}

} // namespace
