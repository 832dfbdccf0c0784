/*
 * Exercises the platform's windows, message queue, desktop settings, named mutexes and message
 * box. Posted messages wait in one queue: peekMessage takes them out, dispatchMessage runs the
 * window's procedure, and signals that arrived meanwhile turn into messages or window changes at
 * the next peekMessage. The window tests share a procedure that records what it receives, and the
 * fixture empties that record and the queue. The mutex tests fork real processes, because a lock
 * and its holder's pid matter between processes; they point QD7_LOCK_DIR at a folder before
 * creating a mutex and unset it at the end.
 */
#include "platform/window/TestDesktop.h"
#include "platform/window/Window.h"

#include "tests/support/FsTestUtil.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

std::vector<uint32_t> gSeen;

// Records the message before handling it, so the list keeps the order of arrival even when the
// default handling of WM_CLOSE leads to a nested WM_DESTROY. The 7 is an exit code that the test
// can recognise in the quit message.
intptr_t recordingProc(plat::Window* w, uint32_t msg, uintptr_t wp, intptr_t lp) {
    gSeen.push_back(msg);
    if (msg == plat::WM_DESTROY) plat::postQuitMessage(7);
    return plat::defWindowProc(w, msg, wp, lp);
}

class WindowTest : public testing::Test {
protected:
    void SetUp() override {
        gSeen.clear();
        plat::clearMessagesForTest();
        // The result is not checked, because the same name is registered again before each test of
        // this fixture.
        plat::registerWindowClass("TestClass", &recordingProc);
    }
    void TearDown() override { plat::clearMessagesForTest(); }
};

TEST_F(WindowTest, PostedMessagesArriveInOrderThenTheQuit) {
    plat::Window* w = plat::createWindow("TestClass", "t", plat::WS_VISIBLE, {0, 0, 100, 100});
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(plat::findWindow("TestClass"), w);
    EXPECT_EQ(plat::createWindow("NoSuchClass", "t", 0, {}), nullptr);
    plat::postMessage(w, plat::WM_PAINT, 0, 0);
    plat::postMessage(w, plat::WM_CLOSE, 0, 0);   // destroys: WM_DESTROY posts the quit
    plat::postMessage(w, plat::WM_PAINT, 1, 0);   // queued after the close: never delivered
    plat::Message m;
    // Stays at -1 if the loop runs dry without a quit, which the check for 7 then reports.
    int quitCode = -1;
    while (plat::peekMessage(&m, true)) {
        if (m.message == plat::WM_QUIT) {
            quitCode = static_cast<int>(m.wParam);
            break;
        }
        plat::dispatchMessage(m);
    }
    EXPECT_EQ(quitCode, 7);
    // One WM_PAINT is listed although two were posted, as the second went with the window. WM_QUIT
    // is missing because the loop leaves before dispatching it.
    EXPECT_EQ(gSeen, (std::vector<uint32_t>{plat::WM_PAINT, plat::WM_CLOSE, plat::WM_DESTROY}));
    EXPECT_FALSE(plat::isWindow(w));
    EXPECT_FALSE(plat::peekMessage(&m, true));
}

// Owned popups go with their owner; activation tells both windows.
TEST_F(WindowTest, OwnedPopupsAndActivation) {
    struct Seen {
        plat::Window* w;
        uintptr_t active;
    };
    // Static because the procedure below must convert to a plain function pointer and so cannot
    // capture a local. It then outlives the test, hence the clear for repeated runs.
    static std::vector<Seen> activations;
    activations.clear();
    auto proc = +[](plat::Window* w, uint32_t msg, uintptr_t wp, intptr_t lp) -> intptr_t {
        if (msg == plat::WM_NCACTIVATE) activations.push_back({w, wp});
        return plat::defWindowProc(w, msg, wp, lp);
    };
    plat::registerWindowClass("PopupClass", proc, plat::CS_HREDRAW | plat::CS_DROPSHADOW);
    EXPECT_EQ(plat::getWindowClassStyle("PopupClass"), plat::CS_HREDRAW | plat::CS_DROPSHADOW);
    EXPECT_EQ(plat::getWindowClassStyle("NoSuchClass"), 0u);
    const plat::WindowRect r{10, 20, 110, 80};
    const plat::WindowRect adjusted = plat::adjustWindowRect(r, plat::WS_POPUP);
    EXPECT_EQ(adjusted.left, 10);   // a popup has no frame
    EXPECT_EQ(adjusted.bottom, 80);
    plat::Window* owner = plat::createWindow("PopupClass", "owner", 0xCA0000, {0, 0, 640, 480});
    plat::Window* popup = plat::createWindow("PopupClass", "popup", plat::WS_POPUP, adjusted, owner);
    ASSERT_NE(popup, nullptr);
    EXPECT_EQ(plat::getWindowOwner(popup), owner);
    EXPECT_EQ(plat::getWindowOwner(owner), nullptr);
    plat::setActiveWindow(owner);
    EXPECT_EQ(plat::setActiveWindow(popup), owner);
    EXPECT_EQ(plat::getActiveWindow(), popup);
    // Entry 0 is the owner becoming active. Activating the popup adds two more: first the owner is
    // told 0, then the popup is told 1.
    ASSERT_EQ(activations.size(), 3u);
    EXPECT_EQ(activations[1].w, owner);
    EXPECT_EQ(activations[1].active, 0u);
    EXPECT_EQ(activations[2].w, popup);
    EXPECT_EQ(activations[2].active, 1u);
    // The popup is active when its owner goes, so it is destroyed as well and no window remains
    // active.
    plat::destroyWindow(owner);
    EXPECT_FALSE(plat::isWindow(popup));
    EXPECT_EQ(plat::getActiveWindow(), nullptr);
}

TEST_F(WindowTest, CloseSignalBecomesAClosePerWindow) {
    plat::Window* w = plat::createWindow("TestClass", "t", 0, {0, 0, 10, 10});
    // Must come before the raise, as the default action of SIGTERM would end the test program.
    plat::installCloseSignals();
    raise(SIGTERM);   // the handler only sets a flag
    plat::Message m;
    // This call turns the flag into a WM_CLOSE for the open window. The message is read but not
    // dispatched, so the window has to be destroyed by hand.
    ASSERT_TRUE(plat::peekMessage(&m, true));
    EXPECT_EQ(m.window, w);
    EXPECT_EQ(m.message, plat::WM_CLOSE);
    plat::destroyWindow(w);
}

TEST_F(WindowTest, FrameMetricsOfTheCaptionedStyle) {
    // The frame grows the rectangle outwards, so left and top turn negative. Creating a window
    // from the result must give back a client area of exactly 1280 by 720; its right and bottom
    // are the size.
    const plat::WindowRect r = plat::adjustWindowRect({0, 0, 1280, 720}, 0xCA0000);
    EXPECT_LT(r.left, 0);
    EXPECT_LT(r.top, 0);
    plat::Window* w = plat::createWindow("TestClass", "t", 0xCA0000, r);
    const plat::WindowRect c = plat::getClientRect(w);
    EXPECT_EQ(c.right, 1280);
    EXPECT_EQ(c.bottom, 720);
    EXPECT_EQ(plat::adjustWindowRect({5, 6, 7, 8}, plat::WS_POPUP).left, 5);
    plat::destroyWindow(w);
}

TEST_F(WindowTest, DesktopSettingsAreInjectable) {
    plat::setScreenSize(1024, 768);
    EXPECT_EQ(plat::getScreenWidth(), 1024);
    EXPECT_EQ(plat::getScreenHeight(), 768);
    plat::setUserDefaultLanguage(0x0404);
    EXPECT_EQ(plat::getUserDefaultLanguage(), 0x0404);
    // These settings belong to the whole process, so each is put back to a fixed value for the
    // tests that follow.
    plat::setUserDefaultLanguage(0x0411);
    plat::setScreenSaverActive(false);
    EXPECT_FALSE(plat::getScreenSaverActive());
    plat::setScreenSaverActive(true);
    plat::setScreenSize(1920, 1080);
}

TEST(NamedMutex, ASecondHolderIsToldItExistsAndCanAskForARestore) {
    const fstest::TempDir tmp;
    const char* dir = tmp.path().c_str();
    setenv("QD7_LOCK_DIR", dir, 1);
    // Starts as the opposite of what is expected, so the check shows that the call wrote it.
    bool exists = true;
    plat::NamedMutex* first = plat::createNamedMutex("cQdSysMainRenzilDulks", &exists);
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(exists);
    plat::installCloseSignals();   // before the child can signal us
    // Another process finds it held and signals the holder.
    const pid_t child = fork();
    // The child reports through its exit code: 1 when it found the mutex held and its request went
    // out, 2 otherwise. It leaves by _exit, so the destructors and exit handlers copied from the
    // parent do not run in it.
    if (child == 0) {
        bool e = false;
        plat::NamedMutex* second = plat::createNamedMutex("cQdSysMainRenzilDulks", &e);
        const bool asked = e && plat::requestRestoreFromOwner(second);
        plat::releaseNamedMutex(second);
        _exit(asked ? 1 : 2);
    }
    // The request may arrive before this window exists. That does no harm, because it is not acted
    // on until peekMessage is called below.
    plat::registerWindowClass("RestoreClass", &recordingProc);
    plat::Window* w = plat::createWindow("RestoreClass", "t", 0, {});
    // Hidden first, so that SW_RESTORE can come from the request and not from the window's initial
    // state.
    plat::showWindow(w, plat::SW_HIDE);
    int status = 0;
    // The child's signal may interrupt the wait, which then has to be started again.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    EXPECT_EQ(WEXITSTATUS(status), 1);
    plat::Message m;
    plat::peekMessage(&m, false);   // delivers the restore request
    EXPECT_EQ(plat::getShowState(w), plat::SW_RESTORE);
    plat::destroyWindow(w);
    plat::clearMessagesForTest();
    plat::releaseNamedMutex(first);
    plat::NamedMutex* again = plat::createNamedMutex("cQdSysMainRenzilDulks", &exists);
    EXPECT_FALSE(exists);   // released
    plat::releaseNamedMutex(again);
    unsetenv("QD7_LOCK_DIR");
}

int waitChild(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// The type a signal handler may write. After the fork the child has its own copy, so the parent
// learns its value through the exit code.
volatile sig_atomic_t gChildGotUsr1 = 0;

// A child that runs until its pipe closes; the parent hears once it is
// ready. With `bystander` it only notes whether SIGUSR1 reached it (exit 1
// if so); otherwise it first takes the lock file, by the platform call or
// by a bare flock (a holder that has not yet published itself).
struct Child {
    enum Kind { kBystander, kHolder, kBareFlock };
    pid_t pid = -1;
    // Write end of the command pipe, held by the parent. Closing it is what lets the child end.
    int go = -1;

    void start(Kind kind, const std::string& lockPath) {
        // The ready pipe runs from child to parent and the command pipe the other way.
        int ready[2], cmd[2];
        ASSERT_EQ(pipe(ready), 0);
        ASSERT_EQ(pipe(cmd), 0);
        pid = fork();
        // The child closes its own copy of the command pipe's write end, or its read would not see
        // the end of the pipe when the parent closes go.
        if (pid == 0) {
            ::close(ready[0]);
            ::close(cmd[1]);
            struct sigaction sa;
            std::memset(&sa, 0, sizeof sa);
            // Without a handler SIGUSR1 would end the child; with it the signal is noted and
            // reported on exit.
            sa.sa_handler = [](int) { gChildGotUsr1 = 1; };
            sigaction(SIGUSR1, &sa, nullptr);
            if (kind == kHolder) {
                bool e = true;
                // The child must be the first holder, so finding the mutex already taken counts as
                // a failure, like getting no handle.
                if (!plat::createNamedMutex("Holder", &e) || e) _exit(4);
            } else if (kind == kBareFlock) {
                // Takes the lock but writes no pid, and LOCK_NB makes it fail at once instead of
                // waiting if somebody else has it.
                const int fd = ::open(lockPath.c_str(), O_RDWR | O_CREAT, 0644);
                if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) _exit(4);
            }
            char c = 1;
            // Sent after the handler is set and the lock taken, so once start returns the parent
            // can rely on both.
            if (::write(ready[1], &c, 1) != 1) _exit(5);
            // A signal interrupts the read with EINTR and the wait goes on; the read returns 0
            // once the write end is closed.
            while (::read(cmd[0], &c, 1) < 0 && errno == EINTR) {
            }
            _exit(gChildGotUsr1 ? 1 : 0);
        }
        ::close(ready[1]);
        ::close(cmd[0]);
        char c = 0;
        // If the child exits early, the read returns 0, since the parent has closed its own copy
        // of the write end, and the assertion fails instead of hanging.
        ASSERT_EQ(::read(ready[0], &c, 1), 1);
        ::close(ready[0]);
        go = cmd[1];
    }
    // Ends the child; true when it ran clean and no SIGUSR1 reached it.
    bool finishUntouched() {
        ::close(go);
        const int status = waitChild(pid);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
};

// Overwrites the pid in place. The file itself stays the same one, so a flock held on it remains,
// and being advisory that lock does not stop the write.
void writeLockFile(const std::string& path, pid_t pid) {
    const std::string text = std::to_string(pid) + "\n";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
}

// The pid in the file may be an earlier run's, now some other process's:
// without a live holder that is known, nothing is signalled.
TEST(NamedMutex, ARestoreRequestNeverGoesToAStalePid) {
    const fstest::TempDir tmp;
    const char* dir = tmp.path().c_str();
    setenv("QD7_LOCK_DIR", dir, 1);
    const std::string path = std::string(dir) + "/Holder.lock";
    for (const bool holderLeaves : {true, false}) {
        SCOPED_TRACE(holderLeaves ? "the holder has left" : "the holder has not published itself");
        Child holder;
        // The holder must have the lock before the next call, or that call would become the first
        // holder and exists would be false.
        holder.start(holderLeaves ? Child::kHolder : Child::kBareFlock, path);
        bool exists = false;
        plat::NamedMutex* second = plat::createNamedMutex("Holder", &exists);
        ASSERT_NE(second, nullptr);
        EXPECT_TRUE(exists);
        if (holderLeaves) {
            EXPECT_TRUE(holder.finishUntouched());
        }
        Child bystander;
        bystander.start(Child::kBystander, path);
        // The file now names a live process that has nothing to do with the mutex. A request that
        // trusted the pid alone would signal it, and finishUntouched would return false.
        writeLockFile(path, bystander.pid);
        EXPECT_FALSE(plat::requestRestoreFromOwner(second));
        EXPECT_TRUE(bystander.finishUntouched());
        // The bystander was forked while the holder's go was open and inherited a copy of it. The
        // holder sees the end of its pipe once that copy is gone too, so the bystander has to
        // finish first.
        if (!holderLeaves) {
            EXPECT_TRUE(holder.finishUntouched());
        }
        plat::releaseNamedMutex(second);
    }
    unsetenv("QD7_LOCK_DIR");
}

TEST(NamedMutex, AnUnopenableLockFileIsReported) {
    setenv("QD7_LOCK_DIR", "/nonexistent-qd7-folder", 1);
    testing::internal::CaptureStderr();
    bool exists = true;
    EXPECT_EQ(plat::createNamedMutex("cQdSysMainRenzilDulks", &exists), nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    // The flag is set to false on failure as well, so a caller has to look at the null handle to
    // tell a failure from being first.
    EXPECT_FALSE(exists);
    EXPECT_NE(err.find("/nonexistent-qd7-folder/cQdSysMainRenzilDulks.lock"), std::string::npos) << err;
    EXPECT_NE(err.find(std::strerror(ENOENT)), std::string::npos) << err;
    unsetenv("QD7_LOCK_DIR");
}

TEST(MessageBox, PrintsCaptionAndText) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(plat::messageBox(nullptr, "Failed open file. x 2", "Fatal error."), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Fatal error.\nFailed open file. x 2\n");
}

} // namespace
