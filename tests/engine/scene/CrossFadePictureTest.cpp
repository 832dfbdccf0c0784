// The cross-fade end to end through the drawing device: a frame's picture
// captured at its end, then laid over the next frame's at the blend
// colour; the bytes mix as the blend says.
#include "engine/filter/uFishEyeFilter.h"
#include "engine/render/nDrawTexture.h"
#include "engine/scene/nDrawScene.h"
#include "tests/engine/gui/GuiDrawFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

struct CrossFadePicture : GuiDrawFixture {
    void onEnter() override {
        plat::gfx::setRasterising(true);
        GuiDrawFixture::onEnter();
    }
    void TearDown() override {
        GuiDrawFixture::TearDown();
        plat::gfx::setRasterising(false);
    }
    static void fill(cDraw& d, uint32_t argb) {
        const float c[4] = {float(argb >> 16 & 255) / 255.0f, float(argb >> 8 & 255) / 255.0f,
                            float(argb & 255) / 255.0f, float(argb >> 24) / 255.0f};
        d.clear(0x0F, c, 1.0f, 0);
    }
    // A word of the primary view's result, which each frame copies out.
    uint32_t shown(int32_t x, int32_t y) {
        nDraw::Texture* t = render->mpPrimaryScene->getSet(23).mpColor[0];
        nDraw::Texture::LockInfo l = t->lock(0, 0, nullptr);
        if (!l.pData) return 0;
        const uint32_t w = static_cast<const uint32_t*>(l.pData)[size_t(y) * (l.RowPitch / 4) + size_t(x)];
        t->unlock(0);
        return w;
    }
};

TEST_F(CrossFadePicture, TheCapturedFrameFadesOverTheNextByItsBlend) {
    uCrossFadeFilter fade;
    fade.mPass = 7;   // slot 23: the primary view's own target
    fade.mBlend = 0.5f;
    uint32_t background = 0xFF0000FFu;
    const Body frame = [&](cDraw& d) {
        d.mpScene = render->mpPrimaryScene;
        fill(d, background);
        fade.draw(&d);
        render->takeCapture(&d);
    };
    learnMapped([&](cDraw& d) {
        render->mCaptureState = 2;
        frame(d);
    });
    render->releaseCapture();
    // The first frame's blue is taken at its end; nothing is laid over it.
    fade.capture();
    background = 0xFF0000FFu;
    frameWith(frame);
    EXPECT_EQ(render->getCaptureState(), 2u);
    EXPECT_EQ(shown(5, 5) & 0xFFFFFFu, 0x0000FFu);
    // Over a red frame at blend 127: each channel s k + d (1 - k), k = 127 / 255.
    background = 0xFFFF0000u;
    frameWith(frame);
    const uint32_t w = shown(640, 360);
    const double k = 127.0 / 255.0;
    EXPECT_NEAR(double(w >> 16 & 255), 255.0 * (1 - k), 2.0) << std::hex << w;
    EXPECT_NEAR(double(w & 255), 255.0 * k, 2.0) << std::hex << w;
    // At blend 0 the live frame alone.
    fade.mBlend = 0.0f;
    frameWith(frame);
    EXPECT_EQ(shown(640, 360) & 0xFFFFFFu, 0xFF0000u);
}

// The capture is recorded before the frame's picture is laid into the set
// (the view's own passes come later at a higher bias), and takes it all the
// same: it sorts after everything the set holds.
TEST_F(CrossFadePicture, TheCaptureTakesWhatTheSetHoldsAtTheFramesEnd) {
    const Body blue = [&](cDraw& d) { fill(d, 0xFF0000FFu); };
    learnMapped(blue);
    frameWith(blue);
    render->requestCapture();
    frameWith([&](cDraw& d) {
        d.setPass(23, 0);
        render->takeCapture(&d);
        d.setPass(23, 100);
        fill(d, 0xFFFF0000u);
    });
    ASSERT_EQ(render->getCaptureState(), 2u);
    nDraw::Texture* t = render->mpCapturePicture;
    nDraw::Texture::LockInfo l = t->lock(0, 0, nullptr);
    ASSERT_NE(l.pData, nullptr);
    const uint32_t w = static_cast<const uint32_t*>(l.pData)[size_t(100) * (l.RowPitch / 4) + 100];
    t->unlock(0);
    EXPECT_EQ(w & 0xFFFFFFu, 0xFF0000u) << std::hex << w;
    render->releaseCapture();
}

} // namespace
