/*
 * Formats text into lines placed on a character grid and draws them from a font sheet, one quad
 * per glyph. The print methods format into a member buffer, and addLine copies a cut prefix into a
 * heap-allocated line kept in mFixedLines. Each draw walks that list through drawLines and
 * drawSystemText without removing anything, so printing the same text every frame piles up lines
 * unless the user empties the list. start must have found the font before draw shows anything.
 */
#include "game/shell/cHvtUnitDispString.h"

#include "engine/render/rTexture.h"
#include "engine/scene/cPrimDrawer.h"
#include "engine/scene/sPrimitive.h"
#include "game/shell/cHvtSysUtility.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

KX_IMPLEMENT_CLASS(cHvtUnitDispString, cUnit)

uint32_t cutSystemText(const char* text, uint32_t max) {
    uint32_t i = 0;
    while (i < max && text[i]) {
        // A byte with the high bit set leads a two-byte character. With max 50 and 49 single bytes
        // before it, a pair would need 51 bytes, so the result is 49.
        const bool pair = (uint8_t(text[i]) & 0x80) != 0;
        // A lead byte whose trail would fall past the cut, or is missing, goes too.
        if (pair && (i + 2 > max || !text[i + 1])) break;
        i += pair ? 2 : 1;
    }
    return i;
}

void drawSystemText(cPrimDrawer* drawer, float x, float y, const char* text, uint32_t colour, bool background,
                    uint32_t backgroundColour, uint32_t cellWidth, uint32_t cellHeight) {
    if (!drawer || !text) return;
    const float cw = float(cellWidth), ch = float(cellHeight);
    // The top byte of a colour is its alpha; at zero the quads are skipped, but the pen still
    // moves.
    const bool glyphs = drawer->isTextured() && (colour >> 24) != 0;
    const bool boxes = background && (backgroundColour >> 24) != 0;
    float penX = x, penY = y;
    for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text); *p; ++p) {
        const uint32_t c = *p;
        if (c == 0x0A) {
            penX = x;
            penY += ch;
            continue;
        }
        // Spaces and the other control bytes take one blank cell and are not looked up in the
        // sheet.
        if (c <= 0x20) {
            if (boxes) drawer->drawRect(penX, penY, cw, ch, backgroundColour);
            penX += cw;
            continue;
        }
        uint32_t code = c;
        float w = cw;
        if (c & 0x80) {
            // A lead byte with the terminator behind it ends the text.
            if (!p[1]) break;
            // Joins lead and trail into one code, 0x82 and 0xA0 giving 0x82A0, and steps p onto
            // the trail so that the loop moves past both.
            code = c << 8 | *++p;
            w = 2.0f * cw;
        }
        const SystemGlyphCell cell = lookupSystemGlyph(code);
        if (boxes) drawer->drawRect(penX, penY, w, ch, backgroundColour);
        if (glyphs) {
            // Columns count in cells of the glyph's own width: with 6-pixel cells, column 3 starts
            // at texel 18 for a single-byte character and at 36 for a double-byte one.
            const float u = float(cell.column) * w, v = float(cell.row) * ch;
            drawer->drawTexelRect(penX, penY, w, ch, colour, u, v, u + w, v + ch);
        }
        penX += w;
    }
}

rTexture* nSystemFont::findFont() {
    return static_cast<rTexture*>(cHvtSysUtility::loadResource(kFontPath, &rTexture::DTI));
}

template <uint32_t N>
bool nSystemFont::addLine(KxArray& lines, uint32_t capacity, const char* text, uint32_t column, uint32_t row,
                          uint32_t colour, uint32_t backgroundColour, bool background) {
    // Taken before the add. With a capacity of 20, the 21st line is still stored but the call
    // returns false.
    const bool room = lines.getLength() < capacity;
    auto* line = new Line<N>;
    if (!line) return false;
    // Column 10 and row 3 become pixel position (60, 36).
    line->x = column * kCellWidth;
    line->y = row * kCellHeight;
    const uint32_t n = cutSystemText(text, N);
    // n is at most N and the array holds N + 1 bytes, so the terminator below has room.
    std::memcpy(line->text, text, n);
    line->text[n] = 0;
    line->colour = colour;
    line->backgroundColour = backgroundColour;
    line->background = background ? 1 : 0;
    if (lines.add(line) == 0xFFFFFFFFu) {
        // The list did not take the line, so it is still owned here.
        delete line;
        return false;
    }
    return room;
}

template <uint32_t N>
void nSystemFont::drawLines(cPrimDrawer& drawer, const KxArray& lines) {
    drawer.setPriority(kTextPriority);
    for (uint32_t i = 0; i < lines.getLength(); ++i) {
        const auto* line = static_cast<const Line<N>*>(lines.getElement(i));
        if (!line) continue;
        drawSystemText(&drawer, float(line->x), float(line->y), line->text, line->colour, line->background != 0,
                       line->background ? line->backgroundColour : kBlack, kCellWidth, kCellHeight);
    }
}

// The two line lengths there are: the display string's and the menus'.
template bool nSystemFont::addLine<50>(KxArray&, uint32_t, const char*, uint32_t, uint32_t, uint32_t, uint32_t, bool);
// The template bodies are in this source file, so a further length needs its own instantiation
// here or its callers will not link.
template bool nSystemFont::addLine<40>(KxArray&, uint32_t, const char*, uint32_t, uint32_t, uint32_t, uint32_t, bool);
template void nSystemFont::drawLines<50>(cPrimDrawer&, const KxArray&);
template void nSystemFont::drawLines<40>(cPrimDrawer&, const KxArray&);

cHvtUnitDispString::cHvtUnitDispString() {
    setDrawView(0);
    mDrawMode = 1;
    mFixedLines.mAutoDelete = true;
}

cHvtUnitDispString::cHvtUnitDispString(uint32_t viewMask) {
    setDrawView(viewMask);
    mDrawMode = 1;
    mFixedLines.mAutoDelete = true;
    // Reserves space for the expected number of lines; it is not a limit, as addLine goes on
    // adding past it.
    mFixedLines.setCapacity(mFixedCapacity);
}

cHvtUnitDispString::~cHvtUnitDispString() {
    // The lines were created with new in addLine and end with the unit.
    mFixedLines.deleteAll();
    if (mpFont) mpFont->release();
    mpFont = nullptr;
}

void cHvtUnitDispString::createPropertyList(KxPropertyList* list) { cUnit::createPropertyList(list); }

void cHvtUnitDispString::start() {
    // Gives back the font of an earlier start, so that a repeated call does not leak a reference.
    if (mpFont) mpFont->release();
    mpFont = nSystemFont::findFont();
}

bool cHvtUnitDispString::printAt(uint32_t column, uint32_t row, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // Output past 1023 bytes is dropped here and addLine cuts the rest to 50. The buffer is shared
    // with printColoredAt and can be reused at once, because the line holds its own copy.
    std::vsnprintf(mFormatBuffer, sizeof mFormatBuffer, format, args);
    va_end(args);
    return nSystemFont::addLine<kTextSize>(mFixedLines, mFixedCapacity, mFormatBuffer, column, row, nSystemFont::kWhite,
                                           nSystemFont::kBlack, false);
}

bool cHvtUnitDispString::printColoredAt(uint32_t column, uint32_t row, uint32_t colour, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(mFormatBuffer, sizeof mFormatBuffer, format, args);
    va_end(args);
    return nSystemFont::addLine<kTextSize>(mFixedLines, mFixedCapacity, mFormatBuffer, column, row, colour,
                                           nSystemFont::kBlack, false);
}

void cHvtUnitDispString::draw(cDraw* context) {
    // Without the font sheet (its archive did not load) the lines draw nothing.
    if (!mpFont) return;
    sPrimitive* primitives = IPrimitive();
    cPrim* recorder = primitives ? primitives->beginPrimByMode(context, 1, this) : nullptr;
    // No primitive system or no recorder for this pass means nothing is drawn; the lines stay for
    // the next draw.
    if (!recorder) return;
    cPrimDrawer drawer(recorder);
    drawer.setTexture(mpFont);
    nSystemFont::drawLines<kTextSize>(drawer, mFixedLines);
}
