// The textures of the cabinet's screens: the system font sheet (its cells
// laid out as the game's glyph tables say), the LCD test's white and
// cross-hatch pictures and mask, and the render targets of the centre and
// the stations.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace content {

class ArcWriter;

constexpr uint32_t kSystemFontWidth = 1024;
constexpr uint32_t kSystemFontHeight = 512;

// "system/font/Gothic_AM_NOMIP": 8-bit ARGB, white with the glyph in alpha.
// Its cells hold the 12-dot glyphs of the Shinonome fonts (xfonts-shinonome):
// JIS X 0201 in row 0's 6-dot cells, JIS X 0208 where the glyph tables put
// each code. Empty (with the reason on stderr) without the fonts.
std::vector<uint8_t> systemFontSheet();
// The alpha of one sheet pixel (what systemFontSheet stores).
uint8_t systemFontAlpha(uint32_t x, uint32_t y);
// Why the sheet cannot be made; empty when it can.
const std::string& systemFontProblem();
// "QD/cmn/tex/cnt_digits": the sheet's digit cells "0"-"9" side by side
// (cell d at x = 6 d), for the sample layouts' counters, which load before
// the sheet's archive.
constexpr uint32_t kCounterDigitsWidth = 64, kCounterDigitsHeight = 16;
constexpr uint32_t kCounterDigitCellWidth = 6, kCounterDigitCellHeight = 12;
std::vector<uint8_t> counterDigitsTexture();
// "QD/cmn/tex/white_BM_NOMIP", "QD/cmn/tex/white_AM".
std::vector<uint8_t> whiteTexture(bool mipChain);
// "QD/cmn/tex/crosshatch_BM_NOMIP": one tile of the hatch, a white grid
// line along its edges on black.
std::vector<uint8_t> crossHatchTexture();

// Adds the six textures and the two render targets ("QD/cmn/tex/area_BM",
// "QD/cmn/tex/subArea_BM") under their paths.
bool addCabinetScreenTextures(ArcWriter& archive);

} // namespace content
