#include "content/CabinetScreenTextures.h"

#include "content/ArcWriter.h"
#include "content/SceneTextures.h"
#include "content/TexWriter.h"
#include "engine/render/rTexture.h"
#include "game/shell/QdSystemGlyphs.h"

namespace content {

namespace {
using nSystemGlyph::kSystemGlyphSheetRows;
using nSystemGlyph::kSystemGlyphTableA;
using nSystemGlyph::kSystemGlyphTableB;

constexpr uint32_t kArgb = 39;

// Which code owns the 12-px cell (column, row), 0 for none.
uint32_t cellOwner(uint32_t column, uint32_t row) {
    static const std::vector<uint32_t> owners = [] {
        std::vector<uint32_t> o(85 * kSystemGlyphSheetRows, 0);
        auto fill = [&o](const uint16_t* table, uint32_t firstRow, uint32_t rows) {
            for (uint32_t r = 0; r < rows; ++r)
                for (uint32_t lo = 0; lo < 96; ++lo)
                    if (const uint16_t e = table[r * 96 + lo]) o[(e >> 8) * 85 + (e & 0xFF)] = (firstRow + r) << 8 | (0x20 + lo);
        };
        fill(kSystemGlyphTableB, 0x21, 8);
        fill(kSystemGlyphTableA, 0x30, 32);
        return o;
    }();
    return column < 85 && row < kSystemGlyphSheetRows ? owners[row * 85 + column] : 0;
}

// A glyph of its own for each code: a box with the code's bits inside, so
// that neighbouring characters are told apart on screen.
uint8_t glyphPixel(uint32_t code, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
    if (x == 0 || y == 0 || x + 1 >= w || y + 1 >= h) return 0;   // a clear border between cells
    if (x == 1 || y == 1 || x + 2 == w || y + 2 == h) return 0xFF;
    const uint32_t bit = ((y - 2) * (w - 4) + (x - 2)) % 16;
    return (code >> bit) & 1 ? 0xFF : 0;
}

} // namespace

uint8_t systemFontAlpha(uint32_t x, uint32_t y) {
    if (x >= kSystemFontWidth || y >= kSystemFontHeight) return 0;
    if (y < 12 && x < 96 * 6) {
        const uint32_t code = 0x20 + x / 6;
        return code == 0x20 ? 0 : glyphPixel(code, x % 6, y, 6, 12);
    }
    const uint32_t owner = cellOwner(x / 12, y / 12);
    return owner ? glyphPixel(owner, x % 12, y % 12, 12, 12) : 0;
}

std::vector<uint8_t> systemFontSheet() {
    TexWriter w(2, kArgb, kSystemFontWidth, kSystemFontHeight);
    w.setStoredLevels(1);
    std::vector<uint8_t> pixels(size_t(kSystemFontWidth) * kSystemFontHeight * 4);
    for (uint32_t y = 0; y < kSystemFontHeight; ++y)
        for (uint32_t x = 0; x < kSystemFontWidth; ++x) {
            uint8_t* p = &pixels[(size_t(y) * kSystemFontWidth + x) * 4];
            p[0] = p[1] = p[2] = 0xFF;
            p[3] = systemFontAlpha(x, y);
        }
    w.setLevel(0, 0, std::move(pixels));
    return w.build();
}

std::vector<uint8_t> whiteTexture(bool mipChain) {
    TexWriter w(2, kArgb, 16, 16);
    w.setStoredLevels(mipChain ? 0 : 1);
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
    return archive.add("system\\font\\Gothic_AM_NOMIP", &rTexture::DTI, systemFontSheet()) &&
           archive.add("QD\\cmn\\tex\\white_BM_NOMIP", &rTexture::DTI, white) &&
           archive.add("QD\\cmn\\tex\\crosshatch_BM_NOMIP", &rTexture::DTI, crossHatchTexture()) &&
           archive.add("QD\\cmn\\tex\\white_AM", &rTexture::DTI, whiteTexture(true)) &&
           archive.add("QD\\cmn\\tex\\area_BM", &rSceneTexture::DTI, screenTargetFile()) &&
           archive.add("QD\\cmn\\tex\\subArea_BM", &rSceneTexture::DTI, screenTargetFile());
}

} // namespace content
