// The sky's setting and star catalogue files: the writers' bytes loaded
// back, save and load round trips, refusals, and thousands of mutations
// loading or failing cleanly.
#include "content/SkyWriter.h"
#include "engine/core/KxStream.h"
#include "engine/environment/rSky.h"
#include "tests/support/Mutations.h"
#include "tests/support/ResourceBytes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace skyres {

using testres::loadBytes;
using testres::saved;

TEST(SkyFiles, AWrittenSettingLoadsEveryFieldAndSavesTheSameBytes) {
    content::SkyFile f;
    f.sunIntensity[0] = 3.5f, f.rayleighCoefficient = 0.002f, f.wavelength[1] = 555.0f, f.twilightColor[2] = 0.25f;
    f.axialTilt = 10.0f, f.reverseTime = 1, f.seasonAngle = 270, f.latitude = -33.0f, f.planetRadius = 1000.0f;
    f.mieScaleHeight = 1.25f, f.sunDistance = 5.0f, f.starrySkyColor[3][1] = 0.5f, f.starrySkyThreshold[1] = 0.25f;
    f.moonAge = 14.0f, f.moonColor[0] = 0.75f, f.moonPhaseScale = 0.5f;
    const auto bytes = content::writeSky(f);
    EXPECT_EQ(bytes.size(), 116u + 1 + 120 + 1);
    rSky s;
    ASSERT_TRUE(loadBytes(s, bytes));
    EXPECT_EQ(s.mSunIntensity.x, 3.5f);
    EXPECT_EQ(s.mRayleighCoefficient, 0.002f);
    EXPECT_EQ(s.mWavelength.y, 555.0f);
    EXPECT_EQ(s.mTwilightColor.z, 0.25f);
    EXPECT_EQ(s.mAxialTilt, 10.0f);
    EXPECT_EQ(s.mReverseTime, 1u);
    EXPECT_EQ(s.mSeasonAngle, 270u);
    EXPECT_EQ(s.mLatitude, -33.0f);
    EXPECT_EQ(s.mPlanetRadius, 1000.0f);
    EXPECT_EQ(s.mMieScaleHeight, 1.25f);
    EXPECT_EQ(s.mSunDistance, 5.0f);
    EXPECT_EQ(s.mStarrySkyColor[3].y, 0.5f);
    EXPECT_EQ(s.mStarrySkyThreshold[1], 0.25f);
    EXPECT_EQ(s.mMoonAge, 14.0f);
    EXPECT_EQ(s.mMoonColor.x, 0.75f);
    EXPECT_EQ(s.mMoonPhaseScale, 0.5f);
    // Empty paths ask for nothing.
    EXPECT_EQ(s.mpSunTexture, nullptr);
    EXPECT_EQ(s.mpMoonTexture, nullptr);
    EXPECT_EQ(saved(s), bytes);
    // A fresh setting saves the defaults, and they read back the same.
    rSky fresh, back;
    const auto d = saved(fresh);
    EXPECT_EQ(d, content::writeSky(content::SkyFile{}));
    ASSERT_TRUE(loadBytes(back, d));
    EXPECT_EQ(saved(back), d);
    EXPECT_FLOAT_EQ(fresh.mRayleighCoefficient, 0.00093280530f);
}

TEST(SkyFiles, OtherVersionsShortFilesAndLongPathsAreHandled) {
    for (uint32_t v : {5u, 7u}) {
        content::SkyFile f;
        f.version = v;
        rSky s;
        EXPECT_FALSE(loadBytes(s, content::writeSky(f))) << v;
    }
    // A file that ends before its fixed fields is refused, not read as zeros.
    const auto good = content::writeSky(content::SkyFile{});
    for (size_t cut : {size_t(0), size_t(8), size_t(115), size_t(116), size_t(200), good.size() - 1}) {
        rSky s;
        EXPECT_FALSE(loadBytes(s, std::vector<uint8_t>(good.begin(), good.begin() + long(cut)))) << cut;
        EXPECT_EQ(s.mPlanetRadius, 6367.0f) << cut;
    }
    // A sun path of 300 characters keeps 259; the fields after it read right.
    content::SkyFile f;
    f.sunTexture = std::string(300, 'a');
    f.moonRadius = 42.0f;
    rSky s;
    ASSERT_TRUE(loadBytes(s, content::writeSky(f)));
    EXPECT_EQ(s.mMoonRadius, 42.0f);
}

TEST(StarFiles, CatalogsLoadRoundTripAndRefuseWhatCannotBeHeld) {
    const auto& stars = content::sampleStars();
    ASSERT_GE(stars.size(), 200u);
    const auto bytes = content::writeStarCatalog(stars);
    rStarCatalog c;
    ASSERT_TRUE(loadBytes(c, bytes));
    ASSERT_EQ(c.getStarNum(), stars.size());
    EXPECT_EQ(c.getStar(7)->mDeclination, stars[7].declination);
    EXPECT_EQ(c.getStar(uint32_t(stars.size() - 1))->mLuminance, stars.back().luminance);
    EXPECT_EQ(saved(c), bytes);
    // Count 0: an empty catalog.
    ASSERT_TRUE(loadBytes(c, content::writeStarCatalog({})));
    EXPECT_EQ(c.getStarNum(), 0u);
    EXPECT_EQ(c.mpStar, nullptr);
    // Second word 1 is refused and leaves the catalog empty.
    auto bad = bytes;
    bad[4] = 1;
    EXPECT_FALSE(loadBytes(c, bad));
    EXPECT_EQ(c.getStarNum(), 0u);
    // A count larger than the bytes that follow, or than one allocation, fails.
    for (uint32_t count : {uint32_t(stars.size() + 1), 0x10000000u, 0xFFFFFFFFu}) {
        auto big = bytes;
        std::memcpy(&big[8], &count, 4);
        EXPECT_FALSE(loadBytes(c, big)) << count;
        EXPECT_EQ(c.getStarNum(), 0u);
        EXPECT_EQ(c.mpStar, nullptr);
    }
}

TEST(SkyFiles, MutatedSettingsAndCatalogsLoadOrFailCleanly) {
    content::SkyFile f;
    f.sunTexture = "x";
    const std::vector<uint8_t> goods[2] = {content::writeSky(f),
                                           content::writeStarCatalog({content::sampleStars().begin(),
                                                                      content::sampleStars().begin() + 24})};
    std::mt19937 g(107);
    uint32_t loaded[2] = {}, failed[2] = {};
    for (int kind = 0; kind < 2; ++kind)
        for (int round = 0; round < 3000; ++round) {
            auto m = goods[kind];
            mutateBytes(m, g);
            if (kind == 0) {
                rSky s;
                (loadBytes(s, m) ? loaded : failed)[0]++;
            } else {
                rStarCatalog c;
                const bool ok = loadBytes(c, m);
                (ok ? loaded : failed)[1]++;
                if (ok && c.getStarNum()) {
                    // Every record the catalog reports lies in its block.
                    volatile float sum = 0.0f;
                    for (uint32_t i = 0; i < c.getStarNum(); ++i) sum = sum + c.getStar(i)->mLuminance;
                    EXPECT_LE(uint64_t(c.getStarNum()) * 16, m.size());
                }
            }
        }
    for (int kind = 0; kind < 2; ++kind) {
        EXPECT_GT(loaded[kind], 100u) << kind;
        EXPECT_GT(failed[kind], 100u) << kind;
    }
}

} // namespace skyres
