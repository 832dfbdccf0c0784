// The texture blend unit: what a draw records (one quad per level and face
// into the destination's views, the viewports halving, nothing for
// mismatched or undrawable textures), its properties, and the blended
// pixels on the rasteriser through the unit and the system's programs
// (plain sources and cube faces, the factor unclamped), against
// golden_texture_blend.py's sources and results.
#include "engine/app/sMain.h"
#include "engine/core/KxPropertyList.h"
#include "engine/render/cDraw.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/rTexture.h"
#include "engine/render/sRender.h"
#include "engine/scene/sShader2.h"
#include "engine/scenefx/uTextureBlend.h"
#include "platform/gfx/Trace.h"
#include "sim/common/DrawnScene.h"
#include "tests/engine/scene/SceneSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace texblendtest {
#include "tests/platform/gfx/texture_blend_golden.inc"

// A texture resource holding a new device texture (the resource owns it).
rTexture* resource(nDraw::Texture* t) {
    auto* r = new rTexture;
    r->setTexture(t);
    return r;
}
// Six faces select the cube flag and any other count gives a plain texture. The render target
// usage is what sets these apart from plain(), whose textures serve as sources and as the
// destination that cannot be drawn to.
nDraw::Texture* target(uint32_t w, uint32_t h, uint32_t levels, uint32_t faces) {
    return nDraw::Texture::createEx(w, h, levels, faces, 39, nDraw::Buffer::USAGE_RENDERTARGET,
                                    faces == 6 ? nDraw::Texture::MISC_CUBE : 0u, nullptr, nullptr);
}
nDraw::Texture* plain(uint32_t w, uint32_t h, uint32_t faces) {
    return nDraw::Texture::createEx(w, h, 1, faces, 39, 0, faces == 6 ? nDraw::Texture::MISC_CUBE : 0u, nullptr, nullptr);
}
// Fills every face (one level) with the words given per texel, or one word per face.
void fill(nDraw::Texture* t, uint32_t faces, const uint32_t* words, bool perFace) {
    // perFace decides how words is read: as one word per face, or as w * h words that are repeated
    // for every face. The array must be long enough for the chosen reading.
    const uint32_t w = t->getWidth(), h = t->getHeight();
    for (uint32_t f = 0; f < faces; ++f) {
        nDraw::Texture::LockInfo k = t->lock(f, 0, nullptr);
        ASSERT_NE(k.pData, nullptr);
        // RowPitch is in bytes, so a quarter of it is the step between rows in words. A locked row
        // may be longer than w texels, so the destination is indexed by pitch while the source is
        // packed by w.
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x)
                static_cast<uint32_t*>(k.pData)[y * (k.RowPitch / 4) + x] = perFace ? words[f] : words[y * w + x];
        t->unlock(f);
    }
}

// Releases what the unit's three slots hold, then wraps each given device texture in a new
// resource; a null leaves its slot empty. The tests end by calling it with three nulls, which
// gives up their textures.
void setTextures(uTextureBlend& u, nDraw::Texture* dst, nDraw::Texture* a, nDraw::Texture* b) {
    // The references make r the unit's own member, so setting it to null clears the slot itself
    // and not a copy of the pointer.
    for (rTexture*& r : {std::ref(u.mpDestTex), std::ref(u.mpSrcTex0), std::ref(u.mpSrcTex1)})
        if (r) r->release(), r = nullptr;
    u.mpDestTex = dst ? resource(dst) : nullptr;
    u.mpSrcTex0 = a ? resource(a) : nullptr;
    u.mpSrcTex1 = b ? resource(b) : nullptr;
}

// The view is kept as a bare pointer, so the destination texture has to outlive the comparison. A
// draw without a target gives a null view and a default rectangle.
struct Drawn {
    const nDraw::RenderTargetView* view;
    cDrawRect viewport;
};

// Walks the items in order and goes down into branches, so nested draws come out as one flat list
// in recorded order. A branch's name is added before its contents, each followed by a space.
void collect(cDraw& d, const cDraw::CommandItem* items, uint32_t n, std::vector<Drawn>& out, std::string& tags) {
    for (uint32_t i = 0; i < n; ++i) {
        const void* c = d.getCommand(items[i]);
        if (!c) continue;
        // The kind is read from the command's first word before the pointer is cast to a concrete
        // command type.
        const uint32_t kind = cDraw::kindOf(*static_cast<const uint32_t*>(c));
        if (kind == cDraw::CMD_BRANCH) {
            const auto* b = static_cast<const cDraw::BranchCommand*>(c);
            tags += std::string(b->mpName ? b->mpName : "") + " ";
            collect(d, b->mpItems, b->mCount, out, tags);
        } else if (kind <= cDraw::CMD_DRAW_INDEXED_INSTANCED) {
            // The range test before this relies on every kind up to CMD_DRAW_INDEXED_INSTANCED
            // sharing the DrawCommand layout.
            const auto* dc = static_cast<const cDraw::DrawCommand*>(c);
            out.push_back({dc->mpTarget ? dc->mpTarget->mpColor[0] : nullptr,
                           dc->mpTarget ? dc->mpTarget->mViewport : cDrawRect{}});
        }
    }
}

struct TextureBlendScene : SceneFixture {
    // The draws one draw of the unit records, and its tags.
    std::vector<Drawn> record(uTextureBlend& u, std::string* tags = nullptr) {
        // The unit is drawn here first, apart from the recording below, so the programs are
        // learned before the draws are counted.
        learnPrograms([&](cDraw& d) { u.draw(&d); });
        cDraw& d = draw();
        // Items already in the context are left out: the range collected runs from this count to
        // the count after the unit's draw.
        const uint32_t first = d.mTagNum;
        u.draw(&d);
        std::vector<Drawn> out;
        std::string t;
        collect(d, d.mpItems + first, d.mTagNum - first, out, t);
        if (tags) *tags = t;
        endDraw();
        return out;
    }
};

TEST_F(TextureBlendScene, APlainDestinationGetsOneQuadPerLevelWithHalvingViewports) {
    uTextureBlend u;
    EXPECT_EQ(u.mDrawMode, 1u);
    nDraw::Texture* dst = target(256, 128, 9, 1);
    ASSERT_NE(dst, nullptr);
    setTextures(u, dst, plain(8, 8, 1), plain(8, 8, 1));
    std::string tags;
    const std::vector<Drawn> got = record(u, &tags);
    // The exact match also shows that all levels share one branch; a branch per level would repeat
    // the name.
    EXPECT_EQ(tags, "Texture Blend ");
    ASSERT_EQ(got.size(), 9u);
    // Nine levels are the full chain of a width of 256. The height reaches 1 at level 7 (128 >> 7)
    // and must stay 1 at level 8, where another halving would give 0.
    const int32_t want[9][2] = {{256, 128}, {128, 64}, {64, 32}, {32, 16}, {16, 8}, {8, 4}, {4, 2}, {2, 1}, {1, 1}};
    for (uint32_t i = 0; i < 9; ++i) {
        // With one face, the view index is the level.
        EXPECT_EQ(got[i].view, dst->getRenderTargetView(i)) << "level " << i;
        EXPECT_EQ(got[i].viewport, (cDrawRect{0, 0, want[i][0], want[i][1]})) << "level " << i;
    }
    setTextures(u, nullptr, nullptr, nullptr);
}

TEST_F(TextureBlendScene, ACubeDestinationGetsOneQuadPerFace) {
    uTextureBlend u;
    nDraw::Texture* dst = target(4, 4, 1, 6);
    ASSERT_NE(dst, nullptr);
    ASSERT_EQ(dst->getKind(), 6u);
    setTextures(u, dst, plain(2, 2, 6), plain(2, 2, 6));
    const std::vector<Drawn> got = record(u);
    ASSERT_EQ(got.size(), 6u);
    for (uint32_t f = 0; f < 6; ++f) {
        // With one level, the view index is the face.
        EXPECT_EQ(got[f].view, dst->getRenderTargetView(f)) << "face " << f;
        EXPECT_EQ(got[f].viewport, (cDrawRect{0, 0, 4, 4}));
    }
    setTextures(u, nullptr, nullptr, nullptr);
}

TEST_F(TextureBlendScene, MismatchedMissingOrUndrawableTexturesRecordNothing) {
    // Each case fills a fresh unit through its setter, so no texture carries over from the case
    // before.
    struct Case {
        const char* what;
        std::function<void(uTextureBlend&)> set;
    } cases[] = {
        {"cube destination, plain sources", [](uTextureBlend& u) { setTextures(u, target(4, 4, 1, 6), plain(2, 2, 1), plain(2, 2, 1)); }},
        {"plain destination, one cube source", [](uTextureBlend& u) { setTextures(u, target(4, 4, 1, 1), plain(2, 2, 1), plain(2, 2, 6)); }},
        {"volumes", [](uTextureBlend& u) {
             auto volume = [] { return nDraw::Texture::create3D(4, 4, 4, 1, 1, 39, 0, 0, nullptr, nullptr); };
             setTextures(u, volume(), volume(), volume());
         }},
        {"no second source", [](uTextureBlend& u) { setTextures(u, target(4, 4, 1, 1), plain(2, 2, 1), nullptr); }},
        {"no destination", [](uTextureBlend& u) { setTextures(u, nullptr, plain(2, 2, 1), plain(2, 2, 1)); }},
        {"destination is no render target", [](uTextureBlend& u) { setTextures(u, plain(4, 4, 1), plain(2, 2, 1), plain(2, 2, 1)); }},
        {"resource without its texture", [](uTextureBlend& u) {
             // The third slot is left empty here so that the next line overwrites no held
             // resource. The bare resource is released with the others at the end of the loop.
             setTextures(u, target(4, 4, 1, 1), plain(2, 2, 1), nullptr);
             u.mpSrcTex1 = new rTexture;
         }},
    };
    for (const Case& c : cases) {
        uTextureBlend u;
        c.set(u);
        std::string tags;
        EXPECT_TRUE(record(u, &tags).empty()) << c.what;
        // Even an empty branch would show up here, so the unit has to give up before it opens its
        // tag.
        EXPECT_EQ(tags, "") << c.what;
        setTextures(u, nullptr, nullptr, nullptr);
    }
}

TEST(TextureBlend, ThePropertiesFollowTheUnitsPage) {
    uTextureBlend u;
    EXPECT_FLOAT_EQ(u.mBlendFactor, 0.5f);
    EXPECT_EQ(u.mBlendMode, 0u);
    KxPropertyList list;
    u.createPropertyList(&list);
    std::string s;
    for (uint32_t i = 0; i < list.getCount(); ++i)
        if (const KxPropertyNode* n = list.getAt(i); n && n->mName) s += std::string(n->mName) + " ";
    // Properties listed before mBlendMode are ignored, but from there on the names, their order
    // and the end of the list must match exactly. The assertion guards substr, which throws when
    // given npos.
    const size_t at = s.find("mBlendMode");
    ASSERT_NE(at, std::string::npos) << s;
    EXPECT_EQ(s.substr(at), "mBlendMode mBlendFactor mpDestTex mpSrcTex0 mpSrcTex1 ");
}

// The pixels, through the unit and the system's programs on the rasteriser.
struct TextureBlendPicture : ::testing::Test {
    // Read while the fixture is constructed, before SetUp switches rasterising on, so TearDown can
    // put the earlier setting back.
    bool wasRasterising = plat::gfx::isRasterising();
    std::unique_ptr<sRender> render;
    std::unique_ptr<sShader2> shaders;
    std::unique_ptr<sMain> main;
    void SetUp() override {
        plat::gfx::setRasterising(true);
        render = sim::makeSceneRender();
        shaders = sim::makeSystemShaders();
        main = std::make_unique<sMain>();
        ASSERT_NE(render->getDevice(), nullptr);
    }
    void TearDown() override {
        // Taken down in the reverse of the order SetUp made them.
        main.reset();
        shaders.reset();
        render.reset();
        plat::gfx::setRasterising(wasRasterising);
    }
    void frame(uTextureBlend& u) {
        cDrawRect screen;
        cDraw& d = sim::beginFrame(render.get(), &screen);
        // The push and pop bracket the unit's draw so that its state changes end with it.
        d.pushState(false);
        u.draw(&d);
        d.popState(false);
        sim::endFrame(render.get());
    }
    // Worst channel difference of the destination's face from the wanted words.
    uint32_t worst(nDraw::Texture* t, uint32_t face, const std::function<uint32_t(uint32_t)>& want, std::string* at) {
        nDraw::Texture::LockInfo k = t->lock(face, 0, nullptr);
        // 256 is one more than the largest channel difference, so a failed lock fails any
        // tolerance.
        if (!k.pData) return 256;
        uint32_t e = 0;
        const uint32_t w = t->getWidth(), h = t->getHeight();
        for (uint32_t i = 0; i < w * h; ++i) {
            // Pixel i is at row i / w and column i % w: with w = 8, pixel 19 is row 2, column 3.
            const uint32_t got = static_cast<const uint32_t*>(k.pData)[(i / w) * (k.RowPitch / 4) + i % w];
            for (int s = 0; s < 32; s += 8) {
                // The channels become signed before the subtraction, as an unsigned difference
                // below zero would wrap.
                const uint32_t d = uint32_t(std::abs(int((got >> s) & 255) - int((want(i) >> s) & 255)));
                // The strict comparison keeps the first pixel that shows the worst difference in
                // the message.
                if (d > e) {
                    e = d;
                    char text[64];
                    std::snprintf(text, sizeof text, "pixel %u got %08x want %08x", i, got, want(i));
                    *at = text;
                }
            }
        }
        t->unlock(face);
        return e;
    }
    void learn(uTextureBlend& u) {
        std::string why;
        plat::gfx::startTrace();
        ASSERT_TRUE(sim::learnPrograms(*shaders, 16, [&] { frame(u); }, &why)) << why;
        // Learning can succeed while a draw was still refused, so the trace is searched as well.
        // ADD_FAILURE does not stop the loop, so every such line is reported.
        for (uint32_t j = 0; j < plat::gfx::traceCount(); ++j)
            if (std::strstr(plat::gfx::traceLine(j), "not drawable")) ADD_FAILURE() << plat::gfx::traceLine(j);
        plat::gfx::stopTrace();
    }
};

TEST_F(TextureBlendPicture, PlainSourcesBlendTexelForTexelAtEachFactor) {
    uTextureBlend u;
    // The destination has the sources' size, so each pixel is compared with the blend of the one
    // texel at its place.
    nDraw::Texture* dst = target(8, 8, 1, 1);
    nDraw::Texture *a = plain(8, 8, 1), *b = plain(8, 8, 1);
    ASSERT_TRUE(dst && a && b);
    fill(a, 1, kBlendSource0, false);
    fill(b, 1, kBlendSource1, false);
    setTextures(u, dst, a, b);
    // The textures must be set by now: with any of them missing the unit records nothing, and
    // there would be no programs to learn.
    learn(u);
    // Factors 0, 0.5, 1, 0.3 and 1.5: passed as given, not clamped.
    for (size_t k = 0; k < std::size(kBlendFactors); ++k) {
        u.mBlendFactor = kBlendFactors[k];
        frame(u);
        std::string at;
        // The results hold 64 words per factor, so factor 2, pixel 10 is word 138. A difference of
        // 1 per channel is allowed.
        EXPECT_LE(worst(dst, 0, [&](uint32_t i) { return kBlendPlain[k * 64 + i]; }, &at), 1u)
            << "factor " << kBlendFactors[k] << " " << at;
    }
    setTextures(u, nullptr, nullptr, nullptr);
}

TEST_F(TextureBlendPicture, CubeFacesBlendAlongTheirDirections) {
    uTextureBlend u;
    nDraw::Texture* dst = target(4, 4, 1, 6);
    nDraw::Texture *a = plain(2, 2, 6), *b = plain(2, 2, 6);
    ASSERT_TRUE(dst && a && b);
    // Each source face has a single colour, so one wanted word covers all 16 pixels of a
    // destination face.
    fill(a, 6, kBlendFace0, true);
    fill(b, 6, kBlendFace1, true);
    setTextures(u, dst, a, b);
    learn(u);
    for (size_t k = 0; k < std::size(kBlendFactors); ++k) {
        u.mBlendFactor = kBlendFactors[k];
        frame(u);
        for (uint32_t f = 0; f < 6; ++f) {
            std::string at;
            // Six words per factor: factor 2, face 3 is word 15. A face sampled along the wrong
            // direction would show another face's colours.
            EXPECT_LE(worst(dst, f, [&](uint32_t) { return kBlendCube[k * 6 + f]; }, &at), 1u)
                << "factor " << kBlendFactors[k] << " face " << f << " " << at;
        }
    }
    setTextures(u, nullptr, nullptr, nullptr);
}

} // namespace texblendtest
