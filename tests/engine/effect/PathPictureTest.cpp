// A path particle in pictures: a sprite travelling a closed square strip
// path around the effect, drawn through the rasterising device; the lit
// centre goes round the effect once per loop.
#include "content/EffectResourceWriters.h"
#include "content/EflWriter.h"
#include "content/SampleEffects.h"
#include "content/TexWriter.h"
#include "engine/effect/particle/cParticleGenerator.h"
#include "engine/effect/resource/rEffectStrip.h"
#include "engine/effect/unit/uEffect.h"
#include "tests/support/EffectFrame.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace pathpicture {

constexpr uint32_t kDark = 8;

// One sprite on a closed linear path (emitter shape 3), `speed` a step.
std::vector<uint8_t> pathSpriteList(float speed) {
    content::EflWriter w(1, 1, 60.0f);
    const uint32_t joint = w.addJointBlock(content::EflWriter::kJointFullSize);
    w.setJointOffset(0, joint);
    w.setJointScale(joint, 1.0f);
    w.setJoint(joint, 0, 0, {0, 0, 0}, -1, {0, 0, 0, 1});
    const uint32_t common = w.addCommonBlock(), particle = w.addSpriteBlock(), channel = w.addChannelBlock(),
                   emitter = w.addBlock(256);
    w.setParticleCount(common, 1);
    w.setSeeds(common, 1, {5});
    w.setEmission(common, {1, 0}, {0, 0}, {1, 0}, {0, 0});
    w.setGeneratorScale(common, {1.0f, 0.0f});
    w.setEmitterScale(common, {{1.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 0.0f}});
    w.setPassMask(particle, 1);
    w.setU32(particle + 72, 0xFFFFFFFFu);
    w.setAlpha(particle, {255.0f, 0.0f});
    w.setSize(particle, {0.25f, 0.0f}, {0.0f, 0.0f}, 1.0f);
    w.setPattern(particle, 0x3, 0, 0, {0, 0}, 0.0f);
    w.setF32(emitter + 40, speed);
    for (uint32_t i = 0; i < 4; ++i) w.setF32(emitter + 80 + 8 * i, 1.0f);
    w.setU32(emitter + 120, 0x801);   // closed, linear
    w.setU32(emitter + 124, 1);
    w.setEntry(0, common, 0, particle, 0, channel, 1, emitter, 3);
    return w.build();
}

struct PathPicture : efxframe::EffectFrame {};

TEST_F(PathPicture, ASpriteOnAClosedPathCirclesTheEffect) {
    rTexture* dot = load<rTexture>(content::softDotTexture(content::kSampleDotSize));
    rEffectAnim* anim = load<rEffectAnim>(content::sampleDotAnim());
    ASSERT_NE(dot, nullptr);
    ASSERT_NE(anim, nullptr);
    // A square of side 40 about the origin in the view plane: a loop of
    // 160 at 8 a step is 20 steps.
    rEffectList* list = effectList(pathSpriteList(8.0f), dot, anim);
    ASSERT_NE(list, nullptr);
    rEffectList::cResourceSet* set = list->getResourceSet(0);
    ASSERT_NE(set, nullptr);
    set->mMissing = 0;
    {
        content::EfsWriter s;
        std::vector<content::EfsWriter::Vertex> v;
        for (const auto& p : {std::array<float, 2>{-20, -20}, {20, -20}, {20, 20}, {-20, 20}})
            v.push_back({{p[0], p[1], 0}, {0, 0, 0, 0}, {0, 0, 1}, {0, 0, 0}});
        s.addPart(v);
        set->mpChildStrip = load<rEffectStrip>(s.build());
        ASSERT_NE(set->mpChildStrip, nullptr);
        set->mpChildStrip->addRef();   // the set releases its own reference
    }
    auto* e = new uEffect;
    e->setBeFlag(cUnit::BE_ACTIVE);
    e->setParticleVolume(2);
    e->setEffectList(list);
    ASSERT_NE(e->getGenerators(), nullptr);
    ASSERT_TRUE(addEffect(e));
    float ox = 0, oy = 0;
    ASSERT_TRUE(project({0, 0, 0, 0}, &ox, &oy));
    float turned = 0, last = 0;
    bool have = false;
    uint32_t quadrants = 0, shown = 0;
    for (int f = 0; f < 48; ++f) {
        const efxframe::Picture p = frame();
        float cx = 0, cy = 0;
        if (!p.litCentre(kDark, &cx, &cy)) continue;
        ++shown;
        const float a = std::atan2(cy - oy, cx - ox);
        // Never at the centre: the path keeps its distance.
        EXPECT_GT(std::hypot(cx - ox, cy - oy), 10.0f) << f;
        quadrants |= 1u << ((cx > ox ? 1 : 0) | (cy > oy ? 2 : 0));
        if (have) {
            float d = a - last;
            while (d > 3.14159265f) d -= 6.2831853f;
            while (d < -3.14159265f) d += 6.2831853f;
            // Always the same way round, a step at most a quarter turn.
            EXPECT_LT(std::fabs(d), 1.6f) << f;
            turned += d;
        }
        last = a, have = true;
    }
    EXPECT_GT(shown, 40u);
    EXPECT_EQ(quadrants, 0xFu);
    // 48 frames of a 20-step loop at one or more steps a frame: two turns or more.
    EXPECT_GT(std::fabs(turned), 2.0f * 6.2831853f - 0.5f);
}

} // namespace pathpicture
