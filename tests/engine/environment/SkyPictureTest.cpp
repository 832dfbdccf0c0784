// The sky drawn through the device: its requests map to the sky stages,
// no draw is skipped, and the small pictures show a noon sky blue above and
// paler at the horizon, and a dark one at night.
#include "content/EffectStage.h"
#include "content/TexWriter.h"
#include "engine/core/KxStream.h"
#include "engine/render/rTexture.h"
#include "engine/app/sUnit.h"
#include "engine/environment/rSky.h"
#include "engine/environment/uSky.h"
#include "engine/scene/nDrawScene.h"
#include "platform/gfx/Snapshots.h"
#include "tests/engine/gui/GuiDrawFixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace skypicture {

constexpr uint32_t kW = 64, kH = 36;

struct SkyPicture : GuiDrawFixture {
    std::unique_ptr<content::EffectStage> stage;
    nDraw::Scene* view = nullptr;
    uSky* sky = nullptr;

    void onEnter() override {
        plat::gfx::setRasterising(true);
        GuiDrawFixture::onEnter();
        stage = std::make_unique<content::EffectStage>(*render, *shaders, kW, kH);
        // Looking along +z, away from the noon sun.
        ASSERT_TRUE(stage->open(60.0f, -100.0f));
        view = new nDraw::Scene(kW, kH);
        ASSERT_NE(view->getSet(13).mpColor[0], nullptr);
        stage->scene = view;
        sky = new uSky;
        sky->setResource(new rSky);
        sky->getResource()->release();
        ASSERT_TRUE(stage->units->addUnit(content::EffectStage::kEffectLine, sky, nullptr));
    }
    void TearDown() override {
        stage.reset();
        if (view) view->release();
        GuiDrawFixture::TearDown();
        plat::gfx::setRasterising(false);
    }
    // The sky at `time` (ms of the day), one frame stepped and drawn.
    std::vector<uint32_t> at(uint32_t time) {
        sky->mTime = time;
        stage->step();
        std::string error;
        // The frame that learns the programs draws without them: the depth
        // maps are drawn again in the frame that reads them.
        if (!stage->learnPrograms(&error)) ADD_FAILURE() << error;
        sky->mPrecomputeDirty = true;
        const uint64_t skipped = plat::gfx::skippedDraws();
        std::vector<uint32_t> px;
        EXPECT_TRUE(stage->draw(&px, &error)) << error;
        EXPECT_EQ(plat::gfx::skippedDraws(), skipped) << "sky draws without a program";
        px.resize(size_t(kW) * kH);
        // QD7_SKY_PNG names a folder: each frame goes there as <test>-<time>.png.
        if (const char* folder = std::getenv("QD7_SKY_PNG"); folder && *folder) {
            const testing::TestInfo* t = testing::UnitTest::GetInstance()->current_test_info();
            const std::string name = std::string(folder) + "/" + (t ? t->name() : "frame") + "-" + std::to_string(time) + ".png";
            EXPECT_TRUE(content::writeArgbPng(name, px, kW, kH)) << name;
        }
        return px;
    }
    static int channel(uint32_t c, int shift) { return int((c >> shift) & 0xFF); }
};

TEST_F(SkyPicture, NoonIsBlueAboveAndPalerAtTheHorizonNightIsDark) {
    const std::vector<uint32_t> noon = at(12u * 3600000u);
    // The camera looks along the horizon: the top row is high in the sky.
    const uint32_t top = noon[kW / 2], horizon = noon[(kH / 2 - 1) * kW + kW / 2];
    // The default setting's long Rayleigh layer reddens the light on its
    // way: the noon sky is a greyish blue, blue over red.
    EXPECT_GT(channel(top, 0), channel(top, 16) + 5) << std::hex << top;
    EXPECT_GT(channel(top, 0), 60) << std::hex << top;
    // Paler at the horizon: its red comes past its blue.
    EXPECT_LT(channel(horizon, 0) - channel(horizon, 16), channel(top, 0) - channel(top, 16)) << std::hex << horizon;
    // Below the horizon, from an eye on the ground, the dome leaves black
    // (the scene's ground covers it).
    EXPECT_EQ(noon[(kH - 1) * kW + kW / 2] & 0xFFFFFF, 0u);
    const std::vector<uint32_t> night = at(0);
    const uint32_t dark = night[kW / 2];
    EXPECT_LT(channel(dark, 0), 20) << std::hex << dark;
}

TEST_F(SkyPicture, ACloudyNoonDrawsItsCloudPassesAndBrightensTheSky) {
    // Clouds from the first frame, so that their passes' programs are learned.
    sky->mCloudiness = 0.8f;
    sky->mCloudHeight = 500.0f;
    sky->mCloudThickness = 3000.0f;
    sky->mCloudScattering = 1.0f;
    const uint32_t cloudy = at(12u * 3600000u)[kW / 2];
    sky->mCloudiness = 0.0f;
    const uint32_t clear = at(12u * 3600000u)[kW / 2];
    const auto sum = [](uint32_t c) { return channel(c, 16) + channel(c, 8) + channel(c, 0); };
    EXPECT_GT(sum(cloudy), sum(clear) + 30) << std::hex << cloudy << " " << clear;
}

uint32_t brightPixels(const std::vector<uint32_t>& px, int above) {
    uint32_t n = 0;
    for (uint32_t c : px) n += int((c >> 16) & 0xFF) + int((c >> 8) & 0xFF) + int(c & 0xFF) > 3 * above;
    return n;
}

TEST_F(SkyPicture, TheNightShowsStarsTheNoonNone) {
    const std::vector<uint8_t> dot = content::softDotTexture(16);
    KxMemoryStream in(const_cast<uint8_t*>(dot.data()), uint32_t(dot.size()), KxMemoryStream::FLAG_READ);
    auto* star = new rTexture;
    ASSERT_TRUE(star->load(&in));
    sky->mpStarTexture = star;   // the sky's reference
    sky->mStarIntensity = 4.0f;
    sky->mStarSize = 6.0f;
    sky->rebuildStars();
    const uint32_t night = brightPixels(at(0), 40), noon = brightPixels(at(12u * 3600000u), 200);
    EXPECT_GT(night, 3u);
    EXPECT_EQ(noon, 0u);
}

} // namespace skypicture
