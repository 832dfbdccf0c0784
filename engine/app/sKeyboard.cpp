/*
 * Samples keyboard and mouse once per update and derives changed, pressed, released and repeating
 * inputs from the current and previous state. When the application or the system itself is
 * inactive, the current state is left empty, so held inputs show up as released. The keyboard
 * system also installs a hook that handles Windows key combinations outside the sampling, and it
 * suspends the accessibility hotkeys until its destructor restores them. The mouse takes its
 * position from the Windows cursor, and movement, wheel and buttons from DirectInput.
 */
#include "engine/app/sKeyboard.h"

#include "engine/app/sApp.h"
#include "engine/app/sMain.h"
#include "engine/core/KxFatal.h"
#include "engine/core/KxPropertyList.h"
#include "engine/render/sRender.h"
#include "platform/input/Input.h"

#include <cstring>

KX_IMPLEMENT_CLASS(sKeyboard, cSystem)
KX_IMPLEMENT_CLASS(sMouse, cSystem)

namespace in = plat::input;

namespace {

constinit sKeyboard* gKeyboard = nullptr;
constinit sMouse* gMouse = nullptr;

// False while there is no sApp, in which case the hook passes all keys on and no input is sampled.
bool appActive() {
    const sApp* app = IApp();
    return app && app->mActive;
}

uint64_t now() {
    const sMain* m = IMain();
    return m ? m->mTimer : 0;
}

// The repeat rule of both systems: a held input repeats on the press, after
// the delay and then every interval. A stamp ahead of now (an interval
// longer than the delay) waits instead of repeating every frame.
bool repeats(uint64_t& stamp, uint64_t t, uint32_t delay, uint32_t interval) {
    // Stamp 0 means not held. With a delay of 500 and an interval of 100, a press at 1000 repeats
    // at once; at 1500 the stamp becomes 1500 + 100 - 500 = 1100, so the next repeat falls due at
    // 1600.
    if (stamp == 0) {
        stamp = t;
        return true;
    }
    // The difference is taken as signed. With an interval of 800 the stamp at 1500 becomes 1800,
    // and at 1516 the result is -284, which waits; unsigned it would be huge and repeat at once.
    if (int64_t(t - stamp) >= int64_t(delay)) {
        stamp = t + interval - delay;
        return true;
    }
    return false;
}

int32_t scaled(int32_t v, float speed) {
    const double r = double(v) * double(speed);
    // Fails just for NaN. The range is checked before the cast because converting a double outside
    // the int32_t range is undefined. In range, the fraction is cut towards zero, so 3 at speed
    // 0.5 gives 1.
    if (!(r == r)) return 0;
    if (r >= 2147483647.0) return INT32_MAX;
    if (r <= -2147483648.0) return INT32_MIN;
    return int32_t(r);
}

} // namespace

sKeyboard* IKeyboard() { return gKeyboard; }
sMouse* IMouse() { return gMouse; }

// ---- keyboard ----

sKeyboard::sKeyboard() {
    gKeyboard = this;
    allowShortcutKeys(false);
    sApp* app = IApp();
    if (in::failed(in::DirectInput8Create(app ? app->mInstance : nullptr, in::DIRECTINPUT_VERSION, &mpDirectInput)))
        raiseFatalError("ERR01 : Failed to create DirectInput device.");
    mpHook = plat::setKeyboardHook(&hookProc);
    plat::setImeUiVisible(false);
}

sKeyboard::~sKeyboard() {
    if (mpDirectInput) mpDirectInput->Release();
    mpDirectInput = nullptr;
    if (mHookEnabled && mpHook) plat::unhookKeyboardHook(mpHook);
    mpHook = nullptr;
    allowShortcutKeys(true);
    if (gKeyboard == this) gKeyboard = nullptr;
}

void sKeyboard::setHook(bool on) {
    if (on == mHookEnabled) return;
    mHookEnabled = on;
    if (on) {
        // The constructor may already have installed the hook, so an existing one is kept.
        if (!mpHook) mpHook = plat::setKeyboardHook(&hookProc);
        plat::setImeUiVisible(false);
    } else if (mpHook) {
        plat::unhookKeyboardHook(mpHook);
        mpHook = nullptr;
    }
}

void sKeyboard::allowShortcutKeys(bool allow) {
    // The settings are read just while the shortcuts are still allowed. Reading them later would
    // store the switched-off values and lose the ones to restore.
    if (mShortcutAllowed) {
        // Windows requires cbSize to be filled in before it reads or writes these structures.
        mStickyKeys.cbSize = sizeof mStickyKeys;
        mToggleKeys.cbSize = sizeof mToggleKeys;
        mFilterKeys.cbSize = sizeof mFilterKeys;
        plat::getStickyKeys(&mStickyKeys);
        plat::getToggleKeys(&mToggleKeys);
        plat::getFilterKeys(&mFilterKeys);
        mMouseTrails = plat::getMouseTrails();
    }
    if (allow == mShortcutAllowed) return;
    mShortcutAllowed = allow;
    if (allow) {
        plat::setStickyKeys(mStickyKeys);
        plat::setToggleKeys(mToggleKeys);
        plat::setFilterKeys(mFilterKeys);
        plat::setMouseTrails(mMouseTrails);
        return;
    }
    // The on flag and the two hotkey flags have the same values in all three Windows structures,
    // so the sticky key constants serve for each.
    constexpr uint32_t kHotKeys = plat::SKF_HOTKEYACTIVE | plat::SKF_CONFIRMHOTKEY;
    // A feature the user has switched on stays untouched. Otherwise the hotkey bits are cleared in
    // a copy, which keeps the member as it was for the later restore.
    if (!(mStickyKeys.dwFlags & plat::SKF_STICKYKEYSON)) {
        plat::StickyKeys off = mStickyKeys;
        off.dwFlags &= ~kHotKeys;
        plat::setStickyKeys(off);
    }
    if (!(mToggleKeys.dwFlags & plat::SKF_STICKYKEYSON)) {
        plat::ToggleKeys off = mToggleKeys;
        off.dwFlags &= ~kHotKeys;
        plat::setToggleKeys(off);
    }
    if (!(mFilterKeys.dwFlags & plat::SKF_STICKYKEYSON)) {
        plat::FilterKeys off = mFilterKeys;
        off.dwFlags &= ~kHotKeys;
        plat::setFilterKeys(off);
    }
    plat::setMouseTrails(0);
}

// Returning 1 swallows the key, while callNextHook lets it travel on. The callback has no object
// of its own and finds the system through gKeyboard, which may be null.
intptr_t sKeyboard::hookProc(int code, uintptr_t wParam, const plat::KeyRecord* record) {
    sKeyboard* self = gKeyboard;
    plat::Hook* hook = self ? self->mpHook : nullptr;
    if (code != plat::HC_ACTION || !record || !appActive()) return plat::callNextHook(hook, code, wParam, record);
    const uint32_t vk = record->vkCode;
    const bool alt = (record->flags & plat::LLKHF_ALTDOWN) != 0;
    if (vk == plat::VK_LWIN || vk == plat::VK_RWIN) return 1;
    // The record carries a flag for Alt but none for Ctrl, so Ctrl is asked for directly; the
    // 0x8000 bit means that it is down now.
    if (vk == plat::VK_ESCAPE && (plat::getAsyncKeyState(plat::VK_CONTROL) & 0x8000)) return 1;
    sRender* render = IRender();
    // Stands before the full screen test, since Alt+Enter has to work in both modes. The release
    // of the key is swallowed as well, but doesn't switch the mode.
    if (vk == plat::VK_RETURN && alt) {
        if (wParam == plat::WM_SYSKEYDOWN && render) render->setDisplayMode(!render->mFullScreen, render->mScreenSize, false);
        return 1;
    }
    if (render && render->mFullScreen) {
        if (vk == plat::VK_ESCAPE && alt) {
            if (wParam == plat::WM_SYSKEYUP) render->addChange(sRender::CHANGE_MINIMISE);
            return 1;
        }
        if (vk == plat::VK_TAB && alt) {
            render->addChange(sRender::CHANGE_MINIMISE);
            return 1;
        }
    }
    return plat::callNextHook(hook, code, wParam, record);
}

void sKeyboard::update() {
    // Old must be taken before On is cleared, as the edges below compare the two.
    Old = On;
    On = Keys{};
    if (appActive() && mActive) {
        uint8_t state[256];
        plat::getKeyboardState(state);
        for (uint32_t k = 0; k < 256; ++k)
            if (state[k] & 0x80) On.set(k);
        const uint32_t pairs[3][3] = {{plat::VK_SHIFT, plat::VK_LSHIFT, plat::VK_RSHIFT},
                                      {plat::VK_CONTROL, plat::VK_LCONTROL, plat::VK_RCONTROL},
                                      {plat::VK_MENU, plat::VK_LMENU, plat::VK_RMENU}};
        // Marks the general Shift, Ctrl or Alt code when either its left or its right key is down.
        for (const auto& p : pairs)
            if (On.test(p[1]) || On.test(p[2])) On.set(p[0]);
    }
    for (uint32_t i = 0; i < 8; ++i) {
        // With Old = 0110 and On = 0011, Chg is 0101, Trg is 0001 and Rel is 0100.
        Chg.w[i] = On.w[i] ^ Old.w[i];
        Trg.w[i] = Chg.w[i] & On.w[i];
        Rel.w[i] = Chg.w[i] & Old.w[i];
        Rep.w[i] = 0;
    }
    const uint64_t t = now();
    for (uint32_t k = 0; k < 256; ++k) {
        if (!On.test(k)) {
            // A released key loses its stamp, so its next press repeats at once instead of waiting
            // for the delay.
            mRepeatStamp[k] = 0;
            continue;
        }
        if (repeats(mRepeatStamp[k], t, mRepeatStartTime, mRepeatTime)) Rep.set(k);
    }
}

void sKeyboard::createPropertyList(KxPropertyList* list) {
    cSystem::createPropertyList(list);
    list->addMarker(PT_GROUP, "Repeat");
    list->addField(this, PT_U32, "mRepeatStartTime", &mRepeatStartTime, PF_NOSAVE);
    list->addField(this, PT_U32, "mRepeatTime", &mRepeatTime, PF_NOSAVE);
    list->addMarker(PT_GROUP, "WindowsKeys");
    // Goes through setHook, so an edit installs or removes the hook instead of just changing the
    // flag.
    list->addAccessor(
        this, PT_BOOL, "Hook", +[](void* o, uint32_t) -> uint8_t { return static_cast<sKeyboard*>(o)->getHook(); },
        +[](void* o, uint8_t v, uint32_t) { static_cast<sKeyboard*>(o)->setHook(v != 0); }, PF_NOSAVE);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addField(this, PT_BOOL, "mActive", &mActive, PF_NOSAVE);
}

// ---- mouse ----

sMouse::sMouse() {
    gMouse = this;
    sApp* app = IApp();
    if (in::failed(in::DirectInput8Create(app ? app->mInstance : nullptr, in::DIRECTINPUT_VERSION, &mpDirectInput)))
        raiseFatalError("ERR01 : Failed to create DirectInput device.");
    if (mpDirectInput && in::succeeded(mpDirectInput->CreateDevice(in::GUID_SysMouse, &mpDevice)) && mpDevice) {
        // Background access delivers data without focus, which is why update() checks for an
        // active application before it calls read(). DirectInput wants the data format set before
        // Acquire.
        mpDevice->SetCooperativeLevel(app ? app->getWindowHandle() : nullptr, in::DISCL_NONEXCLUSIVE | in::DISCL_BACKGROUND);
        mpDevice->SetDataFormat(&in::c_dfDIMouse2);
        mpDevice->Acquire();
    } else {
        // Without a device read() still supplies the cursor position, but no movement, wheel or
        // buttons.
        mpDevice = nullptr;
    }
    if (app) {
        KxPropertyNode n;
        n.initField(this, PT_F32, "MouseBaseSpeed", &MouseBaseSpeed, 0);
        app->addFloatItem(sApp::GROUP_GAME, n, 0.1f, 8.0f, nullptr);
    }
}

sMouse::~sMouse() {
    if (mpDevice) {
        // The device is given up and released before the interface that created it.
        mpDevice->Unacquire();
        mpDevice->Release();
    }
    mpDevice = nullptr;
    if (mpDirectInput) mpDirectInput->Release();
    mpDirectInput = nullptr;
    if (gMouse == this) gMouse = nullptr;
}

void sMouse::update() {
    Old = On;
    On = 0;
    // Movement and wheel count for one update and start from zero. The position isn't reset, so it
    // keeps its last value while nothing is read.
    mDx = mDy = mWheel = 0;
    // Windows keeps a display counter for the cursor, so the call is made just on a change;
    // repeated calls would push the counter away from its balance.
    if (mShowCursor != mCursorShown) {
        mCursorShown = mShowCursor;
        plat::showCursor(mShowCursor != 0);
    }
    sApp* app = IApp();
    if (app && app->mActive && mActive && mClipCursor && app->getWindowHandle()) {
        const plat::WindowRect client = plat::getClientRect(app->getWindowHandle());
        // The client rectangle is relative to the window, but the clip area is in screen
        // coordinates, so both corners are converted. Doing this on each update lets the area
        // follow a moved or resized window.
        plat::CursorPoint tl{client.left, client.top}, br{client.right, client.bottom};
        plat::clientToScreen(app->getWindowHandle(), &tl);
        plat::clientToScreen(app->getWindowHandle(), &br);
        const plat::WindowRect clip{tl.x, tl.y, br.x, br.y};
        plat::clipCursor(&clip);
    } else {
        // Null lifts the restriction, so the cursor is free as soon as the application is
        // inactive.
        plat::clipCursor(nullptr);
    }
    if (appActive() && mActive) read();
    Chg = On ^ Old;
    Trg = Chg & On;
    Rel = Chg & Old;
    Rep = 0;
    const uint64_t t = now();
    for (uint32_t i = 0; i < kButtons; ++i) {
        if (!(On & (1u << i))) {
            mRepeatStamp[i] = 0;
            continue;
        }
        if (repeats(mRepeatStamp[i], t, mRepeatStartTime, mRepeatTime)) Rep |= 1u << i;
    }
}

void sMouse::read() {
    rect present{};
    size screen{};
    if (const sRender* r = IRender()) {
        present = r->mPresentRect;
        screen = r->mScreenSize;
    }
    plat::CursorPoint p{};
    plat::getCursorPos(&p);
    if (sApp* app = IApp()) plat::screenToClient(app->getWindowHandle(), &p);
    const int64_t w = int64_t(present.right) - present.left, h = int64_t(present.bottom) - present.top;
    // An empty rectangle, as when there is no renderer, would mean a division by zero, so the
    // client position is used unscaled.
    if (w == 0 || h == 0) {
        mX = p.x;
        mY = p.y;
    } else {
        // Maps the presented rectangle to the screen size. With the rectangle from 160 to 1120 and
        // a width of 1920, client x 640 becomes 480 * 1920 / 960 = 960. The product is formed in
        // 64 bits, and a cursor outside the rectangle gives a value outside the screen.
        mX = int32_t((int64_t(p.x) - present.left) * screen.width / w);
        mY = int32_t((int64_t(p.y) - present.top) * screen.height / h);
    }
    if (!mpDevice) return;
    // A failed poll usually means that the device was lost, so it is acquired again. The early
    // returns leave buttons and movement at the zeros set by update().
    if (in::failed(mpDevice->Poll())) {
        in::Result r;
        do r = mpDevice->Acquire();
        while (r == in::DIERR_INPUTLOST);
        if (r == in::S_FALSE || r == in::DIERR_UNPLUGGED) return;
    }
    uint8_t state[in::kMouseState2Size];
    if (in::failed(mpDevice->GetDeviceState(sizeof state, state))) return;
    int32_t axes[3];
    // The state begins with three 32 bit axes, followed from byte 12 by one byte per button. The
    // axes are copied because the byte buffer has no guaranteed alignment for int32_t.
    std::memcpy(axes, state, sizeof axes);
    mDx = scaled(axes[0], MouseBaseSpeed);
    mDy = scaled(axes[1], MouseBaseSpeed);
    // The speed factor applies to the wheel too: a step of 120 at speed 0.5 is reported as 60.
    mWheel = scaled(axes[2], MouseBaseSpeed);
    for (uint32_t i = 0; i < kButtons; ++i)
        if (state[12 + i]) On |= 1u << i;
}

void sMouse::createPropertyList(KxPropertyList* list) {
    cSystem::createPropertyList(list);
    list->addMarker(PT_GROUP, "Repeat");
    list->addField(this, PT_U32, "mRepeatStartTime", &mRepeatStartTime, PF_NOSAVE);
    list->addField(this, PT_U32, "mRepeatTime", &mRepeatTime, PF_NOSAVE);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addField(this, PT_BOOL, "mActive", &mActive, PF_NOSAVE);
}
