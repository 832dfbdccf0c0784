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
