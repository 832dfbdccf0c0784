/*
 * Answers DirectInput, XInput and WMI style calls from state held in memory, so a program's input
 * code can run without hardware. One World, guarded by one lock, holds the controllers, the mouse,
 * the XInput users and the WMI settings. The test control functions at the end write that state
 * and read back what was recorded; the interface functions answer from it and note what the
 * program asked for. Device objects keep just a handle, their acquired flag and the format size,
 * and look their controller up again on each call. A test therefore usually resets, attaches and
 * scripts first, and then lets the program enumerate, create, set up, acquire and read.
 */
#include "platform/input/Input.h"

#include "platform/input/TestInput.h"

#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

namespace plat::input {

// SetDataFormat compares addresses with these two objects, so a copy with the same contents is
// accepted but is not recorded as the standard format.
const DataFormat c_dfDIJoystick2{kJoyState2Size, 1};
const DataFormat c_dfDIMouse2{kMouseState2Size, 2};

namespace {

// One attached controller. Unplugging does not erase it, so its record can still be read and open
// devices still find it and report the loss.
struct Controller {
    ControllerDesc desc;
    // Owned copy of the product name; desc.productName is nulled on attach so that nothing depends
    // on the caller's string.
    std::string name;
    bool listed = true;
    bool unplugged = false;
    // The bytes GetDeviceState hands out. By the offsets EnumObjects reports, eight 4-byte axes
    // fill bytes 0 to 31, the hats start at 32 and the buttons at 48, one byte each.
    uint8_t state[kJoyState2Size] = {};
    // Results for the coming Acquire calls, front first, each used once. They belong to the
    // controller, not to the device object, so unused ones survive closing and reopening it.
    std::deque<Result> acquire;
    Result poll = DI_OK;
    Result stateResult = DI_OK;
    // The setup call that fails: 1 SetDataFormat, 2 SetCooperativeLevel, 3 SetRangeProperty; 0
    // none.
    uint32_t failStep = 0;
    ControllerRecord record;
};

struct XUser {
    bool connected = false;
    uint8_t subType = XINPUT_DEVSUBTYPE_GAMEPAD;
    uint16_t flags = 0;
    XInputGamepad pad{};
    uint32_t packet = 0;
    // When non-zero, this code is answered ahead of the connected check by the get state,
    // capabilities and set state calls.
    uint32_t error = 0;
    uint32_t setStateResult = ERROR_SUCCESS;
    uint32_t queries = 0;
};

struct World {
    std::recursive_mutex lock;
    bool refuseDI = false;
    bool refuseMouse = false;
    uint32_t version = 0x0601;
    // Ordered by handle. Handles are given out rising, so enumeration follows the order of
    // attachment, and attaching another controller does not move the existing ones.
    std::map<uint32_t, Controller> controllers;
    uint32_t nextHandle = 1;
    // Mouse.
    int32_t mouse[3] = {};
    uint8_t mouseButtons[8] = {};
    std::deque<Result> mouseAcquire;
    Result mousePoll = DI_OK;
    MouseRecord mouseRec;
    // XInput.
    XUser users[XUSER_MAX_COUNT];
    std::vector<MotorCall> motors;
    // -1 until XInputEnable is called, then 0 or 1 for its last argument, which lets a test tell
    // "never called" from "disabled".
    int enabled = -1;
    // Query.
    std::vector<std::string> pnp;
    // The WMI step that fails: 1 WmiConnect, 2 SetProxyBlanket, 3 CreateInstanceEnum, 4 Next; 0
    // none.
    uint32_t wmiFail = 0;
    uint32_t wmiLive = 0;
    uint32_t wmiQueries = 0;
};

World& world() {
    static World* w = new World;   // outlives every static destructor
    return *w;
}

using Lock = std::lock_guard<std::recursive_mutex>;

// The instance GUID of the system mouse.
constexpr Guid kMouseInstance{0x6F1D2B60, 0xD5A0, 0x11CF, {0xBF, 0xC7, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

// A device opened on a controller or on the mouse. The mouse uses handle 0, which matches no
// controller because handles start at 1, so controller() gives null for it.
class Device final : public DirectInputDevice8 {
public:
    Device(uint32_t handle, bool mouse) : mHandle(handle), mMouse(mouse) {}

    // There is no reference count: the first Release destroys the object. The lock may be held
    // across the delete because the mutex lives in World, not in the device.
    uint32_t Release() override {
        Lock l(world().lock);
        if (mMouse) world().mouseRec.open = false;
        else if (Controller* c = controller()) c->record.open = false;
        delete this;
        return 0;
    }
    Result SetDataFormat(const DataFormat* format) override {
        Lock l(world().lock);
        if (!format) return E_INVALIDARG;
        if (mMouse) {
            world().mouseRec.formatMouse2 = format == &c_dfDIMouse2;
        } else if (Controller* c = controller()) {
            // Failing before anything is stored leaves mFormatSize unchanged, so after a failed
            // first setup a read of the full joystick state is still refused for its size.
            if (c->failStep == 1) return E_FAIL;
            c->record.formatJoystick2 = format == &c_dfDIJoystick2;
        }
        mFormatSize = format->dataSize;
        return DI_OK;
    }
    Result SetCooperativeLevel(Window* window, uint32_t flags) override {
        Lock l(world().lock);
        if (mMouse) {
            world().mouseRec.cooperativeFlags = flags;
        } else if (Controller* c = controller()) {
            if (c->failStep == 2) return E_FAIL;
            c->record.cooperativeFlags = flags;
            c->record.cooperativeWindow = window;
        }
        return DI_OK;
    }
    // Lists a controller's axes, sliders, one hat and its buttons; the mouse, or a controller no
    // longer in the World, lists nothing and still succeeds. The objects are gathered under the
    // lock and the callback runs after it is released, so the callback may call back into the
    // device or change the World.
    Result EnumObjects(EnumObjectsCallback callback, void* context, uint32_t flags) override {
        if (!callback) return E_INVALIDARG;
        std::vector<DeviceObjectInstance> objects;
        {
            Lock l(world().lock);
            Controller* c = controller();
            if (mMouse || !c) return DI_OK;
            auto add = [&](uint32_t ofs, uint32_t kind, uint32_t instance, const char* name) {
                DeviceObjectInstance o{};
                o.ofs = ofs;
                // The low byte holds the kind and the bits above it the instance. Button 3 gets
                // 0x0C | 3 << 8 = 0x30C, at offset 48 + 3 = 51.
                o.type = kind | (instance << 8);
                std::snprintf(o.name, sizeof o.name, "%s", name);
                // Only the low byte is compared, so instance bits cannot cause a match: 0x30C with
                // flags 0x4 is listed, with flags 0x300 it is not.
                if (flags == DIDFT_ALL || (o.type & flags & 0xFF)) objects.push_back(o);
            };
            static const char* const kAxes[6] = {"X Axis", "Y Axis", "Z Axis", "X Rotation", "Y Rotation", "Z Rotation"};
            for (uint32_t i = 0; i < 6; ++i) add(i * 4, DIDFT_ABSAXIS, i, kAxes[i]);
            add(24, DIDFT_ABSAXIS, 6, "Slider");
            add(28, DIDFT_ABSAXIS, 7, "Slider");
            add(32, DIDFT_POV, 0, "Hat Switch");
            for (uint32_t b = 0; b < c->desc.buttons && b < 128; ++b) add(48 + b, 0x4 | 0x8, b, "Button");
        }
        for (const DeviceObjectInstance& o : objects)
            if (callback(&o, context) == DIENUM_STOP) break;
        return DI_OK;
    }
    Result SetRangeProperty(uint32_t how, uint32_t object, int32_t minimum, int32_t maximum) override {
        Lock l(world().lock);
        Controller* c = controller();
        if (mMouse || !c || how != DIPH_BYID) return E_INVALIDARG;
        if (c->failStep == 3) return E_FAIL;
        // The object ids pile up in call order, while the range keeps only the latest call's
        // values.
        c->record.rangedObjects.push_back(object);
        c->record.rangeMin = minimum;
        c->record.rangeMax = maximum;
        return DI_OK;
    }
    Result GetDeviceInfo(DeviceInstance* out) override {
        // The caller must fill in size beforehand; it is checked before the fill functions clear
        // and rewrite the structure.
        if (!out || out->size != sizeof(DeviceInstance)) return E_INVALIDARG;
        Lock l(world().lock);
        if (mMouse) {
            fillMouse(out);
            return DI_OK;
        }
        Controller* c = controller();
        if (!c) return E_FAIL;
        fillController(*c, out);
        return DI_OK;
    }
    // A scripted result is used up first; with the script empty, the first call gives DI_OK and
    // repeated ones S_FALSE until Unacquire. With a script of one failure, three calls on a new
    // device give the failure, DI_OK, S_FALSE.
    Result Acquire() override {
        Lock l(world().lock);
        std::deque<Result>* script = nullptr;
        if (mMouse) {
            ++world().mouseRec.acquires;
            script = &world().mouseAcquire;
        } else {
            Controller* c = controller();
            if (!c) return DIERR_UNPLUGGED;
            ++c->record.acquires;
            // Tested before the script, so an unplugged controller uses up none of its scripted
            // results.
            if (c->unplugged) return DIERR_UNPLUGGED;
            script = &c->acquire;
        }
        if (!script->empty()) {
            const Result r = script->front();
            script->pop_front();
            // A scripted failure leaves the flag as it was; it does not release a device already
            // acquired.
            if (succeeded(r)) mAcquired = true;
            return r;
        }
        if (mAcquired) return S_FALSE;
        mAcquired = true;
        return DI_OK;
    }
    Result Unacquire() override {
        mAcquired = false;
        return DI_OK;
    }
    Result Poll() override {
        Lock l(world().lock);
        if (mMouse) return world().mousePoll;
        Controller* c = controller();
        if (!c) return DIERR_INPUTLOST;
        // Counted before the checks that follow, so polls of an unplugged or unacquired controller
        // show in the record too.
        ++c->record.polls;
        if (c->unplugged) return DIERR_INPUTLOST;
        if (!mAcquired) return DIERR_NOTACQUIRED;
        return c->poll;
    }
    Result GetDeviceState(uint32_t size, void* out) override {
        if (!out) return E_INVALIDARG;
        Lock l(world().lock);
        // The size must equal that of the format last set. Before SetDataFormat it is 0, so a read
        // of a full state is refused.
        if (size != mFormatSize) return E_INVALIDARG;
        if (mMouse) {
            if (size != kMouseState2Size) return E_INVALIDARG;
            uint8_t bytes[kMouseState2Size];
            // Three 4-byte axes, then eight button bytes. Only the axes are cleared after the
            // read; the buttons hold until setMouseState changes them.
            std::memcpy(bytes, world().mouse, 12);
            std::memcpy(bytes + 12, world().mouseButtons, 8);
            std::memcpy(out, bytes, size);
            // Relative axes: what moved since the last read.
            std::memset(world().mouse, 0, sizeof world().mouse);
            return DI_OK;
        }
        Controller* c = controller();
        if (!c) return DIERR_INPUTLOST;
        ++c->record.stateReads;
        if (c->unplugged) return DIERR_INPUTLOST;
        if (failed(c->stateResult)) return c->stateResult;
        if (size != kJoyState2Size) return E_INVALIDARG;
        std::memcpy(out, c->state, size);
        // Here the result is a success code, perhaps one other than DI_OK, and it is passed on
        // together with the data.
        return c->stateResult;
    }

private:
    // Call with the World's lock held, and keep it while using the pointer: a reset clears the
    // map. Null for the mouse and after such a reset.
    Controller* controller() {
        auto it = world().controllers.find(mHandle);
        return it == world().controllers.end() ? nullptr : &it->second;
    }

public:
    // Clears the whole structure first, so the caller may pass an uninitialised one, and the force
    // feedback driver GUID stays all zero unless the controller has force feedback. Names too long
    // for their fields are cut.
    static void fillController(const Controller& c, DeviceInstance* out) {
        std::memset(out, 0, sizeof *out);
        out->size = sizeof *out;
        out->guidInstance = c.desc.instance;
        out->guidProduct = c.desc.product;
        out->devType = DI8DEVTYPE_GAMEPAD | 0x100;
        std::snprintf(out->instanceName, sizeof out->instanceName, "%s", c.name.c_str());
        std::snprintf(out->productName, sizeof out->productName, "%s", c.name.c_str());
        if (c.desc.forceFeedback) out->guidFFDriver.data1 = 1;
    }
    static void fillMouse(DeviceInstance* out) {
        std::memset(out, 0, sizeof *out);
        out->size = sizeof *out;
        out->guidInstance = kMouseInstance;
        out->guidProduct = GUID_SysMouse;
        out->devType = DI8DEVTYPE_MOUSE;
        std::snprintf(out->instanceName, sizeof out->instanceName, "Mouse");
        std::snprintf(out->productName, sizeof out->productName, "Mouse");
    }

private:
    uint32_t mHandle;
    bool mMouse;
    bool mAcquired = false;
    uint32_t mFormatSize = 0;
};

class Interface final : public DirectInput8 {
public:
    uint32_t Release() override {
        delete this;
        return 0;
    }
    // Only the game controller class yields anything. The matches are copied under the lock and
    // the callback runs outside it, so a callback that attaches or resets controllers cannot upset
    // the loop over the map.
    Result EnumDevices(uint32_t devClass, EnumDevicesCallback callback, void* context, uint32_t flags) override {
        if (!callback) return E_INVALIDARG;
        if (devClass != DI8DEVCLASS_GAMECTRL) return DI_OK;
        std::vector<DeviceInstance> found;
        {
            Lock l(world().lock);
            for (auto& [handle, c] : world().controllers) {
                if (!c.listed) continue;
                if ((flags & DIEDFL_FORCEFEEDBACK) && !c.desc.forceFeedback) continue;
                DeviceInstance d;
                Device::fillController(c, &d);
                found.push_back(d);
            }
        }
        for (const DeviceInstance& d : found)
            if (callback(&d, context) == DIENUM_STOP) break;
        return DI_OK;
    }
    // Opens the mouse by its instance GUID or the general system mouse GUID, or else the first
    // listed controller with the instance GUID. An unplugged controller is no longer listed, so it
    // cannot be opened again. On failure the output is null.
    Result CreateDevice(const Guid& instance, DirectInputDevice8** out) override {
        if (!out) return E_INVALIDARG;
        *out = nullptr;
        Lock l(world().lock);
        if (instance == kMouseInstance || instance == GUID_SysMouse) {
            if (world().refuseMouse) return DIERR_DEVICENOTREG;
            world().mouseRec.open = true;
            *out = new Device(0, true);
            return DI_OK;
        }
        for (auto& [handle, c] : world().controllers) {
            if (!c.listed || !(c.desc.instance == instance)) continue;
            c.record.open = true;
            ++c.record.creations;
            *out = new Device(handle, false);
            return DI_OK;
        }
        return DIERR_DEVICENOTREG;
    }
};

// Walks its own copy of the device ids, so setPnpDeviceIds does not affect an enumeration already
// begun.
class Enumerator final : public WmiEnumerator {
public:
    // Counts itself without locking; CreateInstanceEnum already holds the lock when it constructs
    // one.
    explicit Enumerator(std::vector<std::string> ids) : mIds(std::move(ids)) { ++world().wmiLive; }
    // Hands out up to max ids and moves on. With 5 ids and max 2, calls return 2 and 2 with DI_OK,
    // then 1 with S_FALSE. The strings belong to this object, so they are valid only until its
    // Release.
    Result Next(uint32_t, uint32_t max, const char** deviceIds, uint32_t* returned) override {
        if (!deviceIds || !returned) return E_INVALIDARG;
        *returned = 0;
        Lock l(world().lock);
        if (world().wmiFail == 4) return E_FAIL;
        while (*returned < max && mAt < mIds.size()) deviceIds[(*returned)++] = mIds[mAt++].c_str();
        return *returned == max ? DI_OK : S_FALSE;
    }
    uint32_t Release() override {
        Lock l(world().lock);
        --world().wmiLive;
        delete this;
        return 0;
    }

private:
    std::vector<std::string> mIds;
    size_t mAt = 0;
};

class Services final : public WmiServices {
public:
    // Constructed by WmiConnect, which holds the lock for this count.
    Services() { ++world().wmiLive; }
    Result SetProxyBlanket() override {
        Lock l(world().lock);
        return world().wmiFail == 2 ? E_FAIL : DI_OK;
    }
    Result CreateInstanceEnum(const char* className, WmiEnumerator** out) override {
        if (!out) return E_INVALIDARG;
        *out = nullptr;
        Lock l(world().lock);
        if (world().wmiFail == 3) return E_FAIL;
        // Only the PnP entities are known here.
        *out = new Enumerator(className && std::strcmp(className, "Win32_PNPEntity") == 0 ? world().pnp
                                                                                          : std::vector<std::string>{});
        return DI_OK;
    }
    uint32_t Release() override {
        Lock l(world().lock);
        --world().wmiLive;
        delete this;
        return 0;
    }
};

} // namespace

Result DirectInput8Create(void*, uint32_t version, DirectInput8** out) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    Lock l(world().lock);
    if (world().refuseDI || version != DIRECTINPUT_VERSION) return E_FAIL;
    *out = new Interface;
    return DI_OK;
}

// Counts the query even when it then fails, but not for an index out of range or a null output. On
// failure the output is left untouched.
uint32_t XInputGetState(uint32_t user, XInputState* out) {
    if (user >= XUSER_MAX_COUNT || !out) return ERROR_DEVICE_NOT_CONNECTED;
    Lock l(world().lock);
    XUser& u = world().users[user];
    ++u.queries;
    if (u.error) return u.error;
    if (!u.connected) return ERROR_DEVICE_NOT_CONNECTED;
    out->dwPacketNumber = u.packet;
    out->Gamepad = u.pad;
    return ERROR_SUCCESS;
}

uint32_t XInputGetCapabilities(uint32_t user, uint32_t, XInputCapabilities* out) {
    if (user >= XUSER_MAX_COUNT || !out) return ERROR_DEVICE_NOT_CONNECTED;
    Lock l(world().lock);
    XUser& u = world().users[user];
    if (u.error) return u.error;
    if (!u.connected) return ERROR_DEVICE_NOT_CONNECTED;
    std::memset(out, 0, sizeof *out);
    out->Type = XINPUT_DEVTYPE_GAMEPAD;
    out->SubType = u.subType;
    out->Flags = u.flags;
    out->Vibration = {0xFFFF, 0xFFFF};
    return ERROR_SUCCESS;
}

// Records the motor speeds together with the result given, so attempts on a disconnected user or
// with an error set appear in the list as well. An error from setXInputError outranks both other
// results.
uint32_t XInputSetState(uint32_t user, XInputVibration* vibration) {
    if (user >= XUSER_MAX_COUNT || !vibration) return ERROR_DEVICE_NOT_CONNECTED;
    Lock l(world().lock);
    XUser& u = world().users[user];
    uint32_t r = u.connected ? u.setStateResult : ERROR_DEVICE_NOT_CONNECTED;
    if (u.error) r = u.error;
    world().motors.push_back({user, vibration->wLeftMotorSpeed, vibration->wRightMotorSpeed, r});
    return r;
}

void XInputEnable(bool enable) {
    Lock l(world().lock);
    world().enabled = enable ? 1 : 0;
}

uint32_t getSystemVersion() {
    Lock l(world().lock);
    return world().version;
}

Result WmiConnect(const char* namespacePath, WmiServices** out) {
    if (!out) return E_INVALIDARG;
    *out = nullptr;
    Lock l(world().lock);
    ++world().wmiQueries;
    // The path must match exactly, letter case included. The attempt has already been counted, so
    // wmiQueries includes failed connections.
    if (world().wmiFail == 1 || !namespacePath || std::strcmp(namespacePath, "\\\\.\\root\\cimv2") != 0) return E_FAIL;
    *out = new Services;
    return DI_OK;
}

// ---- test control ----

void resetInputForTest() {
    Lock l(world().lock);
    World& w = world();
    w.refuseDI = w.refuseMouse = false;
    w.version = 0x0601;
    w.controllers.clear();
    w.nextHandle = 1;
    std::memset(w.mouse, 0, sizeof w.mouse);
    std::memset(w.mouseButtons, 0, sizeof w.mouseButtons);
    w.mouseAcquire.clear();
    w.mousePoll = DI_OK;
    w.mouseRec = {};
    for (XUser& u : w.users) u = {};
    w.motors.clear();
    w.enabled = -1;
    w.pnp.clear();
    w.wmiFail = 0;
    // wmiLive is deliberately not reset: objects still open will each take one off on Release, and
    // from zero the unsigned count would wrap.
    w.wmiQueries = 0;
}

void refuseDirectInput(bool refuse) {
    Lock l(world().lock);
    world().refuseDI = refuse;
}
void refuseMouseDevice(bool refuse) {
    Lock l(world().lock);
    world().refuseMouse = refuse;
}
void setSystemVersion(uint32_t v) {
    Lock l(world().lock);
    world().version = v;
}

// Returns the handle the other controller functions take. The state starts with its axes at 0 and
// no buttons pressed.
uint32_t attachController(const ControllerDesc& desc) {
    Lock l(world().lock);
    const uint32_t h = world().nextHandle++;
    Controller& c = world().controllers[h];
    c.desc = desc;
    c.name = desc.productName ? desc.productName : "";
    c.desc.productName = nullptr;
    // Centred hats read 0xFFFFFFFF.
    std::memset(c.state + 32, 0xFF, 16);
    return h;
}

namespace {
// Same lookup as Device::controller, for the test functions; the caller holds the lock. They
// ignore an unknown handle, and controllerRecord gives an empty record for one.
Controller* find(uint32_t h) {
    auto it = world().controllers.find(h);
    return it == world().controllers.end() ? nullptr : &it->second;
}
} // namespace

// Hides the controller from enumeration and creation, and makes devices already open on it report
// the loss. To plug one in again, attach a new controller, which gets a new handle.
void unplugController(uint32_t h) {
    Lock l(world().lock);
    if (Controller* c = find(h)) c->listed = false, c->unplugged = true;
}
// state must point to kJoyState2Size readable bytes. Unlike mouse motion, the state stays until it
// is set again.
void setControllerState(uint32_t h, const void* state) {
    Lock l(world().lock);
    if (Controller* c = find(h)) std::memcpy(c->state, state, kJoyState2Size);
}
// Replaces whatever is left of an earlier script instead of adding to it.
void scriptControllerAcquire(uint32_t h, const std::vector<Result>& codes) {
    Lock l(world().lock);
    if (Controller* c = find(h)) c->acquire.assign(codes.begin(), codes.end());
}
// Reaches the program only while the controller is plugged in and acquired; otherwise Poll answers
// with its own error first.
void setControllerPoll(uint32_t h, Result poll) {
    Lock l(world().lock);
    if (Controller* c = find(h)) c->poll = poll;
}
void setControllerStateResult(uint32_t h, Result state) {
    Lock l(world().lock);
    if (Controller* c = find(h)) c->stateResult = state;
}
void failControllerSetup(uint32_t h, uint32_t step) {
    Lock l(world().lock);
    if (Controller* c = find(h)) c->failStep = step;
}
ControllerRecord controllerRecord(uint32_t h) {
    Lock l(world().lock);
    Controller* c = find(h);
    return c ? c->record : ControllerRecord{};
}

// Motion replaces what has not been read yet: dx 5 and then dx 3 before a read gives 3, not 8.
// Null buttons keep the previous ones.
void setMouseState(int32_t dx, int32_t dy, int32_t wheel, const uint8_t buttons[8]) {
    Lock l(world().lock);
    world().mouse[0] = dx;
    world().mouse[1] = dy;
    world().mouse[2] = wheel;
    if (buttons) std::memcpy(world().mouseButtons, buttons, 8);
}
void scriptMouseAcquire(const std::vector<Result>& codes) {
    Lock l(world().lock);
    world().mouseAcquire.assign(codes.begin(), codes.end());
}
void setMousePoll(Result poll) {
    Lock l(world().lock);
    world().mousePoll = poll;
}
MouseRecord mouseRecord() {
    Lock l(world().lock);
    return world().mouseRec;
}

void setXInputUser(uint32_t user, bool connected, uint8_t subType, uint16_t flags) {
    if (user >= XUSER_MAX_COUNT) return;
    Lock l(world().lock);
    XUser& u = world().users[user];
    u.connected = connected;
    u.subType = subType;
    u.flags = flags;
}
// The packet number rises on every call, even when the pad is unchanged. The state is reported
// only once setXInputUser has connected the user.
void setXInputState(uint32_t user, const XInputGamepad& pad) {
    if (user >= XUSER_MAX_COUNT) return;
    Lock l(world().lock);
    world().users[user].pad = pad;
    ++world().users[user].packet;
}
void setXInputError(uint32_t user, uint32_t error) {
    if (user >= XUSER_MAX_COUNT) return;
    Lock l(world().lock);
    world().users[user].error = error;
}
void setXInputSetStateResult(uint32_t user, uint32_t result) {
    if (user >= XUSER_MAX_COUNT) return;
    Lock l(world().lock);
    world().users[user].setStateResult = result;
}
// Refers to the live list, not a snapshot: later XInputSetState calls add to it, and
// clearMotorCalls or a reset empties it. Copy it to keep the calls.
const std::vector<MotorCall>& motorCalls() { return world().motors; }
void clearMotorCalls() {
    Lock l(world().lock);
    world().motors.clear();
}
uint32_t xinputStateQueries(uint32_t user) {
    Lock l(world().lock);
    return user < XUSER_MAX_COUNT ? world().users[user].queries : 0;
}
int xinputEnabled() {
    Lock l(world().lock);
    return world().enabled;
}

void setPnpDeviceIds(const std::vector<std::string>& ids) {
    Lock l(world().lock);
    world().pnp = ids;
}
void failWmiStep(uint32_t step) {
    Lock l(world().lock);
    world().wmiFail = step;
}
// Services and enumerators not yet released; back at 0, the program has released every one it
// obtained.
uint32_t liveWmiObjects() {
    Lock l(world().lock);
    return world().wmiLive;
}
uint32_t wmiQueries() {
    Lock l(world().lock);
    return world().wmiQueries;
}

} // namespace plat::input
