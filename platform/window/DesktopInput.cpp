/*
 * Holds the keyboard, accessibility and cursor state of a simulated desktop in one locked record
 * and answers queries from it. An injected key first runs through the hook chain, then changes the
 * key table, then is posted to the active window; a hook that answers non-zero stops it before the
 * last two steps. Hooks and messages to windows are handled with the lock released, since hook
 * procedures may call back into these functions. Client and screen coordinates are converted from
 * the window's rectangle and style, not from state kept here.
 */
#include "platform/window/DesktopInput.h"

#include "platform/base/Sync.h"
#include "platform/window/TestDesktop.h"

#include <cstring>
#include <vector>

namespace plat {

struct Hook {
    KeyboardHookProc proc;
};

namespace {

// The values given here for the settings are repeated in resetDesktopInputForTest; the two must
// stay in step.
struct InputDesk {
    CriticalSection lock;
    uint8_t keys[256] = {};
    std::vector<Hook*> hooks;   // newest last
    StickyKeys sticky{sizeof(StickyKeys), 0x7E};
    ToggleKeys toggle{sizeof(ToggleKeys), 0x1E};
    FilterKeys filter{sizeof(FilterKeys), 0x7E, 1000, 500, 500, 0};
    uint32_t trails = 0;
    int cursorCount = 0;
    bool clipped = false;
    WindowRect clip{};
    CursorPoint cursor{};
};

InputDesk& idesk() {
    static InputDesk* d = new InputDesk;   // outlives every static destructor
    return *d;
}

bool down(const uint8_t* keys, int vk) { return (keys[vk & 0xFF] & 0x80) != 0; }

// Alt may be recorded under its generic code or under either side's code, so all three entries are
// tested.
bool altDown(const uint8_t* keys) { return down(keys, VK_MENU) || down(keys, VK_LMENU) || down(keys, VK_RMENU); }

// Runs the hook at position i (counted from the newest) and those it passes on to.
intptr_t runHooks(size_t fromNewest, int code, uintptr_t wParam, const KeyRecord* record) {
    // The hook is picked under the lock but called outside it, because its procedure may call
    // callNextHook, which takes the lock again. A position past the oldest hook answers 0, which
    // ends the chain with the key not swallowed.
    Hook* h = nullptr;
    {
        InputDesk& d = idesk();
        ScopedLock l(d.lock);
        if (fromNewest >= d.hooks.size()) return 0;
        h = d.hooks[d.hooks.size() - 1 - fromNewest];
    }
    return h->proc(code, wParam, record);
}

// Counts from the newest hook, as runHooks does. With A, B, C set in that order, C is at 0 and B
// at 1, so callNextHook(C) runs B. An unknown hook gets the list's size, and the position after it
// makes runHooks answer 0.
size_t positionOf(Hook* hook) {
    InputDesk& d = idesk();
    ScopedLock l(d.lock);
    for (size_t i = 0; i < d.hooks.size(); ++i)
        if (d.hooks[d.hooks.size() - 1 - i] == hook) return i;
    return d.hooks.size();
}

} // namespace

void getKeyboardState(uint8_t out[256]) {
    InputDesk& d = idesk();
    ScopedLock l(d.lock);
    std::memcpy(out, d.keys, 256);
}

int16_t getAsyncKeyState(int vk) {
    InputDesk& d = idesk();
    ScopedLock l(d.lock);
    // The generic Shift, Ctrl and Alt codes stand for either of their keys.
    bool on = down(d.keys, vk);
    if (vk == VK_SHIFT) on = on || down(d.keys, VK_LSHIFT) || down(d.keys, VK_RSHIFT);
    if (vk == VK_CONTROL) on = on || down(d.keys, VK_LCONTROL) || down(d.keys, VK_RCONTROL);
    if (vk == VK_MENU) on = altDown(d.keys);
    // As a signed 16-bit value 0x8000 is negative, so callers may test either the sign or bit 15.
    // The toggle bit of the key table is not reported.
    return on ? static_cast<int16_t>(0x8000) : 0;
}

// The returned hook stays allocated until unhookKeyboardHook is called with it. A null procedure
// is refused here because runHooks calls it without a test.
Hook* setKeyboardHook(KeyboardHookProc proc) {
    if (!proc) return nullptr;
    InputDesk& d = idesk();
    ScopedLock l(d.lock);
    Hook* h = new Hook{proc};
    d.hooks.push_back(h);
    return h;
}

bool unhookKeyboardHook(Hook* hook) {
    InputDesk& d = idesk();
    ScopedLock l(d.lock);
    // The handle is only compared with the list's entries, so one that is not in the list gives
    // false and nothing is freed.
    for (size_t i = 0; i < d.hooks.size(); ++i) {
        if (d.hooks[i] != hook) continue;
        d.hooks.erase(d.hooks.begin() + static_cast<std::ptrdiff_t>(i));
        delete hook;
        return true;
    }
    return false;
}

intptr_t callNextHook(Hook* hook, int code, uintptr_t wParam, const KeyRecord* record) {
    return runHooks(positionOf(hook) + 1, code, wParam, record);
}

bool getStickyKeys(StickyKeys* out) {
    if (!out) return false;
    InputDesk& d = idesk();
    ScopedLock l(d.lock);
    *out = d.sticky;
    return true;
}
bool setStickyKeys(const StickyKeys& v) {
    // The record must state its own size; one with any other cbSize is refused and the stored
    // settings stay as they were. The other two setters follow the same rule.
    if (v.cbSize != sizeof(StickyKeys)) return false;
    InputDesk& d = idesk();
    ScopedLock l(d.lock);
    d.sticky = v;
    return true;
}
bool getToggleKeys(ToggleKeys* out) {
    if (!out) return false;
    InputDesk& d = idesk();
    ScopedLock l(d.lock);
    *out = d.toggle;
    return true;
}
bool setToggleKeys(const ToggleKeys& v) {
    if (v.cbSize != sizeof(ToggleKeys)) return false;
    InputDesk& d = idesk();
    ScopedLock l(d.lock);
    d.toggle = v;
    return true;
}
bool getFilterKeys(FilterKeys* out) {
    if (!out) return false;
    InputDesk& d = idesk();
    ScopedLock l(d.lock);
    *out = d.filter;
    return true;
}
bool setFilterKeys(const FilterKeys& v) {
    if (v.cbSize != sizeof(FilterKeys)) return false;
    InputDesk& d = idesk();
    ScopedLock l(d.lock);
    d.filter = v;
    return true;
}
uint32_t getMouseTrails() {
    InputDesk& d = idesk();
    ScopedLock l(d.lock);
    return d.trails;
}
bool setMouseTrails(uint32_t v) {
    InputDesk& d = idesk();
    ScopedLock l(d.lock);
    d.trails = v;
    return true;
}

void setImeUiVisible(bool) {}

int showCursor(bool show) {
    InputDesk& d = idesk();
    ScopedLock l(d.lock);
    // The count has no limits, so hides and shows must balance: two hides from 0 give -2, and it
    // takes two shows to reach 0 again.
    d.cursorCount += show ? 1 : -1;
    return d.cursorCount;
}

bool clipCursor(const WindowRect* rect) {
    InputDesk& d = idesk();
    ScopedLock l(d.lock);
    // A null rectangle only clears the flag. The old rectangle stays in place, and getClipCursor
    // ignores it while the flag is off.
    d.clipped = rect != nullptr;
    if (rect) d.clip = *rect;
    return true;
}

bool getClipCursor(WindowRect* out) {
    InputDesk& d = idesk();
    ScopedLock l(d.lock);
    // Without a clip the caller gets the whole screen as the rectangle, although the result is
    // false.
    if (out) *out = d.clipped ? d.clip : WindowRect{0, 0, getScreenWidth(), getScreenHeight()};
    return d.clipped;
}

bool getCursorPos(CursorPoint* out) {
    if (!out) return false;
    InputDesk& d = idesk();
    ScopedLock l(d.lock);
    *out = d.cursor;
    return true;
}

namespace {
// Where a window's client area begins on the screen.
bool clientOrigin(Window* window, int32_t* x, int32_t* y) {
    if (!isWindow(window)) return false;
    const WindowRect w = getWindowRect(window);
    // The frame around an empty rectangle has negative left and top, so subtracting them moves
    // inwards. A captioned frame gives -3 and -29: a window at (100, 50) has its client origin at
    // (103, 79).
    const WindowRect frame = adjustWindowRect({0, 0, 0, 0}, getWindowStyle(window));
    *x = w.left - frame.left;
    *y = w.top - frame.top;
    return true;
}
} // namespace

bool screenToClient(Window* window, CursorPoint* p) {
    int32_t x, y;
    // On failure the point is left untouched. With the client origin at (103, 79), screen point
    // (110, 80) becomes (7, 1).
    if (!p || !clientOrigin(window, &x, &y)) return false;
    p->x -= x;
    p->y -= y;
    return true;
}

bool clientToScreen(Window* window, CursorPoint* p) {
    int32_t x, y;
    if (!p || !clientOrigin(window, &x, &y)) return false;
    p->x += x;
    p->y += y;
    return true;
}

// ---- test control ----

bool injectKeyRecord(uint32_t message, const KeyRecord& record) {
    // Hooks run before the key table changes, so a hook that reads the key state sees it as it was
    // before this key.
    if (runHooks(0, HC_ACTION, message, &record) != 0) return false;
    const bool up = message == WM_KEYUP || message == WM_SYSKEYUP;
    {
        InputDesk& d = idesk();
        ScopedLock l(d.lock);
        uint8_t& k = d.keys[record.vkCode & 0xFF];
        if (up) k &= 0x7F;
        else {
            // The toggle bit flips only when the key goes from up to down, so a repeated press
            // leaves it alone. From 0x00 a press gives 0x81, a repeat 0x81, the release 0x01 and
            // the next press 0x80.
            if (!(k & 0x80)) k ^= 0x01;
            k |= 0x80;
        }
    }
    // The message's lParam has a repeat count of 1, bit 29 for Alt, and bits 30 and 31 for a
    // release: a press with Alt gives 0x20000001, a release without it 0xC0000001. With no active
    // window nothing is posted, yet the key still counts as passed.
    if (Window* w = getActiveWindow())
        postMessage(w, message, record.vkCode, static_cast<intptr_t>((record.flags & LLKHF_ALTDOWN ? 1u << 29 : 0u) |
                                                                    (up ? 3u << 30 : 0u) | 1u));
    return true;
}

bool injectKey(uint8_t vk, bool press) {
    bool alt;
    {
        InputDesk& d = idesk();
        ScopedLock l(d.lock);
        alt = altDown(d.keys);
    }
    const bool isAlt = vk == VK_MENU || vk == VK_LMENU || vk == VK_RMENU;
    // The table does not yet hold this event, so for an Alt key the new state is taken from the
    // event itself. Releasing Alt therefore carries no Alt flag, and the test on the message below
    // still makes it a system key.
    if (isAlt) alt = press;
    KeyRecord r{vk, 0, (alt ? LLKHF_ALTDOWN : 0u) | (press ? 0u : LLKHF_UP), 0};
    // With Alt held (or for Alt itself) the keys are system keys.
    uint32_t message = press ? WM_KEYDOWN : WM_KEYUP;
    if (alt || (isAlt && !press)) message = press ? WM_SYSKEYDOWN : WM_SYSKEYUP;
    return injectKeyRecord(message, r);
}

void setCursorPosForTest(int32_t x, int32_t y) {
    InputDesk& d = idesk();
    ScopedLock l(d.lock);
    d.cursor = {x, y};
}

int cursorDisplayCount() {
    InputDesk& d = idesk();
    ScopedLock l(d.lock);
    return d.cursorCount;
}

uint32_t keyboardHookCount() {
    InputDesk& d = idesk();
    ScopedLock l(d.lock);
    return static_cast<uint32_t>(d.hooks.size());
}

void resetDesktopInputForTest() {
    InputDesk& d = idesk();
    ScopedLock l(d.lock);
    std::memset(d.keys, 0, sizeof d.keys);
    d.sticky = {sizeof(StickyKeys), 0x7E};
    d.toggle = {sizeof(ToggleKeys), 0x1E};
    d.filter = {sizeof(FilterKeys), 0x7E, 1000, 500, 500, 0};
    d.trails = 0;
    d.cursorCount = 0;
    // Clearing the flag is enough to drop the clip; the rectangle is not read without it.
    d.clipped = false;
    d.cursor = {};
}

} // namespace plat
