// The effect probe on archives of the sample effects: what the list names
// is found and reported, and what the archive lacks is reported missing.
#include "content/ArcWriter.h"
#include "content/EffectProbe.h"
#include "content/SampleEffects.h"
#include "engine/core/KxStream.h"
#include "engine/effect/resource/rVertices.h"
#include "engine/effect/unit/rEffectList.h"
#include "tests/support/FsTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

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

TEST(EffectProbe, TheSampleListFindsEverythingItNames) {
    content::EffectProbeReport r;
    ASSERT_NO_FATAL_FAILURE(probeSample("QD/cmn/eff/efl/eff_tib_c", r));
    ASSERT_EQ(r.entries.size(), 2u);
    EXPECT_EQ(r.entries[0].moveType, 0u);
    EXPECT_EQ(r.entries[1].moveType, 1u);
    ASSERT_GE(r.sets.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(r.sets[i].complete) << std::hex << r.sets[i].missing;
        EXPECT_EQ(r.sets[i].textures[0], content::kSampleEffectTexture);
    }
    EXPECT_EQ(r.sets[0].anim, content::kSampleEffectAnim);
    EXPECT_EQ(r.sets[1].anim, "");
    const std::string text = content::formatEffectProbe(r);
    EXPECT_NE(text.find("entries=2"), std::string::npos) << text;
    EXPECT_NE(text.find(std::string("  anim ") + content::kSampleEffectAnim), std::string::npos) << text;
}

TEST(EffectProbe, TheSampleSimpleEffectHasItsAnimationAndFivePoints) {
    content::EffectProbeReport r;
    ASSERT_NO_FATAL_FAILURE(probeSample(content::kSampleSimpleList, r));
    ASSERT_EQ(r.entries.size(), 1u);
    EXPECT_EQ(r.entries[0].moveType, 0u);
    ASSERT_GE(r.sets.size(), 1u);
    EXPECT_TRUE(r.sets[0].complete) << std::hex << r.sets[0].missing;
    EXPECT_EQ(r.sets[0].textures[0], content::kSampleDotTexture);
    EXPECT_EQ(r.sets[0].anim, content::kSampleDotAnim);
    std::vector<uint8_t> bytes = content::sampleSimpleVertices();
    KxMemoryStream s(bytes.data(), uint32_t(bytes.size()), KxMemoryStream::FLAG_READ);
    rVertices v;
    ASSERT_TRUE(v.load(&s));
    EXPECT_EQ(v.getVertexCount(), content::kSampleSimpleVertexCount);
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
