// The test-mode unit with its menu stack, the menu base's page of lines,
// and the boot test's LCD menus and pictures.
#include "engine/app/sUnit.h"
#include "engine/render/rTexture.h"
#include "engine/scene/cPrimDrawer.h"
#include "game/hardware/cQdUnitIo.h"
#include "game/shell/cHvtUnitTest.h"
#include "game/shell/cHvtUnitTestMenuBase.h"
#include "game/shell/cQdSysSystem.h"
#include "game/shell/cQdUnitBootTest.h"
#include "tests/support/PrimQuads.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

class PlainMenu : public cHvtUnitTestMenuBase {
    KX_DECLARE_CLASS(PlainMenu, cHvtUnitTestMenuBase)
public:
    explicit PlainMenu(uint32_t capacity = 0) : cHvtUnitTestMenuBase(1, capacity) {}
};

class PlainTest : public cHvtUnitTest {
    KX_DECLARE_CLASS(PlainTest, cHvtUnitTest)
public:
    bool openFirstMenu() override { return pushMenu(new PlainMenu); }
};

} // namespace

KX_IMPLEMENT_CLASS(PlainMenu, cHvtUnitTestMenuBase)
KX_IMPLEMENT_CLASS(PlainTest, cHvtUnitTest)

namespace {

struct FakeTexture {
    rTexture texture;
    explicit FakeTexture(float w = 1024, float h = 512) {
        texture.mInvWidth = 1.0f / w;
        texture.mInvHeight = 1.0f / h;
    }
};

// A unit manager and a game system with an I/O unit whose inputs the test
// writes; nothing moves the I/O unit, so the bytes stay as written.
struct Menus : testing::Test {
    sUnit units{32, 32};
    cQdSysSystem system;
    primtest::Recorder rec;
    void SetUp() override {
        system.mpIo = new cQdUnitIo;
        rec.context.setViewport({0, 0, 1920, 1080});
    }
    // Units left on the lines are the test's to delete, line by line.
    void TearDown() override {
        for (uint32_t i = 0; i < units.getLineCount(); ++i)
            while (cUnit* u = units.getMoveLine(i)->getFirst()) {
                units.removeUnit(u);
                delete u;
            }
    }
    QdStationInputs& in() { return system.mpIo->mInput[0]; }
    void frame() { units.update(); }
    // One frame with a press edge (and level) of an input of station 0.
    void press(uint32_t input) {
        in().mByte[input] = in().mByte[input + 1] = 1;
        frame();
        in().mByte[input] = in().mByte[input + 1] = 0;
    }
    bool onLine(const cUnit* u, uint32_t line) {
        const sUnit::MoveLine* l = units.getMoveLine(line);
        for (cUnit* x = l->getFirst(); x; x = x->getNextUnit())
            if (x == u) return true;
        return false;
    }
};

TEST_F(Menus, TheStackHoldsSevenMenusAndPoppingTheLastEndsTheTest) {
    PlainTest test;
    test.mMenuLine = 27;
    EXPECT_FALSE(test.popMenu());
    EXPECT_FALSE(test.pushMenu(nullptr));
    ASSERT_TRUE(test.startTest());
    EXPECT_FALSE(test.startTest());   // already open
    EXPECT_EQ(test.mTestActive, 1);
    cHvtUnitTestMenuBase* menus[7] = {test.getTopMenu()};
    for (int i = 1; i < 7; ++i) {
        menus[i] = new PlainMenu;
        ASSERT_TRUE(test.pushMenu(menus[i])) << i;
        EXPECT_FALSE(onLine(menus[i - 1], 27)) << i;   // a covered menu leaves the line
        EXPECT_TRUE(onLine(menus[i], 27)) << i;
    }
    PlainMenu eighth;
    EXPECT_FALSE(test.pushMenu(&eighth));
    EXPECT_EQ(test.mMenuDepth, 7u);
    EXPECT_EQ(test.mpMenus[7], nullptr);

    ASSERT_TRUE(test.popMenu());
    EXPECT_EQ(menus[6]->getBeFlag(), uint32_t(cUnit::BE_KILL));
    EXPECT_TRUE(onLine(menus[5], 27));   // back on the line: it moves and draws this frame
    EXPECT_EQ(test.getTopMenu(), menus[5]);
    frame();
    EXPECT_EQ(menus[5]->getBeFlag(), uint32_t(cUnit::BE_ACTIVE));
    EXPECT_TRUE(menus[5]->isDrawable());
    while (test.mMenuDepth > 1) test.popMenu();
    EXPECT_EQ(test.mTestActive, 1);
    test.popMenu();
    EXPECT_EQ(test.mTestActive, 0);
    EXPECT_EQ(test.getTopMenu(), nullptr);
}

TEST_F(Menus, TheTestUnitsEndDeletesMenusOffTheLineAndKillsTheRest) {
    auto* test = new PlainTest;
    test->mMenuLine = 27;
    ASSERT_TRUE(test->startTest());
    cHvtUnitTestMenuBase* below = test->getTopMenu();
    auto* top = new PlainMenu;
    ASSERT_TRUE(test->pushMenu(top));
    delete test;   // the covered menu is deleted at once (the sanitizer sees no leak)
    EXPECT_EQ(top->getBeFlag(), uint32_t(cUnit::BE_KILL));
    (void)below;
    for (int i = 0; i < 3; ++i) frame();   // the manager deletes the killed one
    EXPECT_FALSE(onLine(top, 27));
}

TEST_F(Menus, APageShowsEveryLineAndReportsThoseBeyondItsCapacity) {
    FakeTexture font;
    PlainMenu menu(20);
    menu.mpFont = &font.texture;
    for (uint32_t i = 0; i < 30; ++i) EXPECT_EQ(menu.printAt(0, i, "%c", 'a' + i % 26), i < 20) << i;
    menu.draw(&rec.context);
    auto q = rec.quads();
    ASSERT_EQ(q.size(), 31u);   // the background and thirty glyphs
    EXPECT_EQ(q[0].texHandle(), 0u);
    EXPECT_EQ(q[0].width(), 1920.0f);
    EXPECT_EQ(q[0].height(), 1080.0f);
    EXPECT_EQ(q[0].v[3].mColor, 0xFF000000u);
    // The page in the view's last pass, in front of what else draws there,
    // its background covering (blend mode 0), the text adding (mode 1).
    EXPECT_EQ(q[0].pass, 22u);
    EXPECT_EQ(q[0].depth(), 1u);
    EXPECT_EQ(q[0].material >> 5 & 0x7FF, 0u);
    EXPECT_EQ(q[30].material >> 5 & 0x7FF, 1u);
    EXPECT_EQ(q[30].top(), 29.0f * 12.0f);
    EXPECT_LT(q[30].depth(), q[0].depth());   // text sorts in front of the background
    EXPECT_EQ(menu.mLines.getLength(), 0u);   // the page is printed again every frame

    // Without the background only the text; without the font only the background.
    rec.restart();
    menu.mDrawBackground = 0;
    menu.printColoredBgAt(1, 1, 0xFFFFFFFFu, 0xFF0000FFu, "A");
    menu.draw(&rec.context);
    q = rec.quads();
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0].v[0].mColor, 0xFFFF0000u);   // the red box, then the glyph
    EXPECT_NE(q[1].texHandle(), 0u);
    rec.restart();
    menu.mDrawBackground = 1;
    menu.mpFont = nullptr;
    menu.printAt(0, 0, "ABC");
    menu.draw(&rec.context);
    EXPECT_EQ(rec.quads().size(), 1u);
}

TEST_F(Menus, MenuLinesAreCutToFortyBytesOnACharacterBoundary) {
    PlainMenu menu(4);
    menu.printAt(0, 0, "%s", (std::string(39, 'x') + "\x88\x9f").c_str());
    menu.printAt(0, 0, "%s", std::string(45, 'y').c_str());
    const auto* a = static_cast<const cHvtUnitTestMenuBase::MenuLine*>(menu.mLines.getElement(0));
    const auto* b = static_cast<const cHvtUnitTestMenuBase::MenuLine*>(menu.mLines.getElement(1));
    EXPECT_EQ(std::strlen(a->text), 39u);
    EXPECT_EQ(std::strlen(b->text), 40u);
}

// ---- the boot test ----

struct BootTest : Menus {
    cQdUnitBootTest* test = nullptr;
    void SetUp() override {
        Menus::SetUp();
        test = new cQdUnitBootTest;
        test->mMenuLine = 27;
        units.addUnit(26, test, nullptr);
    }
    template <class T>
    T* top() {
        return test->getBeFlag() <= cUnit::BE_ACTIVE ? kxCast<T>(test->getTopMenu()) : nullptr;
    }
    cQdUnitBootTestMenuTop* topMenu() { return top<cQdUnitBootTestMenuTop>(); }
};

TEST_F(BootTest, TheSwitchThatOpenedTheTestDoesNothingUntilReleased) {
    in().mByte[QdStationInputs::TEST + 1] = 1;   // held through the start
    frame();
    frame();
    cQdUnitBootTestMenuTop* menu = topMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(onLine(menu, 27));
    EXPECT_EQ(menu->mWaitRelease, 1);
    EXPECT_TRUE(menu->m_bSolo);
    EXPECT_EQ(menu->mLineCapacity, 25u);
    in().mByte[QdStationInputs::TEST] = 1;            // an edge while still held
    in().mByte[QdStationInputs::BUTTON_B] = 1;
    frame();
    EXPECT_EQ(menu->mBackRequest, 0);
    EXPECT_EQ(menu->mNextRequest, 0);
    in().mByte[QdStationInputs::TEST] = in().mByte[QdStationInputs::TEST + 1] = 0;
    in().mByte[QdStationInputs::BUTTON_B] = 0;
    frame();
    EXPECT_EQ(menu->mWaitRelease, 0);
    press(QdStationInputs::BUTTON_B);   // now it decides: "ゲームに戻る"
    EXPECT_EQ(menu->mBackRequest, 1);
    frame();
    EXPECT_EQ(test->getBeFlag(), uint32_t(cUnit::BE_KILL));   // no menu left: the boot test ends
}

TEST_F(BootTest, TheCursorWrapsOverTheFourItems) {
    frame();
    cQdUnitBootTestMenuTop* menu = topMenu();
    ASSERT_NE(menu, nullptr);
    press(QdStationInputs::UP);
    EXPECT_EQ(menu->mCursor, 3u);   // from "ゲームに戻る" up to "ＬＣＤクロスハッチ"
    press(QdStationInputs::DOWN);
    EXPECT_EQ(menu->mCursor, 0u);
    press(QdStationInputs::ADVANCE);
    EXPECT_EQ(menu->mCursor, 1u);
    // The page: the four labels, the cursor mark two columns left, the two help lines.
    menu->mLines.deleteAll();
    menu->move();
    ASSERT_EQ(menu->mLines.getLength(), 7u);
    const auto* mark = static_cast<const cHvtUnitTestMenuBase::MenuLine*>(menu->mLines.getElement(4));
    EXPECT_STREQ(mark->text, "＞");
    EXPECT_EQ(mark->x, 10u * 6u);
    EXPECT_EQ(mark->y, 8u * 12u);
    const auto* second = static_cast<const cHvtUnitTestMenuBase::MenuLine*>(menu->mLines.getElement(1));
    EXPECT_STREQ(second->text, "ＬＣＤカラーバー");
    EXPECT_EQ(second->colour, 0xFF006400u);
}

TEST_F(BootTest, CancelInTheTopMenuEndsTheBootTest) {
    frame();
    ASSERT_NE(topMenu(), nullptr);
    press(QdStationInputs::CANCEL);
    EXPECT_EQ(topMenu()->mExitAllRequest, 1);
    frame();
    EXPECT_EQ(test->mMenuDepth, 0u);
    EXPECT_EQ(test->mTestActive, 0);
    EXPECT_EQ(test->getBeFlag(), uint32_t(cUnit::BE_KILL));
}

TEST_F(BootTest, PictureScreensComeAndGoWithTheirPictures) {
    struct Case {
        uint32_t downs;
        int32_t mode;
        bool pictureGoesAtOnce;
    } cases[] = {{1, 0, false}, {2, 1, false}, {3, 2, true}};
    frame();
    cQdUnitBootTestMenuTop* menu = topMenu();
    ASSERT_NE(menu, nullptr);
    for (const Case& c : cases) {
        menu->mCursor = 0;
        for (uint32_t i = 0; i < c.downs; ++i) press(QdStationInputs::DOWN);
        press(QdStationInputs::BUTTON_A);   // decide: the screen becomes the next menu
        frame();                            // pushed; it starts on its first move
        auto* screen = kxCast<cQdUnitTestMenuBase>(test->getTopMenu());
        ASSERT_NE(screen, nullptr) << c.mode;
        ASSERT_NE(screen, static_cast<cQdUnitTestMenuBase*>(menu)) << c.mode;
        EXPECT_FALSE(onLine(menu, 27));
        frame();
        auto* lcd = dynamic_cast<cQdUnitBootTestMenuLcd*>(screen);
        ASSERT_NE(lcd, nullptr);
        cQdUnitBootTestMenuLcdPicture* picture = lcd->mpPicture;
        ASSERT_NE(picture, nullptr) << c.mode;
        EXPECT_EQ(picture->mMode, c.mode);
        EXPECT_TRUE(onLine(picture, 28));
        EXPECT_EQ(screen->mLineCapacity, c.mode == 0 ? 30u : 20u);
        EXPECT_EQ(screen->mDrawBackground, 0);
        press(QdStationInputs::BUTTON_B);   // back to the top menu
        EXPECT_EQ(screen->mBackRequest, 1);
        EXPECT_EQ(picture->getBeFlag() >= cUnit::BE_KILL, c.pictureGoesAtOnce) << c.mode;   // killed, or dead already
        frame();   // popped: the screen is killed and its picture with it
        EXPECT_EQ(test->getTopMenu(), menu);
        EXPECT_TRUE(onLine(menu, 27));
        for (int i = 0; i < 4; ++i) frame();
        EXPECT_FALSE(onLine(picture, 28)) << c.mode;
        EXPECT_FALSE(onLine(screen, 27)) << c.mode;
    }
}

TEST_F(BootTest, TheColourBarPagePrintsItsTexts) {
    cQdUnitBootTestMenuLcdColorBar page(30);
    page.move();
    ASSERT_EQ(page.mLines.getLength(), 25u);
    struct Expect {
        uint32_t index, x, y;
        const char* text;
    } const expected[] = {
        {1, 306 * 6, 2 * 12, "Ver.  1.00"}, {2, 14 * 6, 18 * 12, "RED"},      {5, 14 * 6, 75 * 12, "WHITE"},
        {6, 12 * 6, 3 * 12, "【ＬＣＤテスト→ＬＣＤカラーバー】"},
        {7, 32 * 6, 6 * 12, "０　　　　　　０１　　　　　　１"},
        {14, 256 * 6, 6 * 12, "Ｅ　　　　　　ＥＦ　　　　　　Ｆ"},
        {22, 256 * 6, 7 * 12, "０　　　　　　Ｆ０　　　　　　Ｆ"},
        {24, 150 * 6, 86 * 12, "ＢＥＴボタンまたはスタートボタン"},
    };
    for (const Expect& e : expected) {
        const auto* l = static_cast<const cHvtUnitTestMenuBase::MenuLine*>(page.mLines.getElement(e.index));
        ASSERT_NE(l, nullptr);
        EXPECT_EQ(l->x, e.x) << e.index;
        EXPECT_EQ(l->y, e.y) << e.index;
        EXPECT_STREQ(l->text, e.text) << e.index;
        EXPECT_EQ(l->colour, 0xFFFFFFFFu);
    }
    const auto* date = static_cast<const cHvtUnitTestMenuBase::MenuLine*>(page.mLines.getElement(0));
    EXPECT_EQ(std::strlen(date->text), 16u);   // "YYYY/MM/DD hh:mm"
    EXPECT_EQ(date->text[4], '/');

    cQdUnitBootTestMenuLcdCrossHatch hatch;
    hatch.move();
    ASSERT_EQ(hatch.mLines.getLength(), 2u);
    const auto* h = static_cast<const cHvtUnitTestMenuBase::MenuLine*>(hatch.mLines.getElement(0));
    EXPECT_EQ(h->background, 1);
    EXPECT_EQ(h->colour, 0xFFFFFFFFu);
    EXPECT_EQ(h->backgroundColour, 0xFF000000u);
    cQdUnitBootTestMenuLcdAllWhite white;
    white.move();
    const auto* w = static_cast<const cHvtUnitTestMenuBase::MenuLine*>(white.mLines.getElement(1));
    EXPECT_STREQ(w->text, "前画面に戻ります");
    EXPECT_EQ(w->x, 168u * 6u);
    EXPECT_EQ(w->colour, 0xFF000000u);
    EXPECT_EQ(w->background, 0);
}

// ---- the pictures ----

TEST_F(Menus, ColourBarsRampFromBlackToFullColour) {
    cQdUnitBootTestMenuLcdPicture picture;
    picture.mMode = 0;
    picture.draw(&rec.context);
    const auto q = rec.quads();
    ASSERT_EQ(q.size(), 4u);
    // Vertex colours in ARGB: red, green, blue, white.
    const uint32_t colours[4] = {0xFF0000u, 0x00FF00u, 0x0000FFu, 0xFFFFFFu};
    const float tops[4] = {108, 336, 564, 792};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(q[i].texHandle(), 0u);
        EXPECT_EQ(q[i].left(), 192.0f);
        EXPECT_EQ(q[i].width(), 1536.0f);
        EXPECT_EQ(q[i].top(), tops[i]);
        EXPECT_EQ(q[i].height(), 204.0f);
        EXPECT_EQ(q[i].v[0].mColor, colours[i]) << i;   // left: alpha 0
        EXPECT_EQ(q[i].v[2].mColor, colours[i]) << i;
        EXPECT_EQ(q[i].v[1].mColor, 0xFF000000u | colours[i]) << i;   // right: alpha 255
        EXPECT_EQ(q[i].v[3].mColor, 0xFF000000u | colours[i]) << i;
    }
}

TEST_F(Menus, AllWhiteFillsTheScreenAndTheHatchTilesIt) {
    FakeTexture white(16, 16), hatch(64, 64);
    cQdUnitBootTestMenuLcdPicture picture;
    picture.mMode = 1;
    picture.mTexture[5] = &white.texture;
    picture.draw(&rec.context);
    auto q = rec.quads();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(picture.m_iPictureNo, 5);
    EXPECT_NEAR(q[0].left(), 0.0f, 0.01f);
    EXPECT_NEAR(q[0].top(), 0.0f, 0.01f);
    EXPECT_NEAR(q[0].width(), 1920.0f, 0.05f);
    EXPECT_NEAR(q[0].height(), 1080.0f, 0.05f);
    EXPECT_EQ(q[0].v[0].mColor, 0xFFFFFFFFu);
    ASSERT_NE(rec.texEntry(q[0].texHandle()), nullptr);
    EXPECT_EQ(rec.texEntry(q[0].texHandle())->mpRef[0], &white.texture);

    rec.restart();
    picture.mMode = 2;
    picture.mTexture[4] = &hatch.texture;
    picture.draw(&rec.context);
    q = rec.quads();
    ASSERT_EQ(q.size(), 50u * 29u);
    EXPECT_EQ(picture.m_iPictureNo, 4);
    // Tile (i, j) centred at (1940 - 40 i, 40 j - 20) pixels, 40 pixels square.
    for (uint32_t j = 0; j < 29; ++j)
        for (uint32_t i = 0; i < 50; ++i) {
            const primtest::Quad& t = q[j * 50 + i];
            ASSERT_NEAR(t.left(), 1920.0f - 40.0f * float(i), 0.05f) << i << "," << j;
            ASSERT_NEAR(t.top(), 40.0f * float(j) - 40.0f, 0.05f) << i << "," << j;
            ASSERT_NEAR(t.width(), 40.0f, 0.01f);
            ASSERT_NEAR(t.height(), 40.0f, 0.01f);
            ASSERT_EQ(rec.texEntry(t.texHandle())->mpRef[0], &hatch.texture);
            ASSERT_EQ(t.u(0), 0.0f);
            ASSERT_EQ(t.u(3), 1.0f);
        }

    // A picture whose texture did not load draws the same quads untextured.
    rec.restart();
    picture.mTexture[4] = nullptr;
    picture.draw(&rec.context);
    q = rec.quads();
    ASSERT_EQ(q.size(), 50u * 29u);
    EXPECT_EQ(q[0].texHandle(), 0u);
    picture.mTexture[4] = picture.mTexture[5] = nullptr;
}

} // namespace
