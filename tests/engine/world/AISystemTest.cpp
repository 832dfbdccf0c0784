// The AI system: tasks completing once with their callback and leaving the
// list, services found, added and created by kind, flags while paused,
// destruction unlinking the tasks, and tasks completing and leaving from
// the job threads in one frame (run under ThreadSanitizer).
#include "engine/app/sMain.h"
#include "engine/world/ai/sAI.h"
#include "platform/base/TestClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cfloat>
#include <memory>
#include <vector>

namespace {

struct AiStepTask : cAITask {
    std::atomic<int> calls{0};
    int finishAt = 1;
    std::atomic<int> completed{0};
    void createJobPrims(cAITaskJobPrimList* list) override {
        auto* p = new cAITaskJobPrim;
        p->mpObject = this;
        p->mpFunction = +[](cAIObject* o) {
            auto* t = static_cast<AiStepTask*>(o);
            if (++t->calls >= t->finishAt) t->markFinished();
        };
        list->append(p);
    }
    void watch() {
        mpCompletionObject = this;
        mpCompletionFunction = +[](KxObject* o) { static_cast<AiStepTask*>(o)->completed++; };
    }
};

struct AiCountingService : cAIService {
    KX_DECLARE_CLASS(AiCountingService, cAIService)
public:
    int updates = 0;
    void update() override { ++updates; }
};

} // namespace

KX_IMPLEMENT_CLASS(AiCountingService, cAIService)

namespace {

uint64_t gAiTicks = 0;
uint64_t aiCounter() { return ++gAiTicks; }

struct AISystem : testing::Test {
    void TearDown() override { cAITask::setClock(nullptr, 0); }
};

TEST_F(AISystem, TasksCompleteOnceAndLeaveTheList) {
    cAITask::setClock(&aiCounter, 1000);   // a counter read is a millisecond
    sAI ai;
    EXPECT_EQ(ai.getProcessorClock(), 1000u);
    AiStepTask slow, quick, zero;
    slow.finishAt = 12;
    slow.mTaskAllowTime = 0.004f;   // four calls a frame
    quick.finishAt = 3;
    zero.finishAt = 2;
    zero.mTaskAllowTime = 0.0f;   // one call a frame
    for (AiStepTask* t : {&slow, &quick, &zero}) {
        t->watch();
        ASSERT_TRUE(ai.addTask(t));
    }
    EXPECT_FALSE(ai.addTask(&quick));   // once
    ai.update();
    EXPECT_EQ(quick.completed.load(), 1);
    EXPECT_EQ(quick.mTaskStatus, cAITask::kStatusDone);
    EXPECT_EQ(ai.getTaskCount(), 2u);
    for (int frame = 0; frame < 5; ++frame) ai.update();
    EXPECT_EQ(slow.completed.load(), 1);
    EXPECT_EQ(zero.completed.load(), 1);
    EXPECT_EQ(zero.calls.load(), 2);
    EXPECT_EQ(ai.getTaskCount(), 0u);
    // A finished task added again completes without another step.
    ASSERT_TRUE(ai.addTask(&quick));
    ai.update();
    EXPECT_EQ(quick.calls.load(), 3);
    EXPECT_EQ(quick.completed.load(), 2);
    // Run mode 1: only the finished flag decides.
    AiStepTask elsewhere;
    elsewhere.mRunMode = 1;
    elsewhere.watch();
    ai.addTask(&elsewhere);
    ai.update();
    EXPECT_EQ(elsewhere.calls.load(), 0);
    EXPECT_EQ(elsewhere.completed.load(), 0);
    elsewhere.markFinished();
    ai.update();
    EXPECT_EQ(elsewhere.completed.load(), 1);
}

TEST_F(AISystem, ServicesByClassAndName) {
    sAI ai;
    auto* a = new AiCountingService;
    ai.addService(a, nullptr);
    EXPECT_STREQ(a->mName.c_str(), "AiCountingService");
    auto* same = new AiCountingService;
    ai.addService(same, "AiCountingService");   // same class and name: not added
    EXPECT_EQ(same->mpPrev, nullptr);
    delete same;
    auto* b = new AiCountingService;
    ai.addService(b, "second");
    EXPECT_EQ(ai.findService(&AiCountingService::DTI, "second"), b);
    EXPECT_EQ(ai.findService(&cAIService::DTI, nullptr), a);
    EXPECT_EQ(ai.findService(&AiCountingService::DTI, "third"), nullptr);
    // Only a service class is created: a system never.
    sAI* before = sAI::current();
    ai.createService("sAI", "intruder");
    EXPECT_EQ(sAI::current(), before);
    EXPECT_EQ(ai.findService(nullptr, "intruder"), nullptr);
    ai.createService("AiCountingService", "made");
    EXPECT_NE(ai.findService(&AiCountingService::DTI, "made"), nullptr);
    b->mFlags = cAIService::FLAG_SKIP;
    ai.update();
    EXPECT_EQ(a->updates, 1);
    EXPECT_EQ(b->updates, 0);
}

TEST_F(AISystem, ADestroyedSystemLeavesNoTaskLinkedToIt) {
    AiStepTask t1, t2;
    {
        sAI ai;
        ai.addTask(&t1);
        ai.addTask(&t2);
    }
    EXPECT_EQ(t1.mRegistered, 0u);
    EXPECT_EQ(t2.mpPrevTask, nullptr);
    EXPECT_EQ(sAI::current(), nullptr);
}

TEST(AIThreads, TasksCompleteAndLeaveFromTheJobThreads) {
    plat::setProcessorCountForTest(4);
    {
        sMain main;
        main.update();
        sAI ai;
        std::vector<std::unique_ptr<AiStepTask>> tasks;
        for (int i = 0; i < 48; ++i) {
            tasks.emplace_back(new AiStepTask);
            tasks.back()->finishAt = 1 + i % 5;
            tasks.back()->watch();
            ai.addTask(tasks.back().get());
        }
        ai.update();   // no limit: every task finishes in this frame
        EXPECT_EQ(ai.getTaskCount(), 0u);
        for (auto& t : tasks) EXPECT_EQ(t->completed.load(), 1);
        ai.update();
        for (auto& t : tasks) EXPECT_EQ(t->completed.load(), 1);
    }
    plat::setProcessorCountForTest(0);
}

} // namespace
