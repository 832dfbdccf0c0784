// Test control of the base services: a clock that moves only when told
// to, or when slept on; the processor count; refused threads and memory;
// the command line.
#pragma once
#include "platform/base/Time.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <sched.h>
#include <thread>
#include <time.h>

namespace plat {

// getCommandLine answers this text from now on.
void setCommandLineForTest(const char* text);
// processorCount answers n from now on; 0 restores the real count.
void setProcessorCountForTest(uint32_t n);
// The next `count` createThread calls are refused (0 ends it).
void refuseThreadsForTest(uint32_t count);
// reserveCommit refuses requests above the limit (0 lifts it).
void setReserveLimitForTest(size_t maxBytes);
// commit refuses from its `count`-th call on (1: the next one; 0 lifts it).
void refuseCommitsForTest(uint32_t count);
// While on, priorities below normal are kept as hints only: a test that
// waits on a thread at idle priority would wait seconds for a processor on
// a loaded machine.
void keepLowPrioritiesAsHintsForTest(bool on);
// The wall clock reads the clock source again, unmoved by setLocalTime.
void resetLocalTimeOffsetForTest();

class ManualClock final : public ClockSource {
public:
    explicit ManualClock(uint64_t startNs = 1000000000ull, int64_t wallStart = 1767225600)   // 2026-01-01
        : mNs(startNs), mWall0(wallStart), mNs0(startNs) {}
    uint64_t monotonicNs() override { return mNs.load(); }
    int64_t wallSeconds() override { return mWall0 + static_cast<int64_t>((mNs.load() - mNs0) / 1000000000ull); }
    void sleepNs(uint64_t ns) override { mNs.fetch_add(ns == 0 ? 1 : ns); }
    void spinPause() override { mNs.fetch_add(kSpinNs); }
    static constexpr uint64_t kSpinNs = 100000;   // a busy wait moves on 0.1 ms a round
    void advanceMs(uint64_t ms) { mNs.fetch_add(ms * 1000000ull); }
    void advanceNs(uint64_t ns) { mNs.fetch_add(ns); }

private:
    std::atomic<uint64_t> mNs;
    int64_t mWall0;
    uint64_t mNs0;
};

// A clock for runs of the whole program in virtual time: it moves when told
// to, and when the thread that made it sleeps or spins on it; the program's
// other threads sleep for real (a millisecond at most) and leave it where
// it is, so that their idle polls do not move the run's time on.
class OwnerClock final : public ClockSource {
public:
    explicit OwnerClock(uint64_t startNs = 1000000000ull, int64_t wallStart = 1767225600)
        : mNs(startNs), mWall0(wallStart), mNs0(startNs) {}
    uint64_t monotonicNs() override { return mNs.load(); }
    int64_t wallSeconds() override { return mWall0 + static_cast<int64_t>((mNs.load() - mNs0) / 1000000000ull); }
    void sleepNs(uint64_t ns) override {
        if (std::this_thread::get_id() == mOwner) {
            mNs.fetch_add(ns == 0 ? 1 : ns);
        } else if (ns == 0) {
            sched_yield();
        } else {
            const timespec t{0, static_cast<long>(ns < 1000000ull ? ns : 1000000ull)};
            nanosleep(&t, nullptr);
        }
    }
    void spinPause() override {
        if (std::this_thread::get_id() == mOwner) mNs.fetch_add(ManualClock::kSpinNs);
        else sched_yield();
    }
    void advanceNs(uint64_t ns) { mNs.fetch_add(ns); }
    void advanceMs(uint64_t ms) { mNs.fetch_add(ms * 1000000ull); }
    double seconds() const { return static_cast<double>(mNs.load() - mNs0) / 1e9; }

private:
    std::atomic<uint64_t> mNs;
    int64_t mWall0;
    uint64_t mNs0;
    std::thread::id mOwner = std::this_thread::get_id();
};

// Installs a clock for the lifetime of the guard.
class ScopedClock {
public:
    explicit ScopedClock(ClockSource* c) : mPrev(getClockSource()) { setClockSource(c); }
    ~ScopedClock() { setClockSource(mPrev); }
private:
    ClockSource* mPrev;
};

} // namespace plat
