// The development keyboard and mouse over the headless desktop: the hook's
// rules for every guarded key as the desktop's key events meet them, the
// accessibility shortcut keys across activation, key and button words with
// their repeats, and the cursor in render-screen pixels with its display
// count and clip.
#include "engine/app/sApp.h"
#include "engine/app/sKeyboard.h"
#include "engine/core/KxPropertyList.h"
#include "engine/render/sRender.h"
#include "platform/window/DesktopInput.h"
#include "tests/engine/app/InputTestSupport.h"
#include "tests/support/TempFolder.h"

#include <string>
#include <vector>

namespace in = plat::input;

namespace {

// An older hook that counts what the keyboard system passes on.
int gPassed = 0;
// Returning 0 lets the key through, so a key reported as swallowed was stopped by the keyboard
// system and not by this hook.
intptr_t countingHook(int, uintptr_t, const plat::KeyRecord*) {
    ++gPassed;
    return 0;
}

// Keyboard system over an active application and a renderer, with the counting hook beneath it.
// Tests drive it by injecting keys into the desktop and, where key words matter, by stepping
// frames.
struct Keyboard : InputTest {
    std::unique_ptr<sRender> render;
    std::unique_ptr<sApp> app;
    std::unique_ptr<sKeyboard> keys;
    plat::Hook* older = nullptr;
    void SetUp() override {
        InputTest::SetUp();
        gPassed = 0;
        // Installed before sKeyboard exists, so the system's own hook sits in front of this one
        // and decides what gets here. In the other order the count would say nothing about what
        // was passed on.
        older = plat::setKeyboardHook(&countingHook);
        render.reset(new sRender);
        render->mFullScreenEnable = 1;
        app.reset(new sApp);
        app->setActiveForTest(true);
        keys.reset(new sKeyboard);
    }
    void TearDown() override {
        // Taken down in the reverse order of SetUp: the keyboard system removes its hook first,
        // and the older one beneath it goes last.
        keys.reset();
        app.reset();
        render.reset();
        plat::unhookKeyboardHook(older);
        InputTest::TearDown();
    }
    // The timer moves before the update, so ms is the time the repeat logic sees pass since the
    // frame before.
    void frame(uint64_t ms) {
        advance(ms);
        keys->update();
    }
};

// One key event and its expected outcome. When passes is true, injectKey returns true and the
// older hook is called once; when false, the key is swallowed and the older hook sees nothing.
struct HookCase {
    const char* name;
    std::vector<uint8_t> held;   // pressed before, in order
    uint8_t key;
    bool press;
    bool active, fullScreen;
    bool passes;
    bool toggles;    // the display mode changes
    bool minimise;   // the render request to minimise is raised
};

TEST_F(Keyboard, TheHookGuardsTheDesktopKeysOnlyWhileTheGameIsActive) {
    const uint8_t kWin = plat::VK_LWIN, kRWin = plat::VK_RWIN, kEsc = plat::VK_ESCAPE, kCtrl = plat::VK_LCONTROL,
                  kAlt = plat::VK_LMENU, kEnter = plat::VK_RETURN, kTab = plat::VK_TAB;
    // Press and release are separate rows because they differ. Alt+Enter toggles on the press, yet
    // its release is swallowed too; in full screen Alt+Tab asks to minimise on both events,
    // Alt+Esc on the release alone, though its press is swallowed.
    const HookCase cases[] = {
        {"left Windows key", {}, kWin, true, true, false, false, false, false},
        {"right Windows key released", {}, kRWin, false, true, false, false, false, false},
        {"Windows key, inactive", {}, kWin, true, false, false, true, false, false},
        {"Ctrl+Esc", {kCtrl}, kEsc, true, true, false, false, false, false},
        {"right Ctrl+Esc", {plat::VK_RCONTROL}, kEsc, true, true, false, false, false, false},
        {"Esc alone", {}, kEsc, true, true, false, true, false, false},
        {"Ctrl+Esc, inactive", {kCtrl}, kEsc, true, false, false, true, false, false},
        {"Alt+Enter down", {kAlt}, kEnter, true, true, false, false, true, false},
        {"Alt+Enter up", {kAlt}, kEnter, false, true, false, false, false, false},
        {"Alt+Enter in full screen", {kAlt}, kEnter, true, true, true, false, true, false},
        {"Alt+Enter, inactive", {kAlt}, kEnter, true, false, false, true, false, false},
        {"Enter alone", {}, kEnter, true, true, false, true, false, false},
        {"Alt+Tab in a window", {kAlt}, kTab, true, true, false, true, false, false},
        {"Alt+Tab in full screen", {kAlt}, kTab, true, true, true, false, false, true},
        {"Alt+Tab released in full screen", {kAlt}, kTab, false, true, true, false, false, true},
        {"Alt+Esc down in full screen", {kAlt}, kEsc, true, true, true, false, false, false},
        {"Alt+Esc up in full screen", {kAlt}, kEsc, false, true, true, false, false, true},
        {"Alt+Esc in a window", {kAlt}, kEsc, false, true, false, true, false, false},
        {"Alt+Tab in full screen, inactive", {kAlt}, kTab, true, false, true, true, false, false},
        {"a letter", {}, 'A', true, true, true, true, false, false},
    };
    for (const HookCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Lets go of the keys the row before held. Otherwise the Alt of "Alt+Enter, inactive"
        // would still be down for "Enter alone" and turn it into Alt+Enter.
        plat::resetDesktopInputForTest();
        app->setActiveForTest(true);
        for (uint8_t k : c.held) ASSERT_TRUE(plat::injectKey(k, true));
        // The row's activation applies after the held keys have gone down, so an inactive row
        // still meets its key with Ctrl or Alt pressed.
        app->setActiveForTest(c.active);
        render->mFullScreen = c.fullScreen;
        // A minimise request raised by an earlier row must not count for this one.
        render->mChangeFlags = 0;
        // The held keys were passed on as well and counted. Without this second reset a row with
        // Alt held would start at 1 and fail when its own key is swallowed.
        gPassed = 0;
        EXPECT_EQ(plat::injectKey(c.key, c.press), c.passes);
        EXPECT_EQ(gPassed, c.passes ? 1 : 0);   // what passes reaches the older hook
        // Compared with the mode the row started in, so the check works for a switch in either
        // direction.
        EXPECT_EQ(render->mFullScreen != c.fullScreen, c.toggles);
        EXPECT_EQ((render->mChangeFlags & sRender::CHANGE_MINIMISE) != 0, c.minimise);
    }
}

TEST_F(Keyboard, AltEnterTogglesOncePerPressAndWithoutARendererOnlySwallows) {
    render->mFullScreen = 0;
    render->mScreenSize = {1024, 576};
    // Alt stays down to the end of the test, so each Enter below is Alt+Enter and the Tab is
    // Alt+Tab.
    ASSERT_TRUE(plat::injectKey(plat::VK_LMENU, true));
    // The mode is read after a full press and release: 1 after the first pair, 0 after the second.
    // If the release toggled as well, the first pair would already end at 0.
    for (int i = 0; i < 2; ++i) {
        EXPECT_FALSE(plat::injectKey(plat::VK_RETURN, true));
        EXPECT_FALSE(plat::injectKey(plat::VK_RETURN, false));
        EXPECT_EQ(render->mFullScreen, i == 0 ? 1 : 0);
    }
    EXPECT_EQ(render->mBackBufferSize.width, 1024);   // at the render screen's size
    render.reset();
    // With no renderer there is no mode to switch, but the key is still kept from the desktop.
    EXPECT_FALSE(plat::injectKey(plat::VK_RETURN, true));
    EXPECT_TRUE(plat::injectKey(plat::VK_TAB, true));   // no renderer: not full screen
}

TEST_F(Keyboard, TheHookPropertyRemovesAndReinstallsTheHook) {
    // The total includes the counting hook, so the checks below compare against this starting
    // value and not against a fixed number.
    const uint32_t hooks = plat::keyboardHookCount();
    EXPECT_TRUE(keys->isHookInstalled());
    KxPropertyList list;
    keys->createPropertyList(&list);
    KxPropertyNode* hook = list.findByName("Hook");
    ASSERT_NE(hook, nullptr);
    EXPECT_EQ(hook->getU8(), 1);
    // Writing the property acts at once: 0 removes the hook and 1 installs it. Writing 0 a second
    // time below must not take away another hook, so the count stays at one less.
    hook->setU8(0);
    EXPECT_EQ(plat::keyboardHookCount(), hooks - 1);
    EXPECT_TRUE(plat::injectKey(plat::VK_LWIN, true));   // no longer guarded
    hook->setU8(0);
    EXPECT_EQ(plat::keyboardHookCount(), hooks - 1);
    hook->setU8(1);
    EXPECT_EQ(plat::keyboardHookCount(), hooks);
    EXPECT_FALSE(plat::injectKey(plat::VK_RWIN, true));
    // The hook goes with the system; with the flag off there is none to remove.
    keys.reset();
    EXPECT_EQ(plat::keyboardHookCount(), hooks - 1);
    // The constructor installs a hook again and setHook(false) removes it. The destructor must
    // then leave the chain alone; a second removal would show as two fewer than at the start.
    keys.reset(new sKeyboard);
    keys->setHook(false);
    keys.reset();
    EXPECT_EQ(plat::keyboardHookCount(), hooks - 1);
    keys.reset(new sKeyboard);

    std::vector<std::string> names;
    // The list was filled by the first system, which is gone by now, so this walk reads names and
    // flags but no values. It follows mpNewer from "Repeat", and a node without a name is recorded
    // as an empty string.
    for (KxPropertyNode* n = list.findByName("Repeat"); n; n = n->mpNewer) {
        names.push_back(n->mName ? n->mName : "");
        EXPECT_TRUE(n->mFlags & PF_NOSAVE) << names.back();
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Repeat", "mRepeatStartTime", "mRepeatTime", "WindowsKeys", "Hook",
                                               "", "mActive"}));
}

TEST_F(Keyboard, ShortcutKeysAreOffWhileActiveAndTheUsersSettingsComeBack) {
    // The constructor takes over the accessibility settings, so the user's values have to be in
    // place while no keyboard system is alive.
    keys.reset();
    plat::resetDesktopInputForTest();
    plat::setStickyKeys({sizeof(plat::StickyKeys), 0x7F});   // the user's sticky keys are on
    plat::setMouseTrails(7);
    keys.reset(new sKeyboard);
    auto sticky = [] {
        // The record's first field holds its own size, which has to be filled in before the call,
        // as with the Win32 calls of this kind.
        plat::StickyKeys s{sizeof s, 0};
        plat::getStickyKeys(&s);
        return s.dwFlags;
    };
    auto toggle = [] {
        plat::ToggleKeys s{sizeof s, 0};
        plat::getToggleKeys(&s);
        return s.dwFlags;
    };
    auto filter = [] {
        plat::FilterKeys s{sizeof s, 0, 0, 0, 0, 0};
        plat::getFilterKeys(&s);
        return s;
    };
    EXPECT_FALSE(keys->isShortcutKeysAllowed());
    EXPECT_EQ(sticky(), 0x7Fu);   // on: untouched
    // The user's flags are 0x1E, as the check after deactivation shows. Clearing the two bits 0x0C
    // leaves 0x12; for the filter keys 0x7E becomes 0x72 in the same way.
    EXPECT_EQ(toggle(), 0x12u);   // hot key and its confirmation off
    EXPECT_EQ(filter().dwFlags, 0x72u);
    EXPECT_EQ(filter().iWaitMSec, 1000u);   // the rest of the record is kept
    EXPECT_EQ(plat::getMouseTrails(), 0u);
    // Losing activation gives the user's settings back; gaining it takes them again.
    sApp::windowProc(nullptr, plat::WM_ACTIVATEAPP, 0, 0);
    EXPECT_TRUE(keys->isShortcutKeysAllowed());
    EXPECT_EQ(toggle(), 0x1Eu);
    EXPECT_EQ(filter().dwFlags, 0x7Eu);
    EXPECT_EQ(plat::getMouseTrails(), 7u);
    plat::setToggleKeys({sizeof(plat::ToggleKeys), 0x0E});   // the user changes a setting meanwhile
    sApp::windowProc(nullptr, plat::WM_ACTIVATEAPP, 1, 0);
    EXPECT_FALSE(keys->isShortcutKeysAllowed());
    EXPECT_EQ(sticky(), 0x7Fu);
    // Activation reads the settings anew, so the change made meanwhile is the base: 0x0E without
    // 0x0C is 0x02.
    EXPECT_EQ(toggle(), 0x02u);
    // A second disallow reads nothing: the kept settings are the user's, not the game's.
    keys->allowShortcutKeys(false);
    keys.reset();
    // Destroying the system also gives the settings back. Had the second disallow read them, the
    // kept value would be the reduced 0x02 instead of 0x0E.
    EXPECT_EQ(toggle(), 0x0Eu);
    EXPECT_EQ(filter().dwFlags, 0x7Eu);
    EXPECT_EQ(plat::getMouseTrails(), 7u);
    keys.reset(new sKeyboard);
}

TEST_F(Keyboard, KeyWordsFollowTheDesktopAndHeldKeysRepeat) {
    // A frame with nothing pressed comes first, so the keys below arrive as a change from up to
    // down.
    frame(0);
    ASSERT_TRUE(plat::injectKey('A', true));
    ASSERT_TRUE(plat::injectKey(plat::VK_RSHIFT, true));
    frame(10);
    EXPECT_TRUE(keys->On.test('A'));
    EXPECT_TRUE(keys->Trg.test('A'));
    EXPECT_TRUE(keys->Rep.test('A'));
    EXPECT_TRUE(keys->On.test(plat::VK_RSHIFT));
    EXPECT_TRUE(keys->On.test(plat::VK_SHIFT));   // the generic key with either side
    EXPECT_FALSE(keys->On.test(plat::VK_CONTROL));
    // Held: repeats at the delay, then every interval, at most once a frame.
    struct Step {
        uint64_t ms;
        bool rep;
    } steps[] = {{100, false}, {399, false}, {1, true}, {50, false}, {50, true}, {100, true}, {250, true}, {10, false}};
    // Counted from the press, the frames fall at 100, 499, 500, 550, 600, 700, 950 and 960 ms. The
    // first repeat comes at 500 and the next ones 100 apart; the long frame to 950 passes more
    // than one due time but gives a single repeat.
    for (const Step& s : steps) {
        frame(s.ms);
        EXPECT_FALSE(keys->Trg.test('A'));
        EXPECT_EQ(keys->Rep.test('A'), s.rep) << main->mTimer;
    }
    ASSERT_TRUE(plat::injectKey('A', false));
    frame(10);
    EXPECT_TRUE(keys->Rel.test('A'));
    EXPECT_FALSE(keys->On.test('A'));
    // Release clears the key's stamp, so time from this hold cannot carry over into the next
    // press.
    EXPECT_EQ(keys->mRepeatStamp['A'], 0u);
    // An interval longer than the delay waits for it rather than repeating every frame.
    keys->mRepeatTime = 1000;
    ASSERT_TRUE(plat::injectKey('B', true));
    frame(10);
    EXPECT_TRUE(keys->Rep.test('B'));
    // The delay is still 500 and the interval now 1000: the first repeat comes at 500 ms, nothing
    // at 533 or 1033, and the second at 1500, a full interval after the first.
    const Step slow[] = {{500, true}, {33, false}, {500, false}, {467, true}};
    for (const Step& s : slow) {
        frame(s.ms);
        EXPECT_EQ(keys->Rep.test('B'), s.rep) << main->mTimer;
    }
}

TEST_F(Keyboard, NoKeyIsReadWhileInactiveOrSwitchedOff) {
    ASSERT_TRUE(plat::injectKey('Q', true));
    frame(10);
    ASSERT_TRUE(keys->On.test('Q'));
    app->setActiveForTest(false);
    frame(10);
    EXPECT_FALSE(keys->On.test('Q'));
    // The key is still down on the desktop, but an inactive application reads it as up, so the
    // game sees a release and no key stays stuck. On activation the same hold counts as a new
    // press.
    EXPECT_TRUE(keys->Rel.test('Q'));
    app->setActiveForTest(true);
    frame(10);
    EXPECT_TRUE(keys->Trg.test('Q'));
    keys->mActive = false;
    frame(10);
    EXPECT_FALSE(keys->On.test('Q'));
}

TEST(KeyboardDeathTest, WithoutDirectInputBothSystemsEndTheProgram) {
    // The statement runs in a child process, so the refusal does not reach other tests. That is
    // also why the mouse case below has to set it again for itself.
    EXPECT_EXIT(
        {
            in::refuseDirectInput(true);
            sKeyboard k;
        },
        testing::ExitedWithCode(1), "ERR01 : Failed to create DirectInput device\\.");
    EXPECT_EXIT(
        {
            in::refuseDirectInput(true);
            sMouse m;
        },
        testing::ExitedWithCode(1), "ERR01 : Failed to create DirectInput device\\.");
}

// The mouse reads the cursor through the application's window.
struct Mouse : TempFolderTest {
    std::unique_ptr<sRender> render;
    std::unique_ptr<sApp> app;
    std::unique_ptr<sMouse> mouse;
    plat::Window* w = nullptr;
    void onEnter() override {
        plat::clearMessagesForTest();
        in::resetInputForTest();
        plat::resetDesktopInputForTest();
        render.reset(new sRender);
        app.reset(new sApp);
        ASSERT_TRUE(app->init("t", "TestVelkor", &sMain::DTI, nullptr, "", 1));
        w = app->getWindowHandle();
        app->getMain()->mTimer = 1000;
        // Runs after the resets, which would undo its settings, and before sMouse is built, whose
        // constructor opens the device. A derived fixture can change the input setup only in this
        // gap.
        prepare();
        mouse.reset(new sMouse);
    }
    virtual void prepare() {}
    void TearDown() override {
        app.reset();   // saves its items while the mouse, their owner, lives
        mouse.reset();
        render.reset();
        in::resetInputForTest();
        plat::resetDesktopInputForTest();
        TempFolderTest::TearDown();
    }
    // Puts the cursor at a point of the window's client area. The desktop takes screen
    // coordinates, so the point is converted first and the tests don't depend on where the window
    // lies.
    void at(int32_t clientX, int32_t clientY) {
        plat::CursorPoint p{clientX, clientY};
        ASSERT_TRUE(plat::clientToScreen(w, &p));
        plat::setCursorPosForTest(p.x, p.y);
    }
    void frame(uint64_t ms) {
        app->getMain()->mTimer += ms;
        mouse->update();
    }
};

TEST_F(Mouse, TheDeviceIsOpenedAndTheSpeedIsAGameItem) {
    const in::MouseRecord r = in::mouseRecord();
    EXPECT_TRUE(r.open);
    EXPECT_EQ(r.cooperativeFlags, 0x0Au);
    EXPECT_TRUE(r.formatMouse2);
    EXPECT_GE(r.acquires, 1u);
    const sApp::Item* item = nullptr;
    // The item is looked up by key since its index depends on what else is registered. If it is
    // absent the pointer stays null and the assertion ends the test before it is used.
    for (uint32_t i = 0; i < app->getItemCount(); ++i)
        if (std::string(app->getItem(i)->getKey()) == "MouseBaseSpeed") item = app->getItem(i);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->mGroupMask, sApp::GROUP_GAME);
    EXPECT_EQ(item->mKind, sApp::KIND_FLOAT);
    EXPECT_EQ(item->mMin.f, 0.1f);
    EXPECT_EQ(item->mMax.f, 8.0f);
    EXPECT_EQ(item->getFloat(), 2.0f);

    std::vector<std::string> names;
    KxPropertyList list;
    mouse->createPropertyList(&list);
    for (KxPropertyNode* n = list.findByName("Repeat"); n; n = n->mpNewer) names.push_back(n->mName ? n->mName : "");
    EXPECT_EQ(names, (std::vector<std::string>{"Repeat", "mRepeatStartTime", "mRepeatTime", "", "mActive"}));
}

TEST_F(Mouse, TheCursorIsHiddenFromTheFirstFrameAndClippedOnlyOnRequest) {
    EXPECT_EQ(plat::cursorDisplayCount(), 0);
    plat::WindowRect someClip{1, 2, 3, 4};
    // A clip set by someone else before the first frame; the mouse must release it although its
    // own clipping was never on.
    plat::clipCursor(&someClip);
    frame(16);
    EXPECT_EQ(plat::cursorDisplayCount(), -1);
    EXPECT_FALSE(plat::getClipCursor(nullptr));   // any clip released
    frame(16);
    // Each hide call lowers the display count by one, and the cursor shows only at 0 or above.
    // Hiding on every frame would reach -2 here, and the single show below could not bring it back
    // to 0.
    EXPECT_EQ(plat::cursorDisplayCount(), -1);   // told once
    mouse->mShowCursor = 1;
    frame(16);
    EXPECT_EQ(plat::cursorDisplayCount(), 0);
    mouse->mClipCursor = 1;
    frame(16);
    plat::WindowRect clip{};
    ASSERT_TRUE(plat::getClipCursor(&clip));
    const plat::WindowRect client = plat::getClientRect(w);
    // The client rectangle is relative to the window, the clip is in screen coordinates, so the
    // client's origin is converted before comparing.
    plat::CursorPoint tl{0, 0};
    plat::clientToScreen(w, &tl);
    EXPECT_EQ(clip.left, tl.x);
    EXPECT_EQ(clip.top, tl.y);
    EXPECT_EQ(clip.right - clip.left, client.right - client.left);
    EXPECT_EQ(clip.bottom - clip.top, client.bottom - client.top);
    // mClipCursor is still 1; losing activation alone frees the cursor for other windows.
    app->setActiveForTest(false);
    frame(16);
    EXPECT_FALSE(plat::getClipCursor(nullptr));
}

TEST_F(Mouse, ThePositionIsInRenderScreenPixelsOrRawWithoutAPresentation) {
    struct Row {
        rect present;
        size screen;
        int32_t cx, cy;
        int32_t x, y;
    } rows[] = {
        {{0, 0, 0, 0}, {1280, 720}, 37, 41, 37, 41},               // no presentation: raw
        {{0, 0, 0, 720}, {1280, 720}, 37, 41, 37, 41},             // width 0: raw
        {{0, 0, 640, 360}, {1280, 720}, 320, 180, 640, 360},       // half size: doubled
        {{160, 90, 1120, 630}, {1920, 1080}, 160, 90, 0, 0},       // letterboxed: the corner
        {{160, 90, 1120, 630}, {1920, 1080}, 639, 359, 958, 538},  // integer arithmetic
        {{160, 90, 1120, 630}, {1920, 1080}, 100, 50, -120, -80},  // outside the picture
    };
    // The position is the distance from the picture's corner times screen size over picture size.
    // For 639,359 that is 479 * 1920 / 960 = 958 and 269 * 1080 / 540 = 538. Points outside are
    // not clamped: (100 - 160) * 2 = -120. An empty picture would mean dividing by zero, hence the
    // raw rows.
    for (const Row& r : rows) {
        render->mPresentRect = r.present;
        render->mScreenSize = r.screen;
        at(r.cx, r.cy);
        frame(16);
        EXPECT_EQ(mouse->mX, r.x) << r.cx << "," << r.cy;
        EXPECT_EQ(mouse->mY, r.y) << r.cx << "," << r.cy;
    }
    // Inactive, the last position stays.
    app->setActiveForTest(false);
    // If this point were read, x would become (5 - 160) * 2 = -310 and not stay at the last row's
    // -120.
    at(5, 5);
    frame(16);
    EXPECT_EQ(mouse->mX, -120);
}

TEST_F(Mouse, MovementIsScaledAndButtonsRepeatLikeKeys) {
    // Buttons 0, 2 and 7 are down, which gives the bits 1 + 4 + 0x80 = 0x85. Button 2 holds 1 and
    // not 0x80, so any nonzero byte counts as pressed.
    const uint8_t down[8] = {0x80, 0, 1, 0, 0, 0, 0, 0x80};
    in::setMouseState(3, -5, 120, down);
    mouse->MouseBaseSpeed = 1.5f;
    frame(16);
    EXPECT_EQ(mouse->mDx, 4);   // 4.5 truncated
    // -5 * 1.5 is -7.5, cut toward zero to -7 and not rounded down to -8. The wheel is scaled by
    // the same speed: 120 becomes 180.
    EXPECT_EQ(mouse->mDy, -7);
    EXPECT_EQ(mouse->mWheel, 180);
    EXPECT_EQ(mouse->On, 0x85u);
    EXPECT_EQ(mouse->Trg, 0x85u);
    EXPECT_EQ(mouse->Rep, 0x85u);
    frame(16);   // the state was read once: no movement, buttons still down
    EXPECT_EQ(mouse->mDx, 0);
    EXPECT_EQ(mouse->On, 0x85u);
    EXPECT_EQ(mouse->Trg, 0u);
    EXPECT_EQ(mouse->Rep, 0u);
    // 16 + 484 makes 500 ms since the press, the same first delay as for keys.
    frame(484);
    EXPECT_EQ(mouse->Rep, 0x85u);
    const uint8_t up[8] = {};
    in::setMouseState(0, 0, 0, up);
    frame(16);
    EXPECT_EQ(mouse->Rel, 0x85u);
    EXPECT_EQ(mouse->On, 0u);
}

TEST_F(Mouse, ALostDeviceIsAcquiredAgainAndAnUnpluggedOneGivesNothing) {
    const uint8_t down[8] = {0x80}, up[8] = {};
    struct Row {
        const char* name;
        std::vector<in::Result> acquire;
        bool reads;
    } rows[] = {
        {"acquired again", {in::DI_OK}, true},
        {"lost twice, then acquired", {in::DIERR_INPUTLOST, in::DIERR_INPUTLOST, in::DI_OK}, true},
        {"already acquired", {in::S_FALSE}, false},
        {"unplugged", {in::DIERR_UNPLUGGED}, false},
    };
    for (const Row& r : rows) {
        in::setMousePoll(in::DIERR_NOTACQUIRED);
        // The failed poll makes the mouse acquire the device, and these are the answers it gets in
        // turn. It tries again while the answer is input lost and stops at any other scripted one;
        // the device is read in the same frame only after DI_OK.
        in::scriptMouseAcquire(r.acquire);
        in::setMouseState(6, 0, 0, down);
        const uint32_t before = in::mouseRecord().acquires;
        frame(16);
        EXPECT_EQ(in::mouseRecord().acquires - before, r.acquire.size()) << r.name;
        // At the default speed of 2.0 the movement of 6 becomes 12.
        EXPECT_EQ(mouse->mDx, r.reads ? 12 : 0) << r.name;
        EXPECT_EQ(mouse->On, r.reads ? 1u : 0u) << r.name;
        // With the poll working again, this frame takes in any state the row left unread, and the
        // one after it the released buttons, so the next row starts with nothing down.
        in::setMousePoll(in::DI_OK);
        frame(16);   // clear the buttons for the next row
        in::setMouseState(0, 0, 0, up);
        frame(16);
    }
}

// Refuses the mouse device alone, before sMouse is built. Unlike a refusal of DirectInput itself,
// this does not end the program.
struct MouseWithoutDevice : Mouse {
    void prepare() override { in::refuseMouseDevice(true); }
};

TEST_F(MouseWithoutDevice, OnlyThePositionIsRead) {
    EXPECT_EQ(mouse->mpDevice, nullptr);
    // The cursor position comes from the window and not from the device, so it still works, while
    // buttons and movement stay at zero.
    at(12, 13);
    frame(16);
    EXPECT_EQ(mouse->mX, 12);
    EXPECT_EQ(mouse->On, 0u);
    EXPECT_EQ(mouse->mDx, 0);
}

} // namespace
