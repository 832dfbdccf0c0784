// The real windows behind the headless records, on an X display
// (QD7_WINDOW=x11). Window.cpp tells this layer what happens to its top-level
// windows; without a display every call does nothing.
#pragma once
#include <cstdint>

namespace plat {
struct Window;
struct WindowImage;
}

namespace plat::realwin {

// Whether the x11 form was chosen and its display is open. Looked at once;
// when it was chosen but no display opens, says so on stderr.
bool on();

void created(Window* w, const char* title, int32_t x, int32_t y, int32_t width, int32_t height, bool visible);
void destroyed(Window* w);
// The window's place (its outer top-left corner) and client size.
void placed(Window* w, int32_t x, int32_t y, int32_t width, int32_t height);
void shown(Window* w, bool visible);
// Reads the display's events; true when a window was asked to close.
bool pollCloseRequest();

bool lockImage(Window* w, uint32_t width, uint32_t height, bool fullScreen, WindowImage* out);
void showImage(Window* w);

// Tests: another display (null: headless) and the X window of a record.
bool useDisplay(const char* name);
unsigned long windowId(Window* w);

} // namespace plat::realwin
