// The outline filter: blocks 553 and 554 with the change key and the
// handles of its slots for detector modes 0-5 against outline_golden.py;
// the passes each outline and filter type draws; the type-3 outline drawn
// through the device and the mapped programs over a 64 x 36 view (a
// block's identifiers and depth give a ring in the outline's colour, the
// rest of the picture is left); the shared work targets; the properties
// through both file forms.
#include "engine/filter/uOutlineFilter.h"

#include "engine/core/KxSerializer.h"
#include "engine/core/KxStream.h"
#include "engine/render/sRender.h"
#include "tests/engine/scene/FilterPictureFixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct OutlineCase {
    struct {
        int32_t type;
        uint32_t idStart, idEnd;
        float depthStart, depthEnd, bias;
    } det[4];
    float colour[4][4];
    bool multi, fade;
    float fadeStart, fadeEnd, fadeLimit, thick;
    bool idTest;
    int32_t outlineType, compositeType;
    float p11;
    uint32_t b553[44];
    uint32_t b554[8], key;
    uint32_t slots[4], composite, fadeSlot;
};
#include "tests/engine/scene/outline_golden.inc"

void configureOutline(uOutlineFilter& f, const OutlineCase& c) {
    for (int i = 0; i < 4; ++i) {
        uOutlineFilter::Detector& d = f.mDetector[i];
        d.mType = c.det[i].type, d.mIDStart = c.det[i].idStart, d.mIDEnd = c.det[i].idEnd;
        d.mDepthStart = c.det[i].depthStart, d.mDepthEnd = c.det[i].depthEnd, d.mDepthBias = c.det[i].bias;
        std::memcpy(f.mColor[i], c.colour[i], 16);
    }
    f.mMultiColor = c.multi, f.mFadeEnable = c.fade;
    f.mFadeStart = c.fadeStart, f.mFadeEnd = c.fadeEnd, f.mFadeLimite = c.fadeLimit, f.mGeometryThick = c.thick;
    f.mGeometryIDTest = c.idTest, f.mOutlineType = c.outlineType, f.mCompositeType = c.compositeType;
}

uint32_t outlineWord(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}
float outlineValue(uint32_t w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

constexpr uint32_t kOW = 64, kOH = 36;
// A grey ground with one block (identifier 5, nearer) in the middle.
constexpr uint32_t kORects[1][5] = {{20, 10, 44, 26, 0xFF406080u}};

struct OutlineView : FilterPicture {
    OutlineView() : FilterPicture(kOW, kOH, 0xFF808080u, Rects(kORects, 1)) {}
    size saved{}, savedBack{};
    nDraw::Texture *depth = nullptr, *ids = nullptr;
    void onEnter() override {
        FilterPicture::onEnter();
        saved = render->mScreenSize;
        savedBack = render->mBackBufferSize;
        render->mScreenSize = render->mBackBufferSize = {int32_t(kOW), int32_t(kOH)};
        depth = nDraw::Texture::createEx(kOW, kOH, 1, 1, 39, 2, 0, nullptr, nullptr);
        ids = nDraw::Texture::createEx(kOW, kOH, 1, 1, 39, 2, 0, nullptr, nullptr);
        ASSERT_NE(depth, nullptr);
        ASSERT_NE(ids, nullptr);
        scene->mpDepthStencilCopy = depth;   // the scene releases both
        scene->mpStencil = ids;
    }
    void TearDown() override {
        render->mScreenSize = saved;
        render->mBackBufferSize = savedBack;
        FilterPicture::TearDown();
    }
    // The block's depth (a quarter, packed as a readable depth holds it) on
    // the far ground, and its identifier in the red byte.
    void inputs(cDraw* d) {
        const cDrawRect block{20, 10, 44, 26};
        d->pushState(false);
        d->setPass(0, 0);   // before the detection's pass 1
        d->setRenderTargets(depth->getRenderTargetView(0), nullptr, 0, 0, 0);
        fill(*d, full, 0xFFFFFFFFu);
        fill(*d, block, 0xFF000000u | 64u * 65793u);
        d->setRenderTargets(ids->getRenderTargetView(0), nullptr, 0, 0, 0);
        fill(*d, full, 0xFF000000u);
        fill(*d, block, 0xFF050000u);
        d->popState(false);
        d->setViewport(full);
    }
    // The items the filter adds at its own level, and those of its "Outline" tag.
    uint32_t inTag = 0;
    // The composite draws in set 21: the picture is drawn there and copied at
    // its end, the filter's priority above the picture's.
    uint32_t record(uOutlineFilter& f, bool learn) {
        uint32_t n = 0;
        f.mPriority = 2;
        inTag = 0;
        const std::function<void(cDraw*)> filter = [&](cDraw* d) {
            inputs(d);
            const uint32_t first = d->mTagNum, branches = d->mBranchNum;
            f.draw(d);
            n = d->mTagNum - first;
            for (uint32_t b = branches; b < d->mBranchNum; ++b)
                if (d->mBranches[b]->mpName && std::strcmp(d->mBranches[b]->mpName, "Outline") == 0) inTag = d->mBranches[b]->mCount;
        };
        if (learn) drawnInSlot(filter, kCompositeSet);
        else frameWith([&](cDraw& d) { bodyInSlot(d, filter, kCompositeSet); });
        return n;
    }
    static constexpr uint32_t kCompositeSet = 21;
};

TEST_F(OutlineView, TheBlocksKeyAndHandlesMatchTheScript) {
    for (const OutlineCase& c : kOutlineCases) {
        SCOPED_TRACE(&c - kOutlineCases);
        uOutlineFilter f;
        configureOutline(f, c);
        uint32_t before[4] = {}, slots[4] = {}, composite = 0, fade = 0, key = 0;
        float b553[44] = {}, b554[8] = {};
        bool drawnOk = false;
        const std::function<void(cDraw*)> filter = [&](cDraw* d) {
            float* proj = const_cast<float*>(d->getProjectionMatrix());
            const float p11 = proj[5];
            proj[5] = c.p11;
            for (int i = 0; i < 4; ++i) before[i] = d->entry(uOutlineFilter::kDetectorSlot + i).mWord;
            const uint32_t compositeBefore = d->entry(uOutlineFilter::kCompositeSlot).mWord;
            float enable[4], type4[4];
            drawnOk = f.setupShader(d, enable, type4);
            proj[5] = p11;
            for (int i = 0; i < 4; ++i) slots[i] = d->entry(uOutlineFilter::kDetectorSlot + i).mWord;
            composite = d->entry(uOutlineFilter::kCompositeSlot).mWord;
            if (composite == compositeBefore) composite = 0;
            fade = d->entry(uOutlineFilter::kFadeSlot).mWord;
            key = d->entry(uOutlineFilter::kSwitchBlock).mWord;
            auto held = [&](uint32_t i) {
                return reinterpret_cast<const float*>(reinterpret_cast<uintptr_t>(d->entry(i).mpValue) & ~uintptr_t(15));
            };
            std::memcpy(b553, held(uOutlineFilter::kSettingsBlock), sizeof b553);
            std::memcpy(b554, held(uOutlineFilter::kSwitchBlock), sizeof b554);
        };
        frameWith([&](cDraw& d) { body(d, filter, f.mPass); });
        ASSERT_TRUE(drawnOk);
        for (int k = 0; k < 40; ++k) EXPECT_FLOAT_EQ(b553[k], outlineValue(c.b553[k])) << "word " << k;
        for (int k = 40; k < 44; ++k) EXPECT_EQ(outlineWord(b553[k]), c.b553[k]) << "word " << k;
        for (int k = 0; k < 8; ++k) EXPECT_EQ(outlineWord(b554[k]), c.b554[k]) << "switch word " << k;
        EXPECT_EQ(key, c.key);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(slots[i], c.slots[i] ? c.slots[i] : before[i]) << "detector " << i;
        EXPECT_EQ(composite, c.composite);
        EXPECT_EQ(fade, c.fadeSlot);
    }
}

// The tag holds the detection quad (or clear) and the filter passes by
// type and level: Temp1 -> Temp2 -> Temp1 at level 0, a third pass at level
// 1, the half sizes' copy before them; the composite follows the tag.
// Nothing without the scene's depth, nor for the other outline types.
TEST_F(OutlineView, ThePassesFollowTheFilterTypeAndLevel) {
    struct {
        int32_t filterType;
        uint32_t level, inTag;
        bool learn;   // new programs in this case
    } const cases[] = {{0, 0, 1, true},  {1, 0, 3, true},  {1, 1, 4, true},  {2, 2, 4, true}, {3, 0, 4, true},
                       {4, 1, 5, true},  {5, 0, 3, false}, {7, 3, 4, false}, {-1, 0, 3, false}};
    for (const auto& c : cases) {
        uOutlineFilter f;
        f.setOutlineType(3);
        f.mDetector[0].mType = 1;
        f.mFilterType = c.filterType, f.mFilterLevel = c.level;
        EXPECT_EQ(record(f, c.learn), 2u) << c.filterType << " " << c.level;   // the tag and the composite
        EXPECT_EQ(inTag, c.inTag) << c.filterType << " " << c.level;
    }
    uOutlineFilter none;
    none.setOutlineType(3);   // every detector in mode 0: a clear instead of the quad
    EXPECT_EQ(record(none, false), 2u);
    EXPECT_EQ(inTag, 1u);
    for (int32_t type : {0, 1, 6, -2}) {
        uOutlineFilter f;
        f.setOutlineType(type);
        EXPECT_EQ(record(f, false), 0u) << type;
    }
    uOutlineFilter noDepth;
    noDepth.setOutlineType(3);
    noDepth.mDetector[0].mType = 1;
    scene->mpDepthStencilCopy = nullptr;
    EXPECT_EQ(record(noDepth, false), 0u);
    scene->mpDepthStencilCopy = depth;
}

TEST_F(OutlineView, AScreenSpaceOutlineRingsTheBlockAndLeavesTheRest) {
    for (int32_t filterType : {0, 1}) {
        SCOPED_TRACE(filterType);
        uOutlineFilter f;
        f.setOutlineType(3);
        f.mDetector[0].mType = 1;   // the identifier band 1-255 at any depth
        f.mDetector[0].mIDStart = 1;
        f.mDetector[0].mDepthEnd = 1e30f;
        f.mFilterType = filterType;
        const float red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
        std::memcpy(f.mColor[0], red, 16);
        record(f, true);
        nDraw::Texture::LockInfo l = shot->lock(0, 0, nullptr);
        ASSERT_NE(l.pData, nullptr);
        auto at = [&](uint32_t x, uint32_t y) { return static_cast<const uint32_t*>(l.pData)[y * (l.RowPitch / 4) + x]; };
        uint32_t ring = 0;
        for (uint32_t x = 20; x < 44; ++x) ring += (at(x, 10) & 0xFFFFFFu) == 0xFF0000u && (at(x, 25) & 0xFFFFFFu) == 0xFF0000u;
        EXPECT_EQ(ring, 24u);
        EXPECT_EQ(at(32, 18), 0xFF406080u);   // the block's middle
        EXPECT_EQ(at(5, 5), 0xFF808080u);     // the ground
        // The widened mask reaches a texel further, on both sides of the edge.
        EXPECT_EQ((at(32, 9) & 0xFFFFFFu) == 0xFF0000u, filterType == 1);
        EXPECT_EQ((at(32, 11) & 0xFFFFFFu) == 0xFF0000u, filterType == 1);
        EXPECT_NE(at(32, 12) & 0xFFFFFFu, 0xFF0000u);
        shot->unlock(0);
    }
}

TEST_F(OutlineView, TheWorkTargetsAreSharedAndFollowTheType) {
    uOutlineFilter a, b;
    a.setOutlineType(3);
    b.setOutlineType(5);
    ASSERT_NE(a.mpTempTarget1, nullptr);
    ASSERT_NE(b.mpTempMiniTarget2, nullptr);
    EXPECT_NE(a.mpTempTarget1->getHandle(), nullptr);
    EXPECT_EQ(a.mpTempTarget1->getHandle(), b.mpTempTarget1->getHandle());
    EXPECT_EQ(a.mpTempMiniTarget2->getHandle(), b.mpTempMiniTarget2->getHandle());
    EXPECT_NE(a.mpTempTarget1->getHandle(), a.mpTempTarget2->getHandle());
    EXPECT_EQ(a.mpTempTarget1->getWidth(), kOW);
    EXPECT_EQ(a.mpTempMiniTarget1->getWidth(), kOW / 2);
    EXPECT_EQ(a.mpTempMiniTarget1->getHeight(), kOH / 2);
    a.setOutlineType(2);
    EXPECT_EQ(a.mpTempTarget1, nullptr);
    EXPECT_EQ(a.mpTempMiniTarget2, nullptr);
    EXPECT_NE(b.mpTempTarget1, nullptr);
}

template <class T>
T* outlineRoundTrip(T* f, bool binary) {
    KxMemoryStream out;
    KxSerializer saver(64);
    const bool saved = binary ? saver.saveBinary(&out, 1, f, 0) : saver.saveXml(&out, "Orvex Scene 1.0", f, 0, false);
    EXPECT_TRUE(saved);
    KxMemoryStream in(out.getBuffer(), out.tell(), KxMemoryStream::FLAG_READ);
    KxSerializer loader(64);
    T* back = new T;
    KxObject* got = binary ? loader.loadBinary(&in, 1, back) : loader.loadXml(&in, "Orvex Scene 1.0", back, 0, false);
    EXPECT_EQ(got, back);
    return back;
}

TEST_F(OutlineView, ThePropertiesComeBackThroughBothFormsAndTheTypeMakesTheTargets) {
    const OutlineCase& c = kOutlineCases[2];
    for (bool binary : {false, true}) {
        uOutlineFilter f;
        configureOutline(f, c);
        f.mOutlineType = 0;
        f.setOutlineType(4);
        f.mFilterType = 3, f.mFilterLevel = 7;
        uOutlineFilter* g = outlineRoundTrip(&f, binary);
        EXPECT_EQ(g->mOutlineType, 4);
        EXPECT_NE(g->mpTempTarget1, nullptr);   // made by the setter as the file was read
        EXPECT_EQ(g->mFilterType, 3);
        EXPECT_EQ(g->mFilterLevel, 7u);
        EXPECT_EQ(g->mCompositeType, c.compositeType);
        EXPECT_EQ(g->mMultiColor, c.multi);
        EXPECT_EQ(g->mFadeEnable, c.fade);
        EXPECT_EQ(g->mGeometryIDTest, c.idTest);
        for (auto p : {&uOutlineFilter::mFadeStart, &uOutlineFilter::mFadeEnd, &uOutlineFilter::mFadeLimite,
                       &uOutlineFilter::mGeometryThick})
            EXPECT_EQ(g->*p, f.*p);
        for (int i = 0; i < 4; ++i) {
            const uOutlineFilter::Detector &a = f.mDetector[i], &b = g->mDetector[i];
            EXPECT_EQ(b.mType, a.mType);
            EXPECT_EQ(b.mIDStart, a.mIDStart);
            EXPECT_EQ(b.mIDEnd, a.mIDEnd);
            EXPECT_EQ(b.mDepthStart, a.mDepthStart);
            EXPECT_EQ(b.mDepthEnd, a.mDepthEnd);
            EXPECT_EQ(b.mDepthBias, a.mDepthBias);
            for (int k = 0; k < 4; ++k) EXPECT_EQ(g->mColor[i][k], f.mColor[i][k]);
        }
        delete g;
    }
    uOutlineFilter d;
    EXPECT_EQ(d.mPass, 5u);
    EXPECT_EQ(d.mPriority, 0u);
    EXPECT_EQ(d.mDetector[3].mIDEnd, 255u);
    EXPECT_EQ(d.mDetector[3].mDepthEnd, 300.0f);
    EXPECT_EQ(d.mDetector[3].mDepthBias, 0.01f);
    EXPECT_EQ(d.mFadeEnd, 10000.0f);
    EXPECT_EQ(d.mGeometryThick, 2.0f);
    EXPECT_EQ(d.mpTempTarget1, nullptr);
}

} // namespace
