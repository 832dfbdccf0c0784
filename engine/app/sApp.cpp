/*
 * Owns the program's window from start to quit: one global application object takes a named lock,
 * opens the window, creates the main system and runs the loop that updates it. Window messages
 * reach that same object through a static procedure, which sets the active state the loop reads to
 * decide whether to run frames. A table of configuration items, each holding a copy of a property
 * node, is loaded from and saved to the settings file as text and is also shown in property lists
 * and the debug menu. Construct the object first, then call init, and call run only if init
 * returned true.
 */
#include "engine/app/sApp.h"

#include "engine/app/sKeyboard.h"
#include "engine/app/sMain.h"
#include "engine/app/sPad.h"
#include "engine/core/KxFatal.h"
#include "engine/core/KxPropertyList.h"
#include "engine/render/sRender.h"
#include "platform/base/Time.h"
#include "platform/window/Window.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

KX_IMPLEMENT_CLASS(sApp, cSystem)
KX_IMPLEMENT_CLASS_FLAGS(sApp::Item, KxObject, "sApp::Item", 0)

namespace {

// Set by the constructor and cleared near the end of the destructor. windowProc is static and has
// no other way to the object.
constinit sApp* gApp = nullptr;

struct GroupInfo {
    const char* name;
    uint16_t mask;
};
// The position here is the group index used by getGroupName, getGroupDescription and the load
// order; it is not the bit number. SOUNDS has mask 4, which is bit 2, but index 5.
constexpr GroupInfo kGroups[sApp::kGroupCount] = {
    {"GAME", 1}, {"GRAPHICS", 2}, {"DISPLAY", 8}, {"ETC", 16}, {"DEVELOP", 32}, {"SOUNDS", 4}, {"CPU", 64}, {"JOYPAD", 128},
};

// Frame of the windowed style (no menu).
plat::WindowRect windowRectFor(int32_t w, int32_t h, uint32_t style) {
    // The client area is placed at 0,0, so the left and top edges returned need not be zero.
    // Callers use only the differences between opposite edges.
    return plat::adjustWindowRect({0, 0, w, h}, style);
}

// Rounds up to a multiple of 8: 1366 + 7 = 1373, and clearing the low three bits gives 1368. A
// multiple such as 1368 comes back unchanged.
int32_t roundUp8(int32_t v) { return (v + 7) & ~7; }

// Without a renderer the answer is false, so early and late messages are handled as for a windowed
// program.
bool renderFullScreen() {
    const sRender* r = IRender();
    return r && r->mFullScreen;
}

// Case-free comparison of ASCII letters, as the settings texts are compared.
int compareNoCase(const char* a, const char* b) {
    // Stops at the first difference or when both texts end together. Bytes are compared unsigned,
    // and those outside A-Z are left as they are.
    for (;; ++a, ++b) {
        int ca = static_cast<unsigned char>(*a), cb = static_cast<unsigned char>(*b);
        if (ca >= 'A' && ca <= 'Z') ca += 32;
        if (cb >= 'A' && cb <= 'Z') cb += 32;
        if (ca != cb || !ca) return ca - cb;
    }
}

// Runs as the fatal error handler, possibly before init or during destruction, so both the
// application and its main system may be missing. The box has an owner window only when the main
// system exists.
void fatalBox(const char* message, void*) {
    sApp* app = IApp();
    // A message box only while the main system exists; the hook then ends the process.
    if (app && app->getMain()) plat::messageBox(app->getWindowHandle(), message, "Fatal error.");
    else {
        plat::messageBox(nullptr, message, "Fatal error.");
    }
}

} // namespace

sApp* IApp() { return gApp; }

// The low 10 bits are the primary language and the bits above them the regional variant, so 0x0409
// and 0x0809 both give 0x09 and code 1. Only Chinese looks at the full identifier: 0x0404 gives 7,
// while 0x0804 gives 8.
int32_t languageCodeOf(uint16_t id) {
    switch (id & 0x3FF) {
    case 0x11: return 0;    // Japanese
    case 0x09: return 1;    // English
    case 0x0C: return 2;    // French
    case 0x0A: return 3;    // Spanish
    case 0x07: return 4;    // German
    case 0x10: return 5;    // Italian
    case 0x12: return 6;    // Korean
    case 0x04: return id == 0x0404 ? 7 : 8;   // Chinese (Taiwan) or any other
    case 0x16: return 9;    // Portuguese
    case 0x19: return 10;   // Russian
    case 0x15: return 11;   // Polish
    case 0x13: return 12;   // Dutch
    case 0x0B: return 13;   // Finnish
    case 0x1D: return 14;   // Swedish
    case 0x06: return 15;   // Danish
    case 0x14: return 16;   // Norwegian
    case 0x05: return 17;   // Czech
    case 0x0E: return 18;   // Hungarian
    case 0x1B: return 19;   // Slovak
    default: return 20;
    }
}

// ---- construction and destruction ----

sApp::sApp() {
    // Must be set before init creates the window, because windowProc passes messages to default
    // handling while this is null.
    gApp = this;
    setFatalErrorHandler(&fatalBox, nullptr);
    mScreenSize = {plat::getScreenWidth(), plat::getScreenHeight()};
    const KxString res = mRegistry.getString("DISPLAY", "Resolution", "");
    // An empty or "Unknown" setting keeps the default size from the class, 1280 by 720.
    if (!res.isEmpty() && compareNoCase(res.c_str(), "Unknown") != 0) {
        const char* text = res.c_str();
        // For "1920x1080" the first strtol stops at the x and gives 1920, and the second starts
        // after it and gives 1080. Text without an x changes the width only.
        const char* x = std::strchr(text, 'x');
        mWindowSize.width = static_cast<int32_t>(std::strtol(text, nullptr, 10));
        if (x) mWindowSize.height = static_cast<int32_t>(std::strtol(x + 1, nullptr, 10));
    }
    // A width larger than the screen also replaces the height with a 16:9 one. On a 1366 by 768
    // screen, 1920 becomes 1368, then 1368 / 16 * 9 is 765 in integer steps, rounded up to 768.
    if (mWindowSize.width > mScreenSize.width) {
        mWindowSize.width = roundUp8(mScreenSize.width);
        mWindowSize.height = roundUp8(mWindowSize.width / 16 * 9);
    }
    if (mWindowSize.height > mScreenSize.height) mWindowSize.height = roundUp8(mScreenSize.height);
    // From here the outer size counts, frame included. The window is centred and then moved 16
    // down: an outer height of 760 on a 1080 screen gives a top of 160 + 16 = 176.
    const plat::WindowRect r = windowRectFor(mWindowSize.width, mWindowSize.height, mWindowStyle);
    const int32_t w = r.right - r.left, h = r.bottom - r.top;
    mWindowRect.left = (mScreenSize.width - w) / 2;
    mWindowRect.top = (mScreenSize.height - h) / 2 + 16;
    mWindowRect.right = mWindowRect.left + w;
    mWindowRect.bottom = mWindowRect.top + h;
    plat::setScreenSaverActive(false);
    mLanguage = languageCodeOf(plat::getUserDefaultLanguage());
}

sApp::~sApp() {
    // Saving comes first because the items read their values through nodes pointing at other
    // objects. Once the items or the main system are deleted, those values may be out of reach.
    saveConfigItems();
    deleteItems();
    delete mpMain;
    mpMain = nullptr;
    plat::setScreenSaverActive(true);
    // Destroying the window can still send messages, so gApp stays set until afterwards. mpMain is
    // already null by then, and the handlers test it.
    if (mHwnd && plat::isWindow(mHwnd)) plat::destroyWindow(mHwnd);
    mHwnd = nullptr;
    plat::releaseNamedMutex(mMutex);
    mMutex = nullptr;
    if (gApp == this) gApp = nullptr;
    setFatalErrorHandler(nullptr, nullptr);
}

// The array slots keep their old pointers. Setting the count to zero is what makes getItem return
// null and keeps the loops away from them.
void sApp::deleteItems() {
    for (uint32_t i = 0; i < mItemCount; ++i) delete mpItems[i];
    mItemCount = 0;
}

// Returns false when another instance runs, when the window class or window can't be made, or when
// no main system results. Except in the first case the mutex stays held until the destructor
// releases it.
bool sApp::init(const char* title, const char* windowClass, KxDTI* mainRecord, void* instance, const char*, int) {
    bool existed = false;
    mMutex = plat::createNamedMutex(mainRecord ? mainRecord->getName() : "main", &existed);
    // An existing mutex means another instance is running. Its window is brought back, found by
    // class name or else by a request to the mutex owner, and this instance drops its handle and
    // gives up.
    if (existed) {
        if (plat::Window* other = plat::findWindow(windowClass)) plat::showWindow(other, plat::SW_RESTORE);
        else plat::requestRestoreFromOwner(mMutex);
        plat::releaseNamedMutex(mMutex);
        mMutex = nullptr;
        return false;
    }
    plat::installCloseSignals();
    mInstance = instance;
    if (!plat::isWindowClassRegistered(windowClass) && !plat::registerWindowClass(windowClass, &sApp::windowProc))
        return false;
    if (!createMainWindow(title, windowClass)) return false;
    mpMain = mainRecord ? static_cast<sMain*>(mainRecord->newInstance()) : nullptr;
    // Only items registered by now are loaded, so this follows the creation of the main system.
    // Saving straight afterwards writes an entry for each item, including those the settings file
    // didn't have.
    loadConfigItems(0xFFFF);
    saveConfigItems();
    return mpMain != nullptr;
}

bool sApp::createMainWindow(const char* title, const char* windowClass) {
    // The stored style leaves out the 0x10000000 bit passed here. Later style changes combine
    // mWindowStyle with WS_VISIBLE themselves.
    mHwnd = plat::createWindow(windowClass, title, 0x10CA0000,
                               {mWindowRect.left, mWindowRect.top, mWindowRect.right, mWindowRect.bottom});
    if (!mHwnd) return false;
    mWindowStyle = 0xCA0000;
    plat::showWindow(mHwnd, plat::SW_SHOWNORMAL);
    plat::updateWindow(mHwnd);
    plat::setForegroundWindow(mHwnd);
    // handleMessage turns this into mActive = true, turns shortcut keys off if a keyboard exists
    // and stops the screen saver.
    plat::sendMessage(mHwnd, plat::WM_ACTIVATEAPP, 1, 0);   // what activation sends
    return true;
}

// Runs a frame only when no message is waiting. The return value is the exit code carried by
// WM_QUIT.
int sApp::run() {
    int countdown = 3;
    plat::Message m;
    for (;;) {
        if (plat::peekMessage(&m, true)) {
            if (m.message == plat::WM_QUIT) return static_cast<int>(m.wParam);
            plat::translateMessage(m);
            plat::dispatchMessage(m);
            continue;
        }
        // After focus is lost, three more frames run as the countdown goes 3, 2, 1, 0; later
        // passes only sleep for a millisecond. Becoming active refills the countdown, and
        // mBackgroundMove skips this wait altogether.
        if (!mBackgroundMove && !mActive) {
            if (countdown == 0) {
                plat::sleepMs(1);
                continue;
            }
            --countdown;
        } else if (mActive) {
            countdown = 3;
        }
        if (mpMain) mpMain->update();
        ++mFramesRun;
    }
}

// ---- window procedure ----

intptr_t sApp::windowProc(plat::Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    sApp* app = IApp();
    // Messages can arrive while no application object exists, and these get the default handling.
    if (!app) return plat::defWindowProc(window, message, wParam, lParam);
    return app->handleMessage(window, message, wParam, lParam);
}

// A case that breaks goes on to the default procedure at the end, while one that returns keeps the
// message from it. Choose between the two deliberately when adding a case.
intptr_t sApp::handleMessage(plat::Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
    case plat::WM_DESTROY:
        // Makes the loop in run receive WM_QUIT and return 0.
        plat::postQuitMessage(0);
        return 0;
    case plat::WM_PAINT:
        if (sRender* r = IRender()) r->repaint();
        break;
    case plat::WM_CLOSE:
        // The main system decides about closing: if canClose refuses, the request is dropped and
        // the window stays. With no main system the window is destroyed at once, which leads to
        // WM_DESTROY.
        if (mpMain && mpMain->canClose()) mpMain->close();
        else if (!mpMain) plat::destroyWindow(window);
        return 0;
    case plat::WM_ACTIVATEAPP:
        // Everything tied to focus changes together here: frames in run, pad vibration, system
        // shortcut keys and the screen saver. The systems are looked up each time because they may
        // not exist yet.
        mActive = wParam != 0;
        if (!mActive)
            if (sPad* pad = IPad()) pad->stopAllVibration();
        if (sKeyboard* keyboard = IKeyboard()) keyboard->allowShortcutKeys(!mActive);
        plat::setScreenSaverActive(!mActive);
        break;
    case plat::WM_NCACTIVATE:
        // In full screen, a frame losing its activation already counts as losing focus. Windowed
        // mode waits for WM_ACTIVATEAPP.
        if (wParam == 0 && renderFullScreen()) mActive = false;
        break;
    case plat::WM_GETMINMAXINFO: {
        auto* info = reinterpret_cast<plat::MinMaxInfo*>(lParam);
        if (info) {
            // Adjusting an empty client area leaves only the frame, so the differences are what
            // the frame adds. The maximum is kept as a client size and needs that added to become
            // a window size.
            const plat::WindowRect frame = windowRectFor(0, 0, mWindowStyle);
            info->minTrackX = mMinSize.width;
            info->minTrackY = mMinSize.height;
            info->maxTrackX = mMaxSize.width + (frame.right - frame.left);
            info->maxTrackY = mMaxSize.height + (frame.bottom - frame.top);
        }
        break;
    }
    case plat::WM_SIZING: {
        auto* r = reinterpret_cast<plat::WindowRect*>(lParam);
        if (!r || !mpMain || !IRender()) break;
        const plat::WindowRect current = plat::getWindowRect(window);
        const plat::WindowRect client = plat::getClientRect(window);
        // The client rectangle starts at 0,0, so its right and bottom are its size. What remains
        // is the space taken by the frame.
        const int32_t dw = (current.right - current.left) - client.right;
        const int32_t dh = (current.bottom - current.top) - client.bottom;
        // Dragging the right edge or the bottom right corner rounds the client area up to
        // multiples of 8, so a client width of 1283 becomes 1288. Any other edge puts the current
        // rectangle back, which blocks the drag.
        if (wParam == plat::WMSZ_RIGHT || wParam == plat::WMSZ_BOTTOMRIGHT) {
            const int32_t cw = roundUp8((r->right - r->left) - dw);
            const int32_t ch = roundUp8((r->bottom - r->top) - dh);
            r->right = r->left + cw + dw;
            r->bottom = r->top + ch + dh;
        } else {
            *r = current;
        }
        break;
    }
    case plat::WM_KEYDOWN:
        return 0;
    case plat::WM_SYSKEYDOWN: {
        // Bit 29 of lParam is set while Alt is held. Alt combinations are swallowed except Alt+F4,
        // which must reach default handling to close the window. F10 alone is swallowed because it
        // would otherwise activate the window menu.
        const bool alt = (lParam & (1 << 29)) != 0;
        if (alt && wParam == 0x0D) return 0;   // Alt+Enter
        if (alt && wParam == 0x73) break;      // Alt+F4: default handling
        if (alt) return 0;
        if (wParam == 0x79) return 0;          // F10
        break;
    }
    case plat::WM_SYSCHAR:
    case plat::WM_SYSDEADCHAR:
    case plat::WM_COMMAND:
        return 0;
    case plat::WM_SYSCOMMAND:
        // The system uses the low four bits of wParam itself, so they are masked off before
        // comparing. Keyboard access to the window menu is blocked only in full screen.
        if ((wParam & 0xFFF0) == plat::SC_KEYMENU && renderFullScreen()) return 0;
        break;
    case plat::WM_MENUCHAR:
        return 0x10000;
    case plat::WM_IME_SETCONTEXT:
        return plat::defWindowProc(window, message, wParam, lParam & 0x3FFFFFF0);
    default:
        break;
    }
    return plat::defWindowProc(window, message, wParam, lParam);
}

// Takes the size of the client area, not of the whole window. Does nothing until the main system
// exists.
void sApp::setClientSize(const size& s) {
    if (!mpMain) return;
    // In full screen the real window is left alone. Only the stored windowed rectangle grows or
    // shrinks by the change, ready for the return to windowed mode.
    if (renderFullScreen()) {
        mWindowRect.right += s.width - mWindowSize.width;
        mWindowRect.bottom += s.height - mWindowSize.height;
        mWindowSize = s;
        return;
    }
    mWindowStyle = 0xCA0000;
    const plat::WindowRect need = windowRectFor(s.width, s.height, mWindowStyle);
    const int32_t w = need.right - need.left, h = need.bottom - need.top;
    const plat::WindowRect cur = mHwnd ? plat::getWindowRect(mHwnd) : plat::WindowRect{0, 0, 0, 0};
    // Keeps the window's centre in place: with left at 100 and the width going from 1000 to 1200,
    // the new left is 100 + (1000 - 1200) / 2 = 0.
    int32_t left = cur.left + ((cur.right - cur.left) - w) / 2;
    int32_t top = cur.top + ((cur.bottom - cur.top) - h) / 2;
    if (left + w > mScreenSize.width) left = mScreenSize.width - w;
    if (top + h > mScreenSize.height) top = mScreenSize.height - h;
    // Clamping to zero comes after the right and bottom limits, so a window larger than the screen
    // shows its top left corner, where the caption is, and runs off the far side.
    if (left < 0) left = 0;
    if (top < 0) top = 0;
    mWindowSize = s;
    mWindowRect = {left, top, left + w, top + h};
    if (mHwnd) {
        plat::setWindowStyle(mHwnd, mWindowStyle | plat::WS_VISIBLE);
        plat::setWindowRect(mHwnd, {left, top, left + w, top + h});
    }
}

void sApp::restoreWindowStyle() {
    const sRender* render = IRender();
    // Acts only in windowed mode with a renderer and a window. It relies on mWindowRect, which
    // full screen mode doesn't overwrite with the screen's rectangle.
    if (!render || render->mFullScreen || !mHwnd) return;
    mWindowStyle = 0xCA0000;
    plat::setWindowStyle(mHwnd, mWindowStyle | plat::WS_VISIBLE);
    plat::setWindowRect(mHwnd, {mWindowRect.left, mWindowRect.top, mWindowRect.right, mWindowRect.bottom});
    plat::showWindow(mHwnd, plat::SW_SHOWNORMAL);
}

// Brings the window in line with the renderer's current mode, so the renderer's full screen flag
// and back buffer size must be up to date before the call.
void sApp::applyWindowStyle() {
    const sRender* render = IRender();
    if (!render || !mpMain || !mHwnd) return;
    if (render->mFullScreen) {
        mWindowStyle = 0x80880000;
        plat::setWindowStyle(mHwnd, mWindowStyle | plat::WS_VISIBLE);
        // The whole screen is covered without storing that rectangle, so mWindowRect still holds
        // the windowed position for the way back.
        plat::setWindowRect(mHwnd, {0, 0, plat::getScreenWidth(), plat::getScreenHeight()});
        plat::showWindow(mHwnd, plat::SW_SHOW);
        return;
    }
    // Read before the style is replaced, since setting the new style would lose the maximised bit.
    // Both the style and the show command below carry it on.
    const bool maximised = (plat::getWindowStyle(mHwnd) & plat::WS_MAXIMIZE) != 0;
    mWindowSize = render->mBackBufferSize;
    const plat::WindowRect need = windowRectFor(mWindowSize.width, mWindowSize.height, 0xCA0000);
    mWindowStyle = 0xCA0000;
    // The top left corner stays where it was; only the right and bottom edges follow the back
    // buffer size.
    mWindowRect.right = mWindowRect.left + (need.right - need.left);
    mWindowRect.bottom = mWindowRect.top + (need.bottom - need.top);
    plat::setWindowStyle(mHwnd, mWindowStyle | plat::WS_VISIBLE | (maximised ? plat::WS_MAXIMIZE : 0));
    plat::setWindowRect(mHwnd, {mWindowRect.left, mWindowRect.top, mWindowRect.right, mWindowRect.bottom});
    plat::showWindow(mHwnd, maximised ? plat::SW_SHOWMAXIMIZED : plat::SW_SHOW);
}

// ---- configuration items ----

const char* sApp::getGroupName(uint32_t i) { return i < kGroupCount ? kGroups[i].name : ""; }
uint16_t sApp::getGroupMaskAt(uint32_t i) { return i < kGroupCount ? kGroups[i].mask : 0; }

// Returns null once kMaxItems are registered. Names aren't checked for duplicates, so two items
// with the same key and group share one settings entry.
sApp::Item* sApp::addItem(uint8_t kind, uint16_t groupMask, const KxPropertyNode& node, EnabledFn enabled) {
    if (mItemCount >= kMaxItems) return nullptr;
    Item* item = new Item;
    if (!item) return nullptr;
    item->mKind = kind;
    item->mGroupMask = groupMask;
    item->mNode = node;
    // The copied node isn't part of the list the original came from, so its links to neighbours
    // are cut.
    item->mNode.mpNewer = item->mNode.mpOlder = nullptr;
    item->mEnabled = enabled;
    mpItems[mItemCount++] = item;
    return item;
}

bool sApp::addEnumItem(uint16_t groupMask, const KxPropertyNode& node, const EnumValue* table,
                       AvailableMaskFn available, EnabledFn enabled) {
    Item* i = addItem(KIND_ENUM, groupMask, node, enabled);
    if (!i) return false;
    // A null availability function means that every value in the table may be chosen. The table is
    // kept by pointer and must outlive the item.
    i->mValueTable = table;
    i->mAvailableMask = available;
    return true;
}

bool sApp::addFloatItem(uint16_t groupMask, const KxPropertyNode& node, float minimum, float maximum,
                        EnabledFn enabled) {
    Item* i = addItem(KIND_FLOAT, groupMask, node, enabled);
    if (!i) return false;
    // Float limits go into the union's f member and integer limits into i. mKind tells which one
    // is valid, so don't read the other.
    i->mMin.f = minimum;
    i->mMax.f = maximum;
    return true;
}

bool sApp::addIntItem(uint16_t groupMask, const KxPropertyNode& node, int32_t minimum, int32_t maximum,
                      EnabledFn enabled) {
    Item* i = addItem(KIND_INT, groupMask, node, enabled);
    if (!i) return false;
    i->mMin.i = minimum;
    i->mMax.i = maximum;
    return true;
}

bool sApp::addBoolItem(uint16_t groupMask, const KxPropertyNode& node, EnabledFn enabled) {
    return addItem(KIND_BOOL, groupMask, node, enabled) != nullptr;
}

// The mask may name several groups, and each gets its own copy. A null text clears the
// description, and longer texts are cut to 511 characters.
void sApp::setGroupDescription(uint16_t groupMask, const char* text) {
    for (uint32_t g = 0; g < kGroupCount; ++g) {
        if (!(groupMask & kGroups[g].mask)) continue;
        std::strncpy(mDescriptions[g], text ? text : "", kDescriptionSize - 1);
        // strncpy writes no terminator when the text fills the space, so the last byte is set by
        // hand.
        mDescriptions[g][kDescriptionSize - 1] = 0;
    }
}

const char* sApp::getGroupDescription(uint32_t g) const { return g < kGroupCount ? mDescriptions[g] : ""; }

void sApp::loadConfigItems(uint16_t groupMask) {
    char current[64];
    for (uint32_t g = 0; g < kGroupCount; ++g) {
        if (!(groupMask & kGroups[g].mask)) continue;
        for (uint32_t i = 0; i < mItemCount; ++i) {
            Item* item = mpItems[i];
            if (!(item->mGroupMask & kGroups[g].mask)) continue;
            // The present value, as text, is the default for a missing entry, so reading it back
            // changes nothing beyond the rounding of the text form. An item in several groups is
            // read once per group, and the last accepted value in table order wins.
            item->toText(current, sizeof current);
            const KxString text = mRegistry.getString(kGroups[g].name, item->getKey(), current);
            item->fromText(text.c_str());
        }
    }
}

// Writes disabled items too, and an item in several groups goes into each of those sections.
void sApp::saveConfigItems() {
    char text[64];
    for (uint32_t g = 0; g < kGroupCount; ++g) {
        for (uint32_t i = 0; i < mItemCount; ++i) {
            Item* item = mpItems[i];
            if (!(item->mGroupMask & kGroups[g].mask)) continue;
            item->toText(text, sizeof text);
            mRegistry.writeString(kGroups[g].name, item->getKey(), text);
        }
    }
}

// Goes through the unsigned getter and casts back, which preserves negative values.
int32_t sApp::Item::getInt() const { return static_cast<int32_t>(mNode.getU32()); }
float sApp::Item::getFloat() const { return mNode.getF32Simple(); }
bool sApp::Item::getBool() const { return mNode.getU8() != 0; }

// Covers enumerations, integers and flags. Float items get false here because setCheckedFloat does
// its own range check.
bool sApp::Item::isAllowed(int32_t v) const {
    if (!isEnabled()) return false;
    const uint32_t mask = mAvailableMask ? mAvailableMask(mNode.mpOwner) : 0xFFFFFFFFu;
    switch (mKind) {
    case KIND_ENUM:
        // An enumeration value must be in the table and, with an availability function, have its
        // bit set in the mask: value 3 needs bit 3, so a mask of 8 allows it. The & 31 keeps the
        // shift in range, so value 33 tests bit 1.
        for (const EnumValue* e = mValueTable; e && e->name; ++e)
            if (e->value == v) return !mAvailableMask || (mask & (1u << (v & 31)));
        return false;
    case KIND_INT: return mMin.i <= v && v <= mMax.i;
    case KIND_BOOL: return true;
    default: return false;
    }
}

// A value that isn't allowed is dropped, not clamped: with limits 1 to 10, setting 11 leaves the
// old value in place.
void sApp::Item::setChecked(int32_t v) {
    if (isAllowed(v)) mNode.setU32(static_cast<uint32_t>(v));
}

// Both limits are inclusive. NaN fails both comparisons and is never stored.
void sApp::Item::setCheckedFloat(float v) {
    if (isEnabled() && mMin.f <= v && v <= mMax.f) mNode.setF32(v);
}

void sApp::Item::setCheckedBool(bool v) {
    if (isEnabled()) mNode.setU8(v ? 1 : 0);
}

void sApp::Item::toText(char* out, uint32_t size) const {
    switch (mKind) {
    case KIND_ENUM: std::snprintf(out, size, "%s", getValueName()); return;
    // %f writes six decimals, so 0.1234567 is saved as 0.123457.
    case KIND_FLOAT: std::snprintf(out, size, "%f", static_cast<double>(getFloat())); return;
    case KIND_INT: std::snprintf(out, size, "%d", getInt()); return;
    case KIND_BOOL: std::snprintf(out, size, "%s", getBool() ? "ON" : "OFF"); return;
    default: if (size) out[0] = 0;
    }
}

const char* sApp::Item::getValueName() const {
    const int32_t v = getInt();
    for (const EnumValue* e = mValueTable; e && e->name; ++e)
        if (e->value == v) return e->name;
    // Also what gets saved for a value outside the table. On loading, fromText finds no such name,
    // unless the table has one, and leaves the value alone.
    return "Unknown";
}

// Reads what toText writes, and accepts some other forms for flags. Results go through the checked
// setters, so a disabled item or a value out of range keeps its old state.
void sApp::Item::fromText(const char* text) {
    if (!text) text = "";
    switch (mKind) {
    case KIND_ENUM:
        for (const EnumValue* e = mValueTable; e && e->name; ++e) {
            if (compareNoCase(e->name, text) == 0) {
                setChecked(e->value);
                return;
            }
        }
        return;
    // Text that isn't a number parses as 0, which is stored if the limits allow it.
    case KIND_FLOAT: setCheckedFloat(static_cast<float>(std::strtod(text, nullptr))); return;
    case KIND_INT: {
        const long v = std::strtol(text, nullptr, 10);
        // Where long has 64 bits, a large number would change when narrowed, so it is rejected
        // before the cast.
        if (v >= INT32_MIN && v <= INT32_MAX) setChecked(static_cast<int32_t>(v));
        return;
    }
    case KIND_BOOL: {
        bool v;
        if (compareNoCase(text, "ON") == 0 || compareNoCase(text, "TRUE") == 0) v = true;
        else if (compareNoCase(text, "OFF") == 0 || compareNoCase(text, "FALSE") == 0) v = false;
        else v = std::strtol(text, nullptr, 10) != 0;
        setCheckedBool(v);
        return;
    }
    default: return;
    }
}

void sApp::Item::createPropertyList(KxPropertyList* list) {
    switch (mKind) {
    case KIND_ENUM:
    case KIND_INT:
        // The leading + turns each lambda into a plain function pointer, which works only without
        // captures, so the item arrives as the first argument. Writes use the checked setters and
        // can't get past the limits.
        list->addAccessor(
            this, PT_S32, getKey(),
            +[](void* o, uint32_t) -> uint32_t { return static_cast<uint32_t>(static_cast<Item*>(o)->getInt()); },
            +[](void* o, uint32_t v, uint32_t) { static_cast<Item*>(o)->setChecked(static_cast<int32_t>(v)); });
        break;
    case KIND_FLOAT:
        list->addAccessor(this, PT_F32, getKey(),
                          +[](void* o, uint32_t) -> float { return static_cast<Item*>(o)->getFloat(); },
                          +[](void* o, float v, uint32_t) { static_cast<Item*>(o)->setCheckedFloat(v); });
        break;
    default:
        list->addAccessor(this, PT_BOOL, getKey(),
                          +[](void* o, uint32_t) -> uint8_t { return static_cast<Item*>(o)->getBool(); },
                          +[](void* o, uint8_t v, uint32_t) { static_cast<Item*>(o)->setCheckedBool(v != 0); });
        break;
    }
}

void sApp::Item::createMenu(KxPropertyList* list) {
    if (mKind != KIND_ENUM) {
        createPropertyList(list);
        return;
    }
    // A page of its own: the current value's name and one event per value.
    list->addMarker(PT_PAGEBEGIN, getKey());
    list->addAccessor(this, PT_CSTRING, getKey(),
                      +[](void* o, uint32_t) -> const char* { return static_cast<Item*>(o)->getValueName(); }, nullptr,
                      PF_READONLY | PF_NOSAVE);
    // The second argument is taken as the value to set. Each event below is created with its table
    // value and gets this function through mGetter.
    auto select = +[](void* o, uint32_t v) { static_cast<Item*>(o)->setChecked(static_cast<int32_t>(v)); };
    for (const EnumValue* e = mValueTable; e && e->name; ++e) {
        const uint32_t value = static_cast<uint32_t>(e->value);
        // addField may return null, in which case there is no node to attach the function to.
        if (KxPropertyNode* n = list->addField(this, PT_EVENT32, e->name, nullptr, PF_NOSAVE, value))
            n->mGetter = kxPropFn(select);
    }
    list->addMarker(PT_PAGEEND, nullptr);
}

// ---- property list and menu ----

void sApp::listConfigGroups(KxPropertyList* list, uint16_t openType, uint16_t closeType, bool menu) const {
    list->addMarker(PT_PAGEBEGIN, "Config");
    for (uint32_t g = 0; g < kGroupCount; ++g) {
        bool any = false;
        // Groups without items are left out, so no empty page or group appears. An item whose mask
        // names several groups is listed under each of them.
        for (uint32_t i = 0; i < mItemCount && !any; ++i) any = (mpItems[i]->mGroupMask & kGroups[g].mask) != 0;
        if (!any) continue;
        list->addMarker(openType, kGroups[g].name);
        for (uint32_t i = 0; i < mItemCount; ++i)
            if (mpItems[i]->mGroupMask & kGroups[g].mask) {
                if (menu) mpItems[i]->createMenu(list);
                else mpItems[i]->createPropertyList(list);
            }
        list->addMarker(closeType, nullptr);
    }
    list->addMarker(PT_PAGEEND, nullptr);
}

void sApp::createPropertyList(KxPropertyList* list) {
    // One group per item group on the "Config" page, then the window values.
    listConfigGroups(list, PT_GROUP, PT_GROUPEND, false);
    list->addMarker(PT_GROUP, "Windows");
    list->addField(this, PT_S32, "mLanguage", &mLanguage, 0);
    list->addField(this, PT_BOOL, "mBackgroundMove", &mBackgroundMove, 0);
    list->addField(this, PT_SIZE, "mWindowSize", &mWindowSize, PF_READONLY);
    list->addField(this, PT_RECT, "mWindowRect", &mWindowRect, 0);
    list->addMarker(PT_GROUPEND, nullptr);
}

// The debug menu: one page per item group.
void sApp::createSysMenu(KxPropertyList* list) { listConfigGroups(list, PT_PAGEBEGIN, PT_PAGEEND, true); }
