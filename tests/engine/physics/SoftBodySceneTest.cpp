// The hanging strip that make run SCENARIO=softbody shows: a few frames of
// the scene built in code, read back from the presented back buffer. The
// strip's green is there and moves from frame to frame, and where the
// sphere stands inside the strip's rest area the sphere's orange shows:
// the strip is drawn where its state was pushed out of the sphere, not as
// its model lies (QD7_SOFTBODY_PNG=folder keeps the pictures).
#include "content/EffectStage.h"
#include "platform/gfx/Faults.h"
#include "platform/gfx/TestAdapter.h"
#include "sim/softbody/HangingStrip.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

using simsoft::HangingStrip;

struct SoftBodyScene : TempFolderTest {
    void onEnter() override {
        plat::gfx::clearFaults();
        plat::gfx::resetAdapter();
        std::ofstream("config.ini") << "[DISPLAY]\r\nFullScreen=OFF\r\n";
    }
};

bool near(uint32_t argb, uint32_t rgb) {
    int d = 0;
    for (int s = 0; s < 24; s += 8) d += std::abs(int(argb >> s & 0xFF) - int(rgb >> s & 0xFF));
    return d < 60;
}

// The picture's pixel at world (x, y): 4 pixels a unit, y = 20 at the centre.
uint32_t at(const std::vector<uint32_t>& px, uint32_t w, uint32_t h, float x, float y) {
    const int32_t ix = int32_t(std::floor(float(w) / 2 + 4.0f * x)), iy = int32_t(std::floor(float(h) / 2 - 4.0f * (y - 20.0f)));
    if (ix < 0 || iy < 0 || ix >= int32_t(w) || iy >= int32_t(h)) return 0;
    return px[size_t(iy) * w + size_t(ix)];
}

TEST_F(SoftBodyScene, TheHangingStripShowsMovingAndPushedAsideByTheSphere) {
    HangingStrip strip;
    std::string why;
    ASSERT_TRUE(strip.start(&why)) << why;
    const char* folder = std::getenv("QD7_SOFTBODY_PNG");
    std::vector<bool> before;
    for (uint32_t f = 1; f <= 16; ++f) {
        strip.step();
        if (f % 8 != 0) continue;
        SCOPED_TRACE(f);
        std::vector<uint32_t> px;
        uint32_t w = 0, h = 0;
        ASSERT_TRUE(strip.readPicture(&px, &w, &h));
        ASSERT_EQ(px.size(), size_t(w) * h);
        std::vector<bool> green(px.size());
        uint32_t greens = 0, oranges = 0;
        for (size_t i = 0; i < px.size(); ++i) {
            green[i] = near(px[i], HangingStrip::kStripColour);
            greens += green[i];
            oranges += near(px[i], HangingStrip::kSphereColour);
        }
        // The strip's rest area is 240 x 40 units (16 pixels a square unit).
        EXPECT_GT(greens, 100000u);
        EXPECT_GT(oranges, 1000u);
        // Drawn where the state holds it: the middle of every triangle of
        // the bottom row of squares is green.
        std::array<std::array<float, 3>, HangingStrip::kVertices> p{};
        for (uint32_t i = 0; i < HangingStrip::kVertices; ++i) p[i] = strip.position(i);
        const uint32_t row = HangingStrip::kVertices - HangingStrip::kCols;
        uint32_t missing = 0;
        for (uint32_t c = 0; c + 1 < HangingStrip::kCols; ++c) {
            const uint32_t tri[2][3] = {{row - 16 + c, row - 15 + c, row + c}, {row - 15 + c, row + 1 + c, row + c}};
            for (const auto& t : tri) {
                const float x = (p[t[0]][0] + p[t[1]][0] + p[t[2]][0]) / 3, y = (p[t[0]][1] + p[t[1]][1] + p[t[2]][1]) / 3;
                if (!near(at(px, w, h, x, y), HangingStrip::kStripColour)) ++missing;
            }
        }
        EXPECT_EQ(missing, 0u);
        // Blown along +x: the bottom right corner hangs beyond the model's
        // right edge (x 120), and the strip is drawn there.
        const std::array<float, 3> corner = p[HangingStrip::kVertices - 1];
        EXPECT_GT(corner[0], 125.0f);
        EXPECT_TRUE(near(at(px, w, h, corner[0] - 6.0f, corner[1] + 1.0f), HangingStrip::kStripColour));
        // Around the sphere: no vertex inside it.
        for (uint32_t i = 0; i < HangingStrip::kVertices; ++i)
            EXPECT_GT(std::hypot(p[i][0] - strip.sphereX(), p[i][1] - 22.0f), 20.0f) << "vertex " << i;
        if (!before.empty()) {
            uint32_t moved = 0;
            for (size_t i = 0; i < px.size(); ++i) moved += green[i] != before[i];
            EXPECT_GT(moved, 500u);
        }
        before = green;
        if (folder && *folder) {
            const std::string name = std::string(folder) + "/scene-" + std::to_string(f) + ".png";
            EXPECT_TRUE(content::writeArgbPng(name, px, w, h)) << name;
        }
    }
}

} // namespace
