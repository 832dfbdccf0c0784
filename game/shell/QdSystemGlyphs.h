// The system font's glyph look-up: the cell of a character on the font
// sheet, from the Shift-JIS code through JIS X 0208 and the sheet's tables.
#pragma once
#include <cstdint>

// A glyph's cell on the font sheet, counted in cells of the glyph's width.
struct SystemGlyphCell {
    uint32_t column, row;
};

namespace nSystemGlyph {
#include "game/shell/QdSystemGlyphs.inc"

// Shift-JIS to JIS X 0208; lead bytes from 0xF0 on stay as they are.
constexpr uint32_t toJis(uint32_t code) {
    const uint32_t s1 = code >> 8, s2 = code & 0xFF;
    if (s1 >= 0xF0 || s1 < 0x81) return code;
    const uint32_t row = s1 <= 0x9F ? s1 - 0x70 : s1 - 0xB0;
    if (s2 >= 0x9F) return (2 * row) << 8 | (s2 - 0x7E);
    return (2 * row - 1) << 8 | (s2 - 0x1F - (s2 >= 0x80 ? 1 : 0));
}

constexpr uint16_t kSubstitute = 1 << 8 | 70;
constexpr uint32_t kSecondLevelFirst = 0x989F, kSecondLevelLast = 0xEAA4;

// Rows of the second-level kanji, which all show the substitute cell; the
// last one ends within its row.
struct SubstituteRows {
    uint16_t full[96];
    uint16_t last[96];
};
inline constexpr SubstituteRows kSubstituteRows = [] {
    SubstituteRows r{};
    for (uint32_t i = 0; i < 96; ++i) {
        r.full[i] = kSubstitute;
        r.last[i] = 0x20 + i <= (toJis(kSecondLevelLast) & 0xFF) ? kSubstitute : 0;
    }
    return r;
}();

// The conversion and table choice in two small tables: for each lead byte
// and trail half (trail below 0x9F, or from it) the JIS row it reads (of
// table A or B, or a substitute row; none), and for each trail byte its
// entry within the row (0xFF: outside the row's 96). The second-level
// range checks what the tables cannot: its codes with such trail bytes.
struct RowRef {
    enum : uint8_t { kNone, kTableA, kTableB, kSubstituteFull, kSubstituteLast };
    uint8_t table, row;
};
struct LeadRows {
    RowRef row[256][2];
};
inline constexpr LeadRows kLeadRows = [] {
    LeadRows r{};
    for (uint32_t s1 = 0x81; s1 < 0xF0; ++s1)
        for (uint32_t half = 0; half < 2; ++half) {
            const uint32_t first = s1 << 8 | (half ? 0x9F : 0x40), last = s1 << 8 | (half ? 0xFC : 0x9E);
            const uint32_t hi = toJis(first) >> 8;
            RowRef& ref = r.row[s1][half];
            if (hi >= 0x30 && hi <= 0x4F) ref = {RowRef::kTableA, uint8_t(hi - 0x30)};
            else if (hi >= 0x21 && hi <= 0x28) ref = {RowRef::kTableB, uint8_t(hi - 0x21)};
            else if (first >= kSecondLevelFirst && last <= kSecondLevelLast) ref = {RowRef::kSubstituteFull, 0};
            else if (first >= kSecondLevelFirst && first <= kSecondLevelLast) ref = {RowRef::kSubstituteLast, 0};
        }
    return r;
}();
struct TrailEntries {
    uint8_t entry[256];
};
inline constexpr TrailEntries kTrailEntries = [] {
    TrailEntries t{};
    for (uint32_t s2 = 0; s2 < 0x100; ++s2) {
        const uint32_t lo = toJis(0x8800 | s2) & 0xFF;   // any converted lead: the trail alone decides
        t.entry[s2] = lo >= 0x20 && lo < 0x80 ? uint8_t(lo - 0x20) : 0xFF;
    }
    return t;
}();

constexpr SystemGlyphCell cellOf(uint16_t entry) { return {entry & 0xFFu, uint32_t(entry >> 8)}; }

// The cell of a 16-bit code worked out from the tables (what the flat
// table below holds).
constexpr SystemGlyphCell deriveCell(uint32_t code) {
    if (code < 0x80) return {code >= 0x20 ? code - 0x20 : 0, 0};
    const uint32_t s2 = code & 0xFF;
    const RowRef row = kLeadRows.row[code >> 8][s2 >= 0x9F ? 1 : 0];
    const uint8_t entry = kTrailEntries.entry[s2];
    if (row.table != RowRef::kNone && entry != 0xFF) {
        switch (row.table) {
        case RowRef::kTableA: return cellOf(kSystemGlyphTableA[row.row * 96 + entry]);
        case RowRef::kTableB: return cellOf(kSystemGlyphTableB[row.row * 96 + entry]);
        case RowRef::kSubstituteFull: return cellOf(kSubstituteRows.full[entry]);
        default: return cellOf(kSubstituteRows.last[entry]);
        }
    }
    if (code >= kSecondLevelFirst && code <= kSecondLevelLast) return cellOf(kSubstitute);
    return {0, 0};
}

// Every 16-bit code's cell, derived once at compile time (in
// QdSystemGlyphs.cpp): a look-up is one load of the cell as it is returned
// (packed entries cost more in unpacking than the 512 KiB save).
struct Cells {
    SystemGlyphCell cell[0x10000];
};
extern const Cells kCells;
} // namespace nSystemGlyph

// The cell of a character code (single byte, or lead byte x 256 + trail):
// single bytes from 0x20 on row 0; JIS rows 0x30-0x4F through table A,
// 0x21-0x28 through table B; the second-level kanji (Shift-JIS
// 0x989F-0xEAA4) the fixed cell (70, 1); anything else (0, 0). Inline:
// text draws look up every character of every frame.
inline SystemGlyphCell lookupSystemGlyph(uint32_t code) {
    if (code > 0xFFFF) return {0, 0};
    return nSystemGlyph::kCells.cell[code];
}
