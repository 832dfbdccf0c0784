// The fog's table drawn by the device through the mapped table program: a
// constant curve leaves its value in every texel of its own channel and
// the other channels as cleared, so an unwritten texel stays white.
#include "engine/environment/uFog.h"
#include "tests/engine/scene/FilterPictureFixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct FogTablePicture : FilterPicture {
    FogTablePicture() : FilterPicture(8, 4, 0xFF000000u, {}) {}
};

TEST_F(FogTablePicture, EveryTexelOfTheTableTakesItsCurve) {
    struct Case {
        const char* name;
        int colourType, distanceType;
        uint32_t want;   // the value 0.25 (64) in the channels the curves write, white elsewhere
    } const cases[] = {{"distance curve", 0, 4, 0x40FFFFFFu}, {"colour curves", 1, 1, 0xFF404040u}};
    for (const Case& c : cases) {
        uColorFog fog;
        fog.mFogColorType = c.colourType, fog.mDistanceType = c.distanceType;
        fog.mRenderType = 0;   // the table alone, no screen pass
        for (hermitecurve* k : {&fog.mCurve, &fog.mRCurve, &fog.mGCurve, &fog.mBCurve})
            for (int j = 0; j < 8; ++j) k->v[j] = 0.25f;
        fog.moveAfter();
        ASSERT_NE(fog.mpFogTable, nullptr) << c.name;
        drawn([&](cDraw* d) { fog.draw(d); }, 0);
        const std::vector<uint32_t> want(256, c.want);
        EXPECT_EQ(mismatches(fog.mpFogTable, want.data(), 256, 1), 0u) << c.name;
    }
}

} // namespace
