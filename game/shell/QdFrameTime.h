// The length of the current frame in seconds, as the game's timers count
// it: the main system's delta time over its frame rate.
#pragma once
#include "engine/app/sMain.h"

inline float qdFrameSeconds() {
    const sMain* m = IMain();
    if (!m || !(m->mFps > 0.0f)) return 1.0f / 30.0f;
    return m->mDeltaTime / m->mFps;
}
