// The sample pack's world particles, each loaded from the pack through the
// resource system and played by the effect probe: sparks over the floor
// "chr\stage\floor" never light pixels below its ground line and rise again
// after they bounce; the path trail goes round the effect; the tuft's
// blades stand above their roots and move; the chain hangs from its
// particle.
#include "content/ArcWriter.h"
#include "content/EffectProbe.h"
#include "content/SampleCollision.h"
#include "content/SampleEffects.h"
#include "content/SampleParticleWorld.h"
#include "engine/collision/rCollision.h"
#include "engine/collision/sCollision.h"
#include "engine/core/KxStream.h"
#include "engine/effect/particle/cParticleGenerator.h"
#include "engine/effect/unit/rEffectList.h"
#include "engine/effect/unit/uEffect.h"
#include "tests/engine/effect/EffectUnitFixture.h"
#include "tests/support/FsTestUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace sampleworld {

struct Pack {
    fstest::TempDir tmp;
    fstest::ScopedCwd cwd{tmp.path()};
    std::vector<uint8_t> bytes;
    Pack() {
        content::ArcWriter arc;
        EXPECT_TRUE(content::addSampleEffects(arc));
        EXPECT_TRUE(content::addSampleCollision(arc));
        bytes = arc.build();
    }
};

constexpr uint32_t kW = 320, kH = 180;
// The probe's camera: the origin from 100 units, a 60-degree view, y up.
const float kUnit = float(kH) / (2.0f * 100.0f * std::tan(0.5235988f));
float column(float x) { return float(kW) / 2 + x * kUnit; }
float row(float y) { return float(kH) / 2 - y * kUnit; }

bool lit(const content::EffectUnitFrame& f, uint32_t x, uint32_t y) {
    const uint32_t v = f.pixels[size_t(y) * kW + x];
    return (((v >> 16) & 0xFF) + ((v >> 8) & 0xFF) + (v & 0xFF)) / 3 > 8;
}

// QD7_EFFECT_PNG=folder keeps each list's frames in folder/name.
std::vector<content::EffectUnitFrame> play(const Pack& pack, const char* list, const char* name, uint32_t frames,
                                           const char* floor = nullptr) {
    content::EffectUnitOptions o;
    o.listPath = list;
    o.frames = frames;
    o.fps = 60.0f;
    o.width = kW, o.height = kH;
    if (floor) o.floorPath = floor;
    if (const char* png = std::getenv("QD7_EFFECT_PNG")) {
        o.pngFolder = std::string(png) + "/" + name;
        std::filesystem::create_directories(o.pngFolder);
    }
    std::vector<content::EffectUnitFrame> out;
    std::string error;
    EXPECT_TRUE(content::playEffectUnits(pack.bytes, o, out, &error)) << error;
    EXPECT_EQ(out.size(), frames);
    return out;
}

TEST(SampleParticleWorld, SparksStayAboveTheFloorLine) {
    Pack pack;
    const auto frames = play(pack, content::kSampleSparkFountainList, "sparks", 100, content::kSampleFloorPath);
    ASSERT_EQ(frames.size(), 100u);
    // The ground (y 0) is the picture's middle row; a resting spark's centre
    // is the 0.1 push-off and its radius above it, its glow under a pixel lower.
    const uint32_t below = uint32_t(std::ceil(row(0.0f))) + 2;
    uint32_t nearFloor = 0, shown = 0;
    for (uint32_t f = 0; f < frames.size(); ++f) {
        const content::EffectUnitFrame& e = frames[f];
        ASSERT_EQ(e.pixels.size(), size_t(kW) * kH);
        shown += e.lit > 0;
        for (uint32_t y = below; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x) ASSERT_FALSE(lit(e, x, y)) << "frame " << f << " at " << x << ", " << y;
        for (uint32_t y = below - 4; y < below; ++y)
            for (uint32_t x = 0; x < kW; ++x) nearFloor += lit(e, x, y);
    }
    EXPECT_GT(shown, 90u);
    EXPECT_GT(nearFloor, 50u);   // the sparks reach the floor
    EXPECT_GT(frames.back().particles, 50u);
}

// The same list from the pack through the list loader, over the pack's own
// floor body: every spark keeps its radius above the ground, and the first
// one climbs again after its lowest point.
TEST(SampleParticleWorld, SparksBounceOffTheFloorBody) {
    efxtest::EffectRig rig;
    efxtest::clearTypeRecords();
    rEffectList* list = efxtest::loadBytes<rEffectList>(content::sampleSparkFountainList());
    ASSERT_NE(list, nullptr);
    // Drawing is not asked for: the sheet's texture and cells may stay out of reach.
    for (uint32_t i = 0; i < list->getResourceSetCount(); ++i)
        if (rEffectList::cResourceSet* set = list->getResourceSet(i))
            set->mMissing = 0;
    rCollision* floor = efxtest::loadBytes<rCollision>(content::writeSbc(content::sampleFloor()));
    ASSERT_NE(floor, nullptr);
    sCollision world;
    uint32_t body = sCollision::kNoSbc;
    world.queueSbcRegist(floor, &body, 0xFFFFFFFFu, 0);
    world.beginFrame();
    world.update();
    floor->release();
    ASSERT_NE(body, sCollision::kNoSbc);
    {
        std::unique_ptr<uEffect> e(new uEffect);
        e->setBeFlag(cUnit::BE_ACTIVE);
        e->setParticleVolume(2);
        e->setEffectList(list);
        auto* g = kxCast<cParticleGenerator>(e->getGenerators());
        ASSERT_NE(g, nullptr) << std::hex << e->mMode;
        efxtest::frame(*e);
        ASSERT_NE(g->mpActiveHead, nullptr);
        const uint16_t first = g->mpActiveHead->mSerial;
        float lowest = 1e9f, prev = 0.0f;
        bool fell = false, rose = false;
        for (int f = 0; f < 90; ++f) {
            efxtest::frame(*e);
            for (const ParticleHeader* p = g->mpActiveHead; p; p = p->mpNext) {
                const vector4& at = p->mPos[p->newest()];
                if (at.x < -1.0f) {
                    EXPECT_GE(at.y, content::kSampleSparkRadius - 1e-3f) << f;
                }
                if (p->mSerial != first) continue;
                lowest = std::fmin(lowest, at.y);
                fell |= at.y < content::kSampleSparkRadius + 0.5f;
                rose |= fell && at.y > prev + 1e-3f;
                prev = at.y;
            }
        }
        EXPECT_TRUE(fell);
        EXPECT_TRUE(rose);
        EXPECT_GE(lowest, content::kSampleSparkRadius - 1e-3f);
    }
    list->release();
}

TEST(SampleParticleWorld, ThePathTrailGoesRound) {
    Pack pack;
    const auto frames = play(pack, content::kSamplePathTrailList, "trail", 120);
    ASSERT_EQ(frames.size(), 120u);
    const float ox = column(0.0f), oy = row(0.0f);
    float turned = 0.0f, last = 0.0f;
    bool have = false;
    uint32_t quadrants = 0;
    for (uint32_t f = 16; f < 100; ++f) {
        double sx = 0, sy = 0;
        uint32_t n = 0;
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x)
                if (lit(frames[f], x, y)) sx += x, sy += y, ++n;
        ASSERT_GT(n, 10u) << f;
        const float cx = float(sx / n), cy = float(sy / n);
        // The lit pixels lie on the square's sides, never at its middle.
        EXPECT_FALSE(lit(frames[f], uint32_t(ox), uint32_t(oy))) << f;
        quadrants |= 1u << ((cx > ox ? 1 : 0) | (cy > oy ? 2 : 0));
        const float a = std::atan2(cy - oy, cx - ox);
        if (have) {
            float d = a - last;
            while (d > 3.14159265f) d -= 6.2831853f;
            while (d < -3.14159265f) d += 6.2831853f;
            turned += d;
        }
        last = a, have = true;
    }
    EXPECT_EQ(quadrants, 0xFu);
    // 84 frames of an 80-step loop: more than a turn.
    EXPECT_GT(std::fabs(turned), 6.2831853f);
}

TEST(SampleParticleWorld, TheTuftStandsAndMoves) {
    Pack pack;
    const auto frames = play(pack, content::kSampleTuftList, "tuft", 60);
    ASSERT_EQ(frames.size(), 60u);
    // Roots at y -8, the blades up to 16 long: lit rows above the roots, none far below.
    const uint32_t rootRow = uint32_t(row(-8.0f));
    for (uint32_t f : {20u, 40u, 59u}) {
        uint32_t above = 0, under = 0;
        for (uint32_t y = 0; y < kH; ++y)
            for (uint32_t x = 0; x < kW; ++x) {
                if (!lit(frames[f], x, y)) continue;
                if (y + 4 < rootRow) ++above;
                if (y > rootRow + 6) ++under;
            }
        EXPECT_GT(above, 100u) << f;
        EXPECT_EQ(under, 0u) << f;
        EXPECT_EQ(frames[f].particles, 5u);
    }
    uint32_t changed = 0;
    for (size_t i = 0; i < frames[20].pixels.size(); ++i) changed += frames[20].pixels[i] != frames[40].pixels[i];
    EXPECT_GT(changed, 50u);
}

TEST(SampleParticleWorld, TheChainHangsFromItsParticle) {
    Pack pack;
    const auto frames = play(pack, content::kSampleHangingChainList, "chain", 60);
    ASSERT_EQ(frames.size(), 60u);
    // The particle starts at (-10, 12) and drifts along +x; the chain hangs under it.
    const content::EffectUnitFrame& e = frames[59];
    int32_t top = kH, bottom = -1;
    for (uint32_t y = 0; y < kH; ++y)
        for (uint32_t x = 0; x < kW; ++x)
            if (lit(e, x, y)) top = std::min(top, int32_t(y)), bottom = std::max(bottom, int32_t(y));
    ASSERT_GE(bottom, 0);
    EXPECT_NEAR(float(top), row(12.0f), 3.0f);
    // Hanging: more than half its length below the particle, and no lower than its length.
    EXPECT_GT(float(bottom) - row(12.0f), 0.5f * content::kSampleHangingChainLength * kUnit);
    EXPECT_LT(float(bottom) - row(12.0f), 1.05f * content::kSampleHangingChainLength * kUnit);
}

} // namespace sampleworld

namespace sampleworld {

// The scorch list over the pack's floor, looked down at from above a grey
// picture: the marks only darken it; the first fades in, holds, and fades
// out while the second (kSampleScorchEvery steps later) holds; the first
// ends with its life.
TEST(SampleParticleWorld, ScorchMarksDarkenTheFloorAndFade) {
    Pack pack;
    content::EffectUnitOptions o;
    o.listPath = content::kSampleScorchList;
    o.floorPath = content::kSampleFloorPath;
    o.frames = 80;
    o.fps = 60.0f;
    o.width = 80, o.height = 45;
    o.distance = 40.0f, o.eyeHeight = 40.0f;
    o.background = 0xFF808080u;
    if (const char* png = std::getenv("QD7_EFFECT_PNG")) {
        o.pngFolder = std::string(png) + "/scorch";
        std::filesystem::create_directories(o.pngFolder);
    }
    std::vector<content::EffectUnitFrame> out;
    std::string error;
    ASSERT_TRUE(content::playEffectUnits(pack.bytes, o, out, &error)) << error;
    ASSERT_EQ(out.size(), 80u);
    // How much darker than the grey the frame is, summed; and pixels brighter.
    auto darkness = [&](uint32_t f, uint32_t* brighter) {
        uint64_t sum = 0;
        *brighter = 0;
        for (uint32_t c : out[f].pixels) {
            const int32_t b = int32_t(((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF)) / 3;
            if (b < 0x80) sum += uint64_t(0x80 - b);
            *brighter += b > 0x81;
        }
        return sum;
    };
    uint32_t brighter = 0;
    uint64_t d[80];
    for (uint32_t f = 0; f < 80; ++f) {
        d[f] = darkness(f, &brighter);
        EXPECT_EQ(brighter, 0u) << "frame " << f;
    }
    constexpr uint32_t in = content::kSampleScorchFadeIn, hold = content::kSampleScorchHold;
    constexpr uint32_t every = content::kSampleScorchEvery, life = content::kSampleScorchLife;
    EXPECT_GT(d[in + 5], 500u);              // a mark the size of several pixels
    EXPECT_LT(d[1], d[in + 5]);              // fading in
    EXPECT_EQ(d[in + 5], d[in + 25]);        // held still
    EXPECT_EQ(out[in + 25].particles, 1u);
    EXPECT_GT(d[every + in + 1], d[in + 25]);   // the second beside it
    EXPECT_LT(d[life - 8], d[in + hold + 1]);    // the first fading out, the second held
    EXPECT_EQ(out[every + in + 1].particles, 2u);
    EXPECT_EQ(out[life + 2].particles, 1u);      // the first has ended
}

} // namespace sampleworld
