// GUI fonts drawn from IPA Gothic through FreeType, loaded back through
// rGUIFont and rTexture: every character the messages use has a glyph, on
// a page the font names, inked inside its cell.
#include "content/FontSource.h"
#include "content/GuiWriter.h"
#include "engine/core/KxStream.h"
#include "engine/gui/rGUIFont.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/rTexture.h"
#include "tests/engine/render/RenderFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Writes GUI font files in memory, loads them back through the engine's loaders and reads the page
// pixels. The first test turns messages into a character list, has a font and its pages written
// for that list, then checks each glyph's page number, cell and ink against the loaded textures.
// The second gives the writer input it must refuse. The base set-up and then make() run before
// either test body.
struct GuiFonts : RenderFixture {
    void onEnter() override {
        RenderFixture::onEnter();
        make();
    }
};

// A u8 literal is made of char8_t, which std::string does not take, so its bytes are viewed as
// plain char.
std::string utf8(const char8_t* s) { return reinterpret_cast<const char*>(s); }

// The ink of one glyph's cell on its page.
bool inked(rTexture* page, const GUIGlyph& g) {
    nDraw::Texture* t = page->getTexture();
    const nDraw::Texture::LockInfo l = t->lock(0, 0, nullptr);
    bool any = false;
    // A pixel takes 4 bytes with its alpha last, and rows lie RowPitch bytes apart: with a pitch
    // of 2048, x 5 on row 2 is byte 2 * 2048 + 5 * 4 + 3 = 4119. The loop conditions end the scan
    // at the first ink, so unlock is still reached.
    for (uint32_t y = g.mY; y < g.mY + g.height() && !any; ++y)
        for (uint32_t x = g.mX; x < g.mX + g.width() && !any; ++x)
            any = static_cast<const uint8_t*>(l.pData)[y * l.RowPitch + x * 4 + 3] != 0;
    t->unlock(0);
    return any;
}

TEST_F(GuiFonts, EveryCharacterOfTheMessagesIsOnThePages) {
    const std::vector<std::string> messages = {utf8(u8"クレジット 100"), utf8(u8"ＪＰチャンス！"), utf8(u8"ゲームオーバー"),
                                               utf8(u8"メダルを入れてください"), "PUSH BET"};
    const std::vector<uint32_t> codes = content::codesOf(messages);
    ASSERT_EQ(codes.front(), 0x20u);
    struct Case {
        uint32_t size;
    };
    for (const Case c : {Case{24}, Case{128}}) {   // 128 needs more than one page
        SCOPED_TRACE("size " + std::to_string(c.size));
        content::GuiFontFiles files;
        std::string why;
        ASSERT_TRUE(content::writeOutlineGfd(content::kIpaGothic, "font\\gothic", c.size, rGUIFont::SUFFIX_HQ, codes,
                                             &files, &why))
            << why;
        // The pages exist only in memory, so the test loads them itself below. The flag is static
        // and is set back after the load.
        rGUIFont::sAcquirePages = false;
        KxMemoryStream s(files.gfd.data(), uint32_t(files.gfd.size()), KxMemoryStream::FLAG_READ);
        auto font = std::make_unique<rGUIFont>();
        ASSERT_TRUE(font->load(&s));
        rGUIFont::sAcquirePages = true;
        EXPECT_EQ(font->getFontSize(), c.size);
        ASSERT_EQ(font->mTextureNum, files.pages.size());
        EXPECT_EQ(content::guiFontPageName("font\\gothic", 1, rGUIFont::SUFFIX_HQ), "font\\gothic_01_HQ");
        std::vector<std::unique_ptr<rTexture>> pages;
        // Pages keep the writer's order, because a glyph's mPage is used as the index into this
        // list.
        for (std::vector<uint8_t>& p : files.pages) {
            KxMemoryStream ps(p.data(), uint32_t(p.size()), KxMemoryStream::FLAG_READ);
            pages.emplace_back(new rTexture);
            ASSERT_TRUE(pages.back()->load(&ps));
            ASSERT_NE(pages.back()->getTexture(), nullptr);
            EXPECT_EQ(pages.back()->getTexture()->getWidth(), 512u);
        }
        // At full size a page holds 4 by 4 = 16 cells of 128, and the messages use 38 different
        // characters.
        if (c.size == 128) { EXPECT_GT(pages.size(), 1u); }
        for (uint32_t code : codes) {
            const GUIGlyph* g = font->findGlyph(code);
            ASSERT_NE(g, nullptr) << std::hex << code;
            ASSERT_LT(g->mPage, pages.size());
            EXPECT_LE(g->mX + g->width(), 512u);
            EXPECT_LE(g->mY + g->height(), 512u);
            EXPECT_GT(g->mAdvance, 0u) << std::hex << code;
            // The space must have a cell and an advance but no ink.
            if (code == 0x20) EXPECT_FALSE(inked(pages[g->mPage].get(), *g));
            else EXPECT_TRUE(inked(pages[g->mPage].get(), *g)) << std::hex << code;
        }
        // A character no message uses is not there.
        EXPECT_EQ(font->findGlyph(u'漢'), nullptr);
    }
}

TEST_F(GuiFonts, ACharacterTheFontLacksOrAMissingFileIsAnError) {
    content::GuiFontFiles files;
    std::string why;
    EXPECT_FALSE(content::writeOutlineGfd("/nonexistent/font.ttf", "f", 20, 0, {0x41}, &files, &why));
    EXPECT_NE(why.find("/nonexistent/font.ttf"), std::string::npos) << why;
    EXPECT_FALSE(content::writeOutlineGfd(content::kIpaGothic, "f", 20, 0, {0x10FFFD}, &files, &why));
    EXPECT_TRUE(files.gfd.empty());
}

} // namespace
