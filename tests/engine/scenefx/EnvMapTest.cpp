// The environment cube: its time-shared schedule frame by frame and the
// glossy kernel width against golden_envmap.py, its resource setter and
// targets (a size the device cannot hold makes none), the capture centre,
// and what a capture records: six face passes of units with bit 4, never
// the unit itself, the blur and copy quads and the history blend.
#include "content/RtexWriter.h"
#include "engine/app/sUnit.h"
#include "engine/core/KxStream.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/sRender.h"
#include "engine/scene/nDrawScene.h"
#include "engine/scene/rRenderTargetTexture.h"
#include "engine/render/rTexture.h"
#include "engine/scenefx/uDPEnvMap.h"
#include "engine/scenefx/uEnvMap.h"
#include "engine/scenefx/uProjectionEffect.h"
#include "engine/scenefx/uProjectionTexture.h"
#include "tests/engine/scene/SceneSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace envmaptest {
#include "envmap_golden.inc"

rRenderTargetTexture* loadCube(uint32_t size, uint32_t levels) {
    content::RtexTarget t;
    t.kind = 6, t.width = t.height = size, t.levels = levels;
    std::vector<uint8_t> f = content::writeRtex(t);
    KxMemoryStream s(f.data(), uint32_t(f.size()), KxMemoryStream::FLAG_READ);
    auto* r = new rRenderTargetTexture;
    if (!r->load(&s)) {
        r->release();
        return nullptr;
    }
    return r;
}

TEST(EnvMap, KernelWidthAgainstTheScript) {
    for (const KernelCase& c : kKernelCases) EXPECT_NEAR(uEnvMap::kernelWidth(c.power), c.width, 1e-6f) << c.power;
}

struct Probe : cUnit {
    uint32_t draws = 0;
    uint16_t lastMask = 0;
    void draw(cDraw* d) override {
        ++draws;
        lastMask = d->mGroupMask;
    }
};

struct CountingEnvMap : uEnvMap {
    uint32_t entered = 0;
    void draw(cDraw* d) override {
        ++entered;
        uEnvMap::draw(d);
    }
};

void activate(cUnit* u, uint32_t drawMode) {
    u->setBeFlag(cUnit::BE_ACTIVE);
    u->mUnitFlags |= cUnit::FLAG_DRAW | cUnit::FLAG_DISP;
    u->setDrawView(1);
    u->mDrawMode = drawMode;
}

struct EnvScene : SceneFixture {
    std::unique_ptr<sUnit> units;
    void onEnter() override {
        SceneFixture::onEnter();
        units = std::make_unique<sUnit>(8, 8);
    }
    void TearDown() override {
        units.reset();
        SceneFixture::TearDown();
    }
    void look(cDraw& d) {
        matrix44 view, proj;
        view.setLookAtRH({0.0f, 5.0f, 10.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f});
        proj.setPerspectiveFovRH(0.1f, 1000.0f, 0.8f, 16.0f / 9.0f);
        d.setCamera(&view.m[0][0], &proj.m[0][0], {0, 0, 160, 90}, 100.0f);
        d.mpScene = nullptr;
    }
};

TEST_F(EnvScene, TheScheduleFollowsTheScriptFrameByFrame) {
    for (const ScheduleCase& c : kScheduleCases) {
        render->setSLI(c.sli);
        rRenderTargetTexture* cube = loadCube(32, c.levels);
        ASSERT_NE(cube, nullptr);
        uEnvMap u;
        u.mCameraTarget = false;
        u.setTimeSharedRendering(c.shared);
        u.setUpdateInterval(c.interval);
        u.setCubeMap(cube);
        for (uint32_t f = 0; f < 24; ++f) {
            const uEnvMap::Work w = u.work();
            const int32_t target = u.captureCube();
            const uint32_t facesBefore = u.mFacesDone;
            cDraw& d = draw();
            look(d);
            u.draw(&d);
            endDraw();
            const auto& g = c.frame[f];
            const std::string what = std::to_string(c.interval) + "/" + std::to_string(c.levels) +
                                     (c.shared ? " shared" : "") + (c.sli ? " sli" : "") + " frame " + std::to_string(f);
            EXPECT_EQ(w.faces, g[0]) << what;
            EXPECT_EQ(w.levels, g[1]) << what;
            EXPECT_EQ(u.mFramesPerUpdate > 1, g[2] != 0) << what;
            EXPECT_EQ(uint32_t(target), g[3]) << what;
            EXPECT_EQ(u.mCycleCount, g[4]) << what;
            // The draw did what was planned (or the cycle ended and reset it).
            if (u.mFacesDone) {
                EXPECT_EQ(u.mFacesDone, facesBefore + w.faces) << what;
            }
        }
        cube->release();
    }
    render->setSLI(false);
}

TEST_F(EnvScene, TheSetterMakesTargetsOnlyForAUsableCube) {
    struct Case {
        uint32_t size, levels;
        bool targets;
    } table[] = {{8, 4, true}, {16, 1, true}, {1, 1, true}};
    for (const Case& c : table) {
        rRenderTargetTexture* cube = loadCube(c.size, c.levels);
        ASSERT_NE(cube, nullptr);
        uEnvMap u;
        u.setUpdateInterval(3);
        u.setCubeMap(cube);
        EXPECT_EQ(u.mSize, c.size);
        EXPECT_EQ(u.mLevels, c.levels);
        EXPECT_EQ(u.mFrameInCycle, 2u);   // the first draw completes a capture
        for (nDraw::Texture* t : u.mpCubeMapSource) {
            ASSERT_NE(t, nullptr);
            EXPECT_EQ(t->getKind(), uint32_t(nDraw::Texture::TEXKIND_CUBE));
            EXPECT_EQ(t->getLevelCount(), c.levels);
            EXPECT_EQ(t->getViewCount(), 6 * c.levels);
        }
        ASSERT_NE(u.mpCubeMapFace, nullptr);
        EXPECT_EQ(u.mpCubeMapFace->Format, 2u);
        ASSERT_NE(u.mpCubeMapDepth, nullptr);
        EXPECT_EQ(u.mpCubeMapDepth->Format, 15u);
        // The same cube again changes nothing: the targets stay.
        nDraw::Texture* face = u.mpCubeMapFace;
        u.mFacesDone = 3;
        u.setCubeMap(cube);
        EXPECT_EQ(u.mpCubeMapFace, face);
        EXPECT_EQ(u.mFacesDone, 3u);
        cube->release();
    }
    // Without a cube nothing is drawn or kept.
    uEnvMap none;
    cDraw& d = draw();
    look(d);
    const uint32_t tags = d.mTagNum;
    none.draw(&d);
    EXPECT_EQ(d.mTagNum, tags);
    EXPECT_EQ(none.mpCubeMapFace, nullptr);
    endDraw();
}

TEST_F(EnvScene, TheCaptureCentreFollowsTheCameraTargetOrTheCentreAndMovesWithNotify) {
    rRenderTargetTexture* cube = loadCube(8, 1);
    ASSERT_NE(cube, nullptr);
    uEnvMap u;
    u.setCubeMap(cube);
    u.mCenterPos = {1.0f, 2.0f, 3.0f, 0.0f};
    cDraw& d = draw();
    look(d);
    u.draw(&d);
    // The camera's target point: position + direction x distance.
    const float* p = d.getCameraPosition();
    const float* v = d.getCameraDirection();
    const float k = d.getCameraDistance();
    EXPECT_NEAR(u.mCapturePos.x, p[0] + v[0] * k, 1e-4f);
    EXPECT_NEAR(u.mCapturePos.y, p[1] + v[1] * k, 1e-4f);
    EXPECT_NEAR(u.mCapturePos.z, p[2] + v[2] * k, 1e-4f);
    u.mCameraTarget = false;
    u.draw(&d);   // interval 1: every draw ends a cycle and takes the centre again
    EXPECT_FLOAT_EQ(u.mCapturePos.x, 1.0f);
    EXPECT_FLOAT_EQ(u.mCapturePos.z, 3.0f);
    const vector3 offset = {10.0f, 0.0f, -1.0f, 0.0f};
    u.notify(reinterpret_cast<uintptr_t>(&offset), 0);
    EXPECT_FLOAT_EQ(u.mCapturePos.x, 11.0f);
    EXPECT_FLOAT_EQ(u.mCenterPos.x, 11.0f);
    EXPECT_FLOAT_EQ(u.mCenterPos.z, 2.0f);
    endDraw();
    // A parent that is no longer new or active is dropped at the move.
    uCoord parent;
    parent.setBeFlag(cUnit::BE_ACTIVE);
    u.mpParent = &parent;
    u.move();
    EXPECT_EQ(u.mpParent, &parent);
    parent.setBeFlag(cUnit::BE_DEAD);
    u.move();
    EXPECT_EQ(u.mpParent, nullptr);
    cube->release();
}

// Tags with what they hold and the count of draws in a row.
void traceItems(cDraw& d, const cDraw::CommandItem* items, uint32_t n, std::string& out) {
    uint32_t draws = 0;
    auto flush = [&] {
        if (draws) out += std::to_string(draws) + "d ";
        draws = 0;
    };
    for (uint32_t i = 0; i < n; ++i) {
        const void* c = d.getCommand(items[i]);
        if (!c) continue;
        const uint32_t kind = cDraw::kindOf(*static_cast<const uint32_t*>(c));
        if (kind == cDraw::CMD_BRANCH) {
            flush();
            const auto* b = static_cast<const cDraw::BranchCommand*>(c);
            out += std::string(b->mpName ? b->mpName : "") + "{";
            traceItems(d, b->mpItems, b->mCount, out);
            out += "}";
        } else if (kind == cDraw::CMD_CLEAR) {
            flush();
            out += "c ";
        } else if (kind <= cDraw::CMD_DRAW_INDEXED_INSTANCED) {
            ++draws;
        }
    }
    flush();
}

TEST_F(EnvScene, ACaptureDrawsTheFacesOfBitFourUnitsButNeverItself) {
    rRenderTargetTexture* cube = loadCube(8, 3);
    ASSERT_NE(cube, nullptr);
    auto* env = new CountingEnvMap;
    auto* inside = new Probe;
    auto* outside = new Probe;
    activate(env, 17);   // bit 4 too: inside its own capture it must draw nothing
    activate(inside, 16);
    activate(outside, 2);
    env->setCubeMap(cube);
    env->mCameraTarget = false;
    ASSERT_TRUE(units->addUnit(0, env, nullptr));
    ASSERT_TRUE(units->addUnit(0, inside, nullptr));
    ASSERT_TRUE(units->addUnit(0, outside, nullptr));
    struct Case {
        uint32_t interval;
        const char* want;
    } table[] = {
        // Six faces (a pass of their own: clear, the face's units, the copy),
        // 2 levels x 4 turns x 6 faces of a blur and a copy; no blend.
        {1, "EnvCube{EnvCube{c 1d }EnvCube{c 1d }EnvCube{c 1d }EnvCube{c 1d }EnvCube{c 1d }EnvCube{c 1d }96d }"},
        // The first capture at once, then the blend of 6 faces x 3 levels.
        {2, "EnvCube{EnvCube{c 1d }EnvCube{c 1d }EnvCube{c 1d }EnvCube{c 1d }EnvCube{c 1d }EnvCube{c 1d }114d }"},
    };
    for (const Case& c : table) {
        env->setUpdateInterval(c.interval);
        auto frame = [&](cDraw& d) {
            look(d);
            d.mGroupMask = 1;
            units->draw(&d);
        };
        learnPrograms(frame);
        env->setUpdateInterval(c.interval + 10);
        env->setUpdateInterval(c.interval);
        inside->draws = outside->draws = env->entered = 0;
        cDraw& d = draw();
        const uint32_t first = d.mTagNum;
        frame(d);
        std::string got;
        traceItems(d, d.mpItems + first, d.mTagNum - first, got);
        endDraw();
        EXPECT_EQ(got, c.want) << c.interval;
        EXPECT_EQ(inside->draws, 6u + 0u) << c.interval;   // once per face, none in the frame's own tag (mask 1)
        EXPECT_EQ(inside->lastMask, 16u);
        EXPECT_EQ(outside->draws, 0u);
        EXPECT_EQ(env->entered, 7u) << c.interval;   // the frame's draw and once per face, each doing nothing
        EXPECT_EQ(env->mCycleCount, 1u) << c.interval;
    }
    units->removeUnit(env);
    units->removeUnit(inside);
    units->removeUnit(outside);
    delete env;
    delete inside;
    delete outside;
    cube->release();
}

} // namespace envmaptest

namespace envmaptest {

// A view nested in another's job can draw the same capture on a second job
// thread: the two draws take turns, so every cycle is counted once and the
// counters stay whole (ThreadSanitizer sees any unguarded access).
struct CaptureThreads : SceneFixture {};

TEST_F(CaptureThreads, OneCaptureDrawnByTwoJobContextsAtOnce) {
    rRenderTargetTexture* cube = loadCube(8, 2);
    ASSERT_NE(cube, nullptr);
    uEnvMap env;
    env.mCameraTarget = false;
    env.setCubeMap(cube);
    cDraw& d = draw();
    matrix44 view, proj;
    view.setLookAtRH({0.0f, 5.0f, 10.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f});
    proj.setPerspectiveFovRH(0.1f, 1000.0f, 0.8f, 16.0f / 9.0f);
    d.setCamera(&view.m[0][0], &proj.m[0][0], {0, 0, 160, 90}, 100.0f);
    d.mpScene = nullptr;
    constexpr int kDraws = 25;
    cDraw kids[2];
    d.split(kids, 2);
    std::atomic<bool> go{false};
    auto job = [&](cDraw* c) {
        while (!go.load()) std::this_thread::yield();
        for (int i = 0; i < kDraws; ++i) env.draw(c);
    };
    std::thread a(job, &kids[0]), b(job, &kids[1]);
    go.store(true);
    a.join();
    b.join();
    d.merge(kids, 2);
    endDraw();
    // Interval 1: each draw is a whole cycle; the count runs 0-5, then 3, 4, 5 again.
    const uint32_t n = 2 * kDraws;
    EXPECT_EQ(env.mCycleCount, n < 6 ? n : 3 + (n - 3) % 3);
    EXPECT_EQ(env.mFacesDone, 0u);
    EXPECT_EQ(env.mMipsDone, 0u);
    cube->release();
}

// Two job contexts drawing one paraboloid capture while the main thread
// moves it and shifts its world: the draws and the move take turns, so a
// unit inside the capture (a plain counter) is drawn exactly twice a
// capture and never by two threads at once.
TEST_F(CaptureThreads, OneParaboloidCaptureDrawnByTwoJobContextsWhileItMoves) {
    rRenderTargetTexture* cube = loadCube(8, 1);
    ASSERT_NE(cube, nullptr);
    sUnit units(4, 4);
    uDPEnvMap dp;
    dp.setParaboloidMapSize(8);
    dp.setCubeMap(cube);
    Probe inside;
    inside.setBeFlag(cUnit::BE_ACTIVE);
    inside.mUnitFlags |= cUnit::FLAG_DRAW | cUnit::FLAG_DISP;
    inside.setDrawView(1);
    inside.mDrawMode = 16;
    ASSERT_TRUE(units.addUnit(0, &inside, nullptr));
    cDraw& d = draw();
    matrix44 view, proj;
    view.setLookAtRH({0.0f, 5.0f, 10.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f});
    proj.setPerspectiveFovRH(0.1f, 1000.0f, 0.8f, 16.0f / 9.0f);
    d.setCamera(&view.m[0][0], &proj.m[0][0], {0, 0, 160, 90}, 100.0f);
    d.mpScene = nullptr;
    constexpr int kDraws = 10;
    cDraw kids[2];
    d.split(kids, 2);
    std::atomic<bool> go{false};
    std::atomic<int> running{2};
    auto job = [&](cDraw* c) {
        while (!go.load()) std::this_thread::yield();
        for (int i = 0; i < kDraws; ++i) dp.draw(c);
        running.fetch_sub(1);
    };
    std::thread a(job, &kids[0]), b(job, &kids[1]);
    go.store(true);
    uint32_t shifts = 0;
    while (running.load() > 0) {
        dp.move();
        const vector3 offset = {1.0f, 0.0f, 0.0f, 0.0f};
        dp.notify(reinterpret_cast<uintptr_t>(&offset), 0);
        ++shifts;
    }
    a.join();
    b.join();
    d.merge(kids, 2);
    endDraw();
    EXPECT_EQ(inside.draws, 2u * 2u * kDraws);
    EXPECT_EQ(inside.lastMask, 16u);
    EXPECT_FLOAT_EQ(dp.mCenterPos.x, float(shifts));
    units.removeUnit(&inside);
    dp.setCubeMap(nullptr);
    cube->release();
}

// Two job contexts drawing one projection and one projection effect: what
// the last draw did is read whole (the same path from either context).
TEST_F(CaptureThreads, OneProjectionAndOneProjectionEffectDrawnByTwoJobContexts) {
    auto* tex = new rTexture;
    tex->mpTexture = nDraw::Texture::createEx(8, 8, 1, 1, 39, nDraw::Buffer::USAGE_RENDERTARGET, 0, nullptr, nullptr);
    ASSERT_NE(tex->mpTexture, nullptr);
    nDraw::Texture* depth = nDraw::Texture::createEx(4, 4, 1, 1, 39, nDraw::Buffer::USAGE_RENDERTARGET, 0, nullptr, nullptr);
    ASSERT_NE(depth, nullptr);
    nDraw::Scene view;
    view.mpDepthStencil = view.mpDepthStencilCopy = depth;
    uProjectionTexture projector;
    projector.mProjectionMode = 0, projector.mWidth = projector.mHeight = 20.0f;
    projector.mNear = 10.0f, projector.mFar = 60.0f;
    projector.setCameraPos({0.0f, 0.0f, 50.0f, 0.0f});
    projector.setCameraDir({0.0f, 0.0f, -1.0f, 0.0f});
    projector.setTexture(tex);
    uProjectionEffect effect;
    effect.setDrawEffect(false), effect.setDrawProjection(true);
    effect.setRTTexture(tex);
    effect.setViewPos({0, 0, 100, 0}), effect.setViewDir({0, 0, -1, 0}), effect.setViewWidth(50), effect.setViewHeight(50);
    effect.setViewNear(1), effect.setViewFar(200);
    effect.setProjectionTexture(true);
    ASSERT_NE(effect.getProjection(), nullptr);
    cDraw& d = draw();
    d.mpScene = &view;
    d.mS.mGroupMask = 1;
    matrix44 v, p;
    v.setLookAtRH({0.0f, 0.0f, 500.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f});
    p.setPerspectiveFovRH(1.0f, 1000.0f, 0.8f, 16.0f / 9.0f);
    d.setCamera(&v.m[0][0], &p.m[0][0], {0, 0, 160, 90}, 100.0f);
    constexpr int kDraws = 10;
    cDraw kids[2];
    d.split(kids, 2);
    std::atomic<bool> go{false};
    std::atomic<uint32_t> seen{0};
    auto job = [&](cDraw* c) {
        while (!go.load()) std::this_thread::yield();
        for (int i = 0; i < kDraws; ++i) {
            projector.draw(c);
            effect.draw(c);
            seen.fetch_or((projector.mLastPath.load() == 2u ? 1u : 0u) | (effect.mDrewTexture.load() ? 2u : 0u) |
                          (effect.mDrewProjection.load() ? 4u : 0u));
        }
    };
    std::thread a(job, &kids[0]), b(job, &kids[1]);
    go.store(true);
    a.join();
    b.join();
    d.merge(kids, 2);
    d.mpScene = nullptr;
    endDraw();
    EXPECT_EQ(seen.load(), 7u);
    EXPECT_EQ(projector.mLastPath.load(), 2u);
    EXPECT_TRUE(effect.mDrewTexture.load());
    EXPECT_TRUE(effect.mDrewProjection.load());
    view.mpDepthStencil = view.mpDepthStencilCopy = nullptr;
    depth->release();
    tex->release();
}

} // namespace envmaptest

#include "content/CaptureContent.h"
#include "engine/scenefx/uReflectionMap.h"

namespace envmaptest {

// Mutated "rtex" files of the captures: each loads or fails; a loaded one
// given to the cube and the reflection, and drawn, reads nothing outside
// its targets (the sanitizers watch).
TEST_F(EnvScene, MutatedTargetFilesLoadOrFailAndDrawOnlyWhatTheyMade) {
    const std::vector<uint8_t> bases[2] = {content::envCubeRtex(), content::sceneTextureRtex()};
    uint32_t seed = 104, loaded = 0;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    for (int i = 0; i < 800; ++i) {
        std::vector<uint8_t> f = bases[i & 1];
        const uint32_t flips = 1 + next() % 3;
        for (uint32_t k = 0; k < flips; ++k) f[next() % f.size()] ^= uint8_t(1u << (next() % 8));
        if (next() % 16 == 0) f.resize(next() % f.size());
        KxMemoryStream s(f.data(), uint32_t(f.size()), KxMemoryStream::FLAG_READ);
        auto* r = new rRenderTargetTexture;
        if (r->load(&s)) {
            ++loaded;
            uEnvMap env;
            env.mCameraTarget = false;
            env.setCubeMap(r);
            uReflectionMap refl;
            refl.setReflectionMap(r);
            refl.mBlurTap = 3;
            cDraw& d = draw();
            look(d);
            env.draw(&d);
            refl.draw(&d);
            endDraw();
        }
        r->release();
    }
    EXPECT_GT(loaded, 50u);
}

} // namespace envmaptest
