/*
 * Provides two separate kinds of time. Waits between real threads use the monotonic clock
 * directly, through absolute nanosecond deadlines and condition variables bound to that clock. The
 * counters, sleeps and wall time go through a replaceable ClockSource, with the system clock
 * standing in when none is set. Setting the local time either sets the machine's clock or keeps an
 * offset that wallClockSeconds adds.
 */
#include "platform/base/Time.h"

#include "platform/base/RealWait.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace plat {

uint64_t realMonotonicNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

uint64_t deadlineAfterMs(uint32_t timeoutMs) {
    if (timeoutMs == 0) return 0;
    if (timeoutMs == 0xFFFFFFFFu) return kNoDeadline;
    // The product is widened to 64 bits first, as 5000 ms is already 5,000,000,000 ns and would
    // not fit in 32.
    return realMonotonicNs() + static_cast<uint64_t>(timeoutMs) * 1000000ull;
}

void initRealCondition(pthread_cond_t* cond) {
    pthread_condattr_t attr;
    pthread_condattr_init(&attr);
    pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    pthread_cond_init(cond, &attr);
    pthread_condattr_destroy(&attr);
}

// True means only that the deadline was not reported as passed; wake-ups can be spurious, so
// callers must test their condition again, as waitRealUntil does.
bool waitRealCondition(pthread_cond_t* cond, pthread_mutex_t* mutex, uint64_t deadlineNs) {
    if (deadlineNs == kNoDeadline) {
        pthread_cond_wait(cond, mutex);
        return true;
    }
    // The deadline is absolute, so waiting again after an early wake-up does not lengthen the
    // total. 3,500,000,000 ns becomes 3 s and 500,000,000 ns.
    const timespec end{static_cast<time_t>(deadlineNs / 1000000000ull), static_cast<long>(deadlineNs % 1000000000ull)};
    return pthread_cond_timedwait(cond, mutex, &end) != ETIMEDOUT;
}

namespace {

class SystemClock final : public ClockSource {
public:
    uint64_t monotonicNs() override { return realMonotonicNs(); }
    int64_t wallSeconds() override { return static_cast<int64_t>(::time(nullptr)); }
    void spinPause() override { __builtin_ia32_pause(); }
    void sleepNs(uint64_t ns) override {
        timespec req{static_cast<time_t>(ns / 1000000000ull), static_cast<long>(ns % 1000000000ull)};
        // An interrupted nanosleep writes the time left back into req, so the next round sleeps
        // just the remainder.
        while (nanosleep(&req, &req) != 0 && errno == EINTR) {
        }
    }
};

std::atomic<ClockSource*> gClock{nullptr};

ClockSource* systemClock() {
    static SystemClock clock;
    return &clock;
}

} // namespace

// Null brings the system clock back. The source is not owned here and must outlive its use by any
// thread.
void setClockSource(ClockSource* source) { gClock.store(source); }

ClockSource* getClockSource() {
    ClockSource* c = gClock.load(std::memory_order_acquire);
    return c ? c : systemClock();
}

// Counts in units of 100 ns, thus 10,000,000 a second.
uint64_t queryPerformanceCounter() { return getClockSource()->monotonicNs() / 100; }

// The cast wraps to 0 after 2^32 ms, about 49.7 days; unsigned subtraction of two ticks still
// gives the right span across one wrap.
uint32_t tickCountMs() { return static_cast<uint32_t>(getClockSource()->monotonicNs() / 1000000ull); }

void spinPause() { getClockSource()->spinPause(); }

void sleepMs(uint32_t ms) { getClockSource()->sleepNs(static_cast<uint64_t>(ms) * 1000000ull); }

namespace {
// What a set of the local clock moved the wall clock by (the offset form).
std::atomic<int64_t> gWallOffset{0};

bool isLeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int daysInMonth(int year, int month) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}
} // namespace

int64_t wallClockSeconds() { return getClockSource()->wallSeconds() + gWallOffset.load(std::memory_order_relaxed); }

// The C library would roll a date that does not exist into the next month:
// it is refused here first.
bool setLocalTime(int year, int month, int day, int hour, int minute) {
    // The month is checked before daysInMonth uses it as a table index. 29 February passes for
    // 2024 and is refused for 2023.
    if (year < 1970 || year > 9999 || month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) ||
        hour < 0 || hour > 23 || minute < 0 || minute > 59)
        return false;
    LocalTime lt{};
    lt.minute = minute;
    lt.hour = hour;
    lt.day = day;
    // LocalTime follows the C library's tm: months count from 0 and years from 1900, so March 2024
    // is stored as 2 and 124.
    lt.month = month - 1;
    lt.year = year - 1900;
    // A negative value lets mktime work out whether daylight saving time applies on that date.
    lt.isDst = -1;
    const int64_t target = fromLocalTime(lt);
    if (target == -1) return false;
    const char* how = std::getenv("QD7_SET_CLOCK");
    if (how && std::strcmp(how, "system") == 0) {
        const timespec ts{static_cast<time_t>(target), 0};
        return clock_settime(CLOCK_REALTIME, &ts) == 0;
    }
    // The offset is taken from the unshifted source, so a new setting replaces the last one
    // instead of adding to it. With the source at 1000 and a target of 4600 it is 3600; ten
    // seconds later the wall clock reads 4610.
    gWallOffset.store(target - getClockSource()->wallSeconds(), std::memory_order_relaxed);
    return true;
}

void resetLocalTimeOffsetForTest() { gWallOffset.store(0, std::memory_order_relaxed); }

bool toLocalTime(int64_t seconds, LocalTime* out) {
    const time_t t = static_cast<time_t>(seconds);
    tm b;
    if (!localtime_r(&t, &b)) return false;
    *out = {b.tm_sec, b.tm_min, b.tm_hour, b.tm_mday, b.tm_mon, b.tm_year, b.tm_wday, b.tm_yday, b.tm_isdst};
    return true;
}

int64_t fromLocalTime(const LocalTime& lt) {
    tm b{};
    b.tm_sec = lt.second;
    b.tm_min = lt.minute;
    b.tm_hour = lt.hour;
    b.tm_mday = lt.day;
    b.tm_mon = lt.month;
    b.tm_year = lt.year;
    b.tm_isdst = lt.isDst;
    // mktime normalises the structure it is given, which is the local copy, so the caller's value
    // stays as it was. It returns -1 for a time it can't represent.
    return static_cast<int64_t>(mktime(&b));
}

} // namespace plat
