/*
 * Draws the system font sheet once, as a plane of alpha values, and wraps it and some plain
 * patterns as texture files. The glyph tables lead from code to cell, so cellOwner first turns
 * them round, and sheet then walks the cells and lets drawCell copy each glyph in. systemFontAlpha
 * is the way both the full sheet and the digit strip read that plane. When a font fails to open,
 * the reason stays in the shared sheet, and the two textures built from it come back empty.
 */
#include "content/CabinetScreenTextures.h"

#include "content/ArcWriter.h"
#include "content/FontSource.h"
#include "content/SceneTextures.h"
#include "content/TexWriter.h"
#include "engine/render/rTexture.h"
#include "game/shell/QdSystemGlyphs.h"

#include <cstdio>
#include <string>

namespace content {

namespace {
using nSystemGlyph::kSystemGlyphSheetRows;
using nSystemGlyph::kSystemGlyphTableA;
using nSystemGlyph::kSystemGlyphTableB;

constexpr uint32_t kArgb = 39;

// Which code owns the 12-px cell (column, row), 0 for none.
uint32_t cellOwner(uint32_t column, uint32_t row) {
    // Built on the first call and kept, because the tables are constant and sheet asks for each
    // cell in turn.
    static const std::vector<uint32_t> owners = [] {
        std::vector<uint32_t> o(85 * kSystemGlyphSheetRows, 0);
        // A table entry holds the cell's row in its high byte and the column in its low byte, and
        // 0 means the code has no cell. Entry 0x0203 at r = 1, lo = 5 of table B stores code
        // 0x2225 at index 2 * 85 + 3 = 173. Entries must keep the column below 85 and the row
        // below kSystemGlyphSheetRows.
        auto fill = [&o](const uint16_t* table, uint32_t firstRow, uint32_t rows) {
            for (uint32_t r = 0; r < rows; ++r)
                for (uint32_t lo = 0; lo < 96; ++lo)
                    if (const uint16_t e = table[r * 96 + lo]) o[(e >> 8) * 85 + (e & 0xFF)] = (firstRow + r) << 8 | (0x20 + lo);
        };
        fill(kSystemGlyphTableB, 0x21, 8);
        // Filled second, so table A's code wins a cell that both tables name.
        fill(kSystemGlyphTableA, 0x30, 32);
        return o;
    }();
    return column < 85 && row < kSystemGlyphSheetRows ? owners[row * 85 + column] : 0;
}

// The sheet's alpha: each cell holds its code's 12-dot glyph from the
// Shinonome fonts, the baseline the font's ascent below the cell's top.
struct Sheet {
    // One byte per pixel, row after row, kSystemFontWidth bytes each.
    std::vector<uint8_t> alpha;
    // Empty when both fonts opened; otherwise alpha is all zero.
    std::string why;
};

// Copies a glyph's coverage into the cell whose top left pixel is (x0, y0), w wide and 12 high. A
// code the font lacks leaves its cell transparent.
void drawCell(FontSource& font, uint32_t code, uint32_t x0, uint32_t y0, uint32_t w, std::vector<uint8_t>& alpha) {
    FontGlyph g;
    if (!font.glyph(code, &g)) return;
    // Rows from the cell's top to the bitmap's first row: ascent 10 and glyph top 8 start it 2
    // rows down.
    const int32_t top = font.ascent() - g.top;
    for (uint32_t y = 0; y < g.height; ++y)
        for (uint32_t x = 0; x < g.width; ++x) {
            const int32_t cx = g.left + int32_t(x), cy = top + int32_t(y);
            if (cx < 0 || cy < 0 || cx >= int32_t(w) || cy >= 12) continue;   // a cell never spills into the next
            alpha[size_t(y0 + uint32_t(cy)) * kSystemFontWidth + x0 + uint32_t(cx)] = g.coverage[size_t(y) * g.width + x];
        }
}

// Drawn on the first call and shared by later ones. A font failure is kept in the same way, so the
// fonts are not tried again while the program runs.
const Sheet& sheet() {
    static const Sheet s = [] {
        Sheet out;
        // Sized before the fonts are checked, so systemFontAlpha can index the plane even after a
        // failure.
        out.alpha.assign(size_t(kSystemFontWidth) * kSystemFontHeight, 0);
        FontSource roman(kShinonomeRoman, 0), kanji(kShinonomeKanji, 0);
        if (!roman.ok() || !kanji.ok()) {
            out.why = roman.ok() ? kanji.why() : roman.why();
            return out;
        }
        // Row 0: the single bytes 0x20-0x7F in 6-dot cells.
        for (uint32_t code = 0x21; code < 0x80; ++code) drawCell(roman, code, (code - 0x20) * 6, 0, 6, out.alpha);
        // Cells are 12 rows high, so the 512 rows of the sheet have room for at most 42 glyph rows
        // (504 pixels).
        for (uint32_t row = 0; row < kSystemGlyphSheetRows; ++row)
            for (uint32_t column = 0; column < 85; ++column)
                if (const uint32_t jis = cellOwner(column, row)) drawCell(kanji, jis, column * 12, row * 12, 12, out.alpha);
        return out;
    }();
    return s;
}

} // namespace

uint8_t systemFontAlpha(uint32_t x, uint32_t y) {
    if (x >= kSystemFontWidth || y >= kSystemFontHeight) return 0;
    return sheet().alpha[size_t(y) * kSystemFontWidth + x];
}

// Asking for the reason draws the sheet if nothing has done so yet.
const std::string& systemFontProblem() { return sheet().why; }

std::vector<uint8_t> systemFontSheet() {
    if (!systemFontProblem().empty()) {
        std::fprintf(stderr, "system font sheet: %s\n", systemFontProblem().c_str());
        return {};
    }
    TexWriter w(2, kArgb, kSystemFontWidth, kSystemFontHeight);
    w.setStoredLevels(1);
    std::vector<uint8_t> pixels(size_t(kSystemFontWidth) * kSystemFontHeight * 4);
    for (uint32_t y = 0; y < kSystemFontHeight; ++y)
        for (uint32_t x = 0; x < kSystemFontWidth; ++x) {
            uint8_t* p = &pixels[(size_t(y) * kSystemFontWidth + x) * 4];
            // White even where alpha is 0, so filtering at a glyph's edge blends no dark colour
            // in.
            p[0] = p[1] = p[2] = 0xFF;
            p[3] = systemFontAlpha(x, y);
        }
    w.setLevel(0, 0, std::move(pixels));
    return w.build();
}

std::vector<uint8_t> counterDigitsTexture() {
    if (!systemFontProblem().empty()) return {};
    TexWriter w(2, kArgb, kCounterDigitsWidth, kCounterDigitsHeight);
    w.setStoredLevels(1);
    // The ten cells cover 60 of the 64 columns and 12 of the 16 rows; the rest stays zero, thus
    // transparent.
    std::vector<uint8_t> pixels(size_t(kCounterDigitsWidth) * kCounterDigitsHeight * 4, 0);
    for (uint32_t d = 0; d < 10; ++d)
        for (uint32_t y = 0; y < kCounterDigitCellHeight; ++y)
            for (uint32_t x = 0; x < kCounterDigitCellWidth; ++x) {
                uint8_t* p = &pixels[(size_t(y) * kCounterDigitsWidth + d * kCounterDigitCellWidth + x) * 4];
                p[0] = p[1] = p[2] = 0xFF;
                // Digits lie in the sheet's row 0, so y needs no offset. For d = 7 the source
                // starts at (0x37 - 0x20) * 6 = 138 and lands at x = 42.
                p[3] = systemFontAlpha(('0' + d - 0x20) * kCounterDigitCellWidth + x, y);
            }
    w.setLevel(0, 0, std::move(pixels));
    return w.build();
}

std::vector<uint8_t> whiteTexture(bool mipChain) {
    TexWriter w(2, kArgb, 16, 16);
    w.setStoredLevels(mipChain ? 0 : 1);
    // The writer says how many levels it holds, so one loop serves both cases. With all bytes 0xFF
    // each pixel is opaque white.
    for (uint32_t l = 0; l < w.storedLevels(); ++l) w.setLevel(0, l, std::vector<uint8_t>(w.levelBytes(l), 0xFF));
    return w.build();
}

std::vector<uint8_t> crossHatchTexture() {
    constexpr uint32_t n = 64;
    TexWriter w(2, kArgb, n, n);
    w.setStoredLevels(1);
    std::vector<uint8_t> pixels(n * n * 4);
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x) {
            // Two pixels on each side, so neighbouring tiles join into lines four pixels wide.
            const bool line = x < 2 || y < 2 || x >= n - 2 || y >= n - 2;
            uint8_t* p = &pixels[(y * n + x) * 4];
            p[0] = p[1] = p[2] = line ? 0xFF : 0x00;
            p[3] = 0xFF;
        }
    w.setLevel(0, 0, std::move(pixels));
    return w.build();
}

bool addCabinetScreenTextures(ArcWriter& archive) {
    const std::vector<uint8_t> white = whiteTexture(false);
    // The chain stops at the first add that returns false; the textures after it are neither built
    // nor added.
    return archive.add("system\\font\\Gothic_AM_NOMIP", &rTexture::DTI, systemFontSheet()) &&
           archive.add("QD\\cmn\\tex\\white_BM_NOMIP", &rTexture::DTI, white) &&
           archive.add("QD\\cmn\\tex\\crosshatch_BM_NOMIP", &rTexture::DTI, crossHatchTexture()) &&
           archive.add("QD\\cmn\\tex\\white_AM", &rTexture::DTI, whiteTexture(true)) &&
           archive.add("QD\\cmn\\tex\\area_BM", &rSceneTexture::DTI, screenTargetFile()) &&
           archive.add("QD\\cmn\\tex\\subArea_BM", &rSceneTexture::DTI, screenTargetFile());
}

} // namespace content
