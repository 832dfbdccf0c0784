// Screen effects in pictures: sprites of an e2d file drawn at their screen
// pixels through the unit manager, the primitive system and the
// rasterising device (tests/support/EffectFrame.h).
#include "content/E2dWriter.h"
#include "content/SampleEffects.h"
#include "content/TexWriter.h"
#include "engine/effect/effect2d/uEffect2D.h"
#include "engine/effect/resource/rEffect2D.h"
#include "engine/render/nDrawTexture.h"
#include "engine/scene/rRenderTargetTexture.h"
#include "platform/gfx/Trace.h"
#include "tests/support/EffectFrame.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using content::E2dWriter;
using efxframe::Picture;

constexpr uint32_t kLitAbove = 8;

struct Effect2DPicture : efxframe::EffectFrame {
    rTexture* dot = nullptr;
    rEffectAnim* dotAnim = nullptr;

    void onEnter() override {
        efxframe::EffectFrame::onEnter();
        // Screen pixels are reference pixels: no size adjustment.
        effects->mDefaultScreenSize = {int32_t(efxframe::kWidth), int32_t(efxframe::kHeight)};
        dot = load<rTexture>(content::softDotTexture(content::kSampleDotSize));
        dotAnim = load<rEffectAnim>(content::sampleDotAnim());
        ASSERT_NE(dot, nullptr);
        ASSERT_NE(dotAnim, nullptr);
    }
    // The file loaded, its entries taking the rig's dot and animation.
    rEffect2D* effect(const E2dWriter& w) {
        auto* r = load<rEffect2D>(w.build());
        for (uint32_t i = 0; r && i < r->getEntryCount(); ++i) {
            rEffect2D::EntryRes* e = r->getEntryRes(i);
            dot->addRef();
            dotAnim->addRef();
            e->release();
            for (rTexture*& t : e->mpTexture) {
                dot->addRef();
                t = dot;
            }
            dot->release();
            e->mpAnimOrModel = dotAnim;
            e->mFailure = 0;
        }
        return r;
    }
    uEffect2D* place(rEffect2D* r, float x, float y) {
        auto* u = new uEffect2D;
        u->mScreenPos[0] = x, u->mScreenPos[1] = y;
        u->setResource(r);
        EXPECT_TRUE(u->isBuilt());
        EXPECT_TRUE(addEffect(u));
        return u;
    }
    // Lit pixels farther than r from (cx, cy), and their mean distance.
    static uint32_t litBeyond(const Picture& p, float cx, float cy, float r, double* mean = nullptr) {
        uint32_t n = 0, all = 0;
        double sum = 0;
        p.forEach({0, 0, int32_t(p.width), int32_t(p.height)}, [&](uint32_t x, uint32_t y) {
            if (p.brightness(x, y) <= kLitAbove) return;
            const double d = std::hypot(double(x) + 0.5 - cx, double(y) + 0.5 - cy);
            sum += d, ++all;
            n += d > r;
        });
        if (mean) *mean = all ? sum / all : 0.0;
        return n;
    }
};

// A burst of 16 sprites, 12 pixels across, flying out at 3 pixels a step.
E2dWriter burstFile(uint32_t blend = 1) {
    E2dWriter w;
    w.baseFps = 60.0f;
    E2dWriter::Entry e;
    e.emit = E2dWriter::emitBlock(32, 3);
    e.emit.pair16(32, 16, 0);
    e.move = E2dWriter::spriteBlock("dot", "dot");
    e.move.u32(4, blend).pairF(368, 0.375f, 0.0f).pairF(384, 0.375f, 0.0f).u32(96, 16).u32(100, 16);
    e.hasDir = true;
    e.dirCode = 1;
    e.dir = E2dWriter::dirBlock(0.0f, 6.2831855f, 3.0f, 0.0f);
    w.entries.push_back(e);
    return w;
}

TEST_F(Effect2DPicture, ABurstLightsOnlyWithinItsRadiusAndItsRingGrows) {
    place(effect(burstFile()), 160.0f, 120.0f);
    double lastMean = -1.0;
    for (uint32_t f = 1; f <= 5; ++f) {
        SCOPED_TRACE(testing::Message() << "frame " << f);
        const Picture p = frame();
        // Each step moves a sprite 3 pixels; its half size and a pixel of rounding.
        const float reach = 3.0f * float(f) + 6.0f * std::sqrt(2.0f) + 1.0f;
        double mean = 0;
        EXPECT_EQ(litBeyond(p, 160.0f, 120.0f, reach, &mean), 0u);
        EXPECT_GT(p.litInside({140, 100, 180, 140}, kLitAbove), 40u);
        EXPECT_GT(mean, lastMean);
        lastMean = mean;
    }
    EXPECT_GT(lastMean, 12.0);
}

// The sprite quad holds texels: the soft dot is bright in its middle and
// fades towards its rim, so the texture is read across its cell.
TEST_F(Effect2DPicture, ASpriteShowsItsTextureAcrossTheCell) {
    E2dWriter w = burstFile(0);
    w.entries[0].emit.pair16(32, 1, 0);
    w.entries[0].move.pairF(368, 1.0f, 0.0f).pairF(384, 1.0f, 0.0f);
    w.entries[0].dir.pairF(8, 0.0f, 0.0f);
    place(effect(w), 100.0f, 80.0f);
    const Picture p = frame();
    EXPECT_GT(p.brightness(100, 80), 200u);
    EXPECT_LT(p.meanBrightness({84, 64, 116, 96}), 160.0);
    EXPECT_GT(p.litInside({84, 64, 116, 96}, kLitAbove), 300u);
    EXPECT_EQ(litBeyond(p, 100.0f, 80.0f, 24.0f), 0u);
}

TEST_F(Effect2DPicture, OverlappingAdditiveSpritesAreBrighterThanOne) {
    E2dWriter w = burstFile(1);
    w.entries[0].emit.pair16(32, 1, 0);
    w.entries[0].dir.pairF(8, 0.0f, 0.0f);
    w.entries[0].move.u32(32, 0xFF606060u).u32(36, 0xFF606060u);
    rEffect2D* r = effect(w);
    place(r, 80.0f, 120.0f);
    place(r, 80.0f, 120.0f);
    place(r, 240.0f, 120.0f);
    const Picture p = frame();
    const uint32_t two = p.brightness(80, 120), one = p.brightness(240, 120);
    EXPECT_GT(one, 60u);
    EXPECT_GT(two, one + 50) << "two " << two << ", one " << one;
}

TEST_F(Effect2DPicture, AWrappingSpriteShowsAtBothEdges) {
    E2dWriter w = burstFile(0);
    w.entries[0].emit.pair16(32, 1, 0).u32(56, 1);
    w.entries[0].dir.pairF(8, 0.0f, 0.0f);
    place(effect(w), 316.0f, 120.0f);
    const Picture p = frame();
    EXPECT_GT(p.litInside({300, 110, 320, 130}, kLitAbove), 20u);
    EXPECT_GT(p.litInside({0, 110, 4, 130}, kLitAbove), 10u) << "the copy shifted by the screen width";
}

// A ribbon along a straight line trail of 100 pixels, 6 pixels to each
// side: a band through its trail and nothing above or below it.
TEST_F(Effect2DPicture, ARibbonDrawsABandAlongItsTrail) {
    E2dWriter w;
    w.baseFps = 60.0f;
    E2dWriter::Entry e;
    e.emit = E2dWriter::emitBlock(4, 3);
    e.moveType = 1;
    e.move = E2dWriter::trailBlock(1, 8, "dot", "dot");
    e.move.u32(4, 1).u8(368, 2).pairF(384, 6.0f, 0.0f).pairF(432, 0.0f, 0.0f).pairF(432 + 16, 100.0f, 0.0f);
    w.entries.push_back(e);
    place(effect(w), 110.0f, 120.0f);
    const Picture p = frame();
    // The soft dot runs across the band and along it: its middle is bright.
    EXPECT_GT(p.litInside({140, 117, 180, 123}, kLitAbove), 200u);
    EXPECT_GT(p.brightness(160, 120), 100u);
    EXPECT_EQ(p.litInside({0, 0, int32_t(p.width), 112}, kLitAbove), 0u);
    EXPECT_EQ(p.litInside({0, 128, int32_t(p.width), int32_t(p.height)}, kLitAbove), 0u);
    EXPECT_EQ(p.litInside({0, 0, 108, int32_t(p.height)}, kLitAbove), 0u);
    EXPECT_EQ(p.litInside({212, 0, int32_t(p.width), int32_t(p.height)}, kLitAbove), 0u);
}

// A render target of w x h with its mip levels, as an "rtex" file would make.
rRenderTargetTexture* mapTarget(uint32_t w, uint32_t h, uint32_t levels) {
    auto* r = new rRenderTargetTexture;
    r->setTexture(nDraw::Texture::createEx(w, h, levels, 1, 39, nDraw::Buffer::USAGE_RENDERTARGET, 0, nullptr, nullptr));
    return r;
}

// Level 0 of a target read back (0xAARRGGBB), after the device's work on it.
Picture readBack(nDraw::Texture* t) {
    Picture p;
    p.width = t->getWidth(), p.height = t->getHeight();
    nDraw::Texture::LockInfo l = t->lock(0, 0, nullptr);
    if (l.pData) {
        for (uint32_t y = 0; y < p.height; ++y)
            for (uint32_t x = 0; x < p.width; ++x)
                p.pixels.push_back(static_cast<const uint32_t*>(l.pData)[y * (l.RowPitch / 4) + x]);
        t->unlock(0);
    }
    p.pixels.resize(size_t(p.width) * p.height, 0);
    return p;
}

bool startsWith(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

// A burst drawn into three 64 x 48 maps of three levels: nothing in the
// frame and nothing outside a render-target pass; in one, each map is
// bound with its depth scratch, cleared with its colour and drawn, the
// normal map through the layer target and its compose, then each mip level
// filtered from what was just drawn. The mask read back holds the sprites,
// white, around the burst's place.
TEST_F(Effect2DPicture, TheRenderTargetPassDrawsTheThreeMaps) {
    rRenderTargetTexture* maps[3] = {mapTarget(64, 48, 3), mapTarget(64, 48, 3), mapTarget(64, 48, 3)};
    rEffect2D* r = effect(burstFile());
    for (uint32_t i = 0; i < 3; ++i) r->setRenderTarget(i, maps[i]);
    uEffect2D* u = place(r, 32.0f, 24.0f);
    EXPECT_EQ(u->getPassCount(), 3u);
    u->mRTBaseMapColor = 0x80402010u;   // bytes red, green, blue, alpha
    u->mRTMaskMapAlpha = 0x40;
    // One depth scratch of each size for every unit; the layer is the unit's.
    ASSERT_NE(u->mpDepthScratch[0], nullptr);
    ASSERT_NE(u->mpLayerTarget, nullptr);
    EXPECT_EQ(u->mpDepthScratch[1]->getParent(), u->mpDepthScratch[0]);
    EXPECT_EQ(u->mpDepthScratch[2]->getParent(), u->mpDepthScratch[0]);
    EXPECT_EQ(u->mpLayerTarget->getWidth(), 64u);
    uEffect2D* other = place(r, 10.0f, 10.0f);
    EXPECT_EQ(other->mpDepthScratch[0]->getParent(), u->mpDepthScratch[0]);
    other->setSleepMode(true);

    stage->targetPassFlags = 1;
    Picture p;
    for (int i = 0; i < 3; ++i) p = frame();
    plat::gfx::startTrace();
    p = frame();
    EXPECT_EQ(p.litInside({0, 0, int32_t(p.width), int32_t(p.height)}, kLitAbove), 0u) << "drawn into the frame";
    // The frame's lines, up to the next frame's start.
    std::vector<std::string> lines;
    for (uint32_t i = 0; i < plat::gfx::traceCount(); ++i) {
        const std::string l = plat::gfx::traceLine(i);
        if (startsWith(l, "SetViewport(") || startsWith(l, "Clear(") || startsWith(l, "DrawIndexedPrimitive(") ||
            startsWith(l, "SetDepthStencilSurface("))
            lines.push_back(l.substr(0, l.find(" =")));
    }
    const Picture mask = readBack(maps[2]->getTexture());
    // Outside a render-target pass no map is drawn.
    stage->targetPassFlags = 0;
    plat::gfx::clearTrace();
    frame();
    EXPECT_EQ(plat::gfx::traceFind("SetViewport(0, 0, 64x48"), plat::gfx::traceCount()) << "drawn outside its pass";
    plat::gfx::stopTrace();
    // Each viewport with what followed it, in order.
    std::string seen;
    bool depth = false;
    for (const std::string& l : lines) {
        if (startsWith(l, "SetDepthStencilSurface(")) depth = l != "SetDepthStencilSurface(null)";
        else if (startsWith(l, "SetViewport(0, 0, 64x48")) seen += depth ? " map" : " compose";
        else if (startsWith(l, "SetViewport(0, 0, 32x24")) seen += " mip1";
        else if (startsWith(l, "SetViewport(0, 0, 16x12")) seen += " mip2";
        else if (startsWith(l, "SetViewport(")) seen += " frame";
        else if (startsWith(l, "Clear(0, 0x7, ")) seen += " clear(" + l.substr(14, 10) + ")";
        else if (startsWith(l, "DrawIndexedPrimitive(")) seen += " sprites";
    }
    EXPECT_NE(seen.find(" map clear(0x80102040) sprites mip1 mip2 map sprites compose mip1 mip2 map "
                        "clear(0x40000000) sprites mip1 mip2 frame"),
              std::string::npos)
        << seen;
    EXPECT_GT(mask.litInside({16, 8, 48, 40}, 200), 20u);
    EXPECT_EQ(mask.litInside({0, 0, 64, 4}, kLitAbove), 0u);
    uint32_t white = 0;
    mask.forEach({0, 0, 64, 48}, [&](uint32_t x, uint32_t y) {
        const uint32_t c = mask.at(x, y);
        white += ((c >> 16) & 0xFF) > 200 && ((c >> 8) & 0xFF) > 200 && (c & 0xFF) > 200;
    });
    EXPECT_GT(white, 20u);
    for (rRenderTargetTexture* m : maps) m->release();
}

} // namespace
