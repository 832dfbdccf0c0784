// The radial blur filter over a small scene view, drawn by the device with
// the mapped radial programs: the picture its pass leaves in the filter
// pass's target equals radial_picture_golden.py's, averaging and
// accumulating alike.
#include "engine/filter/uRadialBlurFilter.h"
#include "engine/render/rTexture.h"
#include "engine/render/nDrawTexture.h"
#include "engine/scene/nDrawScene.h"
#include "tests/engine/gui/GuiDrawFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

#include "tests/engine/scene/radial_picture_golden.inc"

struct RadialPicture : GuiDrawFixture {
    nDraw::Scene* scene = nullptr;
    nDraw::Texture* shot = nullptr;   // the filter pass's target after the blur
    const cDrawRect full{0, 0, int32_t(kRadialPicW), int32_t(kRadialPicH)};

    void onEnter() override {
        plat::gfx::setRasterising(true);
        GuiDrawFixture::onEnter();
        scene = new nDraw::Scene(kRadialPicW, kRadialPicH, 0, 0, 0, 0.0f, kRadialPicBackground);
        shot = nDraw::Texture::createEx(kRadialPicW, kRadialPicH, 1, 1, 39, 2, 0, nullptr, nullptr);
        ASSERT_NE(shot, nullptr);
    }
    void TearDown() override {
        if (shot) shot->release();
        if (scene) scene->release();
        GuiDrawFixture::TearDown();
        plat::gfx::setRasterising(false);
    }
    static void fill(cDraw& d, const cDrawRect& r, uint32_t argb) {
        d.setViewport(r);
        const float c[4] = {float(argb >> 16 & 255) / 255.0f, float(argb >> 8 & 255) / 255.0f,
                            float(argb & 255) / 255.0f, float(argb >> 24) / 255.0f};
        d.clear(0x0F, c, 1.0f, 0);
    }
    void body(cDraw& d, uRadialBlurFilter& f) {
        d.setRenderTargets(scene->getTargetTexture(11, 0), scene->getSet(11).mpDepth->getDepthStencilView(0), 0, 0, 0);
        d.setViewport(full);
        d.setDepthStencilState(static_cast<const nDraw::DepthStencilState*>(d.entry(shobj::kDepthNone).mpValue), 0);
        d.drawScene(scene, 0x1000, "Scene");
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        d.setCamera(identity, identity, full, 1.0f);
        const uint32_t slot = uFilter::passSlot(f.mPass);
        // The picture, drawn in the filter's pass before it.
        d.setPass(0);
        d.selectSceneTargets(slot);
        d.setPass(slot, 1);
        fill(d, full, kRadialPicBackground);
        for (const auto& r : kRadialPicRects) fill(d, {int32_t(r[0]), int32_t(r[1]), int32_t(r[2]), int32_t(r[3])}, r[4]);
        d.setViewport(full);
        f.draw(&d);
        // What the pass leaves, copied at its end.
        d.setPass(0);
        d.selectSceneTargets(slot);
        d.setPass(slot, 0x7FFFFFF);
        const int32_t at[2] = {0, 0};
        d.copyTargetToTexture(full, at, shot, 0, 0);
        d.endTag();
    }
    uint32_t mismatches(const uint32_t* want) {
        nDraw::Texture::LockInfo l = shot->lock(0, 0, nullptr);
        if (!l.pData) {
            ADD_FAILURE() << "no pixels";
            return kRadialPicW * kRadialPicH;
        }
        uint32_t wrong = 0;
        for (uint32_t y = 0; y < kRadialPicH; ++y)
            for (uint32_t x = 0; x < kRadialPicW; ++x) {
                const uint32_t g = static_cast<const uint32_t*>(l.pData)[y * (l.RowPitch / 4) + x];
                const uint32_t e = want[y * kRadialPicW + x];
                bool off = false;
                for (int s = 0; s < 32; s += 8) off |= std::abs(int(g >> s & 0xFF) - int(e >> s & 0xFF)) > 1;
                if (off && wrong++ < 6)
                    ADD_FAILURE() << "pixel " << x << "," << y << std::hex << " is " << g << ", golden " << e;
            }
        shot->unlock(0);
        return wrong;
    }
    // The filter's frame drawn through the mapped programs, none skipped;
    // the pixels that differ from the golden picture.
    uint32_t drawnAgainst(uRadialBlurFilter& f, const uint32_t* want) {
        const Body frame = [&](cDraw& d) { body(d, f); };
        learnMapped(frame);
        const uint64_t skipped = plat::gfx::skippedDraws();
        frameWith(frame);
        EXPECT_EQ(plat::gfx::skippedDraws(), skipped);
        return mismatches(want);
    }
};

TEST_F(RadialPicture, TheBlurredViewEqualsTheScriptAveragingAndAccumulating) {
    for (uint8_t mode : {uint8_t(0), uint8_t(3)}) {
        uRadialBlurFilter f;
        f.mParam.mMode = mode;
        // The script blurs decoded colours and encodes the result.
        ASSERT_TRUE(scene->getSet(uFilter::passSlot(f.mPass)).mpColor[0]->isSRGB());
        EXPECT_EQ(drawnAgainst(f, mode == 0 ? kRadialPicMean : kRadialPicSum), 0u) << int(mode);
    }
}

// Through a mask whose alpha rises from left to right: the blur at the
// right, the picture itself at the left, mixed between.
TEST_F(RadialPicture, AMaskMixesTheBlurWithThePictureByItsAlpha) {
    uRadialBlurFilter f;
    auto* mask = new rTexture;
    mask->setTexture(nDraw::Texture::createEx(kRadialPicMaskW, kRadialPicMaskH, 1, 1, 39, 0, 0, nullptr, kRadialPicMask));
    ASSERT_NE(mask->getTexture(), nullptr);
    f.setMaskTexture(mask);
    mask->release();
    EXPECT_EQ(drawnAgainst(f, kRadialPicMasked), 0u);
}

// Blend type 1 draws the blending pass with the tint's colour as it is and
// the fade on its alpha alone, blended over the picture by that alpha
// (object 340, the alpha-over blend).
TEST_F(RadialPicture, BlendTypeOneDrawsTheBlendingPassWithItsOwnTint) {
    uRadialBlurFilter f;
    f.mParam.mBlendStateType = 1;
    const float tint[4] = {1.0f, 0.5f, 1.0f, 0.5f};
    std::copy(tint, tint + 4, f.mParam.mColor);
    f.mParam.mCenter[0] = 0.7f;
    f.mParam.mStartW = 0.1f;
    f.mParam.mEndW = 0.5f;
    EXPECT_EQ(drawnAgainst(f, kRadialPicOver), 0u);
}

} // namespace
