// The desktop's keyboard and cursor services: the keyboard state that key
// events build, the low-level keyboard hooks every key record passes before
// the window sees it, the asynchronous key state, the accessibility
// shortcut-key settings and mouse trails, and the cursor (show count, clip,
// position). Headless: key events and cursor moves come from tests
// (TestDesktop.h).
#pragma once
#include "platform/window/Window.h"

#include <cstdint>

namespace plat {

constexpr uint32_t WM_KEYUP = 0x0101;
constexpr uint32_t WM_SYSKEYUP = 0x0105;

// Key codes used by the systems.
constexpr uint8_t VK_TAB = 0x09, VK_RETURN = 0x0D, VK_SHIFT = 0x10, VK_CONTROL = 0x11, VK_MENU = 0x12,
                  VK_ESCAPE = 0x1B, VK_LWIN = 0x5B, VK_RWIN = 0x5C, VK_LSHIFT = 0xA0, VK_RSHIFT = 0xA1,
                  VK_LCONTROL = 0xA2, VK_RCONTROL = 0xA3, VK_LMENU = 0xA4, VK_RMENU = 0xA5;

// Key record flags.
constexpr uint32_t LLKHF_EXTENDED = 0x01, LLKHF_INJECTED = 0x10, LLKHF_ALTDOWN = 0x20, LLKHF_UP = 0x80;

// The 256-byte keyboard state: bit 7 of byte k while key k is down, bit 0
// toggled by each press.
void getKeyboardState(uint8_t out[256]);
// Bit 15 while the key is down now.
int16_t getAsyncKeyState(int vk);

// One key record as the low-level hooks see it.
struct KeyRecord {
    uint32_t vkCode;
    uint32_t scanCode;
    uint32_t flags;
    uint32_t time;
};
constexpr int HC_ACTION = 0;
// wParam: the key message (WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN, WM_SYSKEYUP);
// a non-zero answer swallows the key.
using KeyboardHookProc = intptr_t (*)(int code, uintptr_t wParam, const KeyRecord* record);
struct Hook;
// Hooks run newest first; each passes the record on with callNextHook.
Hook* setKeyboardHook(KeyboardHookProc proc);
bool unhookKeyboardHook(Hook* hook);
intptr_t callNextHook(Hook* hook, int code, uintptr_t wParam, const KeyRecord* record);

// Accessibility settings, in the platform's record layouts.
struct StickyKeys {
    uint32_t cbSize;
    uint32_t dwFlags;
};
struct ToggleKeys {
    uint32_t cbSize;
    uint32_t dwFlags;
};
struct FilterKeys {
    uint32_t cbSize;
    uint32_t dwFlags;
    uint32_t iWaitMSec, iDelayMSec, iRepeatMSec, iBounceMSec;
};
// Feature on, hot key active, confirmation of the hot key.
constexpr uint32_t SKF_STICKYKEYSON = 0x1, SKF_HOTKEYACTIVE = 0x4, SKF_CONFIRMHOTKEY = 0x8;
bool getStickyKeys(StickyKeys* out);
bool setStickyKeys(const StickyKeys& value);
bool getToggleKeys(ToggleKeys* out);
bool setToggleKeys(const ToggleKeys& value);
bool getFilterKeys(FilterKeys* out);
bool setFilterKeys(const FilterKeys& value);
uint32_t getMouseTrails();
bool setMouseTrails(uint32_t value);

// The system parameter that shows the IME's window: nothing to switch here.
void setImeUiVisible(bool visible);

// Cursor. The display count starts at 0 (shown while >= 0).
int showCursor(bool show);
bool clipCursor(const WindowRect* rect);   // null releases the clip
bool getClipCursor(WindowRect* out);       // false while no clip is set
struct CursorPoint {
    int32_t x, y;
};
bool getCursorPos(CursorPoint* out);   // screen coordinates
// Client coordinates of a window (its client area begins inside its frame).
bool screenToClient(Window* window, CursorPoint* p);
bool clientToScreen(Window* window, CursorPoint* p);

} // namespace plat
