#include "platform/window/Window.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

std::vector<uint32_t> gSeen;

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
    int quitCode = -1;
    while (plat::peekMessage(&m, true)) {
        if (m.message == plat::WM_QUIT) {
            quitCode = static_cast<int>(m.wParam);
            break;
        }
        plat::dispatchMessage(m);
    }
    EXPECT_EQ(quitCode, 7);
    EXPECT_EQ(gSeen, (std::vector<uint32_t>{plat::WM_PAINT, plat::WM_CLOSE, plat::WM_DESTROY}));
    EXPECT_FALSE(plat::isWindow(w));
    EXPECT_FALSE(plat::peekMessage(&m, true));
}

TEST_F(WindowTest, CloseSignalBecomesAClosePerWindow) {
    plat::Window* w = plat::createWindow("TestClass", "t", 0, {0, 0, 10, 10});
    plat::installCloseSignals();
    raise(SIGTERM);   // the handler only sets a flag
    plat::Message m;
    ASSERT_TRUE(plat::peekMessage(&m, true));
    EXPECT_EQ(m.window, w);
    EXPECT_EQ(m.message, plat::WM_CLOSE);
    plat::destroyWindow(w);
}

TEST_F(WindowTest, FrameMetricsOfTheCaptionedStyle) {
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
    plat::setUserDefaultLanguage(0x0411);
    plat::setScreenSaverActive(false);
    EXPECT_FALSE(plat::getScreenSaverActive());
    plat::setScreenSaverActive(true);
    plat::setScreenSize(1920, 1080);
}

TEST(NamedMutex, ASecondHolderIsToldItExistsAndCanAskForARestore) {
    char dir[] = "/tmp/qd7lockXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    setenv("QD7_LOCK_DIR", dir, 1);
    bool exists = true;
    plat::NamedMutex* first = plat::createNamedMutex("cQdSysMainRenzilDulks", &exists);
    ASSERT_NE(first, nullptr);
    EXPECT_FALSE(exists);
    plat::installCloseSignals();   // before the child can signal us
    // Another process finds it held and signals the holder.
    const pid_t child = fork();
    if (child == 0) {
        bool e = false;
        plat::NamedMutex* second = plat::createNamedMutex("cQdSysMainRenzilDulks", &e);
        const bool asked = e && plat::requestRestoreFromOwner(second);
        plat::releaseNamedMutex(second);
        _exit(asked ? 1 : 2);
    }
    plat::registerWindowClass("RestoreClass", &recordingProc);
    plat::Window* w = plat::createWindow("RestoreClass", "t", 0, {});
    plat::showWindow(w, plat::SW_HIDE);
    int status = 0;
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
    std::system((std::string("rm -rf ") + dir).c_str());
}

TEST(MessageBox, PrintsCaptionAndText) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(plat::messageBox(nullptr, "Failed open file. x 2", "Fatal error."), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Fatal error.\nFailed open file. x 2\n");
}

} // namespace
