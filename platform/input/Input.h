// DirectInput 8 and XInput 1.3, as the development pads, the mouse and the
// keyboard system use them. No pad is attached to a cabinet and no reader
// could be tested here, so every device is a record whose state tests
// inject (TestInput.h); creation always succeeds. The PnP device list that
// tells XInput controllers apart is empty unless a test fills it, so every
// controller reads as "not an XInput device".
//
// Codes and numbers are the values the platform documents.
#pragma once
#include <cstdint>

namespace plat {
struct Window;
}

namespace plat::input {

using Result = int32_t;

constexpr Result DI_OK = 0;
constexpr Result S_FALSE = 1;   // also DI_NOEFFECT: acquired already
constexpr Result E_FAIL = static_cast<Result>(0x80004005u);
constexpr Result E_INVALIDARG = static_cast<Result>(0x80070057u);
constexpr Result DIERR_INPUTLOST = static_cast<Result>(0x8007001Eu);
constexpr Result DIERR_NOTACQUIRED = static_cast<Result>(0x8007000Cu);
constexpr Result DIERR_UNPLUGGED = static_cast<Result>(0x80040209u);
constexpr Result DIERR_OTHERAPPHASPRIO = static_cast<Result>(0x80070005u);
constexpr Result DIERR_DEVICENOTREG = static_cast<Result>(0x80040154u);

constexpr bool succeeded(Result r) { return r >= 0; }
constexpr bool failed(Result r) { return r < 0; }

struct Guid {
    uint32_t data1;
    uint16_t data2;
    uint16_t data3;
    uint8_t data4[8];
    bool operator==(const Guid&) const = default;
};

constexpr Guid GUID_SysMouse{0x6F1D2B60, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

constexpr uint32_t DIRECTINPUT_VERSION = 0x0800;
constexpr uint32_t DI8DEVCLASS_GAMECTRL = 4;
constexpr uint32_t DIEDFL_ATTACHEDONLY = 0x001;
constexpr uint32_t DIEDFL_FORCEFEEDBACK = 0x100;
constexpr int DIENUM_STOP = 0;
constexpr int DIENUM_CONTINUE = 1;
constexpr uint32_t DISCL_EXCLUSIVE = 0x1, DISCL_NONEXCLUSIVE = 0x2, DISCL_FOREGROUND = 0x4, DISCL_BACKGROUND = 0x8;
constexpr uint32_t DIDFT_ALL = 0, DIDFT_RELAXIS = 0x1, DIDFT_ABSAXIS = 0x2, DIDFT_AXIS = 0x3, DIDFT_BUTTON = 0xC,
                   DIDFT_POV = 0x10;
constexpr uint32_t DIPH_BYID = 2;

// The device type word: its low byte the kind (game controllers are 0x14-0x18
// in version 8; the mouse 0x12).
constexpr uint32_t DI8DEVTYPE_MOUSE = 0x12, DI8DEVTYPE_GAMEPAD = 0x15;

// An enumerated or opened device (580 bytes in the platform's own layout).
struct DeviceInstance {
    uint32_t size;
    Guid guidInstance;
    Guid guidProduct;   // data1: product << 16 | vendor
    uint32_t devType;
    char instanceName[260];
    char productName[260];
    Guid guidFFDriver;
    uint16_t usagePage;
    uint16_t usage;
};

// One object (axis, button, hat) of a device.
struct DeviceObjectInstance {
    uint32_t ofs;    // its byte offset in the device state
    uint32_t type;   // DIDFT_* kind bits, instance number in bits 8-23
    char name[260];
};

// The two data formats the systems set: the extended joystick state of
// 272 bytes with absolute axes, and the eight-button mouse state of 20
// bytes with relative axes.
struct DataFormat {
    uint32_t dataSize;
    uint32_t flags;   // 1 absolute axes, 2 relative axes
};
extern const DataFormat c_dfDIJoystick2;
extern const DataFormat c_dfDIMouse2;
constexpr uint32_t kJoyState2Size = 272;
constexpr uint32_t kMouseState2Size = 20;

class DirectInputDevice8 {
public:
    virtual uint32_t Release() = 0;
    virtual Result SetDataFormat(const DataFormat* format) = 0;
    virtual Result SetCooperativeLevel(Window* window, uint32_t flags) = 0;
    using EnumObjectsCallback = int (*)(const DeviceObjectInstance* object, void* context);
    virtual Result EnumObjects(EnumObjectsCallback callback, void* context, uint32_t flags) = 0;
    // The range property of one object, addressed by its type word.
    virtual Result SetRangeProperty(uint32_t how, uint32_t object, int32_t minimum, int32_t maximum) = 0;
    virtual Result GetDeviceInfo(DeviceInstance* out) = 0;
    virtual Result Acquire() = 0;
    virtual Result Unacquire() = 0;
    virtual Result Poll() = 0;
    virtual Result GetDeviceState(uint32_t size, void* out) = 0;

protected:
    ~DirectInputDevice8() = default;
};

class DirectInput8 {
public:
    virtual uint32_t Release() = 0;
    using EnumDevicesCallback = int (*)(const DeviceInstance* device, void* context);
    virtual Result EnumDevices(uint32_t devClass, EnumDevicesCallback callback, void* context, uint32_t flags) = 0;
    virtual Result CreateDevice(const Guid& instance, DirectInputDevice8** out) = 0;

protected:
    ~DirectInput8() = default;
};

Result DirectInput8Create(void* instance, uint32_t version, DirectInput8** out);

// XInput 1.3.
constexpr uint32_t ERROR_SUCCESS = 0;
constexpr uint32_t ERROR_BUSY = 0xAA;
constexpr uint32_t ERROR_DEVICE_NOT_CONNECTED = 0x48F;
constexpr uint32_t XUSER_MAX_COUNT = 4;
constexpr uint32_t XINPUT_FLAG_GAMEPAD = 0x1;
constexpr uint32_t XINPUT_CAPS_VOICE_SUPPORTED = 0x0004;
constexpr uint8_t XINPUT_DEVTYPE_GAMEPAD = 1;
// Subtypes.
constexpr uint8_t XINPUT_DEVSUBTYPE_UNKNOWN = 0, XINPUT_DEVSUBTYPE_GAMEPAD = 1, XINPUT_DEVSUBTYPE_WHEEL = 2,
                  XINPUT_DEVSUBTYPE_ARCADE_STICK = 3, XINPUT_DEVSUBTYPE_FLIGHT_STICK = 4,
                  XINPUT_DEVSUBTYPE_DANCE_PAD = 5, XINPUT_DEVSUBTYPE_GUITAR = 6, XINPUT_DEVSUBTYPE_DRUM_KIT = 8;
// Button bits.
constexpr uint16_t XINPUT_GAMEPAD_DPAD_UP = 0x0001, XINPUT_GAMEPAD_DPAD_DOWN = 0x0002,
                   XINPUT_GAMEPAD_DPAD_LEFT = 0x0004, XINPUT_GAMEPAD_DPAD_RIGHT = 0x0008,
                   XINPUT_GAMEPAD_START = 0x0010, XINPUT_GAMEPAD_BACK = 0x0020, XINPUT_GAMEPAD_LEFT_THUMB = 0x0040,
                   XINPUT_GAMEPAD_RIGHT_THUMB = 0x0080, XINPUT_GAMEPAD_LEFT_SHOULDER = 0x0100,
                   XINPUT_GAMEPAD_RIGHT_SHOULDER = 0x0200, XINPUT_GAMEPAD_A = 0x1000, XINPUT_GAMEPAD_B = 0x2000,
                   XINPUT_GAMEPAD_X = 0x4000, XINPUT_GAMEPAD_Y = 0x8000;

struct XInputGamepad {
    uint16_t wButtons;
    uint8_t bLeftTrigger;
    uint8_t bRightTrigger;
    int16_t sThumbLX, sThumbLY, sThumbRX, sThumbRY;
};
struct XInputState {
    uint32_t dwPacketNumber;
    XInputGamepad Gamepad;
};
struct XInputVibration {
    uint16_t wLeftMotorSpeed;
    uint16_t wRightMotorSpeed;
};
struct XInputCapabilities {
    uint8_t Type;
    uint8_t SubType;
    uint16_t Flags;
    XInputGamepad Gamepad;
    XInputVibration Vibration;
};

uint32_t XInputGetState(uint32_t userIndex, XInputState* out);
uint32_t XInputGetCapabilities(uint32_t userIndex, uint32_t flags, XInputCapabilities* out);
uint32_t XInputSetState(uint32_t userIndex, XInputVibration* vibration);
void XInputEnable(bool enable);

// The operating system's version as major << 8 | minor (6.1 here).
uint32_t getSystemVersion();

// The device-management query over the PnP entities: connect to a
// namespace, enumerate a class's instances in batches, read each one's
// "DeviceID". Each step answers a result; every object is released by its
// owner on every path.
class WmiEnumerator {
public:
    // Up to max device IDs, waiting at most timeoutMs; 0 at the end. The
    // texts stay valid until the enumerator is released.
    virtual Result Next(uint32_t timeoutMs, uint32_t max, const char** deviceIds, uint32_t* returned) = 0;
    virtual uint32_t Release() = 0;

protected:
    ~WmiEnumerator() = default;
};
class WmiServices {
public:
    virtual Result SetProxyBlanket() = 0;   // WinNT authentication, call level, impersonate
    virtual Result CreateInstanceEnum(const char* className, WmiEnumerator** out) = 0;
    virtual uint32_t Release() = 0;

protected:
    ~WmiServices() = default;
};
Result WmiConnect(const char* namespacePath, WmiServices** out);

} // namespace plat::input
