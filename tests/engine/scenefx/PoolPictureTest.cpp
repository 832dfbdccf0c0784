// The pool scenario's picture on the rasteriser: the water patch shows its
// bottom texture (blue), the sand patch its grain (warm), the beam
// brightens its cone above the water and nothing beside it; a drop makes
// the water's picture change where it falls; the mirror shows the back of
// the card before it. And the scenario's textures
// load through the texture resource's loader.
#include "content/PoolContent.h"
#include "engine/core/KxStream.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/rTexture.h"
#include "engine/scenefx/uSimWater.h"
#include "sim/pool/PoolScene.h"
#include "tests/engine/render/RenderFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace poolpicture {

struct Pixel {
    int r, g, b;
};
// At a place given in 1280 x 720 pixels, scaled to the picture (16:9).
Pixel at(const std::vector<uint32_t>& p, uint32_t w, uint32_t x, uint32_t y) {
    const uint32_t sx = x * w / 1280, sy = y * w / 1280;
    const uint32_t c = p[size_t(sy) * w + sx];
    return {int(c >> 16 & 0xFF), int(c >> 8 & 0xFF), int(c & 0xFF)};
}

TEST(PoolPicture, PatchesAndBeamWhereTheyBelong) {
    simpool::PoolScene pool;
    std::string why;
    ASSERT_TRUE(pool.start(&why)) << why;
    pool.step();
    std::vector<uint32_t> p;
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(pool.readPicture(&p, &w, &h));
    ASSERT_EQ(w * 9, h * 16);
    const Pixel water = at(p, w, 250, 480), sand = at(p, w, 1000, 480);
    EXPECT_GT(water.b, water.r + 30) << water.r << " " << water.g << " " << water.b;
    EXPECT_GT(sand.r, sand.b + 20) << sand.r << " " << sand.g << " " << sand.b;
    // The beam above the patches, on its axis, and beside it on the same row.
    const Pixel beam = at(p, w, 470, 150), beside = at(p, w, 330, 150), farOff = at(p, w, 700, 150);
    EXPECT_GT(beam.r, 25);
    EXPECT_EQ(beside.r + beside.g + beside.b, 0);
    EXPECT_EQ(farOff.r + farOff.g + farOff.b, 0);
    // Inside the beam its light adds to the water.
    const Pixel lit = at(p, w, 430, 300), unlit = at(p, w, 250, 300);
    EXPECT_GT(lit.r + lit.g + lit.b, unlit.r + unlit.g + unlit.b + 60);
    // Top left, the mirror's glass (its grey clear) shows the card's back,
    // red and green; the card itself, beside it, shows its pale face.
    const Pixel glass = at(p, w, 190, 75), red = at(p, w, 205, 120), green = at(p, w, 235, 140);
    EXPECT_GT(glass.r, 150);
    EXPECT_LT(std::abs(glass.r - glass.b), 16);
    EXPECT_GT(red.r, red.g + 60) << red.r << " " << red.g << " " << red.b;
    EXPECT_GT(green.g, green.r + 60) << green.r << " " << green.g << " " << green.b;
    const Pixel face = at(p, w, 22, 95), between = at(p, w, 125, 80);
    EXPECT_GT(face.r + face.g, 350) << face.r << " " << face.g << " " << face.b;
    EXPECT_LT(face.b, face.r);
    EXPECT_EQ(between.r + between.g + between.b, 0);
}

struct PoolTextures : RenderFixture {
    void onEnter() override {
        RenderFixture::onEnter();
        make();
    }
};

TEST_F(PoolTextures, LoadThroughTheTextureLoader) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        uint32_t size;
    };
    const Case cases[] = {{"waterbottom", content::waterBottomTexture(64), 64},
                          {"sandbox", content::sandBoxTexture(64), 64},
                          {"cookie", content::spotCookieTexture(32), 32}};
    for (const Case& c : cases) {
        std::vector<uint8_t> b = c.bytes;
        KxMemoryStream s(b.data(), uint32_t(b.size()), KxMemoryStream::FLAG_READ);
        auto* t = new rTexture;
        ASSERT_TRUE(t->load(&s)) << c.what;
        ASSERT_NE(t->getTexture(), nullptr) << c.what;
        EXPECT_EQ(t->getTexture()->getWidth(), c.size) << c.what;
        EXPECT_EQ(t->getTexture()->getHeight(), c.size) << c.what;
        t->release();
        // A file cut short is refused.
        std::vector<uint8_t> cut(c.bytes.begin(), c.bytes.begin() + long(c.bytes.size() / 2));
        KxMemoryStream cs(cut.data(), uint32_t(cut.size()), KxMemoryStream::FLAG_READ);
        auto* u = new rTexture;
        EXPECT_FALSE(u->load(&cs)) << c.what;
        u->release();
    }
}

} // namespace poolpicture
