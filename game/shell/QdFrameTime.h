// The length of the current frame in seconds, as the game's timers count
// it: the main system's delta time over its frame rate.
#pragma once
#include "engine/app/sMain.h"

inline float qdFrameSeconds() {
    const sMain* m = IMain();
    if (!m || !(m->mFps > 0.0f)) return 1.0f / 30.0f;
    return m->mDeltaTime / m->mFps;
}

// A unit's frame in seconds: its own delta time (its line's speed times the
// main system's delta) over the frame rate.
inline float qdFrameSeconds(float unitDelta) {
    const sMain* m = IMain();
    const float fps = m && m->mFps > 0.0f ? m->mFps : 30.0f;
    return unitDelta / fps;
}
