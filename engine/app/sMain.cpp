#include "engine/app/sMain.h"

#include "engine/app/sApp.h"
#include "engine/app/sBenchmark.h"
#include "engine/app/sResource.h"
#include "engine/app/sSyncPoint.h"
#include "engine/core/KxAllocator.h"
#include "engine/core/KxFatal.h"
#include "engine/core/KxFile.h"
#include "engine/core/KxPropertyList.h"
#include "engine/core/KxSerializer.h"
#include "engine/core/KxStream.h"
#include "platform/base/Sync.h"
#include "platform/base/System.h"
#include "platform/base/Thread.h"
#include "platform/base/Time.h"
#include "platform/window/Window.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

KX_IMPLEMENT_CLASS(sMain, cSystem)

namespace {

constinit sMain* gMain = nullptr;
thread_local int32_t tJobIndex = -1;
thread_local int32_t tDelayIndex = -1;

constexpr uint64_t kTimerWrap = (uint64_t(1) << 56) - 1;

#ifndef QD7_BUILD_VERSION
#define QD7_BUILD_VERSION "1.0"
#endif
const char* const kBuildVersion = QD7_BUILD_VERSION;

uint32_t jobThreadEntry(void* arg) {
    auto* r = static_cast<sMain::ThreadRecord*>(arg);
    return r->owner->runJobThread(r);
}

// These threads start inside the constructor, while derived constructors
// still rewrite the object's virtual table: no virtual call reaches it.
uint32_t delayThreadEntry(void* arg) {
    auto* r = static_cast<sMain::ThreadRecord*>(arg);
    return r->owner->sMain::runDelayJobThread(r);
}

// Wakes a caller that sleeps while the last job thread finishes a run.
plat::Event* runDone() {
    static plat::Event* e = new (std::nothrow) plat::Event(false, false);
    return e;
}

// Wakes idle delay-job threads at once; they also poll every 1 ms.
plat::Event* delayWake() {
    static plat::Event* e = new (std::nothrow) plat::Event(false, false);
    return e;
}

// Rates and limits come from settings files and property pages. A rate
// that is not finite or is below one frame a second is no rate (no wait,
// no cap): slower ones would add nothing to the accumulator in a sample and
// wait for ever. Every conversion to a tick count saturates.
bool usableRate(float v) { return std::isfinite(v) && v >= 1.0f; }

uint64_t toTicks(double v) {
    if (!(v > 0.0)) return 0;
    if (v >= 18446744073709551615.0) return UINT64_MAX;
    return static_cast<uint64_t>(v);
}

// The job thread count, for the config item and the property page.
uint32_t propGetJobThreadNum(void* o, uint32_t) { return static_cast<sMain*>(o)->getJobThreadNum(); }
void propSetJobThreadNum(void* o, uint32_t v, uint32_t) { static_cast<sMain*>(o)->setJobThreadNum(v); }

} // namespace

sMain* IMain() { return gMain; }

sMain::sMain() {
    mOwnLock = 1;
    gMain = this;
    mThreadsStopped = 0;
    mMainThreadId = plat::currentThreadId();
    KxDTI::sortAll();
    probeProcessor();
    if (!(mCPUCaps & 0x8)) raiseFatalError("ERR02 : Could not use SSE2 instructions.");
    uint32_t n = mCPULogicalProcessorNum < kMaxJobThreads ? mCPULogicalProcessorNum : kMaxJobThreads;
    if (n >= 4) n -= 1;
    mActiveJobThreads = mJobThreadNum = n;
    for (uint32_t i = 0; i < kMaxJobThreads; ++i)
        mJobThreads[i] = ThreadRecord{this, nullptr, 0, nullptr, nullptr, nullptr, i, 1, 0, 0, 0, 0, 0};
    for (uint32_t i = 0; i < kMaxDelayJobThreads; ++i)
        mDelayThreads[i] = ThreadRecord{this, nullptr, 0, nullptr, nullptr, nullptr, i, 1, 0, 0, 0, 0, 0};
    createDelayJobThreads(mCPULogicalProcessorNum);
    mClock.reset();
    mFpsStartCounter = mClock.mCounter.mCurrent;
    if (sApp* app = IApp()) {
        KxPropertyNode node;
        node.initAccessor(this, PT_U32, "JobThread", kxPropFn(&propGetJobThreadNum), kxPropFn(&propSetJobThreadNum), 0,
                          nullptr, nullptr);
        app->addIntItem(sApp::GROUP_CPU, node, 1, static_cast<int32_t>(mCPULogicalProcessorNum), nullptr);
    }
    resetTimer();
}

sMain::~sMain() {
    stopThreads();
    if (gMain == this) gMain = nullptr;
}

void sMain::probeProcessor() {
    mCPUCaps = 0;
    mCPUCoreNum = 1;
    uint32_t perPackage = 1;
    mCPULogicalProcessorNum = plat::processorCount();
    plat::ProcessorId id;
    if (plat::readProcessorId(0, 0, &id) && id.eax >= 1) {
        const uint32_t maxLeaf = id.eax;
        char vendor[13];
        std::memcpy(vendor, &id.ebx, 4);
        std::memcpy(vendor + 4, &id.edx, 4);
        std::memcpy(vendor + 8, &id.ecx, 4);
        vendor[12] = 0;
        plat::readProcessorId(1, 0, &id);
        if (id.edx & (1u << 23)) mCPUCaps |= 0x1;
        if (id.edx & (1u << 25)) {
            mCPUCaps |= 0x4;
            if (id.edx & (1u << 26)) {
                mCPUCaps |= 0x8;
                if (id.ecx & 1u) mCPUCaps |= 0x10;
            }
        }
        if (id.edx & (1u << 28)) perPackage = (id.ebx >> 16) & 0xFF;
        uint32_t cores = 1;
        if (std::strcmp(vendor, "GenuineIntel") == 0 && maxLeaf >= 4) {
            plat::readProcessorId(4, 0, &id);
            cores = (id.eax >> 26) + 1;
        } else if (std::strcmp(vendor, "AuthenticAMD") == 0 && plat::readProcessorId(0x80000001, 0, &id)) {
            if (id.edx & (1u << 23)) mCPUCaps |= 0x1;
            if (id.edx & (1u << 22)) mCPUCaps |= 0x2;
            if (id.edx & (1u << 31)) {
                mCPUCaps |= 0x20;
                if (id.edx & (1u << 30)) mCPUCaps |= 0x40;
            }
            const bool cmpLegacy = id.ecx & 1u;
            if (plat::readProcessorId(0x80000008, 0, &id)) {
                cores = (id.ecx & 0xFF) + 1;
                if (cmpLegacy) perPackage = cores;
            }
        }
        if (perPackage == 0) perPackage = 1;
        if (perPackage == mCPULogicalProcessorNum) mCPUCoreNum = cores;
        else if (mCPULogicalProcessorNum % perPackage == 0) mCPUCoreNum = (mCPULogicalProcessorNum / perPackage) * cores;
    }
}

// ---- frame pacing ----

void sMain::sampleClock() { mClock.update(); }

void sMain::setFrameWait(bool on) {
    mFrameWait = on;
    resetFrame();
}

void sMain::resetFrame() {
    mNextFrameMark = mFrameAccumulator;
    mDeltaTime = 1.0f;
    mLastSample = 0;
    mDelayFrame = 0.0f;
}

void sMain::resetTimer() {
    sampleClock();
    mTimerBase = mClock.mCounter.mCurrent;
    mTimer = 0;
    mFrameTimer = 0;
}

bool sMain::isFrameDue() const {
    if (!mFrameWait || !usableRate(mFps)) return false;
    const uint64_t now = plat::queryPerformanceCounter();
    const uint64_t since = now > mLastSample && mLastSample ? now - mLastSample : 0;
    const uint64_t add = toTicks(double(since) * double(mFps));
    return add >= mNextFrameMark || mFrameAccumulator >= mNextFrameMark - add;
}

void sMain::update() {
    // The previous frame has ended: heaps that sum their usage when asked
    // take their peak here too.
    kxSampleAllocatorUsage();
    mActiveJobThreads = mJobThreadNum;
    if (mPause && mStepCounter != 0) --mStepCounter;
    else mStepCounter = 0;

    // Frames per second.
    sampleClock();
    ++mFpsFrames;
    const uint64_t freq = mClock.mFrequency ? mClock.mFrequency : plat::kPerformanceFrequency;
    const double sinceStart = double(mClock.mCounter.mCurrent - mFpsStartCounter) / double(freq);
    if (sinceStart > 1.0) {
        mActualFps = static_cast<float>(mFpsFrames / sinceStart);
        mFpsFrames = 0;
        mFpsStartCounter = mClock.mCounter.mCurrent;
    }

    uint64_t now = plat::queryPerformanceCounter();
    if (mLastSample == 0 || mLastSample > now) mLastSample = now;
    mTimer = (now - mTimerBase) * 1000 / freq;
    if (mTimer > kTimerWrap) mTimer -= kTimerWrap;
    const bool rated = usableRate(mFps);
    const double fps = rated ? double(mFps) : 0.0;
    mFrameTimer = static_cast<uint32_t>(mTimer * toTicks(fps) / 1000);

    auto accumulate = [&] {
        now = plat::queryPerformanceCounter();
        if (now < mLastSample) mLastSample = now;   // a counter going back adds nothing
        const uint64_t add = toTicks(double(now - mLastSample) * fps);
        mFrameAccumulator = add > UINT64_MAX - mFrameAccumulator ? UINT64_MAX : mFrameAccumulator + add;
        mLastSample = now;
    };
    accumulate();

    if (mFrameWait) {
        // Without a rate there is no frame period to wait for.
        while (rated && mFrameAccumulator < mNextFrameMark) {
            plat::sleepMs(1);
            accumulate();
        }
        mNextFrameMark += freq;
        mDeltaTime = 1.0f;
        // Lateness beyond one frame is forgiven, not caught up.
        if (mFrameAccumulator > mNextFrameMark) mFrameAccumulator = mNextFrameMark;
    } else {
        auto framesSince = [&] {
            return (double(mFrameAccumulator) - double(mNextFrameMark)) / double(freq);
        };
        double delta = framesSince();
        const double minDelta = rated && usableRate(mMaxFps) ? fps / double(mMaxFps) : 0.0;   // no cap without both
        const double waitMs = rated ? (minDelta - delta) * 1000.0 / fps : 0.0;
        if (waitMs >= 2.0) plat::sleepMs(static_cast<uint32_t>(waitMs < 4294967295.0 ? waitMs : 4294967295.0) - 1);
        accumulate();
        delta = framesSince();
        while (rated && delta < minDelta && mFrameAccumulator != UINT64_MAX) {
            plat::spinPause();
            accumulate();
            delta = framesSince();
        }
        if (delta < 0.0) delta = 0.0;
        if (delta > mDeltaTimeBorder) {
            mDelayFrame += static_cast<float>(delta - 1.0);
            delta = 1.0;
            mNextFrameMark = mFrameAccumulator;
        }
        if (mDeltaTimeLimite >= 0.0f && delta > mDeltaTimeLimite) delta = mDeltaTimeLimite;
        mNextFrameMark += toTicks(double(freq) * delta);
        mDeltaTime = static_cast<float>(delta);
    }
    if (std::isfinite(mGlobalSpeed)) mDeltaTime *= mGlobalSpeed;

    SyncPointGuard entry(SP_FRAME_ENTRY);
    getGlobalTaskList().run();
}

bool sMain::canClose() {
    sBenchmark* b = IBenchmark();
    return b ? b->canClose() : true;
}

void sMain::close() {
    if (sApp* app = IApp())
        if (app->getWindowHandle()) plat::destroyWindow(app->getWindowHandle());
}

// ---- jobs ----

uint32_t sMain::addJobEntry(void* object, void* fn, uint32_t value, uint32_t kind) {
    const uint32_t capacity = kind >= JOB_VALUE ? kJobCapacity3 : kJobCapacity;
    // A full list runs what it holds first, so every job still runs in its pass.
    if (mJobCount >= capacity) runJobs(kind);
    const uint32_t index = mJobCount++;
    mJobs[index] = {object, fn, value};
    return index;
}

namespace {
constexpr uint64_t claimWord(uint32_t run, uint32_t count, uint32_t next) {
    return (uint64_t(run) << 32) | (uint64_t(count) << 16) | next;
}
} // namespace

// Claims jobs of the run the record takes part in (its seen run); which
// thread runs which job is not fixed.
void sMain::executeJobList(ThreadRecord* record) {
    const uint32_t run = record->seen;
    std::atomic_ref<uint64_t> claim(mClaim);
    uint64_t word = claim.load(std::memory_order_acquire);
    if (uint32_t(word >> 32) != run) return;   // that run is over
    const uint32_t count = uint32_t(word >> 16) & 0xFFFF;
    // Of this run or, for a thread late for it, the next: it only sets how
    // many jobs one claim takes.
    const uint32_t chunk = std::atomic_ref<uint32_t>(mRunChunk).load(std::memory_order_relaxed);
    for (;;) {
        if (uint32_t(word >> 32) != run) return;
        const uint32_t first = uint32_t(word & 0xFFFF);
        if (first >= count) return;
        const uint32_t end = first + chunk < count ? first + chunk : count;
        if (!claim.compare_exchange_weak(word, claimWord(run, count, end), std::memory_order_acquire,
                                         std::memory_order_acquire))
            continue;
        const uint32_t kind = mJobKind;   // the run cannot end before these jobs are done
        for (uint32_t c = first; c < end; ++c) {
            const Job& j = mJobs[c];
            switch (kind) {
            case JOB_PLAIN: reinterpret_cast<JobFn0>(j.function)(j.object); break;
            case JOB_THREAD_ARG: reinterpret_cast<JobFn1>(j.function)(j.object, record->threadArg); break;
            case JOB_VALUE: reinterpret_cast<JobFn2>(j.function)(j.object, j.value); break;
            default: reinterpret_cast<JobFn3>(j.function)(j.object, record->threadArg, j.value); break;
            }
        }
        finishJobs(end - first, count);
        word = claim.load(std::memory_order_acquire);
    }
}

// The count of finished jobs is the truth; the event only wakes a caller
// that went to sleep waiting for it.
void sMain::finishJobs(uint32_t n, uint32_t count) {
    if (plat::interlockedExchangeAdd(mJobsDone, n) + n != count) return;
    if (std::atomic_ref<uint32_t>(mCallerSleeping).load())
        if (plat::Event* e = runDone()) e->set();
}

// Each thread that joins a run wakes the two that follow it in the run's
// tree, so that the caller makes at most two wake-up calls and sleeping
// threads are woken in parallel. Threads still spinning need no call.
void sMain::wakeFollowers(uint32_t run, uint32_t position) {
    const uint32_t members = std::atomic_ref<uint32_t>(mRunMemberCount).load(std::memory_order_acquire);
    for (uint32_t p = 2 * position + 1; p <= 2 * position + 2 && p < members; ++p) {
        ThreadRecord& r = mJobThreads[std::atomic_ref<uint32_t>(mRunMembers[p]).load(std::memory_order_relaxed)];
        if (std::atomic_ref<uint32_t>(r.assigned).load() != run) continue;   // a later run has it
        if (std::atomic_ref<uint32_t>(r.sleeping).load()) r.start->set();
    }
}

void sMain::createJobThreads() {
    mJobThreads[0].id = plat::currentThreadId();
    for (uint32_t i = 1; i < kMaxJobThreads; ++i) {
        ThreadRecord& r = mJobThreads[i];
        r.start = new (std::nothrow) plat::Event(false, false);
        r.ready = new (std::nothrow) plat::Event(false, false);
        r.enabled = (r.start && r.ready) ? 1 : 0;
        r.quit = 0;
        r.index = i;
        r.handle = r.enabled ? plat::createThread(&jobThreadEntry, &r, 0, &r.id) : nullptr;
        if (!r.handle) {
            r.enabled = 0;
            continue;
        }
        plat::setThreadIdealProcessor(r.handle, i);
    }
    for (uint32_t i = 1; i < kMaxJobThreads; ++i) {
        ThreadRecord& r = mJobThreads[i];
        if (!r.handle) continue;
        plat::resumeThread(r.handle);
        r.ready->wait(plat::kInfinite);
    }
}

namespace {
// Runs come in bursts within a frame: a thread that has just finished one
// watches for the next for a while before it sleeps, since a sleep and a
// wake-up cost far more than the spin.
constexpr int kSpinRounds = 4000;
} // namespace

uint32_t sMain::runJobThread(ThreadRecord* record) {
    tJobIndex = static_cast<int32_t>(record->index);
    record->ready->set();
    std::atomic_ref<uint32_t> assigned(record->assigned);
    for (;;) {
        for (int i = 0; i < kSpinRounds; ++i) {
            if (assigned.load(std::memory_order_acquire) != record->seen || plat::interlockedLoad(record->quit)) break;
            __builtin_ia32_pause();
        }
        if (assigned.load(std::memory_order_acquire) == record->seen && !plat::interlockedLoad(record->quit)) {
            // Announced before the last look, so that a caller that assigns a
            // run meanwhile sees it asleep and wakes it.
            std::atomic_ref<uint32_t>(record->sleeping).store(1);
            if (assigned.load() == record->seen && !plat::interlockedLoad(record->quit)) record->start->wait(plat::kInfinite);
            std::atomic_ref<uint32_t>(record->sleeping).store(0);
            continue;   // a start signal left over from a run taken while spinning comes here too
        }
        if (plat::interlockedLoad(record->quit)) break;
        record->seen = assigned.load(std::memory_order_acquire);
        wakeFollowers(record->seen, std::atomic_ref<uint32_t>(record->position).load(std::memory_order_relaxed));
        executeJobList(record);
    }
    return 0;
}

// Returns when every job has run; threads that wake too late to find a job
// to claim are not waited for.
void sMain::runJobs(uint32_t kind) {
    if (mJobCount == 0) return;
    if (!mJobThreadsStarted) {
        createJobThreads();
        mJobThreadsStarted = 1;
    }
    mJobKind = kind;
    const uint32_t count = mJobCount;
    const uint32_t run = ++mRunGeneration;
    uint32_t active = mActiveJobThreads < 1 ? 1 : mActiveJobThreads;
    if (active > kMaxJobThreads) active = kMaxJobThreads;
    // Long lists are claimed a few jobs at a time (about four claims a thread),
    // so that the threads do not queue on the claim word.
    const uint32_t chunk = count / (active * 4 + 1);
    std::atomic_ref<uint32_t>(mRunChunk).store(chunk < 1 ? 1 : (chunk > 64 ? 64 : chunk), std::memory_order_relaxed);
    plat::interlockedStore(mJobsDone, 0u);
    std::atomic_ref<uint64_t>(mClaim).store(claimWord(run, count, 0), std::memory_order_release);
    ThreadRecord& self = mJobThreads[0];
    self.seen = run;
    if (count == 1 || active <= 1) {
        executeJobList(&self);
        mJobCount = 0;
        return;
    }
    setMultiThreadFlag(true);
    uint32_t members = 1;
    for (uint32_t i = 1; i < active; ++i) {
        ThreadRecord& r = mJobThreads[i];
        if (!r.enabled || !r.handle) continue;
        std::atomic_ref<uint32_t>(r.position).store(members, std::memory_order_relaxed);
        std::atomic_ref<uint32_t>(mRunMembers[members++]).store(i, std::memory_order_relaxed);
    }
    std::atomic_ref<uint32_t>(mRunMemberCount).store(members, std::memory_order_release);
    // From the last position down: a thread that sees its run finds the
    // threads it is to wake already assigned.
    for (uint32_t p = members; p-- > 1;) std::atomic_ref<uint32_t>(mJobThreads[mRunMembers[p]].assigned).store(run);
    wakeFollowers(run, 0);
    executeJobList(&self);
    std::atomic_ref<uint32_t> done(mJobsDone);
    for (int i = 0; i < kSpinRounds && done.load(std::memory_order_acquire) < count; ++i) __builtin_ia32_pause();
    if (done.load(std::memory_order_acquire) < count) {
        std::atomic_ref<uint32_t>(mCallerSleeping).store(1);
        while (done.load() < count)
            if (plat::Event* e = runDone()) e->wait(1);
        std::atomic_ref<uint32_t>(mCallerSleeping).store(0);
    }
    setMultiThreadFlag(false);
    mJobCount = 0;
}

void sMain::setJobThreadNum(uint32_t v) {
    if (v < 1) v = 1;
    if (v > mCPULogicalProcessorNum) v = mCPULogicalProcessorNum;
    if (v > kMaxJobThreads) v = kMaxJobThreads;
    mJobThreadNum = v;
}

int32_t sMain::getJobThreadIndex() const {
    if (!mJobThreadsStarted) return 0;
    if (plat::currentThreadId() == mMainThreadId) return 0;
    return tJobIndex;
}

int32_t sMain::getDelayJobThreadIndex() const {
    if (plat::currentThreadId() == mMainThreadId) return 0;
    return tDelayIndex;
}

// ---- delay jobs ----

void sMain::createDelayJobThreads(uint32_t n) {
    mDelayJobThreadNum = n < kMaxDelayJobThreads ? n : kMaxDelayJobThreads;
    delayWake();
    for (uint32_t i = 0; i < mDelayJobThreadNum; ++i) {
        ThreadRecord& r = mDelayThreads[i];
        r.quit = 0;
        r.enabled = 1;
        r.index = i;
        r.handle = plat::createThread(&delayThreadEntry, &r, 0, &r.id);
        if (!r.handle) continue;
        plat::setThreadPriority(r.handle, plat::kPriorityBelowNormal);
        plat::setThreadIdealProcessor(r.handle, i);
    }
    for (uint32_t i = 0; i < mDelayJobThreadNum; ++i)
        if (mDelayThreads[i].handle) plat::resumeThread(mDelayThreads[i].handle);
}

uint64_t sMain::pushDelayJob(void* object, DelayFn callback, uint32_t value) {
    uint64_t at;
    {
        plat::ScopedLock l(mCS);
        // A full ring refuses: an entry not yet run is never overwritten.
        if (mDelayJobWritePt - mDelayJobReadPt >= kDelayRingSize) return 0;
        at = mDelayJobWritePt;
        mDelayRing[at & (kDelayRingSize - 1)] = {object, callback, value};
        // Read without the lock by pop's quick check.
        plat::interlockedStore(mDelayJobWritePt, at + 1);
    }
    if (plat::Event* e = delayWake()) e->set();
    return at;
}

bool sMain::popDelayJob(DelayJob* out) {
    if (plat::interlockedLoad(mDelayJobReadPt) == plat::interlockedLoad(mDelayJobWritePt)) return false;
    plat::ScopedLock l(mCS);
    if (mDelayJobWritePt <= mDelayJobReadPt) return false;
    // Copied out under the lock: the slot may be written again at once.
    DelayJob& slot = mDelayRing[mDelayJobReadPt & (kDelayRingSize - 1)];
    *out = slot;
    slot = {};
    plat::interlockedStore(mDelayJobReadPt, mDelayJobReadPt + 1);
    return true;
}

uint32_t sMain::runDelayJobThread(ThreadRecord* record) {
    tDelayIndex = static_cast<int32_t>(record->index);
    while (!plat::interlockedLoad(record->quit)) {
        DelayJob job;
        if (popDelayJob(&job)) {
            if (job.callback) job.callback(job.object, job.value);
        } else if (plat::Event* e = delayWake()) {
            e->wait(1);   // real time: an injected clock is not moved by idle threads
        }
    }
    return 0;
}

void sMain::stopThreads() {
    if (mThreadsStopped) return;
    mThreadsStopped = 1;
    for (uint32_t i = 0; i < mDelayJobThreadNum; ++i) {
        ThreadRecord& r = mDelayThreads[i];
        if (!r.handle) continue;
        plat::interlockedStore(r.quit, uint8_t(1));
        if (plat::Event* e = delayWake()) e->set();
        plat::waitThread(r.handle, plat::kInfinite);
        plat::closeThread(r.handle);
        r.handle = nullptr;
    }
    if (!mJobThreadsStarted) return;
    for (uint32_t i = 1; i < kMaxJobThreads; ++i) {
        ThreadRecord& r = mJobThreads[i];
        if (r.handle) {
            plat::interlockedStore(r.quit, uint8_t(1));
            r.ready->reset();
            r.start->set();
            plat::waitThread(r.handle, plat::kInfinite);
            plat::closeThread(r.handle);
            r.handle = nullptr;
        }
        delete r.start;
        delete r.ready;
        r.start = r.ready = nullptr;
    }
}

// ---- files ----

bool sMain::saveScene(KxStream* stream) {
    KxSerializer s(0x10000);
    return s.saveXml(stream, "Orvex Scene 1.0", this, 0, false);
}

bool sMain::loadScene(KxStream* stream) {
    if (!stream || !stream->isReadable()) return false;
    KxSerializer s(0x10000);
    return s.loadXml(stream, "Orvex Scene 1.0", this, 0, false) != nullptr;
}

bool sMain::saveConfig(KxStream* stream) {
    KxSerializer s(0x10000);
    return s.saveXml(stream, "Orvex Config 1.0", this, 1, false);
}

bool sMain::loadConfig(KxStream* stream) {
    if (!stream || !stream->isReadable()) return false;
    KxSerializer s(0x10000);
    return s.loadXml(stream, "Orvex Config 1.0", this, 1, false) != nullptr;
}

bool sMain::loadConfigFile(const char* name) {
    // The resource manager's root folder; the current directory without one.
    const sResource* resources = IResource();
    const char* root = resources ? resources->mRootDirectory.c_str() : ".";
    char path[260];
    std::snprintf(path, sizeof path, "%s\\%s", root, name ? name : "ini.xml");
    if (!fileExists(path)) return false;
    KxFile file;
    if (!file.open(path, 1)) return false;
    KxFileStream stream(&file);
    const bool ok = loadConfig(&stream);
    file.close();
    return ok;
}

void sMain::setSharedAllocatorsLocked() {
    auto lockCategoryOf = [](const char* className) {
        if (KxDTI* r = KxDTI::findByName(className, KxDTI::root()))
            if (KxAllocator* a = r->getAllocator()) a->setAttr(a->getAttr() | KxAllocator::ATTR_LOCK);
    };
    lockCategoryOf("cResource");
    lockCategoryOf("cSystem");
    lockCategoryOf("KxArray");
    for (uint32_t c : {5u, 1u})
        if (KxAllocator* a = kxGetAllocator(c)) a->setAttr(a->getAttr() | KxAllocator::ATTR_LOCK);
    if (KxAllocator* s = kxGetStringAllocator()) s->setAttr(s->getAttr() | KxAllocator::ATTR_LOCK);
}

void sMain::destroyAllocators() { destroyAllAllocators(); }

// ---- property list and menu ----

namespace {
// The main's events stay field nodes (no accessor flag), unlike those
// KxPropertyList::addEvent builds.
void addFieldEvent(KxPropertyList* list, void* owner, const char* name, KxPropAccess::Event fn) {
    list->addField(owner, PT_EVENT, name, nullptr, PF_NOSAVE)->mGetter = kxPropFn(fn);
}
} // namespace

void sMain::createPropertyList(KxPropertyList* list) {
    list->addMarker(PT_PAGEBEGIN, "Main");
    list->addMarker(PT_GROUP, "FrameRate");
    list->addField(this, PT_F32, "mFps", &mFps);
    list->addField(this, PT_F32, "mActualFps", &mActualFps, PF_READONLY);
    list->addField(this, PT_F32, "mMaxFps", &mMaxFps);
    list->addAccessor(this, PT_BOOL, "mFrameWait",
                      +[](void* o, uint32_t) -> uint8_t { return static_cast<sMain*>(o)->mFrameWait; },
                      +[](void* o, uint8_t v, uint32_t) { static_cast<sMain*>(o)->setFrameWait(v != 0); });
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "Time");
    list->addField(this, PT_U64, "mTimer", &mTimer, PF_READONLY);
    list->addField(this, PT_U32, "mFrameTimer", &mFrameTimer, PF_READONLY);
    list->addField(this, PT_F32, "mDeltaTime", &mDeltaTime);
    list->addField(this, PT_F32, "mDeltaTimeLimite", &mDeltaTimeLimite);
    list->addField(this, PT_F32, "mDeltaTimeBorder", &mDeltaTimeBorder);
    list->addField(this, PT_F32, "mDelayFrame", &mDelayFrame);
    list->addField(this, PT_F32, "mGlobalSpeed", &mGlobalSpeed);
    list->addField(this, PT_BOOL, "mPause", &mPause);
    addFieldEvent(list, this, "ResetFrame", +[](void* o) { static_cast<sMain*>(o)->resetFrame(); });
    addFieldEvent(list, this, "ResetTimer", +[](void* o) { static_cast<sMain*>(o)->resetTimer(); });
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_GROUP, "System");
    list->addAccessor(this, PT_U32, "mJobThreadNum", &propGetJobThreadNum, &propSetJobThreadNum);
    list->addField(this, PT_U32, "mDelayJobThreadNum", &mDelayJobThreadNum, PF_READONLY);
    list->addField(this, PT_U64, "mDelayJobWritePt", &mDelayJobWritePt, PF_READONLY);
    list->addField(this, PT_U64, "mDelayJobReadPt", &mDelayJobReadPt, PF_READONLY);
    list->addAccessor(this, PT_CSTRING, "mBuildVersion", +[](void*, uint32_t) -> const char* { return kBuildVersion; },
                      nullptr, PF_READONLY | PF_NOSAVE);
    list->addField(this, PT_U32, "mCPUCaps", &mCPUCaps, PF_READONLY);
    list->addField(this, PT_U32, "mCPUCoreNum", &mCPUCoreNum, PF_READONLY);
    list->addField(this, PT_U32, "mCPULogicalProcessorNum", &mCPULogicalProcessorNum, PF_READONLY);
    list->addMarker(PT_GROUPEND, nullptr);
    list->addMarker(PT_PAGEEND, nullptr);
}

void sMain::createSysMenu(KxPropertyList* list) {
    list->addField(this, PT_BOOL, "mPause", &mPause);
    // Exactly one more frame runs while paused.
    addFieldEvent(list, this, "Skip", +[](void* o) { static_cast<sMain*>(o)->mStepCounter = 2; });
    if (sApp* app = IApp()) app->createSysMenu(list);
    list->addMarker(PT_PAGEBEGIN, "App");
    addFieldEvent(list, this, "Exit", +[](void* o) { static_cast<sMain*>(o)->close(); });
    list->addMarker(PT_PAGEEND, nullptr);
}
