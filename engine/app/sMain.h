// The main system: paces frames, holds the frame's delta time and the
// pause switches, runs the job threads and the delay-job threads, and loads
// and saves scene and configuration files. The game derives its own main
// system from it, which creates and owns every other system.
#pragma once
#include "engine/app/cSystem.h"
#include "engine/core/KxPerformance.h"

#include <cstdint>

class KxStream;

namespace plat {
class Event;
struct Thread;
} // namespace plat

class sMain : public cSystem {
    KX_DECLARE_CLASS(sMain, cSystem)
public:
    static constexpr uint32_t kMaxJobThreads = 16;
    static constexpr uint32_t kMaxDelayJobThreads = 8;
    static constexpr uint32_t kJobCapacity = 8096;   // two-word entries
    static constexpr uint32_t kJobCapacity3 = 5397;  // three-word entries
    static constexpr uint32_t kDelayRingSize = 4096;

    enum JobKind : uint32_t { JOB_PLAIN = 0, JOB_THREAD_ARG = 1, JOB_VALUE = 2, JOB_THREAD_ARG_VALUE = 3 };
    using JobFn0 = void (*)(void* object);
    using JobFn1 = void (*)(void* object, void* threadArg);
    using JobFn2 = void (*)(void* object, uint32_t value);
    using JobFn3 = void (*)(void* object, void* threadArg, uint32_t value);
    using DelayFn = void (*)(void* object, uint32_t value);

    struct Job {
        void* object;
        void* function;   // one of the JobFn forms, by the run's kind
        uint32_t value;
    };

    struct DelayJob {
        void* object;
        DelayFn callback;
        uint32_t value;
    };

    struct ThreadRecord {
        sMain* owner;
        plat::Thread* handle;
        uint32_t id;
        plat::Event* start;
        plat::Event* ready;
        void* threadArg;   // set by users of kinds 1 and 3 before a run
        uint32_t index;
        uint32_t enabled;
        uint8_t quit;
        uint32_t assigned;   // the run this thread is to take part in
        uint32_t seen;       // the last run it took part in
        uint32_t sleeping;   // 1 while it waits on its start event
        uint32_t position;   // its place in the run's wake-up tree (0 is the caller)
    };

    sMain();
    ~sMain() override;

    void createPropertyList(KxPropertyList* list) override;
    void createSysMenu(KxPropertyList* list) override;
    void update() override;

    virtual bool canClose();
    virtual void stopThreads();
    virtual bool saveScene(KxStream* stream);
    virtual bool loadScene(KxStream* stream);
    virtual bool saveConfig(KxStream* stream);
    virtual bool loadConfig(KxStream* stream);
    virtual uint32_t runJobThread(ThreadRecord* record);
    virtual uint32_t runDelayJobThread(ThreadRecord* record);

    void close();
    void setFrameWait(bool on);
    // With frame wait on: whether the next frame's mark has been reached
    // (the pacing would start the next frame without waiting). Reads the
    // counter; changes nothing. False without frame wait or a rate.
    bool isFrameDue() const;
    void resetFrame();
    void resetTimer();
    bool loadConfigFile(const char* name);
    void setSharedAllocatorsLocked();
    void destroyAllocators();

    // Jobs. When the list is full, what it holds runs first.
    uint32_t addJob(void* object, JobFn0 fn) { return addJobEntry(object, reinterpret_cast<void*>(fn), 0, JOB_PLAIN); }
    uint32_t addJob(void* object, JobFn1 fn) {
        return addJobEntry(object, reinterpret_cast<void*>(fn), 0, JOB_THREAD_ARG);
    }
    uint32_t addJob(void* object, JobFn2 fn, uint32_t value) {
        return addJobEntry(object, reinterpret_cast<void*>(fn), value, JOB_VALUE);
    }
    uint32_t addJob(void* object, JobFn3 fn, uint32_t value) {
        return addJobEntry(object, reinterpret_cast<void*>(fn), value, JOB_THREAD_ARG_VALUE);
    }
    void runJobs(uint32_t kind);
    void executeJobList(ThreadRecord* record);
    void createJobThreads();
    void createDelayJobThreads(uint32_t n);
    uint64_t pushDelayJob(void* object, DelayFn callback, uint32_t value);
    bool popDelayJob(DelayJob* out);
    int32_t getJobThreadIndex() const;
    bool isJobThread() const { return getJobThreadIndex() != -1; }
    int32_t getDelayJobThreadIndex() const;
    void setJobThreadNum(uint32_t v);
    uint32_t getJobThreadNum() const { return mJobThreadNum; }
    // The delay-job threads running: none once the threads are stopped.
    uint32_t getDelayJobThreadNum() const { return mThreadsStopped ? 0 : mDelayJobThreadNum; }
    uint32_t getActiveJobThreadCount() const { return mActiveJobThreads; }
    ThreadRecord* getJobThreadRecord(uint32_t i) { return i < kMaxJobThreads ? &mJobThreads[i] : nullptr; }
    uint32_t getJobCount() const { return mJobCount; }

    // Frame state read by every system and unit.
    uint64_t mTimer = 0;
    uint64_t mTimerBase = 0;
    uint32_t mFrameTimer = 0;
    float mFps = 60.0f;
    float mMaxFps = 3000.0f;
    bool mFrameWait = false;
    float mActualFps = 0.0f;
    uint64_t mFrameAccumulator = 0;
    uint64_t mNextFrameMark = 0;
    uint64_t mLastSample = 0;
    uint32_t mStepCounter = 0;
    bool mPause = false;
    uint8_t mJobThreadsStarted = 0;
    uint8_t mThreadsStopped = 0;
    float mDeltaTime = 1.0f;
    float mDeltaTimeBorder = 100.0f;
    float mDeltaTimeLimite = 16.0f;
    float mGlobalSpeed = 1.0f;
    float mDelayFrame = 0.0f;
    uint32_t mMainThreadId = 0;

    // True when the move passes that honour the pause should skip their work.
    bool isPausedNow() const { return mPause && mStepCounter == 0; }

    uint32_t mCPUCaps = 0;
    uint32_t mCPUCoreNum = 1;
    uint32_t mCPULogicalProcessorNum = 1;

private:
    uint32_t addJobEntry(void* object, void* fn, uint32_t value, uint32_t kind);
    void probeProcessor();
    void sampleClock();
    void wakeFollowers(uint32_t run, uint32_t position);
    void finishJobs(uint32_t n, uint32_t count);

    uint32_t mActiveJobThreads = 1;
    uint32_t mJobThreadNum = 1;
    uint32_t mDelayJobThreadNum = 0;
    uint64_t mDelayJobWritePt = 1;
    uint64_t mDelayJobReadPt = 1;
    uint32_t mJobCount = 0;
    // Every claim writes the claim word and every finished chunk the done
    // count: keep other fields off their cache lines. The claim word holds
    // the run (high half), its job count and the next job to claim, so that
    // a thread late for one run can claim nothing of the next.
    uint8_t mClaimPadBefore[64] = {};
    uint64_t mClaim = 0;
    uint8_t mClaimPadAfter[64] = {};
    uint32_t mJobsDone = 0;
    uint32_t mCallerSleeping = 0;
    uint8_t mDonePadAfter[64] = {};
    uint32_t mJobKind = 0;
    uint32_t mRunChunk = 1;
    uint32_t mRunGeneration = 0;
    uint32_t mRunMembers[kMaxJobThreads] = {};   // thread indices by wake-up position
    uint32_t mRunMemberCount = 0;
    Job mJobs[kJobCapacity] = {};
    DelayJob mDelayRing[kDelayRingSize] = {};
    ThreadRecord mJobThreads[kMaxJobThreads] = {};
    ThreadRecord mDelayThreads[kMaxDelayJobThreads] = {};

    // Frame clock and the frames-per-second measurement.
    KxPerformance mClock;
    uint64_t mFpsStartCounter = 0;
    uint32_t mFpsFrames = 0;

    friend struct sMainAccess;
};

sMain* IMain();
