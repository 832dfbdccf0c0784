// One painted field drawn by two views at once, as the frame's draw jobs
// record them: each job collects the field's visible cells into its own
// piece of the frame while the other does the same; the moves between the
// frames grow the cached sets. Every block ends keyed in one entry only.
// Run under ThreadSanitizer by make tsan.
#include "content/Gr2Writer.h"
#include "engine/core/KxStream.h"
#include "engine/environment/rGrass2.h"
#include "engine/environment/rGrass2Setting.h"
#include "engine/environment/sGrass.h"
#include "engine/environment/uGrass2.h"
#include "tests/engine/scene/SceneSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace {

struct Grass2Threads : SceneFixture {};

TEST_F(Grass2Threads, TwoViewsDrawOneFieldAtOnce) {
    constexpr int kFrames = 12, kJobs = 2;
    sGrass grassSystem;
    content::gr2::PatchPlan plan;
    plan.online = true;
    plan.blocks = 3;
    const std::vector<uint8_t> bytes = content::gr2::write(content::gr2::paintedPatch(plan));
    auto* r = new rGrass2;
    KxMemoryStream in(const_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size()), KxMemoryStream::FLAG_READ);
    ASSERT_TRUE(r->load(&in));
    auto* s = new rGrass2Setting;
    s->getSetting(0).mRatio = 1.0f;
    r->setSetting(0, s);
    s->release();
    uGrass2 u;
    u.setGrass(r);
    r->release();
    u.start();
    u.mOneFrameTrial = 400;
    const auto look = [](cDraw& d) {
        matrix44 view, proj;
        view.setLookAtRH({0, 400, -900, 0}, {0, 0, 0, 0}, {0.0f, 1.0f, 0.0f, 0.0f});
        proj.setPerspectiveFovRH(10.0f, 1000000.0f, 1.2f, 1.0f);
        d.setCamera(&view.m[0][0], &proj.m[0][0], {0, 0, 64, 64}, 100.0f);
        d.mGroupMask = 1;
    };
    cDraw pieces[kJobs];
    std::atomic<uint32_t> seen{0};
    std::barrier start(kJobs + 1), end(kJobs + 1);
    std::vector<std::thread> jobs;
    for (int j = 0; j < kJobs; ++j)
        jobs.emplace_back([&, j] {
            std::vector<uGrass2::VisibleCell> out(uGrass2::kMaxCells);
            for (int f = 0; f < kFrames; ++f) {
                start.arrive_and_wait();
                look(pieces[j]);
                u.draw(&pieces[j]);
                seen.fetch_add(u.collectVisibleCells(&pieces[j], out.data()), std::memory_order_relaxed);
                end.arrive_and_wait();
            }
        });
    cDraw& frame = draw();
    look(frame);
    for (int f = 0; f < kFrames; ++f) {
        u.move();
        frame.split(pieces, kJobs);
        start.arrive_and_wait();
        end.arrive_and_wait();
        frame.merge(pieces, kJobs);
    }
    for (std::thread& t : jobs) t.join();
    endDraw();
    std::set<const rGrass2::Block*> keys;
    uint32_t keyed = 0;
    for (const auto& e : u.getCache().mEntries)
        if (e.mpKey) ++keyed, keys.insert(e.mpKey);
    EXPECT_EQ(keyed, r->getBlockNum());
    EXPECT_EQ(keys.size(), size_t(keyed));
    EXPECT_GT(seen.load(), 0u);
}

} // namespace
