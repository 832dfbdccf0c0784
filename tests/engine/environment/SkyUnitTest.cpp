// The sky unit: its time-of-day setters, the places of the sun, moon and
// stars, the atmosphere's coefficients, constants and light queries against
// sky_golden.py, its limits, its fog's lifetime and the passes it records.
#include "content/SkyWriter.h"
#include "engine/app/sUnit.h"
#include "engine/core/KxStream.h"
#include "engine/environment/rSky.h"
#include "engine/environment/uSky.h"
#include "engine/environment/uSkyFog.h"
#include "engine/render/nDrawTexture.h"
#include "engine/render/nDrawVertexBuffer.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxPropertyNode.h"
#include "tests/engine/scene/SceneSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace skyunit {

#include "sky_golden.inc"

// The tolerance is relative to each wanted value plus a floor of 1e-7, so a wanted 0 still leaves
// room for rounding. Callers pass the address of a vector's x with n = 3, which relies on x, y and
// z lying next to each other as floats.
void expectNear(const float* got, const float* want, int n, float rel, const char* what, int row) {
    for (int i = 0; i < n; ++i) {
        EXPECT_NEAR(got[i], want[i], std::fabs(want[i]) * rel + 1e-7f) << what << " row " << row << " [" << i << "]";
    }
}

// Units live in a manager made after the scene fixture is up and dropped before it goes down. The
// fogs a sky makes are added to this manager, so a test that makes one has to remove and delete it
// before the fixture ends.
struct Sky : SceneFixture {
    std::unique_ptr<sUnit> units;
    void onEnter() override {
        SceneFixture::onEnter();
        units = std::make_unique<sUnit>(32, 32);
    }
    void TearDown() override {
        units.reset();
        SceneFixture::TearDown();
    }
    // A sky holding a setting of its own (its reference only).
    std::unique_ptr<uSky> sky(rSky* setting = new rSky) {
        // The default argument is evaluated at each call, so two skies made without an argument
        // never share a setting.
        auto s = std::make_unique<uSky>();
        s->setResource(setting);
        // Gives up the creator's reference, leaving the sky's as the only one (count 1). A test's
        // raw pointer to the setting is therefore good only while the sky holds it.
        setting->release();
        return s;
    }
};

// Each setter rebuilds the time from whole hours, minutes and seconds, so the milliseconds are
// lost. 3723456 is 01:02:03.456; minute 75 is clamped to 59 and gives 3600000 + 3540000 + 3000 =
// 7143000.
TEST_F(Sky, TheClockSettersKeepTheOtherFieldsAndClampTheirOwn) {
    struct Case {
        uint32_t time;
        int field;   // 0 hour, 1 minute, 2 second
        uint32_t value, want;
    } const cases[] = {
        {0, 0, 30, 82800000},               // 23:00:00
        {3723456, 1, 75, 7143000},          // 01:02:03.456 -> 01:59:03
        {3723456, 2, 59, 3779000},          // -> 01:02:59
        {3723456, 0, 0, 123000},            // -> 00:02:03
        {86399999, 2, 200, 86399000},       // 23:59:59
        {45296789, 1, 0, 43256000},         // 12:34:56.789 -> 12:00:56
    };
    auto s = sky();
    for (const Case& k : cases) {
        s->mTime = k.time;
        if (k.field == 0) s->setHour(k.value);
        else if (k.field == 1) s->setMinute(k.value);
        else s->setSecond(k.value);
        EXPECT_EQ(s->mTime, k.want) << k.time << " " << k.field;
    }
    // 12:34:56.789: the getters cut off the fraction, so the second is 56 and not 57.
    s->mTime = 45296789;
    EXPECT_EQ(s->getHour(), 12u);
    EXPECT_EQ(s->getMinute(), 34u);
    EXPECT_EQ(s->getSecond(), 56u);
}

TEST_F(Sky, TheSunStandsWhereTheScriptPutsItAndThePoleStarStays) {
    for (size_t i = 0; i < std::size(kSunCases); ++i) {
        const SunCase& c = kSunCases[i];
        auto* setting = new rSky;
        setting->mSeasonAngle = c.season, setting->mLatitude = c.lat, setting->mAxialTilt = c.tilt;
        auto s = sky(setting);
        s->mNorthAxis = c.north;
        s->mTime = c.time;
        // move() derives the sun's direction and the sky matrix from the setting, the north axis
        // and the time, so all of these have to be in place before it.
        s->move();
        const float got[3] = {s->mSunDirection.x, s->mSunDirection.y, s->mSunDirection.z};
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], c.dir[k], 2e-6f) << "case " << i << " [" << k << "]";
        // Never mirrored: the frame keeps determinant +1.
        const auto& m = s->mSkyMatrix.m;
        // Expansion along the first row. A pure rotation gives +1, while a frame with one axis
        // flipped would give -1 and still pass a check of lengths alone.
        const float det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                          m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                          m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
        EXPECT_NEAR(det, 1.0f, 1e-5f) << i;
    }
    for (int i = 0; i < 3; ++i) {
        auto* setting = new rSky;
        setting->mSeasonAngle = i == 0 ? 0 : i == 1 ? 90 : 270;
        auto s = sky(setting);
        s->mTime = 43200000;
        s->move();
        // The direction has unit length, so the arcsine of its y is the height above the horizon;
        // 57.29578 turns radians into degrees.
        EXPECT_NEAR(std::asin(s->mSunDirection.y) * 57.29578f, kNoonHeights[i], 1e-3f);
        EXPECT_LT(s->mSunDirection.z, 0.0f);   // towards -z
    }
    // A catalog star at declination 90 degrees stays put all day.
    auto s = sky();
    // Midnight, 06:00, noon and 21:36:17.777: the last is an odd time, so that agreement is not
    // limited to quarter turns.
    for (uint32_t t : {0u, 21600000u, 43200000u, 77777777u}) {
        s->mTime = t;
        s->move();
        // The angle is -23.4 degrees, which makes the vector below about (0.397, 0.918, 0). It
        // lies on the axis the sky turns about, so the matrix of each of these times must carry it
        // to the same place.
        const float ct = std::cos(-0.408407062292099f), st = std::sin(-0.408407062292099f);
        const vector3 p = transformVector({-st, ct, 0.0f, 0.0f}, s->mSkyMatrix);
        const float got[3] = {p.x, p.y, p.z};
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], kPoleStar[k], 2e-6f) << t;
        // Compared exactly: with this setting the moon's direction does not follow the clock.
        EXPECT_EQ(s->mMoonDirection.x, 0.0f);
        EXPECT_EQ(s->mMoonDirection.y, 0.0f);
        EXPECT_EQ(s->mMoonDirection.z, 1.0f);
    }
}

TEST_F(Sky, CoefficientsTransmittanceAndSkyLightFollowTheScript) {
    auto s = sky();
    s->mTime = 43200000;
    // The scatter coefficients are results of move(), and the transmittance queries below come
    // after it for that reason.
    s->move();
    expectNear(&s->mRayleighScatterCoef.x, kDefaultRayleigh, 3, 1e-6f, "rayleigh", 0);
    EXPECT_NEAR(s->mMieScatterCoef.x, kDefaultMie, kDefaultMie * 1e-6f);
    EXPECT_NEAR(s->mMieScattering.y, kDefaultMieScattering, 1e-5f);
    const vector4 up = s->computeTransmittance(0.0f, {0, 1, 0, 0});
    // Along the horizon the path through the air is far longer than straight up, and its tolerance
    // is ten times wider.
    const vector4 side = s->computeTransmittance(0.0f, {1, 0, 0, 0});
    expectNear(&up.x, kUp, 3, 1e-5f, "up", 0);
    expectNear(&side.x, kHorizon, 3, 1e-4f, "horizon", 0);
    for (size_t i = 0; i < std::size(kAtmosphere); ++i) {
        const AtmosphereCase& c = kAtmosphere[i];
        auto* setting = new rSky;
        setting->mPlanetRadius = c.R, setting->mAtmosphereHeight = c.A, setting->mRayleighScaleHeight = c.HR;
        setting->mMieLayerHeight = c.LM, setting->mMieScaleHeight = c.HM;
        setting->mTwilightColor = {0.01f, 0.02f, 0.04f, 0.0f};
        auto k = sky(setting);
        // This has to come before the sun is placed by hand: move() works out the coefficients
        // from the setting, but it also writes mSunDirection from the clock and would undo the
        // placing.
        k->move();
        const float e = c.elevation * 0.017453292f;
        const vector3 d = {std::cos(e), std::sin(e), 0.0f, 0.0f};
        // computeTransmittance is handed its direction, but getSkyLight takes none, so the case's
        // elevation reaches it through this member.
        k->mSunDirection = {d.x, d.y, d.z, 0.0f};
        const vector4 t = k->computeTransmittance(c.height, d);
        const vector4 l = k->getSkyLight(c.height, 1.0f);
        expectNear(&t.x, c.trans, 3, 2e-4f, "transmittance", int(i));
        expectNear(&l.x, c.light, 3, 2e-4f, "sky light", int(i));
    }
}

TEST_F(Sky, ColourTemperatureAndTheMoonsPhaseFollowTheScript) {
    for (const ColourCase& c : kColours) {
        const vector3 v = uSky::colorTemperatureToRGB(c.T, c.Y);
        const float got[3] = {v.x, v.y, v.z};
        expectNear(got, c.rgb, 3, 1e-5f, "colour", int(c.T));
    }
    const vector3 white = uSky::colorTemperatureToRGB(6500.0f, 1.0f);
    for (float ch : {white.x, white.y, white.z}) EXPECT_NEAR(ch, 1.0f, 0.05f);
    auto s = sky();
    // No move() is needed here: the brightness follows directly from the time and the moon's age
    // in the setting.
    for (const MoonCase& m : kMoon) {
        s->getResource()->mMoonAge = m.age;
        s->mTime = m.time;
        EXPECT_NEAR(s->moonPhaseBrightness(), m.brightness, 1e-6f) << m.time << " " << m.age;
    }
    s->mTime = 21600000;
    s->getResource()->mMoonAge = 0.0f;
    // At 06:00 with age 0 the brightness is about 0.0037677. Dividing by 0.01 scales the tolerance
    // too, so 1e-4 here means 1e-6 in brightness.
    EXPECT_NEAR(s->moonPhaseBrightness() / 0.01f, 0.37677f, 1e-4f);
}

TEST_F(Sky, AnUnusableSettingCountsAsNoneAndLimitsHold) {
    // Each of these lengths or coefficients not positive: nothing drawn, queries black.
    void (*breakers[])(rSky&) = {
        [](rSky& r) { r.mPlanetRadius = 0.0f; },         [](rSky& r) { r.mAtmosphereHeight = -1.0f; },
        [](rSky& r) { r.mRayleighScaleHeight = NAN; },   [](rSky& r) { r.mMieLayerHeight = 0.0f; },
        [](rSky& r) { r.mMieScaleHeight = INFINITY; },   [](rSky& r) { r.mWavelength.z = 0.0f; },
        [](rSky& r) { r.mWavelength.x = -650.0f; },      [](rSky& r) { r.mRayleighCoefficient = 0.0f; }};
    // Each breaker spoils one field of an otherwise default setting, so each check is tested by
    // itself. Being positive is not enough: INFINITY has to be turned down as well, and NAN, which
    // fails every ordered comparison.
    for (auto* breaker : breakers) {
        auto* setting = new rSky;
        breaker(*setting);
        auto s = sky(setting);
        s->move();
        EXPECT_EQ(s->setting(), nullptr);
        // One component from each of the three queries. The comparison is exact, and a NaN that
        // leaked through would fail it, since NaN equals nothing.
        for (float v : {s->getSunColor(0).x, s->getSkyLight(0, 1).y, s->getMoonColor(0).z}) EXPECT_EQ(v, 0.0f);
        for (float c : s->mSkyConstants[s->mBufferIndex]) EXPECT_EQ(c, 0.0f);
    }
    // A Mie component that is not positive gives its channel no Mie term.
    auto s = sky();
    s->mMieScattering = {0.0f, -1.0f, NAN, 0.0f};
    s->move();
    EXPECT_EQ(s->mMieScatterCoef.x, 0.0f);
    EXPECT_EQ(s->mMieScatterCoef.z, 0.0f);
    // A channel without a Mie term must not turn into an infinity or a NaN in the constants that
    // the fog's shader reads.
    for (float c : s->mSkyFogConstants[s->mBufferIndex]) EXPECT_TRUE(std::isfinite(c));
    // Loop counts above 1024 count as 1024; 0 gives an optical depth of 0.
    const float p[2] = {0.0f, 6367000.0f}, d[2] = {0.0f, 1.0f};
    s->mPreComputeLoopCount = 1024;
    const float at1024 = s->integrateOpticalDepth(p, d, 100000.0f, 6367000.0f, 25000.0f);
    s->mPreComputeLoopCount = 4000000000u;
    // Equal to the last bit, because both calls must take the same 1024 steps. Without the limit
    // this call would run four billion.
    EXPECT_EQ(s->integrateOpticalDepth(p, d, 100000.0f, 6367000.0f, 25000.0f), at1024);
    s->mPreComputeLoopCount = 0;
    EXPECT_EQ(s->integrateOpticalDepth(p, d, 100000.0f, 6367000.0f, 25000.0f), 0.0f);
    // A direction whose y rounds beyond 1 is clamped, not a square root of a negative.
    auto fresh = sky();
    fresh->move();
    // The nearest float is about 1.00000012, so 1 - y * y comes out near -2.4e-7. Its root would
    // be NaN, which fails the comparison below.
    const vector4 t = fresh->computeTransmittance(0.0f, {0.0f, 1.0000001f, 0.0f, 0.0f});
    EXPECT_NEAR(t.x, kUp[0], 1e-4f);
    // Grid and star limits: the properties show the values used.
    s->setDivX(1);
    EXPECT_EQ(s->mDivX, 2u);
    // The width is set first because the height's limit depends on it: 300 * 218 = 65400 vertices
    // stay within reach of a 16-bit index, while 300 * 219 = 65700 would not.
    s->setDivX(300);
    s->setDivY(300);
    EXPECT_EQ(s->mDivY, 218u);   // 65535 / 300
    EXPECT_LT(s->mDivX * s->mDivY, 65536u);
    s->setDivY(0);
    EXPECT_EQ(s->mDivY, 2u);
    s->setStarNum(20000);
    // Four vertices a star: 16384 * 4 = 65536, exactly as many as a 16-bit index can name.
    EXPECT_EQ(s->mStarNum, 16384u);
}

TEST_F(Sky, OnlyTheAtmospheresLengthsRedrawTheDepthMaps) {
    auto s = sky();
    s->move();
    // The flag is the outcome of the latest move: set when that move finds the maps out of date,
    // cleared by the next one that finds nothing changed. No draw happens in this test, so
    // clearing does not wait for the maps to be drawn.
    EXPECT_TRUE(s->mPrecomputeDirty);
    s->move();
    EXPECT_FALSE(s->mPrecomputeDirty);
    // The latitude turns the sky but does not change the air that the depth maps describe.
    s->getResource()->mLatitude = 10.0f;
    s->move();
    EXPECT_FALSE(s->mPrecomputeDirty);
    s->getResource()->mAtmosphereHeight = 80.0f;
    s->move();
    EXPECT_TRUE(s->mPrecomputeDirty);
    s->move();
    EXPECT_FALSE(s->mPrecomputeDirty);
    // Stands for a texture whose contents the device has dropped. The move takes note by clearing
    // the mark and asking for the maps again, so one loss causes one redraw.
    s->mpMieDepthMap->mContentLost = 1;
    s->move();
    EXPECT_TRUE(s->mPrecomputeDirty);
    EXPECT_EQ(s->mpMieDepthMap->mContentLost, 0);
}

TEST_F(Sky, SettingTheHeldResourcesAgainKeepsThem) {
    auto* setting = new rSky;
    auto s = sky(setting);
    ASSERT_EQ(setting->getRefCount(), 1);
    // If the old reference were released before the new one was taken, the count would pass
    // through 0 and the setting would be freed while being set.
    s->setResource(setting);   // the only reference: must not be freed
    EXPECT_EQ(setting->getRefCount(), 1);
    EXPECT_EQ(s->getResource()->mPlanetRadius, 6367.0f);
    auto* catalog = new rStarCatalog;
    s->setStarCatalog(catalog);
    catalog->release();
    s->setStarCatalog(catalog);
    EXPECT_EQ(catalog->getRefCount(), 1);
    // The new catalog holds no stars, and the sky's star count may not exceed what its catalog can
    // supply.
    EXPECT_EQ(s->mStarNum, 0u);   // lowered to the catalog's count
}

// Sky and fog point at each other, so whichever goes first must clear the other's pointer. The
// test ends the pair in each way: switched off, moved to another line, killed from outside,
// deleted, and outlived by the fog.
TEST_F(Sky, UseFogOnOnOffOnKeepsOneFogAndTheFogForgetsItsSky) {
    auto s = sky();
    s->setUseFog(true);
    uSkyFog* first = s->getFogUnit();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->mpSky, s.get());
    EXPECT_EQ(first->getMoveLine(), 9u);
    s->setUseFog(true);
    EXPECT_EQ(s->getFogUnit(), first);
    s->setUseFog(false);
    EXPECT_EQ(s->getFogUnit(), nullptr);
    // Killing only marks the unit; its memory stays until the test deletes it, which is why
    // `first` can still be read here and cannot share its address with `second`.
    EXPECT_EQ(first->getBeFlag(), uint32_t(cUnit::BE_KILL));
    EXPECT_EQ(first->mpSky, nullptr);   // cleared before the kill
    s->setUseFog(true);
    uSkyFog* second = s->getFogUnit();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first);
    // A live fog is not moved between lines: the sky kills it and makes another on the new line.
    s->setFogUnitLine(4);
    uSkyFog* third = s->getFogUnit();
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->getMoveLine(), 4u);
    EXPECT_EQ(second->getBeFlag(), uint32_t(cUnit::BE_KILL));
    // Killed by other means: the sky forgets it at its next move.
    third->kill();
    // kill() does not tell the sky, so the move has to notice the dead unit and cut the link on
    // both sides.
    s->move();
    EXPECT_EQ(s->mpFogUnit, nullptr);
    EXPECT_EQ(third->mpSky, nullptr);
    // A fog deleted while its sky still points at it tells the sky.
    s->setUseFog(false);
    // Off and on again gives the sky a new fog in place of the killed one.
    s->setUseFog(true);
    uSkyFog* fourth = s->getFogUnit();
    ASSERT_NE(fourth, nullptr);
    // Taken out of the manager first, so that its lists keep no pointer to freed memory. The
    // delete then has the fog clear the sky's pointer to it.
    units->removeUnit(fourth);
    delete fourth;
    EXPECT_EQ(s->mpFogUnit, nullptr);
    // The sky destroyed while its fog lives: the fog never reads it again.
    s->setUseFog(false);
    s->setUseFog(true);
    uSkyFog* last = s->getFogUnit();
    s.reset();
    EXPECT_EQ(last->mpSky, nullptr);
    EXPECT_EQ(last->getBeFlag(), uint32_t(cUnit::BE_KILL));
    cDraw& d = draw();
    // Drawing may still reach a fog whose sky is gone, so apply() has to work with a null sky and
    // bind defaults in place of the sky's constants.
    last->apply(&d);   // no sky: the no-fog defaults
    EXPECT_EQ(d.entry(shobj::kFogSwitch).mWord & 0xFFF, shobj::kFogSwitchOff);
    units->killAll();
    // `fourth` is left out because it was deleted above; a second delete would free it twice.
    for (uSkyFog* f : {first, second, third, last}) {
        units->removeUnit(f);
        delete f;
    }
}

TEST_F(Sky, TheSkyFogBindsTheCopyOfThisFrame) {
    auto s = sky();
    s->setUseFog(true);
    uSkyFog* fog = s->getFogUnit();
    ASSERT_NE(fog, nullptr);
    cDraw& d = draw();
    // The sky keeps two copies of its constants and its moves take turns between them. Two frames,
    // 08:20 and 09:20, make the fog bind each copy once.
    for (int frame = 0; frame < 2; ++frame) {
        s->mTime = 30000000u + uint32_t(frame) * 3600000u;
        s->move();
        fog->apply(&d);
        // Compares addresses, not contents: a fog that kept last frame's pointer would fail in the
        // second round.
        EXPECT_EQ(d.entry(shobj::kSkyFogConstants).mpValue, s->skyFogConstants()) << frame;
        EXPECT_EQ(d.entry(shobj::kFogFunction).mWord & 0xFFF, shobj::kFogFunctionSky);
        EXPECT_EQ(d.entry(shobj::kFogForwardFunction).mWord & 0xFFF, shobj::kFogFunctionSky);
        EXPECT_EQ(d.entry(shobj::kFogSwitch).mWord & 0xFFF, shobj::kFogSwitchOn);
    }
    // The fog's sunlight is the sky's at altitude 0, scaled.
    const vector4 sun = s->getSunColor(-s->mHeightOffset);
    EXPECT_FLOAT_EQ(s->skyFogConstants()[0], 2.0f * sun.x);
    // Words 8 and 12 are reciprocals of each other.
    EXPECT_FLOAT_EQ(s->skyFogConstants()[12] * s->skyFogConstants()[8], 1.0f);
    // Clears the sky's link to the fog before it is deleted; `fog` still points at the killed
    // unit.
    s->setUseFog(false);
    units->killAll();
    units->removeUnit(fog);
    delete fog;
}

TEST_F(Sky, TheGridAndStarBuffersHaveTheirSizesAndTheSeedItsField) {
    auto s = sky();
    s->start();
    ASSERT_NE(s->mpGridVertexBuffer, nullptr);
    // 32 * 32 vertices of two floats: 1024 * 8 bytes.
    EXPECT_EQ(s->mpGridVertexBuffer->mByteSize, 8192u);
    // 2046 indices of two bytes each.
    EXPECT_EQ(s->mpGridIndexBuffer->mByteSize, 4092u);
    ASSERT_NE(s->mpStarVertexBuffer, nullptr);
    // 1000 stars of four vertices, each 32 bytes: 1000 * 4 * 32.
    EXPECT_EQ(s->mpStarVertexBuffer->mByteSize, 128000u);
    // Six indices a star, two bytes each: 1000 * 6 * 2.
    EXPECT_EQ(s->mpStarIndexBuffer->mByteSize, 12000u);
    // The same seed gives the same star field.
    std::vector<float> first(static_cast<const float*>(s->mpStarVertexBuffer->lock(0)),
                             static_cast<const float*>(s->mpStarVertexBuffer->lock(0)) + 32000);
    // One unlock for each of the two locks taken for the vector's begin and end.
    s->mpStarVertexBuffer->unlock();
    s->mpStarVertexBuffer->unlock();
    // Goes through another seed first, so that returning to the starting one has to build the
    // field again.
    s->setStarRandomSeed(1);
    s->setStarRandomSeed(0x12345678);
    const auto* again = static_cast<const float*>(s->mpStarVertexBuffer->lock(0));
    EXPECT_EQ(std::vector<float>(again, again + 32000), first);
    s->mpStarVertexBuffer->unlock();
    // A catalog star whose colour is not finite is black.
    {
        // The third value of a record is the colour temperature: NAN in the first star, 6500,
        // close to white, in the second.
        const std::vector<content::StarRecord> stars = {{1.0f, 0.5f, NAN, 1.0f}, {2.0f, -0.5f, 6500.0f, 1.0f}};
        const auto file = content::writeStarCatalog(stars);
        auto* catalog = new rStarCatalog;
        std::vector<uint8_t> bytes = file;
        KxMemoryStream in(bytes.data(), uint32_t(bytes.size()), KxMemoryStream::FLAG_READ);
        ASSERT_TRUE(catalog->load(&in));
        s->setStarCatalog(catalog);
        catalog->release();
        EXPECT_EQ(s->mStarNum, 2u);
        const auto* v = static_cast<const float*>(s->mpStarVertexBuffer->lock(0));
        // Floats 3 to 5 of a vertex are its colour.
        for (int k = 3; k < 6; ++k) EXPECT_EQ(v[k], 0.0f);
        // The index is 35: one star takes 4 vertices of 8 floats, so the second begins at 32, and
        // its red is 3 further on.
        EXPECT_GT(v[32 * 4 / 4 * 1 + 3], 0.5f);   // the second star's red
        s->mpStarVertexBuffer->unlock();
    }
    // Grid corners: top-left (-1, 1) first.
    const auto* g = static_cast<const float*>(s->mpGridVertexBuffer->lock(0));
    EXPECT_EQ(g[0], -1.0f);
    EXPECT_EQ(g[1], 1.0f);
    // Vertex 1023 is the last of the 32 * 32 grid, two floats each: the bottom-right corner (1,
    // -1).
    EXPECT_EQ(g[2 * 1023], 1.0f);
    EXPECT_EQ(g[2 * 1023 + 1], -1.0f);
    s->mpGridVertexBuffer->unlock();
}

} // namespace skyunit

namespace skyunit {

// What one frame's sky recorded after item `first`: the tags in order with
// their draw counts, and the index counts of the indexed draws outside them.
struct Recorded {
    std::vector<std::pair<std::string, uint32_t>> tags;
    std::vector<uint32_t> indexed;
};

// Reads the context's items from `first` up to the current count, so the caller has to note
// mTagNum before the frame is recorded. A tag's content is looked at one level deep, and only its
// plain draws are counted.
Recorded recorded(cDraw& d, uint32_t first) {
    Recorded r;
    for (uint32_t i = first; i < d.mTagNum; ++i) {
        const void* c = d.getCommand(d.mpItems[i]);
        if (!c) continue;
        // The first word of each command tells its kind, so it is read before the pointer is cast
        // to the command's own type.
        const uint32_t kind = cDraw::kindOf(*static_cast<const uint32_t*>(c));
        if (kind == cDraw::CMD_BRANCH) {
            const auto* b = static_cast<const cDraw::BranchCommand*>(c);
            uint32_t draws = 0;
            for (uint32_t k = 0; k < b->mCount; ++k) {
                const void* inner = d.getCommand(b->mpItems[k]);
                if (inner && cDraw::kindOf(*static_cast<const uint32_t*>(inner)) == cDraw::CMD_DRAW) ++draws;
            }
            r.tags.emplace_back(b->mpName ? b->mpName : "", draws);
        } else if (kind == cDraw::CMD_DRAW_INDEXED) {
            r.indexed.push_back(static_cast<const cDraw::DrawCommand*>(c)->mCount);
        }
    }
    return r;
}

TEST_F(Sky, AFramesPassesComeInOrderWithTheirTagsAndCounts) {
    auto s = sky();
    s->start();
    // The sky takes over this reference, so the test does not release it.
    s->mpStarTexture = new rTexture;
    s->mpStarTexture->setTexture(
        nDraw::Texture::createEx(8, 8, 1, 1, 39, nDraw::Buffer::USAGE_DEFAULT, 0, nullptr, nullptr));
    auto frame = [&](cDraw& d) {
        s->move();
        s->draw(&d);
    };
    s->mTime = 0;   // midnight: stars
    // A draw whose program is not known yet is left out of the recording, so the same frame is run
    // beforehand. Those runs also use up the first drawing of the depth maps.
    learnPrograms(frame);
    s->mPrecomputeDirty = true;
    // The frame begins with a move, which sets the flag afresh from the atmosphere's lengths. The
    // changed height is what makes that move ask for the maps.
    s->mpResource->mAtmosphereHeight = 90.0f;   // the depth maps again
    cDraw& d = draw();
    uint32_t first = d.mTagNum;
    frame(d);
    Recorded r = recorded(d, first);
    ASSERT_EQ(r.tags.size(), 2u);
    EXPECT_EQ(r.tags[0].first, "Rayleigh/Mie Depth Map");
    EXPECT_EQ(r.tags[0].second, 2u);
    EXPECT_EQ(r.tags[1].first, "Downscale Scatter Map");
    EXPECT_EQ(r.tags[1].second, 3u);   // Rayleigh, Mie, the ramp: no clouds, no blur
    // First the dome, then the stars. 2044 fits one strip over 31 rows of 64 indices with 30 joins
    // of two; 6000 is six for each of 1000 stars.
    EXPECT_EQ(r.indexed, (std::vector<uint32_t>{2044, 6000}));
    // The next frame keeps its maps; at noon no stars.
    first = d.mTagNum;
    s->mTime = 43200000;
    frame(d);
    r = recorded(d, first);
    ASSERT_EQ(r.tags.size(), 1u);
    EXPECT_EQ(r.tags[0].first, "Downscale Scatter Map");
    EXPECT_EQ(r.indexed, (std::vector<uint32_t>{2044}));
    EXPECT_GT(s->mSunDirection.y, 0.29f);   // above about 17 degrees
    // Clouds add the cloud map and its two blurs.
    s->mCloudiness = 0.5f, s->mCloudScattering = 1.0f, s->mCloudThickness = 200.0f;
    // The cloud passes use programs that the earlier frames never asked for.
    learnPrograms(frame);
    cDraw& d2 = draw();
    first = d2.mTagNum;
    frame(d2);
    r = recorded(d2, first);
    ASSERT_EQ(r.tags.size(), 1u);
    // The three draws of a clear sky, the cloud map and its two blurs.
    EXPECT_EQ(r.tags[0].second, 6u);
    // Without a setting nothing is recorded.
    s->setResource(nullptr);
    first = d2.mTagNum;
    frame(d2);
    EXPECT_EQ(d2.mTagNum, first);
}

} // namespace skyunit

#include <atomic>
#include <thread>

namespace skyunit {

// Adds nothing to the fixture; it gives the threaded test a suite name of its own.
struct SkyThreads : Sky {};

// The render thread reads the copy of the constants that frame f bound
// while the next move writes the other copy: never the same words.
TEST_F(SkyThreads, TheRenderThreadReadsOneCopyWhileTheNextMoveWritesTheOther) {
    auto s = sky();
    s->setUseFog(true);
    constexpr int kFrames = 40;
    // Plain pointers, not atomics: the move thread fills slot f & 1 before it publishes f, and the
    // render thread reads the slot only after seeing f, so the atomic counter orders the two.
    const float* bound[2] = {nullptr, nullptr};
    const float* fogBound[2] = {nullptr, nullptr};
    std::atomic<int> published{-1}, rendered{-1};
    double sum = 0.0;
    std::thread render([&] {
        for (int f = 0; f < kFrames; ++f) {
            while (published.load() < f) std::this_thread::yield();
            double local = 0.0;
            // Reads all 44 words of the sky's constants, and below all 28 of the fog's, so that a
            // thread checker would see any word written at the same time.
            for (int i = 0; i < 44; ++i) local += bound[f & 1][i];
            for (int i = 0; i < 28; ++i) local += fogBound[f & 1][i];
            sum += local;
            rendered.store(f);
        }
    });
    for (int f = 0; f < kFrames; ++f) {
        // Frame f's move may run while frame f - 1 is drawn, not f - 2.
        while (rendered.load() < f - 2) std::this_thread::yield();
        // Half an hour a frame: the last frame, 39, is at 19:30, so the time stays within one day.
        s->mTime = uint32_t(f) * 1800000u;
        s->move();
        bound[f & 1] = s->skyConstants();
        fogBound[f & 1] = s->skyFogConstants();
        // Comes last: once f is published the render thread may read both pointers and the words
        // behind them.
        published.store(f);
    }
    // `sum` is an ordinary double written by the render thread, so it may be read only after the
    // join.
    render.join();
    EXPECT_TRUE(std::isfinite(sum));
    EXPECT_NE(bound[0], bound[1]);
    // Fetched before the switch-off, after which the sky no longer gives it out and it could not
    // be deleted.
    uSkyFog* fog = s->getFogUnit();
    s->setUseFog(false);
    units->killAll();
    units->removeUnit(fog);
    delete fog;
}

} // namespace skyunit
