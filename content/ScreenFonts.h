// The GUI fonts the sample layouts write their texts in: IPA Gothic at
// three sizes, holding the characters of the screens' texts (screenTexts),
// with their pages packed as textures. A layout draws a text as one
// picture per glyph, cut from the glyph's cell on its page.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace content {

class ArcWriter;

enum class ScreenFont : uint32_t { Small, Label, Large };
constexpr uint32_t kScreenFonts = 3;
constexpr std::array<uint32_t, kScreenFonts> kScreenFontSizes = {28, 40, 64};

struct ScreenGlyph {
    uint32_t page = 0;
    float x = 0, y = 0;           // the cell's top-left from the pen's start on the line's top
    float width = 0, height = 0;
    uint32_t cell[4] = {};        // left, top, right, bottom on the page
};
struct ScreenTextRun {
    std::vector<ScreenGlyph> glyphs;   // spaces take room and draw nothing
    float width = 0, height = 0;
};

// The texts each font holds the characters of (UTF-8).
const std::vector<std::string>& screenTexts(ScreenFont font);
// The glyphs of a UTF-8 text on one line. A character the font lacks is
// left out and kept in missingScreenCharacters.
ScreenTextRun screenText(const std::string& text, ScreenFont font);
const std::vector<std::string>& missingScreenCharacters();

// "QD\cmn\font\gothic40_00": page 0 of the 40-pixel font.
std::string screenFontPagePath(ScreenFont font, uint32_t page);
uint32_t screenFontPages(ScreenFont font);
// Why the fonts could not be drawn; empty when they were.
const std::string& screenFontProblem();
// Adds every font's pages as textures.
bool addScreenFonts(ArcWriter& archive);

} // namespace content
