// Swing shapes 8 and 11 on real lists: the swung place per move against
// particle_swing_golden.py, a swing of nothing flying as its drag shape,
// and a turned plane.
#include "engine/effect/particle/ParticleRecords.h"
#include "engine/effect/particle/cParticleGenerator.h"
#include "tests/engine/effect/EffectUnitFixture.h"
#include "tests/engine/effect/PlayedGenerators.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace swingtest {

#include "tests/engine/effect/particle_swing_golden.inc"

using content::EflWriter;
using Played = efxtest::PlayedList<uEffect>;

// The defaults give no swing: amplitude and its rate are 0, and a damping factor of 1 leaves a
// rate unchanged. A test sets only the fields it is about.
struct Swing {
    uint32_t shape = 8;
    float amp = 0, ampRate = 0, ampDamp = 1, phase = 0, phaseRate = 0, phaseDamp = 1;
    float planeX = 0;
    float speed = 0, gravity = 0;
    float angleX = 0;   // of the flight
};

// The joint sits at the origin and the joint, generator and emitter scales are all 1, so positions
// can be compared with the script's numbers without conversion.
EflWriter swingList(const Swing& c) {
    EflWriter w(1, 1);
    const uint32_t j = w.addJointBlock(EflWriter::kJointFullSize);
    w.setJointOffset(0, j);
    w.setJointScale(j, 1.0f);
    w.setJoint(j, 0, 0, {0, 0, 0}, -1, {0, 0, 0, 1});
    const uint32_t common = w.addCommonBlock(), particle = w.addParticleBlock(), channel = w.addChannelBlock();
    const uint32_t e = w.addPathEmitterBlock();   // room for the swing fields
    w.setParticleCount(common, 32);
    // The seed is fixed and the swing and flight values below have a range of 0, so two lists
    // built from equal Swing values play alike.
    w.setSeeds(common, 1, {77});
    w.setEmission(common, {1, 0}, {0, 0}, {1, 0}, {0, 0});
    w.setGeneratorScale(common, {1.0f, 0.0f});
    w.setEmitterScale(common, {{1.0f, 0.0f}, {1.0f, 0.0f}, {1.0f, 0.0f}});
    w.setEmitterAxes(e, 2, 0);
    w.setFlight(e, {{c.angleX, 0}, {0, 0}, {0, 0}}, {c.speed, 0}, {c.gravity, 0}, {1.0f, 0});
    EflWriter::SwingFields f;
    f.plane[0] = {c.planeX, 0};
    f.amplitude = {c.amp, 0}, f.amplitudeRate = {c.ampRate, 0}, f.amplitudeDamping = c.ampDamp;
    f.phase = {c.phase, 0}, f.phaseRate = {c.phaseRate, 0}, f.phaseDamping = c.phaseDamp;
    w.setSwing(e, f);
    // The shape is chosen only here. The swing fields are written for every shape, so shapes 2 and
    // 10 get the same blocks as 8 and 11.
    w.setEntry(0, common, 0, particle, 22, channel, 1, e, c.shape);
    return w;
}

// Speed and gravity stay 0, so the swing alone takes the particle away from the origin. Each
// golden case plays four times, for two shapes and two planes, each time from a fresh list.
TEST(ParticleSwing, CirclesAgainstTheScript) {
    for (const SwingGoldenCase& g : kSwingGolden) {
        for (uint32_t shape : {8u, 11u}) {
            for (float planeX : {0.0f, 1.5707964f}) {
                Swing c;
                c.shape = shape;
                c.amp = g.amp, c.ampRate = g.ampRate, c.ampDamp = g.ampDamp;
                c.phase = g.phase, c.phaseRate = g.phaseRate, c.phaseDamp = g.phaseDamp;
                c.planeX = planeX;
                Played p(swingList(c));
                cParticleGenerator* gen = p.gen();
                ASSERT_NE(gen, nullptr) << g.name;
                for (uint32_t f = 0; f < g.moves; ++f) {
                    p.frame();
                    const ParticleHeader* q = gen->mpActiveHead;   // the one-shot's only particle
                    ASSERT_NE(q, nullptr) << g.name;
                    ASSERT_EQ(q->mPos[0].w, 0.0f);
                    // The particle's age picks the golden row, not the frame counter: age 1 reads
                    // pos[0]. The two asserts keep a - 1 inside the row, as an age of 0 would wrap
                    // around.
                    const uint32_t a = q->mAge;
                    ASSERT_GE(a, 1u);
                    ASSERT_LE(a, g.moves);
                    const float* w = g.pos[a - 1];
                    const vector4 at = q->mPos[q->newest()];
                    // The tolerance grows with the radius the swing can reach. Amplitude 2 with
                    // rate 0.1 at age 5 gives 2 + 10 * 0.1 * 5 = 7, so 1.4e-4; small swings keep
                    // the floor of 2e-5.
                    const float tol = 2e-5f * std::max(1.0f, std::fabs(g.amp) + 10.0f * std::fabs(g.ampRate) * a);
                    // A turn about X leaves x alone, so one script value serves both planes.
                    EXPECT_NEAR(at.x, w[0], tol) << g.name << " move " << a;
                    if (planeX == 0.0f) {
                        // The unturned circle keeps y at 0.
                        EXPECT_EQ(at.y, 0.0f) << g.name;
                        EXPECT_NEAR(at.z, w[2], tol) << g.name << " move " << a;
                    } else {
                        // A quarter turn about X stands the circle up.
                        EXPECT_NEAR(std::fabs(at.y), std::fabs(w[2]), tol) << g.name << " move " << a;
                        // The float angle is not exactly a quarter turn, so z is near 0 rather
                        // than equal to it.
                        EXPECT_NEAR(at.z, 0.0f, tol) << g.name << " move " << a;
                    }
                    // The record's base is the centre of the circle. It has to stay at the origin,
                    // or the swing offset would add up from move to move.
                    const auto* s = static_cast<const SwingEmitterRecord*>(gen->getEmitterRecord(q));
                    EXPECT_NEAR(s->mBase.x, 0.0f, 1e-6f);
                    EXPECT_NEAR(s->mBase.z, 0.0f, 1e-6f);
                }
            }
        }
    }
}

TEST(ParticleSwing, NoSwingFliesAsItsDragShape) {
    // Amplitude and rate 0: shapes 8 and 11 fly exactly as 2 and 10.
    for (uint32_t shape : {8u, 11u}) {
        Swing c;
        c.shape = shape;
        c.speed = 0.3f, c.gravity = 0.02f, c.angleX = 0.4f;
        // The phase keeps running, which must not show while the amplitude is 0.
        c.phaseRate = 0.7f;
        Swing d = c;
        d.shape = shape == 8 ? 2 : 10;
        Played a(swingList(c)), b(swingList(d));
        ASSERT_NE(a.gen(), nullptr);
        ASSERT_NE(b.gen(), nullptr);
        for (int f = 0; f < 12; ++f) {
            a.frame(), b.frame();
            const ParticleHeader *p = a.gen()->mpActiveHead, *q = b.gen()->mpActiveHead;
            ASSERT_NE(p, nullptr);
            ASSERT_NE(q, nullptr);
            // Both position copies are compared, since the displayed place lies between them.
            for (uint32_t k = 0; k < 2; ++k) {
                EXPECT_FLOAT_EQ(p->mPos[k].x, q->mPos[k].x) << shape << " frame " << f;
                EXPECT_FLOAT_EQ(p->mPos[k].y, q->mPos[k].y) << shape << " frame " << f;
                EXPECT_FLOAT_EQ(p->mPos[k].z, q->mPos[k].z) << shape << " frame " << f;
            }
            // It does move.
            if (f > 2) {
                // Without this check two particles standing still would pass as equal. The first
                // three frames are left out, as the path is still short.
                EXPECT_GT(std::fabs(p->mPos[p->newest()].y), 0.01f);
            }
        }
    }
}

} // namespace swingtest
