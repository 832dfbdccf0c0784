// The AI's small reflected objects and its unit of work: a task runs its
// current step function in time slices, each frame until its allowance
// of processor time is used or a step marks it finished.
#pragma once
#include "engine/core/KxDTI.h"

#include <cstdint>

class cAIObject : public KxObject {
    KX_DECLARE_CLASS(cAIObject, KxObject)
public:
    cAIObject() = default;
};

class cAIResource : public KxObject {
    KX_DECLARE_CLASS(cAIResource, KxObject)
public:
    cAIResource() = default;
};

// One step function of a task: fn(object).
class cAITaskJobPrim : public cAIObject {
    KX_DECLARE_CLASS(cAITaskJobPrim, cAIObject)
public:
    using Fn = void (*)(cAIObject* object);
    uint32_t mReserved[2] = {};
    cAIObject* mpObject = nullptr;
    Fn mpFunction = nullptr;
    cAITaskJobPrim* mpNext = nullptr;
};

class cAITaskJobPrimList : public cAIObject {
    KX_DECLARE_CLASS(cAITaskJobPrimList, cAIObject)
public:
    cAITaskJobPrimList() = default;
    ~cAITaskJobPrimList() override;
    cAITaskJobPrimList(const cAITaskJobPrimList&) = delete;
    cAITaskJobPrimList& operator=(const cAITaskJobPrimList&) = delete;
    // Nothing for null or for a prim that already has a successor.
    void append(cAITaskJobPrim* prim);
    cAITaskJobPrim* mpHead = nullptr;
    cAITaskJobPrim* mpTail = nullptr;
};

class cAITask : public cAIObject {
    KX_DECLARE_CLASS(cAITask, cAIObject)
public:
    static constexpr uint32_t kStatusDone = 3;
    using Counter = uint64_t (*)();

    cAITask() = default;
    ~cAITask() override;
    cAITask(const cAITask&) = delete;
    cAITask& operator=(const cAITask&) = delete;

    void createPropertyList(KxPropertyList* list) override;
    virtual void createJobPrims(cAITaskJobPrimList* list);

    void markFinished() { mFinished = 1; }
    bool isFinished() const { return mFinished != 0; }
    // True when the task is finished.
    bool runTimeSlice();
    // Builds the prim list and makes its first prim current: the task can
    // then run its slices.
    void prepare();
    // The job the AI system queues each frame: a slice, then completion.
    void runJob();

    // The processor's cycle counter and its cycles per second; the
    // platform's performance counter unless a test injects its own.
    static void setClock(Counter counter, uint64_t cyclesPerSecond);
    static uint64_t getClockRate();

    cAITaskJobPrimList mJobPrimList;
    cAITaskJobPrim* mpCurrentJobPrim = nullptr;
    uint32_t mTaskStatus = 0;
    uint8_t mFinished = 0;
    bool mEnablePerformanceManage = false;
    uint32_t mOverloadManageType = 0;
    float mPerformanceIndicator = 1.0f;
    float mTaskAllowTime = 3.4028235e38f;
    cAITask* mpPrevTask = nullptr;
    cAITask* mpNextTask = nullptr;
    uint32_t mRegistered = 0;
    uint32_t mRunMode = 0;
    KxObject* mpCompletionObject = nullptr;
    void (*mpCompletionFunction)(KxObject*) = nullptr;
    int32_t mLODLevel = -1;
    KxObject* mpPerformanceInfo = nullptr;
};
