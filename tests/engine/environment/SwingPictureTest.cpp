// The meadow's bush drawn through the device as a swinging model: its draws
// map to the swing option, and between two phases of a grass wind its crown
// moves while its root stays where it was.
#include "content/EffectStage.h"
#include "content/MeadowScene.h"
#include "content/ModWriter.h"
#include "content/SampleFigureWriter.h"
#include "engine/app/sMain.h"
#include "engine/app/sUnit.h"
#include "engine/environment/rSwing.h"
#include "engine/environment/uGrassWind.h"
#include "engine/model/rModel.h"
#include "engine/model/uSwingModel.h"
#include "engine/scene/rMaterial.h"
#include "engine/scene/sScene.h"
#include "platform/gfx/Snapshots.h"
#include "tests/engine/gui/GuiDrawFixture.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace swingpicture {

constexpr uint32_t kW = 64, kH = 64;

// Fixture that builds the bush once and pictures it on demand. onEnter fills the stage's unit list
// with the bush, frame() advances that stage one step and returns its pixels, and drawn() counts
// lit pixels in a band of rows.
struct SwingPicture : GuiDrawFixture {
    std::unique_ptr<content::EffectStage> stage;
    std::unique_ptr<sScene> scene;
    sMain main;
    rModel model;
    uSwingModel* bush = nullptr;

    void onEnter() override {
        plat::gfx::setRasterising(true);
        GuiDrawFixture::onEnter();
        main.mFps = 30.0f;
        scene = std::make_unique<sScene>();
        stage = std::make_unique<content::EffectStage>(*render, *shaders, kW, kH);
        ASSERT_TRUE(stage->open(60.0f, 170.0f));
        const std::vector<uint8_t> mrl = content::sampleFigureMaterials();
        const std::vector<uint8_t> mod = content::writeMod(content::meadowBushModel());
        auto* materials = new rMaterial;
        ASSERT_TRUE(materials->loadImage(mrl.data(), uint32_t(mrl.size())) && materials->onLoaded());
        ASSERT_TRUE(model.loadImage(mod.data(), uint32_t(mod.size())));
        // The materials are attached before onLoaded runs on the model; keep this order.
        model.mpMaterialResource = materials;
        ASSERT_TRUE(model.onLoaded());
        // The bush's file, through its loader.
        const std::vector<uint8_t> swg = content::meadowBushSwing();
        auto* swing = new rSwing;
        ASSERT_TRUE(swing->loadImage(swg.data(), uint32_t(swg.size())));
        bush = new uSwingModel;
        bush->setModel(&model);
        bush->mSwing.setSwing(swing);
        // Drops the reference held since new; swing is not touched here after this.
        swing->release();
        bush->mLightGroup = 0;
        bush->setVFCullLevel(0);
        // Its root at (0, -60, 0): the picture's middle row halves it.
        bush->mPos = {-content::kMeadowBushAt[0], -content::kMeadowBushAt[1] - content::kMeadowBushHeight / 2.0f,
                      -content::kMeadowBushAt[2], 0.0f};
        ASSERT_TRUE(stage->units->addUnit(content::EffectStage::kEffectLine, bush, nullptr));
    }
    void TearDown() override {
        // The stage goes before the model is unloaded, because the bush in its unit list points at
        // this fixture's model.
        stage.reset();
        scene.reset();
        model.unload();
        GuiDrawFixture::TearDown();
        plat::gfx::setRasterising(false);
    }
    std::vector<uint32_t> frame() {
        stage->step();
        scene->update();
        std::string error;
        // A fatal ASSERT cannot be used in a function that returns a value, so failures are
        // recorded and the frame carries on.
        if (!stage->learnPrograms(&error)) ADD_FAILURE() << error;
        // The counter runs on across draws, so the check below compares it with its value before
        // this draw.
        const uint64_t skipped = plat::gfx::skippedDraws();
        std::vector<uint32_t> px;
        EXPECT_TRUE(stage->draw(&px, &error)) << error;
        EXPECT_EQ(plat::gfx::skippedDraws(), skipped) << "bush draws without a program";
        // After a failed draw px may be short; padding with zeros keeps the callers' indexing in
        // range.
        px.resize(size_t(kW) * kH);
        return px;
    }
    static uint32_t drawn(const std::vector<uint32_t>& px, uint32_t y0, uint32_t y1) {
        uint32_t n = 0;
        for (uint32_t y = y0; y < y1; ++y)
            for (uint32_t x = 0; x < kW; ++x) n += (px[y * kW + x] & 0xFFFFFF) != 0;
        return n;
    }
};

TEST_F(SwingPicture, TheCrownMovesBetweenTwoWindPhasesAndTheRootStays) {
    auto* wind = new uGrassWindDirection;
    wind->mDirection = {1.0f, 0.0f, 0.0f, 0.0f};
    wind->mAmplification = 40.0f;
    wind->mFrequency = 0.02f;
    wind->mPhase = 25.0f;
    ASSERT_TRUE(stage->units->addUnit(content::EffectStage::kEffectLine, wind, nullptr));
    const std::vector<uint32_t> a = frame();
    // Three steps here and one inside frame() put b four steps after a.
    for (int i = 0; i < 3; ++i) stage->step();
    const std::vector<uint32_t> b = frame();
    // The bush fills the middle of the picture, its top half above the middle row.
    EXPECT_GT(drawn(a, 0, kH / 2), 150u);
    EXPECT_GT(drawn(a, kH / 2, kH), 20u);
    // With 64 rows, top counts changes in rows 0 to 20 and root in rows 53 to 63; the rows between
    // are left out because the sway there is not tested.
    uint32_t top = 0, root = 0;
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x) {
            const bool changed = a[y * kW + x] != b[y * kW + x];
            if (y < kH / 3) top += changed;
            if (y >= kH * 5 / 6) root += changed;   // the stem's lowest sixth
        }
    EXPECT_GT(top, 40u);
    // Exact equality: one differing pixel anywhere across the lowest rows fails the test.
    EXPECT_EQ(root, 0u);
}

} // namespace swingpicture
