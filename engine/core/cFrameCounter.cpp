/*
 * Moves the frame by mStep in either direction, then wraps it or parks it at the end it passed.
 */
#include "engine/core/cFrameCounter.h"

bool cFrameCounter::step() {
    if (!(mFlags & RUNNING)) return true;
    const bool report = (mFlags & REPORT_END) != 0;
    if (mFlags & REVERSE) {
        mFrame -= mStep;
        if (mFrame >= 0.0f) return true;
        if (mFlags & LOOP) {
            mFrame = float(mFrameCount) + mFrame;
            return true;
        }
        mFrame = 0.0f;
        return !report;
    }
    mFrame += mStep;
    if (mFrame < float(mFrameCount)) return true;
    if (mFlags & LOOP) {
        mFrame -= float(mFrameCount);
        return true;
    }
    // With mLastFrame 9 the frame rests just below 10, so truncating it still gives 9.
    mFrame = float(mLastFrame) + 0.999999f;
    return !report;
}
