/*
 * Runs a task's step function in slices of processor time and reports when the task is done.
 * prepare builds the prim list once and makes its first prim current; runJob then runs a slice,
 * and when the task has finished it calls the completion function and unregisters the task from
 * sAI. The tasks share one clock, held in two atomics that setClock replaces.
 */
#include "engine/world/ai/cAITask.h"

#include "engine/core/KxPropertyList.h"
#include "engine/world/ai/sAI.h"
#include "platform/base/Time.h"

#include <atomic>
#include <cmath>

KX_IMPLEMENT_CLASS(cAIObject, KxObject)
KX_IMPLEMENT_CLASS(cAIResource, KxObject)
KX_IMPLEMENT_CLASS(cAITaskJobPrim, cAIObject)
KX_IMPLEMENT_CLASS(cAITaskJobPrimList, cAIObject)
KX_IMPLEMENT_CLASS(cAITask, cAIObject)

namespace {
// The counter's rate is exact here: no registry to ask.
uint64_t platformCounter() { return plat::queryPerformanceCounter(); }
constinit std::atomic<cAITask::Counter> gCounter{&platformCounter};
constinit std::atomic<uint64_t> gCyclesPerSecond{plat::kPerformanceFrequency};
} // namespace

void cAITask::setClock(Counter counter, uint64_t cyclesPerSecond) {
    gCounter.store(counter ? counter : &platformCounter);
    gCyclesPerSecond.store(counter ? cyclesPerSecond : plat::kPerformanceFrequency);
}

uint64_t cAITask::getClockRate() { return gCyclesPerSecond.load(); }

cAITaskJobPrimList::~cAITaskJobPrimList() {
    for (cAITaskJobPrim* p = mpHead; p;) {
        cAITaskJobPrim* next = p->mpNext;
        delete p;
        p = next;
    }
    mpHead = mpTail = nullptr;
}

void cAITaskJobPrimList::append(cAITaskJobPrim* prim) {
    if (!prim || prim->mpNext) return;
    if (mpTail) mpTail->mpNext = prim;
    else mpHead = prim;
    mpTail = prim;
}

cAITask::~cAITask() {
    if (sAI* ai = sAI::current()) ai->removeTask(this);
    mpCurrentJobPrim = nullptr;
}

void cAITask::runJob() {
    // Mode 0 runs a slice here. Mode 1 runs none and only completes a task that something else has
    // marked finished.
    if (mRunMode == 0) {
        if (!runTimeSlice()) return;
    } else if (mRunMode != 1 || mFinished != 1) {
        return;
    }
    mTaskStatus = kStatusDone;
    // The callback runs while the task is still registered and must not delete it, because the
    // task is used again right after.
    if (mpCompletionObject && mpCompletionFunction) mpCompletionFunction(mpCompletionObject);
    if (sAI* ai = sAI::current()) ai->removeTask(this);
}

void cAITask::createJobPrims(cAITaskJobPrimList*) {}

void cAITask::prepare() {
    if (!mJobPrimList.mpHead) createJobPrims(&mJobPrimList);
    mpCurrentJobPrim = mJobPrimList.mpHead;
}

bool cAITask::runTimeSlice() {
    const Counter counter = gCounter.load();
    const uint64_t start = counter();
    // A product beyond the integer range is no limit at all.
    const long double want = (long double)gCyclesPerSecond.load() * mTaskAllowTime;
    // At 10,000,000 cycles per second an allowance of 0.5 gives a budget of 5,000,000 cycles. The
    // default allowance of about 3.4e38 passes the 64-bit range at any rate of one or more, so it
    // means no limit.
    uint64_t budget;
    if (std::isnan(want) || want <= 0) budget = 0;
    else if (want >= 18446744073709551615.0L) budget = UINT64_MAX;
    else budget = uint64_t(want);
    if (mFinished) return true;
    for (;;) {
        // The prim is read again on each turn, so a step function may switch mpCurrentJobPrim; the
        // loop itself does not move on to mpNext. The budget is tested after the call, so even a
        // budget of 0 runs one step.
        cAITaskJobPrim* p = mpCurrentJobPrim;
        // Nothing to call would spin until the budget ends: end at once.
        if (!p || !p->mpObject || !p->mpFunction) break;
        p->mpFunction(p->mpObject);
        if (mFinished) break;
        // Without a limit no reading of the counter can end the slice.
        if (budget != UINT64_MAX && counter() - start >= budget) break;
    }
    return mFinished != 0;
}

void cAITask::createPropertyList(KxPropertyList* list) {
    cAIObject::createPropertyList(list);
    list->addMarker(PT_GROUP, "AI Task", 6);
    list->addField(this, PT_U32, "mTaskStatus", &mTaskStatus, PF_READONLY);
    list->addField(this, PT_BOOL, "mEnablePerformanceManage", &mEnablePerformanceManage);
    list->addField(this, PT_U32, "mOverloadManageType", &mOverloadManageType);
    list->addField(this, PT_F32, "mPerformanceIndicator", &mPerformanceIndicator);
    list->addField(this, PT_S32, "mLODLevel", &mLODLevel);
    list->addField(this, PT_F32, "mTaskAllowTime", &mTaskAllowTime, PF_READONLY);
    // Published only: never taken from a file.
    list->addField(this, PT_CLASSREF, "mpPerformanceInfo", &mpPerformanceInfo, PF_READONLY | PF_NOLOAD);
    list->addMarker(PT_GROUPEND, "AI Task");
}
