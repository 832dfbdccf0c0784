// The occlusion system under threads, as the frame runs it: job threads
// set up their views at once while the update thread moves the occluders'
// mover and shifts the world; between frames the views are reset and
// shadows register and unregister with the shadow system. Run by make tsan.
#include "engine/app/cSystem.h"
#include "engine/core/KxMatrixOps.h"
#include "engine/light/sOccluder.h"
#include "engine/light/sShadow.h"
#include "engine/light/uOccluder.h"
#include "engine/light/uShadow.h"
#include "tests/engine/light/LightTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <memory>
#include <thread>
#include <vector>

namespace {

} // namespace

TEST(OcclusionThreads, JobThreadsSetUpViewsWhileTheMoverMoves) {
    constexpr int kJobs = 4, kFrames = 60, kViewsPerJob = 20;
    std::unique_ptr<sOccluder> ownOccluder(IOccluder() ? nullptr : new sOccluder);
    std::unique_ptr<sShadow> ownShadow(IShadow() ? nullptr : new sShadow);
    sOccluder* s = IOccluder();
    sShadow* shadows = IShadow();
    ASSERT_NE(s, nullptr);
    ASSERT_NE(shadows, nullptr);
    s->reset();
    setMultiThreadFlag(true);
    // A wall 100 wide at depth 100; the mover shifts it by at most 5.
    uOccluder wall;
    wall.mQuad[0] = {50, 50, -100, 0};
    wall.mQuad[1] = {-50, 50, -100, 0};
    wall.mQuad[2] = {-50, -50, -100, 0};
    wall.mQuad[3] = {50, -50, -100, 0};
    auto mover = std::make_unique<uOccluderMover>();
    const FrontCamera cam;
    std::atomic<int> wrong{0}, views{0};
    std::barrier start(kJobs + 1), end(kJobs + 1);
    std::vector<std::thread> jobs;
    for (int j = 0; j < kJobs; ++j)
        jobs.emplace_back([&] {
            for (int f = 0; f < kFrames; ++f) {
                start.arrive_and_wait();
                for (int v = 0; v < kViewsPerJob; ++v) {
                    const uint32_t view = s->setupView(cam.m, cam.mi);
                    if (!view) continue;
                    views.fetch_add(1);
                    // Straight behind the wall stays hidden wherever the
                    // mover holds it; far to the side never is.
                    if (!hiddenInView(*s, view, 0, 0, -300, 5)) wrong.fetch_add(1);
                    if (hiddenInView(*s, view, 2000, 0, -300, 5)) wrong.fetch_add(1);
                }
                end.arrive_and_wait();
            }
        });
    std::vector<std::unique_ptr<uSpotShadow>> registered;
    for (int f = 0; f < kFrames; ++f) {
        start.arrive_and_wait();
        // The mover moves and the world shifts while the views are set up.
        for (int k = 0; k < 50; ++k) {
            mover->mPos = {float((f + k) % 6), 0, 0, 0};
            mover->moveAfter();
            const float shift[3] = {float(k % 3), 0, 0};
            s->notify(0, reinterpret_cast<uintptr_t>(shift));
        }
        end.arrive_and_wait();
        // Between frames: the views go, shadows come and go.
        s->reset();
        if (f % 3 == 2 && !registered.empty()) registered.erase(registered.begin());
        else registered.push_back(std::make_unique<uSpotShadow>());
    }
    for (std::thread& t : jobs) t.join();
    setMultiThreadFlag(false);
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(views.load(), kJobs * kFrames * kViewsPerJob);
    EXPECT_EQ(shadows->mNodes.getLength(), registered.size());
    registered.clear();
    EXPECT_EQ(shadows->mNodes.getLength(), 0u);
    s->notify(0, 0);
    mover.reset();
}
