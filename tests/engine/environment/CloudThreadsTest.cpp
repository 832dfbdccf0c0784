// Clouds moving on two threads between the weather's moves, as the unit
// passes run them: the weather writes its layers' lighting on the update
// thread, the clouds read it and their owner on the others. And clouds
// placed off the update thread draw from that thread's own generator.
// Run under ThreadSanitizer by make tsan.
#include "engine/app/sMain.h"
#include "engine/app/sUnit.h"
#include "engine/environment/rCloud.h"
#include "engine/environment/uWeather.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <memory>
#include <thread>
#include <vector>

namespace {

rCloud* threadKind() {
    auto* k = new rCloud;
    k->mElementNum = 4;
    k->mMirror = 3;
    k->mFrameRate30 = 1;
    k->mLifeTime = 20;
    k->mFadeRate = 0.25f;
    for (int i = 0; i < 4; ++i) k->mElementSize[i] = 10.0f, k->mElementStart[i] = uint16_t(3 * i);
    return k;
}

TEST(CloudThreads, CloudsMoveOnTwoThreadsBetweenWeatherMoves) {
    auto main = std::make_unique<sMain>();
    main->mFps = 30.0f;
    auto units = std::make_unique<sUnit>(32, 32);
    {
        auto w = std::make_unique<uWeather>();
        rCloud* kind = threadKind();
        for (int l = 0; l < 2; ++l) {
            uCloudControl& c = w->mCloudUnit[l];
            c.mMode = uint32_t(l);
            c.mFreq = 0.05f;
            c.mWind = {100.0f, 0.0f, 0.0f, 0.0f};
            c.setResource(0, kind);
            c.eventStart();
        }
        kind->release();
        w->start();
        w->mCloudUnit[0].spawnPreset(40, 0);
        std::vector<uCloud*> clouds;
        std::barrier frame(3);
        bool done = false;
        uint32_t lit[2] = {};
        const auto mover = [&](uint32_t half) {
            for (;;) {
                frame.arrive_and_wait();   // the weather has moved
                if (done) return;
                for (size_t i = half; i < clouds.size(); i += 2) {
                    clouds[i]->move();
                    if (clouds[i]->getOwner()) lit[half] += clouds[i]->makeLightBlock().mColor0.a;
                }
                frame.arrive_and_wait();   // the clouds have moved
            }
        };
        std::thread a(mover, 0u), b(mover, 1u);
        sUnit::MoveLine* line = units->getMoveLine(10);
        for (int f = 0; f < 40; ++f) {
            w->move();
            clouds.clear();
            for (uint32_t i = 0; i < units->getLineUnitCount(line); ++i) {
                auto* c = static_cast<uCloud*>(units->getLineUnit(line, i));
                if (c->getBeFlag() == cUnit::BE_NEW || c->getBeFlag() == cUnit::BE_ACTIVE) clouds.push_back(c);
            }
            frame.arrive_and_wait();
            frame.arrive_and_wait();
        }
        done = true;
        frame.arrive_and_wait();
        a.join();
        b.join();
        EXPECT_GT(lit[0] + lit[1], 0u);
        EXPECT_GT(units->getLineUnitCount(line), 40u);
    }
    units->reset();
}

TEST(CloudThreads, CloudsBuiltOnJobThreadsLeaveTheGameGeneratorAlone) {
    auto main = std::make_unique<sMain>();
    main->update();   // the job threads run
    rCloud* kind = threadKind();
    kind->mSeed = -1;
    struct Ctx {
        uCloudControl control;
        std::atomic<uint32_t> onUpdateThread{0};
    } ctx;
    ctx.control.setResource(0, kind);
    kind->release();
    const KxRandom before = gRandom;
    for (uint32_t job = 0; job < 32; ++job)
        main->addJob(&ctx, +[](void* o, uint32_t) {
            auto* c = static_cast<Ctx*>(o);
            uCloud cloud(&c->control);
            c->control.placeCloud(&cloud);
            cloud.mpOwner = nullptr;
            if (IMain()->getJobThreadIndex() == 0) ++c->onUpdateThread;
        }, job);
    main->runJobs(sMain::JOB_VALUE);
    // Each cloud placed draws 3 + 1 + 1 values, its seed 1 and its mirror
    // flags 2 a element: only those placed on the update thread count.
    KxRandom expect = before;
    for (uint32_t i = 0; i < ctx.onUpdateThread * (3 + 1 + 1 + 1 + 2 * 4); ++i) expect.next();
    EXPECT_TRUE(gRandom.x == expect.x && gRandom.y == expect.y && gRandom.z == expect.z && gRandom.w == expect.w)
        << ctx.onUpdateThread << " of 32 on the update thread";
}

} // namespace
