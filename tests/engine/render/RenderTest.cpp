#include "engine/core/KxPropertyList.h"
#include "engine/render/sRender.h"

#include <gtest/gtest.h>

namespace {

// Setting either property through the list marks the gamma ramp.
TEST(RenderProperties, DacCorrectionAndGammaMarkTheRampForRebuilding) {
    sRender render;
    KxPropertyList l;
    render.createPropertyList(&l);
    KxPropertyNode* dac = l.findByTypeAndName(PT_U32, "DACCorrect");
    KxPropertyNode* gamma = l.findByTypeAndName(PT_F32, "Gamma");
    ASSERT_NE(dac, nullptr);
    ASSERT_NE(gamma, nullptr);
    render.mGammaDirty = 0;
    dac->setU32(2);
    EXPECT_EQ(render.mDACCorrect, 2u);
    EXPECT_EQ(render.mGammaDirty, 1);
    EXPECT_EQ(dac->getU32(), 2u);
    render.mGammaDirty = 0;
    gamma->setF32(2.2f);
    EXPECT_FLOAT_EQ(render.mGamma, 2.2f);
    EXPECT_EQ(render.mGammaDirty, 1);
    EXPECT_FLOAT_EQ(gamma->getF32(), 2.2f);
}

} // namespace
