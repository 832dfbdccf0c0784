/*
 * Follows texture files from their bytes to textures on the recording device. The content writers
 * build a file in memory, load() passes it through a stream into an rTexture, and expectLevels
 * compares the locked levels with the writer's byte pattern. The renderer has to exist first,
 * because loading creates device textures and the accepted file version depends on its sRGB mode.
 * An sScene made by a test supplies the detail settings that decide which stored levels are kept.
 * Other tests feed in damaged files, load by path through the resource manager, and save scene
 * textures and load them again.
 */
#include "content/TexWriter.h"
#include "engine/app/sResource.h"
#include "engine/core/KxStream.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/rTexture.h"
#include "engine/scene/nDrawScene.h"
#include "engine/scene/sScene.h"
#include "tests/engine/render/RenderFixture.h"

#include <algorithm>
#include <filesystem>
#include <random>

namespace {

using content::TexWriter;
using nDraw::Texture;
using namespace plat::gfx;

struct TextureResources : RenderFixture {
    void onEnter() override {
        RenderFixture::onEnter();
        make();
    }
    // Loads the bytes into a new resource; null when the load fails.
    std::unique_ptr<rTexture> load(const std::vector<uint8_t>& bytes, uint32_t quality = 2) {
        // The stream takes a pointer to writable bytes, so it gets a copy and the caller's const
        // file stays usable for further loads.
        std::vector<uint8_t> copy = bytes;
        KxMemoryStream s(copy.data(), uint32_t(copy.size()), KxMemoryStream::FLAG_READ);
        auto r = std::make_unique<rTexture>();
        // The quality has to be set before load(), which uses it to choose the levels.
        r->setQuality(quality);
        if (!r->load(&s)) return nullptr;
        return r;
    }
    // Every created level holds the writer's bytes of its stored level.
    static void expectLevels(Texture* t, const TexWriter& w, uint32_t first, uint32_t images, uint32_t format,
                             uint32_t width, uint32_t height, uint32_t depth) {
        const uint32_t levels = t->getLevelCount();
        for (uint32_t i = 0; i < images; ++i)
            for (uint32_t l = 0; l < levels; ++l) {
                uint32_t pitch, rows;
                // The sizes passed in are those of the file's top level, so created level l is
                // measured as stored level first + l. With first 3, a 1024 wide file is compared
                // from its 128 wide level on.
                TexWriter::pitchOf(format, width, height, first + l, &pitch, &rows);
                // Depth halves with each level but stays at least 1: a depth of 4 gives 4, 2, 1
                // and 1 slices.
                const uint32_t slices = std::max(1u, depth >> (first + l));
                // Levels are numbered image by image. In a cube with 5 levels, level 3 of image 2
                // is 2 x 5 + 3 = 13.
                const uint32_t index = i * levels + l;
                const Texture::LockInfo lock = t->lock(index, 0, nullptr);
                ASSERT_NE(lock.pData, nullptr);
                // The texture is addressed with the lock's own pitches, while the pattern counts
                // tightly packed bytes, so padding at the end of a row or slice does not matter.
                for (uint32_t s = 0; s < slices; ++s)
                    for (uint32_t y = 0; y < rows; ++y)
                        for (uint32_t x = 0; x < pitch; ++x)
                            ASSERT_EQ(static_cast<uint8_t*>(lock.pData)[s * lock.SlicePitch + y * lock.RowPitch + x],
                                      TexWriter::patternByte(i, first + l, (s * rows + y) * pitch + x))
                                << "image " << i << " level " << l << " slice " << s << " row " << y;
                t->unlock(index);
            }
        (void)w;
    }
};

TEST(TextureLevels, TheDetailSettingsDropLevelsAsTheExamplesSay) {
    // The inputs are the size, the number of stored levels n, the level shift, the detail setting,
    // the quality and the number of levels to drop at the bottom. The last two fields are the
    // expected choice. In these rows count is n - first - mip but at least 1: 1024 at detail 4
    // skips 1024, 512 and 256, leaving 11 - 3 - 1 = 7.
    struct Case {
        const char* what;
        uint32_t w, h, d, n, shift, detail, quality, mip;
        uint32_t first, count;
    } const cases[] = {
        {"1024, nothing dropped from the top", 1024, 1024, 1, 11, 0, 0, 2, 1, 0, 10},
        {"1024 at LOWEST stops at 128", 1024, 1024, 1, 11, 0, 4, 2, 1, 3, 7},
        {"quality 0 drops two", 1024, 1024, 1, 11, 0, 0, 0, 1, 2, 8},
        {"a level shift counts as dropped", 256, 256, 1, 9, 2, 0, 2, 1, 0, 8},
        {"64 is never reduced from the top", 64, 64, 1, 7, 0, 4, 0, 1, 0, 6},
        {"one level stays one level", 4, 4, 1, 1, 0, 0, 2, 8, 0, 1},
        {"no bottom drop", 1024, 1024, 1, 11, 0, 0, 2, 0, 0, 11},
        {"levels below 256 left out", 1024, 1024, 1, 11, 0, 0, 2, 8, 0, 3},
        {"a short stored chain down to 128", 512, 512, 1, 3, 0, 4, 2, 1, 2, 1},
        {"the drop keeps the last level", 512, 512, 1, 1, 0, 4, 2, 1, 0, 1},
        {"non-square by the larger side", 1024, 256, 1, 11, 0, 4, 2, 1, 3, 7},
    };
    for (const Case& c : cases) {
        // The short chain shows the lower limit: 512 with 3 stored levels skips two to reach 128,
        // and 3 - 2 - 1 = 0 is raised to 1, so a texture never ends up without a level.
        const rTexture::LevelChoice pick = rTexture::chooseLevels(c.w, c.h, c.d, c.n, c.shift, c.detail, c.quality, c.mip);
        EXPECT_EQ(pick.first, c.first) << c.what;
        EXPECT_EQ(pick.count, c.count) << c.what;
    }
}

TEST_F(TextureResources, PlainVolumeAndCubeFilesLoadWithTheirLevels) {
    TexWriter plain(2, 39, 512, 256);
    auto r = load(plain.build());
    ASSERT_NE(r, nullptr);
    Texture* t = r->getTexture();
    EXPECT_EQ(t->getWidth(), 512u);
    EXPECT_EQ(t->getLevelCount(), 9u);   // the 1 x 1 level is left out
    EXPECT_EQ(r->mLevelOffset, 0u);
    // The inverse sizes let a shader turn texels into coordinates, and they follow the full size
    // of the file rather than the level that was loaded first.
    EXPECT_FLOAT_EQ(r->mInvWidth, 1.0f / 512);
    EXPECT_FLOAT_EQ(r->mInvHeight, 1.0f / 256);
    EXPECT_EQ(r->mAttr, 0x1010u);
    expectLevels(t, plain, 0, 1, 39, 512, 256, 1);

    TexWriter volume(3, 18, 8, 8, 4);
    r = load(volume.build());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->getTexture()->getKind(), Texture::TEXKIND_3D);
    EXPECT_EQ(r->getTexture()->getDepth(), 4u);
    // The volume is a single image whose slices shrink along with its width and height, so images
    // is 1 and the depth is passed instead.
    expectLevels(r->getTexture(), volume, 0, 1, 18, 8, 8, 4);

    TexWriter cube(6, 23, 32, 32);
    float coefficients[27];
    // The values run from -1 to 5.5 in steps of 0.25, all exact as floats. The memcmp below asks
    // for identical bits, not for nearly equal numbers.
    for (int i = 0; i < 27; ++i) coefficients[i] = float(i) * 0.25f - 1.0f;
    cube.setCubeCoefficients(coefficients);
    r = load(cube.build());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->getTexture()->getKind(), Texture::TEXKIND_CUBE);
    EXPECT_EQ(r->getTexture()->getLevelCount(), 5u);
    EXPECT_EQ(std::memcmp(r->mCubeCoefficients, coefficients, sizeof coefficients), 0);
    // Six images, one for each face. A 32 wide face has a chain of 6 levels, and without the 1 x 1
    // level 5 are compared.
    expectLevels(r->getTexture(), cube, 0, 6, 23, 32, 32, 1);
}

TEST_F(TextureResources, TheSettingsAndTheShiftChooseTheFirstLevel) {
    // The loader takes its detail settings from this live object, so a field changed here applies
    // from the next load on. Textures already loaded keep their levels.
    sScene scene;
    scene.mTextureDetail = 4;
    TexWriter big(2, 39, 1024, 1024);
    auto r = load(big.build());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->getTexture()->getWidth(), 128u);
    EXPECT_EQ(r->getTexture()->getLevelCount(), 7u);
    EXPECT_EQ(r->mLevelOffset, 3u);
    EXPECT_EQ(r->mFullWidth, 1024u);
    expectLevels(r->getTexture(), big, 3, 1, 39, 1024, 1024, 1);

    scene.mTextureDetail = 0;
    TexWriter shifted(2, 19, 256, 256);
    // A shift of 2 says that the file's top level is already two steps down: 256 << 2 = 1024 is
    // the full width, and the two missing levels count in mLevelOffset.
    shifted.setLevelShift(2);
    r = load(shifted.build());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->mFullWidth, 1024u);
    EXPECT_GE(r->mLevelOffset, 2u);
    EXPECT_FLOAT_EQ(r->mInvWidth, 1.0f / 1024);

    scene.mTextureMipLimite = 8;
    TexWriter one(2, 39, 4, 4);
    // A bottom drop of 8 on a file with one stored level would leave nothing, so that one level is
    // kept.
    one.setStoredLevels(1);
    r = load(one.build());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->getTexture()->getLevelCount(), 1u);
}

TEST_F(TextureResources, TheVersionFollowsTheRenderersSrgbMode) {
    TexWriter w(2, 39, 16, 16);
    // The two versions tried here differ only in bit 15. 0x8098 is refused by the normal renderer
    // and loads on the one made with CREATE_NO_SRGB, which in turn refuses 0x98.
    w.setVersion(0x8098);
    EXPECT_EQ(load(w.build()), nullptr);
    // The first renderer is released before the second is built, since make() would otherwise have
    // both alive for a moment.
    render.reset();
    make("[DISPLAY]\r\nFullScreen=OFF\r\n", 0x103 | sRender::CREATE_NO_SRGB);
    EXPECT_NE(load(w.build()), nullptr);
    w.setVersion(0x98);
    EXPECT_EQ(load(w.build()), nullptr);
}

// A header the device would refuse fails the resource and makes nothing.
TEST_F(TextureResources, BadHeadersFailBeforeAnythingIsCreated) {
    // Takes the file by value and overwrites one 32-bit word in that copy, so every row starts
    // again from the unchanged file.
    auto patch = [](std::vector<uint8_t> b, size_t at, uint32_t v) {
        std::memcpy(&b[at], &v, 4);
        return b;
    };
    auto word = [](const std::vector<uint8_t>& b, size_t at) {
        uint32_t v;
        std::memcpy(&v, &b[at], 4);
        return v;
    };
    const std::vector<uint8_t> good = TexWriter(2, 39, 64, 32).build();
    const std::vector<uint8_t> vol = TexWriter(3, 39, 8, 8, 8).build();
    const std::vector<uint8_t> cub = TexWriter(6, 39, 8, 8).build();
    // The header words at offsets 4, 8 and 12. The first holds the version in its low 16 bits and
    // the kind in its top 4. The second holds 6 bits of level count, 13 of width and 13 of height:
    // 7 levels of 64 x 32 are 7 | 64 << 6 | 32 << 19 = 0x1001007. The third holds the image count,
    // the format and, in the upper half, the depth. The level offsets start at 16.
    const uint32_t a = word(good, 4), b = word(good, 8), c = word(good, 12);
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    // The 1 x 1 level is left out when loading, so the cut has to go further, into a level that is
    // really read.
    std::vector<uint8_t> truncated(good.begin(), good.end() - 5);   // into the 2 x 1 level
    std::vector<uint8_t> reversed = patch(patch(good, 16, word(good, 20)), 20, word(good, 16));
    // Each row breaks one rule and leaves the rest of the file valid, so a failure points at that
    // check. With 7 levels the offset table covers bytes 16 to 43, which is why an offset of 20
    // falls inside it.
    const Case cases[] = {
        {"magic", patch(good, 0, 0x00584553)},
        {"version", patch(good, 4, (a & ~0xFFFFu) | 0x97)},
        {"kind 4", patch(good, 4, (a & 0x0FFFFFFF) | 4u << 28)},
        {"kind 0", patch(good, 4, a & 0x0FFFFFFF)},
        {"no levels", patch(good, 8, b & ~0x3Fu)},
        {"more levels than the chain", patch(good, 8, (b & ~0x3Fu) | 8)},
        {"no width", patch(good, 8, b & ~(0x1FFFu << 6))},
        {"no height", patch(good, 8, b & 0x7FFFF)},
        {"format 48", patch(good, 12, (c & ~0xFF00u) | 48u << 8)},
        {"no image", patch(good, 12, c & ~0xFFu)},
        {"a depth format", patch(good, 12, (c & ~0xFF00u) | 15u << 8)},
        {"beyond the device", patch(good, 8, (b & 0x3F) | 8191u << 6 | 8191u << 19)},
        {"offset inside the table", patch(good, 16, 20)},
        {"offsets out of order", reversed},
        {"offset past the end", patch(good, 16, uint32_t(good.size()) + 4)},
        {"a level past the end", truncated},
        {"volume without depth", patch(vol, 12, word(vol, 12) & 0xFFFF)},
        {"cube of five", patch(cub, 12, (word(cub, 12) & ~0xFFu) | 5)},
        {"cube not square", patch(cub, 8, (word(cub, 8) & 0x7FFFF) | 4u << 19)},
        {"short header", std::vector<uint8_t>(good.begin(), good.begin() + 15)},
    };
    // The unpatched file must load first. Otherwise the failures below could have a cause other
    // than the patch.
    EXPECT_NE(load(good), nullptr);
    for (const Case& k : cases) {
        // Starts each row with an empty trace, so a line beginning with Create can only come from
        // this load. None may appear: the header has to be refused before the device is asked for
        // anything.
        clearTrace();
        EXPECT_EQ(load(k.bytes), nullptr) << k.what;
        EXPECT_TRUE(lines("Create").empty()) << k.what;
    }
}

// A few thousand deterministic mutations of valid files of each kind:
// each loads or fails, and nothing ends the program or strays out of bounds.
TEST_F(TextureResources, MutatedFilesLoadOrFailCleanly) {
    stopTrace();
    setDiscardFill(false);
    TexWriter plainW(2, 23, 64, 32), volumeW(3, 18, 8, 8, 4), cubeW(6, 39, 8, 8);
    const std::vector<uint8_t> files[] = {plainW.build(), volumeW.build(), cubeW.build()};
    // The fixed seed repeats the same sequence of numbers in each run, so a failing file can be
    // produced again. An added or removed rng() call changes every file after it.
    std::mt19937 rng(2026);
    int loaded = 0, failed = 0;
    for (int i = 0; i < 3000; ++i) {
        std::vector<uint8_t> b = files[i % 3];
        const uint32_t edits = 1 + rng() % 3;
        for (uint32_t e = 0; e < edits; ++e) {
            switch (rng() % 5) {
            // This edit stays within the first 160 bytes, where the header and the offsets are,
            // because a flipped bit in the texel data rarely decides whether a file loads.
            case 0: b[rng() % std::min<size_t>(b.size(), 160)] ^= uint8_t(1u << (rng() % 8)); break;
            case 1: b[rng() % b.size()] = uint8_t(rng()); break;
            case 2: {
                const size_t at = (rng() % 4) * 4;   // a whole header word
                const uint32_t v = rng();
                std::memcpy(&b[at], &v, 4);
                break;
            }
            case 3: b.resize(rng() % b.size()); break;
            default: b.insert(b.end(), rng() % 64, uint8_t(rng())); break;
            }
            // The cut above can leave no bytes at all, and the next edit takes a remainder by
            // b.size(), so one byte is put back.
            if (b.empty()) b.push_back(0);
        }
        // The quality varies too, from 0 to 7, so damaged level counts and offsets meet different
        // choices of the first level.
        auto r = load(b, rng() % 8);
        if (r) {
            ++loaded;
            ASSERT_NE(r->getTexture(), nullptr);
            EXPECT_GE(r->getTexture()->getLevelCount(), 1u);
        } else {
            ++failed;
        }
    }
    // Both outcomes must occur often in the 3000 files. If nearly all loaded or nearly all failed,
    // the mutations would no longer exercise both paths.
    EXPECT_GT(loaded, 100);
    EXPECT_GT(failed, 100);
}

TEST_F(TextureResources, TheResourceManagerLoadsTexFiles) {
    std::filesystem::create_directories("nativePC/tex");
    std::filesystem::create_directories("resource");
    TexWriter w(2, 39, 32, 32);
    ASSERT_TRUE(w.write("nativePC/tex/sample.tex"));
    sResource manager(0x100000);
    // The name carries neither the nativePC folder nor the extension, and the manager adds both to
    // reach the file written above. FLAG_NOW asks for the load within the call, so isLoaded() can
    // be checked at once.
    cResource* r = manager.getResource(&rTexture::DTI, "tex\\sample", sResource::FLAG_NOW);
    ASSERT_NE(r, nullptr);
    ASSERT_TRUE(r->isLoaded());
    auto* t = static_cast<rTexture*>(r);
    ASSERT_NE(t->getTexture(), nullptr);
    EXPECT_EQ(t->getTexture()->getLevelCount(), 5u);
    // The reference from getResource is given back while the manager still exists, and its threads
    // are stopped before it goes out of scope.
    r->release();
    manager.stopThreads();
}

// "stex" files come from the resource's own save.
std::vector<uint8_t> saveStex(rSceneTexture& t) {
    KxMemoryStream out;
    // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and cannot be
    // used in a function that returns one.
    EXPECT_TRUE(t.save(&out));
    const auto* p = static_cast<const uint8_t*>(out.getBuffer());
    return std::vector<uint8_t>(p, p + out.tell());
}

// Takes the bytes by value, since the stream needs a writable buffer. The copy and the stream live
// just as long as the load.
bool loadInto(rSceneTexture& t, std::vector<uint8_t> bytes) {
    KxMemoryStream in(bytes.data(), uint32_t(bytes.size()), KxMemoryStream::FLAG_READ);
    return t.load(&in);
}

// A file with the rates as given and the screen-relative bit: saved with a
// marker in the attribute word (the save keeps the rates then), which is
// then set to bit 8 in place.
std::vector<uint8_t> screenRelativeFile(float rate, uint32_t color) {
    rSceneTexture t;
    // Bit 8 is clear in this value, so save() writes the rates as they were set instead of working
    // them out from the size.
    constexpr uint32_t kMarker = 0x5A5A5A00u;
    t.mAttributes = kMarker;
    t.mWidthRate = t.mHeightRate = rate;
    t.mClearColor = color;
    std::vector<uint8_t> b = saveStex(t);
    // The marker as it lies in the file, low byte first. The search finds the attribute word by
    // its value, so the test does not depend on its offset.
    const uint8_t marker[4] = {0x00, 0x5A, 0x5A, 0x5A};
    auto at = std::search(b.begin(), b.end(), marker, marker + 4);
    EXPECT_NE(at, b.end());
    if (at != b.end()) {
        const uint32_t bit8 = rSceneTexture::ATTR_SCREEN_RELATIVE;
        std::memcpy(&*at, &bit8, 4);
    }
    return b;
}

TEST_F(TextureResources, SceneTexturesTakeTheirSizeFromTheScreenRates) {
    // The screen is 1280 x 720. A rate of 0.5 gives 640 x 360 exactly, while 0.33 gives 422.4 x
    // 237.6 and comes out as 424 x 240, both multiples of 8.
    struct Case {
        float rate;
        uint32_t w, h;
    } const cases[] = {{0.5f, 640, 360}, {0.33f, 424, 240}};
    for (const Case& c : cases) {
        rSceneTexture loaded;
        ASSERT_TRUE(loadInto(loaded, screenRelativeFile(c.rate, 0xFF102030u))) << c.rate;
        EXPECT_EQ(loaded.mWidth, c.w);
        EXPECT_EQ(loaded.mHeight, c.h);
        EXPECT_EQ(loaded.mClearColor, 0xFF102030u);
        EXPECT_EQ(loaded.mAttr, 0x12u);
        EXPECT_EQ(loaded.getRefCount(), 1);   // the file set the description only
        ASSERT_NE(loaded.getScene(), nullptr);
        ASSERT_NE(loaded.getTexture(), nullptr);
        // The resource has no separate copy: its texture is the very one its scene draws into.
        EXPECT_EQ(loaded.getTexture(), loaded.getScene()->getResultTexture());
        EXPECT_EQ(loaded.getTexture()->getWidth(), c.w);
        EXPECT_EQ(loaded.getTexture()->RefCount, 2);   // the view's and the resource's
    }
}

TEST_F(TextureResources, SceneTexturesSaveTheirDescription) {
    rSceneTexture source;
    // With this bit set, save() derives the rates from the size and the screen: 320 / 1280 and 180
    // / 720 are both 0.25.
    source.mAttributes = rSceneTexture::ATTR_SCREEN_RELATIVE;
    source.mWidth = 320;
    source.mHeight = 180;
    source.mHDR = 1;
    const std::vector<uint8_t> file = saveStex(source);
    EXPECT_FLOAT_EQ(source.mWidthRate, 0.25f);   // refreshed from the size
    rSceneTexture loaded;
    ASSERT_TRUE(loadInto(loaded, file));
    EXPECT_EQ(loaded.mWidth, 320u);
    EXPECT_EQ(loaded.mHDR, 1);
    // A size that works out to nothing fails before the device sees it.
    rSceneTexture none;
    // Saving accepts a width of 0 as well as the 100000 below, and it is the load that refuses
    // them. The same reader is used for both, so the second attempt starts from an object whose
    // load has already failed.
    none.mWidth = 0;
    rSceneTexture reader;
    EXPECT_FALSE(loadInto(reader, saveStex(none)));
    EXPECT_EQ(reader.getScene(), nullptr);
    rSceneTexture huge;
    huge.mWidth = 100000;
    EXPECT_FALSE(loadInto(reader, saveStex(huge)));
}

} // namespace

// The effect textures through the loader: the soft dot's alpha falls from
// 255 x (1 - 0.5 / 64) at the middle texels of 16 to 0 past the rim; the
// sheet's eight cells are dots of their tints, row by row.
TEST_F(TextureResources, TheSoftDotAndTheCellSheetLoad) {
    // Reads one 32-bit texel of the top level. Rows are found by the lock's RowPitch, which may be
    // larger than width x 4, and a failed lock yields 0.
    auto texel = [](nDraw::Texture* t, uint32_t x, uint32_t y) {
        const nDraw::Texture::LockInfo l = t->lock(0, 0, nullptr);
        uint32_t v = 0;
        if (l.pData) std::memcpy(&v, static_cast<const uint8_t*>(l.pData) + y * l.RowPitch + x * 4, 4);
        t->unlock(0);
        return v;
    };
    auto dot = load(content::softDotTexture(16));
    ASSERT_NE(dot, nullptr);
    nDraw::Texture* t = dot->getTexture();
    ASSERT_EQ(t->getWidth(), 16u);
    ASSERT_EQ(t->getHeight(), 16u);
    ASSERT_EQ(t->getLevelCount(), 1u);
    // The alpha is 255 x (1 - r x r), rounded, with r measured from texel centres and 1 at the
    // rim. Texel (8, 0) is 0.5 / 8 across and 7.5 / 8 up, so r x r = 0.8828 and 255 x 0.1172 =
    // 29.9 gives 30, or 0x1E. The corners lie past the rim: their alpha is 0, but the colour stays
    // white.
    struct Case {
        uint32_t x, y, argb;
    } const dots[] = {{7, 7, 0xFDFFFFFFu}, {8, 8, 0xFDFFFFFFu}, {0, 0, 0x00FFFFFFu},
                      {8, 0, 0x1EFFFFFFu}, {15, 8, 0x1EFFFFFFu}, {0, 15, 0x00FFFFFFu}};
    for (const Case& c : dots) EXPECT_EQ(texel(t, c.x, c.y), c.argb) << c.x << "," << c.y;

    auto sheet = load(content::cellSheetTexture(8));
    ASSERT_NE(sheet, nullptr);
    t = sheet->getTexture();
    ASSERT_EQ(t->getWidth(), 32u);
    ASSERT_EQ(t->getHeight(), 16u);
    for (uint32_t k = 0; k < 8; ++k) {
        // Four cells to a row, each 8 texels wide: cell 5 starts at x = 8, y = 8.
        const uint32_t x = (k % 4) * 8, y = (k / 4) * 8;
        // 255 x (1 - 0.5 / 16) in the middle, nothing in the corner.
        EXPECT_EQ(texel(t, x + 4, y + 4), 0xF7000000u | content::kCellSheetTints[k]) << k;
        // Outside its dot a cell keeps its tint with alpha 0, so the colour does not turn black
        // towards the edge.
        EXPECT_EQ(texel(t, x, y), content::kCellSheetTints[k]) << k;
    }
}

// The decals' scorch mark through the loader: soot in the middle, its rim
// ragged (the lobes reach further along +x than along +y), against
// golden_scorch_texture.py.
TEST_F(TextureResources, TheScorchMarkLoads) {
    auto scorch = load(content::scorchTexture(32));
    ASSERT_NE(scorch, nullptr);
    nDraw::Texture* t = scorch->getTexture();
    ASSERT_EQ(t->getWidth(), 32u);
    ASSERT_EQ(t->getHeight(), 32u);
    ASSERT_EQ(t->getLevelCount(), 1u);
    // One lock covers all the reads below and is released once after the loop.
    const nDraw::Texture::LockInfo l = t->lock(0, 0, nullptr);
    ASSERT_NE(l.pData, nullptr);
    // Pairs at equal distance from the middle show the ragged rim: alpha is 0x84 at (28, 16) but
    // 0x4C at (16, 28). The corner has alpha 0 and still carries a brown colour.
    struct Case {
        uint32_t x, y, argb;
    } const texels[] = {
        {16, 16, 0xFF140F09u}, {15, 15, 0xFF130E09u}, {24, 16, 0xD8322415u}, {16, 24, 0xC9362616u}, {28, 16, 0x84422F1Bu},
        {16, 28, 0x4C49331Du}, {0, 0, 0x00503820u},   {31, 16, 0x154E371Fu}, {8, 8, 0xAA3C2B19u},
    };
    for (const Case& c : texels) {
        uint32_t v = 0;
        std::memcpy(&v, static_cast<const uint8_t*>(l.pData) + c.y * l.RowPitch + c.x * 4, 4);
        EXPECT_EQ(v, c.argb) << c.x << "," << c.y;
    }
    t->unlock(0);
}
