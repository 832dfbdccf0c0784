// A grass field drawn through the device: its colour passes map to the
// grass stage, the blades cover the ground below the horizon, move between
// two frames of wind, and a mark flattens the grass around it.
#include "content/EffectStage.h"
#include "content/GrsWriter.h"
#include "engine/app/sMain.h"
#include "engine/app/sUnit.h"
#include "engine/core/KxStream.h"
#include "engine/environment/rGrass.h"
#include "engine/environment/sGrass.h"
#include "engine/environment/uGrass.h"
#include "engine/environment/uGrassMark.h"
#include "engine/environment/uGrassWind.h"
#include "engine/light/uLight.h"
#include "engine/scene/sScene.h"
#include "platform/gfx/Snapshots.h"
#include "tests/engine/gui/GuiDrawFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace grasspicture {

constexpr uint32_t kW = 64, kH = 64;

struct GrassPicture : GuiDrawFixture {
    std::unique_ptr<content::EffectStage> stage;
    std::unique_ptr<sScene> scene;
    std::unique_ptr<sGrass> grass;
    sMain main;
    uGrass* unit = nullptr;

    void onEnter() override {
        plat::gfx::setRasterising(true);
        GuiDrawFixture::onEnter();
        main.mFps = 30.0f;
        scene = std::make_unique<sScene>();
        grass = std::make_unique<sGrass>();
        stage = std::make_unique<content::EffectStage>(*render, *shaders, kW, kH);
        ASSERT_TRUE(stage->open(60.0f, 160.0f));
        content::grs::FieldPlan plan;
        plan.size = 320.0f;
        plan.cellsPerSide = 4;
        plan.bladesPerCluster = 400;
        plan.bladeScale = 1.5f;
        plan.bladeAspect = 4.0f;
        plan.ground = -40.0f;
        const std::vector<uint8_t> bytes = content::grs::write(content::grs::field(plan));
        auto* r = new rGrass;
        KxMemoryStream in(const_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size()), KxMemoryStream::FLAG_READ);
        ASSERT_TRUE(r->load(&in));
        unit = new uGrass(r);
        r->release();
        unit->setShaderMode(3);
        unit->mAlphaTestThreshold = 0.1f;
        // The field is lit: a sun and a sky's hemisphere as its ambient term.
        unit->mSH = true;
        auto* sun = new uInfiniteLight;
        sun->mDir = {0.3f, -1.0f, 0.5f, 0.0f};
        sun->mColor = {0.5f, 0.5f, 0.45f, 0.0f};
        auto* sky = new uHemiSphereLight;
        sky->mColor = {0.5f, 0.55f, 0.6f, 0.0f};
        for (cUnit* light : {static_cast<cUnit*>(sun), static_cast<cUnit*>(sky)})
            ASSERT_TRUE(stage->units->addUnit(content::EffectStage::kEffectLine, light, nullptr));
        ASSERT_TRUE(stage->units->addUnit(content::EffectStage::kEffectLine, unit, nullptr));
    }
    void TearDown() override {
        stage.reset();
        grass.reset();
        scene.reset();
        GuiDrawFixture::TearDown();
        plat::gfx::setRasterising(false);
    }
    std::vector<uint32_t> frame(const char* tag) {
        stage->step();
        scene->update();
        std::string error;
        if (!stage->learnPrograms(&error)) ADD_FAILURE() << error;
        const uint64_t skipped = plat::gfx::skippedDraws();
        std::vector<uint32_t> px;
        EXPECT_TRUE(stage->draw(&px, &error)) << error;
        EXPECT_EQ(plat::gfx::skippedDraws(), skipped) << "grass draws without a program";
        px.resize(size_t(kW) * kH);
        // QD7_GRASS_PNG names a folder: each frame goes there as <test>-<tag>.png.
        if (const char* folder = std::getenv("QD7_GRASS_PNG"); folder && *folder) {
            const testing::TestInfo* t = testing::UnitTest::GetInstance()->current_test_info();
            const std::string name = std::string(folder) + "/" + (t ? t->name() : "frame") + "-" + tag + ".png";
            EXPECT_TRUE(content::writeArgbPng(name, px, kW, kH)) << name;
        }
        return px;
    }
    static bool green(uint32_t c) {
        const int r = int((c >> 16) & 0xFF), g = int((c >> 8) & 0xFF), b = int(c & 0xFF);
        return g > 40 && g > r && g > b;
    }
    static uint32_t greens(const std::vector<uint32_t>& px, uint32_t y0, uint32_t y1, uint32_t x0 = 0, uint32_t x1 = kW) {
        uint32_t n = 0;
        for (uint32_t y = y0; y < y1; ++y)
            for (uint32_t x = x0; x < x1; ++x) n += green(px[y * kW + x]);
        return n;
    }
};

TEST_F(GrassPicture, TheFieldCoversTheGroundAndSwaysInTheWind) {
    auto* wind = new uGrassWindDirection;
    wind->mDirection = {1.0f, 0.0f, 0.0f, 0.0f};
    wind->mAmplification = 40.0f;
    wind->mFrequency = 0.05f;
    wind->mPhase = 20.0f;
    ASSERT_TRUE(stage->units->addUnit(content::EffectStage::kEffectLine, wind, nullptr));
    const std::vector<uint32_t> a = frame("a");
    // Nothing above the horizon; the ground below it mostly grass.
    EXPECT_EQ(greens(a, 0, kH / 2 - 2), 0u);
    EXPECT_GT(greens(a, kH * 3 / 4, kH), kW * kH / 4 * 6 / 10);
    for (int i = 0; i < 3; ++i) stage->step();
    const std::vector<uint32_t> b = frame("b");
    uint32_t changed = 0;
    for (size_t i = 0; i < a.size(); ++i) changed += a[i] != b[i];
    EXPECT_GT(changed, 40u);
}

TEST_F(GrassPicture, AMarkFlattensItsCircle) {
    const std::vector<uint32_t> before = frame("unmarked");
    auto* mark = new uGrassMarkPoint(0.0f, -40.0f, 40.0f, 45.0f);
    mark->mMark = 1.0f;
    ASSERT_TRUE(stage->units->addUnit(content::EffectStage::kEffectLine, mark, nullptr));
    const std::vector<uint32_t> after = frame("marked");
    // Around the mark (in the middle, below the horizon) the blades lie
    // down: the picture changes there, as the grass lies spread over the
    // ground and the ground shows between; the far field stays as it was.
    uint32_t near = 0, edge = 0;
    for (uint32_t y = kH / 2; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x) {
            const bool changed = after[y * kW + x] != before[y * kW + x];
            if (x >= kW / 4 && x < kW * 3 / 4) near += changed;
            if (y < kH / 2 + 10) edge += changed;   // the far field, beyond the mark's reach
        }
    EXPECT_GT(near, 60u);
    EXPECT_EQ(edge, 0u);
    EXPECT_EQ(greens(after, 0, kH / 2 - 2), 0u);
}

} // namespace grasspicture
