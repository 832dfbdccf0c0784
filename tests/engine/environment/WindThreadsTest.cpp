// A wind field stepping on one move line while grass-style readers on two
// others sample it in the same frames: every sample is the field as the
// frame before or this frame published it, never a grid in the middle of
// a step. Run under ThreadSanitizer by make tsan.
#include "engine/app/sMain.h"
#include "engine/collision/KxRandom.h"
#include "engine/environment/uWind.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int kWindFrames = 48;
constexpr int kWindProbes = 24;

vector3 windProbe(int k) {
    // Spread over the rectangle and through the plane generators' reach.
    return {-195.0f + float((k * 37) % 390), 0.0f, -195.0f + float((k * 53) % 390), 0.0f};
}

void setUpThreadedWind(uWind& w) {
    w.mUpdateInterval = 0.5f;
    for (auto& g : w.mWindGenerator) g.mLogisticTime = 1;
    w.mWindGenerator[3].mBeFlag = true;
    w.start();
}

TEST(WindThreads, ReadersOnOtherLinesSeeOnlyPublishedFields) {
    auto main = std::make_unique<sMain>();
    main->mDeltaTime = 1.0f;
    const KxRandom saved = gRandom;
    // The frames as one line alone sees them.
    std::vector<vector3> expect((kWindFrames + 1) * kWindProbes);
    {
        uWind ref;
        setUpThreadedWind(ref);
        for (int k = 0; k < kWindProbes; ++k) expect[k] = ref.getWind(windProbe(k));
        for (int f = 1; f <= kWindFrames; ++f) {
            ref.move();
            for (int k = 0; k < kWindProbes; ++k) expect[f * kWindProbes + k] = ref.getWind(windProbe(k));
        }
    }
    gRandom = saved;
    uWind wind;
    setUpThreadedWind(wind);
    std::barrier frame(3);
    std::atomic<int> mismatches{0}, samples{0};
    const auto reader = [&](int offset) {
        for (int f = 1; f <= kWindFrames; ++f) {
            for (int pass = 0; pass < 6; ++pass) {
                for (int k = offset; k < kWindProbes; k += 2) {
                    const vector3 v = wind.getWind(windProbe(k));
                    const vector3& a = expect[(f - 1) * kWindProbes + k];
                    const vector3& b = expect[f * kWindProbes + k];
                    const bool before = v.x == a.x && v.y == a.y && v.z == a.z;
                    const bool after = v.x == b.x && v.y == b.y && v.z == b.z;
                    if (!before && !after) mismatches.fetch_add(1);
                    samples.fetch_add(1, std::memory_order_relaxed);
                }
            }
            frame.arrive_and_wait();
        }
    };
    std::thread r0(reader, 0), r1(reader, 1);
    for (int f = 1; f <= kWindFrames; ++f) {
        wind.move();
        frame.arrive_and_wait();
    }
    r0.join();
    r1.join();
    gRandom = saved;
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_GT(samples.load(), 0);
    // The field did change over the frames.
    bool changed = false;
    for (int k = 0; k < kWindProbes; ++k) changed = changed || expect[k].x != expect[kWindFrames * kWindProbes + k].x;
    EXPECT_TRUE(changed);
}

} // namespace
