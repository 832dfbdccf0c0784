// Clocks, sleep and local time. The program's own time goes through one
// injectable source, so tests run long waits without sleeping: the
// performance counter, the tick count, sleepMs, spinPause, the wall clock,
// and the non-alertable sleepEx.
//
// Bounded waits of real threads (and peers) on each other run on the real
// monotonic clock, since only real time moves what they wait for:
// Event::wait and waitThread with a time-out, the alertable sleepEx and
// the overlapped-read worker's spins, and the serial port's waits in
// poll(). They share one deadline rule and one timed wait (RealWait.h).
#pragma once
#include <cstdint>

namespace plat {

constexpr uint64_t kPerformanceFrequency = 10000000;   // counts per second

class ClockSource {
public:
    virtual ~ClockSource() = default;
    virtual uint64_t monotonicNs() = 0;   // never goes back
    virtual int64_t wallSeconds() = 0;    // seconds since 1970-01-01 UTC
    virtual void sleepNs(uint64_t ns) = 0;
    // One round of a busy wait; a virtual clock moves on a little.
    virtual void spinPause() {}
};

// Installs a clock; null goes back to the system clock.
void setClockSource(ClockSource* source);
ClockSource* getClockSource();

uint64_t queryPerformanceCounter();   // in 1/kPerformanceFrequency seconds
uint32_t tickCountMs();               // wraps every 49.7 days
void sleepMs(uint32_t ms);
// One round of a busy wait on the clock (no sleep).
void spinPause();
int64_t wallClockSeconds();

struct LocalTime {
    int second, minute, hour;
    int day;      // 1-31
    int month;    // 0-11
    int year;     // since 1900
    int weekday;  // 0 = Sunday
    int yearDay;  // 0-365
    int isDst;
};

bool toLocalTime(int64_t seconds, LocalTime* out);
// The time of a local date; isDst < 0 lets the system decide, 0 applies none.
int64_t fromLocalTime(const LocalTime& lt);

// Sets the local clock to the minute (month 1-12, seconds 0). False, the
// clock unchanged, for a date or time that does not exist (31 April, hour
// 24). With QD7_SET_CLOCK=system it sets the system clock, which takes the
// privilege and fails without it; otherwise the host clock stays and the
// wall clock reads (wallClockSeconds, the program's local times) are moved
// by the difference from then on.
bool setLocalTime(int year, int month, int day, int hour, int minute);

} // namespace plat
