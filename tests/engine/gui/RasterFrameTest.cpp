// One engine frame turned into pixels: the draw context records a GUI frame
// (a 0.5-grey clear drawn as a quad, a blended rectangle, stencil masks and
// what they clip, a mask texture, a text in the sample font) and the final
// image through the DAC table; the drawing
// device runs it with the sample pack's mapped programs, and the back buffer
// equals the picture raster_frame_golden.py paints from the drawing rules.
#include "GuiDrawFixture.h"
#include "content/GuiWriter.h"
#include "content/ShaderMapping.h"
#include "engine/core/KxStream.h"
#include "engine/gui/GUITables.h"
#include "engine/gui/cGUIObjMessage.h"
#include "engine/gui/rGUIFont.h"
#include "engine/gui/sGUI.h"
#include "engine/render/cPrim.h"
#include "engine/render/rTexture.h"
#include "engine/scene/sPrimitive.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

struct GoldenRect {
    int32_t left, top, right, bottom;
    uint32_t rgb;
};
#include "raster_frame_golden.inc"

struct RasterFrame : GuiDrawFixture {
    std::unique_ptr<sGUI> gui;
    std::unique_ptr<sPrimitive> primitives;
    nGUI::AlphaMaskTarget mask;

    void onEnter() override {
        plat::gfx::setRasterising(true);
        GuiDrawFixture::onEnter();
        render->setDACCorrect(1);
        // The sample font in slot 0, its page made from the font page writer.
        gui.reset(new sGUI(4096));
        primitives.reset(new sPrimitive(0x100000, 0x40000));
        rGUIFont::sAcquirePages = false;
        std::vector<uint8_t> b = content::writeGfd("font\\t", 8, 0);
        KxMemoryStream s(b.data(), uint32_t(b.size()), KxMemoryStream::FLAG_READ);
        auto* f = new rGUIFont;
        ASSERT_TRUE(f->load(&s));
        rGUIFont::sAcquirePages = true;
        std::vector<uint8_t> page = content::writeFontPage();
        KxMemoryStream ps(page.data(), uint32_t(page.size()), KxMemoryStream::FLAG_READ);
        auto* t = new rTexture;
        ASSERT_TRUE(t->load(&ps));
        ASSERT_EQ(f->mTextureNum, 1u);
        ASSERT_NE(f->mpPages, nullptr);
        f->mpPages[0] = t;   // released with the font
        gui->setFontSlot(f, 0);
        // The GUI's alpha mask target, screen-sized.
        mask.mpTexture = nDraw::Texture::createEx(1280, 720, 1, 1, 39, 2, 0, nullptr, nullptr);
        ASSERT_NE(mask.mpTexture, nullptr);
        mask.mpView = mask.mpTexture->getRenderTargetView(0);
    }
    void TearDown() override {
        if (mask.mpTexture) mask.mpTexture->release();
        primitives.reset();
        gui.reset();
        GuiDrawFixture::TearDown();
        plat::gfx::setRasterising(false);
    }
    std::vector<uint32_t> backBuffer(uint32_t& w, uint32_t& h) {
        using namespace plat::gfx;
        Device* dev = render->getDevice();
        Surface* back = nullptr;
        std::vector<uint32_t> out;
        if (dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back) != D3D_OK) return out;
        SurfaceDesc desc{};
        back->GetDesc(&desc);
        w = desc.Width;
        h = desc.Height;
        Surface* copy = nullptr;
        if (dev->CreateOffscreenPlainSurface(w, h, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr) == D3D_OK &&
            dev->GetRenderTargetData(back, copy) == D3D_OK) {
            LockedRect lr{};
            if (copy->LockRect(&lr, nullptr, 0) == D3D_OK) {
                for (uint32_t y = 0; y < h; ++y)
                    for (uint32_t x = 0; x < w; ++x)
                        out.push_back(static_cast<const uint32_t*>(lr.pBits)[y * (lr.Pitch / 4) + x]);
                copy->UnlockRect();
            }
        }
        if (copy) copy->Release();
        back->Release();
        return out;
    }
};

// Pixels of a 1280 x 720 picture off its golden rectangles (painted in
// order) by more than 1 in the channels from bit `lo` to `hi` (the device's
// integer paths); the first few are reported.
template <size_t N>
uint32_t mismatches(const char* what, const uint32_t* px, uint32_t pitch, const GoldenRect (&rects)[N], int lo, int hi) {
    std::vector<uint32_t> want(size_t(kFrameWidth) * kFrameHeight, 0);
    for (const GoldenRect& r : rects)
        for (int32_t y = r.top; y < r.bottom; ++y)
            for (int32_t x = r.left; x < r.right; ++x) want[size_t(y) * kFrameWidth + x] = r.rgb;
    uint32_t wrong = 0;
    for (int32_t y = 0; y < kFrameHeight; ++y)
        for (int32_t x = 0; x < kFrameWidth; ++x) {
            const uint32_t g = px[size_t(y) * pitch + x] >> lo, e = want[size_t(y) * kFrameWidth + x];
            bool off = false;
            for (int s = 0; s < hi - lo; s += 8) off |= std::abs(int(g >> s & 0xFF) - int(e >> s & 0xFF)) > 1;
            if (off && wrong++ < 8)
                ADD_FAILURE() << what << ": pixel " << x << "," << y << std::hex << " is " << (g & ((1ull << (hi - lo)) - 1))
                              << ", golden " << e;
        }
    return wrong;
}

nGUI::GUIVertex vtx(float x, float y, uint32_t argb) {
    nGUI::GUIVertex v{};
    v.x = x;
    v.y = y;
    v.c = {uint8_t(argb >> 16), uint8_t(argb >> 8), uint8_t(argb), uint8_t(argb >> 24)};
    return v;
}

// A strip of four primitive vertices over the pixel rectangle, in clip
// space: the batch's view-projection stays the identity.
void primQuad(cPrim* p, float l, float t, float r, float b, uint32_t argb) {
    auto v = [&](float x, float y) {
        PrimBufferVertex o{};
        o.mX = x / (kFrameWidth / 2) - 1;
        o.mY = 1 - y / (kFrameHeight / 2);
        o.mZ = 0.5f;
        o.mColor = argb;
        return o;
    };
    const PrimBufferVertex q[4] = {v(l, t), v(r, t), v(l, b), v(r, b)};
    EXPECT_TRUE(p->queue(3, 0, 100, q, 4, 6));   // kind 3, technique 0: normal blend
}

void fillRect(nGUI::Draw& g, float l, float t, float r, float b, uint32_t argb) {
    const nGUI::GUIVertex v[4] = {vtx(l, t, argb), vtx(r, t, argb), vtx(l, b, argb), vtx(r, b, argb)};
    g.drawQuad(v);
}

TEST_F(RasterFrame, AGuiFrameAndItsFinalImageEqualTheGoldenPicture) {
    cGUIObjMessage text;
    text.mText.mFontSize = {8, 8};
    text.mText.mSize = {200, 20};
    text.setText("2026", -1);
    ASSERT_NE(text.mText.mpNodes, nullptr);
    text.mWorld.setIdentity();
    text.mWorld.m[3][0] = 40;
    text.mWorld.m[3][1] = 420;
    const Body body = [&](cDraw& d) {
        d.selectSceneTargets(22);
        target(d);
        const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
        d.clear(0x3F, grey, 1.0f, 0);
        {
            nGUI::Draw g(&d, &mask);
            // Pixels to clip space, as a GUI unit sets them.
            matrix44 id;
            id.setIdentity();
            g.setWorldMatrix(id);
            nGUI::writeProjection(&d, 2.0f / 1280, -2.0f / 720);
            // Half-transparent red over the grey, normal blend.
            g.setBlendState(nGUI::GUIBlendStateTable(0));
            g.setShaderMode(0);
            fillRect(g, 100, 100, 300, 200, 0x80FF0000u);
            // A stencil mask: only its inside takes the opaque blue.
            g.beginMask();
            fillRect(g, 400, 100, 600, 300, 0xFFFFFFFFu);
            g.setMaskTest(false);
            g.setBlendState(nGUI::GUIBlendStateTable(5));
            fillRect(g, 350, 50, 700, 400, 0xFF0000FFu);
            g.endMask();
            // Outside a second mask: green except where the mask was drawn.
            g.beginMask();
            g.setBlendState(nGUI::GUIBlendStateTable(0));
            fillRect(g, 800, 500, 900, 600, 0xFFFFFFFFu);
            g.setMaskTest(true);
            g.setBlendState(nGUI::GUIBlendStateTable(5));
            fillRect(g, 750, 450, 950, 650, 0xFF00FF00u);
            g.endMask();
            // A mask texture: its shape's alpha lets the yellow through.
            g.beginMaskTexture();
            g.setBlendState(nGUI::GUIBlendStateTable(0));
            fillRect(g, 100, 450, 300, 650, 0xFFFFFFFFu);
            g.setMaskTextureTest();
            g.setBlendState(nGUI::GUIBlendStateTable(0));
            fillRect(g, 50, 500, 350, 600, 0xFFFFFF00u);
            g.endMaskTexture();
            // White text, added over the grey.
            text.draw(g);
        }
        // One batch of immediate primitives in a tag of its own, as the
        // frame's sections record them: half-transparent cyan and opaque magenta.
        primitives->beginFrame();
        d.beginTag(1, "Primitives");
        ASSERT_EQ(primitives->pushTag(&d, nullptr, false, 0), 0u);
        cPrim* p = primitives->beginPrim(&d, 22, nullptr);
        ASSERT_NE(p, nullptr);
        primQuad(p, 1000, 100, 1200, 300, 0x8000FFFFu);
        primQuad(p, 1000, 400, 1200, 500, 0xFFFF00FFu);
        ASSERT_EQ(primitives->flush(&d, nullptr, 0), 0u);
        d.endTag();
        if (nDraw::Texture* final = render->mpPrimaryScene ? render->mpPrimaryScene->getResultTexture() : nullptr)
            d.copyTargetToTextureFull(final, 0, 0);
        render->drawFinalImage(&d);
    };
    learnMapped(body);
    const uint64_t skipped = plat::gfx::skippedDraws();
    frameWith(body);
    EXPECT_EQ(plat::gfx::skippedDraws(), skipped);

    uint32_t w = 0, h = 0;
    const std::vector<uint32_t> got = backBuffer(w, h);
    ASSERT_EQ(w, uint32_t(kFrameWidth));
    ASSERT_EQ(h, uint32_t(kFrameHeight));
    EXPECT_EQ(mismatches("back buffer", got.data(), w, kFrameRects, 0, 24), 0u);

    // The snapshots of render targets a lock takes: the scene picture the
    // final image copied, and the GUI's mask texture.
    nDraw::Texture* picture = render->mpPrimaryScene->getResultTexture();
    ASSERT_NE(picture, nullptr);
    nDraw::Texture::LockInfo l = picture->lock(0, 0, nullptr);
    ASSERT_NE(l.pData, nullptr);
    EXPECT_EQ(mismatches("scene picture", static_cast<const uint32_t*>(l.pData), l.RowPitch / 4, kPictureRects, 0, 24),
              0u);
    picture->unlock(0);
    l = mask.mpTexture->lock(0, 0, nullptr);
    ASSERT_NE(l.pData, nullptr);
    EXPECT_EQ(mismatches("mask texture", static_cast<const uint32_t*>(l.pData), l.RowPitch / 4, kMaskRects, 24, 32),
              0u);
    mask.mpTexture->unlock(0);
}

} // namespace
