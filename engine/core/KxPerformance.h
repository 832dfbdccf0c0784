// Time measurement with the high-resolution performance counter
// (KxPerformance, KxPerformanceCounter) and the millisecond timer
// (KxPerformanceTimer).
#pragma once
#include "engine/core/KxDTI.h"

#include <cstdint>

class KxPerformanceCounter : public KxObject {
    KX_DECLARE_CLASS(KxPerformanceCounter, KxObject)
public:
    constexpr KxPerformanceCounter() = default;

    uint64_t mStart = 0;
    uint64_t mCurrent = 0;
    uint64_t mTicks = 0;        // mCurrent - mStart
    uint64_t mStartCopy1 = 0;
    uint64_t mStartCopy2 = 0;
};

class KxPerformance : public KxObject {
    KX_DECLARE_CLASS(KxPerformance, KxObject)
public:
    constexpr KxPerformance() = default;

    // Makes now the start: elapsed 0.
    void reset();
    // Reads the counter: the seconds since the last reset.
    void update();

    double mStartTime = 0;      // seconds
    double mCurrentTime = 0;    // seconds
    double mElapsedTime = 0;    // mCurrentTime - mStartTime
    KxPerformanceCounter mCounter;
    double mSecondsPerTick = 0;
    uint64_t mFrequency = 0;    // counter ticks per second
};

class KxPerformanceTimer : public KxObject {
    KX_DECLARE_CLASS(KxPerformanceTimer, KxObject)
public:
    constexpr KxPerformanceTimer() = default;

    void reset();
    bool getFlag() const { return mFlag != 0; }

    uint32_t mStart = 0;   // milliseconds
    uint32_t mLast = 0;
    uint8_t mFlag = 0;
    uint32_t mTime1 = 0;
    uint32_t mTime2 = 0;
};
