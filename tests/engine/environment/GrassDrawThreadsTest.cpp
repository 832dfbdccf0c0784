// Grass-style draws recorded on job threads while the winds move frame
// after frame, as the frame runs them: the update thread moves the winds
// and updates the scene, then two job threads each record the winds of a
// few boxes into their own piece of the frame's context. Every recorded
// wind block holds the winds of its frame. Run under ThreadSanitizer by
// make tsan.
#include "engine/app/sMain.h"
#include "engine/environment/uGrassWind.h"
#include "tests/engine/scene/SceneSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <memory>
#include <thread>
#include <vector>

namespace {

struct GrassDrawThreads : SceneFixture {};

TEST_F(GrassDrawThreads, DrawsOnJobThreadsTakeTheWindsOfTheirFrame) {
    constexpr int kFrames = 40, kJobs = 2;
    sMain main;
    main.mFps = 30.0f;
    std::vector<std::unique_ptr<uGrassWind>> winds;
    for (int i = 0; i < 2; ++i) {
        auto* w = new uGrassWindDirection;
        w->mPhase = 1.0f + float(i);
        winds.emplace_back(w);
    }
    for (int i = 0; i < 3; ++i) {
        auto* p = new uGrassWindPoint;
        p->mPoint = {float(i) * 40.0f, 0, 0, 0};
        p->mAttenuation = 30.0f;
        p->mPhase = 0.5f + float(i);
        p->Priority = uint32_t(i);
        p->place();
        winds.emplace_back(p);
    }
    for (auto& w : winds) w->setBeFlag(cUnit::BE_ACTIVE);
    // Boxes that take every wind, and one far off that takes only the directional ones.
    const aabb boxes[3] = {{{-50, -50, -50, 0}, {150, 50, 50, 0}}, {{-10, -10, -10, 0}, {100, 10, 10, 0}},
                           {{5000, -10, 5000, 0}, {5010, 10, 5010, 0}}};
    const float counts[3] = {5, 5, 2};
    std::vector<float> phases;   // this frame's, written by the update thread only
    cDraw pieces[kJobs];
    std::atomic<int> wrong{0}, recorded{0};
    std::barrier recordStart(kJobs + 1), recordEnd(kJobs + 1);
    std::vector<std::thread> jobs;
    for (int j = 0; j < kJobs; ++j)
        jobs.emplace_back([&, j] {
            for (int f = 0; f < kFrames; ++f) {
                recordStart.arrive_and_wait();
                for (int b = j; b < 6; b += kJobs) {
                    cDraw& d = pieces[j];
                    scene->setupGrassWinds(&d, 8, boxes[b % 3], 0xFF, 0xFF, 1.0f, 1.0f, 1.0f);
                    const float* block = floats(d, 462);
                    if (!block || block[2] != counts[b % 3]) {
                        wrong.fetch_add(1);
                        continue;
                    }
                    std::vector<float> got;
                    for (uint32_t i = 0; i < uint32_t(block[2]); ++i) got.push_back(block[4 + 4 * i + 2]);
                    std::sort(got.begin(), got.end());
                    std::vector<float> want(phases.begin(), phases.begin() + ptrdiff_t(got.size() == 2 ? 2 : 5));
                    std::sort(want.begin(), want.end());
                    if (got != want) wrong.fetch_add(1);
                    recorded.fetch_add(1, std::memory_order_relaxed);
                }
                recordEnd.arrive_and_wait();
            }
        });
    cDraw& frame = draw();
    std::vector<float> first;
    for (int f = 0; f < kFrames; ++f) {
        // The move pass, then the scene's registry.
        phases.clear();
        for (auto& w : winds) {
            w->move();
            phases.push_back(w->mElapsedPhase);
        }
        if (f == 0) first = phases;
        scene->update();
        frame.split(pieces, kJobs);
        recordStart.arrive_and_wait();
        recordEnd.arrive_and_wait();
        frame.merge(pieces, kJobs);
    }
    for (std::thread& t : jobs) t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(recorded.load(), kFrames * 6);
    // The winds did move over the frames.
    EXPECT_NE(phases, first);
}

} // namespace
