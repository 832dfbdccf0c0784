// The AI system: updates its services each frame and runs every registered
// task as one job of the main system's job list, so that the tasks of a
// frame run side by side on the job threads.
#pragma once
#include "engine/app/cSystem.h"
#include "engine/core/KxString.h"
#include "engine/world/ai/cAITask.h"

#include <cstdint>

class cAIService : public cAIObject {
    KX_DECLARE_CLASS(cAIService, cAIObject)
public:
    enum : uint32_t { FLAG_SKIP = 0x1, FLAG_SKIP_PAUSED = 0x2 };
    cAIService() = default;
    void createPropertyList(KxPropertyList* list) override;
    virtual void reset() {}
    virtual void update() {}
    virtual void notify(uintptr_t, uintptr_t) {}

    KxString mName;
    uint32_t mFlags = 0;
    plat::CriticalSection mCS;
    cAIService* mpPrev = nullptr;
    cAIService* mpNext = nullptr;
};

class sAI : public cSystem {
    KX_DECLARE_CLASS(sAI, cSystem)
public:
    sAI();
    ~sAI() override;
    sAI(const sAI&) = delete;
    sAI& operator=(const sAI&) = delete;

    void createPropertyList(KxPropertyList* list) override;
    void reset() override;
    void update() override;
    void notify(uintptr_t a, uintptr_t b) override;

    // Starts a task: its prims made, linked at the end of the list.
    bool addTask(cAITask* task);
    void removeTask(cAITask* task);
    cAIService* findService(const KxDTI* type, const char* name) const;
    void addService(cAIService* service, const char* name);
    void createService(const char* className, const char* name);

    uint32_t getTaskCount() const;
    cAIService* getFirstService() const { return mpFirstService; }
    uint64_t getProcessorClock() const { return mProcessorClock; }

    static sAI* current();

    uint64_t mProcessorClock = 0;
    uint32_t mResetCounter = 0;
    float mPerformanceIndicator = 1.0f;
    KxString mName{"newfile"};

private:
    cAIService* mpFirstService = nullptr;
    cAIService* mpLastService = nullptr;
    cAITask* mpFirstTask = nullptr;
    cAITask* mpLastTask = nullptr;
};

sAI* IAI();
