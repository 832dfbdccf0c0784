// Grass on threads, as the frame runs it: two parallel move lines create
// and destroy grass marks and grass units and move two units that share
// one resource (both sampling the same wind field into its clusters); then
// two job threads record the grass draws, which read the mark list, the
// clusters' wind blocks and the settings' wind values. Run under
// ThreadSanitizer by make tsan.
#include "content/GrsWriter.h"
#include "engine/app/sMain.h"
#include "engine/core/KxStream.h"
#include "engine/environment/rGrass.h"
#include "engine/environment/sGrass.h"
#include "engine/environment/uGrass.h"
#include "engine/environment/uGrassMark.h"
#include "engine/environment/uWind.h"
#include "tests/engine/scene/SceneSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <memory>
#include <thread>
#include <vector>

namespace {

struct GrassThreads : SceneFixture {};

TEST_F(GrassThreads, MarksAndUnitsComeAndGoWhileDrawsRecord) {
    constexpr int kFrames = 24, kJobs = 2;
    sMain main;
    main.mFps = 30.0f;
    main.mDeltaTime = 10.0f;   // a sampling every few frames
    sGrass grass;
    content::grs::FieldPlan plan;
    plan.cellsPerSide = 3;
    plan.bladesPerCluster = 4;
    const std::vector<uint8_t> bytes = content::grs::write(content::grs::field(plan));
    auto* r = new rGrass;
    KxMemoryStream in(const_cast<uint8_t*>(bytes.data()), uint32_t(bytes.size()), KxMemoryStream::FLAG_READ);
    ASSERT_TRUE(r->load(&in));
    uWind wind;
    wind.setBeFlag(cUnit::BE_ACTIVE);
    std::unique_ptr<uGrass> units[kJobs];
    for (auto& u : units) {
        u = std::make_unique<uGrass>(r);
        u->mpWind = &wind;
        u->setShaderMode(3);
    }
    const auto body = [&](cDraw& d) {
        matrix44 view, proj;
        view.setLookAtRH({0, 400, -1500, 0}, {0, 0, 0, 0}, {0, 1, 0, 0});
        proj.setPerspectiveFovRH(10.0f, 100000.0f, 1.2f, 1.0f);
        d.setCamera(&view.m[0][0], &proj.m[0][0], {0, 0, 64, 64}, 100.0f);
        d.mGroupMask = 1;
    };
    learnPrograms([&](cDraw& d) {
        body(d);
        units[0]->move();
        units[0]->draw(&d);
    });
    setMultiThreadFlag(true);
    cDraw pieces[kJobs];
    std::atomic<int> marked{0};
    std::barrier moveStart(kJobs + 1), moveEnd(kJobs + 1), recordStart(kJobs + 1), recordEnd(kJobs + 1);
    std::vector<std::thread> threads;
    for (int j = 0; j < kJobs; ++j)
        threads.emplace_back([&, j] {
            std::unique_ptr<uGrassMarkPoint> mark;
            for (int f = 0; f < kFrames; ++f) {
                // A move line of its own: its mark and a short-lived unit come and go.
                moveStart.arrive_and_wait();
                mark = std::make_unique<uGrassMarkPoint>(float(100 * j), 0.0f, float(10 * f), 5000.0f);   // reaches every cluster
                mark->setBeFlag(cUnit::BE_ACTIVE);
                mark->mUnitFlags |= cUnit::FLAG_DRAW | cUnit::FLAG_DISP;
                mark->moveAfter();
                { uGrass passing(r); }
                units[j]->move();
                moveEnd.arrive_and_wait();
                // A draw job: every unit into this thread's piece.
                recordStart.arrive_and_wait();
                body(pieces[j]);
                for (auto& u : units) u->draw(&pieces[j]);
                if (const float* b = floats(pieces[j], sGrass::kMarkBlock); b && b[2] == 2.0f) marked.fetch_add(1);   // both lines' marks
                recordEnd.arrive_and_wait();
            }
        });
    cDraw& frame = draw();
    body(frame);
    for (int f = 0; f < kFrames; ++f) {
        moveStart.arrive_and_wait();
        moveEnd.arrive_and_wait();
        frame.split(pieces, kJobs);
        recordStart.arrive_and_wait();
        recordEnd.arrive_and_wait();
        frame.merge(pieces, kJobs);
    }
    for (std::thread& t : threads) t.join();
    setMultiThreadFlag(false);
    endDraw();
    EXPECT_EQ(marked.load(), kFrames * kJobs);
    EXPECT_EQ(grass.getMarkNum(), 0u);
    EXPECT_EQ(grass.getGrassNum(), 2u);
    for (auto& u : units) u.reset();
    r->release();
}

} // namespace
