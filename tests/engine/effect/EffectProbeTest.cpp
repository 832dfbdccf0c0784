// The effect probe on archives of the sample effects: what the list names
// is found and reported, and what the archive lacks is reported missing.
#include "content/ArcWriter.h"
#include "content/EffectProbe.h"
#include "content/SampleEffects.h"
#include "content/SampleEveryDraw.h"
#include "content/TexWriter.h"
#include "engine/core/KxStream.h"
#include "engine/effect/resource/rVertices.h"
#include "engine/effect/unit/rEffectList.h"
#include "tests/support/FsTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using Set = rEffectList::cResourceSet;

// The probe's report of a list of the sample effects' archive.
void probeSample(const char* list, content::EffectProbeReport& r) {
    fstest::TempDir tmp;
    fstest::ScopedCwd cwd(tmp.path());
    content::ArcWriter arc;
    ASSERT_TRUE(content::addSampleEffects(arc));
    std::string error;
    ASSERT_TRUE(content::probeEffectList(arc.build(), list, r, &error)) << error;
}

// The same for a list of one entry of the move type, its resources complete.
void probeOneEntry(const char* list, uint32_t moveType, content::EffectProbeReport& r) {
    ASSERT_NO_FATAL_FAILURE(probeSample(list, r));
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_EQ(r.entries[0].moveType, moveType);
    ASSERT_GE(r.sets.size(), 1u);
    EXPECT_TRUE(r.sets[0].complete) << std::hex << r.sets[0].missing;
}

// With QD7_EFFECT_PNG naming a folder, the frames' pictures are kept there
// under the name.
void keepPictures(const std::string& folder, const std::string& name) {
    if (const char* keep = std::getenv("QD7_EFFECT_PNG"))
        std::filesystem::copy(folder, std::string(keep) + "/" + name,
                              std::filesystem::copy_options::recursive | std::filesystem::copy_options::overwrite_existing);
}

TEST(EffectProbe, TheSampleListFindsEverythingItNames) {
    content::EffectProbeReport r;
    ASSERT_NO_FATAL_FAILURE(probeSample("QD/cmn/eff/efl/eff_tib_c", r));
    ASSERT_EQ(r.entries.size(), 3u);
    EXPECT_EQ(r.entries[0].moveType, 0u);
    EXPECT_EQ(r.entries[1].moveType, 1u);
    EXPECT_EQ(r.entries[2].moveType, 6u);   // the shockwave ring
    ASSERT_GE(r.sets.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(r.sets[i].complete) << std::hex << r.sets[i].missing;
        EXPECT_EQ(r.sets[i].textures[0], content::kSampleEffectTexture);
    }
    EXPECT_EQ(r.sets[0].anim, content::kSampleEffectAnim);
    EXPECT_EQ(r.sets[1].anim, "");
    const std::string text = content::formatEffectProbe(r);
    EXPECT_NE(text.find("entries=3"), std::string::npos) << text;
    EXPECT_NE(text.find(std::string("  anim ") + content::kSampleEffectAnim), std::string::npos) << text;
}

TEST(EffectProbe, TheSampleSimpleEffectHasItsAnimationAndFivePoints) {
    content::EffectProbeReport r;
    ASSERT_NO_FATAL_FAILURE(probeOneEntry(content::kSampleSimpleList, 0u, r));
    EXPECT_EQ(r.sets[0].textures[0], content::kSampleDotTexture);
    EXPECT_EQ(r.sets[0].anim, content::kSampleDotAnim);
    std::vector<uint8_t> bytes = content::sampleSimpleVertices();
    KxMemoryStream s(bytes.data(), uint32_t(bytes.size()), KxMemoryStream::FLAG_READ);
    rVertices v;
    ASSERT_TRUE(v.load(&s));
    EXPECT_EQ(v.getVertexCount(), content::kSampleSimpleVertexCount);
}

// Both sparkle lists are one sprite entry on the sample sheet and its cells.
TEST(EffectProbe, TheSparkleListsAreOneSpriteEntryWithItsSheet) {
    for (const char* list : {content::kSampleSparkleList, content::kSampleStageSparkleList}) {
        SCOPED_TRACE(list);
        content::EffectProbeReport r;
        ASSERT_NO_FATAL_FAILURE(probeOneEntry(list, 0u, r));
        EXPECT_EQ(r.sets[0].textures[0], content::kSampleEffectTexture);
        EXPECT_EQ(r.sets[0].anim, content::kSampleEffectAnim);
    }
}

TEST(EffectProbe, WhatTheArchiveLacksIsMissing) {
    fstest::TempDir tmp;
    fstest::ScopedCwd cwd(tmp.path());
    content::ArcWriter arc;   // the list without its texture
    ASSERT_TRUE(arc.add(content::kSampleEffectList, &rEffectList::DTI, content::sampleEffectList()));
    content::EffectProbeReport r;
    std::string error;
    ASSERT_TRUE(content::probeEffectList(arc.build(), content::kSampleEffectList, r, &error)) << error;
    ASSERT_GE(r.sets.size(), 2u);
    EXPECT_FALSE(r.sets[0].complete);
    EXPECT_NE(r.sets[0].missing & Set::MISSING_TEXTURE0, 0u) << std::hex << r.sets[0].missing;
    EXPECT_NE(r.sets[0].missing & Set::MISSING_ANIM, 0u) << std::hex << r.sets[0].missing;
    EXPECT_EQ(r.sets[1].missing & Set::MISSING_ANIM, 0u);   // the still entry names none
    EXPECT_FALSE(content::probeEffectList(arc.build(), "QD/cmn/eff/efl/none", r, &error));
    EXPECT_NE(error.find("no loaded effect list"), std::string::npos) << error;
}

} // namespace

namespace probeplay {
#include "tests/engine/effect/sample_colour_points_golden.inc"
#include "tests/engine/effect/unit_children_golden.inc"
} // namespace probeplay

namespace {

TEST(EffectProbe, TheDemoListsPlayTheScriptsCounts) {
    const char* lists[3] = {content::kSampleFountainList, content::kSampleRingList, content::kSampleSparksList};
    fstest::TempDir tmp;
    fstest::ScopedCwd cwd(tmp.path());
    content::ArcWriter arc;
    ASSERT_TRUE(content::addSampleEffects(arc));
    const std::vector<uint8_t> bytes = arc.build();
    for (uint32_t i = 0; i < 3; ++i) {
        const probeplay::SampleDemoGolden& g = probeplay::kSampleDemoGolden[i];
        std::vector<content::EffectPlayFrame> frames;
        std::string error;
        ASSERT_TRUE(content::playEffectList(bytes, lists[i], 60, frames, &error)) << error;
        ASSERT_EQ(frames.size(), 60u) << g.name;
        for (uint32_t f = 0; f < 60; ++f) {
            EXPECT_EQ(frames[f].emitted, g.emitted[f]) << g.name << " frame " << f;
            EXPECT_EQ(frames[f].live, g.live[f]) << g.name << " frame " << f;
            EXPECT_EQ(frames[f].first.size(), std::min<uint32_t>(3, g.live[f]));
        }
        // The same list plays the same particles every time.
        std::vector<content::EffectPlayFrame> again;
        ASSERT_TRUE(content::playEffectList(bytes, lists[i], 60, again, &error)) << error;
        EXPECT_EQ(content::formatEffectPlay(again), content::formatEffectPlay(frames)) << g.name;
    }
    // The ring's points sit on their circle of 1.5 in the XY plane.
    std::vector<content::EffectPlayFrame> ring;
    std::string error;
    ASSERT_TRUE(content::playEffectList(bytes, content::kSampleRingList, 3, ring, &error)) << error;
    for (const content::EffectPlayParticle& p : ring.back().first) {
        EXPECT_NEAR(std::hypot(p.pos[0], p.pos[1]), 1.5, 1e-5);
        EXPECT_EQ(p.pos[2], 0.0f);
        EXPECT_EQ(p.colour >> 24, 0xFFu);
    }
    const std::string text = content::formatEffectPlay(ring);
    EXPECT_NE(text.find("frame 2 emitted=2 live=6"), std::string::npos) << text;
}

} // namespace

namespace {

// The nearest of the cell sheet's tints to a pixel, and how far it is (the
// largest channel difference).
uint32_t nearestCellTint(uint32_t argb, uint32_t* distance) {
    uint32_t best = 0, bestD = 0xFFFFFFFFu;
    for (uint32_t k = 0; k < content::kCellSheetColumns * content::kCellSheetRows; ++k) {
        uint32_t d = 0;
        for (uint32_t s = 0; s < 24; s += 8)
            d = std::max<uint32_t>(d, uint32_t(std::abs(int(argb >> s & 0xFF) - int(content::kCellSheetTints[k] >> s & 0xFF))));
        if (d < bestD) best = k, bestD = d;
    }
    *distance = bestD;
    return best;
}

// The sample effects' archive, in a folder of the test's own.
struct SampleArchive {
    fstest::TempDir tmp;
    fstest::ScopedCwd cwd{tmp.path()};
    std::vector<uint8_t> bytes;
    SampleArchive() {
        content::ArcWriter arc;
        EXPECT_TRUE(content::addSampleEffects(arc));
        bytes = arc.build();
    }
};

std::vector<uint8_t> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The sample cells on the sample points, played by unit-manager frames at
// 30 a second: the list's 60 a second make two steps a frame (one in the
// first), the pattern half a cell a step, so each frame shows the sheet's
// next tinted dot.
// The JP-stock flight's list: its shockwave ring (entry 2) widens frame by
// frame past the sparkles in the middle.
TEST(EffectProbe, TheFlightsShockwaveRingWidens) {
    SampleArchive sample;
    content::EffectUnitOptions o;
    o.listPath = content::kSampleEffectList;
    o.frames = 12;
    if (const char* png = std::getenv("QD7_EFFECT_PNG")) o.pngFolder = png;
    std::vector<content::EffectUnitFrame> frames;
    std::string error;
    ASSERT_TRUE(content::playEffectUnits(sample.bytes, o, frames, &error)) << error;
    ASSERT_EQ(frames.size(), 12u);
    // The farthest lit pixel from the middle: the ring's outer edge.
    const auto radius = [&](const content::EffectUnitFrame& e) {
        uint32_t far = 0;
        for (uint32_t y = 0; y < o.height; ++y)
            for (uint32_t x = 0; x < o.width; ++x) {
                if (((e.pixels[size_t(y) * o.width + x] >> 8) & 0xFF) <= 24) continue;
                const int32_t dx = int32_t(x) - int32_t(o.width / 2), dy = int32_t(y) - int32_t(o.height / 2);
                far = std::max(far, uint32_t(std::sqrt(double(dx * dx + dy * dy))));
            }
        return far;
    };
    uint32_t previous = 0;
    for (uint32_t f = 2; f < frames.size(); f += 3) {
        SCOPED_TRACE(f);
        const content::EffectUnitFrame& e = frames[f];
        const uint32_t r = radius(e);
        EXPECT_GT(r, previous);
        previous = r;
    }
    EXPECT_GT(previous, 30u);
}

TEST(EffectProbe, TheSampleCellsPlayInUnitFramesAndTheirPicturesChange) {
    SampleArchive sample;
    const std::vector<uint8_t>& bytes = sample.bytes;
    content::EffectProbeReport report;
    std::string error;
    ASSERT_TRUE(content::probeEffectList(bytes, content::kSampleCellsList, report, &error)) << error;
    ASSERT_GE(report.sets.size(), 1u);
    EXPECT_TRUE(report.sets[0].complete) << std::hex << report.sets[0].missing;

    content::EffectUnitOptions o;
    o.listPath = content::kSampleCellsList;
    o.vertexPath = content::kSampleSimpleVertices;
    o.frames = 10;
    o.pngFolder = sample.tmp.path() + "/png";
    std::filesystem::create_directories(o.pngFolder);
    std::vector<content::EffectUnitFrame> frames;
    ASSERT_TRUE(content::playEffectUnits(bytes, o, frames, &error)) << error;
    ASSERT_EQ(frames.size(), 10u);
    uint32_t previousCell = 0;
    std::vector<uint8_t> previousPng;
    for (uint32_t f = 0; f < frames.size(); ++f) {
        SCOPED_TRACE(testing::Message() << "frame " << f);
        const content::EffectUnitFrame& e = frames[f];
        ASSERT_TRUE(e.alive);
        EXPECT_EQ(e.steps, f == 0 ? 1u : 2u);   // the first frame starts the time base
        EXPECT_EQ(e.particles, content::kSampleSimpleVertexCount);
        ASSERT_EQ(e.pixels.size(), size_t(o.width) * o.height);
        // Five dots of about 8 pixels across (8 units at 100 units, 60 degrees over 120 pixels).
        EXPECT_GT(e.lit, 5u * 25u);
        EXPECT_LT(e.lit, 5u * 100u);
        // The middle dot (the centre vertex) shows one cell's tint whole.
        uint32_t distance = 0;
        const uint32_t cell = nearestCellTint(e.pixels[size_t(o.height / 2) * o.width + o.width / 2], &distance);
        EXPECT_LT(distance, 24u) << std::hex << e.pixels[size_t(o.height / 2) * o.width + o.width / 2];
        if (f > 0) {
            EXPECT_EQ(cell, (previousCell + 1) % 8);
        }
        previousCell = cell;
        char name[32];
        std::snprintf(name, sizeof name, "/effect-%04u.png", f);
        const std::vector<uint8_t> png = fileBytes(o.pngFolder + name);
        ASSERT_GT(png.size(), 8u);
        EXPECT_EQ(std::memcmp(png.data(), "\x89PNG\r\n\x1a\n", 8), 0);
        if (f > 0) {
            EXPECT_NE(png, previousPng);
        }
        previousPng = png;
    }
    // Eight cells on, the same picture.
    EXPECT_EQ(frames[9].pixels, frames[1].pixels);
    const std::string text = content::formatEffectUnits(frames);
    EXPECT_NE(text.find("frame 1 steps=2 timer=3 generators=0 particles=5"), std::string::npos) << text;
}

// A demo list in a uEffect of the unit manager: at the list's own rate a
// frame is a step and the counts are the script's; at half the rate each
// frame after the first takes two steps and shows every second count.
TEST(EffectProbe, ADemoListInUnitFramesStepsAtTheEffectRate) {
    SampleArchive sample;
    const std::vector<uint8_t>& bytes = sample.bytes;
    const probeplay::SampleDemoGolden& g = probeplay::kSampleDemoGolden[0];
    for (const float fps : {60.0f, 30.0f}) {
        SCOPED_TRACE(testing::Message() << fps << " a second");
        const uint32_t per = fps == 60.0f ? 1 : 2;
        content::EffectUnitOptions o;
        o.listPath = content::kSampleFountainList;
        o.frames = 60 / per;
        o.fps = fps;
        o.width = 32, o.height = 24;
        std::vector<content::EffectUnitFrame> frames;
        std::string error;
        ASSERT_TRUE(content::playEffectUnits(bytes, o, frames, &error)) << error;
        ASSERT_EQ(frames.size(), o.frames);
        for (uint32_t f = 0; f < o.frames; ++f) {
            ASSERT_TRUE(frames[f].alive) << f;
            // The first frame starts the time base with one step.
            const uint32_t steps = f == 0 ? 1 : per, timer = 1 + per * f;
            EXPECT_EQ(frames[f].steps, steps) << f;
            EXPECT_EQ(frames[f].timer, timer) << f;
            EXPECT_EQ(frames[f].generators, 1u) << f;
            EXPECT_EQ(frames[f].particles, g.live[timer - 1]) << f;
        }
    }
}

// The rockets list runs its root in effect-unit mode: the children it has
// are the ones the unit script makes by then, each with its own points.
TEST(EffectProbe, TheRocketsListShowsItsChildEffects) {
    SampleArchive sample;
    const probeplay::UnitCaseGolden* g = nullptr;
    for (const probeplay::UnitCaseGolden& c : probeplay::kUnitGolden)
        if (std::string(c.name) == "sample_rockets") g = &c;
    ASSERT_NE(g, nullptr);
    content::EffectUnitOptions o;
    o.listPath = content::kSampleRocketsList;
    o.frames = probeplay::kUnitFrames;
    o.fps = 60.0f;
    o.width = 32, o.height = 24;
    std::vector<content::EffectUnitFrame> frames;
    std::string error;
    ASSERT_TRUE(content::playEffectUnits(sample.bytes, o, frames, &error)) << error;
    ASSERT_EQ(frames.size(), o.frames);
    for (uint32_t f = 0; f < o.frames; ++f) {
        uint32_t made = 0;
        for (uint32_t k = 0; k < g->count; ++k) made += g->children[k].frame <= f;
        EXPECT_EQ(frames[f].children, made) << f;
        EXPECT_EQ(frames[f].generators, 1u) << f;
        // Each child's ring gives two points a frame.
        EXPECT_GE(frames[f].particles, 2 * made) << f;
    }
    const std::string text = content::formatEffectUnits(frames);
    EXPECT_NE(text.find("frame 8 steps=1 timer=9 generators=1"), std::string::npos) << text;
    EXPECT_NE(text.find("children=2\n"), std::string::npos) << text;
}

TEST(EffectProbe, UnitFramesRefuseWhatTheyCannotPlay) {
    SampleArchive sample;
    const std::vector<uint8_t>& bytes = sample.bytes;
    struct Case {
        const char* list;
        const char* vertices;
        uint32_t width;
        float fps;
        const char* why;
    };
    const Case cases[] = {
        {content::kSampleCellsList, "QD/cmn/eff/vts/none", 160, 30.0f, "no loaded vertex set"},
        {"QD/cmn/eff/efl/none", "", 160, 30.0f, "no loaded effect list"},
        {content::kSampleCellsList, "", 0, 30.0f, "picture size"},
        {content::kSampleCellsList, "", 160, 0.0f, "effect rate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        content::EffectUnitOptions o;
        o.listPath = c.list;
        o.vertexPath = c.vertices;
        o.width = c.width;
        o.fps = c.fps;
        o.frames = 2;
        std::vector<content::EffectUnitFrame> frames;
        std::string error;
        EXPECT_FALSE(content::playEffectUnits(bytes, o, frames, &error));
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
        EXPECT_TRUE(frames.empty());
    }
}

// The sample burst through the archive's resource manager (its dot and
// animation found by their paths): the lit dots spread out from the middle
// of the picture frame by frame, and the PNG frames are written.
TEST(EffectProbe, TheSampleScreenBurstSpreads) {
    SampleArchive sample;
    content::EffectUnitOptions o;
    o.listPath = content::kSampleBurst2D;
    o.screen = true;
    o.frames = 8;
    o.fps = 30.0f;
    o.pngFolder = sample.tmp.path() + "/png2d";
    std::filesystem::create_directories(o.pngFolder);
    std::vector<content::EffectUnitFrame> frames;
    std::string error;
    ASSERT_TRUE(content::playEffectUnits(sample.bytes, o, frames, &error)) << error;
    ASSERT_EQ(frames.size(), 8u);
    double last = 0.0;
    for (uint32_t f = 0; f < frames.size(); ++f) {
        SCOPED_TRACE(testing::Message() << "frame " << f);
        const content::EffectUnitFrame& e = frames[f];
        ASSERT_TRUE(e.alive);
        EXPECT_EQ(e.particles, 48u);
        EXPECT_GT(e.lit, 20u);
        // The lit pixels' mean distance from the middle.
        double sum = 0;
        uint32_t n = 0;
        for (uint32_t y = 0; y < o.height; ++y)
            for (uint32_t x = 0; x < o.width; ++x) {
                const uint32_t c = e.pixels[size_t(y) * o.width + x];
                if ((((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF)) / 3 <= 8) continue;
                sum += std::hypot(double(x) + 0.5 - o.width / 2.0, double(y) + 0.5 - o.height / 2.0), ++n;
            }
        const double mean = n ? sum / n : 0.0;
        if (f) {
            EXPECT_GT(mean, last);
        }
        last = mean;
        EXPECT_FALSE(fileBytes(o.pngFolder + "/effect-000" + std::to_string(f) + ".png").empty());
    }
    EXPECT_GT(last, 15.0);
}

// The same burst drawn into three maps in a render-target pass: the frame
// stays dark, the mask map holds the spreading dots and every map is
// written beside the frame.
TEST(EffectProbe, TheSampleScreenBurstDrawsIntoItsMaps) {
    SampleArchive sample;
    content::EffectUnitOptions o;
    o.listPath = content::kSampleBurst2D;
    o.screen = o.maps = true;
    o.frames = 6;
    o.fps = 30.0f;
    o.pngFolder = sample.tmp.path() + "/maps2d";
    std::filesystem::create_directories(o.pngFolder);
    std::vector<content::EffectUnitFrame> frames;
    std::string error;
    ASSERT_TRUE(content::playEffectUnits(sample.bytes, o, frames, &error)) << error;
    ASSERT_EQ(frames.size(), 6u);
    double last = 0.0;
    for (uint32_t f = 1; f < frames.size(); ++f) {
        SCOPED_TRACE(testing::Message() << "frame " << f);
        const content::EffectUnitFrame& e = frames[f];
        EXPECT_EQ(e.lit, 0u);
        ASSERT_EQ(e.maps[2].size(), size_t(o.width) * o.height);
        EXPECT_GT(e.maskLit, 20u);
        // The mask's dots are white; its corners keep the clear.
        uint32_t white = 0;
        for (uint32_t c : e.maps[2]) white += (c & 0xFFFFFF) == 0xFFFFFF;
        EXPECT_GT(white, 0u);
        EXPECT_EQ(e.maps[2][0] & 0xFFFFFF, 0u);
        // The lit mask pixels' mean distance from the middle grows.
        double sum = 0;
        uint32_t n = 0;
        for (uint32_t y = 0; y < o.height; ++y)
            for (uint32_t x = 0; x < o.width; ++x) {
                if ((e.maps[2][size_t(y) * o.width + x] & 0xFF) <= 8) continue;
                sum += std::hypot(double(x) + 0.5 - o.width / 2.0, double(y) + 0.5 - o.height / 2.0), ++n;
            }
        const double mean = n ? sum / n : 0.0;
        if (f > 1) {
            EXPECT_GT(mean, last);
        }
        last = mean;
        for (const char* kind : {"base", "normal", "mask"}) {
            EXPECT_FALSE(fileBytes(o.pngFolder + "/" + kind + "-000" + std::to_string(f) + ".png").empty()) << kind;
        }
    }
    EXPECT_GT(last, 15.0);
}

// The coin sparkle in unit frames: sprites thrown up from the origin. The
// lit pixels stay above the emitter's row (bar the sprites' own size), the
// lit region rises and widens over the first frames, and every frame
// differs from the one before.
TEST(EffectProbe, TheCoinSparkleDrawsRisingSprites) {
    SampleArchive sample;
    content::EffectUnitOptions o;
    o.listPath = content::kSampleSparkleList;
    o.frames = 12;
    o.pngFolder = sample.tmp.path() + "/sparkle";
    std::filesystem::create_directories(o.pngFolder);
    std::vector<content::EffectUnitFrame> frames;
    std::string error;
    ASSERT_TRUE(content::playEffectUnits(sample.bytes, o, frames, &error)) << error;
    ASSERT_EQ(frames.size(), o.frames);
    struct Spread {
        uint32_t lit = 0;
        int32_t top = 1 << 30, bottom = -1, left = 1 << 30, right = -1;
    };
    auto spread = [&](const content::EffectUnitFrame& f) {
        Spread s;
        for (uint32_t y = 0; y < o.height; ++y)
            for (uint32_t x = 0; x < o.width; ++x) {
                const uint32_t c = f.pixels[size_t(y) * o.width + x];
                if ((((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF)) / 3 <= 8) continue;
                ++s.lit;
                s.top = std::min(s.top, int32_t(y)), s.bottom = std::max(s.bottom, int32_t(y));
                s.left = std::min(s.left, int32_t(x)), s.right = std::max(s.right, int32_t(x));
            }
        return s;
    };
    const Spread early = spread(frames[2]), late = spread(frames[11]);
    ASSERT_GT(early.lit, 0u);
    EXPECT_GT(late.lit, early.lit);
    EXPECT_LT(late.top, early.top);
    EXPECT_GT(late.right - late.left, early.right - early.left);
    // The sprites are a few pixels across: nothing lights far below the middle row.
    for (const content::EffectUnitFrame& f : frames) EXPECT_LT(spread(f).bottom, int32_t(o.height / 2 + 8));
    for (uint32_t f = 1; f < frames.size(); ++f) {
        EXPECT_NE(frames[f].pixels, frames[f - 1].pixels) << f;
        EXPECT_GT(frames[f].particles, 0u) << f;
    }
    EXPECT_FALSE(fileBytes(o.pngFolder + "/effect-0011.png").empty());
}

// The streaks in unit frames: the oriented quads rise upright, so the lit
// runs of pixels are longer down the columns than along the rows.
TEST(EffectProbe, TheStreaksLightTallNarrowRuns) {
    SampleArchive sample;
    content::EffectProbeReport r;
    ASSERT_NO_FATAL_FAILURE(probeOneEntry(content::kSampleStreakList, 2u, r));
    content::EffectUnitOptions o;
    o.listPath = content::kSampleStreakList;
    o.frames = 12;
    o.pngFolder = sample.tmp.path() + "/streak";
    std::filesystem::create_directories(o.pngFolder);
    std::vector<content::EffectUnitFrame> frames;
    std::string error;
    ASSERT_TRUE(content::playEffectUnits(sample.bytes, o, frames, &error)) << error;
    ASSERT_EQ(frames.size(), o.frames);
    auto lit = [&](const content::EffectUnitFrame& f, uint32_t x, uint32_t y) {
        const uint32_t c = f.pixels[size_t(y) * o.width + x];
        return (((c >> 16) & 0xFF) + ((c >> 8) & 0xFF) + (c & 0xFF)) / 3 > 8;
    };
    // Mean length of the lit runs along rows and down columns.
    auto runs = [&](const content::EffectUnitFrame& f, bool down) {
        uint64_t pixels = 0, count = 0;
        const uint32_t outer = down ? o.width : o.height, inner = down ? o.height : o.width;
        for (uint32_t a = 0; a < outer; ++a) {
            bool in = false;
            for (uint32_t b = 0; b < inner; ++b) {
                const bool on = down ? lit(f, a, b) : lit(f, b, a);
                if (on) ++pixels;
                if (on && !in) ++count;
                in = on;
            }
        }
        return count ? double(pixels) / double(count) : 0.0;
    };
    for (uint32_t k : {3u, 7u, 11u}) {
        SCOPED_TRACE(k);
        EXPECT_GT(frames[k].particles, 0u);
        const double across = runs(frames[k], false), along = runs(frames[k], true);
        EXPECT_GT(across, 0.0);
        EXPECT_GT(along, 2.0 * across);
    }
    EXPECT_FALSE(fileBytes(o.pngFolder + "/effect-0011.png").empty());
}

// The cabinet's lights in unit frames: the flare's elements, the sweeping
// trails and the spinning glints all light pixels, and the frames change.
TEST(EffectProbe, TheFlareTrailsAndGlintsDraw) {
    SampleArchive sample;
    struct Case {
        const char* list;
        uint32_t moveType;
        const char* folder;
    } const cases[] = {{content::kSampleFlareList, 7, "flare"},
                       {content::kSampleTrailList, 21, "trail"},
                       {content::kSampleGlintList, 20, "glint"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        content::EffectProbeReport r;
        ASSERT_NO_FATAL_FAILURE(probeOneEntry(c.list, c.moveType, r));
        content::EffectUnitOptions o;
        o.listPath = c.list;
        o.frames = 16;
        o.width = 320, o.height = 240;
        o.pngFolder = sample.tmp.path() + "/" + c.folder;
        std::filesystem::create_directories(o.pngFolder);
        std::vector<content::EffectUnitFrame> frames;
        std::string error;
        ASSERT_TRUE(content::playEffectUnits(sample.bytes, o, frames, &error)) << error;
        ASSERT_EQ(frames.size(), o.frames);
        for (uint32_t f = 2; f < frames.size(); ++f) {
            EXPECT_GT(frames[f].particles, 0u) << f;
            EXPECT_GT(frames[f].lit, 200u) << f;
        }
        keepPictures(o.pngFolder, c.folder);
    }
}

// The cabinet's lines in unit frames: the beam holds still between its
// ends, the arc keeps its ends and flickers as its jitter is renewed, and
// the rope falls from its straight line into its sag, lets go of its
// particle end and swings from its anchor, to and fro, still swinging at
// the end of the run.
TEST(EffectProbe, TheBeamArcAndRopeDraw) {
    SampleArchive sample;
    struct Case {
        const char* list;
        const char* folder;
        uint32_t frames;
    } const cases[] = {{content::kSampleBeamList, "beam", 40},
                       {content::kSampleArcList, "arc", 40},
                       {content::kSampleRopeList, "rope", 110}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder);
        const bool rope = std::string(c.folder) == "rope";
        content::EffectProbeReport r;
        ASSERT_NO_FATAL_FAILURE(probeOneEntry(c.list, 12u, r));
        content::EffectUnitOptions o;
        o.listPath = c.list;
        o.frames = c.frames;
        o.width = 64, o.height = 64;
        o.pngFolder = sample.tmp.path() + "/" + c.folder;
        std::filesystem::create_directories(o.pngFolder);
        std::vector<content::EffectUnitFrame> frames;
        std::string error;
        ASSERT_TRUE(content::playEffectUnits(sample.bytes, o, frames, &error)) << error;
        ASSERT_EQ(frames.size(), o.frames);
        // The ends' pixels (the camera looks at the middle from 100 units, 60 degrees high).
        const float unit = float(o.height) / (2.0f * 100.0f * std::tan(0.5235988f));
        const float* start = rope ? content::kSampleRopeStart : content::kSampleLineStart;
        const float span = rope ? content::kSampleRopeSpan : content::kSampleLineSpan;
        const int32_t x0 = int32_t(float(o.width) / 2 + start[0] * unit);
        const int32_t x1 = int32_t(float(o.width) / 2 + (start[0] + span) * unit);
        const int32_t row = int32_t(float(o.height) / 2 - start[1] * unit);
        auto lit = [&](const content::EffectUnitFrame& f, int32_t x, int32_t y) {
            const uint32_t px = f.pixels[size_t(y) * o.width + uint32_t(x)];
            return (((px >> 16) & 0xFF) + ((px >> 8) & 0xFF) + (px & 0xFF)) / 3 > 8;
        };
        auto nearEnd = [&](const content::EffectUnitFrame& f, int32_t x) {
            for (int32_t y = row - 3; y <= row + 3; ++y)
                for (int32_t dx = -2; dx <= 2; ++dx)
                    if (lit(f, x + dx, y)) return true;
            return false;
        };
        // The lowest lit row of the columns about x.
        auto lowest = [&](const content::EffectUnitFrame& f, int32_t x) {
            int32_t y = -1;
            for (int32_t r2 = 0; r2 < int32_t(o.height); ++r2)
                for (int32_t dx = -1; dx <= 1; ++dx)
                    if (lit(f, x + dx, r2)) y = r2;
            return y;
        };
        // The mean column of the lit pixels, from the anchor's column.
        auto lean = [&](const content::EffectUnitFrame& f) {
            double sum = 0.0;
            uint32_t count = 0;
            for (int32_t y = 0; y < int32_t(o.height); ++y)
                for (int32_t x = 0; x < int32_t(o.width); ++x)
                    if (lit(f, x, y)) sum += x - x1, ++count;
            return count ? sum / count : 0.0;
        };
        // The rope's pin holds for its release count of the effect's steps.
        uint32_t released = 0;
        for (uint32_t f = 0, steps = 0; f < frames.size() && steps < content::kSampleRopeRelease; ++f)
            steps += frames[f].steps, released = f;
        uint32_t changed = 0, changedLoose = 0;
        std::vector<int32_t> sag;
        std::vector<double> leans;
        for (uint32_t f = 2; f < frames.size(); ++f) {
            SCOPED_TRACE(f);
            EXPECT_EQ(frames[f].particles, 1u);
            EXPECT_GT(frames[f].lit, 20u);
            EXPECT_TRUE(nearEnd(frames[f], x1));
            if (!rope || f < released) {
                EXPECT_TRUE(nearEnd(frames[f], x0));
            }
            changed += frames[f].pixels != frames[f - 1].pixels;
            if (f > released) changedLoose += frames[f].pixels != frames[f - 1].pixels;
            sag.push_back(lowest(frames[f], (x0 + x1) / 2));
            leans.push_back(lean(frames[f]));
        }
        if (std::string(c.folder) == "beam") {
            EXPECT_EQ(changed, 0u);
            EXPECT_LE(sag.back(), row + 4);   // straight: only its width below the middle row
        } else if (std::string(c.folder) == "arc") {
            EXPECT_GE(changed, 10u);
        } else {
            // Pinned (settled by its warm-up): below its ends, between them.
            ASSERT_GT(released, 6u);
            const uint32_t pinned = released - 2;
            EXPECT_GT(*std::max_element(sag.begin(), sag.begin() + pinned), row + 4);
            for (uint32_t i = 0; i < pinned; ++i) EXPECT_LT(leans[i], -4.0) << i;
            // Let go: the rope swings from one side of its anchor to the
            // other and back, again and again, and still swings at the end.
            uint32_t turns = 0;
            int side = -1;
            for (size_t i = pinned; i < leans.size(); ++i) {
                if (side < 0 && leans[i] > 3.0) side = 1, ++turns;
                if (side > 0 && leans[i] < -3.0) side = -1, ++turns;
            }
            EXPECT_GE(turns, 4u);
            const auto late = std::minmax_element(leans.end() - 32, leans.end());
            EXPECT_GT(*late.second - *late.first, 6.0);
            EXPECT_GE(changedLoose, frames.size() - released - 3);
        }
        keepPictures(o.pngFolder, c.folder);
    }
}

// The swoosh in unit frames: the band behind the particle grows to the
// right frame by frame while it flies, then, frozen, stays as it is.
TEST(EffectProbe, TheSwooshGrowsThenFreezes) {
    SampleArchive sample;
    content::EffectProbeReport r;
    ASSERT_NO_FATAL_FAILURE(probeOneEntry(content::kSampleSwooshList, 15u, r));
    content::EffectUnitOptions o;
    o.listPath = content::kSampleSwooshList;
    o.frames = 60;
    o.width = 64, o.height = 64;
    o.pngFolder = sample.tmp.path() + "/swoosh";
    std::filesystem::create_directories(o.pngFolder);
    std::vector<content::EffectUnitFrame> frames;
    std::string error;
    ASSERT_TRUE(content::playEffectUnits(sample.bytes, o, frames, &error)) << error;
    ASSERT_EQ(frames.size(), o.frames);
    auto lit = [&](const content::EffectUnitFrame& f, uint32_t x, uint32_t y) {
        const uint32_t px = f.pixels[size_t(y) * o.width + x];
        return (((px >> 16) & 0xFF) + ((px >> 8) & 0xFF) + (px & 0xFF)) / 3 > 8;
    };
    // The band's lit columns: its leftmost and rightmost.
    auto span = [&](const content::EffectUnitFrame& f, int32_t* left, int32_t* right) {
        *left = -1, *right = -1;
        for (uint32_t x = 0; x < o.width; ++x)
            for (uint32_t y = 0; y < o.height; ++y)
                if (lit(f, x, y)) {
                    if (*left < 0) *left = int32_t(x);
                    *right = int32_t(x);
                    break;
                }
    };
    uint32_t steps = 0, frozenAt = 0;
    for (uint32_t f = 0; f < frames.size(); ++f) {
        steps += frames[f].steps;
        if (!frozenAt && steps > content::kSampleSwooshFreeze) frozenAt = f;
    }
    ASSERT_GT(frozenAt, 10u);
    int32_t lastRight = -1, width0 = -1;
    uint32_t grew = 0;
    for (uint32_t f = 3; f + 1 < frozenAt; ++f) {
        SCOPED_TRACE(f);
        int32_t l = 0, rr = 0;
        span(frames[f], &l, &rr);
        ASSERT_GE(l, 0);
        if (width0 < 0) width0 = rr - l;
        grew += rr > lastRight;
        EXPECT_GE(rr, lastRight);
        lastRight = rr;
    }
    EXPECT_GE(grew, (frozenAt - 4) / 2);
    int32_t l0 = 0, r0 = 0, l1 = 0, r1 = 0;
    span(frames[frozenAt + 2], &l0, &r0);
    EXPECT_GT(r0 - l0, width0 + 8);   // a band, not a point
    for (uint32_t f = frozenAt + 2; f < frames.size(); ++f) {
        SCOPED_TRACE(f);
        EXPECT_EQ(frames[f].pixels, frames[frozenAt + 2].pixels);
    }
    span(frames.back(), &l1, &r1);
    EXPECT_EQ(l1, l0);
    EXPECT_EQ(r1, r0);
    keepPictures(o.pngFolder, "swoosh");
}

// The sample's light chain: a row of separate dots along its line, red
// strongest at the first and blue at the last, the colour running from one
// to the other along the row.
TEST(EffectProbe, TheLightChainFadesAlongItsDots) {
    SampleArchive sample;
    content::EffectProbeReport r;
    ASSERT_NO_FATAL_FAILURE(probeOneEntry(content::kSampleLightChainList, 19u, r));
    EXPECT_EQ(r.sets[0].textures[0], content::kSampleDotTexture);
    content::EffectUnitOptions o;
    o.listPath = content::kSampleLightChainList;
    o.frames = 6;
    o.width = 192, o.height = 96;
    o.distance = 60.0f;
    o.pngFolder = sample.tmp.path() + "/chain";
    std::filesystem::create_directories(o.pngFolder);
    std::vector<content::EffectUnitFrame> frames;
    std::string error;
    ASSERT_TRUE(content::playEffectUnits(sample.bytes, o, frames, &error)) << error;
    keepPictures(o.pngFolder, "chain");
    ASSERT_EQ(frames.size(), o.frames);
    const content::EffectUnitFrame& f = frames.back();
    // Per column, the brightest pixel of the chain's row band.
    struct Column {
        uint32_t r = 0, g = 0, b = 0, level = 0;
    };
    std::vector<Column> cols(o.width);
    for (uint32_t x = 0; x < o.width; ++x)
        for (uint32_t y = o.height / 2 - 4; y <= o.height / 2 + 4; ++y) {
            const uint32_t v = f.pixels[size_t(y) * o.width + x];
            const Column c = {(v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF, ((v >> 16) & 0xFF) + ((v >> 8) & 0xFF) + (v & 0xFF)};
            if (c.level > cols[x].level) cols[x] = c;
        }
    // The dots: runs of lit columns, each with its brightest column.
    std::vector<Column> dots;
    std::vector<uint32_t> at;
    for (uint32_t x = 0; x < o.width;) {
        if (cols[x].level / 3 <= 24) {
            ++x;
            continue;
        }
        Column best;
        uint32_t bestAt = x;
        for (; x < o.width && cols[x].level / 3 > 24; ++x)
            if (cols[x].level > best.level) best = cols[x], bestAt = x;
        dots.push_back(best);
        at.push_back(bestAt);
    }
    // Each point and one dot between each two.
    ASSERT_EQ(dots.size(), 2u * content::kSampleLightChainPoints - 1);
    EXPECT_GT(dots.front().r, dots.front().b + 64);
    EXPECT_GT(dots.back().b, dots.back().r + 64);
    // Red falls and blue rises along the row, dot to dot (within a level of rounding).
    for (size_t i = 1; i < dots.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_LE(dots[i].r, dots[i - 1].r + 1);
        EXPECT_GE(dots[i].b + 1, dots[i - 1].b);
    }
    // The row spans the line: 80 units, 60 units away.
    const float unit = float(o.height) / (2.0f * o.distance * std::tan(0.5235988f));
    EXPECT_NEAR(float(at.back() - at.front()), content::kSampleLightChainLength * unit, 3.0f);
}

// The sample's tethers, played from the archive: their strip is found and
// loaded with the list, each line's far end sits on its own strip point
// (births and tethers both read the strip), and nothing reaches back to
// the effect's origin, where the lines would end without the strip.
TEST(EffectProbe, TheTethersEndOnTheirStripPoints) {
    SampleArchive sample;
    content::EffectProbeReport r;
    ASSERT_NO_FATAL_FAILURE(probeOneEntry(content::kSampleTetherList, 4u, r));
    EXPECT_EQ(r.sets[0].strip, content::kSampleTetherStrip);
    content::EffectUnitOptions o;
    o.listPath = content::kSampleTetherList;
    o.frames = 30;
    o.width = 64, o.height = 64;
    o.pngFolder = sample.tmp.path() + "/tether";
    std::filesystem::create_directories(o.pngFolder);
    std::vector<content::EffectUnitFrame> frames;
    std::string error;
    ASSERT_TRUE(content::playEffectUnits(sample.bytes, o, frames, &error)) << error;
    ASSERT_EQ(frames.size(), o.frames);
    // The camera looks at the origin from 100 units, 60 degrees high; y up.
    const float unit = float(o.height) / (2.0f * 100.0f * std::tan(0.5235988f));
    auto pixel = [&](float x, float y) {
        return std::pair<int32_t, int32_t>{int32_t(float(o.width) / 2 + x * unit), int32_t(float(o.height) / 2 - y * unit)};
    };
    auto litNear = [&](const content::EffectUnitFrame& f, int32_t x0, int32_t x1, int32_t y) {
        for (int32_t py = y - 1; py <= y + 1; ++py)
            for (int32_t px = x0; px <= x1; ++px) {
                const uint32_t v = f.pixels[size_t(py) * o.width + uint32_t(px)];
                if ((((v >> 16) & 0xFF) + ((v >> 8) & 0xFF) + (v & 0xFF)) / 3 > 8) return true;
            }
        return false;
    };
    const auto origin = pixel(0.0f, 0.0f);
    for (uint32_t f = 8; f < frames.size(); ++f) {
        SCOPED_TRACE(f);
        EXPECT_EQ(frames[f].particles, 3u);
        for (const auto& s : content::kSampleTetherPoints) {
            const auto at = pixel(s[0], s[1]);
            EXPECT_TRUE(litNear(frames[f], at.first + 1, at.first + 2, at.second)) << s[1];
            EXPECT_FALSE(litNear(frames[f], at.first - 4, at.first - 3, at.second)) << s[1];
        }
        EXPECT_FALSE(litNear(frames[f], origin.first - 1, origin.first + 1, origin.second));
    }
    keepPictures(o.pngFolder, "tether");
}

// Every draw type in one picture: the sample pack's list played by a uEffect
// for 30 unit-manager frames and rasterised into 640 x 360. Each entry lights
// pixels inside its own cell and none outside every cell; overlapping
// additive sprites add up; what moves lights other pixels at frame 20 than
// at frame 10.
TEST(EffectProbe, EveryDrawTypeLightsItsOwnCell) {
    SampleArchive sample;
    content::EffectUnitOptions o;
    o.listPath = content::kSampleEveryDrawList;
    o.frames = 30;
    o.fps = 60.0f;
    o.width = 640, o.height = 360;
    if (const char* png = std::getenv("QD7_EFFECT_PNG")) o.pngFolder = png;
    std::vector<content::EffectUnitFrame> frames;
    std::string error;
    ASSERT_TRUE(content::playEffectUnits(sample.bytes, o, frames, &error)) << error;
    ASSERT_EQ(frames.size(), o.frames);
    const std::vector<content::EveryDrawCell> cells = content::everyDrawCells();
    // The camera looks at the origin from 100 units, 60 degrees high; y up.
    const float unit = float(o.height) / (2.0f * 100.0f * std::tan(0.5235988f));
    struct Box {
        int32_t x0, y0, x1, y1;   // [x0, x1) x [y0, y1)
    };
    std::vector<Box> boxes;
    for (const content::EveryDrawCell& c : cells)
        boxes.push_back({int32_t(std::floor(float(o.width) / 2 + (c.centre[0] - c.half[0]) * unit)),
                         int32_t(std::floor(float(o.height) / 2 - (c.centre[1] + c.half[1]) * unit)),
                         int32_t(std::ceil(float(o.width) / 2 + (c.centre[0] + c.half[0]) * unit)),
                         int32_t(std::ceil(float(o.height) / 2 - (c.centre[1] - c.half[1]) * unit))});
    const auto lit = [&](const content::EffectUnitFrame& f, uint32_t x, uint32_t y) {
        const uint32_t v = f.pixels[size_t(y) * o.width + x];
        return (((v >> 16) & 0xFF) + ((v >> 8) & 0xFF) + (v & 0xFF)) / 3 > 8;
    };
    for (uint32_t f : {10u, 20u, 29u}) {
        SCOPED_TRACE(f);
        const content::EffectUnitFrame& e = frames[f];
        ASSERT_EQ(e.pixels.size(), size_t(o.width) * o.height);
        std::vector<uint32_t> inside(cells.size());
        uint32_t outside = 0;
        for (uint32_t y = 0; y < o.height; ++y)
            for (uint32_t x = 0; x < o.width; ++x) {
                if (!lit(e, x, y)) continue;
                bool in = false;
                for (size_t k = 0; k < boxes.size(); ++k)
                    if (int32_t(x) >= boxes[k].x0 && int32_t(x) < boxes[k].x1 && int32_t(y) >= boxes[k].y0 &&
                        int32_t(y) < boxes[k].y1)
                        ++inside[k], in = true;
                outside += !in;
            }
        for (size_t k = 0; k < cells.size(); ++k)
            EXPECT_GT(inside[k], 8u) << cells[k].name << (cells[k].second ? " (second form)" : "") << ", draw type "
                                     << cells[k].drawType;
        EXPECT_EQ(outside, 0u);
    }
    // Additive: where the sprites overlap a pixel is brighter than any one
    // sprite lights (the sheet's brightest texel, (208, 224, 255), has a
    // brightness of 229).
    for (size_t k = 0; k < cells.size(); ++k) {
        if (cells[k].moveType != 0 || cells[k].second) continue;
        uint32_t peak = 0;
        for (int32_t y = std::max(boxes[k].y0, 0); y < std::min(boxes[k].y1, int32_t(o.height)); ++y)
            for (int32_t x = std::max(boxes[k].x0, 0); x < std::min(boxes[k].x1, int32_t(o.width)); ++x) {
                const uint32_t v = frames[10].pixels[size_t(y) * o.width + uint32_t(x)];
                peak = std::max(peak, (((v >> 16) & 0xFF) + ((v >> 8) & 0xFF) + (v & 0xFF)) / 3);
            }
        EXPECT_GT(peak, 229u) << cells[k].name;
    }
    for (size_t k = 0; k < cells.size(); ++k) {
        if (!cells[k].moving) continue;
        uint32_t changed = 0;
        for (int32_t y = std::max(boxes[k].y0, 0); y < std::min(boxes[k].y1, int32_t(o.height)); ++y)
            for (int32_t x = std::max(boxes[k].x0, 0); x < std::min(boxes[k].x1, int32_t(o.width)); ++x)
                changed += frames[10].pixels[size_t(y) * o.width + uint32_t(x)] !=
                           frames[20].pixels[size_t(y) * o.width + uint32_t(x)];
        EXPECT_GT(changed, 4u) << cells[k].name << (cells[k].second ? " (second form)" : "");
    }
}

} // namespace
