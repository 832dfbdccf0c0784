// The animation frame counter's step: forward and reverse, loop and clamp,
// the end report, and a stopped counter.
#include "engine/core/cFrameCounter.h"

#include <gtest/gtest.h>

namespace {

using F = cFrameCounter;

// Each case is one step of a fresh counter. A looping counter is moved by the frame count once
// when it leaves the cycle: 9.5 + 0.75 = 10.25 becomes 0.25, and 25.0 becomes 15.0, still outside
// it. Without LOOP a running counter is clamped, and the result is then false if REPORT_END is
// set.
TEST(FrameCounter, StepTable) {
    struct Case {
        const char* what;
        uint16_t flags;
        float frame, step, wantFrame;
        bool wantResult;
    };
    // Frame count 10, last frame 9 throughout.
    const Case cases[] = {
        {"forward loop wraps", F::RUNNING | F::LOOP, 9.5f, 0.75f, 0.25f, true},
        {"forward clamps at last + 0.999999, reporting", F::RUNNING | F::REPORT_END, 9.5f, 0.75f, 9.999999f, false},
        {"forward clamps silently", F::RUNNING, 9.5f, 0.75f, 9.999999f, true},
        {"forward inside the cycle", F::RUNNING | F::REPORT_END, 3.0f, 0.5f, 3.5f, true},
        {"exactly the frame count is past the end", F::RUNNING | F::REPORT_END, 9.5f, 0.5f, 9.999999f, false},
        {"reverse loop wraps from the top", F::RUNNING | F::REVERSE | F::LOOP, 0.25f, 0.5f, 9.75f, true},
        {"reverse clamps at 0, reporting", F::RUNNING | F::REVERSE | F::REPORT_END, 0.25f, 0.5f, 0.0f, false},
        {"reverse clamps silently", F::RUNNING | F::REVERSE, 0.25f, 0.5f, 0.0f, true},
        {"reverse reaching exactly 0 runs on", F::RUNNING | F::REVERSE | F::REPORT_END, 0.5f, 0.5f, 0.0f, true},
        {"one wrap per step", F::RUNNING | F::LOOP, 0.0f, 25.0f, 15.0f, true},
        {"stopped keeps its frame", F::LOOP | F::REPORT_END, 4.0f, 100.0f, 4.0f, true},
        {"stopped ignores reverse too", F::REVERSE | F::REPORT_END, 0.0f, 1.0f, 0.0f, true},
    };
    for (const Case& c : cases) {
        F f;
        f.mFlags = c.flags;
        // step() must leave mUser alone: the pattern has to come back unchanged.
        f.mUser = 0xBEEF;
        f.mFrameCount = 10;
        f.mLastFrame = 9;
        f.mFrame = c.frame;
        f.mStep = c.step;
        EXPECT_EQ(f.step(), c.wantResult) << c.what;
        EXPECT_FLOAT_EQ(f.mFrame, c.wantFrame) << c.what;
        EXPECT_EQ(f.mFlags, c.flags) << c.what;   // the step never clears a bit
        EXPECT_EQ(f.mUser, 0xBEEF) << c.what;
    }
}

// mFrame is not set here, so the test relies on a new counter starting at 0. Steps of 1.5 give
// 1.5, 3.0, then 4.5, which is past the count of 4 and becomes 3.999999. Further steps pass the
// end again.
TEST(FrameCounter, AClampedCounterReportsItsEndOnEveryStep) {
    F f;
    f.mFlags = F::RUNNING | F::REPORT_END;
    f.mFrameCount = 4;
    f.mLastFrame = 3;
    f.mStep = 1.5f;
    EXPECT_TRUE(f.step());
    EXPECT_TRUE(f.step());
    EXPECT_FLOAT_EQ(f.mFrame, 3.0f);
    EXPECT_FALSE(f.step());
    EXPECT_EQ(int(f.mFrame), 3);   // its integer part is the last frame
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(f.step());
    EXPECT_EQ(int(f.mFrame), 3);
    // A last frame other than count - 1 is where the counter rests.
    f.mLastFrame = 1;
    // 0 + 5 passes the end, and the counter rests at mLastFrame + 0.999999 although mFrameCount is
    // still 4.
    f.mFrame = 0.0f;
    f.mStep = 5.0f;
    EXPECT_FALSE(f.step());
    EXPECT_FLOAT_EQ(f.mFrame, 1.999999f);
}

} // namespace
