// Real windows on a virtual X server: the window takes the client size (and
// the size of full-screen frames), Present shows the back buffer in it, and
// closing it there becomes the close request of the message loop.
#include "platform/gfx/Gfx.h"
#include "platform/gfx/TestAdapter.h"
#include "platform/window/TestDesktop.h"
#include "platform/window/Window.h"
#include "tests/support/Xvfb.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

using namespace plat::gfx;
using plat::adjustWindowRect;
using plat::createWindow;
using plat::destroyWindow;
using plat::isWindow;
using plat::WindowRect;

namespace {

// Adds nothing to the default handling, so what the tests see comes from the platform.
intptr_t proc(plat::Window* w, uint32_t m, uintptr_t wp, intptr_t lp) { return plat::defWindowProc(w, m, wp, lp); }

// The server is a member, so it starts before SetUp and stops after TearDown, and thus outlives
// the window, the device and the viewer connection that depend on it.
struct RealWindows : testing::Test {
    explicit RealWindows(bool withoutShm = false) : server("1920x1080x24", withoutShm) {}
    Xvfb server;
    Display* viewer = nullptr;   // the test's own connection, as another client sees the screen
    plat::Window* window = nullptr;
    Direct3D* d3d = nullptr;
    Device* dev = nullptr;

    void SetUp() override {
        QD7_NEED_XVFB(server);
        plat::clearMessagesForTest();
        // Several tests of one process share the class name, so it is registered just when it is
        // not yet known.
        if (!plat::isWindowClassRegistered("RealWindowTest")) {
            ASSERT_TRUE(plat::registerWindowClass("RealWindowTest", &proc));
        }
        // The display must be chosen before makeWindow, since a window created while real windows
        // are off has no X window behind it.
        ASSERT_TRUE(plat::useWindowDisplayForTest(server.display().c_str()));
        ASSERT_TRUE(plat::realWindowsOn());
        viewer = XOpenDisplay(server.display().c_str());
        ASSERT_NE(viewer, nullptr);
        resetAdapter();
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
    }
    // Also runs when SetUp or a test stopped half way, hence the null checks. The device goes
    // before the interface that created it and before the window it presents to, and the platform
    // lets go of the display last, while the server still runs.
    void TearDown() override {
        if (dev) dev->Release();
        if (d3d) d3d->Release();
        if (window && isWindow(window)) destroyWindow(window);
        if (viewer) XCloseDisplay(viewer);
        plat::useWindowDisplayForTest(nullptr);
        plat::clearMessagesForTest();
    }
    // Asks for a client size: the rectangle given to createWindow is the outer one, grown by the
    // frame around a client area whose corner is at (100, 100). An assertion that fails here ends
    // this helper but not the calling test.
    void makeWindow(int32_t clientW, int32_t clientH) {
        const uint32_t style = plat::WS_CAPTION | plat::WS_VISIBLE;
        const WindowRect r = adjustWindowRect({100, 100, 100 + clientW, 100 + clientH}, style);
        window = createWindow("RealWindowTest", "real window test", style, r);
        ASSERT_NE(window, nullptr);
        ASSERT_NE(plat::realWindowId(window), 0ul);
    }
    // Needs makeWindow first, because the window is passed as the focus window and, with no device
    // window named, is also the one presented to. Direct3D wants a refresh rate of zero for a
    // windowed device, so 60 is set for full screen alone.
    void makeDevice(uint32_t w, uint32_t h, bool windowed) {
        PresentParameters p{};
        p.BackBufferWidth = w;
        p.BackBufferHeight = h;
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
        p.BackBufferCount = 1;
        p.SwapEffect = D3DSWAPEFFECT_DISCARD;
        p.Windowed = windowed ? 1 : 0;
        if (!windowed) p.FullScreen_RefreshRateInHz = 60;
        p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
        ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, window, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &dev), D3D_OK);
    }
    // Random pixels in the back buffer; answers them as X8R8G8B8 words.
    std::vector<uint32_t> fillBackBuffer(uint32_t w, uint32_t h, uint32_t seed) {
        std::mt19937 rng(seed);
        std::vector<uint32_t> px(size_t(w) * h);
        // The unused top byte is cleared here and in screenOf, so the two vectors can be compared
        // whole.
        for (uint32_t& p : px) p = rng() & 0xFFFFFF;
        Surface* src = nullptr;
        // The back buffer is not requested as lockable, so the pixels go into a lockable render
        // target first and StretchRect copies them over. Equal sizes and no filter keep the copy
        // exact to the pixel.
        EXPECT_EQ(dev->CreateRenderTarget(w, h, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, 1, &src, nullptr), D3D_OK);
        LockedRect lr{};
        EXPECT_EQ(src->LockRect(&lr, nullptr, 0), D3D_OK);
        // Copied row by row, since the surface's pitch may be larger than the w * 4 bytes of a
        // row.
        for (uint32_t y = 0; y < h; ++y)
            std::memcpy(static_cast<uint8_t*>(lr.pBits) + size_t(y) * lr.Pitch, &px[size_t(y) * w], w * 4);
        src->UnlockRect();
        Surface* back = nullptr;
        EXPECT_EQ(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
        EXPECT_EQ(dev->StretchRect(src, nullptr, back, nullptr, D3DTEXF_NONE), D3D_OK);
        // GetBackBuffer hands out a reference of its own, so both surfaces are released before the
        // device goes in TearDown.
        back->Release();
        src->Release();
        return px;
    }
    // Asks the X server rather than the platform's own record, so the check fails if the two have
    // drifted apart.
    void expectSize(int w, int h) {
        XWindowAttributes a{};
        ASSERT_TRUE(XGetWindowAttributes(viewer, plat::realWindowId(window), &a));
        EXPECT_EQ(a.width, w);
        EXPECT_EQ(a.height, h);
    }
    // What the screen shows of the window.
    std::vector<uint32_t> screenOf(uint32_t w, uint32_t h) {
        XImage* img = XGetImage(viewer, plat::realWindowId(window), 0, 0, w, h, AllPlanes, ZPixmap);
        // An empty vector is unequal to any frame, so a failed read shows up as a failed
        // comparison in the test.
        if (!img) return {};
        std::vector<uint32_t> px(size_t(w) * h);
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) px[size_t(y) * w + x] = uint32_t(XGetPixel(img, int(x), int(y))) & 0xFFFFFF;
        XDestroyImage(img);
        return px;
    }
};

TEST_F(RealWindows, TheWindowHasTheClientSizeAndShowsThePresentedFrame) {
    makeWindow(64, 48);
    expectSize(64, 48);
    makeDevice(0, 0, true);   // the back buffer takes the client size
    // The second frame differs from the first, so a Present that left the old picture standing
    // would be noticed.
    for (uint32_t seed : {1u, 2u}) {
        const std::vector<uint32_t> frame = fillBackBuffer(64, 48, seed);
        ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        EXPECT_TRUE(screenOf(64, 48) == frame) << "frame " << seed;
    }
    // A new client size resizes the window; the frame stays unscaled.
    const uint32_t style = plat::getWindowStyle(window);
    plat::setWindowRect(window, adjustWindowRect({0, 0, 96, 40}, style));
    expectSize(96, 40);
    // And the window goes where the record says (a resize keeps the centre).
    const WindowRect moved = adjustWindowRect({300, 200, 396, 240}, style);
    plat::setWindowRect(window, moved);
    XWindowAttributes a{};
    ASSERT_TRUE(XGetWindowAttributes(viewer, plat::realWindowId(window), &a));
    // The X window has the size of the client area but its corner is that of the outer rectangle:
    // x is moved.left, not 300. The position is relative to the parent, which is the root window
    // as long as no window manager reparents it.
    EXPECT_EQ(a.x, moved.left);
    EXPECT_EQ(a.y, moved.top);
    expectSize(96, 40);
}

// The same through plain image transfers, when the server offers no shared memory.
struct RealWindowsWithoutShm : RealWindows {
    RealWindowsWithoutShm() : RealWindows(true) {}
};

TEST_F(RealWindowsWithoutShm, TheWindowShowsThePresentedFrame) {
    makeWindow(64, 48);
    makeDevice(0, 0, true);
    const std::vector<uint32_t> frame = fillBackBuffer(64, 48, 9);
    ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    EXPECT_TRUE(screenOf(64, 48) == frame);
}

TEST_F(RealWindows, FullScreenFramesSetTheWindowSizeAsADisplayModeWould) {
    // The window starts smaller than the frame, so the 640x480 expected after Present can come
    // from the back buffer and not from the client size.
    makeWindow(200, 100);
    makeDevice(640, 480, false);
    const std::vector<uint32_t> frame = fillBackBuffer(640, 480, 3);
    ASSERT_EQ(dev->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
    expectSize(640, 480);
    // The device's initial ramp is the identity: the frame shows as it is.
    EXPECT_TRUE(screenOf(640, 480) == frame);
}

TEST_F(RealWindows, ClosingTheWindowThereIsACloseRequest) {
    makeWindow(32, 32);
    // Built the way a window manager asks a client to close: a WM_PROTOCOLS message whose first
    // data word is the WM_DELETE_WINDOW atom. Format 32 means that the data is read as longs.
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = plat::realWindowId(window);
    e.xclient.message_type = XInternAtom(viewer, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(XInternAtom(viewer, "WM_DELETE_WINDOW", False));
    // With an empty event mask the server sends the event to the client that created the window,
    // here the platform's connection.
    XSendEvent(viewer, plat::realWindowId(window), False, NoEventMask, &e);
    // Pushes the request out of Xlib's buffer and waits until the server has handled it; otherwise
    // the loop below could wait for an event that was never sent.
    XSync(viewer, False);
    plat::Message m{};
    bool closed = false;
    // The event arrives on another connection at a time of its own, so the queue is polled up to
    // 500 times with 10 ms between, about five seconds. WM_CLOSE is read but not dispatched, so
    // the window is still there for TearDown.
    for (int i = 0; i < 500 && !closed; ++i) {
        while (plat::peekMessage(&m, true))
            if (m.window == window && m.message == plat::WM_CLOSE) closed = true;
        if (!closed) usleep(10000);
    }
    EXPECT_TRUE(closed);
}

// Does without the fixture, as it needs a display that fails to open rather than a running server.
TEST(RealWindowsWithoutServer, ADisplayThatCannotBeOpenedLeavesTheWindowsHeadless) {
    testing::internal::CaptureStderr();
    EXPECT_FALSE(plat::useWindowDisplayForTest(":9999"));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("QD7_WINDOW=x11: cannot open the display :9999; the window stays headless"), std::string::npos)
        << said;
    EXPECT_FALSE(plat::realWindowsOn());
    if (!plat::isWindowClassRegistered("RealWindowTest")) {
        ASSERT_TRUE(plat::registerWindowClass("RealWindowTest", &proc));
    }
    // A window is still created, but its id is 0 and there is no image to lock, which is how
    // callers can tell a headless window from a real one.
    plat::Window* w = createWindow("RealWindowTest", "t", plat::WS_VISIBLE, {0, 0, 10, 10});
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(plat::realWindowId(w), 0ul);
    plat::WindowImage img;
    EXPECT_FALSE(plat::lockWindowImage(w, 10, 10, false, &img));
    destroyWindow(w);
    plat::useWindowDisplayForTest(nullptr);
}

} // namespace
