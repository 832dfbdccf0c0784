/*
 * Checks which textures a Scene view creates and puts into its numbered target sets, and how
 * rRenderTargetTexture turns a 16-byte file into a render target. Each view test sets the
 * renderer's capability bits where they matter, builds a Scene through the fixture, compares the
 * set pointers, formats and sizes, then releases the view. The texture tests pack a header with
 * rtexFile, feed it to loadRtex through a memory stream and inspect the resulting texture or the
 * null result. Both groups run on the same fixture, so they share one renderer setup and its call
 * trace.
 */
#include "engine/core/KxStream.h"
#include "engine/render/nDrawTexture.h"
#include "engine/scene/nDrawScene.h"
#include "engine/scene/rRenderTargetTexture.h"
#include "tests/engine/render/RenderFixture.h"

#include <random>

namespace {

using nDraw::Scene;
using nDraw::Texture;
using namespace plat::gfx;

struct SceneViews : RenderFixture {
    void onEnter() override {
        RenderFixture::onEnter();
        make();
    }
    // The caller owns the returned view and must call release() on it. The defaults give one light
    // target, mode 3 and a 64 x 32 size, so a test names only what it varies. Scene takes width
    // and height first, while here they come last.
    Scene* view(uint32_t type, uint32_t ms, uint32_t flags, uint32_t count = 1, uint32_t mode = 3, uint32_t w = 64,
                uint32_t h = 32) {
        return new Scene(w, h, type, ms, flags, 0.0f, 0xFF404040u, count, mode);
    }
};

// From light_format_golden.py: capability bits, mode, count, format, mode after.
struct FormatRow {
    // The count is signed because the table also tries -1, a value outside the range that yields
    // special formats.
    uint32_t c, mode;
    int32_t count;
    uint32_t format, modeAfter;
};
// The rows cover 8 capability values (0 to 14, even), 5 modes and 5 counts, 200 in all. Mode 4 and
// the counts -1 and 3 give format 39 with the mode kept. When mode 1 or 2 with a count of 0 to 2
// finds no better format than 39, the mode becomes 3: {4, 1, 0} gives 39 and mode 3, while {4, 1,
// 2} gives 6 and keeps mode 1.
const FormatRow kFormats[] = {
    {0, 0, -1, 39, 0}, {0, 0, 0, 39, 0}, {0, 0, 1, 39, 0}, {0, 0, 2, 39, 0}, {0, 0, 3, 39, 0}, {0, 1, -1, 39, 1},
    {0, 1, 0, 39, 3}, {0, 1, 1, 39, 3}, {0, 1, 2, 39, 3}, {0, 1, 3, 39, 1}, {0, 2, -1, 39, 2}, {0, 2, 0, 39, 3},
    {0, 2, 1, 39, 3}, {0, 2, 2, 39, 3}, {0, 2, 3, 39, 2}, {0, 3, -1, 39, 3}, {0, 3, 0, 39, 3}, {0, 3, 1, 39, 3},
    {0, 3, 2, 39, 3}, {0, 3, 3, 39, 3}, {0, 4, -1, 39, 4}, {0, 4, 0, 39, 4}, {0, 4, 1, 39, 4}, {0, 4, 2, 39, 4},
    {0, 4, 3, 39, 4}, {2, 0, -1, 39, 0}, {2, 0, 0, 39, 0}, {2, 0, 1, 39, 0}, {2, 0, 2, 39, 0}, {2, 0, 3, 39, 0},
    {2, 1, -1, 39, 1}, {2, 1, 0, 2, 1}, {2, 1, 1, 2, 1}, {2, 1, 2, 2, 1}, {2, 1, 3, 39, 1}, {2, 2, -1, 39, 2},
    {2, 2, 0, 2, 2}, {2, 2, 1, 2, 2}, {2, 2, 2, 2, 2}, {2, 2, 3, 39, 2}, {2, 3, -1, 39, 3}, {2, 3, 0, 39, 3},
    {2, 3, 1, 39, 3}, {2, 3, 2, 39, 3}, {2, 3, 3, 39, 3}, {2, 4, -1, 39, 4}, {2, 4, 0, 39, 4}, {2, 4, 1, 39, 4},
    {2, 4, 2, 39, 4}, {2, 4, 3, 39, 4}, {4, 0, -1, 39, 0}, {4, 0, 0, 39, 0}, {4, 0, 1, 39, 0}, {4, 0, 2, 6, 0},
    {4, 0, 3, 39, 0}, {4, 1, -1, 39, 1}, {4, 1, 0, 39, 3}, {4, 1, 1, 39, 3}, {4, 1, 2, 6, 1}, {4, 1, 3, 39, 1},
    {4, 2, -1, 39, 2}, {4, 2, 0, 39, 3}, {4, 2, 1, 39, 3}, {4, 2, 2, 6, 2}, {4, 2, 3, 39, 2}, {4, 3, -1, 39, 3},
    {4, 3, 0, 39, 3}, {4, 3, 1, 39, 3}, {4, 3, 2, 6, 3}, {4, 3, 3, 39, 3}, {4, 4, -1, 39, 4}, {4, 4, 0, 39, 4},
    {4, 4, 1, 39, 4}, {4, 4, 2, 39, 4}, {4, 4, 3, 39, 4}, {6, 0, -1, 39, 0}, {6, 0, 0, 39, 0}, {6, 0, 1, 39, 0},
    {6, 0, 2, 6, 0}, {6, 0, 3, 39, 0}, {6, 1, -1, 39, 1}, {6, 1, 0, 2, 1}, {6, 1, 1, 2, 1}, {6, 1, 2, 2, 1},
    {6, 1, 3, 39, 1}, {6, 2, -1, 39, 2}, {6, 2, 0, 2, 2}, {6, 2, 1, 2, 2}, {6, 2, 2, 2, 2}, {6, 2, 3, 39, 2},
    {6, 3, -1, 39, 3}, {6, 3, 0, 39, 3}, {6, 3, 1, 39, 3}, {6, 3, 2, 6, 3}, {6, 3, 3, 39, 3}, {6, 4, -1, 39, 4},
    {6, 4, 0, 39, 4}, {6, 4, 1, 39, 4}, {6, 4, 2, 39, 4}, {6, 4, 3, 39, 4}, {8, 0, -1, 39, 0}, {8, 0, 0, 39, 0},
    {8, 0, 1, 39, 0}, {8, 0, 2, 39, 0}, {8, 0, 3, 39, 0}, {8, 1, -1, 39, 1}, {8, 1, 0, 39, 3}, {8, 1, 1, 39, 3},
    {8, 1, 2, 38, 1}, {8, 1, 3, 39, 1}, {8, 2, -1, 39, 2}, {8, 2, 0, 39, 3}, {8, 2, 1, 39, 3}, {8, 2, 2, 38, 2},
    {8, 2, 3, 39, 2}, {8, 3, -1, 39, 3}, {8, 3, 0, 39, 3}, {8, 3, 1, 39, 3}, {8, 3, 2, 39, 3}, {8, 3, 3, 39, 3},
    {8, 4, -1, 39, 4}, {8, 4, 0, 39, 4}, {8, 4, 1, 39, 4}, {8, 4, 2, 39, 4}, {8, 4, 3, 39, 4}, {10, 0, -1, 39, 0},
    {10, 0, 0, 39, 0}, {10, 0, 1, 39, 0}, {10, 0, 2, 39, 0}, {10, 0, 3, 39, 0}, {10, 1, -1, 39, 1}, {10, 1, 0, 2, 1},
    {10, 1, 1, 2, 1}, {10, 1, 2, 38, 1}, {10, 1, 3, 39, 1}, {10, 2, -1, 39, 2}, {10, 2, 0, 2, 2}, {10, 2, 1, 2, 2},
    {10, 2, 2, 2, 2}, {10, 2, 3, 39, 2}, {10, 3, -1, 39, 3}, {10, 3, 0, 39, 3}, {10, 3, 1, 39, 3}, {10, 3, 2, 39, 3},
    {10, 3, 3, 39, 3}, {10, 4, -1, 39, 4}, {10, 4, 0, 39, 4}, {10, 4, 1, 39, 4}, {10, 4, 2, 39, 4}, {10, 4, 3, 39, 4},
    {12, 0, -1, 39, 0}, {12, 0, 0, 39, 0}, {12, 0, 1, 39, 0}, {12, 0, 2, 6, 0}, {12, 0, 3, 39, 0}, {12, 1, -1, 39, 1},
    {12, 1, 0, 39, 3}, {12, 1, 1, 39, 3}, {12, 1, 2, 38, 1}, {12, 1, 3, 39, 1}, {12, 2, -1, 39, 2}, {12, 2, 0, 39, 3},
    {12, 2, 1, 39, 3}, {12, 2, 2, 38, 2}, {12, 2, 3, 39, 2}, {12, 3, -1, 39, 3}, {12, 3, 0, 39, 3}, {12, 3, 1, 39, 3},
    {12, 3, 2, 6, 3}, {12, 3, 3, 39, 3}, {12, 4, -1, 39, 4}, {12, 4, 0, 39, 4}, {12, 4, 1, 39, 4}, {12, 4, 2, 39, 4},
    {12, 4, 3, 39, 4}, {14, 0, -1, 39, 0}, {14, 0, 0, 39, 0}, {14, 0, 1, 39, 0}, {14, 0, 2, 6, 0}, {14, 0, 3, 39, 0},
    {14, 1, -1, 39, 1}, {14, 1, 0, 2, 1}, {14, 1, 1, 2, 1}, {14, 1, 2, 38, 1}, {14, 1, 3, 39, 1}, {14, 2, -1, 39, 2},
    {14, 2, 0, 2, 2}, {14, 2, 1, 2, 2}, {14, 2, 2, 2, 2}, {14, 2, 3, 39, 2}, {14, 3, -1, 39, 3}, {14, 3, 0, 39, 3},
    {14, 3, 1, 39, 3}, {14, 3, 2, 6, 3}, {14, 3, 3, 39, 3}, {14, 4, -1, 39, 4}, {14, 4, 0, 39, 4}, {14, 4, 1, 39, 4},
    {14, 4, 2, 39, 4}, {14, 4, 3, 39, 4},
};

TEST(SceneLightFormats, EveryCombinationOfCapabilityBitsModeAndCount) {
    for (const FormatRow& r : kFormats) {
        // The function takes the mode by pointer and may rewrite it, so it gets a copy; the row
        // stays intact for the failure message.
        uint32_t mode = r.mode;
        EXPECT_EQ(Scene::lightAccumulationFormat(&mode, r.count, r.c), r.format)
            << "c " << r.c << " mode " << r.mode << " count " << r.count;
        EXPECT_EQ(mode, r.modeAfter) << "c " << r.c << " mode " << r.mode << " count " << r.count;
    }
}

TEST_F(SceneViews, APlainViewFillsItsColourSets) {
    Scene* s = view(0, 0, 0);
    // Indexing from the address of set 0 relies on the sets lying next to each other in one array.
    const Scene::TargetSet* sets = &s->getSet(0);
    // With no flags given, these passes have no targets at all, neither colour nor depth.
    for (uint32_t n : {0u, 1u, 2u, 4u, 5u, 6u, 7u, 8u, 9u, 10u}) {
        EXPECT_EQ(sets[n].mpColor[0], nullptr) << n;
        EXPECT_EQ(sets[n].mpDepth, nullptr) << n;
    }
    for (uint32_t n : {3u, 17u}) {
        EXPECT_EQ(sets[n].mpColor[0], s->mpZPrepass) << n;
        EXPECT_EQ(sets[n].mpDepth, s->mpRenderDepth) << n;
    }
    // Without multisampling, drawing and reading share one depth texture; the multisampled test
    // below expects two different ones.
    EXPECT_EQ(s->mpRenderDepth, s->mpDepthStencil);
    for (uint32_t n : {11u, 12u, 13u, 14u, 15u, 16u, 18u}) {
        EXPECT_EQ(sets[n].mpColor[0], s->mpRTMainTarget) << n;
        EXPECT_EQ(sets[n].mpColor[1], nullptr) << n;
        EXPECT_EQ(sets[n].mpDepth, s->mpRenderDepth) << n;
        EXPECT_EQ(sets[n].mpResult, s->mpMainTarget) << n;
    }
    // Set 19 draws into the main target with no depth bound, unlike the sets before it.
    EXPECT_EQ(sets[19].mpColor[0], s->mpRTMainTarget);
    EXPECT_EQ(sets[19].mpDepth, nullptr);
    for (uint32_t n = 20; n <= 23; ++n) {
        EXPECT_EQ(sets[n].mpColor[0], s->mpRTPostTarget) << n;
        EXPECT_EQ(sets[n].mpDepth, s->mpDepthStencil) << n;
        EXPECT_EQ(sets[n].mpResult, s->mpPostTarget) << n;
    }
    EXPECT_EQ(s->getResultTexture(), s->mpPostTarget);
    // The renderer reads sRGB, so W is 40; equal descriptions alias.
    EXPECT_EQ(s->mpRTMainTarget->Format, 40u);
    EXPECT_EQ(s->mpRTPostTarget->getParent(), s->mpRTMainTarget);
    EXPECT_EQ(s->mpPostTarget->getParent(), s->mpMainTarget);
    // A set's colour slot is looked up as a render target view of level 0; an unused slot gives
    // null instead of failing.
    EXPECT_EQ(s->getTargetTexture(20, 0), s->mpRTPostTarget->getRenderTargetView(0));
    EXPECT_EQ(s->getTargetTexture(20, 1), nullptr);
    uint32_t w = 0, h = 0;
    s->getTargetSize(&w, &h);
    EXPECT_EQ(w, 64u);
    EXPECT_EQ(h, 32u);
    s->release();
}

TEST_F(SceneViews, DeferredTranslucentViewsFillEverySet) {
    // The capability bits must be in place before the view is built, since its formats are chosen
    // then. The value is 12, so with mode 1 and two targets the format table's row {12, 1, 2}
    // gives the 38 expected below.
    render->mRenderTargetBlend = 0x4 | 0x8;
    const uint32_t flags = 0x4 | 0x8 | 0x10 | 0x20 | 0x2000 | 0x4000 | 0x10000 | 0x20000;
    // Multisampling is asked for with 2 here so that the next check can show it being dropped.
    Scene* s = view(5, 2, flags, 2, 1);
    EXPECT_EQ(s->mMultisample, 0u);   // deferred lighting has no multisampling
    EXPECT_EQ(s->mpRTMainTarget->getKind(), Texture::TEXKIND_2D);
    const Scene::TargetSet* sets = &s->getSet(0);
    EXPECT_EQ(sets[2].mpColor[0], s->mpBackFaceDepthStencil);
    EXPECT_EQ(sets[3].mpColor[0], s->mpDepthStencil);
    EXPECT_EQ(sets[4].mpColor[0], s->mpGBuffer);
    EXPECT_EQ(sets[5].mpResult, s->mpGBuffer);
    EXPECT_EQ(sets[6].mpColor[0], s->mpLightMask);
    EXPECT_EQ(sets[7].mpColor[0], s->mpLightAccumulation0);
    EXPECT_EQ(sets[7].mpColor[1], s->mpLightAccumulation1);
    EXPECT_EQ(sets[8].mpColor[1], s->mpDSFBufferTrans);
    // The translucent light set uses the reduced depth, the same texture set 18 is checked against
    // below.
    EXPECT_EQ(sets[8].mpDepth, s->mpReductionDepth);
    EXPECT_EQ(sets[9].mpColor[1], s->mpLightAccumulationTrans1);
    EXPECT_EQ(sets[10].mpColor[0], s->mpAmbientMask);
    EXPECT_EQ(sets[14].mpColor[0], s->mpBlendTarget);
    EXPECT_EQ(sets[14].mpDepth, s->mpDepthStencil);
    EXPECT_EQ(sets[18].mpColor[0], s->mpMainTargetReduction);
    EXPECT_EQ(sets[18].mpDepth, s->mpReductionDepth);
    EXPECT_EQ(s->mpLightAccumulation0->Format, 38u);   // mode 1, two targets, format 38 usable
    // From a view 64 wide, the reduced target is half (32) and the quarter target 16.
    EXPECT_EQ(s->mpMainTargetReduction->getWidth(), 32u);
    EXPECT_EQ(s->mpHDRQuarterTarget->getWidth(), 16u);
    EXPECT_EQ(s->mpMainTarget->Format, 40u);            // type 5: W
    EXPECT_EQ(s->mpPostTarget->Format, 6u);             // type 5: format 6 when usable
    EXPECT_EQ(s->mpStencil->getParent(), s->mpDepthStencil);   // an equal description aliases
    EXPECT_NE(s->mpDepthStencil->getRenderTargetView(0), nullptr);
    s->release();
}

TEST_F(SceneViews, MultisampledViewsDrawIntoSamplesAndResolveIntoTextures) {
    render->mRenderTargetBlend = 0;   // no float targets on this device
    // The view is asked for as type 2, but with the capability bits at 0 it ends up as type 1,
    // checked below.
    Scene* s = view(2, 2, 0x4);
    EXPECT_EQ(s->mpRTMainTarget->getKind(), Texture::TEXKIND_2DMS);
    EXPECT_EQ(s->mpRenderDepth->getKind(), Texture::TEXKIND_2DMS);
    // The samples need a depth texture of their own, so the aliasing seen in the plain view must
    // not happen here.
    EXPECT_NE(s->mpRenderDepth, s->mpDepthStencil);
    EXPECT_EQ(s->mpMainTarget->getKind(), Texture::TEXKIND_2D);
    EXPECT_EQ(s->mType, 1u);   // type 1 from here on
    EXPECT_EQ(s->mpRTMainTarget->Format, 40u);
    plat::gfx::SurfaceDesc d{};
    // The description is read from the device surface itself, so this proves that the setting 2
    // reached the device as four samples, not just that the wrapper's kind is right.
    s->mpRTMainTarget->getRenderTargetView(0)->getHandle()->GetDesc(&d);
    EXPECT_EQ(d.MultiSampleType, plat::gfx::D3DMULTISAMPLE_4_SAMPLES);
    EXPECT_EQ(s->getSet(11).mpDepth, s->mpRenderDepth);
    s->release();
    // The same type with capability bit 0x2 and no multisampling: now the main target gets format
    // 2, while the post target stays at 40.
    render->mRenderTargetBlend = 0x2;
    s = view(2, 0, 0x800);
    EXPECT_EQ(s->mpMainTarget->Format, 2u);
    EXPECT_EQ(s->mpPostTarget->Format, 40u);
    // The mask leaves the top byte of the flags out of the comparison; the other 24 bits must
    // match exactly.
    EXPECT_EQ(s->mpMainTarget->MiscFlags & 0xFFFFFF, 0xF00020u);
    s->release();
}

TEST_F(SceneViews, ATargetThatCannotBeMadeStaysNull) {
    Scene* empty = view(0, 0, 0x20 | 0x8, 1, 3, 0, 32);
    EXPECT_EQ(empty->mpRTMainTarget, nullptr);
    EXPECT_EQ(empty->getTargetTexture(20, 0), nullptr);
    // Starting from 7 shows that the 0 is really written. The height pointer may be null when only
    // the width is wanted.
    uint32_t w = 7;
    empty->getTargetSize(&w, nullptr);
    EXPECT_EQ(w, 0u);
    empty->release();
    // Halving or quartering 1 gives 0, so the full-size target exists while the smaller ones stay
    // null, and set 18 has nothing to draw into.
    Scene* tiny = view(0, 0, 0x20 | 0x8, 1, 3, 1, 1);   // no half or quarter size
    EXPECT_NE(tiny->mpRTMainTarget, nullptr);
    EXPECT_EQ(tiny->mpMainTargetReduction, nullptr);
    EXPECT_EQ(tiny->mpHDRQuarterTarget, nullptr);
    EXPECT_EQ(tiny->getSet(18).mpColor[0], nullptr);
    tiny->release();
}

// ---- render-target textures ----

std::vector<uint8_t> rtexFile(uint32_t kind, uint32_t format, uint32_t levels, uint32_t w, uint32_t h, bool relative,
                              uint32_t version = 153, bool target = true) {
    // The header is four 32-bit words. The second holds the version with the kind from bit 28, the
    // third the format from bit 8 with the relative flag at bit 29 and the target flag at bit 30.
    // The last holds the levels in bits 0 to 5, the width from bit 6 and the height from bit 19,
    // 13 bits each. Kind 1, format 39, 1 level, 2048 x 1024, relative, packs to 0x10000099,
    // 0x60002700 and 0x20020001 after the first word.
    std::vector<uint8_t> f(16);
    const uint32_t words[4] = {0x00585452u, version | kind << 28,
                               format << 8 | (relative ? 1u << 29 : 0) | (target ? 1u << 30 : 0),
                               levels | w << 6 | h << 19};
    std::memcpy(f.data(), words, 16);
    return f;
}

std::unique_ptr<rRenderTargetTexture> loadRtex(std::vector<uint8_t> bytes, const char* path = "tex\\target") {
    auto r = std::make_unique<rRenderTargetTexture>();
    // The path has to be set before load, because the name can decide the format.
    std::snprintf(r->mPath, sizeof r->mPath, "%s", path);
    // The stream reads from the by-value copy of the bytes, which lives until this function
    // returns.
    KxMemoryStream s(bytes.data(), uint32_t(bytes.size()), KxMemoryStream::FLAG_READ);
    if (!r->load(&s)) return nullptr;
    return r;
}

using RenderTargetTextures = SceneViews;

TEST_F(RenderTargetTextures, SizesFollowTheBackBuffer) {
    // A relative size fits a fraction in 4096ths of a 1280 x 720 back buffer: 2048/4096 of 1280 is
    // 640, and 1024/4096 of 720 is 180.
    auto r = loadRtex(rtexFile(1, 39, 1, 2048, 1024, true));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->getTexture()->getWidth(), 640u);
    EXPECT_EQ(r->getTexture()->getHeight(), 180u);
    EXPECT_NE(r->getTexture()->MiscFlags & Texture::MISC_SCREEN_RELATIVE, 0u);
    EXPECT_EQ(r->mAttr, 16u);
    // An absolute size with 4 levels comes out as a single level 512 wide, which is 4096 halved
    // three times. The inverse width still follows the 4096 written in the file.
    r = loadRtex(rtexFile(1, 39, 4, 4096, 4096, false));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->getTexture()->getWidth(), 512u);
    EXPECT_EQ(r->getTexture()->getLevelCount(), 1u);
    EXPECT_FLOAT_EQ(r->mInvWidth, 1.0f / 4096);
    r = loadRtex(rtexFile(1, 39, 0, 4096, 64, false));   // a count of 0 stays the full chain
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->getTexture()->getWidth(), 1024u);
    // A full chain from 1024 down to 1 has 11 levels.
    EXPECT_EQ(r->getTexture()->getLevelCount(), 11u);
    r = loadRtex(rtexFile(6, 39, 2, 64, 64, false));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->getTexture()->getKind(), Texture::TEXKIND_CUBE);
    EXPECT_EQ(r->getTexture()->MiscFlags & 0x208008, 0x208008u);
}

TEST_F(RenderTargetTextures, NamesWithAMapTokenTakeFormat39) {
    // A token counts in either case after an underscore, hyphen or backslash, and pm2 shows one
    // with a digit. Longer words such as NMAP, a token naming a leading folder and an empty path
    // do not count.
    const struct {
        const char* path;
        bool token;
    } names[] = {{"effect\\water_NM_01", true}, {"effect/a-dm", true}, {"x\\pm2", true}, {"tex\\foo_nm", true},
                 {"tex\\NMAP", false},          {"npm", false},        {"NM\\other", false}, {"", false}};
    for (const auto& n : names) EXPECT_EQ(rRenderTargetTexture::nameChoosesFormat(n.path), n.token) << n.path;
    // The file asks for format 2 but the name overrides it with 39; the same bytes under a plain
    // name keep format 2 below.
    auto r = loadRtex(rtexFile(2, 2, 1, 64, 64, false), "effect\\water_NM_01");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->getTexture()->Format, 39u);
    EXPECT_EQ(r->getTexture()->MiscFlags & 0x60F000, 0x60F000u);
    r = loadRtex(rtexFile(2, 2, 1, 64, 64, false), "effect\\water");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->getTexture()->Format, 2u);
}

TEST_F(RenderTargetTextures, BadFilesFailBeforeTheDevice) {
    // Most cases spoil one field of a header that is otherwise loadable. A relative 1 x 1 rounds
    // down to no pixels, 9 levels exceed the 7 that a 64 x 64 chain has, and 15 bytes are one
    // short of the header.
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } const cases[] = {
        {"version", rtexFile(1, 39, 1, 64, 64, false, 152)},
        {"not a render target", rtexFile(1, 39, 1, 64, 64, false, 153, false)},
        {"kind 3", rtexFile(3, 39, 1, 64, 64, false)},
        {"no width", rtexFile(1, 39, 1, 0, 64, false)},
        {"a fraction that is nothing", rtexFile(1, 39, 1, 1, 1, true)},
        {"a block format", rtexFile(1, 19, 1, 64, 64, false)},
        {"a depth format", rtexFile(1, 15, 1, 64, 64, false)},
        {"format 48", rtexFile(1, 48, 1, 64, 64, false)},
        {"levels beyond the chain", rtexFile(1, 39, 9, 64, 64, false)},
        {"short", std::vector<uint8_t>(15, 0)},
    };
    for (const Case& c : cases) {
        // Clearing the trace for each case ties any creation call found afterwards to that file
        // alone.
        clearTrace();
        EXPECT_EQ(loadRtex(c.bytes), nullptr) << c.what;
        EXPECT_TRUE(lines("Create").empty()) << c.what;
    }
}

TEST_F(RenderTargetTextures, ASavedTargetLoadsAgain) {
    // A relative size is used so that saving has to keep the fraction: writing the pixel size
    // instead would make the reloaded texture a different size.
    auto r = loadRtex(rtexFile(1, 2, 1, 1024, 2048, true));
    ASSERT_NE(r, nullptr);
    KxMemoryStream out;
    ASSERT_TRUE(r->save(&out));
    // The write position after saving is the length of the file, which must again be exactly the
    // 16-byte header.
    std::vector<uint8_t> bytes(static_cast<const uint8_t*>(out.getBuffer()),
                               static_cast<const uint8_t*>(out.getBuffer()) + out.tell());
    ASSERT_EQ(bytes.size(), 16u);
    auto again = loadRtex(bytes);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->getTexture()->getWidth(), r->getTexture()->getWidth());
    EXPECT_EQ(again->getTexture()->getHeight(), r->getTexture()->getHeight());
    EXPECT_EQ(again->getTexture()->Format, 2u);
}

TEST_F(RenderTargetTextures, MutatedFilesLoadOrFailCleanly) {
    stopTrace();
    const std::vector<uint8_t> files[] = {rtexFile(1, 39, 3, 256, 128, false), rtexFile(2, 2, 1, 1024, 2048, true),
                                          rtexFile(6, 39, 2, 32, 32, false)};
    // A fixed seed makes every run try the same files, so a failure can be repeated.
    std::mt19937 rng(153);
    int loaded = 0;
    for (int i = 0; i < 3000; ++i) {
        std::vector<uint8_t> b = files[i % 3];
        for (uint32_t e = 0, n = 1 + rng() % 3; e < n; ++e) {
            // One edit in four overwrites any byte, the first word included; the others flip a
            // single bit in bytes 4 to 15, which leaves the first word intact so that more files
            // get past the earliest check.
            if (rng() % 4 == 0) b[rng() % b.size()] = uint8_t(rng());
            else b[4 + rng() % 12] ^= uint8_t(1u << (rng() % 8));
        }
        // Cutting the file to 0 to 15 bytes must come after the edits, which index a full 16 bytes
        // and would divide by zero on an empty file.
        if (rng() % 16 == 0) b.resize(rng() % 16);
        // Alternating the name runs both ways of choosing the format. As files rotate by 3 and
        // names by 2, every pairing comes up within six rounds.
        auto r = loadRtex(b, i % 2 ? "x\\a_NM" : "x\\plain");
        if (r) {
            ++loaded;
            EXPECT_NE(r->getTexture(), nullptr);
        }
    }
    // This guards the test itself: if nearly every mutated file were refused, the loading path
    // would hardly be exercised.
    EXPECT_GT(loaded, 100);
}

} // namespace
