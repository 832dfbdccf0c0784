// The projection effect: its settings reach the child projection when they
// change (the direction normalised, a computed position held back), the
// child is made with every setting and deleted on demand, the sync step
// places the projector behind the effect, and the draw takes the texture
// pass only on a context whose layer has bit 0 and projects through the
// child.
#include "engine/render/nDrawTexture.h"
#include "engine/render/rTexture.h"
#include "engine/scene/nDrawScene.h"
#include "engine/scenefx/uProjectionEffect.h"
#include "engine/scenefx/uProjectionTexture.h"
#include "tests/engine/scene/SceneSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace projectioneffect {

// Checks that a uProjectionEffect and the uProjectionTexture it owns agree, then uses that check
// after each way the settings can travel. The effect's own fields are the master copy: setters
// store there and forward to the child if there is one, and making a child pushes them all.
// expectSettings samples the vectors by one or two components and compares the scalars in full.
// The draw test at the end instead reads the flags the effect leaves after draw, using a fixture
// that supplies a view, a depth texture and a camera.
void expectSettings(const uProjectionEffect& e, const uProjectionTexture& p) {
    EXPECT_EQ(p.mpTexture, e.mpRTTexture);
    EXPECT_EQ(p.mCameraPos.x, e.mViewPos.x);
    EXPECT_EQ(p.mCameraPos.y, e.mViewPos.y);
    EXPECT_EQ(p.mCameraDir.z, e.mViewDir.z);
    EXPECT_EQ(p.mUpVector.x, e.mViewUpVec.x);
    EXPECT_EQ(p.mWidth, e.mViewWidth);
    EXPECT_EQ(p.mHeight, e.mViewHeight);
    EXPECT_EQ(p.mNear, e.mViewNear);
    EXPECT_EQ(p.mFar, e.mViewFar);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(p.mColor[i], e.mColor[i]);
    EXPECT_EQ(p.mDrawPass, e.mDrawPass);
    EXPECT_EQ(p.mBlendMode, e.mBlendMode);
    EXPECT_EQ(p.mProjectionMode, e.mProjectionMode);
    EXPECT_EQ(p.mFov, e.mFov);
    EXPECT_EQ(p.mAspectRatio, e.mAspectRatio);
    EXPECT_EQ(p.mUVWrap, e.mUVWrap);
    EXPECT_EQ(p.mFadeInEnd, e.mFadeInEnd);
    EXPECT_EQ(p.mFadeOutStart, e.mFadeOutStart);
}

TEST(ProjectionEffect, SettingsMadeBeforeTheChildArePushedAndLaterOnesForwarded) {
    uProjectionEffect e;
    EXPECT_TRUE(e.drawsEffect());
    EXPECT_TRUE(e.drawsProjection());
    EXPECT_FALSE(e.calcViewPos());
    auto* tex = new rTexture;
    e.setRTTexture(tex);
    // The w of 9 is there to be dropped: the effect stores the position with w = 0.
    e.setViewPos({1, 2, 3, 9});
    // The length is 5, so the stored direction becomes (0, -0.6, 0.8).
    e.setViewDir({0, -3, 4, 0});
    e.setViewUpVec({0, 0, 1, 0});
    e.setViewWidth(11), e.setViewHeight(12), e.setViewNear(2), e.setViewFar(300);
    const float c[4] = {0.5f, 0.25f, 1, 0.75f};
    e.setColor(c);
    // Pass and projection mode keep 8 bits: 0x116 becomes 0x16 and 0x101 becomes 1.
    e.setDrawPass(0x116), e.setBlendMode(1), e.setProjectionMode(0x101);
    e.setFov(30), e.setAspectRatio(2), e.setUVWrap(3), e.setFadeInEnd(20), e.setFadeOutStart(250);
    EXPECT_EQ(e.mDrawPass, 0x16);   // the low byte
    EXPECT_EQ(e.mProjectionMode, 1);
    EXPECT_FLOAT_EQ(e.mViewDir.y, -0.6f);
    EXPECT_FLOAT_EQ(e.mViewDir.z, 0.8f);
    EXPECT_EQ(e.mViewPos.w, 0.0f);
    EXPECT_EQ(e.getProjection(), nullptr);
    // Everything set so far was stored with no child to receive it, so this call has to hand over
    // the full set.
    e.setProjectionTexture(true);
    ASSERT_NE(e.getProjection(), nullptr);
    expectSettings(e, *e.getProjection());
    // Each later change reaches the child.
    e.setViewWidth(40), e.setViewFar(500), e.setFov(60), e.setFadeOutStart(90), e.setBlendMode(2);
    e.setViewDir({5, 0, 0, 0});
    e.setViewPos({7, 8, 9, 0});
    expectSettings(e, *e.getProjection());
    EXPECT_EQ(e.getProjection()->mCameraDir.x, 1.0f);
    // Clearing the texture has to reach the child as well, so that neither still points at it when
    // the test drops its reference below.
    e.setRTTexture(nullptr);
    EXPECT_EQ(e.getProjection()->mpTexture, nullptr);
    tex->release();
}

TEST(ProjectionEffect, AZeroDirectionStaysAsGiven) {
    uProjectionEffect e;
    e.setProjectionTexture(true);
    // Plain normalising would turn this into x = 1. A direction this short is stored and forwarded
    // undivided; for the exact zero below, a division would give NaN, which fails the comparison
    // with 0.
    e.setViewDir({1e-9f, 0, 0, 0});
    EXPECT_EQ(e.mViewDir.x, 1e-9f);
    EXPECT_EQ(e.getProjection()->mCameraDir.x, 1e-9f);
    e.setViewDir({0, 0, 0, 0});
    EXPECT_EQ(e.mViewDir.x, 0.0f);
}

TEST(ProjectionEffect, AComputedPositionIsHeldBackUntilTheSync) {
    uProjectionEffect e;
    e.setProjectionTexture(true);
    // The flag goes on before the position is set. From then on setViewPos stores in the effect
    // only, and the child waits for sync.
    e.setCalcViewPos(true);
    e.setViewPos({100, 100, 100, 0});
    EXPECT_EQ(e.mViewPos.x, 100.0f);
    EXPECT_EQ(e.getProjection()->mCameraPos.x, 0.0f);   // the default stays
    e.mPos = {10, 20, 30, 0};
    e.setViewOfs({1, 2, 3, 0});
    e.setViewDir({0, -1, 0, 0});
    e.setViewDirDist(50);
    // sync computes mPos + offset - direction * distance. For y that is 20 + 2 - (-1 * 50) = 72; x
    // and z have no direction part and come to 11 and 33. The result is stored in the effect and
    // passed to the child.
    e.sync();
    EXPECT_EQ(e.mViewPos.x, 11.0f);
    EXPECT_EQ(e.mViewPos.y, 72.0f);   // 20 + 2 + 50 behind along the direction
    EXPECT_EQ(e.mViewPos.z, 33.0f);
    EXPECT_EQ(e.getProjection()->mCameraPos.y, 72.0f);
    // Without the flag the sync leaves the position.
    e.setCalcViewPos(false);
    // With the flag still on, this move would give y = 0 + 2 + 50 = 52, so a y of 72 shows that
    // sync left the position alone.
    e.mPos = {0, 0, 0, 0};
    e.sync();
    EXPECT_EQ(e.mViewPos.y, 72.0f);
}

TEST(ProjectionEffect, TurningTheChildOffAndOnMakesAFreshOneWithTheCurrentSettings) {
    uProjectionEffect e;
    e.setProjectionTexture(true);
    uProjectionTexture* first = e.getProjection();
    e.setProjectionTexture(true);   // already there
    EXPECT_EQ(e.getProjection(), first);
    first->mWidth = 1.0f;   // the child's own change is not the effect's
    // The child goes away here, so first must not be used after this line.
    e.setProjectionTexture(false);
    EXPECT_EQ(e.getProjection(), nullptr);
    // Set while there is no child, so it can only arrive through the push when the next one is
    // made.
    e.setViewHeight(77);
    e.setProjectionTexture(true);
    ASSERT_NE(e.getProjection(), nullptr);
    expectSettings(e, *e.getProjection());
    // The effect's width was never set here, so the new child gets the effect's default of 1000
    // and not the 1 written into the old child.
    EXPECT_EQ(e.getProjection()->mWidth, 1000.0f);
}

// Holds what a draw needs beyond SceneFixture. The view has one depth texture in both of its
// slots, but the fixture has a single reference to it. TearDown therefore empties the slots,
// destroys the view, releases the texture once, and only then lets the base class tear down.
struct ProjectionEffectDraw : SceneFixture {
    std::unique_ptr<nDraw::Scene> view;
    nDraw::Texture* depth = nullptr;
    void TearDown() override {
        if (view) view->mpDepthStencil = view->mpDepthStencilCopy = nullptr;
        view.reset();
        if (depth) depth->release();
        SceneFixture::TearDown();
    }
    // The view and depth texture are made on first use and kept for later cases, while the layer
    // mask and camera are set on each call. The camera sits at z = 500 facing the origin, with an
    // aspect that matches the 160 x 90 viewport. The context gets a bare pointer to the view,
    // which the caller clears after drawing.
    cDraw& context(uint16_t layer) {
        cDraw& d = draw();
        if (!view) view = std::make_unique<nDraw::Scene>();
        if (!depth) depth = nDraw::Texture::createEx(4, 4, 1, 1, 39, nDraw::Buffer::USAGE_RENDERTARGET, 0, nullptr, nullptr);
        view->mpDepthStencil = view->mpDepthStencilCopy = depth;
        d.mpScene = view.get();
        d.mS.mGroupMask = layer;
        matrix44 v, p;
        v.setLookAtRH({0, 0, 500, 0}, {0, 0, 0, 0}, {0, 1, 0, 0});
        p.setPerspectiveFovRH(1.0f, 1000.0f, 0.8f, 16.0f / 9.0f);
        d.setCamera(&v.m[0][0], &p.m[0][0], {0, 0, 160, 90}, 100.0f);
        return d;
    }
};

TEST_F(ProjectionEffectDraw, TheTexturePassRunsOnlyOnTheFirstLayerAndTheChildProjects) {
    auto* tex = new rTexture;
    tex->mpTexture = nDraw::Texture::createEx(16, 16, 1, 1, 39, nDraw::Buffer::USAGE_RENDERTARGET, 0, nullptr, nullptr);
    ASSERT_NE(tex->mpTexture, nullptr);
    // Reading the rows: turning drawProjection off stops both passes, while turning drawEffect off
    // stops neither. A missing texture or a layer of 2 stops the texture pass alone, a missing
    // child stops the projection alone, and sleep stops both. Layer 3 still has bit 0, so the
    // texture pass runs there.
    struct Case {
        bool drawEffect, drawProjection, texture, child, sleep;
        uint16_t layer;
        bool drewTexture, drewProjection;
    } table[] = {
        {true, true, true, true, false, 1, true, true},     {false, true, true, true, false, 1, true, true},
        {true, true, true, true, false, 2, false, true},    {true, false, true, true, false, 1, false, false},
        {true, true, false, true, false, 1, false, true},   {true, true, true, false, false, 3, true, false},
        {true, true, true, true, true, 1, false, false},
    };
    for (const Case& c : table) {
        uProjectionEffect e;
        e.setDrawEffect(c.drawEffect), e.setDrawProjection(c.drawProjection);
        if (c.texture) e.setRTTexture(tex);
        // The projector at z = 100 faces -z with a range of 1 to 200, so its volume runs from z =
        // 99 to -100, well in front of the camera.
        e.setViewPos({0, 0, 100, 0}), e.setViewDir({0, 0, -1, 0}), e.setViewWidth(50), e.setViewHeight(50);
        e.setViewNear(1), e.setViewFar(200);
        if (c.child) e.setProjectionTexture(true);
        if (c.sleep) e.setSleepMode(true);
        cDraw& d = context(c.layer);
        // Taken before the draw, so that the growth of the tag count can be put down to this
        // effect.
        const uint32_t tags = d.mTagNum;
        e.draw(&d);
        EXPECT_EQ(e.mDrewTexture.load(), c.drewTexture) << c.drawEffect << c.drawProjection << c.texture << c.child << c.layer;
        EXPECT_EQ(e.mDrewProjection.load(), c.drewProjection) << c.drawEffect << c.drawProjection << c.layer;
        // The texture pass is a tag of its own; the projection its box.
        if (c.drewTexture) {
            EXPECT_GT(d.mTagNum, tags);
        }
        // The row without a texture still projects, so the path is checked only where there is
        // one.
        if (c.drewProjection && c.texture) {
            EXPECT_EQ(e.getProjection()->mLastPath.load(), 2u);
        }
        // The view pointer is cleared before the frame is closed, and endDraw runs while the
        // effect and its child still exist.
        d.mpScene = nullptr;
        endDraw();
    }
    tex->release();
}

} // namespace projectioneffect
