// The lights' double-buffered constants under threads, as the frame runs
// them: the update thread moves the lights (flip, then the new half), job
// threads record the frame (each light's ambient term and the block it
// binds), and a render thread reads the recorded blocks during the next
// frame while the update thread fills the other half. Run by make tsan.
#include "engine/light/uLight.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <cmath>
#include <thread>
#include <vector>

namespace {

TEST(LightThreads, TheRenderThreadReadsLastFramesBlocksWhileTheUpdateWritesTheNext) {
    constexpr int kLights = 16, kFrames = 300, kJobs = 2;
    std::vector<uLight*> lights;
    for (int i = 0; i < kLights; ++i) {
        if (i % 2) {
            auto* s = new uSpotLight;
            s->mPos = {float(i), 100, 0, 0};
            s->mDir = {0, -1, 0, 0};
            lights.push_back(s);
        } else {
            auto* p = new uPointLight;
            p->mPos = {float(i), 50, 0, 0};
            lights.push_back(p);
        }
    }
    // Blocks recorded in frame f, read by the render thread during frame f + 1.
    std::vector<const LightConstants*> recorded[2];
    for (auto& r : recorded) r.assign(kLights, nullptr);
    std::atomic<int> frame{-1};
    std::atomic<bool> quit{false};
    std::atomic<int> rendered{-1};
    double renderSum = 0.0, ambientSum[kJobs] = {};
    std::barrier recordStart(kJobs + 1), recordEnd(kJobs + 1);

    std::thread render([&] {
        int done = -1;
        while (!quit.load()) {
            const int f = frame.load();
            if (f <= done) {
                std::this_thread::yield();
                continue;
            }
            for (const LightConstants* c : recorded[f & 1])
                for (const auto& reg : c->r) renderSum += reg[0] + reg[1] + reg[2] + reg[3];
            done = f;
            rendered.store(f);
        }
    });
    std::vector<std::thread> jobs;
    for (int j = 0; j < kJobs; ++j)
        jobs.emplace_back([&, j] {
            for (int f = 0; f < kFrames; ++f) {
                recordStart.arrive_and_wait();
                for (int i = j; i < kLights; i += kJobs) {
                    float out[36] = {};
                    if (lights[size_t(i)]->getAmbient(nullptr, {{0, 0, 0}, 10}, out)) ambientSum[j] += out[0];
                    recorded[f & 1][size_t(i)] = &lights[size_t(i)]->current();
                }
                recordEnd.arrive_and_wait();
            }
        });
    for (int f = 0; f < kFrames; ++f) {
        // The move pass: the render thread may still read frame f - 1's blocks.
        for (size_t i = 0; i < lights.size(); ++i) {
            uLight* l = lights[i];
            l->move();
            if (auto* p = kxCast<uPointLight>(l)) p->mPos.x = float(f % 50);
            if (auto* s = kxCast<uSpotLight>(l)) s->mDir = {std::sin(float(f) * 0.05f), -1, 0, 0};
            l->moveAfter();
        }
        // The frame before this one has been executed before its half is written again.
        while (rendered.load() < f - 1) std::this_thread::yield();
        recordStart.arrive_and_wait();
        recordEnd.arrive_and_wait();
        frame.store(f);   // kicks the render thread with this frame's blocks
    }
    while (rendered.load() < kFrames - 1) std::this_thread::yield();
    quit.store(true);
    render.join();
    for (std::thread& t : jobs) t.join();
    EXPECT_TRUE(std::isfinite(renderSum));
    for (double a : ambientSum) EXPECT_TRUE(std::isfinite(a));
    for (uLight* l : lights) delete l;
}

} // namespace
