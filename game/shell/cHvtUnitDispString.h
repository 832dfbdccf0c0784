// Lines of text on a screen in the system font: a sheet of 6 x 12 cells
// for single-byte characters and 12 x 12 cells for double-byte Shift-JIS
// characters. The lines stay until their user empties mFixedLines.
#pragma once
#include "engine/app/cUnit.h"
#include "engine/core/KxArray.h"
#include "game/shell/QdSystemGlyphs.h"

#include <cstdint>

class cPrimDrawer;
class rTexture;

// One text line glyph by glyph, the pen starting at (x, y). The drawer's
// texture is the font sheet; without it the glyphs are not drawn, only
// the background boxes.
void drawSystemText(cPrimDrawer* drawer, float x, float y, const char* text, uint32_t colour, bool background,
                    uint32_t backgroundColour, uint32_t cellWidth, uint32_t cellHeight);

// The longest prefix of at most max bytes that ends on a character
// boundary (a high-bit byte and its follower go together).
uint32_t cutSystemText(const char* text, uint32_t max);

namespace nSystemFont {
constexpr const char* kFontPath = "system/font/Gothic_AM_NOMIP";
constexpr uint32_t kWhite = 0xFFFFFFFFu;
constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kCellWidth = 6;
constexpr uint32_t kCellHeight = 12;
// Text quads sort nearest in their pass, so that they show over the
// screen pictures and backgrounds recorded at the farthest priority.
constexpr int32_t kTextPriority = 0;
// The looked-up font sheet (one reference), or null.
rTexture* findFont();

// One line of text at a pixel position (column x 6, row x 12), cut to N
// bytes: the display string's lines and the menus' lines.
template <uint32_t N>
class Line : public KxObject {
public:
    static constexpr uint32_t kTextSize = N;
    uint32_t x = 0;
    uint32_t y = 0;
    char text[N + 1] = {};
    uint32_t colour = kWhite;
    uint32_t backgroundColour = kBlack;
    uint8_t background = 0;
};

// Appends a line of the text, cut on a character boundary; true when the
// list held fewer than capacity lines before (the line is kept either way).
template <uint32_t N>
bool addLine(KxArray& lines, uint32_t capacity, const char* text, uint32_t column, uint32_t row, uint32_t colour,
             uint32_t backgroundColour, bool background);
// The lines through drawSystemText with the drawer's texture, at the text priority.
template <uint32_t N>
void drawLines(cPrimDrawer& drawer, const KxArray& lines);
} // namespace nSystemFont

class cHvtUnitDispString : public cUnit {
    KX_DECLARE_CLASS(cHvtUnitDispString, cUnit)
public:
    static constexpr uint32_t kTextSize = 50;
    static constexpr uint32_t kFormatSize = 1024;

    using TextLine = nSystemFont::Line<kTextSize>;

    // Through the type record: view 0 and no reserved lines.
    cHvtUnitDispString();
    explicit cHvtUnitDispString(uint32_t viewMask);
    ~cHvtUnitDispString() override;

    void createPropertyList(KxPropertyList* list) override;
    void start() override;
    void draw(cDraw* context) override;

    bool printAt(uint32_t column, uint32_t row, const char* format, ...) __attribute__((format(printf, 4, 5)));
    bool printColoredAt(uint32_t column, uint32_t row, uint32_t colour, const char* format, ...)
        __attribute__((format(printf, 5, 6)));

    uint32_t mFixedCapacity = 20;
    KxArray mFixedLines;
    rTexture* mpFont = nullptr;
    char mFormatBuffer[kFormatSize] = {};
};
