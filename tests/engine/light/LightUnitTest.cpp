// The directional and hemisphere lights as the schedules' light tracks make
// them: created through their records with their defaults, found by class
// and name, and driven by the tracks' properties.
#include "engine/app/rScheduler.h"
#include "engine/app/sUnit.h"
#include "engine/app/uScheduler.h"
#include "engine/core/KxStream.h"
#include "engine/light/uLight.h"

#include "content/SdlWriter.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Checks the two light kinds first alone and then under a running schedule. The first test makes
// each light from its KxDTI record and looks at its defaults before and after moveAfter. The
// second writes a schedule in memory, and play() loads it and hands a player to the fixture's
// sUnit. Each frame() then updates the units, after which the lights are looked up through the
// player and their members compared with the track values.
constexpr uint32_t kLightLine = 11;
constexpr uint32_t kPlayerLine = 16;

struct Lights : testing::Test {
    std::unique_ptr<sUnit> units{new sUnit(32, 32)};

    // The units are reset while their sUnit still exists, and only then is it destroyed. The tests
    // never delete the player themselves, as play() has handed it to units.
    void TearDown() override {
        units->reset();
        units.reset();
    }
    // The stream reads straight from the local byte vector, so loading has to finish before this
    // returns. The schedule is released only after the player has been given it, and the player is
    // unpaused last, once it has both its line and its schedule.
    uScheduler* play(const content::SdlWriter& w) {
        const std::vector<uint8_t> bytes = w.build();
        KxMemoryStream stream(const_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size()), KxMemoryStream::FLAG_READ);
        auto* s = new rScheduler;
        EXPECT_TRUE(s->load(&stream));
        auto* p = new uScheduler;
        units->addUnit(kPlayerLine, p, nullptr);
        p->setScheduler(s);
        s->release();
        p->setPause(false);
        return p;
    }
    void frame() { units->update(); }
};

TEST_F(Lights, RecordsMakeEachKindWithItsDefaults) {
    struct Case {
        const char* name;
        uint32_t attr;
        vector3 dir;
        vector4 color;
        uint32_t shader;
    };
    const Case cases[] = {
        {"uInfiniteLight", 0x08, {0, 0, 1, 0}, {1, 1, 1, 0}, 0x5627248a},
        {"uHemiSphereLight", 0x02, {0, 1, 0, 0}, {1, 1, 1, 0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KxDTI* record = KxDTI::findByName(c.name, KxDTI::root());
        ASSERT_NE(record, nullptr);
        EXPECT_TRUE(record->isKindOf(&uLight::DTI));
        // This light is never added to units, so the unique_ptr owns it and frees it at the end of
        // each pass; the cast below only borrows it.
        std::unique_ptr<KxObject> o(record->newInstance());
        auto* light = kxCast<uLight>(o.get());
        ASSERT_NE(light, nullptr);
        EXPECT_EQ(light->getDTI(), record);
        EXPECT_EQ(light->getAttr(), c.attr);
        EXPECT_EQ(light->mColor.x, c.color.x);
        EXPECT_EQ(light->mColor.w, c.color.w);
        // Each class declares its own mDir, so the record decides which cast is valid.
        const vector3& dir = record == &uInfiniteLight::DTI ? static_cast<uInfiniteLight*>(light)->mDir
                                                             : static_cast<uHemiSphereLight*>(light)->mDir;
        EXPECT_EQ(dir.x, c.dir.x);
        EXPECT_EQ(dir.y, c.dir.y);
        EXPECT_EQ(dir.z, c.dir.z);
        // The directional light chooses its shader and gets a volume; the
        // hemisphere light has no shader and never makes one.
        EXPECT_EQ(light->mShaderHandle, 0u);
        // The shader handle is zero until moveAfter runs, so it is checked on both sides of the
        // call.
        light->moveAfter();
        EXPECT_EQ(light->mShaderHandle, c.shader);
        EXPECT_EQ(light->mpLightVolume != nullptr, c.shader != 0);
    }
    uHemiSphereLight hemi;
    EXPECT_EQ(hemi.mRevColor.x, 0.0f);
    EXPECT_EQ(hemi.mRevColor.y, 0.0f);
    EXPECT_EQ(hemi.mRevColor.z, 0.0f);
}

TEST_F(Lights, ScheduleTracksMakeFindAndDriveTheLights) {
    content::SdlWriter w;
    w.setLength(20);
    // The returned number ties a track to its unit. Both lights get an mDir track with different
    // values, so a track driving the wrong light would show.
    const uint32_t inf = w.addUnit("Infinite01G0", &uInfiniteLight::DTI, kLightLine);
    const uint32_t hemi = w.addUnit("HemiSphere_rblock", &uHemiSphereLight::DTI, kLightLine);
    w.addFloat4("mDir", inf, PT_VECTOR3, {{0, 0}}, {{0.5f, -1.0f, 0.25f, 0.0f}});
    w.addFloat4("mRevColor", hemi, PT_VECTOR3, {{0, 0}}, {{0.2f, 0.3f, 0.4f, 0.0f}});
    w.addFloat4("mDir", hemi, PT_VECTOR3, {{0, 0}}, {{0.0f, 0.0f, -1.0f, 0.0f}});
    uScheduler* p = play(w);
    // The schedule makes the lights as it runs, so frames have to pass before the lookup.
    frame();
    frame();
    const int32_t i = p->findUnit(&uInfiniteLight::DTI, "Infinite01G0");
    const int32_t h = p->findUnit(&uHemiSphereLight::DTI, "HemiSphere_rblock");
    ASSERT_GE(i, 0);
    ASSERT_GE(h, 0);
    EXPECT_EQ(p->findUnit(&uHemiSphereLight::DTI, "Infinite01G0"), -1);   // the class must match too
    // A base class matches as well, and gives the same index as the exact class.
    EXPECT_EQ(p->findUnit(&uLight::DTI, "HemiSphere_rblock"), h);
    auto* infinite = kxCast<uInfiniteLight>(p->getUnit(uint32_t(i)));
    auto* hemisphere = kxCast<uHemiSphereLight>(p->getUnit(uint32_t(h)));
    ASSERT_TRUE(infinite && hemisphere);
    EXPECT_EQ(infinite->getMoveLine(), kLightLine);
    EXPECT_FLOAT_EQ(infinite->mDir.x, 0.5f);
    EXPECT_FLOAT_EQ(infinite->mDir.y, -1.0f);
    EXPECT_FLOAT_EQ(hemisphere->mRevColor.z, 0.4f);
    EXPECT_FLOAT_EQ(hemisphere->mDir.z, -1.0f);
    // A game gives a found light its station's view bits.
    infinite->setDrawView(8);
    frame();
    EXPECT_EQ(infinite->getDrawView(), 8u);
}

} // namespace
