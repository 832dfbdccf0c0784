// The headless desktop's keyboard and cursor: hooks newest first with their
// pass-on, key events into the keyboard state and the active window's queue,
// the generic modifier codes, and the cursor's display count, clip and
// client coordinates.
#include "platform/window/DesktopInput.h"
#include "platform/window/TestDesktop.h"
#include "platform/window/Window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Digits of the hooks that ran, in the order they ran. SetUp empties it, and a test clears it
// again before each further key it checks.
std::string gOrder;
// Slot N holds the handle of hook<N>, which that hook hands to callNextHook to name its own place
// in the chain. A slot is null while its hook is not set.
plat::Hook* gHooks[3] = {};

// N picks both the digit written and the slot used. With Swallow set, the hook answers 1 for the
// key S without calling the next one, so older hooks do not run and injectKey returns false. The
// test looks at the key code alone, so a release of S would be swallowed like a press.
template <int N, bool Swallow>
intptr_t hook(int code, uintptr_t wParam, const plat::KeyRecord* r) {
    gOrder += char('0' + N);
    if (Swallow && r->vkCode == 'S') return 1;
    return plat::callNextHook(gHooks[N], code, wParam, r);
}

struct Desktop : testing::Test {
    void SetUp() override {
        gOrder.clear();
        plat::clearMessagesForTest();
        plat::resetDesktopInputForTest();
    }
    // Runs after a failed assertion too, so hooks that a test left set are removed here and do not
    // run in a later test. Nulling the slot keeps a stale handle out of the next test.
    void TearDown() override {
        for (plat::Hook*& h : gHooks) {
            if (h) plat::unhookKeyboardHook(h);
            h = nullptr;
        }
        plat::clearMessagesForTest();
        plat::resetDesktopInputForTest();
    }
};

TEST_F(Desktop, HooksRunNewestFirstAndASwallowedKeyChangesNothing) {
    // The count is compared with its earlier value, so the check does not depend on the chain
    // being empty at the start.
    const uint32_t before = plat::keyboardHookCount();
    gHooks[0] = plat::setKeyboardHook(&hook<0, false>);
    gHooks[1] = plat::setKeyboardHook(&hook<1, true>);
    gHooks[2] = plat::setKeyboardHook(&hook<2, false>);
    EXPECT_EQ(plat::keyboardHookCount(), before + 3);
    EXPECT_EQ(plat::setKeyboardHook(nullptr), nullptr);
    EXPECT_TRUE(plat::injectKey('A', true));
    EXPECT_EQ(gOrder, "210");
    gOrder.clear();
    EXPECT_FALSE(plat::injectKey('S', true));
    // Hook 2 passes S on, hook 1 swallows it and hook 0 is not reached. The key state below must
    // still read as up.
    EXPECT_EQ(gOrder, "21");
    EXPECT_EQ(plat::getAsyncKeyState('S'), 0);
    // Removing the middle hook joins its neighbours.
    ASSERT_TRUE(plat::unhookKeyboardHook(gHooks[1]));
    EXPECT_FALSE(plat::unhookKeyboardHook(gHooks[1]));
    gHooks[1] = nullptr;
    gOrder.clear();
    EXPECT_TRUE(plat::injectKey('S', true));
    // With hook 1 gone, hook 2 passes straight to hook 0 and nothing swallows S any more.
    EXPECT_EQ(gOrder, "20");
}

// K goes down before Alt and comes up after it, so its messages are the plain ones, while those
// from the Alt press to the Alt release are the SYS kind.
TEST_F(Desktop, KeyEventsReachTheStateAndTheActiveWindowAsTheDesktopWouldSendThem) {
    plat::registerWindowClass("DeskKeys", &plat::defWindowProc);
    plat::Window* w = plat::createWindow("DeskKeys", "t", plat::WS_VISIBLE, {0, 0, 100, 100});
    ASSERT_NE(w, nullptr);
    plat::setActiveWindow(w);
    ASSERT_TRUE(plat::injectKey('K', true));
    ASSERT_TRUE(plat::injectKey(plat::VK_LMENU, true));
    ASSERT_TRUE(plat::injectKey(plat::VK_TAB, true));
    ASSERT_TRUE(plat::injectKey(plat::VK_TAB, false));
    ASSERT_TRUE(plat::injectKey(plat::VK_LMENU, false));
    ASSERT_TRUE(plat::injectKey('K', false));
    struct Seen {
        uint32_t message;
        uintptr_t key;
        intptr_t lParam;
    };
    // In lParam the low bits hold the repeat count 1, bit 29 says Alt is down, and a release sets
    // bits 30 (was down before) and 31 (going up). The Alt release lacks bit 29 because Alt no
    // longer counts as down, yet it is still a WM_SYSKEYUP. The shifts are unsigned since 3 << 30
    // does not fit a signed 32-bit int.
    const Seen expect[] = {
        {plat::WM_KEYDOWN, 'K', 1},
        {plat::WM_SYSKEYDOWN, plat::VK_LMENU, 1 << 29 | 1},
        {plat::WM_SYSKEYDOWN, plat::VK_TAB, 1 << 29 | 1},
        {plat::WM_SYSKEYUP, plat::VK_TAB, intptr_t(1u << 29 | 3u << 30 | 1)},
        {plat::WM_SYSKEYUP, plat::VK_LMENU, intptr_t(3u << 30 | 1)},
        {plat::WM_KEYUP, 'K', intptr_t(3u << 30 | 1)},
    };
    plat::Message m;
    for (const Seen& e : expect) {
        ASSERT_TRUE(plat::peekMessage(&m, true));
        EXPECT_EQ(m.window, w);
        EXPECT_EQ(m.message, e.message) << e.key;
        EXPECT_EQ(m.wParam, e.key);
        EXPECT_EQ(m.lParam, e.lParam) << e.key;
    }
    EXPECT_FALSE(plat::peekMessage(&m, true));
    plat::destroyWindow(w);

    // Bit 7 while down; bit 0 flips on each press, not on the repeats.
    uint8_t state[256];
    plat::getKeyboardState(state);
    // One press and one release so far: the press set bit 0 and the release cleared bit 7. The
    // state belongs to the desktop, so it outlives the window destroyed above.
    EXPECT_EQ(state['K'], 0x01);
    ASSERT_TRUE(plat::injectKey('K', true));
    ASSERT_TRUE(plat::injectKey('K', true));
    plat::getKeyboardState(state);
    // The first of the two presses flips bit 0 from 1 back to 0 and sets bit 7. The second is a
    // repeat and changes nothing; had it flipped the bit, the value would be 0x81.
    EXPECT_EQ(state['K'], 0x80);
}

TEST_F(Desktop, TheGenericModifierCodesStandForEitherSide) {
    const struct {
        uint8_t generic, left, right;
    } rows[] = {{plat::VK_SHIFT, plat::VK_LSHIFT, plat::VK_RSHIFT},
                {plat::VK_CONTROL, plat::VK_LCONTROL, plat::VK_RCONTROL},
                {plat::VK_MENU, plat::VK_LMENU, plat::VK_RMENU}};
    for (const auto& r : rows) {
        for (uint8_t side : {r.left, r.right}) {
            // Read before each press, so from the second side on it also shows that the previous
            // release cleared the generic code.
            EXPECT_EQ(plat::getAsyncKeyState(r.generic), 0) << int(side);
            ASSERT_TRUE(plat::injectKey(side, true));
            // The cast compares the bit pattern, because a signed 16-bit value with its top bit
            // set is negative and would not equal 0x8000.
            EXPECT_EQ(uint16_t(plat::getAsyncKeyState(r.generic)), 0x8000) << int(side);
            EXPECT_EQ(uint16_t(plat::getAsyncKeyState(side)), 0x8000);
            ASSERT_TRUE(plat::injectKey(side, false));
        }
    }
}

TEST_F(Desktop, TheCursorCountsItsShowsClipsAndConvertsToClientCoordinates) {
    EXPECT_EQ(plat::showCursor(false), -1);
    EXPECT_EQ(plat::showCursor(false), -2);
    EXPECT_EQ(plat::showCursor(true), -1);
    EXPECT_EQ(plat::cursorDisplayCount(), -1);
    plat::WindowRect r{};
    // Without a clip the call returns false but still fills in the rectangle, so a false result
    // does not mean that r is untouched.
    EXPECT_FALSE(plat::getClipCursor(&r));
    EXPECT_EQ(r.right, plat::getScreenWidth());   // unclipped: the whole screen
    const plat::WindowRect clip{10, 20, 30, 40};
    plat::clipCursor(&clip);
    ASSERT_TRUE(plat::getClipCursor(&r));
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.bottom, 40);
    plat::clipCursor(nullptr);
    EXPECT_FALSE(plat::getClipCursor(nullptr));

    plat::registerWindowClass("DeskCursor", &plat::defWindowProc);
    const uint32_t style = 0xCA0000;
    plat::Window* w = plat::createWindow("DeskCursor", "t", style, {100, 50, 500, 350});
    ASSERT_NE(w, nullptr);
    // Adjusting an empty rectangle leaves just the frame's offsets. The client origin is the
    // window's corner minus these: if frame.left were -3, it would lie at x = 103 and the cursor
    // at 300 would become 197.
    const plat::WindowRect frame = plat::adjustWindowRect({0, 0, 0, 0}, style);
    plat::setCursorPosForTest(300, 200);
    plat::CursorPoint p{};
    ASSERT_TRUE(plat::getCursorPos(&p));
    ASSERT_TRUE(plat::screenToClient(w, &p));
    EXPECT_EQ(p.x, 300 - (100 - frame.left));
    EXPECT_EQ(p.y, 200 - (50 - frame.top));
    // Both conversions change the point in place, so going back must give the screen position
    // again.
    ASSERT_TRUE(plat::clientToScreen(w, &p));
    EXPECT_EQ(p.x, 300);
    EXPECT_EQ(p.y, 200);
    plat::destroyWindow(w);
    // A destroyed window is refused, which the caller learns from the result alone.
    EXPECT_FALSE(plat::screenToClient(w, &p));
    EXPECT_FALSE(plat::getCursorPos(nullptr));
}

} // namespace
