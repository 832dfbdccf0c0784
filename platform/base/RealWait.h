// For the platform's own sources, never the product's: the one timed wait
// of real threads on each other, on the real monotonic clock (see Time.h).
#pragma once
#include <cstdint>
#include <pthread.h>

namespace plat {

constexpr uint64_t kNoDeadline = UINT64_MAX;

// Nanoseconds of the real monotonic clock; the injected clock never moves it.
uint64_t realMonotonicNs();
// The deadline of a wait of timeoutMs milliseconds from now: 0 (passed) for
// 0, kNoDeadline for 0xFFFFFFFF (infinite).
uint64_t deadlineAfterMs(uint32_t timeoutMs);
// A condition variable whose timed waits run on the monotonic clock, so a
// step of the wall clock moves no deadline.
void initRealCondition(pthread_cond_t* cond);
// One wait on cond with mutex held; false once the deadline has passed.
bool waitRealCondition(pthread_cond_t* cond, pthread_mutex_t* mutex, uint64_t deadlineNs);

// With mutex held: waits on cond until done() holds or the deadline
// passes, and returns done().
template <class Done>
bool waitRealUntil(pthread_cond_t* cond, pthread_mutex_t* mutex, uint64_t deadlineNs, Done done) {
    while (!done())
        if (deadlineNs == 0 || !waitRealCondition(cond, mutex, deadlineNs)) return done();
    return true;
}

} // namespace plat
