// The colour grade over a small scene view, recorded by the filter and
// drawn by the device through the mapped grade programs: the picture its
// pass leaves in the filter pass's target, and the curves' row, equal
// grade_picture_golden.py's within 1/255 per channel (the script works in
// double precision, the device in floats).
#include "engine/filter/uColorCorrectFilter.h"
#include "engine/render/nDrawTexture.h"
#include "engine/scene/nDrawScene.h"
#include "tests/engine/gui/GuiDrawFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

namespace {

#include "tests/engine/scene/grade_picture_golden.inc"

struct GradePicture : GuiDrawFixture {
    nDraw::Scene* scene = nullptr;
    nDraw::Texture* shot = nullptr;   // the filter pass's target after the grade
    const cDrawRect full{0, 0, int32_t(kGradePicW), int32_t(kGradePicH)};

    void onEnter() override {
        plat::gfx::setRasterising(true);
        GuiDrawFixture::onEnter();
        scene = new nDraw::Scene(kGradePicW, kGradePicH, 0, 0, 0, 0.0f, kGradePicBackground);
        shot = nDraw::Texture::createEx(kGradePicW, kGradePicH, 1, 1, 39, 2, 0, nullptr, nullptr);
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
    void body(cDraw& d, const std::function<void(cDraw*)>& grade, uint16_t pass) {
        d.setRenderTargets(scene->getTargetTexture(11, 0), scene->getSet(11).mpDepth->getDepthStencilView(0), 0, 0, 0);
        d.setViewport(full);
        d.setDepthStencilState(static_cast<const nDraw::DepthStencilState*>(d.entry(shobj::kDepthNone).mpValue), 0);
        d.drawScene(scene, 0x1000, "Scene");
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        d.setCamera(identity, identity, full, 1.0f);
        const uint32_t slot = uFilter::passSlot(pass);
        d.setPass(0);
        d.selectSceneTargets(slot);
        d.setPass(slot, 1);
        fill(d, full, kGradePicBackground);
        for (const auto& r : kGradePicRects) fill(d, {int32_t(r[0]), int32_t(r[1]), int32_t(r[2]), int32_t(r[3])}, r[4]);
        d.setViewport(full);
        grade(&d);
        d.setPass(0);
        d.selectSceneTargets(slot);
        d.setPass(slot, 0x7FFFFFF);
        const int32_t at[2] = {0, 0};
        d.copyTargetToTexture(full, at, shot, 0, 0);
        d.endTag();
    }
    static uint32_t mismatches(nDraw::Texture* t, const uint32_t* want, uint32_t w, uint32_t h, int within = 1) {
        nDraw::Texture::LockInfo l = t->lock(0, 0, nullptr);
        if (!l.pData) {
            ADD_FAILURE() << "no pixels";
            return w * h;
        }
        uint32_t wrong = 0;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                const uint32_t g = static_cast<const uint32_t*>(l.pData)[y * (l.RowPitch / 4) + x];
                const uint32_t e = want[y * w + x];
                bool off = false;
                for (int s = 0; s < 32; s += 8) off |= std::abs(int(g >> s & 0xFF) - int(e >> s & 0xFF)) > within;
                if (off && wrong++ < 6)
                    ADD_FAILURE() << "pixel " << x << "," << y << std::hex << " is " << g << ", golden " << e;
            }
        t->unlock(0);
        return wrong;
    }
    // The filter's frame through the mapped programs, none skipped.
    void drawn(const std::function<void(cDraw*)>& grade, uint16_t pass) {
        const Body frame = [&](cDraw& d) { body(d, grade, pass); };
        learnMapped(frame);
        const uint64_t skipped = plat::gfx::skippedDraws();
        frameWith(frame);
        EXPECT_EQ(plat::gfx::skippedDraws(), skipped);
    }
};

// A matrix and a gamma at half strength: the grade 15 away from the
// camera, faded from 10 to 20.
TEST_F(GradePicture, TheMatrixAndGammaFadedByDistanceMatchTheScript) {
    uColorCorrectFilter f;
    ASSERT_TRUE(scene->getSet(uFilter::passSlot(f.mPass)).mpColor[0]->isSRGB());
    std::copy(kGradePicMatrix, kGradePicMatrix + 16, f.mState.mMatrix);
    std::copy(kGradePicGamma, kGradePicGamma + 3, f.mState.mGamma);
    f.mState.mPos[2] = kGradePicDistance;
    setAttenuationRange(&f.mState, kGradePicStartZ, kGradePicEndZ);
    drawn([&](cDraw* d) { f.draw(d); }, f.mPass);
    EXPECT_EQ(mismatches(shot, kGradePicFaded, kGradePicW, kGradePicH), 0u);
}

// Curves alone: the row is drawn first, channel by channel, then read by
// the grade's pass.
TEST_F(GradePicture, ToneCurvesGoThroughTheirRow) {
    uColorCorrectFilter f;
    f.mState.mToneCurveR = kGradePicCurveR;
    f.mState.mToneCurveB = kGradePicCurveB;
    ASSERT_NE(f.mState.mpToneMap, nullptr);
    drawn([&](cDraw* d) { f.draw(d); }, f.mPass);
    EXPECT_EQ(mismatches(f.mState.mpToneMap, kGradePicRow, 256, 1), 0u);
    EXPECT_EQ(mismatches(shot, kGradePicCurved, kGradePicW, kGradePicH), 0u);
}

// The multi filter's entry draws the same grade through drawEntry.
TEST_F(GradePicture, AMultiFilterEntryDrawsItsGrade) {
    uMultiColorCorrectFilter f;
    f.setEntryCapacity(1);
    auto* e = new uMultiColorCorrectFilter::Entry{};
    initColorCorrectState(&e->mState);
    e->mKeys.mViewMask = 0x3FF;
    std::copy(kGradePicMatrix, kGradePicMatrix + 16, e->mState.mMatrix);
    std::copy(kGradePicGamma, kGradePicGamma + 3, e->mState.mGamma);
    e->mState.mPos[2] = kGradePicDistance;
    setAttenuationRange(&e->mState, kGradePicStartZ, kGradePicEndZ);
    ASSERT_TRUE(f.addEntry(*e));
    delete e;
    drawn([&](cDraw* d) { f.drawEntry(d, 0); }, f.mPass);
    EXPECT_EQ(mismatches(shot, kGradePicFaded, kGradePicW, kGradePicH), 0u);
}

// What one draw records: nothing for a neutral grade, the three lines of
// the row only when a curve is bent, one screen quad whenever it draws.
TEST_F(GradePicture, ANeutralGradeRecordsNothing) {
    struct Case {
        const char* name;
        bool bend, tint;
        uint32_t lines, quads;
    } const cases[] = {{"neutral", false, false, 0, 0}, {"green curve", true, false, 3, 1}, {"matrix", false, true, 0, 1}};
    for (const Case& c : cases) {
        uColorCorrectFilter f;
        if (c.bend) f.mState.mToneCurveG.v[0] = 0.2f;
        if (c.tint) f.mState.mMatrix[0] = 0.5f;
        uint32_t lines = 0, quads = 0;
        drawn(
            [&](cDraw* d) {
                const uint32_t first = d->mTagNum;
                f.draw(d);
                for (uint32_t i = first; i < d->mTagNum; ++i) {
                    const auto* k = static_cast<const cDraw::DrawCommand*>(d->getCommand(d->mpItems[i]));
                    if (k && cDraw::kindOf(k->mHeader) == cDraw::CMD_DRAW) ++(k->mCount == 2 ? lines : quads);
                }
            },
            f.mPass);
        EXPECT_EQ(lines, c.lines) << c.name;
        EXPECT_EQ(quads, c.quads) << c.name;
    }
}

} // namespace
