// The radial blur's pass against radial_blur_golden.py (fades, centre,
// colour, blocks 602 and 463, the mask rectangle), and what the filter unit
// records without a scene view.
#include "engine/filter/uRadialBlurFilter.h"

#include "engine/app/cResource.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxSerializer.h"
#include "engine/core/KxStream.h"
#include "tests/engine/scene/SceneSupport.h"

#include <cmath>
#include <limits>
#include <random>

namespace {

// The fields up to edgeDistance are inputs that paramOf copies into a parameter set; those from
// draws on are the results expected of computeRadialBlur. The struct has to come before the
// included table, whose rows are read as this type.
struct RadialRow {
    uint32_t mode;
    float center[2], wpos[3], color[4];
    uint32_t samples, blend;
    float start, width, threshold, startZ, endZ, startH, endH, startW, endW;
    bool fixed;
    float maskScale;
    bool angleOn, edgeOn;
    // Holds the floor, the start and the end of the angle fade, in that order; paramOf unpacks
    // them by index.
    float angle[3];
    bool twoSided, useMinimum;
    float axis[3];
    float edgeFloor, edgeDistance;
    // When this is false the test goes on to the next row, so the expected values after it are
    // compared only for rows that draw.
    bool draws;
    float fade, outWidth, centre[2];
    uint32_t outSamples;
    float block602[9], clamp463[4], mask[4];
};
#include "tests/engine/scene/radial_blur_golden.inc"

// Starts from a default parameter set and overwrites it field by field, so whatever is not copied
// here, such as the mask texture pointer, keeps its default. The mode, sample count and blend type
// narrow to one byte.
RadialBlurParam paramOf(const RadialRow& r) {
    RadialBlurParam p;
    p.mMode = uint8_t(r.mode);
    p.mCenter[0] = r.center[0], p.mCenter[1] = r.center[1];
    std::copy(r.wpos, r.wpos + 3, p.mWPos);
    std::copy(r.color, r.color + 4, p.mColor);
    p.mSamples = uint8_t(r.samples);
    p.mBlendStateType = uint8_t(r.blend);
    p.mBlurStart = r.start, p.mBlurWidth = r.width, p.mBrightThreshold = r.threshold;
    p.mStartZ = r.startZ, p.mEndZ = r.endZ, p.mStartH = r.startH, p.mEndH = r.endH, p.mStartW = r.startW,
    p.mEndW = r.endW;
    p.mFixedMask = r.fixed;
    p.mMaskScale = r.maskScale;
    p.mAngleFade = r.angleOn, p.mEdgeFade = r.edgeOn;
    p.mAngleFloor = r.angle[0], p.mAngleStart = r.angle[1], p.mAngleEnd = r.angle[2];
    p.mAngleTwoSided = r.twoSided, p.mAngleUseMinimum = r.useMinimum;
    std::copy(r.axis, r.axis + 3, p.mAngleAxis);
    p.mEdgeFloor = r.edgeFloor, p.mEdgeDistance = r.edgeDistance;
    return p;
}

// The camera and matrices come from the golden table, as the expected values do, so the two have
// to change together. Viewport and scene are both 640 by 360, and the viewport's first two
// elements keep their defaults.
RadialBlurView goldenView() {
    RadialBlurView v;
    std::copy(kRadialCam, kRadialCam + 3, v.cameraPosition);
    std::copy(kRadialDir, kRadialDir + 3, v.cameraDirection);
    std::copy(kRadialViewProj, kRadialViewProj + 16, v.viewProj);
    std::copy(kRadialInvView, kRadialInvView + 16, v.invView);
    v.viewport[2] = 640, v.viewport[3] = 360;
    v.sceneWidth = 640, v.sceneHeight = 360;
    return v;
}

// The tolerance is absolute for small values and relative above one: a wanted 0.5 allows 0.0001, a
// wanted 640 allows 0.064. The row goes into the message because a failure is reported at this
// helper's line, whichever call it came from.
void near(float got, float want, const char* what, size_t row) {
    EXPECT_NEAR(got, want, 1e-4f * std::max(1.0f, std::fabs(want))) << what << " of row " << row;
}

TEST(RadialBlurValues, FadesCentreColourAndBlocksMatchTheScript) {
    const RadialBlurView v = goldenView();
    for (size_t i = 0; i < std::size(kRadialRows); ++i) {
        const RadialRow& r = kRadialRows[i];
        const RadialBlurPass p = computeRadialBlur(paramOf(r), v);
        // An assertion that ends the test, since the numbers of a pass mean nothing once the two
        // sides disagree on whether it draws.
        ASSERT_EQ(p.draws, r.draws) << "row " << i;
        if (!r.draws) continue;
        near(p.fade, r.fade, "fade", i);
        near(p.width, r.outWidth, "width", i);
        near(p.centre[0], r.centre[0], "centre x", i);
        near(p.centre[1], r.centre[1], "centre y", i);
        EXPECT_EQ(p.samples, r.outSamples) << "row " << i;
        for (int k = 0; k < 9; ++k) near(p.block602[k], r.block602[k], "block 602", i);
        for (int k = 0; k < 4; ++k) near(p.clamp463[k], r.clamp463[k], "block 463", i);
        for (int k = 0; k < 4; ++k) near(p.maskRect[k], r.mask[k], "mask rectangle", i);
        // Checked apart from near, whose tolerance would itself become infinite if a wanted value
        // were infinite.
        for (float x : p.block602) EXPECT_TRUE(std::isfinite(x)) << "row " << i;
    }
}

TEST(RadialBlurValues, AnEmptyViewOrSceneDrawsNothing) {
    // The default parameters draw with the full view, which the first expectation proves, so the
    // later refusals come from the zeroed size alone.
    const RadialBlurParam p;
    RadialBlurView v = goldenView();
    EXPECT_TRUE(computeRadialBlur(p, v).draws);
    v.viewport[2] = 0;
    EXPECT_FALSE(computeRadialBlur(p, v).draws);
    // Restores the viewport width, so that the scene height is the only zero in the last case.
    v = goldenView();
    v.sceneHeight = 0;
    EXPECT_FALSE(computeRadialBlur(p, v).draws);
}

TEST(RadialBlurValues, RandomParametersGiveAPassOrNothingSafely) {
    // A few thousand property sets across scales with NaN and infinities,
    // each worked out under the sanitizers; a drawn pass keeps its sample
    // count in range and its clamp rectangle inside the scene.
    std::mt19937 rng(104);
    const float odd[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(), 1e30f, 0.0f, -0.0f};
    // About one value in five comes from the odd list. The others are a factor from -1 to 1 times
    // a power of ten from 0.001 to 1000: draws of 15000 and 5 give 0.5 times 100, or 50. The cast
    // to int comes before the subtraction because an unsigned 0 minus 3 would wrap.
    auto value = [&]() {
        if (rng() % 5 == 0) return odd[rng() % std::size(odd)];
        return (float(rng() % 20001) / 10000.0f - 1.0f) * std::pow(10.0f, float(int(rng() % 7) - 3));
    };
    RadialBlurView v = goldenView();
    for (int i = 0; i < 3000; ++i) {
        RadialBlurParam p;
        // Runs from 0 to 7, so modes 6 and 7, which must not draw, turn up as well.
        p.mMode = uint8_t(rng() % 8);
        // Takes the whole byte range, which gives the limit of 15 checked below something to cut
        // down.
        p.mSamples = uint8_t(rng());
        p.mBlendStateType = uint8_t(rng() % 13);
        p.mFixedMask = rng() & 1;
        for (float* f : {&p.mBlurStart, &p.mBlurWidth, &p.mBrightThreshold, &p.mStartZ, &p.mEndZ, &p.mStartH, &p.mEndH,
                         &p.mStartW, &p.mEndW, &p.mMaskScale, &p.mAngleStart, &p.mAngleEnd, &p.mAngleFloor,
                         &p.mEdgeDistance, &p.mEdgeFloor})
            *f = value();
        for (float& f : p.mCenter) f = value();
        for (float& f : p.mWPos) f = value();
        for (float& f : p.mColor) f = value();
        for (float& f : p.mAngleAxis) f = value();
        p.mAngleFade = rng() & 1, p.mEdgeFade = rng() & 1, p.mAngleTwoSided = rng() & 1;
        // Either side can be zero, and neither exceeds the 640 by 360 scene.
        v.viewport[2] = int32_t(rng() % 641), v.viewport[3] = int32_t(rng() % 361);
        const RadialBlurPass r = computeRadialBlur(p, v);
        if (!r.draws) {
            // A pass may be refused only for a mode above 5 or an empty viewport; NaN or infinite
            // parameters alone are no excuse.
            EXPECT_TRUE(p.mMode > 5 || v.viewport[2] == 0 || v.viewport[3] == 0) << i;
            continue;
        }
        EXPECT_LE(r.samples, 15u) << i;
        // A NaN fails these comparisons too, so they also catch an odd value leaking into the
        // rectangle.
        EXPECT_GE(r.clamp463[0], 0.0f) << i;
        EXPECT_LE(r.clamp463[2], 1.0f) << i;
        // Modes 0 and 3 are exempt from the bound on the centre, and only its x is checked.
        EXPECT_TRUE((r.centre[0] >= -1.0f && r.centre[0] <= 2.0f) || p.mMode == 0 || p.mMode == 3) << i;
    }
}

TEST(RadialBlurValues, TheMaskSetterHoldsOneReferenceAndGivesItBack) {
    uRadialBlurFilter f;
    auto* a = new cResource;   // one reference, ours
    auto* b = new cResource;
    f.setMaskTexture(a);
    // One reference is the test's and one the filter's. Replacing the texture has to drop the
    // filter's reference to the old one, or the count would stay at 2.
    EXPECT_EQ(a->getRefCount(), 2);
    f.setMaskTexture(b);
    EXPECT_EQ(a->getRefCount(), 1);
    EXPECT_EQ(b->getRefCount(), 2);
    f.setMaskTexture(nullptr);
    EXPECT_EQ(b->getRefCount(), 1);
    EXPECT_EQ(f.mParam.mpMaskTexture, nullptr);
    // By now the filter holds neither texture, so these calls give up the test's own references,
    // the last ones left.
    a->release();
    b->release();
}

struct RadialBlurUnit : SceneFixture {};

TEST_F(RadialBlurUnit, TheFilterKeepsItsDefaultsAndRecordsNothingWithoutASceneView) {
    uRadialBlurFilter f;
    EXPECT_EQ(f.mPriority, 4100u);
    EXPECT_EQ(f.mPass, 5u);
    KxPropertyList list;
    f.createPropertyList(&list);
    for (const char* g : {"DisplayLevel", "Radial Blur", "2D", "3D", "Mask"}) EXPECT_NE(list.findByName(g), nullptr) << g;
    EXPECT_NE(list.findByTypeAndName(PT_U32, "mSamples"), nullptr);
    EXPECT_NE(list.findByTypeAndName(PT_VECTOR3, "mWPos"), nullptr);
    EXPECT_NE(list.findByName("MaskTexture"), nullptr);
    cDraw& d = draw();
    d.mpScene = nullptr;
    // Read just before the draw, so the comparison covers only what the filter itself adds to the
    // draw's count.
    const uint32_t items = d.mTagNum;
    f.draw(&d);
    EXPECT_EQ(d.mTagNum, items);
}

// Saved and loaded through the serialiser, every value comes back: the
// world point is a four-float vector, whose fourth float once landed on
// the tint's red and turned a blurred picture cyan.
TEST_F(RadialBlurUnit, TheSerialiserGivesBackTheWorldPointAndTheTint) {
    uRadialBlurFilter f;
    f.mParam.mMode = 1;
    // The seven numbers all differ, so a component that lands in its neighbour's place shows up as
    // a mismatch.
    const float pos[3] = {-3.5f, 120.0f, 100.0f}, tint[4] = {0.9f, 0.8f, 0.7f, 0.6f};
    std::copy(pos, pos + 3, f.mParam.mWPos);
    std::copy(tint, tint + 4, f.mParam.mColor);
    KxMemoryStream text;
    KxSerializer saver(64);
    ASSERT_TRUE(saver.saveXml(&text, "Orvex Scene 1.0", &f, 0, false));
    // The write position after saving serves as the length to read, so it has to be taken before
    // anything moves it.
    KxMemoryStream in(text.getBuffer(), text.tell(), KxMemoryStream::FLAG_READ);
    KxSerializer loader(64);
    // Loading goes into a fresh filter, so the values set on the first one can reach it only
    // through the saved text.
    uRadialBlurFilter back;
    ASSERT_NE(loader.loadXml(&in, "Orvex Scene 1.0", &back, 0, false), nullptr);
    EXPECT_EQ(back.mParam.mMode, 1u);
    // Compared exactly, not with a tolerance: the text has to carry enough digits to give back the
    // same float.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(back.mParam.mWPos[i], pos[i]) << i;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(back.mParam.mColor[i], tint[i]) << i;
}

} // namespace
