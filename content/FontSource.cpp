/*
 * Opens a font through FreeType at one pixel size and renders single characters to 8-bit coverage.
 * The constructor stops at the first failing step and records the reason in mWhy; only after the
 * last step are the ascent and descent set. Glyph calls share the one face, whose glyph slot is
 * overwritten by each load, so the pixels are copied out.
 */
#include "content/FontSource.h"

#include <ft2build.h>
#include FT_FREETYPE_H

namespace content {

struct FontSource::Impl {
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
};

FontSource::FontSource(const char* path, uint32_t pixelSize) : mImpl(new Impl) {
    if (FT_Init_FreeType(&mImpl->lib)) {
        mWhy = "FreeType did not start";
        return;
    }
    if (FT_New_Face(mImpl->lib, path, 0, &mImpl->face)) {
        mWhy = std::string("cannot read the font ") + path + " (its Debian package is missing?)";
        return;
    }
    FT_Face f = mImpl->face;
    // Bitmap fonts number their glyphs by their own charset: its one map.
    if (!f->charmap && f->num_charmaps > 0) FT_Set_Charmap(f, f->charmaps[0]);
    // Size 0 takes a bitmap font's first built-in size, or 12 pixels when the font has none.
    const FT_Error e = pixelSize == 0 && f->num_fixed_sizes > 0 ? FT_Select_Size(f, 0)
                                                                  : FT_Set_Pixel_Sizes(f, 0, pixelSize ? pixelSize : 12);
    if (e) {
        mWhy = std::string("the font ") + path + " has no such size";
        return;
    }
    // FreeType measures in 1/64 pixel. Both values round up so that no row is cut off: 705 becomes
    // 12. The descender is negative below the baseline, hence the sign change.
    mAscent = int32_t((f->size->metrics.ascender + 63) >> 6);
    mDescent = int32_t((-f->size->metrics.descender + 63) >> 6);
}

FontSource::~FontSource() {
    // The face goes before the library that owns it; either may be null after a failed start.
    if (mImpl->face) FT_Done_Face(mImpl->face);
    if (mImpl->lib) FT_Done_FreeType(mImpl->lib);
}

bool FontSource::glyph(uint32_t code, FontGlyph* out) {
    *out = {};
    if (!ok()) return false;
    FT_Face f = mImpl->face;
    const FT_UInt index = FT_Get_Char_Index(f, code);
    // Index 0 is the font's missing-glyph entry, so an unmapped character counts as a failure and
    // draws no box.
    if (!index || FT_Load_Glyph(f, index, FT_LOAD_RENDER)) return false;
    const FT_Bitmap& b = f->glyph->bitmap;
    out->left = f->glyph->bitmap_left;
    out->top = f->glyph->bitmap_top;
    out->width = b.width;
    out->height = b.rows;
    // The advance rounds to the nearest pixel instead: 416, or 6.5 pixels, becomes 7.
    out->advance = int32_t((f->glyph->advance.x + 32) >> 6);
    out->coverage.assign(size_t(b.width) * b.rows, 0);
    for (uint32_t y = 0; y < b.rows; ++y) {
        // The pitch is the distance in bytes between rows, padding included, so it can differ from
        // the width.
        const uint8_t* row = b.buffer + ptrdiff_t(y) * b.pitch;
        for (uint32_t x = 0; x < b.width; ++x) {
            uint8_t v;
            // Mono rows hold eight pixels a byte, leftmost in the highest bit: x = 10 is bit 5 of
            // byte 1.
            if (b.pixel_mode == FT_PIXEL_MODE_MONO) v = (row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0;
            else if (b.pixel_mode == FT_PIXEL_MODE_GRAY) v = row[x];
            else return false;
            out->coverage[size_t(y) * b.width + x] = v;
        }
    }
    return true;
}

} // namespace content
