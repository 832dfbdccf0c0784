// The test view drawn by two job contexts at once, beside a tone map, a
// depth of field and a cube capture: each context renders the small view
// under its own "MScene" tag and its own nesting flag, the view's copy
// texture is made once however the two ask for it first, and nothing is
// shared unguarded (ThreadSanitizer, in make tsan, sees any plain access).
#include "engine/filter/uDOFFilter.h"
#include "engine/filter/uToneMapControl.h"
#include "engine/filter/uYUVTest.h"

#include "content/RtexWriter.h"
#include "engine/app/sUnit.h"
#include "engine/core/KxMath.h"
#include "engine/core/KxStream.h"
#include "engine/scene/nDrawScene.h"
#include "engine/scene/rRenderTargetTexture.h"
#include "engine/scenefx/uEnvMap.h"
#include "tests/engine/scene/SceneSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace {

struct YuvThreads : SceneFixture {};

uint32_t smallViews(const cDraw& d) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < d.mBranchNum; ++i)
        if (d.mBranches[i] && d.mBranches[i]->mpName && !std::strcmp(d.mBranches[i]->mpName, "MScene")) ++n;
    return n;
}

TEST_F(YuvThreads, TwoContextsDrawTheTestViewBesideOtherFiltersAtOnce) {
    content::RtexTarget t;
    t.kind = 6, t.width = t.height = 8, t.levels = 1;
    const std::vector<uint8_t> f = content::writeRtex(t);
    KxMemoryStream s(const_cast<uint8_t*>(f.data()), uint32_t(f.size()), KxMemoryStream::FLAG_READ);
    auto* cube = new rRenderTargetTexture;
    ASSERT_TRUE(cube->load(&s));
    sUnit units(8, 8);   // the small view's nested unit draw goes through it
    uYUVTest yuv;
    uToneMapControl tone;
    uDOFFilter dof;
    uEnvMap env;
    env.mCameraTarget = false;
    env.setCubeMap(cube);
    nDraw::Scene* view = render->mpPrimaryScene;
    ASSERT_NE(view, nullptr);
    cDraw& d = draw();
    matrix44 camera, proj;
    camera.setLookAtRH({0.0f, 5.0f, 10.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f});
    proj.setPerspectiveFovRH(0.1f, 1000.0f, 0.8f, 16.0f / 9.0f);
    d.setCamera(&camera.m[0][0], &proj.m[0][0], {0, 0, 160, 90}, 100.0f);
    d.mpScene = view;
    constexpr int kDraws = 3;
    cDraw kids[2];
    d.split(kids, 2);
    std::atomic<bool> go{false};
    uint32_t seen[2] = {};
    nDraw::Texture* copies[2] = {};
    auto job = [&](int k) {
        cDraw* c = &kids[k];
        while (!go.load()) std::this_thread::yield();
        for (int i = 0; i < kDraws; ++i) {
            c->mpScene = view;
            yuv.draw(c);
            tone.draw(c);
            dof.draw(c);
            env.draw(c);
        }
        seen[k] = smallViews(*c);
        copies[k] = view->ensureCopyTexture(21);
        EXPECT_FALSE(c->mInTestView);
    };
    std::thread a(job, 0), b(job, 1);
    go.store(true);
    a.join();
    b.join();
    d.merge(kids, 2);
    endDraw();
    for (int k = 0; k < 2; ++k) EXPECT_EQ(seen[k], uint32_t(kDraws)) << "context " << k;
    EXPECT_NE(copies[0], nullptr);
    EXPECT_EQ(copies[0], copies[1]) << "one copy texture for both";
    cube->release();
}

} // namespace
