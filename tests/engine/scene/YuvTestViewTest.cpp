// The test view through the drawing device: the small view's depth
// recombined into the view's main pass and its picture's chroma laid under
// the view's luma; two test units in one view each drawing their own view
// once; what it keeps and saves. The expected bytes are the stages'
// formulas (yuv_stages_golden.py's to_rgb) at the colours used here.
#include "engine/filter/uYUVTest.h"

#include "engine/app/sUnit.h"
#include "engine/core/KxPropertyList.h"
#include "engine/render/nDrawTexture.h"
#include "engine/scene/nDrawScene.h"
#include "tests/engine/gui/GuiDrawFixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

struct YuvTestView : GuiDrawFixture {
    void onEnter() override {
        plat::gfx::setRasterising(true);
        GuiDrawFixture::onEnter();
    }
    void TearDown() override {
        GuiDrawFixture::TearDown();
        plat::gfx::setRasterising(false);
    }
    static uint32_t texel(nDraw::Texture* t, int32_t x, int32_t y) {
        nDraw::Texture::LockInfo l = t->lock(0, 0, nullptr);
        if (!l.pData) return 0;
        const uint32_t w = static_cast<const uint32_t*>(l.pData)[size_t(y) * (l.RowPitch / 4) + size_t(x)];
        t->unlock(0);
        return w;
    }
    uint32_t shown(int32_t x, int32_t y) { return texel(render->mpPrimaryScene->getSet(23).mpColor[0], x, y); }
    static void fill(cDraw& d, uint32_t pass, uint32_t argb) {
        const float c[4] = {float(argb >> 16 & 255) / 255.0f, float(argb >> 8 & 255) / 255.0f,
                            float(argb & 255) / 255.0f, float(argb >> 24) / 255.0f};
        d.selectSceneTargets(pass);
        d.setPass(pass, 0);
        d.clear(0x0F, c, 1.0f, 0);
    }
    static void near(uint32_t got, uint32_t want, const char* what) {
        for (int s = 0; s < 24; s += 8)
            EXPECT_NEAR(double(got >> s & 255), double(want >> s & 255), 2.0) << what << std::hex << " " << got;
    }
    // The "MScene" branches the frame's context recorded.
    static uint32_t smallViews(const cDraw& d) {
        uint32_t n = 0;
        for (uint32_t i = 0; i < d.mBranchNum; ++i)
            if (d.mBranches[i] && d.mBranches[i]->mpName && !std::strcmp(d.mBranches[i]->mpName, "MScene")) ++n;
        return n;
    }
};

TEST_F(YuvTestView, TheViewKeepsItsLumaUnderTheSmallViewsChroma) {
    uYUVTest yuv;
    ASSERT_NE(yuv.mpMScene, nullptr);
    uint32_t w = 0, h = 0;
    yuv.mpMScene->getTargetSize(&w, &h);
    EXPECT_EQ(w, 640u);
    EXPECT_EQ(h, 360u);
    for (uint32_t k = 0; k < uYUVTest::kFragmentCount; ++k) ASSERT_NE(yuv.fragment(k), nullptr) << k;
    // The small view shows blue (its clear colour, red in the low byte).
    yuv.mpMScene->mClearColor = 0xFFFF0000u;
    const Body frame = [&](cDraw& d) {
        d.mpScene = render->mpPrimaryScene;
        fill(d, 21, 0xFFFF0000u);
        yuv.draw(&d);
    };
    learnMapped(frame);
    // A red view: its luma 0.299 with blue's chroma.
    frameWith(frame);
    near(shown(640, 360), 0x2F2FFFu, "red under blue");
    near(shown(3, 700), 0x2F2FFFu, "red under blue");
    // A grey view keeps its grey under black chroma.
    yuv.mpMScene->mClearColor = 0xFF000000u;
    frameWith([&](cDraw& d) {
        d.mpScene = render->mpPrimaryScene;
        fill(d, 21, 0xFF808080u);
        yuv.draw(&d);
    });
    near(shown(640, 360), 0x808080u, "grey under black");
}

// Two test units in one view: inside either's small view the other draws
// nothing, so each view is drawn once, not until the nesting bound.
TEST_F(YuvTestView, TwoTestUnitsInOneViewEachDrawTheirViewOnce) {
    sUnit units(8, 8);
    auto* a = new uYUVTest;
    auto* b = new uYUVTest;
    for (uYUVTest* u : {a, b}) {
        u->setBeFlag(cUnit::BE_ACTIVE);
        u->setBits(cUnit::FLAG_DRAW | cUnit::FLAG_DISP, true);
        u->setDrawView(1);
    }
    ASSERT_TRUE(units.addUnit(0, a, nullptr));
    ASSERT_TRUE(units.addUnit(0, b, nullptr));
    uint32_t seen = 0;
    const Body frame = [&](cDraw& d) {
        d.mpScene = render->mpPrimaryScene;
        d.setPass(5, 0);
        d.mGroupMask = 1;
        units.draw(&d);
        seen = smallViews(d);
        EXPECT_FALSE(d.mInTestView);
        EXPECT_EQ(d.mUnitDrawDepth, 0u);
    };
    learnMapped(frame);
    frameWith(frame);
    EXPECT_EQ(seen, 2u);
    // Drawn inside a test view, a unit draws nothing at all.
    const Body inside = [&](cDraw& d) {
        d.mpScene = render->mpPrimaryScene;
        d.mInTestView = true;
        a->draw(&d);
        seen = smallViews(d);
        d.mInTestView = false;
    };
    frameWith(inside);
    EXPECT_EQ(seen, 0u);
    // Its own view current, or none: nothing.
    frameWith([&](cDraw& d) {
        d.mpScene = a->mpMScene;
        a->draw(&d);
        d.mpScene = nullptr;
        a->draw(&d);
        seen = smallViews(d);
    });
    EXPECT_EQ(seen, 0u);
    units.removeUnit(a);
    units.removeUnit(b);
    delete a;
    delete b;
}

// The scene views and fragments are never saved; without its small view
// (its creation failed) the unit records nothing.
TEST_F(YuvTestView, ItsViewsAreNotSavedAndAMissingViewSkipsEveryPass) {
    uYUVTest yuv;
    KxPropertyList list;
    yuv.createPropertyList(&list);
    for (const char* name : {"mpYScene", "mpMScene", "mpFragment0", "mpFragment1", "mpFragment2", "mpFragment3"}) {
        const KxPropertyNode* p = list.findByName(name);
        ASSERT_NE(p, nullptr) << name;
        EXPECT_TRUE(p->mFlags & PF_NOSAVE) << name;
    }
    EXPECT_EQ(yuv.mPass, 5u);
    EXPECT_EQ(yuv.mPriority, 1u);
    EXPECT_EQ(yuv.mpYScene, nullptr);
    nDraw::Scene* held = yuv.mpMScene;
    yuv.mpMScene = nullptr;
    uint32_t items = 0;
    frameWith([&](cDraw& d) {
        d.mpScene = render->mpPrimaryScene;
        const uint32_t before = d.mTagNum;
        yuv.draw(&d);
        items = d.mTagNum - before;
    });
    EXPECT_EQ(items, 0u);
    yuv.mpMScene = held;
}

} // namespace
