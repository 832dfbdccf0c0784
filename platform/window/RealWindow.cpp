// Real windows on an X display: one X window per top-level record, sized to
// its client area (or to the full-screen frames it shows), and one image
// per window that Present fills and sends, through shared memory when the
// server offers it. One lock serialises every Xlib call.
#include "platform/window/RealWindow.h"

#include "platform/base/System.h"
#include "platform/window/TestDesktop.h"
#include "platform/window/Window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>

#include <cstdlib>
#include <cstring>
#include <iconv.h>
#include <map>
#include <mutex>
#include <string>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace plat::realwin {

namespace {

// One X window with its graphics context and image. The shmAttached flag decides how the image's
// memory is given back, so it must match how the image was made.
struct Real {
    ::Window xid = 0;
    GC gc = nullptr;
    int32_t x = 0, y = 0;
    int32_t clientW = 1, clientH = 1;
    // A zero modeW means that the client size applies.
    uint32_t modeW = 0, modeH = 0;   // set while full-screen frames come
    // The size last sent to the server. It starts at 0 while client sizes are at least 1, so the
    // first fitLocked always sends one.
    int32_t shownW = 0, shownH = 0;
    XImage* image = nullptr;
    XShmSegmentInfo shm{};
    bool shmAttached = false;
    // Set from lockImage to showImage, while the caller writes pixels without holding the display
    // lock. A record with this flag set must not be freed by destroyed.
    bool locked = false;
};

// The connection and its records, all guarded by the lock. A null dpy means headless. Functions
// whose names end in Locked expect the caller to hold the lock already.
struct Display_ {
    std::mutex lock;
    bool decided = false;
    ::Display* dpy = nullptr;
    Visual* visual = nullptr;
    int depth = 0;
    bool shm = false;
    Atom wmProtocols = 0, wmDelete = 0, netWmName = 0, utf8 = 0;
    std::map<Window*, Real*> reals;
    std::map<Window*, Real*> gone;   // destroyed while Present held their image
    bool closeAsked = false;
};

Display_& disp() {
    static Display_* d = new Display_;   // outlives every static destructor
    return *d;
}

// Errors of the server come back here instead of ending the process; a
// failed shared-memory attach is the one we look for.
int gXError = 0;
// Runs inside whichever Xlib call reads the error, hence under the display lock, which is what
// guards gXError.
int onXError(::Display*, XErrorEvent* e) {
    gXError = e->error_code ? e->error_code : 1;
    return 0;
}

// Leaves dpy null on failure, which keeps every later call headless. A null name lets Xlib take
// the display from DISPLAY; the setting is looked up here only for the error text.
bool openLocked(Display_& d, const char* name) {
    d.dpy = XOpenDisplay(name);
    if (!d.dpy) {
        const char* shown = name ? name : getSetting("DISPLAY");
        writeStderr("QD7_WINDOW=x11: cannot open the display ");
        writeStderr(shown ? shown : "(DISPLAY is not set)");
        writeStderr("; the window stays headless\n");
        return false;
    }
    XSetErrorHandler(&onXError);
    const int screen = DefaultScreen(d.dpy);
    d.visual = DefaultVisual(d.dpy, screen);
    d.depth = DefaultDepth(d.dpy, screen);
    // Frames are X8R8G8B8 words: the visual must take them as they are.
    if (d.visual->c_class != TrueColor || (d.depth != 24 && d.depth != 32) || d.visual->red_mask != 0xFF0000 ||
        d.visual->green_mask != 0xFF00 || d.visual->blue_mask != 0xFF) {
        writeStderr("QD7_WINDOW=x11: the display's visual is not 24-bit true colour; the window stays headless\n");
        XCloseDisplay(d.dpy);
        d.dpy = nullptr;
        return false;
    }
    int major = 0, minor = 0;
    Bool pixmaps = False;
    // This only shows that the server knows the extension. Whether it can reach our memory is
    // found out in shmImageLocked, at the first attach.
    d.shm = XShmQueryVersion(d.dpy, &major, &minor, &pixmaps) == True;
    d.wmProtocols = XInternAtom(d.dpy, "WM_PROTOCOLS", False);
    d.wmDelete = XInternAtom(d.dpy, "WM_DELETE_WINDOW", False);
    d.netWmName = XInternAtom(d.dpy, "_NET_WM_NAME", False);
    d.utf8 = XInternAtom(d.dpy, "UTF8_STRING", False);
    return true;
}

void decideLocked(Display_& d) {
    if (d.decided) return;
    // Set before the attempt, so a display that fails to open is not tried again and its message
    // is written once.
    d.decided = true;
    const char* mode = getSetting("QD7_WINDOW");
    if (!mode || std::strcmp(mode, "x11") != 0) return;
    openLocked(d, nullptr);
}

void freeImageLocked(Display_& d, Real& r) {
    if (!r.image) return;
    // The server must have handled the detach before our side unmaps the segment, hence the sync.
    // The data pointer is then cleared so that the image does not keep an address that is no
    // longer mapped.
    if (r.shmAttached) {
        XShmDetach(d.dpy, &r.shm);
        XSync(d.dpy, False);
        shmdt(r.shm.shmaddr);
        r.image->data = nullptr;
        r.shmAttached = false;
    }
    XDestroyImage(r.image);   // frees the data of a plain image
    r.image = nullptr;
}

// The image goes first because freeing it needs the segment details inside the record. The caller
// removes the record from its map.
void freeRealLocked(Display_& d, Real* r) {
    freeImageLocked(d, *r);
    if (r->gc) XFreeGC(d.dpy, r->gc);
    if (r->xid) XDestroyWindow(d.dpy, r->xid);
    XFlush(d.dpy);
    delete r;
}

// Returns null on each failure after releasing what it had made, so that lockImage can fall back
// to a plain image. The window's previous image must be gone already, since r.shm is overwritten
// here.
XImage* shmImageLocked(Display_& d, Real& r, uint32_t w, uint32_t h) {
    XImage* img = XShmCreateImage(d.dpy, d.visual, unsigned(d.depth), ZPixmap, nullptr, &r.shm, w, h);
    if (!img) return nullptr;
    // The size uses the row length Xlib chose: 640 by 480 at 32 bits per pixel has rows of 2560
    // bytes and needs 1,228,800.
    r.shm.shmid = shmget(IPC_PRIVATE, size_t(img->bytes_per_line) * h, IPC_CREAT | 0600);
    if (r.shm.shmid < 0) {
        XDestroyImage(img);
        return nullptr;
    }
    r.shm.shmaddr = img->data = static_cast<char*>(shmat(r.shm.shmid, nullptr, 0));
    r.shm.readOnly = False;
    // A failed shmat answers -1, not null. The segment has to be removed here, as the removal
    // further down is not reached.
    if (r.shm.shmaddr == reinterpret_cast<char*>(-1)) {
        shmctl(r.shm.shmid, IPC_RMID, nullptr);
        img->data = nullptr;
        XDestroyImage(img);
        return nullptr;
    }
    // The attach is only a queued request, so its refusal arrives as an X error during the sync.
    // Clearing the variable first keeps an earlier error from being taken for this one.
    gXError = 0;
    XShmAttach(d.dpy, &r.shm);
    XSync(d.dpy, False);
    // The segment goes once both sides have let go of it.
    shmctl(r.shm.shmid, IPC_RMID, nullptr);
    if (gXError) {   // a server on another machine, or one that refuses
        shmdt(r.shm.shmaddr);
        img->data = nullptr;
        XDestroyImage(img);
        // Turns shared memory off for every later image on this connection, so the failing attach
        // is not repeated at each resize.
        d.shm = false;
        return nullptr;
    }
    r.shmAttached = true;
    return img;
}

XImage* plainImageLocked(Display_& d, uint32_t w, uint32_t h) {
    // Four bytes per pixel, zeroed, so a new image starts black. Once XCreateImage succeeds the
    // image owns this buffer; if it fails, the buffer is still ours to free.
    char* data = static_cast<char*>(std::calloc(size_t(w) * h, 4));
    if (!data) return nullptr;
    XImage* img = XCreateImage(d.dpy, d.visual, unsigned(d.depth), ZPixmap, 0, data, w, h, 32, 0);
    if (!img) std::free(data);
    return img;
}

// The X window takes the size of the full-screen frames, else the client's.
void fitLocked(Display_& d, Real& r) {
    const int32_t w = r.modeW ? int32_t(r.modeW) : r.clientW;
    const int32_t h = r.modeW ? int32_t(r.modeH) : r.clientH;
    // lockImage comes through here for each frame; an unchanged size returns before the round trip
    // to the server.
    if (w == r.shownW && h == r.shownH) return;
    r.shownW = w;
    r.shownH = h;
    // Equal minimum and maximum tell the window manager that the user cannot resize the window.
    // They go out before the resize, so the new size already fits the limits.
    XSizeHints hints{};
    hints.flags = PMinSize | PMaxSize;
    hints.min_width = hints.max_width = w;
    hints.min_height = hints.max_height = h;
    XSetWMNormalHints(d.dpy, r.xid, &hints);
    XResizeWindow(d.dpy, r.xid, unsigned(w), unsigned(h));
    XSync(d.dpy, False);
}

// Titles are Shift-JIS bytes; the window manager reads UTF-8.
std::string utf8Title(const char* title) {
    std::string out;
    iconv_t cd = iconv_open("UTF-8", "CP932");
    if (cd == reinterpret_cast<iconv_t>(-1)) return title;
    std::string in(title);
    // Three output bytes per input byte are enough: a half-width katakana is one byte in CP932 and
    // three in UTF-8, a kanji two and three. The extra byte keeps the buffer non-empty for an
    // empty title.
    out.resize(in.size() * 3 + 1);
    char* src = in.data();
    char* dst = out.data();
    size_t left = in.size(), room = out.size();
    const bool ok = iconv(cd, &src, &left, &dst, &room) != size_t(-1);
    iconv_close(cd);
    // A title that does not convert is used with its original bytes.
    if (!ok) return title;
    // Cuts off the unused room: "ABC" gets 10 bytes, leaves 7 and ends up 3 long.
    out.resize(out.size() - room);
    return out;
}

} // namespace

bool on() {
    Display_& d = disp();
    std::lock_guard<std::mutex> l(d.lock);
    decideLocked(d);
    return d.dpy != nullptr;
}

void created(Window* w, const char* title, int32_t x, int32_t y, int32_t width, int32_t height, bool visible) {
    Display_& d = disp();
    std::lock_guard<std::mutex> l(d.lock);
    decideLocked(d);
    // A window that already has a record keeps it; a second call does nothing.
    if (!d.dpy || d.reals.count(w)) return;
    auto* r = new Real;
    r->x = x;
    r->y = y;
    // X refuses windows of zero width or height, so an empty client area becomes 1 by 1.
    r->clientW = width > 0 ? width : 1;
    r->clientH = height > 0 ? height : 1;
    XSetWindowAttributes a{};
    a.background_pixel = BlackPixel(d.dpy, DefaultScreen(d.dpy));
    // Only structure changes are selected, so the X window delivers no keys or mouse input. The
    // close request is a client message, which arrives without being selected.
    a.event_mask = StructureNotifyMask;
    r->xid = XCreateWindow(d.dpy, DefaultRootWindow(d.dpy), x, y, unsigned(r->clientW), unsigned(r->clientH), 0,
                           CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWEventMask, &a);
    r->gc = XCreateGC(d.dpy, r->xid, 0, nullptr);
    const std::string name = utf8Title(title ? title : "");
    XStoreName(d.dpy, r->xid, name.c_str());
    // The title is set twice: window managers that know _NET_WM_NAME read this UTF-8 form, others
    // the older name set above.
    XChangeProperty(d.dpy, r->xid, d.netWmName, d.utf8, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(name.data()), int(name.size()));
    XClassHint cls{const_cast<char*>("qd7"), const_cast<char*>("qd7")};
    XSetClassHint(d.dpy, r->xid, &cls);
    // Declaring this protocol makes the window manager send a message when the user closes the
    // window; without it, it would cut the connection.
    Atom protocols[] = {d.wmDelete};
    XSetWMProtocols(d.dpy, r->xid, protocols, 1);
    d.reals[w] = r;
    // Sends the fixed-size hints before the window is mapped.
    fitLocked(d, *r);
    if (visible) XMapWindow(d.dpy, r->xid);
    XSync(d.dpy, False);
}

void destroyed(Window* w) {
    Display_& d = disp();
    std::lock_guard<std::mutex> l(d.lock);
    auto it = d.reals.find(w);
    if (it == d.reals.end()) return;
    Real* r = it->second;
    d.reals.erase(it);
    if (r->locked) {
        // Present still writes into its image: freed when it shows it.
        if (Real* older = d.gone[w]) freeRealLocked(d, older);
        d.gone[w] = r;
        XUnmapWindow(d.dpy, r->xid);
        XFlush(d.dpy);
        return;
    }
    freeRealLocked(d, r);
}

void placed(Window* w, int32_t x, int32_t y, int32_t width, int32_t height) {
    Display_& d = disp();
    std::lock_guard<std::mutex> l(d.lock);
    auto it = d.reals.find(w);
    if (it == d.reals.end()) return;
    Real& r = *it->second;
    r.clientW = width > 0 ? width : 1;
    r.clientH = height > 0 ? height : 1;
    // A resize keeps the window's centre, so the place moves with the size.
    if (x != r.x || y != r.y) {
        r.x = x;
        r.y = y;
        XMoveWindow(d.dpy, r.xid, x, y);
        XSync(d.dpy, False);
    }
    // The client size is stored even while full-screen frames come, but fitLocked applies it only
    // after a windowed frame has cleared the mode.
    fitLocked(d, r);
}

void shown(Window* w, bool visible) {
    Display_& d = disp();
    std::lock_guard<std::mutex> l(d.lock);
    auto it = d.reals.find(w);
    if (it == d.reals.end()) return;
    if (visible) XMapWindow(d.dpy, it->second->xid);
    else XUnmapWindow(d.dpy, it->second->xid);
    XSync(d.dpy, False);
}

bool pollCloseRequest() {
    Display_& d = disp();
    // A present that is sending holds the lock: the events wait a frame.
    std::unique_lock<std::mutex> l(d.lock, std::try_to_lock);
    // The lock is tested first because dpy may be read only while holding it.
    if (!l.owns_lock() || !d.dpy) return false;
    // XNextEvent would block on an empty queue, so it is called only while XPending reports
    // events. Events other than the close request are read and dropped.
    while (XPending(d.dpy)) {
        XEvent e;
        XNextEvent(d.dpy, &e);
        if (e.type == ClientMessage && Atom(e.xclient.message_type) == d.wmProtocols &&
            Atom(e.xclient.data.l[0]) == d.wmDelete)
            d.closeAsked = true;
    }
    const bool asked = d.closeAsked;
    // Asking clears the request, so several closes between two polls count as one.
    d.closeAsked = false;
    return asked;
}

// Hands out the window's pixel buffer, which the caller fills after the display lock is released
// and sends with showImage. An image of the same size is reused with its old contents.
bool lockImage(Window* w, uint32_t width, uint32_t height, bool fullScreen, WindowImage* out) {
    Display_& d = disp();
    std::lock_guard<std::mutex> l(d.lock);
    auto it = d.reals.find(w);
    if (it == d.reals.end() || !out || width == 0 || height == 0) return false;
    Real& r = *it->second;
    // A windowed frame resets the mode to 0, which takes the X window back to its client size.
    r.modeW = fullScreen ? width : 0;
    r.modeH = fullScreen ? height : 0;
    fitLocked(d, r);
    if (!r.image || uint32_t(r.image->width) != width || uint32_t(r.image->height) != height) {
        freeImageLocked(d, r);
        r.image = d.shm ? shmImageLocked(d, r, width, height) : nullptr;
        if (!r.image) r.image = plainImageLocked(d, width, height);
        // A 24-bit visual may still store pixels in 3 bytes, and the caller writes 32-bit words,
        // so such an image is refused.
        if (r.image && r.image->bits_per_pixel != 32) freeImageLocked(d, r);
        if (!r.image) return false;
    }
    r.locked = true;
    out->pixels = reinterpret_cast<uint32_t*>(r.image->data);
    out->width = width;
    out->height = height;
    // The pitch counts pixels, not bytes: a row of 2560 bytes gives 640.
    out->pitch = uint32_t(r.image->bytes_per_line) / 4;
    return true;
}

void showImage(Window* w) {
    Display_& d = disp();
    std::lock_guard<std::mutex> l(d.lock);
    // A window destroyed during the write is looked for first: its record is freed now and nothing
    // is sent.
    auto g = d.gone.find(w);
    if (g != d.gone.end()) {
        freeRealLocked(d, g->second);
        d.gone.erase(g);
        return;
    }
    auto it = d.reals.find(w);
    if (it == d.reals.end()) return;
    Real* r = it->second;
    if (!r->locked || !r->image) return;
    r->locked = false;
    const unsigned w_ = unsigned(r->image->width), h_ = unsigned(r->image->height);
    // The False asks for no completion event; the sync below does the waiting.
    if (r->shmAttached) XShmPutImage(d.dpy, r->xid, r->gc, r->image, 0, 0, 0, 0, w_, h_, False);
    else XPutImage(d.dpy, r->xid, r->gc, r->image, 0, 0, 0, 0, w_, h_);
    // The image is written again at the next present: the server must be done with it.
    XSync(d.dpy, False);
}

bool useDisplay(const char* name) {
    Display_& d = disp();
    std::lock_guard<std::mutex> l(d.lock);
    // Existing records hold ids of the current connection, so the display cannot change under
    // them.
    if (!d.reals.empty()) return false;
    if (d.dpy) XCloseDisplay(d.dpy);
    d.dpy = nullptr;
    // From here on the QD7_WINDOW setting is no longer consulted.
    d.decided = true;
    d.closeAsked = false;
    return !name || openLocked(d, name);
}

unsigned long windowId(Window* w) {
    Display_& d = disp();
    std::lock_guard<std::mutex> l(d.lock);
    auto it = d.reals.find(w);
    return it == d.reals.end() ? 0 : it->second->xid;
}

} // namespace plat::realwin

namespace plat {

bool realWindowsOn() { return realwin::on(); }
bool lockWindowImage(Window* window, uint32_t width, uint32_t height, bool fullScreen, WindowImage* out) {
    return realwin::lockImage(window, width, height, fullScreen, out);
}
void showWindowImage(Window* window) { realwin::showImage(window); }
bool useWindowDisplayForTest(const char* display) { return realwin::useDisplay(display); }
unsigned long realWindowId(Window* window) { return realwin::windowId(window); }

} // namespace plat
