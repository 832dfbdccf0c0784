#include "GuiDrawFixture.h"
#include "content/GuiWriter.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxStream.h"
#include "engine/gui/cGUIFontFilter.h"
#include "engine/gui/cGUIObjMessage.h"
#include "engine/gui/rGUI.h"
#include "engine/gui/rGUIFont.h"
#include "engine/gui/sGUI.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Texts with the built-in bitmap font in font slot 0 of the GUI system
// (nominal size 8, advance 6, glyphs 5 x 7) and a FontSize of 8 x 8.
struct Texts : testing::Test {
    std::unique_ptr<sGUI> gui{new sGUI(4096)};
    void SetUp() override {
        rGUIFont::sAcquirePages = false;
        std::vector<uint8_t> b = content::writeGfd("font\\t", 8, 0);
        KxMemoryStream s(b.data(), uint32_t(b.size()), KxMemoryStream::FLAG_READ);
        auto* f = new rGUIFont;
        ASSERT_TRUE(f->load(&s));
        gui->setFontSlot(f, 0);
        rGUIFont::sAcquirePages = true;
    }
    template <class T>
    static void setUp(T& t) {
        t.mText.mFontSize = {8, 8};
    }
    static std::string revealed(const GUITextBody& b) {
        std::string s;
        for (const GUILayoutNode* n = b.mpPageStart; n && n != b.mpCursor; n = n->mpNext)
            if ((n->mType & 0xFF) == NODE_CHAR) s += char(n->mCode);
        return s;
    }
};

TEST_F(Texts, TypingKeepsTimeFractionsAndWaitsForPages) {
    cGUIInstText t;
    setUp(t);
    t.mText.mTypingSpeed = 10;
    t.setText("ab<TIME 30>c<PAGE>de", -1);
    ASSERT_NE(t.mText.mpNodes, nullptr);
    EXPECT_EQ(t.getTypingState(), GUITextBody::TYPING);
    // One character every 10 frames.
    for (int i = 0; i < 9; ++i) t.advance(1.0f);
    EXPECT_EQ(revealed(t.mText), "");
    t.advance(1.0f);
    EXPECT_EQ(revealed(t.mText), "a");
    for (int i = 0; i < 10; ++i) t.advance(1.0f);
    EXPECT_EQ(revealed(t.mText), "ab");
    EXPECT_EQ(t.getTypingState(), GUITextBody::WAIT_TIME);
    // TIME 30 with steps of 0.75 ends at 30.75; the 0.75 beyond 30 is kept
    // for the next character.
    for (int i = 0; i < 41; ++i) t.advance(0.75f);   // 30.75
    EXPECT_EQ(t.getTypingState(), GUITextBody::TYPING);
    EXPECT_FLOAT_EQ(t.mText.mTime, 0.75f);
    for (int i = 0; i < 13; ++i) t.advance(0.75f);   // 0.75 + 9.75 = 10.5: "c"
    EXPECT_EQ(revealed(t.mText), "abc");
    EXPECT_EQ(t.getTypingState(), GUITextBody::WAIT_PAGE);
    for (int i = 0; i < 50; ++i) t.advance(1.0f);
    EXPECT_EQ(t.getTypingState(), GUITextBody::WAIT_PAGE);   // waits for NextPage
    KxPropertyList events;
    t.appendEvents(&events);
    events.findByName("NextPage")->fireEvent();
    // The release starts the accumulator at 0 in its own frame.
    for (int i = 0; i < 21; ++i) t.advance(1.0f);
    EXPECT_EQ(revealed(t.mText), "de");   // only the second page is drawn
    t.advance(1.0f);
    EXPECT_EQ(t.getTypingState(), GUITextBody::DONE);
}

TEST_F(Texts, SpeedZeroRevealsAtOnceStayWaitsAndDispHides) {
    cGUIInstText t;
    setUp(t);
    t.setFlag(cGUIInstance::FLAG_VISIBLE, true);
    t.setText("<SPD 0>abc<STAY>d<DISP 60>", -1);
    t.advance(0.0f);
    EXPECT_EQ(revealed(t.mText), "abc");
    EXPECT_EQ(t.getTypingState(), GUITextBody::WAIT_STAY);
    // A StayCancel sent now lets it pass.
    KxPropertyList events;
    t.appendEvents(&events);
    events.findByName("StayCancel")->fireEvent();
    t.advance(0.0f);
    EXPECT_EQ(revealed(t.mText), "abcd");
    EXPECT_EQ(t.getTypingState(), GUITextBody::WAIT_DISP);
    for (int i = 0; i < 59; ++i) t.advance(1.0f);
    EXPECT_TRUE(t.getFlag(cGUIInstance::FLAG_VISIBLE));
    t.advance(1.0f);
    EXPECT_FALSE(t.getFlag(cGUIInstance::FLAG_VISIBLE));
    EXPECT_EQ(t.getTypingState(), GUITextBody::DONE);
}

TEST_F(Texts, AnUnknownFontLeavesTheTextEmpty) {
    cGUIObjMessage m;
    m.mText.mFont = 3;   // no font in slot 3
    m.setText("abc", -1);
    EXPECT_EQ(m.mText.mpNodes, nullptr);
}

struct TextDraw : GuiDrawFixture {
    std::unique_ptr<sGUI> gui{new sGUI(4096)};
    void onEnter() override {
        GuiDrawFixture::onEnter();
        rGUIFont::sAcquirePages = false;
        std::vector<uint8_t> b = content::writeGfd("font\\t", 8, 0);
        KxMemoryStream s(b.data(), uint32_t(b.size()), KxMemoryStream::FLAG_READ);
        auto* f = new rGUIFont;
        ASSERT_TRUE(f->load(&s));
        gui->setFontSlot(f, 0);
        rGUIFont::sAcquirePages = true;
    }
};

// Box 200 x 50, Layout 0x11 (centre, middle), LetterHAlign 1: lines of 120
// and 60 (20 and 10 characters of 6); the block of 120 is centred in the
// box (x 40) and each line in the block (the second at 40 + 30).
TEST_F(TextDraw, MessagesPlaceTheirBlockAndLines) {
    cGUIObjMessage m;
    m.mText.mFontSize = {8, 8};
    m.mText.mSize = {200, 50};
    m.mText.mLayout = 0x11 | 1u << 8 | 2u << 10;
    m.setText("AAAAAAAAAAAAAAAAAAAA\nBBBBBBBBBB", -1);
    ASSERT_NE(m.mText.mpNodes, nullptr);
    EXPECT_EQ(m.mText.mTextWidth, 120);
    EXPECT_EQ(m.mText.mTextHeight, 14);
    const auto q = record([&](cDraw& d) {
        nGUI::Draw g(&d);
        m.draw(g);
    });
    ASSERT_EQ(q.size(), 30u);
    // Middle: pen y starts at (50 - 14) / 2 = 18; glyphs sit on the line bottom.
    EXPECT_FLOAT_EQ(q[0].v[0].x, 40.0f);
    EXPECT_FLOAT_EQ(q[0].v[0].y, 18.0f);
    EXPECT_FLOAT_EQ(q[0].v[3].y, 25.0f);
    EXPECT_FLOAT_EQ(q[1].v[0].x, 46.0f);
    EXPECT_FLOAT_EQ(q[20].v[0].x, 70.0f);
    EXPECT_FLOAT_EQ(q[20].v[0].y, 25.0f);
    // Texel coordinates inset by half a texel; white, text blend state.
    EXPECT_FLOAT_EQ(q[0].v[0].u - float(int(q[0].v[0].u)), 0.5f);
    EXPECT_FLOAT_EQ(q[0].v[1].u - q[0].v[0].u, 4.0f);
    EXPECT_EQ(q[0].v[0].c.a, 255);
    EXPECT_EQ(q[0].blend, "B1");
}

// The handlers are virtual operations of the text kinds: a subclass that
// overrides one changes how the body's walk draws, and the text kinds'
// extension hooks receive the extension nodes (type 14) while typing and
// drawing.
class CountingText : public cGUIObjText {
public:
    void onGlyphNode(nGUI::Draw& d, GUITextDrawState& s, const GUILayoutNode* n) override {
        ++glyphs;
        if (n->mCode != 'b') cGUIObjText::onGlyphNode(d, s, n);   // every "b" is left out
    }
    void onColorNode(nGUI::Draw&, GUITextDrawState& s, const GUILayoutNode*) override {
        ++colours;
        s.mColor = {0, 0, 255, 255};
    }
    void onExtensionCommand(uint32_t value) override { commands.push_back(value); }
    void onExtensionDraw(nGUI::Draw&, GUITextDrawState&, uint32_t value) override { draws.push_back(value); }
    uint32_t glyphs = 0, colours = 0;
    std::vector<uint32_t> commands, draws;
};

TEST_F(TextDraw, SubclassesOverrideTheNodeHandlersAndTheExtensionHooks) {
    CountingText t;
    t.mText.mFontSize = {8, 8};
    t.mText.mTypingSpeed = 0;
    t.setText("ab<COL ff0000ff>a</COL>b", -1);
    ASSERT_NE(t.mText.mpNodes, nullptr);
    // An extension node after the first "a", as a subclass's analyzer makes it.
    GUILayoutNode* first = nullptr;
    for (GUILayoutNode* n = t.mText.mpNodes; n; n = n->mpNext)
        if ((n->mType & 0xFF) == NODE_CHAR && !first) first = n;
    ASSERT_NE(first, nullptr);
    GUILayoutNode* ext = gui->allocNode(NODE_EXTENSION);
    ASSERT_NE(ext, nullptr);
    ext->mSecondU = 77;
    ext->mpNext = first->mpNext;
    first->mpNext = ext;
    t.advance(1.0f);   // speed 0: everything typed at once
    EXPECT_EQ(t.commands, std::vector<uint32_t>{77});
    const auto q = record([&](cDraw& d) {
        t.glyphs = t.colours = 0;   // the counts of the frame recorded last
        t.draws.clear();
        nGUI::Draw g(&d);
        t.draw(g);
    });
    EXPECT_EQ(t.glyphs, 4u);
    EXPECT_EQ(q.size(), 2u);   // the two "a"
    EXPECT_EQ(t.draws, std::vector<uint32_t>{77});
    ASSERT_EQ(t.colours, 2u);   // the push and the pop
    EXPECT_EQ(q[1].v[0].c.b, 255);
    EXPECT_EQ(q[1].v[0].c.r, 0);
}

TEST_F(TextDraw, AShadowFilterDrawsEveryGlyphTwice) {
    cGUIObjMessage m;
    m.mText.mFontSize = {8, 8};
    m.setText("AB", -1);
    auto* shadow = new cGUIFontFilterShadow;
    shadow->mFilterId = 1;
    rGUI layout;
    cGUIFontFilter* filters[1] = {shadow};
    layout.mpFontFilters = filters;
    layout.mFontFilterNum = 1;
    m.mpGUI = &layout;
    m.mText.mFontFilter = 1;
    // With a layout the font comes from the layout; keep the nodes made from the slot.
    const auto q = record([&](cDraw& d) {
        nGUI::Draw g(&d);
        m.draw(g);
    });
    ASSERT_EQ(q.size(), 4u);   // two shadows, then two glyphs
    EXPECT_EQ(q[0].v[0].c.r, 0);
    EXPECT_EQ(q[2].v[0].c.r, 255);
    EXPECT_GT(q[0].v[0].x, q[2].v[0].x);   // 45 degrees: right and down
    layout.mpFontFilters = nullptr;
    layout.mFontFilterNum = 0;
    m.mpGUI = nullptr;
    delete shadow;
}

} // namespace
