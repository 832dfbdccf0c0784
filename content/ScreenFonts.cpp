/*
 * Draws one outline font at three sizes and lays out text with it. The character lists decide
 * which glyphs are drawn; a font is drawn on the first call that needs its cells or pages, then
 * kept for the life of the program. Layout looks up each code point's cell and moves a pen along.
 * Drawing and page paths share one base name, so both have to keep using it.
 */
#include "content/ScreenFonts.h"

#include "content/ArcWriter.h"
#include "content/CabinetErrorNames.h"
#include "content/FontSource.h"
#include "content/GuiWriter.h"
#include "engine/render/rTexture.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace content {

namespace {

// UTF-8 of one code point.
std::string utf8(uint32_t c) {
    std::string s;
    if (c < 0x80) {
        s.push_back(char(c));
    } else if (c < 0x800) {
        s.push_back(char(0xC0 | c >> 6));
        s.push_back(char(0x80 | (c & 0x3F)));
    } else {
        // 0x3042 gives E3 81 82. Three bytes is the longest form here, so code points must not
        // exceed 0xFFFF.
        s.push_back(char(0xE0 | c >> 12));
        s.push_back(char(0x80 | (c >> 6 & 0x3F)));
        s.push_back(char(0x80 | (c & 0x3F)));
    }
    return s;
}

std::string range(uint32_t first, uint32_t last) {
    std::string s;
    for (uint32_t c = first; c <= last; ++c) s += utf8(c);
    return s;
}

std::string baseName(ScreenFont f) { return "QD\\cmn\\font\\gothic" + std::to_string(kScreenFontSizes[uint32_t(f)]); }

struct Font {
    GuiFontFiles files;
    std::map<uint32_t, GuiFontCell> cells;
};

std::string& problem() {
    static std::string why;
    return why;
}

const Font& font(ScreenFont f) {
    static Font fonts[kScreenFonts];
    static bool made[kScreenFonts] = {};
    const uint32_t i = uint32_t(f);
    if (!made[i]) {
        // Set before drawing, so a font that failed is not tried again on later calls.
        made[i] = true;
        std::string why;
        if (!writeOutlineGfd(kIpaGothic, baseName(f), kScreenFontSizes[i], 0,
                             codesOf(screenTexts(f)), &fonts[i].files, &why)) {
            // One slot serves the three fonts: a later failure replaces an earlier reason.
            problem() = why;
            std::fprintf(stderr, "screen fonts: %s\n", why.c_str());
        }
        for (const GuiFontCell& c : fonts[i].files.cells) fonts[i].cells[c.code] = c;
    }
    return fonts[i];
}

std::vector<std::string>& missing() {
    static std::vector<std::string> m;
    return m;
}

} // namespace

// Every font has the printable ASCII characters; the two text sizes also
// the kana and the kanji of the screens' labels and of the error table's
// names, the large one what the station badges and the centre's title use.
const std::vector<std::string>& screenTexts(ScreenFont f) {
    static const std::array<std::vector<std::string>, kScreenFonts> texts = [] {
        const std::string ascii = range(0x20, 0x7E);
        std::vector<std::string> text = {ascii,
                                         range(0x3041, 0x3093),   // hiragana
                                         range(0x30A1, 0x30F6),   // katakana
                                         "ー・！？（）「」＋－０１２３４５６７８９ＳＴＪＰ",
                                         "獲得使用払出待中止押投入枚数表示番号状態",
                                         "不明画面終了開始受付準備停止異常正常残係員呼"};
        // 15 codes with sub-codes 0 to 4 add 75 names, so the glyphs drawn follow the error
        // table's wording.
        for (uint32_t code : {1101u, 2101u, 2201u, 2301u, 2302u, 2303u, 2304u, 7001u, 7101u, 7201u, 8001u, 8101u,
                              8201u, 9801u, 9901u})
            for (uint32_t sub = 0; sub <= 4; ++sub) text.push_back(cabinetErrorName(code, sub));
        return std::array<std::vector<std::string>, kScreenFonts>{text, text, {ascii, "センターメインエリア"}};
    }();
    return texts[uint32_t(f)];
}

ScreenTextRun screenText(const std::string& text, ScreenFont f) {
    const Font& ft = font(f);
    ScreenTextRun run;
    run.height = float(ft.files.lineHeight);
    float pen = 0;
    for (uint32_t code : utf8CodePoints(text)) {
        const auto it = ft.cells.find(code);
        if (it == ft.cells.end()) {
            // A missing character takes no width, and the list holds it once, whichever font
            // lacked it.
            const std::string c = utf8(code);
            if (std::find(missing().begin(), missing().end(), c) == missing().end()) missing().push_back(c);
            continue;
        }
        const GuiFontCell& c = it->second;
        if (c.width > 0) {
            ScreenGlyph g;
            g.page = c.page;
            // With pen 10, bearing 2, width 18 and advance 22, the glyph starts at 12 and the next
            // pen is 32. y stays 0.
            g.x = pen + float(c.bearing);
            g.width = float(c.width);
            g.height = float(c.height);
            g.cell[0] = c.x;
            g.cell[1] = c.y;
            g.cell[2] = c.x + c.width;
            g.cell[3] = c.y + c.height;
            run.glyphs.push_back(g);
        }
        pen += float(c.advance);
    }
    // The sum of the advances, not the right edge of the last glyph.
    run.width = pen;
    return run;
}

const std::vector<std::string>& missingScreenCharacters() { return missing(); }

std::string screenFontPagePath(ScreenFont f, uint32_t page) {
    return guiFontPageName(baseName(f), page, 0);
}

uint32_t screenFontPages(ScreenFont f) { return uint32_t(font(f).files.pages.size()); }

const std::string& screenFontProblem() {
    // Tries the fonts not yet drawn, so that an empty answer speaks for all three.
    for (uint32_t i = 0; i < kScreenFonts; ++i) font(ScreenFont(i));
    return problem();
}

// Stops at the first page the archive refuses, leaving earlier pages in it. A font without pages
// adds nothing and does not fail the call.
bool addScreenFonts(ArcWriter& archive) {
    for (uint32_t i = 0; i < kScreenFonts; ++i) {
        const Font& ft = font(ScreenFont(i));
        for (uint32_t p = 0; p < ft.files.pages.size(); ++p)
            if (!archive.add(screenFontPagePath(ScreenFont(i), p), &rTexture::DTI, ft.files.pages[p])) return false;
    }
    return true;
}

} // namespace content
