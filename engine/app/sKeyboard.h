// The keyboard and the mouse for development, and the guard of the running
// game's window: the keyboard system keeps a 256-key state with edge,
// release and repeat words, swallows the Windows keys and Ctrl+Esc through
// a low-level hook while the application is active, turns Alt+Enter into a
// full-screen toggle, has the window minimised on Alt+Tab and Alt+Esc in
// full screen, and switches the accessibility shortcut keys off while the
// application is active. The mouse system keeps the cursor in render-screen
// pixels, movement and wheel, eight buttons, the cursor's visibility and
// its clip to the window.
#pragma once
#include "engine/app/cSystem.h"
#include "platform/window/DesktopInput.h"

#include <cstdint>

namespace plat::input {
class DirectInput8;
class DirectInputDevice8;
} // namespace plat::input

class sKeyboard : public cSystem {
    KX_DECLARE_CLASS(sKeyboard, cSystem)
public:
    // A 256-bit set, bit k for key code k.
    struct Keys {
        uint32_t w[8];
        bool test(uint32_t k) const { return (w[(k >> 5) & 7] >> (k & 31)) & 1; }
        void set(uint32_t k) { w[(k >> 5) & 7] |= 1u << (k & 31); }
    };

    sKeyboard();
    ~sKeyboard() override;

    void createPropertyList(KxPropertyList* list) override;
    void update() override;

    void allowShortcutKeys(bool allow);
    bool getHook() const { return mHookEnabled; }
    void setHook(bool on);
    bool isShortcutKeysAllowed() const { return mShortcutAllowed; }
    bool isHookInstalled() const { return mpHook != nullptr; }

    static intptr_t hookProc(int code, uintptr_t wParam, const plat::KeyRecord* record);

    Keys On{}, Old{}, Trg{}, Rel{}, Chg{}, Rep{};
    uint64_t mRepeatStamp[256] = {};
    uint32_t mRepeatStartTime = 500;
    uint32_t mRepeatTime = 100;
    bool mActive = true;
    plat::input::DirectInput8* mpDirectInput = nullptr;
    bool mHookEnabled = true;
    bool mShortcutAllowed = true;   // the user's settings are in force
    plat::Hook* mpHook = nullptr;
    plat::StickyKeys mStickyKeys{};
    plat::ToggleKeys mToggleKeys{};
    plat::FilterKeys mFilterKeys{};
    uint32_t mMouseTrails = 0;
};

sKeyboard* IKeyboard();

class sMouse : public cSystem {
    KX_DECLARE_CLASS(sMouse, cSystem)
public:
    static constexpr uint32_t kButtons = 8;

    sMouse();
    ~sMouse() override;

    void createPropertyList(KxPropertyList* list) override;
    void update() override;

    int32_t mX = 0, mY = 0;
    uint8_t mShowCursor = 0;
    uint8_t mClipCursor = 0;
    int32_t mDx = 0, mDy = 0, mWheel = 0;
    uint32_t On = 0, Old = 0, Trg = 0, Rel = 0, Chg = 0, Rep = 0;
    uint64_t mRepeatStamp[kButtons] = {};
    uint8_t mCursorShown = 1;
    bool mActive = true;
    uint32_t mRepeatStartTime = 500;
    uint32_t mRepeatTime = 100;
    float MouseBaseSpeed = 2.0f;
    plat::input::DirectInput8* mpDirectInput = nullptr;
    plat::input::DirectInputDevice8* mpDevice = nullptr;

private:
    void read();
};

sMouse* IMouse();
