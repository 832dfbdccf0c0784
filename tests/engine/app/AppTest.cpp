#include "engine/app/sApp.h"
#include "engine/app/sMain.h"
#include "engine/core/KxPropertyList.h"
#include "platform/window/Window.h"

#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

// Runs each test in a fresh folder, so config.ini starts as the test wants.
struct InFolder : TempFolderTest {
    void onEnter() override { plat::clearMessagesForTest(); }
    static void writeConfig(const std::string& text) { std::ofstream(std::string("config.ini")) << text; }
    static std::string readConfig() {
        std::ifstream f("config.ini");
        std::stringstream ss;
        ss << f.rdbuf();
        return ss.str();
    }
};

struct Owner {
    int32_t hdr = 1;
    int32_t threads = 4;
    float speed = 1.0f;
    bool vsync = true;
    bool enabled = true;
    uint32_t available = 0xFFFFFFFF;
};

const sApp::EnumValue kHdr[] = {{"NONE", 0}, {"DEFAULT", 1}, {"FLOAT", 2}, {nullptr, 0}};

KxPropertyNode fieldNode(void* owner, uint16_t type, const char* name, void* field) {
    KxPropertyNode n;
    n.initField(owner, type, name, field, 0);
    return n;
}

void registerItems(sApp& app, Owner& o) {
    app.addEnumItem(sApp::GROUP_GRAPHICS, fieldNode(&o, PT_S32, "HDR", &o.hdr), kHdr,
                    +[](void* p) { return static_cast<Owner*>(p)->available; }, nullptr);
    app.addIntItem(sApp::GROUP_CPU, fieldNode(&o, PT_S32, "JobThread", &o.threads), 1, 8, nullptr);
    app.addFloatItem(sApp::GROUP_GAME, fieldNode(&o, PT_F32, "MouseBaseSpeed", &o.speed), 0.1f, 8.0f, nullptr);
    app.addBoolItem(sApp::GROUP_DISPLAY, fieldNode(&o, PT_BOOL, "VSYNC", &o.vsync),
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
    for (const Case& c : cases) {
        o.vsync = !c.expect;
        app.getItem(3)->fromText(c.text);
        EXPECT_EQ(o.vsync, c.expect) << c.text;
    }
    o.enabled = false;   // the enabled check refuses every write
    app.getItem(3)->fromText("ON");
    EXPECT_EQ(o.vsync, true);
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
    o.available = ~(1u << 2);
    EXPECT_FALSE(hdr->isAllowed(2));
    EXPECT_TRUE(hdr->isAllowed(0));
    EXPECT_FALSE(hdr->isAllowed(9));
    KxPropertyList l;
    hdr->createPropertyList(&l);
    KxPropertyNode* p = l.findByName("HDR");
    ASSERT_NE(p, nullptr);
    p->setU32(2);
    EXPECT_EQ(o.hdr, 1);   // refused by the mask
    p->setU32(0);
    EXPECT_EQ(o.hdr, 0);
    sApp::Item* speed = app.getItem(2);
    speed->setCheckedFloat(9.0f);
    EXPECT_FLOAT_EQ(o.speed, 1.0f);
    speed->setCheckedFloat(0.1f);
    EXPECT_FLOAT_EQ(o.speed, 0.1f);
}

TEST_F(ConfigItems, At256ItemsRegistrationFails) {
    sApp app;
    Owner o;
    for (uint32_t i = 0; i < sApp::kMaxItems; ++i)
        ASSERT_TRUE(app.addBoolItem(sApp::GROUP_ETC, fieldNode(&o, PT_BOOL, "x", &o.vsync), nullptr));
    EXPECT_FALSE(app.addBoolItem(sApp::GROUP_ETC, fieldNode(&o, PT_BOOL, "y", &o.vsync), nullptr));
    EXPECT_EQ(app.getItemCount(), sApp::kMaxItems);
}

using Application = InFolder;

TEST_F(Application, ResolutionAndScreenLimits) {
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
    plat::setScreenSize(1920, 1080);
}

TEST_F(Application, LanguageFromTheUserDefault) {
    struct Case {
        uint16_t id;
        int32_t code;
    } cases[] = {{0x0411, 0}, {0x0409, 1}, {0x0809, 1}, {0x040C, 2}, {0x0404, 7}, {0x0804, 8}, {0x041D, 14}, {0x0401, 20}};
    for (const Case& c : cases) EXPECT_EQ(languageCodeOf(c.id), c.code) << std::hex << c.id;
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
    plat::postMessage(app.getWindowHandle(), plat::WM_CLOSE, 0, 0);
    EXPECT_EQ(app.run(), 0);
}

TEST_F(Application, InactiveWindowRunsThreeMoreFramesThenIdles) {
    sApp app;
    ASSERT_TRUE(app.init("t", "TestVelkor", &sMain::DTI, nullptr, "", 1));
    app.getMain()->setFrameWait(false);
    app.getMain()->mMaxFps = 1e9f;
    plat::sendMessage(app.getWindowHandle(), plat::WM_ACTIVATEAPP, 0, 0);
    EXPECT_FALSE(app.mActive);
    // Close after a while from the loop's own idle sleeps.
    struct Closer {
        static void* run(void* w) {
            usleep(100000);
            plat::postMessage(static_cast<plat::Window*>(w), plat::WM_CLOSE, 0, 0);
            return nullptr;
        }
    };
    pthread_t t;
    pthread_create(&t, nullptr, &Closer::run, app.getWindowHandle());
    app.mFramesRun = 0;
    EXPECT_EQ(app.run(), 0);
    pthread_join(t, nullptr);
    EXPECT_EQ(app.mFramesRun, 3u);
}

TEST_F(Application, SizingKeepsClientSizesOnMultiplesOfEight) {
    sApp app;
    ASSERT_TRUE(app.init("t", "TestVelkor", &sMain::DTI, nullptr, "", 1));
    plat::Window* w = app.getWindowHandle();
    const plat::WindowRect before = plat::getWindowRect(w);
    plat::WindowRect proposed = before;
    proposed.right += 13;
    plat::sendMessage(w, plat::WM_SIZING, plat::WMSZ_RIGHT, reinterpret_cast<intptr_t>(&proposed));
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
    EXPECT_EQ(plat::sendMessage(w, plat::WM_SYSKEYDOWN, 0x0D, 1 << 29), 0);   // Alt+Enter does nothing
    EXPECT_EQ(plat::sendMessage(w, plat::WM_MENUCHAR, 0, 0), 0x10000);
    EXPECT_TRUE(plat::isWindow(w));
}

} // namespace
