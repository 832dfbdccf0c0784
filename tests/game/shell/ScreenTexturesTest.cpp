// The screens' textures as the content writer packs them: loaded from an
// archive through the game's resource look-up, the font sheet's cells hold
// glyphs exactly where the glyph table points, and the units find what
// they look up at their start.
#include "content/ArcWriter.h"
#include "content/CabinetScreenTextures.h"
#include "engine/app/rArchive.h"
#include "engine/app/sResource.h"
#include "engine/core/KxPath.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/rTexture.h"
#include "game/cabinet/cQdUnitScreenDraw.h"
#include "game/shell/cHvtSysUtility.h"
#include "game/shell/cHvtUnitDispString.h"
#include "game/shell/cQdUnitBootTest.h"
#include "tests/engine/render/RenderFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

#include "tests/content/pcf_glyphs_golden.inc"

// Column and row count cells, not pixels: the tests multiply both by 12 to reach the top left dot
// of a full-width character.
struct TextureCell {
    uint32_t sjis, column, row;
};
// The order matters: the sheet test takes the final entry as the last defined character and
// expects the rest of its row to be blank.
constexpr TextureCell kGoldenCells[] = {
#include "tests/game/shell/system_glyphs_golden.inc"
};

// Packs the screen textures into an archive on disk, then loads it through a real sResource. The
// archive stays referenced for the whole test, so that find can look textures up by path.
struct ScreenTextures : RenderFixture {
    std::string savedBase;
    std::unique_ptr<sResource> res;
    rArchive* archive = nullptr;
    void onEnter() override {
        RenderFixture::onEnter();
        make();
        // Read before sResource is built, because TearDown puts this text back once the manager is
        // gone.
        savedBase = getBaseDirectoryText();
        std::filesystem::create_directories("resource");
        std::filesystem::create_directories("nativePC/QD/arch");
        content::ArcWriter w;
        ASSERT_TRUE(content::addCabinetScreenTextures(w));
        ASSERT_TRUE(content::writeFile("nativePC/QD/arch/qd7_system.arc", w.build()));
        res.reset(new sResource(0x100000));
        // The name leaves out the nativePC folder and the .arc extension of the file just written.
        // FLAG_NOW is needed because isLoaded is checked straight afterwards, with no wait.
        cResource* r = res->getResource(&rArchive::DTI, "QD\\arch\\qd7_system", sResource::FLAG_NOW);
        ASSERT_NE(r, nullptr);
        ASSERT_TRUE(r->isLoaded());
        archive = static_cast<rArchive*>(r);
    }
    void TearDown() override {
        // The archive is null when an assertion in onEnter ended the set-up early. Its reference
        // goes back while the manager still exists, and the threads stop before the manager is
        // deleted.
        if (archive) archive->release();
        if (res) res->stopThreads();
        res.reset();
        setBaseDirectoryText(savedBase.c_str());
        RenderFixture::TearDown();
    }
    // T needs a static DTI, and the cast relies on the look-up honouring it. A null result passes
    // through, so callers check it; the tests that call find release what they get.
    template <class T>
    T* find(const char* path) {
        return static_cast<T*>(cHvtSysUtility::loadResource(path, &T::DTI));
    }
};

// Whether any pixel of a rectangle of the sheet has alpha.
bool inked(const nDraw::Texture::LockInfo& l, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h) {
    // Alpha is the fourth byte of a four-byte pixel, and rows are stepped by RowPitch, which may
    // exceed the width times 4. Pixel (6, 12) is read at 12 * RowPitch + 27. Bounds are not
    // checked, so the rectangle must lie inside the sheet; an empty one gives false.
    for (uint32_t y = y0; y < y0 + h; ++y)
        for (uint32_t x = x0; x < x0 + w; ++x)
            if (static_cast<const uint8_t*>(l.pData)[y * l.RowPitch + x * 4 + 3]) return true;
    return false;
}

TEST_F(ScreenTextures, TheFontSheetHasAGlyphInEveryCellTheTableNames) {
    rTexture* font = find<rTexture>("system/font/Gothic_AM_NOMIP");
    ASSERT_NE(font, nullptr);
    nDraw::Texture* t = font->getTexture();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->getWidth(), content::kSystemFontWidth);
    EXPECT_EQ(t->getLevelCount(), 1u);
    const nDraw::Texture::LockInfo l = t->lock(0, 0, nullptr);
    ASSERT_NE(l.pData, nullptr);
    // Runs from '!' to '~'. The space and DEL on either side have no ink and are checked
    // separately below.
    for (uint32_t c = 0x21; c < 0x7F; ++c) {
        const SystemGlyphCell g = lookupSystemGlyph(c);
        // One-byte characters sit in cells 6 wide and 12 high, so their columns count in sixes,
        // while the two-byte ones further down count in twelves.
        ASSERT_TRUE(inked(l, g.column * 6, g.row * 12, 6, 12)) << c;
    }
    // Columns count from the space at 0, so DEL would be 0x7F - 0x20 = 0x5F, which is pixels 570
    // to 575 of the top row.
    EXPECT_FALSE(inked(l, 0x5F * 6, 0, 6, 12));   // DEL is no character of the font
    EXPECT_FALSE(inked(l, 0, 0, 6, 12));   // the space
    for (const TextureCell& g : kGoldenCells) {
        // The ideographic space is the one defined character without ink.
        if (g.sjis == 0x8140) EXPECT_FALSE(inked(l, g.column * 12, g.row * 12, 12, 12));
        else ASSERT_TRUE(inked(l, g.column * 12, g.row * 12, 12, 12)) << std::hex << g.sjis;
    }
    // Past the last defined character the sheet is empty.
    const TextureCell& last = kGoldenCells[std::size(kGoldenCells) - 1];
    // Covers the strip from the last cell's right edge to the sheet's edge, in that one row of
    // cells. With a last column of 10 it would start at x = 132. A cell flush with the edge leaves
    // width 0, which counts as blank.
    EXPECT_FALSE(inked(l, (last.column + 1) * 12, last.row * 12, content::kSystemFontWidth - (last.column + 1) * 12, 12));
    // Two neighbours never share a picture.
    const uint8_t* p = static_cast<const uint8_t*>(l.pData);
    // Compares the alpha of full-width cells 49 and 50 in the top row, starting at x = 588 and x =
    // 600. One differing dot is enough and ends both loops.
    bool differ = false;
    for (uint32_t y = 0; y < 12 && !differ; ++y)
        for (uint32_t x = 0; x < 12 && !differ; ++x)
            differ = p[y * l.RowPitch + (49 * 12 + x) * 4 + 3] != p[y * l.RowPitch + (50 * 12 + x) * 4 + 3];
    EXPECT_TRUE(differ);
    t->unlock(0);
    font->release();
}

// The cells against the fonts' own bitmaps, read from the PCF files by an
// independent reader (tests/content/pcf_glyphs_golden.py).
TEST_F(ScreenTextures, TheCellsHoldTheFontsBitmaps) {
    // The two codes differ for two-byte characters: a text holds Shift-JIS, the font is indexed by
    // JIS code, so hiragana a is 0x82A0 in one and 0x2422 in the other.
    struct Case {
        const char* what;
        uint32_t sjis;   // what a text holds
        uint32_t code;   // the golden glyph's code in its font
    };
    // The last case pairs a kanji with the code of the substitute glyph, not with its own JIS
    // code, so it passes only if the table redirects it.
    const Case cases[] = {
        {"A", 0x41, 0x41},
        {"yen sign of JIS X 0201", 0x5C, 0x5C},
        {"hiragana a", 0x82A0, 0x2422},
        {"katakana a", 0x8341, 0x2522},
        {"first-level kanji", 0x889F, 0x3021},
        {"a second-level kanji: the substitute (70, 1)", 0x989F, 0x222E},
    };
    rTexture* font = find<rTexture>("system/font/Gothic_AM_NOMIP");
    ASSERT_NE(font, nullptr);
    nDraw::Texture* t = font->getTexture();
    const nDraw::Texture::LockInfo l = t->lock(0, 0, nullptr);
    ASSERT_NE(l.pData, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Stays null when the golden table has no glyph for the code, which stops the test instead
        // of passing over the case.
        const PcfGlyphGolden* golden = nullptr;
        for (const PcfGlyphGolden& g : kPcfGlyphGolden)
            if (g.code == c.code) golden = &g;
        ASSERT_NE(golden, nullptr);
        const SystemGlyphCell cell = lookupSystemGlyph(c.sjis);
        // The width also scales the column: 0x5C is addressed in steps of 6, 0x82A0 in steps of
        // 12.
        const uint32_t w = c.sjis < 0x80 ? 6 : 12;
        if (c.sjis == 0x989F) {
            // Column 70 of row 1 is the full-width cell whose top left dot is (840, 12).
            EXPECT_EQ(cell.column, 70u);
            EXPECT_EQ(cell.row, 1u);
        }
        ASSERT_TRUE(inked(l, cell.column * w, cell.row * 12, w, 12));
        // Each line of the cell becomes text, '#' for any alpha above zero, so a failure prints
        // the dots. Strength of alpha is not compared, and a golden row must be exactly w
        // characters long.
        for (uint32_t y = 0; y < 12; ++y) {
            std::string row;
            for (uint32_t x = 0; x < w; ++x)
                row += static_cast<const uint8_t*>(l.pData)[(cell.row * 12 + y) * l.RowPitch + (cell.column * w + x) * 4 + 3]
                           ? '#'
                           : '.';
            EXPECT_EQ(row, golden->rows[y]) << "row " << y;
        }
    }
    t->unlock(0);
    font->release();
}

// The sample counters' digits: cell d of "QD/cmn/tex/cnt_digits" is the
// sheet's cell of the digit, dot for dot, and nothing lies outside the cells.
TEST_F(ScreenTextures, TheCounterDigitsAreTheSheetsDigitCells) {
    content::ArcWriter w;
    ASSERT_TRUE(w.add("QD\\cmn\\tex\\cnt_digits", &rTexture::DTI, content::counterDigitsTexture()));
    // The resource system works from its folder "resource", beside nativePC.
    ASSERT_TRUE(content::writeFile("../nativePC/QD/arch/qd7_sc.arc", w.build()));
    cResource* arc = res->getResource(&rArchive::DTI, "QD\\arch\\qd7_sc", sResource::FLAG_NOW);
    ASSERT_NE(arc, nullptr);
    // The entry was added with backslashes and is looked up with slashes; both must name the same
    // resource.
    rTexture* digits = find<rTexture>("QD/cmn/tex/cnt_digits");
    rTexture* font = find<rTexture>("system/font/Gothic_AM_NOMIP");
    ASSERT_NE(digits, nullptr);
    ASSERT_NE(font, nullptr);
    nDraw::Texture* dt = digits->getTexture();
    nDraw::Texture* ft = font->getTexture();
    ASSERT_EQ(dt->getWidth(), content::kCounterDigitsWidth);
    ASSERT_EQ(dt->getHeight(), content::kCounterDigitsHeight);
    const nDraw::Texture::LockInfo d = dt->lock(0, 0, nullptr);
    const nDraw::Texture::LockInfo f = ft->lock(0, 0, nullptr);
    ASSERT_NE(d.pData, nullptr);
    ASSERT_NE(f.pData, nullptr);
    // Takes the pitch from the lock it is given, since the two textures may have different row
    // lengths.
    const auto alpha = [](const nDraw::Texture::LockInfo& l, uint32_t x, uint32_t y) {
        return static_cast<const uint8_t*>(l.pData)[y * l.RowPitch + x * 4 + 3];
    };
    // These sizes address both textures, so the counter cell has to match the sheet's one-byte
    // cell of 6 by 12.
    const uint32_t cw = content::kCounterDigitCellWidth, ch = content::kCounterDigitCellHeight;
    // Mismatched dots are added up and reported once, not as one failure for each pixel.
    uint32_t wrong = 0;
    for (uint32_t digit = 0; digit < 10; ++digit) {
        const SystemGlyphCell g = lookupSystemGlyph('0' + digit);
        // Two blank cells would also match dot for dot, so ink is required first.
        EXPECT_TRUE(inked(d, digit * cw, 0, cw, ch)) << digit;
        for (uint32_t y = 0; y < ch; ++y)
            for (uint32_t x = 0; x < cw; ++x)
                wrong += alpha(d, digit * cw + x, y) != alpha(f, g.column * cw + x, g.row * ch + y);
    }
    EXPECT_EQ(wrong, 0u);
    // This strip right of the ten digits and the band below them make up everything outside the
    // cells.
    EXPECT_FALSE(inked(d, 10 * cw, 0, content::kCounterDigitsWidth - 10 * cw, ch));
    EXPECT_FALSE(inked(d, 0, ch, content::kCounterDigitsWidth, content::kCounterDigitsHeight - ch));
    dt->unlock(0);
    ft->unlock(0);
    digits->release();
    font->release();
    arc->release();
}

TEST_F(ScreenTextures, TheUnitsFindTheirTexturesAtTheirStart) {
    // The units are locals, so they are destroyed before TearDown takes the resource manager away.
    cHvtUnitDispString text(1);
    text.start();
    EXPECT_NE(text.mpFont, nullptr);

    cQdUnitBootTestMenuLcdPicture picture;
    picture.start();
    // Asserts, because the lines below dereference several of these entries.
    for (uint32_t i = 0; i < cQdUnitBootTestMenuLcdPicture::kTextures; ++i) ASSERT_NE(picture.mTexture[i], nullptr) << i;
    // Compares pointers: both entries must hold the same texture object, not two equal copies.
    EXPECT_EQ(picture.mTexture[0], picture.mTexture[3]);
    EXPECT_EQ(picture.mTexture[4]->getTexture()->getWidth(), 64u);
    EXPECT_EQ(picture.mTexture[0]->getTexture()->getLevelCount(), 1u);
    EXPECT_GT(picture.mTexture[5]->getTexture()->getLevelCount(), 1u);   // the mask keeps a chain

    cQdUnitCenterDraw centre;
    centre.start();
    ASSERT_NE(centre.mpSceneTexture, nullptr);
    ASSERT_NE(centre.mpMaskTexture, nullptr);
    EXPECT_EQ(centre.mpSceneTexture->mAttributes & rSceneTexture::ATTR_SCREEN_RELATIVE, rSceneTexture::ATTR_SCREEN_RELATIVE);
    ASSERT_NE(centre.mpSceneTexture->getTexture(), nullptr);
    EXPECT_EQ(centre.mpSceneTexture->mClearColor, 0xFF000000u);
    cQdUnitSatelliteDraw satellite;
    satellite.start();
    ASSERT_NE(satellite.mpSceneTexture, nullptr);
    // Each unit needs a scene texture of its own, even with both alive at once.
    EXPECT_NE(satellite.mpSceneTexture, centre.mpSceneTexture);
}

} // namespace
