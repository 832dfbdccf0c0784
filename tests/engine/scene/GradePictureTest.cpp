// The colour grade over a small scene view, recorded by the filter and
// drawn by the device through the mapped grade programs: the picture its
// pass leaves in the filter pass's target, and the curves' row, equal
// grade_picture_golden.py's within 1/255 per channel (the script works in
// double precision, the device in floats).
#include "engine/filter/uColorCorrectFilter.h"
#include "tests/engine/scene/FilterPictureFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <random>
#include <iterator>
#include <cmath>

namespace {

#include "tests/engine/scene/grade_picture_golden.inc"

struct GradePicture : FilterPicture {
    GradePicture() : FilterPicture(kGradePicW, kGradePicH, kGradePicBackground, kGradePicRects) {}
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

namespace {

// Random property sets (correctors of any type and factor, bent curves,
// gammas, distances, NaN and huge floats), composed by the move step and
// drawn through the device under the sanitizers (nothing reads out of
// bounds): a draw records at most the row's three lines and one quad.
TEST_F(GradePicture, RandomPropertySetsDrawWithinOneQuad) {
    static const float odd[] = {0.0f, -0.0f, std::nanf(""), INFINITY, -INFINITY, 3.4e38f, -3.4e38f, 1e-38f, 1.0f};
    std::mt19937 g(121);
    auto any = [&] {
        if (g() % 4 == 0) return odd[g() % std::size(odd)];
        return (float(g() % 20001) / 10000.0f - 1.0f) * std::pow(10.0f, float(int(g() % 13) - 6));
    };
    uint32_t drew = 0;
    for (int i = 0; i < 40; ++i) {
        uColorCorrectFilter f;
        for (uColorCorrectFilter::Corrector& k : f.mCorrector) {
            k.mEnable = g() % 3 == 0;
            k.mType = g() % 4 ? g() % 17 : g();
            for (float& v : k.mFactor) v = any();
            for (float& v : k.mFactor2) v = any();
        }
        for (hermitecurve* c : {&f.mState.mToneCurveR, &f.mState.mToneCurveG, &f.mState.mToneCurveB})
            if (g() % 3 == 0)
                for (float& v : c->v) v = any();
        for (float& v : f.mState.mGamma) v = any();
        f.mState.mPos[2] = any();
        if (g() % 2) setAttenuationRange(&f.mState, any(), any());
        f.move();
        uint32_t lines = 0, quads = 0;
        const std::function<void(cDraw*)> filter = [&](cDraw* d) {
            lines = quads = 0;   // the frame's own count
            const uint32_t first = d->mTagNum;
            f.draw(d);
            for (uint32_t j = first; j < d->mTagNum; ++j) {
                const auto* k = static_cast<const cDraw::DrawCommand*>(d->getCommand(d->mpItems[j]));
                if (k && cDraw::kindOf(k->mHeader) == cDraw::CMD_DRAW) ++(k->mCount == 2 ? lines : quads);
            }
        };
        // Learn whenever a set asks for a program not yet learnt.
        shaders->recordMisses(misses.data(), uint32_t(misses.size()));
        frameWith([&](cDraw& d) { body(d, filter, f.mPass); });
        const uint32_t missed = shaders->getMissCount();
        shaders->recordMisses(nullptr, 0);
        if (missed) drawn(filter, f.mPass);
        EXPECT_LE(quads, 1u) << "set " << i;
        EXPECT_LE(lines, 3u) << "set " << i;
        drew += quads;
    }
    EXPECT_GT(drew, 10u);   // most sets grade
}

} // namespace
