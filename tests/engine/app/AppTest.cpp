/*
 * Runs the application class against a test desktop: its settings in config.ini, the in-game
 * settings menu, start-up, the message loop and the window's behaviour with and without a
 * renderer. The application already reads config.ini, the screen size and the user's language
 * while it is constructed, so a test sets these up before making one. Construction order matters
 * for the renderer too: made before the application, it registers no settings. Desktop values
 * outlive a test, so tests that change them set them again at the end.
 */
#include "engine/app/sApp.h"
#include "engine/app/sMain.h"
#include "engine/core/KxPropertyList.h"
#include "engine/render/sRender.h"
#include "platform/gfx/Trace.h"
#include "platform/window/TestDesktop.h"
#include "platform/window/Window.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// Runs each test in a fresh folder, so config.ini starts as the test wants.
struct InFolder : TempFolderTest {
    // Messages left by an earlier test, such as a quit, would otherwise reach this test's loop.
    void onEnter() override { plat::clearMessagesForTest(); }
    // Replaces the whole file. The stream is a temporary, so it is flushed and closed before the
    // next statement can read the file.
    static void writeConfig(const std::string& text) { std::ofstream(std::string("config.ini")) << text; }
    // A missing file gives an empty string, so a later find simply reports npos.
    static std::string readConfig() {
        std::ifstream f("config.ini");
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
};

// The settings are bound to these fields by address, so loading writes straight into an Owner and
// the tests read the result from it. Bit n of available permits enumeration value n, and all bits
// are set at the start.
struct Owner {
    int32_t hdr = 1;
    int32_t threads = 4;
    float speed = 1.0f;
    bool vsync = true;
    bool enabled = true;
    uint32_t available = 0xFFFFFFFF;
};

// The row with a null name ends the table; its 0 is not a further value. Each value is also the
// number of its bit in the availability mask.
const sApp::EnumValue kHdr[] = {{"NONE", 0}, {"DEFAULT", 1}, {"FLOAT", 2}, {nullptr, 0}};

// The field arrives as an untyped pointer, so the type tag must match its real type: PT_S32 for
// int32_t, PT_F32 for float, PT_BOOL for bool.
KxPropertyNode appFieldNode(void* owner, uint16_t type, const char* name, void* field) {
    KxPropertyNode n;
    n.initField(owner, type, name, field, 0);
    return n;
}

// The order of these calls fixes the indices used with getItem: HDR 0, JobThread 1, MouseBaseSpeed
// 2, VSYNC 3. The callbacks capture nothing, so the plus sign turns them into plain function
// pointers, and they get the Owner back as a void pointer.
void registerItems(sApp& app, Owner& o) {
    app.addEnumItem(sApp::GROUP_GRAPHICS, appFieldNode(&o, PT_S32, "HDR", &o.hdr), kHdr,
                    +[](void* p) { return static_cast<Owner*>(p)->available; }, nullptr);
    app.addIntItem(sApp::GROUP_CPU, appFieldNode(&o, PT_S32, "JobThread", &o.threads), 1, 8, nullptr);
    app.addFloatItem(sApp::GROUP_GAME, appFieldNode(&o, PT_F32, "MouseBaseSpeed", &o.speed), 0.1f, 8.0f, nullptr);
    app.addBoolItem(sApp::GROUP_DISPLAY, appFieldNode(&o, PT_BOOL, "VSYNC", &o.vsync),
                    +[](void* p) { return static_cast<Owner*>(p)->enabled; });
}

using ConfigItems = InFolder;

TEST_F(ConfigItems, ValuesAreReadWithTheirRules) {
    writeConfig("[GRAPHICS]\r\nHDR=float\r\n[CPU]\r\nJobThread=0\r\n[GAME]\r\nMouseBaseSpeed=2.5\r\n[DISPLAY]\r\nVSYNC=off\r\n");
    sApp app;
    Owner o;
    registerItems(app, o);
    app.loadConfigItems(0xFFFF);
    EXPECT_EQ(o.hdr, 2);        // names compare without case
    EXPECT_EQ(o.threads, 4);    // 0 is below the minimum: unchanged
    EXPECT_FLOAT_EQ(o.speed, 2.5f);
    EXPECT_FALSE(o.vsync);
    struct Case {
        const char* text;
        bool expect;
    } cases[] = {{"FALSE", false}, {"on", true}, {"2", true}, {"0", false}, {"yes", false}, {"TRUE", true}};
    // Each case starts from the opposite value, so text that changed nothing could not pass. Any
    // non-zero number is true, and an unknown word such as "yes" sets false instead of being
    // ignored.
    for (const Case& c : cases) {
        o.vsync = !c.expect;
        app.getItem(3)->fromText(c.text);
        EXPECT_EQ(o.vsync, c.expect) << c.text;
    }
    o.enabled = false;   // the enabled check refuses every write
    app.getItem(3)->fromText("ON");
    EXPECT_EQ(o.vsync, true);
    // The flag was already true above, where a refused write and an accepted one look the same.
    // From false, only a refusal leaves it false.
    o.vsync = false;
    app.getItem(3)->fromText("ON");
    EXPECT_FALSE(o.vsync);
}

TEST_F(ConfigItems, EveryItemIsWrittenBackInGroupOrder) {
    sApp app;
    Owner o;
    registerItems(app, o);
    o.hdr = 7;   // not in the table
    app.saveConfigItems();
    const std::string text = readConfig();
    // Sections follow the group order, not the order of registration, where GRAPHICS came first. A
    // missing GRAPHICS or DISPLAY section is npos, the largest size_t, and fails the comparison
    // that follows it.
    const size_t game = text.find("[GAME]"), graphics = text.find("[GRAPHICS]"), display = text.find("[DISPLAY]"),
                 cpu = text.find("[CPU]");
    ASSERT_NE(game, std::string::npos);
    EXPECT_LT(game, graphics);
    EXPECT_LT(graphics, display);
    EXPECT_LT(display, cpu);
    EXPECT_NE(text.find("HDR=Unknown"), std::string::npos);
    EXPECT_NE(text.find("JobThread=4"), std::string::npos);
    EXPECT_NE(text.find("MouseBaseSpeed=1.000000"), std::string::npos);
    EXPECT_NE(text.find("VSYNC=ON"), std::string::npos);
    // "Unknown" reads back as no change.
    o.hdr = 1;
    app.loadConfigItems(0xFFFF);
    EXPECT_EQ(o.hdr, 1);
}

TEST_F(ConfigItems, AvailabilityMaskAndRangesGateTheCheckedSetters) {
    sApp app;
    Owner o;
    registerItems(app, o);
    sApp::Item* hdr = app.getItem(0);
    // Clears bit 2 alone, which withdraws FLOAT and leaves NONE and DEFAULT.
    o.available = ~(1u << 2);
    EXPECT_FALSE(hdr->isAllowed(2));
    EXPECT_TRUE(hdr->isAllowed(0));
    // Bit 9 is set in the mask, yet 9 has no row in the table: a value needs both.
    EXPECT_FALSE(hdr->isAllowed(9));
    KxPropertyList l;
    hdr->createPropertyList(&l);
    KxPropertyNode* p = l.findByName("HDR");
    ASSERT_NE(p, nullptr);
    // A write through the property takes the checked route, unlike a direct write to the field.
    p->setU32(2);
    EXPECT_EQ(o.hdr, 1);   // refused by the mask
    p->setU32(0);
    EXPECT_EQ(o.hdr, 0);
    sApp::Item* speed = app.getItem(2);
    // A value outside 0.1 to 8.0 is refused and not clamped, so the speed stays at 1. The limit
    // itself is allowed, as the next call shows.
    speed->setCheckedFloat(9.0f);
    EXPECT_FLOAT_EQ(o.speed, 1.0f);
    speed->setCheckedFloat(0.1f);
    EXPECT_FLOAT_EQ(o.speed, 0.1f);
}

TEST_F(ConfigItems, TheMenuGivesEnumerationsAPageOfEvents) {
    sApp app;
    Owner o;
    registerItems(app, o);
    KxPropertyList l;
    app.createSysMenu(&l);
    ASSERT_NE(l.findByTypeAndName(PT_PAGEBEGIN, "HDR"), nullptr);
    EXPECT_EQ(l.findByTypeAndName(PT_S32, "HDR"), nullptr);   // not the plain property
    KxPropertyNode* text = l.findByTypeAndName(PT_CSTRING, "HDR");
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->mFlags & PF_READONLY);
    EXPECT_STREQ(text->getString(), "DEFAULT");
    // The page offers one event per name in the table, and firing it selects that value.
    KxPropertyNode* toFloat = l.findByTypeAndName(PT_EVENT32, "FLOAT");
    KxPropertyNode* toNone = l.findByTypeAndName(PT_EVENT32, "NONE");
    ASSERT_NE(toFloat, nullptr);
    ASSERT_NE(toNone, nullptr);
    toFloat->fireEvent();
    EXPECT_EQ(o.hdr, 2);
    // This node was fetched before the event, so its text is worked out from the field on each
    // read and not stored when the menu was built.
    EXPECT_STREQ(text->getString(), "FLOAT");
    o.available = ~(1u << 0);   // "NONE" withdrawn: the checked setter refuses it
    toNone->fireEvent();
    EXPECT_EQ(o.hdr, 2);
    // Written past the setter, to reach a value that no event could select.
    o.hdr = 7;
    EXPECT_STREQ(text->getString(), "Unknown");
    // The other kinds show their property.
    EXPECT_NE(l.findByTypeAndName(PT_S32, "JobThread"), nullptr);
    EXPECT_NE(l.findByTypeAndName(PT_BOOL, "VSYNC"), nullptr);
    EXPECT_NE(l.findByTypeAndName(PT_F32, "MouseBaseSpeed"), nullptr);
}

TEST_F(ConfigItems, At256ItemsRegistrationFails) {
    sApp app;
    Owner o;
    // Every item has the same name and field, so duplicates are accepted and only the count sets
    // the limit.
    for (uint32_t i = 0; i < sApp::kMaxItems; ++i)
        ASSERT_TRUE(app.addBoolItem(sApp::GROUP_ETC, appFieldNode(&o, PT_BOOL, "x", &o.vsync), nullptr));
    EXPECT_FALSE(app.addBoolItem(sApp::GROUP_ETC, appFieldNode(&o, PT_BOOL, "y", &o.vsync), nullptr));
    // The refused call must leave the count as it was.
    EXPECT_EQ(app.getItemCount(), sApp::kMaxItems);
}

using Application = InFolder;

TEST_F(Application, ResolutionAndScreenLimits) {
    // On a 1024 wide screen 1280x720 is scaled by 0.8 to 1024x576 and keeps its shape. A value
    // that is only too tall just loses height: 1920x1200 becomes 1920x1080, where keeping the
    // shape would give a width of 1728. Text without numbers gives 0x0; only "Unknown", in either
    // case, gives the default.
    struct Case {
        const char* value;
        int32_t screenW, screenH;
        int32_t w, h;
    } cases[] = {{"Unknown", 1920, 1080, 1280, 720},  {"unknown", 1920, 1080, 1280, 720},
                 {"1280x720", 1024, 768, 1024, 576},  {"800x600", 1920, 1080, 800, 600},
                 {"1920x1200", 1920, 1080, 1920, 1080}, {"x", 1920, 1080, 0, 0}};
    for (const Case& c : cases) {
        writeConfig(std::string("[DISPLAY]\r\nResolution=") + c.value + "\r\n");
        plat::setScreenSize(c.screenW, c.screenH);
        sApp app;
        EXPECT_EQ(app.mWindowSize.width, c.w) << c.value;
        EXPECT_EQ(app.mWindowSize.height, c.h) << c.value;
    }
    // Later tests expect a full-size screen.
    plat::setScreenSize(1920, 1080);
}

TEST_F(Application, LanguageFromTheUserDefault) {
    // Regional variants usually share a code: 0x0409 and 0x0809 have the same low byte and both
    // give 1. 0x0404 and 0x0804 share theirs too but give 7 and 8, so there the high byte decides.
    struct Case {
        uint16_t id;
        int32_t code;
    } cases[] = {{0x0411, 0}, {0x0409, 1}, {0x0809, 1}, {0x040C, 2}, {0x0404, 7}, {0x0804, 8}, {0x041D, 14}, {0x0401, 20}};
    for (const Case& c : cases) EXPECT_EQ(languageCodeOf(c.id), c.code) << std::hex << c.id;
    // Must come before the application, which picks its language in the constructor.
    plat::setUserDefaultLanguage(0x0407);
    sApp app;
    EXPECT_EQ(app.mLanguage, 4);
    plat::setUserDefaultLanguage(0x0411);
}

TEST_F(Application, InitCreatesTheWindowAndTheMainSystemAndWritesItems) {
    sApp app;
    ASSERT_TRUE(app.init("RenzilDulks. by VKR", "TestVelkor", &sMain::DTI, nullptr, "", 1));
    ASSERT_NE(app.getWindowHandle(), nullptr);
    EXPECT_STREQ(plat::getWindowTitle(app.getWindowHandle()), "RenzilDulks. by VKR");
    EXPECT_NE(app.getMain(), nullptr);
    EXPECT_TRUE(app.mActive);
    EXPECT_NE(readConfig().find("JobThread="), std::string::npos);   // the main system's item, written at once
    EXPECT_FALSE(plat::getScreenSaverActive());
}

TEST_F(Application, CloseEndsTheLoopWithZero) {
    sApp app;
    ASSERT_TRUE(app.init("t", "TestVelkor", &sMain::DTI, nullptr, "", 1));
    app.setBackgroundMove(true);
    // Posted, not sent, so the message waits in the queue until run starts and takes it.
    plat::postMessage(app.getWindowHandle(), plat::WM_CLOSE, 0, 0);
    EXPECT_EQ(app.run(), 0);
}

TEST_F(Application, InactiveWindowRunsThreeMoreFramesThenIdles) {
    sApp app;
    ASSERT_TRUE(app.init("t", "TestVelkor", &sMain::DTI, nullptr, "", 1));
    // Without the frame wait and with a huge rate limit, frame pacing cannot be what keeps the
    // count low.
    app.getMain()->setFrameWait(false);
    app.getMain()->mMaxFps = 1e9f;
    // Sent, so it is handled before the call returns and the loop starts inactive.
    plat::sendMessage(app.getWindowHandle(), plat::WM_ACTIVATEAPP, 0, 0);
    EXPECT_FALSE(app.mActive);
    // Close after a while from the loop's own idle sleeps.
    struct Closer {
        // run blocks this thread, so the close has to come from another one. The function is
        // static because pthread_create takes a plain function pointer. The pause is 0.1 seconds,
        // ample time for a loop that did not idle to run far more than three frames.
        static void* run(void* w) {
            usleep(100000);
            plat::postMessage(static_cast<plat::Window*>(w), plat::WM_CLOSE, 0, 0);
            return nullptr;
        }
    };
    pthread_t t;
    pthread_create(&t, nullptr, &Closer::run, app.getWindowHandle());
    // Start counting from here, so earlier frames do not matter.
    app.mFramesRun = 0;
    EXPECT_EQ(app.run(), 0);
    pthread_join(t, nullptr);
    EXPECT_EQ(app.mFramesRun, 3u);
}

TEST_F(Application, SizingKeepsClientSizesOnMultiplesOfEight) {
    sRender render;   // sizing works only with the renderer; made first, so it registers no items
    sApp app;
    ASSERT_TRUE(app.init("t", "TestVelkor", &sMain::DTI, nullptr, "", 1));
    plat::Window* w = app.getWindowHandle();
    const plat::WindowRect before = plat::getWindowRect(w);
    plat::WindowRect proposed = before;
    // 13 is no multiple of 8, so the handler has to correct it: a client width of 1280 would
    // become 1293 and be rounded up to 1296.
    proposed.right += 13;
    // The message carries the rectangle's address, and the handler changes it in place.
    plat::sendMessage(w, plat::WM_SIZING, plat::WMSZ_RIGHT, reinterpret_cast<intptr_t>(&proposed));
    // An empty client area gives the borders alone; taking them off the outer width leaves the
    // client width.
    const plat::WindowRect frame = plat::adjustWindowRect({0, 0, 0, 0}, 0xCA0000);
    EXPECT_EQ(((proposed.right - proposed.left) - (frame.right - frame.left)) % 8, 0);
    EXPECT_EQ(proposed.left, before.left);
    plat::WindowRect left = before;
    left.left -= 40;
    plat::sendMessage(w, plat::WM_SIZING, plat::WMSZ_LEFT, reinterpret_cast<intptr_t>(&left));
    EXPECT_EQ(left.left, before.left);   // the left border does not resize
    EXPECT_EQ(left.right, before.right);
}

TEST_F(Application, SystemKeysAndMenuCharacters) {
    sApp app;
    ASSERT_TRUE(app.init("t", "TestVelkor", &sMain::DTI, nullptr, "", 1));
    plat::Window* w = app.getWindowHandle();
    // Bit 29 of the last argument says that Alt is held.
    EXPECT_EQ(plat::sendMessage(w, plat::WM_SYSKEYDOWN, 0x0D, 1 << 29), 0);   // Alt+Enter does nothing
    // The 1 in the high word asks Windows to close the menu, so Alt with an unassigned letter
    // gives no warning sound.
    EXPECT_EQ(plat::sendMessage(w, plat::WM_MENUCHAR, 0, 0), 0x10000);
    EXPECT_TRUE(plat::isWindow(w));
}

// A main system whose close permission the test sets.
class GuardedMain : public sMain {
    KX_DECLARE_CLASS(GuardedMain, sMain)
public:
    // Static, because init makes the object itself from the class's DTI and the test has no
    // instance to set beforehand. It keeps its value between tests, so the fixture sets it back to
    // true.
    static inline bool allow = true;
    bool canClose() override { return allow; }
};

} // namespace

KX_IMPLEMENT_CLASS(GuardedMain, sMain)

namespace {

// The window code reads the renderer's full-screen flag and back-buffer size.
struct WithRenderer : InFolder {
    std::unique_ptr<sRender> render;   // made before the application: it registers no items
    std::unique_ptr<sApp> app;
    plat::Window* w = nullptr;
    // The renderer has to come before the application, and the screen size before both, since the
    // application reads it while being constructed.
    void onEnter() override {
        InFolder::onEnter();
        plat::setScreenSize(1920, 1080);
        render = std::make_unique<sRender>();
        app = std::make_unique<sApp>();
        GuardedMain::allow = true;
        ASSERT_TRUE(app->init("t", "TestVelkor", &GuardedMain::DTI, nullptr, "", 1));
        w = app->getWindowHandle();
    }
    // The application goes first because its window code reads the renderer. Both are released by
    // hand so that they are gone before the base class tears down.
    void TearDown() override {
        app.reset();
        render.reset();
        InFolder::TearDown();
    }
    // Gives the outer rectangle for a client area in the windowed style; with 0 by 0 it is the
    // borders alone.
    static plat::WindowRect frameOf(int32_t w, int32_t h) { return plat::adjustWindowRect({0, 0, w, h}, 0xCA0000); }
};

TEST_F(WithRenderer, WindowStyleFollowsTheRenderersMode) {
    struct Case {
        bool fullScreen;
        bool maximised;
    } cases[] = {{false, false}, {false, true}, {true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "full screen " << c.fullScreen << ", maximised " << c.maximised);
        render->mFullScreen = c.fullScreen;
        render->mBackBufferSize = {800, 600};
        // The style is set directly on the window, so applyWindowStyle has to find the maximised
        // bit there and not in its own record.
        plat::setWindowStyle(w, 0xCA0000 | plat::WS_VISIBLE | (c.maximised ? plat::WS_MAXIMIZE : 0));
        const rect before = app->mWindowRect;
        const size sizeBefore = app->mWindowSize;
        app->applyWindowStyle();
        const plat::WindowRect r = plat::getWindowRect(w);
        if (c.fullScreen) {
            EXPECT_EQ(app->mWindowStyle, 0x80880000u);
            // Visibility is masked out, since the stored style does not include it.
            EXPECT_EQ(plat::getWindowStyle(w) & ~plat::WS_VISIBLE, 0x80880000u);
            EXPECT_EQ(r.left, 0);
            EXPECT_EQ(r.top, 0);
            EXPECT_EQ(r.right, 1920);
            EXPECT_EQ(r.bottom, 1080);
            EXPECT_EQ(app->mWindowSize.width, sizeBefore.width);   // the windowed values stay for the way back
            EXPECT_EQ(app->mWindowRect.right, before.right);
        } else {
            const plat::WindowRect need = frameOf(800, 600);
            EXPECT_EQ(app->mWindowStyle, 0xCA0000u);
            EXPECT_EQ(app->mWindowSize.width, 800);
            EXPECT_EQ(app->mWindowSize.height, 600);
            // The position stays and only the size follows the back buffer: 800 by 600 plus the
            // borders.
            EXPECT_EQ(r.left, before.left);
            EXPECT_EQ(r.top, before.top);
            EXPECT_EQ(r.right - r.left, need.right - need.left);
            EXPECT_EQ(r.bottom - r.top, need.bottom - need.top);
            EXPECT_EQ(plat::getShowState(w), c.maximised ? plat::SW_SHOWMAXIMIZED : plat::SW_SHOW);
        }
        render->mFullScreen = false;
        app->applyWindowStyle();   // back to a plain window for the next case
        plat::setWindowStyle(w, 0xCA0000 | plat::WS_VISIBLE);
    }
}

TEST_F(WithRenderer, ClientSizeInFullScreenOnlyMovesTheStoredRectangle) {
    render->mFullScreen = true;
    app->applyWindowStyle();
    const rect before = app->mWindowRect;
    const size sizeBefore = app->mWindowSize;
    // One side grows and the other shrinks, so swapped axes or a wrong sign would show.
    app->setClientSize({sizeBefore.width + 64, sizeBefore.height - 40});
    EXPECT_EQ(app->mWindowSize.width, sizeBefore.width + 64);
    EXPECT_EQ(app->mWindowSize.height, sizeBefore.height - 40);
    EXPECT_EQ(app->mWindowRect.left, before.left);
    EXPECT_EQ(app->mWindowRect.top, before.top);
    EXPECT_EQ(app->mWindowRect.right, before.right + 64);
    EXPECT_EQ(app->mWindowRect.bottom, before.bottom - 40);
    EXPECT_EQ(app->mWindowStyle, 0x80880000u);   // nothing else
    EXPECT_EQ(plat::getWindowRect(w).right, 1920);
    // Windowed, the window itself moves to the new size.
    render->mFullScreen = false;
    app->setClientSize({1024, 576});
    const plat::WindowRect r = plat::getWindowRect(w), need = frameOf(1024, 576);
    // applyWindowStyle was not called after leaving full screen: setClientSize brings the windowed
    // style back itself.
    EXPECT_EQ(app->mWindowStyle, 0xCA0000u);
    EXPECT_EQ(r.right - r.left, need.right - need.left);
    EXPECT_EQ(r.bottom - r.top, need.bottom - need.top);
}

TEST_F(WithRenderer, WithoutTheRendererTheStyleAndSizingStayPut) {
    // The window stays open, and its handler must now cope without a renderer.
    render.reset();
    const uint32_t style = plat::getWindowStyle(w);
    app->applyWindowStyle();
    EXPECT_EQ(plat::getWindowStyle(w), style);
    plat::WindowRect proposed = plat::getWindowRect(w);
    proposed.right += 13;
    const plat::WindowRect asked = proposed;
    plat::sendMessage(w, plat::WM_SIZING, plat::WMSZ_RIGHT, reinterpret_cast<intptr_t>(&proposed));
    EXPECT_EQ(proposed.right, asked.right);   // left to the system
}

TEST_F(WithRenderer, OnlyTheRightEdgeAndCornerResize) {
    const plat::WindowRect current = plat::getWindowRect(w);
    const plat::WindowRect frame = frameOf(0, 0);
    struct Case {
        uintptr_t edge;
        bool resizes;
    } cases[] = {{plat::WMSZ_RIGHT, true},     {plat::WMSZ_BOTTOMRIGHT, true}, {plat::WMSZ_BOTTOM, false},
                 {plat::WMSZ_LEFT, false},     {plat::WMSZ_TOP, false},        {plat::WMSZ_TOPLEFT, false},
                 {plat::WMSZ_TOPRIGHT, false}, {plat::WMSZ_BOTTOMLEFT, false}};
    for (const Case& c : cases) {
        // All four borders move by different amounts, so each result can be traced to one rule.
        // The width grows by 18 and the height by 24: from a 1280 by 720 client, 1298 is rounded
        // up to 1304, while 744 already divides by 8.
        plat::WindowRect r = current;
        r.left -= 5;
        r.top -= 3;
        r.right += 13;
        r.bottom += 21;
        const plat::WindowRect asked = r;
        plat::sendMessage(w, plat::WM_SIZING, c.edge, reinterpret_cast<intptr_t>(&r));
        if (c.resizes) {
            EXPECT_EQ(r.left, asked.left) << c.edge;
            EXPECT_EQ(r.top, asked.top) << c.edge;
            EXPECT_EQ(((r.right - r.left) - (frame.right - frame.left)) % 8, 0) << c.edge;
            EXPECT_EQ(((r.bottom - r.top) - (frame.bottom - frame.top)) % 8, 0) << c.edge;
            EXPECT_GE(r.right, asked.right) << c.edge;   // rounded up
        } else {
            // A refused edge puts back the window's present rectangle whole, not just the border
            // that was dragged.
            EXPECT_EQ(r.left, current.left) << c.edge;
            EXPECT_EQ(r.top, current.top) << c.edge;
            EXPECT_EQ(r.right, current.right) << c.edge;
            EXPECT_EQ(r.bottom, current.bottom) << c.edge;
        }
    }
}

TEST_F(WithRenderer, DeactivationAndPaintFollowTheRenderer) {
    for (bool fullScreen : {false, true}) {
        render->mFullScreen = fullScreen;
        // Set before each round, so the result comes from this round's messages alone.
        app->mActive = true;
        plat::sendMessage(w, plat::WM_NCACTIVATE, 1, 0);   // activation leaves it alone
        EXPECT_TRUE(app->mActive) << fullScreen;
        plat::sendMessage(w, plat::WM_NCACTIVATE, 0, 0);
        // Losing the activation clears the flag in full screen only; in a window it stays set.
        EXPECT_EQ(app->mActive, !fullScreen) << fullScreen;
    }
    // Earlier presents are counted too, so only the difference across the paint message is
    // compared.
    const uint64_t presents = plat::gfx::presentCount();
    plat::sendMessage(w, plat::WM_PAINT, 0, 0);
    EXPECT_EQ(plat::gfx::presentCount(), presents + 1);   // the last frame again
}

TEST_F(WithRenderer, AltF4ClosesOnlyWhenTheMainSystemAgrees) {
    for (bool fullScreen : {false, true}) {
        render->mFullScreen = fullScreen;
        GuardedMain::allow = false;
        // 0x73 is F4, again with the Alt bit. With permission refused, the window has to survive
        // in both modes.
        plat::sendMessage(w, plat::WM_SYSKEYDOWN, 0x73, 1 << 29);
        ASSERT_TRUE(plat::isWindow(w)) << fullScreen;
    }
    GuardedMain::allow = true;
    plat::sendMessage(w, plat::WM_SYSKEYDOWN, 0x73, 1 << 29);   // still full screen: the close command is not swallowed
    EXPECT_FALSE(plat::isWindow(w));
    plat::Message m{};
    // The queue is emptied completely, and the flag stays set once a quit is seen, whatever
    // follows it.
    bool quit = false;
    while (plat::peekMessage(&m, true)) quit = quit || m.message == plat::WM_QUIT;
    EXPECT_TRUE(quit);
}

} // namespace
