// Glyph bitmaps of Debian's font files through FreeType: the Shinonome
// 12-dot bitmap fonts (PCF, codes as the font's charset numbers them) for
// the system font sheet, and IPA Gothic (outlines, Unicode) for the GUI
// font pages.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace content {

constexpr const char* kShinonomeRoman = "/usr/share/fonts/X11/misc/shnm6x12r.pcf.gz";   // JIS X 0201
constexpr const char* kShinonomeKanji = "/usr/share/fonts/X11/misc/shnmk12.pcf.gz";     // JIS X 0208
constexpr const char* kIpaGothic = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";

struct FontGlyph {
    int32_t left = 0;   // from the pen to the first column
    int32_t top = 0;    // from the baseline up to the first row
    uint32_t width = 0, height = 0;
    int32_t advance = 0;
    std::vector<uint8_t> coverage;   // width x height, 0-255
};

class FontSource {
public:
    // pixelSize 0 takes a bitmap font's own size.
    FontSource(const char* path, uint32_t pixelSize);
    ~FontSource();
    FontSource(const FontSource&) = delete;
    FontSource& operator=(const FontSource&) = delete;

    bool ok() const { return mWhy.empty(); }
    const std::string& why() const { return mWhy; }
    int32_t ascent() const { return mAscent; }
    int32_t descent() const { return mDescent; }
    // False when the font has no glyph for the code.
    bool glyph(uint32_t code, FontGlyph* out);

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
    std::string mWhy;
    int32_t mAscent = 0, mDescent = 0;
};

} // namespace content
