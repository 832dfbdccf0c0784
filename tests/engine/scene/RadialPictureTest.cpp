// The radial blur filter over a small scene view, drawn by the device with
// the mapped radial programs: the picture its pass leaves in the filter
// pass's target equals radial_picture_golden.py's, averaging and
// accumulating alike.
#include "engine/filter/uRadialBlurFilter.h"
#include "engine/render/rTexture.h"
#include "tests/engine/scene/FilterPictureFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

#include "tests/engine/scene/radial_picture_golden.inc"

struct RadialPicture : FilterPicture {
    RadialPicture() : FilterPicture(kRadialPicW, kRadialPicH, kRadialPicBackground, kRadialPicRects) {}
    // The pixels that differ from the golden picture.
    uint32_t drawnAgainst(uRadialBlurFilter& f, const uint32_t* want) {
        drawn([&](cDraw* d) { f.draw(d); }, f.mPass);
        return shotMismatches(want);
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
