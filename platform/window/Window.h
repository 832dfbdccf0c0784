// Windows, the message queue and the desktop services the application
// object uses, headless: windows are records, messages go through our own
// queue, and SIGINT/SIGTERM become a close request that the loop delivers.
// With QD7_WINDOW=x11 a window without owner is also a real window of its
// client size on the X display; closing it there is a close request too.
#pragma once
#include <cstdint>

namespace plat {

struct Window;

using WindowProc = intptr_t (*)(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Message numbers, as the Windows message loop knows them.
constexpr uint32_t WM_DESTROY = 0x0002;
constexpr uint32_t WM_PAINT = 0x000F;
constexpr uint32_t WM_CLOSE = 0x0010;
constexpr uint32_t WM_QUIT = 0x0012;
constexpr uint32_t WM_ACTIVATEAPP = 0x001C;
constexpr uint32_t WM_GETMINMAXINFO = 0x0024;
constexpr uint32_t WM_NCACTIVATE = 0x0086;
constexpr uint32_t WM_KEYDOWN = 0x0100;
constexpr uint32_t WM_SYSKEYDOWN = 0x0104;
constexpr uint32_t WM_SYSCHAR = 0x0106;
constexpr uint32_t WM_SYSDEADCHAR = 0x0107;
constexpr uint32_t WM_COMMAND = 0x0111;
constexpr uint32_t WM_SYSCOMMAND = 0x0112;
constexpr uint32_t WM_MENUCHAR = 0x0120;
constexpr uint32_t WM_SIZING = 0x0214;
constexpr uint32_t WM_IME_SETCONTEXT = 0x0281;
constexpr uint32_t WM_IME_CONTROL = 0x0283;

// System commands (wParam of WM_SYSCOMMAND, low 4 bits masked off).
constexpr uintptr_t SC_CLOSE = 0xF060, SC_KEYMENU = 0xF100;

// Sizing edges (wParam of WM_SIZING).
constexpr uintptr_t WMSZ_LEFT = 1, WMSZ_RIGHT = 2, WMSZ_TOP = 3, WMSZ_TOPLEFT = 4, WMSZ_TOPRIGHT = 5,
                    WMSZ_BOTTOM = 6, WMSZ_BOTTOMLEFT = 7, WMSZ_BOTTOMRIGHT = 8;

// Show commands.
constexpr int SW_HIDE = 0, SW_SHOWNORMAL = 1, SW_SHOWMAXIMIZED = 3, SW_SHOW = 5, SW_MINIMIZE = 6, SW_RESTORE = 9;

// Class styles.
constexpr uint32_t CS_VREDRAW = 0x1, CS_HREDRAW = 0x2, CS_DROPSHADOW = 0x20000;

// Window styles.
constexpr uint32_t WS_POPUP = 0x80000000u, WS_VISIBLE = 0x10000000u, WS_MAXIMIZE = 0x01000000u,
                   WS_CAPTION = 0x00C00000u, WS_BORDER = 0x00800000u, WS_SYSMENU = 0x00080000u,
                   WS_MINIMIZEBOX = 0x00020000u;

struct WindowRect {
    int32_t left, top, right, bottom;
};

struct MinMaxInfo {
    int32_t minTrackX, minTrackY, maxTrackX, maxTrackY;
};

struct Message {
    Window* window;
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
};

bool registerWindowClass(const char* className, WindowProc proc, uint32_t classStyle = 0);
bool isWindowClassRegistered(const char* className);
uint32_t getWindowClassStyle(const char* className);
Window* createWindow(const char* className, const char* title, uint32_t style, const WindowRect& rect,
                     Window* owner = nullptr);
Window* getWindowOwner(Window* window);
// Destroys the windows it owns first, then sends WM_DESTROY to the
// window's procedure and frees the record.
void destroyWindow(Window* window);
bool isWindow(Window* window);
Window* findWindow(const char* className);   // in this process

intptr_t sendMessage(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
bool postMessage(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
void postQuitMessage(int exitCode);
// Takes (or looks at) the next message; a pending close signal is first
// turned into WM_CLOSE for every window, a restore request into a restore.
bool peekMessage(Message* out, bool remove);
void translateMessage(const Message& message);
intptr_t dispatchMessage(const Message& message);
// WM_CLOSE destroys the window, Alt+F4 and SC_CLOSE become WM_CLOSE; everything
// else answers 0.
intptr_t defWindowProc(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

bool showWindow(Window* window, int command);
int getShowState(Window* window);
void updateWindow(Window* window);
bool setForegroundWindow(Window* window);
// Activation: the window becomes the active one and is sent WM_NCACTIVATE
// with TRUE, the one active before with FALSE. Returns the one before.
Window* setActiveWindow(Window* window);
Window* getActiveWindow();
void setWindowStyle(Window* window, uint32_t style);
uint32_t getWindowStyle(Window* window);
void setWindowRect(Window* window, const WindowRect& rect);
WindowRect getWindowRect(Window* window);
WindowRect getClientRect(Window* window);   // left and top 0
// The window rectangle a client rectangle needs with a style (no menu).
WindowRect adjustWindowRect(const WindowRect& client, uint32_t style);
const char* getWindowTitle(Window* window);

// Desktop state (tests set it through TestDesktop.h).
int32_t getScreenWidth();
int32_t getScreenHeight();
uint16_t getUserDefaultLanguage();   // a Windows language identifier
bool getScreenSaverActive();
void setScreenSaverActive(bool active);

// Prints the caption and the text to the error output; answers OK (1).
int messageBox(Window* owner, const char* text, const char* caption);

// Single-instance lock: a named mutex kept as an flock'd file in
// QD7_LOCK_DIR (default the starting directory). The holder installs the
// close signals before it can be asked for a restore. Null, with a line on
// the error output, when the lock file cannot be opened or locked.
struct NamedMutex;
NamedMutex* createNamedMutex(const char* name, bool* alreadyExists);
void releaseNamedMutex(NamedMutex* mutex);   // releases and closes
// Asks the process that holds the lock now to restore its windows; sends
// nothing when no live holder is known.
bool requestRestoreFromOwner(NamedMutex* mutex);

// SIGINT and SIGTERM set a flag; SIGUSR1 asks for a restore. Installed once.
void installCloseSignals();

// The picture of a real window: X8R8G8B8 words, `pitch` words a row.
struct WindowImage {
    uint32_t* pixels = nullptr;
    uint32_t width = 0, height = 0, pitch = 0;
};
// Whether windows are real (QD7_WINDOW=x11 with a display).
bool realWindowsOn();
// The image a frame of width x height is written into, false when the
// window is not real. A full-screen frame sets the real window's size, as a
// display mode sets the monitor's; otherwise it follows the client size.
bool lockWindowImage(Window* window, uint32_t width, uint32_t height, bool fullScreen, WindowImage* out);
// Sends the locked image to the display; waits until the display has it.
void showWindowImage(Window* window);

} // namespace plat
