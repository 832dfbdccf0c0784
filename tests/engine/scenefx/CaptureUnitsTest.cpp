// The graph patch and screen map units, and the captures' content: the
// "rtex" cube and scene texture and the "gpt" patch load through the
// system's loaders; the patch advances by elapsed 1/60-second frames,
// never with no frame rate, and draws only while enabled, at its target
// set and priority, nothing for a set the scene view lacks.
#include "content/CaptureContent.h"
#include "engine/app/sMain.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxStream.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/sRender.h"
#include "engine/scene/rGraphPatch.h"
#include "engine/scene/rRenderTargetTexture.h"
#include "engine/scenefx/uGraphPatch.h"
#include "tests/engine/scene/SceneSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace captureunits {

struct CaptureContentScene : SceneFixture {};

TEST_F(CaptureContentScene, TheFilesLoadThroughTheLoaders) {
    {
        std::vector<uint8_t> f = content::envCubeRtex();
        KxMemoryStream s(f.data(), uint32_t(f.size()), KxMemoryStream::FLAG_READ);
        auto* r = new rRenderTargetTexture;
        ASSERT_TRUE(r->load(&s));
        EXPECT_EQ(r->getTexture()->getKind(), uint32_t(nDraw::Texture::TEXKIND_CUBE));
        EXPECT_EQ(r->getTexture()->getWidth(), 64u);
        EXPECT_EQ(r->getTexture()->getLevelCount(), 4u);
        r->release();
    }
    {
        std::vector<uint8_t> f = content::sceneTextureRtex();
        KxMemoryStream s(f.data(), uint32_t(f.size()), KxMemoryStream::FLAG_READ);
        auto* r = new rRenderTargetTexture;
        ASSERT_TRUE(r->load(&s));
        EXPECT_EQ(int32_t(r->getTexture()->getWidth()), render->mBackBufferSize.width);
        EXPECT_EQ(int32_t(r->getTexture()->getHeight()), render->mBackBufferSize.height);
        r->release();
    }
    std::vector<uint8_t> g = content::testGraphPatch();
    KxMemoryStream s(g.data(), uint32_t(g.size()), KxMemoryStream::FLAG_READ);
    rGraphPatch patch;
    ASSERT_TRUE(patch.load(&s));
    ASSERT_NE(patch.mpRoot, nullptr);
    EXPECT_EQ(patch.mpRoot->mColor, 0x20FFFFFFu);
    EXPECT_TRUE(patch.mpRoot->mEnable);
}

// A patch root that records what it is given.
struct RecordingFilter : nGraphComponent::Filter {
    float frames = 0.0f;
    uint32_t draws = 0;
    void update(float f) override { frames += f; }
    void draw(cDraw*) override { ++draws; }
};

struct GraphPatchScene : SceneFixture {
    std::unique_ptr<sMain> main;
    void onEnter() override {
        SceneFixture::onEnter();
        main = std::make_unique<sMain>();
    }
    void TearDown() override {
        main.reset();
        SceneFixture::TearDown();
    }
};

TEST_F(GraphPatchScene, ThePatchAdvancesByElapsedFramesAndDrawsOnlyWhileEnabled) {
    auto* patch = new rGraphPatch;
    auto* root = new RecordingFilter;
    patch->append(root);
    ASSERT_EQ(patch->mpRoot, root);
    uGraphPatch u;   // no resource manager: "test" is none
    EXPECT_EQ(u.mpGraphPatch, nullptr);
    u.move();
    cDraw& d = draw();
    u.draw(&d);   // nothing to play: nothing happens
    u.mpGraphPatch = patch;
    struct Case {
        float fps, delta;
        bool enabled;
        float frames;
    } table[] = {{30.0f, 1.0f, true, 2.0f}, {60.0f, 1.0f, true, 1.0f}, {30.0f, 0.5f, true, 1.0f},
                 {0.0f, 1.0f, true, 0.0f},   // no frame rate: no step (not a division by zero)
                 {30.0f, 1.0f, false, 0.0f}};
    for (const Case& c : table) {
        main->mFps = c.fps;
        main->mDeltaTime = c.delta;
        root->mEnable = c.enabled;
        root->frames = 0.0f;
        root->draws = 0;
        u.move();
        EXPECT_FLOAT_EQ(root->frames, c.frames) << c.fps << " " << c.delta;
        u.mPass = 11, u.mPriority = 7;
        d.selectSceneTargets(0);
        u.draw(&d);
        EXPECT_EQ(d.getPass(), 11u);   // selected, enabled or not
        EXPECT_EQ(d.mSortPass >> 5, 7u);
        EXPECT_EQ(root->draws, c.enabled ? 1u : 0u);
    }
    // A set the scene view does not have: nothing selected, nothing drawn.
    root->mEnable = true;
    root->draws = 0;
    d.selectSceneTargets(0);
    u.mPass = 24;
    u.draw(&d);
    EXPECT_EQ(d.getPass(), 0u);
    EXPECT_EQ(root->draws, 0u);
    endDraw();
    u.mpGraphPatch = nullptr;
    patch->release();
}

TEST_F(GraphPatchScene, TheScreenMapHoldsNothingWithoutTheResourceAndListsItsPlace) {
    uScreenMap u;
    EXPECT_EQ(u.mpScreenMap, nullptr);
    EXPECT_EQ(u.mDrawMode, 1u);
    EXPECT_EQ(u.mPriority, 0);
    KxPropertyList list;
    u.createPropertyList(&list);
    EXPECT_NE(list.findByName("mPass"), nullptr);
    EXPECT_NE(list.findByName("mPriority"), nullptr);
    EXPECT_NE(list.findByName("mpScreenMap"), nullptr);
}

} // namespace captureunits
