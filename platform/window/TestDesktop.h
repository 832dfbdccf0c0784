// Test control of the headless desktop: its screen size and language, and
// a message queue emptied between tests.
#pragma once
#include <cstdint>

namespace plat {

struct Window;

void setScreenSize(int32_t width, int32_t height);
void setUserDefaultLanguage(uint16_t languageId);
// Drops every queued message, the quit request and the signals not yet seen.
void clearMessagesForTest();
// Real windows on another X display from now on (null: headless); false
// when it cannot be opened. Windows made before keep what they had.
bool useWindowDisplayForTest(const char* display);
// The X window id of a real window, 0 for none.
unsigned long realWindowId(Window* window);

} // namespace plat

namespace plat {

struct KeyRecord;

// A key event of the desktop: the record passes the low-level hooks; when
// none swallows it the keyboard state changes and the active window gets
// the message. True when it was not swallowed. injectKey builds the record
// and the message as the desktop would (Alt held: system keys, the Alt flag).
bool injectKeyRecord(uint32_t message, const KeyRecord& record);
bool injectKey(uint8_t vk, bool press);
void setCursorPosForTest(int32_t x, int32_t y);   // screen coordinates
int cursorDisplayCount();
uint32_t keyboardHookCount();
// Keys up, the accessibility settings at their defaults, the cursor shown
// at (0, 0) and not clipped. Hooks stay: their owners remove them.
void resetDesktopInputForTest();

} // namespace plat
