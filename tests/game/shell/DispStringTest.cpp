// The system-font text: the glyph table against an independent count of
// the sheet's layout, the glyph-by-glyph drawing and the display string
// unit's lines, with the terminator and cut mends.
#include "engine/render/rTexture.h"
#include "engine/scene/cPrimDrawer.h"
#include "game/shell/cHvtUnitDispString.h"
#include "tests/support/PrimQuads.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

struct GoldenCell {
    uint32_t sjis, column, row;
};
constexpr GoldenCell kGolden[] = {
#include "tests/game/shell/system_glyphs_golden.inc"
};

// A font sheet resource without pixels: the quads only need its size.
struct FakeFont {
    rTexture texture;
    FakeFont() {
        texture.mInvWidth = 1.0f / 1024.0f;
        texture.mInvHeight = 1.0f / 512.0f;
    }
};

TEST(SystemGlyphs, EveryDefinedCharacterSitsWhereTheLayoutPutsIt) {
    for (const GoldenCell& g : kGolden) {
        const SystemGlyphCell c = lookupSystemGlyph(g.sjis);
        ASSERT_EQ(c.column, g.column) << std::hex << g.sjis;
        ASSERT_EQ(c.row, g.row) << std::hex << g.sjis;
    }
    EXPECT_EQ(std::size(kGolden), 3536u - 48u + 1u);   // the last, JIS 0x4F53, is cell 3536
}

// The golden cells, the second-level range and the single-byte row are the
// whole function: every other code of 16 bits has no cell. (Lead bytes
// 0xA0-0xDF are not Shift-JIS leads; the conversion formula still sends
// some of them into JIS rows, so only real leads are swept here. The
// formula reads the stray trail 0x7F as the code after it.)
TEST(SystemGlyphs, EveryOtherCodeOfARealLeadByteHasNoCell) {
    std::vector<int32_t> expected(0x10000, -1);
    for (const GoldenCell& g : kGolden) expected[g.sjis] = int32_t(g.row << 8 | g.column);
    for (uint32_t code = 0x8000; code < 0x10000; ++code) {
        const uint32_t lead = code >> 8;
        if (lead >= 0xA0 && lead <= 0xDF) continue;
        const uint32_t as = (code & 0xFF) == 0x7F ? code + 1 : code;
        int32_t want = expected[as];
        if (want < 0) want = as >= 0x989F && as <= 0xEAA4 ? (1 << 8 | 70) : 0;
        const SystemGlyphCell c = lookupSystemGlyph(code);
        ASSERT_EQ(int32_t(c.row << 8 | c.column), want) << std::hex << code;
    }
    for (uint32_t code = 0; code < 0x80; ++code) {
        const SystemGlyphCell c = lookupSystemGlyph(code);
        ASSERT_EQ(c.column, code >= 0x20 ? code - 0x20 : 0) << code;
        ASSERT_EQ(c.row, 0u);
    }
    EXPECT_EQ(lookupSystemGlyph(0x10000 | 0x889F).column, 0u);
}

TEST(SystemGlyphs, TellingCellsSingleBytesAndTheRest) {
    struct Case {
        uint32_t code, column, row;
    } cases[] = {
        {0x8140, 48, 0},    // JIS 0x2121
        {0x829F, 2, 3},     // JIS 0x2421, hiragana
        {0x8340, 0, 4},     // JIS 0x2521, katakana
        {0x889F, 62, 6},    // JIS 0x3021
        {0x9840, 1, 41},    // JIS 0x4F21
        {0x81AC, 70, 1},    // JIS 0x222E, the substitute cell itself
        {0x989F, 70, 1},    // first second-level kanji
        {0xE040, 70, 1},    // a second-level kanji past the lead-byte gap
        {0xEAA4, 70, 1},    // the last one
        {0xEAA5, 0, 0},     // past it
        {0x81AD, 0, 0},     // an undefined symbol code of JIS row 0x22
        {0x84BF, 0, 0},     // after the box-drawing characters
        {0x8740, 0, 0},     // JIS row 0x2D is not on the sheet
        {0x8130, 0, 0},     // a trail byte below the row
        {0xF040, 0, 0},     // lead bytes from 0xF0 are not converted
        {'A', 33, 0},
        {' ', 0, 0},
        {'~', 94, 0},
        {0x7F, 95, 0},
    };
    for (const Case& c : cases) {
        const SystemGlyphCell g = lookupSystemGlyph(c.code);
        EXPECT_EQ(g.column, c.column) << std::hex << c.code;
        EXPECT_EQ(g.row, c.row) << std::hex << c.code;
    }
}

struct Text : testing::Test {
    primtest::Recorder rec;
    FakeFont font;
    cHvtUnitDispString unit{1};
    void SetUp() override { unit.mpFont = &font.texture; }
    void TearDown() override {
        unit.mpFont = nullptr;   // not a looked-up reference
    }
    std::vector<primtest::Quad> drawn() {
        unit.draw(&rec.context);
        return rec.quads();
    }
};

TEST_F(Text, LinesAdvanceByCellsAndLineFeedsReturnToTheLineStart) {
    ASSERT_TRUE(unit.printAt(1, 1, "AB\nC"));
    const auto q = drawn();
    ASSERT_EQ(q.size(), 3u);
    const float at[3][2] = {{6, 12}, {12, 12}, {6, 24}};
    const uint32_t columns[3] = {'A' - 0x20, 'B' - 0x20, 'C' - 0x20};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(q[i].left(), at[i][0]) << i;
        EXPECT_EQ(q[i].top(), at[i][1]) << i;
        EXPECT_EQ(q[i].width(), 6.0f);
        EXPECT_EQ(q[i].height(), 12.0f);
        EXPECT_FLOAT_EQ(q[i].u(0) * 1024.0f, float(columns[i] * 6)) << i;
        EXPECT_FLOAT_EQ(q[i].u(3) * 1024.0f, float(columns[i] * 6 + 6)) << i;
        EXPECT_EQ(q[i].v[0].mColor, 0xFFFFFFFFu);
        EXPECT_EQ(q[i].kind(), cPrimDrawer::kQuadKind);
        EXPECT_NE(q[i].texHandle(), 0u);
        EXPECT_EQ(q[i].pass, 16u);   // beginPrimByMode with mode 1
    }
    const PrimTexEntry* e = rec.texEntry(q[0].texHandle());
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->mpRef[0], &font.texture);
    EXPECT_EQ(e->mFlags, 1u);
    EXPECT_EQ(unit.mFixedLines.getLength(), 1u);   // the lines stay
}

TEST_F(Text, DoubleByteGlyphsAreTwoCellsWide) {
    // "亜" (first level) then "弌" (second level, the substitute), then "A".
    unit.printColoredAt(0, 0, 0xFF0000FFu, "\x88\x9f\x98\x9f" "A");
    const auto q = drawn();
    ASSERT_EQ(q.size(), 3u);
    EXPECT_EQ(q[0].width(), 12.0f);
    EXPECT_FLOAT_EQ(q[0].u(0) * 1024.0f, 62.0f * 12.0f);
    EXPECT_FLOAT_EQ(q[0].t(0) * 512.0f, 6.0f * 12.0f);
    EXPECT_EQ(q[1].left(), 12.0f);
    EXPECT_EQ(q[1].width(), 12.0f);
    EXPECT_FLOAT_EQ(q[1].u(0) * 1024.0f, 70.0f * 12.0f);
    EXPECT_FLOAT_EQ(q[1].u(3) * 1024.0f, 71.0f * 12.0f);
    EXPECT_FLOAT_EQ(q[1].t(3) * 512.0f, 24.0f);
    EXPECT_EQ(q[2].left(), 24.0f);
    // Red in the game's word (A, B, G, R) is red in the vertex's ARGB.
    EXPECT_EQ(q[0].v[0].mColor, 0xFFFF0000u);
}

TEST(SystemText, AlphaZeroDrawsOnlyTheBackgroundBoxes) {
    primtest::Recorder rec;
    FakeFont font;
    cPrimDrawer d(rec.system->beginPrimByMode(&rec.context, 1, nullptr));
    d.setTexture(&font.texture);
    drawSystemText(&d, 0, 0, "A \x88\x9f", 0x00FFFFFFu, true, 0xFF102030u, 6, 12);
    auto q = rec.quads();
    ASSERT_EQ(q.size(), 3u);
    const float lefts[3] = {0, 6, 12}, widths[3] = {6, 6, 12};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(q[i].texHandle(), 0u) << i;
        EXPECT_EQ(q[i].left(), lefts[i]) << i;
        EXPECT_EQ(q[i].width(), widths[i]) << i;
        EXPECT_EQ(q[i].v[2].mColor, 0xFF302010u) << i;
    }
    // A background of alpha 0 draws no boxes, and glyphs come after their box.
    rec.restart();
    cPrimDrawer d2(rec.system->beginPrimByMode(&rec.context, 1, nullptr));
    d2.setTexture(&font.texture);
    drawSystemText(&d2, 0, 0, "A", 0xFFFFFFFFu, true, 0x00000000u, 6, 12);
    drawSystemText(&d2, 0, 12, "B", 0xFFFFFFFFu, true, 0xFF000000u, 6, 12);
    q = rec.quads();
    ASSERT_EQ(q.size(), 3u);
    EXPECT_NE(q[0].texHandle(), 0u);
    EXPECT_EQ(q[1].texHandle(), 0u);
    EXPECT_NE(q[2].texHandle(), 0u);
}

TEST_F(Text, TheTwentyFirstLineReportsTheOverflowAndStillShows) {
    for (uint32_t i = 0; i < 20; ++i) EXPECT_TRUE(unit.printAt(0, i, "%u", i % 10));
    EXPECT_FALSE(unit.printAt(0, 20, "X"));
    EXPECT_FALSE(unit.printAt(0, 21, "Y"));
    const auto q = drawn();
    ASSERT_EQ(q.size(), 22u);
    EXPECT_EQ(q[20].top(), 240.0f);
    EXPECT_EQ(q[21].top(), 252.0f);
    unit.mFixedLines.deleteAll();
    EXPECT_TRUE(unit.printAt(0, 0, "again"));
}

TEST_F(Text, WithoutTheFontSheetNothingIsDrawn) {
    unit.mpFont = nullptr;
    unit.printAt(0, 0, "AB");
    EXPECT_TRUE(drawn().empty());
}

// A lead byte right before the terminator used to take the terminator as
// its trail and read on; the exact-size buffer lets the sanitizer see it.
TEST(SystemText, ALeadByteAtTheEndStopsAtTheTerminator) {
    primtest::Recorder rec;
    FakeFont font;
    cPrimDrawer d(rec.system->beginPrimByMode(&rec.context, 1, nullptr));
    d.setTexture(&font.texture);
    const char bytes[] = {'A', char(0x88), 0};
    std::vector<char> exact(bytes, bytes + 3);
    drawSystemText(&d, 0, 0, exact.data(), 0xFFFFFFFFu, false, 0, 6, 12);
    EXPECT_EQ(rec.quads().size(), 1u);
}

TEST(SystemText, CutsNeverSplitACharacter) {
    struct Case {
        std::string text;
        uint32_t max, expected;
    } cases[] = {
        {std::string(49, 'a') + "\x88\x9f", 50, 49},   // the kanji would straddle the cut
        {std::string(48, 'a') + "\x88\x9f" "b", 50, 50},
        {std::string(60, 'a'), 50, 50},
        {"\x88\x9f\x88\x9f", 3, 2},
        {"ab\x88", 50, 2},   // a lead byte without a trail
        {"", 50, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(cutSystemText(c.text.c_str(), c.max), c.expected) << c.text.size();

    cHvtUnitDispString unit(1);
    unit.printAt(0, 0, "%s", (std::string(49, 'a') + "\x88\x9f").c_str());
    const auto* line = static_cast<cHvtUnitDispString::TextLine*>(unit.mFixedLines.getElement(0));
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(std::strlen(line->text), 49u);
    unit.printAt(3, 4, "%s", std::string(70, 'z').c_str());
    line = static_cast<cHvtUnitDispString::TextLine*>(unit.mFixedLines.getElement(1));
    EXPECT_EQ(std::strlen(line->text), 50u);
    EXPECT_EQ(line->x, 18u);
    EXPECT_EQ(line->y, 48u);
}

TEST(DispStringUnit, ConstructionAndTheTypeRecordsInstance) {
    cHvtUnitDispString unit(0x10);
    EXPECT_EQ(unit.getDrawView(), 0x10u);
    EXPECT_EQ(unit.mDrawMode, 1u);
    EXPECT_EQ(unit.mFixedLines.getCapacity(), 20u);
    EXPECT_TRUE(unit.mFixedLines.mAutoDelete);
    std::unique_ptr<KxObject> made(cHvtUnitDispString::DTI.newInstance());
    auto* other = kxCast<cHvtUnitDispString>(made.get());
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->getDrawView(), 0u);
    EXPECT_EQ(other->mFixedLines.getCapacity(), 0u);
    EXPECT_EQ(other->mpFont, nullptr);
}

// Random byte strings through both print operations and the draw: every
// stored line ends on a character boundary within 50 bytes, and nothing is
// read past a terminator (the sanitizers watch).
TEST(DispStringUnit, RandomBytesNeitherOverReadNorSplitCharacters) {
    primtest::Recorder rec;
    FakeFont font;
    std::mt19937 random(32116);
    for (int round = 0; round < 3000; ++round) {
        cHvtUnitDispString unit(1);
        unit.mpFont = &font.texture;
        const int lines = 1 + int(random() % 4);
        for (int l = 0; l < lines; ++l) {
            std::vector<char> text(random() % 80 + 1);
            for (size_t i = 0; i + 1 < text.size(); ++i) text[i] = char(1 + random() % 255);
            text.back() = 0;
            std::vector<char> exact(text.begin(), text.end());
            if (random() & 1) unit.printAt(random() % 64, random() % 64, "%s", exact.data());
            else unit.printColoredAt(random() % 64, random() % 64, uint32_t(random()), "%s", exact.data());
            const auto* line =
                static_cast<const cHvtUnitDispString::TextLine*>(unit.mFixedLines.getElement(unit.mFixedLines.getLength() - 1));
            ASSERT_NE(line, nullptr);
            const size_t n = std::strlen(line->text);
            ASSERT_LE(n, 50u);
            ASSERT_EQ(cutSystemText(line->text, 50), n);
            ASSERT_EQ(std::memcmp(line->text, exact.data(), n), 0);
        }
        unit.draw(&rec.context);
        if (round % 64 == 63) rec.restart();
        unit.mpFont = nullptr;
    }
}

} // namespace
