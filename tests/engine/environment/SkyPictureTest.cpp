// The sky drawn through the device: its requests map to the sky stages,
// no draw is skipped, and the small pictures show a noon sky blue above and
// paler at the horizon, and a dark one at night; and white boxes fading
// into a colour fog with distance, through the real fog unit and models.
#include "content/EffectStage.h"
#include "content/ModWriter.h"
#include "content/TexWriter.h"
#include "engine/core/KxStream.h"
#include "engine/render/rTexture.h"
#include "engine/app/sUnit.h"
#include "engine/environment/rSky.h"
#include "engine/environment/uFog.h"
#include "engine/environment/uSky.h"
#include "engine/model/rModel.h"
#include "engine/model/uBaseModel.h"
#include "engine/scene/nDrawMaterial.h"
#include "engine/scene/sScene.h"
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

// Three white boxes, each a tenth of its distance across, in a linear
// colour fog from 50 to 800 towards (1, 0.5, 0): the colour of each front
// face against golden_fogged_box.py (its printed table).
struct FoggedBoxCase {
    float z, half;
    uint32_t rgb;
};
const FoggedBoxCase kFoggedBoxes[] = {
    {0.0f, 10.0f, 0xfff8f1u},    // depth 90, f 0.0533
    {300.0f, 40.0f, 0xffca96u},  // depth 360, f 0.4133
    {600.0f, 70.0f, 0xff9c3au},  // depth 630, f 0.7733
};

struct FogPicture : GuiDrawFixture {
    std::unique_ptr<sScene> scene;
    std::unique_ptr<content::EffectStage> stage;
    rModel models[3];

    void onEnter() override {
        plat::gfx::setRasterising(true);
        GuiDrawFixture::onEnter();
        scene = std::make_unique<sScene>();
        stage = std::make_unique<content::EffectStage>(*render, *shaders, kW, kH);
        ASSERT_TRUE(stage->open(60.0f, -100.0f));
    }
    void TearDown() override {
        stage.reset();
        for (rModel& m : models) m.unload();
        scene.reset();
        GuiDrawFixture::TearDown();
        plat::gfx::setRasterising(false);
    }
    // A white box of the given half size, its material taking the fog.
    bool box(rModel& model, float half) {
        content::ModModel m;
        m.materials = {"box"};
        const float c[3] = {0, 0, 0}, h[3] = {half, half, half};
        content::appendBox(m, c, h, 0xFFFFFFFFu);
        content::ModPrimitive p;
        p.vertexDecl = shobj::kQuadFormat;
        p.indexCount = uint32_t(m.indices.size());
        p.bounds.resize(1);
        for (int k = 0; k < 3; ++k) p.bounds[0].min[k] = -half, p.bounds[0].max[k] = p.bounds[0].extent[k] = half;
        p.bounds[0].sphere[3] = half * 1.7320508f;
        m.primitives = {p};
        m.sphere[3] = half * 1.7320508f;
        for (int k = 0; k < 3; ++k) m.boxMin[k] = -half, m.boxMax[k] = half;
        const std::vector<uint8_t> bytes = content::writeMod(m);
        if (!model.loadImage(bytes.data(), uint32_t(bytes.size()))) return false;
        auto* material = new nDraw::MaterialStd;
        material->mFlags |= 1u << 31;   // the fog falls on it
        nDraw::Material* list[1] = {material};
        const bool ok = model.setMaterials(list, 1);
        material->release();
        return ok;
    }
};

TEST_F(FogPicture, BoxesFadeIntoTheColourFogWithDistance) {
    auto* fog = new uColorFog;
    fog->mDistanceType = 1;
    fog->mStart = 50.0f;
    fog->mEnd = 800.0f;
    fog->mDensity = 1.0f;
    fog->mColor = {1.0f, 0.5f, 0.0f, 0.0f};
    ASSERT_TRUE(stage->units->addUnit(content::EffectStage::kEffectLine, fog, nullptr));
    // Right, middle and left of the view, each about 7 pixels across.
    const float across[3] = {-0.6f, 0.0f, 0.55f};
    for (int i = 0; i < 3; ++i) {
        const FoggedBoxCase& c = kFoggedBoxes[i];
        ASSERT_TRUE(box(models[i], c.half)) << i;
        auto* u = new uBaseModel;
        u->setModel(&models[i]);
        u->mPos = {across[i] * (c.z + 100.0f), 0.0f, c.z, 0.0f};
        ASSERT_TRUE(stage->units->addUnit(content::EffectStage::kEffectLine, u, nullptr)) << i;
    }
    stage->step();
    scene->update();
    std::string error;
    ASSERT_TRUE(stage->learnPrograms(&error)) << error;
    stage->step();
    scene->update();
    const uint64_t skipped = plat::gfx::skippedDraws();
    std::vector<uint32_t> px;
    ASSERT_TRUE(stage->draw(&px, &error)) << error;
    EXPECT_EQ(plat::gfx::skippedDraws(), skipped) << "fogged draws without a program";
    ASSERT_GE(px.size(), size_t(kW) * kH);
    if (const char* folder = std::getenv("QD7_SKY_PNG"); folder && *folder) {
        EXPECT_TRUE(content::writeArgbPng(std::string(folder) + "/fogged-boxes.png", px, kW, kH));
    }
    for (int i = 0; i < 3; ++i) {
        const FoggedBoxCase& c = kFoggedBoxes[i];
        // The front face's centre: the view's x of the box over its
        // half-width; looking along +z with +y up, world +x is on the left.
        const float d = c.z - c.half + 100.0f, halfWidth = d * 0.57735027f * float(kW) / float(kH);
        const int x = int(float(kW) / 2 * (1.0f - across[i] * (c.z + 100.0f) / halfWidth)), y = int(kH / 2);
        const uint32_t got = px[size_t(y) * kW + size_t(x)];
        for (int shift : {16, 8, 0})
            EXPECT_NEAR(int((got >> shift) & 0xFF), int((c.rgb >> shift) & 0xFF), 2)
                << "box " << i << " at (" << x << ", " << y << "): " << std::hex << got << " against " << c.rgb;
    }
}

} // namespace skypicture
