/*
 * Works out the flat glyph table at compile time, so no start-up code fills it.
 */
#include "game/shell/QdSystemGlyphs.h"

namespace nSystemGlyph {

namespace {
constexpr Cells derive() {
    Cells c{};
    for (uint32_t code = 0; code < 0x10000; ++code) c.cell[code] = deriveCell(code);
    return c;
}
} // namespace

constinit const Cells kCells = derive();

} // namespace nSystemGlyph
