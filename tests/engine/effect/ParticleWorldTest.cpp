// Particles against a real static world: the effect's collision casts over
// a registered floor body, the bounce script of particle_bounce_golden.py
// replayed on it, the sphere cast, and the zero-length segment.
#include "engine/effect/particle/cParticleGenerator.h"
#include "engine/app/sMain.h"
#include "engine/collision/sCollision.h"
#include "engine/collision/sCollisionQuery.h"
#include "tests/engine/effect/EffectUnitFixture.h"
#include "tests/engine/effect/PlayedGenerators.h"
#include "tests/engine/physics/FloorBody.h"

#include <gtest/gtest.h>

#include <cmath>

namespace worldtest {

#include "tests/engine/effect/particle_bounce_golden.inc"

using content::EflWriter;
using Played = efxtest::PlayedList<uEffect>;

// The floor y = 0, 40 wide, registered as the only static body.
struct FloorWorld {
    sMain main;
    sCollision sys;
    FloorWorld() {
        main.update();
        uint32_t index = sCollision::kNoSbc;
        rCollision* r = physicstest::floorBody(20.0f);
        sys.queueSbcRegist(r, &index, 0xFFFFFFFFu, 0);
        sys.beginFrame();
        sys.update();
        r->release();
    }
};

// One ballistic particle (shape 1) dropped from the effect's place with the
// gravity g, a collision block of the bounces, factor, end action and flags.
EflWriter dropList(float gravity, uint16_t bounces, float factor, uint8_t action, uint8_t flags, float radius = 0) {
    EflWriter w(1, 1);
    const uint32_t j = w.addJointBlock(EflWriter::kJointFullSize);
    w.setJointOffset(0, j);
    w.setJointScale(j, 1.0f);
    w.setJoint(j, 0, 0, {0, 0, 0}, -1, {0, 0, 0, 1});
    const uint32_t common = w.addCommonBlock(), particle = w.addParticleBlock(), channel = w.addChannelBlock();
    const uint32_t e = w.addEmitterBlock();
    w.setParticleCount(common, 4);
    w.setSeeds(common, 1, {77});
    w.setEmission(common, {1, 0}, {0, 0}, {1, 0}, {0, 0});
    w.setGeneratorScale(common, {1.0f, 0.0f});
    w.setEmitterScale(common, {{1.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 0.0f}});
    w.setEmitterAxes(e, 2, 0);
    w.setFlight(e, {{0, 0}, {0, 0}, {0, 0}}, {0, 0}, {gravity, 0}, {0, 0});
    const uint32_t c = w.addCollisionBlock(e);
    w.setU8(c + 0, action);
    w.setU8(c + 1, flags);
    w.setF32(c + 8, radius);
    w.setU16(c + 36, bounces);
    w.setF32(c + 40, factor);
    w.setEntry(0, common, 0, particle, 22, channel, 1, e, 1);
    return w;
}

TEST(ParticleWorld, DroppedOntoTheFloorBodyAgainstTheScript) {
    FloorWorld world;
    // The script's floor lies 1 below the start: the effect stands at y = 1.
    for (const BounceGoldenCase& c : kBounceGolden) {
        Played p(dropList(c.gravity, c.bounces, c.factor, c.action, 0x1 | 0x20), 2,
                 [](uEffect& e) { e.mPos = {0.0f, 1.0f, 0.0f, 0.0f}; });
        cParticleGenerator* g = p.gen();
        ASSERT_NE(g, nullptr) << c.name;
        for (uint32_t f = 0; f < c.frames; ++f) {
            p.frame();
            const ParticleHeader* q = g->mpActiveHead;
            if (std::isnan(c.y[f])) {
                EXPECT_EQ(q, nullptr) << c.name << " frame " << f + 1;
                continue;
            }
            ASSERT_NE(q, nullptr) << c.name << " frame " << f + 1;
            const vector4 at = q->mPos[q->newest()];
            EXPECT_NEAR(at.y, c.y[f] + 1.0f, 2e-5) << c.name << " frame " << f + 1;
            EXPECT_NEAR(at.x, 0.0f, 1e-6) << c.name;
            EXPECT_NEAR(at.z, 0.0f, 1e-6) << c.name;
        }
    }
}

TEST(ParticleWorld, SpheresStopAboveTheFloorAndSegmentsNeedALength) {
    FloorWorld world;
    // A sphere of radius 0.25 falling fast onto the floor never sinks below
    // its radius, bounces and rises again.
    Played p(dropList(0.05f, 3, 0.9f, 0, 0x10, 0.25f), 2, [](uEffect& e) { e.mPos = {0.0f, 2.0f, 0.0f, 0.0f}; });
    cParticleGenerator* g = p.gen();
    ASSERT_NE(g, nullptr);
    float lowest = 10.0f, prev = 2.0f;
    bool rose = false;
    for (int f = 0; f < 20; ++f) {
        p.frame();
        const ParticleHeader* q = g->mpActiveHead;
        ASSERT_NE(q, nullptr);
        const float y = q->mPos[q->newest()].y;
        lowest = std::min(lowest, y);
        rose = rose || y > prev + 1e-4f;
        prev = y;
    }
    EXPECT_GE(lowest, 0.25f - 1e-4f);
    EXPECT_TRUE(rose);
    // A segment shorter than the length threshold never reaches the world.
    sCollision::TriangleInfo hit;
    const vector4 seg[2] = {{0, 1e-4f, 0, 0}, {0, -1e-4f, 0, 0}}, across[2] = {{0, 1, 0, 0}, {0, -1, 0, 0}};
    EXPECT_EQ(p.e->testParticleCollisionLine(&hit, nullptr, seg, nullptr), 0u);
    EXPECT_NE(p.e->testParticleCollisionLine(&hit, nullptr, across, nullptr), 0u);
    EXPECT_NEAR(hit.mHitPos.y, 0.0f, 1e-5);
    EXPECT_NEAR(hit.mHitNormal.y, 1.0f, 1e-5);
}


// A particle emitted at the effect's place with a start cast of half length
// 2 and offset 0.25 (placement flags as given, direction mode 3: the
// effect's own direction).
EflWriter castList(uint8_t placement) {
    EflWriter w(1, 1);
    const uint32_t j = w.addJointBlock(EflWriter::kJointFullSize);
    w.setJointOffset(0, j);
    w.setJointScale(j, 1.0f);
    w.setJoint(j, 0, 0, {0, 0, 0}, -1, {0, 0, 0, 1});
    const uint32_t common = w.addCommonBlock(), particle = w.addParticleBlock(), channel = w.addChannelBlock();
    const uint32_t e = w.addEmitterBlock();
    w.setParticleCount(common, 4);
    w.setSeeds(common, 1, {77});
    w.setEmission(common, {1, 0}, {0, 0}, {1, 0}, {0, 0});
    w.setGeneratorScale(common, {1.0f, 0.0f});
    w.setEmitterScale(common, {{1.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 0.0f}});
    w.setPlacementFlags(common, placement);
    w.setDirectionMode(common, 3);
    w.setDirectionWeight(common, {1.0f, 0.0f});
    w.setF32(common + 212, 2.0f);
    w.setF32(common + 216, 0.25f);
    w.setEntry(0, common, 0, particle, 22, channel, 1, e, 0);
    return w;
}

TEST(ParticleWorld, TheStartCastPlacesOnTheFloorOrRefusesTheBirth) {
    FloorWorld world;
    struct Case {
        const char* what;
        uint8_t placement;
        vector4 at, dir;
        bool born;
        float y, dirY;
    } cases[] = {
        {"down the direction onto the floor, the normal as direction", 0x30, {3, 1.5f, -2, 0}, {0, -1, 0, 0}, true,
         0.25f, 1.0f},
        {"beside the floor: nothing hit, nothing born", 0x30, {30, 1.5f, 0, 0}, {0, -1, 0, 0}, false, 0, 0},
        {"the floor out of reach", 0x30, {3, 2.5f, -2, 0}, {0, -1, 0, 0}, false, 0, 0},
        {"no cast asked for", 0x00, {3, 1.5f, -2, 0}, {0, -1, 0, 0}, true, 1.5f, -1.0f},
    };
    for (const Case& k : cases) {
        Played p(castList(k.placement), 2, [&](uEffect& e) {
            e.mPos = {k.at.x, k.at.y, k.at.z, 0.0f};
            e.mDir = {k.dir.x, k.dir.y, k.dir.z, 0.0f};
        });
        cParticleGenerator* g = p.gen();
        ASSERT_NE(g, nullptr) << k.what;
        p.frame();
        const ParticleHeader* q = g->mpActiveHead;
        ASSERT_EQ(q != nullptr, k.born) << k.what;
        if (!q) continue;
        const vector4 at = q->mPos[q->older()];
        EXPECT_NEAR(at.x, k.at.x, 1e-5) << k.what;
        EXPECT_NEAR(at.y, k.y, 1e-5) << k.what;
        EXPECT_NEAR(at.z, k.at.z, 1e-5) << k.what;
        const auto* e = static_cast<const ParticleEmitterRecord*>(g->getEmitterRecord(q));
        EXPECT_NEAR(e->mDirection.y, k.dirY, 1e-5) << k.what;
    }
}

} // namespace worldtest
