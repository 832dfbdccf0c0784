// The weather unit: the sky and the four layers run by it, its two lights
// kept in step with the sky, the controls' lighting words, the light line's
// replacement, a replaced light, and the sky's start run by the weather's.
#include "engine/app/sUnit.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxPropertyNode.h"
#include "engine/environment/rCloud.h"
#include "engine/environment/rSky.h"
#include "engine/environment/uWeather.h"
#include "engine/light/uLight.h"
#include "tests/engine/scene/SceneSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace weatherunit {

#include "weather_cloud_light_golden.inc"

struct Weather : SceneFixture {
    std::unique_ptr<sUnit> units;
    void onEnter() override {
        SceneFixture::onEnter();
        units = std::make_unique<sUnit>(32, 32);
    }
    void TearDown() override {
        units->reset();
        units.reset();
        SceneFixture::TearDown();
    }
    uint32_t lineCount(uint32_t line) { return units->getLineUnitCount(units->getMoveLine(line)); }
};

TEST_F(Weather, AmbientWordsAreClampedChannels) {
    struct Row { vector4 light; color want; } const rows[] = {
        {{1.2f, 0.5f, 0.0f, 0.0f}, {255, 127, 0, 255}},      // not 50: a bright sky stays bright
        {{-0.5f, NAN, INFINITY, 0.0f}, {0, 0, 255, 255}},
        {{1.0f, 0.999f, 0.0039f, 7.0f}, {255, 254, 0, 255}},
        {{-INFINITY, 2e30f, 1.0f / 255.0f, 0.0f}, {0, 255, 1, 255}},
    };
    for (const Row& r : rows) {
        const color c = uWeather::ambientWord(r.light);
        EXPECT_EQ(c.r, r.want.r) << r.light.x;
        EXPECT_EQ(c.g, r.want.g) << r.light.y;
        EXPECT_EQ(c.b, r.want.b) << r.light.z;
        EXPECT_EQ(c.a, 255);
    }
}

TEST_F(Weather, WithoutASettingEverythingIsBlack) {
    uWeather w;
    w.mCloudUnit[0].mSunColor = {9.0f, 9.0f, 9.0f, 0.0f};
    w.start();
    EXPECT_FALSE(w.isStartPending());
    ASSERT_NE(w.getInfiniteLight(), nullptr);
    ASSERT_NE(w.getHemiSphereLight(), nullptr);
    EXPECT_EQ(lineCount(8), 2u);
    w.move();
    EXPECT_EQ(w.getInfiniteLight()->mColor.x, 0.0f);
    EXPECT_EQ(w.getHemiSphereLight()->mColor.y, 0.0f);
    for (const uCloudControl& c : w.mCloudUnit) {
        EXPECT_EQ(c.mSunColor.x, 0.0f);
        EXPECT_EQ(c.mAmbientColor.r, 0);
        EXPECT_EQ(c.mAmbientColor.a, 255);
    }
    // The sky's own start ran: its grid exists though no manager holds it.
    EXPECT_NE(w.mSkyUnit.mpGridVertexBuffer, nullptr);
}

TEST_F(Weather, TheLightsAndLayersFollowTheSky) {
    uWeather w;
    auto* setting = new rSky;
    w.mSkyUnit.setResource(setting);
    setting->release();
    w.mSkyUnit.mTime = 7 * 3600000u;   // morning: a low, reddish sun
    w.mInfiniteLightScale = 2.0f;
    w.mHemiSphereLightScale = 0.5f;
    w.mCloudSunColorScale = 3.0f;
    w.mCloudAmbientColorScale = 4.0f;
    w.mCloudUnit[1].mCenter.y = 1000.0f;
    w.start();
    w.move();
    for (int frame = 0; frame < 3; ++frame) {
        const vector4 before = w.mSkyUnit.mSunDirection;
        w.mSkyUnit.mTime += 600000u;   // ten minutes a frame
        w.move();
        const uInfiniteLight* sun = w.getInfiniteLight();
        const uHemiSphereLight* sky = w.getHemiSphereLight();
        // The direction lags a frame, the colours do not.
        EXPECT_EQ(sun->mDir.y, before.y);
        const vector4 s = w.mSkyUnit.getSunColor(100.0f);
        EXPECT_EQ(sun->mColor.x, s.x * 2.0f);
        EXPECT_EQ(sun->mColor.z, s.z * 2.0f);
        EXPECT_GT(sun->mColor.x, 0.0f);
        const vector4 l = w.mSkyUnit.getSkyLight(100.0f, 0.5f);
        EXPECT_EQ(sky->mColor.y, l.y);
        EXPECT_GT(sky->mColor.z, 0.0f);
        for (const uCloudControl& c : w.mCloudUnit) {
            const float h = c.mCenter.y;
            EXPECT_EQ(c.mSunDirection.y, before.y);
            EXPECT_EQ(c.mSunColor.x, w.mSkyUnit.getSunColor(h).x * 3.0f);
            const color a = uWeather::ambientWord(w.mSkyUnit.getSkyLight(h, 4.0f));
            EXPECT_EQ(std::memcmp(&a, &c.mAmbientColor, 4), 0);
        }
    }
}

// A weather whose sky has the default setting: what the sky gives each
// layer at its height, and the lighting block a cloud of that layer then
// records, against golden_weather_cloud_light.py. By day the colours are
// not black; at night and just after sunset they are.
TEST_F(Weather, TheSkysLightReachesTheCloudsLightingBlock) {
    uWeather w;
    auto* setting = new rSky;
    w.mSkyUnit.setResource(setting);
    setting->release();
    w.mCloudSunColorScale = kWeatherCloudSunScale;
    w.mCloudAmbientColorScale = kWeatherCloudAmbientScale;
    auto* kind = new rCloud;
    uCloud cloud;
    cloud.setResource(kind);
    kind->release();
    w.start();
    uint32_t lit = 0;
    for (const WeatherCloudLight& g : kWeatherCloudLight) {
        SCOPED_TRACE(testing::Message() << g.time << " at " << g.height);
        w.mCloudUnit[0].mCenter.y = g.height;
        w.mSkyUnit.mTime = g.time;
        w.move();
        w.move();   // the layers' direction is the sky's of the move before
        cloud.mpOwner = &w.mCloudUnit[0];
        const uCloud::LightBlock b = cloud.makeLightBlock();
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(b.mSunDir[k], g.dir[k], 2e-5f) << k;
            const float tol = 1e-4f * std::fabs(g.sun[k]) + 1e-7f;
            EXPECT_NEAR((&w.mCloudUnit[0].mSunColor.x)[k], g.sun[k], tol) << k;
            EXPECT_NEAR((&b.mSun2[0])[k], g.rows[0][k], tol) << k;
            EXPECT_NEAR((&b.mSun1[0])[k], g.rows[1][k], tol) << k;
            EXPECT_NEAR((&b.mSun0[0])[k], g.rows[2][k], tol) << k;
            // Bytes: a truncation may land one either side.
            EXPECT_NEAR((&w.mCloudUnit[0].mAmbientColor.r)[k], g.ambient[k], 1) << k;
            EXPECT_NEAR((&b.mColor0.r)[k], g.color0[k], 1) << k;
            EXPECT_NEAR((&b.mColor1.r)[k], g.color1[k], 1) << k;
        }
        EXPECT_EQ(b.mColor0.a, 255);
        lit += b.mColor0.g > 40 && b.mSun0[0] > 0.1f;
    }
    EXPECT_EQ(lit, 12u);   // the four daylight times at three heights
}

TEST_F(Weather, TheLightLineAndReplacedLights) {
    uWeather w;
    w.setLightUnitLine(5);   // before the start: stored only
    EXPECT_EQ(w.getInfiniteLight(), nullptr);
    EXPECT_EQ(lineCount(5), 0u);
    w.start();
    EXPECT_EQ(lineCount(5), 2u);
    uInfiniteLight* first = w.getInfiniteLight();
    w.setLightUnitLine(9);   // after it: both lights replaced on the new line
    EXPECT_NE(w.getInfiniteLight(), nullptr);
    EXPECT_EQ(first->getBeFlag(), uint32_t(cUnit::BE_KILL));
    EXPECT_EQ(lineCount(9), 2u);
    EXPECT_EQ(w.getInfiniteLight()->getMoveLine(), 9u);
    // A light deleted elsewhere is replaced at the next move.
    uHemiSphereLight* hemi = w.getHemiSphereLight();
    hemi->kill();
    w.move();
    EXPECT_NE(w.getHemiSphereLight(), hemi);
    EXPECT_NE(w.getHemiSphereLight(), nullptr);
}

// Clouds of a weather layer outlive the weather: their owner is cleared.
TEST_F(Weather, CloudsOutliveTheirWeather) {
    auto w = std::make_unique<uWeather>();
    auto* kind = new rCloud;
    kind->mElementNum = 2;
    kind->mElementSize[0] = kind->mElementSize[1] = 5.0f;
    w->mCloudUnit[2].setResource(0, kind);
    kind->release();
    w->start();
    w->mCloudUnit[2].spawnPreset(8, 0);
    w->move();
    units->moveLine(10);
    sUnit::MoveLine* line = units->getMoveLine(10);
    ASSERT_EQ(units->getLineUnitCount(line), 8u);
    EXPECT_EQ(static_cast<uCloud*>(units->getLineUnit(line, 0))->getOwner(), &w->mCloudUnit[2]);
    w.reset();
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(static_cast<uCloud*>(units->getLineUnit(line, i))->getOwner(), nullptr);
    for (int f = 0; f < 3; ++f) units->moveLine(10);
}

// The weather's own properties after the unit's, and the line through its
// accessor: before the start it only stores.
TEST_F(Weather, PropertiesInTheirOrder) {
    uWeather w;
    KxPropertyList list;
    w.createPropertyList(&list);
    const char* const want[] = {"mInfiniteLightScale", "mHemiSphereLightScale", "mCloudSunColorScale",
                                "mCloudAmbientColorScale", "mLightUnitLine", "mSkyUnit", "mCloudUnit"};
    int at = -1;
    for (const char* name : want) {
        int found = -1;
        for (uint32_t i = 0; i < list.getCount(); ++i)
            if (list.getAt(i)->mName && std::string(list.getAt(i)->mName) == name) found = int(i);
        ASSERT_GE(found, 0) << name;
        EXPECT_GT(found, at) << name;
        at = found;
    }
    const KxPropertyNode* line = list.findByName("mLightUnitLine");
    EXPECT_TRUE(line->mFlags & PF_ACCESSOR);
    line->setU32(12);
    EXPECT_EQ(w.getLightUnitLine(), 12u);
    EXPECT_EQ(w.getInfiniteLight(), nullptr);
    EXPECT_EQ(list.findByName("mCloudUnit")->mCount, 4u);
}

} // namespace weatherunit
