// The dual-paraboloid capture: its depth terms and hemisphere planes
// against golden_dpenvmap.py; what a draw records (two hemisphere passes
// with the warp selected and their blocks, the units of bit 4, never the
// unit itself, one conversion quad per face and level); its setters and
// capture centre; and the conversion's pixels on the rasteriser, through
// the unit, within 2/255 of the script.
#include "content/RtexWriter.h"
#include "engine/app/sMain.h"
#include "engine/app/sUnit.h"
#include "engine/core/KxStream.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/sRender.h"
#include "engine/scene/nDrawScene.h"
#include "engine/scene/rRenderTargetTexture.h"
#include "engine/render/cPrim.h"
#include "engine/scene/sPrimitive.h"
#include "engine/scene/sShader2.h"
#include "engine/scene/uCamera.h"
#include "engine/scenefx/uDPEnvMap.h"
#include "platform/gfx/Trace.h"
#include "sim/common/DrawnScene.h"
#include "tests/engine/scene/SceneSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace dpenvtest {
#include "dpenvmap_golden.inc"
#include "paraboloid_prims.inc"

// Builds a cube file in memory and loads it through the resource's own loader. The caller owns the
// returned reference and must release it; a failed load gives null with nothing left to release.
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

TEST(DPEnvMap, DepthTermsAndHemispherePlanesAgainstTheScript) {
    for (const SlabCase& c : kSlabCases) {
        float depth[2], planes[24];
        uDPEnvMap::depthTerms(c.nearZ, c.farZ, depth);
        // The hemisphere looks along the y axis alone, up or down by the sign of c.dir.
        const vector3 centre = {c.c[0], c.c[1], c.c[2], 0.0f}, dir = {0.0f, c.dir, 0.0f, 0.0f};
        uDPEnvMap::hemispherePlanes(centre, dir, c.nearZ, c.farZ, planes);
        // The tolerance is relative above 1 and absolute below: an expected 250 may be off by
        // 0.0025, an expected 0.5 by 0.00001.
        for (int i = 0; i < 2; ++i)
            EXPECT_NEAR(depth[i], c.depth[i], 1e-5f * std::max(1.0f, std::fabs(c.depth[i]))) << c.nearZ << " " << c.farZ;
        for (int i = 0; i < 24; ++i)
            EXPECT_NEAR(planes[i], c.planes[i], 1e-5f * std::max(1.0f, std::fabs(c.planes[i]))) << "plane word " << i;
    }
}

// A unit that records no commands but notes the draw state it is called with. The checks need this
// because the capture's mask, warp and blocks are gone or changed once the frame has finished.
// Later calls overwrite earlier ones, so after a capture it holds the second hemisphere's values.
struct Probe : cUnit {
    uint32_t draws = 0, warp = 0;
    uint16_t lastMask = 0;
    float depth[2] = {}, plane0[4] = {};
    void draw(cDraw* d) override {
        ++draws;
        lastMask = d->mGroupMask;
        warp = d->entry(913).mWord & 0xFFF;
        // A missing block leaves the earlier value in place, which is zero for a probe that has
        // never seen one.
        if (const float* b = SceneFixture::floats(*d, 578)) depth[0] = b[0], depth[1] = b[1];
        if (const float* b = SceneFixture::floats(*d, 318)) std::memcpy(plane0, b, sizeof plane0);
    }
};

// Counts each entry before passing it on, so that calls which return without recording anything
// still show.
struct CountingDp : uDPEnvMap {
    uint32_t entered = 0;
    void draw(cDraw* d) override {
        ++entered;
        uDPEnvMap::draw(d);
    }
};

// Gives a unit the flags, view and mode bits it needs to be picked up by a unit system's draw. The
// draw mode is a bit set: 17 answers to group 1 as well as group 16.
void activate(cUnit* u, uint32_t drawMode) {
    u->setBeFlag(cUnit::BE_ACTIVE);
    u->mUnitFlags |= cUnit::FLAG_DRAW | cUnit::FLAG_DISP;
    u->setDrawView(1);
    u->mDrawMode = drawMode;
}

// Tags with the count of draws in a row and the clears.
void traceItems(cDraw& d, const cDraw::CommandItem* items, uint32_t n, std::string& out) {
    uint32_t draws = 0;
    // Ends a run of draws: six in a row become "6d ", and an empty run writes nothing.
    auto flush = [&] {
        if (draws) out += std::to_string(draws) + "d ";
        draws = 0;
    };
    for (uint32_t i = 0; i < n; ++i) {
        const void* c = d.getCommand(items[i]);
        if (!c) continue;
        const uint32_t kind = cDraw::kindOf(*static_cast<const uint32_t*>(c));
        if (kind == cDraw::CMD_BRANCH) {
            // The pending run is written first, so that draws before a branch stay outside its
            // braces.
            flush();
            const auto* b = static_cast<const cDraw::BranchCommand*>(c);
            out += std::string(b->mpName ? b->mpName : "") + "{";
            // The nested call keeps its own count, so a run never crosses a branch boundary. A
            // branch holding a clear and six draws reads "ParaboloidMap{c 6d }".
            traceItems(d, b->mpItems, b->mCount, out);
            out += "}";
        } else if (kind == cDraw::CMD_CLEAR) {
            flush();
            out += "c ";
        } else if (kind <= cDraw::CMD_DRAW_INDEXED_INSTANCED) {
            // Branches and clears were handled above; other kinds past the last draw kind are
            // ignored and do not break a run.
            ++draws;
        }
    }
    // A run that reaches the end of the list has no later command to write it out.
    flush();
}

struct DPEnvScene : SceneFixture {
    std::unique_ptr<sUnit> units;
    void onEnter() override {
        SceneFixture::onEnter();
        // Made after the base fixture is up and released before it goes down.
        units = std::make_unique<sUnit>(8, 8);
    }
    void TearDown() override {
        units.reset();
        SceneFixture::TearDown();
    }
    // Gives the frame an ordinary perspective camera, which the capture has to replace with its
    // own, and no scene.
    void look(cDraw& d) {
        matrix44 view, proj;
        view.setLookAtRH({0.0f, 5.0f, 10.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f});
        proj.setPerspectiveFovRH(0.1f, 1000.0f, 0.8f, 16.0f / 9.0f);
        d.setCamera(&view.m[0][0], &proj.m[0][0], {0, 0, 160, 90}, 100.0f);
        d.mpScene = nullptr;
    }
};

TEST_F(DPEnvScene, ADrawWarpsTwoHemispheresOfBitFourUnitsAndConvertsEveryFaceAndLevel) {
    auto* env = new CountingDp;
    auto* inside = new Probe;
    auto* outside = new Probe;
    activate(env, 17);   // bit 4 too: inside its own capture it must draw nothing
    activate(inside, 16);
    // Mode 2 shares no bit with the frame's group 1 or the capture's group 16, so this probe must
    // stay untouched.
    activate(outside, 2);
    // The size is written straight to the field, so the targets have to be made by hand before the
    // first draw.
    env->mParaboloidMapSize = 8;
    env->createTargets();
    env->mNear = 2.0f, env->mFar = 10.0f;
    env->mCenterPos = {1.0f, 2.0f, 3.0f, 0.0f};
    // Works out the capture position from the centre; the hemisphere planes checked below depend
    // on it.
    env->move();
    ASSERT_TRUE(units->addUnit(0, env, nullptr));
    ASSERT_TRUE(units->addUnit(0, inside, nullptr));
    ASSERT_TRUE(units->addUnit(0, outside, nullptr));
    struct Case {
        uint32_t levels;
        const char* want;
    } table[] = {
        // Each hemisphere: clear, the units (the probe records nothing),
        // then its mip chain (8 x 8: levels 1-3, two quads each); the
        // conversion: one quad per face and level.
        {3, "ParaboloidMap{c 6d }ParaboloidMap{c 6d }ParaboloidMap to CubeMap{18d }"},
        {1, "ParaboloidMap{c 6d }ParaboloidMap{c 6d }ParaboloidMap to CubeMap{6d }"},
    };
    for (const Case& c : table) {
        rRenderTargetTexture* cube = loadCube(8, c.levels);
        ASSERT_NE(cube, nullptr);
        env->setCubeMap(cube);
        auto frame = [&](cDraw& d) {
            look(d);
            // Group 1 reaches the capture unit (17 & 1) but not the inner probe (16 & 1 is 0), so
            // any draw the probe counts came from inside the capture.
            d.mGroupMask = 1;
            units->draw(&d);
        };
        learnPrograms(frame);
        // The learning run has already drawn the units, so the counts start again for the traced
        // frame.
        inside->draws = outside->draws = env->entered = 0;
        cDraw& d = draw();
        // The draw may already hold commands; only those recorded from here on are traced.
        const uint32_t first = d.mTagNum;
        frame(d);
        std::string got;
        traceItems(d, d.mpItems + first, d.mTagNum - first, got);
        EXPECT_EQ(d.entry(913).mWord & 0xFFF, 913u) << "the warp stays selected after the capture";
        endDraw();
        EXPECT_EQ(got, c.want) << c.levels;
        // Once per hemisphere, and not by the frame itself.
        EXPECT_EQ(inside->draws, 2u);
        // The capture draws with group 16 alone. The capture unit's own mode has that bit too,
        // which is why it is entered again.
        EXPECT_EQ(inside->lastMask, 16u);
        EXPECT_EQ(inside->warp, 1506u);
        // The terms are far / (far - near) and -near times that: 10 / 8 = 1.25, then -2 * 1.25 =
        // -2.5.
        EXPECT_FLOAT_EQ(inside->depth[0], 10.0f / 8.0f);
        EXPECT_FLOAT_EQ(inside->depth[1], -2.5f);
        // The lower hemisphere's near plane: -y, through C - 2 y.
        EXPECT_FLOAT_EQ(inside->plane0[1], -1.0f);
        // The centre's y is 2 and the near distance 2, so the plane passes through y = 0 and its
        // distance word is 0.
        EXPECT_FLOAT_EQ(inside->plane0[3], 0.0f);
        EXPECT_EQ(outside->draws, 0u);
        EXPECT_EQ(env->entered, 3u);   // the frame's and once per hemisphere, doing nothing
        // Detached before the test gives up its own reference, so the next round starts with no
        // cube.
        env->setCubeMap(nullptr);
        cube->release();
    }
    // Without a cube resource nothing is recorded.
    cDraw& d = draw();
    const uint32_t first = d.mTagNum;
    look(d);
    env->draw(&d);
    EXPECT_EQ(d.mTagNum, first);
    endDraw();
    // The system must let go of the units before they are deleted, or it would keep pointers to
    // freed objects.
    units->removeUnit(env);
    units->removeUnit(inside);
    units->removeUnit(outside);
    delete env;
    delete inside;
    delete outside;
}

TEST_F(DPEnvScene, SettersTargetsAndTheCaptureCentre) {
    uDPEnvMap u;
    EXPECT_EQ(u.mDrawMode, 1u);
    EXPECT_FALSE(u.mSceneEnable);
    u.setParaboloidMapSize(16);
    nDraw::Texture* pb0 = u.mpParaboloidMap[0];
    ASSERT_NE(pb0, nullptr);
    EXPECT_EQ(pb0->getWidth(), 16u);
    // A full chain down to one texel: 16, 8, 4, 2, 1.
    EXPECT_EQ(pb0->getLevelCount(), 5u);
    ASSERT_NE(u.mpParaboloidDepth, nullptr);
    ASSERT_NE(u.mpParaboloidTemp, nullptr);
    // The extra reference keeps the old texture alive. Without it a remade target could land at
    // the same address and the pointer comparison would pass by chance.
    pb0->addRef();
    u.setParaboloidMapSize(16);   // the same size: nothing made again
    EXPECT_EQ(u.mpParaboloidMap[0], pb0);
    pb0->release();
    // Sizes the device cannot hold make nothing, and the unit draws nothing.
    rRenderTargetTexture* cube = loadCube(8, 1);
    ASSERT_NE(cube, nullptr);
    // With a cube in place, the missing paraboloid targets are the only thing left to stop the
    // draw.
    u.setCubeMap(cube);
    for (uint32_t p : {0u, 4097u}) {
        u.setParaboloidMapSize(p);
        // The targets made for size 16 must be gone as well, not kept from the earlier call.
        for (auto* t : {u.mpParaboloidMap[0], u.mpParaboloidMap[1], u.mpParaboloidTemp, u.mpParaboloidDepth})
            EXPECT_EQ(t, nullptr) << p;
        cDraw& d = draw();
        const uint32_t first = d.mTagNum;
        u.draw(&d);
        EXPECT_EQ(d.mTagNum, first) << p;
        endDraw();
    }
    // The scene view follows the device's bit 14 from the first sync.
    u.setParaboloidMapSize(8);
    // The bit is set for one sync and cleared for the next: the scene view appears with the first
    // and is gone after the second.
    render->mSceneAttribute |= 0x4000;
    u.sync();
    EXPECT_TRUE(u.mSceneEnable);
    EXPECT_NE(u.mpScene, nullptr);
    render->mSceneAttribute &= ~0x4000u;
    u.sync();
    EXPECT_EQ(u.mpScene, nullptr);
    // Centre: the parent wins over the camera; dead references are dropped.
    struct Cam : uCamera {
        // The matrices are handed back as they came; this test only needs the camera's target
        // position.
        matrix44& getViewMatrix(matrix44& m) override { return m; }
        matrix44& getProjectionMatrix(matrix44& m) override { return m; }
    } cam;
    cam.setBeFlag(cUnit::BE_ACTIVE);
    cam.mTargetPos = {5.0f, 6.0f, 7.0f, 0.0f};
    uCoord parent;
    parent.setBeFlag(cUnit::BE_ACTIVE);
    // Each source has its own x, so the result tells which was used: 5 is the camera's target and
    // 1 the fixed centre.
    u.mCenterPos = {1.0f, 2.0f, 3.0f, 0.0f};
    u.mpCamera = &cam;
    u.mpParent = &parent;
    u.move();
    EXPECT_EQ(u.mpParent, &parent);
    EXPECT_NE(u.mCapturePos.x, 5.0f);
    // One move both drops the dead parent and falls back to the camera, with no frame spent on a
    // stale position.
    parent.setBeFlag(cUnit::BE_DEAD);
    u.move();
    EXPECT_EQ(u.mpParent, nullptr);
    EXPECT_FLOAT_EQ(u.mCapturePos.x, 5.0f);
    EXPECT_FLOAT_EQ(u.mCapturePos.z, 7.0f);
    // A unit marked for killing counts as gone too, and with no parent left the centre is used.
    cam.setBeFlag(cUnit::BE_KILL);
    u.move();
    EXPECT_EQ(u.mpCamera, nullptr);
    EXPECT_FLOAT_EQ(u.mCapturePos.x, 1.0f);
    const vector3 offset = {10.0f, 0.0f, -1.0f, 0.0f};
    // The first argument carries the address of an offset, which is added to both positions at
    // once, with no move needed: x goes from 1 to 11 and the centre's z from 3 to 2.
    u.notify(reinterpret_cast<uintptr_t>(&offset), 0);
    EXPECT_FLOAT_EQ(u.mCapturePos.x, 11.0f);
    EXPECT_FLOAT_EQ(u.mCenterPos.z, 2.0f);
    u.setCubeMap(nullptr);
    cube->release();
}

// The script's image: an LCG's bytes, level by level, r g b a.
nDraw::Texture* lcgImage(uint32_t seed, uint32_t size, uint32_t levels) {
    // One layer only, so the subresource index is simply the level.
    nDraw::Texture* t = nDraw::Texture::createEx(size, size, levels, 1, 39, 0, 0, nullptr, nullptr);
    if (!t) return nullptr;
    uint32_t x = seed;
    auto next = [&x] {
        x = (x * 1103515245u + 12345u) & 0x7FFFFFFFu;
        return (x >> 16) & 255u;
    };
    for (uint32_t l = 0; l < levels; ++l) {
        const uint32_t s = std::max(1u, size >> l);
        nDraw::Texture::LockInfo k = t->lock(l, 0, nullptr);
        if (!k.pData) ADD_FAILURE() << "level " << l << " not locked";
        for (uint32_t yy = 0; yy < s; ++yy)
            for (uint32_t xx = 0; xx < s; ++xx) {
                // The bytes are taken whether or not the level was locked, so the sequence stays
                // in step with the script.
                const uint32_t r = next(), g = next(), b = next(), a = next();
                if (k.pData) static_cast<uint32_t*>(k.pData)[yy * (k.RowPitch / 4) + xx] = a << 24 | r << 16 | g << 8 | b;
            }
        t->unlock(l);
    }
    return t;
}

struct ParaboloidPicture : ::testing::Test {
    bool wasRasterising = plat::gfx::isRasterising();
    std::unique_ptr<sRender> render;
    std::unique_ptr<sShader2> shaders;
    std::unique_ptr<sMain> main;
    void SetUp() override {
        // The pixels can only be read back if draws are really rasterised; TearDown restores the
        // setting found at construction.
        plat::gfx::setRasterising(true);
        render = sim::makeSceneRender();
        shaders = sim::makeSystemShaders();
        main = std::make_unique<sMain>();
        ASSERT_NE(render->getDevice(), nullptr);
    }
    void TearDown() override {
        main.reset();
        shaders.reset();
        render.reset();
        plat::gfx::setRasterising(wasRasterising);
    }
};

TEST_F(ParaboloidPicture, TheConversionMatchesTheScriptOnEveryCase) {
    for (const ConvertCase& c : kConvertCases) {
        uDPEnvMap u;
        u.mCapturePos = {3.0f, -4.0f, 5.0f, 0.0f};   // the view's place does not move a direction
        // The script's images stand in for captured hemispheres, so the conversion is tested
        // without a capture before it.
        u.mpParaboloidMap[0] = lcgImage(4321 + c.size, c.size, c.levels);
        u.mpParaboloidMap[1] = lcgImage(8765 + c.size, c.size, c.levels);
        ASSERT_NE(u.mpParaboloidMap[0], nullptr);
        ASSERT_NE(u.mpParaboloidMap[1], nullptr);
        // Sizes the cube so that its last level is the one under test and exactly as wide as the
        // case's target: target 4 at level 2 gives S = 16 and M = 3, with levels 16, 8 and 4.
        const uint32_t S = c.target << uint32_t(c.level), M = uint32_t(c.level) + 1;
        rRenderTargetTexture* cube = loadCube(S, M);
        ASSERT_NE(cube, nullptr);
        u.setCubeMap(cube);
        auto frame = [&] {
            cDrawRect screen;
            cDraw& d = sim::beginFrame(render.get(), &screen);
            d.pushState(false);
            u.convertToCube(&d);
            d.popState(false);
            sim::endFrame(render.get());
        };
        std::string why;
        plat::gfx::startTrace();
        // The first case learns the one program the others use too.
        if (&c == kConvertCases) {
            ASSERT_TRUE(sim::learnPrograms(*shaders, 64, frame, &why)) << why;
        }
        // Drawn after any learning, so the pixels read below come from this frame.
        frame();
        for (uint32_t j = 0; j < plat::gfx::traceCount(); ++j)
            if (std::strstr(plat::gfx::traceLine(j), "not drawable")) ADD_FAILURE() << plat::gfx::traceLine(j);
        plat::gfx::stopTrace();
        nDraw::Texture* t = cube->getTexture();
        // Levels of one face lie together: face 2, level 2 of a 3-level cube is 2 * 3 + 2 = 8.
        const uint32_t view = c.face * M + uint32_t(c.level);
        nDraw::Texture::LockInfo k = t->lock(view, 0, nullptr);
        ASSERT_NE(k.pData, nullptr);
        uint32_t worst = 0, worstAt = 0, worstGot = 0;
        for (uint32_t y = 0; y < c.target; ++y)
            for (uint32_t x = 0; x < c.target; ++x) {
                const uint32_t got = static_cast<const uint32_t*>(k.pData)[y * (k.RowPitch / 4) + x];
                const uint32_t want = c.pixels[y * c.target + x];
                for (int s = 0; s < 32; s += 8) {
                    const uint32_t e = uint32_t(std::abs(int((got >> s) & 255) - int((want >> s) & 255)));
                    // Keeps the first pixel with the largest error in any one channel, so a
                    // failure names one place and both whole texels.
                    if (e > worst) worst = e, worstAt = y * c.target + x, worstGot = got;
                }
            }
        t->unlock(view);
        EXPECT_LE(worst, 2u) << "face " << c.face << " level " << c.level << " at " << worstAt << std::hex << " got "
                             << worstGot << " want " << c.pixels[worstAt];
        u.setCubeMap(nullptr);
        cube->release();
    }
}

// A primitive batch drawn in a hemisphere pass (slot 913 holding the warp,
// block 578 its depth terms, the view the camera's alone) goes through the
// warp as a model's mesh does: each quad of golden_paraboloid_prims.py
// covers the one pixel the script names, or none when it lies nearer than
// the slab, beyond it or behind the hemisphere.
TEST_F(ParaboloidPicture, APrimitiveBatchInAHemispherePassIsWarped) {
    sPrimitive primitives(0x100000, 0x40000);
    const uint32_t W = kPrimWarpW;
    std::vector<nDraw::Texture*> targets;
    // One target per case, so a stray pixel counts against the quad that made it.
    for (size_t i = 0; i < std::size(kPrimWarpCases); ++i) {
        targets.push_back(nDraw::Texture::createEx(W, W, 1, 1, 39, nDraw::Buffer::USAGE_RENDERTARGET, 0, nullptr, nullptr));
        ASSERT_NE(targets.back(), nullptr);
    }
    int owner = 0;
    auto frame = [&] {
        cDrawRect screen;
        cDraw& d = sim::beginFrame(render.get(), &screen);
        // Belongs inside the lambda, because the frame is drawn more than once, for learning and
        // then for the picture.
        primitives.beginFrame();
        for (size_t i = 0; i < targets.size(); ++i) {
            const PrimWarpCase& c = kPrimWarpCases[i];
            d.pushState(false);
            const cDrawRect viewport = {0, 0, int32_t(W), int32_t(W)};
            d.setRenderTargets(targets[i]->getRenderTargetView(0), nullptr, 0, 0, 0);
            d.setViewport(viewport);
            const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
            // Clearing on every run removes what the learning frames drew. Black with full alpha
            // leaves the low 24 bits zero, which is how an untouched pixel is recognised below.
            d.clear(0x3F, black, 1.0f, 0);
            matrix44 view, proj;
            view.setIdentity();
            proj.setOrthoLH(1.0f, 1.0f, 1.0f, 1000.0f);
            d.setCamera(&view.m[0][0], &proj.m[0][0], viewport, 100.0f);
            // Selected after the camera is set and before the primitive draw begins, as in a
            // hemisphere pass.
            d.selectDefault(913, 1506);
            if (auto* b = static_cast<float*>(d.writeBlock(578))) std::memcpy(b, kPrimWarpDepth, sizeof kPrimWarpDepth);
            beginPrimitiveDraw(&d, nullptr, false, 0);
            // If no batch is given, nothing is queued, and a case that expects a pixel then fails
            // on its count.
            if (cPrim* r = primitives.beginPrim(&d, 16, &owner)) {
                PrimBufferVertex v[4] = {};
                for (int k = 0; k < 4; ++k) {
                    v[k].mX = c.corner[k][0], v[k].mY = c.corner[k][1], v[k].mZ = c.corner[k][2];
                    v[k].mColor = 0xFFFFFFFFu;
                }
                // Clears bits 2 to 4 and 16 to 25 of the default state and sets bits 0 and 1; the
                // other bits stay as the default has them.
                const uint32_t material = (primitives.mDefaultStateA & 0xFC00FFE3u) | 3;
                r->queue(material, primitives.mDefaultStateB, r->getDepthSortKey(&v[0].mX), v, 4, 6);
            }
            endPrimitiveDraw(&d, nullptr, 0);
            // Puts the slot back to its unwarped choice, so the next case starts without the warp.
            d.selectDefault(913, 913);
            d.popState(false);
        }
        sim::endFrame(render.get());
    };
    std::string why;
    ASSERT_TRUE(sim::learnPrograms(*shaders, 64, frame, &why)) << why;
    plat::gfx::startTrace();
    frame();
    for (uint32_t j = 0; j < plat::gfx::traceCount(); ++j)
        if (std::strstr(plat::gfx::traceLine(j), "not drawable")) ADD_FAILURE() << plat::gfx::traceLine(j);
    plat::gfx::stopTrace();
    int drawn = 0;
    for (size_t i = 0; i < targets.size(); ++i) {
        const PrimWarpCase& c = kPrimWarpCases[i];
        nDraw::Texture::LockInfo k = targets[i]->lock(0, 0, nullptr);
        ASSERT_NE(k.pData, nullptr);
        int lit = -1, count = 0;
        // The colour bits alone decide whether a pixel is lit, since alpha is set everywhere by
        // the clear. The variable lit holds the last one found as y * W + x, so it identifies the
        // pixel only when count is 1.
        for (uint32_t y = 0; y < W; ++y)
            for (uint32_t x = 0; x < W; ++x)
                if ((static_cast<const uint32_t*>(k.pData)[y * (k.RowPitch / 4) + x] & 0xFFFFFF) != 0) lit = int(y * W + x), ++count;
        targets[i]->unlock(0);
        // A negative pixel marks a quad that must not show at all.
        if (c.pixel < 0) {
            EXPECT_EQ(count, 0) << "case " << i;
        } else {
            EXPECT_EQ(count, 1) << "case " << i;
            EXPECT_EQ(lit, c.pixel) << "case " << i;
            ++drawn;
        }
    }
    // Counts the cases that expect a pixel. At least four are required, so a table of hidden quads
    // alone could not pass.
    EXPECT_GT(drawn, 3);
    for (nDraw::Texture* t : targets) t->release();
}

} // namespace dpenvtest
