// Test control of the headless desktop: its screen size and language, and
// a message queue emptied between tests.
#pragma once
#include <cstdint>

namespace plat {

void setScreenSize(int32_t width, int32_t height);
void setUserDefaultLanguage(uint16_t languageId);
// Drops every queued message, the quit request and the signals not yet seen.
void clearMessagesForTest();

} // namespace plat
