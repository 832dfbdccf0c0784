// The colour grade against color_correct_golden.py (every corrector type,
// factors across scales, equal levels points, folds, the distance fade), what
// the pass needs, the filter unit's properties and move step, and the multi
// filter's entries.
#include "engine/filter/uColorCorrectFilter.h"

#include "engine/core/KxPropertyList.h"
#include "engine/effect/system/sEffect.h"
#include "engine/app/sUnit.h"
#include "engine/render/nDrawTexture.h"
#include "tests/engine/scene/SceneSupport.h"
#include "tests/support/FailingAllocator.h"

#include <cmath>
#include <cstring>
#include <limits>

KX_IMPLEMENT_CLASS_FLAGS(FailingAllocator, KxAllocator, "FailingAllocator", KxDTI::FLAG_ABSTRACT)

namespace {

struct CorrectorRow {
    ColorCorrectEntry c[3];
    float m[16];
};
struct WeightRow {
    float start, end, d, w;
};
#include "tests/engine/scene/color_correct_golden.inc"

// Products of 32-bit floats in another order than the script's: a relative
// tolerance of a few units in the last place of the matrix's largest element.
void expectMatrix(const float* got, const float* want, const char* what) {
    float scale = 1.0f;
    for (int i = 0; i < 16; ++i) scale = std::max(scale, std::fabs(want[i]));
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(got[i], want[i], 4e-6f * scale) << what << " element " << i;
}

ColorCorrectState defaultState() {
    ColorCorrectState s;
    std::memset(&s, 0xCD, sizeof s);   // what initColorCorrectState leaves must not matter
    initColorCorrectState(&s);
    s.mpToneMap = nullptr;
    return s;
}

TEST(ColorCorrect, CorrectorMatricesAndFoldsMatchTheScript) {
    for (const CorrectorRow& r : kCorrectorRows) {
        ColorCorrectState s = defaultState();
        for (int i = 0; i < 3; ++i) s.mEntry[i] = r.c[i];
        composeEntryMatrix(&s);
        const std::string what = "types " + std::to_string(r.c[0].mType) + "," + std::to_string(r.c[1].mType) + "," +
                                 std::to_string(r.c[2].mType) + " f " + std::to_string(r.c[0].mFactor[0]);
        expectMatrix(s.mMatrix, r.m, what.c_str());
    }
}

TEST(ColorCorrect, TheDescribedExamples) {
    float m[16];
    const float g1[4] = {1, 1, 1, 0};
    const float hue[4] = {0.75f, 0, 0, 0};
    buildCorrectorMatrix(true, 1, hue, g1, m);   // red after a quarter turn of hue
    EXPECT_NEAR(m[0], 0.333f, 5e-4f);
    EXPECT_NEAR(m[1], 0.911f, 5e-4f);
    EXPECT_NEAR(m[2], -0.244f, 5e-4f);
    const float half[4] = {0.5f, 0.5f, 0.5f, 0};
    buildCorrectorMatrix(true, 10, half, g1, m);   // 0.5 -> 0, 1 -> 1
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(m[5 * c], 2.0f);
        EXPECT_EQ(m[12 + c], -1.0f);
    }
    const float mix[4] = {0.75f, 0.6f, 0.25f, 0};
    buildCorrectorMatrix(true, 18, mix, g1, m);
    for (int j = 0; j < 3; ++j) {
        EXPECT_FLOAT_EQ(m[j], 0.46875f);
        EXPECT_FLOAT_EQ(m[4 + j], 0.375f);
        EXPECT_FLOAT_EQ(m[8 + j], 0.15625f);
    }
    const float none[4] = {0, 0, 0, 0};
    buildCorrectorMatrix(true, 18, none, g1, m);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(m[i], 0.0f) << i;   // every channel becomes 0
    // Neutral luma settings come within about 0.0005 of the identity.
    buildCorrectorMatrix(true, 3, half, g1, m);
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(m[i], i % 5 == 0 ? 1.0f : 0.0f, 5e-4f) << i;
}

// Equal black and white points leave the channel alone: no infinity reaches
// the matrix (and so block 607).
TEST(ColorCorrect, EqualLevelsPointsAndBadGammasStayFinite) {
    float m[16];
    const float f[4] = {0.4f, 0.2f, 0.7f, 0}, g[4] = {0.4f, 0.9f, 0.7f, 0};
    for (uint32_t type : {10u, 11u}) {
        buildCorrectorMatrix(true, type, f, g, m);
        for (float v : m) EXPECT_TRUE(std::isfinite(v)) << type;
    }
    buildCorrectorMatrix(true, 10, f, g, m);
    EXPECT_EQ(m[0], 1.0f);
    EXPECT_EQ(m[12], 0.0f);
    EXPECT_EQ(m[10], 1.0f);
    EXPECT_EQ(m[14], 0.0f);
    EXPECT_FLOAT_EQ(m[5], 1.0f / 0.7f);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    ColorCorrectState s = defaultState();
    const struct {
        float gamma;
        bool needs;
        float reciprocal;
    } rows[] = {{1, false, 1}, {0, false, 1}, {-0.0f, false, 1}, {-2, false, 1}, {nan, false, 1},
                {inf, false, 1}, {2, true, 0.5f}, {0.25f, true, 4}};
    for (const auto& r : rows) {
        s.mGamma[1] = r.gamma;
        const ColorCorrectPass p = computeColorCorrection(s, 1.0f);
        EXPECT_EQ(p.needsGamma, r.needs) << r.gamma;
        EXPECT_EQ(p.draws, r.needs) << r.gamma;
        EXPECT_EQ(p.block608[1], r.reciprocal) << r.gamma;
        EXPECT_EQ(p.block608[0], 1.0f);
    }
}

TEST(ColorCorrect, WhatThePassNeeds) {
    uColorCorrectFilter f;
    f.move();
    EXPECT_FALSE(computeColorCorrection(f.mState, 1.0f).draws);   // all defaults: nothing recorded
    f.mCorrector[0].mType = 8;   // the default factor halves every channel
    f.move();
    ColorCorrectPass p = computeColorCorrection(f.mState, 1.0f);
    EXPECT_TRUE(p.draws && p.needsMatrix);
    for (int c = 0; c < 3; ++c) EXPECT_EQ(p.block607[5 * c], 0.5f);
    for (float& v : f.mCorrector[0].mFactor) v = 1.0f;   // exactly the identity again
    f.move();
    EXPECT_FALSE(computeColorCorrection(f.mState, 1.0f).draws);
    f.mCorrector[0].mEnable = false;
    f.mCorrector[0].mFactor[0] = 0.25f;
    f.move();
    EXPECT_FALSE(computeColorCorrection(f.mState, 1.0f).draws);
    f.mState.mToneCurveG.v[1] = 0.8f;   // only green changed
    p = computeColorCorrection(f.mState, 1.0f);
    EXPECT_TRUE(p.draws && p.needsCurves && !p.needsMatrix && !p.needsGamma);
}

TEST(ColorCorrect, TheDistanceFadeMatchesTheScript) {
    ColorCorrectState s = defaultState();
    for (const WeightRow& r : kWeightRows) {
        setAttenuationRange(&s, r.start, r.end);
        EXPECT_FLOAT_EQ(colorCorrectDistanceWeight(s, r.d), r.w) << r.start << " " << r.end << " " << r.d;
    }
    const struct {
        float start, end;
        uint32_t on;
    } flags[] = {{0, 0, 0}, {-0.0f, 0, 1}, {0, -0.0f, 1}, {10, 20, 1}, {0, 5, 1}};
    for (const auto& r : flags) {
        setAttenuationRange(&s, r.start, r.end);
        EXPECT_EQ(s.mAttenuationEnable, r.on) << r.start << " " << r.end;
    }
}

// The fade's ends through the property accessors also set the flag; the
// corrector array and the curves are properties.
TEST(ColorCorrect, TheUnitsProperties) {
    uColorCorrectFilter f;
    EXPECT_EQ(f.mPriority, 26000u);
    EXPECT_EQ(f.mPass, 5u);
    KxPropertyList list;
    f.createPropertyList(&list);
    for (const char* n : {"mCorrector", "mGamma", "mToneCurveR", "mToneCurveG", "mToneCurveB", "mPos",
                          "mAttenuationEnable"})
        EXPECT_NE(list.findByName(n), nullptr) << n;
    const KxPropertyNode* end = list.findByTypeAndName(PT_F32, "mEndZ");
    ASSERT_NE(end, nullptr);
    end->setF32(20.0f);
    EXPECT_EQ(f.mState.mEndZ, 20.0f);
    EXPECT_EQ(f.mState.mAttenuationEnable, 1u);
    end->setF32(0.0f);
    EXPECT_EQ(f.mState.mAttenuationEnable, 0u);
    list.findByTypeAndName(PT_F32, "mStartZ")->setF32(-0.0f);
    EXPECT_EQ(f.mState.mAttenuationEnable, 1u);
    // "ToneCurveRGB" reads the red curve and writes all three; it is not saved.
    const KxPropertyNode* rgb = list.findByTypeAndName(PT_HERMITECURVE, "ToneCurveRGB");
    ASSERT_NE(rgb, nullptr);
    EXPECT_TRUE(rgb->mFlags & PF_NOSAVE);
    f.mState.mToneCurveR.v[1] = 0.75f;
    hermitecurve got{};
    rgb->getHermiteCurve(&got);
    EXPECT_EQ(got.v[1], 0.75f);
    got.v[2] = 0.5f;
    rgb->setHermiteCurve(got);
    for (const hermitecurve* c : {&f.mState.mToneCurveR, &f.mState.mToneCurveG, &f.mState.mToneCurveB})
        EXPECT_EQ(std::memcmp(c, &got, sizeof got), 0);
    KxPropertyList corrector;
    f.mCorrector[3].createPropertyList(&corrector);
    corrector.findByTypeAndName(PT_U32, "mType")->setU32(16);
    f.move();
    EXPECT_EQ(f.mState.mMatrix[0], -1.0f);
    EXPECT_EQ(f.mState.mMatrix[12], 1.0f);
}

struct ColorCorrectEntries : SceneFixture {
    cDraw& camera() {
        cDraw& d = draw();
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        d.setCamera(identity, identity, {0, 0, 160, 90}, 1.0f);
        return d;
    }
    static uMultiColorCorrectFilter::Entry grade(float z, float start, float end, uint32_t viewMask = 1) {
        uMultiColorCorrectFilter::Entry e;
        std::memset(&e, 0, sizeof e);
        e.mKeys.mViewMask = viewMask;
        initColorCorrectState(&e.mState);
        e.mState.mPos[2] = z;
        setAttenuationRange(&e.mState, start, end);
        e.mState.mEntry[0].mType = 8;
        return e;
    }
};

TEST_F(ColorCorrectEntries, WeightsDepthsAndTheMoveStep) {
    cDraw& d = camera();
    uMultiColorCorrectFilter f;
    f.setDrawView(1);
    f.setEntryCapacity(2);
    ASSERT_EQ(f.mDrawNum, 2u);
    ASSERT_TRUE(f.addEntry(grade(-15.0f, 10.0f, 20.0f)));
    ASSERT_TRUE(f.addEntry(grade(-3.0f, 0.0f, 0.0f)));   // an end of 0: never drawn
    EXPECT_FALSE(f.addEntry(grade(-1.0f, 0, 10)));        // every slot taken
    const auto* e0 = static_cast<const uMultiColorCorrectFilter::Entry*>(f.getEntry(0));
    const auto* e1 = static_cast<const uMultiColorCorrectFilter::Entry*>(f.getEntry(1));
    ASSERT_TRUE(e0 && e1);
    EXPECT_EQ(f.getEntry(2), nullptr);
    EXPECT_FLOAT_EQ(f.getEntryWeight(&d, e0), 0.5f);
    EXPECT_EQ(f.getEntryWeight(&d, e1), 0.0f);
    const float plane[4] = {0, 0, -1, 0};
    EXPECT_EQ(f.getEntryDepth(plane, 0), 15);
    EXPECT_EQ(e0->mState.mMatrix[0], 1.0f);   // composed after the move step only
    f.moveAfter();
    EXPECT_EQ(e0->mState.mMatrix[0], 0.5f);
    EXPECT_EQ(e1->mState.mMatrix[10], 0.5f);
    f.setDrawView(2);
    EXPECT_EQ(f.getEntryWeight(&d, e0), 0.0f);   // another view's grade
    // The cone: seen from straight along its axis the weight stays; from the
    // side it falls to the floor.
    f.setDrawView(1);
    uMultiColorCorrectFilter::Entry c = grade(-15.0f, 10.0f, 20.0f);
    c.mState.mConeEnable = 1;
    c.mState.mConeAxis[2] = 1.0f;
    c.mState.mConeStart = 0.1f, c.mState.mConeEnd = 0.5f, c.mState.mConeFloor = 0.25f;
    EXPECT_FLOAT_EQ(f.getEntryWeight(&d, &c), 0.5f);
    c.mState.mConeAxis[2] = 0.0f, c.mState.mConeAxis[0] = 1.0f;
    EXPECT_FLOAT_EQ(f.getEntryWeight(&d, &c), 0.5f * 0.25f);
}

// A failed allocation leaves no storage: every entry is refused and freeing
// walks nothing.
TEST_F(ColorCorrectEntries, AFailingAllocatorRefusesEveryEntry) {
    const uint32_t category = uMultiColorCorrectFilter::DTI.getCategory();
    KxAllocator* saved = kxGetAllocator(category);
    FailingAllocator fail;
    fail.failFrom = 1;
    uMultiColorCorrectFilter f;
    kxSetAllocator(category, &fail);
    f.setEntryCapacity(4);
    kxSetAllocator(category, saved);
    EXPECT_EQ(f.mDrawNum, 0u);
    EXPECT_EQ(f.getEntry(0), nullptr);
    EXPECT_FALSE(f.addEntry(grade(-1.0f, 0, 10)));
    f.moveAfter();
    f.freeEntries();
    f.setEntryCapacity(0x7FFFFFFFu);   // beyond any block
    EXPECT_EQ(f.mDrawNum, 0u);
}

// Each added entry gets a lookup texture; a slot keeps the one it holds
// from frame to frame, and the sender's pointer is never taken.
TEST_F(ColorCorrectEntries, ASlotKeepsItsLookupTexture) {
    uMultiColorCorrectFilter f;
    f.setEntryCapacity(2);
    ASSERT_TRUE(f.addEntry(grade(-15.0f, 10.0f, 20.0f)));
    const auto* e0 = static_cast<const uMultiColorCorrectFilter::Entry*>(f.getEntry(0));
    nDraw::Texture* first = e0->mState.mpToneMap;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->getWidth(), 256u);
    EXPECT_EQ(first->getHeight(), 1u);
    f.mEntry = 0;   // the effect system's next frame
    uMultiColorCorrectFilter::Entry again = grade(-5.0f, 0.0f, 10.0f);
    again.mState.mpToneMap = reinterpret_cast<nDraw::Texture*>(uintptr_t(0x40));
    ASSERT_TRUE(f.addEntry(again));
    EXPECT_EQ(e0->mState.mpToneMap, first);
    EXPECT_EQ(e0->mState.mPos[2], -5.0f);
    ASSERT_TRUE(f.addEntry(grade(-1.0f, 0, 10)));
    const auto* e1 = static_cast<const uMultiColorCorrectFilter::Entry*>(f.getEntry(1));
    EXPECT_NE(e1->mState.mpToneMap, nullptr);
    EXPECT_NE(e1->mState.mpToneMap, first);
    f.freeEntries();   // both released (the leak check sees the rest)
    EXPECT_EQ(f.getEntry(0), nullptr);
}

// A grade requested through the effect system arrives whole and is composed
// by the unit's move step.
TEST_F(ColorCorrectEntries, AGradeFromTheEffectSystem) {
    sUnit units(32, 32);
    sEffect fx;
    uMultiColorCorrectFilter::Entry e = grade(-15.0f, 10.0f, 20.0f);
    e.mState.mEntry[0].mType = 16;
    e.mState.mGamma[2] = 2.2f;
    fx.requestColorCorrectFilter(e);
    uMultiFilter* unit = fx.getFilterGroup(sEffect::FILTER_COLOR_CORRECT).mpUnit[0];
    ASSERT_NE(unit, nullptr);
    ASSERT_TRUE(unit->isKindOf(&uMultiColorCorrectFilter::DTI));
    ASSERT_EQ(unit->mEntry, 1u);
    unit->moveAfter();
    const auto* got = static_cast<const uMultiColorCorrectFilter::Entry*>(unit->getEntry(0));
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->mState.mMatrix[0], -1.0f);
    EXPECT_EQ(got->mState.mGamma[2], 2.2f);
    EXPECT_EQ(got->mState.mAttenuationEnable, 1u);
    units.reset();
}

} // namespace
