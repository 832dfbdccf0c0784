/*
 * Runs short tagged strings through the GUI text analyzer and checks the list of layout nodes it
 * builds, together with its line count, sizes and result flags. The fixture loads a generated
 * bitmap font from memory, and its run method copies the nodes out before returning the originals
 * to the pool, so the tests work on plain values. Tests steer the analysis through the fields of
 * the shared owner, which keep their values from one run to the next within a test.
 */
#include "content/GuiWriter.h"
#include "engine/core/KxStream.h"
#include "engine/gui/cGUIMessageAnalyzer.h"
#include "engine/gui/rGUIFont.h"
#include "engine/gui/sGUI.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The built-in bitmap font: nominal size 8, advance 6, glyphs 5 x 7.
struct Analyzer : testing::Test {
    // The analyzer is not handed this object, yet its nodes come out of this pool, so it has to
    // exist before the first run.
    std::unique_ptr<sGUI> gui{new sGUI(4096)};
    rGUIFont* font = new rGUIFont;
    GUITextOwner owner;
    void SetUp() override {
        // Cleared around the load so that the font does not ask for its pages, which nothing in
        // this test could supply.
        rGUIFont::sAcquirePages = false;
        std::vector<uint8_t> b = content::writeGfd("font\\t", 8, 0);
        KxMemoryStream s(b.data(), uint32_t(b.size()), KxMemoryStream::FLAG_READ);
        ASSERT_TRUE(font->load(&s));
        rGUIFont::sAcquirePages = true;
    }
    void TearDown() override {
        // The icon test points gui at this same font, so that link is cut before the fixture gives
        // up its own reference.
        gui->setIconFont(nullptr);
        font->release();
    }
    // Holds copies, which stay usable after the originals went back to the pool; their mpNext
    // links do not, so go by the vector's order.
    struct Result {
        std::vector<GUILayoutNode> nodes;
        uint32_t flags, lines;
        float width, height;
        // The kind of a node is the low byte of mType, so the other bits are masked off before
        // comparing.
        std::vector<GUILayoutNode> of(uint32_t type) const {
            std::vector<GUILayoutNode> r;
            for (const auto& n : nodes)
                if ((n.mType & 0xFF) == type) r.push_back(n);
            return r;
        }
        // Other node kinds leave no mark. Codes are cut to one char, so this suits single-byte
        // text.
        std::string chars() const {
            std::string s;
            for (const auto& n : nodes) {
                const uint32_t t = n.mType & 0xFF;
                if (t == NODE_CHAR) s += char(n.mCode);
                else if (t == NODE_LINE) s += '|';
                else if (t == NODE_BREAK) s += '_';
                else if (t == NODE_PAGE) s += '#';
            }
            return s;
        }
    };
    Result run(const char* text, float size = 8.0f) {
        const int32_t before = gui->getFreeNodes();
        Result r;
        {
            // Has its own block so that its destructor has run before the free count is compared.
            cGUIMessageAnalyzer a(&owner, 0);
            a.pushFont(font);
            a.pushSize(size, size);
            GUILayoutNode* list = a.analyze(text, -1);
            for (GUILayoutNode* n = list; n; n = n->mpNext) r.nodes.push_back(*n);
            r.flags = a.mResult;
            r.lines = a.mLineCount;
            r.width = a.mWidest;
            r.height = a.mTallestPage;
            // After takeList the nodes are this block's to return, and the copies in r must have
            // been made by then.
            GUILayoutNode* mine = a.takeList();
            gui->freeNodes(&mine);
        }
        EXPECT_EQ(gui->getFreeNodes(), before);   // every node went back
        return r;
    }
};

TEST_F(Analyzer, ColourAndSizeTagsPushAndPop) {
    Result r = run("<COL ff0000ff>ab</COL>c");
    EXPECT_EQ(r.chars(), "|abc");
    const auto cols = r.of(NODE_COLOR);
    ASSERT_EQ(cols.size(), 2u);
    color c;
    // The colour travels as the raw 32 bits of mValueU; the tag's digits are red, green, blue,
    // alpha.
    std::memcpy(&c, &cols[0].mValueU, 4);
    EXPECT_EQ(c.r, 255);
    EXPECT_EQ(c.g, 0);
    EXPECT_EQ(c.a, 255);
    EXPECT_EQ(cols[0].mFlags, 0);
    // The closing tag leaves no tag colour on the stack, which this flag marks; a colour set by a
    // tag has flags 0.
    EXPECT_EQ(cols[1].mFlags, cGUIMessageAnalyzer::kOwnColor);

    r = run("<SIZE 32>a</SIZE>b");
    const auto ch = r.of(NODE_CHAR);
    ASSERT_EQ(ch.size(), 2u);
    EXPECT_FLOAT_EQ(ch[0].mHeight, 28.0f);   // 7 x 32 / 8
    EXPECT_FLOAT_EQ(ch[0].mAdvance, 24.0f);
    EXPECT_FLOAT_EQ(ch[1].mHeight, 7.0f);
    // 24 for the enlarged a plus 6 for b, which is back at size 8.
    EXPECT_FLOAT_EQ(r.width, 30.0f);
}

TEST_F(Analyzer, EdgeCasesOfTheTagSyntaxAndLines) {
    // At advance 6 a width of 30 holds five characters, so both wrap cases break before def: the
    // space turns into a break node, while WW leaves a hyphen. A tag name is matched by four
    // letters and the character after it is swallowed, so PAGEX leaves its closing bracket as
    // text. A malformed or cut sequence also costs the valid letters before it.
    struct Case {
        const char* name;
        bool tags, wrap;
        int32_t width;
        const char* text;
        const char* chars;
        uint32_t lines;
    } cases[] = {
        {"tags off", false, false, 0, "<COL>", "|<COL>", 1},
        {"wrap at a space", true, true, 30, "abc def", "|abc_|def", 2},
        {"wrap at WW", true, true, 30, "abc<WW>def", "|abc-|def", 2},
        {"five-letter tag", true, false, 0, "<PAGEX>a", "|#|>a", 2},
        {"CR LF", true, false, 0, "a\r\nb", "|a|b", 2},
        {"LF", true, false, 0, "a\nb", "|a|b", 2},
        {"CR", true, false, 0, "a\rb", "|a|b", 2},
        {"too wide without wrap", true, false, 10, "abcd", "|abcd", 1},
        {"unknown tags draw nothing", true, false, 0, "a<ZZ 1>b<ANIM>", "|ab", 1},
        {"bad lead byte", true, false, 0, "a\xFF" "b", "|", 1},
        {"cut by the end", true, false, 0, "ab\xE3\x81", "|", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case sets all three fields, so nothing carries over from the case before.
        owner.mAnalyzeTag = c.tags;
        owner.mAutoWrap = c.wrap;
        owner.mWidth = c.width;
        const Result r = run(c.text);
        EXPECT_EQ(r.chars(), c.chars);
        EXPECT_EQ(r.lines, c.lines);
        // Four characters need 24 against a width of 10; they stay on one line and the flag
        // reports it.
        if (std::string(c.name) == "too wide without wrap") { EXPECT_TRUE(r.flags & cGUIMessageAnalyzer::RESULT_TOO_WIDE); }
    }
}

TEST_F(Analyzer, LetterSpacesTabsTimingAndMissingGlyphs) {
    // A break takes the letter space off the line once, so -2 adds 2: 12 - (-2) = 14. Unlike a
    // positive space, a negative one does not show in the sum per character.
    owner.mLetterSpace = -2;
    Result r = run("ab\nc");
    auto lines = r.of(NODE_LINE);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_FLOAT_EQ(lines[0].mAdvance, 14.0f);   // 12, widened by 2 at the break
    owner.mLetterSpace = 1;
    r = run("ab\nc");
    lines = r.of(NODE_LINE);
    EXPECT_FLOAT_EQ(lines[0].mAdvance, 13.0f);   // 6 + 1 + 6 + 1 - 1
    EXPECT_FLOAT_EQ(lines[1].mAdvance, 7.0f);    // the last line keeps its trailing space
    owner.mLetterSpace = 0;
    r = run("a\tb");
    ASSERT_EQ(r.of(NODE_TAB).size(), 1u);
    EXPECT_FLOAT_EQ(r.of(NODE_TAB)[0].mAdvance, 16.0f);
    r = run("a\tb", 0.0f);   // no positive size width: no width
    EXPECT_FLOAT_EQ(r.of(NODE_TAB)[0].mAdvance, 0.0f);
    r = run("<TIME 30>a<DISP 5><STAY></TIME>");
    const auto times = r.of(NODE_TIME);
    // The closing tag writes a second time node, with the value 0 that held before the tag.
    ASSERT_EQ(times.size(), 2u);
    EXPECT_EQ(times[0].mValueU, 30u);
    EXPECT_EQ(times[1].mValueU, 0u);
    EXPECT_EQ(r.of(NODE_DISP)[0].mValueU, 5u);
    EXPECT_EQ(r.of(NODE_STAY).size(), 1u);
    r = run("a#");   // '#' is not in the font: the size box
    EXPECT_TRUE(r.flags & cGUIMessageAnalyzer::RESULT_NO_GLYPH);
    EXPECT_FLOAT_EQ(r.of(NODE_CHAR)[1].mAdvance, 8.0f);
    // No icon font is set here, so the tag leaves a flag and no node.
    r = run("<ICON coin>");
    EXPECT_TRUE(r.flags & cGUIMessageAnalyzer::RESULT_NO_ICON_FONT);
    EXPECT_TRUE(r.of(NODE_ICON).empty());
}

// Wrapped lines holding colour, timing and break nodes, with a positive
// letter space: the widths of the lines and the places of the characters
// are those of analyzer_wrap_golden.py (the invisible nodes take no letter
// space in a re-measured line; the script says why).
TEST_F(Analyzer, WrappedLinesMeasureWhatIsDrawn) {
    struct Case {
        const char* text;
        int32_t width, letterSpace;
        std::vector<float> lines, xs;
    };
    const Case cases[] = {
#include "analyzer_wrap_golden.inc"
    };
    owner.mAnalyzeTag = true;
    owner.mAutoWrap = true;
    uint32_t wrapped = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        owner.mWidth = c.width;
        owner.mLetterSpace = int16_t(c.letterSpace);
        const Result r = run(c.text);
        const auto lines = r.of(NODE_LINE);
        const auto chars = r.of(NODE_CHAR);
        // Asserted because the loops below index the golden vectors by the node counts.
        ASSERT_EQ(lines.size(), c.lines.size());
        ASSERT_EQ(chars.size(), c.xs.size());
        for (size_t i = 0; i < lines.size(); ++i) EXPECT_FLOAT_EQ(lines[i].mAdvance, c.lines[i]) << "line " << i;
        for (size_t i = 0; i < chars.size(); ++i) EXPECT_FLOAT_EQ(chars[i].mSecondF, c.xs[i]) << "character " << i;
        wrapped += lines.size() > 1;
    }
    // Guards the table: without enough cases of more than one line, the test would pass without
    // exercising the wrapping.
    EXPECT_GE(wrapped, 30u);
}

TEST_F(Analyzer, AutoScaleSqueezesAroundAnIcon) {
    font->addRef();
    gui->setIconFont(font);
    // The table is passed without a length, so a null name ends it. The icon borrows the glyph of
    // A, hence its advance of 6.
    const GUINameEntry icons[] = {{"coin", 'A'}, {nullptr, 0}};
    gui->setIconNames(icons);
    owner.mAutoScale = true;
    owner.mWidth = 66;
    // One icon (6) and 20 characters (120): f = (66 - 6) / (126 - 6) = 0.5.
    const Result r = run("<ICON coin>aaaaaaaaaaaaaaaaaaaa");
    ASSERT_EQ(r.of(NODE_ICON).size(), 1u);
    EXPECT_FLOAT_EQ(r.of(NODE_ICON)[0].mAdvance, 6.0f);
    // Only the characters shrink, from 6 to 3: 6 + 20 x 3 meets the width of 66 exactly, so no
    // flag is raised.
    EXPECT_FLOAT_EQ(r.of(NODE_CHAR)[0].mAdvance, 3.0f);
    EXPECT_FLOAT_EQ(r.of(NODE_LINE)[0].mAdvance, 66.0f);
    EXPECT_FALSE(r.flags & cGUIMessageAnalyzer::RESULT_TOO_WIDE);
    // An unknown icon name: an icon node without a glyph.
    const Result u = run("<ICON none>");
    EXPECT_TRUE(u.flags & cGUIMessageAnalyzer::RESULT_NO_GLYPH);
}

TEST_F(Analyzer, PagesRestartTheStateAndTheHeightsAddUp) {
    owner.mLineSpace = 2;
    // 8 lies between 7 and 9, so the flag for page 2 depends on the line space being counted
    // there.
    owner.mHeight = 8;   // checked on the last page (9)
    const Result r = run("<COL 00ff00ff>a\nb<PAGE>c");
    // Page 1: 7 + (7 + 2); page 2: 7 + 2.
    EXPECT_FLOAT_EQ(r.height, 16.0f);
    EXPECT_TRUE(r.flags & cGUIMessageAnalyzer::RESULT_TOO_TALL);
    // After the page node: font, size and colour nodes again.
    size_t page = 0;
    while (page < r.nodes.size() && (r.nodes[page].mType & 0xFF) != NODE_PAGE) ++page;
    // Also fails when no page node was found, since page then equals the size.
    ASSERT_LT(page + 5, r.nodes.size());
    EXPECT_EQ(r.nodes[page + 1].mType & 0xFF, uint32_t(NODE_LINE));
    EXPECT_EQ(r.nodes[page + 2].mType & 0xFF, uint32_t(NODE_FONT));
    EXPECT_EQ(r.nodes[page + 3].mType & 0xFF, uint32_t(NODE_SIZE));
    EXPECT_EQ(r.nodes[page + 4].mType & 0xFF, uint32_t(NODE_COLOR));
    // The colour tag is still open across the page, so its colour is repeated as a tag colour, not
    // as the text's own.
    EXPECT_EQ(r.nodes[page + 4].mFlags, 0);
}

TEST(AnalyzerCount, CharactersStopAtTheEndOfTheText) {
    // Lengths are bytes and given outright, as one text holds a zero byte. Counting ends at the
    // first incomplete or invalid character: a three-byte character and x give 2, while C3
    // followed by zero gives 0 and the a behind it is not reached.
    struct Case {
        const char* text;
        uint32_t length, count;
    } cases[] = {{"abc", 3, 3}, {"\xE3\x81\x82x", 4, 2}, {"\xE3\x81", 2, 0}, {"\xC3\0a", 3, 0},
                 {"\x80", 1, 0}, {"\xF0\x9F\x98\x80", 4, 1}, {"\xFE", 1, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(cGUIMessageAnalyzer::countCharacters(reinterpret_cast<const uint8_t*>(c.text), c.length), c.count)
            << c.text;
}

TEST_F(Analyzer, AnEmptyPoolEndsTheAnalysisCleanly) {
    // Leaves 12 free nodes, too few for 26 letters, so the pool runs dry in the middle of the
    // text.
    std::vector<GUILayoutNode*> held;
    while (gui->getFreeNodes() > 12) held.push_back(gui->allocNode(0));
    const Result r = run("abcdefghijklmnopqrstuvwxyz");
    EXPECT_LT(r.nodes.size(), 12u);
    for (GUILayoutNode* n : held) {
        GUILayoutNode* one = n;
        // freeNodes releases a whole chain, so the link is cut to send back just this one node.
        one->mpNext = nullptr;
        gui->freeNodes(&one);
    }
}

} // namespace
