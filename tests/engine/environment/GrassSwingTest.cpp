// The swing parameters of the directional and point grass winds: target
// speeds, their following, the phases and the model swing against an
// independent script, and the Part's own figures.
#include "engine/app/sMain.h"
#include "engine/collision/KxRandom.h"
#include "engine/environment/uGrassWind.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>

namespace {
#include "SwingGolden.inc"

using Swing = uGrassWind::cSwingParameters;

struct GrassSwing : testing::Test {
    std::unique_ptr<sMain> main;
    KxRandom saved = gRandom;
    void SetUp() override {
        main = std::make_unique<sMain>();
        main->mFps = 60.0f;
        main->mDeltaTime = 1.0f;
    }
    void TearDown() override {
        main.reset();
        gRandom = saved;
    }
    // A frame of dt seconds.
    void frame(float dt) {
        main->mFps = 60.0f;
        main->mDeltaTime = dt * 60.0f;
    }
};

TEST_F(GrassSwing, SpeedsPhasesAndSwingsFollowTheScript) {
    for (const SwingCase& c : kSwingCases) {
        Swing s;
        s.mUseLogistic = c.logistic;
        s.mUseInterpolateSpeed = c.interp;
        s.mUpdateInterval = c.interval;
        s.mBasePhaseSpeed = c.base;
        s.mNoiseRate = c.noise;
        s.mBias = c.bias;
        gRandom.x = c.state[0];
        gRandom.y = c.state[1];
        gRandom.z = c.state[2];
        gRandom.w = c.state[3];
        frame(c.dt);
        for (unsigned i = 0; i < c.steps; ++i) {
            s.update(c.frequency, c.phaseRate);
            const float* r = c.rows[i];
            const float got[7] = {s.mPhaseSpeed, s.mPhaseSpeed2, s.mCurrentPhaseSpeed, s.mCurrentPhaseSpeed2,
                                  s.mPhase1,     s.mPhase2,      s.mPhase3};
            for (int k = 0; k < 7; ++k) EXPECT_NEAR(got[k], r[k], 2e-4) << c.name << ", step " << i << ", value " << k;
            for (int p = 0; p < 2; ++p) {
                vector4 out{};
                const vector3 at{c.positions[p][0], c.positions[p][1], c.positions[p][2], 0.0f};
                s.getSwing(out, at, c.offset);
                // Phases far out in space: allow for float rounding of the argument.
                const float tol = c.frequency > 100.0f && p == 1 ? 0.05f : 2e-4f;
                EXPECT_NEAR(out.x, r[7 + 3 * p], tol) << c.name << ", step " << i << ", position " << p;
                EXPECT_NEAR(out.y, r[8 + 3 * p], tol) << c.name << ", step " << i << ", position " << p;
                EXPECT_NEAR(out.z, r[9 + 3 * p], tol) << c.name << ", step " << i << ", position " << p;
            }
        }
    }
}

TEST_F(GrassSwing, ThePartsFigures) {
    // Logistic from the defaults: the first targets are the logistic values.
    Swing l;
    l.mUseLogistic = true;
    frame(1.0f / 60.0f);
    l.update(1.0f, 1.0f);
    EXPECT_NEAR(l.mPhaseSpeed, 0.989604f, 1e-6);
    EXPECT_NEAR(l.mPhaseSpeed2, 0.039204f, 1e-6);
    // A high base never gives a target above 1.
    Swing h;
    h.mBasePhaseSpeed = 0.9f;
    h.mUpdateInterval = 0.0f;
    for (int i = 0; i < 200; ++i) {
        h.update(1.0f, 1.0f);
        EXPECT_LE(h.mPhaseSpeed, 1.0f);
        EXPECT_GE(h.mPhaseSpeed, 0.4f);
    }
    // A long frame jumps to the targets while following is on.
    Swing j;
    frame(0.2f);
    j.update(1.0f, 1.0f);
    EXPECT_EQ(j.mCurrentPhaseSpeed, j.mPhaseSpeed);
    EXPECT_EQ(j.mCurrentPhaseSpeed2, j.mPhaseSpeed2);
    // A frame rate of 0 does not turn the phases into NaN.
    main->mFps = 0.0f;
    for (int i = 0; i < 10; ++i) j.update(1.0f, 1.0f);
    EXPECT_TRUE(std::isfinite(j.mPhase1) && std::isfinite(j.mPhase2) && std::isfinite(j.mPhase3));
}

TEST_F(GrassSwing, AJobThreadLeavesTheProgramsGeneratorAlone) {
    Swing s;
    s.mUpdateInterval = 0.0f;
    frame(1.0f / 60.0f);
    const KxRandom before = gRandom;
    // Start the job threads: from then on the main system tells its own thread from others.
    main->addJob(nullptr, +[](void*) {});
    main->runJobs(sMain::JOB_PLAIN);
    std::thread other([&] {
        for (int i = 0; i < 20; ++i) s.update(1.0f, 1.0f);
    });
    other.join();
    EXPECT_EQ(gRandom.w, before.w);
    s.update(1.0f, 1.0f);   // on this thread, the program's generator moves
    EXPECT_NE(gRandom.w, before.w);
}

} // namespace
