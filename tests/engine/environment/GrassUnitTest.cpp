// The grass unit: fade constants, the wind phase and the global wind's
// sampling, the shader modes and the point map's holding across sync, and
// its draws: blades per cluster, batches, thinning with distance, passes,
// and units without a resource or a grass system.
#include "content/GrsWriter.h"
#include "engine/app/sMain.h"
#include "engine/core/KxStream.h"
#include "engine/environment/rGrass.h"
#include "engine/environment/sGrass.h"
#include "engine/environment/uGrass.h"
#include "engine/environment/uGrassMark.h"
#include "engine/environment/uWind.h"
#include "tests/engine/scene/SceneSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

struct GrassUnit : SceneFixture {
    std::unique_ptr<sGrass> grass;
    void makeScene() override {
        SceneFixture::makeScene();
        grass = std::make_unique<sGrass>();
    }
    void TearDown() override {
        grass.reset();
        SceneFixture::TearDown();
    }
    // One cluster at (0, 0, 0) - (100, 1, 100) of quads or blades, the
    // given counts, one setting.
    rGrass* resource(uint32_t shape, uint32_t vertices, uint32_t indices, float begin = 0.0f, float width = 1.0f,
                     uint32_t clusters = 1, float spacing = 0.0f) {
        content::grs::File f;
        f.shapeType = shape;
        f.vertices.assign(size_t(vertices) * clusters * 8, 0);
        for (uint32_t i = 0; i < clusters; ++i) {
            content::grs::Cluster c;
            c.vertexBase = int32_t(i * vertices);
            c.vertexCount = vertices;
            c.indexCount = indices;
            c.scale[0] = c.scale[2] = 100.0f;
            c.scale[1] = 1.0f;
            c.offset[2] = float(i) * spacing;
            f.clusters.push_back(c);
        }
        content::grs::Setting s;
        s.ratio = 1.0f, s.begin = begin, s.width = width;
        f.settings.push_back(s);
        const std::vector<uint8_t> bytes = content::grs::write(f);
        auto* r = new rGrass;
        KxMemoryStream in(const_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size()), KxMemoryStream::FLAG_READ);
        EXPECT_TRUE(r->load(&in));
        return r;
    }
    void look(cDraw& d, const vector3& eye, const vector3& at) {
        matrix44 view, proj;
        view.setLookAtRH(eye, at, {0.0f, 1.0f, 0.0f, 0.0f});
        proj.setPerspectiveFovRH(10.0f, 1000000.0f, 1.2f, 1.0f);
        d.setCamera(&view.m[0][0], &proj.m[0][0], {0, 0, 64, 64}, 100.0f);
    }
    // The indexed draws of one colour-pass draw of the unit: index count and base vertex.
    std::vector<std::pair<uint32_t, int32_t>> draws(uGrass& u, const vector3& eye, const vector3& at,
                                                   uint16_t groupMask = 1) {
        const auto body = [&](cDraw& d) {
            look(d, eye, at);
            d.mGroupMask = groupMask;
            u.draw(&d);
        };
        learnPrograms(body);
        std::vector<std::pair<uint32_t, int32_t>> out;
        cDraw& d = draw();
        const uint32_t first = d.mTagNum;
        body(d);
        for (uint32_t i = first; i < d.mTagNum; ++i) {
            const auto* c = static_cast<const cDraw::DrawCommand*>(d.getCommand(d.mpItems[i]));
            if (c && cDraw::kindOf(c->mHeader) == cDraw::CMD_DRAW_INDEXED) out.emplace_back(c->mCount, c->mBaseVertex);
        }
        endDraw();
        return out;
    }
};

TEST_F(GrassUnit, FadeConstantsFollowTheDistancesInUse) {
    uGrass u(resource(0, 40, 60));
    u.getGrass()->release();
    struct Case {
        float b, e;
        bool unitForced, systemForced;
        float want[4];
    };
    const Case cases[] = {
        {3000, 300000, false, false, {1.5101010f, -3.3670034e-06f, 3000, 300000}},
        {3000, 300000, false, true, {30000.0f / 29000.0f + 0.5f, -1.0f / 29000.0f, 1000, 30000}},
        {3000, 300000, true, true, {1.5101010f, -3.3670034e-06f, 3000, 300000}},
        {500, 500, false, false, {500 * 1000.0f + 0.5f, -1000.0f, 500, 500}},   // a step at the end distance
    };
    for (const Case& c : cases) {
        u.mFadeBeginDistance = c.b, u.mFadeEndDistance = c.e;
        u.mForcedFade = c.unitForced;
        grass->mForcedFade = c.systemForced;
        u.move();
        const float* f = u.getFadeConstants();
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(f[k], c.want[k], 1e-5f * (1.0f + std::fabs(c.want[k]))) << c.b << " " << k;
    }
    // The step: full at the end distance less a centimetre, gone a centimetre past it.
    const float* f = u.getFadeConstants();
    EXPECT_GT(f[0] + f[1] * 499.0f, 1.0f);
    EXPECT_LT(f[0] + f[1] * 501.0f, 0.0f);
}

TEST_F(GrassUnit, TheGlobalWindIsSampledAboutOnceASecond) {
    sMain main;
    main.mFps = 30.0f;
    main.mDeltaTime = 1.0f;
    rGrass* r = resource(1, 80, 180, 0.0f, 1.0f, 2, 300.0f);
    uGrass u(r);
    uWind wind;
    wind.setBeFlag(cUnit::BE_ACTIVE);
    u.mpWind = &wind;
    u.mPhase = 6.2831853f;
    rGrass::cCluster* c = r->getCluster(1);
    c->mParams[0][5] = {7, 8, 9, 0};
    const float phase0 = u.getWindPhase();
    int samplings = 0;
    uint8_t selector = c->mSelector;
    for (int frame = 1; frame <= 90; ++frame) {
        u.move();
        if (c->mSelector != selector) {
            ++samplings;
            selector = c->mSelector;
            if (samplings == 1) {
                // The previous sample moves to the first half; the new one is the field's at the corner.
                EXPECT_EQ(c->mParams[1][1].x, 7.0f);
                const vector3 w = wind.getWind({100.0f, 0.0f, 300.0f - 100.0f, 0.0f});
                EXPECT_EQ(c->mParams[1][5].x, w.x);
                EXPECT_EQ(u.getWindTime(), 0.0f);
            }
        }
        if (frame == 30) {
            const float turned = std::fmod(u.getWindPhase() - phase0 + 6.2831853f, 6.2831853f);
            EXPECT_LT(std::fmin(turned, 6.2831853f - turned), 1e-3f);   // a whole turn
        }
    }
    EXPECT_EQ(samplings, 3);   // thirty thirtieths sum to just over 1 in floats: frames 30, 60 and 90
    // The settings carry the unit's phase and blend.
    float action[4];
    r->getSetting(7).getAction(action);
    EXPECT_EQ(action[2], u.getWindPhase());
    EXPECT_EQ(action[3], u.getShaderWindBlend());
    // A wind time that passes 2 keeps its whole seconds less one.
    main.mDeltaTime = 45.0f;   // 1.5 s a frame
    u.move();                  // past 1: sampled, to 0... or 1 for 2.5
    const float t = u.getWindTime();
    EXPECT_TRUE(t == 0.0f || t == 1.0f) << t;
    // The wind field ends: it is forgotten, the samples stay.
    wind.setBeFlag(cUnit::BE_DEAD);
    const vector4 kept = c->getParams()[4];
    u.move();
    EXPECT_EQ(u.mpWind, nullptr);
    EXPECT_EQ(c->getParams()[4].x, kept.x);
    r->release();
}

TEST_F(GrassUnit, ShaderModesDecideThePointMapAtTheNextSync) {
    rGrass* r = resource(0, 40, 60);
    struct Case {
        uint32_t mode;
        bool used;
    };
    const Case cases[] = {{0, true}, {1, true}, {2, true}, {3, false}, {7, false}, {1, true}};
    uGrass u(r);
    EXPECT_EQ(u.getShaderMode(), 1u);
    EXPECT_FALSE(u.holdsPointMap());
    u.start();
    EXPECT_TRUE(u.holdsPointMap());
    EXPECT_NE(grass->mpTarget, nullptr);
    for (const Case& c : cases) {
        const bool before = u.holdsPointMap();
        u.setShaderMode(c.mode);
        EXPECT_EQ(u.getShaderMode(), c.mode);
        EXPECT_EQ(u.usesPointMap(), c.used) << c.mode;
        EXPECT_EQ(u.holdsPointMap(), before) << c.mode;   // not at once
        u.sync();
        EXPECT_EQ(u.holdsPointMap(), c.used) << c.mode;
        EXPECT_EQ(grass->mpTarget != nullptr, c.used) << c.mode;
    }
    {
        // A unit that never started leaves the pair alone.
        uGrass other(r);
        EXPECT_EQ(grass->getGrassNum(), 2u);
    }
    EXPECT_EQ(grass->getGrassNum(), 1u);
    EXPECT_NE(grass->mpTarget, nullptr);
    r->release();
}

TEST_F(GrassUnit, BladesPerClusterAndBatches) {
    struct Case {
        const char* what;
        uint32_t shape, vertices, indices;
        float visible, begin, width;
        std::vector<std::pair<uint32_t, int32_t>> want;
    };
    const Case cases[] = {
        {"250 of 1000 quads from the 200th", 0, 4000, 6000, 0.5f, 0.2f, 0.5f, {{1500, 800}}},
        {"quads in two batches", 0, 46668, 70002, 1.0f, 0.0f, 1.0f, {{65532, 0}, {4470, 43688}}},
        {"blades", 1, 80, 180, 1.0f, 0.0f, 1.0f, {{180, 0}}},
        {"a width past the end stays inside", 1, 80, 180, 1.0f, 0.5f, 1.0f, {{90, 40}}},
        {"nothing visible", 1, 80, 180, 0.0f, 0.0f, 1.0f, {}},
        {"no blade", 1, 80, 180, 0.05f, 0.0f, 1.0f, {}},
    };
    for (const Case& c : cases) {
        rGrass* r = resource(c.shape, c.vertices, c.indices, c.begin, c.width);
        uGrass u(r);
        r->release();
        u.mVisiblePercent = c.visible;
        u.move();
        EXPECT_EQ(draws(u, {50, 300, -500, 0}, {50, 0, 50, 0}), c.want) << c.what;
    }
}

TEST_F(GrassUnit, PoppingThinsTheBladesWithDistance) {
    rGrass* r = resource(1, 800, 1800);
    uGrass u(r);
    r->release();
    u.mPoppingGrass = true;
    u.mFadeBeginDistance = 1000.0f;
    u.mFadeEndDistance = 3000.0f;
    u.move();
    // The cluster's distance: from the camera to its offset (0, 0) less |(100, 100)|.
    const float reach = std::sqrt(2.0f) * 100.0f;
    struct Case {
        float d;
        uint32_t blades;
    };
    const Case cases[] = {{500, 100}, {1000, 100}, {2000, 50}, {2900, 5}};
    for (const Case& c : cases) {
        const float z = -(c.d + reach);
        const auto got = draws(u, {0, 10, z, 0}, {0, 0, 0, 0});
        ASSERT_EQ(got.size(), 1u) << c.d;
        EXPECT_NEAR(float(got[0].first / 18), float(c.blades), 1.0f) << c.d;
    }
    // Beyond the fade end the cluster is not drawn.
    EXPECT_TRUE(draws(u, {0, 10, -(3200.0f + reach), 0}, {0, 0, 0, 0}).empty());
}

TEST_F(GrassUnit, PassesAndUnitsThatDrawNothing) {
    rGrass* r = resource(1, 80, 180);
    uGrass u(r);
    u.move();
    EXPECT_TRUE(draws(u, {50, 300, -500, 0}, {50, 0, 50, 0}, 0x4).empty());   // uses the point map: no shadow pass
    u.setShaderMode(3);
    u.mDrawMode = 0x5;
    EXPECT_EQ(draws(u, {50, 300, -500, 0}, {50, 0, 50, 0}, 0x4).size(), 1u);
    EXPECT_TRUE(draws(u, {50, 300, -500, 0}, {50, 0, 50, 0}, 0x8).empty());
    // Looking away: outside the frustum.
    EXPECT_TRUE(draws(u, {50, 300, -500, 0}, {50, 300, -1000, 0}).empty());
    uGrass none;
    none.move();
    EXPECT_TRUE(draws(none, {50, 300, -500, 0}, {50, 0, 50, 0}).empty());
    // Without the grass system a unit stays unlisted and draws nothing.
    static std::vector<std::string> lines;
    lines.clear();
    grassSetLogHook([](const char* l) { lines.emplace_back(l); });
    grass.reset();
    {
        uGrass lost(r);
        EXPECT_FALSE(lost.isListed());
        EXPECT_EQ(lines.size(), 1u);
        grass = std::make_unique<sGrass>();
        lost.move();
        EXPECT_TRUE(draws(lost, {50, 300, -500, 0}, {50, 0, 50, 0}).empty());
    }
    grassSetLogHook(nullptr);
    r->release();
}

TEST_F(GrassUnit, ADrawHandsTheMarksOfEachClusterToTheShaders) {
    rGrass* r = resource(1, 80, 180);
    uGrass u(r);
    r->release();
    u.move();
    uGrassMarkPoint near(50, 0, 50, 10.0f), far(5000, 0, 5000, 10.0f);
    for (uGrassMark* m : {static_cast<uGrassMark*>(&near), static_cast<uGrassMark*>(&far)}) {
        m->setBeFlag(cUnit::BE_ACTIVE);
        m->mUnitFlags |= cUnit::FLAG_DRAW | cUnit::FLAG_DISP;
        m->moveAfter();
    }
    near.mMark = 0.75f;
    const auto body = [&](cDraw& d) {
        look(d, {50, 300, -500, 0}, {50, 0, 50, 0});
        d.mGroupMask = 1;
        u.draw(&d);
    };
    learnPrograms(body);
    cDraw& d = draw();
    body(d);
    const float* b = floats(d, sGrass::kMarkBlock);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b[1], 1.0f);
    EXPECT_EQ(b[2], 1.0f);
    EXPECT_EQ(b[4], 0.75f);
    EXPECT_EQ(boundFunction(d, sGrass::kPointMarkSwitch), 1997u);
    endDraw();
}

} // namespace
