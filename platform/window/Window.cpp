/*
 * Models a desktop in memory: window classes, window records, one message queue and the active
 * window share a lock, and changes to top-level windows are passed on to the real-window layer.
 * Posted messages wait in the queue until peekMessage takes them and dispatchMessage calls the
 * window's procedure; defWindowProc turns close commands into destruction. Signals only set flags,
 * which peekMessage later acts on. Window procedures are called after the desktop lock is
 * released, since they call back into these functions. Named mutexes are lock files, through which
 * a second process can find the first and signal it to restore its windows.
 */
#include "platform/window/Window.h"

#include "platform/base/Sync.h"
#include "platform/base/System.h"
#include "platform/window/RealWindow.h"
#include "platform/window/TestDesktop.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace plat {

// The rectangle is the outer one, frame included. A null owner marks a top-level window, the kind
// that also gets a real window.
struct Window {
    std::string className;
    std::string title;
    WindowProc proc = nullptr;
    uint32_t style = 0;
    WindowRect rect{};
    int showState = SW_HIDE;
    Window* owner = nullptr;
};

namespace {

// Frame of a captioned window: borders and the caption bar.
constexpr int32_t kBorder = 3;
constexpr int32_t kCaption = 26;

struct WindowClassRecord {
    WindowProc proc;
    uint32_t style;
};

// Owns the window records, listed in creation order. The lock may be held while calling the
// real-window layer, which takes its own lock second and never calls back here.
struct Desktop {
    CriticalSection lock;
    std::map<std::string, WindowClassRecord> classes;
    std::vector<Window*> windows;
    std::deque<Message> queue;
    bool quitPosted = false;
    int quitCode = 0;
    Window* active = nullptr;
    int32_t screenW = 1920, screenH = 1080;
    uint16_t language = 0x0411;   // Japanese
    bool screenSaver = true;
};

Desktop& desk() {
    static Desktop* d = new Desktop;   // outlives every static destructor
    return *d;
}

volatile sig_atomic_t gCloseSignal = 0;
volatile sig_atomic_t gRestoreSignal = 0;

// A handler may interrupt code that holds the desktop lock, so it only sets a flag and leaves
// locking and queueing to peekMessage.
void onCloseSignal(int) { gCloseSignal = 1; }
void onRestoreSignal(int) { gRestoreSignal = 1; }

// Compares addresses without reading through the pointer, so it can be asked about a window that
// is already destroyed. The caller holds the desktop lock.
bool liveWindow(Window* w) {
    for (Window* x : desk().windows)
        if (x == w) return true;
    return false;
}

// A top-level window is also a real one when the x11 form is on.
bool hasRealWindow(const Window* w) { return !w->owner; }

// Takes the frame's size off the outer size. A captioned frame is 6 wide and 32 high, so an outer
// 646 by 512 leaves a client area of 640 by 480.
void clientSize(const Window* w, int32_t* width, int32_t* height) {
    const WindowRect frame = adjustWindowRect({0, 0, 0, 0}, w->style);
    *width = (w->rect.right - w->rect.left) - (frame.right - frame.left);
    *height = (w->rect.bottom - w->rect.top) - (frame.bottom - frame.top);
}

void resizeReal(const Window* w) {
    if (!hasRealWindow(w)) return;
    int32_t cw, ch;
    clientSize(w, &cw, &ch);
    // The cast is harmless to the record: the real-window layer uses the pointer only as a map
    // key.
    realwin::placed(const_cast<Window*>(w), w->rect.left, w->rect.top, cw, ch);
}

} // namespace

bool registerWindowClass(const char* className, WindowProc proc, uint32_t classStyle) {
    if (!className || !proc) return false;
    Desktop& d = desk();
    ScopedLock l(d.lock);
    // A name can be registered once; a second attempt fails and the first procedure stays.
    if (d.classes.count(className)) return false;
    d.classes[className] = {proc, classStyle};
    return true;
}

uint32_t getWindowClassStyle(const char* className) {
    Desktop& d = desk();
    ScopedLock l(d.lock);
    auto it = className ? d.classes.find(className) : d.classes.end();
    // An unknown class gives 0, as does a class registered with style 0; isWindowClassRegistered
    // tells them apart.
    return it == d.classes.end() ? 0 : it->second.style;
}

bool isWindowClassRegistered(const char* className) {
    Desktop& d = desk();
    ScopedLock l(d.lock);
    return className && d.classes.count(className) != 0;
}

// The class must be registered and a given owner must be live, else the result is null. The
// procedure is copied from the class, and no message is sent to it on creation.
Window* createWindow(const char* className, const char* title, uint32_t style, const WindowRect& rect, Window* owner) {
    Desktop& d = desk();
    ScopedLock l(d.lock);
    auto it = className ? d.classes.find(className) : d.classes.end();
    if (it == d.classes.end()) return nullptr;
    if (owner && !liveWindow(owner)) return nullptr;
    Window* w = new Window;
    w->className = className;
    w->title = title ? title : "";
    w->proc = it->second.proc;
    w->owner = owner;
    w->style = style;
    w->rect = rect;
    w->showState = (style & WS_VISIBLE) ? SW_SHOWNORMAL : SW_HIDE;
    d.windows.push_back(w);
    if (hasRealWindow(w)) {
        int32_t cw, ch;
        clientSize(w, &cw, &ch);
        realwin::created(w, w->title.c_str(), rect.left, rect.top, cw, ch, w->showState != SW_HIDE);
    }
    return w;
}

bool isWindow(Window* window) {
    Desktop& d = desk();
    ScopedLock l(d.lock);
    return liveWindow(window);
}

Window* getWindowOwner(Window* window) {
    Desktop& d = desk();
    ScopedLock l(d.lock);
    return liveWindow(window) ? window->owner : nullptr;
}

// Destroys the windows it owns first, then tells the procedure, then removes the record. Once it
// returns the pointer is dead, and calling again with it does nothing while no new window has the
// same address.
void destroyWindow(Window* window) {
    if (!isWindow(window)) return;
    // The list is searched afresh in each round, because destroying an owned window runs its
    // procedure without the lock and may change the list. The search keeps the last match, so the
    // newest owned window goes first.
    for (;;) {
        Window* owned = nullptr;
        {
            Desktop& d = desk();
            ScopedLock l(d.lock);
            for (Window* x : d.windows)
                if (x->owner == window) owned = x;
        }
        if (!owned) break;
        destroyWindow(owned);
    }
    // Sent while the window is still in the list, so the procedure can still query it.
    window->proc(window, WM_DESTROY, 0, 0);
    // Must come before the delete: the real-window layer finds its record by this address.
    realwin::destroyed(window);
    Desktop& d = desk();
    ScopedLock l(d.lock);
    for (auto it = d.windows.begin(); it != d.windows.end(); ++it) {
        if (*it == window) {
            d.windows.erase(it);
            break;
        }
    }
    // Messages still queued for it go nowhere.
    for (Message& m : d.queue)
        if (m.window == window) m.window = nullptr;
    if (d.active == window) d.active = nullptr;
    delete window;
}

Window* findWindow(const char* className) {
    Desktop& d = desk();
    ScopedLock l(d.lock);
    // With several windows of the class, the one created first is returned.
    for (Window* w : d.windows)
        if (className && w->className == className) return w;
    return nullptr;
}

intptr_t sendMessage(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    // Calls the procedure directly on the calling thread, past the queue. A window that is no
    // longer live answers 0.
    if (!isWindow(window)) return 0;
    return window->proc(window, message, wParam, lParam);
}

bool postMessage(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    Desktop& d = desk();
    ScopedLock l(d.lock);
    // A null window is allowed: the message is queued and returned by peekMessage, but
    // dispatchMessage calls nothing for it.
    if (window && !liveWindow(window)) return false;
    d.queue.push_back({window, message, wParam, lParam});
    return true;
}

void postQuitMessage(int exitCode) {
    Desktop& d = desk();
    ScopedLock l(d.lock);
    d.quitPosted = true;
    d.quitCode = exitCode;
}

// Acts on pending signals first, then offers the oldest queued message, then the quit request.
// With remove false the message or quit request stays and the next call returns it again.
bool peekMessage(Message* out, bool remove) {
    Desktop& d = desk();
    ScopedLock l(d.lock);
    // Closing the real window asks as a close signal does.
    if (realwin::pollCloseRequest()) gCloseSignal = 1;
    // One signal queues a close for each window, owned ones included. Signals that arrive before
    // the flag is read merge into one.
    if (gCloseSignal) {
        gCloseSignal = 0;
        for (Window* w : d.windows) d.queue.push_back({w, WM_CLOSE, 0, 0});
    }
    // Restoring queues no message: the program learns of it through getShowState.
    if (gRestoreSignal) {
        gRestoreSignal = 0;
        for (Window* w : d.windows) w->showState = SW_RESTORE;
    }
    if (!d.queue.empty()) {
        *out = d.queue.front();
        if (remove) d.queue.pop_front();
        return true;
    }
    if (d.quitPosted) {
        // The quit message comes once the queue is empty, as on Windows.
        *out = {nullptr, WM_QUIT, static_cast<uintptr_t>(d.quitCode), 0};
        if (remove) d.quitPosted = false;
        return true;
    }
    return false;
}

void translateMessage(const Message&) {}

intptr_t dispatchMessage(const Message& message) {
    if (!message.window) return 0;
    return sendMessage(message.window, message.message, message.wParam, message.lParam);
}

intptr_t defWindowProc(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    // Each step goes out through sendMessage, so a window's own procedure can stop the chain at
    // any of them. F4 pressed with Alt held arrives with wParam 0x73 and lParam 0x20000001,
    // becomes the close command, then WM_CLOSE, and ends in destroyWindow. The command's low four
    // bits are masked off before the comparison.
    if (message == WM_CLOSE) destroyWindow(window);
    // Alt+F4 asks for the close command, which asks the window to close.
    else if (message == WM_SYSKEYDOWN && wParam == 0x73 && (lParam & (1 << 29)))
        sendMessage(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    else if (message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_CLOSE)
        sendMessage(window, WM_CLOSE, 0, 0);
    return 0;
}

bool showWindow(Window* window, int command) {
    Desktop& d = desk();
    ScopedLock l(d.lock);
    if (!liveWindow(window)) return false;
    const bool wasVisible = window->showState != SW_HIDE;
    window->showState = command;
    if (command == SW_HIDE) window->style &= ~WS_VISIBLE;
    else window->style |= WS_VISIBLE;
    // A minimised window keeps WS_VISIBLE in its style, yet its real window is unmapped as if
    // hidden.
    if (hasRealWindow(window)) realwin::shown(window, command != SW_HIDE && command != SW_MINIMIZE);
    return wasVisible;
}

int getShowState(Window* window) {
    Desktop& d = desk();
    ScopedLock l(d.lock);
    return liveWindow(window) ? window->showState : SW_HIDE;
}

void updateWindow(Window*) {}

bool setForegroundWindow(Window* window) {
    Desktop& d = desk();
    ScopedLock l(d.lock);
    // Only reports whether the window is live; the active window does not change.
    return liveWindow(window);
}

// Returns the window active before. Null means either that there was none or that the given window
// is not live, in which case nothing changes.
Window* setActiveWindow(Window* window) {
    Window* before;
    {
        Desktop& d = desk();
        ScopedLock l(d.lock);
        if (window && !liveWindow(window)) return nullptr;
        before = d.active;
        // Activating the active window again sends no messages.
        if (before == window) return before;
        d.active = window;
    }
    // The messages go out without the desktop lock: a procedure may
    // activate another window in turn.
    if (before) sendMessage(before, WM_NCACTIVATE, 0, 0);
    // The first procedure may have destroyed this window; sendMessage checks again that it is
    // live.
    if (window) sendMessage(window, WM_NCACTIVATE, 1, 0);
    return before;
}

Window* getActiveWindow() {
    Desktop& d = desk();
    ScopedLock l(d.lock);
    return d.active;
}

void setWindowStyle(Window* window, uint32_t style) {
    Desktop& d = desk();
    ScopedLock l(d.lock);
    if (!liveWindow(window)) return;
    window->style = style;
    // The outer rectangle stays while the frame may change, so the client area does too: a
    // captioned window of 646 by 512 turned into a popup goes from 640 by 480 to the full 646 by
    // 512.
    resizeReal(window);
}

uint32_t getWindowStyle(Window* window) {
    Desktop& d = desk();
    ScopedLock l(d.lock);
    return liveWindow(window) ? window->style : 0;
}

void setWindowRect(Window* window, const WindowRect& rect) {
    Desktop& d = desk();
    ScopedLock l(d.lock);
    if (!liveWindow(window)) return;
    window->rect = rect;
    resizeReal(window);
}

WindowRect getWindowRect(Window* window) {
    Desktop& d = desk();
    ScopedLock l(d.lock);
    return liveWindow(window) ? window->rect : WindowRect{};
}

// Grows a client rectangle to the outer one. With a caption {0, 0, 640, 480} becomes {-3, -29,
// 643, 483}; a popup has no frame, even with the caption style set.
WindowRect adjustWindowRect(const WindowRect& client, uint32_t style) {
    WindowRect r = client;
    if (style & WS_POPUP) return r;
    // All bits of WS_CAPTION must be set; part of them gives no frame.
    if ((style & WS_CAPTION) == WS_CAPTION) {
        r.left -= kBorder;
        r.right += kBorder;
        r.top -= kBorder + kCaption;
        r.bottom += kBorder;
    }
    return r;
}

WindowRect getClientRect(Window* window) {
    const WindowRect w = getWindowRect(window);
    const WindowRect frame = adjustWindowRect({0, 0, 0, 0}, getWindowStyle(window));
    return {0, 0, (w.right - w.left) - (frame.right - frame.left), (w.bottom - w.top) - (frame.bottom - frame.top)};
}

const char* getWindowTitle(Window* window) {
    Desktop& d = desk();
    ScopedLock l(d.lock);
    // The text belongs to the window record, so the pointer is good only until the window is
    // destroyed.
    return liveWindow(window) ? window->title.c_str() : "";
}

int32_t getScreenWidth() { return desk().screenW; }
int32_t getScreenHeight() { return desk().screenH; }

void setScreenSize(int32_t width, int32_t height) {
    desk().screenW = width;
    desk().screenH = height;
}

uint16_t getUserDefaultLanguage() { return desk().language; }
void setUserDefaultLanguage(uint16_t languageId) { desk().language = languageId; }
bool getScreenSaverActive() { return desk().screenSaver; }
void setScreenSaverActive(bool active) { desk().screenSaver = active; }

// Writes the caption and text to stderr and returns 1 at once, without waiting for an answer.
int messageBox(Window*, const char* text, const char* caption) {
    writeStderr(caption ? caption : "");
    writeStderr("\n");
    writeStderr(text ? text : "");
    writeStderr("\n");
    return 1;
}

// The descriptor stays open for the object's whole life, because closing it gives up the locks.
struct NamedMutex {
    int fd = -1;
    std::string path;
};

namespace {
// An empty result means that the folder could not be resolved into the buffer. The name "a/b:c"
// becomes the file "a_b_c.lock".
std::string lockPathFor(const char* name) {
    char dir[4096];
    if (!resolveSettingPath("QD7_LOCK_DIR", ".", dir, sizeof dir)) return {};
    std::string file(name ? name : "");
    for (char& c : file)
        if (c == '/' || c == '\\' || c == ':') c = '_';   // a name never leaves the lock folder
    return std::string(dir) + "/" + file + ".lock";
}

void reportLockFailure(const std::string& path, const char* what, int err) {
    writeStderr("single-instance lock ");
    writeStderr(path.c_str());
    writeStderr(": ");
    writeStderr(what);
    writeStderr(": ");
    writeStderr(std::strerror(err));
    writeStderr("\n");
}

// The holder's record lock spans the whole file; a second start asks the
// kernel who holds it, so a stale or half-written pid is never signalled.
struct flock wholeFile(short type) {
    struct flock fl;
    // Zero start and zero length make the lock run from the first byte to the end of the file,
    // however long it grows.
    std::memset(&fl, 0, sizeof fl);
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    return fl;
}
} // namespace

// Two locks on one file do different jobs: the flock decides which process is first, and the
// record lock lets others ask the kernel for that process's id. A later process still gets an
// object, with alreadyExists set, so that it can call requestRestoreFromOwner. Null is returned
// only when the file cannot be named, opened or tested.
NamedMutex* createNamedMutex(const char* name, bool* alreadyExists) {
    if (alreadyExists) *alreadyExists = false;
    const std::string path = lockPathFor(name);
    if (path.empty()) {
        reportLockFailure(name ? name : "", "cannot build its path in QD7_LOCK_DIR", ENAMETOOLONG);
        return nullptr;
    }
    // The file is not truncated here, since it may hold the pid of a running holder. O_CLOEXEC
    // keeps a program started by exec from inheriting the descriptor and with it the lock.
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        reportLockFailure(path, "cannot open", errno);
        return nullptr;
    }
    const bool held = flock(fd, LOCK_EX | LOCK_NB) == 0;
    // EWOULDBLOCK only means that someone else has the lock; any other error is a real failure.
    if (!held && errno != EWOULDBLOCK) {
        reportLockFailure(path, "cannot lock", errno);
        ::close(fd);
        return nullptr;
    }
    auto* m = new NamedMutex;
    m->fd = fd;
    m->path = path;
    if (!held) {
        if (alreadyExists) *alreadyExists = true;
        return m;
    }
    // A restore request may come as soon as the record lock names us: the
    // handler must be in place first, or SIGUSR1 would end the process.
    installCloseSignals();
    struct flock fl = wholeFile(F_WRLCK);
    if (fcntl(fd, F_SETLK, &fl) != 0) reportLockFailure(path, "cannot publish the holder", errno);
    // The pid in the file only informs; a second start trusts the record lock.
    // (Closing another descriptor of this file in this process would drop
    // that lock: a second start then just sends nothing.)
    char pid[32];
    const int n = std::snprintf(pid, sizeof pid, "%d\n", static_cast<int>(getpid()));
    // Truncating first keeps digits of a longer old pid from staying behind a shorter new one.
    if (ftruncate(fd, 0) == 0 && ::write(fd, pid, static_cast<size_t>(n)) < 0) {
    }
    return m;
}

// The lock file itself stays on disk; only the locks on it show whether it is in use.
void releaseNamedMutex(NamedMutex* mutex) {
    if (!mutex) return;
    if (mutex->fd >= 0) ::close(mutex->fd);   // drops the lock if we held it
    delete mutex;
}

bool requestRestoreFromOwner(NamedMutex* mutex) {
    if (!mutex || mutex->fd < 0) return false;
    // F_GETLK takes no lock: it replaces the description with that of a conflicting lock and its
    // holder's pid, or sets F_UNLCK when there is none.
    struct flock fl = wholeFile(F_WRLCK);
    if (fcntl(mutex->fd, F_GETLK, &fl) != 0 || fl.l_type == F_UNLCK) return false;   // no live holder known
    // To kill, zero and negative ids mean groups of processes, so only a positive id other than
    // our own is signalled. Success means that the signal was sent, not that the windows are
    // restored.
    if (fl.l_pid <= 0 || fl.l_pid == getpid()) return false;
    return kill(fl.l_pid, SIGUSR1) == 0;
}

void installCloseSignals() {
    // Later calls return at once, so handlers set elsewhere after the first call are not replaced.
    static bool installed = false;
    if (installed) return;
    installed = true;
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = onCloseSignal;
    sa.sa_flags = SA_RESTART;   // no other call of the program sees EINTR
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sa.sa_handler = onRestoreSignal;
    sigaction(SIGUSR1, &sa, nullptr);
}

// Windows and classes stay; only the queue, the quit request and the two signal flags are cleared.
void clearMessagesForTest() {
    Desktop& d = desk();
    ScopedLock l(d.lock);
    d.queue.clear();
    d.quitPosted = false;
    gCloseSignal = 0;
    gRestoreSignal = 0;
}

} // namespace plat
