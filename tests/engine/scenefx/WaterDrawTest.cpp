// What the water records: nothing outside the frustum or without a scene
// view and refraction; the nesting of its reflection and refraction (which
// draw every unit again) stops at the unit manager's bound, also for units
// that draw in every pass; the ripple quads built from the animation's
// table, with records outside it skipped; the automatic side from the
// cameras' snapshot.
#include "content/EffectResourceWriters.h"
#include "content/ModWriter.h"
#include "content/WaterContent.h"
#include "engine/model/rModel.h"
#include "engine/scene/nDrawScene.h"
#include "engine/app/sUnit.h"
#include "engine/core/KxStream.h"
#include "engine/environment/uGrassWind.h"
#include "engine/effect/resource/rEffectAnim.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/rTexture.h"
#include "engine/scene/sCamera.h"
#include "engine/scene/uCamera.h"
#include "engine/scene/uMotionCamera.h"
#include "engine/scenefx/uMirage.h"
#include "engine/scenefx/uWater.h"
#include "tests/engine/scene/SceneSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <memory>
#include <vector>

namespace waterdraw {

// A water that counts its draws and the deepest nesting it was drawn at.
struct CountingWater : uWater {
    uint32_t draws = 0, deepest = 0;
    void draw(cDraw* d) override {
        ++draws;
        deepest = std::max(deepest, d->mUnitDrawDepth);
        uWater::draw(d);
    }
};

// A unit drawn in every pass, counting.
struct EveryPass : cUnit {
    uint32_t draws = 0;
    void draw(cDraw*) override { ++draws; }
};

void activate(cUnit* u, uint32_t drawMode) {
    u->setBeFlag(cUnit::BE_ACTIVE);
    u->mUnitFlags |= cUnit::FLAG_DRAW | cUnit::FLAG_DISP;
    u->setDrawView(1);
    u->mDrawMode = drawMode;
}

struct WaterScene : SceneFixture {
    std::unique_ptr<sUnit> units;
    void onEnter() override {
        SceneFixture::onEnter();
        units = std::make_unique<sUnit>(8, 8);
    }
    void TearDown() override {
        units.reset();
        SceneFixture::TearDown();
    }
    // A camera at (0, 500, -2000) looking at the origin.
    void look(cDraw& d, const vector3& eye) {
        matrix44 view, proj;
        view.setLookAtRH(eye, {0.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f});
        proj.setPerspectiveFovRH(10.0f, 100000.0f, 0.8f, 16.0f / 9.0f);
        d.setCamera(&view.m[0][0], &proj.m[0][0], {0, 0, 160, 90}, 100.0f);
    }
};

// A unit of every pass that draws the scene again from its own draw, as a
// reflection does: the nesting ends at the bound.
struct Redrawer : cUnit {
    uint32_t draws = 0, deepest = 0;
    void draw(cDraw* d) override {
        ++draws;
        deepest = std::max(deepest, d->mUnitDrawDepth);
        if (sUnit* u = IUnit()) u->draw(d);
    }
};

TEST_F(WaterScene, NestedDrawsStopAtTheBoundInsideTheWatersPasses) {
    struct Case {
        bool water;
        uint32_t redraws, waterDraws;
    };
    // Alone: one draw per level, 4. With the water first on the line (its
    // reflection and refraction draw every unit again under masks 2 and
    // 0x800, where the water itself draws nothing): entered at level k the
    // redrawer is drawn 1 + 2 (4 - k) + the count of level k + 1 times,
    // 16 from level 1; the water's draw is entered as often.
    const Case cases[] = {{false, 4, 0}, {true, 16, 16}};
    for (const Case& c : cases) {
        auto* water = new CountingWater;
        auto* again = new Redrawer;
        activate(water, 0xFFFFFFFFu);
        activate(again, 0xFFFFFFFFu);
        water->mAutoFog = false;
        water->setDynamicReflection(true);
        water->setDynamicRefraction(true);
        water->mDeltaTime = 0.0f;
        water->move();
        if (c.water) {
            ASSERT_TRUE(units->addUnit(0, water, nullptr));
        }
        ASSERT_TRUE(units->addUnit(0, again, nullptr));
        cDraw& d = draw();
        d.mpScene = nullptr;
        look(d, {0.0f, 500.0f, -2000.0f, 0.0f});
        units->draw(&d);
        EXPECT_EQ(again->draws, c.redraws) << c.water;
        EXPECT_EQ(again->deepest, sUnit::kMaxDrawNesting) << c.water;
        EXPECT_EQ(water->draws, c.waterDraws) << c.water;
        EXPECT_EQ(d.mUnitDrawDepth, 0u);
        endDraw();
        if (c.water) units->removeUnit(water);
        units->removeUnit(again);
        delete water;
        delete again;
    }
}

TEST_F(WaterScene, NothingIsRecordedOutsideTheFrustumOrWithoutAViewAndRefraction) {
    auto* water = new CountingWater;
    auto* every = new EveryPass;
    activate(water, 1);
    activate(every, 0xFFFFFFFFu);
    water->mAutoFog = false;
    water->setDynamicReflection(true);
    water->mDeltaTime = 0.0f;
    ASSERT_TRUE(units->addUnit(0, every, nullptr));
    struct Case {
        const char* what;
        float x;             // where the water lies
        bool refraction;
        uint32_t everyDraws; // the other unit's draws inside the water's passes
    };
    // The camera looks along +z from (0, 500, -2000): a water at x = 1e6 is outside.
    const Case cases[] = {{"in view, no scene view, no refraction", 0.0f, false, 0},
                          {"outside the frustum", 1e6f, true, 0},
                          {"in view with refraction", 0.0f, true, 2}};
    for (const Case& c : cases) {
        water->mPos.x = c.x;
        water->setDynamicRefraction(c.refraction);
        water->move();
        every->draws = 0;
        cDraw& d = draw();
        d.mpScene = nullptr;
        look(d, {c.x > 0.0f ? 0.0f : 0.0f, 500.0f, -2000.0f, 0.0f});
        const uint32_t first = d.mTagNum;
        water->draw(&d);
        EXPECT_EQ(every->draws, c.everyDraws) << c.what;
        if (c.everyDraws == 0) {
            EXPECT_EQ(d.mTagNum, first) << c.what;
        }
        endDraw();
    }
    // Draw mode bit 0 clear in the context: nothing.
    water->mPos.x = 0.0f;
    water->move();
    every->draws = 0;
    cDraw& d = draw();
    look(d, {0.0f, 500.0f, -2000.0f, 0.0f});
    d.mS.mGroupMask = 2;
    water->draw(&d);
    EXPECT_EQ(every->draws, 0u);
    d.mS.mGroupMask = 1;
    endDraw();
    units->removeUnit(every);
    delete every;
    delete water;
}

TEST_F(WaterScene, RippleQuadsComeFromTheAnimationsTableAndRecordsOutsideItAreSkipped) {
    content::EanWriter writer;
    writer.addPattern({{0, 0, 16, 16}, {16, 0, 16, 16}});
    writer.addPattern({{4, 8, 32, -8}});
    std::vector<uint8_t> bytes = writer.build();
    auto* anim = new rEffectAnim;
    KxMemoryStream s(bytes.data(), uint32_t(bytes.size()), KxMemoryStream::FLAG_READ);
    ASSERT_TRUE(anim->load(&s));
    uWater w;
    w.mpRippleAnimationTexture = new rTexture;
    w.mPos.y = 7.0f;
    ASSERT_TRUE(w.setRippleNum(5));
    struct Fill {
        uint16_t pattern;
        float frame, x, z, hx, i, hz;
    };
    // Records 2 and 3 name a frame and a pattern the table lacks; record 4 stays idle.
    const Fill fills[4] = {{0, 1.7f, 10, 20, 2, 0.5f, 3}, {1, 0.0f, -5, 0, 1, 1, 1}, {0, 2.0f, 0, 0, 1, 1, 1},
                           {9, 0.0f, 0, 0, 1, 1, 1}};
    for (int k = 0; k < 4; ++k) {
        uWater::Ripple& r = w.getRipples()[k];
        anim->addRef();
        r.mpResource = anim;
        r.mCounter.mUser = fills[k].pattern;
        r.mCounter.mFrame = fills[k].frame;
        r.mPosX = fills[k].x, r.mPosZ = fills[k].z;
        r.mGrowth[0] = fills[k].hx, r.mGrowth[1] = fills[k].i, r.mGrowth[2] = fills[k].hz;
    }
    ASSERT_EQ(w.buildRippleVertices(), 8u);
    // The script's bytes: (cx -+ sx, y0, cz -+ sz, I, rect corners).
    const float want[8][6] = {{8, 7, 17, 0.5f, 16, 0},  {12, 7, 17, 0.5f, 32, 0},  {8, 7, 23, 0.5f, 16, 16},
                              {12, 7, 23, 0.5f, 32, 16}, {-6, 7, -1, 1, 4, 8},      {-4, 7, -1, 1, 36, 8},
                              {-6, 7, 1, 1, 4, 0},       {-4, 7, 1, 1, 36, 0}};
    for (int v = 0; v < 8; ++v) {
        const float* got = &w.getRippleVertices()[v].x;
        for (int k = 0; k < 6; ++k) EXPECT_FLOAT_EQ(got[k], want[v][k]) << v << " " << k;
    }
    // Without the animation texture nothing is built.
    w.mpRippleAnimationTexture->release();
    w.mpRippleAnimationTexture = nullptr;
    EXPECT_EQ(w.buildRippleVertices(), 0u);
    anim->release();
}

TEST_F(WaterScene, TheAutomaticSideReadsTheCamerasSnapshot) {
    sCamera cameras;
    uMotionCamera cam;
    cam.setBeFlag(cUnit::BE_ACTIVE);
    cam.mCameraPos = {0.0f, -50.0f, 0.0f, 0.0f};
    cameras.setViewportCamera(2, &cam);
    uWater w;
    w.setDrawView(0x4);   // viewport 2 only
    w.mDeltaTime = 0.0f;
    w.mPlace = 0;
    w.move();
    EXPECT_EQ(w.mPlace, 0u);   // no snapshot yet: kept
    cameras.snapshotCameraPositions();
    w.move();
    EXPECT_EQ(w.mPlace, 1u);   // the camera is below the surface
    cam.mCameraPos.y = 80.0f;  // moved after the snapshot: not seen
    w.move();
    EXPECT_EQ(w.mPlace, 1u);
    cameras.snapshotCameraPositions();
    w.move();
    EXPECT_EQ(w.mPlace, 0u);
    w.setDrawView(0x1);   // a viewport without a camera: kept
    w.mPlace = 1;
    w.move();
    EXPECT_EQ(w.mPlace, 1u);
    // A camera that is no longer alive is not taken into the snapshot.
    w.setDrawView(0x4);
    cam.setBeFlag(cUnit::BE_KILL);
    cameras.snapshotCameraPositions();
    w.mPlace = 1;
    w.move();
    EXPECT_EQ(w.mPlace, 1u);
    cameras.setViewportCamera(2, nullptr);
}

TEST(Mirage, SettersMoveAndPriority) {
    uMirage m;
    EXPECT_EQ(m.mDrawMode, 1u);
    m.setQuality(1);   // type 0: only stored
    EXPECT_EQ(m.mpRefractionMap, nullptr);
    m.setType(2);
    ASSERT_NE(m.mpBlurTemp, nullptr);
    EXPECT_EQ(m.mpRefractionMap->getWidth(), 640u);
    EXPECT_EQ(m.mpHeatDepth, nullptr);
    m.setQuality(3);   // full size, all four again
    EXPECT_EQ(m.mpRefractionMap->getWidth(), 1280u);
    EXPECT_EQ(m.mpBlurTemp->getHeight(), 720u);
    EXPECT_EQ(m.mType, 2u);
    m.setType(4);   // stored, targets kept
    EXPECT_EQ(m.mType, 4u);
    EXPECT_NE(m.mpBlurTemp, nullptr);
    m.setType(3);
    EXPECT_EQ(m.mpBlurTemp, nullptr);
    EXPECT_NE(m.mpHeatDepth, nullptr);
    m.setType(0);
    EXPECT_EQ(m.mpRefractionMap, nullptr);
    EXPECT_EQ(m.mpNearPlaneMap, nullptr);

    EXPECT_EQ(uMirage::sortPriority(5000.0f), (32767u - 5000u) * 4096u);
    EXPECT_EQ(uMirage::sortPriority(1e9f), 0u);
    EXPECT_EQ(uMirage::sortPriority(-3.0f), 32767u * 4096u);
    EXPECT_EQ(uMirage::sortPriority(NAN), 32767u * 4096u);

    // The scroll needs the noise texture; with it the offset wraps into [-1, 1].
    m.mpNoiseTexture = new rTexture;
    struct Case {
        float speed, dir[3], start[3], fixed[3], dt, want[3];
    };
    const Case cases[] = {
        {0.5f, {1, -1, 0}, {0.9f, -0.9f, 0.2f}, {0, 0, 0}, 1.0f, {-1.0f, 1.0f, 0.2f}},
        {0.0f, {1, 1, 1}, {0.3f, 0.3f, 0.3f}, {2.0f, -0.5f, -3.0f}, 1.0f, {-1.0f, -0.5f, 1.0f}},
        {1e38f, {1, 1, 1}, {0.9f, 0, 0}, {0.25f, 0.5f, -0.75f}, 1e38f, {0.25f, 0.5f, -0.75f}},
    };
    for (const Case& c : cases) {
        m.mNoiseSpeed = c.speed;
        m.mNoiseDir = {c.dir[0], c.dir[1], c.dir[2], 7.0f};
        m.mCurrentOffset = {c.start[0], c.start[1], c.start[2], 3.0f};
        m.mNoiseOffset = {c.fixed[0], c.fixed[1], c.fixed[2], 0.0f};
        m.mDeltaTime = c.dt;
        m.move();
        const float* got = &m.mCurrentOffset.x;
        for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(got[k], c.want[k]) << c.speed << " " << k;
        EXPECT_EQ(m.mCurrentOffset.w, 0.0f);
    }
}

} // namespace waterdraw

namespace waterdraw {

// Random byte changes of a file, seeded.
std::vector<uint8_t> mutated(const std::vector<uint8_t>& in, uint32_t seed) {
    std::vector<uint8_t> out = in;
    uint32_t s = seed * 2654435761u + 1;
    auto next = [&s] { return s = s * 1664525u + 1013904223u; };
    const uint32_t n = 1 + next() % 4;
    for (uint32_t k = 0; k < n && !out.empty(); ++k) {
        const uint32_t at = next() % uint32_t(out.size());
        switch (next() % 3) {
        case 0: out[at] = uint8_t(next() >> 24); break;
        case 1: out[at] ^= uint8_t(1u << (next() % 8)); break;
        default: out[at] = (next() & 1) ? 0xFF : 0x00; break;
        }
    }
    if (next() % 16 == 0) out.resize(next() % (out.size() + 1));
    return out;
}

TEST_F(WaterScene, MutatedRippleAnimationsAreReadOnlyInsideTheirTable) {
    content::EanWriter writer;
    writer.addPattern({{0, 0, 16, 16}, {16, 0, 16, 16}, {32, 0, 16, 16}});
    writer.addPattern({{0, 16, 8, 8}});
    const std::vector<uint8_t> clean = writer.build();
    uWater w;
    w.mpRippleAnimationTexture = new rTexture;
    w.mpRippleAnimationTexture->setTexture(
        nDraw::Texture::createEx(64, 64, 1, 1, 39, nDraw::Buffer::USAGE_DEFAULT, 0, nullptr, nullptr));
    w.mAutoFog = false;
    w.setDynamicRefraction(true);
    w.setRippleMapSize(16);
    w.setRippleEnable(true);
    ASSERT_TRUE(w.setRippleNum(3));
    w.mDeltaTime = 0.0f;
    w.move();
    uint32_t loaded = 0, built = 0;
    for (uint32_t i = 0; i < 2000; ++i) {
        std::vector<uint8_t> bytes = mutated(clean, i);
        auto* anim = new rEffectAnim;
        KxMemoryStream s(bytes.data(), uint32_t(bytes.size()), KxMemoryStream::FLAG_READ);
        if (anim->load(&s)) {
            ++loaded;
            for (uint32_t k = 0; k < 3; ++k) {
                uWater::Ripple& r = w.getRipples()[k];
                if (r.mpResource) r.mpResource->release();
                anim->addRef();
                r.mpResource = anim;
                r.mCounter.mUser = uint16_t((i + k) % 5);
                r.mCounter.mFrame = float((i * 7 + k) % 6) + 0.5f;
                r.mGrowth[0] = r.mGrowth[2] = 1.0f;
            }
            built += w.buildRippleVertices();
            if (i % 100 == 0) {
                cDraw& d = draw();
                d.mpScene = nullptr;
                look(d, {0.0f, 500.0f, -2000.0f, 0.0f});
                w.draw(&d);
                endDraw();
            }
        }
        anim->release();
    }
    EXPECT_GT(loaded, 100u);
    EXPECT_GT(built, 0u);
}

TEST_F(WaterScene, MutatedHeatAndSurfaceModelsAreDrawnOnlyInsideTheirBuffers) {
    content::ModModel model;
    const float c[3] = {0, 0, 0}, h[3] = {50, 50, 50};
    const uint32_t first = content::appendBox(model, c, h, 0xFF8080FFu);
    content::ModPrimitive p;
    p.firstIndex = first;
    p.indexCount = 36;
    p.stride = 28;
    p.topology = 3;
    p.bounds.push_back({});
    model.primitives = {p, p};
    model.materials = {"heat"};
    const std::vector<uint8_t> clean = content::writeMod(model);
    {
        auto* check = new rModel;
        ASSERT_TRUE(check->loadImage(clean.data(), uint32_t(clean.size())));
        EXPECT_EQ(check->getPrimitiveCount(), 2u);
        check->release();
    }
    nDraw::Scene view(160, 90);
    uMirage haze;
    haze.setType(3);
    haze.mRefraction = true;
    haze.mDebug = true;
    uWater w;
    w.mAutoFog = false;
    w.setDynamicRefraction(true);
    uint32_t loaded = 0;
    for (uint32_t i = 0; i < 1500; ++i) {
        std::vector<uint8_t> bytes = mutated(clean, 7777 + i);
        auto* m = new rModel;
        if (m->loadImage(bytes.data(), uint32_t(bytes.size()))) {
            ++loaded;
            haze.setHeatModel(m);
            w.setModel(m);
            w.mDeltaTime = 0.0f;
            w.move();
            if (i % 10 == 0) {
                cDraw& d = draw();
                look(d, {0.0f, 500.0f, -2000.0f, 0.0f});
                d.mpScene = &view;
                haze.draw(&d);
                d.mpScene = nullptr;
                w.draw(&d);
                endDraw();
            }
        }
        m->release();
    }
    haze.setHeatModel(nullptr);
    w.setModel(nullptr);
    EXPECT_GT(loaded, 100u);
}

} // namespace waterdraw

namespace waterdraw {

// Waters move on job threads while the update thread changes the viewport
// cameras: the move reads the snapshot the update thread took before it
// released the jobs, never the cameras.
TEST(WaterThreads, WatersMoveOnJobsWhileTheCamerasChange) {
    sCamera cameras;
    uMotionCamera cam[2];
    cam[0].setBeFlag(cUnit::BE_ACTIVE);
    cam[1].setBeFlag(cUnit::BE_ACTIVE);
    cameras.setViewportCamera(0, &cam[0]);
    constexpr int kWaters = 8, kFrames = 30, kJobs = 2;
    std::vector<std::unique_ptr<uWater>> waters;
    for (int i = 0; i < kWaters; ++i) {
        waters.push_back(std::make_unique<uWater>());
        waters.back()->setDrawView(1);
        waters.back()->mDeltaTime = 1.0f;
    }
    std::atomic<int> go{-1}, done{0};
    std::vector<std::thread> jobs;
    for (int j = 0; j < kJobs; ++j)
        jobs.emplace_back([&, j] {
            for (int f = 0; f < kFrames; ++f) {
                while (go.load() < f) std::this_thread::yield();
                for (int i = j; i < kWaters; i += kJobs) waters[size_t(i)]->move();
                done.fetch_add(1);
            }
        });
    uint32_t below = 0;
    for (int f = 0; f < kFrames; ++f) {
        // Before the lines: the cameras for this frame, then the snapshot.
        cam[0].mCameraPos.y = (f & 1) ? -100.0f : 100.0f;
        cameras.snapshotCameraPositions();
        go.store(f);
        // While the jobs move: the cameras change again.
        for (int k = 0; k < 50; ++k) {
            cam[f & 1].mCameraPos.y = float(k) - 25.0f;
            cameras.setViewportCamera(0, &cam[(f + k) & 1]);
        }
        while (done.load() < kJobs * (f + 1)) std::this_thread::yield();
        for (const auto& w : waters) below += w->mPlace;
        cameras.setViewportCamera(0, &cam[0]);
    }
    for (std::thread& t : jobs) t.join();
    // Every water followed the snapshot: below on the odd frames.
    EXPECT_EQ(below, uint32_t(kWaters * kFrames / 2));
    cameras.setViewportCamera(0, nullptr);
}

} // namespace waterdraw

namespace waterdraw {

// The trace of a recording: tags with what they hold, clears with their
// colour, copies.
void traceItems(cDraw& d, const cDraw::CommandItem* items, uint32_t n, std::string& out) {
    for (uint32_t i = 0; i < n; ++i) {
        const void* c = d.getCommand(items[i]);
        if (!c) continue;
        const uint32_t kind = cDraw::kindOf(*static_cast<const uint32_t*>(c));
        if (kind == cDraw::CMD_BRANCH) {
            const auto* b = static_cast<const cDraw::BranchCommand*>(c);
            out += std::string(b->mpName ? b->mpName : "") + "{";
            traceItems(d, b->mpItems, b->mCount, out);
            out += "}";
        } else if (kind == cDraw::CMD_CLEAR) {
            const auto* k = static_cast<const cDraw::ClearCommand*>(c);
            char t[64];
            std::snprintf(t, sizeof t, "c%02X%02X%02X%02X ", unsigned(k->mColor[0] * 255.0f + 0.5f),
                          unsigned(k->mColor[1] * 255.0f + 0.5f), unsigned(k->mColor[2] * 255.0f + 0.5f),
                          unsigned(k->mColor[3] * 255.0f + 0.5f));
            out += t;
        } else if (kind == cDraw::CMD_COPY) {
            out += "copy ";
        }
    }
}

// One frame learned, then recorded: its trace.
std::string recordTrace(WaterScene& f, const std::function<void(cDraw&)>& frame) {
    f.learnPrograms(frame);
    cDraw& d = f.draw();
    const uint32_t first = d.mTagNum;
    frame(d);
    std::string got;
    traceItems(d, d.mpItems + first, d.mTagNum - first, got);
    f.endDraw();
    return got;
}

TEST_F(WaterScene, ThePassesComeInTheirOrderForEachSwitchCombination) {
    struct Case {
        bool reflection, refraction, ripples;
        uint32_t place;
        const char* want;
    };
    // Air fog (128, 128, 128), water fog (154, 245, 255), both cleared with alpha 0;
    // the water depth white; the ripple map without ripples the flat normal.
    const Case cases[] = {
        {true, false, false, 0, "WaterDepth{cFFFFFFFF }WaterReflection{c80808000 }"},
        {false, true, false, 0, "WaterDepth{cFFFFFFFF }WaterRefraction{c9AF5FF00 }"},
        {true, true, false, 1,
         "WaterDepth{cFFFFFFFF }WaterReflection{c9AF5FF00 }WaterDepth{cFFFFFFFF }WaterRefraction{c80808000 }"},
        {false, true, true, 0, "WaterDepth{cFFFFFFFF }WaterRefraction{c9AF5FF00 }Ripple{c8080FFFF }"},
    };
    nDraw::Scene view(160, 90);
    nDraw::Texture* target =
        nDraw::Texture::createEx(160, 90, 1, 1, 39, nDraw::Buffer::USAGE_RENDERTARGET, 0, nullptr, nullptr);
    ASSERT_NE(target->getRenderTargetView(0), nullptr);
    for (const Case& c : cases) {
        uWater w;
        w.mpEnvMap = new rTexture;   // a 2D one: the surface draws without reflection too
        w.mAutoFog = false;
        w.mPlace = c.place;
        w.setDynamicReflection(c.reflection);
        w.setDynamicRefraction(c.refraction);
        w.setRippleMapSize(16);
        w.setRippleEnable(c.ripples);
        w.mDeltaTime = 0.0f;
        w.move();
        auto frame = [&](cDraw& d) {
            d.mpScene = &view;
            d.setRenderTargets(target->getRenderTargetView(0), nullptr, 0, 0, 0);
            look(d, {0.0f, 500.0f, -2000.0f, 0.0f});
            w.draw(&d);
            d.mpScene = nullptr;
        };
        const std::string got = recordTrace(*this, frame);
        EXPECT_NE(got.find(c.want), std::string::npos) << c.want << "\n got " << got;
    }
    target->release();
}

} // namespace waterdraw

namespace waterdraw {

TEST_F(WaterScene, TheWaterContentLoadsThroughTheSystemsLoaders) {
    struct Tex {
        const char* what;
        std::vector<uint8_t> bytes;
        uint32_t kind, size;
    };
    const Tex texes[] = {{"noise volume", content::volumeNoiseTexture(16), nDraw::Texture::TEXKIND_3D, 16},
                         {"detail", content::waterDetailTexture(32), nDraw::Texture::TEXKIND_2D, 32},
                         {"caustics", content::causticsTexture(32), nDraw::Texture::TEXKIND_2D, 32}};
    for (const Tex& t : texes) {
        std::vector<uint8_t> bytes = t.bytes;
        auto* r = new rTexture;
        KxMemoryStream s(bytes.data(), uint32_t(bytes.size()), KxMemoryStream::FLAG_READ);
        ASSERT_TRUE(r->load(&s)) << t.what;
        ASSERT_NE(r->getTexture(), nullptr) << t.what;
        EXPECT_EQ(r->getTexture()->getKind(), t.kind) << t.what;
        EXPECT_EQ(r->getTexture()->getWidth(), t.size) << t.what;
        if (t.kind == nDraw::Texture::TEXKIND_3D) {
            EXPECT_EQ(r->getTexture()->getDepth(), t.size);
        }
        r->release();
    }
    std::vector<uint8_t> ean = content::rippleAnimation(16);
    rEffectAnim anim;
    KxMemoryStream s(ean.data(), uint32_t(ean.size()), KxMemoryStream::FLAG_READ);
    ASSERT_TRUE(anim.load(&s));
    EXPECT_EQ(anim.getFrameCount(0), 8u);
    rEffectAnim::Cell c;
    ASSERT_TRUE(anim.getCell(0, 5, &c));
    EXPECT_EQ(c.x, 16);
    EXPECT_EQ(c.y, 16);
    const std::vector<uint8_t> mod = content::writeMod(content::heatModel(40.0f));
    auto* m = new rModel;
    ASSERT_TRUE(m->loadImage(mod.data(), uint32_t(mod.size())));
    ASSERT_EQ(m->getPrimitiveCount(), 1u);
    EXPECT_TRUE(waterfx::primitiveInBuffers(*m, *m->getPrimitive(0)));
    EXPECT_FLOAT_EQ(m->mBoxMax.x, 40.0f);
    m->release();
}

} // namespace waterdraw

namespace waterdraw {

// The received shadow: the shadow kind and cascade count come from block
// 558 as the view's shadow left them; only counts 1 to 3 (the bands of
// block 564 and of the 768-row work target) are drawn, one clear a cascade
// and one for the resolve.
TEST_F(WaterScene, ShadowCascadeCountsOutsideOneToThreeSkipThePass) {
    nDraw::Scene view(160, 90);
    nDraw::Texture* target =
        nDraw::Texture::createEx(160, 90, 1, 1, 39, nDraw::Buffer::USAGE_RENDERTARGET, 0, nullptr, nullptr);
    nDraw::Texture* shadow =
        nDraw::Texture::createEx(64, 64, 1, 1, 39, nDraw::Buffer::USAGE_RENDERTARGET, 0, nullptr, nullptr);
    alignas(16) static uint32_t kind[4];
    alignas(16) static float cascades[52];
    for (int i = 0; i < 52; ++i) cascades[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    for (uint32_t n = 0; n <= 5; ++n) {
        uWater w;
        w.mpEnvMap = new rTexture;
        w.mAutoFog = false;
        w.setShadowReceiveEnable(true);
        w.mDeltaTime = 0.0f;
        w.move();
        kind[0] = 1, kind[1] = n;
        auto frame = [&](cDraw& d) {
            d.mpScene = &view;
            d.setRenderTargets(target->getRenderTargetView(0), nullptr, 0, 0, 0);
            look(d, {0.0f, 500.0f, -2000.0f, 0.0f});
            d.setEntry(558, kind, 0);
            d.setEntry(564, cascades, 0);
            d.setEntry(815, shadow, 0);
            w.draw(&d);
            d.mpScene = nullptr;
        };
        const std::string got = recordTrace(*this, frame);
        const size_t at = got.find("WaterShadow{");
        uint32_t clears = 0;
        if (at != std::string::npos)
            for (size_t p = got.find("c00000000", at); p != std::string::npos && p < got.find('}', at);
                 p = got.find("c00000000", p + 1))
                ++clears;
        EXPECT_EQ(clears, n >= 1 && n <= 3 ? n + 1 : 0u) << n << " " << got;
    }
    shadow->release();
    target->release();
}

} // namespace waterdraw

namespace waterdraw {

// Targets of no size are not made: a back buffer of 0 leaves the haze
// without targets (its passes then skip), a quality divisor past the size too.
TEST_F(WaterScene, HazeTargetsOfNoSizeAreNotMade) {
    const size kept = render->mBackBufferSize;
    struct Case {
        size backBuffer;
        uint32_t quality;
        bool made;
    };
    const Case cases[] = {{{160, 90}, 0, true}, {{0, 90}, 0, false}, {{160, 0}, 0, false}, {{3, 3}, 2, false},
                          {{4, 4}, 2, true}};
    for (const Case& c : cases) {
        render->mBackBufferSize = c.backBuffer;
        uMirage m;
        m.setQuality(c.quality);
        m.setType(2);
        EXPECT_EQ(m.mpRefractionMap != nullptr, c.made) << c.backBuffer.width << " " << c.quality;
        EXPECT_EQ(m.mpBlurTemp != nullptr, c.made);
        m.mRefraction = true;
        nDraw::Scene view(160, 90);
        cDraw& d = draw();
        d.mpScene = &view;
        look(d, {0.0f, 500.0f, -2000.0f, 0.0f});
        m.draw(&d);   // the passes skip what is missing
        d.mpScene = nullptr;
        endDraw();
    }
    render->mBackBufferSize = kept;
}

} // namespace waterdraw

namespace waterdraw {

// The water's swing step in its surface draw: with its wind on and a wind
// count, its swing asks the scene for the grass winds by its own masks and
// factors; otherwise (or with a count of 0) the no-swing switch is set.
TEST_F(WaterScene, TheSurfaceTakesTheGrassWindsThroughItsSwing) {
    auto* wind = new uGrassWindDirection;
    wind->setBeFlag(cUnit::BE_ACTIVE);
    wind->mAmplification = 30.0f;
    wind->mFrequency = 2.0f;
    wind->mWindGroup = 2;
    scene->update();
    struct Case {
        bool enable;
        uint32_t count, group;
        uint32_t want1046;   // the function slot 1046 holds
        float winds;         // the wind block's total, when the winds were asked for
    };
    const Case cases[] = {
        {true, 3, 2, 1046, 1.0f},   // the wind reaches the water
        {true, 3, 1, 1046, 0.0f},   // asked for, none in the swing's group
        {true, 0, 2, 1047, -1.0f},  // no count: no swing
        {false, 3, 2, 1047, -1.0f}, // wind off: no swing
    };
    nDraw::Scene view(160, 90);
    nDraw::Texture* target =
        nDraw::Texture::createEx(160, 90, 1, 1, 39, nDraw::Buffer::USAGE_RENDERTARGET, 0, nullptr, nullptr);
    ASSERT_NE(target->getRenderTargetView(0), nullptr);
    for (const Case& c : cases) {
        uWater w;
        w.mpEnvMap = new rTexture;
        w.mAutoFog = false;
        w.setDynamicRefraction(true);
        w.mDeltaTime = 0.0f;
        w.mWindEnable = c.enable;
        w.mMaxWindNum = c.count;
        w.mSwing.mWindGroup = c.group;
        w.mSwing.mFrequencyFactor = 0.5f;
        w.mSwing.mWeight = 0.25f;
        w.move();
        cDraw& d = draw();
        d.mpScene = &view;
        d.setRenderTargets(target->getRenderTargetView(0), nullptr, 0, 0, 0);
        look(d, {0.0f, 500.0f, -2000.0f, 0.0f});
        d.selectDefault(1046, 1046);
        if (auto* b = static_cast<float*>(d.writeBlock(462))) b[2] = -1.0f;   // not asked for
        w.draw(&d);
        d.mpScene = nullptr;
        EXPECT_EQ(boundFunction(d, 1046), c.want1046) << c.enable << " " << c.count << " " << c.group;
        const float* b = floats(d, 462);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b[2], c.winds) << c.enable << " " << c.count << " " << c.group;
        if (c.winds > 0.0f) {
            EXPECT_EQ(b[4], 30.0f * 0.25f);   // the amplitude by the swing's weight
            EXPECT_EQ(b[5], 2.0f * 0.5f);     // the frequency by its factor
        }
        endDraw();
    }
    target->release();
    delete wind;
}

} // namespace waterdraw
