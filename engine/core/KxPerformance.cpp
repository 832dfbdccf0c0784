/*
 * reset() fixes the zero point of a time measurement and update() brings the elapsed time up to
 * date against it, so reset() must come first: until then mSecondsPerTick is 0 and the times in
 * seconds come out as 0.
 */
#include "engine/core/KxPerformance.h"

#include "platform/base/Time.h"

KX_IMPLEMENT_CLASS(KxPerformanceCounter, KxObject)
KX_IMPLEMENT_CLASS(KxPerformance, KxObject)
KX_IMPLEMENT_CLASS(KxPerformanceTimer, KxObject)

void KxPerformance::reset() {
    mFrequency = plat::kPerformanceFrequency;
    mSecondsPerTick = 1.0 / double(mFrequency);
    // One reading serves all the fields, so start and current agree exactly.
    const uint64_t now = plat::queryPerformanceCounter();
    mCounter.mStart = now;
    mCounter.mCurrent = now;
    mCounter.mStartCopy1 = now;
    mCounter.mStartCopy2 = now;
    mCounter.mTicks = 0;
    mElapsedTime = 0;
    mStartTime = double(now) * mSecondsPerTick;
    mCurrentTime = mStartTime;
}

void KxPerformance::update() {
    mCounter.mCurrent = plat::queryPerformanceCounter();
    mCounter.mTicks = mCounter.mCurrent - mCounter.mStart;
    mCurrentTime = double(mCounter.mCurrent) * mSecondsPerTick;
    mElapsedTime = mCurrentTime - mStartTime;
}

void KxPerformanceTimer::reset() {
    const uint32_t now = plat::tickCountMs();
    mStart = now;
    mLast = now;
    mTime1 = now;
    mTime2 = now;
    mFlag = 0;
}
