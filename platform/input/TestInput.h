// Test control of the input devices: controllers that DirectInput lists,
// the system mouse, the four XInput user slots, the PnP device list of the
// device-management query, and what every device was asked to do.
#pragma once
#include "platform/input/Input.h"

#include <cstdint>
#include <string>
#include <vector>

namespace plat::input {

// Back to nothing attached, no faults, every record cleared.
void resetInputForTest();

// DirectInput8Create answers E_FAIL while set.
void refuseDirectInput(bool refuse);
// The system mouse cannot be created while set.
void refuseMouseDevice(bool refuse);
void setSystemVersion(uint32_t majorMinor);

// A game controller that DirectInput lists from now on. Its objects: the
// six axes, two sliders, one hat and `buttons` buttons.
struct ControllerDesc {
    Guid instance{};
    Guid product{};
    const char* productName = "Test Pad";
    bool forceFeedback = false;
    uint32_t buttons = 32;
};
uint32_t attachController(const ControllerDesc& desc);   // a handle, from 1
// No longer listed; an open device reads unplugged (Poll: input lost;
// Acquire: unplugged).
void unplugController(uint32_t handle);
// Its state in the extended joystick layout (272 bytes).
void setControllerState(uint32_t handle, const void* joyState2);
// The next Acquire calls answer these codes in turn, then DI_OK; Poll
// answers `poll` until changed; GetDeviceState answers `state`.
void scriptControllerAcquire(uint32_t handle, const std::vector<Result>& codes);
void setControllerPoll(uint32_t handle, Result poll);
void setControllerStateResult(uint32_t handle, Result state);
// Set up fails at the step: 1 data format, 2 cooperative level, 3 range.
void failControllerSetup(uint32_t handle, uint32_t step);

// What an opened controller was told.
struct ControllerRecord {
    bool open = false;             // a device object for it exists
    uint32_t creations = 0;        // devices created for it
    bool formatJoystick2 = false;  // the extended joystick format was set
    uint32_t cooperativeFlags = 0;
    Window* cooperativeWindow = nullptr;
    std::vector<uint32_t> rangedObjects;   // type words of the objects given a range
    int32_t rangeMin = 0, rangeMax = 0;    // the last range set
    uint32_t acquires = 0, polls = 0, stateReads = 0;
};
ControllerRecord controllerRecord(uint32_t handle);

// The system mouse: its relative axes and eight buttons (non-zero: down),
// read once by the next GetDeviceState; Poll and Acquire as for
// controllers.
void setMouseState(int32_t dx, int32_t dy, int32_t wheel, const uint8_t buttons[8]);
void scriptMouseAcquire(const std::vector<Result>& codes);
void setMousePoll(Result poll);
struct MouseRecord {
    bool open = false;
    uint32_t cooperativeFlags = 0;
    bool formatMouse2 = false;
    uint32_t acquires = 0;
};
MouseRecord mouseRecord();

// XInput user slot: connected with capabilities and a state, or answering
// an error to every query.
void setXInputUser(uint32_t user, bool connected, uint8_t subType = XINPUT_DEVSUBTYPE_GAMEPAD, uint16_t flags = 0);
void setXInputState(uint32_t user, const XInputGamepad& pad);
void setXInputError(uint32_t user, uint32_t error);            // every query answers it (0 clears)
void setXInputSetStateResult(uint32_t user, uint32_t result);  // the next set-state calls
struct MotorCall {
    uint32_t user;
    uint16_t left, right;
    uint32_t result;
};
const std::vector<MotorCall>& motorCalls();
void clearMotorCalls();
uint32_t xinputStateQueries(uint32_t user);
// The last XInputEnable argument; -1 before any call.
int xinputEnabled();

// The PnP entities' device IDs the query enumerates.
void setPnpDeviceIds(const std::vector<std::string>& ids);
// The query fails at the step: 1 connect, 2 proxy blanket, 3 enumeration, 4 next.
void failWmiStep(uint32_t step);
// Objects of the query alive now (each one released gives 0).
uint32_t liveWmiObjects();
uint32_t wmiQueries();

} // namespace plat::input
